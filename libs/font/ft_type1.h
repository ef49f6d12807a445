/* Type 1 font programs: the PFA, PFB and resource-file (LWFN) forms turned
 * into one program of clear text, encrypted portion and trailer with their
 * three lengths; the built-in Encoding array of a program; the metrics
 * readers of AFM, PFM and font-family (FOND) records, which fill the
 * generic font record. */
#ifndef FT_TYPE1_H
#define FT_TYPE1_H

#include <cstring>

#include "ft_font.h"

/* Numbers of the library's message list that these readers record. */
enum fnt_t1_msgnum {
    FNT_T1_E_CORRUPT = 2500,      /* "Corrupt $1 font file $2" */
    FNT_T1_E_NOENC = 2502,        /* "Font doesn't support encoding" */
    FNT_T1_E_PFA_BINARY = 2523,   /* binary encrypted portion in a PFA file */
    FNT_T1_E_PFM_CHARSET = 2550,  /* unknown PFM character set */
    FNT_T1_E_METRICS_KIND = 2551, /* "'$1' metrics file type not supported" */
    FNT_T1_E_AFM_KEY = 2554,      /* "Unknown key '$1' in AFM file '$2'" */
    FNT_T1_E_NOT_TYPE1 = 2558,    /* "'$1' is not a PostScript Type1 font file" */
};

/* ---- programs ---- */

/* "PFB" (first byte 0x80), "PFA" ("%!PS" or "%!Fo"), "LWFN" (a resource
 * file with POST resources), or null. */
const char *fnt_t1_form(const pdc_byte *data, size_t len);

struct fnt_t1_program {
    pdc_byte *data;               /* clear text, encrypted portion, trailer */
    size_t len;
    size_t length1, length2, length3;
    pdc_bool binary_pfa;          /* a PFA whose encrypted portion is binary */
};

/* Converts a program of the given form; raises 2500 (form, file name) for
 * damaged data.  The result is the caller's (fnt_t1_free_program). */
void fnt_t1_convert(pdc_core *pdc, const char *form, const pdc_byte *data, size_t len,
                    const char *filename, fnt_t1_program *out);
void fnt_t1_free_program(pdc_core *pdc, fnt_t1_program *prog);

/* The clear-text part of a program held as a PFA or PFB image (for the
 * Encoding scan); the whole data otherwise. */
void fnt_t1_cleartext(const pdc_byte *data, size_t len, const pdc_byte **text, size_t *textlen);

/* Reads the built-in Encoding array of the font's image into `codenames`
 * (256 owned names): 1 when an array was read, 0 otherwise. */
int fnt_get_type1_glyphnames(fnt_font *font);

/* ---- metrics ---- */

/* Reads AFM text into the font: 1, or 0 with the message recorded (1058,
 * 2551).  `filename` is the name used in messages. */
int fnt_read_afm(fnt_font *font, const pdc_byte *data, size_t len, const char *filename,
                 pdc_bool readkerning);

/* The PFM character sets and their encoding names. */
extern const pdc_keyconn pdf_charset_keylist[];

/* Reads a PFM file into the font: 1, or 0 with 2500 recorded.  The glyph
 * set is built from the character set, or from the program's own encoding
 * when `font->img` holds the program.  `firstcode`/`lastcode` receive the
 * file's character range. */
int fnt_read_pfm(fnt_font *font, const pdc_byte *data, size_t len, const char *filename,
                 pdc_bool readkerning, int *firstcode, int *lastcode);

/* Reads a font-family record (FOND) for a Macintosh style code: 1.  Values
 * beyond the record are taken as absent. */
int fnt_read_fond(fnt_font *font, const pdc_byte *data, size_t len, int style,
                  pdc_bool readkerning);

/* The Unicode value of a glyph name of a Type 1 font: the glyph lists'
 * value (0 for a name of several values), else the value that a name of
 * one Unicode name form gives (uni021B, u1D400); -1 for none.  So a glyph
 * named for its character reaches it, ahead of a glyph that a substitute
 * or a second mapping of the lists would give. */
int fnt_t1_glyphname2unicode(pdc_core *pdc, const char *name);

/* Appends the private-use value or the standard value of a glyph name to
 * the font's tables for glyph `gid` (shared by the metrics readers). */
void fnt_t1_map_glyphname(fnt_font *font, int gid, const char *name, pdc_bool always);

#endif
