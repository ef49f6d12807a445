/* The older annotation calls without option lists: web, launch, PDF and
 * local links, notes and file attachments, their border parameters, and
 * the links that text fitting puts over fitted text.  Client text that
 * goes into an option list is quoted, so that it can add no option. */
#include "p_hypertext.h"

#include <cstring>
#include <string>

#include "p_document.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "p_params.h"
#include "pc_util.h"

namespace {

/* a record on the rectangle with the border parameters; display
 * noprint unless noted */
pdf_annot &new_depr_annot(PDF *p, int atype, double llx, double lly, double urx, double ury,
                          bool visible)
{
    // Common first step of the calls here that build a record directly. It sets the rectangle and
    // border from the current parameters; the caller then fills in what its type needs through the
    // returned reference. Nothing reaches the output until the page end.
    pdf_hypertext_state *s = p->hypertext;
    pdf_annot &a = pdf_new_annot(p, atype);
    pdf_init_rectangle(p, a, llx, lly, urx, ury);
    a.borderstyle = s->border_style;
    // The record holds a whole number, so the fraction is dropped: 2.7 gives 2 and 0.5 gives 0.
    a.linewidth = static_cast<int>(s->border_width);
    /* under PDF/A without an RGB output intent the default border colour
     * is left out; one that the client set is refused as an option's is */
    if (s->border_color_set || pdf_annot_colors_allowed(p)) {
        a.annotcolor.type = color_rgb;
        for (int i = 0; i < 3; i++)
            a.annotcolor.value[i] = s->border_color[i];
        pdf_check_pdfa_annot_coloropt(p, &a.annotcolor);
    }
    // Copied whatever the style is; the writer uses the dash lengths only for border style 1.
    a.dasharray[0] = s->border_dash[0];
    a.dasharray[1] = s->border_dash[1];
    /* PDF/A wants every annotation printed */
    a.display = visible || p->document->pdfa != 0 ? 4 : 0;
    return a;
}

/* the refusals that PDF_create_annotation makes for the type */
void check_conformance(PDF *p, int atype)
{
    // Both tests concern file attachments, so a link passes through here in each mode.
    pdc_core *pdc = p->core;
    if (p->document->pdfa != 0 && atype == ann_fileattachment)
        pdf_raise<PDF_E_FILE_ATTACHMENTS_NOT_ALLOWED_PDFA>(pdc);
    if (p->document->pdfx >= 1 && p->document->pdfx <= 5 && atype == ann_fileattachment)
        pdf_raise<PDF_E_FILE_ATTACHMENTS_NOT_ALLOWED_PDFX1>(pdc);
}

// Makes the action first and then a link annotation that activates it. The web, launch and PDF
// links differ only in the action type and the option text they pass in.
void link_with_action(PDF *p, double llx, double lly, double urx, double ury, const char *type,
                      const std::string &actopts)
{
    check_conformance(p, ann_link);
    int act = pdf__create_action(p, type, actopts.c_str());
    // A negative handle means there is no action. Leaving before the record is made keeps a link
    // without a target off the page.
    if (act < 0)
        return;
    pdf_annot &a = new_depr_annot(p, ann_link, llx, lly, urx, ury, false);
    // The handle is stored as option text that write_annot parses at page end, so it has to be in
    // the numbering the client sees. With hastobepos set, action 3 becomes "activate 4", otherwise
    // "activate 3".
    a.actionlist = "activate " + std::to_string(act + (p->core->hastobepos ? 1 : 0));
}

/* an option list whose braces pair up can stand inside braces as it is:
 * it cannot close the surrounding list early */
bool braces_balanced(const char *text)
{
    // Counting pairs is not enough, the order matters too: "a {b}" goes 1, 0 and passes, while "}
    // {" drops to -1 at its first brace and fails although the counts agree.
    int depth = 0;
    for (const char *s = text; *s; s++) {
        // An escaped character is skipped, so "\{" does not count as a brace. The test of s[1]
        // keeps the pointer from stepping over the terminator when the text ends in a backslash.
        if (*s == '\\' && s[1] != 0) {
            s++;
            continue;
        }
        if (*s == '{')
            depth++;
        else if (*s == '}' && --depth < 0)
            return false;
    }
    return depth == 0;
}

// Converts client text to a string that the record can own. Null or empty text gives an empty
// string, for which write_annot leaves the entry out.
std::string converted(PDF *p, const char *text, int len)
{
    if (text == nullptr || *text == 0)
        return std::string();
    char *h = pdf_convert_hypertext_depr(p, text, len);
    if (h == nullptr)
        return std::string();
    // The length is passed explicitly, so zero bytes inside the converted text survive the copy.
    std::string s(h, pdc_strlen(h));
    // The conversion may hand back the client's own pointer; only a block of its own is freed, and
    // only after the copy above.
    if (h != text)
        pdc_free(p->core, h);
    return s;
}

}  // namespace

// With these defaults, width 1 and style 0, write_annot writes no border entries. The launch
// strings are not touched here; pdf_cleanup_annot_params resets those.
void pdf_init_annot_params(PDF *p)
{
    pdf_hypertext_state *s = p->hypertext;
    s->border_style = 0;
    s->border_width = 1.0;
    s->border_color[0] = s->border_color[1] = s->border_color[2] = 0;
    s->border_color_set = false;
    s->border_dash[0] = s->border_dash[1] = 3;
}

// Also called by pdf__add_launchlink for each link, which makes the launch settings last for one
// link only.
void pdf_cleanup_annot_params(PDF *p)
{
    pdf_hypertext_state *s = p->hypertext;
    s->launch_parameters.clear();
    s->launch_operation.clear();
    s->launch_defaultdir.clear();
    s->has_launch_parameters = s->has_launch_operation = s->has_launch_defaultdir = false;
}

// A null or empty style and "none" all give code 0, the same as the initial state. Both arguments
// are checked before either is stored, so a refused call leaves the earlier border as it was.
void pdf__set_border_style(PDF *p, const char *style, double width)
{
    pdc_core *pdc = p->core;
    int code = 0;
    if (style != nullptr && *style != 0 && pdc_stricmp(style, "none") != 0) {
        // The code later indexes borderstyle_names in the annotation writer, so the key list and
        // that array must keep the same numbering.
        code = pdc_get_keycode_ci(style, pdf_borderstyle_keylist);
        if (code == PDC_NO_KEYCODE)
            pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "style", style);
    }
    pdc_check_number_limits(pdc, "width", width, 0, PDC_FLOAT_MAX);
    p->hypertext->border_style = code;
    p->hypertext->border_width = width;
}

void pdf__set_border_color(PDF *p, double red, double green, double blue)
{
    pdc_core *pdc = p->core;
    pdc_check_number_limits(pdc, "red", red, 0, 1);
    pdc_check_number_limits(pdc, "green", green, 0, 1);
    pdc_check_number_limits(pdc, "blue", blue, 0, 1);
    double *c = p->hypertext->border_color;
    c[0] = red;
    c[1] = green;
    c[2] = blue;
    // Set after all three components have passed. From now on new_depr_annot passes the colour on
    // even where annotation colours are not allowed, so that the PDF/A check there sees it.
    p->hypertext->border_color_set = true;
}

// The lengths are kept until the next call, but show only while the border style is the dashed
// one.
void pdf__set_border_dash(PDF *p, double b, double w)
{
    pdc_core *pdc = p->core;
    pdc_check_number_limits(pdc, "b", b, 0, PDC_FLOAT_MAX);
    pdc_check_number_limits(pdc, "w", w, 0, PDC_FLOAT_MAX);
    p->hypertext->border_dash[0] = b;
    p->hypertext->border_dash[1] = w;
}

void pdf__add_weblink(PDF *p, double llx, double lly, double urx, double ury, const char *url)
{
    // Refused before any action exists, so a bad call leaves nothing behind.
    if (url == nullptr || *url == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(p->core, "url");
    link_with_action(p, llx, lly, urx, ury, "URI", "url " + pdf_optlist_quote(url) + " ");
}

void pdf__add_launchlink(PDF *p, double llx, double lly, double urx, double ury,
                         const char *filename)
{
    pdf_hypertext_state *s = p->hypertext;
    if (filename == nullptr || *filename == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(p->core, "filename");
    std::string opts = "filename " + pdf_optlist_quote(filename) + " ";
    // The flags decide, not the strings: a setting that was made but is empty still goes into the
    // option list.
    if (s->has_launch_parameters)
        opts += "parameters " + pdf_optlist_quote(s->launch_parameters.c_str()) + " ";
    if (s->has_launch_operation)
        opts += "operation " + pdf_optlist_quote(s->launch_operation.c_str()) + " ";
    if (s->has_launch_defaultdir)
        opts += "defaultdir " + pdf_optlist_quote(s->launch_defaultdir.c_str()) + " ";
    // The values are already copied into opts. Clearing them before the link is made means they do
    // not carry over to the next link, even if this one fails.
    pdf_cleanup_annot_params(p);
    link_with_action(p, llx, lly, urx, ury, "Launch", opts);
}

void pdf__add_pdflink(PDF *p, double llx, double lly, double urx, double ury,
                      const char *filename, int page, const char *optlist)
{
    if (filename == nullptr || *filename == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(p->core, "filename");
    /* the client's destination options stay an option list of their own;
     * the page is ours */
    const char *o = optlist != nullptr ? optlist : "";
    // With options "type fitwidth" and page 3 this gives "type fitwidth page 3", which then goes
    // into braces as the value of destination. If the client's braces do not pair up, the whole
    // text is quoted instead.
    std::string dest = std::string(o) + " page " + std::to_string(page);
    std::string opts = "filename " + pdf_optlist_quote(filename) + " destination " +
                       (braces_balanced(o) ? "{" + dest + "}" : pdf_optlist_quote(dest.c_str())) +
                       " ";
    link_with_action(p, llx, lly, urx, ury, "GoToR", opts);
}

void pdf__add_locallink(PDF *p, double llx, double lly, double urx, double ury, int page,
                        const char *optlist)
{
    // A local link carries its destination in the record and needs no action. The options are
    // parsed before the record is made, so bad ones leave no annotation; dest owns the result
    // until release hands it to the annotation.
    pdf_dest_ptr dest(pdf_parse_destination_optlist(p, optlist, page, pdf_locallink));
    pdf_annot &a = new_depr_annot(p, ann_link, llx, lly, urx, ury, false);
    a.dest.reset(dest.release());
}

void pdf__add_note(PDF *p, double llx, double lly, double urx, double ury, const char *contents,
                   int len_cont, const char *title, int len_title, const char *icon, int open)
{
    const char *iconname = nullptr;
    if (icon != nullptr && *icon != 0) {
        int code = pdc_get_keycode_ci(icon, pdf_text_iconnames_pdfkeylist);
        if (code == PDC_NO_KEYCODE)
            pdf_raise<PDC_E_STRING_PAR_BAD>(p->core, "icon", icon);
        // Mapping the code back gives the exact spelling the PDF needs, whatever case the client
        // used.
        iconname = pdc_get_keyword(code, pdf_text_iconnames_pdfkeylist);
        // "Note" is the default icon in PDF, so null is stored and the writer leaves out /Name.
        if (std::strcmp(iconname, "Note") == 0)
            iconname = nullptr;
    }
    // Both texts are converted before the record is made, so a failure here leaves no half-filled
    // note on the page.
    std::string c = converted(p, contents, len_cont);
    std::string t = converted(p, title, len_title);
    pdf_annot &a = new_depr_annot(p, ann_text, llx, lly, urx, ury, false);
    a.contents = c;
    a.title = t;
    a.iconname = iconname;
    a.open = open;
}

void pdf__attach_file(PDF *p, double llx, double lly, double urx, double ury,
                      const char *filename, int len_filename, const char *description,
                      int len_descr, const char *author, int len_auth, const char *mimetype,
                      const char *icon)
{
    pdc_core *pdc = p->core;
    check_conformance(p, ann_fileattachment);
    /* in the call's temporary memory */
    char *name = pdf_convert_filename(p, filename, len_filename, "filename", 0);
    // Copied at once, since the name has to live in the record until the page end.
    std::string fname = name != nullptr ? name : "";

    const char *iconname = nullptr;
    if (icon != nullptr && *icon != 0) {
        int code = pdc_get_keycode_ci(icon, pdf_attach_iconnames_pdfkeylist);
        if (code == PDC_NO_KEYCODE)
            pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "icon", icon);
        iconname = pdc_get_keyword(code, pdf_attach_iconnames_pdfkeylist);
        // "PushPin" is the PDF default for file attachments and is left out like "Note" above.
        if (std::strcmp(iconname, "PushPin") == 0)
            iconname = nullptr;
    }
    pdc_off_t size = 0;
    // Finds the file that will be read at page end and its size. The name found is kept in
    // openfilename, apart from the client's name, which is what the PDF shows.
    char *open = pdf_get_open_filename(p, fname.c_str(), &size);
    std::string openname = open != nullptr ? open : "";
    if (open != nullptr)
        pdc_free(pdc, open);

    std::string d = converted(p, description, len_descr);
    std::string au = converted(p, author, len_auth);
    pdf_annot &a = new_depr_annot(p, ann_fileattachment, llx, lly, urx, ury, true);
    // Both off makes the writer set flag bits 8 and 16, so the icon keeps its size and stays
    // upright. With the print bit 4 that gives /F 28 if nothing is locked or read-only.
    a.zoom = a.rotate = 0;
    a.filename = fname;
    a.filetext = fname;
    a.openfilename = openname;
    a.filesize = size;
    a.contents = d;
    a.title = au;
    a.mimetype = mimetype != nullptr ? mimetype : "";
    a.iconname = iconname;
}

// Builds the link from option lists and does not pass through new_depr_annot. The target is a URL,
// a destination name or a file name, depending on type.
void pdf_create_link(PDF *p, const char *type, double llx, double lly, double urx, double ury,
                     const char *annopts, const char *target, int len)
{
    char *name = pdf_convert_name(p, target, len, 0);
    std::string t = name != nullptr ? name : "";
    // As in converted, the result is freed only if it is not the client's own pointer.
    if (name != nullptr && name != target)
        pdc_free(p->core, name);

    std::string opts;
    if (pdc_stricmp(type, "URI") == 0)
        opts = "url " + pdf_optlist_quote(t.c_str());
    else if (pdc_stricmp(type, "GoTo") == 0)
        opts = "destname " + pdf_optlist_quote(t.c_str());
    else
        opts = "destination {page 1} filename " + pdf_optlist_quote(t.c_str());
    int act = pdf__create_action(p, type, opts.c_str());
    if (act < 0)
        return;
    // For action 2 with hastobepos set the text starts "action {activate 3} usercoordinates ", and
    // the caller's own options follow.
    std::string annot = "action {activate " +
                        std::to_string(act + (p->core->hastobepos ? 1 : 0)) +
                        "} usercoordinates " + (annopts != nullptr ? annopts : "");
    pdf__create_annotation(p, llx, lly, urx, ury, "Link", annot.c_str());
}
