/* Matchboxes: the record and its option list, edge offsets, drawing of
 * background, border and second border, the clipping box, the list of
 * recorded boxes of the drawing state and PDF_info_matchbox. */
#include "p_mbox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "p_extgstate.h"
#include "p_fitopt.h"
#include "p_gstate.h"
#include "p_handle.h"
#include "p_hyper.h"
#include "p_page.h"
#include "p_pathobj.h"
#include "p_pattern.h"
#include "p_text.h"
#include "pc_printf.h"
#include "pc_util.h"

// Turns a matchbox option list into a record, places and paints that record, and answers questions
// about boxes recorded on a page. Parsing fills in offsets, colours and percent flags;
// pdf_set_mbox_rectangle then moves the edges of a given rectangle, and drawing and recording work
// on the stored result, so the rectangle must be set first. pdf_add_page_mbox saves the matrix in
// force and copies named boxes into the list of the page's drawing state. Lookups by name and
// number read that list and map the corners into the coordinate system current at the time of the
// query.
const pdc_keyconn pdf_boxheight_keylist[] = {
    {"none", -90000},      {"baseline", -90000}, {"textrise", -70000},
    {"xheight", -60000},   {"descender", -50000}, {"capheight", -40000},
    {"ascender", -30000},  {"fontsize", -20000}, {"leading", -10000},
    PDC_KEY_TERMINATE};

namespace {

// The codes are PDF's own line cap numbers and go to pdf__setlinecap unchanged, so they must not
// be renumbered.
const pdc_keyconn linecap_keylist[] = {{"butt", 0}, {"round", 1}, {"projecting", 2},
                                       PDC_KEY_TERMINATE};
const pdc_keyconn linejoin_keylist[] = {{"miter", 0}, {"round", 1}, {"bevel", 2},
                                        PDC_KEY_TERMINATE};
/* the second item of a "usematchbox" value */
const pdc_keyconn mbox_keylist[] = {{"all", -1}, PDC_KEY_TERMINATE};

// After type and flags come the least and greatest number of items, then the value range.
// "dasharray", for example, takes 0 to 8 numbers, so the record's array needs room for eight.
// PDC_OF_PERCENT marks the options whose percent flag has to be stored next to the value.
const pdc_defopt mbox_options[] = {
    {"name", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"boxheight", PDC_OT_DOUBLE, PDC_OF_PERCENT, 2, 2, 0.0, PDC_FLOAT_MAX,
     pdf_boxheight_keylist},
    {"clipping", PDC_OT_DOUBLE, PDC_OF_PERCENT, 4, 4, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"end", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"createwrapbox", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"boxwidth", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"exceedlimit", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"innerbox", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"openrect", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"gstate", PDC_OT_GSTATEHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"fillcolor", PDC_OT_STRING, 0u, 1, 5, 0.0, 127, nullptr},
    {"strokecolor", PDC_OT_STRING, 0u, 1, 5, 0.0, 127, nullptr},
    {"borderwidth", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"linecap", PDC_OT_INTEGER, 0u, 1, 1, 0.0, 2.0, linecap_keylist},
    {"linejoin", PDC_OT_INTEGER, 0u, 1, 1, 0.0, 2.0, linejoin_keylist},
    {"dasharray", PDC_OT_DOUBLE, 0u, 0, 8, PDC_FLOAT_PREC, PDC_FLOAT_MAX, nullptr},
    {"dashphase", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"shading", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"round", PDC_OT_DOUBLE, 0u, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"doubleoffset", PDC_OT_DOUBLE, 0u, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"doubleadapt", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"drawleft", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"drawbottom", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"drawright", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"drawtop", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"margin", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"offsetleft", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"offsetbottom", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX,
     nullptr},
    {"offsetright", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX,
     nullptr},
    {"offsettop", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    PDC_OPT_TERMINATE};

// x1/y1 to x4/y4 follow the corner order of pdf_get_mbox_rectangle: lower left, lower right, upper
// right, upper left. The last two keys yield a path handle instead of a measure.
enum info_key {
    ik_count = 0, ik_exists, ik_name, ik_width, ik_height, ik_x1, ik_y1, ik_x2, ik_y2,
    ik_x3, ik_y3, ik_x4, ik_y4, ik_rectangle, ik_boundingbox
};
const pdc_keyconn info_keylist[] = {
    {"count", ik_count}, {"exists", ik_exists}, {"name", ik_name},   {"width", ik_width},
    {"height", ik_height}, {"x1", ik_x1},       {"y1", ik_y1},       {"x2", ik_x2},
    {"y2", ik_y2},       {"x3", ik_x3},         {"y3", ik_y3},       {"x4", ik_x4},
    {"y4", ik_y4},       {"rectangle", ik_rectangle}, {"boundingbox", ik_boundingbox},
    PDC_KEY_TERMINATE};

// The factor that makes a positive vertical offset point up the page: -1 when y grows downwards,
// otherwise 1.
double ydirection(PDF *p)
{
    return p->page->y_direction < 0 ? -1.0 : 1.0;
}

// Falls back to the identity matrix when there is no page drawing state to ask.
pdc_matrix current_ctm(PDF *p)
{
    pdc_matrix m{1, 0, 0, 1, 0, 0};
    if (p->page->ppt != nullptr)
        m = pdf_get_gstate(p)->ctm;
    return m;
}

pdf_mbox_list *current_list(PDF *p)
{
    return p->page->ppt != nullptr ? p->page->ppt->mboxes : nullptr;
}

/* a number of the option that may be a percentage */
void get_pc(pdc_resopt *r, const char *name, double *value, int *pc)
{
    // The percent query refers to the option looked up last, so it has to follow its lookup
    // directly. If the option is absent, value and flag both keep what they held, which lets
    // "margin" supply the defaults for the single offsets.
    if (pdc_get_optvalues(name, r, value, nullptr))
        *pc = pdc_is_lastopt_percent(r, 0) ? 1 : 0;
}

/* the sides to draw as a mask of pdf_draw_rect_borders (bit 0 bottom, 1
 * right, 2 top, 3 left) */
int side_mask(const pdf_mbox *mb, int flags)
{
    // An open flag drops its side only when the box also has "openrect" set; otherwise a box that
    // is continued elsewhere still gets all the sides its draw options ask for.
    int mask = 0;
    if (mb->drawbottom && !((flags & mbox_open_bottom) && mb->openrect))
        mask |= 1;
    if (mb->drawright && !((flags & mbox_open_right) && mb->openrect))
        mask |= 2;
    if (mb->drawtop && !((flags & mbox_open_top) && mb->openrect))
        mask |= 4;
    if (mb->drawleft && !((flags & mbox_open_left) && mb->openrect))
        mask |= 8;
    return mask;
}

/* a temporary path object through the corners of r: the sides of mask,
 * each run of sides one subpath, painted by the path options */
void draw_round_path(PDF *p, const pdc_rectangle &r, int mask, double radius,
                     const char *paint)
{
    // Side i runs from c[i] to c[i+1], so the corner order matches the mask bits: side 0 is the
    // bottom, side 3 the left.
    const pdc_vector c[4] = {{r.llx, r.lly}, {r.urx, r.lly}, {r.urx, r.ury}, {r.llx, r.ury}};
    const int path = pdf_new_path(p);
    int first = 0;
    // Start at a side whose predecessor is not drawn, so that a run passing corner 0 is not split.
    // With mask 11 (bottom, right, left) the start is side 3, and the path goes left, bottom,
    // right as one subpath with both lower corners rounded.
    if (mask != 15)
        for (int i = 0; i < 4; i++)
            if ((mask & (1 << i)) && !(mask & (1 << ((i + 3) % 4))))
                first = i;
    for (int k = 0; k < 4; k++) {
        const int i = (first + k) % 4;
        if (!(mask & (1 << i)))
            continue;
        // A new subpath begins at the first side and after each gap. Mask 5 (bottom and top) thus
        // gives two separate lines.
        if (k == 0 || !(mask & (1 << ((i + 3) % 4))))
            pdf_new_vertex(p, path, c[i].x, c[i].y, vt_move);
        if (mask == 15 && k == 3)
            break;      /* "close" draws the last side */
        pdf_new_vertex(p, path, c[(i + 1) % 4].x, c[(i + 1) % 4].y, vt_line);
    }
    char optlist[128];
    pdc_sprintf(p->core, pdc_false, optlist, "round=%g %s%s", radius, paint,
                mask == 15 ? " close" : "");
    // The path exists only for this call, so it is deleted on the error way too before the
    // exception goes on.
    try {
        pdf__draw_path(p, path, 0, 0, optlist);
    } catch (...) {
        pdf__delete_path(p, path);
        throw;
    }
    pdf__delete_path(p, path);
}

void draw_sides(PDF *p, const pdc_rectangle &r, int mask, double radius)
{
    // A radius within the precision limit counts as square corners and needs no path object.
    if (std::fabs(radius) > PDC_FLOAT_PREC)
        draw_round_path(p, r, mask, radius, "stroke");
    else
        pdf_draw_rect_borders(p, &r, mask);
}

// The codes are the PDF shading types for axial and radial shadings; box_shading compares against
// 3 for the radial case.
const pdc_keyconn shadingtype_keylist[] = {{"axial", 2}, {"radial", 3}, PDC_KEY_TERMINATE};

const pdc_defopt box_shading_options[] = {
    {"type", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, shadingtype_keylist},
    {"endcolor", PDC_OT_STRING, PDC_OF_REQUIRED, 1, 5, 0.0, 127, nullptr},
    {"start", PDC_OT_DOUBLE, PDC_OF_PERCENT | PDC_OF_RELATIVE, 2, 2, PDC_FLOAT_MIN,
     PDC_FLOAT_MAX, nullptr},
    {"end", PDC_OT_DOUBLE, PDC_OF_PERCENT | PDC_OF_RELATIVE, 2, 2, PDC_FLOAT_MIN,
     PDC_FLOAT_MAX, nullptr},
    {"N", PDC_OT_DOUBLE, PDC_OF_NONZERO, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"antialias", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"domain", PDC_OT_DOUBLE, 0u, 2, 2, 0.0, 1.0, nullptr},
    PDC_OPT_TERMINATE};

/* A shading over the box r from the current fill colour to "endcolor";
 * returns its handle. */
int box_shading(PDF *p, const pdc_rectangle &r, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdc_optlist_guard opts(pdc, optlist, box_shading_options);
    pdc_resopt *o = opts.get();
    // Without any parsed options there is nothing to look up, and "endcolor" has no default, so
    // the error is raised here.
    if (o == nullptr)
        pdc_error<PDC_E_REQ_OPT_MISSING>(pdc, "endcolor");
    int type = 2;
    pdc_get_optvalues("type", o, &type, nullptr);
    const double w = r.urx - r.llx, h = r.ury - r.lly;
    // By default the shading runs along the diagonal from the lower left to the upper right
    // corner.
    double pt[2][2] = {{r.llx, r.lly}, {r.urx, r.ury}};
    const char *names[2] = {"start", "end"};
    for (int k = 0; k < 2; k++) {
        double v[2];
        if (!pdc_get_optvalues(names[k], o, v, nullptr))
            continue;
        for (int i = 0; i < 2; i++) {
            const double base = i == 0 ? r.llx : r.lly;
            const double extent = i == 0 ? w : h;
            // A percentage is a fraction of the box measured from its lower left corner, a
            // relative value a distance from that corner, and a plain number an absolute
            // coordinate. With llx 100 and width 200, a stored fraction of 0.5 gives x = 200, a
            // relative 30 gives 130, and a plain 30 stays 30.
            if (pdc_is_lastopt_percent(o, i))
                pt[k][i] = base + v[i] * extent;
            else if (pdc_is_lastopt_relative(o, i))
                pt[k][i] = base + v[i];
            else
                pt[k][i] = v[i];
        }
    }
    char **sv = nullptr;
    const int n = pdc_get_optvalues("endcolor", o, nullptr, &sv);
    pdf_coloropt endopt;
    pdf_init_coloropt(p, &endopt);
    pdf_parse_coloropt(p, "endcolor", sv, n, PDF_COLORTYPE_MAX, &endopt);
    pdf_color endcolor{};
    pdf_get_color(p, pdf_fill, &endopt, &endcolor);

    double N = 1;
    pdc_get_optvalues("N", o, &N, nullptr);
    // Both ends are extended so that the colour also covers the parts of the box beyond the start
    // and end points; the bounding box keeps it inside r.
    std::string sh = pdc_errprintf(pdc, "boundingbox={%f %f %f %f} extend0 extend1 N=%f",
                                   r.llx, r.lly, r.urx, r.ury, N);
    pdc_bool aa = pdc_false;
    if (pdc_get_optvalues("antialias", o, &aa, nullptr) && aa)
        sh += " antialias";
    double domain[2];
    if (pdc_get_optvalues("domain", o, domain, nullptr))
        sh += pdc_errprintf(pdc, " domain={%f %f}", domain[0], domain[1]);
    double x1 = pt[1][0], y1 = pt[1][1];
    // For a radial shading both circles share the start point as centre, and the end point only
    // sets the outer radius. Start (0, 0) and end (3, 4) give r0 = 0 and r1 = 5.
    if (type == 3) {
        const double dist = std::hypot(pt[1][0] - pt[0][0], pt[1][1] - pt[0][1]);
        sh += pdc_errprintf(pdc, " r0=0 r1=%f", dist);
        x1 = pt[0][0];
        y1 = pt[0][1];
    }
    return pdf__shading(p, type == 3 ? "radial" : "axial", pt[0][0], pt[0][1], x1, y1,
                        endcolor.val[0], endcolor.val[1], endcolor.val[2], endcolor.val[3],
                        sh.c_str());
}

}  // namespace

/* ---------------------------------------------------------------------- */
/* the record                                                              */

pdf_mbox *pdf_parse_mbox_optlist(PDF *p, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdc_optlist_guard opts(pdc, optlist, mbox_options);
    pdf_mbox *mb = new pdf_mbox;
    // No fill colour means that no background is drawn. The stroke colour does get a default, so
    // whether a border appears depends on the border width as well.
    mb->fillcolor.type = color_none;
    pdf_init_coloropt(p, &mb->strokecolor);
    if (p->document != nullptr)
        pdf_set_default_color(p, &mb->strokecolor, pdc_false);
    // An empty result still yields a usable record with the default values. The caller owns the
    // record and releases it with pdf_delete_mbox.
    pdc_resopt *r = opts.get();
    if (r == nullptr)
        return mb;

    // Colour parsing and the other lookups can raise an error; the record is not yet known to the
    // caller then and must be freed here.
    try {
        char **sv = nullptr;
        if (pdc_get_optvalues("name", r, nullptr, &sv))
            mb->name = sv[0];
        // The percent flags are kept per item, since one of the two heights may be a percentage
        // while the other is a keyword or number.
        if (pdc_get_optvalues("boxheight", r, mb->boxheight, nullptr))
            for (int i = 0; i < 2; i++)
                mb->boxheight_pc[i] = pdc_is_lastopt_percent(r, i) ? 1 : 0;
        if (pdc_get_optvalues("clipping", r, mb->clipping, nullptr))
            for (int i = 0; i < 4; i++)
                mb->clipping_pc[i] = pdc_is_lastopt_percent(r, i) ? 1 : 0;
        pdc_get_optvalues("end", r, &mb->end, nullptr);
        pdc_get_optvalues("createwrapbox", r, &mb->createwrapbox, nullptr);
        if (pdc_get_optvalues("boxwidth", r, &mb->boxwidth, nullptr)) {
            mb->boxwidth_given = 1;
            mb->boxwidth_pc = pdc_is_lastopt_percent(r, 0) ? 1 : 0;
        }
        if (pdc_get_optvalues("exceedlimit", r, &mb->exceedlimit, nullptr)) {
            mb->exceedlimit_given = 1;
            mb->exceedlimit_pc = pdc_is_lastopt_percent(r, 0) ? 1 : 0;
        }
        pdc_get_optvalues("innerbox", r, &mb->innerbox, nullptr);
        pdc_get_optvalues("openrect", r, &mb->openrect, nullptr);
        pdc_get_optvalues("gstate", r, &mb->gstate, nullptr);
        int n = pdc_get_optvalues("fillcolor", r, nullptr, &sv);
        if (n)
            pdf_parse_coloropt(p, "fillcolor", sv, n, PDF_COLORTYPE_MAX, &mb->fillcolor);
        n = pdc_get_optvalues("strokecolor", r, nullptr, &sv);
        if (n)
            pdf_parse_coloropt(p, "strokecolor", sv, n, PDF_COLORTYPE_MAX, &mb->strokecolor);
        pdc_get_optvalues("borderwidth", r, &mb->borderwidth, nullptr);
        pdc_get_optvalues("linecap", r, &mb->linecap, nullptr);
        pdc_get_optvalues("linejoin", r, &mb->linejoin, nullptr);
        // The number of items found is the length of the dash array; 0 when the option is missing.
        mb->dashlength = pdc_get_optvalues("dasharray", r, mb->dasharray, nullptr);
        pdc_get_optvalues("dashphase", r, &mb->dashphase, nullptr);
        if (pdc_get_optvalues("shading", r, nullptr, &sv))
            mb->shading = sv[0];
        pdc_get_optvalues("round", r, &mb->round, nullptr);
        pdc_get_optvalues("doubleoffset", r, &mb->doubleoffset, nullptr);
        pdc_get_optvalues("doubleadapt", r, &mb->doubleadapt, nullptr);
        pdc_get_optvalues("drawleft", r, &mb->drawleft, nullptr);
        pdc_get_optvalues("drawbottom", r, &mb->drawbottom, nullptr);
        pdc_get_optvalues("drawright", r, &mb->drawright, nullptr);
        pdc_get_optvalues("drawtop", r, &mb->drawtop, nullptr);
        double margin;
        int margin_pc = 0;
        // Offsets are added to the edges, so a margin that shrinks the box is positive at left and
        // bottom and negative at right and top: margin 5 becomes 5, 5, -5, -5. It has to be read
        // before the single offsets below, which override it edge by edge.
        if (pdc_get_optvalues("margin", r, &margin, nullptr)) {
            margin_pc = pdc_is_lastopt_percent(r, 0) ? 1 : 0;
            mb->offset[0] = mb->offset[1] = margin;
            mb->offset[2] = mb->offset[3] = -margin;
            for (int &pc : mb->offset_pc)
                pc = margin_pc;
        }
        get_pc(r, "offsetleft", &mb->offset[0], &mb->offset_pc[0]);
        get_pc(r, "offsetbottom", &mb->offset[1], &mb->offset_pc[1]);
        get_pc(r, "offsetright", &mb->offset[2], &mb->offset_pc[2]);
        get_pc(r, "offsettop", &mb->offset[3], &mb->offset_pc[3]);
    } catch (...) {
        delete mb;
        throw;
    }
    return mb;
}

void pdf_delete_mbox(PDF *, pdf_mbox *mbox)
{
    delete mbox;
}

// Sets the record's rectangle from rect with each edge moved by its offset, except for edges held
// by a keep flag. An offset is added to its edge, so a positive right offset widens the box: with
// edges 0 and 100, offsets 5 and -5 give 5 and 95. The result always starts from rect, so repeated
// calls do not add up.
void pdf_set_mbox_rectangle(PDF *p, pdf_mbox *mb, const pdc_rectangle *rect, int flags)
{
    const double ydir = ydirection(p);
    const double w = rect->urx - rect->llx;
    const double h = rect->ury - rect->lly;
    // Percentages refer to the extent of the incoming rectangle, so moving one edge does not
    // change the offset of the opposite one.
    auto off = [&](int i, double extent) {
        return mb->offset_pc[i] ? mb->offset[i] * extent : mb->offset[i];
    };
    mb->rect = *rect;
    if (!(flags & mbox_keep_left))
        mb->rect.llx += off(0, w);
    if (!(flags & mbox_keep_bottom))
        mb->rect.lly += ydir * off(1, h);
    if (!(flags & mbox_keep_right))
        mb->rect.urx += off(2, w);
    if (!(flags & mbox_keep_top))
        mb->rect.ury += ydir * off(3, h);
}

// Cuts r to the box b and keeps the direction of each axis, so a rectangle whose upper y is the
// smaller number stays that way: 100 to 0 cut by 20 to 80 becomes 80 to 20.
void pdf_cut_rectangle(pdc_rectangle *r, const pdc_box *b)
{
    auto cut = [](double &lo, double &hi, double blo, double bhi) {
        const bool flipped = hi < lo;
        double a = std::min(lo, hi), z = std::max(lo, hi);
        a = std::max(a, std::min(blo, bhi));
        z = std::min(z, std::max(blo, bhi));
        // Without overlap the range collapses to a single value and never turns inside out: 0 to
        // 10 cut by 20 to 30 gives 20 to 20.
        if (z < a)
            z = a;
        lo = flipped ? z : a;
        hi = flipped ? a : z;
    };
    cut(r->llx, r->urx, b->ll.x, b->ur.x);
    cut(r->lly, r->ury, b->ll.y, b->ur.y);
}

/* ---------------------------------------------------------------------- */
/* drawing                                                                 */

void pdf_draw_mbox_rectangle(PDF *p, pdf_mbox *mb, int flags)
{
    const pdc_rectangle &r = mb->rect;
    // A box without width or height has no area to fill, but its border may still be drawn.
    const bool area = (flags & mbox_area) && mb->fillcolor.type != color_none &&
                      r.urx - r.llx != 0 && r.ury - r.lly != 0;
    const bool border = (flags & mbox_border) && mb->strokecolor.type != color_none &&
                        mb->borderwidth > 0;
    const bool save = (flags & mbox_saverestore) && (area || border);
    if (save)
        pdf__save(p);
    // Applied before both fill and stroke so that it affects them alike; -1 means that no graphics
    // state was given.
    if (mb->gstate != -1)
        pdf__set_gstate(p, mb->gstate);

    if (area) {
        // The fill colour must be set before box_shading runs, because the shading takes its start
        // colour from it.
        pdf_set_coloropt(p, pdf_fill, &mb->fillcolor);
        int shading = -1;
        if (!mb->shading.empty())
            shading = box_shading(p, r, mb->shading.c_str());
        if (shading >= 0) {
            // A clipping path can only be made smaller, so it is wrapped in its own save and
            // restore; otherwise the border below would be clipped to the box and lose the outer
            // half of its line.
            pdf__save(p);
            pdf__moveto(p, r.llx, r.lly);
            pdf__lineto(p, r.urx, r.lly);
            pdf__lineto(p, r.urx, r.ury);
            pdf__lineto(p, r.llx, r.ury);
            pdf__closepath(p);
            pdf__clip(p);
            pdf__shfill(p, shading);
            pdf__restore(p);
        } else if (std::fabs(mb->round) > PDC_FLOAT_PREC) {
            draw_round_path(p, r, 15, mb->round, "fill");
        } else {
            pdf__moveto(p, r.llx, r.lly);
            pdf__lineto(p, r.urx, r.lly);
            pdf__lineto(p, r.urx, r.ury);
            pdf__lineto(p, r.llx, r.ury);
            pdf__lineto(p, r.llx, r.lly);
            pdf__fill(p);
        }
    }

    if (border) {
        const int mask = side_mask(mb, flags);
        if (mask != 0) {
            pdf_set_coloropt(p, pdf_stroke, &mb->strokecolor);
            pdf__setlinewidth(p, mb->borderwidth);
            pdf_setdashpattern_internal(p, mb->dasharray, mb->dashlength, mb->dashphase);
            pdf__setlinecap(p, mb->linecap);
            pdf__setlinejoin(p, mb->linejoin);
            draw_sides(p, r, mask, mb->round);

            // The second border lies outside the first for a positive offset and inside for a
            // negative one. It uses the same sides and the line attributes set above.
            if (mb->doubleoffset != 0) {
                const double d = mb->doubleoffset;
                const double dy = d * ydirection(p);
                pdc_rectangle r2 = r;
                // With "doubleadapt" only the edges of drawn sides move, so the lines end level
                // with the first border at an open side. For x from 0 to 100, offset 3 and no
                // right side, the second border runs from -3 to 100 instead of -3 to 103.
                const bool all = !mb->doubleadapt;
                if (all || (mask & 8))
                    r2.llx -= d;
                if (all || (mask & 2))
                    r2.urx += d;
                if (all || (mask & 1))
                    r2.lly -= dy;
                if (all || (mask & 4))
                    r2.ury += dy;
                // Adding the offset keeps the rounded corners concentric: radius 5 and offset 3
                // give 8. Square corners stay square.
                const double radius =
                    std::fabs(mb->round) > PDC_FLOAT_PREC ? mb->round + d : 0;
                draw_sides(p, r2, mask, radius);
            }
        }
    }
    if (save)
        pdf__restore(p);
}

/* ---------------------------------------------------------------------- */
/* lists                                                                   */

pdf_mbox_list *pdf_new_mboxes(PDF *, const pdf_mbox *mbox, pdf_mbox_list *list)
{
    // The list is created on the first box, so callers must store the returned pointer. The box is
    // copied, and the caller keeps its own record.
    if (list == nullptr)
        list = new pdf_mbox_list;
    list->boxes.push_back(*mbox);
    return list;
}

void pdf_delete_mbox_list(PDF *, pdf_mbox_list *list)
{
    delete list;
}

// The matrix is set in the caller's record even when the box is not recorded, and before the copy
// is made so that the list entry carries it. Boxes without a name are never listed.
void pdf_add_page_mbox(PDF *p, pdf_mbox *mb, const pdc_matrix *ctm)
{
    mb->ctm = ctm != nullptr ? *ctm : current_ctm(p);
    if (mb->name.empty() || p->page->ppt == nullptr)
        return;
    p->page->ppt->mboxes = pdf_new_mboxes(p, mb, p->page->ppt->mboxes);
}

// Finds the n-th box of that name, counting from 1 in the order of recording; a null name matches
// every box. With n = 0 nothing is returned and the call only counts. The pointer refers to the
// list's own entry, so it must not outlive the list.
pdf_mbox *pdf_get_mbox(PDF *p, pdf_mbox_list *list, const char *name, int n, int *count)
{
    if (list == nullptr)
        list = current_list(p);
    int found = 0;
    pdf_mbox *match = nullptr;
    if (list != nullptr) {
        for (pdf_mbox &mb : list->boxes) {
            if (name != nullptr && mb.name != name)
                continue;
            // The loop goes on after the match because count has to cover the whole list.
            found++;
            if (found == n && match == nullptr)
                match = &mb;
        }
    }
    if (count != nullptr)
        *count = found;
    return match;
}

// Maps the corners from the coordinate system in force when the box was recorded to the current
// one. If the origin was shifted by 100 then and is shifted by 40 now, x = 0 of the box is
// reported as 60.
void pdf_get_mbox_rectangle(PDF *p, const pdf_mbox *mb, pdc_vector points[4])
{
    const pdc_matrix now = current_ctm(p);
    pdc_matrix m;
    pdc_invert_matrix(p->core, &m, &now);
    pdc_multiply_matrix(&mb->ctm, &m);
    const pdc_rectangle &r = mb->rect;
    pdc_transform_point(&m, r.llx, r.lly, &points[0].x, &points[0].y);
    pdc_transform_point(&m, r.urx, r.lly, &points[1].x, &points[1].y);
    pdc_transform_point(&m, r.urx, r.ury, &points[2].x, &points[2].y);
    pdc_transform_point(&m, r.llx, r.ury, &points[3].x, &points[3].y);
}

/* ---------------------------------------------------------------------- */
/* values for the fitting functions                                        */

pdc_bool pdf_get_mbox_clipping(PDF *p, const pdf_mbox *mb, double width, double height,
                               pdc_box *clip)
{
    if (mb == nullptr) {
        *clip = {{0, 0}, {width, height}};
        return pdc_false;
    }
    double v[4];
    for (int i = 0; i < 4; i++) {
        // Items 0 and 2 are x values and refer to the width, items 1 and 3 are y values and refer
        // to the height.
        const double extent = (i % 2 == 0) ? width : height;
        v[i] = mb->clipping_pc[i] ? mb->clipping[i] * extent : mb->clipping[i];
    }
    clip->ll.x = std::min(v[0], v[2]);
    clip->ur.x = std::max(v[0], v[2]);
    clip->ll.y = std::min(v[1], v[3]);
    clip->ur.y = std::max(v[1], v[3]);
    // The corners may be given in either order, as they were sorted above, but a box without
    // extent in one direction is an error.
    if (clip->ur.x - clip->ll.x < PDC_FLOAT_PREC || clip->ur.y - clip->ll.y < PDC_FLOAT_PREC)
        pdc_error<PDC_E_OPT_BAD_BOX_DEGENERATED>(
            p->core, "clipping",
            pdc_errprintf(p->core, "llx=%g, lly=%g, urx=%g, ury=%g", clip->ll.x, clip->ll.y,
                          clip->ur.x, clip->ur.y));
    // True only if the clipping box differs from the full area, which tells the caller whether
    // clipping is needed at all. Width 200 with a clip from 0 to 100 gives true.
    return clip->ll.x != 0 || clip->ll.y != 0 || clip->ur.x != width ||
           clip->ur.y != height;
}

void pdf_get_mbox_boxheight(PDF *p, const pdf_mbox *mb, const pdf_text_options *to,
                            double out[2])
{
    static const pdf_mbox defaults;
    if (mb == nullptr)
        mb = &defaults;
    // Keywords arrive as large negative codes. The option table admits no negative numbers, so the
    // two cannot be confused, and both go through pdf_get_font_textyextent; only percentages are
    // taken of the font size directly.
    for (int i = 0; i < 2; i++) {
        const double v = mb->boxheight[i];
        if (mb->boxheight_pc[i])
            out[i] = v * to->fontsize;
        else
            out[i] = pdf_get_font_textyextent(p, to, v);
    }
}

// The return value says whether the width is a percentage, not whether one was given. Without a
// box the value is 0 and the result false.
pdc_bool pdf_get_mbox_boxwidth(PDF *, const pdf_mbox *mb, double *value)
{
    *value = mb != nullptr ? mb->boxwidth : 0;
    return mb != nullptr && mb->boxwidth_pc;
}

pdc_bool pdf_get_mbox_exceedlimit(PDF *, const pdf_mbox *mb, double *value)
{
    *value = mb != nullptr ? mb->exceedlimit : 0;
    return mb != nullptr && mb->exceedlimit_pc;
}

// Keys are compared with regard to case. A missing box and an unknown key both give 0, the same as
// an option that is off.
int pdf_get_mbox_info(PDF *, const pdf_mbox *mb, const char *key)
{
    if (mb == nullptr)
        return 0;
    if (std::strcmp(key, "end") == 0)
        return mb->end;
    if (std::strcmp(key, "createwrapbox") == 0)
        return mb->createwrapbox;
    if (std::strcmp(key, "openrect") == 0)
        return mb->openrect;
    if (std::strcmp(key, "innerbox") == 0)
        return mb->innerbox;
    return 0;
}

/* ---------------------------------------------------------------------- */
/* recorded boxes by name                                                  */

const char *pdf_get_usematchbox(PDF *p, const char *option, const char *value, int *first,
                                int *last)
{
    pdc_core *pdc = p->core;
    char **items = nullptr;
    const int n = pdc_split_stringlist(pdc, value, nullptr, PDC_SPLIT_ISOPTLIST, &items);
    // Frees the split items on each return and also when one of the errors below is raised.
    struct list_guard {
        pdc_core *pdc;
        char **items;
        ~list_guard() { pdc_cleanup_stringlist(pdc, items); }
    } guard{pdc, items};
    if (n < 1)
        return nullptr;
    int count = 0;
    pdf_get_mbox(p, nullptr, items[0], 0, &count);
    int from = 1, to = count;
    if (n > 1) {
        int k;
        // A number selects a single box. With three boxes recorded, 2 gives the range 2 to 2,
        // while 5 gives 5 to 3, an empty range that callers pass over in their loop. Without a
        // second item, or with "all", the range is 1 to the count.
        if (pdc_str2integer(items[1], 0, &k)) {
            if (k < 1)
                pdc_error<PDC_E_OPT_BAD_INTEGER>(pdc, option, items[1]);
            from = k;
            to = std::min(k, count);
        } else if (pdc_get_keycode_ci(items[1], mbox_keylist) == PDC_NO_KEYCODE) {
            pdc_error<PDC_E_OPT_BAD_KEYWORD>(pdc, option, items[1]);
        }
    }
    // Checked after the second item, so a bad number or keyword is reported even if no box has
    // this name.
    if (count == 0)
        return nullptr;
    *first = from;
    *last = to;
    // The items are freed on return, so the name has to be handed out as a temporary copy.
    return pdc_strdup_tmp(pdc, items[0]);
}

// Writes a closed polygon of five points per box, the last equal to the first, so polygons must
// hold 5 * max points. Returns the number of boxes written; the second box, for example, occupies
// points 5 to 9.
int pdf_get_matchbox_polygons(PDF *p, const char *value, pdc_vector *polygons, int max)
{
    int first = 0, last = -1;
    const char *name = pdf_get_usematchbox(p, "usematchbox", value, &first, &last);
    if (name == nullptr) {
        // No name came back, so the value is split again just to put the box name into the
        // warning.
        char **items = nullptr;
        const int n = pdc_split_stringlist(p->core, value, nullptr, PDC_SPLIT_ISOPTLIST, &items);
        pdc_warning<PDF_E_MATCHBOX_NOT_FOUND>(p->core, n > 0 ? items[0] : value);
        pdc_cleanup_stringlist(p->core, items);
        return 0;
    }
    int nb = 0;
    for (int i = first; i <= last && nb < max; i++) {
        const pdf_mbox *mb = pdf_get_mbox(p, nullptr, name, i, nullptr);
        if (mb == nullptr)
            break;
        pdc_vector *pts = polygons + 5 * nb;
        pdf_get_mbox_rectangle(p, mb, pts);
        pts[4] = pts[0];
        nb++;
    }
    return nb;
}

double pdf__info_matchbox(PDF *p, const char *boxname, int len, int num, const char *keyword)
{
    pdc_core *pdc = p->core;
    if (boxname == nullptr)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "boxname");
    if (keyword == nullptr || *keyword == 0)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "keyword");
    char *converted = pdf_convert_name(p, boxname, len, 0);
    // Copied into a string so that the converted name can be freed at once, before any of the
    // errors below can leave the function.
    const std::string boxtext = converted != nullptr ? converted : "";
    pdc_free(pdc, converted);
    if (boxtext.empty())
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "boxname");
    const char *name = boxtext.c_str();
    const int key = pdc_get_keycode_ci(keyword, info_keylist);
    if (key == PDC_NO_KEYCODE)
        pdc_error<PDC_E_STRING_PAR_BAD>(pdc, "keyword", keyword);
    // "*" stands for any name, which pdf_get_mbox expects as a null pointer.
    const char *match = std::strcmp(name, "*") == 0 ? nullptr : name;

    // The count does not depend on num, so it is answered before num is checked.
    if (key == ik_count) {
        int count = 0;
        pdf_get_mbox(p, nullptr, match, 0, &count);
        return count;
    }
    if (num < 1)
        pdc_error<PDC_E_INTEGER_PAR_BAD>(pdc, "num", pdc_errprintf(pdc, "%d", num));
    const pdf_mbox *mb = pdf_get_mbox(p, nullptr, match, num, nullptr);
    // A missing box is not an error. The name query answers with a string index and therefore uses
    // -1 for "none"; the other keys give 0.
    if (mb == nullptr)
        return key == ik_name ? -1 : 0;

    pdc_vector c[4];
    switch (key) {
    case ik_exists:
        return 1;
    case ik_name:
        return pdf_insert_utilstring(p, mb->name.c_str(), pdc_true);
    default:
        break;
    }
    pdf_get_mbox_rectangle(p, mb, c);
    switch (key) {
    case ik_width:
        // Measured between transformed corners, so the result also holds for a rotated box:
        // corners (0, 0) and (3, 4) give a width of 5.
        return std::hypot(c[1].x - c[0].x, c[1].y - c[0].y);
    case ik_height:
        return std::hypot(c[3].x - c[0].x, c[3].y - c[0].y);
    case ik_x1: return c[0].x;
    case ik_y1: return c[0].y;
    case ik_x2: return c[1].x;
    case ik_y2: return c[1].y;
    case ik_x3: return c[2].x;
    case ik_y3: return c[2].y;
    case ik_x4: return c[3].x;
    case ik_y4: return c[3].y;
    default:
        break;
    }
    const int path = pdf_new_path(p);
    pdf_set_path_mirrored(p, path, pdc_true);
    // "rectangle" keeps the box's own corners, rotated if need be, while "boundingbox" encloses
    // them parallel to the axes. Corners (0, 0), (1, 1), (0, 2), (-1, 1) have the bounding box -1
    // to 1 by 0 to 2.
    if (key == ik_rectangle) {
        pdf_new_vertex(p, path, c[0].x, c[0].y, vt_move);
        for (int i = 1; i < 4; i++)
            pdf_new_vertex(p, path, c[i].x, c[i].y, vt_line);
    } else {
        double lx = c[0].x, ux = c[0].x, ly = c[0].y, uy = c[0].y;
        for (int i = 1; i < 4; i++) {
            lx = std::min(lx, c[i].x);
            ux = std::max(ux, c[i].x);
            ly = std::min(ly, c[i].y);
            uy = std::max(uy, c[i].y);
        }
        pdf_new_vertex(p, path, lx, ly, vt_move);
        pdf_new_vertex(p, path, ux, ly, vt_line);
        pdf_new_vertex(p, path, ux, uy, vt_line);
        pdf_new_vertex(p, path, lx, uy, vt_line);
    }
    // The path is not deleted here, since its handle is the result.
    return pdf_handle_out(p, path);
}
