/* Fit options: defaults, reading from a parsed option list, position
 * values, release and logging. */
#include "p_fitopt.h"

#include <cmath>
#include <cstring>

#include "pc_util.h"
#include "p_font.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_mbox.h"
#include "p_text.h"

// Turns the fit part of an option list into a pdf_fit_options record and resolves the coded values
// found there. A caller initialises the record, sets kind, has it filled by pdf_get_fit_options
// and finally hands it to the cleanup, which frees the nested records it has collected. The
// keyword tables map words to numbers that share a field with ordinary lengths or percentages, so
// the tables, pdf_set_position_values and pdf_get_font_textyextent must agree on the codes. Bits
// in mask record which options were given, bits in pcmask which values are percentages. Nested
// lists for leader, shadow and text path are parsed on the way, and their order matters because a
// text path switches off options read after it.
const pdc_keyconn pdf_fitmethod_keylist[] = {
    {"nofit", pdc_nofit}, {"clip", pdc_clip},     {"auto", pdc_tauto},
    {"slice", pdc_slice}, {"meet", pdc_meet},     {"entire", pdc_entire},
    PDC_KEY_TERMINATE};

const pdc_keyconn pdf_orientate_keylist[] = {
    {"north", 0}, {"west", 90}, {"south", 180}, {"east", 270}, PDC_KEY_TERMINATE};

// The thousands digit names the axis and the rest is the percentage: 1000 and 1100 are 0 and 100
// percent in x, 2000 and 2100 the same in y. "center" is a plain 50 and takes the axis of its
// place in the list. "auto" must stay equal to PDF_POS_AUTO.
const pdc_keyconn pdf_position_keylist[] = {
    {"auto", -1000}, {"left", 1000}, {"bottom", 2000}, {"center", 50},
    {"right", 1100}, {"top", 2100},  PDC_KEY_TERMINATE};

const pdc_keyconn pdf_stampdir_keylist[] = {
    {"none", 0}, {"ll2ur", 1}, {"ul2lr", -1}, PDC_KEY_TERMINATE};

const pdc_keyconn pdf_charname_keylist[] = {{"none", 0}, PDC_KEY_TERMINATE};

const pdc_keyconn pdf_showtabs_keylist[] = {
    {"none", 0}, {"fitbox", 1}, {"validarea", 2}, PDC_KEY_TERMINATE};

const pdc_keyconn pdf_verticalalign_keylist[] = {
    {"top", 8}, {"center", 2}, {"bottom", 9}, {"justify", 4}, PDC_KEY_TERMINATE};

// Negative codes share the field with real distances and are resolved by pdf_get_font_textyextent.
// A new code here needs a branch there, otherwise it would be returned as a length.
const pdc_keyconn pdf_firstline_keylist[] = {
    {"xheight", -60000}, {"capheight", -40000}, {"ascender", -30000},
    {"leading", -10000}, PDC_KEY_TERMINATE};

const pdc_keyconn pdf_lastline_keylist[] = {{"descender", -50000}, PDC_KEY_TERMINATE};

const pdc_keyconn pdf_yposition_keylist[] = {
    {"baseline", -90000}, {"textrise", -70000},  {"xheight", -60000}, {"descender", -50000},
    {"capheight", -40000}, {"ascender", -30000}, {"fontsize", -20000}, PDC_KEY_TERMINATE};

const pdc_keyconn pdf_leader_alignment_keylist[] = {
    {"none", 0},    {"left", 1}, {"center", 2}, {"right", 3},
    {"justify", 4}, {"grid", 10}, PDC_KEY_TERMINATE};

// The value must equal PDF_SHADOW_AUTO, which the shadow code compares against.
const pdc_keyconn pdf_offset_keylist[] = {{"auto", 1000000}, PDC_KEY_TERMINATE};

// These codes are the first of two "fontsize" values in a leader list; the second is the length
// that the named font height shall have.
const pdc_keyconn pdf_fontsize_keylist[] = {
    {"auto", 0},          {"xheight", -60000},    {"capheight", -40000},
    {"ascender", -30000}, {"bodyheight", -20000}, PDC_KEY_TERMINATE};

namespace {
// 0 lies below the range 1 to 65535 that the option table allows for numbers, so "all" cannot be
// confused with a given subpath number.
const pdc_keyconn subpaths_keylist[] = {{"all", 0}, PDC_KEY_TERMINATE};
}

// The font can be given as a handle or, through the embedded font loading rows, by name and
// encoding; pdf_parse_leader_optlist uses the second way only when no handle was given.
const pdc_defopt pdf_leader_options[] = {
    {"text", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"yposition", PDC_OT_DOUBLE, 0u, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, pdf_yposition_keylist},
    {"alignment", PDC_OT_KEYWORD, 0u, 1, 2, 0.0, 0.0, pdf_leader_alignment_keylist},
    {"font", PDC_OT_FONTHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"fontsize", PDC_OT_DOUBLE, PDC_OF_FIRSTKEYWORD, 1, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX,
     pdf_fontsize_keylist},
    {"fillcolor", PDC_OT_STRING, 0u, 1, 5, 0.0, 64.0, nullptr},
    PDF_FONT_LOAD_OPTIONS,
    {"fallbackfonts", PDC_OT_STRING, 0u, 0, 256, 0.0, PDC_INT_MAX, nullptr},
    PDC_OPT_TERMINATE};

const pdc_defopt pdf_shadow_options[] = {
    {"offset", PDC_OT_DOUBLE, PDC_OF_PERCENT, 2, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX,
     pdf_offset_keylist},
    {"fillcolor", PDC_OT_STRING, 0u, 1, 5, 0.0, 64.0, nullptr},
    {"gstate", PDC_OT_GSTATEHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    PDC_OPT_TERMINATE};

// Only "path" is looked up while the fit options are read. The other rows are checked by the
// parser and stay in the parsed list that pdf_textpath.options points to.
const pdc_defopt pdf_pathtext_options[] = {
    {"close", PDC_OT_BOOLEAN, PDC_OF_SPECIAL, 1, 1, 0.0, 0.0, nullptr},
    {"round", PDC_OT_DOUBLE, PDC_OF_SPECIAL, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"subpaths", PDC_OT_INTEGER, 0u, 1, 65535, 1.0, 65535.0, subpaths_keylist},
    {"fitmethod", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_fitmethod_keylist},
    {"attachmentpoint", PDC_OT_STRING, 0u, 1, 1, 0.0, 127, nullptr},
    {"boxsize", PDC_OT_DOUBLE, 0u, 2, 2, 0.0, PDC_FLOAT_MAX, nullptr},
    {"position", PDC_OT_DOUBLE, 0u, 1, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX, pdf_position_keylist},
    {"align", PDC_OT_DOUBLE, 0u, 2, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"orientate", PDC_OT_DOUBLE, 0u, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, pdf_orientate_keylist},
    {"scale", PDC_OT_DOUBLE, PDC_OF_NONZERO, 1, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"showborder", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"path", PDC_OT_PATHHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"refsize", PDC_OT_DOUBLE, 0u, 1, 1, 0.1, PDC_FLOAT_MAX, nullptr},
    {"startoffset", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"tolerance", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    PDC_OPT_TERMINATE};

// Overwrites the whole record without releasing anything, so a record that already owns a
// matchbox, leader or other memory must go through pdf_cleanup_fit_options first. The caller sets
// kind afterwards and before pdf_get_fit_options, because kind decides which options are read.
void pdf_init_fit_options(PDF *, pdc_bool textflow, pdf_fit_options *fit)
{
    *fit = pdf_fit_options{};
    fit->fitmethod = textflow ? pdc_clip : pdc_nofit;
    fit->shrinklimit = 0.75;
    fit->gstate = -1;
    if (textflow) {
        // The defaults 0.001 and 0.1 below are fractions, so their percentage bits are set from
        // the start; get_percent clears a bit again when an absolute value is given.
        fit->pcmask = fit_minfontsize | fit_mingapwidth;
        fit->fontscale = 1.0;
        fit->verticalalign = 8;
        fit->linespreadlimit = 2.0;
        // The code of "leading" in pdf_firstline_keylist, not a distance.
        fit->firstlinedist = -10000;
        fit->minfontsize = 0.001;
        fit->mingapwidth = 0.1;
        fit->maxlines = PDC_INT_MAX;
        fit->returnatmark = PDC_INT_MAX;
        fit->createfittext = 1;
    }
}

// Reads only the first count values but writes both, so the array needs room for two even when one
// was given. Keywords with an axis may come in either order: {top right} arrives as 2100, 1100 and
// becomes 100, 100.
void pdf_set_position_values(PDF *, double *values, int count)
{
    double pos[2] = {0, 0};
    for (int i = 0; i < count && i < 2; i++) {
        // Truncation lets the keyword codes be compared as whole numbers; other values, including
        // the -1000 of "auto", fall through to the axis of their place in the list.
        const double ip = std::trunc(values[i]);
        if (ip == 1000 || ip == 1100)
            pos[0] = values[i] - 1000;
        else if (ip == 2000 || ip == 2100)
            pos[1] = values[i] - 2000;
        else
            pos[i] = values[i];
    }
    // A single value serves both axes, so {center} gives 50, 50.
    if (count == 1)
        pos[1] = pos[0];
    // Only x may stay "auto" for the text-line fit to resolve, so a lone "auto" ends as -1000, 0.
    if (pos[1] == PDF_POS_AUTO)
        pos[1] = 0;
    values[0] = pos[0];
    values[1] = pos[1];
}

/* a given option that has no effect here */
static void ignored(PDF *p, pdc_resopt *options, const char *name)
{
    // With null outputs the lookup only tests whether the option was given.
    if (pdc_get_optvalues(name, options, nullptr, nullptr))
        pdc_warning<PDC_E_OPT_IGNORED_NO>(p->core, name);
}

/* a number that may be given as a percentage: sets or clears its pcmask bit */
static void get_percent(pdc_resopt *options, const char *name, double *value,
                        pdf_fit_options *fit, int bit)
{
    if (pdc_get_optvalues(name, options, value, nullptr)) {
        fit->mask |= bit;
        // Asks about the option fetched last, so no other lookup may come between. Clearing the
        // bit matters as much as setting it: an absolute minfontsize would otherwise keep the
        // percentage bit of the Textflow default and be taken for a fraction.
        if (pdc_is_lastopt_percent(options, 0))
            fit->pcmask |= bit;
        else
            fit->pcmask &= ~bit;
    }
}

// Fields of options that are not given keep their value and mask bits are only ever added, so the
// record must be initialised beforehand. A null list leaves it untouched.
void pdf_get_fit_options(PDF *p, pdc_bool textflow, pdc_bool cloneboxes,
                         pdf_fit_options *fit, pdc_resopt *options)
{
    if (options == nullptr)
        return;

    pdc_get_optvalues("blind", options, &fit->blind, nullptr);

    if (cloneboxes) {
        ignored(p, options, "fitmethod");
        ignored(p, options, "rotate");
        ignored(p, options, "orientate");
    } else {
        if (pdc_get_optvalues("fitmethod", options, &fit->fitmethod, nullptr))
            fit->mask |= fit_fitmethod;
        if (pdc_get_optvalues("rotate", options, &fit->rotate, nullptr))
            fit->mask |= fit_rotate;
        if (pdc_get_optvalues("orientate", options, &fit->orientate, nullptr))
            fit->mask |= fit_orientate;
    }

    pdc_get_optvalues("showborder", options, &fit->showborder, nullptr);

    if ((fit->kind & (fit_blockfill | fit_textflow)) != fit_textflow) {
        if (cloneboxes) {
            ignored(p, options, "boxsize");
            ignored(p, options, "position");
        } else {
            if (pdc_get_optvalues("boxsize", options, fit->boxsize, nullptr))
                fit->mask |= fit_boxsize;
            double pos[2];
            // The count is passed on because one value and two values are converted differently;
            // pos[1] is unset when only one was given.
            int n = pdc_get_optvalues("position", options, pos, nullptr);
            if (n) {
                pdf_set_position_values(p, pos, n);
                fit->position[0] = pos[0];
                fit->position[1] = pos[1];
                fit->mask |= fit_position;
            }
        }
        if (pdc_get_optvalues("shrinklimit", options, &fit->shrinklimit, nullptr))
            fit->mask |= fit_shrinklimit;
        char **mb;
        if (pdc_get_optvalues("matchbox", options, nullptr, &mb)) {
            pdf_delete_mbox(p, fit->matchbox);
            fit->matchbox = pdf_parse_mbox_optlist(p, mb[0]);
            fit->mask |= fit_matchbox;
        }
    }

    if (fit->kind & fit_textline) {
        int n = pdc_get_optvalues("margin", options, fit->margin, nullptr);
        if (n) {
            // One margin value applies to both entries.
            if (n == 1)
                fit->margin[1] = fit->margin[0];
            fit->mask |= fit_margin;
        }
        if (pdc_get_optvalues("alignchar", options, &fit->alignchar, nullptr))
            fit->mask |= fit_alignchar;

        char **sv;
        // Must come after the options above, since the warnings look at the values now in the
        // record, and before "leader" and "stamp", which are refused once a text path exists.
        if (pdc_get_optvalues("textpath", options, nullptr, &sv)) {
            if (fit->boxsize[0] != 0 || fit->boxsize[1] != 0)
                pdc_warning<PDC_E_OPT_IGNORED_NO>(p->core, "boxsize");
            if (fit->fitmethod != pdc_nofit)
                pdc_warning<PDC_E_OPT_IGNORED_NO>(p->core, "fitmethod");
            if (fit->orientate != 0)
                pdc_warning<PDC_E_OPT_IGNORED_NO>(p->core, "orientate");
            if (fit->alignchar != 0)
                pdc_warning<PDC_E_OPT_IGNORED_NO>(p->core, "alignchar");
            fit->boxsize[0] = fit->boxsize[1] = 0;
            /* the nested list stays in the call's temporary memory */
            pdc_resopt *tp = pdc_parse_optionlist(p->core, sv[0], pdf_pathtext_options, pdc_true);
            // A text path cannot work without its path handle, so a missing "path" is an error and
            // not a warning.
            int path = -1;
            if (tp == nullptr || !pdc_get_optvalues("path", tp, &path, nullptr))
                pdc_error<PDC_E_REQ_OPT_MISSING>(p->core, "path");
            pdc_free(p->core, fit->textpath);
            fit->textpath = static_cast<pdf_textpath *>(
                pdc_malloc(p->core, sizeof(pdf_textpath), "pdf_get_fit_options"));
            fit->textpath->path = path;
            // The record keeps a pointer to the parsed list, which is why this list is not held by
            // a pdc_optlist_guard as the shadow list is. Cleanup frees the pdf_textpath but not
            // the list.
            fit->textpath->options = tp;
        }

        if (pdc_get_optvalues("leader", options, nullptr, &sv)) {
            if (fit->textpath != nullptr)
                pdc_warning<PDC_E_OPT_IGNORED_NO>(p->core, "leader");
            else
                pdf_parse_leader_optlist(p, fit, sv[0]);
        }

        if (pdc_get_optvalues("shadow", options, nullptr, &sv)) {
            // Built in a local record and copied to the heap only at the end, so an error raised
            // in the nested list leaves an earlier shadow in place.
            pdf_shadow sh{};
            sh.offset[0] = sh.offset[1] = PDF_SHADOW_AUTO;
            sh.offset_pc[0] = sh.offset_pc[1] = 1;
            sh.gstate = -1;
            pdf_init_coloropt(p, &sh.fillcolor);
            if (p->document != nullptr)
                pdf_set_default_color(p, &sh.fillcolor, pdc_false);
            // Set before the nested list is read, so that a given "fillcolor" replaces it.
            sh.fillcolor.value[0] = 0.8;
            pdc_optlist_guard nested(p->core, sv[0], pdf_shadow_options);
            if (pdc_resopt *r = nested.get()) {
                if (pdc_get_optvalues("offset", r, sh.offset, nullptr)) {
                    // Each offset carries its own flag, so a length and a percentage can be mixed.
                    sh.offset_pc[0] = pdc_is_lastopt_percent(r, 0) ? 1 : 0;
                    sh.offset_pc[1] = pdc_is_lastopt_percent(r, 1) ? 1 : 0;
                    // "auto" stands for a share of the font size but is no percentage in the list,
                    // so its flag is put back to 1. The offsets {5 auto} end with the flags 0, 1.
                    for (int i = 0; i < 2; i++)
                        if (sh.offset[i] == PDF_SHADOW_AUTO)
                            sh.offset_pc[i] = 1;
                }
                char **cv;
                const int n = pdc_get_optvalues("fillcolor", r, nullptr, &cv);
                if (n)
                    pdf_parse_coloropt(p, "fillcolor", cv, n, PDF_COLORTYPE_MAX, &sh.fillcolor);
                pdc_get_optvalues("gstate", r, &sh.gstate, nullptr);
            }
            if (fit->shadow == nullptr)
                fit->shadow = static_cast<pdf_shadow *>(
                    pdc_malloc(p->core, sizeof(pdf_shadow), "pdf_get_fit_options"));
            *fit->shadow = sh;
        }
    }

    if (fit->kind & fit_blockfill) {
        if (pdc_get_optvalues("refpoint", options, fit->refpoint, nullptr))
            fit->mask |= fit_refpoint;
    }

    // A text line takes "stamp" in any case, a Textflow record only when the caller also passes
    // textflow.
    if ((fit->kind & fit_textline) || ((fit->kind & fit_textflow) && textflow)) {
        int stamp;
        if (pdc_get_optvalues("stamp", options, &stamp, nullptr)) {
            if (fit->textpath != nullptr) {
                pdc_warning<PDC_E_OPT_IGNORED_NO>(p->core, "stamp");
            } else {
                fit->stamp = stamp;
                fit->mask |= fit_stamp;
            }
        }
    }

    // Both conditions are needed: pdf_init_fit_options gives these fields their defaults only when
    // textflow is set.
    if ((fit->kind & fit_textflow) && textflow) {
        pdc_get_optvalues("fontscale", options, &fit->fontscale, nullptr);
        pdc_get_optvalues("rewind", options, &fit->rewind, nullptr);
        pdc_get_optvalues("showtabs", options, &fit->showtabs, nullptr);
        char **wrap;
        if (pdc_get_optvalues("wrap", options, nullptr, &wrap)) {
            pdc_free(p->core, fit->wrap);
            // The string is taken over from the parsed list because the record owns wrap and frees
            // it itself.
            fit->wrap = static_cast<char *>(pdc_save_lastopt(options, PDC_OS_FIRSTSTRING));
        }
        if (pdc_get_optvalues("verticalalign", options, &fit->verticalalign, nullptr))
            fit->mask |= fit_verticalalign;
        get_percent(options, "linespreadlimit", &fit->linespreadlimit, fit,
                    fit_linespreadlimit);
        get_percent(options, "firstlinedist", &fit->firstlinedist, fit, fit_firstlinedist);
        get_percent(options, "lastlinedist", &fit->lastlinedist, fit, fit_lastlinedist);
        get_percent(options, "minfontsize", &fit->minfontsize, fit, fit_minfontsize);
        get_percent(options, "mingapwidth", &fit->mingapwidth, fit, fit_mingapwidth);
        if (pdc_get_optvalues("maxlines", options, &fit->maxlines, nullptr))
            fit->mask |= fit_maxlines;
        if (pdc_get_optvalues("returnatmark", options, &fit->returnatmark, nullptr))
            fit->mask |= fit_returnatmark;
        if (pdc_get_optvalues("gstate", options, &fit->gstate, nullptr))
            fit->mask |= fit_gstate;
        pdc_get_optvalues("createfittext", options, &fit->createfittext, nullptr);
        int truncate;
        // The option has the opposite sense of the field: the zero left by initialisation means
        // that trailing white space is truncated, and only an explicit false sets the field to 1.
        if (pdc_get_optvalues("truncatetrailingwhitespace", options, &truncate, nullptr))
            fit->keeptrailingwhitespace = !truncate;
    }
}

// Every released pointer is set to null, so a second call finds nothing to free. Plain values,
// kind and the masks keep their contents.
void pdf_cleanup_fit_options(PDF *p, pdf_fit_options *fit)
{
    pdf_mbox *mb = fit->matchbox;
    // Detached before the release, so that the record never points to a matchbox that is being
    // deleted.
    fit->matchbox = nullptr;
    pdf_delete_mbox(p, mb);
    pdc_free(p->core, fit->wrap);
    fit->wrap = nullptr;
    if (fit->leader != nullptr) {
        pdc_free(p->core, fit->leader->text);
        pdc_free(p->core, fit->leader);
        fit->leader = nullptr;
    }
    pdc_free(p->core, fit->shadow);
    fit->shadow = nullptr;
    pdc_free(p->core, fit->textpath);
    fit->textpath = nullptr;
    /* the exchange colours belong to the Textflow module, which releases
     * them before the record */
}

// Positive values and negative ones that match no code come back unchanged, so callers can pass
// any distance field without testing it first. The result is in the unit of the font size.
double pdf_get_font_textyextent(PDF *p, const pdf_text_options *to, double value)
{
    if (!(value <= 0))
        return value;
    const double code = std::trunc(value);
    const double fs = to->fontsize;
    auto metric = [&](int which) -> double {
        // Without a valid font the metric counts as 0 instead of raising an error.
        if (!pdf_isvalid_font(p, to->font))
            return 0;
        const fnt_font *ft = &pdf_get_font(p, to->font)->ft;
        const double m = which == 0   ? ft->xHeight
                         : which == 1 ? ft->descender
                         : which == 2 ? ft->capHeight
                                      : ft->ascender;
        // Font metrics are in thousandths of the font size: a capHeight of 700 at size 12 gives
        // 8.4. The sign is kept, so a negative descender yields a negative extent.
        return m * fs / 1000;
    };
    if (code == -90000)
        return 0;
    if (code == -70000)
        return to->textrise;
    if (code == -60000)
        return metric(0);
    if (code == -50000)
        return metric(1);
    if (code == -40000)
        return metric(2);
    if (code == -30000)
        return metric(3);
    if (code == -20000)
        return fs;
    if (code == -10000)
        return to->leading;
    return value;
}

void pdf_init_fitresults(const pdf_text_options *to, pdf_fitresults *res)
{
    *res = pdf_fitresults{};
    res->errorpolicy = to != nullptr ? to->errorpolicy : 1;
}

// Reads the old text pointer before resetting the rest, so the record must have been zeroed or
// initialised already; pdf_parse_leader_optlist allocates it with pdc_calloc for that reason. The
// default draws no leader before the text (0) and a grid-aligned one after it (10).
void pdf_init_leader(pdf_leader *leader)
{
    char *text = leader->text;
    *leader = pdf_leader{};
    leader->text = text;
    leader->textisutf8 = 1;
    leader->alignment[0] = 0;
    leader->alignment[1] = 10;
    leader->font = -1;
}

// Replaces an earlier leader instead of merging with it. Afterwards fit->leader is either a
// complete record or, when a font named in the list cannot be loaded, null.
void pdf_parse_leader_optlist(PDF *p, pdf_fit_options *fit, const char *optlist)
{
    pdc_core *pdc = p->core;
    if (fit->leader != nullptr) {
        pdc_free(pdc, fit->leader->text);
        pdc_free(pdc, fit->leader);
        fit->leader = nullptr;
    }
    pdf_leader *ld =
        static_cast<pdf_leader *>(pdc_calloc(pdc, sizeof(pdf_leader), "pdf_parse_leader_optlist"));
    pdf_init_leader(ld);
    // In a Textflow both sides are grid-aligned by default.
    if (fit->kind & fit_textflow)
        ld->alignment[0] = 10;
    // Attached before the list is parsed, so that an error raised there leaves the new record to
    // pdf_cleanup_fit_options.
    fit->leader = ld;

    pdc_optlist_guard opts(pdc, optlist, pdf_leader_options);
    pdc_resopt *r = opts.get();
    char **sv;
    if (r != nullptr && pdc_get_optvalues("text", r, nullptr, &sv)) {
        // Both calls refer to the "text" option just fetched, so no other lookup may be put
        // between them.
        ld->textisutf8 = pdc_is_lastopt_utf8(r) ? 1 : 0;
        ld->text = static_cast<char *>(pdc_save_lastopt(r, PDC_OS_FIRSTSTRING));
    } else {
        // A dot is the default text, duplicated because cleanup frees the text in every case.
        ld->text = pdc_strdup(pdc, ".");
    }
    if (r == nullptr)
        return;
    pdc_get_optvalues("yposition", r, &ld->yposition, nullptr);
    int al[2];
    const int na = pdc_get_optvalues("alignment", r, al, nullptr);
    // One keyword applies to both sides: {left} gives 1, 1, while {none right} gives 0, 3.
    if (na == 1)
        ld->alignment[0] = ld->alignment[1] = al[0];
    else if (na == 2)
        ld->alignment[0] = al[0], ld->alignment[1] = al[1];
    // Read before "fontsize", which needs the handle to convert a font height into a size.
    pdc_get_optvalues("font", r, &ld->font, nullptr);
    double fsz[2];
    const int nf = pdc_get_optvalues("fontsize", r, fsz, nullptr);
    if (nf == 1) {
        ld->fontsize = fsz[0];
    } else if (nf == 2) {
        /* a font height code and the length it shall have */
        ld->fontsize = fsz[1];
        // "bodyheight" and "auto" need no conversion. For the other codes the length is scaled by
        // the font's metric: {capheight 7} with a capHeight of 700 gives 7 * 1000 / 700 = 10.
        // Without a valid handle at this point, or with a metric that is not positive, the length
        // itself stays as the size.
        if (fsz[0] != -20000 && fsz[0] != 0 && pdf_isvalid_font(p, ld->font)) {
            const fnt_font *ft = &pdf_get_font(p, ld->font)->ft;
            const double m = fsz[0] == -40000   ? ft->capHeight
                             : fsz[0] == -30000 ? ft->ascender
                                                : ft->xHeight;
            if (m > 0)
                ld->fontsize = fsz[1] * 1000 / m;
        }
    }
    const int nc = pdc_get_optvalues("fillcolor", r, nullptr, &sv);
    if (nc)
        pdf_parse_coloropt(p, "fillcolor", sv, nc, PDF_COLORTYPE_MAX, &ld->fillcolor);

    if (ld->font == -1) {
        pdf_font_options fo;
        pdf_init_font_options(p, &fo);
        pdf_get_font_options(p, &fo, r);
        // A font is loaded only if both name and encoding were given; otherwise the handle stays
        // -1 and the leader uses the text's font.
        if ((fo.optmask & FO_FONTNAME) && (fo.optmask & FO_ENCODING)) {
            const int font = pdf_load_font_internal(p, &fo);
            if (font == -1) {
                // A leader whose own font fails to load is dropped entirely rather than drawn in
                // another font. The text goes first because the record holds its only pointer.
                pdc_free(pdc, ld->text);
                pdc_free(pdc, ld);
                fit->leader = nullptr;
            } else {
                ld->font = font;
            }
        } else {
            pdf_cleanup_font_options(p, &fo);
        }
    }
}

// Writes nothing but plain numbers and follows none of the owned pointers. The percentage bits are
// not shown, so a logged minfontsize or firstlinedist does not tell whether it is a fraction, a
// length or, if negative, a height code.
void pdf_logg_fit_options(PDF *p, const pdf_fit_options *fit)
{
    pdc_core *pdc = p->core;
    pdc_logg_cond(pdc, 5, trc_textflow,
                  "\t\tfitmethod=%d verticalalign=%d rewind=%d maxlines=%d\n"
                  "\t\tfontscale=%f linespreadlimit=%f firstlinedist=%f lastlinedist=%f\n"
                  "\t\tminfontsize=%f mingapwidth=%f showtabs=%d createfittext=%d\n",
                  fit->fitmethod, fit->verticalalign, fit->rewind, fit->maxlines,
                  fit->fontscale, fit->linespreadlimit, fit->firstlinedist,
                  fit->lastlinedist, fit->minfontsize, fit->mingapwidth, fit->showtabs,
                  fit->createfittext);
}
