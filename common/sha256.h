// SHA-256 (FIPS 180-4), used to fingerprint secret key bytes in the log
// without showing them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace velcor {

class Sha256 {
public:
    Sha256();
    void update(const std::uint8_t* data, std::size_t length);
    // The digest of everything updated so far; the object must not be updated afterwards.
    std::array<std::uint8_t, 32> finish();

private:
    void block(const std::uint8_t* p);
    std::array<std::uint32_t, 8> h_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t fill_ = 0;
    std::uint64_t length_ = 0;
};

// Convenience: the digest of one span.
std::array<std::uint8_t, 32> Sha256Of(const std::uint8_t* data, std::size_t length);

}  // namespace velcor
