/* Text lines: fit methods, positions and orientations measured through
 * PDF_info_textline and read back by pdftotext; shadows, leaders, text on a
 * path and stamps in the content stream; refusals. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "doc_testkit.h"
#include "p_fitopt.h"
#include "p_text.h"
#include "p_textline.h"
#include "text_pattern.h"

namespace {

// Several expected strings below are worked out for this size: a shadow offset of 5% appears as "1
// -1 Td", and an advance of 30 units as 1500 thousandths of the font size. A different size means
// working those strings out again.
constexpr double fs = 20;   /* font size of the measured lines */

/* A document with one page open and Helvetica loaded. */
struct LineDoc {
    TestDoc d;
    TempDir dir;
    std::string path;
    int font = -1;

    // Opens the document and one page, and leaves both open so that a test can measure and draw
    // before finish(). Failures are reported with EXPECT because the ASSERT macros return from the
    // function, which a constructor does not allow.
    explicit LineDoc(const char *pageopts = "", double w = 595, double h = 842)
    {
        path = dir.file("line.pdf");
        EXPECT_EQ(PDF_begin_document(d.p, path.c_str(), 0, ""), 1) << d.errors.last;
        // Uncompressed streams let the tests search the written operators as plain text. It is set
        // before the page begins so that the page's content is covered.
        PDF_set_value(d.p, "compress", 0);
        PDF_begin_page_ext(d.p, w, h, pageopts);
        font = PDF_load_font(d.p, "Helvetica", 0, "winansi", "");
        EXPECT_GE(font, 0) << d.errors.last;
    }

    /* the font and size option of every line */
    std::string opts(const std::string &more) const
    {
        // The font handle belongs to this object's document, so a string built here must not be
        // passed to another LineDoc. std::to_string writes the size with six decimals,
        // "20.000000", which the option parser reads as 20.
        return "font " + std::to_string(font) + " fontsize " + std::to_string(fs) + " " + more;
    }

    // Measures with the same font and size that fit() draws with, so an answer from here can serve
    // as the expected value for a drawn line. The length 0 goes with a null-terminated text.
    double info(const char *text, const char *key, const std::string &more = "")
    {
        return PDF_info_textline(d.p, text, 0, key, opts(more).c_str());
    }

    void fit(const char *text, double x, double y, const std::string &more = "")
    {
        PDF_fit_textline(d.p, text, 0, x, y, opts(more).c_str());
    }

    // Has to come after the last measuring or drawing call and before anything reads the file,
    // since the file is complete only when page and document are ended. Errors are not checked
    // here; the caller looks at d.errors.
    std::string finish()
    {
        PDF_end_page_ext(d.p, "");
        PDF_end_document(d.p, "");
        return path;
    }
};

/* words as pdftotext -bbox-layout reads them: text and box (top-down) */
struct Word {
    std::string text;
    double xmin, ymin, xmax, ymax;
};

// Runs pdftotext with "-" as its output, so the XML comes back in r.out. If the tool fails or
// finds no words the result is empty, and find_word() then answers nullptr.
std::vector<Word> words(const std::string &path)
{
    RunResult r = run("pdftotext -bbox-layout '" + path + "' -");
    std::vector<Word> out;
    // The box comes first in the markup and the text last, so group 5 goes into Word::text and
    // groups 1 to 4 into the coordinates. Being static, the pattern is built once for the whole
    // run.
    static const TextPattern re(
        "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
        "yMax=\"([-0-9.]+)\">([^<]*)</word>");
    for (const TextMatch &it : re.all(r.out))
        out.push_back({it[5], std::stod(it[1]), std::stod(it[2]), std::stod(it[3]),
                       std::stod(it[4])});
    return out;
}

// Returns the first word equal to t, or nullptr. The pointer leads into ws, so the vector must
// outlive it and stay unchanged; callers therefore keep the result of words() in a variable.
const Word *find_word(const std::vector<Word> &ws, const std::string &t)
{
    for (const Word &w : ws)
        if (w.text == t)
            return &w;
    return nullptr;
}

// Continues one character after each hit, so overlapping occurrences count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        n++;
    return n;
}

/* the numbers before each occurrence of an operator, e.g. " cm" */
std::vector<std::vector<double>> operands(const std::string &content, const std::string &op)
{
    // Holds one entry per line that ends in the operator, in stream order. This relies on the
    // content having one operator per line; from "1 0 0 1 50 700 cm" with " cm" it gets the six
    // numbers.
    std::vector<std::vector<double>> out;
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        // The length is tested first because the unsigned subtraction after it would wrap around
        // on a line shorter than the operator.
        if (line.size() < op.size() || line.compare(line.size() - op.size(), op.size(), op) != 0)
            continue;
        std::istringstream nums(line.substr(0, line.size() - op.size()));
        std::vector<double> v;
        double x;
        // Reading stops at the first token that is no number, so a line with something else in
        // front gives a short or empty vector. Callers check the size before they index.
        while (nums >> x)
            v.push_back(x);
        out.push_back(v);
    }
    return out;
}

// Lets three independent readers judge the finished file, then looks for a "nan" printed as a
// coordinate. That search sees page content only because compression is off, and it would also hit
// a text containing these letters, so test texts must avoid them.
void expect_clean(const std::string &path)
{
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    EXPECT_TRUE(mutool_ok(path));
    EXPECT_EQ(slurp(path).find("nan"), std::string::npos);
}

}  // namespace

/* ---------------------------------------------------------------------- */
/* fit methods                                                             */

/* box sizes as multiples of the text's width w and cap height h */
struct MethodCase {
    // Becomes the last part of the test's name, so it must be unique in the table and consist of
    // letters, digits and underscores.
    const char *name;
    double bw, bh;           /* box in units of w and h */
    const char *options;
    // Factors expected relative to the unscaled line. They are plain numbers because w and h
    // cancel out: a box 0.5 w wide asks for a factor of 0.5 whatever the font.
    double scalex, scaley;
};

const MethodCase method_cases[] = {
    {"MeetLimitedByWidth", 0.5, 10, "fitmethod meet", 0.5, 0.5},
    {"MeetLimitedByHeight", 10, 0.25, "fitmethod meet", 0.25, 0.25},
    {"AutoBelowShrinkLimitScalesBothWays", 0.5, 10, "fitmethod auto", 0.5, 0.5},
    {"AutoAboveShrinkLimitCondenses", 0.8, 10, "fitmethod auto", 0.8, 1},
    {"AutoShrinkLimitGiven", 0.6, 10, "fitmethod auto shrinklimit 50%", 0.6, 1},
    {"AutoThatFitsKeepsTheSize", 2, 2, "fitmethod auto", 1, 1},
    {"EntireStretchesBothWays", 2, 3, "fitmethod entire", 2, 3},
    {"SliceTakesTheLargerFactor", 2, 1, "fitmethod slice", 2, 2},
    {"NofitKeepsTheSize", 0.5, 0.5, "fitmethod nofit", 1, 1},
    {"ClipKeepsTheSize", 0.5, 0.5, "fitmethod clip", 1, 1},
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its reports. Without
// it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const MethodCase &c, std::ostream *os)
{
    *os << c.name;
}

// Holds no state; it gives the suite its name and carries the parameter. Each test body creates
// its own LineDoc.
class TextLineMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(TextLineMethod, ScalesAndSizesAsTheMethodSays)
{
    const MethodCase &c = GetParam();
    LineDoc l;
    const char *text = "Kestro fitting";
    const double w = PDF_stringwidth(l.d.p, text, l.font, fs);
    // Both reference sizes are taken without a box, before a fit method can change them. Were one
    // of them zero, the box would collapse and the comparisons would say nothing, hence the
    // ASSERTs that follow.
    const double h = l.info(text, "capheight");
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    std::ostringstream o;
    // The stream prints six significant digits, so a side of 123.4567 would reach the library as
    // 123.457. Another text or font size may bring such rounding into the tolerances below.
    o << "boxsize {" << c.bw * w << " " << c.bh * h << "} " << c.options;
    EXPECT_NEAR(l.info(text, "scalex", o.str()), c.scalex, 1e-6);
    EXPECT_NEAR(l.info(text, "scaley", o.str()), c.scaley, 1e-6);
    EXPECT_NEAR(l.info(text, "width", o.str()), c.scalex * w, 1e-4);
    EXPECT_NEAR(l.info(text, "height", o.str()), c.scaley * h, 1e-4);
    EXPECT_EQ(l.d.errors.count, 0) << l.d.errors.last;
}

// The lambda replaces the default running index with the case's name, giving for example
// Methods/TextLineMethod.ScalesAndSizesAsTheMethodSays/MeetLimitedByWidth.
INSTANTIATE_TEST_SUITE_P(Methods, TextLineMethod, ::testing::ValuesIn(method_cases),
                         [](const auto &i) { return std::string(i.param.name); });

// A plain TEST may share its suite name with the fixture class above, because the parameterized
// suite is registered with the prefix Methods/.
TEST(TextLineMethod, MeetWithMarginsLeavesTheInnerWidth)
{
    LineDoc l;
    const char *text = "Margins";
    const double w = PDF_stringwidth(l.d.p, text, l.font, fs);
    std::ostringstream o;
    // The margin of 10 is taken off on both sides, so w / 2 + 20 leaves exactly w / 2 for the
    // text. The height of 500 is far too large to limit the factor.
    o << "boxsize {" << w / 2 + 20 << " 500} margin 10 fitmethod meet";
    EXPECT_NEAR(l.info(text, "width", o.str()), w / 2, 1e-4);
    EXPECT_LT(l.info(text, "scalex", o.str()), 1);
    /* the user coordinates count: a scaled matrix halves the answer */
    PDF_scale(l.d.p, 2, 2);
    EXPECT_NEAR(l.info(text, "width", o.str()), w / 2, 1e-4);
    // With position {0 0} the line begins at the left edge of the inner box, so its start equals
    // the margin: 10 in user units, although the doubled scale makes that 20 on the page.
    EXPECT_NEAR(l.info(text, "startx", o.str() + " position {0 0}"), 10, 1e-4);
}

/* ---------------------------------------------------------------------- */
/* positions, orientations, rotation                                       */

struct PlaceCase {
    const char *name;
    const char *options;
    /* start point and writing direction, from the reference point, in
     * units of the text width w and cap height h */
    double sx_w, sx_h, sy_w, sy_h;
    double dx, dy;
};

// With an orientation the turned line's lower left corner is put at the point. West runs upwards,
// so its baseline starts one cap height to the right; south starts at the upper right (w, h) and
// runs left; east starts at the top (0, w) and runs down. "rotate 90" instead turns about the
// point itself, so the start does not move although the direction is that of west.
const PlaceCase place_cases[] = {
    {"AtThePoint", "", 0, 0, 0, 0, 1, 0},
    {"CenteredOnThePoint", "position center", -0.5, 0, 0, -0.5, 1, 0},
    {"RightTop", "position {right top}", -1, 0, 0, -1, 1, 0},
    {"West", "orientate west", 0, 1, 0, 0, 0, 1},
    {"South", "orientate south", 1, 0, 0, 1, -1, 0},
    {"East", "orientate east", 0, 0, 1, 0, 0, -1},
    {"Rotate90", "rotate 90", 0, 0, 0, 0, 0, 1},
    {"BoxCenter", "boxsize {400 100} position center", -0.5, 0, 0, -0.5, 1, 0},
};

void PrintTo(const PlaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class TextLinePlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(TextLinePlace, StartAndDirection)
{
    const PlaceCase &c = GetParam();
    LineDoc l;
    const char *text = "Placed";
    const double w = PDF_stringwidth(l.d.p, text, l.font, fs);
    const double h = l.info(text, "capheight");
    double bx = 0, by = 0;
    // The offsets belong to the 400 by 100 box of the BoxCenter row. A row with another box size
    // needs its own values here, since only the word "boxsize" is looked for.
    if (strstr(c.options, "boxsize") != nullptr)
        bx = 200, by = 50;   /* half the box: its centre */
    /* measured at the reference point (0, 0) */
    auto at = [&](const char *key) {
        return PDF_info_textline(l.d.p, text, 0, key, l.opts(c.options).c_str());
    };
    // For CenteredOnThePoint this expects (-w/2, -h/2). For BoxCenter it expects (200 - w/2, 50 -
    // h/2), the same shift seen from the box's centre.
    EXPECT_NEAR(at("startx"), bx + c.sx_w * w + c.sx_h * h, 1e-4) << c.options;
    EXPECT_NEAR(at("starty"), by + c.sy_w * w + c.sy_h * h, 1e-4) << c.options;
    EXPECT_NEAR(at("writingdirx"), c.dx, 1e-6);
    EXPECT_NEAR(at("writingdiry"), c.dy, 1e-6);
    // Turning a line does not change its length, so the distance from start to end must be w in
    // every direction. This holds because no row of the table scales the text.
    EXPECT_NEAR(std::hypot(at("endx") - at("startx"), at("endy") - at("starty")), w, 1e-4);
    EXPECT_EQ(l.d.errors.count, 0) << l.d.errors.last;
}

INSTANTIATE_TEST_SUITE_P(Places, TextLinePlace, ::testing::ValuesIn(place_cases),
                         [](const auto &i) { return std::string(i.param.name); });

// The rotation of the coordinate system is added to that of the line: 10 + 30 = 40 degrees, and 10
// + 90 = 100 degrees for west.
TEST(TextLinePlace, AngleIsCountedInDefaultCoordinates)
{
    LineDoc l;
    PDF_rotate(l.d.p, 10);
    EXPECT_NEAR(l.info("Angle", "angle", "rotate 30"), 40, 1e-6);
    EXPECT_NEAR(l.info("Angle", "angle", "orientate west"), 100, 1e-6);
}

TEST(TextLinePlace, KeywordsIgnoreCaseAndBadOnesAreRefused)
{
    LineDoc l;
    // Both spellings are measured with "position right", which moves the start away from 0.
    // Otherwise an answer of 0 for an unrecognized key could pass as equal.
    EXPECT_DOUBLE_EQ(l.info("Case", "StartX", "position right"), l.info("Case", "startx",
                                                                      "position right"));
    /* an error ends the object's use: one object per refusal */
    for (auto [key, err] : {std::pair<const char *, int>{"nosuchkey", 1110}, {"", 1100}}) {
        LineDoc e;
        const std::string o = e.opts("");
        // Points into o, so the string has to stay alive until the call inside the lambda has
        // returned.
        const char *opts = o.c_str();
        PDF *p = e.d.p;
        EXPECT_EQ(api_raises(p, [&] { PDF_info_textline(p, "Case", 0, key, opts); }), err);
    }
}

TEST(TextLinePlace, AlignmentCharacterEndsAtTheBoxPosition)
{
    LineDoc l;
    // The width includes the period because its right edge, not its left one, is lined up.
    const double upto = PDF_stringwidth(l.d.p, "1234.", l.font, fs);
    /* the period's right edge at the box's horizontal centre */
    EXPECT_NEAR(l.info("1234.56", "startx", "alignchar . boxsize {200 20} position {50 0}"),
                100 - upto, 1e-4);
    // Fewer digits before the period start the line further right, while the period again ends at
    // 100. This is what lines up a column of numbers.
    EXPECT_NEAR(l.info("78.9", "startx", "alignchar . boxsize {200 20} position {50 0}"),
                100 - PDF_stringwidth(l.d.p, "78.", l.font, fs), 1e-4);
    /* a character the font lacks: a warning, the line placed without it */
    EXPECT_NEAR(l.info("1234.56", "startx", "alignchar U+4E00 glyphcheck none"), 0, 1e-6);
    EXPECT_EQ(l.d.errors.count, 0) << l.d.errors.last;
}

TEST(TextLinePlace, PathIsIgnoredWhenMeasuring)
{
    LineDoc l;
    // The handle -1 starts a new path and the call returns its handle, which the following points
    // pass on to extend the same path.
    int path = PDF_add_path_point(l.d.p, -1, 0, 0, "move", "");
    PDF_add_path_point(l.d.p, path, 10, 10, "line", "");
    const std::string tp = "textpath {path " + std::to_string(path) + "}";
    /* a text on a path is set without kerning */
    EXPECT_NEAR(l.info("Straight", "width", tp), l.info("Straight", "width", "kerning false"),
                1e-4);
    // The path climbs at 45 degrees, so an angle of 0 shows that measuring laid the text out on a
    // straight line.
    EXPECT_NEAR(l.info("Straight", "angle", tp), 0, 1e-9);
}

/* The words lie where the position puts them, on a normal and a top-down
 * page (pdftotext counts y from the top). */
TEST(TextLinePlace, WordsLieWhereThePositionPutsThem)
{
    for (bool topdown : {false, true}) {
        SCOPED_TRACE(topdown ? "top-down" : "bottom-up");
        // The page is 800 high, which converts the heights for pdftotext: a y counted from the
        // bottom becomes 800 - y, one on the top-down page stays as it is.
        LineDoc l(topdown ? "topdown=true" : "", 600, 800);
        const double w = PDF_stringwidth(l.d.p, "Centre", l.font, fs);
        const double h = l.info("Centre", "capheight");
        l.fit("Centre", 300, 400, "position center");
        l.fit("Boxed", 100, 100, "boxsize {200 50} position {right top} showborder");
        l.fit("Upwards", 500, 600, "orientate west");
        std::string out = l.finish();
        ASSERT_EQ(l.d.errors.count, 0) << l.d.errors.last;
        auto ws = words(out);
        const Word *c = find_word(ws, "Centre");
        const Word *b = find_word(ws, "Boxed");
        const Word *u = find_word(ws, "Upwards");
        // The pointers are used from here on, so a word that was not found must end the test; the
        // raw output then shows what was read instead.
        ASSERT_TRUE(c != nullptr && b != nullptr && u != nullptr)
            << run("pdftotext -bbox-layout '" + out + "' -").out;
        /* a baseline lies between a word's top and bottom, near the bottom */
        auto on_baseline = [&](const Word *wd, double base) {
            // The word's box reaches below the baseline by the descender, for which up to 0.3 of
            // the font size (6 units) is allowed. Its top must lie above the capitals, with half a
            // unit of slack.
            EXPECT_GT(wd->ymax, base) << wd->text;
            EXPECT_LT(wd->ymax, base + 0.3 * fs) << wd->text;
            EXPECT_LT(wd->ymin, base - h + 0.5) << wd->text;
        };
        /* centred on the point: the baseline half a cap height below it */
        EXPECT_NEAR((c->xmin + c->xmax) / 2, 300, 1.5);
        EXPECT_NEAR(c->xmax - c->xmin, w, 1.5);
        // 400 is half the page height, so the same number holds whether y counts from the top or
        // from the bottom.
        on_baseline(c, 400 + h / 2);
        /* the box's upper right corner: 300 across, 50 above the point */
        EXPECT_NEAR(b->xmax, 300, 1.5);
        // The box's top edge is at 100 + 50 = 150 from the bottom, which is 650 from the top; on
        // the top-down page it is at 100 - 50 = 50. The text hangs from that edge, so the baseline
        // follows one cap height further down.
        on_baseline(b, (topdown ? 50 : 650) + h);
        /* orientate west: running upwards, its baseline at x = 500 + h */
        EXPECT_GT(u->ymax - u->ymin, u->xmax - u->xmin);
        EXPECT_NEAR((u->xmin + u->xmax) / 2, 500 + h / 2, 3);
        // The line runs upwards from its start, so the start is the word's lower end: 600 on the
        // top-down page, 800 - 600 = 200 on the other.
        EXPECT_NEAR(u->ymax, topdown ? 600 : 200, 1.5);
        expect_clean(out);
    }
}

/* ---------------------------------------------------------------------- */
/* measuring mode                                                          */

TEST(TextLineBlind, WritesNothingAndLeavesTheTextPosition)
{
    LineDoc l;
    // A position that no drawn line would leave behind, so reading it back shows that the blind
    // fit did not move it. Setting it must not open a text object either, as the search for "BT"
    // below requires.
    PDF_set_text_pos(l.d.p, 33, 44);
    // The options ask for things that would leave traces: scaling a "cm", the border a "re", and
    // the text, shadow and leader a "BT".
    l.fit("Invisible", 100, 100, "blind boxsize {100 20} fitmethod meet showborder "
                                 "shadow {} leader {}");
    EXPECT_DOUBLE_EQ(PDF_get_value(l.d.p, "textx", 0), 33);
    EXPECT_DOUBLE_EQ(PDF_get_value(l.d.p, "texty", 0), 44);
    std::string out = l.finish();
    ASSERT_EQ(l.d.errors.count, 0) << l.d.errors.last;
    std::string c = page_contents(out);
    EXPECT_EQ(c.find("BT"), std::string::npos) << c;
    EXPECT_EQ(c.find(" re"), std::string::npos) << c;
    EXPECT_EQ(c.find(" cm"), std::string::npos) << c;
}

TEST(TextLineBlind, TheTextPositionContinuesBehindAFittedLine)
{
    LineDoc l;
    const double w = PDF_stringwidth(l.d.p, "First", l.font, fs);
    l.fit("First", 100, 100, "rotate 90");
    EXPECT_NEAR(PDF_get_value(l.d.p, "textx", 0), 100, 1e-4);
    // The end point is given in user coordinates and not along the turned line: the text runs w
    // units upwards from (100, 100), so y grows and x stays.
    EXPECT_NEAR(PDF_get_value(l.d.p, "texty", 0), 100 + w, 1e-4);
    l.finish();
}

/* Results of an empty text or a fit that failed under errorpolicy return. */
TEST(TextLineBlind, EmptyOrFailedFitsAnswerTheStartValue)
{
    LineDoc l;
    const std::string o = l.opts("");
    EXPECT_EQ(PDF_info_textline(l.d.p, "", 0, "width", o.c_str()), 0);
    EXPECT_EQ(PDF_info_textline(l.d.p, "", 0, "scriptlist", o.c_str()), -1);
    // U+4E00 is not in the font, and "glyphcheck error" turns that into a failed fit. With
    // "errorpolicy return" the failure does not raise an exception, so the same object can go on
    // to answer the following calls and the error count stays 0.
    const std::string fail = l.opts("glyphcheck error errorpolicy return textformat utf8");
    EXPECT_EQ(PDF_info_textline(l.d.p, "\xe4\xb8\x80", 0, "width", fail.c_str()), 0);
    EXPECT_EQ(PDF_info_textline(l.d.p, "\xe4\xb8\x80", 0, "scriptlist", fail.c_str()), -1);
    EXPECT_EQ(PDF_info_textline(l.d.p, "ok", 0, "wellformed", o.c_str()), 1);
    EXPECT_EQ(l.d.errors.count, 0) << l.d.errors.last;
}

TEST(TextLineBlind, CharacterStatisticsAndScripts)
{
    LineDoc l;
    // The key "scriptlist" answers with a string index as a number. It has to be passed to
    // PDF_get_parameter() on the same document to get the text.
    auto scripts = [&](const char *utf8) {
        const std::string o = l.opts("textformat utf8");
        const int s = static_cast<int>(PDF_info_textline(l.d.p, utf8, 0, "scriptlist",
                                                         o.c_str()));
        const char *t = PDF_get_parameter(l.d.p, "string", s);
        return std::string(t != nullptr ? t : "(none)");
    };
    // Latin letters are left out of the list, so a text with nothing else gives a blank. For the
    // same reason "Alpha" adds nothing to the Greek result below.
    EXPECT_EQ(scripts("Latin only"), " ");
    EXPECT_EQ(scripts("Alpha \xce\xb1\xce\xb2"), "grek");
    /* 3 Arabic, 5 Hebrew, 1 Cyrillic letters */
    EXPECT_EQ(scripts("\xd8\xa7\xd8\xa8\xd8\xaa"
                      "\xd7\x90\xd7\x91\xd7\x92\xd7\x93\xd7\x94"
                      "\xd0\x96"),
              "hebr arab cyrl");
    const std::string o = l.opts("textformat utf8");
    /* U+4E00 is not in the font: replaced; "glyphcheck none": unknown */
    EXPECT_EQ(PDF_info_textline(l.d.p, "a\xe4\xb8\x80" "b", 0, "replacedchars", o.c_str()), 1);
    // The replaced character counts here as well, so the two statistics overlap and must not be
    // added up.
    EXPECT_EQ(PDF_info_textline(l.d.p, "a\xe4\xb8\x80" "b", 0, "unmappedchars", o.c_str()), 1);
    const std::string none = l.opts("textformat utf8 glyphcheck none");
    EXPECT_EQ(PDF_info_textline(l.d.p, "a\xe4\xb8\x80" "b", 0, "unknownchars", none.c_str()), 1);
    EXPECT_EQ(PDF_info_textline(l.d.p, "abc", 0, "righttoleft", o.c_str()), 0);
    EXPECT_EQ(l.d.errors.count, 0) << l.d.errors.last;
}

/* ---------------------------------------------------------------------- */
/* shadows                                                                 */

TEST(TextLineShadow, DrawnFirstInLightGrayBelowAndRight)
{
    LineDoc l;
    l.fit("Shadow", 100, 100, "shadow {} fillcolor {rgb 1 0 0}");
    l.fit("Moved", 100, 300, "shadow {offset {2 -2} fillcolor {rgb 0 0 1}}");
    std::string out = l.finish();
    ASSERT_EQ(l.d.errors.count, 0) << l.d.errors.last;
    std::string c = page_contents(out);
    /* first line: the text's red, then in a saved state the shadow at 5%
     * of the font size right and down in 0.8 gray, then the text at the
     * point once the red is back */
    const size_t red = c.find("1 0 0 rg");
    // The shadow has to be painted before the text, or it would cover it. The positions of gray,
    // offset and restored state in the stream prove that order, since later operators paint over
    // earlier ones.
    const size_t gray = c.find("0.8 g");
    const size_t shadowtd = c.find("1 -1 Td");
    ASSERT_NE(gray, std::string::npos) << c;
    ASSERT_NE(shadowtd, std::string::npos) << c;
    ASSERT_NE(red, std::string::npos) << c;
    EXPECT_LT(red, gray);
    EXPECT_LT(gray, shadowtd);
    const size_t restore = c.find("Q\n", shadowtd);
    const size_t own = c.find("0 0 Td", shadowtd);
    EXPECT_LT(restore, own) << c;
    // Once for the shadow and once for the text. The last letter is left off so that a kerning
    // adjustment in front of it does not hide a match.
    EXPECT_EQ(count_of(c, "(Shado"), 2u) << c;
    /* second line: the plain offsets */
    EXPECT_NE(c.find("0 0 1 rg"), std::string::npos) << c;
    EXPECT_NE(c.find("2 -2 Td"), std::string::npos) << c;
    expect_clean(out);
}

TEST(TextLineShadow, TopDownShadowLiesBelowToo)
{
    LineDoc l("topdown=true");
    l.fit("Shadow", 100, 100, "shadow {}");
    std::string out = l.finish();
    std::string c = page_contents(out);
    /* y grows downwards: 5% of the font size below is +1 */
    EXPECT_NE(c.find("1 1 Td"), std::string::npos) << c;
    expect_clean(out);
}

/* ---------------------------------------------------------------------- */
/* leaders                                                                 */

/* the dots of each leader and the x where it starts (text coordinates) */
struct Leader {
    size_t dots;
    double x;
};

// Recovers leaders from the content stream line by line. It recognizes strings made of periods
// alone, so a leader with another text has to be looked for in the stream itself.
std::vector<Leader> leaders(const std::string &c)
{
    std::vector<Leader> out;
    /* the Td are relative: summed within the text object */
    std::istringstream in(c);
    std::string line;
    double pos = 0;
    while (std::getline(in, line)) {
        // A new text object starts with a fresh text matrix, so offsets from the one before must
        // not be carried over.
        if (line == "BT")
            pos = 0;
        TextMatch m;
        static const TextPattern td("(-?[0-9.]+) (-?[0-9.]+) Td");
        if (td.match(line, &m)) {
            // Only the horizontal part is summed, as the callers compare x positions on a single
            // baseline.
            pos += std::stod(m[1]);
            continue;
        }
        static const TextPattern dots("\\((\\.+)\\)Tj");
        if (dots.match(line, &m))
            out.push_back({static_cast<size_t>(m[1].length()), pos});
    }
    return out;
}

TEST(TextLineLeader, DotsAfterTheTextOnTheirGrid)
{
    LineDoc l;
    const double w = PDF_stringwidth(l.d.p, "Chapter", l.font, fs);
    const double lw = PDF_stringwidth(l.d.p, ".", l.font, fs);
    l.fit("Chapter", 50, 700, "boxsize {300 30} leader {}");
    std::string out = l.finish();
    ASSERT_EQ(l.d.errors.count, 0) << l.d.errors.last;
    std::string c = page_contents(out);
    auto ls = leaders(c);
    ASSERT_EQ(ls.size(), 1u) << c;
    // The grid step is half a dot. The leader starts at the first grid line at or after the end of
    // the text: with dots of 5.56 the step is 2.78, and a text ending at 70.3 gives 25 * 2.78 =
    // 69.5, which is too early, so the start is 72.28. The remaining 227.72 units hold 40 whole
    // dots.
    const double g = lw / 2;
    double start = std::trunc(w / g) * g;
    if (start < w)
        start += g;
    EXPECT_NEAR(ls[0].x, start, 1e-3) << c;
    // The remainder is the signed distance to the nearest whole number. Unlike std::fmod it stays
    // near 0 when rounding leaves the quotient just below an integer.
    EXPECT_NEAR(std::remainder(ls[0].x / g, 1.0), 0, 1e-3);
    EXPECT_EQ(ls[0].dots, static_cast<size_t>((300 - start) / lw)) << c;
    EXPECT_LE(ls[0].x + ls[0].dots * lw, 300 + 1e-6);
    expect_clean(out);
}

TEST(TextLineLeader, LeftAndRightLeadersReachTheInnerBoxEdges)
{
    LineDoc l;
    const double lw = PDF_stringwidth(l.d.p, ".", l.font, fs);
    const double mid = PDF_stringwidth(l.d.p, "Mid", l.font, fs);
    l.fit("Mid", 50, 700,
          "boxsize {300 30} margin 10 position center leader {alignment {left right}}");
    std::string out = l.finish();
    std::string c = page_contents(out);
    auto ls = leaders(c);
    // The left leader is expected first in the stream, as the checks below take ls[0] for the left
    // side and ls[1] for the right.
    ASSERT_EQ(ls.size(), 2u) << c;
    /* text coordinates start at the text: the inner box runs from -x0 */
    const double x0 = 10 + (280 - mid) / 2;    /* text start in box coordinates */
    EXPECT_NEAR(ls[0].x, 10 - x0, 1e-3) << c;                           /* left edge */
    EXPECT_NEAR(ls[1].x + ls[1].dots * lw, 290 - x0, lw) << c;          /* right edge */
    // Together with the check before it this bounds the gap: the last dot ends at the edge or less
    // than about one dot before it, and does not run past it.
    EXPECT_LE(ls[1].x + ls[1].dots * lw, 290 - x0 + 1e-3) << c;
    expect_clean(out);
}

TEST(TextLineLeader, JustifiedLeaderFillsItsGapBySpacing)
{
    LineDoc l;
    const double w = PDF_stringwidth(l.d.p, "Justified", l.font, fs);
    const double lw = PDF_stringwidth(l.d.p, ".", l.font, fs);
    l.fit("Justified", 50, 700, "boxsize {300 30} leader {alignment {none justify}}");
    /* a gap that holds a single dot: nothing to spread the rest over */
    l.fit("Justified", 50, 600, "boxsize {" + std::to_string(w + 1.5 * lw) +
                                    " 30} leader {alignment {none justify}}");
    std::string out = l.finish();
    ASSERT_EQ(l.d.errors.count, 0) << l.d.errors.last;
    std::string c = page_contents(out);
    auto ls = leaders(c);
    ASSERT_EQ(ls.size(), 2u) << c;
    // Whole dots that fit behind the text. A gap of 230 with dots of 5.56 holds 41 of them, 227.96
    // wide; the remaining 2.04 are spread over the 40 spaces between them as a character spacing
    // of 0.051.
    const int count = static_cast<int>((300 - w) / lw);
    EXPECT_EQ(ls[0].dots, static_cast<size_t>(count));
    auto tcs = operands(c, " Tc");
    bool found = false;
    // The stream can set other character spacings too, so it is enough that one of them has the
    // expected value.
    for (auto &t : tcs)
        if (!t.empty() && std::fabs(t[0] - (300 - w - count * lw) / (count - 1)) < 1e-3)
            found = true;
    EXPECT_TRUE(found) << c;
    EXPECT_EQ(ls[1].dots, 1u);
    EXPECT_EQ(c.find("nan"), std::string::npos) << c;
    expect_clean(out);
}

TEST(TextLineLeader, OwnFontAndSizeStayWithTheLeader)
{
    LineDoc l;
    int courier = PDF_load_font(l.d.p, "Courier", 0, "winansi", "");
    // A page font at size 12 differs from both the line's size 20 and the leader's Courier at 8,
    // so a setting that leaked out would show in the values read after PDF_continue_text().
    PDF_setfont(l.d.p, l.font, 12);
    l.fit("Line", 50, 700,
          "boxsize {300 30} leader {text {-} font " + std::to_string(courier) +
              " fontsize 8 fillcolor {gray 0.5}}");
    PDF_continue_text(l.d.p, "next");
    EXPECT_EQ(PDF_get_value(l.d.p, "font", 0), l.font);
    EXPECT_EQ(PDF_get_value(l.d.p, "fontsize", 0), 12);
    std::string out = l.finish();
    ASSERT_EQ(l.d.errors.count, 0) << l.d.errors.last;
    std::string c = page_contents(out);
    // Courier is loaded after Helvetica, and the search pins the name F1 for it. Loading another
    // font before it would change this string.
    EXPECT_NE(c.find("/F1 8 Tf"), std::string::npos) << c;
    EXPECT_NE(c.find("0.5 g"), std::string::npos) << c;
    EXPECT_NE(c.find("(---"), std::string::npos) << c;
    expect_clean(out);
}

/* ---------------------------------------------------------------------- */
/* text on a path, stamps                                                  */

TEST(TextLinePath, GlyphsFollowACircle)
{
    LineDoc l;
    const double cx = 300, cy = 400, r = 100;
    int path = -1;
    // Chords of 5 degrees, counterclockwise from the rightmost point. The 73rd point lies on the
    // first and closes the circle.
    for (int k = 0; k <= 72; k++) {
        const double t = k * 2 * M_PI / 72;
        path = PDF_add_path_point(l.d.p, path, cx + r * std::cos(t), cy + r * std::sin(t),
                                  k == 0 ? "move" : "line", "");
    }
    ASSERT_GE(path, 0) << l.d.errors.last;
    // The first 50 centres the text at half the path's length, which is the leftmost point of the
    // circle; the second puts the middle of the capitals on the path.
    l.fit("ROUNDABOUT", 0, 0, "textpath {path " + std::to_string(path) + "} position {50 50}");
    std::string out = l.finish();
    ASSERT_EQ(l.d.errors.count, 0) << l.d.errors.last;
    RunResult tr = run("mutool trace '" + out + "'");
    ASSERT_EQ(tr.status, 0) << tr.err;
    /* each glyph in its own text object: the device matrix's origin and
     * the glyph */
    static const TextPattern g("transform=\"[-0-9.]+ [-0-9.]+ [-0-9.]+ [-0-9.]+ ([-0-9.]+) "
                               "([-0-9.]+)\">\\s*<span[^>]*>\\s*<g unicode=\"(.)\"");
    std::vector<std::pair<double, double>> pts;
    std::string letters;
    for (const TextMatch &it : g.all(tr.out)) {
        // Collecting the letters proves that each glyph was matched, and in reading order, before
        // their positions are compared.
        letters += it[3];
        pts.push_back({std::stod(it[1]), std::stod(it[2])});
    }
    ASSERT_EQ(letters, "ROUNDABOUT") << tr.out;
    const double h = 0.718 * fs;   /* cap height of the standard font */
    // So low that the first angle passes the comparison and is not unwrapped.
    double prev = -1e9;
    for (auto &pt : pts) {
        /* mutool counts y from the top of the page */
        const double x = pt.first - cx, y = (842 - pt.second) - cy;
        const double dist = std::hypot(x, y);
        // On a counterclockwise path the glyphs point inwards. With their middle on the circle the
        // baseline lies half a cap height outside it, at about 107 for a radius of 100.
        EXPECT_NEAR(dist, r + h / 2, 3) << x << " " << y;
        double ang = std::atan2(y, x);
        // atan2 jumps from +pi to -pi at the leftmost point, right in the middle of this text.
        // Adding a full turn keeps the angles rising: -3.1 after 3.1 becomes 3.18.
        if (ang < prev - M_PI)
            ang += 2 * M_PI;
        EXPECT_GT(ang, prev);
        prev = ang;
    }
    expect_clean(out);
}

TEST(TextLinePath, StartOffsetAtTheEndLeavesThePathEmpty)
{
    LineDoc l;
    int path = PDF_add_path_point(l.d.p, -1, 100, 100, "move", "");
    PDF_add_path_point(l.d.p, path, 300, 100, "line", "");
    /* the glyphs whose end lies on the 200 units, or within the tolerance
     * of a quarter of the font size beyond */
    std::string text = "A long text on a short path";
    size_t fits = 0;
    // Finds the longest beginning of the text that is at most 205 units wide: the 200 of the path
    // plus 20 / 4 of tolerance. The length test comes first so that the loop ends if the whole
    // text fits.
    while (fits < text.size() &&
           PDF_stringwidth(l.d.p, text.substr(0, fits + 1).c_str(), l.font, fs) <= 200 + fs / 4)
        fits++;
    // An N at this size is about 14 units wide, more than the 5 units of tolerance, so from the
    // path's end not even the first glyph may be set.
    l.fit("Nothing", 0, 0, "textpath {path " + std::to_string(path) + " startoffset 100%}");
    /* a text longer than the path: only what fits is set */
    l.fit("A long text on a short path", 0, 100,
          "textpath {path " + std::to_string(path) + "}");
    std::string out = l.finish();
    ASSERT_EQ(l.d.errors.count, 0) << l.d.errors.last;
    std::string c = page_contents(out);
    EXPECT_EQ(c.find("(N)"), std::string::npos) << c;
    EXPECT_NE(c.find("(A)Tj"), std::string::npos) << c;
    // Makes sure that the text really is longer than the path; otherwise the count below would not
    // show that anything was cut off.
    EXPECT_LT(fits, text.size());
    // On a path each glyph is shown by its own Tj, spaces included, so the number of operators is
    // the number of glyphs set. The line that begins at the path's end must add none.
    EXPECT_EQ(count_of(c, ")Tj"), fits) << c;
    expect_clean(out);
}

TEST(TextLineStamp, AngleShowsInTheMatrix)
{
    // A square's diagonal stands at 45 degrees, rising or falling. The diagonal of the 2000 by 20
    // box rises by about 0.57 degrees, well outside the tolerance of 0.01, so the last row shows
    // that the stamp in so flat a box is set horizontally.
    struct {
        const char *options;
        double angle;
    } cases[] = {
        {"boxsize {200 200} stamp ll2ur", 45},
        {"boxsize {200 200} stamp ul2lr", -45},
        {"boxsize {2000 20} stamp ll2ur", 0},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.options);
        LineDoc l;
        /* no font size: the stamp sets it */
        PDF_fit_textline(l.d.p, "APPROVED", 0, 50, 50,
                         ("font " + std::to_string(l.font) + " " + k.options).c_str());
        std::string out = l.finish();
        ASSERT_EQ(l.d.errors.count, 0) << l.d.errors.last;
        std::string c = page_contents(out);
        auto cms = operands(c, " cm");
        ASSERT_FALSE(cms.empty()) << c;
        // The matrix written last is the one in force for the text. Its first two numbers are the
        // cosine and sine of the turn times the scale, and the scale cancels out in atan2.
        const auto &m = cms.back();
        ASSERT_EQ(m.size(), 6u);
        EXPECT_NEAR(std::atan2(m[1], m[0]) * 180 / M_PI, k.angle, 0.01) << c;
        expect_clean(out);
    }
}

/* ---------------------------------------------------------------------- */
/* links, tagged lines, the initial text state, explicit advances          */

namespace {

/* the four numbers of each /Rect in the file, in file order */
std::vector<std::vector<double>> link_rects(const std::string &qdf)
{
    // The numbers may stand on separate lines in the expanded file, so the pattern accepts any
    // white space between them. The order matters to the caller, which pairs the rectangles with
    // its lines by index.
    std::vector<std::vector<double>> out;
    static const TextPattern re("/Rect \\[\\s*([-0-9.]+)\\s+([-0-9.]+)\\s+([-0-9.]+)\\s+([-0-9.]+)");
    for (const TextMatch &it : re.all(qdf))
        out.push_back({std::stod(it[1]), std::stod(it[2]), std::stod(it[3]),
                       std::stod(it[4])});
    return out;
}

}  // namespace

/* Each link option puts a link annotation over the line, from the
 * descender to the font size above the baseline; the line's text is the
 * target, the option's value adds annotation options; a blind line makes
 * none. */
TEST(TextLineLink, AnnotationOverTheLine)
{
    LineDoc l;
    struct {
        const char *text, *option, *action;
        double x, y;
    } cases[] = {
        {"https://example.org/a", "weblink {linewidth 3}", "/URI (https://example.org/a)", 50,
         700},
        {"chapter1", "locallink {}", "/D (chapter1)", 50, 600},
        {"other.pdf", "pdflink {}", "/F (other.pdf)", 50, 500},
    };
    // Gives the locallink row a destination of that name in the document.
    PDF_add_nameddest(l.d.p, "chapter1", 0, "type fitwidth");
    for (const auto &c : cases)
        l.fit(c.text, c.x, c.y, c.option);
    l.fit("unseen", 50, 400, "blind weblink {}");
    l.fit("Turned", 300, 300, "rotate 90 weblink {}");
    // Measured while the document is still open, because finish() ends the use of l.info() and
    // PDF_stringwidth(). The value is negative, so adding it to the baseline gives the lower edge
    // of a rectangle.
    const double descender = PDF_info_textline(l.d.p, "x", 0, "descender", l.opts("").c_str());
    const double turned = PDF_stringwidth(l.d.p, "Turned", l.font, fs);
    std::vector<double> widths;
    for (const auto &c : cases)
        widths.push_back(PDF_stringwidth(l.d.p, c.text, l.font, fs));
    std::string out = l.finish();
    ASSERT_EQ(l.d.errors.count, 0) << l.d.errors.last;
    expect_clean(out);
    const std::string qdf = qdf_text(out);
    const auto rects = link_rects(qdf);
    // Three from the table and the turned line; the blind one adds none. The count is asserted
    // because the code below indexes up to rects[3].
    ASSERT_EQ(rects.size(), 4u) << qdf;
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(cases[i].text);
        const double w = widths[i];
        EXPECT_NE(qdf.find(cases[i].action), std::string::npos) << qdf;
        EXPECT_NEAR(rects[i][0], cases[i].x, 0.01);
        EXPECT_NEAR(rects[i][1], cases[i].y + descender, 0.01);
        EXPECT_NEAR(rects[i][2], cases[i].x + w, 0.01);
        EXPECT_NEAR(rects[i][3], cases[i].y + fs, 0.01);
    }
    EXPECT_NE(qdf.find("/S /GoToR"), std::string::npos);
    EXPECT_NE(qdf.find("/W 3"), std::string::npos) << qdf;
    EXPECT_EQ(qdf.find("unseen"), std::string::npos);
    /* the rotated line's box stands upright left of the reference point */
    EXPECT_NEAR(rects[3][0], 300 - fs, 0.01);
    EXPECT_NEAR(rects[3][1], 300, 0.01);
    EXPECT_NEAR(rects[3][2], 300 - descender, 0.01);
    EXPECT_NEAR(rects[3][3], 300 + turned, 0.01);
}

/* In a tagged document each line is content of the active element: its
 * marked content encloses the line's saved graphics state, and with
 * automatic spaces the lines read apart. */
TEST(TextLineTagged, LinesAreContentOfTheActiveElement)
{
    // LineDoc does not fit here: tagging is an option of PDF_begin_document(), and the Document
    // item is opened before the page and closed after it.
    TestDoc d;
    TempDir dir;
    const std::string path = dir.file("tagged.pdf");
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "tagged objectstreams={none}"), 1);
    PDF_set_value(d.p, "compress", 0);
    PDF_set_parameter(d.p, "autospace", "true");
    const int doc = PDF_begin_item(d.p, "Document", "");
    PDF_begin_page_ext(d.p, 300, 200, "");
    const int font = PDF_load_font(d.p, "Helvetica", 0, "winansi", "");
    const std::string o = "font " + std::to_string(font) + " fontsize 12";
    const int head = PDF_begin_item(d.p, "H1", "");
    // The heading is scaled into a box and the last line is turned, so that lines with their own
    // transformation are checked for correct nesting as well.
    PDF_fit_textline(d.p, "Invoice", 0, 20, 160, (o + " boxsize {200 20} fitmethod meet").c_str());
    PDF_end_item(d.p, head);
    const int para = PDF_begin_item(d.p, "P", "");
    PDF_fit_textline(d.p, "First line", 0, 20, 130, o.c_str());
    PDF_fit_textline(d.p, "second line", 0, 20, 110, (o + " rotate 5").c_str());
    PDF_end_item(d.p, para);
    PDF_end_page_ext(d.p, "");
    PDF_end_item(d.p, doc);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    expect_clean(path);
    const std::string tree = run("pdfinfo -struct-text '" + path + "'").out;
    EXPECT_NE(tree.find("H1 (block)\n    \"Invoice \"\n"), std::string::npos) << tree;
    // Both lines belong to one paragraph, so pdfinfo joins their texts. The blanks after "line"
    // come from the automatic spaces, as the strings passed in have none at the end.
    EXPECT_NE(tree.find("P (block)\n    \"First line second line \"\n"), std::string::npos)
        << tree;
    /* BDC q ... Q EMC: each marked content starts before the line's state */
    const std::string c = page_contents(path);
    const size_t bdc = c.find("BDC");
    ASSERT_NE(bdc, std::string::npos) << c;
    EXPECT_LT(bdc, c.find("q\n")) << c;
    // Searching from the end compares the last restore with the last end of marked content, as the
    // check above does for the first pair at the start.
    EXPECT_LT(c.rfind("Q\n"), c.rfind("EMC")) << c;
}

/* inittextstate starts the line from the default text state: what the
 * page's current state holds is written back to the defaults. */
TEST(TextLineOptions, InitialTextState)
{
    LineDoc l;
    PDF_setfont(l.d.p, l.font, fs);
    // Neither value is the default, so the stream shows for each line whether it took over the
    // page's state or reset it.
    PDF_set_value(l.d.p, "charspacing", 3);
    PDF_set_value(l.d.p, "horizscaling", 50);
    l.fit("Inherited", 50, 700);
    l.fit("Fresh", 50, 600, "inittextstate");
    const std::string c = page_contents(l.finish());
    // Each line's content begins with the translation to its reference point. Cutting the stream
    // at these two places gives one piece per line, so that a "Tc" or "Tz" can be assigned to the
    // right one.
    const size_t inherited = c.find("50 700 cm");
    const size_t fresh = c.find("50 600 cm");
    ASSERT_LT(inherited, fresh) << c;
    ASSERT_NE(fresh, std::string::npos) << c;
    const std::string first = c.substr(inherited, fresh - inherited), second = c.substr(fresh);
    EXPECT_NE(first.find("\n3 Tc\n"), std::string::npos) << c;
    EXPECT_NE(first.find("\n50 Tz\n"), std::string::npos) << c;
    EXPECT_NE(second.find("\n0 Tc\n"), std::string::npos) << c;
    EXPECT_NE(second.find("\n100 Tz\n"), std::string::npos) << c;
    /* the defaults do not keep the font size */
    LineDoc n;
    PDF_setfont(n.d.p, n.font, fs);
    const std::string nosize = "font " + std::to_string(n.font) + " inittextstate";
    EXPECT_EQ(api_raises(n.d.p, [&] { PDF_fit_textline(n.d.p, "x", 0, 1, 1, nosize.c_str()); }),
              2237);
}

/* xadvancelist gives each glyph its advance: the width is their sum and
 * the glyphs are moved by the difference to their own widths; a count
 * that does not match warns and still fits. */
TEST(TextLineOptions, ExplicitAdvances)
{
    LineDoc l;
    EXPECT_NEAR(l.info("abc", "width", "xadvancelist {30 30 30}"), 90, 1e-9);
    l.fit("abc", 50, 700, "xadvancelist {30 30 30}");
    /* a and b have 556 units, c 500: 30 units of length at size 20 are
     * 1500 */
    const std::string c0 = page_contents(l.finish());
    // Numbers in a TJ array are taken off the advance, so negative ones widen it: 556 + 944 = 1500
    // for a and b, 500 + 1000 for c. The last glyph gets its adjustment too, which keeps the sum
    // at 90.
    EXPECT_NE(c0.find("[(a)-944(b)-944(c)-1000]TJ"), std::string::npos) << c0;
    EXPECT_EQ(l.d.errors.count, 0) << l.d.errors.last;

    LineDoc w;
    PDF_set_parameter(w.d.p, "logging", "filename=/dev/null");
    w.fit("abcd", 50, 700, "xadvancelist {30 30}");
    const std::string c1 = page_contents(w.finish());
    // Two advances for four glyphs: a and b are moved as told, c and d follow in one string with
    // their own widths.
    EXPECT_NE(c1.find("(a)-944(b)-944(cd)"), std::string::npos) << c1;
}

/* ---------------------------------------------------------------------- */
/* refusals                                                                */

TEST(TextLineErrors, NumberedErrorsInsteadOfBadPages)
{
    // The table keeps a pointer into this string, so the string has to outlive it.
    static const std::string longtext(32764, 'x');
    struct {
        const char *name;
        const char *text;
        double x, y;
        const char *options;     /* after the font */
        int err;
    } cases[] = {
        {"too long", longtext.c_str(), 10, 10, "fontsize 10", 1117},
        {"NaN x", "x", std::nan(""), 10, "fontsize 10", 1111},
        {"infinite y", "x", 10, HUGE_VAL, "fontsize 10", 1111},
        {"empty box for entire", "x", 10, 10, "fontsize 10 boxsize {100 0} fitmethod entire",
         1101},
        {"no font size", "x", 10, 10, "", 2237},
    };
    // A new document for each row, as a raised error ends the use of the one it happened in.
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        LineDoc l;
        const std::string o = "font " + std::to_string(l.font) + " " + k.options;
        const char *opts = o.c_str();
        PDF *p = l.d.p;
        EXPECT_EQ(api_raises(p, [&] { PDF_fit_textline(p, k.text, 0, k.x, k.y, opts); }),
                  k.err);
    }
    /* a font name without encoding; no font at all */
    TestDoc d;
    TempDir dir;
    PDF_begin_document(d.p, dir.file("x.pdf").c_str(), 0, "");
    PDF_begin_page_ext(d.p, 100, 100, "");
    EXPECT_EQ(api_raises(d.p, [&] {
                  PDF_fit_textline(d.p, "x", 0, 1, 1, "fontname Helvetica fontsize 10");
              }),
              1428);
    // The first document has just raised an error, so the case without any font starts from a new
    // one. Its number 2238 differs from the 2237 of a line that has a font but no size.
    TestDoc d2;
    PDF_begin_document(d2.p, dir.file("y.pdf").c_str(), 0, "");
    PDF_begin_page_ext(d2.p, 100, 100, "");
    EXPECT_EQ(api_raises(d2.p, [&] { PDF_fit_textline(d2.p, "x", 0, 1, 1, "fontsize 10"); }),
              2238);
}

// Combines options that are tested singly above, on a top-down page where the vertical direction
// is reversed. The results are not measured: the lines must raise no error and the file must pass
// the readers.
TEST(TextLineErrors, PagesWithAllExtrasStayClean)
{
    LineDoc l("topdown=true");
    l.fit("Everything", 100, 100,
          "boxsize {300 40} margin 5 fitmethod auto position center showborder shadow {} "
          "leader {alignment {grid grid}} fillcolor {rgb 0 0.5 0}");
    l.fit("Clipped", 100, 300, "boxsize {40 20} fitmethod clip");
    l.fit("Sliced", 100, 400, "boxsize {40 20} fitmethod slice rotate 20");
    l.fit("West", 400, 400, "orientate west boxsize {40 200} fitmethod meet");
    l.fit("Stamp", 300, 500, "boxsize {200 100} stamp ul2lr");
    l.fit("1234.56", 300, 700, "alignchar . boxsize {200 20} position {50 0}");
    std::string out = l.finish();
    ASSERT_EQ(l.d.errors.count, 0) << l.d.errors.last;
    expect_clean(out);
}

/* ---------------------------------------------------------------------- */
/* options                                                                 */

TEST(TextLineOptions, PositionValues)
{
    struct {
        std::vector<double> in;
        double x, y;
    } cases[] = {
        {{30}, 30, 30},         {{50}, 50, 50},          {{-1000}, -1000, 0},
        {{1100, 2100}, 100, 100}, {{20, -1000}, 20, 0},  {{1000}, 0, 0},
    };
    for (auto &k : cases) {
        // The function rewrites the array in place and can fill the second value from the first,
        // so there must be room for two even when one is given: 30 becomes 30 and 30, while 1000
        // becomes 0 and 0.
        double v[2] = {k.in[0], k.in.size() > 1 ? k.in[1] : 0};
        pdf_set_position_values(nullptr, v, static_cast<int>(k.in.size()));
        EXPECT_EQ(v[0], k.x);
        EXPECT_EQ(v[1], k.y);
    }
}

TEST(TextLineOptions, NestedListsAndTheirDefaults)
{
    LineDoc l;
    PDF *p = l.d.p;
    pdf_text_options to;
    pdf_fit_options fit;
    const std::string base = l.opts("");
    ASSERT_EQ(pdf_parse_textline_options(p, "x", 0, PDF_TEXT_MAXLEN, &to, &fit,
                                         (base + " shadow {} leader {}").c_str()),
              1);
    ASSERT_NE(fit.shadow, nullptr);
    // The parser leaves a marker here instead of a length; the drawn offset of 5% of the font
    // size, seen in the shadow tests, is worked out later.
    EXPECT_EQ(fit.shadow->offset[0], PDF_SHADOW_AUTO);
    EXPECT_EQ(fit.shadow->fillcolor.value[0], 0.8);
    ASSERT_NE(fit.leader, nullptr);
    EXPECT_STREQ(fit.leader->text, ".");
    EXPECT_EQ(fit.leader->alignment[0], 0);
    EXPECT_EQ(fit.leader->alignment[1], 10);
    // Releases the nested lists before fit is parsed into again; otherwise the pointers to the
    // shadow and leader would be overwritten and lost.
    pdf_cleanup_fit_options(p, &fit);

    int path = PDF_add_path_point(p, -1, 0, 0, "move", "");
    PDF_add_path_point(p, path, 100, 0, "line", "");
    const std::string tp = base + " boxsize {100 20} fitmethod meet leader {} stamp ll2ur "
                                  "textpath {path " + std::to_string(path) + "}";
    ASSERT_EQ(pdf_parse_textline_options(p, "x", 0, PDF_TEXT_MAXLEN, &to, &fit, tp.c_str()), 1);
    // A text path rules out box, leader and stamp. The parser accepts them without an error and
    // resets them, so code that works with the parsed options finds only the path.
    EXPECT_EQ(fit.boxsize[0], 0);
    EXPECT_EQ(fit.boxsize[1], 0);
    EXPECT_EQ(fit.leader, nullptr);
    EXPECT_EQ(fit.stamp, 0);
    EXPECT_NE(fit.textpath, nullptr);
    pdf_cleanup_fit_options(p, &fit);

    /* font-relative heights */
    EXPECT_LT(pdf_get_font_textyextent(p, &to, -50000), 0);
    EXPECT_EQ(pdf_get_font_textyextent(p, &to, -90000), 0);
    // Plain heights, positive or negative, come back unchanged. The large negative values around
    // them are resolved through the font in the text options: -20000 answers the font size of 20.
    EXPECT_EQ(pdf_get_font_textyextent(p, &to, 12), 12);
    EXPECT_EQ(pdf_get_font_textyextent(p, &to, -5), -5);
    EXPECT_EQ(pdf_get_font_textyextent(p, &to, -20000), fs);
    l.finish();
}

TEST(TextLineOptions, DominantScriptOrder)
{
    int counts[PDF_SCRIPT_COUNT] = {};
    counts[0] = 9;      /* common: never listed */
    counts[25] = 9;     /* Latin: left out */
    counts[2] = 3;
    counts[19] = 5;
    counts[8] = 1;
    int list[PDF_SCRIPT_COUNT];
    // Script numbers are sorted by falling count, 5, 3, 1, and those with a count of zero are
    // skipped. The return value tells how many entries were written; the rest of list is
    // uninitialized, so the count is asserted before the entries are read.
    ASSERT_EQ(pdf_get_dominant_script(counts, list), 3);
    EXPECT_EQ(list[0], 19);
    EXPECT_EQ(list[1], 2);
    EXPECT_EQ(list[2], 8);
}
