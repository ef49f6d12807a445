/* String and number utilities: character classes, comparison, copies,
 * list splitting, strict number parsing, numeric checks, backslash and
 * variable substitution, readable renderings. */
#ifndef PC_UTIL_H
#define PC_UTIL_H

#include "pc_core.h"

/* ---- character classes (ASCII only; bytes 128..255 have no class) ---- */
#define PDC_ISLOWER   0x0001
#define PDC_ISUPPER   0x0002
#define PDC_ISDIGIT   0x0004
#define PDC_ISPUNCT   0x0008
#define PDC_ISSPACE   0x0010
#define PDC_ISSP      0x0020
#define PDC_ISOCT     0x0100
#define PDC_ISXDIGIT  0x0200
#define PDC_ISDELIM   0x0400
#define PDC_ISNUM     0x0800
#define PDC_ISPDFSP   0x1000

extern const pdc_ushort pdc_ctype[256];

inline bool pdc_ctype_has(int c, int mask)
{
    return (pdc_ctype[static_cast<pdc_byte>(c)] & mask) != 0;
}
inline bool pdc_islower(int c) { return pdc_ctype_has(c, PDC_ISLOWER); }
inline bool pdc_isupper(int c) { return pdc_ctype_has(c, PDC_ISUPPER); }
inline bool pdc_isalpha(int c) { return pdc_ctype_has(c, PDC_ISLOWER | PDC_ISUPPER); }
inline bool pdc_isdigit(int c) { return pdc_ctype_has(c, PDC_ISDIGIT); }
inline bool pdc_isalnum(int c) { return pdc_ctype_has(c, PDC_ISLOWER | PDC_ISUPPER | PDC_ISDIGIT); }
inline bool pdc_ispunct(int c) { return pdc_ctype_has(c, PDC_ISPUNCT); }
inline bool pdc_isspace(int c) { return pdc_ctype_has(c, PDC_ISSPACE); }
inline bool pdc_isspace_a(int c) { return pdc_ctype_has(c, PDC_ISSP); }
inline bool pdc_isoct(int c) { return pdc_ctype_has(c, PDC_ISOCT); }
inline bool pdc_isxdigit(int c) { return pdc_ctype_has(c, PDC_ISXDIGIT); }
inline bool pdc_isdelim(int c) { return pdc_ctype_has(c, PDC_ISDELIM); }
inline bool pdc_isnum(int c) { return pdc_ctype_has(c, PDC_ISNUM); }
inline bool pdc_ispdfspace(int c) { return pdc_ctype_has(c, PDC_ISPDFSP); }
inline bool pdc_isregular(int c)
{
    return c != 0 && !pdc_ctype_has(c, PDC_ISDELIM | PDC_ISPDFSP);
}
inline int pdc_tolower(int c) { return pdc_isupper(c) ? c - 'A' + 'a' : c; }
inline int pdc_toupper(int c) { return pdc_islower(c) ? c - 'a' + 'A' : c; }

/* ---- comparison and length ---- */
int pdc_stricmp(const char *s1, const char *s2);
int pdc_stricmp_a(const char *s1, const char *s2);
int pdc_strincmp(const char *s1, const char *s2, int n);
int pdc_strcmp(const char *s1, const char *s2);
int pdc_wstrcmp(const char *s1, const char *s2);
int pdc_name2idx(const char **names, int size, const char *name);
size_t pdc_strlen(const char *text);
size_t pdc_wstrlen(const char *text);
size_t pdc_strspn(const char *text, const char *set);
int pdc_check_text_length(pdc_core *pdc, const char **text, int len, int maxlen);

/* UTF-16 text: begins with the byte order mark FE FF or FF FE */
inline bool pdc_is_utf16(const char *s)
{
    return s != nullptr && ((static_cast<pdc_byte>(s[0]) == 0xFE && static_cast<pdc_byte>(s[1]) == 0xFF) ||
                            (static_cast<pdc_byte>(s[0]) == 0xFF && static_cast<pdc_byte>(s[1]) == 0xFE));
}
inline bool pdc_is_utf8_bom(const char *s)
{
    return s != nullptr && static_cast<pdc_byte>(s[0]) == 0xEF &&
           static_cast<pdc_byte>(s[1]) == 0xBB && static_cast<pdc_byte>(s[2]) == 0xBF;
}

/* ---- byte order: 32-bit words in big- and little-endian order ---- */
inline void pdc_put_be32(pdc_byte *p, pdc_uint32 v)
{
    p[0] = static_cast<pdc_byte>(v >> 24);
    p[1] = static_cast<pdc_byte>(v >> 16);
    p[2] = static_cast<pdc_byte>(v >> 8);
    p[3] = static_cast<pdc_byte>(v);
}
inline pdc_uint32 pdc_get_be32(const pdc_byte *p)
{
    return (static_cast<pdc_uint32>(p[0]) << 24) | (static_cast<pdc_uint32>(p[1]) << 16) |
           (static_cast<pdc_uint32>(p[2]) << 8) | static_cast<pdc_uint32>(p[3]);
}
inline void pdc_put_le32(pdc_byte *p, pdc_uint32 v)
{
    p[0] = static_cast<pdc_byte>(v);
    p[1] = static_cast<pdc_byte>(v >> 8);
    p[2] = static_cast<pdc_byte>(v >> 16);
    p[3] = static_cast<pdc_byte>(v >> 24);
}
inline pdc_uint32 pdc_get_le32(const pdc_byte *p)
{
    return static_cast<pdc_uint32>(p[0]) | (static_cast<pdc_uint32>(p[1]) << 8) |
           (static_cast<pdc_uint32>(p[2]) << 16) | (static_cast<pdc_uint32>(p[3]) << 24);
}

/* ---- copies ---- */
#define PDC_DUP_WITHBOM    0x0004   /* put a UTF-8 BOM in front */
#define PDC_DUP_NOBOM      0x0008   /* drop a leading UTF-8 BOM */
#define PDC_DUP_TMPALLOC   0x0020   /* temporary memory of the core */
#define PDC_DUP_MAXSTRLEN  0x8000   /* at most 255 bytes */

char *pdc_strdup(pdc_core *pdc, const char *text);
/* *field becomes a copy of value (null for null); the old text is freed
 * after the copy is made */
void pdc_replace_string(pdc_core *pdc, char **field, const char *value);
char *pdc_strdup2(pdc_core *pdc, const char *text, size_t len);
char *pdc_strdup_ext(pdc_core *pdc, const char *text, int flags, const char *fn);
char *pdc_strdup_withbom(pdc_core *pdc, const char *text);
char *pdc_strdup_tmp(pdc_core *pdc, const char *text);
const char *pdc_utf8strprint(pdc_core *pdc, const char *text);

/* A copy (duplication flags as above) with each byte replaced by the byte
 * of the target encoding that has the same Unicode value, 0 when none. */
struct pdc_encodingvector;
char *pdc_strdup_convert(pdc_core *pdc, pdc_encodingvector *encto,
                         pdc_encodingvector *encfrom, const char *text, int flags,
                         const char *fn);
int pdc_convert_pascal_str(const char *pascal, char *out);
char *pdc_strtolower(char *text);
char *pdc_strtoupper(char *text);
char *pdc_strtrim(char *text);
char *pdc_str2trim(char *text);
int pdc_move_utf8bom(char *text, int len, pdc_bool keepout);
int pdc_get_string_value(const pdc_byte *text, int i, int charlen, pdc_bool swap);
int pdc_inflate_ascii(const char *text, int len, char *out, int textformat);
char *pdc_str2hexstr(pdc_core *pdc, const char *data, int len, const char *prefix,
                     int flags, const char *fn);
const char *pdc_insert_ringstring(pdc_core *pdc, char *buf, size_t len);

/* ---- lists ---- */
#define PDC_SPLIT_ISOPTLIST 0x01   /* brace grouping */
#define PDC_SPLIT_ISARGLIST 0x02   /* double-quote grouping */

int pdc_split_stringlist(pdc_core *pdc, const char *text, const char *separators,
                         int flags, char ***stringlist);
char **pdc_cleanup_stringlist(pdc_core *pdc, char **stringlist);

/* ---- numbers ---- */
#define PDC_INT_UNSIGNED 0x01
#define PDC_INT_CHAR     0x02
#define PDC_INT_SHORT    0x04
#define PDC_INT_HEXADEC  0x10
#define PDC_INT_DEC      0x20
#define PDC_INT_OCTAL    0x40

/* result: 8-bit (PDC_INT_CHAR), 16-bit (PDC_INT_SHORT) or 32-bit integer */
pdc_bool pdc_str2integer(const char *text, int flags, void *result);
pdc_bool pdc_str2integer_ext(pdc_core *pdc, const char *text, int nchars, int dupflags,
                             int flags, void *result);
pdc_bool pdc_str2double(const char *text, double *result);

void pdc_check_number_limits(pdc_core *pdc, const char *paramname, double value,
                             double min, double max);
/* Within +-1e18 (every coordinate): the test inline, the messages out of line. */
inline void pdc_check_number(pdc_core *pdc, const char *paramname, double value)
{
    if (!(value >= -1e18 && value <= 1e18))
        pdc_check_number_limits(pdc, paramname, value, -1e18, 1e18);
}
void pdc_check_number_zero(pdc_core *pdc, const char *paramname, double value);
/* True when all values pass pdc_check_number: one test for a whole
 * operator's coordinates (a NaN or infinity makes the sum fail it; false
 * may also mean only that the sum is large). */
template <typename... D>
inline bool pdc_numbers_in_range(D... values)
{
    return (... + __builtin_fabs(values)) <= 1e18;
}

/* ---- substitution ---- */
#define PDC_TEXTFORMAT_UTF16 7

/* Resolves backslash escapes; stopchar 0: in place, else search only. */
int pdc_subst_backslash(pdc_core *pdc, pdc_byte *text, int len, int textformat,
                        pdc_bool swap, int stopchar, int *stoppos, pdc_bool verbose);

struct pdc_substerr {
    int pos;     /* byte position of the offending marker, -1: none */
    int len;     /* length of marker and name */
};

#define PDC_SUBST_MAXDEPTH 32      /* nesting of variables inside values */
#define PDC_SUBST_MAXCOUNT 10000   /* substitutions per call */

char *pdc_substitute_variables(pdc_core *pdc, const char *text, char marker,
                               const char *delimiters, const char **names,
                               const char **values, int nvars, pdc_substerr *err);

/* ---- readable renderings ---- */
typedef enum {
    strform_readable = 0,
    strform_readable0 = 1,
    strform_octal = 2,
    strform_hex = 3,
    strform_java = 4
} pdc_strform_kind;

struct pdc_keyconn;
extern const pdc_keyconn pdc_strform_keylist[];       /* names of the forms above */
extern const pdc_keyconn pdc_ascii_escape_keylist[];  /* single-letter escapes */

char *pdc_strprint(pdc_core *pdc, const char *text, int len, int maxchar, int sf);
pdc_bool pdc_logg_isprint(int c);

#endif
