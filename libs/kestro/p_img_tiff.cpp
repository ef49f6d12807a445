/* TIFF reader: libtiff over the library's file layer.  Strips of
 * uncompressed, CCITT, LZW, Deflate and PackBits data are copied as they
 * are, one XObject per strip; everything else is decoded by libtiff into
 * memory (its RGBA reader, or raw samples for 16 bits, CMYK and extra
 * samples, which become a soft mask).
 *
 * libtiff reports errors through return codes; its hooks never throw. */
#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>

#include "pc_util.h"
#include "p_color.h"
#include "p_document.h"
#include "p_image.h"
#include "p_page.h"

namespace {

// Gives the file name for messages, cut to 256 characters, or an empty string for an image without
// one, so that callers can pass the result on unchecked.
const char *msgname(PDF *p, const pdf_image *img)
{
    if (img->filename == nullptr)
        return "";
    return pdc_errprintf(p->core, "%.256s", img->filename);
}

/* the client handle libtiff passes to the I/O hooks */
struct tiff_client {
    PDF *p;
    pdc_file *fp;
};

tmsize_t tiff_read(thandle_t h, void *buf, tmsize_t size)
{
    tiff_client *c = static_cast<tiff_client *>(h);
    if (size <= 0)
        return 0;
    return static_cast<tmsize_t>(pdc_fread(buf, 1, static_cast<size_t>(size), c->fp));
}

// The handle is opened for reading, but libtiff wants a write hook all the same; -1 reports
// failure.
tmsize_t tiff_write(thandle_t, void *, tmsize_t)
{
    return -1;
}

// Returns the new position, as libtiff expects of its seek hook, or all bits set on failure.
toff_t tiff_seek(thandle_t h, toff_t off, int whence)
{
    tiff_client *c = static_cast<tiff_client *>(h);
    if (pdc_fseek(c->fp, static_cast<pdc_off_t>(off), whence) != 0)
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(pdc_ftell(c->fp));
}

// Leaves the file open: fp belongs to the image slot or to the caller of pdf_is_TIFF_file, and
// both go on using it after TIFFClose.
int tiff_close(thandle_t)
{
    return 0;
}

toff_t tiff_size(thandle_t h)
{
    tiff_client *c = static_cast<tiff_client *>(h);
    return static_cast<toff_t>(pdc_file_size(c->fp));
}

// 0 says that the file cannot be mapped, so libtiff reads it through tiff_read and tiff_seek, and
// tiff_unmap has nothing to undo.
int tiff_map(thandle_t, void **, toff_t *)
{
    return 0;
}

void tiff_unmap(thandle_t, void *, toff_t) {}

/* libtiff messages go to the image log at level 5 only */
int tiff_message(TIFF *, void *user, const char *module, const char *fmt, va_list ap)
{
    tiff_client *c = static_cast<tiff_client *>(user);
    if (c != nullptr && pdc_logg_is_enabled(c->p->core, 5, trc_image)) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        pdc_logg(c->p->core, "\tlibtiff(%s): %s\n", module != nullptr ? module : "", buf);
    }
    // A nonzero result tells libtiff that the message is dealt with, so its global handlers are
    // not called as well.
    return 1;
}

/* the client record lives in the slot's reader state next to the handle */
struct tiff_handle {
    tiff_client client;
    TIFF *tif;
};

TIFF *tiff_of(const pdf_image *img)
{
    const tiff_handle *h = static_cast<const tiff_handle *>(img->info_tiff.tif);
    return h != nullptr ? h->tif : nullptr;
}

// Returns a record that the caller must close and free in the way close_tiff does, or null when
// libtiff refuses the file, with nothing left to release. The record is on the heap because
// libtiff keeps the address of its client member and passes it to the hooks until TIFFClose.
tiff_handle *open_tiff(PDF *p, pdc_file *fp)
{
    tiff_handle *h =
        static_cast<tiff_handle *>(pdc_calloc(p->core, sizeof(tiff_handle), "pdf_is_TIFF_file"));
    h->client.p = p;
    h->client.fp = fp;
    TIFFOpenOptions *o = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(o, tiff_message, &h->client);
    TIFFOpenOptionsSetWarningHandlerExtR(o, tiff_message, &h->client);
    /* no allocation larger than the file could justify */
    const pdc_off_t size = pdc_file_size(fp);
    // A file of 1000000 bytes permits single allocations of up to 1100000000 + 67108864 bytes;
    // larger ones, as a damaged directory may ask for, fail inside libtiff.
    TIFFOpenOptionsSetMaxSingleMemAlloc(o, static_cast<tmsize_t>(size) * 1100 + (64 << 20));
    // The c in the mode turns strip chopping off. The strip count, offsets and byte counts seen
    // later are then those stored in the file, which copying the strips relies on.
    h->tif = TIFFClientOpenExt("kestro", "rc", &h->client, tiff_read, tiff_write, tiff_seek,
                               tiff_close, tiff_size, tiff_map, tiff_unmap, o);
    TIFFOpenOptionsFree(o);
    if (h->tif == nullptr) {
        pdc_free(p->core, h);
        return nullptr;
    }
    return h;
}

// TIFFClose still uses the client record, so the record is freed after it. The cleared pointer
// makes a second call do nothing.
void close_tiff(PDF *p, pdf_image *img)
{
    tiff_handle *h = static_cast<tiff_handle *>(img->info_tiff.tif);
    if (h != nullptr) {
        TIFFClose(h->tif);
        pdc_free(p->core, h);
    }
    img->info_tiff.tif = nullptr;
}

// Exchanges halves, pairs and single bits in turn: 0x16 becomes 0x61, then 0x94, then 0x68, which
// is the same bits read backwards.
pdc_byte reverse_bits(pdc_byte b)
{
    b = static_cast<pdc_byte>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<pdc_byte>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<pdc_byte>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

/* ---- data source ---- */

void tiff_src_init(PDF *, PDF_data_source *src)
{
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    // For copied data cur_line is the strip number set by the loop in pdf_process_TIFF_data and
    // must survive this call. For decoded data it is the next row and starts at 0.
    if (!img->use_raw)
        img->info_tiff.cur_line = 0;
    src->next_byte = nullptr;
    src->bytes_available = 0;
}

/* passthrough: the current strip as stored */
int tiff_fill_raw(PDF *p, PDF_data_source *src, pdf_image *img)
{
    pdf_tiff_info *s = &img->info_tiff;
    TIFF *tif = tiff_of(img);
    if (s->raster != nullptr && src->next_byte != nullptr) {
        /* one strip per XObject */
        return 0;
    }
    const uint32_t strip = static_cast<uint32_t>(s->cur_line);
    if (tif == nullptr || strip >= TIFFNumberOfStrips(tif))
        return 0;
    const uint64_t *counts = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || counts == nullptr)
        pdf_raise<PDF_E_CORRUPT_IMG_FILE>(p->core, "TIFF", msgname(p, img));
    const uint64_t n = counts[strip];
    // The count comes from the directory, so it is held against the file size before it decides
    // the size of an allocation.
    if (n == 0 || n > static_cast<uint64_t>(pdc_file_size(img->fp)))
        pdf_raise<PDF_E_CORRUPT_IMG_FILE>(p->core, "TIFF", msgname(p, img));
    pdc_free(p->core, s->raster);
    s->raster = static_cast<pdc_byte *>(pdc_malloc(p->core, static_cast<size_t>(n), "tiff_fill"));
    s->raster_size = static_cast<size_t>(n);
    const tmsize_t got = TIFFReadRawStrip(tif, strip, s->raster, static_cast<tmsize_t>(n));
    if (got <= 0)
        pdf_raise<PDF_E_CORRUPT_IMG_FILE>(p->core, "TIFF", msgname(p, img));
    pdc_byte *d = s->raster;
    const size_t len = static_cast<size_t>(got);
    // TIFFReadRawStrip returns the bytes as stored, so what libtiff's decoders would put right has
    // to be done here. PDF expects the high byte of a 16-bit sample first.
    if (s->swap16)
        for (size_t i = 0; i + 1 < len; i += 2) {
            const pdc_byte t = d[i];
            d[i] = d[i + 1];
            d[i + 1] = t;
        }
    // PDF takes the high bit of a byte first; data filled from the low bit is turned round byte by
    // byte.
    if (s->reverse_bits)
        for (size_t i = 0; i < len; i++)
            d[i] = reverse_bits(d[i]);
    // The second and third samples of a pixel are signed in the file and are shifted to the range
    // 0 to 255: 0 becomes 128, and 0xFF, which is -1, becomes 127.
    if (s->lab_shift)
        for (size_t i = 0; i + 2 < len; i += 3) {
            d[i + 1] = static_cast<pdc_byte>(d[i + 1] + 128);
            d[i + 2] = static_cast<pdc_byte>(d[i + 2] + 128);
        }
    src->next_byte = d;
    src->bytes_available = len;
    return 1;
}

// Supplies stored strips, raw samples or RGBA rows, depending on use_raw and pixel_mode. Errors
// raised on the way are caught here and noted in source_failed, so that the consumer just sees the
// end of the data. Code that calls pdf_put_image therefore has to test the flag afterwards.
int tiff_fill(PDF *p, PDF_data_source *src)
{
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    pdf_tiff_info *s = &img->info_tiff;
    pdc_core *pdc = p->core;
    pdc_try_frame frame(pdc);
    try {
        if (img->use_raw)
            return tiff_fill_raw(p, src, img);
        const int h = static_cast<int>(img->height < 0 ? -img->height : img->height);
        if (s->cur_line >= h || s->raster == nullptr)
            return 0;
        const size_t w = static_cast<size_t>(img->width);
        if (!s->pixel_mode) {
            /* raw rows in stored order, all of them at once */
            src->next_byte = s->raster + static_cast<size_t>(s->cur_line) * s->row_stride;
            src->bytes_available = static_cast<size_t>(h - s->cur_line) * s->row_stride;
            // Everything has been handed over, so the next call finds cur_line at h and returns 0.
            s->cur_line = h;
            return 1;
        }
        /* RGBA rows, consumed from the raster's last row upward */
        const pdc_byte *px = s->raster + static_cast<size_t>(h - 1 - s->cur_line) * w * 4;
        pdc_byte *row = src->buffer_start;
        switch (img->components) {
        case 3:
            for (size_t x = 0; x < w; x++) {
                row[3 * x] = px[4 * x];
                row[3 * x + 1] = px[4 * x + 1];
                row[3 * x + 2] = px[4 * x + 2];
            }
            break;
        case 1:
            if (img->bpc == 1) {
                // Cleared first because the loop only sets bits, and the buffer still holds the
                // previous row. Pixel 10 goes into byte 1 under the mask 0x80 >> 2 = 0x20.
                std::memset(row, 0, (w + 7) / 8);
                for (size_t x = 0; x < w; x++)
                    if (px[4 * x] != 0)
                        row[x / 8] = static_cast<pdc_byte>(row[x / 8] | (0x80 >> (x % 8)));
            } else {
                for (size_t x = 0; x < w; x++)
                    row[x] = px[4 * x];
            }
            break;
        default:
            pdf_raise<PDF_E_BAD_NUM_COLOR>(pdc, pdc_errprintf(pdc, "%d", img->components),
                                           msgname(p, img));
        }
        src->next_byte = row;
        src->bytes_available = src->buffer_length;
        s->cur_line++;
        return 1;
    } catch (const pdc_exception &) {
        frame.catch_intern();
        img->source_failed = pdc_true;
        return 0;
    }
}

void tiff_src_terminate(PDF *p, PDF_data_source *src)
{
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    // Only pixel mode has a row buffer of its own. Otherwise next_byte points into the raster,
    // which is freed after pdf_put_image has returned.
    if (!img->use_raw && img->info_tiff.pixel_mode)
        pdc_free(p->core, src->buffer_start);
    src->buffer_start = nullptr;
}

/* a soft mask from width x height 8-bit samples (taken over), written at
 * once and owned by the parent */
void write_soft_mask(PDF *p, int im, pdc_byte *alpha)
{
    pdc_core *pdc = p->core;
    const int mk = pdf_reserve_image_slot(p);
    pdf_image *img = pdf_get_image(p, im);
    pdf_image *m = pdf_get_image(p, mk);
    m->width = img->width;
    m->height = img->height;
    m->width_option = img->width_option;
    m->height_option = img->height_option;
    m->orientation = img->orientation;
    m->mirror_y = img->mirror_y;
    m->bpc = 8;
    m->components = 1;
    m->colorspace = DeviceGray;
    m->ignoremask = pdc_true;
    m->type = pdf_img_raw;
    const std::string name = std::string(img->filename != nullptr ? img->filename : "") + ".mask";
    m->filename = pdc_strdup(pdc, name.c_str());
    // The alpha samples take the raster's place, one byte per pixel, so tiff_fill hands them over
    // in one piece. They are freed below once the mask is written, and the caller must not touch
    // them after this call.
    m->info_tiff.raster = alpha;
    m->info_tiff.row_stride = static_cast<size_t>(img->width);
    m->src = PDF_data_source{};
    m->src.init = tiff_src_init;
    m->src.fill = tiff_fill;
    m->src.terminate = tiff_src_terminate;
    m->src.private_data = m;
    m->in_use = pdc_true;
    img->mask_handle = mk;
    img->mask_owned = pdc_true;
    pdf_put_image(p, mk, pdc_true, pdc_true);
    m = pdf_get_image(p, mk);
    pdc_free(pdc, m->info_tiff.raster);
    m->info_tiff.raster = nullptr;
}

// Sets the error message itself when it returns true, so the caller has only to clean up. Soft
// masks are refused for a PDF/A setting, for PDF/X settings 1 to 3 and for output below PDF 1.4,
// the version that introduced them.
bool softmask_refused(PDF *p, const pdf_image *img)
{
    pdc_core *pdc = p->core;
    if (p->document->pdfa != 0) {
        pdc_set_errmsg<PDF_E_SOFT_MASK_IMG_NOT_ALLOWED_PDFA>(pdc, msgname(p, img));
        return true;
    }
    if (p->document->pdfx >= 1 && p->document->pdfx <= 3) {
        pdc_set_errmsg<PDF_E_SOFT_MASK_IMG_NOT_ALLOWED_PDFX1>(pdc, msgname(p, img));
        return true;
    }
    if (pdc_get_compatibility(p->output) < PDF_1_4) {
        pdc_set_errmsg<PDF_E_IMG_MORE_BIT>(pdc, msgname(p, img));
        return true;
    }
    return false;
}

/* Raw samples of the whole image in stored order: the colour samples
 * (16-bit ones big-endian) into the raster, extra sample number
 * alpha_index (from 0) into the alpha buffer (the same depth, big-endian)
 * when one is asked for.  Strips or tiles, contiguous or separate planes.
 * libtiff hands decoded 16-bit samples over in the host's byte order,
 * whatever the file's.  False on a read failure. */
bool read_samples(PDF *p, TIFF *tif, pdf_image *img, int spp, int colors, int bits,
                  pdc_byte *raster, pdc_byte *alpha, int alpha_index)
{
    pdc_core *pdc = p->core;
    const size_t w = static_cast<size_t>(img->width), h = static_cast<size_t>(img->height);
    const size_t bps = static_cast<size_t>(bits) / 8;      /* 1 or 2 */
    // Bytes in one output row of colour samples: 100 pixels of 16-bit RGB take 100 * 3 * 2 = 600.
    const size_t crow = w * static_cast<size_t>(colors) * bps;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    constexpr bool big = std::endian::native == std::endian::big;
    const tmsize_t ssize = TIFFIsTiled(tif) ? TIFFTileSize(tif) : TIFFStripSize(tif);
    if (ssize <= 0)
        return false;
    pdc_byte *buf = static_cast<pdc_byte *>(pdc_malloc(pdc, static_cast<size_t>(ssize), "libtiff"));
    bool ok = true;
    auto sample = [&](const pdc_byte *q, pdc_byte *out) {
        // The output has the high byte first. On a little-endian host the value 0x1234 lies in the
        // buffer as 34 12 and leaves as 12 34.
        if (bps == 2) {
            out[0] = big ? q[0] : q[1];
            out[1] = big ? q[1] : q[0];
        } else {
            out[0] = q[0];
        }
    };
    // Separate planes are spp planes with one sample per pixel; contiguous data is one plane with
    // spp samples per pixel. nplanes and per let the same loops serve both layouts.
    const int nplanes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
    const int per = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
    uint32_t tw = static_cast<uint32_t>(w), th = 0;
    if (TIFFIsTiled(tif)) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    } else {
        uint32_t rps = static_cast<uint32_t>(h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        // Strips are handled as tiles as wide as the image. The tag's default is a huge number
        // that means a single strip, so the value is cut to the image height.
        th = rps == 0 || rps > h ? static_cast<uint32_t>(h) : rps;
    }
    // A step of zero would keep the loops below from advancing.
    if (tw == 0 || th == 0) {
        pdc_free(pdc, buf);
        return false;
    }
    for (int plane = 0; plane < nplanes && ok; plane++) {
        // Planes of extra samples other than the chosen one are not decoded at all.
        if (plane >= colors && plane != colors + alpha_index)
            continue;
        for (uint32_t y0 = 0; y0 < h && ok; y0 += th)
            for (uint32_t x0 = 0; x0 < w && ok; x0 += tw) {
                tmsize_t got;
                if (TIFFIsTiled(tif))
                    got = TIFFReadTile(tif, buf, x0, y0, 0, static_cast<uint16_t>(plane));
                else
                    got = TIFFReadEncodedStrip(
                        tif, TIFFComputeStrip(tif, y0, static_cast<uint16_t>(plane)), buf, ssize);
                if (got < 0) {
                    ok = false;
                    break;
                }
                const size_t rows = std::min<size_t>(th, h - y0);
                const size_t cols = std::min<size_t>(tw, w - x0);
                const size_t pix = static_cast<size_t>(per) * bps;
                const size_t inrow = static_cast<size_t>(tw) * pix;
                // The last row need only reach the last column used. With RGB tiles of 256 x 256
                // and 44 columns left, 255 * 768 + 132 = 195972 bytes must have arrived; with
                // fewer, remains of an earlier tile would end up in the picture.
                if (static_cast<size_t>(got) < (rows - 1) * inrow + cols * pix) {
                    ok = false;
                    break;
                }
                for (size_t r = 0; r < rows; r++) {
                    const pdc_byte *in = buf + r * inrow;
                    pdc_byte *out = raster + (y0 + r) * crow;
                    // Whole rows can be copied if the samples have 8 bits and no extra ones lie
                    // between them. The plane test matters for separate planes of a one-colour
                    // image: there per equals colors for the alpha plane too, which must not land
                    // in the raster.
                    if (bps == 1 && per == colors && plane == 0) {
                        /* the colour samples alone, as stored */
                        std::memcpy(out + x0 * static_cast<size_t>(colors), in, cols * pix);
                        continue;
                    }
                    pdc_byte *a = alpha != nullptr ? alpha + (y0 + r) * w * bps : nullptr;
                    for (size_t x = 0; x < cols; x++) {
                        const pdc_byte *px = in + x * pix;
                        const size_t X = x0 + x;
                        for (int k = 0; k < per; k++) {
                            // s numbers the sample within its pixel in both layouts, since k stays
                            // 0 for separate planes and plane stays 0 for contiguous data. Samples
                            // below colors go to the raster, the one at colors + alpha_index to
                            // the alpha buffer, and the rest are dropped.
                            const int s = plane + k;
                            if (s < colors)
                                sample(px + static_cast<size_t>(k) * bps,
                                       out + (X * static_cast<size_t>(colors) +
                                              static_cast<size_t>(s)) * bps);
                            else if (s == colors + alpha_index && a != nullptr)
                                sample(px + static_cast<size_t>(k) * bps, a + X * bps);
                        }
                    }
                }
            }
    }
    pdc_free(pdc, buf);
    return ok;
}

/* Signed samples onto the unsigned range, order kept: the sign bit of
 * each sample flipped (16-bit samples big-endian). */
void unsign_samples(pdc_byte *d, size_t size, size_t bps)
{
    // The first byte of a sample holds its sign. As 16-bit values, 0x8000 (-32768) becomes 0, 0
    // becomes 0x8000 and 0x7FFF becomes 0xFFFF.
    for (size_t i = 0; i < size; i += bps)
        d[i] ^= 0x80;
}

/* Colour samples multiplied by their alpha (associated alpha) made
 * straight again, as a soft mask needs them: each divided by the alpha,
 * rounded and kept in range; no colour where the alpha is 0.  16-bit
 * samples big-endian. */
void unpremultiply(pdc_byte *raster, const pdc_byte *alpha, size_t pixels, int colors,
                   size_t bps)
{
    const size_t n = static_cast<size_t>(colors);
    if (bps == 1) {
        for (size_t i = 0; i < pixels; i++) {
            // Adding a / 2 rounds to the nearest value: colour 64 with alpha 128 gives (16320 +
            // 64) / 128 = 128. A colour above its alpha, such as 200 with alpha 100, comes to 510
            // and is cut to 255.
            const unsigned a = alpha[i];
            pdc_byte *c = raster + i * n;
            for (size_t k = 0; k < n; k++)
                c[k] = a == 0 ? 0
                              : static_cast<pdc_byte>(
                                    std::min(255u, (c[k] * 255u + a / 2) / a));
        }
        return;
    }
    for (size_t i = 0; i < pixels; i++) {
        const uint32_t a = static_cast<uint32_t>(alpha[2 * i] << 8 | alpha[2 * i + 1]);
        pdc_byte *c = raster + i * n * 2;
        for (size_t k = 0; k < n; k++, c += 2) {
            // The same with 65535 as the full value: colour 0x4000 with alpha 0x8000 becomes
            // 0x8000.
            const uint64_t v = static_cast<uint64_t>(c[0] << 8 | c[1]);
            const uint32_t u =
                a == 0 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(65535, (v * 65535 + a / 2) / a));
            c[0] = static_cast<pdc_byte>(u >> 8);
            c[1] = static_cast<pdc_byte>(u & 0xFF);
        }
    }
}

// The way out after an error once the handle is stored in the slot: frees the raster, closes the
// handle and returns -1. It sets no message, and other buffers, such as alpha samples, are left to
// the caller.
int failed(PDF *p, pdf_image *img)
{
    pdc_free(p->core, img->info_tiff.raster);
    img->info_tiff.raster = nullptr;
    close_tiff(p, img);
    return -1;
}

/* the orientation asked of the RGBA reader: the raster read from its last
 * row upward is then the image in stored order */
const int rgba_orientation[8] = {4, 3, 2, 1, 8, 7, 6, 5};

}  // namespace

// Tests the header first, which is cheap, and then lets libtiff open the file. That handle is
// closed again here; pdf_process_TIFF_data opens its own. The file position is put back to the
// start after the header is read and again after libtiff has moved it.
pdc_bool pdf_is_TIFF_file(PDF *p, pdc_file *fp)
{
    pdc_logg_cond(p->core, 1, trc_image, "\tChecking image type TIFF...\n");
    // The number 42 stands for classic TIFF and 43 for BigTIFF, stored in the byte order that the
    // two letters before it announce.
    pdc_byte head[4];
    const size_t n = pdc_fread(head, 1, 4, fp);
    pdc_fseek(fp, 0, SEEK_SET);
    /* the byte order mark and the magic number; libtiff checks the rest */
    if (n != 4 ||
        !((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
          (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43))))
        return pdc_false;
    tiff_handle *h = open_tiff(p, fp);
    pdc_fseek(fp, 0, SEEK_SET);
    if (h == nullptr)
        return pdc_false;
    TIFFClose(h->tif);
    pdc_free(p->core, h);
    return pdc_true;
}

void pdf_cleanup_tiff(PDF *p, pdf_image *img)
{
    // Raster and handle are released before the record is overwritten below, as their pointers
    // would otherwise be lost.
    pdc_free(p->core, img->info_tiff.raster);
    img->info_tiff.raster = nullptr;
    close_tiff(p, img);
    img->info_tiff = pdf_tiff_info{};
}

// Reads the tags, chooses between copying strips and decoding, settles components, depth and
// colour space, and writes the image. raw starts from the passthrough wish and can only be
// switched off on the way. Copied data gives one XObject per strip; decoded data comes from
// read_samples where the samples allow it and otherwise from the RGBA reader. A JPEG strip that
// can stand alone leaves early for pdf_process_JPEG_data. Returns im, or -1 on failure.
int pdf_process_TIFF_data(PDF *p, int im)
{
    pdc_core *pdc = p->core;
    pdf_image *img = pdf_get_image(p, im);
    pdf_tiff_info *s = &img->info_tiff;
    *s = pdf_tiff_info{};

    pdc_fseek(img->fp, 0, SEEK_SET);
    tiff_handle *th = open_tiff(p, img->fp);
    if (th == nullptr) {
        pdc_set_errmsg<PDF_E_CORRUPT_IMG_FILE>(pdc, "TIFF", msgname(p, img));
        return -1;
    }
    // From here on errors can leave through failed(), which finds the handle in the slot.
    s->tif = th;
    TIFF *tif = th->tif;

    // Pages count from 1 and directories from 0, so page 3 selects directory 2. Page 1 needs no
    // call, because libtiff has read the first directory on opening.
    if (img->page != 1 && !TIFFSetDirectory(tif, static_cast<tdir_t>(img->page - 1))) {
        pdc_set_errmsg<PDF_E_REQUESTED_PAGE_IMG>(pdc, pdc_errprintf(pdc, "%d", img->page), "TIFF",
                                                 msgname(p, img));
        return failed(p, img);
    }

    uint16_t orientation = 1, compression = 1, bits = 1, spp = 1, planar = 1, photometric = 255;
    uint32_t w = 0, h = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    // Anything outside 1 to 8 counts as 1, which keeps the later index into rgba_orientation
    // within its eight entries.
    img->orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) ||
        w == 0 || h == 0) {
        pdc_set_errmsg<PDF_E_CORRUPT_IMG_FILE>(pdc, "TIFF", msgname(p, img));
        return failed(p, img);
    }
    img->width = w;
    img->height = h;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    img->bpc = bits;
    img->components = spp;
    uint16_t nextra = 0;
    uint16_t *extratypes = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &nextra, &extratypes);
    if (nextra > 0) {
        pdc_logg_cond(pdc, 5, trc_image, "\t%d extra channel(s): ", nextra);
        for (int i = 0; i < nextra; i++)
            pdc_logg_cond(pdc, 5, trc_image, "%d (%s), ", extratypes[i],
                          extratypes[i] == 0   ? "unspecified"
                          : extratypes[i] == 1 ? "associated alpha"
                          : extratypes[i] == 2 ? "unassociated alpha"
                                               : "unknown");
        pdc_logg_cond(pdc, 5, trc_image, "\n");
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // 255 marks a missing tag and matches none of the photometric cases below.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = 255;

    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) &&
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) &&
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit) && xres > 0 && yres > 0) {
        if (unit == RESUNIT_INCH) {
            img->dpi_x = xres;
            img->dpi_y = yres;
        } else if (unit == RESUNIT_CENTIMETER) {
            // 100 pixels per centimetre become 254 dpi.
            img->dpi_x = xres * 2.54;
            img->dpi_y = yres * 2.54;
        } else if (unit == RESUNIT_NONE) {
            // Without a unit the two values give no more than the shape of a pixel. The minus sign
            // marks them as such, and the resolution block read by pdf_parse_photoshop_resources
            // does not replace them.
            img->dpi_x = -xres;
            img->dpi_y = -yres;
        }
        pdc_logg_cond(pdc, 5, trc_image, "\tx resolution: %g dpi\n\ty resolution: %g dpi\n",
                      img->dpi_x, img->dpi_y);
    }

    uint32_t xmp_length = 0;
    void *xmp_data = nullptr;
    if (img->keepxmp == 1 && TIFFGetField(tif, TIFFTAG_XMLPACKET, &xmp_length, &xmp_data) &&
        xmp_data != nullptr && xmp_length > 0) {
        pdc_logg_cond(pdc, 1, trc_image, "\tXMP metadata of length %d found\n",
                      static_cast<int>(xmp_length));
        if (!pdf_image_take_xmp(p, img, static_cast<const char *>(xmp_data), xmp_length))
            return failed(p, img);
    }

    /* refusals */
    if (compression == 9 || compression == 10 || compression == 32809 || compression == 34661 ||
        compression == 34712 || compression == 34715) {
        pdc_set_errmsg<PDF_E_COMPRESS_SCHEME_TIFF>(pdc, pdc_errprintf(pdc, "%d", compression),
                                                   msgname(p, img));
        return failed(p, img);
    }
    if (photometric == 9 || photometric == 10) {
        pdc_set_errmsg<PDF_E_COLOR_SPACE_PHOTOMETRIC>(pdc, pdc_errprintf(pdc, "%d", photometric),
                                                      msgname(p, img));
        return failed(p, img);
    }
    const int compat = pdc_get_compatibility(p->output);
    // 16-bit samples exist in PDF from version 1.5 on.
    if (bits == 16 && compat < PDF_1_5) {
        pdc_set_errmsg<PDF_E_BIT_IMG_REQ>(pdc, msgname(p, img));
        return failed(p, img);
    }
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
        pdc_set_errmsg<PDF_E_TIFF_IMG_BITS>(pdc, msgname(p, img), pdc_errprintf(pdc, "%d", bits),
                                            " (PDF)");
        return failed(p, img);
    }
    /* signed 16-bit samples are decoded and mapped onto the unsigned
     * range (8-bit ones are read as their bytes, as decoders do);
     * floating-point and complex ones have no PDF form */
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    const bool is_signed = format == SAMPLEFORMAT_INT && bits == 16;
    if (format == SAMPLEFORMAT_IEEEFP || format == SAMPLEFORMAT_COMPLEXINT ||
        format == SAMPLEFORMAT_COMPLEXIEEEFP) {
        pdc_set_errmsg<PDF_E_TIFF_IMG_BITS>(pdc, msgname(p, img), pdc_errprintf(pdc, "%d", bits),
                                            " (PDF)");
        return failed(p, img);
    }
    // At least one sample must be left for colour, because components becomes spp - nextra further
    // down.
    if (spp < 1 || nextra >= spp) {
        pdc_set_errmsg<PDF_E_CORRUPT_IMG_FILE>(pdc, "TIFF", msgname(p, img));
        return failed(p, img);
    }

    /* passthrough decision */
    bool raw = img->passthrough != 0 && !is_signed;
    const bool tiled = TIFFIsTiled(tif) != 0;
    const uint32_t strips = TIFFNumberOfStrips(tif);
    // The strip loop below writes pieces that span the full width and lie one under the other,
    // which several tiles do not do in general.
    if (tiled && TIFFNumberOfTiles(tif) > 1)
        raw = false;
    /* new-style JPEG: a single strip is a JPEG file of its own */
    /* (RGB samples coded as they stand would be read as YCbCr by
     * DCTDecode: those are decoded) */
    if (compression == COMPRESSION_JPEG && raw && !tiled && nextra == 0 &&
        planar != PLANARCONFIG_SEPARATE && photometric != PHOTOMETRIC_RGB) {
        uint64_t *offsets = nullptr, *counts = nullptr;
        // Each strip is a JPEG stream of its own, and several cannot be handed on as one file.
        // They are decoded instead, with a warning.
        if (strips != 1) {
            pdc_warning<PDF_E_NO_PASSTHROUGH_MODE>(pdc, msgname(p, img));
            raw = false;
        } else if (TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && offsets != nullptr &&
                   TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts != nullptr) {
            uint32_t tlen = 0;
            void *tdata = nullptr;
            std::vector<pdc_byte> tables;
            if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tlen, &tdata) && tdata != nullptr)
                tables.assign(static_cast<const pdc_byte *>(tdata),
                              static_cast<const pdc_byte *>(tdata) + tlen);
            const pdc_off_t offset = static_cast<pdc_off_t>(offsets[0]);
            const size_t count = static_cast<size_t>(counts[0]);
            // Offset, count and tables have been copied out by now, since the arrays belong to
            // libtiff and are gone once the handle is closed. For the same reason an error below
            // returns directly and not through failed().
            close_tiff(p, img);
            if (pdf_create_jpeg_from_tiff(p, img, tables.empty() ? nullptr : tables.data(),
                                          tables.size(), offset, count) != 0) {
                pdc_set_errmsg<PDC_E_IO_READ>(pdc, msgname(p, img));
                return -1;
            }
            img->passthrough = pdc_true;
            if (photometric == PHOTOMETRIC_MINISWHITE) {
                img->invert = !img->invert;
                pdc_logg_cond(pdc, 5, trc_image,
                              "\tinverting JPEG-compressed TIFF with photometric==MINISWHITE\n");
            }
            pdc_logg_cond(pdc, 5, trc_image,
                          "\tTIFF with standalone JPEG data: switching to JPEG processing...\n");
            return pdf_process_JPEG_data(p, im);
        }
    }
    // PDF/A and PDF/X do not permit the LZW filter, so such data is decoded rather than copied.
    if (compression == COMPRESSION_LZW && (p->document->pdfa != 0 || p->document->pdfx != 0))
        raw = false;
    if (photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_MASK ||
        (photometric == PHOTOMETRIC_CIELAB && compression != COMPRESSION_NONE))
        raw = false;
    bool has_alpha = nextra > 0;

    /* Photoshop resources: clipping path, names and kinds of the extra
     * channels */
    std::vector<int> extra_kinds(nextra, 0);
    {
        uint32_t psdlen = 0;
        void *psd = nullptr;
        if ((img->honorclippingpath || (has_alpha && !img->ignoremask)) &&
            TIFFGetField(tif, TIFFTAG_PHOTOSHOP, &psdlen, &psd) && psd != nullptr && psdlen > 0) {
            if (pdf_parse_photoshop_resources(p, img, static_cast<const pdc_byte *>(psd), psdlen,
                                              extra_kinds.data(), nextra) == -1)
                return failed(p, img);
        }
    }
    /* the extra channel that becomes the soft mask */
    int alpha_index = 0;
    if (has_alpha && !img->ignoremask) {
        // The names are in the order of the extra channels, so a match at position i selects
        // channel i. A name that matches nothing is no error: channel 0 stays selected. With a
        // single extra channel the name is not consulted.
        if (nextra > 1 && img->alphachannelname != nullptr) {
            int found = -1;
            for (int i = 0; i < img->channel_name_count && i < nextra && found < 0; i++)
                if (std::strcmp(img->channel_names[i], img->alphachannelname) == 0)
                    found = i;
            if (found >= 0) {
                alpha_index = found;
                pdc_logg_cond(pdc, 5, trc_image, "\tFound matching alpha channel name '%s'\n",
                              img->alphachannelname);
            } else {
                pdc_logg_cond(pdc, 5, trc_image,
                              "\tNo alpha channel matching '%s' found; using channel 1\n",
                              img->alphachannelname);
            }
        }
        // The kinds were filled from block 1007; without that block they stay 0, which counts as
        // alpha. Other kinds than 0 and 1, such as the spot colour 2, are not opacity and must not
        // become a mask.
        const int kind = extra_kinds.empty() ? 0 : extra_kinds[static_cast<size_t>(alpha_index)];
        if (kind != 0 && kind != 1) {
            pdc_logg_cond(pdc, 5, trc_image,
                          "\tIgnoring extra channel %d because of channel type %d\n",
                          alpha_index + 1, kind);
            has_alpha = false;
            img->components = spp - nextra;
        }
    }
    // A copied strip would bring the extra samples or the separate planes along, which the image
    // dictionary cannot describe. Decoding sorts them out, and components then counts the colours
    // alone.
    if (has_alpha || nextra > 0 || (planar == PLANARCONFIG_SEPARATE && spp >= 2)) {
        raw = false;
        img->components = spp - nextra;
    } else if ((photometric == PHOTOMETRIC_RGB && spp == 4) ||
               (photometric <= 1 && spp == 2)) {
        // The file declares no extra sample but has one more than its colour model needs, so the
        // last one is left out when the samples are read.
        img->components = spp - 1;
        raw = false;
    }
    // Every copied strip becomes an XObject, so an image cut into many strips is decoded into a
    // single one unless it is very large. With 2000 x 3000 pixels in 30 strips, 6000000 is below
    // the limit and the image is decoded.
    if (strips > 25 && photometric != PHOTOMETRIC_PALETTE &&
        static_cast<double>(w) * h < 100663296.0)
        raw = false;
    if (bits == 16 && photometric == PHOTOMETRIC_PALETTE) {
        pdc_logg_cond(pdc, 5, trc_image, "\tdisabling passthrough mode because of 16-bit palette\n");
        raw = false;
    }
    if (photometric == PHOTOMETRIC_SEPARATED && bits < 8)
        raw = false;

    uint16_t fillorder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillorder);
    std::string params;
    img->compression = pdf_comp_none;
    img->predictor = 1;
    if (raw) {
        // A CCITT filter in PDF turns black runs into 0 unless BlackIs1 is true. In a TIFF they
        // stand for the value 1, which is white when the lowest value is black, so this case needs
        // the switch.
        const char *blackis1 = photometric == PHOTOMETRIC_MINISBLACK ? "/BlackIs1 true" : "";
        switch (compression) {
        case COMPRESSION_NONE:
            // 0 is black in PDF grey, so data with 0 as white has to be inverted. Toggling lets
            // this cancel an inversion that was already asked for.
            if (photometric == PHOTOMETRIC_MINISWHITE)
                img->invert = !img->invert;
            /* 16-bit samples of a little-endian file are swapped on copying */
            s->swap16 = bits == 16 && !TIFFIsBigEndian(tif);
            break;
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
            img->compression = pdf_comp_ccitt;
            params = std::string("/EndOfBlock false/EncodedByteAlign true") + blackis1;
            break;
        case COMPRESSION_CCITTFAX3: {
            uint32_t t4 = 0;
            TIFFGetField(tif, TIFFTAG_T4OPTIONS, &t4);
            img->compression = pdf_comp_ccitt;
            // Bit 0 of the T4 options announces two-dimensional coding, which is /K 1 in PDF.
            // Without it the default K of 0 applies, meaning rows coded in one dimension.
            params = std::string("/EndOfBlock false") + ((t4 & 1) ? "/K 1" : "") + blackis1;
            break;
        }
        case COMPRESSION_CCITTFAX4:
            img->compression = pdf_comp_ccitt;
            // A negative K selects pure two-dimensional coding, as Group 4 uses it.
            params = std::string("/K -1/EndOfBlock false") + blackis1;
            break;
        case COMPRESSION_LZW:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: {
            uint16_t pred = 1;
            TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &pred);
            /* differences of 16-bit samples of a little-endian file are
             * stored swapped; they cannot be copied */
            if ((pred != 1 && pred != 2) || (bits == 16 && !TIFFIsBigEndian(tif))) {
                raw = false;
                break;
            }
            // Predictors 1 and 2 mean the same in both formats, so the number is taken over as it
            // is.
            img->predictor = pred;
            img->compression = compression == COMPRESSION_LZW ? pdf_comp_lzw : pdf_comp_flate;
            if (photometric == PHOTOMETRIC_MINISWHITE)
                img->invert = !img->invert;
            break;
        }
        case COMPRESSION_PACKBITS:
            img->compression = pdf_comp_runlength;
            if (photometric == PHOTOMETRIC_MINISWHITE)
                img->invert = !img->invert;
            s->swap16 = bits == 16 && !TIFFIsBigEndian(tif);
            // The bytes are still run-length coded and cannot be swapped in pairs, so
            // little-endian 16-bit data has to be decoded.
            if (s->swap16)
                raw = false;
            break;
        default:
            raw = false;
        }
        if (img->compression == pdf_comp_ccitt) {
            /* the decode parameters carry K themselves */
            img->K = 0;
            if (fillorder == FILLORDER_LSB2MSB)
                s->reverse_bits = pdc_true;
        } else if (fillorder == FILLORDER_LSB2MSB && bits < 8 && compression == COMPRESSION_NONE) {
            s->reverse_bits = pdc_true;
        } else if (fillorder == FILLORDER_LSB2MSB) {
            // Data filled from the low bit that is compressed otherwise, or has 8 or more bits per
            // sample, is left for libtiff to decode.
            raw = false;
        }
        if (photometric == PHOTOMETRIC_CIELAB)
            s->lab_shift = pdc_true;
    }
    if (!raw) {
        // raw may have been switched off inside the switch after some of these were already set,
        // so everything that describes copied data is taken back here.
        s->swap16 = s->reverse_bits = s->lab_shift = pdc_false;
        img->compression = pdf_comp_none;
        img->predictor = 1;
        params.clear();
        if (photometric == PHOTOMETRIC_MINISWHITE && img->invert)
            img->invert = pdc_false;
    }
    img->use_raw = raw;

    /* checks */
    const pdf_colorspace *optcs =
        img->colorspace >= 0 ? pdf_get_colorspace(p, img->colorspace) : nullptr;
    if (!raw) {
        // Bilevel grey keeps 1 bit per pixel; other depths up to 8 come out of decoding as 8 bits.
        // 16-bit samples keep their depth at this point.
        if (bits != 16)
            img->bpc = (img->components == 1 && bits == 1 && !has_alpha &&
                        photometric != PHOTOMETRIC_PALETTE) ? 1 : 8;
        if (img->components == 1 && photometric == PHOTOMETRIC_PALETTE && bits <= 8) {
            // Decoding replaces the indices by the palette's colours, so the pixels become RGB.
            img->components = 3;
            img->bpc = 8;
        }
        pdc_logg_cond(pdc, 5, trc_image, "\tno passthrough mode...\n");
    }
    if (optcs != nullptr && optcs->type == Separation && img->components != 1) {
        pdc_set_errmsg<PDF_E_CANT_COLORIZE_IMG>(pdc, msgname(p, img));
        return failed(p, img);
    }
    if (img->imagemask) {
        if (img->components != 1) {
            pdc_set_errmsg<PDF_E_IMG_NOT_SUITABLE_MASK_MORE>(pdc, msgname(p, img));
            return failed(p, img);
        }
        if (img->bpc != 1) {
            if (compat == PDF_1_3) {
                pdc_set_errmsg<PDF_E_IMG_MORE_BIT>(pdc, msgname(p, img));
                return failed(p, img);
            }
            img->imagemask = pdc_false;
        }
    }
    // Each copied strip is a separate XObject, and the one mask image belongs to the whole
    // picture, not to a strip.
    if (img->mask_handle != -1 && raw && strips > 1) {
        pdc_set_errmsg<PDF_E_CANT_MASK_MULTISTRIP>(pdc, msgname(p, img));
        return failed(p, img);
    }

    /* colour space */
    bool cmyk = false;
    if (img->colorspace < 0 || img->imagemask) {
        switch (img->components) {
        case 1:
            img->colorspace = DeviceGray;
            break;
        case 3:
            // Only copied samples are still Lab; the RGBA reader delivers them converted to RGB.
            if (photometric == PHOTOMETRIC_CIELAB && raw) {
                if (p->document->pdfx == 1) {
                    pdc_set_errmsg<PDF_E_TIFF_IMG_LAB>(pdc, msgname(p, img));
                    return failed(p, img);
                }
                pdf_colorspace cs;
                cs.type = Lab;
                img->colorspace = pdf_add_colorspace(p, cs, pdc_false);
            } else {
                img->colorspace = DeviceRGB;
            }
            break;
        case 4:
            if (photometric == PHOTOMETRIC_SEPARATED) {
                uint16_t inkset = INKSET_CMYK;
                TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
                if (inkset != INKSET_CMYK) {
                    pdc_set_errmsg<PDF_E_CANT_OPEN_TIFF_IMG_UNSUPP>(
                        pdc, msgname(p, img), pdc_errprintf(pdc, "%d", inkset));
                    return failed(p, img);
                }
                img->colorspace = DeviceCMYK;
                cmyk = true;
            } else {
                img->components = 3;
                img->colorspace = DeviceRGB;
            }
            break;
        default:
            pdc_set_errmsg<PDF_E_BAD_NUM_COLOR>(pdc, pdc_errprintf(pdc, "%d", img->components),
                                                msgname(p, img));
            return failed(p, img);
        }
    }

    /* ICC profile of the file */
    uint32_t icclen = 0;
    void *icc = nullptr;
    if (!(optcs != nullptr && optcs->type == ICCBased) && img->honoriccprofile &&
        !img->imagemask && TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icclen, &icc) && icc != nullptr &&
        icclen > 0 && icclen <= static_cast<uint32_t>(pdc_file_size(img->fp))) {
        pdc_logg_cond(pdc, 5, trc_image, "\tICC profile of length %d found\n",
                      static_cast<int>(icclen));
        const int hnd = pdf_write_embedded_icc(p, static_cast<const unsigned char *>(icc), icclen,
                                               img->filename, pdc_false);
        if (hnd == -1) {
            // A damaged profile stops the image only for PDF/A and PDF/X output. Otherwise it is
            // reported and ignored, and the colour space chosen above stays in force.
            if (p->document->pdfa != 0 || p->document->pdfx != 0)
                return failed(p, img);
            img->honoriccprofile = 0;
            pdc_warning(pdc, -1, nullptr, nullptr, nullptr, nullptr);
            pdc_logg_cond(pdc, 1, trc_image,
                          "\tEmbedded ICC profile in image '%s' is damaged; ignored\n",
                          img->filename);
        } else if (pdf_get_icc_components(p, hnd) != img->components) {
            pdc_set_errmsg<PDF_E_ICC_PROF_IMG>(pdc, msgname(p, img));
            return failed(p, img);
        } else if (photometric != PHOTOMETRIC_PALETTE || !raw) {
            pdf_colorspace cs;
            cs.type = ICCBased;
            cs.word = hnd;
            img->colorspace = pdf_add_colorspace(p, cs, pdc_false);
        }
    }

    /* palette of passed-through indices */
    if (raw && photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || bits > 8) {
            pdc_set_errmsg<PDF_E_CANT_READ_COLORMAP>(pdc, msgname(p, img));
            return failed(p, img);
        }
        // Black runs mean index 1 in the file but decode to 0 in PDF, as BlackIs1 is not set for
        // palettes. The inversion exchanges the two indices again.
        if (img->compression == pdf_comp_ccitt) {
            img->invert = !img->invert;
            pdc_logg_cond(pdc, 5, trc_image,
                          "\tinverting colors for CCITT-compressed image with palette...\n");
        }
        const int n = 1 << bits;
        // Colour map entries are 16 bits wide, yet some files fill them with 8-bit values. If no
        // entry exceeds 255 they are used as they stand; otherwise the high byte is taken, so
        // 0xFFFF gives 255.
        bool wide = false;
        for (int i = 0; i < n; i++)
            if (r[i] > 255 || g[i] > 255 || b[i] > 255)
                wide = true;
        pdf_colorspace cs;
        cs.type = Indexed;
        cs.word = DeviceRGB;
        cs.palette_size = n;
        cs.palette.resize(static_cast<size_t>(n) * 3);
        for (int i = 0; i < n; i++) {
            cs.palette[3 * i] = static_cast<unsigned char>(wide ? r[i] >> 8 : r[i]);
            cs.palette[3 * i + 1] = static_cast<unsigned char>(wide ? g[i] >> 8 : g[i]);
            cs.palette[3 * i + 2] = static_cast<unsigned char>(wide ? b[i] >> 8 : b[i]);
        }
        img->components = 1;
        if (optcs == nullptr || optcs->type != Separation)
            img->colorspace = pdf_add_colorspace(p, cs, pdc_false);
    }
    if (!pdf_check_image_colorspace(p, img))
        return failed(p, img);
    if (!params.empty())
        img->params = pdc_strdup(pdc, params.c_str());

    img->src = PDF_data_source{};
    img->src.init = tiff_src_init;
    img->src.fill = tiff_fill;
    img->src.terminate = tiff_src_terminate;
    img->src.private_data = img;
    img->in_use = pdc_true;

    if (raw) {
        pdc_logg_cond(pdc, 5, trc_image, "\tpassthrough mode...\n");
        uint32_t rps = h;
        if (!TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rps) || rps == 0 || rps > h)
            rps = h;
        // With 1000 rows and 300 per strip, (1000 + 299) / 300 gives 4 strips, and the last one
        // holds 1000 - 900 = 100 rows. Surplus strips in the file are ignored.
        const uint32_t n = std::min<uint32_t>(strips, (h + rps - 1) / rps);
        img->strips = static_cast<int>(n);
        img->rowsperstrip = static_cast<int>(rps);
        // The page's contents section is closed while the strip objects are written, and opened
        // again afterwards under the same condition.
        const bool page = pdf_get_scope(p) == pdf_state_page;
        if (page)
            pdf_end_contents_section(p);
        int first = -1;
        for (uint32_t k = 0; k < n; k++) {
            img = pdf_get_image(p, im);
            // tiff_fill_raw takes the strip number from cur_line. The height is that of the strip
            // while its XObject is written.
            img->info_tiff.cur_line = static_cast<int>(k);
            img->height = k + 1 < n ? rps : h - rps * (n - 1);
            img->src.next_byte = nullptr;
            pdf_put_image(p, im, k == 0, pdc_false);
            img = pdf_get_image(p, im);
            if (k == 0)
                first = img->xobject;
            // Released before the next round, so that memory holds one strip at a time.
            pdc_free(pdc, img->info_tiff.raster);
            img->info_tiff.raster = nullptr;
            if (img->source_failed)
                break;
        }
        img = pdf_get_image(p, im);
        // The slot still has the height of the last strip written, so the full height is restored,
        // and the image is represented by its first strip's object.
        img->height = h;
        img->xobject = first;
        // Done before the failure test, so that the contents section is open again on both ways
        // out.
        if (page)
            pdf_begin_contents_section(p);
        if (img->source_failed)
            return failed(p, img);
        close_tiff(p, img);
        return im;
    }

    /* decoded */
    if (planar == PLANARCONFIG_SEPARATE && (compression == 6 || compression == 7)) {
        pdc_set_errmsg<PDF_E_CANT_OPEN_TIFF_IMG_SEPARATE_IMG_PLANES_NOT>(pdc, msgname(p, img));
        return failed(p, img);
    }
    const bool want_alpha = has_alpha && !img->ignoremask;
    if (want_alpha && softmask_refused(p, img))
        return failed(p, img);
    /* 8-bit RGB and grey samples need no conversion: read as stored, they
     * are what the RGBA reader would give, without its 4-byte pixels */
    const bool plain8 = bits == 8 && !has_alpha && !cmyk && planar == PLANARCONFIG_CONTIG &&
                        ((photometric == PHOTOMETRIC_RGB && img->components == 3) ||
                         (photometric == PHOTOMETRIC_MINISBLACK && img->components == 1));
    const bool samples = bits == 16 || cmyk || want_alpha || plain8;
    // Computed in double because the product can exceed 32 bits. The first limit below allows
    // 536870911 pixels, or 268435455 with 16-bit samples.
    const double area = static_cast<double>(w) * h;
    /* no image larger than the data the file can hold, decompressed */
    if (area * 4 * (bits == 16 ? 2 : 1) > 2147483647.0 ||
        area > (static_cast<double>(pdc_file_size(img->fp)) + 1024) * 8 * 1100) {
        pdc_set_errmsg<PDF_E_IMG_X_CANT>(pdc, "TIFF", msgname(p, img), pdc_errprintf(pdc, "%u", w),
                                         pdc_errprintf(pdc, "%u", h));
        return failed(p, img);
    }
    pdc_byte *alpha = nullptr;
    if (samples) {
        /* raw samples need whole bytes and a colour model of their own */
        if ((bits != 8 && bits != 16) || photometric == PHOTOMETRIC_PALETTE ||
            photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_CIELAB ||
            compression == COMPRESSION_OJPEG || compression == COMPRESSION_JPEG) {
            // CMYK and 16-bit samples have no other way to be read here, so they are refused. The
            // remaining images go on to the RGBA reader below.
            if (cmyk || bits == 16) {
                pdc_set_errmsg<PDF_E_TIFF_IMG_BITS>(pdc, msgname(p, img),
                                                    pdc_errprintf(pdc, "%d", bits), " (mask)");
                return failed(p, img);
            }
        } else {
            pdc_logg_cond(pdc, 5, trc_image,
                          plain8 ? "\tRetrieving raw pixel data (8-bit samples as stored)...\n"
                                 : "\tRetrieving raw pixel data (extra samples or separate)...\n");
            const int colors = img->components;
            const size_t bps = bits / 8;
            s->row_stride = static_cast<size_t>(w) * colors * bps;
            s->raster_size = s->row_stride * h;
            s->raster = static_cast<pdc_byte *>(pdc_calloc(pdc, s->raster_size, "libtiff"));
            const size_t area_n = static_cast<size_t>(w) * h;
            if (want_alpha)
                alpha = static_cast<pdc_byte *>(
                    pdc_calloc(pdc, area_n * bps, "pdf_output_tiff_smask"));
            img->bpc = bits;
            const bool ok =
                read_samples(p, tif, img, spp, colors, bits, s->raster, alpha, alpha_index);
            /* photometric 0 stores white as 0 */
            if (ok && photometric == PHOTOMETRIC_MINISWHITE)
                img->invert = !img->invert;
            if (!ok) {
                // failed() frees the raster but does not know of the alpha buffer.
                pdc_free(pdc, alpha);
                pdc_set_errmsg<PDC_E_IO_READ>(pdc, msgname(p, img));
                return failed(p, img);
            }
            if (is_signed) {
                unsign_samples(s->raster, s->raster_size, bps);
                if (alpha != nullptr)
                    unsign_samples(alpha, area_n * bps, bps);
            }
            s->pixel_mode = pdc_false;
            if (alpha != nullptr) {
                pdc_logg_cond(pdc, 5, trc_image, "\tUsing extra channel %d\n", alpha_index + 1);
                // Has to come before the alpha samples are reduced to 8 bits, because the division
                // needs alpha in the same depth as the colours.
                if (extratypes[alpha_index] == EXTRASAMPLE_ASSOCALPHA)
                    unpremultiply(s->raster, alpha, area_n, colors, bps);
                /* the soft mask has 8 bits: the high bytes */
                if (bps == 2)
                    for (size_t i = 0; i < area_n; i++)
                        alpha[i] = alpha[2 * i];
                // For 16 bits the high bytes were gathered at the front of the same buffer; going
                // upward, a write at i cannot destroy a sample still to be read at 2 * i. The mask
                // takes over the buffer and is written before the image it belongs to.
                write_soft_mask(p, im, alpha);
                img = pdf_get_image(p, im);
                s = &img->info_tiff;
            }
            goto write;
        }
    }
    {
        /* the RGBA reader: palettes, YCbCr, Lab, JPEG, bits below 8 */
        pdc_logg_cond(pdc, 5, trc_image,
                      "\tRetrieving converted RGB pixel data (pixel mode), image orientation=%d\n",
                      img->orientation);
        // For the normal orientation 1 this asks for 4, which puts the bottom row first in the
        // raster. tiff_fill starts at the raster's last row and so delivers the top row first.
        const int o = img->ignoreorientation ? 4 : rgba_orientation[img->orientation - 1];
        pdc_logg_cond(pdc, 5, trc_image, "\t\torientation for pixel mode after adjustment: %d\n",
                      o);
        s->raster_size = static_cast<size_t>(w) * h * 4;
        s->raster = static_cast<pdc_byte *>(pdc_calloc(pdc, s->raster_size, "libtiff"));
        s->row_stride = static_cast<size_t>(w) * 4;
        // The final argument makes libtiff stop at the first error and report it, instead of
        // returning a partly filled picture.
        if (!TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t *>(s->raster), o, 1)) {
            pdc_set_errmsg<PDC_E_IO_READ>(pdc, msgname(p, img));
            return failed(p, img);
        }
        s->pixel_mode = pdc_true;
        // The reader's pixels are RGBA even for four-component files, and tiff_fill has no case
        // for four components.
        if (cmyk || img->components == 4) {
            img->components = 3;
            img->colorspace = DeviceRGB;
        }
        if (img->bpc == 16)
            img->bpc = 8;
        if (img->components == 1 && photometric == PHOTOMETRIC_MINISWHITE && img->bpc == 1)
            img->invert = pdc_false;
        // The size of one output row: 1001 bilevel pixels need (1001 + 7) / 8 = 126 bytes, 1001
        // RGB pixels 3003.
        img->src.buffer_length = img->components == 1 && img->bpc == 1
                                     ? (static_cast<size_t>(w) + 7) / 8
                                     : static_cast<size_t>(img->components) * w;
        // Reused for every row by tiff_fill and freed by tiff_src_terminate.
        img->src.buffer_start =
            static_cast<pdc_byte *>(pdc_malloc(pdc, img->src.buffer_length, "pdf_data_source_TIFF_init"));
    }
write:
    pdf_put_image(p, im, pdc_true, pdc_true);
    img = pdf_get_image(p, im);
    pdc_free(pdc, img->info_tiff.raster);
    img->info_tiff.raster = nullptr;
    // tiff_fill does not let library errors through, so a failure while the data was being read
    // shows up only in this flag.
    if (img->source_failed)
        return failed(p, img);
    close_tiff(p, img);
    return im;
}
