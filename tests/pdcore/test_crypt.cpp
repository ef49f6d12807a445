/* Standard security handler: permissions, revisions and the /Encrypt
 * dictionary, key derivation both ways, string and stream ciphers, password
 * conversion, and interchange with qpdf in both directions. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypt_testkit.h"
#include "fmt_testkit.h"
#include "pc_crypt.h"
#include "pc_logging.h"
#include "pc_optparse.h"
#include "pc_string.h"

using namespace crypttest;

namespace {

// Checks encryption records from both sides. encrypt() builds a record from passwords, permissions
// and a compatibility number such as 170, which decides revision, key length and cipher; decrypt()
// hands the stored entries of that record back with a candidate password, so a test can compare
// the two file keys. The fixture collects records and ID strings as they are made and releases
// them in TearDown, so tests free neither. Later tests use the records to cipher data, or go
// straight to password conversion and to damaged or unusable entries.
class Crypt : public fmttest::CoreTest {
public:
    // Records to delete in TearDown; keep() lets no null pointer in.
    std::vector<pdc_crypt *> records;
    std::vector<pdc_bs *> strings;

    void TearDown() override
    {
        // Deleting a record takes the core as an argument, so this has to happen before the base
        // class tears down.
        for (pdc_crypt *c : records)
            pdc_delete_crypt(pdc, c);
        for (pdc_bs *s : strings)
            pdc_bs_delete(s);
        fmttest::CoreTest::TearDown();
    }

    // The fixture owns the returned string. Encrypting can rewrite its content, so a test that
    // needs the ID in use must read it afterwards.
    pdc_bs *id_string(const bytes &b)
    {
        pdc_bs *s = pdc_bs_new(pdc);
        pdc_bs_write(s, b.data(), b.size());
        strings.push_back(s);
        return s;
    }

    // Takes ownership of the record and passes null through, so that callers can still test for
    // "nothing opened" or "no encryption".
    pdc_crypt *keep(pdc_crypt *c)
    {
        if (c != nullptr)
            records.push_back(c);
        return c;
    }

    pdc_crypt *encrypt(pdc_bs *id, const char *user, const char *master, int perms, int compat,
                       pdc_bool plainmeta = 0, pdc_bool attach = 0, int pwenc = -9)
    {
        // This is the requested length; the record may settle on another. Compatibility 130 asks
        // for 16 here and ends up with a keylen of 5.
        int keylen = compat >= 173 ? 32 : 16;
        return keep(pdc_init_encrypt(pdc, id, keylen, user, master, perms, compat, plainmeta,
                                     attach, pwenc));
    }

    /* Authenticates against the entries of an encrypting record. */
    pdc_crypt *decrypt(const pdc_crypt *c, pdc_bs *id, const char *pw)
    {
        // Up to revision 4 the key depends on the ID, so id must hold the same bytes as when c was
        // made. The result is null when the password does not open the entries.
        return keep(pdc_init_decrypt(pdc, pw, c->R, c->keylen, c->U, c->UE, c->O, c->OE,
                                     c->Perms, 16, c->P,
                                     reinterpret_cast<const pdc_byte *>(pdc_bs_get_cptr(id)),
                                     (int) pdc_bs_length(id), c->plainmetadata,
                                     c->attachmentonly, c->aes));
    }

    std::string dict(const pdc_crypt *c)
    {
        // A scratch string, deleted below once its text is copied, so it is not added to strings.
        pdc_bs *s = pdc_bs_new(pdc);
        pdc_get_encrypt_dict(c, s);
        std::string r(pdc_bs_get_cptr(s), pdc_bs_length(s));
        pdc_bs_delete(s);
        return r;
    }

    // Shows the ID as it stands now, including any replacement made while encrypting.
    std::string id_hex(pdc_bs *id)
    {
        return to_hex(reinterpret_cast<const unsigned char *>(pdc_bs_get_cptr(id)),
                      pdc_bs_length(id));
    }

    // With report set, a character that cannot be converted raises an error; without it, the
    // character becomes a space. The result is built from the returned length rather than up to a
    // zero byte, and the converted buffer belongs to the caller.
    std::string convert_pdfdoc(const char *pw, int enc, pdc_bool report)
    {
        size_t n = 0;
        char *s = pdc_convert_password_pdfdoc(pdc, pw, enc, report, &n);
        std::string r(s, n);
        pdc_free(pdc, s);
        return r;
    }

    // Gives the prepared password as UTF-8. bidi switches on the check for mixed writing
    // directions: Arabic alef followed by "a" raises 1318 with it and passes unchanged without it.
    std::string convert_uc(const char *pw, int enc, pdc_bool bidi)
    {
        size_t n = 0;
        char *s = pdc_convert_password_uc(pdc, pw, enc, bidi, &n);
        std::string r(s, n);
        pdc_free(pdc, s);
        return r;
    }
};

// Sixteen known bytes, so that a replaced ID can be told from the one given and key derivation can
// be repeated.
const bytes FIXED_ID = from_hex("000102030405060708090a0b0c0d0e0f");

} // namespace

TEST_F(Crypt, PermissionBitsAndVersions)
{
    // P is a signed 32-bit number in which a set bit grants a right. With nothing forbidden all
    // bits but the lowest two are set, which reads as -4.
    EXPECT_EQ(pdc_permissions_to_P(0), -4);
    // Forbidding printing clears 4 and forbidding copying clears 16: -4 - 4 - 16 = -24.
    EXPECT_EQ(pdc_permissions_to_P(PDC_PERM_NOPRINT | PDC_PERM_NOCOPY), -24);
    // This flag clears more than one bit: 256 for filling in forms, 32 for annotations and 8 for
    // modification, so -4 - 296 = -300.
    EXPECT_EQ(pdc_permissions_to_P(PDC_PERM_NOFORMS), -300);
    // Plain metadata is no permission bit and leaves P alone; the -8 comes from the print flag.
    EXPECT_EQ(pdc_permissions_to_P(PDC_PERM_PLAINMETADATA | PDC_PERM_NOPRINT), -8);
    // 1032 is 1024 + 8, so forbidding assembly forbids modification as well.
    EXPECT_EQ(pdc_get_keycode("noassemble", pdc_permissions_keylist), 1032);
    EXPECT_EQ(pdc_get_keycode("plainmetadata", pdc_permissions_keylist), 0x40000000);

    // Flags are tied to a minimum compatibility: 130 takes the four basic ones, 140 adds assembly,
    // high-resolution printing and forms, and plain metadata has to wait for 150.
    const struct {
        int compat;
        int bits;
        pdc_bool ok;
    } cases[] = {
        {130, PDC_PERM_NOPRINT | PDC_PERM_NOCOPY | PDC_PERM_NOANNOTS | PDC_PERM_NOMODIFY, 1},
        {130, PDC_PERM_NOASSEMBLE, 0},
        {130, PDC_PERM_NOFORMS, 0},
        {130, PDC_PERM_NOACCESSIBLE, 0},
        {130, PDC_PERM_NOHIRESPRINT, 0},
        {140, PDC_PERM_NOASSEMBLE | PDC_PERM_NOHIRESPRINT | PDC_PERM_NOFORMS, 1},
        {140, PDC_PERM_PLAINMETADATA, 0},
        {150, PDC_PERM_PLAINMETADATA, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pdc_check_permissions(c.compat, c.bits), c.ok) << c.compat << " " << c.bits;
}

TEST_F(Crypt, RefusedSettings)
{
    // 1302 means that a user password or a restriction came without a master password, and an
    // empty master password counts as none. 1300 means equal passwords. The last row also has
    // equal passwords, but attachment-only encryption expects that; it fails with 1308 because of
    // compatibility 150.
    const struct {
        const char *user;
        const char *master;
        int perms;
        int compat;
        pdc_bool attach;
        int err;
    } cases[] = {
        {"user", nullptr, 0, 170, 0, 1302},
        {"user", "", 0, 170, 0, 1302},
        {nullptr, nullptr, PDC_PERM_NOPRINT, 170, 0, 1302},
        {"same", "same", 0, 170, 0, 1300},
        {"att", "att", 0, 150, 1, 1308},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.err));
        pdc_bs *id = id_string(FIXED_ID);
        EXPECT_EQ(raised([&] { encrypt(id, c.user, c.master, c.perms, c.compat, 0, c.attach); }),
                  c.err);
    }
    pdc_bs *id = id_string(FIXED_ID);
    // No passwords and no restrictions is a request for no encryption: the result is null and no
    // error is raised.
    EXPECT_EQ(encrypt(id, nullptr, nullptr, 0, 170), nullptr);
    EXPECT_EQ(encrypt(id, "", "", 0, 170), nullptr);
}

TEST_F(Crypt, RevisionsAndEncryptDictionary)
{
    // head is the expected start of the dictionary. Where it is shorter, the omitted part matches
    // a row above: 170 continues like 160, and 178 and 200 like 173.
    const struct {
        int compat;
        int R, V, keylen;
        pdc_bool aes;
        const char *head;
    } cases[] = {
        {130, 2, 1, 5, 0, "<</Filter/Standard\n/V 1/R 2\n/O<"},
        {140, 3, 2, 16, 0, "<</Filter/Standard\n/V 2/R 3\n/Length 128\n/O<"},
        {150, 4, 4, 16, 0,
         "<</Filter/Standard\n/V 4/R 4\n/Length 128\n/CF<</StdCF<<\n"
         "/Length 16/CFM/V2/AuthEvent/DocOpen>>>>\n/StmF/StdCF/StrF/StdCF\n/O<"},
        {160, 4, 4, 16, 1,
         "<</Filter/Standard\n/V 4/R 4\n/Length 128\n/CF<</StdCF<<\n"
         "/Length 16/CFM/AESV2/AuthEvent/DocOpen>>>>\n/StmF/StdCF/StrF/StdCF\n/O<"},
        {170, 4, 4, 16, 1, "<</Filter/Standard\n/V 4/R 4\n"},
        {173, 5, 5, 32, 1,
         "<</Filter/Standard\n/V 5/R 5\n/Length 256\n/CF<</StdCF<<\n"
         "/Length 32/CFM/AESV3/AuthEvent/DocOpen>>>>\n/StmF/StdCF/StrF/StdCF\n/O<"},
        {178, 6, 5, 32, 1, "<</Filter/Standard\n/V 5/R 6\n/Length 256\n/CF<</StdCF<<\n"},
        {200, 6, 5, 32, 1, "<</Filter/Standard\n/V 5/R 6\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.compat);
        pdc_bs *id = id_string(FIXED_ID);
        pdc_crypt *cr = encrypt(id, nullptr, "master", PDC_PERM_NOPRINT | PDC_PERM_NOCOPY, c.compat);
        ASSERT_NE(cr, nullptr);
        EXPECT_EQ(cr->R, c.R);
        EXPECT_EQ(pdc_crypt_version(cr), c.V);
        EXPECT_EQ(cr->keylen, c.keylen);
        EXPECT_EQ(pdc_is_aes(cr), c.aes);
        // The same permission value is expected from each revision.
        EXPECT_EQ(cr->P, -24);
        std::string d = dict(cr);
        EXPECT_EQ(d.substr(0, std::strlen(c.head)), c.head);
        // The stored length of U depends on the revision, so it is asked for here instead of being
        // fixed.
        int n = pdc_encpw_len(c.R);
        std::string uhex;
        // Built by hand, high half of the byte first, because the dictionary uses upper-case hex
        // digits while to_hex() gives lower-case ones.
        for (int i = 0; i < n; i++)
            uhex += "0123456789ABCDEF"[cr->U[i] >> 4], uhex += "0123456789ABCDEF"[cr->U[i] & 15];
        EXPECT_NE(d.find("/U<" + uhex + ">\n"), std::string::npos);
        // The encrypted copy of the permissions belongs to revisions 5 and 6; the older ones must
        // not write it.
        EXPECT_EQ(d.find("/Perms<") != std::string::npos, c.R >= 5);
        // The last 11 characters: the end of a hex string, then P, then the closing brackets with
        // no newline after them.
        EXPECT_EQ(d.substr(d.size() - 11), ">\n/P -24\n>>");
    }

    /* attachment-only and plain metadata */
    pdc_bs *id = id_string(FIXED_ID);
    // Attachment-only encryption takes the same text as user and master password. P is -1028,
    // which is -4 with the bit 1024 cleared. Strings and streams use the Identity filter, so only
    // embedded files are ciphered, and plain metadata follows although it was not requested.
    pdc_crypt *att = encrypt(id, "att", "att", 0, 170, 0, 1);
    ASSERT_NE(att, nullptr);
    EXPECT_EQ(att->R, 4);
    EXPECT_EQ(att->P, -1028);
    EXPECT_TRUE(att->plainmetadata);
    std::string d = dict(att);
    EXPECT_NE(d.find("/Length 16/CFM/AESV2/AuthEvent/EFOpen>>>>\n"
                     "/StmF/Identity/StrF/Identity/EFF/StdCF/EncryptMetadata false\n"),
              std::string::npos)
        << d;
    pdc_crypt *att5 = encrypt(id, "att", "att", 0, 200, 0, 1);
    EXPECT_NE(dict(att5).find("/Length 32/CFM/AESV3/AuthEvent/EFOpen>>>>\n"), std::string::npos);

    // Here plain metadata is requested through the permission flags instead of the separate
    // argument. It must reach the record and the dictionary while P stays at -4.
    pdc_crypt *plain = encrypt(id, nullptr, "m", PDC_PERM_PLAINMETADATA, 160);
    EXPECT_TRUE(plain->plainmetadata);
    EXPECT_EQ(plain->P, -4);
    EXPECT_NE(dict(plain).find("/StmF/StdCF/StrF/StdCF/EncryptMetadata false\n"), std::string::npos);
}

/* Every revision: the master password opens with master access, the user
 * password without, others not at all; both give the file key. */
TEST_F(Crypt, AuthenticationRoundTrip)
{
    // One value for each revision from 2 to 6, with revision 4 taken twice: 150 uses RC4 and 170
    // uses AES.
    for (int compat : {130, 140, 150, 170, 173, 200}) {
        for (pdc_bool plainmeta : {0, 1}) {
            SCOPED_TRACE(std::to_string(compat) + (plainmeta ? " plain metadata" : ""));
            pdc_bs *id = id_string(FIXED_ID);
            // plainmeta goes in as its own argument, so it is also tried at 130 and 140, where
            // pdc_check_permissions() refuses the flag.
            pdc_crypt *c = encrypt(id, "user-pw", "master-pw", PDC_PERM_NOPRINT, compat, plainmeta);
            ASSERT_NE(c, nullptr);

            pdc_crypt *m = decrypt(c, id, "master-pw");
            ASSERT_NE(m, nullptr);
            EXPECT_TRUE(pdc_master_access(m));
            EXPECT_EQ(to_hex(m->key, (size_t) m->keylen), to_hex(c->key, (size_t) c->keylen));

            pdc_crypt *u = decrypt(c, id, "user-pw");
            ASSERT_NE(u, nullptr);
            EXPECT_FALSE(pdc_master_access(u));
            EXPECT_EQ(to_hex(u->key, (size_t) u->keylen), to_hex(c->key, (size_t) c->keylen));

            EXPECT_EQ(decrypt(c, id, "wrong"), nullptr);
            EXPECT_EQ(decrypt(c, id, ""), nullptr);
            EXPECT_EQ(decrypt(c, id, nullptr), nullptr);
            // A trailing space makes another password; nothing is trimmed.
            EXPECT_EQ(decrypt(c, id, "user-pw "), nullptr);
            // Points into the buffer of id, so id must stay alive and unchanged while idb is in
            // use.
            const pdc_byte *idb = reinterpret_cast<const pdc_byte *>(pdc_bs_get_cptr(id));
            // Neither password of c is empty, so both probes for an empty one must fail.
            EXPECT_FALSE(pdc_empty_user(c->R, c->keylen, c->U, c->UE, c->O, c->P, idb, 16,
                                        c->plainmetadata));
            EXPECT_FALSE(pdc_empty_owner(c->R, c->keylen, c->U, c->O, c->OE, c->P, idb, 16,
                                         c->plainmetadata));

            /* only a master password: the empty user password opens */
            pdc_crypt *o = encrypt(id, nullptr, "master-pw", 0, compat, plainmeta);
            EXPECT_EQ(o->P, -4);
            EXPECT_TRUE(pdc_empty_user(o->R, o->keylen, o->U, o->UE, o->O, o->P, idb, 16,
                                       o->plainmetadata));
            // A null password stands for the empty one. It opens the record as user, hence no
            // master access.
            pdc_crypt *e = decrypt(o, id, nullptr);
            ASSERT_NE(e, nullptr);
            EXPECT_FALSE(pdc_master_access(e));
        }
    }
}

TEST_F(Crypt, ReproducibleOutputStillGivesFreshKeys)
{
    // With this flag set, revisions up to 4 replace the caller's ID with a fresh one, since a
    // repeated ID and the same passwords would repeat the file key.
    pdc->ptfrun = pdc_true;
    pdc_bs *id1 = id_string(FIXED_ID);
    pdc_bs *id2 = id_string(FIXED_ID);
    for (int compat : {130, 140, 170}) {
        SCOPED_TRACE(compat);
        // The previous round replaced both IDs, so they are put back to the same bytes. Any
        // difference found below then comes from encrypt().
        pdc_bs_shorten(id1, 0);
        pdc_bs_write(id1, FIXED_ID.data(), FIXED_ID.size());
        pdc_bs_shorten(id2, 0);
        pdc_bs_write(id2, FIXED_ID.data(), FIXED_ID.size());
        pdc_crypt *a = encrypt(id1, "u", "m", 0, compat);
        pdc_crypt *b = encrypt(id2, "u", "m", 0, compat);
        EXPECT_EQ(pdc_bs_length(id1), 16u);
        EXPECT_NE(id_hex(id1), to_hex(FIXED_ID));
        EXPECT_NE(id_hex(id1), id_hex(id2));
        EXPECT_NE(to_hex(a->key, 16), to_hex(b->key, 16));
        /* O depends on the passwords only, U and the key on the new ID */
        EXPECT_EQ(to_hex(a->O, 32), to_hex(b->O, 32));
        ASSERT_NE(decrypt(a, id1, "u"), nullptr);
        // The ID is part of the key derivation: the right password with the ID of the other record
        // opens nothing.
        EXPECT_EQ(decrypt(a, id2, "u"), nullptr);
    }
    /* revision 5 keys are random anyway: the ID stays reproducible */
    pdc_bs *id3 = id_string(FIXED_ID);
    pdc_crypt *r5 = encrypt(id3, "u", "m", 0, 200);
    EXPECT_EQ(id_hex(id3), to_hex(FIXED_ID));
    pdc_crypt *r5b = encrypt(id3, "u", "m", 0, 200);
    EXPECT_NE(to_hex(r5->key, 32), to_hex(r5b->key, 32));

    /* without the flag the given ID is kept and the derivation repeats */
    pdc->ptfrun = pdc_false;
    pdc_bs *id4 = id_string(FIXED_ID);
    pdc_crypt *c = encrypt(id4, "u", "m", 0, 140);
    pdc_crypt *d = encrypt(id4, "u", "m", 0, 140);
    EXPECT_EQ(id_hex(id4), to_hex(FIXED_ID));
    EXPECT_EQ(to_hex(c->key, 16), to_hex(d->key, 16));
    EXPECT_EQ(to_hex(c->U, 32), to_hex(d->U, 32));

    /* an empty ID is never used as key material */
    pdc_bs *empty = id_string({});
    // Even with the flag off, an empty ID is filled with 16 bytes. The check is on the string, so
    // the record itself is not needed.
    encrypt(empty, "u", "m", 0, 140);
    EXPECT_EQ(pdc_bs_length(empty), 16u);
}

TEST_F(Crypt, StringAndStreamCiphers)
{
    pdc_bs *id = id_string(FIXED_ID);
    // One context serves all rounds, so each begin call must set it up again whatever cipher, key
    // or length came before.
    pdc_cryptctx *ctx = pdc_cryptctx_new(pdc);
    for (int compat : {130, 140, 150, 170, 200}) {
        SCOPED_TRACE(compat);
        pdc_crypt *c = encrypt(id, "u", "m", 0, compat);
        // The lengths surround the AES block size of 16, and 4099 is 256 whole blocks and 3 bytes.
        for (size_t len : {(size_t) 0, (size_t) 1, (size_t) 15, (size_t) 16, (size_t) 17,
                           (size_t) 100, (size_t) 4099}) {
            SCOPED_TRACE(len);
            bytes plain = random_bytes(len, (unsigned) len + 7);

            /* in pieces of changing sizes */
            bytes out(pdc_encrypted_length(c, len) + 16);
            // The begin call already writes the AES vector and returns its size, so n starts
            // there. The arguments 12 and 0 are the object and generation numbers that go into the
            // object key.
            size_t n = (size_t) pdc_begin_encrypt(ctx, c, 12, 0, out.data());
            size_t pos = 0, piece = 1;
            while (pos < len) {
                size_t k = std::min(piece, len - pos);
                n += pdc_encrypt(ctx, k, plain.data() + pos, out.data() + n);
                pos += k;
                // The pieces grow as 1, 4, 13, 40, 121 and so on. They do not line up with blocks,
                // so the context has to carry partial blocks from one call to the next. For length
                // 17 the calls get 1, 4 and 12 bytes.
                piece = piece * 3 + 1;
            }
            // Without this call the padded last AES block would be missing from the output.
            n += (size_t) pdc_end_encrypt(ctx, out.data() + n);
            EXPECT_EQ(n, pdc_encrypted_length(c, len));
            if (c->aes) {
                // 16 bytes of vector, then the data padded by 1 to 16 bytes. A full block gains
                // another one: length 15 gives 32, length 16 gives 48.
                EXPECT_EQ(n, 16 + (len / 16 + 1) * 16);
            }
            out.resize(n);
            // Sized for the encrypted length, which is more than the text needs with AES; the
            // return value tells how much is text.
            bytes back(n);
            EXPECT_EQ(pdc_decrypt_data(ctx, c, 12, 0, out.data(), n, back.data()), len);
            back.resize(len);
            EXPECT_EQ(back, plain);

            /* another object gives other bytes (AES: another vector anyway) */
            bytes other(pdc_encrypted_length(c, len));
            pdc_encrypt_data(ctx, c, 13, 0, plain.data(), len, other.data());
            // RC4 turns no bytes into no bytes, so for length 0 the two results could not differ.
            if (len > 0) {
                EXPECT_NE(other, out);
            }

            /* one call, in place */
            bytes buf(pdc_encrypted_length(c, len));
            std::copy(plain.begin(), plain.end(), buf.begin());
            EXPECT_EQ(pdc_encrypt_data(ctx, c, 12, 0, buf.data(), len, buf.data()), buf.size());
            EXPECT_EQ(pdc_decrypt_data(ctx, c, 12, 0, buf.data(), buf.size(), buf.data()), len);
            buf.resize(len);
            EXPECT_EQ(buf, plain);
        }
    }
    pdc_cryptctx_delete(ctx);
}

TEST_F(Crypt, AesObjectsAgreeWithOpenssl)
{
    if (!have_tool("openssl"))
        GTEST_SKIP() << "openssl not installed";
    TempDir dir;
    pdc_bs *id = id_string(FIXED_ID);
    pdc_cryptctx *ctx = pdc_cryptctx_new(pdc);
    // 170 checks AES with a 128-bit key, 200 with a 256-bit key.
    for (int compat : {170, 200}) {
        SCOPED_TRACE(compat);
        pdc_crypt *c = encrypt(id, "u", "m", 0, compat);
        bytes plain = random_bytes(1000, 5);
        bytes out(pdc_encrypted_length(c, plain.size()));
        pdc_encrypt_data(ctx, c, 42, 0, plain.data(), plain.size(), out.data());
        pdc_byte key[32];
        // Returns the key length in bytes; the buffer has room for the longer of the two keys.
        int klen = pdc_object_key(c, 42, 0, key);
        EXPECT_EQ(klen, compat == 200 ? 32 : 16);

        // The first 16 bytes are the vector, which openssl takes on its command line, so the file
        // holds just the cipher blocks. For 1000 bytes that is 63 blocks or 1008 bytes, and
        // openssl removes the 8 bytes of padding itself.
        ASSERT_TRUE(write_file(dir.file("enc.bin"), bytes(out.begin() + 16, out.end())));
        std::string alg = klen == 32 ? "-aes-256-cbc" : "-aes-128-cbc";
        ASSERT_EQ(run("openssl enc -d " + alg + " -K " + to_hex(key, (size_t) klen) + " -iv " +
                      to_hex(out.data(), 16) + " -in '" + dir.file("enc.bin") + "' -out '" +
                      dir.file("dec.bin") + "'").status,
                  0);
        EXPECT_EQ(read_file(dir.file("dec.bin")), plain);
    }

    /* the empty AES string: vector and one block of sixteen 16s */
    pdc_crypt *c = encrypt(id, "u", "m", 0, 170);
    pdc_byte buf[32];
    EXPECT_EQ(pdc_encrypt_data(ctx, c, 3, 0, buf, 0, buf), 32u);
    pdc_byte key[32];
    pdc_object_key(c, 3, 0, key);
    pdc_AES_KEY ks;
    // The key length is given in bits here, while pdc_object_key() counts bytes.
    pdc_AES_set_decrypt_key(key, 128, &ks);
    pdc_byte block[16];
    // The plain block cipher leaves the padding in place, so its bytes can be looked at. The
    // vector is the first 16 bytes of buf.
    pdc_AES_cbc_encrypt(buf + 16, block, 16, &ks, buf, PDC_AES_DECRYPT);
    EXPECT_EQ(to_hex(block, 16), "10101010101010101010101010101010");
    pdc_cryptctx_delete(ctx);
}

TEST_F(Crypt, BadAesDataRefused)
{
    pdc_bs *id = id_string(FIXED_ID);
    pdc_crypt *c = encrypt(id, "u", "m", 0, 170);
    pdc_cryptctx *ctx = pdc_cryptctx_new(pdc);
    bytes data = random_bytes(48, 9);
    // 15 bytes are too short even for the vector. 40 bytes leave 24 after it, which is not a whole
    // number of blocks.
    EXPECT_EQ(raised([&] { pdc_decrypt_data(ctx, c, 1, 0, data.data(), 15, data.data()); }), 1324);
    EXPECT_EQ(raised([&] { pdc_decrypt_data(ctx, c, 1, 0, data.data(), 40, data.data()); }), 1324);

    /* a final block whose last byte is 0 or above 16 */
    for (pdc_byte last : {(pdc_byte) 0, (pdc_byte) 17}) {
        pdc_byte key[16];
        pdc_object_key(c, 1, 0, key);
        pdc_AES_KEY ks;
        // pdc_encrypt_data() pads correctly by itself, so a bad final block has to be made with
        // the object key and the bare cipher. Valid padding lengths are 1 to 16; 0 and 17 lie just
        // outside.
        pdc_AES_set_encrypt_key(key, 128, &ks);
        bytes plain(16, 1);
        plain[15] = last;
        bytes enc(32);
        std::copy(data.begin(), data.begin() + 16, enc.begin());
        // The cipher call gets its own copy of the vector, so the one at the front of enc stays as
        // it is whatever happens to iv.
        bytes iv(data.begin(), data.begin() + 16);
        pdc_AES_cbc_encrypt(plain.data(), enc.data() + 16, 16, &ks, iv.data(), PDC_AES_ENCRYPT);
        EXPECT_EQ(raised([&] { pdc_decrypt_data(ctx, c, 1, 0, enc.data(), 32, enc.data()); }), 1324);
    }
    /* a vector with nothing after it reads as the empty string */
    EXPECT_EQ(pdc_decrypt_data(ctx, c, 1, 0, data.data(), 16, data.data()), 0u);

    /* in pieces the padding must come with the last one */
    bytes plain = random_bytes(40, 3);
    // 40 bytes become 64: the vector and three blocks, the last with 8 bytes of text and 8 of
    // padding.
    bytes enc(pdc_encrypted_length(c, plain.size()));
    pdc_encrypt_data(ctx, c, 2, 0, plain.data(), plain.size(), enc.data());
    bytes out(enc.size());
    // Returns how many leading bytes are the vector, so that the caller passes on just the blocks
    // after it.
    size_t skip = (size_t) pdc_begin_decrypt(ctx, c, 2, 0, enc.data(), enc.size());
    // The final argument 0 says that more data follows, so both blocks come out whole. The next
    // call passes 1 and has its padding removed, which gives 32 + 8 = 40 bytes.
    EXPECT_EQ(pdc_decrypt(ctx, 32, enc.data() + skip, out.data(), 0), 32u);
    EXPECT_EQ(pdc_decrypt(ctx, 16, enc.data() + skip + 32, out.data() + 32, 1), 8u);
    out.resize(40);
    EXPECT_EQ(out, plain);
    pdc_begin_decrypt(ctx, c, 2, 0, enc.data(), enc.size());
    // All three blocks are given as if more followed, so the padding comes out as data. The
    // closing call then has no block to take padding from and must fail.
    pdc_decrypt(ctx, 48, enc.data() + 16, enc.data() + 16, 0);
    EXPECT_EQ(raised([&] { pdc_decrypt(ctx, 0, enc.data(), enc.data(), 1); }), 1324);
    pdc_cryptctx_delete(ctx);
}

TEST_F(Crypt, RandomBytesDiffer)
{
    // Zeroed first so that a generator which wrote nothing would be noticed. Two equal draws of 32
    // bytes are too unlikely to upset the test.
    pdc_byte a[32] = {0}, b[32] = {0};
    pdc_gen_rand(pdc, a, sizeof a);
    pdc_gen_rand(pdc, b, sizeof b);
    EXPECT_NE(to_hex(a, 32), to_hex(b, 32));
    EXPECT_NE(to_hex(a, 32), std::string(64, '0'));
}

TEST_F(Crypt, PasswordsToPdfDocEncoding)
{
    // enc names the encoding of the input as noted beside each row, and results are compared as
    // hex because they are not plain ASCII. A UTF-8 mark at the start overrides enc: the ninth row
    // says winansi but is read as UTF-8, and the mark itself is dropped.
    const struct {
        const char *pw;
        int enc;
        const char *expect_hex;
    } cases[] = {
        {"abc", -9, "616263"},
        {"\x80\xe4", 0, "a0e4"},                 /* winansi euro, a-umlaut */
        {"\x8a\x80", 2, "e4c4"},                 /* macroman a-umlaut, A-umlaut */
        {"\xdb", 2, "a4"},                       /* macroman currency sign */
        {"\xc1\x81\x4a", 5, "4161a2"},           /* ebcdic_winansi A, a, cent */
        {"\xc1\x81", 3, "4161"},                 /* ebcdic A, a */
        {"\xc1\x81", 4, "4161"},                 /* ebcdic_37 */
        {"\x18\x41", 6, "1841"},                 /* pdfdoc taken unchanged */
        {"\xef\xbb\xbf\xc3\x84\xe2\x82\xac", 0, "c4a0"},   /* UTF-8 with mark */
        {"\xc3\x84", -3, "c4"},                  /* unicode */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expect_hex);
        std::string r = convert_pdfdoc(c.pw, c.enc, 1);
        EXPECT_EQ(to_hex(reinterpret_cast<const unsigned char *>(r.data()), r.size()), c.expect_hex);
    }

    EXPECT_EQ(raised([&] { convert_pdfdoc("a\x01", 0, 1); }), 1310);
    EXPECT_EQ(errmsg(), "Invalid password (contains character with code x01 outside winansi encoding)");
    EXPECT_EQ(raised([&] { convert_pdfdoc("\x30", 3, 1); }), 1310);
    EXPECT_EQ(raised([&] { convert_pdfdoc("\x17", 6, 1); }), 1310);
    EXPECT_EQ(raised([&] { convert_pdfdoc("\x81", 0, 1); }), 1310);   /* no winansi code */
    EXPECT_EQ(raised([&] { convert_pdfdoc("a", 7, 1); }), 1920);
    EXPECT_EQ(raised([&] { convert_pdfdoc("\xf0", 2, 1); }), 1310);   /* undefined in macroman */
    EXPECT_EQ(errmsg(), "Invalid password (contains character with code xF0 outside macroman encoding)");
    // A well-formed character that has no place in PDFDocEncoding.
    EXPECT_EQ(raised([&] { convert_pdfdoc("\xe4\xb8\x80", -3, 1); }), 1554);
    EXPECT_NE(errmsg().find("Password: "), std::string::npos) << errmsg();
    // The first byte of a two-byte UTF-8 sequence with the second missing, so this fails while
    // decoding, before any mapping.
    EXPECT_EQ(raised([&] { convert_pdfdoc("\xc3", -3, 1); }), 1507);
    EXPECT_EQ(errmsg().rfind("Password: ", 0), 0u) << errmsg();
    /* the prefix goes with the conversion */
    EXPECT_EQ(raised([&] { convert_pdfdoc("a\x02", 0, 1); }), 1310);
    // The whole message is compared, so a prefix left over from the failures above would show.
    EXPECT_EQ(errmsg(), "Invalid password (contains character with code x02 outside winansi encoding)");

    /* without reporting, bad characters become spaces */
    EXPECT_EQ(convert_pdfdoc("a\x01" "b", 0, 0), "a b");
    // The three bytes of the one character become a single space.
    EXPECT_EQ(convert_pdfdoc("\xe4\xb8\x80x", -3, 0), " x");
}

TEST_F(Crypt, PasswordsThroughSaslprep)
{
    // These passwords go through SASLprep, which maps, normalises and then checks the text.
    // Results are UTF-8 whatever the input encoding.
    const struct {
        const char *pw;
        int enc;
        const char *expect;
    } cases[] = {
        {"I\xc2\xad" "X", -3, "IX"},            /* soft hyphen maps to nothing */
        {"\xe2\x85\xa8", -3, "IX"},             /* roman numeral nine, NFKC */
        {"a\xc2\xa0" "b", -3, "a b"},           /* no-break space becomes space */
        {"\xe4", 0, "\xc3\xa4"},                /* winansi a-umlaut as UTF-8 */
        {"\x80", 0, "\xe2\x82\xac"},
        {"", -3, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expect);
        EXPECT_EQ(convert_uc(c.pw, c.enc, 1), c.expect);
    }
    // A control character is prohibited, as is the tag character below; an unassigned code point
    // has its own error, 1316.
    EXPECT_EQ(raised([&] { convert_uc("a\x07", -3, 1); }), 1314);
    EXPECT_EQ(raised([&] { convert_uc("\xd8\xa7" "a", -3, 1); }), 1318);   /* alef and a */
    EXPECT_EQ(convert_uc("\xd8\xa7" "a", -3, 0), "\xd8\xa7" "a");
    EXPECT_EQ(raised([&] { convert_uc("\xf3\xa0\x80\x81", -3, 1); }), 1314);   /* language tag */
    EXPECT_EQ(raised([&] { convert_uc("\xe0\xa1\x80", -3, 1); }), 1316);       /* unassigned */
    // A longer result is cut to 127 bytes without an error.
    EXPECT_EQ(convert_uc(std::string(200, 'p').c_str(), -3, 1), std::string(127, 'p'));

    /* a revision 5 password longer than 127 bytes works by its first 127 */
    pdc_bs *id = id_string(FIXED_ID);
    std::string longpw(200, 'q');
    pdc_crypt *c = encrypt(id, longpw.c_str(), "m", 0, 200);
    EXPECT_NE(decrypt(c, id, std::string(127, 'q').c_str()), nullptr);
    // One byte fewer must fail, which shows that the cut is at 127 and not earlier.
    EXPECT_EQ(decrypt(c, id, std::string(126, 'q').c_str()), nullptr);
}

/* A password given in another encoding than the document's is found by
 * the conversions tried on input. */
TEST_F(Crypt, InputTriesOtherEncodings)
{
    pdc_bs *id = id_string(FIXED_ID);
    /* made from the UTF-8 text "pässword", opened with its winansi bytes */
    pdc_crypt *c4 = encrypt(id, "\xef\xbb\xbfp\xc3\xa4ssword", "m", 0, 170);
    EXPECT_NE(decrypt(c4, id, "p\xe4ssword"), nullptr);
    /* ... and made from winansi, opened with macroman bytes */
    pdc_crypt *c5 = encrypt(id, "p\xe4ssword", "m", 0, 200);
    // As winansi the byte 8a is a different letter, so the first reading fails and the macroman
    // one has to match.
    EXPECT_NE(decrypt(c5, id, "p\x8assword"), nullptr);
    EXPECT_NE(decrypt(c5, id, "p\xc3\xa4ssword"), nullptr);
    // Trying other encodings must not loosen the comparison: another last letter still opens
    // nothing.
    EXPECT_EQ(decrypt(c5, id, "passwort"), nullptr);
}

/* Revision 5 and 6: damaged Perms give warning 1312 and the document still
 * opens; nothing secret reaches the log. */
TEST_F(Crypt, DamagedPermsWarnAndOpen)
{
    TempDir dir;
    std::string log = dir.file("crypt.log");
    // Counts the warnings written so far. The file keeps growing, so callers compare with an
    // earlier count; p++ moves past the match just found.
    auto warnings = [&] {
        std::string text = read_text(log);
        size_t count = 0;
        const std::string w = "[Warning message 1312: \"Encrypted permission settings are invalid\"]";
        for (size_t p = 0; (p = text.find(w, p)) != std::string::npos; p++)
            count++;
        return count;
    };
    // flush gets each line into the file at once, because the log is read while the core still has
    // it open.
    pdc_set_logg_options(pdc, ("filename={" + log + "} flush classes={warning 1}").c_str());
    pdc_bs *id = id_string(FIXED_ID);
    for (int compat : {173, 200}) {
        SCOPED_TRACE(compat);
        pdc_crypt *c = encrypt(id, "secret-user", "secret-master", PDC_PERM_NOPRINT, compat);
        // Perms, P and the metadata flag are parameters so that each can be altered alone. No ID
        // is passed, since revisions 5 and 6 do not use it for the key.
        auto open = [&](const pdc_byte *perms, pdc_sint32 P, pdc_bool plainmeta) {
            return keep(pdc_init_decrypt(pdc, "secret-user", c->R, 32, c->U, c->UE, c->O, c->OE,
                                         perms, 16, P, nullptr, 0, plainmeta, 0, 1));
        };
        // The baseline: intact settings open without adding a warning.
        size_t before = warnings();
        EXPECT_NE(open(c->Perms, c->P, 0), nullptr);
        EXPECT_EQ(warnings(), before);

        pdc_byte bad[16];
        std::memcpy(bad, c->Perms, 16);
        // One changed bit in the encrypted block garbles the whole block once it is decrypted.
        bad[3] ^= 1;
        EXPECT_NE(open(bad, c->P, 0), nullptr);
        // The record was made without printing, so its P is -8 and no longer agrees with -4.
        EXPECT_NE(open(c->Perms, -4, 0), nullptr);        /* P changed in the dictionary */
        EXPECT_NE(open(c->Perms, c->P, 1), nullptr);      /* /EncryptMetadata changed */
        // Missing Perms are treated like damaged ones: a warning, and the document still opens.
        EXPECT_NE(open(nullptr, c->P, 0), nullptr);
        EXPECT_EQ(warnings(), before + 4);
    }
    pdc_set_logg_options(pdc, "disable");
    // Both passwords contain "secret", so one search covers them.
    EXPECT_EQ(read_text(log).find("secret"), std::string::npos);
}

TEST_F(Crypt, UnusableEntriesOpenNothing)
{
    pdc_byte U[48] = {0}, O[48] = {0}, E[32] = {0};
    // u, o and e say which entries are present; e stands for UE and OE together. The rows cover
    // revisions outside 2 to 6, key lengths outside 5 to 16 bytes, a missing U or O, and revisions
    // 5 and 6 without the encrypted keys. The last row is complete and in range, so there the
    // password simply does not match.
    const struct {
        int R;
        int keylen;
        bool u, o, e;
    } cases[] = {
        {1, 16, true, true, true},  {7, 32, true, true, true},  {3, 4, true, true, true},
        {4, 17, true, true, true},  {3, 16, false, true, true}, {3, 16, true, false, true},
        {5, 32, true, true, false}, {6, 32, true, true, false}, {4, 16, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.R) + "/" + std::to_string(c.keylen));
        // Unusable entries are reported as null, like a wrong password, and not as an error.
        EXPECT_EQ(keep(pdc_init_decrypt(pdc, "pw", c.R, c.keylen, c.u ? U : nullptr,
                                        c.e ? E : nullptr, c.o ? O : nullptr, c.e ? E : nullptr,
                                        nullptr, 0, -4, nullptr, 0, 0, 0, 0)),
                  nullptr);
        // The probe for an empty user password needs the same guards, as it receives the same
        // entries directly.
        EXPECT_FALSE(pdc_empty_user(c.R, c.keylen, c.u ? U : nullptr, c.e ? E : nullptr,
                                    c.o ? O : nullptr, -4, nullptr, 0, 0));
    }
}
