/* The boxed text of the simple text interface: a text set into a box as a
 * temporary Textflow, or as one line at a point when the box has no size. */
#include "p_textflow.h"

#include <cmath>
#include <cstring>
#include <string>

#include "p_font.h"
#include "p_handle.h"
#include "p_textline.h"
#include "pc_encoding.h"
#include "pc_util.h"

// Checks its arguments first and creates the Textflow after that, so that a rejected argument
// leaves nothing to clean up. A box without size goes to the textline functions and returns -1.
// Otherwise a copy of the current text options becomes a Textflow, which is fitted, asked for its
// remaining characters and deleted, and that number is the result. An empty text returns 0 before
// the numbers and keywords are looked at.
int pdf__show_boxed(PDF *p, const char *text, int len, double left, double bottom,
                    double width, double height, const char *hmode, const char *feature)
{
    pdc_core *pdc = p->core;
    len = pdc_check_text_length(pdc, &text, len, PDC_INT_MAX);
    if (len == 0)
        return 0;
    pdc_check_number(pdc, "left", left);
    pdc_check_number(pdc, "bottom", bottom);
    pdc_check_number(pdc, "width", width);
    pdc_check_number(pdc, "height", height);

    if (hmode == nullptr || *hmode == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "hmode");
    int alignment;
    bool full = false;
    if (std::strcmp(hmode, "left") == 0)
        alignment = tf_left;
    else if (std::strcmp(hmode, "right") == 0)
        alignment = tf_right;
    else if (std::strcmp(hmode, "center") == 0)
        alignment = tf_center;
    else if (std::strcmp(hmode, "justify") == 0)
        alignment = tf_justify;
    else if (std::strcmp(hmode, "fulljustify") == 0)
        alignment = tf_justify, full = true;
    else
        pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "hmode", hmode);
    bool blind = false;
    if (feature != nullptr && *feature != 0) {
        if (std::strcmp(feature, "blind") != 0)
            pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "feature", feature);
        blind = true;
    }

    pdf_text_options *currto = pdf_get_currto(p);
    if (currto == nullptr || currto->font < 0)
        pdf_raise<PDF_E_NO_FONT_SET_TEXT>(pdc);
    // Exactly one zero side is refused, and the message names that side. Two zeros pass and select
    // the single line at a point.
    if ((width == 0) != (height == 0))
        pdf_raise<PDC_E_FLOAT_PAR_BAD_VALUE>(pdc, width == 0 ? "width" : "height", "0");
    pdf_font *font = pdf_get_font(p, currto->font);
    const char *unsupported = font->ft.vertical                     ? "vertical writing mode"
                              : font->ft.encoding == PDC_ENC_UNICODE ? "Unicode"
                              : font->ft.encoding == PDC_ENC_GLYPHID ? "glyphid"
                              : font->ft.encoding == PDC_ENC_CID     ? "CID"
                              : (font->ft.encoding >= PDC_ENC_EBCDIC &&
                                 font->ft.encoding <= PDC_ENC_EBCDIC_WINANSI)
                                  ? "EBCDIC"
                                  : nullptr;
    if (unsupported != nullptr)
        pdf_raise<PDF_E_FUNC_NOT_SUPP>(pdc, unsupported);

    if (width == 0 && height == 0) {
        // At a point there is no width to fill, so both kinds of justify fall through to the left
        // position.
        const char *pos = alignment == tf_center  ? "position={center bottom} "
                          : alignment == tf_right ? "position={right bottom} "
                                                  : "position={left bottom} ";
        if (blind)
            pdf__info_textline(p, text, len, "width", pos);
        else
            pdf__fit_textline(p, text, len, left, bottom, pos);
        return -1;
    }

    pdf_text_options to = *currto;
    to.wordspacing = 0;
    // Type 0 counts as no colour given: flush() then leaves the colour option out of its mask, and
    // the text takes the colour of the graphics state.
    to.fillcolor.type = 0;
    to.strokecolor.type = 0;
    to.mask |= PDF_TO_BIT(to_font) | PDF_TO_BIT(to_fontsize);
    to.text = text;
    to.textlen = len;
    pdf_textflow_options opts;
    pdf_init_textflow_options(p, &opts);
    opts.alignment = alignment;
    // Without this the last line of a paragraph would be set left, as measure() does for justified
    // text with an automatic last alignment.
    if (full)
        opts.lastalignment = tf_justify;
    opts.minspacing = 1;
    opts.maxspacing = 100;
    opts.leading = currto->leading > 0 ? currto->leading : currto->fontsize;
    // The leading above is a length. With the percent bit left on, linespacing() would multiply it
    // by the font size: 14 at size 12 would become 168.
    opts.percentmask &= ~PDF_TF_BIT(tfo_leading);
    opts.shrinklimit = 1;
    opts.nofitlimit = 1;
    opts.textlen = len;
    opts.flagmask |= PDF_TF_BIT(tff_textlen);
    opts.begoptlistchar = 0;
    opts.textwarning = currto->errorpolicy;
    const int tf = pdf_create_textflow_internal(p, &to, &opts);
    if (tf < 0)
        pdc_rethrow(pdc);
    const double ydir = pdf_get_ydirection(p);
    int remain = 0;
    try {
        // The upper edge depends on the direction of y: bottom 500 and height 100 give 600 with
        // ydir 1, but 400 with ydir -1.
        pdf__fit_textflow(p, tf, left, bottom, left + width, bottom + ydir * height,
                          blind ? "blind" : "");
        // The count must be read before the cleanup, which takes the Textflow away.
        remain = (int) pdf__info_textflow(p, tf, "remainchars");
    } catch (...) {
        pdf_cleanup_textflow(p, tf);
        throw;
    }
    pdf_cleanup_textflow(p, tf);
    return remain;
}
