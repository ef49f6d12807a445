/* The printf engine: PDF numbers, directives, errors, bounded buffers,
 * output to files. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fmt_testkit.h"
#include "pc_file.h"
#include "pc_printf.h"

namespace {

using fmttest::CommaLocale;

// Fixture for the tests that need a live context. They lean on four inherited members: pdc is the
// context, fmt() returns the formatted text as a string, raised() runs a callable and gives the
// error number, with 0 meaning that nothing was raised, and errmsg() gives the text of that error.
class OutputTest : public fmttest::CoreTest {
protected:
    std::string pdfnum(double v, const char *format = "%f")
    {
        return fmt(PDC_PDF_NUMBERS, format, v);
    }
};

/* ---------------- PDF numbers ---------------- */

struct PdfNumCase {
    // One row of the PDF number table: the input, the two context settings in force, and the exact
    // text wanted.
    double value;
    const char *format;
    // Written to pdc->compatibility before formatting. Rows with 130 or 140 exercise the integer
    // rounding of large values, rows with 170 keep the fraction.
    int compatibility;
    // Number of decimals used when the directive has no precision of its own. An explicit
    // precision wins: "%.9f" at floatdigits 4 still yields nine decimals.
    int floatdigits;
    const char *expected;
};

const PdfNumCase pdfnum_cases[] = {
    {12.345678, "%f", 170, 4, "12.3457"},
    {2.99996, "%f", 170, 4, "3"},
    {0.5, "%f", 170, 4, "0.5"},
    {2, "%f", 170, 4, "2"},
    {100, "%f", 170, 4, "100"},
    {0, "%f", 170, 4, "0"},
    {-0.25, "%f", 170, 4, "-0.25"},
    {-12.345678, "%f", 170, 4, "-12.3457"},
    {-2.99996, "%f", 170, 4, "-3"},
    /* the zero band and the smallest step */
    {0.00001, "%f", 170, 4, "0"},
    {-0.00001, "%f", 170, 4, "0"},
    {1.49e-5, "%f", 170, 4, "0"},
    {-1.49e-5, "%f", 170, 4, "0"},
    {1.5e-5, "%f", 170, 4, "0.0001"},
    {-1.5e-5, "%f", 170, 4, "-0.0001"},
    {0.00002, "%f", 170, 4, "0.0001"},
    {1e-4, "%f", 170, 4, "0.0001"},
    {1.2e-4, "%f", 170, 4, "0.0001"},
    {1.6e-4, "%f", 170, 4, "0.0002"},
    {-1e-4, "%f", 170, 4, "-0.0001"},
    /* rounding of the fraction */
    {1.00004, "%f", 170, 4, "1"},
    {1.00005, "%f", 170, 4, "1.0001"},
    {0.125, "%.2f", 170, 4, "0.13"},
    {9.99999, "%.2f", 170, 4, "10"},
    {1.05, "%f", 170, 4, "1.05"},
    {0.000123, "%.6f", 170, 4, "0.000123"},
    /* floatdigits 7 and above narrow the zero band */
    {7e-6, "%f", 170, 7, "0"},
    {8e-6, "%f", 170, 7, "0.000008"},
    {1.23456789, "%f", 170, 7, "1.2345679"},
    {1.23456789, "%f", 170, 3, "1.235"},
    {0.123456789, "%.9f", 170, 4, "0.123456789"},
    /* compatibility below 1.5 rounds large numbers to integers */
    {40000.4, "%f", 140, 4, "40000"},
    {40000.4, "%f", 170, 4, "40000.4"},
    {40000.6, "%f", 140, 4, "40001"},
    {-40000.6, "%f", 140, 4, "-40001"},
    {32766.5, "%f", 140, 4, "32766.5"},
    {32767.0, "%f", 130, 4, "32767"},
    {2147483647.0, "%f", 170, 4, "2147483647"},
    {-2147483647.0, "%f", 170, 4, "-2147483647"},
    {123456789.123, "%f", 170, 4, "123456789.123"},
    /* %g is the same in PDF mode; width and flags are ignored */
    {12.345678, "%g", 170, 4, "12.3457"},
    {1.5, "%10f", 170, 4, "1.5"},
    {1.5, "%-+010f", 170, 4, "1.5"},
};

// Runs the whole table against one context, so that the plain and the decimal comma test share the
// same expectations. The settings of the last row stay in pdc afterwards; code added after a call
// must set compatibility and floatdigits itself if it depends on them.
void check_pdfnum_table(OutputTest &t, pdc_core *pdc)
{
    for (const PdfNumCase &c : pdfnum_cases) {
        // Both settings must be in place before fmt() runs, because the formatter takes them from
        // the context and not from its arguments.
        pdc->compatibility = c.compatibility;
        pdc->floatdigits = c.floatdigits;
        std::string got = t.fmt(PDC_PDF_NUMBERS, c.format, c.value);
        EXPECT_EQ(got, c.expected) << c.format << " of " << c.value << " at compatibility "
                                   << c.compatibility << ", floatdigits " << c.floatdigits;
        // Independent of the expected text, so a table row that was itself written with an
        // exponent or a comma fails too.
        EXPECT_EQ(got.find_first_of("eE,"), std::string::npos) << got;
    }
}

TEST_F(OutputTest, PdfNumberTable)
{
    check_pdfnum_table(*this, pdc);
}

TEST_F(OutputTest, PdfNumberTableUnderDecimalCommaLocale)
{
    // Must stay in scope until the table has run, since the point of the test is to format while
    // the comma locale is in force.
    CommaLocale loc;
    // A missing locale skips the test instead of failing it, because the result would say nothing
    // about commas.
    if (!loc.active())
        GTEST_SKIP() << "no German locale on this machine";
    check_pdfnum_table(*this, pdc);
}

TEST_F(OutputTest, PdfNumbersNeverUseExponentsAcrossMagnitudes)
{
    // Covers tiny values inside the zero band up to values near the upper limit. At e = 9 the
    // factors 1.0 and 1.7 are still formatted, while 9.99e9 is left out by the range check below.
    for (int e = -12; e <= 9; e++) {
        for (double m : {1.0, 1.7, 9.99}) {
            for (double sign : {1.0, -1.0}) {
                double v = sign * m * std::pow(10.0, e);
                // Larger magnitudes raise error 1906 instead of giving text, which PdfNumberErrors
                // covers.
                if (std::fabs(v) > 2147483647.0)
                    continue;
                std::string s = pdfnum(v);
                EXPECT_EQ(s.find_first_of("eE,"), std::string::npos) << v << " -> " << s;
                // Small negative inputs such as -1e-12 collapse to zero, and the sign has to go
                // with them.
                EXPECT_NE(s, "-0") << v;
            }
        }
    }
}

TEST_F(OutputTest, PdfNumberErrors)
{
    // The limit is on the magnitude: 2147483647.0 is accepted in the table above, 2147483648.0 is
    // refused. The message for -3e9 shows the number without its sign. NaN and both infinities
    // have an error number of their own.
    struct Case {
        double value;
        int errnum;
        const char *message;
    } cases[] = {
        {3e9, 1906, "Floating point number 3000000000.000000 too large for PDF"},
        {-3e9, 1906, "Floating point number 3000000000.000000 too large for PDF"},
        {2147483648.0, 1906, "Floating point number 2147483648.000000 too large for PDF"},
        {std::nan(""), 1907, "Bad floating point number for PDF"},
        {std::numeric_limits<double>::infinity(), 1907, "Bad floating point number for PDF"},
        {-std::numeric_limits<double>::infinity(), 1907, "Bad floating point number for PDF"},
    };
    for (const Case &c : cases) {
        char buf[64];
        int err = raised([&] { pdc_sprintf(pdc, PDC_PDF_NUMBERS, buf, "x=%f", c.value); });
        EXPECT_EQ(err, c.errnum) << c.value;
        EXPECT_EQ(errmsg(), c.message);
        // The literal text before the directive has already been stored and is terminated even
        // though the call raised an error.
        EXPECT_STREQ(buf, "x=") << "output up to the failing directive";
    }
}

/* ---------------- numbers outside PDF mode ---------------- */

TEST_F(OutputTest, CLibraryNumbersAlwaysUseAPoint)
{
    // Outside PDF mode the usual C layout applies, with padding and trailing zeros kept. Two rows
    // pin special rounding: -0.0000001 with no decimals prints "0" without a sign, and the tie 2.5
    // goes to the even neighbour, "2".
    struct Case {
        const char *format;
        double value;
        const char *expected;
    } cases[] = {
        {"%.2f", 1.5, "1.50"},
        {"%f", 0.5, "0.500000"},
        {"%8.3f", -2.25, "  -2.250"},
        {"%g", 0.25, "0.25"},
        {"%.0f", -0.0000001, "0"},
        {"%.0f", 2.5, "2"},
    };
    // Shared by two passes, one in the locale the test starts with and one under the comma locale.
    // The first pass has already checked the table when the second one has to be skipped.
    auto check = [&] {
        for (const Case &c : cases)
            EXPECT_EQ(fmt(0, c.format, c.value), c.expected) << c.format;
        EXPECT_EQ(fmt(0, "%f", std::nan("")), "nan");
        // Infinity is printed as "nan" as well, and no error is raised here, in contrast to PDF
        // mode.
        EXPECT_EQ(fmt(0, "%f", std::numeric_limits<double>::infinity()), "nan");
    };
    check();
    CommaLocale loc;
    if (!loc.active())
        GTEST_SKIP() << "no German locale on this machine";
    check();
}

TEST_F(OutputTest, ReproducibleRunRounding)
{
    // With ptfrun set, ties round away from zero, so 2.5 gives "3" where the normal mode gives
    // "2". For "%.2f" the value is rounded to a multiple of 0.05: 0.125 / 0.05 is 2.5, which goes
    // up to 3, and 3 * 0.05 is 0.15.
    pdc->ptfrun = pdc_true;
    EXPECT_EQ(fmt(0, "%f", 0.1), "0.1");              /* "%f" becomes "%.12g" */
    EXPECT_EQ(fmt(0, "%f", 1.0 / 3.0), "0.333333333333");
    EXPECT_EQ(fmt(0, "%.0f", 2.5), "3");              /* half away from zero */
    EXPECT_EQ(fmt(0, "%.0f", -2.5), "-3");
    EXPECT_EQ(fmt(0, "%.2f", 0.125), "0.15");         /* multiple of 1/(10*2) */
    // Clearing the flag restores the C layout at once, which shows that it is consulted per call.
    pdc->ptfrun = pdc_false;
    EXPECT_EQ(fmt(0, "%f", 0.1), "0.100000");
}

/* ---------------- other directives ---------------- */

TEST_F(OutputTest, IntegerDirectives)
{
    EXPECT_EQ(fmt(0, "%5d", 42), "   42");
    EXPECT_EQ(fmt(0, "%-5d|", 42), "42   |");
    // Zero filling goes between the sign and the digits, and the sign counts towards the width of
    // 5.
    EXPECT_EQ(fmt(0, "%05d", -42), "-0042");
    EXPECT_EQ(fmt(0, "%+d", 7), "+7");
    EXPECT_EQ(fmt(0, "%+05d", 7), "+0007");
    EXPECT_EQ(fmt(0, "%+5d", 7), "   +7");
    EXPECT_EQ(fmt(0, "%-05d|", 3), "3    |");          /* "-" forces blanks */
    EXPECT_EQ(fmt(0, "%d", 0), "0");
    // The minimum values deserve their own checks because their magnitude does not fit the signed
    // type, so a plain negation would overflow.
    EXPECT_EQ(fmt(0, "%d", INT32_MIN), "-2147483648");
    EXPECT_EQ(fmt(0, "%ld", -1L), "-1");
    EXPECT_EQ(fmt(0, "%lld", static_cast<long long>(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(fmt(0, "%u", 4294967295u), "4294967295");
    EXPECT_EQ(fmt(0, "%lu", 123456UL), "123456");
    EXPECT_EQ(fmt(0, "%llu", 18446744073709551615ULL), "18446744073709551615");
    // Lower case x gives upper case digits too, unlike the C library.
    EXPECT_EQ(fmt(0, "%x", 255u), "FF");
    EXPECT_EQ(fmt(0, "%X", 255u), "FF");
    EXPECT_EQ(fmt(0, "%04x", 10u), "000A");
    EXPECT_EQ(fmt(0, "%lx", 0xABCDEFUL), "ABCDEF");
    EXPECT_EQ(fmt(0, "%llX", 0x1234567890ULL), "1234567890");
    // The width comes from the argument list, ahead of the value. A negative one means left
    // alignment with its magnitude as the width, so -4 gives "7   ".
    EXPECT_EQ(fmt(0, "%*d|", 4, 7), "   7|");
    EXPECT_EQ(fmt(0, "%*d|", -4, 7), "7   |");
    EXPECT_EQ(fmt(0, "%c%c", 'A', 0x142), "AB");       /* low byte */
    EXPECT_EQ(fmt(0, "100%%"), "100%");
}

TEST_F(OutputTest, StringDirectives)
{
    EXPECT_EQ(fmt(0, "%s", static_cast<const char *>(nullptr)), "(NULL)");
    EXPECT_EQ(fmt(0, "%.3s", "abcdef"), "abc");
    EXPECT_EQ(fmt(0, "%-6s|", "ab"), "ab    |");
    EXPECT_EQ(fmt(0, "%6s|", "ab"), "    ab|");
    // The zero flag also fills strings on the left.
    EXPECT_EQ(fmt(0, "%06s", "ab"), "0000ab");
    EXPECT_EQ(fmt(0, "%.*s", 2, "abc"), "ab");
    // A negative precision from the argument list counts as no precision, so the string is not
    // cut.
    EXPECT_EQ(fmt(0, "%.*s", -1, "abc"), "abc");
    EXPECT_EQ(fmt(0, "%1s", "abc"), "abc");
    // Here %a takes a string argument, not a double as in the C library.
    EXPECT_EQ(fmt(0, "%a|%s", "x", "y"), "x|y");
    EXPECT_EQ(fmt(0, "[%.s]", "abc"), "[abc]");         /* "." alone: no precision */
}

TEST_F(OutputTest, TextDirective)
{
    // %T consumes two arguments, a pointer and a length. Length 0 means that the text runs up to
    // its NUL.
    EXPECT_EQ(fmt(0, "%T", "abc", 0), "abc");
    EXPECT_EQ(fmt(0, "%T", "abcdef", 3), "abc");
    // A null pointer still uses up its length argument: the 5 is skipped and %d receives the 9. If
    // it were not consumed, the directives that follow would read the wrong arguments.
    EXPECT_EQ(fmt(0, "%T|%d", static_cast<const char *>(nullptr), 5, 9), "(NULL)|9");
    /* without a log, bytes go out in the "readable0" form */
    EXPECT_EQ(fmt(0, "%T", "A\001\"", 3), "A\\001\\\"");
}

TEST_F(OutputTest, PointerDirective)
{
    int x = 0;
    std::string s = fmt(0, "%p", static_cast<void *>(&x));
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s.substr(0, 2), "0x");
    // The address differs from run to run, so the digits are parsed back and compared as a number.
    EXPECT_EQ(std::stoull(s.substr(2), nullptr, 16), reinterpret_cast<uintptr_t>(&x));
}

TEST_F(OutputTest, UnknownDirectivesRaise1908)
{
    // The message names the offending character with any length prefix, and prints "?" where the
    // character is not printable or the format has ended; the code in parentheses is that of the
    // character itself. In "abc% " the blank is taken as a flag, so the directive ends at the NUL
    // and the code is 0x00.
    struct Case {
        const char *format;
        const char *message;
    } cases[] = {
        {"abc%q", "Unknown vsprintf() format 'q' (0x71)"},
        {"abc%", "Unknown vsprintf() format '?' (0x00)"},
        {"abc%lq", "Unknown vsprintf() format 'lq' (0x71)"},
        {"abc%l", "Unknown vsprintf() format 'l?' (0x00)"},
        {"abc%lf", "Unknown vsprintf() format 'lf' (0x66)"},
        {"abc%5\x80", "Unknown vsprintf() format '?' (0x80)"},
        {"abc% ", "Unknown vsprintf() format '?' (0x00)"},
    };
    for (const Case &c : cases) {
        char buf[64];
        // The filler makes the later string comparison meaningful: "abc" can only match if a NUL
        // was stored right behind it.
        std::memset(buf, 'z', sizeof buf);
        int err = raised([&] { pdc_sprintf(pdc, 0, buf, c.format, 1.0); });
        EXPECT_EQ(err, 1908) << c.format;
        EXPECT_EQ(errmsg(), c.message) << c.format;
        EXPECT_STREQ(buf, "abc");
    }
}

/* ---------------- bounded buffers ---------------- */

TEST_F(OutputTest, SilentTruncationAlwaysTerminates)
{
    // Much larger than the sizes tried, so that a write past the stated size lands in memory that
    // the test can inspect.
    char buf[32];
    size_t size = 0;
    // Wraps the va_list function so that it can be called with plain arguments. The buffer is
    // refilled before each call, and size is captured by reference so that the loop below controls
    // it. The format must remain a by-value parameter, because va_start on a reference is
    // undefined.
    auto vsn = [&](const char *format, ...) {
        std::memset(buf, 'z', sizeof buf);
        va_list ap;
        va_start(ap, format);
        int r = pdc_vsnprintf(pdc, buf, size, format, ap);
        va_end(ap);
        return r;
    };
    /* each call checked right after it ran */
    for (size = 1; size <= 12; size++) {
        auto check = [&](int r, const std::string &expected, const char *what) {
            EXPECT_EQ(r, static_cast<int>(expected.size())) << what << " size " << size;
            // One byte is reserved for the NUL. For size 4 and ten characters of output, min(3,
            // 10) leaves "012", while the result still reports 10.
            size_t stored = std::min(size - 1, expected.size());
            EXPECT_EQ(std::string(buf), expected.substr(0, stored)) << what << " size " << size;
            for (size_t i = size; i < sizeof buf; i++)
                ASSERT_EQ(buf[i], 'z') << what << ": write past the buffer at " << i;
        };
        check(vsn("%s", "0123456789"), "0123456789", "%s");
        check(vsn("01234%s", "56789"), "0123456789", "literal and %s");
        check(vsn("%d%d", 1234, 56789), "123456789", "%d%d");
        check(vsn("%5d|", 7), "    7|", "padded %d");
        check(vsn("%-8s|", "ab"), "ab      |", "left %s");
        check(vsn("0123456789"), "0123456789", "literal");
    }
}

TEST_F(OutputTest, ExampleTruncation)
{
    char buf[5];
    auto vsn = [&](const char *format, ...) {
        va_list ap;
        va_start(ap, format);
        int r = pdc_vsnprintf(pdc, buf, sizeof buf, format, ap);
        va_end(ap);
        return r;
    };
    // The result is the length that the full text would have had, so a caller detects truncation
    // by comparing it with the buffer size.
    EXPECT_EQ(vsn("%s", "abcdefghij"), 10);
    EXPECT_STREQ(buf, "abcd");
}

TEST_F(OutputTest, CheckedBufferRaises1909)
{
    char buf[8];
    std::memset(buf, 'z', sizeof buf);
    // Unlike pdc_vsnprintf, this function treats lack of room as an error and does not cut the
    // text silently.
    int err = raised([&] { pdc_snprintf(pdc, buf, 5, "%s", "toolong"); });
    EXPECT_EQ(err, 1909);
    EXPECT_EQ(errmsg(), "Buffer overflow in formatting function");
    // Which characters remain after the error is left open; the test only demands a terminated
    // string within the five bytes.
    EXPECT_LT(std::strlen(buf), 5u);
    EXPECT_EQ(buf[5], 'z');

    /* exactly size - 1 characters fit */
    EXPECT_EQ(raised([&] { pdc_snprintf(pdc, buf, 5, "%d", 1234); }), 0);
    EXPECT_STREQ(buf, "1234");
    EXPECT_EQ(raised([&] { pdc_snprintf(pdc, buf, 5, "%d", 12345); }), 1909);

    /* a buffer of size 0 takes nothing, not even the NUL */
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(raised([&] { pdc_snprintf(pdc, buf, 0, "x"); }), 1909);
    // Empty output fits even a size of 0, so no error is raised, and the NUL is left out.
    EXPECT_EQ(raised([&] { EXPECT_EQ(pdc_snprintf(pdc, buf, 0, ""), 0); }), 0);
    auto vsn0 = [&](const char *format, ...) {
        va_list ap;
        va_start(ap, format);
        int r = pdc_vsnprintf(pdc, buf, 0, format, ap);
        va_end(ap);
        return r;
    };
    // With size 0 the silent variant merely measures: it returns 3 and leaves the buffer alone.
    EXPECT_EQ(vsn0("%s", "abc"), 3);
    for (char c : buf)
        EXPECT_EQ(c, 'z');
}

TEST_F(OutputTest, SprintfIsBoundedByTheArray)
{
    // The second array directly follows the first, so it catches anything written beyond name.
    struct Holder {
        char name[16];
        char after[16];
    } h;
    std::memset(&h, 'z', sizeof h);
    // The destination is passed as an array, and its 16 bytes form the limit. The string argument
    // alone has 16 characters, so there is no room for the NUL, let alone for the number.
    int err = raised([&] { pdc_sprintf(pdc, 0, h.name, "%s-%d", "a-long-name-here", 12345); });
    EXPECT_EQ(err, 1909);
    for (char c : h.after)
        ASSERT_EQ(c, 'z');
    EXPECT_LT(std::strlen(h.name), sizeof h.name);

    // Fifteen characters plus the NUL fill the array exactly.
    EXPECT_EQ(raised([&] { pdc_sprintf(pdc, 0, h.name, "%s", "fifteen chars.."); }), 0);
    EXPECT_STREQ(h.name, "fifteen chars..");
}

TEST_F(OutputTest, SprintfThroughAPointerIsBoundedByTheGeneralSize)
{
    // Twice the limit, so that an overrun would stay inside the vector and show up as a changed
    // filler byte.
    std::vector<char> big(2 * PDC_GEN_BUFSIZE, 'z');
    // Through a pointer the size of the destination is unknown to the call, and PDC_GEN_BUFSIZE is
    // applied instead. A caller that passes a pointer to a smaller buffer is therefore not
    // protected by this limit.
    char *p = big.data();
    std::string fits(PDC_GEN_BUFSIZE - 1, 'x');
    std::string toolong(PDC_GEN_BUFSIZE, 'x');

    EXPECT_EQ(raised([&] {
                  EXPECT_EQ(pdc_sprintf(pdc, 0, p, "%s", fits.c_str()),
                            static_cast<int>(fits.size()));
              }),
              0);
    EXPECT_EQ(std::string(p), fits);

    std::fill(big.begin(), big.end(), 'z');
    EXPECT_EQ(raised([&] { pdc_sprintf(pdc, 0, p, "%s", toolong.c_str()); }), 1909);
    EXPECT_LT(std::strlen(p), static_cast<size_t>(PDC_GEN_BUFSIZE));
    for (size_t i = PDC_GEN_BUFSIZE; i < big.size(); i++)
        ASSERT_EQ(big[i], 'z');
}

TEST_F(OutputTest, UncheckedModeIsBoundedToo)
{
    std::vector<char> big(2 * PDC_GEN_BUFSIZE, 'z');
    std::string arg(PDC_GEN_BUFSIZE + 100, 'x');
    // Calls the common routine directly with no output file. A size of 0 means the general limit
    // PDC_GEN_BUFSIZE here, whereas pdc_snprintf takes 0 literally.
    auto vx = [&](size_t size, const char *format, ...) {
        va_list ap;
        va_start(ap, format);
        int r = pdc_vxprintf(pdc, 0, 0, big.data(), size, nullptr, format, ap);
        va_end(ap);
        return r;
    };
    EXPECT_EQ(raised([&] { vx(0, "%s", arg.c_str()); }), 1909);
    for (size_t i = PDC_GEN_BUFSIZE; i < big.size(); i++)
        ASSERT_EQ(big[i], 'z');
    // Ten characters need eleven bytes with the NUL, one more than the size given.
    EXPECT_EQ(raised([&] { vx(10, "%s", "0123456789"); }), 1909);
    EXPECT_EQ(big[10], 'z');
    EXPECT_EQ(raised([&] { EXPECT_EQ(vx(0, "%s", "short"), 5); }), 0);
    EXPECT_STREQ(big.data(), "short");
}

TEST_F(OutputTest, VsprintfBoundIs4096)
{
    std::vector<char> big(3 * PDC_GEN_BUFSIZE, 'z');
    auto vs = [&](const char *format, ...) {
        va_list ap;
        va_start(ap, format);
        char *p = big.data();
        int r = pdc_vsprintf(pdc, 0, p, format, ap);
        va_end(ap);
        return r;
    };
    std::string fits(4095, 'y');
    EXPECT_EQ(raised([&] { EXPECT_EQ(vs("%s", fits.c_str()), 4095); }), 0);
    // The added "!" makes 4096 characters, so the NUL would be byte 4097 and the call must fail.
    EXPECT_EQ(raised([&] { vs("%s!", fits.c_str()); }), 1909);
    EXPECT_EQ(big[4096], 'z');
}

TEST_F(OutputTest, WorkBufferNeverOverflows)
{
    std::string lit(3000, 'L');
    std::string arg(5000, 's');

    /* literal text longer than the work buffer */
    EXPECT_EQ(fmt(0, lit.c_str()), lit);

    /* a long string argument through a 1024-byte destination */
    std::vector<char> buf(1024 + 64, 'z');
    auto vsn = [&](size_t size, const char *format, ...) {
        va_list ap;
        va_start(ap, format);
        int r = pdc_vsnprintf(pdc, buf.data(), size, format, ap);
        va_end(ap);
        return r;
    };
    EXPECT_EQ(vsn(1024, "%s", arg.c_str()), 5000);
    EXPECT_EQ(std::string(buf.data()), arg.substr(0, 1023));
    for (size_t i = 1024; i < buf.size(); i++)
        ASSERT_EQ(buf[i], 'z');

    /* padding and numbers wider than the work buffer */
    std::string padded = fmt(0, "%3000d|%-2000s|%2500.1f", 7, "a", 1.5);
    EXPECT_EQ(padded.size(), 3000u + 1 + 2000 + 1 + 2500);
    EXPECT_EQ(padded.substr(2995, 6), "    7|");
    EXPECT_EQ(padded.substr(3001, 2), "a ");
    EXPECT_EQ(padded.substr(padded.size() - 4), " 1.5");
    EXPECT_EQ(fmt(0, "%*d", 2000, 1).size(), 2000u);

}

TEST_F(OutputTest, ResultCountsTheFullOutput)
{
    char buf[4];
    auto vsn = [&](const char *format, ...) {
        va_list ap;
        va_start(ap, format);
        int r = pdc_vsnprintf(pdc, buf, sizeof buf, format, ap);
        va_end(ap);
        return r;
    };
    // The fields add up to 5 + 4 + 1 = 10 characters. Only three fit beside the NUL, and they are
    // all padding of the first number.
    EXPECT_EQ(vsn("%5d%-4s%%", 1, "x"), 10);
    EXPECT_STREQ(buf, "   ");
}

/* ---------------- files ---------------- */

TEST_F(OutputTest, FprintfWritesToAFile)
{
    pdc_file *fp = nullptr;
    ASSERT_EQ(raised([&] { fp = pdc_fopen(pdc, nullptr, nullptr, nullptr, 16, PDC_FILE_WRITE); }),
              0);
    ASSERT_NE(fp, nullptr);
    std::string lit(1500, 'q');
    int n = 0;
    EXPECT_EQ(raised([&] { n = pdc_fprintf(pdc, fp, "%s|%d|%s|%x", "abc", -5, lit.c_str(), 255u); }),
              0);
    std::string expected = "abc|-5|" + lit + "|FF";
    EXPECT_EQ(n, static_cast<int>(expected.size()));
    size_t len = 0;
    // The content is read back through the same handle that was written to. The bytes are copied
    // into a string before pdc_fclose, so the test does not depend on the pointer outliving the
    // file.
    const pdc_byte *data = pdc_freadall(fp, &len, nullptr);
    ASSERT_EQ(len, expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), len), expected);
    pdc_fclose(fp);
}

/* ---------------- helpers ---------------- */

TEST(IntegerToText, Routines)
{
    // The width is a minimum: 123 with width 2 is not cut. These routines work without a context,
    // so the test needs no fixture.
    struct Case {
        long long value;
        int width;
        char pad;
        bool left;
        bool plus;
        const char *expected;
    } cases[] = {
        {42, 5, ' ', false, false, "   42"},
        {42, 5, ' ', true, false, "42   "},
        {-42, 5, '0', false, false, "-0042"},
        {-42, 5, ' ', false, false, "  -42"},
        {7, 0, ' ', false, true, "+7"},
        {7, 3, '0', false, true, "+07"},
        {0, 0, ' ', false, false, "0"},
        {INT64_MIN, 0, ' ', false, false, "-9223372036854775808"},
        {123, 2, ' ', false, false, "123"},
    };
    for (const Case &c : cases) {
        char buf[64];
        // The return value points just behind the last character. The string is built from that
        // range, so the test does not rely on a terminating NUL.
        char *end = pdc_off_t2a(buf, c.value, c.width, c.pad, c.left, c.plus);
        EXPECT_EQ(std::string(buf, end), c.expected) << c.value;
    }

    char buf[64];
    // The arguments after the value are width, pad character, base and left alignment, so 255 in
    // base 16 with width 4 is filled to "00FF".
    EXPECT_EQ(std::string(buf, pdc_uoff_t2a(buf, 255, 4, '0', 16, pdc_false)), "00FF");
    EXPECT_EQ(std::string(buf, pdc_uoff_t2a(buf, 255, 5, ' ', 10, pdc_true)), "255  ");
    EXPECT_EQ(std::string(buf, pdc_uoff_t2a(buf, UINT64_MAX, 0, ' ', 16, pdc_false)),
              "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(std::string(buf, pdc_ltoa(buf, 0, 0, ' ', 10)), "0");
    EXPECT_EQ(std::string(buf, pdc_ltoa(buf, 2147483647L, 0, ' ', 10)), "2147483647");
    EXPECT_EQ(std::string(buf, pdc_ltoa(buf, 26, 4, '0', 16)), "001A");
}

TEST_F(OutputTest, AsciiErrorCopiesMaskedParameters)
{
    // Only the first text parameter is given; the message has to carry it unchanged between the
    // quotes, with the unused ones passed as null.
    int err = raised([&] { pdc_ascii_error(pdc, 1008, 1, "name.pdf", nullptr, nullptr, nullptr); });
    EXPECT_EQ(err, 1008);
    EXPECT_EQ(errmsg(), "Bad file name 'name.pdf'");
}

}  // namespace
