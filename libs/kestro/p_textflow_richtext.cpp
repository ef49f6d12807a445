/* Rich text of annotations: a Textflow written as the XHTML subset of
 * annotation rich text, one p element per paragraph, spans for changes of
 * font, size, rise, colour and decoration, <br /> for forced line breaks. */
#include "p_textflow.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "p_font.h"
#include "p_handle.h"
#include "pc_logging.h"

namespace {

// The code 0 stands for "pt", the same unit Writer starts with. The chosen keyword is only
// appended to lengths as a suffix; the numbers themselves are not converted.
const pdc_keyconn userunit_keylist[] = {
    {"pt", 0}, {"mm", 1}, {"cm", 2}, {"in", 3}, PDC_KEY_TERMINATE};
// None of the codes is 0, so 0 can mean that no vertical alignment was given.
const pdc_keyconn valign_keylist[] = {
    {"top", 8}, {"middle", 2}, {"bottom", 9}, PDC_KEY_TERMINATE};
const pdc_keyconn firstline_keylist[] = {{"xheight", -60000}, {"capheight", -40000},
                                         {"ascender", -30000}, {"leading", -10000},
                                         PDC_KEY_TERMINATE};
const pdc_keyconn lastline_keylist[] = {{"descender", -50000}, PDC_KEY_TERMINATE};

const pdc_defopt richtext_options[] = {
    {"textflow", PDC_OT_TEXTFLOWHANDLE, PDC_OF_REQUIRED, 1, 1, 0.0, 0.0, nullptr},
    {"userunit", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, userunit_keylist},
    {"verticalalign", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, valign_keylist},
    {"firstlinedist", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, firstline_keylist},
    {"lastlinedist", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, lastline_keylist},
    {"ignorefontname", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"ignorefontsize", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    PDC_OPT_TERMINATE};

/* text for an XML attribute or element: &, <, >, quotes and every unit
 * from U+0080 on as character references */
void put_escaped(std::string &out, int uv)
{
    // The longest reference for a 16-bit unit takes eight characters, so 16 bytes are enough.
    // Values are padded to four digits: '&' becomes &#x0026;.
    char buf[16];
    if (uv < 0x80 && uv != '&' && uv != '<' && uv != '>' && uv != '\'' && uv != '"') {
        out += (char) uv;
        return;
    }
    std::snprintf(buf, sizeof buf, "&#x%04X;", uv);
    out += buf;
}

// The part of the text options that a span can express. Two equal values need no new span, so a
// property added to char_props must also be added here and to the comparison, or a change of it
// goes unnoticed.
struct Style {
    int font = -1;
    double size = 0;
    double rise = 0;
    int underline = 0, strikeout = 0;
    int hascolor = 0;
    double rgb[3] = {0, 0, 0};
    bool operator==(const Style &o) const
    {
        return font == o.font && size == o.size && rise == o.rise && underline == o.underline &&
               strikeout == o.strikeout && hascolor == o.hascolor && rgb[0] == o.rgb[0] &&
               rgb[1] == o.rgb[1] && rgb[2] == o.rgb[2];
    }
};

Style style_of(const pdf_text_options &to)
{
    Style s;
    s.font = to.font;
    // An unset size becomes 0, which char_props leaves out.
    s.size = to.fontsize != PDF_FONTSIZE_UNSET ? to.fontsize : 0;
    s.rise = to.textrise;
    s.underline = to.underline;
    s.strikeout = to.strikeout;
    // Without a fill colour rgb stays at zero, so two uncoloured styles compare equal.
    if (to.fillcolor.type != 0) {
        s.hascolor = 1;
        for (int i = 0; i < 3; i++)
            s.rgb[i] = to.fillcolor.value[i];
    }
    return s;
}

struct Writer {
    PDF *p;
    std::string unit = "pt";
    bool ignorefontname = false, ignorefontsize = false;
    std::string out;

    // Appends the CSS properties of a style to out. The caller's sep is empty until the first
    // property is written and ";" afterwards; it is passed by reference so that a list begun by
    // the caller continues correctly.
    void char_props(const Style &s, const char *&sep)
    {
        char buf[256];
        if (s.font >= 0 && pdf_isvalid_font(p, s.font)) {
            const fnt_font &ft = pdf_get_font(p, s.font)->ft;
            if (!ignorefontname) {
                out += sep;
                out += "font-family:'";
                // The family name is preferred, then the font name; if both are missing the quotes
                // stay empty.
                const char *fam = ft.familyname != nullptr ? ft.familyname : ft.name;
                // The cast matters where char is signed: byte 0xE9 would otherwise arrive as -23,
                // pass the test for values below 0x80 and be written raw instead of as a
                // reference.
                for (const char *c = fam != nullptr ? fam : ""; *c != 0; c++)
                    put_escaped(out, (unsigned char) *c);
                out += "'";
                sep = ";";
            }
            // A slant within 1e-6 of zero counts as upright, and a font without a positive weight
            // gets 400.
            std::snprintf(buf, sizeof buf, "%sfont-style:%s;font-weight:%d", sep,
                          std::fabs(ft.italicAngle) > 1e-6 ? "italic" : "normal",
                          ft.weight > 0 ? (int) ft.weight : 400);
            out += buf;
            sep = ";";
        }
        if (s.size > 0 && !ignorefontsize) {
            std::snprintf(buf, sizeof buf, "%sfont-size:%g%s", sep, s.size, unit.c_str());
            out += buf;
            sep = ";";
        }
        if (s.rise > 0) {
            std::snprintf(buf, sizeof buf, "%svertical-align:%g%s", sep, s.rise, unit.c_str());
            out += buf;
            sep = ";";
        }
        if (s.hascolor) {
            // Components are scaled and truncated, not rounded: 1, 0.5, 0 gives 255, 127, 0 and so
            // #FF7F00.
            std::snprintf(buf, sizeof buf, "%scolor:#%02X%02X%02X", sep, (int) (s.rgb[0] * 255),
                          (int) (s.rgb[1] * 255), (int) (s.rgb[2] * 255));
            out += buf;
            sep = ";";
        }
        // Both decorations share one property, since a second text-decoration would override the
        // first.
        if (s.underline == 1 || s.strikeout == 1) {
            out += sep;
            out += "text-decoration:";
            if (s.underline == 1)
                out += "underline";
            if (s.strikeout == 1)
                out += s.underline == 1 ? " line-through" : "line-through";
            sep = ";";
        }
    }
};

const char *align_name(int a)
{
    switch (a) {
    case tf_center: return "center";
    case tf_right: return "right";
    case tf_justify: return "justify";
    default: return "left";
    }
}

}  // namespace

// Walks the breakpoints of the Textflow once, carrying the option set in force along. At each one
// the order is: glyphs since the previous breakpoint, its spaces, its tab, its option change, its
// line or paragraph break. Text is therefore written with the options that held before the change.
// A missing textflow option raises an error.
std::string pdf_create_annot_richtext(PDF *p, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdc_optlist_guard g(pdc, optlist, richtext_options);
    pdc_resopt *r = g.get();
    int handle = -1;
    if (r == nullptr || !pdc_get_optvalues("textflow", r, &handle, nullptr))
        pdf_raise<PDC_E_REQ_OPT_MISSING>(pdc, "textflow");
    Writer w;
    w.p = p;
    int unit = 0;
    if (pdc_get_optvalues("userunit", r, &unit, nullptr))
        w.unit = pdc_get_keyword(unit, userunit_keylist);
    pdc_bool b;
    if (pdc_get_optvalues("ignorefontname", r, &b, nullptr))
        w.ignorefontname = b;
    if (pdc_get_optvalues("ignorefontsize", r, &b, nullptr))
        w.ignorefontsize = b;
    int valign = 0;
    pdc_get_optvalues("verticalalign", r, &valign, nullptr);

    // Done before the breakpoints are counted below, so that the loop sees the list as this call
    // leaves it.
    pdf_set_textflow_endmarker(p, handle, 0);
    pdf_textflow *tf = pdf_get_tflow(p, handle);
    pdc_logg_cond(pdc, 1, trc_textflow, "\tConverting Textflow to richtext...\n");

    std::string &out = w.out;
    out = "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
          "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:APIVersion=\"Kestro:";
    char buf[128];
    // Also closes the xfa:APIVersion attribute value opened in the literal above.
    std::snprintf(buf, sizeof buf, "%d.%d.%d\" xfa:spec=\"2.2\"", PDF_MAJORVERSION,
                  PDF_MINORVERSION, PDF_REVISION);
    out += buf;
    if (valign != 0)
        out += std::string(" style=\"text-valign:") + pdc_get_keyword(valign, valign_keylist) +
               "\"";
    out += ">";

    pdf_tf_optset set = tf->initial;
    bool inpara = false, inspan = false;
    Style current;
    // Starts out true so that the first text or tab opens a paragraph.
    bool newpara = true;
    bool pendingbr = false;
    const size_t nbp = tf->bps.size();
    // Ends the open span and paragraph, in that order to keep the nesting valid, and starts a new
    // paragraph from the options now in force.
    auto open_para = [&]() {
        if (inspan)
            out += "</span>";
        if (inpara)
            out += "</p>";
        inspan = false;
        out += "<p dir=\"ltr\" style=\"";
        const char *sep = "";
        const pdf_textflow_options &o = set.tf;
        // Writes a length only if it is positive; zero is left out.
        auto len = [&](const char *name, double v) {
            if (v > 0) {
                std::snprintf(buf, sizeof buf, "%s%s:%g%s", sep, name, v, w.unit.c_str());
                out += buf;
                sep = ";";
            }
        };
        len("text-indent", o.parindent);
        len("margin-left", o.leftindent);
        len("margin-right", o.rightindent);
        const double fs = set.to.fontsize != PDF_FONTSIZE_UNSET ? set.to.fontsize : 0;
        // With the percent bit set, leading is a factor of the font size: 1.2 at size 10 gives
        // line-height 12. A result equal to the font size is not written.
        const double lead =
            (o.percentmask & PDF_TF_BIT(tfo_leading)) ? o.leading * fs : o.leading;
        if (std::fabs(lead - fs) >= 1e-6)
            len("line-height", lead);
        if (o.alignment != tf_left && o.alignment != tf_auto) {
            out += sep;
            out += "text-align:";
            out += align_name(o.alignment);
            sep = ";";
        }
        // The paragraph carries the full character style, so spans are needed only once the style
        // departs from it.
        current = style_of(set.to);
        w.char_props(current, sep);
        out += "\">";
        inpara = true;
        newpara = false;
    };
    // Spans are never nested: the old one is closed first and the new one states its full style.
    // Returning to the paragraph's own style also opens a span, because the comparison is with the
    // style written last.
    auto style_change = [&]() {
        const Style s = style_of(set.to);
        if (s == current)
            return;
        if (inspan)
            out += "</span>";
        out += "<span dir=\"ltr\" style=\"";
        const char *sep = "";
        w.char_props(s, sep);
        out += "\">";
        inspan = true;
        current = s;
    };
    // Starts at 1 because glyphs are taken between two neighbouring breakpoints. A flow without
    // glyphs gives an empty body.
    for (size_t k = 1; k < nbp && tf->textglyphs > 0; k++) {
        const pdf_breakinfo &prev = tf->bps[k - 1];
        const pdf_breakinfo &bp = tf->bps[k];
        if (bp.textcursor > prev.textcursor || bp.numspaces > 0) {
            if (newpara)
                open_para();
            // A forced break is held back until more glyphs or spaces follow, so one at the very
            // end of the text leaves no <br />.
            if (pendingbr) {
                out += "<br />";
                pendingbr = false;
            }
            if (pdf_isvalid_font(p, set.to.font)) {
                pdf_font *font = pdf_get_font(p, set.to.font);
                const int ng = font->ft.numglyphs;
                for (int i = prev.textcursor; i < bp.textcursor; i++) {
                    const int gid = tf->gidtext[(size_t) i];
                    // An id from numglyphs upwards is the first of two units. The second is
                    // consumed here too, or it would be read as a glyph id of this font; of these
                    // pairs, only a no-break space is written.
                    if (gid >= ng && i + 1 < bp.textcursor) {
                        const int c = tf->gidtext[(size_t) ++i];
                        if (gid == ng && c == 0xA0)
                            put_escaped(out, 0xA0);
                        continue;
                    }
                    const int uv = pdf_gid2unicode(p, font, gid);
                    if (uv > 0xFFFF) {
                        put_escaped(out, 0xD800 + ((uv - 0x10000) >> 10));
                        put_escaped(out, 0xDC00 + ((uv - 0x10000) & 0x3FF));
                    } else if (uv > 0) {
                        put_escaped(out, uv);
                    }
                }
            }
            // Spaces are dropped only at the last breakpoint, and there only if it carries
            // tf_return.
            if (k + 1 < nbp || !(bp.reason & tf_return))
                out.append((size_t) bp.numspaces, ' ');
        }
        if (bp.reason & tf_hortab) {
            // A tab may come without any text before it, so it has to open the paragraph itself.
            if (newpara)
                open_para();
            out += "<span style=\"xfa-tab-count:1\"></span>";
        }
        if (bp.attr >= 0) {
            // Changes accumulate in set. While a new paragraph is due no span is written, since
            // open_para will take the whole style from set.
            pdf_merge_textflow_options(p, tf->stored[(size_t) bp.attr].get(), &set);
            if (inpara && !newpara)
                style_change();
        }
        if ((bp.reason & tf_nextline) && inpara)
            pendingbr = true;
        // Only a flag is set, so several paragraph or page breaks in a row without text or tabs
        // between them open a single paragraph, not empty ones.
        if ((bp.reason & (tf_nextpara | tf_nextpage)) && k + 1 < nbp)
            newpara = true;
    }
    if (inspan)
        out += "</span>";
    if (inpara)
        out += "</p>";
    out += "</body>";
    pdc_logg_cond(pdc, 3, trc_text, "\tXFA string: %s\n", out.c_str());
    return out;
}
