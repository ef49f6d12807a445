/* Annotations: the type and option checks of PDF_create_annotation and the
 * records appended to the open page's annotation list.  Nothing is written
 * here; the page end writes the records (p_annot_out.cpp). */
#include "p_hypertext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "p_document.h"
#include "p_color.h"
#include "p_template.h"
#include "p_font.h"
#include "p_gstate.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_mbox.h"
#include "p_textflow.h"
#include "p_tagged.h"
#include "p_hyper.h"
#include "p_image.h"
#include "p_page.h"
#include "p_params.h"
#include "pc_util.h"
#include "pc_virtfile.h"

// Turns a call's type name, rectangle and option list into a pdf_annot record whose geometry is in
// page coordinates. Control enters at pdf__create_annotation, which settles the type and parses
// the options before pdf_new_annot appends a record, then fills that record in place. The option
// tables drive the parsing, and annot_types_table decides which options count for which type.
// Several steps depend on earlier ones: encoding before strings, custom entries before the options
// they can clash with, font before FreeText contents, rectangle before template. With usematchbox
// the finished record is replaced by one record per matchbox polygon, or by none.
const pdc_keyconn pdf_annottype_pdfkeylist[] = {
    {"Text", ann_text}, {"Link", ann_link}, {"FreeText", ann_freetext}, {"Line", ann_line},
    {"Square", ann_square}, {"Circle", ann_circle}, {"Highlight", ann_highlight},
    {"Underline", ann_underline}, {"Squiggly", ann_squiggly}, {"StrikeOut", ann_strikeout},
    {"Stamp", ann_stamp}, {"Ink", ann_ink}, {"Polygon", ann_polygon},
    {"PolyLine", ann_polyline}, {"Popup", ann_popup}, {"FileAttachment", ann_fileattachment},
    {"3D", ann_3d}, {"Movie", ann_movie},
    PDC_KEY_TERMINATE
};

// The codes are used as bare numbers elsewhere: 1 (dashed) is the style under which
// pdf__create_annotation accepts dasharray without a warning.
const pdc_keyconn pdf_borderstyle_keylist[] = {
    {"solid", 0}, {"dashed", 1}, {"beveled", 2}, {"inset", 3}, {"underline", 4},
    PDC_KEY_TERMINATE
};

const pdc_keyconn pdf_text_iconnames_pdfkeylist[] = {
    {"Comment", 0}, {"Help", 1}, {"Key", 2}, {"Insert", 3}, {"NewParagraph", 4},
    {"Note", 5}, {"Paragraph", 6},
    PDC_KEY_TERMINATE
};

// One of three icon lists; pdf__create_annotation picks by annotation type, so a name valid for a
// stamp, such as Draft, is an error for a file attachment.
const pdc_keyconn pdf_attach_iconnames_pdfkeylist[] = {
    {"Graph", 0}, {"Paperclip", 1}, {"PushPin", 2}, {"Tag", 3},
    PDC_KEY_TERMINATE
};

namespace {

const pdc_keyconn stamp_iconnames_pdfkeylist[] = {
    {"Approved", 0}, {"AsIs", 1}, {"Confidential", 2}, {"Departmental", 3}, {"Draft", 4},
    {"Experimental", 5}, {"Expired", 6}, {"Final", 7}, {"ForComment", 8},
    {"ForPublicRelease", 9}, {"NotApproved", 10}, {"NotForPublicRelease", 11},
    {"Sold", 12}, {"TopSecret", 13},
    PDC_KEY_TERMINATE
};

const pdc_keyconn highlight_keylist[] = {
    {"none", 0}, {"invert", 1}, {"outline", 2}, {"push", 3},
    PDC_KEY_TERMINATE
};

// Under PDF/A only code 4 (visible) is accepted; the other three keywords raise an error there.
const pdc_keyconn display_keylist[] = {
    {"visible", 4}, {"hidden", 2}, {"noview", 32}, {"noprint", 0},
    PDC_KEY_TERMINATE
};

const pdc_keyconn quadding_keylist[] = {
    {"left", 0}, {"center", 1}, {"right", 2},
    PDC_KEY_TERMINATE
};

const pdc_keyconn reply_keylist[] = {
    {"reply", 0}, {"group", 1},
    PDC_KEY_TERMINATE
};

// The codes tie in with statemodel_pdfkeylist: 2 and 3 belong to the model Marked, 4 and above to
// the model Review. The state check in pdf__create_annotation relies on this split, so a new
// Review state needs a code of at least 4.
const pdc_keyconn state_pdfkeylist[] = {
    {"Marked", 2}, {"Unmarked", 3}, {"Accepted", 4}, {"Rejected", 5}, {"Cancelled", 6},
    {"Completed", 7}, {"None", 8},
    PDC_KEY_TERMINATE
};

// Marked has code 2 here and also as a state, but the two are separate options and are stored in
// separate fields.
const pdc_keyconn statemodel_pdfkeylist[] = {
    {"Marked", 2}, {"Review", 1},
    PDC_KEY_TERMINATE
};

// Code 9 (Slash) is tested by number in pdf__create_annotation, which refuses it below PDF 1.6.
const pdc_keyconn endingstyles_pdfkeylist[] = {
    {"None", 0}, {"Square", 1}, {"Circle", 2}, {"Diamond", 3}, {"OpenArrow", 4},
    {"ClosedArrow", 5}, {"Butt", 6}, {"Slash", 9},
    PDC_KEY_TERMINATE
};

const pdc_keyconn captionpos_pdfkeylist[] = {
    {"Inline", 0}, {"Top", 1},
    PDC_KEY_TERMINATE
};

const pdc_keyconn playmode_pdfkeylist[] = {
    {"Once", 0}, {"Open", 1}, {"Repeat", 2}, {"Palindrome", 3},
    PDC_KEY_TERMINATE
};

const pdc_keyconn orientate_keylist[] = {
    {"north", 0}, {"west", 90}, {"south", 180}, {"east", 270},
    PDC_KEY_TERMINATE
};

// Negative codes keep the keywords apart from template handles: pdf__create_annotation stores a
// negative value as it is and passes the others to pdf_get_xobject.
const pdc_keyconn movieposter_keylist[] = {
    {"none", -1}, {"auto", -2},
    PDC_KEY_TERMINATE
};

// The code lies outside the option's numeric range, which starts at 1e-06, so a number given by
// the client can't be mistaken for the keyword.
const pdc_keyconn windowscale_keylist[] = {
    {"fullscreen", -9999},
    PDC_KEY_TERMINATE
};

// Percentages of the free space. A keyword does not choose an axis; the order of the values does,
// the first being horizontal in apply_template. So {left top} gives 0 and 100, while a lone right
// gives 100 for both axes.
const pdc_keyconn position_keylist[] = {
    {"left", 0}, {"bottom", 0}, {"center", 50}, {"right", 100}, {"top", 100},
    PDC_KEY_TERMINATE
};

// The codes are tested by number in check_customlist: 0 needs true or false as its value, 1 is
// converted as hypertext, and 2 gets no further check there.
const pdc_keyconn keytype_keylist[] = {
    {"boolean", 0}, {"string", 1}, {"name", 2},
    PDC_KEY_TERMINATE
};

// The keyword viewer yields -1, the same value apply_template starts from, so naming it has the
// same effect there as leaving the option out.
const pdc_keyconn template_keylist[] = {
    {"viewer", -1},
    PDC_KEY_TERMINATE
};

// apply_template compares these codes by number. It treats auto (5) like meet (3), and its default
// is entire (4).
const pdc_keyconn fitmethod_keylist[] = {
    {"nofit", 0}, {"clip", 1}, {"auto", 5}, {"slice", 2}, {"meet", 3}, {"entire", 4},
    PDC_KEY_TERMINATE
};

// Keys that a custom entry may not set; check_customlist raises an error on an exact,
// case-sensitive match. Keys that are allowed but can clash with an option are in
// perm_entries_pdfkeylist instead.
const char *const forbidden_keys[] = {
    "A", "BS", "C", "F", "FS", "H", "IC", "InkList", "L", "LE", "Movie", "Parent", "Popup",
    "Q", "QuadPoints", "Rect", "Subtype", "T", "Vertices", "3DD", "3DV", "3DA"};

// Each code is a single bit, so check_customlist can gather the keys it met in one mask. The same
// numbers are passed to check_alrdef as literals: Contents pairs with the option contents, Name
// with iconname, NM with name and Open with open. Change a code in both places.
const pdc_keyconn perm_entries_pdfkeylist[] = {
    {"Contents", 8}, {"Name", 4096}, {"NM", 8192}, {"Open", 16384},
    PDC_KEY_TERMINATE
};

// Describes one element of the option custom, which is itself an option list, for example {key=Foo
// type=name value=Bar}. All three parts are required.
const pdc_defopt custom_list_options[] = {
    {"key", PDC_OT_STRING, PDC_OF_REQUIRED | PDC_OF_NOBLANKS, 1, 1, 1, 127, nullptr},
    {"type", PDC_OT_KEYWORD, PDC_OF_REQUIRED, 1, 1, 0, 0, keytype_keylist},
    {"value", PDC_OT_STRING, PDC_OF_REQUIRED, 1, 1, 1, PDC_USHRT_MAX, nullptr},
    PDC_OPT_TERMINATE
};

// Options inside the value of the option template. That value is a nested list which
// apply_template parses on its own.
const pdc_defopt template_options[] = {
    {"normal", PDC_OT_TEMPLATEHANDLE, 0u, 1, 1, 0, 0, template_keylist},
    {"rollover", PDC_OT_TEMPLATEHANDLE, 0u, 1, 1, 0, 0, template_keylist},
    {"down", PDC_OT_TEMPLATEHANDLE, 0u, 1, 1, 0, 0, template_keylist},
    {"position", PDC_OT_DOUBLE, 0u, 1, 2, 0, 100, position_keylist},
    {"fitmethod", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, fitmethod_keylist},
    PDC_OPT_TERMINATE
};

// Each row gives name, type, flags, the least and greatest number of values, the range of a value
// (for strings their length) and a keyword list. Thus line takes exactly 4 numbers and calloutline
// 4 to 6 with an even count. An option limited to some annotation types needs a row in
// annot_types_table as well, since without one it counts as serving every type.
const pdc_defopt create_annot_options[] = {
    {"annotwarning", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"usercoordinates", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"custom", PDC_OT_STRING, 0u, 1, 64, 0, PDC_USHRT_MAX, nullptr},
    {"name", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"parentname", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"popup", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"title", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"subject", PDC_OT_STRING, PDC_OF_PDF15, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"annotcolor", PDC_OT_STRING, 0u, 1, 5, 0, 127, nullptr},
    {"borderstyle", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, pdf_borderstyle_keylist},
    {"dasharray", PDC_OT_DOUBLE, 0u, 1, 2, 1e-06, PDC_FLOAT_MAX, nullptr},
    {"linewidth", PDC_OT_INTEGER, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"opacity", PDC_OT_DOUBLE, PDC_OF_PDF14 | PDC_OF_PERCENT, 1, 1, 0, 1, nullptr},
    {"highlight", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, highlight_keylist},
    {"display", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, display_keylist},
    {"zoom", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"rotate", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"readonly", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"locked", PDC_OT_BOOLEAN, PDC_OF_PDF14, 1, 1, 0, 0, nullptr},
    {"lockedcontents", PDC_OT_BOOLEAN, PDC_OF_PDF17, 1, 1, 0, 0, nullptr},
    {"open", PDC_OT_BOOLEAN, PDC_OF_PDF14, 1, 1, 0, 0, nullptr},
    {"createdate", PDC_OT_BOOLEAN, PDC_OF_PDF15, 1, 1, 0, 0, nullptr},
    {"fillcolor", PDC_OT_STRING, 0u, 1, 5, 0, 127, nullptr},
    {"alignment", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, quadding_keylist},
    {"replyto", PDC_OT_KEYWORD, PDC_OF_PDF16, 1, 1, 0, 0, reply_keylist},
    {"inreplyto", PDC_OT_STRING, PDC_OF_PDF15, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"state", PDC_OT_KEYWORD, PDC_OF_PDF15, 1, 1, 0, 0, state_pdfkeylist},
    {"statemodel", PDC_OT_KEYWORD, PDC_OF_PDF15, 1, 1, 0, 0, statemodel_pdfkeylist},
    {"font", PDC_OT_FONTHANDLE, 0u, 1, 1, 0, 0, nullptr},
    {"fontsize", PDC_OT_DOUBLE, 0u, 1, 1, 0, PDC_FLOAT_MAX, nullptr},
    {"orientate", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, orientate_keylist},
    {"contents", PDC_OT_STRING, 0u, 1, 1, 0, PDC_INT_MAX, nullptr},
    {"destination", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"destname", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"filename", PDC_OT_STRING, 0u, 1, 1, 1, PDC_FILENAMELEN, nullptr},
    {"mimetype", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"iconname", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"endingstyles", PDC_OT_KEYWORD, 0u, 2, 2, 0, 0, endingstyles_pdfkeylist},
    {"interiorcolor", PDC_OT_STRING, 0u, 1, 5, 0, 127, nullptr},
    {"cloudy", PDC_OT_DOUBLE, PDC_OF_PDF15, 1, 1, 0, 2, nullptr},
    {"leaderlength", PDC_OT_DOUBLE, PDC_OF_PDF16, 1, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"leaderoffset", PDC_OT_DOUBLE, PDC_OF_PDF17, 1, 1, 0, PDC_FLOAT_MAX, nullptr},
    {"showcaption", PDC_OT_BOOLEAN, PDC_OF_PDF16, 1, 1, 0, 0, nullptr},
    {"captionposition", PDC_OT_KEYWORD, PDC_OF_PDF17, 1, 1, 0, 0, captionpos_pdfkeylist},
    {"captionoffset", PDC_OT_DOUBLE, PDC_OF_PDF17, 2, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"line", PDC_OT_DOUBLE, 0u, 4, 4, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"polylinelist", PDC_OT_POLYLINE, 0u, 1, 8191, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"calloutline", PDC_OT_DOUBLE, PDC_OF_PDF16 | PDC_OF_EVENCOUNT, 4, 6, PDC_FLOAT_MIN,
     PDC_FLOAT_MAX, nullptr},
    {"action", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"usematchbox", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"layer", PDC_OT_LAYERHANDLE, PDC_OF_PDF15, 1, 1, 0, 0, nullptr},
    {"movieposter", PDC_OT_TEMPLATEHANDLE, 0u, 1, 1, 0, 0, movieposter_keylist},
    {"showcontrols", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"playmode", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, playmode_pdfkeylist},
    {"windowscale", PDC_OT_DOUBLE, 0u, 1, 1, 1e-06, PDC_FLOAT_MAX, windowscale_keylist},
    {"windowposition", PDC_OT_DOUBLE, 0u, 1, 2, 0, 100, position_keylist},
    {"soundvolume", PDC_OT_DOUBLE, 0u, 1, 1, -1, 1, nullptr},
    {"template", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"createrichtext", PDC_OT_STRING, PDC_OF_PDF15, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    PDC_OPT_TERMINATE
};

// The low 18 bits, one for each of the 18 types in pdf_annottype_pdfkeylist. A further type with a
// higher bit would need a wider mask, or rows built from ALL would leave it out.
constexpr int ALL = 0x3FFFF;

/* the types each option serves; stored: the value is kept for other
 * types too (after the warning); silent: no warning for other types */
struct annot_option_types {
    const char *name;
    // Annotation type codes are single bits, so one mask can name several types and (mask & atype)
    // tells whether the option applies.
    int mask;
    bool stored;
    bool silent;
};

// Options missing here, such as title, linewidth or action, are open to all types as far as the
// warning loop and the serves test go. Where pdf__create_annotation reads a group of options under
// one serves test, as with leaderlength and the caption options, the rows of that group must keep
// equal masks.
const annot_option_types annot_types_table[] = {
    {"parentname", ann_popup, false, true},
    {"popup", PDF_ANNOT_MARKUP, false, false},
    {"subject", PDF_ANNOT_MARKUP, false, false},
    {"opacity", PDF_ANNOT_MARKUP, true, false},
    {"highlight", ann_link, false, false},
    {"open", ann_text | ann_popup, false, false},
    {"createdate", PDF_ANNOT_MARKUP, true, false},
    {"fillcolor", ann_freetext, false, false},
    {"alignment", ann_freetext, false, true},
    {"replyto", PDF_ANNOT_MARKUP, false, false},
    {"inreplyto", PDF_ANNOT_MARKUP, false, false},
    {"state", PDF_ANNOT_MARKUP, false, false},
    {"statemodel", PDF_ANNOT_MARKUP, false, false},
    {"font", ann_freetext, false, false},
    {"fontsize", ann_freetext, false, false},
    {"orientate", ann_freetext | ann_stamp, false, false},
    {"destination", ann_link, false, false},
    {"destname", ann_link, false, false},
    {"filename", ann_fileattachment | ann_movie, false, false},
    {"mimetype", ann_fileattachment, false, false},
    {"iconname", ann_text | ann_stamp | ann_fileattachment, false, false},
    {"endingstyles", ann_line | ann_polyline | ann_freetext, false, false},
    {"interiorcolor", ann_line | ann_square | ann_circle | ann_polyline, false, false},
    {"cloudy", ann_square | ann_circle | ann_polygon | ann_freetext, false, false},
    {"leaderlength", ann_line, false, false},
    {"leaderoffset", ann_line, false, false},
    {"showcaption", ann_line, false, false},
    {"captionposition", ann_line, false, false},
    {"captionoffset", ann_line, false, false},
    {"line", ann_line, false, false},
    {"polylinelist", PDF_ANNOT_TEXTMARKUP | ann_ink | ann_polygon | ann_polyline, false, false},
    {"calloutline", ann_freetext, false, false},
    {"movieposter", ann_movie, false, false},
    {"showcontrols", ann_movie, false, false},
    {"playmode", ann_movie, false, false},
    {"windowscale", ann_movie, false, false},
    {"windowposition", ann_movie, false, false},
    {"soundvolume", ann_movie, false, false},
    {"template", ALL & ~ann_link, false, false},
    {"createrichtext", PDF_ANNOT_MARKUP, false, false},
};

// Gives the table's own spelling of the type, so messages are uniform however the client wrote it.
const char *type_name(int atype)
{
    return pdc_get_keyword(atype, pdf_annottype_pdfkeylist);
}

// Returns a reference into the graphics state stack at its current level, not a copy, so what it
// shows follows later changes to that level.
const pdc_matrix &current_ctm(PDF *p)
{
    pdf_ppt *ppt = p->page->ppt;
    return ppt->gstate[ppt->sl].ctm;
}

// Gives the rectangle as five points, transformed by the current matrix if user is set and
// unchanged otherwise. Pass false for a rectangle that is already in page coordinates, or it would
// be transformed twice.
pdf_points rect_polyline(PDF *p, const pdc_rectangle &r, bool user)
{
    pdc_vector v[5];
    pdc_matrix ident = {1, 0, 0, 1, 0, 0};
    pdc_rect2polyline(user ? &current_ctm(p) : &ident, &r, v);
    return pdf_points(v, v + 5);
}

// Reorders the rectangle's outline for text markup types. Corners numbered 0 1 2 3 become 3 2 0 1,
// with 3 repeated at the end; if they run counterclockwise from the lower left, the result starts
// with the upper left and upper right, then the lower two. Other types, several polylines and
// client outlines of 4 points are left alone. It must run once per outline, as a second run would
// shuffle the points again.
void permute_coordinates(pdf_annot &a)
{
    if (a.polylines.size() != 1 || !(a.atype & PDF_ANNOT_TEXTMARKUP) ||
        a.polylines[0].size() != 5)
        return;
    const pdf_points &o = a.polylines[0];
    // The braced list copies the points before the assignment starts, so reading through o while
    // replacing the same element is sound.
    a.polylines[0] = {o[3], o[2], o[0], o[1], o[3]};
}

/* A colour option; false when it was not given.  An entry colour (/C, /IC)
 * is checked as such; a text colour as content of the appearance. */
bool parse_color(PDF *p, pdc_resopt *r, const char *key, int maxtype, pdf_coloropt *c,
                 bool entry = true)
{
    char **sv = nullptr;
    int n = pdc_get_optvalues(key, r, nullptr, &sv);
    if (n == 0)
        return false;
    // maxtype limits the colour types accepted; the callers pass one more than the highest type
    // they allow.
    pdf_parse_coloropt(p, key, sv, n, maxtype, c);
    if (p->document->pdfa != 0 && entry)
        pdf_check_pdfa_annot_coloropt(p, c);
    // A text colour ends up in the page-like content of a template, so under PDF/A its colour
    // space is checked instead of the annotation entry. Gray, RGB and CMYK map to their device
    // spaces, and whatever remains is checked as Lab.
    if (p->document->pdfa != 0 && !entry) {
        pdf_colorspace cs;
        cs.type = c->type == color_gray ? DeviceGray
                  : c->type == color_rgb ? DeviceRGB
                  : c->type == color_cmyk ? DeviceCMYK : Lab;
        if (!pdf_check_pdfa_colorspace_rec(p, cs))
            pdc_rethrow(p->core);
    }
    return true;
}

/* a handle as the client writes it in an option list */
int client_handle(PDF *p, int handle)
{
    return handle + (p->core->hastobepos ? 1 : 0);
}

/* The appearance of a FreeText that the client gave none: its text in its
 * font, size, colour and alignment, set within the rectangle (turned as
 * orientate says), so that readers draw what /DA describes (they find no
 * resources for /DA's font name).  The template's handle. */
int freetext_appearance(PDF *p, const pdf_annot &a, bool color_given)
{
    // The corners may be given in either order, so the size is taken as an absolute value. A side
    // below 1 yields -1, and the caller then leaves the annotation without a template.
    const double w = std::fabs(a.rect.urx - a.rect.llx), h = std::fabs(a.rect.ury - a.rect.lly);
    if (w < 1 || h < 1)
        return -1;
    /* without a colour of the client's, the library's black */
    pdf_coloropt color = a.fillcolor;
    if (!color_given || color.type == color_none)
        pdf_set_default_color(p, &color, pdc_true);
    // Indexed by the codes of quadding_keylist. An alignment outside 0 to 2 falls back to left.
    static const char *const alignments[] = {"left", "center", "right"};
    // The last three options make the textflow take the text literally: no inline option lists,
    // character references or escape sequences, so characters such as & or a backslash in the
    // client's text come out as they are.
    const std::string opts =
        "font=" + std::to_string(client_handle(p, a.font)) + " fontsize=" +
        pdc_errprintf(p->core, "%f", a.fontsize) + " fillcolor=" + pdf_coloropt_text(&color) +
        " alignment=" + alignments[a.alignment >= 0 && a.alignment <= 2 ? a.alignment : 0] +
        " textformat=utf16be textlen=all begoptlistchar=none charref=false escapesequence=false";
    /* the text without its byte order mark */
    std::string text = a.contents;
    // The text is passed on as utf16be, which already fixes the byte order.
    if (text.size() >= 2 && text[0] == '\xFE' && text[1] == '\xFF')
        text.erase(0, 2);

    // The origin is at the lower left with y pointing up, whatever the page uses, because the
    // translation and rotation below are worked out for that.
    const int templ = pdf__begin_template(p, w, h, "topdown=false");
    double tw = w, th = h;
    if (a.orientate != 0) {
        /* the box turned into the rectangle */
        const double tx = a.orientate == 270 ? 0 : w, ty = a.orientate == 90 ? 0 : h;
        pdf__translate(p, tx, ty);
        pdf__rotate(p, a.orientate == 270 ? -90 : a.orientate);
        if (a.orientate != 180)
            std::swap(tw, th);
    }
    const double pad = 2;
    // Without text, or with no room left between the paddings of 2 on each side, the template
    // stays empty but is still returned. A rectangle 4 wide is such a case.
    if (!text.empty() && tw > 2 * pad && th > 2 * pad) {
        // The length is passed explicitly because UTF-16 text contains zero bytes, which would end
        // a C string early.
        const int tf = pdf__create_textflow(p, text.data(), static_cast<int>(text.size()),
                                            opts.c_str());
        pdf__fit_textflow(p, tf, pad, pad, tw - pad, th - pad, "");
        pdf__delete_textflow(p, tf);
    }
    pdf__end_template(p, 0, 0);
    return templ;
}

/* checks the custom entries; returns the mask of permitted keys */
int check_customlist(PDF *p, pdf_annot &a, char **lists, int n)
{
    pdc_core *pdc = p->core;
    int mask = 0;
    for (int i = 0; i < n; i++) {
        pdc_optlist_guard res(pdc, lists[i], custom_list_options);
        char **sv = nullptr;
        pdc_get_optvalues("key", res.get(), nullptr, &sv);
        std::string key = sv[0];
        for (const char *f : forbidden_keys)
            if (key == f)
                pdf_raise<PDF_E_OPT_CUSTOM_USES>(pdc, pdc_errprintf(pdc, "%.*s", 256, key.c_str()));
        int code = pdc_get_keycode(key.c_str(), perm_entries_pdfkeylist);
        if (code != PDC_NO_KEYCODE)
            mask |= code;
        int type = 0;
        pdc_get_optvalues("type", res.get(), &type, nullptr);
        pdc_get_optvalues("value", res.get(), nullptr, &sv);
        if (type == 0 && pdc_stricmp(sv[0], "true") != 0 && pdc_stricmp(sv[0], "false") != 0)
            pdf_raise<PDC_E_OPT_BAD_BOOLEAN>(pdc, "value", sv[0]);
        // The converted string is dropped; the call is made for the checks it does on the value.
        // It uses the annotation's encoding, which must therefore be settled before.
        if (type == 1)
            pdf_hyper_optstring(p, "value", res.get(), a.hypertextencoding, a.hypertextcodepage);
        a.custom.emplace_back(lists[i]);
    }
    return mask;
}

// Raises an error if a custom entry already set the key that the option opt stands for. For
// example, a custom key NM sets bit 8192, and the option name is then refused.
void check_alrdef(PDF *p, const pdf_annot &a, const char *opt, int code)
{
    if (a.custommask & code)
        pdf_raise<PDF_E_OPT_ALREADY_DEFINED>(p->core, opt);
}

/* an appearance template placed into the annotation rectangle */
void apply_template(PDF *p, pdf_annot &a, const char *optlist)
{
    pdc_optlist_guard res(p->core, optlist, template_options);
    pdc_resopt *r = res.get();
    a.templ = optlist;
    if (r == nullptr)
        return;
    // Normal, rollover and down in this order; -1 stands for not given and for viewer alike.
    int t[3] = {-1, -1, -1};
    pdc_get_optvalues("normal", r, &t[0], nullptr);
    pdc_get_optvalues("rollover", r, &t[1], nullptr);
    pdc_get_optvalues("down", r, &t[2], nullptr);
    /* PDF/A-1 allows only the normal appearance */
    if (p->document->pdfa != 0)
        for (int i : {1, 2})
            if (t[i] != -1)
                pdf_raise<PDF_E_OPT_NOT_ALLOWED_PDFA>(p->core, i == 1 ? "rollover" : "down");
    double pos[2] = {0, 0};
    int npos = pdc_get_optvalues("position", r, pos, nullptr);
    if (npos == 1)
        pos[1] = pos[0];
    int fit = 4;
    pdc_get_optvalues("fitmethod", r, &fit, nullptr);
    // The first appearance present sets the size for the placement: normal, then rollover, then
    // down.
    int first = t[0] != -1 ? t[0] : t[1] != -1 ? t[1] : t[2];
    // With the default entire and position 0 the template fills the rectangle as it is, so neither
    // the rectangle nor the outline needs to change.
    if (first == -1 || (fit == 4 && pos[0] == 0 && pos[1] == 0))
        return;
    double w = 0, h = 0;
    pdf_get_image_size(p, first, &w, &h);
    double bw = a.rect.urx - a.rect.llx, bh = a.rect.ury - a.rect.lly;
    double sx = 1, sy = 1;
    // One factor for both directions keeps the proportions. For a 50 by 50 template in a 200 by
    // 100 rectangle, meet and auto take min(4, 2) = 2 and give 100 by 100, while slice takes 4 and
    // gives 200 by 200. A template without extent keeps factor 1, as do nofit and clip.
    if (fit == 3 || fit == 5 || fit == 2) {
        double s = w > 0 && h > 0 ? (fit == 2 ? std::max(bw / w, bh / h) : std::min(bw / w, bh / h))
                                  : 1;
        sx = sy = s;
    } else if (fit == 4 && w > 0 && h > 0) {
        sx = bw / w;
        sy = bh / h;
    }
    double pw = w * sx, ph = h * sy;
    // The position shares out the space left over. In the meet example, position 50 shifts x by
    // (200 - 100) * 50 / 100 = 50. With slice the difference can be negative: (100 - 200) * 50 /
    // 100 = -50, so the new rectangle reaches beyond the old one on both sides.
    double x = a.rect.llx + (bw - pw) * pos[0] / 100;
    double y = a.rect.lly + (bh - ph) * pos[1] / 100;
    a.rect = {x, y, x + pw, y + ph};
    // The outline has to follow the new rectangle. The rectangle is in page coordinates already,
    // hence no transformation here.
    a.polylines = {rect_polyline(p, a.rect, false)};
}

}  // namespace

pdc_bool pdf_is_markup(int atype)
{
    return (atype & PDF_ANNOT_MARKUP) != 0;
}

// Returns null if no page is open, and also if the page has no list yet and create is false. The
// page's annots pointer refers to the list from its creation on.
pdf_annot_list *pdf_get_annots_list(PDF *p, pdc_bool create)
{
    pdf_pg *pg = pdf_get_pages(p)->curr_pg;
    if (pg == nullptr)
        return nullptr;
    if (pg->annots == nullptr && create)
        pg->annots = new pdf_annot_list();
    return pg->annots;
}

void pdf_delete_annots_list(PDF *p, pdf_annot_list *list)
{
    if (list == nullptr)
        return;
    // A lock on a virtual file is given back once per attachment. Copies made for further matchbox
    // polygons carry the same openfilename but must not unlock it again; records marked
    // file_embedded are skipped too.
    for (pdf_annot &a : list->items)
        if (!a.copy && !a.file_embedded && !a.openfilename.empty())
            pdc_unlock_pvf(p->core, a.openfilename.c_str());
    delete list;
}

// Appends a record with its defaults and returns a reference into the page's list. Needs an open
// page, as the list is used without a null check. Don't use the reference after the record has
// been removed from the list.
pdf_annot &pdf_new_annot(PDF *p, int atype)
{
    pdf_annot_list *list = pdf_get_annots_list(p, pdc_true);
    list->items.emplace_back();
    pdf_annot &a = list->items.back();
    a.atype = atype;
    // Under PDF/A a Text annotation must have both off, and pdf__create_annotation refuses to turn
    // them on.
    if (p->document->pdfa != 0 && atype == ann_text)
        a.zoom = a.rotate = 0;
    a.createdate = pdf_is_markup(atype) ? 1 : 0;
    a.usercoordinates = p->params->usercoordinates;
    a.hypertextencoding = pdf_get_hypertextencoding_param(p, &a.hypertextcodepage);
    a.fillcolor.type = color_gray;
    return a;
}

// Sets both a.rect and the outline. With user coordinates the outline holds the transformed
// corners and a.rect is rebuilt from them: under a matrix that scales by 2, (10, 10, 20, 20)
// becomes (20, 20, 40, 40). Set a.usercoordinates before the call, since it decides which path is
// taken.
void pdf_init_rectangle(PDF *p, pdf_annot &a, double llx, double lly, double urx, double ury)
{
    pdc_core *pdc = p->core;
    pdc_check_number(pdc, "llx", llx);
    pdc_check_number(pdc, "lly", lly);
    pdc_check_number(pdc, "urx", urx);
    pdc_check_number(pdc, "ury", ury);
    a.rect = {llx, lly, urx, ury};
    a.polylines = {rect_polyline(p, a.rect, a.usercoordinates != 0)};
    if (a.usercoordinates)
        pdc_polyline2rect(a.polylines[0].data(), 4, &a.rect);
}

// Checks that depend only on scope, type and document settings come first, then the option list is
// parsed, and only then does a record join the page's list. After that the options fill the
// record, required values are checked, and matchboxes or structure data finish it.
void pdf__create_annotation(PDF *p, double llx, double lly, double urx, double ury,
                            const char *type, const char *optlist)
{
    pdc_core *pdc = p->core;
    int compat = p->document->compatibility;
    pdf_document_state *ds = p->document;

    if (!(pdf_get_scope(p) & pdf_state_page))
        pdf_raise<PDF_E_API_SCOPE>(pdc, pdf_current_scope(p));
    pdc_check_number(pdc, "llx", llx);
    pdc_check_number(pdc, "lly", lly);
    pdc_check_number(pdc, "urx", urx);
    pdc_check_number(pdc, "ury", ury);

    if (type == nullptr || *type == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "type");
    // The lookup ignores case, so "link" and "Link" give the same type.
    int atype = pdc_get_keycode_ci(type, pdf_annottype_pdfkeylist);
    if (atype == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "type", type);
    const char *tname = type_name(atype);

    if (ds->pdfa != 0 && atype == ann_fileattachment)
        pdf_raise<PDF_E_FILE_ATTACHMENTS_NOT_ALLOWED_PDFA>(pdc);
    if (ds->pdfa != 0 && atype == ann_movie)
        pdf_raise<PDF_E_ANNOTS_NOT_ALLOWED>(pdc, "Movie");
    if (ds->pdfx >= 1 && ds->pdfx <= 5 && atype == ann_fileattachment)
        pdf_raise<PDF_E_FILE_ATTACHMENTS_NOT_ALLOWED_PDFX1>(pdc);
    if ((atype == ann_polygon || atype == ann_polyline) && compat < PDF_1_5)
        pdf_raise<PDC_E_PAR_REQ_PDF>(pdc, type, "1.5");
    /* movies are gone from PDF 2.0 */
    if (atype == ann_movie && compat >= PDF_2_0)
        pdf_raise<PDF_E_NOT_SUPP_PDF>(pdc, "Movie annotations", pdc_get_pdf_fullversion(compat));

    // Parsed before pdf_new_annot, so a malformed option list raises its error while the page's
    // list is still unchanged.
    pdc_optlist_guard res(pdc, optlist, create_annot_options);
    pdc_resopt *r = res.get();

    pdf_annot &a = pdf_new_annot(p, atype);
    // The annotation entries annotcolor and interiorcolor allow CMYK only from PDF 1.7 on. The
    // FreeText option fillcolor passes its own limit and allows it at any version.
    int maxcolor = (compat >= PDF_1_7 ? color_cmyk : color_rgb) + 1;

    /* options that don't serve this type */
    auto serves = [&](const char *name) {
        for (const annot_option_types &t : annot_types_table)
            if (std::strcmp(t.name, name) == 0)
                return (t.mask & atype) != 0;
        return true;
    };
    // Like serves, but also true for options marked as stored: createdate on a Link is warned
    // about and still taken.
    auto usable = [&](const char *name) {
        for (const annot_option_types &t : annot_types_table)
            if (std::strcmp(t.name, name) == 0)
                return (t.mask & atype) != 0 || t.stored;
        return true;
    };
    if (r != nullptr)
        for (const annot_option_types &t : annot_types_table)
            if ((t.mask & atype) == 0 && !t.silent &&
                pdc_get_optvalues(t.name, r, nullptr, nullptr) != 0)
                pdc_warning<PDF_E_OPT_ANNOT_TYPE>(pdc, t.name, tname);

    pdc_bool flag;
    char **sv = nullptr;
    bool fillcolor_given = false;

    // Comes before pdf_init_rectangle, which needs to know whether the corners are in user
    // coordinates.
    if (r != nullptr && pdc_get_optvalues("usercoordinates", r, &flag, nullptr) != 0)
        a.usercoordinates = flag;
    pdf_init_rectangle(p, a, llx, lly, urx, ury);
    const pdc_matrix &ctm = current_ctm(p);
    // The square root of the determinant gives one mean factor for lengths that have no direction.
    // Factors of 2 and 8 along the axes give sqrt(16) = 4; a pure rotation gives 1.
    double scale = std::sqrt(std::fabs(ctm.a * ctm.d - ctm.b * ctm.c));

    if (r != nullptr) {
        // An encoding given as an option replaces the one pdf_new_annot took from the parameters.
        // Every hypertext string below is read with enc and cp, the custom entries included.
        if (pdc_get_optvalues("hypertextencoding", r, nullptr, nullptr) != 0)
            a.hypertextencoding = pdf_get_hypertextencoding_opt(p, r, &a.hypertextcodepage,
                                                                pdc_true);
        int enc = a.hypertextencoding, cp = a.hypertextcodepage;
        // Handled ahead of the ordinary options so that a.custommask is complete when check_alrdef
        // is first called.
        int n = pdc_get_optvalues("custom", r, nullptr, &sv);
        if (n > 0)
            a.custommask = check_customlist(p, a, sv, n);

        bool has = false;
        std::string v = pdf_hyper_optstring(p, "name", r, enc, cp, &has);
        if (has) {
            check_alrdef(p, a, "name", 8192);
            a.name = v;
        }
        if (serves("parentname") && pdc_get_optvalues("parentname", r, nullptr, &sv) != 0)
            a.parentname = sv[0];
        if (serves("popup") && pdc_get_optvalues("popup", r, nullptr, &sv) != 0)
            a.popup = sv[0];
        a.title = pdf_hyper_optstring(p, "title", r, enc, cp);
        if (serves("subject"))
            a.subject = pdf_hyper_optstring(p, "subject", r, enc, cp);

        parse_color(p, r, "annotcolor", maxcolor, &a.annotcolor);
        pdc_get_optvalues("borderstyle", r, &a.borderstyle, nullptr);
        n = pdc_get_optvalues("dasharray", r, a.dasharray, nullptr);
        // A single value serves as both dash and gap: 3 is stored as 3 3.
        if (n == 1)
            a.dasharray[1] = a.dasharray[0];
        if (n > 0 && a.borderstyle != 1)
            pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "dasharray");
        pdc_get_optvalues("linewidth", r, &a.linewidth, nullptr);
        if (pdc_get_optvalues("opacity", r, &a.opacity, nullptr) != 0) {
            // Ask right after fetching opacity, as the test refers to the option fetched last. A
            // value of 50% becomes 0.5, and the PDF/A check below compares the converted value, so
            // 100% passes as 1.
            if (pdc_is_lastopt_percent(r, 0))
                a.opacity /= 100;
            if (ds->pdfa != 0 && a.opacity != 1)
                pdf_raise<PDF_E_OPT_NOT_ALLOWED_PDFA>(pdc, "opacity");
        }

        // May replace the rectangle and its outline, so it comes before polylinelist, which
        // overrides the outline, and before permute_coordinates, which reorders it.
        if (serves("template") && pdc_get_optvalues("template", r, nullptr, &sv) != 0)
            apply_template(p, a, sv[0]);

        if (serves("highlight"))
            pdc_get_optvalues("highlight", r, &a.highlight, nullptr);
        if (pdc_get_optvalues("display", r, &a.display, nullptr) != 0 && ds->pdfa != 0 &&
            a.display != 4)
            pdf_raise<PDF_E_OPT_NOT_ALLOWED_PDFA>(pdc, "display");
        for (const char *key : {"zoom", "rotate"}) {
            if (pdc_get_optvalues(key, r, &flag, nullptr) == 0)
                continue;
            // Only switching the flag on is refused; an explicit false agrees with the PDF/A
            // default.
            if (ds->pdfa != 0 && atype == ann_text && flag)
                pdf_raise<PDF_E_OPT_NOT_ALLOWED_TEXT>(pdc, key);
            (key[0] == 'z' ? a.zoom : a.rotate) = flag;
        }
        pdc_get_optvalues("readonly", r, &a.readonly, nullptr);
        pdc_get_optvalues("locked", r, &a.locked, nullptr);
        pdc_get_optvalues("lockedcontents", r, &a.lockedcontents, nullptr);
        if (serves("open") && pdc_get_optvalues("open", r, &a.open, nullptr) != 0)
            check_alrdef(p, a, "open", 16384);
        if (usable("createdate"))
            pdc_get_optvalues("createdate", r, &a.createdate, nullptr);

        if (serves("fillcolor"))
            fillcolor_given = parse_color(p, r, "fillcolor", color_cmyk + 1, &a.fillcolor, false);
        if (serves("alignment"))
            pdc_get_optvalues("alignment", r, &a.alignment, nullptr);
        if (serves("font"))
            pdc_get_optvalues("font", r, &a.font, nullptr);
        // A size in user coordinates is brought to page scale: 12 under a matrix that scales by 2
        // is stored as 24.
        if (serves("fontsize") && pdc_get_optvalues("fontsize", r, &a.fontsize, nullptr) != 0 &&
            a.usercoordinates)
            a.fontsize *= scale;
        if (serves("orientate"))
            pdc_get_optvalues("orientate", r, &a.orientate, nullptr);

        bool has_contents = false;
        // Relies on a.font having been read above. A FreeText without a font takes the other
        // branch and is refused further down, where the font is required.
        if (atype == ann_freetext && a.font != -1) {
            /* the text of a FreeText is read in the encoding of its font */
            char *text = nullptr;
            if (pdf_get_opt_textlist(p, "contents", r, pdf_get_font(p, a.font), nullptr, &text,
                                     nullptr) > 0) {
                has_contents = true;
                size_t n = 0;
                // The text consists of two-byte units, so only a pair of zero bytes ends it;
                // single zero bytes occur within ordinary characters.
                while (text[n] != 0 || text[n + 1] != 0)
                    n += 2;
                v.assign(text, n);   /* the option list keeps the converted value */
            }
        } else {
            v = pdf_hyper_optstring(p, "contents", r, enc, cp, &has_contents);
        }
        if (has_contents) {
            check_alrdef(p, a, "contents", 8);
            a.contents = v;
        }

        if (atype == ann_link) {
            // destination wins over destname, with a warning if both are given. An action further
            // down displaces either of them.
            if (pdc_get_optvalues("destination", r, nullptr, &sv) != 0) {
                a.dest.reset(pdf_parse_destination_optlist(p, sv[0], 0, pdf_locallink));
                if (pdc_get_optvalues("destname", r, nullptr, nullptr) != 0)
                    pdc_warning<PDC_E_OPT_IGNORED_SPEC>(pdc, "destname", "destination");
            } else {
                a.dest.reset(pdf_get_option_destname(p, r, enc, cp));
            }
        }

        if (serves("filename") && pdc_get_optvalues("filename", r, nullptr, &sv) != 0) {
            char *fn = pdf_get_opt_filename(p, "filename", r, enc, cp);
            if (fn != nullptr) {
                // The record keeps its own copy, and the buffer from pdf_get_opt_filename is freed
                // here.
                a.filename = fn;
                pdc_free(pdc, fn);
            }
            if (atype == ann_fileattachment) {
                char *utf8 = nullptr;
                pdf_get_opt_hypertext_ext(p, "filename", r, enc, cp, &utf8, nullptr,
                                          PDF_HYPERTEXT_UTF8);
                a.filetext = utf8 != nullptr ? utf8 : "";
                // Also fills in a.filesize. If no name comes back, a.openfilename stays empty and
                // pdf_delete_annots_list has nothing to unlock.
                char *open = pdf_get_open_filename(p, a.filetext.c_str(), &a.filesize);
                if (open != nullptr) {
                    a.openfilename = open;
                    pdc_free(pdc, open);
                }
            } else {
                a.filetext = pdf_hyper_optstring(p, "filename", r, enc, cp);
            }
        }
        if (serves("mimetype") && pdc_get_optvalues("mimetype", r, nullptr, &sv) != 0)
            a.mimetype = sv[0];
        if (serves("iconname") && pdc_get_optvalues("iconname", r, nullptr, &sv) != 0) {
            check_alrdef(p, a, "iconname", 4096);
            // The three lists use overlapping codes, so the code must be turned back into a name
            // with the list it came from.
            const pdc_keyconn *icons = atype == ann_stamp ? stamp_iconnames_pdfkeylist
                                       : atype == ann_fileattachment
                                           ? pdf_attach_iconnames_pdfkeylist
                                           : pdf_text_iconnames_pdfkeylist;
            int ic = pdc_get_keycode_ci(sv[0], icons);
            if (ic == PDC_NO_KEYCODE)
                pdf_raise<PDC_E_OPT_BAD_KEYWORD>(pdc, "iconname",
                                                 pdc_errprintf(pdc, "%.*s", 256, sv[0]));
            // Stores the list's spelling: a client's "pushpin" is kept as "PushPin".
            a.iconname = pdc_get_keyword(ic, icons);
        }

        // One test covers inreplyto, replyto, statemodel and state, which have the same mask in
        // annot_types_table.
        if (serves("inreplyto")) {
            std::string irt = pdf_hyper_optstring(p, "inreplyto", r, enc, cp, &has);
            if (has) {
                // The target must be an annotation created earlier with the option name, as names
                // enter this tree only near the end of this function. For the same reason an
                // annotation can't find its own new name here.
                a.inreplyto_id = pdf_get_id_from_nametree(p, names_annots, irt.c_str());
                if (a.inreplyto_id == PDC_BAD_ID)
                    pdf_raise<PDF_E_ANNOT_REPLY_NOT>(pdc,
                                                     pdc_errprintf(pdc, "%.*s", 256, irt.c_str()));
            }
            if (pdc_get_optvalues("replyto", r, &a.replyto, nullptr) != 0 && !has)
                pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "inreplyto");
            bool has_model = pdc_get_optvalues("statemodel", r, &a.statemodel, nullptr) != 0;
            if (pdc_get_optvalues("state", r, &a.state, nullptr) != 0) {
                if (!has_model)
                    pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "statemodel");
                // Model 2 (Marked) takes states 2 and 3, the model Review takes 4 and above. So
                // statemodel=Review with state=Marked fails, since 2 is below 4.
                bool ok = a.statemodel == 2 ? (a.state == 2 || a.state == 3) : a.state >= 4;
                if (!ok)
                    pdf_raise<PDC_E_OPT_BAD_KEYWORD>(pdc, "state",
                                                     pdc_get_keyword(a.state, state_pdfkeylist));
            }
        }

        if (serves("endingstyles") &&
            pdc_get_optvalues("endingstyles", r, a.endingstyles, nullptr) != 0 &&
            compat < PDF_1_6 && (a.endingstyles[0] == 9 || a.endingstyles[1] == 9))
            pdf_raise<PDC_E_OPT_NOT_SUPP>(pdc, "Slash", pdc_get_pdf_fullversion(compat));
        if (serves("interiorcolor"))
            parse_color(p, r, "interiorcolor", maxcolor, &a.interiorcolor);
        if (serves("cloudy"))
            pdc_get_optvalues("cloudy", r, &a.cloudy, nullptr);

        if (serves("leaderlength")) {
            n = pdc_get_optvalues("leaderlength", r, a.leaderlength, nullptr);
            // Only the second length must not be negative; the first may have either sign.
            if (n > 1 && a.leaderlength[1] < 0)
                pdf_raise<PDC_E_OPT_BAD_NUM>(pdc, "leaderlength",
                                             pdc_errprintf(pdc, "%f", a.leaderlength[1]));
            // Lengths are scaled by the mean factor only and not rotated, unlike the points of
            // line, which go through the full matrix.
            if (a.usercoordinates) {
                a.leaderlength[0] *= scale;
                a.leaderlength[1] *= scale;
            }
            if (pdc_get_optvalues("leaderoffset", r, &a.leaderoffset, nullptr) != 0 &&
                a.usercoordinates)
                a.leaderoffset *= scale;
            if (pdc_get_optvalues("captionoffset", r, a.captionoffset, nullptr) != 0 &&
                a.usercoordinates) {
                a.captionoffset[0] *= scale;
                a.captionoffset[1] *= scale;
            }
            pdc_get_optvalues("showcaption", r, &a.showcaption, nullptr);
            pdc_get_optvalues("captionposition", r, &a.captionposition, nullptr);
        }

        // Room for the longest list read into it, the 6 numbers of calloutline; line uses 4.
        double nums[6];
        if (atype == ann_line && pdc_get_optvalues("line", r, nums, nullptr) != 0) {
            if (a.usercoordinates) {
                pdc_transform_point(&ctm, nums[0], nums[1], &nums[0], &nums[1]);
                pdc_transform_point(&ctm, nums[2], nums[3], &nums[2], &nums[3]);
            }
            a.line.assign(nums, nums + 4);
        }

        if (serves("polylinelist") && (n = pdc_get_optvalues("polylinelist", r, nullptr, &sv)) > 0) {
            // For this option type the values are pdc_polyline structures, not strings, and n
            // counts polylines.
            const pdc_polyline *pl = reinterpret_cast<const pdc_polyline *>(sv);
            // Ink, Polygon and PolyLine accept any number of points from 2 up. The text markup
            // types need exactly 4 per polyline, one for each corner of a marked area.
            bool free_count = (atype & (ann_ink | ann_polygon | ann_polyline)) != 0;
            // Drops the outline made from the rectangle; a.rect itself stays as it was.
            a.polylines.clear();
            for (int i = 0; i < n; i++) {
                if (pl[i].np < 2 || (!free_count && pl[i].np != 4))
                    pdf_raise<PDF_E_OPT_BAD_NUM>(pdc, "polylinelist");
                pdf_points pts(pl[i].p, pl[i].p + pl[i].np);
                if (a.usercoordinates)
                    for (pdc_vector &pt : pts)
                        pdc_transform_point(&ctm, pt.x, pt.y, &pt.x, &pt.y);
                a.polylines.push_back(std::move(pts));
            }
        } else {
            // Only the outline derived from the rectangle is reordered. Points given in
            // polylinelist keep the client's order.
            permute_coordinates(a);
        }

        if (atype == ann_freetext && (n = pdc_get_optvalues("calloutline", r, nums, nullptr)) > 0) {
            if (a.usercoordinates)
                for (int i = 0; i + 1 < n; i += 2)
                    pdc_transform_point(&ctm, nums[i], nums[i + 1], &nums[i], &nums[i + 1]);
            // A FreeText keeps its callout line in the same field as a Line its end points: 4 or 6
            // numbers, that is 2 or 3 points.
            a.line.assign(nums, nums + n);
        }

        if (pdc_get_optvalues("action", r, nullptr, &sv) != 0) {
            if (compat >= PDF_1_7 && atype != ann_link)
                pdf_raise<PDF_E_OPT_ACTION_NOT>(pdc, tname);
            // An action and a destination exclude each other. The action stays, and the warning
            // names whichever of the two destination options the client used.
            if (a.dest) {
                a.dest.reset();
                pdc_warning<PDC_E_OPT_IGNORED_SPEC>(
                    pdc, pdc_get_optvalues("destination", r, nullptr, nullptr) ? "destination"
                                                                               : "destname",
                    "action");
            }
            // The result is not used here; the record keeps the text of the list in a.actionlist.
            pdf_parse_and_write_actionlist(p, event_annotation, nullptr, sv[0]);
            a.actionlist = sv[0];
        }

        if (serves("createrichtext") && pdc_get_optvalues("createrichtext", r, nullptr, &sv) != 0)
            a.richtext = pdf_create_annot_richtext(p, sv[0]);

        pdc_get_optvalues("layer", r, &a.layer, nullptr);
        if (atype == ann_movie) {
            int poster;
            if (pdc_get_optvalues("movieposter", r, &poster, nullptr) != 0)
                a.poster = poster < 0 ? poster : pdf_get_xobject(p, poster);
            pdc_get_optvalues("showcontrols", r, &a.showcontrols, nullptr);
            pdc_get_optvalues("playmode", r, &a.playmode, nullptr);
            pdc_get_optvalues("windowscale", r, &a.windowscale, nullptr);
            n = pdc_get_optvalues("windowposition", r, a.windowposition, nullptr);
            if (n == 1)
                a.windowposition[1] = a.windowposition[0];
            pdc_get_optvalues("soundvolume", r, &a.soundvolume, nullptr);
        }
    } else {
        // Without options the outline still has to be put into the order for text markup.
        permute_coordinates(a);
    }

    // The object id is fixed now because the name tree entry refers to it. Later annotations find
    // it there through inreplyto.
    if (!a.name.empty()) {
        a.obj_id = pdc_alloc_id(p->output);
        pdf_insert_name(p, a.name.c_str(), names_annots, a.obj_id);
    }
    /* the library's white border; under PDF/A without an RGB output intent
     * the entry is left out and the reader draws no border */
    if ((atype == ann_square || atype == ann_circle) && a.annotcolor.type == color_none &&
        pdf_annot_colors_allowed(p)) {
        a.annotcolor.type = color_rgb;
        a.annotcolor.value[0] = a.annotcolor.value[1] = a.annotcolor.value[2] = 1;
    }

    // The required values are checked outside the option block, so a call without any options is
    // caught too.
    if (atype == ann_freetext && a.font == -1)
        pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "font");
    if (atype == ann_freetext && a.fontsize == 0)
        pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "fontsize");
    if ((atype == ann_fileattachment || atype == ann_movie) && a.filename.empty())
        pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "filename");
    if (atype == ann_line && a.line.empty())
        pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "line");
    // Asks the option list and not a.polylines, which already holds the outline of the rectangle.
    if ((atype & (ann_ink | ann_polygon | ann_polyline)) &&
        (r == nullptr || pdc_get_optvalues("polylinelist", r, nullptr, nullptr) == 0))
        pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "polylinelist");

    // Comes after the checks for font and fontsize, which the appearance needs. The handle is
    // stored as option list text, the same form apply_template keeps, so a.templ has one format
    // for both origins.
    if (atype == ann_freetext && a.templ.empty()) {
        /* the page is suspended meanwhile; its list of annotations stays */
        const int templ = freetext_appearance(p, a, fillcolor_given);
        if (templ >= 0)
            a.templ = "normal=" + std::to_string(client_handle(p, templ));
    }

    if (r != nullptr && pdc_get_optvalues("usematchbox", r, nullptr, &sv) != 0) {
        // Five points for each polygon, and at most 64 polygons.
        pdc_vector boxes[5 * 64];
        int nb = pdf_get_matchbox_polygons(p, sv[0], boxes, 64);
        pdf_annot_list *list = pdf_get_annots_list(p, pdc_false);
        // No polygon means no annotation. The record is taken back, and a list left empty is
        // deleted with the page's pointer cleared, so the page looks as if it never had one. The
        // reference a is dead from here on, hence the return.
        if (nb == 0) {
            list->items.pop_back();
            if (list->items.empty()) {
                pdf_get_pages(p)->curr_pg->annots = nullptr;
                delete list;
            }
            return;
        }
        // The filled record becomes the pattern: it is copied out, removed, and pushed back once
        // per polygon. From here on a must not be used.
        pdf_annot first = list->items.back();
        list->items.pop_back();
        for (int i = 0; i < nb; i++) {
            pdf_annot b = first;
            // The first record keeps the object id, which the name tree may refer to. The others
            // start without one and are marked as copies, so pdf_delete_annots_list releases a
            // locked file only once.
            if (i > 0) {
                b.obj_id = PDC_BAD_ID;
                b.copy = 1;
            }
            b.usercoordinates = 1;
            pdf_points pts(boxes + 5 * i, boxes + 5 * i + 5);
            // Matchbox polygons are always transformed by the current matrix, whatever the option
            // usercoordinates says.
            for (pdc_vector &pt : pts)
                pdc_transform_point(&ctm, pt.x, pt.y, &pt.x, &pt.y);
            // Taken before permute_coordinates, while the first four points are still the corners
            // in their original order.
            pdc_polyline2rect(pts.data(), 4, &b.rect);
            b.polylines = {pts};
            permute_coordinates(b);
            b.structparent = pdf_tagged_annot_structparent(p, &b.obj_id);
            list->items.push_back(std::move(b));
        }
        return;
    }
    if (compat >= PDF_1_5) {
        // Gets the address of the object id so that it can set one. A negative result leaves
        // a.structparent at its default.
        int sp = pdf_tagged_annot_structparent(p, &a.obj_id);
        if (sp >= 0)
            a.structparent = sp;
    }
}
