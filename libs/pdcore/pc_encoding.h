/* 8-bit encodings: the encoding stack of a core (built-in code pages,
 * encoding files of the Encoding resource category, generated "U+" blocks,
 * the temporary encoding), the host encoding from LANG, and the core's
 * private glyph-name table. */
#ifndef PC_ENCODING_H
#define PC_ENCODING_H

#include "pc_core.h"
#include "pc_optparse.h"

/* Encoding indexes: special values, the fixed built-in encodings 0..9, and
 * from 10 on the encodings in order of loading. */
#define PDC_ENC_INVALID (-9)       /* no such encoding */
#define PDC_ENC_HOST (-9)          /* not chosen yet: the host encoding */
#define PDC_ENC_CJKCODE (-6)
#define PDC_ENC_CUSTOM (-5)
#define PDC_ENC_GLYPHID (-4)
#define PDC_ENC_UNICODE (-3)
#define PDC_ENC_BUILTIN (-2)
#define PDC_ENC_CID (-1)
#define PDC_ENC_WINANSI 0
#define PDC_ENC_MACROMAN 1
#define PDC_ENC_MACROMAN_APPLE 2
#define PDC_ENC_EBCDIC 3
#define PDC_ENC_EBCDIC_37 4
#define PDC_ENC_EBCDIC_WINANSI 5
#define PDC_ENC_PDFDOC 6
#define PDC_ENC_STDENC 7
#define PDC_ENC_MACEXPERT 8
#define PDC_ENC_WINANSI_PDF 9
#define PDC_ENC_FIRSTLOADED 10

/* Flags of an encoding vector. */
#define PDC_ENC_INCORE      0x001  /* built from a built-in table */
#define PDC_ENC_FILE        0x002  /* read from an encoding file */
#define PDC_ENC_USER        0x008  /* user encoding, changeable while unused */
#define PDC_ENC_GENERATE    0x020  /* generated from a "U+" name */
#define PDC_ENC_USED        0x040  /* used; no longer changeable */
#define PDC_ENC_SETNAMES    0x080  /* glyphnames filled for all codes */
#define PDC_ENC_ALLOCCHARS  0x100  /* glyphnames owned by the vector */
#define PDC_ENC_STDNAMES    0x200  /* every glyph name is a standard Latin one */
#define PDC_ENC_TEMP        0x800  /* the temporary encoding */

#define PDC_ENC_TEMPNAME "__temp__enc__"

/* First value and last value of the private glyph-name range. */
#define PDC_PRIVATE_FIRST 0xF200
#define PDC_PRIVATE_LAST 0xF5FF

/* One 8-bit encoding; owned by the encoding stack. */
struct pdc_encodingvector {
    char *name;                   /* owned */
    pdc_ushort unicodes[256];     /* 0: no character */
    char *glyphnames[256];        /* owned only with PDC_ENC_ALLOCCHARS */
    pdc_byte defined[256];
    pdc_byte *sorted_codes;       /* codes by Unicode value, built on demand */
    int sorted_count;
    int flags;
};

struct pdc_encodingstack {
    pdc_encodingvector **vectors; /* slot i: encoding index i */
    int capacity;
    int count;
};

struct pdc_privglyph {
    pdc_ushort code;
    char *name;                   /* shared by both arrays, owned once */
};

struct pdc_glyphtab {
    pdc_privglyph *by_unicode;
    pdc_privglyph *by_name;
    int capacity;
    int count;
    pdc_ushort next_private;
};

extern const pdc_keyconn pdc_encoding_keytable[];
extern const pdc_keyconn pdc_pdfencoding_keytable[];

/* Finds or loads an encoding; -9 on failure (thrown with verbose). */
int pdc_get_encoding(pdc_core *pdc, const char *name, int *codepage, pdc_bool verbose);
int pdc_find_encoding(pdc_core *pdc, const char *name);
int pdc_insert_encoding(pdc_core *pdc, const char *name, int *codepage, pdc_bool verbose);
/* The host encoding from LANG; an unusable codeset gives warning 1560 and
 * "iso8859-1". */
int pdc_find_lang_encoding(pdc_core *pdc);

pdc_encodingvector *pdc_get_encoding_vector(pdc_core *pdc, int enc);
/* As pdc_get_encoding_vector; PDC_ENC_HOST gives the host encoding "host". */
pdc_encodingvector *pdc_get_encoding_vector_host(pdc_core *pdc, int enc);
const char *pdc_get_user_encoding(pdc_core *pdc, int enc);
const char *pdc_get_fixed_encoding_name(int enc);
const char *pdc_get_pdf_encoding_name(int enc);

pdc_encodingvector *pdc_new_encoding(pdc_core *pdc, const char *name);
int pdc_insert_encoding_vector(pdc_core *pdc, pdc_encodingvector *ev);
void pdc_set_encoding_glyphnames(pdc_core *pdc, int enc);
pdc_bool pdc_get_encoding_isstdflag(pdc_core *pdc, int enc);
int pdc_get_encoding_bytecode(pdc_core *pdc, pdc_encodingvector *ev, pdc_ushort uv);
int pdc_transform_bytecode(pdc_core *pdc, pdc_encodingvector *evto,
                           pdc_encodingvector *evfrom, int code);
void pdc_encoding_logg_protocol(pdc_core *pdc, pdc_encodingvector *ev);
void pdc_refresh_encoding(pdc_core *pdc, pdc_encodingvector *ev, const char *name);
void pdc_cleanup_encoding(pdc_core *pdc, pdc_encodingvector *ev);

/* Reads an encoding file; null when it is none (1551 thrown with verbose). */
pdc_encodingvector *pdc_read_encoding(pdc_core *pdc, const char *encoding,
                                      const char *filename, pdc_bool verbose);

/* private glyph names */
pdc_glyphtab *pdc_get_glyphtab(pdc_core *pdc);
int pdc_register_glyphname(pdc_core *pdc, const char *glyphname, int uv,
                           pdc_bool forcepua);
int pdc_insert_glyphname(pdc_core *pdc, const char *glyphname);
const char *pdc_insert_unicode(pdc_core *pdc, pdc_ushort uv);
int pdc_privglyphname2unicode(pdc_core *pdc, const char *glyphname);
/* name of a value in the private table, null when none */
const char *pdc_privglyphtab_unicode2name(pdc_core *pdc, pdc_ushort uv);

/* cleanup hooks of core deletion */
void pdc_delete_encodingstack(pdc_core *pdc);
void pdc_delete_pglyphtab(pdc_core *pdc);

#endif
