/* Text options and the text state of the save levels: the values that the
 * content stream holds, and which of them must be written again. */
#include "p_text.h"

#include <cmath>
#include <cstring>

#include "p_font_feature.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_page.h"
#include "p_params.h"
#include "pc_optparse.h"
#include "pc_util.h"

namespace {

constexpr double eps = 1e-6;

bool differs(double a, double b)
{
    // Values closer than the tolerance count as equal, so 12 and 12.0000005 do not cause a new
    // operator, while 12 and 12.001 do.
    return std::fabs(a - b) >= eps;
}

// Returns null when there is no page or no drawing state, and also when the stack has not been
// created and create is false. pdf_set_tstate and pdf_get_tstate rely on that null to switch to
// the object-wide values. The calloc leaves a new stack zeroed, so its current level still has to
// go through init_level.
pdf_text_stack *stack_of(PDF *p, pdc_bool create)
{
    pdf_ppt *ppt = p->page != nullptr ? p->page->ppt : nullptr;
    if (ppt == nullptr)
        return nullptr;
    if (ppt->text == nullptr && create) {
        ppt->text = static_cast<pdf_text_stack *>(
            pdc_calloc(p->core, sizeof(pdf_text_stack), "pdf_init_tstate"));
    }
    return ppt->text;
}

// Zeroes the level and then sets the fields whose default is not zero. tzknown starts at 0 in a
// top-down system and at 1 otherwise, the same rule that pdf_reset_tstate applies.
void init_level(PDF *p, pdf_tstate *ts)
{
    std::memset(ts, 0, sizeof *ts);
    ts->written = -1;
    ts->tzknown = pdf_get_ydirection(p) < 0 ? 0 : 1;
    ts->font = -1;
    ts->fontsize = PDF_FONTSIZE_UNSET;
    ts->horizscaling = 1.0;
    ts->underlineposition = PDF_UNDERLINEPOS_AUTO;
}

/* the object-wide value used while no drawing state exists */
double &objvalue(PDF *p, int sel)
{
    // The index is not checked here. Callers pass a fixed selector or test it against
    // PDF_TSTATE_COUNT first.
    return p->text->objvalues[sel];
}

}  // namespace

/* ---------------------------------------------------------------------- */
/* module state                                                            */

void pdf_init_text_state(PDF *p)
{
    // These values answer pdf_get_tstate until a drawing state exists. A font of -1 means that
    // none is set.
    pdf_text_state *s = pdf_new_state<pdf_text_state>(p, "pdf_init_text_state");
    p->text = s;
    s->objvalues[to_font] = -1;
    s->objvalues[to_fontsize] = PDF_FONTSIZE_UNSET;
    s->objvalues[to_horizscaling] = 1.0;
    s->objvalues[to_kerning] = 1.0;
    s->objvalues[to_textformat] = pdc_auto;
    s->objvalues[to_underlineposition] = PDF_UNDERLINEPOS_AUTO;
    s->objvalues[to_glyphcheck] = -2;
}

void pdf_cleanup_text_state(PDF *p)
{
    pdf_text_state *s = p->text;
    if (s == nullptr)
        return;
    // The two buffers are freed ahead of the state that holds their pointers.
    pdc_free(p->core, s->gidtext);
    pdc_free(p->core, s->unitext);
    s->gidtext = s->unitext = nullptr;
    pdf_delete_state(p, p->text);
}

// Reduces the page's y direction to its sign; without a page the result is 1, the bottom-up
// system.
double pdf_get_ydirection(PDF *p)
{
    return p->page != nullptr && p->page->y_direction < 0 ? -1.0 : 1.0;
}

/* ---------------------------------------------------------------------- */
/* text options                                                            */

void pdf_init_text_options(PDF *p, pdf_text_options *to)
{
    // Sets up a record with nothing marked for output: the mask is zero, and font and gstate are
    // -1 for none. A fontsize_st of -20000 means that the font size is taken as it is, without
    // relating it to a font metric.
    std::memset(to, 0, sizeof *to);
    to->font = -1;
    to->fontsize = PDF_FONTSIZE_UNSET;
    to->fontsize_st = -20000;
    to->horizscaling = 1.0;
    to->underlineposition = PDF_UNDERLINEPOS_AUTO;
    to->gstate = -1;
    to->features[0] = 1;                       /* bit 0 */
    // The features form a bit set in bytes: number 70 lands in byte 8, as 70 / 8 is 8, at bit 6,
    // as 70 % 8 is 6.
    to->features[70 / 8] |= 1 << (70 % 8);     /* vert */
    // The parameter state may be absent, in which case fixed defaults apply. A negative error
    // policy is not taken over either and becomes 1.
    pdf_params_state *ps = p->params;
    to->kerning = ps != nullptr ? ps->kerning : 1;
    to->textformat = ps != nullptr ? ps->textformat : pdc_auto;
    to->glyphcheck = ps != nullptr ? ps->glyphcheck : -2;
    to->errorpolicy = ps != nullptr && ps->errorpolicy >= 0 ? ps->errorpolicy : 1;
    to->charref = p->core->charref;
    to->escapesequence = p->core->escapesequ;
}

// Marks values for output even though they equal the defaults, which pdf_get_text_options needs
// when a text line starts from the default state. Font and font size are left out, and a gstate is
// marked only when there is one.
void pdf_set_to_mask(PDF *p, pdf_text_options *to)
{
    for (int sel : {to_charspacing, to_fillcolor, to_horizscaling, to_strokecolor, to_strokewidth,
                    to_textrendering, to_textrise, to_leading, to_wordspacing})
        to->mask |= PDF_TO_BIT(sel);
    if (to->gstate >= 0)
        to->mask |= PDF_TO_BIT(to_gstate);
    (void) p;
}

// Forgets the lists without freeing them, so whoever allocated them remains responsible for the
// memory.
void pdf_reset_advancelists(pdf_text_options *to)
{
    to->xadvancelist = nullptr;
    to->nxadvancelist = 0;
    to->yadvancelist = nullptr;
    to->nyadvancelist = 0;
    to->clusterlist = nullptr;
    to->nclusterlist = 0;
    to->clusters = nullptr;
    to->clustertext = nullptr;
}

// Turns relative sizes into absolute ones. The font size comes first, because the spacing, rise
// and leading percentages are taken from it. With all set, values are computed even when their
// mask bit is not. Returns 1 if the font size was raised to the minimum, else 0.
int pdf_calculate_text_options(PDF *p, pdf_text_options *to, pdc_bool all, double scale,
                               double minfontsize, double reference)
{
    int result = 0;
    if ((to->mask & PDF_TO_BIT(to_fontsize)) ||
        (all && to->fontsize != PDF_FONTSIZE_UNSET)) {
        // A reference of 0 makes a percentage relative to the record's own font size. A percentage
        // arrives as a fraction: 150% of a reference of 20 is 20 * 1.5 = 30. The scale is applied
        // only to sizes that are not percentages.
        double ref = reference != 0 ? reference : to->fontsize;
        double size = (to->pcmask & PDF_TO_BIT(to_fontsize)) ? ref * to->fontsize_pc
                                                              : scale * to->fontsize;
        if (to->fontsize_st != -20000 && pdf_isvalid_font(p, to->font)) {
            fnt_font *ft = &pdf_get_font(p, to->font)->ft;
            // The size may describe the height of a font metric instead of the em of 1000 units.
            // For a cap height of 700, a requested 14 becomes 14 * 1000 / 700 = 20. A metric of
            // zero or less leaves the size alone.
            double m = to->fontsize_st == -40000   ? ft->capHeight
                       : to->fontsize_st == -30000 ? ft->ascender
                       : to->fontsize_st == -60000 ? ft->xHeight
                                                   : 1000;
            if (m > 0)
                size *= 1000.0 / m;
        }
        // The minimum applies only while text is being shrunk, and the sign survives: with a scale
        // of 0.5 and a minimum of 6, a size of 10 gives 5 and is raised to 6, and -10 ends as -6.
        if (scale < 1 && std::fabs(size) < minfontsize) {
            size = size < 0 ? -minfontsize : minfontsize;
            result = 1;
        }
        to->fontsize = size;
        // The size is absolute now. Dropping the percentage bit and the metric code keeps a later
        // call from applying them again.
        if (to->mask & PDF_TO_BIT(to_fontsize)) {
            to->pcmask &= ~PDF_TO_BIT(to_fontsize);
            to->fontsize_st = -20000;
        }
    }
    struct {
        int sel;
        double *value, *pc;
    } rel[] = {{to_charspacing, &to->charspacing, &to->charspacing_pc},
               {to_wordspacing, &to->wordspacing, &to->wordspacing_pc},
               {to_textrise, &to->textrise, &to->textrise_pc},
               {to_leading, &to->leading, &to->leading_pc}};
    // Uses the font size computed above: a character spacing of 10% at size 20 becomes 2. The
    // percentage bits stay set, so the values can be derived again when the size changes.
    for (auto &r : rel)
        if (((to->mask & PDF_TO_BIT(r.sel)) || all) && (to->pcmask & PDF_TO_BIT(r.sel)))
            *r.value = *r.pc * to->fontsize;
    return result;
}

/* Makes a record the current text state; values equal to the current ones
 * lose their mask bit, so that nothing is written for them. */
void pdf_set_text_options(PDF *p, pdf_text_options *to)
{
    // The values go both into the current record and into the level of the current save depth, so
    // the two agree afterwards. Without a drawing state there is nothing to update.
    pdf_text_options *currto = pdf_get_currto(p);
    pdf_tstate *ts = pdf_get_curr_tstate(p);
    if (currto == nullptr || ts == nullptr)
        return;

    auto keep_or_clear_d = [&](int sel, double nv, double &cv, double &lv) {
        if (!(to->mask & PDF_TO_BIT(sel)))
            return;
        // An equal value loses its bit only if the current record has no output pending for it.
        // While a bit is pending, the content stream does not hold the value yet and it must still
        // be written.
        if (!(currto->mask & PDF_TO_BIT(sel)) && !differs(nv, cv)) {
            to->mask &= ~PDF_TO_BIT(sel);
            return;
        }
        cv = nv;
        lv = nv;
    };
    auto keep_or_clear_i = [&](int sel, int nv, int &cv, int &lv) {
        if (!(to->mask & PDF_TO_BIT(sel)))
            return;
        if (!(currto->mask & PDF_TO_BIT(sel)) && nv == cv) {
            to->mask &= ~PDF_TO_BIT(sel);
            return;
        }
        cv = nv;
        lv = nv;
    };

    // Kept for the comparison below, because the next call may overwrite the current font.
    int oldfont = currto->font;
    keep_or_clear_i(to_font, to->font, currto->font, ts->font);
    if ((to->mask & PDF_TO_BIT(to_font)) && oldfont >= 0 && to->font >= 0 &&
        pdf_isvalid_font(p, oldfont) && pdf_isvalid_font(p, to->font) &&
        pdf_font_get_is_faked(pdf_get_font(p, oldfont), FONT_FAKED_ITALIC) !=
            pdf_font_get_is_faked(pdf_get_font(p, to->font), FONT_FAKED_ITALIC))
        to->mask |= PDF_TO_BIT(to_italicangle);
    keep_or_clear_d(to_fontsize, to->fontsize, currto->fontsize, ts->fontsize);
    keep_or_clear_i(to_textrendering, to->textrendering, currto->textrendering,
                    ts->textrendering);
    keep_or_clear_d(to_charspacing, to->charspacing, currto->charspacing, ts->charspacing);
    keep_or_clear_d(to_horizscaling, to->horizscaling, currto->horizscaling, ts->horizscaling);
    keep_or_clear_d(to_italicangle, to->italicangle, currto->italicangle, ts->italicangle);
    // Fake bold is taken over without a comparison, so its bit stays set even if the value is
    // unchanged.
    if (to->mask & PDF_TO_BIT(to_fakebold)) {
        currto->fakebold = to->fakebold;
        ts->fakebold = to->fakebold;
    }
    keep_or_clear_d(to_wordspacing, to->wordspacing, currto->wordspacing, ts->wordspacing);
    keep_or_clear_d(to_textrise, to->textrise, currto->textrise, ts->textrise);
    keep_or_clear_d(to_strokewidth, to->strokewidth, currto->strokewidth, ts->strokewidth);
    keep_or_clear_d(to_underlinewidth, to->underlinewidth, currto->underlinewidth,
                    ts->underlinewidth);
    keep_or_clear_d(to_underlineposition, to->underlineposition, currto->underlineposition,
                    ts->underlineposition);
    // Both copies get the mask, as pdf_restore_currto later reads the pending bits back from the
    // level.
    currto->mask = to->mask;
    ts->mask = to->mask;
}

/* ---------------------------------------------------------------------- */
/* the text-option group                                                   */

const pdc_defopt pdf_text_option_group[] = {
    {"charspacing", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, -PDC_FLOAT_MAX, PDC_FLOAT_MAX, nullptr},
    {"glyphwarning", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"fillcolor", PDC_OT_STRING, 0u, 1, 5, 0.0, 64.0, nullptr},
    {"font", PDC_OT_FONTHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"fontsize", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, -PDC_FLOAT_MAX, PDC_FLOAT_MAX, nullptr},
    {"horizscaling", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, -PDC_FLOAT_MAX, PDC_FLOAT_MAX, nullptr},
    {"italicangle", PDC_OT_DOUBLE, 0u, 1, 1, -89.99, 89.99, nullptr},
    {"fakebold", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"decorationabove", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"kerning", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"shaping", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"features", PDC_OT_STRING, 0u, 1, 200, 1.0, 6.0, nullptr},
    {"script", PDC_OT_STRING, 0u, 1, 1, 1.0, 32.0, nullptr},
    {"language", PDC_OT_STRING, 0u, 1, 1, 0.0, 5.0, nullptr},
    {"overline", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"strikeout", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"strokecolor", PDC_OT_STRING, 0u, 1, 5, 0.0, 64.0, nullptr},
    {"strokewidth", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"dasharray", PDC_OT_DOUBLE, 0u, 1, 2, 0.0, PDC_FLOAT_MAX, nullptr},
    {"textformat", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_textformat_keylist},
    {"textrendering", PDC_OT_INTEGER, 0u, 1, 1, 0.0, 7.0, nullptr},
    {"textrise", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, -PDC_FLOAT_MAX, PDC_FLOAT_MAX, nullptr},
    {"underline", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"wordspacing", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, -PDC_FLOAT_MAX, PDC_FLOAT_MAX, nullptr},
    {"underlinewidth", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"underlineposition", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, -PDC_FLOAT_MAX, PDC_FLOAT_MAX,
     nullptr},
    {"charref", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"escapesequence", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"glyphcheck", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_glyphcheck_keylist},
    {"gstate", PDC_OT_GSTATEHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"weblink", PDC_OT_STRING, PDC_OF_PAIRS, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"locallink", PDC_OT_STRING, PDC_OF_PAIRS, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"pdflink", PDC_OT_STRING, PDC_OF_PAIRS, 1, 1, 0.0, PDC_INT_MAX, nullptr},
};

// Changes only the fields whose options are present and sets their mask bits, so a record can
// collect several option lists in turn. A null option list leaves it untouched.
void pdf_get_text_options(PDF *p, pdf_text_options *to, pdc_resopt *resopts)
{
    if (resopts == nullptr)
        return;
    auto bit = [&](int sel) { to->mask |= PDF_TO_BIT(sel); };
    /* a number that may be a percentage of the font size */
    auto rel = [&](const char *key, int sel, double *value, double *pc) {
        double v;
        if (pdc_get_optvalues(key, resopts, &v, nullptr) == 0)
            return false;
        // The percent query refers to the option fetched last, so it has to follow its
        // pdc_get_optvalues call directly, before another option is read.
        if (pdc_is_lastopt_percent(resopts, 0)) {
            to->pcmask |= PDF_TO_BIT(sel);
            if (pc != nullptr)
                *pc = v;
            else
                *value = v;
        } else {
            // A percentage from an earlier option list would otherwise still be applied to the new
            // absolute value.
            to->pcmask &= ~PDF_TO_BIT(sel);
            *value = v;
        }
        bit(sel);
        return true;
    };
    auto flag = [&](const char *key, int sel, int *field) {
        if (pdc_get_optvalues(key, resopts, field, nullptr) != 0)
            bit(sel);
    };

    /* a text line may start from the default text state, every value of
     * it marked for output */
    pdc_bool init = pdc_false;
    // Handled before the other options, since it resets the whole record and would wipe out
    // anything already read.
    if (pdc_get_optvalues("inittextstate", resopts, &init, nullptr) != 0 && init) {
        pdf_init_text_options(p, to);
        pdf_set_to_mask(p, to);
    }

    pdc_bool warn;
    if (pdc_get_optvalues("glyphwarning", resopts, &warn, nullptr) != 0)
        to->errorpolicy = warn ? 1 : 0;
    // Read after glyphwarning, so an explicit error policy wins when both are given. The -1 stands
    // for an absent option.
    int ep = pdf_get_errorpolicy(p, resopts, -1);
    if (ep >= 0)
        to->errorpolicy = ep;

    if (pdc_get_optvalues("font", resopts, &to->font, nullptr) != 0) {
        bit(to_font);
        to->fontmask |= PDF_TO_BIT(to_font);
        to->features[0] |= 1;
    }
    double size;
    if (pdc_get_optvalues("fontsize", resopts, &size, nullptr) != 0) {
        // A size given here is a plain size or a percentage, so a metric code left in the record
        // no longer applies.
        to->fontsize_st = -20000;
        if (pdc_is_lastopt_percent(resopts, 0)) {
            to->pcmask |= PDF_TO_BIT(to_fontsize);
            to->fontsize_pc = size;
        } else {
            to->pcmask &= ~PDF_TO_BIT(to_fontsize);
            to->fontsize = size;
        }
        bit(to_fontsize);
        bit(to_fontsize_st);
        to->fontmask |= PDF_TO_BIT(to_fontsize);
    }
    flag("charref", to_charref, &to->charref);
    flag("escapesequence", to_escapesequence, &to->escapesequence);
    flag("glyphcheck", to_glyphcheck, &to->glyphcheck);
    rel("charspacing", to_charspacing, &to->charspacing, &to->charspacing_pc);
    double hs;
    if (pdc_get_optvalues("horizscaling", resopts, &hs, nullptr) != 0) {
        // Both notations end up as a factor: 80% is delivered as 0.8, and a plain 80 is divided by
        // 100 to the same 0.8.
        to->horizscaling = pdc_is_lastopt_percent(resopts, 0) ? hs : hs / 100;
        bit(to_horizscaling);
    }
    if (pdc_get_optvalues("italicangle", resopts, &to->italicangle, nullptr) != 0)
        bit(to_italicangle);
    flag("fakebold", to_fakebold, &to->fakebold);
    flag("decorationabove", to_decorationabove, &to->decorationabove);
    flag("kerning", to_kerning, &to->kerning);
    flag("shaping", to_shaping, &to->shaping);
    pdf_get_text_layout_options(p, to, resopts);
    flag("overline", to_overline, &to->overline);
    flag("strikeout", to_strikeout, &to->strikeout);
    flag("textformat", to_textformat, &to->textformat);
    flag("textrendering", to_textrendering, &to->textrendering);
    rel("textrise", to_textrise, &to->textrise, &to->textrise_pc);
    flag("underline", to_underline, &to->underline);
    rel("wordspacing", to_wordspacing, &to->wordspacing, &to->wordspacing_pc);
    // These three have no separate percentage field. A percentage is stored as a fraction in the
    // value itself, and only the bit in pcmask tells the two cases apart.
    rel("strokewidth", to_strokewidth, &to->strokewidth, nullptr);
    rel("underlinewidth", to_underlinewidth, &to->underlinewidth, nullptr);
    rel("underlineposition", to_underlineposition, &to->underlineposition, nullptr);
    flag("gstate", to_gstate, &to->gstate);
    char **sv = nullptr;
    // n is the number of strings that make up the color; zero means that the option is absent and
    // the old color stays.
    int n = pdc_get_optvalues("fillcolor", resopts, nullptr, &sv);
    if (n != 0) {
        pdf_parse_coloropt(p, "fillcolor", sv, n, PDF_COLORTYPE_MAX, &to->fillcolor);
        bit(to_fillcolor);
    }
    n = pdc_get_optvalues("strokecolor", resopts, nullptr, &sv);
    if (n != 0) {
        pdf_parse_coloropt(p, "strokecolor", sv, n, PDF_COLORTYPE_MAX, &to->strokecolor);
        bit(to_strokecolor);
    }
    n = pdc_get_optvalues("dasharray", resopts, to->dasharray, nullptr);
    if (n != 0) {
        // A single number serves for both entries, so 3 means the same as 3 3.
        if (n == 1)
            to->dasharray[1] = to->dasharray[0];
        bit(to_dasharray);
    }
    /* a link over the text: its annotation options, kept for the call */
    static const struct {
        const char *option, *type;
    } links[] = {{"weblink", "URI"}, {"locallink", "GoTo"}, {"pdflink", "GoToR"}};
    // The first option found in table order wins: with both weblink and pdflink present, only
    // weblink is used.
    for (const auto &l : links) {
        if (pdc_get_optvalues(l.option, resopts, nullptr, &sv) != 0) {
            to->link = pdc_strdup_tmp(p->core, sv[0]);
            to->linktype = l.type;
            break;
        }
    }
}

/* ---------------------------------------------------------------------- */
/* the stack of save levels                                                */

pdf_tstate *pdf_get_curr_tstate(PDF *p)
{
    // The save level of the page selects the entry, so the pointer refers to another depth's
    // values once the level changes and should be fetched again. A level outside the array gives
    // null, which callers treat like a missing drawing state.
    pdf_text_stack *st = stack_of(p, pdc_false);
    if (st == nullptr)
        return nullptr;
    int sl = p->page->ppt->sl;
    if (sl < 0 || sl >= PDF_TEXT_MAX_SAVE_LEVEL)
        return nullptr;
    return &st->levels[sl];
}

pdf_text_options *pdf_get_currto(PDF *p)
{
    pdf_text_stack *st = stack_of(p, pdc_false);
    // One record serves all save levels, unlike the entries in levels. After a restore it must
    // therefore be refilled by pdf_restore_currto.
    return st != nullptr ? &st->currto : nullptr;
}

// Creates the stack on first use and puts the current level and the current record into the
// default state for new content.
void pdf_init_tstate(PDF *p)
{
    pdf_text_stack *st = stack_of(p, pdc_true);
    if (st == nullptr)
        return;
    int sl = p->page->ppt->sl;
    if (sl >= 0 && sl < PDF_TEXT_MAX_SAVE_LEVEL)
        init_level(p, &st->levels[sl]);
    pdf_init_text_options(p, &st->currto);
    /* the values the object holds carry over into each new content */
    pdf_text_options *to = &st->currto;
    pdf_text_state *s = p->text;
    if (s != nullptr) {
        // pdf_set_tstate stores these four object-wide even while a page is open, so a setting
        // made on one page is still in effect on the next.
        to->kerning = (int) s->objvalues[to_kerning];
        to->overline = (int) s->objvalues[to_overline];
        to->strikeout = (int) s->objvalues[to_strikeout];
        to->underline = (int) s->objvalues[to_underline];
    }
}

// Clearing the pointer makes stack_of report no stack until pdf_init_tstate creates a new one.
void pdf_cleanup_page_tstate(PDF *p, pdf_ppt *ppt)
{
    if (ppt == nullptr || ppt->text == nullptr)
        return;
    pdc_free(p->core, ppt->text);
    ppt->text = nullptr;
}

void pdf_save_tstate(PDF *p)
{
    pdf_text_stack *st = stack_of(p, pdc_false);
    if (st == nullptr)
        return;
    // Copies the current level into the one above, so it has to run before the save level is
    // raised. At the last level there is no entry to copy into.
    int sl = p->page->ppt->sl;
    if (sl >= 0 && sl + 1 < PDF_TEXT_MAX_SAVE_LEVEL)
        st->levels[sl + 1] = st->levels[sl];
}

// The counterpart of pdf_save_tstate: run it after the save level is lowered, when the current
// level is the one to return to. Kerning, underline, overline and strikeout are not kept per
// level, so the current record retains their latest values across a restore.
void pdf_restore_currto(PDF *p)
{
    pdf_tstate *ts = pdf_get_curr_tstate(p);
    pdf_text_options *to = pdf_get_currto(p);
    if (ts == nullptr || to == nullptr)
        return;
    to->mask = ts->mask;
    to->font = ts->font;
    to->textrendering = ts->textrendering;
    to->fontsize = ts->fontsize;
    to->leading = ts->leading;
    to->charspacing = ts->charspacing;
    to->wordspacing = ts->wordspacing;
    to->horizscaling = ts->horizscaling;
    to->italicangle = ts->italicangle;
    to->fakebold = ts->fakebold;
    to->decorationabove = ts->decorationabove;
    to->textrise = ts->textrise;
    to->strokewidth = ts->strokewidth;
    to->underlinewidth = ts->underlinewidth;
    to->underlineposition = ts->underlineposition;
}

void pdf_reset_tstate(PDF *p)
{
    pdf_tstate *ts = pdf_get_curr_tstate(p);
    pdf_text_options *to = pdf_get_currto(p);
    if (ts == nullptr || to == nullptr)
        return;
    // Going through pdf_set_tstate marks only the values that really differ from their defaults.
    // Font and font size are not reset.
    pdf_set_tstate(p, 0, to_textrendering);
    pdf_set_tstate(p, 0, to_leading);
    pdf_set_tstate(p, 0, to_charspacing);
    pdf_set_tstate(p, 0, to_wordspacing);
    pdf_set_tstate(p, 1, to_horizscaling);
    pdf_set_tstate(p, 0, to_italicangle);
    pdf_set_tstate(p, 0, to_fakebold);
    pdf_set_tstate(p, 0, to_decorationabove);
    pdf_set_tstate(p, 0, to_textrise);
    pdf_set_tstate(p, 0, to_strokewidth);
    pdf_set_tstate(p, 0, to_underlinewidth);
    pdf_set_tstate(p, PDF_UNDERLINEPOS_AUTO, to_underlineposition);
    bool topdown = pdf_get_ydirection(p) < 0;
    ts->tzknown = topdown ? 0 : 1;
    // With nothing pending in a bottom-up system the content already holds the defaults and no
    // text object is needed. In a top-down system one is written in any case, as tzknown has just
    // been cleared.
    if (to->mask == 0 && !topdown)
        return;
    /* an empty text object brings the content back to the default state */
    double ydir = p->page->y_direction;
    // The empty text object is written as if the system were bottom-up; the real direction returns
    // right after it.
    p->page->y_direction = 1.0;
    pdf_begin_text(p);
    pdf_end_text(p);
    p->page->y_direction = ydir;
}

// Sets one value, chosen by its selector. With a drawing state it changes the current record and,
// for values kept per save level, the level too; without one it is remembered object-wide.
void pdf_set_tstate(PDF *p, double value, int sel)
{
    pdc_core *pdc = p->core;
    pdf_tstate *ts = pdf_get_curr_tstate(p);
    pdf_text_options *to = pdf_get_currto(p);

    /* checks come first: a refused value changes nothing */
    switch (sel) {
    case to_font:
        pdf_check_handle(p, (int) value, PDC_OT_FONTHANDLE);
        break;
    case to_fontsize:
        pdc_check_number_zero(pdc, "fontsize", value);
        break;
    case to_horizscaling:
        pdc_check_number_zero(pdc, "horizscaling", value);
        break;
    case to_italicangle:
        pdc_check_number_limits(pdc, "italicangle", value, -89.999999, 89.999999);
        break;
    case to_textrendering:
        // Only the whole numbers 0 to 7 pass; 2.5 is refused because it differs from its floor.
        if (value < 0 || value > 7 || value != std::floor(value))
            pdc_error<PDC_E_INTEGER_PAR_BAD>(pdc, "textrendering",
                                             pdc_errprintf(pdc, "%d", (int) value));
        break;
    default:
        break;
    }

    // No content exists yet, so there is no mask to maintain. The font size sets the leading as
    // well, just as it does further down. A selector out of range is ignored.
    if (ts == nullptr || to == nullptr) {
        if (sel >= 0 && sel < PDF_TSTATE_COUNT) {
            objvalue(p, sel) = value;
            if (sel == to_fontsize)
                objvalue(p, to_leading) = value;
        }
        return;
    }

    auto track = [&](int bit, double &cv, double &lv) {
        // Compares with the value of the current level and only adds bits. Going from 0 to 2 and
        // back to 0 before any output leaves the bit set. The mask is copied to the level so that
        // a later restore finds it.
        if (differs(value, lv))
            to->mask |= PDF_TO_BIT(bit);
        cv = value;
        lv = value;
        ts->mask = to->mask;
    };

    switch (sel) {
    case to_font: {
        int font = (int) value;
        int old = ts->font;
        if (old != font)
            to->mask |= PDF_TO_BIT(to_font);
        // Whether a font fakes its italics affects the slant, so the angle must be written again
        // when the old and new fonts differ in this. The old font may have become invalid since it
        // was set, hence the check; the new one was checked above.
        if (old >= 0 && pdf_isvalid_font(p, old) &&
            pdf_font_get_is_faked(pdf_get_font(p, old), FONT_FAKED_ITALIC) !=
                pdf_font_get_is_faked(pdf_get_font(p, font), FONT_FAKED_ITALIC))
            to->mask |= PDF_TO_BIT(to_italicangle);
        to->font = font;
        ts->font = font;
        ts->mask = to->mask;
        break;
    }
    case to_fontsize:
        track(to_fontsize, to->fontsize, ts->fontsize);
        // Setting the font size also sets the leading to the same number, so a different leading
        // has to be set afterwards.
        track(to_leading, to->leading, ts->leading);
        break;
    case to_horizscaling:
        track(to_horizscaling, to->horizscaling, ts->horizscaling);
        break;
    case to_italicangle:
        track(to_italicangle, to->italicangle, ts->italicangle);
        break;
    case to_textrendering: {
        // track works on doubles while this field is an integer. Local copies take part in the
        // comparison, and the real fields are assigned after it.
        double lv = ts->textrendering, cv = 0;
        track(to_textrendering, cv, lv);
        to->textrendering = ts->textrendering = (int) value;
        break;
    }
    case to_charspacing:
        track(to_charspacing, to->charspacing, ts->charspacing);
        break;
    case to_strokewidth:
        track(to_strokewidth, to->strokewidth, ts->strokewidth);
        break;
    case to_textrise:
        track(to_textrise, to->textrise, ts->textrise);
        break;
    case to_leading:
        track(to_leading, to->leading, ts->leading);
        break;
    case to_wordspacing:
        track(to_wordspacing, to->wordspacing, ts->wordspacing);
        break;
    case to_underlinewidth:
        track(to_underlinewidth, to->underlinewidth, ts->underlinewidth);
        break;
    case to_underlineposition:
        track(to_underlineposition, to->underlineposition, ts->underlineposition);
        break;
    case to_fakebold:
        // Stored without marking a bit, so this change alone does not request any output.
        to->fakebold = ts->fakebold = (int) value;
        break;
    case to_decorationabove:
        to->decorationabove = ts->decorationabove = (int) value;
        break;
    case to_kerning:
        // Kept in the record and object-wide but not per save level, so the setting survives a
        // restore and pdf_init_tstate passes it on to new content. The three decoration flags
        // below work the same way.
        to->kerning = (int) value;
        objvalue(p, sel) = value;
        break;
    case to_overline:
        to->overline = (int) value;
        objvalue(p, sel) = value;
        break;
    case to_strikeout:
        to->strikeout = (int) value;
        objvalue(p, sel) = value;
        break;
    case to_underline:
        to->underline = (int) value;
        objvalue(p, sel) = value;
        break;
    case to_textformat:
        to->textformat = (int) value;
        break;
    case to_charref:
        to->charref = (int) value;
        break;
    case to_escapesequence:
        to->escapesequence = (int) value;
        break;
    case to_glyphcheck:
        to->glyphcheck = (int) value;
        break;
    default:
        break;
    }
}

// Returns the value of the current save level, or the object-wide value while there is no drawing
// state. Kerning and the line decorations come from the current record, as the levels do not hold
// them. An unknown selector gives 0.
double pdf_get_tstate(PDF *p, int sel)
{
    pdf_tstate *ts = pdf_get_curr_tstate(p);
    pdf_text_options *to = pdf_get_currto(p);
    if (sel < 0 || sel >= PDF_TSTATE_COUNT)
        return 0;
    if (ts == nullptr || to == nullptr)
        return objvalue(p, sel);
    switch (sel) {
    case to_charspacing: return ts->charspacing;
    case to_font: return ts->font;
    case to_fontsize: return ts->fontsize;
    case to_horizscaling: return ts->horizscaling;
    case to_italicangle: return ts->italicangle;
    case to_fakebold: return ts->fakebold;
    case to_decorationabove: return ts->decorationabove;
    case to_kerning: return to->kerning;
    case to_overline: return to->overline;
    case to_strikeout: return to->strikeout;
    case to_strokewidth: return ts->strokewidth;
    case to_textrendering: return ts->textrendering;
    case to_textrise: return ts->textrise;
    case to_leading: return ts->leading;
    case to_underline: return to->underline;
    case to_wordspacing: return ts->wordspacing;
    case to_underlinewidth: return ts->underlinewidth;
    case to_underlineposition: return ts->underlineposition;
    // The text position can be read here, but pdf_set_tstate has no case for it.
    case to_textx: return ts->tx;
    case to_texty: return ts->ty;
    default: return 0;
    }
}
