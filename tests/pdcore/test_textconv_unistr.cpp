/* The Unicode string helpers: fixed formats and flags over the conversion. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "pc_unistr.h"
#include "uni_core_fixture.h"

using unitest::bytes;

namespace {

// Feeds short literals to the helpers for UTF-8, UTF-16, UTF-32, PDF strings, host bytes and
// names, and compares the resulting bytes or the raised error number. Ordinary results are
// released by the tests, through take() or pdc_free(), while those made with PDC_CONV_TMPRING are
// left to the ring. Two tests change settings that outlast a call, the LANG variable and the
// core's charref flag, and put them back. Expected bytes without a mark presume a little-endian
// host.
class UniStr : public unitest::CoreTest {
protected:
    // Releases the string after copying it, so s must be an ordinary allocation, not a ring
    // string, and must not be used afterwards.
    std::vector<unsigned char> take(char *s, int size)
    {
        std::vector<unsigned char> v = bytes(s, size);
        pdc_free(pdc, s);
        return v;
    }
};

} // namespace

TEST_F(UniStr, Utf8ToUtf16Formats)
{
    int size = -1;
    char *s = pdc_utf8_to_utf16(pdc, "A\xE2\x82\xAC", "utf16be", 0, &size);
    EXPECT_EQ(take(s, size), bytes({0xFE, 0xFF, 0x00, 0x41, 0x20, 0xAC}));

    // Plain utf16 and a null format mean host order without a mark, whereas naming a byte order
    // adds one.
    s = pdc_utf8_to_utf16(pdc, "A", "utf16", 0, &size);
    EXPECT_EQ(take(s, size), bytes({0x41, 0x00}));
    s = pdc_utf8_to_utf16(pdc, "A", nullptr, 0, &size);
    EXPECT_EQ(take(s, size), bytes({0x41, 0x00}));
    s = pdc_utf8_to_utf16(pdc, "A", "UTF16LE", 0, &size);
    EXPECT_EQ(take(s, size), bytes({0xFF, 0xFE, 0x41, 0x00}));

    /* inflate: illegal UTF-8 widened byte by byte */
    s = pdc_utf8_to_utf16(pdc, "\xC3(", "inflate utf16le", 0, &size);
    EXPECT_EQ(take(s, size), bytes({0xFF, 0xFE, 0xC3, 0x00, 0x28, 0x00}));
    EXPECT_EQ(raised([&] { pdc_utf8_to_utf16(pdc, "\xC3(", "utf16le", 0, &size); }), 1507);

    EXPECT_EQ(raised([&] { pdc_utf8_to_utf16(pdc, "A", "utf8", 0, &size); }), 1110);
    EXPECT_EQ(errmsg(), "String parameter 'format' has bad value 'utf8'");
    EXPECT_EQ(raised([&] { pdc_utf8_to_utf16(pdc, "A", "inflate bytes", 0, &size); }), 1110);
    EXPECT_EQ(raised([&] { pdc_utf8_to_utf16(pdc, nullptr, "utf16", 0, &size); }), 1100);
    EXPECT_EQ(errmsg(), "Parameter 'utf8string' is empty");
}

TEST_F(UniStr, OtherUnicodeForms)
{
    int size = -1;
    // 0x1F600 - 0x10000 is 0xF600: its upper ten bits, 3D, give D83D and its lower ten, 200, give
    // DE00, stored as 3D D8 00 DE.
    const pdc_uint32 u32[] = {'A', 0x1F600};
    char *s = pdc_utf32_to_utf16(pdc, (const char *) u32, sizeof u32, "utf16LE", 0, &size);
    EXPECT_EQ(take(s, size), bytes({0xFF, 0xFE, 0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(raised([&] {
        pdc_utf32_to_utf16(pdc, (const char *) u32, sizeof u32, "utf8", 0, &size);
    }), 1110);

    const pdc_ushort u16[] = {'h', 'i'};
    s = pdc_utf16_to_utf8(pdc, (const char *) u16, sizeof u16, PDC_CONV_TRY7BYTES, nullptr);
    EXPECT_STREQ(s, "hi");
    pdc_free(pdc, s);

    const pdc_ushort astral[] = {0xD83D, 0xDE00};
    s = pdc_utf16_to_utf32(pdc, (const char *) astral, sizeof astral, nullptr, 0, &size);
    EXPECT_EQ(take(s, size), bytes({0x00, 0xF6, 0x01, 0x00}));

    s = pdc_utf8_to_utf32(pdc, "\xC3\xA9", nullptr, 0, &size);
    EXPECT_EQ(take(s, size), bytes({0xE9, 0, 0, 0}));
    s = pdc_utf8_to_utf32(pdc, "\xFF", "Inflate", 0, &size);
    EXPECT_EQ(take(s, size), bytes({0xFF, 0, 0, 0}));

    s = pdc_utf32_to_utf8(pdc, (const char *) u32, sizeof u32, 0, &size);
    EXPECT_EQ(take(s, size), bytes({'A', 0xF0, 0x9F, 0x98, 0x80}));

    /* the ring of short-lived strings takes results that need no freeing */
    const char *r = pdc_utf32_to_utf8(pdc, (const char *) u32, 4, PDC_CONV_TMPRING, nullptr);
    EXPECT_STREQ(r, "A");
    r = pdc_utf8_to_utf16(pdc, "B", "utf16", PDC_CONV_TMPRING, &size);
    // Reads two bytes past the single unit to check that a ring string has a full 16-bit
    // terminator.
    EXPECT_EQ(bytes(r, 4), bytes({'B', 0, 0, 0}));

    EXPECT_EQ(raised([&] { pdc_utf16_to_utf8(pdc, nullptr, 2, 0, nullptr); }), 1100);
    EXPECT_EQ(raised([&] { pdc_utf32_to_utf8(pdc, nullptr, 4, 0, nullptr); }), 1100);
}

TEST_F(UniStr, PdfStrings)
{
    // A mark decides how the input is read and is left out of the result. Unmarked bytes go
    // through PDFDocEncoding, where 80 is the bullet and A0 the euro sign, and a code without a
    // value, such as 9F, gives U+FFFD. PDC_CONV_UTF8DEFAULT makes unmarked input UTF-8 instead.
    struct {
        const char *what;
        std::vector<unsigned char> in;
        int flags;
        std::vector<unsigned char> utf8;
    } cases[] = {
        {"UTF-16BE with mark", bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0xE9}), 0,
         bytes({'A', 0xC3, 0xA9})},
        {"UTF-16LE with mark", bytes({0xFF, 0xFE, 0x41, 0x00}), 0, bytes({'A'})},
        {"escape sequence dropped", bytes({0xFE, 0xFF, 0x00, 0x1B, 0x00, 'd', 0x00, 'e',
                                           0x00, 0x1B, 0x00, 'X'}), 0, bytes({'X'})},
        {"UTF-8 with mark", bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9}), 0, bytes({0xC3, 0xA9})},
        {"PDFDocEncoding", bytes({'a', 0x80, 0xA0, 0x18}), 0,
         bytes({'a', 0xE2, 0x80, 0xA2, 0xE2, 0x82, 0xAC, 0xCB, 0x98})},
        {"no PDFDocEncoding value", bytes({'a', 0x9F, 0x7F}), 0,
         bytes({'a', 0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD})},
        {"UTF-8 without mark", bytes({0xC3, 0xA9}), PDC_CONV_UTF8DEFAULT, bytes({0xC3, 0xA9})},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        int size = -1;
        char *s = pdc_get_pdfstring(pdc, (const char *) c.in.data(), (int) c.in.size(),
                                    pdc_utf8, c.flags, &size);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(take(s, size), c.utf8);
    }

    int size = -1;
    const unsigned char be[] = {0xFE, 0xFF, 0x00, 0x41};
    char *s = pdc_get_pdfstring(pdc, (const char *) be, 4, pdc_utf16, 0, &size);
    EXPECT_EQ(take(s, size), bytes({0x41, 0x00}));
}

TEST_F(UniStr, HostBytes)
{
    char *s = pdc_hostbytes_to_utf8(pdc, pdc_false, "caf\xE9");
    EXPECT_STREQ(s, "caf\xC3\xA9");
    s = pdc_utf8_to_hostbytes(pdc, pdc_false, "caf\xC3\xA9");
    EXPECT_STREQ(s, "caf\xE9");
    // The euro sign has no ISO 8859-1 code; the answer is null, not a substitute character.
    EXPECT_EQ(pdc_utf8_to_hostbytes(pdc, pdc_false, "\xE2\x82\xAC"), nullptr);

    const char *old = std::getenv("LANG");
    // Copied before setenv, which may invalidate the pointer from getenv. From here on, old just
    // tells an unset variable from an empty one.
    std::string saved = old ? old : "";
    setenv("LANG", "de_DE.UTF-8", 1);
    s = pdc_utf8_to_hostbytes(pdc, pdc_true, "\xE2\x82\xAC");
    EXPECT_STREQ(s, "\xE2\x82\xAC");
    /* an unusable codeset warns and falls back to ISO 8859-1 */
    setenv("LANG", "de_DE.KOI8-R", 1);
    // raised() gives 0 when nothing was raised, which shows that the unusable codeset doesn't stop
    // the conversion.
    EXPECT_EQ(raised([&] { s = pdc_hostbytes_to_utf8(pdc, pdc_true, "caf\xE9"); }), 0);
    EXPECT_STREQ(s, "caf\xC3\xA9");
    // LANG belongs to the whole process, so later tests would see the change. The checks above are
    // EXPECT_ macros, which go on after a failure, so the value is restored then too.
    if (old) setenv("LANG", saved.c_str(), 1); else unsetenv("LANG");
}

TEST_F(UniStr, Names)
{
    EXPECT_EQ(pdc_convert_name(pdc, nullptr, 0, 0), nullptr);

    char *s = pdc_convert_name(pdc, "\xEF\xBB\xBF" "n\xC3\xA4me", 0, 0);
    EXPECT_STREQ(s, "n\xC3\xA4me");
    pdc_free(pdc, s);
    s = pdc_convert_name(pdc, "\xEF\xBB\xBF" "n", 0, PDC_CONV_WITHBOM);
    EXPECT_STREQ(s, "\xEF\xBB\xBF" "n");
    pdc_free(pdc, s);
    // Without a mark the flag identifies the text as UTF-8. The unmarked name below is read as
    // host bytes instead, so E4 becomes C3 A4.
    s = pdc_convert_name(pdc, "n\xC3\xA4me", 0, PDC_CONV_ISUTF8);
    EXPECT_STREQ(s, "n\xC3\xA4me");
    pdc_free(pdc, s);

    /* host bytes, ASCII stays bytes */
    s = pdc_convert_name(pdc, "n\xE4me", 0, 0);
    EXPECT_STREQ(s, "n\xC3\xA4me");
    pdc_free(pdc, s);
    s = pdc_convert_name(pdc, "plain", 0, 0);
    EXPECT_STREQ(s, "plain");
    pdc_free(pdc, s);
    s = pdc_convert_name_ext(pdc, "\x80", 0, PDC_ENC_WINANSI, 0, 0);
    EXPECT_STREQ(s, "\xE2\x82\xAC");
    pdc_free(pdc, s);

    /* UTF-16: by length, or zero-terminated with the Unicode encoding */
    const pdc_ushort u16[] = {'a', 0x3B1, 0};
    s = pdc_convert_name(pdc, (const char *) u16, 4, 0);
    EXPECT_STREQ(s, "a\xCE\xB1");
    pdc_free(pdc, s);
    s = pdc_convert_name_ext(pdc, (const char *) u16, 0, PDC_ENC_UNICODE, 0, 0);
    EXPECT_STREQ(s, "a\xCE\xB1");
    pdc_free(pdc, s);

    /* the core's charref setting resolves references */
    pdc->charref = pdc_true;
    s = pdc_convert_name(pdc, "a&amp;b", 0, 0);
    EXPECT_STREQ(s, "a&b");
    pdc_free(pdc, s);
    pdc->charref = pdc_false;

    EXPECT_EQ(raised([&] { pdc_convert_name_ext(pdc, "x", 0, 42, 0, 0); }), 1552);
}
