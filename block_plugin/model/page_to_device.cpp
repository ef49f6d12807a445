// Page-to-device conversion from the matrix, rounded as the host rounds.
#include "model/page_to_device.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr ASFixed kFixedMax = 0x7FFFFFFF;
constexpr ASFixed kFixedMin = static_cast<ASFixed>(0x80000000u);

// An entry at either end of the 32-bit range may stand for a value too large to hold, so the
// constructor refuses the whole matrix.
bool Saturated(ASFixed f)
{
    return f == kFixedMax || f == kFixedMin;
}

// The whole device unit nearest to x, when x is farther than eps from the
// half-way point between two units and in range.
bool SureRound(double x, double eps, AVDevCoord* out)
{
    const double shifted = x + 0.5;
    const double r = std::floor(shifted);
    // With eps 0.011, an x of 10.3 gives 10.8 and rounds to 10, while 10.497 gives 10.997, too
    // close to 11 to tell which side the exact value is on.
    if (shifted - r < eps || r + 1 - shifted < eps)
        return false;
    if (r > 2147483647.0 || r < -2147483648.0)
        return false;
    *out = static_cast<AVDevCoord>(r);
    return true;
}

}  // namespace

PageToDevice::PageToDevice(AVPageView pageView) : view(pageView)
{
    // A null view leaves usable false, so Convert refuses every rectangle.
    if (view == nullptr)
        return;
    DURING
        ASFixedMatrix m{0, 0, 0, 0, 0, 0};
        AVPageViewGetPageToDevMatrix(view, &m);
        if (!Saturated(m.a) && !Saturated(m.b) && !Saturated(m.c) && !Saturated(m.d) && !Saturated(m.h) &&
            !Saturated(m.v)) {
            a = ASFixedToFloat(m.a);
            b = ASFixedToFloat(m.b);
            c = ASFixedToFloat(m.c);
            d = ASFixedToFloat(m.d);
            h = ASFixedToFloat(m.h);
            v = ASFixedToFloat(m.v);
            usable = true;
        }
    HANDLER
        usable = false;
    END_HANDLER
}

bool PageToDevice::Convert(const ASFixedRect& r, AVRect* out) const
{
    if (!usable || out == nullptr)
        return false;
    const double xs[2] = {ASFixedToFloat(r.left), ASFixedToFloat(r.right)};
    const double ys[2] = {ASFixedToFloat(r.bottom), ASFixedToFloat(r.top)};
    double l = 0, t = 0, rr = 0, bb = 0;
    bool first = true;
    // All four corners are mapped because a rotated or flipped page changes which one ends up left
    // or top: with d = -1 and v = 792, page y 700 becomes 92 and y 100 becomes 692.
    for (double x : xs)
        for (double y : ys) {
            const double tx = a * x + c * y + h, ty = b * x + d * y + v;
            if (first) {
                l = rr = tx;
                t = bb = ty;
                first = false;
            }
            l = std::min(l, tx);
            rr = std::max(rr, tx);
            t = std::min(t, ty);
            bb = std::max(bb, ty);
        }
    // Each matrix entry is off by at most half a fixed-point step (1/131072).
    const double extent = std::max(std::fabs(xs[0]), std::fabs(xs[1])) + std::max(std::fabs(ys[0]), std::fabs(ys[1]));
    // For coordinates up to 612 and 792 this is 1405 / 131072, about 0.011 device units; the + 1.0
    // covers the error of h or v.
    const double eps = (extent + 1.0) / 131072.0 + 1e-7;
    AVRect dev{0, 0, 0, 0};
    if (!SureRound(l, eps, &dev.left) || !SureRound(t, eps, &dev.top) || !SureRound(rr, eps, &dev.right) ||
        !SureRound(bb, eps, &dev.bottom))
        return false;
    *out = dev;
    // The result is stored only after all four edges rounded, so a refusal leaves the caller's
    // rectangle untouched.
    return true;
}
