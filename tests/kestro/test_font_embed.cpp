/* Embedded TrueType and OpenType programs: subsets of glyf fonts and of
 * name-keyed and CID-keyed CFF fonts, CID-keyed conversion, the subset
 * tag, automatic subsetting and its limits, judged by pdffonts,
 * fontTools, pdftotext, Ghostscript, MuPDF and qpdf. */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "doc_testkit.h"
#include "p_font.h"

namespace {

const char *const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *const kDejaVuLight = "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf";
const char *const kNimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char *const kNotoCJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

bool have_fonts()
{
    return file_exists(kDejaVu) && file_exists(kDejaVuLight) && file_exists(kNimbus) &&
           file_exists(kNotoCJK);
}

void register_fonts(PDF *p)
{
    PDF_set_parameter(p, "FontOutline", (std::string("DejaVuSans=") + kDejaVu).c_str());
    PDF_set_parameter(p, "FontOutline", (std::string("DejaVuLight=") + kDejaVuLight).c_str());
    PDF_set_parameter(p, "FontOutline", (std::string("Nimbus=") + kNimbus).c_str());
    PDF_set_parameter(p, "FontOutline", (std::string("NotoJP=") + kNotoCJK).c_str());
    PDF_set_parameter(p, "textformat", "utf8");
}

/* fontTools' verdict on every embedded program (font_embed_check.py) */
RunResult fonttools_check(const std::string &pdf, const TempDir &dir)
{
    return run(std::string("/usr/bin/python3 ") + KESTRO_SOURCE_DIR +
               "/tests/kestro/font_embed_check.py " + pdf + " " + dir.path);
}

struct line_case {
    const char *font;
    const char *encoding;
    const char *options;
    const char *text;
};

/* One page with a line per case; the fonts' handles. */
std::vector<int> write_lines(TestDoc &d, const std::vector<line_case> &cases)
{
    std::vector<int> fonts;
    PDF_begin_page_ext(d.p, 595, 842, "");
    double y = 800;
    for (const line_case &c : cases) {
        int f = PDF_load_font(d.p, c.font, 0, c.encoding, c.options);
        EXPECT_GE(f, 0) << c.font << " " << c.encoding << ": " << d.errors.last;
        fonts.push_back(f);
        if (f < 0)
            continue;
        PDF_setfont(d.p, f, 14);
        PDF_show_xy(d.p, c.text, 40, y);
        y -= 30;
    }
    PDF_end_page_ext(d.p, "");
    return fonts;
}

}  // namespace

TEST(FontEmbed, SubsetsOfEveryFontPathPassTheReaders)
{
    if (!have_fonts())
        GTEST_SKIP() << "fonts missing";
    TempDir dir;
    TestDoc d;
    std::string out = dir.file("embed.pdf");
    ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
    register_fonts(d.p);
    const std::vector<line_case> cases = {
        {"DejaVuSans", "unicode", "", "Grüße, Ωμέγα, Жизнь"},
        {"DejaVuLight", "winansi", "embedding", "Café Müller"},
        {"Nimbus", "winansi", "embedding", "Quartz fjord"},
        {"Nimbus", "unicode", "embedding", "Naïve résumé"},
        {"NotoJP:0", "unicode", "embedding", "東京都のテキスト"},
    };
    write_lines(d, cases);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;

    std::string table = pdffonts_table(out);
    const std::vector<std::string> rows = {
        "^[A-Z]{6}\\+DejaVuSans-Identity-H CID TrueType Identity-H yes yes yes",
        "^[A-Z]{6}\\+DejaVuSans-ExtraLight TrueType WinAnsi yes yes no",
        "^[A-Z]{6}\\+NimbusSans-Regular Type 1C WinAnsi yes yes no",
        "^[A-Z]{6}\\+NimbusSans-Regular-Identity-H CID Type 0C Identity-H yes yes yes",
        "^[A-Z]{6}\\+NotoSansCJKjp-Regular-Identity-H CID Type 0C Identity-H yes yes yes",
    };
    for (const std::string &row : rows)
        EXPECT_TRUE(std::regex_search(table, std::regex(row, std::regex::multiline)))
            << row << "\n" << table;

    std::string text = pdftotext_utf8(out);
    for (const line_case &c : cases)
        EXPECT_NE(text.find(c.text), std::string::npos) << c.text << "\n" << text;

    RunResult ft = fonttools_check(out, dir);
    EXPECT_EQ(ft.status, 0) << ft.output;
    EXPECT_EQ(ft.output.find("FAIL"), std::string::npos) << ft.output;
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    EXPECT_TRUE(mutool_ok(out));
}
