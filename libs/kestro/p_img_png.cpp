/* PNG reader: libpng decodes the whole image into memory; alpha channels
 * and palette transparency become a DeviceGray soft-mask image, single
 * transparent values colour-key masking (for 16-bit samples a stencil
 * mask made from them, since viewers match 16-bit colour keys poorly).
 *
 * libpng reports errors by longjmp.  Every call into it happens inside one
 * of the png_stage_* functions below, whose frames hold plain data only;
 * the hooks it calls back never throw. */
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>

#include <png.h>

#include "pc_util.h"
#include "p_color.h"
#include "p_document.h"
#include "p_image.h"

namespace {

/* what the reader keeps while libpng runs: plain data only */
struct png_ctx {
    PDF *p;
    pdc_file *fp;
    png_structp png;
    png_infop info;
    pdc_bool failed;
    pdc_off_t filesize;
    // A running total, not the live amount: png_free_hook takes nothing off. Only the second
    // reader made by restart begins again from zero.
    double allocated;         /* bytes libpng asked for so far */
    // Decides which message a failed stage leads to. It is set when pdc_malloc throws, but not
    // when png_malloc_hook refuses a request over its limit, so such a file is reported as
    // corrupt.
    pdc_bool nomem;           /* the library's allocator ran out of memory */
    /* header facts */
    png_uint_32 width, height;
    int bit_depth, color_type, interlace;
    png_uint_32 res_x, res_y;
    int phys_unit;
    pdc_bool has_phys;
    float aspect;
    pdc_bool has_bkgd;
    png_color_16 bkgd;
    int n_palette;
    png_color palette[256];
    int n_trans;
    png_byte trans_alpha[256];
    png_color_16 trans_color;
    pdc_bool has_trans;
    // Points into libpng's info structure and is not owned here. It goes stale when the reader is
    // destroyed, so the profile has to be written before restart or finish runs.
    png_bytep icc;
    png_uint_32 icc_length;
    // Bytes of a decoded row after the transformations, with interleaved alpha still included.
    // Valid once png_stage_transforms has returned 0; split_alpha and composite_alpha return the
    // smaller size of the colour alone.
    size_t rowbytes;
};

// The name to put into error messages, cut to 256 characters; a slot without a file name gives an
// empty string.
const char *msgname(PDF *p, const pdf_image *img)
{
    if (img->filename == nullptr)
        return "";
    return pdc_errprintf(p->core, "%.256s", img->filename);
}

/* ---- hooks (called from inside libpng: they must not throw) ---- */

void png_error_hook(png_structp png, png_const_charp msg)
{
    // Must not return, because libpng cannot go on after an error. The jump lands in the setjmp of
    // the stage function that is running, which then returns -1.
    png_ctx *c = static_cast<png_ctx *>(png_get_error_ptr(png));
    pdc_logg_cond(c->p->core, 5, trc_image, "\tlibpng error: %s\n", msg);
    c->failed = pdc_true;
    png_longjmp(png, 1);
}

// Logs and returns, so decoding carries on after a warning.
void png_warning_hook(png_structp png, png_const_charp msg)
{
    png_ctx *c = static_cast<png_ctx *>(png_get_error_ptr(png));
    pdc_logg_cond(c->p->core, 5, trc_image, "\tlibpng warning: %s\n", msg);
}

// A short read counts as an error: png_error ends in png_error_hook and does not come back, so a
// truncated file makes the running stage return -1.
void png_read_hook(png_structp png, png_bytep data, png_size_t length)
{
    png_ctx *c = static_cast<png_ctx *>(png_get_io_ptr(png));
    if (pdc_fread(data, 1, length, c->fp) != length)
        png_error(png, "read error");
}

// Returns nullptr both when the file has used up its allowance and when memory runs out; only the
// second case sets nomem.
png_voidp png_malloc_hook(png_structp png, png_alloc_size_t size)
{
    png_ctx *c = static_cast<png_ctx *>(png_get_mem_ptr(png));
    pdc_core *pdc = c->p->core;
    /* libpng's own buffers stay within what the file can justify */
    c->allocated += static_cast<double>(size);
    // The factor is twice the 1032-fold expansion of deflate, plus 16 MiB for small files. A file
    // of 1000 bytes may ask for 2024 * 2064 + 16777216 = 20954752 bytes in total.
    if (c->allocated > (static_cast<double>(c->filesize) + 1024) * 2064.0 + (16 << 20))
        return nullptr;
    // An exception must not pass through libpng's C frames, so it ends here and becomes a null
    // return. A request for 0 bytes is raised to 1.
    pdc_try_frame frame(pdc);
    try {
        return pdc_malloc(pdc, size > 0 ? size : 1, "libpng");
    } catch (const pdc_exception &) {
        frame.catch_intern();
        c->nomem = pdc_true;
        return nullptr;   /* libpng raises its own out-of-memory error */
    }
}

// Leaves c->allocated as it is, which makes the limit in png_malloc_hook one on the sum of
// requests.
void png_free_hook(png_structp png, png_voidp mem)
{
    // The context is read from the reader at each release, so it has to outlive the reader; finish
    // frees it after png_destroy_read_struct for this reason.
    png_ctx *c = static_cast<png_ctx *>(png_get_mem_ptr(png));
    pdc_free(c->p->core, mem);
}

/* ---- the stages that call libpng ---- */

/* the header chunks up to the image data */
int png_stage_info(png_ctx *c)
{
    // Each stage sets its own jump target, since the one of an earlier stage refers to a frame
    // that has already returned. The stages report failure as -1 and leave the message to their
    // caller.
    if (setjmp(png_jmpbuf(c->png)))
        return -1;
    png_set_read_fn(c->png, c, png_read_hook);
    // pdf_is_PNG_file has already read the 8 signature bytes. The file must stand right behind
    // them on entry, or libpng takes the wrong bytes for the first chunk.
    png_set_sig_bytes(c->png, 8);
    /* no size claimed by the file beyond what its data can expand to:
     * deflate expands at most 1032-fold, a pixel takes at least one bit */
    const double bound = (static_cast<double>(c->filesize) + 1024) * 1032.0;
    const double pixels = bound * 8 < 2147483647.0 ? bound * 8 : 2147483647.0;
    // The same figure limits width and height separately. Their product is checked later in
    // pdf_process_PNG_data, when channels and bit depth are known.
    png_set_user_limits(c->png, static_cast<png_uint_32>(pixels),
                        static_cast<png_uint_32>(pixels));
    // Limits a single chunk, such as a compressed profile, to the same expansion bound. This has
    // to be set before png_read_info, which does the reading.
    png_set_chunk_malloc_max(c->png, static_cast<png_alloc_size_t>(bound));
    // Stops at the first image data chunk, so what follows reads only chunks that stand before the
    // pixels.
    png_read_info(c->png, c->info);
    png_get_IHDR(c->png, c->info, &c->width, &c->height, &c->bit_depth, &c->color_type,
                 &c->interlace, nullptr, nullptr);
    c->has_phys = png_get_pHYs(c->png, c->info, &c->res_x, &c->res_y, &c->phys_unit) != 0;
    c->aspect = png_get_pixel_aspect_ratio(c->png, c->info);
    png_color_16p bg = nullptr;
    if (png_get_bKGD(c->png, c->info, &bg) && bg != nullptr) {
        c->has_bkgd = pdc_true;
        // Copied because the pointer leads into memory of libpng, which restart and finish
        // release.
        c->bkgd = *bg;
    }
    png_colorp pal = nullptr;
    int npal = 0;
    if (png_get_PLTE(c->png, c->info, &pal, &npal) && pal != nullptr) {
        // The clamp keeps the copy within the 256 entries of the context's array. Without a PLTE
        // chunk n_palette stays 0, which pdf_process_PNG_data rejects for palette images.
        c->n_palette = npal > 256 ? 256 : npal;
        std::memcpy(c->palette, pal, sizeof(png_color) * static_cast<size_t>(c->n_palette));
    }
    png_bytep ta = nullptr;
    int nt = 0;
    png_color_16p tc = nullptr;
    // The chunk has two forms: one alpha byte for each palette index, or a single colour value for
    // grey and RGB. Both are copied into the context, and n_trans is above 0 in either form.
    if (png_get_tRNS(c->png, c->info, &ta, &nt, &tc)) {
        c->has_trans = pdc_true;
        c->n_trans = nt > 256 ? 256 : nt;
        if (ta != nullptr && c->color_type == PNG_COLOR_TYPE_PALETTE)
            std::memcpy(c->trans_alpha, ta, static_cast<size_t>(c->n_trans));
        if (tc != nullptr)
            c->trans_color = *tc;
    }
    png_charp name = nullptr;
    int comp = 0;
    // No copy is made here. When there is no profile the pointer is set to null, since restart
    // runs this stage a second time on the same context.
    if (!png_get_iCCP(c->png, c->info, &name, &comp, &c->icc, &c->icc_length))
        c->icc = nullptr;
    return 0;
}

/* the transformations and the row size they give */
struct png_transforms {
    pdc_bool strip16;
    // Not acted on by png_stage_transforms: libpng delivers the alpha and composite_alpha removes
    // it after the rows have been read.
    pdc_bool background;      /* composite the alpha away */
    // On the scale of the samples after strip16, so a 16-bit background is shifted down by 8 bits
    // when the samples are reduced.
    png_color_16 bg;
};

// Runs once for each reader, after png_stage_info and before rows are read. The transformations
// have to be requested before png_read_update_info, which applies them to the info structure.
int png_stage_transforms(png_ctx *c, const png_transforms *t)
{
    if (setjmp(png_jmpbuf(c->png)))
        return -1;
    if (t->strip16)
        png_set_strip_16(c->png);
    // Lets png_read_image run through the passes of an interlaced image by itself; for other
    // images it changes nothing.
    png_set_interlace_handling(c->png);
    png_read_update_info(c->png, c->info);
    // Has to follow the update, otherwise a 16-bit image with strip16 would report rows of twice
    // the real size.
    c->rowbytes = png_get_rowbytes(c->png, c->info);
    return 0;
}

// Reads the whole image and so needs one row pointer for each line of the height. It serves the
// interlaced images, whose rows are complete only after the last pass.
int png_stage_read(png_ctx *c, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(c->png)))
        return -1;
    png_read_image(c->png, rows);
    return 0;
}

// Reads the next n rows in file order, continuing where the previous call stopped. The caller
// keeps the sum of n within the image height, as png_strip_fill does through its next counter.
int png_stage_rows(png_ctx *c, png_bytepp rows, png_uint_32 n)
{
    if (setjmp(png_jmpbuf(c->png)))
        return -1;
    for (png_uint_32 i = 0; i < n; i++)
        png_read_row(c->png, rows[i], nullptr);
    return 0;
}

/* ---- data source: the rows of the slot's raster ---- */

void png_src_init(PDF *, PDF_data_source *src)
{
    // private_data is the image slot itself, so the slot must stay at its address while its source
    // is being read.
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    // Rewinds a raster held in memory. A strip source is not rewound by this, because
    // png_strips::next is left alone; reading the file again takes a new reader.
    img->info_png.cur_line = 0;
    src->buffer_length = img->info_png.rowbytes;
    src->next_byte = nullptr;
    src->bytes_available = 0;
}

int png_src_fill(PDF *, PDF_data_source *src)
{
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    pdf_png_info *s = &img->info_png;
    // The height of a slot can be negative, while the raster has as many rows as its absolute
    // value.
    const int h = static_cast<int>(img->height < 0 ? -img->height : img->height);
    // Ends the data after the first delivery and also when the slot has no raster. With 100 rows
    // of 300 bytes the first call hands out 30000 bytes and sets cur_line to 100, so the second
    // returns 0.
    if (s->cur_line >= h || s->raster == nullptr)
        return 0;
    /* the decoded rows lie in one block: all of them at once */
    src->next_byte = s->raster + static_cast<size_t>(s->cur_line) * s->rowbytes;
    src->bytes_available = static_cast<size_t>(h - s->cur_line) * s->rowbytes;
    s->cur_line = h;
    return 1;
}

void png_src_terminate(PDF *, PDF_data_source *) {}

/* ---- data source: a non-interlaced image read a strip of rows at a time
 * while it is written, so that memory stays at one strip ---- */

size_t composite_alpha(pdc_byte *raster, size_t rowbytes, size_t width, size_t height,
                       int colors, int bits, const png_color_16 &bg);
size_t split_alpha(pdc_byte *raster, size_t rowbytes, size_t width, size_t height, int colors,
                   int bits, pdc_byte *mask);
void key_mask(const pdc_byte *raster, size_t rowbytes, size_t width, size_t height, int colors,
              const pdc_ushort *key, pdc_byte *mask);

/* what a strip gives: the rows (composited when the transforms say so),
 * their colour samples without the alpha, the alpha alone, the alpha of
 * palette indices, or the stencil mask of the pixels that match the colour
 * key; a mask takes two passes over the file */
enum png_strip_mode { strip_rows, strip_colour, strip_alpha, strip_palette_alpha, strip_key };

// One object on the stack of pdf_process_PNG_data serves the mask slot first and the image slot
// afterwards. Both reach it through info_png.strips, which is set back to null once the slot has
// been written.
struct png_strips {
    png_ctx *c;
    const pdf_image *file;      /* the image whose file the strips come from */
    png_transforms t;
    // The sample size after strip16, so 8 for a reduced 16-bit image; components does not count
    // the alpha.
    int components, bits;
    // next is the first row not yet read. It moves in step with the libpng reader and may go back
    // to 0 only together with a new reader.
    png_uint_32 next, rows_per_strip;
    // The strip buffer is the raster of the image slot and rows points into it; neither is owned
    // by this structure.
    png_bytep buffer;
    png_bytepp rows;
    int mode;
    pdc_byte *mask;             /* width x rows_per_strip, for the split modes */
    const pdc_byte *alpha_table;
    const pdc_ushort *key;      /* the colour key, for strip_key */
    /* the colour rows kept while the alpha is split off, when the colour
     * is small enough to be compressed whole: the colour's own pass over
     * the file is then saved */
    pdc_byte *colour;
    // Bytes collected so far. pdf_process_PNG_data compares this with the expected size to learn
    // whether the pass delivered the complete colour.
    size_t colour_len;
};

// Reads the next strip, turns it into what the mode asks for and points the source at the result.
// The buffers are reused by the following call, so the consumer must be done with the bytes by
// then.
int png_strip_fill(PDF *p, PDF_data_source *src)
{
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    png_strips *s = static_cast<png_strips *>(img->info_png.strips);
    png_ctx *c = s->c;
    // After a failure the source stays at its end, so a damaged reader is not asked for more rows.
    if (s->next >= c->height || img->source_failed)
        return 0;
    // The last strip may be shorter: a height of 250 with 100 rows per strip gives 100, 100 and
    // 50.
    const png_uint_32 n =
        c->height - s->next < s->rows_per_strip ? c->height - s->next : s->rows_per_strip;
    // A failure looks like the end of data to the consumer. source_failed is what tells it apart,
    // and it is examined after pdf_put_image has returned.
    if (png_stage_rows(c, s->rows, n) == -1) {
        if (c->nomem)
            pdc_set_errmsg<PDC_E_MEM_OUT>(p->core, "libpng");
        else
            pdc_set_errmsg<PDF_E_CORRUPT_IMG_FILE>(p->core, "PNG", msgname(p, s->file));
        img->source_failed = pdc_true;
        return 0;
    }
    size_t rowbytes = c->rowbytes;
    src->next_byte = s->buffer;
    switch (s->mode) {
    case strip_rows:
        // Without compositing the rows go out as libpng delivered them, at c->rowbytes each.
        if (s->t.background)
            rowbytes = composite_alpha(s->buffer, c->rowbytes, c->width, n, s->components,
                                       s->bits, s->t.bg);
        break;
    case strip_colour:
    case strip_alpha:
        // Afterwards the buffer starts with tightly packed colour rows and the mask holds one
        // alpha byte per pixel. strip_colour ignores the mask, strip_alpha delivers it.
        rowbytes = split_alpha(s->buffer, c->rowbytes, c->width, n, s->components, s->bits,
                               s->mask);
        if (s->mode == strip_alpha && s->colour != nullptr) {
            // Taken after the split, so the kept rows contain no alpha. Strip by strip they add up
            // to the colour_size computed in pdf_process_PNG_data.
            std::memcpy(s->colour + s->colour_len, s->buffer, rowbytes * n);
            s->colour_len += rowbytes * n;
        }
        if (s->mode == strip_alpha) {
            src->next_byte = s->mask;
            rowbytes = c->width;
        }
        break;
    case strip_key:
        // Images with a colour key have no alpha channel and key_mask only reads them, so the rows
        // in the buffer are already the final colour samples.
        key_mask(s->buffer, c->rowbytes, c->width, n, s->components, s->key, s->mask);
        if (s->colour != nullptr) {
            std::memcpy(s->colour + s->colour_len, s->buffer, rowbytes * n);
            s->colour_len += rowbytes * n;
        }
        src->next_byte = s->mask;
        // One bit per pixel, padded to a whole byte: a width of 10 takes 2 bytes per row.
        rowbytes = (c->width + 7) / 8;
        break;
    default: {
        // The remaining mode, strip_palette_alpha: several indices can share a byte, for instance
        // 4 of them at 2 bits. pdf_process_PNG_data has checked that the depth divides 8.
        const int bits = s->bits, per = 8 / bits;
        const unsigned lowmask = (1u << bits) - 1;
        for (png_uint_32 y = 0; y < n; y++) {
            const pdc_byte *r = s->rows[y];
            pdc_byte *a = s->mask + static_cast<size_t>(y) * c->width;
            for (png_uint_32 x = 0; x < c->width; x++) {
                // The leftmost pixel sits in the highest bits. With 2 bits and x = 5 the index is
                // in byte 1, and the shift is 8 - 2 * 2 = 4, which selects bits 5 and 4.
                const int sh = 8 - bits * static_cast<int>(x % per + 1);
                a[x] = s->alpha_table[(r[x / per] >> sh) & lowmask];
            }
        }
        src->next_byte = s->mask;
        rowbytes = c->width;
        break;
    }
    }
    s->next += n;
    src->bytes_available = rowbytes * n;
    return 1;
}

/* A DeviceGray 8-bit soft mask of the parent's size from width x height
 * bytes, or with stencil a 1-bit stencil mask from rows of (width + 7) / 8
 * bytes (taken over by the new slot), written at once; the parent owns it.
 * The mask slot holds copies of what it keeps: nothing is shared with the
 * parent. */
void write_soft_mask(PDF *p, int im, pdc_byte *alpha, png_strips *strips = nullptr,
                     bool stencil = false)
{
    pdc_core *pdc = p->core;
    // Reserving comes first because it can move the slot table; pointers to slots held by the
    // caller are stale afterwards and have to be fetched again.
    const int mk = pdf_reserve_image_slot(p);
    pdf_image *img = pdf_get_image(p, im);   /* the table may have moved */
    pdf_image *m = pdf_get_image(p, mk);
    m->width = img->width;
    m->height = img->height;
    m->width_option = img->width_option;
    m->height_option = img->height_option;
    m->orientation = img->orientation;
    m->mirror_y = img->mirror_y;
    m->bpc = stencil ? 1 : 8;
    m->components = 1;
    m->colorspace = DeviceGray;
    m->ignoremask = pdc_true;
    m->imagemask = stencil;
    m->type = pdf_img_raw;
    m->compression = pdf_comp_none;
    m->use_raw = pdc_false;
    // An image named a.png gets a mask named a.png.mask. The mask slot receives its own duplicate
    // of the string.
    const std::string name = std::string(img->filename != nullptr ? img->filename : "") + ".mask";
    m->filename = pdc_strdup(pdc, name.c_str());
    // From here the block belongs to the mask slot and is freed below. Callers therefore clear
    // their own pointer before the call; in strip mode alpha is null and the strip's mask buffer
    // stays with the caller.
    m->info_png.raster = alpha;
    // With strips the fill function reports its own byte counts, which agree with this size for
    // both kinds of mask.
    m->info_png.rowbytes =
        stencil ? (static_cast<size_t>(img->width) + 7) / 8 : static_cast<size_t>(img->width);
    m->src = PDF_data_source{};
    m->info_png.strips = strips;
    m->src.init = png_src_init;
    // With strips the file is decoded while pdf_put_image runs, so the reader has to be alive and
    // positioned at the first unread row.
    m->src.fill = strips != nullptr ? png_strip_fill : png_src_fill;
    m->src.terminate = png_src_terminate;
    m->src.private_data = m;
    m->in_use = pdc_true;
    // Links the parent to its mask before the mask is written; the parent itself is written later
    // by pdf_process_PNG_data.
    img->mask_handle = mk;
    img->mask_owned = pdc_true;
    pdf_put_image(p, mk, pdc_true, pdc_true);
    // Fetched again because the table may have moved while the image was being put.
    m = pdf_get_image(p, mk);
    pdc_free(pdc, m->info_png.raster);
    m->info_png.raster = nullptr;
    // The strips object lives on the caller's stack, so the slot must not keep a pointer to it.
    m->info_png.strips = nullptr;
    // A read error during the mask's pass is recorded in the mask slot. It is copied to the
    // parent, which is where the caller looks.
    if (m->source_failed)
        pdf_get_image(p, im)->source_failed = pdc_true;
}

// Returns true with the error message set when the output cannot carry a soft mask. It is asked
// for alpha channels and palette transparency, but not for colour keys, whose mask is a stencil.
bool softmask_refused(PDF *p, const pdf_image *img)
{
    pdc_core *pdc = p->core;
    if (p->document->pdfa != 0) {
        pdc_set_errmsg<PDF_E_SOFT_MASK_IMG_NOT_ALLOWED_PDFA>(pdc, msgname(p, img));
        return true;
    }
    // The same range in which palette transparency falls back to a single masked index, so such a
    // palette image does not fail here.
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

/* Splits interleaved colour and alpha rows: the colour samples are
 * compacted in place, the alpha (its high byte for 16 bits) goes to the
 * mask.  Returns the colour row bytes. */
size_t split_alpha(pdc_byte *raster, size_t rowbytes, size_t width, size_t height, int colors,
                   int bits, pdc_byte *mask)
{
    // Images with alpha have 8 or 16 bits per sample in PNG, so two sizes are enough.
    const size_t bps = bits == 16 ? 2 : 1;
    const size_t pix = bps * static_cast<size_t>(colors + 1);
    const size_t crow = bps * static_cast<size_t>(colors) * width;
    for (size_t y = 0; y < height; y++) {
        // With 8-bit RGB and a width of 2, input rows are 8 bytes and output rows 6. Row 1 is read
        // from offset 8 and written to offset 6, so going forward never overwrites unread pixels.
        const pdc_byte *in = raster + y * rowbytes;
        pdc_byte *out = raster + y * crow;   /* never ahead of the input */
        pdc_byte *a = mask + y * width;
        if (bps == 1 && colors == 3) {   /* the common cases without a call per pixel */
            for (size_t x = 0; x < width; x++, in += 4, out += 3) {
                // The samples are held in locals because input and output overlap; at the first
                // pixel of the raster they are the same bytes.
                const pdc_byte r = in[0], g = in[1], b = in[2];
                a[x] = in[3];
                out[0] = r;
                out[1] = g;
                out[2] = b;
            }
            continue;
        }
        if (bps == 1 && colors == 1) {
            for (size_t x = 0; x < width; x++, in += 2) {
                a[x] = in[1];
                out[x] = in[0];
            }
            continue;
        }
        for (size_t x = 0; x < width; x++) {
            const pdc_byte *px = in + x * pix;
            // PNG stores 16-bit samples high byte first, so an alpha of 0x80FF enters the 8-bit
            // mask as 0x80.
            a[x] = px[bps * static_cast<size_t>(colors)];
            // Source and target can overlap: for 16-bit RGB, pixel 1 of the first row moves from
            // bytes 8-13 to bytes 6-11. memcpy would not be allowed here.
            std::memmove(out + x * bps * static_cast<size_t>(colors), px,
                         bps * static_cast<size_t>(colors));
        }
    }
    return crow;
}

/* The stencil mask of rows of 16-bit samples: a bit set (masked out) for
 * each pixel whose samples all equal the colour key, the leftmost pixel in
 * the most significant bit. */
void key_mask(const pdc_byte *raster, size_t rowbytes, size_t width, size_t height, int colors,
              const pdc_ushort *key, pdc_byte *mask)
{
    const size_t n = static_cast<size_t>(colors);
    const size_t mrow = (width + 7) / 8;
    // Room for three samples of two bytes, so colors must not exceed 3.
    pdc_byte k[6];
    for (size_t i = 0; i < n; i++) {
        // The key is laid out high byte first like the samples, 0x1234 as 12 34, so a whole pixel
        // can be compared with one memcmp.
        k[2 * i] = static_cast<pdc_byte>(key[i] >> 8);
        k[2 * i + 1] = static_cast<pdc_byte>(key[i] & 0xFF);
    }
    for (size_t y = 0; y < height; y++) {
        const pdc_byte *in = raster + y * rowbytes;
        pdc_byte *m = mask + y * mrow;
        // Starts with nothing masked out, and leaves the padding bits of the last byte at 0.
        std::memset(m, 0, mrow);
        // A match at x = 10 sets the bit 0x80 >> 2 = 0x20 in byte 1. The raster is only read, so
        // the caller can still write it as the colour image.
        for (size_t x = 0; x < width; x++, in += 2 * n)
            if (std::memcmp(in, k, 2 * n) == 0)
                m[x / 8] = static_cast<pdc_byte>(m[x / 8] | (0x80 >> (x % 8)));
    }
}

/* Composites interleaved colour and alpha rows onto the background in the
 * stored (not linearised) values and compacts them to their colour
 * samples, as viewers show a transparent image on that colour.  Returns
 * the colour row bytes. */
size_t composite_alpha(pdc_byte *raster, size_t rowbytes, size_t width, size_t height,
                       int colors, int bits, const png_color_16 &bg)
{
    const unsigned max = bits == 16 ? 65535u : 255u;
    // A grey image takes its background from the gray member and uses bgv[0] alone.
    const unsigned bgv[3] = {colors == 1 ? bg.gray : bg.red, bg.green, bg.blue};
    const size_t bps = bits == 16 ? 2 : 1;
    const size_t n = static_cast<size_t>(colors);
    const size_t crow = bps * n * width;
    auto get = [bps](const pdc_byte *q) -> unsigned {
        return bps == 2 ? (static_cast<unsigned>(q[0]) << 8 | q[1]) : q[0];
    };
    for (size_t y = 0; y < height; y++) {
        const pdc_byte *in = raster + y * rowbytes;
        pdc_byte *out = raster + y * crow;   /* never ahead of the input */
        for (size_t x = 0; x < width; x++) {
            const pdc_byte *px = in + x * bps * (n + 1);
            // The alpha is the last sample of the pixel and has the same width as the colour
            // samples.
            const unsigned a = get(px + bps * n);
            unsigned v[3];
            // Weighted mean with rounding. For 8 bits, a sample of 100 with alpha 128 on
            // background 255 gives (100 * 128 + 255 * 127 + 127) / 255 = 177. Alpha 0 yields the
            // background, full alpha the sample. The background is clamped since its 16-bit field
            // can hold more than an 8-bit maximum.
            for (size_t k = 0; k < n; k++)
                v[k] = static_cast<unsigned>(
                    (static_cast<unsigned long long>(get(px + bps * k)) * a +
                     static_cast<unsigned long long>(bgv[k] > max ? max : bgv[k]) * (max - a) +
                     max / 2) / max);
            for (size_t k = 0; k < n; k++) {
                pdc_byte *o = out + (x * n + k) * bps;
                if (bps == 2) {
                    // Written high byte first, the order in which the samples were read.
                    o[0] = static_cast<pdc_byte>(v[k] >> 8);
                    o[1] = static_cast<pdc_byte>(v[k]);
                } else {
                    o[0] = static_cast<pdc_byte>(v[k]);
                }
            }
        }
    }
    return crow;
}

/* What an image held whole in memory (interlaced, or with a mask split
 * off) may take: a generous multiple of the file, beyond which it is
 * refused as too large. */
double whole_image_budget(pdc_off_t filesize)
{
    // A file of 1 MiB may take 64 + 256 = 320 MiB. The constant part lets small files with well
    // compressed pictures through.
    return static_cast<double>(filesize) * 64.0 + static_cast<double>(256 << 20);
}

}  // namespace

// On a match the file is left behind the signature, where png_stage_info expects it. Otherwise,
// also when it is shorter than 8 bytes, it is set back to the start.
pdc_bool pdf_is_PNG_file(PDF *p, pdc_file *fp)
{
    pdc_logg_cond(p->core, 1, trc_image, "\tChecking image type PNG...\n");
    png_byte sig[8];
    if (pdc_fread(sig, 1, 8, fp) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
        pdc_fseek(fp, 0, SEEK_SET);
        return pdc_false;
    }
    return pdc_true;
}

void pdf_cleanup_png(PDF *p, pdf_image *img)
{
    pdc_free(p->core, img->info_png.raster);
    // Resetting the whole record also drops the strips pointer, and a repeated call finds no
    // raster left to free.
    img->info_png = pdf_png_info{};
}

// Returns im once the image and its mask, if it has one, are written, and -1 when the image is
// refused or damaged. Exceptions are passed on after the cleanup. It reads the header, settles
// colour space and transparency, checks the sizes, writes the mask first and then the image.
int pdf_process_PNG_data(PDF *p, int im)
{
    pdc_core *pdc = p->core;
    pdf_image *img = pdf_get_image(p, im);

    // Zeroed, since the stages only set the flags and counts they find in the file. It is on the
    // heap because libpng keeps the pointer and finish releases it.
    png_ctx *c = static_cast<png_ctx *>(pdc_calloc(pdc, sizeof(png_ctx), "pdf_process_PNG_data"));
    c->p = p;
    c->fp = img->fp;
    c->filesize = pdc_file_size(img->fp);
    // The context is passed twice, as error pointer and as memory pointer; the hooks fetch it back
    // through png_get_error_ptr and png_get_mem_ptr.
    c->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, c, png_error_hook,
                                      png_warning_hook, c, png_malloc_hook, png_free_hook);
    if (c->png != nullptr)
        c->info = png_create_info_struct(c->png);
    png_bytepp rows = nullptr;
    pdc_byte *mask = nullptr;
    pdc_byte *colour = nullptr;   /* colour rows kept from a soft mask's pass */
    int result = -1;

    // The single way out for every path, to be run once because it frees the context. It covers
    // what this function still owns; blocks handed to a slot are represented by null pointers
    // here.
    auto finish = [&]() {
        // The reader goes first: destroying it calls png_free_hook, which still needs the context.
        if (c->png != nullptr)
            png_destroy_read_struct(&c->png, c->info != nullptr ? &c->info : nullptr, nullptr);
        pdc_free(pdc, c);
        pdc_free(pdc, rows);
        pdc_free(pdc, mask);
        pdc_free(pdc, colour);
        // On failure the raster in the slot is released as well. The slot is looked up again
        // because a mask may have been reserved in between.
        if (result == -1) {
            img = pdf_get_image(p, im);
            pdf_cleanup_png(p, img);
        }
        return result;
    };
    // The message is set before finish, since finish frees the context that holds nomem.
    auto corrupt = [&]() {
        if (c->nomem)
            pdc_set_errmsg<PDC_E_MEM_OUT>(pdc, "libpng");
        else
            pdc_set_errmsg<PDF_E_CORRUPT_IMG_FILE>(pdc, "PNG", msgname(p, img));
        return finish();
    };

    if (c->png == nullptr || c->info == nullptr) {
        // This stands before the try block, so raising the exception does not lead to a second
        // finish.
        finish();
        pdf_raise<PDC_E_MEM_OUT>(pdc, "pdf_process_PNG_data");
    }
    pdc_fseek(img->fp, 0, SEEK_SET);
    // Besides checking, this moves the file to byte 8, as png_set_sig_bytes presupposes.
    if (!pdf_is_PNG_file(p, img->fp)) {
        pdc_set_errmsg<PDC_E_DOES_NOT_APPEAR>(pdc, msgname(p, img), "PNG");
        return finish();
    }

    // Library calls below can throw; the handler at the end releases everything and throws again.
    try {
        if (png_stage_info(c) == -1)
            return corrupt();

        const pdc_off_t filesize = pdc_file_size(img->fp);
        img->width = c->width;
        img->height = c->height;
        img->bpc = c->bit_depth;
        pdc_logg_cond(pdc, 5, trc_image, "\tbpc=%d\n", c->bit_depth);
        pdc_logg_cond(pdc, 5, trc_image, "\tPNG color type=%d\n", c->color_type);
        const int compat = pdc_get_compatibility(p->output);
        const bool has_alpha = (c->color_type & PNG_COLOR_MASK_ALPHA) != 0;

        png_transforms t{};
        // 16-bit samples are available from PDF 1.5 on. From here img->bpc is the depth that is
        // written, while c->bit_depth stays that of the file.
        if (c->bit_depth == 16 && compat < PDF_1_5) {
            pdc_logg_cond(pdc, 5, trc_image, "\tReducing 16-bit to 8-bit for PDF < 1.5\n");
            t.strip16 = pdc_true;
            img->bpc = 8;
        }

        if (img->ignoremask && has_alpha) {
            t.background = pdc_true;
            // t was zero-initialised, so leaving t.bg alone means black.
            if (img->imagemask) {
                pdc_logg_cond(pdc, 5, trc_image,
                              "\tignoremask: using black background for alpha channel of mask\n");
            } else if (c->has_bkgd) {
                pdc_logg_cond(pdc, 5, trc_image,
                              "\tignoremask: using background color (%d, %d, %d) from image\n",
                              c->bkgd.red, c->bkgd.green, c->bkgd.blue);
                t.bg = c->bkgd;
                // The rows arrive as 8-bit samples, so 0xFFFF has to become 0xFF to mean the same
                // brightness.
                if (t.strip16) {
                    t.bg.red >>= 8;
                    t.bg.green >>= 8;
                    t.bg.blue >>= 8;
                    t.bg.gray >>= 8;
                }
            } else {
                pdc_logg_cond(pdc, 5, trc_image, "\tignoremask: using white background\n");
                // The largest sample value after reduction: 255 for 8 bits, 65535 for 16.
                const png_uint_16 max =
                    static_cast<png_uint_16>((1u << (t.strip16 ? 8 : c->bit_depth)) - 1);
                t.bg.red = t.bg.green = t.bg.blue = t.bg.gray = max;
            }
            pdc_logg_cond(pdc, 5, trc_image, "\tignoremask: stripping alpha channel\n");
        }

        // Looked up before the switch fills in a default colour space, so a null pointer keeps
        // meaning that the caller chose none.
        const pdf_colorspace *optcs =
            img->colorspace >= 0 ? pdf_get_colorspace(p, img->colorspace) : nullptr;
        switch (c->color_type) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            img->components = 1;
            if (img->colorspace < 0)
                img->colorspace = DeviceGray;
            break;
        case PNG_COLOR_TYPE_RGB:
        case PNG_COLOR_TYPE_RGB_ALPHA:
            img->components = 3;
            if (img->colorspace < 0)
                img->colorspace = DeviceRGB;
            break;
        case PNG_COLOR_TYPE_PALETTE:
            // A pixel is one index, whatever the number of components in the palette's colours.
            img->components = 1;
            if (optcs != nullptr && optcs->type == ICCBased) {
                pdc_logg_cond(pdc, 5, trc_image,
                              "\tICC profile not allowed for PNG image with palette\n");
                pdc_set_errmsg<PDF_E_ICC_PROF_IMG>(pdc, msgname(p, img));
                return finish();
            }
            // Without a palette the indices have no meaning, so the file counts as damaged.
            if (c->n_palette == 0)
                return corrupt();
            break;
        default:
            return corrupt();
        }

        if (img->imagemask) {
            if (img->components != 1) {
                pdc_set_errmsg<PDF_E_IMG_NOT_SUITABLE_MASK_MORE>(pdc, msgname(p, img));
                return finish();
            }
            if (compat == PDF_1_3 && c->bit_depth != 1) {
                pdc_set_errmsg<PDF_E_IMG_MORE_BIT>(pdc, msgname(p, img));
                return finish();
            }
            // A stencil has one bit per pixel; deeper images go on as ordinary grey ones and so
            // keep their intermediate values.
            if (c->bit_depth != 1)
                img->imagemask = pdc_false;
            img->colorspace = DeviceGray;
        }

        /* resolution */
        if (c->has_phys && c->res_x != 0 && c->res_y != 0) {
            // Pixels per metre times 0.0254 give pixels per inch: 2835 becomes about 72.
            img->dpi_x = c->res_x * 0.0254;
            img->dpi_y = c->res_y * 0.0254;
        } else {
            // Without a usable resolution libpng reports an aspect ratio of 0, which leaves both
            // values at zero.
            const double r = c->aspect;
            img->dpi_y = -r;
            img->dpi_x = r != 0 ? -1 : 0;
        }

        /* transparency of palette, grey and RGB images */
        bool palette_mask = false;
        bool key_stencil = false;
        pdc_ushort key[3] = {0, 0, 0};   /* its colour key, kept off the slot table */
        // Filled only when palette_mask is set. The strips keep a pointer to it, so it has to live
        // until the image is written.
        pdc_byte alpha_table[256];
        if (!img->ignoremask && c->has_trans && c->n_trans > 0) {
            pdc_logg_cond(pdc, 5, trc_image, "\tfetching tRNS chunk\n");
            pdc_logg_cond(pdc, 5, trc_image, "\tTotal index number=%d\n", c->n_trans);
            // The key is reduced like the samples it is compared with: 0x1234 becomes 0x12 under
            // strip16.
            const int shift = t.strip16 ? 8 : 0;
            if (c->color_type == PNG_COLOR_TYPE_GRAY) {
                img->transparent = pdc_true;
                img->transval[0] = static_cast<pdc_ushort>(c->trans_color.gray >> shift);
            } else if (c->color_type == PNG_COLOR_TYPE_RGB) {
                img->transparent = pdc_true;
                img->transval[0] = static_cast<pdc_ushort>(c->trans_color.red >> shift);
                img->transval[1] = static_cast<pdc_ushort>(c->trans_color.green >> shift);
                img->transval[2] = static_cast<pdc_ushort>(c->trans_color.blue >> shift);
            }
            // img->bpc already reflects strip16, so a 16-bit file reduced to 8 bits keeps its
            // colour key.
            if (img->transparent && img->bpc == 16 && !img->imagemask) {
                /* a stencil mask made from the samples instead */
                img->transparent = pdc_false;
                key_stencil = true;
                std::memcpy(key, img->transval, sizeof key);
            } else if (c->color_type == PNG_COLOR_TYPE_PALETTE) {
                // Counts the entries that are not fully opaque, and notes the last of them and the
                // first one below 128. Alpha values 255, 0, 255 give below = 1 and single = 1; 0,
                // 100, 200 give below = 3 and first128 = 0.
                int below = 0, single = -1, first128 = -1;
                for (int i = 0; i < c->n_trans; i++)
                    if (c->trans_alpha[i] < 255) {
                        below++;
                        single = i;
                        if (first128 < 0 && c->trans_alpha[i] < 128)
                            first128 = i;
                    }
                /* entries that are all opaque mask nothing */
                if (below == 1) {
                    pdc_logg_cond(pdc, 5, trc_image,
                                  "\toptimizing trns palette:\n\t\tsingle transparent value "
                                  "found in palette slot %d\n", single);
                    img->transparent = pdc_true;
                    img->transval[0] = static_cast<pdc_ushort>(single);
                } else if (below > 1) {
                    // These outputs allow no soft mask, so one masked index stands for the whole
                    // table: the first with alpha below 128, else index 0.
                    if (p->document->pdfx >= 1 && p->document->pdfx <= 3) {
                        img->transparent = pdc_true;
                        img->transval[0] = static_cast<pdc_ushort>(first128 < 0 ? 0 : first128);
                    } else {
                        for (int i = 0; i < 256; i++) {
                            // Indices past the end of tRNS are opaque. Filling 256 entries means
                            // that an index of up to 8 bits always finds a value, even one beyond
                            // the palette.
                            alpha_table[i] = i < c->n_trans ? c->trans_alpha[i] : 255;
                            pdc_logg_cond(pdc, 5, trc_image, "\tindex plate[%d]=%d\n", i,
                                          alpha_table[i]);
                        }
                        palette_mask = true;
                    }
                }
            }
        }

        /* ICC profile of the file */
        int icc_handle = -1;
        // A profile chosen by the caller takes precedence over the one embedded in the file.
        if (optcs != nullptr && optcs->type == ICCBased) {
            icc_handle = optcs->word;
        } else if (img->honoriccprofile && c->icc != nullptr && c->icc_length > 0 &&
                   !img->imagemask && (optcs == nullptr || optcs->type != Separation)) {
            // Has to happen while the first reader exists, because c->icc points into its memory.
            const int h = pdf_write_embedded_icc(p, c->icc, c->icc_length, img->filename,
                                                 pdc_false);
            if (h == -1) {
                // With PDF/A or PDF/X output a damaged profile fails the image; otherwise it is
                // dropped and the device colour space is used.
                if (p->document->pdfa != 0 || p->document->pdfx != 0)
                    return finish();
                img->honoriccprofile = 0;
                pdc_warning(pdc, -1, nullptr, nullptr, nullptr, nullptr);
                pdc_logg_cond(pdc, 1, trc_image,
                              "\tEmbedded ICC profile in image '%s' is damaged; ignored\n",
                              img->filename);
            } else {
                icc_handle = h;
            }
        }
        int icc_cs = -1;
        if (icc_handle != -1) {
            // A profile must describe as many components as a pixel has, for example 3 for RGB.
            // Palette images are left out, since their pixel is a single index.
            if (c->color_type != PNG_COLOR_TYPE_PALETTE &&
                pdf_get_icc_components(p, icc_handle) != img->components) {
                pdc_set_errmsg<PDF_E_ICC_PROF_IMG>(pdc, msgname(p, img));
                return finish();
            }
            // The palette entries are RGB triples, so a profile with another number of components
            // is ignored.
            if (c->color_type == PNG_COLOR_TYPE_PALETTE && pdf_get_icc_components(p, icc_handle) != 3)
                icc_handle = -1;
            else {
                pdf_colorspace cs;
                cs.type = ICCBased;
                cs.word = icc_handle;
                icc_cs = pdf_add_colorspace(p, cs, pdc_false);
                // For a palette image the profile becomes the base of the Indexed colour space
                // below instead of replacing it.
                if (c->color_type != PNG_COLOR_TYPE_PALETTE)
                    img->colorspace = icc_cs;
            }
        }

        if (c->color_type == PNG_COLOR_TYPE_PALETTE) {
            if (img->imagemask) {
                pdc_logg_cond(pdc, 5, trc_image, "\tForcing DeviceGray for use as mask\n");
                img->colorspace = DeviceGray;
            } else if (optcs == nullptr || optcs->type != Separation) {
                pdf_colorspace cs;
                cs.type = Indexed;
                cs.word = icc_cs >= 0 ? icc_cs : DeviceRGB;
                cs.palette_size = c->n_palette;
                // A flat table of RGB bytes: entry 2 occupies bytes 6 to 8.
                cs.palette.resize(static_cast<size_t>(c->n_palette) * 3);
                for (int i = 0; i < c->n_palette; i++) {
                    cs.palette[3 * i] = c->palette[i].red;
                    cs.palette[3 * i + 1] = c->palette[i].green;
                    cs.palette[3 * i + 2] = c->palette[i].blue;
                }
                img->colorspace = pdf_add_colorspace(p, cs, pdc_false);
            }
        }

        if (!pdf_check_image_colorspace(p, img))
            return finish();

        {
            /* the decoded size as the header gives it, before libpng
             * allocates its rows */
            const int channels = c->color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                 : c->color_type == PNG_COLOR_TYPE_RGB     ? 3
                                 : c->color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                               : 1;
            // Worked out in double so that large dimensions cannot wrap around. It uses the depth
            // in the file, as that is what has to be decompressed.
            const double row = (static_cast<double>(c->width) * channels * c->bit_depth + 7) / 8;
            if (row * c->height > (static_cast<double>(filesize) + 1024) * 1032.0)
                return corrupt();
        }
        if (png_stage_transforms(c, &t) == -1)
            return corrupt();
        pdc_logg_cond(pdc, 5, trc_image, "\trowbytes=%ld\n", static_cast<long>(c->rowbytes));

        const double total = static_cast<double>(c->rowbytes) * c->height;
        // Checked before the row count and buffer sizes are computed from the same numbers.
        if (total > 2147483647.0) {
            pdc_set_errmsg<PDF_E_IMG_X_CANT>(pdc, "PNG", msgname(p, img),
                                             pdc_errprintf(pdc, "%u", c->width),
                                             pdc_errprintf(pdc, "%u", c->height));
            return finish();
        }
        /* deflate expands at most 1032-fold: larger claims are damage */
        if (total > (static_cast<double>(filesize) + 1024) * 1032.0)
            return corrupt();

        // Refusing here avoids allocating rows and reserving a mask slot for an image that cannot
        // be written.
        if (has_alpha && !img->ignoremask && softmask_refused(p, img))
            return finish();
        if (palette_mask && softmask_refused(p, img))
            return finish();

        /* the rows of a non-interlaced image are read while it is written
         * (a soft mask first, in a pass of its own); interlaced ones are
         * held whole */
        bool streamed = c->interlace == PNG_INTERLACE_NONE;
        png_strips strips{};
        if (!streamed && total > whole_image_budget(filesize)) {
            pdc_set_errmsg<PDF_E_IMG_X_CANT>(pdc, "PNG", msgname(p, img),
                                             pdc_errprintf(pdc, "%u", c->width),
                                             pdc_errprintf(pdc, "%u", c->height));
            return finish();
        }
        // A strip takes about 256 KiB: rows of 3000 bytes give 87 rows. A row longer than that
        // would give 0 and is raised to 1; a low image is limited to its height.
        const png_uint_32 nrows =
            streamed ? std::clamp<png_uint_32>(
                           static_cast<png_uint_32>((256 << 10) / (c->rowbytes > 0 ? c->rowbytes : 1)),
                           1, c->height > 0 ? c->height : 1)
                     : c->height;
        const size_t size = c->rowbytes * nrows;
        // Kept in the slot, so a failure releases it through pdf_cleanup_png. For a streamed image
        // it is just the strip buffer.
        img->info_png.raster =
            static_cast<pdc_byte *>(pdc_calloc(pdc, size > 0 ? size : 1, "pdf_process_PNG_data"));
        img->info_png.rowbytes = c->rowbytes;
        rows = static_cast<png_bytepp>(
            pdc_malloc(pdc, sizeof(png_bytep) * (nrows > 0 ? nrows : 1), "pdf_process_PNG_data"));
        for (png_uint_32 y = 0; y < nrows; y++)
            rows[y] = img->info_png.raster + y * c->rowbytes;
        if (streamed) {
            pdc_logg_cond(pdc, 5, trc_image, "\tfetching image data in strips of %u rows\n",
                          nrows);
            strips.c = c;
            strips.file = img;
            strips.t = t;
            strips.components = img->components;
            strips.bits = t.strip16 ? 8 : c->bit_depth;
            strips.rows_per_strip = nrows;
            strips.buffer = img->info_png.raster;
            strips.rows = rows;
            strips.mode = strip_rows;
            strips.alpha_table = alpha_table;
            img->info_png.strips = &strips;
        }
        /* the second pass over the file, for the colour after its mask */
        auto restart = [&]() -> bool {
            // A reader that has consumed rows cannot go back, so a new one is made. This also
            // invalidates c->icc, which png_stage_info fetches again.
            png_destroy_read_struct(&c->png, &c->info, nullptr);
            c->failed = pdc_false;
            // Otherwise the requests of both passes would count against one allowance and a valid
            // file could be refused.
            c->allocated = 0;
            c->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, c, png_error_hook,
                                              png_warning_hook, c, png_malloc_hook,
                                              png_free_hook);
            if (c->png != nullptr)
                c->info = png_create_info_struct(c->png);
            if (c->png == nullptr || c->info == nullptr)
                return false;
            img = pdf_get_image(p, im);
            pdc_fseek(img->fp, 0, SEEK_SET);
            // The same steps in the same order as in the first pass, so c->rowbytes again matches
            // the strip buffer.
            return pdf_is_PNG_file(p, img->fp) && png_stage_info(c) == 0 &&
                   png_stage_transforms(c, &t) == 0;
        };
        if (streamed && ((has_alpha && !img->ignoremask) || palette_mask || key_stencil)) {
            const int bits = t.strip16 ? 8 : c->bit_depth;
            // The unpacking in png_strip_fill divides 8 by the depth, so 1, 2, 4 and 8 are
            // accepted.
            if (palette_mask && (bits > 8 || 8 % bits != 0))
                return corrupt();
            pdc_logg_cond(pdc, 5, trc_image, palette_mask ? "\tprocessing trns palette\n"
                                                          : "\tfetching image data\n");
            // One byte per pixel is the largest need among the modes; the stencil uses an eighth
            // of it. The extra byte avoids a request for nothing.
            mask = static_cast<pdc_byte *>(pdc_malloc(
                pdc, static_cast<size_t>(c->width) * nrows + 1, "pdf_proc_PNG_alpha"));
            strips.mask = mask;
            strips.mode = palette_mask ? strip_palette_alpha : key_stencil ? strip_key : strip_alpha;
            strips.key = key;
            // Size of the tightly packed colour: 1000 x 500 pixels of 8-bit RGB make 1500000
            // bytes.
            const size_t colour_size = static_cast<size_t>(c->width) * c->height *
                                       static_cast<size_t>(img->components) *
                                       (bits == 16 ? 2 : 1);
            // Palette images are left out because their mode does not collect the rows.
            if (!palette_mask && colour_size <= PDC_WHOLE_MAX) {
                colour = static_cast<pdc_byte *>(
                    pdc_malloc(pdc, colour_size + 1, "pdf_proc_PNG_alpha"));
                strips.colour = colour;
            }
            // During this pass the strips belong to the mask slot.
            img->info_png.strips = nullptr;
            write_soft_mask(p, im, nullptr, &strips, key_stencil);
            img = pdf_get_image(p, im);
            // png_strip_fill has already set the message, so finish is called directly and not
            // through corrupt.
            if (img->source_failed)
                return finish();
            pdc_logg_cond(pdc, 5, trc_image,
                          key_stencil                   ? "\tContain colour key.\n"
                          : !palette_mask               ? "\tContain Gray alpha channel.\n"
                          : c->n_palette <= c->n_trans ? "\tContain platte+trns(fully).\n"
                                                        : "\tContain platte+trns(partially).\n");
            // Equal sizes show that the pass ran to the last row. If the consumer stopped earlier,
            // the kept part is useless and the file is read again.
            if (colour != nullptr && strips.colour_len == colour_size) {
                /* the colour is at hand whole */
                pdc_free(pdc, img->info_png.raster);
                // The slot takes over the kept colour in place of the strip buffer. strips.buffer
                // and rows now refer to freed memory; clearing streamed selects png_src_fill,
                // which does not touch them.
                img->info_png.raster = colour;
                // Rows without alpha: 1500000 bytes over 500 lines are 3000 each.
                img->info_png.rowbytes = colour_size / (c->height > 0 ? c->height : 1);
                colour = nullptr;
                streamed = false;
            } else {
                pdc_free(pdc, colour);
                colour = nullptr;
                if (!restart())
                    return corrupt();
                strips.next = 0;
                // After an alpha mask the rows still contain the alpha and must be split again;
                // palette and colour key rows can be written as they are.
                strips.mode = palette_mask || key_stencil ? strip_rows : strip_colour;
                img->info_png.strips = &strips;
            }
        }

        // Here the interlaced images are decoded; the first two branches have nothing left to
        // read. The mode of an interlaced image is still strip_rows, the zero value, so the second
        // branch does not catch it.
        if (streamed) {
            /* read while written */
        } else if (strips.mode == strip_alpha || strips.mode == strip_key) {
            /* the colour was kept from the mask's pass */
        } else if (key_stencil) {
            pdc_logg_cond(pdc, 5, trc_image, "\tfetching image data\n");
            if (png_stage_read(c, rows) == -1)
                return corrupt();
            mask = static_cast<pdc_byte *>(pdc_malloc(
                pdc, (static_cast<size_t>(c->width) + 7) / 8 * c->height + 1, "pdf_proc_PNG_alpha"));
            key_mask(img->info_png.raster, c->rowbytes, c->width, c->height, img->components, key,
                     mask);
            // Cleared before the call because the mask slot takes the block over. If the call
            // throws, finish must not free it as well.
            pdc_byte *m = mask;
            mask = nullptr;
            write_soft_mask(p, im, m, nullptr, true);
            pdc_logg_cond(pdc, 5, trc_image, "\tContain colour key.\n");
        } else if (has_alpha && !img->ignoremask) {
            pdc_logg_cond(pdc, 5, trc_image, "\tfetching image data\n");
            if (png_stage_read(c, rows) == -1)
                return corrupt();
            const int bits = t.strip16 ? 8 : c->bit_depth;
            if (bits == 16)
                pdc_logg_cond(pdc, 5, trc_image, "\tConvert alpha to bpc=16\n");
            mask = static_cast<pdc_byte *>(
                pdc_malloc(pdc, static_cast<size_t>(c->width) * c->height + 1, "pdf_proc_PNG_alpha"));
            // From here the slot's row size is that of the colour alone, while c->rowbytes still
            // counts the alpha.
            img->info_png.rowbytes = split_alpha(img->info_png.raster, c->rowbytes, c->width,
                                                 c->height, img->components, bits, mask);
            pdc_byte *m = mask;
            mask = nullptr;
            write_soft_mask(p, im, m);
            pdc_logg_cond(pdc, 5, trc_image, "\tContain Gray alpha channel.\n");
        } else if (palette_mask) {
            pdc_logg_cond(pdc, 5, trc_image, "\tprocessing trns palette\n");
            if (png_stage_read(c, rows) == -1)
                return corrupt();
            const int bits = c->bit_depth;
            if (bits > 8 || 8 % bits != 0)
                return corrupt();
            mask = static_cast<pdc_byte *>(
                pdc_malloc(pdc, static_cast<size_t>(c->width) * c->height + 1,
                           "pdf_proc_PNG_trns_plte"));
            // The same unpacking as in png_strip_fill, over the whole image. At 4 bits and x = 3
            // the index is in byte 1 with a shift of 8 - 4 * 2 = 0, the low half.
            const int per = 8 / bits;
            const unsigned lowmask = (1u << bits) - 1;
            for (png_uint_32 y = 0; y < c->height; y++) {
                const pdc_byte *r = rows[y];
                pdc_byte *a = mask + static_cast<size_t>(y) * c->width;
                for (png_uint_32 x = 0; x < c->width; x++) {
                    const unsigned byte = r[x / per];
                    const int sh = 8 - bits * static_cast<int>(x % per + 1);
                    a[x] = alpha_table[(byte >> sh) & lowmask];
                }
            }
            pdc_byte *m = mask;
            mask = nullptr;
            write_soft_mask(p, im, m);
            pdc_logg_cond(pdc, 5, trc_image,
                          c->n_palette <= c->n_trans ? "\tContain platte+trns(fully).\n"
                                                     : "\tContain platte+trns(partially).\n");
        } else {
            pdc_logg_cond(pdc, 5, trc_image, "\tfetching image data\n");
            if (png_stage_read(c, rows) == -1)
                return corrupt();
            if (t.background)
                img->info_png.rowbytes =
                    composite_alpha(img->info_png.raster, c->rowbytes, c->width, c->height,
                                    img->components, t.strip16 ? 8 : c->bit_depth, t.bg);
        }

        // Writing a mask can have moved the slot table, so the pointer is fetched again before the
        // source is set up.
        img = pdf_get_image(p, im);
        img->compression = pdf_comp_none;
        img->use_raw = pdc_false;
        img->src = PDF_data_source{};
        img->src.init = png_src_init;
        img->src.fill = streamed ? png_strip_fill : png_src_fill;
        img->src.terminate = png_src_terminate;
        img->src.private_data = img;
        img->in_use = pdc_true;
        // For a streamed image the remaining rows are decoded inside this call, so the reader, the
        // context and the strips must exist until it returns.
        pdf_put_image(p, im, pdc_true, pdc_true);
        img = pdf_get_image(p, im);
        pdc_free(pdc, img->info_png.raster);
        img->info_png.raster = nullptr;
        // The strips end with this function, whereas the slot lives on.
        img->info_png.strips = nullptr;
        // A streamed read error shows up only now, after the write; png_strip_fill has set its
        // message. With -1, finish also resets the slot's PNG data.
        result = img->source_failed ? -1 : im;
    } catch (...) {
        // Makes finish release the raster in the slot too, whatever had been reached when the
        // exception came.
        result = -1;
        finish();
        throw;
    }
    return finish();
}
