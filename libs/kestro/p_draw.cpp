/* Path construction and painting: path operators of the current content
 * stream; circles, ellipses and arcs become cubic Bezier curves. */
#include "p_gstate.h"

#include <cmath>

#include "p_handle.h"
#include "p_hooks.h"
#include "p_tagged.h"
#include "p_page.h"
#include "pc_printf.h"
#include "pc_util.h"

namespace {

// Distance of a control point from its end point, as a fraction of the radius, when one Bezier
// curve stands for a quarter circle. It is 4/3 * (sqrt(2) - 1), the value that h in pdf_short_arc
// takes for a span of 90 degrees.
const double ARC_MAGIC = 0.552284749;

inline bool in_path(PDF *p)
{
    return pdf_get_scope(p) == pdf_state_path;
}

// The lower limit is PDC_FLOAT_PREC and not 0, so zero and negative radii are refused along with
// those that are too large.
void check_radius(PDF *p, const char *name, double r)
{
    pdc_check_number_limits(p->core, name, r, PDC_FLOAT_PREC, PDC_FLOAT_MAX);
}

/* moveto/lineto/curveto without checks */
void raw_moveto(PDF *p, double x, double y)
{
    // Opens the path scope when none is open yet. Within a path this has no effect, and the moveto
    // merely starts another subpath.
    pdf_begin_path(p);
    pdf_gstate *gs = pdf_get_gstate(p);
    // startx and starty remember where the subpath began, because raw_closepath has to bring the
    // current point back there.
    gs->x = gs->startx = x;
    gs->y = gs->starty = y;
    const double v[2] = {x, y};
    pdc_put_pdfnums(p->output, nullptr, v, 2, " m\n");
}

void raw_lineto(PDF *p, double x, double y)
{
    // Unlike raw_moveto this opens no path scope, so a moveto or a rectangle has to come first.
    pdf_gstate *gs = pdf_get_gstate(p);
    const double v[2] = {x, y};
    pdc_put_pdfnums(p->output, nullptr, v, 2, " l\n");
    gs->x = x;
    gs->y = y;
}

void raw_curveto(PDF *p, double x1, double y1, double x2, double y2, double x3, double y3)
{
    pdf_gstate *gs = pdf_get_gstate(p);
    // When the second control point coincides with the end point, the shorter operator y describes
    // the same curve with four numbers instead of six.
    if (PDC_FLOAT_ISNULL(x2 - x3) && PDC_FLOAT_ISNULL(y2 - y3)) {
        const double v[4] = {x1, y1, x3, y3};
        pdc_put_pdfnums(p->output, nullptr, v, 4, " y\n");
    } else {
        const double v[6] = {x1, y1, x2, y2, x3, y3};
        pdc_put_pdfnums(p->output, nullptr, v, 6, " c\n");
    }
    gs->x = x3;
    gs->y = y3;
}

void raw_closepath(PDF *p)
{
    pdf_gstate *gs = pdf_get_gstate(p);
    pdc_puts(p->output, "h\n");
    // The operator h moves the current point to the start of the subpath. The record must follow,
    // since pdf_orient_arc and pdf__circular_arc read the current point from it.
    gs->x = gs->startx;
    gs->y = gs->starty;
}

void paint(PDF *p, const char *winding, const char *evenodd)
{
    // Callers pass both spellings of their operator. The even-odd one is taken only when the page
    // has a ppt record whose fillrule is 1. Operators that do not depend on the rule pass the same
    // text twice.
    const char *op = p->page->ppt != nullptr && p->page->ppt->fillrule == 1 ? evenodd : winding;
    pdc_puts(p->output, op);
    pdf_end_path(p);
}

}  // namespace

void pdf_begin_path(PDF *p)
{
    // Calls may be repeated within one path; only the first pushes a scope, so the single pop in
    // pdf_end_path balances it.
    if (in_path(p))
        return;
    pdf_tagged_initiate_mc(p);
    // Path operators are not allowed inside a text object, so an open one is ended before the
    // first path operator is written.
    pdf_end_text(p);
    if (p->scope_top >= PDF_SCOPE_STACK_SIZE - 1)
        pdf_raise<PDF_E_STATE_STACK_OVERFLOW>(p->core, "pdf_begin_path");
    pdf_push_scope(p, pdf_state_path);
}

void pdf_end_path(PDF *p)
{
    if (p->scope_top <= 0)
        pdf_raise<PDF_E_STATE_STACK_UNDERFLOW>(p->core, "pdf_end_path");
    pdf_pop_scope(p);
    // Painting consumes the path in PDF, so no current point is left. It is reset after the pop,
    // for the next path to start anew.
    pdf_gstate *gs = pdf_get_gstate(p);
    gs->x = gs->y = 0;
}

/* ---- construction ---- */

/* The checks one by one only when one fails, so that it is named. */

void pdf__moveto(PDF *p, double x, double y)
{
    if (!pdc_numbers_in_range(x, y)) {
        pdc_check_number(p->core, "x", x);
        pdc_check_number(p->core, "y", y);
    }
    raw_moveto(p, x, y);
}

void pdf__lineto(PDF *p, double x, double y)
{
    if (!pdc_numbers_in_range(x, y)) {
        pdc_check_number(p->core, "x", x);
        pdc_check_number(p->core, "y", y);
    }
    raw_lineto(p, x, y);
}

void pdf__curveto(PDF *p, double x_1, double y_1, double x_2, double y_2, double x_3,
                  double y_3)
{
    if (!pdc_numbers_in_range(x_1, y_1, x_2, y_2, x_3, y_3)) {
        pdc_core *pdc = p->core;
        pdc_check_number(pdc, "x_1", x_1);
        pdc_check_number(pdc, "y_1", y_1);
        pdc_check_number(pdc, "x_2", x_2);
        pdc_check_number(pdc, "y_2", y_2);
        pdc_check_number(pdc, "x_3", x_3);
        pdc_check_number(pdc, "y_3", y_3);
    }
    raw_curveto(p, x_1, y_1, x_2, y_2, x_3, y_3);
}

void pdf__rect(PDF *p, double x, double y, double width, double height)
{
    pdc_core *pdc = p->core;
    pdc_check_number(pdc, "x", x);
    pdc_check_number(pdc, "y", y);
    pdc_check_number(pdc, "width", width);
    pdc_check_number(pdc, "height", height);
    pdf_begin_path(p);
    pdf_gstate *gs = pdf_get_gstate(p);
    // The operator re leaves the current point at the corner it was given, as a closed subpath
    // does.
    gs->x = gs->startx = x;
    gs->y = gs->starty = y;
    // The height follows the direction of the y axis: with y_direction -1 a height of 50 is
    // written as -50. The width is written unchanged.
    const double v[4] = {x, y, width, p->page->y_direction * height};
    pdc_put_pdfnums(p->output, nullptr, v, 4, " re\n");
}

void pdf__closepath(PDF *p)
{
    raw_closepath(p);
}

void pdf__ellipse(PDF *p, double x, double y, double rx, double ry)
{
    pdc_check_number(p->core, "x", x);
    pdc_check_number(p->core, "y", y);
    check_radius(p, "rx", rx);
    check_radius(p, "ry", ry);
    // Offsets of the control points along each axis; a radius of 100 gives about 55.23.
    const double kx = ARC_MAGIC * rx, ky = ARC_MAGIC * ry;
    // Four quarter curves, starting at the rightmost point and going through (x, y + ry), (x - rx,
    // y) and (x, y - ry) back to the start. Each begins where the one before ended, so their order
    // matters.
    raw_moveto(p, x + rx, y);
    raw_curveto(p, x + rx, y + ky, x + kx, y + ry, x, y + ry);
    raw_curveto(p, x - kx, y + ry, x - rx, y + ky, x - rx, y);
    raw_curveto(p, x - rx, y - ky, x - kx, y - ry, x, y - ry);
    raw_curveto(p, x + kx, y - ry, x + rx, y - ky, x + rx, y);
    raw_closepath(p);
}

void pdf__circle(PDF *p, double x, double y, double r)
{
    pdc_check_number(p->core, "x", x);
    pdc_check_number(p->core, "y", y);
    // Checked here although pdf__ellipse checks its radii too, so that a message names r, the
    // caller's parameter, and not rx.
    check_radius(p, "r", r);
    pdf__ellipse(p, x, y, r, r);
}

// One Bezier curve from angle alpha to beta, in degrees, beginning at the current point, which
// must already lie on the circle at alpha. The angles must differ, as the sine in h would
// otherwise be zero.
void pdf_short_arc(PDF *p, double x, double y, double r, double alpha, double beta)
{
    const double a = alpha * PDC_DEG2RAD, b = beta * PDC_DEG2RAD;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // Equals 4/3 * tan((b - a) / 4). From 0 to 90 degrees with radius 1 it is 0.5523, giving
    // control points (1, 0.5523) and (0.5523, 1) and the end point (0, 1). A negative span makes h
    // negative, which turns the same formula clockwise.
    const double h = 1.3333333333333333 * (1 - std::cos((b - a) / 2)) / std::sin((b - a) / 2);
    raw_curveto(p, x + r * (ca - h * sa), y + r * (sa + h * ca), x + r * (cb + h * sb),
                y + r * (sb - h * cb), x + r * cb, y + r * sb);
}

// An arc in either direction: positive orient means increasing angles, otherwise decreasing ones.
// It is split into pieces of at most 90 degrees, as a single curve fits a longer arc poorly.
void pdf_orient_arc(PDF *p, double x, double y, double r, double alpha, double beta,
                    double orient)
{
    const double sx = x + r * std::cos(alpha * PDC_DEG2RAD);
    const double sy = y + r * std::sin(alpha * PDC_DEG2RAD);
    if (in_path(p)) {
        const pdf_gstate *gs = pdf_get_gstate(p);
        // An open path is joined to the arc by a straight line, which is left out when the current
        // point is already at the start.
        if (std::fabs(gs->x - sx) >= PDC_FLOAT_PREC || std::fabs(gs->y - sy) >= PDC_FLOAT_PREC)
            raw_lineto(p, sx, sy);
    } else {
        raw_moveto(p, sx, sy);
    }

    if (!std::isfinite(alpha) || !std::isfinite(beta))
        return;
    /* bring both angles near each other first, so that the loops below
     * stay short for huge angles */
    if (std::fabs(beta - alpha) > 720)
        beta = alpha + std::fmod(beta - alpha, 360.0);
    if (orient > 0) {
        // The end angle is raised until it is not below the start: 350 to 10 becomes 350 to 370, a
        // span of 20 degrees. Equal angles draw nothing, while 0 to 360 draws three quarters in
        // the loop and the fourth after it.
        while (beta < alpha)
            beta += 360;
        if (beta - alpha < PDC_FLOAT_PREC)
            return;
        while (beta - alpha > 90) {
            pdf_short_arc(p, x, y, r, alpha, alpha + 90);
            alpha += 90;
        }
        if (beta - alpha >= PDC_FLOAT_PREC)
            pdf_short_arc(p, x, y, r, alpha, beta);
    } else {
        // Mirror image of the branch above: here the start angle is raised, so 10 to 350 becomes
        // 370 to 350 and runs 20 degrees backwards.
        while (beta > alpha)
            alpha += 360;
        if (alpha - beta < PDC_FLOAT_PREC)
            return;
        while (alpha - beta > 90) {
            pdf_short_arc(p, x, y, r, alpha, alpha - 90);
            alpha -= 90;
        }
        if (alpha - beta >= PDC_FLOAT_PREC)
            pdf_short_arc(p, x, y, r, alpha, beta);
    }
}

void pdf__arc(PDF *p, double x, double y, double r, double alpha, double beta)
{
    pdc_check_number(p->core, "x", x);
    pdc_check_number(p->core, "y", y);
    check_radius(p, "r", r);
    pdc_check_number(p->core, "alpha", alpha);
    pdc_check_number(p->core, "beta", beta);
    // Angles and orientation are both multiplied by y_direction. With -1, an arc from 0 to 90 runs
    // from 0 to -90 with decreasing angles, which keeps its look on a page whose y axis points
    // down.
    pdf_orient_arc(p, x, y, r, p->page->y_direction * alpha, p->page->y_direction * beta, p->page->y_direction);
}

void pdf__arcn(PDF *p, double x, double y, double r, double alpha, double beta)
{
    pdc_check_number(p->core, "x", x);
    pdc_check_number(p->core, "y", y);
    check_radius(p, "r", r);
    pdc_check_number(p->core, "alpha", alpha);
    pdc_check_number(p->core, "beta", beta);
    pdf_orient_arc(p, x, y, r, p->page->y_direction * alpha, p->page->y_direction * beta, -p->page->y_direction);
}

void pdf__circular_arc(PDF *p, double x_1, double y_1, double x_2, double y_2)
{
    pdc_core *pdc = p->core;
    pdc_check_number(pdc, "x_1", x_1);
    pdc_check_number(pdc, "y_1", y_1);
    pdc_check_number(pdc, "x_2", x_2);
    pdc_check_number(pdc, "y_2", y_2);

    // The arc runs from the current point through (x_1, y_1) to (x_2, y_2). Without an open path
    // there is no current point, and the end point serves as the start as well.
    pdc_vector start, end = {x_2, y_2}, third = {x_1, y_1};
    if (in_path(p)) {
        const pdf_gstate *gs = pdf_get_gstate(p);
        start = {gs->x, gs->y};
    } else {
        start = end;
    }
    pdc_circarc arc{};
    if (!pdc_get_circarc_from_3points(&start, &end, &third, &arc))
        return;
    const double ydir = p->page->y_direction;
    // pdf__arc and pdf__arcn multiply angles and orientation by y_direction again. With a value of
    // -1 the two factors cancel, so the computed geometry reaches pdf_orient_arc unchanged.
    double sa = ydir * arc.startangle, ea = ydir * arc.endangle;
    double orient = ydir * (arc.height < 0 ? -1.0 : 1.0);
    // Coinciding start and end angles mean a full circle here; pdf__arc would draw nothing for
    // them.
    if (std::fabs(sa - ea) < PDC_FLOAT_PREC) {
        pdf__circle(p, arc.center.x, arc.center.y, arc.radius);
        return;
    }
    // Radians to degrees, 180 / pi; the comparison above was still made in radians.
    sa *= 57.29577951308231;
    ea *= 57.29577951308231;
    if (orient > 0)
        pdf__arc(p, arc.center.x, arc.center.y, arc.radius, sa, ea);
    else
        pdf__arcn(p, arc.center.x, arc.center.y, arc.radius, sa, ea);
}

// Strokes the chosen sides of a rectangle: bit 1 is the bottom, 2 the right, 4 the top and 8 the
// left side. Side i runs from corner i to the next corner. An empty mask leaves path and output
// untouched.
void pdf_draw_rect_borders(PDF *p, const pdc_rectangle *r, int mask)
{
    mask &= 15;
    if (mask == 0)
        return;
    const pdc_vector c[4] = {{r->llx, r->lly}, {r->urx, r->lly}, {r->urx, r->ury},
                             {r->llx, r->ury}};
    /* first side of the last run in the order bottom, right, top, left */
    int first = 0;
    // Drawing begins at a side whose predecessor is absent, so that adjacent sides form one
    // subpath and get a proper line join. Mask 9 (bottom and left) gives first = 3: left, then
    // bottom, in one stroke. With all four sides there is no such gap, and the bottom comes first.
    if (mask != 15) {
        for (int i = 0; i < 4; i++)
            if ((mask & (1 << i)) && !(mask & (1 << ((i + 3) % 4))))
                first = i;
    }
    int drawn = 0;
    for (int k = 0; k < 4 && drawn < 4; k++) {
        int i = (first + k) % 4;
        if (!(mask & (1 << i)))
            continue;
        // A new subpath is needed only at the first side or after a gap. Mask 5 (bottom and top)
        // therefore yields two separate lines.
        if (k == 0 || !(mask & (1 << ((i + 3) % 4))))
            raw_moveto(p, c[i].x, c[i].y);
        raw_lineto(p, c[(i + 1) % 4].x, c[(i + 1) % 4].y);
        drawn++;
    }
    pdf__stroke(p);
}

/* ---- painting ---- */

void pdf__stroke(PDF *p) { paint(p, "S\n", "S\n"); }
void pdf__closepath_stroke(PDF *p) { paint(p, "s\n", "s\n"); }
void pdf__fill(PDF *p) { paint(p, "f\n", "f*\n"); }
void pdf__fill_stroke(PDF *p) { paint(p, "B\n", "B*\n"); }
void pdf__closepath_fill_stroke(PDF *p) { paint(p, "b\n", "b*\n"); }
// W only marks the path as a clipping path, and it takes effect with the painting operator that
// follows. The n supplies that operator without painting.
void pdf__clip(PDF *p) { paint(p, "W n\n", "W* n\n"); }
void pdf__endpath(PDF *p) { paint(p, "n\n", "n\n"); }
