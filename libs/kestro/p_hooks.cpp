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

/* shaping of text lines: the glyphs stay as converted, left to right */
PDF_STANDIN int pdf_shape_textline(PDF *, pdf_text_options *, pdc_ushort **, int *, int,
                                   pdf_fitresults *)
{
    return 0;
}
PDF_STANDIN void pdf_end_textline_shaping(PDF *, pdf_text_options *) {}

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

