/* SHA-256 message digest (FIPS 180-2). */
#include <cstring>

#include "pc_sha256.h"
#include "pc_util.h"

namespace {

// Computes SHA-256, SHA-384 and SHA-512 digests piece by piece in contexts that the caller owns. A
// digest takes one Init, then Update calls with input cut up in whatever way suits the caller,
// then one Final. Update gathers bytes in the context's block buffer and hands full blocks to a
// transform, which folds them into the state words. Between calls num stays below the block size
// (64 or 128), and the padding in Final relies on that. SHA-384 runs through the SHA-512 code and
// differs in its start values and in md_len, which sets how much of the state is written out.
const pdc_uint32 K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
    0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
    0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
};

// n must lie in 1..31, because shifting a 32-bit value by 32 is undefined; the calls below pass 2
// to 25.
inline pdc_uint32 rotr(pdc_uint32 x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// Folds one 64-byte block into the state: 16 message words are stretched to 64, then each round
// uses one of them with the matching entry of K.
void sha256_transform(pdc_uint32 state[8], const pdc_byte *block)
{
    pdc_uint32 w[64];
    for (int i = 0; i < 16; i++)
        w[i] = pdc_get_be32(block + 4 * i);
    // Each new word depends on those 2, 7, 15 and 16 places back, so the words must be filled in
    // ascending order. The first one, w[16], uses w[0], w[1], w[9] and w[14]. Sums are meant to
    // wrap at 32 bits.
    for (int i = 16; i < 64; i++) {
        pdc_uint32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        pdc_uint32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }

    pdc_uint32 a = state[0], b = state[1], c = state[2], d = state[3];
    pdc_uint32 e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; i++) {
        pdc_uint32 S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        // Takes the bit of f where e has a 1 and the bit of g where e has a 0.
        pdc_uint32 ch = (e & f) ^ (~e & g);
        pdc_uint32 t1 = h + S1 + ch + K[i] + w[i];
        pdc_uint32 S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        // Majority vote per bit: for bits 1, 1, 0 the terms are 1, 0, 0 and give 1.
        pdc_uint32 maj = (a & b) ^ (a & c) ^ (b & c);
        pdc_uint32 t2 = S0 + maj;
        // The variables move down one place from the end, so each is read before it is
        // overwritten; e must take the old d, and a comes last because b needs its old value.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the old state, rather than replacing it, chains this block to the ones before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// Views the 16 buffer words as 64 bytes. Input is stored in its original order and the transform
// assembles the words itself, so the buffer must not be read as host integers.
inline pdc_byte *bufbytes(pdc_SHA256_CTX *c)
{
    return reinterpret_cast<pdc_byte *>(c->buffer);
}

} // namespace

void pdc_SHA256_Init(pdc_SHA256_CTX *context)
{
    static const pdc_uint32 H0[8] = {
        0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19
    };
    // Also zeroes count and num, so a context can be started afresh whatever it held before.
    std::memset(context, 0, sizeof *context);
    std::memcpy(context->state, H0, sizeof H0);
    context->md_len = PDC_SHA256_DIGEST_LENGTH;
}

// Adds len bytes to the message. Splitting the input differently gives the same digest, since
// incomplete blocks wait in the buffer for the next call.
void pdc_SHA256_Update(pdc_SHA256_CTX *context, const void *input, size_t len)
{
    const pdc_byte *in = static_cast<const pdc_byte *>(input);
    if (len == 0)
        return;

    // The two halves are joined to 64 bits so that the carry from low to high word happens by
    // itself; the shift by 3 turns bytes into bits.
    uint64_t bits = ((uint64_t) context->count[0] << 32) | context->count[1];
    bits += (uint64_t) len << 3;
    context->count[0] = (pdc_uint32) (bits >> 32);
    context->count[1] = (pdc_uint32) bits;

    pdc_byte *buf = bufbytes(context);
    size_t n = (size_t) context->num;
    if (n > 0) {
        // Takes no more than the free room. With 60 bytes waiting and len 10, take is 4: the block
        // is completed and 6 bytes are left for the code below.
        size_t take = 64 - n < len ? 64 - n : len;
        std::memcpy(buf + n, in, take);
        n += take;
        in += take;
        len -= take;
        if (n < 64) {
            context->num = (int) n;
            return;
        }
        sha256_transform(context->state, buf);
        n = 0;
    }
    // Full blocks are hashed straight from the input without passing through the buffer, which is
    // empty at this point.
    while (len >= 64) {
        sha256_transform(context->state, in);
        in += 64;
        len -= 64;
    }
    // At most 63 bytes remain, which keeps num below 64 for the next call.
    std::memcpy(buf, in, len);
    context->num = (int) len;
}

void pdc_SHA256_Final(pdc_byte digest[PDC_SHA256_DIGEST_LENGTH], pdc_SHA256_CTX *context)
{
    pdc_byte *buf = bufbytes(context);
    size_t n = (size_t) context->num;
    pdc_byte lenbytes[8];
    // Stores the bit count with the highest byte first; for a 3-byte message the last byte is 24
    // and the others are 0.
    for (int i = 0; i < 4; i++) {
        lenbytes[i] = (pdc_byte) (context->count[0] >> (24 - 8 * i));
        lenbytes[4 + i] = (pdc_byte) (context->count[1] >> (24 - 8 * i));
    }

    buf[n++] = 0x80;
    // The count needs the last 8 bytes of a block. With 55 bytes waiting, the 0x80 brings n to 56
    // and all fits in one block; with 56 waiting, n is 57, so this block is zero-filled and hashed
    // and the count goes into another.
    if (n > 56) {
        std::memset(buf + n, 0, 64 - n);
        sha256_transform(context->state, buf);
        n = 0;
    }
    std::memset(buf + n, 0, 56 - n);
    std::memcpy(buf + 56, lenbytes, 8);
    sha256_transform(context->state, buf);

    for (int i = 0; i < 8; i++)
        pdc_put_be32(digest + 4 * i, context->state[i]);
    // The start values are gone too, so the context needs a new Init before it is used again.
    std::memset(context, 0, sizeof *context);
}

/* ---------------------------------------------------------------- */
/* SHA-384 and SHA-512                                              */

namespace {

const uint64_t K512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL
};

// n must lie in 1..63 for the same reason as in rotr; the calls below pass 1 to 61.
inline uint64_t rotr64(uint64_t x, int n)
{
    return (x >> n) | (x << (64 - n));
}

// Same scheme as sha256_transform with 64-bit words, 128-byte blocks, 80 rounds and other rotation
// counts.
void sha512_transform(uint64_t state[8], const pdc_byte *block)
{
    uint64_t w[80];
    for (int i = 0; i < 16; i++) {
        // Builds the word byte by byte, first byte highest, so neither the host byte order nor the
        // alignment of block matters.
        uint64_t v = 0;
        for (int j = 0; j < 8; j++)
            v = (v << 8) | block[8 * i + j];
        w[i] = v;
    }
    for (int i = 16; i < 80; i++) {
        uint64_t s0 = rotr64(w[i - 15], 1) ^ rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
        uint64_t s1 = rotr64(w[i - 2], 19) ^ rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 80; i++) {
        uint64_t S1 = rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41);
        uint64_t ch = (e & f) ^ (~e & g);
        uint64_t t1 = h + S1 + ch + K512[i] + w[i];
        uint64_t S0 = rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39);
        uint64_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint64_t t2 = S0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// Shared end of SHA-384 and SHA-512. The digest buffer must hold md_len bytes, a value set by the
// Init function, so Init and Final have to be of the same kind.
void sha512_final(pdc_byte *digest, pdc_SHA512_CTX *context)
{
    pdc_byte *buf = context->buffer;
    size_t n = (size_t) context->num;
    pdc_byte lenbytes[16];
    for (int i = 0; i < 8; i++) {
        lenbytes[i] = (pdc_byte) (context->count[0] >> (56 - 8 * i));
        lenbytes[8 + i] = (pdc_byte) (context->count[1] >> (56 - 8 * i));
    }
    buf[n++] = 0x80;
    // The count takes 16 bytes here, so the limit is 112: 111 waiting bytes still fit in one
    // block, 112 need a second.
    if (n > 112) {
        std::memset(buf + n, 0, 128 - n);
        sha512_transform(context->state, buf);
        n = 0;
    }
    std::memset(buf + n, 0, 112 - n);
    std::memcpy(buf + 112, lenbytes, 16);
    sha512_transform(context->state, buf);
    // Writes 6 state words for SHA-384 and 8 for SHA-512, highest byte first.
    for (int i = 0; i < context->md_len / 8; i++)
        for (int j = 0; j < 8; j++)
            digest[8 * i + j] = (pdc_byte) (context->state[i] >> (56 - 8 * j));
    std::memset(context, 0, sizeof *context);
}

} // namespace

void pdc_SHA384_Init(pdc_SHA512_CTX *context)
{
    static const uint64_t H0[8] = {
        0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
        0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
        0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL
    };
    std::memset(context, 0, sizeof *context);
    std::memcpy(context->state, H0, sizeof H0);
    context->md_len = PDC_SHA384_DIGEST_LENGTH;
}

void pdc_SHA512_Init(pdc_SHA512_CTX *context)
{
    static const uint64_t H0[8] = {
        0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
        0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
        0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL
    };
    std::memset(context, 0, sizeof *context);
    std::memcpy(context->state, H0, sizeof H0);
    context->md_len = PDC_SHA512_DIGEST_LENGTH;
}

void pdc_SHA512_Update(pdc_SHA512_CTX *context, const void *input, size_t len)
{
    const pdc_byte *in = static_cast<const pdc_byte *>(input);
    if (len == 0)
        return;
    uint64_t lo = context->count[1] + ((uint64_t) len << 3);
    // An unsigned sum smaller than one of its operands has wrapped, so a carry goes into the high
    // word.
    if (lo < context->count[1])
        context->count[0]++;
    // Adds the top 3 bits of len, which the shift by 3 pushed out of the low word.
    context->count[0] += (uint64_t) len >> 61;
    context->count[1] = lo;

    size_t n = (size_t) context->num;
    if (n > 0) {
        size_t take = 128 - n < len ? 128 - n : len;
        std::memcpy(context->buffer + n, in, take);
        n += take;
        in += take;
        len -= take;
        if (n < 128) {
            context->num = (int) n;
            return;
        }
        sha512_transform(context->state, context->buffer);
    }
    while (len >= 128) {
        sha512_transform(context->state, in);
        in += 128;
        len -= 128;
    }
    // Keeps the remaining 0 to 127 bytes for the next Update or for the padding.
    std::memcpy(context->buffer, in, len);
    context->num = (int) len;
}

void pdc_SHA384_Final(pdc_byte digest[PDC_SHA384_DIGEST_LENGTH], pdc_SHA512_CTX *context)
{
    sha512_final(digest, context);
}

void pdc_SHA512_Final(pdc_byte digest[PDC_SHA512_DIGEST_LENGTH], pdc_SHA512_CTX *context)
{
    sha512_final(digest, context);
}
