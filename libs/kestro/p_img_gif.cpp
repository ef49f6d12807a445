/* GIF reader: one image of a GIF87a or GIF89a file as an 8-bit Indexed
 * image, its LZW data decoded here into one byte per pixel. */
#include <algorithm>
#include <cstring>

#include "p_color.h"
#include "p_document.h"
#include "p_image.h"

namespace {

// Walks the blocks of a GIF up to the wanted image, makes an Indexed colour space from its colour
// table and hands the pixels over through init, fill and terminate callbacks. pdf_process_GIF_data
// stops at the LZW data, installs the callbacks and calls pdf_put_image. A fill goes through
// fill_row and next_value to nextLWZ, which takes codes from nextCode, which reads the sub-blocks.
// The decoder state is kept in img->info_gif, so a fill resumes where the previous one stopped. An
// exception during a fill becomes img->source_failed, tested at the end.
constexpr int lzw_bits = 12;
constexpr int lzw_entries = 1 << lzw_bits;
// A prefix chain without a loop visits at most 4096 codes, plus one pixel for a code not yet in
// the table, so 8192 entries are not reached by sound data.
constexpr int stack_entries = 2 * lzw_entries;

// Entry n keeps the low n bits. Code widths stay at 12 or below, because start_decoder refuses
// larger start sizes and nextLWZ stops widening at 4096 codes.
const int mask_tbl[16] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000f, 0x001f, 0x003f, 0x007f,
                          0x00ff, 0x01ff, 0x03ff, 0x07ff, 0x0fff, 0x1fff, 0x3fff, 0x7fff};

const char *msgname(PDF *p, const pdf_image *img)
{
    return img->filename == nullptr ? "" : pdc_errprintf(p->core, "%.256s", img->filename);
}

[[noreturn]] void corrupt(PDF *p, const pdf_image *img)
{
    pdf_raise<PDF_E_CORRUPT_IMG_FILE>(p->core, "GIF", msgname(p, img));
}

int read_byte(PDF *p, pdf_image *img)
{
    const int c = pdc_fgetc(img->fp);
    if (c == EOF)
        pdf_raise<PDC_E_IO_READ>(p->core, msgname(p, img));
    return c;
}

/* count entries of R, G, B; 0 on success, 1 on a short read */
int ReadColorMap(int count, pdc_file *fp, pdc_byte *palette)
{
    // Callers pass 2 to 256 entries, so at most 768 bytes are read, the size of the global and
    // local arrays.
    const size_t n = static_cast<size_t>(count) * 3;
    return pdc_fread(palette, 1, n, fp) == n ? 0 : 1;
}

/* one data sub-block into buf; its length, -1 when not even the length
 * byte can be read; a short sub-block is corrupt data */
int GetDataBlock(PDF *p, pdf_image *img, pdc_byte *buf)
{
    const int count = pdc_fgetc(img->fp);
    if (count == EOF)
        return -1;
    // Tells nextLWZ whether the terminator of the image data has been consumed. At the end of the
    // file the old value stays.
    img->info_gif.zero_block = count == 0;
    if (count > 0 && pdc_fread(buf, 1, static_cast<size_t>(count), img->fp) !=
                         static_cast<size_t>(count))
        corrupt(p, img);
    return count;
}

/* skips sub-blocks up to the zero-length one */
void skip_blocks(PDF *p, pdf_image *img)
{
    pdc_byte buf[256];
    int n;
    while ((n = GetDataBlock(p, img, buf)) > 0) {
    }
    if (n < 0)
        pdf_raise<PDC_E_IO_READ>(p->core, msgname(p, img));
}

// Returns the next code, low bits first, or -1 when the terminator has been read and too few bits
// are left.
int nextCode(PDF *p, pdf_image *img, int width)
{
    pdf_gif_info *g = &img->info_gif;
    // The first call yields a clear code without touching the file, so nextLWZ sets up its table
    // even when the data do not begin with one.
    if (g->fresh) {
        g->fresh = 0;
        return g->clear_code;
    }
    if (g->curbit + width >= g->lastbit) {
        if (g->done) {
            if (g->curbit < g->lastbit)
                return -1;
            corrupt(p, img);
        }
        // The last two bytes move to the front because a code may straddle two sub-blocks. With
        // lastbit 2056, curbit 2050 and width 9, curbit becomes 2050 - 2056 + 16 = 10: six bits
        // come from the carried bytes and three from the new block.
        if (g->last_byte > 1) {
            g->buf[0] = g->buf[g->last_byte - 2];
            g->buf[1] = g->buf[g->last_byte - 1];
        }
        const int count = GetDataBlock(p, img, &g->buf[2]);
        if (count < 0)
            corrupt(p, img);
        if (count == 0)
            g->done = pdc_true;
        g->last_byte = 2 + count;
        g->curbit = g->curbit - g->lastbit + 16;
        g->lastbit = (2 + count) * 8;
    }
    /* the bits lie within the 2 carried bytes and the sub-block */
    const int i = g->curbit / 8;
    // Three bytes are needed, since a 12-bit code that starts at bit 7 of a byte reaches over 19
    // bits.
    const unsigned v = static_cast<unsigned>(g->buf[i]) |
                       static_cast<unsigned>(g->buf[i + 1]) << 8 |
                       static_cast<unsigned>(g->buf[i + 2]) << 16;
    const int code = static_cast<int>(v >> (g->curbit % 8)) & mask_tbl[width];
    g->curbit += width;
    return code;
}

void push(PDF *p, pdf_image *img, int value)
{
    pdf_gif_info *g = &img->info_gif;
    if (g->sp >= stack_entries)
        corrupt(p, img);   /* a cycle in the table */
    g->stack[g->sp++] = value;
}

// Expands one code into its string of pixels. They are pushed last pixel first, so the top of the
// stack is the first one; it is returned and next_value hands out the rest. Negative results end
// the image: -1 for exhausted data, -2 for the end code.
int nextLWZ(PDF *p, pdf_image *img)
{
    pdf_gif_info *g = &img->info_gif;
    int *prefix = g->table;
    int *suffix = g->table + lzw_entries;

    int code = nextCode(p, img, g->code_size);
    if (code < 0)
        return code;
    if (code == g->clear_code) {
        for (int i = 0; i < lzw_entries; i++) {
            prefix[i] = 0;
            suffix[i] = i < g->clear_code ? i : 0;
        }
        // max_code is the next free table slot, after the clear and end codes. For a start size of
        // 8 the clear code is 256, the end code 257, the first free slot 258 and the width 9 bits,
        // until slot 512 is reached.
        g->code_size = g->set_code_size + 1;
        g->max_code_size = 2 * g->clear_code;
        g->max_code = g->clear_code + 2;
        g->sp = 0;
        // Repeated clear codes are skipped. The code after them is returned directly and adds no
        // table entry, as there is no previous string to extend.
        do {
            code = nextCode(p, img, g->code_size);
        } while (code == g->clear_code);
        g->firstcode = g->oldcode = code;
        return code;
    }
    if (code == g->end_code) {
        // If the terminator was already read while fetching this code, skipping again would
        // swallow the blocks that follow the image.
        if (!g->zero_block)
            skip_blocks(p, img);
        return -2;
    }

    const int incode = code;
    // The code being defined by this very step: its string is the previous one plus that string's
    // first pixel. With start size 8, the codes 5 and 258 give 5, then 5 5, the extra pixel being
    // pushed first because it comes out last.
    if (code >= g->max_code) {
        push(p, img, g->firstcode);
        code = g->oldcode;
    }
    while (code >= g->clear_code) {
        push(p, img, suffix[code]);
        // An entry that is its own prefix would loop here; longer loops are stopped by the limit
        // in push.
        if (code == prefix[code])
            corrupt(p, img);
        code = prefix[code];
    }
    g->firstcode = suffix[code];
    push(p, img, g->firstcode);

    // Once 4096 entries exist the table is frozen and the width stays at 12 bits until the next
    // clear code.
    if (g->max_code < lzw_entries) {
        prefix[g->max_code] = g->oldcode;
        suffix[g->max_code] = g->firstcode;
        g->max_code++;
        if (g->max_code >= g->max_code_size && g->max_code_size < lzw_entries) {
            g->max_code_size *= 2;
            g->code_size++;
        }
    }
    g->oldcode = incode;
    return g->stack[--g->sp];
}

int next_value(PDF *p, pdf_image *img)
{
    pdf_gif_info *g = &img->info_gif;
    if (g->sp > 0)
        return g->stack[--g->sp];
    return nextLWZ(p, img);
}

// The pointers are nulled because gif_src_fill releases the decoder at its end or on failure and
// pdf_cleanup_gif calls this again.
void free_decoder(PDF *p, pdf_gif_info *g)
{
    pdc_free(p->core, g->table);
    pdc_free(p->core, g->stack);
    g->table = nullptr;
    g->stack = nullptr;
    g->sp = 0;
}

/* the decoder set up at the start of the image data */
void start_decoder(PDF *p, pdf_image *img)
{
    pdf_gif_info *g = &img->info_gif;
    const int c = pdc_fgetc(img->fp);
    if (c == EOF)
        corrupt(p, img);
    if (c > 11)
        corrupt(p, img);   /* codes of 13 bits do not fit the table */
    // One block for both halves of the table: 4096 prefixes, then 4096 suffixes.
    g->table = static_cast<int *>(
        pdc_calloc(p->core, sizeof(int) * 2 * lzw_entries, "initLWZ"));
    g->stack = static_cast<int *>(pdc_calloc(p->core, sizeof(int) * stack_entries, "initLWZ"));
    g->set_code_size = c;
    g->code_size = c + 1;
    g->clear_code = 1 << c;
    g->end_code = g->clear_code + 1;
    g->max_code_size = 2 * g->clear_code;
    g->max_code = g->clear_code + 2;
    // With no bits in hand the first request forces a refill, and curbit becomes 0 - 0 + 16, the
    // first bit after the two carried bytes.
    g->curbit = g->lastbit = 0;
    g->done = pdc_false;
    g->last_byte = 2;
    g->fresh = 1;
    g->sp = 0;
    std::memset(g->buf, 0, sizeof g->buf);
}

/* one row; false when the data end before it is full */
bool fill_row(PDF *p, pdf_image *img, pdc_byte *row, size_t w)
{
    for (size_t x = 0; x < w; x++) {
        const int v = next_value(p, img);
        if (v < 0)
            return false;
        row[x] = static_cast<pdc_byte>(v);
    }
    return true;
}

/* the whole image into the buffer; the rows not reached stay zero */
void decode(PDF *p, pdf_image *img, pdc_byte *out)
{
    start_decoder(p, img);
    const size_t w = static_cast<size_t>(img->width);
    const size_t h = static_cast<size_t>(img->height);
    auto fill = [&](size_t y) { return fill_row(p, img, out + y * w, w); };
    bool more = true;
    if (img->info_gif.interlaced) {
        // For 10 rows the passes fill 0 8, then 4, then 2 6, then 1 3 5 7 9.
        static const size_t start[4] = {0, 4, 2, 1};
        static const size_t step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4 && more; pass++)
            for (size_t y = start[pass]; y < h && more; y += step[pass])
                more = fill(y);
    } else {
        for (size_t y = 0; y < h && more; y++)
            more = fill(y);
    }
    if (more)
        next_value(p, img);   /* the end code */
}

/* ---- data source ---- */

void gif_src_init(PDF *p, PDF_data_source *src)
{
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    pdf_gif_info *g = &img->info_gif;
    const size_t w = static_cast<size_t>(img->width);
    // Must be at least 1, or the bounds of the clamp below would cross; pdf_process_GIF_data
    // rejects empty images. A width of 1000 gives strips of 262144 / 1000 = 262 rows, or h if that
    // is less.
    const size_t h = static_cast<size_t>(img->height);
    /* interlaced rows come in four passes: held whole; the others a strip
     * at a time */
    g->strip_rows = g->interlaced ? h : std::clamp<size_t>((256 << 10) / (w > 0 ? w : 1), 1, h);
    g->next_row = 0;
    g->more = pdc_true;
    const size_t n = w * g->strip_rows;
    pdc_free(p->core, g->pixels);
    g->pixels =
        static_cast<pdc_byte *>(pdc_calloc(p->core, n > 0 ? n : 1, "pdf_data_source_GIF_init"));
    src->buffer_start = g->pixels;
    src->buffer_length = n;
    src->next_byte = nullptr;
    src->bytes_available = 0;
}

int gif_src_fill(PDF *p, PDF_data_source *src)
{
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    pdf_gif_info *g = &img->info_gif;
    const size_t w = static_cast<size_t>(img->width);
    const size_t h = static_cast<size_t>(img->height);
    if (g->next_row >= h || img->source_failed)
        return 0;
    // The last strip may be shorter: 600 rows in strips of 262 come as 262, 262 and 76.
    const size_t n = std::min(g->strip_rows, h - g->next_row);
    pdc_try_frame frame(p->core);
    try {
        if (g->interlaced) {
            decode(p, img, src->buffer_start);
        } else {
            if (g->next_row == 0)
                start_decoder(p, img);
            // The buffer is reused for each strip, so without this a row cut short would show
            // pixels of the strip before. When the data end early, the remaining strips are still
            // delivered, as zeros.
            std::memset(src->buffer_start, 0, n * w);
            for (size_t y = 0; y < n && g->more; y++)
                g->more = fill_row(p, img, src->buffer_start + y * w, w);
            if (g->next_row + n >= h && g->more)
                next_value(p, img);   /* the end code */
        }
    } catch (const pdc_exception &) {
        frame.catch_intern();
        // The error goes no further than this flag, which also makes later fills return 0 at once.
        img->source_failed = pdc_true;
        free_decoder(p, g);
        return 0;
    }
    g->next_row += n;
    if (g->next_row >= h)
        free_decoder(p, g);
    src->next_byte = src->buffer_start;
    src->bytes_available = n * w;
    return 1;
}

void gif_src_terminate(PDF *p, PDF_data_source *src)
{
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    // buffer_start points to the same memory, so it is freed once and both pointers are cleared.
    pdc_free(p->core, img->info_gif.pixels);
    img->info_gif.pixels = nullptr;
    src->buffer_start = nullptr;
}

}  // namespace

// On success the file stands after the three signature bytes, where the caller reads the version;
// on failure it is rewound for the next check.
pdc_bool pdf_is_GIF_file(PDF *p, pdc_file *fp)
{
    pdc_logg_cond(p->core, 1, trc_image, "\tChecking image type GIF...\n");
    char sig[3];
    if (pdc_fread(sig, 1, 3, fp) != 3 || std::memcmp(sig, "GIF", 3) != 0) {
        pdc_fseek(fp, 0, SEEK_SET);
        return pdc_false;
    }
    return pdc_true;
}

void pdf_cleanup_gif(PDF *p, pdf_image *img)
{
    free_decoder(p, &img->info_gif);
    pdc_free(p->core, img->info_gif.pixels);
    img->info_gif.pixels = nullptr;
}

int pdf_process_GIF_data(PDF *p, int im)
{
    pdc_core *pdc = p->core;
    pdf_image *img = pdf_get_image(p, im);
    pdf_gif_info *g = &img->info_gif;
    g->table = nullptr;
    g->stack = nullptr;
    g->sp = 0;
    const int page = img->page == -1 ? 1 : img->page;

    pdc_fseek(img->fp, 0, SEEK_SET);
    char version[3];
    if (!pdf_is_GIF_file(p, img->fp) || pdc_fread(version, 1, 3, img->fp) != 3 ||
        (std::memcmp(version, "87a", 3) != 0 && std::memcmp(version, "89a", 3) != 0)) {
        pdc_set_errmsg<PDC_E_DOES_NOT_APPEAR>(pdc, msgname(p, img), "GIF");
        return -1;
    }

    pdc_byte lsd[7];
    if (pdc_fread(lsd, 1, 7, img->fp) != 7) {
        pdc_set_errmsg<PDF_E_CORRUPT_IMG_FILE>(pdc, "GIF", msgname(p, img));
        return -1;
    }
    pdc_byte global[256 * 3], local[256 * 3];
    int n_global = 0, n_palette = 0;
    const pdc_byte *palette = nullptr;
    if (lsd[4] & 0x80) {
        // The three low bits give 2 to 256 entries: 7 means 2 << 7 = 256.
        n_global = 2 << (lsd[4] & 7);
        if (ReadColorMap(n_global, img->fp, global)) {
            pdc_set_errmsg<PDF_E_CANT_READ_COLORMAP>(pdc, msgname(p, img));
            return -1;
        }
    }
    if (lsd[6] != 0) {
        // The aspect byte stands for (n + 15) / 64, so 49 gives a ratio of 1. It is stored
        // negated, with -1 for y.
        img->dpi_x = -(lsd[6] + 15) / 64.0;
        img->dpi_y = -1;
    }

    /* the block structure up to the chosen image; the transparency of a
     * Graphic Control Extension and a local colour table belong to the
     * image that follows them only */
    pdc_bool transparent = pdc_false;
    int transindex = 0;
    int count = 0;
    for (;;) {
        const int c = read_byte(p, img);
        if (c == 0x3B) {
            // A trailer before the first image means a damaged file; after at least one it means
            // that the page number is too high.
            if (count == 0)
                pdc_set_errmsg<PDF_E_CORRUPT_IMG_FILE>(pdc, "GIF", msgname(p, img));
            else
                pdc_set_errmsg<PDF_E_REQUESTED_PAGE_IMG>(pdc, pdc_errprintf(pdc, "%d", page),
                                                         "GIF", msgname(p, img));
            return -1;
        }
        if (c == 0x21) {
            const int label = read_byte(p, img);
            pdc_byte buf[256];
            if (label == 0xF9) {
                const int n = GetDataBlock(p, img, buf);
                if (n < 0)
                    pdf_raise<PDC_E_IO_READ>(pdc, msgname(p, img));
                if (n >= 4) {
                    transparent = (buf[0] & 1) != 0;
                    transindex = buf[3];
                }
                // A length of 0 was already the terminator; skipping then would eat into the next
                // block.
                if (n > 0)
                    skip_blocks(p, img);
            } else {
                skip_blocks(p, img);
            }
            continue;
        }
        if (c != 0x2C)
            continue;

        pdc_byte d[9];
        if (pdc_fread(d, 1, 9, img->fp) != 9)
            pdf_raise<PDC_E_IO_READ>(pdc, msgname(p, img));
        img->components = 1;
        img->bpc = 8;
        img->width = d[4] | d[5] << 8;
        img->height = d[6] | d[7] << 8;
        g->interlaced = (d[8] & 0x40) != 0;
        if (img->imagemask) {
            if (pdc_get_compatibility(p->output) == PDF_1_3) {
                pdc_set_errmsg<PDF_E_IMG_MORE_BIT>(pdc, msgname(p, img));
                return -1;
            }
            img->imagemask = pdc_false;
        }
        // Set anew for each image, so the local table of a skipped image does not carry over.
        palette = n_global > 0 ? global : nullptr;
        n_palette = n_global;
        if (d[8] & 0x80) {
            n_palette = 2 << (d[8] & 7);
            if (ReadColorMap(n_palette, img->fp, local)) {
                pdc_set_errmsg<PDF_E_CANT_READ_COLORMAP>(pdc, msgname(p, img));
                return -1;
            }
            palette = local;
        }
        // Leaves the file at the LZW minimum code size byte, which start_decoder reads first.
        if (++count == page)
            break;
        read_byte(p, img);   /* LZW minimum code size */
        skip_blocks(p, img);
        transparent = pdc_false;
    }

    /* no pixels, or more than the data can hold (an LZW code yields at
     * most 4096 pixels) */
    const double pixels = img->width * img->height;
    if (pixels == 0 ||
        pixels > (static_cast<double>(pdc_file_size(img->fp)) + 1024) * lzw_entries) {
        pdc_set_errmsg<PDF_E_CORRUPT_IMG_FILE>(pdc, "GIF", msgname(p, img));
        return -1;
    }
    if (transparent && !img->ignoremask) {
        img->transparent = pdc_true;
        img->transval[0] = static_cast<pdc_ushort>(transindex);
    }

    const pdf_colorspace *optcs =
        img->colorspace >= 0 ? pdf_get_colorspace(p, img->colorspace) : nullptr;
    // With a Separation space the pixel values are used as they are and no colour table is
    // required; otherwise the colour table replaces whatever space was set.
    if (optcs == nullptr || optcs->type != Separation) {
        if (palette == nullptr) {
            pdc_set_errmsg<PDF_E_CANT_READ_COLORMAP>(pdc, msgname(p, img));
            return -1;
        }
        pdf_colorspace cs;
        cs.type = Indexed;
        cs.word = DeviceRGB;
        cs.palette_size = n_palette;
        cs.palette.assign(palette, palette + 3 * n_palette);
        img->colorspace = pdf_add_colorspace(p, cs, pdc_false);
    }
    if (!pdf_check_image_colorspace(p, img))
        return -1;

    img->compression = pdf_comp_none;
    img->use_raw = pdc_false;
    img->passthrough = pdc_false;
    img->src = PDF_data_source{};
    img->src.init = gif_src_init;
    img->src.fill = gif_src_fill;
    img->src.terminate = gif_src_terminate;
    img->src.private_data = img;
    img->in_use = pdc_true;
    pdf_put_image(p, im, pdc_true, pdc_true);
    // Looked up again by number after the output call, then checked for a failure inside
    // gif_src_fill.
    img = pdf_get_image(p, im);
    pdf_cleanup_gif(p, img);
    return img->source_failed ? -1 : im;
}
