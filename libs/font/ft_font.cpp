/* The generic font record: lifecycle, arrays, Unicode lookup and range
 * table, private-use values, glyph names, the 8-bit font encoding, kerning
 * pairs, weights, keyword lists, the font log and the message table. */
#include "ft_font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "ft_otlayout.h"
#include "pc_chartabs.h"
#include "pc_encoding.h"
#include "pc_logging.h"
#include "pc_runtime.h"
#include "pc_util.h"
#include "pc_virtfile.h"

namespace {

// Manages the generic font record from initialisation to cleanup. Two facts govern it: ownmask has
// one bit per array and tells whether the record may free it, and the counts and capacities must
// be set before the arrays are allocated. Unicode ranges, private-use values and kerning pairs are
// first inserted, then a prepare function brings each table to its final size, sorting and merging
// the ranges and pairs; the range lookup sees only what has been prepared. The encoding builder
// joins these parts by mapping 8-bit codes to glyphs through Unicode values and glyph names. GID 0
// means "not found" in the Unicode lookup, whereas the name lookup uses -1.
const pdc_error_info fnt_errors[] = {
#define PDC_ERRDEF(sym, num, nparms, text) {nparms, num, text},
#include "fnt_errors.def"
#undef PDC_ERRDEF
};

// Both limits are included. Callers treat such values as provisional: they aren't counted as real
// mappings, and the encoding builder tries the glyph name before them.
bool is_pua(pdc_uint32 uv)
{
    return uv >= FNT_PUA_FIRST && uv <= FNT_PUA_LAST;
}

// Requests at least one element, so a font with no glyphs or CIDs doesn't lead to an allocation of
// 0 bytes.
void *alloc_zeroed(fnt_font *font, size_t count, size_t size, const char *fn)
{
    return pdc_calloc(font->pdc, std::max<size_t>(count, 1) * size, fn);
}

// Frees the array only when its bit is set; without the bit the pointer is borrowed, like the
// shared widths of a standard font, and is merely dropped. The bit itself stays set, so a caller
// that goes on using the record must clear it.
template <class T>
void free_owned(fnt_font *font, T *&arr, pdc_uint32 bit)
{
    if (font->ownmask & bit)
        pdc_free(font->pdc, arr);
    arr = nullptr;
}

bool logg(fnt_font *font, int level, int cls = trc_font)
{
    return pdc_logg_is_enabled(font->pdc, level, cls) != 0;
}

}  // namespace

void fnt_register_errtab(pdc_core *pdc)
{
    // The number of entries is computed from the array, so a new line in fnt_errors.def needs no
    // change here.
    pdc_register_errtab(pdc, 7000, fnt_errors, (int) (sizeof fnt_errors / sizeof fnt_errors[0]));
}

void fnt_warning_n(pdc_core *pdc, int num, const char *p1, const char *p2, const char *p3,
                   const char *p4)
{
    pdc_warning(pdc, num, p1, p2, p3, p4);
}

// fnt_OpenType and fnt_OpenTypeC share one keyword, so a code turned into a name can't always be
// recovered from that name.
const pdc_keyconn pdf_fonttype_pdfkeylist[] = {
    {"Type0", fnt_Type0}, {"Type1", fnt_Type1}, {"MMType1", fnt_MMType1},
    {"TrueType", fnt_TrueType}, {"CIDFontType2", fnt_CIDFontType2}, {"Type1C", fnt_Type1C},
    {"CIDFontType0", fnt_CIDFontType0}, {"CIDFontType0C", fnt_CIDFontType0C},
    {"OpenType", fnt_OpenType}, {"OpenType", fnt_OpenTypeC}, {"Type3", fnt_Type3},
    {"(unknown)", fnt_unknownType}, {"*", 12},
    PDC_KEY_TERMINATE
};

const pdc_keyconn pdf_fonttype_descrkeylist[] = {
    {"Composite", fnt_Type0}, {"Type 1", fnt_Type1}, {"Multiple Master", fnt_MMType1},
    {"TrueType", fnt_TrueType}, {"TrueType (CID)", fnt_CIDFontType2},
    {"Type 1 CFF", fnt_Type1C}, {"Type 1 (CID)", fnt_CIDFontType0},
    {"Type 1 CFF (CID)", fnt_CIDFontType0C}, {"OpenType", fnt_OpenType},
    {"OpenType", fnt_OpenTypeC}, {"Type 3", fnt_Type3}, {"(unknown)", fnt_unknownType},
    PDC_KEY_TERMINATE
};

// Several spellings share a weight: "Extralight" and "Ultralight" both stand for 200. The hundreds
// up to 900 are also accepted as digits. There is no entry for 1000, although fnt_check_weight can
// return it.
const pdc_keyconn fnt_fontweight_keylist[] = {
    {"None", 0}, {"Thin", 100}, {"Extralight", 200}, {"Ultralight", 200}, {"Light", 300},
    {"Normal", 400}, {"Regular", 400}, {"", 400}, {"Medium", 500}, {"Semibold", 600},
    {"Semi", 600}, {"Demibold", 600}, {"Bold", 700}, {"Extrabold", 800}, {"Extra", 800},
    {"Ultrabold", 800}, {"Heavy", 900}, {"Black", 900},
    {"0", 0}, {"100", 100}, {"200", 200}, {"300", 300}, {"400", 400}, {"500", 500},
    {"600", 600}, {"700", 700}, {"800", 800}, {"900", 900},
    PDC_KEY_TERMINATE
};

/* ------------------------------------------------------------------ */
/* lifecycle                                                           */

void fnt_init_font(pdc_core *pdc, fnt_font *font)
{
    // Clears the record without freeing anything, so a used record has to go through
    // fnt_cleanup_font first. The defaults that aren't zero must follow this line.
    std::memset(font, 0, sizeof *font);
    font->pdc = pdc;
    font->type = fnt_unknownType;
    // Zero can be a real metric, as the x height of Symbol shows, so values not yet known carry a
    // marker instead of the zero from memset.
    font->llx = font->lly = font->urx = font->ury = FNT_DEFAULT_UNSET;
    font->underlinePosition = -100;
    font->underlineThickness = 50;
    font->capHeight = font->xHeight = font->ascender = font->descender = FNT_DEFAULT_UNSET;
    font->defWidth = 250;
    font->linegap = FNT_DEFAULT_UNSET;
    font->matrix[0] = font->matrix[3] = 1.0;
    font->xscale = 1.0;
    font->encoding = PDC_ENC_INVALID;
    font->outencoding = PDC_ENC_INVALID;
    // -1 marks a record without a CMap, because handles may start at 0.
    font->cmap = -1;
    font->nextpua = FNT_PUA_FIRST;
}

namespace {

// Marks an empty hash slot. It is also the key of the pair (0xFFFF, 0xFFFF), which build_kernhash
// has to treat specially.
constexpr pdc_uint32 no_kernkey = 0xFFFFFFFFu;

// Left glyph in the upper half, right glyph in the lower: (3, 5) becomes 0x00030005. Comparing
// keys as numbers therefore orders pairs by left and then by right glyph. Both indices must fit
// into 16 bits, or the halves would mix.
inline pdc_uint32 kernkey(int left, int right)
{
    return ((pdc_uint32) left << 16) | (pdc_uint32) right;
}

// The unsigned product wraps around by design. The mask must be the table size minus one, with a
// power of two as size, so that the result is a valid slot.
inline pdc_uint32 kernslot_of(pdc_uint32 key, pdc_sint32 mask)
{
    return ((key * 2654435761u) >> 7) & (pdc_uint32) mask;
}

// Also resets the notes about the pair table the hash was made from, so that no lookup takes a
// missing hash for a current one.
void drop_kernhash(fnt_font *font)
{
    free_owned(font, font->kernhash, FNT_MASK_KERNHASH);
    font->ownmask &= ~(pdc_uint32) FNT_MASK_KERNHASH;
    font->kernhashof = nullptr;
    font->kernhashcount = font->kernhashmask = 0;
}

/* the sorted pairs hashed; none when a pair has the empty slot's key */
void build_kernhash(fnt_font *font)
{
    // Dropping the old hash first means that the early return below leaves the record with none, a
    // state the lookup can handle.
    drop_kernhash(font);
    const int n = font->kerningpairs;
    // A power of two, at least 16 and at least twice the number of pairs: 20 pairs give 64 slots.
    // At least half of the slots stay empty, which keeps the probing short and guarantees that it
    // ends.
    pdc_uint32 size = 16;
    while (size < (pdc_uint32) n * 2)
        size *= 2;
    auto *slots = (fnt_kernslot *) pdc_malloc(font->pdc, size * sizeof(fnt_kernslot),
                                              "build_kernhash");
    for (pdc_uint32 i = 0; i < size; i++)
        slots[i] = {no_kernkey, 0};
    const pdc_sint32 mask = (pdc_sint32) (size - 1);
    for (int k = 0; k < n; k++) {
        const pdc_uint32 key = kernkey(font->kernpairs[k].left, font->kernpairs[k].right);
        // This pair would look like an empty slot, so the hash is given up and lookups use the
        // binary search on the sorted pairs.
        if (key == no_kernkey) {
            pdc_free(font->pdc, slots);
            return;
        }
        // Takes the next free slot and wraps at the end. Equal keys aren't checked for, because
        // fnt_prepare_kerntab has already reduced the pairs to one per key.
        pdc_uint32 i = kernslot_of(key, mask);
        while (slots[i].key != no_kernkey)
            i = (i + 1) & (pdc_uint32) mask;
        slots[i] = {key, font->kernpairs[k].value};
    }
    font->kernhash = slots;
    font->ownmask |= FNT_MASK_KERNHASH;
    // Remembers which array and how many pairs the hash describes. Once pairs are added, the count
    // differs and the lookup ignores the hash. The slots hold copies of the values, so a value
    // changed in place in kernpairs isn't noticed.
    font->kernhashof = font->kernpairs;
    font->kernhashcount = n;
    font->kernhashmask = mask;
}

}  // namespace

void fnt_cleanup_font_glyphnames(fnt_font *font)
{
    // The strings and the array have separate ownership bits. The strings are freed first since
    // they are reached through the array, and numglyphs must still be the count the array was
    // allocated with.
    if (font->glyphnames != nullptr && (font->ownmask & FNT_MASK_OWNGLYPHNAMES))
        for (int i = 0; i < font->numglyphs; i++)
            pdc_free(font->pdc, font->glyphnames[i]);
    free_owned(font, font->glyphnames, FNT_MASK_GLYPHNAMES);
    // The sorted index refers to the names just released and would be useless without them.
    free_owned(font, font->namesorted, FNT_MASK_NAMESORTED);
    font->ownmask &= ~(pdc_uint32) (FNT_MASK_GLYPHNAMES | FNT_MASK_NAMESORTED);
}

void fnt_cleanup_code_glyphnames(fnt_font *font)
{
    // Same split of ownership as for the glyph names, but with a fixed length of one name per
    // 8-bit code.
    if (font->codenames != nullptr && (font->ownmask & FNT_MASK_OWNCODENAMES))
        for (int i = 0; i < 256; i++)
            pdc_free(font->pdc, font->codenames[i]);
    free_owned(font, font->codenames, FNT_MASK_CODENAMES);
    font->ownmask &= ~(pdc_uint32) FNT_MASK_CODENAMES;
}

void fnt_cleanup_font_alien(fnt_font *font)
{
    pdc_free(font->pdc, font->alien);
    font->alien = nullptr;
}

void fnt_cleanup_fontimg(fnt_font *font)
{
    // An owned image has one of two forms. With imgname set, the data belong to a virtual file,
    // which is unlocked and only the name is freed; otherwise the buffer itself is freed. An image
    // that isn't owned is just forgotten.
    if (font->ownmask & FNT_MASK_OWNFONTIMG) {
        if (font->imgname != nullptr) {
            pdc_unlock_pvf(font->pdc, font->imgname);
            pdc_free(font->pdc, font->imgname);
            font->imgname = nullptr;
        } else {
            pdc_free(font->pdc, font->img);
        }
    }
    font->img = nullptr;
    font->imglen = 0;
}

void fnt_cleanup_font(fnt_font *font)
{
    pdc_core *pdc = font->pdc;
    // These strings have no bit in ownmask: the record is taken to own them in any case, so they
    // must be allocated copies, not constants.
    for (char **s : {&font->name, &font->utf8name, &font->filename, &font->familyname,
                     &font->fullname, &font->cmapname}) {
        pdc_free(pdc, *s);
        *s = nullptr;
    }
    free_owned(font, font->widths, FNT_MASK_WIDTHS);
    free_owned(font, font->unicodes, FNT_MASK_UNICODES);
    free_owned(font, font->puagids, FNT_MASK_PUAGIDS);
    free_owned(font, font->unidirect, FNT_MASK_UNIDIRECT);
    free_owned(font, font->ranges, FNT_MASK_RANGES);
    fnt_cleanup_font_glyphnames(font);
    free_owned(font, font->gcodes, FNT_MASK_GCODES);
    free_owned(font, font->codegids, FNT_MASK_CODEGIDS);
    free_owned(font, font->codeunicodes, FNT_MASK_CODEUNICODES);
    fnt_cleanup_code_glyphnames(font);
    free_owned(font, font->gcids, FNT_MASK_GCIDS);
    free_owned(font, font->cidgids, FNT_MASK_CIDGIDS);
    free_owned(font, font->cidvalues, FNT_MASK_CIDVALUES);
    free_owned(font, font->cidwidths, FNT_MASK_CIDWIDTHS);
    free_owned(font, font->kernpairs, FNT_MASK_KERNPAIRS);
    // Removed along with the pairs it was built from.
    drop_kernhash(font);
    fnt_cleanup_font_alien(font);
    fnt_cleanup_fontimg(font);
    // Clears the bits that free_owned leaves set, so a second cleanup can't free an array again.
    // The counts and metrics stay, so the record needs fnt_init_font before it serves another
    // font.
    font->ownmask = 0;
}

/* ------------------------------------------------------------------ */
/* arrays                                                              */

void fnt_alloc_arrays(fnt_font *font, pdc_uint32 mask)
{
    // Allocates the arrays named in mask, filled with zeros. Arrays per glyph use numglyphs,
    // arrays per CID use numcids, arrays per code have 256 entries and the growing tables use
    // their capacity, so these numbers must be right beforehand. An existing array is overwritten,
    // not freed.
    const char *fn = "fnt_alloc_arrays";
    size_t ng = (size_t) std::max(font->numglyphs, 0);
    size_t nc = (size_t) std::max(font->numcids, 0);
    auto want = [&](pdc_uint32 bit) { return (mask & bit) != 0; };
    // Keeps a capacity the caller has chosen; otherwise it takes the current count, or the default
    // when there is none. An empty record thus gets room for 50 private-use entries.
    auto grow_cap = [](int count, int &cap, int dflt) {
        if (cap == 0)
            cap = count > 0 ? count : dflt;
    };

    if (want(FNT_MASK_WIDTHS))
        font->widths = (pdc_ushort *) alloc_zeroed(font, ng, sizeof(pdc_ushort), fn);
    if (want(FNT_MASK_UNICODES))
        font->unicodes = (pdc_uint32 *) alloc_zeroed(font, ng, sizeof(pdc_uint32), fn);
    if (want(FNT_MASK_PUAGIDS)) {
        grow_cap(font->npuagids, font->puacapacity, 50);
        font->puagids = (fnt_puagid *) alloc_zeroed(font, (size_t) font->puacapacity,
                                                    sizeof(fnt_puagid), fn);
    }
    if (want(FNT_MASK_UNIDIRECT))
        font->unidirect = (pdc_ushort *) alloc_zeroed(font, FNT_UNIDIRECT_SIZE,
                                                      sizeof(pdc_ushort), fn);
    if (want(FNT_MASK_RANGES)) {
        grow_cap(font->nranges, font->rangecapacity, 100);
        font->ranges = (fnt_unirange *) alloc_zeroed(font, (size_t) font->rangecapacity,
                                                     sizeof(fnt_unirange), fn);
    }
    if (want(FNT_MASK_GLYPHNAMES))
        font->glyphnames = (char **) alloc_zeroed(font, ng, sizeof(char *), fn);
    if (want(FNT_MASK_NAMESORTED))
        font->namesorted = (pdc_ushort *) alloc_zeroed(font, ng, sizeof(pdc_ushort), fn);
    if (want(FNT_MASK_GCODES))
        font->gcodes = (pdc_byte *) alloc_zeroed(font, ng, 1, fn);
    if (want(FNT_MASK_CODEGIDS))
        font->codegids = (pdc_ushort *) alloc_zeroed(font, 256, sizeof(pdc_ushort), fn);
    if (want(FNT_MASK_CODEUNICODES))
        font->codeunicodes = (pdc_uint32 *) alloc_zeroed(font, 256, sizeof(pdc_uint32), fn);
    if (want(FNT_MASK_CODENAMES))
        font->codenames = (char **) alloc_zeroed(font, 256, sizeof(char *), fn);
    if (want(FNT_MASK_GCIDS))
        font->gcids = (pdc_ushort *) alloc_zeroed(font, ng, sizeof(pdc_ushort), fn);
    if (want(FNT_MASK_CIDGIDS))
        font->cidgids = (pdc_ushort *) alloc_zeroed(font, nc, sizeof(pdc_ushort), fn);
    if (want(FNT_MASK_CIDVALUES))
        font->cidvalues = (pdc_uint32 *) alloc_zeroed(font, nc, sizeof(pdc_uint32), fn);
    if (want(FNT_MASK_CIDWIDTHS)) {
        grow_cap(font->ncidwidths, font->cidwidthcapacity, 1000);
        font->cidwidths = (pdc_uint32 *) alloc_zeroed(font, (size_t) font->cidwidthcapacity,
                                                      sizeof(pdc_uint32), fn);
    }
    if (want(FNT_MASK_KERNPAIRS)) {
        grow_cap(font->kerningpairs, font->kerncapacity, 1000);
        font->kernpairs = (fnt_kernpair *) alloc_zeroed(font, (size_t) font->kerncapacity,
                                                        sizeof(fnt_kernpair), fn);
    }
    // Takes over the mask as it is, so a caller can pass an ownership bit for strings, such as
    // FNT_MASK_OWNGLYPHNAMES, together with the bit of the array.
    font->ownmask |= mask;
}

void fnt_realloc_arrays(fnt_font *font, pdc_uint32 mask)
{
    // Handles just the four tables that have a capacity. The caller sets the new capacity first,
    // and the array must belong to the record. Afterwards the array may have moved, so pointers
    // into it are no longer valid.
    pdc_core *pdc = font->pdc;
    const char *fn = "fnt_realloc_arrays";
    auto resize = [&](auto *&arr, int cap) {
        using T = std::remove_reference_t<decltype(*arr)>;
        // At least one element, so a capacity of 0 doesn't ask for an empty block.
        arr = (T *) pdc_realloc(pdc, arr, (size_t) std::max(cap, 1) * sizeof(T), fn);
    };
    if (mask & FNT_MASK_PUAGIDS)
        resize(font->puagids, font->puacapacity);
    if (mask & FNT_MASK_RANGES)
        resize(font->ranges, font->rangecapacity);
    if (mask & FNT_MASK_CIDWIDTHS)
        resize(font->cidwidths, font->cidwidthcapacity);
    if (mask & FNT_MASK_KERNPAIRS)
        resize(font->kernpairs, font->kerncapacity);
    // Unlike fnt_alloc_arrays, this accepts only the bits of the tables it can resize and ignores
    // others in mask.
    font->ownmask |= mask & (FNT_MASK_PUAGIDS | FNT_MASK_RANGES | FNT_MASK_CIDWIDTHS |
                             FNT_MASK_KERNPAIRS);
}

void fnt_purge_arrays(fnt_font *font, pdc_uint32 mask)
{
    // Brings tables back to their empty state for refilling, keeping the memory. Arrays that are
    // missing are created, so the caller can rely on them afterwards.
    size_t ng = (size_t) std::max(font->numglyphs, 0);
    auto ensure = [&](void *arr, pdc_uint32 bit) {
        if (arr == nullptr)
            fnt_alloc_arrays(font, bit);
    };
    if (mask & FNT_MASK_UNICODES) {
        ensure(font->unicodes, FNT_MASK_UNICODES);
        std::memset(font->unicodes, 0, std::max<size_t>(ng, 1) * sizeof(pdc_uint32));
        // The mapped count and the record of private-use values in use are derived from the
        // unicodes array and have to be reset with it; otherwise values no longer used would
        // remain blocked.
        font->nmapped = 0;
        font->nextpua = FNT_PUA_FIRST;
        std::memset(font->puabits, 0, sizeof font->puabits);
    }
    if (mask & FNT_MASK_PUAGIDS) {
        ensure(font->puagids, FNT_MASK_PUAGIDS);
        // Resetting the count is enough, because entries at or after it aren't read.
        font->npuagids = 0;
    }
    if (mask & FNT_MASK_RANGES) {
        ensure(font->ranges, FNT_MASK_RANGES);
        // Setting nsearch to 0 matters as well: fnt_unicode2gid would otherwise still search the
        // old ranges.
        font->rangesunsorted = font->nsearch = font->nranges = font->maxunicode = 0;
    }
    if (mask & FNT_MASK_GLYPHNAMES) {
        if (font->glyphnames != nullptr) {
            // Owned strings must be freed before the array is cleared, since their addresses are
            // lost afterwards.
            if (font->ownmask & FNT_MASK_OWNGLYPHNAMES)
                for (size_t i = 0; i < ng; i++)
                    pdc_free(font->pdc, font->glyphnames[i]);
            std::memset(font->glyphnames, 0, std::max<size_t>(ng, 1) * sizeof(char *));
        } else {
            fnt_alloc_arrays(font, FNT_MASK_GLYPHNAMES);
        }
        // The index was sorted by the old names; fnt_glyphname2gid builds a new one when it is
        // next needed.
        free_owned(font, font->namesorted, FNT_MASK_NAMESORTED);
        font->ownmask &= ~(pdc_uint32) FNT_MASK_NAMESORTED;
    }
    if (mask & FNT_MASK_UNIDIRECT) {
        ensure(font->unidirect, FNT_MASK_UNIDIRECT);
        std::memset(font->unidirect, 0, FNT_UNIDIRECT_SIZE * sizeof(pdc_ushort));
    }
    if (mask & FNT_MASK_GCODES) {
        ensure(font->gcodes, FNT_MASK_GCODES);
        std::memset(font->gcodes, 0, std::max<size_t>(ng, 1));
    }
    if (mask & FNT_MASK_CODEGIDS) {
        ensure(font->codegids, FNT_MASK_CODEGIDS);
        std::memset(font->codegids, 0, 256 * sizeof(pdc_ushort));
    }
}

void fnt_cleanup_ligatlist(pdc_core *pdc, fnt_ligatureset *list, int count)
{
    if (list == nullptr)
        return;
    // Frees from the inside out, components before ligatures before the list, since each level
    // holds the pointers to the next.
    for (int i = 0; i < count; i++) {
        for (int k = 0; k < list[i].nligatures; k++)
            pdc_free(pdc, list[i].ligatures[k].components);
        pdc_free(pdc, list[i].ligatures);
    }
    pdc_free(pdc, list);
}

/* ------------------------------------------------------------------ */
/* glyphs and Unicode                                                  */

void fnt_map_gid(fnt_font *font, int gid, pdc_uint32 uv)
{
    // Requests for glyphs outside the font are silently ignored, so callers needn't check the
    // index.
    if (font->unicodes == nullptr || gid < 0 || gid >= font->numglyphs)
        return;
    // Counts a glyph once, when it changes from no value to a real character. Mapping glyph 5 to
    // U+0041 and later to U+0042 adds one in total; private-use values, including the planes from
    // 0xF0000, add nothing.
    if (font->unicodes[gid] == 0 && uv != 0 && !is_pua(uv) && uv < 0xF0000)
        font->nmapped++;
    font->unicodes[gid] = uv;
}

int fnt_unicode2gid(fnt_font *font, pdc_uint32 uv)
{
    // Where the direct table exists, its answer is final for the values it covers: a 0 doesn't
    // lead on to the ranges.
    if (font->unidirect != nullptr && uv < FNT_UNIDIRECT_SIZE)
        return font->unidirect[uv];
    // Uses nsearch rather than nranges, so ranges appended since the last fnt_prepare_unicodetab
    // aren't found; the binary search needs them sorted and free of overlap.
    if (font->ranges != nullptr && font->nsearch >= 1) {
        int lo = 0, hi = font->nsearch;
        while (lo < hi) {
            int i = (lo + hi) / 2;
            const fnt_unirange &r = font->ranges[i];
            if (uv < r.first)
                hi = i;
            else if (uv > r.last)
                lo = i + 1;
            else
                return (pdc_ushort) (r.gid + (uv - r.first));
        }
    }
    return 0;
}

void fnt_insert_unicode(fnt_font *font, pdc_uint32 uv, int gid, pdc_bool merge)
{
    // The first glyph inserted for a value keeps it; later ones are ignored without a message.
    if (font->unidirect != nullptr && uv < FNT_UNIDIRECT_SIZE) {
        if (font->unidirect[uv] == 0)
            font->unidirect[uv] = (pdc_ushort) gid;
    } else if (font->ranges != nullptr) {
        int n = font->nranges;
        fnt_unirange *last = n > 0 ? &font->ranges[n - 1] : nullptr;
        int idx;
        // Extends the last range when both the value and the glyph continue it. With U+0041-U+0042
        // starting at GID 36, U+0043 with GID 38 only moves the end; GID 40 would open a new
        // range.
        if (merge && last != nullptr && last->last + 1 == uv &&
            (int) (last->gid + (uv - last->first)) == gid) {
            last->last = uv;
            idx = n - 1;
        } else {
            // Enlarging may move the array, so the pointer to the last range must not be used
            // after this point.
            if (n == font->rangecapacity) {
                /* geometric growth: a font may bring many ranges */
                font->rangecapacity = std::max(100, 2 * font->rangecapacity);
                fnt_realloc_arrays(font, FNT_MASK_RANGES);
            }
            font->ranges[n] = {uv, uv, (pdc_ushort) gid};
            font->nranges++;
            // Set for each new range even if it happens to be in order; the prepare function then
            // sorts and merges.
            font->rangesunsorted = 1;
            idx = n;
        }
        if (logg(font, 6)) {
            const fnt_unirange &r = font->ranges[idx];
            pdc_logg_cond(font->pdc, 6, trc_font, "\t\t\t[%d]: U+%04X-U+%04X: %d-%d\n\n", idx,
                          r.first, r.last, r.gid, (int) (r.gid + (r.last - r.first)));
        }
    }
    // Also kept up to date when the value itself was already present, so it is the highest value
    // seen, not a proof of a mapping.
    if ((int) uv > font->maxunicode)
        font->maxunicode = (int) uv;
}

void fnt_prepare_unicodetab(fnt_font *font)
{
    if (font->ranges == nullptr)
        return;
    // An unused table is removed entirely. Later inserts beyond the direct table then store no
    // mapping until the array is allocated again, and the capacity of 0 lets the allocator choose
    // its default.
    if (font->nranges == 0) {
        free_owned(font, font->ranges, FNT_MASK_RANGES);
        font->ownmask &= ~(pdc_uint32) FNT_MASK_RANGES;
        font->rangecapacity = font->nsearch = font->rangesunsorted = 0;
        return;
    }
    if (font->rangesunsorted) {
        fnt_unirange *r = font->ranges;
        /* stable: among equal starts the order of insertion decides */
        std::stable_sort(r, r + font->nranges, [](const fnt_unirange &a, const fnt_unirange &b) {
            return a.first < b.first;
        });
        bool lg = logg(font, 5);
        auto logg_entry = [&](const char *what, int i, const fnt_unirange &e) {
            pdc_logg_cond(font->pdc, 5, trc_font, "\t\t\t\t%s [%3d]: U+%04X-U+%04X: GID%5d",
                          what, i, e.first, e.last, e.gid);
            if (e.last > e.first)
                pdc_logg_cond(font->pdc, 5, trc_font, "...%d\n",
                              (int) (e.gid + (e.last - e.first)));
            else
                pdc_logg_cond(font->pdc, 5, trc_font, "\n");
        };
        // Compacts in place: r[kept - 1] is the last accepted range, and kept never runs ahead of
        // i, so no unread range is overwritten.
        int kept = 1;
        for (int i = 1; i < font->nranges; i++) {
            fnt_unirange &k = r[kept - 1];
            const fnt_unirange e = r[i];
            // True if e assigns its first value the same glyph that k would, were k long enough.
            // For k = U+0041-U+0045 from GID 10 and e = U+0044-U+0048 from GID 13, 10 + 3 = 13
            // holds and the two become U+0041-U+0048.
            bool continues = (int64_t) e.gid == (int64_t) k.gid + (e.first - k.first);
            if (e.first >= k.first && e.first <= k.last + 1 && continues) {
                k.last = std::max(k.last, e.last);
            } else if (e.first == k.last + 1) {
                // Adjacent values whose glyphs don't continue have to stay a range of their own.
                r[kept++] = e;
            } else if (e.first <= k.last) {
                if (lg) {
                    pdc_logg_cond(font->pdc, 5, trc_font, "\t\t\trange conflict:\n");
                    logg_entry("prev", kept - 1, k);
                    logg_entry("curr", i, e);
                }
                // In a conflict the earlier range wins and the later one is dropped as a whole.
                // The exception is two ranges over the same values, where the lower glyph index
                // wins: GID 9 gives way to GID 4.
                if (e.first == k.first && e.last == k.last && e.gid < k.gid) {
                    if (lg)
                        pdc_logg_cond(font->pdc, 5, trc_font, "\t\t\t\texchange [%d] with [%d]\n",
                                      kept - 1, i);
                    k = e;
                } else if (lg) {
                    pdc_logg_cond(font->pdc, 5, trc_font, "\t\t\t\tdiscard [%d]\n", i);
                }
            } else {
                r[kept++] = e;
            }
        }
        font->nranges = kept;
        // The capacity shrinks to the used size, so the next new range triggers an enlargement.
        font->rangecapacity = kept;
        fnt_realloc_arrays(font, FNT_MASK_RANGES);
        font->rangesunsorted = 0;
    }
    // From here on the lookup covers all ranges, including those extended or added since the last
    // call.
    font->nsearch = font->nranges;
}

void fnt_insert_puagid(fnt_font *font, int gid, const pdc_ushort *uvlist, int count)
{
    // The table is ordered by glyph, and the values of one glyph lie next to each other in the
    // order of uvlist; fnt_puagid2uvlist depends on both.
    if (font->puagids == nullptr || count <= 0)
        return;
    int n = font->npuagids;
    int pos = 0;
    while (pos < n && font->puagids[pos].gid <= gid) {
        if (font->puagids[pos].gid == gid)
            return;                          /* the glyph keeps its values */
        pos++;
    }
    if (n + count > font->puacapacity) {
        // At least doubles the room, but also covers a long list: a full table of 50 with one new
        // value grows to 100.
        font->puacapacity = std::max(n + count, std::max(50, 2 * font->puacapacity));
        fnt_realloc_arrays(font, FNT_MASK_PUAGIDS);
    }
    // Opens a gap of count entries at the insert position. This has to follow the enlargement,
    // which may have moved the array.
    std::memmove(font->puagids + pos + count, font->puagids + pos,
                 (size_t) (n - pos) * sizeof(fnt_puagid));
    for (int i = 0; i < count; i++)
        font->puagids[pos + i] = {(pdc_ushort) gid, uvlist[i]};
    font->npuagids += count;
    if (pdc_logg_is_enabled(font->pdc, 3, trc_text)) {
        pdc_logg_cond(font->pdc, 3, trc_text, "\t\tGID%4d -> U+", gid);
        for (int i = 0; i < count; i++)
            pdc_logg_cond(font->pdc, 3, trc_text, "%04X ", uvlist[i]);
        pdc_logg_cond(font->pdc, 3, trc_text, "\n");
    }
}

int fnt_puagid2uvlist(fnt_font *font, int gid, pdc_ushort *uvlist)
{
    if (font->puagids == nullptr)
        return 0;
    // Searches for the first entry whose glyph isn't smaller, not for just any match, since a
    // glyph can have several entries and they must be returned from the first.
    int lo = 0, hi = font->npuagids;
    while (lo < hi) {
        int i = (lo + hi) / 2;
        if (font->puagids[i].gid < gid)
            lo = i + 1;
        else
            hi = i;
    }
    int n = 0;
    // Writes at most eight values, so uvlist needs room for eight; the result is the number
    // written, 0 for a glyph without entries.
    for (int i = lo; i < font->npuagids && font->puagids[i].gid == gid && n < 8; i++)
        uvlist[n++] = font->puagids[i].uv;
    return n;
}

void fnt_prepare_puagidtab(fnt_font *font)
{
    if (font->puagids == nullptr)
        return;
    // Without entries the table disappears, and fnt_insert_puagid then does nothing until it is
    // allocated again.
    if (font->npuagids == 0) {
        free_owned(font, font->puagids, FNT_MASK_PUAGIDS);
        font->ownmask &= ~(pdc_uint32) FNT_MASK_PUAGIDS;
        font->puacapacity = 0;
        return;
    }
    // Cuts the memory to the used size; no sorting is needed because the entries were inserted in
    // order.
    font->puacapacity = font->npuagids;
    fnt_realloc_arrays(font, FNT_MASK_PUAGIDS);
}

void fnt_set_puabit(fnt_font *font, pdc_uint32 uv)
{
    // Marks a value as taken so that fnt_get_nextpua won't hand it out. Values outside the area
    // have no bit and are ignored.
    if (uv >= FNT_PUA_FIRST && uv <= FNT_PUA_LAST)
        pdc_setbit(font->puabits, (int) (uv - FNT_PUA_FIRST));
}

int fnt_get_nextpua(fnt_font *font)
{
    // Walks forward only and skips values already marked, so values met in the font and assigned
    // ones don't collide.
    while (font->nextpua >= FNT_PUA_FIRST && font->nextpua <= FNT_PUA_ASSIGN_LAST) {
        int uv = font->nextpua++;
        if (!pdc_getbit(font->puabits, uv - FNT_PUA_FIRST)) {
            pdc_setbit(font->puabits, uv - FNT_PUA_FIRST);
            return uv;
        }
    }
    // When the first area is used up, numbering goes on at 0xF0000, then 0xF0001 and so on. These
    // values have no bits, so only the counter keeps them distinct.
    if (font->nextpua < 0xF0000)
        font->nextpua = 0xF0000;
    return font->nextpua++;
}

int fnt_glyphname2gid(fnt_font *font, const char *name)
{
    if (font->glyphnames == nullptr || name == nullptr || font->numglyphs <= 0)
        return -1;
    // The index is built at the first lookup and then kept. A name replaced in the array later
    // isn't reflected in it, so names should be final by then or be reset through
    // fnt_purge_arrays.
    if (font->namesorted == nullptr) {
        fnt_alloc_arrays(font, FNT_MASK_NAMESORTED);
        for (int i = 0; i < font->numglyphs; i++)
            font->namesorted[i] = (pdc_ushort) i;
        char **g = font->glyphnames;
        std::stable_sort(font->namesorted, font->namesorted + font->numglyphs,
                         [g](pdc_ushort a, pdc_ushort b) { return pdc_strcmp(g[a], g[b]) < 0; });
    }
    int lo = 0, hi = font->numglyphs;
    while (lo < hi) {
        // If several glyphs share a name, the one met first by the halving is returned, which
        // needn't be the lowest index.
        int i = (lo + hi) / 2;
        int c = pdc_strcmp(name, font->glyphnames[font->namesorted[i]]);
        if (c == 0)
            return font->namesorted[i];
        if (c > 0)
            lo = i + 1;
        else
            hi = i;
    }
    return -1;
}

int fnt_glyphname2unicode(fnt_font *font, const char *name)
{
    int gid = fnt_glyphname2gid(font, name);
    // -1 covers both an unknown name and a font without Unicode values, while 0 means that the
    // glyph exists but has no value.
    if (gid < 0 || font->unicodes == nullptr)
        return -1;
    return (int) font->unicodes[gid];
}

char *fnt_strdup(pdc_core *pdc, const char *text, size_t len)
{
    // Adds four zero bytes, so the copy is also terminated when it is read in 16-bit or 32-bit
    // units. The length is given by the caller, so the text may contain zero bytes.
    char *s = (char *) pdc_malloc(pdc, len + 4, "fnt_strdup");
    if (len > 0)
        std::memcpy(s, text, len);
    std::memset(s + len, 0, 4);
    return s;
}

void fnt_set__notdef(fnt_font *font)
{
    if (font->glyphnames == nullptr || font->numglyphs <= 0)
        return;
    // Replaces the name of glyph 0. An existing sorted index isn't renewed, so this belongs before
    // the first lookup by name.
    const char *notdef = pdc_get_notdef_glyphname();
    // Owned names must stay allocated copies, or the cleanup would free a constant string.
    if (font->ownmask & FNT_MASK_OWNGLYPHNAMES) {
        pdc_free(font->pdc, font->glyphnames[0]);
        font->glyphnames[0] = pdc_strdup(font->pdc, notdef);
    } else {
        font->glyphnames[0] = const_cast<char *>(notdef);
    }
}

int fnt_create_encoding(fnt_font *font)
{
    // Connects the 8-bit codes of the font's encoding with its glyphs and returns how many
    // assignments were made, or 0 without an encoding vector. The Unicode tables have to be
    // prepared before, since the glyphs are found through them.
    pdc_core *pdc = font->pdc;
    pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, font->encoding);
    if (ev == nullptr)
        return 0;
    // Done before the loop, which uses the glyph names of the vector as a second way to a glyph.
    pdc_set_encoding_glyphnames(pdc, font->encoding);
    bool lg3 = logg(font, 3), lg5 = logg(font, 5);
    if (lg3)
        pdc_logg_cond(pdc, 3, trc_font, "\n\t\t%s: Create font encoding \"%s\":\n",
                      font->name ? font->name : "", ev->name ? ev->name : "");

    int assigned = 0;
    // Code 0 is left out, because a 0 in gcodes marks a glyph without a code.
    for (int c = 1; c < 256; c++) {
        pdc_uint32 uv = ev->unicodes[c];
        if (uv == 0)
            continue;
        const char *n = ev->glyphnames[c];

        // A record with its own code table takes values and names straight from the encoding; no
        // glyph is looked up, and here the result counts codes.
        if (font->codeunicodes != nullptr) {
            font->codeunicodes[c] = uv;
            if (font->codenames != nullptr) {
                if (font->ownmask & FNT_MASK_OWNCODENAMES) {
                    pdc_free(pdc, font->codenames[c]);
                    font->codenames[c] = fnt_strdup(pdc, n);
                } else {
                    // Borrowed from the encoding vector, which therefore has to live as long as
                    // these names are used.
                    font->codenames[c] = const_cast<char *>(n);
                }
            }
            assigned++;
            continue;
        }
        // Control characters have no glyph worth searching for.
        if (uv < 0x20 || (uv >= 0x7F && uv <= 0x9F))
            continue;

        int gid = 0;
        bool approx = false;
        // A private-use value says little about the character, so for these the glyph name is
        // tried first and the value itself only at the end.
        if (!is_pua(uv)) {
            gid = fnt_unicode2gid(font, uv);
            if (gid == 0) {
                pdc_ushort alt[PDC_MAX_UVLIST_GLYPH];
                // A substitute is accepted only when it is a single character, since one code can
                // stand for just one glyph.
                if (pdc_get_approximate_uvlist(pdc, (pdc_ushort) uv, alt) == 1) {
                    gid = fnt_unicode2gid(font, alt[0]);
                    approx = gid != 0;
                }
            }
        }
        // Second way, through the name. ".notdef" is excluded because it would tie the code to the
        // glyph for missing characters.
        if (gid == 0 && n != nullptr && std::strcmp(n, ".notdef") != 0) {
            int g = fnt_glyphname2gid(font, n);
            if (g > 0) {
                pdc_uint32 own = font->unicodes != nullptr ? font->unicodes[g] : 0;
                // If both the wanted value and the glyph's own value are real characters, the
                // glyph is used but keeps its meaning. In other cases the wanted value is recorded
                // as an additional one for the glyph.
                if (!(!is_pua(uv) && own != 0 && !is_pua(own) && own < 0xF0000)) {
                    approx = true;
                    if (font->puagids != nullptr) {
                        pdc_ushort u16 = (pdc_ushort) uv;
                        fnt_insert_puagid(font, g, &u16, 1);
                    }
                }
                gid = g;
            }
        }
        if (gid == 0 && is_pua(uv))
            gid = fnt_unicode2gid(font, uv);

        if (gid > 0 && gid < font->numglyphs) {
            if (font->codegids != nullptr)
                font->codegids[c] = (pdc_ushort) gid;
            // Several codes may lead to one glyph: codegids stores each of them, but gcodes keeps
            // the lowest code, and the glyph is counted once.
            if (font->gcodes != nullptr && font->gcodes[gid] == 0) {
                font->gcodes[gid] = (pdc_byte) c;
                assigned++;
            }
            // Makes a glyph found by a detour reachable under the requested value. A value beyond
            // the direct table becomes a new range, which the lookup sees only after another
            // fnt_prepare_unicodetab.
            if (approx && font->unidirect != nullptr && font->ranges != nullptr)
                fnt_insert_unicode(font, uv, gid, pdc_false);
            if (lg3) {
                pdc_uint32 own = font->unicodes != nullptr ? font->unicodes[gid] : 0;
                pdc_logg_cond(pdc, 3, trc_font, "\t\tcode%4d: GID%5d -> U+%04X", c, gid, own);
                if (own != uv)
                    pdc_logg_cond(pdc, 3, trc_font, " (U+%04X)", uv);
                if (n != nullptr)
                    pdc_logg_cond(pdc, 3, trc_font, " \"%s\"", n);
                pdc_logg_cond(pdc, 3, trc_font, "\n");
            }
        } else if (lg5) {
            pdc_logg_cond(pdc, 5, trc_font, "\t\tcode%4d: GID not found for U+%04X", c, uv);
            if (n != nullptr)
                pdc_logg_cond(pdc, 5, trc_font, " \"%s\"", n);
            pdc_logg_cond(pdc, 5, trc_font, "\n");
        }
    }
    return assigned;
}

/* ------------------------------------------------------------------ */
/* kerning                                                             */

void fnt_insert_kernval(fnt_font *font, int left, int right, int value, int flag)
{
    // Pairs with glyph 0 are ignored, since that index stands for a missing glyph.
    if (left == 0 || right == 0)
        return;
    /* the table is capped: pairs beyond the cap are dropped */
    if (font->kerningpairs >= FNT_MAX_KERNPAIRS)
        return;
    if (font->kernpairs == nullptr)
        fnt_alloc_arrays(font, FNT_MASK_KERNPAIRS);
    if (font->kerningpairs == font->kerncapacity) {
        int cap = font->kerncapacity;
        // Doubles the capacity but stops at the cap. The count is below the cap here, so there is
        // always room for the new pair.
        font->kerncapacity = cap == 0 ? 1000 : std::min(cap * 2, FNT_MAX_KERNPAIRS);
        fnt_realloc_arrays(font, FNT_MASK_KERNPAIRS);
    }
    int i = font->kerningpairs++;
    // The pair is appended unsorted, so a lookup is reliable only after fnt_prepare_kerntab. The
    // values are narrowed to 16 bits.
    font->kernpairs[i] = {(pdc_ushort) left, (pdc_ushort) right, (pdc_short) value,
                          (pdc_ushort) flag};
    if (logg(font, 6))
        pdc_logg_cond(font->pdc, 6, trc_font, "\t\t\t[%d]: left%4d  right%4d  kernval%4d\n", i,
                      left, right, value);
}

void fnt_prepare_kerntab(fnt_font *font)
{
    if (font->kernpairs == nullptr)
        return;
    // Nothing to look up: the pairs and the hash are removed, and the capacity of 0 lets a later
    // insert start afresh.
    if (font->kerningpairs == 0) {
        drop_kernhash(font);
        free_owned(font, font->kernpairs, FNT_MASK_KERNPAIRS);
        font->ownmask &= ~(pdc_uint32) FNT_MASK_KERNPAIRS;
        font->kerncapacity = 0;
        return;
    }
    fnt_kernpair *k = font->kernpairs;
    auto key = [](const fnt_kernpair &p) { return ((pdc_uint32) p.left << 16) | p.right; };
    /* stable: among equal pairs the order of insertion decides which wins */
    std::stable_sort(k, k + font->kerningpairs,
                     [&](const fnt_kernpair &a, const fnt_kernpair &b) { return key(a) < key(b); });
    int kept = 1;
    for (int i = 1; i < font->kerningpairs; i++) {
        // Leaves one entry per pair. Normally the first inserted wins, but a later one with a flag
        // replaces it: -20 followed by -30 stays -20, unless the second has a flag, and then it is
        // -30.
        if (key(k[i]) == key(k[kept - 1])) {
            if (k[i].flag != 0)
                k[kept - 1] = k[i];
        } else {
            k[kept++] = k[i];
        }
    }
    font->kerningpairs = kept;
    font->kerncapacity = kept;
    fnt_realloc_arrays(font, FNT_MASK_KERNPAIRS);
    // Must come after the resizing, because the hash remembers the address of the pair array and
    // would otherwise count as outdated.
    build_kernhash(font);
}

double fnt_gidpair2kernval(fnt_font *font, int left, int right)
{
    if (font->kernpairs == nullptr || left < 0 || right < 0)
        return 0;
    pdc_uint32 want = kernkey(left, right);
    // The hash is used only if it still describes the present pairs. Indices above 16 bits are
    // kept away from it, as their keys would not be unique.
    if (font->kernhash != nullptr && font->kernhashof == font->kernpairs &&
        font->kernhashcount == font->kerningpairs && left <= 0xFFFF && right <= 0xFFFF) {
        const fnt_kernslot *slots = font->kernhash;
        for (pdc_uint32 i = kernslot_of(want, font->kernhashmask);;
             i = (i + 1) & (pdc_uint32) font->kernhashmask) {
            if (slots[i].key == want)
                return slots[i].value;
            // An empty slot ends the search, as the pair would have been stored there at the
            // latest.
            if (slots[i].key == no_kernkey)
                return 0;
        }
    }
    // Fallback for a table without a valid hash; it needs the pairs sorted by key.
    int lo = 0, hi = font->kerningpairs;
    while (lo < hi) {
        int i = (lo + hi) / 2;
        pdc_uint32 k = ((pdc_uint32) font->kernpairs[i].left << 16) | font->kernpairs[i].right;
        if (k == want)
            return font->kernpairs[i].value;
        if (want > k)
            lo = i + 1;
        else
            hi = i;
    }
    return 0;
}

/* ------------------------------------------------------------------ */
/* weights and keywords                                                */

int fnt_check_weight(int weight)
{
    // Brings a weight to a multiple of 100: a missing keyword gives 400, small numbers are taken
    // as hundreds, so 4 becomes 400, and others are rounded down, so 650 becomes 600.
    if (weight == PDC_NO_KEYCODE)
        return 400;
    if (weight > 1000)
        return 1000;
    if (weight < 11)
        return weight * 100;
    return weight / 100 * 100;
}

int fnt_macfontstyle2weight(int style)
{
    // Only the lowest bit, bold, is looked at; the other style bits don't affect the weight.
    return (style & 1) ? 700 : 400;
}

int fnt_weight2stemv(int weight)
{
    // Quadratic relation with an offset of 50, plus 0.5 for rounding: 400 gives 88 and 700 gives
    // 166.
    double w = weight / 65.0;
    return (int) (w * w + 50.5);
}

int fnt_stemv2weight(int stemv)
{
    // Reverses fnt_weight2stemv up to rounding: 166 gives 700, but 88 gives 401. Results needn't
    // be multiples of 100. Stem widths up to 50, including an unknown 0, give 0 and avoid the root
    // of a negative number.
    double s = stemv - 50;
    if (s <= 0)
        return 0;
    return (int) (std::sqrt(s) * 65.0 + 0.5);
}

const char *fnt_weight2weightname(int weight)
{
    // The result can be null for a weight without a keyword, so it has to be tested before
    // printing, as fnt_logg_font does.
    return pdc_get_keyword(weight, fnt_fontweight_keylist);
}

int fnt_weightname2weight(const char *name)
{
    // A null name gives the same code as a missing keyword, which fnt_check_weight turns into 400.
    if (name == nullptr)
        return PDC_NO_KEYCODE;
    return pdc_get_keycode_ci(name, fnt_fontweight_keylist);
}

const char *fnt_get_pdf_fonttype_name(int code)
{
    const char *s = pdc_get_keyword(code, pdf_fonttype_pdfkeylist);
    // An empty string instead of null, so that the result can be passed directly to a format.
    return s != nullptr ? s : "";
}

int fnt_get_pdf_fonttype_code(const char *keyword)
{
    int code = keyword != nullptr ? pdc_get_keycode(keyword, pdf_fonttype_pdfkeylist)
                                  : PDC_NO_KEYCODE;
    // Null and unknown keywords both end as fnt_unknownType, so callers get a valid type code.
    return code == PDC_NO_KEYCODE ? fnt_unknownType : code;
}

const char *fnt_get_pdf_fonttype_desc(int code)
{
    const char *s = pdc_get_keyword(code, pdf_fonttype_descrkeylist);
    return s != nullptr ? s : "";
}

/* ------------------------------------------------------------------ */
/* font log                                                            */

void fnt_logg_font(fnt_font *font)
{
    // Leaves early so that the texts aren't put together when the log level is off.
    if (!logg(font, 2))
        return;
    const char *wname = fnt_weight2weightname(font->weight);
    char wsuffix[64] = "";
    if (wname != nullptr && *wname != 0)
        std::snprintf(wsuffix, sizeof wsuffix, " (%s)", wname);
    pdc_logg_cond(font->pdc, 2, trc_font,
                  "\n\t\tFont name: %s\n\t\tFont type: %s\n\t\tSymbol: %d\n\t\tFlags: %d\n"
                  "\t\tFontBBox: %g,%g  %g,%g\n\t\titalicAngle: %g\n\t\tisFixedPitch: %d\n"
                  "\t\tunderlinePosition: %d\n\t\tunderlineThickness: %d\n\t\tcapHeight: %d\n"
                  "\t\txHeight: %d\n\t\tascender: %d\n\t\tdescender: %d\n\t\tlinegap: %d\n"
                  "\t\tweight: %d%s\n\t\tStdVW: %d\n\t\tStdHW: %d\n\t\tdefWidth: %d\n"
                  "\t\tkerning pairs: %d\n",
                  font->name ? font->name : "", fnt_get_pdf_fonttype_name(font->type),
                  font->issymbfont, font->flags, font->llx, font->lly, font->urx, font->ury,
                  font->italicAngle, font->isFixedPitch, font->underlinePosition,
                  font->underlineThickness, font->capHeight, font->xHeight, font->ascender,
                  font->descender, font->linegap, font->weight, wsuffix, font->StdVW,
                  font->StdHW, font->defWidth, font->kerningpairs);
}

pdc_bool fnt_logg_font_unicodelist(fnt_font *font, pdc_uint32 uv)
{
    (void) font;
    // Tells whether a value is marked as private use in the glyph log, which includes the planes
    // above 0xEFFFF that fnt_get_nextpua moves on to.
    return (is_pua(uv) || uv > 0xEFFFF) ? pdc_true : pdc_false;
}

void fnt_logg_font_mappings(fnt_font *font)
{
    pdc_core *pdc = font->pdc;
    const char *fname = font->name ? font->name : "";
    // The lookup tables are written from level 5 on, whereas the glyph or code list below already
    // appears at level 2.
    if (logg(font, 5)) {
        if (font->unidirect != nullptr) {
            pdc_logg_cond(pdc, 5, trc_font, "\n\t\t%s: Direct Unicode mapping:\n", fname);
            for (int u = 0; u < FNT_UNIDIRECT_SIZE; u++)
                if (font->unidirect[u] != 0)
                    pdc_logg_cond(pdc, 5, trc_font, "\t\tU+%04X -> GID%5d\n", u,
                                  font->unidirect[u]);
        }
        if (font->ranges != nullptr) {
            pdc_logg_cond(pdc, 5, trc_font, "\n\t\t%s: Unicode interval mapping:\n", fname);
            for (int i = 0; i < font->nranges; i++) {
                const fnt_unirange &r = font->ranges[i];
                pdc_logg_cond(pdc, 5, trc_font, "\t\t[%2d]: U+%04X-U+%04X: GID%5d", i, r.first,
                              r.last, r.gid);
                if (r.last > r.first)
                    pdc_logg_cond(pdc, 5, trc_font, "...%d\n", (int) (r.gid + (r.last - r.first)));
                else
                    pdc_logg_cond(pdc, 5, trc_font, "\n");
            }
        }
    }
    if (!logg(font, 2))
        return;
    // A record with its own code table is listed by code in the other branch; the rest are listed
    // by glyph, with only those columns whose arrays exist.
    if (font->codeunicodes == nullptr && font->unicodes != nullptr) {
        pdc_logg_cond(pdc, 2, trc_font, "\n\t\t%s: Glyph mapping for %d glyphs:\n", fname,
                      font->numglyphs);
        for (int g = 0; g < font->numglyphs; g++) {
            pdc_logg_cond(pdc, 2, trc_font, "\t\tGID%5d: ", g);
            if (font->gcids != nullptr)
                pdc_logg_cond(pdc, 2, trc_font, "CID%5d  ", font->gcids[g]);
            pdc_logg_cond(pdc, 2, trc_font, "U+%04X  ", font->unicodes[g]);
            if (font->gcodes != nullptr)
                pdc_logg_cond(pdc, 2, trc_font, "code%4d  ", font->gcodes[g]);
            if (font->widths != nullptr)
                pdc_logg_cond(pdc, 2, trc_font, "width%4d  ", font->widths[g]);
            if (font->glyphnames != nullptr && font->glyphnames[g] != nullptr)
                pdc_logg_cond(pdc, 2, trc_font, "\"%s\"", font->glyphnames[g]);
            if (fnt_logg_font_unicodelist(font, font->unicodes[g]))
                pdc_logg_cond(pdc, 2, trc_font, " (PUA Unicode)");
            pdc_logg_cond(pdc, 2, trc_font, "\n");
        }
    } else if (font->codeunicodes != nullptr) {
        pdc_logg_cond(pdc, 2, trc_font, "\n\t\t%s: Custom code mapping:\n", fname);
        for (int c = 0; c < 256; c++) {
            pdc_uint32 uv = font->codeunicodes[c];
            if (uv == 0)
                continue;
            const char *n = font->codenames != nullptr ? font->codenames[c] : nullptr;
            // Remembers whether the name came from the record, because a name derived from the
            // value in the next step must not lead to the "(unknown)" mark.
            bool known = n != nullptr;
            if (n == nullptr)
                n = pdc_unicode2glyphname(pdc, (pdc_ushort) uv);
            pdc_logg_cond(pdc, 2, trc_font, "\t\tcode%4d: U+%04X \"%s\"", c, uv, n ? n : "");
            if (known && is_pua(uv))
                pdc_logg_cond(pdc, 2, trc_font, " (unknown)");
            pdc_logg_cond(pdc, 2, trc_font, "\n");
        }
    }
}
