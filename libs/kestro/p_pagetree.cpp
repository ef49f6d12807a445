/* Page objects, the balanced page tree (at most ten kids per node) and the
 * page-label number tree, written at the end of the document. */
#include "p_page.h"

#include <cstring>

#include "p_hooks.h"
#include "p_hyper.h"
#include "p_hypertext.h"
#include "pc_printf.h"
#include "pc_util.h"

// Serves both ways: pdf_set_pagelabel parses the style option with it and write_label turns the
// number back into the /S name. The value 0 is never written, as write_label leaves out /S for it.
const pdc_keyconn pdf_labelstyle_pdfkeylist[] = {
    {"none", 0}, {"D", 1}, {"R", 2}, {"r", 3}, {"A", 4}, {"a", 5},
    PDC_KEY_TERMINATE
};

namespace {

// The minimum of 1 for start matters: a start of 0 in a pdf_label marks a slot without a label, so
// no user value may collide with it.
const pdc_defopt pagelabel_options[] = {
    {"pagenumber", PDC_OT_INTEGER, 0u, 1, 1, 1, PDC_INT_MAX, nullptr},
    {"group", PDC_OT_STRING, 0u, 1, 1, 1, 127, nullptr},
    {"style", PDC_OT_KEYWORD, PDC_OF_CASESENSITIVE, 1, 1, 0, 0, pdf_labelstyle_pdfkeylist},
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"prefix", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"start", PDC_OT_INTEGER, 0u, 1, 1, 1, PDC_INT_MAX, nullptr},
    PDC_OPT_TERMINATE
};

const char *const box_names[PDF_N_PAGE_BOXES] = {
    "ArtBox", "BleedBox", "CropBox", "MediaBox", "TrimBox"
};

const char *fmt_int(PDF *p, long n)
{
    return pdc_errprintf(p->core, "%ld", n);
}

/* One node with its kids (pages or nodes). */
void write_pnode(PDF *p, pdc_id node_id, pdc_id parent_id, const pdc_id *kids, int n_kids,
                 int count)
{
    pdc_output *out = p->output;
    pdc_begin_obj(out, node_id);
    pdc_begin_dict(out);
    pdc_puts(out, "/Type/Pages");
    // /Count is the number of pages below the node at any depth, not the length of /Kids.
    pdc_printf(out, "/Count %d", count);
    // Only the root gets no parent; pdf_write_pages_tree passes PDC_BAD_ID for it.
    if (parent_id != PDC_BAD_ID)
        pdc_objref(out, "/Parent", parent_id);
    pdc_puts(out, "/Kids");
    pdc_begin_array(out);
    for (int i = 0; i < n_kids; i++)
        pdc_objref_c(out, kids[i]);
    pdc_end_array(out);
    pdc_end_dict(out);
    pdc_end_obj(out);
}

/* The tree over the n pages from first on; leaves are the leaf ids from
 * leaves on.  Returns the id of the run's node. */
pdc_id write_pages_tree(PDF *p, pdc_id parent_id, const pdc_id *leaves, int first, int n)
{
    pdf_pages *dp = pdf_get_pages(p);

    // Up to ten pages fit one leaf. Its id has to be leaves[0], because write_page has already put
    // that id into /Parent of these pages. With n = 0 the leaf is written with empty /Kids and
    // becomes the root.
    if (n <= 10) {
        pdc_id kids[10];
        for (int i = 0; i < n; i++)
            kids[i] = dp->pages[first + i].id;
        write_pnode(p, leaves[0], parent_id, kids, n, n);
        return leaves[0];
    }

    pdc_id node_id = pdc_alloc_id(p->output);
    // Picks the smallest power of ten that leaves at most ten kids. For n = 237 the fanout grows
    // from 10 to 100, giving two full runs of 100 pages and a rest of 37. For n = 1000 it is also
    // 100, giving ten full runs and no rest, so kids never takes more than ten entries.
    long fanout = 10;
    while (n > 10 * fanout)
        fanout *= 10;
    const int f = static_cast<int>(fanout);
    const int full = n / f;
    const int rest = n % f;
    pdc_id kids[10];
    int n_kids = 0;
    // Each full run covers f pages and thus f / 10 leaves, so leaves and pages advance in step.
    // With f = 100 the second run starts at leaf 10 and page first + 100. This matches next_leaf
    // only because that function fills the leaves in page order, ten at a time.
    for (int k = 0; k < full; k++)
        kids[n_kids++] = write_pages_tree(p, node_id, leaves + k * (f / 10), first + k * f, f);
    if (rest > 0)
        kids[n_kids++] = write_pages_tree(p, node_id, leaves + full * (f / 10),
                                          first + full * f, rest);
    write_pnode(p, node_id, parent_id, kids, n_kids, n);
    return node_id;
}

/* Leaf that takes the next page; returns its id. */
pdc_id next_leaf(PDF *p, pdf_pages *dp)
{
    // Pages 1 to 10 go to pnodes[0], page 11 opens pnodes[1]. The function counts a kid on every
    // call, so it must be called once per page and in ascending page order.
    if (dp->current_pnode_kids == 10) {
        dp->current_pnode++;
        if (dp->current_pnode == dp->pnodes_capacity) {
            int cap = dp->pnodes_capacity * 2;
            dp->pnodes = static_cast<pdc_id *>(pdc_realloc(
                p->core, dp->pnodes, sizeof(pdc_id) * static_cast<size_t>(cap),
                "pdf_write_pages_tree"));
            dp->pnodes_capacity = cap;
        }
        dp->pnodes[dp->current_pnode] = pdc_alloc_id(p->output);
        dp->current_pnode_kids = 1;
    } else {
        dp->current_pnode_kids++;
    }
    return dp->pnodes[dp->current_pnode];
}

/* Text of the entries every page has, collected and written in one piece. */
struct Piece {
    // w points to the next free byte. What is added between two flushes must fit into the 512
    // bytes, and the buffer has to be flushed before anything is written directly to the output,
    // or the entries land out of order.
    char buf[512];
    char *w = buf;

    void text(const char *s, size_t n)
    {
        std::memcpy(w, s, n);
        w += n;
    }
    void ref(const char *key, size_t klen, pdc_id id)
    {
        w = pdc_objref_text(w, key, klen, id);
    }
    void flush(pdc_output *out)
    {
        if (w != buf)
            pdc_write(out, buf, static_cast<size_t>(w - buf));
        w = buf;
    }
};

// K counts the terminating zero of the literal, hence K - 1.
template <size_t K>
void put_ref(Piece &t, const char (&key)[K], pdc_id id)
{
    t.ref(key, K - 1, id);
}

// A missing box and one with four zeros count as not set and produce no entry. Otherwise both
// sides need a positive length: 0 0 0 5 raises, because llx < urx fails. The comparisons are
// negated so that a NaN coordinate is rejected as well.
void write_box(PDF *p, Piece &t, int b, const pdc_rectangle *r)
{
    if (r == nullptr || (r->llx == 0 && r->lly == 0 && r->urx == 0 && r->ury == 0))
        return;
    if (!(r->llx < r->urx) || !(r->lly < r->ury))
        pdf_raise<PDF_E_ILLEGAL>(
            p->core, box_names[b],
            pdc_errprintf(p->core, "%f %f %f %f", r->llx, r->lly, r->urx, r->ury));
    static const char *const keys[PDF_N_PAGE_BOXES] = {
        "/ArtBox[", "/BleedBox[", "/CropBox[", "/MediaBox[", "/TrimBox["
    };
    const double v[4] = {r->llx, r->lly, r->urx, r->ury};
    /* every page has a box: its numbers go into the piece, a number without
     * a PDF form through the checked writer, which raises */
    char *w = t.w;
    t.text(keys[b], std::strlen(keys[b]));
    for (int i = 0; i < 4; i++) {
        char *e = pdc_pdfnum::text(p->core, t.w, v[i], -1);
        if (e == nullptr) {
            // Going back to w drops the key and the numbers already added for this box, since
            // pdc_put_pdfnums gets the key and all four values again. The flush first sends out
            // the entries collected before the box.
            t.w = w;
            t.flush(p->output);
            pdc_put_pdfnums(p->output, keys[b], v, 4, "]");
            return;
        }
        t.w = e;
        *t.w++ = i < 3 ? ' ' : ']';
    }
}

// Writes the page object from its record. Entries go out partly through the piece and partly
// directly, so the piece is empty whenever a direct write happens.
void write_page(PDF *p, pdf_pages *dp, int n)
{
    pdc_output *out = p->output;
    pdf_page *pg = &dp->pages[n];

    // The id may exist already, for example when an earlier page listed this one in its
    // /SeparationInfo; such a reference is only good if the same id is used here.
    if (pg->id == PDC_BAD_ID)
        pg->id = pdc_alloc_id(out);
    pdc_begin_obj(out, pg->id);
    Piece t;
    t.text("<</Type/Page", 12);
    put_ref(t, "/Parent", next_leaf(p, dp));
    if (pg->annots_id != PDC_BAD_ID)
        put_ref(t, "/Annots", pg->annots_id);
    if (pg->contents_id != PDC_BAD_ID)
        put_ref(t, "/Contents", pg->contents_id);
    if (pg->res_id != PDC_BAD_ID)
        put_ref(t, "/Resources", pg->res_id);
    if (pg->thumb_id != PDC_BAD_ID)
        put_ref(t, "/Thumb", pg->thumb_id);
    t.flush(out);
    // Neither 0 nor the -1 marker for the document default yields a /Dur entry.
    if (pg->duration > 0)
        pdc_printf(out, "/Dur %f", pg->duration);
    if (pg->taborder > 0)
        pdc_printf(out, "/Tabs/%s", pdc_get_keyword(pg->taborder, pdf_taborder_pdfkeylist));
    if (pg->userunit != 1)
        pdc_printf(out, "/UserUnit %f", pg->userunit);
    if (pg->rotate > 0)
        pdc_printf(out, "/Rotate %d", pg->rotate);
    if (pg->actions_written)
        pdf_write_action_entries(p, event_page, pg->action_ids);
    if (pg->meta_id != PDC_BAD_ID)
        pdc_objref(out, "/Metadata", pg->meta_id);
    // sep_index leads back to the first page of the group: page 7 with index 2 in a group of 4
    // gives first = 5 and lists pages 5 to 8. The list ends early at the last page of the
    // document.
    if (pg->sep_pages > 0 && pg->spotname != nullptr) {
        const int first = n - pg->sep_index;
        pdc_puts(out, "/SeparationInfo");
        pdc_begin_dict(out);
        pdc_puts(out, "/Pages");
        pdc_begin_array(out);
        for (int i = first; i < first + pg->sep_pages && i <= dp->last_page; i++) {
            // Pages after this one usually have no id yet; it is allocated here and write_page
            // picks it up when it reaches them.
            if (dp->pages[i].id == PDC_BAD_ID)
                dp->pages[i].id = pdc_alloc_id(out);
            pdc_objref_c(out, dp->pages[i].id);
        }
        pdc_end_array_c(out);
        pdc_puts(out, "/DeviceColorant");
        pdc_put_pdfname(out, pg->spotname, std::strlen(pg->spotname));
        pdc_end_dict_c(out);
    }
    if (pg->transition > 0) {
        pdc_puts(out, "/Trans");
        pdc_begin_dict(out);
        pdc_printf(out, "/S/%s", pdc_get_keyword(pg->transition, pdf_transition_pdfkeylist));
        pdc_end_dict_c(out);
    }
    // The automatic group only fills in a colour space when none is set, so an explicit choice
    // stays.
    if (pg->tgroup.colorspace == 0 && pg->autotgroup)
        pg->tgroup.colorspace = 2;
    if (pg->tgroup.colorspace != 0)
        pdc_write_transgroup(out, &pg->tgroup);
    // 0 is a valid key here, -1 means none.
    if (pg->structparents >= 0)
        pdc_printf(out, "/StructParents %d", pg->structparents);
    for (int b = 0; b < PDF_N_PAGE_BOXES; b++)
        write_box(p, t, b, pg->boxes[b]);
    t.text(">>\n", 3);
    t.flush(out);
    pdc_end_obj(out);
}

// index is the 0-based page index that keys the number tree, one less than the page number. /St is
// left out for 1, its default in PDF. A prefix that is set but empty still yields a /P entry.
void write_label(PDF *p, int index, const pdf_label *label)
{
    pdc_output *out = p->output;
    pdc_printf(out, "%d", index);
    pdc_begin_dict(out);
    if (label->style != 0)
        pdc_printf(out, "/S/%s", pdc_get_keyword(label->style, pdf_labelstyle_pdfkeylist));
    if (label->prefix != nullptr) {
        pdc_puts(out, "/P");
        pdc_put_pdfstring(out, label->prefix, static_cast<size_t>(label->prefix_len));
    }
    if (label->start != 1)
        pdc_printf(out, "/St %d", label->start);
    pdc_end_dict(out);
}

}  // namespace

// Allocates the first leaf with no kids counted, so the first next_leaf call uses it instead of
// opening another one. It also gives a document without pages an id for its root.
void pdf_init_pages2(PDF *p)
{
    pdf_pages *dp = pdf_get_pages(p);
    dp->current_pnode = 0;
    dp->current_pnode_kids = 0;
    dp->pnodes[0] = pdc_alloc_id(p->output);
}

// Releases the prefix only; style and start keep their values, so the label still counts as set if
// start is not 0.
void pdf_cleanup_label(PDF *p, pdf_label *label)
{
    pdc_free(p->core, label->prefix);
    label->prefix = nullptr;
    label->prefix_len = 0;
}

pdc_id pdf_write_pages_tree(PDF *p)
{
    pdf_pages *dp = pdf_get_pages(p);

    // An id in a slot past the last page means something refers to a page that will get no object.
    // With last_page 3 and an id in slot 5, this raises for page 5.
    for (int i = dp->last_page + 1; i <= dp->max_page; i++)
        if (dp->pages[i].id != PDC_BAD_ID)
            pdf_raise<PDF_E_LINK_ANNOT_REFERS>(p->core, fmt_int(p, i));

    // The pages have to come first: write_page allocates missing page ids and, through next_leaf,
    // the leaf ids, and write_pages_tree copies both.
    for (int i = 1; i <= dp->last_page; i++)
        write_page(p, dp, i);

    return write_pages_tree(p, PDC_BAD_ID, dp->pnodes, 1, dp->last_page);
}

// pageno selects the target: -2 takes the page from the pagenumber option, -1 labels the group
// named by the group option, and other values are the page itself. Options that do not belong to
// the chosen form raise.
void pdf_set_pagelabel(PDF *p, const char *optlist, int pageno)
{
    pdc_core *pdc = p->core;
    pdf_pages *dp = pdf_get_pages(p);
    pdc_resopt *res = pdc_parse_optionlist(pdc, optlist, pagelabel_options, pdc_true);
    char *prefix = nullptr;

    // From here on a raise must release both the parsed options and a converted prefix that no
    // label owns yet; the catch block does that before passing the exception on.
    pdc_try_frame frame(pdc);
    try {
        char **sv = nullptr;
        const char *groupname = nullptr;
        int pagenumber = 0;
        bool has_group = pdc_get_optvalues("group", res, nullptr, &sv) != 0;
        if (has_group)
            groupname = sv[0];
        bool has_pagenumber = pdc_get_optvalues("pagenumber", res, &pagenumber, nullptr) != 0;

        if (pageno == -2) {
            if (has_group)
                pdf_raise<PDF_E_LABEL_OPT_ILLEGAL>(pdc, "group");
            if (!has_pagenumber)
                pdf_raise<PDF_E_OPT_LABELS_REQ>(pdc, "pagenumber");
        } else if (pageno == -1) {
            if (!has_group)
                pdf_raise<PDF_E_OPT_LABELS_REQ>(pdc, "group");
            if (has_pagenumber)
                pdf_raise<PDF_E_LABEL_OPT_ILLEGAL>(pdc, "pagenumber");
        } else {
            if (has_group)
                pdf_raise<PDF_E_LABEL_OPT_ILLEGAL>(pdc, "group");
            if (has_pagenumber)
                pdf_raise<PDF_E_LABEL_OPT_ILLEGAL>(pdc, "pagenumber");
        }

        // The defaults also make a label with no options valid: start 1 marks it as set, and style
        // 0 means no number is shown.
        int style = 0, start = 1;
        pdc_get_optvalues("style", res, &style, nullptr);
        pdc_get_optvalues("start", res, &start, nullptr);

        int prefix_len = 0;
        bool has_prefix = pdc_get_optvalues("prefix", res, nullptr, &sv) != 0;
        if (has_prefix) {
            const char *text = sv[0];
            int codepage = 0, enc;
            char **ev = nullptr;
            if (pdc_get_optvalues("hypertextencoding", res, nullptr, &ev) != 0)
                enc = pdf_get_hypertextencoding(p, ev[0], &codepage, pdc_true);
            else
                enc = pdf_get_hypertextencoding_param(p, &codepage);
            if (*text != 0)
                prefix = pdf_convert_hypertext(
                    p, text, static_cast<int>(std::strlen(text)),
                    static_cast<pdc_text_format>(p->hyper->hypertextformat), enc, codepage,
                    &prefix_len, pdc_false, pdc_true);
            // An empty prefix is stored as an empty string rather than null, so that it replaces
            // an earlier prefix and is written out.
            if (prefix == nullptr) {
                prefix = pdc_strdup(pdc, "");
                prefix_len = 0;
            }
        }
        dp->have_labels = pdc_true;

        pdf_label *target;
        if (pageno == -1) {
            pdf_group *g = nullptr;
            for (int i = 0; i < dp->n_groups; i++)
                if (std::strcmp(dp->groups[i].name, groupname) == 0)
                    g = &dp->groups[i];
            if (g == nullptr)
                pdf_raise<PDF_E_UNKNOWN_PAGE_GROUP>(pdc, groupname);
            target = &g->label;
        } else {
            int n = pageno == -2 ? pagenumber : pageno;
            if (n > dp->last_page)
                pdf_raise<PDF_E_PAGE_NUM_DOES>(pdc, pdc_errprintf(pdc, "%d", n));
            target = &dp->pages[n].label;
        }

        target->style = style;
        target->start = start;
        // Style and start are overwritten by each call, but without the prefix option the label
        // keeps the prefix it had.
        if (has_prefix) {
            pdc_free(pdc, target->prefix);
            target->prefix = prefix;
            target->prefix_len = prefix_len;
            // The label owns the string now; null keeps the catch block from freeing it.
            prefix = nullptr;
        }
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_free(pdc, prefix);
        pdc_cleanup_optionlist(pdc, res);
        pdc_rethrow(pdc);
    }
    pdc_cleanup_optionlist(pdc, res);
}

// Returns PDC_BAD_ID and writes nothing when no label was requested or there are no pages.
pdc_id pdf_write_pagelabels(PDF *p)
{
    pdf_pages *dp = pdf_get_pages(p);
    if (dp == nullptr || !dp->have_labels || dp->last_page == 0)
        return PDC_BAD_ID;

    pdc_output *out = p->output;
    pdc_id id = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_begin_dict(out);
    pdc_puts(out, "/Nums");
    pdc_begin_array(out);

    // PDF requires an entry for page index 0. If neither page 1 nor the first group has a label,
    // plain decimal numbering from 1 is put there, and it holds until the next entry.
    if (dp->pages[1].label.start == 0 &&
        (dp->n_groups == 0 || dp->groups[0].label.start == 0)) {
        static const pdf_label decimal = {1, nullptr, 0, 1};
        write_label(p, 0, &decimal);
    }

    if (dp->n_groups == 0) {
        // Going through the pages in order gives ascending keys, as a number tree needs; page 1
        // gets key 0.
        for (int i = 1; i <= dp->last_page; i++)
            if (dp->pages[i].label.start != 0)
                write_label(p, i - 1, &dp->pages[i].label);
    } else {
        for (int g = 0; g < dp->n_groups; g++) {
            const pdf_group *grp = &dp->groups[g];
            if (grp->n_pages == 0)
                continue;
            // A label on the group's first page takes precedence, since both would use the same
            // key. For a group starting at page 5 that key is 4.
            if (grp->label.start != 0 && dp->pages[grp->start].label.start == 0)
                write_label(p, grp->start - 1, &grp->label);
            for (int i = grp->start; i < grp->start + grp->n_pages; i++)
                if (dp->pages[i].label.start != 0)
                    write_label(p, i - 1, &dp->pages[i].label);
        }
    }

    pdc_end_array(out);
    pdc_end_dict(out);
    pdc_end_obj(out);
    return id;
}
