/* Text-format conversion: one entry point, pdc_convert_string, between
 * 8-bit encodings, UTF-8, UTF-16 (host, big- and little-endian) and UTF-32,
 * with byte-order marks, backslash escapes, character references and the
 * filtering of illegal characters. */
#ifndef PC_TEXTCONV_H
#define PC_TEXTCONV_H

#include "pc_core.h"
#include "pc_optparse.h"
#include "pc_unicode.h"
#include "pc_chartabs.h"
#include "pc_encoding.h"

typedef enum {
    pdc_textformat_undef = 0,
    pdc_auto = 1,
    pdc_auto2 = 2,
    pdc_bytes = 3,
    pdc_bytes2 = 4,
    pdc_utf8 = 5,
    pdc_utf16 = 7,
    pdc_utf16be = 8,
    pdc_utf16le = 9,
    pdc_utf32 = 10
} pdc_text_format;

extern const pdc_keyconn pdc_textformat_keylist[];
extern const pdc_keyconn pdc_utfformat_keylist[];

/* Conversion flags of pdc_convert_string. */
#define PDC_CONV_TRY7BYTES    0x00001  /* UTF-8 result reduced to 7-bit bytes */
#define PDC_CONV_TRYBYTES     0x00002  /* UTF-16 result reduced to bytes */
#define PDC_CONV_WITHBOM      0x00004  /* result carries a byte-order mark */
#define PDC_CONV_NOBOM        0x00008  /* result carries no byte-order mark */
#define PDC_CONV_AUTOBOM      0x00010  /* keep a mark the text already has */
#define PDC_CONV_TMPALLOC     0x00020  /* buffers are temporary memory */
#define PDC_CONV_HTMLCHAR     0x00040  /* resolve character references */
#define PDC_CONV_NEWALLOC     0x00080  /* work on a private copy */
#define PDC_CONV_INFLATE      0x00100  /* lenient UTF-8 */
#define PDC_CONV_ESCSEQU      0x00200  /* drop ESC ... ESC in UTF-16 input */
#define PDC_CONV_BSSEQU       0x00400  /* resolve backslash escapes */
#define PDC_CONV_ENCERROR     0x00800  /* accepted, no effect */
#define PDC_CONV_LOGGING      0x01000  /* detailed logging */
#define PDC_CONV_ISUTF8       0x02000  /* name is UTF-8 (string helpers) */
#define PDC_CONV_TMPRING      0x10000  /* result into the ring (string helpers) */
#define PDC_CONV_FILTER       0x40000  /* filter illegal UTF-16 characters */
#define PDC_CONV_UTF8DEFAULT  0x80000  /* PDF string without mark is UTF-8 */


const char *pdc_get_textformat(int textformat);

int pdc_convert_string(pdc_core *pdc, pdc_text_format inutf, int codepage,
                       pdc_encodingvector *inev, pdc_char_callback *cb,
                       const pdc_byte *instring, int inlen,
                       pdc_text_format *oututf_p, pdc_encodingvector *outev,
                       pdc_byte **outstring, int *outlen, int flags,
                       pdc_bool verbose);

#endif
