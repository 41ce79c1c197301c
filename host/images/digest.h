#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velcor {

// SHA-256 of `size` bytes, by the system's libcrypto, which is loaded on the
// first call only: a command that never hashes (listing parts, converting an
// image) does not pay for loading it. Empty when the library cannot be loaded.
std::optional<std::array<std::uint8_t, 32>> Sha256(const std::uint8_t* data, std::size_t size);

// Overwrites the bytes so that the compiler cannot leave the store out
// (secret material in memory about to be freed).
void WipeBytes(void* data, std::size_t size);

}  // namespace velcor
