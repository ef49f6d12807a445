/* Colour spaces of the document, colour state, colour setting, colour
 * option lists and named colours. */
#include "p_color.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "p_document.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "p_page.h"
#include "pc_util.h"

// Maps option keywords to colour type codes and is read both ways: parsers look up the code, while
// pdf_coloropt_text and pdf_parse_coloropt look up the keyword for a code.
const pdc_keyconn pdf_colortype_keylist[] = {
    {"none", color_none},           {"gray", color_gray},
    {"rgb", color_rgb},             {"cmyk", color_cmyk},
    {"spotname", color_spotname},   {"spot", color_spot},
    {"pattern", color_pattern},     {"iccbasedgray", color_iccbasedgray},
    {"iccbasedrgb", color_iccbasedrgb}, {"iccbasedcmyk", color_iccbasedcmyk},
    {"lab", color_lab},
    PDC_KEY_TERMINATE
};

// Gives the number of values that must follow each keyword, which is not always a component count:
// spot takes a handle and a tint, spotname a name and a tint, pattern a handle. pdf_parse_coloropt
// reaches this table through the keyword, so the keywords must match those of
// pdf_colortype_keylist.
const pdc_keyconn pdf_colorcomp_keylist[] = {
    {"none", 0},        {"gray", 1},         {"rgb", 3},         {"cmyk", 4},
    {"spotname", 2},    {"spot", 2},         {"pattern", 1},     {"iccbasedgray", 1},
    {"iccbasedrgb", 3}, {"iccbasedcmyk", 4}, {"lab", 3},
    PDC_KEY_TERMINATE
};

// pdf_setcolor_internal tests the code with fstype & pdf_stroke and fstype & pdf_fill, so the
// value of pdf_fillstroke has to contain both bits.
const pdc_keyconn pdf_fstype_keylist[] = {
    {"fill", pdf_fill}, {"stroke", pdf_stroke}, {"fillstroke", pdf_fillstroke},
    {"both", pdf_fillstroke},
    PDC_KEY_TERMINATE
};

// Reference whites with Y taken as 1, followed by the range of a and b. The word of a Lab colour
// space is a row index here, so reordering the rows changes which white a stored space means.
const pdf_illuminant pdf_illuminantlist[] = {
    {"D50", 0.9642, 0.8249, -128, 127, -128, 127},
    {"D65", 0.9504, 1.0889, -128, 127, -128, 127},
};

// Rows must stay in strcmp order, in lower case, because pdf_get_spotcolor finds them by binary
// search. The first three numbers are red, green and blue from 0 to 255, which pdf_parse_rgbcolor
// divides by 255; it ignores the fourth.
const pdf_spotcolor_entry pdf_svg_colortable[] = {
    {"aliceblue", {240, 248, 255, 0}},
    {"antiquewhite", {250, 235, 215, 0}},
    {"aqua", {0, 255, 255, 0}},
    {"aquamarine", {127, 255, 212, 0}},
    {"azure", {240, 255, 255, 0}},
    {"beige", {245, 245, 220, 0}},
    {"bisque", {255, 228, 196, 0}},
    {"black", {0, 0, 0, 0}},
    {"blanchedalmond", {255, 235, 205, 0}},
    {"blue", {0, 0, 255, 0}},
    {"blueviolet", {138, 43, 226, 0}},
    {"brown", {165, 42, 42, 0}},
    {"burlywood", {222, 184, 135, 0}},
    {"cadetblue", {95, 158, 160, 0}},
    {"chartreuse", {127, 255, 0, 0}},
    {"chocolate", {210, 105, 30, 0}},
    {"coral", {255, 127, 80, 0}},
    {"cornflowerblue", {100, 149, 237, 0}},
    {"cornsilk", {255, 248, 220, 0}},
    {"crimson", {220, 20, 60, 0}},
    {"cyan", {0, 255, 255, 0}},
    {"darkblue", {0, 0, 139, 0}},
    {"darkcyan", {0, 139, 139, 0}},
    {"darkgoldenrod", {184, 134, 11, 0}},
    {"darkgray", {169, 169, 169, 0}},
    {"darkgreen", {0, 100, 0, 0}},
    {"darkgrey", {169, 169, 169, 0}},
    {"darkkhaki", {189, 183, 107, 0}},
    {"darkmagenta", {139, 0, 139, 0}},
    {"darkolivegreen", {85, 107, 47, 0}},
    {"darkorange", {255, 140, 0, 0}},
    {"darkorchid", {153, 50, 204, 0}},
    {"darkred", {139, 0, 0, 0}},
    {"darksalmon", {233, 150, 122, 0}},
    {"darkseagreen", {143, 188, 143, 0}},
    {"darkslateblue", {72, 61, 139, 0}},
    {"darkslategray", {47, 79, 79, 0}},
    {"darkslategrey", {47, 79, 79, 0}},
    {"darkturquoise", {0, 206, 209, 0}},
    {"darkviolet", {148, 0, 211, 0}},
    {"deeppink", {255, 20, 147, 0}},
    {"deepskyblue", {0, 191, 255, 0}},
    {"dimgray", {105, 105, 105, 0}},
    {"dimgrey", {105, 105, 105, 0}},
    {"dodgerblue", {30, 144, 255, 0}},
    {"firebrick", {178, 34, 34, 0}},
    {"floralwhite", {255, 250, 240, 0}},
    {"forestgreen", {34, 139, 34, 0}},
    {"fuchsia", {255, 0, 255, 0}},
    {"gainsboro", {220, 220, 220, 0}},
    {"ghostwhite", {248, 248, 255, 0}},
    {"gold", {255, 215, 0, 0}},
    {"goldenrod", {218, 165, 32, 0}},
    {"gray", {128, 128, 128, 0}},
    {"green", {0, 128, 0, 0}},
    {"greenyellow", {173, 255, 47, 0}},
    {"grey", {128, 128, 128, 0}},
    {"honeydew", {240, 255, 240, 0}},
    {"hotpink", {255, 105, 180, 0}},
    {"indianred", {205, 92, 92, 0}},
    {"indigo", {75, 0, 130, 0}},
    {"ivory", {255, 255, 240, 0}},
    {"khaki", {240, 230, 140, 0}},
    {"lavender", {230, 230, 250, 0}},
    {"lavenderblush", {255, 240, 245, 0}},
    {"lawngreen", {124, 252, 0, 0}},
    {"lemonchiffon", {255, 250, 205, 0}},
    {"lightblue", {173, 216, 230, 0}},
    {"lightcoral", {240, 128, 128, 0}},
    {"lightcyan", {224, 255, 255, 0}},
    {"lightgoldenrodyellow", {250, 250, 210, 0}},
    {"lightgray", {211, 211, 211, 0}},
    {"lightgreen", {144, 238, 144, 0}},
    {"lightgrey", {211, 211, 211, 0}},
    {"lightpink", {255, 182, 193, 0}},
    {"lightsalmon", {255, 160, 122, 0}},
    {"lightseagreen", {32, 178, 170, 0}},
    {"lightskyblue", {135, 206, 250, 0}},
    {"lightslategray", {119, 136, 153, 0}},
    {"lightslategrey", {119, 136, 153, 0}},
    {"lightsteelblue", {176, 196, 222, 0}},
    {"lightyellow", {255, 255, 224, 0}},
    {"lime", {0, 255, 0, 0}},
    {"limegreen", {50, 205, 50, 0}},
    {"linen", {250, 240, 230, 0}},
    {"magenta", {255, 0, 255, 0}},
    {"maroon", {128, 0, 0, 0}},
    {"mediumaquamarine", {102, 205, 170, 0}},
    {"mediumblue", {0, 0, 205, 0}},
    {"mediumorchid", {186, 85, 211, 0}},
    {"mediumpurple", {147, 112, 219, 0}},
    {"mediumseagreen", {60, 179, 113, 0}},
    {"mediumslateblue", {123, 104, 238, 0}},
    {"mediumspringgreen", {0, 250, 154, 0}},
    {"mediumturquoise", {72, 209, 204, 0}},
    {"mediumvioletred", {199, 21, 133, 0}},
    {"midnightblue", {25, 25, 112, 0}},
    {"mintcream", {245, 255, 250, 0}},
    {"mistyrose", {255, 228, 225, 0}},
    {"moccasin", {255, 228, 181, 0}},
    {"navajowhite", {255, 222, 173, 0}},
    {"navy", {0, 0, 128, 0}},
    {"oldlace", {253, 245, 230, 0}},
    {"olive", {128, 128, 0, 0}},
    {"olivedrab", {107, 142, 35, 0}},
    {"orange", {255, 165, 0, 0}},
    {"orangered", {255, 69, 0, 0}},
    {"orchid", {218, 112, 214, 0}},
    {"palegoldenrod", {238, 232, 170, 0}},
    {"palegreen", {152, 251, 152, 0}},
    {"paleturquoise", {175, 238, 238, 0}},
    {"palevioletred", {219, 112, 147, 0}},
    {"papayawhip", {255, 239, 213, 0}},
    {"peachpuff", {255, 218, 185, 0}},
    {"peru", {205, 133, 63, 0}},
    {"pink", {255, 192, 203, 0}},
    {"plum", {221, 160, 221, 0}},
    {"powderblue", {176, 224, 230, 0}},
    {"purple", {128, 0, 128, 0}},
    {"red", {255, 0, 0, 0}},
    {"rosybrown", {188, 143, 143, 0}},
    {"royalblue", {65, 105, 225, 0}},
    {"saddlebrown", {139, 69, 19, 0}},
    {"salmon", {250, 128, 114, 0}},
    {"sandybrown", {244, 164, 96, 0}},
    {"seagreen", {46, 139, 87, 0}},
    {"seashell", {255, 245, 238, 0}},
    {"sienna", {160, 82, 45, 0}},
    {"silver", {192, 192, 192, 0}},
    {"skyblue", {135, 206, 235, 0}},
    {"slateblue", {106, 90, 205, 0}},
    {"slategray", {112, 128, 144, 0}},
    {"slategrey", {112, 128, 144, 0}},
    {"snow", {255, 250, 250, 0}},
    {"springgreen", {0, 255, 127, 0}},
    {"steelblue", {70, 130, 180, 0}},
    {"tan", {210, 180, 140, 0}},
    {"teal", {0, 128, 128, 0}},
    {"thistle", {216, 191, 216, 0}},
    {"tomato", {255, 99, 71, 0}},
    {"turquoise", {64, 224, 208, 0}},
    {"violet", {238, 130, 238, 0}},
    {"wheat", {245, 222, 179, 0}},
    {"white", {255, 255, 255, 0}},
    {"whitesmoke", {245, 245, 245, 0}},
    {"yellow", {255, 255, 0, 0}},
    {"yellowgreen", {154, 205, 50, 0}},
};
// Derived from the array, so a new row is taken into the search without a second edit.
const int pdf_svg_colortable_size =
    static_cast<int>(sizeof pdf_svg_colortable / sizeof pdf_svg_colortable[0]);

/* ====================================================================== */
/* the colour store of a library object                                    */
/* ====================================================================== */

namespace {

// Identifies the current document for pdf_colors. Without a document record the result is 0, so
// that state has a number of its own to compare with.
int doc_counter(PDF *p)
{
    const pdf_document *doc = p->document->record;
    return doc != nullptr ? doc->doc_counter : 0;
}

// Callback for colour handles given by the client: a handle is an index into the colour-space
// list, and it is accepted just when that entry is a Separation space.
pdc_bool check_color_handle(PDF *p, int handle)
{
    pdf_color_state &st = pdf_colors(p);
    return handle >= 0 && handle < static_cast<int>(st.cs.size()) &&
           st.cs[static_cast<size_t>(handle)].type == Separation;
}

// Puts the store into its state for a new document. It drops the old list, the colour levels and
// the profile data, then registers the handle checks that read them.
void init_list(PDF *p, pdf_color_state &st)
{
    st.cs.clear();
    st.cs.reserve(16);
    // The order matters: the three device spaces land at indexes 0, 1 and 2, and other code stores
    // DeviceGray, DeviceRGB or DeviceCMYK directly as a colour's space index. The constants and
    // the positions must therefore agree.
    for (int t : {DeviceGray, DeviceRGB, DeviceCMYK}) {
        pdf_colorspace c;
        c.type = t;
        st.cs.push_back(c);
    }
    st.cstates.clear();
    // The cached pointer refers to an element of cstates, which has just been emptied, so it must
    // be dropped along with it.
    st.last_key = nullptr;
    st.last_levels = nullptr;
    for (int i = 0; i < 3; i++) {
        // A value of -1 means that no profile is set for this slot. The slots run gray, RGB, CMYK,
        // and users test them with < 0 or >= 0.
        st.iccbased[i] = -1;
        st.defaults[i] = -1;
    }
    st.outprof_state = -1;
    st.profiles.clear();
    // One default entry takes index 0 of the profile list.
    st.profiles.emplace_back();
    st.copied_oi[0] = st.copied_oi[1] = PDC_BAD_ID;
    st.doc = doc_counter(p);
    pdf_register_handle_check(p, PDC_OT_COLORHANDLE, check_color_handle);
    pdf_register_icc_handle_check(p);
}

// Tells whether a space is written as an indirect object and named /C<index> in page resources.
// The device spaces and the plain pattern space (word -1) can be selected by their PDF name and
// need neither.
bool needs_object(const pdf_colorspace &c)
{
    switch (c.type) {
    case DeviceGray: case DeviceRGB: case DeviceCMYK:
        return false;
    case PatternCS:
        return c.word != -1;
    default:
        return true;
    }
}

// Raises and does not return, which lets functions with a result, such as pdf_color_components,
// end with this call. Callers pass -1 for the index or the type when there is none to report.
[[noreturn]] void unknown_cs(PDF *p, const char *fn, int index, int type)
{
    pdf_raise<PDF_E_UNKNOWN_COLOR_SPACE>(p->core, fn, pdc_errprintf(p->core, "%d", index),
                                         pdc_errprintf(p->core, "%d", type));
}

// Accepts the three device kinds and the whole run from Lab to Separation, so it depends on the
// enumeration keeping those kinds together in that order.
bool valid_kind(int t)
{
    return t == DeviceGray || t == DeviceRGB || t == DeviceCMYK || (t >= Lab && t <= Separation);
}

// Checked access that raises for a bad index. The reference points into the list and holds until
// the next pdf_add_colorspace, since growing the vector may move its elements.
pdf_colorspace &cs_at(PDF *p, int index, const char *fn)
{
    pdf_color_state &st = pdf_colors(p);
    if (index < 0 || index >= static_cast<int>(st.cs.size()))
        unknown_cs(p, fn, index, -1);
    return st.cs[static_cast<size_t>(index)];
}

/* the scopes with an open content stream */
bool in_content(PDF *p)
{
    return (pdf_get_scope(p) & pdf_state_content) != 0;
}

}  // namespace

// Has to run before anything calls pdf_colors, which dereferences p->colors without a null test.
void pdf_init_color_state(PDF *p)
{
    p->colors = pdf_new_state<pdf_color_state>(p, "pdf_init_color_state");
}

void pdf_cleanup_color_state(PDF *p)
{
    pdf_delete_state(p, p->colors);
}

// Access point to the colour store, which also sets it up lazily. A changed document counter or a
// pending request rebuilds the list first, so callers see the spaces of the current document and
// not those of the one before.
pdf_color_state &pdf_colors(PDF *p)
{
    pdf_color_state &st = *p->colors;
    if (st.doc != doc_counter(p)) {
        st.doc = doc_counter(p);
        st.pending_init = true;
    }
    if (st.pending_init) {
        // Cleared before init_list runs, so a call that came back here during the setup would get
        // the store instead of starting the setup again.
        st.pending_init = false;
        init_list(p, st);
    }
    return st;
}

/* ====================================================================== */
/* colour-space list                                                       */
/* ====================================================================== */

void pdf_init_colorspaces(PDF *p)
{
    // If the store was pending, this call has already built the list; init_list then builds it
    // once more with the same result. If it was in use, the reset is what the caller gets.
    pdf_color_state &st = pdf_colors(p);
    init_list(p, st);
}

/* The document's part goes; the parameters' settings stay. */
void pdf_cleanup_colorspaces(PDF *p)
{
    // Reads p->colors directly, because pdf_colors would rebuild the list that is about to go. A
    // null pointer is accepted, so this may run when no store exists.
    pdf_color_state *st = p->colors;
    if (st == nullptr)
        return;
    st->cs = {};
    st->cstates = {};
    st->last_key = nullptr;
    st->last_levels = nullptr;
    st->profiles = {};
    st->default_color = false;
    // The counter value -1 and the pending flag make the next pdf_colors call run init_list, which
    // also resets the profile slots left alone here.
    st->doc = -1;
    st->pending_init = true;
}

int pdf_colorspace_count(PDF *p)
{
    return static_cast<int>(pdf_colors(p).cs.size());
}

// Returns null for a bad index where cs_at would raise, so callers can treat an unknown space as a
// normal case. The pointer holds until the list next grows.
const pdf_colorspace *pdf_get_colorspace(PDF *p, int index)
{
    pdf_color_state &st = pdf_colors(p);
    if (index < 0 || index >= static_cast<int>(st.cs.size()))
        return nullptr;
    return &st.cs[static_cast<size_t>(index)];
}

// Returns the index of an equal space or appends a new one. Colours, handles and /C names hold
// that index, so entries must not be reordered or removed while the document is open. With mark
// set, a space that needs an object is also noted for the resources of the current page.
int pdf_add_colorspace(PDF *p, const pdf_colorspace &cs, pdc_bool mark)
{
    pdf_color_state &st = pdf_colors(p);
    if (!valid_kind(cs.type))
        unknown_cs(p, "pdf_add_colorspace", -1, cs.type);

    for (size_t i = 0; i < st.cs.size(); i++) {
        pdf_colorspace &c = st.cs[i];
        if (!valid_kind(c.type))
            unknown_cs(p, "pdf_add_colorspace", static_cast<int>(i), c.type);
        if (c.type != cs.type)
            continue;
        bool equal = false;
        switch (c.type) {
        case DeviceGray: case DeviceRGB: case DeviceCMYK:
            equal = true;
            break;
        // The word is an illuminant row for Lab, a profile index for ICCBased and the base space
        // index for PatternCS, with -1 for no base. Equal words of the same kind therefore mean
        // the same space.
        case Lab: case ICCBased: case PatternCS:
            equal = c.word == cs.word;
            break;
        case Indexed:
            // Palettes are matched by object id, not by their bytes. The test against PDC_BAD_ID
            // keeps two entries that have no id yet from matching just because both ids are unset.
            equal = c.word == cs.word && c.palette_size == cs.palette_size &&
                    c.palette_id != PDC_BAD_ID && c.palette_id == cs.palette_id;
            break;
        case Separation:
            // A spot colour is known by its name alone. If a second definition brings another
            // alternate colour, the first one stays in force.
            equal = c.name == cs.name;
            break;
        default:
            break;
        }
        if (equal) {
            if (mark && needs_object(c))
                c.used_on_current_page = true;
            return static_cast<int>(i);
        }
    }

    // Takes over just the fields that belong to the kind. Object ids and flags in the caller's
    // struct are ignored and start from their defaults.
    pdf_colorspace n;
    n.type = cs.type;
    n.word = cs.word;
    if (n.type == Indexed) {
        n.palette_size = cs.palette_size;
        n.palette = cs.palette;
        n.palette_written = false;
    } else if (n.type == Separation) {
        n.name = cs.name;
        n.alternate = cs.alternate;
    }
    // In object scope no id is allocated and the mark is dropped; pdf_write_doc_colorspaces
    // allocates the missing ids when it writes the entry.
    bool object = needs_object(n) && pdf_get_scope(p) != pdf_state_object;
    if (object) {
        n.obj_id = pdc_alloc_id(p->output);
        if (n.type == Indexed)
            n.palette_id = pdc_alloc_id(p->output);
        n.used_on_current_page = mark != 0;
    }
    st.cs.push_back(std::move(n));
    return static_cast<int>(st.cs.size()) - 1;
}

// Number of values in a colour of this space. Indexed and Separation take one, a palette index or
// a tint. A pattern space reports the count of its base space, and one without a base raises, as
// it has no components.
int pdf_color_components(PDF *p, int index)
{
    const pdf_colorspace &c = cs_at(p, index, "pdf_color_components");
    switch (c.type) {
    case DeviceGray: case Indexed: case Separation:
        return 1;
    case DeviceRGB: case Lab:
        return 3;
    case DeviceCMYK:
        return 4;
    case ICCBased:
        return pdf_get_icc_components(p, c.word);
    case PatternCS:
        if (c.word != -1)
            return pdf_color_components(p, c.word);
        break;
    default:
        break;
    }
    unknown_cs(p, "pdf_color_components", index, c.type);
}

// Writes a space in one of two forms. With direct unset, a space that has an object becomes a
// reference to it; with direct set, the definition itself is written, as needed inside that
// object. Nested spaces are passed with direct unset and so come out as names or references.
void pdf_write_colorspace(PDF *p, int index, pdc_bool direct)
{
    pdc_output *out = p->output;
    pdf_colorspace &c = cs_at(p, index, "pdf_write_colorspace");

    if (!direct && needs_object(c)) {
        pdc_objref_c(out, c.obj_id);
        return;
    }
    switch (c.type) {
    case DeviceGray: pdc_puts(out, "/DeviceGray"); break;
    case DeviceRGB: pdc_puts(out, "/DeviceRGB"); break;
    case DeviceCMYK: pdc_puts(out, "/DeviceCMYK"); break;
    case Lab: {
        // PDF wants the white point as X Y Z with Y equal to 1, hence the fixed middle value. Row
        // 0 gives 0.9642, 1 and 0.8249.
        const pdf_illuminant &il = pdf_illuminantlist[c.word];
        pdc_puts(out, "[/Lab<<");
        pdc_printf(out, "/WhitePoint[%f 1 %f]", il.X, il.Z);
        pdc_printf(out, "/Range[%f %f %f %f]", il.amin, il.amax, il.bmin, il.bmax);
        pdc_puts(out, ">>]");
        break;
    }
    case ICCBased:
        pdc_puts(out, "[/ICCBased");
        pdc_objref_c(out, pdf_get_icc_id(p, c.word));
        pdc_puts(out, "]");
        break;
    case Indexed:
        pdc_puts(out, "[/Indexed");
        pdf_write_colorspace(p, c.word, pdc_false);
        // PDF expects the highest valid index here, not the number of entries: a palette of 256
        // colours writes 255.
        pdc_printf(out, " %d", c.palette_size - 1);
        pdc_objref_c(out, c.palette_id);
        pdc_puts(out, "]");
        break;
    case PatternCS:
        pdc_puts(out, "[/Pattern");
        pdf_write_colorspace(p, c.word, pdc_false);
        pdc_puts(out, "]");
        break;
    case Separation: {
        // PDF does not allow another special space as the alternate, so Indexed and Separation are
        // refused here and a pattern space ends in the default case of the switch below.
        const pdf_colorspace &alt = cs_at(p, c.alternate.cs, "pdf_write_colorspace");
        if (alt.type == Indexed)
            pdf_raise<PDF_E_BAD_ALTERNATE_COLOR>(p->core, "Indexed Alternate");
        if (alt.type == Separation)
            pdf_raise<PDF_E_BAD_ALTERNATE_COLOR>(p->core, "9");
        // This is the alternate colour for tint 0, meaning no ink, so it must be white: ones for
        // gray and RGB, zeros for CMYK, lightness 100 for Lab. ICC spaces follow their component
        // count, so four components keep the zeros.
        pdf_color c0{c.alternate.cs, {0, 0, 0, 0}};
        switch (alt.type) {
        case DeviceGray: case DeviceRGB:
            c0.val[0] = c0.val[1] = c0.val[2] = 1;
            break;
        case DeviceCMYK:
            break;
        case Lab:
            c0.val[0] = 100;
            break;
        case ICCBased: {
            int n = pdf_get_icc_components(p, alt.word);
            if (n == 1 || n == 3)
                c0.val[0] = c0.val[1] = c0.val[2] = 1;
            break;
        }
        default:
            pdf_raise<PDF_E_BAD_ALTERNATE_COLOR>(p->core,
                                                 pdc_errprintf(p->core, "%d", alt.type));
        }
        pdc_puts(out, "[/Separation");
        pdf_put_pdfname(p, c.name.c_str());
        pdf_write_colorspace(p, c.alternate.cs, pdc_false);
        pdc_puts(out, "\n");
        // Exponent 1 makes the tint a straight blend from white to the alternate colour. With a
        // CMYK alternate of 0 1 0 0, tint 0.5 gives 0 0.5 0 0.
        pdf_write_function_dict(p, &c0, &c.alternate, 1.0);
        pdc_puts(out, "]");
        break;
    }
    default:
        unknown_cs(p, "pdf_write_colorspace", index, c.type);
    }
}

// Writes the palette of an Indexed space as its own stream object, under the palette_id that the
// space definition refers to. The bytes are released afterwards, and palette_written makes a
// further call do nothing instead of writing an empty stream under the same id.
void pdf_write_colormap(PDF *p, int index)
{
    pdf_colorspace &c = cs_at(p, index, "pdf_write_colormap");
    if (c.type != Indexed || c.palette_written)
        return;
    pdc_output *out = p->output;
    pdc_begin_stream_obj(out, c.palette_id, PDC_NEW_ID,
                         PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT);
    pdc_begin_stream_data(out);
    pdc_write(out, c.palette.data(), c.palette.size());
    pdc_end_stream_obj(out);
    c.palette.clear();
    c.palette.shrink_to_fit();
    c.palette_written = true;
}

// Writes the pending space definitions as objects, once each: the written flag lets a later call
// add just the spaces that are new since then.
void pdf_write_doc_colorspaces(PDF *p)
{
    pdf_color_state &st = pdf_colors(p);
    pdc_output *out = p->output;
    for (size_t i = 0; i < st.cs.size(); i++) {
        pdf_colorspace &c = st.cs[i];
        if (!needs_object(c) || c.written)
            continue;
        // Entries added in object scope get their ids now. This goes in list order, so a space
        // that refers to another one needs that other space at a lower index.
        if (c.obj_id == PDC_BAD_ID) {
            c.obj_id = pdc_alloc_id(out);
            if (c.type == Indexed)
                c.palette_id = pdc_alloc_id(out);
        }
        c.written = true;
        pdc_begin_obj(out, c.obj_id);
        pdf_write_colorspace(p, static_cast<int>(i), pdc_true);
        pdc_puts(out, "\n");
        pdc_end_obj(out);
        // The palette is a separate object, so it has to wait until the object of the space is
        // closed.
        if (c.type == Indexed)
            pdf_write_colormap(p, static_cast<int>(i));
    }
}

// Writes the /ColorSpace resources of the page and clears the marks on the way, so the next page
// starts with none. The names /C<index> must be the ones that pdf_write_color_values puts into the
// content stream.
void pdf_write_page_colorspaces(PDF *p)
{
    pdf_color_state &st = pdf_colors(p);
    pdc_output *out = p->output;
    int used = 0;
    for (const pdf_colorspace &c : st.cs)
        if (c.used_on_current_page)
            used++;
    // The default spaces change how device colours are read, and using those colours leaves no
    // mark here. A page therefore gets its dictionary when a default is set, even if no space is
    // marked.
    bool defaults = st.defaults[0] >= 0 || st.defaults[1] >= 0 || st.defaults[2] >= 0;
    if (used == 0 && !defaults)
        return;
    pdc_puts(out, "/ColorSpace");
    pdc_begin_dict(out);
    for (size_t i = 0; i < st.cs.size(); i++) {
        pdf_colorspace &c = st.cs[i];
        if (!c.used_on_current_page)
            continue;
        c.used_on_current_page = false;
        // A marked space without an object loses its mark but gets no entry, because content
        // selects it by its built-in name.
        if (needs_object(c)) {
            pdc_printf(out, "/C%d", static_cast<int>(i));
            pdc_objref_c(out, c.obj_id);
        }
    }
    static const char *const names[3] = {"/DefaultGray", "/DefaultRGB", "/DefaultCMYK"};
    for (int k = 0; k < 3; k++) {
        if (st.defaults[k] < 0)
            continue;
        pdc_puts(out, names[k]);
        pdc_printf(out, "[%s %ld 0 R]", "/ICCBased",
                   static_cast<long>(pdf_get_icc_id(p, st.defaults[k])));
    }
    pdc_end_dict_c(out);
}

// Collects the marked spaces as indexes instead of writing them. It clears the marks just as
// pdf_write_page_colorspaces does, so whichever of the two runs first takes them. Results are
// appended; the list is not emptied first.
void pdf_get_page_colorspaces(PDF *p, std::vector<int> &list)
{
    pdf_color_state &st = pdf_colors(p);
    for (size_t i = 0; i < st.cs.size(); i++) {
        pdf_colorspace &c = st.cs[i];
        if (!c.used_on_current_page)
            continue;
        c.used_on_current_page = false;
        if (needs_object(c))
            list.push_back(static_cast<int>(i));
    }
}

void pdf_mark_page_colorspace(PDF *p, int index)
{
    cs_at(p, index, "pdf_mark_page_colorspace").used_on_current_page = true;
}

// The text belongs to the list entry, so copy it before adding a space. pdf_add_colorspace stores
// a name for Separation spaces and for no other kind.
const char *pdf_get_cs_name(PDF *p, int index)
{
    return cs_at(p, index, "pdf_get_cs_name").name.c_str();
}

// For a space added in object scope the id is not set until pdf_write_doc_colorspaces has run.
pdc_id pdf_get_cs_id(PDF *p, int index)
{
    return cs_at(p, index, "pdf_get_cs_id").obj_id;
}

/* ====================================================================== */
/* colour state                                                            */
/* ====================================================================== */

namespace {

// Save depth of the current drawing state, forced into the range of the levels array. Without a
// drawing state it is 0, and depths beyond the array share the last level.
int current_level(PDF *p)
{
    int sl = p->page->ppt != nullptr ? p->page->ppt->sl : 0;
    if (sl < 0)
        sl = 0;
    if (sl >= PDF_MAX_SAVE_LEVEL)
        sl = PDF_MAX_SAVE_LEVEL - 1;
    return sl;
}

/* the colour levels of the current drawing state, black when new.  A
 * level above the current one is read only after a save has copied the
 * current one into it, so a drawing state taken up by another page needs
 * only the levels up to the current one set back. */
pdf_cstate_levels &current_levels(PDF *p)
{
    pdf_color_state &st = pdf_colors(p);
    const void *key = p->page->ppt;
    int page = pdf_current_page(p);
    // The last lookup is kept, since colour calls tend to hit the same drawing state. This relies
    // on cstates keeping its elements in place when other keys are added.
    if (st.last_levels == nullptr || st.last_key != key) {
        st.last_levels = &st.cstates[key];
        st.last_key = key;
    }
    pdf_cstate_levels &lv = *st.last_levels;
    if (!lv.valid || lv.page != page) {
        // A new entry sets the whole array to black; a known one on another page resets level 0 up
        // to the current one. At save depth 2 that means levels 0, 1 and 2.
        const size_t n = lv.valid ? static_cast<size_t>(current_level(p)) + 1 : lv.levels.size();
        lv.valid = true;
        lv.page = page;
        for (size_t i = 0; i < n; i++) {
            pdf_cstate &c = lv.levels[i];
            c.fill = pdf_color{DeviceGray, {0, 0, 0, 0}};
            c.stroke = c.fill;
        }
    }
    return lv;
}

}  // namespace

// Sets the current level to black in DeviceGray, the colour a PDF page starts with, so no operator
// has to be written for it.
void pdf_init_cstate(PDF *p)
{
    pdf_cstate_levels &lv = current_levels(p);
    pdf_cstate &c = lv.levels[static_cast<size_t>(current_level(p))];
    c.fill = pdf_color{DeviceGray, {0, 0, 0, 0}};
    c.stroke = c.fill;
}

// Copies the current colours one level up and must run before the save depth itself is raised. A
// restore needs no copy: lowering the depth brings the old level back into view. At the last level
// there is no room above, so nothing is copied.
void pdf_save_cstate(PDF *p)
{
    pdf_cstate_levels &lv = current_levels(p);
    int sl = current_level(p);
    if (sl + 1 < PDF_MAX_SAVE_LEVEL)
        lv.levels[static_cast<size_t>(sl + 1)] = lv.levels[static_cast<size_t>(sl)];
}

// Returns a writable pointer into the current level. A selector other than pdf_fill yields the
// stroke colour, so pass one side and not pdf_fillstroke.
pdf_color *pdf_get_cstate(PDF *p, int selector)
{
    pdf_cstate &c = current_levels(p).levels[static_cast<size_t>(current_level(p))];
    return selector == pdf_fill ? &c.fill : &c.stroke;
}

/* ====================================================================== */
/* colour setting                                                          */
/* ====================================================================== */

pdc_bool pdf_color_equal(PDF *p, const pdf_color *a, const pdf_color *b)
{
    if (a->cs != b->cs)
        return pdc_false;
    const pdf_colorspace *c = pdf_get_colorspace(p, a->cs);
    if (c == nullptr)
        return pdc_true;
    int n;
    switch (c->type) {
    case DeviceGray: case Separation: n = 1; break;
    case DeviceRGB: case Lab: n = 3; break;
    case DeviceCMYK: n = 4; break;
    case ICCBased: n = pdf_get_icc_components(p, c->word); break;
    case Indexed: case PatternCS:
        return static_cast<int>(a->val[0]) == static_cast<int>(b->val[0]);
    default:
        return pdc_true;
    }
    for (int i = 0; i < n && i < 4; i++)
        if (a->val[i] != b->val[i])
            return pdc_false;
    return pdc_true;
}

// Writes a colour for the content stream. Mode pdf_fill or pdf_stroke adds the operators for that
// side; mode 0 writes the bare values for use inside a longer operand list. Device colours need
// one operator, as g, rg and k select the space along with the value, while other spaces are
// selected first with cs or CS.
void pdf_write_color_values(PDF *p, const pdf_color *color, int mode)
{
    pdc_output *out = p->output;
    const pdf_colorspace &c = cs_at(p, color->cs, "pdf_write_color_values");
    const double *v = color->val;
    const char *csop = mode == pdf_stroke ? "CS" : "cs";
    const char *scnop = mode == pdf_stroke ? "SCN" : "scn";

    switch (c.type) {
    case DeviceGray:
        pdc_put_pdfnums(out, nullptr, v, 1, !mode ? nullptr : mode == pdf_fill ? " g\n" : " G\n");
        break;
    case DeviceRGB:
        pdc_put_pdfnums(out, nullptr, v, 3, !mode ? nullptr : mode == pdf_fill ? " rg\n" : " RG\n");
        break;
    case DeviceCMYK:
        pdc_put_pdfnums(out, nullptr, v, 4, !mode ? nullptr : mode == pdf_fill ? " k\n" : " K\n");
        break;
    case Lab:
        if (mode)
            pdc_printf(out, "/C%d %s ", color->cs, csop);
        pdc_put_pdfnums(out, nullptr, v, 3, !mode ? nullptr : mode == pdf_stroke ? " SCN\n" : " scn\n");
        break;
    case ICCBased: {
        int n = pdf_get_icc_components(p, c.word);
        if (mode) {
            /* the space the library object holds for this count */
            int sel = n == 1 ? 0 : n == 3 ? 1 : 2;
            int ics = pdf_colors(p).iccbased[sel];
            pdc_printf(out, "/C%d %s ", ics >= 0 ? ics : color->cs, csop);
        }
        pdc_put_pdfnums(out, nullptr, v, n == 1 ? 1 : n == 3 ? 3 : 4,
                        !mode ? nullptr : mode == pdf_stroke ? " SCN\n" : " scn\n");
        break;
    }
    case Separation:
        if (mode) {
            pdc_printf(out, "/C%d %s ", color->cs, csop);
            pdc_put_pdfnums(out, nullptr, v, 1, mode == pdf_stroke ? " SCN\n" : " scn\n");
        } else
            pdc_put_pdfnums(out, nullptr, v, 1, " ");
        break;
    case PatternCS: {
        int pattern = static_cast<int>(v[0]);
        // Done for mode 0 as well, so the pattern is noted for the page even when no operator is
        // written.
        pdf_mark_page_pattern(p, pattern);
        if (!mode)
            break;
        if (c.word == -1) {
            pdc_printf(out, "/Pattern %s/P%d %s\n", csop, pattern, scnop);
        } else {
            pdc_printf(out, "/C%d %s ", color->cs, csop);
            // An uncoloured pattern takes its colour from the values before its name, and these
            // are read from the current state. The caller must not store the pattern in the state
            // until this is written. With RGB red current, space index 4 and pattern 3, the
            // operands are /C4, then 1 0 0, then /P3.
            pdf_write_color_values(p, pdf_get_cstate(p, mode), 0);
            pdc_printf(out, "/P%d %s\n", pattern, scnop);
        }
        break;
    }
    default:
        unknown_cs(p, "pdf_write_color_values", color->cs, c.type);
    }
}

// Writes a PDF type 2 function, which yields c0 + x^n * (c1 - c0) for x from 0 to 1. The space of
// c1 decides the ranges and the number of components for both colours, so c0 must be given in the
// same space.
void pdf_write_function_dict(PDF *p, const pdf_color *c0, const pdf_color *c1, double n)
{
    pdc_output *out = p->output;
    const pdf_colorspace &c = cs_at(p, c1->cs, "pdf_write_function_dict");
    const double *a = c0->val;
    const double *b = c1->val;

    pdc_puts(out, "<<");
    pdc_puts(out, "/FunctionType 2");
    pdc_puts(out, "/Domain[0 1]");
    pdc_printf(out, "/N %f", n);
    // PDF defaults are 0 for C0 and 1 for C1, so those values can be left out. A blend from 1 to 0
    // writes both entries, one from 0 to 1 neither.
    auto one = [&] {
        if (a[0] != 0)
            pdc_printf(out, "/C0[%f]", a[0]);
        if (b[0] != 1)
            pdc_printf(out, "/C1[%f]", b[0]);
    };
    // Both entries are written in full here, since the PDF defaults have a single component and
    // would not fit three.
    auto three = [&] {
        pdc_printf(out, "/C0[%f %f %f]", a[0], a[1], a[2]);
        pdc_printf(out, "/C1[%f %f %f]", b[0], b[1], b[2]);
    };
    auto four = [&] {
        pdc_printf(out, "/C0[%f %f %f %f]", a[0], a[1], a[2], a[3]);
        pdc_printf(out, "/C1[%f %f %f %f]", b[0], b[1], b[2], b[3]);
    };
    switch (c.type) {
    case DeviceGray: case Separation:
        pdc_puts(out, "/Range[0 1]");
        one();
        break;
    case DeviceRGB:
        pdc_puts(out, "/Range[0 1 0 1 0 1]");
        three();
        break;
    case DeviceCMYK:
        pdc_puts(out, "/Range[0 1 0 1 0 1 0 1]");
        four();
        break;
    case Lab: {
        const pdf_illuminant &il = pdf_illuminantlist[c.word];
        pdc_printf(out, "/Range[0 100 %f %f %f %f]", il.amin, il.amax, il.bmin, il.bmax);
        three();
        break;
    }
    case ICCBased: {
        int nc = pdf_get_icc_components(p, c.word);
        const double *r = pdf_get_icc_ranges(p, c.word);
        pdc_puts(out, "/Range[");
        for (int i = 0; i < 2 * nc && r != nullptr; i++)
            pdc_printf(out, "%f ", r[i]);
        pdc_puts(out, "]");
        if (nc == 3)
            three();
        else if (nc == 4)
            four();
        else if (nc == 1)
            one();
        else
            pdf_raise<PDF_E_UNKNOWN_NUM_PROF>(p->core, pdc_errprintf(p->core, "%d", nc));
        break;
    }
    default:
        unknown_cs(p, "pdf_write_function_dict", c1->cs, c.type);
    }
    pdc_puts(out, ">>");
}

namespace {

void check_limits(PDF *p, const char *name, double v, double lo, double hi)
{
    pdc_check_number_limits(p->core, name, v, lo, hi);
}

void check_color_values(PDF *p, const pdf_color *color)
{
    static const char *const names[4] = {"c1", "c2", "c3", "c4"};
    // The small excess over 1 lets rounded input pass: 1.00001 is accepted and 1.0001 is refused.
    const double max = 1.000015;
    const pdf_colorspace &c = cs_at(p, color->cs, "pdf_check_color_values");
    switch (c.type) {
    case DeviceGray:
        check_limits(p, names[0], color->val[0], 0, max);
        break;
    case DeviceRGB:
        for (int i = 0; i < 3; i++)
            check_limits(p, names[i], color->val[i], 0, max);
        break;
    // All four values are tested whatever the component count of the profile, so unused ones must
    // be in range too; zero will do.
    case DeviceCMYK: case ICCBased:
        for (int i = 0; i < 4; i++)
            check_limits(p, names[i], color->val[i], 0, max);
        break;
    case Lab:
        check_limits(p, names[0], color->val[0], 0, 100);
        break;
    case PatternCS: {
        int h = static_cast<int>(color->val[0]);
        pdf_check_handle(p, h, PDC_OT_PATTERNHANDLE);
        // A pattern may not paint with itself while its own content is being defined, as that
        // would make it refer to itself.
        if (h == pdf_get_current_pattern(p) && pdf_get_scope(p) == pdf_state_pattern)
            pdf_raise<PDF_E_CANT_PATTERN_WITHIN>(p->core);
        break;
    }
    // The tint is tested from val[1] so that a message names c2, the argument in which the client
    // passed it. The caller puts a copy there for this purpose.
    case Separation:
        check_limits(p, names[1], color->val[1], 0, max);
        break;
    default:
        break;
    }
}

// Turns the three ICC colour types into 0, 1 and 2, the order of st.iccbased and of the message
// names. The three codes must be consecutive.
int icc_selector(int colortype)
{
    return colortype - color_iccbasedgray;
}

}  // namespace

// Turns a colour type and its values into a space index with components, checks the result, and
// then either hands it back through out or applies it to the sides in fstype. Applying means
// writing operators where a content stream is open, updating the current level and marking the
// space for the page. Type none returns early and leaves out untouched.
void pdf_setcolor_internal(PDF *p, int fstype, int colortype, pdf_color *out, double c1,
                           double c2, double c3, double c4)
{
    pdc_core *pdc = p->core;
    pdf_color_state &st = pdf_colors(p);
    pdf_color fill{DeviceGray, {c1, c2, c3, c4}};
    pdf_color stroke{};
    bool pattern_stroke_done = false;

    // A pattern with paint type 2 is uncoloured: it gets its colour where it is used, so PDF
    // allows no colour setting inside it.
    if (pdf_get_scope(p) == pdf_state_pattern && pdf_get_current_pattern(p) >= 0 &&
        pdf_get_pattern_painttype(p, pdf_get_current_pattern(p)) == 2)
        pdf_raise<PDF_E_SETTING_COLOR_NOT>(pdc);

    // False just while pdf_set_default_color sets the library's own black before an output intent
    // exists.
    const bool checks = !st.default_color;
    switch (colortype) {
    case color_gray:
        // For these PDF/X levels device gray needs an output intent of one or four components, the
        // latter having a black channel, or else a default gray space.
        if (checks && pdf_is_pdfx345(p) && !(pdf_get_outputintent_components(p) == 1 ||
                                   pdf_get_outputintent_components(p) == 4 ||
                                   st.defaults[0] >= 0))
            pdf_raise<PDF_E_COLOR_REQ_DEFAULT>(pdc, "Gray");
        fill.cs = DeviceGray;
        break;
    case color_rgb:
        if (pdf_is_pdfx1a(p))
            pdf_raise<PDF_E_COLOR_NOT_ALLOWED>(pdc, "RGB");
        if (pdf_is_pdfx345(p) && !(pdf_get_outputintent_components(p) == 3 ||
                                   st.defaults[1] >= 0))
            pdf_raise<PDF_E_COLOR_REQ_DEFAULT>(pdc, "RGB");
        fill.cs = DeviceRGB;
        break;
    case color_cmyk:
        if (checks && pdf_is_pdfx345(p) && !(pdf_get_outputintent_components(p) == 4 ||
                                   st.defaults[2] >= 0))
            pdf_raise<PDF_E_COLOR_REQ_DEFAULT>(pdc, "CMYK");
        fill.cs = DeviceCMYK;
        break;
    case color_spotname:
        /* a spot name needs its name: only colour options carry one (the
         * core's table has no message 1438, so the value is refused) */
        pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "colorspace", "spotname");
    case color_spot: {
        int h = pdf_handle_in(p, static_cast<int>(c1));
        pdf_check_handle(p, h, PDC_OT_COLORHANDLE);
        fill.cs = h;
        fill.val[0] = c2;
        fill.val[1] = c2;   /* the tint is checked as c2 */
        break;
    }
    case color_pattern: {
        int h = pdf_handle_in(p, static_cast<int>(c1));
        pdf_check_handle(p, h, PDC_OT_PATTERNHANDLE);
        // Paint type 1 carries its own colours, so the pattern space has no base and fill and
        // stroke can share one value.
        if (pdf_get_pattern_painttype(p, h) == 1) {
            pdf_colorspace pc;
            pc.type = PatternCS;
            pc.word = -1;
            fill.cs = pdf_add_colorspace(p, pc, pdc_false);
            fill.val[0] = h;
            stroke = fill;
        } else {
            stroke = fill;
            // An uncoloured pattern is painted in the colour now current for that side. Fill and
            // stroke may differ there, so each gets its own pattern space based on its own current
            // space. If the current fill is RGB at index 1, the fill gets a pattern space with
            // word 1.
            for (int sel : {pdf_stroke, pdf_fill}) {
                if (!(fstype & sel))
                    continue;
                pdf_color *cur = pdf_get_cstate(p, sel);
                const pdf_colorspace *base = pdf_get_colorspace(p, cur->cs);
                // A pattern cannot lend its colour to another pattern, so a real colour must be
                // set first.
                if (base != nullptr && base->type == PatternCS)
                    pdf_raise<PDF_E_PATTERN_PAINTTYPE_NOT>(pdc);
                pdf_colorspace pc;
                pc.type = PatternCS;
                pc.word = cur->cs;
                pdf_color c{pdf_add_colorspace(p, pc, pdc_true), {static_cast<double>(h), 0, 0, 0}};
                if (sel == pdf_stroke)
                    stroke = c;
                else
                    fill = c;
            }
            // Makes the value check below be skipped. If the stroke alone is set, fill is still
            // the initial gray holding the handle as c1, and a handle such as 5 would fail the
            // limit for gray.
            pattern_stroke_done = true;
        }
        break;
    }
    case color_iccbasedgray: case color_iccbasedrgb: case color_iccbasedcmyk: {
        static const char *const nm[3] = {"ICCBasedGray", "ICCBasedRGB", "ICCBasedCMYK"};
        static const char *const sh[3] = {"Gray", "RGB", "CMYK"};
        int sel = icc_selector(colortype);
        if (pdf_is_pdfx1a(p))
            pdf_raise<PDF_E_COLOR_NOT_ALLOWED>(pdc, nm[sel]);
        // The slot is filled when a profile with that number of components has been set; without
        // one there is no space to choose.
        if (st.iccbased[sel] < 0)
            pdf_raise<PDF_E_NO_ICCBASED_COLOR>(pdc, sh[sel]);
        if (pdf_is_pdfx345(p) && !pdf_has_icc_outputintent(p))
            pdf_raise<PDF_E_PANTONE_HKS_ICC>(pdc);
        fill.cs = st.iccbased[sel];
        break;
    }
    case color_lab: {
        if (pdf_is_pdfx1a(p))
            pdf_raise<PDF_E_COLOR_NOT_ALLOWED>(pdc, "Lab");
        if (pdf_is_pdfx345(p) && !pdf_has_icc_outputintent(p))
            pdf_raise<PDF_E_PANTONE_HKS_ICC>(pdc);
        pdf_colorspace lab;
        lab.type = Lab;
        // Row 0 of pdf_illuminantlist, D50, is the white point of Lab colours set here.
        lab.word = 0;
        fill.cs = pdf_add_colorspace(p, lab, pdc_true);
        break;
    }
    default:
        /* none: nothing to set */
        return;
    }

    if (colortype != color_pattern || !pattern_stroke_done) {
        check_color_values(p, &fill);
    }
    // The copy of the tint has served its check. Clearing it leaves val[0] as the one used
    // component of the stored colour.
    if (colortype == color_spot)
        fill.val[1] = 0;

    const pdf_colorspace &fcs = cs_at(p, fill.cs, "pdf_setcolor_internal");
    // Both checks report a refusal by returning false, and the pending error is then passed on.
    // Separation spaces are not put through them here.
    if (fcs.type != Separation && checks) {
        if (!pdf_check_pdfa_colorspaces(p, fill.cs))
            pdc_rethrow(pdc);
        if (!pdf_check_pdfx_colorspaces(p, fill.cs))
            pdc_rethrow(pdc);
    }

    // The caller wants just the resolved colour, so the content stream and the current colour stay
    // as they are.
    if (out != nullptr) {
        *out = fill;
        return;
    }

    // Patterns have set the stroke colour in their own branch; for other types both sides are the
    // same.
    if (colortype != color_pattern)
        stroke = fill;

    bool content = in_content(p);
    bool glyph = pdf_get_scope(p) == pdf_state_glyph;
    for (int sel : {pdf_stroke, pdf_fill}) {
        if (!(fstype & sel))
            continue;
        pdf_color &cand = sel == pdf_stroke ? stroke : fill;
        pdf_color *cur = pdf_get_cstate(p, sel);
        // A colour that is already current is not written again, except in glyph scope, where the
        // operator is repeated regardless. Outside a content stream just the state changes. The
        // write must come before the assignment, because an uncoloured pattern still reads the old
        // colour from *cur.
        if (!pdf_color_equal(p, &cand, cur) || glyph) {
            if (content)
                pdf_write_color_values(p, &cand, sel);
            *cur = cand;
        }
        // Fetched again by index, as adding spaces above may have moved the list. The mark is set
        // even when no operator was needed, so the page resources name the space in use.
        pdf_colorspace &cs = pdf_colors(p).cs[static_cast<size_t>(cand.cs)];
        if (needs_object(cs))
            cs.used_on_current_page = true;
    }
}

// Entry point for colours given as text. The colorspace argument may be a type keyword, which uses
// c1 to c4, or a colour name or #RRGGBB value, which replaces c1 to c3 with its own RGB values.
// Empty strings and unknown words raise.
void pdf__setcolor(PDF *p, const char *fstype, const char *colorspace, double c1, double c2,
                   double c3, double c4)
{
    pdc_core *pdc = p->core;
    if (fstype == nullptr || *fstype == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "fstype");
    if (colorspace == nullptr || *colorspace == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "colorspace");
    int sel = pdc_get_keycode_ci(fstype, pdf_fstype_keylist);
    if (sel == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "fstype", pdc_errprintf(pdc, "%.*s", 256, fstype));

    int type = color_none;
    double r = 0, g = 0, b = 0;
    /* gray with c1 = -1 is the SVG colour name gray */
    int count = (pdc_get_keycode_ci(colorspace, pdf_colortype_keylist) == color_gray && c1 == -1)
                    ? 1 : 5;
    // A negative result means a type keyword and leaves c1 to c4 in force, 0 means that r, g and b
    // were filled, and a positive result is an error number.
    int rc = pdf_parse_rgbcolor(colorspace, count, &type, &r, &g, &b);
    if (rc > 0)
        pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "colorspace",
                                        pdc_errprintf(pdc, "%.*s", 256, colorspace));
    if (rc == 0) {
        type = color_rgb;
        c1 = r;
        c2 = g;
        c3 = b;
    }
    pdf_define_outprof_state(p);
    pdf_setcolor_internal(p, sel, type, nullptr, c1, c2, c3, c4);
}

// Chooses black in a space that suits the conformance level: gray 0, CMYK with K at 1, or Lab with
// lightness 0. Documents that are neither PDF/A nor PDF/X get gray, and just when force is set.
// With coloropt given, the choice is stored there and no colour is set.
void pdf_set_default_color(PDF *p, pdf_coloropt *coloropt, pdc_bool force)
{
    int oi = pdf_get_outputintent_components(p);
    int type = color_gray;
    double v[4] = {0, 0, 0, 0};
    if (p->document->pdfa != 0) {
        if (oi == 1)
            type = color_gray;
        else if (oi == 4)
            type = color_cmyk, v[3] = 1;
        else
            type = color_lab;
    } else if (p->document->pdfx != 0) {
        // PDF/X without an output intent falls to CMYK black, whereas the PDF/A branch above uses
        // Lab in that case.
        if (oi == 4 || oi == 0)
            type = color_cmyk, v[3] = 1;
        else if (oi == 1)
            type = color_gray;
        else
            type = color_lab;
    } else if (!force) {
        return;
    }
    if (coloropt != nullptr) {
        pdf_init_coloropt(p, coloropt);
        coloropt->type = type;
        for (int i = 0; i < 4; i++)
            coloropt->value[i] = v[i];
        return;
    }
    /* The library's own black: before an output intent exists it is set
     * without the conformance checks, which judge the client's colours (a
     * missing output intent is refused at document end). */
    pdf_color_state &st = pdf_colors(p);
    st.default_color = !pdf_get_outputintent_components(p);
    try {
        pdf_setcolor_internal(p, pdf_fillstroke, type, nullptr, v[0], v[1], v[2], v[3]);
    } catch (...) {
        // The flag must not outlive this call, even on an exception, or later client colours would
        // pass without the conformance checks.
        st.default_color = false;
        throw;
    }
    st.default_color = false;
}

/* ====================================================================== */
/* colour options and named colours                                        */
/* ====================================================================== */

const pdf_spotcolor_entry *pdf_get_spotcolor(const char *key, const pdf_spotcolor_entry *table,
                                             int rows)
{
    int lo = 0, hi = rows - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int cmp = std::strcmp(key, table[mid].name);
        if (cmp == 0)
            return &table[mid];
        if (cmp < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

// Sorts a word into one of three results: -1 for a type keyword with its code in type, 0 for a
// colour with r, g and b from 0 to 1, or a positive error number. The word gray is both a keyword
// and a colour name; a count of 1, meaning that no value follows, selects the name.
int pdf_parse_rgbcolor(const char *string, int count, int *type, double *r, double *g,
                       double *b)
{
    int code = pdc_get_keycode_ci(string, pdf_colortype_keylist);
    if (code != PDC_NO_KEYCODE) {
        if (code != color_gray || count != 1) {
            *type = code;
            return -1;
        }
    }
    size_t len = std::strlen(string);
    // Needs exactly six hex digits after the sign. #FF8000 gives 1, 128/255 (about 0.502) and 0.
    if (len == 7 && string[0] == '#') {
        unsigned long v = 0;
        for (int i = 1; i < 7; i++) {
            int c = static_cast<unsigned char>(string[i]);
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return PDC_E_OPT_BAD_HEX;
            v = v * 16 + static_cast<unsigned long>(d);
        }
        *type = color_rgb;
        *r = ((v >> 16) & 0xFF) / 255.0;
        *g = ((v >> 8) & 0xFF) / 255.0;
        *b = (v & 0xFF) / 255.0;
        return 0;
    }
    char lower[32];
    // Long input is cut to fit the buffer. The longest table name has 20 characters, so a word cut
    // at 31 cannot match by accident.
    size_t n = len < 31 ? len : 31;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(string[i]);
        // Folds ASCII letters by hand, which keeps the result independent of the locale.
        lower[i] = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    }
    lower[n] = 0;
    const pdf_spotcolor_entry *e =
        pdf_get_spotcolor(lower, pdf_svg_colortable, pdf_svg_colortable_size);
    if (e == nullptr)
        return PDF_E_OPT_UNKNOWN_COLOR;
    *type = color_rgb;
    *r = e->c[0] / 255.0;
    *g = e->c[1] / 255.0;
    *b = e->c[2] / 255.0;
    return 0;
}

namespace {

// Limits client text in error messages to 256 characters.
const char *cut256(PDF *p, const char *s)
{
    return pdc_errprintf(p->core, "%.*s", 256, s);
}

/* a string list that frees itself */
struct StringList {
    pdc_core *pdc;
    char **list = nullptr;
    int n = 0;
    StringList(pdc_core *c, const char *text) : pdc(c)
    {
        n = pdc_split_stringlist(pdc, text, nullptr, PDC_SPLIT_ISOPTLIST, &list);
    }
    ~StringList() { pdc_cleanup_stringlist(pdc, list); }
    StringList(const StringList &) = delete;
    StringList &operator=(const StringList &) = delete;
};

}  // namespace

// Fills out from an option list that has been split into strings: a type keyword with its values,
// or a single colour name or hex value. The types accepted are those with a code below maxtype. An
// empty list leaves out unchanged, so preset defaults survive.
void pdf_parse_coloropt(PDF *p, const char *optname, char **strings, int count, int maxtype,
                        pdf_coloropt *out)
{
    pdc_core *pdc = p->core;
    if (count == 0)
        return;
    out->name[0] = 0;

    int type = color_none;
    double r = 0, g = 0, b = 0;
    int rc = pdf_parse_rgbcolor(strings[0], count, &type, &r, &g, &b);
    if (rc == 0) {
        char text[128];
        // A named colour is rewritten as an rgb list and parsed once more, which rounds it to four
        // decimals: the lone word gray becomes rgb 0.5020 0.5020 0.5020.
        std::snprintf(text, sizeof text, "rgb %.4f %.4f %.4f", r, g, b);
        StringList sl(pdc, text);
        pdf_parse_coloropt(p, optname, sl.list, sl.n, PDF_COLORTYPE_MAX, out);
        return;
    }
    if (rc > 0) {
        // With several strings the first was meant as a type keyword, so that is what the message
        // says; a lone word gets the specific error number.
        if (count > 1)
            pdf_raise<PDC_E_OPT_BAD_KEYWORD>(pdc, optname, cut256(p, strings[0]));
        pdf_raise(pdc, rc, optname, cut256(p, strings[0]));
    }
    if (type >= maxtype)
        pdf_raise<PDC_E_OPT_BAD_KEYWORD>(pdc, optname, cut256(p, strings[0]));

    int ncomp = pdc_get_keycode(pdc_get_keyword(type, pdf_colortype_keylist),
                                pdf_colorcomp_keylist);
    int expected = ncomp + 1;
    // A spotname list may carry an alternate colour as one more element, so it has three or four
    // strings in total: keyword, name, tint and the optional alternate.
    int expected_max = type == color_spotname ? ncomp + 2 : expected;
    if (count < expected)
        pdf_raise<PDC_E_OPT_TOO_FEW>(pdc, optname, pdc_errprintf(pdc, "%d", expected_max));
    if (count > expected_max)
        pdf_raise<PDC_E_OPT_TOO_MANY>(pdc, optname, pdc_errprintf(pdc, "%d", expected_max));

    out->type = type;
    for (int i = 0; i < 4; i++) {
        // Values that were not given become 0, except for gray, where the others repeat the gray
        // value: gray 0.5 fills all four with 0.5.
        if (i + 1 >= count) {
            out->value[i] = (type == color_gray && i > 0) ? out->value[0] : 0;
            continue;
        }
        const char *s = strings[i + 1];
        if (type == color_spotname && i == 0) {
            // The length test protects the strcpy that follows, so the limit has to fit the name
            // field.
            if (std::strlen(s) > 63)
                pdf_raise<PDC_E_STRING_VALUE_OPT_TOO_LONG>(pdc, optname, cut256(p, s), "63");
            std::strcpy(out->name, s);
            out->value[0] = 0;
            continue;
        }
        if (type == color_spotname && i == 2) {
            /* an alternate colour: define the spot colour now */
            int h = pdf_check_spotcolor(p, out->name);
            // A negative result means the name is not defined yet, so the alternate is parsed and
            // the spot colour created. For a known name the new alternate is ignored with a
            // warning.
            if (h < 0) {
                StringList sl(pdc, s);
                pdf_coloropt alt;
                pdf_init_coloropt(p, &alt);
                pdf_parse_coloropt(p, optname, sl.list, sl.n, PDF_COLORTYPE_MAX, &alt);
                h = pdf_handle_in(p, pdf_create_spotcolor(p, out->name, &alt));
            } else {
                pdc_warning<PDF_E_OPT_SPOT_COLOR>(pdc, optname, out->name);
            }
            // From here the option is a spot colour by handle, with the tint already in value[1]
            // from the round before. The handle goes through pdf_handle_out because
            // pdf_setcolor_internal applies pdf_handle_in to it.
            out->value[0] = pdf_handle_out(p, h);
            out->value[2] = 0;
            out->type = color_spot;
            continue;
        }
        if ((type == color_spot || type == color_pattern) && i == 0) {
            out->name[0] = 0;
            int h = 0;
            // Handles may be written in hexadecimal with a 0x prefix: 0x1F is read as 31.
            bool ok = (std::strncmp(s, "0x", 2) == 0 || std::strncmp(s, "0X", 2) == 0)
                          ? pdc_str2integer(s + 2, PDC_INT_HEXADEC, &h)
                          : pdc_str2integer(s, 0, &h);
            if (!ok)
                pdf_raise<PDC_E_OPT_BAD_NUM>(pdc, optname, cut256(p, s));
            out->value[0] = h;
            continue;
        }
        double v = 0;
        if (!pdc_str2double(s, &v))
            pdf_raise<PDC_E_OPT_BAD_NUM>(pdc, optname, cut256(p, s));
        out->value[i] = v;
    }

    // Device colours are range-checked here so that the message can name the option. Values of
    // other types are left to the checks made when the colour is set.
    if (type == color_gray || type == color_rgb || type == color_cmyk) {
        for (int i = 0; i < ncomp; i++)
            if (out->value[i] < 0 || out->value[i] > 1.000015)
                pdf_raise<PDC_E_OPT_BAD_NUM>(pdc, optname,
                                             pdc_errprintf(pdc, "%f", out->value[i]));
    }
}

// Resolves an option into out, or applies it when out is null. A spot name is first turned into a
// handle and the option is changed to match, so using the same option again skips the name lookup.
// Type none does nothing.
void pdf_get_color(PDF *p, int selector, pdf_coloropt *opt, pdf_color *out)
{
    if (opt->type == color_none)
        return;
    if (opt->type == color_spotname) {
        int h = pdf__makespotcolor(p, opt->name, 0);
        opt->value[0] = pdf_handle_out(p, h);
        opt->type = color_spot;
    }
    pdf_setcolor_internal(p, selector, opt->type, out, opt->value[0], opt->value[1],
                          opt->value[2], opt->value[3]);
}

void pdf_set_coloropt(PDF *p, int selector, pdf_coloropt *opt)
{
    pdf_get_color(p, selector, opt, nullptr);
}

void pdf_init_coloropt(PDF *, pdf_coloropt *opt)
{
    opt->name[0] = 0;
    opt->type = color_gray;
    for (double &v : opt->value)
        v = 0;
}

// Describes the current colour as an option. Just device and Lab colours can be expressed this
// way; for a spot, pattern, ICC or indexed colour the option stays at the initial gray 0.
void pdf_fill_coloropt(PDF *p, int selector, pdf_coloropt *opt)
{
    pdf_init_coloropt(p, opt);
    const pdf_color *c = pdf_get_cstate(p, selector);
    const pdf_colorspace *cs = pdf_get_colorspace(p, c->cs);
    if (cs == nullptr)
        return;
    int n = 0;
    switch (cs->type) {
    case DeviceGray: opt->type = color_gray; n = 1; break;
    case DeviceRGB: opt->type = color_rgb; n = 3; break;
    case DeviceCMYK: opt->type = color_cmyk; n = 4; break;
    case Lab: opt->type = color_lab; n = 3; break;
    default: return;
    }
    for (int i = 0; i < n; i++)
        opt->value[i] = c->val[i];
}

// Compares with a small tolerance and treats gray as equal to an rgb colour whose three parts have
// the same value, so gray 0.5 equals rgb 0.5 0.5 0.5. Other mixed types differ, and so do options
// with different names.
pdc_bool pdf_compare_coloropt(const pdf_coloropt *a, const pdf_coloropt *b)
{
    const double eps = 0.000001;
    if (std::strcmp(a->name, b->name) != 0)
        return pdc_false;
    if (a->type == b->type) {
        for (int i = 0; i < 4; i++)
            if (std::fabs(a->value[i] - b->value[i]) >= eps)
                return pdc_false;
        return pdc_true;
    }
    const pdf_coloropt *gray = a->type == color_gray ? a : b->type == color_gray ? b : nullptr;
    const pdf_coloropt *rgb = a->type == color_rgb ? a : b->type == color_rgb ? b : nullptr;
    if (gray == nullptr || rgb == nullptr)
        return pdc_false;
    for (int i = 0; i < 3; i++)
        if (std::fabs(rgb->value[i] - gray->value[0]) >= eps)
            return pdc_false;
    return pdc_true;
}

// Formats the option in the syntax of an option list, for example {rgb 1 0 0}. A spot name gets
// braces of its own, so a name with spaces remains one element. For a spot colour by handle the
// handle is shown without the tint.
std::string pdf_coloropt_text(const pdf_coloropt *opt)
{
    char buf[256];
    const char *kw = pdc_get_keyword(opt->type, pdf_colortype_keylist);
    const double *v = opt->value;
    switch (opt->type) {
    case color_gray: case color_spot: case color_pattern: case color_iccbasedgray:
        std::snprintf(buf, sizeof buf, "{%s %g}", kw, v[0]);
        break;
    case color_rgb: case color_iccbasedrgb: case color_lab:
        std::snprintf(buf, sizeof buf, "{%s %g %g %g}", kw, v[0], v[1], v[2]);
        break;
    case color_cmyk: case color_iccbasedcmyk:
        std::snprintf(buf, sizeof buf, "{%s %g %g %g %g}", kw, v[0], v[1], v[2], v[3]);
        break;
    case color_spotname:
        std::snprintf(buf, sizeof buf, "{%s {%s} %g}", kw, opt->name, v[1]);
        break;
    default:
        std::snprintf(buf, sizeof buf, "{%s }", kw != nullptr ? kw : "none");
        break;
    }
    return buf;
}

void pdf_logg_coloropt(PDF *p, const pdf_coloropt *opt, pdc_bool newline)
{
    pdc_logg(p->core, "%s%s", pdf_coloropt_text(opt).c_str(), newline ? "\n" : "");
}

/* An annotation's colour entries are written with three components below
 * PDF 1.7 (every PDF/A document), and PDF/A-1 allows /C and /IC only with
 * an RGB output intent. */
pdc_bool pdf_annot_colors_allowed(PDF *p)
{
    return p->document->pdfa == 0 || pdf_get_outputintent_components(p) == 3;
}

// Judges gray, RGB and CMYK options; for other types it returns without a test. In PDF/A the three
// types are refused unless the output intent has three components.
void pdf_check_pdfa_annot_coloropt(PDF *p, const pdf_coloropt *opt)
{
    if (opt->type != color_gray && opt->type != color_rgb && opt->type != color_cmyk)
        return;
    if (!pdf_annot_colors_allowed(p))
        pdf_raise<PDF_E_COLOR_SPACE_REQ>(p->core, "RGB");
}
