/* TrueType and OpenType font files loaded through PDF_load_font: simple
 * and Identity CID fonts, collection members, widths written, and the
 * fonts that are refused. */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "doc_testkit.h"
#include "p_font.h"
#include "pc_runtime.h"
#include "../font/tt_builder.h"
#include "text_pattern.h"

namespace {

const char *const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *const kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
const char *const kNotoCJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

void page_with_fonts(PDF *p, const std::vector<int> &fonts)
{
    PDF_begin_page_ext(p, 595, 842, "");
    for (int f : fonts)
        pdf_mark_font_used(p, f, pdc_true);
    PDF_end_page_ext(p, "");
}

/* the advance of a glyph in thousandths of the em, by fontTools */
int reference_width(const std::string &file, const std::string &glyph)
{
    RunResult r = run("/usr/bin/python3 -c \"from fontTools.ttLib import TTFont; f=TTFont('" +
                      file + "'); print(round(f['hmtx']['" + glyph +
                      "'][0]*1000/f['head'].unitsPerEm))\"");
    return r.status == 0 ? std::stoi(r.out) : -1;
}

}  // namespace

TEST(FontTrueType, SimpleAndIdentityFontsFromFiles)
{
    if (!file_exists(kDejaVu) || !file_exists(kNotoCJK) || !file_exists(kLiberation))
        GTEST_SKIP() << "fonts missing";
    TempDir dir;
    TestDoc d;
    std::string out = dir.file("tt.pdf");
    ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
    PDF_set_parameter(d.p, "FontOutline", ("DejaVuSans=" + std::string(kDejaVu)).c_str());
    PDF_set_parameter(d.p, "FontOutline", ("NotoKR=" + std::string(kNotoCJK)).c_str());
    PDF_set_parameter(d.p, "FontOutline", ("LiberationSerif=" + std::string(kLiberation)).c_str());
    int lib = PDF_load_font(d.p, "LiberationSerif", 0, "winansi", "embedding=false");
    ASSERT_GE(lib, 0) << d.errors.last;
    /* a font whose cmap reaches beyond U+FFFF becomes an Identity CID font */
    int dv = PDF_load_font(d.p, "DejaVuSans", 0, "winansi", "embedding=false");
    ASSERT_GE(dv, 0) << d.errors.last;
    int dvu = PDF_load_font(d.p, "DejaVuSans", 0, "unicode", "embedding=false");
    ASSERT_GE(dvu, 0) << d.errors.last;
    int kr = PDF_load_font(d.p, "NotoKR:1", 0, "unicode", "embedding=false");
    ASSERT_GE(kr, 0) << d.errors.last;
    EXPECT_EQ(PDF_info_font(d.p, dv, "numglyphs", ""), 6253);
    page_with_fonts(d.p, {lib, dv, dvu, kr});
    /* glyphs 36 to 45 of one CID font count as used: their widths are listed */
    pdf_font *uf = pdf_get_font(d.p, dvu);
    ASSERT_NE(uf->usedgids, nullptr);
    for (int g = 36; g <= 45; g++)
        pdc_setbit(uf->usedgids, g);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;

    std::string table = pdffonts_table(out);
    EXPECT_NE(table.find("LiberationSerif TrueType WinAnsi no no no"), std::string::npos) << table;
    EXPECT_NE(table.find("DejaVuSans-Identity-H CID TrueType Identity-H no"), std::string::npos)
        << table;
    EXPECT_NE(table.find("NotoSansCJKkr-Regular-Identity-H CID Type 0"), std::string::npos)
        << table;
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(mutool_ok(out));

    /* /Widths of the simple font: code 65 is glyph A */
    std::string qdf = qdf_text(out);
    size_t at = qdf.find("/Widths [");
    ASSERT_NE(at, std::string::npos);
    std::istringstream in(qdf.substr(at + 9, qdf.find(']', at) - at - 9));
    std::vector<int> w;
    int v;
    while (in >> v)
        w.push_back(v);
    int first = 0;
    size_t fc = qdf.find("/FirstChar ");
    if (fc != std::string::npos)
        first = std::stoi(qdf.substr(fc + 11));
    ASSERT_GT((int) w.size(), 65 - first);
    EXPECT_EQ(w[65 - first], reference_width(kLiberation, "A"));
    /* the CID fonts: default width 600 of glyph 0; /W only with used glyphs */
    EXPECT_NE(qdf.find("/DW 600"), std::string::npos);
    size_t wat = qdf.find("/W [");
    ASSERT_NE(wat, std::string::npos);
    EXPECT_EQ(qdf.find("/W [", wat + 1), std::string::npos);
    std::string warr = qdf.substr(wat, qdf.find("]\n  ]", wat) - wat);
    std::istringstream win(warr.substr(4));
    std::string tok, flat;
    while (win >> tok)
        flat += tok + " ";
    EXPECT_EQ(flat, "36 [ 684 686 698 770 632 575 775 752 295 295 ") << warr;
}

/* Restricted-licence embedding is a bit field: bit 1 alone refuses an
 * embedded font, with the print-and-preview bit as well it is allowed;
 * a font of one glyph has no outlines to use. */
TEST(FontTrueType, RefusedFonts)
{
    struct Case {
        int fstype;
        int nglyphs;
        const char *opts;
        int err;
    } cases[] = {
        {0x0002, 3, "embedding errorpolicy=return", 7068},
        {0x0006, 3, "embedding errorpolicy=return", 0},
        {0x0002, 3, "embedding=false errorpolicy=return", 0},
        {0x0000, 1, "embedding=false errorpolicy=return", 7076},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fstype);
        TempDir dir;
        auto t = ttb::basic_tables(c.nglyphs, ttb::cmap({{3, 1, ttb::cmap4({{0x41, 0x41, c.nglyphs > 1 ? 1 : 0}})}}));
        ttb::Bytes os2 = ttb::os2(3);
        os2[8] = (unsigned char) (c.fstype >> 8);
        os2[9] = (unsigned char) c.fstype;
        t["OS/2"] = os2;
        ttb::Bytes img = ttb::sfnt(t);
        std::string file = dir.file("t.ttf");
        ASSERT_TRUE(write_file(file, std::string(img.begin(), img.end())));
        TestDoc d;
        PDF_set_parameter(d.p, "FontOutline", ("Test=" + file).c_str());
        int f = PDF_load_font(d.p, "Test", 0, "winansi", c.opts);
        if (c.err == 0) {
            EXPECT_GE(f, 0) << d.errors.last;
        } else {
            EXPECT_EQ(f, -1);
            EXPECT_EQ(d.errnum(), c.err) << d.errors.last;
        }
    }
}

/* An 8-bit encoding keeps a glyf font simple only when viewers reach its
 * glyphs by name: fonts without glyph names, symbolic fonts, and fonts
 * with codes outside the standard Latin sets (unless "autocidfont" is off
 * and every glyph name is in the Adobe Glyph List) become Identity CID
 * fonts. */
TEST(FontTrueType, EightBitGlyfFontsBecomeCidFontsUnlessNamesReachTheGlyphs)
{
    /* glyphs 1..5 are A..E; post 2 names them by the standard Macintosh
     * order (36 is "A") and glyph 5 by a string of its own: "E", or
     * "Eshort", a name of no list */
    const std::vector<int> index = {0, 36, 37, 38, 39, 258};
    enum Post { none, names, oddname };
    struct Case {
        const char *what;
        Post post;
        bool symbolic;
        const char *encoding;
        const char *opts;
        int cidfont;
    } cases[] = {
        {"glyph names, winansi", names, false, "winansi", "", 0},
        {"glyph names, macroman", names, false, "macroman", "", 0},
        {"no glyph names, winansi", none, false, "winansi", "", 1},
        {"glyph names, iso8859-2", names, false, "iso8859-2", "", 1},
        {"glyph names, iso8859-2 without autocidfont", names, false, "iso8859-2",
         "autocidfont=false", 0},
        {"a name outside the lists, iso8859-2 without autocidfont", oddname, false, "iso8859-2",
         "autocidfont=false", 1},
        {"a name outside the lists, winansi", oddname, false, "winansi", "", 0},
        {"symbolic, winansi", names, true, "winansi", "", 1},
        {"symbolic, auto", names, true, "auto", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        int base = c.symbolic ? 0xF041 : 0x41;
        auto t = ttb::basic_tables(6, ttb::cmap({{3, c.symbolic ? 0 : 1,
                                                  ttb::cmap4({{base, base + 4, 1}})}}));
        if (c.post == names)
            t["post"] = ttb::post2(index, {"E"});
        else if (c.post == oddname)
            t["post"] = ttb::post2(index, {"Eshort"});
        ttb::Bytes img = ttb::sfnt(t);
        std::string file = dir.file("t.ttf");
        ASSERT_TRUE(write_file(file, std::string(img.begin(), img.end())));
        TestDoc d;
        std::string out = dir.file("t.pdf");
        ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
        PDF_set_parameter(d.p, "FontOutline", ("Test=" + file).c_str());
        int f = PDF_load_font(d.p, "Test", 0, c.encoding, c.opts);
        ASSERT_GE(f, 0) << d.errors.last;
        EXPECT_EQ(PDF_info_font(d.p, f, "cidfont", ""), c.cidfont);
        page_with_fonts(d.p, {f});
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        std::string table = pdffonts_table(out);
        EXPECT_NE(table.find(c.cidfont ? "CID TrueType Identity-H" : " TrueType "),
                  std::string::npos)
            << table;
        EXPECT_TRUE(qpdf_ok(out));
    }
}

/* A CFF font with WinAnsi codes keeps /WinAnsiEncoding only when it has
 * every standard glyph those codes name; a font cut to ASCII gets an
 * encoding of its own. */
TEST(FontTrueType, CffFontLackingWinAnsiGlyphsGetsItsOwnEncoding)
{
    const std::string nimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!file_exists(nimbus))
        GTEST_SKIP() << "fonts missing";
    TempDir dir;
    std::string ascii = dir.file("ascii.otf");
    ASSERT_EQ(run("/usr/bin/python3 -m fontTools.subset '" + nimbus +
                  "' --unicodes=U+0020-007E --output-file='" + ascii + "'")
                  .status,
              0);
    struct Case {
        std::string file;
        const char *row;
    } cases[] = {
        {nimbus, "Type 1C WinAnsi yes"},
        {ascii, "Type 1C Custom yes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TestDoc d;
        std::string out = dir.file("cff.pdf");
        ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
        PDF_set_parameter(d.p, "FontOutline", ("Nimbus=" + c.file).c_str());
        int f = PDF_load_font(d.p, "Nimbus", 0, "winansi", "embedding");
        ASSERT_GE(f, 0) << d.errors.last;
        EXPECT_EQ(PDF_info_font(d.p, f, "cidfont", ""), 0);
        PDF_begin_page_ext(d.p, 595, 842, "");
        PDF_setfont(d.p, f, 12);
        PDF_show_xy(d.p, "Hello CFF", 50, 700);
        PDF_end_page_ext(d.p, "");
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        std::string table = pdffonts_table(out);
        EXPECT_NE(table.find(c.row), std::string::npos) << table;
        EXPECT_NE(pdftotext_utf8(out).find("Hello CFF"), std::string::npos);
        EXPECT_TRUE(qpdf_ok(out));
        EXPECT_TRUE(gs_ok(out));
    }
}

/* The built-in encoding of a CFF font: a name-keyed one has one (its CFF
 * Encoding, StandardEncoding by default); a CID-keyed one has none, so
 * that it is refused rather than shown as an 8-bit font of Latin codes. */
TEST(FontTrueType, OnlyNameKeyedCffFontsHaveABuiltinEncoding)
{
    const std::string nimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!file_exists(nimbus) || !file_exists(kNotoCJK))
        GTEST_SKIP() << "fonts missing";
    TestDoc d;
    PDF_set_parameter(d.p, "FontOutline", ("Nimbus=" + nimbus).c_str());
    PDF_set_parameter(d.p, "FontOutline", ("NotoJP=" + std::string(kNotoCJK)).c_str());
    int f = PDF_load_font(d.p, "Nimbus", 0, "builtin", "errorpolicy=return");
    ASSERT_GE(f, 0) << d.errors.last;
    EXPECT_EQ(PDF_info_font(d.p, f, "cidfont", ""), 0);
    EXPECT_EQ(PDF_load_font(d.p, "NotoJP:0", 0, "builtin", "errorpolicy=return"), -1);
    EXPECT_EQ(d.errnum(), 2502) << d.errors.last;
    /* in Unicode it is an Identity CID font */
    f = PDF_load_font(d.p, "NotoJP:0", 0, "unicode", "errorpolicy=return");
    ASSERT_GE(f, 0) << d.errors.last;
    EXPECT_EQ(PDF_info_font(d.p, f, "cidfont", ""), 1);
}

/* MacRomanEncoding names the space at 0xCA: a MacRoman font whose text
 * shows its no-break space there gets differences over MacRomanEncoding,
 * so that readers take that glyph; other MacRoman text keeps the plain
 * encoding name. */
TEST(FontTrueType, MacRomanFontsGetDifferencesWhereTheirGlyphsDiffer)
{
    if (!file_exists(kLiberation))
        GTEST_SKIP() << "fonts missing";
    struct Case {
        const char *bytes;
        const char *row;
        bool differences;
    } cases[] = {
        {"Caf\x8E cr\x8Fme", "TrueType MacRoman no no no", false},
        {"Caf\x8E\xCA" "cr\x8Fme", "TrueType Custom no no no", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        TempDir dir;
        TestDoc d;
        std::string out = dir.file("mac.pdf");
        ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
        PDF_set_parameter(d.p, "FontOutline", ("Liberation=" + std::string(kLiberation)).c_str());
        int f = PDF_load_font(d.p, "Liberation", 0, "macroman", "embedding=false");
        ASSERT_GE(f, 0) << d.errors.last;
        PDF_begin_page_ext(d.p, 595, 842, "");
        PDF_setfont(d.p, f, 12);
        PDF_show_xy(d.p, c.bytes, 50, 700);
        PDF_end_page_ext(d.p, "");
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        std::string table = pdffonts_table(out);
        EXPECT_NE(table.find(c.row), std::string::npos) << table;
        std::string qdf = qdf_text(out);
        if (c.differences) {
            EXPECT_NE(qdf.find("/BaseEncoding /MacRomanEncoding"), std::string::npos);
            EXPECT_TRUE(text_search(qdf, "/Differences \\[\\s*202\\s*/uni00A0"))
                << qdf.substr(qdf.find("/Differences"), 200);
        }
        /* readers give the no-break space back as a space */
        std::string text = pdftotext_utf8(out);
        EXPECT_NE(text.find("Caf\u00E9"), std::string::npos) << text;
        EXPECT_NE(text.find("cr\u00E8me"), std::string::npos) << text;
        EXPECT_TRUE(qpdf_ok(out));
        EXPECT_TRUE(mutool_ok(out));
    }
}

namespace {

/* A font of tests/font/cff_variants.py; empty when it can't be made. */
std::string cff_variant(const TempDir &dir, const std::string &kind, const std::string &source)
{
    std::string out = dir.file(kind + ".otf");
    RunResult r = run("/usr/bin/python3 '" KESTRO_SOURCE_DIR "/tests/font/cff_variants.py' " +
                      kind + " '" + source + "' '" + out + "'");
    return r.status == 0 ? out : std::string();
}

}  // namespace

/* CFF strings whose bytes begin with FE FF (Notice, Copyright, FullName,
 * Weight and a glyph name, each of odd length) are taken byte for byte,
 * never measured as UTF-16; with font logging at level 5 every string is
 * read and logged.  The text reads back and the glyph name is written as
 * it stands in the font. */
TEST(FontTrueType, CffStringsBeginningWithFeFfAreCopiedByTheirLength)
{
    const std::string nimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!file_exists(nimbus))
        GTEST_SKIP() << "fonts missing";
    TempDir dir;
    std::string font = cff_variant(dir, "strings", nimbus);
    ASSERT_FALSE(font.empty());
    for (bool logging : {false, true}) {
        SCOPED_TRACE(logging ? "logging" : "quiet");
        TestDoc d;
        std::string out = dir.file("strings.pdf");
        if (logging)
            PDF_set_option(d.p, ("logging={filename={" + dir.file("font.log") +
                                 "} classes={font=5}}").c_str());
        ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
        PDF_set_parameter(d.p, "FontOutline", ("Strings=" + font).c_str());
        int f = PDF_load_font(d.p, "Strings", 0, "iso8859-2", "embedding");
        ASSERT_GE(f, 0) << d.errors.last;
        PDF_begin_page_ext(d.p, 595, 842, "");
        PDF_setfont(d.p, f, 24);
        PDF_show_xy(d.p, "ABC\xA1", 50, 700);   /* A B C and A with ogonek */
        PDF_end_page_ext(d.p, "");
        PDF_end_document(d.p, "");
        PDF_set_option(d.p, "logging={disable}");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        EXPECT_NE(pdffonts_table(out).find("Type 1C Custom yes"), std::string::npos)
            << pdffonts_table(out);
        EXPECT_NE(pdftotext_utf8(out).find("ABC\u0104"), std::string::npos) << pdftotext_utf8(out);
        /* qpdf writes the name's bytes in lower-case hexadecimal */
        EXPECT_TRUE(text_search(qdf_text(out), "/Differences \\[\\s*161\\s*/#fe#ffgonek"));
        EXPECT_TRUE(qpdf_ok(out));
        EXPECT_TRUE(mutool_ok(out));
        EXPECT_TRUE(gs_ok(out));
        if (logging) {
            EXPECT_NE(slurp(dir.file("font.log")).find("\xFE\xFFNotice."), std::string::npos);
        }
    }
}

/* An FDSelect of format 0 or 3 that runs past the end of the file refuses
 * the CID-keyed font, with or without the details that font logging at
 * level 5 reads, and with nothing left allocated. */
TEST(FontTrueType, CffFdSelectCutShortIsRefused)
{
    if (!file_exists(kNotoCJK))
        GTEST_SKIP() << "fonts missing";
    TempDir dir;
    for (const char *kind : {"fdselect0", "fdselect3"}) {
        std::string font = cff_variant(dir, kind, kNotoCJK);
        ASSERT_FALSE(font.empty()) << kind;
        for (bool logging : {false, true}) {
            SCOPED_TRACE(std::string(kind) + (logging ? " logging" : " quiet"));
            TestDoc d;
            if (logging)
                PDF_set_option(d.p, ("logging={filename={" + dir.file("font.log") +
                                     "} classes={font=5}}").c_str());
            ASSERT_EQ(PDF_begin_document(d.p, dir.file("cut.pdf").c_str(), 0, ""), 1);
            PDF_set_parameter(d.p, "FontOutline", ("Cut=" + font).c_str());
            EXPECT_EQ(PDF_load_font(d.p, "Cut", 0, "unicode", "embedding errorpolicy=return"), -1);
            EXPECT_EQ(d.errnum(), 7073) << PDF_get_errmsg(d.p);
            PDF_set_option(d.p, "logging={disable}");
        }
    }
}
