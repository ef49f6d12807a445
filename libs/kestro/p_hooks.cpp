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
    pdf_delete_state(p, p->standin);
}

/* ---------------------------------------------------------------------- */
/* fonts and encodings                                                     */

/* Font files (TrueType, OpenType, Type 1 with AFM or PFM, host fonts) are
 * read by the font-file readers still to come: until then no file holds a
 * font, and loading goes on with the core fonts. */
PDF_STANDIN int pdf_get_metrics_fontfile(PDF *, pdf_font *, const char *, int)
{
    return -1;
}

/* writer and document */
PDF_STANDIN void pdf_cleanup_linearization(PDF *, pdc_bool) {}

/* destinations */
PDF_STANDIN pdc_id pdf_get_layer_id(PDF *, int) { return PDC_BAD_ID; }
PDF_STANDIN int pdf_tagged_annot_structparent(PDF *) { return -1; }
PDF_STANDIN int pdf_get_matchbox_polygons(PDF *, const char *, pdc_vector *, int) { return 0; }



/* matchboxes: none is recorded while the graphics module lacks them */
PDF_STANDIN pdf_mbox *pdf_parse_mbox_optlist(PDF *, const char *) { return nullptr; }
PDF_STANDIN void pdf_delete_mbox(PDF *, pdf_mbox *) {}

/* resource entries: nothing is used while their modules are missing */
PDF_STANDIN void pdf_layer_write_page_ocg_props(PDF *) {}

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

/* text, templates, patterns, tagged PDF: nothing to do while they are
 * missing */
PDF_STANDIN void pdf_end_text(PDF *) {}
PDF_STANDIN void pdf_save_tstate(PDF *) {}
PDF_STANDIN void pdf_restore_currto(PDF *) {}
PDF_STANDIN void pdf_tagged_initiate_mc(PDF *) {}
