/* JPEG 2000 reader: checks a JP2 or JPX file or a raw code stream, takes
 * what the image dictionary needs and copies the whole file unchanged
 * under JPXDecode. */
#include <cstring>
#include <vector>

#include "p_color.h"
#include "p_document.h"
#include "p_image.h"

namespace {

// Size of the buffer that jpx_src_init allocates, and so the most that one call of jpx_src_fill
// can deliver.
constexpr size_t jpx_chunk = 65535;

// An image without a file name gives an empty string, so the messages never receive a null
// pointer. Longer names are cut to 256 bytes.
const char *msgname(PDF *p, const pdf_image *img)
{
    return img->filename == nullptr ? "" : pdc_errprintf(p->core, "%.256s", img->filename);
}

// Records the message and returns -1, the failure value of pdf_process_JPX_data, so that a caller
// can report and leave in one statement.
int corrupt(PDF *p, const pdf_image *img)
{
    pdc_set_errmsg<PDF_E_CORRUPT_IMG_FILE>(p->core, "JPEG2000", msgname(p, img));
    return -1;
}

// Counterpart of corrupt() for input whose structure can be read but which uses a feature this
// reader does not take.
int flavor(PDF *p, const pdf_image *img)
{
    pdc_set_errmsg<PDF_E_JPEG2000_FLAVOR_IMG>(p->core, msgname(p, img));
    return -1;
}

// Big-endian value of four bytes: 00 00 01 2C gives 300. The casts come before the shifts because
// a byte of 0x80 or more shifted by 24 would not fit a signed int.
pdc_uint32 be32(const pdc_byte *b)
{
    return static_cast<pdc_uint32>(b[0]) << 24 | static_cast<pdc_uint32>(b[1]) << 16 |
           static_cast<pdc_uint32>(b[2]) << 8 | b[3];
}

// Big-endian value of two bytes. The result lies between 0 and 65535, so it is never negative as
// an int.
int be16(const pdc_byte *b)
{
    return b[0] << 8 | b[1];
}

const pdc_byte xmp_uuid[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                               0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

/* The multiple-component transform of the code stream's COD segment,
 * among the main-header segments that begin at pos: 1 when it is on, 0
 * when it is off or there is no COD segment before the first tile. */
int code_stream_mct(pdc_file *fp, pdc_off_t pos)
{
    const pdc_off_t size = pdc_file_size(fp);
    // At least a marker and its length field (4 bytes) must remain. Running out of data counts as
    // no transform, not as an error.
    while (pos + 4 <= size) {
        pdc_byte m[9];
        if (pdc_fseek(fp, pos, SEEK_SET) != 0 || pdc_fread(m, 1, 4, fp) != 4 || m[0] != 0xFF)
            return 0;
        /* tile parts and the data follow the main header */
        if (m[1] == 0x90 || m[1] == 0x93 || m[1] == 0xD9)
            return 0;
        // The length field counts its own two bytes but not the marker, so a value below 2 is
        // impossible.
        const int len = be16(m + 2);
        if (len < 2)
            return 0;
        // The five bytes read here land in m[4] to m[8], which puts the transform flag in m[8].
        // Together with the length field they need a segment length of at least 7.
        if (m[1] == 0x52) {
            /* Lcod, Scod, progression order, layers (2 bytes), MCT */
            if (len < 7 || pdc_fread(m + 4, 1, 5, fp) != 5)
                return 0;
            return m[8] != 0 ? 1 : 0;
        }
        // Steps over the marker (2 bytes) and the segment: a segment at 51 with length 12 puts the
        // next marker at 65.
        pos += 2 + len;
    }
    return 0;
}

/* Csiz of the first SIZ segment behind a SOC marker: -1 when there is
 * none, -2 when the segment is short */
int code_stream_components(pdc_file *fp)
{
    pdc_fseek(fp, 0, SEEK_SET);
    // Room for one full read behind the up to three bytes carried over from the previous round.
    pdc_byte buf[4096 + 3];
    size_t keep = 0;
    // File offset of buf[0]; it turns a position in the buffer into one in the file.
    pdc_off_t base = 0;
    for (;;) {
        const size_t got = pdc_fread(buf + keep, 1, 4096, fp);
        if (got == 0)
            return -1;
        const size_t n = keep + got;
        for (size_t i = 0; i + 3 < n; i++) {
            // Both markers must be adjacent. The scan looks at bytes and ignores the box
            // structure, so the first match in the file decides.
            if (buf[i] == 0xFF && buf[i + 1] == 0x4F && buf[i + 2] == 0xFF && buf[i + 3] == 0x51) {
                pdc_byte siz[40];
                // The read position is already behind the whole buffer, so the segment is fetched
                // by absolute offset: base 4093 and i 10 lead to 4107, just after the two markers.
                pdc_fseek(fp, base + static_cast<pdc_off_t>(i) + 4, SEEK_SET);
                if (pdc_fread(siz, 1, 40, fp) != 40)
                    return -2;
                return be16(siz + 36);
            }
        }
        // The last three bytes are kept so that a pattern split between two reads is still found.
        // Three bytes cannot hold the whole pattern, so nothing is matched twice. After a first
        // read of 4096 bytes, base becomes 4093 and new data goes to buf[3].
        keep = n < 3 ? n : 3;
        // Source and target overlap when few bytes were read, for example n = 4 with keep = 3,
        // hence memmove and not memcpy.
        std::memmove(buf, buf + n - keep, keep);
        base += static_cast<pdc_off_t>(n - keep);
    }
}

// Only allocates the buffer; next_byte and bytes_available are set by the first jpx_src_fill.
// jpx_src_terminate releases the buffer.
void jpx_src_init(PDF *p, PDF_data_source *src)
{
    src->buffer_start =
        static_cast<pdc_byte *>(pdc_malloc(p->core, jpx_chunk, "pdf_data_source_JPX_init"));
    src->buffer_length = jpx_chunk;
}

// Reads on from the current position of the image's file, which must therefore stand at the start
// before the first call. A file of 100000 bytes gives 65535, then 34465 bytes, then 0 as the end.
int jpx_src_fill(PDF *, PDF_data_source *src)
{
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    src->next_byte = src->buffer_start;
    src->bytes_available = pdc_fread(src->buffer_start, 1, src->buffer_length, img->fp);
    return src->bytes_available > 0;
}

void jpx_src_terminate(PDF *p, PDF_data_source *src)
{
    pdc_free(p->core, src->buffer_start);
    src->buffer_start = nullptr;
}

}  // namespace

// Returns 1 for a file with the signature box, 2 for a raw code stream and 0 for anything else. It
// reads from the current position, so the caller must be at the start of the file. Afterwards the
// position is 12 for result 1 but 0 for the other two.
int pdf_is_JPX_file(PDF *p, pdc_file *fp)
{
    pdc_logg_cond(p->core, 1, trc_image, "\tChecking image type JPEG2000...\n");
    static const pdc_byte sig[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    pdc_byte buf[12];
    const size_t got = pdc_fread(buf, 1, 12, fp);
    if (got == 12 && std::memcmp(buf, sig, 12) == 0)
        return 1;
    pdc_fseek(fp, 0, SEEK_SET);
    if (got >= 4 && buf[0] == 0xFF && buf[1] == 0x4F && buf[2] == 0xFF && buf[3] == 0x51)
        return 2;
    return 0;
}

// Fills the image slot from the file and hands it to pdf_put_image; returns im, or -1 on failure.
// A raw code stream gets its colour space from the component count, while a JP2 or JPX file is
// walked box by box. Both paths meet at the size check, and the slot is marked in use only after
// that.
int pdf_process_JPX_data(PDF *p, int im)
{
    pdc_core *pdc = p->core;
    pdf_image *img = pdf_get_image(p, im);
    pdc_file *fp = img->fp;

    pdc_fseek(fp, 0, SEEK_SET);
    const int kind = pdf_is_JPX_file(p, fp);
    if (kind == 0) {
        pdc_set_errmsg<PDC_E_DOES_NOT_APPEAR>(pdc, msgname(p, img), "JPEG2000");
        return -1;
    }
    // A negative handle means that no colour space was set beforehand. Only a Separation space
    // counts as colorizing the image.
    const pdf_colorspace *optcs =
        img->colorspace >= 0 ? pdf_get_colorspace(p, img->colorspace) : nullptr;
    const bool colorized = optcs != nullptr && optcs->type == Separation;

    if (kind == 2) {
        pdc_logg_cond(pdc, 5, trc_image, "\tJPEG2000 code-stream markers found\n");
        pdc_byte siz[40];
        // Skips the two markers of two bytes each, so that siz[0] is the first byte of the
        // segment's length field.
        pdc_fseek(fp, 4, SEEK_SET);
        if (pdc_fread(siz, 1, 40, fp) != 40)
            return corrupt(p, img);
        /* Lsiz, Rsiz, Xsiz, Ysiz, offsets and tile sizes, Csiz */
        img->width = be32(siz + 4);
        img->height = be32(siz + 8);
        // No resolution is read on this path.
        img->dpi_x = img->dpi_y = -1;
        img->components = be16(siz + 36);
        // The segment's length field stands at offset 4, so the next marker follows at 4 plus that
        // length: with three components the length is 47 and the walk begins at 51.
        const int mct = code_stream_mct(fp, 4 + be16(siz));
        // A Separation space has a single tint component, so the image must have exactly one too.
        // The colour space already set is then kept.
        if (colorized) {
            if (img->components != 1) {
                pdc_set_errmsg<PDF_E_CANT_COLORIZE_IMG>(pdc, msgname(p, img));
                return -1;
            }
        } else if (img->components == 3) {
            img->colorspace = DeviceRGB;
        } else if (img->components == 4 && mct != 0) {
            /* the transform turns the first three into RGB: the fourth is
             * something else (alpha), which a bare code stream cannot
             * declare */
            pdc_logg_cond(pdc, 5, trc_image,
                          "\tfour components with the multiple-component transform\n");
            return flavor(p, img);
        } else if (img->components == 4) {
            img->colorspace = DeviceCMYK;
        } else if (img->components == 1) {
            img->colorspace = DeviceGray;
        } else {
            return corrupt(p, img);
        }
        pdc_logg_cond(pdc, 5, trc_image, "\t\t\theight = %g\n\t\t\twidth = %g\n"
                      "\t\t\tcomponents = %d\n", img->height, img->width, img->components);
    } else {
        pdc_logg_cond(pdc, 5, trc_image, "\tJPEG2000 Signature box found\n");
        const pdc_off_t filesize = pdc_file_size(fp);
        // Bit set of the boxes seen: 1 for ftyp, 2 for ihdr, 4 for colr, 8 for a resolution. The
        // first three are required, so a file without colr ends with 3 and is rejected.
        int found = 0;
        // Stays -1 until a colr box is seen; ecs is set only by method 1.
        int method = -1;
        pdc_uint32 ecs = 0;
        bool have_res = false;
        bool have_cdef = false, have_palette = false;
        int opacity = 0;   /* cdef: 1 an opacity channel, 2 a premultiplied one */
        // The first box after the signature box, which is 12 bytes long.
        pdc_off_t pos = 12;
        /* the end of each open superbox: a box never reaches beyond it */
        std::vector<pdc_off_t> ends{filesize};
        for (;;) {
            // A loop, since nested superboxes may end at the same offset, as when "res " is the
            // last box in jp2h. The file size at the bottom is never removed, so ends.back()
            // always exists.
            while (ends.size() > 1 && pos >= ends.back())
                ends.pop_back();
            const pdc_off_t limit = ends.back();
            pdc_byte hdr[8];
            if (pos + 8 > limit || pdc_fseek(fp, pos, SEEK_SET) != 0 ||
                pdc_fread(hdr, 1, 8, fp) != 8) {
                if ((found & 7) != 7)
                    return corrupt(p, img);
                break;
            }
            pdc_uint32 lbox = be32(hdr);
            const char *t = reinterpret_cast<const char *>(hdr + 4);
            pdc_logg_cond(pdc, 5, trc_image,
                          "\t\t\tBox of type '%.4s' (0x%02X%02X%02X%02X) and length %u found\n",
                          t, hdr[4], hdr[5], hdr[6], hdr[7], lbox);
            // Length 0 means that the box runs to the end of the file. It must be the last one, so
            // the walk stops without looking at its content.
            if (lbox == 0) {
                if ((found & 7) != 7)
                    return corrupt(p, img);
                break;
            }
            pdc_off_t content = pos + 8, boxend;
            // Length 1 announces a 64-bit length after the type. Only its low half is used; a box
            // whose high half is not zero is refused.
            if (lbox == 1) {
                pdc_byte xl[8];
                if (pdc_fread(xl, 1, 8, fp) != 8)
                    return corrupt(p, img);
                if (be32(xl) != 0)
                    return flavor(p, img);
                const pdc_uint32 xlbox = be32(xl + 4);
                pdc_logg_cond(pdc, 5, trc_image, "\t\t\t\tXL length %u\n", xlbox);
                // The extended length includes the 16 header bytes.
                if (xlbox < 16)
                    return corrupt(p, img);
                content = pos + 16;
                boxend = pos + static_cast<pdc_off_t>(xlbox);
            } else {
                // The length includes the 8 header bytes. Refusing smaller values also guarantees
                // that pos moves forward with every box.
                if (lbox < 8)
                    return corrupt(p, img);
                boxend = pos + static_cast<pdc_off_t>(lbox);
            }
            if (boxend > limit)
                return corrupt(p, img);
            const pdc_off_t clen = boxend - content;
            auto need = [&](pdc_off_t n) { return clen >= n; };

            // The type is four bytes inside hdr without a terminating zero, so it is compared with
            // memcmp and not as a string.
            if (std::memcmp(t, "ftyp", 4) == 0) {
                pdc_byte br[4];
                if (!need(4) || pdc_fread(br, 1, 4, fp) != 4)
                    return corrupt(p, img);
                pdc_logg_cond(pdc, 5, trc_image,
                              "\t\t\tFile type '%.4s' (0x%02X%02X%02X%02X) found\n",
                              reinterpret_cast<const char *>(br), br[0], br[1], br[2], br[3]);
                if (std::memcmp(br, "jpm ", 4) == 0) {
                    pdc_set_errmsg<PDF_E_COMPOUND_JPEG2000_JPM>(pdc, msgname(p, img));
                    return -1;
                }
                if (std::memcmp(br, "jp2 ", 4) != 0 && std::memcmp(br, "jpx ", 4) != 0)
                    return flavor(p, img);
                found |= 1;
            } else if (std::memcmp(t, "jp2h", 4) == 0 || std::memcmp(t, "res ", 4) == 0) {
                // Opens a superbox: the same loop then reads its children. With jp2h at 32 and
                // length 45, the end 77 is pushed and pos becomes 40; an ihdr of 22 and a colr of
                // 15 bytes lead to 77, where the entry is removed.
                ends.push_back(boxend);
                pos = content;
                continue;
            } else if (std::memcmp(t, "ihdr", 4) == 0) {
                pdc_byte ih[14];
                if (!need(14) || pdc_fread(ih, 1, 14, fp) != 14)
                    return corrupt(p, img);
                // Height comes before width in this box, the reverse of the code stream's order.
                img->height = be32(ih);
                img->width = be32(ih + 4);
                pdc_logg_cond(pdc, 5, trc_image, "\t\t\t\theight = %g\n\t\t\t\twidth = %g\n",
                              img->height, img->width);
                pdc_logg_cond(pdc, 5, trc_image, "\t\t\t\tcompression = %d\n", ih[11]);
                if (ih[11] != 7)
                    return flavor(p, img);
                found |= 2;
            } else if (std::memcmp(t, "colr", 4) == 0) {
                pdc_byte c[3];
                if (!need(3) || pdc_fread(c, 1, 3, fp) != 3)
                    return corrupt(p, img);
                pdc_logg_cond(pdc, 5, trc_image,
                              "\t\t\t\tmethod = %d\n\t\t\t\tprecedence = %d\n"
                              "\t\t\t\tapproximation = %d\n", c[0], c[1], c[2]);
                // With several colr boxes the last one determines the method, while ecs keeps the
                // value of the last box with method 1.
                method = c[0];
                if (method == 1) {
                    pdc_byte e[4];
                    // Three bytes are already consumed, so the four of the enumerated value
                    // require a content of at least 7.
                    if (!need(7) || pdc_fread(e, 1, 4, fp) != 4)
                        return corrupt(p, img);
                    ecs = be32(e);
                    pdc_logg_cond(pdc, 5, trc_image, "\t\t\t\tECS = %d\n",
                                  static_cast<int>(ecs));
                    if (ecs != 12 && ecs != 14 && ecs != 16 && ecs != 17 && ecs != 18 &&
                        ecs != 20 && ecs != 21 && ecs != 24)
                        return flavor(p, img);
                    // Value 17 is greyscale, the only accepted space with a single channel and so
                    // the only one that can be colorized.
                    if (ecs != 17 && colorized) {
                        pdc_set_errmsg<PDF_E_CANT_COLORIZE_IMG>(pdc, msgname(p, img));
                        return -1;
                    }
                }
                found |= 4;
            } else if (std::memcmp(t, "cdef", 4) == 0) {
                /* N, then per channel its number, type and association */
                pdc_byte nb[2];
                if (!need(2) || pdc_fread(nb, 1, 2, fp) != 2)
                    return corrupt(p, img);
                const int n = be16(nb);
                // Checks the declared count against the box before reading the entries: four
                // channels need 2 + 24 = 26 bytes.
                if (!need(2 + 6 * static_cast<pdc_off_t>(n)))
                    return corrupt(p, img);
                for (int i = 0; i < n; i++) {
                    pdc_byte d[6];
                    if (pdc_fread(d, 1, 6, fp) != 6)
                        return corrupt(p, img);
                    const int typ = be16(d + 2);
                    // The first opacity channel decides; later ones do not change the value.
                    if ((typ == 1 || typ == 2) && opacity == 0)
                        opacity = typ;
                }
                have_cdef = true;
            } else if (std::memcmp(t, "pclr", 4) == 0) {
                // Palette contents are not read. Their presence matters because a palette maps
                // components to channels, so the component count alone says nothing about the
                // colours.
                have_palette = true;
            } else if (std::memcmp(t, "resc", 4) == 0 ||
                       (std::memcmp(t, "resd", 4) == 0 && !have_res)) {
                // A capture resolution (resc) always replaces what was stored, whereas a display
                // resolution (resd) is taken only if no resolution came before. The result is that
                // resc wins in either order.
                pdc_byte r[10];
                if (!need(10) || pdc_fread(r, 1, 10, fp) != 10)
                    return corrupt(p, img);
                // The vertical values precede the horizontal ones, each as numerator and
                // denominator.
                const int vn = be16(r), vd = be16(r + 2), hn = be16(r + 4), hd = be16(r + 6);
                // The exponents are signed bytes: 0xFE means -2.
                const int ve = static_cast<signed char>(r[8]), he = static_cast<signed char>(r[9]);
                auto pow10 = [](int e) {
                    double v = 1;
                    for (int i = 0; i < (e < 0 ? -e : e); i++)
                        v = e < 0 ? v / 10 : v * 10;
                    return v;
                };
                // A zero denominator gives resolution 0 instead of a division by zero.
                const double hcr = hd != 0 ? static_cast<double>(hn) / hd * pow10(he) : 0;
                const double vcr = vd != 0 ? static_cast<double>(vn) / vd * pow10(ve) : 0;
                // Converts from samples per metre to samples per inch: 11811/1 with exponent 0
                // gives about 300.
                img->dpi_x = 0.0254 * hcr;
                img->dpi_y = 0.0254 * vcr;
                pdc_logg_cond(pdc, 5, trc_image,
                              "\t\t\t\thcr = %g (= %d/%d * 10^%d)\n"
                              "\t\t\t\tvcr = %g (= %d/%d * 10^%d)\n"
                              "\t\t\t\tx resolution = %g\n\t\t\t\ty resolution = %g\n",
                              hcr, hn, hd, he, vcr, vn, vd, ve, img->dpi_x, img->dpi_y);
                have_res = true;
                found |= 8;
            } else if (std::memcmp(t, "uuid", 4) == 0 && img->keepxmp) {
                pdc_byte u[16];
                if (!need(16) || pdc_fread(u, 1, 16, fp) != 16)
                    return corrupt(p, img);
                if (std::memcmp(u, xmp_uuid, 16) == 0) {
                    // Cannot go below zero, because need(16) has been checked.
                    const size_t n = static_cast<size_t>(clen - 16);
                    pdc_logg_cond(pdc, 5, trc_image, "\tXMP metadata of length %d found\n",
                                  static_cast<int>(n));
                    std::vector<char> xml(n);
                    if (n > 0 && pdc_fread(xml.data(), 1, n, fp) != n)
                        return corrupt(p, img);
                    if (!pdf_image_take_xmp(p, img, xml.data(), n))
                        return -1;
                }
            }
            // The next header is sought by absolute offset, so it does not matter how much of this
            // box was read.
            pos = boxend;
        }

        // The component count comes from the code stream and not from ihdr. If no code stream
        // header is found (-1), img->components keeps its earlier value.
        const int comps = code_stream_components(fp);
        if (comps == -2)
            return corrupt(p, img);
        if (comps >= 0) {
            img->components = comps;
            pdc_logg_cond(pdc, 5, trc_image, "\t\t\t\tcomponents = %d\n", comps);
        }
        if (method == 2 && colorized && img->components > 1) {
            pdc_logg_cond(pdc, 5, trc_image,
                          "\tUnable to colorize JPEG 2000 image with embedded ICC profile that "
                          "has more than one component");
            return flavor(p, img);
        }
        /* components beyond the colour channels that no channel
         * definition declares have no meaning a reader could show */
        const int channels = ecs == 12 ? 4 : ecs == 17 ? 1 : 3;
        // Checked only for enumerated colour, where the channel count is known: four components
        // with ecs 16 exceed its 3 channels and are refused, while ecs 12 allows 4.
        if (method == 1 && !have_cdef && !have_palette && img->components > channels) {
            pdc_logg_cond(pdc, 5, trc_image,
                          "\t%d components for %d colour channels, no channel definition\n",
                          img->components, channels);
            return flavor(p, img);
        }
        /* a JP2 or JPX file carries its own colour: no ColorSpace unless
         * colorized; an opacity channel is the soft mask */
        if (!colorized) {
            // The -1 stands for no colour space. The opacity value 0, 1 or 2 is stored as it is.
            img->colorspace = -1;
            img->smask_in_data = opacity;
        }
    }
    // Applies to both paths. A 32-bit field can reach 4294967295, so sizes beyond the signed
    // 32-bit range are rejected here along with zero.
    if (img->width <= 0 || img->height <= 0 || img->width > 2147483647.0 ||
        img->height > 2147483647.0)
        return corrupt(p, img);

    img->in_use = pdc_true;
    img->compression = pdf_comp_jpx;
    img->use_raw = pdc_true;
    img->passthrough = pdc_true;
    // Clears all members first, so that nothing from an earlier use of the slot remains beside
    // those set below.
    img->src = PDF_data_source{};
    img->src.init = jpx_src_init;
    img->src.fill = jpx_src_fill;
    img->src.terminate = jpx_src_terminate;
    // jpx_src_fill gets the file through this pointer, so the slot must stay at its address while
    // the source is in use.
    img->src.private_data = img;
    // The checks above moved the read position. Without this rewind the copy would begin in the
    // middle of the file.
    pdc_fseek(fp, 0, SEEK_SET);
    pdf_put_image(p, im, pdc_true, pdc_true);
    return im;
}
