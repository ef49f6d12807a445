/* Imported documents and pages in the library: opening and closing input
 * documents, pages as Form XObjects of the output, page information, the
 * PDF/X and PDF/A rules for imported material, and the legacy value and
 * parameter queries. */
#include "p_jov.h"
#include "p_refxobj.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "jov_layers.h"
#include "p_color.h"
#include "p_document.h"
#include "p_fit.h"
#include "p_image.h"
#include "p_handle.h"
#include "p_hyper.h"
#include "p_layer.h"
#include "p_page.h"
#include "p_params.h"
#include "p_xmp.h"
#include "pc_file.h"
#include "pc_optparse.h"
#include "pc_resource.h"
#include "pc_util.h"
#include "pc_virtfile.h"
#include "qorm.h"

namespace {

// Keeps the open input documents in a table, p->jov->docs, whose index is the document handle, and
// gives each opened page a slot in the image table, so a page handle is an image handle whose
// jov_document is not negative. open_document fills a document slot; pdf__open_jov_page runs the
// compatibility checks, has the page written as an XObject unless in infomode, and fills the image
// slot that the fit, info and box functions read later. Copied optional-content groups become
// layers when a document closes or in pdf_jov_collect_layers, which has to run before
// pdf_reset_jov drops the pending flags. Recoverable failures record a message and end in failed,
// where the error policy picks between raising and -1.
const pdc_keyconn requiredmode_keylist[] = {
    {"minimum", 0}, {"restricted", 1}, {"full", 2}, PDC_KEY_TERMINATE};
const pdc_keyconn repair_keylist[] = {
    {"force", JOV_REPAIR_FORCE}, {"auto", JOV_REPAIR_AUTO}, {"none", JOV_REPAIR_NONE},
    PDC_KEY_TERMINATE};
// No keyword maps to 0, so pdf__process_jov can read an action of 0 as "option not given".
const pdc_keyconn action_keylist[] = {{"copyoutputintent", 1}, PDC_KEY_TERMINATE};

const pdc_defopt pdf_open_jov_options[] = {
    {"infomode", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"inmemory", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"jovwarning", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"jovstrict", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"password", PDC_OT_STRING, 0u, 1, 1, 0, 65535, nullptr},
    {"requiredmode", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, requiredmode_keylist},
    {"repair", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, repair_keylist},
    {"errorpolicy", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_errpol_keylist},
    PDC_OPT_TERMINATE};

const pdc_defopt pdf_open_jov_page_options[] = {
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0, 64, nullptr},
    {"infomode", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"passthrough", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"jovwarning", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"jovstrict", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"jovusebox", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_usebox_keylist},
    {"cloneboxes", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"clippingarea", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_usebox_keylist},
    {"forcebox", PDC_OT_FLOAT, 0u, 4, 4, -PDC_FLOAT_MAX, PDC_FLOAT_MAX, nullptr},
    {"boxexpand", PDC_OT_FLOAT, 0u, 1, 4, -PDC_FLOAT_MAX, PDC_FLOAT_MAX, nullptr},
    {"iconname", PDC_OT_STRING, 0u, 1, 1, 1, 127, nullptr},
    {"metadata", PDC_OT_STRING, 0u, 1, 1, 0, PDC_INT_MAX, nullptr},
    {"layer", PDC_OT_LAYERHANDLE, 0u, 1, 1, 0, 0, nullptr},
    {"georeference", PDC_OT_STRING, 0u, 1, 1, 0, PDC_INT_MAX, nullptr},
    {"transparencygroup", PDC_OT_STRING, 0u, 1, 1, 0, PDC_INT_MAX, nullptr},
    {"ignorepdfversion", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"errorpolicy", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_errpol_keylist},
    {"reference", PDC_OT_STRING, 0u, 1, 1, 0, PDC_INT_MAX, nullptr},
    PDC_OPT_TERMINATE};

const pdc_defopt pdf_process_jov_options[] = {
    {"jovwarning", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"jovstrict", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"action", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, action_keylist},
    {"errorpolicy", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_errpol_keylist},
    PDC_OPT_TERMINATE};

// Codes 1 to 3 are answered from the page's image slot in pdf__info_jov_page; the codes from 20 on
// are handed unchanged to pdf_get_fitresults, so their numbers must stay in step with that
// function.
const pdc_keyconn info_jov_page_keylist[] = {
    {"pagewidth", 1}, {"pageheight", 2}, {"rotate", 3},
    {"mirroringx", 20}, {"mirroringy", 21}, {"fitscalex", 22}, {"fitscaley", 23},
    {"width", 24}, {"height", 25}, {"x1", 26}, {"y1", 27}, {"x2", 28}, {"y2", 29},
    {"x3", 30}, {"y3", 31}, {"x4", 32}, {"y4", 33}, {"boundingbox", 34},
    {"clippingpath", 35}, PDC_KEY_TERMINATE};

/* page box names by box code (0 default is the crop box) */
const char *box_paths[] = {"/CropBox", "/ArtBox", "/BleedBox", "/CropBox", "/MediaBox",
                           "/TrimBox"};

/* rows: output flavour 1..9, columns: input flavour 1..9 */
const pdc_byte pdfx_compatible[9][9] = {
    {1, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 0, 0, 0, 0},
    {1, 0, 0, 1, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 1, 1, 0, 0},
    {1, 1, 0, 1, 1, 1, 1, 0, 0}, {1, 1, 0, 1, 1, 1, 1, 1, 1}, {1, 1, 0, 1, 1, 1, 1, 1, 1},
};

pdf_jov_state &jst(PDF *p) { return *p->jov; }

// A handle is live while its slot holds a jov. Closing a document clears j, so the old handle is
// refused until free_doc_entry gives the same index to a later document.
pdc_bool check_doc_handle(PDF *p, int handle)
{
    pdf_jov_state &st = jst(p);
    return handle >= 0 && handle < (int) st.docs.size() && st.docs[(size_t) handle].j != nullptr;
}


/* -1, or the recorded error raised */
int failed(PDF *p, pdc_bool raise)
{
    if (raise)
        pdc_rethrow(p->core);
    return -1;
}

/* The error policy of an import call: the option errorpolicy wins, then
 * the option jovwarning (true: exception), then the library's setting,
 * whose legacy value follows the parameter jovwarning. */
pdc_bool raises(PDF *p, pdc_resopt *r)
{
    // The setting errpol_forced is tested first and beats even an errorpolicy option in the call.
    // Otherwise an errorpolicy option with the value legacy counts as not given and falls through
    // to jovwarning. Example: library setting exception, option errorpolicy=return: pol becomes
    // errpol_return and the result is false. The queries pass a null r and so follow the library's
    // setting alone.
    int pol = p->params->errorpolicy;
    if (pol == errpol_forced)
        return pdc_true;
    int opt = errpol_legacy;
    pdc_bool warn = pdc_false;
    if (r != nullptr && pdc_get_optvalues("errorpolicy", r, &opt, nullptr) > 0 &&
        opt != errpol_legacy)
        pol = opt;
    else if (r != nullptr && pdc_get_optvalues("jovwarning", r, &warn, nullptr) > 0)
        pol = warn ? errpol_exception : errpol_return;
    else if (pol == errpol_legacy)
        pol = p->params->debug_flags[(int) 'p'] ? errpol_exception : errpol_return;
    return pol == errpol_exception || pol == errpol_forced;
}

int output_version(PDF *p)
{
    // While an output document is open its own record decides; before that, the value kept in the
    // document state stands in for it.
    pdf_document *doc = p->document->record;
    return doc != nullptr ? doc->compatibility : p->document->compatibility;
}

std::string version_text(int code)
{
    char buf[16];
    // Drops the extension level: 173 gives 173 / 100 = 1 and 73 / 10 = 7, hence "1.7"; 200 gives
    // "2.0".
    std::snprintf(buf, sizeof buf, "%d.%d", code / 100, (code % 100) / 10);
    return buf;
}

/* the output document's flavour codes */
int output_pdfx(PDF *p)
{
    pdf_document *doc = p->document->record;
    return doc != nullptr ? doc->pdfx : 0;
}

int output_pdfa(PDF *p)
{
    pdf_document *doc = p->document->record;
    return doc != nullptr ? doc->pdfa : 0;
}

// True when the input's PDF/X flavour may go into the output's flavour and the output intents
// agree. The table has the output as row and the input as column, both less 1: output code 4 takes
// the input codes 1 and 4, for instance. On false an error message has been set for the caller to
// raise or leave recorded.
pdc_bool check_pdfx_compatibility(PDF *p, jov *j)
{
    pdc_core *pdc = p->core;
    const char *fn = JOV_get_filename(j);
    const char *ident = "none";
    {
        pdc_try_frame frame(pdc);
        try {
            ident = jov_src_get_pdfx(j);
        } catch (const pdc_exception &) {
            // An exception while the flavour is read counts as "no PDF/X", unless
            // pdc_check_rethrow passes it on. The caller then gets the ordinary refusal message.
            frame.catch_intern();
            pdc_check_rethrow(pdc);
            ident = "none";
        }
    }
    if (std::strcmp(ident, "none") == 0) {
        pdc_set_errmsg<PDF_E_CANT_OPEN_PDF_IMPORT_NOT_PDFX>(pdc, fn);
        return pdc_false;
    }
    int in = pdc_get_keycode(ident, pdf_pdfx_keylist);
    int out = output_pdfx(p);
    // Both codes are checked against 1..9 before they index the table, so an identifier outside
    // the known flavours is refused as incompatible.
    if (in < 1 || in > 9 || out < 1 || out > 9 || !pdfx_compatible[out - 1][in - 1]) {
        pdc_set_errmsg<PDF_E_CANT_OPEN_PDF_IMPORT_INCOMPATIBLE_PDFX>(pdc, fn);
        return pdc_false;
    }
    return pdf_check_output_intent(p, j);
}

pdc_bool check_pdfa_compatibility(PDF *p, jov *j)
{
    pdc_core *pdc = p->core;
    const char *fn = JOV_get_filename(j);
    const char *id = jov_src_get_pdfa(j);
    if (id[0] == '0') {
        pdc_set_errmsg<PDF_E_CANT_OPEN_PDF_IMPORT_NOT_PDFA>(pdc, fn);
        return pdc_false;
    }
    /* only a PDF/A-1b output takes PDF/A-1a and PDF/A-1b inputs */
    if (output_pdfa(p) == 2 && id[0] == '1' && (id[1] == 'a' || id[1] == 'b'))
        return pdf_check_output_intent(p, j);
    pdc_set_errmsg<PDF_E_CANT_OPEN_PDF_IMPORT_INCOMPATIBLE_PDFA>(pdc, fn);
    return pdc_false;
}

/* d's optional content, read once */
const jov_ocprops &ocprops_of(pdf_jov_document &d)
{
    // Reading happens on first use and the result stays in the slot until release_document resets
    // it. Both collect_layers and seed_layers come through here, so neither reads the groups a
    // second time.
    if (!d.ocprops) {
        d.ocprops.reset(new jov_ocprops);
        jov_read_ocprops(d.j, d.ocprops.get());
    }
    return *d.ocprops;
}

/* The groups of optional content that d's pages copied into the output
 * go to the layers.  Optional content is no part of PDF/A-1, nor of the
 * PDF/X flavours below PDF 1.5: there the groups stay out. */
void collect_layers(PDF *p, pdf_jov_document &d)
{
    if (!d.layers_pending || d.j == nullptr || p->layers == nullptr)
        return;
    // Cleared before the work starts, so a document collected once adds no second set of layers
    // when it is closed later.
    d.layers_pending = pdc_false;
    const jov_ocprops &oc = ocprops_of(d);
    if (oc.groups.empty())
        return;
    std::vector<long> ids;
    // ids runs parallel to oc.groups: ids[i] is the output object of group i, and a value that is
    // not positive means the group was not copied.
    jov_ocprops_output_ids(d.j, oc, &ids);
    // Copies are recorded under the key of the source file, not under the handle, so that
    // seed_layers can still find them after this document is closed. This comes before the flavour
    // test below: the groups are in the output even where no layers are made from them. emplace
    // keeps the first copy of a group if one is already recorded.
    std::unordered_map<int, long> &copies = jst(p).group_copies[jov_ocprops_source_key(d.j)];
    for (size_t i = 0; i < ids.size(); i++)
        if (ids[i] > 0)
            copies.emplace(oc.groups[i], ids[i]);
    if (p->document->compatibility < PDF_1_5 && (output_pdfa(p) != 0 || output_pdfx(p) != 0))
        return;
    pdf_layer_add_imported(p, oc, ids);
}

/* Before a page of doc is first made into the output: the groups that
 * another handle of the same file copied there are the ones its pages
 * refer to, one layer for each source group (readers tell groups apart by
 * their dictionaries, not only by their objects). */
void seed_layers(PDF *p, int doc)
{
    pdf_jov_state &st = jst(p);
    pdf_jov_document &d = st.docs[(size_t) doc];
    if (d.layers_seeded)
        return;
    // Set even when nothing is found to seed, so the search runs once for each document and
    // output. pdf_reset_jov clears the flag for the next output.
    d.layers_seeded = pdc_true;
    // A quick test for possible copies: either a collected document left some, or another open
    // document has groups still pending. With a single input the function ends here without
    // working out the source key.
    bool others = !st.group_copies.empty();
    for (size_t i = 0; i < st.docs.size() && !others; i++)
        others = (int) i != doc && st.docs[i].j != nullptr && st.docs[i].layers_pending;
    if (!others)
        return;
    const std::string key = jov_ocprops_source_key(d.j);
    // Built from two sources: the copies already collected, then those of open documents with the
    // same source key that are still pending. The collected ones go in first, and emplace does not
    // replace them, so a group known from both keeps its collected object.
    std::unordered_map<int, long> copies;
    auto known = st.group_copies.find(key);
    if (known != st.group_copies.end())
        copies = known->second;
    for (size_t i = 0; i < st.docs.size(); i++) {
        pdf_jov_document &e = st.docs[i];
        if ((int) i == doc || e.j == nullptr || !e.layers_pending ||
            jov_ocprops_source_key(e.j) != key)
            continue;
        const jov_ocprops &oc = ocprops_of(e);
        std::vector<long> ids;
        jov_ocprops_output_ids(e.j, oc, &ids);
        for (size_t g = 0; g < ids.size(); g++)
            if (ids[g] > 0)
                copies.emplace(oc.groups[g], ids[g]);
    }
    // Has to happen before JOV_make_template copies the page; a group copied without this would
    // become a second output object for the same source group.
    if (!copies.empty())
        jov_ocprops_seed(d.j, ocprops_of(d), copies);
}

/* frees a table entry and what it holds */
void release_document(PDF *p, pdf_jov_document &d)
{
    // The order follows who uses what: the query context was opened on the jov, and the jov may
    // have been opened on a file that reads from inmem, so the buffer goes last. Assigning an
    // empty entry then frees the client procedures and cached optional content and sets j to null,
    // which marks the slot as free.
    if (d.locked)
        pdc_unlock_pvf(p->core, d.filename.c_str());
    jov_qorm_delete(d.qorm);
    if (d.j != nullptr)
        jov_delete(d.j);
    if (d.inmem != nullptr)
        pdc_free(p->core, d.inmem);
    d = pdf_jov_document();
}

// Returns the index of the first free slot, doubling the table when it is full: with 16 documents
// open it grows to 32 and returns 16. The slot is not reserved until the caller sets j. Growing
// moves the entries, so a reference into st.docs taken before this call must not be used after it.
int free_doc_entry(PDF *p)
{
    pdf_jov_state &st = jst(p);
    for (size_t i = 0; i < st.docs.size(); i++)
        if (st.docs[i].j == nullptr)
            return (int) i;
    size_t n = st.docs.size();
    st.docs.resize(n == 0 ? 16 : 2 * n);
    return (int) n;
}

/* every imported page of doc, or of all documents with -1, in the
 * current output document */
template <class F>
void for_each_page(PDF *p, int doc, F f)
{
    // The image table also holds ordinary images, which have a negative jov_document and are
    // skipped. f may release the slot it is given, since the loop goes by index and tests in_use
    // afresh for each one.
    pdf_image_state *s = p->images;
    if (s == nullptr || s->images == nullptr)
        return;
    for (int i = 0; i < s->images_capacity; i++)
        if (s->images[i].in_use && s->images[i].jov_document >= 0 &&
            (doc == -1 || s->images[i].jov_document == doc))
            f(i);
}

// Where the bytes of a document come from. filename selects the branch in open_document; client
// and size are read only when it is null.
struct open_source {
    const char *filename = nullptr;          /* null: client procedures */
    pdf_jov_client client{};
    pdc_off_t size = 0;
};

// client_read and client_seek adapt the core's calling form to the client's procedures. Their
// opaque is the pdf_jov_client kept in the document slot, and the client's own opaque is taken
// from inside it.
size_t client_read(void *opaque, void *buf, size_t size)
{
    pdf_jov_client *c = static_cast<pdf_jov_client *>(opaque);
    return c->readproc(c->opaque, buf, size);
}

int client_seek(void *opaque, pdc_off_t off)
{
    pdf_jov_client *c = static_cast<pdf_jov_client *>(opaque);
    return c->seekproc(c->opaque, static_cast<long>(off));
}

/* the common opener of documents from files and from client procedures */
int open_document(PDF *p, const open_source &src, const char *optlist)
{
    // Opens in stages: options, slot, file or procedures, access and flavour checks, query
    // context. From the moment d.j is set the slot counts as in use, so each failure that clears
    // ok ends in release_document below, which gives back whatever the stages had set up.
    pdc_core *pdc = p->core;
    pdf_jov_state &st = jst(p);
    pdc_optlist_guard opts(pdc, optlist, pdf_open_jov_options);
    pdc_resopt *r = opts.get();
    pdc_bool raise = raises(p, r);

    int requiredmode = 2;
    int repair = JOV_REPAIR_AUTO;
    pdc_bool infomode = pdc_false;
    pdc_bool inmemory = pdc_false;
    pdc_bool strict = p->params->jovstrict;
    std::string password;
    pdc_bool have_password = pdc_false;
    if (r != nullptr) {
        pdc_get_optvalues("requiredmode", r, &requiredmode, nullptr);
        // infomode and requiredmode fill in for each other. infomode=true lowers requiredmode to
        // 0. Without infomode, a requiredmode below full turns infomode on: requiredmode=minimum
        // gives infomode true. An explicit infomode=false leaves requiredmode as given and keeps
        // the access and flavour checks below in force.
        pdc_bool given = pdc_get_optvalues("infomode", r, &infomode, nullptr) > 0;
        if (given && infomode)
            requiredmode = 0;
        else if (!given)
            infomode = requiredmode != 2;
        pdc_get_optvalues("inmemory", r, &inmemory, nullptr);
        pdc_get_optvalues("jovstrict", r, &strict, nullptr);
        char **pw = nullptr;
        if (pdc_get_optvalues("password", r, nullptr, &pw) > 0) {
            password = pw[0];
            // A given but empty password differs from none: it reaches the opener as an empty
            // string, where a missing option passes null.
            have_password = pdc_true;
        }
        pdc_get_optvalues("repair", r, &repair, nullptr);
    }

    int handle = free_doc_entry(p);
    // Taken after free_doc_entry, which may have moved the table. The reference holds for the rest
    // of the function because nothing below opens another document.
    pdf_jov_document &d = st.docs[(size_t) handle];
    d.j = jov_new(pdc);
    d.infomode = infomode;
    const char *pw = have_password ? password.c_str() : nullptr;

    bool ok = false;
    if (src.filename != nullptr) {
        char fullname[PDC_FSEARCH_FULLNAME_SIZE];
        pdc_file *f = pdc_fsearch_fopen(pdc, src.filename, fullname, "PDF ", 0);
        if (f != nullptr) {
            ok = true;
            // A virtual file is already in memory, so inmemory has an effect on other files only.
            if (inmemory && !pdc_file_isvirtual(f)) {
                pdc_off_t size = pdc_file_size(f);
                if (size <= 0) {
                    pdc_fclose(f);
                    f = nullptr;
                    ok = false;
                    pdc_set_errmsg(pdc, 4200, src.filename, nullptr, nullptr, nullptr);
                } else {
                    // The slot owns the buffer from here on, and the file opened over it below
                    // goes on reading from it. It therefore has to live as long as the jov and is
                    // freed after it in release_document.
                    d.inmem = (pdc_byte *) pdc_malloc(pdc, (size_t) size, "open_document");
                    d.inmem_len = pdc_fread(d.inmem, 1, (size_t) size, f);
                    pdc_fclose(f);
                    f = pdc_fopen(pdc, "-- memory --", "PDF ", d.inmem, d.inmem_len, 0);
                    ok = f != nullptr;
                }
            }
            if (ok) {
                // Asked before JOV_open, so that f is not touched here once it has been handed
                // over.
                bool isvirtual = pdc_file_isvirtual(f);
                ok = JOV_open(d.j, f, pw, strict, repair) == 1;
                if (ok && isvirtual) {
                    // The name is kept because release_document unlocks by it. The lock is taken
                    // after a successful open, and locked records that there is one to give back.
                    d.filename = fullname;
                    pdc_lock_pvf(pdc, fullname);
                    d.locked = pdc_true;
                }
            }
        }
    } else {
        /* the procedures are read for the document's whole life */
        d.client = std::make_unique<pdf_jov_client>(src.client);
        // The heap copy in d.client is passed, not src, which lives on the caller's stack. Its
        // address also stays the same when a later open makes the document table grow and moves
        // the slot.
        ok = JOV_open_callback(d.j, d.client.get(), src.size, client_read, client_seek, pw, strict,
                               repair) == 1;
    }
    // Overwrites the local copy of the password. pw points into the same buffer, so it must not be
    // used below this line.
    std::fill(password.begin(), password.end(), '\0');

    if (ok) {
        const jov_props *pp = jov_src_get_props(d.j);
        const char *fn = JOV_get_filename(d.j);
        // An info-mode document skips this whole block: it may be encrypted beyond what can be
        // read, lack the master password or have the wrong flavour, because its pages are not
        // copied to the output.
        if ((pp->algorithm == -1 || pp->unsupported) && !infomode) {
            // A message already recorded by the opener tells more than the general one, so it is
            // kept.
            if (pdc_get_errnum(pdc) == 0)
                pdc_set_errmsg<PDF_E_ENCRYPTED_PDF_FILE>(pdc, fn);
            ok = false;
        } else if (!infomode) {
            // Importing pages takes master access. The PDF/X test comes first, so an output that
            // is both PDF/X and PDF/A is checked here against the PDF/X rules.
            if (pp->access < JOV_ACCESS_MASTER) {
                pdc_set_errmsg<PDF_E_WRONG_MISSING_MASTER>(pdc, fn);
                ok = false;
            } else if (output_pdfx(p) != 0) {
                ok = check_pdfx_compatibility(p, d.j);
            } else if (output_pdfa(p) != 0) {
                ok = check_pdfa_compatibility(p, d.j);
            }
        }
    }
    if (ok) {
        /* the query context refuses a mode that the access level denies */
        pdc_try_frame frame(pdc);
        try {
            d.qorm = jov_qorm_new(pdc);
            jov_qorm_ctl ctl;
            jov_init_qormctl(&ctl);
            jov_qorm_openjov(d.qorm, d.j, requiredmode, &ctl);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            ok = false;
        }
    }
    if (!ok) {
        // Released before failed, which may raise and would then leave the slot occupied.
        release_document(p, d);
        return failed(p, raise);
    }
    return handle;
}

/* the page size from the page's box as the object query answers it */
void page_size(jov *j, int page_id, int boxcode, int rotation, double *w, double *h)
{
    // The zeros remain if no box yields a number, and the size is then 0 by 0.
    double box[4] = {0, 0, 0, 0};
    auto get = [&](const char *path) {
        // Component 0 of a box path asks for the array itself; 1 to 4 are its four numbers. One
        // entry that is not a number rejects the whole box.
        for (int c = 1; c <= 4; c++) {
            double v = 0;
            if (JOV_get_obj(j, &v, nullptr, path, page_id, 0, c) != jov_obj_number)
                return false;
            box[c - 1] = v;
        }
        return true;
    };
    // Code 0 and codes outside 0..5 both end at the crop box. If the box is missing, the crop box
    // is tried next and the media box last.
    const char *path = box_paths[boxcode >= 0 && boxcode <= 5 ? boxcode : 3];
    double v;
    bool found = JOV_get_obj(j, &v, nullptr, path, page_id, 0, 0) == jov_obj_array && get(path);
    if (!found && std::strcmp(path, "/CropBox") != 0)
        found = JOV_get_obj(j, &v, nullptr, "/CropBox", page_id, 0, 0) == jov_obj_array &&
                get("/CropBox");
    if (!found)
        get("/MediaBox");
    *w = std::fabs(box[2] - box[0]);
    *h = std::fabs(box[3] - box[1]);
    // The size is that of the page as displayed: a box of 0 0 595 842 on a page rotated by 90
    // gives width 842 and height 595.
    if (rotation == 90 || rotation == 270)
        std::swap(*w, *h);
}

}  // namespace

/* ---------------------------------------------------------------------- */
/* set-up                                                                  */

void pdf_init_jov(PDF *p)
{
    p->jov = pdf_new_state<pdf_jov_state>(p, "pdf_init_jov");
    // Sixteen empty slots to start with. Registering check_doc_handle is what lets
    // pdf_check_handle and options of the document handle type recognise these handles.
    p->jov->docs.resize(16);
    pdf_register_handle_check(p, PDC_OT_DOCUMENTHANDLE, check_doc_handle);
}

// Releases the documents one by one before the state goes, since jov, query context and buffer are
// raw pointers that the state's destructor does not free. Returns at once if the state was not
// created or is already gone.
void pdf_cleanup_jov(PDF *p)
{
    if (p->jov == nullptr)
        return;
    for (pdf_jov_document &d : p->jov->docs)
        if (d.j != nullptr)
            release_document(p, d);
    pdf_delete_state(p, p->jov);
}

void pdf_ocprops_delete::operator()(jov_ocprops *o) const
{
    // jov_layers.h supplies the complete type here; deleting through an incomplete one would not
    // run its destructor.
    delete o;
}

void pdf_jov_collect_layers(PDF *p)
{
    if (p->jov == nullptr)
        return;
    for (pdf_jov_document &d : p->jov->docs)
        collect_layers(p, d);
}

// Readies the table for the next output document. Documents recorded in block_defaults are closed
// together with their pages; the others stay open and just lose what ties them to the finished
// output, such as layer flags and copied object ids. Pending groups are dropped without being
// collected, so pdf_jov_collect_layers has to come first.
void pdf_reset_jov(PDF *p)
{
    if (p->jov == nullptr)
        return;
    for (const pdf_jov_state::block_default &b : p->jov->block_defaults) {
        if (b.doc < 0)
            continue;   /* an image: it goes with the document's image slots */
        pdf_jov_document &d = p->jov->docs[(size_t) b.doc];
        // The same document can stand in the list more than once; after its first release the slot
        // is empty and is skipped.
        if (d.j == nullptr)
            continue;
        for_each_page(p, b.doc, [p](int im) { pdf_cleanup_image(p, im); });
        release_document(p, d);
    }
    p->jov->block_defaults.clear();
    // The ids are object numbers of the output that has ended and mean nothing in the next one.
    p->jov->group_copies.clear();
    for (pdf_jov_document &d : p->jov->docs) {
        d.layers_pending = pdc_false;
        d.layers_seeded = pdc_false;
        if (d.j != nullptr)
            JOV_reset_output(d.j);
    }
}

jov *pdf_jov_of(PDF *p, int doc)
{
    pdf_check_handle(p, doc, PDC_OT_DOCUMENTHANDLE);
    return jst(p).docs[(size_t) doc].j;
}

jov_qorm *pdf_jov2qorm(PDF *p, int doc)
{
    pdf_check_handle(p, doc, PDC_OT_DOCUMENTHANDLE);
    return jst(p).docs[(size_t) doc].qorm;
}

// Resolves a page handle to its image slot. Pages and ordinary images share one handle range, so
// after the image check a slot without a document is refused as well.
pdf_image *pdf_jov_page_of(PDF *p, int page)
{
    pdf_check_handle(p, page, PDC_OT_IMAGEHANDLE);
    pdf_image *img = pdf_get_image(p, page);
    if (img->jov_document < 0)
        pdc_error<PDC_E_HANDLE_PAR_OPT>(p->core, "image", pdc_errprintf(p->core, "%d", page));
    return img;
}

pdc_bool pdf_is_pdfx_output(PDF *p) { return output_pdfx(p) != 0; }
pdc_bool pdf_is_pdfa_output(PDF *p) { return output_pdfa(p) != 0; }

// Compares the component count of the input's output intent (t) with that of the output (o), 0
// meaning none. PDF/X needs an intent on both sides. PDF/A accepts an input without one, but an
// input with one needs an intent in the output too. When both exist they must be equal: t = 3
// against o = 4 is refused with both numbers in the message. An outprof_state of -1, or an output
// that is neither PDF/X nor PDF/A, passes unchecked.
pdc_bool pdf_check_output_intent(PDF *p, jov *j)
{
    pdc_core *pdc = p->core;
    int o = pdf_colors(p).outprof_state;
    pdc_bool pdfx = pdf_is_pdfx_output(p), pdfa = pdf_is_pdfa_output(p);
    if (o == -1 || (!pdfx && !pdfa))
        return pdc_true;
    int t = JOV_outprof_type(j);
    const char *fn = JOV_get_filename(j);
    if (pdfx) {
        if (o == 0) {
            pdc_set_errmsg<PDF_E_NO_OUTPUT_INTENT_SPEC_PDFX>(pdc);
            return pdc_false;
        }
        if (t == 0) {
            pdc_set_errmsg<PDF_E_NO_OUTPUT_INTENT_SPEC_PDFX_INPUT>(pdc);
            return pdc_false;
        }
    } else if (t != 0 && o == 0) {
        pdc_set_errmsg<PDF_E_CANT_IMPORT_PAGE_PDFA>(pdc, fn);
        return pdc_false;
    }
    if (t == 0 || t == o)
        return pdc_true;
    const char *ts = pdc_errprintf(pdc, "%d", t);
    const char *os = pdc_errprintf(pdc, "%d", o);
    if (pdfa)
        pdc_set_errmsg<PDF_E_CANT_OPEN_PDFA>(pdc, fn, ts, os);
    else
        pdc_set_errmsg<PDF_E_CANT_IMPORT_REFERENCE>(pdc, fn, ts, os);
    return pdc_false;
}

/* ---------------------------------------------------------------------- */
/* documents                                                               */

int pdf__open_jov(PDF *p, const char *filename, int len, const char *optlist)
{
    open_source src;
    src.filename = pdf_convert_filename(p, filename, len, "filename", 0x800000);
    return open_document(p, src, optlist);
}

int pdf__open_jov_callback(PDF *p, void *opaque, long filesize,
                           size_t (*readproc)(void *opaque, void *buffer, size_t size),
                           int (*seekproc)(void *opaque, long offset), const char *optlist)
{
    // Both procedures are required and are checked before a slot is taken. src.filename stays
    // null, which sends open_document into its client branch.
    if (readproc == nullptr)
        pdc_error<PDC_E_PAR_EMPTY>(p->core, "readproc");
    if (seekproc == nullptr)
        pdc_error<PDC_E_PAR_EMPTY>(p->core, "seekproc");
    open_source src;
    src.client = {opaque, readproc, seekproc};
    src.size = filesize;
    return open_document(p, src, optlist);
}

// The order matters: the pages go first, as they refer to the document by index; then the layers
// are collected, which still needs the open jov; the slot is released last.
void pdf__close_jov(PDF *p, int doc)
{
    pdf_check_handle(p, doc, PDC_OT_DOCUMENTHANDLE);
    for_each_page(p, doc, [p](int im) { pdf_cleanup_image(p, im); });
    collect_layers(p, jst(p).docs[(size_t) doc]);
    release_document(p, jst(p).docs[(size_t) doc]);
}

/* ---------------------------------------------------------------------- */
/* pages                                                                   */

namespace {

/* A page for a PDF/X-4 or PDF/X-5 output with a CMYK output intent must not
 * use that intent's profile as an ICC colour space of its own: each 4-component
 * ICCBased space's profile is read and its identifier compared. */
pdc_bool check_cmyk_profiles(PDF *p, int doc, int pagenumber)
{
    // The comparison concerns a four-component output intent in PDF/X-4 or PDF/X-5; other outputs
    // pass without looking at the page.
    if (!pdf_is_pdfx45(p) || pdf_get_outputintent_components(p) != 4)
        return pdc_true;
    jov_qorm *q = pdf_jov2qorm(p, doc);
    // A page number past the end is not reported here. It passes, and JOV_open_page refuses it
    // afterwards with its own message.
    if (jov_qorm_getnum(q, "length:pages") < pagenumber)
        return pdc_true;
    const pdf_iccprofile *oi = pdf_get_outputintent(p);
    pdc_core *pdc = p->core;
    // The query counts pages from 0, the API from 1: page 3 is pages[2].
    const int pg = pagenumber - 1;
    const char *file = JOV_get_filename(jst(p).docs[(size_t) doc].j);
    const std::string page = pdc_errprintf(pdc, "%d", pagenumber);
    const int n = (int) jov_qorm_getnum(q, "length:pages[%d]/colorspaces", pg);
    for (int i = 0; i < n; i++) {
        if (std::strcmp(jov_qorm_getstr(q, "pages[%d]/colorspaces[%d]/name", pg, i), "ICCBased") != 0 ||
            jov_qorm_getnum(q, "pages[%d]/colorspaces[%d]/components", pg, i) != 4)
            continue;
        // An ICCBased colour space is an array of its name and the profile stream, so element 1
        // has to be a stream. If the profile can't be read, the page is refused, since the
        // comparison can't be made.
        if (std::strcmp(jov_qorm_getstr(q, "type:pages[%d]/colorspaces[%d]/csarray[1]", pg, i),
                        "stream") != 0) {
            pdc_set_errmsg<PDF_E_CANT_GET_ICC>(pdc, page.c_str(), file);
            return pdc_false;
        }
        int length = 0;
        const auto *data = reinterpret_cast<const unsigned char *>(
            jov_qorm_getstream(q, &length, "", "pages[%d]/colorspaces[%d]/csarray[1]", pg, i));
        if (data == nullptr || length <= 0) {
            pdc_set_errmsg<PDF_E_CANT_GET_ICC>(pdc, page.c_str(), file);
            return pdc_false;
        }
        unsigned char id[16];
        pdf_compute_pdfx_icc_id(p, data, (size_t) length, id);
        // Without a known output intent identifier there is nothing to compare and the page
        // passes.
        if (oi != nullptr && oi->has_id && std::memcmp(id, oi->id, 16) == 0) {
            pdc_set_errmsg<PDF_E_CANT_IMPORT_PAGE_DOC>(pdc, page.c_str(), file);
            return pdc_false;
        }
    }
    return pdc_true;
}

}  // namespace

// Imports one page and returns its image handle. The work is ordered so that the options and the
// checks on version, output intent and profiles come before the page is opened, and the image slot
// is reserved last: a refused page leaves no half-filled slot behind. In infomode no XObject is
// made, and the handle serves queries but can't be placed.
int pdf__open_jov_page(PDF *p, int doc, int pagenumber, const char *optlist)
{
    pdc_core *pdc = p->core;
    if (pagenumber < 1)
        pdc_error<PDC_E_INTEGER_PAR_BAD>(pdc, "pagenumber", pdc_errprintf(pdc, "%d", pagenumber));
    pdf_check_handle(p, doc, PDC_OT_DOCUMENTHANDLE);
    // Comes before pdf_check_output_intent, which reads outprof_state.
    pdf_define_outprof_state(p);

    pdf_jov_state &st = jst(p);
    pdf_jov_document &d = st.docs[(size_t) doc];
    jov *j = d.j;

    int defbox = p->params->jovusebox;
    pdc_bbox_options bbox;
    pdc_init_bbox_options(&bbox);
    if (defbox >= 1 && defbox <= 5)
        bbox.v1 = defbox;
    jov_xobj_options xo;
    jov_init_xobj_options(&xo);
    xo.bbox = &bbox;

    pdc_optlist_guard opts(pdc, optlist, pdf_open_jov_page_options);
    pdc_resopt *r = opts.get();
    pdc_bool raise = raises(p, r);
    pdc_bool strict = p->params->jovstrict;
    pdc_bool infomode = d.infomode;
    pdc_bool cloneboxes = pdc_false;
    pdc_bool has_box = pdc_false;
    double box[4] = {0, 0, 0, 0};
    float expand[4] = {0, 0, 0, 0};
    int nexpand = 0;
    // The version check is off by default for PDF/A and PDF/X outputs, whose own rules were
    // applied when the document was opened; the option ignorepdfversion can turn it back on.
    pdc_bool ignorepdfversion = pdf_is_pdfa_output(p) || pdf_is_pdfx_output(p);
    const char *iconname = nullptr;
    const char *transgroup_text = nullptr;
    int layer = -1;
    pdc_transgroup tgroup;
    pdc_init_transgroup(&tgroup);
    if (r != nullptr) {
        // The option can put a single page into infomode, but it can't take a page out of it when
        // the document itself was opened that way, since such a document skipped the import
        // checks.
        if (!d.infomode)
            pdc_get_optvalues("infomode", r, &infomode, nullptr);
        pdc_get_optvalues("passthrough", r, &xo.copy_single_stream, nullptr);
        pdc_get_optvalues("jovstrict", r, &strict, nullptr);
        pdc_get_optvalues("cloneboxes", r, &cloneboxes, nullptr);
        int code = 0;
        // The box options exclude one another in this order: cloneboxes drops forcebox, jovusebox
        // and boxexpand; forcebox drops jovusebox, boxexpand and clippingarea; boxexpand drops
        // clippingarea.
        if (!cloneboxes) {
            float fb[4];
            if (pdc_get_optvalues("forcebox", r, fb, nullptr) > 0) {
                for (int i = 0; i < 4; i++)
                    box[i] = fb[i];
                has_box = pdc_true;
            } else {
                if (pdc_get_optvalues("jovusebox", r, &code, nullptr) > 0 && code != 6)
                    bbox.v1 = code;
                nexpand = pdc_get_optvalues("boxexpand", r, expand, nullptr);
                // Missing values repeat the last one given: {10} becomes 10 10 10 10 and {5 10}
                // becomes 5 10 10 10. With no value the loop does not run.
                for (int i = nexpand; i > 0 && i < 4; i++)
                    expand[i] = expand[i - 1];
                // Code 6 stands for the box already chosen for the page, so it is replaced by
                // bbox.v1.
                if (nexpand == 0 && pdc_get_optvalues("clippingarea", r, &code, nullptr) > 0)
                    xo.boxcode = code == 6 ? bbox.v1 : code;
            }
        } else if (pdc_get_optvalues("clippingarea", r, &code, nullptr) > 0) {
            xo.boxcode = code == 6 ? bbox.v1 : code;
        }
        char **sv = nullptr;
        if (pdc_get_optvalues("iconname", r, nullptr, &sv) > 0)
            iconname = sv[0];
        pdc_get_optvalues("layer", r, &layer, nullptr);
        if (pdc_get_optvalues("transparencygroup", r, nullptr, &sv) > 0)
            transgroup_text = sv[0];
        /* georeference is accepted and has no effect */
        pdc_get_optvalues("ignorepdfversion", r, &ignorepdfversion, nullptr);
    }
    /* the packet is owned here until it is written with the XObject */
    pdf_xmp_owner packet;
    if (!pdf_read_metadata_into(p, r, pdc_xmp_template, packet))
        return failed(p, raise);
    if (cloneboxes) {
        bbox.v1 = 3;
        bbox.v2 = 1;
    }

    if (!ignorepdfversion) {
        int in = JOV_get_fullversion(j), outv = output_version(p);
        // A newer input is refused if the output is below 1.7 or the input is above 2.0. So 170
        // into 160 fails, while 173 or 200 into 170 is accepted.
        if (in > outv && (outv < 170 || in > 200)) {
            pdc_set_errmsg<PDF_E_INPUT_PDF_USES>(pdc, JOV_get_filename(j), version_text(in).c_str());
            return failed(p, raise);
        }
    }
    if (!pdf_check_output_intent(p, j))
        return failed(p, raise);
    if (!check_cmyk_profiles(p, doc, pagenumber))
        return failed(p, raise);

    int page_id = JOV_open_page(j, pagenumber, strict);
    if (page_id == -1)
        return failed(p, raise);

    /* a reference XObject: the page is the proxy of the target's page */
    std::unique_ptr<pdf_refxobj, void (*)(pdf_refxobj *)> ref(nullptr, [](pdf_refxobj *r) {
        delete r;
    });
    char **refopt = nullptr;
    // In infomode the option is ignored, as there is no XObject to carry the reference.
    if (!infomode && r != nullptr && pdc_get_optvalues("reference", r, nullptr, &refopt) > 0) {
        if (!pdf_refxobj_allowed_mode(p))
            return failed(p, raise);
        ref.reset(pdf_parse_refxobj(p, &packet.xmp, pdc_xmp_importpage, refopt[0]));
        if (!ref)
            return failed(p, raise);
    }
    int rotation = jov_page_rotation(j, page_id);
    if (nexpand > 0) {
        jov_page_box(j, page_id, bbox.v1, box);
        // The expansion is given for the page as displayed, so on a quarter turn the box is laid
        // out with its axes swapped. With the box 0 0 600 800 and the expansion 10 20 30 40 the
        // result is -10 -40 830 620: 840 wide (800 + 10 + 30) and 660 high (600 + 20 + 40).
        if (rotation == 90 || rotation == 270) {
            double llx = box[0], lly = box[1], urx = box[2], ury = box[3];
            box[0] = lly - expand[0];
            box[1] = llx - expand[3];
            box[2] = ury + expand[2];
            box[3] = urx + expand[1];
        } else {
            box[0] -= expand[0];
            box[1] -= expand[1];
            box[2] += expand[2];
            box[3] += expand[3];
        }
        has_box = pdc_true;
    }
    /* the size of an explicit box as given: making the XObject turns the
     * box of a rotated page back into page space */
    double given[4];
    std::memcpy(given, box, sizeof box);
    if (has_box)
        xo.box = box;

    long xobject_id = -1;
    if (!infomode) {
        bool in_page = pdf_get_scope(p) == pdf_state_page;
        if (transgroup_text != nullptr) {
            pdf_set_transgroup(p, transgroup_text, &tgroup);
            // Tested while the page's contents section is still open, so that this early return
            // leaves the page as it was.
            if (!pdf_transparencygroup_allowed(p, tgroup.colorspace, pdc_false))
                return failed(p, raise);
            xo.transgroup = &tgroup;
        }
        // The objects written below can't stand inside the page's open content stream, so it is
        // closed first and a new section is begun afterwards. That happens before the result is
        // tested, so a failed import also leaves the page ready for more content.
        if (in_page)
            pdf_end_contents_section(p);
        const pdc_id metadata_id = pdf_write_metadata(p, packet.xmp, nullptr, 0, pdc_false);
        if (metadata_id != PDC_BAD_ID)
            xo.metadata_id = (long) metadata_id;
        if (ref)
            xo.reference_id = pdf_write_reference_dict(p, ref.get());
        if (layer != -1)
            xo.layer_id = (long) pdf_ensure_layer_id(p, layer);
        seed_layers(p, doc);
        xobject_id = JOV_make_template(j, p->output, page_id, strict, &xo);
        if (in_page)
            pdf_begin_contents_section(p);
        if (xobject_id == -1)
            return failed(p, raise);
        // Marks the document for collect_layers and lets seed_layers of other handles see that it
        // may have copied groups.
        d.layers_pending = pdc_true;
        if (iconname != nullptr)
            pdf_insert_name(p, iconname, names_ap, xobject_id);
    }

    int handle = pdf_reserve_image_slot(p);
    pdf_image *img = pdf_get_image(p, handle);
    img->jov_page = page_id;
    img->jov_document = doc;
    img->bbox_options = bbox;
    img->placed = pdc_false;
    img->in_use = pdc_true;
    img->filename = pdc_strdup(pdc, JOV_get_filename(j));
    // Ownership passes to the image slot; on the earlier returns ref still deletes the object
    // itself.
    img->reference = ref.release();
    img->xobject = xobject_id == -1 ? -1 : pdf_new_xobject(p, pdi_xobject, xobject_id);
    if (has_box) {
        img->width = std::fabs(given[2] - given[0]);
        img->height = std::fabs(given[3] - given[1]);
    } else {
        page_size(j, page_id, bbox.v1, rotation, &img->width, &img->height);
    }
    return handle;
}

void pdf__close_jov_page(PDF *p, int page)
{
    // Called for its check alone: the handle of an ordinary image is refused before anything is
    // cleaned up.
    pdf_jov_page_of(p, page);
    pdf_cleanup_image(p, page);
}

void pdf__fit_jov_page(PDF *p, int page, double x, double y, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_image *img = pdf_jov_page_of(p, page);
    // A page opened in infomode has no XObject and can't be placed.
    if (img->xobject < 0)
        pdc_error<PDF_E_INPUT_PDF_OPENED>(pdc, img->filename);
    pdc_check_number(pdc, "x", x);
    pdc_check_number(pdc, "y", y);
    pdf_place_xobject(p, page, x, y, optlist);
    // Fetched again instead of keeping the pointer across pdf_place_xobject, so a table moved by
    // that call would do no harm. The flag v2 is set by cloneboxes; the output page then also
    // takes over the rotation.
    img = pdf_get_image(p, page);
    if (img->bbox_options.v2)
        pdf_set_page_rotation(p, img->bbox_options.v3);
}

double pdf__info_jov_page(PDF *p, int page, const char *keyword, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_image &pg = *pdf_jov_page_of(p, page);
    if (keyword == nullptr || *keyword == 0)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "keyword");
    int code = pdc_get_keycode_ci(keyword, info_jov_page_keylist);
    if (code == PDC_NO_KEYCODE)
        pdc_error<PDC_E_STRING_PAR_BAD>(pdc, "keyword", keyword);
    switch (code) {
    case 1: return pg.width;
    case 2: return pg.height;
    // The rotation is reported just for pages opened with cloneboxes. For others it is 0, even if
    // the input page is rotated, as width and height already allow for the turn.
    case 3: return pg.bbox_options.v2 ? pg.bbox_options.v3 : 0;
    default:
        return pdf_get_fitresults(p, code, page, optlist);
    }
}

int pdf__get_jov_pagebox(PDF *p, int page, int which, double *out)
{
    // Turns the order art, bleed, crop, media, trim, counted from 0, into the box codes 1 to 5
    // used by box_paths.
    static const int codes[] = {1, 2, 3, 4, 5};
    pdf_image &pg = *pdf_jov_page_of(p, page);
    if (which < 0 || which > 4) {
        pdc_error<PDC_E_INT_ASSERT>(p->core, "p_jov.cpp", pdc_errprintf(p->core, "%d", __LINE__));
        return 0;
    }
    jov *j = jst(p).docs[(size_t) pg.jov_document].j;
    /* a missing box is the one it defaults to */
    return jov_page_box(j, pg.jov_page, codes[which], out);
}

void pdf__copy_page_boundaries(PDF *p, int page)
{
    /* output page boxes: 0 art, 1 bleed, 2 crop, 3 media, 4 trim */
    double box[4];
    // The media box is copied first and without a test of the result; the other boxes follow, and
    // one that the query does not report is set to four zeros.
    pdf__get_jov_pagebox(p, page, 3, box);
    pdf_set_pagebox(p, 3, box[0], box[1], box[2], box[3]);
    for (int which : {0, 2, 4, 1}) {
        if (pdf__get_jov_pagebox(p, page, which, box))
            pdf_set_pagebox(p, which, box[0], box[1], box[2], box[3]);
        else
            pdf_set_pagebox(p, which, 0, 0, 0, 0);
    }
}

void pdf__place_jov_page(PDF *p, int page, double x, double y, double sx, double sy)
{
    char optlist[128];
    // 17 significant digits carry a double through the text unchanged. Even two numbers of the
    // greatest length, 24 characters each, fit in the buffer with room to spare.
    std::snprintf(optlist, sizeof optlist, "scale {%.17g %.17g}", sx, sy);
    pdf__fit_jov_page(p, page, x, y, optlist);
}

/* ---------------------------------------------------------------------- */
/* output intents                                                          */

namespace {

// One row for each standard that can hold an output intent: accepts tells whether the output
// follows it, set records the copied intent. An output that is both PDF/X and PDF/A runs through
// both rows.
struct oi_setter {
    int subtype;                        /* 1 PDF/X, 0 PDF/A */
    pdc_bool (*accepts)(PDF *p);
    void (*set)(PDF *p, pdc_id id, int components, pdc_bool has_profile);
};

const oi_setter oi_setters[] = {
    {1, pdf_is_pdfx_output, pdf_set_outputintent_pdfx},
    {0, pdf_is_pdfa_output, pdf_set_outputintent_pdfa},
};

/* a PDF/X-4p or PDF/X-5pg input: its intent refers to an outside profile */
bool has_reference_profile(jov *j)
{
    int family, variant, year;
    jov_src_get_pdfx_details(j, &family, &variant, &year);
    return (family == 4 && variant == 4) || (family == 5 && variant == 7);
}

const char *dest_profile = "/Root/OutputIntents[0]/DestOutputProfile";

// Copies the input's output intent to the output: 1 on success, -1 with a message set on refusal.
// First come the tests that need no profile data, then the embedded profile is parsed and its
// component count compared, and last the intent is written once for each standard the output
// follows.
int copy_outputintent(PDF *p, jov *j, pdc_bool strict)
{
    pdc_core *pdc = p->core;
    pdf_color_state &cst = pdf_colors(p);
    // Slot 0 of the profiles belongs to the output intent, so a slot in use means one has been set
    // already.
    if (cst.profiles[0].in_use) {
        if (pdf_is_pdfa_output(p))
            pdc_set_errmsg<PDF_E_OUTPUT_INTENT_SPEC_ONCE_PDFA>(pdc);
        else
            pdc_set_errmsg<PDF_E_OUTPUT_INTENT_SPEC_ONCE_PDFX>(pdc);
        return -1;
    }
    bool in_ref = has_reference_profile(j);
    if (pdf_is_pdfa_output(p) && in_ref) {
        pdc_set_errmsg<PDF_E_PDFA_OI_REFERENCE_PROF>(pdc);
        return -1;
    }
    if (pdf_is_pdfx_output(p)) {
        // Input and output must agree on whether the intent refers to an outside profile; a mix in
        // either direction is refused.
        bool out_ref = pdf_is_pdfx_p(p);
        if (in_ref && !out_ref) {
            pdc_set_errmsg<PDF_E_PDFX_OI_REFERENCE_PROF_UNSUPP>(pdc);
            return -1;
        }
        if (!in_ref && out_ref) {
            pdc_set_errmsg<PDF_E_CANT_COPY_OUTPUT_INTENT_WITHOUT>(pdc);
            return -1;
        }
        double num = 0;
        // The remaining PDF/X-4 and PDF/X-5 outputs need an embedded profile, so an input intent
        // without one can't serve them.
        if (pdf_is_pdfx45(p) && !out_ref &&
            JOV_get_obj(j, &num, nullptr, pdc_errprintf(pdc, "type:%s", dest_profile), 0, 0, 0) ==
                jov_obj_null) {
            pdc_set_errmsg<PDF_E_CANT_COPY_OUTPUT_INTENT_INPUT>(pdc);
            return -1;
        }
    }
    bool any = false;
    for (const auto &s : oi_setters)
        any = any || s.accepts(p);
    if (!any) {
        // For an output that is neither PDF/X nor PDF/A there is nothing to copy; that gives a
        // warning and still counts as success.
        pdc_warning<PDF_E_OUTPUT_INTENT_NOT>(pdc);
        return 1;
    }

    int kind = JOV_outprof_type(j);
    if (!pdf_is_pdfx_p(p)) {
        double num = 0;
        const char *text = nullptr;
        if (JOV_get_obj(j, &num, nullptr, pdc_errprintf(pdc, "type:%s", dest_profile), 0, 0, 0) ==
            jov_obj_null) {
            // Without an embedded profile there is nothing to count, and the intent is recorded
            // with 4 components.
            kind = 4;
        } else if (JOV_get_obj(j, &num, &text, pdc_errprintf(pdc, "stream:%s", dest_profile), 0, 0,
                               0) == jov_obj_stream &&
                   text != nullptr) {
            // For a stream the query returns the data in text and its length in num, so the bytes
            // are not treated as a zero-terminated string.
            int h = pdf_parse_embedded_icc(p, reinterpret_cast<const unsigned char *>(text),
                                           static_cast<size_t>(num), JOV_get_filename(j), pdc_false);
            if (h < 0)
                return -1;
            int n = pdf_get_icc_components(p, h);
            if (n != kind) {
                pdc_set_errmsg<PDF_E_INCONSISTENT_OUTPUT_INTENT>(
                    pdc, JOV_get_filename(j), pdc_errprintf(pdc, "%d", n),
                    pdc_errprintf(pdc, "%d", kind));
                // Slot 0 is emptied again; left in use, it would make the test at the top refuse a
                // later call with a suitable input.
                cst.profiles[0] = pdf_iccprofile();
                return -1;
            }
        }
    }
    for (const auto &s : oi_setters) {
        if (!s.accepts(p))
            continue;
        pdc_bool has_profile = pdc_false;
        long id = JOV_copy_outputintent(j, p->output, strict, s.subtype, &has_profile,
                                        pdf_is_pdfx_p(p) && s.subtype == 1);
        if (id < 0)
            return -1;
        s.set(p, static_cast<pdc_id>(id), kind, has_profile);
    }
    return 1;
}

}  // namespace

// Runs the one action there is, copying the output intent; the page argument has no name and no
// effect. A missing action and a bad document handle raise whatever the error policy says, because
// both are checked outside the try. Errors inside copy_outputintent follow the policy, apart from
// those that pdc_check_rethrow passes on.
int pdf__process_jov(PDF *p, int doc, int, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdc_optlist_guard opts(pdc, optlist, pdf_process_jov_options);
    pdc_resopt *r = opts.get();
    int action = 0;
    pdc_bool strict = p->params->jovstrict;
    if (r != nullptr) {
        pdc_get_optvalues("jovstrict", r, &strict, nullptr);
        pdc_get_optvalues("action", r, &action, nullptr);
    }
    pdc_bool raise = raises(p, r);
    if (action != 1)
        pdc_error<PDC_E_INT_ASSERT>(pdc, "p_jov.cpp", pdc_errprintf(pdc, "%d", __LINE__));
    jov *j = pdf_jov_of(p, doc);
    int result;
    {
        pdc_try_frame frame(pdc);
        try {
            result = copy_outputintent(p, j, strict);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            pdc_check_rethrow(pdc);
            result = -1;
        }
    }
    return result < 0 ? failed(p, raise) : result;
}

/* ---------------------------------------------------------------------- */
/* values and parameters                                                   */

namespace {

/* the key as a path of the object query: an object path stays as it is */
int query(PDF *p, jov *j, const char *key, int page, double *num, const char **text)
{
    int page_id = 0, boxcode = 0;
    // Ids of 0 address the document as a whole. The page count is a document value, so a page
    // handle passed along with it is not even checked.
    if (page >= 0 && std::strcmp(key, "/Root/Pages/Count") != 0) {
        pdf_image *pg = pdf_jov_page_of(p, page);
        page_id = pg->jov_page;
        boxcode = pg->bbox_options.v1;
    }
    return JOV_get_obj(j, num, text, key, page_id, boxcode, 0);
}

void check_page_arg(PDF *p, int page)
{
    if (page < 0)
        return;
    pdf_jov_page_of(p, page);
    // With no output document open, a page argument is refused even if its handle is good.
    if (pdf_get_scope(p) == pdf_state_object)
        pdc_error<PDC_E_INTEGER_PAR_BAD>(p->core, "page", pdc_errprintf(p->core, "%d", page));
}

}  // namespace

double pdf__get_jov_value(PDF *p, const char *key, int doc, int page, int)
{
    pdc_core *pdc = p->core;
    if (key == nullptr || *key == 0)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "key");
    jov *j = pdf_jov_of(p, doc);
    // Answered before the page argument is looked at, so a bad page handle does no harm to this
    // key.
    if (std::strcmp(key, "version") == 0)
        return JOV_get_version(j);
    check_page_arg(p, page);
    if (page >= 0 && (std::strcmp(key, "width") == 0 || std::strcmp(key, "height") == 0)) {
        pdf_image *pg = pdf_jov_page_of(p, page);
        // Taken from the image slot, so a forced or expanded box and the page's rotation are
        // already included.
        return key[0] == 'w' ? pg->width : pg->height;
    }
    double num = 0;
    int type = query(p, j, key, page, &num, nullptr);
    // Strings, names and other types count as "not found" here; pdf__get_jov_parameter is the call
    // for text.
    if (type != jov_obj_boolean && type != jov_obj_number) {
        pdc_set_errmsg<PDF_E_CANT_FIND_JOV>(pdc, key, JOV_get_filename(j));
        if (raises(p, nullptr))
            pdc_rethrow(pdc);
        return -1;
    }
    return num;
}

const char *pdf__get_jov_parameter(PDF *p, const char *key, int doc, int page, int, int *len)
{
    pdc_core *pdc = p->core;
    // Set first, so that a call that raises or finds nothing leaves the client with a length of 0.
    if (len != nullptr)
        *len = 0;
    if (key == nullptr || *key == 0)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "key");
    jov *j = pdf_jov_of(p, doc);
    // The result lives in one string of the module state, so the returned pointer holds at most
    // until the next call of this function.
    std::string &out = jst(p).scratch;
    const char *text = nullptr;
    double num = 0;
    if (std::strcmp(key, "filename") == 0) {
        out = JOV_get_filename(j);
    } else if (std::strcmp(key, "pdfx") == 0) {
        // The conformance entry is asked first, and the version entry is used when that is no
        // string or name. With neither, the answer is "none" and no error.
        int type = JOV_get_obj(j, &num, &text, "/Info/GTS_PDFXConformance", 0, 0, 0);
        if (type != jov_obj_string && type != jov_obj_name)
            type = JOV_get_obj(j, &num, &text, "/Info/GTS_PDFXVersion", 0, 0, 0);
        if (type == jov_obj_string || type == jov_obj_name)
            out.assign(text, (size_t) num);
        else
            out = "none";
    } else {
        check_page_arg(p, page);
        int type = query(p, j, key, page, &num, &text);
        if ((type == jov_obj_string || type == jov_obj_name || type == jov_obj_stream) &&
            text != nullptr) {
            // The length comes from num, so text or stream data with zero bytes inside is kept
            // whole. The client needs len to see past such a byte.
            out.assign(text, (size_t) num);
        } else {
            // Empties what the last call left, so that without an exception the client gets an
            // empty string and not an old value.
            out.clear();
            pdc_set_errmsg<PDF_E_CANT_FIND_JOV>(pdc, key, JOV_get_filename(j));
            if (raises(p, nullptr))
                pdc_rethrow(pdc);
        }
    }
    if (len != nullptr)
        *len = (int) out.size();
    return out.c_str();
}
