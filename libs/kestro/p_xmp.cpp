/* The metadata option of documents, pages and other objects, metadata
 * streams, and the document information dictionary with its mirror in the
 * document's XMP packet. */
#include "p_xmp.h"

#include <cstring>
#include <string>
#include <vector>

#include <sys/utsname.h>

#include "p_document.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "p_params.h"
#include "pc_file.h"
#include "pc_resource.h"
#include "pc_runtime.h"
#include "pc_textconv.h"
#include "pc_util.h"

namespace {

// Builds XMP packets from the metadata option, writes packets or plain XMP text as metadata
// streams, and keeps the information entries until they go out as a dictionary. An option list is
// parsed against the table here, its file is read and converted to UTF-8, and the text is added to
// a new or a given packet. The entries form a linked list in p->document, which pdf__set_info
// fills, pdf_write_info puts out and pdf_cleanup_info frees. If the document record has a packet
// with autoxmp set, pdf_write_info also mirrors the entries into it and stops it, so entries have
// to be set before that call.
const pdc_defopt metadata_options[] = {
    {"filename", PDC_OT_STRING, 0u, 1, 1, 1, PDC_FILENAMELEN, nullptr},
    {"inputencoding", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"inputformat", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_textformat_keylist},
    {"selfcontained", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"keepxmp", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"compress", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    PDC_OPT_TERMINATE
};

// Keys refused in pdf__set_info. Producer and the two GTS_PDFX keys are put out by pdf_write_info
// itself, so a client entry of the same name would stand twice in the dictionary.
const char *const forbidden_keys[] = {"Producer", "CreationDate", "ModDate", "GTS_PDFXVersion",
                                      "GTS_PDFXConformance", "ISO_PDFEVersion"};

struct keyname_forxmp {
    const char *key;
    const char *prefix;
};

// A key that is not listed keeps a null prefix in pdf_write_info and is handed to the packet that
// way.
const keyname_forxmp keynames_forxmp[] = {
    {"Author", "dc"}, {"Creator", "xmp"}, {"Keywords", "pdf"},
    {"Subject", "dc"}, {"Title", "dc"},    {"Trapped", "pdf"},
};

/* PDF/X version texts by pdfx keyword code */
const char *const pdfx_version_text[] = {
    nullptr,      "PDF/X-1:2001", "PDF/X-1a:2003", "PDF/X-2:2003", "PDF/X-3:2002",
    "PDF/X-3:2003", "PDF/X-4",    "PDF/X-4p",      "PDF/X-5g",     "PDF/X-5pg",
};

std::string platform_name()
{
    struct utsname u;
    // On success the two fields are joined with a hyphen: sysname Linux and machine x86_64 give
    // Linux-x86_64.
    if (uname(&u) != 0)
        return "Unknown";
    return std::string(u.sysname) + "-" + u.machine;
}

std::string producer_string(PDF *p)
{
    std::string producer = "QFS " PDF_VERSIONSTRING " (";
    // The binding and its slash go in together or not at all: binding C++ on the platform above
    // ends the text in (C++/Linux-x86_64), an empty or null one in (Linux-x86_64).
    if (p->core->binding != nullptr && *p->core->binding != 0) {
        producer += p->core->binding;
        producer += "/";
    }
    producer += platform_name();
    producer += ")";
    return producer;
}

int document_pdfa(PDF *p)
{
    // A nonzero level in p->document wins; zero falls back to the document record, and without a
    // record the answer is 0.
    if (p->document->pdfa != 0)
        return p->document->pdfa;
    return p->document->record != nullptr ? p->document->record->pdfa : 0;
}

int document_pdfx(PDF *p)
{
    // Same fallback as in document_pdfa, taken separately, so the two levels may come from
    // different places.
    if (p->document->pdfx != 0)
        return p->document->pdfx;
    return p->document->record != nullptr ? p->document->record->pdfx : 0;
}

/* the hypertext conversion of a client text, with its length */
char *convert_hypertext(PDF *p, const char *text, int len, int *outlen)
{
    // Encoding and code page are looked up again for each conversion and stored in p->hyper first,
    // because the call below reads them from there.
    p->hyper->hypertextencoding =
        pdf_get_hypertextencoding_param(p, &p->hyper->hypertextcodepage);
    return pdf_convert_hypertext(p, text, len,
                                 static_cast<pdc_text_format>(p->hyper->hypertextformat),
                                 p->hyper->hypertextencoding, p->hyper->hypertextcodepage,
                                 outlen, pdc_false, pdc_true);
}

/* the file's text converted to UTF-8 */
std::string read_xmp_file(PDF *p, const char *filename, int informat, int enc, pdc_bool verbose,
                          bool *found)
{
    pdc_core *pdc = p->core;
    *found = false;
    char fullname[PDC_FSEARCH_FULLNAME_SIZE];
    pdc_file *f = pdc_fsearch_fopen(pdc, filename, fullname, "XMP ", 0);
    if (f == nullptr) {
        // The failed open has left its error in the core, and pdc_rethrow raises that one. With
        // verbose off the caller learns of the missing file from found, not from the empty string.
        if (verbose)
            pdc_rethrow(pdc);
        return std::string();
    }
    *found = true;
    std::string data;
    pdc_off_t size = pdc_file_size(f);
    if (size > 0) {
        data.resize(static_cast<size_t>(size));
        // The second resize cuts the buffer to the bytes really read, so a short read leaves no
        // tail of zeros in the text.
        data.resize(pdc_fread(data.data(), 1, data.size(), f));
    }
    pdc_fclose(f);
    if (data.empty())
        pdf_raise<PDC_E_IO_READ>(pdc, filename);
    // UTF-8 without a named encoding is already what the packet takes, so the bytes pass
    // unchanged, a leading byte order mark included.
    if (informat == pdc_utf8 && enc < 0)
        return data;

    pdc_text_format outfmt = pdc_utf8;
    pdc_byte *out = nullptr;
    int outlen = 0;
    // A negative enc means that no encoding was named; the conversion then goes by informat alone,
    // with a null vector.
    pdc_encodingvector *ev = enc >= 0 ? pdc_get_encoding_vector(pdc, enc) : nullptr;
    pdc_logg_cond(pdc, 3, trc_xmp, "\tXMP text of \"%s\" converted to UTF-8\n", filename);
    pdc_convert_string(pdc, static_cast<pdc_text_format>(informat), 0, ev, nullptr,
                       reinterpret_cast<const pdc_byte *>(data.data()),
                       static_cast<int>(data.size()), &outfmt, nullptr, &out, &outlen,
                       PDC_CONV_NOBOM, pdc_true);
    std::string r;
    if (out != nullptr) {
        // The converted text is a counted buffer that belongs to this function, so it is copied by
        // length and then freed.
        r.assign(reinterpret_cast<const char *>(out), static_cast<size_t>(outlen));
        pdc_free(pdc, out);
    }
    return r;
}

}  // namespace

/* ====================================================================== */
/* the metadata option                                                     */
/* ====================================================================== */

pdc_resopt *pdf_parse_metadata_optlist(PDF *p, pdc_resopt *resopts)
{
    char **sv = nullptr;
    if (resopts == nullptr || pdc_get_optvalues("metadata", resopts, nullptr, &sv) == 0)
        return nullptr;
    // The value of metadata is itself an option list, so its text is parsed a second time, against
    // metadata_options. The caller owns the result and has to release it, as pdf_read_metadata
    // does on both its paths.
    return pdc_parse_optionlist(p->core, sv[0], metadata_options, pdc_true);
}

int pdf_get_metadata_keepxmp(PDF *, pdc_resopt *mdopts)
{
    // Three answers: 1 or 0 for a given value and -1 when the option is absent, so a caller can
    // tell its default from an explicit false.
    pdc_bool flag = pdc_false;
    if (mdopts == nullptr || pdc_get_optvalues("keepxmp", mdopts, &flag, nullptr) == 0)
        return -1;
    return flag ? 1 : 0;
}

pdc_xmp *pdf_get_metadata_option(PDF *p, pdc_resopt *mdopts, pdc_bool verbose, int kind)
{
    // Null for both packet and text makes the call below take its text from the filename option
    // and create a new packet.
    return pdf_update_metadata_option(p, nullptr, nullptr, 0, mdopts, verbose, kind);
}

pdc_xmp *pdf_update_metadata_option(PDF *p, pdc_xmp *xmp, const char *xml, size_t len,
                                    pdc_resopt *mdopts, pdc_bool verbose, int kind)
{
    // The text comes from xml when that is not null, otherwise from the file named in mdopts. A
    // given packet stays the caller's in every outcome; a packet created here is handed over on
    // success and deleted on failure.
    pdc_core *pdc = p->core;
    std::string filename;
    int informat = pdc_utf8;
    int enc = -1;
    pdc_bool selfcontained = pdc_false;
    pdc_bool compress = pdc_false;
    char **sv = nullptr;

    if (mdopts != nullptr) {
        // With text passed in, just compress is taken from the options; the encoding, format and
        // selfcontained settings describe a file and keep their defaults.
        if (xml == nullptr) {
            if (pdc_get_optvalues("filename", mdopts, nullptr, &sv) != 0)
                filename = sv[0];
            if (pdc_get_optvalues("inputencoding", mdopts, nullptr, &sv) != 0) {
                int cp = 0;
                // An encoding that is not found gives a negative number and leaves the UTF-8
                // default in place. A found one, say 5, sets enc to 5 and the format to bytes.
                int e = pdf_get_hypertextencoding(p, sv[0], &cp, pdc_false);
                if (e >= 0) {
                    enc = e;
                    informat = pdc_bytes;
                }
            }
            int code;
            // Read after inputencoding on purpose: an explicit format replaces the bytes format
            // set above, while enc stays as it is.
            if (pdc_get_optvalues("inputformat", mdopts, &code, nullptr) != 0)
                informat = code;
            // keepxmp does nothing when the text comes from a file, so the user gets a warning
            // instead of silence.
            if (pdc_get_optvalues("keepxmp", mdopts, nullptr, nullptr) != 0)
                pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "keepxmp");
            pdc_get_optvalues("selfcontained", mdopts, &selfcontained, nullptr);
        }
        pdc_get_optvalues("compress", mdopts, &compress, nullptr);
    }
    const int pdfa = document_pdfa(p);
    const int pdfx = document_pdfx(p);
    // Checked before the file is read and a packet is made, so raising here leaves nothing to
    // release. The levels include those of the document record, not just p->document.
    if (compress) {
        if (pdfa != 0)
            pdf_raise<PDF_E_COMPRESSED_METADATA_NOT_ALLOWED_PDFA>(pdc);
        if (pdfx != 0)
            pdf_raise<PDF_E_COMPRESSED_METADATA_NOT_ALLOWED_PDFX>(pdc);
    }

    std::string text;
    if (xml == nullptr) {
        // Also reached with no options at all: without xml there has to be a file name.
        if (filename.empty())
            pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "filename");
        bool found = false;
        // A false found comes back here with verbose off; with verbose on the open failure has
        // already been raised inside.
        text = read_xmp_file(p, filename.c_str(), informat, enc, verbose, &found);
        if (!found)
            return nullptr;
    } else {
        text.assign(xml, len);
    }

    // Remembered now because xmp is overwritten below, and the handler has to know whose packet it
    // holds.
    const bool given = xmp != nullptr;
    const int level = pdfa != 0 ? 3 : 2;
    pdc_try_frame frame(pdc);
    try {
        // A given packet may have been made with other rules, so its validation is set to this
        // document's level before the new text is added.
        if (given)
            pdc_xmp_set_validation(xmp, kind, 1, level, pdfa != 0);
        else
            xmp = pdc_xmp_create_packet(pdc, kind, 1, level, pdfa != 0, pdc_true);
        pdc_xmp_add_xml_to_packet(xmp, text.data(), text.size(), "pdf_update_metadata_option");
        if (selfcontained)
            pdc_xmp_validate_packet(xmp);
        pdc_xmp_set_compress(xmp, compress);
    } catch (const pdc_exception &) {
        frame.catch_intern();
        // Deleting a given packet here would leave its owner with a dangling pointer, so it
        // survives the failure even though null is returned.
        if (!given) {
            pdc_xmp_delete_packet(xmp);
            xmp = nullptr;
        }
        if (verbose)
            pdc_rethrow(pdc);
        return nullptr;
    }
    return xmp;
}

bool pdf_read_metadata_into(PDF *p, pdc_resopt *resopts, int kind, pdf_xmp_owner &owner)
{
    pdc_try_frame frame(p->core);
    try {
        // The owner is assigned once the call has returned, so a failure leaves it as it was. The
        // assignment does not delete a packet already held: pass an empty owner. A missing
        // metadata option counts as success with a null packet.
        owner.xmp = pdf_read_metadata(p, resopts, kind);
    } catch (const pdc_exception &) {
        frame.catch_intern();
        return false;
    }
    return true;
}

pdc_xmp *pdf_read_metadata(PDF *p, pdc_resopt *resopts, int kind)
{
    pdc_resopt *md = pdf_parse_metadata_optlist(p, resopts);
    if (md == nullptr)
        return nullptr;
    pdc_try_frame frame(p->core);
    try {
        pdc_xmp *xmp = pdf_get_metadata_option(p, md, pdc_true, kind);
        pdc_cleanup_optionlist(p->core, md);
        return xmp;
    } catch (const pdc_exception &) {
        frame.catch_intern();
        // The parsed list is released before the error goes on, as on the normal path, since the
        // callers never see md.
        pdc_cleanup_optionlist(p->core, md);
        pdc_rethrow(p->core);
    }
    return nullptr;
}

pdc_xmp *pdf_read_metadata_text(PDF *p, const char *optlist, int kind)
{
    if (optlist == nullptr || *optlist == 0)
        return nullptr;
    // The guard releases the parsed list on return and also when building the packet raises.
    pdc_optlist_guard md(p->core, optlist, metadata_options);
    return pdf_get_metadata_option(p, md.get(), pdc_true, kind);
}

pdc_id pdf_write_metadata(PDF *p, pdc_xmp *xmp, const char *text, size_t len, pdc_bool isdoc)
{
    pdc_core *pdc = p->core;
    char *copy = nullptr;
    pdc_bool compress = pdc_false;
    // A packet overrides the text and len arguments: its serialized copy is written with its own
    // compress setting. Plain text from the caller is written with compress off. The packet itself
    // is not deleted here.
    if (xmp != nullptr) {
        // Stopping comes before copying, so the copy is the text of the finished packet.
        pdc_xmp_stop_packet(xmp);
        len = pdc_xmp_copy_xmlpacket(xmp, &copy);
        text = copy;
        compress = pdc_xmp_get_compress(xmp);
    }
    // Nothing to write gives PDC_BAD_ID, which pdf_write_metadata_entry takes as a sign to leave
    // out the /Metadata entry.
    if (text == nullptr || len == 0) {
        pdc_free(pdc, copy);
        return PDC_BAD_ID;
    }
    // The plain metadata setting concerns the document's own stream; those of pages and other
    // objects pass false.
    const pdc_bool plain = isdoc ? pdf_get_plainmetadata(p) : pdc_false;
    pdc_id id = PDC_BAD_ID;
    pdc_try_frame frame(pdc);
    try {
        id = pdc_write_metadata(p->output, plain, compress, text, len, 0, 0, nullptr);
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_free(pdc, copy);
        pdc_rethrow(pdc);
    }
    pdc_free(pdc, copy);
    return id;
}

void pdf_write_metadata_entry(PDF *p, pdc_id id)
{
    if (id != PDC_BAD_ID)
        pdc_objref(p->output, "/Metadata", id);
}

/* ====================================================================== */
/* the information dictionary                                              */
/* ====================================================================== */

pdf_info_entry *pdf_have_infokey(PDF *p, const char *key)
{
    // Keys are compared byte by byte, case included, and the list holds them as converted by
    // pdf_convert_name. A caller has to pass that form, as pdf__set_info does with ckey.
    for (pdf_info_entry *e = p->document->info; e != nullptr; e = e->next)
        if (std::strcmp(e->key, key) == 0)
            return e;
    return nullptr;
}

void pdf__set_info(PDF *p, const char *key, const char *value, int len)
{
    pdc_core *pdc = p->core;
    if (key == nullptr || *key == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "key");
    if (value == nullptr)
        value = "";
    // The length is settled before the conversion, with PDC_USHRT_MAX as the limit; a null value
    // has become the empty string by now.
    len = pdc_check_text_length(pdc, &value, len, PDC_USHRT_MAX);
    for (const char *k : forbidden_keys)
        if (std::strcmp(key, k) == 0)
            pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "key", key);

    char *ckey = pdf_convert_name(p, key, 0, 0);
    if (ckey == nullptr)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "key");
    pdf_document *doc = p->document->record;
    int vlen = 0;
    char *cvalue = nullptr;
    pdc_try_frame frame(pdc);
    try {
        // The key also has to be fit for XMP when the entries are going to be mirrored; without an
        // automatic packet this test does not apply.
        if (doc != nullptr && doc->xmp != nullptr && doc->autoxmp)
            pdc_xmp_check_key(pdc, ckey, std::strlen(ckey));
        cvalue = convert_hypertext(p, value, len, &vlen);
        if (cvalue == nullptr)
            pdf_raise<PDC_E_PAR_EMPTY>(pdc, "value");
        if (std::strcmp(ckey, "Trapped") == 0) {
            // The converted value is counted, so it is compared with its length. The match is
            // exact: True passes, true is refused.
            const std::string v(cvalue, static_cast<size_t>(vlen));
            if (v != "True" && v != "False" && v != "Unknown")
                pdf_raise<PDC_E_BAD_PAR_KEY>(pdc, value, key);
            // PDF/X wants a definite statement about trapping, so Unknown is refused there while
            // other documents may use it.
            if (document_pdfx(p) != 0 && v == "Unknown")
                pdf_raise<PDF_E_TRAPPED_INFO_KEY>(pdc);
        }
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_free(pdc, ckey);
        pdc_free(pdc, cvalue);
        pdc_rethrow(pdc);
    }

    pdf_info_entry *e = pdf_have_infokey(p, ckey);
    if (e != nullptr) {
        // Setting a key twice keeps one entry at its old place: the old value is freed, and so is
        // the new copy of the key, since the entry has its own.
        pdc_free(pdc, e->value);
        pdc_free(pdc, ckey);
    } else {
        e = static_cast<pdf_info_entry *>(
            pdc_calloc(pdc, sizeof(pdf_info_entry), "pdf__set_info"));
        e->key = ckey;
        // New entries go to the head, so the dictionary lists them in reverse: Title set before
        // Author is written after it.
        e->next = p->document->info;
        p->document->info = e;
    }
    // From here the entry owns the value, and pdf_cleanup_info frees it.
    e->value = cvalue;
    e->valuelen = vlen;
}

void pdf_cleanup_info(PDF *p)
{
    pdf_info_entry *e = p->document->info;
    while (e != nullptr) {
        // The link is saved first because the entry that holds it is freed below.
        pdf_info_entry *next = e->next;
        pdc_free(p->core, e->key);
        pdc_free(p->core, e->value);
        pdc_free(p->core, e);
        e = next;
    }
    // An empty list head lets a second cleanup do nothing and a later pdf__set_info start afresh.
    p->document->info = nullptr;
}

pdc_id pdf_write_info(PDF *p, pdc_bool moddate)
{
    pdc_core *pdc = p->core;
    pdc_output *out = p->output;
    pdf_document *doc = p->document->record;
    // Both levels are read from p->document alone here, without the fallback to the record.
    const int pdfx = p->document->pdfx;
    const int pdfa = p->document->pdfa;
    const std::string producer = producer_string(p);

    if (!pdc->smokerun)
        pdc_logg_cond(pdc, 1, trc_api, "[Full product name: \"%s\"]\n", PDF_PRODUCTNAME);

    pdc_id id = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_begin_dict(out);
    for (pdf_info_entry *e = p->document->info; e != nullptr; e = e->next) {
        pdf_put_pdfname(p, e->key);
        pdc_puts(out, " ");
        // Trapped is a name in PDF, such as /True, while the other entries are strings.
        if (std::strcmp(e->key, "Trapped") == 0)
            pdc_put_pdfname(out, e->value, static_cast<size_t>(e->valuelen));
        else
            pdc_put_pdfstring(out, e->value, static_cast<size_t>(e->valuelen));
        pdc_puts(out, "\n");
    }
    const char *version = nullptr;
    const char *conformance = nullptr;
    if (pdfx != 0) {
        // PDF/X requires this key, so a default is written. It is not added to the list, which is
        // why the packet needs the same default further down.
        if (pdf_have_infokey(p, "Trapped") == nullptr)
            pdc_puts(out, "/Trapped /False\n");
        if (pdf_have_infokey(p, "Creator") == nullptr)
            pdf_raise<PDF_E_DOC_INFO_KEY>(pdc, "Creator");
        if (pdf_have_infokey(p, "Title") == nullptr)
            pdf_raise<PDF_E_DOC_INFO_KEY>(pdc, "Title");
        // The level is the index into the version table: 4 gives PDF/X-3:2002. Level 1 is the one
        // that needs the separate conformance key, because its version text does not say 1a.
        version = pdfx_version_text[pdfx];
        pdc_printf(out, "/GTS_PDFXVersion (%s)\n", version);
        if (pdfx == 1) {
            conformance = "PDF/X-1a:2001";
            pdc_printf(out, "/GTS_PDFXConformance (%s)\n", conformance);
        }
        // PDF/X requires a modification date, whatever the caller asked for. The changed flag also
        // turns on xmp:ModDate below.
        moddate = pdc_true;
    }
    char date[PDC_TIME_SBUF_SIZE];
    // The date text left in the buffer is used again for the packet, so dictionary and XMP agree
    // to the second.
    pdf_put_currentdate(p, date, moddate ? 3 : 1);
    pdc_puts(out, "/Producer ");
    pdf_put_hypertext(p, producer.c_str());
    pdc_puts(out, "\n");
    pdc_end_dict(out);
    pdc_end_obj(out);

    pdc_xmp *xmp = doc != nullptr ? doc->xmp : nullptr;
    // The mirror is for packets marked autoxmp; otherwise the dictionary is the whole result.
    if (xmp == nullptr || !doc->autoxmp)
        return id;

    pdc_xmp_start_next_round(xmp, PDC_XMP_ORIGIN_DOCINFO);
    if (pdfx != 0) {
        pdc_xmp_switch_standard_mode(xmp, PDC_XMP_STD_PDFX, pdc_true);
        if (pdf_have_infokey(p, "Trapped") == nullptr)
            pdc_xmp_add_value_to_packet(xmp, "pdf", "Trapped", "False", nullptr);
        pdc_xmp_add_value_to_packet(xmp, "pdfxid", "GTS_PDFXVersion", version, nullptr);
        if (conformance != nullptr)
            pdc_xmp_add_value_to_packet(xmp, "pdfx", "GTS_PDFXConformance", conformance,
                                        nullptr);
        // By the version table this takes PDF/X-1a:2003 (2) and everything from PDF/X-3:2003 (5)
        // up, and leaves out levels 1, 3 and 4.
        if (pdfx == 2 || pdfx >= 5) {
            pdc_xmp_add_value_to_packet(xmp, "xmp", "MetadataDate", date, nullptr);
            pdc_xmp_add_value_to_packet(xmp, "xmpMM", "VersionID", "1", nullptr);
            pdc_xmp_add_value_to_packet(xmp, "xmpMM", "RenditionClass", "default", nullptr);
        }
    }
    if (pdfa != 0) {
        // When both standards apply the PDF/X bit is given again next to the PDF/A bit, so the
        // mode names both.
        pdc_xmp_switch_standard_mode(xmp, (pdfx != 0 ? PDC_XMP_STD_PDFX : 0) | PDC_XMP_STD_PDFA,
                                     pdc_true);
        /* PDF/A-1 does not predefine pdf:Trapped */
        if (pdfx == 0 && pdf_have_infokey(p, "Trapped") != nullptr)
            pdc_xmp_describe_trapped(xmp);
        pdc_xmp_add_value_to_packet(xmp, "pdfaid", "part", "1", nullptr);
        pdc_xmp_add_value_to_packet(xmp, "pdfaid", "conformance", pdfa == 1 ? "A" : "B",
                                    nullptr);
    }
    pdc_xmp_add_value_to_packet(xmp, "xmp", "CreationDate", date, nullptr);
    if (moddate)
        pdc_xmp_add_value_to_packet(xmp, "xmp", "ModDate", date, nullptr);
    {
        // Escaping gets the address of the pointer, so it has to work on an owned copy and not on
        // the buffer of the std::string. The copy is freed on both paths.
        char *v = pdc_strdup(pdc, producer.c_str());
        pdc_xmp_escape_value(pdc, &v, pdc_true);
        pdc_try_frame frame(pdc);
        try {
            pdc_xmp_add_value_to_packet(xmp, "pdf", "Producer", v, nullptr);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            pdc_free(pdc, v);
            pdc_rethrow(pdc);
        }
        pdc_free(pdc, v);
    }
    const bool logg = pdc_logg_is_enabled(pdc, 3, trc_xmp) != 0;
    if (logg)
        pdc_logg(pdc, "\tInfo keys for XMP:\n");
    for (pdf_info_entry *e = p->document->info; e != nullptr; e = e->next) {
        const char *prefix = nullptr;
        for (const auto &k : keynames_forxmp)
            if (std::strcmp(k.key, e->key) == 0)
                prefix = k.prefix;
        // Title and Subject are language alternatives in XMP, so their text is added as the
        // x-default language.
        const bool lang = std::strcmp(e->key, "Title") == 0 || std::strcmp(e->key, "Subject") == 0;
        char *v = pdf_convert_hypertext_forxmp(p, e->value, e->valuelen);
        // A value without an XMP form is left out of the packet, though it is already in the
        // dictionary.
        if (v == nullptr)
            continue;
        pdc_try_frame frame(pdc);
        try {
            pdc_xmp_escape_value(pdc, &v, pdc_true);
            if (logg)
                pdc_logg_hexdump(pdc, e->key, "\t\t", v, static_cast<int>(std::strlen(v)));
            pdc_xmp_add_value_to_packet(xmp, prefix, e->key, v,
                                        lang ? "xml:lang=\"x-default\"" : nullptr);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            pdc_free(pdc, v);
            pdc_rethrow(pdc);
        }
        pdc_free(pdc, v);
    }
    // The packet is stopped after the last value and before the copy, which is then complete.
    pdc_xmp_stop_packet(xmp);
    // A text already kept in the record is not replaced; the copy is made once.
    if (doc->xmp_text == nullptr)
        doc->xmp_textlen = pdc_xmp_copy_xmlpacket(xmp, &doc->xmp_text);
    return id;
}
