/* JPEG reader: one walk over the marker segments of the file in memory
 * (frame header, JFIF resolution, ICC profile, Exif and XMP, Photoshop
 * resources, Adobe colour transform); the data stays DCT-encoded and is
 * either copied segment by segment or rewritten losslessly. */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "p_color.h"
#include "p_document.h"
#include "p_image.h"

namespace {

const char xmp_namespace[] = "http://ns.adobe.com/xap/1.0/";   /* 28 characters and 0 */

/* the file name for messages, cut to 256 characters */
const char *msgname(PDF *p, const pdf_image *img)
{
    if (img->filename == nullptr)
        return "";
    return pdc_errprintf(p->core, "%.256s", img->filename);
}

// JPEG stores its 16-bit numbers high byte first, so the bytes 0x01 0x2C give 300. Two readable
// bytes at d are the caller's duty.
unsigned get_ushort(const pdc_byte *d)
{
    return static_cast<unsigned>(d[0]) << 8 | d[1];
}

/* the SOI among the first bytes: its offset, or -1.  The marker must lie
 * within the first 768 bytes, the search stops after 1024. */
long find_soi(const pdc_byte *d, size_t n)
{
    const size_t limit = n < 1024 ? n : 1024;
    size_t i = 0;
    for (;;) {
        while (i < limit && d[i] != 0xFF)
            i++;
        // A run of 0xFF counts as fill before one marker, so i ends on the marker code and i - 1
        // is the last 0xFF. For FF FF D8 the result is 1, not 0.
        while (i < limit && d[i] == 0xFF)
            i++;
        if (i >= limit)
            return -1;
        const size_t pos = i - 1;
        if (d[i] == 0xD8) {
            /* pos is the last fill byte: the marker starts there */
            if (i + 1 >= n || pos > 768)
                return -1;
            return static_cast<long>(pos);
        }
        // Another marker code or a 0 stood here; the search goes on behind it.
        i++;
    }
}

// Appends a byte range to the list that jpeg_fill hands out later. Positions count from j->data,
// and the order of calls is the order of output. No bytes are copied, so j->data must stay in
// place until the image is written.
void register_segment(PDF *p, pdf_jpeg_info *j, size_t pos, size_t length)
{
    pdc_logg_cond(p->core, 5, trc_image,
                  "\t\tKeep segment, position = 0x%lX, length = 0x%lX(%ld)\n",
                  static_cast<unsigned long>(pos), static_cast<unsigned long>(length),
                  static_cast<long>(length));
    while (length > 0) {
        if (j->number == j->capacity) {
            j->capacity += 64;
            j->seglist = static_cast<pdf_jpeg_segment *>(
                pdc_realloc(p->core, j->seglist,
                            sizeof(pdf_jpeg_segment) * static_cast<size_t>(j->capacity),
                            "pdf_register_JPEG_segment"));
        }
        // A piece holds at most 65535 bytes, so long ranges are split: 150000 bytes become 65535,
        // 65535 and 18930. Even a marker segment of the greatest length, 65537 bytes with its
        // marker, takes two entries.
        const size_t piece = length > 65535 ? 65535 : length;
        j->seglist[j->number++] = {pos, piece};
        pos += piece;
        length -= piece;
    }
}

/* passthrough: the kept pieces straight out of the memory copy */
void jpeg_init(PDF *, PDF_data_source *src)
{
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    img->info_jpeg.cursor = 0;
}

// Gives out one list entry per call and returns 0 once the cursor has passed the last one.
// next_byte points straight into j->data, which is why the buffers may be released only after the
// image has been put.
int jpeg_fill(PDF *, PDF_data_source *src)
{
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    pdf_jpeg_info *j = &img->info_jpeg;
    if (j->cursor >= j->number) {
        src->bytes_available = 0;
        return 0;
    }
    const pdf_jpeg_segment &s = j->seglist[j->cursor++];
    src->next_byte = const_cast<pdc_byte *>(j->data + s.pos);
    src->bytes_available = s.length;
    return 1;
}

/* a 4-component or other image that keeps the inversion of its samples */
bool keeps_adobe_inversion(int transform, bool subsampled, unsigned flags0)
{
    return transform != 0 && transform != 2 && !subsampled && flags0 == 0x8000;
}

/* one gathered multi-segment block (ICC profile, Photoshop resources) */
struct Gathered {
    std::vector<pdc_byte> data;
    int count = 0;
};

// Common way out for errors: the message must be set beforehand, the buffers are released here,
// and the -1 can be returned directly by the caller.
int fail(PDF *p, pdf_image *img)
{
    pdf_cleanup_jpeg(p, img);
    return -1;
}

int corrupt(PDF *p, pdf_image *img)
{
    pdc_set_errmsg<PDF_E_CORRUPT_IMG_FILE>(p->core, "JPEG", msgname(p, img));
    return fail(p, img);
}

}  // namespace

// Tests the data from the current file position. On success the file is left at the SOI, otherwise
// it goes back to where it stood so that another format can be tried.
pdc_bool pdf_is_JPEG_file(PDF *p, pdc_file *fp)
{
    pdc_logg_cond(p->core, 1, trc_image, "\tChecking image type JPEG...\n");
    const pdc_off_t start = pdc_ftell(fp);
    pdc_byte head[1024];
    const size_t n = pdc_fread(head, 1, sizeof head, fp);
    const long soi = find_soi(head, n);
    // Garbage before the SOI is tolerated at the very start of a file, but at a later start
    // position the SOI must come at once.
    if (soi < 0 || (start != 0 && soi > 0)) {
        pdc_fseek(fp, start, SEEK_SET);
        return pdc_false;
    }
    pdc_fseek(fp, start + soi, SEEK_SET);
    return pdc_true;
}

void pdf_cleanup_jpeg(PDF *p, pdf_image *img)
{
    pdf_jpeg_info *j = &img->info_jpeg;
    pdc_free(p->core, j->owned);
    pdc_free(p->core, j->tiff_jpeg_data);
    pdc_free(p->core, j->transcoded);
    pdc_free(p->core, j->seglist);
    // Clearing the structure drops the freed pointers and resets number and capacity together, so
    // a repeated cleanup frees nothing twice and register_segment starts with an empty list.
    std::memset(j, 0, sizeof *j);
}

// Builds one complete JPEG stream in memory from the shared tables and a strip of the TIFF file,
// then makes img->fp read from it. Returns 0 or PDC_E_IO_READ. The buffer belongs to
// j->tiff_jpeg_data and lives until pdf_cleanup_jpeg.
int pdf_create_jpeg_from_tiff(PDF *p, pdf_image *img, const pdc_byte *tables,
                              size_t tables_length, pdc_off_t offset, size_t bytecount)
{
    pdc_core *pdc = p->core;
    pdf_jpeg_info *j = &img->info_jpeg;
    const size_t head = tables != nullptr ? tables_length : 0;
    // Two bytes are the least from which a marker can be taken off below; smaller lengths would
    // make the unsigned subtractions wrap. Comparing bytecount with the file size stops an absurd
    // count before memory is requested for it.
    if ((tables != nullptr && tables_length < 2) || bytecount < 2 ||
        static_cast<pdc_off_t>(bytecount) > pdc_file_size(img->fp))
        return PDC_E_IO_READ;
    if (tables != nullptr)
        pdc_logg_cond(pdc, 5, trc_image, "\tJPEG tables:\n\t\tbase = %p\n"
                      "\t\tbytecount = 0x%lX(%ld)\n", static_cast<const void *>(tables),
                      static_cast<long>(tables_length), static_cast<long>(tables_length));
    /* the tables keep their SOI, the strip keeps its frame, scans and EOI */
    const size_t keep = head > 0 ? head - 2 : 0;
    // The EOI of the tables and the SOI of the strip fall away at the seam. Tables of 574 bytes
    // and a strip of 10000 give 572 + 9998 = 10570 bytes. Without tables the strip is taken whole.
    const size_t size = keep + bytecount - (head > 0 ? 2 : 0);
    pdc_byte *data = static_cast<pdc_byte *>(pdc_malloc(pdc, size, "pdf_create_jpeg_from_tiff"));
    if (keep > 0)
        std::memcpy(data, tables, keep);
    const pdc_off_t from = offset + (head > 0 ? 2 : 0);
    const size_t want = size - keep;
    if (pdc_fseek(img->fp, from, SEEK_SET) != 0 ||
        pdc_fread(data + keep, 1, want, img->fp) != want) {
        pdc_free(pdc, data);
        return PDC_E_IO_READ;
    }
    pdc_free(pdc, j->tiff_jpeg_data);
    j->tiff_jpeg_data = data;
    img->jpeg_from_tiff = pdc_true;
    // The strip has been read by now, so the TIFF file can be closed and img->fp replaced by the
    // stream in memory.
    pdc_fclose(img->fp);
    img->fp = pdc_fopen(pdc, img->filename, "JPEG ", data, size, PDC_FILE_BINARY);
    return img->fp != nullptr ? 0 : PDC_E_IO_READ;
}

// Walks the segments, settles colour space and inversion, rewrites the data where needed and puts
// the image. Returns im on success and -1 on failure. The checks come before the output, so a
// refused image has written no image data.
int pdf_process_JPEG_data(PDF *p, int im)
{
    pdc_core *pdc = p->core;
    pdf_image *img = pdf_get_image(p, im);
    pdf_jpeg_info *j = &img->info_jpeg;

    img->compression = pdf_comp_dct;
    img->use_raw = pdc_true;
    pdc_logg_cond(pdc, 5, trc_image, "\tjpegoptimize = %s\n",
                  img->jpegoptimize ? "true" : "false");
    pdc_logg_cond(pdc, 5, trc_image, img->passthrough ? "\ttranscoding disabled by passthrough option\n"
                                                      : "\ttranscoding...\n");

    // With a reference type set, the JPEG data is not read here: the colour space is checked and
    // the image is put without a data source.
    if (img->reftype != 0) {
        if (!pdf_check_image_colorspace(p, img))
            return fail(p, img);
        img->in_use = pdc_true;
        pdf_put_image(p, im, pdc_true, pdc_true);
        return im;
    }

    /* the whole file in memory */
    size_t size = 0;
    pdc_bool ismem = pdc_false;
    const pdc_byte *all = pdc_freadall(img->fp, &size, &ismem);
    if (all == nullptr || size == 0) {
        pdc_set_errmsg<PDC_E_IO_READ>(pdc, msgname(p, img));
        return fail(p, img);
    }
    // Only a buffer that pdc_freadall reports as not being the file's own memory is recorded for
    // freeing. The data is used long after the file is closed below.
    if (!ismem)
        j->owned = const_cast<pdc_byte *>(all);
    pdc_fclose(img->fp);
    img->fp = nullptr;

    const long soi = find_soi(all, size);
    if (soi < 0)
        return corrupt(p, img);
    if (soi > 0)
        pdc_logg_cond(pdc, 5, trc_image, "\t0x%lX(%ld) bytes garbage at start of image\n", soi,
                      soi);
    // From here on positions count from the SOI, not from the start of the file, so leading
    // garbage is never registered.
    j->data = all + soi;
    j->size = size - static_cast<size_t>(soi);
    const pdc_byte *d = j->data;
    const size_t n = j->size;

    bool scan_reached = false, eoi = false, exif = false, subsampled = false;
    bool adobe = false;
    int transform = 0;
    unsigned flags0 = 0;
    size_t adobe_pos = 0, adobe_len = 0;
    bool adobe_kept = false;
    Gathered icc, psd;
    // Embedded profiles and the Exif hint matter only if profiles are honoured and the image has
    // not already been given an ICC based colour space. This is decided once, before the walk.
    const bool want_icc = [&] {
        if (!img->honoriccprofile)
            return false;
        const pdf_colorspace *cs =
            img->colorspace >= 0 ? pdf_get_colorspace(p, img->colorspace) : nullptr;
        return cs == nullptr || cs->type != ICCBased;
    }();
    size_t pos = 0;
    unsigned frame = 0;     /* the SOF marker */
    size_t scan_pos = 0;    /* where the entropy-coded data may begin */

    for (;;) {
        // Everything from here to the end of the data goes into the list unparsed, including
        // further scans and the EOI.
        if (scan_reached) {
            scan_pos = pos;
            register_segment(p, j, pos, n - pos);
            pdc_logg_cond(pdc, 5, trc_image, "\tMarker 0x%X(EOI) found - no contents\n", 0xD9);
            break;
        }
        /* the next marker, fill bytes skipped */
        unsigned code = 0;
        for (;;) {
            while (pos < n && d[pos] != 0xFF)
                pos++;
            while (pos < n && d[pos] == 0xFF)
                pos++;
            if (pos >= n)
                return corrupt(p, img);
            code = d[pos++];
            // 0xFF followed by 0 is a stuffed data byte and no marker, so the search continues.
            if (code != 0)
                break;
        }
        // mpos is the 0xFF directly before the code. Surplus fill bytes and stray bytes between
        // segments lie outside the registered ranges and are thus dropped.
        const size_t mpos = pos - 2;

        switch (code) {
        // Accepted frames are 0xC0, 0xC1, 0xC2 and 0xCA. The codes 0xC4, 0xC8 and 0xCC lie in the
        // same range but are no frame headers, so they pass as ordinary segments.
        case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC9:
        case 0xCB: case 0xCD: case 0xCE: case 0xCF:
            pdc_logg_cond(pdc, 5, trc_image, "\tMarker 0x%X(SOF%d) found - not supported\n",
                          code, static_cast<int>(code - 0xC0));
            pdc_set_errmsg<PDF_E_JPEG_COMPRESS_SCHEME>(pdc, pdc_errprintf(pdc, "%u", code),
                                                       msgname(p, img));
            return fail(p, img);
        default:
            break;
        }
        // These markers stand alone without a length field; reading one would take the following
        // bytes for a length. An EOI ends the walk, and scan_pos then stays 0.
        if ((code >= 0xD0 && code <= 0xD9) || code == 0x01) {
            register_segment(p, j, mpos, 2);
            if (code == 0xD9) {
                eoi = true;
                break;
            }
            continue;
        }

        if (pos + 2 > n)
            return corrupt(p, img);
        const size_t L = get_ushort(d + pos);
        // L counts its own two bytes but not the marker. L = 16 means 18 bytes in the file and len
        // = 14. A value below 2 would make len wrap around.
        if (L < 2 || mpos + 2 + L > n)
            return corrupt(p, img);
        const pdc_byte *seg = d + pos + 2;
        const size_t len = L - 2;
        // With jpegoptimize these segments stay out of the output but are still evaluated below.
        // 0xE1, which holds Exif and XMP, is kept.
        const bool droppable = code == 0xE0 || (code >= 0xE2 && code <= 0xEF) || code == 0xFE;
        if (droppable && img->jpegoptimize)
            pdc_logg_cond(pdc, 5, trc_image,
                          "\t\tSkip segment, position=0x%lX, length=0x%lX(%ld)\n",
                          static_cast<unsigned long>(mpos), static_cast<unsigned long>(L + 2),
                          static_cast<long>(L + 2));
        else
            register_segment(p, j, mpos, L + 2);
        if (code == 0xEE) {
            adobe_pos = mpos;
            adobe_len = L;
        }

        switch (code) {
        // The frame header is laid out as precision, height, width and component count, then three
        // bytes per component. For three components len must be at least 6 + 9 = 15.
        case 0xC0: case 0xC1: case 0xC2: case 0xCA: {
            if (len < 6)
                return corrupt(p, img);
            frame = code;
            img->bpc = seg[0];
            img->height = get_ushort(seg + 1);
            img->width = get_ushort(seg + 3);
            img->components = seg[5];
            subsampled = false;
            // The component arrays are filled for at most four entries, although the count byte
            // can be as high as 255.
            const int stored = img->components < 4 ? img->components : 4;
            if (len < 6 + 3 * static_cast<size_t>(stored))
                return corrupt(p, img);
            for (int c = 0; c < stored; c++) {
                const pdc_byte *cp = seg + 6 + 3 * c;
                j->component_ids[c] = cp[0];
                // Both sampling factors share one byte: 0x21 means 2 horizontally and 1
                // vertically. For a single component the factors do not count as subsampling.
                j->h_sampling[c] = cp[1] >> 4;
                j->v_sampling[c] = cp[1] & 0x0F;
                j->quant_tables[c] = cp[2];
                if (img->components > 1 && (j->h_sampling[c] > 1 || j->v_sampling[c] > 1))
                    subsampled = true;
            }
            pdc_logg_cond(pdc, 5, trc_image,
                          "\t\tbpc = %d\n\t\theight = %g\n\t\twidth = %g\n\t\tcomponents = %d\n",
                          img->bpc, img->height, img->width, img->components);
            // Scan headers refer to components by their ID, so two equal IDs would make that
            // reference ambiguous.
            for (int c = 0; c < stored; c++)
                for (int e = 0; e < c; e++)
                    if (j->component_ids[c] == j->component_ids[e]) {
                        pdc_logg_cond(pdc, 5, trc_image,
                                      "\t\tcomponent %d has invalid ID (same as for component "
                                      "%d)!\n", c, e);
                        return corrupt(p, img);
                    }
            // For a single component the walk stops right after the frame header, so the tables
            // and the scan header are copied unparsed with the rest.
            if (img->components == 1)
                scan_reached = true;
            break;
        }
        case 0xDA:
            if (len < 1)
                return corrupt(p, img);
            pdc_logg_cond(pdc, 5, trc_image, "\t\tNumber of components in scan = %d\n", seg[0]);
            // A scan with fewer components than the frame means that more scans must follow; such
            // data is rewritten instead of copied.
            if (seg[0] < img->components) {
                img->passthrough = pdc_false;
                pdc_logg_cond(pdc, 5, trc_image, "\ttranscoding because of multiscan\n");
            }
            scan_reached = true;
            break;
        case 0xE0:
            if (len >= 12 && std::memcmp(seg, "JFIF", 4) == 0) {
                const int unit = seg[7];
                double x = get_ushort(seg + 8), y = get_ushort(seg + 10);
                // Unit 0 gives just an aspect ratio, which is marked by negative values. Unit 2 is
                // dots per centimetre: 118 becomes 299.72 dpi.
                if (unit == 0) {
                    x = -x;
                    y = -y;
                } else if (unit == 2) {
                    x *= 2.54;
                    y *= 2.54;
                }
                img->dpi_x = x;
                img->dpi_y = y;
                pdc_logg_cond(pdc, 5, trc_image,
                              "\t\tJFIF marker found\n\t\tJFIF x resolution = %g\n"
                              "\t\tJFIF y resolution = %g\n", x, y);
            }
            break;
        case 0xE1:
            if (want_icc && !exif && len >= 10 && std::memcmp(seg, "Exif", 4) == 0) {
                exif = true;
                pdc_logg_cond(pdc, 5, trc_image, "\t\tExif marker found\n");
            } else if (img->keepxmp == 1 && len >= sizeof xmp_namespace &&
                       std::memcmp(seg, xmp_namespace, sizeof xmp_namespace) == 0) {
                const size_t xl = len - sizeof xmp_namespace;
                pdc_logg_cond(pdc, 1, trc_image, "\tXMP metadata of length %d found\n",
                              static_cast<int>(xl));
                if (xl == 0)
                    return corrupt(p, img);
                if (!pdf_image_take_xmp(p, img,
                                        reinterpret_cast<const char *>(seg) + sizeof xmp_namespace,
                                        xl))
                    return -1;
            }
            break;
        case 0xE2:
            // The 14 header bytes are the name with its 0, the sequence number and the total. A
            // segment with nothing behind them is treated as corrupt.
            if (want_icc && len >= 14 && std::memcmp(seg, "ICC_PROFILE", 12) == 0) {
                icc.count++;
                pdc_logg_cond(pdc, 5, trc_image,
                              "\t\tICC profile segment %d of %d (counted total = %d)\n", seg[12],
                              seg[13], icc.count);
                if (len == 14)
                    return corrupt(p, img);
                icc.data.insert(icc.data.end(), seg + 14, seg + len);
            }
            break;
        case 0xED:
            if (len >= 14 && std::memcmp(seg, "Photoshop", 9) == 0) {
                psd.count++;
                pdc_logg_cond(pdc, 5, trc_image, "\t\tPhotoshop marker found\n");
                if (len == 14)
                    return corrupt(p, img);
                psd.data.insert(psd.data.end(), seg + 14, seg + len);
            }
            break;
        case 0xEE:
            if (len >= 6 && std::memcmp(seg, "Adobe", 5) == 0) {
                pdc_logg_cond(pdc, 5, trc_image, "\t\tAdobe marker found\n");
                // The first Adobe marker decides transform and flags0; later ones change neither.
                if (adobe) {
                    pdc_logg_cond(pdc, 5, trc_image, "\t\tDuplicate Adobe marker ignored\n");
                } else {
                    adobe = true;
                    if (len >= 12) {
                        transform = seg[11];
                        flags0 = get_ushort(seg + 7);
                    }
                    // jpegoptimize has just left this segment out, but a decoder needs it to
                    // recognise YCCK. Registering it now keeps its place ahead of the segments
                    // that follow.
                    if (transform == 2 && img->jpegoptimize && !adobe_kept) {
                        pdc_logg_cond(pdc, 5, trc_image,
                                      "\t\tYCCK color space: Keep Adobe marker\n");
                        register_segment(p, j, adobe_pos, adobe_len + 2);
                        adobe_kept = true;
                    }
                }
            }
            break;
        default:
            break;
        }
        pos = mpos + 2 + L;
    }
    (void) eoi;

    /* end of image */
    pdc_logg_cond(pdc, 5, trc_image, "\tEnd of image\n");
    // This also refuses a height of 0, which the JPEG format permits when the line count is
    // supplied after the first scan.
    if (img->width <= 0 || img->height <= 0 || img->components < 1)
        return corrupt(p, img);
    if (img->bpc != 8) {
        pdc_set_errmsg<PDF_E_BAD_NUM_BITS>(pdc, pdc_errprintf(pdc, "%d", img->bpc),
                                           msgname(p, img));
        return fail(p, img);
    }

    /* the claimed size against the data present: each 8 x 8 block of each
     * component takes at least one bit of Huffman-coded data (its DC
     * code); arithmetic coding may take far less */
    {
        const int stored = img->components < 4 ? img->components : 4;
        int hs[4], vs[4], hmax = 1, vmax = 1;
        for (int c = 0; c < stored; c++) {
            // A sampling factor of 0 is counted as 1, so that the component still contributes
            // blocks.
            hs[c] = std::max<int>(j->h_sampling[c], 1);
            vs[c] = std::max<int>(j->v_sampling[c], 1);
            hmax = std::max(hmax, hs[c]);
            vmax = std::max(vmax, vs[c]);
        }
        double blocks = 0;
        for (int c = 0; c < stored; c++) {
            const double cw = std::ceil(img->width * hs[c] / hmax);
            const double ch = std::ceil(img->height * vs[c] / vmax);
            // At 1600 x 1200 with chroma halved both ways, this adds 200 x 150 = 30000 blocks and
            // twice 100 x 75 = 7500. The 45000 blocks then need at least 5625 bytes of data.
            blocks += std::ceil(cw / 8) * std::ceil(ch / 8);
        }
        // Any tables after scan_pos count as data too, so the estimate errs in favour of the file.
        const double bits = 8.0 * static_cast<double>(n - std::min(scan_pos, n));
        if (blocks > bits * (frame == 0xCA ? 1024 : 1)) {
            pdc_logg_cond(pdc, 5, trc_image,
                          "\t%g blocks claimed for %g bits of data\n", blocks, bits);
            return corrupt(p, img);
        }
    }

    /* passthrough copies the data as it stands: it must be complete */
    bool end_found = false;
    // The EOI may be followed by up to 63 bytes of trailing garbage. The result is needed again
    // after the rewrite.
    for (size_t i = n; i >= 2 && i + 64 > n; i--)
        if (d[i - 2] == 0xFF && d[i - 1] == 0xD9) {
            end_found = true;
            break;
        }
    if (img->passthrough && img->components != 4 && !end_found)
        return corrupt(p, img);

    if (!psd.data.empty() &&
        pdf_parse_photoshop_resources(p, img, psd.data.data(), psd.data.size(), nullptr, 0) == -1)
        return fail(p, img);

    if (!icc.data.empty()) {
        const int h = pdf_write_embedded_icc(p, icc.data.data(), icc.data.size(), img->filename,
                                             pdc_false);
        // A damaged profile is fatal for PDF/A and PDF/X. Otherwise the image goes on without it,
        // and the colour space is chosen below from the component count.
        if (h == -1) {
            if (p->document->pdfa != 0 || p->document->pdfx != 0)
                return fail(p, img);
            img->honoriccprofile = 0;
            pdc_warning(pdc, -1, nullptr, nullptr, nullptr, nullptr);
            pdc_logg_cond(pdc, 1, trc_image,
                          "\tEmbedded ICC profile in image '%s' is damaged; ignored\n",
                          img->filename);
        } else {
            pdf_colorspace cs;
            cs.type = ICCBased;
            cs.word = h;
            img->colorspace = pdf_add_colorspace(p, cs, pdc_false);
        }
    } else if (exif && img->components == 3) {
        pdc_logg_cond(pdc, 5, trc_image, "\tAssigning sRGB profile to Exif image\n");
        const int h = pdf_find_iccbased_profile(p, "sRGB", 0, pdc_false);
        if (h == -1)
            return fail(p, img);
        pdf_colorspace cs;
        cs.type = ICCBased;
        cs.word = h;
        img->colorspace = pdf_add_colorspace(p, cs, pdc_false);
    }

    const pdf_colorspace *cs =
        img->colorspace >= 0 ? pdf_get_colorspace(p, img->colorspace) : nullptr;
    if (cs != nullptr && cs->type == ICCBased) {
        // Applies equally to a profile from the file, the sRGB profile and a colour space set by
        // the caller: a mismatch would make the samples unreadable in that space.
        if (pdf_get_icc_components(p, cs->word) != img->components) {
            pdc_set_errmsg<PDF_E_ICC_PROF_IMG>(pdc, msgname(p, img));
            return fail(p, img);
        }
    } else {
        if (img->components > 1 && cs != nullptr && cs->type == Separation) {
            pdc_set_errmsg<PDF_E_CANT_COLORIZE_IMG>(pdc, msgname(p, img));
            return fail(p, img);
        }
        // A single component keeps a colour space chosen by the caller, such as Separation. For
        // three and four components the device space replaces it, and other counts are refused.
        switch (img->components) {
        case 1:
            if (img->colorspace < 0)
                img->colorspace = DeviceGray;
            break;
        case 3: img->colorspace = DeviceRGB; break;
        case 4: img->colorspace = DeviceCMYK; break;
        default:
            pdc_set_errmsg<PDF_E_BAD_NUM_COLOR>(pdc, pdc_errprintf(pdc, "%d", img->components),
                                                msgname(p, img));
            return fail(p, img);
        }
    }
    // A stencil mask in PDF has one bit per sample, while this data has eight. The image can
    // therefore serve only as a soft mask, which PDF 1.3 lacks, and the flag is cleared.
    if (img->imagemask) {
        if (img->components > 1) {
            pdc_set_errmsg<PDF_E_IMG_NOT_SUITABLE_MASK_MORE>(pdc, msgname(p, img));
            return fail(p, img);
        }
        if (pdc_get_compatibility(p->output) == PDF_1_3) {
            pdc_set_errmsg<PDF_E_IMG_MORE_BIT>(pdc, msgname(p, img));
            return fail(p, img);
        }
        img->imagemask = pdc_false;
    }
    if (!pdf_check_image_colorspace(p, img))
        return fail(p, img);

    if (img->components == 4) {
        img->passthrough = pdc_false;
        pdc_logg_cond(pdc, 5, trc_image, "\ttranscoding image because of 4 components\n");
        if (!img->jpeg_from_tiff && !keeps_adobe_inversion(transform, subsampled, flags0)) {
            // Toggled rather than set, because the caller may have asked for inversion already:
            // the two then cancel out.
            img->invert = !img->invert;
            pdc_logg_cond(pdc, 5, trc_image, "\tinverting color components of 4-component JPEG\n");
        }
    }

    if (!img->passthrough) {
        /* the rewrite is made before anything is written.  Where libjpeg
         * finds the data corrupt, readers decode the original their own
         * way, and the rewrite of what libjpeg made of it need not match
         * (damage that leaves coefficients beyond their range is coded
         * wrongly again): complete data then goes out as it stands.
         * 4-component data is always rewritten. */
        pdc_logg_cond(pdc, 5, trc_image, "\tcalling libjpeg for transcoding\n");
        size_t len = 0;
        long warnings = 0;
        pdc_byte *t = pdf_jpeg_transcode_to_memory(p, img, &len, &warnings);
        if (warnings > 0 && end_found && img->components != 4) {
            pdc_logg_cond(pdc, 5, trc_image,
                          "\tcorrupt data: passing the original data through\n");
            pdc_free(pdc, t);
            // The failure flag must be cleared when falling back, or the check after pdf_put_image
            // would reject an image that was written properly. The segment list from the walk is
            // still valid for j->data.
            img->source_failed = pdc_false;
            img->passthrough = pdc_true;
        } else if (t == nullptr) {
            return fail(p, img);
        } else {
            j->transcoded = t;
            j->data = t;
            j->size = len;
            // The old positions refer to the source data and mean nothing in the new buffer, so
            // the list restarts with the rewritten stream as its sole content. The allocated array
            // is reused.
            j->number = 0;
            register_segment(p, j, 0, len);
        }
    }
    img->in_use = pdc_true;
    img->src = PDF_data_source{};
    // jpeg_init and jpeg_fill find the segment list through this pointer.
    img->src.private_data = img;
    img->src.init = jpeg_init;
    img->src.fill = jpeg_fill;

    if (img->doinline) {
        /* the slot is written and freed */
        pdf_put_inline_image(p, im);
        return im;
    }
    pdf_put_image(p, im, pdc_true, pdc_true);
    // The image is fetched again by its number after the call. source_failed can be judged only
    // now, since the data is drawn while the image is being put.
    img = pdf_get_image(p, im);
    if (img->source_failed)
        return fail(p, img);
    pdf_cleanup_jpeg(p, img);
    return im;
}
