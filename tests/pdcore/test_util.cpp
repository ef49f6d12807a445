/* String and number utilities. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fmt_testkit.h"
#include "pc_textconv.h"
#include "pc_util.h"

namespace {

using fmttest::CommaLocale;

// Adds a wrapper for list splitting to the core fixture. Tests that need a pdc object or inspect
// raised errors use this class, while the functions that work without one are tested with plain
// TEST.
class UtilTest : public fmttest::CoreTest {
protected:
    // Splits the text twice, once to collect the items and once with a null list to check that
    // counting alone agrees. The items are copied into strings before the C list is freed. A null
    // seps selects the default separators.
    std::vector<std::string> split(const char *text, int flags, int *count,
                                   const char *seps = nullptr)
    {
        char **list = nullptr;
        *count = pdc_split_stringlist(pdc, text, seps, flags, &list);
        std::vector<std::string> items;
        // A negative count reports an unclosed or stray bracket or quote. Its absolute value is
        // still the number of items in the list.
        int n = *count < 0 ? -*count : *count;
        for (int i = 0; i < n; i++)
            items.emplace_back(list[i]);
        pdc_cleanup_stringlist(pdc, list);
        EXPECT_EQ(pdc_split_stringlist(pdc, text, seps, flags, nullptr), *count)
            << "counting alone gives the same result";
        return items;
    }
};

/* ---------------- character classes ---------------- */

TEST(CharClass, Table)
{
    EXPECT_TRUE(pdc_islower('a') && pdc_islower('z') && !pdc_islower('A'));
    EXPECT_TRUE(pdc_isupper('Q') && !pdc_isupper('q'));
    EXPECT_TRUE(pdc_isdigit('0') && pdc_isdigit('9') && !pdc_isdigit('a'));
    EXPECT_TRUE(pdc_ispunct('!') && pdc_ispunct('~') && !pdc_ispunct(' ') && !pdc_ispunct('a'));
    // The two space classes differ: pdc_isspace takes the vertical tab (11) but not 0, while
    // pdc_ispdfspace below takes 0 but not 11.
    for (int c : {9, 10, 11, 12, 13, 32})
        EXPECT_TRUE(pdc_isspace(c)) << c;
    EXPECT_FALSE(pdc_isspace(0));
    EXPECT_TRUE(pdc_isspace_a(' ') && !pdc_isspace_a('\t'));
    EXPECT_TRUE(pdc_isoct('7') && !pdc_isoct('8'));
    EXPECT_TRUE(pdc_isxdigit('f') && pdc_isxdigit('F') && !pdc_isxdigit('g'));
    for (char c : std::string("%()/<>[]{}"))
        EXPECT_TRUE(pdc_isdelim(c)) << c;
    EXPECT_FALSE(pdc_isdelim('#'));
    for (char c : std::string("+-.0123456789"))
        EXPECT_TRUE(pdc_isnum(c)) << c;
    for (int c : {0, 9, 10, 12, 13, 32})
        EXPECT_TRUE(pdc_ispdfspace(c)) << c;
    EXPECT_FALSE(pdc_ispdfspace(11));
    // Bytes from 128 up belong to no class, so accented Latin-1 letters are not treated as letters
    // whatever the locale.
    for (int c = 128; c < 256; c++)
        ASSERT_EQ(pdc_ctype[c], 0) << c;
    EXPECT_EQ(pdc_tolower('A'), 'a');
    EXPECT_EQ(pdc_tolower(0xC4), 0xC4);   /* only A..Z fold */
    EXPECT_EQ(pdc_toupper('z'), 'Z');
}

/* ---------------- comparison and length ---------------- */

TEST(Compare, CaseInsensitiveAndNullRules)
{
    // A null string sorts before a non-null one. The last case shows that 0xC4 and 0xE4 are not
    // folded onto each other, as case folding covers ASCII only.
    struct Case {
        const char *a;
        const char *b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0}, {"abc", "abd", -1}, {"B", "a", 1}, {"abc", "ab", 1},
        {"", "", 0},       {nullptr, "a", -1}, {"a", nullptr, 1}, {"\xC4", "\xE4", -1},
    };
    // Reduces results to their sign, since the functions may return a difference: "a" against "C"
    // gives 'a' - 'c', which is -2.
    auto sgn = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    for (const Case &c : cases) {
        EXPECT_EQ(sgn(pdc_stricmp(c.a, c.b)), c.sign) << (c.a ? c.a : "null");
        EXPECT_EQ(sgn(pdc_stricmp_a(c.a, c.b)), c.sign);
    }
    const char *same = "x";
    EXPECT_EQ(pdc_stricmp(same, same), 0);
    EXPECT_EQ(pdc_stricmp(nullptr, nullptr), 0);
    EXPECT_EQ(pdc_stricmp("a", "C"), 'a' - 'c');
    EXPECT_EQ(pdc_strincmp("abcX", "ABCy", 3), 0);
    EXPECT_NE(pdc_strincmp("abcX", "ABCy", 4), 0);
    // With a length of 0 nothing is compared, so different strings count as equal.
    EXPECT_EQ(pdc_strincmp("a", "b", 0), 0);
    EXPECT_EQ(pdc_strcmp(nullptr, "a"), -1);
    EXPECT_EQ(pdc_strcmp("a", nullptr), 1);
    EXPECT_LT(pdc_strcmp("a", "b"), 0);
}

TEST(Compare, Utf16Strings)
{
    const char u1[] = "\xFE\xFF\0A\0B\0\0";
    const char u2[] = "\xFE\xFF\0A\0\0";
    // The length is in bytes and includes the byte order mark but not the two closing zeros: 2 + 2
    // + 2 = 6. An ordinary strlen would stop after the mark.
    EXPECT_EQ(pdc_strlen(u1), 6u);
    EXPECT_EQ(pdc_strlen(u2), 4u);
    EXPECT_EQ(pdc_strlen("abc"), 3u);
    /* a zero pair at an odd offset does not end it */
    const char u3[] = "\xFF\xFE" "A\0\0B\0\0";
    // The zeros at offsets 3 and 4 belong to two different units, 41 00 and 00 42, so the end is
    // the zero pair at offset 6.
    EXPECT_EQ(pdc_strlen(u3), 6u);
    // Both strings agree up to the end of u2, so the longer one is greater.
    EXPECT_GT(pdc_wstrcmp(u1, u2), 0);
    EXPECT_LT(pdc_wstrcmp(u2, u1), 0);
    EXPECT_EQ(pdc_wstrcmp(u1, u1), 0);
    EXPECT_EQ(pdc_wstrcmp(nullptr, u1), -1);

    const char *names[] = {"alpha", "beta", "delta", "gamma"};
    EXPECT_EQ(pdc_name2idx(names, 4, "delta"), 2);
    EXPECT_EQ(pdc_name2idx(names, 4, "alpha"), 0);
    EXPECT_EQ(pdc_name2idx(names, 4, "omega"), -1);
    EXPECT_EQ(pdc_strspn("  \tx", " \t"), 3u);
}

TEST_F(UtilTest, CheckTextLength)
{
    const char *t = nullptr;
    // A null text is replaced by an empty string through the pointer, and the given length of 5 is
    // dropped in favour of 0.
    EXPECT_EQ(pdc_check_text_length(pdc, &t, 5, 10), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "");
    t = "hello";
    // A length of 0 asks for the text to be measured; another value within the limit is returned
    // as it stands.
    EXPECT_EQ(pdc_check_text_length(pdc, &t, 0, 10), 5);
    EXPECT_EQ(pdc_check_text_length(pdc, &t, 3, 10), 3);
    EXPECT_EQ(raised([&] { pdc_check_text_length(pdc, &t, 11, 10); }), 1117);
    EXPECT_EQ(errmsg(), "String length has bad value 11 (minimum 0, maximum 10)");
    EXPECT_EQ(raised([&] { pdc_check_text_length(pdc, &t, -1, 10); }), 1117);
}

/* ---------------- copies ---------------- */

TEST_F(UtilTest, Duplicates)
{
    // PDC_DUP_WITHBOM adds a UTF-8 byte order mark only where none is present, so it doesn't
    // double one. PDC_DUP_NOBOM strips a leading mark and leaves other text as it is.
    struct Case {
        const char *text;
        int flags;
        const char *expected;
    } cases[] = {
        {"abc", 0, "abc"},
        {"abc", PDC_DUP_WITHBOM, "\xEF\xBB\xBF" "abc"},
        {"\xEF\xBB\xBF" "abc", PDC_DUP_WITHBOM, "\xEF\xBB\xBF" "abc"},
        {"\xEF\xBB\xBF" "abc", PDC_DUP_NOBOM, "abc"},
        {"abc", PDC_DUP_NOBOM, "abc"},
        {"abc", PDC_DUP_TMPALLOC, "abc"},
    };
    for (const Case &c : cases) {
        char *d = pdc_strdup_ext(pdc, c.text, c.flags, "test");
        EXPECT_STREQ(d, c.expected) << c.flags;
        // A copy made with PDC_DUP_TMPALLOC is temporary and not the caller's to free; the others
        // are.
        if (!(c.flags & PDC_DUP_TMPALLOC))
            pdc_free(pdc, d);
    }
    std::string longtext(400, 'x');
    const char *cut = pdc_utf8strprint(pdc, ("\xEF\xBB\xBF" + longtext).c_str());
    // The printable form drops the byte order mark and is cut to 255 characters, here from 400.
    EXPECT_EQ(std::string(cut), longtext.substr(0, 255));
    EXPECT_EQ(pdc_strdup_ext(pdc, nullptr, 0, "test"), nullptr);
    EXPECT_EQ(pdc_strdup(pdc, nullptr), nullptr);

    /* UTF-16 copies keep their units and end in two zero bytes */
    const char u[] = "\xFE\xFF\0A\0\0";
    char *c = pdc_strdup(pdc, u);
    // Compares six bytes, closing zeros included. A copy that stopped at the first zero byte would
    // hold nothing but the byte order mark.
    EXPECT_EQ(std::memcmp(c, u, 6), 0);
    pdc_free(pdc, c);
    // The length is explicit, so the embedded zero is copied as data: three bytes plus two closing
    // zeros make the five compared.
    char *b = pdc_strdup2(pdc, "a\0b", 3);
    EXPECT_EQ(std::memcmp(b, "a\0b\0\0", 5), 0);
    pdc_free(pdc, b);
}

TEST_F(UtilTest, DuplicateIntoAnotherEncoding)
{
    // In the calls below the target encoding comes first and the source second. Swapping them
    // would turn the euro sign into another character.
    pdc_encodingvector *winansi = pdc_get_encoding_vector(pdc, 0);
    pdc_encodingvector *pdfdoc = pdc_get_encoding_vector(pdc, 6);
    ASSERT_NE(winansi, nullptr);
    ASSERT_NE(pdfdoc, nullptr);
    /* the euro sign is 0x80 in WinAnsi and 0xA0 in PDFDocEncoding */
    char *c = pdc_strdup_convert(pdc, pdfdoc, winansi, "A\x80z", 0, "test");
    EXPECT_STREQ(c, "A\xA0z");
    pdc_free(pdc, c);
    c = pdc_strdup_convert(pdc, winansi, pdfdoc, "A\xA0z", PDC_DUP_TMPALLOC, "test");
    EXPECT_STREQ(c, "A\x80z");
    EXPECT_EQ(pdc_strdup_convert(pdc, winansi, pdfdoc, nullptr, 0, "test"), nullptr);
}

TEST(Strings, TrimCaseAndBom)
{
    // pdc_strtrim cuts white space at the end only, pdc_str2trim at both ends. Vertical tab and
    // form feed count as white space.
    struct Case {
        const char *in;
        const char *trim;
        const char *trim2;
    } cases[] = {
        {"  ab c \t\n", "  ab c", "ab c"},
        {"abc", "abc", "abc"},
        {" \t ", "", ""},
        {"", "", ""},
        {"\vx\f", "\vx", "x"},
    };
    for (const Case &c : cases) {
        // Each function gets its own copy because both change the text in place.
        std::string a = c.in, b = c.in;
        EXPECT_STREQ(pdc_strtrim(a.data()), c.trim);
        EXPECT_STREQ(pdc_str2trim(b.data()), c.trim2);
    }
    char t[] = "aBc\xC4";
    EXPECT_STREQ(pdc_strtoupper(t), "ABC\xC4");
    EXPECT_STREQ(pdc_strtolower(t), "abc\xC4");

    char m[] = "\xEF\xBB\xBF" "ab\xEF\xBB\xBF" "c";
    // With pdc_false one mark is kept at the front and the inner one is removed: 3 + 3 = 6 bytes
    // remain. With pdc_true below the mark goes altogether. The return value is the new length,
    // and text without a mark gets none.
    EXPECT_EQ(pdc_move_utf8bom(m, 0, pdc_false), 6);
    EXPECT_STREQ(m, "\xEF\xBB\xBF" "abc");
    char m2[] = "a\xEF\xBB\xBF" "bc";
    EXPECT_EQ(pdc_move_utf8bom(m2, 0, pdc_true), 3);
    EXPECT_STREQ(m2, "abc");
    char m3[] = "abc";
    EXPECT_EQ(pdc_move_utf8bom(m3, 0, pdc_false), 3);
    EXPECT_STREQ(m3, "abc");

    // The first byte is the length, so just three of the six letters are copied. An octal escape
    // ends after three digits, which keeps the 'a' out of it.
    char pas[] = "\003abcdef";
    char out[8];
    EXPECT_EQ(pdc_convert_pascal_str(pas, out), 3);
    EXPECT_STREQ(out, "abc");
}

TEST(Strings, CodeUnitsAndInflation)
{
    const pdc_byte t[] = {0x41, 0x00, 0x00, 0x42};
    EXPECT_EQ(pdc_get_string_value(t, 1, 1, pdc_false), 0);
    pdc_ushort u;
    // Copying two bytes gives the unit in the machine's own byte order without an aligned read, so
    // the expected value holds on either kind of machine.
    std::memcpy(&u, t + 2, 2);
    // The index counts units of the given width: index 1 with width 2 reads bytes 2 and 3.
    EXPECT_EQ(pdc_get_string_value(t, 1, 2, pdc_false), u);
    EXPECT_EQ(pdc_get_string_value(t, 1, 2, pdc_true), ((u >> 8) | (u << 8)) & 0xFFFF);

    char out[16];
    // The last argument sets the layout: 8 gives two bytes per character with the zero first, 9
    // two bytes with the zero last, and 10 four bytes with the character first. The result is the
    // number of bytes written, and a length of 0 means that the text is measured.
    EXPECT_EQ(pdc_inflate_ascii("AB", 0, out, 8), 4);
    EXPECT_EQ(std::memcmp(out, "\0A\0B", 4), 0);
    EXPECT_EQ(pdc_inflate_ascii("AB", 2, out, 10), 8);
    EXPECT_EQ(std::memcmp(out, "A\0\0\0B\0\0\0", 8), 0);
    EXPECT_EQ(pdc_inflate_ascii("A", 0, out, 9), 2);
    EXPECT_EQ(std::memcmp(out, "A\0", 2), 0);
}

TEST_F(UtilTest, HexStringAndRing)
{
    char *h = pdc_str2hexstr(pdc, "\x01\xAB\xff", 3, "\\x", 0, "test");
    // Each byte becomes the prefix and two upper-case digits. A null prefix, as below, gives the
    // digits alone.
    EXPECT_STREQ(h, "\\x01\\xAB\\xFF");
    pdc_free(pdc, h);
    EXPECT_STREQ(pdc_str2hexstr(pdc, "A", 0, nullptr, PDC_DUP_TMPALLOC, "test"), "41");

    std::vector<const char *> got;
    for (int i = 0; i < 10; i++) {
        std::string s = "ring" + std::to_string(i);
        char *buf = pdc_strdup(pdc, s.c_str());
        // The buffer is handed over to the ring and not freed here. The returned pointer is kept
        // to see how long it stays good.
        got.push_back(pdc_insert_ringstring(pdc, buf, s.size()));
    }
    // Read back after all ten inserts, so the ring must hold at least ten strings before it reuses
    // a slot.
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(std::string(got[i]), "ring" + std::to_string(i));
    EXPECT_EQ(pdc_insert_ringstring(pdc, nullptr, 0), nullptr);
}

/* ---------------- splitting lists ---------------- */

TEST_F(UtilTest, SplitStringList)
{
    // Flag 1 lets braces group words, flag 2 does the same for double quotes, and 3 turns on both.
    // Without a flag the characters are plain text, so "{a b} c" has three items. Two backslashes
    // before a brace are kept and the brace still groups; with three, one backslash and a literal
    // brace remain. Inside a nested group an escape is left untouched.
    struct Case {
        const char *text;
        int flags;
        int count;
        std::vector<std::string> items;
    } cases[] = {
        {"a  b", 0, 2, {"a", "b"}},
        {"  a\tb\n c  ", 0, 3, {"a", "b", "c"}},
        {"", 0, 0, {}},
        {"   ", 0, 0, {}},
        {"\xEF\xBB\xBF  ", 0, 0, {}},
        {"  \xEF\xBB\xBF x y", 0, 2, {"x", "y"}},
        {"{a b} c", 1, 2, {"a b", "c"}},
        {"{a {b c}}", 1, 1, {"a {b c}"}},
        {"a\\{b", 1, 1, {"a{b"}},
        {"a\\\\{b c}", 1, 1, {"a\\\\b c"}},
        {"a\\\\\\{b", 1, 1, {"a\\{b"}},
        {"{a \\} b}", 1, 1, {"a } b"}},
        {"{x {y\\}}}", 1, 1, {"x {y\\}}"}},
        {"{a", 1, -1, {"a"}},
        {"a}", 1, -1, {"a}"}},
        {"{} x", 1, 2, {"", "x"}},
        {"{a b} c", 0, 3, {"{a", "b}", "c"}},
        {"\"a b\" c", 2, 2, {"a b", "c"}},
        {"\"a \\\" b\"", 2, 1, {"a \" b"}},
        {"\"a b", 2, -1, {"a b"}},
        {"{\"a b\"}", 3, 1, {"\"a b\""}},
        {"a\\b", 1, 1, {"a\\b"}},
    };
    for (const Case &c : cases) {
        int count = 0;
        std::vector<std::string> items = split(c.text, c.flags, &count);
        EXPECT_EQ(count, c.count) << c.text;
        EXPECT_EQ(items, c.items) << c.text;
    }

    int count = 0;
    EXPECT_EQ(split("a=b,c", 0, &count, "=,"), (std::vector<std::string>{"a", "b", "c"}));
    // A pointer that is clearly not null shows that the call resets the list when the text is
    // null.
    char **list = reinterpret_cast<char **>(1);
    EXPECT_EQ(pdc_split_stringlist(pdc, nullptr, nullptr, 0, &list), 0);
    EXPECT_EQ(list, nullptr);
    pdc_cleanup_stringlist(pdc, nullptr);
}

/* ---------------- numbers ---------------- */

TEST(Numbers, StrToInteger)
{
    // Hexadecimal is recognised by 0x, a lone x or closed angle brackets, without a sign before
    // the bracket. Octal needs its flag: 017 is 8 + 7 = 15, and 018 fails. The limits follow width
    // and signedness, so 4294967295 fits only with PDC_INT_UNSIGNED. Spaces around the number are
    // refused.
    struct Case {
        const char *text;
        int flags;
        bool ok;
        long long value;
    } cases[] = {
        {"0x1F", 0, true, 31},
        {"X1f", 0, true, 31},
        {"x1F", 0, true, 31},
        {"0X1f", 0, true, 31},
        {"<1F>", 0, true, 31},
        {"-<1F>", 0, false, 0},
        {"<1F", 0, false, 0},
        {"12a", 0, false, 0},
        {"+7", 0, true, 7},
        {"-7", 0, true, -7},
        {"-1", PDC_INT_UNSIGNED, false, 0},
        {"4294967295", PDC_INT_UNSIGNED, true, 4294967295LL},
        {"4294967295", 0, false, 0},
        {"2147483647", 0, true, 2147483647},
        {"-2147483648", 0, true, -2147483648LL},
        {"-2147483649", 0, false, 0},
        {"99999999999999999999", 0, false, 0},
        {"300", PDC_INT_CHAR, false, 0},
        {"127", PDC_INT_CHAR, true, 127},
        {"-128", PDC_INT_CHAR, true, -128},
        {"255", PDC_INT_CHAR | PDC_INT_UNSIGNED, true, 255},
        {"32768", PDC_INT_SHORT, false, 0},
        {"-32768", PDC_INT_SHORT, true, -32768},
        {"65535", PDC_INT_SHORT | PDC_INT_UNSIGNED, true, 65535},
        {"017", PDC_INT_OCTAL, true, 15},
        {"018", PDC_INT_OCTAL, false, 0},
        {"ff", PDC_INT_HEXADEC, true, 255},
        {"0x10", PDC_INT_DEC, false, 0},
        {"10", PDC_INT_DEC, true, 10},
        {"", 0, false, 0},
        {"-", 0, false, 0},
        {"+", 0, false, 0},
        {"0x", 0, false, 0},
        {" 1", 0, false, 0},
        {"1 ", 0, false, 0},
    };
    for (const Case &c : cases) {
        long long got = 0;
        pdc_bool ok;
        if (c.flags & PDC_INT_CHAR) {
            // The output variable must have the width chosen by the flags. Its preset pattern
            // would show up in the comparison if a failed call didn't write 0.
            pdc_byte v = 0x55;
            ok = pdc_str2integer(c.text, c.flags, &v);
            got = (c.flags & PDC_INT_UNSIGNED) ? v : static_cast<signed char>(v);
        } else if (c.flags & PDC_INT_SHORT) {
            pdc_ushort v = 0x5555;
            ok = pdc_str2integer(c.text, c.flags, &v);
            got = (c.flags & PDC_INT_UNSIGNED) ? v : static_cast<short>(v);
        } else {
            pdc_uint32 v = 0x55555555;
            ok = pdc_str2integer(c.text, c.flags, &v);
            // The same bits are read as the flags say: 0xFFFFFFFF is 4294967295 when unsigned but
            // would be -1 as int32_t.
            got = (c.flags & PDC_INT_UNSIGNED) ? static_cast<long long>(v)
                                               : static_cast<int32_t>(v);
        }
        EXPECT_EQ(ok != 0, c.ok) << "'" << c.text << "'";
        EXPECT_EQ(got, c.value) << "'" << c.text << "' (zeroed on failure)";
    }
}

TEST_F(UtilTest, StrToIntegerPrefix)
{
    int v = 0;
    // The third argument limits how many characters are read, so "123456" gives 123.
    EXPECT_TRUE(pdc_str2integer_ext(pdc, "123456", 3, 0, 0, &v));
    EXPECT_EQ(v, 123);
    EXPECT_TRUE(pdc_str2integer_ext(pdc, "42abc", 2, PDC_DUP_TMPALLOC, 0, &v));
    EXPECT_EQ(v, 42);
    // Three characters take in the 'a', and a partly numeric text is refused.
    EXPECT_FALSE(pdc_str2integer_ext(pdc, "42abc", 3, 0, 0, &v));
}

// Shared by the two tests below, so that the same table holds under the default and under a
// decimal comma locale.
void check_str2double()
{
    // Point and comma both work as the decimal sign, but a digit must follow: ".5" is fine and
    // "5." is not. An exponent letter without digits counts as exponent 1, so "1e" is 10, while
    // "1e+", "0e0" and "1e301" fail.
    struct Case {
        const char *text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5e2", true, 150},  {",25", true, 0.25},    {"5,5", true, 5.5},
        {".5", true, 0.5},     {"-0.75", true, -0.75}, {"+3", true, 3},
        {"5.", false, 0},      {"1e", true, 10},       {"1e301", false, 0},
        {"0e0", false, 0},     {"1e-300", true, 1e-300}, {"inf", false, 0},
        {"nan", false, 0},     {"", false, 0},         {"-", false, 0},
        {".", false, 0},       {"e5", false, 0},       {"1e+", false, 0},
        {"1e5x", false, 0},    {" 1", false, 0},       {"0x10", false, 0},
        {"2.5E-3", true, 0.0025}, {"12345678.125", true, 12345678.125},
        {"1.2.3", false, 0},
    };
    for (const Case &c : cases) {
        // Starts at 99 to show that a refused text sets the result to 0.
        double v = 99;
        pdc_bool ok = pdc_str2double(c.text, &v);
        EXPECT_EQ(ok != 0, c.ok) << "'" << c.text << "'";
        EXPECT_DOUBLE_EQ(v, c.value) << "'" << c.text << "'";
    }
}

TEST(Numbers, StrToDouble)
{
    check_str2double();
}

TEST(Numbers, StrToDoubleUnderDecimalCommaLocale)
{
    // The object has to stay in scope for the whole test, as the checks are meant to run while its
    // locale is in force.
    CommaLocale loc;
    if (!loc.active())
        GTEST_SKIP() << "no German locale on this machine";
    check_str2double();
}

TEST_F(UtilTest, NumberChecks)
{
    // NaN has its own error because it compares false with both limits. The value 2e18 lies within
    // its limits and still fails, so there is a general bound on size besides them; 1e17 passes
    // it.
    struct Case {
        double value;
        double min;
        double max;
        int errnum;
        const char *message;
    } cases[] = {
        {5, 10, 20, 1107,
         "Floating point parameter 'width' has bad value 5.000000000000000 (minimum 10.000000)"},
        {25, 10, 20, 1109,
         "Floating point parameter 'width' has bad value 25.000000000000000 (maximum 20.000000)"},
        {std::nan(""), 0, 1, 1111, "Floating point parameter 'width' has bad value (not a number)"},
        {2e18, -3e18, 3e18, 1113, nullptr},
        {15, 10, 20, 0, nullptr},
    };
    for (const Case &c : cases) {
        // raised returns 0 when the call completes without raising an error.
        int err = raised([&] { pdc_check_number_limits(pdc, "width", c.value, c.min, c.max); });
        EXPECT_EQ(err, c.errnum) << c.value;
        if (c.message != nullptr) {
            EXPECT_EQ(errmsg(), c.message);
        }
    }
    EXPECT_EQ(raised([&] { pdc_check_number(pdc, "x", 1e17); }), 0);
    EXPECT_EQ(raised([&] { pdc_check_number(pdc, "x", -2e18); }), 1113);
    // Values very near 0 are refused by their size; -0.5 is far enough away and passes.
    EXPECT_EQ(raised([&] { pdc_check_number_zero(pdc, "x", 1e-7); }), 1101);
    EXPECT_EQ(errmsg(), "Floating point parameter 'x' has bad value 0.000000100000000 (too close to 0)");
    EXPECT_EQ(raised([&] { pdc_check_number_zero(pdc, "x", -0.5); }), 0);
}

TEST_F(UtilTest, NumberChecksUnderDecimalCommaLocale)
{
    CommaLocale loc;
    if (!loc.active())
        GTEST_SKIP() << "no German locale on this machine";
    EXPECT_EQ(raised([&] { pdc_check_number_limits(pdc, "w", 5.5, 10, 20); }), 1107);
    // The message must show a decimal point although the locale would print a comma.
    EXPECT_EQ(errmsg(), "Floating point parameter 'w' has bad value 5.500000000000000 (minimum 10.000000)");
}

/* ---------------- backslash escapes ---------------- */

TEST_F(UtilTest, BackslashEscapesInByteText)
{
    // The expected values are std::string because a result may contain a zero byte, as with \000.
    // Octal escapes take three digits and hexadecimal ones two: \101 is 64 + 1 = 65, the letter A.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"a\\tb", "a\tb"},
        {"\\101", "A"},
        {"\\x41\\x7e", "A~"},
        {"\\\\", "\\"},
        {"\\a\\b\\e\\f\\n\\r\\v", "\a\b\x1B\f\n\r\v"},
        {"\\000x", std::string("\0x", 2)},
        {"plain", "plain"},
        {"\\377", "\xFF"},
    };
    for (const Case &c : cases) {
        // The substitution works in place on a terminated copy. That is possible because an escape
        // is longer than the byte it stands for.
        std::vector<pdc_byte> buf(c.in.begin(), c.in.end());
        buf.push_back(0);
        int n = pdc_subst_backslash(pdc, buf.data(), static_cast<int>(c.in.size()), 3, pdc_false,
                                    0, nullptr, pdc_false);
        ASSERT_EQ(n, static_cast<int>(c.out.size())) << c.in;
        EXPECT_EQ(std::string(buf.begin(), buf.begin() + n), c.out) << c.in;
        // The terminator moves to the new end.
        EXPECT_EQ(buf[n], 0);
    }

    // An escape must be complete and fit in a byte: \12 lacks a digit, \19a has a digit that isn't
    // octal, and \400 is 256, one too many.
    struct Bad {
        std::string in;
        const char *message;
    } bad[] = {
        {"\\x4", "Illegal escape sequence '\\x4'"},
        {"ab\\", "Illegal escape sequence '\\'"},
        {"\\xg1", "Illegal escape sequence '\\xg1'"},
        {"\\12", "Illegal escape sequence '\\12'"},
        {"\\q", "Illegal escape sequence '\\q'"},
        {"\\400", "Illegal escape sequence '\\400'"},
        {"\\19a", "Illegal escape sequence '\\19a'"},
    };
    for (const Bad &b : bad) {
        std::vector<pdc_byte> buf(b.in.begin(), b.in.end());
        buf.push_back(0);
        int n = 0;
        EXPECT_EQ(raised([&] {
                      n = pdc_subst_backslash(pdc, buf.data(), static_cast<int>(b.in.size()), 3,
                                              pdc_false, 0, nullptr, pdc_false);
                  }),
                  0)
            << "not verbose: recorded only";
        // When errors are only recorded, the caller recognises the failure by -1.
        EXPECT_EQ(n, -1) << b.in;
        EXPECT_EQ(pdc_get_errnum(pdc), 1574);
        EXPECT_EQ(errmsg(), b.message);
        // The last argument now asks for the error to be raised.
        EXPECT_EQ(raised([&] {
                      pdc_subst_backslash(pdc, buf.data(), static_cast<int>(b.in.size()), 3,
                                          pdc_false, 0, nullptr, pdc_true);
                  }),
                  1574)
            << b.in;
    }
}

TEST_F(UtilTest, BackslashEscapesInUtf16Text)
{
    // Lays the units out as bytes in the machine's order and adds a zero unit as terminator.
    auto units = [](std::initializer_list<int> u) {
        std::vector<pdc_byte> b;
        for (int v : u) {
            pdc_ushort x = static_cast<pdc_ushort>(v);
            b.push_back(reinterpret_cast<pdc_byte *>(&x)[0]);
            b.push_back(reinterpret_cast<pdc_byte *>(&x)[1]);
        }
        b.push_back(0);
        b.push_back(0);
        return b;
    };
    auto unit_at = [](const std::vector<pdc_byte> &b, int i) {
        pdc_ushort x;
        std::memcpy(&x, b.data() + 2 * i, 2);
        return x;
    };

    std::vector<pdc_byte> t = units({'a', '\\', 'n', 0x4E2D, '\\', '7', '7', '7'});
    int n = pdc_subst_backslash(pdc, t.data(), 16, PDC_TEXTFORMAT_UTF16, pdc_false, 0, nullptr,
                                pdc_false);
    // Lengths are in bytes: eight units (16 bytes) shrink to four, since \n saves one unit and
    // \777 saves three.
    ASSERT_EQ(n, 8);
    EXPECT_EQ(unit_at(t, 0), 'a');
    EXPECT_EQ(unit_at(t, 1), '\n');
    EXPECT_EQ(unit_at(t, 2), 0x4E2D);
    // Octal 0777 is 511. It would be too large for byte text, where \400 already fails, but it
    // fits in a 16-bit unit.
    EXPECT_EQ(unit_at(t, 3), 0777);
    EXPECT_EQ(unit_at(t, 4), 0);

    /* swapped input */
    std::vector<pdc_byte> s = units({0x5C00, 0x7400});   /* "\t" byte-swapped */
    n = pdc_subst_backslash(pdc, s.data(), 4, PDC_TEXTFORMAT_UTF16, pdc_true, 0, nullptr,
                            pdc_false);
    ASSERT_EQ(n, 2);
    // The swap applies to the input; the result is stored in the machine's own order.
    EXPECT_EQ(unit_at(s, 0), '\t');

    // The character where a hex digit belongs is above U+00FF, which has an error number of its
    // own and is named in the message.
    std::vector<pdc_byte> bad = units({'\\', 'x', 0x4E2D, '1'});
    EXPECT_EQ(pdc_subst_backslash(pdc, bad.data(), 8, PDC_TEXTFORMAT_UTF16, pdc_false, 0, nullptr,
                                  pdc_false),
              -1);
    EXPECT_EQ(pdc_get_errnum(pdc), 1576);
    EXPECT_EQ(errmsg(), "Illegal UTF-16 escape sequence (character U+4E2D > U+00FF)");
}

TEST_F(UtilTest, BackslashStopCharacter)
{
    std::string text = "ab\\x3Dcd=ef";
    std::vector<pdc_byte> buf(text.begin(), text.end());
    buf.push_back(0);
    int stop = -1;
    // With a stop character the call searches instead of replacing. It returns the offset where
    // the match starts, here 2 for the backslash, and stores the offset of its last byte, 2 + 3 =
    // 5.
    int pos = pdc_subst_backslash(pdc, buf.data(), static_cast<int>(text.size()), 3, pdc_false,
                                  '=', &stop, pdc_false);
    EXPECT_EQ(pos, 2);       /* the escape \x3D is the first "=" */
    EXPECT_EQ(stop, 5);      /* its last byte */
    EXPECT_EQ(std::string(buf.begin(), buf.end() - 1), text) << "search leaves the text alone";

    pos = pdc_subst_backslash(pdc, buf.data(), static_cast<int>(text.size()), 3, pdc_false, '#',
                              &stop, pdc_false);
    // When the character doesn't occur, the text length is returned.
    EXPECT_EQ(pos, static_cast<int>(text.size()));
}

/* ---------------- variables ---------------- */

TEST_F(UtilTest, SubstituteVariables)
{
    // Names and values match by index. Some values contain variables themselves, which are
    // expanded in turn: "&fs &col" becomes "12 red".
    const char *names[] = {"fs", "col", "both", "self", "a", "b", "twice"};
    const char *values[] = {"12", "red", "&fs &col", "x&self", "&b", "&a", "&twice&twice"};
    // A name runs up to one of these characters or the end of the text, so "&fsx" is looked up as
    // a whole and doesn't match "fs".
    const char *delims = "\f\n\r\t\v ={}";
    // A doubled & gives a single one, and "&&&fs" is therefore & followed by 12. An unknown
    // variable stays in the text, and its position and length, with the & counted, are reported;
    // -1 and 0 mean no error.
    struct Case {
        const char *text;
        const char *expected;
        int errpos;
        int errlen;
    } cases[] = {
        {"fontsize=&fs", "fontsize=12", -1, 0},
        {"a&&b", "a&b", -1, 0},
        {"&x", "&x", 0, 2},
        {"c=&col f=&fs", "c=red f=12", -1, 0},
        {"{&both}", "{12 red}", -1, 0},
        {"&fsx", "&fsx", 0, 4},
        {"no vars", "no vars", -1, 0},
        {"&&&fs", "&12", -1, 0},
    };
    for (const Case &c : cases) {
        // Preset to 99 to show that a call without errors resets both fields.
        pdc_substerr err{99, 99};
        char *r = pdc_substitute_variables(pdc, c.text, '&', delims, names, values, 7, &err);
        EXPECT_STREQ(r, c.expected) << c.text;
        EXPECT_EQ(err.pos, c.errpos) << c.text;
        EXPECT_EQ(err.len, c.errlen) << c.text;
        pdc_free(pdc, r);
    }

    /* values that refer to themselves end at the depth limit */
    for (const char *text : {"&self", "&a", "s=&twice"}) {
        pdc_substerr err{-1, 0};
        char *r = pdc_substitute_variables(pdc, text, '&', delims, names, values, 7, &err);
        ASSERT_NE(r, nullptr);
        EXPECT_GE(err.pos, 0) << text;
        EXPECT_GT(err.len, 1) << text;
        // "&twice" doubles with each level of expansion, so this bound checks that the depth limit
        // also keeps the output small.
        EXPECT_LT(std::strlen(r), 200000u) << text;
        pdc_free(pdc, r);
    }
}

/* ---------------- readable renderings ---------------- */

TEST_F(UtilTest, StrPrint)
{
    // Has no terminator and contains a zero byte, so its length must be passed. A length of 0 in
    // the cases makes the function measure the text.
    const char abn[] = {'A', 0, 'B'};
    // The limit cuts the source, not the rendering, and 0 means no limit. The dots that mark a cut
    // are written in the chosen form, as \x2E or \056. A text exactly as long as the limit gets no
    // dots. Unprintable bytes become octal: 0x9F is \237.
    struct Case {
        const char *text;
        int len;
        int limit;
        int format;
        const char *expected;
    } cases[] = {
        {abn, 3, 0, strform_readable, "A\\000B"},
        {abn, 3, 0, strform_readable0, "A B"},
        {abn, 3, 0, strform_hex, "\\x41\\x00\\x42"},
        {abn, 3, 0, strform_octal, "\\101\\000\\102"},
        {abn, 3, 2, strform_readable, "A\\000..."},
        {abn, 3, 2, strform_hex, "\\x41\\x00\\x2E\\x2E\\x2E"},
        {abn, 3, 1, strform_octal, "\\101\\056\\056\\056"},
        {"q\"\\", 0, 0, strform_readable, "q\\\"\\\\"},
        {"\xA0\xFF\x7F\x9F", 0, 0, strform_readable, "\xA0\xFF\\177\\237"},
        {"abc", 0, 0, strform_java, "abc"},          /* odd or zero length: readable */
        {"", 0, 0, strform_hex, ""},
        {nullptr, 3, 0, strform_hex, ""},
        {"abcdef", 0, 3, strform_readable, "abc..."},
        {"abc", 0, 3, strform_readable, "abc"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(pdc_strprint(pdc, c.text, c.len, 0 + c.limit, c.format), c.expected)
            << c.expected;

    pdc_ushort units[2] = {0x4E2D, 0x0041};
    EXPECT_STREQ(pdc_strprint(pdc, reinterpret_cast<const char *>(units), 4, 0, strform_java),
                 "\\u4E2D\\u0041");
    // The limit counts bytes here as well, so 2 leaves room for one unit.
    EXPECT_STREQ(pdc_strprint(pdc, reinterpret_cast<const char *>(units), 4, 2, strform_java),
                 "\\u4E2D\\u002E\\u002E\\u002E");

    // These are the boundaries used by the readable form: 0xA0 is printed as it is, while 0x7F,
    // 0x9F and 31 are not.
    EXPECT_TRUE(pdc_logg_isprint(' ') && pdc_logg_isprint('~') && pdc_logg_isprint(0xA0));
    EXPECT_FALSE(pdc_logg_isprint(0x7F) || pdc_logg_isprint(0x9F) || pdc_logg_isprint(31));
}

}  // namespace
