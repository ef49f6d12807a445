/* The security handler against qpdf: files encrypted by qpdf open with our
 * input side (same file key, both passwords, wrong ones refused), and files
 * encrypted by our output side open in qpdf. */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "crypt_testkit.h"
#include "fmt_testkit.h"
#include "pc_crypt.h"
#include "pc_string.h"

using namespace crypttest;

namespace {

/* The bytes of a "b:hex" JSON value of key (the first one after from). */
std::optional<bytes> json_bytes(const std::string &json, const std::string &key, size_t from = 0)
{
    // The quotes around key make the match exact, so "/O" doesn't stop at "/OE", and the single
    // space after the colon has to be there too.
    size_t p = json.find("\"" + key + "\": ", from);
    if (p == std::string::npos)
        return std::nullopt;
    // The 4 covers the two quotes, the colon and the space: for "/O" the search text is 6
    // characters long, 2 + 4.
    p += key.size() + 4;
    // Skipping an opening bracket lets an array be asked for as well: for "/ID" the first of its
    // strings is returned.
    while (p < json.size() && (json[p] == '[' || json[p] == ' ' || json[p] == '\n'))
        p++;
    // A string that is not in the "b:" form, such as one shown as text, gives nullopt, which
    // callers treat as a reason to retry or pass on.
    if (json.compare(p, 3, "\"b:") != 0)
        return std::nullopt;
    size_t e = json.find('"', p + 3);
    return from_hex(json.substr(p + 3, e - p - 3));
}

// The number after the first "key": in the text. std::stol stops at the first character that is no
// digit, such as a comma, and throws if the value does not start as a number.
std::optional<long> json_int(const std::string &json, const std::string &key)
{
    size_t p = json.find("\"" + key + "\": ");
    if (p == std::string::npos)
        return std::nullopt;
    return std::stol(json.substr(p + key.size() + 4));
}

bool json_has(const std::string &json, const std::string &text)
{
    return json.find(text) != std::string::npos;
}

// Fixture that owns a temporary directory and the crypt records of a test. A record passed through
// keep() is freed in TearDown(), even when an ASSERT leaves the test early.
class CryptQpdf : public fmttest::CoreTest {
public:
    TempDir dir;
    std::vector<pdc_crypt *> records;

    void SetUp() override
    {
        // GTEST_SKIP returns from here, so neither the base set-up nor the test body runs without
        // the tool.
        if (!have_tool("qpdf"))
            GTEST_SKIP() << "qpdf not installed";
        fmttest::CoreTest::SetUp();
        ASSERT_FALSE(dir.path.empty());
        // An empty document, the input of the qpdf encryptions in the first two tests.
        ASSERT_EQ(run("qpdf --empty '" + dir.file("plain.pdf") + "'").status, 0);
    }

    void TearDown() override
    {
        // Deleting a record takes pdc, so this comes before the base class's tear-down.
        for (pdc_crypt *c : records)
            pdc_delete_crypt(pdc, c);
        fmttest::CoreTest::TearDown();
    }

    // Null passes through unrecorded, so a test can wrap a call that is expected to refuse a
    // password and still compare the result with nullptr.
    pdc_crypt *keep(pdc_crypt *c)
    {
        if (c != nullptr)
            records.push_back(c);
        return c;
    }

    // Standard output of a qpdf run. The exit status is dropped, so a failed run shows only as
    // text that doesn't match; each call overwrites the same qpdf.txt.
    std::string qpdf_out(const std::string &args)
    {
        std::string out = dir.file("qpdf.txt");
        run("qpdf " + args + " > '" + out + "'");
        return read_text(out);
    }
};

/* The /Encrypt entries and the ID of a qpdf file. */
struct EncryptEntries {
    // keylen counts bytes, while the file's /Length counts bits.
    int R = 0, keylen = 0;
    long P = 0;
    // OE, UE and Perms stay empty below revision 5, and open() then passes null pointers for them.
    bytes O, U, OE, UE, Perms, id;
    pdc_bool aes = 0, plainmeta = 0;
};

} // namespace

TEST_F(CryptQpdf, QpdfFilesOpenWithBothPasswords)
{
    // Each row gives the qpdf options and the revision and cipher they must lead to. "--force-V4"
    // without AES is the row where revision 4 goes with aes 0, so the cipher can't be told from R
    // alone.
    const struct {
        const char *args;   /* after "--encrypt USER OWNER" */
        int R;
        pdc_bool aes;
    } cases[] = {
        {"40", 2, 0},
        {"128", 3, 0},
        {"128 --print=none --modify=none --extract=n", 3, 0},
        {"128 --force-V4", 4, 0},
        {"128 --use-aes=y", 4, 1},
        {"128 --use-aes=y --cleartext-metadata", 4, 1},
        {"256 --force-R5", 5, 1},
        {"256 --force-R5 --cleartext-metadata --print=low", 5, 1},
        {"256", 6, 1},
        {"256 --cleartext-metadata", 6, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        std::string file = dir.file("enc.pdf");
        EncryptEntries e;
        // Every missing or text-form entry leads to continue, which encrypts the file anew, at
        // most 8 times; got stays false if none of the runs was readable.
        bool got = false;
        /* a string value may come out as text; another run gives other bytes */
        for (int attempt = 0; attempt < 8 && !got; attempt++) {
            ASSERT_EQ(run("qpdf --allow-weak-crypto --encrypt USER OWNER " + std::string(c.args) +
                          " -- '" + dir.file("plain.pdf") + "' '" + file + "'").status,
                      0);
            std::string json = qpdf_out("--password=OWNER --json --json-key=qpdf '" + file + "'");
            auto O = json_bytes(json, "/O"), U = json_bytes(json, "/U");
            auto id = json_bytes(json, "/ID");
            auto R = json_int(json, "/R"), P = json_int(json, "/P");
            if (!O || !U || !id || !R || !P)
                continue;
            e.O = *O;
            e.U = *U;
            e.id = *id;
            e.R = (int) *R;
            e.P = *P;
            // The search starts at the security handler's /Filter, so that a /Length earlier in
            // the output, for instance that of a crypt filter, is not taken. 128 bits give 16
            // bytes; without an entry the default of 40 bits gives 5.
            e.keylen = (int) json_int(json.substr(json.find("\"/Filter\": \"/Standard\"")),
                                      "/Length").value_or(40) / 8;
            // AESV2 and AESV3 are the crypt filter methods for AES with 128-bit and 256-bit keys;
            // an RC4 file names neither.
            e.aes = json_has(json, "/AESV2") || json_has(json, "/AESV3");
            // The entry defaults to true, so only an explicit false means that the metadata is
            // left unencrypted.
            e.plainmeta = json_has(json, "\"/EncryptMetadata\": false");
            if (e.R >= 5) {
                auto OE = json_bytes(json, "/OE"), UE = json_bytes(json, "/UE");
                auto Perms = json_bytes(json, "/Perms");
                if (!OE || !UE || !Perms)
                    continue;
                e.OE = *OE;
                e.UE = *UE;
                e.Perms = *Perms;
            }
            got = true;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(e.R, c.R);
        EXPECT_EQ(e.aes, c.aes);
        // pdc_init_decrypt gets O and U as bare pointers, so their sizes have to be right before
        // open() is called.
        ASSERT_EQ(e.O.size(), (size_t) pdc_encpw_len(e.R));
        ASSERT_EQ(e.U.size(), (size_t) pdc_encpw_len(e.R));

        std::string shown = qpdf_out("--password=USER --show-encryption --show-encryption-key '" +
                                     file + "'");
        size_t k = shown.find("Encryption key = ");
        ASSERT_NE(k, std::string::npos) << shown;
        // "Encryption key = " has 17 characters. With k = 100 and the line's end at 149, 149 - 100
        // - 17 = 32 hex digits remain, a key of 16 bytes.
        std::string qkey = shown.substr(k + 17, shown.find('\n', k) - k - 17);

        // Tries one password on the entries read above; the result is a record owned by the
        // fixture, or null when the password is refused.
        auto open = [&](const char *pw) {
            return keep(pdc_init_decrypt(pdc, pw, e.R, e.keylen, e.U.data(),
                                         e.UE.empty() ? nullptr : e.UE.data(), e.O.data(),
                                         e.OE.empty() ? nullptr : e.OE.data(),
                                         e.Perms.empty() ? nullptr : e.Perms.data(),
                                         (int) e.Perms.size(), (pdc_sint32) e.P, e.id.data(),
                                         (int) e.id.size(), e.plainmeta, 0, e.aes));
        };
        pdc_crypt *owner = open("OWNER");
        ASSERT_NE(owner, nullptr);
        EXPECT_TRUE(pdc_master_access(owner));
        // Both passwords must lead to the same file key, the one qpdf printed after opening with
        // the user password.
        EXPECT_EQ(to_hex(owner->key, (size_t) owner->keylen), qkey);
        pdc_crypt *user = open("USER");
        ASSERT_NE(user, nullptr);
        EXPECT_FALSE(pdc_master_access(user));
        EXPECT_EQ(to_hex(user->key, (size_t) user->keylen), qkey);
        // Near misses: another letter case, no password at all, and the owner password with one
        // character too many.
        EXPECT_EQ(open("user"), nullptr);
        EXPECT_EQ(open(""), nullptr);
        EXPECT_EQ(open("OWNERX"), nullptr);
        EXPECT_FALSE(pdc_empty_user(e.R, e.keylen, e.U.data(), e.UE.empty() ? nullptr : e.UE.data(),
                                    e.O.data(), (pdc_sint32) e.P, e.id.data(), (int) e.id.size(),
                                    e.plainmeta));
    }
}

TEST_F(CryptQpdf, QpdfFileWithEmptyUserPassword)
{
    // The calls below pass a key length of 16 for all three, which is 128 / 8 for the first; the
    // 256-bit files are expected to open with it too.
    for (const char *bits : {"128", "256 --force-R5", "256"}) {
        SCOPED_TRACE(bits);
        std::string file = dir.file("enc.pdf");
        ASSERT_EQ(run("qpdf --allow-weak-crypto --encrypt '' OWNER " + std::string(bits) + " -- '" +
                      dir.file("plain.pdf") + "' '" + file + "'").status,
                  0);
        std::string json = qpdf_out("--json --json-key=qpdf '" + file + "'");
        auto O = json_bytes(json, "/O"), U = json_bytes(json, "/U"), id = json_bytes(json, "/ID");
        if (!O || !U || !id)
            continue;   /* a value shown as text: nothing to check this time */
        int R = (int) json_int(json, "/R").value_or(0);
        long P = json_int(json, "/P").value_or(0);
        auto UE = json_bytes(json, "/UE"), OE = json_bytes(json, "/OE");
        // These point into the optionals' own buffers, so UE and OE must outlive the calls below.
        const pdc_byte *ue = UE ? UE->data() : nullptr, *oe = OE ? OE->data() : nullptr;
        if (R >= 5 && (!UE || !OE))
            continue;
        EXPECT_TRUE(pdc_empty_user(R, 16, U->data(), ue, O->data(), (pdc_sint32) P, id->data(),
                                   (int) id->size(), 0));
        // The owner password is "OWNER", so only the user side may count as empty.
        EXPECT_FALSE(pdc_empty_owner(R, 16, U->data(), O->data(), oe, (pdc_sint32) P, id->data(),
                                     (int) id->size(), 0));
        // A null password stands for the empty one here and must open the file with user rights
        // only. R >= 4 serves as the AES flag: "128" gives revision 3 with RC4, the others 5 and 6
        // with AES.
        pdc_crypt *c = keep(pdc_init_decrypt(pdc, nullptr, R, 16, U->data(), ue, O->data(), oe,
                                             nullptr, 0, (pdc_sint32) P, id->data(),
                                             (int) id->size(), 0, 0, R >= 4));
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(pdc_master_access(c));
    }
}

namespace {

/* A small PDF whose page content, information title and (optionally)
 * embedded file are encrypted by our output side. */
std::string build_pdf(pdc_core *pdc, const pdc_crypt *c, pdc_bs *id, const std::string &content,
                      const std::string &title, const std::string &attachment)
{
    pdc_cryptctx *ctx = pdc_cryptctx_new(pdc);
    // Before 256-bit AES the object number is part of the key, so obj must be the number of the
    // object that will hold the result. The buffer is sized for the encrypted length, and n is
    // what was really written.
    auto enc = [&](long obj, const std::string &s) {
        bytes out(pdc_encrypted_length(c, s.size()));
        size_t n = pdc_encrypt_data(ctx, c, obj, 0, reinterpret_cast<const pdc_byte *>(s.data()),
                                    s.size(), out.data());
        return std::string(reinterpret_cast<const char *>(out.data()), n);
    };
    // Encrypted bytes can include parentheses and backslashes; hex strings need no escaping.
    auto hexstr = [](const std::string &s) {
        return "<" + to_hex(reinterpret_cast<const unsigned char *>(s.data()), s.size()) + ">";
    };

    // The index is the object number; 0 stays unused, as it is the free entry of the xref table.
    std::vector<std::string> objs(9);
    bool attach = c->attachmentonly;
    objs[1] = "<</Type/Catalog/Pages 2 0 R" +
              std::string(attachment.empty() ? ""
                                             : "/Names<</EmbeddedFiles<</Names[(a.txt)7 0 R]>>>>") +
              ">>";
    objs[2] = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
    objs[3] = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R>>";
    std::string data = attach ? content : enc(4, content);
    // /Length is the size after encryption, which with AES exceeds that of the content.
    objs[4] = "<</Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream";
    objs[5] = "<</Title" + hexstr(attach ? title : enc(5, title)) + ">>";
    pdc_bs *d = pdc_bs_new(pdc);
    pdc_get_encrypt_dict(c, d);
    objs[6] = std::string(pdc_bs_get_cptr(d), pdc_bs_length(d));
    pdc_bs_delete(d);
    objs[7] = "<</Type/Filespec/F(a.txt)/EF<</F 8 0 R>>>>";
    std::string file = enc(8, attachment);
    // In attachment-only mode this stream has to name its crypt filter itself, as the other
    // streams and the strings are plain.
    objs[8] = "<</Type/EmbeddedFile/Length " + std::to_string(file.size()) +
              (attach ? "/Filter/Crypt/DecodeParms<</Type/CryptFilterDecodeParms/Name/StdCF>>" : "") + ">>\nstream\n" + file +
              "\nendstream";
    pdc_cryptctx_delete(ctx);

    std::string pdf = "%PDF-1.7\n%\xe4\xe3\xcf\xd2\n";
    std::vector<size_t> offsets(9);
    // Without an attachment, objects 7 and 8 are left out and the catalog has no reference to
    // them.
    int last = attachment.empty() ? 6 : 8;
    for (int i = 1; i <= last; i++) {
        // Taken before the object is appended. The header is 15 bytes long, so object 1 gets the
        // entry "0000000015 00000 n".
        offsets[(size_t) i] = pdf.size();
        pdf += std::to_string(i) + " 0 obj\n" + objs[(size_t) i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(last + 1) + "\n0000000000 65535 f \n";
    for (int i = 1; i <= last; i++) {
        char line[32];
        // An xref entry must be exactly 20 bytes, hence the space before the newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[(size_t) i]);
        pdf += line;
    }
    // This must be the ID given to pdc_init_encrypt: up to revision 4 the file key depends on it,
    // and another one would make the passwords fail.
    std::string idhex = "<" + to_hex(reinterpret_cast<const unsigned char *>(pdc_bs_get_cptr(id)),
                                     pdc_bs_length(id)) + ">";
    pdf += "trailer\n<</Size " + std::to_string(last + 1) +
           "/Root 1 0 R/Info 5 0 R/Encrypt 6 0 R/ID[" + idhex + idhex + "]>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

TEST_F(CryptQpdf, OurFilesOpenInQpdf)
{
    const struct {
        int compat;
        pdc_bool plainmeta;
        pdc_bool ptfrun;
    } cases[] = {
        {130, 0, 0}, {140, 0, 0}, {140, 0, 1}, {150, 0, 0}, {150, 1, 0},
        {160, 0, 0}, {170, 1, 1}, {173, 0, 0}, {173, 1, 0}, {200, 0, 0}, {200, 1, 1},
    };
    const std::string content = "0 0 m 100 100 l S\n% a content stream long enough for pieces\n";
    const std::string title = "Secret (title)";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.compat) + (c.plainmeta ? " plain metadata" : "") +
                     (c.ptfrun ? " reproducible" : ""));
        pdc->ptfrun = c.ptfrun;
        pdc_bs *id = pdc_bs_new(pdc);
        bytes idb = random_bytes(16, (unsigned) c.compat);
        pdc_bs_write(id, idb.data(), idb.size());
        pdc_crypt *cr = keep(pdc_init_encrypt(pdc, id, c.compat >= 173 ? 32 : 16, "USER", "OWNER",
                                              PDC_PERM_NOPRINT | PDC_PERM_NOCOPY, c.compat,
                                              c.plainmeta, 0, -9));
        ASSERT_NE(cr, nullptr);
        std::string file = dir.file("ours.pdf");
        // The ID buffer is still read while the file is built, so it is deleted only after this.
        ASSERT_TRUE(write_file(file, [&] {
            std::string s = build_pdf(pdc, cr, id, content, title, "");
            return bytes(s.begin(), s.end());
        }()));
        pdc_bs_delete(id);

        std::string shown = qpdf_out("--password=USER --show-encryption '" + file + "'");
        EXPECT_NE(shown.find("R = " + std::to_string(cr->R)), std::string::npos) << shown;
        // With all permissions granted P is -4, the two lowest bits being clear. Refusing printing
        // (4) and copying (16) gives -4 - 4 - 16 = -24.
        EXPECT_NE(shown.find("P = -24"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Supplied password is user password"), std::string::npos) << shown;
        shown = qpdf_out("--password=OWNER --show-encryption '" + file + "'");
        EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << shown;

        EXPECT_EQ(qpdf_out("--password=USER --show-object=4 --filtered-stream-data '" + file + "'"),
                  content);
        // qpdf prints the decrypted title as a literal string, with its parentheses escaped.
        EXPECT_NE(qpdf_out("--password=OWNER --show-object=5 '" + file + "'")
                      .find("/Title (Secret \\(title\\))"),
                  std::string::npos);
        EXPECT_NE(run("qpdf --password=wrong --check '" + file + "' >/dev/null").status, 0);
        EXPECT_EQ(run("qpdf --password=USER --check '" + file + "' >/dev/null").status, 0);
    }
}

TEST_F(CryptQpdf, AttachmentOnlyFilesOpenInQpdf)
{
    const std::string content = "0 0 m 100 100 l S\n";
    const std::string payload = "attached file contents, encrypted alone\n";
    for (int compat : {160, 170, 173, 200}) {
        SCOPED_TRACE(compat);
        pdc_bs *id = pdc_bs_new(pdc);
        bytes idb = random_bytes(16, (unsigned) compat);
        pdc_bs_write(id, idb.data(), idb.size());
        // User and owner password are the same, and the argument 1 before the last asks for
        // attachment-only encryption, which build_pdf reads back from the record.
        pdc_crypt *cr = keep(pdc_init_encrypt(pdc, id, compat >= 173 ? 32 : 16, "att", "att", 0,
                                              compat, 0, 1, -9));
        ASSERT_NE(cr, nullptr);
        std::string file = dir.file("att.pdf");
        std::string s = build_pdf(pdc, cr, id, content, "Plain title", payload);
        ASSERT_TRUE(write_file(file, bytes(s.begin(), s.end())));
        pdc_bs_delete(id);

        EXPECT_EQ(qpdf_out("--password=att --show-object=8 --filtered-stream-data '" + file + "'"),
                  payload);
        // The page content was written plain, so qpdf must hand it out unchanged; decrypting it by
        // mistake would garble it.
        EXPECT_EQ(qpdf_out("--password=att --show-object=4 --filtered-stream-data '" + file + "'"),
                  content);
    }
}
