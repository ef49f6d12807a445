/* TrueType subsetting: the composite-glyph closure over the used glyphs,
 * glyf and loca with empty outlines for unused glyphs (ids never change)
 * and no slots after the last used one, one cmap subtable reaching the
 * used glyphs, metrics and post for the kept slots, advance widths from the
 * PDF's widths, the kept table list, and a new table directory with
 * checksums and checkSumAdjustment. */
#include "ft_subset.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ft_font.h"
#include "pc_logging.h"
#include "pc_runtime.h"

/* the eleven tables a TrueType subset may keep */
const char *const oblig_tables[11] = {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea",
                                      "hmtx", "loca", "maxp", "post", "prep"};

namespace {

// Raises the error and does not come back, so the code after each check may rely on what was
// checked.
[[noreturn]] void corrupt(pdc_core *pdc)
{
    fnt_error<FNT_E_TT_CORRUPT1>(pdc);
}

pdc_uint32 get32(const pdc_byte *b)
{
    return ((pdc_uint32) b[0] << 24) | ((pdc_uint32) b[1] << 16) | ((pdc_uint32) b[2] << 8) | b[3];
}

unsigned get16(const pdc_byte *b)
{
    return ((unsigned) b[0] << 8) | b[1];
}

void put32(pdc_byte *b, pdc_uint32 v)
{
    b[0] = (pdc_byte) (v >> 24);
    b[1] = (pdc_byte) (v >> 16);
    b[2] = (pdc_byte) (v >> 8);
    b[3] = (pdc_byte) v;
}

void put16(pdc_byte *b, unsigned v)
{
    b[0] = (pdc_byte) (v >> 8);
    b[1] = (pdc_byte) v;
}

// At first offset and length describe the table in the source font. The flag tells whether data
// takes its place, because a replacement can itself be empty. Once the table is laid out in the
// new font, length holds the new length.
struct table {
    char tag[5];
    pdc_uint32 offset, length;
    std::vector<pdc_byte> data;     /* replaced contents, else empty */
    bool replaced = false;
    pdc_uint32 newoffset = 0, checksum = 0;
};

/* 32-bit wrapping sum of big-endian words; the length is a multiple of 4 */
pdc_uint32 checksum(const pdc_byte *b, size_t len)
{
    pdc_uint32 sum = 0;
    // Bytes beyond the last full word would not be counted, so callers pass the padded length.
    for (size_t i = 0; i + 4 <= len; i += 4)
        sum += get32(b + i);
    return sum;
}

/* The composite closure: passes until one adds nothing. */
void close_composites(pdc_core *pdc, const pdc_byte *glyf, pdc_uint32 glyflen,
                      const std::vector<pdc_uint32> &loca, fnt_tt_rebuild *rb)
{
    const int ng = rb->numglyphs;
    bool grown = true;
    // A component with a higher id than its parent is visited in the same pass, one with a lower
    // id in the next. If 10 uses 4 and 4 uses 2, the first pass marks 4, the second marks 2, and
    // the third adds nothing and ends the loop. Bits are only ever set, so glyphs that refer to
    // each other can't keep it running.
    while (grown) {
        grown = false;
        for (int g = 0; g < ng; g++) {
            if (!pdc_getbit(rb->usedgids, g))
                continue;
            pdc_uint32 start = loca[(size_t) g], end = loca[(size_t) g + 1];
            // Equal offsets mean a glyph without an outline, which has no components.
            if (end <= start)
                continue;
            // Every outline begins with a ten-byte header: the contour count and the bounding box.
            if (end - start < 10)
                corrupt(pdc);
            const pdc_byte *gp = glyf + start;
            // A contour count of -1 marks a composite glyph.
            if ((pdc_short) get16(gp) != -1)
                continue;
            pdc_logg_cond(pdc, 5, trc_font, "\t\t\tcomposite glyph %d was used\n", g);
            size_t pos = 10;
            const size_t glen = end - start;
            for (;;) {
                // The check is repeated for each component, so skipping the arguments of the one
                // before can't carry the read past the glyph.
                if (pos + 4 > glen)
                    corrupt(pdc);
                unsigned flags = get16(gp + pos);
                unsigned comp = get16(gp + pos + 2);
                pos += 4;
                if ((int) comp >= ng)
                    corrupt(pdc);
                // The count in *nused rises with each new bit, so nused must be valid whenever
                // usedgids is given.
                if (!pdc_getbit(rb->usedgids, (int) comp)) {
                    pdc_setbit(rb->usedgids, (int) comp);
                    (*rb->nused)++;
                    grown = true;
                }
                // The two arguments are words or bytes depending on bit 0. After them comes a
                // transform of one, two or four 16-bit values, or none.
                pos += (flags & 0x0001) ? 4 : 2;
                if (flags & 0x0008)
                    pos += 2;
                else if (flags & 0x0040)
                    pos += 4;
                else if (flags & 0x0080)
                    pos += 8;
                // Without this bit the component was the last one.
                if (!(flags & 0x0020))
                    break;
            }
        }
        (void) glyflen;
    }
}


/* The code and glyph pairs of a cmap subtable (formats 0, 4, 6 and 12)
 * whose glyphs pass keep, ascending by code; codes of a segment or group
 * that goes back or overlaps the one before are left out.  False for
 * another format or a subtable that does not fit its bytes. */
using cmap_pairs = std::vector<std::pair<pdc_uint32, unsigned>>;

// Offsets count from sub, and keep is asked with the glyph id. After false, out may already hold
// some pairs and must not be used.
template <typename Keep>
bool read_cmap_pairs(const pdc_byte *sub, size_t len, Keep keep, cmap_pairs &out)
{
    if (len < 6)
        return false;
    switch (get16(sub)) {
    case 0:
        // Six header bytes and one glyph byte for each of 256 codes.
        if (len < 262)
            return false;
        for (unsigned c = 0; c < 256; c++)
            if (keep(sub[6 + c]))
                out.push_back({c, sub[6 + c]});
        return true;
    case 6: {
        if (len < 10)
            return false;
        const unsigned first = get16(sub + 6), count = get16(sub + 8);
        if (10 + 2 * (size_t) count > len || first + count > 0x10000)
            return false;
        for (unsigned i = 0; i < count; i++) {
            unsigned g = get16(sub + 10 + 2 * (size_t) i);
            if (keep(g))
                out.push_back({first + i, g});
        }
        return true;
    }
    case 4: {
        if (len < 16)
            return false;
        const size_t segs = get16(sub + 6) / 2;
        // The 14 header bytes, the 2 bytes of padding after the end codes, and four arrays of 2
        // bytes per segment.
        if (segs == 0 || 16 + 8 * segs > len)
            return false;
        // The start codes come after the padding. With 3 segments the arrays begin at 14, 22, 28
        // and 34.
        const size_t ends = 14, starts = 16 + 2 * segs, deltas = starts + 2 * segs,
                     ranges = deltas + 2 * segs;
        long lastend = -1;
        for (size_t i = 0; i < segs; i++) {
            const unsigned end = get16(sub + ends + 2 * i), start = get16(sub + starts + 2 * i);
            const unsigned delta = get16(sub + deltas + 2 * i), ro = get16(sub + ranges + 2 * i);
            // A skipped segment leaves lastend alone. The codes put out are thus strictly
            // ascending, which the run building in write_cmap_pairs relies on.
            if (end < start || (long) start <= lastend)
                continue;
            lastend = end;
            // Code 0xFFFF is left out because the writer adds its own closing segment for it.
            for (unsigned c = start; c <= end && c != 0xFFFF; c++) {
                // The sum is taken modulo 65536: code 0x41 with delta 0xFFC5 gives 0x10006, so
                // glyph 6.
                unsigned g = (c + delta) & 0xFFFF;
                if (ro != 0) {
                    // The range offset counts from the position of its own entry, not from the
                    // start of the subtable.
                    size_t at = ranges + 2 * i + ro + 2 * (size_t) (c - start);
                    if (at + 2 > len)
                        return false;
                    g = get16(sub + at);
                    // A 0 in the glyph array means no glyph and must stay 0, so the delta is not
                    // applied to it.
                    if (g != 0)
                        g = (g + delta) & 0xFFFF;
                }
                if (keep(g))
                    out.push_back({c, g});
            }
        }
        return true;
    }
    case 12: {
        if (len < 16)
            return false;
        const pdc_uint32 n = get32(sub + 12);
        // Dividing the space left, rather than multiplying n, keeps a huge group count from
        // overflowing.
        if (n > (len - 16) / 12)
            return false;
        long long lastend = -1;
        for (pdc_uint32 k = 0; k < n; k++) {
            const pdc_byte *gr = sub + 16 + 12 * (size_t) k;
            const pdc_uint32 start = get32(gr), end = get32(gr + 4), gid = get32(gr + 8);
            // The upper bound on end also limits the loop below and keeps c from wrapping.
            if (end < start || end > 0x10FFFF || (long long) start <= lastend)
                continue;
            lastend = end;
            for (pdc_uint32 c = start; c <= end; c++) {
                pdc_uint32 g = gid + (c - start);
                // Glyph ids rise along the group, so the rest of it would be out of range too.
                if (g > 0xFFFF)
                    break;
                if (keep((unsigned) g))
                    out.push_back({c, (unsigned) g});
            }
        }
        return true;
    }
    default:
        return false;
    }
}

/* A subtable of the pairs: format 0 and 12 stay themselves, others become
 * format 4 (one segment per run of codes and glyphs that both ascend by
 * one); empty when format 4 cannot hold them. */
std::vector<pdc_byte> write_cmap_pairs(const pdc_byte *sub, const cmap_pairs &pairs)
{
    const unsigned format = get16(sub);
    std::vector<pdc_byte> d;
    // The six header bytes are kept and the rest is zeroed, so codes without a pair lead to glyph
    // 0. Codes and glyphs from a format 0 source fit in a byte.
    if (format == 0) {
        d.assign(sub, sub + 6);
        d.resize(262, 0);
        put16(&d[2], 262);
        for (const auto &[c, g] : pairs)
            d[6 + c] = (pdc_byte) g;
        return d;
    }
    struct run {
        pdc_uint32 first, last;
        unsigned gid;
    };
    std::vector<run> runs;
    for (const auto &[c, g] : pairs) {
        // Format 4 reserves 0xFFFF for the closing segment. The codes ascend, so nothing after it
        // is lost by stopping.
        if (format != 12 && c >= 0xFFFF)
            break;
        // A run goes on while code and glyph both step by one. The pairs (65, 5), (66, 6), (67, 9)
        // give the run 65 to 66 from glyph 5 and the run 67 from glyph 9.
        if (!runs.empty() && c == runs.back().last + 1 &&
            g == runs.back().gid + (c - runs.back().first))
            runs.back().last = c;
        else
            runs.push_back({c, c, g});
    }
    if (format == 12) {
        // Without pairs this is a 16-byte subtable with no groups, which is still not empty for
        // the caller.
        d.resize(16 + 12 * runs.size());
        put16(&d[0], 12);
        put32(&d[4], (pdc_uint32) d.size());
        std::memcpy(&d[8], sub + 8, 4);                  /* language */
        put32(&d[12], (pdc_uint32) runs.size());
        for (size_t i = 0; i < runs.size(); i++) {
            put32(&d[16 + 12 * i], runs[i].first);
            put32(&d[20 + 12 * i], runs[i].last);
            put32(&d[24 + 12 * i], runs[i].gid);
        }
        return d;
    }
    // Format 4 must end with a segment for 0xFFFF. It is added even when there are no pairs, so
    // the table has at least one segment.
    runs.push_back({0xFFFF, 0xFFFF, 0});
    const size_t segs = runs.size();
    const size_t length = 16 + 8 * segs;
    // The length field has 16 bits, which allows 8189 segments (65528 bytes). The empty result
    // tells the caller to leave the subtable as it was.
    if (length > 0xFFFF)
        return {};
    d.resize(length);
    put16(&d[0], 4);
    put16(&d[2], (unsigned) length);
    std::memcpy(&d[4], sub + 4, 2);                      /* language */
    // The search fields need the largest power of two within the segment count. With 5 segments p2
    // is 4 and lg is 2, so the fields are 8, 2 and 2.
    unsigned p2 = 1, lg = 0;
    while (p2 * 2 <= segs) {
        p2 *= 2;
        lg++;
    }
    put16(&d[6], (unsigned) (2 * segs));
    put16(&d[8], 2 * p2);
    put16(&d[10], lg);
    put16(&d[12], (unsigned) (2 * segs - 2 * p2));
    const size_t starts = 16 + 2 * segs, deltas = starts + 2 * segs;
    for (size_t i = 0; i < segs; i++) {
        const run &r = runs[i];
        put16(&d[14 + 2 * i], r.last);
        put16(&d[starts + 2 * i], r.first);
        // The delta takes the first code to its glyph modulo 65536: first 65 and glyph 5 give
        // 0xFFC4. For the closing segment, 0xFFFF + 1 wraps to glyph 0.
        put16(&d[deltas + 2 * i], r.first == 0xFFFF ? 1 : (r.gid - r.first) & 0xFFFF);
        /* idRangeOffset stays 0 */
    }
    return d;
}

}  // namespace

// Changed tables are built in the data of their records while img stays untouched; then the kept
// tables are laid out in a new buffer, which is returned for the caller to free. A null usedgids
// keeps every glyph and table. Otherwise the bits and *nused grow by the components found. Damaged
// input raises an error instead of returning.
pdc_byte *fnt_rebuild_tt(pdc_core *pdc, const pdc_byte *img, size_t len, fnt_tt_rebuild *rb,
                         size_t *newlen)
{
    if (len < 12)
        corrupt(pdc);
    const unsigned numtables = get16(img + 4);
    if (numtables == 0 || 12 + 16 * (size_t) numtables > len)
        corrupt(pdc);
    std::vector<table> tabs(numtables);
    // Gives the first entry with the tag, or null. The pointers stay valid because tabs is never
    // resized.
    auto find = [&](const char *tag) -> table * {
        for (table &t : tabs)
            if (std::memcmp(t.tag, tag, 4) == 0)
                return &t;
        return nullptr;
    };
    for (unsigned i = 0; i < numtables; i++) {
        const pdc_byte *e = img + 12 + 16 * (size_t) i;
        table &t = tabs[i];
        std::memcpy(t.tag, e, 4);
        t.tag[4] = 0;
        t.offset = get32(e + 8);
        t.length = get32(e + 12);
        // From here on, a read within a table's length is also within the file.
        if (t.offset > len || t.length > len - t.offset)
            corrupt(pdc);
    }

    const bool subset = rb->usedgids != nullptr;
    table *head = find("head");
    // The fields read or written here at 8, 18 and 50 lie within these 54 bytes. The table is
    // needed even for a font kept whole, as the final checksum adjustment goes into it.
    if (head == nullptr || head->length < 54)
        corrupt(pdc);

    /* cmap: one subtable at offset 12 */
    bool cmaprestricted = false;
    if (rb->restrictcmap) {
        table *cmap = find("cmap");
        // When the requested subtable does not fit, cmap is left as it is: a font kept whole
        // retains it, and a subset drops it further down.
        if (cmap != nullptr && cmap->length >= 4 && rb->cmapsuboffset <= cmap->length &&
            rb->cmapsublength <= cmap->length - rb->cmapsuboffset && rb->cmapsublength > 0) {
            const pdc_byte *src = img + cmap->offset;
            // Twelve bytes precede the subtable: the version, the count of 1, and one record of
            // platform, encoding and offset.
            std::vector<pdc_byte> d(12 + (size_t) rb->cmapsublength);
            d[0] = src[0];
            d[1] = src[1];
            put16(&d[2], 1);
            put16(&d[4], (unsigned) rb->cmapplatform);
            put16(&d[6], (unsigned) rb->cmapencoding);
            put32(&d[8], 12);
            std::memcpy(&d[12], src + rb->cmapsuboffset, rb->cmapsublength);
            cmap->data = std::move(d);
            cmap->replaced = true;
            cmaprestricted = true;
        }
    }

    /* glyf and loca: the used glyphs' outlines, the slots after the last
     * used glyph dropped */
    int ng2 = rb->numglyphs;
    if (subset) {
        table *loca = find("loca"), *glyf = find("glyf");
        if (loca == nullptr || glyf == nullptr)
            corrupt(pdc);
        const int ng = rb->numglyphs;
        const bool longfmt = (pdc_short) get16(img + head->offset + 50) == 1;
        // There is one offset more than there are glyphs, as the end of each outline is the start
        // of the next.
        const size_t need = ((size_t) ng + 1) * (longfmt ? 4 : 2);
        if (ng < 1 || loca->length < need)
            corrupt(pdc);
        pdc_logg_cond(pdc, 5, trc_font, "\t\t\tget loca table offsets\n");
        std::vector<pdc_uint32> offs((size_t) ng + 1);
        const pdc_byte *lp = img + loca->offset;
        for (int g = 0; g <= ng; g++) {
            // Short offsets are stored halved.
            pdc_uint32 o = longfmt ? get32(lp + 4 * (size_t) g) : 2 * get16(lp + 2 * (size_t) g);
            // Offsets that ascend and stay inside glyf let the code below subtract neighbours and
            // copy outlines without further checks.
            if (o > glyf->length || (g > 0 && o < offs[(size_t) g - 1]))
                corrupt(pdc);
            offs[(size_t) g] = o;
        }
        const pdc_byte *gp = img + glyf->offset;
        // This has to come before ng2 is set, since a component may have a higher id than every
        // glyph used so far.
        close_composites(pdc, gp, glyf->length, offs, rb);

        // The slot count is the highest used id plus one, with slot 0 kept in any case: glyphs 0,
        // 5 and 9 give 10 slots.
        ng2 = 1;
        for (int g = 0; g < ng; g++)
            if (pdc_getbit(rb->usedgids, g))
                ng2 = g + 1;
        // Glyph 0 is left out because a code missing from the cmap leads to it anyway.
        auto used = [&](unsigned g) {
            return g != 0 && (int) g < ng2 && pdc_getbit(rb->usedgids, (int) g);
        };

        /* the cmap subtable reaches the used glyphs only; one it cannot
         * rewrite stays as it is, and so do the glyph slots it refers to */
        if (cmaprestricted) {
            table *cmap = find("cmap");
            const pdc_byte *sub = cmap->data.data() + 12;
            const size_t sublen = cmap->data.size() - 12;
            cmap_pairs pairs;
            std::vector<pdc_byte> nsub;
            // sub points into cmap->data, so the new subtable is completed in nsub before that
            // vector is resized.
            if (read_cmap_pairs(sub, sublen, used, pairs))
                nsub = write_cmap_pairs(sub, pairs);
            if (!nsub.empty()) {
                cmap->data.resize(12);
                cmap->data.insert(cmap->data.end(), nsub.begin(), nsub.end());
            } else {
                // The old subtable may refer to any glyph id, so no slots can be dropped.
                ng2 = ng;
            }
        }

        std::vector<pdc_byte> nglyf;
        std::vector<pdc_uint32> noffs((size_t) ng2 + 1);
        for (int g = 0; g < ng2; g++) {
            // For an unused glyph nothing is appended, so its offset equals the next one and the
            // outline is empty.
            noffs[(size_t) g] = (pdc_uint32) nglyf.size();
            if (!pdc_getbit(rb->usedgids, g))
                continue;
            pdc_uint32 l = offs[(size_t) g + 1] - offs[(size_t) g];
            nglyf.insert(nglyf.end(), gp + offs[(size_t) g], gp + offs[(size_t) g] + l);
            /* short offsets count words */
            if (l & 1)
                nglyf.push_back(0);
        }
        noffs[(size_t) ng2] = (pdc_uint32) nglyf.size();
        // The largest short offset is 0xFFFF words, or 0x1FFFE bytes. Every offset is even thanks
        // to the padding above, so halving loses nothing.
        const bool shortfmt = nglyf.size() <= 0x1FFFE;
        std::vector<pdc_byte> nloca(((size_t) ng2 + 1) * (shortfmt ? 2 : 4));
        for (int g = 0; g <= ng2; g++) {
            if (shortfmt)
                put16(&nloca[2 * (size_t) g], noffs[(size_t) g] / 2);
            else
                put32(&nloca[4 * (size_t) g], noffs[(size_t) g]);
        }
        pdc_logg_cond(pdc, 5, trc_font,
                      "\t\t\tset new loca table offsets for %d used glyphs\n\t\t\tnew length of "
                      "glyf table: %d\n",
                      *rb->nused, (int) nglyf.size());
        glyf->data = std::move(nglyf);
        glyf->replaced = true;
        loca->data = std::move(nloca);
        loca->replaced = true;

        head->data.assign(img + head->offset, img + head->offset + head->length);
        // The format field must agree with the loca just written, whatever the source font used.
        put16(&head->data[50], shortfmt ? 0 : 1);
        head->replaced = true;

        table *maxp = find("maxp");
        if (maxp == nullptr || maxp->length < 6)
            corrupt(pdc);
        maxp->data.assign(img + maxp->offset, img + maxp->offset + maxp->length);
        // The glyph count has to match the slots in loca and hmtx.
        put16(&maxp->data[4], (unsigned) ng2);
        maxp->replaced = true;

        /* metrics up to the last used glyph; those of unused glyphs are 0
         * except the last long one, whose advance the short ones take */
        table *hhea = find("hhea"), *hmtx = find("hmtx");
        if (hhea == nullptr || hmtx == nullptr || hhea->length < 36)
            corrupt(pdc);
        const unsigned nhm = get16(img + hhea->offset + 34);
        // At least one long metric is required, since nhm - 1 is used as an index below.
        if (nhm == 0 || (size_t) nhm * 4 > hmtx->length)
            corrupt(pdc);
        const unsigned upem = get16(img + head->offset + 18);
        // No more long metrics than slots are kept. With 100 long ones and 40 slots all 40 are
        // long; with 3 long ones there are 3 of 4 bytes and 37 of 2 bytes, 86 in all.
        const unsigned nhm2 = std::min(nhm, (unsigned) ng2);
        const pdc_byte *hp = img + hmtx->offset;
        std::vector<pdc_byte> d(4 * (size_t) nhm2 + 2 * ((size_t) ng2 - nhm2), 0);
        for (unsigned g = 0; g < (unsigned) ng2; g++) {
            const bool keep = pdc_getbit(rb->usedgids, (int) g) ||
                              (g + 1 == nhm2 && nhm2 < (unsigned) ng2);
            if (!keep)
                continue;
            unsigned adv = get16(hp + 4 * (size_t) std::min(g, nhm - 1));
            size_t lsbat = g < nhm ? 4 * (size_t) g + 2 : 4 * (size_t) nhm + 2 * (size_t) (g - nhm);
            // A side bearing beyond the end of the table is taken as 0 and is not an error.
            unsigned lsb = lsbat + 2 <= hmtx->length ? get16(hp + lsbat) : 0;
            if (rb->widths != nullptr && g < nhm2) {
                // Widths are in thousandths of the em and are cut to whole font units: 500 at 2048
                // units per em gives 1024, and 333 gives 681.
                unsigned w = (int) g < rb->numglyphs ? rb->widths[g] : (unsigned) rb->defwidth;
                adv = (unsigned) ((double) w * upem / 1000.0);
            }
            if (g < nhm2) {
                put16(&d[4 * (size_t) g], adv);
                put16(&d[4 * (size_t) g + 2], lsb);
            } else {
                put16(&d[4 * (size_t) nhm2 + 2 * (size_t) (g - nhm2)], lsb);
            }
        }
        hmtx->data = std::move(d);
        hmtx->replaced = true;
        hhea->data.assign(img + hhea->offset, img + hhea->offset + hhea->length);
        // Readers split hmtx by this count, so it must change together with the table.
        put16(&hhea->data[34], nhm2);
        hhea->replaced = true;

        /* post: the header alone, or the names of the glyph slots kept */
        table *post = find("post");
        if (post != nullptr && rb->keeppost && post->length >= 32) {
            const pdc_byte *pp = img + post->offset;
            const pdc_uint32 version = get32(pp);
            const unsigned n = post->length >= 34 ? get16(pp + 32) : 0;
            // Version 3 is a post table without names, for which the 32 header bytes suffice.
            if (!rb->postnames || version == 0x00030000 || version == 0x00025000) {
                post->data.assign(pp, pp + 32);
                put32(&post->data[0], 0x00030000);
                post->replaced = true;
            } else if (version == 0x00020000 && ng2 < ng && n >= (unsigned) ng2 &&
                       34 + 2 * (size_t) n <= post->length) {
                // Name indexes are kept for the remaining slots only. The name strings follow in
                // full, because the indexes refer to them by position. In the cases not handled
                // here, such as a version 2 table with no slots dropped, post stays as it is.
                post->data.assign(pp, pp + 34 + 2 * (size_t) ng2);
                put16(&post->data[32], (unsigned) ng2);
                post->data.insert(post->data.end(), pp + 34 + 2 * (size_t) n,
                                  pp + post->length);
                post->replaced = true;
            }
        }
    }

    /* hmtx of a font kept whole */
    if (rb->widths != nullptr && !subset) {
        table *hhea = find("hhea"), *hmtx = find("hmtx");
        if (hhea == nullptr || hmtx == nullptr || hhea->length < 36)
            corrupt(pdc);
        unsigned nhm = get16(img + hhea->offset + 34);
        unsigned upem = get16(img + head->offset + 18);
        if ((size_t) nhm * 4 > hmtx->length)
            corrupt(pdc);
        pdc_logg_cond(pdc, 5, trc_font, "\t\t\tupdate hmtx table advanced widths\n");
        // The whole table is copied and only the advances are overwritten, so the side bearings
        // remain.
        std::vector<pdc_byte> d(img + hmtx->offset, img + hmtx->offset + hmtx->length);
        for (unsigned g = 0; g < nhm; g++) {
            // Long metrics beyond the font's glyph count take the default width.
            unsigned w = (int) g < rb->numglyphs ? rb->widths[g] : (unsigned) rb->defwidth;
            put16(&d[4 * (size_t) g], (unsigned) ((double) w * upem / 1000.0));
        }
        hmtx->data = std::move(d);
        hmtx->replaced = true;
    }

    /* the kept tables, in directory order */
    pdc_logg_cond(pdc, 5, trc_font, "\t\t\tcreate new table list\n");
    std::vector<table *> kept;
    for (table &t : tabs) {
        if (subset) {
            bool oblig = false;
            for (const char *o : oblig_tables)
                oblig = oblig || std::memcmp(t.tag, o, 4) == 0;
            if (!oblig)
                continue;
            // An unrestricted cmap could still lead to glyph slots that no longer exist.
            if (std::memcmp(t.tag, "cmap", 4) == 0 && !cmaprestricted)
                continue;
            if (std::memcmp(t.tag, "post", 4) == 0 && !rb->keeppost)
                continue;
        }
        kept.push_back(&t);
    }
    /* data in ascending old offset, ties in directory order */
    std::vector<table *> order(kept);
    // Only the data follows the old offsets; the directory written later follows kept, in the
    // order of the old directory.
    std::stable_sort(order.begin(), order.end(),
                     [](const table *a, const table *b) { return a->offset < b->offset; });

    const size_t n = kept.size();
    size_t total = 12 + 16 * n;
    for (table *t : order) {
        size_t l = t->replaced ? t->data.size() : t->length;
        // Each table is padded to a multiple of 4, so 10 bytes take up 12.
        total += (l + 3) & ~(size_t) 3;
    }
    if (total > ((size_t) 1 << 31))
        corrupt(pdc);
    pdc_logg_cond(pdc, 5, trc_font, "\t\t\tnew offsets for %d tables\n", (int) n);
    // The zeroed buffer supplies the padding bytes, which count in the checksums.
    pdc_byte *out = (pdc_byte *) pdc_calloc(pdc, total, "fnt_rebuild_tt");
    size_t pos = 12 + 16 * n;
    for (table *t : order) {
        const pdc_byte *src = t->replaced ? t->data.data() : img + t->offset;
        size_t l = t->replaced ? t->data.size() : t->length;
        // An empty vector may have a null data pointer, which must not be passed to memcpy.
        if (l > 0)
            std::memcpy(out + pos, src, l);
        t->newoffset = (pdc_uint32) pos;
        // From here on length is that of the new table; the source and old length were read just
        // before.
        t->length = (pdc_uint32) l;
        size_t padded = (l + 3) & ~(size_t) 3;
        if (std::memcmp(t->tag, "head", 4) == 0 && l >= 12)
            put32(out + pos + 8, 0);        /* checkSumAdjustment counts as 0 */
        t->checksum = checksum(out + pos, padded);
        pos += padded;
    }

    /* the offset table and directory */
    std::memcpy(out, img, 4);
    put16(out + 4, (unsigned) n);
    unsigned p2 = 1, lg = 0;
    // These are the search fields of the directory: 9 tables give p2 8 and lg 3, so the fields are
    // 128, 3 and 16. The table head is kept in every case, so n is at least 1 and n - p2 is not
    // negative.
    while (p2 * 2 <= n && lg < 10) {
        p2 *= 2;
        lg++;
    }
    put16(out + 6, 16 * p2);
    put16(out + 8, lg);
    put16(out + 10, (unsigned) (16 * (n - p2)));
    for (size_t i = 0; i < n; i++) {
        pdc_byte *e = out + 12 + 16 * i;
        std::memcpy(e, kept[i]->tag, 4);
        put32(e + 4, kept[i]->checksum);
        put32(e + 8, kept[i]->newoffset);
        put32(e + 12, kept[i]->length);
    }
    /* the whole font sums to 0xB1B0AFBA */
    pdc_uint32 whole = checksum(out, total);
    // The sum was taken while this field was still 0, so storing the difference brings the whole
    // font to the required total. The directory checksum of head is not renewed, as it is defined
    // with this field at 0.
    put32(out + head->newoffset + 8, 0xB1B0AFBAu - whole);
    *newlen = total;
    return out;
}
