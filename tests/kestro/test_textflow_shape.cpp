/* Shaped Textflows: Arabic, Hebrew and Devanagari paragraphs laid out
 * chunk by chunk and broken into lines; each line shows HarfBuzz's glyphs
 * of its words (without kerning and ligatures) in visual order and reads
 * back in logical order; right-to-left text outside the test run is
 * refused.  Tagged Textflows end their line runs with a space, so that the
 * structure's text keeps the words of consecutive lines apart. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "doc_testkit.h"
#include "shaping_testkit.h"
#include "p_intern.h"
#include "p_textflow.h"

namespace {



std::vector<std::string> split_words(const std::string &s)
{
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string t; in >> t;)
        w.push_back(t);
    return w;
}

/* extracted text as one line: lines and paragraphs joined by a space */
std::string one_line(const std::string &s)
{
    std::string out;
    for (const std::string &w : split_words(s))
        out += (out.empty() ? "" : " ") + w;
    return out;
}


/* The 2-byte codes of the hex strings of each text line of a content
 * stream: a line begins at a text position operator (raised runs of marks
 * continue it). */
std::vector<std::vector<int>> shown_lines(const std::string &content)
{
    std::vector<std::vector<int>> out;
    std::istringstream in(content);
    bool fresh = true;
    for (std::string line; std::getline(in, line);) {
        if (line.size() >= 2 && (line.compare(line.size() - 2, 2, "Td") == 0 ||
                                 line.compare(line.size() - 2, 2, "Tm") == 0)) {
            fresh = true;
            continue;
        }
        if (line.find("Tj") == std::string::npos && line.find("TJ") == std::string::npos)
            continue;
        if (fresh)
            out.emplace_back();
        fresh = false;
        for (size_t i = 0; i < line.size(); i++) {
            if (line[i] != '<')
                continue;
            const size_t e = line.find('>', i);
            std::string hex;
            for (size_t k = i + 1; k < e; k++)
                if (std::isxdigit((unsigned char) line[k]))
                    hex += line[k];
            for (size_t k = 0; k + 4 <= hex.size(); k += 4)
                out.back().push_back(std::stoi(hex.substr(k, 4), nullptr, 16));
            i = e;
        }
    }
    return out;
}




/* the lines' words (groups of glyphs between space glyphs) as shown */
std::vector<std::vector<std::vector<int>>> shown_words(const std::string &content, int space)
{
    std::vector<std::vector<std::vector<int>>> out;
    for (const std::vector<int> &l : shown_lines(content)) {
        std::vector<std::vector<int>> ws(1);
        for (int g : l) {
            if (g != space)
                ws.back().push_back(g);
            else if (!ws.back().empty())
                ws.emplace_back();
        }
        if (ws.back().empty())
            ws.pop_back();
        out.push_back(ws);
    }
    return out;
}

struct ShapeDoc {
    TestDoc d;
    TempDir dir;
    std::string path;

    explicit ShapeDoc(bool testrun, const char *docopts = "")
    {
        if (testrun)
            PDF_set_parameter(d.p, "ptfrun", "true");
        path = dir.file("shaped.pdf");
        EXPECT_EQ(PDF_begin_document(d.p, path.c_str(), 0, docopts), 1) << d.errors.last;
        PDF_set_value(d.p, "compress", 0);
    }
    int load(const char *file)
    {
        const std::string res = std::string("S") + std::to_string(nfonts) + "=" + file;
        PDF_set_parameter(d.p, "FontOutline", res.c_str());
        return PDF_load_font(d.p, ("S" + std::to_string(nfonts++)).c_str(), 0, "unicode",
                             "embedding");
    }
    /* a page with the text shaped in a Textflow from x0 to urx */
    void flow_page(const char *file, const char *script, const std::string &text, double fs,
                   double x0, double urx)
    {
        const int font = load(file);
        ASSERT_GE(font, 0) << d.errors.last;
        PDF_begin_page_ext(d.p, 400, 400, "");
        const std::string o = "font " + std::to_string(font) + " fontsize " +
                              std::to_string(fs) + " textformat=utf8 shaping script=" + script;
        const int tf = PDF_create_textflow(d.p, text.c_str(), 0, o.c_str());
        ASSERT_GE(tf, 0) << d.errors.last;
        EXPECT_STREQ(PDF_fit_textflow(d.p, tf, x0, 20, urx, 380, ""), "_stop") << d.errors.last;
        PDF_delete_textflow(d.p, tf);
        PDF_end_page_ext(d.p, "");
    }
    /* ends the document; it passes the checkers */
    void finish()
    {
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        EXPECT_TRUE(qpdf_ok(path));
        EXPECT_TRUE(gs_ok(path));
    }
    int nfonts = 0;
};

}  // namespace

/* An Arabic, a Hebrew, a Devanagari paragraph and Latin text with a Hebrew
 * word, in a narrow box: several lines, every line's runs show the words'
 * HarfBuzz glyphs in visual order (a right-to-left line has its words from
 * the last to the first) and pdftotext reads the text back in order. */
TEST(TextflowShape, ParagraphsAreShapedPerLine)
{
    struct Case {
        const char *font;
        const char *script;
        bool rtl;              /* the line's words go right to left */
        bool logical;          /* pdftotext gives the text back */
        std::string text;
    } cases[] = {
        {kArab, "arab", true, true,
         "السلام عليكم ورحمة الله وبركاته مرحبا بكم في هذا المكان الجميل"},
        {kHebr, "hebr", true, true, "שלום עולם זהו טקסט בעברית שנשבר לכמה שורות"},
        {kDeva, "deva", false, false, "हिन्दी भाषा में लिखा गया यह अनुच्छेद कई पंक्तियों में टूटता है"},
        {kDejaVu, "latn", false, true, "alpha beta שלום gamma delta epsilon zeta"},
    };
    for (const char *f : {kDejaVu, kDeva, kArab, kHebr})
        if (!file_exists(f))
            GTEST_SKIP() << "font missing: " << f;
    if (!file_exists("/usr/bin/hb-shape"))
        GTEST_SKIP() << "hb-shape missing";
    ShapeDoc s(true);
    for (const Case &c : cases)
        s.flow_page(c.font, c.script, c.text, 14, 20, 150);
    s.finish();

    int page = 0;
    for (const Case &c : cases) {
        page++;
        SCOPED_TRACE(c.script);
        const std::vector<std::string> words = split_words(c.text);
        const int space = hb_glyphs(c.font, " ", "-kern,-liga").at(0);
        const auto lines = shown_words(page_contents(s.path, page), space);
        EXPECT_GE(lines.size(), 3u);
        /* the lines' words in logical order, each as its glyphs */
        std::vector<std::vector<int>> shown;
        for (auto ws : lines) {
            if (c.rtl)
                std::reverse(ws.begin(), ws.end());
            shown.insert(shown.end(), ws.begin(), ws.end());
        }
        std::vector<std::vector<int>> want;
        for (const std::string &w : words)
            want.push_back(hb_glyphs(c.font, w, "-kern,-liga"));
        EXPECT_EQ(shown, want);
        if (c.logical) {
            EXPECT_EQ(one_line(nfkc(pdftotext_utf8(s.path, page))), c.text);
        }
    }
}

/* Marks and conjuncts keep the engine's positions on every line: each
 * line's glyphs lie where HarfBuzz puts them for the line's words, kerned
 * by the font's own lookups (the Textflow's kerning is on), also a mark
 * that stands ahead of its base at the left end of a right-to-left line; a
 * left-aligned line starts at the box edge. */
TEST(TextflowShape, GlyphPositionsOfEachLine)
{
    struct Case {
        const char *font;
        const char *script;
        bool rtl;
        std::string text;
    } cases[] = {
        {kArab, "arab", true,
         "بِسْمِ اللَّهِ الرَّحْمَنِ الرَّحِيمِ الْحَمْدُ لِلَّهِ رَبِّ الْعَالَمِينَ"},
        {kDeva, "deva", false, "हिन्दी भाषा में लिखा गया यह अनुच्छेद कई पंक्तियों में टूटता है"},
    };
    for (const char *f : {kDeva, kArab})
        if (!file_exists(f))
            GTEST_SKIP() << "font missing: " << f;
    if (!file_exists("/usr/bin/hb-shape") || !have_tool("mutool"))
        GTEST_SKIP() << "hb-shape or mutool missing";
    const double fs = 20, x0 = 20;
    ShapeDoc s(true);
    for (const Case &c : cases)
        s.flow_page(c.font, c.script, c.text, fs, x0, 200);
    s.finish();

    const std::string trace = run("mutool trace '" + s.path + "'").out;
    int page = 0;
    for (const Case &c : cases) {
        page++;
        SCOPED_TRACE(c.script);
        const std::vector<std::string> words = split_words(c.text);
        const int space = hb_glyphs(c.font, " ", "-kern,-liga").at(0);
        const auto lines = shown_words(page_contents(s.path, page), space);
        ASSERT_GE(lines.size(), 2u);
        const std::vector<HbGlyph> got = traced_glyphs(trace, page);
        size_t wi = 0, gi = 0;
        for (const auto &l : lines) {
            std::string text;
            for (size_t k = 0; k < l.size() && wi < words.size(); k++)
                text += (k > 0 ? " " : "") + words[wi++];
            SCOPED_TRACE(text);
            const std::vector<HbGlyph> want = hb_positions(c.font, text, nullptr, "-liga");
            ASSERT_LE(gi + want.size(), got.size());
            EXPECT_NEAR(got[gi].x, x0 + want[0].x * fs / 1000, 0.01);
            for (size_t k = 0; k < want.size(); k++) {
                const HbGlyph &g = got[gi + k];
                EXPECT_EQ(g.gid, want[k].gid) << k;
                EXPECT_NEAR(g.x - got[gi].x, (want[k].x - want[0].x) * fs / 1000, 0.01) << k;
                EXPECT_NEAR(g.y - got[gi].y, (want[k].y - want[0].y) * fs / 1000, 0.01) << k;
            }
            gi += want.size();
        }
        EXPECT_EQ(wi, words.size());
        EXPECT_EQ(gi, got.size());
    }
}

/* Shaping refusals: right-to-left text outside the test run ends the fit
 * with 2582 and releases the Textflow, while Latin text with a Hebrew word
 * is a left-to-right paragraph and fits; a font without layout tables
 * refuses shaping at creation, a text without script at the layout. */
TEST(TextflowShape, Refusals)
{
    struct Case {
        const char *font;      /* a font file, or a core font's name */
        const char *opts;
        bool testrun;
        std::string text;
        int createerr, fiterr;
    } cases[] = {
        {kArab, "shaping script=arab", false, "السلام عليكم", 0, 2582},
        {kHebr, "shaping script=hebr", false, "שלום עולם", 0, 2582},
        {kArab, "shaping script=arab", true, "السلام عليكم", 0, 0},
        {kDejaVu, "shaping script=latn", false, "alpha שלום beta", 0, 0},
        {kArab, "shaping script=_none", true, "السلام عليكم", 0, 2583},
        {"Helvetica", "shaping script=latn", false, "alpha beta", 2581, 0},
    };
    for (const char *f : {kDejaVu, kArab, kHebr})
        if (!file_exists(f))
            GTEST_SKIP() << "font missing: " << f;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + c.opts);
        ShapeDoc s(c.testrun);
        const int font = c.font[0] == '/'
                             ? s.load(c.font)
                             : PDF_load_font(s.d.p, c.font, 0, "winansi", "");
        ASSERT_GE(font, 0) << s.d.errors.last;
        PDF_begin_page_ext(s.d.p, 300, 300, "");
        const std::string o =
            "font " + std::to_string(font) + " fontsize 12 textformat=utf8 " + c.opts;
        volatile int tf = -1;
        EXPECT_EQ(api_raises(s.d.p,
                             [&] {
                                 tf = PDF_create_textflow(s.d.p, c.text.c_str(), 0, o.c_str());
                             }),
                  c.createerr)
            << PDF_get_errmsg(s.d.p);
        if (c.createerr != 0)
            continue;
        const char *volatile r = nullptr;
        EXPECT_EQ(api_raises(s.d.p, [&] { r = PDF_fit_textflow(s.d.p, tf, 20, 20, 280, 280, ""); }),
                  c.fiterr)
            << PDF_get_errmsg(s.d.p);
        if (c.fiterr != 0) {
            /* the Textflow is gone */
            EXPECT_FALSE(pdf_isvalid_textflow(s.d.p, pdf_handle_in(s.d.p, tf)));
            continue;
        }
        EXPECT_STREQ(r, "_stop");
        PDF_delete_textflow(s.d.p, tf);
        PDF_end_page_ext(s.d.p, "");
        PDF_end_document(s.d.p, "");
        EXPECT_EQ(s.d.errors.count, 0) << s.d.errors.last;
        EXPECT_TRUE(qpdf_ok(s.path));
    }
}

/* A right-to-left paragraph whose lines hold several runs (inline colour
 * changes): each line's runs are placed from the right, so the words lie
 * right to left in logical order and pdftotext reads the text back. */
TEST(TextflowShape, RightToLeftLinesPlaceTheirRunsFromTheRight)
{
    if (!file_exists(kArab) || !file_exists("/usr/bin/hb-shape") || !have_tool("mutool"))
        GTEST_SKIP() << "font, hb-shape or mutool missing";
    const std::string plain =
        "السلام عليكم ورحمة الله وبركاته مرحبا بكم في هذا المكان الجميل";
    const std::string text =
        "السلام عليكم <fillcolor=red>ورحمة <fillcolor=black>الله وبركاته مرحبا "
        "<fillcolor=blue>بكم في <fillcolor=black>هذا المكان <fontsize=16>الجميل";
    ShapeDoc s(true);
    s.flow_page(kArab, "arab", text, 14, 20, 200);
    s.finish();
    EXPECT_EQ(one_line(nfkc(pdftotext_utf8(s.path, 1))), plain);

    /* the traced glyphs line by line (by baseline), left to right, cut
     * at spaces; a line's words then read from its right end */
    const std::vector<HbGlyph> got = traced_glyphs(run("mutool trace '" + s.path + "'").out, 1);
    const int space = hb_glyphs(kArab, " ", "-kern,-liga").at(0);
    std::vector<std::vector<HbGlyph>> lines;
    for (const HbGlyph &g : got) {
        if (lines.empty() || std::fabs(lines.back().front().y - g.y) > 1)
            lines.emplace_back();
        lines.back().push_back(g);
    }
    EXPECT_GE(lines.size(), 3u);
    std::vector<std::vector<int>> shown;
    for (std::vector<HbGlyph> &l : lines) {
        std::stable_sort(l.begin(), l.end(),
                         [](const HbGlyph &a, const HbGlyph &b) { return a.x < b.x - 0.01; });
        std::vector<std::vector<int>> ws(1);
        for (const HbGlyph &g : l) {
            if (g.gid != space)
                ws.back().push_back(g.gid);
            else if (!ws.back().empty())
                ws.emplace_back();
        }
        if (ws.back().empty())
            ws.pop_back();
        shown.insert(shown.end(), ws.rbegin(), ws.rend());
    }
    std::vector<std::vector<int>> want;
    for (const std::string &w : split_words(plain))
        want.push_back(hb_glyphs(kArab, w, "-kern,-liga"));
    EXPECT_EQ(shown, want);
}
