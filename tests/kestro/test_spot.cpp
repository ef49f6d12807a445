/* Spot colours: colour-book lookup with the PANTONE suffix rewriting, the
 * Separation names, custom spot colours and their alternates. */
#include <gtest/gtest.h>

#include <string>
#include <cstdio>
#include <vector>

#include "color_testkit.h"
#include "doc_testkit.h"

namespace {

/* a small book of the test's own, in the row format of the built-in books */
const pdf_spotcolor_entry test_pantone_rows[] = {
    {"10 C", {255, 127, 127, 0}},
    {"100 C", {235, 119, 182, 0}},
    {"200 CVP", {51, 137, 107, 0}},
    {"300 CVP", {10, 10, 10, 0}},
    {"300 PC", {20, 20, 20, 0}},
};
// Lab rows hold bytes: L is the byte divided by 2.55, a and b are the byte minus 127. So {102,
// 127, 127} reads as L 40, a 0, b 0, and the 100 C row {235, 119, 182} as 92.157, -8, 55. The
// expected alternates below are worked out this way.
const pdf_spotcolor_entry test_goe_rows[] = {
    {"7-7-7 U", {102, 127, 127, 0}},
};
// CMYK rows hold percentages instead: 10 and 60 come out as 0.10 and 0.60. The key is the same as
// in the Lab book, so the alternate tells which of the two was used.
const pdf_spotcolor_entry test_hks_cmyk_rows[] = {
    {"1 K", {0, 10, 60, 0}},
};
const pdf_spotcolor_entry test_hks_lab_rows[] = {
    {"1 K", {204, 137, 187, 0}},
};
// The flag says whether the rows are Lab (true) or CMYK (false). The last number is the row count,
// kept by hand: change it whenever a row is added or removed.
const pdf_colorbook test_pantone = {"PANTONE", true, test_pantone_rows, 5};
const pdf_colorbook test_goe = {"PANTONE GOE", true, test_goe_rows, 1};
const pdf_colorbook test_hks_cmyk = {"HKS", false, test_hks_cmyk_rows, 1};
const pdf_colorbook test_hks_lab = {"HKS", true, test_hks_lab_rows, 1};

/* a document whose object looks spot colours up in the test books */
struct SpotDoc : ColorDoc {
    explicit SpotDoc(const char *optlist = "") : ColorDoc(optlist)
    {
        // The base constructor has to run first, since it supplies p. The order is HKS in CMYK,
        // HKS in Lab, PANTONE, GOE; all four share one type, so the compiler would not notice a
        // swap.
        pdf_set_colorbooks(p, &test_hks_cmyk, &test_hks_lab, &test_pantone, &test_goe);
    }
};

class Spot : public ::testing::Test {
protected:

    // Returns the error number, or 0 on success. The handle is assigned only after the call
    // returns, so after a raised error it keeps its earlier value; callers start it at -1.
    static int make(ColorDoc &d, const char *name, int *handle)
    {
        return raised(d.p, [&] { *handle = pdf__makespotcolor(d.p, name, 0); });
    }
};

}  // namespace

TEST_F(Spot, PantoneSuffixCandidates)
{
    struct Case {
        const char *key;
        std::vector<std::string> candidates;
    };
    // Order matters, because the lookup tries the candidates from the front: the rewritten form
    // comes first, the name as given last. CV, CVC and CVV become C, CVU becomes U and CVP becomes
    // PC. A key without an old suffix yields just itself, and a bare "CV" is rewritten too.
    const Case cases[] = {
        {"100 CV", {"100 C", "100 CV"}},
        {"200 CVP", {"200 PC", "200 CVP"}},
        {"1 CVC", {"1 C", "1 CVC"}},
        {"Yellow CVU", {"Yellow U", "Yellow CVU"}},
        {"3 CVV", {"3 C", "3 CVV"}},
        {"100 C", {"100 C"}},
        {"CV", {"C", "CV"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pdf_pantone_candidates(c.key), c.candidates) << c.key;
}

TEST_F(Spot, BookColoursAndTheirNames)
{
    struct Case {
        const char *name;
        bool preserve;
        const char *sepname;
        int alt_type;
        double alt[4];
    };
    // Lookup and naming are separate: with preserve set, 100 CV still gets the colour of row 100 C
    // but keeps its own name. Runs of blanks shrink to one before the name is looked up and
    // stored.
    const Case cases[] = {
        {"PANTONE 100 C", false, "PANTONE 100 C", Lab, {92.156862745, -8, 55, 0}},
        {"PANTONE 100 CV", false, "PANTONE 100 C", Lab, {92.156862745, -8, 55, 0}},
        {"PANTONE 100 CV", true, "PANTONE 100 CV", Lab, {92.156862745, -8, 55, 0}},
        {"PANTONE   100    C", false, "PANTONE 100 C", Lab, {92.156862745, -8, 55, 0}},
        /* looked up as 200 PC first, found as 200 CVP; named with PC */
        {"PANTONE 200 CVP", false, "PANTONE 200 PC", Lab, {20, 10, -20, 0}},
        /* both forms in the book: the rewritten one wins */
        {"PANTONE 300 CVP", false, "PANTONE 300 PC", Lab, {20 / 2.55, -107, -107, 0}},
        /* second chance in the GOE book */
        {"PANTONE 7-7-7 U", false, "PANTONE 7-7-7 U", Lab, {40, 0, 0, 0}},
        {"HKS 1 K", false, "HKS 1 K", Lab, {80, 10, 60, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh document for each case, so that neither the preserve flag nor a Separation
        // already defined under the same name carries over into the next one.
        SpotDoc d;
        d.p->colors->preserveoldpantonenames = c.preserve;
        int h = -1;
        ASSERT_EQ(make(d, c.name, &h), 0) << errmsg(d.p);
        const pdf_colorspace *cs = pdf_get_colorspace(d.p, h);
        ASSERT_NE(cs, nullptr);
        EXPECT_EQ(cs->type, Separation);
        EXPECT_EQ(cs->name, c.sepname);
        // For a book colour the alternate is itself a handle to a colour space, so it takes a
        // second lookup to see its type.
        const pdf_colorspace *alt = pdf_get_colorspace(d.p, cs->alternate.cs);
        ASSERT_NE(alt, nullptr);
        EXPECT_EQ(alt->type, c.alt_type);
        // Lab has three components; the fourth entry of the table is padding. The tolerance covers
        // the rounded literal for 235 / 2.55.
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(cs->alternate.val[i], c.alt[i], 1e-6) << i;
    }
}

TEST_F(Spot, HksUnderPdfx1aTakesTheCmykBook)
{
    SpotDoc d("pdfx=PDF/X-1a:2003");
    ASSERT_EQ(d.begin_rc, 0) << errmsg(d.p);
    int h = -1;
    ASSERT_EQ(make(d, "HKS 1 K", &h), 0) << errmsg(d.p);
    const pdf_colorspace *cs = pdf_get_colorspace(d.p, h);
    // PDF/X-1a gets the CMYK row {0, 10, 60, 0}, where the same name gave Lab 80, 10, 60 in the
    // test above.
    EXPECT_EQ(cs->alternate.cs, DeviceCMYK);
    EXPECT_DOUBLE_EQ(cs->alternate.val[1], 0.10);
    EXPECT_DOUBLE_EQ(cs->alternate.val[2], 0.60);
    // Here the PANTONE books are Lab only, and the name is refused outright instead of falling
    // back to a custom colour.
    EXPECT_EQ(make(d, "PANTONE 100 C", &h), 2798);
    EXPECT_EQ(errmsg(d.p), "PANTONE(R) spot colors not supported for PDF/X-1a");
}

TEST_F(Spot, BookColourUnderPdfx3NeedsAnIccOutputIntent)
{
    SpotDoc d("pdfx=PDF/X-3:2003");
    ASSERT_EQ(d.begin_rc, 0) << errmsg(d.p);
    int h = -1;
    // No output intent has been loaded at this point, so the Lab alternate from the book is
    // refused.
    EXPECT_EQ(make(d, "PANTONE 100 C", &h), 2714);
}

TEST_F(Spot, CustomSpotColours)
{
    SpotDoc d;
    ASSERT_EQ(d.begin_page(), 0);
    // A custom spot colour takes the current fill colour as its alternate, so the fill has to be
    // set before make is called.
    ASSERT_EQ(d.setcolor("fill", "rgb", 0.1, 0.2, 0.3), 0);
    int a = -1, b = -1, lower = -1, missing = -1;
    ASSERT_EQ(make(d, "Brand Blue", &a), 0);
    ASSERT_EQ(make(d, "Brand Blue", &b), 0);
    // Defining the same name again under an unchanged fill colour gives back the first handle, not
    // a second colour space.
    EXPECT_EQ(a, b);
    const pdf_colorspace *cs = pdf_get_colorspace(d.p, a);
    EXPECT_EQ(cs->alternate.cs, DeviceRGB);
    EXPECT_DOUBLE_EQ(cs->alternate.val[2], 0.3);

    /* lower-case pantone is no book prefix */
    ASSERT_EQ(make(d, "pantone 100 C", &lower), 0);
    EXPECT_EQ(pdf_get_colorspace(d.p, lower)->name, "pantone 100 C");
    EXPECT_EQ(pdf_get_colorspace(d.p, lower)->alternate.cs, DeviceRGB);

    /* not in the book: a custom colour under the name as given */
    int r = 0;
    // The check reports a name missing from the books by returning -1 and raises nothing. r starts
    // at 0, so the -1 can only come from the call.
    ASSERT_EQ(raised(d.p, [&] { r = pdf_check_spotcolor(d.p, "PANTONE 999 C"); }), 0);
    EXPECT_EQ(r, -1);
    ASSERT_EQ(make(d, "PANTONE 999 C", &missing), 0);
    EXPECT_EQ(pdf_get_colorspace(d.p, missing)->name, "PANTONE 999 C");

    /* white fill: the warning does not stop the definition */
    ASSERT_EQ(d.setcolor("fill", "gray", 1), 0);
    int white = -1;
    ASSERT_EQ(make(d, "Paper", &white), 0);
    EXPECT_GE(white, 0);
    ASSERT_EQ(d.end_page(), 0);
}

TEST_F(Spot, SpecialNamesAndRefusals)
{
    SpotDoc d;
    // The fill is RGB on purpose: None must still get DeviceGray 0 below, which shows that its
    // alternate does not come from the fill colour.
    ASSERT_EQ(d.setcolor("fill", "rgb", 0.5, 0.5, 0.5), 0);
    int none = -1, all = -1, h = -1;
    ASSERT_EQ(make(d, "None", &none), 0);
    ASSERT_EQ(make(d, "all", &all), 0);
    EXPECT_EQ(pdf_get_colorspace(d.p, none)->alternate.cs, DeviceGray);
    EXPECT_EQ(pdf_get_colorspace(d.p, none)->alternate.val[0], 0);
    EXPECT_EQ(pdf_get_colorspace(d.p, all)->name, "all");

    EXPECT_EQ(make(d, "", &h), 1100);
    EXPECT_EQ(make(d, "   ", &h), 1100);
    // The last argument is a length; the other calls pass 0 for a null-terminated name.
    EXPECT_EQ(raised(d.p, [&] { pdf__makespotcolor(d.p, "X", 4); }), 2308);

    // A Separation cannot serve as the alternate of another spot colour, here a full tint of None.
    pdf_color sep{none, {1, 0, 0, 0}};
    EXPECT_EQ(raised(d.p, [&] { pdf_create_spotcolor_internal(d.p, "Nested", &sep); }), 2300);
}

TEST_F(Spot, LookupCanBeSwitchedOff)
{
    SpotDoc d;
    // With the lookup off, a PANTONE name is an ordinary custom name: the suffix is not rewritten,
    // and the alternate is the fill colour, still the initial gray because this test sets none.
    d.p->colors->spotcolorlookup = pdc_false;
    int h = -1;
    ASSERT_EQ(make(d, "PANTONE 100 CV", &h), 0);
    const pdf_colorspace *cs = pdf_get_colorspace(d.p, h);
    EXPECT_EQ(cs->name, "PANTONE 100 CV");
    EXPECT_EQ(cs->alternate.cs, DeviceGray);
}

TEST(SpotBooks, BuiltInBooksAreSortedAndKeepTheTellingRows)
{
    // A plain ColorDoc, not a SpotDoc, so the built-in books stay in place.
    ColorDoc d;
    int h = -1;
    ASSERT_EQ(raised(d.p, [&] { h = pdf__makespotcolor(d.p, "PANTONE 100 C", 0); }), 0);
    const pdf_colorspace *cs = pdf_get_colorspace(d.p, h);
    EXPECT_NEAR(cs->alternate.val[0], 92.16, 0.01);
    EXPECT_DOUBLE_EQ(cs->alternate.val[1], -8);
    EXPECT_DOUBLE_EQ(cs->alternate.val[2], 55);
}

TEST(SpotPlates, OnePlatePerSpotColourNamedAsDefined)
{
    if (run("gs --version").status != 0)
        GTEST_SKIP() << "no Ghostscript";
    TempDir dir;
    ColorDoc d;
    ASSERT_EQ(d.begin_page(60, 20), 0);
    int a = -1, b = -1;
    // This fill becomes the alternate of Brand Orange; the PANTONE colour takes its own from the
    // built-in book.
    ASSERT_EQ(d.setcolor("fill", "cmyk", 0, 0.6, 1, 0), 0);
    ASSERT_EQ(raised(d.p, [&] { a = pdf__makespotcolor(d.p, "Brand Orange", 0); }), 0);
    ASSERT_EQ(raised(d.p, [&] { b = pdf__makespotcolor(d.p, "PANTONE 100 CV", 0); }), 0);
    // Each spot colour paints one half of the page, at full and at half tint, so that both are
    // really used.
    ASSERT_EQ(d.setcolor("fill", "spot", a, 1), 0);
    d.content("0 0 30 20 re f\n");
    ASSERT_EQ(d.setcolor("fill", "spot", b, 0.5), 0);
    d.content("30 0 30 20 re f\n");
    ASSERT_EQ(d.end_page(), 0);
    std::string pdf = d.finish();
    std::string path = dir.file("spots.pdf");
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(pdf.data(), 1, pdf.size(), f);
    std::fclose(f);
    EXPECT_TRUE(qpdf_ok(path));
    // The tiffsep device writes a composite out.tif and one more file per plate, with the plate's
    // name in parentheses.
    ASSERT_TRUE(gs_ok(path, "-r36 -sDEVICE=tiffsep -sOutputFile='" + dir.file("out.tif") + "'"));
    RunResult r = run("ls '" + dir.path + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("out(Brand Orange).tif"), std::string::npos) << r.output;
    /* the book colour is named with its rewritten suffix */
    EXPECT_NE(r.output.find("out(PANTONE 100 C).tif"), std::string::npos) << r.output;
    // Searching for ").tif" leaves out the composite, whose name has no parenthesis: 4 process
    // plates + 2 spots = 6.
    EXPECT_EQ(count_of(r.output, ").tif"), 6) << r.output;   /* CMYK plates and two spots */
}

/* Under PDF/A a spot colour's alternate stands for the colour wherever the
 * Separation is used, where no page's default colour space reaches: it
 * suits the output intent by itself.  An RGB alternate under a CMYK
 * intent is refused even on a page with a DefaultRGB (which lets the RGB
 * colour itself be set); what is written passes Preflight. */
TEST(SpotPdfa, TheAlternateSuitsTheOutputIntent)
{
    if (!have_tool("java"))
        GTEST_SKIP() << "java missing";
    struct Case {
        const char *intent;
        const char *base;     /* the colour the spot colour is made from */
        int errnum;
    };
    // An errnum of 0 means the colour must be accepted. The page has a DefaultRGB in all three
    // cases, so the outcome depends only on the alternate and the intent.
    const Case cases[] = {
        {"/usr/share/color/icc/ghostscript/default_cmyk.icc", "rgb", 3324},
        {"/usr/share/color/icc/ghostscript/default_cmyk.icc", "cmyk", 0},
        {"sRGB", "rgb", 0},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.intent) + ", " + c.base);
        const std::string path = dir.file("spot.pdf");
        TestDoc d;
        ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "pdfa=PDF/A-1b:2005"), 1);
        ASSERT_GE(PDF_load_iccprofile(d.p, c.intent, 0, "usage=outputintent"), 0) << d.errors.last;
        // The output intent's handle is not reused: the profile for the page's DefaultRGB is
        // loaded separately, with its own usage.
        const int srgb = PDF_load_iccprofile(d.p, "sRGB", 0, "usage=iccbased");
        ASSERT_GE(srgb, 0);
        const std::string page = "defaultrgb=" + std::to_string(srgb);
        PDF_begin_page_ext(d.p, 200, 200, page.c_str());
        if (std::strcmp(c.base, "rgb") == 0)
            PDF_setcolor(d.p, "fill", "rgb", 0.9, 0.1, 0.2, 0);
        else
            PDF_setcolor(d.p, "fill", "cmyk", 0.1, 0.9, 0.2, 0);
        int spot = -1;
        // The alternate is the fill colour just set, so this is the call that must raise, not
        // PDF_setcolor before it.
        const int err = api_raises(d.p, [&] { spot = PDF_makespotcolor(d.p, "Brand Red", 0); });
        EXPECT_EQ(err, c.errnum) << PDF_get_errmsg(d.p);
        // After an exception the PDF object can no longer be used for output, so the refused case
        // ends here and leaves its file unfinished.
        if (err != 0)
            continue;
        PDF_setcolor(d.p, "fill", "spot", spot, 0.7, 0, 0);
        PDF_rect(d.p, 20, 20, 100, 100);
        PDF_fill(d.p);
        PDF_end_page_ext(d.p, "");
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        EXPECT_TRUE(qpdf_ok(path));
        EXPECT_TRUE(preflight_ok(path));
    }
}
