/* Textflow wrap shapes: the shapes of the fit option "wrap" (rectangles,
 * polygons, circles, Bezier outlines, path objects, placed matchboxes) as
 * closed outlines, and the free segments of a line's strip around them
 * or, with inversefill, inside them. */
#include "p_textflow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "p_font.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_mbox.h"
#include "p_pathobj.h"
#include "pc_logging.h"
#include "pc_util.h"

namespace {

// The values are what filled_at tests: 0 fills where the winding number is not zero, anything else
// where it is odd. pdf_parse_wrap_shapes presets 1, so even-odd holds when the option is absent.
const pdc_keyconn fillrule_keylist[] = {{"winding", 0}, {"evenodd", 1}, PDC_KEY_TERMINATE};

// The shape options stay plain strings here. Each string is split later by its own reader, a point
// list by read_points and a path entry by the table of wrappath_options.
const pdc_defopt wrap_options[] = {
    {"offset", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"lineheight", PDC_OT_DOUBLE, 0u, 2, 2, 0.0, PDC_FLOAT_MAX, pdf_boxheight_keylist},
    {"addfitbox", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"inversefill", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"fillrule", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, fillrule_keylist},
    {"beziers", PDC_OT_STRING, 0u, 1, 8191, 0.0, PDC_INT_MAX, nullptr},
    {"circles", PDC_OT_STRING, 0u, 1, 8191, 0.0, PDC_INT_MAX, nullptr},
    {"boxes", PDC_OT_STRING, 0u, 1, 8191, 0.0, PDC_INT_MAX, nullptr},
    {"polygons", PDC_OT_STRING, 0u, 1, 8191, 0.0, PDC_INT_MAX, nullptr},
    {"paths", PDC_OT_STRING, 0u, 1, 8191, 0.0, PDC_INT_MAX, nullptr},
    {"usematchboxes", PDC_OT_STRING, 0u, 1, 8191, 0.0, PDC_INT_MAX, nullptr},
    {"creatematchboxes", PDC_OT_STRING, 0u, 1, 8191, 0.0, PDC_INT_MAX, nullptr},
    PDC_OPT_TERMINATE};

/* a path entry: the options of text on a path without its own ones, and
 * where the path goes */
const pdc_defopt *wrappath_options()
{
    // Built on the first call and never changed afterwards, so the pointer handed out by data()
    // stays valid for later option lists.
    static const std::vector<pdc_defopt> table = [] {
        std::vector<pdc_defopt> t;
        for (const pdc_defopt *d = pdf_pathtext_options; d->name != nullptr; d++)
            if (std::strcmp(d->name, "startoffset") != 0 && std::strcmp(d->name, "tolerance") != 0)
                t.push_back(*d);
        t.push_back({"refpoint", PDC_OT_DOUBLE, PDC_OF_PERCENT, 2, 2, PDC_FLOAT_MIN,
                     PDC_FLOAT_MAX, nullptr});
        // The copying loop stops before the source table's terminator, so the new table needs one
        // of its own.
        t.push_back(PDC_OPT_TERMINATE);
        return t;
    }();
    return table.data();
}

// Bounds the points of a flattened Bezier outline; bezier_shape thins out its curves when it gets
// near.
constexpr int max_outline = PDC_MAX_VERTICES;

/* The points of a point list in the fitbox's coordinates: a value with
 * "%" is a percentage of the fitbox width (x, from its left edge) or
 * height (y, from its bottom edge); from the second point on a value with
 * "r" is counted from the previous point. */
std::vector<pdc_vector> read_points(PDF *p, const pdf_textflow *tf, const char *key,
                                    const char *list)
{
    char **items = nullptr;
    const int n = pdc_split_stringlist(p->core, list, nullptr, 0, &items);
    // Frees the split list whenever the function is left, also from the error branches below.
    struct guard {
        pdc_core *pdc;
        char **items;
        ~guard() { pdc_cleanup_stringlist(pdc, items); }
    } g{p->core, items};
    // A list needs at least one full x, y pair. Callers check for the number of points their own
    // shape needs.
    if (n < 2 || n % 2 != 0)
        pdf_raise<PDC_E_OPT_BAD_EXPRESSION>(p->core, key, list);
    const double w = tf->fitbox[2] - tf->fitbox[0], h = tf->fitbox[3] - tf->fitbox[1];
    std::vector<pdc_vector> out;
    out.reserve((size_t) n / 2);
    for (int i = 0; i < n; i += 2) {
        double v[2];
        for (int c = 0; c < 2; c++) {
            const char *s = items[i + c];
            char *end = nullptr;
            double x = std::strtod(s, &end);
            // end == s means that no digits were read. Infinity and NaN must be refused here,
            // because they would spread into the bounding boxes and the sorting of the intervals.
            if (end == s || !std::isfinite(x) || std::fabs(x) > PDC_FLOAT_MAX)
                pdf_raise<PDC_E_OPT_BAD_EXPRESSION>(p->core, key, list);
            const bool pc = *end == '%';
            const bool rel = *end == 'r';
            if ((pc || rel) && end[1] != 0)
                pdf_raise<PDC_E_OPT_BAD_EXPRESSION>(p->core, key, list);
            if (!pc && !rel && *end != 0)
                pdf_raise<PDC_E_OPT_BAD_EXPRESSION>(p->core, key, list);
            // The previous point is already converted, so a relative value adds to a final
            // coordinate. With a fitbox from x = 100 to 300, "25%" gives 100 + 0.25 * 200 = 150,
            // and "50r" in the next point gives 200. In the first point "r" has nothing to refer
            // to and the number is taken as it stands.
            if (rel && i > 0)
                x += c == 0 ? out.back().x : out.back().y;
            else if (pc)
                x = c == 0 ? tf->fitbox[0] + x / 100 * w : tf->fitbox[1] + x / 100 * h;
            v[c] = x;
        }
        out.push_back({v[0], v[1]});
    }
    return out;
}

// Accepts two opposite corners in either order. poly stays empty, and that is how the rest of the
// code tells a rectangle from an outline.
pdf_wrapbox rect_shape(double x1, double y1, double x2, double y2)
{
    pdf_wrapbox b;
    b.box[0] = std::min(x1, x2);
    b.box[1] = std::min(y1, y2);
    b.box[2] = std::max(x1, x2);
    b.box[3] = std::max(y1, y2);
    return b;
}

// Shoelace sum, positive for a counter-clockwise outline with y pointing up. It needs the closing
// point in the list: (0,0) (2,0) (2,1) (0,1) (0,0) adds up to 0 + 2 + 2 + 0, half of which is 2.
double signed_area(const std::vector<pdc_vector> &v)
{
    double a = 0;
    for (size_t i = 0; i + 1 < v.size(); i++)
        a += v[i].x * v[i + 1].y - v[i + 1].x * v[i].y;
    return a / 2;
}

/* the outline's runs of edges monotone in y, once per shape */
void index_edges(pdf_wrapbox &b)
{
    const std::vector<pdc_vector> &v = b.poly;
    b.chains.clear();
    // Used as a factor on the edge directions, so that a simple outline counts +1 inside whichever
    // way it was drawn. Without it two overlapping shapes of opposite direction would cancel out
    // under the winding rule.
    b.orientation = signed_area(v) < 0 ? -1 : 1;
    size_t first = 0;
    int dir = 0;
    for (size_t i = 0; i + 1 < v.size(); i++) {
        // A horizontal edge gives 0 and neither ends a run nor changes its direction; it stays in
        // the run that is open.
        const int d = v[i + 1].y > v[i].y ? 1 : v[i + 1].y < v[i].y ? -1 : 0;
        if (d != 0 && dir != 0 && d != dir) {
            b.chains.emplace_back(first, i);
            first = i;
        }
        if (d != 0)
            dir = d;
    }
    if (v.size() >= 2)
        b.chains.emplace_back(first, v.size() - 1);
}

/* an outline: closed, with its bounding box */
pdf_wrapbox outline_shape(std::vector<pdc_vector> pts)
{
    pdf_wrapbox b;
    if (pts.empty())
        return b;
    // The area, the chains and the border drawing all walk from point to point and expect the last
    // point to repeat the first.
    if (pts.back().x != pts.front().x || pts.back().y != pts.front().y)
        pts.push_back(pts.front());
    b.box[0] = b.box[1] = 1e300;
    b.box[2] = b.box[3] = -1e300;
    for (const pdc_vector &v : pts) {
        b.box[0] = std::min(b.box[0], v.x);
        b.box[1] = std::min(b.box[1], v.y);
        b.box[2] = std::max(b.box[2], v.x);
        b.box[3] = std::max(b.box[3], v.y);
    }
    b.poly = std::move(pts);
    // Reads b.poly, so it has to follow the move of the points. Code that changes poly later must
    // index it again.
    index_edges(b);
    return b;
}

/* The flattened circle.  The polygon lies around the circle, so that no
 * text enters it; with inversefill it lies inside, so that no text leaves
 * it. */
pdf_wrapbox circle_shape(const pdc_vector &c, double r, double flatness, bool inner)
{
    pdc_circarc arc{};
    arc.center = c;
    arc.radius = r;
    arc.sweep = 2 * M_PI;
    arc.start = {c.x + r, c.y};
    arc.end = arc.start;
    // The lower limit also keeps the cosine below well away from zero, which it would reach at
    // three points.
    const int n = std::max(16, std::min(pdc_circarc_num_vertices(&arc, flatness), 4096));
    // The n points, first and last equal, make n - 1 edges. The middle of an edge lies at rr *
    // cos(pi / (n - 1)) from the centre, so dividing by the cosine makes the edges touch the
    // circle from outside. With n = 16 the factor is 1 / cos(12 degrees), about 1.022, and radius
    // 100 becomes about 102.2.
    const double rr = inner ? r : r / std::cos(M_PI / (n - 1));
    arc.start = arc.end = {c.x + rr, c.y};
    std::vector<pdc_vector> pts((size_t) n);
    pdc_circarc2polyline(&arc, n, pts.data());
    return outline_shape(std::move(pts));
}

/* a closed outline of cubic curves: it starts at the last point, then
 * each group of three points gives two control points and an end point */
pdf_wrapbox bezier_shape(PDF *p, const std::vector<pdc_vector> &v, const char *list,
                         double flatness)
{
    if (v.size() < 3 || v.size() % 3 != 0)
        pdf_raise<PDC_E_OPT_BAD_EXPRESSION>(p->core, "beziers", list);
    std::vector<pdc_vector> pts;
    pts.reserve(v.size() * 20);
    pdc_vector last = v.back();
    pts.push_back(last);
    for (size_t i = 0; i + 2 < v.size(); i += 3) {
        // Length of the control polygon, which is never shorter than the curve itself, so the
        // point count errs on the fine side.
        const double len = pdc_get_vector_length(&last, &v[i]) +
                           pdc_get_vector_length(&v[i], &v[i + 1]) +
                           pdc_get_vector_length(&v[i + 1], &v[i + 2]);
        // About two points per flatness unit: length 50 at flatness 1 gives 100. The limit is
        // applied before the cast, since a huge quotient would not fit an int.
        int n = flatness > 0 ? (int) std::min(2 * len / flatness, 1e5) : 64;
        n = std::max(n, 4);
        // Once the budget is used up a curve gets two points and becomes a straight chord, so the
        // outline still closes.
        if ((int) pts.size() + n > max_outline)
            n = std::max(2, max_outline - (int) pts.size());
        std::vector<pdc_vector> seg((size_t) n);
        pdc_bezier2polyline(&last, &v[i], &v[i + 1], &v[i + 2], n, seg.data());
        // The segment's first point is skipped because it is already stored as the end of the
        // previous one.
        pts.insert(pts.end(), seg.begin() + 1, seg.end());
        last = v[i + 2];
    }
    return outline_shape(std::move(pts));
}

void add_paths(PDF *p, pdf_textflow *tf, const char *list, double flatness)
{
    pdc_optlist_guard g(p->core, list, wrappath_options());
    pdc_resopt *r = g.get();
    int path = -1;
    if (r == nullptr || !pdc_get_optvalues("path", r, &path, nullptr))
        pdf_raise<PDC_E_REQ_OPT_MISSING>(p->core, "path");
    double ref[2] = {0, 0};
    if (pdc_get_optvalues("refpoint", r, ref, nullptr)) {
        // A percentage arrives here as a fraction, so it is not divided by 100 as in read_points:
        // 0.5 in a fitbox from 100 to 300 gives 200.
        if (pdc_is_lastopt_percent(r, 0))
            ref[0] = tf->fitbox[0] + ref[0] * (tf->fitbox[2] - tf->fitbox[0]);
        if (pdc_is_lastopt_percent(r, 1))
            ref[1] = tf->fitbox[1] + ref[1] * (tf->fitbox[3] - tf->fitbox[1]);
    }
    double refsize = flatness / 2;
    pdc_get_optvalues("refsize", r, &refsize, nullptr);
    // Written as a negated comparison so that a NaN also ends up at the lower limit.
    if (!(refsize > 0.01))
        refsize = 0.01;
    for (auto &pl : pdf_get_path_polylines(p, path, ref[0], ref[1], r, refsize))
        if (pl.size() > 2)
            tf->wraps.push_back(outline_shape(std::move(pl)));
}

void add_matchboxes(PDF *p, pdf_textflow *tf, const char *value)
{
    int first = 0, last = -1;
    const char *name = pdf_get_usematchbox(p, "usematchboxes", value, &first, &last);
    if (name == nullptr) {
        char **items = nullptr;
        const int n = pdc_split_stringlist(p->core, value, nullptr, PDC_SPLIT_ISOPTLIST, &items);
        // Copied before the list is released, as the message still needs the text.
        const std::string first_item = n > 0 ? items[0] : value;
        pdc_cleanup_stringlist(p->core, items);
        pdf_raise<PDF_E_MATCHBOX_NOT_FOUND>(p->core, first_item.c_str());
    }
    const std::string boxname = name;
    for (int i = first; i <= last; i++) {
        const pdf_mbox *mb = pdf_get_mbox(p, nullptr, boxname.c_str(), i, nullptr);
        // The range may reach beyond the existing rectangles; the first number without one ends
        // the loop without an error.
        if (mb == nullptr)
            break;
        pdc_vector pts[4];
        pdf_get_mbox_rectangle(p, mb, pts);
        pdc_rectangle rc;
        // The shape is stored as an upright rectangle, so a matchbox lying at an angle is not
        // followed along its slanted sides.
        pdc_polyline2rect(pts, 4, &rc);
        tf->wraps.push_back(rect_shape(rc.llx, rc.lly, rc.urx, rc.ury));
    }
}

/* the lengths above and below the baseline of a lineheight value */
double lineheight_extent(PDF *p, double v, const pdf_text_options *to, double spacing)
{
    if (v == -10000)
        return spacing;
    return std::fabs(pdf_get_font_textyextent(p, to, v));
}

/* An edge of a shape's outline that reaches into the strip; dir is the
 * change of the winding number when a scan line passes it from left to
 * right. */
struct Edge {
    pdc_vector a, c;
    int dir;
    double lo, hi;   /* its extent in y */
};

/* The x intervals that the edges fill at height y under the fill rule. */
void filled_at(const std::vector<Edge> &edges, double y, int fillrule,
               std::vector<std::pair<double, double>> &out)
{
    struct Crossing {
        double x;
        int dir;
    };
    std::vector<Crossing> xs;
    for (const Edge &e : edges) {
        // Half open, so a corner shared by two rising edges counts once, not twice. Horizontal
        // edges have lo == hi and drop out, which also keeps the divisor below from being zero.
        if (y < e.lo || y >= e.hi)
            continue;
        xs.push_back({e.a.x + (y - e.a.y) * (e.c.x - e.a.x) / (e.c.y - e.a.y), e.dir});
    }
    std::sort(xs.begin(), xs.end(), [](const Crossing &a, const Crossing &b) { return a.x < b.x; });
    int w = 0;
    double start = 0;
    auto filled = [&](int n) { return fillrule == 0 ? n != 0 : (n & 1) != 0; };
    // Two boxes from 0 to 10 and 5 to 15 give the counts 1, 2, 1, 0 at x = 0, 5, 10, 15. The
    // winding rule yields 0 to 15, even-odd yields 0 to 5 and 10 to 15.
    for (const Crossing &c : xs) {
        const bool before = filled(w);
        w += c.dir;
        const bool after = filled(w);
        if (!before && after)
            start = c.x;
        else if (before && !after && c.x > start)
            out.emplace_back(start, c.x);
    }
}

/* sorted, merged intervals */
void normalize(std::vector<std::pair<double, double>> &v)
{
    std::sort(v.begin(), v.end());
    std::vector<std::pair<double, double>> m;
    for (const auto &i : v) {
        if (!m.empty() && i.first <= m.back().second)
            m.back().second = std::max(m.back().second, i.second);
        else
            m.push_back(i);
    }
    v.swap(m);
}

/* the parts of a that b does not cover */
std::vector<std::pair<double, double>> subtract(const std::vector<std::pair<double, double>> &a,
                                                const std::vector<std::pair<double, double>> &b)
{
    std::vector<std::pair<double, double>> out;
    size_t j = 0;
    for (auto seg : a) {
        // Intervals ending before this segment cannot touch later ones either, so j never goes
        // back.
        while (j < b.size() && b[j].second <= seg.first)
            j++;
        for (size_t k = j; k < b.size() && b[k].first < seg.second; k++) {
            if (b[k].first > seg.first)
                out.emplace_back(seg.first, b[k].first);
            seg.first = std::max(seg.first, b[k].second);
        }
        if (seg.second > seg.first)
            out.push_back(seg);
    }
    return out;
}

// Both lists must be sorted and free of overlaps. The interval that ends first is finished and
// moves on: 0 to 10 and 20 to 30 with 5 to 25 give 5 to 10 and 20 to 25.
std::vector<std::pair<double, double>> intersect(const std::vector<std::pair<double, double>> &a,
                                                 const std::vector<std::pair<double, double>> &b)
{
    std::vector<std::pair<double, double>> out;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const double lo = std::max(a[i].first, b[j].first);
        const double hi = std::min(a[i].second, b[j].second);
        if (hi > lo)
            out.emplace_back(lo, hi);
        if (a[i].second < b[j].second)
            i++;
        else
            j++;
    }
    return out;
}

}  // namespace

// Rebuilds the shape list from the option string. tf->fitbox and the font size in tf->fitset must
// be set before, since percentages and the flatness are computed from them. An empty option leaves
// no shapes and the default settings.
void pdf_parse_wrap_shapes(PDF *p, pdf_textflow *tf, const pdf_fit_options *fit)
{
    pdc_core *pdc = p->core;
    tf->wraps.clear();
    tf->wrapoffset = 0;
    tf->wraplineheight[0] = -30000;
    tf->wraplineheight[1] = -50000;
    tf->inversefill = 0;
    tf->fillrule = 1;
    if (fit->wrap == nullptr || *fit->wrap == 0)
        return;
    pdc_optlist_guard g(pdc, fit->wrap, wrap_options);
    pdc_resopt *r = g.get();
    if (r == nullptr)
        return;
    const double w = tf->fitbox[2] - tf->fitbox[0];
    double off;
    if (pdc_get_optvalues("offset", r, &off, nullptr))
        tf->wrapoffset = pdc_is_lastopt_percent(r, 0) ? off * std::fabs(w) : off;
    pdc_get_optvalues("lineheight", r, tf->wraplineheight, nullptr);
    int addfitbox = 0;
    pdc_get_optvalues("addfitbox", r, &addfitbox, nullptr);
    pdc_get_optvalues("inversefill", r, &tf->inversefill, nullptr);
    pdc_get_optvalues("fillrule", r, &tf->fillrule, nullptr);

    /* the flatness of curves */
    double size = tf->fitset.to.fontsize;
    // Without a usable font size the flatness is based on 10.
    if (!(size > 0) || size == PDF_FONTSIZE_UNSET)
        size = 10;
    double flatness = fit->fontscale * size;
    // Automatic fitting works with a finer value: size 12 gives 1.2, which is then held at 1.0.
    if (fit->fitmethod == pdc_tauto)
        flatness = std::min(flatness / 10, 1.0);

    // Under the even-odd rule this turns the other shapes into holes. A fitbox from 0 to 100 with
    // a box from 20 to 60 fills 0 to 20 and 60 to 100, which leaves 20 to 60 for the text.
    if (addfitbox)
        tf->wraps.push_back(
            rect_shape(tf->fitbox[0], tf->fitbox[1], tf->fitbox[2], tf->fitbox[3]));
    char **sv;
    int n = pdc_get_optvalues("beziers", r, nullptr, &sv);
    for (int i = 0; i < n; i++)
        tf->wraps.push_back(bezier_shape(p, read_points(p, tf, "beziers", sv[i]), sv[i], flatness));
    n = pdc_get_optvalues("circles", r, nullptr, &sv);
    for (int i = 0; i < n; i++) {
        const std::vector<pdc_vector> v = read_points(p, tf, "circles", sv[i]);
        if (v.size() != 2)
            pdf_raise<PDC_E_OPT_BAD_EXPRESSION>(pdc, "circles", sv[i]);
        // The first point is the centre, the second lies on the circle. A circle of practically no
        // radius is dropped, so the number of circles in the list cannot be taken from the option.
        const double rad = pdc_get_vector_length(&v[0], &v[1]);
        if (rad > PDC_FLOAT_PREC)
            tf->wraps.push_back(circle_shape(v[0], rad, flatness, tf->inversefill != 0));
    }
    // The boxes must follow each other without gaps from this index on, because creatematchboxes
    // finds box i at firstbox + i.
    const size_t firstbox = tf->wraps.size();
    n = pdc_get_optvalues("boxes", r, nullptr, &sv);
    for (int i = 0; i < n; i++) {
        const std::vector<pdc_vector> v = read_points(p, tf, "boxes", sv[i]);
        if (v.size() != 2)
            pdf_raise<PDC_E_OPT_BAD_EXPRESSION>(pdc, "boxes", sv[i]);
        tf->wraps.push_back(rect_shape(v[0].x, v[0].y, v[1].x, v[1].y));
    }
    const int nboxes = n;
    n = pdc_get_optvalues("polygons", r, nullptr, &sv);
    for (int i = 0; i < n; i++) {
        std::vector<pdc_vector> v = read_points(p, tf, "polygons", sv[i]);
        if (v.size() < 3)
            pdf_raise<PDC_E_OPT_BAD_EXPRESSION>(pdc, "polygons", sv[i]);
        tf->wraps.push_back(outline_shape(std::move(v)));
    }
    // Matchboxes and paths are only looked up while page content is being written; in other scopes
    // these two options add nothing.
    if (pdf_get_scope(p) & pdf_state_content) {
        n = pdc_get_optvalues("usematchboxes", r, nullptr, &sv);
        for (int i = 0; i < n; i++)
            add_matchboxes(p, tf, sv[i]);
        n = pdc_get_optvalues("paths", r, nullptr, &sv);
        for (int i = 0; i < n; i++)
            add_paths(p, tf, sv[i], flatness);
    }

    /* matchboxes made of the boxes */
    n = pdc_get_optvalues("creatematchboxes", r, nullptr, &sv);
    // Entry i belongs to box i. Surplus entries are ignored, and an empty entry skips its box.
    for (int i = 0; i < n && i < nboxes; i++) {
        if (sv[i] == nullptr || *sv[i] == 0)
            continue;
        pdf_mbox *mb = pdf_parse_mbox_optlist(p, sv[i]);
        struct mbox_guard {
            PDF *p;
            pdf_mbox *mb;
            ~mbox_guard() { pdf_delete_mbox(p, mb); }
        } mg{p, mb};
        // A blind run still parses the option list, so errors in it show up there as well, but it
        // draws and registers nothing.
        if (fit->blind || !(pdf_get_scope(p) & pdf_state_content))
            continue;
        const pdf_wrapbox &b = tf->wraps[firstbox + (size_t) i];
        const pdc_rectangle rc{b.box[0], b.box[1], b.box[2], b.box[3]};
        pdf_set_mbox_rectangle(p, mb, &rc, 0);
        pdf_draw_mbox_rectangle(p, mb, mbox_draw);
        pdf_add_page_mbox(p, mb, nullptr);
    }

    if (pdc_logg_is_enabled(pdc, 2, trc_textflow)) {
        pdc_logg(pdc, "\tWrap boxes in fitbox:\n");
        for (size_t i = 0; i < tf->wraps.size(); i++) {
            const double *b = tf->wraps[i].box;
            pdc_logg(pdc, "\t\t%d: %g,%g  %g,%g\n", (int) i, b[0], b[1], b[2], b[3]);
        }
    }
    if (!tf->wraps.empty() && fit->showborder && !fit->blind &&
        (pdf_get_scope(p) & pdf_state_content)) {
        // All shapes go into one path that is stroked once. An outline needs no closing operator,
        // as its last point repeats the first.
        for (const pdf_wrapbox &b : tf->wraps) {
            if (b.poly.empty()) {
                pdf__rect(p, b.box[0], b.box[1], b.box[2] - b.box[0], b.box[3] - b.box[1]);
            } else {
                pdf__moveto(p, b.poly[0].x, b.poly[0].y);
                for (size_t i = 1; i < b.poly.size(); i++)
                    pdf__lineto(p, b.poly[i].x, b.poly[i].y);
            }
        }
        pdf__stroke(p);
    }
}

// Only warns and leaves tf as it is. The mask bit separates a fixedleading given as false from one
// never mentioned. The search covers the initial options and the stored ones, and stops at the
// first hit, so there is at most one warning.
void pdf_force_fixedleading(PDF *p, const pdf_textflow *tf)
{
    auto unfixed = [](pdc_uint32 given, const pdf_textflow_options &o) {
        return (given & PDF_TF_BIT(tfo_fixedleading)) && !o.fixedleading;
    };
    bool warn = unfixed(tf->initial.tf.givenmask, tf->initial.tf);
    for (size_t i = 0; i < tf->stored.size() && !warn; i++)
        warn = unfixed(tf->stored[i]->tfgiven, tf->stored[i]->tf);
    if (warn)
        pdc_warning<PDF_E_OPT_FIXEDLEADING_FORCED>(p->core);
}

void pdf_transform_wrap_shapes(pdf_textflow *tf, const pdc_matrix *M)
{
    // Such a matrix maps upright rectangles to upright rectangles: scaling, mirroring or quarter
    // turns. Under other matrices a rectangle has to become an outline.
    const bool straight = (M->b == 0 && M->c == 0) || (M->a == 0 && M->d == 0);
    for (pdf_wrapbox &b : tf->wraps) {
        std::vector<pdc_vector> pts = b.poly;
        // The corners go round in order, so 0 and 2 are opposite, which the rect_shape call below
        // depends on. A quarter turn takes (0,0) and (10,5) to (0,0) and (-5,10), and rect_shape
        // sorts them again.
        if (pts.empty())
            pts = {{b.box[0], b.box[1]}, {b.box[2], b.box[1]}, {b.box[2], b.box[3]},
                   {b.box[0], b.box[3]}};
        for (pdc_vector &v : pts)
            pdc_transform_point(M, v.x, v.y, &v.x, &v.y);
        // Assigning a new shape would lose the mark by which pdf_remove_wrap_tmpboxes and
        // pdf_wrap_segments recognise a box.
        const int kind = b.kind;
        if (b.poly.empty() && straight)
            b = rect_shape(pts[0].x, pts[0].y, pts[2].x, pts[2].y);
        else
            b = outline_shape(std::move(pts));
        b.kind = kind;
    }
}

// Computes the strip the line covers, collects shape edges and borders in it, turns them into free
// intervals between x0 and x1, and returns those at least gap wide from left to right. With
// inversefill and no shape in the strip the result is empty.
std::vector<std::pair<double, double>> pdf_wrap_segments(PDF *p, const pdf_textflow *tf,
                                                         double base, double spacing,
                                                         const pdf_text_options *to,
                                                         double x0, double x1, double gap)
{
    const double ydir = pdf_get_ydirection(p);
    const double up = lineheight_extent(p, tf->wraplineheight[0], to, spacing);
    const double down = lineheight_extent(p, tf->wraplineheight[1], to, spacing);
    const double rise = to->textrise;
    const double ya = base + ydir * (rise + up), yb = base + ydir * (rise - down);
    // Minimum and maximum serve both directions of the y axis. The strip is narrowed by 0.001 on
    // each side so that a shape merely touching it does not block: base 700, up 10 and down 3 give
    // 697.001 to 709.999.
    const double top = std::max(ya, yb) - 0.001, bottom = std::min(ya, yb) + 0.001;

    /* the edges of the shapes that reach into the strip, and the x
     * extents of their parts within it, where a shape's border runs.
     * Above an x outside these extents the strip is filled all the way
     * or not at all, so the filled intervals at its lower and upper edge
     * with the borders give what the shapes cover: the strip's edges are
     * the only heights where they are needed. */
    std::vector<Edge> edges;
    const double levels[2] = {bottom, top};
    std::vector<std::pair<double, double>> borders;
    /* a border joins the run's one (first: unset) when one is given */
    struct Run {
        // Starts inverted, so lo > hi still holds after a run that added no border.
        double lo = 1e300, hi = -1e300;
    };
    auto border = [&](double x0, double x1, Run *run) {
        if (run == nullptr) {
            borders.emplace_back(x0, x1);
        } else {
            run->lo = std::min(run->lo, x0);
            run->hi = std::max(run->hi, x1);
        }
    };
    auto add_edge = [&](const pdc_vector &a, const pdc_vector &c, int sign, Run *run) {
        if (std::max(a.y, c.y) < bottom || std::min(a.y, c.y) > top)
            return;
        if (a.y == c.y) {
            // A horizontal edge crosses no scan line but borders its whole length. This is what
            // blocks the full width of a box that ends in the middle of the strip and fills only
            // one of its two edges.
            if (a.y > bottom && a.y < top)
                border(std::min(a.x, c.x), std::max(a.x, c.x), run);
            return;
        }
        /* upward edges of a counter-clockwise outline lie on its right;
         * only those crossing a strip edge count there */
        const Edge e{a, c, (c.y > a.y ? -1 : 1) * sign, std::min(a.y, c.y), std::max(a.y, c.y)};
        // The same half-open test as in filled_at, so no edge needed there is left out.
        if ((e.lo <= bottom && bottom < e.hi) || (e.lo <= top && top < e.hi))
            edges.push_back(e);
        auto at = [&](double y) { return a.x + (y - a.y) * (c.x - a.x) / (c.y - a.y); };
        // Cuts the edge to the strip: from (0,0) to (10,10) with a strip from 2 to 4 the border is
        // x = 2 to 4.
        const double ylo = std::max(std::min(a.y, c.y), bottom);
        const double yhi = std::min(std::max(a.y, c.y), top);
        const double xa = at(ylo), xb = at(yhi);
        border(std::min(xa, xb), std::max(xa, xb), run);
    };
    for (const pdf_wrapbox &b : tf->wraps) {
        if (b.kind < 0 || b.box[3] <= bottom || b.box[1] >= top)
            continue;
        if (b.poly.empty()) {
            const pdc_vector r[5] = {{b.box[0], b.box[1]}, {b.box[2], b.box[1]},
                                     {b.box[2], b.box[3]}, {b.box[0], b.box[3]},
                                     {b.box[0], b.box[1]}};
            for (int i = 0; i < 4; i++)
                add_edge(r[i], r[i + 1], 1, nullptr);
            continue;
        }
        // With the closing point, fewer than four points means fewer than three corners.
        if (b.poly.size() < 4)
            continue;
        /* in each monotone run only the edges between the strip's
         * heights: found by bisection, their borders joined into one */
        for (const auto &ch : b.chains) {
            const std::vector<pdc_vector> &v = b.poly;
            const bool up = v[ch.second].y >= v[ch.first].y;
            // For a falling chain the heights and the strip's limits are negated, so one bisection
            // for rising values serves both directions.
            auto y_at = [&](size_t k) { return up ? v[k].y : -v[k].y; };
            const double lo = up ? bottom : -top, hi = up ? top : -bottom;
            if (y_at(ch.second) < lo || y_at(ch.first) > hi)
                continue;
            /* the first edge whose end reaches lo, the first whose start
             * lies above hi */
            size_t j0 = ch.first, n = ch.second - ch.first;
            // With heights 0 to 8 and a strip from 4.5 to 5.5, j0 ends at 4 and j1 at 6, so only
            // edges 4 and 5 are examined.
            while (n > 0) {
                const size_t half = n / 2;
                if (y_at(j0 + half + 1) < lo) {
                    j0 += half + 1;
                    n -= half + 1;
                } else {
                    n = half;
                }
            }
            size_t j1 = j0;
            n = ch.second - j0;
            while (n > 0) {
                const size_t half = n / 2;
                if (y_at(j1 + half) <= hi) {
                    j1 += half + 1;
                    n -= half + 1;
                } else {
                    n = half;
                }
            }
            // Successive edges of a chain share a point, so their borders within the strip form
            // one connected interval and can be kept as a single one.
            Run run;
            for (size_t j = j0; j < j1; j++)
                add_edge(v[j], v[j + 1], b.orientation, &run);
            if (run.lo <= run.hi)
                borders.emplace_back(run.lo, run.hi);
        }
    }
    normalize(borders);

    const std::vector<std::pair<double, double>> box{{x0, x1}};
    std::vector<std::pair<double, double>> free;
    if (!tf->inversefill) {
        std::vector<std::pair<double, double>> blocked = borders;
        for (double y : levels)
            filled_at(edges, y, tf->fillrule, blocked);
        // Widening can make neighbours overlap, hence the second normalize. A block from 40 to 60
        // with offset 5 becomes 35 to 65.
        for (auto &i : blocked) {
            i.first -= tf->wrapoffset;
            i.second += tf->wrapoffset;
        }
        normalize(blocked);
        free = subtract(box, blocked);
    } else {
        free = box;
        for (double y : levels) {
            std::vector<std::pair<double, double>> f;
            filled_at(edges, y, tf->fillrule, f);
            normalize(f);
            // Text must be inside the shapes at both strip edges; taking away the borders
            // afterwards removes places where an outline cuts in between.
            free = intersect(free, f);
        }
        free = subtract(free, borders);
        for (auto &i : free) {
            // Only ends made by a shape move inwards; an end at the line's own limit keeps its
            // place. A narrow segment may turn over, as 40 to 46 with offset 5 becomes 45 to 41,
            // and the width test below discards it.
            if (i.first > x0)
                i.first += tf->wrapoffset;
            if (i.second < x1)
                i.second -= tf->wrapoffset;
        }
    }

    std::vector<std::pair<double, double>> out;
    for (const auto &s : free) {
        if (s.second - s.first <= 0.001)
            continue;
        // Tested before the gap, so a piece too narrow by itself can still extend the accepted
        // segment it adjoins.
        if (!out.empty() && s.first - out.back().second < 0.001)
            out.back().second = s.second;
        else if (s.second - s.first >= gap)
            out.push_back(s);
    }
    if (pdc_logg_is_enabled(p->core, 5, trc_textflow)) {
        pdc_logg(p->core, "\t\t\tline strip %g, %g: %d segments\n", bottom, top, (int) out.size());
        for (const auto &s : out)
            pdc_logg(p->core, "\t\t\t\t%g, %g\n", s.first, s.second);
    }
    return out;
}

// Temporary boxes belong at the end of the list. A shape added after one would stop
// pdf_remove_wrap_tmpboxes, which pops from the back while kind is 1.
void pdf_insert_wrap_tmpbox(pdf_textflow *tf, const pdc_rectangle *r)
{
    pdf_wrapbox b = rect_shape(r->llx, r->lly, r->urx, r->ury);
    b.kind = 1;
    tf->wraps.push_back(b);
}

void pdf_remove_wrap_tmpboxes(pdf_textflow *tf)
{
    while (!tf->wraps.empty() && tf->wraps.back().kind == 1)
        tf->wraps.pop_back();
}
