/* BMP reader: Windows and OS/2 bitmaps; palette images as Indexed images,
 * 16-, 24- and 32-bit images as 8-bit RGB.  RLE8, RLE4 and bit fields are
 * decoded here, one row per fill, in the order the file stores them. */
#include <cstring>

#include "p_color.h"
#include "p_document.h"
#include "p_image.h"

namespace {

/* decoded bytes allowed per byte of the file: RLE reaches high ratios on
 * empty rows, but never unbounded ones */
constexpr double max_expansion = 8192.0;

// An image without a file name gives an empty text, and a long name is cut to 256 characters to
// keep messages short.
const char *msgname(PDF *p, const pdf_image *img)
{
    return img->filename == nullptr ? "" : pdc_errprintf(p->core, "%.256s", img->filename);
}

// Sets the message and returns -1 without raising, so callers can return its result directly.
int corrupt(PDF *p, const pdf_image *img)
{
    pdc_set_errmsg<PDF_E_CORRUPT_IMG_FILE>(p->core, "BMP", msgname(p, img));
    return -1;
}

// Each byte is widened to unsigned before the shift, since a top byte of 128 or more would not fit
// a signed int after a shift by 24. The bytes 78 56 34 12 (hex) give 0x12345678.
pdc_uint32 le32(const pdc_byte *b)
{
    return static_cast<pdc_uint32>(b[0]) | static_cast<pdc_uint32>(b[1]) << 8 |
           static_cast<pdc_uint32>(b[2]) << 16 | static_cast<pdc_uint32>(b[3]) << 24;
}

// The result lies between 0 and 65535. Callers that need a signed value cast it to short.
int le16(const pdc_byte *b)
{
    return b[0] | b[1] << 8;
}

/* shift and maximum of each channel mask */
void set_masks(pdf_bmp_info *b)
{
    // The shift is the number of zero bits below the mask, and the maximum is the mask moved down
    // by it. Mask 0x7C00 gives shift 10 and maximum 31.
    for (int k = 0; k < 3; k++) {
        b->shift[k] = 0;
        // The test against 32 comes first because shifting a 32-bit value by 32 is undefined. An
        // empty mask ends with shift 32 and maximum 0, which channel() checks for.
        while (b->shift[k] < 32 && !(b->mask[k] & (1u << b->shift[k])))
            b->shift[k]++;
        b->max[k] = b->shift[k] < 32 ? b->mask[k] >> b->shift[k] : 0;
    }
}

/* a channel value scaled to 0..255; a mask of 0 gives 0 */
pdc_byte channel(const pdf_bmp_info *b, int k, pdc_uint32 pixel)
{
    if (b->max[k] == 0)
        return 0;
    // The wide type is needed because a mask may cover up to 32 bits, and the product with 255
    // would then overflow 32 bits. With a maximum of 31, the value 31 becomes 255 and 16 becomes
    // 131.
    const unsigned long long v = (pixel & b->mask[k]) >> b->shift[k];
    return static_cast<pdc_byte>(v * 255 / b->max[k]);
}

/* ---- data source ---- */

void bmp_src_init(PDF *p, PDF_data_source *src)
{
    // The source carries the image in private_data. The row buffer is allocated here and freed in
    // bmp_src_terminate; the read position in the pixel data is set by pdf_process_BMP_data, not
    // here.
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    pdf_bmp_info *b = &img->info_bmp;
    src->buffer_start =
        static_cast<pdc_byte *>(pdc_calloc(p->core, b->rowbytes_buf, "pdf_data_source_BMP_init"));
    src->buffer_length = b->rowbytes_buf;
    src->bytes_available = b->rowbytes_pdf;
    src->next_byte = src->buffer_start;
    b->rows_done = 0;
    b->skiprows = 0;
}

/* one RLE row into the buffer; false when the data are corrupt */
bool rle_row(pdf_bmp_info *b, pdc_byte *row, bool rle8)
{
    const pdc_byte *d = b->data;
    // A reference, so the progress made here is kept in the image and the next row continues where
    // this one stopped.
    size_t &pos = b->data_pos;
    const size_t end = b->data_end;
    // RLE4 counts pixels, with the row rounded up to whole bytes: a width of 5 takes 3 bytes and
    // thus 6 units.
    const size_t width_units = rle8 ? b->rowbytes : b->rowbytes * 2;   /* bytes or pixels */
    size_t x = 0;
    // Stores one pixel at x. For RLE4 an even x goes to the high half of the byte and an odd x to
    // the low half, leaving the other half untouched.
    auto put = [&](unsigned v) {
        if (rle8) {
            row[x] = static_cast<pdc_byte>(v);
        } else if (x % 2 == 0) {
            row[x / 2] = static_cast<pdc_byte>((row[x / 2] & 0x0F) | (v & 0x0F) << 4);
        } else {
            row[x / 2] = static_cast<pdc_byte>((row[x / 2] & 0xF0) | (v & 0x0F));
        }
        x++;
    };
    // Rows may end early, and the pixels not written must then have palette index 0 rather than
    // remains of the previous row.
    std::memset(row, 0, b->rowbytes);
    // The loop also ends when the row is full without an end-of-line code. The check behind it
    // then consumes such a code, which the next call would otherwise take for an empty row.
    while (x < width_units) {
        if (pos + 2 > end) {
            pos = end;
            return true;   /* the data end: the rest of the row stays empty */
        }
        const unsigned count = d[pos], value = d[pos + 1];
        pos += 2;
        // A run repeats the value count times. In RLE4 the two halves alternate: count 5 with
        // value 0x12 gives 1 2 1 2 1.
        if (count > 0) {
            // A run must end within its row; it is not carried over into the next one.
            if (x + count > width_units)
                return false;
            for (unsigned i = 0; i < count; i++)
                put(rle8 ? value : (i % 2 == 0 ? value >> 4 : value & 0x0F));
            continue;
        }
        if (value == 0)
            return true;   /* end of line */
        // Moving the position to the end makes bmp_src_fill deliver empty rows for the rest of the
        // image.
        if (value == 1) {
            pos = end;     /* end of bitmap */
            return true;
        }
        // A jump is accepted only when it leads exactly to the end of the row. With 10 pixels per
        // row and x at 6, dx must be 4; dy 2 then makes the next two rows empty.
        if (value == 2) {
            if (pos + 2 > end)
                return false;
            const unsigned dx = d[pos], dy = d[pos + 1];
            pos += 2;
            if (width_units - x != dx)
                return false;
            b->skiprows = dy;
            return true;
        }
        /* absolute mode */
        const size_t nbytes = rle8 ? value : (value + 1) / 2;
        // Both limits are checked before copying: the bytes must exist in the data, and the pixels
        // must fit the row. In RLE4, 5 pixels occupy 3 bytes.
        if (pos + nbytes > end || x + value > width_units)
            return false;
        for (unsigned i = 0; i < value; i++)
            put(rle8 ? d[pos + i] : (i % 2 == 0 ? d[pos + i / 2] >> 4 : d[pos + i / 2] & 0x0F));
        // Absolute data are padded to an even number of bytes, so 3 bytes advance the position by
        // 4. The padding may be absent at the very end, hence the limit that follows.
        pos += nbytes + (nbytes & 1);
        if (pos > end)
            pos = end;
    }
    /* an end of line right behind a full row belongs to it */
    if (pos + 2 <= end && d[pos] == 0 && d[pos + 1] == 0)
        pos += 2;
    return true;
}

// Delivers one finished row per call and returns 1, or returns 0 when all rows are done or the
// data are corrupt.
int bmp_src_fill(PDF *, PDF_data_source *src)
{
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    pdf_bmp_info *b = &img->info_bmp;
    // The stored height is negative for bottom-up files, so the row count is its absolute value.
    const long height = static_cast<long>(img->height < 0 ? -img->height : img->height);
    if (b->corrupt || b->rows_done >= height)
        return 0;
    pdc_byte *row = src->buffer_start;
    src->next_byte = row;
    src->bytes_available = b->rowbytes_pdf;

    if (b->bpp == 16) {
        /* a row only when a whole row remains */
        if (b->data_end - b->data_pos < b->rowbytes_pad)
            return 0;
        // These pixels come from the copy in memory and are widened from 2 to 3 bytes, so input
        // and output are separate buffers.
        const pdc_byte *in = b->data + b->data_pos;
        const size_t w = static_cast<size_t>(img->width);
        for (size_t x = 0; x < w; x++) {
            const pdc_uint32 px = static_cast<pdc_uint32>(le16(in + 2 * x));
            for (int k = 0; k < 3; k++)
                row[3 * x + static_cast<size_t>(k)] = channel(b, k, px);
        }
        b->data_pos += b->rowbytes_pad;
    } else if (b->compression != 0 && b->bpp < 16) {
        // The order of the cases matters: pending rows from a jump come first, then the end of the
        // data, and only then is a new row decoded.
        if (b->skiprows > 0) {
            std::memset(row, 0, b->rowbytes);
            b->skiprows--;
        } else if (b->data_pos >= b->data_end) {
            /* the data ended before the last row: empty rows */
            std::memset(row, 0, b->rowbytes);
        } else if (!rle_row(b, row, b->compression == 1)) {
            // The first flag stops further fills. The second one lets pdf_process_BMP_data see the
            // failure after pdf_put_image has returned.
            b->corrupt = pdc_true;
            img->source_failed = pdc_true;
            return 0;
        }
    } else {
        const size_t got = pdc_fread(row, 1, b->rowbytes_pad, img->fp);
        // A short read is not an error here: the missing part of the buffer is filled with 255,
        // and the image keeps its full number of rows.
        if (got < b->rowbytes_pad)
            std::memset(row + got, 255, src->buffer_length - got);
        if (b->bpp == 32) {
            const size_t w = static_cast<size_t>(img->width);
            for (size_t x = 0; x < w; x++) {
                // The conversion works in place. Pixel x is read completely from offset 4x before
                // it is written at offset 3x, so pixels not yet read are not overwritten.
                const pdc_uint32 px = le32(row + 4 * x);
                for (int k = 0; k < 3; k++)
                    row[3 * x + static_cast<size_t>(k)] = channel(b, k, px);
            }
        } else if (b->bpp == 24) {
            const size_t w = static_cast<size_t>(img->width);
            for (size_t x = 0; x < w; x++) {
                // The file stores blue, green, red while PDF expects red first, so the outer two
                // bytes of each pixel are swapped.
                const pdc_byte t = row[3 * x];
                row[3 * x] = row[3 * x + 2];
                row[3 * x + 2] = t;
            }
        }
    }
    b->rows_done++;
    return 1;
}

// Frees the row buffer and the pixel data. The pointers are set to null so that the later
// pdf_cleanup_bmp does not free the same data twice.
void bmp_src_terminate(PDF *p, PDF_data_source *src)
{
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    pdc_free(p->core, src->buffer_start);
    src->buffer_start = nullptr;
    pdc_free(p->core, img->info_bmp.data);
    img->info_bmp.data = nullptr;
}

}  // namespace

pdc_bool pdf_is_BMP_file(PDF *p, pdc_file *fp)
{
    pdc_logg_cond(p->core, 1, trc_image, "\tChecking image type BMP...\n");
    char sig[2];
    if (pdc_fread(sig, 1, 2, fp) != 2 || sig[0] != 'B' || sig[1] != 'M') {
        // Rewinds so that a check for another format can start at the first byte. After a match
        // the position stays behind the two signature bytes, and pdf_process_BMP_data reads on
        // from there.
        pdc_fseek(fp, 0, SEEK_SET);
        return pdc_false;
    }
    return pdc_true;
}

void pdf_cleanup_bmp(PDF *p, pdf_image *img)
{
    pdc_free(p->core, img->info_bmp.data);
    img->info_bmp.data = nullptr;
}

// Reads the headers, checks them, sets up the image and its data source, and writes the image
// through pdf_put_image. Returns the handle, or -1 with an error message set.
int pdf_process_BMP_data(PDF *p, int im)
{
    pdc_core *pdc = p->core;
    pdf_image *img = pdf_get_image(p, im);
    pdf_bmp_info *b = &img->info_bmp;
    *b = pdf_bmp_info{};

    pdc_fseek(img->fp, 0, SEEK_SET);
    if (!pdf_is_BMP_file(p, img->fp)) {
        pdc_set_errmsg<PDC_E_DOES_NOT_APPEAR>(pdc, msgname(p, img), "BMP");
        return -1;
    }
    const pdc_off_t filesize = pdc_file_size(img->fp);
    pdc_byte fh[16];
    if (pdc_fread(fh, 1, 16, img->fp) != 16)
        return corrupt(p, img);
    // The buffer starts at byte 2 of the file, so these two values come from file offsets 10 and
    // 14.
    const pdc_uint32 offset = le32(fh + 8);
    const pdc_uint32 infosize = le32(fh + 12);
    if (infosize != 12 && infosize != 40) {
        pdc_set_errmsg<PDF_E_VERSION_BMP_IMG>(pdc, msgname(p, img));
        return -1;
    }
    long width, height;
    int planes, bpp;
    pdc_uint32 compression = 0, bitmapsize = 0, ncolors = 0, important = 0;
    long ppm_x = 0, ppm_y = 0;
    int colsize;
    // The short header has 16-bit sizes and 3-byte palette entries. Its size field is already
    // read, which leaves 8 of its 12 bytes.
    if (infosize == 12) {
        pdc_byte h[8];
        if (pdc_fread(h, 1, 8, img->fp) != 8)
            return corrupt(p, img);
        width = static_cast<short>(le16(h));
        height = static_cast<short>(le16(h + 2));
        planes = le16(h + 4);
        bpp = le16(h + 6);
        colsize = 3;
    } else {
        pdc_byte h[36];
        if (pdc_fread(h, 1, 36, img->fp) != 36)
            return corrupt(p, img);
        // The casts to a signed type keep a negative height, which marks a file with its top row
        // first.
        width = static_cast<int>(le32(h));
        height = static_cast<int>(le32(h + 4));
        planes = le16(h + 8);
        bpp = le16(h + 10);
        compression = le32(h + 12);
        bitmapsize = le32(h + 16);
        ppm_x = static_cast<int>(le32(h + 20));
        ppm_y = static_cast<int>(le32(h + 24));
        ncolors = le32(h + 28);
        important = le32(h + 32);
        colsize = 4;
        // With bit fields, three channel masks follow the 40-byte header in the order red, green,
        // blue.
        if (compression == 3) {
            pdc_byte m[12];
            if (pdc_fread(m, 1, 12, img->fp) != 12)
                return corrupt(p, img);
            for (int k = 0; k < 3; k++)
                b->mask[k] = le32(m + 4 * k);
        }
    }
    pdc_logg_cond(pdc, 5, trc_image,
                  "\t\t\tinfosize = %d\n\t\t\twidth = %d\n\t\t\theight = %d\n\t\t\tplanes = %d\n"
                  "\t\t\tbpp = %d\n\t\t\tcompression = %d\n\t\t\tbitmapsize = %d (x%04X)\n"
                  "\t\t\tdpi_x = %d\n\t\t\tdpi_y = %d\n\t\t\tncolors = %d\n"
                  "\t\t\timportcolors = %d\n\t\t\tcolsize = %d\n\t\t\tredmask   = 0x%08X\n"
                  "\t\t\tgreenmask = 0x%08X\n\t\t\tbluemask  = 0x%08X\n",
                  static_cast<int>(infosize), static_cast<int>(width), static_cast<int>(height),
                  planes, bpp, static_cast<int>(compression), static_cast<int>(bitmapsize),
                  bitmapsize, static_cast<int>(ppm_x), static_cast<int>(ppm_y),
                  static_cast<int>(ncolors), static_cast<int>(important), colsize, b->mask[0],
                  b->mask[1], b->mask[2]);

    /* what the decoder handles: the pixel sizes of the format, RLE8 on 8
     * and RLE4 on 4 bits, bit fields on 16 and 32 bits */
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        pdc_set_errmsg<PDF_E_BAD_NUM_BITS>(pdc, pdc_errprintf(pdc, "%d", bpp), msgname(p, img));
        return -1;
    }
    // Uncompressed data pass for each pixel size accepted above. The other methods are tied to the
    // sizes their decoders can handle.
    if ((compression == 1 && bpp != 8) || (compression == 2 && bpp != 4) ||
        (compression == 3 && bpp != 16 && bpp != 32) || compression > 3)
        return corrupt(p, img);
    if (width <= 0 || height == 0)
        return corrupt(p, img);

    b->bpp = bpp;
    b->compression = compression;
    img->bpc = bpp;
    img->width = static_cast<double>(width);
    // The sign is reversed: a file height of 100 is stored as -100 with mirror_y set, a file
    // height of -100 as 100 without it.
    img->height = -static_cast<double>(height);
    img->mirror_y = height > 0;   /* bottom-up rows */
    // Converts pixels per metre to pixels per inch: 2835 gives about 72.
    img->dpi_x = ppm_x * 0.0254;
    img->dpi_y = ppm_y * 0.0254;

    // Computed in floating point, because the sizes from the header could overflow an integer
    // product. A file of 1000 bytes may claim up to 2024 * 8192 = 16580608 bytes of pixels.
    const double absh = height < 0 ? -static_cast<double>(height) : static_cast<double>(height);
    const int bpp_pdf = bpp >= 16 ? 24 : bpp;
    if ((static_cast<double>(width) * bpp_pdf / 8) * absh >
        (static_cast<double>(filesize) + 1024) * max_expansion)
        return corrupt(p, img);

    // A colour space chosen beforehand must be looked up now, since img->colorspace may be
    // replaced below.
    const pdf_colorspace *optcs =
        img->colorspace >= 0 ? pdf_get_colorspace(p, img->colorspace) : nullptr;
    if (bpp >= 16) {
        img->colorspace = DeviceRGB;
        img->components = 3;
        img->bpc = 8;
        // Without bit fields, 16-bit pixels have 5 bits per channel, and 32-bit pixels have 8 bits
        // per channel with the top byte ignored.
        if (bpp == 16 && compression != 3) {
            b->mask[0] = 0x7C00;
            b->mask[1] = 0x03E0;
            b->mask[2] = 0x001F;
        } else if (bpp == 32 && compression != 3) {
            b->mask[0] = 0xFF0000;
            b->mask[1] = 0x00FF00;
            b->mask[2] = 0x0000FF;
        }
        if (bpp != 24)
            set_masks(b);
    } else {
        // A count of 0 stands for the full palette of the pixel size, so 4 bits give 16 colours.
        const pdc_uint32 colors = ncolors != 0 ? ncolors : (1u << bpp);
        // The palette must fit between the headers and the pixel data. With offset 1078 and a
        // 40-byte header there are 1024 bytes of room, enough for 256 entries of 4 bytes. Floating
        // point lets a bad offset give a negative value instead of wrapping round.
        const double room = static_cast<double>(offset) - infosize - 14;
        // The limit of 256 also keeps the read below within the local palette array.
        if (colors > 256 || static_cast<double>(colors) * colsize > room)
            return corrupt(p, img);
        pdc_byte pal[256 * 4];
        const size_t n = static_cast<size_t>(colors) * static_cast<size_t>(colsize);
        if (pdc_fread(pal, 1, n, img->fp) != n)
            return corrupt(p, img);
        pdf_colorspace cs;
        cs.type = Indexed;
        cs.word = DeviceRGB;
        cs.palette_size = static_cast<int>(colors);
        cs.palette.resize(3 * colors);
        for (pdc_uint32 i = 0; i < colors; i++) {
            // Palette entries are stored as blue, green, red and are turned round here. The fourth
            // byte of the longer entries is skipped.
            const pdc_byte *e = pal + static_cast<size_t>(i) * static_cast<size_t>(colsize);
            cs.palette[3 * i] = e[2];
            cs.palette[3 * i + 1] = e[1];
            cs.palette[3 * i + 2] = e[0];
        }
        pdc_logg_cond(pdc, 5, trc_image, "\t\t\tcolor map with %d colors generated\n",
                      static_cast<int>(colors));
        img->components = 1;
        // A Separation colour space set earlier is kept, and the pixel values are then used as its
        // tints instead of palette indices.
        if (optcs == nullptr || optcs->type != Separation)
            img->colorspace = pdf_add_colorspace(p, cs, pdc_false);
    }

    if (img->imagemask) {
        if (img->components != 1) {
            pdc_set_errmsg<PDF_E_IMG_NOT_SUITABLE_MASK_MORE>(pdc, msgname(p, img));
            return -1;
        }
        if (pdc_get_compatibility(p->output) == PDF_1_3 && img->bpc != 1) {
            pdc_set_errmsg<PDF_E_IMG_MORE_BIT>(pdc, msgname(p, img));
            return -1;
        }
        // A mask with more than one bit is written as an ordinary grey image. An image that refers
        // to it gets it as a soft mask in pdf_put_image.
        if (img->bpc != 1)
            img->imagemask = pdc_false;
        img->colorspace = DeviceGray;
    }
    if (!pdf_check_image_colorspace(p, img))
        return -1;

    /* row sizes; the buffer holds a padded file row and a converted row */
    const size_t w = static_cast<size_t>(width);
    const size_t ubpp = static_cast<size_t>(bpp);
    // File rows are padded to 4 bytes while PDF rows end at the next whole byte. Five 24-bit
    // pixels take 16 bytes in the file and 15 in the PDF.
    b->rowbytes_pad = (w * ubpp + 31) / 32 * 4;
    b->rowbytes_pdf = (w * static_cast<size_t>(bpp_pdf) + 7) / 8;
    b->rowbytes = bpp == 16 ? b->rowbytes_pad : bpp == 4 ? (w * 4 + 7) / 8 : w * ubpp / 8;
    if (bpp < 8)
        b->rowbytes = (w * ubpp + 7) / 8;
    // The buffer must fit both forms of a row. For five pixels, 16 bits need 12 bytes read and 15
    // written, while 32 bits need 20 read and 15 written.
    b->rowbytes_buf = b->rowbytes_pad > 3 * w ? b->rowbytes_pad : 3 * w;
    if (b->rowbytes_buf < b->rowbytes_pdf)
        b->rowbytes_buf = b->rowbytes_pdf;
    /* stored rows are read as they stand: a claim far beyond the data
     * present is damage (a short tail is read as empty rows) */
    if (compression == 0 || compression == 3) {
        const double rest = filesize > static_cast<pdc_off_t>(offset)
                                ? static_cast<double>(filesize - static_cast<pdc_off_t>(offset))
                                : 0;
        if (static_cast<double>(b->rowbytes_pad) * absh > rest * 2 + 65536)
            return corrupt(p, img);
    }
    pdc_logg_cond(pdc, 5, trc_image,
                  "\t\t\tinternal variables:\n\t\t\t\tbpp_pdf = %d\n\t\t\t\trowbytes = %d\n"
                  "\t\t\t\trowbytes_buf = %d\n\t\t\t\trowbytes_pdf = %d\n"
                  "\t\t\t\trowbytes_pad = %d\n",
                  bpp_pdf, static_cast<int>(b->rowbytes), static_cast<int>(b->rowbytes_buf),
                  static_cast<int>(b->rowbytes_pdf), static_cast<int>(b->rowbytes_pad));

    /* RLE and 16-bit pixel data in memory, from the pixel-data offset */
    if (bpp == 16 || (compression != 0 && bpp < 24)) {
        if (static_cast<pdc_off_t>(offset) > filesize)
            return corrupt(p, img);
        const pdc_off_t rest = filesize - static_cast<pdc_off_t>(offset);
        // A size of 0 in the header means that it is not given, so everything up to the end of the
        // file is taken.
        const pdc_off_t size = bitmapsize != 0 ? static_cast<pdc_off_t>(bitmapsize) : rest;
        pdc_logg_cond(pdc, 5, trc_image, "\t\t\tcalculated bitmapsize = %d (x%0X)\n",
                      static_cast<int>(size), static_cast<unsigned>(size));
        // The size is compared with the bytes present before memory is allocated for it.
        if (size > rest || pdc_fseek(img->fp, static_cast<pdc_off_t>(offset), SEEK_SET) != 0)
            return corrupt(p, img);
        b->data = static_cast<pdc_byte *>(
            pdc_malloc(pdc, size > 0 ? static_cast<size_t>(size) : 1, "pdf_process_BMP_data"));
        if (pdc_fread(b->data, 1, static_cast<size_t>(size), img->fp) !=
            static_cast<size_t>(size)) {
            pdf_cleanup_bmp(p, img);
            return corrupt(p, img);
        }
        b->data_pos = 0;
        b->data_end = static_cast<size_t>(size);
    }

    // Rows that are not held in memory are read directly from the file by bmp_src_fill, so the
    // file must stand at the first pixel byte.
    if (pdc_fseek(img->fp, static_cast<pdc_off_t>(offset), SEEK_SET) != 0) {
        pdf_cleanup_bmp(p, img);
        return corrupt(p, img);
    }
    // The source delivers plain samples, so pdf_put_image chooses Flate or no filter according to
    // the output's compression level.
    img->compression = pdf_comp_none;
    img->use_raw = pdc_false;
    img->src = PDF_data_source{};
    img->src.init = bmp_src_init;
    img->src.fill = bmp_src_fill;
    img->src.terminate = bmp_src_terminate;
    img->src.private_data = img;
    img->in_use = pdc_true;
    pdf_put_image(p, im, pdc_true, pdc_true);
    // The image is looked up again by its handle instead of relying on the pointer taken before
    // the call.
    img = pdf_get_image(p, im);
    pdf_cleanup_bmp(p, img);
    // Damage in RLE data shows up only while the rows are being copied. The image object has
    // already been written by then, but the caller still gets -1.
    if (img->source_failed)
        return corrupt(p, img);
    return im;
}
