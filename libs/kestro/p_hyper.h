/* Text conversions of the library object: names, file names, resources,
 * PDF strings and hypertext, the public UTF conversions (p_hyper.cpp);
 * option values brought into the forms PDF output needs (p_optvalue.cpp);
 * strings, names, file names and dates written into the document
 * (p_hyper_out.cpp). */
#ifndef P_HYPER_H
#define P_HYPER_H

#include "p_intern.h"
#include "pc_pdfout.h"
#include "pc_textconv.h"

struct pdf_font;

/* the hypertext settings of the object (parameters "hypertextformat",
 * "hypertextencoding", "usehypertextencoding") and the working strings of
 * the conversions */
struct pdf_hyper_state {
    int hypertextencoding;            /* -9: not yet resolved */
    int hypertextformat;              /* pdc_auto */
    int hypertextcodepage;
    pdc_bool usehypertextencoding;

    pdc_us *uscratch1;
    pdc_us *uscratch2;
    pdc_bs *bscratch;
};

void pdf_init_hyper_state(PDF *p);
void pdf_cleanup_hyper_state(PDF *p);

int pdf_set_convertflags(PDF *p, int *convflags);
void pdf_prepare_name_string(PDF *p, const char *name, int len, int maxlen,
                             char **newname, int *newlen, int *encoding,
                             int *codepage);
char *pdf_convert_name(PDF *p, const char *name, int len, int flags);
char *pdf_convert_filename(PDF *p, const char *filename, int len,
                           const char *paramname, int flags);
void pdf_add_kestro_resource(PDF *p, const char *category, const char *resource);

char *pdf_convert_pdfstring(PDF *p, const char *text, int inlen, int convflags,
                            int *outlen);
char *pdf_convert_hypertext(PDF *p, const char *text, int len,
                            pdc_text_format hypertextformat, int enc, int codepage,
                            int *outlen, pdc_bool oututf8, pdc_bool verbose);
char *pdf_convert_hypertext_depr(PDF *p, const char *text, int len);
char *pdf_convert_hypertext_forxmp(PDF *p, const char *pdfstring, int len);

/* output of strings, names, file names and dates (p_hyper_out.cpp) */
void pdf_put_hypertext(PDF *p, const char *text);
void pdf_put_pdfname(PDF *p, const char *name);
void pdf_put_pdffilename(PDF *p, const char *text);
void pdf_put_pdfunifilename(PDF *p, const char *text);
void pdf_put_winfilename(PDF *p, const char *text);
/* selection: bit 0 /CreationDate, bit 1 /ModDate; the date string goes to
 * buffer (PDC_TIME_SBUF_SIZE bytes) when one is given */
void pdf_put_currentdate(PDF *p, char *buffer, int selection);
/* begins object id (0: a new one) with the resources of the current
 * content stream; layers: the optional-content properties as well */
pdc_id pdf_write_content_stream_resources(PDF *p, pdc_id id, pdc_bool layers);

/* option values (p_optvalue.cpp) */
#define PDF_HYPERTEXT_UTF8        0x100000   /* result UTF-8 with mark */
#define PDF_HYPERTEXT_KEEPLIST    0x200000   /* list kept in the string lists */
#define PDF_HYPERTEXT_UTF8_NOBOM  0x400000   /* result UTF-8 without mark */

/* first value of a name option as UTF-8 (the caller owns it), or null */
char *pdf_get_opt_utf8name(PDF *p, const char *keyword, pdc_resopt *resopts);
/* first value as an 8-bit output file name (the caller owns it), or null */
char *pdf_get_opt_filename(PDF *p, const char *keyword, pdc_resopt *resopts, int enc,
                           int codepage);
/* Every value converted to PDFDocEncoding or UTF-16BE (UTF-8 with the flags
 * above); the values stay owned by the option list unless
 * PDF_HYPERTEXT_KEEPLIST hands them to the string lists. */
int pdf_get_opt_hypertext_ext(PDF *p, const char *keyword, pdc_resopt *resopts, int enc,
                              int codepage, char **hypertext, char ***hypertextlist,
                              int flags);
int pdf_get_opt_hypertext(PDF *p, const char *keyword, pdc_resopt *resopts, int enc,
                          int codepage, char **hypertext, char ***hypertextlist);
/* Values in UTF-16BE from the font's encoding; 2824 (field) or 2883
 * without a font. */
int pdf_get_opt_textlist(PDF *p, const char *keyword, pdc_resopt *resopts, pdf_font *font,
                         const char *fieldname, char **text, char ***textlist);
int pdf_get_hypertextencoding_opt(PDF *p, pdc_resopt *resopts, int *codepage,
                                  pdc_bool verbose);
/* the name under which an attachment file was found (the caller owns it;
 * its virtual file is locked), or null */
char *pdf_get_open_filename(PDF *p, const char *filename, pdc_off_t *size);

void pdf_check_textformat(PDF *p, pdc_text_format textformat);
void pdf_check_hypertextformat(PDF *p, pdc_text_format hypertextformat);
void pdf_check_outtextformat(PDF *p, pdc_text_format outtextformat);
void pdf_check_hypertextencoding(PDF *p, int hypertextencoding);

/* Behind the public UTF conversions; every one checks the context first
 * and gives null for an unusable object. */
const char *pdf__utf16_to_utf8(PDF *p, const char *utf16string, int len, int *size);
const char *pdf__utf32_to_utf8(PDF *p, const char *utf32string, int len, int *size);
const char *pdf__utf8_to_utf16(PDF *p, const char *utf8string, const char *format, int *size);
const char *pdf__utf8_to_utf32(PDF *p, const char *utf8string, const char *format, int *size);
const char *pdf__utf16_to_utf32(PDF *p, const char *utf16string, int len,
                                const char *format, int *size);
const char *pdf__utf32_to_utf16(PDF *p, const char *utf32string, int len,
                                const char *format, int *size);

/* Narrows UTF-16 (size 2) or UTF-32 (size 4) code units to 8 bits when
 * every unit is at most 255: the text in the core's string ring and *highchar
 * 0; else null and the first larger unit in *highchar.  Null for an unusable
 * object or a bad size. */
const char *pdf_deflate_unicode(PDF *p, const char *text, int len, int size,
                                int *highchar);

#endif
