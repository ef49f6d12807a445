/* PDF output: the buffered output stream of one document and its object
 * writer (indirect objects, dictionaries, names, strings, streams with
 * Flate compression, object streams), the version codes, the document ID,
 * the cross-reference section, trailer and file end.
 *
 * One pdc_output belongs to one library object.  Life cycle:
 *
 *     pdc_output *out = pdc_boot_output(pdc);        // library object made
 *     pdc_outctl oc;
 *     pdc_init_outctl(&oc);
 *     oc.filename = "a.pdf";                          // or writeproc, or none
 *     if (!pdc_open_pdffile(pdc, &oc)) ...            // message 1012.. set
 *     pdc_init_digest(out); pdc_update_digest(...); pdc_finish_digest(out, 1);
 *     pdc_init_output(opaque, out, 170, &oc, nullptr); // header written
 *     ... pdc_begin_obj / pdc_printf / pdc_end_obj ...
 *     pdc_cos_flushall(out);
 *     pdc_write_xref_and_trailer(out, info_id, root_id);
 *     pdc_close_output(out);
 *     pdc_get_stream_contents(out, &size);            // in-memory output
 *     pdc_cleanup_output(out, 0); pdc_shutdown_output(out);
 *
 * A document that fails half-way is dropped with pdc_abort_output: nothing
 * more is written and a file the output opened by name is removed.
 */
#ifndef PC_PDFOUT_H
#define PC_PDFOUT_H

#include <cstdint>
#include <cstdio>

#include "pc_core.h"
#include "pc_optparse.h"
#include "pc_string.h"

struct pdc_output;
struct pdc_crypt;
struct pdc_cryptctx;

/* Object number of an indirect object; generation is always 0. */
typedef long pdc_id;
#define PDC_NEW_ID 0L   /* allocate an id now */
#define PDC_BAD_ID -1L  /* no object */

#define PDC_OBJ_REF "%ld 0 R"

/* Client write procedure: returns the number of bytes it took. */
typedef size_t (*pdc_writeproc_fp)(pdc_output *out, void *data, size_t size);

/* flush modes (document option flush) */
enum pdc_flush_mode {
    pdc_flush_none = 0,
    pdc_flush_page = 1,
    pdc_flush_content = 2,
    pdc_flush_heavy = 3
};

/* stream flags of pdc_begin_stream_obj */
#define PDC_STREAM_COMPRESS 1      /* may be Flate-compressed */
#define PDC_STREAM_ENCRYPT 2       /* encrypted in an encrypted document */
#define PDC_STREAM_EMBFILE 4       /* embedded file (StdCF under attachment-only) */
#define PDC_STREAM_NOIDENTITY 8    /* no Identity crypt filter when unencrypted */

/* object-stream flags (document option objectstreams) */
#define PDC_OBJSTM_BOOKMARKS 1
#define PDC_OBJSTM_DOCINFO 2
#define PDC_OBJSTM_FIELDS 4
#define PDC_OBJSTM_NAMES 8
#define PDC_OBJSTM_PAGES 16
#define PDC_OBJSTM_TAGS 32
#define PDC_OBJSTM_XREF 64         /* a cross-reference stream is written */

#define PDC_COS_BUFSIZE_DOC 40000  /* buffer made at document begin */
#define PDC_COS_BUFSIZE_ANNOTS 10000

/* Settings handed to pdc_init_output; pdc_init_outctl sets the defaults. */
struct pdc_outctl {
    const char *filename;          /* null or "": no file; "-": stdout */
    FILE *fp;                      /* already open output */
    pdc_writeproc_fp writeproc;
    int flush;                     /* pdc_flush_mode; 1 */
    int objstm_max;                /* objects per object stream; 200 */
    int objstm_flags;              /* 0 */
    int pdfa;
    int pdfx_family;
    int pdfx_variant;
    int pdfx_year;                 /* 2001 */
    pdc_bool plainmeta;
    pdc_bool attachonly;
    int keylen;                    /* encryption key length in bytes, 16 or 32 */
    const char *userpw;
    const char *masterpw;
    int permissions;
    int pwencoding;                /* -9: not given */
    pdc_bool callernumbered;       /* the caller assigns every object id */
    pdc_bs *docid1;                /* null: same as the second */
    pdc_bs *docid2;                /* null: the computed digest */
    /* set by pdc_open_pdffile when it opened fp by name: 1 the output
     * closes it; 2 it is a regular file, removed when the document fails;
     * 3 it is a new file that replaces destname when the document ends
     * well (the names are owned and pass to the output with fp) */
    int fp_owned;
    char *tempname;
    char *destname;
};

/* Transparency group of a page or form. */
struct pdc_transgroup {
    int colorspace;                /* 0 none, 1 gray, 2 RGB, 3 CMYK */
    pdc_bool isolated;
    pdc_bool knockout;
};

struct pdc_bbox_options {
    int v1;
    int v2;
    int v3;
};

/* ---- life cycle ---- */
pdc_output *pdc_boot_output(pdc_core *pdc);
void pdc_init_outctl(pdc_outctl *oc);
pdc_bool pdc_open_pdffile(pdc_core *pdc, pdc_outctl *oc);
/* Raises the error of a failed open of the deflate stream or the
 * encryption set-up; a FILE opened by pdc_open_pdffile is then closed and
 * its file removed. */
void pdc_init_output(void *opaque, pdc_output *out, int compatibility,
                     pdc_outctl *oc, const pdc_output *source);
void pdc_close_output(pdc_output *out);
/* Drops an open document: the buffer is discarded, the FILE closed, and a
 * file opened by name removed.  Never raises. */
void pdc_abort_output(pdc_output *out);
void pdc_cleanup_output(pdc_output *out, pdc_bool keep_buf);
void pdc_shutdown_output(pdc_output *out);

pdc_bool pdc_output_is_open(const pdc_output *out);
pdc_core *pdc_get_output_core(const pdc_output *out);
void *pdc_get_opaque(const pdc_output *out);
int pdc_get_compatibility(const pdc_output *out);

/* ---- positions and buffers ---- */
pdc_off_t pdc_tell_out(const pdc_output *out);
void pdc_flush_stream(pdc_output *out);
/* Flushes when the output's flush mode is at least the given one (the
 * flush points after a page: 1, after a font or image: 2). */
void pdc_flush_point(pdc_output *out, int mode);
int pdc_get_flush(const pdc_output *out);
void pdc_set_flush(pdc_output *out, int mode);
const pdc_byte *pdc_get_stream_contents(pdc_output *out, pdc_off_t *size);

/* ---- bytes and text ---- */
void pdc_write(pdc_output *out, const void *data, size_t len);
/* Room for up to n bytes written in place, as pdc_write would write
 * them; pdc_wrote then takes the count the caller put there.  Null where
 * the bytes must go through pdc_write (a cipher or an object stream stands
 * between, or the output failed). */
pdc_byte *pdc_write_room(pdc_output *out, size_t n);
void pdc_wrote(pdc_output *out, size_t n);
void pdc_putc(pdc_output *out, int c);
void pdc_puts(pdc_output *out, const char *text);
void pdc_printf(pdc_output *out, const char *fmt, ...);
void pdc_vprintf(pdc_output *out, const char *fmt, va_list ap);

/* prefix, the numbers in the PDF number form (pc_printf.h) separated by
 * spaces, and suffix, written straight into the output without a format:
 * pdc_put_pdfnums(out, nullptr, xy, 2, " m\n") gives "x y m\n".  prefix and
 * suffix may be null. */
void pdc_put_pdfnums_n(pdc_output *out, const char *prefix, size_t plen, const double *v,
                       int n, const char *suffix, size_t slen);
/* The same without prefix, the suffix (at most 8 bytes) packed into op. */
void pdc_put_pdfnums_op(pdc_output *out, const double *v, int n, uint64_t op, size_t oplen);
/* inline, so that literal texts are measured and packed at compile time */
inline void pdc_put_pdfnums(pdc_output *out, const char *prefix, const double *v, int n,
                            const char *suffix)
{
    const size_t slen = suffix != nullptr ? __builtin_strlen(suffix) : 0;
    if (prefix == nullptr && slen <= sizeof(uint64_t)) {
        uint64_t op = 0;
        if (slen > 0)
            __builtin_memcpy(&op, suffix, slen);
        pdc_put_pdfnums_op(out, v, n, op, slen);
        return;
    }
    pdc_put_pdfnums_n(out, prefix, prefix != nullptr ? __builtin_strlen(prefix) : 0, v, n,
                      suffix, slen);
}

void pdc_put_pdfname(pdc_output *out, const char *name, size_t len);
/* The name as written ("/" and its bytes, #xx where needed) at w, which
 * has room for 1 + 3 * len bytes; the end of what was written. */
char *pdc_pdfname_chars(char *w, const char *name, size_t len);
/* The bytes of a string literal between its parentheses, escaped, at w,
 * which has room for 2 * len bytes; the end of what was written. */
char *pdc_pdfstring_chars(char *w, const pdc_byte *text, size_t len);
void pdc_put_pdfstring(pdc_output *out, const char *text, size_t len);
void pdc_put_pdftextstring(pdc_output *out, const char *text, size_t len);
void pdc_write_hex_string(pdc_output *out, const pdc_byte *data, size_t len);
void pdc_put_pdffilename(pdc_output *out, const char *name, size_t len);
void pdc_put_winfilename(pdc_output *out, const char *name, size_t len);

void pdc_init_transgroup(pdc_transgroup *tg);
void pdc_write_transgroup(pdc_output *out, const pdc_transgroup *tg);
void pdc_init_bbox_options(pdc_bbox_options *bo);
pdc_bool pdc_bbox_options_are_defaults(const pdc_bbox_options *bo);

/* dictionaries, arrays and small values */
#define pdc_begin_dict(out) pdc_puts(out, "<<")
#define pdc_end_dict(out) pdc_puts(out, ">>\n")
#define pdc_end_dict_c(out) pdc_puts(out, ">>")
#define pdc_begin_array(out) pdc_putc(out, '[')
#define pdc_end_array(out) pdc_puts(out, "]\n")
#define pdc_end_array_c(out) pdc_putc(out, ']')
#define pdc_puts_nl(out) pdc_putc(out, '\n')
void pdc_objref(pdc_output *out, const char *key, pdc_id id);   /* "key N 0 R" */
void pdc_objref_c(pdc_output *out, pdc_id id);
/* The text of pdc_objref at w, for callers that collect a piece: key (klen
 * bytes), a space and "N 0 R"; klen + 25 bytes at most.  Returns the end. */
char *pdc_objref_text(char *w, const char *key, size_t klen, pdc_id id);                  /* " N 0 R" */

/* ---- objects ---- */
pdc_id pdc_alloc_id(pdc_output *out);
void pdc_mark_free(pdc_output *out, pdc_id id);
pdc_id pdc_begin_obj(pdc_output *out, pdc_id id);
void pdc_end_obj(pdc_output *out);
/* The number of entries of the object table (the next id). */
pdc_id pdc_get_objtable_size(const pdc_output *out);
/* Kind of an entry: 0 free, 1 direct, 2 in an object stream; -1 outside
 * the table.  Offset: file offset (kind 1, -1 while unwritten), else the
 * object stream's id; index: the position in the object stream. */
int pdc_get_obj_entry(const pdc_output *out, pdc_id id, pdc_off_t *offset, int *index);

pdc_id pdc_begin_stream_obj(pdc_output *out, pdc_id id, pdc_id length_id, int flags);
void pdc_begin_stream_data(pdc_output *out);
void pdc_begin_pdfstream(pdc_output *out);
void pdc_end_pdfstream(pdc_output *out);
/* The current stream goes through zlib's streaming deflate from here on,
 * what was collected first.  Without it a stream is collected up to the
 * writer's bound for whole streams (4 MiB) and compressed in one call by
 * libdeflate; one that grows beyond the bound goes out in pieces of the
 * bound, each compressed alone by libdeflate, joined into one stream. */
void pdc_stream_by_pieces(pdc_output *out);
/* the bound of the data of a stream compressed whole */
#define PDC_WHOLE_MAX ((size_t) 4 << 20)
void pdc_end_stream_obj(pdc_output *out);
void pdc_put_pdfstreamlength(pdc_output *out, pdc_id length_id);
pdc_off_t pdc_get_pdfstreamlength(const pdc_output *out);

void pdc_set_compresslevel(pdc_output *out, int level);
int pdc_get_compresslevel(const pdc_output *out);

/* ---- encryption ---- */
void pdc_enable_crypt(pdc_output *out);
void pdc_disable_crypt(pdc_output *out);
pdc_bool pdc_is_encrypted(const pdc_output *out);
pdc_bool pdc_uses_aes(const pdc_output *out);
pdc_id pdc_make_encrypt_dict(pdc_output *out, pdc_id id);
pdc_crypt *pdc_get_crypt(const pdc_output *out);

/* ---- object streams ---- */
struct pdc_cos_buffer;
pdc_cos_buffer *pdc_cos_newbuf(pdc_output *out, int size);
void pdc__cos_setbuf(pdc_output *out, pdc_cos_buffer *buf);
pdc_cos_buffer *pdc_cos_getbuf(const pdc_output *out);
void pdc_enable_cos(pdc_output *out);
void pdc_disable_cos(pdc_output *out);
pdc_bool pdc_cos_is_enabled(const pdc_output *out);
void pdc_cos_flush(pdc_output *out);
void pdc_cos_flushall(pdc_output *out);
void pdc_cos_deletebuf(pdc_output *out, pdc_cos_buffer *buf);
int pdc_get_objstm_flags(const pdc_output *out);

/* ---- version codes (the keywords in pc_optparse.h) ---- */
int pdc_get_pdf_version(int code);
int pdc_get_pdf_extensionlevel(int code);
int pdc_set_fullversion(const char *version, int level);
char *pdc_get_pdf_baseversion(char *buf, int code);

void pdc_write_pdfversion(pdc_output *out, int code);
void pdc_write_fullversion(pdc_output *out, int code);
void pdc_write_extension_level(pdc_output *out, const char *prefix, int code);

/* ---- document ID ---- */
void pdc_init_digest(pdc_output *out);
void pdc_update_digest(pdc_output *out, const void *data, size_t len);
void pdc_finish_digest(pdc_output *out, pdc_bool settime);
pdc_bs *pdc_get_digest(pdc_output *out);
void pdc_write_digest(pdc_output *out);
void pdc_logg_hex_string(pdc_core *pdc, const pdc_byte *data, size_t len);

/* ---- cross-reference section ---- */
void pdc_write_xref_and_trailer(pdc_output *out, pdc_id info_id, pdc_id root_id);
void pdc_write_eof(pdc_output *out);

#endif
