/* PDF output: buffer, write procedures, object table, objects, streams with
 * Flate compression and encryption, object streams, names and strings. */
#include "pc_pdfout.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include <libdeflate.h>

#include "pc_crypt.h"
#include "pc_deflwalk.h"
#include "pc_file.h"
#include "pc_logging.h"
#include "pc_printf.h"
#include "pc_pdfout_p.h"
#include "pc_textconv.h"
#include "pc_util.h"


static const char fn_file[] = "pc_output";

#define PDC_OUT_BUFSIZE 65536
/* The file's buffer: a file system spends some 20 microseconds on each
 * write call besides the copy (locks, journal, times); 256 KiB cuts the
 * system time of writing a file by a third against 64 KiB, and 1 MiB
 * gains little more. */
#define PDC_OUT_FILEBUF 262144
#define PDC_OUT_MAXINCR 1048576
#define PDC_SCRATCH_SIZE 1024
#define PDC_ZIN_SIZE 32768      /* stream data handed to zlib at once */

/* Streams are compressed whole with libdeflate when their data is at hand
 * whole: it is collected until the stream ends, then compressed in one
 * call (2-3 times faster than zlib at the same level, and smaller).  That
 * costs the collected data plus libdeflate's output of about the same size
 * in memory, so the collection stops at this bound: a stream that grows
 * beyond it goes out in pieces of the bound, each compressed by libdeflate
 * on its own and joined into one zlib stream (ld_piece), and memory stays
 * flat however large a stream (an image, an embedded file) is.  4 MiB holds any content, object or cross-reference stream and
 * nearly every font and image of ordinary documents, while what a document
 * keeps for compression (the collected data, room for its compressed form
 * in the output buffer, and in encrypted documents the same again before
 * the cipher) stays a fixed amount, some 12 MiB at most.  The bound,
 * PDC_WHOLE_MAX, is in the header: a data source can tell from it whether
 * its data will be compressed whole. */
#define PDC_COS_SLACK 16

[[noreturn]] static void assertion_failed(pdc_core *pdc, int line)
{
    pdc_error<PDC_E_INT_ASSERT>(pdc, fn_file, pdc_errprintf(pdc, "%d", line));
    throw pdc_exception{PDC_E_INT_ASSERT};   /* not reached: pdc_error raises */
}

/* ====================================================================== */
/* security hooks: every use of the security handler goes through these    */
/* ====================================================================== */

static void crypt_release(pdc_output *out)
{
    if (out->cctx != nullptr) {
        pdc_cryptctx_delete(out->cctx);
        out->cctx = nullptr;
    }
    if (out->crypt != nullptr) {
        pdc_delete_crypt(out->pdc, out->crypt);
        out->crypt = nullptr;
    }
}

/* Security data of a new document: a copy of the source's, or made anew
 * from the settings; null when the document is not encrypted. */
static void crypt_setup(pdc_output *out, const pdc_outctl *oc, const pdc_output *source)
{
    if (source != nullptr && source->crypt != nullptr)
        out->crypt = pdc_dup_cryptdata(out->pdc, source->crypt);
    else
        out->crypt = pdc_init_encrypt(out->pdc, &out->id[0], oc->keylen, oc->userpw,
                                      oc->masterpw, oc->permissions, out->compatibility,
                                      oc->plainmeta, oc->attachonly, oc->pwencoding);
    out->cctx = pdc_cryptctx_new(out->pdc);
}

/* Starts the cipher for the current object; bytes written to dst (the AES
 * vector, at most 16). */
static size_t crypt_begin(pdc_output *out, pdc_byte *dst)
{
    return (size_t) pdc_begin_encrypt(out->cctx, out->crypt, out->cur_id, out->cur_gen, dst);
}

static size_t crypt_piece(pdc_output *out, const pdc_byte *src, size_t len, pdc_byte *dst)
{
    return pdc_encrypt(out->cctx, len, src, dst);
}

static size_t crypt_end(pdc_output *out, pdc_byte *dst)
{
    return (size_t) pdc_end_encrypt(out->cctx, dst);
}

pdc_bool pdc_uses_aes(const pdc_output *out)
{
    return out != nullptr && out->crypt != nullptr && pdc_is_aes(out->crypt);
}

pdc_id pdc_make_encrypt_dict(pdc_output *out, pdc_id id)
{
    if (out->crypt != nullptr) {
        pdc_bs *dict = pdc_bs_new(out->pdc);
        pdc_try_frame frame(out->pdc);
        try {
            pdc_get_encrypt_dict(out->crypt, dict);
            pdc_bool cos = out->cos_enabled;
            pdc_bool crypt = out->crypt_enabled;
            out->cos_enabled = pdc_false;
            out->crypt_enabled = pdc_false;
            id = pdc_begin_obj(out, id);
            pdc_write(out, pdc_bs_get_cptr(dict), pdc_bs_length(dict));
            pdc_end_obj(out);
            out->cos_enabled = cos;
            out->crypt_enabled = crypt;
            out->encrypt_id = id;
        } catch (const pdc_exception &) {
            frame.catch_intern();
            pdc_bs_delete(dict);
            pdc_rethrow(out->pdc);
        }
        pdc_bs_delete(dict);
    }
    return out->encrypt_id;
}

pdc_bool pdc_is_encrypted(const pdc_output *out)
{
    return out != nullptr && out->crypt != nullptr;
}

pdc_crypt *pdc_get_crypt(const pdc_output *out)
{
    return out->crypt;
}

void pdc_enable_crypt(pdc_output *out)
{
    if (out->crypt != nullptr)
        out->crypt_enabled = pdc_true;
}

void pdc_disable_crypt(pdc_output *out)
{
    out->crypt_enabled = pdc_false;
}

/* ====================================================================== */
/* zlib glue                                                               */
/* ====================================================================== */

/* zlib is C: an exception must not pass through it, so a failed
 * allocation is reported to zlib as null (and raised as such when zlib's
 * call has returned). */
static voidpf pdc_zlib_alloc(voidpf opaque, uInt items, uInt size)
{
    pdc_output *out = static_cast<pdc_output *>(opaque);
    if (items != 0 && size > SIZE_MAX / items)
        return Z_NULL;
    pdc_try_frame frame(out->pdc);
    try {
        return pdc_malloc(out->pdc, (size_t) items * size, "pdc_zlib_alloc");
    } catch (const pdc_exception &) {
        frame.catch_intern();
        out->z_nomem = pdc_true;
        return Z_NULL;
    }
}

static void pdc_zlib_free(voidpf opaque, voidpf address)
{
    pdc_free(static_cast<pdc_output *>(opaque)->pdc, address);
}

static void z_start(pdc_output *out)
{
    std::memset(&out->z, 0, sizeof out->z);
    out->z.zalloc = pdc_zlib_alloc;
    out->z.zfree = pdc_zlib_free;
    out->z.opaque = out;
    out->z_nomem = pdc_false;
    int level = out->compresslevel > 0 ? out->compresslevel : 1;
    if (deflateInit(&out->z, level) != Z_OK) {
        if (out->z_nomem)
            pdc_error<PDC_E_MEM_OUT>(out->pdc, "pdc_zlib_alloc");
        pdc_error<PDC_E_COMPRESS_ERR>(out->pdc, "deflateInit");
    }
    out->z_init = pdc_true;
    out->z_level = level;
}

static void z_stop(pdc_output *out)
{
    if (out->z_init) {
        out->z_init = pdc_false;
        deflateEnd(&out->z);
    }
}

/* zlib ready for a new stream at the current level. */
static void z_restart(pdc_output *out)
{
    if (!out->z_init || out->z_level != out->compresslevel) {
        z_stop(out);
        z_start(out);
    } else if (deflateReset(&out->z) != Z_OK) {
        pdc_error<PDC_E_COMPRESS_ERR>(out->pdc, "deflateReset");
    }
}

static void ld_stop(pdc_output *out)
{
    if (out->ld != nullptr) {
        libdeflate_free_compressor(out->ld);
        out->ld = nullptr;
    }
}

/* The whole-stream compressor for the current level; null when it can't
 * be had (zlib then compresses the stream).  The levels 1 to 9 are the
 * same on both scales (1 fastest, 6 the default, 9 the smallest); level 0
 * never compresses. */
static libdeflate_compressor *ld_get(pdc_output *out)
{
    if (out->ld == nullptr || out->ld_level != out->compresslevel) {
        ld_stop(out);
        out->ld = libdeflate_alloc_compressor(out->compresslevel);
        out->ld_level = out->compresslevel;
    }
    return out->ld;
}

/* ====================================================================== */
/* life cycle                                                              */
/* ====================================================================== */

static const pdc_ced xr_entry_ced = {sizeof(xr_entry), nullptr, nullptr, nullptr};
static const pdc_ced cos_entry_ced = {sizeof(cos_entry), nullptr, nullptr, nullptr};

pdc_output *pdc_boot_output(pdc_core *pdc)
{
    pdc_output *out = static_cast<pdc_output *>(
        pdc_calloc(pdc, sizeof(pdc_output), "pdc_boot_output"));
    out->pdc = pdc;
    out->length_id = PDC_BAD_ID;
    out->encrypt_id = PDC_BAD_ID;
    out->compresslevel = 6;
    out->flush = pdc_flush_page;
    out->objstm_max = 200;
    out->compatibility = pdc->compatibility;
    out->numform_digits = -1;
    pdc_bs_boot(pdc, &out->id[0]);
    pdc_bs_boot(pdc, &out->id[1]);
    return out;
}

void pdc_init_outctl(pdc_outctl *oc)
{
    std::memset(oc, 0, sizeof *oc);
    oc->flush = pdc_flush_page;
    oc->objstm_max = 200;
    oc->pdfx_year = 2001;
    oc->pwencoding = -9;
}

pdc_bool pdc_open_pdffile(pdc_core *pdc, pdc_outctl *oc)
{
    if (oc->fp != nullptr || oc->writeproc != nullptr || oc->filename == nullptr ||
        *oc->filename == 0)
        return pdc_true;

    if (std::strcmp(oc->filename, "-") == 0) {
        oc->fp = stdout;
        oc->fp_owned = pdc_false;
        return pdc_true;
    }

    /* the document goes to a new file that replaces the named one only when
     * it ends well: a failure or a killed process leaves what stood there */
    oc->fp = pdc_fopen_replacing(pdc, oc->filename, &oc->tempname, &oc->destname);
    if (oc->fp == nullptr) {
        pdc_set_fopen_errmsg(pdc, PDC_E_IO_WROPEN, "PDF ", oc->filename);
        return pdc_false;
    }
    /* a file written in place is removed when the document fails, if it
     * is a regular one */
    struct stat st;
    if (oc->tempname != nullptr)
        oc->fp_owned = 3;
    else
        oc->fp_owned = (fstat(fileno(oc->fp), &st) == 0 && S_ISREG(st.st_mode)) ? 2 : 1;
    return pdc_true;
}

static size_t pdc_writeproc_file(pdc_output *out, void *data, size_t size)
{
    return pdc__fwrite(data, 1, size, out->fp);
}

static void free_replacement_names(pdc_core *pdc, char **tempname, char **destname)
{
    pdc_free(pdc, *tempname);
    *tempname = nullptr;
    pdc_free(pdc, *destname);
    *destname = nullptr;
}

/* Closes the output FILE.  A complete new file takes the place of the
 * named one; when remove is set, or the close or flush fails, it is
 * removed instead (a file written in place is removed then).  False when
 * the close, flush or rename reported an error (errno tells). */
static pdc_bool close_file(pdc_output *out, pdc_bool remove)
{
    pdc_bool ok = pdc_true;
    FILE *fp = out->fp;
    out->fp = nullptr;
    if (fp == nullptr)
        return ok;
    if (out->fp_owned) {
        if (pdc_fclose_logg(out->pdc, fp) != 0)
            ok = pdc_false;
        if (out->fp_owned == 3) {
            int err = errno;
            if (remove || !ok) {
                pdc_remove_file(out->pdc, out->tempname);
            } else if (pdc_replace_file(out->pdc, out->tempname, out->destname) != 0) {
                ok = pdc_false;
                err = errno;
            }
            free_replacement_names(out->pdc, &out->tempname, &out->destname);
            errno = err;
        } else if ((remove || !ok) && out->fp_owned == 2 && out->filename != nullptr) {
            pdc_remove_file(out->pdc, out->filename);
        }
    } else if (std::fflush(fp) != 0) {
        ok = pdc_false;
    }
    out->fp_owned = pdc_false;
    return ok;
}

static void free_cos_chain(pdc_output *out)
{
    while (out->cos_chain != nullptr)
        pdc_cos_deletebuf(out, out->cos_chain);
    out->cos_buf = nullptr;
    out->cos_wbuf = nullptr;
}

static void free_document_state(pdc_output *out, pdc_bool keep_buf)
{
    pdc_core *pdc = out->pdc;
    z_stop(out);
    if (out->xref != nullptr) {
        pdc_vtr *v = out->xref;
        out->xref = nullptr;
        pdc_vtr_delete(v);
    }
    ld_stop(out);
    free_cos_chain(out);
    pdc_free(pdc, out->zin);
    out->zin = nullptr;
    out->zin_len = 0;
    out->zin_cap = 0;
    out->z_streaming = pdc_false;
    pdc_free(pdc, out->scratch);
    out->scratch = nullptr;
    out->scratch_size = 0;
    pdc_free(pdc, out->strbuf);
    out->strbuf = nullptr;
    out->strbuf_size = 0;
    crypt_release(out);
    pdc_free(pdc, out->filename);
    out->filename = nullptr;
    if (!keep_buf) {
        pdc_free(pdc, out->basepos);
        out->basepos = out->curpos = out->maxpos = nullptr;
    }
}

void pdc_init_output(void *opaque, pdc_output *out, int compatibility, pdc_outctl *oc,
                     const pdc_output *source)
{
    pdc_core *pdc = out->pdc;

    /* 1. what a previous document left */
    if (out->open)
        pdc_abort_output(out);
    free_document_state(out, pdc_false);

    /* 2. targets and conformance */
    out->fp = oc->fp;
    out->fp_owned = oc->fp != nullptr ? oc->fp_owned : 0;
    if (out->fp_owned) {
        /* the output owns it now, and the names of a replacement */
        oc->fp = nullptr;
        oc->fp_owned = 0;
        out->tempname = oc->tempname;
        out->destname = oc->destname;
        oc->tempname = nullptr;
        oc->destname = nullptr;
        /* the output buffer is the file's buffer (below): what it hands
         * over is written at once, not copied once more */
        std::setvbuf(out->fp, nullptr, _IONBF, 0);
    }
    out->writeproc = oc->writeproc;
    if (out->fp != nullptr)
        out->writeproc = pdc_writeproc_file;
    out->pdfa = oc->pdfa;
    out->pdfx_family = oc->pdfx_family;
    out->pdfx_variant = oc->pdfx_variant;
    out->pdfx_year = oc->pdfx_year;
    out->size_warnings = 0;
    out->failed = pdc_false;
    out->compatibility = compatibility;
    if (oc->filename != nullptr && *oc->filename != 0)
        out->filename = pdc_strdup(pdc, oc->filename);

    pdc_try_frame frame(pdc);
    try {
        /* 3. document IDs */
        if (oc->docid2 != nullptr)
            pdc_bs_copy(&out->id[1], oc->docid2);
        if (oc->docid1 != nullptr)
            pdc_bs_copy(&out->id[0], oc->docid1);
        else
            pdc_bs_copy(&out->id[0], &out->id[1]);

        /* 4. security */
        out->cur_id = 0;
        out->cur_gen = 0;
        out->encrypt_id = PDC_BAD_ID;
        out->attachonly = oc->attachonly;
        crypt_setup(out, oc, source);

        /* 5. scratch, encryption switch */
        out->scratch_size = PDC_SCRATCH_SIZE;
        out->scratch = static_cast<pdc_byte *>(
            pdc_malloc(pdc, out->scratch_size, "pdc_init_output"));
        out->crypt_enabled = out->crypt != nullptr && !out->attachonly;
        out->enc_running = pdc_false;

        /* 6. settings */
        out->opaque = opaque;
        out->callernumbered = oc->callernumbered;
        out->compresslevel = 6;
        out->compr_changed = pdc_false;
        out->flush = oc->flush;
        out->objstm_max = oc->objstm_max > 0 ? oc->objstm_max : 200;
        out->cos_buf = nullptr;
        out->cos_enabled = pdc_false;
        out->cos_writing = pdc_false;
        out->cur_in_objstm = pdc_false;
        out->in_stream_obj = pdc_false;
        out->saved_level = 0;
        out->length_id = PDC_BAD_ID;
        out->length = 0;
        out->compressing = pdc_false;

        /* 7. object streams need a cross-reference stream */
        out->objstm_flags = oc->objstm_flags;
        if (out->objstm_flags & ~PDC_OBJSTM_XREF) {
            out->objstm_flags |= PDC_OBJSTM_XREF;
            out->cos_enabled = pdc_true;
        }

        /* 8. object table with its free entry 0 */
        if (!out->callernumbered) {
            pdc_vtr_parms parms;
            pdc_vtr_dflt_parms(&parms);
            parms.chunk_size = 4096;
            out->xref = pdc_vtr_new(pdc, &xr_entry_ced, nullptr, &parms);
            xr_entry &e0 = *static_cast<xr_entry *>(pdc__vtr_push(out->xref));
            e0.kind = PDC_XR_FREE;
        }

        /* 9. output buffer; pages are handed over one by one, mostly
         * smaller than a disk block, so that of a file of our own is
         * large enough to write in few calls */
        const size_t bufsize = out->fp_owned ? PDC_OUT_FILEBUF : PDC_OUT_BUFSIZE;
        out->basepos = static_cast<pdc_byte *>(pdc_malloc(pdc, bufsize, "pdc_init_output"));
        out->curpos = out->basepos;
        out->maxpos = out->basepos + bufsize;
        out->buf_incr = PDC_OUT_BUFSIZE;
        out->base_offset = 0;
        if (out->fp != nullptr) {
            pdc_off_t pos = pdc__ftell(out->fp);
            if (pos > 0)
                out->base_offset = pos;
        }

        /* 10. compressor */
        z_start(out);

        /* 11. header */
        out->open = pdc_true;
        if (!out->callernumbered) {
            static const pdc_byte binmark[] = {0x25, 0xE4, 0xE3, 0xCF, 0xD2, 0x0A};
            pdc_write_pdfversion(out, compatibility);
            pdc_write(out, binmark, sizeof binmark);
        }
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_abort_output(out);
        free_document_state(out, pdc_false);
        pdc_rethrow(pdc);
    }
}

void pdc_close_output(pdc_output *out)
{
    if (out == nullptr || !out->open)
        return;
    out->open = pdc_false;
    out->flush = pdc_flush_heavy;
    pdc_flush_stream(out);
    z_stop(out);
    if (!close_file(out, pdc_false)) {
        const char *name = out->filename != nullptr ? out->filename : "";
        pdc_set_fwrite_errmsg(out->pdc, name);
        free_document_state(out, pdc_true);
        pdc_rethrow(out->pdc);
    }
    free_document_state(out, pdc_true);
}

void pdc_abort_output(pdc_output *out)
{
    if (out == nullptr)
        return;
    out->open = pdc_false;
    out->compressing = pdc_false;
    out->zin_len = 0;
    out->z_streaming = pdc_false;
    out->ld_chained = pdc_false;
    out->enc_running = pdc_false;
    out->curpos = out->basepos;
    out->writeproc = nullptr;
    close_file(out, pdc_true);
}

void pdc_cleanup_output(pdc_output *out, pdc_bool keep_buf)
{
    if (out == nullptr)
        return;
    /* a document that was never closed leaves no partial file */
    if (out->open)
        pdc_abort_output(out);
    close_file(out, pdc_false);
    free_document_state(out, keep_buf);
}

void pdc_shutdown_output(pdc_output *out)
{
    if (out == nullptr)
        return;
    pdc_cleanup_output(out, pdc_false);
    pdc_bs_shutdown(&out->id[0]);
    pdc_bs_shutdown(&out->id[1]);
}

pdc_bool pdc_output_is_open(const pdc_output *out)
{
    return out != nullptr && out->open;
}

pdc_core *pdc_get_output_core(const pdc_output *out)
{
    return out->pdc;
}

void *pdc_get_opaque(const pdc_output *out)
{
    return out->opaque;
}

int pdc_get_compatibility(const pdc_output *out)
{
    return out->compatibility;
}

int pdc_get_objstm_flags(const pdc_output *out)
{
    return out->objstm_flags;
}

/* ====================================================================== */
/* buffer                                                                  */
/* ====================================================================== */

pdc_off_t pdc_tell_out(const pdc_output *out)
{
    return out->base_offset + (out->curpos - out->basepos);
}

static void check_size_limits(pdc_output *out)
{
    const pdc_off_t off = out->base_offset;
    const pdc_bool limited = out->pdfa != 0 || out->pdfx_family >= 4;
    if (off >= ((pdc_off_t) 1 << 31)) {
        if (limited)
            pdc_error<PDC_E_PDFA_PDFX4_PDFX5_DOCS_LIMITED_GB>(out->pdc);
        if (!(out->size_warnings & 1)) {
            out->size_warnings |= 1;
            pdc_warning<PDC_E_FILE_SIZE_EXCEEDS_GB>(out->pdc);
        }
    }
    if (off >= (pdc_off_t) 10000000000LL) {
        if (out->objstm_flags == 0)
            pdc_error<PDC_E_TRADITIONAL_XREF_OFFSETS>(out->pdc);
        if (!(out->size_warnings & 2)) {
            out->size_warnings |= 2;
            pdc_warning<PDC_E_FILE_SIZE_EXCEEDS_BYTES>(out->pdc);
        }
    }
}

void pdc_flush_stream(pdc_output *out)
{
    if (out->writeproc == nullptr || out->flush == pdc_flush_none ||
        out->curpos == out->basepos)
        return;

    size_t n = (size_t) (out->curpos - out->basepos);
    errno = 0;
    size_t done = out->writeproc(out, out->basepos, n);
    if (done != n) {
        int err = errno;
        out->failed = pdc_true;
        out->writeproc = nullptr;
        out->curpos = out->basepos;
        close_file(out, pdc_true);
        errno = err;
        pdc_set_fwrite_errmsg(out->pdc, out->filename != nullptr ? out->filename : "");
        pdc_rethrow(out->pdc);
    }
    out->base_offset += (pdc_off_t) n;
    out->curpos = out->basepos;
    check_size_limits(out);
}

void pdc_flush_point(pdc_output *out, int mode)
{
    if (out->flush < mode)
        return;
    /* A file of our own at the default flush: its C library buffer would
     * hold a page back anyway, so pages go over once the buffer is three
     * quarters full rather than one call each. */
    if (mode == pdc_flush_page && out->flush == pdc_flush_page && out->fp_owned &&
        out->curpos - out->basepos < (out->maxpos - out->basepos) / 4 * 3)
        return;
    pdc_flush_stream(out);
}

int pdc_get_flush(const pdc_output *out)
{
    return out->flush;
}

void pdc_set_flush(pdc_output *out, int mode)
{
    out->flush = mode;
}

/* Makes room for n more bytes. */
static void check_stream(pdc_output *out, size_t n)
{
    if ((size_t) (out->maxpos - out->curpos) >= n)
        return;
    pdc_flush_stream(out);
    if ((size_t) (out->maxpos - out->curpos) >= n)
        return;

    size_t used = (size_t) (out->curpos - out->basepos);
    size_t cap = (size_t) (out->maxpos - out->basepos);
    if (n > SIZE_MAX / 2 - used)
        pdc_error<PDC_E_MEM_OUT>(out->pdc, "pdc_check_stream");
    while (cap - used < n) {
        cap += out->buf_incr;
        if (out->buf_incr < PDC_OUT_MAXINCR)
            out->buf_incr *= 2;
    }
    out->basepos = static_cast<pdc_byte *>(
        pdc_realloc(out->pdc, out->basepos, cap, "pdc_check_stream"));
    out->curpos = out->basepos + used;
    out->maxpos = out->basepos + cap;
}

const pdc_byte *pdc_get_stream_contents(pdc_output *out, pdc_off_t *size)
{
    if (out->writeproc != nullptr)
        pdc_error<PDC_E_DONT_FETCH_BUFFER>(out->pdc);
    pdc_off_t n = out->curpos - out->basepos;
    if (size != nullptr)
        *size = n;
    out->base_offset += n;
    out->curpos = out->basepos;
    return out->basepos;
}

static void ensure_scratch(pdc_output *out, size_t n)
{
    if (out->scratch_size >= n)
        return;
    pdc_byte *nb = static_cast<pdc_byte *>(pdc_malloc(out->pdc, n, "pdc_scratch"));
    pdc_free(out->pdc, out->scratch);
    out->scratch = nb;
    out->scratch_size = n;
}

/* ====================================================================== */
/* bytes                                                                   */
/* ====================================================================== */

/* Into the output buffer, through the stream cipher when it runs. */
static void put_raw(pdc_output *out, const pdc_byte *data, size_t len)
{
    if (len == 0)
        return;
    check_stream(out, len + 16);
    if (out->enc_running)
        out->curpos += crypt_piece(out, data, len, out->curpos);
    else {
        std::memcpy(out->curpos, data, len);
        out->curpos += len;
    }
}

/* Compresses len bytes into the output buffer. */
static void z_feed(pdc_output *out, const pdc_byte *src, size_t len)
{
    out->z.next_in = const_cast<Bytef *>(src);
    while (len > 0) {
        uInt chunk = len > (size_t) UINT_MAX / 2 ? UINT_MAX / 2 : (uInt) len;
        out->z.avail_in = chunk;
        size_t piece = chunk / 4 + 16;
        ensure_scratch(out, piece);
        while (out->z.avail_in > 0) {
            out->z.next_out = out->scratch;
            out->z.avail_out = (uInt) piece;
            if (deflate(&out->z, Z_NO_FLUSH) != Z_OK)
                pdc_error<PDC_E_COMPRESS_ERR>(out->pdc, "Z_NO_FLUSH");
            put_raw(out, out->scratch, piece - out->z.avail_out);
        }
        len -= chunk;
    }
}

/* Compresses the stream data waiting in zin. */
static void z_drain(pdc_output *out)
{
    size_t n = out->zin_len;
    out->zin_len = 0;
    if (n > 0)
        z_feed(out, out->zin, n);
}

/* Room for n more bytes of a stream collected whole; false when the
 * stream would grow beyond PDC_WHOLE_MAX. */
static bool zin_room(pdc_output *out, size_t n)
{
    if (n <= out->zin_cap - out->zin_len)
        return true;
    if (n > PDC_WHOLE_MAX - out->zin_len)
        return false;
    size_t cap = out->zin_cap > 0 ? out->zin_cap : PDC_ZIN_SIZE;
    while (cap - out->zin_len < n)
        cap *= 2;
    if (cap > PDC_WHOLE_MAX)
        cap = PDC_WHOLE_MAX;
    out->zin = static_cast<pdc_byte *>(pdc_realloc(out->pdc, out->zin, cap, "pdc_write"));
    out->zin_cap = cap;
    return true;
}

/* The current stream goes on through zlib's streaming deflate: what was
 * collected so far is compressed first. */
static void z_spill(pdc_output *out)
{
    z_restart(out);
    out->z_streaming = pdc_true;
    if (out->zin_cap < PDC_ZIN_SIZE)
        zin_room(out, PDC_ZIN_SIZE);
    z_drain(out);
}

/* Compresses the collected stream in one call into the output buffer
 * (through the cipher when it runs); false when libdeflate is not at hand. */
static bool ld_whole(pdc_output *out)
{
    libdeflate_compressor *c = ld_get(out);
    if (c == nullptr)
        return false;
    const size_t n = out->zin_len;
    const size_t bound = libdeflate_zlib_compress_bound(c, n);
    size_t done;
    if (!out->enc_running) {
        check_stream(out, bound);
        done = libdeflate_zlib_compress(c, out->zin, n, out->curpos, bound);
        out->curpos += done;
    } else {
        ensure_scratch(out, bound);
        done = libdeflate_zlib_compress(c, out->zin, n, out->scratch, bound);
        put_raw(out, out->scratch, done);
    }
    if (done == 0)   /* not possible with the bound as room */
        pdc_error<PDC_E_COMPRESS_ERR>(out->pdc, "Z_FINISH");
    out->zin_len = 0;
    return true;
}

/* A piece of libdeflate's raw deflate output made a part of a longer
 * stream: its last block loses its final flag and an empty stored block
 * follows, so that the next piece starts on a byte of its own, as after
 * zlib's sync flush.  The last block is found by walking the piece's
 * blocks.  Returns the new length (at most 5 bytes more). */
static size_t ld_unfinal(pdc_output *out, pdc_byte *buf, size_t n)
{
    size_t last;     /* bit position of the last block's header */
    size_t end;      /* and of its end */
    if (!pdc_deflate_walk(buf, n, &last, &end) || (end + 7) / 8 != n)
        pdc_error<PDC_E_COMPRESS_ERR>(out->pdc, "Z_BLOCK");
    buf[last / 8] = (pdc_byte) (buf[last / 8] & ~(1u << (last % 8)));
    if (end % 8 != 0)
        buf[n - 1] = (pdc_byte) (buf[n - 1] & ((1u << (end % 8)) - 1));
    /* the stored block's three header bits fit behind the last block's
     * end in its byte when at least three bits are free there */
    if (end % 8 == 0 || end % 8 > 5)
        buf[n++] = 0;
    static const pdc_byte empty[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(buf + n, empty, 4);
    return n + 4;
}

/* The collected data as the next piece of a stream that outgrew the bound:
 * the zlib header before the first piece, the data compressed alone by
 * libdeflate, and after the final piece the Adler-32 of all of it. */
static void ld_piece(pdc_output *out, bool final)
{
    libdeflate_compressor *c = ld_get(out);
    const size_t n = out->zin_len;
    const size_t bound = libdeflate_deflate_compress_bound(c, n);
    ensure_scratch(out, bound + 8);
    size_t done = libdeflate_deflate_compress(c, out->zin, n, out->scratch, bound);
    if (done == 0)   /* not possible with the bound as room */
        pdc_error<PDC_E_COMPRESS_ERR>(out->pdc, "Z_FINISH");
    if (!out->ld_chained) {
        /* the header libdeflate writes for the level */
        const int level = out->compresslevel;
        unsigned hdr = 0x7800u | (unsigned) (level < 2 ? 0 : level < 6 ? 1 : level < 8 ? 2 : 3)
                                     << 6;
        hdr |= 31 - hdr % 31;
        const pdc_byte h[2] = {(pdc_byte) (hdr >> 8), (pdc_byte) hdr};
        put_raw(out, h, 2);
        out->ld_chained = pdc_true;
        out->ld_adler = 1;
    }
    out->ld_adler = libdeflate_adler32(out->ld_adler, out->zin, n);
    if (!final) {
        done = ld_unfinal(out, out->scratch, done);
    } else {
        const unsigned a = out->ld_adler;
        const pdc_byte t[4] = {(pdc_byte) (a >> 24), (pdc_byte) (a >> 16), (pdc_byte) (a >> 8),
                               (pdc_byte) a};
        std::memcpy(out->scratch + done, t, 4);
        done += 4;
        out->ld_chained = pdc_false;
    }
    put_raw(out, out->scratch, done);
    out->zin_len = 0;
}

/* Collects data beyond the bound: every full collection goes out as a
 * piece before more is taken. */
static void ld_collect(pdc_output *out, const pdc_byte *src, size_t len)
{
    while (len > 0) {
        if (out->zin_len == PDC_WHOLE_MAX)
            ld_piece(out, false);
        const size_t take = len < PDC_WHOLE_MAX - out->zin_len ? len : PDC_WHOLE_MAX - out->zin_len;
        zin_room(out, take);   /* within the bound: always room */
        std::memcpy(out->zin + out->zin_len, src, take);
        out->zin_len += take;
        src += take;
        len -= take;
    }
}

void pdc_stream_by_pieces(pdc_output *out)
{
    if (out->compressing && !out->z_streaming && !out->ld_chained)
        z_spill(out);
}

static int cos_count(const pdc_cos_buffer *b)
{
    return b->entries != nullptr ? pdc_vtr_size(b->entries) : 0;
}

static void cos_write(pdc_output *out, pdc_cos_buffer *b);

void pdc_write(pdc_output *out, const void *data, size_t len)
{
    const pdc_byte *src = static_cast<const pdc_byte *>(data);
    if (out->failed || len == 0)
        return;

    /* an object collected into an object stream */
    if (out->cur_in_objstm && !out->cos_writing && out->cos_buf != nullptr) {
        pdc_cos_buffer *b = out->cos_buf;
        if (b->newobj) {
            b->newobj = pdc_false;
            if (b->sepneeded && pdc_isregular(src[0])) {
                *b->pos++ = ' ';          /* the slack behind end keeps room */
                cos_entry &e = *static_cast<cos_entry *>(pdc__vtr_top(b->entries));
                e.offset++;
            }
            b->sepneeded = pdc_false;
        }
        if (len + 1 < (size_t) (b->end - b->pos)) {
            std::memcpy(b->pos, src, len);
            b->pos += len;
            return;
        }
        /* too big: the object stream goes out now and this object
         * continues straight into its data */
        cos_write(out, b);
    }

    if (!out->compressing) {
        put_raw(out, src, len);
        return;
    }

    if (!out->z_streaming) {
        if (zin_room(out, len)) {
            std::memcpy(out->zin + out->zin_len, src, len);
            out->zin_len += len;
            return;
        }
        if (ld_get(out) != nullptr) {
            ld_collect(out, src, len);
            return;
        }
        z_spill(out);
    }

    /* small pieces are collected: zlib's cost per call outweighs a copy,
     * and its output does not depend on how the input is divided */
    if (len < PDC_ZIN_SIZE) {
        if (len > PDC_ZIN_SIZE - out->zin_len)
            z_drain(out);
        std::memcpy(out->zin + out->zin_len, src, len);
        out->zin_len += len;
        return;
    }
    z_drain(out);
    z_feed(out, src, len);
}

void pdc_putc(pdc_output *out, int c)
{
    pdc_byte b = (pdc_byte) c;
    pdc_write(out, &b, 1);
}

void pdc_puts(pdc_output *out, const char *text)
{
    if (text != nullptr)
        pdc_write(out, text, std::strlen(text));
}

void pdc_vprintf(pdc_output *out, const char *fmt, va_list ap)
{
    char buf[PDC_GEN_BUFSIZE];
    int n = pdc_vxprintf(out->pdc, PDC_PDF_NUMBERS, 1, buf, sizeof buf, nullptr, fmt, ap);
    if (n > 0)
        pdc_write(out, buf, (size_t) n < sizeof buf ? (size_t) n : sizeof buf - 1);
}

void pdc_printf(pdc_output *out, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    try {
        pdc_vprintf(out, fmt, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
}

/* Where n bytes can be written directly: the collected stream data while
 * compressing, or the output buffer when neither the cipher nor an object
 * stream stands between; null otherwise (the bytes then go through
 * pdc_write).  The bytes written are committed with pdc_commit. */
__attribute__((noinline)) static pdc_byte *reserve_any(pdc_output *out, size_t n)
{
    if (out->failed || out->cur_in_objstm)
        return nullptr;
    if (out->compressing) {
        if (!out->z_streaming)
            return zin_room(out, n) ? out->zin + out->zin_len : nullptr;
        if (n > PDC_ZIN_SIZE - out->zin_len)
            z_drain(out);
        return n <= PDC_ZIN_SIZE - out->zin_len ? out->zin + out->zin_len : nullptr;
    }
    if (out->enc_running)
        return nullptr;
    check_stream(out, n);
    return out->curpos;
}

/* the same, inline where a whole stream is collected and has the room */
static inline pdc_byte *pdc_reserve(pdc_output *out, size_t n)
{
    if (out->compressing && !out->z_streaming && !out->failed && !out->cur_in_objstm &&
        n <= out->zin_cap - out->zin_len)
        return out->zin + out->zin_len;
    return reserve_any(out, n);
}

static void pdc_commit(pdc_output *out, size_t n)
{
    if (out->compressing)
        out->zin_len += n;
    else
        out->curpos += n;
}

pdc_byte *pdc_write_room(pdc_output *out, size_t n) { return pdc_reserve(out, n); }

void pdc_wrote(pdc_output *out, size_t n) { pdc_commit(out, n); }

/* a few bytes: a loop beats a call of memcpy */
static inline char *put_short(char *w, const char *s, size_t n)
{
    for (size_t i = 0; i < n; i++)
        w[i] = s[i];
    return w + n;
}

/* The number form of %f in PDF mode, made again only when the core's
 * floatdigits or compatibility changed. */
static inline const pdc_pdfnum::form &number_form(pdc_output *out)
{
    const pdc_core *pdc = out->pdc;
    if (pdc->floatdigits != out->numform_digits || pdc->compatibility != out->numform_compat) {
        out->numform = pdc_pdfnum::make_form(pdc, -1);
        out->numform_digits = pdc->floatdigits;
        out->numform_compat = pdc->compatibility;
    }
    return out->numform;
}

/* the numbers separated by spaces from w on; raises for a number that
 * has no PDF form */
template <int P>
static inline char *put_numbers_p(pdc_output *out, const pdc_pdfnum::form &fm, char *w,
                                  const double *v, int n)
{
    for (int i = 0; i < n; i++) {
        char *e = pdc_pdfnum::text<P>(fm, w, v[i]);
        if (e == nullptr)
            e = pdc_pdfnum2a(out->pdc, w, v[i], -1);   /* raises */
        *e = ' ';
        w = e + 1;
    }
    return n > 0 ? w - 1 : w;
}

__attribute__((always_inline)) static inline char *put_numbers(pdc_output *out, char *w,
                                                               const double *v, int n)
{
    const pdc_pdfnum::form &cur = number_form(out);
    /* the default precision with its constants folded in: the form's
     * fields are read only for the rare values */
    if (cur.p == 4)
        return put_numbers_p<4>(out, cur, w, v, n);
    const pdc_pdfnum::form fm = cur;   /* a copy: not reloaded per byte */
    return put_numbers_p<-1>(out, fm, w, v, n);
}

void pdc_put_pdfnums_op(pdc_output *out, const double *v, int n, uint64_t op, size_t oplen)
{
    const size_t room = (size_t) (n > 0 ? n : 0) * (PDC_PDFNUM_MAXLEN + 1) + sizeof op;
    pdc_byte *dst = pdc_reserve(out, room);
    if (dst == nullptr) {
        char text[sizeof op];
        std::memcpy(text, &op, sizeof op);
        pdc_put_pdfnums_n(out, nullptr, 0, v, n, text, oplen);
        return;
    }
    char *w = put_numbers(out, reinterpret_cast<char *>(dst), v, n);
    std::memcpy(w, &op, sizeof op);     /* all 8 bytes: the room has them */
    pdc_commit(out, (size_t) (w + oplen - reinterpret_cast<char *>(dst)));
}

void pdc_put_pdfnums_n(pdc_output *out, const char *prefix, size_t plen, const double *v,
                       int n, const char *suffix, size_t slen)
{
    const size_t room = plen + (size_t) (n > 0 ? n : 0) * (PDC_PDFNUM_MAXLEN + 1) + slen;

    char local[256];
    pdc_byte *dst = pdc_reserve(out, room);
    char *start = dst != nullptr ? reinterpret_cast<char *>(dst)
                  : room <= sizeof local ? local
                                          : nullptr;
    if (start == nullptr) {
        /* more numbers than any operator has: one at a time */
        pdc_write(out, prefix, plen);
        for (int i = 0; i < n; i++) {
            char *e = pdc_pdfnum2a(out->pdc, local, v[i], -1);
            if (i + 1 < n)
                *e++ = ' ';
            pdc_write(out, local, (size_t) (e - local));
        }
        pdc_write(out, suffix, slen);
        return;
    }

    char *w = put_short(start, prefix, plen);
    w = put_numbers(out, w, v, n);
    w = put_short(w, suffix, slen);
    if (dst != nullptr)
        pdc_commit(out, (size_t) (w - start));
    else
        pdc_write(out, local, (size_t) (w - local));
}

/* prefix, the decimal number and suffix, without the format engine (object
 * numbers and lengths are written for every object). */
template <size_t P, size_t S>
static void put_int(pdc_output *out, const char (&prefix)[P], long long v,
                    const char (&suffix)[S])
{
    static_assert(P + S < 64, "put_int: short texts only");
    char buf[96];
    char *w = put_short(buf, prefix, P - 1);
    w = v >= 0 && v <= (long long) UINT32_MAX
            ? pdc_pdfnum::digits(w, (uint32_t) v)
            : pdc_off_t2a(w, v, 0, ' ', pdc_false, pdc_false);
    w = put_short(w, suffix, S - 1);
    pdc_write(out, buf, (size_t) (w - buf));
}

char *pdc_objref_text(char *w, const char *key, size_t klen, pdc_id id)
{
    std::memcpy(w, key, klen);
    w += klen;
    *w++ = ' ';
    w = id >= 0 && id <= (pdc_id) UINT32_MAX ? pdc_pdfnum::digits(w, (uint32_t) id)
                                             : pdc_off_t2a(w, id, 0, ' ', pdc_false, pdc_false);
    return put_short(w, " 0 R", 4);
}

void pdc_objref(pdc_output *out, const char *key, pdc_id id)
{
    if (key == nullptr)
        key = "(NULL)";
    const size_t klen = std::strlen(key);
    if (klen > 64) {
        pdc_write(out, key, klen);
        put_int(out, " ", id, " 0 R");
        return;
    }
    /* key and reference in one piece: every page has a few */
    char buf[96];
    char *w = pdc_objref_text(buf, key, klen, id);
    pdc_write(out, buf, (size_t) (w - buf));
}

void pdc_objref_c(pdc_output *out, pdc_id id)
{
    put_int(out, " ", id, " 0 R");
}

/* ====================================================================== */
/* names and strings                                                       */
/* ====================================================================== */

static const char hexdig[] = "0123456789ABCDEF";

char *pdc_pdfname_chars(char *w, const char *name, size_t len)
{
    /* the bytes written as #xx: those outside '!'..'~', delimiters and '#' */
    static const auto escaped = [] {
        std::array<bool, 256> t{};
        for (int c = 0; c < 256; c++)
            t[(size_t) c] = c < 0x21 || c > 0x7E || std::strchr("()<>[]{}/%#", c) != nullptr;
        return t;
    }();
    *w++ = '/';
    for (size_t i = 0; i < len; i++) {
        pdc_byte c = (pdc_byte) name[i];
        if (escaped[c]) {
            *w++ = '#';
            *w++ = hexdig[c >> 4];
            *w++ = hexdig[c & 15];
        } else {
            *w++ = (char) c;
        }
    }
    return w;
}

void pdc_put_pdfname(pdc_output *out, const char *name, size_t len)
{
    if (name == nullptr)
        name = "";
    if (len == 0)
        len = std::strlen(name);
    char small[1 + 3 * 64];
    std::string large;
    char *w = small;
    if (len > 64) {
        large.resize(len * 3 + 1);
        w = large.data();
    }
    char *const start = w;
    w = pdc_pdfname_chars(w, name, len);
    pdc_write(out, start, (size_t) (w - start));
}

char *pdc_pdfstring_chars(char *w, const pdc_byte *text, size_t len)
{
    for (size_t i = 0; i < len; i++) {
        pdc_byte c = text[i];
        switch (c) {
        case 0x0A:
            *w++ = '\\';
            *w++ = 'n';
            break;
        case 0x0D:
            *w++ = '\\';
            *w++ = 'r';
            break;
        case '(':
        case ')':
        case '\\':
            *w++ = '\\';
            *w++ = (char) c;
            break;
        default:
            *w++ = (char) c;
        }
    }
    return w;
}

/* A string literal of exactly len bytes. */
static void put_pdfstring_n(pdc_output *out, const pdc_byte *text, size_t len)
{
    if (len > 65535 && out->compatibility <= 150)
        pdc_error<PDC_E_TEXT_STRING_TOO>(out->pdc, "65535");

    const pdc_byte *s = text;
    size_t n = len;
    if (out->crypt != nullptr && out->crypt_enabled && !out->enc_running &&
        !out->cur_in_objstm) {
        size_t need = len + 32;
        if (out->strbuf_size < need) {
            pdc_byte *nb = static_cast<pdc_byte *>(
                pdc_malloc(out->pdc, need, "pdc_put_pdfstring"));
            pdc_free(out->pdc, out->strbuf);
            out->strbuf = nb;
            out->strbuf_size = need;
        }
        size_t k = crypt_begin(out, out->strbuf);
        if (len > 0)
            k += crypt_piece(out, text, len, out->strbuf + k);
        k += crypt_end(out, out->strbuf + k);
        s = out->strbuf;
        n = k;
    }

    /* pieces of at most 500 bytes, escaped into a chunk of twice that */
    char chunk[1024];
    char *w = chunk;
    *w++ = '(';
    for (size_t i = 0; i < n;) {
        const size_t piece = n - i < 500 ? n - i : 500;
        w = pdc_pdfstring_chars(w, s + i, piece);
        i += piece;
        if (i < n) {
            pdc_write(out, chunk, (size_t) (w - chunk));
            w = chunk;
        }
    }
    *w++ = ')';
    pdc_write(out, chunk, (size_t) (w - chunk));
}

void pdc_put_pdfstring(pdc_output *out, const char *text, size_t len)
{
    if (text == nullptr)
        text = "";
    if (len == 0)
        len = std::strlen(text);
    put_pdfstring_n(out, reinterpret_cast<const pdc_byte *>(text), len);
}

void pdc_put_pdftextstring(pdc_output *out, const char *text, size_t len)
{
    if (text == nullptr)
        text = "";
    if (len == 0)
        len = std::strlen(text);
    if (len > INT_MAX / 4)
        pdc_error<PDC_E_TEXT_STRING_TOO>(out->pdc, pdc_errprintf(out->pdc, "%d", INT_MAX / 4));

    pdc_text_format fmt = pdc_utf16be;
    pdc_byte *conv = nullptr;
    int convlen = 0;
    pdc_convert_string(out->pdc, pdc_utf8, 0, nullptr, nullptr,
                       reinterpret_cast<const pdc_byte *>(text), (int) len, &fmt,
                       pdc_get_encoding_vector(out->pdc, PDC_ENC_PDFDOC), &conv, &convlen,
                       PDC_CONV_TRYBYTES | PDC_CONV_WITHBOM | PDC_CONV_TMPALLOC, pdc_true);
    put_pdfstring_n(out, conv, convlen > 0 ? (size_t) convlen : 0);
    if (conv != nullptr)
        pdc_free_tmp(out->pdc, conv);
}

void pdc_write_hex_string(pdc_output *out, const pdc_byte *data, size_t len)
{
    char chunk[1024];
    size_t m = 0;
    chunk[m++] = '<';
    for (size_t i = 0; i < len; i++) {
        if (m > sizeof chunk - 3) {
            pdc_write(out, chunk, m);
            m = 0;
        }
        chunk[m++] = hexdig[data[i] >> 4];
        chunk[m++] = hexdig[data[i] & 15];
    }
    chunk[m++] = '>';
    pdc_write(out, chunk, m);
}

static bool is_utf16be_bom(const char *name, size_t len)
{
    return len >= 2 && (pdc_byte) name[0] == 0xFE && (pdc_byte) name[1] == 0xFF;
}

static bool is_sep(int c)
{
    return c == '\\' || c == '/' || c == ':';
}

void pdc_put_pdffilename(pdc_output *out, const char *name, size_t len)
{
    if (name == nullptr)
        name = "";
    std::string r;
    if (is_utf16be_bom(name, len)) {
        r.append(name, 2);
        bool absolute = false;
        for (size_t i = 2; i + 1 < len; i += 2)
            if (name[i] == 0 && name[i + 1] == ':')
                absolute = true;
        bool lastsep = false;
        if (absolute) {
            r.push_back(0);
            r.push_back('/');
            lastsep = true;
        }
        for (size_t i = 2; i + 1 < len; i += 2) {
            if (name[i] == 0 && is_sep(name[i + 1])) {
                if (!lastsep) {
                    r.push_back(0);
                    r.push_back('/');
                }
                lastsep = true;
            } else {
                r.push_back(name[i]);
                r.push_back(name[i + 1]);
                lastsep = false;
            }
        }
    } else {
        if (len == 0)
            len = std::strlen(name);
        bool lastsep = false;
        if (std::memchr(name, ':', len) != nullptr) {
            r.push_back('/');
            lastsep = true;
        }
        for (size_t i = 0; i < len; i++) {
            if (is_sep(name[i])) {
                if (!lastsep)
                    r.push_back('/');
                lastsep = true;
            } else {
                r.push_back(name[i]);
                lastsep = false;
            }
        }
    }
    put_pdfstring_n(out, reinterpret_cast<const pdc_byte *>(r.data()), r.size());
}

void pdc_put_winfilename(pdc_output *out, const char *name, size_t len)
{
    if (name == nullptr)
        name = "";
    std::string r;
    if (is_utf16be_bom(name, len)) {
        for (size_t i = 2; i + 1 < len; i += 2) {
            char hi = name[i], lo = name[i + 1];
            if (hi == 0 && lo == '/')
                lo = '\\';
            r.push_back(lo);
            r.push_back(hi);
        }
    } else {
        if (len == 0)
            len = std::strlen(name);
        r.assign(name, len);
        for (char &c : r)
            if (c == '/')
                c = '\\';
    }
    put_pdfstring_n(out, reinterpret_cast<const pdc_byte *>(r.data()), r.size());
}

void pdc_init_transgroup(pdc_transgroup *tg)
{
    tg->colorspace = 0;
    tg->isolated = pdc_false;
    tg->knockout = pdc_false;
}

void pdc_write_transgroup(pdc_output *out, const pdc_transgroup *tg)
{
    static const char *const cs[] = {"", "DeviceGray", "DeviceRGB", "DeviceCMYK"};
    int k = tg->colorspace >= 1 && tg->colorspace <= 3 ? tg->colorspace : 2;
    pdc_puts(out, "/Group");
    pdc_begin_dict(out);
    pdc_printf(out, "/S/Transparency/CS/%s", cs[k]);
    if (tg->isolated)
        pdc_puts(out, "/I true");
    if (tg->knockout)
        pdc_puts(out, "/K true");
    pdc_end_dict_c(out);
}

/* Fresh options are the defaults: the crop box, no cloned boxes, no
 * rotation reported. */
void pdc_init_bbox_options(pdc_bbox_options *bo)
{
    bo->v1 = 3;
    bo->v2 = bo->v3 = 0;
}

pdc_bool pdc_bbox_options_are_defaults(const pdc_bbox_options *bo)
{
    return bo->v1 == 3 && bo->v2 == 0 && bo->v3 == 0;
}

/* ====================================================================== */
/* objects                                                                 */
/* ====================================================================== */

static xr_entry &xr_at(pdc_output *out, pdc_id id, const char *fn)
{
    if (out->xref == nullptr || id <= 0 || id >= pdc_vtr_size(out->xref))
        pdc_error<PDC_E_ILLEGAL_ARRAY_INDEX>(out->pdc, pdc_errprintf(out->pdc, "%ld", id), fn);
    return *static_cast<xr_entry *>(pdc__vtr_at(out->xref, (int) id));
}

pdc_id pdc_alloc_id(pdc_output *out)
{
    if (out->callernumbered)
        return 0;
    pdc_id id = pdc_vtr_size(out->xref);
    if ((out->pdfa != 0 || out->pdfx_family >= 4) && id > 8388607)
        pdc_error<PDC_E_PDFA_PDFX4_PDFX5_DOCS_LIMITED_INDIRECT>(out->pdc);
    if (id >= INT_MAX)
        pdc_error<PDC_E_MEM_OUT>(out->pdc, "pdc_alloc_id");
    xr_entry &e = *static_cast<xr_entry *>(pdc__vtr_push(out->xref));
    e.kind = PDC_XR_DIRECT;
    e.offset = -1;
    pdc_logg_cond(out->pdc, 3, trc_output, "\tnew ID: %ld\n", id);
    return id;
}

void pdc_mark_free(pdc_output *out, pdc_id id)
{
    xr_entry &e = xr_at(out, id, "pdc_mark_free");
    e.kind = PDC_XR_FREE;
    e.offset = 0;
}

pdc_id pdc_get_objtable_size(const pdc_output *out)
{
    return out->xref != nullptr ? pdc_vtr_size(out->xref) : 0;
}

int pdc_get_obj_entry(const pdc_output *out, pdc_id id, pdc_off_t *offset, int *index)
{
    if (out->xref == nullptr || id < 0 || id >= pdc_vtr_size(out->xref))
        return -1;
    const xr_entry &e = *static_cast<const xr_entry *>(pdc__vtr_at(out->xref, (int) id));
    if (offset != nullptr)
        *offset = e.kind == PDC_XR_OBJSTM ? e.objstm : e.offset;
    if (index != nullptr)
        *index = e.kind == PDC_XR_OBJSTM ? e.index : 0;
    return e.kind;
}

pdc_id pdc_begin_obj(pdc_output *out, pdc_id id)
{
    if (id == PDC_NEW_ID)
        id = pdc_alloc_id(out);

    if (out->callernumbered) {
        put_int(out, "", id, " 0 obj\n");
        out->cur_id = id;
        out->cur_in_objstm = pdc_false;
        return id;
    }

    xr_entry &e = xr_at(out, id, "pdc_begin_obj");
    if (out->cos_enabled && out->cos_buf != nullptr && !out->cos_writing) {
        pdc_cos_buffer *b = out->cos_buf;
        if (cos_count(b) >= out->objstm_max)
            pdc_cos_flush(out);
        if (cos_count(b) == 0) {
            b->id = pdc_alloc_id(out);
            b->pos = b->start;
            b->sepneeded = pdc_false;
        }
        int idx = cos_count(b);
        cos_entry &ce = *static_cast<cos_entry *>(pdc__vtr_push(b->entries));
        ce.id = id;
        ce.offset = (int) (b->pos - b->start);
        xr_entry &e2 = xr_at(out, id, "pdc_begin_obj");   /* the table may have grown */
        e2.kind = PDC_XR_OBJSTM;
        e2.objstm = b->id;
        e2.index = idx;
        b->newobj = pdc_true;
        out->cur_in_objstm = pdc_true;
        return id;
    }

    e.kind = PDC_XR_DIRECT;
    e.offset = pdc_tell_out(out);
    out->cur_in_objstm = pdc_false;
    out->cur_id = id;
    put_int(out, "", id, " 0 obj\n");
    return id;
}

static void cos_close(pdc_output *out, pdc_cos_buffer *b);

void pdc_end_obj(pdc_output *out)
{
    if (out->cos_writing) {
        cos_close(out, out->cos_wbuf);
        return;
    }
    if (out->cur_in_objstm) {
        pdc_cos_buffer *b = out->cos_buf;
        if (b == nullptr || b->pos == b->start || b->newobj)
            assertion_failed(out->pdc, __LINE__);
        b->sepneeded = pdc_isregular(b->pos[-1]);
        out->cur_in_objstm = pdc_false;
        return;
    }
    pdc_puts(out, "\nendobj\n");
}

/* ====================================================================== */
/* streams                                                                 */
/* ====================================================================== */

/* A short text and the object's end: in one piece where the object is
 * written directly (every page has a stream and its length object). */
static void end_obj_after(pdc_output *out, const char *text, size_t len)
{
    static const char tail[] = "\nendobj\n";
    char buf[64];
    if (out->cos_writing || out->cur_in_objstm || len > sizeof buf - (sizeof tail - 1)) {
        pdc_write(out, text, len);
        pdc_end_obj(out);
        return;
    }
    std::memcpy(buf, text, len);
    std::memcpy(buf + len, tail, sizeof tail - 1);
    pdc_write(out, buf, len + sizeof tail - 1);
}

static void start_stream_data(pdc_output *out);
static void finish_stream_data(pdc_output *out);

pdc_id pdc_begin_stream_obj(pdc_output *out, pdc_id id, pdc_id length_id, int flags)
{
    out->saved_cos = out->cos_enabled;
    out->cos_enabled = pdc_false;
    out->in_stream_obj = pdc_true;
    id = pdc_begin_obj(out, id);
    out->stream_flags = flags;

    /* the dictionary's start in one piece: every page has a stream */
    char buf[128];
    char *w = put_short(buf, "<<", 2);
    if (length_id != PDC_BAD_ID) {
        if (length_id == PDC_NEW_ID)
            length_id = pdc_alloc_id(out);
        w = pdc_objref_text(w, "/Length", 7, length_id);
    }
    out->length_id = length_id;

    const bool flate = (flags & PDC_STREAM_COMPRESS) && out->compresslevel >= 1;
    const char *filter = nullptr;
    if (out->crypt != nullptr && out->attachonly && (flags & PDC_STREAM_ENCRYPT) &&
        (flags & PDC_STREAM_EMBFILE)) {
        filter = flate ? "/Filter[/Crypt/FlateDecode]/DecodeParms[<</Name/StdCF>>null]"
                       : "/Filter/Crypt/DecodeParms<</Name/StdCF>>";
    } else if (out->crypt != nullptr && !out->attachonly &&
               !(flags & (PDC_STREAM_ENCRYPT | PDC_STREAM_NOIDENTITY))) {
        filter = flate ? "/Filter[/Crypt/FlateDecode]" : "/Filter/Crypt";
    } else if (flate) {
        filter = "/Filter/FlateDecode";
    }
    if (filter != nullptr)
        w = put_short(w, filter, std::strlen(filter));
    pdc_write(out, buf, (size_t) (w - buf));
    return id;
}

void pdc_begin_stream_data(pdc_output *out)
{
    const int flags = out->stream_flags;
    out->saved_level = 0;
    if (!(flags & PDC_STREAM_COMPRESS) && out->compresslevel > 0) {
        out->saved_level = out->compresslevel;
        out->compresslevel = 0;
        out->compr_changed = pdc_true;
    }
    if (out->crypt != nullptr) {
        if (!(flags & PDC_STREAM_ENCRYPT))
            out->crypt_enabled = pdc_false;
        else if (out->attachonly && (flags & PDC_STREAM_EMBFILE))
            out->crypt_enabled = pdc_true;
    }
    pdc_write(out, ">>\nstream\n", 10);
    start_stream_data(out);
}

void pdc_begin_pdfstream(pdc_output *out)
{
    pdc_puts(out, "\nstream\n");
    start_stream_data(out);
}

static void start_stream_data(pdc_output *out)
{
    out->start_pos = pdc_tell_out(out);

    if (out->crypt != nullptr && out->crypt_enabled && !out->enc_running) {
        check_stream(out, 16);
        out->curpos += crypt_begin(out, out->curpos);
        out->enc_running = pdc_true;
    }

    if (out->compresslevel == 0)
        return;
    /* the compressor starts when the stream has shown its size: at its end
     * (whole) or when it outgrows the bound (zlib, z_spill) */
    out->compr_changed = pdc_false;
    out->zin_len = 0;
    out->z_streaming = pdc_false;
    out->ld_chained = pdc_false;
    out->compressing = pdc_true;
}

void pdc_end_pdfstream(pdc_output *out)
{
    finish_stream_data(out);
    pdc_puts(out, "\nendstream");
}

/* the stream's data complete: compressed, enciphered, measured */
static void finish_stream_data(pdc_output *out)
{
    if (out->compressing && !out->z_streaming) {
        if (out->ld_chained) {
            ld_piece(out, true);
            out->compressing = pdc_false;
        } else if (ld_whole(out)) {
            out->compressing = pdc_false;
        } else {
            z_spill(out);
        }
    }
    if (out->compressing && out->z_streaming) {
        z_drain(out);
        out->z_streaming = pdc_false;
        ensure_scratch(out, PDC_SCRATCH_SIZE);
        const uInt piece = out->scratch_size < UINT_MAX ? (uInt) out->scratch_size : UINT_MAX;
        out->z.next_in = Z_NULL;
        out->z.avail_in = 0;
        int status;
        do {
            out->z.next_out = out->scratch;
            out->z.avail_out = piece;
            status = deflate(&out->z, Z_FINISH);
            if (status != Z_OK && status != Z_STREAM_END) {
                out->compressing = pdc_false;
                pdc_error<PDC_E_COMPRESS_ERR>(out->pdc, "Z_FINISH");
            }
            put_raw(out, out->scratch, piece - out->z.avail_out);
        } while (status != Z_STREAM_END);
        out->compressing = pdc_false;
    }
    if (out->enc_running) {
        check_stream(out, 16);
        out->curpos += crypt_end(out, out->curpos);
        out->enc_running = pdc_false;
    }
    out->length = pdc_tell_out(out) - out->start_pos;
}

void pdc_end_stream_obj(pdc_output *out)
{
    finish_stream_data(out);
    if (out->crypt != nullptr)
        out->crypt_enabled = !out->attachonly;
    if (out->saved_level != 0) {
        out->compresslevel = out->saved_level;
        out->compr_changed = pdc_true;
        out->saved_level = 0;
    }
    end_obj_after(out, "\nendstream", 10);
    if (out->length_id != PDC_BAD_ID) {
        pdc_id lid = out->length_id;
        out->length_id = PDC_BAD_ID;
        pdc_put_pdfstreamlength(out, lid);
    }
    out->in_stream_obj = pdc_false;
    out->cos_enabled = out->saved_cos;
}

void pdc_put_pdfstreamlength(pdc_output *out, pdc_id length_id)
{
    pdc_bool cos = out->cos_enabled;
    out->cos_enabled = pdc_false;
    pdc_begin_obj(out, length_id);
    char num[24];
    char *w = out->length >= 0 && out->length <= (pdc_off_t) UINT32_MAX
                  ? pdc_pdfnum::digits(num, (uint32_t) out->length)
                  : pdc_off_t2a(num, out->length, 0, ' ', pdc_false, pdc_false);
    end_obj_after(out, num, (size_t) (w - num));
    out->cos_enabled = cos;
}

pdc_off_t pdc_get_pdfstreamlength(const pdc_output *out)
{
    return out->length;
}

void pdc_set_compresslevel(pdc_output *out, int level)
{
    if (level < 0)
        level = 0;
    if (level > 9)
        level = 9;
    out->compresslevel = level;
    out->compr_changed = pdc_true;
}

int pdc_get_compresslevel(const pdc_output *out)
{
    return out->compresslevel;
}

/* ====================================================================== */
/* object streams                                                          */
/* ====================================================================== */

pdc_cos_buffer *pdc_cos_newbuf(pdc_output *out, int size)
{
    pdc_core *pdc = out->pdc;
    if (size < 64)
        size = 64;
    pdc_cos_buffer *b = static_cast<pdc_cos_buffer *>(
        pdc_calloc(pdc, sizeof(pdc_cos_buffer), "pdc_cos_newbuf"));
    pdc_try_frame frame(pdc);
    try {
        b->start = static_cast<pdc_byte *>(
            pdc_malloc(pdc, (size_t) size + PDC_COS_SLACK, "pdc_cos_newbuf"));
        b->capacity = size;
        b->pos = b->start;
        b->end = b->start + size;
        pdc_vtr_parms parms;
        pdc_vtr_dflt_parms(&parms);
        parms.chunk_size = 256;
        b->entries = pdc_vtr_new(pdc, &cos_entry_ced, nullptr, &parms);
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_free(pdc, b->start);
        pdc_free(pdc, b);
        pdc_rethrow(pdc);
    }
    b->id = PDC_BAD_ID;
    b->next = out->cos_chain;
    out->cos_chain = b;
    return b;
}

void pdc__cos_setbuf(pdc_output *out, pdc_cos_buffer *buf)
{
    if (out->cos_writing || out->cur_in_objstm)
        assertion_failed(out->pdc, __LINE__);
    out->cos_buf = buf;
}

pdc_cos_buffer *pdc_cos_getbuf(const pdc_output *out)
{
    return out->cos_buf;
}

void pdc_enable_cos(pdc_output *out)
{
    if (out->cos_buf != nullptr && !out->in_stream_obj)
        out->cos_enabled = pdc_true;
    else if (out->in_stream_obj && out->cos_buf != nullptr)
        out->saved_cos = pdc_true;
}

void pdc_disable_cos(pdc_output *out)
{
    if (out->in_stream_obj)
        out->saved_cos = pdc_false;
    out->cos_enabled = pdc_false;
}

pdc_bool pdc_cos_is_enabled(const pdc_output *out)
{
    return out->cos_enabled;
}

/* Begins the object stream of the buffer and writes the collected objects
 * into its data; the stream stays open until cos_close. */
static void cos_write(pdc_output *out, pdc_cos_buffer *b)
{
    const pdc_bool in_objstm = out->cur_in_objstm;
    const int n = cos_count(b);

    /* "id offset" lines; an id or offset takes at most 20 characters */
    std::string head(static_cast<size_t>(n) * 42, '\0');
    char *w = head.data();
    for (int i = 0; i < n; i++) {
        const cos_entry &e = *static_cast<const cos_entry *>(pdc__vtr_at(b->entries, i));
        w = e.id >= 0 && e.id <= (pdc_id) UINT32_MAX
                ? pdc_pdfnum::digits(w, (uint32_t) e.id)
                : pdc_off_t2a(w, e.id, 0, ' ', pdc_false, pdc_false);
        *w++ = ' ';
        w = e.offset >= 0 ? pdc_pdfnum::digits(w, (uint32_t) e.offset)
                          : pdc_off_t2a(w, e.offset, 0, ' ', pdc_false, pdc_false);
        *w++ = '\n';
    }
    head.resize(static_cast<size_t>(w - head.data()));

    out->cur_in_objstm = pdc_false;
    out->cos_writing = pdc_true;
    out->cos_wbuf = b;
    pdc_begin_stream_obj(out, b->id, PDC_NEW_ID, PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT);
    pdc_printf(out, "/Type/ObjStm/N %d/First %d", n, (int) head.size());
    pdc_begin_stream_data(out);
    pdc_write(out, head.data(), head.size());
    pdc_write(out, b->start, (size_t) (b->pos - b->start));
    out->cur_in_objstm = in_objstm;
}

static void cos_close(pdc_output *out, pdc_cos_buffer *b)
{
    out->cos_writing = pdc_false;
    out->cos_wbuf = nullptr;
    out->cur_in_objstm = pdc_false;
    pdc_vtr_resize(b->entries, 0);
    b->pos = b->start;
    b->sepneeded = pdc_false;
    b->newobj = pdc_false;
    b->id = PDC_BAD_ID;
    pdc_end_stream_obj(out);
}

void pdc_cos_flush(pdc_output *out)
{
    if (out->cos_writing)
        assertion_failed(out->pdc, __LINE__);
    pdc_cos_buffer *b = out->cos_buf;
    if (b == nullptr || cos_count(b) == 0)
        return;
    cos_write(out, b);
    cos_close(out, b);
}

void pdc_cos_flushall(pdc_output *out)
{
    if (out->cos_writing || out->cur_in_objstm)
        assertion_failed(out->pdc, __LINE__);
    for (pdc_cos_buffer *b = out->cos_chain; b != nullptr; b = b->next) {
        if (cos_count(b) > 0) {
            cos_write(out, b);
            cos_close(out, b);
        }
    }
    free_cos_chain(out);
    out->cos_enabled = pdc_false;
}

void pdc_cos_deletebuf(pdc_output *out, pdc_cos_buffer *buf)
{
    if (buf == nullptr)
        return;
    for (pdc_cos_buffer **pp = &out->cos_chain; *pp != nullptr; pp = &(*pp)->next) {
        if (*pp == buf) {
            *pp = buf->next;
            break;
        }
    }
    if (out->cos_buf == buf)
        out->cos_buf = nullptr;
    if (buf->entries != nullptr)
        pdc_vtr_delete(buf->entries);
    pdc_free(out->pdc, buf->start);
    pdc_free(out->pdc, buf);
}
