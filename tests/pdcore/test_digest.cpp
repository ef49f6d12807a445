/* MD5 and the SHA-2 digests against published test vectors and openssl. */
#include <gtest/gtest.h>

#include <string>

#include "crypt_testkit.h"
#include "pc_md5.h"
#include "pc_sha256.h"

using namespace crypttest;

namespace {

// Feeds data to one context in updates of at most piece bytes, so a caller can show that the
// digest doesn't depend on how the message is cut. Ten bytes with piece 7 go in as 7 and 3. piece
// must be at least 1, because the loop advances by it. Empty data makes no update, and the result
// is the digest of Init followed by Final.
std::string md5_hex(const bytes &data, size_t piece)
{
    pdc_MD5_CTX ctx;
    pdc_MD5_Init(&ctx);
    for (size_t i = 0; i < data.size(); i += piece)
        pdc_MD5_Update(&ctx, data.data() + i, std::min(piece, data.size() - i));
    pdc_byte digest[16];
    pdc_MD5_Final(digest, &ctx);
    return to_hex(digest, 16);
}

// Same scheme as md5_hex, with a 32-byte digest that becomes 64 hex digits.
std::string sha256_hex(const bytes &data, size_t piece)
{
    pdc_SHA256_CTX ctx;
    pdc_SHA256_Init(&ctx);
    for (size_t i = 0; i < data.size(); i += piece)
        pdc_SHA256_Update(&ctx, data.data() + i, std::min(piece, data.size() - i));
    pdc_byte digest[32];
    pdc_SHA256_Final(digest, &ctx);
    return to_hex(digest, 32);
}

// Takes the characters without a terminating NUL, so "abc" is hashed as exactly 3 bytes.
bytes str(const std::string &s)
{
    return bytes(s.begin(), s.end());
}

struct DigestCase {
    std::string input;
    const char *md5;
    const char *sha256;   /* null: not a published vector */
};

// The lengths matter as much as the texts. Inputs of 56 and 62 bytes leave no room in their
// 64-byte block for the 0x80 byte and the 8-byte length, so padding spills into a second block.
// The input of 80 bytes spans two blocks by itself.
const DigestCase published[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"a", "0cc175b9c0f1b6a831c399e269772661", nullptr},
    {"abc", "900150983cd24fb0d6963f7d28e17f72",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", nullptr},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", nullptr},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f", nullptr},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a", nullptr},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "8215ef0796a20bcaaae116d3876c664a",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
};

} // namespace

TEST(Digest, PublishedVectorsWholeAndInPieces)
{
    for (const DigestCase &c : published) {
        SCOPED_TRACE("input \"" + c.input + "\"");
        bytes in = str(c.input);
        // Pieces of 7 don't divide a block: nine of them make 63 bytes and the tenth crosses the
        // boundary. A piece of 64 is one whole block, and 1000 exceeds every input, so the message
        // goes in with a single update.
        for (size_t piece : {(size_t) 1, (size_t) 7, (size_t) 64, (size_t) 1000}) {
            EXPECT_EQ(md5_hex(in, piece), c.md5);
            if (c.sha256 != nullptr) {
                EXPECT_EQ(sha256_hex(in, piece), c.sha256);
            }
        }
    }
}

TEST(Digest, MillionTimesA)
{
    // One million bytes in pieces of 4096 are 244 full updates and a last one of 576, which makes
    // the buffering and the length count run over many blocks.
    bytes in(1000000, 'a');
    EXPECT_EQ(sha256_hex(in, 4096), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(md5_hex(in, 4096), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Digest, Sha384And512)
{
    const struct {
        std::string input;
        const char *sha384;
        const char *sha512;
    } cases[] = {
        {"abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
        {"",
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
         "63b931bd47417a81a538327af927da3e"},
    };
    for (const auto &c : cases) {
        pdc_byte d[64];
        pdc_SHA512_CTX ctx;
        // SHA-384 has no update call of its own here. Init puts the variant into the shared
        // context, and the matching Final takes the result out, 48 bytes of d instead of 64.
        pdc_SHA384_Init(&ctx);
        pdc_SHA512_Update(&ctx, c.input.data(), c.input.size());
        pdc_SHA384_Final(d, &ctx);
        EXPECT_EQ(to_hex(d, 48), c.sha384);
        // The same context serves the second digest, so it must be initialised again first.
        pdc_SHA512_Init(&ctx);
        pdc_SHA512_Update(&ctx, c.input.data(), c.input.size());
        pdc_SHA512_Final(d, &ctx);
        EXPECT_EQ(to_hex(d, 64), c.sha512);
    }
}

TEST(Digest, FinalClearsTheContext)
{
    pdc_MD5_CTX m;
    pdc_MD5_Init(&m);
    pdc_MD5_Update(&m, "abc", 3);
    pdc_byte d[32];
    pdc_MD5_Final(d, &m);
    // The context is read as raw bytes, so padding inside the struct must be zero too, not just
    // the named fields.
    const pdc_byte *p = reinterpret_cast<const pdc_byte *>(&m);
    for (size_t i = 0; i < sizeof m; i++)
        ASSERT_EQ(p[i], 0) << "byte " << i;

    pdc_SHA256_CTX s;
    pdc_SHA256_Init(&s);
    // md_len is nonzero here, so the loop below also shows that Final wipes a field set by Init. A
    // finished context therefore needs a new Init before reuse.
    EXPECT_EQ(s.md_len, 32);
    pdc_SHA256_Update(&s, "abc", 3);
    pdc_SHA256_Final(d, &s);
    p = reinterpret_cast<const pdc_byte *>(&s);
    for (size_t i = 0; i < sizeof s; i++)
        ASSERT_EQ(p[i], 0) << "byte " << i;
}

/* Lengths around the padding boundaries (55, 56, 63, 64, 65 ...) against
 * the openssl tool (SHA-384/512 also around 111, 112 and 128). */
TEST(Digest, AgreesWithOpenssl)
{
    if (!have_tool("openssl"))
        GTEST_SKIP() << "openssl not installed";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    // A message of 55 bytes is the longest whose padding fits one 64-byte block (55 + 1 + 8 = 64).
    // With 128-byte blocks and a 16-byte length the limit is 111 (111 + 1 + 16 = 128). 119 and 120
    // repeat the first boundary one block later.
    const size_t lengths[] = {1, 55, 56, 57, 63, 64, 65, 111, 112, 119, 120, 128, 129, 1000, 65537};
    unsigned seed = 1;
    for (size_t n : lengths) {
        SCOPED_TRACE("length " + std::to_string(n));
        bytes data = random_bytes(n, seed++);
        std::string in = dir.file("in.bin");
        ASSERT_TRUE(write_file(in, data));
        for (const char *alg : {"md5", "sha256", "sha384", "sha512"}) {
            std::string out = dir.file(std::string(alg) + ".bin");
            // The tool writes the raw digest to a file, which is then turned into hex. Asserting
            // status 0 keeps a failed run from looking like a wrong digest.
            ASSERT_EQ(run(std::string("openssl dgst -") + alg + " -binary -out '" + out +
                          "' '" + in + "'").status,
                      0);
            std::string expect = to_hex(read_file(out));
            std::string a = alg, got;
            if (a == "md5") {
                // 13 divides neither 64 nor 128, so updates keep straddling block boundaries.
                got = md5_hex(data, 13);
            } else if (a == "sha256") {
                got = sha256_hex(data, 13);
            } else {
                pdc_SHA512_CTX ctx;
                pdc_byte d[64];
                if (a == "sha384")
                    pdc_SHA384_Init(&ctx);
                else
                    pdc_SHA512_Init(&ctx);
                // One update loop serves both variants; only Init, Final and the digest length
                // depend on the algorithm.
                for (size_t i = 0; i < data.size(); i += 13)
                    pdc_SHA512_Update(&ctx, data.data() + i, std::min((size_t) 13, data.size() - i));
                if (a == "sha384")
                    pdc_SHA384_Final(d, &ctx);
                else
                    pdc_SHA512_Final(d, &ctx);
                got = to_hex(d, a == "sha384" ? 48 : 64);
            }
            EXPECT_EQ(got, expect) << alg;
        }
    }
}
