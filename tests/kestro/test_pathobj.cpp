/* Path objects: points and subpaths, placement, drawing with shared
 * painting operators, queries and errors. */
#include "gfx_testkit.h"

namespace {

// Counts matches that may overlap, because the search resumes one character after the start of the
// last match: "aa" is found twice in "aaa".
size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        n++;
    return n;
}

// A handle of -1 makes a new path and returns its handle; passing that handle on adds points to
// it. The four paths built here share one document, so its error count is read once at the end and
// covers the calls before it.
TEST(PathObject, PointsAndQueries)
{
    TestDoc d;
    PDF *p = d.p;
    /* relative points end at (10, 10) */
    int h = PDF_add_path_point(p, -1, 0, 0, "move", "");
    PDF_add_path_point(p, h, 10, 0, "line", "relative");
    // The offset counts from (10, 0), the point before it, so the path ends at (10, 10); read as
    // absolute, this point would have a px of 0. Its name and its position #3 must lead to the
    // same point.
    PDF_add_path_point(p, h, 0, 10, "line", "relative name=end");
    EXPECT_EQ(PDF_info_path(p, h, "px", "name=end"), 10);
    EXPECT_EQ(PDF_info_path(p, h, "py", "name=#3"), 10);
    EXPECT_EQ(PDF_info_path(p, h, "numpoints", ""), 3);

    /* a first line point gets an implicit move to the origin */
    int k = PDF_add_path_point(p, -1, 10, 10, "line", "");
    EXPECT_EQ(PDF_info_path(p, k, "numpoints", ""), 2);
    EXPECT_EQ(PDF_info_path(p, k, "width", ""), 10);

    /* width 200 at scale 2; the corners follow the box */
    int w = PDF_add_path_point(p, -1, 0, 0, "move", "");
    PDF_add_path_point(p, w, 100, 50, "line", "");
    EXPECT_EQ(PDF_info_path(p, w, "width", "scale 2"), 200);
    EXPECT_EQ(PDF_info_path(p, w, "height", "scale 2"), 100);
    // The box grows from the reference point, so its right edge is at 5 + 2 * 100 = 205. In the
    // next query y1 lies on the bottom edge and equals the reference y, 7.
    EXPECT_EQ(PDF_info_path(p, w, "x3", "scale 2 refpoint={5 7}"), 205);
    EXPECT_EQ(PDF_info_path(p, w, "y1", "refpoint={5 7}"), 7);
    // Queries return a double, but for boundingbox the number is the handle of a new path with the
    // four corners as its points, hence the cast.
    int box = static_cast<int>(PDF_info_path(p, w, "boundingbox", ""));
    EXPECT_EQ(PDF_info_path(p, box, "numpoints", ""), 4);

    /* polar points, control points counted */
    int c = PDF_add_path_point(p, -1, 0, 0, "move", "");
    PDF_add_path_point(p, c, 10, 90, "line", "polar name=top");
    EXPECT_NEAR(PDF_info_path(p, c, "py", "name=top"), 10, 1e-9);
    PDF_add_path_point(p, c, 20, 20, "control", "");
    PDF_add_path_point(p, c, 30, 10, "circular", "");
    EXPECT_EQ(PDF_info_path(p, c, "numpoints", ""), 4);
    PDF_delete_path(p, c);
    EXPECT_EQ(d.errors.count, 0) << d.errors.last;
}

TEST(PathObject, Errors)
{
    struct Case {
        const char *name;
        const char *type;
        int err;
    };
    const Case cases[] = {
        {"empty type", "", 1100},
        {"unknown type", "spline", 1110},
        {"curve without control", "curve", 2206},
        {"arc without control", "circular", 2206},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestDoc d;
        int h = PDF_add_path_point(d.p, -1, 0, 0, "move", "");
        PDF_add_path_point(d.p, h, 5, 5, "line", "");
        int err = api_raises(d.p, [&] { PDF_add_path_point(d.p, h, 1, 1, c.type, ""); });
        EXPECT_EQ(err, c.err);
    }
    struct Query {
        const char *keyword;
        const char *optlist;
        int err;
    };
    // A px with a name that no point has and a px without a name are told apart, 2208 against
    // 1428. The empty and the unknown keyword give the same numbers as the empty and the unknown
    // point type above.
    const Query queries[] = {
        {"px", "name=nowhere", 2208}, {"px", "", 1428}, {"volume", "", 1110}, {"", "", 1100}};
    for (const Query &q : queries) {
        SCOPED_TRACE(q.optlist);
        TestDoc d;
        int h = PDF_add_path_point(d.p, -1, 0, 0, "move", "");
        EXPECT_EQ(api_raises(d.p, [&] { PDF_info_path(d.p, h, q.keyword, q.optlist); }), q.err);
    }
    TestDoc d;
    int h = PDF_add_path_point(d.p, -1, 0, 0, "move", "");
    PDF_delete_path(d.p, h);
    EXPECT_NE(api_raises(d.p, [&] { PDF_delete_path(d.p, h); }), 0);
}

/* two squares as two subpaths */
int squares(PDF *p, const char *second)
{
    // Both subpaths have three points and stay open, so a line back to the start appears in the
    // output only when the drawing asks for close. The options of the second move belong to the
    // subpath that it begins.
    int h = PDF_add_path_point(p, -1, 0, 0, "move", "");
    PDF_add_path_point(p, h, 10, 0, "line", "");
    PDF_add_path_point(p, h, 10, 10, "line", "");
    PDF_add_path_point(p, h, 20, 0, "move", second);
    PDF_add_path_point(p, h, 30, 0, "line", "");
    PDF_add_path_point(p, h, 30, 10, "line", "");
    return h;
}

TEST(PathObject, SubpathsShareOperators)
{
    struct Case {
        const char *name;
        const char *second;   /* options of the second subpath */
        const char *drawopts;
        const char *ops;
    };
    // Subpaths with equal attributes share one q/Q pair and one S; a colour of its own splits
    // them. The scaled case draws the second subpath alone from (5, 5): x is 5 + 2 * 20 = 45 and 5
    // + 2 * 30 = 65, the top is 5 + 2 * 10 = 25, and line width 3 becomes 6.
    const Case cases[] = {
        {"equal attributes", "", "stroke",
         "q\n0 0 m\n10 0 l\n10 10 l\n20 0 m\n30 0 l\n30 10 l\nS\nQ\n"},
        {"own colour", "strokecolor=red", "stroke",
         "q\n0 0 m\n10 0 l\n10 10 l\nS\nQ\nq\n1 0 0 RG\n20 0 m\n30 0 l\n30 10 l\nS\nQ\n"},
        {"closed and filled", "", "fill stroke close",
         "q\n0 0 m\n10 0 l\n10 10 l\n0 0 l\n20 0 m\n30 0 l\n30 10 l\n20 0 l\nb\nQ\n"},
        {"placed and scaled", "", "stroke scale 2 linewidth 3 subpaths={2}",
         "q\n6 w\nq\n45 5 m\n65 5 l\n65 25 l\nS\nQ\nQ\n"},
        {"nothing to do", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string ops = page_ops([&](PDF *p) {
            int h = squares(p, c.second);
            double x = std::string(c.name) == "placed and scaled" ? 5 : 0;
            PDF_draw_path(p, h, x, x, c.drawopts);
        });
        /* the path's save level is wrapped in the drawing's */
        if (*c.ops != 0)
            EXPECT_NE(ops.find(c.ops), std::string::npos) << ops;
        else
            EXPECT_EQ(ops.find(" m\n"), std::string::npos) << ops;
    }
}

TEST(PathObject, DrawnDocumentIsSound)
{
    GfxDoc g;
    g.page([](PDF *p) {
        int h = PDF_add_path_point(p, -1, 10, 10, "move", "fillcolor=blue fill");
        PDF_add_path_point(p, h, 190, 10, "line", "");
        PDF_add_path_point(p, h, 150, 100, "control", "");
        // With the control point before it this makes an arc from (190, 10) through (150, 100) to
        // (190, 190). The two control points that follow belong to the Bezier curve back to x 10.
        PDF_add_path_point(p, h, 190, 190, "circular", "");
        PDF_add_path_point(p, h, 120, 150, "control", "");
        PDF_add_path_point(p, h, 60, 180, "control", "");
        PDF_add_path_point(p, h, 10, 190, "curve", "");
        PDF_draw_path(p, h, 0, 0, "fill close clip");
        PDF_draw_path(p, h, 0, 0, "boxsize={100 100} fitmethod=meet stroke showborder");
    });
    g.finish();
    EXPECT_NE(g.streams().find(" c\n"), std::string::npos);
    EXPECT_NE(g.streams().find("W n"), std::string::npos);
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
    Raster r;
    ASSERT_TRUE(r.load(g.path, g.dir.file("ppm")));
    // Row 140 from the top is height 60 on the 200-point page. The arc reaches left to x 150 and
    // the second drawing is fitted into a 100 x 100 box at the origin, so x 120 shows the plain
    // blue fill.
    EXPECT_GT(r.px(120, 140)[2], 230);
    EXPECT_LT(r.px(120, 140)[0], 25);
}

/* Rounded corners: every corner of a closed rectangle becomes a quarter
 * arc, a negative radius mirrors the arcs into the corners, a subpath's own
 * radius wins over the path's. */
TEST(PathObject, RoundedCorners)
{
    struct Case {
        const char *moveopts;
        const char *drawopts;
        int near_corner;   /* gray just inside the lower left corner */
        int off_corner;    /* gray 6 units in along the diagonal */
    };
    const Case cases[] = {
        {"", "fill close", 0, 0},               /* sharp */
        {"", "fill close round=10", 255, 0},     /* convex arcs */
        {"", "fill close round=-10", 255, 255},  /* concave arcs */
        {"round=10", "fill close round=-10", 255, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.moveopts) + " | " + c.drawopts);
        GfxDoc g;
        g.page([&](PDF *p) {
            int h = PDF_add_path_point(p, -1, 50, 50, "move", c.moveopts);
            PDF_add_path_point(p, h, 150, 50, "line", "");
            PDF_add_path_point(p, h, 150, 100, "line", "");
            PDF_add_path_point(p, h, 50, 100, "line", "");
            PDF_draw_path(p, h, 0, 0, c.drawopts);
            /* the points as added are kept */
            EXPECT_EQ(PDF_info_path(p, h, "numpoints", ""), 4);
        });
        g.finish();
        EXPECT_TRUE(qpdf_ok(g.path));
        EXPECT_TRUE(gs_ok(g.path));
        Raster r;
        ASSERT_TRUE(r.load(g.path, g.dir.file("ppm")));
        EXPECT_EQ(r.gray(100, 125), 0);
        // The pixel's middle is the point (51.5, 51.5). A convex arc has its centre at (60, 60),
        // 12 units away and so beyond the radius 10: the pixel stays white. A concave arc is
        // centred on the corner itself, 2 units away, and cuts the pixel out as well.
        EXPECT_EQ(r.gray(51, 148), c.near_corner);
        EXPECT_EQ(r.gray(148, 101), c.near_corner);   /* upper right */
        // The point (56.5, 56.5) is 4.9 from the centre of the convex arc and so filled, but 9.2
        // from the corner, which is inside the concave arc of radius 10, and so left white.
        EXPECT_EQ(r.gray(56, 143), c.off_corner);
        const std::string s = g.streams();
        size_t arcs = 0;
        for (size_t pos = 0; (pos = s.find(" c\n", pos)) != std::string::npos; pos++)
            arcs++;
        EXPECT_EQ(arcs >= 4, c.near_corner == 255) << s;
    }
}

/* A million points are kept and drawn. */
TEST(PathObject, MillionPoints)
{
    GfxDoc g;
    g.page([](PDF *p) {
        int h = PDF_add_path_point(p, -1, 0, 0, "move", "");
        // 999999 lines and the move make a million points. x runs through 0 to 199, which gives
        // the width 199, and y goes from 0 to 199 by integer division.
        for (int i = 1; i < 1000000; i++)
            PDF_add_path_point(p, h, (i % 200), (i / 5000), "line", "");
        EXPECT_EQ(PDF_info_path(p, h, "numpoints", ""), 1000000);
        EXPECT_EQ(PDF_info_path(p, h, "width", ""), 199);
        PDF_draw_path(p, h, 0, 0, "stroke");
    });
    g.finish();
    EXPECT_GT(count(g.text, " l\n"), 900000u);
}

}  // namespace
