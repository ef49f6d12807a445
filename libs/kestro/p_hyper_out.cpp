/* Strings, names, file names, dates and resource dictionaries written into
 * the document through the writer's output stream. */
#include "p_hyper.h"

#include <cstring>

#include "p_color.h"
#include "p_document.h"
#include "p_extgstate.h"
#include "p_hooks.h"
#include "p_layer.h"
#include "p_image.h"
#include "p_page.h"
#include "pc_runtime.h"
#include "pc_util.h"

namespace {

/* writes text converted with convflags through put, freeing the converted
 * copy when it is one */
template <typename Put>
void put_converted(PDF *p, const char *text, int convflags, Put put)
{
    // Null is treated as an empty string.
    if (text == nullptr)
        text = "";
    int len = 0;
    char *conv = pdf_convert_pdfstring(p, text, 0, convflags, &len);
    if (conv == nullptr)
        return;
    // Writing can throw, and the converted copy would then be lost; it is freed before the
    // exception travels on.
    try {
        put(conv, static_cast<size_t>(len));
    } catch (...) {
        if (conv != text)
            pdc_free(p->core, conv);
        throw;
    }
    if (conv != text)
        pdc_free(p->core, conv);
}

}  // namespace

void pdf_put_hypertext(PDF *p, const char *text)
{
    put_converted(p, text, PDC_CONV_TRYBYTES | PDC_CONV_WITHBOM,
                  [&](const char *s, size_t n) { pdc_put_pdfstring(p->output, s, n); });
}

void pdf_put_pdfname(PDF *p, const char *name)
{
    // Written without any text conversion. name must not be null, as its length is taken directly.
    pdc_put_pdfname(p->output, name, std::strlen(name));
}

void pdf_put_pdffilename(PDF *p, const char *text)
{
    put_converted(p, text, PDC_CONV_TRYBYTES,
                  [&](const char *s, size_t n) { pdc_put_pdffilename(p->output, s, n); });
}

void pdf_put_pdfunifilename(PDF *p, const char *text)
{
    // Without PDC_CONV_TRYBYTES, unlike pdf_put_pdffilename, and with a byte order mark.
    put_converted(p, text, PDC_CONV_WITHBOM,
                  [&](const char *s, size_t n) { pdc_put_pdffilename(p->output, s, n); });
}

void pdf_put_winfilename(PDF *p, const char *text)
{
    put_converted(p, text, PDC_CONV_TRYBYTES,
                  [&](const char *s, size_t n) { pdc_put_winfilename(p->output, s, n); });
}

void pdf_put_currentdate(PDF *p, char *buffer, int selection)
{
    char local[PDC_TIME_SBUF_SIZE];

    // With no date selected the caller's buffer stays untouched.
    if (selection == 0)
        return;
    char *date = buffer != nullptr ? buffer : local;
    // The time is taken before avoiddatestamp is tested, so a caller's buffer is filled even when
    // no date goes into the document. A selection of 3 writes both entries from this one string
    // and they cannot differ.
    pdc_get_timestr(date);
    if (p->document->avoiddatestamp)
        return;

    if (selection & 1) {
        pdc_puts(p->output, "/CreationDate ");
        pdf_put_hypertext(p, date);
        pdc_puts(p->output, "\n");
    }
    if (selection & 2) {
        pdc_puts(p->output, "/ModDate ");
        pdf_put_hypertext(p, date);
        pdc_puts(p->output, "\n");
    }
}

pdc_id pdf_write_content_stream_resources(PDF *p, pdc_id id, pdc_bool layers)
{
    pdc_output *out = p->output;

    // An id of 0 is replaced by that of a new object, so callers must go on with the returned id.
    // The calls below add their entries to the dictionary opened here and have to stay between its
    // begin and end.
    id = pdc_begin_obj(out, id);
    pdc_begin_dict(out);
    pdf_write_page_fonts(p);
    pdf_write_page_colorspaces(p);
    pdf_write_page_pattern(p);
    pdf_write_page_shadings(p);
    pdf_write_xobjects(p);
    pdf_write_page_extgstates(p);
    if (layers)
        pdf_layer_write_page_ocg_props(p);
    pdc_end_dict(out);
    pdc_end_obj(out);
    return id;
}
