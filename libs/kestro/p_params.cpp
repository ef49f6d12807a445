/* Parameters: the table of names with their scopes, and the set and get
 * functions behind PDF_set_parameter, PDF_set_value, PDF_get_parameter,
 * PDF_get_value and PDF_set_option. */
#include "p_params.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "p_color.h"
#include "p_document.h"
#include "p_gstate.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_image.h"
#include "p_hyper.h"
#include "p_hypertext.h"
#include "p_page.h"
#include "pc_file.h"
#include "pc_resource.h"
#include "pc_util.h"

// Turns a client's parameter name and its text or number into a change to, or a reading of, the
// state of one PDF object. One macro list expands into both an enum and a descriptor table, so the
// index that pdf_get_index finds is also the case label in the set and get switches. Apart from a
// few names answered at once, a call looks up the name, checks the scope, then stores or fetches
// the value or hands it to page, colour, font or hypertext code. pdf_init_params_state must run
// first. pdf__set_option stands apart: it parses an option list with its own table.
const pdc_keyconn pdf_renderingintent_pdfkeylist[] = {
    {"Auto", 0},
    {"AbsoluteColorimetric", 1},
    {"RelativeColorimetric", 2},
    {"Saturation", 3},
    {"Perceptual", 4},
    PDC_KEY_TERMINATE
};

// Shared by jovusebox and the four view and print area parameters. Setting turns a keyword into
// its code, and pdc_get_keyword turns the code back, so a code must stay unique within the list.
const pdc_keyconn pdf_usebox_keylist[] = {
    {"art", 1},
    {"bleed", 2},
    {"crop", 3},
    {"media", 4},
    {"trim", 5},
    {"jovusebox", 6},
    PDC_KEY_TERMINATE
};

// There is no utf32 entry here on purpose of the callers: textformat and hypertextformat refuse
// that keyword, and textformat_value adds it by hand for apitextformat.
const pdc_keyconn pdf_textformat_keylist[] = {
    {"auto", pdc_auto},
    {"auto2", pdc_auto2},
    {"bytes", pdc_bytes},
    {"bytes2", pdc_bytes2},
    {"utf8", pdc_utf8},
    {"utf16", pdc_utf16},
    {"utf16be", pdc_utf16be},
    {"utf16le", pdc_utf16le},
    PDC_KEY_TERMINATE
};

// The codes are stored as they are in p->params->glyphcheck and passed on to the text state. The
// starting value -2 set in pdf_init_params_state is the code of "replace".
const pdc_keyconn pdf_glyphcheck_keylist[] = {
    {"none", 0},
    {"error", -1},
    {"replace", -2},
    PDC_KEY_TERMINATE
};

namespace {

/* scope masks of the table */
constexpr int S_ANY = pdf_state_all;
// The masks are bit sets. pdf_get_index ANDs a row's mask with the current scope, so one common
// bit is enough to allow the call. Parameters with S_OBJ can be set in object scope but no longer
// once the scope is document or page.
constexpr int S_OBJ = pdf_state_object;
constexpr int S_DOC = pdf_state_document;
constexpr int S_DOCPAGE = pdf_state_document | pdf_state_page;
constexpr int S_PAGEPATH = pdf_state_page | pdf_state_path;
constexpr int S_CONT = pdf_state_content;
constexpr int S_DOCCONT = pdf_state_document | pdf_state_content;
constexpr int S_CONTPATH = pdf_state_content | pdf_state_path;
constexpr int S_DOCCONTPATH = pdf_state_document | pdf_state_content | pdf_state_path;

/* One row per parameter, in table order:
 * id, name, modifier must be zero, get checks the scope, deprecated, scopes */
#define PDF_PARAMETERS                                                        \
    X(openwarning, "openwarning", 1, 1, 6, S_ANY)                             \
    X(compress, "compress", 1, 1, 0, S_DOCPAGE)                               \
    X(flush, "flush", 1, 1, 6, S_ANY)                                         \
    X(resourcefile, "resourcefile", 1, 1, 0, S_ANY)                           \
    X(compatibility, "compatibility", 1, 0, 6, S_OBJ)                         \
    X(pdfx, "pdfx", 1, 1, 6, S_OBJ)                                           \
    X(SearchPath, "SearchPath", 0, 1, 0, S_ANY)                               \
    X(asciifile, "asciifile", 1, 1, 0, S_ANY)                                 \
    X(warning, "warning", 1, 1, 7, S_ANY)                                     \
    X(errorpolicy, "errorpolicy", 1, 1, 0, S_ANY)                             \
    X(trace, "trace", 1, 1, 7, S_ANY)                                         \
    X(tracefile, "tracefile", 1, 1, 7, S_ANY)                                 \
    X(tracemsg, "tracemsg", 1, 1, 7, S_ANY)                                   \
    X(logging, "logging", 1, 1, 0, S_ANY)                                     \
    X(logmsg, "logmsg", 1, 1, 0, S_ANY)                                       \
    X(userlog, "userlog", 1, 1, 0, S_ANY)                                     \
    X(charref, "charref", 1, 1, 0, S_ANY)                                     \
    X(escapesequence, "escapesequence", 1, 1, 0, S_ANY)                       \
    X(honorlang, "honorlang", 1, 1, 8, S_ANY)                                 \
    X(string, "string", 0, 1, 0, S_ANY)                                       \
    X(scope, "scope", 1, 1, 0, S_ANY)                                         \
    X(floatdigits, "floatdigits", 1, 1, -1, S_ANY)                            \
    X(binding, "binding", 1, 1, -1, S_ANY)                                    \
    X(objorient, "objorient", 1, 1, -1, S_ANY)                                \
    X(hastobepos, "hastobepos", 1, 1, -1, S_ANY)                              \
    X(unicaplang, "unicaplang", 1, 1, -1, S_ANY)                              \
    X(apitextformat, "apitextformat", 1, 1, -1, S_ANY)                        \
    X(debug, "debug", 1, 1, -1, S_ANY)                                        \
    X(nodebug, "nodebug", 1, 1, -1, S_ANY)                                    \
    X(ptfrun, "ptfrun", 1, 1, -1, S_ANY)                                      \
    X(disablepool, "disablepool", 1, 1, -1, S_ANY)                            \
    X(smokerun, "smokerun", 1, 1, -1, S_ANY)                                  \
    X(unismokerun, "unismokerun", 1, 1, -1, S_ANY)                            \
    X(configuration, "configuration", 1, 1, -1, S_ANY)                        \
    X(maxfilehandles, "maxfilehandles", 1, 1, -1, S_OBJ)                      \
    X(filenamehandling, "filenamehandling", 1, 1, 0, S_ANY)                   \
    X(major, "major", 1, 1, 0, S_ANY)                                         \
    X(minor, "minor", 1, 1, 0, S_ANY)                                         \
    X(revision, "revision", 1, 1, 0, S_ANY)                                   \
    X(version, "version", 1, 1, 0, S_ANY)                                     \
    X(pagewidth, "pagewidth", 1, 1, 0, S_PAGEPATH)                            \
    X(pageheight, "pageheight", 1, 1, 0, S_PAGEPATH)                          \
    X(CropBox_llx, "CropBox/llx", 1, 1, 6, S_PAGEPATH)                        \
    X(CropBox_lly, "CropBox/lly", 1, 1, 6, S_PAGEPATH)                        \
    X(CropBox_urx, "CropBox/urx", 1, 1, 6, S_PAGEPATH)                        \
    X(CropBox_ury, "CropBox/ury", 1, 1, 6, S_PAGEPATH)                        \
    X(BleedBox_llx, "BleedBox/llx", 1, 1, 6, S_PAGEPATH)                      \
    X(BleedBox_lly, "BleedBox/lly", 1, 1, 6, S_PAGEPATH)                      \
    X(BleedBox_urx, "BleedBox/urx", 1, 1, 6, S_PAGEPATH)                      \
    X(BleedBox_ury, "BleedBox/ury", 1, 1, 6, S_PAGEPATH)                      \
    X(TrimBox_llx, "TrimBox/llx", 1, 1, 6, S_PAGEPATH)                        \
    X(TrimBox_lly, "TrimBox/lly", 1, 1, 6, S_PAGEPATH)                        \
    X(TrimBox_urx, "TrimBox/urx", 1, 1, 6, S_PAGEPATH)                        \
    X(TrimBox_ury, "TrimBox/ury", 1, 1, 6, S_PAGEPATH)                        \
    X(ArtBox_llx, "ArtBox/llx", 1, 1, 6, S_PAGEPATH)                          \
    X(ArtBox_lly, "ArtBox/lly", 1, 1, 6, S_PAGEPATH)                          \
    X(ArtBox_urx, "ArtBox/urx", 1, 1, 6, S_PAGEPATH)                          \
    X(ArtBox_ury, "ArtBox/ury", 1, 1, 6, S_PAGEPATH)                          \
    X(FontAFM, "FontAFM", 0, 1, 0, S_ANY)                                     \
    X(FontPFM, "FontPFM", 0, 1, 0, S_ANY)                                     \
    X(FontOutline, "FontOutline", 0, 1, 0, S_ANY)                             \
    X(HostFont, "HostFont", 0, 1, 0, S_ANY)                                   \
    X(Encoding, "Encoding", 0, 1, 0, S_ANY)                                   \
    X(fontwarning, "fontwarning", 1, 1, 7, S_ANY)                             \
    X(font, "font", 1, 1, 0, S_CONT)                                          \
    X(fontsize, "fontsize", 1, 1, 0, S_CONT)                                  \
    X(subsetlimit, "subsetlimit", 1, 1, 7, S_ANY)                             \
    X(subsetminsize, "subsetminsize", 1, 1, 7, S_ANY)                         \
    X(autosubsetting, "autosubsetting", 1, 1, 7, S_ANY)                       \
    X(autocidfont, "autocidfont", 1, 1, 7, S_ANY)                             \
    X(unicodemap, "unicodemap", 1, 1, 7, S_ANY)                               \
    X(fontname, "fontname", 1, 1, 7, S_CONT)                                  \
    X(fontstyle, "fontstyle", 1, 1, 7, S_CONT)                                \
    X(fontencoding, "fontencoding", 1, 1, 7, S_CONT)                          \
    X(monospace, "monospace", 1, 1, 7, S_CONT)                                \
    X(fontmaxcode, "fontmaxcode", 0, 1, 7, S_ANY)                             \
    X(ascender, "ascender", 0, 1, 7, S_ANY)                                   \
    X(descender, "descender", 0, 1, 7, S_ANY)                                 \
    X(capheight, "capheight", 0, 1, 7, S_ANY)                                 \
    X(xheight, "xheight", 0, 1, 7, S_ANY)                                     \
    X(ascenderfaked, "ascenderfaked", 0, 1, 7, S_ANY)                         \
    X(descenderfaked, "descenderfaked", 0, 1, 7, S_ANY)                       \
    X(capheightfaked, "capheightfaked", 0, 1, 7, S_ANY)                       \
    X(xheightfaked, "xheightfaked", 0, 1, 7, S_ANY)                           \
    X(textx, "textx", 1, 1, 0, S_CONT)                                        \
    X(texty, "texty", 1, 1, 0, S_CONT)                                        \
    X(leading, "leading", 1, 1, 0, S_DOCCONT)                                 \
    X(textrise, "textrise", 1, 1, 0, S_DOCCONT)                               \
    X(textrendering, "textrendering", 1, 1, 0, S_DOCCONT)                     \
    X(charspacing, "charspacing", 1, 1, 0, S_DOCCONT)                         \
    X(wordspacing, "wordspacing", 1, 1, 0, S_DOCCONT)                         \
    X(italicangle, "italicangle", 1, 1, 0, S_DOCCONT)                         \
    X(underlinewidth, "underlinewidth", 1, 1, 0, S_DOCCONT)                   \
    X(strokewidth, "strokewidth", 1, 1, 0, S_DOCCONT)                         \
    X(underlineposition, "underlineposition", 1, 1, 0, S_DOCCONT)             \
    X(horizscaling, "horizscaling", 1, 1, 0, S_DOCCONT)                       \
    X(fakebold, "fakebold", 1, 1, 0, S_DOCCONT)                               \
    X(decorationabove, "decorationabove", 1, 1, 0, S_DOCCONT)                 \
    X(underline, "underline", 1, 1, 0, S_DOCCONT)                             \
    X(overline, "overline", 1, 1, 0, S_DOCCONT)                               \
    X(strikeout, "strikeout", 1, 1, 0, S_DOCCONT)                             \
    X(kerning, "kerning", 1, 1, 0, S_ANY)                                     \
    X(textformat, "textformat", 1, 1, 0, S_ANY)                               \
    X(glyphwarning, "glyphwarning", 1, 1, 7, S_ANY)                           \
    X(glyphcheck, "glyphcheck", 1, 1, 0, S_ANY)                               \
    X(currentx, "currentx", 1, 1, 0, S_CONTPATH)                              \
    X(currenty, "currenty", 1, 1, 0, S_CONTPATH)                              \
    X(fillrule, "fillrule", 1, 1, 0, S_CONT)                                  \
    X(topdown, "topdown", 1, 0, 0, S_DOC)                                     \
    X(ctm_a, "ctm_a", 1, 1, 0, S_CONT)                                        \
    X(ctm_b, "ctm_b", 1, 1, 0, S_CONT)                                        \
    X(ctm_c, "ctm_c", 1, 1, 0, S_CONT)                                        \
    X(ctm_d, "ctm_d", 1, 1, 0, S_CONT)                                        \
    X(ctm_e, "ctm_e", 1, 1, 0, S_CONT)                                        \
    X(ctm_f, "ctm_f", 1, 1, 0, S_CONT)                                        \
    X(iccprofilegray, "setcolor:iccprofilegray", 1, 1, 0, S_DOCCONT)          \
    X(iccprofilergb, "setcolor:iccprofilergb", 1, 1, 0, S_DOCCONT)            \
    X(iccprofilecmyk, "setcolor:iccprofilecmyk", 1, 1, 0, S_DOCCONT)          \
    X(image_iccprofile, "image:iccprofile", 0, 1, 8, S_DOCCONTPATH)           \
    X(iccwarning, "iccwarning", 1, 1, 7, S_ANY)                               \
    X(honoriccprofile, "honoriccprofile", 1, 1, 0, S_ANY)                     \
    X(icccomponents, "icccomponents", 0, 1, 0, S_ANY)                         \
    X(ICCProfile, "ICCProfile", 0, 1, 0, S_ANY)                               \
    X(StandardOutputIntent, "StandardOutputIntent", 0, 1, 0, S_ANY)           \
    X(renderingintent, "renderingintent", 1, 1, 0, S_ANY)                     \
    X(defaultrgb, "defaultrgb", 1, 1, 6, S_CONTPATH)                          \
    X(defaultgray, "defaultgray", 1, 1, 6, S_CONTPATH)                        \
    X(defaultcmyk, "defaultcmyk", 1, 1, 6, S_CONTPATH)                        \
    X(preserveoldpantonenames, "preserveoldpantonenames", 1, 1, 0, S_ANY)     \
    X(spotcolorlookup, "spotcolorlookup", 1, 1, 0, S_ANY)                     \
    X(imagewarning, "imagewarning", 1, 1, 7, S_ANY)                           \
    X(imagewidth, "imagewidth", 0, 1, 8, S_DOCCONTPATH)                       \
    X(imageheight, "imageheight", 0, 1, 8, S_DOCCONTPATH)                     \
    X(resx, "resx", 0, 1, 8, S_DOCCONTPATH)                                   \
    X(resy, "resy", 0, 1, 8, S_DOCCONTPATH)                                   \
    X(orientation, "orientation", 0, 1, 8, S_DOCCONTPATH)                     \
    X(inheritgstate, "inheritgstate", 1, 1, 6, S_ANY)                         \
    X(jov, "jov", 1, 1, 0, S_ANY)                                             \
    X(jovwarning, "jovwarning", 1, 1, 7, S_ANY)                               \
    X(jovusebox, "jovusebox", 1, 1, 6, S_ANY)                                 \
    X(jovstrict, "jovstrict", 1, 1, -1, S_ANY)                                \
    X(hypertextformat, "hypertextformat", 1, 1, 0, S_ANY)                     \
    X(hypertextencoding, "hypertextencoding", 1, 1, 0, S_ANY)                 \
    X(usercoordinates, "usercoordinates", 1, 1, 0, S_ANY)                     \
    X(usehypertextencoding, "usehypertextencoding", 1, 1, 0, S_ANY)           \
    X(hidetoolbar, "hidetoolbar", 1, 1, 6, S_DOCCONT)                         \
    X(hidemenubar, "hidemenubar", 1, 1, 6, S_DOCCONT)                         \
    X(hidewindowui, "hidewindowui", 1, 1, 6, S_DOCCONT)                       \
    X(fitwindow, "fitwindow", 1, 1, 6, S_DOCCONT)                             \
    X(centerwindow, "centerwindow", 1, 1, 6, S_DOCCONT)                       \
    X(displaydoctitle, "displaydoctitle", 1, 1, 6, S_DOCCONT)                 \
    X(nonfullscreenpagemode, "nonfullscreenpagemode", 1, 1, 6, S_DOCCONT)     \
    X(direction, "direction", 1, 1, 6, S_DOCCONT)                             \
    X(viewarea, "viewarea", 1, 1, 6, S_DOCCONT)                               \
    X(viewclip, "viewclip", 1, 1, 6, S_DOCCONT)                               \
    X(printarea, "printarea", 1, 1, 6, S_DOCCONT)                             \
    X(printclip, "printclip", 1, 1, 6, S_DOCCONT)                             \
    X(openaction, "openaction", 1, 1, 6, S_DOCCONT)                           \
    X(openmode, "openmode", 1, 1, 6, S_DOCCONT)                               \
    X(bookmarkdest, "bookmarkdest", 1, 1, 6, S_DOCCONT)                       \
    X(transition, "transition", 1, 1, 6, S_ANY)                               \
    X(duration, "duration", 1, 1, 6, S_ANY)                                   \
    X(base, "base", 1, 1, 6, S_DOCCONT)                                       \
    X(launchlink_parameters, "launchlink:parameters", 1, 1, 6, S_ANY)         \
    X(launchlink_operation, "launchlink:operation", 1, 1, 6, S_ANY)           \
    X(launchlink_defaultdir, "launchlink:defaultdir", 1, 1, 6, S_ANY)         \
    X(userpassword, "userpassword", 1, 1, 6, S_OBJ)                           \
    X(masterpassword, "masterpassword", 1, 1, 6, S_OBJ)                       \
    X(permissions, "permissions", 1, 1, 6, S_OBJ)                             \
    X(autospace, "autospace", 1, 1, 0, S_ANY)

// The enum values are row numbers of the macro list, so PP_ names and parms rows cannot drift
// apart. Some code does arithmetic on neighbours, though: the sixteen box coordinates, the four
// names ending in "faked" and the three iccprofile colour names must keep their order with nothing
// inserted between them.
enum pdf_parm_id {
#define X(id, name, modzero, getscope, depr, scopes) PP_##id,
    PDF_PARAMETERS
#undef X
    PP_end
};

// The rows are filled by position from the macro's arguments, so reordering these fields means
// changing the initializer in parms as well.
struct pdf_parm_descr {
    const char *name;
    // When set, the get functions reject a modifier whose integer part is not 0. When clear, the
    // modifier carries a handle or the number of a resource entry.
    int mod_zero;
    // Consulted for reading only; setting checks the scope regardless. compatibility and topdown
    // have 0 here, so they can be read in scopes where they cannot be set.
    int get_scope;
    // Positive is the release that deprecated the name, negative marks an unsupported name, 0 is
    // neither. It affects logging and does not stop the call.
    int deprecated;
    int scopes;
};

// The last row has an empty name and sits at index PP_end. The search in pdf_get_index stops
// there, so a real row must not have an empty name.
const pdf_parm_descr parms[] = {
#define X(id, name, modzero, getscope, depr, scopes) {name, modzero, getscope, depr, scopes},
    PDF_PARAMETERS
#undef X
    {"", 0, 0, 0, 0}
};

/* page boxes of the deprecated box parameters: art 0, bleed 1, crop 2,
 * media 3, trim 4 */
constexpr int PDF_BOX_ART = 0;
// These codes go to the page box functions and differ from those in pdf_usebox_keylist, where art
// is 1 and not 0. The two numberings must not be mixed.
constexpr int PDF_BOX_BLEED = 1;
constexpr int PDF_BOX_CROP = 2;
constexpr int PDF_BOX_MEDIA = 3;
constexpr int PDF_BOX_TRIM = 4;

/* text-state items */
enum {
    // The numbers are passed as plain integers to pdf_set_tstate and pdf_get_tstate, so they have
    // to agree with the numbering used there. The gaps are part of that numbering and should not
    // be closed up.
    TS_CHARSPACING = 0, TS_FONT = 2, TS_FONTSIZE = 3, TS_HORIZSCALING = 6,
    TS_ITALICANGLE = 7, TS_FAKEBOLD = 8, TS_DECORATIONABOVE = 9, TS_KERNING = 10,
    TS_OVERLINE = 14, TS_STRIKEOUT = 15, TS_STROKEWIDTH = 17, TS_TEXTFORMAT = 20,
    TS_TEXTRENDERING = 21, TS_TEXTRISE = 22, TS_LEADING = 23, TS_UNDERLINE = 24,
    TS_WORDSPACING = 25, TS_UNDERLINEWIDTH = 26, TS_UNDERLINEPOSITION = 27,
    TS_CHARREF = 29, TS_ESCAPESEQUENCE = 30, TS_GLYPHCHECK = 31, TS_TEXTX = 33,
    TS_TEXTY = 34
};

// Both results are string literals, so the get functions can return them without storing anything.
// They are also the words pdf_bool_value accepts, so a value that was read can be set again.
const char *bool_text(bool b)
{
    return b ? "true" : "false";
}

/* The integer part of a number, limited to the int range. */
int int_part(double value)
{
    // Truncation goes towards zero: 9.7 gives 9 and -0.5 gives 0. The limits are tested on the
    // truncated double because casting a double outside the int range is undefined in C++.
    double t = std::trunc(value);
    // Written as a negation so that a NaN, for which the comparison is false, also ends here and
    // yields INT_MIN and does not reach the cast.
    if (!(t >= INT_MIN))
        return INT_MIN;
    if (t > INT_MAX)
        return INT_MAX;
    return static_cast<int>(t);
}

/* Text keyword of a text-format parameter; 1206 for anything else. */
int textformat_value(PDF *p, const char *key, const char *value, bool withutf32)
{
    // The list is tried first. The utf32 fallback applies when the caller passes withutf32, which
    // pdf__set_parameter does for apitextformat and not for the other two formats.
    int code = pdc_get_keycode_ci(value, pdf_textformat_keylist);
    if (code == PDC_NO_KEYCODE && withutf32 && pdc_stricmp(value, "utf32") == 0)
        code = pdc_utf32;
    if (code == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_BAD_PAR_KEY>(p->core, value, key);
    return code;
}

// Maps a keyword to its code in the given list, ignoring case. A word outside the list, the empty
// string included, raises an error that names both the value and the key, before the caller has
// stored anything.
int keyword_value(PDF *p, const char *key, const char *value, const pdc_keyconn *keylist)
{
    int code = pdc_get_keycode_ci(value, keylist);
    if (code == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_BAD_PAR_KEY>(p->core, value, key);
    return code;
}

// Flags are addressed by a character. This and debug_flag apply the same cast to pdc_byte, so a
// character with its high bit set reaches the same slot when written and when read.
void set_debug_flag(PDF *p, int c, bool on)
{
    p->params->debug_flags[static_cast<pdc_byte>(c)] = on ? 1 : 0;
}

bool debug_flag(PDF *p, int c)
{
    return p->params->debug_flags[static_cast<pdc_byte>(c)] != 0;
}

/* text-state item that follows an object field while a page is open */
void set_tstate_if_page(PDF *p, double value, int item)
{
    // With no page open the value stays in the object's own field alone. Callers therefore store
    // the field first and then call this, which keeps the open page in step with it.
    if (p->page->ppt != nullptr)
        pdf_set_tstate(p, value, item);
}

/* Handle modifier of the get functions, tested for its type. */
int handle_modifier(PDF *p, int imod, int type)
{
    // The client's number is converted by pdf_handle_in before the check, because pdf_check_handle
    // and the functions called afterwards work with the converted handle. Use the returned value
    // and not imod from here on.
    int h = pdf_handle_in(p, imod);
    pdf_check_handle(p, h, type);
    return h;
}

// Accepts a null key, because pdf__get_value calls it before the key has been checked.
bool is_version_name(const char *key)
{
    return key != nullptr && (pdc_stricmp(key, "major") == 0 ||
                              pdc_stricmp(key, "minor") == 0 ||
                              pdc_stricmp(key, "revision") == 0);
}

}  // namespace

// Wraps a text in braces so that an option list parser reads it as one value, whatever spaces or
// braces it holds. For example a{b becomes {a\{b}, and a null or empty text becomes {}.
std::string pdf_optlist_quote(const char *value)
{
    std::string out = "{";
    // Counts the unbroken backslashes at the end of what has been copied, since a backslash
    // matters when it stands before a brace. In a\b it stays single.
    size_t run = 0;   /* backslashes just copied */
    for (const char *s = value != nullptr ? value : ""; *s; s++) {
        char c = *s;
        // The run has already been copied once, so adding run + 1 more gives the 2k + 1. With one
        // backslash before the brace, two are added, making three: the first two read as one
        // backslash and the third escapes the brace.
        if (c == '{' || c == '}') {
            /* k backslashes before a literal brace: 2k + 1 */
            out.append(run + 1, '\\');
            run = 0;
        } else {
            // Any character other than a backslash breaks the run, so backslashes further back are
            // no longer doubled.
            run = c == '\\' ? run + 1 : 0;
        }
        out.push_back(c);
    }
    /* backslashes at the end would escape the closing brace */
    out.append(run, '\\');
    // By now the trailing run has been doubled: a value ending in one backslash, such as c:\,
    // comes out as {c:\\}, and this brace still closes the group.
    out.push_back('}');
    return out;
}

/* ---------------------------------------------------------------------- */
/* the state                                                               */

void pdf_init_params_state(PDF *p)
{
    pdf_params_state *s = pdf_new_state<pdf_params_state>(p, "pdf_init_params_state");
    // Attached to p before the defaults are filled in; the set and get functions reach the state
    // through this pointer.
    p->params = s;
    s->errorpolicy = errpol_legacy;
    // The code of "replace" in pdf_glyphcheck_keylist.
    s->glyphcheck = -2;
    s->textformat = pdc_auto;
    s->kerning = pdc_true;
    // The three flags switched on here are the ones behind fontwarning, iccwarning and
    // honoriccprofile, so those read as "true" until a client changes them.
    s->debug_flags[static_cast<int>('F')] = 1;
    s->debug_flags[static_cast<int>('I')] = 1;
    s->debug_flags[static_cast<int>('e')] = 1;
}

// The set and get functions use p->params without a null test, so none of them may be called for
// this object after the state is deleted.
void pdf_cleanup_params_state(PDF *p)
{
    pdf_delete_state(p, p->params);
}

/* ---------------------------------------------------------------------- */
/* lookup and value checks                                                 */

int pdf_get_index(PDF *p, const char *key, pdc_bool setpar)
{
    // Gatekeeper for the four set and get functions: it returns the row number of a key after
    // checking that the current scope allows the access. A null or empty key is refused first, as
    // an empty key would match the terminator row's name.
    if (key == nullptr || *key == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(p->core, "key");

    int i;
    // A linear search that ignores case, so "searchpath" finds SearchPath. The loop ends either on
    // a match or on the empty terminator row, and the test after it tells the two apart.
    for (i = 0; parms[i].name[0] != 0; i++) {
        if (pdc_stricmp(key, parms[i].name) == 0)
            break;
    }
    if (parms[i].name[0] == 0) {
        pdf_raise<PDC_E_UNKNOWN_KEY>(p->core, key);
        return -1;
    }

    // Setting is checked against the scope for every row, reading only where the row asks for it.
    if (setpar || parms[i].get_scope) {
        int scope = pdf_get_scope(p);
        // One shared bit between mask and scope is enough. The glyphignore scope passes whatever
        // the mask says. The error number depends on the direction, and the message names the
        // current scope.
        if ((parms[i].scopes & scope) == 0 && scope != pdf_state_glyphignore)
            pdf_raise(p->core, setpar ? PDF_E_CANT_SET_PAR : PDF_E_CANT_GET_PAR, key,
                      pdf_current_scope(p));
    }

    // Deprecated and unsupported names are still looked up and served; they leave just a line in
    // the log at level 2. A row with 0 logs nothing.
    if (parms[i].deprecated > 0)
        pdc_logg_cond(p->core, 2, trc_api,
                      "[Parameter \"%s\" is deprecated since Kestro %d]\n", key,
                      parms[i].deprecated);
    else if (parms[i].deprecated < 0)
        pdc_logg_cond(p->core, 2, trc_api, "[Parameter \"%s\" is unsupported]\n", key);

    return i;
}

// Accepts the words true and false in any case and nothing else: "1", "yes", an empty text and
// null all raise an error. Callers use it inside the assignment, so the check comes before the
// store.
pdc_bool pdf_bool_value(PDF *p, const char *key, const char *value)
{
    if (value != nullptr && pdc_stricmp(value, "true") == 0)
        return pdc_true;
    if (value != nullptr && pdc_stricmp(value, "false") == 0)
        return pdc_false;
    pdf_raise<PDC_E_BOOLEAN_PAR_BAD>(p->core, key, value != nullptr ? value : "");
    return pdc_false;
}

// Checks that the document's compatibility is at least minpdf and hands the value back unchanged.
// It puts no limit on the number itself, so zero and negative coordinates pass.
double pdf_value(PDF *p, const char *key, double value, int minpdf)
{
    if (p->document->compatibility < minpdf)
        pdf_raise<PDC_E_PAR_REQ_PDF>(p->core, key, pdc_get_pdf_fullversion(minpdf));
    return value;
}

// Adds to pdf_value the demand that the number be above zero; 0 itself is refused. The version
// check comes first, so it decides which error is reported when both fail.
double pdf_pos_value(PDF *p, const char *key, double value, int minpdf)
{
    pdf_value(p, key, value, minpdf);
    if (value <= 0)
        pdf_raise<PDC_E_BAD_VALUE_KEY>(p->core, pdc_errprintf(p->core, "%f", value), key);
    return value;
}

/* ---------------------------------------------------------------------- */
/* setting                                                                 */

void pdf__set_parameter(PDF *p, const char *key, const char *value)
{
    pdc_core *pdc = p->core;

    // From here on value is a real string, so the comparisons, the character loop of debug and the
    // std::string building below need no null test.
    if (value == nullptr)
        value = "";
    // Raises for unknown names and wrong scopes, so the switches below deal with known rows that
    // are allowed now.
    int i = pdf_get_index(p, key, pdc_true);

    int textformat = 0;
    int usebox = 0;
    // Keyword values of the format and box parameters are decoded ahead of the main switch. A bad
    // keyword is thus reported before the second switch changes anything, and the cases there can
    // share the decoded number.
    switch (i) {
    case PP_textformat:
    case PP_hypertextformat:
        textformat = textformat_value(p, key, value, false);
        break;
    case PP_apitextformat:
        textformat = textformat_value(p, key, value, true);
        break;
    case PP_jovusebox:
    case PP_viewarea:
    case PP_viewclip:
    case PP_printarea:
    case PP_printclip:
        usebox = keyword_value(p, key, value, pdf_usebox_keylist);
        break;
    default:
        break;
    }

    switch (i) {
    // The warning parameters are named views of single debug flags. Setting openwarning to true
    // has the same effect as setting debug to "o", and nodebug can clear it again.
    case PP_openwarning:
        set_debug_flag(p, 'o', pdf_bool_value(p, key, value));
        break;
    case PP_fontwarning:
        set_debug_flag(p, 'F', pdf_bool_value(p, key, value));
        break;
    case PP_glyphwarning:
        set_debug_flag(p, 'g', pdf_bool_value(p, key, value));
        break;
    case PP_iccwarning:
        set_debug_flag(p, 'I', pdf_bool_value(p, key, value));
        break;
    case PP_honoriccprofile:
        set_debug_flag(p, 'e', pdf_bool_value(p, key, value));
        break;
    case PP_imagewarning:
        set_debug_flag(p, 'i', pdf_bool_value(p, key, value));
        break;
    case PP_jovwarning:
        set_debug_flag(p, 'p', pdf_bool_value(p, key, value));
        break;

    case PP_flush:
        pdf_set_flush(p, value);
        break;
    case PP_resourcefile:
        pdc_set_resourcefile(pdc, value);
        break;
    case PP_compatibility:
        pdf_set_compatibility(p, value);
        break;
    case PP_pdfx:
        pdf_set_pdfx(p, value);
        break;

    // The resource category is taken from the table and not from the client's key, so the spelling
    // is the table's even when the client wrote the name in another case.
    case PP_SearchPath:
    case PP_FontAFM:
    case PP_FontPFM:
    case PP_FontOutline:
    case PP_HostFont:
    case PP_Encoding:
    case PP_ICCProfile:
    case PP_StandardOutputIntent:
        pdf_add_kestro_resource(p, parms[i].name, value);
        break;

    // Accepted without any effect; the value is not checked either.
    case PP_warning:
    case PP_tracemsg:
        break;

    // errpol_forced is final. Once it is stored, another valid keyword is still checked but then
    // ignored, while an invalid one still raises an error.
    case PP_errorpolicy: {
        int code = keyword_value(p, key, value, pdf_errpol_keylist);
        if (code == errpol_forced || p->params->errorpolicy != errpol_forced)
            p->params->errorpolicy = code;
        break;
    }

    case PP_trace:
        pdc_set_logg_options(pdc, pdf_bool_value(p, key, value) ? "" : "disable");
        break;
    // The name is quoted because it becomes part of an option list: my log.txt turns into filename
    // {my log.txt} and stays one value in spite of its space.
    case PP_tracefile: {
        std::string optlist = "filename " + pdf_optlist_quote(value);
        pdc_set_logg_options(pdc, optlist.c_str());
        break;
    }
    case PP_logging:
        pdc_set_logg_options(pdc, value);
        break;
    // The client's text is passed as an argument and not as the format, so percent signs in it are
    // printed as they are.
    case PP_logmsg:
    case PP_userlog:
        pdc_logg_cond(pdc, 1, trc_user, "%s\n", value);
        break;

    // Stored in the core object, where it outlives the page, and then copied into the text state
    // if a page is open. escapesequence below works the same way.
    case PP_charref:
        pdc->charref = pdf_bool_value(p, key, value);
        set_tstate_if_page(p, pdc->charref, TS_CHARREF);
        break;
    case PP_escapesequence:
        pdc->escapesequ = pdf_bool_value(p, key, value);
        set_tstate_if_page(p, pdc->escapesequ, TS_ESCAPESEQUENCE);
        break;
    case PP_honorlang:
        pdc->honorlang = pdf_bool_value(p, key, value);
        break;

    // The first call wins: once a binding name is held, later values are dropped without an error.
    // The text is duplicated, so the client's buffer is not kept.
    case PP_binding:
        if (pdc->binding == nullptr)
            pdc->binding = pdc_strdup(pdc, value);
        break;
    case PP_objorient:
        pdc->objorient = pdf_bool_value(p, key, value);
        break;
    case PP_hastobepos:
        pdc->hastobepos = pdf_bool_value(p, key, value);
        break;
    case PP_unicaplang:
        pdc->unicaplang = pdf_bool_value(p, key, value);
        break;
    // The format was decoded in the first switch, with utf32 allowed. It is checked for output use
    // before it is stored.
    case PP_apitextformat:
        pdf_check_outtextformat(p, static_cast<pdc_text_format>(textformat));
        pdc->apitextformat = textformat;
        break;

    // Every character of the value names one flag. debug with "Fg" switches on the flags F and g,
    // which are those of fontwarning and glyphwarning, and nodebug with the same text switches
    // both off. An empty value changes nothing.
    case PP_debug:
    case PP_nodebug:
        for (const char *s = value; *s; s++)
            set_debug_flag(p, *s, i == PP_debug);
        break;

    case PP_ptfrun:
        pdc->ptfrun = pdf_bool_value(p, key, value);
        break;
    case PP_disablepool:
        pdc->disablepool = pdf_bool_value(p, key, value);
        break;
    case PP_smokerun:
        pdc->smokerun = pdf_bool_value(p, key, value);
        break;
    case PP_unismokerun:
        pdc->unismokerun = pdf_bool_value(p, key, value);
        break;

    case PP_filenamehandling:
        pdc_set_filename_handling(pdc, value);
        break;

    // These go through the font option parser as "name {value}". The boolean is not tested here;
    // the quoting keeps a value with spaces or braces from being read as further options.
    case PP_autosubsetting:
    case PP_autocidfont:
    case PP_unicodemap: {
        std::string optlist = std::string(parms[i].name) + " " + pdf_optlist_quote(value);
        pdf_parse_font_options(p, optlist.c_str());
        break;
    }

    // This item and the next four have no field in p->params. They live in the text state alone,
    // so they are written there directly and not through set_tstate_if_page.
    case PP_fakebold:
        pdf_set_tstate(p, pdf_bool_value(p, key, value), TS_FAKEBOLD);
        break;
    case PP_decorationabove:
        pdf_set_tstate(p, pdf_bool_value(p, key, value), TS_DECORATIONABOVE);
        break;
    case PP_underline:
        pdf_set_tstate(p, pdf_bool_value(p, key, value), TS_UNDERLINE);
        break;
    case PP_overline:
        pdf_set_tstate(p, pdf_bool_value(p, key, value), TS_OVERLINE);
        break;
    case PP_strikeout:
        pdf_set_tstate(p, pdf_bool_value(p, key, value), TS_STRIKEOUT);
        break;

    // Can be set in any scope, so the object field is the lasting value and the page's text state
    // receives a copy if a page is open. textformat and glyphcheck follow the same pattern.
    case PP_kerning:
        p->params->kerning = pdf_bool_value(p, key, value);
        set_tstate_if_page(p, p->params->kerning, TS_KERNING);
        break;
    case PP_textformat:
        pdf_check_textformat(p, static_cast<pdc_text_format>(textformat));
        p->params->textformat = textformat;
        set_tstate_if_page(p, textformat, TS_TEXTFORMAT);
        break;
    case PP_glyphcheck:
        p->params->glyphcheck = keyword_value(p, key, value, pdf_glyphcheck_keylist);
        set_tstate_if_page(p, p->params->glyphcheck, TS_GLYPHCHECK);
        break;

    case PP_fillrule:
        pdf_set_fillrule(p, value);
        break;
    // The direction is kept as a sign: -1.0 for topdown, 1.0 otherwise. Other code here tests for
    // exactly -1.0, so no other magnitude may be stored.
    case PP_topdown:
        p->page->y_direction = pdf_bool_value(p, key, value) ? -1.0 : 1.0;
        break;

    case PP_renderingintent:
        p->colors->renderingintent = keyword_value(p, key, value, pdf_renderingintent_pdfkeylist);
        break;
    case PP_preserveoldpantonenames:
        p->colors->preserveoldpantonenames = pdf_bool_value(p, key, value);
        break;
    case PP_spotcolorlookup:
        p->colors->spotcolorlookup = pdf_bool_value(p, key, value);
        break;

    // The value has no effect, but it must still be true or false; anything else raises an error.
    case PP_inheritgstate:
        pdf_bool_value(p, key, value);
        break;

    case PP_jovusebox:
        p->params->jovusebox = usebox;
        break;
    case PP_jovstrict:
        p->params->jovstrict = pdf_bool_value(p, key, value);
        break;

    case PP_hypertextformat:
        pdf_check_hypertextformat(p, static_cast<pdc_text_format>(textformat));
        p->hyper->hypertextformat = textformat;
        break;
    // The lookup delivers an encoding and, through the pointer, a code page. The two belong
    // together, so they are stored side by side and after the check of the encoding.
    case PP_hypertextencoding: {
        int codepage = 0;
        int enc = pdf_get_hypertextencoding(p, value, &codepage, pdc_true);
        pdf_check_hypertextencoding(p, enc);
        p->hyper->hypertextencoding = enc;
        p->hyper->hypertextcodepage = codepage;
        break;
    }
    case PP_usercoordinates:
        p->params->usercoordinates = pdf_bool_value(p, key, value);
        break;
    case PP_usehypertextencoding:
        p->hyper->usehypertextencoding = pdf_bool_value(p, key, value);
        break;
    case PP_autospace:
        p->params->autospace = pdf_bool_value(p, key, value);
        break;

    // These names are themselves viewer preference options, so the table name is passed on as the
    // option. Only true does so; false is checked and then leaves the preferences as they are.
    case PP_hidetoolbar:
    case PP_hidemenubar:
    case PP_hidewindowui:
    case PP_fitwindow:
    case PP_centerwindow:
    case PP_displaydoctitle:
        if (pdf_bool_value(p, key, value))
            pdf_set_viewerpreference(p, parms[i].name);
        break;
    // The older keywords are translated into those of the viewer preference option: useoutlines
    // becomes bookmarks, usethumbs becomes thumbnails and usenone becomes none. Other words raise
    // an error.
    case PP_nonfullscreenpagemode:
        if (pdc_stricmp(value, "useoutlines") == 0)
            pdf_set_viewerpreference(p, "nonfullscreenpagemode bookmarks");
        else if (pdc_stricmp(value, "usethumbs") == 0)
            pdf_set_viewerpreference(p, "nonfullscreenpagemode thumbnails");
        else if (pdc_stricmp(value, "usenone") == 0)
            pdf_set_viewerpreference(p, "nonfullscreenpagemode none");
        else
            pdf_raise<PDC_E_BAD_PAR_KEY>(pdc, value, key);
        break;
    case PP_direction:
        if (pdc_stricmp(value, "r2l") == 0)
            pdf_set_viewerpreference(p, "direction r2l");
        else if (pdc_stricmp(value, "l2r") == 0)
            pdf_set_viewerpreference(p, "direction l2r");
        else
            pdf_raise<PDC_E_BAD_PAR_KEY>(pdc, value, key);
        break;
    case PP_viewarea:
    case PP_viewclip:
    case PP_printarea:
    case PP_printclip: {
        /* the keyword from the list, not the client's text */
        std::string optlist = std::string(parms[i].name) + " " +
                              pdc_get_keyword(usebox, pdf_usebox_keylist);
        // With viewarea and the value CROP, the first switch found code 3, the list gives back
        // "crop", and the option list reads "viewarea crop".
        pdf_set_viewerpreference(p, optlist.c_str());
        break;
    }
    case PP_openaction:
        pdf_set_openaction(p, value);
        break;
    case PP_openmode:
        pdf_set_openmode(p, value);
        break;
    case PP_bookmarkdest:
        pdf_set_bookmarkdest(p, value);
        break;
    case PP_transition:
        pdf_set_transition(p, value);
        break;
    case PP_base:
        pdf_set_uri(p, value);
        break;
    case PP_launchlink_parameters:
        pdf_set_launchlink(p, "parameters", value);
        break;
    case PP_launchlink_operation:
        pdf_set_launchlink(p, "operation", value);
        break;
    case PP_launchlink_defaultdir:
        pdf_set_launchlink(p, "defaultdir", value);
        break;
    // The three share one function, which tells them apart by the table name passed with the
    // value.
    case PP_userpassword:
    case PP_masterpassword:
    case PP_permissions:
        pdf_set_security(p, parms[i].name, value);
        break;

    // Reached by names that are in the table but have no text form to set, for example leading,
    // which belongs to pdf__set_value, or scope, which can just be read.
    default:
        pdf_raise<PDC_E_UNKNOWN_KEY>(pdc, key);
        break;
    }
}

void pdf__set_value(PDF *p, const char *key, double value)
{
    pdc_core *pdc = p->core;

    int i = pdf_get_index(p, key, pdc_true);
    // Comes before the conversion to int, so that an unusable number is reported as such and is
    // not silently clamped by int_part.
    pdc_check_number(pdc, "value", value);
    // Used by the cases that want a whole number or a handle. The cases for lengths, angles and
    // the like work with the unrounded value.
    int ivalue = int_part(value);

    switch (i) {
    case PP_compress: {
        // The range is tested on the integer part, so 9.7 counts as 9 and passes while 10 is
        // refused. The message shows the number as the client gave it.
        if (ivalue < 0 || ivalue > 9)
            pdf_raise<PDC_E_BAD_VALUE_KEY>(pdc, pdc_errprintf(pdc, "%f", value), key);
        // Leaving early for an unchanged level avoids splitting the page contents into another
        // section for nothing.
        if (ivalue == pdc_get_compresslevel(p->output))
            break;
        // On a page a contents section is open. It is ended under the old level and a new one is
        // begun under the new level, so no section mixes two levels. The order of these three
        // calls matters; outside a page the level can simply be set.
        if (pdf_get_scope(p) == pdf_state_page) {
            pdf_end_contents_section(p);
            pdc_set_compresslevel(p->output, ivalue);
            pdf_begin_contents_section(p);
        } else {
            pdc_set_compresslevel(p->output, ivalue);
        }
        break;
    }

    case PP_floatdigits:
        if (ivalue < 3 || ivalue > 9)
            pdf_raise<PDC_E_BAD_VALUE_KEY>(pdc, pdc_errprintf(pdc, "%d", ivalue), key);
        pdc->floatdigits = ivalue;
        break;

    case PP_pagewidth:
    case PP_pageheight: {
        // Width and height cannot be changed while the page is in topdown mode, the state that the
        // topdown parameter marks with -1.0.
        if (p->page->y_direction == -1.0)
            pdf_raise<PDF_E_PAGE_SIZE_CANT>(pdc);
        // Outside 3 to 14400 there is a warning and the value is still used: 2 is set after the
        // warning. Zero and negative numbers go on to fail in pdf_pos_value.
        if (value < 3 || value > 14400)
            pdc_warning<PDF_E_PAGE_SIZE_INCOMPATIBLE>(pdc);
        pdf_pos_value(p, key, value, PDF_1_3);
        // The size is applied by moving the upper or right edge, while the lower left corner stays
        // put. With llx at 10 and a width of 595 the new urx is 605.
        const pdc_rectangle *box = pdf_get_pagebox(p, PDF_BOX_MEDIA);
        if (i == PP_pagewidth)
            pdf_set_pagebox_urx(p, PDF_BOX_MEDIA, box->llx + value);
        else
            pdf_set_pagebox_ury(p, PDF_BOX_MEDIA, box->lly + value);
        break;
    }

    case PP_CropBox_llx: case PP_CropBox_lly: case PP_CropBox_urx: case PP_CropBox_ury:
    case PP_BleedBox_llx: case PP_BleedBox_lly: case PP_BleedBox_urx: case PP_BleedBox_ury:
    case PP_TrimBox_llx: case PP_TrimBox_lly: case PP_TrimBox_urx: case PP_TrimBox_ury:
    case PP_ArtBox_llx: case PP_ArtBox_lly: case PP_ArtBox_urx: case PP_ArtBox_ury: {
        static const int boxes[4] = {PDF_BOX_CROP, PDF_BOX_BLEED, PDF_BOX_TRIM, PDF_BOX_ART};
        // The coordinates lie in the table in groups of four, so the offset from the first one
        // holds both parts: k / 4 picks the box and k % 4 the edge. TrimBox/urx has k = 10, giving
        // boxes[2], the trim box, and edge 2, urx.
        int k = i - PP_CropBox_llx;
        int box = boxes[k / 4];
        // The compatibility check is the only test here; unlike the page size, a coordinate may be
        // zero or negative.
        double v = pdf_value(p, key, value, PDF_1_3);
        switch (k % 4) {
        case 0: pdf_set_pagebox_llx(p, box, v); break;
        case 1: pdf_set_pagebox_lly(p, box, v); break;
        case 2: pdf_set_pagebox_urx(p, box, v); break;
        default: pdf_set_pagebox_ury(p, box, v); break;
        }
        break;
    }

    // The number is written out as text because the font defaults are changed through an option
    // list, as with autosubsetting. It needs no quoting.
    case PP_subsetlimit:
    case PP_subsetminsize: {
        std::string optlist = std::string(parms[i].name) + " " + pdc_errprintf(pdc, "%f", value);
        pdf_parse_font_options(p, optlist.c_str());
        break;
    }

    case PP_leading:
        pdf_set_tstate(p, value, TS_LEADING);
        break;
    case PP_textrise:
        pdf_set_tstate(p, value, TS_TEXTRISE);
        break;
    case PP_textrendering:
        pdf_set_tstate(p, value, TS_TEXTRENDERING);
        break;
    case PP_charspacing:
        pdf_set_tstate(p, value, TS_CHARSPACING);
        break;
    case PP_wordspacing:
        pdf_set_tstate(p, value, TS_WORDSPACING);
        break;
    case PP_italicangle:
        pdf_set_tstate(p, value, TS_ITALICANGLE);
        break;
    case PP_underlinewidth:
        pdf_set_tstate(p, value, TS_UNDERLINEWIDTH);
        break;
    case PP_strokewidth:
        pdf_set_tstate(p, value, TS_STROKEWIDTH);
        break;
    case PP_underlineposition:
        pdf_set_tstate(p, value, TS_UNDERLINEPOSITION);
        break;
    // Clients give a percentage, the text state holds a factor: 150 is stored as 1.5.
    // pdf__get_value multiplies by 100 to undo this, so the two must be changed together.
    case PP_horizscaling:
        pdf_set_tstate(p, value / 100, TS_HORIZSCALING);
        break;

    case PP_iccprofilegray:
    case PP_iccprofilergb:
    case PP_iccprofilecmyk: {
        int h = pdf_handle_in(p, ivalue);
        pdf_check_handle(p, h, PDC_OT_ICCPROFILEHANDLE);
        // The difference gives 0 for gray, 1 for rgb and 2 for cmyk, and depends on the order of
        // these three rows in the table.
        pdf_add_iccbasedcolor(p, i - PP_iccprofilegray, h);
        break;
    }

    case PP_defaultgray:
    case PP_defaultrgb:
    case PP_defaultcmyk: {
        int h = pdf_handle_in(p, ivalue);
        pdf_check_handle(p, h, PDC_OT_COLORHANDLE);
        // Spelled out because the table lists defaultrgb before defaultgray, so a subtraction as
        // for the iccprofile names would give the wrong type.
        int type = i == PP_defaultgray ? 0 : i == PP_defaultrgb ? 1 : 2;
        pdf_set_default_colorspace(p, type, h);
        break;
    }

    case PP_duration:
        pdf_set_duration(p, value);
        break;

    // A name that is in the table but has no numeric form, such as kerning, ends here.
    default:
        pdf_raise<PDC_E_UNKNOWN_KEY>(pdc, key);
        break;
    }
}

/* ---------------------------------------------------------------------- */
/* getting                                                                 */

namespace {

/* Modifier of the get functions as an integer; a modifier beyond the int
 * range can name nothing. */
int get_modifier(PDF *p, const char *key, double modifier, int errnum)
{
    // The bounds lie one beyond the int range because the cast truncates: 2147483647.5 is let
    // through and becomes 2147483647, while 2147483648 is refused. A NaN fails both comparisons
    // and is refused too, which the negated form ensures.
    if (!(modifier > static_cast<double>(INT_MIN) - 1.0 &&
          modifier < static_cast<double>(INT_MAX) + 1.0))
        pdf_raise(p->core, errnum, pdc_errprintf(p->core, "%f", modifier), key, nullptr,
                  nullptr);
    return static_cast<int>(modifier);
}

}  // namespace

const char *pdf__get_parameter(PDF *p, const char *key, double modifier)
{
    // version and jov are answered before p is looked at, so they can be asked without a valid
    // object. The null test is needed because the key has not been checked yet.
    if (key != nullptr && pdc_stricmp(key, "version") == 0)
        return PDF_VERSIONSTRING;
    if (key != nullptr && pdc_stricmp(key, "jov") == 0)
        return "true";
    // Must come before p->core is read. An unusable object gives an empty string.
    if (!pdf__check_context(p))
        return "";

    pdc_core *pdc = p->core;
    int i = pdf_get_index(p, key, pdc_false);
    int imod = get_modifier(p, key, modifier, PDC_E_BAD_PAR_KEY);
    // The integer part is what counts: 0.5 becomes 0 and passes. For rows with mod_zero clear,
    // imod is used below as a handle or a number.
    if (parms[i].mod_zero && imod != 0)
        pdf_raise<PDC_E_BAD_PAR_KEY>(pdc, pdc_errprintf(pdc, "%f", modifier), key);

    const char *result = nullptr;
    switch (i) {
    case PP_openwarning:
        result = bool_text(debug_flag(p, 'o'));
        break;
    case PP_fontwarning:
        result = bool_text(debug_flag(p, 'F'));
        break;
    case PP_glyphwarning:
        result = bool_text(debug_flag(p, 'g'));
        break;
    case PP_iccwarning:
        result = bool_text(debug_flag(p, 'I'));
        break;
    case PP_honoriccprofile:
        result = bool_text(debug_flag(p, 'e'));
        break;
    case PP_imagewarning:
        result = bool_text(debug_flag(p, 'i'));
        break;
    case PP_jovwarning:
        result = bool_text(debug_flag(p, 'p'));
        break;

    case PP_resourcefile:
        result = pdc_get_resourcefile(pdc);
        break;
    case PP_compatibility:
        result = pdc_get_keyword(p->document->compatibility, pdc_compatibility_keylist);
        break;

    // Here the modifier is a running number among the entries of the category, so a client can
    // walk through them by raising it. A null result for a number without an entry ends up as an
    // empty string.
    case PP_SearchPath:
    case PP_FontAFM:
    case PP_FontPFM:
    case PP_FontOutline:
    case PP_HostFont:
    case PP_Encoding:
    case PP_ICCProfile:
    case PP_StandardOutputIntent:
        result = pdc_find_resource_nr(pdc, parms[i].name, imod);
        break;

    case PP_warning:
    case PP_inheritgstate:
        result = "false";
        break;
    case PP_errorpolicy:
        result = pdc_get_keyword(p->params->errorpolicy, pdf_errpol_keylist);
        break;

    case PP_charref:
        result = bool_text(pdc->charref);
        break;
    case PP_escapesequence:
        result = bool_text(pdc->escapesequ);
        break;
    case PP_honorlang:
        result = bool_text(pdc->honorlang);
        break;

    // The string handle is checked and used as given, without the pdf_handle_in conversion that
    // handle_modifier makes for fonts and images.
    case PP_string:
        pdf_check_handle(p, imod, PDC_OT_STRINGHANDLE);
        result = pdf_get_utilstring(p, imod);
        break;
    case PP_scope:
        result = pdf_current_scope(p);
        break;

    // Hands out the core's own string and not a copy, so it must not be freed by the caller. It is
    // null until a binding was set, which the final line turns into an empty text.
    case PP_binding:
        result = pdc->binding;
        break;
    case PP_objorient:
        result = bool_text(pdc->objorient);
        break;
    case PP_hastobepos:
        result = bool_text(pdc->hastobepos);
        break;
    case PP_unicaplang:
        result = bool_text(pdc->unicaplang);
        break;
    // Does not use pdf_textformat_keylist, because utf32 can be stored in this field and is
    // missing from that list.
    case PP_apitextformat:
        result = pdc_get_textformat(pdc->apitextformat);
        break;
    case PP_ptfrun:
        result = bool_text(pdc->ptfrun);
        break;
    case PP_disablepool:
        result = bool_text(pdc->disablepool);
        break;
    case PP_smokerun:
        result = bool_text(pdc->smokerun);
        break;
    case PP_unismokerun:
        result = bool_text(pdc->unismokerun);
        break;
    case PP_configuration:
        result = "qfs";
        break;
    case PP_filenamehandling:
        result = pdc_get_filename_handling(pdc);
        break;

    case PP_autosubsetting:
    case PP_autocidfont:
    case PP_unicodemap:
        result = bool_text(pdf_get_font_option_default(p, parms[i].name) != 0);
        break;
    case PP_fontname:
        result = pdf_get_font_char_option(p, 4);
        break;
    case PP_fontstyle:
        result = pdf_get_font_char_option(p, 5);
        break;
    case PP_fontencoding:
        result = pdf_get_font_char_option(p, 3);
        break;
    case PP_ascenderfaked:
    case PP_descenderfaked:
    case PP_capheightfaked:
    case PP_xheightfaked: {
        // One bit per metric, in the order of the table rows. For capheightfaked the difference is
        // 2, so mask 4 is tested.
        static const int masks[4] = {1, 2, 4, 8};
        int font = handle_modifier(p, imod, PDC_OT_FONTHANDLE);
        result = bool_text(pdf_get_font_is_faked(p, font, masks[i - PP_ascenderfaked]));
        break;
    }

    case PP_fakebold:
        result = bool_text(pdf_get_tstate(p, TS_FAKEBOLD) != 0);
        break;
    case PP_decorationabove:
        result = bool_text(pdf_get_tstate(p, TS_DECORATIONABOVE) != 0);
        break;
    case PP_underline:
        result = bool_text(pdf_get_tstate(p, TS_UNDERLINE) != 0);
        break;
    case PP_overline:
        result = bool_text(pdf_get_tstate(p, TS_OVERLINE) != 0);
        break;
    case PP_strikeout:
        result = bool_text(pdf_get_tstate(p, TS_STRIKEOUT) != 0);
        break;

    case PP_kerning:
        result = bool_text(p->params->kerning);
        break;
    case PP_textformat:
        result = pdc_get_keyword(p->params->textformat, pdf_textformat_keylist);
        break;
    case PP_fillrule:
        result = pdf_get_fillrule(p);
        break;
    // Derived from the sign that the set function stored, so there is no separate flag to keep in
    // step.
    case PP_topdown:
        result = bool_text(p->page->y_direction == -1.0);
        break;
    case PP_renderingintent:
        result = pdc_get_keyword(p->colors->renderingintent, pdf_renderingintent_pdfkeylist);
        break;
    case PP_preserveoldpantonenames:
        result = bool_text(p->colors->preserveoldpantonenames);
        break;
    case PP_spotcolorlookup:
        result = bool_text(p->colors->spotcolorlookup);
        break;
    case PP_jovusebox:
        result = pdc_get_keyword(p->params->jovusebox, pdf_usebox_keylist);
        break;
    case PP_jovstrict:
        result = bool_text(p->params->jovstrict);
        break;
    case PP_hypertextformat:
        result = pdc_get_keyword(p->hyper->hypertextformat, pdf_textformat_keylist);
        break;
    case PP_hypertextencoding:
        result = pdf_get_encoding_name(p, pdf_get_hypertextencoding_param(p, nullptr),
                                       nullptr);
        break;
    case PP_usercoordinates:
        result = bool_text(p->params->usercoordinates);
        break;
    case PP_usehypertextencoding:
        result = bool_text(p->hyper->usehypertextencoding);
        break;
    case PP_autospace:
        result = bool_text(p->params->autospace);
        break;

    // Table names without a text result end here, among them numeric ones such as leading, which
    // pdf__get_value serves.
    default:
        pdf_raise<PDC_E_UNKNOWN_UNSUPP_KEY>(pdc, key);
        break;
    }
    // Several sources can yield null, the binding for one. The caller is given an empty string in
    // that case and needs no null test.
    return result != nullptr ? result : "";
}

double pdf__get_value(PDF *p, const char *key, double modifier)
{
    // The version numbers need no object and are returned before p is checked. As is_version_name
    // has matched one of three names, what is neither major nor minor is revision.
    if (is_version_name(key)) {
        if (pdc_stricmp(key, "major") == 0)
            return PDF_MAJORVERSION;
        if (pdc_stricmp(key, "minor") == 0)
            return PDF_MINORVERSION;
        return PDF_REVISION;
    }
    // Here -1 reports an unusable object. It is not unique to that case, since coordinates and
    // other results may be negative as well.
    if (!pdf__check_context(p))
        return -1;

    pdc_core *pdc = p->core;
    int i = pdf_get_index(p, key, pdc_false);
    // Same steps as in pdf__get_parameter, but with the error number for values.
    int imod = get_modifier(p, key, modifier, PDC_E_BAD_VALUE_KEY);
    if (parms[i].mod_zero && imod != 0)
        pdf_raise<PDC_E_BAD_VALUE_KEY>(pdc, pdc_errprintf(pdc, "%f", modifier), key);

    double result = 0;
    switch (i) {
    case PP_compress:
        result = pdc_get_compresslevel(p->output);
        break;
    case PP_floatdigits:
        result = pdc->floatdigits;
        break;

    // Not stored as such but computed from the media box, so it stays right when the box has been
    // moved or its corner is not at zero. With llx 10 and urx 605 it is 595.
    case PP_pagewidth: {
        const pdc_rectangle *box = pdf_get_pagebox(p, PDF_BOX_MEDIA);
        result = box->urx - box->llx;
        break;
    }
    case PP_pageheight: {
        const pdc_rectangle *box = pdf_get_pagebox(p, PDF_BOX_MEDIA);
        result = box->ury - box->lly;
        break;
    }
    case PP_CropBox_llx: case PP_CropBox_lly: case PP_CropBox_urx: case PP_CropBox_ury:
    case PP_BleedBox_llx: case PP_BleedBox_lly: case PP_BleedBox_urx: case PP_BleedBox_ury:
    case PP_TrimBox_llx: case PP_TrimBox_lly: case PP_TrimBox_urx: case PP_TrimBox_ury:
    case PP_ArtBox_llx: case PP_ArtBox_lly: case PP_ArtBox_urx: case PP_ArtBox_ury: {
        static const int boxes[4] = {PDF_BOX_CROP, PDF_BOX_BLEED, PDF_BOX_TRIM, PDF_BOX_ART};
        // The same split as in pdf__set_value: k / 4 is the box and k % 4 the edge. The boxes
        // array and the order of coords must match the setting side, or a coordinate would be read
        // back from a different place.
        int k = i - PP_CropBox_llx;
        const pdc_rectangle *box = pdf_get_pagebox(p, boxes[k / 4]);
        const double coords[4] = {box->llx, box->lly, box->urx, box->ury};
        result = coords[k % 4];
        break;
    }

    case PP_font:
        // The text state holds the font handle as a double, so it is cast back to int and then
        // converted by pdf_handle_out into the form the client uses.
        result = pdf_handle_out(p, static_cast<int>(pdf_get_tstate(p, TS_FONT)));
        break;
    case PP_fontsize:
        result = pdf_get_tstate(p, TS_FONTSIZE);
        break;
    case PP_subsetlimit:
    case PP_subsetminsize:
        result = pdf_get_font_option_default(p, parms[i].name);
        break;
    case PP_monospace:
        result = pdf_get_font_float_option(p, 9);
        break;
    case PP_fontmaxcode: {
        int font = handle_modifier(p, imod, PDC_OT_FONTHANDLE);
        result = pdf__info_font(p, font, "maxcode", "");
        break;
    }
    // The table name doubles as the name of the metric, so renaming one of these rows would also
    // change what pdf_get_font_metric is asked for.
    case PP_ascender:
    case PP_descender:
    case PP_capheight:
    case PP_xheight: {
        int font = handle_modifier(p, imod, PDC_OT_FONTHANDLE);
        result = pdf_get_font_metric(p, font, parms[i].name);
        break;
    }

    case PP_textx:
        result = pdf_get_tstate(p, TS_TEXTX);
        break;
    case PP_texty:
        result = pdf_get_tstate(p, TS_TEXTY);
        break;
    case PP_leading:
        result = pdf_get_tstate(p, TS_LEADING);
        break;
    case PP_textrise:
        result = pdf_get_tstate(p, TS_TEXTRISE);
        break;
    case PP_textrendering:
        result = pdf_get_tstate(p, TS_TEXTRENDERING);
        break;
    case PP_charspacing:
        result = pdf_get_tstate(p, TS_CHARSPACING);
        break;
    case PP_wordspacing:
        result = pdf_get_tstate(p, TS_WORDSPACING);
        break;
    case PP_italicangle:
        result = pdf_get_tstate(p, TS_ITALICANGLE);
        break;
    case PP_underlinewidth:
        result = pdf_get_tstate(p, TS_UNDERLINEWIDTH);
        break;
    case PP_strokewidth:
        result = pdf_get_tstate(p, TS_STROKEWIDTH);
        break;
    case PP_underlineposition:
        result = pdf_get_tstate(p, TS_UNDERLINEPOSITION);
        break;
    case PP_horizscaling:
        // Turns the stored factor back into a percentage: 1.5 is returned as 150, the reverse of
        // pdf__set_value.
        result = 100 * pdf_get_tstate(p, TS_HORIZSCALING);
        break;

    // These can be read but not set. The graphics state is asked by the table name, which
    // therefore has to match the names known there.
    case PP_currentx:
    case PP_currenty:
    case PP_ctm_a:
    case PP_ctm_b:
    case PP_ctm_c:
    case PP_ctm_d:
    case PP_ctm_e:
    case PP_ctm_f:
        result = pdf_get_gstate_value(p, parms[i].name);
        break;

    case PP_iccprofilegray:
    case PP_iccprofilergb:
    case PP_iccprofilecmyk:
        // Gives back a client handle, the counterpart of the pdf_handle_in call on setting, with
        // the same 0 to 2 numbering for gray, rgb and cmyk.
        result = pdf_handle_out(p, pdf_get_iccbasedcolor(p, i - PP_iccprofilegray));
        break;
    case PP_image_iccprofile: {
        int image = handle_modifier(p, imod, PDC_OT_IMAGEHANDLE);
        result = pdf_get_image_iccprofile(p, image);
        break;
    }
    case PP_icccomponents: {
        int icc = handle_modifier(p, imod, PDC_OT_ICCPROFILEHANDLE);
        result = pdf_get_icc_components(p, icc);
        break;
    }
    case PP_defaultgray:
    case PP_defaultrgb:
    case PP_defaultcmyk: {
        // The same mapping as in pdf__set_value, again written out because the rows are not in
        // gray, rgb, cmyk order.
        int type = i == PP_defaultgray ? 0 : i == PP_defaultrgb ? 1 : 2;
        result = pdf_handle_out(p, pdf_get_default_colorspace(p, type));
        break;
    }

    case PP_imagewidth:
    case PP_imageheight: {
        int image = handle_modifier(p, imod, PDC_OT_IMAGEHANDLE);
        double width = 0, height = 0;
        // Width and height come from one call, and the case then picks the one asked for. The
        // resolution pair below is handled alike.
        pdf_get_image_size(p, image, &width, &height);
        result = i == PP_imagewidth ? width : height;
        break;
    }
    case PP_resx:
    case PP_resy: {
        int image = handle_modifier(p, imod, PDC_OT_IMAGEHANDLE);
        double resx = 0, resy = 0;
        pdf_get_image_resolution(p, image, &resx, &resy);
        result = i == PP_resx ? resx : resy;
        break;
    }
    case PP_orientation: {
        int image = handle_modifier(p, imod, PDC_OT_IMAGEHANDLE);
        result = pdf_get_image_orientation(p, image);
        break;
    }

    default:
        pdf_raise<PDC_E_UNKNOWN_UNSUPP_KEY>(pdc, key);
        break;
    }
    return result;
}

/* ---------------------------------------------------------------------- */
/* object-wide options                                                     */

namespace {

// Options accepted by pdf__set_option, separate from the parameter table and without its scopes.
// searchpath may carry up to 128 values, the others one. shutdownstrategy is limited to 0 and 1.
const pdc_defopt pdf_kestro_options[] = {
    {"logging", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"userlog", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"searchpath", PDC_OT_STRING, 0u, 1, 128, 0.0, PDC_FILENAMELEN, nullptr},
    {"ptfrun", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"filenamehandling", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"resourcefile", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_FILENAMELEN, nullptr},
    {"shutdownstrategy", PDC_OT_INTEGER, 0u, 1, 1, 0.0, 1.0, nullptr},
    {"avoiddatestamp", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    PDC_OPT_TERMINATE
};

/* First string value of an option, or null. */
const char *string_option(pdc_resopt *resopts, const char *keyword)
{
    // Null means that the option was not given, which callers use to leave a setting untouched.
    // The string belongs to the parsed options, so it must not be used after the guard has been
    // reset.
    char **strlist = nullptr;
    if (pdc_get_optvalues(keyword, resopts, nullptr, &strlist) == 0 || strlist == nullptr)
        return nullptr;
    return strlist[0];
}

}  // namespace

// Applies the options in a fixed order and not in the order of the list. Logging comes first, so
// that what follows is logged under the new settings. Options not given leave their settings
// alone, and the parameter table with its scope check is not consulted.
void pdf__set_option(PDF *p, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdc_optlist_guard guard(pdc,
                            pdc_parse_optionlist(pdc, optlist, pdf_kestro_options, pdc_true));

    const char *logging = string_option(guard.get(), "logging");
    if (logging != nullptr) {
        pdc_set_logg_options(pdc, logging);
        /* parse again, so that the parse is logged under the new settings */
        guard.reset(nullptr);
        // The guard is emptied beforehand because the argument is evaluated before reset runs;
        // otherwise the second parse would start while the first result is still held.
        guard.reset(pdc_parse_optionlist(pdc, optlist, pdf_kestro_options, pdc_true));
    }
    // Fetched only now, since the options parsed first may have been replaced. A pointer taken
    // before the logging step would refer to the old ones.
    pdc_resopt *resopts = guard.get();

    // Written after the logging options have taken effect, so one list can open a log and put a
    // message into it. The text is an argument and not a format.
    const char *userlog = string_option(resopts, "userlog");
    if (userlog != nullptr)
        pdc_logg_cond(pdc, 1, trc_user, "%s\n", userlog);

    const char *resourcefile = string_option(resopts, "resourcefile");
    if (resourcefile != nullptr)
        pdc_set_resourcefile(pdc, resourcefile);

    char **paths = nullptr;
    // The count bounds the loop, so without the option it does nothing. The paths are added one by
    // one in the order given, as further SearchPath resources and not as a replacement.
    int npaths = pdc_get_optvalues("searchpath", resopts, nullptr, &paths);
    for (int k = 0; k < npaths; k++)
        pdc_add_resource(pdc, "SearchPath", paths[k], nullptr);

    pdc_bool flag = pdc_false;
    // The count tells whether the option was given. flag is used for two options in turn, and
    // testing the count keeps the first one's value from leaking into the second.
    if (pdc_get_optvalues("ptfrun", resopts, &flag, nullptr) != 0)
        pdc->ptfrun = flag;
    if (pdc_get_optvalues("avoiddatestamp", resopts, &flag, nullptr) != 0)
        p->document->avoiddatestamp = flag;

    const char *handling = string_option(resopts, "filenamehandling");
    if (handling != nullptr)
        pdc_set_filename_handling(pdc, handling);

    // The start value 0 is not stored when the option is missing; the core keeps what it had.
    int strategy = 0;
    if (pdc_get_optvalues("shutdownstrategy", resopts, &strategy, nullptr) != 0)
        pdc->shutdownstrategy = strategy;
}
