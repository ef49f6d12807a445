/* The primary hint stream of a linearized file: page offset, shared
 * object, thumbnail and generic (outlines, threads, destinations, page
 * labels) hint tables, packed by a bit writer and Flate-compressed.
 * Offsets in the tables are those of a file without the hint stream. */
#include <cstdint>
#include <vector>

#include "jov_linear_p.h"

namespace {

/* Packs values most significant bit first. */
struct bit_writer {
    std::vector<pdc_byte> bytes;
    unsigned acc = 0;
    // Bits still open in the current byte; acc holds the 8 - free bits already taken, so 8 means
    // nothing is pending.
    int free = 8;

    // Only the low bits of value are kept, so the width must fit the greatest value of the column.
    // A width of 0 writes nothing: a column whose values all equal the least takes no space.
    void write(int bits, uint64_t value)
    {
        for (int i = bits - 1; i >= 0; i--) {
            acc = (acc << 1) | (unsigned) ((value >> i) & 1);
            if (--free == 0) {
                bytes.push_back((pdc_byte) acc);
                acc = 0;
                free = 8;
            }
        }
    }
    // Pads the started byte with zero bits on the right: after the bits 101, free is 5 and the
    // byte becomes 10100000. On a byte boundary it adds nothing.
    void flush()
    {
        if (free != 8) {
            bytes.push_back((pdc_byte) (acc << free));
            acc = 0;
            free = 8;
        }
    }
};

// Width for the greatest value of a column: 0 gives 0, 5 gives 3, 8 gives 4. The mask limits the
// result to 32.
int bits_needed(uint64_t v)
{
    v &= 0xFFFFFFFFu;
    int n = 0;
    while (v != 0) {
        n++;
        v >>= 1;
    }
    return n;
}

// The object must already have its new number and a recorded offset; the initial newnum of -1
// would index outside the vector.
pdc_off_t offset_of(const jov_lin *l, const jov_lin_obj *r)
{
    return l->offsets[(size_t) r->newnum];
}

// Writes a header of fixed-width fields, then one column after another over the pages, each
// starting on a byte boundary. Needs at least one page and the least and greatest fields already
// computed, since the column widths come from them.
void page_offset_table(jov_lin *l, bit_writer &bw)
{
    const size_t npages = l->pages.size();
    const int objw = bits_needed((uint64_t) (l->greatest_objs - l->least_objs));
    const int lenw = bits_needed((uint64_t) (l->greatest_page_len - l->least_page_len));
    const int refw = bits_needed((uint64_t) l->greatest_shared_refs);
    // Must equal total in shared_object_table, as identifiers index that table. With 3 own objects
    // on the first page and 4 shared ones there are 3 + 1 + 4 = 8 entries, identifiers 0 to 7, and
    // idw is 3.
    const int nshared = (int) (l->pages[0]->own.size() + 1 + l->shared.size());
    const int idw = bits_needed((uint64_t) (nshared - 1));

    bw.write(32, (uint64_t) l->least_objs);
    bw.write(32, (uint64_t) offset_of(l, l->pages[0]->obj));
    bw.write(16, (uint64_t) objw);
    bw.write(32, (uint64_t) l->least_page_len);
    bw.write(16, (uint64_t) lenw);
    bw.write(32, 0);
    bw.write(16, 0);
    bw.write(32, 0);
    bw.write(16, (uint64_t) lenw);
    bw.write(16, (uint64_t) refw);
    bw.write(16, (uint64_t) idw);
    bw.write(16, 4);
    bw.write(16, 8);

    // The 1 is the page object, which own leaves out, so least_objs must count it too. Pages of 4,
    // 6 and 5 objects give a width of 2 and the differences 0, 2, 1: bits 00 10 01, padded to
    // 0x24.
    for (const jov_lin_page *p : l->pages)
        bw.write(objw, (uint64_t) ((int) p->own.size() + 1 - l->least_objs));
    bw.flush();
    for (const jov_lin_page *p : l->pages)
        bw.write(lenw, (uint64_t) (p->length - l->least_page_len));
    bw.flush();
    // The first page reports no shared references, whatever its list holds. The two loops below
    // therefore start at page 1; including page 0 there would shift every later identifier.
    for (size_t i = 0; i < npages; i++)
        bw.write(refw, i == 0 ? 0 : (uint64_t) l->pages[i]->shared.size());
    bw.flush();
    for (size_t i = 1; i < npages; i++)
        for (const jov_lin_obj *r : l->pages[i]->shared)
            bw.write(idw, (uint64_t) r->shared_id);
    bw.flush();
    for (size_t i = 1; i < npages; i++)
        for (size_t k = 0; k < l->pages[i]->shared.size(); k++)
            bw.write(4, 0);
    bw.flush();
    for (const jov_lin_page *p : l->pages)
        bw.write(lenw, (uint64_t) (p->length - l->least_page_len));
    bw.flush();
}

// Entries run in identifier order: the first page's object, its own objects, then the shared list.
// The least length must cover all three, or a difference would turn negative and be cut to the
// column width.
void shared_object_table(jov_lin *l, bit_writer &bw)
{
    const jov_lin_page *first = l->pages[0];
    const int nfirst = (int) first->own.size() + 1;
    const int total = nfirst + (int) l->shared.size();
    const int glw = bits_needed((uint64_t) (l->greatest_shared_len - l->least_shared_len));
    const jov_lin_obj *head = l->shared.empty() ? nullptr : l->shared.front();

    bw.write(32, head != nullptr ? (uint64_t) head->newnum : 0);
    bw.write(32, head != nullptr ? (uint64_t) offset_of(l, head) : 0);
    bw.write(32, (uint64_t) nfirst);
    bw.write(32, (uint64_t) total);
    bw.write(16, 0);
    bw.write(32, (uint64_t) l->least_shared_len);
    bw.write(16, (uint64_t) glw);

    bw.write(glw, (uint64_t) (first->obj->length - l->least_shared_len));
    for (const jov_lin_obj *r : first->own)
        bw.write(glw, (uint64_t) (r->length - l->least_shared_len));
    for (const jov_lin_obj *r : l->shared)
        bw.write(glw, (uint64_t) (r->length - l->least_shared_len));
    bw.flush();
    // One zero bit per entry: no signature follows for it.
    for (int i = 0; i < total; i++)
        bw.write(1, 0);
    bw.flush();
}

// Called only with at least one thumbnail. Gaps count the pages skipped between neighbours: page
// numbers 1, 2 and 5 give 0, 0 and 2, so gapw is 2. The list must ascend by page number.
void thumbnail_table(jov_lin *l, bit_writer &bw)
{
    int greatest_gap = 0, prev = 0;
    for (const jov_lin_thumb *t : l->thumbs) {
        if (t->pageno - prev - 1 > greatest_gap)
            greatest_gap = t->pageno - prev - 1;
        prev = t->pageno;
    }
    const int gapw = bits_needed((uint64_t) greatest_gap);
    const int objw = bits_needed((uint64_t) (l->greatest_thumb_objs - l->least_thumb_objs));
    const int lenw = bits_needed((uint64_t) (l->greatest_thumb_len - l->least_thumb_len));
    const jov_lin_obj *head = l->thumbs.front()->obj;
    const jov_lin_obj *sh = l->thumb_shared.empty() ? nullptr : l->thumb_shared.front();

    bw.write(32, (uint64_t) head->newnum);
    bw.write(32, (uint64_t) offset_of(l, head));
    bw.write(32, (uint64_t) l->thumbs.size());
    bw.write(16, (uint64_t) gapw);
    bw.write(32, (uint64_t) l->least_thumb_len);
    bw.write(16, (uint64_t) lenw);
    bw.write(32, (uint64_t) l->least_thumb_objs);
    bw.write(16, (uint64_t) objw);
    bw.write(32, sh != nullptr ? (uint64_t) sh->newnum : 0);
    bw.write(32, sh != nullptr ? (uint64_t) offset_of(l, sh) : 0);
    bw.write(32, (uint64_t) l->thumb_shared.size());
    if (sh != nullptr) {
        const jov_lin_obj *last = l->thumb_shared.back();
        bw.write(32, (uint64_t) (offset_of(l, last) + last->length - offset_of(l, sh)));
    } else {
        bw.write(32, 0);
    }

    if (gapw != 0) {
        prev = 0;
        for (const jov_lin_thumb *t : l->thumbs) {
            bw.write(gapw, (uint64_t) (t->pageno - prev - 1));
            prev = t->pageno;
        }
        bw.flush();
    }
    for (const jov_lin_thumb *t : l->thumbs)
        bw.write(objw, (uint64_t) ((int) t->own.size() + 1 - l->least_thumb_objs));
    bw.flush();
    for (const jov_lin_thumb *t : l->thumbs)
        bw.write(lenw, (uint64_t) (t->length - l->least_thumb_len));
    bw.flush();
}

// Describes the group's own objects as one run, so the list must be in file order. A head at 1000
// and a last object at 1400 of length 60 give 460.
void ght_write(jov_lin *l, bit_writer &bw, const jov_lin_group &g)
{
    const jov_lin_obj *head = g.own.front();
    const jov_lin_obj *last = g.own.back();
    bw.write(32, (uint64_t) head->newnum);
    bw.write(32, (uint64_t) offset_of(l, head));
    bw.write(32, (uint64_t) g.own.size());
    bw.write(32, (uint64_t) (offset_of(l, last) + last->length - offset_of(l, head)));
}

}  // namespace

void jov_lin_write_hints(jov_lin *l)
{
    pdc_output *out = l->final;
    bit_writer bw;
    page_offset_table(l, bw);
    // Table positions count bytes of the uncompressed data, taken before each table is appended.
    // The page offset table starts at 0 and needs no key.
    const size_t s = bw.bytes.size();
    shared_object_table(l, bw);
    size_t t = 0;
    if (!l->thumbs.empty()) {
        t = bw.bytes.size();
        thumbnail_table(l, bw);
    }
    size_t generic[4] = {0, 0, 0, 0};
    const int groups[4] = {grp_outlines, grp_threads, grp_dests, grp_labels};
    for (int i = 0; i < 4; i++) {
        if (l->groups[groups[i]].own.empty())
            continue;
        generic[i] = bw.bytes.size();
        ght_write(l, bw, l->groups[groups[i]]);
    }

    l->offsets[(size_t) l->hint_num] = pdc_tell_out(out);
    pdc_begin_obj(out, l->hint_num);
    pdc_printf(out, "<</S %ld", (long) s);
    if (!l->thumbs.empty())
        pdc_printf(out, "/T %ld", (long) t);
    // Paired by index with groups and generic; the three arrays must change together.
    static const char *const keys[4] = {"O", "A", "E", "L"};
    for (int i = 0; i < 4; i++)
        if (!l->groups[groups[i]].own.empty())
            pdc_printf(out, "/%s %ld", keys[i], (long) generic[i]);
    // The compressed length is known only once the stream has ended, so it goes into a separate
    // object written right after this one.
    pdc_printf(out, "/Filter/FlateDecode/Length %ld 0 R>>", l->hint_len_num);
    pdc_set_compresslevel(out, 6);
    pdc_begin_pdfstream(out);
    pdc_write(out, bw.bytes.data(), bw.bytes.size());
    pdc_end_pdfstream(out);
    pdc_end_obj(out);
    // Sets level 0 outright and does not restore an earlier level.
    pdc_set_compresslevel(out, 0);

    l->offsets[(size_t) l->hint_len_num] = pdc_tell_out(out);
    pdc_begin_obj(out, l->hint_len_num);
    pdc_printf(out, "%lld", (long long) pdc_get_pdfstreamlength(out));
    pdc_end_obj(out);
}
