/* Paths: the operators written for lines, curves, rectangles, circles and
 * arcs, painting under both fill rules, path scope, and a rendered page of
 * shapes checked pixel by pixel. */
#include "gfx_testkit.h"

#include "p_gstate.h"

#include <cmath>
#include <cstring>

namespace {

struct PathCase {
    const char *name;
    std::function<void(PDF *)> draw;
    const char *expected;
    const char *pageopts;
};

class DrawOps : public ::testing::TestWithParam<PathCase> {};

TEST_P(DrawOps, WritesExactly)
{
    const PathCase &c = GetParam();
    EXPECT_EQ(page_ops(c.draw, c.pageopts), c.expected);
}

const PathCase path_cases[] = {
    {"LineStroke",
     [](PDF *p) {
         PDF_moveto(p, 1, 2);
         PDF_lineto(p, 3.5, 4);
         PDF_stroke(p);
     },
     "1 2 m\n3.5 4 l\nS\n", ""},
    {"CurveWithSecondControlAtEnd",
     [](PDF *p) {
         PDF_moveto(p, 0, 0);
         PDF_curveto(p, 1, 2, 5, 6, 5, 6);
         PDF_endpath(p);
     },
     "0 0 m\n1 2 5 6 y\nn\n", ""},
    {"Curve",
     [](PDF *p) {
         PDF_moveto(p, 0, 0);
         PDF_curveto(p, 1, 2, 3, 4, 5, 6);
         PDF_closepath_stroke(p);
     },
     "0 0 m\n1 2 3 4 5 6 c\ns\n", ""},
    {"Rect", [](PDF *p) { PDF_rect(p, 10, 20, 30, 40); PDF_fill(p); },
     "10 20 30 40 re\nf\n", ""},
    {"RectTopDown", [](PDF *p) { PDF_rect(p, 10, 20, 30, 40); PDF_fill(p); },
     "10 20 30 -40 re\nf\n", "topdown"},
    {"EvenOdd",
     [](PDF *p) {
         PDF_set_parameter(p, "fillrule", "evenodd");
         PDF_rect(p, 0, 0, 1, 1);
         PDF_fill(p);
         PDF_rect(p, 0, 0, 1, 1);
         PDF_fill_stroke(p);
         PDF_rect(p, 0, 0, 1, 1);
         PDF_closepath_fill_stroke(p);
         PDF_rect(p, 0, 0, 1, 1);
         PDF_clip(p);
     },
     "0 0 1 1 re\nf*\n0 0 1 1 re\nB*\n0 0 1 1 re\nb*\n0 0 1 1 re\nW* n\n", ""},
    {"Winding",
     [](PDF *p) {
         PDF_rect(p, 0, 0, 1, 1);
         PDF_fill_stroke(p);
         PDF_rect(p, 0, 0, 1, 1);
         PDF_clip(p);
     },
     "0 0 1 1 re\nB\n0 0 1 1 re\nW n\n", ""},
    {"Circle",
     [](PDF *p) { PDF_circle(p, 0, 0, 10); PDF_fill(p); },
     "10 0 m\n10 5.5228 5.5228 10 0 10 c\n-5.5228 10 -10 5.5228 -10 0 c\n"
     "-10 -5.5228 -5.5228 -10 0 -10 c\n5.5228 -10 10 -5.5228 10 0 c\nh\nf\n", ""},
    {"ArcFromTenToTen",
     [](PDF *p) { PDF_arc(p, 0, 0, 10, 10, 10); PDF_stroke(p); },
     "9.8481 1.7365 m\nS\n", ""},
    {"ArcStartsWithLinetoInPath",
     [](PDF *p) {
         PDF_moveto(p, 0, 0);
         PDF_arc(p, 0, 0, 10, 90, 90);
         PDF_arc(p, 0, 0, 10, 90, 90);
         PDF_stroke(p);
     },
     "0 0 m\n0 10 l\nS\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, DrawOps, ::testing::ValuesIn(path_cases),
                         [](const ::testing::TestParamInfo<PathCase> &i) {
                             return std::string(i.param.name);
                         });

/* Arc pieces: 90 degrees from the start, then one shorter piece. */
struct ArcCase {
    const char *name;
    bool clockwise;
    double alpha, beta;
    int curves;
    const char *start;           /* the first operator */
};

class ArcPieces : public ::testing::TestWithParam<ArcCase> {};

TEST_P(ArcPieces, SplitsIntoQuarters)
{
    const ArcCase &c = GetParam();
    std::string ops = page_ops([&](PDF *p) {
        if (c.clockwise)
            PDF_arcn(p, 100, 100, 50, c.alpha, c.beta);
        else
            PDF_arc(p, 100, 100, 50, c.alpha, c.beta);
        PDF_stroke(p);
    });
    EXPECT_EQ(count_of(ops, " c\n"), c.curves) << ops;
    EXPECT_EQ(ops.compare(0, std::strlen(c.start), c.start), 0) << ops;
}

const ArcCase arc_cases[] = {
    {"FullCircle", false, 0, 360, 4, "150 100 m\n"},
    {"HundredDegrees", false, 0, 100, 2, "150 100 m\n"},
    {"Wraps", false, 350, 10, 1, "149.2404 91.3176 m\n"},
    {"ClockwiseZeroToNinety", true, 0, 90, 3, "150 100 m\n"},
    {"ClockwiseNinetyToZero", true, 90, 0, 1, "100 150 m\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArcPieces, ::testing::ValuesIn(arc_cases),
                         [](const ::testing::TestParamInfo<ArcCase> &i) {
                             return std::string(i.param.name);
                         });

/* The end point of a quarter arc lies exactly on the circle, and the
 * control points follow the usual 4/3 tan(a/4) rule. */
TEST(Draw, QuarterArcCurve)
{
    std::string ops = page_ops([](PDF *p) {
        PDF_arc(p, 0, 0, 100, 0, 90);
        PDF_stroke(p);
    });
    EXPECT_EQ(ops, "100 0 m\n100 55.2285 55.2285 100 0 100 c\nS\n");
}

TEST(Draw, CircularArc)
{
    /* outside a path, start = end: the circle on the diameter */
    std::string full = page_ops([](PDF *p) {
        PDF_circular_arc(p, 0, 0, 10, 0);
        PDF_fill(p);
    });
    EXPECT_EQ(full.compare(0, 9, "10 0 m\n10"), 0) << full;
    EXPECT_EQ(count_of(full, " c\n"), 4);
    EXPECT_NE(full.find(" 5 5 c\n"), std::string::npos) << full;

    /* through the top: counter-clockwise half circle */
    std::string half = page_ops([](PDF *p) {
        PDF_moveto(p, 10, 0);
        PDF_circular_arc(p, 0, 10, -10, 0);
        PDF_stroke(p);
    });
    EXPECT_EQ(half, "10 0 m\n10 5.5228 5.5228 10 0 10 c\n-5.5228 10 -10 5.5228 -10 0 c\nS\n");

    /* through the bottom: clockwise */
    std::string below = page_ops([](PDF *p) {
        PDF_moveto(p, 10, 0);
        PDF_circular_arc(p, 0, -10, -10, 0);
        PDF_stroke(p);
    });
    EXPECT_NE(below.find("0 -10 c\n"), std::string::npos) << below;

    /* collinear points draw nothing */
    std::string none = page_ops([](PDF *p) {
        PDF_moveto(p, 0, 0);
        PDF_circular_arc(p, 5, 5, 10, 10);
        PDF_stroke(p);
    });
    EXPECT_EQ(none, "0 0 m\nS\n");
}

/* Painting needs an open path; construction operators other than the
 * starting ones as well. */
TEST(Draw, PathScope)
{
    struct Case {
        void (*call)(PDF *);
    };
    const Case cases[] = {
        {[](PDF *p) { PDF_stroke(p); }},
        {[](PDF *p) { PDF_lineto(p, 1, 1); }},
        {[](PDF *p) { PDF_closepath(p); }},
        {[](PDF *p) { PDF_moveto(p, 0, 0); PDF_setlinewidth(p, 3); }},
    };
    for (const Case &c : cases) {
        GfxDoc g;
        PDF_begin_page_ext(g.d.p, 100, 100, "");
        EXPECT_EQ(api_raises(g.d.p, [&] { c.call(g.d.p); }), 2100);
    }
}

TEST(Draw, RadiusChecks)
{
    GfxDoc g;
    PDF_begin_page_ext(g.d.p, 100, 100, "");
    EXPECT_NE(api_raises(g.d.p, [&] { PDF_circle(g.d.p, 0, 0, 0); }), 0);
}

/* A coordinate out of range or not a number is reported by its name,
 * wherever it stands among the operator's coordinates. */
TEST(Draw, CoordinateChecks)
{
    const double nan = std::nan("");
    struct Case {
        void (*call)(PDF *, double);
        const char *name;
    };
    const Case cases[] = {
        {[](PDF *p, double v) { PDF_moveto(p, v, 0); }, "x"},
        {[](PDF *p, double v) { PDF_lineto(p, 0, v); }, "y"},
        {[](PDF *p, double v) { PDF_curveto(p, v, 0, 0, 0, 0, 0); }, "x_1"},
        {[](PDF *p, double v) { PDF_curveto(p, 0, 0, 0, v, 0, 0); }, "y_2"},
        {[](PDF *p, double v) { PDF_curveto(p, 0, 0, 0, 0, 0, v); }, "y_3"},
    };
    for (const Case &c : cases) {
        for (double bad : {nan, HUGE_VAL, -2e18}) {
            GfxDoc g;
            PDF_begin_page_ext(g.d.p, 100, 100, "");
            PDF_moveto(g.d.p, 0, 0);
            EXPECT_NE(api_raises(g.d.p, [&] { c.call(g.d.p, bad); }), 0) << c.name;
            const std::string msg = PDF_get_errmsg(g.d.p);
            EXPECT_NE(msg.find(std::string("'") + c.name + "'"), std::string::npos) << msg;
        }
    }
}

/* Huge angle differences end after a bounded number of pieces. */
TEST(Draw, HugeArcAngles)
{
    std::string ops = page_ops([](PDF *p) {
        PDF_arc(p, 50, 50, 10, 0, 1e15);
        PDF_stroke(p);
    });
    EXPECT_LE(count_of(ops, " c\n"), 12);
    EXPECT_GE(count_of(ops, " c\n"), 1);
}

/* ---- rendered page ---- */

/* A page of shapes in top-down coordinates, rendered at 72 dpi: row y of
 * the image is y units from the top. */
TEST(Draw, RenderedShapes)
{
    GfxDoc g;
    g.page(
        [](PDF *p) {
            /* filled rectangle 10..60 x 10..40: its corner (x, y) is the
             * lower left one as seen on the page */
            PDF_rect(p, 10, 40, 50, 30);
            PDF_fill(p);
            /* pie slice of 0 to 90 degrees around (150, 60): upper right */
            PDF_moveto(p, 150, 60);
            PDF_arc(p, 150, 60, 40, 0, 90);
            PDF_closepath(p);
            PDF_fill(p);
            /* dashed line across y = 120, dashes of 10 */
            PDF_save(p);
            PDF_setlinewidth(p, 8);
            PDF_setdash(p, 10, 10);
            PDF_moveto(p, 0, 120);
            PDF_lineto(p, 200, 120);
            PDF_stroke(p);
            PDF_restore(p);
            /* a large rectangle clipped by a circle around (100, 170) */
            PDF_save(p);
            PDF_circle(p, 100, 170, 20);
            PDF_clip(p);
            PDF_rect(p, 0, 200, 200, 60);
            PDF_fill(p);
            PDF_restore(p);
            /* after the restore the line is solid and 1 wide again */
            PDF_moveto(p, 190, 0);
            PDF_lineto(p, 190, 100);
            PDF_stroke(p);
        },
        200, 200, "topdown");
    g.finish();
    ASSERT_TRUE(qpdf_ok(g.path));

    Raster r;
    ASSERT_TRUE(r.load(g.path, g.dir.file("page")));
    ASSERT_EQ(r.width, 200);
    ASSERT_EQ(r.height, 200);

    struct Pixel {
        int x, y;
        bool black;
        const char *what;
    };
    const Pixel pixels[] = {
        {35, 25, true, "inside the rectangle"},
        {35, 5, false, "above the rectangle"},
        {35, 45, false, "below the rectangle"},
        {65, 25, false, "right of the rectangle"},
        {165, 45, true, "pie, upper right of the centre"},
        {135, 75, false, "lower left of the pie centre"},
        {165, 75, false, "lower right of the pie centre"},
        {135, 45, false, "upper left of the pie centre"},
        {5, 120, true, "first dash"},
        {15, 120, false, "first gap"},
        {25, 120, true, "second dash"},
        {5, 112, false, "above the dashed line"},
        {100, 170, true, "centre of the clip circle"},
        {100, 185, true, "inside the clip circle"},
        {100, 145, false, "fill outside the clip circle"},
        {10, 170, false, "fill far outside the clip circle"},
        {190, 50, true, "solid line after restore"},
        {190, 150, false, "below the end of the solid line"},
        {193, 50, false, "the line is thin again"},
    };
    for (const Pixel &px : pixels) {
        int v = r.gray(px.x, px.y);
        if (px.black)
            EXPECT_LT(v, 100) << px.what << " at " << px.x << "," << px.y;
        else
            EXPECT_GT(v, 200) << px.what << " at " << px.x << "," << px.y;
    }
}

}  // namespace

namespace {

/* Matchbox borders: each run of adjacent sides is one open line. */
TEST(Draw, RectBorders)
{
    struct Case {
        int mask;
        const char *ops;
    };
    const Case cases[] = {
        {15, "0 0 m\n10 0 l\n10 10 l\n0 10 l\n0 0 l\nS\n"},
        {9, "0 10 m\n0 0 l\n10 0 l\nS\n"},              /* left then bottom */
        {5, "10 10 m\n0 10 l\n0 0 m\n10 0 l\nS\n"},     /* top and bottom */
        {2, "10 0 m\n10 10 l\nS\n"},
        {14, "10 0 m\n10 10 l\n0 10 l\n0 0 l\nS\n"},
    };
    for (const Case &c : cases) {
        std::string ops = page_ops([&](PDF *p) {
            pdc_rectangle r = {0, 0, 10, 10};
            pdf_draw_rect_borders(p, &r, c.mask);
        });
        EXPECT_EQ(ops, c.ops) << "mask " << c.mask;
    }
}

/* A suspended page keeps its graphics state; the page drawn meanwhile
 * starts from the defaults. */
TEST(Draw, SuspendedPageKeepsItsState)
{
    GfxDoc g;
    PDF *p = g.d.p;
    PDF_begin_page_ext(p, 100, 100, "");
    PDF_setlinewidth(p, 2);
    PDF_suspend_page(p, "");
    PDF_begin_page_ext(p, 100, 100, "");
    PDF_setlinewidth(p, 2);
    PDF_end_page_ext(p, "");
    PDF_resume_page(p, "pagenumber=1");
    PDF_setlinewidth(p, 2);
    PDF_setlinewidth(p, 3);
    PDF_end_page_ext(p, "");
    g.finish();
    EXPECT_EQ(count_of(g.streams(), "2 w\n"), 2);
    EXPECT_EQ(count_of(g.streams(), "3 w\n"), 1);
    EXPECT_TRUE(qpdf_ok(g.path));
}

}  // namespace

namespace {

/* Opening a path with the scope stack full. */
TEST(Draw, ScopeStackOverflow)
{
    GfxDoc g;
    PDF *p = g.d.p;
    PDF_begin_page_ext(p, 100, 100, "");
    int err = api_raises(p, [&] {
        while (p->scope_top < PDF_SCOPE_STACK_SIZE - 1)
            pdf_push_scope(p, pdf_state_page);
        PDF_moveto(p, 0, 0);
    });
    EXPECT_EQ(err, 2910);
    EXPECT_NE(std::string(PDF_get_errmsg(p)).find("pdf_begin_path"), std::string::npos)
        << PDF_get_errmsg(p);
}

}  // namespace
