/* Colour setting: operators written for each colour space, suppression of
 * repeated colours, named and hexadecimal colours, value checks, the colour
 * spaces written into the file, and one rendered page. */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "color_testkit.h"
#include "doc_testkit.h"
#include "gfx_testkit.h"

// Sets colours on pages of small documents, finishes each document and looks for the expected
// operators and colour space objects in the resulting PDF text. The usual path is a ColorDoc:
// begin_page opens the scope in which setcolor is accepted, setcolor hands back an error number
// with 0 for success, and end_page must come before finish returns the text. Direct calls to the
// library go through raised() or api_raises(), which give the error number of the call in the same
// way. The expectations lean on state kept by the document, namely the colour last set at the
// current save level and the numbered table of colour spaces, so the order of calls within a test
// matters.
TEST(ColorSet, OperatorsPerColourSpace)
{
    // All four components are passed for every colour space; those that a space or a named colour
    // does not need are 0.
    struct Case {
        const char *fstype;
        const char *cs;
        double c[4];
        const char *expected;
    };
    // Hexadecimal and named colours come out as RGB with three decimals: 0x80 is 128/255, printed
    // as 0.502. "gray" with a first component of -1 is expected as the RGB colour of that name,
    // not as a gray level, while -0.1 is an error in ErrorsAndValueLimits. /C3 holds because Lab
    // is the first space added to a fresh document here.
    const Case cases[] = {
        {"fill", "gray", {0.5, 0, 0, 0}, "0.5 g\n"},
        {"stroke", "gray", {0.25, 0, 0, 0}, "0.25 G\n"},
        {"fill", "rgb", {1, 0, 0.5, 0}, "1 0 0.5 rg\n"},
        {"stroke", "RGB", {0, 1, 0, 0}, "0 1 0 RG\n"},
        {"fill", "cmyk", {0, 1, 0, 0.2}, "0 1 0 0.2 k\n"},
        {"Stroke", "cmyk", {1, 0, 0, 0}, "1 0 0 0 K\n"},
        {"fill", "#FF8000", {0, 0, 0, 0}, "1 0.502 0 rg\n"},
        {"fill", "Red", {0, 0, 0, 0}, "1 0 0 rg\n"},
        {"fill", "navy", {0, 0, 0, 0}, "0 0 0.502 rg\n"},
        {"fill", "gray", {-1, 0, 0, 0}, "0.502 0.502 0.502 rg\n"},
        {"fill", "lab", {50, 10, -20, 0}, "/C3 cs 50 10 -20 scn\n"},
        {"stroke", "lab", {50, 10, -20, 0}, "/C3 CS 50 10 -20 SCN\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fstype) + " " + c.cs);
        // A fresh document for each case keeps a colour set by one case from suppressing the
        // operator of another, and keeps the Lab space at number 3.
        ColorDoc d;
        ASSERT_EQ(d.begin_rc, 0);
        ASSERT_EQ(d.begin_page(), 0);
        ASSERT_EQ(d.setcolor(c.fstype, c.cs, c.c[0], c.c[1], c.c[2], c.c[3]), 0)
            << errmsg(d.p);
        ASSERT_EQ(d.end_page(), 0);
        std::string pdf = d.finish();
        EXPECT_NE(pdf.find(c.expected), std::string::npos) << pdf;
    }
}

// Repetition is judged by counting operators in the finished text, so each call that should be
// silent is followed by a count that one extra operator would change.
TEST(ColorSet, SameColourTwiceIsWrittenOnce)
{
    ColorDoc d;
    ASSERT_EQ(d.begin_page(), 0);
    EXPECT_EQ(d.setcolor("fill", "rgb", 0.2, 0.4, 0.6), 0);
    EXPECT_EQ(d.setcolor("fill", "rgb", 0.2, 0.4, 0.6), 0);
    EXPECT_EQ(d.setcolor("fill", "#336699"), 0);        /* a different value */
    EXPECT_EQ(d.setcolor("fill", "#336699"), 0);
    /* the initial black is not written again */
    EXPECT_EQ(d.setcolor("stroke", "gray", 0), 0);
    /* fillstroke: stroke before fill, each once */
    EXPECT_EQ(d.setcolor("fillstroke", "gray", 0.3), 0);
    // "both" means the same as "fillstroke", so after the previous call neither the stroke nor the
    // fill operator is due again.
    EXPECT_EQ(d.setcolor("both", "gray", 0.3), 0);
    EXPECT_EQ(d.setcolor("fill", "lab", 20, 1, 2), 0);
    EXPECT_EQ(d.setcolor("fill", "lab", 20, 1, 2), 0);
    ASSERT_EQ(d.end_page(), 0);
    std::string pdf = d.finish();
    // This count covers four fill calls: 0x33, 0x66 and 0x99 divided by 255 are 0.2, 0.4 and 0.6,
    // so the hexadecimal form prints the same numbers and must not add a second operator.
    EXPECT_EQ(count_of(pdf, "0.2 0.4 0.6 rg"), 1);
    EXPECT_EQ(count_of(pdf, "0.2 0.4 0.6 rg\n0.2 0.4 0.6 rg"), 0);
    EXPECT_EQ(count_of(pdf, "0 G\n"), 0);
    // The two operators are matched as one string, which fixes their order as well as their
    // number. The next count, of any gray fill at all, shows that "both" added nothing.
    EXPECT_EQ(count_of(pdf, "0.3 G\n0.3 g\n"), 1);
    EXPECT_EQ(count_of(pdf, " g\n"), 1);
    EXPECT_EQ(count_of(pdf, "/C3 cs 20 1 2 scn"), 1);
}

TEST(ColorSet, ErrorsAndValueLimits)
{
    // For "spot", c1 carries the handle and c2 the tint; for the other spaces they are the first
    // two components. An err of 0 means that the call must succeed.
    struct Case {
        const char *fstype;
        const char *cs;
        double c1, c2;
        int err;
    };
    ColorDoc d;
    ASSERT_EQ(d.begin_page(), 0);
    int spot = -1;
    // The spot colour has to exist before the table is built, since its handle is copied into c1
    // of the spot cases.
    ASSERT_EQ(raised(d.p, [&] { spot = pdf__makespotcolor(d.p, "Brand Orange", 0); }), 0);
    // The upper limit has a small tolerance: 1.000015 passes and 1.00002 is refused, for a gray
    // level as for a spot tint. Too large gives 1109 and too small 1107. The first Lab component
    // is limited near 100 instead of 1, and handle 77 was never handed out, hence 1118.
    const Case cases[] = {
        {"", "gray", 0, 0, 1100},
        {"fill", "", 0, 0, 1100},
        {"inside", "gray", 0, 0, 1110},
        {"fill", "nosuchcolour", 0, 0, 1110},
        {"fill", "#12345G", 0, 0, 1110},
        {"fill", "gray", 1.000015, 0, 0},
        {"fill", "gray", 1.00002, 0, 1109},
        {"fill", "gray", -0.1, 0, 1107},
        {"fill", "lab", 100.5, 0, 1109},
        {"fill", "spot", static_cast<double>(spot), 1.000015, 0},
        {"fill", "spot", static_cast<double>(spot), 1.00002, 1109},
        {"fill", "spot", 77, 0.5, 1118},
        {"fill", "spotname", 0, 0, 1110},
        {"fill", "iccbasedrgb", 0, 0, 2324},
    };
    // The cases share one page, so a refused call must also leave the document fit for the next
    // one.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fstype) + "/" + c.cs + "/" + std::to_string(c.c1));
        EXPECT_EQ(d.setcolor(c.fstype, c.cs, c.c1, c.c2), c.err) << errmsg(d.p);
    }
    EXPECT_EQ(d.setcolor("fill", "iccbasedgray"), 2324);
    EXPECT_EQ(errmsg(d.p), "No ICCBasedGray color space set");
}

TEST(ColorSet, ColourSpacesAreSharedAndWritten)
{
    ColorDoc d;
    ASSERT_EQ(d.begin_page(), 0);
    int a = -1, b = -1, c = -1, again = -1;
    // The order inside this block decides the result, because a new spot colour takes the current
    // fill colour as its alternate: Corporate is made under Lab and Warm Red under CMYK 0 0.5 1 0.
    ASSERT_EQ(raised(d.p, [&] {
        pdf__setcolor(d.p, "fill", "lab", 50, 0, 0, 0);
        pdf__setcolor(d.p, "fill", "lab", 60, 0, 0, 0);
        a = pdf__makespotcolor(d.p, "Corporate", 0);
        b = pdf__makespotcolor(d.p, "corporate", 0);
        again = pdf__makespotcolor(d.p, "Corporate", 0);
        pdf__setcolor(d.p, "fill", "cmyk", 0, 0.5, 1, 0);
        c = pdf__makespotcolor(d.p, "Warm Red", 0);
        pdf__setcolor(d.p, "fill", "spot", c, 0.5, 0, 0);
    }), 0) << errmsg(d.p);
    // Spot names are compared with their case, so "corporate" is a second colour, while the exact
    // repeat returns the first handle.
    EXPECT_NE(a, b);
    EXPECT_EQ(a, again);
    // Two different Lab colours were set; they must share one entry in the table, since the
    // components belong to the operator and not to the space.
    int labs = 0;
    for (int i = 0; i < pdf_colorspace_count(d.p); i++)
        if (pdf_get_colorspace(d.p, i)->type == Lab)
            labs++;
    EXPECT_EQ(labs, 1);
    // Slot 3 is the Lab space, the same number that appears in its resource name /C3. Its object
    // number is needed below to recognise the reference from Corporate.
    long lab_id = static_cast<long>(pdf_get_cs_id(d.p, 3));
    ASSERT_EQ(d.end_page(), 0);
    std::string pdf = d.finish();
    EXPECT_EQ(count_of(pdf, "[/Lab<</WhitePoint[0.9642 1 0.8249]/Range[-128 127 -128 127]>>]"),
              1);
    /* the custom spot colour takes the fill colour of its definition */
    EXPECT_NE(pdf.find("[/Separation/Warm#20Red/DeviceCMYK\n<</FunctionType 2/Domain[0 1]/N 1"
                       "/Range[0 1 0 1 0 1 0 1]/C0[0 0 0 0]/C1[0 0.5 1 0]>>]"),
              std::string::npos)
        << pdf;
    EXPECT_NE(pdf.find(pdc_errprintf(d.p->core, "/C%d cs 0.5 scn", c)), std::string::npos);
    /* defined while the fill colour was Lab: the Lab space is its alternate */
    EXPECT_NE(pdf.find(pdc_errprintf(d.p->core, "[/Separation/Corporate %ld 0 R", lab_id)), std::string::npos);
}

// With N 1 the function is linear, C0 + t * (C1 - C0): for GrayA a tint of 0.5 gives 1 + 0.5 *
// (0.4 - 1) = 0.7. C0 must be written because PDF's default for it is 0, whereas a C1 of 1 equals
// the default and is left out for GrayW. Both spots are made before the page and never used on it,
// yet must be in the file.
TEST(ColorSet, GrayAlternateTintTransform)
{
    ColorDoc d;
    std::string pdf;
    ASSERT_EQ(raised(d.p, [&] {
        pdf_color gray{DeviceGray, {0.4, 0, 0, 0}};
        pdf_color white{DeviceGray, {1, 0, 0, 0}};
        pdf_create_spotcolor_internal(d.p, "GrayA", &gray);
        pdf_create_spotcolor_internal(d.p, "GrayW", &white);
    }), 0);
    ASSERT_EQ(d.begin_page(), 0);
    ASSERT_EQ(d.end_page(), 0);
    pdf = d.finish();
    EXPECT_NE(pdf.find("/Separation/GrayA/DeviceGray\n<</FunctionType 2/Domain[0 1]/N 1"
                       "/Range[0 1]/C0[1]/C1[0.4]>>]"),
              std::string::npos)
        << pdf;
    EXPECT_NE(pdf.find("/Separation/GrayW/DeviceGray\n<</FunctionType 2/Domain[0 1]/N 1"
                       "/Range[0 1]/C0[1]>>]"),
              std::string::npos);
}

// The resource writer is called directly on a page that used only DeviceRGB, which is selected by
// its own operator and needs no named resource.
TEST(ColorSet, DeviceOnlyPageWritesNoColorSpaceEntry)
{
    ColorDoc d;
    ASSERT_EQ(d.begin_page(), 0);
    ASSERT_EQ(d.setcolor("fill", "rgb", 1, 0, 0), 0);
    ASSERT_EQ(raised(d.p, [&] { pdf_write_page_colorspaces(d.p); }), 0);
    ASSERT_EQ(d.end_page(), 0);
    std::string pdf = d.finish();
    EXPECT_EQ(pdf.find("/ColorSpace"), std::string::npos);
}

TEST(ColorSet, SaveLevelsKeepTheirColours)
{
    ColorDoc d;
    ASSERT_EQ(d.begin_page(), 0);
    ASSERT_EQ(d.setcolor("fill", "gray", 0.5), 0);
    // Saving is done by hand in two steps: the colours are copied for the next level, then the
    // level is raised. Without the copy the next call would not find 0.5 as its current colour and
    // would write it again.
    ASSERT_EQ(raised(d.p, [&] { pdf_save_cstate(d.p); d.p->page->ppt->sl++; }), 0);
    ASSERT_EQ(d.setcolor("fill", "gray", 0.5), 0);   /* inherited: not written */
    ASSERT_EQ(d.setcolor("fill", "gray", 0.7), 0);
    // Lowering the level alone must bring back 0.5, as the 0.7 was stored only in the level above.
    // The final counts of one for each value depend on this.
    d.p->page->ppt->sl--;
    ASSERT_EQ(d.setcolor("fill", "gray", 0.5), 0);   /* lower level still 0.5 */
    pdf_coloropt o;
    pdf_fill_coloropt(d.p, pdf_fill, &o);
    EXPECT_EQ(o.type, color_gray);
    EXPECT_DOUBLE_EQ(o.value[0], 0.5);
    ASSERT_EQ(d.end_page(), 0);
    std::string pdf = d.finish();
    EXPECT_EQ(count_of(pdf, "0.5 g\n"), 1);
    EXPECT_EQ(count_of(pdf, "0.7 g\n"), 1);
}

/* pixel (x, y) of a binary PPM */
static std::vector<int> ppm_pixel(const std::string &ppm, int x, int y)
{
    int w = 0, h = 0, maxv = 0, off = 0;
    // %n stores how many characters were read but does not count as a conversion, so a complete
    // header gives 3.
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxv, &off) != 3)
        return {};
    // One whitespace byte separates the header from the pixels, hence off + 1. Pixels take three
    // bytes each, row by row: in an image 50 wide, (25, 45) is pixel 45 * 50 + 25 = 2275, at byte
    // 6825 of the data.
    size_t at = static_cast<size_t>(off + 1) + 3 * static_cast<size_t>(y * w + x);
    // A short or missing image gives an empty vector, which the caller catches by checking for
    // three components.
    if (at + 2 >= ppm.size())
        return {};
    // The cast keeps bytes above 127 from turning negative where char is signed.
    return {static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
            static_cast<unsigned char>(ppm[at + 2])};
}

TEST(ColorSet, RenderedFillsHaveTheirColours)
{
    if (run("pdftoppm -v").status != 0)
        GTEST_SKIP() << "no pdftoppm";
    struct Stripe {
        const char *cs;
        double c[4];
        std::vector<int> rgb;
    };
    const Stripe stripes[] = {
        {"gray", {0.5, 0, 0, 0}, {128, 128, 128}},
        {"rgb", {1, 0, 0, 0}, {255, 0, 0}},
        {"cmyk", {0, 0, 0, 1}, {35, 31, 32}},
        {"#00FF00", {0, 0, 0, 0}, {0, 255, 0}},
        {"navy", {0, 0, 0, 0}, {0, 0, 128}},
    };
    TempDir dir;
    ColorDoc d;
    // Five stripes of 10 points fill the height of 50, and at 72 dpi one point becomes one pixel.
    ASSERT_EQ(d.begin_page(50, 10 * 5), 0);
    int y = 0;
    for (const Stripe &s : stripes) {
        ASSERT_EQ(d.setcolor("fill", s.cs, s.c[0], s.c[1], s.c[2], s.c[3]), 0);
        d.content(pdc_errprintf(d.p->core, "0 %d 50 10 re f\n", y));
        y += 10;
    }
    ASSERT_EQ(d.end_page(), 0);
    std::string pdf = d.finish();
    std::string path = dir.file("fills.pdf");
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(pdf.data(), 1, pdf.size(), f);
    std::fclose(f);
    EXPECT_TRUE(qpdf_ok(path));
    ASSERT_EQ(run("pdftoppm -r 72 -singlefile '" + path + "' '" + dir.file("out") + "'").status,
              0);
    std::string ppm = slurp(dir.file("out.ppm"));
    /* stripes from the bottom; image rows from the top */
    for (size_t i = 0; i < sizeof stripes / sizeof stripes[0]; i++) {
        SCOPED_TRACE(stripes[i].cs);
        // This is the middle row of the stripe: the first, at the bottom, is sampled at 50 - 5 - 0
        // = 45 and the fifth at 50 - 5 - 40 = 5, well away from the edges between stripes.
        int row = 50 - 5 - 10 * static_cast<int>(i);
        std::vector<int> px = ppm_pixel(ppm, 25, row);
        ASSERT_EQ(px.size(), 3u);
        if (std::string(stripes[i].cs) == "cmyk") {
            /* a CMYK black: dark, whatever the renderer's conversion */
            EXPECT_LT(px[0] + px[1] + px[2], 3 * 60);
            continue;
        }
        // The tolerance of 2 allows for rounding; gray 0.5 is 127.5 of 255 and may come out as 127
        // or 128.
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(px[static_cast<size_t>(k)], stripes[i].rgb[static_cast<size_t>(k)], 2);
    }
}

TEST(ColorSet, ConformanceRefusals)
{
    struct Case {
        const char *doc;
        const char *cs;
        double c[4];
        int err;
        const char *msg;
    };
    // The same colour can be judged differently by each standard: Lab is refused in PDF/X-1a,
    // needs an ICC output intent in PDF/X-3 and passes in PDF/A-1b. An accepted case has an empty
    // message, which is not compared.
    const Case cases[] = {
        {"pdfx=PDF/X-1a:2003", "rgb", {1, 0, 0, 0}, 2710, "'RGB' color not allowed in PDF/X-1"},
        {"pdfx=PDF/X-1a:2003", "lab", {50, 0, 0, 0}, 2710, "'Lab' color not allowed in PDF/X-1"},
        {"pdfx=PDF/X-1a:2003", "cmyk", {0, 0, 0, 1}, 0, ""},
        {"pdfx=PDF/X-3:2003", "gray", {0.5, 0, 0, 0}, 2708,
         "'Gray' color requires default color space in PDF/X-3, PDF/X-4 and PDF/X-5"},
        {"pdfx=PDF/X-3:2003", "lab", {50, 0, 0, 0}, 2714,
         "Pantone, HKS, ICC and Lab colors require an ICC profile as output intent in "
         "PDF/X-3, PDF/X-4 and PDF/X-5"},
        {"pdfa=PDF/A-1b:2005", "rgb", {1, 0, 0, 0}, 3324,
         "RGB color space requires suitable output intent in PDF/A"},
        {"pdfa=PDF/A-1b:2005", "lab", {50, 0, 0, 0}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.doc) + " " + c.cs);
        ColorDoc d(c.doc);
        ASSERT_EQ(d.begin_rc, 0) << errmsg(d.p);
        ASSERT_EQ(d.begin_page(), 0) << errmsg(d.p);
        EXPECT_EQ(d.setcolor("fill", c.cs, c.c[0], c.c[1], c.c[2], c.c[3]), c.err);
        if (c.err != 0) {
            EXPECT_EQ(errmsg(d.p), c.msg);
        }
    }
}

// The option structure is reused throughout, so each check starts from the type left by the one
// before. Gray from the plain document must therefore turn into CMYK black for PDF/X-3 and then
// into Lab for PDF/A, both without force.
TEST(ColorSet, DefaultColourFollowsTheOutputIntent)
{
    ColorDoc plain;
    pdf_coloropt o;
    o.type = color_rgb;
    pdf_set_default_color(plain.p, &o, pdc_false);
    EXPECT_EQ(o.type, color_rgb);                     /* nothing without force */
    pdf_set_default_color(plain.p, &o, pdc_true);
    EXPECT_EQ(o.type, color_gray);

    ColorDoc x("pdfx=PDF/X-3:2003");
    pdf_set_default_color(x.p, &o, pdc_false);
    EXPECT_EQ(o.type, color_cmyk);
    EXPECT_DOUBLE_EQ(o.value[3], 1);

    ColorDoc a("pdfa=PDF/A-1b:2005");
    pdf_set_default_color(a.p, &o, pdc_false);
    EXPECT_EQ(o.type, color_lab);
}

TEST(ColorApi, PublicColourFunctions)
{
    TestDoc t;
    ASSERT_EQ(PDF_begin_document(t.p, "", 0, ""), 1);
    pdc_set_compresslevel(t.p->output, 0);
    PDF_begin_page_ext(t.p, 100, 100, "");
    PDF_setrgbcolor_fill(t.p, 1, 0, 0);
    PDF_setgray_stroke(t.p, 0.5);
    // The fill colour is red and the stroke colour gray, so the expected DeviceRGB alternate also
    // shows that the fill is the one taken.
    int spot = PDF_makespotcolor(t.p, "Api Spot", 0);
    EXPECT_GE(spot, 0);
    EXPECT_EQ(PDF_makespotcolor(t.p, "Api Spot", 0), spot);
    EXPECT_EQ(t.errors.count, 0) << t.errors.last;
    PDF_end_page_ext(t.p, "");
    PDF_end_document(t.p, "");
    long size = 0;
    const char *buf = PDF_get_buffer(t.p, &size);
    ASSERT_NE(buf, nullptr);
    // The text is copied out of the library's buffer before the same object begins another
    // document.
    std::string pdf(buf, static_cast<size_t>(size));
    EXPECT_NE(pdf.find("/Separation/Api#20Spot/DeviceRGB"), std::string::npos);
    /* a refused spot colour reaches the client's try level */
    ASSERT_EQ(PDF_begin_document(t.p, "", 0, ""), 1);
    PDF_begin_page_ext(t.p, 100, 100, "");
    EXPECT_EQ(api_raises(t.p, [&] { PDF_makespotcolor(t.p, "Other", 3); }), 2308);
}

// Inside a glyph description the suppression of repeats is off: one operator from the page and two
// from the glyph scope make 3, although the value never changes.
TEST(ColorSet, GlyphDescriptionsWriteEveryColour)
{
    ColorDoc d;
    ASSERT_EQ(d.begin_page(), 0);
    ASSERT_EQ(d.setcolor("fill", "gray", 0.25), 0);
    pdf_push_scope(d.p, pdf_state_glyph);
    EXPECT_EQ(d.setcolor("fill", "gray", 0.25), 0);
    EXPECT_EQ(d.setcolor("fill", "gray", 0.25), 0);
    pdf_pop_scope(d.p);
    ASSERT_EQ(d.end_page(), 0);
    std::string pdf = d.finish();
    EXPECT_EQ(count_of(pdf, "0.25 g\n"), 3);
}

/* The public function writes through the same path, also for named colours,
 * and is refused outside document and content scope. */
TEST(ColorSet, PublicSetcolor)
{
    std::string ops = page_ops([](PDF *p) {
        PDF_setcolor(p, "fill", "rgb", 1, 0, 0.5, 0);
        PDF_setcolor(p, "fill", "rgb", 1, 0, 0.5, 0);
        PDF_setcolor(p, "stroke", "cmyk", 0, 1, 0, 0.2);
        PDF_setcolor(p, "fillstroke", "navy", 0, 0, 0, 0);
    });
    // The whole content is compared, so the repeated RGB call would show up as an extra line.
    EXPECT_EQ(ops, "1 0 0.5 rg\n0 1 0 0.2 K\n0 0 0.502 RG\n0 0 0.502 rg\n");

    PDF *p = PDF_new();
    ASSERT_NE(p, nullptr);
    // The number starts at 0, so a call that raises nothing fails the check below. No document has
    // been begun here, which is what draws error 2100.
    int errnum = 0;
    PDF_TRY(p) {
        PDF_setcolor(p, "fill", "rgb", 1, 0, 0, 0);
    }
    PDF_CATCH(p) {
        errnum = PDF_get_errnum(p);
    }
    EXPECT_EQ(errnum, 2100);
    PDF_delete(p);
}
