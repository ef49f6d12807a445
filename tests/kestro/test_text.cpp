/* Text: the text state of the save levels, the conversion of texts into
 * glyph ids, the operators of text objects, and the simple text functions,
 * judged by the content streams and by what third-party readers read back. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "doc_testkit.h"
#include "p_font.h"
#include "p_text.h"
#include "pc_optparse.h"
#include "text_pattern.h"

namespace {

// The metrics come from this jar by absolute path. Where it is absent read_afm finds no lines and
// returns empty maps, and the tests stop at their checks on the number or presence of glyphs.
const std::string afm_jar = "/usr/share/java/pdfbox2.jar";

struct Afm {
    std::map<std::string, int> wx;                           /* by glyph name */
    std::map<std::pair<std::string, std::string>, int> kpx;  /* kerning pairs */
};

// Unpacks one AFM file to standard output and sorts its lines into the two maps. A line that fits
// neither pattern is skipped, so an unknown font name gives empty maps and no error; the callers
// have to check for that.
Afm read_afm(const std::string &font)
{
    Afm a;
    std::istringstream in(
        run("unzip -p " + afm_jar + " org/apache/pdfbox/resources/afm/" + font + ".afm").out);
    // The code may be negative because AFM gives -1 to glyphs outside the built-in encoding. From
    // "C 32 ; WX 278 ; N space ; B 0 0 0 0 ;" the first group is the width 278 and the second the
    // name "space".
    static const TextPattern metrics("C -?[0-9]+ ; WX ([0-9]+) ; N ([^ ;]+) ;.*");
    static const TextPattern kern("KPX ([^ ]+) ([^ ]+) (-?[0-9]+)");
    std::string line;
    TextMatch m;
    while (std::getline(in, line)) {
        // getline cuts at the line feed only, so a file with CR LF line ends leaves a CR behind
        // the last number of a kerning line, where the pattern has no place for it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (metrics.match(line, &m))
            a.wx[m[2]] = std::stoi(m[1]);
        else if (kern.match(line, &m))
            a.kpx[{m[1], m[2]}] = std::stoi(m[3]);
    }
    return a;
}

size_t count_of(const std::string &s, const std::string &what)
{
    // The search resumes one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa". The hits may lie anywhere, also inside a shown string, so the texts of
    // the tests must not contain the operators that are counted.
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        n++;
    return n;
}

/* the page's text as pdftotext reads it, without the trailing line ends */
std::string read_text(const std::string &path)
{
    std::string t = pdftotext_utf8(path);
    // pdftotext ends a page with a form feed after the last line end. Trailing spaces go as well,
    // so an expected text must not end in a space; line ends inside the text stay.
    while (!t.empty() && (t.back() == '\n' || t.back() == '\f' || t.back() == ' '))
        t.pop_back();
    return t;
}

/* A document of one page drawn by f; the errors of the object are kept. */
template <typename F>
std::string one_page(TempDir &dir, TestDoc &d, F &&f, const char *pageopts = "")
{
    // The name is fixed, so a second call with the same directory writes over the first document.
    std::string out = dir.file("text.pdf");
    // This has to be EXPECT: the ASSERT macros return without a value and do not compile in a
    // function that returns a string.
    EXPECT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
    PDF_begin_page_ext(d.p, 595, 842, pageopts);
    // An ASSERT that fails inside f leaves only f. The page and the document are still ended
    // below, and the calling test goes on with its own checks.
    f(d.p);
    PDF_end_page_ext(d.p, "");
    PDF_end_document(d.p, "");
    return out;
}

}  // namespace

/* ---------------------------------------------------------------------- */
/* operators of text objects                                               */

TEST(TextOutput, ConsecutiveShowsShareOneTextObject)
{
    TempDir dir;
    TestDoc d;
    std::string out = one_page(dir, d, [](PDF *p) {
        int f = PDF_load_font(p, "Helvetica", 0, "winansi", "");
        PDF_setfont(p, f, 10);
        PDF_show_xy(p, "Hello", 50, 700);
        PDF_show(p, " there");
    });
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    std::string c = page_contents(out);
    // The second show goes on where the first ended, in the same font, so it needs no BT, Tf or Td
    // of its own. One of each for two calls proves that.
    EXPECT_EQ(count_of(c, "BT"), 1u) << c;
    EXPECT_EQ(count_of(c, " Tf"), 1u) << c;
    EXPECT_EQ(count_of(c, " Td"), 1u) << c;
    EXPECT_NE(c.find("/F0 10 Tf"), std::string::npos) << c;
    EXPECT_NE(c.find("50 700 Td"), std::string::npos) << c;
    // The shows share the text object but are not merged: each call keeps its own Tj.
    EXPECT_NE(c.find("(Hello)Tj\n( there)Tj"), std::string::npos) << c;
    EXPECT_EQ(read_text(out), "Hello there");
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    EXPECT_TRUE(mutool_ok(out));
}

/* Each page closes its text object; a kept font starts a text object on
 * every page of a later document too. */
TEST(TextOutput, EveryPageClosesItsTextObject)
{
    TempDir dir;
    TestDoc d;
    int font = -1;
    for (int doc = 0; doc < 2; doc++) {
        const std::string out = dir.file("doc" + std::to_string(doc) + ".pdf");
        ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
        // Only the first round loads the font. The second document uses the same handle, which is
        // what the keepfont option has to make possible.
        if (font < 0)
            font = PDF_load_font(d.p, "Helvetica", 0, "winansi", "keepfont");
        for (int page = 0; page < 2; page++) {
            PDF_begin_page_ext(d.p, 200, 200, "");
            PDF_setfont(d.p, font, 12);
            PDF_show_xy(d.p, "Hello", 20, 100);
            PDF_end_page_ext(d.p, "");
        }
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        const std::string qdf = dir.file("qdf.pdf");
        // The qdf form has uncompressed content streams, so the operators can be counted in the
        // raw bytes of the file. The second round writes over the first one's copy.
        run("qpdf --qdf --object-streams=disable '" + out + "' '" + qdf + "'");
        const std::string text = slurp(qdf);
        // The line ends around the operator keep the count to lines that hold nothing else. Two
        // pages must give two BT and two ET; a text object left open at the end of a page would
        // make the numbers differ.
        EXPECT_EQ(count_of(text, "\nBT\n"), 2u) << text;
        EXPECT_EQ(count_of(text, "\nET\n"), 2u) << text;
        /* Ghostscript warns of text operators "outside text" objects */
        EXPECT_TRUE(gs_ok(out));
    }
}

/* Each case draws one text and names what the content stream must and must
 * not hold. */
struct OperatorCase {
    // This becomes the name of the test, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char *name;
    const char *pageopts;
    // A plain function pointer takes only lambdas without captures, so the font handle comes in as
    // an argument.
    void (*draw)(PDF *p, int font);
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// Each string of a case is searched for by itself. Where the order of operators matters, they
// stand in one string with the line ends between them, as in "(clip)Tj\nET".
const OperatorCase operator_cases[] = {
    {"TopDownPage", "topdown=true",
     [](PDF *p, int f) {
         // The y axis of a top-down page is flipped, so the glyphs have to be flipped back. The
         // size -12 mirrors both directions and the scaling of -100 percent turns x round again,
         // which leaves x at +12 and y at -12. The position is written as given.
         PDF_setfont(p, f, 12);
         PDF_show_xy(p, "Top", 50, 100);
     },
     {"/F0 -12 Tf", "-100 Tz", "50 100 Td"},
     {}},
    {"WordSpacingAsTJ", "",
     [](PDF *p, int f) {
         PDF_setfont(p, f, 10);
         // Numbers in a TJ array are thousandths of the font size and are subtracted from the
         // advance. A word spacing of 2 at size 10 is 2 / 10 * 1000 = 200, written as -200 after
         // each space to widen the gap.
         PDF_set_value(p, "wordspacing", 2);
         PDF_show_xy(p, "a b c", 50, 700);
     },
     {"[(a )-200(b )-200(c)]TJ"},
     {" Tw"}},
    {"ItalicAngleAsShear", "",
     [](PDF *p, int f) {
         PDF_setfont(p, f, 10);
         // An angle of -12 degrees leans the text by tan(12) = 0.2126. The shear needs a full text
         // matrix, and as Tm also carries the position 50 700 there must be no Td.
         PDF_set_value(p, "italicangle", -12);
         PDF_show_xy(p, "slant", 50, 700);
     },
     {"1 0 0.2126 1 50 700 Tm"},
     {" Td"}},
    {"KerningPairs", "",
     [](PDF *p, int f) {
         PDF_setfont(p, f, 10);
         // The metrics kern A V by -70 and V A by -80. TJ subtracts its numbers, so they appear
         // with the opposite sign, and being thousandths of the size they do not depend on the 10
         // set here.
         PDF_show_xy(p, "AVA", 50, 700);
     },
     {"[(A)70(V)80(A)]TJ"},
     {}},
    {"KerningOff", "",
     [](PDF *p, int f) {
         PDF_set_parameter(p, "kerning", "false");
         PDF_setfont(p, f, 10);
         PDF_show_xy(p, "AVA", 50, 700);
     },
     {"(AVA)Tj"},
     {"TJ"}},
    {"NoKernedPairWritesTj", "",
     [](PDF *p, int f) {
         // Kerning is on here, but no pair in the text is kerned, so the array form must not be
         // used.
         PDF_setfont(p, f, 10);
         PDF_show_xy(p, "xxx", 50, 700);
     },
     {"(xxx)Tj"},
     {"TJ"}},
    {"ClippingModeClosesTextObject", "",
     [](PDF *p, int f) {
         PDF_setfont(p, f, 10);
         // Mode 7 adds the glyphs to the clipping path, and PDF applies that path only at the end
         // of the text object. ET therefore has to follow the show directly.
         PDF_set_value(p, "textrendering", 7);
         PDF_show_xy(p, "clip", 50, 700);
     },
     {"7 Tr", "(clip)Tj\nET"},
     {}},
    {"ContinueTextUsesLeading", "",
     [](PDF *p, int f) {
         PDF_setfont(p, f, 10);
         // The leading is set after the font because a new font size also sets the leading. The
         // quote operator moves down by the TL value and shows the text in one step.
         PDF_set_value(p, "leading", 14);
         PDF_show_xy(p, "one", 50, 700);
         PDF_continue_text(p, "iii");
     },
     {"14 TL", "(one)Tj\n(iii)'"},
     {}},
    {"EmptyContinueMovesDown", "",
     [](PDF *p, int f) {
         PDF_setfont(p, f, 10);
         PDF_show_xy(p, "one", 50, 700);
         // With no leading set it equals the font size, so the empty line moves down by 10.
         // Neither the empty line nor the empty show after it may write a string operator, which
         // the absent "()" checks.
         PDF_continue_text(p, "");
         PDF_show(p, "");
     },
     {"(one)Tj\n0 -10 Td"},
     {"()"}},
    {"SetTextPosAtCurrentPointStillMoves", "",
     [](PDF *p, int f) {
         PDF_setfont(p, f, 10);
         PDF_show_xy(p, "a", 50, 700);
         // Td counts from the start of the current line, not from the end of the shown text. The
         // target is that very start, so the move is 0 0; if it were dropped as having no effect,
         // "b" would land behind "a".
         PDF_set_text_pos(p, 50, 700);
         PDF_show(p, "b");
     },
     {"(a)Tj\n0 0 Td\n(b)Tj"},
     {}},
    {"XshowAdvances", "",
     [](PDF *p, int f) {
         PDF_setfont(p, f, 10);
         // An "i" is 222 wide, which is 2.22 at size 10. To advance by 10 each glyph needs 7.78
         // more, or 778 thousandths of the size, negative because TJ subtracts. The last glyph
         // gets its advance too.
         const double adv[] = {10, 10, 10};
         PDF_set_text_pos(p, 50, 700);
         PDF_xshow(p, "iii", 3, adv);
     },
     {"[(i)-778(i)-778(i)-778]TJ"},
     {}},
    {"SaveRestoreKeepsFontWritten", "",
     [](PDF *p, int f) {
         // Q brings back the font of size 10 that was written before the save, so "c" needs no new
         // Tf. Its text object is a new one, so the Td holds the full position 50 500.
         PDF_setfont(p, f, 10);
         PDF_show_xy(p, "a", 50, 700);
         PDF_save(p);
         PDF_setfont(p, f, 20);
         PDF_show_xy(p, "b", 50, 600);
         PDF_restore(p);
         PDF_show_xy(p, "c", 50, 500);
     },
     {"/F0 10 Tf", "/F0 20 Tf", "Q\nBT\n50 500 Td\n(c)Tj"},
     {}},
};

// The parameter is the whole case, so each row of the table runs as a test with a directory and a
// document of its own.
class TextOperators : public ::testing::TestWithParam<OperatorCase> {};

TEST_P(TextOperators, ContentStream)
{
    const OperatorCase &oc = GetParam();
    TempDir dir;
    TestDoc d;
    std::string out = one_page(
        dir, d,
        [&](PDF *p) {
            int f = PDF_load_font(p, "Helvetica", 0, "winansi", "");
            oc.draw(p, f);
        },
        oc.pageopts);
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    std::string c = page_contents(out);
    // The whole content stream is printed on a failure, since the missing string alone does not
    // tell what was written in its place.
    for (const std::string &s : oc.present)
        EXPECT_NE(c.find(s), std::string::npos) << s << " in\n" << c;
    for (const std::string &s : oc.absent)
        EXPECT_EQ(c.find(s), std::string::npos) << s << " in\n" << c;
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(mutool_ok(out));
}

INSTANTIATE_TEST_SUITE_P(Cases, TextOperators, ::testing::ValuesIn(operator_cases),
                         [](const auto &info) { return std::string(info.param.name); });

/* ---------------------------------------------------------------------- */
/* what the readers read back                                              */

struct RoundTrip {
    const char *font;
    const char *encoding;
    const char *text;           /* UTF-8 */
};

// Each text may use only characters that its font and encoding can show, because the comparison is
// exact. The last four rows name predefined Unicode CMaps of PDF in place of an 8-bit encoding.
const RoundTrip round_trips[] = {
    {"Helvetica", "winansi", "Grüße, naïve café — 50 € ‰"},
    {"Helvetica-Bold", "iso8859-2", "Zażółć gęślą jaźń, Łódź"},
    {"Helvetica-Oblique", "macroman", "Crème brûlée à l’Œuvre ‡ ¿Qué?"},
    {"Helvetica-BoldOblique", "cp1251", "“quoted” – dash € ‰"},
    {"Times-Roman", "unicode", "Łódź ő ž € ş Ğ"},
    {"Times-Bold", "winansi", "Times Bold ÆØÅ"},
    {"Times-Italic", "iso8859-2", "Příliš žluťoučký kůň"},
    {"Times-BoldItalic", "macroman", "Œuvre ¬ Ÿ ı"},
    {"Courier", "winansi", "Courier 0123 {}[]"},
    {"Courier-Bold", "cp1251", "Courier Bold ±§"},
    {"Courier-Oblique", "unicode", "Courier Ă ş Ő"},
    {"Courier-BoldOblique", "iso8859-2", "Ďábel Ťuk"},
    {"Symbol", "builtin", "αβγ∑∞"},
    {"STSong-Light", "UniGB-UCS2-H", "中文文本"},
    {"HeiseiMin-W3", "UniJIS-UCS2-H", "日本語のテキスト"},
    {"HYGoThic-Medium", "UniKS-UCS2-H", "한국어텍스트"},
    {"MSung-Light", "UniCNS-UCS2-H", "繁體中文"},
};

class TextRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(TextRoundTrip, PdftotextReadsTheShownText)
{
    const RoundTrip &rt = GetParam();
    TempDir dir;
    TestDoc d;
    std::string out = one_page(dir, d, [&](PDF *p) {
        int f = PDF_load_font(p, rt.font, 0, rt.encoding, "");
        ASSERT_GE(f, 0) << PDF_get_errmsg(p);
        // The table holds UTF-8 whatever the encoding of the font, so the text format has to be
        // set before the text is shown.
        PDF_set_parameter(p, "textformat", "utf8");
        PDF_setfont(p, f, 16);
        PDF_show_xy(p, rt.text, 40, 700);
    });
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_EQ(read_text(out), rt.text);
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    EXPECT_TRUE(mutool_ok(out));
}

INSTANTIATE_TEST_SUITE_P(Fonts, TextRoundTrip, ::testing::ValuesIn(round_trips),
                         [](const auto &info) {
                             // A font appears in one row only, but the encoding makes the name of
                             // a failing test clearer. Characters not allowed in test names become
                             // underscores: "Helvetica-Bold" with "iso8859-2" gives
                             // "Helvetica_Bold_iso8859_2".
                             std::string n = std::string(info.param.font) + "_" +
                                             info.param.encoding;
                             for (char &c : n)
                                 if (!std::isalnum((unsigned char) c))
                                     c = '_';
                             return n;
                         });

TEST(TextReaders, FontRowsOfShownText)
{
    TempDir dir;
    TestDoc d;
    std::string out = one_page(dir, d, [](PDF *p) {
        PDF_set_parameter(p, "textformat", "utf8");
        int helv = PDF_load_font(p, "Helvetica", 0, "winansi", "");
        int song = PDF_load_font(p, "STSong-Light", 0, "UniGB-UCS2-H", "");
        PDF_setfont(p, helv, 12);
        PDF_show_xy(p, "Latin", 50, 700);
        PDF_setfont(p, song, 12);
        PDF_show_xy(p, "中文", 50, 680);
    });
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    std::string table = pdffonts_table(out);
    // The three "no" are the emb, sub and uni columns of pdffonts: the font is not embedded, not a
    // subset and has no ToUnicode map.
    EXPECT_NE(table.find("Helvetica Type 1 WinAnsi no no no"), std::string::npos) << table;
    EXPECT_NE(table.find("STSong-Light-UniGB-UCS2-H CID Type 0 UniGB-UCS2-H no no no"),
              std::string::npos)
        << table;
    std::string c = page_contents(out);
    // Changing the font, even from a simple to a CID font, does not close the text object.
    EXPECT_EQ(count_of(c, "BT"), 1u) << c;
    EXPECT_NE(c.find("/F1 12 Tf"), std::string::npos) << c;
}

/* ---------------------------------------------------------------------- */
/* measuring                                                               */

const char *const standard_fonts[] = {
    "Courier",     "Courier-Bold",     "Courier-Oblique",  "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Bold",   "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Symbol",      "Times-Roman",      "Times-Bold",       "Times-Italic",
    "Times-BoldItalic", "ZapfDingbats"};

std::string font_test_name(const char *font)
{
    std::string n = font;
    // The cast matters because isalnum is undefined for negative values, which a plain char may
    // hold.
    for (char &c : n)
        if (!std::isalnum((unsigned char) c))
            c = '_';
    return n;
}

/* Every glyph of a standard font is reached by its Unicode value and
 * measures as wide as its metrics say (superiors, ligatures and the
 * comma-accented letters included).  A symbolic font shows only the glyphs
 * of its built-in codes: Symbol's "apple" has none. */
class StandardGlyphWidth : public ::testing::TestWithParam<const char *> {};

TEST_P(StandardGlyphWidth, EveryGlyphHasItsMetricsWidth)
{
    const char *font = GetParam();
    Afm afm = read_afm(font);
    // Guards against metrics that could not be read, which would otherwise show up as a puzzling
    // difference in the number of glyphs.
    ASSERT_GT(afm.wx.size(), 180u);
    TempDir dir;
    TestDoc d;
    PDF_begin_document(d.p, dir.file("w.pdf").c_str(), 0, "");
    PDF_set_parameter(d.p, "textformat", "utf16");
    int f = PDF_load_font(d.p, font, 0, "unicode", "");
    ASSERT_GE(f, 0) << PDF_get_errmsg(d.p);
    fnt_font *ft = &pdf_get_font(d.p, f)->ft;
    ASSERT_NE(ft->glyphnames, nullptr);
    ASSERT_NE(ft->unicodes, nullptr);
    // Glyph 0 is the one for missing characters and has no line in the metrics. That accounts for
    // the extra one here and for the loop starting at 1.
    ASSERT_EQ(ft->numglyphs, (int) afm.wx.size() + 1);
    for (int gid = 1; gid < ft->numglyphs; gid++) {
        const char *name = ft->glyphnames[gid];
        ASSERT_EQ(afm.wx.count(name), 1u) << name;
        unsigned uv = ft->unicodes[gid];
        ASSERT_NE(uv, 0u) << name << " has no Unicode value";
        // The width is measured below with a single UTF-16 unit of two bytes, so the value has to
        // fit into 16 bits.
        ASSERT_LE(uv, 0xFFFFu) << name;
        // The mapping has to work both ways. If two glyphs had the same value, the lookup could
        // return only one of them and the other would fail here.
        EXPECT_EQ(fnt_unicode2gid(ft, uv), gid) << name;
        // A code of 0 means that the symbolic font has no built-in code for the glyph, so it
        // cannot be shown and its width is not measured. Any glyph other than "apple" in this
        // state is a failure.
        if (ft->issymbfont && ft->gcodes[gid] == 0) {
            EXPECT_STREQ(name, "apple");
            continue;
        }
        pdc_ushort unit = (pdc_ushort) uv;
        // At size 1000 the width comes out in the units of the metrics, so both can be compared
        // without scaling.
        double w = PDF_stringwidth2(d.p, reinterpret_cast<const char *>(&unit), 2, f, 1000);
        EXPECT_DOUBLE_EQ(w, afm.wx[name]) << name;
    }
    EXPECT_EQ(d.errors.count, 0) << d.errors.last;
}

INSTANTIATE_TEST_SUITE_P(Fonts, StandardGlyphWidth, ::testing::ValuesIn(standard_fonts),
                         [](const auto &info) { return font_test_name(info.param); });

/* The AFM metrics of a standard font, read once per test program. */
const Afm &afm_of(const std::string &font)
{
    // References into a std::map stay valid when entries are added, so a caller may keep the
    // result while other fonts are read.
    static std::map<std::string, Afm> cache;
    auto it = cache.find(font);
    if (it == cache.end())
        it = cache.emplace(font, read_afm(font)).first;
    return it->second;
}

/* Superiors, ligatures and comma-accented letters in every standard font
 * and every encoding that carries them, as pdftotext reads them back, and
 * measured as wide as the metrics of the glyphs shown (kerning included):
 * one page per font.
 * The comma-accented t is the glyph the glyph list names U+0163; typed as
 * U+021B it reads back as typed, and so does a ligature typed as such.
 * Where the encoding lacks a ligature, its letters stand in.  A glyph the
 * text reaches by two code points gives back its own one.  Symbol and
 * ZapfDingbats have none of these glyphs: every character becomes the
 * replacement space. */
struct LatinGlyphCase {
    const char *name;
    const char *encoding;
    const char *text;           /* UTF-8 */
    const char *expected;       /* what the Latin fonts read back */
    // The names are split at white space and must stand in the order shown, because neighbours are
    // looked up as kerning pairs. A ligature replaced by its letters is listed as those letters:
    // "f i", not "fi".
    const char *glyphs;         /* what they show, by glyph name */
};

const LatinGlyphCase latin_glyph_cases[] = {
    {"winansi", "winansi", "x² y³ z¹ ½ ﬁx ﬂy", "x² y³ z¹ ½ fix fly",
     "x twosuperior space y threesuperior space z onesuperior space onehalf space f i x space "
     "f l y"},
    {"iso8859_2_cedilla", "iso8859-2", "Ţara ţine", "Ţara ţine",
     "Tcommaaccent a r a space tcommaaccent i n e"},
    {"iso8859_2_comma", "iso8859-2", "Țara ține ﬁx", "Țara ține fix",
     "Tcommaaccent a r a space tcommaaccent i n e space f i x"},
    {"unicode", "unicode", "x² y³ z¹ ș Ș ț Ț ņ Ņ ķ ļ ģ ŗ ﬁ ﬂ",
     "x² y³ z¹ ș Ș ț Ț ņ Ņ ķ ļ ģ ŗ ﬁ ﬂ",
     "x twosuperior space y threesuperior space z onesuperior space scommaaccent space "
     "Scommaaccent space tcommaaccent space Tcommaaccent space ncommaaccent space Ncommaaccent "
     "space kcommaaccent space lcommaaccent space gcommaaccent space rcommaaccent space fi "
     "space fl"},
    {"unicode_both_t", "unicode", "ţara țara", "ţara ţara",
     "tcommaaccent a r a space tcommaaccent a r a"},
};

bool symbolic_standard_font(const char *font)
{
    return std::strcmp(font, "Symbol") == 0 || std::strcmp(font, "ZapfDingbats") == 0;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per
// character. "Ţara ţine" has 11 bytes and 9 characters.
size_t utf8_length(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

class LatinGlyphs : public ::testing::TestWithParam<LatinGlyphCase> {};

TEST_P(LatinGlyphs, PdftotextReadsThemInEveryStandardFont)
{
    const LatinGlyphCase &lc = GetParam();
    TempDir dir;
    TestDoc d;
    std::string out = dir.file("latin.pdf");
    ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
    PDF_set_parameter(d.p, "textformat", "utf8");
    std::istringstream names(lc.glyphs);
    const std::vector<std::string> glyphs{std::istream_iterator<std::string>(names),
                                          std::istream_iterator<std::string>()};
    for (const char *font : standard_fonts) {
        SCOPED_TRACE(font);
        const bool symbolic = symbolic_standard_font(font);
        const Afm &afm = afm_of(font);
        double want = 0;
        if (symbolic) {
            // Each character becomes one space, so the width is a plain product. "Ţara ţine" in
            // Symbol, whose space is 250 wide, gives 9 * 250 = 2250. A typed ligature counts as
            // one character.
            want = (double) utf8_length(lc.text) * afm.wx.at("space");
        } else {
            for (size_t i = 0; i < glyphs.size(); i++) {
                ASSERT_EQ(afm.wx.count(glyphs[i]), 1u) << glyphs[i];
                want += afm.wx.at(glyphs[i]);
                // The first glyph has no left neighbour, so end() stands for "no pair" there as it
                // does for a pair that is not kerned. The value is added with its sign, mostly a
                // negative one.
                auto kern = i > 0 ? afm.kpx.find({glyphs[i - 1], glyphs[i]}) : afm.kpx.end();
                if (kern != afm.kpx.end())
                    want += kern->second;
            }
        }
        // The pages follow the order of standard_fonts. The loop that reads them back relies on
        // this when it counts the page number along with the fonts.
        PDF_begin_page_ext(d.p, 595, 842, "");
        int f = PDF_load_font(d.p, font, 0, lc.encoding, "");
        ASSERT_GE(f, 0) << PDF_get_errmsg(d.p);
        PDF_setfont(d.p, f, 16);
        PDF_show_xy(d.p, lc.text, 40, 700);
        EXPECT_DOUBLE_EQ(PDF_stringwidth(d.p, lc.text, f, 1000), want);
        PDF_end_page_ext(d.p, "");
    }
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    int page = 1;
    for (const char *font : standard_fonts) {
        const bool symbolic = symbolic_standard_font(font);
        std::string t = pdftotext_utf8(out, page++);
        // The same trimming as in read_text, which takes no page number. Of a symbolic font's
        // page, which holds only replacement spaces, nothing is left.
        while (!t.empty() && (t.back() == '\n' || t.back() == '\f' || t.back() == ' '))
            t.pop_back();
        EXPECT_EQ(t, symbolic ? "" : lc.expected) << font;
    }
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    EXPECT_TRUE(mutool_ok(out));
}

INSTANTIATE_TEST_SUITE_P(Encodings, LatinGlyphs, ::testing::ValuesIn(latin_glyph_cases),
                         [](const auto &info) { return std::string(info.param.name); });

/* A text of more glyphs than one font of codes takes lands in copies of
 * the font; a typed character there reads back as typed too. */
TEST(TextReaders, TypedCharactersReadBackFromFontCopies)
{
    TempDir dir;
    TestDoc d;
    std::string out = one_page(dir, d, [](PDF *p) {
        PDF_set_parameter(p, "textformat", "utf16");
        int f = PDF_load_font(p, "Helvetica", 0, "unicode", "");
        ASSERT_GE(f, 0) << PDF_get_errmsg(p);
        fnt_font *ft = &pdf_get_font(p, f)->ft;
        PDF_setfont(p, f, 10);
        /* every glyph by its own value, 20 to a line, then the two */
        std::vector<pdc_ushort> line;
        double y = 820;
        auto show = [&] {
            PDF_show_xy2(p, reinterpret_cast<const char *>(line.data()),
                        (int) (2 * line.size()), 20, y);
            line.clear();
            y -= 12;
        };
        for (int gid = 1; gid < ft->numglyphs; gid++) {
            const char *name = ft->glyphnames[gid];
            // These three glyphs are kept for the last line, so that its typed values are the
            // first to reach them. Had "tcommaaccent" been shown by its own value U+0163 before,
            // U+021B could not be expected to read back as typed.
            if (std::strcmp(name, "tcommaaccent") == 0 || std::strcmp(name, "fi") == 0 ||
                std::strcmp(name, "space") == 0)
                continue;
            line.push_back((pdc_ushort) ft->unicodes[gid]);
            if (line.size() == 20)
                show();
        }
        if (!line.empty())
            show();
        line = {0x0078, 0x021B, 0x0020, 0xFB01, 0x0078};
        show();
    });
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    std::string table = pdffonts_table(out);
    // A simple font has one-byte codes and so at most 256 of them, fewer than Helvetica has
    // glyphs. The text must therefore fill two fonts, each with a ToUnicode map, the final "yes".
    EXPECT_EQ(count_of(table, "Helvetica Type 1 Custom no no yes"), 2u) << table;
    std::string t = read_text(out);
    // Only the last line is compared. The bytes C8 9B are U+021B and EF AC 81 are U+FB01, the
    // typed values and not the glyph's own value or the letters "fi".
    EXPECT_EQ(t.substr(t.rfind('\n') + 1), "x\xC8\x9B \xEF\xAC\x81x") << t;
    EXPECT_TRUE(qpdf_ok(out));
}

/* Symbol's bracket and brace pieces and its sans-serif signs live in the
 * private-use area; they reach their glyphs and read back as such. */
TEST(TextReaders, SymbolPiecesReadBack)
{
    // The alpha at the end is an ordinary character beside the private-use ones. The same string
    // is both shown and expected, for the built-in and the Unicode encoding alike.
    const char *pieces = "\uF8F1\uF8F2\uF8F3\uF8F4 \uF8E5 \uF8E8\uF8E9\uF8EA \u03B1";
    for (const char *enc : {"builtin", "unicode"}) {
        SCOPED_TRACE(enc);
        TempDir dir;
        TestDoc d;
        std::string out = one_page(dir, d, [&](PDF *p) {
            PDF_set_parameter(p, "textformat", "utf8");
            int f = PDF_load_font(p, "Symbol", 0, enc, "");
            ASSERT_GE(f, 0) << PDF_get_errmsg(p);
            PDF_setfont(p, f, 16);
            PDF_show_xy(p, pieces, 40, 700);
        });
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        EXPECT_EQ(read_text(out), pieces);
        EXPECT_TRUE(qpdf_ok(out));
        EXPECT_TRUE(gs_ok(out));
    }
}

TEST(TextWidth, KerningPairsAsInTheMetrics)
{
    Afm afm = read_afm("Helvetica");
    TempDir dir;
    TestDoc d;
    PDF_begin_document(d.p, dir.file("w.pdf").c_str(), 0, "");
    int f = PDF_load_font(d.p, "Helvetica", 0, "winansi", "");
    // The text and the glyph names are given separately because they can differ: the full stop is
    // named "period" in the metrics.
    const char *pairs[][3] = {{"AV", "A", "V"}, {"To", "T", "o"}, {"LT", "L", "T"},
                              {"Yo", "Y", "o"}, {"P.", "P", "period"}};
    for (auto &pr : pairs) {
        // The index operator gives 0 for a pair that is not there, and the next line rejects that;
        // otherwise the test would pass without any kerning. For "AV" the sum is 667 + 667 - 70 =
        // 1264.
        int kern = afm.kpx[{pr[1], pr[2]}];
        ASSERT_NE(kern, 0) << pr[0];
        EXPECT_DOUBLE_EQ(PDF_stringwidth(d.p, pr[0], f, 1000),
                         afm.wx[pr[1]] + afm.wx[pr[2]] + kern)
            << pr[0];
    }
    PDF_set_parameter(d.p, "kerning", "false");
    // Without kerning only the widths count: 667 + 667 = 1334 units, which at size 10 is 1334 * 10
    // / 1000 = 13.34.
    EXPECT_DOUBLE_EQ(PDF_stringwidth(d.p, "AV", f, 10), (afm.wx["A"] + afm.wx["V"]) / 100.0);
    EXPECT_EQ(d.errors.count, 0) << d.errors.last;
}

TEST(TextWidth, StringwidthLeavesTheTextStateAlone)
{
    TempDir dir;
    TestDoc d;
    one_page(dir, d, [](PDF *p) {
        int f = PDF_load_font(p, "Helvetica", 0, "winansi", "");
        int g = PDF_load_font(p, "Courier", 0, "winansi", "");
        PDF_setfont(p, f, 10);
        PDF_set_value(p, "charspacing", 1);
        /* character spacing counts per glyph: 3 glyphs of 600 at 10 + 3 */
        EXPECT_DOUBLE_EQ(PDF_stringwidth(p, "abc", g, 10), 21);
        // Measuring with another font must not make it the current one. The size is 10 in both, so
        // it is mainly the font handle that shows a change.
        EXPECT_EQ(PDF_get_value(p, "font", 0), f);
        EXPECT_EQ(PDF_get_value(p, "fontsize", 0), 10);
    });
    EXPECT_EQ(d.errors.count, 0) << d.errors.last;
}

/* ---------------------------------------------------------------------- */
/* failures                                                                */

struct FailureCase {
    const char *name;
    // Runs on an open page with Helvetica loaded but not set, so a case that needs a current font
    // sets it itself. Those calls run under the same error check and must not fail.
    void (*call)(PDF *p, int font);
    int errnum;
};

// The values sit at the edges of the ranges. An italic angle of -90 is refused while
// TextOptionGroup accepts -89.99, and 8 is the first number after the text rendering modes 0 to 7.
const FailureCase failure_cases[] = {
    {"NoFont", [](PDF *p, int) { PDF_show_xy(p, "x", 1, 1); }, 2238},
    {"ZeroSize", [](PDF *p, int f) { PDF_stringwidth(p, "x", f, 0); }, 1101},
    {"SetfontZeroSize", [](PDF *p, int f) { PDF_setfont(p, f, 0); }, 1101},
    {"BadHandle", [](PDF *p, int) { PDF_setfont(p, 77, 10); }, 1118},
    {"TooLong", [](PDF *p, int f) {
         // The font is set first, so that the length is what fails and not the lack of a font. The
         // string has a single character, so the length must be refused before the text is read.
         PDF_setfont(p, f, 10);
         PDF_show2(p, "x", 40000);
     }, 1117},
    {"NegativeLength", [](PDF *p, int f) {
         PDF_setfont(p, f, 10);
         PDF_show2(p, "x", -1);
     }, 1117},
    {"OddUtf16", [](PDF *p, int) {
         // UTF-16 text comes in units of two bytes, so three bytes cannot be split into whole
         // units.
         int u = PDF_load_font(p, "Helvetica", 0, "unicode", "");
         PDF_set_parameter(p, "textformat", "utf16");
         PDF_setfont(p, u, 10);
         PDF_show2(p, "abc", 3);
     }, 1500},
    {"ItalicAngleRange", [](PDF *p, int) { PDF_set_value(p, "italicangle", -90); }, 1107},
    {"TextRendering", [](PDF *p, int) { PDF_set_value(p, "textrendering", 8); }, 1106},
};

class TextFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TextFailure, Raises)
{
    const FailureCase &fc = GetParam();
    TempDir dir;
    TestDoc d;
    std::string out = dir.file("f.pdf");
    PDF_begin_document(d.p, out.c_str(), 0, "");
    PDF_begin_page_ext(d.p, 595, 842, "");
    int f = PDF_load_font(d.p, "Helvetica", 0, "winansi", "");
    PDF *p = d.p;
    int err = api_raises(p, [&] { fc.call(p, f); });
    EXPECT_EQ(err, fc.errnum) << PDF_get_errmsg(p);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto &info) { return std::string(info.param.name); });

/* ---------------------------------------------------------------------- */
/* text state and conversion                                               */

class TextState : public ::testing::Test {
protected:
    // Every test starts on an open page with a font that is loaded but not yet the current one.
    void SetUp() override
    {
        out = dir.file("s.pdf");
        PDF_begin_document(d.p, out.c_str(), 0, "");
        PDF_begin_page_ext(d.p, 595, 842, "");
        p = d.p;
        font = PDF_load_font(p, "Helvetica", 0, "winansi", "");
    }
    // The page is closed here, so a test must leave it open and balance its saves. Errors raised
    // anywhere in the test are counted here too, which is why the tests need no such check of
    // their own.
    void TearDown() override
    {
        PDF_end_page_ext(p, "");
        PDF_end_document(p, "");
        EXPECT_EQ(d.errors.count, 0) << d.errors.last;
    }
    // Members are destroyed in reverse order, so the document object goes before the directory
    // that holds its file.
    TempDir dir;
    TestDoc d;
    std::string out;
    PDF *p = nullptr;
    int font = -1;
};

TEST_F(TextState, FontSizeSetsLeadingAndLevelsFollowSaveRestore)
{
    pdf_set_tstate(p, font, to_font);
    pdf_set_tstate(p, 12, to_fontsize);
    EXPECT_EQ(pdf_get_tstate(p, to_leading), 12);
    // The pointer is taken before the save and read again after the restore, where it must show
    // the size 12 of the outer level and not the 20 set in between.
    pdf_text_options *to = pdf_get_currto(p);
    EXPECT_TRUE(to->mask & PDF_TO_BIT(to_fontsize));
    EXPECT_TRUE(to->mask & PDF_TO_BIT(to_leading));
    PDF_save(p);
    pdf_set_tstate(p, 20, to_fontsize);
    pdf_set_tstate(p, 3, to_charspacing);
    EXPECT_EQ(pdf_get_tstate(p, to_fontsize), 20);
    PDF_restore(p);
    EXPECT_EQ(pdf_get_tstate(p, to_fontsize), 12);
    EXPECT_EQ(pdf_get_tstate(p, to_charspacing), 0);
    EXPECT_EQ(to->fontsize, 12);
    EXPECT_EQ(pdf_get_tstate(p, 35), 0);
    EXPECT_EQ(pdf_get_tstate(p, 5), 0);
}

TEST_F(TextState, SameValuesLoseTheirMaskBits)
{
    pdf_set_tstate(p, font, to_font);
    pdf_set_tstate(p, 12, to_fontsize);
    pdf_begin_text(p);           /* writes and clears the masks */
    pdf_end_text(p);
    // A copy is changed, so that the request can be compared with the current state. The size
    // equals the current 12 and loses its bit; the character spacing differs from the current 0,
    // so its bit stays and the value is taken over.
    pdf_text_options to = *pdf_get_currto(p);
    to.mask = PDF_TO_BIT(to_fontsize) | PDF_TO_BIT(to_charspacing);
    to.fontsize = 12;
    to.charspacing = 2;
    pdf_set_text_options(p, &to);
    EXPECT_EQ(to.mask, PDF_TO_BIT(to_charspacing));
    EXPECT_EQ(pdf_get_tstate(p, to_charspacing), 2);
}

TEST_F(TextState, CalculatedOptions)
{
    pdf_text_options to;
    pdf_init_text_options(p, &to);
    to.font = font;
    to.fontsize = 20;
    // A share of the font size, marked as such by the bit in pcmask. The calculation turns it into
    // an absolute value: 0.1 * 20 = 2.
    to.charspacing_pc = 0.1;
    to.pcmask = PDF_TO_BIT(to_charspacing);
    to.mask = PDF_TO_BIT(to_charspacing);
    EXPECT_EQ(pdf_calculate_text_options(p, &to, pdc_false, 1.0, 0, 0), 0);
    EXPECT_DOUBLE_EQ(to.charspacing, 2);

    // The size is multiplied by the scale, and the result 1 reports that the minimum took effect.
    // 0.5 * 10 = 5 is raised to 6, and -5 becomes -6 with its sign kept. An unscaled 4 stays below
    // the minimum with result 0, and 2 * 10 = 20 needs no limit.
    struct {
        double scale, size, minsize, want;
        int result;
    } cases[] = {{0.5, 10, 6, 6, 1}, {1.0, 4, 6, 4, 0}, {0.5, -10, 6, -6, 1}, {2, 10, 6, 20, 0}};
    for (auto &c : cases) {
        pdf_init_text_options(p, &to);
        to.font = font;
        to.fontsize = c.size;
        to.mask = PDF_TO_BIT(to_fontsize);
        EXPECT_EQ(pdf_calculate_text_options(p, &to, pdc_false, c.scale, c.minsize, 0),
                  c.result);
        EXPECT_DOUBLE_EQ(to.fontsize, c.want);
    }

    /* a size given as the cap height: Helvetica's cap height is 718 */
    pdf_init_text_options(p, &to);
    to.font = font;
    to.fontsize = 10;
    // With this value the size 10 is the height of the capitals, so the font size becomes 10 *
    // 1000 / 718, about 13.93. The call also replaces the value by -20000.
    to.fontsize_st = -40000;
    to.mask = PDF_TO_BIT(to_fontsize);
    pdf_calculate_text_options(p, &to, pdc_false, 1.0, 0, 0);
    EXPECT_NEAR(to.fontsize, 10 * 1000.0 / pdf_get_font(p, font)->ft.capHeight, 1e-9);
    EXPECT_EQ(to.fontsize_st, -20000);
}

TEST_F(TextState, ConversionUnits)
{
    pdf_text_options to = *pdf_get_currto(p);
    to.font = font;
    pdf_font *f = pdf_get_font(p, font);
    // Glyph ids run from 0 to ng - 1, so ng itself is free to announce a control character, whose
    // code follows in the next entry.
    int ng = f->ft.numglyphs;
    pdc_ushort *g = nullptr;
    int n = 0;

    /* a CR LF pair is one control pair */
    EXPECT_EQ(pdf_convert_textstring(p, "a\r\nb", 4, PDF_TEXT_LINEBREAK, &to, nullptr, &g, &n, pdc_true), 0);
    // "a", CR LF and "b" give one, two and one entries. The pair is reported once, as the line
    // feed 0x0A, so it makes one line break and not two.
    ASSERT_EQ(n, 4);
    EXPECT_EQ(g[0], fnt_unicode2gid(&f->ft, 'a'));
    EXPECT_EQ(g[1], ng);
    EXPECT_EQ(g[2], 0x0A);
    EXPECT_EQ(g[3], fnt_unicode2gid(&f->ft, 'b'));

    /* a UTF-8 byte-order mark makes an 8-bit text UTF-8 */
    EXPECT_EQ(pdf_convert_textstring(p, "\xEF\xBB\xBF" "A", 4, 0, &to, nullptr, &g, &n, pdc_true),
              0);
    // The four bytes hold the mark and one letter. The mark only selects the format and gives no
    // glyph.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(g[0], fnt_unicode2gid(&f->ft, 'A'));

    /* empty */
    EXPECT_EQ(pdf_convert_textstring(p, "", 0, 0, &to, nullptr, &g, &n, pdc_true),
              PDF_TEXT_EMPTY);
    EXPECT_EQ(n, 0);

    /* glyphcheck: a character the font lacks */
    PDF_set_parameter(p, "textformat", "utf8");
    // The options are copied again after the parameter change, since the first copy was made
    // before it.
    to = *pdf_get_currto(p);
    to.font = PDF_load_font(p, "Helvetica", 0, "unicode", "");
    // With 0 the missing character becomes glyph 0 and the conversion succeeds; with -1 below the
    // same text fails. That failure must come back as a result only, since TearDown accepts no
    // raised error.
    to.glyphcheck = 0;
    EXPECT_EQ(pdf_convert_textstring(p, "\xE4\xB8\xAD", 3, 0, &to, nullptr, &g, &n, pdc_true),
              0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(g[0], 0);
    to.glyphcheck = -1;
    EXPECT_EQ(pdf_convert_textstring(p, "\xE4\xB8\xAD", 3, 0, &to, nullptr, &g, &n, pdc_false),
              PDF_TEXT_FAILED);
}

TEST_F(TextState, TextOptionGroup)
{
    // The group is meant to be part of larger option tables and is copied by its count, so the end
    // mark has to be added before the table can be used alone.
    std::vector<pdc_defopt> table(pdf_text_option_group,
                                  pdf_text_option_group + PDF_TEXT_OPTION_COUNT);
    table.push_back(PDC_OPT_TERMINATE);
    struct {
        const char *optlist;
        // A percentage of the font size is kept apart from an absolute size: "fontsize=50%" leaves
        // fontsize unset and stores 0.5 in fontsize_pc. For horizscaling 50 and 50% mean the same
        // 0.5. The single dash length 3 must also fill the second array element, which dash1
        // checks.
        double horizscaling, fontsize, fontsize_pc, charspacing_pc, dash1;
        // A given font size marks both to_fontsize and to_fontsize_st. The bits in pcmask name the
        // values that still depend on the font size.
        pdc_uint32 mask, pcmask;
    } cases[] = {
        {"horizscaling=50", 0.5, PDF_FONTSIZE_UNSET, 0, 0, 0, PDF_TO_BIT(to_horizscaling), 0},
        {"horizscaling=50%", 0.5, PDF_FONTSIZE_UNSET, 0, 0, 0, PDF_TO_BIT(to_horizscaling), 0},
        {"fontsize=50% charspacing=10% dasharray=3", 1, PDF_FONTSIZE_UNSET, 0.5, 0.1, 3,
         PDF_TO_BIT(to_fontsize) | PDF_TO_BIT(to_fontsize_st) | PDF_TO_BIT(to_charspacing) |
             PDF_TO_BIT(to_dasharray),
         PDF_TO_BIT(to_fontsize) | PDF_TO_BIT(to_charspacing)},
        {"fontsize=12 underline textrendering=2", 1, 12, 0, 0, 0,
         PDF_TO_BIT(to_fontsize) | PDF_TO_BIT(to_fontsize_st) | PDF_TO_BIT(to_underline) |
             PDF_TO_BIT(to_textrendering),
         0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.optlist);
        pdf_text_options to;
        pdf_init_text_options(p, &to);
        pdc_optlist_guard res(p->core, c.optlist, table.data());
        pdf_get_text_options(p, &to, res.get());
        EXPECT_DOUBLE_EQ(to.horizscaling, c.horizscaling);
        EXPECT_DOUBLE_EQ(to.fontsize, c.fontsize);
        EXPECT_DOUBLE_EQ(to.fontsize_pc, c.fontsize_pc);
        EXPECT_DOUBLE_EQ(to.charspacing_pc, c.charspacing_pc);
        EXPECT_DOUBLE_EQ(to.dasharray[1], c.dash1);
        EXPECT_EQ(to.mask, c.mask);
        EXPECT_EQ(to.pcmask, c.pcmask);
    }
    /* the slant may come close to a right angle */
    pdc_optlist_guard ok(p->core, "italicangle=-89.99", table.data());
    EXPECT_NE(ok.get(), nullptr);
}
