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
