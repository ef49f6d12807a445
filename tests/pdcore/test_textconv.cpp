/* pdc_convert_string: formats, byte-order marks, reductions, lenient UTF-8,
 * character references, escape sequences and the numbered failures. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <string>
#include <vector>

#include "pc_logging.h"
#include "pc_textconv.h"
#include "uni_core_fixture.h"

using unitest::bytes;

namespace {

// Runs pdc_convert_string over many pairs of input and output formats and compares the bytes, the
// format reported back and the error numbers. The conv() helper makes the call, checks the length
// and terminator rules, releases the result and returns a plain struct, so the test bodies compare
// values and don't manage memory. The tests move from marks and formats through encodings,
// references and escapes to pseudo-random input in random flag combinations. UTF-16 and UTF-32
// without a mark are written here in little-endian order, so the expected bytes presume a
// little-endian host.
typedef std::vector<unsigned char> u8s;

struct result {
    // Zero on success. Failures differ: an unmapped byte returns its error number, 1556, while an
    // unresolved reference returns -1 and leaves the number in the core, to be read with
    // pdc_get_errnum().
    int rc;
    // Goes in as the format asked for and comes back as the format delivered.
    pdc_text_format fmt;
    u8s out;
    bool null;
};

class TextConv : public unitest::CoreTest {
protected:
    result conv(pdc_text_format in, const u8s &text, pdc_text_format outfmt, int flags,
                pdc_char_callback *cb = nullptr, pdc_encodingvector *inev = nullptr,
                pdc_encodingvector *outev = nullptr)
    {
        result r;
        r.fmt = outfmt;
        pdc_byte *res = nullptr;
        // Starts at -1, so that finding 0 after a failure proves the call has written the length.
        int len = -1;
        r.rc = pdc_convert_string(pdc, in, 0, inev, cb, text.data(), (int) text.size(),
                                  &r.fmt, outev, &res, &len, flags, pdc_false);
        r.null = res == nullptr;
        if (res) {
            r.out = bytes(res, len);
            /* results are terminated by zero bytes */
            EXPECT_EQ(res[len], 0);
            // The second zero byte lets the result be read as a zero-terminated UTF-16 string too.
            EXPECT_EQ(res[len + 1], 0);
            // The flag given to the conversion decides where the result was allocated, and the
            // release function has to match it.
            if (flags & PDC_CONV_TMPALLOC)
                pdc_free_tmp(pdc, res);
            else
                pdc_free(pdc, res);
        } else {
            EXPECT_EQ(len, 0);
        }
        return r;
    }

    // Copies the units as they lie in memory, two bytes each, which gives little-endian bytes on a
    // little-endian host.
    static u8s utf16le(const std::u16string &s)
    {
        return bytes(s.data(), s.size() * 2);
    }
};

struct mark_case {
    const char *what;
    pdc_text_format in;
    u8s text;
    pdc_text_format outfmt;
    int flags;
    // Differs from outfmt where the conversion settles on another format: 7-bit text asked for as
    // UTF-8 with PDC_CONV_TRY7BYTES comes back as pdc_bytes, and UTF-16 with U+0100 asked for as
    // bytes stays pdc_utf16.
    pdc_text_format fmt;
    u8s expect;
};

} // namespace

TEST_F(TextConv, FormatsAndMarks)
{
    // A mark in the input sets the byte order and, with no flags, is carried over: FE FF 00 41
    // becomes EF BB BF 41. PDC_CONV_WITHBOM beats PDC_CONV_NOBOM and writes a mark even for empty
    // input. An odd UTF-16 length passes if the extra byte is zero. The unit 00 30 is U+3000,
    // above 0xFF, so that pdc_bytes2 text is read as UTF-16 and gives E3 80 80.
    const mark_case cases[] = {
        {"auto FE FF to utf8 keeps the mark", pdc_auto, bytes({0xFE, 0xFF, 0x00, 0x41}),
         pdc_utf8, 0, pdc_utf8, bytes({0xEF, 0xBB, 0xBF, 0x41})},
        {"auto FE FF to utf8 without mark", pdc_auto, bytes({0xFE, 0xFF, 0x00, 0x41}),
         pdc_utf8, PDC_CONV_NOBOM, pdc_utf8, bytes({0x41})},
        {"auto FE FF to 7-bit", pdc_auto, bytes({0xFE, 0xFF, 0x00, 0x41}), pdc_utf8,
         PDC_CONV_TRY7BYTES, pdc_bytes, bytes({0x41})},
        {"auto FF FE to utf16be", pdc_auto, bytes({0xFF, 0xFE, 0x41, 0x00}), pdc_utf16be, 0,
         pdc_utf16be, bytes({0xFE, 0xFF, 0x00, 0x41})},
        {"auto EF BB BF to utf16", pdc_auto, bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9}), pdc_utf16,
         PDC_CONV_NOBOM, pdc_utf16, bytes({0xE9, 0x00})},
        {"utf16 with trailing zero byte", pdc_utf16, bytes({0x41, 0x00, 0x42, 0x00, 0x00}),
         pdc_utf8, 0, pdc_utf8, bytes({0x41, 0x42})},
        {"utf16be unchanged", pdc_utf16be, bytes({0x00, 0x41}), pdc_utf16be, 0, pdc_utf16be,
         bytes({0x00, 0x41})},
        {"utf16be to utf16le", pdc_utf16be, bytes({0x00, 0x41, 0x20, 0xAC}), pdc_utf16le, 0,
         pdc_utf16le, bytes({0x41, 0x00, 0xAC, 0x20})},
        {"utf16 mark decides the order", pdc_utf16, bytes({0xFE, 0xFF, 0x00, 0x41}),
         pdc_utf16, PDC_CONV_NOBOM, pdc_utf16, bytes({0x41, 0x00})},
        {"utf16 out with mark", pdc_utf8, bytes({'A'}), pdc_utf16, PDC_CONV_WITHBOM,
         pdc_utf16, bytes({0xFF, 0xFE, 0x41, 0x00})},
        {"utf16be out with mark", pdc_utf8, bytes({'A'}), pdc_utf16be, PDC_CONV_WITHBOM,
         pdc_utf16be, bytes({0xFE, 0xFF, 0x00, 0x41})},
        {"mark wins over no mark", pdc_utf8, bytes({'A'}), pdc_utf16le,
         PDC_CONV_WITHBOM | PDC_CONV_NOBOM, pdc_utf16le, bytes({0xFF, 0xFE, 0x41, 0x00})},
        {"keep an existing mark", pdc_utf8, bytes({0xEF, 0xBB, 0xBF, 'A'}), pdc_utf16be,
         PDC_CONV_AUTOBOM | PDC_CONV_NOBOM, pdc_utf16be, bytes({0xFE, 0xFF, 0x00, 0x41})},
        {"utf8 mark added", pdc_utf16, bytes({0xE9, 0x00}), pdc_utf8, PDC_CONV_WITHBOM,
         pdc_utf8, bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9})},
        {"empty input gets just the mark", pdc_utf8, {}, pdc_utf16, PDC_CONV_WITHBOM,
         pdc_utf16, bytes({0xFF, 0xFE})},
        {"empty input", pdc_utf16, {}, pdc_utf8, 0, pdc_utf8, {}},
        {"utf16 to bytes", pdc_utf16, bytes({'A', 0, 'B', 0}), pdc_bytes, 0, pdc_bytes,
         bytes({'A', 'B'})},
        {"utf16 above 0xFF stays utf16", pdc_utf16, bytes({'A', 0, 0x00, 0x01}), pdc_bytes, 0,
         pdc_utf16, bytes({'A', 0, 0x00, 0x01})},
        {"utf16 tried as bytes", pdc_utf16, bytes({0xE9, 0}), pdc_utf16, PDC_CONV_TRYBYTES,
         pdc_bytes, bytes({0xE9})},
        {"utf8 to bytes", pdc_utf8, bytes({0xC3, 0xA9, 'x'}), pdc_bytes, 0, pdc_bytes,
         bytes({0xE9, 'x'})},
        {"bytes to bytes is a copy", pdc_bytes, bytes({0x80, 'a'}), pdc_bytes, 0, pdc_bytes,
         bytes({0x80, 'a'})},
        {"bytes2 picks low bytes", pdc_bytes2, bytes({'a', 0, 'b', 0}), pdc_bytes, 0,
         pdc_bytes, bytes({'a', 'b'})},
        {"bytes2 with a wide unit is utf16", pdc_bytes2, bytes({'a', 0, 0x00, 0x30}),
         pdc_utf8, 0, pdc_utf8, bytes({'a', 0xE3, 0x80, 0x80})},
        {"auto2 without an encoding is utf16", pdc_auto2, bytes({'a', 0}), pdc_utf8, 0,
         pdc_utf8, bytes({'a'})},
        {"utf32 with big-endian mark", pdc_utf32, bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41}),
         pdc_utf8, PDC_CONV_NOBOM, pdc_utf8, bytes({'A'})},
        {"utf32 to utf32", pdc_utf32, bytes({0x00, 0xF6, 0x01, 0x00}), pdc_utf32, 0,
         pdc_utf32, bytes({0x00, 0xF6, 0x01, 0x00})},
        {"temporary memory", pdc_utf8, bytes({'A'}), pdc_utf16, PDC_CONV_TMPALLOC, pdc_utf16,
         bytes({'A', 0})},
    };
    for (const mark_case &c : cases) {
        SCOPED_TRACE(c.what);
        result r = conv(c.in, c.text, c.outfmt, c.flags);
        // Ends the whole test at the first row that fails to convert; the rows after it aren't
        // run.
        ASSERT_EQ(r.rc, 0) << errmsg();
        EXPECT_EQ(r.fmt, c.fmt);
        EXPECT_EQ(r.out, c.expect);
    }
}

TEST_F(TextConv, NumberedFailures)
{
    // Some inputs sit just outside the rules: 00 00 11 00 is 0x110000, one past the last code
    // point U+10FFFF, and C3 needs a second byte from 80 to BF, which 28 is not. Illegal UTF-8
    // fails even if the output is UTF-8 as well.
    struct {
        const char *what;
        pdc_text_format in;
        u8s text;
        pdc_text_format outfmt;
        int errnum;
        // Null where comparing the number is enough.
        const char *msg;
    } cases[] = {
        {"odd utf16", pdc_utf16, bytes({0x41, 0x00, 0x42}), pdc_utf8, 1500,
         "Invalid UTF-16 string (odd byte count)"},
        {"odd bytes2", pdc_bytes2, bytes({0x41, 0x00, 0x42}), pdc_bytes, 1500, nullptr},
        {"utf32 length", pdc_utf32, bytes({0x41, 0, 0, 0, 0x42}), pdc_utf8, 1503,
         "Invalid UTF-32 string (byte count not a multiple of four)"},
        {"utf32 beyond the range", pdc_utf32, bytes({0, 0, 0x11, 0}), pdc_utf16, 1504,
         "Invalid UTF-32 string"},
        {"illegal utf8", pdc_utf8, bytes({0xC3, 0x28}), pdc_utf16, 1507,
         "Invalid UTF-8 sequence \\xC3\\x28 (\xC3() at byte index 0"},
        {"illegal utf8 kept as utf8", pdc_utf8, bytes({'a', 0xFF}), pdc_utf8, 1507, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        result r = conv(c.in, c.text, c.outfmt, 0);
        EXPECT_NE(r.rc, 0);
        EXPECT_TRUE(r.null);
        EXPECT_EQ(pdc_get_errnum(pdc), c.errnum);
        if (c.msg) {
            EXPECT_EQ(errmsg(), c.msg);
        }
    }

    pdc_text_format out = pdc_bytes;
    pdc_byte *res = nullptr;
    const pdc_byte text[] = "abc";
    // Codepage 1252 with pdc_bytes is refused, and the error number is the return value. The
    // length pointer may be null, as here.
    EXPECT_EQ(pdc_convert_string(pdc, pdc_bytes, 1252, nullptr, nullptr, text, 3, &out,
                                 nullptr, &res, nullptr, 0, pdc_false), 1508);
    EXPECT_EQ(errmsg(), "Multi byte text format (codepage 1252) not supported on this platform");
    // A true last argument makes the failure raise instead of return. The bytes of abc are an odd
    // UTF-16 length whose last byte is not zero, hence 1500.
    EXPECT_EQ(raised([&] {
        pdc_convert_string(pdc, pdc_utf16, 0, nullptr, nullptr, text, 3, &out, nullptr,
                           &res, nullptr, 0, pdc_true);
    }), 1500);
}

TEST_F(TextConv, LenientUtf8)
{
    std::string log = "/tmp/kestro_textconv_" + std::to_string(getpid()) + ".log";
    std::remove(log.c_str());
    // The log is read back while logging is still on, so the flush option is needed to have the
    // warning in the file by then.
    pdc_set_logg_options(pdc, ("filename={" + log + "} flush").c_str());

    /* converted: every byte becomes one unit, with a warning */
    result r = conv(pdc_utf8, bytes({0xC3, 0x28}), pdc_utf16, PDC_CONV_INFLATE);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.fmt, pdc_utf16);
    EXPECT_EQ(r.out, bytes({0xC3, 0x00, 0x28, 0x00}));
    std::ifstream in(log, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[Warning message 1507: \"Invalid UTF-8 sequence \\xC3\\x28"),
              std::string::npos) << text;
    // Logging stops before the file goes, since the lenient conversions below would otherwise warn
    // into it again.
    pdc_set_logg_options(pdc, "disable");
    std::remove(log.c_str());

    // F5 can't start a UTF-8 sequence and becomes U+00F5; three bytes give three units of four
    // bytes.
    r = conv(pdc_utf8, bytes({'a', 0xF5, 'b'}), pdc_utf32, PDC_CONV_INFLATE);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, bytes({'a', 0, 0, 0, 0xF5, 0, 0, 0, 'b', 0, 0, 0}));

    /* kept as UTF-8: the bytes as upper-case hex digits */
    r = conv(pdc_utf8, bytes({'a', 0xFF}), pdc_utf8, PDC_CONV_INFLATE);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.fmt, pdc_bytes);
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "61FF");

    /* the legal part of a lenient conversion is unaffected */
    r = conv(pdc_utf8, bytes({0xC3, 0xA9}), pdc_utf16, PDC_CONV_INFLATE);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, bytes({0xE9, 0x00}));
}

TEST_F(TextConv, EncodingsMapBytes)
{
    pdc_encodingvector *winansi = pdc_get_encoding_vector(pdc, PDC_ENC_WINANSI);
    pdc_encodingvector *pdfdoc = pdc_get_encoding_vector(pdc, PDC_ENC_PDFDOC);
    ASSERT_NE(winansi, nullptr);
    ASSERT_NE(pdfdoc, nullptr);

    /* 0x80 is the euro sign in winansi, the bullet in PDFDocEncoding */
    result r = conv(pdc_bytes, bytes({0x80, 'a'}), pdc_utf8, 0, nullptr, winansi);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, bytes({0xE2, 0x82, 0xAC, 'a'}));
    // Without a mark, pdc_auto reads the byte through the given encoding: 80 becomes U+2022,
    // stored as 22 20.
    r = conv(pdc_auto, bytes({0x80}), pdc_utf16, 0, nullptr, pdfdoc);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, bytes({0x22, 0x20}));

    /* between two encodings through Unicode */
    r = conv(pdc_bytes, bytes({0x80, 'z'}), pdc_bytes, 0, nullptr, winansi, pdfdoc);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.fmt, pdc_bytes);
    EXPECT_EQ(r.out, bytes({0xA0, 'z'}));

    EXPECT_EQ(pdc_get_encoding_bytecode(pdc, winansi, 0x20AC), 0x80);
    EXPECT_EQ(pdc_get_encoding_bytecode(pdc, winansi, 'A'), 'A');
    // A character the encoding lacks gives -1, which can't be confused with a byte code.
    EXPECT_EQ(pdc_get_encoding_bytecode(pdc, winansi, 0x0100), -1);

    pdc_char_callback cb;
    pdc_init_char_callback(&cb);
    cb.mode = PDC_CHARCB_ERROR;
    /* no Unicode value for a byte */
    r = conv(pdc_bytes, bytes({'a', 0x81}), pdc_utf8, 0, &cb, winansi);
    EXPECT_EQ(r.rc, 1556);
    EXPECT_EQ(errmsg(), "Code x81 has no Unicode value in encoding 'winansi'");
    /* no code for a character */
    const std::u16string s = u"a\u0100";
    r = conv(pdc_utf16, utf16le(s), pdc_bytes, 0, &cb, nullptr, winansi);
    EXPECT_EQ(r.rc, 1554);
    EXPECT_EQ(errmsg(), "Unicode U+0100 not defined in encoding 'winansi'");

    /* replacement: counted, and a character replaced by a byte */
    cb.mode = PDC_CHARCB_REPLACE;
    cb.replacement = '?';
    r = conv(pdc_bytes, bytes({'a', 0x81, 0x8D}), pdc_utf8, 0, &cb, winansi);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, bytes({'a', '?', '?'}));
    EXPECT_EQ(cb.problems, 2);
    // U+0100 has no winansi code, so the question mark takes its place as one byte and the result
    // can stay pdc_bytes.
    r = conv(pdc_utf16, utf16le(s), pdc_bytes, 0, &cb, nullptr, winansi);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.fmt, pdc_bytes);
    EXPECT_EQ(r.out, bytes({'a', '?'}));
}

TEST_F(TextConv, CharacterReferences)
{
    struct {
        const char *in;
        const char *out;
    } utf8cases[] = {
        {"a&amp;b", "a&b"},
        {"&lt;&gt;", "<>"},
        {"&#65;&#x42;", "AB"},
        {"&euro;", "\xE2\x82\xAC"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&Sigma;&sigmaf;", "\xCE\xA3\xCF\x82"},
        {"a&amp b", "a&amp b"},       /* no semicolon: left as text */
        {"&&&amp;", "&&&"},
        {"&", "&"},
    };
    // In &&&amp; the first two ampersands start no reference and stay as text, and the third
    // begins &amp;, so three come out. &#65; is decimal and &#x42; hexadecimal; &#x1F600; lies
    // beyond 16 bits and takes four UTF-8 bytes.
    for (auto &c : utf8cases) {
        SCOPED_TRACE(c.in);
        result r = conv(pdc_utf8, bytes(c.in, std::strlen(c.in)), pdc_utf8, PDC_CONV_HTMLCHAR);
        ASSERT_EQ(r.rc, 0) << errmsg();
        EXPECT_EQ(std::string(r.out.begin(), r.out.end()), c.out);
    }

    /* UTF-16 and byte input resolve references too */
    result r = conv(pdc_utf16, utf16le(u"x&amp;&#x3B1;"), pdc_utf16, PDC_CONV_HTMLCHAR);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, utf16le(u"x&\u03B1"));
    // Six bytes: E9 and the five of &amp;. The encoding turns E9 into U+00E9, which is C3 A9 in
    // UTF-8.
    r = conv(pdc_bytes, bytes("\xE9&amp;", 6), pdc_utf8, PDC_CONV_HTMLCHAR, nullptr,
             pdc_get_encoding_vector(pdc, PDC_ENC_WINANSI));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, bytes({0xC3, 0xA9, '&'}));

    /* policies for references that can't be resolved */
    pdc_char_callback cb;
    pdc_init_char_callback(&cb);
    // In error mode the kind of failure picks the number: 1523 for a missing semicolon, 1522 for
    // an unknown name, 1521 for the surrogate D800 and 1524 for an unknown glyph name after the
    // dot.
    cb.mode = PDC_CHARCB_ERROR;
    r = conv(pdc_utf8, bytes("a&amp b", 7), pdc_utf8, PDC_CONV_HTMLCHAR, &cb);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(pdc_get_errnum(pdc), 1523);
    EXPECT_EQ(errmsg(), "Illegal character reference '&amp b' (delimiter ';' missing)");
    r = conv(pdc_utf8, bytes("&nosuch;", 8), pdc_utf8, PDC_CONV_HTMLCHAR, &cb);
    EXPECT_EQ(pdc_get_errnum(pdc), 1522);
    r = conv(pdc_utf8, bytes("&#xD800;", 8), pdc_utf8, PDC_CONV_HTMLCHAR, &cb);
    EXPECT_EQ(pdc_get_errnum(pdc), 1521);
    r = conv(pdc_utf8, bytes("&.nosuchglyph;", 14), pdc_utf8, PDC_CONV_HTMLCHAR, &cb);
    EXPECT_EQ(pdc_get_errnum(pdc), 1524);

    cb.mode = PDC_CHARCB_REPLACE;
    cb.replacement = 0xFFFD;
    // The whole reference turns into a single U+FFFD and counts as one problem; the x behind it is
    // kept.
    r = conv(pdc_utf8, bytes("&nosuch;x", 9), pdc_utf8, PDC_CONV_HTMLCHAR, &cb);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, bytes({0xEF, 0xBF, 0xBD, 'x'}));
    EXPECT_EQ(cb.problems, 1);

    /* other policies: a warning, the text stays */
    r = conv(pdc_utf8, bytes("&nosuch;", 8), pdc_utf8, PDC_CONV_HTMLCHAR);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "&nosuch;");

    /* glyph-name and code references through the callbacks */
    pdc_init_char_callback(&cb);
    cb.glyphname2unicode = [](void *, const char *name) {
        return std::strcmp(name, "Euro") == 0 ? 0x20AC : -1;
    };
    cb.code2unicode = [](void *, int code) { return code == 0x41 ? 0x391 : -1; };
    // The dot after the ampersand leads to the callbacks: .Euro goes by glyph name, .#x41 by code.
    // The code callback maps 41 to U+0391, so CE 91 comes out and not the letter A that &#x41;
    // would give.
    r = conv(pdc_utf8, bytes("&.Euro;&.#x41;", 14), pdc_utf8, PDC_CONV_HTMLCHAR, &cb);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, bytes({0xE2, 0x82, 0xAC, 0xCE, 0x91}));
}

TEST_F(TextConv, EscapeSequencesAndBackslashes)
{
    // The literal is split because a hex escape takes in every hex digit that follows, and \x1Bde
    // would be read as one value. Everything from the first ESC to the second is dropped, leaving
    // X.
    std::u16string esc = u"\x1B" u"de\x1B" u"X";
    result r = conv(pdc_utf16, utf16le(esc), pdc_utf8, PDC_CONV_ESCSEQU);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, bytes({'X'}));

    // Letter, hex and octal escapes in one string: \x41 is 65 and \101 is 64 + 1 = 65, both A. The
    // length 12 counts the source bytes, backslashes included.
    r = conv(pdc_utf8, bytes("a\\tb\\x41\\101", 12), pdc_utf8, PDC_CONV_BSSEQU);
    ASSERT_EQ(r.rc, 0) << errmsg();
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "a\tbAA");

    // A letter with no meaning after the backslash is an error; it isn't passed through as text.
    r = conv(pdc_utf8, bytes("bad\\q", 5), pdc_utf8, PDC_CONV_BSSEQU);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(pdc_get_errnum(pdc), 1574);
}

TEST_F(TextConv, FilterIllegalCharacters)
{
    pdc_char_callback cb;
    pdc_init_char_callback(&cb);
    cb.mode = PDC_CHARCB_REPLACE;
    cb.replacement = 0xFFFD;
    std::u16string text = u"a\x01" u"b";
    text.push_back(u'\xDC00');
    result r = conv(pdc_utf16, utf16le(text), pdc_utf8, PDC_CONV_FILTER, &cb);
    ASSERT_EQ(r.rc, 0) << errmsg();
    // The control character 01 and the lone surrogate are each replaced by U+FFFD, EF BF BD in
    // UTF-8.
    EXPECT_EQ(r.out, bytes({'a', 0xEF, 0xBF, 0xBD, 'b', 0xEF, 0xBF, 0xBD}));

    cb.mode = PDC_CHARCB_ERROR;
    r = conv(pdc_utf16, utf16le(text), pdc_utf8, PDC_CONV_FILTER, &cb);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(pdc_get_errnum(pdc), 1509);
}

TEST_F(TextConv, TextFormatNames)
{
    EXPECT_STREQ(pdc_get_textformat(pdc_utf16be), "utf16be");
    EXPECT_STREQ(pdc_get_textformat(pdc_textformat_undef), "undefined");
    // The lookup ignores case, so UTF8 finds the format that the list spells in its own way.
    EXPECT_EQ(pdc_get_keycode_ci("UTF8", pdc_textformat_keylist), pdc_utf8);
    EXPECT_STREQ(pdc_get_keyword(pdc_utf32, pdc_utfformat_keylist), "32");
}

/* Arbitrary input in every format and flag combination: the conversion
 * either succeeds with a terminated result or fails cleanly; the sanitizers
 * watch the buffers. */
TEST_F(TextConv, ArbitraryInputStaysInBounds)
{
    const pdc_text_format informats[] = {pdc_auto, pdc_auto2, pdc_bytes, pdc_bytes2, pdc_utf8,
                                         pdc_utf16, pdc_utf16be, pdc_utf16le, pdc_utf32};
    const pdc_text_format outformats[] = {pdc_bytes, pdc_utf8, pdc_utf16, pdc_utf16be,
                                          pdc_utf16le, pdc_utf32};
    const int flagbits[] = {PDC_CONV_TRY7BYTES, PDC_CONV_TRYBYTES, PDC_CONV_WITHBOM,
                            PDC_CONV_NOBOM, PDC_CONV_AUTOBOM, PDC_CONV_TMPALLOC,
                            PDC_CONV_HTMLCHAR, PDC_CONV_INFLATE, PDC_CONV_ESCSEQU,
                            PDC_CONV_BSSEQU, PDC_CONV_FILTER};
    /* bytes that steer the filters: marks, ESC, '&', ';', '#', '\\', surrogates */
    const unsigned char alphabet[] = {0x00, 0xFE, 0xFF, 0xEF, 0xBB, 0xBF, 0x1B, '&', ';', '#',
                                      'x', 'a', '1', '\\', 'n', 0xD8, 0xDC, 0x80, 0xC3, 0x41,
                                      0xF4, 0x90, 0x11, 0x7F};
    // The fixed seed repeats the same inputs on every run, so the iteration number in a failure
    // leads back to one input. All draws share this state: adding or moving one changes every
    // input after it.
    unsigned state = 12345;
    // The low bits of such a generator repeat after short periods, so eight are dropped before
    // callers take remainders.
    auto next = [&state]() { state = state * 1103515245u + 12345u; return state >> 8; };

    pdc_encodingvector *winansi = pdc_get_encoding_vector(pdc, PDC_ENC_WINANSI);
    int okcount = 0;
    for (int iter = 0; iter < 4000; iter++) {
        std::vector<unsigned char> text(next() % 40);
        // Two bytes in three come from the alphabet and the rest are arbitrary, so marks,
        // references and escapes form far more often than in uniform noise.
        for (auto &b : text)
            b = (next() % 3) ? alphabet[next() % sizeof alphabet] : (unsigned char) next();
        int flags = 0;
        for (int bit : flagbits)
            if (next() % 4 == 0)
                flags |= bit;
        pdc_char_callback cb;
        pdc_init_char_callback(&cb);
        // Gives -2, -1 or 0. The cast has to come before the subtraction, because next() is
        // unsigned and would wrap around.
        cb.mode = (int) (next() % 3) - 2;
        cb.replacement = (next() % 2) ? '?' : 0xFFFD;
        bool usecb = next() % 2;
        bool inev = next() % 3 == 0;
        bool outev = next() % 3 == 0;
        // The divisors repeat the array sizes, 9 and 6, and have to change with them.
        pdc_text_format in = informats[next() % 9];
        pdc_text_format out = outformats[next() % 6];

        SCOPED_TRACE("iteration " + std::to_string(iter));
        result r = conv(in, text, out, flags, usecb ? &cb : nullptr, inev ? winansi : nullptr,
                        outev ? winansi : nullptr);
        if (r.rc == 0) {
            okcount++;
            // Holds for an empty text as well, since its result still carries the terminating
            // zeros.
            EXPECT_FALSE(r.null);
        } else {
            EXPECT_TRUE(r.null);
        }
        /* a failure must leave the core usable */
        pdc_set_errmsg(pdc, 0, nullptr, nullptr, nullptr, nullptr);
    }
    /* both outcomes occur often enough to matter */
    EXPECT_GT(okcount, 1000);
    EXPECT_LT(okcount, 3900);
}
