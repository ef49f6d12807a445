/* Standard security handler: key derivation, object keys, string and
 * stream ciphers, password conversion and authentication. */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/usprep.h>
#include <unicode/utf16.h>

#include "pc_crypt.h"
#include "pc_md5.h"
#include "pc_optparse.h"
#include "pc_sha256.h"
#include "pc_string.h"
#include "pc_textconv.h"
#include "pc_unicode.h"
#include "pc_util.h"

// Builds and opens the encryption state of a PDF document and runs its strings and streams through
// the ciphers. For output, pdc_init_encrypt picks a revision, converts both passwords and fills
// the pdc_crypt that pdc_get_encrypt_dict writes out; for input, pdc_init_decrypt goes from the
// dictionary's entries and one password back to the file key. Data then passes through a
// pdc_cryptctx in the order begin, pieces, last piece or end; the context carries cipher state, IV
// and pending bytes between those calls, so one context serves one string or stream at a time.
// Revisions 2 to 4 derive the file key from the padded user password, while 5 and 6 store a random
// key wrapped under password hashes.
const pdc_keyconn pdc_permissions_keylist[] = {
    {"noprint", PDC_PERM_NOPRINT},
    {"nomodify", PDC_PERM_NOMODIFY},
    {"nocopy", PDC_PERM_NOCOPY},
    {"noannots", PDC_PERM_NOANNOTS},
    {"noforms", PDC_PERM_NOFORMS},
    {"noaccessible", PDC_PERM_NOACCESSIBLE},
    {"noassemble", PDC_PERM_NOASSEMBLE},
    {"nohiresprint", PDC_PERM_NOHIRESPRINT},
    {"plainmetadata", PDC_PERM_PLAINMETADATA},
    PDC_KEY_TERMINATE
};

namespace {

/* The 32-byte password padding string of the standard handler. */
const pdc_byte PADDING[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56,
    0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80,
    0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A
};

// Longest password, in UTF-8 bytes, that counts for revisions 5 and 6. Conversion and try_password
// both cut at this length, so a longer password still hashes the same when writing and when
// reading. The cut counts bytes and may fall inside a character.
const int R5_MAXPW = 127;

/* Keyword codes of the password encodings. */
const int ENC_WINANSI = 0;
const int ENC_MACROMAN = 2;
const int ENC_EBCDIC = 3;
const int ENC_EBCDIC_37 = 4;
const int ENC_EBCDIC_WINANSI = 5;
const int ENC_PDFDOC = 6;
// Has no code page behind it: password_encoding returns null for it, so text with this code must
// take the UTF-8 branch first.
const int ENC_UNICODE = -3;
// Treated as WinAnsi by both converters, unless the password starts with a UTF-8 byte order mark.
const int ENC_NOTGIVEN = -9;

/* Zeroes secrets before the memory goes. */
void wipe(void *p, size_t n)
{
    // Volatile keeps the compiler from dropping these stores, which it may otherwise do for memory
    // that is not read again before it is freed or goes out of scope.
    volatile pdc_byte *v = static_cast<volatile pdc_byte *>(p);
    while (n--)
        *v++ = 0;
}

/* A byte buffer for secrets: wiped when it goes. */
struct secret {
    // Growing this vector frees the old block without wiping it, so code that appends must reserve
    // the full size first.
    std::vector<pdc_byte> b;
    secret() = default;
    explicit secret(size_t n) : b(n) {}
    secret(const pdc_byte *p, size_t n) : b(p, p + n) {}
    ~secret() { clear(); }
    // The moved-from vector is left empty, so the bytes have one owner and are wiped once, by the
    // new object.
    secret(secret &&o) noexcept : b(std::move(o.b)) {}
    secret(const secret &) = delete;
    secret &operator=(const secret &) = delete;
    void clear()
    {
        // Growing to the capacity brings bytes left behind by an earlier, longer content into the
        // wiped range. It never reallocates, since the capacity is already there.
        b.resize(b.capacity());
        wipe(b.data(), b.size());
        b.clear();
    }
    pdc_byte *data() { return b.data(); }
    const pdc_byte *data() const { return b.data(); }
    size_t size() const { return b.size(); }
};

/* A pdc_malloc'd secret string freed (and wiped) at the end of a scope. */
struct owned_secret {
    pdc_core *pdc;
    char *p = nullptr;
    // Bytes of text without the closing zero. It must be set together with p, because reset wipes
    // just this many bytes.
    size_t len = 0;
    explicit owned_secret(pdc_core *c) : pdc(c) {}
    ~owned_secret() { reset(); }
    // May be called early and again by the destructor: p is null after the first call, so the
    // second does nothing.
    void reset()
    {
        if (p != nullptr) {
            wipe(p, len);
            pdc_free(pdc, p);
            p = nullptr;
            len = 0;
        }
    }
    owned_secret(const owned_secret &) = delete;
    owned_secret &operator=(const owned_secret &) = delete;
};

// Collects the differences of all n bytes instead of stopping at the first one, so the running
// time does not tell how many leading bytes of a guess were right.
bool equal_ct(const pdc_byte *a, const pdc_byte *b, size_t n)
{
    pdc_byte d = 0;
    for (size_t i = 0; i < n; i++)
        d |= (pdc_byte) (a[i] ^ b[i]);
    return d == 0;
}

/* ---------------------------------------------------------------- */
/* Revisions 2 to 4 (MD5 and RC4 with the padding string)          */

void pad_password(const pdc_byte *pw, size_t len, pdc_byte out[32])
{
    // Only the first 32 bytes count. "abc" gives its 3 bytes and the first 29 of PADDING, an empty
    // password gives PADDING itself, and 32 bytes or more leave no room for padding.
    if (len > 32)
        len = 32;
    // The empty-password checks pass a null pointer with length 0, which memcpy must not be given.
    if (len > 0)
        std::memcpy(out, pw, len);
    std::memcpy(out + len, PADDING, 32 - len);
}

// Revision 2 always uses 40-bit keys, whatever length is passed. For the others the length must
// not exceed 16, the size of the key buffers in the functions that call this.
int rc4_keylen(int R, int keylen)
{
    return R == 2 ? 5 : keylen;
}

/* 19 further RC4 passes with the key bytes XORed with the pass number,
 * counting up (encrypting) or down (decrypting). */
void rc4_passes(const pdc_byte *key, int n, pdc_byte *data, size_t len, bool up)
{
    pdc_byte k[16];
    pdc_ARC4_KEY st;
    // The pass with i = 0 uses the key unchanged, so the 20 steps hold the plain first pass as
    // well as the 19 with altered keys.
    for (int step = 0; step < 20; step++) {
        // Each pass XORs in a key stream that depends on key and i alone, so the same 20 passes
        // encrypt and decrypt. The direction only follows the order in which the algorithm is
        // stated.
        int i = up ? step : 19 - step;
        for (int j = 0; j < n; j++)
            k[j] = (pdc_byte) (key[j] ^ i);
        // The state advances as bytes are processed, so each pass needs its own key setup.
        pdc_ARC4_set_key(&st, n, k);
        pdc_ARC4(&st, len, data, data);
    }
    wipe(k, sizeof k);
    wipe(&st, sizeof st);
}

/* RC4 key from the padded owner password (steps a to d of computing O). */
void owner_rc4_key(int R, int keylen, const pdc_byte owner_pad[32], pdc_byte key[16])
{
    int n = rc4_keylen(R, keylen);
    pdc_byte h[16];
    pdc_MD5_CTX md;
    pdc_MD5_Init(&md);
    pdc_MD5_Update(&md, owner_pad, 32);
    pdc_MD5_Final(h, &md);
    // From revision 3 on the digest is hashed 50 more times, which makes each password guess
    // dearer. Only the first n bytes go into the next round, and a reader has to do the same to
    // get the same key.
    if (R >= 3)
        for (int i = 0; i < 50; i++) {
            pdc_MD5_Init(&md);
            pdc_MD5_Update(&md, h, (size_t) n);
            pdc_MD5_Final(h, &md);
        }
    std::memcpy(key, h, (size_t) n);
    wipe(h, sizeof h);
}

// O is the padded user password encrypted under a key made from the owner password. That is why an
// owner password is enough to open the document: check_owner_pad undoes this step and goes on with
// the user password it gets.
void compute_O(int R, int keylen, const pdc_byte owner_pad[32], const pdc_byte user_pad[32],
               pdc_byte O[32])
{
    pdc_byte key[16];
    int n = rc4_keylen(R, keylen);
    owner_rc4_key(R, keylen, owner_pad, key);
    std::memcpy(O, user_pad, 32);
    if (R == 2) {
        pdc_ARC4_KEY st;
        pdc_ARC4_set_key(&st, n, key);
        pdc_ARC4(&st, 32, O, O);
        wipe(&st, sizeof st);
    } else {
        rc4_passes(key, n, O, 32, true);
    }
    wipe(key, sizeof key);
}

// The order of the hashed parts is laid down by the format: padded user password, O, P, document
// ID. O must therefore be complete before this is called, and a change to P or the ID later gives
// a key that no longer fits the data.
void compute_filekey(int R, int keylen, const pdc_byte user_pad[32], const pdc_byte O[32],
                     pdc_sint32 P, const pdc_byte *id, int idlen, pdc_bool plainmetadata,
                     pdc_byte *key)
{
    int n = rc4_keylen(R, keylen);
    pdc_byte h[16], pbytes[4];
    pdc_MD5_CTX md;
    pdc_MD5_Init(&md);
    pdc_MD5_Update(&md, user_pad, 32);
    pdc_MD5_Update(&md, O, 32);
    // P goes in as four bytes, low byte first, whatever the byte order of the machine: -4 becomes
    // FC FF FF FF.
    pdc_put_le32(pbytes, (pdc_uint32) P);
    pdc_MD5_Update(&md, pbytes, 4);
    if (id != nullptr && idlen > 0)
        pdc_MD5_Update(&md, id, (size_t) idlen);
    // Plain metadata changes the key from revision 4 on, so this flag has to agree with the
    // /EncryptMetadata entry that pdc_get_encrypt_dict writes.
    if (R >= 4 && plainmetadata) {
        static const pdc_byte ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        pdc_MD5_Update(&md, ff, 4);
    }
    pdc_MD5_Final(h, &md);
    if (R >= 3)
        for (int i = 0; i < 50; i++) {
            pdc_MD5_Init(&md);
            pdc_MD5_Update(&md, h, (size_t) n);
            pdc_MD5_Final(h, &md);
        }
    // Writes n bytes, 5 for revision 2 and at most 16 otherwise; the rest of the caller's buffer
    // is left as it was.
    std::memcpy(key, h, (size_t) n);
    wipe(h, sizeof h);
}

// U lets a reader test a file key without touching document data. Revision 2 encrypts the padding
// string with the key; revisions 3 and 4 encrypt an MD5 digest of the padding string and the
// document ID.
void compute_U(int R, int keylen, const pdc_byte *key, const pdc_byte *id, int idlen,
               pdc_byte U[32])
{
    int n = rc4_keylen(R, keylen);
    if (R == 2) {
        pdc_ARC4_KEY st;
        pdc_ARC4_set_key(&st, n, key);
        pdc_ARC4(&st, 32, PADDING, U);
        wipe(&st, sizeof st);
        return;
    }
    pdc_MD5_CTX md;
    pdc_MD5_Init(&md);
    pdc_MD5_Update(&md, PADDING, 32);
    if (id != nullptr && idlen > 0)
        pdc_MD5_Update(&md, id, (size_t) idlen);
    pdc_MD5_Final(U, &md);
    rc4_passes(key, n, U, 16, true);
    // The second half carries no information and merely fills the entry up to 32 bytes.
    std::memcpy(U + 16, PADDING, 16);
}

/* Padded user password against U; fills the file key on success. */
bool check_user_pad(int R, int keylen, const pdc_byte user_pad[32], const pdc_byte *U,
                    const pdc_byte *O, pdc_sint32 P, const pdc_byte *id, int idlen,
                    pdc_bool plainmetadata, pdc_byte *key)
{
    pdc_byte k[16], u[32];
    compute_filekey(R, keylen, user_pad, O, P, id, idlen, plainmetadata, k);
    compute_U(R, keylen, k, id, idlen, u);
    // From revision 3 on only the first 16 bytes are computed from the key. Other writers may fill
    // the rest differently, so it is not compared.
    bool ok = equal_ct(u, U, R == 2 ? 32 : 16);
    // The caller's key buffer is written only on a match, so a failed attempt leaves it untouched.
    if (ok)
        std::memcpy(key, k, (size_t) rc4_keylen(R, keylen));
    wipe(k, sizeof k);
    return ok;
}

/* Owner password: decrypt O to the padded user password and check that. */
bool check_owner_pad(int R, int keylen, const pdc_byte owner_pad[32], const pdc_byte *U,
                     const pdc_byte *O, pdc_sint32 P, const pdc_byte *id, int idlen,
                     pdc_bool plainmetadata, pdc_byte *key)
{
    pdc_byte k[16], user_pad[32];
    int n = rc4_keylen(R, keylen);
    owner_rc4_key(R, keylen, owner_pad, k);
    // Works on a copy, since O itself is still needed as an input to the file key.
    std::memcpy(user_pad, O, 32);
    if (R == 2) {
        pdc_ARC4_KEY st;
        pdc_ARC4_set_key(&st, n, k);
        pdc_ARC4(&st, 32, user_pad, user_pad);
        wipe(&st, sizeof st);
    } else {
        rc4_passes(k, n, user_pad, 32, false);
    }
    // The decrypted block is already padded and goes in as it is. A wrong owner password yields
    // some other 32 bytes here, which then fail against U.
    bool ok = check_user_pad(R, keylen, user_pad, U, O, P, id, idlen, plainmetadata, key);
    wipe(k, sizeof k);
    wipe(user_pad, sizeof user_pad);
    return ok;
}

/* ---------------------------------------------------------------- */
/* Revisions 5 and 6 (SHA-2 and AES-256)                            */

void sha256_3(const pdc_byte *a, size_t alen, const pdc_byte *b, size_t blen,
              const pdc_byte *c, size_t clen, pdc_byte out[32])
{
    pdc_SHA256_CTX sh;
    pdc_SHA256_Init(&sh);
    pdc_SHA256_Update(&sh, a, alen);
    pdc_SHA256_Update(&sh, b, blen);
    if (c != nullptr)
        pdc_SHA256_Update(&sh, c, clen);
    pdc_SHA256_Final(out, &sh);
}

/* The password hash: R5 plain SHA-256, R6 the iterated hash of ISO 32000-2. */
void hash_r56(int R, const pdc_byte *pw, size_t pwlen, const pdc_byte *salt,
              const pdc_byte *udata, pdc_byte out[32])
{
    // The owner hashes pass the 48 bytes of U as udata, the user hashes pass null. Revision 5
    // stops after this one SHA-256.
    if (R < 6) {
        sha256_3(pw, pwlen, salt, 8, udata, udata ? 48 : 0, out);
        return;
    }
    pdc_byte K[64];
    size_t klen = 32;
    sha256_3(pw, pwlen, salt, 8, udata, udata ? 48 : 0, K);

    size_t ulen = udata ? 48 : 0;
    /* room for the longest K up front: no reallocation leaves copies behind */
    std::vector<pdc_byte> K1, E;
    // Each round hashes 64 copies of password, K and udata, and K is at most 64 bytes long. With a
    // password of 127 bytes and udata of 48 this reserves (127 + 64 + 48) * 64 = 15296 bytes.
    K1.reserve((pwlen + sizeof K + ulen) * 64);
    E.reserve(K1.capacity());
    /* at least 64 rounds; the last byte of E ends it (by round 287 at the latest) */
    for (int round = 0;; round++) {
        // The sequence length follows the digest chosen in the round before. An 8-byte user
        // password starts with 8 + 32 + 0 = 40, so 2560 bytes; 64 copies always make a multiple of
        // 16, and CBC needs no padding.
        size_t seq = pwlen + klen + ulen;
        K1.resize(seq * 64);
        for (int i = 0; i < 64; i++) {
            pdc_byte *p = K1.data() + (size_t) i * seq;
            if (pwlen)
                std::memcpy(p, pw, pwlen);
            std::memcpy(p + pwlen, K, klen);
            if (ulen)
                std::memcpy(p + pwlen + klen, udata, ulen);
        }
        pdc_AES_KEY ks;
        pdc_byte iv[16];
        // The first 16 bytes of K are the AES key and the next 16 the IV. K holds at least 32
        // bytes in every round, so both are always there.
        pdc_AES_set_encrypt_key(K, 128, &ks);
        std::memcpy(iv, K + 16, 16);
        E.resize(K1.size());
        pdc_AES_cbc_encrypt(K1.data(), E.data(), K1.size(), &ks, iv, PDC_AES_ENCRYPT);
        wipe(&ks, sizeof ks);

        // The rule asks for the first 16 bytes, read as one big number, modulo 3. Since 256 leaves
        // the remainder 1 when divided by 3, the sum of the bytes has the same remainder.
        unsigned sum = 0;
        for (int i = 0; i < 16; i++)
            sum += E[(size_t) i];
        switch (sum % 3) {
        case 0: {
            pdc_SHA256_CTX sh;
            pdc_SHA256_Init(&sh);
            pdc_SHA256_Update(&sh, E.data(), E.size());
            pdc_SHA256_Final(K, &sh);
            klen = 32;
            break;
        }
        case 1: {
            pdc_SHA512_CTX sh;
            // SHA-384 is SHA-512 with other starting values and a shorter result, so it shares the
            // context type and the update function.
            pdc_SHA384_Init(&sh);
            pdc_SHA512_Update(&sh, E.data(), E.size());
            pdc_SHA384_Final(K, &sh);
            klen = 48;
            break;
        }
        default: {
            pdc_SHA512_CTX sh;
            pdc_SHA512_Init(&sh);
            pdc_SHA512_Update(&sh, E.data(), E.size());
            pdc_SHA512_Final(K, &sh);
            klen = 64;
            break;
        }
        }
        // round counts from 0, so the first test comes after 64 rounds and asks for a last byte of
        // at most 63 + 1 - 32 = 32. The limit rises by one each round and reaches 255 at round
        // 286, where any byte passes.
        if (round >= 63 && E.back() <= (unsigned) (round + 1 - 32))
            break;
    }
    // The result is the first 32 bytes even when the last digest was 48 or 64 bytes long.
    std::memcpy(out, K, 32);
    wipe(K, sizeof K);
    // A late round with a short K leaves the vectors smaller than they have been. Growing them to
    // full capacity lets the wipe reach the tail of the longer rounds too.
    K1.resize(K1.capacity());
    E.resize(E.capacity());
    wipe(K1.data(), K1.size());
    wipe(E.data(), E.size());
}

// Wraps and unwraps the 32-byte file key as UE and OE. The IV is zero and no padding is added, so
// len must be a multiple of 16.
void aes256_cbc0(const pdc_byte key[32], const pdc_byte *in, pdc_byte *out, size_t len,
                 int enc)
{
    pdc_AES_KEY ks;
    pdc_byte iv[16] = {0};
    if (enc == PDC_AES_ENCRYPT)
        pdc_AES_set_encrypt_key(key, 256, &ks);
    else
        pdc_AES_set_decrypt_key(key, 256, &ks);
    pdc_AES_cbc_encrypt(in, out, len, &ks, iv, enc);
    wipe(&ks, sizeof ks);
}

// U is 48 bytes: the hash in 0 to 31, the validation salt in 32 to 39, the key salt in 40 to 47.
// With key null the password is only checked and UE is not read.
bool check_user_r56(int R, const pdc_byte *pw, size_t pwlen, const pdc_byte *U,
                    const pdc_byte *UE, pdc_byte key[32])
{
    pdc_byte h[32];
    hash_r56(R, pw, pwlen, U + 32, nullptr, h);
    bool ok = equal_ct(h, U, 32);
    if (ok && key != nullptr) {
        // The key that unwraps UE comes from a second hash with the other salt. The hash stored in
        // U is therefore of no use for getting at the file key.
        hash_r56(R, pw, pwlen, U + 40, nullptr, h);
        aes256_cbc0(h, UE, key, 32, PDC_AES_DECRYPT);
    }
    wipe(h, sizeof h);
    return ok;
}

bool check_owner_r56(int R, const pdc_byte *pw, size_t pwlen, const pdc_byte *U,
                     const pdc_byte *O, const pdc_byte *OE, pdc_byte key[32])
{
    pdc_byte h[32];
    // Same layout as U, but all 48 bytes of U are hashed in as well. O thus belongs to one
    // particular U and stops matching if U is replaced.
    hash_r56(R, pw, pwlen, O + 32, U, h);
    bool ok = equal_ct(h, O, 32);
    if (ok && key != nullptr) {
        hash_r56(R, pw, pwlen, O + 40, U, h);
        aes256_cbc0(h, OE, key, 32, PDC_AES_DECRYPT);
    }
    wipe(h, sizeof h);
    return ok;
}

void make_perms_plain(pdc_sint32 P, pdc_bool plainmetadata, const pdc_byte rnd[4],
                      pdc_byte out[16])
{
    pdc_put_le32(out, (pdc_uint32) P);
    out[4] = out[5] = out[6] = out[7] = 0xFF;
    // The letter tells whether metadata is encrypted, the reverse of the flag: plain metadata
    // gives 'F'.
    out[8] = plainmetadata ? 'F' : 'T';
    out[9] = 'a';
    out[10] = 'd';
    out[11] = 'b';
    // Four arbitrary bytes that fill the AES block; pdc_init_decrypt leaves them out of its
    // comparison.
    std::memcpy(out + 12, rnd, 4);
}

/* ---------------------------------------------------------------- */
/* Password encodings                                               */

/* The vector of a password encoding: the core's built-in code pages. */
pdc_encodingvector *password_encoding(pdc_core *pdc, int enc)
{
    // Translates this module's keyword codes to the core's encoding numbers. Unknown codes and
    // ENC_UNICODE give null, which both converters turn into an error before using the vector.
    switch (enc) {
    case ENC_WINANSI:
    case ENC_NOTGIVEN:
        return pdc_get_encoding_vector(pdc, PDC_ENC_WINANSI);
    case ENC_PDFDOC:
        return pdc_get_encoding_vector(pdc, PDC_ENC_PDFDOC);
    case ENC_MACROMAN:
        return pdc_get_encoding_vector(pdc, PDC_ENC_MACROMAN);
    case ENC_EBCDIC:
        return pdc_get_encoding_vector(pdc, PDC_ENC_EBCDIC);
    case ENC_EBCDIC_37:
        return pdc_get_encoding_vector(pdc, PDC_ENC_EBCDIC_37);
    case ENC_EBCDIC_WINANSI:
        return pdc_get_encoding_vector(pdc, PDC_ENC_EBCDIC_WINANSI);
    default:
        return nullptr;
    }
}

// Bytes below the result count as control characters. EBCDIC has its space at 0x40, and
// PDFDocEncoding has printable accents from 0x18 on, so one limit would not fit all.
int lowest_valid_byte(int enc)
{
    switch (enc) {
    case ENC_EBCDIC:
    case ENC_EBCDIC_37:
    case ENC_EBCDIC_WINANSI:
        return 0x40;
    case ENC_PDFDOC:
        return 0x18;
    default:
        return 0x20;
    }
}

// A byte order mark wins over the encoding given, so marked text is read as UTF-8 even when the
// caller names a code page.
bool is_utf8_password(const char *pw, int enc)
{
    return enc == ENC_UNICODE || pdc_is_utf8_bom(pw);
}

const char *skip_bom(const char *pw)
{
    return pdc_is_utf8_bom(pw) ? pw + 3 : pw;
}

/* Next code point of UTF-8 text; -1 (advancing one byte) for an illegal
 * sequence. */
long next_utf8(const pdc_byte *&p, const pdc_byte *end)
{
    // p must be before end, as the first byte is read unchecked. Continuation bytes (0x80 to 0xBF)
    // and lead bytes from 0xF5 on give n = 0 and count as illegal.
    pdc_byte b = *p;
    int n = b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
    // The length test has to come before pdc_islegalUTF8, which is handed n bytes to look at.
    // Moving on by a single byte after a failure keeps a caller's loop from standing still.
    if (n == 0 || end - p < n || !pdc_islegalUTF8(p, n)) {
        p++;
        return -1;
    }
    static const pdc_byte lead_mask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // The lead byte gives its low bits and each further byte six more. For E2 82 AC: 0x02, then
    // 0x82, then 0x20AC, the euro sign.
    long u = b & lead_mask[n];
    for (int i = 1; i < n; i++)
        u = (u << 6) | (p[i] & 0x3F);
    p += n;
    return u;
}

/* "Password: " in front of any error raised while it lives. */
struct reason_guard {
    pdc_core *pdc;
    // Remembered so that the destructor pops only what the constructor pushed.
    bool active;
    reason_guard(pdc_core *c, bool on) : pdc(c), active(on)
    {
        if (active)
            pdc_push_errmsg<PDC_E_PW>(pdc);
    }
    // Also runs while an exception leaves the scope, so the pushed prefix cannot stick to later,
    // unrelated messages.
    ~reason_guard()
    {
        if (active)
            pdc_pop_errmsg(pdc);
    }
    reason_guard(const reason_guard &) = delete;
    reason_guard &operator=(const reason_guard &) = delete;
};

// Returns a new block from pdc_malloc that the caller must release with pdc_free after wiping it.
// The closing zero is not counted in outlen, which may be null.
char *finish_copy(pdc_core *pdc, const pdc_byte *data, size_t len, size_t *outlen,
                  const char *fn)
{
    char *out = static_cast<char *>(pdc_malloc(pdc, len + 1, fn));
    if (len)
        std::memcpy(out, data, len);
    out[len] = 0;
    if (outlen)
        *outlen = len;
    return out;
}

} // namespace

/* ---------------------------------------------------------------- */
/* Password conversion                                              */

char *pdc_convert_password_pdfdoc(pdc_core *pdc, const char *password, int encoding,
                                  pdc_bool report, size_t *outlen)
{
    // With report set, the first character that PDFDocEncoding cannot hold raises an error.
    // Without it such a character becomes a space and the conversion goes on, so that
    // pdc_init_decrypt still gets a candidate to test.
    static const char fn[] = "pdc_convert_password_pdfdoc";
    if (password == nullptr)
        password = "";
    pdc_encodingvector *pdfdoc = pdc_get_encoding_vector(pdc, PDC_ENC_PDFDOC);
    secret out;
    out.b.reserve(std::strlen(password) + 1);   /* never more bytes than given */

    if (is_utf8_password(password, encoding)) {
        const char *s = skip_bom(password);
        const pdc_byte *p = reinterpret_cast<const pdc_byte *>(s);
        const pdc_byte *end = p + std::strlen(s);
        // Lives to the end of this branch, so the errors raised for the UTF-8 text below all carry
        // the prefix.
        reason_guard reason(pdc, report);
        if (report && !pdc_islegal_utf8string(pdc, p, (int) (end - p), PDC_UTF8_ERRMSG))
            pdc_error(pdc, -1, nullptr, nullptr, nullptr, nullptr);
        while (p < end) {
            long u = next_utf8(p, end);
            int code = -1;
            // The lookup takes 16 bits. Without the upper limit a character such as U+1F600 would
            // be cut to F600 and looked up as a different one.
            if (u > 0 && u <= 0xFFFF)
                code = pdc_get_encoding_bytecode(pdc, pdfdoc, (pdc_ushort) u);
            // Code 0 counts as not found too: a zero byte would end the converted string early for
            // anyone reading it as a C string.
            if (code <= 0) {
                if (report)
                    pdc_error<PDC_E_UNICODE_NOT_DEFINED>(
                        pdc, pdc_errprintf(pdc, "%04lX", u < 0 ? 0xFFFDL : u), "pdfdoc");
                code = ' ';
            }
            out.b.push_back((pdc_byte) code);
        }
        return finish_copy(pdc, out.data(), out.size(), outlen, fn);
    }

    if (encoding == ENC_NOTGIVEN)
        encoding = ENC_WINANSI;
    pdc_encodingvector *ev = password_encoding(pdc, encoding);
    // Must come before the loop, which reads through ev for each byte.
    if (ev == nullptr)
        pdc_error<PDC_E_UNEXPECTED_SWITCH_VALUE>(pdc, pdc_errprintf(pdc, "%d", encoding), fn);

    int lowest = lowest_valid_byte(encoding);
    for (const pdc_byte *p = reinterpret_cast<const pdc_byte *>(password); *p; p++) {
        int code = -1;
        if (*p >= lowest) {
            // PDFDoc input keeps its bytes and is only checked for being defined. Other code pages
            // go through Unicode: the euro sign is 0x80 in WinAnsi, U+20AC in between, and 0xA0 in
            // PDFDocEncoding.
            if (encoding == ENC_PDFDOC)
                code = ev->unicodes[*p] != 0 ? *p : -1;
            else if (ev->unicodes[*p] != 0)
                code = pdc_get_encoding_bytecode(pdc, pdfdoc, ev->unicodes[*p]);
        }
        if (code <= 0) {
            if (report)
                pdc_error<PDC_E_INVALID_PW_CONTAINS_CHAR>(pdc, pdc_errprintf(pdc, "x%02X", *p),
                                                          ev->name);
            code = ' ';
        }
        out.b.push_back((pdc_byte) code);
    }
    return finish_copy(pdc, out.data(), out.size(), outlen, fn);
}

namespace {

// Gives the three refusals of SASLprep their own messages (prohibited characters, unassigned ones,
// mixed writing directions). Any other status is reported with ICU's name for it.
void raise_prep_error(pdc_core *pdc, UErrorCode st)
{
    switch (st) {
    case U_STRINGPREP_PROHIBITED_ERROR:
        pdc_error<PDC_E_INVALID_PW_CONTAINS_CHARS>(pdc);
        break;
    case U_STRINGPREP_UNASSIGNED_ERROR:
        pdc_error<PDC_E_INVALID_PW_CONTAINS_UNASSIGNED>(pdc);
        break;
    case U_STRINGPREP_CHECK_BIDI_ERROR:
        pdc_error<PDC_E_INVALID_PW_CONTAINS_MIX>(pdc);
        break;
    default:
        pdc_error<PDC_E_INVALID_PW_SASLPREP>(pdc, u_errorName(st));
        break;
    }
}

/* One SASLprep run; returns the status, the result in out. */
UErrorCode prepare(UStringPrepProfile *prof, const UChar *src, int32_t len,
                   std::vector<UChar> &out)
{
    UErrorCode st = U_ZERO_ERROR;
    UParseError pe;
    // A first guess at the size, with the constant covering very short input. A result that does
    // not fit is caught by the retry below.
    out.resize((size_t) len * 4 + 16);
    int32_t n = usprep_prepare(prof, src, len, out.data(), (int32_t) out.size(),
                               USPREP_DEFAULT, &pe, &st);
    // On overflow ICU returns the length it needs, so one retry is enough. The status must be
    // cleared first, because ICU functions return at once when handed a failure.
    if (st == U_BUFFER_OVERFLOW_ERROR) {
        out.resize((size_t) n + 1);
        st = U_ZERO_ERROR;
        n = usprep_prepare(prof, src, len, out.data(), (int32_t) out.size(), USPREP_DEFAULT,
                           &pe, &st);
    }
    // Cuts the buffer to the real result, or empties it on failure so that no partial text reaches
    // the caller.
    out.resize(U_SUCCESS(st) ? (size_t) n : 0);
    return st;
}

/* SASLprep without the bidirectional rule: each character is mapped and
 * checked alone (where that rule can't fail), the result normalised. */
UErrorCode prepare_nobidi(UStringPrepProfile *prof, const UChar *src, int32_t len,
                          std::vector<UChar> &out)
{
    std::vector<UChar> joined, piece;
    for (int32_t i = 0; i < len;) {
        int32_t start = i;
        UChar32 c;
        // Moves i by one unit, or by two for a surrogate pair, so a character outside the 16-bit
        // range is prepared whole.
        U16_NEXT(src, i, len, c);
        (void) c;
        UErrorCode st = prepare(prof, src + start, i - start, piece);
        if (U_FAILURE(st))
            return st;
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    // Normalising character by character misses combinations across neighbours: "e" followed by
    // U+0301 becomes a single U+00E9 only once the pieces are joined.
    UErrorCode st = U_ZERO_ERROR;
    const UNormalizer2 *nfkc = unorm2_getNFKCInstance(&st);
    if (U_FAILURE(st))
        return st;
    out.resize(joined.size() * 4 + 16);
    int32_t n = unorm2_normalize(nfkc, joined.data(), (int32_t) joined.size(), out.data(),
                                 (int32_t) out.size(), &st);
    out.resize(U_SUCCESS(st) ? (size_t) n : 0);
    return st;
}

} // namespace

// Returns at most 127 bytes of UTF-8 for the hashes of revisions 5 and 6. Unlike the PDFDoc
// conversion it never puts in a replacement: illegal UTF-8, undefined bytes and characters refused
// by SASLprep all raise an error.
char *pdc_convert_password_uc(pdc_core *pdc, const char *password, int encoding,
                              pdc_bool bidicheck, size_t *outlen)
{
    static const char fn[] = "pdc_convert_password_uc";
    if (password == nullptr)
        password = "";
    std::vector<UChar> u16;
    // UTF-16 never needs more units than the input has bytes, so the vector does not grow later
    // and leave an unwiped copy behind.
    u16.reserve(std::strlen(password) + 1);

    if (is_utf8_password(password, encoding)) {
        const char *s = skip_bom(password);
        const pdc_byte *p = reinterpret_cast<const pdc_byte *>(s);
        size_t len = std::strlen(s);
        if (!pdc_islegal_utf8string(pdc, p, (int) len, PDC_UTF8_ERRMSG))
            pdc_error(pdc, -1, nullptr, nullptr, nullptr, nullptr);
        u16.resize(len + 1);
        const pdc_UTF8 *src = p;
        pdc_UTF16 *dst = reinterpret_cast<pdc_UTF16 *>(u16.data());
        pdc_convertUTF8toUTF16(&src, p + len, &dst,
                               reinterpret_cast<pdc_UTF16 *>(u16.data()) + u16.size(),
                               strictConversion);
        // The conversion has moved dst past the last unit written; the distance from the start is
        // the real length.
        u16.resize((size_t) (dst - reinterpret_cast<pdc_UTF16 *>(u16.data())));
    } else {
        if (encoding == ENC_NOTGIVEN)
            encoding = ENC_WINANSI;
        pdc_encodingvector *ev = password_encoding(pdc, encoding);
        if (ev == nullptr)
            pdc_error<PDC_E_UNEXPECTED_SWITCH_VALUE>(pdc, pdc_errprintf(pdc, "%d", encoding),
                                                     fn);
        for (const pdc_byte *p = reinterpret_cast<const pdc_byte *>(password); *p; p++) {
            if (ev->unicodes[*p] == 0)
                pdc_error<PDC_E_INVALID_PW_CONTAINS_CHAR>(pdc, pdc_errprintf(pdc, "x%02X", *p),
                                                          ev->name);
            u16.push_back((UChar) ev->unicodes[*p]);
        }
    }

    std::vector<UChar> prepped;
    // An empty password needs no preparation and no ICU: prepped stays empty and the result is an
    // empty string.
    if (!u16.empty()) {
        pdc_init_icu(pdc);
        UErrorCode st = U_ZERO_ERROR;
        UStringPrepProfile *prof = usprep_openByType(USPREP_RFC4013_SASLPREP, &st);
        if (U_FAILURE(st) || prof == nullptr) {
            // pdc_error leaves the function and a plain vector does not clear itself, so the text
            // has to be wiped before the raise.
            wipe(u16.data(), u16.size() * sizeof(UChar));
            pdc_error<PDC_E_ERR_WHILE_OPENING>(pdc);
        }
        st = prepare(prof, u16.data(), (int32_t) u16.size(), prepped);
        // Only a failure of the bidirectional rule gets a second run; other refusals stand.
        // pdc_init_encrypt asks for the strict check, pdc_init_decrypt does not.
        if (st == U_STRINGPREP_CHECK_BIDI_ERROR && !bidicheck)
            st = prepare_nobidi(prof, u16.data(), (int32_t) u16.size(), prepped);
        // The profile is closed before any error is raised, since nothing else would release it.
        usprep_close(prof);
        wipe(u16.data(), u16.size() * sizeof(UChar));
        if (U_FAILURE(st)) {
            wipe(prepped.data(), prepped.size() * sizeof(UChar));
            raise_prep_error(pdc, st);
        }
    }

    // One UTF-16 unit takes at most 3 bytes of UTF-8, as U+20AC does; a surrogate pair takes 4
    // bytes for two units. The extra byte keeps the buffer from being empty.
    secret utf8(prepped.size() * 3 + 1);
    const pdc_UTF16 *src = reinterpret_cast<const pdc_UTF16 *>(prepped.data());
    pdc_UTF8 *dst = utf8.data();
    pdc_convertUTF16toUTF8(&src, src + prepped.size(), &dst, utf8.data() + utf8.size(),
                           strictConversion);
    wipe(prepped.data(), prepped.size() * sizeof(UChar));
    size_t n = (size_t) (dst - utf8.data());
    if (n > (size_t) R5_MAXPW)
        n = (size_t) R5_MAXPW;
    return finish_copy(pdc, utf8.data(), n, outlen, fn);
}

/* ---------------------------------------------------------------- */
/* Random bytes                                                     */

void pdc_gen_rand(pdc_core *pdc, pdc_byte *buf, size_t len)
{
    // Either fills the whole buffer or raises an error, so callers never go on with a partly
    // random key or IV.
    size_t done = 0;
    while (done < len) {
        // May deliver fewer bytes than asked for, hence the loop. After a failure other than an
        // interrupting signal, the bytes already received are kept and /dev/urandom supplies the
        // rest.
        ssize_t n = getrandom(buf + done, len - done, 0);
        if (n > 0) {
            done += (size_t) n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (done == len)
        return;

    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    while (fd >= 0 && done < len) {
        ssize_t n = read(fd, buf + done, len - done);
        if (n > 0)
            done += (size_t) n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    // Saved at once, because close may change errno before the message is built.
    int err = errno;
    if (fd >= 0)
        close(fd);
    if (done < len)
        pdc_error<PDC_E_SYSTEM_CALL_FAILED>(pdc, "getrandom", "/dev/urandom",
                                            pdc_errprintf(pdc, "%d", err), std::strerror(err));
}

/* ---------------------------------------------------------------- */
/* Output side                                                      */

pdc_sint32 pdc_permissions_to_P(int bits)
{
    // Plain metadata shares the permission bits of the interface but has no bit in P, so it is
    // taken out first.
    bits &= ~PDC_PERM_PLAINMETADATA;
    // A set bit in the argument forbids, a set bit in P allows, so the value is inverted and the
    // two lowest bits, which must be 0, are cleared. No restriction gives -4; bits = 4 gives
    // 0xFFFFFFF8, which is -8.
    return (pdc_sint32) (~(pdc_uint32) bits & ~(pdc_uint32) 3);
}

pdc_bool pdc_check_permissions(int compatibility, int bits)
{
    if ((bits & PDC_PERM_PLAINMETADATA) && compatibility < 150)
        return pdc_false;
    // These four bits need PDF 1.4, because lower versions get revision 2 in pdc_init_encrypt.
    if (compatibility < 140 && (bits & (256 | 512 | 1024 | 2048)))
        return pdc_false;
    return pdc_true;
}

// A null crypt means no encryption, and the answer is then false.
pdc_bool pdc_is_aes(const pdc_crypt *crypt)
{
    return crypt != nullptr && crypt->aes;
}

pdc_bool pdc_master_access(const pdc_crypt *crypt)
{
    // Set only by pdc_init_decrypt, when the password matched the owner entry. A state made by
    // pdc_init_encrypt has it zero.
    return crypt != nullptr && crypt->masteraccess;
}

int pdc_encpw_len(int R)
{
    // 48 is the 32-byte hash with two salts of 8 bytes each.
    return R >= 5 ? 48 : 32;
}

int pdc_crypt_version(const pdc_crypt *crypt)
{
    // Revisions 5 and 6 share the value 5: they differ in the password hash, not in how the data
    // is encrypted.
    switch (crypt->R) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    default: return 5;
    }
}

void pdc_delete_crypt(pdc_core *pdc, pdc_crypt *crypt)
{
    if (crypt == nullptr)
        return;
    // The structure holds the file key, so it is cleared before the block goes back to the
    // allocator.
    wipe(crypt, sizeof *crypt);
    pdc_free(pdc, crypt);
}

pdc_crypt *pdc_dup_cryptdata(pdc_core *pdc, const pdc_crypt *crypt)
{
    if (crypt == nullptr)
        return nullptr;
    pdc_crypt *c = static_cast<pdc_crypt *>(pdc_malloc(pdc, sizeof *c, "pdc_dup_cryptdata"));
    // The copy is a block of its own and needs its own pdc_delete_crypt.
    std::memcpy(c, crypt, sizeof *c);
    return c;
}

pdc_crypt *pdc_init_encrypt(pdc_core *pdc, pdc_bs *id1, int keylen, const char *userpw,
                            const char *masterpw, int permissions, int compatibility,
                            pdc_bool plainmetadata, pdc_bool attachmentonly,
                            int pwencoding)
{
    static const char fn[] = "pdc_init_encrypt";
    // An empty string counts as not given, the same as null.
    bool user_given = userpw != nullptr && *userpw;
    bool master_given = masterpw != nullptr && *masterpw;

    // Plain metadata can be asked for by the parameter or by the permission keyword; either is
    // enough.
    if (permissions & PDC_PERM_PLAINMETADATA) {
        plainmetadata = pdc_true;
        permissions &= ~PDC_PERM_PLAINMETADATA;
    }

    pdc_sint32 P;
    if (attachmentonly) {
        if (compatibility < 160)
            pdc_error<PDC_E_ENCRYPTION_EMBEDDED_ATTACHMENTS>(pdc);
        plainmetadata = pdc_true;
        P = PDC_ATTACHMENT_P;
    } else {
        // Null is a valid answer here and means that the document is not encrypted. As soon as a
        // user password or a restriction is given, a master password is required.
        if (!user_given && !master_given && permissions == 0)
            return nullptr;
        if (!master_given)
            pdc_error<PDC_E_EMPTY_MASTER_PW>(pdc);
        // try_password tests the owner entry first, so with equal passwords everyone who can open
        // the document would get master access.
        if (user_given && std::strcmp(userpw, masterpw) == 0)
            pdc_error<PDC_E_USER_MASTER_PWS>(pdc);
        P = pdc_permissions_to_P(permissions);
    }

    // Zeroed memory leaves the fields not set below, such as aes and masteraccess, at false.
    pdc_crypt *c = static_cast<pdc_crypt *>(pdc_calloc(pdc, sizeof *c, fn));
    c->P = P;
    c->plainmetadata = plainmetadata;
    c->attachmentonly = attachmentonly;
    // The version picks the revision, and keylen matters only when it is 5, which forces revision
    // 2. Examples: 140 gives R 3, 150 R 4 with RC4, 160 and 170 R 4 with AES-128, 173 R 5, 178 and
    // above R 6.
    if (compatibility < 140 || keylen == 5) {
        c->R = 2;
        c->keylen = 5;
    } else if (compatibility < 150) {
        c->R = 3;
        c->keylen = 16;
    } else if (compatibility < 160) {
        c->R = 4;
        c->keylen = 16;
    } else if (compatibility < 173) {
        c->R = 4;
        c->keylen = 16;
        c->aes = pdc_true;
    } else {
        /* 1.7ext3 defines revision 5; from 1.7ext8 on revision 6 replaces
         * it, whose iterated password hash resists guessing far better */
        c->R = compatibility < 178 ? 5 : 6;
        c->keylen = 32;
        c->aes = pdc_true;
    }

    // Declared outside the try block because the converted passwords are needed until the end;
    // every return below wipes and frees them.
    owned_secret upw(pdc), mpw(pdc);
    {
        pdc_try_frame frame(pdc);
        try {
            if (c->R >= 5) {
                upw.p = pdc_convert_password_uc(pdc, userpw, pwencoding, pdc_true, &upw.len);
                mpw.p = pdc_convert_password_uc(pdc, masterpw, pwencoding, pdc_true, &mpw.len);
            } else {
                upw.p = pdc_convert_password_pdfdoc(pdc, userpw, pwencoding, pdc_true, &upw.len);
                mpw.p = pdc_convert_password_pdfdoc(pdc, masterpw, pwencoding, pdc_true,
                                                    &mpw.len);
            }
        } catch (const pdc_exception &) {
            // Closes the frame before the clean-up, so that the error raised again goes to the
            // next outer frame.
            frame.catch_intern();
            upw.reset();
            mpw.reset();
            // c is a bare pointer with no owner object, so it has to be released by hand on this
            // path.
            pdc_delete_crypt(pdc, c);
            pdc_rethrow(pdc);
        }
    }
    const pdc_byte *up = reinterpret_cast<const pdc_byte *>(upw.p);
    const pdc_byte *mp = reinterpret_cast<const pdc_byte *>(mpw.p);

    if (c->R >= 5) {
        pdc_byte rnd[36], h[32], perms[16];
        // The file key is random and does not depend on the passwords; they only wrap it in UE and
        // OE.
        pdc_gen_rand(pdc, c->key, 32);
        pdc_gen_rand(pdc, rnd, sizeof rnd);

        /* U: hash, validation salt, key salt; UE: the key under the key-salt hash */
        std::memcpy(c->U + 32, rnd, 16);
        // U must be finished, salts included, before the owner part below, which hashes all 48
        // bytes of it.
        hash_r56(c->R, up, upw.len, c->U + 32, nullptr, c->U);
        hash_r56(c->R, up, upw.len, c->U + 40, nullptr, h);
        aes256_cbc0(h, c->key, c->UE, 32, PDC_AES_ENCRYPT);

        // The 36 random bytes are shared out: 0 to 15 are the user salts, 16 to 31 the owner
        // salts, 32 to 35 fill Perms.
        std::memcpy(c->O + 32, rnd + 16, 16);
        hash_r56(c->R, mp, mpw.len, c->O + 32, c->U, c->O);
        hash_r56(c->R, mp, mpw.len, c->O + 40, c->U, h);
        aes256_cbc0(h, c->key, c->OE, 32, PDC_AES_ENCRYPT);

        // P also stands in the dictionary as plain text. This copy under the file key lets a
        // reader notice when the two differ.
        make_perms_plain(c->P, c->plainmetadata, rnd + 32, perms);
        pdc_AES_KEY ks;
        pdc_AES_set_encrypt_key(c->key, 256, &ks);
        pdc_AES_ecb_encrypt(perms, c->Perms, &ks, PDC_AES_ENCRYPT);
        wipe(&ks, sizeof ks);
        wipe(rnd, sizeof rnd);
        wipe(h, sizeof h);
        wipe(perms, sizeof perms);
        return c;
    }

    /* Revisions 2 to 4 fold the first document ID into the key.  A fixed ID
     * (reproducible output) would give every document with the same
     * passwords the same key and RC4 key stream, so it is made random then. */
    if (id1 != nullptr && (pdc->ptfrun || pdc_bs_length(id1) == 0)) {
        pdc_byte rnd[16];
        pdc_gen_rand(pdc, rnd, sizeof rnd);
        // The new ID is put into the caller's string, not a local copy. The document has to write
        // this same ID, or readers will derive another key.
        pdc_bs_shorten(id1, 0);
        pdc_bs_write(id1, rnd, sizeof rnd);
    }
    const pdc_byte *id = nullptr;
    int idlen = 0;
    if (id1 != nullptr) {
        id = reinterpret_cast<const pdc_byte *>(pdc_bs_get_cptr(id1));
        idlen = (int) pdc_bs_length(id1);
    }

    pdc_byte user_pad[32], owner_pad[32];
    pad_password(up, upw.len, user_pad);
    // An empty master password can get this far only for attachment-only encryption; the user
    // password then takes its place.
    if (mpw.len > 0)
        pad_password(mp, mpw.len, owner_pad);
    else
        std::memcpy(owner_pad, user_pad, 32);

    // The order is forced: the file key hashes O, and U is made with the file key.
    compute_O(c->R, c->keylen, owner_pad, user_pad, c->O);
    compute_filekey(c->R, c->keylen, user_pad, c->O, c->P, id, idlen, c->plainmetadata, c->key);
    compute_U(c->R, c->keylen, c->key, id, idlen, c->U);
    wipe(user_pad, sizeof user_pad);
    wipe(owner_pad, sizeof owner_pad);
    return c;
}

namespace {

// Hexadecimal form needs no escaping, whatever bytes the entry holds: 0x28, a parenthesis in a
// literal string, is written as 28.
void put_hex_entry(pdc_bs *out, const char *name, const pdc_byte *data, int len)
{
    static const char digits[] = "0123456789ABCDEF";
    pdc_bs_putc(out, '/');
    pdc_bs_puts(out, name);
    pdc_bs_putc(out, '<');
    for (int i = 0; i < len; i++) {
        pdc_bs_putc(out, digits[data[i] >> 4]);
        pdc_bs_putc(out, digits[data[i] & 15]);
    }
    pdc_bs_puts(out, ">\n");
}

} // namespace

void pdc_get_encrypt_dict(const pdc_crypt *c, pdc_bs *out)
{
    char buf[64];
    pdc_bs_puts(out, "<<");
    pdc_bs_puts(out, "/Filter/Standard\n");
    // Revision 2 writes no /Length, as 40 bits is the default of that entry.
    switch (c->R) {
    case 2:
        pdc_bs_puts(out, "/V 1/R 2\n");
        break;
    case 3:
        pdc_bs_puts(out, "/V 2/R 3\n");
        std::snprintf(buf, sizeof buf, "/Length %d\n", c->keylen * 8);
        pdc_bs_puts(out, buf);
        break;
    default:
        pdc_bs_puts(out, c->R == 4 ? "/V 4/R 4\n" : c->R == 5 ? "/V 5/R 5\n" : "/V 5/R 6\n");
        // This /Length counts bits (128 or 256), while the one inside the crypt filter below is
        // given in bytes (16 or 32).
        std::snprintf(buf, sizeof buf, "/Length %d\n", c->keylen * 8);
        pdc_bs_puts(out, buf);
        pdc_bs_puts(out, "/CF<</StdCF<<\n");
        if (c->R == 4)
            pdc_bs_puts(out, c->attachmentonly ? "/Length 16/CFM/AESV2/AuthEvent/EFOpen>>>>\n"
                             : c->aes          ? "/Length 16/CFM/AESV2/AuthEvent/DocOpen>>>>\n"
                                               : "/Length 16/CFM/V2/AuthEvent/DocOpen>>>>\n");
        else
            pdc_bs_puts(out, c->attachmentonly ? "/Length 32/CFM/AESV3/AuthEvent/EFOpen>>>>\n"
                                               : "/Length 32/CFM/AESV3/AuthEvent/DocOpen>>>>\n");
        // With attachment-only encryption Identity leaves ordinary streams and strings
        // unencrypted, and only embedded files go through the filter.
        pdc_bs_puts(out, c->attachmentonly ? "/StmF/Identity/StrF/Identity/EFF/StdCF"
                                           : "/StmF/StdCF/StrF/StdCF");
        // Has to be written whenever the flag went into the key or Perms: readers take true as the
        // default and would otherwise derive another key for revision 4.
        if (c->plainmetadata)
            pdc_bs_puts(out, "/EncryptMetadata false");
        pdc_bs_puts(out, "\n");
        break;
    }
    int n = pdc_encpw_len(c->R);
    put_hex_entry(out, "O", c->O, n);
    put_hex_entry(out, "U", c->U, n);
    if (c->R >= 5) {
        put_hex_entry(out, "OE", c->OE, 32);
        put_hex_entry(out, "UE", c->UE, 32);
        put_hex_entry(out, "Perms", c->Perms, 16);
    }
    // P is written as a signed number, so the usual values are negative, such as -4.
    std::snprintf(buf, sizeof buf, "/P %d\n", (int) c->P);
    pdc_bs_puts(out, buf);
    pdc_bs_puts(out, ">>");
}

/* ---------------------------------------------------------------- */
/* Contexts, object keys, string and stream ciphers                  */

pdc_cryptctx *pdc_cryptctx_new(pdc_core *pdc)
{
    pdc_cryptctx *ctx = static_cast<pdc_cryptctx *>(
        pdc_calloc(pdc, sizeof(pdc_cryptctx), "pdc_cryptctx_new"));
    // Kept for raising errors and for freeing, so the later calls need only the context.
    ctx->pdc = pdc;
    return ctx;
}

void pdc_cryptctx_delete(pdc_cryptctx *ctx)
{
    if (ctx == nullptr)
        return;
    // Has to be read before the wipe, which clears this field with the rest.
    pdc_core *pdc = ctx->pdc;
    wipe(ctx, sizeof *ctx);
    pdc_free(pdc, ctx);
}

/* Revisions 5 and 6 use the file key itself.  Below, every object key is derived
 * from the file key, also for the embedded files of attachment-only
 * encryption: readers derive it that way for every crypt filter of the
 * standard handler, so a file key used directly would leave the
 * attachments unreadable. */
int pdc_object_key(const pdc_crypt *c, long objnum, int gen, pdc_byte *objkey)
{
    // objkey needs room for 32 bytes. Object and generation numbers play no part for these
    // revisions.
    if (c->R >= 5) {
        std::memcpy(objkey, c->key, (size_t) c->keylen);
        return c->keylen;
    }
    // Three bytes of the object number and two of the generation, low byte first: object 300,
    // generation 0 gives 2C 01 00 00 00. The four letters are hashed in for AES only.
    pdc_byte ext[9];
    ext[0] = (pdc_byte) objnum;
    ext[1] = (pdc_byte) (objnum >> 8);
    ext[2] = (pdc_byte) (objnum >> 16);
    ext[3] = (pdc_byte) gen;
    ext[4] = (pdc_byte) (gen >> 8);
    std::memcpy(ext + 5, "sAlT", 4);

    pdc_byte h[16];
    pdc_MD5_CTX md;
    pdc_MD5_Init(&md);
    pdc_MD5_Update(&md, c->key, (size_t) c->keylen);
    pdc_MD5_Update(&md, ext, c->aes ? 9 : 5);
    pdc_MD5_Final(h, &md);
    // The object key is five bytes longer than the file key, up to the 16 bytes that MD5 yields: 5
    // gives 10, and 16 stays 16.
    int n = c->keylen + 5 > 16 ? 16 : c->keylen + 5;
    std::memcpy(objkey, h, (size_t) n);
    wipe(h, sizeof h);
    return n;
}

namespace {

// Puts everything that carries over between pieces back to its start, so one context can be used
// again for the next object.
void setup_ctx(pdc_cryptctx *ctx, const pdc_crypt *c, long objnum, int gen, int direction)
{
    pdc_byte k[32];
    int n = pdc_object_key(c, objnum, gen, k);
    ctx->aes = c->aes;
    ctx->npending = 0;
    ctx->iv_made = pdc_false;
    if (c->aes) {
        // The AES key size comes from the revision; n is used by RC4 alone. The direction matters
        // for AES only, as RC4 does the same both ways.
        int bits = c->R >= 5 ? 256 : 128;
        if (direction == PDC_AES_ENCRYPT)
            pdc_AES_set_encrypt_key(k, bits, &ctx->aeskey);
        else
            pdc_AES_set_decrypt_key(k, bits, &ctx->aeskey);
    } else {
        pdc_ARC4_set_key(&ctx->rc4, n, k);
    }
    wipe(k, sizeof k);
}

} // namespace

// Returns how many bytes it wrote to out: the 16-byte IV, which must stand in front of the
// encrypted data, or 0 for RC4.
int pdc_begin_encrypt(pdc_cryptctx *ctx, const pdc_crypt *crypt, long objnum, int gen,
                      pdc_byte *out)
{
    setup_ctx(ctx, crypt, objnum, gen, PDC_AES_ENCRYPT);
    if (!ctx->aes)
        return 0;
    // A new IV for each string or stream makes equal texts encrypt differently under the same key.
    pdc_gen_rand(ctx->pdc, ctx->iv, 16);
    ctx->iv_made = pdc_true;
    std::memcpy(out, ctx->iv, 16);
    return 16;
}

size_t pdc_encrypt(pdc_cryptctx *ctx, size_t len, const pdc_byte *in, pdc_byte *out)
{
    if (!ctx->aes) {
        pdc_ARC4(&ctx->rc4, len, in, out);
        return len;
    }
    // For AES, out needs room for len plus the pending bytes, up to 15 more than len, because both
    // are put together there. The return value counts only the finished blocks.
    size_t np = (size_t) ctx->npending;
    size_t total = np + len;
    // Less than one block: the bytes are kept for the next call or for pdc_end_encrypt, and
    // nothing is written.
    if (total < 16) {
        if (len)
            std::memcpy(ctx->pending + np, in, len);
        ctx->npending = (int) total;
        return 0;
    }
    /* pending bytes and input side by side in out, then CBC in place */
    if (len)
        std::memmove(out + np, in, len);
    // Comes after the move of the input, since in may be the same memory as out and its first
    // bytes would be lost.
    std::memcpy(out, ctx->pending, np);
    // With 5 bytes pending and 30 new ones, total is 35: 32 bytes are encrypted now and 3 wait for
    // the next call.
    size_t whole = total / 16 * 16;
    size_t rest = total - whole;
    std::memcpy(ctx->pending, out + whole, rest);
    ctx->npending = (int) rest;
    pdc_AES_cbc_encrypt(out, out, whole, &ctx->aeskey, ctx->iv, PDC_AES_ENCRYPT);
    return whole;
}

int pdc_end_encrypt(pdc_cryptctx *ctx, pdc_byte *out)
{
    if (!ctx->aes)
        return 0;
    int np = ctx->npending;
    pdc_byte block[16];
    std::memcpy(block, ctx->pending, (size_t) np);
    // Between 1 and 16 bytes are always added, each holding the count. With 3 bytes pending, 13
    // bytes of value 13 follow; with none pending a whole block of 16s is written, so that the
    // reader can always strip padding.
    std::memset(block + np, 16 - np, (size_t) (16 - np));
    pdc_AES_cbc_encrypt(block, out, 16, &ctx->aeskey, ctx->iv, PDC_AES_ENCRYPT);
    ctx->npending = 0;
    wipe(block, sizeof block);
    wipe(ctx->pending, sizeof ctx->pending);
    return 16;
}

size_t pdc_encrypted_length(const pdc_crypt *crypt, size_t len)
{
    if (!crypt->aes)
        return len;
    // IV, whole blocks and the block with the padding: 0 and 15 bytes give 32, while 16 bytes give
    // 48.
    return 16 + (len / 16 + 1) * 16;
}

// out must have room for pdc_encrypted_length bytes; the return value is the number written.
size_t pdc_encrypt_data(pdc_cryptctx *ctx, const pdc_crypt *crypt, long objnum, int gen,
                        const pdc_byte *in, size_t len, pdc_byte *out)
{
    if (!crypt->aes) {
        setup_ctx(ctx, crypt, objnum, gen, PDC_AES_ENCRYPT);
        pdc_ARC4(&ctx->rc4, len, in, out);
        return len;
    }
    if (len)
        std::memmove(out + 16, in, len);
    // Runs only after the input has been moved up by 16 bytes, as it writes the IV over the start
    // of out, which may be where the input was.
    size_t n = (size_t) pdc_begin_encrypt(ctx, crypt, objnum, gen, out);
    n += pdc_encrypt(ctx, len, out + 16, out + 16);
    n += (size_t) pdc_end_encrypt(ctx, out + n);
    return n;
}

/* ---------------------------------------------------------------- */
/* Input side                                                       */

int pdc_begin_decrypt(pdc_cryptctx *ctx, const pdc_crypt *crypt, long objnum, int gen,
                      const pdc_byte *data, size_t len)
{
    setup_ctx(ctx, crypt, objnum, gen, PDC_AES_DECRYPT);
    if (!ctx->aes)
        return 0;
    // Without 16 bytes there is no IV. Raising here also keeps the subtraction in pdc_decrypt_data
    // from wrapping around.
    if (len < 16 || data == nullptr)
        pdc_error<PDC_E_ERR_AESENCRYPTED_DATA>(ctx->pdc);
    // The IV is taken from the data, so the caller must go on 16 bytes further, as the return
    // value says.
    std::memcpy(ctx->iv, data, 16);
    ctx->iv_made = pdc_true;
    return 16;
}

// For AES each piece must be a multiple of 16 bytes, and last must be set on the piece that ends
// the data, since only there the padding is removed.
size_t pdc_decrypt(pdc_cryptctx *ctx, size_t len, const pdc_byte *in, pdc_byte *out,
                   pdc_bool last)
{
    if (!ctx->aes) {
        pdc_ARC4(&ctx->rc4, len, in, out);
        return len;
    }
    /* decrypting, npending only tells that blocks have gone by: an empty
     * last piece after them would leave their padding in place */
    if (len % 16 != 0 || (len == 0 && last && ctx->npending))
        pdc_error<PDC_E_ERR_AESENCRYPTED_DATA>(ctx->pdc);
    // Nothing after the IV is accepted as empty data when no block has come before.
    if (len == 0)
        return 0;
    pdc_AES_cbc_encrypt(in, out, len, &ctx->aeskey, ctx->iv, PDC_AES_DECRYPT);
    // Serves as a mark that data has been decrypted, not as a byte count as in pdc_encrypt.
    ctx->npending = 1;
    if (!last)
        return len;
    // The last byte tells how many to drop: a last piece of 32 bytes that ends in 13 returns 19.
    int pad = out[len - 1];
    if (pad < 1 || pad > 16)
        pdc_error<PDC_E_ERR_AESENCRYPTED_DATA>(ctx->pdc);
    return len - (size_t) pad;
}

size_t pdc_decrypt_data(pdc_cryptctx *ctx, const pdc_crypt *crypt, long objnum, int gen,
                        const pdc_byte *in, size_t len, pdc_byte *out)
{
    size_t skip = (size_t) pdc_begin_decrypt(ctx, crypt, objnum, gen, in, len);
    return pdc_decrypt(ctx, len - skip, in + skip, out, pdc_true);
}

namespace {

// Groups the dictionary entries so that many passwords can be tried against them. The pointers
// refer to the caller's memory and are not owned.
struct decrypt_entries {
    int R;
    int keylen;
    const pdc_byte *U, *UE, *O, *OE;
    pdc_sint32 P;
    const pdc_byte *id;
    int idlen;
    pdc_bool plainmetadata;
};

/* 1: master password, 2: user password, 0: neither. */
int try_password(const decrypt_entries &e, const pdc_byte *pw, size_t pwlen, pdc_byte *key)
{
    if (e.R >= 5) {
        if (pwlen > (size_t) R5_MAXPW)
            pwlen = (size_t) R5_MAXPW;
        // The owner entry is tested first, so a password that fits both entries gives master
        // access.
        if (check_owner_r56(e.R, pw, pwlen, e.U, e.O, e.OE, key))
            return 1;
        if (check_user_r56(e.R, pw, pwlen, e.U, e.UE, key))
            return 2;
        return 0;
    }
    // Below revision 5 one padded form of the password serves both tests.
    pdc_byte pad[32];
    pad_password(pw, pwlen, pad);
    int result = 0;
    if (check_owner_pad(e.R, e.keylen, pad, e.U, e.O, e.P, e.id, e.idlen, e.plainmetadata, key))
        result = 1;
    else if (check_user_pad(e.R, e.keylen, pad, e.U, e.O, e.P, e.id, e.idlen, e.plainmetadata,
                            key))
        result = 2;
    wipe(pad, sizeof pad);
    return result;
}

/* The revision and key length can be worked with and the entries that
 * revision needs are there (E: UE or OE, whichever the caller uses). */
bool usable_entries(int R, int keylen, const pdc_byte *U, const pdc_byte *O, const pdc_byte *E)
{
    // Tells whether the checks may run at all; pdc_init_decrypt calls it once with UE and once
    // with OE.
    if (U == nullptr || O == nullptr)
        return false;
    if (R >= 5)
        return R <= 6 && E != nullptr;
    // The upper limit of 16 protects the 16-byte key buffers of the older revisions. Revision 2
    // needs no test, as its length is always 5.
    return R >= 2 && (R == 2 || (keylen >= 5 && keylen <= 16));
}

} // namespace

pdc_crypt *pdc_init_decrypt(pdc_core *pdc, const char *password, int R, int keylen,
                            const pdc_byte *U, const pdc_byte *UE, const pdc_byte *O,
                            const pdc_byte *OE, const pdc_byte *Perms, int permslen,
                            pdc_sint32 P, const pdc_byte *id, int idlen,
                            pdc_bool plainmetadata, pdc_bool attachmentonly, pdc_bool aes)
{
    // For these revisions the key length is part of the definition, so the caller's value is
    // replaced before it is checked.
    if (R == 2)
        keylen = 5;
    else if (R >= 5)
        keylen = 32;
    // Null means that the entries cannot be used or, further down, that no password fitted;
    // neither case raises an error here.
    if (!usable_entries(R, keylen, U, O, UE) || !usable_entries(R, keylen, U, O, OE))
        return nullptr;
    if (password == nullptr)
        password = "";

    decrypt_entries e{R, keylen, U, UE, O, OE, P, id, idlen, plainmetadata};
    pdc_byte key[32];
    size_t pwlen = std::strlen(password);
    // The bytes are tried as given before any conversion, so a password already in the right form
    // costs a single attempt.
    int who = try_password(e, reinterpret_cast<const pdc_byte *>(password), pwlen, key);

    if (who == 0 && pwlen > 0) {
        static const int encodings[] = {ENC_WINANSI, ENC_MACROMAN, ENC_EBCDIC, ENC_EBCDIC_37,
                                        ENC_EBCDIC_WINANSI};
        /* the bytes that count of each candidate tried so far */
        size_t limit = R >= 5 ? (size_t) R5_MAXPW : 32;
        std::vector<secret> tried;
        // At most seven entries come together: the given bytes, the UTF-8 form and five code
        // pages.
        tried.reserve(8);
        tried.emplace_back(reinterpret_cast<const pdc_byte *>(password),
                           pwlen < limit ? pwlen : limit);
        std::vector<int> tries;
        if (R >= 5)
            tries.push_back(ENC_UNICODE);    /* the given text as UTF-8, prepared */
        tries.insert(tries.end(), std::begin(encodings), std::end(encodings));
        for (int enc : tries) {
            // Created anew in each turn, so every candidate is wiped and freed before the next,
            // also on continue and break.
            owned_secret conv(pdc);
            {
                pdc_try_frame frame(pdc);
                try {
                    if (R >= 5)
                        conv.p = pdc_convert_password_uc(pdc, password, enc, pdc_false, &conv.len);
                    else
                        conv.p = pdc_convert_password_pdfdoc(pdc, password, enc, pdc_false,
                                                             &conv.len);
                } catch (const pdc_exception &) {
                    // A password that cannot be converted from this encoding is no error for the
                    // caller; the loop just goes on to the next one.
                    frame.catch_intern();
                    conv.reset();
                }
            }
            if (conv.p == nullptr)
                continue;
            const pdc_byte *cp = reinterpret_cast<const pdc_byte *>(conv.p);
            // Two candidates that agree in the bytes that count would give the same answer. Plain
            // ASCII converts to the same bytes from WinAnsi and MacRoman, and skipping the repeat
            // saves the costly hashes.
            size_t cl = conv.len < limit ? conv.len : limit;
            bool seen = false;
            for (const secret &t : tried)
                seen = seen || (t.size() == cl && std::memcmp(t.data(), cp, cl) == 0);
            if (seen)
                continue;
            tried.emplace_back(cp, cl);
            who = try_password(e, cp, conv.len, key);
            if (who != 0)
                break;
        }
    }
    if (who == 0) {
        wipe(key, sizeof key);
        return nullptr;
    }

    pdc_crypt *c = static_cast<pdc_crypt *>(pdc_calloc(pdc, sizeof *c, "pdc_init_decrypt"));
    // Revisions 5 and 6 always use AES; for the older ones the caller says which cipher the crypt
    // filter names.
    c->aes = R >= 5 ? pdc_true : aes;
    c->R = R;
    c->keylen = keylen;
    std::memcpy(c->key, key, (size_t) keylen);
    wipe(key, sizeof key);
    int n = pdc_encpw_len(R);
    std::memcpy(c->U, U, (size_t) n);
    std::memcpy(c->O, O, (size_t) n);
    if (R >= 5) {
        std::memcpy(c->UE, UE, 32);
        std::memcpy(c->OE, OE, 32);
    }
    c->P = P;
    c->plainmetadata = plainmetadata;
    c->attachmentonly = attachmentonly;
    // True only for the owner password. pdc_master_access reports it.
    c->masteraccess = who == 1;

    if (R >= 5) {
        bool valid = false;
        if (Perms != nullptr && permslen >= 16) {
            std::memcpy(c->Perms, Perms, 16);
            pdc_byte plain[16];
            pdc_AES_KEY ks;
            pdc_AES_set_decrypt_key(c->key, 256, &ks);
            pdc_AES_ecb_encrypt(Perms, plain, &ks, PDC_AES_DECRYPT);
            pdc_byte expect[16];
            // Builds what the block should hold from P and the metadata flag. The decrypted filler
            // is passed along only to complete the block.
            make_perms_plain(P, plainmetadata, plain + 12, expect);
            // Compares P and the flag with its "adb" mark; bytes 4 to 7 and the filler are left
            // out. A mismatch leads to a warning, and the document still opens.
            valid = std::memcmp(plain, expect, 4) == 0 && std::memcmp(plain + 8, expect + 8, 4) == 0;
            wipe(&ks, sizeof ks);
            wipe(plain, sizeof plain);
        }
        if (!valid)
            pdc_set_warnmsg<PDC_E_ENCRYPTED_PERM_SETTINGS>(pdc);
    }
    return c;
}

// Tells whether the document opens without a password, by running the normal user check on an
// empty one. The file key is not handed out.
pdc_bool pdc_empty_user(int R, int keylen, const pdc_byte *U, const pdc_byte *UE,
                        const pdc_byte *O, pdc_sint32 P, const pdc_byte *id, int idlen,
                        pdc_bool plainmetadata)
{
    if (R == 2)
        keylen = 5;
    if (!usable_entries(R, keylen, U, O, UE))
        return pdc_false;
    pdc_byte key[32];
    bool ok;
    if (R >= 5) {
        // The null key asks for the check alone, so UE is not unwrapped.
        ok = check_user_r56(R, nullptr, 0, U, UE, nullptr);
    } else {
        pdc_byte pad[32];
        pad_password(nullptr, 0, pad);
        ok = check_user_pad(R, keylen, pad, U, O, P, id, idlen, plainmetadata, key);
    }
    wipe(key, sizeof key);
    return ok;
}

// The same test for the owner entry. Below revision 5 it decrypts O with a key made from PADDING
// alone and checks the user password that comes out.
pdc_bool pdc_empty_owner(int R, int keylen, const pdc_byte *U, const pdc_byte *O,
                         const pdc_byte *OE, pdc_sint32 P, const pdc_byte *id, int idlen,
                         pdc_bool plainmetadata)
{
    if (R == 2)
        keylen = 5;
    if (!usable_entries(R, keylen, U, O, OE))
        return pdc_false;
    pdc_byte key[32];
    bool ok;
    if (R >= 5) {
        ok = check_owner_r56(R, nullptr, 0, U, O, OE, nullptr);
    } else {
        pdc_byte pad[32];
        pad_password(nullptr, 0, pad);
        ok = check_owner_pad(R, keylen, pad, U, O, P, id, idlen, plainmetadata, key);
    }
    // check_owner_pad leaves the file key here on success, so it is cleared before returning.
    wipe(key, sizeof key);
    return ok;
}
