/* Pages: the page store, beginning, ending, suspending and resuming pages,
 * page numbers and groups, page boxes, content sections and the page
 * services of the other parts of the library. */
#include "p_page.h"

#include "p_hypertext.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "p_color.h"

#include "p_document.h"
#include "p_extgstate.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "p_image.h"
#include "p_hypertext.h"
#include "p_layer.h"
#include "p_mbox.h"
#include "p_tagged.h"
#include "p_text.h"
#include "p_xmp.h"
#include "pc_util.h"

// Page sizes in points, PDF's default unit of 1/72 inch: "letter.width" 612 is 8.5 inches. The
// width and height options share this one list, so a size name with either suffix is accepted in
// both. "ledger" and "11x17" hold the same two lengths with width and height swapped.
const pdc_keyconn pdf_pagedim_keylist[] = {
    {"a0.width", 2380}, {"a0.height", 3368},
    {"a1.width", 1684}, {"a1.height", 2380},
    {"a2.width", 1190}, {"a2.height", 1684},
    {"a3.width", 842}, {"a3.height", 1190},
    {"a4.width", 595}, {"a4.height", 842},
    {"a5.width", 421}, {"a5.height", 595},
    {"a6.width", 297}, {"a6.height", 421},
    {"b5.width", 501}, {"b5.height", 709},
    {"letter.width", 612}, {"letter.height", 792},
    {"legal.width", 612}, {"legal.height", 1008},
    {"ledger.width", 1224}, {"ledger.height", 792},
    {"11x17.width", 792}, {"11x17.height", 1224},
    PDC_KEY_TERMINATE
};

// Option names for page transitions. The codes tie this list to the one of PDF names below, so an
// entry added here needs the same code there. Their order matters too: check_transition treats
// codes above 7 as needing PDF 1.5, which covers fly, push, cover, uncover and fade.
const pdc_keyconn pdf_transition_keylist[] = {
    {"none", 0}, {"split", 1}, {"blinds", 2}, {"box", 3}, {"wipe", 4},
    {"dissolve", 5}, {"glitter", 6}, {"replace", 7}, {"fly", 8}, {"push", 9},
    {"cover", 10}, {"uncover", 11}, {"fade", 12},
    PDC_KEY_TERMINATE
};

// PDF names for the codes of pdf_transition_keylist. Code 0 stands for no transition and has an
// empty name; "replace" has the short PDF name R.
const pdc_keyconn pdf_transition_pdfkeylist[] = {
    {"", 0}, {"Split", 1}, {"Blinds", 2}, {"Box", 3}, {"Wipe", 4},
    {"Dissolve", 5}, {"Glitter", 6}, {"R", 7}, {"Fly", 8}, {"Push", 9},
    {"Cover", 10}, {"Uncover", 11}, {"Fade", 12},
    PDC_KEY_TERMINATE
};

const pdc_keyconn pdf_taborder_keylist[] = {
    {"none", 0}, {"row", 1}, {"column", 2}, {"structure", 3},
    PDC_KEY_TERMINATE
};

// PDF names for the codes of pdf_taborder_keylist; both lists have to change together. Code 0 has
// no name, matching the zero that init_page_record leaves in taborder.
const pdc_keyconn pdf_taborder_pdfkeylist[] = {
    {"", 0}, {"R", 1}, {"C", 2}, {"S", 3},
    PDC_KEY_TERMINATE
};

// Two spellings for each colour space, sharing one code. The code is also the index into the
// components table of pdf_set_transgroup, so a new colour space needs an entry there as well.
const pdc_keyconn pdf_tgroup_cs_pdfkeylist[] = {
    {"DeviceGray", 1}, {"DeviceRGB", 2}, {"DeviceCMYK", 3},
    {"gray", 1}, {"rgb", 2}, {"cmyk", 3},
    PDC_KEY_TERMINATE
};

namespace {

// Negative codes mark a unit name as opposed to a plain number: the magnitude is the count of that
// unit in one metre. get_page_options turns it into points, so mm gives 72 / (0.0254 * 1000),
// about 2.83.
const pdc_keyconn userunit_keylist[] = {
    {"mm", -1000}, {"cm", -100}, {"m", -1},
    PDC_KEY_TERMINATE
};

// Each setting has a short, case-sensitive PDF key and a long option name. pdf_set_transgroup asks
// for the short one first, so it wins when both are given.
const pdc_defopt transgroup_options[] = {
    {"CS", PDC_OT_KEYWORD, PDC_OF_CASESENSITIVE, 1, 1, 0, 0, pdf_tgroup_cs_pdfkeylist},
    {"colorspace", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_tgroup_cs_pdfkeylist},
    {"I", PDC_OT_BOOLEAN, PDC_OF_CASESENSITIVE, 1, 1, 0, 0, nullptr},
    {"isolated", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"K", PDC_OT_BOOLEAN, PDC_OF_CASESENSITIVE, 1, 1, 0, 0, nullptr},
    {"knockout", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    PDC_OPT_TERMINATE
};

/* options shared by begin and end of a page */
#define PDF_PAGE_COMMON_OPTIONS                                                     \
    {"artbox", PDC_OT_DOUBLE, 0u, 4, 4, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},       \
    {"bleedbox", PDC_OT_DOUBLE, 0u, 4, 4, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},     \
    {"cropbox", PDC_OT_DOUBLE, 0u, 4, 4, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},      \
    {"trimbox", PDC_OT_DOUBLE, 0u, 4, 4, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},      \
    {"mediabox", PDC_OT_DOUBLE, 0u, 4, 4, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},     \
    {"width", PDC_OT_DOUBLE, 0u, 1, 1, 0, PDC_FLOAT_MAX, pdf_pagedim_keylist},       \
    {"height", PDC_OT_DOUBLE, 0u, 1, 1, 0, PDC_FLOAT_MAX, pdf_pagedim_keylist},      \
    {"duration", PDC_OT_DOUBLE, 0u, 1, 1, 0, PDC_FLOAT_MAX, nullptr},                \
    {"label", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},                   \
    {"rotate", PDC_OT_INTEGER, 0u, 1, 1, 0, 270, nullptr},                           \
    {"transition", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_transition_keylist},          \
    {"transparencygroup", PDC_OT_STRING, PDC_OF_PDF14, 1, 1, 1, 127, nullptr},       \
    {"taborder", PDC_OT_KEYWORD, PDC_OF_PDF15, 1, 1, 0, 0, pdf_taborder_keylist},    \
    {"userunit", PDC_OT_DOUBLE, PDC_OF_PDF16, 1, 1, 1, 75000, userunit_keylist},    \
    {"action", PDC_OT_STRING, 0u, 1, 1, 1, 127, nullptr},                                 \
    PDF_METADATA_OPTION

// "pages" opens a new set of separations, and the later pages of the set leave it out. A page
// names its colorant by "spotcolor" or, without that, by "spotname"; set_separationinfo enforces
// both rules.
const pdc_defopt sepinfo_options[] = {
    {"pages", PDC_OT_INTEGER, 0u, 1, 1, 1, PDC_INT_MAX, nullptr},
    {"spotname", PDC_OT_STRING, 0u, 1, 1, 1, 127, nullptr},
    {"spotcolor", PDC_OT_COLORHANDLE, 0u, 1, 1, 0, 0, nullptr},
    PDC_OPT_TERMINATE
};

// Adds to the shared options those that must be settled before any content is written: the page's
// number and group, the direction of y, the default colour spaces and the place in a set of
// separations. They cannot be changed at the page's end.
const pdc_defopt begin_page_ext_options[] = {
    {"topdown", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"separationinfo", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"group", PDC_OT_STRING, 0u, 1, 1, 1, 127, nullptr},
    {"pagenumber", PDC_OT_INTEGER, 0u, 1, 1, 1, PDC_INT_MAX, nullptr},
    {"defaultgray", PDC_OT_ICCPROFILEHANDLE, 0u, 1, 1, 0, 0, nullptr},
    {"defaultrgb", PDC_OT_ICCPROFILEHANDLE, 0u, 1, 1, 0, 0, nullptr},
    {"defaultcmyk", PDC_OT_ICCPROFILEHANDLE, 0u, 1, 1, 0, 0, nullptr},
    PDF_PAGE_COMMON_OPTIONS,
    PDC_OPT_TERMINATE
};

const pdc_defopt end_page_ext_options[] = {
    PDF_PAGE_COMMON_OPTIONS,
    PDC_OPT_TERMINATE
};

// Suspending takes no options at present; the empty table still lets the option list go through
// the common parser.
const pdc_defopt suspend_page_options[] = {
    PDC_OPT_TERMINATE
};

const pdc_defopt resume_page_options[] = {
    {"group", PDC_OT_STRING, 0u, 1, 1, 1, 127, nullptr},
    {"pagenumber", PDC_OT_INTEGER, 0u, 1, 1, 1, PDC_INT_MAX, nullptr},
    PDC_OPT_TERMINATE
};

// Indexed by the pdf_artbox ... pdf_trimbox constants, like box_options below, so both arrays must
// keep the order of those constants. These spellings go into the error messages of the PDF/X box
// checks.
const char *const box_names[PDF_N_PAGE_BOXES] = {
    "ArtBox", "BleedBox", "CropBox", "MediaBox", "TrimBox"
};

const char *const box_options[PDF_N_PAGE_BOXES] = {
    "artbox", "bleedbox", "cropbox", "mediabox", "trimbox"
};


const char *fmt_int(PDF *p, int n)
{
    return pdc_errprintf(p->core, "%d", n);
}

// For calls that make no sense without a page store: raises a scope error in place of returning
// null. Services that may run at any time call pdf_get_pages themselves and fall back to a neutral
// value.
pdf_pages *pages_or_raise(PDF *p)
{
    pdf_pages *dp = pdf_get_pages(p);
    if (dp == nullptr)
        pdf_raise<PDF_E_API_SCOPE>(p->core, pdf_current_scope(p));
    return dp;
}

// Sets a slot to "no page yet" without freeing anything, so it suits raw memory and slots whose
// contents have been moved away. A record that still owns boxes, strings or a page state has to go
// through cleanup_page_record first.
void init_page_record(pdf_page *pg)
{
    std::memset(pg, 0, sizeof *pg);
    pg->id = PDC_BAD_ID;
    pg->annots_id = PDC_BAD_ID;
    pg->contents_id = PDC_BAD_ID;
    pg->res_id = PDC_BAD_ID;
    pg->thumb_id = PDC_BAD_ID;
    pg->meta_id = PDC_BAD_ID;
    // -1 means not set on this page; pdf__end_page_ext then puts in the document-wide transition
    // and duration. Zero cannot serve as the mark, since it is a valid value for both.
    pg->transition = -1;
    pg->duration = -1;
    pg->userunit = 1;
    pdc_init_transgroup(&pg->tgroup);
    pg->structparents = -1;
    pg->spotcolor = -1;
}

// Leaves the list empty and ready for use, so that pdf_add_reslist can fill it again from nothing.
void free_reslist(PDF *p, pdf_reslist *rl)
{
    pdc_free(p->core, rl->list);
    pdf_init_reslist(rl);
}

/* Frees what the page's state holds for this page alone; the contents
 * ids and the text stack stay (a kept state serves the next page). */
void release_pg(PDF *p, pdf_pg *pg)
{
    // Pointers are cleared as their lists go, because a kept state can come through here again
    // from delete_pg.
    pdf_delete_mbox_list(p, pg->ppt.mboxes);
    pg->ppt.mboxes = nullptr;
    pdf_delete_annots_list(p, pg->annots);
    pg->annots = nullptr;
    for (pdf_reslist *rl : {&pg->rl_colorspaces, &pg->rl_extgstates, &pg->rl_layers,
                            &pg->rl_fonts, &pg->rl_xobjects, &pg->rl_patterns,
                            &pg->rl_shadings})
        if (rl->list != nullptr)
            free_reslist(p, rl);
}

// Full disposal, for a state that will not serve another page: release_pg first, then the two
// buffers it leaves alone, then the state itself. Null is accepted, so callers need not check for
// an open, kept or suspended page.
void delete_pg(PDF *p, pdf_pg *pg)
{
    if (pg == nullptr)
        return;
    release_pg(p, pg);
    pdc_free(p->core, pg->contents_ids);
    pdf_cleanup_page_tstate(p, &pg->ppt);
    pdc_free(p->core, pg);
}

/* The state of a page being begun: the kept one of an ended page, or a
 * new one.  Every field starts as zero except the graphics-state levels,
 * which are set up level by level (the first at the page's begin, the
 * others when saved into), and the kept buffers. */
pdf_pg *take_pg(PDF *p, pdf_pages *dp)
{
    pdf_pg *pg = dp->spare_pg;
    // First page, or the kept state is in use elsewhere, for instance by a suspended page. calloc
    // supplies the zeros, and the contents id array starts with room for 64 streams.
    if (pg == nullptr) {
        pg = static_cast<pdf_pg *>(pdc_calloc(p->core, sizeof(pdf_pg), "pdf__begin_page_ext"));
        pg->contents_ids_capacity = 64;
        pg->contents_ids = static_cast<pdc_id *>(
            pdc_malloc(p->core, sizeof(pdc_id) * 64, "pdf__begin_page_ext"));
        return pg;
    }
    // From here the state belongs to the caller; leaving it in spare_pg would let two open or
    // suspended pages share it.
    dp->spare_pg = nullptr;
    // The kept buffers lie inside the ranges cleared below, so their pointers are held in locals
    // and put back afterwards. Another buffer that is to survive between pages needs the same
    // treatment, or it is lost at the memset.
    pdc_id *ids = pg->contents_ids;
    const int capacity = pg->contents_ids_capacity;
    pdf_text_stack *text = pg->ppt.text;
    char *base = reinterpret_cast<char *>(pg);
    // The two ranges cleared are all before the gstate array and all from fillrule on. This relies
    // on gstate standing directly before fillrule in pdf_ppt: a field put between them would keep
    // its value from the previous page.
    const size_t levels = offsetof(pdf_pg, ppt) + offsetof(pdf_ppt, gstate);
    const size_t after = offsetof(pdf_pg, ppt) + offsetof(pdf_ppt, fillrule);
    std::memset(base, 0, levels);
    std::memset(base + after, 0, sizeof(pdf_pg) - after);
    pg->contents_ids = ids;
    pg->contents_ids_capacity = capacity;
    pg->ppt.text = text;
    return pg;
}

/* An ended page's state: kept for the next page when none is kept yet. */
void retire_pg(PDF *p, pdf_pages *dp, pdf_pg *pg)
{
    // One spare is enough for pages written one after another. A second state turns up when
    // several pages are open by way of suspend and resume, and is deleted here.
    if (dp->spare_pg != nullptr) {
        delete_pg(p, pg);
        return;
    }
    release_pg(p, pg);
    dp->spare_pg = pg;
}

/* The document resources the page has used go into its lists (their marks
 * are cleared, so that other content does not list them). */
void collect_page_resources(PDF *p, pdf_pg *pg)
{
    // Each kind of resource is fetched as a list of indices and appended to the page's own list.
    // mark_page_resources goes the other way on resume, so a kind added here must be added there
    // and in release_pg too.
    std::vector<int> layers;
    pdf_get_page_layers(p, layers);
    for (int n : layers)
        pdf_add_reslist(p, &pg->rl_layers, n);

    std::vector<int> cs;
    pdf_get_page_colorspaces(p, cs);
    for (int n : cs)
        pdf_add_reslist(p, &pg->rl_colorspaces, n);

    // These calls fill a buffer of the caller, so it is sized for the document's whole count, the
    // most that can be in use. A count of zero is skipped, and the loop stops at the buffer size
    // whatever number is returned.
    const int count = pdf_get_extgstate_count(p);
    if (count > 0) {
        std::vector<int> gs(static_cast<size_t>(count));
        const int n = pdf_get_page_extgstates(p, gs.data(), count);
        for (int i = 0; i < n && i < count; i++)
            pdf_add_reslist(p, &pg->rl_extgstates, gs[static_cast<size_t>(i)]);
    }

    const int nfonts = pdf_get_font_count(p);
    if (nfonts > 0) {
        std::vector<int> fl(static_cast<size_t>(nfonts));
        const int n = pdf_get_page_fonts(p, fl.data(), nfonts);
        for (int i = 0; i < n && i < nfonts; i++)
            pdf_add_reslist(p, &pg->rl_fonts, fl[static_cast<size_t>(i)]);
    }
    std::vector<int> list;
    pdf_get_page_xobjects(p, list);
    for (int n : list)
        pdf_add_reslist(p, &pg->rl_xobjects, n);
    list.clear();
    pdf_get_page_patterns(p, list);
    for (int n : list)
        pdf_add_reslist(p, &pg->rl_patterns, n);
    list.clear();
    pdf_get_page_shadings(p, list);
    for (int n : list)
        pdf_add_reslist(p, &pg->rl_shadings, n);
}

/* The resources of a resumed page are used on it again. */
void mark_page_resources(PDF *p, pdf_pg *pg)
{
    // Setting the marks again makes the resources count as used when the page ends or is suspended
    // once more, even if the content added after the resumption does not touch them.
    for (int i = 0; i < pg->rl_colorspaces.length; i++)
        pdf_mark_page_colorspace(p, pg->rl_colorspaces.list[i]);
    for (int i = 0; i < pg->rl_extgstates.length; i++)
        pdf_mark_page_extgstate(p, pg->rl_extgstates.list[i]);
    for (int i = 0; i < pg->rl_layers.length; i++)
        pdf_mark_page_layer(p, pg->rl_layers.list[i]);
    for (int i = 0; i < pg->rl_fonts.length; i++)
        pdf_mark_page_font(p, pg->rl_fonts.list[i]);
    for (int i = 0; i < pg->rl_xobjects.length; i++)
        pdf_mark_page_xobject(p, pg->rl_xobjects.list[i]);
    for (int i = 0; i < pg->rl_patterns.length; i++)
        pdf_mark_page_pattern(p, pg->rl_patterns.list[i]);
    for (int i = 0; i < pg->rl_shadings.length; i++)
        pdf_mark_page_shading(p, pg->rl_shadings.list[i]);
    // The lists are emptied once the marks are set. pdf_add_reslist does not look for duplicates,
    // so keeping them would list the same resources twice at the next suspension.
    free_reslist(p, &pg->rl_colorspaces);
    free_reslist(p, &pg->rl_extgstates);
    free_reslist(p, &pg->rl_layers);
    free_reslist(p, &pg->rl_fonts);
    free_reslist(p, &pg->rl_xobjects);
    free_reslist(p, &pg->rl_patterns);
    free_reslist(p, &pg->rl_shadings);
}

// Frees what a page record owns, including the state of a page still suspended in it. Pointers are
// reset to null, but ids and plain values stay, so this does not make the slot a fresh one;
// init_page_record does that.
void cleanup_page_record(PDF *p, pdf_page *pg)
{
    pdf_cleanup_label(p, &pg->label);
    pdc_free(p->core, pg->spotname);
    pg->spotname = nullptr;
    pdc_free(p->core, pg->action);
    pg->action = nullptr;
    delete_pg(p, pg->pg);
    pg->pg = nullptr;
    for (pdc_rectangle *&box : pg->boxes) {
        pdc_free(p->core, box);
        box = nullptr;
    }
    pdc_xmp_delete_packet(pg->metadata);
    pg->metadata = nullptr;
}

/* Grows the page array until slot n exists; new slots are empty.  The
 * array doubles, but only the slots up to n are set up: the rest of a
 * large block is not touched (and so takes no memory) until pages come. */
void grow_pages(PDF *p, pdf_pages *dp, int n)
{
    // pages_ready counts the slots set up, slot 0 included, so n below it means that the slot
    // exists. The array may be larger than that.
    if (n < dp->pages_ready)
        return;
    if (n >= dp->pages_capacity) {
        int cap = dp->pages_capacity;
        // Doubling starts from the 512 slots of pdf_init_pages: for n = 1300 the capacity goes
        // 512, 1024, 2048. The test before doubling keeps the int from overflowing.
        while (cap <= n) {
            if (cap > PDC_INT_MAX / 2)
                pdf_raise<PDC_E_MEM_OUT>(p->core, "grow_pages");
            cap *= 2;
        }
        // The block can move here, so pointers to page records taken before a call that may grow
        // the array must be fetched again.
        dp->pages = static_cast<pdf_page *>(
            pdc_realloc(p->core, dp->pages, sizeof(pdf_page) * static_cast<size_t>(cap),
                        "grow_pages"));
        dp->pages_capacity = cap;
    }
    // realloc leaves the added memory undefined, so the slots up to n are set up before use. Slots
    // past n wait for a later call, which starts at pages_ready.
    for (int i = dp->pages_ready; i <= n; i++)
        init_page_record(&dp->pages[i]);
    dp->pages_ready = n + 1;
}

/* Moves records from..to up by k slots and empties the k freed slots; the
 * array holds to + k. */
void shift_pages(pdf_pages *dp, int from, int to, int k)
{
    if (from > to || k <= 0)
        return;
    // The ranges may overlap, hence memmove. With from 3, to 5 and k 1, records 3..5 land in 4..6
    // and slot 3 becomes empty. Ownership of boxes, strings and page states moves with the bytes.
    std::memmove(&dp->pages[from + k], &dp->pages[from],
                 sizeof(pdf_page) * static_cast<size_t>(to - from + 1));
    // The old slots still hold copies of pointers now owned by the moved records. They are
    // overwritten, not cleaned up, since cleaning would free memory that is still in use.
    for (int i = from; i < from + k; i++)
        init_page_record(&dp->pages[i]);
}

// Names are compared exactly, case included. pdf_init_pages refuses duplicates, so there is at
// most one match.
pdf_group *find_group(pdf_pages *dp, const char *name)
{
    for (int i = 0; i < dp->n_groups; i++)
        if (std::strcmp(dp->groups[i].name, name) == 0)
            return &dp->groups[i];
    return nullptr;
}

/* Grows group g by k slots at position n. */
void grow_group(PDF *p, pdf_pages *dp, pdf_group *g, int n, int k)
{
    // Room is made before anything moves, since shift_pages needs slots up to max_page + k.
    // Example: group A holds slots 1..2 and B 3..4. Growing A by 1 at position 3 moves B's records
    // to 4..5, sets B's start to 4 and max_page to 5.
    grow_pages(p, dp, dp->max_page + k);
    if (n <= dp->max_page)
        shift_pages(dp, n, dp->max_page, k);
    // The page numbers kept in the store have to follow their records: those at or past the
    // insertion point go up by k, the earlier ones stay.
    if (n <= dp->last_page)
        dp->last_page += k;
    if (n <= dp->current_page)
        dp->current_page += k;
    dp->max_page += k;
    g->capacity += k;
    // Groups lie in the page array in the order of the groups array, so the groups after g in that
    // array also lie after it in the page array and start k slots later.
    for (pdf_group *h = g + 1; h < dp->groups + dp->n_groups; h++)
        h->start += k;
}

/* Checks group and page number of a begin or resume; returns the group
 * (null without one) and the page number within it in *pageno (0: none). */
pdf_group *check_pagenumber(PDF *p, pdf_pages *dp, const char *groupname, int *pageno,
                            pdc_bool begin)
{
    pdf_group *group = nullptr;
    // Zero means that no number was given and passes all the range checks below; the caller then
    // picks a default. Negative numbers are refused here.
    int n = *pageno;
    if (n != 0 && n < 1)
        pdf_raise<PDF_E_ILLEGAL_PAGE_NUM>(p->core, fmt_int(p, n));
    // Within a group the number counts from 1 and must name a page that exists, so slots merely
    // reserved by pdf_xlat_pageno (capacity above n_pages) do not count. Once the document has
    // groups, leaving the group name out is an error.
    if (groupname != nullptr) {
        group = find_group(dp, groupname);
        if (group == nullptr)
            pdf_raise<PDF_E_UNKNOWN_PAGE_GROUP>(p->core, groupname);
        if (n > group->n_pages)
            pdf_raise<PDF_E_PAGE_NUM_GROUP_DOES>(p->core, fmt_int(p, n), groupname);
    } else {
        if (dp->have_groups)
            pdf_raise<PDF_E_NO_PAGE_GROUP_SPEC>(p->core);
        if (n > dp->last_page)
            pdf_raise<PDF_E_PAGE_NUM_DOES>(p->core, fmt_int(p, n));
    }
    (void) begin;
    return group;
}

/* Chooses the number of a new page (groups, insertion). */
int choose_pageno(PDF *p, pdf_pages *dp, const char *groupname, int pagenumber)
{
    // A given number must be that of an existing page: the new page is inserted before it.
    // Appending is done by giving no number.
    pdf_group *g = check_pagenumber(p, dp, groupname, &pagenumber, pdc_true);
    int pageno;

    // Without groups: after 5 pages, number 3 makes last_page 6, moves records 3..5 to 4..6 and
    // returns 3 with an empty slot. No number returns 6 and moves nothing.
    if (g == nullptr) {
        grow_pages(p, dp, dp->last_page + 1);
        int prev_last = dp->last_page;
        dp->last_page++;
        // max_page is the highest slot in use, forward references made by pdf_get_page_id
        // included, so it can already be ahead of last_page and must not be lowered.
        if (dp->last_page > dp->max_page)
            dp->max_page = dp->last_page;
        pageno = pagenumber != 0 ? pagenumber : dp->last_page;
        if (pageno != dp->last_page)
            shift_pages(dp, pageno, prev_last, 1);
        return pageno;
    }

    // Positions in a group count from its start: in a group starting at 4 with 2 pages, number 2
    // gives slot 5 and no number gives slot 6, just after its last page.
    pageno = pagenumber != 0 ? g->start + pagenumber - 1 : g->start + g->n_pages;
    g->n_pages++;
    // No reserved slot is left, so the whole array opens up by one at pageno and later groups move
    // along.
    if (g->n_pages > g->capacity) {
        grow_group(p, dp, g, pageno, 1);
    } else {
        // The group still has a reserved slot, so only its own pages move and other groups stay
        // put. n_pages is already raised: group_last is the slot being filled, and the records up
        // to the one before it shift.
        int group_last = g->start + g->n_pages - 1;
        if (pageno < group_last)
            shift_pages(dp, pageno, group_last - 1, 1);
    }
    // A page put into a reserved slot does not pass through grow_group's adjustment, so last_page
    // is raised here when the group now reaches past it.
    if (dp->last_page < g->start + g->n_pages - 1)
        dp->last_page = g->start + g->n_pages - 1;
    return pageno;
}

// Null before the first page, since numbering starts at 1. current_page stays set when a page is
// ended or suspended, so the services built on this can still reach that page's record afterwards.
pdf_page *current_record(PDF *p)
{
    pdf_pages *dp = pdf_get_pages(p);
    if (dp == nullptr || dp->current_page <= 0)
        return nullptr;
    return &dp->pages[dp->current_page];
}

pdc_rectangle *new_box(PDF *p, const pdc_rectangle *src)
{
    pdc_rectangle *box = static_cast<pdc_rectangle *>(
        pdc_malloc(p->core, sizeof(pdc_rectangle), "pdf_new_box"));
    if (src != nullptr)
        *box = *src;
    else
        pdc_rect_init(box, 0, 0, 0, 0);
    return box;
}

// For writers: makes a missing box, all zeros, so that a single edge can be set. Readers use
// pdf_get_pagebox, which makes none. Null means no current page or a box number out of range.
pdc_rectangle *box_of(PDF *p, int box)
{
    pdf_page *pg = current_record(p);
    if (pg == nullptr || box < 0 || box >= PDF_N_PAGE_BOXES)
        return nullptr;
    if (pg->boxes[box] == nullptr)
        pg->boxes[box] = new_box(p, nullptr);
    return pg->boxes[box];
}

void check_transition(PDF *p, int code)
{
    if (code > 7 && p->document->compatibility < PDF_1_5)
        pdf_raise<PDF_E_PAGE_TRANSITION_REQ>(p->core,
                                             pdc_get_keyword(code, pdf_transition_keylist));
}

/* The page's place in a set of separations of one composite page. */
void set_separationinfo(PDF *p, pdf_pages *dp, int pageno, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_page *pg = &dp->pages[pageno];
    pdc_optlist_guard res(p->core, optlist, sepinfo_options);
    int pages = 0;

    // sep_first is the page that opened the unfinished set, or -1. "pages" may come only when no
    // set is open and is required then; later pages take the count from the opening page.
    if (pdc_get_optvalues("pages", res.get(), &pages, nullptr) != 0) {
        if (dp->sep_first != -1)
            pdf_raise<PDF_E_OPT_SEPARATIONINFO_NOT>(pdc);
        dp->sep_first = pageno;
        pg->sep_pages = pages;
    } else {
        if (dp->sep_first == -1)
            pdf_raise<PDF_E_OPT_SEPARATIONINFO_REQ_PAGES>(pdc);
        pg->sep_pages = dp->pages[dp->sep_first].sep_pages;
    }
    // With pages 3 given on page 5, pages 5, 6 and 7 get index 0, 1 and 2. Index 2 reaches
    // sep_pages - 1 and closes the set, so page 8 may open another.
    pg->sep_index = pageno - dp->sep_first;
    if (pg->sep_index >= pg->sep_pages - 1)
        dp->sep_first = -1;

    char **sv = nullptr;
    // A colour handle goes straight into the record and makes the name unnecessary. Without one,
    // the name is required and is copied.
    if (pdc_get_optvalues("spotcolor", res.get(), &pg->spotcolor, nullptr) == 0) {
        if (pdc_get_optvalues("spotname", res.get(), nullptr, &sv) == 0)
            pdf_raise<PDF_E_OPT_SEPARATIONINFO_REQ_SPOTNAME>(pdc);
        // The copy is made before the old string is freed, so the record does not point to freed
        // memory if the copying raises an error.
        char *copy = pdc_strdup(pdc, sv[0]);
        pdc_free(pdc, pg->spotname);
        pg->spotname = copy;
    }
}

/* The options of begin (begin set) and end of a page, in their order. */
void get_page_options(PDF *p, pdc_resopt *res, pdc_bool begin)
{
    pdf_pages *dp = pdf_get_pages(p);
    pdf_page *pg = &dp->pages[dp->current_page];
    double v[4];
    int iv;
    char **sv;

    // The list is parsed here without an id array, and the string is kept: pdf__end_page_ext
    // parses it again, this time into rec->action_ids. An action given at the end replaces the one
    // from the begin.
    if (pdc_get_optvalues("action", res, nullptr, &sv) != 0) {
        pdf_parse_and_write_actionlist(p, event_page, nullptr, sv[0]);
        pdc_replace_string(p->core, &pg->action, sv[0]);
    }

    // The media box is left out, as it is handled further down together with width and height. A
    // box already made is overwritten in place, so options at the end override those at the begin.
    for (int b : {pdf_artbox, pdf_bleedbox, pdf_cropbox, pdf_trimbox}) {
        if (pdc_get_optvalues(box_options[b], res, v, nullptr) != 0) {
            pdc_rectangle r;
            pdc_rect_init(&r, v[0], v[1], v[2], v[3]);
            if (pg->boxes[b] == nullptr)
                pg->boxes[b] = new_box(p, &r);
            else
                *pg->boxes[b] = r;
        }
    }

    if (pdc_get_optvalues("taborder", res, &iv, nullptr) != 0)
        pg->taborder = iv;
    if (pdc_get_optvalues("duration", res, v, nullptr) != 0)
        pg->duration = v[0];
    // Unit names arrive as negative codes: cm is -100, so the result is 72 / 2.54, about 28.35
    // points. Positive values are points already.
    if (pdc_get_optvalues("userunit", res, v, nullptr) != 0)
        pg->userunit = v[0] < 0 ? 72.0 / (-0.0254 * v[0]) : v[0];

    if (pdc_get_optvalues("label", res, nullptr, &sv) != 0)
        pdf_set_pagelabel(p, sv[0], dp->current_page);

    // The group is filled in first, since the check needs its colour space. The check reports
    // failure by its return value, which is turned into an exception here.
    if (pdc_get_optvalues("transparencygroup", res, nullptr, &sv) != 0) {
        pdf_set_transgroup(p, sv[0], &pg->tgroup);
        if (!pdf_transparencygroup_allowed(p, pg->tgroup.colorspace, pdc_true))
            pdc_rethrow(p->core);
    }

    // The media box must exist by now; pdf__begin_page_ext makes it from its width and height
    // before the options are read. The order of the three options matters: width and height keep
    // the lower left corner, and an explicit mediabox then overrides both.
    pdc_rectangle *media = pg->boxes[pdf_mediabox];
    bool size_given = false;
    if (pdc_get_optvalues("width", res, v, nullptr) != 0) {
        media->urx = media->llx + v[0];
        size_given = true;
    }
    if (pdc_get_optvalues("height", res, v, nullptr) != 0) {
        media->ury = media->lly + v[0];
        size_given = true;
    }
    if (pdc_get_optvalues("mediabox", res, v, nullptr) != 0) {
        pdc_rect_init(media, v[0], v[1], v[2], v[3]);
        size_given = true;
    }

    // With y pointing down, coordinates are converted using the page height, so the size must be
    // final before the first content. It is therefore checked at the begin and refused at the end.
    // With y pointing up, the check waits for pdf__end_page_ext.
    if (p->page->y_direction < 0) {
        if (begin) {
            double w = media->urx - media->llx, h = media->ury - media->lly;
            if (w == 0 || h == 0)
                pdf_raise<PDF_E_SPECIFY_PAGE_DIMENSIONS>(p->core);
            if (w < 3 || h < 3 || w > 14400 || h > 14400)
                pdc_warning<PDF_E_PAGE_SIZE_INCOMPATIBLE>(p->core);
        } else if (size_given) {
            pdf_raise<PDF_E_PAGE_SIZE_CANT>(p->core);
        }
    }

    if (pdc_get_optvalues("metadata", res, nullptr, nullptr) != 0) {
        // The new packet is read before the old one is deleted, so an error while reading leaves
        // the record with a packet it still owns.
        pdc_xmp *xmp = pdf_read_metadata(p, res, pdc_xmp_page);
        pdc_xmp_delete_packet(pg->metadata);
        pg->metadata = xmp;
    }

    if (pdc_get_optvalues("rotate", res, &iv, nullptr) != 0) {
        // The option table limits the range to 0..270; this leaves the quarter turns that PDF
        // allows for a page.
        if (iv != 0 && iv != 90 && iv != 180 && iv != 270)
            pdf_raise<PDF_E_OPT_ROTATE_ILLEGAL>(p->core, fmt_int(p, iv));
        pg->rotate = iv;
    }

    if (pdc_get_optvalues("transition", res, &iv, nullptr) != 0)
        pg->transition = iv;
    // Tests the record's value, not just a new option, so a transition set at the begin is checked
    // at the end again. -1 for "not set" passes.
    if (pg->transition > 7)
        check_transition(p, pg->transition);
}

}  // namespace

/* ====================================================================== */
/* the page store                                                          */
/* ====================================================================== */

void pdf_init_ppt_states(PDF *p)
{
    // Works on whatever p->page->ppt points to, so callers switch that pointer first: to the new
    // page's state at a begin, to default_ppt after an end or a suspension.
    pdf_ppt *ppt = p->page->ppt;
    if (ppt == nullptr)
        return;
    ppt->sl = 0;
    ppt->base_sl = 0;
    pdc_logg_cond(p->core, 3, trc_api, "[gstate level 0]\n");
    pdf_init_gstate(p);
    pdf_init_cstate(p);
    pdf_init_tstate(p);
}

void pdf_init_reslist(pdf_reslist *rl)
{
    rl->list = nullptr;
    rl->capacity = 0;
    rl->length = 0;
}

// Appends without looking for duplicates; callers pass indices collected once per kind. Room grows
// 0, 16, 32 and so on. Returns the new length.
int pdf_add_reslist(PDF *p, pdf_reslist *rl, int n)
{
    if (rl->length == rl->capacity) {
        if (rl->capacity > PDC_INT_MAX / 2)
            pdf_raise<PDC_E_MEM_OUT>(p->core, "pdf_add_reslist");
        const int cap = rl->capacity == 0 ? 16 : rl->capacity * 2;
        const size_t size = sizeof(int) * static_cast<size_t>(cap);
        rl->list = static_cast<int *>(rl->list == nullptr
                                          ? pdc_malloc(p->core, size, "pdf_add_reslist")
                                          : pdc_realloc(p->core, rl->list, size,
                                                        "pdf_add_reslist"));
        rl->capacity = cap;
    }
    rl->list[rl->length++] = n;
    return rl->length;
}

void pdf_init_page_state(PDF *p)
{
    pdf_page_state *s = pdf_new_state<pdf_page_state>(p, "pdf_init_page_state");
    p->page = s;
    s->y_direction = 1.0;
}

void pdf_cleanup_page_state(PDF *p)
{
    pdf_delete_state(p, p->page);
}

void pdf_init_pages(PDF *p, const char **groups, int n_groups)
{
    pdc_core *pdc = p->core;
    // Drops the page store of an earlier document, if there is one, before a new one is made.
    pdf_cleanup_pages(p);

    pdf_pages *dp = static_cast<pdf_pages *>(
        pdc_calloc(pdc, sizeof(pdf_pages), "pdf_init_pages"));
    p->page->doc_pages = dp;
    dp->last_suspended = -1;
    dp->sep_first = -1;
    p->page->ppt = &dp->default_ppt;

    // All of the first 512 slots are set up at once; later growth by grow_pages sets them up as
    // needed. Slot 0 is never a page, since page numbers start at 1.
    dp->pages_capacity = 512;
    dp->pages = static_cast<pdf_page *>(
        pdc_malloc(pdc, sizeof(pdf_page) * 512, "pdf_init_pages"));
    for (int i = 0; i < dp->pages_capacity; i++)
        init_page_record(&dp->pages[i]);
    dp->pages_ready = dp->pages_capacity;

    dp->pnodes_capacity = 64;
    dp->pnodes = static_cast<pdc_id *>(
        pdc_malloc(pdc, sizeof(pdc_id) * 64, "pdf_init_pages"));

    // Names must differ because find_group returns the first match: a second group of the same
    // name could not be reached.
    for (int i = 0; i < n_groups; i++)
        for (int k = i + 1; k < n_groups; k++)
            if (std::strcmp(groups[i], groups[k]) == 0)
                pdf_raise<PDF_E_DUPLICATE_DEFINITION_GROUP>(pdc, groups[i]);

    if (n_groups > 0) {
        dp->groups = static_cast<pdf_group *>(
            pdc_calloc(pdc, sizeof(pdf_group) * static_cast<size_t>(n_groups),
                       "pdf_init_pages"));
        dp->n_groups = n_groups;
        for (int i = 0; i < n_groups; i++) {
            dp->groups[i].name = pdc_strdup(pdc, groups[i]);
            // All groups start at slot 1 with capacity 0, as no pages exist. The first page or
            // reference in a group makes grow_group push the starts of the groups after it.
            dp->groups[i].start = 1;
        }
        dp->have_groups = pdc_true;
    }
    pdf_init_ppt_states(p);
}

void pdf_check_suspended_pages(PDF *p)
{
    pdf_pages *dp = pdf_get_pages(p);
    if (dp == nullptr)
        return;
    // A record owns a page state only while its page is suspended: pdf_pg_suspend puts it there
    // and pdf_pg_resume takes it out. Any left means that a page was never ended.
    for (int i = 1; i <= dp->last_page; i++)
        if (dp->pages[i].pg != nullptr)
            pdf_raise<PDF_E_PAGE_NUM_STILL>(p->core, fmt_int(p, i));
}

int pdf_last_page(PDF *p)
{
    pdf_pages *dp = pdf_get_pages(p);
    return dp != nullptr ? dp->last_page : 0;
}

void pdf_cleanup_pages(PDF *p)
{
    pdf_pages *dp = pdf_get_pages(p);
    if (dp == nullptr)
        return;
    // The store is detached first, and ppt is cleared if it points into memory about to be freed,
    // whether default_ppt or the open page's state.
    p->page->doc_pages = nullptr;
    if (p->page->ppt == &dp->default_ppt ||
        (dp->curr_pg != nullptr && p->page->ppt == &dp->curr_pg->ppt))
        p->page->ppt = nullptr;

    for (int i = 0; i < dp->n_groups; i++) {
        pdc_free(p->core, dp->groups[i].name);
        pdf_cleanup_label(p, &dp->groups[i].label);
    }
    pdc_free(p->core, dp->groups);
    delete_pg(p, dp->curr_pg);
    delete_pg(p, dp->spare_pg);
    // Only slots below pages_ready have been set up; those above hold undefined memory whose
    // pointers must not be freed.
    if (dp->pages != nullptr)
        for (int i = 0; i < dp->pages_ready; i++)
            cleanup_page_record(p, &dp->pages[i]);
    pdc_free(p->core, dp->pages);
    pdc_free(p->core, dp->pnodes);
    pdf_cleanup_page_tstate(p, &dp->default_ppt);
    pdf_delete_mbox_list(p, dp->default_ppt.mboxes);
    pdc_free(p->core, dp);
}

/* ====================================================================== */
/* services                                                                */
/* ====================================================================== */

int pdf_current_page(PDF *p)
{
    pdf_pages *dp = pdf_get_pages(p);
    return dp != nullptr ? dp->current_page : 0;
}

// Gives the object id of page n, reserving one if needed, so links can point to pages not yet
// begun; the begin of that page then uses the reserved id. 0 means the current page, or page 1
// when there is none yet.
pdc_id pdf_get_page_id(PDF *p, int n)
{
    pdf_pages *dp = pages_or_raise(p);
    if (n == 0)
        n = dp->current_page;
    if (n <= 0)
        n = 1;
    grow_pages(p, dp, n);
    // max_page marks the slot as taken, while last_page does not move: a reference alone does not
    // make a page.
    if (n > dp->max_page)
        dp->max_page = n;
    if (dp->pages[n].id == PDC_BAD_ID)
        dp->pages[n].id = pdc_alloc_id(p->output);
    return dp->pages[n].id;
}

pdc_id pdf_current_page_id(PDF *p)
{
    return pdf_get_page_id(p, 0);
}

// Turns a page number within a group into a number in the whole document. Without a group name the
// number comes back unchanged, and 0, the current page, is allowed even when the document has
// groups.
int pdf_xlat_pageno(PDF *p, int pageno, const char *groupname)
{
    pdf_pages *dp = pages_or_raise(p);
    if (groupname != nullptr && *groupname != 0) {
        pdf_group *g = find_group(dp, groupname);
        if (g == nullptr)
            pdf_raise<PDF_E_UNKNOWN_PAGE_GROUP>(p->core, groupname);
        if (pageno < 1)
            pdf_raise<PDF_E_PAGE_NUM_GROUP_DOES>(p->core, fmt_int(p, pageno), groupname);
        // A reference past the group's slots reserves them. For a group starting at 1 with
        // capacity 2, page 5 adds 3 slots at position 3, moves the later groups up and returns 5.
        // n_pages stays as it is, since the pages themselves do not exist yet.
        if (pageno > g->capacity)
            grow_group(p, dp, g, g->start + g->capacity, pageno - g->capacity);
        return g->start + pageno - 1;
    }
    if (dp->have_groups && pageno != 0)
        pdf_raise<PDF_E_NO_PAGE_GROUP_SPEC>(p->core);
    return pageno;
}

// Looks from start_page up to the last page and returns -1 when the id is not found. A start below
// 1 is an error here, while the backward search takes -1 as "from the last page".
int pdf_search_page_fwd(PDF *p, int start_page, pdc_id id)
{
    pdf_pages *dp = pdf_get_pages(p);
    if (dp == nullptr || start_page < 1)
        return -1;
    for (int i = start_page; i <= dp->last_page; i++)
        if (dp->pages[i].id == id)
            return i;
    return -1;
}

int pdf_search_page_bwd(PDF *p, int start_page, pdc_id id)
{
    pdf_pages *dp = pdf_get_pages(p);
    if (dp == nullptr)
        return -1;
    if (start_page == -1 || start_page > dp->last_page)
        start_page = dp->last_page;
    for (int i = start_page; i >= 1; i--)
        if (dp->pages[i].id == id)
            return i;
    return -1;
}

double pdf_get_pageheight(PDF *p)
{
    const pdc_rectangle *box = pdf_get_pagebox(p, pdf_mediabox);
    return box->ury - box->lly;
}

// Never returns null: without a page, or for a box not made, the caller gets a shared rectangle of
// zeros. pdf_get_pageheight relies on this and then gives 0.
const pdc_rectangle *pdf_get_pagebox(PDF *p, int box)
{
    static const pdc_rectangle none = {0, 0, 0, 0};
    pdf_page *pg = current_record(p);
    if (pg == nullptr || box < 0 || box >= PDF_N_PAGE_BOXES || pg->boxes[box] == nullptr)
        return &none;
    return pg->boxes[box];
}

void pdf_set_pagebox(PDF *p, int box, double llx, double lly, double urx, double ury)
{
    /* a box not made reads as all zero: none is made to hold zeros */
    if (box != pdf_mediabox && llx == 0 && lly == 0 && urx == 0 && ury == 0) {
        // All zeros for a box other than the media box: an existing box is still overwritten,
        // which clears it, since the PDF/X rules at the page's end take a box of zeros as not
        // given.
        const pdf_page *pg = current_record(p);
        if (pg == nullptr || box < 0 || box >= PDF_N_PAGE_BOXES || pg->boxes[box] == nullptr)
            return;
    }
    pdc_rectangle *r = box_of(p, box);
    if (r != nullptr)
        pdc_rect_init(r, llx, lly, urx, ury);
}

void pdf_set_pagebox_llx(PDF *p, int box, double llx)
{
    if (pdc_rectangle *r = box_of(p, box))
        r->llx = llx;
}

void pdf_set_pagebox_lly(PDF *p, int box, double lly)
{
    if (pdc_rectangle *r = box_of(p, box))
        r->lly = lly;
}

void pdf_set_pagebox_urx(PDF *p, int box, double urx)
{
    if (pdc_rectangle *r = box_of(p, box))
        r->urx = urx;
}

void pdf_set_pagebox_ury(PDF *p, int box, double ury)
{
    if (pdc_rectangle *r = box_of(p, box))
        r->ury = ury;
}

void pdf_set_page_rotation(PDF *p, int degrees)
{
    if (pdf_page *pg = current_record(p))
        pg->rotate = degrees;
}

pdc_id pdf_get_thumb_id(PDF *p)
{
    pdf_page *pg = current_record(p);
    return pg != nullptr ? pg->thumb_id : PDC_BAD_ID;
}

void pdf_set_thumb_id(PDF *p, pdc_id id)
{
    if (pdf_page *pg = current_record(p))
        pg->thumb_id = id;
}

void pdf_set_autotgroup(PDF *p, pdc_bool flag)
{
    if (pdf_page *pg = current_record(p))
        pg->autotgroup = flag;
}

// Sets the default for pages that name no transition of their own; it is put in when a page ends,
// so it also applies to a page already open. Null or an empty name means none.
void pdf_set_transition(PDF *p, const char *transition)
{
    int code = 0;
    if (transition != nullptr && *transition != 0) {
        code = pdc_get_keycode_ci(transition, pdf_transition_keylist);
        if (code == PDC_NO_KEYCODE)
            pdf_raise<PDC_E_BAD_PAR_KEY>(p->core, transition, "transition");
    }
    check_transition(p, code);
    if (pdf_pages *dp = pdf_get_pages(p))
        dp->transition = code;
}

void pdf_set_duration(PDF *p, double duration)
{
    if (pdf_pages *dp = pdf_get_pages(p))
        dp->duration = duration;
}

// Fills tgroup from an option list and returns the number of colour components. The colour space
// is required; the two flags keep their earlier value when not given.
int pdf_set_transgroup(PDF *p, const char *optlist, pdc_transgroup *tgroup)
{
    pdc_optlist_guard res(p->core, optlist, transgroup_options);
    int cs = 0;
    if (pdc_get_optvalues("CS", res.get(), &cs, nullptr) == 0 &&
        pdc_get_optvalues("colorspace", res.get(), &cs, nullptr) == 0)
        pdf_raise<PDC_E_REQ_OPT_MISSING>(p->core, "colorspace");
    tgroup->colorspace = cs;
    pdc_bool flag;
    if (pdc_get_optvalues("I", res.get(), &flag, nullptr) != 0 ||
        pdc_get_optvalues("isolated", res.get(), &flag, nullptr) != 0)
        tgroup->isolated = flag;
    if (pdc_get_optvalues("K", res.get(), &flag, nullptr) != 0 ||
        pdc_get_optvalues("knockout", res.get(), &flag, nullptr) != 0)
        tgroup->knockout = flag;
    // Indexed by the colour space code: gray 1, rgb 3, cmyk 4. Index 0 is a filler, as the codes
    // start at 1.
    static const int components[] = {0, 1, 3, 4};
    return components[cs];
}

int pdf_curr_mc_level(PDF *p)
{
    pdf_pages *dp = pdf_get_pages(p);
    return dp != nullptr && dp->curr_pg != nullptr ? dp->curr_pg->mc_level : 0;
}

void pdf_incr_mc_level(PDF *p)
{
    pdf_pages *dp = pdf_get_pages(p);
    if (dp != nullptr && dp->curr_pg != nullptr)
        dp->curr_pg->mc_level++;
}

void pdf_decr_mc_level(PDF *p)
{
    pdf_pages *dp = pdf_get_pages(p);
    if (dp != nullptr && dp->curr_pg != nullptr && dp->curr_pg->mc_level > 0)
        dp->curr_pg->mc_level--;
}

// The id handed out last by pdf_alloc_mcid, so -1 both before the first one and without an open
// page. Numbering starts at 0 on each page.
int pdf_curr_mcid(PDF *p)
{
    pdf_pages *dp = pdf_get_pages(p);
    return dp != nullptr && dp->curr_pg != nullptr ? dp->curr_pg->next_mcid - 1 : -1;
}

int pdf_alloc_mcid(PDF *p)
{
    pdf_pages *dp = pdf_get_pages(p);
    return dp != nullptr && dp->curr_pg != nullptr ? dp->curr_pg->next_mcid++ : -1;
}

/* ====================================================================== */
/* content sections                                                        */
/* ====================================================================== */

void pdf_begin_contents_section(PDF *p)
{
    // Does nothing when a section is already open or no page is, so callers need not check. Both
    // curr_pg and the page scope must be set before the call; otherwise no stream is opened and
    // content would have nowhere to go.
    pdf_pages *dp = pdf_get_pages(p);
    if (dp == nullptr || dp->curr_pg == nullptr || dp->in_csect ||
        pdf_get_scope(p) != pdf_state_page)
        return;
    pdf_pg *pg = dp->curr_pg;
    if (pg->n_contents == pg->contents_ids_capacity) {
        int cap = pg->contents_ids_capacity * 2;
        pg->contents_ids = static_cast<pdc_id *>(
            pdc_realloc(p->core, pg->contents_ids, sizeof(pdc_id) * static_cast<size_t>(cap),
                        "pdf_begin_contents_section"));
        pg->contents_ids_capacity = cap;
    }
    dp->in_csect = pdc_true;
    pdc_id id = pdc_begin_stream_obj(p->output, PDC_NEW_ID, PDC_NEW_ID,
                                     PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT);
    pdc_begin_stream_data(p->output);
    // The ids are kept in the order of writing. A page suspended and resumed gets a further stream
    // each time, and pdf__end_page_ext joins them in this order.
    pg->contents_ids[pg->n_contents++] = id;
}

void pdf_end_contents_section(PDF *p)
{
    pdf_pages *dp = pdf_get_pages(p);
    if (dp == nullptr || !dp->in_csect)
        return;
    /* a text object never spans content streams */
    pdf_end_text(p);
    dp->in_csect = pdc_false;
    pdc_end_stream_obj(p->output);
}

/* ====================================================================== */
/* suspend and resume                                                      */
/* ====================================================================== */

void pdf_pg_suspend(PDF *p)
{
    pdf_pages *dp = pages_or_raise(p);
    if (pdf_get_scope(p) != pdf_state_page || dp->curr_pg == nullptr) {
        // No page was open, so there is none to come back to; a later pdf_pg_resume with -1 then
        // returns to document scope.
        dp->last_suspended = -1;
    } else {
        // The section is closed while curr_pg and ppt still belong to this page; only then does
        // the state move into the page record. The scope is left to the caller, and
        // pdf__suspend_page sets it afterwards.
        collect_page_resources(p, dp->curr_pg);
        pdf_end_contents_section(p);
        p->page->y_direction = dp->old_ydir;
        dp->curr_pg->tagged_active = pdf_tagged_active_item(p);
        dp->curr_pg->tagged_parent = pdf_tagged_active_parent(p);
        pdf_page *pg = &dp->pages[dp->current_page];
        // The record now owns the state. Clearing curr_pg keeps pdf_cleanup_pages from freeing it
        // twice, once as the open page and once with the record.
        pg->pg = dp->curr_pg;
        dp->curr_pg = nullptr;
        dp->last_suspended = dp->current_page;
        p->page->ppt = &dp->default_ppt;
    }
    pdf_init_ppt_states(p);
}

void pdf_pg_resume(PDF *p, int pageno)
{
    pdf_pages *dp = pages_or_raise(p);
    /* boxes recorded outside pages go with the resumption */
    pdf_delete_mbox_list(p, dp->default_ppt.mboxes);
    dp->default_ppt.mboxes = nullptr;
    // -1 asks for the page last suspended by pdf_pg_suspend. The note is used up, so a second call
    // with -1 does not resume the same page again.
    if (pageno == -1) {
        pageno = dp->last_suspended;
        dp->last_suspended = -1;
    }
    if (pageno == -1) {
        pdf_set_scope(p, pdf_state_document);
        return;
    }
    pdf_page *pg = &dp->pages[pageno];
    dp->curr_pg = pg->pg;
    // Ownership goes back to curr_pg; the empty record also tells pdf_check_suspended_pages that
    // this page is no longer waiting.
    pg->pg = nullptr;
    p->page->ppt = &dp->curr_pg->ppt;
    dp->current_page = pageno;
    pdf_set_scope(p, pdf_state_page);
    // The direction in force outside the page is saved anew, since it may have changed since the
    // suspension, and the page's own one takes over.
    dp->old_ydir = p->page->y_direction;
    p->page->y_direction = dp->curr_pg->ydir;
    // Needs curr_pg and the page scope set above. The graphics state is not reset: PDF reads the
    // content streams of a page as one, so it carries on from where the previous stream stopped.
    pdf_begin_contents_section(p);
    mark_page_resources(p, dp->curr_pg);
    pdf_tagged_set_active(p, dp->curr_pg->tagged_active, dp->curr_pg->tagged_parent);
}

/* ====================================================================== */
/* public functions                                                        */
/* ====================================================================== */

void pdf__begin_page_ext(PDF *p, double width, double height, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_pages *dp = pages_or_raise(p);

    pdf_define_outprof_state(p);
    pdc_check_number_limits(pdc, "width", width, 0, PDC_FLOAT_MAX);
    pdc_check_number_limits(pdc, "height", height, 0, PDC_FLOAT_MAX);

    pdc_optlist_guard res(p->core, optlist, begin_page_ext_options);

    /* page number */
    char **sv = nullptr;
    const char *groupname = nullptr;
    int pagenumber = 0;
    if (res) {
        if (pdc_get_optvalues("group", res.get(), nullptr, &sv) != 0)
            groupname = sv[0];
        pdc_get_optvalues("pagenumber", res.get(), &pagenumber, nullptr);
    }
    int pageno = choose_pageno(p, dp, groupname, pagenumber);
    dp->current_page = pageno;
    // Taken after choose_pageno, which may move the array or shift records.
    pdf_page *rec = &dp->pages[pageno];
    // An id is already there if something referred to this page before it was begun; it is kept so
    // that those references stay right.
    if (rec->id == PDC_BAD_ID)
        rec->id = pdc_alloc_id(p->output);

    /* open-page state */
    pdf_pg *pg = take_pg(p, dp);
    dp->curr_pg = pg;
    p->page->ppt = &pg->ppt;
    // Direction and default colour spaces are saved before the options can change them for this
    // page; pdf__end_page_ext puts them back.
    dp->old_ydir = p->page->y_direction;
    pg->ydir = p->page->y_direction;
    for (int t = 0; t < 3; t++)
        dp->old_defaults[t] = pdf_get_default_colorspace(p, t);

    // The box from width and height comes before the options, which may replace it or change
    // single edges.
    pdc_rectangle media;
    pdc_rect_init(&media, 0, 0, width, height);
    if (rec->boxes[pdf_mediabox] == nullptr)
        rec->boxes[pdf_mediabox] = new_box(p, &media);
    else
        *rec->boxes[pdf_mediabox] = media;

    if (res) {
        pdc_bool topdown;
        // Must come before get_page_options, which reads y_direction to decide whether the page
        // size has to be known now.
        if (pdc_get_optvalues("topdown", res.get(), &topdown, nullptr) != 0) {
            pg->ydir = topdown ? -1.0 : 1.0;
            p->page->y_direction = pg->ydir;
        }
        static const char *const defaults[3] = {"defaultgray", "defaultrgb", "defaultcmyk"};
        for (int t = 0; t < 3; t++) {
            int h;
            if (pdc_get_optvalues(defaults[t], res.get(), &h, nullptr) != 0)
                pdf_set_default_colorspace(p, t, h);
        }
        if (pdc_get_optvalues("separationinfo", res.get(), nullptr, &sv) != 0)
            set_separationinfo(p, dp, pageno, sv[0]);
        else if (dp->sep_first != -1)
            pdf_raise<PDF_E_OPT_SEPARATIONINFO_MISSING>(pdc);
        get_page_options(p, res.get(), pdc_true);
    }

    // The order of these steps counts: states are reset for the new ppt, the scope is set because
    // opening a section requires it, and the coordinate system follows once the stream is open and
    // the height is known.
    pdf_init_ppt_states(p);
    pdf_set_scope(p, pdf_state_page);
    pdf_begin_contents_section(p);
    pdf_set_topdownsystem(p, pdf_get_pageheight(p));
    /* black in the output intent's colour model under PDF/X and PDF/A;
     * under PDF/A without an output intent it is Lab, since DeviceGray
     * needs one there; a PDF/X page begun before the output intent is
     * loaded keeps the initial black */
    if (p->document->pdfa != 0 || pdf_get_outputintent_components(p) > 0)
        pdf_set_default_color(p, nullptr, pdc_false);
    pg->mc_level = 0;
    if (pdf_is_tagged(p) && pdf_tagged_active_item(p) < 0)
        pdf_raise<PDF_E_NO_ROOT_ELEMENT>(pdc);
    pg->next_mcid = 0;
    pdc_logg_cond(pdc, 1, trc_api, "[Begin page #%d]\n", pageno);
}

void pdf__begin_page(PDF *p, double width, double height)
{
    // With page groups each new page must name its group, which this call has no means to do.
    // Otherwise it is a begin with an empty option list.
    pdf_pages *dp = pages_or_raise(p);
    if (dp->have_groups)
        pdf_raise<PDF_E_NO_PAGE_GROUP_SPEC_PDF>(p->core);
    pdf__begin_page_ext(p, width, height, "");
}

void pdf__end_page_ext(PDF *p, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_pages *dp = pages_or_raise(p);
    pdf_page *rec = &dp->pages[dp->current_page];
    pdf_pg *pg = dp->curr_pg;

    {
        pdc_optlist_guard res(p->core, optlist, end_page_ext_options);
        if (res)
            get_page_options(p, res.get(), pdc_false);
    }

    // The size is checked after the end options, which may still set it when y points up. Zero is
    // an error; a side outside 3..14400 only brings a warning.
    const pdc_rectangle *mb = rec->boxes[pdf_mediabox];
    double w = mb->urx - mb->llx, h = mb->ury - mb->lly;
    if (w == 0 || h == 0)
        pdf_raise<PDF_E_NO_DIMENSIONS_SPEC>(pdc);
    if (w < 3 || h < 3 || w > 14400 || h > 14400)
        pdc_warning<PDF_E_PAGE_SIZE_INCOMPATIBLE>(pdc);

    const pdc_bool tagged = pdf_is_tagged(p);
    if (tagged) {
        pdf_tagged_disable(p);
        pdf_tagged_item_end_mc(p);
    }

    // A save still open at the page's end is an error, whereas open layers are closed for the
    // caller. This has to happen while the content stream is still open.
    if (pg->ppt.sl > 0)
        pdf_raise<PDF_E_UNMATCHED_SAVE_LEVEL>(pdc);
    if (pg->mc_level > 0)
        pdf_deactivate_layer_branch(p);
    if (tagged && !pdf_tagged_check_inline_closed(p))
        pdf_raise<PDF_E_INLINE_ITEMS_CLOSED>(pdc);

    pdf_end_contents_section(p);

    /* PDF/X box rules */
    if (p->document->pdfx != 0) {
        pdc_rectangle **b = rec->boxes;
        /* a box of all zeros was cleared (cloneboxes, adjustpage) */
        auto given = [b](int box) {
            const pdc_rectangle *r = b[box];
            return r != nullptr && (r->llx != 0 || r->lly != 0 || r->urx != 0 || r->ury != 0);
        };
        if (given(pdf_trimbox) && given(pdf_artbox))
            pdf_raise<PDF_E_SETTING_BOTH_TRIMBOX>(pdc);
        // PDF/X requires a trim or an art box. When neither is given, the trim box is copied from
        // the crop box or, without one, from the media box.
        if (!given(pdf_trimbox) && !given(pdf_artbox)) {
            const pdc_rectangle *from = given(pdf_cropbox) ? b[pdf_cropbox] : b[pdf_mediabox];
            if (b[pdf_trimbox] != nullptr)
                *b[pdf_trimbox] = *from;
            else
                b[pdf_trimbox] = new_box(p, from);
        }
        for (int outer : {pdf_bleedbox, pdf_cropbox}) {
            if (!given(outer))
                continue;
            for (int inner : {pdf_artbox, pdf_trimbox}) {
                const pdc_rectangle *i = b[inner], *o = b[outer];
                // An art or trim box must lie within the bleed and crop boxes; equal edges are
                // fine. A trim box starting at x = 10 with a bleed box starting at x = 20 raises
                // the error.
                if (given(inner) && (i->llx < o->llx || i->lly < o->lly ||
                                     i->urx > o->urx || i->ury > o->ury))
                    pdf_raise<PDF_E_NOT_EXTEND_BEYOND>(pdc, box_names[inner], box_names[outer]);
            }
        }
    }

    if (rec->duration == -1)
        rec->duration = dp->duration;
    if (rec->transition == -1)
        rec->transition = dp->transition;

    /* contents */
    if (pg->n_contents == 1) {
        rec->contents_id = pg->contents_ids[0];
    } else if (pg->n_contents > 1) {
        rec->contents_id = pdc_begin_obj(p->output, PDC_NEW_ID);
        pdc_begin_array(p->output);
        for (int i = 0; i < pg->n_contents; i++)
            pdc_objref_c(p->output, pg->contents_ids[i]);
        pdc_end_array(p->output);
        pdc_end_obj(p->output);
    }

    if (rec->metadata != nullptr) {
        rec->meta_id = pdf_write_metadata(p, rec->metadata, nullptr, 0, pdc_false);
        pdc_xmp_delete_packet(rec->metadata);
        rec->metadata = nullptr;
    }

    if (rec->action != nullptr) {
        pdf_parse_and_write_actionlist(p, event_page, rec->action_ids, rec->action);
        rec->actions_written = pdc_true;
    }

    rec->structparents = pdf_tagged_get_structparent(p);

    /* annotations: the array, the resources, then the annotation objects */
    const bool annots_in_objstm = (pdc_get_objstm_flags(p->output) & PDC_OBJSTM_FIELDS) != 0;
    rec->annots_id = pdf_write_annots_root(p, pg->annots);

    /* resources */
    rec->res_id = pdf_write_content_stream_resources(p, PDC_NEW_ID, pdc_true);

    if (pg->annots != nullptr) {
        if (!annots_in_objstm)
            pdc_disable_cos(p->output);
        pdf_write_page_annots(p, pg->annots);
        pdc_enable_cos(p->output);
    }

    if (tagged) {
        if (rec->structparents >= 0)
            pdf_tagged_write_page_node(p);
        pdf_tagged_write_complete_items(p);
        pdf_tagged_enable(p);
    }

    /* back to document scope */
    p->page->y_direction = dp->old_ydir;
    // The page's own default colour spaces end with it; the saved values are written back directly
    // for gray, rgb and cmyk.
    for (int t = 0; t < 3; t++)
        pdf_colors(p).defaults[t] = dp->old_defaults[t];
    // ppt leaves the page's state before retire_pg, which may free it, and curr_pg is cleared for
    // the same reason.
    p->page->ppt = &dp->default_ppt;
    pdf_init_ppt_states(p);
    pdf_set_scope(p, pdf_state_document);
    dp->curr_pg = nullptr;
    retire_pg(p, dp, pg);

    pdc_flush_point(p->output, pdc_flush_page);
    pdc_logg_cond(pdc, 1, trc_api, "[End page #%d]\n", dp->current_page);
}

void pdf__suspend_page(PDF *p, const char *optlist)
{
    // Refused in tagged documents, before anything of the page has been changed.
    if (pdf_is_tagged(p))
        pdf_raise<PDF_E_FUNC_NOT_TAGGED>(p->core);
    pdc_optlist_guard res(p->core, optlist, suspend_page_options);
    pdf_pg_suspend(p);
    pdf_set_scope(p, pdf_state_document);
    pdc_logg_cond(p->core, 1, trc_api, "[Suspend page #%d]\n", pdf_current_page(p));
}

void pdf__resume_page(PDF *p, const char *optlist)
{
    pdf_pages *dp = pages_or_raise(p);
    pdc_optlist_guard res(p->core, optlist, resume_page_options);
    char **sv = nullptr;
    const char *groupname = nullptr;
    int pagenumber = 0;
    if (res) {
        if (pdc_get_optvalues("group", res.get(), nullptr, &sv) != 0)
            groupname = sv[0];
        pdc_get_optvalues("pagenumber", res.get(), &pagenumber, nullptr);
    }
    pdf_group *g = check_pagenumber(p, dp, groupname, &pagenumber, pdc_false);
    int pageno;
    // Without a number the last page is meant, of the group or of the document. In a group
    // starting at 4, number 2 is page 5.
    if (g != nullptr) {
        if (pagenumber == 0)
            pagenumber = g->n_pages;
        pageno = g->start + pagenumber - 1;
    } else {
        pageno = pagenumber != 0 ? pagenumber : dp->last_page;
    }
    // Page 0 comes up when the document has no pages yet. A page without a kept state was not
    // suspended, so it cannot be resumed.
    if (pageno < 1 || dp->pages[pageno].pg == nullptr) {
        if (g != nullptr)
            pdf_raise<PDF_E_PAGE_NUM_GROUP_NOT>(p->core, fmt_int(p, pagenumber), g->name);
        pdf_raise<PDF_E_PAGE_NUM_NOT>(p->core,
                                      fmt_int(p, pagenumber != 0 ? pagenumber : pageno));
    }
    pdf_pg_resume(p, pageno);
    pdc_logg_cond(p->core, 1, trc_api, "[Resume page #%d]\n", pageno);
}
