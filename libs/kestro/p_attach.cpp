/* File attachments: document-level attachments from the "attachments"
 * option, and the embedded file streams that they and FileAttachment
 * annotations write. */
#include "p_hypertext.h"

#include <cstring>

#include "p_document.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "p_image.h"
#include "pc_file.h"
#include "pc_runtime.h"
#include "pc_util.h"
#include "pc_virtfile.h"

namespace {

const pdc_keyconn errpol_keys[] = {
    {"legacy", -1}, {"return", 0}, {"exception", 1}, {"exception_forced", 2},
    PDC_KEY_TERMINATE
};

const pdc_defopt attachment_options[] = {
    {"filename", PDC_OT_STRING, 0u, 1, 1, 1, PDC_FILENAMELEN, nullptr},
    {"description", PDC_OT_STRING, PDC_OF_PDF16, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"name", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"mimetype", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"thumbnail", PDC_OT_IMAGEHANDLE, 0u, 1, 1, 0, 0, nullptr},
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"password", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"fieldlist", PDC_OT_STRING, 0u, 1, PDC_USHRT_MAX, 0, PDC_USHRT_MAX, nullptr},
    {"errorpolicy", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, errpol_keys},
    PDC_OPT_TERMINATE
};

// The buffer has room for the whole name and its terminating NUL, which is enough because
// stripping directories can only shorten the text. It is then cut back to the length found by
// strlen.
std::string strip_utf8dirs(const std::string &name)
{
    std::string out(name.size() + 1, '\0');
    pdc_file_strip_utf8dirs(name.c_str(), out.data());
    out.resize(std::strlen(out.c_str()));
    return out;
}

}  // namespace

// Checks one attachment and queues its record in p->hypertext; no PDF output is written until
// pdf_write_attachments. The result is 1 when the record was queued and 0 when the file could not
// be opened, in which case the queue is unchanged. A missing filename raises an error instead.
int pdf_parse_attachment_optlist(PDF *p, const char *optlist, const char *filename, int enc,
                                 int codepage, int)
{
    pdc_core *pdc = p->core;
    pdf_hypertext_state *s = p->hypertext;
    // The parsed list may be null, so each direct lookup below tests r first. The strings it hands
    // out are copied into the record before the guard goes out of scope.
    pdc_optlist_guard res(pdc, optlist, attachment_options);
    pdc_resopt *r = res.get();

    pdf_attachment att;
    // A filename passed as an argument wins, and the option of the same name is then not looked
    // at.
    if (filename != nullptr) {
        att.filename = filename;
    } else {
        char *utf8 = nullptr;
        if (r == nullptr || pdf_get_opt_hypertext_ext(p, "filename", r, enc, codepage, &utf8,
                                                      nullptr, PDF_HYPERTEXT_UTF8) == 0)
            pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "filename");
        att.filename = utf8 != nullptr ? utf8 : "";
    }

    // The size stored here goes into the /Size entry later, and pdf_embed_file raises an error if
    // the file no longer has that length. The returned name has to be freed here, hence the copy
    // into the record.
    char *open = pdf_get_open_filename(p, att.filename.c_str(), &att.filesize);
    if (open == nullptr)
        return 0;
    att.openfilename = open;
    pdc_free(pdc, open);

    att.description = pdf_hyper_optstring(p, "description", r, enc, codepage);
    bool has_name = false;
    att.name = pdf_hyper_optstring(p, "name", r, enc, codepage, &has_name);
    // The test is on has_name and not on an empty text, so a name given as empty is kept. Without
    // the option, the file name less its directories is used.
    if (!has_name)
        att.name = strip_utf8dirs(att.filename);
    char **sv = nullptr;
    if (r != nullptr && pdc_get_optvalues("mimetype", r, nullptr, &sv) != 0)
        att.mimetype = sv[0];
    int thumb;
    if (r != nullptr && pdc_get_optvalues("thumbnail", r, &thumb, nullptr) != 0)
        att.thumbnail = pdf_get_xobject(p, thumb);

    // In a ptfrun the date stays empty, so the output does not vary with the time stamp of the
    // file.
    char date[PDC_TIME_SBUF_SIZE];
    if (!pdc->ptfrun && pdc_get_moddate(pdc, att.openfilename.c_str(), date))
        att.moddate = date;

    s->attachments.push_back(att);
    if (pdc_logg_is_enabled(pdc, 3, trc_document))
        pdc_logg(pdc,
                 "\tAttached document %d:\n\t\tfolder = %d\n\t\tname = %s\n\t\tfilename = %s\n"
                 "\t\topenfilename = %s\n\t\tdescription = %s\n\t\tfilesize = %lld\n"
                 "\t\tcredate = %s\n\t\tmoddate = %s\n\t\tmimetype = %s\n\t\tthumbnail = %d\n",
                 static_cast<int>(s->attachments.size()), -1, att.name.c_str(),
                 att.filename.c_str(), att.openfilename.c_str(), att.description.c_str(),
                 static_cast<long long>(att.filesize), "", att.moddate.c_str(),
                 att.mimetype.c_str(), static_cast<int>(att.thumbnail));
    return 1;
}

// Writes a Filespec object and an embedded file stream for each queued record, then enters the
// Filespec in the embedded files name tree. The queue is emptied at the end, so a second call
// writes nothing twice.
void pdf_write_attachments(PDF *p)
{
    pdc_output *out = p->output;
    pdf_hypertext_state *s = p->hypertext;

    for (pdf_attachment &att : s->attachments) {
        pdc_id fs_id = pdc_begin_obj(out, PDC_NEW_ID);
        pdc_begin_dict(out);
        pdc_puts(out, "/Type/Filespec/F");
        pdf_put_pdffilename(p, att.name.c_str());
        if (p->document->compatibility >= PDF_1_7) {
            pdc_puts(out, "/UF");
            pdf_put_pdfunifilename(p, att.name.c_str());
        }
        if (!att.description.empty()) {
            pdc_puts(out, "/Desc");
            pdf_put_hyperstring(p, att.description);
        }
        if (att.thumbnail != PDC_BAD_ID)
            pdc_objref(out, "/Thumb", att.thumbnail);
        // The id is allocated ahead because the Filespec must refer to a stream that can only be
        // started once this object has been closed.
        pdc_id ef_id = pdc_alloc_id(out);
        pdc_puts(out, "/EF");
        pdc_begin_dict(out);
        pdc_objref(out, "/F", ef_id);
        pdc_end_dict_c(out);
        pdc_end_dict(out);
        pdc_end_obj(out);

        pdf_embed_file(p, ef_id, att.openfilename.c_str(), att.mimetype.c_str(), att.filesize,
                       att.moddate.empty() ? nullptr : att.moddate.c_str());
        att.embedded = true;
        pdf_insert_name(p, att.name.c_str(), names_embeddedfiles, fs_id);
    }
    s->attachments.clear();
}

// Writes the file as a compressed stream object under id, which the caller has allocated and
// already referred to. The file must still have exactly filesize bytes; a shorter or longer one
// raises a read error.
void pdf_embed_file(PDF *p, pdc_id id, const char *openfilename, const char *mimetype,
                    pdc_off_t filesize, const char *moddate)
{
    pdc_core *pdc = p->core;
    pdc_output *out = p->output;

    pdc_begin_stream_obj(out, id, PDC_NEW_ID,
                         PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT | PDC_STREAM_EMBFILE);
    pdc_puts(out, "/Type/EmbeddedFile");
    if (mimetype != nullptr && *mimetype != 0) {
        pdc_puts(out, "/Subtype");
        pdf_put_pdfname(p, mimetype);
    }
    pdc_puts(out, "/Params");
    pdc_begin_dict(out);
    // The size is written before the first byte of data is read, which is why the length is
    // verified after the loop.
    pdc_printf(out, "/Size %lld", static_cast<long long>(filesize));
    if (!pdc->ptfrun && moddate != nullptr) {
        pdc_puts(out, "/ModDate");
        pdf_put_hypertext(p, moddate);
    }
    pdc_end_dict_c(out);
    pdc_begin_stream_data(out);

    pdc_file *fp = pdc_fopen(pdc, openfilename, "embedded ", nullptr, 0, 0);
    if (fp == nullptr)
        pdc_rethrow(pdc);
    pdc_off_t total = 0;
    // Writing can raise an error as well, so the file is closed before the exception is passed on.
    try {
        unsigned char buf[1024];
        size_t n;
        while ((n = pdc_fread(buf, 1, sizeof buf, fp)) > 0) {
            // The count is tested before writing, so a file that has grown stops the loop early.
            // With filesize 1500 and 3000 bytes present, the first 1024 bytes are written, the
            // second read makes the total 2048, and the comparison after the loop raises the
            // error.
            total += static_cast<pdc_off_t>(n);
            if (total > filesize)
                break;
            pdc_write(out, buf, n);
        }
    } catch (...) {
        pdc_fclose(fp);
        throw;
    }
    pdc_fclose(fp);
    if (total != filesize)
        pdf_raise<PDC_E_IO_READ>(pdc, pdc_errprintf(pdc, "%.*s", 256, openfilename));
    pdc_end_stream_obj(out);
    if (pdc_get_flush(out) >= 2)
        pdc_flush_stream(out);
    pdc_unlock_pvf(pdc, openfilename);
}
