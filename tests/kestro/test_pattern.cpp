/* Tiling patterns, axial and radial shadings and shading patterns: the
 * objects written, their resources, the errors, and what two renderers
 * make of them. */
#include "gfx_testkit.h"

namespace {

/* Renders g's file through pdftoppm and Ghostscript; check runs on both. */
void on_both_renderers(const GfxDoc &g, const std::function<void(const Raster &)> &check)
{
    // The two renderings go to different files, ppm and gs. A failed ASSERT ends this helper and
    // not the test that called it, and check does not run on a raster that was not loaded.
    Raster a, b;
    ASSERT_TRUE(a.load(g.path, g.dir.file("ppm")));
    ASSERT_TRUE(b.load_gs(g.path, g.dir.file("gs")));
    SCOPED_TRACE("pdftoppm");
    check(a);
    SCOPED_TRACE("ghostscript");
    check(b);
}

void checked(const GfxDoc &g)
{
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
}

// The shading starts in the current fill colour, red, and ends in the colour given in its
// arguments, blue. Along x from 0 to 200 the middle is half of both, about 128, with 20 either way
// left to the renderers.
TEST(Shading, AxialRunsFromStartToEndColour)
{
    GfxDoc g;
    g.page([](PDF *p) {
        PDF_setcolor(p, "fill", "rgb", 1, 0, 0, 0);
        int sh = PDF_shading(p, "axial", 0, 0, 200, 0, 0, 0, 1, 0, "");
        ASSERT_EQ(sh, 0);
        PDF_shfill(p, sh);
    });
    g.finish();
    EXPECT_NE(g.text.find("/ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 200 0]"),
              std::string::npos);
    EXPECT_NE(g.text.find("/Shading<</Sh0 "), std::string::npos);
    EXPECT_NE(g.streams().find("/Sh0 sh"), std::string::npos);
    checked(g);
    on_both_renderers(g, [](const Raster &r) {
        const unsigned char *left = r.px(5, 100), *mid = r.px(100, 100), *right = r.px(195, 100);
        EXPECT_GT(left[0], 230);
        EXPECT_LT(left[2], 25);
        EXPECT_LT(right[0], 25);
        EXPECT_GT(right[2], 230);
        EXPECT_NEAR(mid[0], 128, 20);
        EXPECT_NEAR(mid[2], 128, 20);
    });
}

TEST(Shading, RadialGrowsFromCentre)
{
    GfxDoc g;
    g.page([](PDF *p) {
        PDF_setcolor(p, "fill", "gray", 1, 0, 0, 0);
        // White at the centre runs to black at radius 100, so (150, 100) is halfway and near 128.
        // The page corner is about 138 units out, beyond the end circle, and is black because
        // extend1 is set.
        int sh = PDF_shading(p, "radial", 100, 100, 100, 100, 0, 0, 0, 0,
                             "r0 0 r1 100 extend1");
        PDF_shfill(p, sh);
    });
    g.finish();
    EXPECT_NE(g.text.find("/Coords[100 100 0 100 100 100]/Extend[false true]"),
              std::string::npos);
    checked(g);
    on_both_renderers(g, [](const Raster &r) {
        EXPECT_GT(r.gray(100, 100), 240);
        EXPECT_NEAR(r.gray(150, 100), 128, 20);
        EXPECT_LT(r.gray(2, 2), 15);       /* beyond the end circle, extended */
    });
}

TEST(Shading, ShadingPatternFillsAPath)
{
    GfxDoc g;
    g.page([](PDF *p) {
        PDF_setcolor(p, "fill", "rgb", 0, 1, 0, 0);
        int sh = PDF_shading(p, "axial", 0, 0, 0, 200, 0, 0, 1, 0, "");
        int pat = PDF_shading_pattern(p, sh, "");
        // The shading is wrapped as a pattern and chosen as the fill colour, so the rectangle
        // limits where it shows and x 20 stays white. The green set earlier has already gone into
        // the shading as its start colour.
        PDF_setcolor(p, "fill", "pattern", pat, 0, 0, 0);
        PDF_rect(p, 50, 0, 100, 200);
        PDF_fill(p);
    });
    g.finish();
    EXPECT_NE(g.text.find("/PatternType 2/Shading "), std::string::npos);
    EXPECT_NE(g.text.find("/Pattern<</P0 "), std::string::npos);
    checked(g);
    on_both_renderers(g, [](const Raster &r) {
        EXPECT_GT(r.gray(20, 100), 250);            /* outside the path */
        EXPECT_GT(r.px(100, 195)[1], 230);          /* bottom: green */
        EXPECT_GT(r.px(100, 5)[2], 230);            /* top: blue */
    });
}

TEST(Shading, Errors)
{
    struct Case {
        const char *name;
        const char *type;
        const char *optlist;
        int err;
    };
    const Case cases[] = {
        {"radial without r1", "radial", "r0 0", 1428},
        {"radial without options", "radial", "", 1428},
        {"unknown type", "conic", "", 1110},
        {"exponent 0", "axial", "N 0", 1112},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GfxDoc g;
        int err = api_raises(g.d.p, [&] {
            PDF_shading(g.d.p, c.type, 0, 0, 10, 0, 1, 0, 0, 0, c.optlist);
        });
        // The number 1112 works as a marker here: for that case a nonzero error is enough, while
        // the other numbers must match exactly.
        if (c.err == 1112)
            EXPECT_NE(err, 0);
        else
            EXPECT_EQ(err, c.err);
    }
}

TEST(Shading, AxialIgnoresRadius)
{
    GfxDoc g;
    EXPECT_EQ(PDF_shading(g.d.p, "axial", 0, 0, 10, 0, 1, 0, 0, 0, "r0 5 r1 7"), 0);
    EXPECT_EQ(g.d.errors.count, 0) << g.d.errors.last;
    // Handle 0 is the shading created above, outside a page. The four coordinates found in the
    // file show that the radii were left out.
    g.page([](PDF *p) { PDF_shfill(p, 0); });
    g.finish();
    EXPECT_NE(g.text.find("/Coords[0 0 10 0]"), std::string::npos);
}

TEST(Shading, RefusedInPdf13)
{
    GfxDoc g("compatibility=1.3");
    int err = api_raises(g.d.p, [&] {
        PDF_shading(g.d.p, "axial", 0, 0, 10, 0, 1, 0, 0, 0, "");
    });
    EXPECT_EQ(err, 2212);
}

/* Degenerate geometry is written as asked and read without complaint. */
TEST(Shading, DegenerateGeometryIsSound)
{
    GfxDoc g;
    g.page([](PDF *p) {
        // The axis starts and ends at one point, and the radial shading has radius 0 at both ends.
        // No pixel is judged, just the written objects and the verdicts of the two checkers.
        PDF_shfill(p, PDF_shading(p, "axial", 50, 50, 50, 50, 1, 0, 0, 0, ""));
        PDF_shfill(p, PDF_shading(p, "radial", 50, 50, 50, 50, 1, 0, 0, 0, "r0 0 r1 0"));
    });
    g.finish();
    EXPECT_NE(g.text.find("/Shading<</Sh0 "), std::string::npos);
    EXPECT_NE(g.text.find("/Sh1 "), std::string::npos);
    checked(g);
}

TEST(Pattern, ColouredTilesRepeat)
{
    GfxDoc g;
    // The pattern is begun outside a page, with size 20 x 20 and steps of 20, so the tiles touch.
    // Paint type 1 means that the pattern sets its own colour between begin and end.
    int pat = PDF_begin_pattern(g.d.p, 20, 20, 20, 20, 1);
    ASSERT_EQ(pat, 0) << g.d.errors.last;
    PDF_setcolor(g.d.p, "fill", "rgb", 1, 0, 0, 0);
    PDF_rect(g.d.p, 0, 0, 10, 10);
    PDF_fill(g.d.p);
    PDF_end_pattern(g.d.p);
    g.page([&](PDF *p) {
        PDF_setcolor(p, "fill", "pattern", pat, 0, 0, 0);
        PDF_rect(p, 0, 0, 200, 200);
        PDF_fill(p);
    });
    g.finish();
    EXPECT_NE(g.text.find("/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 20 20]"
                          "/XStep 20/YStep 20/Resources "),
              std::string::npos);
    checked(g);
    on_both_renderers(g, [](const Raster &r) {
        /* bottom-left 10x10 of each 20x20 tile is red (rows count from the top) */
        for (int tile = 0; tile < 3; tile++) {
            // For tile 1 the pixel is (25, 175), which is height 25 on the page and inside the red
            // square from 20 to 30. Ten pixels further right lies the unpainted part of the tile.
            const int x = 5 + 20 * tile, y = 195 - 20 * tile;
            EXPECT_GT(r.px(x, y)[0], 230);
            EXPECT_LT(r.px(x, y)[1], 25);
            EXPECT_GT(r.gray(x + 10, y), 250);
        }
    });
}

TEST(Pattern, UncolouredTakesColourThroughBaseSpace)
{
    GfxDoc g;
    int pat = PDF_begin_pattern(g.d.p, 20, 20, 20, 20, 2);
    PDF_rect(g.d.p, 0, 0, 10, 10);
    PDF_fill(g.d.p);
    PDF_end_pattern(g.d.p);
    g.page([&](PDF *p) {
        // The order matters: a pattern of paint type 2 has no colour of its own and takes the fill
        // colour that is current when it is selected. Blue must be set first, and its space
        // becomes the base of the Pattern space.
        PDF_setcolor(p, "fill", "rgb", 0, 0, 1, 0);
        PDF_setcolor(p, "fill", "pattern", pat, 0, 0, 0);
        PDF_rect(p, 0, 0, 200, 200);
        PDF_fill(p);
    });
    g.finish();
    EXPECT_NE(g.text.find("/PaintType 2"), std::string::npos);
    EXPECT_NE(g.text.find("[/Pattern/DeviceRGB]"), std::string::npos);
    checked(g);
    on_both_renderers(g, [](const Raster &r) {
        EXPECT_LT(r.px(5, 195)[0], 25);
        EXPECT_GT(r.px(5, 195)[2], 230);
        EXPECT_GT(r.gray(15, 195), 250);
    });
}

TEST(Pattern, Errors)
{
    struct Case {
        const char *name;
        double w, h, xs, ys;
        int painttype;
        int err;
    };
    // An err of -1 means that any error number will do; a positive one must match. Three rows set
    // one of width, height and x step to 0 and keep the rest valid.
    const Case cases[] = {
        {"paint type 3", 10, 10, 10, 10, 3, 1106},
        {"width 0", 0, 10, 10, 10, 1, -1},
        {"height 0", 10, 0, 10, 10, 1, -1},
        {"xstep 0", 10, 10, 0, 10, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GfxDoc g;
        int err = api_raises(g.d.p, [&] {
            PDF_begin_pattern(g.d.p, c.w, c.h, c.xs, c.ys, c.painttype);
        });
        if (c.err > 0)
            EXPECT_EQ(err, c.err);
        else
            EXPECT_NE(err, 0);
    }
}

/* A pattern begun on a page suspends it; the page goes on afterwards and
 * keeps the resources it used before. */
TEST(Pattern, DefinedOnAPage)
{
    GfxDoc g;
    g.page([](PDF *p) {
        int sh = PDF_shading(p, "axial", 0, 0, 200, 0, 0, 0, 0, 0, "");
        PDF_shfill(p, sh);
        // The shading is used before the pattern begins and the pattern after it ends. Both must
        // be in the written resources, so ending the pattern may not drop what the page had
        // gathered.
        int pat = PDF_begin_pattern(p, 10, 10, 10, 10, 1);
        PDF_rect(p, 0, 0, 5, 5);
        PDF_fill(p);
        PDF_end_pattern(p);
        PDF_setcolor(p, "fill", "pattern", pat, 0, 0, 0);
        PDF_rect(p, 0, 0, 50, 50);
        PDF_fill(p);
    });
    g.finish();
    EXPECT_NE(g.text.find("/Pattern<</P0 "), std::string::npos);
    EXPECT_NE(g.text.find("/Shading<</Sh0 "), std::string::npos);
    checked(g);
}

}  // namespace
