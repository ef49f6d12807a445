/* Stand-ins of modules to come: each one does the least its callers
 * need.  They are weak (p_hooks.h): a module's own definition takes their
 * place, and the module then removes them from this file. */
#include "p_hooks.h"

#include <initializer_list>

#include "p_handle.h"
#include "p_hyper.h"
#include "pc_util.h"

/* ---------------------------------------------------------------------- */
/* the values kept for modules to come                                     */

void pdf_init_standin_state(PDF *p)
{
    pdf_standin_state *s = pdf_new_state<pdf_standin_state>(p, "pdf_init_standin_state");
    p->standin = s;
    s->tstate_defaults[2] = -1;     /* no font */
    s->tstate_defaults[6] = 1.0;    /* horizontal scaling 100% */
    s->tstate_defaults[10] = 1.0;   /* kerning */
    s->tstate_defaults[20] = pdc_auto;
    s->tstate_defaults[31] = -2;    /* glyph check "replace" */
}

void pdf_cleanup_standin_state(PDF *p)
{
    pdf_standin_state *s = p->standin;
    if (s == nullptr)
        return;
    if (s->bookmark_dest != nullptr) {
        pdf_dest *dest = s->bookmark_dest;
        s->bookmark_dest = nullptr;
        pdf_cleanup_destination(p, dest);
    }
    for (char **str : {&s->launch_parameters, &s->launch_operation, &s->launch_defaultdir}) {
        if (*str != nullptr) {
            pdc_free(p->core, *str);
            *str = nullptr;
        }
    }
    pdf_delete_state(p, p->standin);
}

/* ---------------------------------------------------------------------- */
/* fonts and encodings                                                     */

namespace {

const pdc_defopt font_default_options[] = {
    {"subsetlimit", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, 100.0, nullptr},
    {"subsetminsize", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"autosubsetting", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"autocidfont", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"unicodemap", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    PDC_OPT_TERMINATE
};

}  // namespace

/* Only the object's defaults exist while there are no fonts. */
PDF_STANDIN void pdf_init_font_options(PDF *p, pdf_font_options *fo)
{
    pdf_standin_state *s = p->standin;
    if (fo != nullptr || s == nullptr)
        return;
    s->subsetlimit = 100;
    s->subsetminsize = 100;
    s->autosubsetting = pdc_true;
    s->autocidfont = pdc_true;
    s->unicodemap = pdc_true;
}

PDF_STANDIN void pdf_cleanup_font_curroptions(PDF *) {}

PDF_STANDIN void pdf_parse_font_options(PDF *p, const char *optlist)
{
    pdc_resopt *resopts =
        pdc_parse_optionlist(p->core, optlist, font_default_options, pdc_true);
    pdf_standin_state *s = p->standin;
    pdc_get_optvalues("subsetlimit", resopts, &s->subsetlimit, nullptr);
    pdc_get_optvalues("subsetminsize", resopts, &s->subsetminsize, nullptr);
    pdc_get_optvalues("autosubsetting", resopts, &s->autosubsetting, nullptr);
    pdc_get_optvalues("autocidfont", resopts, &s->autocidfont, nullptr);
    pdc_get_optvalues("unicodemap", resopts, &s->unicodemap, nullptr);
    pdc_cleanup_optionlist(p->core, resopts);
}

PDF_STANDIN double pdf_get_font_option_default(PDF *p, const char *key)
{
    const pdf_standin_state *s = p->standin;
    if (pdc_stricmp(key, "subsetlimit") == 0)
        return s->subsetlimit;
    if (pdc_stricmp(key, "subsetminsize") == 0)
        return s->subsetminsize;
    if (pdc_stricmp(key, "autosubsetting") == 0)
        return s->autosubsetting;
    if (pdc_stricmp(key, "autocidfont") == 0)
        return s->autocidfont;
    if (pdc_stricmp(key, "unicodemap") == 0)
        return s->unicodemap;
    return 0;
}

/* No font can be set while there are no fonts. */
PDF_STANDIN const char *pdf_get_font_char_option(PDF *p, int item)
{
    const char *key = item == 3 ? "fontencoding" : item == 4 ? "fontname" : "fontstyle";
    pdf_raise<PDF_E_NO_FONT_SET_PAR>(p->core, key);
}

PDF_STANDIN double pdf_get_font_float_option(PDF *p, int)
{
    pdf_raise<PDF_E_NO_FONT_SET_PAR>(p->core, "monospace");
}

/* Font handles never pass the handle check while there are no fonts. */
PDF_STANDIN double pdf__info_font(PDF *, int, const char *, const char *) { return 0; }
PDF_STANDIN double pdf_get_font_metric(PDF *, int, const char *) { return 0; }
PDF_STANDIN pdc_bool pdf_get_font_is_faked(PDF *, int, int) { return pdc_false; }

PDF_STANDIN void pdf_init_fonts(PDF *) {}
PDF_STANDIN void pdf_cleanup_fonts(PDF *) {}

/* writer and document */
PDF_STANDIN void pdf_cleanup_linearization(PDF *, pdc_bool) {}

/* destinations */
PDF_STANDIN void pdf_set_openaction(PDF *, const char *) {}
PDF_STANDIN void pdf_cleanup_destination(PDF *, pdf_dest *) {}
PDF_STANDIN pdf_dest *pdf_parse_destination_optlist(PDF *, const char *, int, int) { return nullptr; }

/* path objects */
PDF_STANDIN void pdf_delete_paths(PDF *) {}


/* matchboxes: none is recorded while the graphics module lacks them */
PDF_STANDIN pdf_mbox *pdf_parse_mbox_optlist(PDF *, const char *) { return nullptr; }
PDF_STANDIN void pdf_delete_mbox(PDF *, pdf_mbox *) {}

/* resource entries: nothing is used while their modules are missing */
PDF_STANDIN void pdf_write_page_fonts(PDF *) {}
PDF_STANDIN void pdf_write_page_pattern(PDF *) {}
PDF_STANDIN void pdf_write_page_shadings(PDF *) {}
PDF_STANDIN void pdf_layer_write_page_ocg_props(PDF *) {}

/* import */
PDF_STANDIN void pdf_init_jov(PDF *) {}
PDF_STANDIN void pdf_cleanup_jov(PDF *) {}

/* Text state: while no page is open the values stay with the object. */
PDF_STANDIN void pdf_set_tstate(PDF *p, double value, int sel)
{
    if (sel >= 0 && sel < PDF_TSTATE_COUNT)
        p->standin->tstate_defaults[sel] = value;
}

PDF_STANDIN double pdf_get_tstate(PDF *p, int sel)
{
    if (sel >= 0 && sel < PDF_TSTATE_COUNT)
        return p->standin->tstate_defaults[sel];
    return 0;
}

PDF_STANDIN int pdf_get_hypertextencoding(PDF *p, const char *encoding, int *codepage,
                              pdc_bool verbose)
{
    *codepage = 0;
    if (encoding == nullptr || *encoding == 0 || pdc_stricmp(encoding, "unicode") == 0)
        return PDC_ENC_UNICODE;
    if (pdc_stricmp(encoding, "auto") == 0 || pdc_stricmp(encoding, "host") == 0 ||
        pdc_stricmp(encoding, "winansi") == 0)
        return PDC_ENC_WINANSI;
    if (pdc_stricmp(encoding, "pdfdoc") == 0)
        return PDC_ENC_PDFDOC;
    pdc_set_errmsg<PDF_E_BAD_HYPERTEXT_ENC>(p->core, encoding);
    if (verbose)
        pdc_rethrow(p->core);
    return PDC_ENC_HOST;
}

PDF_STANDIN int pdf_get_hypertextencoding_param(PDF *p, int *codepage)
{
    pdf_hyper_state *h = p->hyper;
    if (h->hypertextencoding == PDC_ENC_HOST) {
        h->hypertextencoding = pdf_get_hypertextencoding(p, "auto", &h->hypertextcodepage,
                                                         pdc_true);
        pdf_check_hypertextencoding(p, h->hypertextencoding);
    }
    if (codepage != nullptr)
        *codepage = h->hypertextcodepage;
    return h->hypertextencoding;
}

PDF_STANDIN int pdf_font_get_encoding(PDF *, pdf_font *, int *codepage)
{
    *codepage = 0;
    return PDC_ENC_WINANSI;
}

PDF_STANDIN const char *pdf_get_encoding_name(PDF *, int enc, pdf_font *)
{
    switch (enc) {
    case PDC_ENC_UNICODE:
        return "unicode";
    case -1:
        return "cid";
    case PDC_ENC_WINANSI:
        return "winansi";
    case PDC_ENC_PDFDOC:
        return "pdfdoc";
    default:
        return "";
    }
}

/* text, templates, patterns, tagged PDF: nothing to do while they are
 * missing */
PDF_STANDIN void pdf_end_text(PDF *) {}
PDF_STANDIN void pdf_save_tstate(PDF *) {}
PDF_STANDIN void pdf_restore_currto(PDF *) {}
PDF_STANDIN pdc_id pdf_get_template_xobject_id(PDF *, int) { return PDC_BAD_ID; }
PDF_STANDIN int pdf_get_template_group_components(PDF *, int) { return 0; }
PDF_STANDIN int pdf_get_pattern_painttype(PDF *, int) { return 1; }
PDF_STANDIN void pdf_mark_page_pattern(PDF *, int) {}
PDF_STANDIN int pdf_get_current_pattern(PDF *) { return -1; }
PDF_STANDIN void pdf_tagged_initiate_mc(PDF *) {}
