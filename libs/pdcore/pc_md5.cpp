/* MD5 message digest (RFC 1321). */
#include <cstring>

#include "pc_md5.h"
#include "pc_util.h"

namespace {

// The count n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the
// amounts in S run from 4 to 23.
inline pdc_uint32 rotl(pdc_uint32 x, int n)
{
    return (x << n) | (x >> (32 - n));
}

/* Per-step additive constants: floor(abs(sin(i + 1)) * 2^32). */
const pdc_uint32 K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
    0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
    0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
    0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
    0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391
};

const int S[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21
};

// Folds one 64-byte block into state: 64 steps in four rounds of 16, each with its own mixing
// function and word order.
void md5_transform(pdc_uint32 state[4], const pdc_byte block[64])
{
    pdc_uint32 x[16];
    for (int i = 0; i < 16; i++)
        x[i] = pdc_get_le32(block + 4 * i);

    pdc_uint32 a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        pdc_uint32 f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            // Multiplying by an odd number modulo 16 visits each word once per round: i = 16, 17,
            // 18, 19 gives words 1, 6, 11, 0.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // The order matters: d is saved before c overwrites it, and b moves to c before b changes,
        // while a still holds its old value for the sum.
        pdc_uint32 t = d;
        d = c;
        c = b;
        b = b + rotl(a + f + K[i] + x[g], S[i]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

// Must run before the first Update. Any number of Updates may follow, then one Final, which zeroes
// the context, so another digest needs Init again.
void pdc_MD5_Init(pdc_MD5_CTX *context)
{
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void pdc_MD5_Update(pdc_MD5_CTX *context, const void *input, size_t len)
{
    const pdc_byte *in = static_cast<const pdc_byte *>(input);
    // Bytes already waiting in the buffer, taken before the count moves on: after 70 bytes the
    // count is 560 bits, and 70 modulo 64 leaves 6.
    size_t index = (context->count[0] >> 3) & 0x3F;

    uint64_t bits = ((uint64_t) context->count[1] << 32) | context->count[0];
    bits += (uint64_t) len << 3;
    context->count[0] = (pdc_uint32) bits;
    context->count[1] = (pdc_uint32) (bits >> 32);

    if (len == 0)
        return;
    size_t partlen = 64 - index;
    size_t i = 0;
    // With 60 bytes waiting and 100 coming in, 4 complete the buffer, one block is hashed straight
    // from the input, and the last 32 are kept.
    if (len >= partlen) {
        std::memcpy(context->buffer + index, in, partlen);
        md5_transform(context->state, context->buffer);
        for (i = partlen; i + 63 < len; i += 64)
            md5_transform(context->state, in + i);
        index = 0;
    }
    std::memcpy(context->buffer + index, in + i, len - i);
}

void pdc_MD5_Final(pdc_byte digest[PDC_MD5_DIGEST_LENGTH], pdc_MD5_CTX *context)
{
    // The length is saved first because the padding Update below also raises the count.
    pdc_byte bits[8];
    pdc_put_le32(bits, context->count[0]);
    pdc_put_le32(bits + 4, context->count[1]);

    static const pdc_byte padding[64] = {0x80};
    size_t index = (context->count[0] >> 3) & 0x3F;
    // Padding ends 8 bytes short of a block boundary: index 3 takes 53 bytes (3 + 53 + 8 = 64),
    // index 56 takes 64 (56 + 64 + 8 = 128). It is at least 1, so the 0x80 byte is always written.
    size_t padlen = index < 56 ? 56 - index : 120 - index;
    pdc_MD5_Update(context, padding, padlen);
    pdc_MD5_Update(context, bits, 8);

    for (int i = 0; i < 4; i++)
        pdc_put_le32(digest + 4 * i, context->state[i]);
    std::memset(context, 0, sizeof *context);
}
