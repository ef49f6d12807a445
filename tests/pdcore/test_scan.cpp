/* Token scanner over PostScript-like text. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_testkit.h"
#include "pc_scan.h"

using namespace coretest;

namespace {

// The tests run the scanner over short texts and compare the tokens that come out. The fixture's
// scan method collects the tokens of one text up to the end or the first error, and describe turns
// such a list into a string, so that a failed comparison prints both lists readably. Keyword codes
// come back as token kinds, next to the scanner's own, so the two sets must not collide. Tests of
// positions and single bytes drive a scanner directly, because a Tok holds neither.
enum { KW_ARRAY = 14, KW_DUP = 15, KW_PUT = 16, KW_DEF = 17 };

const pdc_keyconn keywords[] = {
    {"array", KW_ARRAY}, {"dup", KW_DUP}, {"put", KW_PUT}, {"def", KW_DEF}, {nullptr, 0}};

struct Tok {
    int kind;
    std::string text;    /* value text of strings, names and words */
    double value = 0;    /* numbers */
};

class Scan : public CoreTest {
protected:

    /* All tokens up to and including the first EOF or ERROR. */
    std::vector<Tok> scan(const std::string &text)
    {
        pdc_scanner *scn = pdc_scn_new(pdc, reinterpret_cast<const pdc_byte *>(text.data()),
                                       text.size(), keywords, 4);
        std::vector<Tok> toks;
        // The bound keeps a scanner that never reports the end from hanging the test; the inputs
        // here need far fewer than 100 tokens.
        for (int i = 0; i < 100; ++i) {
            int kind = pdc_scn_ntok(scn);
            // Asking for the current token gives the same kind again and does not move on.
            EXPECT_EQ(pdc_scn_ctok(scn), kind);
            Tok t{kind, "", 0};
            if (kind == PDC_TOK_STRING || kind == PDC_TOK_NAME || kind == PDC_TOK_WORD
                || kind >= PDC_TOK_FIRSTKEY)
                t.text.assign(pdc_scn_sval(scn), (size_t) pdc_scn_ival(scn));
            if (kind == PDC_TOK_INTEGER)
                t.value = pdc_scn_ival(scn);
            if (kind == PDC_TOK_REAL)
                t.value = pdc_scn_rval(scn);
            toks.push_back(t);
            if (kind == PDC_TOK_EOF || kind == PDC_TOK_ERROR)
                break;
        }
        pdc_scn_delete(scn);
        return toks;
    }

};

// Text is written only if not empty, and a value only for numbers, so KW_ARRAY gives "14'array' ".
// std::to_string prints six decimals, enough for values such as -12.5 and 0.5.
std::string describe(const std::vector<Tok> &toks)
{
    std::string s;
    for (const Tok &t : toks) {
        s += std::to_string(t.kind);
        if (!t.text.empty())
            s += "'" + t.text + "'";
        if (t.kind == PDC_TOK_INTEGER || t.kind == PDC_TOK_REAL)
            s += "=" + std::to_string(t.value);
        s += " ";
    }
    return s;
}

struct ScanCase {
    const char *input;
    std::vector<Tok> expected;
};

TEST_F(Scan, Tokens)
{
    // The length is given because the text holds a NUL, which a const char * input could not
    // carry. The literal is split so that the 1 does not become part of the octal escape.
    const std::string nul_hex("<\0" "1>", 4);
    // 8#17 is 8 + 7 = 15, while the base in 3#12 is not supported and gives 0. An octal escape
    // takes at most three digits, so \0612 is "1" followed by "2". A missing last hex digit counts
    // as 0, so <414> ends in 0x40, "@". The end of the text matters: a number there is still
    // returned, but a name or an unknown word gives only EOF, which is why many inputs end in a
    // blank.
    const ScanCase cases[] = {
        {"/Encoding 256 array ",
         {{PDC_TOK_NAME, "Encoding"}, {PDC_TOK_INTEGER, "", 256}, {KW_ARRAY, "array"},
          {PDC_TOK_EOF, ""}}},
        {"-12.5 ", {{PDC_TOK_REAL, "", -12.5}, {PDC_TOK_EOF, ""}}},
        {"+7 -3 .5 ",
         {{PDC_TOK_INTEGER, "", 7}, {PDC_TOK_INTEGER, "", -3}, {PDC_TOK_REAL, "", 0.5},
          {PDC_TOK_EOF, ""}}},
        {"8#17 16#FF 16#ff 10#99 ",
         {{PDC_TOK_INTEGER, "", 15}, {PDC_TOK_INTEGER, "", 255}, {PDC_TOK_INTEGER, "", 255},
          {PDC_TOK_INTEGER, "", 99}, {PDC_TOK_EOF, ""}}},
        {"3#12 ]", {{PDC_TOK_INTEGER, "", 0}, {PDC_TOK_ARRAYEND, ""}, {PDC_TOK_EOF, ""}}},
        {"(a\\(b\\)c)", {{PDC_TOK_STRING, "a(b)c"}, {PDC_TOK_EOF, ""}}},
        {"(a(b)c)", {{PDC_TOK_STRING, "a(b)c"}, {PDC_TOK_EOF, ""}}},
        {"(\\101\\t)", {{PDC_TOK_STRING, "A\t"}, {PDC_TOK_EOF, ""}}},
        {"(\\b\\f\\n\\r\\q\\0612)", {{PDC_TOK_STRING, "\b\f\n\rq12"}, {PDC_TOK_EOF, ""}}},
        {"(\\501)", {{PDC_TOK_STRING, "A"}, {PDC_TOK_EOF, ""}}},   /* 0501 mod 256 */
        {"(open", {{PDC_TOK_ERROR, ""}}},
        {"<41 42>", {{PDC_TOK_STRING, "AB"}, {PDC_TOK_EOF, ""}}},
        {"<414>", {{PDC_TOK_STRING, "A@"}, {PDC_TOK_EOF, ""}}},
        {"<>", {{PDC_TOK_STRING, ""}, {PDC_TOK_EOF, ""}}},
        {"<4", {{PDC_TOK_ERROR, ""}}},
        {"<41", {{PDC_TOK_EOF, ""}}},
        {"<< /A 1 >>",
         {{PDC_TOK_DICTBEGIN, ""}, {PDC_TOK_NAME, "A"}, {PDC_TOK_INTEGER, "", 1},
          {PDC_TOK_DICTEND, ""}, {PDC_TOK_EOF, ""}}},
        {"> x", {{PDC_TOK_ERROR, ""}}},
        {"% comment\n[", {{PDC_TOK_ARRAYBEGIN, ""}, {PDC_TOK_EOF, ""}}},
        {"% only a comment", {{PDC_TOK_EOF, ""}}},
        {"[ ] { }",
         {{PDC_TOK_ARRAYBEGIN, ""}, {PDC_TOK_ARRAYEND, ""}, {PDC_TOK_PROCBEGIN, ""},
          {PDC_TOK_PROCEND, ""}, {PDC_TOK_EOF, ""}}},
        {"/a/b(c)", {{PDC_TOK_NAME, "a"}, {PDC_TOK_NAME, "b"}, {PDC_TOK_STRING, "c"}, {PDC_TOK_EOF, ""}}},
        {"//x ", {{PDC_TOK_NAME, "/x"}, {PDC_TOK_EOF, ""}}},
        {"/end", {{PDC_TOK_EOF, ""}}},
        {"dup 32 /space put readonly def ",
         {{KW_DUP, "dup"}, {PDC_TOK_INTEGER, "", 32}, {PDC_TOK_NAME, "space"}, {KW_PUT, "put"},
          {PDC_TOK_WORD, "readonly"}, {KW_DEF, "def"}, {PDC_TOK_EOF, ""}}},
        {"cleartomark", {{PDC_TOK_EOF, ""}}},   /* unknown word at the very end */
        {"a*b1", {{PDC_TOK_WORD, "a*b"}, {PDC_TOK_INTEGER, "", 1}, {PDC_TOK_EOF, ""}}},
        {"42", {{PDC_TOK_INTEGER, "", 42}, {PDC_TOK_EOF, ""}}},
        {"#", {{PDC_TOK_ERROR, ""}}},
        {"\x01", {{PDC_TOK_ERROR, ""}}},
        {"", {{PDC_TOK_EOF, ""}}},
    };
    for (const ScanCase &c : cases)
        EXPECT_EQ(describe(scan(c.input)), describe(c.expected)) << "input: " << c.input;

    /* a NUL where a high digit is expected counts as 0 */
    EXPECT_EQ(describe(scan(nul_hex)), describe({{PDC_TOK_STRING, std::string(1, '\x01')},
                                                 {PDC_TOK_EOF, ""}}));
}

TEST_F(Scan, BadNumbersWarnAndGoOn)
{
    /* a sign or point not followed by a digit: the scan resumes behind it */
    std::vector<Tok> toks = scan("- 5 .x 7");
    ASSERT_GE(toks.size(), 3u);
    // scan stops at the first error, so ending in EOF proves that no bad number produced an error
    // token. The tokens in between are left open, apart from the 7.
    EXPECT_EQ(toks.back().kind, PDC_TOK_EOF);
    bool saw7 = false;
    for (const Tok &t : toks)
        saw7 = saw7 || (t.kind == PDC_TOK_INTEGER && t.value == 7);
    EXPECT_TRUE(saw7) << describe(toks);
    EXPECT_EQ(pdc_get_errnum(pdc), 0);   /* warnings never raise */
}

TEST_F(Scan, PositionsAndStepping)
{
    const std::string text = "  /Name 12";
    pdc_scanner *scn = pdc_scn_new(pdc, reinterpret_cast<const pdc_byte *>(text.data()),
                                   text.size(), keywords, 4);
    EXPECT_EQ(pdc_scn_ntok(scn), PDC_TOK_NAME);
    EXPECT_EQ(pdc_scn_cpos(scn), 3);   /* just behind the slash */
    EXPECT_EQ(pdc_scn_ntok(scn), PDC_TOK_INTEGER);
    // Counted from 0, the digits stand at 8 and 9, so the position is that of the last digit and
    // not the one behind it.
    EXPECT_EQ(pdc_scn_cpos(scn), 9);
    EXPECT_EQ(pdc_scn_ival(scn), 12);
    /* the number at the end is returned once */
    EXPECT_EQ(pdc_scn_ntok(scn), PDC_TOK_EOF);
    // Reading a byte at the end gives -1 and leaves the scanner there, so the next token is EOF
    // again.
    EXPECT_EQ(pdc_scn_getc(scn), -1);
    EXPECT_EQ(pdc_scn_ntok(scn), PDC_TOK_EOF);
    pdc_scn_delete(scn);

    // Split because "a" is a hex digit and would otherwise be read as part of the escape.
    const std::string bytes = "\xFF" "a";
    scn = pdc_scn_new(pdc, reinterpret_cast<const pdc_byte *>(bytes.data()), bytes.size(),
                      nullptr, 0);
    // Bytes come back unsigned, so 0xFF cannot be mistaken for the -1 that marks the end.
    EXPECT_EQ(pdc_scn_getc(scn), 0xFF);
    EXPECT_EQ(pdc_scn_getc(scn), 'a');
    EXPECT_EQ(pdc_scn_getc(scn), -1);
    EXPECT_EQ(pdc_scn_getc(scn), -1);
    pdc_scn_delete(scn);
}

TEST_F(Scan, LongStringsGrowTheValueText)
{
    std::string body(5000, 'z');
    // The blank after the name is needed, because a name that runs up to the end of the text is
    // not returned. The three tokens are the string, the name and EOF.
    std::vector<Tok> toks = scan("(" + body + ") /" + body + " ");
    ASSERT_EQ(toks.size(), 3u);
    EXPECT_EQ(toks[0].text, body);
    EXPECT_EQ(toks[1].text, body);
}

}  // namespace
