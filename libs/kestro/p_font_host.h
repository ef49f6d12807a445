/* Fonts installed on the host, found through fontconfig by full name, by
 * PostScript name, or by family name with an optional style ("Family",
 * "Family-Bold", "Family-Italic", "Family-BoldItalic"). */
#ifndef P_FONT_HOST_H
#define P_FONT_HOST_H

#include "ft_font.h"

extern const pdc_keyconn fnt_fontstyle_keylist[];

/* What the host delivers for a font. */
struct fnt_hostfont {
    int kind;                  /* 3 TrueType/OpenType (image in the record), 1 Type 1 */
    char *file;                /* the font file that the host names */
    int index;                 /* face within a collection file */
    int style;                 /* the style asked for (QuickDraw bits) */
    pdc_byte *fond;            /* a Type 1 font's family record, when it has one */
    size_t fondlen;
    int fondstyle;             /* the style of the record that names the font */
    char *metricsfile;         /* a Type 1 font's AFM or PFM file beside it */
};

/* 1 found and read (the record's image holds a TrueType or OpenType font;
 * a Type 1 font has its files in `hf`); 0 failure with the message set
 * (7003, 7004, 7006 or the TrueType reader's); -1 not found and `explicit_`
 * clear. */
int fnt_get_hostfont(fnt_font *font, const char *fontname, pdc_bool explicit_, fnt_hostfont *hf);
void fnt_cleanup_hostfont(pdc_core *pdc, fnt_hostfont *hf);

/* "__missing__filename__" for a Type 1 host font without an image, null
 * otherwise. */
const char *fnt_get_hostfontfile(const fnt_font *font);

#endif
