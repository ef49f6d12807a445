/* AES block cipher, table-driven with 32-bit round keys.  The S-boxes and
 * round tables are computed at compile time from the field arithmetic. */
#include <array>
#include <cstring>

#include "pc_aes.h"
#include "pc_util.h"

namespace {

// Derives the AES tables from arithmetic in GF(2^8), expands user keys into round keys, and runs
// single blocks or CBC chains over them. xtime feeds gmul, gmul feeds ginv, and from these come
// SBOX, INV_SBOX and then the Te and Td tables, so the definitions must keep this order. A
// schedule fits one direction: pdc_AES_encrypt needs the one from pdc_AES_set_encrypt_key,
// pdc_AES_decrypt the one from pdc_AES_set_decrypt_key.
constexpr pdc_byte xtime(pdc_byte x)
{
    // A bit shifted out of the top is folded back as 0x1b: 0x80 becomes 0x1b, while 0x40 becomes
    // 0x80.
    return (pdc_byte) ((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

// Adds up, with XOR, the doublings of a picked by the set bits of b: 0x57 times 3 is 0x57 ^ 0xae =
// 0xf9.
constexpr pdc_byte gmul(pdc_byte a, pdc_byte b)
{
    pdc_byte r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr pdc_byte ginv(pdc_byte x)
{
    /* x^254 is the multiplicative inverse in GF(2^8); 0 maps to 0 */
    pdc_byte r = 1, p = x;
    // 254 is 2 + 4 + ... + 128, so the first pass only squares p and the next seven also multiply
    // it into r.
    int e = 254;
    while (e) {
        if (e & 1)
            r = gmul(r, p);
        p = gmul(p, p);
        e >>= 1;
    }
    return x == 0 ? 0 : r;
}

constexpr pdc_byte rotl8(pdc_byte x, int n)
{
    return (pdc_byte) ((x << n) | (x >> (8 - n)));
}

constexpr std::array<pdc_byte, 256> make_sbox()
{
    std::array<pdc_byte, 256> s{};
    for (int i = 0; i < 256; i++) {
        pdc_byte b = ginv((pdc_byte) i);
        // Index 0x53 has the inverse 0xca, and ca ^ 95 ^ 2b ^ 56 ^ ac ^ 63 gives 0xed.
        s[i] = (pdc_byte) (b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
    }
    return s;
}

constexpr std::array<pdc_byte, 256> SBOX = make_sbox();

// SBOX is a permutation, so each slot is written exactly once; SBOX[0] = 0x63 puts 0 at index
// 0x63.
constexpr std::array<pdc_byte, 256> make_inv_sbox()
{
    std::array<pdc_byte, 256> s{};
    for (int i = 0; i < 256; i++)
        s[SBOX[i]] = (pdc_byte) i;
    return s;
}

constexpr std::array<pdc_byte, 256> INV_SBOX = make_inv_sbox();

constexpr pdc_uint32 word(pdc_byte a, pdc_byte b, pdc_byte c, pdc_byte d)
{
    return ((pdc_uint32) a << 24) | ((pdc_uint32) b << 16) | ((pdc_uint32) c << 8) | d;
}

// n must be 1 to 31: with 0 the left shift would be by 32 bits, which is undefined, so callers
// test for it.
constexpr pdc_uint32 rotr32(pdc_uint32 x, int n)
{
    return (x >> n) | (x << (32 - n));
}

using table = std::array<pdc_uint32, 256>;

// Each entry joins the S-box with one MixColumns column for a single input byte. Te0[0] starts
// from 0x63 and is 0xc66363a5; rotated by 8 it is 0xa5c66363 in Te1, ready for a byte one row
// lower.
constexpr table make_te(int rot)
{
    table t{};
    for (int i = 0; i < 256; i++) {
        pdc_byte s = SBOX[i];
        pdc_uint32 w = word(gmul(s, 2), s, s, gmul(s, 3));
        t[i] = rot ? rotr32(w, rot) : w;
    }
    return t;
}

// The same for decryption: inverse S-box first, then the InvMixColumns factors 14, 9, 13 and 11.
constexpr table make_td(int rot)
{
    table t{};
    for (int i = 0; i < 256; i++) {
        pdc_byte s = INV_SBOX[i];
        pdc_uint32 w = word(gmul(s, 14), gmul(s, 9), gmul(s, 13), gmul(s, 11));
        t[i] = rot ? rotr32(w, rot) : w;
    }
    return t;
}

constexpr table Te0 = make_te(0), Te1 = make_te(8), Te2 = make_te(16), Te3 = make_te(24);
constexpr table Td0 = make_td(0), Td1 = make_td(8), Td2 = make_td(16), Td3 = make_td(24);

static_assert(SBOX[0x00] == 0x63 && SBOX[0x53] == 0xed, "AES S-box");

// Powers of two in GF(2^8), held in the top byte. Ten suffice: a 128-bit key uses the last one at
// i = 40, and longer keys need fewer.
const pdc_uint32 RCON[10] = {
    0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
    0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000
};

inline pdc_uint32 subword(pdc_uint32 w)
{
    return word(SBOX[w >> 24], SBOX[(w >> 16) & 0xff], SBOX[(w >> 8) & 0xff], SBOX[w & 0xff]);
}

} // namespace

int pdc_AES_set_encrypt_key(const pdc_byte *userKey, int bits, pdc_AES_KEY *key)
{
    if (userKey == nullptr || key == nullptr)
        return -1;
    if (bits != 128 && bits != 192 && bits != 256)
        return -2;

    int nk = bits / 32;
    key->rounds = nk + 6;
    // A 128-bit key gives 10 rounds and 44 words; a 256-bit key gives 14 rounds and 60 words,
    // which fills rd_key exactly.
    int total = 4 * (key->rounds + 1);
    pdc_uint32 *w = key->rd_key;
    for (int i = 0; i < nk; i++)
        w[i] = pdc_get_be32(userKey + 4 * i);
    for (int i = nk; i < total; i++) {
        pdc_uint32 t = w[i - 1];
        // At multiples of nk the previous word is rotated, substituted and mixed with a constant;
        // 256-bit keys also substitute halfway, at i % 8 == 4.
        if (i % nk == 0)
            t = subword((t << 8) | (t >> 24)) ^ RCON[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            t = subword(t);
        w[i] = w[i - nk] ^ t;
    }
    return 0;
}

int pdc_AES_set_decrypt_key(const pdc_byte *userKey, int bits, pdc_AES_KEY *key)
{
    int status = pdc_AES_set_encrypt_key(userKey, bits, key);
    if (status < 0)
        return status;

    // Whole rounds trade places while the words inside a round keep their order. With 10 rounds,
    // words 0-3 swap with 40-43, and 20-23 stay.
    pdc_uint32 *rk = key->rd_key;
    /* reverse the order of the round keys */
    for (int i = 0, j = 4 * key->rounds; i < j; i += 4, j -= 4)
        for (int k = 0; k < 4; k++) {
            pdc_uint32 t = rk[i + k];
            rk[i + k] = rk[j + k];
            rk[j + k] = t;
        }
    /* inverse MixColumns on all round keys but the first and the last */
    for (int r = 1; r < key->rounds; r++) {
        pdc_uint32 *p = rk + 4 * r;
        for (int k = 0; k < 4; k++) {
            // The Td tables begin with the inverse S-box, so indexing them through SBOX cancels it
            // and leaves the bare InvMixColumns. The round keys need it because pdc_AES_decrypt
            // XORs them in after that step.
            pdc_uint32 v = p[k];
            p[k] = Td0[SBOX[v >> 24]] ^ Td1[SBOX[(v >> 16) & 0xff]] ^
                   Td2[SBOX[(v >> 8) & 0xff]] ^ Td3[SBOX[v & 0xff]];
        }
    }
    return 0;
}

void pdc_AES_encrypt(const pdc_byte *in, pdc_byte *out, const pdc_AES_KEY *key)
{
    const pdc_uint32 *rk = key->rd_key;
    pdc_uint32 s0 = pdc_get_be32(in) ^ rk[0];
    pdc_uint32 s1 = pdc_get_be32(in + 4) ^ rk[1];
    pdc_uint32 s2 = pdc_get_be32(in + 8) ^ rk[2];
    pdc_uint32 s3 = pdc_get_be32(in + 12) ^ rk[3];

    // Taking each lower byte from the next column does ShiftRows. The t values are needed because
    // every new column reads all four old ones.
    for (int r = 1; r < key->rounds; r++) {
        rk += 4;
        pdc_uint32 t0 = Te0[s0 >> 24] ^ Te1[(s1 >> 16) & 0xff] ^ Te2[(s2 >> 8) & 0xff] ^
                        Te3[s3 & 0xff] ^ rk[0];
        pdc_uint32 t1 = Te0[s1 >> 24] ^ Te1[(s2 >> 16) & 0xff] ^ Te2[(s3 >> 8) & 0xff] ^
                        Te3[s0 & 0xff] ^ rk[1];
        pdc_uint32 t2 = Te0[s2 >> 24] ^ Te1[(s3 >> 16) & 0xff] ^ Te2[(s0 >> 8) & 0xff] ^
                        Te3[s1 & 0xff] ^ rk[2];
        pdc_uint32 t3 = Te0[s3 >> 24] ^ Te1[(s0 >> 16) & 0xff] ^ Te2[(s1 >> 8) & 0xff] ^
                        Te3[s2 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // The last round has no MixColumns, so it uses the plain S-box instead of the Te tables.
    rk += 4;
    pdc_put_be32(out, word(SBOX[s0 >> 24], SBOX[(s1 >> 16) & 0xff], SBOX[(s2 >> 8) & 0xff],
                       SBOX[s3 & 0xff]) ^ rk[0]);
    pdc_put_be32(out + 4, word(SBOX[s1 >> 24], SBOX[(s2 >> 16) & 0xff], SBOX[(s3 >> 8) & 0xff],
                           SBOX[s0 & 0xff]) ^ rk[1]);
    pdc_put_be32(out + 8, word(SBOX[s2 >> 24], SBOX[(s3 >> 16) & 0xff], SBOX[(s0 >> 8) & 0xff],
                           SBOX[s1 & 0xff]) ^ rk[2]);
    pdc_put_be32(out + 12, word(SBOX[s3 >> 24], SBOX[(s0 >> 16) & 0xff], SBOX[(s1 >> 8) & 0xff],
                            SBOX[s2 & 0xff]) ^ rk[3]);
}

void pdc_AES_decrypt(const pdc_byte *in, pdc_byte *out, const pdc_AES_KEY *key)
{
    const pdc_uint32 *rk = key->rd_key;
    pdc_uint32 s0 = pdc_get_be32(in) ^ rk[0];
    pdc_uint32 s1 = pdc_get_be32(in + 4) ^ rk[1];
    pdc_uint32 s2 = pdc_get_be32(in + 8) ^ rk[2];
    pdc_uint32 s3 = pdc_get_be32(in + 12) ^ rk[3];

    // Here each lower byte comes from the previous column (s0, s3, s2, s1), which undoes
    // ShiftRows.
    for (int r = 1; r < key->rounds; r++) {
        rk += 4;
        pdc_uint32 t0 = Td0[s0 >> 24] ^ Td1[(s3 >> 16) & 0xff] ^ Td2[(s2 >> 8) & 0xff] ^
                        Td3[s1 & 0xff] ^ rk[0];
        pdc_uint32 t1 = Td0[s1 >> 24] ^ Td1[(s0 >> 16) & 0xff] ^ Td2[(s3 >> 8) & 0xff] ^
                        Td3[s2 & 0xff] ^ rk[1];
        pdc_uint32 t2 = Td0[s2 >> 24] ^ Td1[(s1 >> 16) & 0xff] ^ Td2[(s0 >> 8) & 0xff] ^
                        Td3[s3 & 0xff] ^ rk[2];
        pdc_uint32 t3 = Td0[s3 >> 24] ^ Td1[(s2 >> 16) & 0xff] ^ Td2[(s1 >> 8) & 0xff] ^
                        Td3[s0 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    pdc_put_be32(out, word(INV_SBOX[s0 >> 24], INV_SBOX[(s3 >> 16) & 0xff],
                       INV_SBOX[(s2 >> 8) & 0xff], INV_SBOX[s1 & 0xff]) ^ rk[0]);
    pdc_put_be32(out + 4, word(INV_SBOX[s1 >> 24], INV_SBOX[(s0 >> 16) & 0xff],
                           INV_SBOX[(s3 >> 8) & 0xff], INV_SBOX[s2 & 0xff]) ^ rk[1]);
    pdc_put_be32(out + 8, word(INV_SBOX[s2 >> 24], INV_SBOX[(s1 >> 16) & 0xff],
                           INV_SBOX[(s0 >> 8) & 0xff], INV_SBOX[s3 & 0xff]) ^ rk[2]);
    pdc_put_be32(out + 12, word(INV_SBOX[s3 >> 24], INV_SBOX[(s2 >> 16) & 0xff],
                            INV_SBOX[(s1 >> 8) & 0xff], INV_SBOX[s0 & 0xff]) ^ rk[3]);
}

void pdc_AES_ecb_encrypt(const pdc_byte *in, pdc_byte *out, const pdc_AES_KEY *key, int enc)
{
    if (enc == PDC_AES_ENCRYPT)
        pdc_AES_encrypt(in, out, key);
    else
        pdc_AES_decrypt(in, out, key);
}

void pdc_AES_cbc_encrypt(const pdc_byte *in, pdc_byte *out, size_t length,
                         const pdc_AES_KEY *key, pdc_byte *ivec, int enc)
{
    pdc_byte block[PDC_AES_BLOCK_SIZE];

    while (length > 0) {
        // Output grows in whole blocks, so out needs length rounded up to 16: 20 input bytes write
        // 32.
        size_t n = length < PDC_AES_BLOCK_SIZE ? length : PDC_AES_BLOCK_SIZE;
        std::memset(block, 0, sizeof block);
        std::memcpy(block, in, n);
        if (enc == PDC_AES_ENCRYPT) {
            for (int i = 0; i < PDC_AES_BLOCK_SIZE; i++)
                block[i] ^= ivec[i];
            pdc_AES_encrypt(block, out, key);
            std::memcpy(ivec, out, PDC_AES_BLOCK_SIZE);
        } else {
            pdc_byte plain[PDC_AES_BLOCK_SIZE];
            pdc_AES_decrypt(block, plain, key);
            for (int i = 0; i < PDC_AES_BLOCK_SIZE; i++)
                out[i] = plain[i] ^ ivec[i];
            // The ciphertext comes from the copy in block, since with in == out the input has just
            // been overwritten.
            std::memcpy(ivec, block, PDC_AES_BLOCK_SIZE);
        }
        in += n;
        out += PDC_AES_BLOCK_SIZE;
        length -= n;
    }
}
