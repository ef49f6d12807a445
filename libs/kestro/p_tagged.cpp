/* Tagged PDF: the structure item table, tags and their categories, the
 * role map, property checks, marked content of items and explicit marked
 * content, and object references of annotations. */
#include "p_tagged.h"

#include <algorithm>
#include <cstring>

#include "p_document.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "p_hypertext.h"
#include "p_layer.h"
#include "p_page.h"
#include "pc_optparse.h"
#include "pc_printf.h"
#include "pc_runtime.h"
#include "pc_util.h"

namespace {

// Keeps the table of structure items and the marked content that ties page content to them.
// pdf__begin_item checks tag and options through evaluate_properties, takes a slot and makes the
// item active; content then opens a marked-content sequence for it through pdf_tagged_initiate_mc.
// pdf__end_item closes the sequence and returns to the parent, and pdf__activate_item moves to
// another open item, suspending the branch it leaves. s.active and s.active_parent steer all this,
// and a handle is an index into s.items. Inline items are marks on the page without an object of
// their own.
struct tag_def {
    const char *name;
    int code;
    int category;
};

// The category numbers are compared with the pdf_cat_ constants and the codes with the code_
// constants below, so they have to be changed together. The structure writer also tests the code
// of Table.
const tag_def standard_tags[] = {
    {"Document", 2, 0}, {"Part", 3, 0}, {"Art", 4, 0}, {"Sect", 5, 0}, {"Div", 6, 0},
    {"BlockQuote", 7, 0}, {"Caption", 8, 0}, {"TOC", 9, 0}, {"TOCI", 10, 0},
    {"Index", 11, 0}, {"NonStruct", 12, 0}, {"Private", 13, 0},
    {"P", 25, 1}, {"H", 26, 1}, {"H1", 27, 1}, {"H2", 28, 1}, {"H3", 29, 1}, {"H4", 30, 1},
    {"H5", 31, 1}, {"H6", 32, 1},
    {"Annot", 44, 2}, {"Link", 45, 2},
    {"L", 57, 3}, {"LI", 58, 3}, {"Lbl", 59, 3}, {"LBody", 60, 3},
    {"Table", 72, 4}, {"TR", 73, 4}, {"TH", 74, 4}, {"TD", 75, 4},
    {"THead", 76, 5}, {"TBody", 77, 5}, {"TFoot", 78, 5},
    {"Span", 122, 6}, {"Quote", 123, 6}, {"Note", 124, 6}, {"Reference", 125, 6},
    {"BibEntry", 126, 6}, {"Code", 127, 6}, {"TagSuspect", 128, 6},
    {"Figure", 90, 7}, {"Formula", 91, 7}, {"Form", 92, 7},
    {"Ruby", 104, 8}, {"RB", 105, 8}, {"RT", 106, 8}, {"RP", 107, 8}, {"Warichu", 108, 8},
    {"WT", 109, 8}, {"WP", 110, 8},
    {"Artifact", 140, 9}, {"ASpan", 141, 9}, {"ReversedChars", 142, 9}, {"Clip", 143, 9},
    {"Ktro_custom_tag", 157, 10},
    {"Ktro", 155, 11}, {"Ktro_custom", 156, 11},
};

// Codes of the tags that get special treatment; they repeat numbers from standard_tags.
enum {
    code_table = 72, code_th = 74, code_td = 75, code_span = 122, code_tagsuspect = 128,
    code_artifact = 140, code_aspan = 141, code_reversed = 142, code_clip = 143,
    code_rolemap = 127 + 1000   /* matches none of the codes above */
};

// The names are written after /O in attribute dictionaries. The numbers also decide the order of
// these dictionaries, higher ones first.
const pdc_keyconn prop_owner_keylist[] = {
    {"", 0}, {"Layout", 1}, {"List", 2}, {"PrintField", 3}, {"Table", 4}, {"Link", 5},
    {"XML-1.00", 6}, {"HTML-3.20", 7}, {"HTML-4.01", 8}, {"OEB-1.00", 9}, {"RTF-1.05", 10},
    {"CSS-1.00", 11}, {"CSS-2.00", 12}, PDC_KEY_TERMINATE};
// Owner 0 stands for no owner: such a property goes straight into the element or the
// marked-content dictionary instead of /A.
enum { owner_layout = 1, owner_table = 4 };

const pdc_keyconn artifactattach_keylist[] = {
    {"Top", 0}, {"Bottom", 1}, {"Left", 2}, {"Right", 3}, PDC_KEY_TERMINATE};
const pdc_keyconn scopetype_keylist[] = {
    {"Row", 0}, {"Column", 1}, {"Both", 2}, PDC_KEY_TERMINATE};
const pdc_keyconn artifactsubtype_keylist[] = {
    {"Header", 0}, {"Footer", 1}, {"Watermark", 2}, PDC_KEY_TERMINATE};
const pdc_keyconn artifacttype_keylist[] = {
    {"Pagination", 0}, {"Layout", 1}, {"Page", 2}, {"Background", 3}, PDC_KEY_TERMINATE};
const pdc_keyconn mc_keytype_keylist[] = {
    {"boolean", 0}, {"string", 1}, {"name", 2}, PDC_KEY_TERMINATE};

// index and parent accept -1, which has the same effect as leaving them out.
const pdc_defopt item_property_options[] = {
    {"ActualText", PDC_OT_STRING, PDC_OF_CASESENSITIVE, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"Alt", PDC_OT_STRING, PDC_OF_CASESENSITIVE, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"Attached", PDC_OT_KEYWORD, PDC_OF_CASESENSITIVE, 1, 4, 0, 0, artifactattach_keylist},
    {"BBox", PDC_OT_DOUBLE, PDC_OF_CASESENSITIVE, 4, 4, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"ColSpan", PDC_OT_INTEGER, PDC_OF_CASESENSITIVE, 1, 1, 1, PDC_INT_MAX, nullptr},
    {"E", PDC_OT_STRING, PDC_OF_CASESENSITIVE, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"Lang", PDC_OT_STRING, PDC_OF_CASESENSITIVE, 1, 1, 0, 127, nullptr},
    {"RowSpan", PDC_OT_INTEGER, PDC_OF_CASESENSITIVE, 1, 1, 1, PDC_INT_MAX, nullptr},
    {"Scope", PDC_OT_KEYWORD, PDC_OF_CASESENSITIVE, 1, 1, 0, 0, scopetype_keylist},
    {"Title", PDC_OT_STRING, PDC_OF_CASESENSITIVE, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"artifactsubtype", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, artifactsubtype_keylist},
    {"artifacttype", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, artifacttype_keylist},
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"index", PDC_OT_INTEGER, 0u, 1, 1, -1, PDC_INT_MAX, nullptr},
    {"inline", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"parent", PDC_OT_INTEGER, 0u, 1, 1, -1, PDC_INT_MAX, nullptr},
    {"tagname", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    PDC_OPT_TERMINATE
};

// Fewer options than for items, since explicit marked content has no place in the structure tree
// and no attributes. In return it takes up to 64 custom properties.
const pdc_defopt mc_options[] = {
    {"ActualText", PDC_OT_STRING, PDC_OF_CASESENSITIVE, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"Alt", PDC_OT_STRING, PDC_OF_CASESENSITIVE, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"E", PDC_OT_STRING, PDC_OF_CASESENSITIVE, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"Lang", PDC_OT_STRING, PDC_OF_CASESENSITIVE, 1, 1, 0, 127, nullptr},
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"properties", PDC_OT_STRING, 0u, 1, 64, 0, PDC_USHRT_MAX, nullptr},
    {"tagname", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    PDC_OPT_TERMINATE
};

// All three are required and can hold just one value, which lets evaluate_properties read the
// first entry of key and value without a test.
const pdc_defopt mc_custom_list_options[] = {
    {"key", PDC_OT_STRING, PDC_OF_REQUIRED, 1, 1, 1, 127, nullptr},
    {"type", PDC_OT_KEYWORD, PDC_OF_REQUIRED, 1, 1, 0, 0, mc_keytype_keylist},
    {"value", PDC_OT_STRING, PDC_OF_REQUIRED, 1, 1, 1, PDC_USHRT_MAX, nullptr},
    PDC_OPT_TERMINATE
};

pdf_tagged_state &st(PDF *p)
{
    return *p->tagged;
}

const tag_def *find_standard_tag(const char *tag)
{
    for (const tag_def &t : standard_tags)
        if (std::strcmp(t.name, tag) == 0)
            return &t;
    return nullptr;
}

// The pointer leads into the role map and is invalid once another entry is inserted.
const pdf_role_map_entry *find_custom_tag(PDF *p, const char *tag)
{
    if (p->tagged == nullptr)
        return nullptr;
    for (const pdf_role_map_entry &e : st(p).rolemap)
        if (e.custom == tag)
            return &e;
    return nullptr;
}

/* category and code of a tag: the role map first, then the standard tags */
int tag_category(PDF *p, const char *tag, int *code)
{
    // A role map entry wins over a standard tag of the same name. Its code matches no special tag,
    // so a custom tag mapped to TD gets the category of TD, but options tied to the code of TD,
    // such as ColSpan, are refused.
    if (const pdf_role_map_entry *e = find_custom_tag(p, tag)) {
        *code = code_rolemap;
        return e->category;
    }
    if (const tag_def *t = find_standard_tag(tag)) {
        *code = t->code;
        return t->category;
    }
    *code = 0;
    return pdf_cat_unknown;
}

/* the tag written with the marked-content operators */
std::string operator_tag(PDF *p, const std::string &tag)
{
    // ASpan exists only in this interface; the page content shows it as Span.
    if (tag == "ASpan")
        return "Span";
    // Custom tags appear in the page content under the standard type they map to, while the
    // structure element keeps the custom name.
    if (const pdf_role_map_entry *e = find_custom_tag(p, tag.c_str()))
        return e->mapped;
    return tag;
}

// Limits text from the caller to 256 bytes for an error message.
const char *cut(PDF *p, const char *s)
{
    return pdc_errprintf(p->core, "%.*s", 256, s);
}

// The result of checking a tag with its options. The category may differ from that of the tag,
// since some options turn an inline tag into a structure element.
struct evaluation {
    std::vector<pdf_item_property> props;
    int category = 0;
    // -1 appends the item after the parent's other kids.
    int index = -1;
    // -1 takes the parent from the active item.
    int parent = -1;
    // Tells inline=false apart from a missing option; only the former forces a structure element.
    bool inline_given = false;
    bool isinline = false;
};

// Values are stored in converted form. An empty value is accepted here, but the writers leave it
// out.
void add_prop(evaluation &ev, const char *key, const std::string &value, int kind, int owner)
{
    pdf_item_property pr;
    pr.key = key;
    pr.value = value;
    pr.kind = kind;
    pr.owner = owner;
    ev.props.push_back(std::move(pr));
}

bool given(pdc_resopt *r, const char *key)
{
    return r != nullptr && pdc_get_optvalues(key, r, nullptr, nullptr) != 0;
}

/* Checks the options of a tag against its category and collects the
 * properties (3036, 3038, 3064 to 3074, 1122, 1408). */
evaluation evaluate_properties(PDF *p, const char *tag, pdc_resopt *r, bool mc)
{
    pdc_core *pdc = p->core;
    const int compat = p->document->compatibility;
    evaluation ev;
    int code = 0;
    ev.category = tag_category(p, tag, &code);
    // For marked content the caller has already checked the category with check_mc_tag.
    if (ev.category == pdf_cat_unknown && !mc)
        pdf_raise<PDF_E_CUSTOM_ELEMENT_TYPE>(pdc, cut(p, tag));
    if (r == nullptr)
        return ev;
    int cp = 0;
    // The encoding must be known before the text options below are converted.
    int enc = pdf_get_hypertextencoding_opt(p, r, &cp, pdc_true);
    const bool libcustom = ev.category == pdf_cat_libcustom;
    const bool pseudo = ev.category == pdf_cat_pseudo;
    const bool suspect = code == code_tagsuspect;
    const bool spanlike = code == code_span || code == code_aspan;
    // These tags take neither Lang nor the replacement texts.
    const bool noprop = code == code_artifact || code == code_reversed || code == code_clip ||
                        suspect;
    char **sv = nullptr;

    /* 1 */
    if (mc && given(r, "properties")) {
        if (!libcustom)
            pdf_raise<PDF_E_INVALID_PROPERTY_TAG>(pdc, "properties", cut(p, tag));
        int n = pdc_get_optvalues("properties", r, nullptr, &sv);
        for (int i = 0; i < n; i++) {
            // The parsed sublist lives for one pass of the loop; add_prop copies key and value out
            // of it.
            pdc_optlist_guard sub(pdc, sv[i], mc_custom_list_options);
            if (!sub)
                continue;
            char **kv = nullptr, **vv = nullptr;
            int type = 0;
            pdc_get_optvalues("key", sub.get(), nullptr, &kv);
            pdc_get_optvalues("type", sub.get(), &type, nullptr);
            pdc_get_optvalues("value", sub.get(), nullptr, &vv);
            // The types are the numbers of mc_keytype_keylist: 1 string, 2 name, 0 boolean.
            if (type == 1) {
                int outlen = 0;
                char *h = pdf_convert_hypertext(p, vv[0], 0, pdc_auto, enc, cp, &outlen,
                                                pdc_false, pdc_true);
                // Built with the explicit length because converted text may contain zero bytes.
                std::string v = h != nullptr ? std::string(h, static_cast<size_t>(outlen))
                                             : std::string();
                // The conversion may hand back its input, which belongs to the option list and
                // must not be freed here.
                if (h != nullptr && h != vv[0])
                    pdc_free(pdc, h);
                add_prop(ev, kv[0], v, pdf_prop_hypertext, 0);
            } else if (type == 2) {
                add_prop(ev, kv[0], vv[0], pdf_prop_name, 0);
            } else {
                // Booleans are accepted in any case and stored in lower case, as PDF requires:
                // "TRUE" becomes "true".
                if (pdc_stricmp(vv[0], "true") != 0 && pdc_stricmp(vv[0], "false") != 0)
                    pdf_raise<PDC_E_OPT_BAD_BOOLEAN>(pdc, "type", cut(p, vv[0]));
                add_prop(ev, kv[0], pdc_stricmp(vv[0], "true") == 0 ? "true" : "false",
                         pdf_prop_plain, 0);
            }
        }
    }
    /* 2 */
    if (suspect) {
        if (compat < PDF_1_6)
            pdf_raise<PDF_E_TAG_REQ_PDF16>(pdc, cut(p, tag));
        // Makes the catalog carry /Suspects true for the whole document.
        st(p).suspects = true;
        add_prop(ev, "TagSuspect", "Ordering", pdf_prop_name, 0);
    }
    /* 3 */
    int inl = 0;
    if (!mc && pdc_get_optvalues("inline", r, &inl, nullptr) != 0) {
        // Only tags that are inline by nature can be switched; TagSuspect is excluded although it
        // shares their category.
        if (ev.category != pdf_cat_inline || suspect)
            pdf_raise<PDF_E_INVALID_PROPERTY_TAG>(pdc, "inline", cut(p, tag));
        ev.inline_given = true;
        ev.isinline = inl != 0;
        // With inline=false a Span counts as a paragraph-level tag from here on, so
        // pdf__begin_item gives it an object id and a place among its parent's kids.
        if (!inl)
            ev.category = pdf_cat_paragraph;
    }
    const bool noninline_given = ev.inline_given && !ev.isinline;
    /* 4 */
    if (pdc_get_optvalues("Lang", r, nullptr, &sv) != 0) {
        if (noprop)
            pdf_raise<PDF_E_INVALID_PROPERTY_TAG>(pdc, "Lang", cut(p, tag));
        if (!pdc_check_lang_code(pdc, sv[0]))
            pdf_raise<PDC_E_UNSUPP_LANGUAGE_CODE>(pdc, cut(p, sv[0]));
        add_prop(ev, "Lang", sv[0], pdf_prop_string, 0);
    }
    /* 5 */
    for (const char *key : {"Alt", "ActualText"}) {
        bool g = false;
        std::string v = pdf_hyper_optstring(p, key, r, enc, cp, &g);
        if (!g)
            continue;
        if (noprop)
            pdf_raise<PDF_E_UNSUPP_PROPERTY_TAG>(pdc, key, cut(p, tag));
        // A Span or ASpan takes these texts as an inline item from PDF 1.5 on. With inline=false a
        // Span is a structure element, for which the version does not matter.
        if (spanlike && !libcustom) {
            if (noninline_given) {
                ev.category = pdf_cat_paragraph;
            } else if (compat < PDF_1_5) {
                pdf_raise<PDF_E_PROPERTY_INLINE_TAG>(pdc, key, cut(p, tag));
            }
        }
        add_prop(ev, key, v, pdf_prop_hypertext, 0);
    }
    /* 6 */
    {
        bool g = false;
        std::string v = pdf_hyper_optstring(p, "E", r, enc, cp, &g);
        if (g) {
            if (noprop)
                pdf_raise<PDF_E_UNSUPP_PROPERTY_TAG>(pdc, "E", cut(p, tag));
            if (spanlike && !libcustom && compat < PDF_1_5 && noninline_given)
                pdf_raise<PDF_E_PROPERTY_NONINLINE_TAG>(pdc, "E", cut(p, tag));
            add_prop(ev, "E", v, pdf_prop_hypertext, 0);
        }
    }
    /* 7 */
    if (libcustom || mc)
        return ev;
    /* 8 */
    {
        bool g = false;
        std::string v = pdf_hyper_optstring(p, "Title", r, enc, cp, &g);
        if (g) {
            // Among the inline tags only Span can have a title, because the title turns it into a
            // structure element below.
            if (pseudo || suspect || (ev.category == pdf_cat_inline && code != code_span))
                pdf_raise<PDF_E_UNSUPP_PROPERTY_TAG>(pdc, "Title", cut(p, tag));
            if (spanlike && (compat >= PDF_1_5 || noninline_given))
                ev.category = pdf_cat_paragraph;
            // The option is called Title, the key in the element is T.
            add_prop(ev, "T", v, pdf_prop_hypertext, 0);
        }
    }
    /* 9, 10 */
    int atype = -1;
    // atype stays -1 when the option is missing. The tests of artifactsubtype and Attached rely on
    // this: both need Pagination, which is 0.
    if (pdc_get_optvalues("artifacttype", r, &atype, nullptr) != 0) {
        if (code != code_artifact)
            pdf_raise<PDF_E_UNSUPP_PROPERTY_TAG>(pdc, "artifacttype", cut(p, tag));
        if (atype == 0 && compat < PDF_1_7)
            pdf_raise<PDF_E_VALUE_PROPERTY_TAG>(pdc, "Pagination", "artifacttype", cut(p, tag));
        add_prop(ev, "Type", pdc_get_keyword(atype, artifacttype_keylist), pdf_prop_name, 0);
    }
    int asub = -1;
    if (pdc_get_optvalues("artifactsubtype", r, &asub, nullptr) != 0) {
        if (code != code_artifact)
            pdf_raise<PDF_E_UNSUPP_PROPERTY_TAG>(pdc, "artifactsubtype", cut(p, tag));
        if (compat < PDF_1_7)
            pdf_raise<PDF_E_PROPERTY_TAG_REQ>(pdc, "artifactsubtype", cut(p, tag));
        if (atype != 0)
            pdf_raise<PDF_E_INVALID_PROPERTY_TAG>(pdc, "artifactsubtype", cut(p, tag));
        add_prop(ev, "Subtype", pdc_get_keyword(asub, artifactsubtype_keylist), pdf_prop_name,
                 0);
    }
    /* 11 */
    double bbox[4];
    if (pdc_get_optvalues("BBox", r, bbox, nullptr) != 0) {
        // A box is possible for Table, Artifact and the illustrations.
        if (suspect || !(code == code_table || code == code_artifact ||
                         ev.category == pdf_cat_illustration))
            pdf_raise<PDF_E_UNSUPP_PROPERTY_TAG>(pdc, "BBox", cut(p, tag));
        char buf[256];
        pdc_sprintf(pdc, PDC_PDF_NUMBERS, buf, "%f %f %f %f", bbox[0], bbox[1], bbox[2], bbox[3]);
        // For an artifact the box goes into the marked-content dictionary, for the others it is a
        // Layout attribute under /A.
        add_prop(ev, "BBox", buf, pdf_prop_array, code == code_artifact ? 0 : owner_layout);
    }
    /* 12 */
    int attached[4];
    int na = pdc_get_optvalues("Attached", r, attached, nullptr);
    if (na > 0) {
        if (code != code_artifact)
            pdf_raise<PDF_E_UNSUPP_PROPERTY_TAG>(pdc, "Attached", cut(p, tag));
        if (atype != 0)
            pdf_raise<PDF_E_INVALID_PROPERTY_TAG>(pdc, "Attached", cut(p, tag));
        // Collects names without brackets, which pdf_write_property_value adds: Top and Left give
        // "/Top /Left" here and "[/Top /Left]" in the file.
        std::string v;
        for (int i = 0; i < na; i++) {
            if (i > 0)
                v += ' ';
            v += '/';
            v += pdc_get_keyword(attached[i], artifactattach_keylist);
        }
        add_prop(ev, "Attached", v, pdf_prop_array, 0);
    }
    /* 13 */
    for (const char *key : {"ColSpan", "RowSpan"}) {
        int n = 0;
        if (pdc_get_optvalues(key, r, &n, nullptr) == 0)
            continue;
        if (suspect || (code != code_th && code != code_td))
            pdf_raise<PDF_E_UNSUPP_PROPERTY_TAG>(pdc, key, cut(p, tag));
        // Owner Table puts the spans into an attribute dictionary of their own, apart from the
        // Layout attributes.
        add_prop(ev, key, std::to_string(n), pdf_prop_plain, owner_table);
    }
    /* 14 */
    int scope = 0;
    if (pdc_get_optvalues("Scope", r, &scope, nullptr) != 0) {
        if (compat < PDF_1_5 && code == code_th)
            pdf_raise<PDF_E_PROPERTY_INLINE_TAG>(pdc, "Scope", cut(p, tag));
        if (code != code_th)
            pdf_raise<PDF_E_UNSUPP_PROPERTY_TAG>(pdc, "Scope", cut(p, tag));
        add_prop(ev, "Scope", pdc_get_keyword(scope, scopetype_keylist), pdf_prop_name,
                 owner_table);
    }
    /* 15 */
    for (const char *key : {"index", "parent"}) {
        int v = -1;
        if (pdc_get_optvalues(key, r, &v, nullptr) == 0)
            continue;
        // Pseudo items and TagSuspect have no position in the tree that could be chosen.
        if (pseudo || suspect)
            pdf_raise<PDF_E_UNSUPP_PROPERTY_TAG>(pdc, key, cut(p, tag));
        // The first letter is enough to tell index from parent.
        if (key[0] == 'i')
            ev.index = v;
        else
            ev.parent = v;
    }
    // Properties beyond the limit are dropped from the end, without a message.
    if (ev.props.size() > PDF_MAX_ITEM_PROPERTIES)
        ev.props.resize(PDF_MAX_ITEM_PROPERTIES);
    return ev;
}

// Tells whether an item can be named as parent. Before the first item only 0 is accepted, which
// makes the new item the root; later the parent must be in use and not closed.
bool valid_item(PDF *p, int item)
{
    pdf_tagged_state &s = st(p);
    if (!s.have_items || s.items.empty())
        return item == 0;
    return item >= 0 && item < static_cast<int>(s.items.size()) &&
           !s.items[static_cast<size_t>(item)].tag.empty() &&
           !s.items[static_cast<size_t>(item)].closed;
}

// Does not check the handle. The reference becomes invalid when the table grows, which happens in
// pdf__begin_item.
pdf_struct_item &item_at(PDF *p, int item)
{
    return st(p).items[static_cast<size_t>(item)];
}

/* the item that takes the content of an item: itself unless it is inline */
int assign_parent(PDF *p, int item)
{
    pdf_tagged_state &s = st(p);
    if (item < 0)
        return -1;
    const pdf_struct_item &it = item_at(p, item);
    if (!it.isinline)
        return item;
    // A pseudo item stores no parent, so the structure element around it is known only from
    // s.active_parent. Other inline items carry theirs.
    if (it.parent >= 0 && it.category != pdf_cat_pseudo)
        return it.parent;
    return s.active_parent;
}

// Raises an error for a handle out of range or a freed slot. Closed items pass, so callers that
// need an open one must test that themselves.
void check_item_handle(PDF *p, int item)
{
    pdf_tagged_state &s = st(p);
    if (item < 0 || item >= static_cast<int>(s.items.size()) ||
        s.items[static_cast<size_t>(item)].tag.empty())
        pdf_raise<PDF_E_INVALID_LAYER_ITEM>(p->core, pdc_errprintf(p->core, "%d", item),
                                            "item");
}

// Writes the operator that opens a sequence (op "B") or marks a point (other values), with the
// dictionary form only where there is something to put in it.
void write_mc_begin(PDF *p, const std::string &tag, const std::vector<pdf_item_property> &props,
                    int mcid, const char *op)
{
    pdc_output *out = p->output;
    pdc_put_pdfname(out, tag.c_str(), tag.size());
    // With an MCID the properties stay out of the page content, since the structure element
    // carries them.
    if (mcid >= 0) {
        pdc_printf(out, "<</MCID %d>>%s\n", mcid, op[0] == 'B' ? "BDC" : "DP");
        return;
    }
    bool any = false;
    // The same conditions as in pdf_write_properties; if they differed, an empty dictionary could
    // be written.
    for (const pdf_item_property &pr : props)
        if (pr.owner == 0 && !pr.key.empty() && !pr.value.empty())
            any = true;
    if (!any) {
        pdc_printf(out, " %s\n", op[0] == 'B' ? "BMC" : "MP");
        return;
    }
    pdc_begin_dict(out);
    pdf_write_properties(p, props, false);
    pdc_printf(out, ">>%s\n", op[0] == 'B' ? "BDC" : "DP");
}

// Opens a marked-content sequence for the active item and records it in the item's references.
// Without items, an active item or a current page it does nothing.
void item_begin_mc(PDF *p)
{
    pdf_tagged_state &s = st(p);
    if (!s.have_items || s.active < 0)
        return;
    pdf_pages *dp = pdf_get_pages(p);
    if (dp == nullptr || dp->curr_pg == nullptr)
        return;
    int a = s.active;
    pdf_struct_item &it = item_at(p, a);
    /* every item that is written as a structure element gets an MCID, so
     * that no reference without one arises */
    int mcid = it.isinline ? -1 : pdf_alloc_mcid(p);
    // The new reference is not ended, which is how the other methods recognise an open sequence.
    it.refs.push_back({pdf_current_page_id(p), mcid, false});
    it.kinds.push_back(pdf_kid_mc);
    // Moves the new content ahead of kids that were begun just before but have no content yet.
    // With kinds mc, item and a new mc at the end, an empty kid gives mc, mc, item; a kid with
    // content of its own stops the move.
    for (size_t pos = it.kinds.size() - 1; pos > 0; pos--) {
        if (it.kinds[pos - 1] != pdf_kid_item)
            break;
        // Counts the kids up to this position to find the handle that belongs to it, as kinds
        // itself holds no handles.
        size_t kidx = 0;
        for (size_t j = 0; j < pos; j++)
            if (it.kinds[j] != pdf_kid_mc)
                kidx++;
        int kid = it.kids[kidx - 1];
        if (kid < 0 || kid >= static_cast<int>(s.items.size()) ||
            s.items[static_cast<size_t>(kid)].tag.empty() ||
            !s.items[static_cast<size_t>(kid)].refs.empty())
            break;
        std::swap(it.kinds[pos - 1], it.kinds[pos]);
    }
    // The layer's sequence is closed first and reopened inside the new one, because marked-content
    // sequences have to nest. The text object ends for the same reason: a sequence must not start
    // inside it and end outside.
    pdf_suspend_layer_branch(p);
    pdf_end_text(p);
    pdf_incr_mc_level(p);
    write_mc_begin(p, it.optag, it.props, mcid, "B");
    pdf_resume_layer_branch(p);
}

/* the layer's sequence stays closed: the next structure sequence opens it
 * inside itself */
void end_mc_sequence(PDF *p)
{
    pdf_end_text(p);
    pdf_suspend_layer_branch(p);
    pdc_puts(p->output, "EMC\n");
    pdf_decr_mc_level(p);
}

// Closes the item's open sequence, if there is one. Only the last reference can be open, and its
// flag is set so that a second call writes no further EMC.
void end_active_mc(PDF *p, int item)
{
    pdf_struct_item &it = item_at(p, item);
    if (!it.refs.empty() && !it.refs.back().ended) {
        it.refs.back().ended = true;
        end_mc_sequence(p);
    }
}

// Suspends an item together with its open structure kids. An inline item raises an error, because
// its sequence on the page has to be closed in order.
void suspend_item(PDF *p, int item)
{
    pdf_tagged_state &s = st(p);
    pdf_struct_item &it = item_at(p, item);
    if (it.isinline)
        pdf_raise<PDF_E_CANT_DEACTIVATE_INLINE>(p->core, pdc_errprintf(p->core, "%d", item),
                                                cut(p, it.tag.c_str()));
    end_active_mc(p, item);
    it.suspended = true;
    // Objects attached to the item have the handle -1 in this list and are skipped by the first
    // test.
    for (int k : std::vector<int>(it.kids))
        if (k > 0 && k < static_cast<int>(s.items.size()) && !item_at(p, k).tag.empty() &&
            item_at(p, k).parent == item && !item_at(p, k).closed &&
            !item_at(p, k).suspended && !item_at(p, k).isinline)
            suspend_item(p, k);
    // Comes after the recursion, which leaves s.active at this item. The caller then sets the item
    // it wants.
    s.active = it.parent;
}

// Allows inline tags, pseudo tags and the library's custom tags. Role-mapped tags count by their
// mapped type, so one mapped to Span passes and one mapped to P does not.
bool check_mc_tag(PDF *p, const char *tag, int *category)
{
    int code = 0;
    *category = tag_category(p, tag, &code);
    return *category == pdf_cat_inline || *category == pdf_cat_pseudo ||
           *category == pdf_cat_libcustom;
}

}  // namespace

/* ====================================================================== */

void pdf_write_properties(PDF *p, const std::vector<pdf_item_property> &props, bool separate)
{
    pdc_output *out = p->output;
    bool first = true;
    for (const pdf_item_property &pr : props) {
        // Properties with an owner belong under /A and are written by the structure writer.
        if (pr.owner != 0 || pr.key.empty() || pr.value.empty())
            continue;
        // The blank goes between entries, so none precedes the first.
        if (separate && !first)
            pdc_puts(out, " ");
        first = false;
        pdc_put_pdfname(out, pr.key.c_str(), pr.key.size());
        pdf_write_property_value(out, pr);
    }
}

/* a property value in its PDF form */
void pdf_write_property_value(pdc_output *out, const pdf_item_property &pr)
{
    switch (pr.kind) {
    case pdf_prop_name:
        pdc_put_pdfname(out, pr.value.c_str(), pr.value.size());
        break;
    case pdf_prop_string:
    case pdf_prop_hypertext:
        // The length is passed because the text may contain zero bytes.
        pdc_put_pdfstring(out, pr.value.data(), pr.value.size());
        break;
    case pdf_prop_plain:
        // The blank separates number or boolean from the key in front of it: "/ColSpan 2".
        pdc_printf(out, " %s", pr.value.c_str());
        break;
    default:
        // Arrays are stored as their bare elements and get the brackets here.
        pdc_printf(out, "[%s]", pr.value.c_str());
        break;
    }
}

// An earlier state is released first. The new one is created for untagged documents as well, so
// its existence does not mean that tagging is on; pdf_is_tagged tells.
void pdf_init_tagged(PDF *p, pdc_bool tagged)
{
    pdf_cleanup_tagged(p);
    p->tagged = pdf_new_state<pdf_tagged_state>(p, "pdf_init_tagged");
    p->tagged->tagged = tagged != 0;
}

void pdf_cleanup_tagged(PDF *p)
{
    if (p->tagged != nullptr)
        p->tagged->cleaning = true;
    pdf_delete_state(p, p->tagged);
}

// Adds pairs of custom and mapped tag to the role map. They are processed in order, so a pair can
// build on those before it.
void pdf_tagged_set_rolemap(PDF *p, const char *optname, int count, char **list)
{
    pdc_core *pdc = p->core;
    pdf_tagged_state &s = st(p);
    for (int i = 0; i < count; i++) {
        char **pair = nullptr;
        int n = pdc_split_stringlist(pdc, list[i], nullptr, 0, &pair);
        if (n != 2) {
            pdc_cleanup_stringlist(pdc, pair);
            pdf_raise<PDF_E_SUBOPTION_LIST_OPT>(pdc, optname, "2", cut(p, list[i]));
        }
        // Copied because the split list is released at once, ahead of the errors below.
        std::string custom = pair[0], mapped = pair[1];
        pdc_cleanup_stringlist(pdc, pair);
        pdf_role_map_entry e;
        // A tag mapped to a custom tag gets that one's final type. After {Head H1}, the pair
        // {Title Head} is stored as Title to H1, so a lookup needs one step only.
        if (const pdf_role_map_entry *m = find_custom_tag(p, mapped.c_str())) {
            e.mapped = m->mapped;
            e.category = m->category;
        } else if (const tag_def *t = find_standard_tag(mapped.c_str());
                   t != nullptr && t->category < pdf_cat_customtag) {
            e.mapped = mapped;
            e.category = t->category;
        } else {
            pdf_raise<PDF_E_CUSTOM_ELEMENT_TYPE>(pdc, cut(p, mapped.c_str()));
        }
        // 127 bytes is the limit for a custom name; the tag options accept no more either.
        if (custom.size() > 127)
            pdf_raise<PDF_E_VALUE_SUBOPTION_LIST>(pdc, optname, cut(p, list[i]));
        e.custom = custom;
        // Keeps the role map in byte order of the custom names, which is also the order in which
        // it is written.
        auto pos = std::lower_bound(
            s.rolemap.begin(), s.rolemap.end(), e,
            [](const pdf_role_map_entry &a, const pdf_role_map_entry &b) {
                return std::strcmp(a.custom.c_str(), b.custom.c_str()) < 0;
            });
        s.rolemap.insert(pos, std::move(e));
    }
}

pdc_bool pdf_is_tagged(PDF *p)
{
    return p->tagged != nullptr && p->tagged->tagged;
}

// True once a first item has been begun. Until then a tagged document has no tree and the writers
// have nothing to do.
pdc_bool pdf_is_tagged_defined(PDF *p)
{
    return pdf_is_tagged(p) && p->tagged->have_items;
}

// The checking counterpart of pdf_is_tagged_defined, with separate errors for a document that is
// not tagged and for one without items.
void pdf_check_tagged_defined(PDF *p)
{
    if (!pdf_is_tagged(p))
        pdf_raise<PDF_E_STRUCTURE_OPERATIONS_REQ>(p->core);
    if (!p->tagged->have_items)
        pdf_raise<PDF_E_NO_STRUCTURE_ITEMS>(p->core);
}

int pdf_tagged_active_item(PDF *p)
{
    return p->tagged != nullptr ? p->tagged->active : -1;
}

int pdf_tagged_active_parent(PDF *p)
{
    return p->tagged != nullptr ? p->tagged->active_parent : 0;
}

// Sets the two handles and nothing else: sequences on the page are neither ended nor opened.
void pdf_tagged_set_active(PDF *p, int item, int parent)
{
    if (p->tagged == nullptr)
        return;
    p->tagged->active = item;
    p->tagged->active_parent = parent;
}

// The size of the table including freed slots, so it is a bound for handles and not the number of
// live items.
int pdf_tagged_item_count(PDF *p)
{
    return p->tagged != nullptr ? static_cast<int>(p->tagged->items.size()) : 0;
}

// While disabled, pdf_tagged_item_mc_active reports an active sequence, and so
// pdf_tagged_initiate_mc opens none.
void pdf_tagged_disable(PDF *p)
{
    if (p->tagged != nullptr)
        p->tagged->disabled = true;
}

void pdf_tagged_enable(PDF *p)
{
    if (p->tagged != nullptr)
        p->tagged->disabled = false;
}

pdc_bool pdf_tagged_item_mc_active(PDF *p)
{
    pdf_tagged_state *s = p->tagged;
    if (s == nullptr || !s->have_items)
        return pdc_false;
    pdf_pages *dp = pdf_get_pages(p);
    // Means that no sequence has to be opened now, not that one is open.
    if (s->disabled || dp == nullptr || dp->curr_pg == nullptr)
        return pdc_true;
    if (s->active < 0)
        return pdc_false;
    const pdf_struct_item &it = item_at(p, s->active);
    return !it.refs.empty() && !it.refs.back().ended;
}

// Opens a sequence for the active item unless one is open already. Structure items get theirs this
// way when content arrives, so an item without content leaves no empty sequence.
void pdf_tagged_initiate_mc(PDF *p)
{
    pdf_tagged_state *s = p->tagged;
    if (s == nullptr || !s->tagged || pdf_tagged_item_mc_active(p) || s->active < 0)
        return;
    if (pdf_get_scope(p) != pdf_state_page)
        return;
    const pdf_struct_item &it = item_at(p, s->active);
    // Content cannot go to an item that is closed or suspended; it stays without a mark.
    if (!it.closed && !it.suspended)
        item_begin_mc(p);
}

void pdf_tagged_item_end_mc(PDF *p)
{
    pdf_tagged_state *s = p->tagged;
    if (s == nullptr || !s->have_items || s->active < 0)
        return;
    end_active_mc(p, s->active);
}

// Inline items free their slot when they end, so one found in the table with a tag is normally
// still open.
pdc_bool pdf_tagged_check_inline_closed(PDF *p)
{
    pdf_tagged_state *s = p->tagged;
    if (s == nullptr)
        return pdc_true;
    for (const pdf_struct_item &it : s->items)
        if (!it.tag.empty() && it.isinline && !it.closed)
            return pdc_false;
    return pdc_true;
}

/* ---------------------------------------------------------------------- */
/* items                                                                   */

int pdf__begin_item(PDF *p, const char *tag, const char *optlist)
{
    pdc_core *pdc = p->core;
    if (!pdf_is_tagged(p))
        pdf_raise<PDF_E_STRUCTURE_OPERATIONS_REQ>(pdc);
    if (tag == nullptr || *tag == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "tag");
    pdf_tagged_state &s = st(p);

    pdc_optlist_guard res(pdc, optlist, item_property_options);
    pdc_resopt *r = res.get();

    std::string itemtag = tag;
    // The real tag comes from the option tagname and must be in the role map. From here on the
    // item is treated as if that tag had been given directly.
    if (itemtag == "Ktro_custom_tag") {
        int cp = 0;
        int enc = pdf_get_hypertextencoding_opt(p, r, &cp, pdc_true);
        (void)enc;
        char **sv = nullptr;
        if (r == nullptr || pdc_get_optvalues("tagname", r, nullptr, &sv) == 0 ||
            find_custom_tag(p, sv[0]) == nullptr)
            pdf_raise<PDF_E_CUSTOM_ELEMENT_TYPE>(
                pdc, cut(p, r != nullptr && sv != nullptr ? sv[0] : tag));
        itemtag = sv[0];
    }

    int code = 0;
    int cat0 = tag_category(p, itemtag.c_str(), &code);
    int inl = 0;
    bool inline_req = r != nullptr && pdc_get_optvalues("inline", r, &inl, nullptr) != 0 && inl;
    // Inline and pseudo items are marks in the page content and so need page scope. The exception
    // is an inline tag with inline=false, which becomes a structure element and can begin
    // elsewhere.
    if ((cat0 == pdf_cat_pseudo || cat0 == pdf_cat_inline || inline_req) &&
        pdf_get_scope(p) != pdf_state_page) {
        if (!(cat0 == pdf_cat_inline && r != nullptr &&
              pdc_get_optvalues("inline", r, &inl, nullptr) != 0 && !inl))
            pdf_raise<PDF_E_API_SCOPE>(pdc, pdf_current_scope(p));
    }

    // Runs before the item table or the page content is touched, so that an error in the options
    // leaves both as they were.
    evaluation ev = evaluate_properties(p, itemtag.c_str(), r, false);
    bool isinline = inline_req || ev.category == pdf_cat_inline ||
                    ev.category == pdf_cat_pseudo;
    if (ev.category == pdf_cat_rowgroup && p->document->compatibility < PDF_1_5)
        pdf_raise<PDF_E_TAG_REQ_PDF15>(pdc, cut(p, itemtag.c_str()));
    if (ev.category == pdf_cat_unknown)
        pdf_raise<PDF_E_INVALID_ITEM_TAG>(pdc, cut(p, itemtag.c_str()));

    const bool pseudo = ev.category == pdf_cat_pseudo;
    int parent = -1;
    if (!isinline) {
        if (s.active > 0)
            end_active_mc(p, s.active);
    } else if (pseudo) {
        // A pseudo item is not part of the tree, so a parent or an index makes no sense for it.
        if (ev.parent != -1 || ev.index != -1)
            pdf_raise<PDF_E_INVALID_PARENT_ID>(pdc, pdc_errprintf(pdc, "%d", ev.parent),
                                               pdc_errprintf(pdc, "%d", ev.index));
        // Remembers the structure element around the pseudo item; pdf__end_item goes back to it.
        s.active_parent = assign_parent(p, s.active);
    } else if (s.active >= 0) {
        // The content of an inline item is counted as content of the item around it, so that one
        // needs an open sequence with its MCID first.
        const pdf_struct_item &a = item_at(p, s.active);
        if (a.refs.empty() || a.refs.back().ended)
            if (!a.isinline || true)
                item_begin_mc(p);
    }

    if (!pseudo) {
        bool has_any = s.have_items && !s.items.empty();
        if (ev.parent == -1) {
            // The first item gets parent 0, which is its own handle.
            if (!has_any) {
                parent = 0;
            } else {
                // Without an active item there is no parent to derive, and a pseudo item cannot
                // have kids.
                if (s.active < 0 || item_at(p, s.active).category == pdf_cat_pseudo)
                    pdf_raise<PDF_E_ITEM_REFERENCES_INVALID>(
                        pdc, cut(p, itemtag.c_str()),
                        s.active >= 0 ? cut(p, item_at(p, s.active).tag.c_str()) : "",
                        pdc_errprintf(pdc, "%d", s.active));
                // With an inline item active this gives the structure element around it.
                parent = assign_parent(p, s.active);
            }
        } else {
            parent = ev.parent;
            if (!valid_item(p, parent) ||
                (has_any && item_at(p, parent).category == pdf_cat_pseudo))
                pdf_raise<PDF_E_ITEM_REFERENCES_INVALID>(
                    pdc, cut(p, itemtag.c_str()),
                    has_any && parent < static_cast<int>(s.items.size()) &&
                            !item_at(p, parent).tag.empty()
                        ? cut(p, item_at(p, parent).tag.c_str())
                        : "",
                    pdc_errprintf(pdc, "%d", parent));
        }
    }

    /* slot */
    if (!s.have_items) {
        // The id of the tree root is allocated with the first item, so that the root element can
        // refer to it before the root is written.
        s.have_items = true;
        s.items.reserve(256);
        s.treeroot_id = pdc_alloc_id(p->output);
    }
    int handle = -1;
    // Freed slots are used again, lowest first. A handle therefore identifies an item only until
    // that item has been written or, for inline items, ended.
    for (size_t i = 0; i < s.items.size(); i++)
        if (s.items[i].tag.empty()) {
            handle = static_cast<int>(i);
            break;
        }
    if (handle < 0) {
        // May move the table: references obtained earlier must not be used after this line.
        s.items.emplace_back();
        handle = static_cast<int>(s.items.size()) - 1;
    } else {
        s.items[static_cast<size_t>(handle)] = pdf_struct_item();
    }
    const bool root = handle == 0 && parent == 0;
    pdf_struct_item &it = item_at(p, handle);
    it.tag = itemtag;
    it.optag = operator_tag(p, itemtag);
    // The root item keeps 0 and is thus its own parent, so walks up the tree have to stop at
    // handle 0.
    it.parent = pseudo ? -1 : parent;
    it.tx = pdf_get_tstate(p, 33);
    it.ty = pdf_get_tstate(p, 34);
    // Stored with the item so that it can be written without a look at the parent's slot.
    it.parent_id = (!pseudo && !root && parent >= 0) ? item_at(p, parent).id : PDC_BAD_ID;
    // Inline items are not written as objects. Their kid entry holds the bad id, which the writer
    // skips.
    it.id = isinline ? PDC_BAD_ID : pdc_alloc_id(p->output);
    it.page_id = pdf_current_page_id(p);
    it.category = ev.category;
    it.code = code;
    it.isinline = isinline;
    it.props = std::move(ev.props);
    if (root)
        s.root_elem_id = it.id;
    /* levels of items are counted without the layer's sequence */
    pdf_suspend_layer_branch(p);
    // Taken before the item's own sequence opens; pdf__end_item expects the same level again on
    // the same page.
    it.mc_level = pdf_curr_mc_level(p);

    if (!root && !pseudo) {
        s.active_parent = parent;
        pdf_struct_item &par = item_at(p, parent);
        int nk = static_cast<int>(par.kids.size());
        int idx = ev.index;
        // With 2 kids the indexes 0 to 2 are usable, 2 meaning the end. A larger one gives a
        // warning and the item is appended.
        if (idx > nk) {
            pdc_warning<PDF_E_ITEM_CANT_ADDED>(pdc, cut(p, itemtag.c_str()),
                                              pdc_errprintf(pdc, "%d", parent),
                                              cut(p, par.tag.c_str()),
                                              pdc_errprintf(pdc, "%d", idx));
            idx = -1;
        }
        pdc_id kid_id = item_at(p, handle).id;
        if (idx < 0 || idx == nk) {
            // Handles and ids are parallel lists and must be changed at the same position.
            par.kids.push_back(handle);
            par.kid_ids.push_back(kid_id);
        } else {
            par.kids.insert(par.kids.begin() + idx, handle);
            par.kid_ids.insert(par.kid_ids.begin() + idx, kid_id);
        }
        par.kinds.push_back(pdf_kid_item);
    }
    s.active = handle;
    // An inline item is nothing but its sequence and opens it at once. Structure items wait for
    // content.
    if (isinline)
        item_begin_mc(p);
    return handle;
}

void pdf__end_item(PDF *p, int item)
{
    pdc_core *pdc = p->core;
    pdf_check_tagged_defined(p);
    check_item_handle(p, item);
    pdf_tagged_state &s = st(p);
    pdf_struct_item &it = item_at(p, item);
    if (it.isinline && pdf_get_scope(p) != pdf_state_page)
        pdf_raise<PDF_E_API_SCOPE>(pdc, pdf_current_scope(p));
    // Kids must be ended first. Suspended ones are allowed to remain open, since they are closed
    // later with the suspended items.
    for (int k : it.kids) {
        if (k <= 0 || k >= static_cast<int>(s.items.size()))
            continue;
        const pdf_struct_item &kid = item_at(p, k);
        if (!kid.tag.empty() && kid.parent == item && !kid.closed && !kid.suspended)
            pdf_raise<PDF_E_CANT_CLOSE_ITEM_CHILD>(pdc, pdc_errprintf(pdc, "%d", item),
                                                   cut(p, it.tag.c_str()),
                                                   pdc_errprintf(pdc, "%d", k),
                                                   cut(p, kid.tag.c_str()));
    }
    // Ending a closed structure item again has no effect. An ended inline item does not get this
    // far, because its slot is free and the handle is refused above.
    if (it.closed)
        return;
    it.suspended = false;
    if (!it.refs.empty() && !it.refs.back().ended) {
        it.refs.back().ended = true;
        end_mc_sequence(p);
    }
    pdf_suspend_layer_branch(p);
    // A different level means that explicit marked content was begun inside the item and not
    // ended, or the reverse. Items begun on another page are not compared, as the level belongs to
    // the page.
    if (pdf_get_scope(p) == pdf_state_page && pdf_curr_mc_level(p) != it.mc_level &&
        it.page_id == pdf_current_page_id(p))
        pdf_raise<PDF_E_CANT_CLOSE_ITEM_MISMATCH>(pdc, pdc_errprintf(pdc, "%d", item),
                                                  cut(p, it.tag.c_str()));
    it.closed = true;
    // Kept in a variable for the choice of the next active item below.
    int parent = it.parent;
    if (item == 0)
        s.active = -1;
    else if (parent >= 0 && it.category != pdf_cat_pseudo)
        s.active = parent;
    else
        s.active = s.active_parent;
    // Brings the parent in line with the new active item. For the root it stays as it was.
    if (s.active >= 0 && s.active < static_cast<int>(s.items.size()) &&
        item_at(p, s.active).parent >= 0 && s.active != 0)
        s.active_parent = item_at(p, s.active).parent;
    // Nothing of an inline item is left to write, so the slot is released now. Structure items
    // keep theirs until pdf_tagged_write_complete_items.
    if (it.isinline)
        pdf_tagged_free_item(p, item);
}

// Makes another open structure item the active one. What is suspended depends on how the two are
// related in the tree; an inline item on the way that would have to be suspended raises an error.
void pdf__activate_item(PDF *p, int item)
{
    pdc_core *pdc = p->core;
    pdf_check_tagged_defined(p);
    check_item_handle(p, item);
    pdf_tagged_state &s = st(p);
    pdf_struct_item &target = item_at(p, item);
    if (target.isinline && target.category == pdf_cat_inline)
        pdf_raise<PDF_E_INLINE_ITEM_CANT>(pdc, pdc_errprintf(pdc, "%d", item),
                                          cut(p, target.tag.c_str()));
    if (target.category == pdf_cat_pseudo)
        pdf_raise<PDF_E_PSEUDO_ITEM_CANT>(pdc, pdc_errprintf(pdc, "%d", item),
                                          cut(p, target.tag.c_str()));
    if (target.closed)
        pdf_raise<PDF_E_INVALID_LAYER_ITEM>(pdc, pdc_errprintf(pdc, "%d", item), "item");
    if (s.active == item)
        return;

    if (s.active >= 0) {
        /* ancestors of the active item */
        std::vector<int> apath;
        // The path runs from the active item up to the root, both included. The root is its own
        // parent, hence the stop at 0.
        for (int a = s.active; a >= 0; a = a == 0 ? -1 : item_at(p, a).parent)
            apath.push_back(a);
        bool target_is_ancestor = std::find(apath.begin(), apath.end(), item) != apath.end();
        std::vector<int> tpath;
        for (int a = item; a >= 0; a = a == 0 ? -1 : item_at(p, a).parent)
            tpath.push_back(a);
        bool active_is_ancestor = std::find(tpath.begin(), tpath.end(), s.active) != tpath.end();
        if (target_is_ancestor) {
            /* the child of the target on the path is suspended */
            auto pos = std::find(apath.begin(), apath.end(), item);
            // There is an entry before the target because the target is not the active item. With
            // the path 2, 1, 0 and target 0 this is item 1, and its kid 2 is suspended with it.
            int child = *(pos - 1);
            suspend_item(p, child);
        } else if (active_is_ancestor) {
            // Going down the tree leaves the active item open; only its sequence on the page ends.
            end_active_mc(p, s.active);
        } else {
            // For separate branches the part below the closest common ancestor is suspended. With
            // path 2, 1, 0 and target 3 below 0, the common one is 0 and item 1 is suspended.
            int common = -1;
            for (int a : apath)
                if (std::find(tpath.begin(), tpath.end(), a) != tpath.end()) {
                    common = a;
                    break;
                }
            auto pos = std::find(apath.begin(), apath.end(), common);
            if (pos != apath.begin()) {
                int child = *(pos - 1);
                suspend_item(p, child);
            }
        }
    }
    if (target.suspended) {
        // The ancestors have to be open again as well, since pdf__end_item later returns to them.
        // Siblings stay suspended.
        for (int a = target.parent; a > 0; a = item_at(p, a).parent)
            item_at(p, a).suspended = false;
        target.suspended = false;
        // The item may go on at another nesting level than it began with, so the level to compare
        // at its end is taken anew.
        target.mc_level = pdf_curr_mc_level(p);
        s.active = item;
        s.active_parent = target.parent >= 0 ? target.parent : 0;
    } else {
        s.active = item;
        if (target.parent >= 0)
            s.active_parent = target.parent;
    }
}

/* ---------------------------------------------------------------------- */
/* explicit marked content                                                 */

void pdf__begin_mc(PDF *p, const char *tag, const char *optlist)
{
    pdc_core *pdc = p->core;
    if (tag == nullptr || *tag == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "tag");
    int cat = 0;
    // Tags of structure elements such as P are refused here, since they need an item.
    if (!check_mc_tag(p, tag, &cat))
        pdf_raise<PDF_E_INVALID_MARKED_CONTENT>(pdc, cut(p, tag));
    pdc_optlist_guard res(pdc, optlist, mc_options);
    evaluation ev = evaluate_properties(p, tag, res.get(), true);
    pdf_suspend_layer_branch(p);
    pdf_end_text(p);
    pdf_incr_mc_level(p);
    // No MCID, so the properties are written into the page content.
    write_mc_begin(p, operator_tag(p, tag), ev.props, -1, "B");
    // Opens the layer again inside the new sequence, so that the content to come still belongs to
    // it.
    pdf_resume_layer_branch(p);
}

// A point has no end. The nesting level and the layer's sequence are therefore left alone.
void pdf__mc_point(PDF *p, const char *tag, const char *optlist)
{
    pdc_core *pdc = p->core;
    if (tag == nullptr || *tag == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "tag");
    int cat = 0;
    if (!check_mc_tag(p, tag, &cat))
        pdf_raise<PDF_E_INVALID_MARKED_CONTENT>(pdc, cut(p, tag));
    pdc_optlist_guard res(pdc, optlist, mc_options);
    evaluation ev = evaluate_properties(p, tag, res.get(), true);
    pdf_end_text(p);
    write_mc_begin(p, operator_tag(p, tag), ev.props, -1, "M");
}

void pdf__end_mc(PDF *p)
{
    // Guards against an EMC without a matching begin, which would make the page content invalid.
    if (pdf_curr_mc_level(p) == 0)
        pdf_raise<PDF_E_INVALID_END_MARKED>(p->core);
    end_mc_sequence(p);
    /* without structure nothing else would bring the layer's content back
     * into the layer */
    if (!pdf_is_tagged(p))
        pdf_resume_layer_branch(p);
}

/* ---------------------------------------------------------------------- */
/* object references and attributes                                        */

int pdf_begin_external_object(PDF *p, pdc_id obj_id, const char *text)
{
    pdf_tagged_state *s = p->tagged;
    if (s == nullptr || !s->tagged || p->document->compatibility < PDF_1_5 ||
        (text != nullptr && *text != 0) || !s->have_items || s->active < 0)
        return -1;
    // An inline item cannot hold the reference, as it is not written; the element around it takes
    // it.
    int owner = assign_parent(p, s->active);
    if (owner < 0 || item_at(p, owner).id == PDC_BAD_ID)
        return -1;
    pdf_struct_item &it = item_at(p, owner);
    // -1 in place of a handle marks a kid that is no item. The loops over kids skip it, and the
    // object id stands in the parallel list.
    it.kids.push_back(-1);
    it.kid_ids.push_back(obj_id);
    it.kinds.push_back(pdf_kid_objref);
    if (s->ptree.empty())
        s->parenttree_id = pdc_alloc_id(p->output);
    // The entry is the element itself, not an array as for a page. Both kinds share one sequence
    // of keys.
    s->ptree.push_back(it.id);
    return static_cast<int>(s->ptree.size()) - 1;
}

int pdf_tagged_annot_structparent(PDF *p, pdc_id *obj_id)
{
    if (!pdf_is_tagged_defined(p) || p->document->compatibility < PDF_1_5)
        return -1;
    // The reference needs the object's id before the object is written. The caller has to write it
    // under this id, which is set even when -1 is returned.
    if (*obj_id == PDC_BAD_ID)
        *obj_id = pdc_alloc_id(p->output);
    return pdf_begin_external_object(p, *obj_id, nullptr);
}

// Adds a box given by corner and size, unless the item has one already or its properties are full.
// A box from the options thus takes precedence.
void pdf_set_attribute_bbox(PDF *p, int item, double x, double y, double width, double height)
{
    pdf_tagged_state *s = p->tagged;
    if (s == nullptr || item < 0 || item >= static_cast<int>(s->items.size()) ||
        s->items[static_cast<size_t>(item)].tag.empty())
        return;
    pdf_struct_item &it = item_at(p, item);
    for (const pdf_item_property &pr : it.props)
        if (pr.key == "BBox")
            return;
    if (it.props.size() >= PDF_MAX_ITEM_PROPERTIES)
        return;
    char buf[256];
    // The file wants two corners: x 10, y 20, width 100, height 50 give 10 20 110 70.
    pdc_sprintf(p->core, PDC_PDF_NUMBERS, buf, "%f %f %f %f", x, y, x + width, y + height);
    pdf_item_property pr;
    pr.key = "BBox";
    pr.value = buf;
    pr.kind = pdf_prop_array;
    pr.owner = owner_layout;
    it.props.push_back(std::move(pr));
}

// Empties the slot without removing it, so the handles of other items remain valid. The empty tag
// marks it as free for pdf__begin_item.
void pdf_tagged_free_item(PDF *p, int item)
{
    pdf_struct_item &it = item_at(p, item);
    it = pdf_struct_item();
    it.id = -2;
}

const char *pdf_prop_owner_name(int owner);
const char *pdf_prop_owner_name(int owner)
{
    return pdc_get_keyword(owner, prop_owner_keylist);
}
