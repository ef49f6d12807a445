// Geometry, page units and Block rectangles of the block plug-in's service.
#include "service_test_util.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "kestro_host/PDFEdit.h"

namespace {

using svctest::HostTest;

// Checks the service's rectangle arithmetic, unit conversion, crop boxes, "Rect" texts and text
// measurements against tables and against geometry worked out separately here. The page tests open
// a generated PDF with one page for each pair of crop box and rotation, then pick a page and a
// unit in the host before calling the service. Shown page, page unit and decimal separator are
// shared state rather than arguments, so they have to be set before the conversion they are meant
// for.
class GeometryTest : public HostTest {};

// Takes the sides as given, without sorting them, so a test can build a flipped rectangle such as
// R(10, 10, 0, 0).
AVRect R(int l, int t, int r, int b)
{
    return AVRect{l, t, r, b};
}

// Compares the sides directly, so the checks on moved and united rectangles don't depend on
// Service.EqualRect, which is itself under test.
bool Same(const AVRect& a, const AVRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Splits at white space. An empty text gives an empty vector, so callers assert the count before
// they index.
std::vector<std::string> Tokens(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string t; in >> t;)
        out.push_back(t);
    return out;
}

// How the displayed form writes a number: two decimals, none when whole.
std::string Shown(double value)
{
    char buffer[64];
    // Rounding comes first and the later steps work on the text: 100.001 becomes "100.00" here and
    // "100" below.
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string text = buffer;
    // A tiny negative such as -0.001 prints as "-0.00". The sign has to go before the decimals are
    // cut, or the result would be "-0".
    if (text == "-0.00")
        text = "0.00";
    // Only a full ".00" is cut, so "28.50" keeps its last zero. The size test keeps the start
    // position from wrapping below zero on short texts.
    if (text.size() > 3 && text.compare(text.size() - 3, 3, ".00") == 0)
        text.erase(text.size() - 3);
    // The separator is swapped last because the steps above look for a point.
    for (char& c : text)
        if (c == '.')
            c = cDecimalSeparator;
    return text;
}

// A crop box in user space, in points with y upwards: the lower left corner, then the upper right
// one.
struct Box {
    double llx, lly, urx, ury;
};

// Where a user-space point appears on the rotated, cropped page, in points
// from its top-left corner, y downwards.
void Displayed(const Box& crop, int rotation, double x, double y, double& dx, double& dy)
{
    switch (rotation) {
    case 90:
        // With crop box {40, 60, 640, 860}, the point (100, 200) gives 200 - 60 = 140 across and
        // 100 - 40 = 60 down: the axes change places.
        dx = y - crop.lly;
        dy = x - crop.llx;
        break;
    case 180:
        dx = crop.urx - x;
        dy = y - crop.lly;
        break;
    case 270:
        // Both axes now run backwards from the upper right corner: in the same crop box (300, 450)
        // gives 860 - 450 = 410 across and 640 - 300 = 340 down.
        dx = crop.ury - y;
        dy = crop.urx - x;
        break;
    default:
        dx = x - crop.llx;
        dy = crop.ury - y;
        break;
    }
}

// The index is the unit number passed to setPageUnits, and kUnitNames has the same order; a change
// to one needs the same change to the other.
const double kPointsPerUnit[] = {1, 72, 72 / 25.4, 72 / 2.54, 12};
const char* const kUnitNames[] = {"pt", "in", "mm", "cm", "pica"};
const int kRotations[] = {0, 90, 180, 270};
// The second box starts away from the origin, so a conversion that forgets to subtract the crop
// box's corner fails on its pages.
const Box kCrops[] = {{0, 0, 612, 792}, {40, 60, 640, 860}};

// The media box encloses both crop boxes, so neither is cut down by it.
std::string PageEntries(const Box& crop, int rotation)
{
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "/MediaBox [0 0 700 900] /CropBox [%g %g %g %g] /Rotate %d",
                  crop.llx, crop.lly, crop.urx, crop.ury, rotation);
    return buffer;
}

// A document with one page per crop box and rotation, in that order.
std::string WriteGeometryPdf()
{
    // Rotation varies fastest: pages 0 to 3 have the first crop box and pages 4 to 7 the second,
    // each at 0, 90, 180 and 270 degrees. The tests name pages by these numbers, so page 5 is the
    // second box turned by 90.
    std::vector<std::string> pages;
    for (const Box& crop : kCrops)
        for (int rotation : kRotations)
            pages.push_back(PageEntries(crop, rotation));
    return svctest::WritePages("svc_geometry.pdf", pages);
}

}  // namespace

// ---- Device rectangles -----------------------------------------------------------

TEST_F(GeometryTest, OffsetRectMovesAllFourSidesWithoutOverflow)
{
    AVRect r = R(10, 20, 30, 40);
    Service.OffsetRect(r, 5, -7);
    EXPECT_TRUE(Same(r, R(15, 13, 35, 33)));
    // Each side would pass the end of the int range and has to stop there: INT_MAX - 1 + 10 gives
    // INT_MAX, and INT_MIN + 1 - 10 gives INT_MIN.
    AVRect far = R(INT_MAX - 1, INT_MIN + 1, INT_MAX, INT_MIN + 2);
    Service.OffsetRect(far, 10, -10);  // stays at the ends of the range
    EXPECT_TRUE(Same(far, R(INT_MAX, INT_MIN, INT_MAX, INT_MIN)));
}

TEST_F(GeometryTest, RectanglePredicates)
{
    const AVRect a = R(0, 0, 10, 10);
    struct Case {
        AVRect b;
        int tolerance;
        bool equal, overlaps, inside;
    } cases[] = {
        {R(0, 0, 10, 10), 0, true, true, true},
        {R(1, -1, 11, 9), 1, true, true, true},     // every side within the tolerance
        {R(1, -1, 11, 9), 0, false, true, false},
        {R(2, 2, 8, 8), 0, false, true, true},
        {R(10, 0, 20, 10), 0, false, true, false},  // shares an edge: overlapping
        {R(10, 0, 20, 10), -1, false, false, false},
        {R(0, 10, 10, 20), 0, false, true, false},
        {R(12, 0, 20, 10), 1, false, false, false},
        {R(12, 0, 20, 10), 2, false, true, false},
        {R(-5, -5, 15, 15), 5, true, true, true},  // inside once shrunk by the tolerance
        {R(-5, -5, 15, 15), 4, false, true, false},
        {R(3, 30, 5, 40), 0, false, false, false},
    };
    for (const Case& c : cases) {
        // The tolerance applies to each side by itself: R(-5, -5, 15, 15) differs from the square
        // by 5 on all four sides, so it is equal at 5 and not at 4.
        EXPECT_EQ(Service.EqualRect(a, c.b, c.tolerance), c.equal)
            << c.b.left << "," << c.b.top << " tol " << c.tolerance;
        // The tolerance is the gap that still counts as overlapping. From 10 to 12 the gap is 2,
        // so 1 fails and 2 passes; with -1 a merely shared edge is no longer enough.
        EXPECT_EQ(Service.RectOverlaps(a, c.b, c.tolerance), c.overlaps)
            << c.b.left << "," << c.b.top << " tol " << c.tolerance;
        // The question is whether the second rectangle lies in the first, not the reverse: R(2, 2,
        // 8, 8) is inside the square from 0 to 10.
        EXPECT_EQ(Service.RectInside(a, c.b, c.tolerance), c.inside)
            << c.b.left << "," << c.b.top << " tol " << c.tolerance;
    }
    // Tolerances at the ends of the range do not overflow.
    EXPECT_TRUE(Service.RectOverlaps(R(INT_MAX, 0, INT_MAX, 0), R(0, 0, 0, 0), INT_MAX));
    // The true distance is 4294967295, far beyond the tolerance. Subtracted in 32 bits it would
    // wrap to 1 or -1 and pass as equal.
    EXPECT_FALSE(Service.EqualRect(R(INT_MIN, 0, 0, 0), R(INT_MAX, 0, 0, 0), INT_MAX));
}

TEST_F(GeometryTest, PointInRectInEitherOrientation)
{
    // Points on the border count as inside, swapped sides make no difference, and a rectangle
    // without extent still contains its single point.
    struct Case {
        AVRect r;
        int x, y;
        bool in;
    } cases[] = {
        {R(0, 0, 10, 10), 5, 5, true},   {R(0, 0, 10, 10), 0, 10, true},
        {R(0, 0, 10, 10), 11, 5, false}, {R(10, 0, 0, 10), 5, 5, true},
        {R(0, 10, 10, 0), 5, 5, true},   {R(10, 10, 0, 0), 10, 0, true},
        {R(10, 10, 0, 0), -1, 5, false}, {R(5, 5, 5, 5), 5, 5, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Service.PointInRect(c.r, c.x, c.y), c.in) << c.x << "," << c.y;
}

TEST_F(GeometryTest, UnionRectAndAbs)
{
    // Left and bottom come from the second rectangle, top and right from the first, so returning
    // either input would fail.
    EXPECT_TRUE(Same(Service.UnionRect(R(0, 5, 10, 20), R(-3, 7, 8, 30)), R(-3, 5, 10, 30)));
    EXPECT_TRUE(Same(Service.UnionRect(R(1, 1, 2, 2), R(1, 1, 2, 2)), R(1, 1, 2, 2)));
    EXPECT_FLOAT_EQ(Service.fAbs(-2.5f), 2.5f);
    EXPECT_FLOAT_EQ(Service.fAbs(3.0f), 3.0f);
}

// ---- Units -----------------------------------------------------------------------

TEST_F(GeometryTest, PageUnitConversion)
{
    // Unit numbers outside 0 to 4, here 7 and -1, leave the value in points.
    struct Case {
        int units;
        float points, value;
    } cases[] = {
        {0, 72, 72},  {1, 72, 1},    {2, 72, 25.4f}, {3, 72, 2.54f}, {4, 72, 6},
        {4, 12, 1},   {1, 36, 0.5f}, {2, 0, 0},      {7, 72, 72},    {-1, 13.5f, 13.5f},
    };
    for (const Case& c : cases) {
        kestro_host::setPageUnits(c.units);
        EXPECT_NEAR(Service.TransformPointsToCurrentPageUnits(c.points), c.value, 1e-5)
            << "unit " << c.units;
        EXPECT_NEAR(Service.TransformCurrentPageUnitsToPoints(c.value), c.points, 1e-4)
            << "unit " << c.units;
    }
    kestro_host::setPageUnits(2);
    EXPECT_FLOAT_EQ(Service.TransformPointsToCurrentPageUnits(72), 25.4f);
    EXPECT_FLOAT_EQ(Service.TransformCurrentPageUnitsToPoints(25.4f), 72);
}

// ---- Crop boxes ------------------------------------------------------------------

TEST_F(GeometryTest, CropBoxOfTheShownAndOfAnyPage)
{
    ASFixedRect box{};
    EXPECT_EQ(Service.GetPageCropBox(nullptr, box), -1);
    EXPECT_EQ(Service.GetNthPageCropBox(nullptr, 0, box), -1);

    AVDoc doc = Open(WriteGeometryPdf());
    ASSERT_NE(doc, nullptr);
    AVPageView view = AVDocGetPageView(doc);
    kestro_host::showPage(0);
    ASSERT_EQ(Service.GetPageCropBox(doc, box), 0);
    // Crop boxes come back in fixed point, so whole points are converted before the exact
    // comparison.
    EXPECT_EQ(box.left, ASInt32ToFixed(0));
    EXPECT_EQ(box.top, ASInt32ToFixed(792));

    // This page is turned by 90 degrees, yet the expected box is the one written in the PDF:
    // rotation does not swap its sides.
    ASSERT_EQ(Service.GetNthPageCropBox(doc, 5, box), 0);  // second crop box
    EXPECT_EQ(box.left, ASInt32ToFixed(40));
    EXPECT_EQ(box.bottom, ASInt32ToFixed(60));
    EXPECT_EQ(box.right, ASInt32ToFixed(640));
    EXPECT_EQ(box.top, ASInt32ToFixed(860));
    EXPECT_EQ(AVPageViewGetPageNum(view), 0);  // the view's page is kept

    // A page number past the eight pages throws, unlike a null document, which gives -1. The view
    // must be on its old page after the throw too.
    EXPECT_ANY_THROW(Service.GetNthPageCropBox(doc, 99, box));
    EXPECT_EQ(AVPageViewGetPageNum(view), 0);
}

// ---- The "Rect" property ---------------------------------------------------------

TEST_F(GeometryTest, RectToDisplayedForm)
{
    AVDoc doc = Open(WriteGeometryPdf());
    ASSERT_NE(doc, nullptr);
    // Stored y counts up from the bottom, shown y down from the top of the crop box. On page 0,
    // 200 and 450 become 792 - 450 = 342 and 792 - 200 = 592, smaller first. The unit divides
    // afterwards: 342 points are 28.50 picas.
    struct Case {
        int page, units;
        const char* stored;
        const char* shown;
    } cases[] = {
        {0, 0, "100 200 300 450", "100 342 300 592"},
        {4, 0, "100 200 300 450", "60 410 260 660"},  // crop box away from the origin
        {5, 0, "100 200 300 450", "140 60 390 260"},   // 90
        {6, 0, "100 200 300 450", "340 140 540 390"},  // 180
        {7, 0, "100 200 300 450", "410 340 660 540"},  // 270
        {0, 2, "100 200 300 450", "35.28 120.65 105.83 208.84"},
        {0, 4, "100 200 300 450", "8.33 28.50 25 49.33"},
        {0, 1, "0 0 72 144", "0 9 1 11"},
        {4, 0, "0 0 10 10", "-40 850 -30 860"},        // outside the crop box
        {0, 0, "300 450 100 200", "100 342 300 592"},  // corners in any order
        {0, 0, "100.5 200.25 300 450", "100.50 342 300 591.75"},
    };
    for (const Case& c : cases) {
        kestro_host::showPage(c.page);
        kestro_host::setPageUnits(c.units);
        EXPECT_EQ(Service.TransformBlockRectPropertyToUI(c.stored, doc), c.shown)
            << "page " << c.page << " unit " << c.units;
        // A null document stands for the one in front, so the result has to be the same.
        EXPECT_EQ(Service.TransformBlockRectPropertyToUI(c.stored, nullptr), c.shown);
    }
}

TEST_F(GeometryTest, RectFromDisplayedForm)
{
    AVDoc doc = Open(WriteGeometryPdf());
    ASSERT_NE(doc, nullptr);
    // The way back multiplies by the unit before it flips y: "1 2 3 4" in picas is 12, 24, 36 and
    // 48 points, and y becomes 792 - 48 = 744 and 792 - 24 = 768.
    struct Case {
        int page, units;
        const char* shown;
        const char* stored;
    } cases[] = {
        {0, 0, "100 342 300 592", "100 200 300 450"},
        {4, 0, "60 410 260 660", "100 200 300 450"},
        {5, 0, "140 60 390 260", "100 200 300 450"},
        {6, 0, "340 140 540 390", "100 200 300 450"},
        {7, 0, "410 340 660 540", "100 200 300 450"},
        {0, 1, "0 9 1 11", "0 0 72 144"},
        {0, 4, "1 2 3 4", "12 744 36 768"},
        {0, 0, "0.5 0 1 1", "0.50 791 1 792"},
    };
    for (const Case& c : cases) {
        kestro_host::showPage(c.page);
        kestro_host::setPageUnits(c.units);
        EXPECT_EQ(Service.TransformBlockRectPropertyFromUI(c.shown, doc), c.stored)
            << "page " << c.page << " unit " << c.units;
    }
}

// Every unit, rotation and crop box: the displayed numbers are the page
// geometry's, and converting back gives the stored numbers up to the
// rounding to two decimals of a page unit.
TEST_F(GeometryTest, RectInEveryUnitRotationAndCropBox)
{
    AVDoc doc = Open(WriteGeometryPdf());
    ASSERT_NE(doc, nullptr);
    // Numbers whose displayed forms lie away from the halves of the rounding.
    const double stored[4] = {101.47, 205.73, 333.19, 481.61};
    const std::string storedText = "101.47 205.73 333.19 481.61";
    // Counts pages in the same loop order as WriteGeometryPdf; reordering one set of loops alone
    // would pair pages with the wrong crop box or rotation.
    int page = 0;
    for (const Box& crop : kCrops) {
        for (int rotation : kRotations) {
            kestro_host::showPage(page);
            for (int units = 0; units < 5; ++units) {
                kestro_host::setPageUnits(units);
                double x1, y1, x2, y2;
                // Two opposite corners fix the rectangle, but which of them ends up top left
                // depends on the rotation, hence the minimum and maximum below.
                Displayed(crop, rotation, stored[0], stored[1], x1, y1);
                Displayed(crop, rotation, stored[2], stored[3], x2, y2);
                const double ppu = kPointsPerUnit[units];
                const double expected[4] = {std::min(x1, x2) / ppu, std::min(y1, y2) / ppu,
                                            std::max(x1, x2) / ppu, std::max(y1, y2) / ppu};
                const std::string shown = Service.TransformBlockRectPropertyToUI(storedText, doc);
                const std::vector<std::string> tokens = Tokens(shown);
                // Has to stop the test on a wrong count, as the loop below indexes four tokens.
                ASSERT_EQ(tokens.size(), 4u) << shown;
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(tokens[static_cast<size_t>(i)], Shown(expected[i]))
                        << "page " << page << " rot " << rotation << " " << kUnitNames[units];

                const std::vector<std::string> back =
                    Tokens(Service.TransformBlockRectPropertyFromUI(shown, doc));
                ASSERT_EQ(back.size(), 4u);
                // Rounding the shown number loses up to 0.005 of a unit, which is 0.36 points for
                // inches. The added 0.011 leaves room for rounding the stored text to two decimals
                // as well.
                for (int i = 0; i < 4; ++i)
                    EXPECT_NEAR(std::stod(back[static_cast<size_t>(i)]), stored[i],
                                0.005 * ppu + 0.011)
                        << "page " << page << " rot " << rotation << " " << kUnitNames[units];
            }
            ++page;
        }
    }
}

TEST_F(GeometryTest, RectWithTheUsersDecimalSeparator)
{
    AVDoc doc = Open(WriteGeometryPdf());
    ASSERT_NE(doc, nullptr);
    // Both directions follow this global: input is parsed with the comma and output is written
    // with it. Blanks still separate the four numbers.
    cDecimalSeparator = ',';
    kestro_host::showPage(0);
    kestro_host::setPageUnits(0);
    EXPECT_EQ(Service.TransformBlockRectPropertyToUI("100,5 200 300 450,25", doc),
              "100,50 341,75 300 592");
    EXPECT_EQ(Service.TransformBlockRectPropertyFromUI("100,50 341,75 300 592", doc),
              "100,50 200 300 450,25");
    kestro_host::setPageUnits(2);
    // Whole numbers in the stored text contain no separator, so the commas come from the writing
    // side alone.
    EXPECT_EQ(Service.TransformBlockRectPropertyToUI("100 200 300 450", doc),
              "35,28 120,65 105,83 208,84");
}

TEST_F(GeometryTest, RectTextsThatAreNotFourNumbersStayAsTheyAre)
{
    const char* texts[] = {"1 2 3", "1 2 3 4 5", "a b c d", "", "1 2 x 4"};
    // Without any document the input comes back.
    EXPECT_EQ(Service.TransformBlockRectPropertyToUI("1 2 3 4", nullptr), "1 2 3 4");
    EXPECT_EQ(Service.TransformBlockRectPropertyFromUI("1 2 3 4", nullptr), "1 2 3 4");
    AVDoc doc = Open(WriteGeometryPdf());
    ASSERT_NE(doc, nullptr);
    // A document is open now, so it is the text itself that stops the conversion: too few or too
    // many numbers, or a token that is no number.
    for (const char* text : texts) {
        EXPECT_EQ(Service.TransformBlockRectPropertyToUI(text, doc), text);
        EXPECT_EQ(Service.TransformBlockRectPropertyFromUI(text, doc), text);
    }
}

// ---- Text on the page ------------------------------------------------------------

TEST_F(GeometryTest, FontSizeFromTextMatrix)
{
    // The expected sizes fit this rule: the larger of a and d, or the larger of b and c when a and
    // d are both zero as in a quarter turn. Larger means with sign, so 10 and 14 give 14, -12 and
    // 12 give 12, and -12 twice stays -12.
    struct Case {
        float a, b, c, d;
        float size;
    } cases[] = {
        {12, 0, 0, 12, 12},   {0, 12, -12, 0, 12}, {0, -12, 12, 0, 12},
        {-12, 0, 0, 12, 12},  {10, 0, 0, 14, 14},  {-12, 0, 0, -12, -12},  // signed choice
        {8, 1, 1, 8, 8},
    };
    for (const Case& c : cases) {
        // The two zeros are the translation, which has no part in the size. The whole numbers used
        // here are exact in fixed point.
        const ASFixedMatrix m{FloatToASFixed(c.a), FloatToASFixed(c.b), FloatToASFixed(c.c),
                              FloatToASFixed(c.d), 0, 0};
        EXPECT_FLOAT_EQ(Service.GetTextFontSize(m), c.size) << c.a << " " << c.b;
    }
}

TEST_F(GeometryTest, TextElementBoxCoversItsRuns)
{
    svctest::PdfBuilder b;
    // The references in these objects count the Add calls: pages 2, page 3, content 4, font 5.
    // Inserting or moving an object means renumbering them.
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
          "/Resources << /Font << /F1 5 0 R >> >> >>");
    // The font is set at size 1 and the text matrix scales it to 12. The move by -2 is scaled too,
    // so the second line lies 24 points below the first.
    b.AddStream("", "BT /F1 1 Tf 12 0 0 12 100 700 Tm (Hello) Tj 0 -2 Td (World and more) Tj ET");
    b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    AVDoc doc = Open(b.Write("svc_text.pdf", 1));
    ASSERT_NE(doc, nullptr);
    AVPageView view = AVDocGetPageView(doc);
    PDPage page = AVPageViewGetPage(view);
    // The text element below belongs to this content and is not acquired by itself, so it is used
    // only before the release at the end.
    PDEContent content = PDPageAcquirePDEContent(page, nullptr);
    ASSERT_GE(PDEContentGetNumElems(content), 1);
    PDEText text = PDEContentGetElem(content, 0);
    ASSERT_EQ(PDEObjectGetType(text), kPDEText);
    ASSERT_EQ(PDETextGetNumRuns(text), 2);

    // The effective size is expected: 1 from the font operator times 12 from the matrix, for both
    // runs.
    EXPECT_FLOAT_EQ(Service.GetTextFontSize(AVDocGetPDDoc(doc), text, 0), 12);
    EXPECT_FLOAT_EQ(Service.GetTextFontSize(AVDocGetPDDoc(doc), text, 1), 12);

    const AVRect box = Service.GetTextElementBox(view, text);
    for (ASInt32 i = 0; i < 2; ++i) {
        ASFixedRect runBox{};
        PDETextGetBBox(text, kPDETextRun, i, &runBox);
        AVRect run{};
        // Run boxes are in page space while the element's box is in device space, so each run goes
        // through the same view before comparing. Device y grows downwards, which is why top has
        // to be the smaller value.
        AVPageViewRectToDevice(view, &runBox, &run);
        EXPECT_LE(box.left, run.left);
        EXPECT_LE(box.top, run.top);
        EXPECT_GE(box.right, run.right);
        EXPECT_GE(box.bottom, run.bottom);
    }
    // Both baselines lie in it, and it starts where the text starts.
    const ASFixedPoint first{ASInt32ToFixed(100), ASInt32ToFixed(700)};
    // The second baseline: 700 - 2 * 12 = 676.
    const ASFixedPoint second{ASInt32ToFixed(100), ASInt32ToFixed(676)};
    AVDevCoord x = 0, y1 = 0, y2 = 0;
    AVPageViewPointToDevice(view, &first, &x, &y1);
    // Overwrites x with the same value, as both lines start at 100.
    AVPageViewPointToDevice(view, &second, &x, &y2);
    // One device unit of slack allows for rounding to whole pixels.
    EXPECT_NEAR(box.left, x, 1);
    EXPECT_LT(box.top, y1);
    // The box has to reach below the second baseline although no letter in "World and more" has a
    // tail.
    EXPECT_GT(box.bottom, y2);
    // Pairs with the acquire above; the content and its text element are not used after this.
    PDPageReleasePDEContent(page, nullptr);
}
