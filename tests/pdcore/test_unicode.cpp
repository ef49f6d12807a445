/* Unicode converters, checked against ICU on a corpus of BMP, astral and
 * broken text, and the single-character helpers with their messages. */
#include <gtest/gtest.h>

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc_textconv.h"
#include "pc_unicode.h"
#include "uni_core_fixture.h"

using unitest::bytes;
using unitest::CoreTest;

namespace {

// Each alias holds code units of one encoding, so size() counts units and not characters: U+1F600
// is one element in u32s, two in u16s and four in u8s.
typedef std::vector<pdc_UTF32> u32s;
typedef std::vector<pdc_UTF16> u16s;
typedef std::vector<unsigned char> u8s;

/* Valid text: ASCII, Latin, Greek, CJK, specials, astral planes. */
const std::vector<u32s> valid_corpus = {
    {},
    {'H', 'e', 'l', 'l', 'o'},
    {'G', 'r', 0xFC, 0xDF, 'e'},
    {0x395, 0x3BB, 0x3BB, 0x3B7, 0x3BD, 0x3B9, 0x3BA, 0x3AC},
    {0x65E5, 0x672C, 0x8A9E},
    {0xFEFF, 'A', 0xFFFD, 0xFFFF, 0xE000},
    {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000},
    {0x1F600},
    {'a', 0x1F600, 'b', 0x10FFFF, 0x20000, 'c'},
    {0x10000, 0x10FFFF, 0xD7FF, 0xE000},
};

// Reference result for conv32to16. A code point needs at most two UTF-16 units, and the extra
// element leaves room for the terminator and keeps the buffer non-empty for the empty corpus
// entry.
u16s icu_utf16_from_utf32(const u32s &in)
{
    UErrorCode status = U_ZERO_ERROR;
    std::vector<UChar> out(in.size() * 2 + 1);
    int32_t len = 0;
    u_strFromUTF32(out.data(), (int32_t) out.size(), &len,
                   reinterpret_cast<const UChar32 *>(in.data()), (int32_t) in.size(), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    // ICU sets len to the units written without the terminator, so the copy drops the unused tail.
    return u16s(out.begin(), out.begin() + len);
}

// The status goes back to the caller because the broken-text tests expect a failure here. ICU does
// nothing when it is entered with a failed status, so the caller must pass one that is reset to
// U_ZERO_ERROR.
u8s icu_utf8_from_utf16(const u16s &in, UErrorCode &status)
{
    std::vector<char> out(in.size() * 4 + 1);
    int32_t len = 0;
    u_strToUTF8(out.data(), (int32_t) out.size(), &len,
                reinterpret_cast<const UChar *>(in.data()), (int32_t) in.size(), &status);
    if (U_FAILURE(status))
        return {};
    return u8s(out.begin(), out.begin() + len);
}

// One unit per input byte is enough room, since even a four-byte sequence becomes just two units.
u16s icu_utf16_from_utf8(const u8s &in, UErrorCode &status)
{
    std::vector<UChar> out(in.size() + 1);
    int32_t len = 0;
    u_strFromUTF8(out.data(), (int32_t) out.size(), &len,
                  reinterpret_cast<const char *>(in.data()), (int32_t) in.size(), &status);
    if (U_FAILURE(status))
        return {};
    return u16s(out.begin(), out.begin() + len);
}

// Expects success itself, so it suits well-formed UTF-16 only. The number of code points can't
// exceed the number of units.
u32s icu_utf32_from_utf16(const u16s &in)
{
    UErrorCode status = U_ZERO_ERROR;
    std::vector<UChar32> out(in.size() + 1);
    int32_t len = 0;
    u_strToUTF32(out.data(), (int32_t) out.size(), &len,
                 reinterpret_cast<const UChar *>(in.data()), (int32_t) in.size(), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    return u32s(out.begin(), out.begin() + len);
}

/* The sequence converters, run over whole buffers. */
pdc_convers_result conv32to16(const u32s &in, u16s &out, pdc_convers_flags f, size_t room = 0)
{
    // A room of 0 selects the worst-case size. Another value gives the target exactly that many
    // units, which lets a test provoke targetExhausted.
    out.assign(room ? room : in.size() * 2 + 1, 0);
    const pdc_UTF32 *s = in.data();
    pdc_UTF16 *t = out.data();
    pdc_convers_result r = pdc_convertUTF32toUTF16(&s, in.data() + in.size(), &t,
                                                   out.data() + out.size(), f);
    // The converter moves t past what it wrote, so the difference is the output length. This holds
    // after an error too, and EdgeValues relies on it to inspect the partial output.
    out.resize(t - out.data());
    return r;
}

pdc_convers_result conv16to8(const u16s &in, u8s &out, pdc_convers_flags f)
{
    // A unit encoded by itself takes up to three bytes and a pair takes four for two units, so
    // four bytes per unit can't run short, not even for lone surrogates in lenient mode.
    out.assign(in.size() * 4 + 1, 0);
    const pdc_UTF16 *s = in.data();
    pdc_UTF8 *t = out.data();
    pdc_convers_result r = pdc_convertUTF16toUTF8(&s, in.data() + in.size(), &t,
                                                  out.data() + out.size(), f);
    out.resize(t - out.data());
    return r;
}

pdc_convers_result conv8to16(const u8s &in, u16s &out)
{
    // The mode is fixed to strict here, as in conv32to8 and conv8to32, so results from these three
    // say nothing about lenient conversion.
    out.assign(in.size() + 1, 0);
    const pdc_UTF8 *s = in.data();
    pdc_UTF16 *t = out.data();
    pdc_convers_result r = pdc_convertUTF8toUTF16(&s, in.data() + in.size(), &t,
                                                  out.data() + out.size(), strictConversion);
    out.resize(t - out.data());
    return r;
}

pdc_convers_result conv16to32(const u16s &in, u32s &out, pdc_convers_flags f)
{
    out.assign(in.size() + 1, 0);
    const pdc_UTF16 *s = in.data();
    pdc_UTF32 *t = out.data();
    pdc_convers_result r = pdc_convertUTF16toUTF32(&s, in.data() + in.size(), &t,
                                                   out.data() + out.size(), f);
    out.resize(t - out.data());
    return r;
}

pdc_convers_result conv32to8(const u32s &in, u8s &out)
{
    // Four bytes is the longest UTF-8 form of a code point up to U+10FFFF; larger values come out
    // as the three-byte U+FFFD.
    out.assign(in.size() * 4 + 1, 0);
    const pdc_UTF32 *s = in.data();
    pdc_UTF8 *t = out.data();
    pdc_convers_result r = pdc_convertUTF32toUTF8(&s, in.data() + in.size(), &t,
                                                  out.data() + out.size(), strictConversion);
    out.resize(t - out.data());
    return r;
}

pdc_convers_result conv8to32(const u8s &in, u32s &out)
{
    out.assign(in.size() + 1, 0);
    const pdc_UTF8 *s = in.data();
    pdc_UTF32 *t = out.data();
    pdc_convers_result r = pdc_convertUTF8toUTF32(&s, in.data() + in.size(), &t,
                                                  out.data() + out.size(), strictConversion);
    out.resize(t - out.data());
    return r;
}

} // namespace

// Each entry goes from UTF-32 to UTF-16 and UTF-8 and back again, with ICU's answer compared at
// the steps. The conversions use ASSERT because later ones take their output as input; a failure
// ends the whole test, not just the current entry.
TEST(UnicodeConverters, AgreeWithIcuOnValidText)
{
    for (size_t i = 0; i < valid_corpus.size(); i++) {
        SCOPED_TRACE("corpus entry " + std::to_string(i));
        const u32s &text = valid_corpus[i];

        u16s utf16;
        ASSERT_EQ(conv32to16(text, utf16, strictConversion), conversionOK);
        EXPECT_EQ(utf16, icu_utf16_from_utf32(text));

        UErrorCode st = U_ZERO_ERROR;
        u8s icu8 = icu_utf8_from_utf16(utf16, st);
        ASSERT_TRUE(U_SUCCESS(st));
        u8s utf8;
        ASSERT_EQ(conv16to8(utf16, utf8, strictConversion), conversionOK);
        EXPECT_EQ(utf8, icu8);

        // The direct way from UTF-32 must give the same bytes as the way through UTF-16.
        u8s utf8b;
        ASSERT_EQ(conv32to8(text, utf8b), conversionOK);
        EXPECT_EQ(utf8b, icu8);

        u16s back16;
        ASSERT_EQ(conv8to16(utf8, back16), conversionOK);
        st = U_ZERO_ERROR;
        EXPECT_EQ(back16, icu_utf16_from_utf8(utf8, st));

        u32s back32;
        ASSERT_EQ(conv16to32(utf16, back32, strictConversion), conversionOK);
        EXPECT_EQ(back32, icu_utf32_from_utf16(utf16));
        u32s from8;
        ASSERT_EQ(conv8to32(utf8, from8), conversionOK);
        // Comparing with the original corpus entry closes the round trip without ICU.
        EXPECT_EQ(from8, text);

        // The second operand lets the empty entry pass whatever the check answers for a length of
        // 0, a value that IllegalUtf8StringMessage uses for terminated strings.
        EXPECT_TRUE(pdc_islegal_utf8string(nullptr, utf8.data(), (int) utf8.size(), 0) ||
                    utf8.empty());
    }
}

TEST(UnicodeConverters, BrokenUtf16IsRejectedLikeIcuInStrictMode)
{
    // A high surrogate as the very last unit is absent from this list because strict UTF-16 to
    // UTF-8 conversion accepts it, as EdgeValues pins down.
    const std::vector<u16s> broken = {
        {0xD800, 'x'},          /* high surrogate followed by a letter */
        {'a', 0xDC00},          /* lone low surrogate */
        {0xDC00, 0xD800, 'b'},  /* pair in the wrong order */
        {0xD83D, 0x0041},
    };
    for (const u16s &text : broken) {
        // A fresh status per entry is needed: a failure left from the entry before would make ICU
        // return at once and the check below pass without testing anything.
        UErrorCode st = U_ZERO_ERROR;
        icu_utf8_from_utf16(text, st);
        EXPECT_TRUE(U_FAILURE(st));
        u8s out8;
        EXPECT_EQ(conv16to8(text, out8, strictConversion), sourceIllegal);
        u32s out32;
        EXPECT_EQ(conv16to32(text, out32, strictConversion), sourceIllegal);
    }
}

TEST(UnicodeConverters, IllegalUtf8IsRejectedLikeIcu)
{
    // The entries sit just outside the legal ranges. F4 90 80 80, for example, decodes to
    // 0x110000, one past the last code point.
    const std::vector<u8s> illegal = {
        bytes({0xC0, 0x80}),             /* overlong NUL */
        bytes({0xE0, 0x80, 0x80}),       /* overlong */
        bytes({0xF0, 0x80, 0x80, 0x80}), /* overlong */
        bytes({0xF4, 0x90, 0x80, 0x80}), /* beyond U+10FFFF */
        bytes({0xF5, 0x80, 0x80, 0x80}),
        bytes({0xED, 0xA0, 0x80}),       /* encoded surrogate */
        bytes({'a', 0xC3}),              /* cut off */
        bytes({0x80}),                   /* stray continuation byte */
        bytes({0xC3, 0x28}),
    };
    for (const u8s &text : illegal) {
        UErrorCode st = U_ZERO_ERROR;
        icu_utf16_from_utf8(text, st);
        EXPECT_TRUE(U_FAILURE(st));
        u16s out;
        pdc_convers_result r = conv8to16(text, out);
        // Both results count as a refusal, because a sequence cut off at the end of the buffer,
        // such as 'a', C3, can be reported as exhausted input instead of illegal input.
        EXPECT_TRUE(r == sourceIllegal || r == sourceExhausted) << r;
    }
}

TEST(UnicodeConverters, EdgeValues)
{
    u16s out16;
    // Worked out: 0x1F600 - 0x10000 = 0xF600; its upper ten bits 0x3D give 0xD83D and its lower
    // ten bits 0x200 give 0xDE00.
    ASSERT_EQ(conv32to16({0x1F600}, out16, strictConversion), conversionOK);
    EXPECT_EQ(out16, (u16s{0xD83D, 0xDE00}));

    /* beyond U+10FFFF: strict reports it and goes on, lenient replaces */
    EXPECT_EQ(conv32to16({0x110000, 'A'}, out16, strictConversion), sourceIllegal);
    EXPECT_EQ(out16, (u16s{'A'}));
    EXPECT_EQ(conv32to16({0x110000}, out16, lenientConversion), conversionOK);
    EXPECT_EQ(out16, (u16s{0xFFFD}));
    /* a surrogate value stops strict conversion, passes in lenient mode */
    EXPECT_EQ(conv32to16({'A', 0xD800, 'B'}, out16, strictConversion), sourceIllegal);
    // Unlike the value beyond U+10FFFF above, the surrogate ends the run, so 'B' is missing from
    // the output.
    EXPECT_EQ(out16, (u16s{'A'}));
    EXPECT_EQ(conv32to16({0xD800}, out16, lenientConversion), conversionOK);
    EXPECT_EQ(out16, (u16s{0xD800}));
    /* a pair needs two units of room */
    EXPECT_EQ(conv32to16({'A', 0x1F600}, out16, strictConversion, 2), targetExhausted);
    // 'A' takes one of the two units. The pair doesn't fit in the one left, and no half of it is
    // written.
    EXPECT_EQ(out16, (u16s{'A'}));

    u8s out8;
    // conv32to8 runs in strict mode, yet values beyond U+10FFFF become U+FFFD (EF BF BD) with
    // conversionOK. This differs from strict UTF-32 to UTF-16, which returns sourceIllegal.
    ASSERT_EQ(conv32to8({0x200000}, out8), conversionOK);
    EXPECT_EQ(out8, bytes({0xEF, 0xBF, 0xBD}));
    ASSERT_EQ(conv32to8({0x110000}, out8), conversionOK);
    EXPECT_EQ(out8, bytes({0xEF, 0xBF, 0xBD}));

    /* a high surrogate as the last unit passes in both modes */
    EXPECT_EQ(conv16to8({0xD83D}, out8, strictConversion), conversionOK);
    // The surrogate is encoded like an ordinary three-byte character: 0xD83D splits into the bits
    // 0xD, 0x20 and 0x3D, which give ED, A0 and BD.
    EXPECT_EQ(out8, bytes({0xED, 0xA0, 0xBD}));
    EXPECT_EQ(conv16to8({0xD83D}, out8, lenientConversion), conversionOK);
    EXPECT_EQ(out8, bytes({0xED, 0xA0, 0xBD}));
    // The same two units are refused in strict mode by the broken UTF-16 test; lenient mode
    // encodes the surrogate alone and goes on with the letter.
    EXPECT_EQ(conv16to8({0xD83D, 0x41}, out8, lenientConversion), conversionOK);
    EXPECT_EQ(out8, bytes({0xED, 0xA0, 0xBD, 0x41}));

    /* UTF-8 to UTF-32 keeps encoded surrogates; to UTF-16 it refuses them */
    u32s out32;
    EXPECT_EQ(conv8to32(bytes({0xED, 0xA0, 0x80}), out32), conversionOK);
    EXPECT_EQ(out32, (u32s{0xD800}));
    EXPECT_EQ(conv8to16(bytes({0xED, 0xA0, 0x80}), out16), sourceIllegal);
    EXPECT_EQ(conv8to16(bytes({'a', 0xE2, 0x82}), out16), sourceExhausted);
    // The output before the cut-off sequence is kept.
    EXPECT_EQ(out16, (u16s{'a'}));
}

// Checks one sequence at a time, with its length given by the caller. The encoded surrogate ED A0
// 80 is legal here, in line with the UTF-8 to UTF-32 conversion, and F4 8F BF BF is U+10FFFF, the
// upper end. The five-byte form starting with F8 is refused.
TEST(UnicodeConverters, LegalSequenceTable)
{
    struct {
        std::vector<unsigned char> seq;
        bool legal;
    } cases[] = {
        {bytes({0x41}), true},
        {bytes({0xC3, 0xA9}), true},
        {bytes({0xED, 0xA0, 0x80}), true},
        {bytes({0xF4, 0x8F, 0xBF, 0xBF}), true},
        {bytes({0xE0, 0x80, 0x80}), false},
        {bytes({0xF0, 0x80, 0x80, 0x80}), false},
        {bytes({0xF4, 0x90, 0x80, 0x80}), false},
        {bytes({0xC0, 0x80}), false},
        {bytes({0xC1, 0xBF}), false},
        {bytes({0xF5, 0x80, 0x80, 0x80}), false},
        {bytes({0xC3, 0xC3}), false},
        {bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), false},
    };
    // The first byte is cast for the failure message because a stream would print an unsigned char
    // as a character.
    for (auto &c : cases)
        EXPECT_EQ(pdc_islegalUTF8(c.seq.data(), (int) c.seq.size()), c.legal ? 1 : 0)
            << (int) c.seq[0];
}

class UnicodeCore : public CoreTest {};

TEST_F(UnicodeCore, IllegalUtf8StringMessage)
{
    const unsigned char text[] = {'a', 'b', 'c', 0xC3, 0};
    // Without PDC_UTF8_ERRMSG the check only answers and leaves the error number at 0.
    EXPECT_FALSE(pdc_islegal_utf8string(pdc, text, 4, 0));
    EXPECT_EQ(pdc_get_errnum(pdc), 0);
    // A length of 0 means that the text runs to its terminating zero, so the lead byte C3 at index
    // 3 has no continuation byte.
    EXPECT_FALSE(pdc_islegal_utf8string(pdc, text, 0, PDC_UTF8_ERRMSG));
    EXPECT_EQ(pdc_get_errnum(pdc), 1507);
    EXPECT_EQ(errmsg(), "Invalid UTF-8 sequence \\xC3 (\xC3) at byte index 3");

    // The message lists four bytes from the bad one on, here FF and "abc", and adds dots because
    // more text follows.
    const unsigned char longer[] = {'x', 0xFF, 'a', 'b', 'c', 'd', 'e', 0};
    EXPECT_FALSE(pdc_islegal_utf8string(pdc, longer, 0, PDC_UTF8_ERRMSG));
    // The literal is split after \xFF because the letters a, b and c are hex digits and would
    // otherwise become part of the escape.
    EXPECT_EQ(errmsg(), "Invalid UTF-8 sequence \\xFF\\x61\\x62\\x63... (\xFF" "abc...) "
                        "at byte index 1");

    const unsigned char empty[] = {0};
    EXPECT_TRUE(pdc_islegal_utf8string(pdc, empty, 0, PDC_UTF8_ERRMSG));
}

TEST_F(UnicodeCore, SingleCharacterConversions)
{
    pdc_ushort u[2] = {0, 0};
    // The return value is the number of units stored, 1 or 2, with 0 for failure.
    EXPECT_EQ(pdc_char32_to_char16(pdc, 0x41, u, pdc_false), 1);
    EXPECT_EQ(u[0], 0x41);
    EXPECT_EQ(pdc_char32_to_char16(pdc, 0x1F600, u, pdc_false), 2);
    EXPECT_EQ(u[0], 0xD83D);
    EXPECT_EQ(u[1], 0xDE00);
    EXPECT_EQ(pdc_char32_to_char16(pdc, 0x110000, u, pdc_false), 0);
    EXPECT_EQ(pdc_get_errnum(pdc), 1505);
    EXPECT_EQ(errmsg(), "Invalid UTF-32 character U+110000");
    // The last argument decides how an error is reported: pdc_false records it for pdc_get_errnum
    // and errmsg, pdc_true raises it.
    EXPECT_EQ(raised([&] { pdc_char32_to_char16(pdc, 0x7FFFFFFF, u, pdc_true); }), 1505);

    const pdc_ushort pair[] = {'A', 0xD83D, 0xDE00, 0xDC00};
    int ic = 1;
    EXPECT_EQ(pdc_char16_to_char32(pdc, pair, &ic, 4, pdc_false), 0x1F600);
    // The index is moved to the second half of the pair and not past it, so a caller's loop
    // increment leads to the next character. For a single unit it stays where it was.
    EXPECT_EQ(ic, 2);
    ic = 0;
    EXPECT_EQ(pdc_char16_to_char32(pdc, pair, &ic, 4, pdc_false), 'A');
    EXPECT_EQ(ic, 0);
    ic = 3;
    EXPECT_EQ(pdc_char16_to_char32(pdc, pair, &ic, 4, pdc_false), -1);
    // No unit follows the stray low surrogate, so the message shows U+0000 as its partner.
    EXPECT_EQ(errmsg(), "Invalid UTF-16 surrogate pair <U+DC00,U+0000>");
    ic = 1;
    // A length of 2 ends the text after the high surrogate. The low one that follows in the array
    // must not be used, so this is a failure as well.
    EXPECT_EQ(pdc_char16_to_char32(pdc, pair, &ic, 2, pdc_false), -1);
    EXPECT_EQ(errmsg(), "Invalid UTF-16 surrogate pair <U+D83D,U+0000>");
    ic = 3;
    EXPECT_EQ(raised([&] { pdc_char16_to_char32(pdc, pair, &ic, 4, pdc_true); }), 1501);
}

/* Filters a UTF-16 text in place as the conversion does. */
static int filter(pdc_core *pdc, std::vector<pdc_ushort> &text, pdc_char_callback *cb)
{
    int n = (int) text.size();
    // Input and output share one buffer. This works because the write index doesn't overtake the
    // read index: a unit yields at most one unit and a pair at most two.
    int iw = 0;
    for (int ir = 0; ir < n; ir++) {
        // Both indexes go in by address. For a pair that is kept, the call must store the first
        // half and advance iw itself, since the loop stores just one value per call.
        int v = pdc_replace_illegal_utf16(pdc, text.data(), &ir, &iw, n, cb);
        // On an error the text keeps its old size and may already be partly overwritten.
        if (v < 0)
            return -1;
        text[iw++] = (pdc_ushort) v;
    }
    text.resize(iw);
    return 0;
}

TEST_F(UnicodeCore, ReplaceIllegalUtf16)
{
    pdc_char_callback cb;
    pdc_init_char_callback(&cb);
    cb.mode = PDC_CHARCB_REPLACE;
    cb.replacement = '?';

    // Thirteen units go in and twelve come out. Lone surrogates, the control 0x01 and the
    // noncharacter 0xFDD0 each become '?', while tab and 0x85 stay. The pair D83F DFFF is the
    // noncharacter U+1FFFF and shrinks to a single '?'.
    std::vector<pdc_ushort> text = {'a', 0xD800, 'b', 0x0001, 0xD83D, 0xDE00, 0xDC00,
                                    0x09, 0x85, 0xFDD0, 0xD83F, 0xDFFF, 'z'};
    ASSERT_EQ(filter(pdc, text, &cb), 0);
    EXPECT_EQ(text, (std::vector<pdc_ushort>{'a', '?', 'b', '?', 0xD83D, 0xDE00, '?',
                                             0x09, 0x85, '?', '?', 'z'}));

    // In error mode the three kinds of bad input give different messages: a control by its unit, a
    // lone surrogate as a bad pair, and a noncharacter by its full code point, here U+1FFFE.
    cb.mode = PDC_CHARCB_ERROR;
    std::vector<pdc_ushort> ctrl = {'a', 0x0B};
    EXPECT_EQ(filter(pdc, ctrl, &cb), -1);
    EXPECT_EQ(errmsg(), "Illegal UTF-16 character U+000B");
    std::vector<pdc_ushort> lone = {'a', 0xDC00, 'b'};
    EXPECT_EQ(filter(pdc, lone, &cb), -1);
    EXPECT_EQ(pdc_get_errnum(pdc), 1501);
    std::vector<pdc_ushort> nonchar = {0xD83F, 0xDFFE};
    EXPECT_EQ(filter(pdc, nonchar, &cb), -1);
    EXPECT_EQ(errmsg(), "Invalid UTF-32 character U+1FFFE");

    /* without a record a replacement character stands in */
    std::vector<pdc_ushort> plain = {0x1F, 'x'};
    ASSERT_EQ(filter(pdc, plain, nullptr), 0);
    EXPECT_EQ(plain, (std::vector<pdc_ushort>{0xFFFD, 'x'}));
}

TEST_F(UnicodeCore, DeflateUnicode)
{
    // Starts at -1 so that the 0 expected after success shows that the call wrote it.
    int high = -1;
    const pdc_ushort ab[] = {'A', 0xE9, 'B'};
    // The length is in bytes and the next argument is the width of a character. Narrowing works
    // when each character fits in one byte.
    const char *s = pdc_deflate_unicode(pdc, ab, sizeof ab, 2, &high);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(std::string(s), "A\xE9" "B");

    const pdc_uint32 wide[] = {'A', 0x100};
    EXPECT_EQ(pdc_deflate_unicode(pdc, wide, sizeof wide, 4, &high), nullptr);
    // On failure the result is null and the character that doesn't fit is handed back.
    EXPECT_EQ(high, 0x100);

    const pdc_ushort a100[] = {'A', 0x100};
    EXPECT_EQ(pdc_deflate_unicode(pdc, a100, sizeof a100, 2, &high), nullptr);
    EXPECT_EQ(high, 0x100);
}

/* pdc_convert_string between the UTF forms agrees with ICU. */
TEST_F(UnicodeCore, ConvertStringAgreesWithIcu)
{
    for (size_t i = 0; i < valid_corpus.size(); i++) {
        SCOPED_TRACE("corpus entry " + std::to_string(i));
        const u32s &text = valid_corpus[i];
        // Input and expected output both come from ICU or the corpus, so an error made alike in
        // two directions can't cancel out. Entry 5 begins with U+FEFF, which has to survive as a
        // character in these calls.
        u16s icu16 = icu_utf16_from_utf32(text);
        UErrorCode st = U_ZERO_ERROR;
        u8s icu8 = icu_utf8_from_utf16(icu16, st);

        // The target format is passed by address and must be set before each call. Lengths are in
        // bytes, hence the factors 2 and 4, and the caller frees the result.
        pdc_text_format out = pdc_utf8;
        pdc_byte *res = nullptr;
        int len = 0;
        ASSERT_EQ(pdc_convert_string(pdc, pdc_utf16, 0, nullptr, nullptr,
                                     (const pdc_byte *) icu16.data(), (int) icu16.size() * 2,
                                     &out, nullptr, &res, &len, 0, pdc_false), 0);
        EXPECT_EQ(bytes(res, len), icu8);
        pdc_free(pdc, res);

        out = pdc_utf16;
        ASSERT_EQ(pdc_convert_string(pdc, pdc_utf8, 0, nullptr, nullptr, icu8.data(),
                                     (int) icu8.size(), &out, nullptr, &res, &len, 0,
                                     pdc_false), 0);
        EXPECT_EQ(out, pdc_utf16);
        // Compares raw bytes, so the output must be in the machine's byte order with no byte order
        // mark added.
        EXPECT_EQ(bytes(res, len), bytes(icu16.data(), icu16.size() * 2));
        pdc_free(pdc, res);

        out = pdc_utf32;
        ASSERT_EQ(pdc_convert_string(pdc, pdc_utf8, 0, nullptr, nullptr, icu8.data(),
                                     (int) icu8.size(), &out, nullptr, &res, &len, 0,
                                     pdc_false), 0);
        EXPECT_EQ(bytes(res, len), bytes(text.data(), text.size() * 4));
        pdc_free(pdc, res);

        out = pdc_utf8;
        ASSERT_EQ(pdc_convert_string(pdc, pdc_utf32, 0, nullptr, nullptr,
                                     (const pdc_byte *) text.data(), (int) text.size() * 4,
                                     &out, nullptr, &res, &len, 0, pdc_false), 0);
        EXPECT_EQ(bytes(res, len), icu8);
        pdc_free(pdc, res);
    }
}

TEST_F(UnicodeCore, ConvertStringRefusesLoneSurrogates)
{
    const pdc_ushort lone[] = {'a', 0xDC00, 'b'};
    pdc_text_format out = pdc_utf8;
    pdc_byte *res = nullptr;
    // Preset to a value other than 0 to show that a failed call clears the length.
    int len = 7;
    EXPECT_EQ(pdc_convert_string(pdc, pdc_utf16, 0, nullptr, nullptr,
                                 (const pdc_byte *) lone, sizeof lone, &out, nullptr,
                                 &res, &len, 0, pdc_false), 1504);
    EXPECT_EQ(res, nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(errmsg(), "Invalid UTF-16 string");
    EXPECT_EQ(raised([&] {
        pdc_convert_string(pdc, pdc_utf16, 0, nullptr, nullptr, (const pdc_byte *) lone,
                           sizeof lone, &out, nullptr, &res, &len, 0, pdc_true);
    }), 1504);

    // A surrogate value is refused in UTF-32 input too, although the lenient UTF-32 to UTF-16
    // converter lets it through.
    const pdc_uint32 sur32[] = {'a', 0xD800};
    out = pdc_utf8;
    EXPECT_EQ(pdc_convert_string(pdc, pdc_utf32, 0, nullptr, nullptr,
                                 (const pdc_byte *) sur32, sizeof sur32, &out, nullptr,
                                 &res, &len, 0, pdc_false), 1504);
    EXPECT_EQ(errmsg(), "Invalid UTF-32 string");
}
