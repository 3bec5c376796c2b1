// SHA-256 of a byte stream, for comparing renders with their recorded hashes.
//
//   tramuxm_test::Sha256 hash;
//   hash.update(bytes, size);   // as often as needed
//   hash.updateFloats(floats, count);   // little-endian float32
//   std::string hex = hash.hexDigest();
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/sha256_core.h"

namespace tramuxm_test {

class Sha256 {
public:
    Sha256() { shaStart(&state_); }

    void update(const void* data, size_t size) { shaUpdate(&state_, static_cast<const unsigned char*>(data), size); }
    // Floats as little-endian float32, as the golden digests have them.
    void updateFloats(const float* floats, size_t count) { shaUpdateFloats(&state_, floats, count); }

    // The digest of everything given so far, as 64 lowercase hex digits. The
    // hash is finished: update it no more.
    std::string hexDigest() {
        char hex[65];
        shaHex(&state_, hex);
        return hex;
    }

private:
    Sha256State state_;
};

// The digest of one run of bytes.
inline std::string sha256Hex(const void* data, size_t size) {
    Sha256 hash;
    hash.update(data, size);
    return hash.hexDigest();
}

}  // namespace tramuxm_test
