/* Placing images: the matrices of fit methods, positions, orientations,
 * rotation, scaling and resolution; blind fits; fit-option parsing. */
#include <gtest/gtest.h>

#include <cmath>

#include "image_testkit.h"
#include "p_fit.h"
#include "p_fitopt.h"
#include "p_image.h"
#include "pc_optparse.h"

namespace {

// Places raw images on a page with PDF_fit_image and checks what comes out. The table rows drive
// one test that reads the matrix back from the page's content stream; other tests look at the clip
// operators, at the scale a blind fit leaves in the image slot, or at the page boxes of the
// finished file. A document is filled through page() and closed with finish(), and only then is
// its stream or file read. The FitOptions tests draw nothing: they call the option helpers
// directly on a TestDoc.
struct FitCase {
    // Pixels become units at 72 per inch when a dpi is given: 300 pixels at "dpi 150" are 300 * 72
    // / 150 = 144 units.
    int w, h;                   /* image pixels */
    const char *optlist;
    // Order a b c d e f: the image's x axis, its y axis, then its origin. For 200 x 100 pixels
    // with "orientate west" the x axis points up (0 200) and the y axis left (-100 0), so the
    // origin moves from 10 to 110 to keep the lower left corner at (10, 20). "rotate 90" turns
    // about the reference point instead and leaves the origin there.
    std::array<double, 6> m;    /* matrix the image is drawn with */
};

/* images at the reference point (10, 20), one unit per pixel */
const FitCase fit_cases[] = {
    {100, 100, "", {100, 0, 0, 100, 10, 20}},
    {100, 100, "scale 2", {200, 0, 0, 200, 10, 20}},
    {100, 100, "scale {2 0.5}", {200, 0, 0, 50, 10, 20}},
    {300, 300, "dpi 150", {144, 0, 0, 144, 10, 20}},
    {100, 100, "dpi {144 72}", {50, 0, 0, 100, 10, 20}},
    {100, 100, "dpi none", {100, 0, 0, 100, 10, 20}},
    {100, 100, "boxsize {200 100} fitmethod meet", {100, 0, 0, 100, 10, 20}},
    {100, 100, "boxsize {200 100} fitmethod meet position center", {100, 0, 0, 100, 60, 20}},
    {100, 100, "boxsize {200 100} fitmethod meet position {100 0}", {100, 0, 0, 100, 110, 20}},
    {100, 100, "boxsize {200 100} fitmethod entire", {200, 0, 0, 100, 10, 20}},
    {100, 100, "boxsize {200 100} fitmethod slice", {200, 0, 0, 200, 10, 20}},
    {100, 100, "boxsize {200 100} fitmethod slice position {50 100}", {200, 0, 0, 200, 10, -80}},
    {100, 100, "boxsize {400 400} fitmethod auto", {400, 0, 0, 400, 10, 20}},
    {100, 100, "boxsize {50 50} fitmethod clip", {100, 0, 0, 100, 10, 20}},
    {100, 100, "boxsize {200 100} fitmethod nofit position center", {100, 0, 0, 100, 60, 20}},
    {100, 100, "orientate west", {0, 100, -100, 0, 110, 20}},
    {100, 100, "orientate south", {-100, 0, 0, -100, 110, 120}},
    {100, 100, "orientate east", {0, -100, 100, 0, 10, 120}},
    {200, 100, "orientate west", {0, 200, -100, 0, 110, 20}},
    {200, 100, "boxsize {100 400} fitmethod meet orientate west", {0, 200, -100, 0, 110, 20}},
    {100, 100, "rotate 90", {0, 100, -100, 0, 10, 20}},
    {100, 100, "rotate 90 boxsize {200 100} fitmethod meet position center",
     {0, 100, -100, 0, 10, 70}},
    {100, 100, "scale {-1 1}", {-100, 0, 0, 100, 110, 20}},
    {100, 100, "scale {1 -1}", {100, 0, 0, -100, 10, 120}},
    {100, 100, "scale -1", {-100, 0, 0, -100, 110, 120}},
};

class FitMatrix : public ::testing::TestWithParam<FitCase> {};

// The boxed rows follow from one factor and the space left over. "meet" takes the smaller of
// 200/100 and 100/100, so 100 units of width stay free and "center" adds half: 10 + 50 = 60.
// "slice" takes the larger, 2, so the height is 200 in a box of 100; position 100 applies to the
// difference of -100 and gives 20 - 100 = -80.
TEST_P(FitMatrix, ImageIsDrawnWithTheExpectedMatrix)
{
    const FitCase &c = GetParam();
    GfxDoc g;
    int im = load_raw(g.d.p, "/pvf/fit", c.w, c.h);
    ASSERT_GE(im, 0) << g.d.errors.last;
    g.page([&](PDF *p) { PDF_fit_image(p, im, 10, 20, c.optlist); }, 595, 842);
    g.finish();
    EXPECT_EQ(g.d.errors.count, 0) << g.d.errors.last;

    auto drawn = drawn_xobjects(drawing_stream(g));
    // Fatal on purpose, since drawn[0] is indexed below; it also shows that one fit draws the
    // image exactly once.
    ASSERT_EQ(drawn.size(), 1u) << drawing_stream(g);
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(drawn[0].m[i], c.m[i], 1e-3)
            << c.optlist << " coefficient " << i << "\n" << drawing_stream(g);
    EXPECT_TRUE(qpdf_ok(g.path));
}

INSTANTIATE_TEST_SUITE_P(Table, FitMatrix, ::testing::ValuesIn(fit_cases));

/* what a renderer makes of the placements agrees with the stream */
TEST(Fit, RendererSeesThePlacedMatrix)
{
    // Checked before anything is created, so a machine without the tool skips the test instead of
    // failing it.
    if (!have_tool("mutool"))
        GTEST_SKIP() << "mutool missing";
    GfxDoc g;
    int im = load_raw(g.d.p, "/pvf/fit", 200, 100);
    g.page([&](PDF *p) { PDF_fit_image(p, im, 10, 20, "orientate west"); }, 595, 842);
    g.finish();
    /* the trace gives device space (y down) and image space (rows down) */
    RunResult r = run("mutool trace " + g.path);
    // Derived from the matrix 0 200 -100 0 110 20 by two flips. Image rows run down, so the origin
    // is the image's top left, 110 - 100 = 10, and the second axis changes sign to 100 0. Device y
    // is 842 - y, which turns 200 into -200 and 20 into 822.
    EXPECT_NE(r.out.find("transform=\"0 -200 100 0 10 822\""), std::string::npos) << r.out;
    EXPECT_TRUE(gs_ok(g.path));
}

TEST(Fit, ClipAndSliceWriteTheBoxAsClippingPath)
{
    GfxDoc g;
    int im = load_raw(g.d.p, "/pvf/fit", 100, 100);
    g.page([&](PDF *p) {
        // The factor is 2, so the image is 200 x 200 in a box 100 high and has to be cut.
        PDF_fit_image(p, im, 10, 20, "boxsize {200 100} fitmethod slice showborder");
        PDF_fit_image(p, im, 0, 0, "fitmethod clip");
    }, 595, 842);
    g.finish();
    std::string s = drawing_stream(g);
    // The border is stroked before the same rectangle becomes the clip path. A stroke straddles
    // its path, so with the clip set first its outer half would be lost.
    EXPECT_NE(s.find("1 0 0 1 10 20 cm\n0 0 200 100 re\nS\n0 0 200 100 re\nW\nn\n"),
              std::string::npos) << s;
    // No boxsize was given to the second fit, so its clip rectangle has a side of 14400 units
    // rather than the image's 100.
    EXPECT_NE(s.find("0 0 14400 14400 re\nW\nn\n"), std::string::npos) << s;
    EXPECT_TRUE(qpdf_ok(g.path));
}

/* blind fits record the placement in the slot and write nothing */
TEST(Fit, BlindFitRecordsScaleMirroringAndBox)
{
    GfxDoc g;
    int im = load_raw(g.d.p, "/pvf/fit", 100, 100);
    g.page([&](PDF *p) {
        PDF_fit_image(p, im, 0, 0, "boxsize {200 100} fitmethod slice blind");
        // PDF_fit_image takes the handle as the caller knows it, whereas the slot is looked up
        // with the result of pdf_handle_in. The pointer is fetched once and read again after each
        // further fit, which overwrites the slot's values; no image may be loaded in between
        // without fetching it anew.
        const pdf_image *img = pdf_get_image(p, pdf_handle_in(p, im));
        EXPECT_DOUBLE_EQ(img->fitscale[0], 2);
        EXPECT_DOUBLE_EQ(img->fitscale[1], 2);
        // The recorded box is the one asked for, 200 x 100, not the extent of the scaled image,
        // which is 200 x 200.
        EXPECT_DOUBLE_EQ(img->box.urx, 200);
        EXPECT_DOUBLE_EQ(img->box.ury, 100);

        // "entire" scales each axis on its own: 200/100 = 2 and 100/100 = 1.
        PDF_fit_image(p, im, 0, 0, "boxsize {200 100} fitmethod entire blind");
        EXPECT_DOUBLE_EQ(img->fitscale[0], 2);
        EXPECT_DOUBLE_EQ(img->fitscale[1], 1);

        PDF_fit_image(p, im, 0, 0, "scale {-1 1} blind");
        EXPECT_DOUBLE_EQ(img->mirroring[0], -1);
        EXPECT_DOUBLE_EQ(img->mirroring[1], 1);
    }, 595, 842);
    g.finish();
    EXPECT_EQ(drawing_stream(g), "");
}

TEST(Fit, AdjustpageMakesThePageFitTheImage)
{
    GfxDoc g;
    int im = load_raw(g.d.p, "/pvf/fit", 100, 100);
    g.page([&](PDF *p) { PDF_fit_image(p, im, 50, 50, "adjustpage"); }, 595, 842);
    g.finish();
    // The image covers 50 to 150 in both directions, and the offset of 50 is repeated on the far
    // side: 50 + 100 + 50 = 200.
    EXPECT_EQ(pdfinfo_field(g.path, "Page size"), "200 x 200 pts");
}

/* The boxes that adjustpage clears are no boxes to the PDF/X rules: the
 * page gets its TrimBox from the new MediaBox. */
TEST(Fit, AdjustpageInPdfXGivesTheNewPageItsTrimBox)
{
    GfxDoc g("pdfx=PDF/X-4");
    // PDF/X requires document info and an output intent, so both are supplied before the page to
    // keep their absence from causing an error here.
    PDF_set_info(g.d.p, "Creator", "fit test");
    PDF_set_info(g.d.p, "Title", "adjustpage");
    ASSERT_GE(PDF_load_iccprofile(g.d.p, "/usr/share/color/icc/ghostscript/default_cmyk.icc", 0,
                                  "usage=outputintent"), 0) << g.d.errors.last;
    int im = load_raw(g.d.p, "/pvf/fit", 100, 100);
    // The trimbox given to the page reaches to 500 x 800, far outside the new MediaBox of 200 x
    // 200, so keeping it would break the PDF/X nesting of boxes. Ending the page and the document
    // are both inside the call, and 0 means that neither raised.
    ASSERT_EQ(api_raises(g.d.p, [&] {
        g.page([&](PDF *p) { PDF_fit_image(p, im, 50, 50, "adjustpage"); }, 595, 842,
               "trimbox={20 20 500 800}");
        g.finish();
    }), 0) << g.d.errors.last << PDF_get_errmsg(g.d.p);
    EXPECT_TRUE(qpdf_ok(g.path));
    EXPECT_TRUE(gs_ok(g.path));
    EXPECT_EQ(pdfinfo_field(g.path, "Page size"), "200 x 200 pts");
    EXPECT_EQ(pdfinfo_field(g.path, "TrimBox", "-box"), "0.00     0.00   200.00   200.00");
}

TEST(Fit, EmptyBoxWithFitMethodNeedsAnElementSize)
{
    GfxDoc g;
    g.page([&](PDF *p) {
        /* a template-sized slot of zero width */
        int im = load_raw(p, "/pvf/fit", 10, 10);
        pdf_get_image(p, pdf_handle_in(p, im))->width = 0;
        // With a width of 0 the "meet" factor would be 10 / 0, so the fit has to raise 1915 before
        // it gets that far.
        EXPECT_EQ(api_raises(p, [&] {
            PDF_fit_image(p, im, 0, 0, "boxsize {10 10} fitmethod meet");
        }), 1915);
        // Restores the loaded width before the page ends, so that the zero is seen by the one fit
        // only.
        pdf_get_image(p, pdf_handle_in(p, im))->width = 10;
    }, 595, 842);
}

/* "position" values: keywords, one value for both, auto in y */
TEST(FitOptions, PositionValues)
{
    // A single value usually serves both axes, as {50} gives 50 50, but its result can depend on
    // the count: {2100} alone gives 0 0, while as x of {2100 1100} it gives 100. Likewise -1000 is
    // kept in x and turns into 0 in y.
    struct {
        std::vector<double> in;
        double x, y;
    } const cases[] = {
        {{50}, 50, 50},          {{1000}, 0, 0},          {{1100}, 100, 100},
        {{2100}, 0, 0},        {{1100, 2000}, 100, 0},  {{2100, 1100}, 100, 100},
        {{25, 75}, 25, 75},      {{-1000}, -1000, 0},     {{1000, -1000}, 0, 0},
    };
    TestDoc d;
    for (const auto &c : cases) {
        // The array has two elements even for one input, because the call works in place and also
        // writes v[1]; the count tells it that the 0 was not given.
        double v[2] = {c.in[0], c.in.size() > 1 ? c.in[1] : 0};
        pdf_set_position_values(d.p, v, static_cast<int>(c.in.size()));
        EXPECT_EQ(v[0], c.x) << c.in[0];
        EXPECT_EQ(v[1], c.y) << c.in[0];
    }
}

TEST(FitOptions, DefaultsAndReading)
{
    TestDoc d;
    pdf_fit_options fit;
    // The flag selects between two sets of defaults: true starts with pdc_clip, false with
    // pdc_nofit. The same struct is initialised again for the second set.
    pdf_init_fit_options(d.p, pdc_true, &fit);
    EXPECT_EQ(fit.fitmethod, pdc_clip);
    EXPECT_EQ(fit.pcmask, fit_minfontsize | fit_mingapwidth);
    EXPECT_EQ(fit.maxlines, 2147483647);
    EXPECT_DOUBLE_EQ(fit.firstlinedist, -10000);

    pdf_init_fit_options(d.p, pdc_false, &fit);
    EXPECT_EQ(fit.fitmethod, pdc_nofit);
    EXPECT_DOUBLE_EQ(fit.shrinklimit, 0.75);
    // The initialisation is not told what kind of element is placed, so the kind is filled in
    // after it and before the options are read.
    fit.kind = fit_xobject;
    pdc_resopt *r = pdc_parse_optionlist(
        d.p->core,
        "fitmethod meet position {right top} boxsize {20 30} orientate west rotate 15 "
        "showborder blind",
        pdf_fit_xobject_options, pdc_true);
    pdf_get_fit_options(d.p, pdc_false, pdc_false, &fit, r);
    EXPECT_EQ(fit.fitmethod, pdc_meet);
    EXPECT_EQ(fit.position[0], 100);
    EXPECT_EQ(fit.position[1], 100);
    EXPECT_EQ(fit.orientate, 90);
    EXPECT_EQ(fit.rotate, 15);
    EXPECT_TRUE(fit.showborder && fit.blind);
    // Five bits for seven options: showborder and blind were given and took effect, yet they set
    // no bit in the mask.
    EXPECT_EQ(fit.mask, fit_fitmethod | fit_position | fit_boxsize | fit_orientate | fit_rotate);

    /* with cloneboxes the placement options are ignored with 1430 */
    pdf_init_fit_options(d.p, pdc_false, &fit);
    fit.kind = fit_xobject;
    // Reads the same parsed list into a fresh struct, since the first read left pdc_meet and 90 in
    // it; the defaults must now survive.
    pdf_get_fit_options(d.p, pdc_false, pdc_true, &fit, r);
    EXPECT_EQ(fit.fitmethod, pdc_nofit);
    EXPECT_EQ(fit.orientate, 0);
    // Both reads use r, so it is released only after the second.
    pdc_cleanup_optionlist(d.p->core, r);
    pdf_cleanup_fit_options(d.p, &fit);
}

}  // namespace
