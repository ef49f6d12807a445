/* Linearization of a finished output document read back as an import
 * source: every object is classified by the owner that reaches it (a page,
 * the outlines, the document-level catalog entries, ...), numbered in the
 * order of the linearized layout and written in sections: linearization
 * dictionary, first-page cross-reference section and trailer,
 * document-level objects, hint stream, first page, other pages, shared
 * objects, the rest, main cross-reference section.  Everything behind the
 * hint stream goes to a temporary output first; the linearization
 * dictionary, the first-page entries and /Prev are patched in last. */
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "jov_copy.h"
#include "jov_istream.h"
#include "jov_linear_p.h"
#include "pc_file.h"
#include "pc_logging.h"
#include "pc_util.h"

// Writes one output in a fixed order of calls: jov_lin_new, jov_lin_init (opens the final and the
// temporary output), jov_linearize, then jov_lin_cleanup or jov_lin_delete. Inside, classify gives
// each record an owner and a new number before a byte is written, because references are mapped to
// new numbers while objects are copied. The write functions fill the offsets and lengths in
// jov_lin that the hint stream, the two cross-reference sections and the patches are made from.
// Error paths may leave files and buffers open in jov_lin, and the cleanup releases them.
#define JOV_MODULE "jov_linear"

namespace {

/* owner marks */
enum {
    // Page owners use their page number, 1 and up, as mark, so these stay negative;
    // mark_dependents tells pages from the other owners by the sign.
    mark_pagetree = -100, mark_outline_items = -99, mark_threads = -98, mark_dests = -97,
    mark_info = -95, mark_struct = -94, mark_labels = -93, mark_doclevel = -92,
    mark_other = -91
};

// Bounds the recursion of mark_dependents and mark_outlines together, which count in the same
// walker::depth. A dictionary that refers to the next one costs two levels, one for the reference
// and one for the object, so a chain of some 128 objects reaches the limit.
const int max_depth = 256;
// An entry of a cross-reference section has exactly ten digits for the offset; a larger one would
// widen the entry and shift those behind it.
const pdc_off_t max_offset = 9999999999LL;   /* ten digits */
// Bytes kept blank for the linearization dictionary, whose values are known only at the end. What
// the dictionary does not fill stays blank in front of the first cross-reference section.
const int lin_dict_size = 145;
// Room for the value of /Prev: the ten digits an offset may have by max_offset.
const int prev_size = 10;

// Counts one level of recursion for as long as it lives.
struct depth_guard {
    jov *j;
    int &d;
    depth_guard(jov *jj, int &dd) : j(jj), d(dd)
    {
        // The destructor does not run for an object whose constructor is left by an exception, so
        // the count is taken back here before the error is raised.
        if (++d > max_depth) {
            d--;
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        }
    }
    ~depth_guard() { d--; }
};

// What the marking functions pass along: the job and the nesting depth they share.
struct walker {
    jov_lin *l;
    int depth = 0;
};

// Callback registered with the source in jov_lin_init: turns a source object number into the new
// one while objects are copied. An object that classify did not reach has newnum below 0, and a
// reference to it raises an error instead of writing a number that does not exist.
long pl_lin_mapid(void *ctx, int n)
{
    jov_lin *l = static_cast<jov_lin *>(ctx);
    // Comparing against objcount keeps references away from the spare records that classify
    // appends behind the source's objects.
    if (n < 1 || n >= l->props.objcount || l->objs[(size_t) n].newnum < 0)
        JOV_FORMAT_ERROR(l->j, JOV_MODULE);
    return l->objs[(size_t) n].newnum;
}

// The record of a source object number taken from the document, so 0 and numbers past the object
// table raise an error here, before they are used as an index.
jov_lin_obj *rec_of(jov_lin *l, int n)
{
    if (n < 1 || n >= l->props.objcount)
        JOV_FORMAT_ERROR(l->j, JOV_MODULE);
    return &l->objs[(size_t) n];
}

/* The value at the current token and what it references, for one owner
 * (class cls, mark); leaves the source behind the value. */
void mark_dependents(walker &w, jov_lin_list *own, jov_lin_list *shared, int cls, int mark)
{
    // Arrays and dictionaries are walked in place; a reference changes the class of its record and
    // may be followed. An object met first goes to own; one that another owner holds becomes
    // shared and is listed in shared, if the caller has such a list. Afterwards the mark names the
    // last owner that came by.
    jov_lin *l = w.l;
    jov *j = l->j;
    depth_guard dg(j, w.depth);
    switch (jov_src_ctok(j)) {
    case jov_tok_arr_begin:
        jov_src_ntok(j);
        while (!jov_src_end_arr(j)) {
            if (jov_src_ctok(j) == jov_tok_eof)
                jov_error(j, 4362, nullptr, nullptr);
            mark_dependents(w, own, shared, cls, mark);
        }
        jov_src_ntok(j);
        return;
    case jov_tok_dict_begin: {
        int k = jov_src_ntok(j);
        while (k == jov_tok_name) {
            jov_src_ntok(j);
            mark_dependents(w, own, shared, cls, mark);
            k = jov_src_ctok(j);
        }
        if (k != jov_tok_dict_end)
            jov_tokexp(j, jov_tok_name);
        jov_src_ntok(j);
        return;
    }
    case jov_tok_ref:
        break;
    case jov_tok_eof:
        jov_error(j, 4362, nullptr, nullptr);
    default:
        jov_src_ntok(j);
        return;
    }

    int n = (int) jov_src_off_t_val(j);
    int iv;
    jov_lin_obj *r = rec_of(l, n);
    // A reference to an integer is not recorded and gets no number, so copying has to write the
    // integer itself, as jov_copy_metadata does. An object with this mark was already seen for
    // this owner; stopping here ends cycles and keeps a second use by the same owner from counting
    // as sharing.
    if (jov_src_get_int(j, &iv) || r->mark == mark) {
        jov_src_ntok(j);
        return;
    }
    // Thumbnails pass their page number as mark too, so the class, not the mark, tells them from
    // the page.
    const bool thumb_owner = cls == cls_thumb_owned;
    bool descend = false;
    // Example: page 2 meets a font first, so it is cls_owned in page 2's own list. When page 3
    // reaches it, it becomes cls_shared with page_shared set and joins page 3's shared list. It
    // stays in page 2's own list until move_shared takes it out.
    switch (r->cls) {
    case cls_unseen:
        r->cls = cls;
        own->push_back(r);
        descend = true;
        break;
    // Fixed objects keep their place whoever refers to them and are not entered. This stops a
    // destination or a /Parent from pulling a whole page into the owner that mentions it.
    case cls_fixed:
    case cls_thumb_shared:
        break;
    case cls_owned:
    case cls_shared:
        r->cls = cls_shared;
        // Set only when a page reaches the object again. Sharing caused by the form, the structure
        // tree or the document level leaves it false, and classify then moves such an object from
        // a page to the remaining ones.
        if (mark > 0 && cls == cls_owned)
            r->page_shared = true;
        // Following the reference once more makes what lies below shared as well and lists it for
        // this owner. Without a shared list only the class of this one object changes.
        if (shared != nullptr && !thumb_owner) {
            shared->push_back(r);
            descend = true;
        }
        break;
    case cls_thumb_owned:
        // A second thumbnail moves the object to thumb_shared. It is listed there once, since
        // later thumbnails find cls_thumb_shared and change nothing.
        if (thumb_owner) {
            r->cls = cls_thumb_shared;
            l->thumb_shared.push_back(r);
        } else {
            r->cls = cls_shared;
        }
        break;
    default:
        jov_assert_fail(j, JOV_MODULE, __LINE__);
    }
    // Has to precede the descent: an object that refers back to this one must find the mark
    // already set.
    r->mark = mark;
    if (descend) {
        // The walk of the object moves the source elsewhere, so the place of the reference is kept
        // and restored before stepping over it. When the object does not exist, the record still
        // keeps its class and number, and write_obj writes it as null.
        jov_fileloc here;
        jov_src_get_loc(j, &here);
        if (jov_src_goto_obj(j, n))
            mark_dependents(w, own, shared, cls, mark);
        jov_src_set_loc(j, &here);
    }
    jov_src_ntok(j);
}

/* The outline items from the outline dictionary n, fixed in the outlines
 * group, and what they reach. */
void mark_outlines(walker &w, int n)
{
    // Siblings are followed by the loop and children by recursion, so a long list costs no depth.
    // The group gets the items in reading order: for A with children A1 and A2, followed by B, it
    // is A, A1, A2, B.
    jov_lin *l = w.l;
    jov *j = l->j;
    depth_guard dg(j, w.depth);
    jov_lin_list &group = l->groups[grp_outlines].own;
    // One level cannot hold more items than the document has objects.
    int guard = l->props.objcount;
    while (n > 0) {
        if (--guard < 0)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        jov_lin_obj *r = rec_of(l, n);
        // Items have to be new here. That is why the outlines are walked before the owners that
        // could reach an item by some other way, and why a tree that visits an item twice is
        // refused.
        JOV_ASSERT(j, r->cls == cls_unseen, JOV_MODULE);
        r->cls = cls_fixed;
        r->mark = mark_outline_items;
        group.push_back(r);
        if (!jov_src_goto_obj(j, n) || jov_src_ctok(j) != jov_tok_dict_begin)
            jov_tokexp(j, jov_tok_dict_begin);
        int first = 0, next = 0;
        int k = jov_src_ntok(j);
        while (k == jov_tok_name) {
            std::string key = jov_src_text(j);
            jov_src_ntok(j);
            // These lead to other items of the tree. Marking /Last, for instance, would class an
            // item as owned before the loop gets to it, and the assertion above would then fail.
            if (key == "Prev" || key == "Last" || key == "Parent") {
                jov_src_skip_obj(j, nullptr);
            } else if (key == "First" || key == "Next") {
                // Kept until the whole dictionary is read, since following it at once would lose
                // the position. A null value counts as no item.
                int target = 0;
                if (jov_src_ctok(j) == jov_tok_ref)
                    target = (int) jov_src_off_t_val(j);
                else if (jov_src_ctok(j) != jov_tok_null)
                    jov_tokexp(j, jov_tok_ref);
                (key == "First" ? first : next) = target;
                jov_src_ntok(j);
            } else {
                mark_dependents(w, &group, nullptr, cls_owned, mark_outline_items);
            }
            k = jov_src_ctok(j);
        }
        if (k != jov_tok_dict_end)
            jov_tokexp(j, jov_tok_name);
        // Children go before the next sibling, which gives the order of the group.
        if (first > 0)
            mark_outlines(w, first);
        n = next;
    }
}

// Entries of a page that classify and write_page treat apart: boxes, rotation, resources and beads
// come from jov_pg, while /Parent and /Thumb are copied but not followed for the page. Following
// /Parent would make the first page the owner of the page tree.
bool is_page_special(const std::string &key)
{
    static const char *const special[] = {"B",      "CropBox", "MediaBox", "Parent",
                                          "Resources", "Rotate", "Thumb", "Type"};
    for (const char *s : special)
        if (key == s)
            return true;
    return false;
}

/* Positions the source at the value of a catalog entry; false when absent. */
bool goto_catalog_key(jov_lin *l, const char *key)
{
    // Starts from the catalog at each call, so callers may leave the source anywhere. A reference
    // is found as such and not followed; callers test for it or call jov_src_follow.
    jov *j = l->j;
    if (!jov_src_goto_obj(j, l->catalog) || jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    return jov_src_search_dict_raw(j, key) && jov_src_ctok(j) != jov_tok_null;
}

// Takes the objects that turned out to be shared out of an owner's list. Each moves to the owner's
// shared list, and on first sight gets the next shared_id and a place in l->shared, so that
// l->shared stays in the order of the ids. What remains in own belongs to this owner alone.
void move_shared(jov_lin *l, jov_lin_list &own, jov_lin_list &shared)
{
    jov_lin_list keep;
    for (jov_lin_obj *r : own) {
        if (r->cls != cls_shared) {
            keep.push_back(r);
            continue;
        }
        shared.push_back(r);
        if (r->shared_id < 0) {
            r->shared_id = l->shared_counter++;
            l->shared.push_back(r);
        }
    }
    own.swap(keep);
}

void classify(jov_lin *l)
{
    // The order of the walks decides ownership, as the first owner to reach an object takes it:
    // pages and beads, outlines, page contents, page tree, document level, the groups, the other
    // catalog entries, thumbnails. Then the shared objects are sorted out and the numbers given.
    // Moving a walk changes both the layout and the hint tables.
    jov *j = l->j;
    walker w{l};
    const int objcount = l->props.objcount;

    /* catalog and page mode */
    jov_src_go_trailer(j);
    if (!jov_src_search_dict_raw(j, "Root"))
        jov_error(j, 4366, "Root", "trailer");
    if (jov_src_ctok(j) != jov_tok_ref)
        jov_tokexp(j, jov_tok_ref);
    l->catalog = (int) jov_src_off_t_val(j);
    if (l->catalog < 1 || l->catalog >= objcount)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    // With this page mode the outline panel is open at the start, so the outline objects have to
    // come with the first page.
    if (goto_catalog_key(l, "PageMode"))
        l->outlines_first = jov_src_ctok(j) == jov_tok_name && jov_src_text(j) == "UseOutlines";

    // The lists hold pointers to these elements, so the vector must not change its size from here
    // on. With objcount 10 it has records 0 to 13; the last four have no object in the source and
    // serve for objects the output adds.
    l->objs.assign((size_t) objcount + 4, jov_lin_obj());
    for (int i = 0; i < objcount + 4; i++)
        l->objs[(size_t) i].src = i;

    /* pages with their beads */
    l->pagecount = l->props.pagecount;
    // Pages come first and are fixed, so that references to them from outlines, annotations or
    // destinations stop at the page.
    for (int p = 1; p <= l->pagecount; p++) {
        jov_pg *pg = jov_get_page(j, p);
        if (pg == nullptr)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        jov_lin_obj *r = rec_of(l, pg->objid);
        // The same page object listed twice in the page tree is refused, because it can have one
        // place and one number only.
        if (r->cls != cls_unseen)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        r->cls = cls_fixed;
        r->mark = p;
        jov_lin_page *lp = new jov_lin_page;
        l->pages.push_back(lp);
        lp->pg = pg;
        lp->obj = r;
        r->page = lp;
        if (jov_src_loc_valid(&pg->beads_loc)) {
            jov_src_set_loc(j, &pg->beads_loc);
            jov_src_follow(j);
            if (jov_src_ctok(j) != jov_tok_arr_begin)
                jov_tokexp(j, jov_tok_arr_begin);
            jov_src_ntok(j);
            while (!jov_src_end_arr(j)) {
                if (jov_src_ctok(j) == jov_tok_null) {
                    jov_src_ntok(j);
                    continue;
                }
                if (jov_src_ctok(j) != jov_tok_ref)
                    jov_tokexp(j, jov_tok_ref);
                jov_lin_obj *b = rec_of(l, (int) jov_src_off_t_val(j));
                // A bead belongs to the first page that lists it. It is fixed and not entered, so
                // the article thread and the beads of other pages are not drawn into this page.
                if (b->cls == cls_unseen) {
                    b->cls = cls_fixed;
                    b->mark = p;
                    lp->own.push_back(b);
                }
                jov_src_ntok(j);
            }
        }
    }
    if (l->pagecount < 1)
        JOV_FORMAT_ERROR(j, JOV_MODULE);

    /* outlines */
    if (goto_catalog_key(l, "Outlines")) {
        if (jov_src_ctok(j) != jov_tok_ref)
            jov_tokexp(j, jov_tok_ref);
        mark_outlines(w, (int) jov_src_off_t_val(j));
        // The objects stand in both lists then. Numbering and writing skip the group in this case,
        // so they are handled once, as part of the first page.
        if (l->outlines_first) {
            jov_lin_list &first = l->pages[0]->own;
            for (jov_lin_obj *r : l->groups[grp_outlines].own)
                first.push_back(r);
        }
    }

    /* page contents */
    for (int p = 1; p <= l->pagecount; p++) {
        jov_lin_page *lp = l->pages[(size_t) p - 1];
        if (jov_src_loc_valid(&lp->pg->resources_loc)) {
            jov_src_set_loc(j, &lp->pg->resources_loc);
            mark_dependents(w, &lp->own, &lp->shared, cls_owned, p);
        }
        if (!jov_src_goto_obj(j, lp->pg->objid) || jov_src_ctok(j) != jov_tok_dict_begin)
            jov_tokexp(j, jov_tok_dict_begin);
        int k = jov_src_ntok(j);
        while (k == jov_tok_name) {
            std::string key = jov_src_text(j);
            jov_src_ntok(j);
            if (is_page_special(key))
                jov_src_skip_obj(j, nullptr);
            else
                mark_dependents(w, &lp->own, &lp->shared, cls_owned, p);
            k = jov_src_ctok(j);
        }
        if (k != jov_tok_dict_end)
            jov_tokexp(j, jov_tok_name);
    }

    /* page tree */
    jov_lin_list pagetree, doclevel, other;
    // The pages themselves are fixed already, so the list receives the nodes of the tree and what
    // is reached from them for the first time.
    if (goto_catalog_key(l, "Pages"))
        mark_dependents(w, &pagetree, nullptr, cls_fixed, mark_pagetree);

    /* document level: encryption dictionary and catalog */
    if (l->encrypted) {
        jov_lin_obj *e = lin_encrypt_rec(l);
        e->cls = cls_fixed;
        doclevel.push_back(e);
    }
    // Set by hand and not entered: the entries of the catalog are handed out to their owners one
    // by one below.
    jov_lin_obj *cat = rec_of(l, l->catalog);
    cat->cls = cls_fixed;
    cat->mark = mark_doclevel;
    doclevel.push_back(cat);

    /* information */
    jov_lin_obj *info = lin_info_rec(l);
    info->cls = cls_fixed;
    l->groups[grp_info].own.push_back(info);
    // The dictionary itself is written by jov_info_write from its own record; here just the
    // objects its values refer to are collected.
    if (jov_src_go_info(j) && jov_src_ctok(j) == jov_tok_dict_begin) {
        int k = jov_src_ntok(j);
        while (k == jov_tok_name) {
            jov_src_ntok(j);
            mark_dependents(w, &l->groups[grp_info].own, nullptr, cls_owned, mark_info);
            k = jov_src_ctok(j);
        }
    }

    /* threads: their information dictionaries */
    if (goto_catalog_key(l, "Threads")) {
        jov_src_follow(j);
        if (jov_src_ctok(j) != jov_tok_arr_begin)
            jov_tokexp(j, jov_tok_arr_begin);
        jov_src_ntok(j);
        while (!jov_src_end_arr(j)) {
            // Following the entry leaves the array, so the place behind it is found first and the
            // loop goes on from there.
            jov_fileloc here, next;
            jov_src_get_loc(j, &here);
            jov_src_skip_obj(j, nullptr);
            jov_src_get_loc(j, &next);
            jov_src_set_loc(j, &here);
            jov_src_follow(j);
            // The thread dictionaries are left to the document level; what their /I entries reach
            // is fixed here and so stays in this group when the catalog walk comes to /Threads.
            if (jov_src_ctok(j) == jov_tok_dict_begin && jov_src_search_dict_raw(j, "I"))
                mark_dependents(w, &l->groups[grp_threads].own, nullptr, cls_fixed,
                                mark_threads);
            jov_src_set_loc(j, &next);
        }
    }

    /* named destinations and name trees */
    if (goto_catalog_key(l, "Dests")) {
        if (jov_src_ctok(j) != jov_tok_ref)
            jov_tokexp(j, jov_tok_ref);
        mark_dependents(w, &l->groups[grp_dests].own, nullptr, cls_owned, mark_dests);
    }
    // Uses the mark of /Dests, so objects reached from both are not taken as shared.
    if (goto_catalog_key(l, "Names"))
        mark_dependents(w, &l->groups[grp_dests].own, nullptr, cls_owned, mark_dests);

    /* interactive form (the dictionary), structure tree, page labels */
    if (goto_catalog_key(l, "AcroForm")) {
        // Steps into the form dictionary, so the dictionary itself, if it is an object of its own,
        // is left for the document level walk below. That walk uses mark_doclevel too: it finds
        // the form's objects marked already and neither claims them nor makes them shared.
        jov_src_follow(j);
        mark_dependents(w, &l->groups[grp_form].own, &l->groups[grp_form].shared, cls_owned,
                        mark_doclevel);
    }
    if (goto_catalog_key(l, "StructTreeRoot"))
        mark_dependents(w, &l->groups[grp_struct].own, &l->groups[grp_struct].shared,
                        cls_owned, mark_struct);
    if (goto_catalog_key(l, "PageLabels"))
        mark_dependents(w, &l->groups[grp_labels].own, nullptr, cls_owned, mark_labels);

    /* the other catalog entries */
    if (!jov_src_goto_obj(j, l->catalog) || jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    int k = jov_src_ntok(j);
    while (k == jov_tok_name) {
        std::string key = jov_src_text(j);
        jov_src_ntok(j);
        // Entries a reader needs on opening go in front of the hint stream with the catalog. Those
        // skipped in the next branch were walked above, and whatever is left goes to the end of
        // the file.
        if (key == "ViewerPreferences" || key == "PageMode" || key == "Threads" ||
            key == "OpenAction" || key == "AcroForm")
            mark_dependents(w, &doclevel, nullptr, cls_owned, mark_doclevel);
        else if (key == "Outlines" || key == "Dests" || key == "StructTreeRoot" ||
                 key == "PageLabels")
            jov_src_skip_obj(j, nullptr);
        else
            mark_dependents(w, &other, nullptr, cls_owned, mark_other);
        k = jov_src_ctok(j);
    }
    if (k != jov_tok_dict_end)
        jov_tokexp(j, jov_tok_name);

    /* thumbnails */
    for (int p = 1; p <= l->pagecount; p++) {
        jov_lin_page *lp = l->pages[(size_t) p - 1];
        if (!jov_src_loc_valid(&lp->pg->thumb_loc))
            continue;
        jov_src_set_loc(j, &lp->pg->thumb_loc);
        if (jov_src_ctok(j) != jov_tok_ref)
            jov_tokexp(j, jov_tok_ref);
        jov_lin_obj *r = rec_of(l, (int) jov_src_off_t_val(j));
        /* an image used otherwise, or the thumbnail of an earlier page, is
         * written by its first owner */
        if (r->cls != cls_unseen)
            continue;
        r->cls = cls_fixed;
        r->mark = p;
        jov_lin_thumb *t = new jov_lin_thumb;
        l->thumbs.push_back(t);
        t->pageno = p;
        t->obj = r;
        r->thumb = t;
        // The image is fixed, so a reference to it would not be entered; its entries are walked
        // here instead.
        if (!jov_src_goto_obj(j, r->src) || jov_src_ctok(j) != jov_tok_dict_begin)
            jov_tokexp(j, jov_tok_dict_begin);
        int tk = jov_src_ntok(j);
        while (tk == jov_tok_name) {
            jov_src_ntok(j);
            mark_dependents(w, &t->own, &l->thumb_shared, cls_thumb_owned, p);
            tk = jov_src_ctok(j);
        }
    }

    /* shared objects: the first page's, then those of the form, the
     * structure tree and the pages 2..N */
    jov_lin_page *first = l->pages[0];
    // The shared object table starts with the first page: id 0 is the page object, its own objects
    // follow. With five of them the ids 0 to 5 are taken, and move_shared goes on with 6.
    first->obj->shared_id = 0;
    l->shared_counter = 1;
    for (jov_lin_obj *r : first->own)
        r->shared_id = l->shared_counter++;
    first->shared.clear();
    move_shared(l, l->groups[grp_form].own, l->groups[grp_form].shared);
    move_shared(l, l->groups[grp_struct].own, l->groups[grp_struct].shared);
    for (size_t p = 1; p < l->pages.size(); p++) {
        jov_lin_page *lp = l->pages[p];
        /* what one page shares with the form or the structure tree only
         * belongs to neither the page nor the shared objects (as readers
         * of the hint tables count them): it goes with the remaining
         * objects */
        jov_lin_list keep;
        for (jov_lin_obj *r : lp->own)
            (r->cls == cls_shared && !r->page_shared ? other : keep).push_back(r);
        lp->own.swap(keep);
        move_shared(l, lp->own, lp->shared);
    }
    /* objects of the outlines reached again by a page have no place in
     * the shared object table; the page's hint entry leaves them out */
    for (size_t p = 1; p < l->pages.size(); p++) {
        jov_lin_list &s = l->pages[p]->shared;
        jov_lin_list keep;
        for (jov_lin_obj *r : s)
            if (r->shared_id >= 0)
                keep.push_back(r);
        s.swap(keep);
    }
    // What became shared is written elsewhere and must not be counted as the thumbnail's own.
    for (jov_lin_thumb *t : l->thumbs) {
        jov_lin_list keep;
        for (jov_lin_obj *r : t->own)
            if (r->cls != cls_shared && r->cls != cls_thumb_shared)
                keep.push_back(r);
        t->own.swap(keep);
    }

    /* new numbers */
    auto new_id = [&]() -> long {
        // Bounds the numbers by the source's objects plus a few added ones, such as the
        // linearization dictionary, the hint stream and its length.
        if (++l->counter > (long) objcount + 8)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        return l->counter;
    };
    // Numbers the records of a list in order and passes over those that have a number, as a record
    // may be met in more than one list.
    auto alloc = [&](const jov_lin_list &list) {
        for (jov_lin_obj *r : list)
            if (r->newnum < 0)
                r->newnum = new_id();
    };
    // Numbers run from page 2 onwards, and the first page comes last. Each page is followed
    // directly by its own objects, the same order in which write_temp_part writes them, since the
    // hint tables describe a page as a run of consecutive objects.
    for (size_t p = 1; p < l->pages.size(); p++) {
        l->pages[p]->obj->newnum = new_id();
        alloc(l->pages[p]->own);
    }
    alloc(l->shared);
    for (jov_lin_thumb *t : l->thumbs) {
        if (t->obj->newnum < 0)
            t->obj->newnum = new_id();
        alloc(t->own);
    }
    alloc(l->thumb_shared);
    alloc(pagetree);
    /* a group's shared records are numbered by their owners: the first
     * page's among the first page's, the others already */
    for (int g = 0; g < grp_count; g++) {
        // Numbering them here would put them below lin_num and so into the main cross-reference
        // section, although they are written with the first page.
        if (g == grp_outlines && l->outlines_first)
            continue;
        alloc(l->groups[g].own);
    }
    alloc(other);
    // From here on the numbers belong to the first-page section, which is a single run. If lin_num
    // is 40 and hint_len_num 52, that section covers 40 to 52 and the main one 0 to 39.
    l->lin_num = new_id();
    alloc(doclevel);
    first->obj->newnum = new_id();
    alloc(first->own);
    l->first_page_num = first->obj->newnum;
    l->hint_num = new_id();
    l->hint_len_num = new_id();
    // Indexed by new number, hence sized after the last one is given; element 0 is not used.
    l->offsets.assign((size_t) l->counter + 1, 0);

    l->pagetree.swap(pagetree);
    l->doclevel.swap(doclevel);
    l->other.swap(other);
}

/* ------------------------------ writing ------------------------------ */

pdc_off_t tell(jov_lin *l, pdc_output *out)
{
    // The position in the final file as far as it is known. The temporary output starts where the
    // hint stream will be, whose length is still unknown; jov_linearize adds that later.
    return pdc_tell_out(out) + (out == l->temp ? l->hint_offset : 0);
}

void copy_catalog(jov_lin *l, pdc_output *out)
{
    // Copies the entries as they are except /Extensions, which is rebuilt: the ADBE entry of the
    // source is dropped and one for the output's compatibility is written when that has an
    // extension level. Other developers' entries are kept.
    jov *j = l->j;
    const bool ext = pdc_get_pdf_extensionlevel(l->compatibility) > 0;
    if (!jov_src_goto_obj(j, l->catalog) || jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    pdc_puts(out, "<<");
    bool has_ext = false;
    int k = jov_src_ntok(j);
    while (k == jov_tok_name) {
        std::string key = jov_src_text(j);
        jov_src_ntok(j);
        if (key == "Extensions") {
            has_ext = true;
            jov_src_follow(j);
            if (jov_src_ctok(j) != jov_tok_dict_begin)
                jov_tokexp(j, jov_tok_dict_begin);
            pdc_puts(out, "/Extensions<<");
            int ek = jov_src_ntok(j);
            while (ek == jov_tok_name) {
                std::string dev = jov_src_text(j);
                jov_src_ntok(j);
                if (dev == "ADBE") {
                    jov_src_skip_obj(j, nullptr);
                } else {
                    pdc_put_pdfname(out, dev.data(), dev.size());
                    jov_copy_obj(out, j, 1, JOV_COPY_BLANK);
                }
                ek = jov_src_ctok(j);
            }
            if (ext)
                pdc_write_extension_level(out, "ADBE", l->compatibility);
            pdc_puts(out, ">>\n");
            /* behind the entry's value in the catalog */
            if (!jov_src_goto_obj(j, l->catalog) || !jov_src_search_dict_raw(j, "Extensions"))
                JOV_FORMAT_ERROR(j, JOV_MODULE);
            jov_src_skip_obj(j, nullptr);
        } else {
            pdc_put_pdfname(out, key.data(), key.size());
            jov_copy_obj(out, j, 1, JOV_COPY_BLANK);
            pdc_putc(out, '\n');
        }
        k = jov_src_ctok(j);
    }
    if (k != jov_tok_dict_end)
        jov_tokexp(j, jov_tok_name);
    // Without an /Extensions entry in the source there was no place to add the level, so it is
    // written here.
    if (!has_ext && ext)
        pdc_write_fullversion(out, l->compatibility);
    pdc_puts(out, ">>");
}

void track_shared_length(jov_lin *l, pdc_off_t len)
{
    // The range of the lengths goes into the hint stream. write_page starts it with the length of
    // the first page's object, so that page has to be written before anything else is tracked.
    if (len < l->least_shared_len)
        l->least_shared_len = len;
    if (len > l->greatest_shared_len)
        l->greatest_shared_len = len;
}

void write_obj(jov_lin *l, pdc_output *out, jov_lin_obj *r, bool track)
{
    jov *j = l->j;
    // Records where the object begins and, after writing, its length including the object's first
    // and last line. The information and encryption dictionaries are made anew, the catalog and
    // the metadata have copiers of their own, and the rest is copied from the source.
    pdc_off_t off = tell(l, out);
    l->offsets[(size_t) r->newnum] = off;
    if (r == lin_info_rec(l)) {
        jov_info_write(j, out, r->newnum, 1);
    } else if (r == lin_encrypt_rec(l)) {
        pdc_make_encrypt_dict(out, r->newnum);
    } else if (r->src == l->catalog) {
        pdc_begin_obj(out, r->newnum);
        copy_catalog(l, out);
        pdc_end_obj(out);
    } else if (r->src == l->props.metadata_id && l->props.metadata_id > 0) {
        pdc_begin_obj(out, r->newnum);
        if (!jov_src_goto_obj(j, r->src))
            jov_tokexp(j, jov_tok_dict_begin);
        // Ends the object itself, so no pdc_end_obj follows here.
        jov_copy_metadata(j, out, l->encrypted && l->plainmeta, 1);
    } else {
        pdc_begin_obj(out, r->newnum);
        if (!jov_src_goto_obj(j, r->src)) {
            // The number is given and references to it are in the output, so the object has to
            // exist.
            pdc_puts(out, "null");
            pdc_end_obj(out);
        } else {
            jov_copy_indir_obj(out, j, r->src, 1);
        }
    }
    r->length = tell(l, out) - off;
    if (track)
        track_shared_length(l, r->length);
}

void write_list(jov_lin *l, pdc_output *out, const jov_lin_list &list, bool track)
{
    for (jov_lin_obj *r : list)
        write_obj(l, out, r, track);
}

void write_box(pdc_output *out, const char *key, const double *b)
{
    pdc_printf(out, "/%s[%f %f %f %f]\n", key, b[0], b[1], b[2], b[3]);
}

void write_page(jov_lin *l, pdc_output *out, jov_lin_page *lp, bool first)
{
    // Builds the page dictionary anew. The entries a page may inherit are written from jov_pg into
    // the page itself, so a reader can show it without the page tree, which lies further back. The
    // page's own objects follow directly, and the counts and lengths are gathered for the hint
    // stream.
    jov *j = l->j;
    jov_pg *pg = lp->pg;
    jov_lin_obj *r = lp->obj;
    pdc_off_t off = tell(l, out);
    l->offsets[(size_t) r->newnum] = off;
    pdc_begin_obj(out, r->newnum);
    pdc_puts(out, "<<\n/Type/Page\n");
    if (jov_src_loc_valid(&pg->resources_loc)) {
        jov_src_set_loc(j, &pg->resources_loc);
        pdc_puts(out, "/Resources ");
        jov_copy_obj(out, j, 1, 0);
        pdc_putc(out, '\n');
    } else {
        pdc_puts(out, "/Resources << >>\n");
    }
    if (jov_src_loc_valid(&pg->beads_loc)) {
        jov_src_set_loc(j, &pg->beads_loc);
        jov_src_follow(j);
        if (jov_src_ctok(j) != jov_tok_arr_begin)
            jov_tokexp(j, jov_tok_arr_begin);
        pdc_puts(out, "/B[");
        jov_src_ntok(j);
        while (!jov_src_end_arr(j)) {
            // Null entries, which classify also passes over, are dropped.
            if (jov_src_ctok(j) == jov_tok_ref)
                pdc_printf(out, " %ld 0 R", pl_lin_mapid(l, (int) jov_src_off_t_val(j)));
            jov_src_ntok(j);
        }
        pdc_puts(out, "]\n");
    }
    if (pg->has_crop)
        write_box(out, "CropBox", pg->cropbox);
    write_box(out, "MediaBox", pg->mediabox);
    // The rotation is held in quarter turns: 3 gives /Rotate 270.
    if (pg->rotation != 0)
        pdc_printf(out, "/Rotate %d\n", pg->rotation * 90);
    if (!jov_src_goto_obj(j, pg->objid) || jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    int k = jov_src_ntok(j);
    while (k == jov_tok_name) {
        std::string key = jov_src_text(j);
        jov_src_ntok(j);
        // Written above already. /Parent and /Thumb go through the copy instead; their targets
        // have numbers from the walks of the page tree and the thumbnails.
        if (is_page_special(key) && key != "Parent" && key != "Thumb") {
            jov_src_skip_obj(j, nullptr);
        } else {
            pdc_put_pdfname(out, key.data(), key.size());
            pdc_putc(out, ' ');
            jov_copy_obj(out, j, 1, 0);
            pdc_putc(out, '\n');
        }
        k = jov_src_ctok(j);
    }
    if (k != jov_tok_dict_end)
        jov_tokexp(j, jov_tok_name);
    pdc_puts(out, ">>");
    pdc_end_obj(out);
    r->length = tell(l, out) - off;

    // The page object counts as one of the page's objects: four own objects give 5.
    const int nobjs = (int) lp->own.size() + 1;
    if (first) {
        // Starts the range of shared lengths, then tracks the own objects, as the first page's
        // objects are all entries of the shared object table.
        l->least_shared_len = l->greatest_shared_len = r->length;
        write_list(l, out, lp->own, true);
    } else {
        write_list(l, out, lp->own, false);
    }
    lp->length = tell(l, out) - off;
    if (first) {
        // Still without the hint stream; jov_linearize adds its length before this becomes /E.
        l->first_page_end = tell(l, out);
        // Starts the ranges that the following pages widen, so the first page must be written
        // first.
        l->least_objs = l->greatest_objs = nobjs;
        l->greatest_shared_refs = 0;
        l->least_page_len = l->greatest_page_len = lp->length;
        return;
    }
    if (nobjs < l->least_objs)
        l->least_objs = nobjs;
    if (nobjs > l->greatest_objs)
        l->greatest_objs = nobjs;
    if (lp->length < l->least_page_len)
        l->least_page_len = lp->length;
    if (lp->length > l->greatest_page_len)
        l->greatest_page_len = lp->length;
    if ((int) lp->shared.size() > l->greatest_shared_refs)
        l->greatest_shared_refs = (int) lp->shared.size();
}

void write_temp_part(jov_lin *l)
{
    // Writes what lies behind the hint stream. Up to the shared thumbnail objects the order has to
    // match the numbering in classify, because readers work out positions from the lengths in the
    // hint tables. The later lists are found through the cross-reference section.
    pdc_output *out = l->temp;
    write_page(l, out, l->pages[0], true);
    for (size_t p = 1; p < l->pages.size(); p++)
        write_page(l, out, l->pages[p], false);
    write_list(l, out, l->shared, true);
    bool firstthumb = true;
    for (jov_lin_thumb *t : l->thumbs) {
        pdc_off_t off = tell(l, out);
        write_obj(l, out, t->obj, false);
        write_list(l, out, t->own, false);
        t->length = tell(l, out) - off;
        int nobjs = (int) t->own.size() + 1;
        // The first thumbnail sets both ends of each range, whatever they held before.
        if (firstthumb || t->length < l->least_thumb_len)
            l->least_thumb_len = t->length;
        if (firstthumb || t->length > l->greatest_thumb_len)
            l->greatest_thumb_len = t->length;
        if (firstthumb || nobjs < l->least_thumb_objs)
            l->least_thumb_objs = nobjs;
        if (firstthumb || nobjs > l->greatest_thumb_objs)
            l->greatest_thumb_objs = nobjs;
        firstthumb = false;
    }
    write_list(l, out, l->thumb_shared, false);
    write_list(l, out, l->pagetree, false);
    // The information group is missing here on purpose: it is written last, behind the other
    // objects.
    for (int g : {grp_outlines, grp_threads, grp_dests, grp_form, grp_struct, grp_labels}) {
        if (g == grp_outlines && l->outlines_first)
            continue;
        write_list(l, out, l->groups[g].own, false);
    }
    write_list(l, out, l->other, false);
    write_list(l, out, l->groups[grp_info].own, false);
    // Completes the temporary data before jov_linearize reads them back.
    pdc_close_output(out);
}

void check_offset(jov_lin *l, pdc_off_t off)
{
    // Called for each number that is printed with ten digits, and for the file length.
    if (off > max_offset)
        pdc_error<PDC_E_FILE_SIZE_EXCEEDS_BYTES>(l->pdc);
}

/* ------------------------------ patching ----------------------------- */

[[noreturn]] void write_failed(jov_lin *l)
{
    // The message has to be recorded first, as pdc_rethrow raises the error recorded in the core.
    pdc_set_fwrite_errmsg(l->pdc, l->filename.c_str());
    pdc_rethrow(l->pdc);
    throw pdc_exception{0};   /* not reached */
}

void pl_setpos(jov_lin *l, pdc_off_t pos)
{
    // Patches go to the reopened file if there is one and otherwise to the buffer in l->result.
    // The position is kept for both, but only the buffer is addressed by it.
    l->patch_pos = pos;
    if (l->patch != nullptr && pdc__fseek(l->patch, pos, SEEK_SET) != 0)
        pdc_error<PDC_E_IO_READ>(l->pdc, l->filename.c_str());
}

void pl_write(jov_lin *l, const char *data, size_t len)
{
    if (l->patch != nullptr) {
        if (pdc__fwrite(data, 1, len, l->patch) != len)
            write_failed(l);
    } else {
        // A patch may overwrite bytes of the result but not extend it.
        if (l->patch_pos < 0 || l->patch_pos + (pdc_off_t) len > l->result_len)
            jov_assert_fail(l->j, JOV_MODULE, __LINE__);
        std::memcpy(l->result + l->patch_pos, data, len);
    }
    l->patch_pos += (pdc_off_t) len;
}

void pl_printf(jov_lin *l, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void pl_printf(jov_lin *l, const char *fmt, ...)
{
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // Text that did not fit is an error, since a shortened patch would leave a wrong number in the
    // file.
    if (n < 0 || n >= (int) sizeof buf)
        jov_assert_fail(l->j, JOV_MODULE, __LINE__);
    pl_write(l, buf, (size_t) n);
}

}  // namespace

/* ====================================================================== */

void jov_copy_metadata(jov *j, pdc_output *out, pdc_bool plain, int mode)
{
    // Copies a metadata stream from the dictionary the source stands at. The caller has begun the
    // object; this function ends it. With plain set and an encrypted output the data are written
    // unencrypted.
    jov_fileloc start;
    jov_src_get_loc(j, &start);
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    pdc_puts(out, "<<");
    bool filtered = false;
    int k = jov_src_ntok(j);
    while (k == jov_tok_name) {
        std::string key = jov_src_text(j);
        jov_src_ntok(j);
        // Left out because the length may change with the encryption; it is written below.
        if (key == "Length") {
            jov_src_skip_obj(j, nullptr);
        } else {
            /* the data are copied as stored, so their filters stay */
            if (key == "Filter")
                filtered = true;
            pdc_put_pdfname(out, key.data(), key.size());
            int iv;
            // An integer is written in place even if it was a reference, as integer objects get no
            // new number.
            if (jov_src_get_int(j, &iv)) {
                pdc_printf(out, " %d", iv);
                jov_src_ntok(j);
            } else {
                jov_copy_obj(out, j, mode, JOV_COPY_BLANK);
            }
            pdc_putc(out, '\n');
        }
        k = jov_src_ctok(j);
    }
    if (k != jov_tok_dict_end)
        jov_tokexp(j, jov_tok_name);
    if (jov_src_ntok(j) != jov_tok_stream)
        jov_tokexp(j, jov_tok_stream);
    const bool suspend = plain && pdc_is_encrypted(out);
    // Tells readers that this stream is exempt from the document's encryption. A /Filter copied
    // above rules it out, as the dictionary cannot have the key twice.
    if (suspend && !filtered)
        pdc_puts(out, "/Filter/Crypt\n");

    // Reading the dictionary has moved the source on; the stream is opened from its dictionary.
    jov_src_set_loc(j, &start);
    jov_istr *is = jov_istr_native(j);
    if (is == nullptr)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    jov_istr_guard g(is);
    pdc_off_t len = jov_istr_length(is);
    pdc_off_t written = len;
    // AES puts a 16-byte initialization vector in front and pads to a full block, with a whole
    // block added when the data fill the last one: 20 bytes become 20 + 32 - 4 = 48, and 16 bytes
    // become 48 as well.
    if (!suspend && pdc_is_encrypted(out) && pdc_uses_aes(out))
        written = len + 32 - len % 16;
    pdc_printf(out, "/Length %lld\n>>", (long long) written);
    if (suspend)
        pdc_disable_crypt(out);
    int level = pdc_get_compresslevel(out);
    // The data keep the filters they were stored with, so compressing them again would contradict
    // the dictionary. The level is put back afterwards.
    pdc_set_compresslevel(out, 0);
    pdc_begin_pdfstream(out);
    jov_copy_stream1(out, is);
    pdc_end_pdfstream(out);
    pdc_set_compresslevel(out, level);
    if (suspend)
        pdc_enable_crypt(out);
    pdc_end_obj(out);
}

jov_lin *jov_lin_new(pdc_core *pdc)
{
    jov_lin *l = new jov_lin;
    l->pdc = pdc;
    return l;
}

void jov_lin_init(jov_lin *l, jov *j, int compatibility, const pdc_outctl *settings,
                  pdc_xmp *xmp, pdc_bool temp_in_memory, const char *tempname,
                  const char *tempdir, int optimize)
{
    // Opens both outputs and prepares the source. If it raises an error halfway, jov_lin_cleanup
    // releases what was opened so far.
    pdc_core *pdc = l->pdc;
    /* the library's own output numbers its objects densely */
    if (jov_xref_sparse(j))
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    l->j = j;
    l->compatibility = compatibility;
    l->xmp = xmp;
    l->props = *jov_src_get_props(j);
    l->plainmeta = settings->plainmeta;
    // From now on references copied out of j are mapped by pl_lin_mapid, which needs l; the
    // cleanup takes the callback away before l is gone.
    jov_register_mapid_proc(j, l, pl_lin_mapid);

    pdc_outctl oc = *settings;
    // The numbers come from classify, and each object needs an offset of its own in a
    // cross-reference section, so neither automatic numbering nor object streams may be used.
    oc.callernumbered = pdc_true;
    oc.objstm_flags = 0;
    oc.fp = nullptr;
    oc.writeproc = nullptr;
    oc.fp_owned = 0;
    l->filename = settings->filename != nullptr ? settings->filename : "";
    // Without a file name the result is built in memory and returned by jov_linearize.
    l->in_memory = l->filename.empty();
    oc.filename = l->in_memory ? nullptr : l->filename.c_str();

    l->final = pdc_boot_output(pdc);
    if (!pdc_open_pdffile(pdc, &oc))
        pdc_rethrow(pdc);
    pdc_init_output(nullptr, l->final, compatibility, &oc, nullptr);
    // Streams are copied in their stored form, so the output must not compress them.
    pdc_set_compresslevel(l->final, 0);
    l->encrypted = pdc_is_encrypted(l->final);

    /* the part behind the hint stream */
    l->temp_in_memory = temp_in_memory;
    pdc_outctl tc = oc;
    tc.filename = nullptr;
    tc.fp = nullptr;
    tc.fp_owned = 0;
    if (!temp_in_memory) {
        // A temporary file named by the caller is kept after the run. The mode allows reading as
        // well, since the data are copied from the same handle later.
        if (tempname != nullptr && *tempname != 0) {
            l->tempname = tempname;
            l->keep_temp = pdc_true;
            l->tempfile = pdc_fopen_logg(pdc, tempname, "w+b");
            if (l->tempfile == nullptr) {
                pdc_set_fopen_errmsg(pdc, PDC_E_IO_WROPEN, "temporary ", tempname);
                pdc_rethrow(pdc);
            }
        } else {
            char name[PDC_FILENAMELEN + 1];
            pdc_file *sfp = pdc_temp_fopen(pdc, name, l->filename.c_str(), 0, tempdir);
            if (sfp == nullptr)
                pdc_rethrow(pdc);
            /* only the open stream is kept: the name goes at once */
            l->tempfile = sfp->fp;
            // Keeps pdc_fclose from closing the stream that l->tempfile now holds.
            sfp->fp = nullptr;
            pdc_fclose(sfp);
            l->tempname = name;
            // The open handle keeps the data reachable without the name, so nothing is left behind
            // when the handle is closed, even after an error.
            pdc_remove_file(pdc, name);
        }
        pdc_logg_cond(pdc, 1, trc_jov, "Linearization: tempfile \"%s\" keep \"%s\"\n",
                      l->tempname.c_str(), l->keep_temp ? "true" : "false");
        tc.fp = l->tempfile;
    }
    l->temp = pdc_boot_output(pdc);
    pdc_init_output(nullptr, l->temp, compatibility, &tc, l->final);
    pdc_set_compresslevel(l->temp, 0);

    /* the plain lengths of AES-encrypted input streams */
    const bool aes_in = (l->props.algorithm == 4 || l->props.algorithm == 9) &&
                        l->props.stream_method == JOV_CRYPT_STDKEY;
    if (aes_in && !pdc_uses_aes(l->temp)) {
        if (optimize != 0)
            jov_optimize(j, optimize, pdc_true);
        else
            jov_init_stm_lengths(j);
    } else if (optimize != 0) {
        jov_optimize(j, optimize, pdc_false);
    }
}

pdc_byte *jov_linearize(jov_lin *l, pdc_off_t *len)
{
    // Returns the finished document as a buffer from pdc_malloc that the caller then owns, or null
    // when it went to the named file. Values not known in time are written as placeholders of
    // fixed width and patched at the end, so that no patch moves a byte.
    pdc_core *pdc = l->pdc;
    jov *j = l->j;
    pdc_output *out = l->final;
    *len = 0;

    classify(l);

    /* in front of the hint stream */
    pdc_write_pdfversion(out, l->compatibility);
    static const pdc_byte binmark[] = {0x25, 0xE4, 0xE3, 0xCF, 0xD2, 0x0A};
    pdc_write(out, binmark, sizeof binmark);
    const pdc_off_t lin_off = pdc_tell_out(out);
    l->offsets[(size_t) l->lin_num] = lin_off;
    // Blanks for the dictionary; the same string serves for the shorter gap of /Prev.
    std::string spaces((size_t) lin_dict_size, ' ');
    pdc_write(out, spaces.data(), spaces.size());
    const pdc_off_t first_xref = pdc_tell_out(out);
    // From the linearization dictionary to the hint stream's length, both included: 40 to 52 gives
    // 13 entries.
    const long nfirst = l->hint_len_num - l->lin_num + 1;
    pdc_printf(out, "xref\n%ld %ld\n", l->lin_num, nfirst);
    const pdc_off_t first_entries = pdc_tell_out(out);
    // An entry is 20 bytes long, the same as the final ones that overwrite it.
    for (long i = 0; i < nfirst; i++)
        pdc_puts(out, "0000000000 00000 n \n");
    pdc_printf(out, "trailer\n<<\n/Size %ld\n", l->hint_len_num + 1);
    pdc_printf(out, "/Root %ld 0 R\n", l->objs[(size_t) l->catalog].newnum);
    if (l->encrypted)
        pdc_printf(out, "/Encrypt %ld 0 R\n", lin_encrypt_rec(l)->newnum);
    pdc_write_digest(out);
    pdc_printf(out, "\n/Info %ld 0 R\n", lin_info_rec(l)->newnum);
    pdc_puts(out, "/Prev ");
    const pdc_off_t prev_pos = pdc_tell_out(out);
    pdc_write(out, spaces.data(), (size_t) prev_size);
    // The 0 is a dummy of the linearized layout; readers starting at the end of the file use the
    // other startxref.
    pdc_puts(out, "\n>>\nstartxref\n0\n%%EOF\n");
    write_list(l, out, l->doclevel, false);

    /* behind it, into the temporary output */
    l->hint_offset = pdc_tell_out(out);
    write_temp_part(l);

    /* the hint stream */
    jov_lin_write_hints(l);
    l->hint_length = pdc_tell_out(out) - l->hint_offset;

    /* joining */
    l->first_page_end += l->hint_length;
    for (long n = 1; n < l->hint_num; n++)
        if (l->offsets[(size_t) n] >= l->hint_offset)
            l->offsets[(size_t) n] += l->hint_length;
    if (l->temp_in_memory) {
        pdc_off_t size = 0;
        const pdc_byte *data = pdc_get_stream_contents(l->temp, &size);
        if (size > 0)
            pdc_write(out, data, (size_t) size);
    } else {
        if (pdc__fseek(l->tempfile, 0, SEEK_SET) != 0)
            pdc_error<PDC_E_IO_READ>(pdc, l->tempname.c_str());
        std::vector<pdc_byte> chunk(32768);
        size_t got;
        while ((got = pdc__fread(chunk.data(), 1, chunk.size(), l->tempfile)) > 0)
            pdc_write(out, chunk.data(), got);
        // A read of 0 bytes means the end or an error; without this test a read error would give a
        // document cut short.
        if (std::ferror(l->tempfile))
            pdc_error<PDC_E_IO_READ>(pdc, l->tempname.c_str());
    }

    /* main cross-reference section and trailer */
    const pdc_off_t main_xref = pdc_tell_out(out);
    // Covers the numbers below lin_num, starting with the free entry 0.
    pdc_printf(out, "xref\n0 %ld\n", l->lin_num);
    const pdc_off_t main_entries = pdc_tell_out(out);
    pdc_puts(out, "0000000000 65535 f \n");
    for (long n = 1; n < l->lin_num; n++) {
        check_offset(l, l->offsets[(size_t) n]);
        pdc_printf(out, "%010lld 00000 n \n", (long long) l->offsets[(size_t) n]);
    }
    pdc_printf(out, "trailer\n<<\n/Size %ld\n", l->lin_num);
    pdc_write_digest(out);
    // Points to the first-page section near the start of the file; its /Prev leads on to this one.
    pdc_printf(out, "\n>>\nstartxref\n%lld\n%%%%EOF\n", (long long) first_xref);
    // Final although patches follow, since they only overwrite. It becomes /L.
    const pdc_off_t filelen = pdc_tell_out(out);
    check_offset(l, filelen);
    pdc_close_output(out);

    if (l->in_memory) {
        pdc_off_t size = 0;
        const pdc_byte *data = pdc_get_stream_contents(out, &size);
        // A copy, because the output's own buffer goes with pdc_cleanup_output and the patches
        // need one that can be written.
        l->result = static_cast<pdc_byte *>(pdc_malloc(pdc, (size_t) size + 1, "jov_linearize"));
        std::memcpy(l->result, data, (size_t) size);
        l->result_len = size;
        pdc_cleanup_output(out, pdc_false);
    } else {
        // Opened for update, which keeps the contents; the output was closed above, so its data
        // are in the file.
        l->patch = pdc_fopen_logg(pdc, l->filename.c_str(), "r+b");
        if (l->patch == nullptr) {
            pdc_set_fopen_errmsg(pdc, PDC_E_IO_RDOPEN, "PDF ", l->filename.c_str());
            pdc_rethrow(pdc);
        }
    }

    /* patches */
    pl_setpos(l, lin_off);
    char dict[512];
    int n = std::snprintf(dict, sizeof dict,
                          "%ld 0 obj\n<<\n/Linearized 1.0\n/O %ld\n/H [ %lld %lld ]\n/L %lld\n"
                          "/E %lld\n/N %d\n/T %lld\n>>\nendobj\n",
                          l->lin_num, l->first_page_num, (long long) l->hint_offset,
                          (long long) l->hint_length, (long long) filelen,
                          (long long) l->first_page_end, l->pagecount,
                          (long long) (main_entries - 1));
    // A longer text would run into the first cross-reference section.
    if (n < 0 || n > lin_dict_size)
        pdc_error<PDC_E_NUM_TOO_LARGE>(pdc, pdc_errprintf(pdc, "%ld", l->lin_num));
    pl_write(l, dict, (size_t) n);
    pl_setpos(l, first_entries);
    // These offsets are complete only now: those of the first page were shifted by the hint
    // stream, and its own objects were written after the placeholders.
    for (long i = l->lin_num; i <= l->hint_len_num; i++) {
        check_offset(l, l->offsets[(size_t) i]);
        pl_printf(l, "%010lld 00000 n \n", (long long) l->offsets[(size_t) i]);
    }
    pl_setpos(l, prev_pos);
    check_offset(l, main_xref);
    // Written without padding; blanks left behind a shorter number are white space in the trailer.
    pl_printf(l, "%lld", (long long) main_xref);
    (void) j;

    if (!l->in_memory) {
        FILE *fp = l->patch;
        // Cleared before closing, so that the cleanup does not close the file again when the close
        // fails.
        l->patch = nullptr;
        if (pdc_fclose_logg(pdc, fp) != 0)
            write_failed(l);
        return nullptr;
    }
    pdc_byte *result = l->result;
    // The buffer passes to the caller, and the cleanup must not free it.
    l->result = nullptr;
    *len = l->result_len;
    return result;
}

void jov_lin_cleanup(jov_lin *l)
{
    // Releases whatever is there, so it works after an error at any stage and may run twice:
    // pointers are cleared once released. The source j is not owned and just loses its callback.
    if (l == nullptr)
        return;
    pdc_core *pdc = l->pdc;
    if (l->j != nullptr)
        jov_register_mapid_proc(l->j, nullptr, nullptr);
    // The outputs go before the temporary file, which the temporary output writes to.
    for (pdc_output **o : {&l->final, &l->temp}) {
        if (*o != nullptr) {
            pdc_cleanup_output(*o, pdc_false);
            pdc_shutdown_output(*o);
            pdc_free(pdc, *o);
            *o = nullptr;
        }
    }
    if (l->patch != nullptr) {
        pdc_fclose_logg(pdc, l->patch);
        l->patch = nullptr;
    }
    if (l->tempfile != nullptr) {
        pdc_fclose_logg(pdc, l->tempfile);
        l->tempfile = nullptr;
    }
    if (l->result != nullptr) {
        pdc_free(pdc, l->result);
        l->result = nullptr;
    }
    for (jov_lin_page *p : l->pages)
        delete p;
    l->pages.clear();
    for (jov_lin_thumb *t : l->thumbs)
        delete t;
    l->thumbs.clear();
    // The lists hold pointers into objs and are emptied along with it, so that none is left
    // dangling.
    l->objs.clear();
    l->offsets.clear();
    l->shared.clear();
    l->thumb_shared.clear();
    l->pagetree.clear();
    l->doclevel.clear();
    l->other.clear();
    for (jov_lin_group &g : l->groups) {
        g.own.clear();
        g.shared.clear();
    }
    l->j = nullptr;
}

void jov_lin_delete(jov_lin *l)
{
    // Accepts null, as the cleanup returns at once and deleting null does nothing.
    jov_lin_cleanup(l);
    delete l;
}
