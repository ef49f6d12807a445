/* OpenType features and complex-script shaping in text output: feature
 * options on text, ligatures against HarfBuzz's shaping with the same
 * features, and shaped Devanagari, Arabic and Hebrew: the glyph ids
 * written equal HarfBuzz's, right-to-left text comes out in visual order
 * and reads back in logical order; the font queries of code pages and
 * features; the refusals. */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "doc_testkit.h"
#include "shaping_testkit.h"
#include "p_font.h"
#include "p_font_feature.h"
#include "p_shape.h"
#include "p_text.h"
#include "pc_optparse.h"
#include "text_pattern.h"

namespace {

/* the number of the error an internal call raised, 0 when none */
template <typename F>
int internal_error(PDF *p, F &&f)
{
    pdc_try_frame frame(p->core);
    try {
        f();
    } catch (const pdc_exception &) {
        frame.catch_intern();
        return pdc_get_errnum(p->core);
    }
    return 0;
}


/* The 2-byte codes of the strings shown on a page, in content order
 * (replacement texts of marked content aside). */
std::vector<int> shown_codes(const std::string &page)
{
    const std::string content =
        text_replace(page, "/Span<<.*?>>BDC|EMC", "");
    std::vector<int> codes;
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i < content.size(); i++) {
        char c = content[i];
        if (c == '<' && i + 1 < content.size() && content[i + 1] != '<') {
            size_t e = content.find('>', i);
            std::string hex;
            for (size_t k = i + 1; k < e; k++)
                if (std::isxdigit((unsigned char) content[k]))
                    hex += content[k];
            for (size_t k = 0; k + 1 < hex.size(); k += 2)
                bytes.push_back((unsigned char) std::stoi(hex.substr(k, 2), nullptr, 16));
            i = e;
        } else if (c == '(') {
            for (i++; i < content.size() && content[i] != ')'; i++) {
                unsigned char b = (unsigned char) content[i];
                if (b == '\\') {
                    char n = content[++i];
                    if (n >= '0' && n <= '7') {
                        int v = 0, k = 0;
                        while (k < 3 && content[i] >= '0' && content[i] <= '7') {
                            v = v * 8 + (content[i] - '0');
                            i++, k++;
                        }
                        i--;
                        b = (unsigned char) v;
                    } else {
                        b = n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n == 'b' ? '\b'
                            : n == 'f' ? '\f' : (unsigned char) n;
                    }
                }
                bytes.push_back(b);
            }
        } else {
            continue;
        }
        for (size_t k = 0; k + 1 < bytes.size(); k += 2)
            codes.push_back((bytes[k] << 8) | bytes[k + 1]);
        bytes.clear();
    }
    return codes;
}

/* A text line as the line fitter places it: the current text state with
 * the given text options, converted, shaped when asked, measured and
 * written. The direction of shaped text, or 0. */
int show_line(PDF *p, const std::string &text, const char *optlist, double x, double y,
              int convflags = 0)
{
    /* the table outlives a parsed list that an error leaves behind */
    static const std::vector<pdc_defopt> table = [] {
        std::vector<pdc_defopt> t(pdf_text_option_group,
                                  pdf_text_option_group + PDF_TEXT_OPTION_COUNT);
        t.push_back(PDC_OPT_TERMINATE);
        return t;
    }();
    pdf_text_options to = *pdf_get_currto(p);
    pdc_optlist_guard opts(p->core, optlist, table.data());
    pdf_get_text_options(p, &to, opts.get());
    to.textformat = pdc_utf8;
    pdc_ushort *gt = nullptr;
    int n = 0;
    int status = pdf_convert_textstring(p, text.data(), (int) text.size(), convflags, &to,
                                        nullptr, &gt, &n, pdc_true);
    if (status & (PDF_TEXT_FAILED | PDF_TEXT_EMPTY))
        return -2;
    std::vector<pdc_ushort> g(gt, gt + n);
    int dir = 0;
    if (to.shaping) {
        pdc_ushort *sg = g.data();
        dir = pdf_calculate_icu_textlayout(p, &sg, &n, 0, &to, nullptr);
        if (dir < 0)
            return -1;
        g.assign(sg, sg + n);
        status |= PDF_TEXT_YOFFSETS;
    }
    PDF_set_text_pos(p, x, y);
    double h = 0;
    double w = pdf_calculate_textsize(p, g.data(), 0, n - 1, status, &to, &h);
    pdf_place_text(p, g.data(), 0, n - 1, status | PDF_TEXT_LASTRUN, &to, w, h);
    pdf_reset_advancelists(&to);
    pdf_font *font = pdf_get_font(p, to.font);
    if (font->icufont != nullptr)
        pdf_cleanup_textlayout(p, (pdf_icufont *) font->icufont);
    return dir;
}

namespace {

const char *const kNoto = "/usr/share/fonts/truetype/noto/";

/* One shaped line of 24 points per page at (20, 100); the glyphs lie
 * where HarfBuzz puts them with the given features (within 0.15 pt). */
struct LinePage {
    std::string font;       /* file name in the Noto folder */
    std::string text;
    std::string options;    /* more options of the line */
    std::string features;   /* HarfBuzz's features for the same layout */
};

}  // namespace

class Shaping : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *f : {kDejaVu, kLiberation, kDeva, kArab, kHebr})
            if (!file_exists(f))
                GTEST_SKIP() << "font missing: " << f;
        if (!file_exists("/usr/bin/hb-shape"))
            GTEST_SKIP() << "hb-shape missing";
        out = dir.file("shape.pdf");
        ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
    }
    int load(const char *file, const char *opts = "embedding=true")
    {
        std::string res = std::string("F") + std::to_string(nfonts++) + "=" + file;
        PDF_set_parameter(d.p, "FontOutline", res.c_str());
        return PDF_load_font(d.p, res.substr(0, res.find('=')).c_str(), 0, "unicode", opts);
    }
    /* One page per line, each shaped in its own font at 24 points. */
    void write_shaped_lines(const std::vector<LinePage> &lines)
    {
        for (const LinePage &l : lines) {
            const int f = load((kNoto + l.font).c_str());
            ASSERT_GE(f, 0) << d.errors.last;
            PDF_begin_page_ext(d.p, 300, 200, "");
            const std::string opts = "font " + std::to_string(f) +
                                     " fontsize 24 textformat utf8 shaping script _auto";
            PDF_fit_textline(d.p, l.text.c_str(), 0, 20, 100, opts.c_str());
            PDF_end_page_ext(d.p, "");
        }
        checked_end();
    }
    void checked_end()
    {
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        EXPECT_TRUE(qpdf_ok(out));
        EXPECT_TRUE(gs_ok(out));
        /* font programs are not embedded yet: mutool's note about that is
         * the only one allowed */
        RunResult r = run("mutool draw -o /dev/null '" + out + "' 2>&1");
        std::string said = text_replace(r.out,
                                        "warning: (ICC support is not available|non-embedded font using "
                                        "identity encoding: [^\n]*)\n",
                                        "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(said.find("warning"), std::string::npos) << r.out;
        EXPECT_EQ(said.find("error"), std::string::npos) << r.out;
    }
    TempDir dir;
    TestDoc d;
    std::string out;
    int nfonts = 0;
};

}  // namespace

/* features={liga} gives HarfBuzz's ligature glyph for "fi", and the
 * ToUnicode entry of that glyph still says "fi"; without the option the
 * glyphs stay apart. */
TEST_F(Shaping, LigatureFeature)
{
    int f = load(kDejaVu);
    ASSERT_GE(f, 0) << d.errors.last;
    const std::vector<int> lig = hb_glyphs(kDejaVu, "fi", "liga,-kern");
    const std::vector<int> plain = hb_glyphs(kDejaVu, "fi", "-liga,-kern");
    ASSERT_EQ(lig.size(), 1u);
    ASSERT_EQ(plain.size(), 2u);
    PDF_begin_page_ext(d.p, 300, 200, "");
    PDF_setfont(d.p, f, 24);
    ASSERT_EQ(show_line(d.p, "fi", "features={liga}", 20, 100), 0);
    PDF_end_page_ext(d.p, "");
    PDF_begin_page_ext(d.p, 300, 200, "");
    PDF_setfont(d.p, f, 24);
    ASSERT_EQ(show_line(d.p, "fi", "", 20, 100), 0);
    PDF_end_page_ext(d.p, "");
    /* liga asked and then taken back */
    PDF_begin_page_ext(d.p, 300, 200, "");
    PDF_setfont(d.p, f, 24);
    ASSERT_EQ(show_line(d.p, "fi", "features={liga noliga}", 20, 100), 0);
    PDF_end_page_ext(d.p, "");
    checked_end();
    EXPECT_EQ(shown_codes(page_contents(out, 1)), lig);
    EXPECT_EQ(shown_codes(page_contents(out, 2)), plain);
    EXPECT_EQ(shown_codes(page_contents(out, 3)), plain);
    EXPECT_EQ(pdftotext_utf8(out, 1).substr(0, 2), "fi");
}

/* Shaped Devanagari, Arabic and Hebrew: the glyph ids written are
 * HarfBuzz's without kerning and ligatures, in visual order; Arabic and
 * Hebrew read back in logical order. */
TEST_F(Shaping, ComplexScripts)
{
    struct Case {
        const char *font;
        const char *text;
        const char *script;
        int direction;
        bool logical;           /* pdftotext gives the text back */
    } cases[] = {
        {kDeva, "हिन्दी भाषा", "deva", 0, false},
        {kArab, "السلام عليكم", "arab", 1, true},
        {kHebr, "שלום עולם", "hebr", 1, true},
        {kArab, "سلام", "_auto", 1, true},
    };
    int page = 0;
    for (const Case &c : cases) {
        int f = load(c.font);
        ASSERT_GE(f, 0) << d.errors.last;
        EXPECT_EQ(PDF_info_font(d.p, f, "shapingsupport", ""), 1);
        PDF_begin_page_ext(d.p, 400, 200, "");
        PDF_setfont(d.p, f, 20);
        std::string opts = std::string("shaping=true script=") + c.script;
        EXPECT_EQ(show_line(d.p, c.text, opts.c_str(), 20, 100), c.direction) << d.errors.last;
        PDF_end_page_ext(d.p, "");
        page++;
    }
    checked_end();
    page = 0;
    for (const Case &c : cases) {
        page++;
        SCOPED_TRACE(c.text);
        std::vector<int> want = hb_glyphs(c.font, c.text, "-kern,-liga");
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(shown_codes(page_contents(out, page)), want);
        if (c.logical) {
            EXPECT_EQ(nfkc(pdftotext_utf8(out, page)), c.text);
        }
    }
}

/* Mixed Latin and Hebrew: the visual runs come in order, the Hebrew one
 * reversed; a line feed inside shaped text gives no glyph. */
TEST_F(Shaping, MixedDirectionsAndControls)
{
    int f = load(kDejaVu);
    ASSERT_GE(f, 0);
    PDF_begin_page_ext(d.p, 400, 200, "");
    PDF_setfont(d.p, f, 20);
    EXPECT_EQ(show_line(d.p, "ab \xD7\xA9\xD7\x9C cd", "shaping=true script=latn", 20, 100), 0);
    EXPECT_EQ(show_line(d.p, "a\nb", "shaping=true script=latn", 20, 60, PDF_TEXT_LINEBREAK), 0);
    PDF_end_page_ext(d.p, "");
    checked_end();
    std::vector<int> a = hb_glyphs(kDejaVu, "ab ", "-kern,-liga");
    std::vector<int> he = hb_glyphs(kDejaVu, "\xD7\xA9\xD7\x9C", "-kern,-liga");
    std::vector<int> cd = hb_glyphs(kDejaVu, " cd", "-kern,-liga");
    std::vector<int> want = a;
    want.insert(want.end(), he.begin(), he.end());
    want.insert(want.end(), cd.begin(), cd.end());
    std::vector<int> ab = hb_glyphs(kDejaVu, "ab", "-kern,-liga");
    want.insert(want.end(), ab.begin(), ab.end());
    EXPECT_EQ(shown_codes(page_contents(out, 1)), want);
}

/* The refusals of shaping: no layout record, no script; feature and
 * script keywords that are not in the lists. */
TEST_F(Shaping, Refusals)
{
    int noshape = load(kDejaVu, "embedding=false readshaping=false");
    ASSERT_GE(noshape, 0) << d.errors.last;
    int f = load(kDejaVu);
    PDF_begin_page_ext(d.p, 300, 200, "");
    PDF_setfont(d.p, noshape, 20);
    EXPECT_EQ(show_line(d.p, "abc", "shaping=true script=latn", 20, 100), -1);
    EXPECT_EQ(pdc_get_errnum(d.p->core), 2581);
    EXPECT_NE(std::string(pdc_get_errmsg(d.p->core)).find("DejaVuSans"), std::string::npos);
    PDF_setfont(d.p, f, 20);
    EXPECT_EQ(show_line(d.p, "abc", "shaping=true", 20, 100), -1);
    EXPECT_EQ(pdc_get_errnum(d.p->core), 2583);
    struct {
        const char *optlist;
        const char *word;
    } bad[] = {{"features={nokern}", "nokern"}, {"features={kern}", "kern"},
               {"script=klingon", "klingon"}, {"language=XYZ", "XYZ"}};
    for (const auto &b : bad) {
        int err = internal_error(d.p, [&] { show_line(d.p, "abc", b.optlist, 20, 60); });
        EXPECT_EQ(err, 1414) << b.optlist;
        EXPECT_NE(std::string(pdc_get_errmsg(d.p->core)).find(b.word), std::string::npos);
    }
    PDF_end_page_ext(d.p, "");
    PDF_end_document(d.p, "");
}

/* Code pages and features of a font through PDF_info_font. */
TEST_F(Shaping, InfoCodepagesAndFeatures)
{
    int f = load(kDejaVu);
    int lib = load(kLiberation);
    ASSERT_GE(f, 0);
    ASSERT_GE(lib, 0);
    auto text = [&](int font, const char *key) {
        int idx = (int) PDF_info_font(d.p, font, key, "");
        return idx < 0 ? std::string() : std::string(PDF_get_parameter(d.p, "string", idx));
    };
    std::string features = text(f, "featurelist");
    EXPECT_NE(features.find("liga "), std::string::npos) << features;
    EXPECT_EQ(features.find("_none"), std::string::npos);
    std::string cps = text(lib, "codepagelist");
    EXPECT_NE(cps.find("cp1252 "), std::string::npos) << cps;
    struct {
        int font;
        const char *key, *opts;
        double want;
    } rows[] = {
        {lib, "codepage", "name=cp1252", 1},
        {lib, "codepage", "name=cp125", 0},
        {f, "feature", "name=liga", 1},
        {f, "feature", "name=liga script=latn", 1},
        {f, "feature", "name=liga script=deva", 1},      /* a missing script: every feature */
        {f, "feature", "name=liga script=hebr", 0},      /* hebr lists no liga */
        {f, "feature", "name=_none", 0},
        {f, "feature", "name=swsh", 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(PDF_info_font(d.p, r.font, r.key, r.opts), r.want) << r.key << " " << r.opts;
    pdf_font *font = pdf_get_font(d.p, f);
    EXPECT_EQ(internal_error(d.p, [&] { pdf_has_font_feature(d.p, font, "kern", "", ""); }),
              1414);
    EXPECT_EQ(internal_error(d.p, [&] { pdf_has_font_feature(d.p, font, "liga", "xxxx", ""); }),
              1414);
    /* the raising call comes last: it leaves the document in error state */
    EXPECT_EQ(api_raises(d.p, [&] { PDF_info_font(d.p, lib, "codepage", "name=1252"); }),
              1414);
}

namespace {

/* HarfBuzz's advances in thousandths of the em, added up */
double hb_total_advance(const char *font, const std::string &text)
{
    RunResult r = run(std::string("hb-shape --font-size=1000 --no-glyph-names --no-clusters "
                                  "--features=-kern,-liga '") +
                      font + "' '" + text + "'");
    double sum = 0;
    for (size_t at = r.out.find('+'); at != std::string::npos; at = r.out.find('+', at + 1))
        sum += std::stod(r.out.substr(at + 1));
    return sum;
}

}  // namespace

/* Lines fitted with shaping: the glyph ids written are HarfBuzz's in visual
 * order, widths and the line information come from the shaped glyphs, and
 * a right-to-left line with position auto ends at the box's right edge. */
TEST_F(Shaping, FittedLines)
{
    struct Case {
        const char *font;
        const char *text;
        const char *script;
        int rtl;
        const char *scriptlist;
        bool logical;           /* pdftotext gives the text back */
    } cases[] = {
        {kDeva, "हिन्दी भाषा", "deva", 0, "deva", false},
        {kArab, "السلام عليكم", "arab", 1, "arab", true},
        {kHebr, "שלום עולם", "_auto", 1, "hebr", true},
    };
    const double fs = 20, boxleft = 20, boxwidth = 360;
    int page = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const int f = load(c.font);
        ASSERT_GE(f, 0) << d.errors.last;
        const std::string opts = "font " + std::to_string(f) +
                                 " fontsize 20 textformat utf8 kerning false shaping script " +
                                 c.script;
        auto info = [&](const char *key, const std::string &more = "") {
            return PDF_info_textline(d.p, c.text, 0, key, (opts + " " + more).c_str());
        };
        PDF_begin_page_ext(d.p, 400, 200, "");
        const double width = hb_total_advance(c.font, c.text) * fs / 1000;
        EXPECT_NEAR(info("width"), width, 1e-3);
        EXPECT_EQ(info("righttoleft"), c.rtl);
        const int sl = (int) info("scriptlist");
        EXPECT_STREQ(PDF_get_parameter(d.p, "string", sl), c.scriptlist);
        /* auto: right-aligned for right-to-left text, where the line starts
         * at the right and runs left (measured at the origin) */
        const std::string box = "boxsize {360 40} position {auto bottom}";
        EXPECT_NEAR(info("startx", box), c.rtl ? boxwidth : 0, 1e-3);
        EXPECT_NEAR(info("endx", box), c.rtl ? boxwidth - width : width, 1e-3);
        EXPECT_NEAR(info("writingdirx", box), c.rtl ? -1 : 1, 1e-9);
        PDF_fit_textline(d.p, c.text, 0, boxleft, 100, (opts + " " + box).c_str());
        PDF_end_page_ext(d.p, "");
        page++;
    }
    checked_end();
    page = 0;
    for (const Case &c : cases) {
        page++;
        SCOPED_TRACE(c.text);
        std::vector<int> want = hb_glyphs(c.font, c.text, "-kern,-liga");
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(shown_codes(page_contents(out, page)), want);
        if (c.logical) {
            EXPECT_EQ(nfkc(pdftotext_utf8(out, page)), c.text);
        }
    }
}

/* Shaping failures of a line follow its error policy. */
TEST_F(Shaping, FittedLineRefusals)
{
    const int noshape = load(kDejaVu, "embedding=false readshaping=false");
    const int f = load(kDejaVu);
    ASSERT_GE(noshape, 0) << d.errors.last;
    PDF_begin_page_ext(d.p, 300, 200, "");
    const std::string bad = "font " + std::to_string(noshape) + " fontsize 12 textformat utf8 shaping script latn";
    const std::string noscript = "font " + std::to_string(f) + " fontsize 12 textformat utf8 shaping";
    EXPECT_EQ(PDF_info_textline(d.p, "abc", 0, "width", (bad + " errorpolicy return").c_str()),
              0);
    EXPECT_EQ(PDF_info_textline(d.p, "abc", 0, "width",
                                (noscript + " errorpolicy return").c_str()),
              0);
    const std::string good = "font " + std::to_string(f) + " fontsize 12 textformat utf8";
    EXPECT_GT(PDF_info_textline(d.p, "abc", 0, "width", good.c_str()), 0);
    EXPECT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_EQ(api_raises(d.p, [&] { PDF_fit_textline(d.p, "abc", 0, 10, 10, bad.c_str()); }),
              2581);
}

/* A line whose master font lacks a script: the characters of the fallback
 * font are shaped by its own engine and written in its own run. */
TEST_F(Shaping, FittedLineWithFallbackFont)
{
    const int deva = load(kDeva);
    ASSERT_GE(deva, 0) << d.errors.last;
    const int f = load(kDejaVu, "embedding=true fallbackfonts={{fontname=F0 encoding=unicode "
                                "embedding=true}}");
    ASSERT_GE(f, 0) << d.errors.last;
    PDF_begin_page_ext(d.p, 400, 200, "");
    const std::string opts = "font " + std::to_string(f) +
                             " fontsize 20 textformat utf8 kerning false shaping script _auto";
    const char *text = "ab हिन्दी";
    PDF_fit_textline(d.p, text, 0, 20, 100, opts.c_str());
    const double width = PDF_info_textline(d.p, text, 0, "width", opts.c_str());
    PDF_end_page_ext(d.p, "");
    checked_end();
    std::vector<int> want = hb_glyphs(kDejaVu, "ab ", "-kern,-liga");
    const std::vector<int> fb = hb_glyphs(kDeva, "हिन्दी", "-kern,-liga");
    want.insert(want.end(), fb.begin(), fb.end());
    const std::string c = page_contents(out);
    EXPECT_EQ(shown_codes(c), want) << c;
    EXPECT_NE(c.find("/F1 "), std::string::npos) << c;
    EXPECT_NEAR(width, (hb_total_advance(kDejaVu, "ab ") + hb_total_advance(kDeva, "हिन्दी")) *
                           20 / 1000,
                1e-3);
}


/* Marks placed by the engine: each glyph lies where HarfBuzz puts it, also
 * a mark ahead of its base at the start of the line, on a bottom-up and on
 * a top-down page; the line is as wide as HarfBuzz's advances. */
TEST_F(Shaping, FittedLineGlyphPositions)
{
    const int f = load(kArab);
    ASSERT_GE(f, 0) << d.errors.last;
    const char *text = "سَلَامٌ";
    const double fs = 50, x0 = 100;
    const std::string opts = "font " + std::to_string(f) +
                             " fontsize 50 textformat utf8 kerning false shaping script arab";
    double total = 0;
    const std::vector<HbGlyph> want = hb_positions(kArab, text, &total);
    ASSERT_FALSE(want.empty());
    for (const char *pageopts : {"", "topdown=true"}) {
        PDF_begin_page_ext(d.p, 400, 200, pageopts);
        EXPECT_NEAR(PDF_info_textline(d.p, text, 0, "width", opts.c_str()), total * fs / 1000,
                    1e-3);
        PDF_fit_textline(d.p, text, 0, x0, 100, opts.c_str());
        /* the next text continues behind the line */
        EXPECT_NEAR(PDF_get_value(d.p, "textx", 0), x0 + total * fs / 1000, 1e-3);
        PDF_end_page_ext(d.p, "");
    }
    checked_end();
    RunResult tr = run("mutool trace '" + out + "'");
    ASSERT_EQ(tr.status, 0);
    for (int page = 1; page <= 2; page++) {
        SCOPED_TRACE(page);
        const std::vector<HbGlyph> got = traced_glyphs(tr.out, page);
        ASSERT_EQ(got.size(), want.size()) << tr.out;
        const double ydir = page == 1 ? 1 : -1;
        for (size_t k = 0; k < got.size(); k++) {
            EXPECT_EQ(got[k].gid, want[k].gid);
            EXPECT_NEAR(got[k].x, want[k].x * fs / 1000, 0.01) << k;
            EXPECT_NEAR(got[k].y, ydir * want[k].y * fs / 1000, 0.01) << k;
        }
    }
}

/* The language of a shaped line selects its local forms as HarfBuzz's
 * language does. */
TEST_F(Shaping, FittedLineLanguage)
{
    const int f = load(kDeva);
    ASSERT_GE(f, 0) << d.errors.last;
    const char *text = "शल १५";
    struct {
        const char *language, *hb;
    } rows[] = {{"_none", "hi"}, {"MAR", "mr"}, {"NEP", "ne"}};
    for (const auto &r : rows) {
        PDF_begin_page_ext(d.p, 300, 100, "");
        const std::string opts = "font " + std::to_string(f) +
                                 " fontsize 20 textformat utf8 shaping script deva language " +
                                 r.language;
        PDF_fit_textline(d.p, text, 0, 20, 50, opts.c_str());
        PDF_end_page_ext(d.p, "");
    }
    checked_end();
    int page = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.language);
        const std::string features = std::string("-kern,-liga --language=") + r.hb;
        EXPECT_EQ(shown_codes(page_contents(out, ++page)), hb_glyphs(kDeva, text, features.c_str()));
    }
    /* the three forms differ, so the language did reach the engine */
    EXPECT_NE(hb_glyphs(kDeva, text, "-kern --language=mr"), hb_glyphs(kDeva, text, "-kern"));
    EXPECT_NE(hb_glyphs(kDeva, text, "-kern --language=ne"), hb_glyphs(kDeva, text, "-kern"));
}

namespace {

void expect_hb_positions(const std::string &trace, int page, const LinePage &l)
{
    const double fs = 24;
    const std::string font = kNoto + l.font;
    const std::vector<HbGlyph> want = hb_positions(font.c_str(), l.text, nullptr,
                                                   l.features.c_str());
    const std::vector<std::string> names = hb_glyph_names(font.c_str(), l.text,
                                                          l.features.c_str());
    const std::vector<HbGlyph> got = traced_glyphs(trace, page);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size());
    ASSERT_EQ(names.size(), want.size());
    for (size_t k = 0; k < got.size(); k++) {
        if (got[k].gid >= 0)
            EXPECT_EQ(got[k].gid, want[k].gid) << k;
        else
            EXPECT_EQ(got[k].name, names[k]) << k;
        EXPECT_NEAR(got[k].x, want[k].x * fs / 1000, 0.15) << k;
        EXPECT_NEAR(got[k].y, want[k].y * fs / 1000, 0.15) << k;
    }
}

}  // namespace

/* Each glyph of a shaped cluster reads as the characters it was formed
 * from: a vowel sign formed with the nasal mark after its base, a mark's
 * narrow form, a mark ligature with presentation forms around it, a medial
 * sign ahead of its base, subscript consonants ahead of and below theirs, a
 * vowel sign drawn by a glyph the font maps to another one, a word of
 * letters in final and medial forms.  Where the glyphs can't carry the
 * text (reused, reordered), the cluster has its text as replacement text.
 * The glyphs lie where HarfBuzz puts them and pdftotext gives the words
 * back as typed; no glyph reads U+FFFD. */
TEST_F(Shaping, ClustersReadBackAsTyped)
{
    const std::vector<LinePage> lines = {
        {"NotoSansDevanagari-Regular.ttf", "मैं", "", "-liga"},
        {"NotoSansThai-Regular.ttf", "เป็น", "", "-liga"},
        {"NotoSansArabic-Regular.ttf", "مرَّة", "", "-liga"},
        {"NotoSansMyanmar-Regular.ttf", "မြန်မာ", "", "-liga"},
        {"NotoSansKhmer-Regular.ttf", "ស្ត្រី", "", "-liga"},
        {"NotoSansSinhala-Regular.ttf", "රුපියල්", "", "-liga"},
        {"NotoSansHebrew-Regular.ttf", "ירושלים", "", "-liga"},
    };
    write_shaped_lines(lines);
    const std::string trace = run("mutool trace '" + out + "'").out;
    const std::string all = run("mutool draw -F txt '" + out + "' 2>/dev/null").out;
    EXPECT_EQ(all.find("\xEF\xBF\xBD"), std::string::npos) << all;
    int page = 0;
    for (const LinePage &l : lines) {
        SCOPED_TRACE(l.text);
        expect_hb_positions(trace, ++page, l);
        EXPECT_EQ(nfc(pdftotext_utf8(out, page)), nfc(l.text));
    }
    /* the vowel sign of Sinhala ru is drawn with the glyph of ae */
    EXPECT_NE(page_contents(out, 6).find("/ActualText"), std::string::npos);
    EXPECT_EQ(page_contents(out, 1).find("/ActualText"), std::string::npos);
}

/* Kerning under shaping is the font's, applied once as HarfBuzz applies
 * it: pairs that the required distances hold already are not added again
 * (Tamil), right-to-left pairs are the logical neighbours (Hebrew), a pair
 * reaches over a mark (Lao). Without kerning the required distances stay.
 * The line is as wide as the layout. */
TEST_F(Shaping, KerningUnderShaping)
{
    std::vector<LinePage> lines;
    for (const auto &[font, text] : std::vector<std::pair<std::string, std::string>>{
             {"NotoSerifTamil-Regular.ttf", "வணக்கம்"},
             {"NotoSansHebrew-Regular.ttf", "יוסף"},
             {"NotoSerifLao-Regular.ttf", "ປີໃໝ່"}}) {
        lines.push_back({font, text, "kerning true", "-liga"});
        lines.push_back({font, text, "kerning false", "-kern,-liga"});
    }
    for (const LinePage &l : lines) {
        const int f = load((kNoto + l.font).c_str());
        ASSERT_GE(f, 0) << d.errors.last;
        PDF_begin_page_ext(d.p, 300, 200, "");
        const std::string opts = "font " + std::to_string(f) +
                                 " fontsize 24 textformat utf8 shaping script _auto " + l.options;
        double total = 0;
        hb_positions((kNoto + l.font).c_str(), l.text, &total, l.features.c_str());
        EXPECT_NEAR(PDF_info_textline(d.p, l.text.c_str(), 0, "width", opts.c_str()),
                    total * 24 / 1000, 1e-3) << l.text << " " << l.options;
        PDF_fit_textline(d.p, l.text.c_str(), 0, 20, 100, opts.c_str());
        PDF_end_page_ext(d.p, "");
    }
    checked_end();
    const std::string trace = run("mutool trace '" + out + "'").out;
    int page = 0;
    for (const LinePage &l : lines) {
        SCOPED_TRACE(l.text + " " + l.options);
        expect_hb_positions(trace, ++page, l);
        EXPECT_EQ(nfc(pdftotext_utf8(out, page)), nfc(l.text));
    }
}

/* A line in each of ten complex scripts reads back as typed, by pdftotext
 * and by mutool.  mutool takes the glyphs as written and leaves marked
 * content's replacement text aside: the lines are such that their glyphs
 * alone read as the text, right-to-left lines from the right. */
TEST_F(Shaping, TenScriptsReadBack)
{
    const std::vector<LinePage> lines = {
        {"NotoSansDevanagari-Regular.ttf", "भारत गणराज्य", "", "-liga"},
        {"NotoSansBengali-Regular.ttf", "বাংলা ভাষা", "", "-liga"},
        {"NotoSansTamil-Regular.ttf", "தமிழ் நாடு", "", "-liga"},
        {"NotoSansThai-Regular.ttf", "ภาษาไทย", "", "-liga"},
        {"NotoSansLao-Regular.ttf", "ພາສາລາວ", "", "-liga"},
        {"NotoSansMyanmar-Regular.ttf", "ဗမာစာ", "", "-liga"},
        {"NotoSansKhmer-Regular.ttf", "កម្ពុជា", "", "-liga"},
        {"NotoSansSinhala-Regular.ttf", "ශ්‍රී ලංකා", "", "-liga"},
        {"NotoSansArabic-Regular.ttf", "اللغة العربية", "", "-liga"},
        {"NotoSansHebrew-Regular.ttf", "שפה עברית", "", "-liga"},
    };
    const std::vector<bool> rtl = {false, false, false, false, false,
                                   false, false, false, true,  true};
    write_shaped_lines(lines);
    const std::string trace = run("mutool trace '" + out + "'").out;
    for (size_t i = 0; i < lines.size(); i++) {
        const LinePage &l = lines[i];
        const int page = (int) i + 1;
        SCOPED_TRACE(l.text);
        expect_hb_positions(trace, page, l);
        EXPECT_EQ(nfc(pdftotext_utf8(out, page)), nfc(l.text));
        const std::string mu =
            run("mutool draw -F txt '" + out + "' " + std::to_string(page) + " 2>/dev/null").out;
        EXPECT_EQ(nfc(mu), nfc(rtl[i] ? reversed_text(l.text) : l.text));
    }
}

/* A shaped line in PDF/A-1a: the library's checks let it pass, the PDF
 * 1.4 file has no marked-content replacement text, and every glyph shown
 * has a ToUnicode entry that is neither empty nor U+FFFD. */
TEST_F(Shaping, ShapedLineInPdfA1a)
{
    PDF_begin_page_ext(d.p, 100, 100, "");
    PDF_end_page_ext(d.p, "");
    PDF_end_document(d.p, "");
    TestDoc a;
    const std::string path = dir.file("pdfa1a.pdf");
    ASSERT_EQ(PDF_begin_document(a.p, path.c_str(), 0, "pdfa=PDF/A-1a:2005"), 1)
        << a.errors.last;
    ASSERT_GE(PDF_load_iccprofile(a.p, "sRGB", 0, "usage=outputintent"), 0) << a.errors.last;
    const std::string res = std::string("S=") + kNoto + "NotoSansSinhala-Regular.ttf";
    PDF_set_parameter(a.p, "FontOutline", res.c_str());
    const int f = PDF_load_font(a.p, "S", 0, "unicode", "embedding=true");
    ASSERT_GE(f, 0) << a.errors.last;
    const int root = PDF_begin_item(a.p, "Document", "");
    PDF_begin_page_ext(a.p, 300, 200, "");
    const int item = PDF_begin_item(a.p, "P", "");
    const std::string opts = "font " + std::to_string(f) +
                             " fontsize 24 textformat utf8 shaping script _auto";
    PDF_fit_textline(a.p, "රුපියල් ශ්‍රී ලංකා", 0, 20, 100, opts.c_str());
    PDF_end_item(a.p, item);
    PDF_end_page_ext(a.p, "");
    PDF_end_item(a.p, root);
    PDF_end_document(a.p, "");
    ASSERT_EQ(a.errors.count, 0) << a.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    const std::string c = page_contents(path, 1);
    EXPECT_EQ(c.find("/ActualText"), std::string::npos);
    RunResult q = run("qpdf --qdf --object-streams=disable '" + path + "' -");
    ASSERT_EQ(q.status, 0);
    const size_t b = q.out.find("beginbfchar"), e = q.out.find("endbfchar", b);
    ASSERT_NE(b, std::string::npos);
    std::map<int, std::string> tounicode;
    static const TextPattern entry("<([0-9A-F]{4})><([0-9A-F]*)>");
    const std::string part = q.out.substr(b, e - b);
    for (const TextMatch &it : entry.all(part))
        tounicode[std::stoi(it[1], nullptr, 16)] = it[2];
    const std::vector<int> shown = shown_codes(c);
    ASSERT_FALSE(shown.empty());
    for (int code : shown) {
        ASSERT_EQ(tounicode.count(code), 1u) << code;
        EXPECT_FALSE(tounicode[code].empty()) << code;
        EXPECT_EQ(tounicode[code].find("FFFD"), std::string::npos) << code;
    }
    EXPECT_EQ(pdftotext_utf8(path, 1).find("\xEF\xBF\xBD"), std::string::npos);
}
