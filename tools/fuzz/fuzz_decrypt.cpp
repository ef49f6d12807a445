/* libFuzzer target: the decryption side of the security handler.  The
 * input gives the entries of an /Encrypt dictionary (revision, key length,
 * P, U, O, UE, OE, Perms, the first ID), a password and an encrypted
 * stream.  Three ways through it, chosen by the first byte:
 *   0: the entries as given are authenticated with the password and the
 *      empty passwords;
 *   1: the entries are made by the encrypting side from two passwords, and
 *      the given password is tried against them, so that authentication
 *      also succeeds;
 *   2: the stream is decrypted with a file key taken from the input, as
 *      after a successful authentication.
 * Whenever security data results, the stream is decrypted whole and in
 * pieces. */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pc_core.h"
#include "pc_crypt.h"
#include "pc_string.h"

namespace {

void quiet(void *, int, const char *) {}

/* Takes fields off the input; past its end a field is zero-filled. */
struct reader {
    const std::uint8_t *p;
    std::size_t left;
    int byte()
    {
        if (left == 0)
            return 0;
        left--;
        return *p++;
    }
    /* exactly n bytes of their own, so that reading past them is caught */
    std::vector<pdc_byte> field(std::size_t n)
    {
        std::vector<pdc_byte> v(n);
        std::size_t k = n < left ? n : left;
        if (k)
            std::memcpy(v.data(), p, k);
        p += k;
        left -= k;
        return v;
    }
};

void decrypt_stream(pdc_core *pdc, const pdc_crypt *c, const std::vector<pdc_byte> &stream,
                    int split)
{
    pdc_cryptctx *ctx = pdc_cryptctx_new(pdc);
    struct ctx_owner {
        pdc_cryptctx *c;
        ~ctx_owner() { pdc_cryptctx_delete(c); }
    } owner{ctx};

    std::vector<pdc_byte> out(stream.size() + 1);
    pdc_decrypt_data(ctx, c, 7, 0, stream.data(), stream.size(), out.data());

    /* the same in pieces: the vector, then blocks, then the last piece */
    std::size_t skip =
        (std::size_t) pdc_begin_decrypt(ctx, c, 8, 0, stream.data(), stream.size());
    std::size_t rest = stream.size() - skip;
    std::size_t first = pdc_is_aes(c) ? (std::size_t) split * 16 : (std::size_t) split;
    if (first > rest)
        first = rest;
    pdc_decrypt(ctx, first, stream.data() + skip, out.data(), pdc_false);
    pdc_decrypt(ctx, rest - first, stream.data() + skip + first, out.data() + first, pdc_true);
}

const int compatibilities[] = {130, 140, 150, 160, 170, 173, 178, 200};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    reader in{data, size};
    const int b0 = in.byte();
    const int mode = (b0 >> 3) % 3;
    const int R = b0 & 7;
    const int keylen = in.byte();
    const int flags = in.byte();
    const int pwlen = in.byte() & 0x7F;
    const int split = in.byte() & 0xF;
    pdc_sint32 P = 0;
    for (int i = 0; i < 4; i++)
        P = (pdc_sint32) (((std::uint32_t) P << 8) | (std::uint32_t) in.byte());
    const int permslen = in.byte() % 17;
    const int idlen = in.byte() % 33;
    const std::size_t pwn = (R >= 5 && R <= 6) ? 48 : 32;
    std::vector<pdc_byte> U = in.field(pwn), O = in.field(pwn);
    std::vector<pdc_byte> UE = in.field(32), OE = in.field(32);
    std::vector<pdc_byte> Perms = in.field((std::size_t) permslen);
    std::vector<pdc_byte> id = in.field((std::size_t) idlen);
    std::vector<pdc_byte> pwbytes = in.field((std::size_t) pwlen);
    std::string password(reinterpret_cast<const char *>(pwbytes.data()), pwbytes.size());
    password = password.c_str(); /* up to the first NUL, as the API passes it */
    std::vector<pdc_byte> stream = in.field(in.left);

    const pdc_bool plainmeta = (flags & 1) != 0, attonly = (flags & 2) != 0,
                   aes = (flags & 4) != 0;

    pdc_core *pdc = pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8");
    {
        pdc_try_frame frame(pdc);
        pdc_crypt *c = nullptr, *made = nullptr;
        pdc_bs *idbs = nullptr;
        try {
            /* A wrong password for revisions 5 and 6 costs a dozen slow
             * hashes (every encoding is tried); only some inputs pay it. */
            const bool slow = (R == 5 || R == 6) && !(flags & 0x20);
            if (mode == 0) {
                c = pdc_init_decrypt(pdc, slow ? "" : password.c_str(), R, keylen, U.data(), UE.data(),
                                     O.data(), OE.data(), permslen ? Perms.data() : nullptr,
                                     permslen, P, idlen ? id.data() : nullptr, idlen,
                                     plainmeta, attonly, aes);
                if (flags & 8) {
                    pdc_empty_user(R, keylen, U.data(), UE.data(), O.data(), P,
                                   idlen ? id.data() : nullptr, idlen, plainmeta);
                    pdc_empty_owner(R, keylen, U.data(), O.data(), OE.data(), P,
                                    idlen ? id.data() : nullptr, idlen, plainmeta);
                }
            } else if (mode == 1) {
                /* user and master password: the password cut in two */
                std::string user = password.substr(0, password.size() / 2);
                std::string master = password.substr(password.size() / 2);
                int compat = compatibilities[(flags >> 3) & 7];
                int kl = compat >= 173 ? 32 : (flags & 0x40) ? 5 : 16;
                idbs = pdc_bs_new(pdc);
                pdc_bs_write(idbs, id.data(), id.size());
                made = pdc_init_encrypt(pdc, idbs, kl, user.c_str(), master.c_str(),
                                        (int) (P & 0xFFF) & ~3, compat, plainmeta, pdc_false,
                                        (flags & 0x80) ? -3 : -9);
                if (made != nullptr) {
                    /* try the master, the user or the whole password */
                    std::string tried = (split & 3) == 0 ? master
                                        : (split & 3) == 1 || (compat >= 173 && !(keylen & 1))
                                            ? user
                                            : password;
                    const pdc_byte *idp =
                        reinterpret_cast<const pdc_byte *>(pdc_bs_get_cptr(idbs));
                    c = pdc_init_decrypt(pdc, tried.c_str(), made->R, made->keylen, made->U,
                                         made->UE, made->O, made->OE, made->Perms, 16,
                                         made->P, idp, (int) pdc_bs_length(idbs),
                                         made->plainmetadata, made->attachmentonly,
                                         made->aes);
                }
            } else {
                c = static_cast<pdc_crypt *>(pdc_calloc(pdc, sizeof *c, "fuzz"));
                c->R = R < 2 ? 2 : R > 6 ? 6 : R;
                c->aes = c->R >= 5 ? pdc_true : aes;
                c->keylen = c->R == 2 ? 5 : c->R >= 5 ? 32 : 5 + keylen % 12;
                std::memcpy(c->key, UE.data(), 32);
                c->plainmetadata = plainmeta;
            }
            if (c != nullptr) {
                pdc_master_access(c);
                decrypt_stream(pdc, c, stream, split);
            }
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
        if (c != nullptr)
            pdc_delete_crypt(pdc, c);
        if (made != nullptr)
            pdc_delete_crypt(pdc, made);
        if (idbs != nullptr)
            pdc_bs_delete(idbs);
    }
    pdc_tmlist_cleanup(pdc);
    pdc_delete_core(pdc);
    return 0;
}
