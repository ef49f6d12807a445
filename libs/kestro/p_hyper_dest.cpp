/* Destinations (one parser and one writer for every place that jumps
 * somewhere), the document outline and named destinations. */
#include "p_hypertext.h"

#include <cmath>
#include <cstring>

#include "p_document.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "p_page.h"
#include "p_params.h"
#include "pc_util.h"

// Read in both directions: the option tables turn a keyword into its type, and warn_effectless
// turns a type back into the keyword for its message.
const pdc_keyconn pdf_type_keylist[] = {
    {"fixed", fixed}, {"fitwindow", fitwindow}, {"fitwidth", fitwidth},
    {"fitheight", fitheight}, {"fitrect", fitrect}, {"fitvisible", fitvisible},
    {"fitvisiblewidth", fitvisiblewidth}, {"fitvisibleheight", fitvisibleheight},
    {"nameddest", nameddest}, {"file", filedest},
    PDC_KEY_TERMINATE
};

namespace {

// Shared by pdf_parse_destination_optlist and pdf__add_nameddest, which run the same option list
// through this table one after the other.
const pdc_defopt destination_options[] = {
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"hypertextformat", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_textformat_keylist},
    {"fitbbox", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"fitheight", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"fitpage", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"fitwidth", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"retain", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"type", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_type_keylist},
    {"name", PDC_OT_STRING, 0u, 1, 1, 1, PDC_INT_MAX, nullptr},
    {"page", PDC_OT_INTEGER, 0u, 1, 1, 0, PDC_INT_MAX, nullptr},
    {"group", PDC_OT_STRING, 0u, 1, 1, 1, 127, nullptr},
    {"zoom", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0, 10000, nullptr},
    {"left", PDC_OT_DOUBLE, 0u, 1, 1, 0, 32767, nullptr},
    {"right", PDC_OT_DOUBLE, 0u, 1, 1, 0, 32767, nullptr},
    {"bottom", PDC_OT_DOUBLE, PDC_OF_NEEDSPREV, 1, 1, 0, 32767, nullptr},
    {"top", PDC_OT_DOUBLE, 0u, 1, 1, 0, 32767, nullptr},
    {"color", PDC_OT_DOUBLE, 0u, 1, 3, 0, 1, nullptr},
    {"fontstyle", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_fontstyle_pdfkeylist},
    {"filename", PDC_OT_STRING, 0u, 1, 1, 0, PDC_FILENAMELEN, nullptr},
    PDC_OPT_TERMINATE
};

// "destination" and "action" each carry a whole nested option list as one string, parsed later by
// their own parsers. "index" starts at -1 because that value means "append as last child".
const pdc_defopt create_bookmark_options[] = {
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"hypertextformat", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_textformat_keylist},
    {"textcolor", PDC_OT_STRING, PDC_OF_PDF14, 1, 5, 0, 127, nullptr},
    {"fontstyle", PDC_OT_KEYWORD, PDC_OF_PDF14, 1, 1, 0, 0, pdf_fontstyle_pdfkeylist},
    {"parent", PDC_OT_BOOKMARKHANDLE, 0u, 1, 1, 0, 0, nullptr},
    {"index", PDC_OT_INTEGER, 0u, 1, 1, -1, PDC_INT_MAX, nullptr},
    {"open", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"destination", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"destname", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"action", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    PDC_OPT_TERMINATE
};

// Higher than any page compared with it. As a result of search_backward it makes "c >= page" fail,
// and as a result of search_forward it makes "c <= page" hold.
constexpr int NOT_FOUND_PAGE = 2147483647;

const char *fmt_int(PDF *p, long v)
{
    return pdc_errprintf(p->core, "%ld", v);
}

void warn_effectless(PDF *p, const char *opt, int type)
{
    pdc_warning<PDF_E_OPT_DESTINATION_TYPE>(p->core, opt, pdc_get_keyword(type, pdf_type_keylist));
}

bool given(pdc_resopt *r, const char *key)
{
    return pdc_get_optvalues(key, r, nullptr, nullptr) != 0;
}

}  // namespace

/* ====================================================================== */
/* destinations                                                            */
/* ====================================================================== */

pdf_dest *pdf_init_destination(PDF *)
{
    return new pdf_dest();
}

void pdf_cleanup_destination(PDF *, pdf_dest *dest)
{
    delete dest;
}

// Gives an independent copy that the caller owns, or null for null.
pdf_dest *pdf_copy_destination(const pdf_dest *dest)
{
    return dest != nullptr ? new pdf_dest(*dest) : nullptr;
}

// The caller owns the result. The page argument is only a default, which "page" and then "group"
// can replace. destuse decides which types are allowed, whether page 0 is accepted and how the
// page is stored. Until release() at the end the destination belongs to the smart pointer, so an
// error raised on the way does not leak it.
pdf_dest *pdf_parse_destination_optlist(PDF *p, const char *optlist, int page, int destuse)
{
    pdc_core *pdc = p->core;
    pdf_dest_ptr dest(pdf_init_destination(p));
    pdc_optlist_guard res(pdc, optlist, destination_options);
    pdc_resopt *r = res.get();
    pdf_dest *d = dest.get();
    pdc_bool flag;
    char **sv = nullptr;

    if (r != nullptr) {
        int cp = 0;
        int enc = pdf_get_hypertextencoding_opt(p, r, &cp, pdc_true);

        const struct {
            const char *key;
            int type;
        } booleans[] = {{"fitbbox", fitvisible}, {"fitheight", fitheight}, {"fitpage", fitwindow},
                        {"fitwidth", fitwidth}, {"retain", fixed}};
        // A true switch sets the type and a false one changes nothing. With several true the last
        // row of the table wins, and an explicit "type" read afterwards overrides them all:
        // "fitwidth true type fitrect" ends as fitrect. The type must be settled here because the
        // checks below depend on it.
        for (const auto &b : booleans)
            if (pdc_get_optvalues(b.key, r, &flag, nullptr) != 0 && flag)
                d->type = b.type;
        pdc_get_optvalues("type", r, &d->type, nullptr);

        bool has_name = false;
        std::string name = pdf_hyper_optstring(p, "name", r, enc, cp, &has_name);
        if (has_name) {
            if (d->type == nameddest)
                d->name = name;
            else
                warn_effectless(p, "name", d->type);
        }
        if (pdc_get_optvalues("page", r, &page, nullptr) != 0 && d->type == filedest)
            warn_effectless(p, "page", d->type);
        // Must follow "page", since the page number read there is what gets translated with the
        // group name.
        if (pdc_get_optvalues("group", r, nullptr, &sv) != 0)
            page = pdf_xlat_pageno(p, page, sv[0]);

        // From here to "top" the value is stored even when the type has no use for it; the user
        // gets only a warning. The types left out of each condition are those for which
        // pdf_write_destination writes that value.
        if (pdc_get_optvalues("zoom", r, &d->zoom, nullptr) != 0 && d->type != fixed)
            warn_effectless(p, "zoom", d->type);
        if (pdc_get_optvalues("left", r, &d->left, nullptr) != 0 &&
            (d->type == fitwindow || d->type == fitwidth || d->type == fitvisible ||
             d->type == fitvisiblewidth || d->type == nameddest || d->type == filedest))
            warn_effectless(p, "left", d->type);
        if (pdc_get_optvalues("right", r, &d->right, nullptr) != 0 && d->type != fitrect)
            warn_effectless(p, "right", d->type);
        if (pdc_get_optvalues("bottom", r, &d->bottom, nullptr) != 0 && d->type != fitrect)
            warn_effectless(p, "bottom", d->type);
        if (pdc_get_optvalues("top", r, &d->top, nullptr) != 0 &&
            (d->type == fitwindow || d->type == fitheight || d->type == fitvisible ||
             d->type == fitvisibleheight || d->type == nameddest || d->type == filedest))
            warn_effectless(p, "top", d->type);

        double color[3];
        int nc = pdc_get_optvalues("color", r, color, nullptr);
        // Missing components repeat the last one given: one value 0.5 becomes 0.5 0.5 0.5, and 0.2
        // 0.7 becomes 0.2 0.7 0.7.
        if (nc > 0) {
            for (int i = 0; i < 3; i++)
                d->color[i] = color[i < nc ? i : nc - 1];
            if (destuse != pdf_bookmark)
                pdc_warning<PDF_E_OPT_HYPERTEXT_FUNC>(pdc, "color");
        }
        if (pdc_get_optvalues("fontstyle", r, &d->fontstyle, nullptr) != 0 &&
            destuse != pdf_bookmark)
            pdc_warning<PDF_E_OPT_HYPERTEXT_FUNC>(pdc, "fontstyle");
        if (pdc_get_optvalues("filename", r, nullptr, &sv) != 0) {
            if (d->type == filedest)
                d->filename = sv[0];
            else
                warn_effectless(p, "filename", d->type);
        }
    }

    /* defaults by type */
    switch (d->type) {
    // A coordinate of -1 means "not given". Types whose array needs a number get one here, so a
    // fitwidth without "top" is written with 10000 and a fitvisiblewidth with 1000. A fixed
    // destination keeps its -1, which the writer turns into null.
    case fitwidth:
        if (d->top == -1)
            d->top = 10000;
        break;
    case fitheight:
    case fitrect:
    case fitvisiblewidth:
    case fitvisibleheight:
        if (d->left == -1)
            d->left = 0;
        if (d->bottom == -1)
            d->bottom = 0;
        if (d->right == -1)
            d->right = 1000;
        if (d->top == -1)
            d->top = 1000;
        break;
    default:
        break;
    }

    // A named destination must lead to a real place, so it may not refer to another name. In the
    // other uses the name is required.
    if (d->type == nameddest) {
        if (destuse == pdf_nameddest)
            pdf_raise<PDC_E_OPT_BAD_KEYWORD>(pdc, "type", "nameddest");
        if (d->name.empty())
            pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "name");
    }
    // Only bookmarks may name a file; pdf__add_bookmark turns such a destination into a Launch
    // action.
    if (d->type == filedest) {
        if (destuse != pdf_bookmark)
            pdf_raise<PDC_E_OPT_BAD_KEYWORD>(pdc, "type", "file");
        if (d->filename.empty())
            pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "filename");
    }

    // Page 0 stands for the current page in these two uses. When no page is current it stays 0 and
    // the range check below raises the error.
    if (page == 0 && (destuse == pdf_locallink || destuse == pdf_nameddest))
        page = pdf_current_page(p);
    // Bookmarks may keep page 0, because insert_bookmark fills in the page later; every other use
    // needs at least 1.
    int minpage = destuse == pdf_bookmark ? 0 : 1;
    if (page < minpage)
        pdf_raise<PDC_E_HANDLE_PAR_OPT>(pdc, "page", fmt_int(p, page));

    d->page = page;
    // A page of another document has no object here, so a remote link keeps just the number, and
    // page 0 marks that there is no local target. For an open action the page id is left open and
    // pdf_write_destination looks it up when writing.
    if (destuse == pdf_remotelink) {
        d->remote_page = page;
        d->page = 0;
    } else if (destuse != pdf_openaction && page != 0) {
        d->page_id = pdf_get_page_id(p, page);
    }
    return dest.release();
}

// Null means the option was not given. An empty name still gives a destination, which
// insert_bookmark then drops. The caller owns the result.
pdf_dest *pdf_get_option_destname(PDF *p, pdc_resopt *r, int enc, int codepage)
{
    if (r == nullptr)
        return nullptr;
    bool has = false;
    std::string name = pdf_hyper_optstring(p, "destname", r, enc, codepage, &has);
    if (!has)
        return nullptr;
    pdf_dest *d = pdf_init_destination(p);
    d->type = nameddest;
    d->name = name;
    return d;
}

void pdf_write_destination(PDF *p, pdf_dest *d)
{
    pdc_output *out = p->output;

    // A named destination is written as the bare name string; the other types become an array of
    // page and view.
    if (d->type == nameddest) {
        pdf_put_hyperstring(p, d->name);
        return;
    }
    pdc_puts(out, "[");
    // Remote pages are written as zero-based numbers, so remote page 3 gives 2. Local pages are
    // written as object references.
    if (d->remote_page != 0) {
        pdc_printf(out, "%d", d->remote_page - 1);
    } else {
        // Destinations stored without a page id, such as those of open actions, are resolved now
        // and the id is kept for later calls.
        if (d->page_id == PDC_BAD_ID)
            d->page_id = pdf_get_page_id(p, d->page);
        pdc_objref_c(out, d->page_id);
    }
    switch (d->type) {
    // In /XYZ a null tells the viewer to keep its current value, so a destination with only a zoom
    // writes null null and then the zoom.
    case fixed:
        pdc_puts(out, "/XYZ ");
        if (d->left != -1)
            pdc_printf(out, "%f ", d->left);
        else
            pdc_puts(out, "null ");
        if (d->top != -1)
            pdc_printf(out, "%f ", d->top);
        else
            pdc_puts(out, "null ");
        if (d->zoom != -1)
            pdc_printf(out, "%f", d->zoom);
        else
            pdc_puts(out, "null");
        break;
    case fitwindow:
        pdc_puts(out, "/Fit");
        break;
    case fitwidth:
        pdc_printf(out, "/FitH %f", d->top);
        break;
    case fitheight:
        pdc_printf(out, "/FitV %f", d->left);
        break;
    case fitrect:
        pdc_printf(out, "/FitR %f %f %f %f", d->left, d->bottom, d->right, d->top);
        break;
    case fitvisible:
        pdc_puts(out, "/FitB");
        break;
    case fitvisiblewidth:
        pdc_printf(out, "/FitBH %f", d->top);
        break;
    case fitvisibleheight:
        pdc_printf(out, "/FitBV %f", d->left);
        break;
    default:
        break;
    }
    pdc_puts(out, "]");
}

/* ====================================================================== */
/* bookmarks                                                               */
/* ====================================================================== */

namespace {

/* the page number of the nearest in-order entry from e backwards */
int search_backward(PDF *p, int start_page, int e)
{
    std::vector<pdf_outline> &o = p->hypertext->outlines;
    // Index 0 is the root and never a sibling, so it ends the chain. The result is -1 when no
    // entry is in order, which lets any page pass a ">=" test, and NOT_FOUND_PAGE when the entry's
    // page is not found, which makes that test fail.
    for (; e != 0; e = o[e].prev) {
        if (o[e].in_order) {
            int pg = pdf_search_page_bwd(p, start_page, o[e].page_id);
            return pg == -1 ? NOT_FOUND_PAGE : pg;
        }
    }
    return -1;
}

int search_forward(PDF *p, int start_page, int e)
{
    std::vector<pdf_outline> &o = p->hypertext->outlines;
    // The mirror of search_backward for "<=" tests: with no in-order entry ahead the result is
    // NOT_FOUND_PAGE and the test holds, while a -1 from the page search makes it fail.
    for (; e != 0; e = o[e].next) {
        if (o[e].in_order)
            return pdf_search_page_fwd(p, start_page, o[e].page_id);
    }
    return NOT_FOUND_PAGE;
}

/* links n into the sibling chain before entry b (0: as last child) */
void link_before(std::vector<pdf_outline> &o, int parent, int n, int b)
{
    o[n].parent = parent;
    // Appending moves the parent's last link, and its first link too when there was no child yet.
    if (b == 0) {
        int last = o[parent].last;
        o[n].prev = last;
        o[n].next = 0;
        if (last != 0)
            o[last].next = n;
        else
            o[parent].first = n;
        o[parent].last = n;
    } else {
        // Placing n before b never changes the parent's last link, since b still follows n; the
        // first link changes only when b was the first child.
        int prev = o[b].prev;
        o[n].prev = prev;
        o[n].next = b;
        o[b].prev = n;
        if (prev != 0)
            o[prev].next = n;
        else
            o[parent].first = n;
    }
}

// Returns the position in the outlines vector, which serves as the bookmark handle. tmpl is moved
// from and must not be used afterwards. Without an index the entry is sorted in by page; -1
// appends it, 0 puts it first, and a larger value puts it before the child at that zero-based
// position. Nothing is written here; pdf_write_outlines does that.
int insert_bookmark(PDF *p, const std::string &text, pdf_outline &tmpl, int index,
                    bool index_given)
{
    pdc_core *pdc = p->core;
    pdf_hypertext_state *s = p->hypertext;
    std::vector<pdf_outline> &o = s->outlines;
    int c = pdf_current_page(p);

    // The first bookmark also creates entry 0, the root of the outline tree. A parent of 0
    // therefore means top level, and 0 in a sibling or child link means "none".
    if (s->n_bookmarks == 0) {
        o.clear();
        o.reserve(256);
        o.emplace_back();
        o[0].obj_id = pdc_alloc_id(p->output);
        o[0].open = 1;
        pdf_fix_openmode(p);
    }
    int n = s->n_bookmarks + 1;
    o.push_back(std::move(tmpl));
    // This reference holds only as long as the vector does not grow, so nothing below may add
    // another entry.
    pdf_outline &e = o[n];
    e.obj_id = pdc_alloc_id(p->output);
    e.text = text;
    // The page on which the bookmark is created, not the one it jumps to. The sorting and the
    // in_order tests compare these pages.
    e.page_id = c != 0 ? pdf_get_page_id(p, 0) : PDC_BAD_ID;

    if (e.action.empty()) {
        if (!e.dest)
            e.dest.reset(pdf_init_destination(p));
        // A named destination with an empty name means "no jump": the bookmark is written with its
        // title but without /Dest.
        if (e.dest->type == nameddest && e.dest->name.empty())
            e.dest.reset();
    }
    // A destination without a page goes to the current page. Outside a page it goes to page 1,
    // whose id is looked up when the outline is written.
    if (e.dest && e.dest->type != nameddest && e.dest->remote_page == 0 && e.dest->page == 0) {
        if (c == 0) {
            e.dest->page = 1;
        } else {
            e.dest->page = c;
            e.dest->page_id = pdf_get_page_id(p, c);
        }
    }

    int parent = e.parent;
    int b = 0;
    // A parent without children accepts only index 0, -1 or none, and a single child is in order
    // by definition.
    if (o[parent].first == 0) {
        if (index_given && index > 0)
            pdf_raise<PDC_E_OPT_BAD_INTEGER>(pdc, "index", fmt_int(p, index));
        e.in_order = 1;
    } else if (index_given && index == -1) {
        // b stays 0, so the entry goes last. It counts as in order only if its page does not
        // precede that of the last in-order sibling.
        e.in_order = c >= search_backward(p, c, o[parent].last);
    } else if (index_given && index == 0) {
        b = o[parent].first;
        e.in_order = c <= search_forward(p, c, b);
    } else if (index_given) {
        b = o[parent].first;
        // With two children, index 1 stops at the second child. Index 2 finds b at the last child
        // in the second round and raises the error, so appending needs -1.
        for (int k = 0; k < index; k++) {
            if (b == o[parent].last)
                pdf_raise<PDC_E_OPT_BAD_INTEGER>(pdc, "index", fmt_int(p, index));
            b = o[b].next;
        }
        e.in_order = c >= search_backward(p, c, o[b].prev) && c <= search_forward(p, c, b);
    } else {
        // Sorting by page. If the current page is not before the last in-order sibling, b stays 0
        // and the entry is appended. Otherwise it goes before the first in-order sibling on a
        // later page: with siblings on pages 2, 5 and 9 and a new entry on page 5, it lands before
        // 9, after the existing 5. Siblings placed out of order by an explicit index are skipped,
        // so they do not disturb the search.
        int L = search_backward(p, -1, o[parent].last);
        if (c < L) {
            int start = 1;
            for (int k = o[parent].first; k != 0; k = o[k].next) {
                if (!o[k].in_order)
                    continue;
                int pg = pdf_search_page_fwd(p, start, o[k].page_id);
                if (pg == -1)
                    break;
                if (c < pg) {
                    b = k;
                    break;
                }
                // The next search starts from the page just found rather than from page 1.
                start = pg;
            }
        }
        e.in_order = 1;
    }
    link_before(o, parent, n, b);
    s->n_bookmarks = n;

    /* counts of visible descendants */
    int k = parent;
    o[k].count++;
    // The parent counts the new entry even when closed, but a closed entry hides it from
    // everything above. Under a closed A at top level only A goes up by one; under an open A both
    // A and the root do. The loop ends at the root.
    while (o[k].open && k != 0) {
        k = o[k].parent;
        o[k].count++;
    }
    return n;
}

void check_text(PDF *p, const char *text, int len)
{
    // The length is tested before the pointer is read. A null text of length 0 passes this test
    // and is reported as empty by the next one.
    if (len < 0 || len > PDC_USHRT_MAX)
        pdf_raise<PDC_E_STRING_LENGTH_BAD>(p->core, fmt_int(p, len), "65535");
    if (text == nullptr || *text == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(p->core, "text");
}

std::string to_hypertext(PDF *p, const char *text, int len, int format, int enc, int cp)
{
    int outlen = 0;
    char *h = pdf_convert_hypertext(p, text, len, static_cast<pdc_text_format>(format), enc, cp,
                                    &outlen, pdc_false, pdc_true);
    if (h == nullptr)
        return std::string();
    std::string s(h, static_cast<size_t>(outlen));
    // The conversion may hand back the input pointer itself, which belongs to the caller and must
    // not be freed. The length is passed to the string explicitly because UTF-16 text contains
    // zero bytes.
    if (h != text)
        pdc_free(p->core, h);
    return s;
}

}  // namespace

// Collects the options in a template, converts the title and inserts the entry. The options come
// first because they can change the encoding and format used for the title. Returns the bookmark
// handle, or 0 without inserting anything when the converted title is empty.
int pdf__create_bookmark(PDF *p, const char *text, int len, const char *optlist)
{
    pdc_core *pdc = p->core;
    if (len == 0 && text != nullptr)
        len = static_cast<int>(pdc_strlen(text));
    check_text(p, text, len);

    pdf_outline tmpl;
    int cp = 0;
    int enc = pdf_get_hypertextencoding_param(p, &cp);
    int format = p->hyper->hypertextformat;
    int index = -1;
    bool index_given = false;

    pdc_optlist_guard res(pdc, optlist, create_bookmark_options);
    if (pdc_resopt *r = res.get()) {
        enc = pdf_get_hypertextencoding_opt(p, r, &cp, pdc_true);
        if (pdc_get_optvalues("hypertextformat", r, &format, nullptr) != 0)
            pdf_check_hypertextformat(p, static_cast<pdc_text_format>(format));
        char **sv = nullptr;
        int n = pdc_get_optvalues("textcolor", r, nullptr, &sv);
        if (n > 0) {
            pdf_coloropt c{};
            pdf_parse_coloropt(p, "textcolor", sv, n, color_rgb + 1, &c);
            // A gray value fills all three components, as the outline item's colour is written as
            // RGB. Any other type leaves the template's colour unchanged.
            if (c.type == color_gray) {
                tmpl.textcolor[0] = tmpl.textcolor[1] = tmpl.textcolor[2] = c.value[0];
            } else if (c.type == color_rgb) {
                for (int i = 0; i < 3; i++)
                    tmpl.textcolor[i] = c.value[i];
            }
        }
        pdc_get_optvalues("fontstyle", r, &tmpl.fontstyle, nullptr);
        pdc_get_optvalues("parent", r, &tmpl.parent, nullptr);
        if (pdc_get_optvalues("index", r, &index, nullptr) != 0)
            index_given = true;
        pdc_get_optvalues("open", r, &tmpl.open, nullptr);
        // "destination" takes precedence over "destname", and "action" over both. destopt
        // remembers which one was used, so that the warning can name it.
        const char *destopt = nullptr;
        if (pdc_get_optvalues("destination", r, nullptr, &sv) != 0) {
            // Page 0 is passed as "not given"; insert_bookmark replaces it.
            tmpl.dest.reset(pdf_parse_destination_optlist(p, sv[0], 0, pdf_bookmark));
            destopt = "destination";
            if (given(r, "destname"))
                pdc_warning<PDC_E_OPT_IGNORED_SPEC>(pdc, "destname", "destination");
        } else if (pdf_dest *d = pdf_get_option_destname(p, r, enc, cp)) {
            tmpl.dest.reset(d);
            destopt = "destname";
        }
        if (pdc_get_optvalues("action", r, nullptr, &sv) != 0) {
            if (tmpl.dest) {
                tmpl.dest.reset();
                pdc_warning<PDC_E_OPT_IGNORED_SPEC>(pdc, destopt, "action");
            }
            // The list is parsed here without an id array. Its text is kept as well, because
            // pdf_write_outlines parses it again with an array for the ids it needs.
            pdf_parse_and_write_actionlist(p, event_bookmark, nullptr, sv[0]);
            tmpl.action = sv[0];
        }
    }

    std::string h = to_hypertext(p, text, len, format, enc, cp);
    if (h.empty())
        return 0;
    return insert_bookmark(p, h, tmpl, index, index_given);
}

// Takes parent and open as arguments and the rest from the stored bookmark destination, or from a
// default one if none is set. The index is an explicit -1, so the entry is appended whatever its
// page and may be marked out of order. Returns 0 when the converted title is empty.
int pdf__add_bookmark(PDF *p, const char *text, int len, int parent, int open)
{
    pdf_hypertext_state *s = p->hypertext;
    check_text(p, text, len);
    if (parent != 0)
        pdf_check_handle(p, parent, PDC_OT_BOOKMARKHANDLE);

    pdf_outline tmpl;
    tmpl.parent = parent;
    tmpl.open = open;
    pdf_dest defdest;
    const pdf_dest *bd = s->bookmark_dest ? s->bookmark_dest.get() : &defdest;
    if (bd->type == filedest) {
        std::string opts = "filename " + pdf_optlist_quote(bd->filename.c_str()) + " ";
        int act = pdf__create_action(p, "Launch", opts.c_str());
        // The action is referred to through option text, where handles are one higher when
        // hastobepos is set: handle 4 then becomes "activate 5".
        tmpl.action = "activate " + std::to_string(act + (p->core->hastobepos ? 1 : 0));
    } else {
        // A copy is needed because the template owns its destination, while the stored one serves
        // further bookmarks.
        tmpl.dest.reset(pdf_copy_destination(bd));
    }
    for (int i = 0; i < 3; i++)
        tmpl.textcolor[i] = bd->color[i];
    tmpl.fontstyle = bd->fontstyle;

    int cp = 0;
    int enc = pdf_get_hypertextencoding_param(p, &cp);
    std::string h = to_hypertext(p, text, len, p->hyper->hypertextformat, enc, cp);
    if (h.empty())
        return 0;
    return insert_bookmark(p, h, tmpl, -1, true);
}

void pdf_init_outlines(PDF *p)
{
    p->hypertext->outlines.clear();
    p->hypertext->n_bookmarks = 0;
}

void pdf_cleanup_outlines(PDF *p)
{
    pdf_init_outlines(p);
}

void pdf_write_outline_root(PDF *p)
{
    pdf_hypertext_state *s = p->hypertext;
    if (s->n_bookmarks > 0)
        pdc_objref(p->output, "/Outlines", s->outlines[0].obj_id);
}

// Must run after the last bookmark has been added, since links and counts change with each
// insertion. The object ids were allocated on insertion, so entries can refer to others that are
// written later.
void pdf_write_outlines(PDF *p)
{
    pdf_hypertext_state *s = p->hypertext;
    pdc_output *out = p->output;
    if (s->n_bookmarks == 0)
        return;
    std::vector<pdf_outline> &o = s->outlines;

    pdc_begin_obj(out, o[0].obj_id);
    pdc_begin_dict(out);
    if (o[0].count != 0)
        pdc_printf(out, "/Count %d", o[0].count);
    pdc_objref(out, "/First", o[o[0].first].obj_id);
    pdc_objref(out, "/Last", o[o[0].last].obj_id);
    pdc_end_dict(out);
    pdc_end_obj(out);

    for (int i = 1; i <= s->n_bookmarks; i++) {
        pdf_outline &e = o[i];
        if (i % 1000 == 0)
            pdc_flush_stream(out);
        pdc_id ids[PDF_MAX_EVENTS];
        // Actions are objects of their own and have to be written before this entry's object
        // begins. The ids are filled only here, and are used below only if there is an action and
        // no destination.
        if (!e.action.empty())
            pdf_parse_and_write_actionlist(p, event_bookmark, ids, e.action.c_str());

        pdc_begin_obj(out, e.obj_id);
        pdc_begin_dict(out);
        pdc_objref(out, "/Parent", o[e.parent].obj_id);
        if (e.dest) {
            pdc_puts(out, "/Dest");
            pdf_write_destination(p, e.dest.get());
        } else if (!e.action.empty()) {
            pdf_write_action_entries(p, event_bookmark, ids);
        }
        pdc_puts(out, "/Title");
        pdf_put_hyperstring(p, e.text);
        if (e.prev != 0)
            pdc_objref(out, "/Prev", o[e.prev].obj_id);
        if (e.next != 0)
            pdc_objref(out, "/Next", o[e.next].obj_id);
        if (e.first != 0) {
            pdc_objref(out, "/First", o[e.first].obj_id);
            pdc_objref(out, "/Last", o[e.last].obj_id);
        }
        // The sign tells the viewer the initial state: three visible descendants give 3 for an
        // open entry and -3 for a closed one.
        if (e.count != 0)
            pdc_printf(out, "/Count %d", e.open ? e.count : -e.count);
        /* an item's colour and style are PDF 1.4 (a destination's "color"
         * and "fontstyle" reach here unchecked) */
        const bool styled = p->document->compatibility >= PDF_1_4;
        if (styled && (e.textcolor[0] != 0 || e.textcolor[1] != 0 || e.textcolor[2] != 0))
            pdc_printf(out, "/C[%f %f %f]", e.textcolor[0], e.textcolor[1], e.textcolor[2]);
        if (styled && e.fontstyle != 0) {
            // Swaps the two lowest bits, because in PDF 1 is italic and 2 is bold: style 1 is
            // written as 2, style 2 as 1, and 3 stays 3.
            static const int flags[] = {0, 2, 1, 3};
            pdc_printf(out, "/F %d", flags[e.fontstyle & 3]);
        }
        pdc_end_dict(out);
        pdc_end_obj(out);
    }
}

/* ====================================================================== */
/* named destinations                                                      */
/* ====================================================================== */

void pdf__add_nameddest(PDF *p, const char *name, int len, const char *optlist)
{
    pdc_core *pdc = p->core;
    if (len == 0 && name != nullptr)
        len = static_cast<int>(pdc_strlen(name));
    if (len < 0 || len > PDC_USHRT_MAX)
        pdf_raise<PDC_E_STRING_LENGTH_BAD>(pdc, fmt_int(p, len), "65535");
    if (name == nullptr || *name == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "name");

    int cp = 0;
    int enc = pdf_get_hypertextencoding_param(p, &cp);
    int format = p->hyper->hypertextformat;
    {
        // A first pass over the option list, only for the encoding and format of the name itself.
        // pdf_parse_destination_optlist reads the same list again for the destination.
        pdc_optlist_guard res(pdc, optlist, destination_options);
        if (pdc_resopt *r = res.get()) {
            enc = pdf_get_hypertextencoding_opt(p, r, &cp, pdc_true);
            if (pdc_get_optvalues("hypertextformat", r, &format, nullptr) != 0)
                pdf_check_hypertextformat(p, static_cast<pdc_text_format>(format));
        }
    }
    int outlen = 0;
    // Unlike bookmark titles, the name is converted to UTF-8, the form in which it is entered in
    // the name tree below.
    char *h = pdf_convert_hypertext(p, name, len, static_cast<pdc_text_format>(format), enc, cp,
                                    &outlen, pdc_true, pdc_true);
    if (h == nullptr || outlen == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "name");
    std::string utf8name(h, static_cast<size_t>(outlen));
    if (h != name)
        pdc_free(pdc, h);

    // Page 0 selects the current page, so outside a page the options must give one.
    pdf_dest_ptr dest(pdf_parse_destination_optlist(p, optlist, 0, pdf_nameddest));

    // A new object cannot begin inside the open content stream of a page, so the stream is closed
    // first and a new section is started afterwards.
    bool page = pdf_get_scope(p) == pdf_state_page;
    if (page)
        pdf_end_contents_section(p);
    pdc_id id = pdc_begin_obj(p->output, PDC_NEW_ID);
    pdc_begin_dict(p->output);
    pdc_puts(p->output, "/D");
    pdf_write_destination(p, dest.get());
    pdc_end_dict(p->output);
    pdc_end_obj(p->output);
    if (page)
        pdf_begin_contents_section(p);

    // The name is registered only once its object is written, tying it to that object's id.
    pdf_insert_name(p, utf8name.c_str(), names_dests, id);
}
