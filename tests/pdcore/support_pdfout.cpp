/* The test document of the PDF output tests, written with the object
 * writer. */
#include "pdfout_testkit.h"

namespace pdfouttest {

/* The bytes 0..255 once each: a binary string. */
std::string all_bytes()
{
    std::string s;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never reach 256.
    // The first byte pushed is zero, so callers must pass the string with its size.
    for (int i = 0; i < 256; i++)
        s.push_back((char) i);
    return s;
}

/* Writes a complete one-page document to the output opened with oc. */
DocIds write_document(pdc_core *pdc, pdc_output *out, const DocParams &dp,
                      pdc_outctl &oc)
{
    DocIds ids;
    pdc->compatibility = dp.compat;
    pdc_init_digest(out);
    pdc_update_digest(out, " !\"#$%&'()0", 11);
    pdc_finish_digest(out, pdc_false);
    oc.objstm_flags = dp.objstm;
    pdc_init_output(nullptr, out, dp.compat, &oc, nullptr);
    pdc_set_compresslevel(out, dp.level);
    // The mask ignores PDC_OBJSTM_XREF: with flags of 0 or that flag alone no buffer is set up
    // here, while any other bit sets one of dp.cos_bufsize.
    if (dp.objstm & ~PDC_OBJSTM_XREF) {
        pdc__cos_setbuf(out, pdc_cos_newbuf(out, dp.cos_bufsize));
        pdc_enable_cos(out);
    }

    // Both numbers are reserved before either object is written, since the page names the tree as
    // its Parent and the tree lists the page in Kids.
    ids.pages = pdc_alloc_id(out);
    ids.page = pdc_alloc_id(out);

    /* content stream */
    ids.contents = pdc_begin_stream_obj(out, PDC_NEW_ID, PDC_NEW_ID,
                                        PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT);
    pdc_begin_stream_data(out);
    pdc_printf(out, "%f %f %f rg\n", 0.5, 0.25, 1e-7);
    // The operands cover a whole number, one just above it, a four-digit fraction and 33.333...,
    // which has no finite decimal form.
    pdc_printf(out, "%f %f %f %f re f\n", 72.0, 72.000001, 1234.5678, 100.0 / 3.0);
    pdc_puts(out, "BT /F1 12 Tf 72 700 Td ");
    pdc_put_pdfstring(out, "Hello (world) \\ back", 0);
    pdc_puts(out, " Tj ET\n");
    // Extra operators come after ET, so they run outside the text object. Passing c_str() ends
    // them at the first zero byte.
    pdc_puts(out, dp.content_extra.c_str());
    pdc_end_stream_obj(out);

    /* page */
    pdc_begin_obj(out, ids.page);
    pdc_begin_dict(out);
    pdc_puts(out, "/Type/Page");
    pdc_objref(out, "/Parent", ids.pages);
    pdc_puts(out, "/MediaBox[0 0 595 842]");
    pdc_objref(out, "/Contents", ids.contents);
    pdc_puts(out, "/Resources<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica"
                  "/Encoding/WinAnsiEncoding>>>>>>");
    // These two names form one key and value pair. The space, slash and number sign in them cannot
    // stand literally in a PDF name.
    pdc_put_pdfname(out, "Kestro Key", 0);
    pdc_put_pdfname(out, "a/b#c", 0);
    pdc_end_dict(out);
    pdc_end_obj(out);

    /* page tree */
    pdc_begin_obj(out, ids.pages);
    pdc_begin_dict(out);
    pdc_puts(out, "/Type/Pages/Kids[");
    pdc_objref_c(out, ids.page);
    pdc_puts(out, "]/Count 1");
    pdc_end_dict(out);
    pdc_end_obj(out);

    /* information dictionary */
    ids.info = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_begin_dict(out);
    pdc_puts(out, "/Title");
    pdc_put_pdftextstring(out, doc_title(), 0);
    pdc_puts(out, "/Subject");
    pdc_put_pdftextstring(out, doc_subject(), 0);
    pdc_puts(out, "/Producer");
    pdc_put_pdfstring(out, "Kestro test", 0);
    std::string bin = all_bytes();
    pdc_puts(out, "/Bin");
    // The size is explicit because the leading zero byte would end a C string at once.
    pdc_put_pdfstring(out, bin.data(), bin.size());
    pdc_end_dict(out);
    pdc_end_obj(out);

    // Calling an empty std::function would throw, so a document without extra objects skips this.
    if (dp.extra)
        dp.extra(out);

    /* catalog, always direct */
    pdc_disable_cos(out);
    ids.root = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_begin_dict(out);
    pdc_puts(out, "/Type/Catalog");
    pdc_write_fullversion(out, dp.compat);
    pdc_objref(out, "/Pages", ids.pages);
    pdc_end_dict(out);
    pdc_end_obj(out);
    pdc_enable_cos(out);

    // Objects still buffered must be written out before the cross-reference data that locates
    // them.
    pdc_cos_flushall(out);
    pdc_write_xref_and_trailer(out, ids.info, ids.root);
    pdc_close_output(out);
    return ids;
}

}  // namespace pdfouttest
