/* AES and RC4 against FIPS-197, SP 800-38A and known RC4 vectors, and
 * against the openssl tool on random data. */
#include <gtest/gtest.h>

#include <string>

#include "crypt_testkit.h"
#include "pc_aes.h"
#include "pc_arc4.h"

using namespace crypttest;

namespace {

// Checks the AES and RC4 code against published vectors and then, where the tool is installed,
// against openssl on random data. The ecb and cbc helpers expand the key for the wanted direction
// and run a whole buffer through it, so encryption and decryption each get their own schedule.
// Chaining state lives outside the data: CBC keeps it in the initialization vector and RC4 in its
// key structure, and both are changed by each call. Tests that start over therefore reload the
// vector or set the key again.
const char *const SP_PLAIN =
    "6bc1bee22e409f96e93d7e117393172a"
    "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710";
const char *const SP_IV = "000102030405060708090a0b0c0d0e0f";

// One key size with the expected ciphertext of SP_PLAIN in both modes, as hex text of 64 bytes
// each. The CBC column assumes SP_IV as the starting vector.
struct ModeCase {
    const char *name;
    const char *key;
    const char *ecb;
    const char *cbc;
};

const ModeCase sp800_38a[] = {
    {"AES-128", "2b7e151628aed2a6abf7158809cf4f3c",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"AES-192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"AES-256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

// The input length must be a multiple of 16, because the loop always hands over whole blocks and a
// partial last one would run past both buffers.
bytes ecb(const bytes &key, const bytes &in, int enc)
{
    pdc_AES_KEY ks;
    // The key length is passed in bits, so a 16-byte key gives 128. The direction has to match
    // enc, as the schedule for encrypting does not serve for decrypting.
    int rc = enc == PDC_AES_ENCRYPT ? pdc_AES_set_encrypt_key(key.data(), (int) key.size() * 8, &ks)
                                    : pdc_AES_set_decrypt_key(key.data(), (int) key.size() * 8, &ks);
    EXPECT_EQ(rc, 0);
    bytes out(in.size());
    for (size_t i = 0; i < in.size(); i += 16)
        pdc_AES_ecb_encrypt(in.data() + i, out.data() + i, &ks, enc);
    return out;
}

// The vector is taken by value: the calls update this copy to carry the chain from piece to piece,
// and the caller's vector stays usable for the next run. A piece must be a non-zero multiple of
// 16. With 4112 bytes and pieces of 48, there are 85 full pieces and a last one of 32.
bytes cbc(const bytes &key, bytes iv, const bytes &in, int enc, size_t piece)
{
    pdc_AES_KEY ks;
    if (enc == PDC_AES_ENCRYPT)
        pdc_AES_set_encrypt_key(key.data(), (int) key.size() * 8, &ks);
    else
        pdc_AES_set_decrypt_key(key.data(), (int) key.size() * 8, &ks);
    bytes out(in.size());
    for (size_t i = 0; i < in.size(); i += piece)
        pdc_AES_cbc_encrypt(in.data() + i, out.data() + i, std::min(piece, in.size() - i), &ks,
                            iv.data(), enc);
    return out;
}

} // namespace

TEST(Aes, Fips197ExampleBlocks)
{
    const bytes plain = from_hex("00112233445566778899aabbccddeeff");
    const struct {
        const char *key;
        const char *cipher;
        // The round count is the key length in 32-bit words plus 6: 4, 6 and 8 words give 10, 12
        // and 14.
        int rounds;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089", 14},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        bytes key = from_hex(c.key);
        pdc_AES_KEY ks;
        ASSERT_EQ(pdc_AES_set_encrypt_key(key.data(), (int) key.size() * 8, &ks), 0);
        EXPECT_EQ(ks.rounds, c.rounds);
        bytes out(16);
        pdc_AES_encrypt(plain.data(), out.data(), &ks);
        EXPECT_EQ(to_hex(out), c.cipher);

        /* in place, and back */
        ASSERT_EQ(pdc_AES_set_decrypt_key(key.data(), (int) key.size() * 8, &ks), 0);
        // By now ks holds the decryption schedule, so the encryption above had to be finished
        // first. Source and destination are the same block.
        pdc_AES_decrypt(out.data(), out.data(), &ks);
        EXPECT_EQ(out, plain);
    }
}

TEST(Aes, KeySizesRefused)
{
    // Large enough for the longest AES key. The null checks below use 128, a valid size, so the -1
    // can come from nothing but the missing pointer.
    pdc_byte key[32] = {0};
    pdc_AES_KEY ks;
    EXPECT_EQ(pdc_AES_set_encrypt_key(key, 100, &ks), -2);
    EXPECT_EQ(pdc_AES_set_decrypt_key(key, 64, &ks), -2);
    EXPECT_EQ(pdc_AES_set_encrypt_key(nullptr, 128, &ks), -1);
    EXPECT_EQ(pdc_AES_set_decrypt_key(key, 128, nullptr), -1);
}

TEST(Aes, Sp800_38aEcbAndCbc)
{
    const bytes plain = from_hex(SP_PLAIN);
    for (const ModeCase &c : sp800_38a) {
        SCOPED_TRACE(c.name);
        bytes key = from_hex(c.key);
        EXPECT_EQ(to_hex(ecb(key, plain, PDC_AES_ENCRYPT)), c.ecb);
        EXPECT_EQ(ecb(key, from_hex(c.ecb), PDC_AES_DECRYPT), plain);
        /* one call of 64 bytes, and pieces of 32 and 16 continuing the chain */
        for (size_t piece : {(size_t) 64, (size_t) 32, (size_t) 16}) {
            // The expected text is the same for each piece size, which holds only if the vector is
            // carried over correctly between calls.
            EXPECT_EQ(to_hex(cbc(key, from_hex(SP_IV), plain, PDC_AES_ENCRYPT, piece)), c.cbc);
            EXPECT_EQ(cbc(key, from_hex(SP_IV), from_hex(c.cbc), PDC_AES_DECRYPT, piece), plain);
        }
    }
}

TEST(Aes, CbcInPlaceUpdatesVectorAndZeroFillsShortPiece)
{
    bytes key = from_hex(sp800_38a[0].key);
    pdc_AES_KEY ks;
    pdc_AES_set_encrypt_key(key.data(), 128, &ks);

    bytes buf = from_hex(SP_PLAIN);
    bytes iv = from_hex(SP_IV);
    pdc_AES_cbc_encrypt(buf.data(), buf.data(), buf.size(), &ks, iv.data(), PDC_AES_ENCRYPT);
    EXPECT_EQ(to_hex(buf), sp800_38a[0].cbc);
    // Skipping 96 hex digits, or 48 bytes, leaves the last of the four ciphertext blocks. That is
    // what the call must leave in iv for the next piece to continue from.
    EXPECT_EQ(to_hex(iv), std::string(sp800_38a[0].cbc).substr(96));

    /* 5 bytes are taken as a block padded with zeros */
    bytes shortin = from_hex("0102030405");
    bytes padded = from_hex("01020304050000000000000000000000");
    // The output needs a full 16 bytes even for the 5-byte input, because a whole block is
    // written.
    bytes out1(16), out2(16);
    // Each call changes its vector, so the two runs need separate copies. Comparing them
    // afterwards shows that the chain also continues alike.
    bytes iv1 = from_hex(SP_IV), iv2 = from_hex(SP_IV);
    pdc_AES_cbc_encrypt(shortin.data(), out1.data(), 5, &ks, iv1.data(), PDC_AES_ENCRYPT);
    pdc_AES_cbc_encrypt(padded.data(), out2.data(), 16, &ks, iv2.data(), PDC_AES_ENCRYPT);
    EXPECT_EQ(out1, out2);
    EXPECT_EQ(iv1, iv2);

    pdc_AES_set_decrypt_key(key.data(), 128, &ks);
    bytes back = from_hex(sp800_38a[0].cbc);
    // The encryption above left its last ciphertext block here, so decryption has to start from
    // the original vector again.
    iv = from_hex(SP_IV);
    // Decrypting in place overwrites a ciphertext block that is still needed to chain the next
    // one, so the routine has to keep a copy of it.
    pdc_AES_cbc_encrypt(back.data(), back.data(), back.size(), &ks, iv.data(), PDC_AES_DECRYPT);
    EXPECT_EQ(to_hex(back), SP_PLAIN);
}

TEST(Rc4, KnownVectors)
{
    // The last row encrypts zeros: RC4 combines data and key stream by exclusive or, so the
    // ciphertext is the key stream itself.
    const struct {
        std::string key;
        bytes plain;
        const char *cipher;
    } cases[] = {
        {"Key", {'P', 'l', 'a', 'i', 'n', 't', 'e', 'x', 't'}, "bbf316e8d940af0ad3"},
        {"Wiki", {'p', 'e', 'd', 'i', 'a'}, "1021bf0420"},
        {"Secret", {'A', 't', 't', 'a', 'c', 'k', ' ', 'a', 't', ' ', 'd', 'a', 'w', 'n'},
         "45a01f645fc35b383552544b9bf5"},
        /* key stream of the 40-bit key 0102030405 */
        {"\x01\x02\x03\x04\x05", bytes(16, 0), "b2396305f03dc027ccc3524a0a1118a8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        pdc_ARC4_KEY st;
        pdc_ARC4_set_key(&st, (int) c.key.size(), reinterpret_cast<const pdc_byte *>(c.key.data()));
        bytes out(c.plain.size());
        /* in two pieces: the key stream continues */
        size_t half = out.size() / 2;
        // For the nine letters of Plaintext the pieces are 4 and 5 bytes. The second call has to
        // go on where the first stopped.
        pdc_ARC4(&st, half, c.plain.data(), out.data());
        pdc_ARC4(&st, out.size() - half, c.plain.data() + half, out.data() + half);
        EXPECT_EQ(to_hex(out), c.cipher);

        // The state has moved on with the data, so the key must be set again to restart the
        // stream. The same operation then decrypts, here in place.
        pdc_ARC4_set_key(&st, (int) c.key.size(), reinterpret_cast<const pdc_byte *>(c.key.data()));
        pdc_ARC4(&st, out.size(), out.data(), out.data());
        EXPECT_EQ(out, c.plain);
    }
}

TEST(Cipher, AgreesWithOpenssl)
{
    if (!have_tool("openssl"))
        GTEST_SKIP() << "openssl not installed";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string in = dir.file("in.bin"), out = dir.file("out.bin");
    // Raised after each use, so that keys, vectors and data are drawn with different seeds.
    unsigned seed = 100;

    for (int bits : {128, 192, 256}) {
        for (size_t nblocks : {(size_t) 1, (size_t) 3, (size_t) 257}) {
            SCOPED_TRACE("AES-" + std::to_string(bits) + " blocks " + std::to_string(nblocks));
            bytes key = random_bytes(bits / 8, seed++);
            bytes iv = random_bytes(16, seed++);
            bytes data = random_bytes(16 * nblocks, seed++);
            ASSERT_TRUE(write_file(in, data));

            std::string alg = "-aes-" + std::to_string(bits);
            // Without -nopad openssl would append a padding block, and its output would be 16
            // bytes longer than ours.
            ASSERT_EQ(run("openssl enc " + alg + "-cbc -nopad -K " + to_hex(key) + " -iv " +
                          to_hex(iv) + " -in '" + in + "' -out '" + out + "'").status,
                      0);
            bytes expect = read_file(out);
            // Pieces of 48 bytes one way and 32 the other cut 4112 bytes at different places, so
            // chaining across calls is compared as well.
            EXPECT_EQ(cbc(key, iv, data, PDC_AES_ENCRYPT, 48), expect);
            EXPECT_EQ(cbc(key, iv, expect, PDC_AES_DECRYPT, 32), data);

            ASSERT_EQ(run("openssl enc " + alg + "-ecb -nopad -K " + to_hex(key) + " -in '" + in +
                          "' -out '" + out + "'").status,
                      0);
            expect = read_file(out);
            EXPECT_EQ(ecb(key, data, PDC_AES_ENCRYPT), expect);
            EXPECT_EQ(ecb(key, expect, PDC_AES_DECRYPT), data);
        }
    }

    /* RC4 lives in the legacy provider of OpenSSL 3 */
    for (int keylen : {5, 16}) {
        SCOPED_TRACE("RC4 key length " + std::to_string(keylen));
        bytes key = random_bytes((size_t) keylen, seed++);
        bytes data = random_bytes(1000, seed++);
        ASSERT_TRUE(write_file(in, data));
        std::string alg = keylen == 5 ? "-rc4-40" : "-rc4";
        int rc = run("openssl enc -provider legacy -provider default " + alg + " -K " + to_hex(key) +
                     " -in '" + in + "' -out '" + out + "'").status;
        // Skipping leaves the test at once, so the longer key is not tried either. The AES
        // comparisons have already run by then.
        if (rc != 0)
            GTEST_SKIP() << "openssl without RC4";
        pdc_ARC4_KEY st;
        pdc_ARC4_set_key(&st, keylen, key.data());
        bytes got(data.size());
        pdc_ARC4(&st, got.size(), data.data(), got.data());
        EXPECT_EQ(got, read_file(out));
    }
}
