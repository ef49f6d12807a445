/* JBIG2 reader: one page of a JBIG2 file as a JBIG2Decode image.  Only
 * segment headers are parsed; the page's segments, their page association
 * rewritten to 1, form the image stream, and the global segments they
 * refer to a separate stream referenced as /JBIG2Globals. */
#include <algorithm>
#include <cstring>
#include <vector>

#include "p_color.h"
#include "p_document.h"
#include "p_image.h"
#include "p_page.h"

namespace {

// Reads the segment headers of a JBIG2 file, takes the page size from the segments of the wanted
// page and writes selected segments out again without decoding them. process collects the headers
// in j->segments, lets copy_globals write the shared segments and then has pdf_put_image write the
// page. Both streams use the same callbacks; j->filter decides which segments go in and must be
// set before copying starts. The position in current, in_header and offset lets a fill stop at any
// byte. pdf_process_JBIG2_data releases the list on success and on exceptions.
typedef pdf_jbig2_segment_header seghdr;

constexpr size_t jbig2_chunk = 1024;
constexpr int seg_page_info = 48, seg_end_of_page = 49, seg_end_of_stripe = 50,
              seg_end_of_file = 51;

// Serves as the list of accepted types as well as for log texts: parse_header rejects a type that
// is not found here.
const struct {
    int type;
    const char *name;
} segment_types[] = {
    {0, "symbol dictionary"},
    {4, "intermediate text region"},
    {6, "immediate text region"},
    {7, "immediate losless text region"},
    {16, "pattern dictionary"},
    {20, "intermediate halftone region"},
    {22, "immediate halftone region"},
    {23, "immediate losless halftone region"},
    {36, "intermediate generic region"},
    {38, "immediate generic region"},
    {39, "immediate losless generic region"},
    {40, "intermediate generic refinement region"},
    {42, "immediate generic refinement region"},
    {43, "immediate losless generic refinement region"},
    {48, "page information"},
    {49, "end of page"},
    {50, "end of stripe"},
    {51, "end of file"},
    {52, "profiles"},
    {53, "tables"},
    {62, "extension"},
};

const char *segment_name(int type)
{
    for (const auto &s : segment_types)
        if (s.type == type)
            return s.name;
    return nullptr;
}

// h.flags is not the byte of the file: the type sits in bits 2 to 7, bit 1 marks a four-byte page
// association and bit 0 is the deferred non-retain flag.
int seg_type(const seghdr &h)
{
    return h.flags >> 2;
}

const char *msgname(PDF *p, const pdf_image *img)
{
    return img->filename == nullptr ? "" : pdc_errprintf(p->core, "%.256s", img->filename);
}

/* a failure of the file's structure: the reason to the log, 2400 raised */
[[noreturn]] void format_error(PDF *p, pdf_image *img, const char *reason, pdc_uint32 number)
{
    // The offset logged is where reading stopped, which may lie past the faulty field. Callers
    // pass number 0 when no segment is concerned.
    pdc_logg_cond(p->core, 5, trc_image, "\t%s (segment number %u, file offset 0x%lx)\n", reason,
                  number, static_cast<unsigned long>(pdc_ftell(img->fp)));
    pdf_raise<PDF_E_CORRUPT_IMG_FILE>(p->core, "JBIG2", msgname(p, img));
}

// Most significant byte first: 00 00 01 02 gives 258. On a short read the target is left untouched
// and the caller chooses the error.
bool read_u32(pdc_file *fp, pdc_uint32 *v)
{
    pdc_byte b[4];
    if (pdc_fread(b, 1, 4, fp) != 4)
        return false;
    *v = static_cast<pdc_uint32>(b[0]) << 24 | static_cast<pdc_uint32>(b[1]) << 16 |
         static_cast<pdc_uint32>(b[2]) << 8 | b[3];
    return true;
}

// Widens to 32 bits, so that fields of one, two or four bytes can be stored in the same variables.
bool read_u8(pdc_file *fp, pdc_uint32 *v)
{
    const int c = pdc_fgetc(fp);
    if (c == EOF)
        return false;
    *v = static_cast<pdc_uint32>(c);
    return true;
}

bool read_u16(pdc_file *fp, pdc_uint32 *v)
{
    pdc_byte b[2];
    if (pdc_fread(b, 1, 2, fp) != 2)
        return false;
    *v = static_cast<pdc_uint32>(b[0]) << 8 | b[1];
    return true;
}

// The list owns the referred arrays, which have to be freed one by one before it. Clearing the
// pointer allows a second call, as from pdf_cleanup_jbig2 after processing.
void release_segments(pdf_jbig2_info *j)
{
    if (j->segments == nullptr)
        return;
    for (seghdr &h : *j->segments)
        delete[] h.referred;
    delete j->segments;
    j->segments = nullptr;
}

// A binary search, so it depends on ascending segment numbers. The result points into the vector
// and is valid as long as the vector is not changed; nullptr means that no such segment exists.
const seghdr *find_segment(const std::vector<seghdr> &v, pdc_uint32 number)
{
    auto it = std::lower_bound(v.begin(), v.end(), number,
                               [](const seghdr &h, pdc_uint32 n) { return h.number < n; });
    return it != v.end() && it->number == number ? &*it : nullptr;
}

/* reads one segment header at the file's position into h; false at the
 * end of a sequential file */
bool parse_header(PDF *p, pdf_image *img, seghdr &h, pdc_uint32 last, bool sequential,
                  pdc_off_t filesize)
{
    pdc_core *pdc = p->core;
    pdc_file *fp = img->fp;
    h = seghdr{};
    // page_offset and header_size are measured from here, and the header bytes are copied from
    // here on output.
    h.header_offset = pdc_ftell(fp);
    pdc_logg_cond(pdc, 5, trc_image, "\tReading JBIG2 segment header number %u (fpos 0x%lx)\n",
                  static_cast<unsigned>(0), static_cast<unsigned long>(h.header_offset));
    if (!read_u32(fp, &h.number)) {
        // In a sequential file, running out of data at a header boundary is the normal end when
        // there is no end-of-file segment. With random access it is an error, since the data parts
        // have yet to follow.
        if (sequential && pdc_ftell(fp) >= filesize)
            return false;
        format_error(p, img, "Error reading JBIG2 segment number", 0);
    }
    // last is 0 before the first segment, so number 0 has to pass; the others must exceed the
    // number before them.
    if (h.number != 0 && h.number <= last)
        format_error(p, img, "Error: JBIG2 segment number not in ascending order", h.number);
    pdc_uint32 flags;
    if (!read_u8(fp, &flags))
        format_error(p, img, "Error reading JBIG2 segment header flags", h.number);
    pdc_logg_cond(pdc, 5, trc_image, "\tRead JBIG2 segment header flags 0x%x (fpos 0x%lx)\n",
                  flags, static_cast<unsigned long>(pdc_ftell(fp)));
    const int type = static_cast<int>(flags & 0x3F);
    if (segment_name(type) == nullptr)
        format_error(p, img, "Encountered unknown JBIG2 segment type", h.number);
    // Repacked for seg_type and jbig2_src_fill. A file byte of 0x70 holds type 48 and the
    // four-byte bit 0x40, and is stored as 48 << 2 | 2 = 0xC2.
    h.flags = static_cast<pdc_byte>(type << 2 | (flags & 0x40 ? 2 : 0) | (flags & 0x80 ? 1 : 0));

    pdc_uint32 c;
    if (!read_u8(fp, &c))
        format_error(p, img, "Error reading JBIG2 referred-to-segment count step 1", h.number);
    pdc_logg_cond(pdc, 5, trc_image,
                  "\tRead JBIG2 referred-to-segment count step 1 0x%x (fpos 0x%lx)\n", c,
                  static_cast<unsigned long>(pdc_ftell(fp)));
    // The top three bits hold a count of 0 to 4 directly, while 7 announces the long form with a
    // 29-bit count.
    pdc_uint32 count = c >> 5;
    if (count == 5 || count == 6)
        format_error(p, img, "Illegal value in JBIG2 referred-to-segment count", h.number);
    if (count == 7) {
        pdc_byte b[3];
        if (pdc_fread(b, 1, 3, fp) != 3)
            format_error(p, img, "Error reading JBIG2 long format referred-to-segment count step 2",
                         h.number);
        pdc_logg_cond(pdc, 5, trc_image,
                      "\tRead JBIG2 referred-to-segment count step 2 0x%x 0x%x 0x%x (fpos 0x%lx)\n",
                      b[0], b[1], b[2], static_cast<unsigned long>(pdc_ftell(fp)));
        count = (c & 0x1F) << 24 | static_cast<pdc_uint32>(b[0]) << 16 |
                static_cast<pdc_uint32>(b[1]) << 8 | b[2];
        /* each referred-to number takes at least one byte of the file */
        if (static_cast<pdc_off_t>(count) > filesize - pdc_ftell(fp))
            format_error(p, img, "Illegal value in JBIG2 referred-to-segment count", h.number);
        // One retention bit for each referred segment and one for the segment itself, rounded up
        // to bytes: a count of 9 takes (9 + 8) / 8 = 2 bytes. They are skipped here, as output
        // copies them from the file.
        const pdc_off_t skip = (static_cast<pdc_off_t>(count) + 1 + 7) / 8;
        if (pdc_ftell(fp) + skip > filesize ||
            pdc_fseek(fp, pdc_ftell(fp) + skip, SEEK_SET) != 0)
            format_error(p, img, "Insufficient data for JBIG2 retention flags", h.number);
    }
    h.referred_count = count;
    if (count > 0) {
        h.referred = new pdc_uint32[count];
        // The width of the references follows from the segment's own number: 256 still uses one
        // byte, 257 two, 65536 two and 65537 four.
        const int size = h.number <= 256 ? 1 : h.number <= 65536 ? 2 : 4;
        for (pdc_uint32 i = 0; i < count; i++) {
            bool ok;
            const char *what;
            if (size == 1) {
                ok = read_u8(fp, &h.referred[i]);
                what = "Error reading JBIG2 single-byte referred-to segment number";
            } else if (size == 2) {
                ok = read_u16(fp, &h.referred[i]);
                what = "Error reading JBIG2 two-byte referred-to segment number";
            } else {
                ok = read_u32(fp, &h.referred[i]);
                what = "Error reading JBIG2 four-byte referred-to segment number";
            }
            if (!ok) {
                // The header is not in the list yet, so release_segments could not free this array
                // once the exception is raised.
                delete[] h.referred;
                h.referred = nullptr;
                format_error(p, img, what, h.number);
            }
        }
    }
    // For errors after the array is filled: frees it first, for the same reason as in the loop
    // above.
    auto fail = [&](const char *reason) {
        delete[] h.referred;
        h.referred = nullptr;
        format_error(p, img, reason, h.number);
    };
    // Remembered because a page segment gets a different value at this place on output. With a
    // segment number up to 256 and one reference it is 4 + 1 + 1 + 1 = 7.
    h.page_offset = static_cast<pdc_uint32>(pdc_ftell(fp) - h.header_offset);
    if (h.flags & 2) {
        if (!read_u32(fp, &h.page))
            fail("Error reading JBIG2 four-byte segment page association");
    } else if (!read_u8(fp, &h.page)) {
        fail("Error reading JBIG2 one-byte segment page association");
    }
    if (!read_u32(fp, &h.data_length))
        fail("Error reading JBIG2 segment data length");
    h.header_size = static_cast<pdc_uint32>(pdc_ftell(fp) - h.header_offset);
    pdc_logg_cond(pdc, 5, trc_image,
                  "\tRead JBIG2 segment header\n\t\tnumber: %u\n\t\tdeferred non-retain: %s\n"
                  "\t\tpage association size: %u bytes\n\t\ttype: %u (%s)\n"
                  "\t\treferred-to segment count: %u\n\t\tpage association: %u\n"
                  "\t\tdata length: %u\n\t\theader offset: 0x%llx\n\t\theader size: %u\n",
                  h.number, (h.flags & 1) ? "true" : "false", (h.flags & 2) ? 4u : 1u,
                  static_cast<unsigned>(type), segment_name(type), h.referred_count, h.page,
                  h.data_length, static_cast<unsigned long long>(h.header_offset), h.header_size);
    return true;
}

/* the segment data the reader needs: page size and stripes of the page */
void process_segment_data(PDF *p, pdf_image *img, seghdr &h, bool sequential,
                          pdc_uint32 npages, pdc_off_t filesize)
{
    pdc_core *pdc = p->core;
    pdc_file *fp = img->fp;
    pdf_jbig2_info *j = &img->info_jbig2;
    const int type = seg_type(h);
    // Computed in the file offset type, so that a large 32-bit length does not wrap before the
    // comparison.
    const pdc_off_t end = h.data_offset + static_cast<pdc_off_t>(h.data_length);
    if (end > filesize)
        format_error(p, img, "Insufficient data for JBIG2 segment data", h.number);

    // Done only when the file header states exactly one page. The change is made in the list
    // itself, so the page filter later accepts the segment too.
    if (type == seg_page_info && h.page == 0 && npages == 1) {
        pdc_logg_cond(pdc, 5, trc_image,
                      "Fixing bad value '0' for segment page association field of page "
                      "information segment,assuming segment page association value '1'");
        h.page = 1;
    }
    const bool ours = h.page == static_cast<pdc_uint32>(img->page);
    if (type == seg_page_info && ours) {
        if (pdc_fseek(fp, h.data_offset, SEEK_SET) != 0)
            format_error(p, img, "Unable to seek to JBIG2 page information segment", h.number);
        pdc_uint32 w, ht;
        if (!read_u32(fp, &w))
            format_error(p, img, "Error reading JBIG2 page bitmap width", h.number);
        img->width = w;
        if (!read_u32(fp, &ht))
            format_error(p, img, "Error reading JBIG2 page bitmap height", h.number);
        // All bits set means that the height is not known in advance. It starts at 0 and is raised
        // by the end-of-stripe segments of the page, which therefore have to come after this
        // segment.
        if (ht == 0xFFFFFFFFu) {
            j->height_unknown = pdc_true;
            img->height = 0;
        } else {
            img->height = ht;
        }
        // The two values read above take 8 of the 19 bytes that a page information segment has.
        if (h.data_length < 19)
            format_error(p, img, "Insufficient data for JBIG2 page information segment",
                         h.number);
        pdc_logg_cond(pdc, 5, trc_image,
                      "\tRead JBIG2 page information segment data width %f height %f "
                      "(fpos 0x%llx)\n", img->width, img->height,
                      static_cast<unsigned long long>(pdc_ftell(fp)));
    } else if (type == seg_end_of_stripe && ours && j->height_unknown) {
        if (pdc_fseek(fp, h.data_offset, SEEK_SET) != 0)
            format_error(p, img, "Unable to seek to JBIG2 end-of-stripe information segment",
                         h.number);
        pdc_uint32 row;
        if (h.data_length < 4 || !read_u32(fp, &row))
            format_error(p, img, "Error reading JBIG2 end-of-stripe data", h.number);
        /* the end row is the stripe's last row */
        const double rows = static_cast<double>(row) + 1;
        // Rows count from 0, so an end row of 99 makes the height 100. A following stripe must end
        // further down: 199 gives 200, while another 99 is an error.
        if (rows <= img->height)
            format_error(p, img, "End row value in JBIG2 end-of-stripe data not increasing",
                         h.number);
        img->height = rows;
        pdc_logg_cond(pdc, 5, trc_image,
                      "\tRead JBIG2 end-of-stripe segment data: new end row  %f (fpos 0x%llx)\n",
                      img->height, static_cast<unsigned long long>(pdc_ftell(fp)));
    }
    // In a sequential file the next header begins right after these data, and the reads above may
    // have left the position elsewhere. With random access the headers have all been read by now.
    if (sequential && pdc_fseek(fp, end, SEEK_SET) != 0)
        format_error(p, img, "Insufficient data for JBIG2 segment data", h.number);
}

pdc_bool page_seg_filter(const pdf_image *img, const seghdr &h)
{
    // End-of-page segments are left out, as PDF does not allow them in a JBIG2Decode stream.
    // End-of-file segments are not in the list at all.
    return h.page == static_cast<pdc_uint32>(img->page) && seg_type(h) != seg_end_of_page;
}

pdc_bool globals_seg_filter(const pdf_image *img, const seghdr &h)
{
    // Page 0 marks segments shared by the pages. Unless all are wanted, copy_globals must have set
    // needed on the ones to write.
    return h.page == 0 && (img->info_jbig2.allglobals || h.needed);
}

/* ---- data source ---- */

size_t read_data(PDF *p, pdf_image *img, pdc_byte *dst, pdc_off_t offset, size_t count)
{
    // Failures are logged and flagged instead of raised: the flag ends the loop in jbig2_src_fill,
    // and process turns it into an error after pdf_put_image.
    if (pdc_fseek(img->fp, offset, SEEK_SET) != 0) {
        pdc_logg_cond(p->core, 5, trc_image, "\tError seeking in JBIG2 data to offset 0x%llx\n",
                      static_cast<unsigned long long>(offset));
        img->source_failed = pdc_true;
        return 0;
    }
    const size_t got = pdc_fread(dst, 1, count, img->fp);
    if (got != count) {
        pdc_logg_cond(p->core, 5, trc_image,
                      "\tError reading 0x%x bytes JBIG2 data from offset 0x%llx\n",
                      static_cast<unsigned>(count), static_cast<unsigned long long>(offset));
        img->source_failed = pdc_true;
    }
    return got;
}

void jbig2_src_init(PDF *p, PDF_data_source *src)
{
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    src->buffer_start =
        static_cast<pdc_byte *>(pdc_malloc(p->core, jbig2_chunk, "pdf_jbig2_data_source_init"));
    src->buffer_length = jbig2_chunk;
    // Starts again at the first segment, since the same list is run through once for the globals
    // and once for the page.
    img->info_jbig2.current = 0;
    img->info_jbig2.in_header = pdc_true;
    img->info_jbig2.offset = 0;
}

/* the header of a page segment as written: its page association one byte
 * holding 1; the pieces in order: [0,4) as read, the flags without the
 * four-byte bit, up to the page association as read, the 1, the rest as
 * read */
pdc_uint32 out_header_size(const seghdr &h, bool page)
{
    // A four-byte association shrinks to one byte, so three bytes fall away: a header of 15 bytes
    // is written as 12. Global segments keep their header as it is.
    return page ? h.header_size - ((h.flags & 2) ? 3 : 0) : h.header_size;
}

int jbig2_src_fill(PDF *p, PDF_data_source *src)
{
    pdf_image *img = static_cast<pdf_image *>(src->private_data);
    pdf_jbig2_info *j = &img->info_jbig2;
    const std::vector<seghdr> &segs = *j->segments;
    // Page headers are patched; global ones are copied unchanged, because their association 0 is
    // already right.
    const bool page_stream = j->filter == page_seg_filter;
    size_t n = 0;
    src->next_byte = src->buffer_start;
    src->bytes_available = 0;
    // Each pass skips a segment or writes one piece of a header or of data, as much as fits. What
    // does not fit is continued by the next call from j->offset.
    while (n < jbig2_chunk && j->current < segs.size() && !img->source_failed) {
        const seghdr &h = segs[j->current];
        const size_t room = jbig2_chunk - n;
        pdc_byte *dst = src->buffer_start + n;
        if (!j->in_header) {
            const pdc_uint32 left = h.data_length - j->offset;
            const size_t k = left < room ? left : room;
            n += read_data(p, img, dst, h.data_offset + j->offset, k);
            j->offset += static_cast<pdc_uint32>(k);
            // The data are complete, so the next pass begins with the header of the following
            // segment.
            if (j->offset == h.data_length) {
                j->current++;
                j->in_header = pdc_true;
                j->offset = 0;
            }
            continue;
        }
        // Asked again when a header is continued in a new chunk; the answer is the same, as
        // neither filter depends on the position.
        if (!j->filter(img, h)) {
            j->current++;
            continue;
        }
        const pdc_uint32 total = out_header_size(h, page_stream);
        // The position in the header as written, not as read. At 4 the flags go back to the layout
        // of the file with 0x40 left out: a stored 0xC3 becomes 0x30 | 0x80 = 0xB0.
        const pdc_uint32 v = j->offset;
        size_t k;
        if (!page_stream) {
            k = std::min<size_t>(total - v, room);
            n += read_data(p, img, dst, h.header_offset + v, k);
        } else if (v == 4) {
            *dst = static_cast<pdc_byte>((h.flags >> 2) | ((h.flags & 1) ? 0x80 : 0));
            k = 1;
            n++;
        } else if (v == h.page_offset) {
            *dst = 1;
            k = 1;
            n++;
        } else {
            /* a piece read from the file */
            const pdc_uint32 piece_end = v < 4 ? 4 : v < h.page_offset ? h.page_offset : total;
            // Behind a shortened association the file is three bytes ahead of the output. With
            // page_offset 7, output byte 8 comes from header byte 11, the first byte of the data
            // length.
            const pdc_off_t from =
                h.header_offset + v + (v > h.page_offset && (h.flags & 2) ? 3 : 0);
            k = std::min<size_t>(piece_end - v, room);
            n += read_data(p, img, dst, from, k);
        }
        j->offset += static_cast<pdc_uint32>(k);
        if (j->offset == total) {
            j->in_header = pdc_false;
            j->offset = 0;
            // Without data the segment ends with its header, and no seek to its data offset is
            // made.
            if (h.data_length == 0) {
                j->current++;
                j->in_header = pdc_true;
            }
        }
    }
    src->bytes_available = n;
    // No bytes means that the list is used up. If the last chunk was exactly full, one more call
    // finds this out.
    const bool ok = n > 0 && !img->source_failed;
    pdc_logg_cond(p->core, 5, trc_image, "\tJBIG2 data read result %s, bytes available %u\n",
                  ok ? "true" : "false", static_cast<unsigned>(n));
    return ok;
}

void jbig2_src_terminate(PDF *p, PDF_data_source *src)
{
    pdc_free(p->core, src->buffer_start);
    src->buffer_start = nullptr;
}

/* the globals stream; false with the error recorded */
void copy_globals(PDF *p, pdf_image *img)
{
    // Returns no result: errors are raised, and j->globals_id keeps its value when there is
    // nothing to write.
    pdc_core *pdc = p->core;
    pdf_jbig2_info *j = &img->info_jbig2;
    if (j->copyglobals == nullptr) {
        pdc_logg_cond(pdc, 5, trc_image, "\tNo relevant JBIG2 globals found\n");
        return;
    }
    int needed = 0;
    if (!j->allglobals) {
        // Segments of page 0 are visited as well, so a global segment that is referred to only by
        // another global one is marked too.
        for (const seghdr &h : *j->segments) {
            for (pdc_uint32 i = 0; i < h.referred_count; i++) {
                const seghdr *r = find_segment(*j->segments, h.referred[i]);
                if (r == nullptr) {
                    pdc_logg_cond(pdc, 5, trc_image,
                                  "\tJBIG2 segment header %u references non-existent "
                                  "segmentheader %u\n", h.number, h.referred[i]);
                    pdf_raise<PDF_E_CORRUPT_IMG_FILE>(pdc, "JBIG2", msgname(p, img));
                }
                if (r->page == 0) {
                    pdc_logg_cond(pdc, 5, trc_image,
                                  "\tJBIG2 segment header %u references global segmentheader "
                                  "%u\n", h.number, r->number);
                    // Counts a segment once, however many others refer to it.
                    if (!r->needed)
                        needed++;
                    const_cast<seghdr *>(r)->needed = pdc_true;
                }
            }
        }
        if (needed == 0) {
            pdc_logg_cond(pdc, 5, trc_image, "\tNo relevant JBIG2 globals found\n");
            return;
        }
    }
    pdc_logg_cond(pdc, 5, trc_image,
                  "\tWriting JBIG2 globals stream (allglobals '%s', number of referenced "
                  "global segments %d)\n", j->allglobals ? "true" : "false", needed);
    // A PDF stream object cannot be opened inside another one, so an open page contents section is
    // closed first and a new one begun afterwards.
    const bool contents = pdf_get_scope(p) == pdf_state_page;
    if (contents)
        pdf_end_contents_section(p);
    j->globals_id = pdc_begin_stream_obj(p->output, PDC_NEW_ID, PDC_NEW_ID,
                                         PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT);
    // Set before the copy starts, since jbig2_src_fill asks this filter about each segment.
    j->filter = globals_seg_filter;
    PDF_data_source src{};
    src.init = jbig2_src_init;
    src.fill = jbig2_src_fill;
    src.terminate = jbig2_src_terminate;
    src.private_data = img;
    pdf_copy_stream2(p, &src);
    if (contents)
        pdf_begin_contents_section(p);
}

// Returns im, or -1 with the error message set; damage to the file's structure is raised instead.
// The segment list is left for the caller to release in either case.
int process(PDF *p, int im)
{
    pdc_core *pdc = p->core;
    pdf_image *img = pdf_get_image(p, im);
    pdf_jbig2_info *j = &img->info_jbig2;
    pdc_file *fp = img->fp;

    img->compression = pdf_comp_jbig2;
    // The segments are passed on still compressed, so the image is declared as raw JBIG2 data with
    // one component of one bit.
    img->use_raw = pdc_true;
    if (img->colorspace < 0)
        img->colorspace = DeviceGray;
    img->components = 1;
    img->bpc = 1;
    img->width = 0;
    img->height = 0;

    if (const pdf_colorspace *cs = pdf_get_colorspace(p, img->colorspace);
        cs != nullptr && cs->type == ICCBased && pdf_get_icc_components(p, cs->word) != 1) {
        pdc_set_errmsg<PDF_E_ICC_PROF_IMG>(pdc, msgname(p, img));
        return -1;
    }
    // Globals can be shared only with a JBIG2 image from the same file, which is judged by
    // comparing the two file names as text.
    if (j->imagehandle != -1) {
        const pdf_image *other = pdf_image_handle_valid(p, j->imagehandle)
                                     ? pdf_get_image(p, j->imagehandle)
                                     : nullptr;
        if (other == nullptr || other->type != pdf_img_jbig2 || other->filename == nullptr ||
            img->filename == nullptr || std::strcmp(other->filename, img->filename) != 0) {
            pdc_set_errmsg<PDF_E_IMG_HANDLE_SPEC>(pdc,
                                                  pdc_errprintf(pdc, "%d", j->imagehandle));
            return -1;
        }
    }
    if (j->copyglobals != nullptr) {
        std::vector<int> &cg = *j->copyglobals;
        // The list is sorted, so a negative special value stands in front; together with other
        // entries it is refused. front() is valid because pdf_jbig2_new_copyglobals returns
        // nullptr instead of an empty list.
        if (cg.size() >= 2 && cg.front() < 0) {
            pdc_set_errmsg<PDF_E_OPT_COPYGLOBALS_NUMBERS>(pdc);
            return -1;
        }
        // -1 asks for all global segments and -2 stands for the current page. Otherwise the
        // current page is inserted in order, as the binary searches need: 2 5 with page 3 becomes
        // 2 3 5.
        if (cg.front() == -1) {
            j->allglobals = pdc_true;
        } else if (cg.front() == -2) {
            cg.front() = img->page;
        } else if (!std::binary_search(cg.begin(), cg.end(), img->page)) {
            cg.insert(std::lower_bound(cg.begin(), cg.end(), img->page), img->page);
        }
    }

    pdc_fseek(fp, 0, SEEK_SET);
    if (!pdf_is_JBIG2_file(p, fp)) {
        pdc_set_errmsg<PDC_E_DOES_NOT_APPEAR>(pdc, msgname(p, img), "JBIG2");
        return -1;
    }
    const pdc_off_t filesize = pdc_file_size(fp);
    pdc_uint32 hflags;
    if (!read_u8(fp, &hflags))
        format_error(p, img, "Error reading JBIG2 file header flag", 0);
    pdc_logg_cond(pdc, 5, trc_image, "\tRead JBIG2 file header flags 0x%x (fpos 0x%lx)\n",
                  hflags, static_cast<unsigned long>(pdc_ftell(fp)));
    const bool sequential = (hflags & 1) != 0;
    pdc_logg_cond(pdc, 5, trc_image, "\tJBIG2 file organisation is %s\n",
                  sequential ? "sequential" : "random access");
    // Stays 0 when the header says that the number of pages is unknown; the checks below read 0 in
    // that sense.
    pdc_uint32 npages = 0;
    if (!(hflags & 2)) {
        if (!read_u32(fp, &npages))
            format_error(p, img, "Error reading page count in JBIG2 file header", 0);
        pdc_logg_cond(pdc, 5, trc_image, "\tJBIG2 file contains %u page(s) (fpos 0x%lx)\n",
                      npages, static_cast<unsigned long>(pdc_ftell(fp)));
    } else {
        pdc_logg_cond(pdc, 5, trc_image,
                      "\tUnknown number of pages in JBIG2 file header (fpos 0x%lx)\n",
                      static_cast<unsigned long>(pdc_ftell(fp)));
    }
    if (hflags & 4)
        format_error(p, img, "JBIG2 Amendment 2 is not supported by the PDF format", 0);
    if (hflags & 0xF8)
        format_error(p, img, "JBIG2 file uses unknown unsupported features", 0);

    if (j->segments != nullptr)
        pdf_raise<PDC_E_INT_ASSERT>(pdc, "p_img_jbig2", "1");
    // Kept in the image and not in a local variable, so that the callbacks can reach it and
    // pdf_process_JBIG2_data can free it after an exception.
    j->segments = new std::vector<seghdr>();
    std::vector<seghdr> &segs = *j->segments;
    pdc_uint32 last = 0;
    while (pdc_ftell(fp) < filesize) {
        seghdr h;
        if (!parse_header(p, img, h, last, sequential, filesize))
            break;
        if (seg_type(h) == seg_end_of_file) {
            // This header does not enter the list, so its array must be freed here.
            delete[] h.referred;
            break;
        }
        // The copy shares the pointer to the referred array, and from here on the list owns it.
        // Later changes must go to segs.back(), not to h.
        segs.push_back(h);
        if (sequential) {
            segs.back().data_offset = pdc_ftell(fp);
            if (h.data_length != 0)
                process_segment_data(p, img, segs.back(), true, npages, filesize);
        }
        last = h.number;
    }
    if (!sequential) {
        // The data parts follow the last header in the order of the headers. If the headers end at
        // 200 and the first two lengths are 30 and 100, the data begin at 200, 230 and 330.
        pdc_off_t offset = pdc_ftell(fp);
        for (seghdr &h : segs) {
            h.data_offset = offset;
            offset += h.data_length;
            process_segment_data(p, img, h, false, npages, filesize);
        }
    }
    for (const seghdr &h : segs)
        pdc_logg_cond(pdc, 5, trc_image, "\tJBIG2 segment data number %u offset 0x%llx length "
                      "0x%x\n", h.number, static_cast<unsigned long long>(h.data_offset),
                      h.data_length);

    // No end-of-stripe segment of this page has supplied a height.
    if (j->height_unknown && img->height == 0) {
        pdc_logg_cond(pdc, 5, trc_image,
                      "\tPage height is unknown and no end-of-segment headers found\n");
        format_error(p, img, "Page height is unknown", 0);
    }
    // Both values are still 0 when no page information segment for this page was met, so that case
    // is raised here as well.
    if (img->width == 0 || img->height == 0 || img->width > 2147483647.0 ||
        img->height > 2147483647.0) {
        pdc_logg_cond(pdc, 5, trc_image,
                      "\tImage dimensions could not be retrieved (width %f, height %f)\n",
                      img->width, img->height);
        pdf_raise<PDF_E_CORRUPT_IMG_FILE>(pdc, "JBIG2", msgname(p, img));
    }
    bool any_page = false;
    for (const seghdr &h : segs)
        any_page = any_page || h.page != 0;
    if ((npages != 0 && static_cast<pdc_uint32>(img->page) > npages) ||
        (npages == 0 && !any_page)) {
        pdc_set_errmsg<PDF_E_REQUESTED_PAGE_IMG>(pdc, pdc_errprintf(pdc, "%d", img->page),
                                                 "JBIG2", msgname(p, img));
        return -1;
    }

    img->src = PDF_data_source{};
    img->src.init = jbig2_src_init;
    img->src.fill = jbig2_src_fill;
    img->src.terminate = jbig2_src_terminate;
    img->src.private_data = img;
    j->filter = globals_seg_filter;

    if (j->copyglobals == nullptr && j->imagehandle != -1) {
        const pdf_image *other = pdf_get_image(p, j->imagehandle);
        const pdf_jbig2_info *oj = &other->info_jbig2;
        // The other image must have been loaded with all globals or with this page in its list;
        // otherwise its stream may lack segments that this page refers to.
        const bool listed = oj->copyglobals != nullptr &&
                            std::binary_search(oj->copyglobals->begin(),
                                               oj->copyglobals->end(), img->page);
        if (!oj->allglobals && !listed) {
            pdc_set_errmsg<PDF_E_PAGE_IMG_DOES>(pdc, pdc_errprintf(pdc, "%d", other->page),
                                                msgname(p, img),
                                                pdc_errprintf(pdc, "%d", img->page));
            return -1;
        }
        // Both images then refer to one globals stream, and nothing is written a second time.
        j->globals_id = oj->globals_id;
    } else {
        // With neither option given, the list holds just the current page.
        if (j->copyglobals == nullptr)
            j->copyglobals = pdf_jbig2_new_copyglobals(p, 1, &img->page);
        copy_globals(p, img);
        // Looked up again after the output made by copy_globals, and j has to follow the new
        // pointer.
        img = pdf_get_image(p, im);
        j = &img->info_jbig2;
    }

    if (!pdf_check_image_colorspace(p, img))
        return -1;

    img->in_use = pdc_true;
    // Switches from the globals to the page segments; without it pdf_put_image would write the
    // global segments as image data.
    j->filter = page_seg_filter;
    pdf_put_image(p, im, pdc_true, pdc_true);
    img = pdf_get_image(p, im);
    // Read errors during output show up only in this flag, so it is tested after the image has
    // been written.
    if (img->source_failed) {
        pdc_set_errmsg<PDF_E_CORRUPT_IMG_FILE>(pdc, "JBIG2", msgname(p, img));
        return -1;
    }
    return im;
}

}  // namespace

// On success the file stands at the header flags that process reads next; on failure it is rewound
// for another check.
pdc_bool pdf_is_JBIG2_file(PDF *p, pdc_file *fp)
{
    pdc_logg_cond(p->core, 1, trc_image, "\tChecking image type JBIG2...\n");
    static const pdc_byte id[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
    pdc_byte buf[8];
    if (pdc_fread(buf, 1, 8, fp) != 8 || std::memcmp(buf, id, 8) != 0) {
        pdc_fseek(fp, 0, SEEK_SET);
        return pdc_false;
    }
    return pdc_true;
}

void pdf_init_jbig2(PDF *, pdf_image *img)
{
    pdf_jbig2_info *j = &img->info_jbig2;
    *j = pdf_jbig2_info{};
    // -1 means that no other image is named; a zero would be taken for a handle.
    j->imagehandle = -1;
    j->globals_id = PDC_BAD_ID;
    j->in_header = pdc_true;
}

void pdf_cleanup_jbig2(PDF *, pdf_image *img)
{
    pdf_jbig2_info *j = &img->info_jbig2;
    delete j->copyglobals;
    j->copyglobals = nullptr;
    release_segments(j);
}

// Sorts the page numbers and drops repeats, so 5 2 5 becomes 2 5; process relies on that order.
// The image owns the list, and pdf_cleanup_jbig2 deletes it.
std::vector<int> *pdf_jbig2_new_copyglobals(PDF *, int count, const int *values)
{
    if (values == nullptr || count <= 0)
        return nullptr;
    auto *v = new std::vector<int>(values, values + count);
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
    return v;
}

int pdf_process_JBIG2_data(PDF *p, int im)
{
    int result;
    try {
        result = process(p, im);
    } catch (...) {
        // The list is needed only while processing. It is released before the exception goes on to
        // the caller, with the image looked up again by its number.
        release_segments(&pdf_get_image(p, im)->info_jbig2);
        throw;
    }
    release_segments(&pdf_get_image(p, im)->info_jbig2);
    return result;
}
