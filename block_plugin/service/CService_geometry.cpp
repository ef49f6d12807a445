// Service: device-rectangle arithmetic, crop boxes, page units and the
// conversion of the "Rect" property between its stored and displayed forms.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "kestro_host/Host.h"
#include "kestro_host/PDFEdit.h"
#include "service/CService.h"

namespace {

// Device coordinates are compared in 64 bits, so that a tolerance added to
// a coordinate near the ends of the 32-bit range cannot overflow.
using Wide = std::int64_t;

// Does arithmetic on device rectangles, reads crop boxes through a document's page view, converts
// lengths between points and the page-unit preference, and measures text runs. Edges are widened
// to 64 bits before a tolerance or offset is added, and narrowed again by clamping here. The two
// "Rect" conversions run alike: parse four numbers, fetch the matrix and rotation of the page on
// view, map two opposite corners, sort them and print two decimals. If the document, the view or
// one of the four numbers is lacking, they return their input unchanged.
ASInt32 Clamp32(Wide v)
{
    return static_cast<ASInt32>(std::clamp<Wide>(v, std::numeric_limits<ASInt32>::min(),
                                                 std::numeric_limits<ASInt32>::max()));
}

bool Between(Wide v, Wide a, Wide b)
{
    return std::min(a, b) <= v && v <= std::max(a, b);
}

int CurrentPageUnits()
{
    // The host hands back the preference as a pointer-sized value that holds a number; going
    // through intptr_t makes the narrowing to int legal where pointers are wider.
    return static_cast<int>(reinterpret_cast<std::intptr_t>(AVAppGetPreference(avpPageUnits)));
}

// "%.2f" in the C convention, whatever the process locale; never "-0.00".
std::string FormatTwoDecimals(float value)
{
    std::string text = FormatC("%.2f", static_cast<double>(value));
    // A value such as -0.004 rounds to zero but keeps its sign in print.
    if (text == "-0.00")
        text = "0.00";
    return text;
}

// The page shown in the document's page view, its default matrix and its
// rotation. False without a page view.
struct PageGeometry {
    float a, b, c, d, h, v;
    PDRotate rotation;
};

bool GetShownPageGeometry(AVDoc doc, PageGeometry& g)
{
    AVPageView view = AVDocGetPageView(doc);
    if (view == nullptr)
        return false;
    // The conversions depend on the page the view shows at the time of the call, so a page change
    // between two calls can change the result.
    PDPage page = AVPageViewGetPage(view);
    if (page == nullptr)
        return false;
    ASFixedMatrix m{};
    PDPageGetDefaultMatrix(page, &m);
    g.a = static_cast<float>(ASFixedToFloat(m.a));
    g.b = static_cast<float>(ASFixedToFloat(m.b));
    g.c = static_cast<float>(ASFixedToFloat(m.c));
    g.d = static_cast<float>(ASFixedToFloat(m.d));
    g.h = static_cast<float>(ASFixedToFloat(m.h));
    g.v = static_cast<float>(ASFixedToFloat(m.v));
    g.rotation = PDPageGetRotate(page);
    return true;
}

}  // namespace

// ---- Device rectangles -----------------------------------------------------------

void CService::OffsetRect(AVRect& rect, ASInt32 dx, ASInt32 dy)
{
    // Each edge is clamped on its own, so a rectangle pushed past the range shrinks instead of
    // wrapping: left 2147483000 and right 2147483600 moved by 100 become 2147483100 and
    // 2147483647.
    rect.left = Clamp32(Wide{rect.left} + dx);
    rect.right = Clamp32(Wide{rect.right} + dx);
    rect.top = Clamp32(Wide{rect.top} + dy);
    rect.bottom = Clamp32(Wide{rect.bottom} + dy);
}

bool CService::EqualRect(const AVRect& a, const AVRect& b, ASInt32 tolerance)
{
    // The tolerance is inclusive and applies to each edge separately; 0 asks for identical
    // rectangles.
    auto near = [tolerance](Wide x, Wide y) { return std::abs(x - y) <= tolerance; };
    return near(a.left, b.left) && near(a.top, b.top) && near(a.right, b.right) &&
           near(a.bottom, b.bottom);
}

bool CService::RectOverlaps(const AVRect& a, const AVRect& b, ASInt32 tolerance)
{
    const Wide t = tolerance;
    // Needs left <= right and top <= bottom in both rectangles, as the edges are not sorted here.
    // Touching counts as overlap: with a.left 10, b.right 8 and tolerance 2, 10 > 10 is false and
    // the test goes on.
    if (Wide{a.left} > Wide{b.right} + t || Wide{a.right} < Wide{b.left} - t)
        return false;
    if (Wide{a.top} > Wide{b.bottom} + t || Wide{a.bottom} < Wide{b.top} - t)
        return false;
    return true;
}

bool CService::PointInRect(const AVRect& rect, ASInt32 x, ASInt32 y)
{
    // Between sorts its bounds, so the rectangle's edges may come in either order; points on an
    // edge are inside.
    return Between(x, rect.left, rect.right) && Between(y, rect.top, rect.bottom);
}

bool CService::RectInside(const AVRect& outer, const AVRect& inner, ASInt32 tolerance)
{
    const Wide t = tolerance;
    auto in = [&outer](Wide x, Wide y) {
        return Between(x, outer.left, outer.right) && Between(y, outer.top, outer.bottom);
    };
    // Two opposite corners of inner, each moved inward by the tolerance, are enough to test. With
    // outer 0 to 100, inner -2 to 102 and tolerance 2, the corners land on 0 and 100 and pass.
    return in(Wide{inner.left} + t, Wide{inner.top} + t) &&
           in(Wide{inner.right} - t, Wide{inner.bottom} - t);
}

AVRect CService::UnionRect(AVRect a, AVRect b)
{
    // Expects ordered edges. An all-zero rectangle is not skipped as empty but pulls the union to
    // the origin.
    return AVRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                  std::max(a.bottom, b.bottom)};
}

float CService::fAbs(float value)
{
    return std::fabs(value);
}

// ---- Page boxes ------------------------------------------------------------------

int CService::GetPageCropBox(AVDoc doc, ASFixedRect& box)
{
    // On -1 the box is left as the caller passed it.
    if (doc == nullptr)
        return -1;
    AVPageView view = AVDocGetPageView(doc);
    if (view == nullptr)
        return -1;
    PDPageGetCropBox(AVPageViewGetPage(view), &box);
    return 0;
}

int CService::GetNthPageCropBox(AVDoc doc, ASInt32 page, ASFixedRect& box)
{
    if (doc == nullptr)
        return -1;
    AVPageView view = AVDocGetPageView(doc);
    if (view == nullptr)
        return -1;
    // Remembered before the view moves: the box is read from whatever page the view shows, so the
    // view really turns to the requested page during the call.
    const PDPageNumber current = AVPageViewGetPageNum(view);
    AVPageViewSetPageNum(view, page);
    // The view's page is put back even when the host raises (and nothing
    // leaves the destructor).
    struct Restore {
        AVPageView view;
        PDPageNumber page;
        ~Restore()
        {
            DURING
                AVPageViewSetPageNum(view, page);
            HANDLER
            END_HANDLER
        }
    } restore{view, current};
    PDPageGetCropBox(AVPageViewGetPage(view), &box);
    return 0;
}

// ---- Units -----------------------------------------------------------------------

float CService::TransformPointsToCurrentPageUnits(float points)
{
    const int units = CurrentPageUnits();
    // The factor is 1/72, so 72 points make 1 inch, which comes out as 25.4 in case 2, 2.54 in
    // case 3 and 6 in case 4. A preference outside 1 to 4 leaves the points as they are.
    const float inches = points * 0.013888889f;
    switch (units) {
    case 1:
        return inches;
    case 2:
        return static_cast<float>(static_cast<double>(inches) * 25.4);
    case 3:
        return static_cast<float>(static_cast<double>(inches) * 2.54);
    case 4:
        return inches * 6.0f;
    default:
        return points;
    }
}

float CService::TransformCurrentPageUnitsToPoints(float value)
{
    const int units = CurrentPageUnits();
    // The reverse of the function above, with the same cases: 6 in case 4 becomes 432, then 72
    // points. The two cancel out only while the preference stays the same.
    const float points = value * 72.0f;
    switch (units) {
    case 1:
        return points;
    case 2:
        return static_cast<float>(static_cast<double>(points) / 25.4);
    case 3:
        return static_cast<float>(static_cast<double>(points) / 2.54);
    case 4:
        return points / 6.0f;
    default:
        return value;
    }
}

// ---- The "Rect" property ---------------------------------------------------------

std::string CService::TransformBlockRectPropertyToUI(const std::string& rect, AVDoc doc)
{
    if (doc == nullptr)
        doc = AVAppGetActiveDoc();
    if (doc == nullptr)
        return rect;
    std::vector<float> n;
    if (ParseFloatSequence(rect, n, false) != 4)
        return rect;
    PageGeometry g{};
    if (!GetShownPageGeometry(doc, g))
        return rect;

    float a = g.a, b = g.b, c = g.c, d = g.d, tx = g.h, ty = g.v, sx = 1, sy = 1;
    // The rotated cases negate some terms and then the whole sum. At 90 degrees x becomes h - a*x
    // + c*y, which equals the plain matrix product when a is 0, as in a quarter turn.
    switch (g.rotation) {
    case pdRotate90:
        c = -c;
        tx = -g.h;
        sx = -1;
        break;
    case pdRotate180:
        a = -a;
        d = -d;
        tx = -g.h;
        ty = -g.v;
        sx = -1;
        sy = -1;
        break;
    case pdRotate270:
        b = -b;
        ty = -g.v;
        sy = -1;
        break;
    default:
        break;
    }
    const float x1 = sx * (tx + a * n[0] + c * n[1]);
    const float y1 = sy * (ty + b * n[0] + d * n[1]);
    const float x2 = sx * (tx + a * n[2] + c * n[3]);
    const float y2 = sy * (ty + b * n[2] + d * n[3]);

    // Rotation can swap the corners, so minima and maxima restore the order left, bottom, right,
    // top.
    const float out[4] = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            text += ' ';
        text += GetFloatAsLocal(FormatTwoDecimals(TransformPointsToCurrentPageUnits(out[i])));
    }
    return text;
}

std::string CService::TransformBlockRectPropertyFromUI(const std::string& rect, AVDoc doc)
{
    if (doc == nullptr)
        doc = AVAppGetActiveDoc();
    if (doc == nullptr)
        return rect;
    std::vector<float> n;
    if (ParseFloatSequence(rect, n, false) != 4)
        return rect;
    PageGeometry g{};
    if (!GetShownPageGeometry(doc, g))
        return rect;

    // Converted first, because the matrix offsets added below are in points.
    const float X1 = TransformCurrentPageUnitsToPoints(n[0]);
    const float Y1 = TransformCurrentPageUnitsToPoints(n[1]);
    const float X2 = TransformCurrentPageUnitsToPoints(n[2]);
    const float Y2 = TransformCurrentPageUnitsToPoints(n[3]);

    float tx = -g.h, ty = g.v;
    switch (g.rotation) {
    case pdRotate90:
        tx = -g.v;
        ty = -g.h;
        break;
    case pdRotate180:
        tx = g.h;
        ty = -g.v;
        break;
    case pdRotate270:
        tx = g.v;
        ty = g.h;
        break;
    default:
        break;
    }
    // Takes the other diagonal, X1 with Y2 and X2 with Y1; for a matrix that keeps edges parallel
    // to the axes, the sorting below gives the same rectangle.
    const float x1 = g.a * X1 + g.c * Y2 + tx;
    const float y1 = g.b * X1 + g.d * Y2 + ty;
    const float x2 = g.a * X2 + g.c * Y1 + tx;
    const float y2 = g.b * X2 + g.d * Y1 + ty;

    const float out[4] = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            text += ' ';
        // Stays in points, unlike the displayed form, which is converted to page units.
        text += GetFloatAsLocal(FormatTwoDecimals(out[i]));
    }
    return text;
}

// ---- Text runs -------------------------------------------------------------------

AVRect CService::GetTextElementBox(AVPageView pageView, PDEText text)
{
    ASFixedRect box{};
    // The element's own box is the answer only when it has no runs.
    PDEElementGetBBox(text, &box);
    AVRect device{};
    AVPageViewRectToDevice(pageView, &box, &device);
    const ASInt32 runs = PDETextGetNumRuns(text);
    // The union of the runs' device boxes.
    for (ASInt32 i = 0; i < runs; ++i) {
        ASFixedRect runBox{};
        PDETextGetBBox(text, kPDETextRun, i, &runBox);
        AVRect runDevice{};
        AVPageViewRectToDevice(pageView, &runBox, &runDevice);
        // The first run replaces the element's box; joining it would keep the result at least as
        // large as that box.
        device = i == 0 ? runDevice : UnionRect(device, runDevice);
    }
    return device;
}

float CService::GetTextFontSize(PDDoc, PDEText text, ASInt32 run)
{
    ASFixedMatrix m{};
    PDETextGetTextMatrix(text, kPDETextRun, run, &m);
    return GetTextFontSize(m);
}

float CService::GetTextFontSize(const ASFixedMatrix& m)
{
    const float a = static_cast<float>(ASFixedToFloat(m.a));
    const float b = static_cast<float>(ASFixedToFloat(m.b));
    const float c = static_cast<float>(ASFixedToFloat(m.c));
    const float d = static_cast<float>(ASFixedToFloat(m.d));
    // Compares the diagonals to tell upright from turned text. With a = d = 12 and b = c = 0, 0 <
    // 144 picks 12 from a and d; with b = 12, c = -12 and a = d = 0, the test fails and max(b, c)
    // gives 12.
    if (std::fabs(b * c) < std::fabs(a * d))
        return std::max(a, d);
    return std::max(b, c);
}
