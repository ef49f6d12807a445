/* Document begin and end: the document options, version and conformance
 * settings, security settings handed to the writer, output to a file, a
 * client write procedure or memory, the catalog with its viewer
 * preferences, the rewriting of the finished document (linearized or
 * without duplicate objects), and the document parameters' setters. */
#include "p_document.h"

#include <cstring>
#include <string>

#include <sys/utsname.h>

#include "p_color.h"
#include "p_extgstate.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_jov.h"
#include "p_textflow.h"
#include "p_hyper.h"
#include "p_hypertext.h"
#include "p_layer.h"
#include "p_tagged.h"
#include "p_image.h"
#include "p_page.h"
#include "p_xmp.h"
#include "jov_linear.h"
#include "pc_crypt.h"
#include "pc_file.h"
#include "pc_runtime.h"
#include "pc_util.h"
#include "pc_virtfile.h"

// Carries a document from its option list to a finished PDF in a file, stream or buffer, with one
// record (p->document->record) holding the settings from the parameter setters through begin to
// end. Beginning reads the options, settles version and conformance, publishes them to p->document
// and the core, then opens the output and starts the per-document modules; later checks read the
// published version, so this order matters. Ending writes the document-level objects and the
// catalog and closes the output. With linearize or optimize, that output is an intermediate pass,
// read back and written again to the real target.
const pdc_keyconn pdf_pdfa_keylist[] = {
    {"none", 0}, {"PDF/A-1a:2005", 1}, {"PDF/A-1b:2005", 2},
    PDC_KEY_TERMINATE
};

// The codes index pdfx_table, so both tables must keep the same order, and a new keyword needs a
// row there at the position of its code. For example "PDF/X-3:2003" has code 5, and row 5 holds
// family 3, year 2003 and PDF 1.4.
const pdc_keyconn pdf_pdfx_keylist[] = {
    {"none", 0}, {"PDF/X-1a:2001", 1}, {"PDF/X-1a:2003", 2}, {"PDF/X-2:2003", 3},
    {"PDF/X-3:2002", 4}, {"PDF/X-3:2003", 5}, {"PDF/X-4", 6}, {"PDF/X-4p", 7},
    {"PDF/X-5g", 8}, {"PDF/X-5pg", 9},
    PDC_KEY_TERMINATE
};

const pdc_keyconn pdf_flush_keylist[] = {
    {"none", 0}, {"page", 1}, {"content", 2}, {"heavy", 3},
    PDC_KEY_TERMINATE
};

// Codes start at 1 because 0 in the record means that no mode was chosen: pdf_fix_openmode turns 0
// into bookmarks but leaves an explicit "none" (1) alone. The codes must match those of
// openmode_pdfkeylist, which supplies the names for the catalog.
const pdc_keyconn pdf_openmode_keylist[] = {
    {"none", 1}, {"bookmarks", 2}, {"thumbnails", 3}, {"fullscreen", 4},
    {"attachments", 5}, {"layers", 6},
    PDC_KEY_TERMINATE
};

// The keywords double as the PDF names written after /PageLayout. Default (0) is no PDF name;
// write_document leaves the entry out for it.
const pdc_keyconn pdf_pagelayout_pdfkeylist[] = {
    {"Default", 0}, {"SinglePage", 1}, {"OneColumn", 2}, {"TwoColumnLeft", 3},
    {"TwoColumnRight", 4}, {"TwoPageLeft", 5}, {"TwoPageRight", 6},
    PDC_KEY_TERMINATE
};

// The codes are single bits that add up to 127, which is why the value is masked with 0x7F before
// it goes to the writer. write_document tests the bits to decide which groups of objects may be
// packed into object streams.
const pdc_keyconn pdf_objstm_keylist[] = {
    {"bookmarks", 1}, {"docinfo", 2}, {"fields", 4}, {"names", 8}, {"pages", 16},
    {"tags", 32}, {"xref", 64},
    PDC_KEY_TERMINATE
};

const pdc_keyconn pdf_treetype_keylist[] = {
    {"annotation", names_annots}, {"destination", names_dests},
    {"javascript", names_javascript}, {"template", names_ap},
    {"embeddedfiles", names_embeddedfiles},
    PDC_KEY_TERMINATE
};

namespace {

/* PDF/X family, variant, year and forced compatibility by keyword code */
struct pdfx_settings {
    // Family, variant and year are passed on to the writer in its output settings; they have no
    // effect on the option checks of check_pdfx.
    int family;
    int variant;
    int year;
    int compatibility;       /* 0: the document's */
    // Where set, the document gets XMP metadata even if the client did not ask for it.
    pdc_bool autoxmp;
};

// Indexed directly by the pdfx code without a range check, so the code must come from
// pdf_pdfx_keylist. Row 0 stands for "none" and keeps the document's own compatibility.
const pdfx_settings pdfx_table[] = {
    {0, 0, 2001, 0, 0},       {1, 2, 2001, PDF_1_3, 0}, {1, 2, 2003, PDF_1_4, 1},
    {2, 0, 2003, PDF_1_4, 0}, {3, 0, 2002, PDF_1_3, 1}, {3, 0, 2003, PDF_1_4, 1},
    {4, 3, 2004, PDF_1_6, 1}, {4, 4, 2004, PDF_1_6, 1}, {5, 5, 2004, PDF_1_6, 1},
    {5, 7, 2004, PDF_1_6, 1},
};

const pdc_keyconn pwencoding_keylist[] = {
    {"winansi", 0}, {"macroman", 2}, {"ebcdic", 3}, {"ebcdic_37", 4},
    {"ebcdic_winansi", 5}, {"pdfdoc", 6}, {"unicode", -3},
    PDC_KEY_TERMINATE
};

// Same codes as pdf_openmode_keylist, with the names the catalog's /PageMode expects.
const pdc_keyconn openmode_pdfkeylist[] = {
    {"UseNone", 1}, {"UseOutlines", 2}, {"UseThumbs", 3}, {"FullScreen", 4},
    {"UseAttachments", 5}, {"UseOC", 6},
    PDC_KEY_TERMINATE
};

// Keeps the numbering of the openmode keywords but leaves out fullscreen (4) and attachments (5),
// so code 6 means layers here too.
const pdc_keyconn nonfullscreen_keylist[] = {
    {"none", 1}, {"bookmarks", 2}, {"thumbnails", 3}, {"layers", 6},
    PDC_KEY_TERMINATE
};

const pdc_keyconn nonfullscreen_pdfkeylist[] = {
    {"UseNone", 1}, {"UseOutlines", 2}, {"UseThumbs", 3}, {"UseOC", 6},
    PDC_KEY_TERMINATE
};

// The option words are identical to the PDF names, so this one table serves both for parsing and
// for writing.
const pdc_keyconn direction_keylist[] = {
    {"L2R", 1}, {"R2L", 2},
    PDC_KEY_TERMINATE
};

const pdc_keyconn viewbox_keylist[] = {
    {"art", 1}, {"bleed", 2}, {"crop", 3}, {"media", 4}, {"trim", 5},
    PDC_KEY_TERMINATE
};

const pdc_keyconn viewbox_pdfkeylist[] = {
    {"ArtBox", 1}, {"BleedBox", 2}, {"CropBox", 3}, {"MediaBox", 4}, {"TrimBox", 5},
    PDC_KEY_TERMINATE
};

// None (0) is a real setting here and gets written, while AppDefault (3) is what a viewer assumes
// without the entry and is left out. With duplex it is the other way round: there None (0) means
// no entry.
const pdc_keyconn printscaling_keylist[] = {
    {"None", 0}, {"AppDefault", 3},
    PDC_KEY_TERMINATE
};

const pdc_keyconn duplex_keylist[] = {
    {"None", 0}, {"Simplex", 4}, {"DuplexFlipShortEdge", 5}, {"DuplexFlipLongEdge", 6},
    PDC_KEY_TERMINATE
};

// The version flags of single entries guard keys that older PDF versions do not know. The page
// range is a list of first and last page pairs, hence the even count; pages count from 1 here and
// are shifted when written.
const pdc_defopt viewerpreferences_options[] = {
    {"hidetoolbar", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"hidemenubar", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"hidewindowui", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"fitwindow", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"centerwindow", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"displaydoctitle", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"nonfullscreenpagemode", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, nonfullscreen_keylist},
    {"direction", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, direction_keylist},
    {"viewarea", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, viewbox_keylist},
    {"viewclip", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, viewbox_keylist},
    {"printarea", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, viewbox_keylist},
    {"printclip", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, viewbox_keylist},
    {"printscaling", PDC_OT_KEYWORD, PDC_OF_PDF16, 1, 1, 0, 0, printscaling_keylist},
    {"duplex", PDC_OT_KEYWORD, PDC_OF_PDF17, 1, 1, 0, 0, duplex_keylist},
    {"picktraybypdfsize", PDC_OT_BOOLEAN, PDC_OF_PDF17, 1, 1, 0, 0, nullptr},
    {"printpagerange", PDC_OT_INTEGER, PDC_OF_PDF17 | PDC_OF_EVENCOUNT, 1, PDC_USHRT_MAX,
     1, PDC_INT_MAX, nullptr},
    {"numcopies", PDC_OT_INTEGER, PDC_OF_PDF17, 1, 1, 1, 5, nullptr},
    PDC_OPT_TERMINATE
};

const pdc_defopt search_options[] = {
    {"filename", PDC_OT_STRING, PDC_OF_REQUIRED, 1, 1, 1, PDC_FILENAMELEN, nullptr},
    {"indextype", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    PDC_OPT_TERMINATE
};

/* options of PDF_begin_document followed by those it shares with
 * PDF_end_document */
#define PDF_DOCUMENT_COMMON_OPTIONS                                                  \
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},                  \
    {"moddate", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},                             \
    {"labels", PDC_OT_STRING, 0u, 1, PDC_USHRT_MAX, 0, PDC_USHRT_MAX, nullptr},       \
    {"openmode", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_openmode_keylist},               \
    {"pagelayout", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_pagelayout_pdfkeylist},        \
    {"uri", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},                      \
    {"viewerpreferences", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},       \
    {"destination", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},             \
    {"destname", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},                \
    {"action", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},                  \
    {"attachments", PDC_OT_STRING, PDC_OF_PDF14, 1, PDC_USHRT_MAX, 0, PDC_USHRT_MAX,  \
     nullptr},                                                                        \
    {"autoxmp", PDC_OT_BOOLEAN, PDC_OF_PDF14, 1, 1, 0, 0, nullptr},                   \
    PDF_METADATA_OPTION

// The list for objectstreams may be empty, which is different from not giving the option;
// objectstreams_given tells the two apart. The permissions option keeps its text besides the
// combined bits, because error messages and the document ID use the words as the client wrote
// them.
const pdc_defopt begin_document_options[] = {
    {"createpvf", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"pdfa", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_pdfa_keylist},
    {"pdfx", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_pdfx_keylist},
    {"compatibility", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdc_compatibility_keylist},
    {"flush", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_flush_keylist},
    {"passwordencoding", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pwencoding_keylist},
    {"attachmentpassword", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"masterpassword", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"userpassword", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"permissions", PDC_OT_KEYWORD, PDC_OF_ORVALUES | PDC_OF_KEEPTEXT, 1, 9, 0, 0,
     pdc_permissions_keylist},
    {"lang", PDC_OT_STRING, PDC_OF_PDF14, 1, 1, 0, 8, nullptr},
    {"search", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"groups", PDC_OT_STRING, 0u, 1, PDC_USHRT_MAX, 1, 127, nullptr},
    {"objectstreams", PDC_OT_STRING, 0u, 0, 10, 1, 32, nullptr},
    {"errorpolicy", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_errpol_keylist},
    {"inmemory", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"tempdirname", PDC_OT_STRING, 0u, 1, 1, 4, 400, nullptr},
    {"tagged", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"linearize", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"optimize", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"rolemap", PDC_OT_STRING, 0u, 1, PDC_USHRT_MAX, 1, 255, nullptr},
    PDF_DOCUMENT_COMMON_OPTIONS,
    PDC_OPT_TERMINATE
};

// Just the shared options are accepted at the end: version, conformance, security and target are
// fixed once output has begun.
const pdc_defopt end_document_options[] = {
    PDF_DOCUMENT_COMMON_OPTIONS,
    PDC_OPT_TERMINATE
};

/* Overwrites and frees a secret. */
void free_secret(PDF *p, char **field)
{
    // Works on the caller's pointer field and leaves it null, so a second call on the same field
    // does nothing. The volatile pointer keeps the compiler from dropping the stores as useless
    // writes to memory that is about to be freed.
    if (*field != nullptr) {
        volatile char *s = *field;
        while (*s != 0)
            *s++ = 0;
        pdc_free(p->core, *field);
        *field = nullptr;
    }
}

// Overwrites the pointers without freeing them, so it must run on a fresh record or after
// free_document_fields has released the contents. The document counter is carried over the memset,
// because it numbers the documents of the library object and not this one document.
void init_document_fields(pdf_document *doc)
{
    int counter = doc->doc_counter;
    std::memset(doc, 0, sizeof *doc);
    doc->doc_counter = counter;
    doc->compatibility = PDF_1_7;
    doc->flush = pdc_flush_page;
    doc->objectstreams = PDF_OBJSTM_DEFAULT;
    doc->pwencoding = -9;
    doc->procset_id = PDC_BAD_ID;
}

// Frees what the record owns and then puts it back to its defaults, so that no stale pointer or
// name count is left and a repeated call finds nothing to free. The record itself is not freed.
void free_document_fields(PDF *p, pdf_document *doc)
{
    // The strings go first, since they are reached through the array freed after the loop.
    for (int i = 0; i < doc->names_number; i++)
        pdc_free(p->core, doc->names[i].name);
    pdc_free(p->core, doc->names);
    free_secret(p, &doc->attachment_password);
    free_secret(p, &doc->master_password);
    free_secret(p, &doc->user_password);
    pdc_free(p->core, doc->permissions_text);
    pdc_free(p->core, doc->uri);
    pdc_free(p->core, doc->viewerpreferences);
    pdc_free(p->core, doc->search_filename);
    pdc_free(p->core, doc->search_indextype);
    pdc_free(p->core, doc->filename);
    pdc_free(p->core, doc->tempdirname);
    pdc_xmp_delete_packet(doc->xmp);
    pdc_free(p->core, doc->xmp_text);
    init_document_fields(doc);
}

/* Frees the state of the document; the record itself stays (its counter
 * lives as long as the library object). */
void reset_document(PDF *p)
{
    // The rewritten result (lin_result) is deliberately not released here: a client may fetch it
    // with pdf__get_buffer after the document has ended. pdf_cleanup_linearization with full set
    // frees it, at the next begin or when the library object goes.
    pdf_delete_textflows(p);
    pdf_reset_fonts(p);
    pdf_cleanup_hypertext_doc(p);
    pdf_reset_jov(p);
    pdf_cleanup_pages(p);
    pdf_cleanup_images(p);
    pdf_cleanup_colorspaces(p);
    pdf_cleanup_extgstates(p);
    pdf_cleanup_tagged(p);
    pdf_cleanup_layers(p);
    pdf_cleanup_pattern(p);
    if (p->document->record != nullptr)
        free_document_fields(p, p->document->record);
    pdf_cleanup_info(p);
    p->page->ppt = nullptr;
    p->document->pdfa = 0;
    p->document->pdfx = 0;
    p->document->pdfx_year = 2001;
    // An error scope must survive the reset; otherwise the object would look ready for a new
    // document after a failure.
    if (pdf_get_scope(p) != pdf_state_error)
        pdf_set_scope(p, pdf_state_object);
}

const char *version_name(int code)
{
    return pdc_get_pdf_fullversion(code);
}

/* PDF/X settings, security and PDF/A combination check. */
void check_pdfx(PDF *p, pdf_document *doc)
{
    // Reads the record and not p->document, so it works for the begin options and for the
    // parameter setter, before anything is published.
    const pdfx_settings &x = pdfx_table[doc->pdfx];
    if (doc->pdfx != 0) {
        // Forces the version the PDF/X flavour calls for, whatever was set before. Row 0 has no
        // forced version, and the enclosing test keeps a plain document out in any case.
        if (x.compatibility != 0)
            doc->compatibility = x.compatibility;
        if (x.autoxmp)
            doc->autoxmp = pdc_true;
        if (doc->master_password != nullptr || doc->user_password != nullptr ||
            doc->permissions != 0)
            pdf_raise<PDF_E_SECURITY_SETTINGS_NOT_ALLOWED_PDFX>(p->core);
    }
    // Both standards together work for three flavours: PDF/X-1a:2003 (2), PDF/X-3:2003 (5) and
    // PDF/X-4 (6). This step comes after the PDF/X version was forced, because PDF/A-1 has the
    // last word: PDF/X-4 first sets 1.6 and then ends at 1.4.
    if (doc->pdfa != 0 && doc->pdfx != 0) {
        if (doc->pdfx != 2 && doc->pdfx != 5 && doc->pdfx != 6)
            pdf_raise<PDF_E_NOT_COMPATIBLE>(p->core,
                                            pdc_get_keyword(doc->pdfx, pdf_pdfx_keylist),
                                            pdc_get_keyword(doc->pdfa, pdf_pdfa_keylist));
        doc->compatibility = PDF_1_4;
    }
}

/* Whether the objectstreams option was given (an empty list counts). */
pdc_bool objectstreams_given(pdc_resopt *r, const char *optlist)
{
    // The parser reports a count of 0 both for a missing option and for an empty list, so a count
    // alone cannot answer the question. If it is 0, the text of the option list is searched for
    // the option name, ignoring case.
    char **sv = nullptr;
    if (pdc_get_optvalues("objectstreams", r, nullptr, &sv) != 0)
        return pdc_true;
    if (r == nullptr || optlist == nullptr)
        return pdc_false;
    /* an empty list: the option name stands in the text */
    static const char name[] = "objectstreams";
    const size_t n = sizeof name - 1;
    for (const char *t = optlist; *t != 0; t++)
        if (pdc_strincmp(t, name, n) == 0)
            return pdc_true;
    return pdc_false;
}

/* The value of the objectstreams words. */
int parse_objectstreams(PDF *p, char **words, int n)
{
    // The start value depends on the words: if one of them begins with "no" but is not "none", the
    // set starts full (255) and words are taken away from it, otherwise it starts empty.
    // "nobookmarks" gives 255 & ~1 = 254, "tags xref" gives 32 | 64 = 96.
    int value = 0;
    for (int i = 0; i < n; i++)
        if (pdc_strincmp(words[i], "no", 2) == 0 && pdc_stricmp(words[i], "none") != 0)
            value = 255;
    // Words apply from left to right, so "none" and "other" discard what came before them. "tags
    // none pages" ends at 16, because "none" clears the 32 of tags.
    for (int i = 0; i < n; i++) {
        const char *w = words[i];
        int code;
        if (pdc_stricmp(w, "none") == 0)
            value = 0;
        else if (pdc_stricmp(w, "other") == 0)
            value = 255;
        else if ((code = pdc_get_keycode_ci(w, pdf_objstm_keylist)) != PDC_NO_KEYCODE)
            value |= code;
        else if (pdc_strincmp(w, "no", 2) == 0 &&
                 (code = pdc_get_keycode_ci(w + 2, pdf_objstm_keylist)) != PDC_NO_KEYCODE)
            value &= ~code;
        else
            pdf_raise<PDC_E_OPT_BAD_KEYWORD>(p->core, "objectstreams", w);
    }
    return value;
}

/* Checks viewer-preference option text; with out set, writes the entries. */
pdc_bool parse_viewerpreferences(PDF *p, const char *optlist, pdc_output *out)
{
    // The same parser serves two passes. With out null it checks the text and tells whether an
    // entry is worth writing; with out set it writes the entries into the dictionary the caller
    // has opened. Errors are raised in either pass.
    pdc_optlist_guard res(p->core, optlist, viewerpreferences_options);
    pdc_resopt *r = res.get();
    pdc_bool any = pdc_false;
    pdc_bool flag;
    int code;

    static const char *const bools[][2] = {
        {"hidetoolbar", "/HideToolbar true"},     {"hidemenubar", "/HideMenubar true"},
        {"hidewindowui", "/HideWindowUI true"},   {"fitwindow", "/FitWindow true"},
        {"centerwindow", "/CenterWindow true"},   {"displaydoctitle", "/DisplayDocTitle true"},
    };
    // A false value equals the PDF default of these entries and is neither written nor counted.
    for (const auto &b : bools) {
        if (pdc_get_optvalues(b[0], r, &flag, nullptr) != 0 && flag) {
            any = pdc_true;
            if (out != nullptr)
                pdc_puts(out, b[1]);
        }
    }
    // Layers (6) need PDF 1.5. "none" (1) is the default and produces no entry.
    if (pdc_get_optvalues("nonfullscreenpagemode", r, &code, nullptr) != 0) {
        if (code == 6 && p->document->compatibility < PDF_1_5)
            pdf_raise<PDC_E_OPT_NOT_SUPP>(p->core, "nonfullscreenpagemode=layers",
                                          version_name(p->document->compatibility));
        if (code != 1) {
            any = pdc_true;
            if (out != nullptr)
                pdc_printf(out, "/NonFullScreenPageMode/%s",
                           pdc_get_keyword(code, nonfullscreen_pdfkeylist));
        }
    }
    if (pdc_get_optvalues("direction", r, &code, nullptr) != 0 && code != 1) {
        any = pdc_true;
        if (out != nullptr)
            pdc_printf(out, "/Direction/%s", pdc_get_keyword(code, direction_keylist));
    }
    static const char *const boxopts[][2] = {
        {"viewarea", "ViewArea"}, {"viewclip", "ViewClip"},
        {"printarea", "PrintArea"}, {"printclip", "PrintClip"},
    };
    // The crop box (3) is the default for these four entries and is skipped before the PDF/X
    // check. Under PDF/X the media box (4) and the bleed box (2) are accepted, and art or trim
    // raise an error.
    for (const auto &b : boxopts) {
        if (pdc_get_optvalues(b[0], r, &code, nullptr) == 0 || code == 3)
            continue;
        if (p->document->pdfx != 0 && code != 4 && code != 2)
            pdf_raise<PDF_E_MEDIABOX_BLEEDBOX_PDFX>(p->core, b[1]);
        any = pdc_true;
        if (out != nullptr)
            pdc_printf(out, "/%s/%s", b[1], pdc_get_keyword(code, viewbox_pdfkeylist));
    }
    if (pdc_get_optvalues("printscaling", r, &code, nullptr) != 0 && code != 3) {
        any = pdc_true;
        if (out != nullptr)
            pdc_printf(out, "/PrintScaling/%s", pdc_get_keyword(code, printscaling_keylist));
    }
    if (pdc_get_optvalues("duplex", r, &code, nullptr) != 0 && code != 0) {
        any = pdc_true;
        if (out != nullptr)
            pdc_printf(out, "/Duplex/%s", pdc_get_keyword(code, duplex_keylist));
    }
    // Written for false as well as true, unlike the switches above: an absent entry leaves the
    // choice to the viewer, which is not the same as false.
    if (pdc_get_optvalues("picktraybypdfsize", r, &flag, nullptr) != 0) {
        any = pdc_true;
        if (out != nullptr)
            pdc_printf(out, "/PickTrayByPDFSize %s", flag ? "true" : "false");
    }
    char **sv = nullptr;
    int n = pdc_get_optvalues("printpagerange", r, nullptr, &sv);
    if (n != 0) {
        any = pdc_true;
        if (out != nullptr) {
            // For an integer option the parser hands back an array of int through the string-list
            // pointer, hence the cast.
            const int *range = reinterpret_cast<const int *>(sv);
            pdc_puts(out, "/PrintPageRange");
            // Page numbers in the file count from 0: the option "1 4 7 7" becomes 0 3 6 6.
            pdc_begin_array(out);
            for (int i = 0; i < n; i++)
                pdc_printf(out, "%d ", range[i] - 1);
            pdc_end_array_c(out);
        }
    }
    if (pdc_get_optvalues("numcopies", r, &code, nullptr) != 0) {
        any = pdc_true;
        if (out != nullptr)
            pdc_printf(out, "/NumCopies %d", code);
    }
    return any;
}

// Checks the new text at once, so that an error shows up at the call that caused it, and appends
// it to the text collected so far. The entries are written from the collected text when the
// catalog is built; writevpdict records that at least one non-default entry was seen, since an
// empty dictionary is not wanted.
void add_viewerpreferences(PDF *p, pdf_document *doc, const char *optlist)
{
    if (parse_viewerpreferences(p, optlist, nullptr))
        doc->writevpdict = pdc_true;
    std::string text = doc->viewerpreferences != nullptr ? doc->viewerpreferences : "";
    if (!text.empty())
        text += ' ';
    text += optlist;
    pdc_replace_string(p->core, &doc->viewerpreferences, text.c_str());
}

// Reads the published version, so while a document is begun it gives the right answer only after
// settle_versions has run.
void check_openmode(PDF *p, int code)
{
    if (code == 6 && p->document->compatibility < PDF_1_5)
        pdf_raise<PDC_E_OPT_NOT_SUPP>(p->core, "openmode=layers",
                                      version_name(p->document->compatibility));
    if (code == 5 && p->document->compatibility < PDF_1_6)
        pdf_raise<PDC_E_OPT_NOT_SUPP>(p->core, "openmode=attachments",
                                      version_name(p->document->compatibility));
}

/* Options shared by begin (labels of groups) and end (labels of pages). */
void get_document_common_options(PDF *p, pdc_resopt *r, int labelmode)
{
    pdf_document *doc = p->document->record;
    pdc_bool flag;
    int code;
    char **sv = nullptr;

    // The plain moddate value is taken first, because autoxmp and metadata below both force it to
    // true. With "moddate=false autoxmp=true" the modification date is therefore on.
    if (pdc_get_optvalues("moddate", r, &flag, nullptr) != 0)
        doc->moddate = flag;
    // A false value is ignored instead of stored; it cannot switch off the XMP that PDF/A or a
    // PDF/X flavour has already demanded.
    if (pdc_get_optvalues("autoxmp", r, &flag, nullptr) != 0 && flag)
        doc->autoxmp = doc->moddate = pdc_true;
    if (pdc_get_optvalues("metadata", r, nullptr, nullptr) != 0)
        doc->autoxmp = doc->moddate = pdc_true;

    // The label mode tells pdf_set_pagelabel what the labels belong to: begin passes -1 for page
    // groups and end passes -2 for pages. Without the option the count is 0 and the loop does not
    // run.
    int n = pdc_get_optvalues("labels", r, nullptr, &sv);
    for (int i = 0; i < n; i++)
        pdf_set_pagelabel(p, sv[i], labelmode);

    if (pdc_get_optvalues("openmode", r, &code, nullptr) != 0) {
        check_openmode(p, code);
        doc->openmode = code;
    }
    if (pdc_get_optvalues("pagelayout", r, &code, nullptr) != 0) {
        // The two TwoPage layouts came with PDF 1.5; the other layouts have no version limit.
        if ((code == 5 || code == 6) && p->document->compatibility < PDF_1_5)
            pdf_raise<PDC_E_OPT_NOT_SUPP>(
                p->core, code == 5 ? "pagelayout=TwoPageLeft" : "pagelayout=TwoPageRight",
                version_name(p->document->compatibility));
        doc->pagelayout = code;
    }
    if (pdc_get_optvalues("uri", r, nullptr, &sv) != 0)
        pdc_replace_string(p->core, &doc->uri, sv[0]);
    if (pdc_get_optvalues("viewerpreferences", r, nullptr, &sv) != 0)
        add_viewerpreferences(p, doc, sv[0]);

    int cp = 0;
    int enc = pdf_get_hypertextencoding_opt(p, r, &cp, pdc_true);
    pdf_hyper_document_options(p, r, enc, cp, pdf_get_errorpolicy(p, r, errpol_return));
}

/* Hands the client's write procedure the data of the output. */
size_t writeproc_wrapper(pdc_output *out, void *data, size_t size)
{
    // The writer knows nothing of the client's procedure type. It carries the PDF object as its
    // opaque pointer, and the client's procedure is found through the record, so the record must
    // stay in place while output is running.
    PDF *p = static_cast<PDF *>(pdc_get_opaque(out));
    size_t ret = (*p->document->record->writeproc)(p, data, size);
    pdc_logg_cond(p->core, 1, trc_api, "/* writeproc(data[%p], %d)[%d] */\n", data,
                  static_cast<int>(size), static_cast<int>(ret));
    return ret;
}

/* The names in PDF string form, sorted. */
void prepare_names(PDF *p, pdf_document *doc)
{
    // Conversion has to come before sorting, because the order must be that of the strings that
    // end up in the file. If the conversion yields nothing, the name stays as it was.
    for (int i = 0; i < doc->names_number; i++) {
        pdf_name &n = doc->names[i];
        char *conv = pdf_convert_hypertext_depr(p, n.name, static_cast<int>(std::strlen(n.name)));
        if (conv != nullptr) {
            pdc_free(p->core, n.name);
            n.name = conv;
        }
    }
    /* insertion sort keeps equal names in insertion order */
    for (int i = 1; i < doc->names_number; i++) {
        pdf_name cur = doc->names[i];
        int k = i - 1;
        while (k >= 0 && pdc_wstrcmp(doc->names[k].name, cur.name) > 0) {
            doc->names[k + 1] = doc->names[k];
            k--;
        }
        doc->names[k + 1] = cur;
    }
}

void put_name_string(PDF *p, const char *name)
{
    pdc_put_pdfstring(p->output, name, pdc_strlen(name));
}

/* Writes every document-level object, the catalog and the file end. */
void write_document(PDF *p, pdf_document *doc)
{
    pdc_output *out = p->output;
    const int objstm = pdc_get_objstm_flags(out);

    // A document needs at least one page. The check comes before anything else is written here.
    if (pdf_last_page(p) == 0)
        pdf_raise<PDF_E_GENERATED_DOC_NO>(p->core);

    pdf_tagged_end_suspended_items(p);
    pdf_tagged_write_complete_items(p);
    pdf_tagged_check_all_closed(p);
    // This pattern repeats below: if the client did not select a group for object streams, packing
    // is switched off around its objects and switched on again afterwards. The enable call has to
    // follow in every case, or later groups would stay unpacked too.
    if (!(objstm & PDC_OBJSTM_TAGS))
        pdc_disable_cos(out);
    pdf_tagged_write_parenttree(p);
    pdc_enable_cos(out);

    if (!(objstm & PDC_OBJSTM_DOCINFO))
        pdc_disable_cos(out);
    pdc_id info_id = pdf_write_info(p, doc->moddate);
    pdc_enable_cos(out);

    pdf_write_doc_fonts(p);
    pdf_write_doc_colorspaces(p);
    pdf_write_doc_extgstates(p);

    if (!(objstm & PDC_OBJSTM_PAGES))
        pdc_disable_cos(out);
    pdc_id pages_id = pdf_write_pages_tree(p);
    pdc_id labels_id = pdf_write_pagelabels(p);
    pdc_enable_cos(out);

    /* output intents: PDF/X, and PDF/A or those the client loaded */
    pdc_id metadata_id = PDC_BAD_ID;
    // Metadata text kept from the information entries wins over the packet held in the record. If
    // neither is there, the id stays bad.
    if (doc->xmp_text != nullptr)
        metadata_id = pdf_write_metadata(p, nullptr, doc->xmp_text, doc->xmp_textlen, pdc_true);
    else if (doc->xmp != nullptr)
        metadata_id = pdf_write_metadata(p, doc->xmp, nullptr, 0, pdc_true);

    pdc_id oi_pdfx = PDC_BAD_ID, oi_pdfa = PDC_BAD_ID;
    // A PDF/X document without an output intent is an error, and the raise ends the document. The
    // PDF/A call below has no such check, since an intent is optional there.
    if (p->document->pdfx != 0) {
        oi_pdfx = pdf_write_outputintents(p, pdc_true);
        if (oi_pdfx == PDC_BAD_ID)
            pdf_raise<PDF_E_NO_OUTPUT_INTENT_SPEC_PDFX>(p->core);
    }
    // Runs for PDF/A and for a plain document whose client loaded an intent. A document that is
    // PDF/X alone skips it, and one that is both gets two entries in /OutputIntents.
    if (p->document->pdfa != 0 || p->document->pdfx == 0)
        oi_pdfa = pdf_write_outputintents(p, pdc_false);

    pdc_id dests_id = PDC_BAD_ID, javascript_id = PDC_BAD_ID, ap_id = PDC_BAD_ID,
           embfiles_id = PDC_BAD_ID;
    if (doc->names_number > 0) {
        // Must run before the four calls below: they take the first and last name of a leaf as its
        // limits, which is correct only for a sorted array.
        prepare_names(p, doc);
        if (!(objstm & PDC_OBJSTM_NAMES))
            pdc_disable_cos(out);
        dests_id = pdf_write_names(p, names_dests);
        javascript_id = pdf_write_names(p, names_javascript);
        ap_id = pdf_write_names(p, names_ap);
        embfiles_id = pdf_write_names(p, names_embeddedfiles);
        pdc_enable_cos(out);
    }

    if (!(objstm & PDC_OBJSTM_TAGS))
        pdc_disable_cos(out);
    pdf_tagged_write_structtreeroot(p);
    pdc_enable_cos(out);
    pdf_layer_write_ocg_items(p);
    pdf_layer_write_occd_items(p);
    pdf_write_doc_actions(p);

    /* the catalog */
    pdc_disable_cos(out);
    pdc_id root_id = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_begin_dict(out);
    pdc_puts(out, "/Type/Catalog");
    pdc_write_fullversion(out, p->document->compatibility);
    pdc_objref(out, "/Pages", pages_id);
    if (labels_id != PDC_BAD_ID)
        pdc_objref(out, "/PageLabels", labels_id);
    if (doc->names_number > 0) {
        pdc_puts(out, "/Names");
        pdc_begin_dict(out);
        if (dests_id != PDC_BAD_ID)
            pdc_objref(out, "/Dests", dests_id);
        if (javascript_id != PDC_BAD_ID)
            pdc_objref(out, "/JavaScript", javascript_id);
        if (ap_id != PDC_BAD_ID)
            pdc_objref(out, "/AP", ap_id);
        if (embfiles_id != PDC_BAD_ID)
            pdc_objref(out, "/EmbeddedFiles", embfiles_id);
        pdc_end_dict_c(out);
    }
    // The collected text is parsed a second time, now with the output. writevpdict prevents an
    // empty dictionary when the options given were all at their defaults.
    if (doc->writevpdict && doc->viewerpreferences != nullptr) {
        pdc_puts(out, "/ViewerPreferences");
        pdc_begin_dict(out);
        parse_viewerpreferences(p, doc->viewerpreferences, out);
        pdc_end_dict_c(out);
    }
    if (doc->pagelayout != 0)
        pdc_printf(out, "/PageLayout/%s",
                   pdc_get_keyword(doc->pagelayout, pdf_pagelayout_pdfkeylist));
    // 0 (not chosen) and 1 (none) both mean the viewer's default, so neither produces an entry.
    if (doc->openmode > 1)
        pdc_printf(out, "/PageMode/%s", pdc_get_keyword(doc->openmode, openmode_pdfkeylist));
    pdf_write_catalog_hypertext(p);
    pdf_tagged_write_catalog(p);
    pdf_layer_write_catalog(p);
    if (doc->uri != nullptr) {
        pdc_puts(out, "/URI");
        pdc_begin_dict(out);
        pdc_puts(out, "/Base");
        pdf_put_hypertext(p, doc->uri);
        pdc_end_dict_c(out);
    }
    if (doc->lang[0] != 0) {
        pdc_puts(out, "/Lang");
        pdf_put_hypertext(p, doc->lang);
    }
    if (oi_pdfx != PDC_BAD_ID || oi_pdfa != PDC_BAD_ID) {
        pdc_puts(out, "/OutputIntents");
        pdc_begin_array(out);
        if (oi_pdfx != PDC_BAD_ID)
            pdc_objref_c(out, oi_pdfx);
        if (oi_pdfa != PDC_BAD_ID)
            pdc_objref_c(out, oi_pdfa);
        pdc_end_array_c(out);
    }
    // Both strings are set together in read_begin_options: the filename is a required suboption
    // and the index type falls back to "PDX", so the index type can be used here without a null
    // test.
    if (doc->search_filename != nullptr) {
        pdc_puts(out, "/Search");
        pdc_begin_dict(out);
        pdc_puts(out, "/Indexes");
        pdc_begin_array(out);
        pdc_begin_dict(out);
        pdc_puts(out, "/Name");
        pdc_put_pdfname(out, doc->search_indextype, std::strlen(doc->search_indextype));
        pdc_puts(out, "/Index");
        pdc_begin_dict(out);
        pdc_puts(out, "/Type/Filespec/F");
        pdc_put_pdffilename(out, doc->search_filename, std::strlen(doc->search_filename));
        // The Unicode filename key /UF belongs to PDF 1.7; older versions get /F alone.
        if (p->document->compatibility >= PDF_1_7) {
            pdc_puts(out, "/UF");
            pdf_put_hypertext(p, doc->search_filename);
        }
        pdc_end_dict_c(out);
        pdc_end_dict_c(out);
        pdc_end_array_c(out);
        pdc_end_dict_c(out);
    }
    pdf_write_metadata_entry(p, metadata_id);
    pdc_end_dict(out);
    pdc_end_obj(out);
    pdc_enable_cos(out);

    if (!(objstm & PDC_OBJSTM_BOOKMARKS))
        pdc_disable_cos(out);
    pdf_write_outlines(p);
    pdc_enable_cos(out);

    // Object streams still being filled must be written out before the cross-reference data, which
    // needs the place of every object.
    pdc_cos_flushall(out);
    pdc_write_xref_and_trailer(out, info_id, root_id);
}

/* Reads the begin options into the record; raises on any error. */
void read_begin_options(PDF *p, pdf_document *doc, pdc_resopt *r, const char *optlist,
                            pdc_bool *objstm_given, const char ***groups, int *n_groups)
{
    pdc_core *pdc = p->core;
    pdc_bool flag;
    int code;
    char **sv = nullptr;

    if (pdc_get_optvalues("createpvf", r, &flag, nullptr) != 0)
        doc->createpvf = flag;
    pdc_bool has_pdfa = pdc_get_optvalues("pdfa", r, &doc->pdfa, nullptr) != 0;
    pdc_bool has_pdfx = pdc_get_optvalues("pdfx", r, &doc->pdfx, nullptr) != 0;
    // A PDF/A or PDF/X option dictates the version itself, so a compatibility option beside it is
    // dropped with a warning. The word "none" for either standard does not count, as its code is
    // 0.
    if (pdc_get_optvalues("compatibility", r, &code, nullptr) != 0) {
        if ((has_pdfa && doc->pdfa != 0) || (has_pdfx && doc->pdfx != 0))
            pdc_warning<PDC_E_OPT_IGNORED_SPEC>(pdc, "compatibility",
                                                doc->pdfa != 0 ? "pdfa" : "pdfx");
        else
            doc->compatibility = code;
    }
    if (pdc_get_optvalues("flush", r, &code, nullptr) != 0)
        doc->flush = code;
    *objstm_given = objectstreams_given(r, optlist);
    if (*objstm_given) {
        int n = pdc_get_optvalues("objectstreams", r, nullptr, &sv);
        doc->objectstreams = parse_objectstreams(p, sv, n);
    }
    if (pdc_get_optvalues("lang", r, nullptr, &sv) != 0) {
        // lang is a fixed array in the record. strncpy does not end a string that fills its limit,
        // so the last byte is set by hand.
        std::strncpy(doc->lang, sv[0], sizeof doc->lang - 1);
        doc->lang[sizeof doc->lang - 1] = 0;
    }
    pdc_get_optvalues("tagged", r, &doc->tagged, nullptr);
    pdc_get_optvalues("passwordencoding", r, &doc->pwencoding, nullptr);
    if (pdc_get_optvalues("masterpassword", r, nullptr, &sv) != 0) {
        // A password may already be there from the parameter setter; it is wiped and freed before
        // the option replaces it.
        free_secret(p, &doc->master_password);
        doc->master_password = pdc_strdup(pdc, sv[0]);
    }
    if (pdc_get_optvalues("userpassword", r, nullptr, &sv) != 0) {
        free_secret(p, &doc->user_password);
        doc->user_password = pdc_strdup(pdc, sv[0]);
    }
    // An attachment password encrypts attachments alone and is read only if neither document
    // password is present, whether that came from an option or a parameter.
    if (doc->master_password == nullptr && doc->user_password == nullptr &&
        pdc_get_optvalues("attachmentpassword", r, nullptr, &sv) != 0) {
        free_secret(p, &doc->attachment_password);
        doc->attachment_password = pdc_strdup(pdc, sv[0]);
    }
    if (pdc_get_optvalues("permissions", r, &code, nullptr) != 0) {
        doc->permissions = code;
        /* the option's text, handed over by the parser */
        char *text = static_cast<char *>(pdc_save_lastopt(r, PDC_OS_KEPTTEXT));
        if (text != nullptr) {
            pdc_free(p->core, doc->permissions_text);
            doc->permissions_text = text;
        }
    }
    if (pdc_get_optvalues("search", r, nullptr, &sv) != 0) {
        // The search option is itself an option list and is parsed with its own table. The guard
        // releases it at the end of the block, which is why the values are copied into the record.
        pdc_optlist_guard sr(pdc, sv[0], search_options);
        char **fv = nullptr;
        if (pdc_get_optvalues("filename", sr.get(), nullptr, &fv) != 0)
            pdc_replace_string(p->core, &doc->search_filename, fv[0]);
        if (pdc_get_optvalues("indextype", sr.get(), nullptr, &fv) != 0)
            pdc_replace_string(p->core, &doc->search_indextype, fv[0]);
        else
            pdc_replace_string(p->core, &doc->search_indextype, "PDX");
    }

    pdc_get_optvalues("linearize", r, &doc->linearize, nullptr);
    pdc_get_optvalues("optimize", r, &doc->optimize, nullptr);
    // Either option makes the output of this document a first pass that is read again at the end.
    // A document with encrypted attachments cannot take that route.
    const pdc_bool rewrite = doc->linearize || doc->optimize;
    if (rewrite && doc->attachment_password != nullptr)
        pdf_raise<PDF_E_OPTIMIZATIONLINEARIZATION_NOT_SUPP>(pdc);

    /* they serve only the rewriting of a finished document */
    if (rewrite) {
        pdc_get_optvalues("inmemory", r, &doc->inmemory, nullptr);
        if (pdc_get_optvalues("tempdirname", r, nullptr, &sv) != 0)
            pdc_replace_string(p->core, &doc->tempdirname, sv[0]);
    } else {
        for (const char *name : {"inmemory", "tempdirname"})
            if (pdc_get_optvalues(name, r, nullptr, nullptr) != 0)
                pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, name);
    }

    *n_groups = pdc_get_optvalues("groups", r, nullptr, &sv);
    *groups = const_cast<const char **>(sv);
}

/* The document's versions, conformance and security settled. */
void settle_versions(PDF *p, pdf_document *doc, pdc_bool objstm_given)
{
    pdc_core *pdc = p->core;
    const pdc_bool secure = doc->master_password != nullptr ||
                            doc->user_password != nullptr || doc->permissions != 0;
    // PDF/A comes first: conformance level 1a also requires a tagged document, both levels fix the
    // version at 1.4, turn XMP on and forbid encryption. check_pdfx follows, so that its
    // combination check sees these settings.
    if (doc->pdfa != 0) {
        if (doc->pdfa == 1)
            doc->tagged = pdc_true;
        doc->compatibility = PDF_1_4;
        doc->autoxmp = pdc_true;
        if (secure)
            pdf_raise<PDF_E_SECURITY_SETTINGS_NOT_ALLOWED_PDFA>(pdc);
    }
    check_pdfx(p, doc);

    // From here on the rest of the library sees the settled values. Version checks made before
    // these assignments would use the values of the time before the document.
    p->document->compatibility = doc->compatibility;
    p->core->compatibility = doc->compatibility;
    p->document->pdfa = doc->pdfa;
    p->document->pdfx = doc->pdfx;
    p->document->pdfx_year = pdfx_table[doc->pdfx].year;

    // Object streams asked for by the client fail below PDF 1.5, while the built-in default is
    // dropped silently. An empty list or "none" has the value 0 and passes.
    if (objstm_given && doc->objectstreams != 0 && doc->compatibility < PDF_1_5)
        pdf_raise<PDC_E_OPT_NOT_SUPP>(pdc, "objectstreams", version_name(doc->compatibility));
    // A rewritten document gets a first pass without object streams, and since the final settings
    // are made from the same field, none are requested for the result either.
    if (doc->compatibility < PDF_1_5 || doc->linearize || doc->optimize)
        doc->objectstreams = 0;

    if (doc->permissions != 0) {
        const char *text = doc->permissions_text != nullptr ? doc->permissions_text : "";
        char cut[257];
        // At most 256 characters of the permission words go into the error message; the
        // terminating zero is set by hand because strncpy may leave it out.
        std::strncpy(cut, text, 256);
        cut[256] = 0;
        // The plain-metadata bit is taken out before the check, since it is no access permission;
        // it is passed to the writer through a separate field.
        if (!pdc_check_permissions(doc->compatibility,
                                   doc->permissions & ~PDC_PERM_PLAINMETADATA))
            pdf_raise<PDC_E_PERM_SETTING_NOT>(pdc, cut, version_name(doc->compatibility));
        /* the security handler's rule: no permissions without a master password */
        if (doc->master_password == nullptr && doc->attachment_password == nullptr)
            pdf_raise<PDC_E_EMPTY_MASTER_PW>(pdc);
    }
}

/* An anonymous temporary file for the first pass of a rewritten document:
 * created exclusively with mode 0600 and removed at once, so only the open
 * stream reaches it. */
FILE *open_firstpass(PDF *p, pdf_document *doc)
{
    pdc_core *pdc = p->core;
    char name[PDC_FILENAMELEN + 1];
    pdc_file *sfp = pdc_temp_fopen(pdc, name, nullptr, 0, doc->tempdirname);
    if (sfp == nullptr)
        pdc_rethrow(pdc);
    FILE *fp = sfp->fp;
    // Takes the stream out of its wrapper before the wrapper is closed, so that closing does not
    // end the stream. The file is then unlinked while open, which on POSIX systems keeps its data
    // until the stream is closed.
    sfp->fp = nullptr;
    pdc_fclose(sfp);
    pdc_remove_file(pdc, name);
    pdc_logg_cond(pdc, 3, trc_document, "\t\ttempfile: \"%s\"\n", name);
    return fp;
}

/* Sends a document built in memory to the client's stream or write
 * procedure. */
void deliver_result(PDF *p, pdf_document *doc, const pdc_byte *data, pdc_off_t len)
{
    pdc_core *pdc = p->core;
    // Data goes out in pieces of at most 1 MiB. For 2.5 MiB the pieces are 1048576, 1048576 and
    // 524288 bytes.
    const size_t piece = 1 << 20;
    for (pdc_off_t done = 0; done < len;) {
        size_t n = (size_t) (len - done) < piece ? (size_t) (len - done) : piece;
        void *chunk = const_cast<pdc_byte *>(data + done);
        size_t took;
        if (doc->writeproc != nullptr) {
            took = (*doc->writeproc)(p, chunk, n);
            pdc_logg_cond(pdc, 1, trc_api, "/* writeproc(data[%p], %d)[%d] */\n", chunk,
                          static_cast<int>(n), static_cast<int>(took));
        } else {
            took = pdc__fwrite(chunk, 1, n, doc->fp != nullptr ? doc->fp : stdout);
        }
        // A short count is an error and not a reason to try again with the rest; the message is
        // set first and then raised.
        if (took != n) {
            pdc_set_fwrite_errmsg(pdc, doc->filename != nullptr ? doc->filename : "");
            pdc_rethrow(pdc);
        }
        done += (pdc_off_t) n;
    }
    // stdio may hold back the last bytes, so a full disk can show up only when the stream is
    // flushed. A client procedure has no such buffer here.
    if (doc->writeproc == nullptr && std::fflush(doc->fp != nullptr ? doc->fp : stdout) != 0) {
        pdc_set_fwrite_errmsg(pdc, doc->filename != nullptr ? doc->filename : "");
        pdc_rethrow(pdc);
    }
}

/* Only objects reached from the catalog, the information dictionary and
 * the metadata are copied, each duplicate once. */
void optimize_document(PDF *p, pdf_document *doc, jov *j, pdc_outctl *oc)
{
    pdc_core *pdc = p->core;
    pdf_document_state *s = p->document;
    // A second writer is created, because p->output still holds the first pass, which the reader
    // may be reading from memory. It exists only within this function and is taken down on both
    // the normal and the error path.
    pdc_output *out = pdc_boot_output(pdc);
    pdc_try_frame frame(pdc);
    try {
        if (!pdc_open_pdffile(pdc, oc))
            pdc_rethrow(pdc);
        pdc_init_output(p, out, doc->compatibility, oc, nullptr);
        jov_optimize(j, JOV_OPT_ALL, pdc_false);
        pdc_id info = PDC_BAD_ID, root = PDC_BAD_ID;
        jov_copy_reached(j, out, doc->plainmetadata, &info, &root);
        pdc_write_xref_and_trailer(out, info, root);
        pdc_close_output(out);
        // Without a filename the result lies in the writer's own memory and would go with it, so
        // it is copied to lin_result, which belongs to the document state and outlives this call.
        if (oc->filename == nullptr || *oc->filename == 0) {
            pdc_off_t size = 0;
            const pdc_byte *data = pdc_get_stream_contents(out, &size);
            s->lin_result = static_cast<pdc_byte *>(
                pdc_malloc(pdc, static_cast<size_t>(size) + 1, "optimize_document"));
            std::memcpy(s->lin_result, data, static_cast<size_t>(size));
            s->lin_result_len = size;
        }
    } catch (const pdc_exception &) {
        // The exception has to be caught inside the library first, so that the temporary writer
        // can be released; then the same error is raised again for the caller.
        frame.catch_intern();
        pdc_cleanup_output(out, pdc_false);
        pdc_shutdown_output(out);
        pdc_free(pdc, out);
        pdc_rethrow(pdc);
    }
    pdc_cleanup_output(out, pdc_false);
    pdc_shutdown_output(out);
    pdc_free(pdc, out);
}

/* The finished first pass read back and written again, linearized or
 * without duplicates, to the target the document was begun with. */
void rewrite_document(PDF *p, pdf_document *doc)
{
    pdc_core *pdc = p->core;
    pdf_document_state *s = p->document;
    const pdc_bool first_in_memory = s->lin_firstpass == nullptr;
    pdc_file *src;
    if (s->lin_firstpass != nullptr) {
        FILE *fp = s->lin_firstpass;
        if (pdc__fseek(fp, 0, SEEK_SET) != 0)
            pdc_error<PDC_E_IO_READ>(pdc, "");
        src = pdc_alloc_aux_diskfile(pdc);
        pdc_set_aux_diskfile(src, fp, PDC_FILE_READ | PDC_FILE_BINARY);
        // The reader's file object now has the stream. Without clearing the field,
        // pdf_cleanup_linearization would close the same stream a second time.
        s->lin_firstpass = nullptr;
    } else {
        pdc_off_t size = 0;
        // The first pass stayed in memory, and the reader works on the writer's buffer. p->output
        // must not be reset or reused until the reader is gone.
        const pdc_byte *data = pdc_get_stream_contents(p->output, &size);
        src = pdc_fopen(pdc, nullptr, "PDF ", data, static_cast<size_t>(size), PDC_FILE_READ);
        if (src == nullptr)
            pdc_rethrow(pdc);
    }
    s->lin_jov = jov_new(pdc);
    jov_src_make(s->lin_jov, src, "", JOV_REPAIR_NONE);

    /* the final document keeps the first pass's ID */
    pdc_outctl oc = s->lin_settings;
    oc.docid1 = oc.docid2 = pdc_get_digest(p->output);
    // The rewriting code opens a target itself only for a real filename. For a client stream, a
    // write procedure, standard output ("-") or a virtual file the result is built in memory
    // first.
    const bool to_file = doc->filename != nullptr && !doc->createpvf && doc->fp == nullptr &&
                         doc->writeproc == nullptr && std::strcmp(doc->filename, "-") != 0;
    oc.filename = to_file ? doc->filename : nullptr;
    oc.fp = nullptr;
    oc.writeproc = nullptr;

    if (doc->linearize) {
        s->lin = jov_lin_new(pdc);
        jov_lin_init(s->lin, s->lin_jov, doc->compatibility, &oc, doc->xmp,
                     first_in_memory, nullptr, doc->tempdirname,
                     doc->optimize ? JOV_OPT_ALL : 0);
        pdc_off_t len = 0;
        s->lin_result = jov_linearize(s->lin, &len);
        s->lin_result_len = len;
    } else {
        optimize_document(p, doc, s->lin_jov, &oc);
    }
    // Drops the linearizer, the reader and the first pass but keeps lin_result, which is still to
    // be delivered or fetched.
    pdf_cleanup_linearization(p, pdc_false);

    // If there is neither a target nor a filename, or the document goes to a virtual file, the
    // result stays in lin_result for pdf__get_buffer. In the other memory cases it is sent out now
    // and freed.
    if (!to_file && !doc->createpvf && (doc->fp != nullptr || doc->writeproc != nullptr ||
                                        doc->filename != nullptr)) {
        deliver_result(p, doc, s->lin_result, s->lin_result_len);
        pdc_free(pdc, s->lin_result);
        s->lin_result = nullptr;
        s->lin_result_len = 0;
    }
}

int begin_document_internal(PDF *p, const char *filename, FILE *fp, PDF_writeproc writeproc,
                            const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_document *doc = pdf_init_get_document(p);
    // A first value without the option list, for the case that parsing the list itself fails; it
    // is read again as soon as the list is available.
    int errpol = pdf_get_errorpolicy(p, nullptr, errpol_return);

    // Counted before anything can fail, so a failed attempt uses up a number too, and state kept
    // under an earlier number is not mistaken for that of this document.
    doc->doc_counter++;
    /* the list settles the version its options are checked against: it is
     * parsed at the highest one and checked once the version is settled */
    const int old_compatibility = pdc->compatibility;
    const int old_doc_compatibility = p->document->compatibility;
    pdc_try_frame frame(pdc);
    try {
        pdc->compatibility = PDF_2_0;
        pdc_optlist_guard opts(pdc, optlist, begin_document_options);
        pdc_resopt *r = opts.get();
        errpol = pdf_get_errorpolicy(p, r, errpol_return);

        const char **groups = nullptr;
        int n_groups = 0;
        pdc_bool objstm_given = pdc_false;
        read_begin_options(p, doc, r, optlist, &objstm_given, &groups, &n_groups);

        // A virtual file needs a name and excludes a client stream or write procedure. In those
        // cases the option is dropped with a warning and not treated as an error.
        if (doc->createpvf && (filename == nullptr || *filename == 0 || fp != nullptr ||
                               writeproc != nullptr)) {
            pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "createpvf");
            doc->createpvf = pdc_false;
        }
        settle_versions(p, doc, objstm_given);
        pdc_check_optversions(pdc, r);

        if (filename != nullptr && *filename != 0)
            pdc_replace_string(p->core, &doc->filename, filename);
        doc->fp = fp;
        doc->writeproc = writeproc;

        // Tested after the versions are settled, since PDF/A-1a turns tagging on by itself and the
        // version may have been forced.
        if (doc->tagged && doc->compatibility < PDF_1_4)
            pdf_raise<PDC_E_OPT_NOT_SUPP>(pdc, "tagged", version_name(doc->compatibility));

        // groups points into the parsed option list, so it must be used while the guard above is
        // alive.
        pdf_init_pages(p, groups, n_groups);
        pdf_init_hypertext_doc(p);
        if (r != nullptr)
            get_document_common_options(p, r, -1);

        /* the document's XMP: the client's, or the one built from the
         * information entries */
        doc->xmp = pdf_read_metadata(p, r, pdc_xmp_document);
        // Without a packet from the client, one is created when XMP is due, whether by option,
        // PDF/A or a PDF/X flavour.
        if (doc->xmp == nullptr && doc->autoxmp)
            doc->xmp = pdc_xmp_create_packet(pdc, pdc_xmp_document, 1, doc->pdfa != 0 ? 3 : 2,
                                             doc->pdfa != 0, pdc_true);

        /* document ID from the output target, options and time */
        pdc_output *out = p->output;
        pdc_init_digest(out);
        if (filename != nullptr)
            pdc_update_digest(out, filename, std::strlen(filename));
        /* the option list may hold passwords, and the digest input is logged */
        pdc_update_digest(out, &p, sizeof p);
        // The counter makes the IDs of two documents differ even if the same object writes them
        // under the same name with the same permissions.
        pdc_update_digest(out, &doc->doc_counter, sizeof doc->doc_counter);
        if (doc->permissions_text != nullptr)
            pdc_update_digest(out, doc->permissions_text, std::strlen(doc->permissions_text));
        pdc_finish_digest(out, pdc_true);

        pdc_outctl oc;
        pdc_init_outctl(&oc);
        oc.flush = doc->flush;
        // Cuts the internal value down to the seven defined flags: the full set 255 becomes 127,
        // and 254 from "nobookmarks" becomes 126.
        oc.objstm_flags = doc->objectstreams & 0x7F;
        oc.pdfa = doc->pdfa;
        oc.pdfx_family = pdfx_table[doc->pdfx].family;
        oc.pdfx_variant = pdfx_table[doc->pdfx].variant;
        oc.pdfx_year = pdfx_table[doc->pdfx].year;
        oc.pwencoding = doc->pwencoding;
        // The attachment password serves as both user and master password, and the flag tells the
        // writer to restrict encryption to attachments. Permissions are not passed on in this
        // branch.
        if (doc->attachment_password != nullptr) {
            oc.userpw = doc->attachment_password;
            oc.masterpw = doc->attachment_password;
            oc.attachonly = pdc_true;
            doc->attachment_only = pdc_true;
        } else {
            oc.userpw = doc->user_password;
            oc.masterpw = doc->master_password;
            oc.permissions = doc->permissions & ~PDC_PERM_PLAINMETADATA;
        }
        if (doc->permissions & PDC_PERM_PLAINMETADATA)
            doc->plainmetadata = oc.plainmeta = pdc_true;
        // The longer key goes with the encryption of PDF 1.7 extension level 3 and later; older
        // documents use 16.
        oc.keylen = doc->compatibility >= PDF_1_7EXT3 ? 32 : 16;

        // Exactly one kind of target is set, with the client's stream first, then the write
        // procedure, then the filename. With createpvf or without a name nothing is set, and the
        // writer collects the document in memory.
        if (fp != nullptr) {
            oc.fp = fp;
        } else if (writeproc != nullptr) {
            oc.writeproc = writeproc_wrapper;
        } else if (!doc->createpvf) {
            oc.filename = doc->filename;
        }
        doc->in_memory = fp == nullptr && writeproc == nullptr &&
                         (doc->filename == nullptr || doc->createpvf);

        // Frees the rewritten result of the previous document as well. A pointer the client got
        // for it from PDF_get_buffer becomes invalid at this point.
        pdf_cleanup_linearization(p, pdc_true);
        if (doc->linearize || doc->optimize) {
            /* the final settings wait for the end; the first pass goes
             * unencrypted to memory or to a file nobody else can open */
            p->document->lin_settings = oc;
            // Just the settings that shape the content are copied. Passwords, permissions and the
            // target are held back for the final pass, as the reader has to be able to open this
            // one.
            pdc_outctl first;
            pdc_init_outctl(&first);
            first.flush = oc.flush;
            first.pdfa = oc.pdfa;
            first.pdfx_family = oc.pdfx_family;
            first.pdfx_variant = oc.pdfx_variant;
            first.pdfx_year = oc.pdfx_year;
            first.pwencoding = oc.pwencoding;
            // With inmemory no target is set, so the first pass is collected in the writer's
            // buffer, and lin_firstpass stays null; rewrite_document tells the two cases apart by
            // that.
            if (!doc->inmemory)
                first.fp = p->document->lin_firstpass = open_firstpass(p, doc);
            pdc_init_output(p, out, doc->compatibility, &first, nullptr);
        } else {
            if (!pdc_open_pdffile(pdc, &oc))
                pdc_rethrow(pdc);
            pdc_init_output(p, out, doc->compatibility, &oc, nullptr);
        }

        // The buffer is needed only if some kind of object is to be packed. The xref flag alone
        // does not count: 64 gives 0 here, while 126 gives 62.
        if (doc->objectstreams & ~PDC_OBJSTM_XREF & 0x7F)
            pdc__cos_setbuf(out, pdc_cos_newbuf(out, PDC_COS_BUFSIZE_DOC));

        pdf_init_colorspaces(p);
        pdf_init_extgstates(p);
        pdf_init_images(p);
        pdf_init_tagged(p, doc->tagged);
        if (r != nullptr) {
            char **rm = nullptr;
            // The role map goes into the structure state, so it has to wait until pdf_init_tagged
            // has run.
            int nrm = pdc_get_optvalues("rolemap", r, nullptr, &rm);
            if (nrm > 0)
                pdf_tagged_set_rolemap(p, "rolemap", nrm, rm);
        }
        pdf_init_layers(p);
        pdf_init_pattern(p);

        // One shared procedure-set object is written per document; pdf_get_procset_id hands out
        // its id.
        doc->procset_id = pdc_begin_obj(out, PDC_NEW_ID);
        pdc_puts(out, "[/PDF/ImageB/ImageC/ImageI/Text]\n");
        pdc_end_obj(out);

        pdf_init_pages2(p);
        pdf_write_attachments(p);
    } catch (const pdc_exception &) {
        // Both versions go back to their values from before the call, the partial output is
        // dropped and the module states are reset, so the object can begin another document. The
        // error policy then decides between a return value of -1 and raising the error again.
        frame.catch_intern();
        pdc->compatibility = old_compatibility;
        p->document->compatibility = old_doc_compatibility;
        pdc_abort_output(p->output);
        reset_document(p);
        if (errpol == errpol_return)
            return -1;
        pdc_rethrow(pdc);
    }

    // The scope changes only after everything has succeeded; until then the object does not count
    // as having an open document.
    pdf_set_scope(p, pdf_state_document);
    pdc_logg_cond(pdc, 1, trc_api, "[Begin document #%d]\n", doc->doc_counter);
    return 1;
}

}  // namespace

/* ====================================================================== */
/* the record and its setters                                              */
/* ====================================================================== */

void pdf_init_document_state(PDF *p)
{
    pdf_document_state *s = pdf_new_state<pdf_document_state>(p, "pdf_init_document_state");
    p->document = s;
    s->compatibility = PDF_1_7;
    s->pdfx_year = 2001;
}

// With full false the rewritten result is kept; with full true it goes too. Can be called
// repeatedly and at any stage, since what is missing is skipped.
void pdf_cleanup_linearization(PDF *p, pdc_bool full)
{
    pdf_document_state *s = p->document;
    if (s == nullptr)
        return;
    // The linearizer goes before the reader it was set up with. The field is cleared before the
    // delete call here and below, so that a nested cleanup does not release the same object twice.
    if (s->lin != nullptr) {
        jov_lin *l = s->lin;
        s->lin = nullptr;
        jov_lin_delete(l);
    }
    if (s->lin_jov != nullptr) {
        jov *j = s->lin_jov;
        s->lin_jov = nullptr;
        jov_delete(j);
    }
    if (s->lin_firstpass != nullptr) {
        FILE *fp = s->lin_firstpass;
        s->lin_firstpass = nullptr;
        pdc_fclose_logg(p->core, fp);
    }
    if (full && s->lin_result != nullptr) {
        pdc_free(p->core, s->lin_result);
        s->lin_result = nullptr;
        s->lin_result_len = 0;
    }
}

void pdf_cleanup_document_state(PDF *p)
{
    pdf_document_state *s = p->document;
    if (s == nullptr)
        return;
    pdf_cleanup_linearization(p, pdc_true);
    if (s->memstream.capacity != 0)
        pdc_free_stream(p->core, &s->memstream);
    pdf_delete_state(p, p->document);
}

// Creates the record on first use, so the parameter setters can store values before a document
// begins. A new record starts with the version currently in effect for the object. Once created,
// it is reused from document to document until pdf_cleanup_document frees it.
pdf_document *pdf_init_get_document(PDF *p)
{
    if (p->document->record == nullptr) {
        pdf_document *doc = static_cast<pdf_document *>(
            pdc_calloc(p->core, sizeof(pdf_document), "pdf_init_get_document"));
        init_document_fields(doc);
        doc->compatibility = p->document->compatibility;
        p->document->record = doc;
    }
    return p->document->record;
}

// For the end of the library object. In contrast to reset_document it frees the record too, and
// with it the document counter.
void pdf_cleanup_document(PDF *p)
{
    if (p->document == nullptr || p->page == nullptr)
        return;
    if (p->document->record == nullptr && p->page->doc_pages == nullptr)
        return;
    // Outside the object scope a document is still open, so its unfinished output is dropped
    // before the states are reset.
    if (pdf_get_scope(p) != pdf_state_object)
        pdc_abort_output(p->output);
    reset_document(p);
    if (p->document->record != nullptr) {
        pdf_document *doc = p->document->record;
        p->document->record = nullptr;
        pdc_free(p->core, doc);
    }
}

// A PDF/X setting already made decides the version, and the value is then ignored without a
// message. Otherwise it is stored in three places, because the record, the document state and the
// core are read separately. An unknown word raises even if the value would be ignored.
void pdf_set_compatibility(PDF *p, const char *compatibility)
{
    int code = pdc_get_keycode_ci(compatibility, pdc_compatibility_keylist);
    if (code == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_BAD_PAR_KEY>(p->core, compatibility, "compatibility");
    pdf_document *doc = pdf_init_get_document(p);
    if (doc->pdfx == 0) {
        doc->compatibility = code;
        p->document->compatibility = code;
        p->core->compatibility = code;
    }
}

// Null or an empty string means no PDF/X. The code is stored in the record alone;
// p->document->pdfx follows when a document begins.
void pdf_set_pdfx(PDF *p, const char *pdfx)
{
    int code = 0;
    if (pdfx != nullptr && *pdfx != 0) {
        code = pdc_get_keycode_ci(pdfx, pdf_pdfx_keylist);
        if (code == PDC_NO_KEYCODE)
            pdf_raise<PDC_E_BAD_PAR_KEY>(p->core, pdfx, "pdfx");
    }
    pdf_document *doc = pdf_init_get_document(p);
    doc->pdfx = code;
    // Passwords or permissions stored earlier make this raise for a PDF/X flavour, and the
    // record's version is changed to the one the flavour demands.
    check_pdfx(p, doc);
}

void pdf_set_flush(PDF *p, const char *flush)
{
    // Has an effect for direct users and the C++ binding alone. For other bindings it returns
    // before the word is even looked at, so a wrong word raises nothing there.
    if (p->core->binding != nullptr && std::strcmp(p->core->binding, "C++") != 0)
        return;
    int code = pdc_get_keycode_ci(flush, pdf_flush_keylist);
    if (code == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_BAD_PAR_KEY>(p->core, flush, "flush");
    pdf_init_get_document(p)->flush = code;
}

// Null or an empty string resets the mode to 0, not chosen, which is different from the word
// "none" with code 1.
void pdf_set_openmode(PDF *p, const char *openmode)
{
    int code = 0;
    if (openmode != nullptr && *openmode != 0) {
        code = pdc_get_keycode_ci(openmode, pdf_openmode_keylist);
        if (code == PDC_NO_KEYCODE)
            pdf_raise<PDC_E_BAD_PAR_KEY>(p->core, openmode, "openmode");
        check_openmode(p, code);
    }
    pdf_init_get_document(p)->openmode = code;
}

// Fills in bookmarks (2) where the client made no choice. An explicit mode stays, including
// "none".
void pdf_fix_openmode(PDF *p)
{
    pdf_document *doc = pdf_init_get_document(p);
    if (doc->openmode == 0)
        doc->openmode = 2;
}

void pdf_set_uri(PDF *p, const char *uri)
{
    pdc_replace_string(p->core, &pdf_init_get_document(p)->uri, uri);
}

void pdf_set_viewerpreference(PDF *p, const char *optlist)
{
    add_viewerpreferences(p, pdf_init_get_document(p), optlist);
}

void pdf_set_security(PDF *p, const char *key, const char *value)
{
    pdc_core *pdc = p->core;
    pdf_document *doc = pdf_init_get_document(p);
    const int family = pdfx_table[doc->pdfx].family;

    if (pdc_stricmp(key, "masterpassword") == 0) {
        if (doc->pdfx != 0)
            pdf_raise<PDF_E_MASTER_PW_NOT>(pdc);
        free_secret(p, &doc->master_password);
        doc->master_password = pdc_strdup(pdc, value);
    } else if (pdc_stricmp(key, "userpassword") == 0) {
        if (doc->pdfx != 0)
            pdf_raise<PDF_E_USER_PW_NOT>(pdc);
        free_secret(p, &doc->user_password);
        doc->user_password = pdc_strdup(pdc, value);
    } else if (pdc_stricmp(key, "permissions") == 0) {
        // The test on the family refuses permissions for the rows of pdfx_table with family 2 and
        // above.
        if (family >= 2)
            pdf_raise<PDF_E_PERM_SETTINGS_NOT>(pdc);
        int bits = pdc_get_keymask_ci(pdc, "permissions", value, pdc_permissions_keylist);
        if (bits == PDC_NO_KEYCODE)
            pdf_raise<PDC_E_BAD_PAR_KEY>(pdc, value, "permissions");
        // The master password has to be set before the permissions; the order of the parameter
        // calls therefore matters. The option list has no such order, as settle_versions checks it
        // as a whole.
        if (doc->master_password == nullptr)
            pdf_raise<PDC_E_PERM_SETTING_REQ>(pdc, value);
        // Checked against the record's version at this moment. settle_versions checks again when
        // the document begins, since the version may have changed by then.
        if (!pdc_check_permissions(doc->compatibility, bits & ~PDC_PERM_PLAINMETADATA))
            pdf_raise<PDC_E_PERM_SETTING_NOT>(pdc, value, version_name(doc->compatibility));
        doc->permissions = bits;
        pdc_replace_string(p->core, &doc->permissions_text, value);
    }
}

// Collects names for the name trees; they are written when the document ends. The name is copied,
// so the caller keeps its own string. A name counts as a duplicate only within its type.
void pdf_insert_name(PDF *p, const char *name, int type, pdc_id obj_id)
{
    pdc_core *pdc = p->core;
    pdf_document *doc = pdf_init_get_document(p);
    for (int i = 0; i < doc->names_number; i++) {
        pdf_name &n = doc->names[i];
        if (n.type == type && std::strcmp(n.name, name) == 0) {
            pdc_warning<PDF_E_DUPLICATE_NAME_TREE>(pdc, name,
                                                   pdc_get_keyword(type, pdf_treetype_keylist));
            // A repeated name raises a warning and changes no count: the entry keeps the object id
            // it was first given. The copy is made before the old string is freed, which holds
            // even if the caller passed the stored string itself.
            char *copy = pdc_strdup(pdc, name);
            pdc_free(pdc, n.name);
            n.name = copy;
            return;
        }
    }
    // The array starts with room for 256 names and doubles when full, so the 257th name enlarges
    // it to 512. Growing may move the array, and pointers to entries are not valid beyond this
    // call.
    if (doc->names_number == doc->names_capacity) {
        int cap = doc->names_capacity == 0 ? 256 : doc->names_capacity * 2;
        doc->names = static_cast<pdf_name *>(pdc_realloc(
            pdc, doc->names, sizeof(pdf_name) * static_cast<size_t>(cap), "pdf_insert_name"));
        doc->names_capacity = cap;
    }
    pdf_name &n = doc->names[doc->names_number];
    n.name = pdc_strdup(pdc, name);
    n.obj_id = obj_id;
    n.type = type;
    // Counted only after the entry is complete; if copying the name fails, the unfinished slot is
    // not visible to the cleanup.
    doc->names_number++;
    pdc_logg_cond(pdc, 3, trc_document, "\t\t[%d] Name of type \"%s\" inserted: %s\n",
                  doc->names_number - 1, pdc_get_keyword(type, pdf_treetype_keylist), name);
}

// Searches in insertion order from the front, which does not need the array to be sorted. An
// unknown name, a null name or a missing record all give PDC_BAD_ID.
pdc_id pdf_get_id_from_nametree(PDF *p, int type, const char *name)
{
    pdf_document *doc = p->document->record;
    if (doc == nullptr || name == nullptr)
        return PDC_BAD_ID;
    for (int i = 0; i < doc->names_number; i++)
        if (doc->names[i].type == type && pdc_wstrcmp(doc->names[i].name, name) == 0)
            return doc->names[i].obj_id;
    return PDC_BAD_ID;
}

// Finds the name number n, counted from 0, of one type at or after index start, and stores its
// index in found. With the types D J D D, start 1 and n 1 it skips J, passes the D at 2 and
// returns the one at 3. If there are too few names, it returns null and leaves found alone.
const char *pdf_get_numbered_name(PDF *p, int type, int start, int *found, int n)
{
    pdf_document *doc = p->document->record;
    if (doc == nullptr)
        return nullptr;
    for (int i = start < 0 ? 0 : start; i < doc->names_number; i++) {
        if (doc->names[i].type != type)
            continue;
        if (n-- == 0) {
            if (found != nullptr)
                *found = i;
            return doc->names[i].name;
        }
    }
    return nullptr;
}

// Writes one type as a tree of two levels: a root with /Kids and leaves of up to 32 names. Needs
// the array converted and sorted by prepare_names. A type without names writes nothing and gives
// PDC_BAD_ID.
pdc_id pdf_write_names(PDF *p, int type)
{
    pdf_document *doc = p->document->record;
    pdc_output *out = p->output;
    int total = 0;
    for (int i = 0; i < doc->names_number; i++)
        if (doc->names[i].type == type)
            total++;
    if (total == 0)
        return PDC_BAD_ID;

    // Rounds up: 70 names give (70 + 31) / 32 = 3 leaves, with 32, 32 and 6 names.
    const int leaves = (total + 31) / 32;
    pdc_id *leaf_ids = static_cast<pdc_id *>(pdc_malloc_tmp(
        p->core, sizeof(pdc_id) * static_cast<size_t>(leaves), "pdf_write_names", nullptr,
        nullptr));
    // The leaf ids are reserved first, because the root is written before the leaves and already
    // refers to them.
    for (int k = 0; k < leaves; k++)
        leaf_ids[k] = pdc_alloc_id(out);

    pdc_id root = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_begin_dict(out);
    pdc_puts(out, "/Kids");
    pdc_begin_array(out);
    for (int k = 0; k < leaves; k++)
        pdc_objref_c(out, leaf_ids[k]);
    pdc_end_array_c(out);
    pdc_end_dict(out);
    pdc_end_obj(out);

    int start = 0;
    for (int k = 0; k < leaves; k++) {
        const int count = k < leaves - 1 ? 32 : total - 32 * k;
        int first = 0, last = 0;
        // The first call finds the first name of this type from start on, the second the last name
        // of the leaf, count - 1 further. Both results always exist, since count never exceeds the
        // names of the type that are left.
        pdf_get_numbered_name(p, type, start, &first, 0);
        pdf_get_numbered_name(p, type, first, &last, count - 1);
        pdc_begin_obj(out, leaf_ids[k]);
        pdc_begin_dict(out);
        pdc_puts(out, "/Limits");
        pdc_begin_array(out);
        put_name_string(p, doc->names[first].name);
        put_name_string(p, doc->names[last].name);
        pdc_end_array_c(out);
        pdc_puts(out, "/Names");
        pdc_begin_array(out);
        for (int i = first; i <= last; i++) {
            // Names of other types can lie between first and last, because the array holds the
            // types mixed.
            if (doc->names[i].type != type)
                continue;
            put_name_string(p, doc->names[i].name);
            pdc_objref_c(out, doc->names[i].obj_id);
            pdc_puts_nl(out);
        }
        pdc_end_array_c(out);
        pdc_end_dict(out);
        pdc_end_obj(out);
        // The next leaf starts behind the last name used, so no name is written twice or left out.
        start = last + 1;
    }
    pdc_free_tmp(p->core, leaf_ids);
    return root;
}

pdc_bool pdf_get_plainmetadata(PDF *p)
{
    return p->document->record != nullptr && p->document->record->plainmetadata;
}

pdc_bool pdf_is_autoxmp(PDF *p)
{
    return p->document->record != nullptr && p->document->record->autoxmp;
}

pdc_xmp *pdf_get_doc_xmp(PDF *p)
{
    return p->document->record != nullptr ? p->document->record->xmp : nullptr;
}

// The first text wins: later calls and a null text are ignored. The bytes are copied and get a
// terminating zero that is not part of the stored length. write_document prefers this text to the
// packet in the record.
void pdf_keep_docinfo_metadata(PDF *p, const char *text, size_t len)
{
    pdf_document *doc = pdf_init_get_document(p);
    if (doc->xmp_text != nullptr || text == nullptr)
        return;
    doc->xmp_text = static_cast<char *>(pdc_malloc(p->core, len + 1, "pdf_keep_docinfo_metadata"));
    std::memcpy(doc->xmp_text, text, len);
    doc->xmp_text[len] = 0;
    doc->xmp_textlen = len;
}

pdc_id pdf_get_procset_id(PDF *p)
{
    return p->document->record != nullptr ? p->document->record->procset_id : PDC_BAD_ID;
}

/* ====================================================================== */
/* public functions                                                        */
/* ====================================================================== */

int pdf__begin_document(PDF *p, const char *filename, int len, const char *optlist)
{
    // A length of -1 marks the filename argument as an open FILE pointer passed through the string
    // parameter, hence the casts. The stream goes on to the writer as the target.
    if (len == -1)
        return begin_document_internal(p, nullptr, reinterpret_cast<FILE *>(
                                                       const_cast<char *>(filename)),
                                       nullptr, optlist);
    const char *name = nullptr;
    // A first byte of 0 does not mean an empty name if a length is given, as in two-byte strings.
    // With no name at all the document is built in memory and fetched with PDF_get_buffer.
    if (filename != nullptr && (*filename != 0 || len > 0))
        name = pdf_convert_filename(p, filename, len, "filename", 0x800000);
    return begin_document_internal(p, name, nullptr, nullptr, optlist);
}

void pdf__begin_document_callback(PDF *p, PDF_writeproc writeproc, const char *optlist)
{
    if (writeproc == nullptr)
        pdf_raise<PDC_E_PAR_EMPTY>(p->core, "writeproc");
    begin_document_internal(p, nullptr, nullptr, writeproc, optlist);
}

void pdf__end_document(PDF *p, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_document *doc = pdf_init_get_document(p);

    pdc_try_frame frame(pdc);
    try {
        pdf_check_suspended_pages(p);
        {
            pdc_optlist_guard opts(pdc, optlist, end_document_options);
            // -2 marks the labels as belonging to pages; at the end the pages exist, so they can
            // be named directly.
            if (opts.get() != nullptr)
                get_document_common_options(p, opts.get(), -2);
            pdc_resopt *md = pdf_parse_metadata_optlist(p, opts.get());
            // Metadata given at the end is merged into the packet from the beginning. Otherwise a
            // packet is created if XMP is due and none exists, for instance when autoxmp is given
            // only here.
            if (md != nullptr) {
                pdc_xmp *x = pdf_update_metadata_option(p, doc->xmp, nullptr, 0, md, pdc_true,
                                                        pdc_xmp_document);
                pdc_cleanup_optionlist(pdc, md);
                doc->xmp = x;
            } else if (doc->xmp == nullptr && doc->autoxmp) {
                doc->xmp = pdc_xmp_create_packet(pdc, pdc_xmp_document, 1,
                                                 doc->pdfa != 0 ? 3 : 2, doc->pdfa != 0,
                                                 pdc_true);
            }
        }
        // Attachments may be given at the end as well, so they are written before the
        // document-level objects.
        pdf_write_attachments(p);
        write_document(p, doc);
        // The first pass must be complete, with its cross-reference data, before rewrite_document
        // reads it back.
        pdc_close_output(p->output);
        if (doc->linearize || doc->optimize)
            rewrite_document(p, doc);
        if (doc->createpvf) {
            long size = 0;
            // Passes false for api, because the checks for client calls would raise here: they
            // refuse a document with createpvf. The virtual file gets a copy of the data, so it
            // does not depend on the buffer that is reused later.
            const char *data = pdf__get_buffer(p, &size, pdc_false);
            pdc__create_pvf(pdc, doc->filename, data, static_cast<size_t>(size), "copy");
        }
    } catch (const pdc_exception &) {
        frame.catch_intern();
        /* an incomplete document leaves no file behind */
        pdc_abort_output(p->output);
        pdf_cleanup_linearization(p, pdc_true);
        reset_document(p);
        pdc_rethrow(pdc);
    }

    // Logged just for a document written straight to a file: a rewritten one has a different final
    // size from that of this output.
    if (!doc->in_memory && doc->filename != nullptr && !doc->linearize && !doc->optimize)
        pdc_logg_cond(pdc, 1, trc_api, "[Size of document: %lld bytes]\n",
                      static_cast<long long>(pdc_tell_out(p->output)));
    int counter = doc->doc_counter;
    reset_document(p);
    pdc_logg_cond(pdc, 1, trc_api, "[End document #%d]\n\n", counter);
}

const char *pdf__get_buffer(PDF *p, long *size, pdc_bool api)
{
    pdf_document *doc = p->document->record;
    *size = 0;
    // These two checks apply to client calls alone. A document for a virtual file has no buffer to
    // fetch, and a rewritten one is not available before it has ended.
    if (api && doc != nullptr && doc->createpvf)
        pdf_raise<PDF_E_DONT_FETCH_BUFFER_CONTENTS_WHEN>(p->core);
    if (api && doc != nullptr && (doc->linearize || doc->optimize) &&
        pdf_get_scope(p) != pdf_state_object)
        pdf_raise<PDF_E_DONT_FETCH_BUFFER_CONTENTS_BEFORE>(p->core);
    pdf_document_state *s = p->document;
    if (s->lin_result != nullptr) {
        /* a rewritten document is handed out once */
        if (s->lin_result_len >= (static_cast<pdc_off_t>(1) << 31))
            pdf_raise<PDF_E_CANT_PROCESS_BUFFERS>(p->core);
        *size = static_cast<long>(s->lin_result_len);
        // The length is cleared but the memory stays, so the pointer just returned remains usable
        // and a second call reports 0 bytes. The memory is freed when the next document begins or
        // the object is deleted.
        s->lin_result_len = 0;
        return reinterpret_cast<const char *>(s->lin_result);
    }
    pdc_off_t n = 0;
    const pdc_byte *data = pdc_get_stream_contents(p->output, &n);
    if (n >= (static_cast<pdc_off_t>(1) << 31))
        pdf_raise<PDF_E_CANT_PROCESS_BUFFERS>(p->core);
    *size = static_cast<long>(n);
    // Without data the result is an empty string and not null, so a caller can use the pointer
    // together with the size 0.
    return data != nullptr ? reinterpret_cast<const char *>(data) : "";
}

/* The returned bytes stay valid until the next output operation. */
extern "C" const char *PDF_get_buffer(PDF *p, long *size)
{
    static const char fn[] = "PDF_get_buffer";
    const char *retval = nullptr;

    // Set before the API is entered, so the client sees 0 even if the call is refused or raises.
    if (size != nullptr)
        *size = 0;
    PDF_API_TRY(p) {
        if (size == nullptr) {
            /* enters the API under this function's name before it raises */
            pdf_missing_parameter(p, fn, "size");
        } else if (pdf_enter_api(p, fn, pdf_state_object | pdf_state_document,
                                 "(p_%p, &size_%p)\n", static_cast<void *>(p),
                                 static_cast<void *>(size))) {
            retval = pdf__get_buffer(p, size, pdc_true);
            pdc_logg_exit_api(p->core, pdc_false, "[%p, size=%ld]\n",
                              static_cast<const void *>(retval), *size);
        }
    } PDF_API_CATCH;
    return retval;
}
