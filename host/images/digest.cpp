/*
 * Computes SHA-256 with EVP_Digest from a libcrypto opened at run time by dlopen. The library is
 * looked up once and then kept for the life of the process. WipeBytes zeroes memory through
 * explicit_bzero.
 */
#include "images/digest.h"

#include <dlfcn.h>
#include <string.h>

#include <openssl/evp.h>
#include <openssl/opensslv.h>

namespace velcor {

namespace {

// The two-level macro expands OPENSSL_VERSION_MAJOR before it becomes a string, so the soname
// carries the number, not the macro's name.
#define VELCOR_STRINGIFY2(x) #x
#define VELCOR_STRINGIFY(x) VELCOR_STRINGIFY2(x)
// The soname of the libcrypto whose headers this was built with.
constexpr const char* kLibCrypto = "libcrypto.so." VELCOR_STRINGIFY(OPENSSL_VERSION_MAJOR);

struct LibCrypto {
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
};

const LibCrypto& Loaded() {
    // Loaded once (thread-safe static); never unloaded.
    static const LibCrypto lib = [] {
        LibCrypto l;
        void* handle = dlopen(kLibCrypto, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return l;
        l.digest = reinterpret_cast<decltype(&EVP_Digest)>(dlsym(handle, "EVP_Digest"));
        l.sha256 = reinterpret_cast<decltype(&EVP_sha256)>(dlsym(handle, "EVP_sha256"));
        // A missing symbol resets both pointers to null, so Sha256 only needs to test digest.
        if (l.digest == nullptr || l.sha256 == nullptr) l = LibCrypto{};
        return l;
    }();
    return lib;
}

}  // namespace

std::optional<std::array<std::uint8_t, 32>> Sha256(const std::uint8_t* data, std::size_t size) {
    const LibCrypto& lib = Loaded();
    if (lib.digest == nullptr) return std::nullopt;
    const EVP_MD* md = lib.sha256();
    std::uint8_t out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // out holds EVP_MAX_MD_SIZE bytes, which is enough for any digest; a length other than 32
    // counts as a failure.
    if (md == nullptr || lib.digest(data, size, out, &length, md, nullptr) != 1 || length != 32) return std::nullopt;
    std::array<std::uint8_t, 32> digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = out[i];
    return digest;
}

void WipeBytes(void* data, std::size_t size) { explicit_bzero(data, size); }

}  // namespace velcor
