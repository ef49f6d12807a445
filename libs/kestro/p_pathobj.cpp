/* Path objects: points with their subpath attributes, placement by a
 * matrix (with fitting into a box), drawing with one painting operator per
 * run of subpaths of equal attributes, and size and point queries. */
#include "p_pathobj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "p_extgstate.h"
#include "p_gstate.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_page.h"
#include "pc_util.h"

namespace {

const pdc_keyconn vertextype_keylist[] = {{"origin", vt_origin}, {"move", vt_move},
                                          {"line", vt_line},     {"control", vt_control},
                                          {"curve", vt_curve},   {"circular", vt_circular},
                                          PDC_KEY_TERMINATE};

const pdc_keyconn linecap_keylist[] = {{"butt", 0}, {"round", 1}, {"projecting", 2},
                                       PDC_KEY_TERMINATE};
const pdc_keyconn linejoin_keylist[] = {{"miter", 0}, {"round", 1}, {"bevel", 2},
                                        PDC_KEY_TERMINATE};
const pdc_keyconn fillrule_keylist[] = {{"winding", 0}, {"evenodd", 1}, PDC_KEY_TERMINATE};
// The numbers are the cases that the switch in place_path tests: 2 takes the larger scale factor,
// 3 and 5 the smaller, 4 one factor per axis, and the rest keep factor 1.
const pdc_keyconn fitmethod_keylist[] = {{"nofit", 0}, {"clip", 1},   {"slice", 2},
                                         {"meet", 3},  {"entire", 4}, {"auto", 5},
                                         PDC_KEY_TERMINATE};
// The values are percentages of the space left over in the box, so left and bottom share 0 and
// right and top share 100. The same list serves both axes, and "center" means 50 on either.
const pdc_keyconn position_keylist[] = {{"left", 0},  {"bottom", 0}, {"center", 50},
                                        {"right", 100}, {"top", 100}, PDC_KEY_TERMINATE};
// Angles in degrees, handed to the rotation in place_path after multiplication with the y
// direction of the page.
const pdc_keyconn orientate_keylist[] = {{"north", 0}, {"west", 90}, {"south", 180},
                                         {"east", 270}, PDC_KEY_TERMINATE};
// The keyword stands for 0, which is below the range of 1 to 65535 that the subpaths option gives
// for numbers. place_path can therefore tell "all" from a list of subpath numbers.
const pdc_keyconn subpaths_keylist[] = {{"all", 0}, PDC_KEY_TERMINATE};

// The codes link info_keylist with the tests and the switch in pdf__info_path. A new keyword needs
// an entry in both places, as the switch answers 0 for a code it does not handle.
enum pdf_info_key {
    ik_width = 1, ik_height = 2, ik_x1, ik_y1, ik_x2, ik_y2, ik_x3, ik_y3, ik_x4, ik_y4,
    ik_boundingbox = 11, ik_numpoints = 20, ik_px = 21, ik_py = 22
};
const pdc_keyconn info_keylist[] = {
    {"width", ik_width}, {"height", ik_height}, {"x1", ik_x1}, {"y1", ik_y1},
    {"x2", ik_x2}, {"y2", ik_y2}, {"x3", ik_x3}, {"y3", ik_y3}, {"x4", ik_x4}, {"y4", ik_y4},
    {"boundingbox", ik_boundingbox}, {"numpoints", ik_numpoints}, {"px", ik_px},
    {"py", ik_py}, PDC_KEY_TERMINATE};

#define PDF_POINT_OPTIONS                                                           \
    {"relative", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                      \
    {"polar", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                         \
    {"radians", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                       \
    {"name", PDC_OT_STRING, 0u, 1, 1, 0.0, 127, nullptr}

// These are the options that parse_attrs reads. They are shared by move points, drawing and the
// info call, so an option added here must also be read there and, if it changes how a subpath is
// painted, go into the digest.
#define PDF_DRAW_OPTIONS                                                            \
    {"stroke", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                        \
    {"fill", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                          \
    {"close", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                         \
    {"fillcolor", PDC_OT_STRING, 0u, 1, 5, 0.0, 127, nullptr},                      \
    {"strokecolor", PDC_OT_STRING, 0u, 1, 5, 0.0, 127, nullptr},                    \
    {"fillrule", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, fillrule_keylist},             \
    {"linewidth", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},            \
    {"linecap", PDC_OT_INTEGER, 0u, 1, 1, 0.0, 2.0, linecap_keylist},               \
    {"linejoin", PDC_OT_INTEGER, 0u, 1, 1, 0.0, 2.0, linejoin_keylist},             \
    {"dasharray", PDC_OT_DOUBLE, 0u, 0, 8, 1.5e-05, PDC_FLOAT_MAX, nullptr},        \
    {"dashphase", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},            \
    {"miterlimit", PDC_OT_DOUBLE, 0u, 1, 1, 1.0, PDC_FLOAT_MAX, nullptr},           \
    {"flatness", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, 100.0, nullptr},                     \
    {"gstate", PDC_OT_GSTATEHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},                   \
    {"round", PDC_OT_DOUBLE, 0u, 1, 1, -PDC_FLOAT_MAX, PDC_FLOAT_MAX, nullptr}

// The 65535 entries allowed for subpaths are also the size of the buffer in place_path that
// receives them, so the two numbers have to change together.
#define PDF_PLACE_OPTIONS                                                           \
    {"clip", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                          \
    {"subpaths", PDC_OT_INTEGER, 0u, 1, 65535, 1.0, 65535.0,           \
     subpaths_keylist},                                                              \
    {"fitmethod", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, fitmethod_keylist},           \
    {"attachmentpoint", PDC_OT_STRING, 0u, 1, 1, 0.0, 127, nullptr},                \
    {"boxsize", PDC_OT_DOUBLE, 0u, 2, 2, 0.0, PDC_FLOAT_MAX, nullptr},              \
    {"position", PDC_OT_DOUBLE, 0u, 1, 2, -PDC_FLOAT_MAX, PDC_FLOAT_MAX,            \
     position_keylist},                                                              \
    {"align", PDC_OT_DOUBLE, 0u, 2, 2, -PDC_FLOAT_MAX, PDC_FLOAT_MAX, nullptr},     \
    {"orientate", PDC_OT_DOUBLE, 0u, 1, 1, -PDC_FLOAT_MAX, PDC_FLOAT_MAX,           \
     orientate_keylist},                                                             \
    {"scale", PDC_OT_DOUBLE, 0u, 1, 2, -PDC_FLOAT_MAX, PDC_FLOAT_MAX, nullptr},     \
    {"showborder", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                    \
    {"name", PDC_OT_STRING, 0u, 1, 1, 0.0, 127, nullptr}

// Only a move point takes drawing options, because the attributes of a subpath are kept on the
// vertex that starts it.
const pdc_defopt movepoint_options[] = {
    PDF_POINT_OPTIONS,
    {"path", PDC_OT_PATHHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    PDF_DRAW_OPTIONS,
    PDC_OPT_TERMINATE};

const pdc_defopt otherpoint_options[] = {PDF_POINT_OPTIONS, PDC_OPT_TERMINATE};

const pdc_defopt drawpath_options[] = {PDF_DRAW_OPTIONS, PDF_PLACE_OPTIONS, PDC_OPT_TERMINATE};

// The name option comes with the placement options; pdf__info_path demands it for the px and py
// keywords.
const pdc_defopt infopath_options[] = {
    PDF_DRAW_OPTIONS, PDF_PLACE_OPTIONS,
    {"refsize", PDC_OT_DOUBLE, 0u, 1, 1, 0.1, PDC_FLOAT_MAX, nullptr},
    {"refpoint", PDC_OT_DOUBLE, PDC_OF_PERCENT, 2, 2, -PDC_FLOAT_MAX, PDC_FLOAT_MAX, nullptr},
    PDC_OPT_TERMINATE};

// The state is created on first use. Code that only looks up a path, such as pdf_isvalid_path,
// tests p->paths for null instead and so does not create it.
pdf_path_state *pstate(PDF *p)
{
    if (p->paths == nullptr)
        p->paths = pdf_new_state<pdf_path_state>(p, "pdf_path_state");
    return p->paths;
}

// Registered with the handle module as the validity test for path handles. It accepts an index
// whose slot exists and still holds a path.
pdc_bool check_path_handle(PDF *p, int h)
{
    return pdf_isvalid_path(p, h) != nullptr;
}

// Callers dereference the result without a null test, so they depend on pdf_check_handle not
// returning for a bad handle.
pdf_path *get_path(PDF *p, int h)
{
    pdf_check_handle(p, h, PDC_OT_PATHHANDLE);
    return pdf_isvalid_path(p, h);
}

/* Reads the drawing options into attrs; true when any was given. */
bool parse_attrs(PDF *p, pdc_resopt *r, pdf_pathgstate *a)
{
    bool any = false;
    // The value goes through a local, so *v keeps its previous content when the option is absent.
    // For fill, stroke and close that content is -1, not given, which the later code tells apart
    // from 0.
    auto take_b = [&](const char *k, int *v) {
        pdc_bool b;
        if (pdc_get_optvalues(k, r, &b, nullptr)) {
            *v = b ? 1 : 0;
            any = true;
        }
    };
    take_b("fill", &a->fill);
    take_b("stroke", &a->stroke);
    take_b("close", &a->close);
    char **sv = nullptr;
    int n = pdc_get_optvalues("fillcolor", r, nullptr, &sv);
    if (n > 0) {
        pdf_init_coloropt(p, &a->fillcolor);
        pdf_parse_coloropt(p, "fillcolor", sv, n, PDF_COLORTYPE_MAX, &a->fillcolor);
        a->fillcolor_given = pdc_true, any = true;
    }
    n = pdc_get_optvalues("strokecolor", r, nullptr, &sv);
    if (n > 0) {
        pdf_init_coloropt(p, &a->strokecolor);
        pdf_parse_coloropt(p, "strokecolor", sv, n, PDF_COLORTYPE_MAX, &a->strokecolor);
        a->strokecolor_given = pdc_true, any = true;
    }
    any |= pdc_get_optvalues("fillrule", r, &a->fillrule, nullptr) != 0;
    any |= pdc_get_optvalues("linewidth", r, &a->linewidth, nullptr) != 0;
    any |= pdc_get_optvalues("linecap", r, &a->linecap, nullptr) != 0;
    any |= pdc_get_optvalues("linejoin", r, &a->linejoin, nullptr) != 0;
    {
        // The values go straight into the array of the attributes, which has to hold the 8 entries
        // that the option table permits.
        const int k = pdc_get_optvalues("dasharray", r, a->dasharray, nullptr);
        if (k > 0) {
            a->dashcount = k;
            any = true;
        }
    }
    any |= pdc_get_optvalues("dashphase", r, &a->dashphase, nullptr) != 0;
    any |= pdc_get_optvalues("miterlimit", r, &a->miterlimit, nullptr) != 0;
    any |= pdc_get_optvalues("flatness", r, &a->flatness, nullptr) != 0;
    any |= pdc_get_optvalues("gstate", r, &a->gstate, nullptr) != 0;
    if (pdc_get_optvalues("round", r, &a->round, nullptr) != 0) {
        any = true;
        // The sign only selects the form of the corner: -10 is stored as radius 10 with
        // round_inverted set. A stored negative radius can therefore only mean that the option was
        // not given, which is what pdf__draw_path tests.
        if (a->round < 0) {
            a->round = -a->round;
            a->round_inverted = true;
        }
    }

    char buf[1024];
    // The digest is a text form of the attributes that influence painting. walk compares it to
    // find out whether two neighbouring subpaths with separate attribute objects can share one
    // painting operator. The rounding radius is left out because it changes the vertices, which
    // are reshaped before walk runs, and not the graphics state.
    std::snprintf(buf, sizeof buf, "%d %d %d %d|%s|%d|%s|%d %.9g %d %d %d %.9g %.9g %.9g %d",
                  a->fill, a->stroke, a->close, a->fillcolor_given,
                  a->fillcolor_given ? pdf_coloropt_text(&a->fillcolor).c_str() : "",
                  a->strokecolor_given,
                  a->strokecolor_given ? pdf_coloropt_text(&a->strokecolor).c_str() : "",
                  a->fillrule, a->linewidth, a->linecap, a->linejoin, a->dashcount,
                  a->dashphase, a->miterlimit, a->flatness, a->gstate);
    a->digest = buf;
    // The dash lengths are appended one by one; the count is already in the first part. With
    // dashcount at -1 the loop does not run.
    for (int i = 0; i < a->dashcount; i++) {
        std::snprintf(buf, sizeof buf, " %.9g", a->dasharray[i]);
        a->digest += buf;
    }
    return any;
}

// Issues only the settings that were given and that the coming operator uses; whatever is still -1
// keeps the value in force. Lengths, that is line width, dashes and dash phase, are multiplied by
// lscale so that they grow with the placed path. For example, line width 2 at lscale 3 gives 6.
// The miter limit is a ratio and stays unscaled.
void apply_attrs(PDF *p, const pdf_pathgstate *a, bool fill, bool stroke, double lscale)
{
    if (fill) {
        if (a->fillcolor_given) {
            // A copy is passed because the attributes are const here and pdf_set_coloropt takes a
            // pointer to a modifiable color.
            pdf_coloropt c = a->fillcolor;
            pdf_set_coloropt(p, pdf_fill, &c);
        }
        if (a->fillrule != -1)
            p->page->ppt->fillrule = a->fillrule;
    }
    if (stroke) {
        if (a->strokecolor_given) {
            pdf_coloropt c = a->strokecolor;
            pdf_set_coloropt(p, pdf_stroke, &c);
        }
        if (a->linewidth != -1)
            pdf__setlinewidth(p, a->linewidth * lscale);
        if (a->linecap != -1)
            pdf__setlinecap(p, a->linecap);
        if (a->linejoin != -1)
            pdf__setlinejoin(p, a->linejoin);
        if (a->dashcount != -1) {
            // Eight entries match the maximum of the dasharray option.
            double d[8];
            for (int i = 0; i < a->dashcount; i++)
                d[i] = a->dasharray[i] * lscale;
            pdf_setdashpattern_internal(p, d, a->dashcount, a->dashphase * lscale);
        }
        if (a->miterlimit != -1)
            pdf__setmiterlimit(p, a->miterlimit);
        if (a->flatness != -1)
            pdf__setflat(p, a->flatness);
    }
    // The graphics state comes last, so what it sets takes precedence over the single options
    // above.
    if (a->gstate != -1)
        pdf__set_gstate(p, a->gstate);
}

// Ends the current path with exactly one operator. Filling closes open subpaths by itself, so
// close matters only when stroking. The closing operators close just the last subpath of a run;
// the earlier ones depend on the closing line that shape_subpath has added to each of them.
void paint(PDF *p, bool fill, bool stroke, bool close)
{
    if (fill && stroke)
        close ? pdf__closepath_fill_stroke(p) : pdf__fill_stroke(p);
    else if (fill)
        pdf__fill(p);
    else if (stroke)
        close ? pdf__closepath_stroke(p) : pdf__stroke(p);
    else
        pdf__endpath(p);
}

// Maps path coordinates to placed coordinates with the matrix that the last place_path call left
// in the path, so the path must have been placed before. With a = d = 2, b = c = 0, e = 10 and f =
// 20, the point (3, 4) becomes (16, 28).
pdc_vector xform(const pdf_path *path, double x, double y)
{
    const pdc_matrix &m = path->matrix;
    return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

/* the 1-based subpath number of each vertex */
std::vector<int> subpath_numbers(const pdf_path *path)
{
    std::vector<int> out;
    int n = 0;
    // Each move starts a new number, including a move without segments after it. This agrees with
    // the counting of nsubpaths in pdf_new_vertex, so the numbers in the subpaths option fit both.
    for (const pdf_vertex &v : path->vertices) {
        if (v.type == vt_move)
            n++;
        out.push_back(n);
    }
    return out;
}

// An empty selection means that all subpaths are selected. Otherwise sub must be at least 1, which
// holds because the first vertex of a path is a move.
bool selected(const pdf_path *path, int sub)
{
    return path->selection.empty() ||
           (sub - 1 < static_cast<int>(path->selection.size()) &&
            path->selection[static_cast<size_t>(sub - 1)]);
}

/* first control point of the curve ending at vertex i */
void curve_controls(const pdf_path *path, size_t i, pdc_vector *c1, pdc_vector *c2)
{
    // Two forms occur. With two control points before the end point, both are taken as they stand.
    // With only one, it is the second control point and the first is derived from the vertices
    // before it, which is why pdf__add_path_point requires three earlier vertices for a curve.
    const auto &v = path->vertices;
    if (i >= 2 && v[i - 2].type == vt_control) {
        *c1 = {v[i - 2].x, v[i - 2].y};
        *c2 = {v[i - 1].x, v[i - 1].y};
        return;
    }
    *c2 = {v[i - 1].x, v[i - 1].y};
    /* the reflection of the control point before the segment's start */
    const pdf_vertex &start = v[i - 2];
    // Mirroring before at start continues the previous segment without a kink: with start (10, 0)
    // and before (8, 3) the first control point is (12, -3).
    const pdf_vertex &before = v[i - 3];
    *c1 = {2 * start.x - before.x, 2 * start.y - before.y};
}

/* the points of the placed, selected subpaths, curves and arcs flattened */
std::vector<std::vector<pdc_vector>> polylines(const pdf_path *path, double size)
{
    std::vector<std::vector<pdc_vector>> out;
    const auto subs = subpath_numbers(path);
    const auto &v = path->vertices;
    // The end of the previous segment in path coordinates. Curves and arcs are computed in these
    // coordinates and each resulting point is transformed on its own, so arcs come out right under
    // unequal scaling too.
    pdc_vector last{0, 0};
    for (size_t i = 0; i < v.size(); i++) {
        if (!selected(path, subs[i]))
            continue;
        const pdf_vertex &vx = v[i];
        if (vx.type == vt_move) {
            // Each move opens a new polyline. The other branches append to the last one, so they
            // need a selected subpath to begin with its move.
            out.emplace_back();
            out.back().push_back(xform(path, vx.x, vx.y));
            last = {vx.x, vx.y};
        } else if (vx.type == vt_line) {
            out.back().push_back(xform(path, vx.x, vx.y));
            last = {vx.x, vx.y};
        } else if (vx.type == vt_curve) {
            pdc_vector c1, c2;
            curve_controls(path, i, &c1, &c2);
            const pdc_vector s = last, e{vx.x, vx.y};
            // The number of steps comes from the placed distance between start and end, not from
            // the length of the curve. A chord of 10 at lscale 1 with size 1 gives 20 steps, and a
            // curve that returns to its start still gets the minimum of 3.
            const double chord = std::hypot(e.x - s.x, e.y - s.y) * path->lscale;
            const int n = std::max(3, static_cast<int>(2 * chord / size));
            for (int k = 1; k <= n && k <= 100000; k++) {
                // Evaluates the cubic Bézier polynomial at t. The loop starts at k = 1 because the
                // start point is already in the polyline.
                const double t = static_cast<double>(k) / n, u = 1 - t;
                const double x = u * u * u * s.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x +
                                 t * t * t * e.x;
                const double y = u * u * u * s.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y +
                                 t * t * t * e.y;
                out.back().push_back(xform(path, x, y));
            }
            last = e;
        } else if (vx.type == vt_circular) {
            /* the circle through start, control point and end */
            const pdc_vector a = last, b{v[i - 1].x, v[i - 1].y}, c{vx.x, vx.y};
            // d is four times the signed area of the triangle a, b, c: positive if the three
            // points run counterclockwise, near zero if they lie on one line. It is the divisor
            // for the center, so points on a line must not get past the next test.
            const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
            if (std::fabs(d) > 1e-12) {
                const double aa = a.x * a.x + a.y * a.y, bb = b.x * b.x + b.y * b.y,
                             cc = c.x * c.x + c.y * c.y;
                // ux and uy are the center of the circle through the three points. For a = (1, 0),
                // b = (0, 1), c = (-1, 0), d is 4, the center is (0, 0) and the radius 1.
                const double ux = (aa * (b.y - c.y) + bb * (c.y - a.y) + cc * (a.y - b.y)) / d;
                const double uy = (aa * (c.x - b.x) + bb * (a.x - c.x) + cc * (b.x - a.x)) / d;
                const double r = std::hypot(a.x - ux, a.y - uy);
                double t0 = std::atan2(a.y - uy, a.x - ux);
                double t1 = std::atan2(c.y - uy, c.x - ux);
                const double tb = std::atan2(b.y - uy, b.x - ux);
                const double ccw = d > 0 ? 1 : -1;
                // Brings an angle difference up to zero or more, so that the sweep has the
                // direction given by the sign of d. Both angles come from atan2, so one added turn
                // is enough.
                auto norm = [](double t) {
                    while (t < 0)
                        t += 2 * M_PI;
                    return t;
                };
                // Running from start to end in the sense of a, b, c makes the arc pass through the
                // control point. In the example above t0 is 0 and t1 is pi, so the sweep is pi.
                double sweep = ccw > 0 ? norm(t1 - t0) : -norm(t0 - t1);
                (void) tb;
                // Unlike for curves, the true arc length sets the number of steps: a half circle
                // of radius 1 at lscale 1 has length 3.14 and gets 31 steps with size 0.1.
                const double len = std::fabs(sweep) * r * path->lscale;
                const int n = std::max(3, static_cast<int>(std::lround(len / size)));
                for (int k = 1; k <= n && k <= 100000; k++) {
                    const double t = t0 + sweep * k / n;
                    out.back().push_back(xform(path, ux + r * std::cos(t), uy + r * std::sin(t)));
                }
            }
            last = c;
        }
    }
    return out;
}

// Looks a point up by its given name or by its number and returns the index into vertices, or -1.
// The number is read after the first character, which is skipped unread: "p3" is the third vertex,
// index 2.
int find_point(const pdf_path *path, const char *name)
{
    const auto &v = path->vertices;
    // 0 means that the name holds no number; it matches no vertex because the comparison below
    // starts at 1. Trailing characters that are not digits, as in "p3a", also leave it at 0.
    int num = 0;
    if (name[0] != 0 && name[1] != 0) {
        char *end = nullptr;
        long n = std::strtol(name + 1, &end, 10);
        if (end != name + 1 && *end == 0)
            num = static_cast<int>(n);
    }
    for (size_t i = 0; i < v.size(); i++) {
        // Number and name are tested in the same pass, so the lower index wins: if the first
        // vertex is named "p3", it is found before the third.
        if (static_cast<int>(i) + 1 == num || (!v[i].name.empty() && v[i].name == name))
            return static_cast<int>(i);
    }
    return -1;
}

// The placement options that the caller has to act on or that matter only while placing.
// Everything else that place_path finds out is stored in the path itself.
struct Placement {
    pdc_bool clip = pdc_false;
    pdc_bool showborder = pdc_false;
};

/* Places the path at (x, y) from the option list; mode 1: no fitting */
Placement place_path(PDF *p, pdf_path *path, double x, double y, pdc_resopt *r, int mode)
{
    // Leaves matrix, lscale, selection and attrs in the path for xform, polylines and walk,
    // replacing those of the previous call. Bit 1 of mode skips the fitting, as point queries
    // want; bit 4 keeps the fitting but suppresses the border, so that size queries draw nothing.
    pdc_core *pdc = p->core;
    Placement pl;
    double align[2] = {0, 0}, orientate = 0, boxsize[2] = {0, 0}, position[2] = {0, 0};
    double scale[2] = {1, 1};
    int fitmethod = 3;
    const char *attach = nullptr;
    char **sv = nullptr;
    if (r != nullptr) {
        pdc_get_optvalues("showborder", r, &pl.showborder, nullptr);
        pdc_get_optvalues("align", r, align, nullptr);
        pdc_get_optvalues("orientate", r, &orientate, nullptr);
        pdc_get_optvalues("boxsize", r, boxsize, nullptr);
        // A single value applies to both axes; the same is done for scale below.
        if (pdc_get_optvalues("position", r, position, nullptr) == 1)
            position[1] = position[0];
        pdc_get_optvalues("fitmethod", r, &fitmethod, nullptr);
        const int ns = pdc_get_optvalues("scale", r, scale, nullptr);
        if (ns == 1)
            scale[1] = scale[0];
        // Only the entries that were given are checked. A zero factor would collapse the path onto
        // a line or a point.
        for (int i = 0; i < ns; i++)
            if (scale[i] == 0)
                pdc_check_number_zero(pdc, "scale", 0);
        if (pdc_get_optvalues("attachmentpoint", r, nullptr, &sv))
            attach = sv[0];
        pdc_get_optvalues("clip", r, &pl.clip, nullptr);
    }
    // On a page whose y axis points down, y lengths and angles are negated so that the path keeps
    // its orientation. A path marked as mirrored is exempt.
    const double ydir = path->mirrored ? 1 : (p->page->y_direction < 0 ? -1 : 1);
    double refx = 0, refy = 0;
    bool use_ref = false;
    if (attach != nullptr && *attach != 0) {
        int i = find_point(path, attach);
        if (i < 0)
            pdf_raise<PDF_E_PATH_NOT_FOUND>(pdc, attach);
        // The attachment point is taken in path coordinates. It enters the matrix as a final
        // translation by its negated coordinates.
        refx = path->vertices[static_cast<size_t>(i)].x;
        refy = path->vertices[static_cast<size_t>(i)].y;
        use_ref = true;
    }

    if (!(mode & 1) && (boxsize[0] > 0 || boxsize[1] > 0)) {
        if (pl.showborder && !(mode & 4)) {
            // Saving and restoring around the border keeps the drawing of it from changing the
            // graphics state for the path that follows.
            pdf__save(p);
            pdf__rect(p, x, y, boxsize[0], boxsize[1]);
            pdf__stroke(p);
            pdf__restore(p);
        }
        /* the unfitted box at scale 1 */
        path->matrix = {1, 0, 0, 1, 0, 0};
        // The box is measured with the identity matrix and step size 1. Both members are
        // overwritten with the real placement further down.
        path->lscale = 1;
        double llx = 1e300, lly = 1e300, urx = -1e300, ury = -1e300;
        for (const auto &pl2 : polylines(path, 1))
            for (const pdc_vector &v : pl2) {
                llx = std::min(llx, v.x), lly = std::min(lly, v.y);
                urx = std::max(urx, v.x), ury = std::max(ury, v.y);
            }
        const double w = urx - llx, h = ury - lly;
        // Without points llx stays above urx, and a horizontal or vertical line has no height or
        // width to divide by; in both cases the path is placed unfitted.
        if (llx <= urx && w > PDC_FLOAT_PREC && h > PDC_FLOAT_PREC) {
            double fx = 1, fy = 1;
            // For a path of 50 by 20 in a box of 100 by 100, bx is 2 and by is 5. Meet and auto
            // use 2 for both axes so that the path fits inside, slice uses 5 so that the box is
            // covered, and entire uses 2 and 5, which distorts the path.
            const double bx = boxsize[0] / w, by = boxsize[1] / h;
            switch (fitmethod) {
            case 2: fx = fy = std::max(bx, by); break;
            case 3: case 5: fx = fy = std::min(bx, by); break;
            case 4: fx = bx, fy = by; break;
            default: break;
            }
            scale[0] *= fx;
            scale[1] *= fy;
            // First the free space is shared out by percentage, then the scaled lower left corner
            // of the path is taken off so that it lands on the box. In the example above with meet
            // and position center, the scaled size is 100 by 40, so dx is 0 - 2 * llx and dy is 30
            // - 2 * lly.
            const double dx = (boxsize[0] - w * fx) * position[0] / 100 - llx * fx;
            const double dy = (boxsize[1] - h * fy) * position[1] / 100 - lly * fy;
            x += dx;
            y += dy * ydir;
        }
    }

    // Matrix products do not commute, so the order is fixed: translation to (x, y), orientation,
    // alignment, scaling and finally the attachment point.
    pdc_matrix m{1, 0, 0, 1, x, y}, t;
    if (orientate != 0) {
        pdc_rotation_matrix(orientate * ydir, &t);
        pdc_multiply_matrix(&t, &m);
    }
    if (align[0] != 0 || align[1] != 0) {
        // The direction vector is turned into an angle in degrees: align {1 1} gives 45, or -45 if
        // the y axis points down.
        const double phi = std::atan2(align[1] * ydir, align[0]) * 180 / M_PI;
        pdc_rotation_matrix(phi, &t);
        pdc_multiply_matrix(&t, &m);
    }
    pdc_scale_matrix(scale[0], scale[1] * ydir, &t);
    pdc_multiply_matrix(&t, &m);
    if (use_ref) {
        pdc_translation_matrix(-refx, -refy, &t);
        pdc_multiply_matrix(&t, &m);
    }
    path->matrix = m;
    // The square root of the area factor is one average scale for lengths. Scaling by 2 and 8
    // gives an lscale of 4; rotation and mirroring do not change it.
    path->lscale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));

    /* subpath selection and the path's own attributes */
    path->selection.clear();
    if (r != nullptr) {
        std::vector<int> list(65535);
        const int n = pdc_get_optvalues("subpaths", r, list.data(), nullptr);
        // Zero as the only entry is the keyword "all" and leaves the selection empty, which
        // selected() takes as everything.
        bool all = n == 1 && list[0] == 0;
        if (n > 0 && !all) {
            // As soon as numbers are given the selection is not empty, even if none of them
            // exists. Numbers above nsubpaths are dropped, and a list with only such numbers
            // selects nothing.
            path->selection.assign(static_cast<size_t>(std::max(path->nsubpaths, 1)), false);
            for (int i = 0; i < n; i++)
                if (list[i] >= 1 && list[i] <= path->nsubpaths)
                    path->selection[static_cast<size_t>(list[i] - 1)] = true;
        }
    }
    path->attrs = pdf_pathgstate();
    if (r != nullptr)
        parse_attrs(p, r, &path->attrs);
    // After this, fill, stroke and close of the path are always 0 or 1. The other attributes keep
    // -1 for not given, so that apply_attrs leaves them alone.
    if (path->attrs.fill == -1) path->attrs.fill = 0;
    if (path->attrs.stroke == -1) path->attrs.stroke = 0;
    if (path->attrs.close == -1) path->attrs.close = 0;
    return pl;
}

/* Walks the vertices and issues the path operators; paint: with painting
 * by runs of equal attributes. */
bool walk(PDF *p, pdf_path *path, bool painting)
{
    const auto &v = path->vertices;
    const auto subs = subpath_numbers(path);
    bool drawn = false, open = false;
    const pdf_pathgstate *prev = nullptr;
    bool pfill = false, pstroke = false, pclose = false;
    // Starts outside any real coordinate range; the first move replaces it before a line is
    // compared with it.
    pdc_vector lastdrawn{1e300, 1e300};
    const pdf_pathgstate &pa = path->attrs;

    auto flush = [&]() {
        // The painting operator has to come before the restore, and a new save has to wait until
        // the previous path is painted, because PDF allows no graphics state operators while a
        // path is being built.
        if (open && painting) {
            paint(p, pfill, pstroke, pclose);
            pdf__restore(p);
        }
        open = false;
    };

    bool skip = false;
    for (size_t i = 0; i < v.size(); i++) {
        const pdf_vertex &vx = v[i];
        if (vx.type == vt_move) {
            // Leaves out subpaths that are not selected and moves that have no segment after them,
            // whether followed by another move or at the end. skip stays set for all vertices up
            // to the next move.
            skip = !selected(path, subs[i]) || (vx.flags & vf_empty) || i + 1 == v.size();
            if (skip)
                continue;
            bool fill = pa.fill == 1, stroke = pa.stroke == 1, close = pa.close == 1;
            const pdf_pathgstate *own = vx.attrs.get();
            if (own != nullptr) {
                // A subpath can switch filling and stroking off but not on: the path must have
                // them on as well. Closing is different, there the subpath's setting wins either
                // way.
                if (own->fill == 0) fill = false;
                if (own->stroke == 0) stroke = false;
                if (own->close != -1) close = own->close == 1;
            }
            if (painting) {
                if (!fill && !stroke) {
                    skip = true;
                    continue;
                }
                const pdf_pathgstate *attrs = own != nullptr ? own : &pa;
                // A new run starts if the painting operator would differ or if other attributes
                // apply. Changing between the path's attributes and a subpath's own ones always
                // counts as a difference; two sets of own attributes are compared by digest. prev
                // is dereferenced only when a run is open, and by then it has been set.
                const bool changed = !open || fill != pfill || stroke != pstroke ||
                                     close != pclose ||
                                     (prev != attrs &&
                                      (own == nullptr || prev == &pa ||
                                       prev->digest != attrs->digest));
                if (changed) {
                    flush();
                    pdf__save(p);
                    // The path's attributes are already in force when pdf__draw_path calls this,
                    // so a subpath's own attributes only add to or override them, and the restore
                    // in flush takes them back.
                    apply_attrs(p, attrs, fill, stroke, path->lscale);
                    open = true;
                }
                prev = attrs;
                pfill = fill, pstroke = stroke, pclose = close;
            }
            const pdc_vector q = xform(path, vx.x, vx.y);
            pdf__moveto(p, q.x, q.y);
            lastdrawn = q;
            drawn = true;
            continue;
        }
        if (skip)
            continue;
        if (vx.type == vt_line) {
            const pdc_vector q = xform(path, vx.x, vx.y);
            // Lines without length are dropped, for example a closing line whose end is already
            // reached. The comparison uses placed coordinates.
            if (q.x != lastdrawn.x || q.y != lastdrawn.y)
                pdf__lineto(p, q.x, q.y);
            lastdrawn = q;
        } else if (vx.type == vt_curve) {
            pdc_vector c1, c2;
            curve_controls(path, i, &c1, &c2);
            const pdc_vector a = xform(path, c1.x, c1.y), b = xform(path, c2.x, c2.y),
                             q = xform(path, vx.x, vx.y);
            pdf__curveto(p, a.x, a.y, b.x, b.y, q.x, q.y);
            lastdrawn = q;
        } else if (vx.type == vt_circular) {
            const pdc_vector c = xform(path, v[i - 1].x, v[i - 1].y), q = xform(path, vx.x, vx.y);
            pdf__circular_arc(p, c.x, c.y, q.x, q.y);
            lastdrawn = q;
        }
    }
    // Paints the last run, since no further move follows to trigger it. When not painting, the
    // path is left open for the caller.
    flush();
    return drawn;
}

/* A rounded corner at c between straight segments from a and to b: the
 * line ends at the first tangent point, an arc through the middle point
 * reaches the second; false when the corner stays sharp. */
bool round_corner(pdc_vector a, pdc_vector c, pdc_vector b, double r, bool inverted,
                  pdc_vector *t1, pdc_vector *mid, pdc_vector *t2)
{
    const double la = std::hypot(a.x - c.x, a.y - c.y), lb = std::hypot(b.x - c.x, b.y - c.y);
    // Without two legs of measurable length there is no direction to compute, and the division
    // below would fail.
    if (la < 1e-6 || lb < 1e-6)
        return false;
    const pdc_vector u1{(a.x - c.x) / la, (a.y - c.y) / la};
    const pdc_vector u2{(b.x - c.x) / lb, (b.y - c.y) / lb};
    // The angle between the two legs. The clamp is needed because rounding can push the product
    // slightly past 1, for which acos gives no number.
    const double inner = std::acos(std::clamp(u1.x * u2.x + u1.y * u2.y, -1.0, 1.0));
    if (inner < 1e-9 || M_PI - inner < 1e-9)           /* parallel segments */
        return false;
    // For a right angle and r = 10 the distance is 10 * tan(45 degrees) = 10. The sharper the
    // corner, the further out the tangent points lie, so the corner stays sharp if one of them
    // would reach or pass the end of its leg.
    const double d = r * std::tan((M_PI - inner) / 2);  /* corner to tangent point */
    if (!(d > 0.001) || d >= la || d >= lb)
        return false;
    *t1 = {c.x + u1.x * d, c.y + u1.y * d};
    *t2 = {c.x + u2.x * d, c.y + u2.y * d};
    // The sum of the two unit vectors points along the bisector. It cannot vanish, as legs in
    // opposite directions were turned away above.
    const double wl = std::hypot(u1.x + u2.x, u1.y + u2.y);
    const pdc_vector w{(u1.x + u2.x) / wl, (u1.y + u2.y) / wl};
    // In the right angle example k is 10 / 0.7071 - 10 = 4.14, measured from the corner along the
    // bisector.
    const double k = r / std::sin(inner / 2) - r;       /* corner to the arc's middle */
    *mid = {c.x + w.x * k, c.y + w.y * k};
    // The middle point is reflected at the middle of the chord, so the arc bulges away from the
    // corner. In the example the chord lies 7.07 from the corner, and the middle point moves from
    // 4.14 to 10.
    if (inverted) {
        const pdc_vector chord{(t1->x + t2->x) / 2, (t1->y + t2->y) / 2};
        *mid = {2 * chord.x - mid->x, 2 * chord.y - mid->y};
    }
    return true;
}

/* the vertices of the subpath [start, end) with closing and rounded
 * corners applied, appended to out */
void shape_subpath(const std::vector<pdf_vertex> &v, size_t start, size_t end, bool close,
                   double radius, bool inverted, std::vector<pdf_vertex> *out)
{
    std::vector<pdf_vertex> s(v.begin() + static_cast<std::ptrdiff_t>(start),
                              v.begin() + static_cast<std::ptrdiff_t>(end));
    const pdf_vertex mv = s.front();
    // The closing line is added as a real vertex so that it can take part in the rounding and also
    // closes subpaths that are not the last of their run. None is needed if the subpath already
    // ends at its start.
    if (close && s.size() > 1 && (s.back().x != mv.x || s.back().y != mv.y)) {
        pdf_vertex l;
        l.x = mv.x, l.y = mv.y, l.type = vt_line;
        s.push_back(l);
    }
    // A corner needs two segments, so at least three vertices.
    if (!(radius > 0) || s.size() < 3) {
        out->insert(out->end(), s.begin(), s.end());
        return;
    }
    auto at = [&](size_t i) { return pdc_vector{s[i].x, s[i].y}; };
    auto vertex = [](pdc_vector q, int type) {
        pdf_vertex x;
        x.x = q.x, x.y = q.y, x.type = type;
        return x;
    };
    const size_t k = s.size() - 1;
    /* a closed subpath also rounds the corner at its start, between its
     * closing line and its first line */
    const bool closed = close && s[k].type == vt_line && s[k].x == mv.x && s[k].y == mv.y;
    pdc_vector st1{}, smid{}, st2{};
    // Asks for at least three segments, counting the closing line, and a line at both sides of the
    // start. For a closed square (0,0), (100,0), (100,100), (0,100) with radius 10, st1 is (0, 10)
    // and st2 is (10, 0).
    const bool start_round = closed && k >= 3 && s[1].type == vt_line &&
                             round_corner(at(k - 1), at(0), at(1), radius, inverted, &st1,
                                          &smid, &st2);
    // A rounded start moves the first point to the second tangent point, where the last arc will
    // end; in the square that is (10, 0). The copy keeps the attributes and flags of the move,
    // which walk relies on.
    pdf_vertex first = s[0];
    if (start_round)
        first.x = st2.x, first.y = st2.y;
    out->push_back(first);
    for (size_t i = 1; i <= k; i++) {
        pdc_vector t1, mid, t2;
        // The last vertex is the start corner, whose points were computed beforehand; the general
        // case below would look for a vertex after the last one.
        if (i == k && start_round) {
            t1 = st1, mid = smid, t2 = st2;
        } else if (!(i < k && s[i].type == vt_line && s[i + 1].type == vt_line &&
                     round_corner(at(i - 1), at(i), at(i + 1), radius, inverted, &t1, &mid,
                                  &t2))) {
            out->push_back(s[i]);
            continue;
        }
        // Copying the original vertex keeps its name and flags. The three vertices form a line to
        // the tangent point and an arc: at (100, 0) of the square they are (90, 0), (97.07, 2.93)
        // and (100, 10).
        pdf_vertex line = s[i];
        line.x = t1.x, line.y = t1.y;
        out->push_back(line);
        out->push_back(vertex(mid, vt_control));
        out->push_back(vertex(t2, vt_circular));
    }
}

}  // namespace

// A handle is the index of a slot. Slots of deleted paths stay in the list as null pointers, so
// null comes back for them as well as for numbers outside the list.
pdf_path *pdf_isvalid_path(PDF *p, int h)
{
    if (p->paths == nullptr || h < 0 || h >= static_cast<int>(p->paths->paths.size()))
        return nullptr;
    return p->paths->paths[static_cast<size_t>(h)].get();
}

int pdf_new_path(PDF *p)
{
    pdf_path_state *s = pstate(p);
    pdf_register_handle_check(p, PDC_OT_PATHHANDLE, check_path_handle);
    // The first free slot is reused before the list grows, so the handle number of a deleted path
    // can later stand for a new one.
    for (size_t i = 0; i < s->paths.size(); i++) {
        if (!s->paths[i]) {
            s->paths[i] = std::make_unique<pdf_path>();
            return static_cast<int>(i);
        }
    }
    s->paths.push_back(std::make_unique<pdf_path>());
    return static_cast<int>(s->paths.size()) - 1;
}

// Appends a vertex in final path coordinates, without applying origin or current point, and
// returns the new number of vertices, or 0 for an invalid handle. It can move the vertices in
// memory, so references to them must be taken afterwards.
int pdf_new_vertex(PDF *p, int h, double x, double y, int type)
{
    pdf_path *path = pdf_isvalid_path(p, h);
    if (path == nullptr)
        return 0;
    if (type == vt_move) {
        // A move directly after a move leaves the earlier one without segments. The flag lets walk
        // pass over it, while it still counts as a subpath.
        if (!path->vertices.empty() && path->vertices.back().type == vt_move)
            path->vertices.back().flags |= vf_empty;
        path->nsubpaths++;
    }
    pdf_vertex v;
    v.x = x, v.y = y, v.type = type;
    path->vertices.push_back(std::move(v));
    return static_cast<int>(path->vertices.size());
}

int pdf_get_number_nsubpaths(PDF *p, int h)
{
    pdf_path *path = pdf_isvalid_path(p, h);
    return path == nullptr ? 0 : path->nsubpaths;
}

int pdf_get_number_vertices(PDF *p, int h)
{
    pdf_path *path = pdf_isvalid_path(p, h);
    return path == nullptr ? 0 : static_cast<int>(path->vertices.size());
}

// A mirrored path is exempt from the y reversal in place_path and pdf__info_path. An invalid
// handle is ignored.
void pdf_set_path_mirrored(PDF *p, int h, pdc_bool flag)
{
    if (pdf_path *path = pdf_isvalid_path(p, h))
        path->mirrored = flag;
}

int pdf__add_path_point(PDF *p, int h, double x, double y, const char *type, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdc_check_number(pdc, "x", x);
    pdc_check_number(pdc, "y", y);
    if (type == nullptr || *type == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "type");
    const int vt = pdc_get_keycode_ci(type, vertextype_keylist);
    if (vt == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "type", type);

    const bool is_move = vt == vt_move;
    // Arguments and options are checked before a path is created, so an error in them leaves no
    // new path behind.
    pdc_optlist_guard opts(pdc, optlist, is_move ? movepoint_options : otherpoint_options);
    pdc_resopt *r = opts.get();

    bool created = false;
    // A negative handle asks for a new path, and its handle is the return value.
    if (h < 0) {
        pstate(p);
        pdf_register_handle_check(p, PDC_OT_PATHHANDLE, check_path_handle);
        h = pdf_new_path(p);
        created = true;
    }
    pdf_path *path = get_path(p, h);

    // An arc needs one control point directly before it. A curve needs that too, and three earlier
    // vertices in all: after move and control alone, curve_controls would have nothing to derive
    // the first control point from.
    if ((vt == vt_curve || vt == vt_circular) &&
        (path->vertices.empty() || path->vertices.back().type != vt_control ||
         (vt == vt_curve && path->vertices.size() < 3))) {
        // The caller has not received the handle yet and could not release the path, so it is
        // deleted before the error is raised.
        if (created)
            pdf__delete_path(p, h);
        pdf_raise<PDF_E_PREVIOUS_CONTROL_MISSING>(pdc, type);
    }

    pdc_bool relative = pdc_false, polar = pdc_false, radians = pdc_false;
    const char *name = nullptr;
    char **sv = nullptr;
    if (r != nullptr) {
        pdc_get_optvalues("relative", r, &relative, nullptr);
        pdc_get_optvalues("polar", r, &polar, nullptr);
        pdc_get_optvalues("radians", r, &radians, nullptr);
        if (pdc_get_optvalues("name", r, nullptr, &sv))
            name = sv[0];
    }
    // x is the radius and y the angle, in degrees unless radians is set: (10, 90) becomes (0, 10).
    if (polar) {
        const double phi = radians ? y : y * 0.0174532925199433;
        const double rr = x;
        x = rr * std::cos(phi);
        y = rr * std::sin(phi);
    }
    // An origin adds no vertex. It only shifts the absolute points that are added later; those
    // already stored stay where they are.
    if (vt == vt_origin) {
        if (relative)
            path->ox += x, path->oy += y;
        else
            path->ox = x, path->oy = y;
        return h;
    }
    // A path that begins with another point type gets a move to the origin first. This keeps the
    // rule that vertices start with a move, on which polylines, selected and the subpath numbers
    // depend.
    if (path->vertices.empty() && !is_move) {
        pdf_new_vertex(p, h, path->ox, path->oy, vt_move);
        path->cx = path->ox, path->cy = path->oy;
    }
    // With origin (100, 100), an absolute (10, 0) is stored as (110, 100), and a relative (10, 0)
    // after it as (120, 100).
    if (relative)
        x += path->cx, y += path->cy;
    else
        x += path->ox, y += path->oy;

    pdf_new_vertex(p, h, x, y, vt);
    pdf_vertex &v = path->vertices.back();
    v.flags |= (relative ? vf_relative : 0) | (radians ? vf_radians : 0) | (polar ? vf_polar : 0);
    if (name != nullptr)
        v.name = name;
    if (is_move && r != nullptr) {
        auto a = std::make_shared<pdf_pathgstate>();
        // Attributes are attached only if at least one drawing option was given, so a null pointer
        // means that the subpath uses those of the path. Copies of the vertex share the same
        // object.
        if (parse_attrs(p, r, a.get())) {
            v.attrs = a;
            if (a->close == 1)
                path->has_close = pdc_true;
        }
    }
    // Control points do not move the current point, so with relative coordinates the control
    // points and the end of a segment all count from the segment's start.
    if (vt != vt_control)
        path->cx = x, path->cy = y;
    return h;
}

void pdf__draw_path(PDF *p, int h, double x, double y, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_path *path = get_path(p, h);
    pdc_check_number(pdc, "x", x);
    pdc_check_number(pdc, "y", y);
    pdc_optlist_guard opts(pdc, optlist, drawpath_options);
    const Placement pl = place_path(p, path, x, y, opts.get(), 0);

    const pdf_pathgstate &a = path->attrs;
    if (a.fill != 1 && a.stroke != 1 && !pl.clip)
        return;

    /* closing and rounded corners work on a copy of the vertices; the
     * points as added are put back afterwards */
    std::vector<pdf_vertex> kept;
    bool rebuilt = false;
    {
        bool need = a.close == 1 || a.round > 0;
        for (const pdf_vertex &v : path->vertices)
            if (v.attrs && (v.attrs->close == 1 || v.attrs->round > 0))
                need = true;
        if (need) {
            // A closing line or rounding radius can come from the path or from a single subpath;
            // either one makes the reshaping necessary for the whole path.
            kept = path->vertices;
            std::vector<pdf_vertex> nv;
            size_t start = 0;
            auto finish = [&](size_t end) {
                // The move at index 0 calls this with an empty range. With moves at 0 and 4 and 9
                // vertices in all, the ranges handled are [0, 4) and [4, 9).
                if (end <= start)
                    return;
                const pdf_pathgstate *own = kept[start].attrs.get();
                // The subpath's own close setting and radius go before those of the path. An own
                // radius of 0 counts as given and keeps the corners of that subpath sharp.
                const bool cl = own != nullptr && own->close != -1 ? own->close == 1
                                                                   : a.close == 1;
                const bool ownround = own != nullptr && own->round >= 0;
                const double radius = ownround ? own->round : a.round;
                const bool inverted = ownround ? own->round_inverted : a.round_inverted;
                shape_subpath(kept, start, end, cl, radius, inverted, &nv);
            };
            for (size_t i = 0; i < kept.size(); i++) {
                if (kept[i].type == vt_move) {
                    finish(i);
                    start = i;
                }
            }
            // The last subpath has no move after it and is finished here.
            finish(kept.size());
            path->vertices = std::move(nv);
            rebuilt = true;
        }
    }

    if (a.fill == 1 || a.stroke == 1) {
        // The fill rule is saved and put back by hand around the drawing, so that the option does
        // not outlast this call.
        const int fillrule = p->page->ppt->fillrule;
        pdf__save(p);
        apply_attrs(p, &a, a.fill == 1, a.stroke == 1, path->lscale);
        walk(p, path, true);
        pdf__restore(p);
        p->page->ppt->fillrule = fillrule;
    }
    // Clipping comes after painting, so the path itself is drawn unclipped. It runs outside the
    // save and restore above and therefore stays in effect after the call. The path is built a
    // second time without regard to fill or stroke of the subpaths, so all selected ones with
    // segments form the clipping area.
    if (pl.clip) {
        const int fillrule = p->page->ppt->fillrule;
        if (a.fillrule != -1)
            p->page->ppt->fillrule = a.fillrule;
        // The clip operator needs a current path, so it is issued only if walk has built one.
        if (walk(p, path, false))
            pdf__clip(p);
        p->page->ppt->fillrule = fillrule;
    }
    if (rebuilt)
        path->vertices = std::move(kept);
}

double pdf__info_path(PDF *p, int h, const char *keyword, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_path *path = get_path(p, h);
    if (keyword == nullptr || *keyword == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "keyword");
    const int key = pdc_get_keycode_ci(keyword, info_keylist);
    if (key == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "keyword", keyword);
    pdc_optlist_guard opts(pdc, optlist, infopath_options);
    pdc_resopt *r = opts.get();
    double refsize = 1, refpoint[2] = {0, 0};
    if (r != nullptr) {
        pdc_get_optvalues("refsize", r, &refsize, nullptr);
        pdc_get_optvalues("refpoint", r, refpoint, nullptr);
    }

    // Answered before placing, so this query leaves the matrix and attributes of the path as they
    // are.
    if (key == ik_numpoints)
        return static_cast<double>(path->vertices.size());
    if (key == ik_px || key == ik_py) {
        char **sv = nullptr;
        if (r == nullptr || !pdc_get_optvalues("name", r, nullptr, &sv))
            pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "name");
        // Fitting is skipped here, so a boxsize has no influence on the coordinates of a point.
        place_path(p, path, refpoint[0], refpoint[1], r, 1);
        const int i = find_point(path, sv[0]);
        if (i < 0)
            pdf_raise<PDF_E_PATH_NOT_FOUND>(pdc, sv[0]);
        const pdf_vertex &v = path->vertices[static_cast<size_t>(i)];
        const pdc_vector q = xform(path, v.x, v.y);
        return key == ik_px ? q.x : q.y;
    }

    if (path->nsubpaths == 0)
        return -1;
    if (path->nsubpaths > 1024)
        pdf_raise<PDF_E_TOO_MANY_SUBPATHS>(pdc, "1024");
    place_path(p, path, refpoint[0], refpoint[1], r, 4);
    double llx = 1e300, lly = 1e300, urx = -1e300, ury = -1e300;
    // refsize is the step length for flattening: a smaller value gives more points on curves and a
    // tighter box, at more cost.
    for (const auto &pl : polylines(path, refsize))
        for (const pdc_vector &v : pl) {
            llx = std::min(llx, v.x), lly = std::min(lly, v.y);
            urx = std::max(urx, v.x), ury = std::max(ury, v.y);
        }
    // Happens if the selection leaves no points; -1 is returned just as for a path without
    // subpaths.
    if (llx > urx)
        return -1;
    // The placement has negated y, so the range is turned back: placed values from -30 to -10 give
    // lly = 10 and ury = 30. Swapping the two ends keeps lly the smaller one.
    if (p->page->y_direction < 0 && !path->mirrored) {
        const double a = -ury, b = -lly;
        lly = a, ury = b;
    }
    switch (key) {
    case ik_width: return urx - llx;
    case ik_height: return ury - lly;
    // The corners are numbered from (llx, lly) as 1 through (urx, lly) and (urx, ury) to (llx,
    // ury) as 4.
    case ik_x1: case ik_x4: return llx;
    case ik_y1: case ik_y2: return lly;
    case ik_x2: case ik_x3: return urx;
    case ik_y3: case ik_y4: return ury;
    case ik_boundingbox: {
        // The box is returned as a new path, which exists until it is deleted by its handle or
        // together with all paths.
        const int b = pdf_new_path(p);
        pdf_new_vertex(p, b, llx, lly, vt_move);
        pdf_new_vertex(p, b, urx, lly, vt_line);
        pdf_new_vertex(p, b, urx, ury, vt_line);
        pdf_new_vertex(p, b, llx, ury, vt_line);
        return pdf_handle_out(p, b);
    }
    default: return 0;
    }
}

void pdf__delete_path(PDF *p, int h)
{
    get_path(p, h);
    // Only the slot is emptied; the list keeps its length so that the handles of the other paths
    // stay valid.
    p->paths->paths[static_cast<size_t>(h)].reset();
}

void pdf_delete_paths(PDF *p)
{
    if (p->paths != nullptr)
        pdf_delete_state(p, p->paths);
}
