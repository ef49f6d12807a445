/* Single text lines: fitting at a reference point or into a box (fit
 * methods, position, rotation, orientation, margins, alignment character,
 * border and clipping), leaders, shadows, text along a path, stamps, and
 * the measurements that info_textline answers. */
#include "p_textline.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <unicode/uscript.h>

#include "p_extgstate.h"
#include "p_font.h"
#include "p_gstate.h"
#include "p_handle.h"
#include "p_hypertext.h"
#include "p_hooks.h"
#include "p_mbox.h"
#include "p_page.h"
#include "p_params.h"
#include "p_pathobj.h"
#include "p_shape.h"
#include "p_tagged.h"
#include "pc_logging.h"
#include "pc_util.h"

namespace {

// Lengths, widths, scale factors and angles below this count as zero. It guards the divisions by
// measured widths further down, and it decides whether a box side or a rotation is treated as
// given.
constexpr double eps = 0.000001;
// Turns the result of atan2 into degrees, the unit that pdc_rotation_matrix takes and that the
// "angle" key reports: a quarter turn of 1.5708 becomes 90.
constexpr double rad2deg = 1 / 0.0174532925199433;

// The codes drive the switch at the end of pdf__info_textline, and their size matters: a code of
// 20 or more is answered without computing geometry. A new key that needs positions or lengths
// must therefore get a code below 20. Two keywords share code 20 and give the same answer.
const pdc_keyconn info_keylist[] = {
    {"startx", 1},          {"starty", 2},          {"endx", 3},
    {"endy", 4},            {"writingdirx", 5},     {"writingdiry", 6},
    {"perpendiculardirx", 7}, {"perpendiculardiry", 8}, {"scalex", 9},
    {"scaley", 10},         {"width", 11},          {"height", 12},
    {"ascender", 13},       {"capheight", 14},      {"xheight", 15},
    {"descender", 16},      {"angle", 17},          {"unmappedglyphs", 20},
    {"unmappedchars", 20},  {"replacedchars", 21},  {"unknownchars", 22},
    {"wellformed", 23},     {"righttoleft", 24},    {"scriptlist", 25},
    PDC_KEY_TERMINATE};

/* the rows of the table other than the text-option group */
const pdc_defopt textline_rows[] = {
    {"inittextstate", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"xadvancelist", PDC_OT_DOUBLE, PDC_OF_NONZERO, 0, 65535, PDC_FLOAT_MIN, PDC_FLOAT_MAX,
     nullptr},
    PDF_FIT_OPTIONS_ROWS,
    PDF_FONT_LOAD_OPTIONS_NOKERNING,
    {"fallbackfonts", PDC_OT_STRING, 0u, 0, 256, 0.0, PDC_INT_MAX, nullptr},
    {"errorpolicy", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_errpol_keylist},
    PDC_OPT_TERMINATE};

std::vector<pdc_defopt> build_table()
{
    // Copies the shared text options, adds the rows above up to their terminator and sorts the
    // result. The terminator is appended after the sort, so that its null name takes no part in
    // the comparison and it stays last.
    std::vector<pdc_defopt> t(pdf_text_option_group,
                              pdf_text_option_group + PDF_TEXT_OPTION_COUNT);
    for (const pdc_defopt *d = textline_rows; d->name != nullptr; d++)
        t.push_back(*d);
    pdc_sort_option_table(t.data(), (int) t.size());
    t.push_back(PDC_OPT_TERMINATE);
    return t;
}

/* A acts on points before what T already holds */
void prepend(const pdc_matrix &a, pdc_matrix &t)
{
    // The product is left in the second argument, so t becomes a times t.
    pdc_multiply_matrix(&a, &t);
}

void prepend_translation(double x, double y, pdc_matrix &t)
{
    // Because a prepended matrix acts first, a series of these calls reads from the outermost step
    // to the innermost. After a translation by 10 and then a scale by 2, x = 3 is first scaled to
    // 6 and then moved to 16.
    pdc_matrix m;
    pdc_translation_matrix(x, y, &m);
    prepend(m, t);
}

void prepend_rotation(double angle, pdc_matrix &t)
{
    pdc_matrix m;
    pdc_rotation_matrix(angle, &m);
    prepend(m, t);
}

void prepend_scale(double x, double y, pdc_matrix &t)
{
    pdc_matrix m;
    pdc_scale_matrix(x, y, &m);
    prepend(m, t);
}

bool has_page(PDF *p)
{
    return p->page != nullptr && p->page->ppt != nullptr;
}

pdc_matrix current_ctm(PDF *p)
{
    // Without a page the identity stands in, so that a line can be measured before a page is open.
    // User and page coordinates are then the same.
    pdc_matrix m;
    if (has_page(p))
        m = pdf_get_gstate(p)->ctm;
    else
        pdc_identity_matrix(&m);
    return m;
}

/* M times the current matrix */
pdc_matrix times_ctm(PDF *p, const pdc_matrix &m)
{
    pdc_matrix t = current_ctm(p);
    pdc_multiply_matrix(&m, &t);
    return t;
}

/* writes M to the page and makes it the identity */
void flush_matrix(PDF *p, pdc_matrix &m)
{
    // Once M is part of the page's current matrix it must not be applied again. The reset lets the
    // caller go on prepending to m from a fresh start, with the next flush writing just the new
    // steps.
    pdf_concat_raw(p, &m);
    pdc_identity_matrix(&m);
}

bool finite_matrix(const pdc_matrix &m)
{
    // pdf_fit_gidtext tests its matrix with this ahead of each flush, so that a NaN or an infinity
    // ends in an error and not in the page's content.
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) &&
           std::isfinite(m.d) && std::isfinite(m.e) && std::isfinite(m.f);
}

/* the text options' colours and text state written to the page */
void write_text_options(PDF *p, pdf_text_options *to)
{
    // The bits are copied before pdf_set_text_options receives the struct, so the tests below see
    // the mask as the caller left it, whatever that call does to it.
    const pdc_uint32 mask = to->mask;
    pdf_set_text_options(p, to);
    if (mask & PDF_TO_BIT(to_fillcolor))
        pdf_set_coloropt(p, pdf_fill, &to->fillcolor);
    if (mask & PDF_TO_BIT(to_strokecolor))
        pdf_set_coloropt(p, pdf_stroke, &to->strokecolor);
    // A mask bit alone is not enough here: a negative handle means that there is no graphics state
    // to set.
    if ((mask & PDF_TO_BIT(to_gstate)) && to->gstate >= 0)
        pdf__set_gstate(p, to->gstate);
}

/* the glyph at index i; a font-change pair moves i past its second unit */
int glyph_entry(pdf_font *font, const pdc_ushort *g, int &i, int count)
{
    // A value at or above the font's glyph count is a marker, and the unit behind it belongs to
    // it. With 500 glyphs and the buffer {12, 503, 7}, index 1 returns 503 and leaves i at 2, so a
    // caller's i++ continues behind the pair. The marker itself is returned, not the 7. The bounds
    // test keeps i inside the buffer when a marker is the last unit.
    int gid = g[i];
    if (gid >= font->ft.numglyphs && i + 1 < count)
        i++;
    return gid;
}

/* --- leaders ---------------------------------------------------------- */

struct LeaderFrame {
    pdc_matrix boxmatrix;        /* box coordinates to the page */
    double llx, lly, urx, ury;   /* the inner box in box coordinates */
};

void draw_leader_text(PDF *p, double x, double y, double lw, int count,
                      std::vector<pdc_ushort> &glyphs, int flags, pdf_text_options *lto)
{
    // glyphs already holds the leader text repeated count times, so the whole run goes out in one
    // call with the expected width count * lw.
    write_text_options(p, lto);
    pdc_logg_cond(p->core, 2, trc_text, "\t\tcreating leader text at %g,%g with length %d * %g\n",
                  x, y, count, lw);
    pdf__set_text_pos(p, x, y);
    // Of the conversion status only the multi-font bit is passed on. A run in a single font has no
    // font change to come and is marked as the last run.
    int f = flags & PDF_TEXT_MULTIFONT;
    if (!(f & PDF_TEXT_MULTIFONT))
        f |= PDF_TEXT_LASTRUN;
    pdf_place_text(p, glyphs.data(), 0, static_cast<int>(glyphs.size()) - 1, f, lto,
                   count * lw, 0);
}

}  // namespace

pdc_bool pdf_prepare_leader_text(PDF *p, const pdf_leader *ld, const pdf_text_options *to,
                                 pdc_bool fillcolor, pdf_leader_text *lt)
{
    // Fills lt with what both leader sides share: the converted glyphs, their width, the vertical
    // offset and a copy of the text options adapted to the leader. A false result means that there
    // is nothing to draw, because the text is empty, could not be converted or has no usable
    // width. With fillcolor false the leader's own colour is left out, which lets a shadow pass
    // keep the shadow's colour.
    pdc_core *pdc = p->core;
    // Measured with the options of the text, before the leader's own font and size replace them in
    // the copy: the offset refers to the line that the leader accompanies.
    lt->yoffset = pdf_get_font_textyextent(p, to, ld->yposition);
    pdf_text_options &lto = lt->to;
    lto = *to;
    // The text's state is already on the page when leaders are drawn. Starting from an empty mask
    // means that just the options in which the leader differs are written again.
    lto.mask = 0;
    if (ld->font >= 0 && ld->font != to->font) {
        lto.font = ld->font;
        lto.mask |= PDF_TO_BIT(to_font);
    }
    if (ld->fontsize != 0 && ld->fontsize != to->fontsize) {
        lto.fontsize = ld->fontsize;
        lto.mask |= PDF_TO_BIT(to_fontsize);
    }
    if (fillcolor && ld->fillcolor.type != color_none)
        lto.fillcolor = ld->fillcolor, lto.mask |= PDF_TO_BIT(to_fillcolor);
    lto.kerning = 0;
    lto.underline = lto.overline = lto.strikeout = 0;
    lto.textformat = ld->textisutf8 ? pdc_utf8 : pdc_bytes;
    lto.charref = lto.escapesequence = 0;
    // Advance lists belong to the glyphs of the line and would be applied to the wrong glyphs in
    // the leader text.
    pdf_reset_advancelists(&lto);

    pdc_ushort *lg = nullptr;
    int ln = 0;
    const int status = pdf_convert_textstring(p, ld->text, static_cast<int>(std::strlen(ld->text)),
                                              PDF_TEXT_NOCONTROL, &lto, nullptr, &lg, &ln,
                                              pdc_true);
    if ((status & (PDF_TEXT_EMPTY | PDF_TEXT_FAILED)) || ln == 0)
        return pdc_false;
    lt->status = status;
    // The conversion hands out a buffer that a later conversion uses again, so the glyphs are
    // copied into the struct, which is used for several drawings.
    lt->glyphs.assign(lg, lg + ln);
    const double lw = pdf_measure_gidtext(p, lt->glyphs.data(), 0, ln - 1, status, &lto, nullptr);
    pdc_logg_cond(pdc, 2, trc_text, "\t\tcalculating leader text of width %g\n", lw);
    // The negated comparison also catches NaN. pdf_calculate_leader_pos divides by this width.
    if (!(lw > eps) || !std::isfinite(lw))
        return pdc_false;
    lt->width = lw;
    // Counts glyphs and not buffer units, since a font-change pair takes two units but shows one
    // glyph. The count decides over how many gaps the justified alignment spreads the spare room.
    lt->nglyphs = 0;
    pdf_font *lf_font = pdf_get_font(p, lto.font);
    for (int i = 0; i < ln; i++) {
        glyph_entry(lf_font, lt->glyphs.data(), i, ln);
        lt->nglyphs++;
    }
    return pdc_true;
}

double pdf_place_leader_text(PDF *p, pdf_leader_text *lt, int alignment, double start,
                             double end, double y, pdc_bool before, const pdf_shadow *shadow)
{
    // Fits whole copies of the leader between start and end and draws them in one run. The return
    // value is the end of that run as the calculation set it, or the start position when no copy
    // fits. Alignment 0 stands for no leader on this side.
    if (alignment == 0)
        return start;
    pdf_text_options &lto = lt->to;
    // Alignment 4 widens the character spacing in the shared options. The old value is put back
    // further down, so that the other side starts from the same spacing, and its mask bit is set
    // so that the next drawing writes it to the page.
    const double linecs = lto.charspacing;
    const int count = pdf_calculate_leader_pos(p, alignment, &lto, lt->nglyphs, &start, &end,
                                               lt->width, before);
    if (count > 0) {
        double x = start, yy = y;
        // A percentage offset is taken from the leader's own font size, because lto is passed and
        // not the options of the text.
        if (shadow != nullptr)
            pdf_calc_text_shadowpoint(p, &x, &yy, shadow, &lto, 1);
        std::vector<pdc_ushort> all;
        all.reserve(static_cast<size_t>(count) * lt->glyphs.size());
        for (int c = 0; c < count; c++)
            all.insert(all.end(), lt->glyphs.begin(), lt->glyphs.end());
        draw_leader_text(p, x, yy, lt->width, count, all, lt->status, &lto);
    }
    if (lto.charspacing != linecs) {
        lto.charspacing = linecs;
        lto.mask |= PDF_TO_BIT(to_charspacing);
    }
    return count > 0 ? end : start;
}

namespace {

/* Draws the leaders of one pass after the glyphs.  x0, y0: the text's
 * reference point; e: the end of the text. */
void draw_leaders(PDF *p, pdf_fit_options *fit, pdf_text_options *to, const LeaderFrame &lf,
                  double x0, double y0, double e, bool shadowpass)
{
    // Called once the line's glyphs are on the page, since the right-hand leader starts where they
    // end. The current matrix is then the one in which the text was placed, so the box has to be
    // carried into those coordinates before the gaps can be measured.
    pdc_core *pdc = p->core;
    pdf_leader *ld = fit->leader;
    const double ydir = pdf_get_ydirection(p);

    /* the gap limits: the inner box's corners in text coordinates */
    pdc_matrix inv;
    const pdc_matrix ctm = current_ctm(p);
    pdc_invert_matrix(pdc, &inv, &ctm);
    // The box may be rotated, oriented or scaled against the text, so no single corner is known to
    // be the leftmost. The smallest and largest x of the four transformed corners give the limits
    // of the gaps.
    double left = 1e300, right = -1e300;
    const double cx[4] = {lf.llx, lf.urx, lf.urx, lf.llx};
    const double cy[4] = {lf.lly, lf.lly, lf.ury, lf.ury};
    for (int k = 0; k < 4; k++) {
        double px, py, tx, ty;
        pdc_transform_point(&lf.boxmatrix, cx[k], cy[k], &px, &py);
        pdc_transform_point(&inv, px, py, &tx, &ty);
        left = std::min(left, tx);
        right = std::max(right, tx);
    }

    pdf_leader_text lt;
    // In the shadow pass the leader's colour is left out, so the shadow colour held in the text
    // options applies to the leader as well.
    if (!pdf_prepare_leader_text(p, ld, to, !shadowpass, &lt))
        return;
    const double y = y0 + ydir * lt.yoffset;
    const pdf_shadow *shadow = shadowpass ? fit->shadow : nullptr;
    auto one_side = [&](int alignment, double start, double end, bool before) {
        pdf_place_leader_text(p, &lt, alignment, start, end, y, before, shadow);
    };
    // The first alignment fills the gap from the box's left edge up to the text, the second the
    // gap from the end of the text to the right edge.
    one_side(ld->alignment[0], left, x0, true);
    one_side(ld->alignment[1], e, right, false);
}

/* --- text on a path --------------------------------------------------- */

int text_on_path(PDF *p, pdf_text_options *to, pdf_fit_options *fit, pdc_ushort *glyphs,
                 int count, int flags, double w)
{
    // Walks along the path glyph by glyph. The path is flattened to polylines, a start point P is
    // found from offset and position, and each glyph ends at the point Q where a circle around P,
    // with the glyph's advance as radius, meets the path. The glyph is drawn along the chord from
    // P to Q, and Q becomes the next P. When the path runs out, the remaining glyphs are dropped
    // and the result is still 1.
    pdc_core *pdc = p->core;
    const double ydir = pdf_get_ydirection(p);
    pdc_resopt *r = fit->textpath->options;
    double tolerance = 0.25, startoffset = 0, refsize = 1;
    bool tolpc = true, startpc = false;
    if (r != nullptr) {
        // The percent query refers to the option fetched last, so it has to follow its own
        // pdc_get_optvalues call directly.
        if (pdc_get_optvalues("tolerance", r, &tolerance, nullptr))
            tolpc = pdc_is_lastopt_percent(r, 0) != 0;
        if (pdc_get_optvalues("startoffset", r, &startoffset, nullptr))
            startpc = pdc_is_lastopt_percent(r, 0) != 0;
        pdc_get_optvalues("refsize", r, &refsize, nullptr);
    }
    std::vector<std::vector<pdc_vector>> pls = pdf_get_path_polylines(
        p, fit->textpath->path, fit->refpoint[0], fit->refpoint[1], r, refsize);
    // A polyline needs two vertices to have a segment. After this the code may read pls[0][0] and
    // step from a vertex to the next without further tests.
    pls.erase(std::remove_if(pls.begin(), pls.end(),
                             [](const std::vector<pdc_vector> &v) { return v.size() < 2; }),
              pls.end());
    if (pls.empty())
        return 1;

    int showborder = 0;
    if (r != nullptr)
        pdc_get_optvalues("showborder", r, &showborder, nullptr);
    // Stroked before the glyphs are placed, so that the text lies on top of the line.
    if (showborder) {
        for (const auto &pl : pls) {
            pdf__moveto(p, pl[0].x, pl[0].y);
            for (size_t k = 1; k < pl.size(); k++)
                pdf__lineto(p, pl[k].x, pl[k].y);
        }
        pdf__stroke(p);
    }

    const double rx = fit->position[0] / 100, ry = fit->position[1] / 100;
    // The default of 0.25 counts as a percentage and gives 3 units at a font size of 12. An
    // absolute value is taken as it is.
    if (tolpc)
        tolerance *= to->fontsize;

    auto polylen = [](const std::vector<pdc_vector> &pl) {
        double l = 0;
        for (size_t k = 1; k < pl.size(); k++)
            l += std::hypot(pl[k].x - pl[k - 1].x, pl[k].y - pl[k - 1].y);
        return l;
    };

    /* start point P on polyline pi, segment si (from vertex si to si + 1) */
    size_t pi = 0, si = 0;
    pdc_vector P = pls[0][0];
    // With position 0 and no offset the text starts at the first vertex and the path's length is
    // not needed.
    if (!(rx == 0 && startoffset <= 0)) {
        double L = 0;
        for (const auto &pl : pls)
            L += polylen(pl);
        if (startpc)
            startoffset *= L;
        // The position shares out the room that the text leaves. With a length of 200, an offset
        // of 20, a text width of 100 and position 50, spare is 80 * 0.5 = 40 and the text starts
        // at 60. For a text longer than the room the value is negative and ignored, so the text
        // starts at the offset.
        const double spare = (L - startoffset - w) * rx;
        if (spare > 0)
            startoffset += spare;
        // A start within 0.001 of the path's end leaves no room for a glyph.
        if (!(startoffset < L - 0.001))
            return 1;
        if (startoffset > 0) {
            bool found = false;
            double off = startoffset;
            for (size_t k = 0; k < pls.size() && !found; k++) {
                const double l = polylen(pls[k]);
                if (off <= l) {
                    for (size_t s = 0; s + 1 < pls[k].size(); s++) {
                        const double sl = std::hypot(pls[k][s + 1].x - pls[k][s].x,
                                                     pls[k][s + 1].y - pls[k][s].y);
                        // Finds the segment that holds the offset. With segments of 30 and 50 and
                        // an offset of 45, the first one is passed, 15 remain, and t is 15 / 50 =
                        // 0.3 on the second. The last segment is accepted even if rounding leaves
                        // a little more than its length, and t is then capped at 1.
                        if (off <= sl || s + 2 == pls[k].size()) {
                            const double t = sl > 0 ? std::min(off / sl, 1.0) : 0;
                            P = {pls[k][s].x + t * (pls[k][s + 1].x - pls[k][s].x),
                                 pls[k][s].y + t * (pls[k][s + 1].y - pls[k][s].y)};
                            pi = k;
                            si = s;
                            found = true;
                            break;
                        }
                        off -= sl;
                    }
                } else {
                    off -= l;
                }
            }
            if (!found)
                return 1;
        }
    }

    pdf_font *font = pdf_get_font(p, to->font);
    const bool vertical = font->ft.vertical != 0;
    double lastx = P.x, lasty = P.y;
    bool placed = false;
    /* the text line box of every glyph, for its matchbox */
    double boxh[2];
    pdf_get_mbox_boxheight(p, fit->matchbox, to, boxh);
    const double mbh = std::fabs(boxh[0]) + std::fabs(boxh[1]);
    const double mbd = std::fabs(boxh[1]);
    for (int j = 0; j < count; j++) {
        const int first = j;
        int last = j;
        glyph_entry(font, glyphs, last, count);
        j = last;
        double gh = 0;
        double a = pdf_measure_gidtext(p, glyphs, first, last, flags, to, &gh);
        // a is the advance along the path and h the extent across it. A vertical font advances by
        // its glyph height, so the two measurements change places. In horizontal writing h is the
        // matchbox height, the same for the whole line.
        double h = gh;
        if (vertical)
            std::swap(a, h);
        else
            h = mbh;
        // Without an advance the circle below has no radius and there is no chord to align the
        // glyph to.
        if (!(a > eps))
            continue;

        /* the glyph's end Q on the segments from P on */
        pdc_vector Q{0, 0};
        bool found = false, extended = false;
        size_t qs = si;
        // Looks for Q from P onwards. A segment lying wholly inside the circle gives no
        // intersection and the next one is tried: with an advance of 10 and 4 units left before a
        // corner, the search goes on behind the corner. The first segment is tested from P on,
        // since the part before P is already used.
        while (!found) {
            const auto &pl = pls[pi];
            for (size_t s = si; s + 1 < pl.size(); s++) {
                pdc_vector A = s == si ? P : pl[s];
                pdc_vector B = pl[s + 1];
                pdc_vector X[2];
                int n = pdc_intersect_circle_line(&P, a, &A, &B, X);
                // At the end of a polyline a glyph may stick out by up to the tolerance. The flag
                // is kept because Q then lies off the path and cannot serve as the next start
                // point.
                if (n != 1 && s + 2 == pl.size()) {
                    /* the last segment lengthened by the tolerance */
                    const double sl = std::hypot(B.x - A.x, B.y - A.y);
                    if (sl > 0) {
                        pdc_vector B2{B.x + (B.x - A.x) / sl * tolerance,
                                      B.y + (B.y - A.y) / sl * tolerance};
                        n = pdc_intersect_circle_line(&P, a, &A, &B2, X);
                        if (n == 1)
                            extended = true;
                    }
                }
                if (n == 1) {
                    Q = X[0];
                    qs = s;
                    found = true;
                    break;
                }
            }
            if (found)
                break;
            if (pi + 1 >= pls.size())
                break;
            // A glyph is not split between two polylines: if it does not fit on the rest of this
            // one, it is tried again from the first vertex of the next.
            pi++;
            si = 0;
            P = pls[pi][0];
        }
        if (!found)
            break;

        /* lift clear of the vertices passed between P and Q */
        double dmin = 1e18, dmax = -1e18;
        // The vertices between P and Q show how far the path departs from the chord. The tests
        // against 1e18 leave off unchanged when the chord stays within one segment and no vertex
        // was passed.
        for (size_t s = si + 1; s <= qs; s++) {
            const double d = pdc_dist_point_line(&pls[pi][s], &P, &Q);
            dmin = std::min(dmin, d);
            dmax = std::max(dmax, d);
        }
        const double descent = 0;
        double off = (h * ry - descent) * ydir;
        if (ydir > 0 && dmin < 0 && dmin > -1e18)
            off += dmin;
        if (ydir < 0 && dmax > 0 && dmax < 1e18)
            off += dmax;
        // Copies are shifted and not P and Q themselves, because the next glyph has to continue
        // from a point on the path.
        pdc_vector A = P, B = Q;
        if (off != 0)
            pdc_parallel_translation(off, &A, &B);

        pdc_matrix gm;
        pdc_align_matrix(B.x - A.x, B.y - A.y, &gm);
        gm.e = A.x;
        gm.f = A.y;
        if (vertical) {
            prepend_rotation(90 * ydir, gm);
            prepend_translation(a / 2, 0, gm);
        }
        if (std::fabs(fit->rotate) >= eps)
            prepend_rotation(fit->rotate * ydir, gm);

        // Each glyph is drawn inside its own save and restore, as otherwise its matrix would add
        // up with those of the glyphs before it.
        pdf__save(p);
        pdf_concat_raw(p, &gm);
        if (fit->matchbox != nullptr) {
            /* every glyph gets its own matchbox */
            const double d = vertical ? 0 : mbd;
            // The rectangle reaches from the depth below the baseline to the rest of the height
            // above it. A height of 12 with a depth of 3 gives -3 to 9 when y points up, and the
            // signs turn over with ydir.
            const pdc_rectangle r{0, -ydir * d, a, ydir * (h - d)};
            pdf_set_mbox_rectangle(p, fit->matchbox, &r, 0);
            pdf_draw_mbox_rectangle(p, fit->matchbox, mbox_draw);
            pdf_add_page_mbox(p, fit->matchbox, nullptr);
        }
        if (fit->shadow != nullptr) {
            double sx = 0, sy = 0;
            pdf_set_text_shadowprops(p, &sx, &sy, fit->shadow, to);
            write_text_options(p, to);
            pdf__set_text_pos(p, sx, sy);
            pdf_place_text(p, glyphs, first, last, flags | PDF_TEXT_LASTRUN, to, a, h);
            pdf_restore_text_fillcolor(p, fit->shadow, to);
        }
        write_text_options(p, to);
        pdf__set_text_pos(p, 0, 0);
        pdf_place_text(p, glyphs, first, last, flags | PDF_TEXT_LASTRUN, to, a, h);
        // The text position is valid in the glyph's own coordinates, so it is carried to page
        // coordinates before the restore discards the matrix.
        const pdc_matrix after = current_ctm(p);
        double ex, ey;
        pdc_transform_point(&after, pdf_get_tstate(p, to_textx), pdf_get_tstate(p, to_texty),
                            &ex, &ey);
        pdf__restore(p);
        lastx = ex;
        lasty = ey;
        placed = true;

        // Q lies beyond the path's end here. The text goes on at the next polyline, or stops if
        // there is none.
        if (extended) {
            if (pi + 1 >= pls.size())
                break;
            pi++;
            si = 0;
            P = pls[pi][0];
        } else {
            P = Q;
            si = qs;
        }
    }
    // Leaves the text position behind the last glyph placed. The point was kept in page
    // coordinates and is brought back through the matrix that is in force outside the glyphs.
    if (placed) {
        pdc_matrix inv;
        const pdc_matrix ctm = current_ctm(p);
        pdc_invert_matrix(pdc, &inv, &ctm);
        double tx, ty;
        pdc_transform_point(&inv, lastx, lasty, &tx, &ty);
        pdf__set_text_pos(p, tx, ty);
    }
    return 1;
}

/* --- the stamp -------------------------------------------------------- */

int stamp_fit(PDF *p, pdf_fitresults *res, pdf_text_options *to, pdf_fit_options *fit,
              const pdc_matrix &m, pdc_ushort *glyphs, int count, int flags, pdc_bool raise,
              double w, double h, double W, double H, bool vertical)
{
    // Turns the stamp into an ordinary fit: the text becomes a box rotated along a diagonal of the
    // inner box, and pdf_fit_gidtext is called again for it. Setting stamp to 0 is what ends the
    // recursion.
    const double ydir = pdf_get_ydirection(p);
    const pdf_fit_options keep = *fit;
    // The ratio of the text's length to its extent across the writing direction. For horizontal
    // text the font size serves as that extent, so the ratio does not depend on the size the text
    // was measured with.
    const double aspect = vertical ? h / w : w / std::fabs(to->fontsize);
    double sw, sh, sx, sy;
    pdc_fit_stampbox(W, H, aspect, &sw, &sh, &sx, &sy);
    to->fontsize = sh;
    // The new size is absolute. With the percent bit left on, the nested fit would take it as a
    // share of the box.
    to->pcmask &= ~PDF_TO_BIT(to_fontsize);
    to->mask |= PDF_TO_BIT(to_fontsize);
    if (fit->stamp == 1) {
        fit->refpoint[0] = sx;
        fit->refpoint[1] = 0;
    } else {
        fit->refpoint[0] = 0;
        fit->refpoint[1] = ydir * (H - sy);
    }
    fit->boxsize[0] = sw;
    fit->boxsize[1] = sh;
    // Stamp 1 rises from the lower edge, and a negative value falls from the upper one. With W -
    // sx and H - sy both 100, the angle is 45 for stamp 1 and -45 for stamp -1.
    fit->rotate = std::atan2(fit->stamp * (H - sy), W - sx) * rad2deg;
    fit->fitmethod = pdc_meet;
    fit->position[0] = fit->position[1] = 50;
    // The matrix passed on already contains the margin shift, so applying the margins again would
    // move the stamp twice.
    fit->margin[0] = fit->margin[1] = 0;
    fit->alignchar = 0;
    fit->stamp = 0;
    int rc;
    // The caller's fit options come back unchanged whether the nested fit returns or throws. The
    // text options are not put back and keep the font size computed here.
    try {
        rc = pdf_fit_gidtext(p, res, to, fit, &m, glyphs, count, flags, raise);
    } catch (...) {
        *fit = keep;
        throw;
    }
    *fit = keep;
    return rc;
}

/* A link annotation over a written line, from the descender to the font
 * size above the baseline; the line's text is its target. */
void create_textline_link(PDF *p, const pdf_text_options *to, pdf_font *font,
                          const pdc_ushort *glyphs, int count, double x0, double y0, double w,
                          double ydir)
{
    int ulen = count;
    const pdc_ushort *u = pdf_gid2unicodetext(p, font, glyphs, &ulen);
    /* the text as UTF-16 of its own: the link's conversion may reuse the
     * scratch buffer */
    std::vector<pdc_ushort> target(u, u + ulen);
    // The terminating zero is not counted in the length passed on, which is in bytes: two for each
    // UTF-16 unit.
    target.push_back(0);
    const double fs = to->fontsize;
    // The descender is in thousandths of the font size. With size 12, descender -200 and a
    // baseline at 100, the area runs from 97.6 to 112. With y pointing down the two values are
    // 102.4 and 88, which is why they are put in order for the link rectangle.
    const double lly = y0 + ydir * fs / 1000 * font->ft.descender;
    const double ury = y0 + ydir * fs;
    pdf_create_link(p, to->linktype, x0, std::min(lly, ury), x0 + w, std::max(lly, ury),
                    to->link, reinterpret_cast<const char *>(target.data()), 2 * ulen);
}

/* the four-letter keyword of a script code */
std::string script_keyword(int code)
{
    // ICU gives names such as "Latn", reported here as "latn". A null name yields an empty string.
    // The cast to unsigned char is needed because tolower is not defined for negative values.
    const char *n = uscript_getShortName(static_cast<UScriptCode>(code));
    std::string s = n != nullptr ? n : "";
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

/* ---------------------------------------------------------------------- */
/* option lists                                                            */

const pdc_defopt *pdf_get_fit_textline_options()
{
    // Built on the first call and not changed afterwards, so the returned pointer stays valid for
    // the rest of the program.
    static const std::vector<pdc_defopt> table = build_table();
    return table.data();
}

pdc_resopt *pdf_parse_fittextline_optlist(PDF *p, pdf_text_options *to, pdf_fit_options *fit,
                                          const char *optlist)
{
    // Settles which font the line uses. An explicit "font" wins, then a font loaded through
    // "fontname" together with "encoding", and otherwise the font that was set before. A failure
    // to get a font is not thrown here but stored in to->font as a negative error number, on which
    // the caller acts. The result is null when there is no option list.
    pdc_core *pdc = p->core;
    const int oldfont = to->font;
    // The old font is taken out during parsing, so that -1 afterwards means that no option set
    // one.
    to->font = -1;
    pdf_init_fit_options(p, pdc_false, fit);
    fit->kind |= fit_textline;

    pdf_font_options fo;
    pdf_init_font_options(p, &fo);
    pdc_resopt *r = nullptr;
    bool fontgiven = false;
    try {
        if (optlist != nullptr && *optlist != 0) {
            r = pdc_parse_optionlist(pdc, optlist, pdf_get_fit_textline_options(), pdc_true);
            pdf_get_font_options(p, &fo, r);
            const int before = to->font;
            pdf_get_text_options(p, to, r);
            fontgiven = pdc_get_optvalues("font", r, nullptr, nullptr) != 0 || to->font != before;
            pdf_get_fit_options(p, pdc_false, pdc_false, fit, r);
            int ep = pdf_get_errorpolicy(p, r, to->errorpolicy);
            to->errorpolicy = ep;
        }
    } catch (...) {
        pdf_cleanup_font_options(p, &fo);
        pdf_cleanup_fit_options(p, fit);
        throw;
    }
    const bool hasname = (fo.optmask & FO_FONTNAME) != 0;
    const bool hasenc = (fo.optmask & FO_ENCODING) != 0;
    if (!hasname && !hasenc) {
        if (!fontgiven)
            to->font = oldfont;
        pdf_cleanup_font_options(p, &fo);
    } else if (!fontgiven) {
        if (hasname && hasenc) {
            const int font = pdf_load_font_internal(p, &fo);
            to->font = font;
            if (font >= 0) {
                to->mask |= PDF_TO_BIT(to_font);
                to->fontmask |= PDF_TO_BIT(to_font);
            }
        } else {
            pdf_cleanup_font_options(p, &fo);
            // The two options need each other. If one is missing, the message names it and the
            // error number goes into to->font.
            pdc_set_errmsg<PDC_E_REQ_OPT_MISSING>(pdc, hasname ? "encoding" : "fontname");
            to->font = -pdc_get_errnum(pdc);
        }
        // A plain -1 would read as "no font set" in pdf_parse_textline_options. It is replaced by
        // the negative error number, so that the loader's own message is reported.
        if (to->font == -1)
            to->font = -pdc_get_errnum(pdc);
    } else {
        pdf_cleanup_font_options(p, &fo);
        pdc_warning<PDC_E_OPT_IGNORED_SPEC>(pdc, "fontname", "font");
    }
    return r;
}

int pdf_parse_textline_options(PDF *p, const char *text, int len, int maxlen,
                               pdf_text_options *to, pdf_fit_options *fit, const char *optlist)
{
    // Returns 0 for an empty text, leaving the caller nothing to fit, and 1 once text, font and
    // font size are settled. If a check after parsing fails, the fit options are released here,
    // because the caller's guard exists only after a successful return.
    pdc_core *pdc = p->core;
    len = pdc_check_text_length(pdc, &text, len, maxlen);
    if (len > maxlen) {
        /* a NUL-terminated text is measured only now */
        pdc_error<PDC_E_STRING_LENGTH_BAD>(pdc, pdc_errprintf(pdc, "%d", len),
                                           pdc_errprintf(pdc, "%d", maxlen));
    }
    pdf_init_fit_options(p, pdc_false, fit);
    if (len == 0)
        return 0;

    // The line starts from the current text options if there are some and from the defaults
    // otherwise. The leading bit and the advance lists are not taken over, as they do not belong
    // to this line.
    pdf_text_options *currto = pdf_get_currto(p);
    if (currto != nullptr)
        *to = *currto;
    else
        pdf_init_text_options(p, to);
    to->mask &= ~PDF_TO_BIT(to_leading);
    pdf_reset_advancelists(to);

    pdc_resopt *r = pdf_parse_fittextline_optlist(p, to, fit, optlist);
    pdc_optlist_guard guard(pdc, r);
    try {
        // -1 means that neither the options nor the earlier state supplied a font. Lower values
        // carry the error number of a failed load, whose message is already set and is thrown
        // again.
        if (to->font == -1)
            pdf_raise<PDF_E_NO_FONT_SET_TEXT>(pdc);
        if (to->font < -1)
            pdc_rethrow(pdc);
        to->text = text;
        to->textlen = len;
        if (to->fontsize == PDF_FONTSIZE_UNSET && !(to->pcmask & PDF_TO_BIT(to_fontsize))) {
            // A stamp computes its own size from the text's proportions, so 1 will do as the size
            // to measure with. A size in percent passes the test above too, since it is resolved
            // later against the box.
            if (fit->stamp != 0) {
                to->fontsize = 1;
                to->mask |= PDF_TO_BIT(to_fontsize);
            } else {
                pdf_raise<PDF_E_FONT_SIZE_NOT>(pdc);
            }
        }
    } catch (...) {
        pdf_cleanup_fit_options(p, fit);
        throw;
    }
    return 1;
}

void pdf_set_tagged_flag(PDF *p, const pdf_text_options *to, int *flags)
{
    // Spaces can be added only if the font has a glyph for them. The test for a negative font
    // comes first, because the handle is used for the lookup.
    if (!pdf_is_tagged(p) || p->params == nullptr || !p->params->autospace || to->font < 0)
        return;
    if (pdf_get_font(p, to->font)->spacegid > 0)
        *flags |= PDF_TEXT_AUTOSPACE;
}

/* ---------------------------------------------------------------------- */
/* shadows                                                                 */

void pdf_calc_text_shadowpoint(PDF *p, double *x, double *y, const pdf_shadow *shadow,
                               const pdf_text_options *to, double factor)
{
    // Adds factor times the shadow offset to the point; a factor of -1 takes it off again. With
    // automatic offsets marked as percentages and a size of 12, the shadow lies 0.6 to the right
    // and 0.6 below the text. The factor ydir keeps it below in both y directions.
    const double ydir = pdf_get_ydirection(p);
    double ox = shadow->offset[0] == PDF_SHADOW_AUTO ? 0.05 : shadow->offset[0];
    if (shadow->offset_pc[0])
        ox *= to->fontsize;
    double oy = shadow->offset[1] == PDF_SHADOW_AUTO ? -0.05 * ydir : shadow->offset[1];
    if (shadow->offset_pc[1])
        oy *= to->fontsize;
    *x += factor * ox;
    *y += factor * oy;
}

void pdf_set_text_shadowprops(PDF *p, double *x, double *y, pdf_shadow *shadow,
                              pdf_text_options *to)
{
    // This save is closed by pdf_restore_text_fillcolor, so the two functions must be called in
    // pairs. In between, the options hold the shadow's colour, and the text's own colour waits in
    // savedcolor, where color_none records that the mask bit was not set.
    pdf__save(p);
    pdf_calc_text_shadowpoint(p, x, y, shadow, to, 1);
    if (shadow->fillcolor.type != color_none) {
        if (to->mask & PDF_TO_BIT(to_fillcolor))
            shadow->savedcolor = to->fillcolor;
        else
            shadow->savedcolor.type = color_none;
        to->fillcolor = shadow->fillcolor;
        to->mask |= PDF_TO_BIT(to_fillcolor);
    }
    if (shadow->gstate != -1)
        pdf__set_gstate(p, shadow->gstate);
}

void pdf_restore_text_fillcolor(PDF *p, pdf_shadow *shadow, pdf_text_options *to)
{
    // The restore brings back the page's colour from before the shadow. If the text had no colour
    // of its own, clearing the mask bit is enough, and the text is painted in that colour.
    pdf__restore(p);
    if (shadow->savedcolor.type != color_none) {
        to->fillcolor = shadow->savedcolor;
        to->mask |= PDF_TO_BIT(to_fillcolor);
    } else {
        to->mask &= ~PDF_TO_BIT(to_fillcolor);
    }
}

void pdf_place_shadowed_text(PDF *p, pdc_ushort *glyphs, int count, int flags, double x,
                             double y, double width, double height, pdf_shadow *shadow,
                             pdf_text_options *to)
{
    // The shadow is drawn first so that the text covers it. The options are written again for the
    // text itself, since the restore has undone what was written inside the shadow's save.
    if (shadow != nullptr) {
        double sx = x, sy = y;
        pdf_set_text_shadowprops(p, &sx, &sy, shadow, to);
        write_text_options(p, to);
        pdf__set_text_pos(p, sx, sy);
        pdf_place_text(p, glyphs, 0, count - 1, flags, to, width, height);
        pdf_restore_text_fillcolor(p, shadow, to);
    }
    write_text_options(p, to);
    pdf__set_text_pos(p, x, y);
    pdf_place_text(p, glyphs, 0, count - 1, flags, to, width, height);
}

/* ---------------------------------------------------------------------- */
/* leaders                                                                 */

int pdf_calculate_leader_pos(PDF *p, int alignment, pdf_text_options *to, int nglyphs,
                             double *start, double *end, double lw, pdc_bool before)
{
    (void) p;
    // Returns how many copies fit, moves start and end to the ends of the run and may widen the
    // character spacing. A width that is zero, negative or NaN gives no leader and protects the
    // divisions below.
    if (!(lw > eps))
        return 0;
    // Alignment 10 snaps to a grid of half a leader width counted from the origin, so that leaders
    // of lines with the same origin fall into step. With a width of 6 the grid is 3: a start of
    // 100 moves up to 102, and an end of 100 moves back to 99.
    if (alignment == 10) {
        const double g = lw / 2;
        if (before) {
            *end = std::trunc(*end / g) * g;
        } else {
            double s = std::trunc(*start / g) * g;
            if (s < *start)
                s += g;
            *start = s;
        }
    }
    const double gap = *end - *start;
    if (!(gap > 0))
        return 0;
    // Whole copies only. A gap of 100 from 0 and a width of 30 give three copies with 10 to spare:
    // alignment 1 fills 0 to 90, alignment 2 fills 5 to 95 and alignment 3 fills 10 to 100. The
    // upper limit keeps the conversion to int in range and the glyph buffer within bounds.
    const double c = std::trunc(std::fabs(gap) / lw);
    if (c < 1 || c > 1e6)
        return 0;
    const int count = static_cast<int>(c);
    const double used = count * lw;
    switch (alignment) {
    case 2:
        *start += (gap - used) / 2;
        *end = *start + used;
        break;
    case 3:
        *start += gap - used;
        break;
    case 4: {
        // The gaps between the glyphs of the run take up the spare room: three copies of one glyph
        // have two gaps, so 10 spare units add 5 to each. The division by the horizontal scaling
        // is needed because PDF scales character spacing along with the glyphs.
        const int spaces = count * nglyphs - 1;
        if (spaces >= 1) {
            const double hs = std::fabs(to->horizscaling) >= eps ? to->horizscaling : 1;
            to->charspacing += (gap - used) / spaces / hs;
            to->mask |= PDF_TO_BIT(to_charspacing);
        } else {
            /* a single leader glyph has no space to spread: centred */
            *start += (gap - used) / 2;
            *end = *start + used;
        }
        break;
    }
    case 10:
        // In front of the text the run ends on the grid, so its start is counted back from there.
        // Behind the text the start was already snapped above.
        if (before)
            *start = *end - used;
        break;
    case 1:
    default:
        *end = *start + used;
        break;
    }
    return count;
}

/* ---------------------------------------------------------------------- */
/* the line fitter                                                         */

int pdf_fit_gidtext(PDF *p, pdf_fitresults *res, pdf_text_options *to, pdf_fit_options *fit,
                    const pdc_matrix *base, pdc_ushort *glyphs, int count, int flags,
                    pdc_bool raise)
{
    // Measures the line, places its box and then either reports geometry or draws. The matrix m is
    // built from the outside in: reference point, rotation, margins, box position, orientation,
    // scale. When drawing, it is flushed to the page early wherever a border, clip or matchbox
    // needs the coordinates reached so far. When measuring, nothing is flushed and m keeps the
    // whole chain, so both ways must prepend the same steps in the same order.
    pdc_core *pdc = p->core;
    (void) raise;
    const bool measure = (flags & PDF_TEXT_MEASURE) != 0;
    // The bit is a request to this function and not a property of the text, so it is taken out
    // before flags goes to the measuring and placing calls.
    flags &= ~PDF_TEXT_MEASURE;
    pdf_font *font = pdf_get_font(p, to->font);
    const bool vertical = font->ft.vertical != 0;
    // Kept because text on a path is set without kerning, glyph by glyph, while the caller's
    // options should come back as they were.
    const int kerning = to->kerning;
    const double ydir = pdf_get_ydirection(p);
    // The number of quarter turns, 0 to 3, for negative angles as well: -90 gives -1, then 3.
    const int o = ((fit->orientate / 90) % 4 + 4) % 4;

    /* relative values: a font size in percent refers to the box extent
     * across the writing direction */
    const double reference = (o % 2 == 0) ? fit->boxsize[1] : fit->boxsize[0];
    pdf_calculate_text_options(p, to, pdc_false, 1.0, eps, reference);
    if (!std::isfinite(to->fontsize))
        pdc_error<PDC_E_FLOAT_PAR_BAD_VALUE_NOT>(pdc, "fontsize");

    const bool textpath = fit->textpath != nullptr;
    if (!measure)
        write_text_options(p, to);
    if (textpath)
        to->kerning = 0;
    to->features[0] |= 1;

    /* the text's width and height */
    double vh = 0;
    double w = pdf_measure_gidtext(p, glyphs, 0, count - 1, flags, to, &vh);
    // Measuring has turned the explicit advances into adjustments. With the flag left on, a later
    // measurement would convert them once more.
    flags &= ~PDF_TEXT_XADVANCE;
    if (!textpath)
        w = pdf_trim_textwidth(w, to);
    /* shaped text whose first glyph lies right of the pen (a mark ahead of
     * its base): the glyphs start that far in and the line is as wide */
    double startoff = 0;
    if ((flags & PDF_TEXT_SHAPED) && !vertical && !textpath)
        startoff = pdf_get_textlayout_lead(p, to) * to->fontsize / 1000 * to->horizscaling;
    // The extra room is part of the line's width for fitting. When drawing, it is split off again:
    // with a lead of 2 and glyphs 50 wide, the line counts as 52, starts 2 further in and passes
    // 50 as its width.
    w += startoff;
    double h, d;
    if (!vertical) {
        double bh[2];
        pdf_get_mbox_boxheight(p, fit->matchbox, to, bh);
        h = std::fabs(bh[0]) + std::fabs(bh[1]);
        d = std::fabs(bh[1]);
    } else {
        h = vh;
        d = 0;
    }
    if (!std::isfinite(w) || !std::isfinite(h))
        pdc_error<PDC_E_FLOAT_PAR_BAD_VALUE_NOT>(pdc, "fontsize");

    if (textpath) {
        // Measuring has no path variant: the option is reported as ignored and the line is
        // measured as a straight one.
        if (measure) {
            pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "textpath");
        } else if (font->ft.outencoding == PDC_ENC_CJKCODE || font->ft.encoding == -6) {
            to->kerning = kerning;
            pdf_raise<PDF_E_OPT_PATHTEXT_NOT>(pdc);
        } else {
            int rc;
            try {
                rc = text_on_path(p, to, fit, glyphs, count, flags, w);
            } catch (...) {
                to->kerning = kerning;
                throw;
            }
            to->kerning = kerning;
            return rc;
        }
    }

    /* the inner box */
    const double W = std::max(0.0, fit->boxsize[0] - 2 * fit->margin[0]);
    const double H = std::max(0.0, fit->boxsize[1] - 2 * fit->margin[1]);
    if (fit->fitmethod == pdc_entire && (fit->boxsize[0] > eps || fit->boxsize[1] > eps) &&
        (W <= eps || H <= eps))
        pdc_error<PDC_E_FLOAT_PAR_BAD_VALUE_TOO>(pdc, "boxsize", "0");

    // Placement works along the box's axes, so a line turned by 90 or 270 degrees enters with
    // width and height exchanged.
    pdc_vector elemsize = (o % 2 == 0) ? pdc_vector{w, h} : pdc_vector{h, w};
    pdc_vector fitrelpos{fit->position[0] / 100, fit->position[1] / 100};
    pdc_vector elemrelpos = fitrelpos;

    /* alignment character: its end comes to lie at the box position */
    if (fit->alignchar != 0) {
        const int agid = pdf_unicode2gid(p, font, fit->alignchar, 0);
        if (agid <= 0) {
            pdc_set_errmsg<PDF_E_GLYPH_UNICODE_VALUE>(
                pdc, pdc_errprintf(pdc, "%04X", fit->alignchar),
                font->ft.name != nullptr ? font->ft.name : "");
            pdc_append_errmsg(pdc, PDF_E_SPECIFIED_BY_ALIGNCHAR);
            // A missing alignment glyph is an error only under this setting, and then raise
            // decides between throwing and returning 0. Otherwise a warning is given and the line
            // is fitted by its position alone.
            if (to->glyphcheck == -1) {
                if (raise)
                    pdc_rethrow(pdc);
                return 0;
            }
            pdc_warning(pdc, -1, nullptr, nullptr, nullptr, nullptr);
        } else {
            for (int i = 0; i < count; i++) {
                const int first = i;
                const int g = glyph_entry(font, glyphs, i, count);
                (void) first;
                if (g == agid) {
                    // The width up to and including the first occurrence, as a share of the line.
                    // If it is 30 of 50, the point at 60 percent of the text is put on the box
                    // position. Half and three-quarter turns run against the axis, so they use 1 -
                    // rr. A vertical line runs downwards, which is the same as three more quarter
                    // turns.
                    const double aw =
                        startoff + pdf_measure_gidtext(p, glyphs, 0, i, flags, to, nullptr);
                    if (aw > 0 && std::fabs(w) >= eps) {
                        const double rr = aw / w;
                        const int oo = vertical ? (o + 3) % 4 : o;
                        if (oo == 0)
                            elemrelpos.x = rr;
                        else if (oo == 1)
                            elemrelpos.y = rr;
                        else if (oo == 2)
                            elemrelpos.x = 1 - rr;
                        else
                            elemrelpos.y = 1 - rr;
                    }
                    break;
                }
            }
        }
    }

    pdc_box fitbox{{0, 0}, {W, H}};
    pdc_box elembox;
    pdc_vector scale;
    pdc_place_element(static_cast<pdc_fitmethod>(fit->fitmethod), fit->shrinklimit, &fitbox,
                      &fitrelpos, &elemsize, &elemrelpos, 1, &elembox, &scale);

    if (pdc_logg_is_enabled(pdc, 5, trc_text))
        pdc_logg(pdc,
                 "\t\tFitting input parameter:\n\t\t\tfitmethod = %s\n\t\t\tshrinklimit = %f\n"
                 "\t\t\trefpoint = %f, %f\n\t\t\tboxsize = %f, %f\n\t\t\tfitrelpos = %f, %f\n"
                 "\t\t\telemsize = %f, %f\n\t\t\ttextrelpos = %f, %f\n"
                 "\t\tFitting output parameter:\n\t\t\telembox = %f, %f, %f, %f\n"
                 "\t\t\telemscale = %f, %f\n",
                 pdc_get_keyword(fit->fitmethod, pdf_fitmethod_keylist), fit->shrinklimit,
                 fit->refpoint[0], fit->refpoint[1], fit->boxsize[0], fit->boxsize[1],
                 fitrelpos.x, fitrelpos.y, elemsize.x, elemsize.y, elemrelpos.x, elemrelpos.y,
                 elembox.ll.x, elembox.ll.y, elembox.ur.x, elembox.ur.y, scale.x, scale.y);

    pdc_matrix m;
    pdc_translation_matrix(fit->refpoint[0], fit->refpoint[1], &m);
    // Given by the stamp: the reference point then lies in the coordinates of base, so base is
    // applied after the translation.
    if (base != nullptr) {
        pdc_matrix b = *base;
        pdc_multiply_matrix(&m, &b);
        m = b;
    }
    if (std::fabs(fit->rotate) >= eps)
        prepend_rotation(fit->rotate * ydir, m);

    LeaderFrame lf{};
    const bool leaders = fit->leader != nullptr && W > eps;
    if (leaders) {
        // Taken before margins, position and scale enter m, as the leader limits depend on the box
        // and not on the element in it. That is also why the margins appear in the corners here.
        lf.boxmatrix = times_ctm(p, m);
        lf.llx = fit->margin[0];
        lf.lly = ydir * fit->margin[1];
        lf.urx = fit->margin[0] + W;
        lf.ury = ydir * (fit->margin[1] + H);
    }

    /* the clip rectangle and its matrix, for the matchbox */
    bool has_cliprect = false;
    pdc_rectangle cliprect{0, 0, 0, 0};
    pdc_matrix clipmatrix{1, 0, 0, 1, 0, 0};
    if (fit->matchbox != nullptr && fit->stamp == 0 &&
        (fit->fitmethod == pdc_clip || fit->fitmethod == pdc_slice)) {
        has_cliprect = true;
        // A box side that was not given does not limit the text, so a large extent takes its
        // place. The clip path drawn below uses the same value, and the two must agree for the
        // matchbox to be cut where the text is.
        cliprect.urx = fit->boxsize[0] < eps ? 14400 : fit->boxsize[0];
        cliprect.ury = ydir * (fit->boxsize[1] < eps ? 14400 : fit->boxsize[1]);
        clipmatrix = times_ctm(p, m);
    }
    if (fit->showborder || fit->fitmethod == pdc_clip || fit->fitmethod == pdc_slice) {
        if (!measure) {
            if (!finite_matrix(m))
                pdc_error<PDC_E_FLOAT_PAR_BAD_VALUE_NOT>(pdc, "rotate");
            flush_matrix(p, m);
            if (leaders)
                lf.boxmatrix = current_ctm(p);
            if (fit->showborder) {
                pdf__rect(p, fit->margin[0], ydir * fit->margin[1], W, H);
                pdf__rect(p, 0, 0, fit->boxsize[0], fit->boxsize[1]);
                pdf__stroke(p);
            }
            if (fit->stamp == 0 &&
                (fit->fitmethod == pdc_clip || fit->fitmethod == pdc_slice)) {
                const double cw = fit->boxsize[0] < eps ? 14400 : fit->boxsize[0];
                const double ch = fit->boxsize[1] < eps ? 14400 : fit->boxsize[1];
                // The clip stays in force until the graphics state is restored, which
                // pdf_fit_parsed_textline does after the fit.
                pdf__rect(p, 0, 0, cw, ch);
                pdf__clip(p);
            }
        }
    }

    if (fit->margin[0] > eps || fit->margin[1] > eps) {
        // Without a box side there is no inner box to shift into, and the margin keeps the text
        // away from the reference point. With a margin of 5 the shift is 5 for position 0, nothing
        // for 50 and -5 for 100.
        const double tx = W < eps ? fit->margin[0] * (1 - 2 * fitrelpos.x) : fit->margin[0];
        const double ty = H < eps ? fit->margin[1] * (1 - 2 * fitrelpos.y) : fit->margin[1];
        prepend_translation(tx, ydir * ty, m);
    }

    // Comes after the margin shift, which the stamp relies on, and needs a text width because its
    // aspect ratio is formed from it. The measure bit was stripped above and has to be handed on
    // again.
    if (fit->stamp != 0 && W > eps && H > eps && std::fabs(w) >= eps)
        return stamp_fit(p, res, to, fit, m, glyphs, count, flags | (measure ? PDF_TEXT_MEASURE : 0),
                         raise, w, h, W, H, vertical);

    // The placement was computed with y pointing up. From here on the box follows the page's y
    // direction.
    elembox.ll.y *= ydir;
    elembox.ur.y *= ydir;
    // The corner where the text's own lower left corner comes to lie after the turn: lower right
    // for 90 degrees, upper right for 180, upper left for 270. Rotating about any other corner
    // would swing the line out of its box.
    double cx = elembox.ll.x, cy = elembox.ll.y;
    if (o == 1)
        cx = elembox.ur.x;
    else if (o == 2)
        cx = elembox.ur.x, cy = elembox.ur.y;
    else if (o == 3)
        cy = elembox.ur.y;
    prepend_translation(cx, cy, m);

    double sx = scale.x, sy = scale.y;
    double mbw = elembox.ur.x - elembox.ll.x, mbh = elembox.ur.y - elembox.ll.y;
    if (fit->orientate != 0) {
        prepend_rotation(fit->orientate * ydir, m);
        if (o % 2 == 1) {
            // From here on the axes are those of the turned text, so scale factors and sides
            // change places. The factor ydir keeps the width positive and leaves the direction of
            // y in the height.
            std::swap(sx, sy);
            const double t = mbw;
            mbw = ydir * mbh;
            mbh = ydir * t;
        }
    }

    /* the matchbox on the element box, cut to the clip rectangle */
    if (fit->matchbox != nullptr) {
        pdc_matrix mbmatrix{1, 0, 0, 1, 0, 0};
        if (!measure) {
            if (!finite_matrix(m))
                pdc_error<PDC_E_FLOAT_PAR_BAD_VALUE_NOT>(pdc, "rotate");
            flush_matrix(p, m);
            mbmatrix = current_ctm(p);
        } else {
            mbmatrix = times_ctm(p, m);
        }
        pdc_rectangle mr{0, 0, mbw, mbh};
        if (has_cliprect) {
            /* the clip rectangle carried into the matchbox's coordinates */
            pdc_matrix c;
            pdc_invert_matrix(pdc, &c, &mbmatrix);
            // c leads from the clip rectangle to the page and back into the matchbox's
            // coordinates. If the line is rotated by orientation, this gives the rectangle that
            // encloses the clip area there.
            pdc_multiply_matrix(&clipmatrix, &c);
            pdc_box cb{{0, std::min(0.0, cliprect.ury)}, {cliprect.urx, std::max(0.0, cliprect.ury)}};
            pdc_box tb;
            pdc_transform_box(&c, &cb, &tb);
            pdf_cut_rectangle(&mr, &tb);
        }
        pdf_set_mbox_rectangle(p, fit->matchbox, &mr, 0);
        if (!measure)
            pdf_draw_mbox_rectangle(p, fit->matchbox, mbox_draw);
        // When measuring, nothing has been flushed and the page's matrix does not know the box, so
        // the full matrix is passed along.
        pdf_add_page_mbox(p, fit->matchbox, measure ? &mbmatrix : nullptr);
    }
    // The scale comes after the matchbox because the element box already has its final size.
    if (!(sx == 1 && sy == 1))
        prepend_scale(sx, sy, m);

    // The point where writing starts: for horizontal text the left end of the baseline, as far
    // above the lower edge as the box depth, for vertical text the middle of the top edge.
    double x0, y0;
    if (!vertical)
        x0 = 0, y0 = ydir * d;
    else
        x0 = w / 2, y0 = ydir * h;

    if (pdc_logg_is_enabled(pdc, 5, trc_text))
        pdc_logg(pdc,
                 "\t\tReference point:\n\t\t\tx = %f\n\t\t\ty = %f\n"
                 "\t\tEmbedding matrix components of textline fitting:\n\t\t\ta = %f\n"
                 "\t\t\tb = %f\n\t\t\tc = %f\n\t\t\td = %f\n\t\t\te = %f\n\t\t\tf = %f\n",
                 x0, y0, m.a, m.b, m.c, m.d, m.e, m.f);

    if (!finite_matrix(m))
        pdc_error<PDC_E_FLOAT_PAR_BAD_VALUE_NOT>(pdc, "rotate");

    if (measure) {
        if (res != nullptr) {
            // Results are in page coordinates. The corner at the reference point, the end of the
            // line and a point across it are transformed, and lengths and directions are read off
            // the transformed points, so rotation, scaling and the page's matrix are included.
            const pdc_matrix t = times_ctm(p, m);
            double ax, ay, bx, by, qx, qy;
            pdc_transform_point(&t, x0, y0, &ax, &ay);
            if (!vertical)
                pdc_transform_point(&t, x0 + w, y0, &bx, &by);
            else
                pdc_transform_point(&t, x0, y0 - ydir * h, &bx, &by);
            const double len = std::hypot(bx - ax, by - ay);
            // Margins are given along the box's axes and the results along the text's, hence the
            // exchange for odd quarter turns.
            double mx = std::fabs(fit->margin[0]), my = std::fabs(fit->margin[1]);
            if (o % 2 == 1)
                std::swap(mx, my);
            if (!vertical) {
                res->width = len;
                res->boxwidth = len + 2 * mx;
            } else {
                res->height = len;
                res->boxheight = len + 2 * my;
            }
            // A line of no length keeps the direction 0, 0 and avoids a division by zero.
            double wx = 0, wy = 0;
            if (len >= eps)
                wx = (bx - ax) / len, wy = (by - ay) / len;
            if (!vertical)
                pdc_transform_point(&t, x0, y0 + ydir * h, &qx, &qy);
            else
                pdc_transform_point(&t, x0 + w, y0, &qx, &qy);
            const double olen = std::hypot(qx - ax, qy - ay);
            if (!vertical) {
                res->height = olen;
                res->boxheight = olen + 2 * my;
            } else {
                res->width = olen;
                res->boxwidth = olen + 2 * mx;
            }
            double px = 0, py = 0;
            if (olen >= eps)
                px = (qx - ax) / olen, py = (qy - ay) / olen;
            // For right-to-left text the start is the right end, so ends and writing direction are
            // reversed. The perpendicular direction is the same either way. The angle is computed
            // after this and follows the reversed direction.
            if (res->righttoleft) {
                std::swap(ax, bx);
                std::swap(ay, by);
                wx = -wx, wy = -wy;
            }
            res->startx = ax, res->starty = ay;
            res->endx = bx, res->endy = by;
            res->writingdirx = wx, res->writingdiry = wy;
            res->perpendiculardirx = px, res->perpendiculardiry = py;
            // The ratio of the size on the page to the measured size: a line of 80 shown 40 long
            // gives 0.5. A line without extent reports 1.
            res->scalex = std::fabs(w) < eps ? 1 : res->width / w;
            res->scaley = std::fabs(h) < eps ? 1 : res->height / h;
            res->angle = std::atan2(wy, wx) * rad2deg;
            const double fs = to->fontsize / 1000;
            // Font metrics are in thousandths of the font size: 700 at size 12 is 8.4 before the
            // matrix is applied.
            res->ascender = pdc_transform_scalar(&t, font->ft.ascender * fs);
            res->capheight = pdc_transform_scalar(&t, font->ft.capHeight * fs);
            res->xheight = pdc_transform_scalar(&t, font->ft.xHeight * fs);
            res->descender = pdc_transform_scalar(&t, font->ft.descender * fs);
        }
        to->kerning = kerning;
        return 1;
    }

    /* output */
    flush_matrix(p, m);
    pdf_set_tagged_flag(p, to, &flags);
    pdf_tagged_initiate_mc(p);
    if (!(flags & PDF_TEXT_MULTIFONT))
        flags |= PDF_TEXT_LASTRUN;
    const bool lead = leaders && !vertical && fit->boxsize[0] - 2 * fit->margin[0] > eps;
    if (fit->shadow != nullptr) {
        double sx0 = x0, sy0 = y0;
        pdf_set_text_shadowprops(p, &sx0, &sy0, fit->shadow, to);
        write_text_options(p, to);
        pdf__set_text_pos(p, sx0 + startoff, sy0);
        pdf_place_text(p, glyphs, 0, count - 1, flags, to, w - startoff, h);
        if (lead) {
            double e = pdf_get_tstate(p, to_textx), ey = 0;
            // draw_leaders expects the end of the text proper and adds the shadow offset to the
            // leader itself, so the offset contained in the text position is taken off first.
            pdf_calc_text_shadowpoint(p, &e, &ey, fit->shadow, to, -1);
            draw_leaders(p, fit, to, lf, x0, y0, e, true);
        }
        pdf_restore_text_fillcolor(p, fit->shadow, to);
    }
    write_text_options(p, to);
    pdf__set_text_pos(p, x0 + startoff, y0);
    pdf_place_text(p, glyphs, 0, count - 1, flags, to, w - startoff, h);
    if (lead) {
        const double e = pdf_get_tstate(p, to_textx);
        const double ty = pdf_get_tstate(p, to_texty);
        draw_leaders(p, fit, to, lf, x0, y0, e, false);
        /* the text position stays behind the line, not behind a leader */
        pdf__set_text_pos(p, e, ty);
    }
    // The glyphs are turned back into text through a single font, which is not possible for a line
    // with fallback fonts.
    if (to->link != nullptr && !(flags & PDF_TEXT_MULTIFONT))
        create_textline_link(p, to, font, glyphs, count, x0, y0, w, ydir);
    to->kerning = kerning;
    return 1;
}

int pdf_fit_textline_internal(PDF *p, pdf_fitresults *results, pdf_text_options *to,
                              pdf_fit_options *fit)
{
    // Converts the text, shapes it if asked and passes the glyphs to pdf_fit_gidtext. The line is
    // measured when it is blind or when results are requested, and drawn otherwise. Whenever the
    // measure bit is set, results is not null. A return of 0 means that nothing was fitted. When
    // drawing, errors are raised, while in the measuring cases the error policy in the results
    // decides.
    pdc_core *pdc = p->core;
    pdf_fitresults blindres;
    int flags;
    pdc_bool raise;
    if (fit->blind) {
        pdf_init_fitresults(nullptr, &blindres);
        if (results == nullptr)
            results = &blindres;
        flags = PDF_TEXT_MEASURE;
        raise = results->errorpolicy != 0;
    } else if (results != nullptr) {
        flags = PDF_TEXT_MEASURE;
        raise = results->errorpolicy != 0;
    } else {
        flags = 0;
        raise = pdc_true;
    }
    const int convflags = to->xadvancelist != nullptr ? PDF_TEXT_NOCONTROL : 0;

    pdc_ushort *g = nullptr;
    int n = 0;
    const int status = pdf_convert_textstring(p, to->text, to->textlen, convflags, to, results,
                                              &g, &n, raise);
    if ((status & (PDF_TEXT_EMPTY | PDF_TEXT_FAILED)) || n == 0)
        return 0;
    flags |= status & PDF_TEXT_MULTIFONT;
    /* the conversion buffer is reused by leaders: the line keeps a copy */
    std::vector<pdc_ushort> glyphs(g, g + n);

    int dir = 0;
    bool shaped = false;
    if (to->shaping) {
        pdc_ushort *sg = glyphs.data();
        int sn = n;
        dir = pdf_shape_textline(p, to, &sg, &sn, 0, results);
        if (dir == -1) {
            if (raise)
                pdc_rethrow(pdc);
            return 0;
        }
        // From here on the shaper holds a layout for this line, and the ways out below end it. It
        // must last until the fit is done, because pdf_fit_gidtext reads the line's lead from it.
        shaped = true;
        flags |= PDF_TEXT_SHAPED;
        if (sg != glyphs.data() || sn != n)
            glyphs.assign(sg, sg + sn);
        n = static_cast<int>(glyphs.size());
        if (n == 0) {
            /* nothing but control characters */
            pdf_end_textline_shaping(p, to);
            return 0;
        }
        if (results != nullptr && dir == 1)
            results->righttoleft = 1;
        /* the layout keeps fallback glyphs behind their markers and
         * leaves no control pairs */
        flags &= ~PDF_TEXT_MULTIFONT;
        // The conversion's multi-font bit no longer describes the shaped glyphs, so it is worked
        // out again: one value at or above the glyph count is enough.
        const int ng = pdf_get_font(p, to->font)->ft.numglyphs;
        for (pdc_ushort g : glyphs)
            if (g >= ng)
                flags |= PDF_TEXT_MULTIFONT;
    } else {
        /* explicit advances become adjustments when the line is measured */
        flags |= PDF_TEXT_XADVANCE;
    }
    if (to->xadvancelist != nullptr && to->nxadvancelist != n)
        pdc_warning<PDF_E_SIZE_XADVANCELIST_LIST>(pdc,
                                                  pdc_errprintf(pdc, "%d", to->nxadvancelist),
                                                  pdc_errprintf(pdc, "%d", n));
    // An automatic position follows the writing direction: shaped right-to-left lines go to the
    // right edge, others to the left.
    if (fit->position[0] == PDF_POS_AUTO)
        fit->position[0] = shaped && dir == 1 ? 100 : 0;

    int rc;
    try {
        // The counts and the script data come from conversion and shaping, so no geometry is
        // needed for them.
        if ((flags & PDF_TEXT_MEASURE) && results->logicalonly)
            rc = 1;
        else
            rc = pdf_fit_gidtext(p, results, to, fit, nullptr, glyphs.data(), n, flags, raise);
    } catch (...) {
        if (shaped)
            pdf_end_textline_shaping(p, to);
        throw;
    }
    if (shaped)
        pdf_end_textline_shaping(p, to);
    return rc;
}

/* ---------------------------------------------------------------------- */
/* the public functions                                                    */

namespace {

/* the explicit advances of the option list, kept for the call */
void read_xadvancelist(PDF *p, pdf_text_options *to, pdc_resopt *r, std::vector<double> &adv)
{
    (void) p;
    if (r == nullptr)
        return;
    // Sized for the largest number of values that the option table admits, then cut to the number
    // read. The text options keep a pointer into this vector, so the caller must hold it, without
    // resizing, for as long as the options are used.
    adv.resize(65535);
    const int n = pdc_get_optvalues("xadvancelist", r, adv.data(), nullptr);
    adv.resize(static_cast<size_t>(n));
    if (n > 0) {
        to->xadvancelist = adv.data();
        to->nxadvancelist = n;
    }
}

}  // namespace

void pdf__fit_textline(PDF *p, const char *text, int len, double x, double y,
                       const char *optlist)
{
    // The coordinates are checked before any option is parsed. The guard is set up only after
    // parsing has succeeded, because the parser releases the fit options itself when it throws.
    pdc_core *pdc = p->core;
    pdc_check_number(pdc, "x", x);
    pdc_check_number(pdc, "y", y);

    pdf_text_options to;
    pdf_fit_options fit;
    if (!pdf_parse_textline_options(p, text, len, PDF_TEXT_MAXLEN, &to, &fit, optlist))
        return;
    pdf_fit_options_guard fitguard(p, &fit);
    pdf_fit_parsed_textline(p, &to, &fit, x, y, optlist);
}

void pdf_fit_parsed_textline(PDF *p, pdf_text_options *parsed, pdf_fit_options *fitopts, double x,
                             double y, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_text_options &to = *parsed;
    pdf_fit_options &fit = *fitopts;
    std::vector<double> adv;
    // The search in the string spares most calls a second parse. A chance match elsewhere in the
    // list costs a parse but changes nothing.
    if (optlist != nullptr && std::strstr(optlist, "xadvancelist") != nullptr) {
        pdc_optlist_guard r(pdc, optlist, pdf_get_fit_textline_options());
        read_xadvancelist(p, &to, r.get(), adv);
    }
    fit.refpoint[0] = x;
    fit.refpoint[1] = y;

    // A blind fit leaves the page alone: no save, no marked content and no new text position.
    if (fit.blind) {
        pdf_fit_textline_internal(p, nullptr, &to, &fit);
        return;
    }
    /* the line belongs to the active structure item: its marked content
     * opens outside the saved graphics state, so that the two nest */
    if (pdf_is_tagged(p)) {
        pdf_end_text(p);
        pdf_tagged_initiate_mc(p);
    }
    pdf__save(p);
    int saved = p->page->ppt->sl;
    try {
        pdf_fit_textline_internal(p, nullptr, &to, &fit);
    } catch (...) {
        /* leave the save level as it was before the fit */
        while (p->page != nullptr && p->page->ppt != nullptr && p->page->ppt->sl >= saved &&
               p->page->ppt->sl > p->page->ppt->base_sl)
            pdf__restore(p);
        throw;
    }
    // The text position must be read before the restore, while the fitted matrix is still in
    // force. It is then carried through the inner matrix and the inverse of the outer one, so that
    // later text continues behind the line in the caller's coordinates. A position that is not
    // finite or too large is not set.
    const double tx = pdf_get_tstate(p, to_textx), ty = pdf_get_tstate(p, to_texty);
    const pdc_matrix inner = current_ctm(p);
    pdf__restore(p);
    const pdc_matrix outer = current_ctm(p);
    pdc_matrix inv;
    pdc_invert_matrix(pdc, &inv, &outer);
    pdc_matrix t = inner;
    pdc_multiply_matrix(&t, &inv);
    double nx, ny;
    pdc_transform_point(&inv, 0, 0, &nx, &ny);
    pdc_transform_point(&t, tx, ty, &nx, &ny);
    if (std::isfinite(nx) && std::isfinite(ny) && std::fabs(nx) <= PDC_FLOAT_MAX &&
        std::fabs(ny) <= PDC_FLOAT_MAX)
        pdf__set_text_pos(p, nx, ny);
}

int pdf_get_dominant_script(const int *counts, int *list)
{
    // Puts the most frequent script first; the rest are not sorted. Counts of 3, 5 and 4 for codes
    // 2, 8 and 10 give 2, then 8 2, then 8 2 10. On a tie the lower code stays ahead. Codes 0, 1
    // and 25 are not listed. The list needs room for PDF_SCRIPT_COUNT entries.
    int n = 0, best = 0;
    for (int code = 2; code < PDF_SCRIPT_COUNT; code++) {
        if (code == 25 || counts[code] == 0)
            continue;
        if (counts[code] > best) {
            // The ranges overlap, so memmove is required.
            std::memmove(list + 1, list, sizeof(int) * static_cast<size_t>(n));
            list[0] = code;
            best = counts[code];
        } else {
            list[n] = code;
        }
        n++;
    }
    return n;
}

double pdf__info_textline(PDF *p, const char *text, int len, const char *keyword,
                          const char *optlist)
{
    pdc_core *pdc = p->core;
    if (keyword == nullptr || *keyword == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "keyword");
    const int key = pdc_get_keycode_ci(keyword, info_keylist);
    if (key == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "keyword", keyword);
    // The answer when nothing could be fitted. For the script list it is -1, since 0 could be
    // taken for the number of a stored string.
    const double start = key == 25 ? -1 : 0;

    pdf_text_options to;
    pdf_fit_options fit;
    if (!pdf_parse_textline_options(p, text, len, PDC_INT_MAX, &to, &fit, optlist))
        return start;
    pdf_fitresults res;
    int rc;
    {
        pdf_fit_options_guard fitguard(p, &fit);
        std::vector<double> adv;
        if (optlist != nullptr && std::strstr(optlist, "xadvancelist") != nullptr) {
            pdc_optlist_guard r(pdc, optlist, pdf_get_fit_textline_options());
            read_xadvancelist(p, &to, r.get(), adv);
        }
        pdf_init_fitresults(&to, &res);
        // Skips the geometry in pdf_fit_textline_internal. The geometric fields are then not
        // computed and must not be read for these keys.
        if (key >= 20)
            res.logicalonly = 1;
        fit.blind = 0;
        rc = pdf_fit_textline_internal(p, &res, &to, &fit);
    }
    if (rc == 0)
        return start;

    // The fitter reports in page coordinates, while the caller works in the current user
    // coordinates. Points, directions and lengths below go back through this inverse.
    pdc_matrix inv;
    const pdc_matrix ctm = current_ctm(p);
    pdc_invert_matrix(pdc, &inv, &ctm);

    if (key < 20) {
        pdc_logg_cond(pdc, 1, trc_text,
                      "\tInfo textline%s, geometry results:\n\tstartx = %f\n\tstarty = %f\n"
                      "\tendx = %f\n\tendy = %f\n\twritingdirx = %f\n\twritingdiry = %f\n"
                      "\tperpendiculardirx = %f\n\tperpendiculardiry = %f\n\tscalex = %f\n"
                      "\tscaley = %f\n\twidth = %f\n\theight = %f\n\tascender = %f\n"
                      "\tcapheight = %f\n\txheight = %f\n\tdescender = %f\n",
                      pdf_get_font(p, to.font)->ft.vertical ? " (vertical writing mode)" : "",
                      res.startx, res.starty, res.endx, res.endy, res.writingdirx,
                      res.writingdiry, res.perpendiculardirx, res.perpendiculardiry, res.scalex,
                      res.scaley, res.width, res.height, res.ascender, res.capheight,
                      res.xheight, res.descender);
    } else {
        pdc_logg_cond(pdc, 1, trc_text,
                      "\tInfo textline, logical results:\n\tunmappedchars = %d\n"
                      "\treplacedchars = %d\n\tunknownchars = %d\n\trighttoleft = %d\n",
                      res.replacedchars + res.unknownchars, res.replacedchars,
                      res.unknownchars, res.righttoleft);
    }

    auto point = [&](double x, double y, bool wantx) {
        double tx, ty;
        pdc_transform_point(&inv, x, y, &tx, &ty);
        return wantx ? tx : ty;
    };
    auto direction = [&](double x, double y, bool wantx) {
        pdc_vector v{x, y}, tv;
        // Transformed as a vector, without the translation, and then brought back to length 1,
        // which a scaled matrix would have changed. A zero direction stays 0, 0.
        pdc_transform_rvector(&inv, &v, &tv);
        pdc_vector zero{0, 0};
        double ux = 0, uy = 0;
        if (std::hypot(tv.x, tv.y) >= eps)
            pdc_get_unitvector(&zero, &tv, &ux, &uy);
        return wantx ? ux : uy;
    };
    auto length = [&](double v) { return pdc_transform_scalar(&inv, v); };

    switch (key) {
    case 1: return point(res.startx, res.starty, true);
    case 2: return point(res.startx, res.starty, false);
    case 3: return point(res.endx, res.endy, true);
    case 4: return point(res.endx, res.endy, false);
    case 5: return direction(res.writingdirx, res.writingdiry, true);
    case 6: return direction(res.writingdirx, res.writingdiry, false);
    case 7: return direction(res.perpendiculardirx, res.perpendiculardiry, true);
    case 8: return direction(res.perpendiculardirx, res.perpendiculardiry, false);
    case 9: return length(res.scalex);
    case 10: return length(res.scaley);
    case 11: return length(res.width);
    case 12: return length(res.height);
    case 13: return length(res.ascender);
    case 14: return length(res.capheight);
    case 15: return length(res.xheight);
    case 16: return length(res.descender);
    case 17: return res.angle;
    case 20: return res.replacedchars + res.unknownchars;
    case 21: return res.replacedchars;
    case 22: return res.unknownchars;
    // This point is reached only when the conversion has succeeded; a failure has already returned
    // above.
    case 23: return 1;
    case 24: return res.righttoleft;
    case 25: {
        int list[PDF_SCRIPT_COUNT];
        const int n = pdf_get_dominant_script(res.scriptcount, list);
        std::string s;
        for (int i = 0; i < n; i++) {
            if (i > 0)
                s += ' ';
            s += script_keyword(list[i]);
        }
        // A line without a script to report gives a single blank, not an empty string. The number
        // returned is that of the stored string, through which the caller gets the list.
        if (s.empty())
            s.push_back(' ');
        pdc_logg_cond(pdc, 1, trc_text, "\tscriptlist = %s\n", s.c_str());
        return pdf_insert_utilstring(p, s.c_str(), pdc_true);
    }
    default: return 0;
    }
}
