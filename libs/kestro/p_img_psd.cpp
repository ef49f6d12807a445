/* Photoshop image resources (resolution, alpha channel names, saved paths)
 * and the clipping path of an image, converted into path operators or
 * measured as a box. */
#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>

#include "pc_encoding.h"
#include "p_pathobj.h"
#include "pc_runtime.h"
#include "pc_util.h"
#include "p_fit.h"
#include "p_gstate.h"
#include "p_image.h"
#include "p_page.h"

namespace {

/* one resource block, checked against the bytes present */
struct psd_block {
    int id;
    std::string name;
    // Points into the caller's bytes rather than a copy, so a block is usable only as long as
    // those bytes are.
    const pdc_byte *data;
    size_t size;
    size_t next;            /* offset of the following block */
};

/* the block at pos; false at a wrong signature or when the block would
 * reach beyond the data */
bool read_block(PDF *p, const pdc_byte *d, size_t n, size_t pos, psd_block *b)
{
    if (pos + 4 + 2 + 1 > n || std::memcmp(d + pos, "8BIM", 4) != 0) {
        if (pos + 4 <= n)
            pdc_logg_cond(p->core, 2, trc_image, "\t\tPhotoshop signature '%s' not found\n",
                          "8BIM");
        return false;
    }
    b->id = pdc_get_be_short(d + pos + 4);
    size_t q = pos + 6;
    const size_t nl = d[q];
    // The name is a length byte plus its characters, padded to an even total: a length of 9 takes
    // 10 bytes and no padding, a length of 0 takes 1 byte and is padded to 2.
    size_t namefield = 1 + nl;
    if (namefield % 2)
        namefield++;
    if (q + namefield + 4 > n)
        return false;
    b->name.assign(reinterpret_cast<const char *>(d + q + 1), nl);
    q += namefield;
    b->size = pdc_get_be_ulong(d + q);
    q += 4;
    // Compared with what is left instead of adding size to q, so that a huge size cannot wrap
    // round. The test above ensures that q is at most n here.
    if (b->size > n - q)
        return false;
    b->data = d + q;
    // Data of odd length is followed by a padding byte that size leaves out. If the last block
    // lacks it, next becomes n + 1, which the pos < n test of the calling loops catches.
    b->next = q + b->size + (b->size % 2);
    pdc_logg_cond(p->core, 3, trc_image,
                  "\t\t\tID=0x%04X (%d)\n\t\t\tname[%d]=%s\n\t\t\tsize=0x%04X (%d)\n", b->id, b->id,
                  static_cast<int>(nl), b->name.c_str(), static_cast<int>(b->size),
                  static_cast<int>(b->size));
    return true;
}

// The numbered path blocks and the working path 1025. Block 2999 is left out because it holds the
// name of the clipping path, not an outline.
bool is_path_block(int id)
{
    return (id >= 2000 && id <= 2998) || id == 1025;
}

/* appends one name to the slot's channel list; all names of one call
 * share the buffer buf */
void add_channel_name(PDF *p, pdf_image *img, char *name)
{
    // The list grows by four pointers whenever the count is a multiple of four, so the capacity
    // needs no field of its own: the fifth name (count 4) enlarges it to eight.
    if (img->channel_name_count % 4 == 0)
        img->channel_names = static_cast<char **>(pdc_realloc(
            p->core, img->channel_names,
            sizeof(char *) * static_cast<size_t>(img->channel_name_count + 4),
            "pdf_parse_photoshop_resources"));
    img->channel_names[img->channel_name_count++] = name;
}

/* UTF-16BE to UTF-8, unpaired surrogates as U+FFFD */
std::string utf16be_to_utf8(const pdc_byte *d, size_t units)
{
    std::string out;
    for (size_t i = 0; i < units; i++) {
        unsigned c = static_cast<unsigned>(d[2 * i]) << 8 | d[2 * i + 1];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            const unsigned lo = static_cast<unsigned>(d[2 * i + 2]) << 8 | d[2 * i + 3];
            if (lo >= 0xDC00 && lo < 0xE000) {
                // The surrogates D83D DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600, written below
                // as the four bytes F0 9F 98 80. The extra i++ steps over the low surrogate.
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i++;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/* ---- point conversion ---- */

bool check_path_point(pdc_sint32 c, pdc_sint32 dim)
{
    // Multiplies whole parts only: dim is in 16.16 pixels and c is a fraction of it in 8.24 form.
    // With dim at 20000 pixels, c = 1.5 counts as 1 and is accepted, while c = 2.0 gives 40000 and
    // is refused. Widening first keeps llabs defined for the most negative c.
    const long long a = static_cast<long long>(dim) >> 16;
    const long long b = std::llabs(static_cast<long long>(c)) >> 24;
    return a * b <= 32767;
}

// a is an 8.24 fraction, b an extent in pixels with 8 fraction bits, the result 16.16 pixels with
// the rest cut off. Half of 200 pixels: a = 8388608 gives 128, b = 51200 gives 0.78125, their
// product is 100 and the result 6553600.
double get_path_coord(double a, double b)
{
    return std::trunc((a / 65536.0) * (b / 65536.0) * 65536.0);
}

/* a point (vertical, horizontal) of a knot in 16.16 pixels from the lower
 * left corner; false when refused */
bool convert_path_point(const pdf_image *img, const pdc_byte *rec, double *x16, double *y16)
{
    const pdc_sint32 v = pdc_get_be_long(rec);
    const pdc_sint32 h = pdc_get_be_long(rec + 4);
    const double wd = std::trunc(img->width * 65536.0), hd = std::trunc(std::fabs(img->height) * 65536.0);
    // Guards the casts below: from 32768 pixels on, an extent in 16.16 form no longer fits a
    // signed 32-bit integer.
    if (wd > 2147483647.0 || hd > 2147483647.0)
        return false;
    // The stored vertical value counts from the top edge. It is subtracted from 16777216, which is
    // 1.0 in 8.24 form, so that 0.25 from the top becomes 0.75 from the bottom.
    const pdc_sint32 W = static_cast<pdc_sint32>(wd), H = static_cast<pdc_sint32>(hd);
    if (!check_path_point(h, W) || !check_path_point(v, H))
        return false;
    *x16 = get_path_coord(h, static_cast<double>(W >> 8));
    *y16 = get_path_coord(16777216.0 - v, static_cast<double>(H >> 8));
    return true;
}

// Scales a 16.16 coordinate by f. A negative f mirrors it within the extent: c = 50 pixels of 200
// with f = -0.5 gives 0.5 * (200 - 50) = 75, so the result still counts upward from the origin.
double transform_path_point(double c16, double f, double extent)
{
    const double c = c16 / 65536.0;
    if (!(f < 0))
        return std::fabs(f) * c;
    return std::fabs(f) * (extent - c);
}

struct pt {
    double x, y;
};

}  // namespace

// Walks the blocks twice. The first pass gathers resolution, channel names, the kinds of the extra
// channels and the stored name of the clipping path; the second copies the path of that name. Two
// passes are needed because the name may stand after the path blocks. Having no path block or no
// name to look for is no error and returns 0; a name that leads to no path data returns -1 with
// the message set.
int pdf_parse_photoshop_resources(PDF *p, pdf_image *img, const pdc_byte *d, size_t n,
                                  int *extra_kinds, int n_extra)
{
    pdc_core *pdc = p->core;
    pdc_logg_cond(pdc, 1, trc_image, "\tParsing Photoshop resources (length %d)\n",
                  static_cast<int>(n));

    std::string wanted;
    bool have_path = false, saved_work_path = false;
    const pdc_byte *names1006 = nullptr;
    size_t size1006 = 0;
    char *unicode_names = nullptr;

    psd_block b;
    for (size_t pos = 0; pos < n && read_block(p, d, n, pos, &b); pos = b.next) {
        switch (b.id) {
        case 1005:
            if (b.size >= 12) {
                const double rx = pdc_get_be_ushort(b.data) + pdc_get_be_ushort(b.data + 2) / 65536.0;
                const double ry =
                    pdc_get_be_ushort(b.data + 8) + pdc_get_be_ushort(b.data + 10) / 65536.0;
                // Replaces the resolution if none was given, or if both values are positive and
                // one of them is 1 or less or above 10000. Negative values, which
                // pdf_process_TIFF_data uses for a bare aspect ratio, stay as they are.
                if ((img->dpi_x == 0 && img->dpi_y == 0) ||
                    (img->dpi_x > 0 && img->dpi_y > 0 &&
                     (img->dpi_x <= 1 || img->dpi_x > 10000 || img->dpi_y <= 1 ||
                      img->dpi_y > 10000))) {
                    img->dpi_x = rx;
                    img->dpi_y = ry;
                }
            }
            break;
        case 2999:
            if (b.size >= 1) {
                const size_t len = b.data[0] < b.size ? b.data[0] : b.size - 1;
                wanted.assign(reinterpret_cast<const char *>(b.data + 1), len);
            }
            break;
        case 1006:
            names1006 = b.data;
            size1006 = b.size;
            break;
        case 1007:
            /* display information: one 14-byte record per extra channel */
            if (extra_kinds != nullptr) {
                static const char *const kinds[] = {"alpha", "inverted alpha", "spot"};
                const int k = std::min(static_cast<int>(b.size / 14), n_extra);
                for (int i = 0; i < k; i++) {
                    const pdc_byte *rec = b.data + 14 * static_cast<size_t>(i);
                    const int space = static_cast<short>(pdc_get_be_ushort(rec));
                    const int opacity = static_cast<short>(pdc_get_be_ushort(rec + 10));
                    extra_kinds[i] = rec[12];
                    pdc_logg_cond(pdc, 3, trc_image,
                                  "\t\t\tDisplayInfo for extra channel %d:\n"
                                  "\t\t\tcolor space: %d\n\t\t\tchannel opacity: %d\n"
                                  "\t\t\tchannel kind: %d (%s)\n",
                                  i + 1, space, opacity, rec[12],
                                  rec[12] < 3 ? kinds[rec[12]] : "unknown");
                }
            }
            break;
        case 1045: {
            if (unicode_names != nullptr)
                break;
            // Enough for the worst case: a unit takes two bytes here and at most three in UTF-8,
            // and the zero after a name is covered by its four-byte length field. The names in the
            // slot point into this buffer.
            unicode_names = static_cast<char *>(
                pdc_calloc(pdc, 4 * b.size + 1, "pdf_parse_photoshop_resources"));
            size_t q = 0, w = 0;
            while (q + 4 <= b.size) {
                const pdc_uint32 units = pdc_get_be_ulong(b.data + q);
                q += 4;
                if (units > (b.size - q) / 2)
                    break;
                std::string u = utf16be_to_utf8(b.data + q, units);
                q += 2 * static_cast<size_t>(units);
                if (w + u.size() + 1 > 4 * b.size + 1)
                    break;
                std::memcpy(unicode_names + w, u.c_str(), u.size() + 1);
                add_channel_name(p, img, unicode_names + w);
                w += u.size() + 1;
            }
            break;
        }
        default:
            if (is_path_block(b.id)) {
                have_path = true;
                if (b.id != 1025 && b.name == "Work Path")
                    saved_work_path = true;
            }
            break;
        }
    }
    if (unicode_names != nullptr && img->channel_name_count == 0)
        pdc_free(pdc, unicode_names);

    if (img->channel_name_count == 0 && names1006 != nullptr) {
        // A name takes a length byte and len characters in the block, and len characters and a
        // zero in the copy, so the copy cannot outgrow the block.
        char *buf = static_cast<char *>(
            pdc_calloc(pdc, size1006 + 1, "pdf_parse_photoshop_resources"));
        size_t q = 0, w = 0;
        while (q < size1006) {
            size_t len = names1006[q];
            if (len > size1006 - q - 1)
                len = size1006 - q - 1;
            std::memcpy(buf + w, names1006 + q + 1, len);
            buf[w + len] = 0;
            add_channel_name(p, img, buf + w);
            w += len + 1;
            q += len + 1;
        }
        if (img->channel_name_count == 0)
            pdc_free(pdc, buf);
    }

    if (!img->honorclippingpath)
        return 0;
    if (img->clippingpathname != nullptr)
        wanted.assign(img->clippingpathname, std::strlen(img->clippingpathname) > 255
                                                 ? 255
                                                 : std::strlen(img->clippingpathname));
    if (!have_path || wanted.empty())
        return 0;

    /* the wanted name as it may be stored: MacRoman bytes */
    std::string wanted_mac;
    {
        char *conv = pdc_strdup_convert(pdc, pdc_get_encoding_vector(pdc, PDC_ENC_MACROMAN),
                                        pdc_get_encoding_vector(pdc, PDC_ENC_WINANSI),
                                        wanted.c_str(), 0, "pdf_parse_photoshop_resources");
        if (conv != nullptr) {
            wanted_mac = conv;
            pdc_free(pdc, conv);
        }
    }

    for (size_t pos = 0; pos < n && read_block(p, d, n, pos, &b); pos = b.next) {
        if (!is_path_block(b.id))
            continue;
        std::string name = b.name;
        // An unnamed 1025 block answers to this name only if the first pass saw no numbered path
        // called so; a saved path therefore wins wherever it stands.
        if (b.id == 1025 && name.empty() && !saved_work_path)
            name = "Work Path";
        if (name == wanted || (!wanted_mac.empty() && name == wanted_mac)) {
            if (b.size == 0)
                break;
            pdc_logg_cond(pdc, 1, trc_image, "\tClipping path '%s' will be applied\n",
                          wanted.c_str());
            // The caller's bytes need not outlive this call, so the slot gets its own copy for
            // pdf_create_photoshop_clip_path.
            img->clippath = static_cast<pdc_byte *>(
                pdc_malloc(pdc, b.size, "pdf_parse_photoshop_resources"));
            std::memcpy(img->clippath, b.data, b.size);
            img->clippath_length = static_cast<int>(b.size);
            img->has_clippath = 1;
            break;
        }
    }
    if (img->clippath_length == 0) {
        pdc_set_errmsg<PDF_E_CANT_FIND_CLIPPING>(
            pdc, pdc_errprintf(pdc, "%s", wanted.c_str()),
            img->filename == nullptr ? "" : pdc_errprintf(pdc, "%.256s", img->filename));
        return -1;
    }
    return 0;
}

/* box: measuring only; path: a path object in the slot's clippath_handle;
 * neither: the path is written and clips */
void pdf_create_photoshop_clip_path(PDF *p, pdf_image *img, double sx, double sy, double ox,
                                    double oy, pdc_rectangle *box, pdc_bool path)
{
    pdc_logg_cond(p->core, 3, trc_image, "\n\t\t\timage clipping path:\n");
    if (box != nullptr) {
        box->llx = box->lly = 1e18;
        box->urx = box->ury = -1e18;
    }
    int handle = -1;
    if (path && box == nullptr) {
        handle = pdf_new_path(p);
        pdf_set_path_mirrored(p, handle, pdc_true);
        img->clippath_handle = handle;
    }
    const bool topdown = p->page->y_direction < 0 && box == nullptr;
    const double width = img->width, height = std::fabs(img->height);
    auto user = [&](double x16, double y16) {
        pt r;
        r.x = ox + transform_path_point(x16, sx, width);
        const double ty = transform_path_point(y16, sy, height);
        // On a top-down page y is measured back from the far edge: with |sy| * height = 100, oy =
        // 20 and ty = 30 the result is 120 - 30 = 90, not 50.
        r.y = topdown ? (std::fabs(sy) * height + oy) - ty : oy + ty;
        return r;
    };

    int knots = 0, count = 0;
    bool closed = false, moved = false;
    pt lprev = {0, 0}, firstb = {0, 0}, firsta = {0, 0};
    const pdc_byte *d = img->clippath;
    const size_t n = static_cast<size_t>(img->clippath_length);
    for (size_t pos = 0; pos + 26 <= n; pos += 26) {
        const pdc_byte *r = d + pos;
        const int sel = pdc_get_be_short(r);
        // A length record opens a subpath, closed for 0 and open for 3, and says how many knots
        // follow. count restarts so that the next knot moves instead of drawing.
        if (sel == 0 || sel == 3) {
            knots = pdc_get_be_short(r + 2);
            closed = sel == 0;
            count = 0;
            continue;
        }
        if (sel != 1 && sel != 2 && sel != 4 && sel != 5)
            continue;
        count++;
        double px[3], py[3];
        bool ok = true;
        // A knot holds three points of 8 bytes: the control point arriving at the anchor, the
        // anchor itself and the control point leaving it.
        for (int k = 0; k < 3 && ok; k++)
            ok = convert_path_point(img, r + 2 + 8 * k, &px[k], &py[k]);
        if (!ok)
            continue;
        if (box != nullptr) {
            // Control points count as well as anchors, so the box can be larger than the outline.
            // It is in image pixels; sx, sy, ox and oy play no part. A value beyond an image edge
            // does not push the box past that edge.
            for (int k = 0; k < 3; k++) {
                const double x = px[k] / 65536.0, y = py[k] / 65536.0;
                if (x >= 0 && x < box->llx)
                    box->llx = x;
                if (x <= width && x > box->urx)
                    box->urx = x;
                if (y >= 0 && y < box->lly)
                    box->lly = y;
                if (y <= height && y > box->ury)
                    box->ury = y;
            }
            continue;
        }
        const pt B = user(px[0], py[0]), A = user(px[1], py[1]), L = user(px[2], py[2]);
        auto curve = [&](const pt &c1, const pt &c2, const pt &end) {
            if (handle != -1) {
                pdf_new_vertex(p, handle, c1.x, c1.y, vt_control);
                pdf_new_vertex(p, handle, c2.x, c2.y, vt_control);
                pdf_new_vertex(p, handle, end.x, end.y, vt_curve);
            } else {
                pdf__curveto(p, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
            }
        };
        if (count == 1) {
            if (handle != -1)
                pdf_new_vertex(p, handle, A.x, A.y, vt_move);
            else
                pdf__moveto(p, A.x, A.y);
            moved = true;
            firstb = B;
            firsta = A;
        } else {
            curve(lprev, B, A);
        }
        lprev = L;
        // The last knot of a closed subpath also draws the segment back to the first anchor, for
        // which the first knot's points were kept.
        if (closed && count == knots)
            curve(L, firstb, firsta);
    }
    if (handle != -1) {
        if (!moved) {
            pdf__delete_path(p, handle);
            img->clippath_handle = -1;
        }
        return;
    }
    if (box == nullptr && moved) {
        // Even-odd is meant for this clip alone, so the current rule is copied first and put back
        // afterwards.
        const std::string rule = pdf_get_fillrule(p);
        pdf_set_fillrule(p, "evenodd");
        pdf__clip(p);
        pdf_set_fillrule(p, rule.c_str());
    }
}

void pdf_draw_clippath(PDF *p, pdf_image *img, double sx, double sy, double ox, double oy,
                       pdc_bool blind)
{
    if (blind)
        pdf_create_photoshop_clip_path(p, img, sx, sy, ox, oy, nullptr, pdc_true);
    else
        pdf_create_photoshop_clip_path(p, img, sx, sy, ox, oy, nullptr, pdc_false);
}
