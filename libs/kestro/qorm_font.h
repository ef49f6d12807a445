/* Fonts of imported PDF documents: a font dictionary read through object
 * queries into a generic font record (type, names, Type 3 matrix and box,
 * descriptor metrics and flags, embedding, standard-font mark and, for
 * queries, a predefined CMap of the encoding).  Nothing of the font
 * program itself is read.
 *
 *     fnt_pdffont ctx;
 *     fnt_init_pdffont(pdc, &ctx);
 *     ctx.mode = FNT_PDFFONT_QORM;
 *     fnt_font ft;
 *     fnt_init_font(pdc, &ft);
 *     fnt_parse_pdffont(&ctx, q, 0, objnum, &ft, pdc_false);
 *     const char *name = fnt_get_fontname(&ft, pdc_false);   // without "ABCDEF+"
 *     fnt_cleanup_font(&ft);
 *     fnt_cleanup_pdffont(&ctx, 4);
 */
#ifndef QORM_FONT_H
#define QORM_FONT_H

#include "ft_cid.h"
#include "ft_font.h"

struct jov_qorm;

/* what the fonts are read for */
#define FNT_PDFFONT_QORM 0x08        /* object queries */
#define FNT_PDFFONT_GLYPHCHECK 0x20  /* a glyph-list check over all fonts */

struct fnt_pdffont {
    pdc_core *pdc;
    fnt_cmapstack *cmapstack;         /* owned: the CMaps of the document's fonts */
    int mode;
    int encoding;                     /* for the owner; -3 ("unicode") at first */
    int reserved[4];
};

void fnt_init_pdffont(pdc_core *pdc, fnt_pdffont *ctx);
/* Without flag 1 the CMap stack goes; flags 1|2 delete the core's private
 * glyph table and encoding stack instead; flag 1 alone does nothing. */
void fnt_cleanup_pdffont(fnt_pdffont *ctx, int flags);
/* Fills font (initialised by the caller) from the font dictionary object
 * objnum of the queried document; fontnum numbers the font in the log.
 * Only a failed CMap load is thrown, and only with throwflag. */
void fnt_parse_pdffont(fnt_pdffont *ctx, jov_qorm *q, int fontnum, long objnum, fnt_font *font,
                       pdc_bool throwflag);
/* The record's font name; without full a subset prefix ("ABCDEF+") is
 * skipped. */
const char *fnt_get_fontname(const fnt_font *font, pdc_bool full);

/* The next number of a generated font name of the core (pc_core.cpp). */
int pdc_next_fontnumber(pdc_core *pdc);

#endif
