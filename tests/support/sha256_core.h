/* SHA-256 in plain C (C99, and C++ alike), for comparing renders with their
 * recorded digests: the golden driver, which builds for every platform with
 * only a C compiler, and the tests' Sha256 class (sha256.h) share it.
 *
 *   Sha256State h; shaStart(&h); shaUpdate(&h, bytes, size); shaHex(&h, hex);
 *   shaUpdateFloats(&h, floats, count) feeds floats as little-endian float32.
 */
#ifndef TRAMUXM_TEST_SHA256_CORE_H
#define TRAMUXM_TEST_SHA256_CORE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* Hashes a byte stream piece by piece. shaStart seeds the eight state words, shaUpdate gathers
   input in a 64-byte block and runs shaBlock whenever it fills, and shaHex sends the padding and
   bit length through shaUpdate before printing the words. All progress lives in the caller's
   Sha256State, so shaStart must come first. shaHex leaves the padding mixed into the state, so a
   new message needs a new shaStart. */
typedef struct {
    uint32_t state[8];
    uint64_t length;
    unsigned char block[64];
    /* Bytes waiting in block: 0 to 63 between calls, because shaUpdate compresses a full block at
       once. */
    size_t filled;
} Sha256State;

static const uint32_t kShaRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

/* n must be 1 to 31; with 0 the left shift would be by 32, which is undefined. */
static inline uint32_t shaRotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

static inline void shaStart(Sha256State* h) {
    static const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(h->state, initial, sizeof initial);
    h->length = 0;
    h->filled = 0;
}

static inline void shaBlock(Sha256State* h, const unsigned char* p) {
    uint32_t w[64], s[8];
    int i;
    for (i = 0; i < 16; ++i) {
        /* Words are read big-endian on any machine: bytes 61 62 63 80 give 0x61626380. The casts
           keep the shift by 24 out of a signed int's sign bit. */
        w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
    }
    for (i = 16; i < 64; ++i) {
        const uint32_t s0 = shaRotate(w[i - 15], 7) ^ shaRotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = shaRotate(w[i - 2], 17) ^ shaRotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    memcpy(s, h->state, sizeof s);
    for (i = 0; i < 64; ++i) {
        const uint32_t t1 = s[7] + (shaRotate(s[4], 6) ^ shaRotate(s[4], 11) ^ shaRotate(s[4], 25)) +
                            ((s[4] & s[5]) ^ (~s[4] & s[6])) + kShaRound[i] + w[i];
        const uint32_t t2 = (shaRotate(s[0], 2) ^ shaRotate(s[0], 13) ^ shaRotate(s[0], 22)) +
                            ((s[0] & s[1]) ^ (s[0] & s[2]) ^ (s[1] & s[2]));
        /* The ranges overlap, hence memmove. Afterwards s[4] holds the old s[3], so adding t1
           completes it; t1 and t2 must be computed before this shift. */
        memmove(s + 1, s, 7 * sizeof s[0]);
        s[4] += t1;
        s[0] = t1 + t2;
    }
    for (i = 0; i < 8; ++i) h->state[i] += s[i];
}

static inline void shaUpdate(Sha256State* h, const unsigned char* bytes, size_t count) {
    h->length += count;
    while (count > 0) {
        /* With 60 bytes waiting and 10 given, 4 complete the block and the next turn stores the
           other 6. */
        size_t take = 64 - h->filled;
        if (take > count) take = count;
        memcpy(h->block + h->filled, bytes, take);
        h->filled += take;
        bytes += take;
        count -= take;
        if (h->filled == 64) {
            shaBlock(h, h->block);
            h->filled = 0;
        }
    }
}

/* Floats as little-endian float32, whatever the machine's byte order: the
   bytes the golden digests are of. */
static inline void shaUpdateFloats(Sha256State* h, const float* floats, size_t count) {
    unsigned char bytes[4 * 512];
    while (count > 0) {
        const size_t take = count < 512 ? count : 512;
        size_t i;
        for (i = 0; i < take; ++i) {
            uint32_t bits;
            /* Copying the bits avoids an aliasing violation; 1.0f is 0x3f800000 and goes out as 00
               00 80 3f. */
            memcpy(&bits, &floats[i], 4);
            bytes[4 * i] = (unsigned char)bits;
            bytes[4 * i + 1] = (unsigned char)(bits >> 8);
            bytes[4 * i + 2] = (unsigned char)(bits >> 16);
            bytes[4 * i + 3] = (unsigned char)(bits >> 24);
        }
        shaUpdate(h, bytes, 4 * take);
        floats += take;
        count -= take;
    }
}

static inline void shaHex(Sha256State* h, char out[65]) {
    static const char digits[] = "0123456789abcdef";
    /* Taken before padding, since shaUpdate adds the padding to length too. */
    const uint64_t bits = h->length * 8;
    unsigned char pad[72] = {0x80};
    unsigned char tail[8];
    int i;
    /* Pads to 56 bytes modulo 64, leaving room for the length: 3 waiting bytes take 53, while 60
       take 60 and spill into another block. The count runs from 1 to 64, so the 0x80 marker is
       always included and pad suffices. */
    shaUpdate(h, pad, h->filled < 56 ? 56 - h->filled : 120 - h->filled);
    for (i = 0; i < 8; ++i) tail[i] = (unsigned char)(bits >> (56 - 8 * i));
    /* These 8 bytes fill the block exactly, which triggers the last shaBlock and makes state
       final. */
    shaUpdate(h, tail, 8);
    for (i = 0; i < 32; ++i) {
        /* Most significant byte first: i = 5 takes state[1] >> 16. */
        const unsigned byte = (h->state[i / 4] >> (24 - 8 * (i % 4))) & 0xFF;
        out[2 * i] = digits[byte >> 4];
        out[2 * i + 1] = digits[byte & 15];
    }
    out[64] = '\0';
}

#endif /* TRAMUXM_TEST_SHA256_CORE_H */
