/* TrueType subsetting: the composite-glyph closure over the used glyphs,
 * glyf and loca with empty outlines for unused glyphs (ids never change),
 * one cmap subtable, advance widths from the PDF's widths, the kept table
 * list, and a new table directory with checksums and checkSumAdjustment. */
#include "ft_subset.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ft_font.h"
#include "pc_logging.h"
#include "pc_runtime.h"

const char *const tt_oblig_tables[11] = {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea",
                                         "hmtx", "loca", "maxp", "post", "prep"};

namespace {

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
    while (grown) {
        grown = false;
        for (int g = 0; g < ng; g++) {
            if (!pdc_getbit(rb->usedgids, g))
                continue;
            pdc_uint32 start = loca[(size_t) g], end = loca[(size_t) g + 1];
            if (end <= start)
                continue;
            if (end - start < 10)
                corrupt(pdc);
            const pdc_byte *gp = glyf + start;
            if ((pdc_short) get16(gp) != -1)
                continue;
            pdc_logg_cond(pdc, 5, trc_font, "\t\t\tcomposite glyph %d was used\n", g);
            size_t pos = 10;
            const size_t glen = end - start;
            for (;;) {
                if (pos + 4 > glen)
                    corrupt(pdc);
                unsigned flags = get16(gp + pos);
                unsigned comp = get16(gp + pos + 2);
                pos += 4;
                if ((int) comp >= ng)
                    corrupt(pdc);
                if (!pdc_getbit(rb->usedgids, (int) comp)) {
                    pdc_setbit(rb->usedgids, (int) comp);
                    (*rb->nused)++;
                    grown = true;
                }
                pos += (flags & 0x0001) ? 4 : 2;
                if (flags & 0x0008)
                    pos += 2;
                else if (flags & 0x0040)
                    pos += 4;
                else if (flags & 0x0080)
                    pos += 8;
                if (!(flags & 0x0020))
                    break;
            }
        }
        (void) glyflen;
    }
}

}  // namespace

pdc_byte *fnt_rebuild_tt(pdc_core *pdc, const pdc_byte *img, size_t len, fnt_tt_rebuild *rb,
                         size_t *newlen)
{
    if (len < 12)
        corrupt(pdc);
    const unsigned numtables = get16(img + 4);
    if (numtables == 0 || 12 + 16 * (size_t) numtables > len)
        corrupt(pdc);
    std::vector<table> tabs(numtables);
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
        if (t.offset > len || t.length > len - t.offset)
            corrupt(pdc);
    }

    const bool subset = rb->usedgids != nullptr;
    table *head = find("head");
    if (head == nullptr || head->length < 54)
        corrupt(pdc);

    /* cmap: one subtable at offset 12 */
    bool cmaprestricted = false;
    if (rb->restrictcmap) {
        table *cmap = find("cmap");
        if (cmap != nullptr && cmap->length >= 4 && rb->cmapsuboffset <= cmap->length &&
            rb->cmapsublength <= cmap->length - rb->cmapsuboffset && rb->cmapsublength > 0) {
            const pdc_byte *src = img + cmap->offset;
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

    /* glyf and loca */
    if (subset) {
        table *loca = find("loca"), *glyf = find("glyf");
        if (loca == nullptr || glyf == nullptr)
            corrupt(pdc);
        const int ng = rb->numglyphs;
        const bool longfmt = (pdc_short) get16(img + head->offset + 50) == 1;
        const size_t need = ((size_t) ng + 1) * (longfmt ? 4 : 2);
        if (ng < 1 || loca->length < need)
            corrupt(pdc);
        pdc_logg_cond(pdc, 5, trc_font, "\t\t\tget loca table offsets\n");
        std::vector<pdc_uint32> offs((size_t) ng + 1);
        const pdc_byte *lp = img + loca->offset;
        for (int g = 0; g <= ng; g++) {
            pdc_uint32 o = longfmt ? get32(lp + 4 * (size_t) g) : 2 * get16(lp + 2 * (size_t) g);
            if (o > glyf->length || (g > 0 && o < offs[(size_t) g - 1]))
                corrupt(pdc);
            offs[(size_t) g] = o;
        }
        const pdc_byte *gp = img + glyf->offset;
        close_composites(pdc, gp, glyf->length, offs, rb);

        std::vector<pdc_byte> nglyf, nloca(need);
        pdc_uint32 run = 0;
        for (int g = 0; g <= ng; g++) {
            if (longfmt)
                put32(&nloca[4 * (size_t) g], run);
            else
                put16(&nloca[2 * (size_t) g], run / 2);
            if (g < ng && pdc_getbit(rb->usedgids, g)) {
                pdc_uint32 l = offs[(size_t) g + 1] - offs[(size_t) g];
                nglyf.insert(nglyf.end(), gp + offs[(size_t) g], gp + offs[(size_t) g] + l);
                /* short offsets count words */
                if (!longfmt && (l & 1)) {
                    nglyf.push_back(0);
                    l++;
                }
                run += l;
            }
        }
        /* the loca table of the source may be longer: keep its length */
        nloca.resize(std::max<size_t>(need, 4), 0);
        pdc_logg_cond(pdc, 5, trc_font,
                      "\t\t\tset new loca table offsets for %d used glyphs\n\t\t\tnew length of "
                      "glyf table: %d\n",
                      *rb->nused, (int) run);
        glyf->data = std::move(nglyf);
        glyf->replaced = true;
        loca->data = std::move(nloca);
        loca->replaced = true;
    }

    /* hmtx */
    if (rb->widths != nullptr) {
        table *hhea = find("hhea"), *hmtx = find("hmtx");
        if (hhea == nullptr || hmtx == nullptr || hhea->length < 36)
            corrupt(pdc);
        unsigned nhm = get16(img + hhea->offset + 34);
        unsigned upem = get16(img + head->offset + 18);
        if ((size_t) nhm * 4 > hmtx->length)
            corrupt(pdc);
        pdc_logg_cond(pdc, 5, trc_font, "\t\t\tupdate hmtx table advanced widths\n");
        std::vector<pdc_byte> d(img + hmtx->offset, img + hmtx->offset + hmtx->length);
        for (unsigned g = 0; g < nhm; g++) {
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
            for (const char *o : tt_oblig_tables)
                oblig = oblig || std::memcmp(t.tag, o, 4) == 0;
            if (!oblig)
                continue;
            if (std::memcmp(t.tag, "cmap", 4) == 0 && !cmaprestricted)
                continue;
            if (std::memcmp(t.tag, "post", 4) == 0 && !rb->keeppost)
                continue;
        }
        kept.push_back(&t);
    }
    /* data in ascending old offset, ties in directory order */
    std::vector<table *> order(kept);
    std::stable_sort(order.begin(), order.end(),
                     [](const table *a, const table *b) { return a->offset < b->offset; });

    const size_t n = kept.size();
    size_t total = 12 + 16 * n;
    for (table *t : order) {
        size_t l = t->replaced ? t->data.size() : t->length;
        total += (l + 3) & ~(size_t) 3;
    }
    if (total > ((size_t) 1 << 31))
        corrupt(pdc);
    pdc_logg_cond(pdc, 5, trc_font, "\t\t\tnew offsets for %d tables\n", (int) n);
    pdc_byte *out = (pdc_byte *) pdc_calloc(pdc, total, "fnt_rebuild_tt");
    size_t pos = 12 + 16 * n;
    for (table *t : order) {
        const pdc_byte *src = t->replaced ? t->data.data() : img + t->offset;
        size_t l = t->replaced ? t->data.size() : t->length;
        if (l > 0)
            std::memcpy(out + pos, src, l);
        t->newoffset = (pdc_uint32) pos;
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
    put32(out + head->newoffset + 8, 0xB1B0AFBAu - whole);
    *newlen = total;
    return out;
}
