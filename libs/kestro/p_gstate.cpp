/* Graphics-state levels of the current drawing state: line attributes,
 * dash patterns, save and restore, and coordinate transformations. */
#include "p_gstate.h"

#include <cmath>
#include <cstring>

#include "p_color.h"
#include "p_extgstate.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_page.h"
#include "pc_printf.h"
#include "pc_util.h"

namespace {

// Raises an internal assertion when the page has no drawing state, so callers can use the returned
// pointer without testing it.
pdf_ppt *ppt_or_raise(PDF *p)
{
    if (p->page->ppt == nullptr)
        pdf_raise<PDC_E_INT_ASSERT>(p->core, "p_gstate.cpp", "ppt");
    return p->page->ppt;
}

// A PDF glyph description inherits the graphics state in force when the glyph is shown, so the
// tracked values say nothing certain about it. The attribute setters therefore skip their
// "unchanged" shortcut in this scope and write the operator anyway.
inline bool in_glyph(PDF *p)
{
    return pdf_get_scope(p) == pdf_state_glyph;
}

// The tolerance is absolute, so a change smaller than PDC_FLOAT_PREC counts as no change and is
// neither stored nor written.
inline bool same_double(double a, double b)
{
    return std::fabs(a - b) < PDC_FLOAT_PREC;
}

// The local buffer ends with this function, so the pointer handed back is the one from
// pdc_errprintf, not buf.
const char *fmt_double(PDF *p, double v)
{
    char buf[64];
    pdc_sprintf(p->core, PDC_PDF_NUMBERS, buf, "%f", v);
    return pdc_errprintf(p->core, "%s", buf);
}

// The upper count of 8 has to agree with darray[8] in pdf__setdashpattern and with the length test
// in PDF_setpolydash; change all three together.
const pdc_defopt dash_options[] = {
    {"dasharray", PDC_OT_DOUBLE, 0u, 2, 8, PDC_FLOAT_PREC, PDC_FLOAT_MAX, nullptr},
    {"dashphase", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    PDC_OPT_TERMINATE};

}  // namespace

const pdc_keyconn pdf_fillrule_keylist[] = {{"winding", 0}, {"evenodd", 1}, PDC_KEY_TERMINATE};

// Width, cap, join, miter limit and solid line match the initial values PDF defines for a page, so
// they hold without any operator being written.
void pdf_init_gstate_level(pdf_gstate *gs)
{
    pdc_identity_matrix(&gs->ctm);
    gs->x = gs->y = 0;
    gs->startx = gs->starty = 0;
    gs->lwidth = 1;
    gs->lcap = 0;
    gs->ljoin = 0;
    gs->miter = 10;
    // -1 lies outside the 0 to 100 that pdf__setflat accepts, so it marks a flatness that was
    // never set. The first pdf__setflat call therefore differs from it and is written.
    gs->flatness = -1;
    gs->dashed = 0;
}

// Resets only the level at ppt->sl; lower saved levels keep their values. The fill rule sits
// beside the level array rather than in it, so pdf__save and pdf__restore do not affect it.
void pdf_init_gstate(PDF *p)
{
    pdf_ppt *ppt = ppt_or_raise(p);
    pdf_init_gstate_level(&ppt->gstate[ppt->sl]);
    ppt->fillrule = 0;
}

/* ---- line attributes ---- */

void pdf__setlinewidth(PDF *p, double width)
{
    pdc_check_number_limits(p->core, "width", width, PDC_FLOAT_PREC, PDC_FLOAT_MAX);
    pdf_gstate *gs = pdf_get_gstate(p);
    // The comparison is with the current level only, which works because pdf__save copies the
    // level and pdf__restore drops back to the older one.
    if (same_double(width, gs->lwidth) && !in_glyph(p))
        return;
    gs->lwidth = width;
    pdc_put_pdfnums(p->output, nullptr, &width, 1, " w\n");
}

void pdf__setmiterlimit(PDF *p, double miter)
{
    pdc_check_number_limits(p->core, "miter", miter, 1.0, PDC_FLOAT_MAX);
    pdf_gstate *gs = pdf_get_gstate(p);
    if (same_double(miter, gs->miter) && !in_glyph(p))
        return;
    gs->miter = miter;
    pdc_put_pdfnums(p->output, nullptr, &miter, 1, " M\n");
}

void pdf__setflat(PDF *p, double flatness)
{
    pdc_check_number_limits(p->core, "flat", flatness, 0.0, 100.0);
    pdf_gstate *gs = pdf_get_gstate(p);
    if (same_double(flatness, gs->flatness) && !in_glyph(p))
        return;
    gs->flatness = flatness;
    pdc_put_pdfnums(p->output, nullptr, &flatness, 1, " i\n");
}

void pdf__setlinecap(PDF *p, int cap)
{
    if (cap < 0 || cap > 2)
        pdf_raise<PDC_E_INTEGER_PAR_BAD>(p->core, "cap", pdc_errprintf(p->core, "%d", cap));
    pdf_gstate *gs = pdf_get_gstate(p);
    if (cap == gs->lcap && !in_glyph(p))
        return;
    gs->lcap = cap;
    // pdc_put_pdfnums takes doubles by pointer, hence the converted copy.
    const double v = cap;
    pdc_put_pdfnums(p->output, nullptr, &v, 1, " J\n");
}

void pdf__setlinejoin(PDF *p, int join)
{
    if (join < 0 || join > 2)
        pdf_raise<PDC_E_INTEGER_PAR_BAD>(p->core, "join", pdc_errprintf(p->core, "%d", join));
    pdf_gstate *gs = pdf_get_gstate(p);
    if (join == gs->ljoin && !in_glyph(p))
        return;
    gs->ljoin = join;
    const double v = join;
    pdc_put_pdfnums(p->output, nullptr, &v, 1, " j\n");
}

/* ---- dash patterns ---- */

void pdf_setdashpattern_internal(PDF *p, const double *darray, int length, double phase)
{
    pdf_gstate *gs = pdf_get_gstate(p);
    // Fewer than two values means a solid line, and darray is then not read, so pdf_reset_gstate
    // may pass null. The reset operator is left out when no dash is active, except in a glyph.
    if (length < 2) {
        if (gs->dashed || in_glyph(p)) {
            pdc_puts(p->output, "[] 0 d\n");
            gs->dashed = 0;
        }
        return;
    }
    // Only a flag records dashing, not the pattern itself, so a repeated pattern cannot be
    // detected and is written again.
    pdc_puts(p->output, "[");
    for (int i = 0; i < length; i++)
        pdc_put_pdfnums(p->output, nullptr, &darray[i], 1, " ");
    pdc_put_pdfnums(p->output, "]", &phase, 1, " d\n");
    gs->dashed = 1;
}

void pdf__setdash(PDF *p, double b, double w)
{
    pdc_check_number_limits(p->core, "b", b, 0.0, PDC_FLOAT_MAX);
    pdc_check_number_limits(p->core, "w", w, 0.0, PDC_FLOAT_MAX);
    double darray[2] = {b, w};
    // Both lengths zero give length 0 and so a solid line; b = 0 with w = 5 is still passed on as
    // a two-value pattern.
    pdf_setdashpattern_internal(p, darray, (b == 0.0 && w == 0.0) ? 0 : 2, 0.0);
}

void pdf__setdashpattern(PDF *p, const char *optlist)
{
    pdc_resopt *res = pdc_parse_optionlist(p->core, optlist, dash_options, pdc_true);
    double darray[8];
    double phase = 0;
    int length = 0;
    // With no parsed options, length stays 0 and the call below selects a solid line. The values
    // are copied into locals before the parsed list is released.
    if (res != nullptr) {
        length = pdc_get_optvalues("dasharray", res, darray, nullptr);
        pdc_get_optvalues("dashphase", res, &phase, nullptr);
        pdc_cleanup_optionlist(p->core, res);
    }
    pdf_setdashpattern_internal(p, darray, length, phase);
}

/* ---- save and restore ---- */

void pdf__save(PDF *p)
{
    pdf_ppt *ppt = ppt_or_raise(p);
    pdc_logg_cond(p->core, 3, trc_api, "[gstate level %d++]\n", ppt->sl);
    // The copy below writes to index sl + 1, so this test keeps that index at PDF_MAX_SAVE_LEVEL -
    // 1 or less.
    if (ppt->sl >= PDF_MAX_SAVE_LEVEL - 1)
        pdf_raise<PDF_E_TOO_MANY_SAVE>(p->core,
                                       pdc_errprintf(p->core, "%d", PDF_MAX_SAVE_LEVEL - 1));
    // PDF does not allow q inside a text object, so any open one is closed first; the same holds
    // for Q and cm further down.
    pdf_end_text(p);
    pdc_puts(p->output, "q\n");
    // The new level starts as a copy of the current one. The increment comes last, so the colour
    // and text saves run while sl still names the old level.
    ppt->gstate[ppt->sl + 1] = ppt->gstate[ppt->sl];
    pdf_save_cstate(p);
    pdf_save_tstate(p);
    ppt->sl++;
}

void pdf__restore(PDF *p)
{
    pdf_ppt *ppt = ppt_or_raise(p);
    pdc_logg_cond(p->core, 3, trc_api, "[gstate level %d--]\n", ppt->sl);
    // base_sl is the floor for restoring: at that level the call raises before any Q is written.
    if (ppt->sl <= ppt->base_sl)
        pdf_raise<PDF_E_INVALID_RESTORE_NO>(p->core);
    pdf_end_text(p);
    pdc_puts(p->output, "Q\n");
    // Lowering the index is enough to bring back the tracked attributes and matrix, since the
    // setters changed only the upper level.
    ppt->sl--;
    pdf_restore_currto(p);
}

/* ---- transformations ---- */

void pdf_concat_raw(PDF *p, const pdc_matrix *m)
{
    if (pdc_is_identity_matrix(m))
        return;
    char sa[32], sb[32], sc[32], sd[32];
    pdc_sprintf(p->core, PDC_PDF_NUMBERS, sa, "%f", m->a);
    pdc_sprintf(p->core, PDC_PDF_NUMBERS, sb, "%f", m->b);
    pdc_sprintf(p->core, PDC_PDF_NUMBERS, sc, "%f", m->c);
    pdc_sprintf(p->core, PDC_PDF_NUMBERS, sd, "%f", m->d);
    // Works on the printed text, so a value too small to survive formatting counts as zero. The
    // matrix is rejected when a*d and b*c both vanish: 1, 0, 0, 0 fails, while a quarter turn with
    // a = d = 0 and b = 1, c = -1 passes.
    if ((std::strcmp(sa, "0") == 0 || std::strcmp(sd, "0") == 0) &&
        (std::strcmp(sb, "0") == 0 || std::strcmp(sc, "0") == 0)) {
        char all[256];
        pdc_sprintf(p->core, PDC_PDF_NUMBERS, all, "%f %f %f %f %f %f", m->a, m->b, m->c, m->d, m->e,
                    m->f);
        pdf_raise<PDC_E_MATRIX_DEGENERATED>(p->core, pdc_errprintf(p->core, "%s", all), nullptr);
    }
    pdf_gstate *gs = pdf_get_gstate(p);
    pdf_end_text(p);
    const double v[6] = {m->a, m->b, m->c, m->d, m->e, m->f};
    pdc_put_pdfnums(p->output, nullptr, v, 6, " cm\n");
    // Stores m x ctm in ctm, the same order in which a PDF viewer applies cm, so the tracked
    // matrix follows the output.
    pdc_multiply_matrix(m, &gs->ctm);
}

// PDF has no operator that sets the matrix outright, so the difference is concatenated instead. If
// ctm scales by 2 and m is the identity, sm scales by 0.5. The current ctm must be invertible.
void pdf_setmatrix_e(PDF *p, const pdc_matrix *m)
{
    pdf_gstate *gs = pdf_get_gstate(p);
    pdc_matrix sm;
    pdc_invert_matrix(p->core, &sm, &gs->ctm);
    pdc_multiply_matrix(m, &sm);
    /* sm = m x inverse(ctm); values within the precision are exact */
    if (PDC_FLOAT_ISNULL(sm.a - 1) && PDC_FLOAT_ISNULL(sm.b) && PDC_FLOAT_ISNULL(sm.c) &&
        PDC_FLOAT_ISNULL(sm.d - 1) && PDC_FLOAT_ISNULL(sm.e) && PDC_FLOAT_ISNULL(sm.f))
        return;
    pdf_concat_raw(p, &sm);
    // Replaces the product computed by pdf_concat_raw with the requested matrix, so rounding from
    // the inversion does not build up.
    gs->ctm = *m;
}

void pdf_set_topdownsystem(PDF *p, double height)
{
    if (p->page->y_direction < 0) {
        // Maps y to height - y: with height 800, y = 0 lands at 800 and y = 800 at 0.
        pdc_matrix m = {1, 0, 0, -1, 0, height};
        pdf_concat_raw(p, &m);
    }
}

void pdf__concat(PDF *p, double a, double b, double c, double d, double e, double f)
{
    pdc_core *pdc = p->core;
    pdc_check_number(pdc, "a", a);
    pdc_check_number(pdc, "b", b);
    pdc_check_number(pdc, "c", c);
    pdc_check_number(pdc, "d", d);
    pdc_check_number(pdc, "e", e);
    pdc_check_number(pdc, "f", f);
    pdc_matrix m = {a, b, c, d, e, f};
    pdf_concat_raw(p, &m);
}

void pdf__setmatrix(PDF *p, double a, double b, double c, double d, double e, double f)
{
    pdc_core *pdc = p->core;
    pdc_check_number(pdc, "a", a);
    pdc_check_number(pdc, "b", b);
    pdc_check_number(pdc, "c", c);
    pdc_check_number(pdc, "d", d);
    pdc_check_number(pdc, "e", e);
    pdc_check_number(pdc, "f", f);
    pdc_matrix m = {a, b, c, d, e, f};
    pdf_setmatrix_e(p, &m);
}

void pdf__translate(PDF *p, double tx, double ty)
{
    pdc_check_number(p->core, "tx", tx);
    pdc_check_number(p->core, "ty", ty);
    if (tx == 0 && ty == 0)
        return;
    pdc_matrix m;
    pdc_translation_matrix(tx, ty, &m);
    pdf_concat_raw(p, &m);
}

void pdf__scale(PDF *p, double sx, double sy)
{
    // A zero factor would flatten the coordinate system and leave a matrix that cannot be
    // inverted.
    pdc_check_number_zero(p->core, "sx", sx);
    pdc_check_number_zero(p->core, "sy", sy);
    if (sx == 1 && sy == 1)
        return;
    pdc_matrix m;
    pdc_scale_matrix(sx, sy, &m);
    pdf_concat_raw(p, &m);
}

void pdf__rotate(PDF *p, double phi)
{
    pdc_check_number(p->core, "phi", phi);
    if (phi == 0)
        return;
    pdc_matrix m;
    // In a top-down system y_direction is negative and the axis is mirrored; negating the angle
    // keeps the visible sense of rotation the same.
    pdc_rotation_matrix(p->page->y_direction * phi, &m);
    pdf_concat_raw(p, &m);
}

void pdf__skew(PDF *p, double alpha, double beta)
{
    pdc_check_number(p->core, "alpha", alpha);
    pdc_check_number(p->core, "beta", beta);
    // Skewing uses the tangent, which has no finite value at odd multiples of 90 degrees; within
    // -360 to 360 these are the four angles listed.
    auto bad = [](double v) {
        return v < -360 || v > 360 || v == -270 || v == -90 || v == 90 || v == 270;
    };
    if (bad(alpha))
        pdf_raise<PDC_E_FLOAT_PAR_BAD_VALUE>(p->core, "alpha", fmt_double(p, alpha));
    if (bad(beta))
        pdf_raise<PDC_E_FLOAT_PAR_BAD_VALUE>(p->core, "beta", fmt_double(p, beta));
    if (alpha == 0 && beta == 0)
        return;
    pdc_matrix m;
    pdc_skew_matrix(p->page->y_direction * alpha, p->page->y_direction * beta, &m);
    pdf_concat_raw(p, &m);
}

void pdf__align(PDF *p, double dx, double dy)
{
    pdc_check_number(p->core, "dx", dx);
    pdc_check_number(p->core, "dy", dy);
    if (dx == 0 && dy == 0)
        return;
    pdc_matrix m;
    pdc_align_matrix(dx, dy, &m);
    pdf_concat_raw(p, &m);
}

/* ---- resetting ---- */

void pdf_reset_gstate(PDF *p)
{
    pdf_set_default_color(p, nullptr, pdc_true);
    pdf__setlinewidth(p, 1);
    pdf__setlinecap(p, 0);
    pdf__setlinejoin(p, 0);
    pdf__setmiterlimit(p, 10);
    pdf_setdashpattern_internal(p, nullptr, 0, 0);
    // Flatness is written only if it was set at this level or inherited from a saved one.
    if (pdf_get_gstate(p)->flatness != -1)
        pdf__setflat(p, 1);
}

void pdf__initgraphics(PDF *p)
{
    // The operators must go out before pdf_init_gstate overwrites the tracked values; otherwise
    // the setters would find the defaults already in place and write nothing.
    pdf_reset_gstate(p);
    pdf_gstate *gs = pdf_get_gstate(p);
    if (!pdc_is_identity_matrix(&gs->ctm)) {
        pdc_matrix inv;
        pdc_invert_matrix(p->core, &inv, &gs->ctm);
        // Concatenating the inverse of ctm brings the output back to the identity matrix.
        pdf_concat_raw(p, &inv);
    }
    pdf_init_gstate(p);
}

/* ---- parameters ---- */

void pdf_set_fillrule(PDF *p, const char *fillrule)
{
    int k = pdc_get_keycode_ci(fillrule, pdf_fillrule_keylist);
    if (k == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_BAD_PAR_KEY>(p->core, fillrule, "fillrule");
    ppt_or_raise(p)->fillrule = k;
}

const char *pdf_get_fillrule(PDF *p)
{
    // Without a drawing state this reports "winding" instead of raising, unlike pdf_set_fillrule.
    int k = p->page->ppt != nullptr ? p->page->ppt->fillrule : 0;
    return pdc_get_keyword(k, pdf_fillrule_keylist);
}

double pdf_get_gstate_value(PDF *p, const char *key)
{
    if (p->page->ppt == nullptr)
        return 0;
    const pdf_gstate *gs = pdf_get_gstate(p);
    static const char *const names[] = {"currentx", "currenty", "ctm_a", "ctm_b",
                                        "ctm_c",    "ctm_d",    "ctm_e", "ctm_f"};
    // Runs parallel to names, so both lists need the same order. An unknown key yields 0, as does
    // a page without a drawing state.
    const double values[] = {gs->x,     gs->y,     gs->ctm.a, gs->ctm.b,
                             gs->ctm.c, gs->ctm.d, gs->ctm.e, gs->ctm.f};
    for (int i = 0; i < 8; i++)
        if (std::strcmp(key, names[i]) == 0)
            return values[i];
    return 0;
}

/* ---- the dash interface with a number array ---- */

#include "p_api_table.h"

extern "C" void PDF_setpolydash(PDF *p, float *dasharray, int length)
{
    static const char fn[] = "PDF_setpolydash";

    PDF_API_TRY(p) {
        // This logging runs before the null check further down, so it has to test the array
        // itself.
        if (pdf_kapi_is_live(p) && dasharray != nullptr)
            for (int i = 0; i < length; i++)
                pdc_logg_cond(p->core, 1, trc_api, "/* *(darray+%d) = %f; */\n", i,
                              static_cast<double>(dasharray[i]));
        if (pdf_enter_api(p, fn, pdf_state_content, "(p_%p, darray_%p, /*c*/%d)\n", KP,
                          KVP(dasharray), length)) {
            if (dasharray == nullptr)
                pdf_raise<PDC_E_PAR_EMPTY>(p->core, "darray");
            if (length > 8)
                pdf_raise<PDC_E_TOO_MANY_PARS>(p->core, "darray", "8");
            char optlist[1024];
            // n is the write offset into optlist, and each append gets only the space left. The
            // values 3 and 2 produce "dasharray {3 2 }", which pdf__setdashpattern then parses
            // like any other option list.
            size_t n = static_cast<size_t>(
                pdc_sprintf(p->core, pdc_false, optlist, "dasharray {"));
            for (int i = 0; i < length; i++) {
                const double v = dasharray[i];
                pdc_check_number_limits(p->core, "darray", v, 0.0, PDC_FLOAT_MAX);
                n += static_cast<size_t>(
                    pdc_sprintf_n(p->core, PDC_PDF_NUMBERS, optlist + n, sizeof optlist - n, "%f ", v));
            }
            pdc_sprintf_n(p->core, pdc_false, optlist + n, sizeof optlist - n, "}");
            pdf__setdashpattern(p, optlist);
            pdc_logg_exit_api(p->core, pdc_true, nullptr);
        }
    } PDF_API_CATCH;
}
