/* Static character tables and the lookups over them: glyph names and
 * Unicode values (the basic and the later glyph list, ZapfDingbats, names
 * fonts use without following the rules), glyph-name resolution, character
 * references, characters given in options, CFF standard strings,
 * substitutes, CJK forms and line-break classes.  The lookups that take a
 * core consult its private glyph table (pc_encoding.h) first. */
#ifndef PC_CHARTABS_H
#define PC_CHARTABS_H

#include "pc_core.h"
#include "pc_optparse.h"
#include "pc_unicode.h"

/* Name table (sorted by name in byte order) or Unicode table (sorted by
 * value); a name or a value may occupy several consecutive rows. */
struct pdc_glyph_tab {
    pdc_ushort code;
    const char *name;
};

/* Code list sorted by key; consecutive rows of one key form its values. */
struct pdc_code_map {
    pdc_ushort src;
    pdc_ushort dst;
};

/* Rows of (int key, int value) sorted by key. */
struct pdc_int_map {
    int src;
    int dst;
};

/* Rows of (name, value) sorted by name. */
struct pdc_name_code {
    const char *name;
    int code;
};

/* Class table: row i covers the codes from its first code up to the first
 * code of row i+1 minus one. */
struct pdc_charclass_tab {
    pdc_ushort code;
    int classtype;
};

/* A built-in 8-bit code page. */
struct pdc_core_encoding {
    const char *name;
    int isstdlatin;               /* every glyph name is a standard Latin one */
    pdc_ushort codes[256];        /* Unicode value of each code, 0: none */
};

/* generated tables (pc_codepages_data.cpp, pc_glyphtabs_data.cpp) */
extern const pdc_core_encoding pdc_core_encodings[];
extern const int pdc_core_encodings_size;

extern const pdc_glyph_tab pdc_tab_agl2uni[], pdc_tab_uni2agl[];
extern const pdc_glyph_tab pdc_tab_diffagl2uni[], pdc_tab_uni2diffagl[];
extern const pdc_glyph_tab pdc_tab_zadb2uni[], pdc_tab_uni2zadb[];
extern const pdc_glyph_tab pdc_tab_misnamed2uni[], pdc_tab_ibm_misnamed2uni[];
extern const pdc_glyph_tab pdc_tab_ctan_misnamed2uni[], pdc_tab_uni2misnamed[];
extern const pdc_glyph_tab pdc_tab_double_mappping[];
extern const pdc_glyph_tab pdc_standard_glyph_table[];
extern const pdc_code_map pdc_tab_cus_and_ligature[], pdc_tab_alternative_cus[];
extern const pdc_name_code pdc_html_charnames[];
extern const char *const pdc_standard_glyph_names[];
extern const int pdc_tab_agl2uni_size, pdc_tab_uni2agl_size, pdc_tab_diffagl2uni_size,
    pdc_tab_uni2diffagl_size, pdc_tab_zadb2uni_size, pdc_tab_uni2zadb_size,
    pdc_tab_misnamed2uni_size, pdc_tab_ibm_misnamed2uni_size, pdc_tab_ctan_misnamed2uni_size,
    pdc_tab_uni2misnamed_size, pdc_tab_double_mappping_size, pdc_standard_glyph_table_size,
    pdc_tab_cus_and_ligature_size, pdc_tab_alternative_cus_size, pdc_html_charnames_size,
    pdc_standard_glyph_names_size;

/* hand-kept tables (pc_chartabs.cpp) */
extern const pdc_int_map pdc_tab_ctan_to_cmex[];
extern const int pdc_tab_ctan_to_cmex_size;
extern const char *const pdc_standard_latin_charset[];
extern const int pdc_standard_latin_charset_size;
extern const pdc_code_map pdc_approximate_unicodes[], pdc_cjk_unicodes_fullwidth[],
    pdc_cjk_unicode_forms[], pdc_cjk_vertical_forms[];
extern const int pdc_approximate_unicodes_size, pdc_cjk_unicodes_fullwidth_size,
    pdc_cjk_unicode_forms_size, pdc_cjk_vertical_forms_size;
extern const pdc_charclass_tab pdc_cctable[];
extern const int pdc_cctable_size;

/* Room for the values of one glyph name, character reference or code. */
#define PDC_MAX_UVLIST_GLYPH 8

/* Request flags of pdc_resolve_glyphname and pdc_resolve_ligatures. */
#define PDC_GLF_REDVARIANTS   0x001  /* cut each component at its first "." */
#define PDC_GLF_DECOMPLIGAT   0x002  /* split at "_" into ligature components */
#define PDC_GLF_CONVUNINAME   0x004  /* read the digits of Unicode name forms */
#define PDC_GLF_RESOLVLIGAT   0x008  /* decompose ligatures */
#define PDC_GLF_RESOLVCUS     0x010  /* decompose corporate-use values */
#define PDC_GLF_ALTGREEKMAP   0x020  /* second value of Delta, Omega, mu */
#define PDC_GLF_ALTMAPPING    0x040  /* second value of every double mapping */
#define PDC_GLF_NOZADBMAP     0x080  /* skip the ZapfDingbats list */
#define PDC_GLF_MAPCTANPUA    0x100  /* TeX math pairs through pdc_tab_ctan_to_cmex */

/* Result bits, one word per value. */
#define PDC_GLR_UNRESOLVED    0x001
#define PDC_GLR_AGL           0x002
#define PDC_GLR_NEWAGL        0x004
#define PDC_GLR_ZADB          0x008
#define PDC_GLR_UNINAME       0x010
#define PDC_GLR_DOUBLEMAP     0x020
#define PDC_GLR_SUFFIX        0x040
#define PDC_GLR_LIGATURE      0x080
#define PDC_GLR_CUS           0x100
#define PDC_GLR_DECOMPOSED    0x200
#define PDC_GLR_SURROGATE     0x400
#define PDC_GLR_MISNAMED      0x800

/* Room pdc_resolve_glyphname needs: 11 values checked before a component,
 * and the decomposition of its last value on top. */
#define PDC_MAX_RESOLVED_GLYPH (11 + PDC_MAX_UVLIST_GLYPH)

/* Flag of pdc_string2unicode: keywords compared with regard to case. */
#define PDC_S2U_CASESENSITIVE 0x80

/* ---- table lookups without a core ---- */
int pdc_glyphname2code(const char *name, const pdc_glyph_tab *tab, int rows);
int pdc_glyphname2codelist(const char *name, const pdc_glyph_tab *tab, int rows,
                           pdc_ushort *values);
const char *pdc_code2glyphname(pdc_ushort value, const pdc_glyph_tab *tab, int rows);
const char *pdc_glyphname2glyphname(const char *name, const pdc_glyph_tab *tab, int rows);
int pdc_unicode2unicode(int value, const pdc_int_map *tab, int rows);
int pdc_code2charclasstype(int value, pdc_bool exact, const pdc_charclass_tab *tab,
                           int rows);

int pdc_adobe2unicode(const char *name);
const char *pdc_unicode2adobe(pdc_ushort uv);
int pdc_newadobe2unicodelist(const char *name, pdc_ushort *values);
const char *pdc_unicode2newadobe(pdc_ushort uv);
int pdc_zadb2unicode(const char *name);
const char *pdc_unicode2zadb(pdc_ushort uv);
int pdc_misnamed2unicodelist(const char *name, pdc_ushort *values);
const char *pdc_unicode2misnamed(pdc_ushort uv);
int pdc_glyphname2altunicode(const char *name);
int pdc_utf32pua2unicode(int usv);
const char *pdc_glyphname2builtinglyphname(const char *name);
const char *pdc_get_notdef_glyphname();
pdc_bool pdc_is_std_charname(const char *name);
int pdc_name2sid(const char *name);
const char *pdc_sid2name(int sid);
int pdc_get_charclasstype(int uv);
pdc_bool pdc_is_linebreaking_relchar(int uv, pdc_bool flag);
pdc_bool pdc_is_valid_charref(int c);
int pdc_get_unicode_namescheme(const char *name, int len);
int pdc_resolve_unicodename(const char *name);

/* ---- lookups with a core ---- */
const char *pdc_unicode2glyphname(pdc_core *pdc, pdc_ushort uv);
/* values: PDC_MAX_UVLIST_GLYPH units */
int pdc_glyphname2unicodelist(pdc_core *pdc, const char *name, pdc_ushort *values);
int pdc_glyphname2unicode(pdc_core *pdc, const char *name);
int pdc_glyphname2utf16(pdc_core *pdc, const char *name, pdc_ushort *values);
int pdc_glyphname2utf32(pdc_core *pdc, const char *name);
/* limit < 0: truncate at |limit|; limit > 0: 1510 when the key has more */
int pdc_code2codelist(pdc_core *pdc, pdc_ushort key, const pdc_code_map *tab, int rows,
                      pdc_ushort *values, int limit);
/* values, results: PDC_MAX_UVLIST_GLYPH words */
int pdc_resolve_ligatures(pdc_core *pdc, pdc_ushort uv, int flags, pdc_ushort *values,
                          int *results);
/* values, results: PDC_MAX_RESOLVED_GLYPH words; raises 1510 when more */
int pdc_resolve_glyphname(pdc_core *pdc, const char *name, int flags, pdc_ushort *values,
                          int *results);
int pdc_resolve_glyphname_spec(pdc_core *pdc, pdc_ushort uv, const char *name);
int pdc_get_approximate_uvlist(pdc_core *pdc, pdc_ushort uv, pdc_ushort *values);
pdc_ushort pdc_get_vertical_variant(pdc_core *pdc, pdc_ushort uv);

/* Maximum length of a character reference, ampersand and semicolon
 * included, and the room its values need. */
#define PDC_MAX_CHARREF_LEN 64
#define PDC_MAX_UVLIST 16

/* A character reference: with len > 0 the text carries "&" and ";", with 0
 * it is the bare reference; charlen 1 (bytes) or 2 (UTF-16 units).  The
 * number of UTF-16 values in uvlist (PDC_MAX_UVLIST), or on failure the
 * callback's mode (0 without a callback). */
int pdc_charref2unicodelist(pdc_core *pdc, const char *cstr, int len, int charlen,
                            int textformat, pdc_char_callback *cb, pdc_ushort *uvlist,
                            pdc_bool onlyone, pdc_bool verbose);

/* A character given in an option: one byte, a keyword, "U+" hexadecimal, a
 * number, or a character reference without "&" and ";"; -1 on failure
 * (1511 and the reference messages, thrown with verbose). */
int pdc_string2unicode(pdc_core *pdc, const char *text, int flags, pdc_char_callback *cb,
                       const pdc_keyconn *keylist, pdc_bool verbose);

#endif
