/* Reference XObjects: the option list that names the target file and
 * page, the target's box, matrix and file identifier read through the
 * import module and its object queries, the PDF/X-5 rules with the copy of
 * the target's rendition data, the reference dictionary and the target
 * queries of image information. */
#include "p_refxobj.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "jov_module.h"
#include "p_color.h"
#include "p_document.h"
#include "p_fitopt.h"
#include "p_handle.h"
#include "p_hyper.h"
#include "p_jov.h"
#include "p_params.h"
#include "p_pathobj.h"
#include "pc_util.h"
#include "qorm.h"

namespace {

// Only filename is required. That pagenumber and pagelabel exclude each other cannot be expressed
// here and is tested in pdf_parse_refxobj.
const pdc_defopt refxobj_options[] = {
    {"filename", PDC_OT_STRING, PDC_OF_REQUIRED, 1, 1, 1.0, PDC_FILENAMELEN, nullptr},
    {"pagenumber", PDC_OT_INTEGER, 0u, 1, 1, 1.0, PDC_INT_MAX, nullptr},
    {"pagelabel", PDC_OT_STRING, 0u, 1, 1, 1.0, PDC_USHRT_MAX, nullptr},
    {"strongref", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0.0, 127, nullptr},
    {"jovusebox", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_usebox_keylist},
    {"target", PDC_OT_DOCUMENTHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"fitmethod", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_fitmethod_keylist},
    {"position", PDC_OT_SCALAR, 0u, 1, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX, pdf_position_keylist},
    PDC_OPT_TERMINATE};

/* PDF/X levels of targets that a PDF/X-5 document may refer to */
const char *const allowed_pdfx_levels[] = {
    "PDF/X-1a:2001", "PDF/X-1a:2003", "PDF/X-3:2002", "PDF/X-3:2003",
    "PDF/X-4",       "PDF/X-4p",      "PDF/X-5g",     "PDF/X-5pg"};

// Used both to look up values in the target's packet and to declare the prefix in the XML that
// copy_rendition builds, so a change affects reading and writing alike.
const char xmp_mm_uri[] = "http://ns.adobe.com/xap/1.0/mm/";
const char xmp_stref_uri[] = "http://ns.adobe.com/xap/1.0/sType/ResourceRef#";
const char rdf_uri[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// The values 8 and 9 stand for the PDF/X-5 levels; pdf_refxobj_allowed_mode refuses 1 to 7.
bool is_pdfx5(PDF *p)
{
    return p->document->pdfx == 8 || p->document->pdfx == 9;
}

// A missing option and one without text both give an empty string, so a caller that must tell them
// apart has to ask for the option itself.
std::string utf8_option(PDF *p, pdc_resopt *r, const char *key, int enc, int cp)
{
    char *text = nullptr;
    if (pdf_get_opt_hypertext_ext(p, key, r, enc, cp, &text, nullptr,
                                  PDF_HYPERTEXT_UTF8_NOBOM) == 0 ||
        text == nullptr)
        return "";
    return text;
}

/* The target's rendition data added to the caller's packet; false with the
 * message set. */
bool copy_rendition(PDF *p, pdc_xmp *target, pdc_xmp *xmp, const char *file)
{
    pdc_core *pdc = p->core;
    const char *docid = pdc_xmp_get_uniq_node_value(target, nullptr, "DocumentID", xmp_mm_uri);
    if (docid == nullptr) {
        pdc_set_errmsg<PDF_E_XMPMM_DOCUMENTID_NOT>(pdc, file);
        return false;
    }
    // Copied at once, so that the value does not depend on the returned pointer outliving the next
    // lookups.
    const std::string d = docid;
    const char *verid = pdc_xmp_get_uniq_node_value(target, nullptr, "VersionID", xmp_mm_uri);
    if (verid == nullptr) {
        pdc_set_errmsg<PDF_E_XMPMM_VERSIONID_NOT>(pdc, file);
        return false;
    }
    const std::string v = verid;
    const char *rclass =
        pdc_xmp_get_uniq_node_value(target, nullptr, "RenditionClass", xmp_mm_uri);
    if (rclass == nullptr) {
        pdc_set_errmsg<PDF_E_XMPMM_RENDITIONCLASS_NOT>(pdc, file);
        return false;
    }
    // All three values are known to exist by now, so the caller's packet never receives an
    // incomplete RenditionOf entry.
    std::string x = std::string("<rdf:RDF xmlns:rdf=\"") + rdf_uri + "\">" +
                    "<rdf:Description rdf:about=\"\" xmlns:xmpMM=\"" + xmp_mm_uri +
                    "\" xmlns:stRef=\"" + xmp_stref_uri + "\">" +
                    "<xmpMM:RenditionOf rdf:parseType=\"Resource\">" +
                    "<stRef:documentID>" + d + "</stRef:documentID>" +
                    "<stRef:versionID>" + v + "</stRef:versionID>" +
                    "<stRef:renditionClass>" + rclass + "</stRef:renditionClass>" +
                    "</xmpMM:RenditionOf>  </rdf:Description>\n</rdf:RDF>\n";
    // Adding XML may raise an error. It is caught here and turned into a message and a false
    // result, so the caller can still release its packets.
    pdc_try_frame frame(pdc);
    try {
        pdc_xmp_add_xml_to_packet(xmp, x.data(), x.size(), "pdf_refxobj_copy_rendition");
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_set_errmsg<PDF_E_XMP_METADATA_STREAM_INVALID>(pdc, file);
        return false;
    }
    return true;
}

/* The PDF/X-5 rules for the target; false with the message set. */
bool validate_pdfx5(PDF *p, jov *j, pdc_xmp *xmp, const char *file)
{
    pdc_core *pdc = p->core;
    const char *level = jov_src_get_pdfx(j);
    bool allowed = false;
    for (const char *l : allowed_pdfx_levels)
        allowed = allowed || (level != nullptr && std::strcmp(level, l) == 0);
    // A target without any PDF/X level has a null level; it is refused as well and reported as
    // none.
    if (!allowed) {
        pdc_set_errmsg<PDF_E_TARGET_PDF_DOC_PDFX>(pdc, level != nullptr ? level : "none");
        return false;
    }
    char *data = nullptr;
    size_t len = 0;
    if (!jov_get_document_xmp(j, &data, &len)) {
        pdc_set_errmsg<PDF_E_XMP_METADATA_STREAM_NOT>(pdc, file);
        return false;
    }
    // Takes over the buffer, which is then released on every return below.
    std::unique_ptr<char[]> owned(data);
    pdc_xmp *target = nullptr;
    {
        pdc_try_frame frame(pdc);
        try {
            target = pdc_xmp_create_empty_packet(pdc, pdc_xmp_document, 1, 2, pdc_false,
                                                 pdc_true);
            pdc_xmp_add_xml_to_packet(target, data, len, "pdf_refxobj_validate_pdfx5");
        } catch (const pdc_exception &) {
            frame.catch_intern();
            // Null here means that creating the packet failed; otherwise it was adding the data,
            // and the packet must be deleted.
            if (target != nullptr)
                pdc_xmp_delete_packet(target);
            pdc_set_errmsg<PDF_E_XMP_METADATA_STREAM_INVALID>(pdc, file);
            return false;
        }
    }
    const bool ok = copy_rendition(p, target, xmp, file);
    // The target's packet is needed only while the values are copied, so it goes in both cases,
    // success or not.
    pdc_xmp_delete_packet(target);
    return ok;
}

/* Reads the target page from the open document doc; false with the
 * message set. */
bool read_target(PDF *p, pdf_refxobj *ref, int doc, bool strongref, pdc_xmp **xmp,
                 int purpose)
{
    pdc_core *pdc = p->core;
    const char *file = ref->filename.c_str();
    jov *j = pdf_jov_of(p, doc);
    jov_qorm *q = pdf_jov2qorm(p, doc);

    if (ref->pageindex >= 0) {
        // A type of 0 means that the page does not exist. The message shows the number as the
        // client counts, one higher than the index.
        if (jov_qorm_getnum(q, "type:pages[%d]", ref->pageindex) == 0) {
            pdc_set_errmsg<PDF_E_REFERENCED_PAGE_NUM>(
                pdc, pdc_errprintf(pdc, "%d", ref->pageindex + 1), file);
            return false;
        }
    }
    int pageindex = ref->pageindex;
    // Looks for the page by its label, provided that the target has page labels at all. The first
    // page with an equal label wins. The result stays in the local variable: ref->pageindex
    // remains negative, which makes pdf_write_reference_dict write the label.
    if (pageindex < 0) {
        if (jov_qorm_getnum(q, "type:/Root/PageLabels") != 0) {
            const int n = static_cast<int>(jov_qorm_getnum(q, "length:pages"));
            for (int i = 0; i < n && pageindex < 0; i++) {
                const char *label = jov_qorm_getstr(q, "pages[%d]/label", i);
                if (label != nullptr && ref->pagelabel == label)
                    pageindex = i;
            }
        }
        if (pageindex < 0) {
            pdc_set_errmsg<PDF_E_REFERENCED_PAGE_LABEL>(pdc, ref->pagelabel.c_str(), file);
            return false;
        }
    }

    if (!pdf_check_output_intent(p, j))
        return false;
    const jov_props *props = jov_src_get_props(j);
    // An encrypted target is refused, whether it was opened here or passed in as a handle.
    if (props->encrypt_v != 0 || props->algorithm != 0) {
        pdc_set_errmsg<PDF_E_ENCRYPTED_TARGET_FILE>(pdc, file);
        return false;
    }
    // This concerns documents opened by the client, as pdf_parse_refxobj opens its own with
    // repair=none.
    if (props->repair != JOV_REPAIR_NONE) {
        pdc_set_errmsg<PDF_E_TARGET_PDF_DOC_HANDLE>(pdc);
        return false;
    }

    // Indexes count from 0 in this module, but JOV_open_page counts from 1.
    const int page_id = JOV_open_page(j, pageindex + 1, pdc_false);
    if (page_id == -1) {
        pdc_set_errmsg<PDF_E_REFERENCED_PAGE_NUM>(pdc, pdc_errprintf(pdc, "%d", pageindex + 1),
                                                  file);
        return false;
    }
    // Box 6 is looked up with code 3. ref->box itself keeps its value, and that is the one logged.
    const int boxcode = ref->box == 6 ? 3 : ref->box;
    jov_page_matrix(j, page_id, boxcode, 0, &ref->matrix, ref->targetbox);
    pdc_logg_cond(pdc, 2, trc_image,
                  "\tReference XObject: usebox %d llx %f lly %f urx %f ury %f\n", ref->box,
                  ref->targetbox[0], ref->targetbox[1], ref->targetbox[2], ref->targetbox[3]);

    // A strong reference carries the target's file identifier. Both parts are tested to be strings
    // before either is stored, so a refused target leaves ref->id untouched.
    if (strongref) {
        for (int i = 0; i < 2; i++) {
            if (jov_qorm_getnum(q, "type:/ID[%d]", i) != 4) {   /* a string */
                pdc_set_errmsg<PDF_E_FILE_IDENTIFIER_NOT>(pdc, file);
                return false;
            }
        }
        for (int i = 0; i < 2; i++) {
            int len = 0;
            // An identifier is binary and may contain zero bytes, so it is fetched with its
            // length. The plain string query is used only if that gives nothing.
            const char *s = jov_qorm_getstream(q, &len, "", "/ID[%d]", i);
            if (s == nullptr || len <= 0) {
                const char *t = jov_qorm_getstr(q, "/ID[%d]", i);
                ref->id[i] = t != nullptr ? t : "";
            } else {
                ref->id[i].assign(s, static_cast<size_t>(len));
            }
        }
        // Tells pdf_write_reference_dict to write the ID entry.
        ref->has_id = true;
        if (is_pdfx5(p)) {
            // The rendition data goes into the caller's packet, or into a new one if there is none
            // yet. On failure only a packet created here is deleted, and *xmp is set only on
            // success, after which the caller holds it.
            pdc_xmp *packet = *xmp;
            const bool created = packet == nullptr;
            if (created)
                packet = pdc_xmp_create_packet(pdc, purpose, 1, 2, pdc_false, pdc_true);
            if (!validate_pdfx5(p, j, packet, file)) {
                if (created)
                    pdc_xmp_delete_packet(packet);
                return false;
            }
            *xmp = packet;
        }
    }
    return true;
}

}  // namespace

// Refuses every PDF/A document and the PDF/X values 1 to 7, with the message set. The value 0 as
// well as 8 and 9 pass.
pdc_bool pdf_refxobj_allowed_mode(PDF *p)
{
    const int x = p->document->pdfx;
    if (p->document->pdfa != 0 || (x >= 1 && x <= 7)) {
        pdc_set_errmsg<PDF_E_OPT_REFERENCE_NOT>(p->core);
        return pdc_false;
    }
    return pdc_true;
}

// Returns null with the message set if the target does not qualify, but raises an error for a
// missing option list. A returned object belongs to the caller, who releases it with
// pdf_cleanup_refxobj. *xmp may be filled with a new packet on the way.
pdf_refxobj *pdf_parse_refxobj(PDF *p, pdc_xmp **xmp, int purpose, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdc_optlist_guard opts(pdc, optlist, refxobj_options);
    pdc_resopt *r = opts.get();
    if (r == nullptr)
        pdc_error<PDC_E_REQ_OPT_MISSING>(pdc, "filename");
    std::unique_ptr<pdf_refxobj> ref(new pdf_refxobj);

    int codepage = 0;
    const int enc = pdf_get_hypertextencoding_opt(p, r, &codepage, pdc_true);
    ref->filename = utf8_option(p, r, "filename", enc, codepage);
    int pagenumber = 0;
    // Asked for separately from the values, since giving both options is an error whatever they
    // contain.
    const bool by_number = pdc_get_optvalues("pagenumber", r, &pagenumber, nullptr) != 0;
    const bool by_label = pdc_get_optvalues("pagelabel", r, nullptr, nullptr) != 0;
    if (by_number && by_label) {
        pdc_set_errmsg<PDF_E_OPTS_PAGENUMBER_PAGELABEL>(pdc);
        return nullptr;
    }
    // Page number 3 becomes index 2. A negative index is the sign for a page given by its label.
    if (by_number)
        ref->pageindex = pagenumber - 1;
    if (by_label) {
        ref->pagelabel = utf8_option(p, r, "pagelabel", enc, codepage);
        ref->pageindex = -1;
    }

    pdc_bool strongref = pdc_true;
    pdc_get_optvalues("strongref", r, &strongref, nullptr);
    pdc_get_optvalues("jovusebox", r, &ref->box, nullptr);
    pdc_get_optvalues("target", r, &ref->target, nullptr);
    pdc_get_optvalues("fitmethod", r, &ref->fitmethod, nullptr);
    double pos[2];
    const int npos = pdc_get_optvalues("position", r, pos, nullptr);
    // One or two values may be given; pdf_set_position_values gets their number and leaves a
    // complete pair in pos.
    if (npos) {
        pdf_set_position_values(p, pos, npos);
        ref->position[0] = pos[0];
        ref->position[1] = pos[1];
    }
    // Done after the options are read, so that PDF/X-5 overrides them: the reference is strong
    // even with strongref false, and the box is fixed too.
    if (p->document->pdfx == 8 || p->document->pdfx == 9)
        strongref = pdc_true;
    if (is_pdfx5(p))
        ref->box = 4;   /* media */

    int doc = ref->target;
    // Without a target handle the file is opened just for this call. The error policy makes a
    // failure come back as -1, which ends in a null result here.
    if (doc == -1) {
        doc = pdf__open_jov(p, ref->filename.c_str(), 0, "repair=none errorpolicy=return");
        if (doc == -1)
            return nullptr;
    }
    bool ok;
    // A document opened above has to be closed on an exception as well, before it is passed on. A
    // target supplied by the client stays open in either case.
    try {
        ok = read_target(p, ref.get(), doc, strongref != 0, xmp, purpose);
    } catch (...) {
        if (ref->target == -1)
            pdf__close_jov(p, doc);
        throw;
    }
    if (ref->target == -1)
        pdf__close_jov(p, doc);
    // If the target was refused, the object is not released from its owner and is freed on return.
    return ok ? ref.release() : nullptr;
}

// Writes the dictionary as an object of its own and returns its id; without a reference nothing is
// written and the id is PDC_BAD_ID.
pdc_id pdf_write_reference_dict(PDF *p, const pdf_refxobj *ref)
{
    if (ref == nullptr)
        return PDC_BAD_ID;
    pdc_output *out = p->output;
    const pdc_id id = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_puts(out, "<<");
    pdc_puts(out, "/F<</Type/Filespec/F");
    pdf_put_pdffilename(p, ref->filename.c_str());
    // The Unicode file name is added from PDF 1.7 on, next to the plain one, which is written for
    // every version.
    if (p->document->compatibility >= PDF_1_7) {
        pdc_puts(out, "/UF");
        pdf_put_pdfunifilename(p, ref->filename.c_str());
    }
    pdc_puts(out, ">>");
    // PDF allows either a label string or a page index counted from 0, so the stored index needs
    // no conversion.
    if (ref->pageindex < 0) {
        pdc_puts(out, "/Page");
        pdf_put_hypertext(p, ref->pagelabel.c_str());
    } else {
        pdc_printf(out, "/Page %d", ref->pageindex);
    }
    if (ref->has_id) {
        pdc_puts(out, "/ID[");
        for (const std::string &s : ref->id)
            pdc_write_hex_string(out, reinterpret_cast<const pdc_byte *>(s.data()), s.size());
        pdc_puts(out, "]");
    }
    pdc_puts(out, ">>\n");
    pdc_end_obj(out);
    return id;
}

// box and matrix must be supplied, while fitmethod and position may be null if the caller has no
// use for them. A null ref is an internal error.
void pdf_get_refxobj_geometry(PDF *p, const pdf_refxobj *ref, double box[4],
                              pdc_matrix *matrix, int *fitmethod, double position[2])
{
    if (ref == nullptr)
        pdf_raise<PDC_E_INT_ASSERT>(p->core, __FILE_NAME__, pdc_errprintf(p->core, "%d", __LINE__));
    for (int i = 0; i < 4; i++)
        box[i] = ref->targetbox[i];
    *matrix = ref->matrix;
    if (fitmethod != nullptr)
        *fitmethod = ref->fitmethod;
    if (position != nullptr) {
        position[0] = ref->position[0];
        position[1] = ref->position[1];
    }
}

// Keys 36 to 43 are the x and y values of the four corners in turn, and key 44 is a path around
// them. Key 39 gives corner (39 - 36) / 2 = 1 and, being odd in the sequence, its y value, b[1].
double pdf_refxobj_targetinfo(PDF *p, int key, const pdf_refxobj *ref)
{
    if (key < 36 || key > 44)
        pdf_raise<PDC_E_INT_ASSERT>(p->core, __FILE_NAME__, pdc_errprintf(p->core, "%d", __LINE__));
    // An image without a reference has coordinates of 0 and, for key 44, the outgoing form of the
    // invalid handle -1.
    if (ref == nullptr)
        return key == 44 ? pdf_handle_out(p, -1) : 0;
    const double *b = ref->targetbox;
    // The box holds two opposite corners. The order here is lower left, lower right, upper right,
    // upper left, so consecutive points are neighbours and the path below follows the edges.
    const double cx[4] = {b[0], b[2], b[2], b[0]};
    const double cy[4] = {b[1], b[1], b[3], b[3]};
    if (key < 44) {
        const int i = (key - 36) / 2;
        return (key - 36) % 2 == 0 ? cx[i] : cy[i];
    }
    // Each query with key 44 creates another path, which remains in the path table under the
    // returned handle.
    const int path = pdf_new_path(p);
    pdf_set_path_mirrored(p, path, pdc_true);
    pdf_new_vertex(p, path, cx[0], cy[0], vt_move);
    for (int i = 1; i < 4; i++)
        pdf_new_vertex(p, path, cx[i], cy[i], vt_line);
    return pdf_handle_out(p, path);
}

void pdf_cleanup_refxobj(PDF *, pdf_refxobj *ref)
{
    // Deleting null has no effect, so a caller without a reference may call this too.
    delete ref;
}
