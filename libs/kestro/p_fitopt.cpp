/* Fit options: defaults, reading from a parsed option list, position
 * values, release and logging. */
#include "p_fitopt.h"

#include <cmath>
#include <cstring>

#include "pc_util.h"
#include "p_hooks.h"

const pdc_keyconn pdf_fitmethod_keylist[] = {
    {"nofit", pdc_nofit}, {"clip", pdc_clip},     {"auto", pdc_tauto},
    {"slice", pdc_slice}, {"meet", pdc_meet},     {"entire", pdc_entire},
    PDC_KEY_TERMINATE};

const pdc_keyconn pdf_orientate_keylist[] = {
    {"north", 0}, {"west", 90}, {"south", 180}, {"east", 270}, PDC_KEY_TERMINATE};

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

const pdc_keyconn pdf_firstline_keylist[] = {
    {"xheight", -60000}, {"capheight", -40000}, {"ascender", -30000},
    {"leading", -10000}, PDC_KEY_TERMINATE};

const pdc_keyconn pdf_lastline_keylist[] = {{"descender", -50000}, PDC_KEY_TERMINATE};

void pdf_init_fit_options(PDF *, pdc_bool textflow, pdf_fit_options *fit)
{
    *fit = pdf_fit_options{};
    fit->fitmethod = textflow ? pdc_clip : pdc_nofit;
    fit->shrinklimit = 0.75;
    fit->gstate = -1;
    if (textflow) {
        fit->pcmask = fit_minfontsize | fit_mingapwidth;
        fit->fontscale = 1.0;
        fit->verticalalign = 8;
        fit->linespreadlimit = 2.0;
        fit->firstlinedist = -10000;
        fit->minfontsize = 0.001;
        fit->mingapwidth = 0.1;
        fit->maxlines = PDC_INT_MAX;
        fit->returnatmark = PDC_INT_MAX;
        fit->createfittext = 1;
    }
}

void pdf_set_position_values(PDF *, double *values, int count)
{
    double pos[2] = {0, 0};
    for (int i = 0; i < count && i < 2; i++) {
        const double ip = std::trunc(values[i]);
        if (ip == 1000 || ip == 1100)
            pos[0] = values[i] - 1000;
        else if (ip == 2000 || ip == 2100)
            pos[1] = values[i] - 2000;
        else
            pos[i] = values[i];
    }
    if (count == 1)
        pos[1] = pos[0];
    if (pos[1] == PDF_POS_AUTO)
        pos[1] = 0;
    values[0] = pos[0];
    values[1] = pos[1];
}

/* a given option that has no effect here */
static void ignored(PDF *p, pdc_resopt *options, const char *name)
{
    if (pdc_get_optvalues(name, options, nullptr, nullptr))
        pdc_warning<PDC_E_OPT_IGNORED_NO>(p->core, name);
}

/* a number that may be given as a percentage: sets or clears its pcmask bit */
static void get_percent(pdc_resopt *options, const char *name, double *value,
                        pdf_fit_options *fit, int bit)
{
    if (pdc_get_optvalues(name, options, value, nullptr)) {
        fit->mask |= bit;
        if (pdc_is_lastopt_percent(options, 0))
            fit->pcmask |= bit;
        else
            fit->pcmask &= ~bit;
    }
}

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
            if (n == 1)
                fit->margin[1] = fit->margin[0];
            fit->mask |= fit_margin;
        }
        if (pdc_get_optvalues("alignchar", options, &fit->alignchar, nullptr))
            fit->mask |= fit_alignchar;
    }

    if (fit->kind & fit_blockfill) {
        if (pdc_get_optvalues("refpoint", options, fit->refpoint, nullptr))
            fit->mask |= fit_refpoint;
    }

    if ((fit->kind & fit_textline) || ((fit->kind & fit_textflow) && textflow)) {
        if (pdc_get_optvalues("stamp", options, &fit->stamp, nullptr))
            fit->mask |= fit_stamp;
    }

    if ((fit->kind & fit_textflow) && textflow) {
        pdc_get_optvalues("fontscale", options, &fit->fontscale, nullptr);
        pdc_get_optvalues("rewind", options, &fit->rewind, nullptr);
        pdc_get_optvalues("showtabs", options, &fit->showtabs, nullptr);
        char **wrap;
        if (pdc_get_optvalues("wrap", options, nullptr, &wrap)) {
            pdc_free(p->core, fit->wrap);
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
        if (pdc_get_optvalues("truncatetrailingwhitespace", options, &truncate, nullptr))
            fit->keeptrailingwhitespace = !truncate;
    }
}

void pdf_cleanup_fit_options(PDF *p, pdf_fit_options *fit)
{
    pdf_mbox *mb = fit->matchbox;
    fit->matchbox = nullptr;
    pdf_delete_mbox(p, mb);
    pdc_free(p->core, fit->wrap);
    fit->wrap = nullptr;
    /* leader, shadow, text path and exchange colours belong to the text
     * modules, which release them before the record */
}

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
