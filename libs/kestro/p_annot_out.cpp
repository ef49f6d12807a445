/* The annotation writer at page end: the page's /Annots array, one
 * dictionary per annotation with the action objects it uses, and the
 * embedded files of its file attachments. */
#include "p_hypertext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "p_color.h"
#include "p_document.h"
#include "p_font.h"
#include "p_hooks.h"
#include "p_layer.h"
#include "p_hyper.h"
#include "p_image.h"
#include "p_page.h"
#include "p_richtext.h"
#include "pc_file.h"
#include "pc_printf.h"
#include "pc_runtime.h"
#include "pc_util.h"

namespace {

// The stored codes index these three arrays directly, so the order of the entries must not change.
// Border style 1 is the dashed one, highlight 1 the PDF default, and states 0 and 1 have no name.
const char *const borderstyle_names[] = {"S", "D", "B", "I", "U"};
const char *const highlight_names[] = {"N", "I", "O", "P"};
const char *const state_names[] = {"", "", "Marked", "Unmarked", "Accepted", "Rejected",
                                   "Cancelled", "Completed", "None"};

// The codes jump from 6 to 9, so the name is looked up rather than taken from an array by index.
const char *ending_name(int code)
{
    static const pdc_keyconn list[] = {
        {"None", 0}, {"Square", 1}, {"Circle", 2}, {"Diamond", 3}, {"OpenArrow", 4},
        {"ClosedArrow", 5}, {"Butt", 6}, {"Slash", 9}, PDC_KEY_TERMINATE};
    return pdc_get_keyword(code, list);
}

const char *playmode_name(int code)
{
    static const char *const names[] = {"Once", "Open", "Repeat", "Palindrome"};
    // The mask keeps the index within the four names.
    return names[code & 3];
}

// With brackets each polyline becomes an array of its own, as /InkList needs; without them all
// points run together in one array, so two quads of four points give 16 numbers. A limit of 0
// means no limit; otherwise it caps the points taken from each polyline.
void put_polylines(PDF *p, const char *key, const pdf_annot &a, bool brackets, size_t limit = 0)
{
    pdc_output *out = p->output;
    pdc_printf(out, "/%s", key);
    pdc_begin_array(out);
    for (const pdf_points &pl : a.polylines) {
        if (brackets)
            pdc_begin_array(out);
        size_t n = limit != 0 ? std::min(limit, pl.size()) : pl.size();
        for (size_t i = 0; i < n; i++)
            pdc_printf(out, "%f %f ", pl[i].x, pl[i].y);
        if (brackets)
            pdc_end_array_c(out);
    }
    pdc_end_array_c(out);
}

void put_border_effect(PDF *p, const pdf_annot &a)
{
    // A value of -1 or less stands for no effect at all, while 0 still writes the cloudy style.
    // The intensity /I is left out then, as 0 is its default.
    if (a.cloudy <= -1)
        return;
    pdc_puts(p->output, "/BE");
    pdc_begin_dict(p->output);
    pdc_puts(p->output, "/S/C");
    if (a.cloudy > 0)
        pdc_printf(p->output, "/I %f", a.cloudy);
    pdc_end_dict_c(p->output);
}

/* a window scale as a fraction of two integers */
void put_fwscale(PDF *p, double s)
{
    long num, den = 1;
    // -9999 is a marker, not a scale, and is written as the fixed fraction 999 over 1.
    if (s == -9999) {
        num = 999;
    } else if (s == std::floor(s)) {
        num = static_cast<long>(s);
    } else {
        // The fallback, used when no power of ten up to 100000 makes the scale whole: 1/3 becomes
        // 33333 over 100000. Otherwise the loop overwrites both numbers.
        num = static_cast<long>(s * 100000);
        den = 100000;
        // The smallest power of ten that fits is taken and the fraction is not reduced: 1.5 gives
        // 15 over 10, and 0.25 fails at 10 and gives 25 over 100.
        for (long d = 10; d <= 100000; d *= 10) {
            double v = s * static_cast<double>(d);
            // Decimal fractions are rarely exact in binary: 0.29 * 100 comes out just below 29.
            // The tolerance accepts it, and rounding gives 29 where a plain cast would give 28.
            if (std::fabs(v - std::round(v)) < 1e-9) {
                num = static_cast<long>(std::round(v));
                den = d;
                break;
            }
        }
    }
    pdc_printf(p->output, "/FWScale[%ld %ld]", num, den);
}

// Returns the first match if several annotations share a name, and null if there is none; both
// callers then leave their entry out.
const pdf_annot *find_named(const pdf_annot_list *list, const std::string &name)
{
    for (const pdf_annot &b : list->items)
        if (b.name == name)
            return &b;
    return nullptr;
}

// Each element of a.custom is an option list of its own with key, type and value. "key Foo type
// name value Bar" is written as /Foo/Bar. The key goes out directly after the slash, which is why
// blanks in it are refused.
void write_customlist(PDF *p, const pdf_annot &a)
{
    static const pdc_keyconn keytypes[] = {{"boolean", 0}, {"string", 1}, {"name", 2},
                                           PDC_KEY_TERMINATE};
    static const pdc_defopt custom_options[] = {
        {"key", PDC_OT_STRING, PDC_OF_REQUIRED | PDC_OF_NOBLANKS, 1, 1, 1, 127, nullptr},
        {"type", PDC_OT_KEYWORD, PDC_OF_REQUIRED, 1, 1, 0, 0, keytypes},
        {"value", PDC_OT_STRING, PDC_OF_REQUIRED, 1, 1, 1, PDC_USHRT_MAX, nullptr},
        PDC_OPT_TERMINATE};
    for (const std::string &c : a.custom) {
        pdc_optlist_guard res(p->core, c.c_str(), custom_options);
        char **key = nullptr, **value = nullptr;
        int type = 0;
        pdc_get_optvalues("key", res.get(), nullptr, &key);
        pdc_get_optvalues("type", res.get(), &type, nullptr);
        pdc_printf(p->output, "/%s", key[0]);
        // Strings are converted with the annotation's own hypertext encoding, so they are fetched
        // through pdf_hyper_optstring and not read as plain option values like the other two
        // types.
        if (type == 1) {
            pdf_put_hyperstring(p, pdf_hyper_optstring(p, "value", res.get(), a.hypertextencoding,
                                                       a.hypertextcodepage));
        } else {
            pdc_get_optvalues("value", res.get(), nullptr, &value);
            if (type == 2)
                pdc_printf(p->output, "/%s", value[0]);
            else
                pdc_puts(p->output, pdc_stricmp(value[0], "true") == 0 ? " true" : " false");
        }
    }
}

void write_appearance(PDF *p, const pdf_annot &a)
{
    static const pdc_keyconn viewer[] = {{"viewer", -1}, PDC_KEY_TERMINATE};
    // The keyword viewer has the value -1, the same as an option that was not given. position and
    // fitmethod are not read here, but must be listed for the parser to accept them.
    static const pdc_defopt options[] = {
        {"normal", PDC_OT_TEMPLATEHANDLE, 0u, 1, 1, 0, 0, viewer},
        {"rollover", PDC_OT_TEMPLATEHANDLE, 0u, 1, 1, 0, 0, viewer},
        {"down", PDC_OT_TEMPLATEHANDLE, 0u, 1, 1, 0, 0, viewer},
        {"position", PDC_OT_STRING, 0u, 1, 2, 0, 127, nullptr},
        {"fitmethod", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
        PDC_OPT_TERMINATE};
    if (a.templ.empty())
        return;
    pdc_optlist_guard res(p->core, a.templ.c_str(), options);
    if (!res)
        return;
    // -1 means no template. If only normal is given, say template 5, the array becomes 5, 5, 5 and
    // all three entries refer to the same object; under PDF/A it stays 5, -1, -1 and only /N is
    // written.
    int t[3] = {-1, -1, -1};
    pdc_get_optvalues("normal", res.get(), &t[0], nullptr);
    pdc_get_optvalues("rollover", res.get(), &t[1], nullptr);
    pdc_get_optvalues("down", res.get(), &t[2], nullptr);
    /* the normal appearance serves for the others; PDF/A-1 allows no others */
    if (t[0] != -1 && p->document->pdfa == 0) {
        if (t[1] == -1)
            t[1] = t[0];
        if (t[2] == -1)
            t[2] = t[0];
    }
    // Tested before /AP is opened, so that no empty dictionary is written.
    if (t[0] == -1 && t[1] == -1 && t[2] == -1)
        return;
    pdc_puts(p->output, "/AP");
    pdc_begin_dict(p->output);
    static const char *const keys[] = {"/N", "/R", "/D"};
    for (int i = 0; i < 3; i++) {
        if (t[i] == -1)
            continue;
        pdc_id id = pdf_get_xobject(p, t[i]);
        if (id != PDC_BAD_ID)
            pdc_objref(p->output, keys[i], id);
    }
    pdc_end_dict_c(p->output);
}

/* refuses an annotation inside the page's BleedBox, TrimBox or ArtBox */
void check_pdfx_annot(PDF *p, const pdf_annot &a)
{
    // Takes the first box that is set, in the order bleed, trim, art, and tests against that one
    // alone.
    const pdc_rectangle *box = nullptr;
    for (int which : {pdf_bleedbox, pdf_trimbox, pdf_artbox}) {
        box = pdf_get_pagebox(p, which);
        if (!pdc_rect_isnull(box))
            break;
        // Resetting the pointer matters after the last round: if no box is set, box ends as null
        // and the check is skipped.
        box = nullptr;
    }
    if (box == nullptr)
        return;
    pdc_rectangle r;
    // Works on a copy with its corners in order, as the client may give them swapped: llx 200 and
    // urx 100 become 100 and 200. The rectangle in the record stays as it was.
    pdc_rect_normalize2(&r, &a.rect);
    if (pdc_rect_contains(box, &r))
        pdf_raise<PDF_E_ANNOTS_INSIDE_BLEEDBOX>(p->core);
}

// Writes one annotation object: entries common to all types first, then those of the type, then
// rich text, layer and appearance. It relies on pdf_write_annots_root having given every
// annotation in the list its object id, because entries such as /Popup and /Parent may point to
// annotations that are written later.
void write_annot(PDF *p, pdf_annot_list *list, pdf_annot &a)
{
    pdc_output *out = p->output;
    int compat = p->document->compatibility;
    int t = a.atype;

    // Done before any output for this annotation, so a refusal does not leave an object half
    // written.
    if (p->document->pdfx != 0)
        check_pdfx_annot(p, a);
    pdc_id ids[PDF_MAX_EVENTS];
    // The actions are objects of their own and PDF objects cannot nest, so they are written before
    // this annotation's object is begun. ids is filled only here and is read further down under
    // the same condition.
    if (!a.actionlist.empty())
        pdf_parse_and_write_actionlist(p, event_annotation, ids, a.actionlist.c_str());

    pdc_begin_obj(out, a.obj_id);
    pdc_begin_dict(out);
    pdc_printf(out, "/Type/Annot/Subtype/%s", pdc_get_keyword(t, pdf_annottype_pdfkeylist));
    if (compat >= PDF_1_5 && a.structparent >= 0)
        pdc_printf(out, "/StructParent %d", a.structparent);
    if (!a.contents.empty()) {
        pdc_puts(out, "/Contents");
        pdf_put_hyperstring(p, a.contents);
    }
    pdc_objref(out, "/P", pdf_get_page_id(p, 0));
    pdc_printf(out, "/Rect[%f %f %f %f]", a.rect.llx, a.rect.lly, a.rect.urx, a.rect.ury);
    if (!a.name.empty()) {
        pdc_puts(out, "/NM");
        pdf_put_hyperstring(p, a.name);
    }
    // Collects the bits of the /F entry. Any display value other than 0 also gets the print bit 4,
    // so 2 becomes 6; zoom and rotate work the other way round and set a bit when they are off.
    int flags = a.display;
    if (a.display != 0)
        flags |= 4;
    if (!a.zoom)
        flags |= 8;
    if (!a.rotate)
        flags |= 16;
    if (a.readonly)
        flags |= 64;
    if (a.locked)
        flags |= 128;
    if (a.lockedcontents)
        flags |= 512;
    if (flags != 0)
        pdc_printf(out, "/F %d", flags);

    // Width 1 with a solid line is the PDF default and needs no entry. Anything else is written
    // twice, as /BS and in the older /Border form, and the two must agree: width 2 dashed 3 by 3
    // gives /W 2/S/D/D[3 3] and [0 0 2[3 3]].
    if (a.linewidth != 1 || a.borderstyle != 0) {
        pdc_puts(out, "/BS");
        pdc_begin_dict(out);
        pdc_printf(out, "/W %d/S/%s", a.linewidth, borderstyle_names[a.borderstyle]);
        if (a.borderstyle == 1)
            pdc_printf(out, "/D[%f %f]", a.dasharray[0], a.dasharray[1]);
        pdc_end_dict_c(out);
        pdc_printf(out, "/Border[0 0 %f", static_cast<double>(a.linewidth));
        if (a.borderstyle == 1)
            pdc_printf(out, "[%f %f]", a.dasharray[0], a.dasharray[1]);
        pdc_puts(out, "]");
    }
    pdf_write_colorentry(p, "/C", &a.annotcolor);
    if (!a.title.empty()) {
        pdc_puts(out, "/T");
        pdf_put_hyperstring(p, a.title);
    }
    if (!a.subject.empty()) {
        pdc_puts(out, "/Subj");
        pdf_put_hyperstring(p, a.subject);
    }
    // An annotation can name its popup before that popup is written, as the ids are already fixed.
    // A name that matches nothing leaves the entry out.
    if (!a.popup.empty())
        if (const pdf_annot *pop = find_named(list, a.popup))
            pdc_objref(out, "/Popup", pop->obj_id);
    if (a.iconname != nullptr)
        pdc_printf(out, "/Name/%s", a.iconname);
    // The time is that of writing. /M goes to each type, /CreationDate only to markup annotations,
    // for which PDF defines it.
    if (a.createdate && !p->core->ptfrun) {
        char date[PDC_TIME_SBUF_SIZE];
        pdc_get_timestr(date);
        pdc_puts(out, "/M");
        pdf_put_hypertext(p, date);
        pdc_puts(out, "\n");
        if (pdf_is_markup(t)) {
            pdc_puts(out, "/CreationDate");
            pdf_put_hypertext(p, date);
            pdc_puts(out, "\n");
        }
    }
    if (a.opacity != 1)
        pdc_printf(out, "/CA %f", a.opacity);
    // A reply needs /IRT; /RT is written only for a group, since a plain reply is the default.
    if (a.inreplyto_id != PDC_BAD_ID) {
        pdc_objref(out, "/IRT", a.inreplyto_id);
        if (a.replyto == 1)
            pdc_puts(out, "/RT/Group");
    }
    // Must keep the same condition as the parsing above, or ids would be read without having been
    // filled.
    if (!a.actionlist.empty())
        pdf_write_action_entries(p, event_annotation, ids);
    write_customlist(p, a);

    switch (t) {
    case ann_text:
        if (a.state != 0) {
            // The default state of each model is left out: Unmarked for model 2 and None for model
            // 1. Model 2 with state 2 writes Marked both as state and as model.
            bool dflt = (a.statemodel == 2 && a.state == 3) || (a.statemodel == 1 && a.state == 8);
            if (!dflt) {
                pdc_puts(out, "/State");
                pdf_put_hypertext(p, state_names[a.state]);
                pdc_puts(out, "/StateModel");
                pdf_put_hypertext(p, a.statemodel == 2 ? "Marked" : "Review");
            }
        }
        if (a.open)
            pdc_puts(out, "/Open true");
        break;
    case ann_link:
        // /QuadPoints on links exists from PDF 1.6 on. Only the first polyline is used, cut to
        // four points; the temporary record is there because put_polylines takes a whole
        // annotation.
        if (a.usercoordinates && compat >= PDF_1_6 && !a.polylines.empty()) {
            pdf_annot one;
            one.polylines = {a.polylines[0]};
            put_polylines(p, "QuadPoints", one, false, 4);
        }
        // Set for links that carry their destination directly, as pdf__add_locallink makes them;
        // links with an action got their entries from pdf_write_action_entries above.
        if (a.dest) {
            pdc_puts(out, "/Dest");
            pdf_write_destination(p, a.dest.get());
        }
        if (a.highlight != 1)
            pdc_printf(out, "/H/%s", highlight_names[a.highlight]);
        break;
    case ann_highlight:
    case ann_underline:
    case ann_squiggly:
    case ann_strikeout:
        // A quad takes four points, so an outline given with five loses its last one. This changes
        // the record itself, not a copy.
        if (!a.polylines.empty() && a.polylines[0].size() == 5)
            a.polylines[0].resize(4);
        put_polylines(p, "QuadPoints", a, false);
        break;
    case ann_ink:
        // Each stroke needs its own inner array, otherwise separate strokes would run into one.
        put_polylines(p, "InkList", a, true);
        break;
    case ann_polygon:
        put_polylines(p, "Vertices", a, false);
        put_border_effect(p, a);
        break;
    case ann_polyline:
        put_polylines(p, "Vertices", a, false);
        if (a.endingstyles[0] != 0 || a.endingstyles[1] != 0)
            pdc_printf(out, "/LE[/%s /%s]", ending_name(a.endingstyles[0]),
                       ending_name(a.endingstyles[1]));
        pdf_write_colorentry(p, "/IC", &a.interiorcolor);
        break;
    case ann_line: {
        // The line must hold four numbers by now, the start and end points.
        pdc_printf(out, "/L[%f %f %f %f]", a.line[0], a.line[1], a.line[2], a.line[3]);
        bool dim = false;
        // Lengths below 1e-06 count as zero. The extension /LLE sits inside this test because PDF
        // allows it only together with /LL.
        if (std::fabs(a.leaderlength[0]) >= 1e-06) {
            pdc_printf(out, "/LL %f", a.leaderlength[0]);
            if (a.leaderlength[1] != 0)
                pdc_printf(out, "/LLE %f", a.leaderlength[1]);
            dim = true;
        }
        if (std::fabs(a.leaderoffset) >= 1e-06) {
            pdc_printf(out, "/LLO %f", a.leaderoffset);
            dim = true;
        }
        if (a.showcaption) {
            pdc_puts(out, "/Cap true");
            if (a.captionposition == 1)
                pdc_puts(out, "/CP/Top");
            // An offset of the caption makes the line a dimension line too, but a caption alone
            // does not.
            if (std::fabs(a.captionoffset[0]) >= 1e-06 || std::fabs(a.captionoffset[1]) >= 1e-06) {
                pdc_printf(out, "/CO[%f %f]", a.captionoffset[0], a.captionoffset[1]);
                dim = true;
            }
        }
        bool ends = a.endingstyles[0] != 0 || a.endingstyles[1] != 0;
        if (compat >= PDF_1_6) {
            // A dimension takes precedence over an arrow: a line with leader length 10 and arrow
            // heads gets LineDimension, and its endings are still written as /LE below.
            if (dim)
                pdc_puts(out, "/IT/LineDimension");
            else if (ends)
                pdc_puts(out, "/IT/LineArrow");
        }
        if (ends)
            pdc_printf(out, "/LE[/%s /%s]", ending_name(a.endingstyles[0]),
                       ending_name(a.endingstyles[1]));
        pdf_write_colorentry(p, "/IC", &a.interiorcolor);
        break;
    }
    case ann_square:
    case ann_circle:
        put_border_effect(p, a);
        pdf_write_colorentry(p, "/IC", &a.interiorcolor);
        break;
    case ann_freetext:
        if (a.alignment != 0)
            pdc_printf(out, "/Q %d", a.alignment);
        // Without a font, shown by -1, neither the default appearance nor the default style string
        // is written.
        if (a.font != -1) {
            pdf_font *font = pdf_get_font(p, a.font);
            /* numbers in the PDF form, as in content streams */
            char buf[256];
            pdc_sprintf(p->core, PDC_PDF_NUMBERS, buf, "/%s %f Tf", pdf_get_pdf_fontname(font),
                        a.fontsize);
            // Copied before buf is used again for the colour. A 12 point font filled with red
            // gives "/name 12 Tf 1 0 0 rg"; a colour of any other type adds nothing.
            std::string da = buf;
            const pdf_coloropt &c = a.fillcolor;
            if (c.type == color_gray)
                pdc_sprintf(p->core, PDC_PDF_NUMBERS, buf, " %f g", c.value[0]);
            else if (c.type == color_rgb)
                pdc_sprintf(p->core, PDC_PDF_NUMBERS, buf, " %f %f %f rg", c.value[0], c.value[1],
                            c.value[2]);
            else if (c.type == color_cmyk)
                pdc_sprintf(p->core, PDC_PDF_NUMBERS, buf, " %f %f %f %f k", c.value[0], c.value[1],
                            c.value[2], c.value[3]);
            else
                buf[0] = 0;
            da += buf;
            pdc_puts(out, "/DA");
            pdf_put_hypertext(p, da.c_str());
            if (compat >= PDF_1_5) {
                // The style string takes its colour as RGB, so the fill colour is converted here;
                // with no usable colour it stays black.
                double rgb[3] = {0, 0, 0};
                if (c.type == color_gray) {
                    rgb[0] = rgb[1] = rgb[2] = c.value[0];
                } else if (c.type == color_rgb) {
                    for (int i = 0; i < 3; i++)
                        rgb[i] = c.value[i];
                } else if (c.type == color_cmyk) {
                    // Black is added to each ink and the sum is capped at 1: cyan 0.2 with black
                    // 0.5 gives red 0.3, while 0.8 with 0.5 gives 0 and not a negative value.
                    for (int i = 0; i < 3; i++)
                        rgb[i] = 1 - std::min(1.0, c.value[i] + c.value[3]);
                }
                pdf_write_defstylestring(p, a.font, a.fontsize, rgb, a.alignment);
            }
        }
        // A filled line makes this a callout. /LE is a single name here and not a pair, so only
        // the first ending style is used.
        if (!a.line.empty()) {
            pdc_puts(out, "/CL[");
            for (double v : a.line)
                pdc_printf(out, "%f ", v);
            pdc_puts(out, "]");
            pdc_printf(out, "/LE/%s", ending_name(a.endingstyles[0]));
            if (compat >= PDF_1_6)
                pdc_puts(out, "/IT/FreeTextCallout");
        }
        if (a.orientate != 0)
            pdc_printf(out, "/Rotate %d", a.orientate);
        put_border_effect(p, a);
        break;
    case ann_stamp:
        if (a.orientate != 0)
            pdc_printf(out, "/Rotate %d", a.orientate);
        break;
    case ann_popup:
        if (a.open)
            pdc_puts(out, "/Open true");
        // The link back from a popup to its annotation, found by name in the same list as /Popup
        // is.
        if (!a.parentname.empty())
            if (const pdf_annot *par = find_named(list, a.parentname))
                pdc_objref(out, "/Parent", par->obj_id);
        break;
    case ann_fileattachment: {
        pdc_puts(out, "/FS");
        pdc_begin_dict(out);
        pdc_puts(out, "/Type/Filespec/F");
        // Only the last part of the path goes into the PDF, so the directories of the writing
        // machine do not appear there.
        pdf_put_pdffilename(p, pdc_file_strip_dirs(a.filename.c_str()));
        if (compat >= PDF_1_7) {
            // The buffer has the length of the input plus a terminator, as stripping only shortens
            // the name; the string is then cut to what was written.
            std::string stripped(a.filetext.size() + 1, '\0');
            pdc_file_strip_utf8dirs(a.filetext.c_str(), stripped.data());
            stripped.resize(std::strlen(stripped.c_str()));
            pdc_puts(out, "/UF");
            pdf_put_pdfunifilename(p, stripped.c_str());
        }
        // From here on a.obj_id is the id of the embedded file, no longer that of the annotation,
        // whose object was begun under the old id. pdf_write_page_annots passes the new id to
        // pdf_embed_file, which has to write the object that /EF refers to.
        a.obj_id = pdc_alloc_id(out);
        pdc_puts(out, "/EF");
        pdc_begin_dict(out);
        pdc_objref(out, "/F", a.obj_id);
        pdc_end_dict_c(out);
        pdc_end_dict_c(out);
        break;
    }
    case ann_movie:
        pdc_puts(out, "/Movie");
        pdc_begin_dict(out);
        pdc_puts(out, "/F");
        pdc_begin_dict(out);
        pdc_puts(out, "/Type/Filespec/F");
        pdf_put_pdffilename(p, a.filename.c_str());
        if (compat >= PDF_1_7) {
            pdc_puts(out, "/UF");
            pdc_put_pdffilename(out, a.filetext.data(), a.filetext.size());
        }
        pdc_end_dict_c(out);
        // -2 asks for the poster from the movie itself, a value from 0 up is the object id of an
        // image, and other values write nothing.
        if (a.poster == -2)
            pdc_puts(out, "/Poster true");
        else if (a.poster >= 0)
            pdc_objref(out, "/Poster", a.poster);
        pdc_end_dict_c(out);
        // The activation dictionary is opened only if at least one setting differs from its
        // default, and each entry inside repeats its own test.
        if (a.soundvolume != 1 || a.showcontrols || a.playmode != 0 || a.windowscale != 0) {
            pdc_puts(out, "/A");
            pdc_begin_dict(out);
            if (a.soundvolume != 1)
                pdc_printf(out, "/Volume %f", a.soundvolume);
            if (a.showcontrols)
                pdc_puts(out, "/ShowControls true");
            if (a.playmode != 0)
                pdc_printf(out, "/Mode/%s", playmode_name(a.playmode));
            if (a.windowscale != 0) {
                put_fwscale(p, a.windowscale);
                // The position is in percent and 50, 50, the centre, is the default. The vertical
                // value is turned round: 25, 25 gives 0.25 and 0.75. It is written only along with
                // a window scale.
                if (a.windowposition[0] != 50 || a.windowposition[1] != 50)
                    pdc_printf(out, "/FWPosition[%f %f]", a.windowposition[0] / 100,
                               1 - a.windowposition[1] / 100);
            }
            pdc_end_dict_c(out);
        }
        break;
    default:
        break;
    }

    if (!a.richtext.empty()) {
        pdc_puts(out, "/RC");
        pdf_put_hypertext(p, a.richtext.c_str());
    }
    // -1 means no layer; a layer without an object id is skipped as well.
    if (a.layer != -1) {
        pdc_id lid = pdf_get_layer_id(p, a.layer);
        if (lid != PDC_BAD_ID)
            pdc_objref(out, "/OC", lid);
    }
    write_appearance(p, a);
    pdc_end_dict(out);
    pdc_end_obj(out);
}

}  // namespace

void pdf_write_colorentry(PDF *p, const char *key, const pdf_coloropt *c)
{
    pdc_output *out = p->output;
    // Any other colour type writes nothing, so callers can pass an unset colour without a test of
    // their own.
    if (c->type != color_gray && c->type != color_rgb && c->type != color_cmyk)
        return;
    // Below PDF 1.7 the entry has three components, so gray 0.5 is written as 0.5 three times.
    // From 1.7 on the number of components tells the colour space: one for gray, three for RGB,
    // four for CMYK.
    if (p->document->compatibility < PDF_1_7) {
        double v0 = c->value[0], v1 = c->value[1], v2 = c->value[2];
        if (c->type == color_gray)
            v1 = v2 = v0;
        pdc_printf(out, "%s[%f %f %f]", key, v0, v1, v2);
    } else if (c->type == color_gray) {
        pdc_printf(out, "%s[%f]", key, c->value[0]);
    } else if (c->type == color_rgb) {
        pdc_printf(out, "%s[%f %f %f]", key, c->value[0], c->value[1], c->value[2]);
    } else {
        pdc_printf(out, "%s[%f %f %f %f]", key, c->value[0], c->value[1], c->value[2],
                   c->value[3]);
    }
}

// Writes the array for /Annots and fixes the object id of each annotation, so it must run before
// pdf_write_page_annots. A missing or empty list writes nothing and returns PDC_BAD_ID, which the
// caller has to expect.
pdc_id pdf_write_annots_root(PDF *p, pdf_annot_list *list)
{
    pdc_output *out = p->output;
    if (list == nullptr || list->items.empty())
        return PDC_BAD_ID;
    pdc_id id = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_begin_array(out);
    for (pdf_annot &a : list->items) {
        // An id that was assigned earlier is kept, since other objects may already refer to it.
        if (a.obj_id == PDC_BAD_ID)
            a.obj_id = pdc_alloc_id(out);
        pdc_objref_c(out, a.obj_id);
    }
    pdc_puts(out, "]\n");
    pdc_end_obj(out);
    return id;
}

void pdf_write_page_annots(PDF *p, pdf_annot_list *list)
{
    if (list == nullptr)
        return;
    // All annotations are written before the first file: writing an attachment is what gives it
    // the id for its file, which the second loop needs.
    for (pdf_annot &a : list->items)
        write_annot(p, list, a);
    for (pdf_annot &a : list->items) {
        if (a.atype != ann_fileattachment)
            continue;
        char date[PDC_TIME_SBUF_SIZE];
        // The tests run in this order, so the file is asked for its date only if dates are wanted
        // and a file name is known. If any of them fails, date is not filled and null is passed on
        // instead.
        bool have_date = !p->core->ptfrun && !a.openfilename.empty() &&
                         pdc_get_moddate(p->core, a.openfilename.c_str(), date);
        pdf_embed_file(p, a.obj_id, a.openfilename.c_str(), a.mimetype.c_str(), a.filesize,
                       have_date ? date : nullptr);
        // A record marked as a copy has its file embedded too, but does not get the flag.
        if (!a.copy)
            a.file_embedded = true;
    }
}
