/* SHA-256 message digest (FIPS 180-2). */
#include <cstring>

#include "pc_sha256.h"

namespace {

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

inline pdc_uint32 rotr(pdc_uint32 x, int n)
{
    return (x >> n) | (x << (32 - n));
}

void sha256_transform(pdc_uint32 state[8], const pdc_byte *block)
{
    pdc_uint32 w[64];
    for (int i = 0; i < 16; i++)
        w[i] = ((pdc_uint32) block[4 * i] << 24) | ((pdc_uint32) block[4 * i + 1] << 16) |
               ((pdc_uint32) block[4 * i + 2] << 8) | (pdc_uint32) block[4 * i + 3];
    for (int i = 16; i < 64; i++) {
        pdc_uint32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        pdc_uint32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }

    pdc_uint32 a = state[0], b = state[1], c = state[2], d = state[3];
    pdc_uint32 e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; i++) {
        pdc_uint32 S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        pdc_uint32 ch = (e & f) ^ (~e & g);
        pdc_uint32 t1 = h + S1 + ch + K[i] + w[i];
        pdc_uint32 S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        pdc_uint32 maj = (a & b) ^ (a & c) ^ (b & c);
        pdc_uint32 t2 = S0 + maj;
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
    std::memset(context, 0, sizeof *context);
    std::memcpy(context->state, H0, sizeof H0);
    context->md_len = PDC_SHA256_DIGEST_LENGTH;
}

void pdc_SHA256_Update(pdc_SHA256_CTX *context, const void *input, size_t len)
{
    const pdc_byte *in = static_cast<const pdc_byte *>(input);
    if (len == 0)
        return;

    uint64_t bits = ((uint64_t) context->count[0] << 32) | context->count[1];
    bits += (uint64_t) len << 3;
    context->count[0] = (pdc_uint32) (bits >> 32);
    context->count[1] = (pdc_uint32) bits;

    pdc_byte *buf = bufbytes(context);
    size_t n = (size_t) context->num;
    if (n > 0) {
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
    while (len >= 64) {
        sha256_transform(context->state, in);
        in += 64;
        len -= 64;
    }
    std::memcpy(buf, in, len);
    context->num = (int) len;
}

void pdc_SHA256_Final(pdc_byte digest[PDC_SHA256_DIGEST_LENGTH], pdc_SHA256_CTX *context)
{
    pdc_byte *buf = bufbytes(context);
    size_t n = (size_t) context->num;
    pdc_byte lenbytes[8];
    for (int i = 0; i < 4; i++) {
        lenbytes[i] = (pdc_byte) (context->count[0] >> (24 - 8 * i));
        lenbytes[4 + i] = (pdc_byte) (context->count[1] >> (24 - 8 * i));
    }

    buf[n++] = 0x80;
    if (n > 56) {
        std::memset(buf + n, 0, 64 - n);
        sha256_transform(context->state, buf);
        n = 0;
    }
    std::memset(buf + n, 0, 56 - n);
    std::memcpy(buf + 56, lenbytes, 8);
    sha256_transform(context->state, buf);

    for (int i = 0; i < 8; i++) {
        digest[4 * i] = (pdc_byte) (context->state[i] >> 24);
        digest[4 * i + 1] = (pdc_byte) (context->state[i] >> 16);
        digest[4 * i + 2] = (pdc_byte) (context->state[i] >> 8);
        digest[4 * i + 3] = (pdc_byte) context->state[i];
    }
    std::memset(context, 0, sizeof *context);
}
