/* Lossless JPEG transcoding through libjpeg's coefficient interface, with
 * the library's own source, destination and error managers.
 *
 * libjpeg reports its errors by calling error_exit, which here jumps
 * (longjmp) back to the setjmp of run_transcoding.  Therefore no C++
 * exception is ever thrown through libjpeg's frames (the callbacks keep
 * what the library's own calls may raise and leave by the jump instead;
 * the kept error is raised once libjpeg has returned), and the frames a
 * jump crosses hold only trivially destructible data. */
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "p_image.h"

namespace {

#define TRANS_BUFSIZE 4096

struct trans_error {
    jpeg_error_mgr pub;
    std::jmp_buf *jump;         /* shared by both objects */
    int failed;
    PDF *p;
    char message[JMSG_LENGTH_MAX];
    const char *side;           /* "src" or "dst" for the log */
};

struct trans_source {
    jpeg_source_mgr pub;
    const JOCTET *data;
    size_t size;
};

struct trans_dest {
    jpeg_destination_mgr pub;
    PDF *p;
    int to_memory;
    pdc_byte *mem;              /* memory mode: the result so far */
    size_t length, capacity;
    pdc_kept_error *kept;       /* what the library's write or allocation raised */
    JOCTET buffer[TRANS_BUFSIZE];
};

const JOCTET fake_eoi[2] = {0xFF, JPEG_EOI};

void output_message(j_common_ptr cinfo)
{
    trans_error *err = reinterpret_cast<trans_error *>(cinfo->err);
    if (pdc_logg_is_enabled(err->p->core, 5, trc_image)) {
        char buf[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, buf);
        pdc_logg(err->p->core, "\tlibjpeg %s: %s\n", err->side, buf);
    }
}

void error_exit(j_common_ptr cinfo)
{
    trans_error *err = reinterpret_cast<trans_error *>(cinfo->err);
    (*cinfo->err->output_message)(cinfo);
    (*cinfo->err->format_message)(cinfo, err->message);
    err->failed = 1;
    std::longjmp(*err->jump, 1);
}

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo)
{
    trans_source *src = reinterpret_cast<trans_source *>(cinfo->src);
    /* the data was handed over whole: more wanted means a truncated file,
     * which ends with an end marker of its own */
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->pub.next_input_byte = fake_eoi;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count)
{
    trans_source *src = reinterpret_cast<trans_source *>(cinfo->src);
    if (count <= 0)
        return;
    if (static_cast<size_t>(count) > src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += src->pub.bytes_in_buffer;
        src->pub.bytes_in_buffer = 0;
    } else {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= static_cast<size_t>(count);
    }
}

/* Appends or writes n bytes; 0 when the library raised (the error is
 * kept, to be raised when libjpeg has returned). */
int put_bytes(trans_dest *dst, const JOCTET *data, size_t n)
{
    return dst->kept->keep([&] {
        if (!dst->to_memory) {
            pdc_write(dst->p->output, data, n);
            return;
        }
        if (dst->length + n > dst->capacity) {
            size_t cap = dst->capacity == 0 ? 8192 : dst->capacity;
            while (cap < dst->length + n)
                cap *= 2;
            dst->mem = static_cast<pdc_byte *>(
                pdc_realloc(dst->p->core, dst->mem, cap, "pdf_empty_JPEG_output_buffer"));
            dst->capacity = cap;
        }
        std::memcpy(dst->mem + dst->length, data, n);
        dst->length += n;
    }) ? 1 : 0;
}

void init_destination(j_compress_ptr cinfo)
{
    trans_dest *dst = reinterpret_cast<trans_dest *>(cinfo->dest);
    dst->pub.next_output_byte = dst->buffer;
    dst->pub.free_in_buffer = TRANS_BUFSIZE;
}

boolean empty_output_buffer(j_compress_ptr cinfo)
{
    trans_dest *dst = reinterpret_cast<trans_dest *>(cinfo->dest);
    if (!put_bytes(dst, dst->buffer, TRANS_BUFSIZE))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dst->pub.next_output_byte = dst->buffer;
    dst->pub.free_in_buffer = TRANS_BUFSIZE;
    return TRUE;
}

void term_destination(j_compress_ptr cinfo)
{
    trans_dest *dst = reinterpret_cast<trans_dest *>(cinfo->dest);
    const size_t n = TRANS_BUFSIZE - dst->pub.free_in_buffer;
    if (n > 0 && !put_bytes(dst, dst->buffer, n))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

/* outcome of one transcoding */
enum {
    trans_ok = 0,
    trans_bad_header = 1,
    trans_bad_coefficients = 2,
    trans_libjpeg_error = 3
};

/* The whole rewrite.  Only plain C data lives here: error_exit jumps back
 * to the setjmp below. */
int run_transcoding(PDF *p, const pdc_byte *data, size_t size, trans_dest *dst,
                    trans_error *serr, trans_error *derr, int *dst_warnings,
                    long *src_warnings)
{
    jpeg_decompress_struct srcinfo;
    jpeg_compress_struct dstinfo;
    trans_source src;
    std::memset(&srcinfo, 0, sizeof srcinfo);
    std::memset(&dstinfo, 0, sizeof dstinfo);
    std::memset(&src, 0, sizeof src);

    srcinfo.err = jpeg_std_error(&serr->pub);
    serr->pub.error_exit = error_exit;
    serr->pub.output_message = output_message;
    serr->p = p;
    serr->side = "src";
    dstinfo.err = jpeg_std_error(&derr->pub);
    derr->pub.error_exit = error_exit;
    derr->pub.output_message = output_message;
    derr->p = p;
    derr->side = "dst";

    std::jmp_buf jump;
    serr->jump = &jump;
    derr->jump = &jump;
    volatile int result = trans_ok;
    volatile int have_src = 0, have_dst = 0;

    if (setjmp(jump) != 0) {
        /* error_exit of either object */
        result = trans_libjpeg_error;
    } else {
        jpeg_create_decompress(&srcinfo);
        have_src = 1;
        jpeg_create_compress(&dstinfo);
        have_dst = 1;

        src.pub.init_source = init_source;
        src.pub.fill_input_buffer = fill_input_buffer;
        src.pub.skip_input_data = skip_input_data;
        src.pub.resync_to_restart = jpeg_resync_to_restart;
        src.pub.term_source = term_source;
        src.pub.next_input_byte = data;
        src.pub.bytes_in_buffer = size;
        src.data = data;
        src.size = size;
        srcinfo.src = &src.pub;

        dst->pub.init_destination = init_destination;
        dst->pub.empty_output_buffer = empty_output_buffer;
        dst->pub.term_destination = term_destination;
        dstinfo.dest = &dst->pub;

        if (jpeg_read_header(&srcinfo, TRUE) != JPEG_HEADER_OK) {
            result = trans_bad_header;
        } else {
            /* the coefficients held for the rewrite stay within a multiple
             * of the data (without backing store libjpeg then fails) */
            srcinfo.mem->max_memory_to_use =
                static_cast<long>(std::min(static_cast<double>(size) * 1100.0 + (64 << 20),
                                           static_cast<double>(LONG_MAX / 2)));
            jvirt_barray_ptr *coefs = jpeg_read_coefficients(&srcinfo);
            if (coefs == nullptr) {
                result = trans_bad_coefficients;
            } else {
                jpeg_copy_critical_parameters(&srcinfo, &dstinfo);
                jpeg_write_coefficients(&dstinfo, coefs);
                jpeg_finish_compress(&dstinfo);
                jpeg_finish_decompress(&srcinfo);
            }
        }
    }
    *src_warnings = serr->pub.num_warnings;
    *dst_warnings = static_cast<int>(derr->pub.num_warnings);
    if (have_dst)
        jpeg_destroy_compress(&dstinfo);
    if (have_src)
        jpeg_destroy_decompress(&srcinfo);
    return result;
}

const char *msgname(PDF *p, const pdf_image *img)
{
    return img->filename == nullptr ? "" : pdc_errprintf(p->core, "%.256s", img->filename);
}

/* Runs the transcoder for the slot; failures set source_failed with the
 * message recorded.  The decompressor's warnings (corrupt data) are
 * counted in *warnings. */
void transcode(PDF *p, pdf_image *img, trans_dest *dst, long *warnings)
{
    pdc_core *pdc = p->core;
    const pdf_jpeg_info *j = &img->info_jpeg;
    trans_error serr, derr;
    std::memset(&serr, 0, sizeof serr);
    std::memset(&derr, 0, sizeof derr);
    int dst_warnings = 0;
    long src_warnings = 0;

    const int r = run_transcoding(p, j->data, j->size, dst, &serr, &derr, &dst_warnings,
                                  &src_warnings);
    *warnings = src_warnings;
    if (src_warnings > 0)
        pdc_logg_cond(pdc, 5, trc_image, "\tlibjpeg total: %d corrupt data warning(s)\n",
                      static_cast<int>(src_warnings));
    switch (r) {
    case trans_ok:
        break;
    case trans_bad_header:
        pdc_logg_cond(pdc, 5, trc_image, "\tlibjpeg couldn't read header\n");
        pdc_set_errmsg<PDF_E_CORRUPT_IMG_FILE>(pdc, "JPEG", msgname(p, img));
        img->source_failed = pdc_true;
        return;
    case trans_bad_coefficients:
        pdc_logg_cond(pdc, 5, trc_image, "\tlibjpeg couldn't read coefficients\n");
        pdc_set_errmsg<PDF_E_CORRUPT_IMG_FILE>(pdc, "JPEG", msgname(p, img));
        img->source_failed = pdc_true;
        return;
    default: {
        if (dst->kept->kept())   /* raised by the caller */
            return;
        const char *msg = serr.failed ? serr.message : derr.message;
        pdc_logg_cond(pdc, 5, trc_image, "\tlibjpeg (%s) called error_exit routine\n",
                      serr.failed ? "src" : "dst");
        pdc_set_errmsg<PDF_E_PROBLEMS_DURING_JPEG>(pdc, msgname(p, img),
                                                   pdc_errprintf(pdc, "%s", msg));
        img->source_failed = pdc_true;
        return;
    }
    }
    if (dst_warnings > 0) {
        pdc_logg_cond(pdc, 5, trc_image, "\tlibjpeg: %d warning(s) for output\n", dst_warnings);
        pdc_set_errmsg<PDF_E_PROBLEMS_DURING_JPEG>(pdc, msgname(p, img), "warnings for output");
        img->source_failed = pdc_true;
    }
}

}  // namespace

pdc_byte *pdf_jpeg_transcode_to_memory(PDF *p, pdf_image *img, size_t *length, long *warnings)
{
    trans_dest *dst = static_cast<trans_dest *>(
        pdc_calloc(p->core, sizeof(trans_dest), "pdf_jpeg_transcode_to_memory"));
    pdc_kept_error kept;
    dst->p = p;
    dst->to_memory = 1;
    dst->kept = &kept;
    transcode(p, img, dst, warnings);
    pdc_byte *mem = dst->mem;
    *length = dst->length;
    pdc_free(p->core, dst);
    if (kept.kept()) {
        pdc_free(p->core, mem);
        kept.rethrow();
    }
    if (img->source_failed) {
        pdc_free(p->core, mem);
        return nullptr;
    }
    return mem;
}
