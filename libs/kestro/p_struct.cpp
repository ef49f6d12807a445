/* Structure tree writer: structure elements written once they are closed,
 * the page's array of parent elements, the parent tree, the role map, the
 * structure tree root and the catalog entries. */
#include <algorithm>
#include <cstring>
#include <utility>

#include "p_document.h"
#include "p_page.h"
#include "p_tagged.h"
#include "pc_pdfout.h"
#include "pc_printf.h"

// Writes the structure tree from the item table that the item functions fill.
// pdf_tagged_write_complete_items writes closed elements and frees their slots, so a page's
// pdf_tagged_write_page_node has to run earlier, while the items still hold their marked-content
// references. That call appends to s.ptree, whose index is the key of the parent tree;
// pdf_tagged_get_structparent announces the key beforehand. At the end of the document the
// suspended items are closed, then the remaining elements, the parent tree and the root are
// written. Objects refer to each other through ids allocated earlier.
const char *pdf_prop_owner_name(int owner);

namespace {

// Expects the tagged state to exist; callers test for it first.
pdf_tagged_state &st(PDF *p)
{
    return *p->tagged;
}

/* attributes: by owner, higher codes first, then by key as bytes */
bool attr_before(const pdf_item_property &a, const pdf_item_property &b)
{
    if (a.owner != b.owner)
        return a.owner > b.owner;
    return std::strcmp(a.key.c_str(), b.key.c_str()) < 0;
}

// Writes one element as an object and frees its slot. Parent and kids are named by their stored
// object ids and not through their handles, because a kid's slot may have been freed and taken by
// another item by now.
void write_element(PDF *p, int handle)
{
    pdf_tagged_state &s = st(p);
    pdc_output *out = p->output;
    pdf_struct_item &it = s.items[static_cast<size_t>(handle)];

    pdc_begin_obj(out, it.id);
    pdc_begin_dict(out);
    pdc_puts(out, "/Type/StructElem/S");
    pdc_put_pdfname(out, it.tag.c_str(), it.tag.size());
    // The first item has itself as parent (handle 0, parent 0) and hangs on the structure tree
    // root.
    if (handle == 0 && it.parent == 0)
        pdc_objref(out, "/P", s.treeroot_id);
    else if (it.parent_id != PDC_BAD_ID)
        pdc_objref(out, "/P", it.parent_id);

    /* only references with an MCID are content of the element */
    int nrefs = 0;
    for (const pdf_mc_ref &r : it.refs)
        if (r.mcid >= 0)
            nrefs++;
    if (nrefs > 0)
        pdc_objref(out, "/Pg", it.page_id);

    // Counted ahead of the output because the array brackets are needed only for two or more kids:
    // a single MCID 3 gives "/K 3", MCIDs 3 and 4 give "/K[ 3 4]". Inline kids have no object id
    // and don't count.
    int nkids = nrefs;
    for (size_t i = 0; i < it.kids.size(); i++)
        if (it.kid_ids[i] != PDC_BAD_ID)
            nkids++;
    if (nkids > 0) {
        pdc_puts(out, "/K");
        if (nkids > 1)
            pdc_puts(out, "[");
        // kinds holds the order of content and kids; ri and ki step through the two lists
        // separately. Skipped entries must advance them too, or the following ones would be taken
        // for the wrong kind.
        size_t ri = 0, ki = 0;
        for (int kind : it.kinds) {
            if (kind == pdf_kid_mc) {
                if (ri >= it.refs.size())
                    continue;
                const pdf_mc_ref &r = it.refs[ri++];
                if (r.mcid < 0)
                    continue;
                // A bare number refers to the element's own /Pg. Content on another page needs a
                // dictionary that names its page.
                if (r.page == it.page_id) {
                    pdc_printf(out, " %d", r.mcid);
                } else {
                    pdc_puts(out, "<</Type/MCR");
                    pdc_objref(out, "/Pg", r.page);
                    pdc_printf(out, "/MCID %d>>", r.mcid);
                }
            } else if (ki < it.kids.size()) {
                size_t k = ki++;
                if (it.kid_ids[k] == PDC_BAD_ID)
                    continue;
                if (kind == pdf_kid_item) {
                    pdc_objref_c(out, it.kid_ids[k]);
                } else {
                    pdc_puts(out, "<<");
                    pdc_objref(out, "/Obj", it.kid_ids[k]);
                    pdc_puts(out, "/Type/OBJR>>");
                }
            }
        }
        if (nkids > 1)
            pdc_puts(out, "]");
    }

    // Writes the properties without an owner straight into the element; those with an owner follow
    // under /A.
    pdf_write_properties(p, it.props, false);

    /* tables and illustrations get a bounding box at their begin */
    if (it.code == 72 || it.category == pdf_cat_illustration) {
        bool have = false;
        for (const pdf_item_property &pr : it.props)
            if (pr.key == "BBox")
                have = true;
        // Gives a box of no size at the stored begin position. It has to happen before the
        // attributes are collected below, or the box would be missing from /A.
        if (!have)
            pdf_set_attribute_bbox(p, handle, it.tx, it.ty, 0, 0);
    }

    std::vector<pdf_item_property> attrs;
    for (const pdf_item_property &pr : it.props)
        if (pr.owner != 0 && !pr.key.empty() && !pr.value.empty())
            attrs.push_back(pr);
    if (!attrs.empty()) {
        // Sorting brings the attributes of one owner together, so that each owner gets one
        // dictionary. With Table (4) and Layout (1) the result is an array with the Table
        // dictionary first.
        std::stable_sort(attrs.begin(), attrs.end(), attr_before);
        bool several = false;
        for (const pdf_item_property &a : attrs)
            if (a.owner != attrs[0].owner)
                several = true;
        pdc_puts(out, "/A");
        if (several)
            pdc_puts(out, "[");
        int owner = -1;
        for (const pdf_item_property &a : attrs) {
            if (a.owner != owner) {
                if (owner != -1)
                    pdc_puts(out, ">>");
                pdc_puts(out, "<<");
                pdc_printf(out, "/O/%s", pdf_prop_owner_name(a.owner));
                owner = a.owner;
            }
            pdc_put_pdfname(out, a.key.c_str(), a.key.size());
            pdf_write_property_value(out, a);
        }
        pdc_puts(out, ">>");
        if (several)
            pdc_puts(out, "]");
    }
    pdc_end_dict(out);
    pdc_end_obj(out);
    // Last, since it refers to the slot that is emptied here.
    pdf_tagged_free_item(p, handle);
}

// Closes a suspended item after its suspended descendants, depth first.
void end_suspended_branch(PDF *p, int item)
{
    pdf_tagged_state &s = st(p);
    std::vector<int> kids = s.items[static_cast<size_t>(item)].kids;
    for (int k : kids) {
        if (k <= 0 || k >= static_cast<int>(s.items.size()))
            continue;
        const pdf_struct_item &kid = s.items[static_cast<size_t>(k)];
        // The parent is compared because a freed kid's slot may hold an unrelated item.
        if (!kid.tag.empty() && kid.parent == item && kid.suspended && !kid.closed)
            end_suspended_branch(p, k);
    }
    pdf__end_item(p, item);
}

}  // namespace

// Open items stay in the table and are written by a later call. Freed slots have an empty tag and
// are passed over.
void pdf_tagged_write_complete_items(PDF *p)
{
    if (!pdf_is_tagged_defined(p))
        return;
    pdf_tagged_state &s = st(p);
    pdc_output *out = p->output;
    const bool tags_objstm = (pdc_get_objstm_flags(out) & PDC_OBJSTM_TAGS) != 0;
    // Keeps the elements out of compressed object streams unless the flags ask for tags there; the
    // call after the loop lifts this again.
    if (!tags_objstm)
        pdc_disable_cos(out);
    for (int h = static_cast<int>(s.items.size()) - 1; h >= 0; h--) {
        const pdf_struct_item &it = s.items[static_cast<size_t>(h)];
        if (!it.tag.empty() && !it.isinline && it.id >= 0 && it.closed)
            write_element(p, h);
    }
    pdc_enable_cos(out);
}

// Returns the key that the current page's array will get, or -1 if no element has content on the
// page. Nothing may be added to s.ptree between this call and pdf_tagged_write_page_node, or the
// key would point to another entry.
int pdf_tagged_get_structparent(PDF *p)
{
    if (!pdf_is_tagged_defined(p))
        return -1;
    pdf_tagged_state &s = st(p);
    pdc_id page = pdf_current_page_id(p);
    for (const pdf_struct_item &it : s.items) {
        if (it.tag.empty() || it.isinline)
            continue;
        for (const pdf_mc_ref &r : it.refs)
            if (r.page == page && r.mcid >= 0)
                return static_cast<int>(s.ptree.size());
    }
    return -1;
}

void pdf_tagged_write_page_node(PDF *p)
{
    pdf_tagged_state &s = st(p);
    pdc_output *out = p->output;
    pdc_id page = pdf_current_page_id(p);
    std::vector<std::pair<int, pdc_id>> pairs;
    for (const pdf_struct_item &it : s.items) {
        if (it.tag.empty() || it.isinline)
            continue;
        for (const pdf_mc_ref &r : it.refs)
            if (r.page == page && r.mcid >= 0)
                pairs.emplace_back(r.mcid, it.id);
    }
    // A reader uses the MCID as index into this array, so the order must follow the MCIDs. The
    // pairs (1, A), (0, B), (2, B) give B, A, B.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    pdc_id id = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_puts(out, "[");
    for (const auto &pr : pairs)
        pdc_objref_c(out, pr.second);
    pdc_puts(out, "]\n");
    pdc_end_obj(out);
    // The id of the parent tree is allocated with its first entry; pdf_begin_external_object does
    // the same when it comes first.
    if (s.ptree.empty())
        s.parenttree_id = pdc_alloc_id(out);
    s.ptree.push_back(id);
}

// Kids closed along with their parent are met again by this loop and skipped as closed.
void pdf_tagged_end_suspended_items(PDF *p)
{
    if (!pdf_is_tagged_defined(p))
        return;
    pdf_tagged_state &s = st(p);
    for (size_t i = 0; i < s.items.size(); i++) {
        const pdf_struct_item &it = s.items[i];
        if (!it.tag.empty() && it.id >= 0 && !it.closed && it.suspended)
            end_suspended_branch(p, static_cast<int>(i));
    }
}

// Raises an error for the first item still open. Suspended items are exempt here.
void pdf_tagged_check_all_closed(PDF *p)
{
    if (!pdf_is_tagged_defined(p))
        return;
    pdf_tagged_state &s = st(p);
    for (size_t i = 0; i < s.items.size(); i++) {
        const pdf_struct_item &it = s.items[i];
        if (!it.tag.empty() && !it.closed && !it.suspended)
            pdf_raise<PDF_E_ITEM_NOT_PROPERLY>(
                p->core, pdc_errprintf(p->core, "%d", static_cast<int>(i)),
                pdc_errprintf(p->core, "%.*s", 256, it.tag.c_str()));
    }
}

void pdf_tagged_write_parenttree(PDF *p)
{
    if (p->tagged == nullptr || st(p).ptree.empty())
        return;
    pdf_tagged_state &s = st(p);
    pdc_output *out = p->output;
    pdc_begin_obj(out, s.parenttree_id);
    pdc_puts(out, "<</Nums[");
    // Number and reference alternate. The keys are the indexes and so ascend, as a number tree
    // requires.
    for (size_t k = 0; k < s.ptree.size(); k++) {
        pdc_printf(out, " %d", static_cast<int>(k));
        pdc_objref_c(out, s.ptree[k]);
    }
    pdc_puts(out, "]>>\n");
    pdc_end_obj(out);
}

void pdf_tagged_write_structtreeroot(PDF *p)
{
    if (!pdf_is_tagged_defined(p))
        return;
    pdf_tagged_state &s = st(p);
    pdc_output *out = p->output;
    pdc_id rolemap_id = PDC_BAD_ID;
    // The role map is an object of its own and must be finished before the root object begins.
    if (!s.rolemap.empty()) {
        rolemap_id = pdc_begin_obj(out, PDC_NEW_ID);
        pdc_begin_dict(out);
        for (const pdf_role_map_entry &e : s.rolemap) {
            pdc_put_pdfname(out, e.custom.c_str(), e.custom.size());
            pdc_put_pdfname(out, e.mapped.c_str(), e.mapped.size());
        }
        pdc_end_dict(out);
        pdc_end_obj(out);
    }
    pdc_begin_obj(out, s.treeroot_id);
    pdc_puts(out, "<</Type/StructTreeRoot");
    if (!s.ptree.empty()) {
        pdc_objref(out, "/ParentTree", s.parenttree_id);
        // The keys in use run from 0 to size - 1, so the size is the next free one.
        pdc_printf(out, "/ParentTreeNextKey %d", static_cast<int>(s.ptree.size()));
    }
    if (s.root_elem_id != PDC_BAD_ID)
        pdc_objref(out, "/K", s.root_elem_id);
    if (rolemap_id != PDC_BAD_ID)
        pdc_objref(out, "/RoleMap", rolemap_id);
    pdc_end_dict(out);
    pdc_end_obj(out);
}

// Writes entries only; the catalog dictionary must already be open.
void pdf_tagged_write_catalog(PDF *p)
{
    if (!pdf_is_tagged_defined(p))
        return;
    pdc_output *out = p->output;
    pdc_objref(out, "/StructTreeRoot", st(p).treeroot_id);
    pdc_puts(out, "/MarkInfo<</Marked true");
    if (st(p).suspects)
        pdc_puts(out, "/Suspects true");
    pdc_puts(out, ">>");
}
