/* Fonts without a font file: the 14 standard fonts with their built-in
 * metrics, per-glyph widths, Unicode values and kerning pairs, and the 20
 * preinstalled CJK CID fonts with their width pieces. */
#ifndef FT_COREFONT_H
#define FT_COREFONT_H

#include "ft_font.h"

/* One kerning pair of the built-in tables (1/1000 em). */
struct fnt_core_kernpair {
    pdc_ushort left;
    pdc_ushort right;
    pdc_short value;
};

/* The per-glyph tables of one standard font (ft_corefont_data.cpp). */
struct fnt_core_tables {
    const char *name;
    int numglyphs;
    const pdc_ushort *widths;
    const pdc_uint32 *unicodes;
    const char *const *glyphnames;
    const pdc_byte *codes;                 /* Symbol, ZapfDingbats only */
    const fnt_core_kernpair *kernpairs;    /* Helvetica, Times only */
    int nkernpairs;
};

extern const fnt_core_tables fnt_core_font_tables[14];

/* The descriptor metrics of one built-in font. */
struct fnt_font_metric {
    const char *name;
    pdc_sint32 flags;
    pdc_sint32 type;
    pdc_sint32 charcoll;
    double italicAngle;
    pdc_sint32 isFixedPitch;
    double llx, lly, urx, ury;
    pdc_sint32 underlinePosition;
    pdc_sint32 underlineThickness;
    pdc_sint32 capHeight, xHeight, ascender, descender;
    pdc_sint32 StdVW, StdHW;
    pdc_sint32 defWidth;
};

#define FNT_NUM_BASE14 14
#define FNT_NUM_PREINSTALLED_CID 20
#define FNT_CID_WIDTH_PIECES 4
/* width pieces of the preinstalled CID fonts by collection and design
 * (generated, ft_cidwidths_data.cpp) */
extern const char *const fnt_cidwidths_japan1_sans[FNT_CID_WIDTH_PIECES];
extern const char *const fnt_cidwidths_japan1_serif[FNT_CID_WIDTH_PIECES];
extern const char *const fnt_cidwidths_gb1_sans[FNT_CID_WIDTH_PIECES];
extern const char *const fnt_cidwidths_gb1_serif[FNT_CID_WIDTH_PIECES];
extern const char *const fnt_cidwidths_cns1_sans[FNT_CID_WIDTH_PIECES];
extern const char *const fnt_cidwidths_cns1_serif[FNT_CID_WIDTH_PIECES];
extern const char *const fnt_cidwidths_korea1_sans[FNT_CID_WIDTH_PIECES];
extern const char *const fnt_cidwidths_korea1_serif[FNT_CID_WIDTH_PIECES];

extern const char *const fnt_base14_names[FNT_NUM_BASE14];
extern const char *const fnt_alt_base14_names[FNT_NUM_BASE14];
extern const char *const fnt_abb_base14_names[FNT_NUM_BASE14];
extern const fnt_font_metric fnt_base14_metrics[FNT_NUM_BASE14];
extern const fnt_font_metric fnt_cid_metrics[FNT_NUM_PREINSTALLED_CID];

pdc_bool fnt_is_standard_font(const char *name);
pdc_bool fnt_is_alt_standard_font(const char *name);
const char *fnt_get_abb_std_fontname(const char *name);
/* Standard font with its tables (kerning pairs only with kerning set):
 * 1, or 0 when the name is none of the 14. */
int fnt_fill_core_font(fnt_font *font, const char *name, pdc_bool kerning);
/* Collection of a preinstalled CID font (negative for the two Japan1 fonts
 * that accept half-width Unicode CMaps), 0 for any other name. */
int fnt_get_preinstalled_cidfont(const char *name);
int fnt_fill_preinstalled_cidfont(fnt_font *font, const char *name);
/* the four width pieces of the record's font, null for other fonts */
const char *const *fnt_get_cid_widths_array(fnt_font *font);
void fnt_set_fontnames(pdc_core *pdc, fnt_font *font, const char *name);

#endif
