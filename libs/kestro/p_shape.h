/* Complex-script shaping of glyph-id text: the layout record of a font
 * slot, bidirectional runs and font runs, laid out by the layout engine
 * into glyph-id text in visual order with x adjustments and y offsets
 * (p_shape.cpp). */
#ifndef P_SHAPE_H
#define P_SHAPE_H

#include <unicode/ubidi.h>

#include <vector>

#include "p_font.h"
#include "p_layout.h"
#include "p_text.h"

struct pdf_fitresults;
struct pdf_text_options;
struct tt_file_s;

/* flags of pdf_calculate_icu_textlayout */
#define PDF_SHAPE_TEXTFLOW 8

struct pdf_fontrun {
    int fallback;                 /* -1 the master font */
    int end;                      /* in UTF-16 units */
};

/* The layout record of a slot that can be shaped (font->icufont). */
struct pdf_icufont {
    pdf_le_font *instance;
    pdf_le_engine *engine;
    int enginescript, enginelanguage, enginetypoflags;
    UBiDi *bidi;
    std::vector<pdf_fontrun> fontruns;
    std::vector<pdc_ushort> unitext;       /* Unicode of the current text */
    std::vector<pdc_ushort> gidtext;       /* the laid-out glyph-id text */
    std::vector<double> xadvances, yoffsets;
    std::vector<pdf_textcluster> clusters; /* of the laid-out text, in visual order */
    std::vector<int> glyphcluster;         /* per laid-out unit: its cluster */
    double leadoffset;                     /* x of the first glyph, 1/1000 em */
    std::vector<pdc_byte> glyphsperchar;   /* Textflow: glyphs per source unit */
    std::vector<int> unitsrc;              /* Textflow: source unit of each Unicode unit */
    std::vector<int> glyphsrc;             /* Textflow: Unicode unit of each laid-out unit */
    const pdc_ushort *srctext;
    int srclen;
};

extern const pdc_keyconn pdf_rundir_keylist[];

/* 0, or an error number (2577 with the message set when shaping was asked
 * for at loading and the font can't be shaped) */
int pdf_create_icufont(PDF *p, pdf_font *font, tt_file_s *ttf);
void pdf_cleanup_icufont(PDF *p, pdf_icufont *rec);

/* Lays out a glyph-id text of the options' font; the text and its length
 * are replaced and the options' advance lists point into the layout
 * record until pdf_cleanup_textlayout. The paragraph direction (0 left to
 * right, 1 right to left), or -1 with the message set.  With a result
 * record the direction goes to its righttoleft; when the record wants the
 * character statistics only, the layout stops after the bidi pass and the
 * text stays as it was. */
int pdf_calculate_icu_textlayout(PDF *p, pdc_ushort **gidtext, int *len, int flags,
                                 pdf_fitresults *results, pdf_text_options *to,
                                 pdc_byte **glyphsperchar);
inline int pdf_calculate_icu_textlayout(PDF *p, pdc_ushort **gidtext, int *len, int flags,
                                        pdf_text_options *to, pdc_byte **glyphsperchar)
{
    return pdf_calculate_icu_textlayout(p, gidtext, len, flags, nullptr, to, glyphsperchar);
}
void pdf_cleanup_textlayout(PDF *p, pdf_icufont *rec);

int pdf_get_scriptcode(int uv);

/* The x position of the first glyph of the last layout of the options'
 * font in thousandths of the font size (a mark ahead of its base in visual
 * order), or 0: the glyphs are written this far right of the text's start
 * and the text's width grows by it. */
double pdf_get_textlayout_lead(PDF *p, const pdf_text_options *to);

/* A text line, or a Textflow chunk, is laid out through pdf_shape_textline
 * and released by pdf_end_textline_shaping (declared with the text
 * functions, p_text.h). */

#endif
