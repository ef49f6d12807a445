/* The hypertext module's state, its document begin and end, the document
 * options and catalog entries it owns, and the deprecated parameters it
 * keeps. */
#include "p_hypertext.h"

#include <cstring>

#include "p_document.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "pc_util.h"
#include "pc_virtfile.h"

namespace {

// Accepts 0 up to and including the value of pdf_get_max_action, so that function has to report
// the highest usable handle and not a count. With a result below 0 no handle passes.
pdc_bool check_action_handle(PDF *p, int handle)
{
    return handle >= 0 && handle <= pdf_get_max_action(p);
}

// Handle 0 passes because entry 0 of the outlines is the root. The upper bound is inclusive for
// the same reason: after three bookmarks 0 to 3 are accepted, and before the first one only 0.
pdc_bool check_bookmark_handle(PDF *p, int handle)
{
    return handle >= 0 && handle <= p->hypertext->n_bookmarks;
}

}  // namespace

void pdf_init_hypertext_state(PDF *p)
{
    // The state has to be in place before a handle is checked, since check_bookmark_handle reads
    // p->hypertext without testing it.
    p->hypertext = pdf_new_state<pdf_hypertext_state>(p, "pdf_init_hypertext_state");
    pdf_register_handle_check(p, PDC_OT_ACTIONHANDLE, check_action_handle);
    pdf_register_handle_check(p, PDC_OT_BOOKMARKHANDLE, check_bookmark_handle);
}

void pdf_cleanup_hypertext_state(PDF *p)
{
    // The document cleanup below dereferences the state without a test of its own, so a missing
    // state has to end the call here.
    if (p->hypertext == nullptr)
        return;
    pdf_cleanup_hypertext_doc(p);
    pdf_delete_state(p, p->hypertext);
}

void pdf_init_hypertext_doc(PDF *p)
{
    pdf_hypertext_state *s = p->hypertext;
    pdf_init_outlines(p);
    pdf_init_annot_params(p);
    s->opendest.reset();
    s->doc_actions.clear();
}

void pdf_cleanup_hypertext_doc(PDF *p)
{
    pdf_hypertext_state *s = p->hypertext;
    pdf_delete_actions(p);
    pdf_cleanup_outlines(p);
    pdf_cleanup_annot_params(p);
    // This loop needs the file names, so it must run before the list is cleared. Entries already
    // embedded are passed over; only those still waiting with a file name have their lock on the
    // virtual file given back.
    for (pdf_attachment &a : s->attachments)
        if (!a.embedded && !a.openfilename.empty())
            pdc_unlock_pvf(p->core, a.openfilename.c_str());
    s->attachments.clear();
    s->opendest.reset();
    s->doc_actions.clear();
}

// Each option given replaces what an earlier call stored, and each one left out keeps it. Options
// at document end can therefore override those from document begin.
void pdf_hyper_document_options(PDF *p, pdc_resopt *r, int enc, int codepage, int errpol)
{
    pdc_core *pdc = p->core;
    pdf_hypertext_state *s = p->hypertext;
    char **sv = nullptr;

    // "destination" wins over "destname", which is only looked up when the former is absent;
    // giving both leads to a warning and not to an error.
    if (pdc_get_optvalues("destination", r, nullptr, &sv) != 0) {
        s->opendest.reset(pdf_parse_destination_optlist(p, sv[0], 1, pdf_openaction));
        if (pdc_get_optvalues("destname", r, nullptr, nullptr) != 0)
            pdc_warning<PDC_E_OPT_IGNORED_SPEC>(pdc, "destname", "destination");
    } else {
        pdf_dest *d = pdf_get_option_destname(p, r, enc, codepage);
        if (d != nullptr)
            s->opendest.reset(d);
    }
    if (pdc_get_optvalues("action", r, nullptr, &sv) != 0) {
        // No id array is passed in this first run over the list. The text is kept and goes through
        // the same function again in pdf_write_doc_actions, this time with doc_action_ids to fill.
        pdf_parse_and_write_actionlist(p, event_document, nullptr, sv[0]);
        s->doc_actions = sv[0];
    }
    int n = pdc_get_optvalues("attachments", r, nullptr, &sv);
    if (n > 0) {
        if (p->document->pdfa != 0)
            pdf_raise<PDF_E_FILE_ATTACHMENTS_NOT_ALLOWED_PDFA>(pdc);
        if (p->document->pdfx >= 1 && p->document->pdfx <= 5)
            pdf_raise<PDF_E_FILE_ATTACHMENTS_NOT_ALLOWED_PDFX1>(pdc);
        for (int i = 0; i < n; i++)
            if (!pdf_parse_attachment_optlist(p, sv[i], nullptr, enc, codepage, errpol))
                pdc_rethrow(pdc);
    }
}

void pdf_write_doc_actions(PDF *p)
{
    pdf_hypertext_state *s = p->hypertext;
    // Cleared first, so that pdf_write_catalog_hypertext never takes up ids from an earlier run
    // when this document has no actions.
    s->doc_actions_written = false;
    if (s->doc_actions.empty())
        return;
    pdf_parse_and_write_actionlist(p, event_document, s->doc_action_ids, s->doc_actions.c_str());
    s->doc_actions_written = true;
}

/* document events: the open event as /OpenAction, the others in /AA */
void pdf_write_catalog_hypertext(PDF *p)
{
    pdf_hypertext_state *s = p->hypertext;
    pdf_write_outline_root(p);

    int has_open = 0;
    if (s->doc_actions_written)
        has_open = pdf_write_action_entries(p, event_document, s->doc_action_ids);
    // An action for the open event takes precedence; the stored destination is written only when
    // the action entries did not report one, so /OpenAction appears once.
    if (!has_open && s->opendest) {
        pdc_puts(p->output, "/OpenAction");
        pdf_write_destination(p, s->opendest.get());
    }
}

/* ---------------------------------------------------------------------- */
/* parameters                                                              */

void pdf_set_openaction(PDF *p, const char *openaction)
{
    // An empty value leaves the present open destination as it is; it does not remove it.
    if (openaction == nullptr || *openaction == 0)
        return;
    pdf_dest *d = pdf_parse_destination_optlist(p, openaction, 1, pdf_openaction);
    p->hypertext->opendest.reset(d);
}

void pdf_set_bookmarkdest(PDF *p, const char *optlist)
{
    pdf_dest *d = pdf_parse_destination_optlist(p, optlist, 0, pdf_bookmark);
    p->hypertext->bookmark_dest.reset(d);
}

void pdf_set_launchlink(PDF *p, const char *key, const char *value)
{
    pdf_hypertext_state *s = p->hypertext;
    // A null value is stored as an empty string, and the flag beside each string records that the
    // parameter was set at all.
    const char *v = value != nullptr ? value : "";
    if (std::strcmp(key, "parameters") == 0) {
        s->launch_parameters = v;
        s->has_launch_parameters = true;
    } else if (std::strcmp(key, "operation") == 0) {
        s->launch_operation = v;
        s->has_launch_operation = true;
    } else {
        // Any key other than the two tested above ends up here, so the caller must pass only known
        // keys.
        s->launch_defaultdir = v;
        s->has_launch_defaultdir = true;
    }
}

/* ---------------------------------------------------------------------- */
/* hypertext values                                                        */

std::string pdf_hyper_optstring(PDF *p, const char *keyword, pdc_resopt *r, int enc, int cp,
                                bool *given)
{
    char *text = nullptr;
    if (given != nullptr)
        *given = false;
    if (r == nullptr || pdf_get_opt_hypertext(p, keyword, r, enc, cp, &text, nullptr) == 0)
        return std::string();
    // Set before the text is looked at: an option that is present without text yields an empty
    // string with given true, which the result alone could not show.
    if (given != nullptr)
        *given = true;
    if (text == nullptr)
        return std::string();
    return std::string(text, pdc_strlen(text));
}

void pdf_put_hyperstring(PDF *p, const std::string &s)
{
    // The length is passed along, so a zero byte within the text does not end it here.
    pdc_put_pdfstring(p->output, s.data(), s.size());
}
