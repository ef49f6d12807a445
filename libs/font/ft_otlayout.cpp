/* OpenType layout tables: GSUB/GPOS headers and FeatureLists, GSUB
 * single, alternate and ligature lookups, lookup selection by feature,
 * script and language, kerning pairs from the GPOS kern feature and the
 * kern table, and the feature, script and language keywords.
 *
 * Every offset is checked against the table it points into before it is
 * read: a damaged table gives the corrupt-font error, never a read outside
 * the table. */
#include "ft_otlayout.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ft_truetype.h"
#include "pc_logging.h"
#include "pc_util.h"

/* ---------------------------------------------------------------------- */
/* keyword lists                                                            */

const pdc_keyconn fnt_feature_keylist[] = {
    {"_none", 0}, {"afrc", 1}, {"c2pc", 2}, {"c2sc", 3}, {"case", 4}, {"dlig", 5}, {"dnom", 6},
    {"expt", 7}, {"frac", 8}, {"fwid", 9}, {"hist", 10}, {"hkna", 11}, {"hlig", 12},
    {"hngl", 13}, {"hojo", 14}, {"hwid", 15}, {"ital", 16}, {"jp04", 17}, {"jp78", 18},
    {"jp83", 19}, {"jp90", 20}, {"liga", 21}, {"lnum", 22}, {"locl", 23}, {"mgrk", 24},
    {"nalt", 25}, {"nlck", 26}, {"numr", 27}, {"onum", 28}, {"ordn", 29}, {"ornm", 30},
    {"pcap", 31}, {"pkna", 32}, {"pnum", 33}, {"pwid", 34}, {"qwid", 35}, {"ruby", 36},
    {"salt", 37}, {"sinf", 38}, {"smcp", 39}, {"smpl", 40}, {"ss01", 41}, {"ss02", 42},
    {"ss03", 43}, {"ss04", 44}, {"ss05", 45}, {"ss06", 46}, {"ss07", 47}, {"ss08", 48},
    {"ss09", 49}, {"ss10", 50}, {"ss11", 51}, {"ss12", 52}, {"ss13", 53}, {"ss14", 54},
    {"ss15", 55}, {"ss16", 56}, {"ss17", 57}, {"ss18", 58}, {"ss19", 59}, {"ss20", 60},
    {"subs", 61}, {"sups", 62}, {"swsh", 63}, {"titl", 64}, {"tnam", 65}, {"tnum", 66},
    {"trad", 67}, {"twid", 68}, {"unic", 69}, {"vert", 70}, {"vkna", 71}, {"vrt2", 72},
    {"zero", 73}, {nullptr, 0}};

// Keys have three letters, while the tags in a font are four bytes padded with a space, so
// fnt_tt_select_lookups_GSUB pads the key before it compares. The null entry ends the list and has
// to stay last.
const pdc_keyconn fnt_language_keylist[] = {
    {"_none", 0}, {"ARA", 1}, {"ASM", 2}, {"BEN", 3}, {"FAR", 4}, {"GUJ", 5}, {"HIN", 6},
    {"IWR", 7}, {"JII", 8}, {"JAN", 9}, {"KAN", 10}, {"KOK", 11}, {"KOR", 12}, {"KSH", 13},
    {"MAL", 14}, {"MAR", 15}, {"MLR", 16}, {"MNI", 17}, {"ORI", 18}, {"SAN", 19}, {"SND", 20},
    {"SNH", 21}, {"SYR", 22}, {"TAM", 23}, {"TEL", 24}, {"THA", 25}, {"URD", 26}, {"ZHP", 27},
    {"ZHS", 28}, {"ZHT", 29}, {"AFK", 30}, {"BEL", 31}, {"BGR", 32}, {"CAT", 33}, {"CHE", 34},
    {"COP", 35}, {"CSY", 36}, {"DAN", 37}, {"DEU", 38}, {"DZN", 39}, {"ELL", 40}, {"ENG", 41},
    {"ESP", 42}, {"ETI", 43}, {"EUQ", 44}, {"FIN", 45}, {"FRA", 46}, {"GAE", 47}, {"HAU", 48},
    {"HRV", 49}, {"HUN", 50}, {"HYE", 51}, {"IND", 52}, {"ITA", 53}, {"KHM", 54}, {"MNG", 55},
    {"MTS", 56}, {"NEP", 57}, {"NLD", 58}, {"PAS", 59}, {"PLK", 60}, {"PTG", 61}, {"ROM", 62},
    {"RUS", 63}, {"SKY", 64}, {"SLV", 65}, {"SQI", 66}, {"SRB", 67}, {"SVE", 68}, {"TIB", 69},
    {"TRK", 70}, {"WEL", 71}, {nullptr, 0}};

// A second spelling for a code of the list above: 70 is TRK there, and a font that tags the same
// language TUR is matched too. Selection tries both spellings, so a font may use either one. The
// numbers here must stay equal to those in fnt_language_keylist.
const pdc_keyconn fnt_misnamed_language_keylist[] = {{"TUR", 70}, {nullptr, 0}};

// Codes -1 and 0 both mean no restriction by script in fnt_tt_select_lookups_GSUB. As zyyy shares
// code 0 with _none, asking for it also leaves the script list of the font unread.
const pdc_keyconn fnt_script_keylist[] = {
    {"_auto", -1}, {"_none", 0}, {"zyyy", 0}, {"qaai", 1}, {"arab", 2}, {"armn", 3},
    {"beng", 4}, {"bopo", 5}, {"cher", 6}, {"copt", 7}, {"cyrl", 8}, {"dsrt", 9}, {"deva", 10},
    {"ethi", 11}, {"geor", 12}, {"goth", 13}, {"grek", 14}, {"gujr", 15}, {"guru", 16},
    {"hani", 17}, {"hang", 18}, {"hebr", 19}, {"hira", 20}, {"knda", 21}, {"kana", 22},
    {"khmr", 23}, {"laoo", 24}, {"latn", 25}, {"mlym", 26}, {"mong", 27}, {"mymr", 28},
    {"ogam", 29}, {"ital", 30}, {"orya", 31}, {"runr", 32}, {"sinh", 33}, {"syrc", 34},
    {"taml", 35}, {"telu", 36}, {"thaa", 37}, {"thai", 38}, {"tibt", 39}, {"cans", 40},
    {"yiii", 41}, {"tglg", 42}, {"hano", 43}, {"buhd", 44}, {"tagb", 45}, {"brai", 46},
    {"cprt", 47}, {"limb", 48}, {"linb", 49}, {"osma", 50}, {"shaw", 51}, {"tale", 52},
    {"ugar", 53}, {"hrkt", 54}, {"bugi", 55}, {"glag", 56}, {"khar", 57}, {"sylo", 58},
    {"talu", 59}, {"tfng", 60}, {"xpeo", 61}, {"bali", 62}, {"batk", 63}, {"blis", 64},
    {"brah", 65}, {"cham", 66}, {"cirt", 67}, {"cyrs", 68}, {"egyd", 69}, {"egyh", 70},
    {"egyp", 71}, {"geok", 72}, {"hans", 73}, {"hant", 74}, {"hmng", 75}, {"hung", 76},
    {"inds", 77}, {"java", 78}, {"kali", 79}, {"latf", 80}, {"latg", 81}, {"lepc", 82},
    {"lina", 83}, {"mand", 84}, {"maya", 85}, {"mero", 86}, {"nkoo", 87}, {"orkh", 88},
    {"perm", 89}, {"phag", 90}, {"phnx", 91}, {"plrd", 92}, {"roro", 93}, {"sara", 94},
    {"syre", 95}, {"syrj", 96}, {"syrn", 97}, {"teng", 98}, {"vaii", 99}, {"visp", 100},
    {"xsux", 101}, {"zxxx", 102}, {"zzzz", 103}, {"cari", 104}, {"jpan", 105}, {"lana", 106},
    {"lyci", 107}, {"lydi", 108}, {"olck", 109}, {"rjng", 110}, {"saur", 111}, {"sgnw", 112},
    {"sund", 113}, {"moon", 114}, {"mtei", 115}, {"armi", 116}, {"avst", 117}, {"cakm", 118},
    {"kore", 119}, {"kthi", 120}, {"mani", 121}, {"phli", 122}, {"phlp", 123}, {"phlv", 124},
    {"prti", 125}, {"samr", 126}, {"tavt", 127}, {"zmth", 128}, {"zsym", 129}, {nullptr, 0}};

namespace {

// A null or empty keyword gives 0, the code of _none, without a search. Otherwise the lookup
// ignores case, which matters because the script keys are lower case and the language keys upper
// case.
int keycode(const char *keyword, const pdc_keyconn *list)
{
    if (keyword == nullptr || *keyword == 0)
        return 0;
    return pdc_get_keycode_ci(keyword, list);
}

}  // namespace

// The result can be null for a code without a keyword; the selection code below tests for that
// before it uses the string.
const char *fnt_get_feature_keyword(int code) { return pdc_get_keyword(code, fnt_feature_keylist); }
const char *fnt_get_language_keyword(int code)
{
    return pdc_get_keyword(code, fnt_language_keylist);
}
const char *fnt_get_script_keyword(int code) { return pdc_get_keyword(code, fnt_script_keylist); }
// Callers in this code treat a result of 0 or less as no usable feature, so tags that aren't in
// the list are passed over and don't count as errors.
int fnt_get_feature_keycode(const char *keyword) { return keycode(keyword, fnt_feature_keylist); }
int fnt_get_language_keycode(const char *keyword)
{
    return keycode(keyword, fnt_language_keylist);
}
int fnt_get_script_keycode(const char *keyword) { return keycode(keyword, fnt_script_keylist); }

/* ---------------------------------------------------------------------- */
/* bounded access to one table                                              */

namespace {

// A view of one table for reading big-endian values by offset from the table start. It borrows the
// bytes and frees nothing, so it must not outlive the header whose data it points to. Reads
// through u16, s16, u32 and sub are checked; code that uses d directly has to call need for that
// range first.
struct otab {
    // Used to raise the corrupt-font error, and by classrecords for the glyph count.
    tt_file *ttf;
    const pdc_byte *d;
    size_t len;

    // The first test makes sure that len - off can't wrap below zero, and comparing n with that
    // rest avoids a sum off + n that could overflow. With len 10, off 8 and n 2 pass, while off 9
    // and n 2 fail. The callers read right after this call, so they depend on fnt_tt_error not
    // returning.
    void need(size_t off, size_t n) const
    {
        if (off > len || n > len - off)
            fnt_tt_error(ttf);
    }
    pdc_ushort u16(size_t off) const
    {
        need(off, 2);
        return (pdc_ushort) ((d[off] << 8) | d[off + 1]);
    }
    // Reinterprets the 16 bits as two's complement: the bytes FF CE read as 65486 and come back as
    // -50.
    pdc_short s16(size_t off) const { return (pdc_short) u16(off); }
    pdc_uint32 u32(size_t off) const
    {
        // One check covers the four bytes. The cast before the shift by 24 keeps a high first byte
        // from running into the sign bit of an int.
        need(off, 4);
        return ((pdc_uint32) d[off] << 24) | ((pdc_uint32) d[off + 1] << 16) |
               ((pdc_uint32) d[off + 2] << 8) | d[off + 3];
    }
    /* a 16-bit offset at 'at' relative to 'base' */
    size_t sub(size_t base, size_t at) const { return base + u16(at); }
};

otab table_of(tt_file *ttf, const tt_typohdr *h) { return otab{ttf, h->data, h->length}; }

// Bits are counted from the low end of each byte: index 10 is bit 2 of byte 1. Both helpers trust
// the index, so the caller must know that the array is long enough.
bool getbit(const pdc_byte *bits, int i) { return (bits[i >> 3] >> (i & 7)) & 1; }
void setbit(pdc_byte *bits, int i) { bits[i >> 3] |= (pdc_byte) (1 << (i & 7)); }

bool logg(tt_file *ttf, int level) { return pdc_logg_is_enabled(ttf->pdc, level, trc_font); }

// Expands a coverage table into a plain glyph list. The position of a glyph in the list serves as
// its coverage index, so callers pair entry i with item i of the array that follows in the
// subtable. For example, the ranges 10-12 and 20-20 give 10, 11, 12, 20, and glyph 20 has index 3.
// The offset is relative to base, the start of the subtable.
std::vector<pdc_ushort> coverage(const otab &t, size_t base, size_t off)
{
    size_t c = base + off;
    int format = t.u16(c);
    std::vector<pdc_ushort> glyphs;
    if (format == 1) {
        int n = t.u16(c + 2);
        // Checking the whole array before reserving means that a false count ends in the error and
        // not in a partly filled list.
        t.need(c + 4, 2 * (size_t) n);
        glyphs.reserve((size_t) n);
        for (int i = 0; i < n; i++)
            glyphs.push_back(t.u16(c + 4 + 2 * (size_t) i));
    } else if (format == 2) {
        int n = t.u16(c + 2);
        t.need(c + 4, 6 * (size_t) n);
        for (int i = 0; i < n; i++) {
            int first = t.u16(c + 4 + 6 * (size_t) i);
            int last = t.u16(c + 6 + 6 * (size_t) i);
            /* coverage indexes are 16-bit: more glyphs can't be meant */
            if (last >= first && glyphs.size() + (size_t) (last - first + 1) > 65536)
                fnt_tt_error(t.ttf);
            // A range whose last glyph is below its first adds nothing, as the loop never starts.
            // The counter is an int because a 16-bit one would wrap at 65535 and never end.
            for (int g = first; g <= last; g++)
                glyphs.push_back((pdc_ushort) g);
        }
    } else {
        fnt_tt_error(t.ttf);
    }
    return glyphs;
}

/* A ClassDef table as ranges, with the class-0 marks: a byte per glyph, set
 * for every glyph but 0 that no range names. Ranges are clipped to the
 * font's glyphs. */
void classrecords(const otab &t, size_t base, size_t off, std::vector<tt_classrange> &ranges,
                  std::vector<pdc_byte> &marks)
{
    int ng = t.ttf->glyphcount;
    // The array has at least one entry even for a font with no glyphs, so that clearing the mark
    // of glyph 0 stays inside it.
    marks.assign((size_t) std::max(ng, 1), 1);
    marks[0] = 0;
    ranges.clear();
    size_t c = base + off;
    int format = t.u16(c);
    if (format == 1) {
        int start = t.u16(c + 2);
        int n = t.u16(c + 4);
        t.need(c + 6, 2 * (size_t) n);
        for (int i = 0; i < n; i++) {
            int g = start + i;
            int cls = t.u16(c + 6 + 2 * (size_t) i);
            // Glyphs the font doesn't have are dropped here, so later code can use a range member
            // as an index into marks.
            if (g < ng) {
                ranges.push_back({(pdc_ushort) g, (pdc_ushort) g, (pdc_ushort) cls});
                // A glyph that is listed explicitly with class 0 keeps its mark, just like one
                // that isn't listed. Starting at glyph 5, the classes 0, 2, 1 leave 5 marked and
                // clear 6 and 7.
                if (cls != 0)
                    marks[(size_t) g] = 0;
            }
        }
    } else if (format == 2) {
        int n = t.u16(c + 2);
        t.need(c + 4, 6 * (size_t) n);
        for (int i = 0; i < n; i++) {
            int first = t.u16(c + 4 + 6 * (size_t) i);
            int last = t.u16(c + 6 + 6 * (size_t) i);
            int cls = t.u16(c + 8 + 6 * (size_t) i);
            // Skipping ranges that start past the last glyph also guarantees that the clipping in
            // the next step can't put last below first.
            if (first > last || first >= ng)
                continue;
            // In a font with 100 glyphs the range 90-120 becomes 90-99, which keeps the writes to
            // marks in bounds.
            last = std::min(last, ng - 1);
            ranges.push_back({(pdc_ushort) first, (pdc_ushort) last, (pdc_ushort) cls});
            if (cls != 0)
                for (int g = first; g <= last; g++)
                    marks[(size_t) g] = 0;
        }
    } else {
        fnt_tt_error(t.ttf);
    }
}

}  // namespace

/* ---------------------------------------------------------------------- */
/* headers                                                                  */

tt_typohdr *fnt_tt_get_tab_typo_header(tt_file *ttf, const char *tag)
{
    pdc_core *pdc = ttf->pdc;
    int idx = fnt_tt_tag2idx(ttf, tag);
    if (idx < 0)
        return nullptr;
    // Zeroed memory matters here: if a later step fails, the cleanup sees null pointers and
    // owndata false for whatever hasn't been set yet.
    tt_typohdr *h =
        (tt_typohdr *) pdc_calloc(pdc, sizeof(tt_typohdr), "fnt_tt_get_tab_typo_header");
    pdc_try_frame frame(pdc);
    try {
        h->length = ttf->dir[idx].length;
        // For a font in memory the header borrows the table bytes, so owndata stays false and the
        // cleanup leaves them alone. Otherwise the bytes belong to the header. The flag is set
        // only after the call has succeeded, so a failed load never leads to freeing them.
        if (ttf->inmemory) {
            h->data = (const pdc_byte *) fnt_tt_get_tab(ttf, tag, 0, pdc_false, &h->offset);
        } else {
            h->data = (const pdc_byte *) fnt_tt_get_tab(ttf, tag, -1, pdc_false, &h->offset);
            h->owndata = pdc_true;
        }
        otab t = table_of(ttf, h);
        h->version = t.u32(0);
        h->scriptlist = t.u16(4);
        h->featurelist = t.u16(6);
        h->lookuplist = t.u16(8);
        // An offset of 0 means that the table has no feature list. The header is still valid then,
        // with numfeatures 0.
        if (h->featurelist != 0) {
            size_t fl = h->featurelist;
            int n = t.u16(fl);
            // A feature record takes 6 bytes, a 4-byte tag and a 2-byte offset. This check covers
            // the whole array, which is why the tag bytes can be read straight from t.d below.
            t.need(fl + 2, 6 * (size_t) n);
            if (n > 0)
                h->features = (tt_featurerec *) pdc_calloc(pdc, (size_t) n * sizeof(tt_featurerec),
                                                           "fnt_tt_get_tab_typo_header");
            h->numfeatures = n;
            for (int i = 0; i < n; i++) {
                size_t r = fl + 2 + 6 * (size_t) i;
                for (int k = 0; k < 4; k++)
                    h->features[i].tag[k] = (char) t.d[r + (size_t) k];
                // The tag in the font has no terminator; adding one lets the other code treat it
                // as a string.
                h->features[i].tag[4] = 0;
                // Kept relative to the feature list, not to the table. Whoever follows it has to
                // add featurelist first.
                h->features[i].offset = t.u16(r + 4);
            }
        }
    } catch (const pdc_exception &) {
        // The half-built header is released before the error goes on to the caller, who never gets
        // a pointer to it.
        frame.catch_intern();
        fnt_tt_cleanup_typo_header(ttf, h);
        pdc_rethrow(pdc);
    }
    if (logg(ttf, 2) && h->numfeatures > 0) {
        pdc_logg(pdc, "\t\t%s: features:", tag);
        int shown = 0;
        // A font may repeat a tag, once for each script or language that has its own lookups. The
        // log shows a tag at its first occurrence only, ten to a row, while the total in the last
        // line counts the repeated records as well.
        for (int i = 0; i < h->numfeatures; i++) {
            bool seen = false;
            for (int k = 0; k < i && !seen; k++)
                seen = std::strcmp(h->features[k].tag, h->features[i].tag) == 0;
            if (seen)
                continue;
            if (shown > 0 && shown % 10 == 0)
                pdc_logg(pdc, "\n\t\t\t");
            pdc_logg(pdc, " %s", h->features[i].tag);
            shown++;
        }
        pdc_logg(pdc, "\n\t\t%s: %d features found\n", tag, h->numfeatures);
    }
    return h;
}

void fnt_tt_cleanup_typo_header(tt_file *ttf, tt_typohdr *h)
{
    if (h == nullptr)
        return;
    if (h->owndata)
        pdc_free(ttf->pdc, const_cast<pdc_byte *>(h->data));
    pdc_free(ttf->pdc, h->features);
    pdc_free(ttf->pdc, h);
}

// Releases the GSUB and GPOS headers and the lookups read from them. The pointers and the lookup
// count are reset, so a later call finds no old headers or lookups, and fnt_tt_get_lookups_GSUB
// can fill them anew.
void fnt_tt_cleanup_otlayout(tt_file *ttf)
{
    pdc_core *pdc = ttf->pdc;
    fnt_tt_cleanup_typo_header(ttf, ttf->gsub);
    fnt_tt_cleanup_typo_header(ttf, ttf->gpos);
    ttf->gsub = ttf->gpos = nullptr;
    if (ttf->lookups != nullptr) {
        for (int i = 0; i < ttf->numlookups; i++) {
            pdc_free(pdc, ttf->lookups[i].pairs);
            fnt_cleanup_ligatlist(pdc, ttf->lookups[i].ligsets, ttf->lookups[i].ligsetcount);
        }
        pdc_free(pdc, ttf->lookups);
    }
    pdc_free(pdc, ttf->lookupbits);
    ttf->lookups = nullptr;
    ttf->lookupbits = nullptr;
    ttf->numlookups = 0;
}

// Wraps a bare GSUB table in a tt_file so that the functions here can work on it as on a full
// font. The bytes aren't copied: image and pos point into data, which must stay alive as long as
// the result. A damaged table gives null and not an error.
tt_file *fnt_new_ttf_for_GSUB(pdc_core *pdc, fnt_font *font, const pdc_byte *data, size_t len)
{
    tt_file *ttf = fnt_new_tt(pdc, nullptr);
    ttf->font = font;
    ttf->filename = font != nullptr ? font->filename : nullptr;
    ttf->fontname = font != nullptr ? font->name : nullptr;
    ttf->inmemory = pdc_true;
    ttf->image = ttf->pos = data;
    ttf->imageend = data + len;
    // The table doesn't hold a glyph count, so it comes from the font. Without a font it is 0.
    ttf->glyphcount = font != nullptr ? font->numglyphs : 0;
    ttf->numtables = 1;
    // The table directory has a single entry. Its offset stays 0 from the zeroed memory, as the
    // table starts right at the beginning of the image.
    ttf->dir = (tt_dirent *) pdc_calloc(pdc, sizeof(tt_dirent), "fnt_new_ttf_for_GSUB");
    std::memcpy(ttf->dir[0].tag, "GSUB", 5);
    ttf->dir[0].length = (pdc_uint32) len;
    pdc_try_frame frame(pdc);
    try {
        ttf->gsub = fnt_tt_get_tab_typo_header(ttf, "GSUB");
    } catch (const pdc_exception &) {
        frame.catch_intern();
        fnt_delete_tt(ttf);
        return nullptr;
    }
    return ttf;
}

/* ---------------------------------------------------------------------- */
/* GSUB                                                                     */

int fnt_tt_get_features_GSUB(tt_file *ttf, pdc_byte *featurebits)
{
    tt_typohdr *h = ttf->gsub;
    if (h == nullptr)
        return 0;
    int found = 0;
    for (int i = 0; i < h->numfeatures; i++) {
        int code = fnt_get_feature_keycode(h->features[i].tag);
        if (code <= 0 || getbit(featurebits, code))
            continue;
        setbit(featurebits, code);
        found++;
    }
    pdc_logg_cond(ttf->pdc, 2, trc_font, "\t\tGSUB: %d relevant features found\n", found);
    return found;
}

namespace {

// Makes room for count more pairs at the end of the list and returns the index of the first one.
// The new entries hold no defined values until the caller fills them. The array may move, so
// callers keep the index and go through lk->pairs again instead of holding a pointer.
int alloc_single_subst_tab(tt_file *ttf, int count, tt_lookuprec *lk)
{
    int first = lk->paircount;
    if (count <= 0)
        return first;
    if (lk->paircount + count > lk->paircapacity) {
        // Doubling keeps the number of reallocations low over many small subtables. With capacity
        // 4, 3 pairs in use and 3 more wanted, the new capacity is max(8, 6) = 8 and the result is
        // 3.
        int cap = std::max(lk->paircapacity * 2, lk->paircount + count);
        lk->pairs = (pdc_ushort *) pdc_realloc(ttf->pdc, lk->pairs, 2 * (size_t) cap *
                                               sizeof(pdc_ushort), "tt_alloc_single_subst_tab");
        lk->paircapacity = cap;
    }
    lk->paircount += count;
    return first;
}

// Serves only the log output. Glyphs without a known Unicode value, or a missing font, show up as
// U+0000.
int unicode_of(tt_file *ttf, int gid)
{
    fnt_font *f = ttf->font;
    if (f == nullptr || f->unicodes == nullptr || gid < 0 || gid >= f->numglyphs)
        return 0;
    return (int) f->unicodes[gid];
}

/* one subtable of a GSUB lookup; the number of entries it gave */
int read_gsub_subtable(tt_file *ttf, const otab &t, size_t st, int type, tt_lookuprec *lk)
{
    pdc_core *pdc = ttf->pdc;
    int format = t.u16(st);
    bool log5 = logg(ttf, 5);
    pdc_logg_cond(pdc, 5, trc_font, "\t\t\tSubstFormat[%d]: %d\n", type, format);
    if (type == 1 && format == 1) {
        // Format 1 stores one signed delta for the whole coverage instead of a list of output
        // glyphs.
        std::vector<pdc_ushort> cov = coverage(t, st, t.u16(st + 2));
        int delta = t.s16(st + 4);
        int at = alloc_single_subst_tab(ttf, (int) cov.size(), lk);
        if (log5)
            pdc_logg(pdc, "\t\t\tGID single substitution table format 1:\n");
        for (size_t i = 0; i < cov.size(); i++) {
            // Glyph arithmetic is modulo 65536, so a sum below zero wraps round: glyph 10 with
            // delta -20 gives 65526.
            pdc_ushort out = (pdc_ushort) ((cov[i] + delta) & 0xFFFF);
            lk->pairs[2 * (at + (int) i)] = cov[i];
            lk->pairs[2 * (at + (int) i) + 1] = out;
            if (log5)
                pdc_logg(pdc, "\t\t\t\t%2d: GID %d (U+%04X) -> %d\n", (int) i, cov[i],
                         unicode_of(ttf, cov[i]), out);
        }
        return (int) cov.size();
    }
    if (type == 1 && format == 2) {
        std::vector<pdc_ushort> cov = coverage(t, st, t.u16(st + 2));
        int n = t.u16(st + 4);
        t.need(st + 6, 2 * (size_t) n);
        // If the glyph list and the coverage differ in length, only the part that both have is
        // used, so neither index can run past its end.
        int m = std::min(n, (int) cov.size());
        int at = alloc_single_subst_tab(ttf, m, lk);
        if (log5)
            pdc_logg(pdc, "\t\t\tGID single substitution table format 2:\n");
        for (int i = 0; i < m; i++) {
            pdc_ushort out = t.u16(st + 6 + 2 * (size_t) i);
            lk->pairs[2 * (at + i)] = cov[(size_t) i];
            lk->pairs[2 * (at + i) + 1] = out;
            if (log5)
                pdc_logg(pdc, "\t\t\t\t%2d: GID %d (U+%04X) -> %d\n", i, cov[(size_t) i],
                         unicode_of(ttf, cov[(size_t) i]), out);
        }
        return m;
    }
    if (type == 3 && format == 1) {
        std::vector<pdc_ushort> cov = coverage(t, st, t.u16(st + 2));
        int nsets = t.u16(st + 4);
        t.need(st + 6, 2 * (size_t) nsets);
        int m = std::min(nsets, (int) cov.size());
        int total = 0;
        if (log5)
            pdc_logg(pdc, "\t\t\tGID alternate substitution table format 1:\n");
        // Alternates go into the same pair list as single substitutions, with the source glyph
        // repeated. Glyph 12 with the alternates 40 and 41 gives the pairs (12, 40) and (12, 41),
        // in the order of the font.
        for (int i = 0; i < m; i++) {
            size_t set = t.sub(st, st + 6 + 2 * (size_t) i);
            int na = t.u16(set);
            // Checked before the pairs are allocated, so that no read in the loop below can fail
            // and leave reserved pairs unfilled.
            t.need(set + 2, 2 * (size_t) na);
            int at = alloc_single_subst_tab(ttf, na, lk);
            for (int k = 0; k < na; k++) {
                pdc_ushort out = t.u16(set + 2 + 2 * (size_t) k);
                lk->pairs[2 * (at + k)] = cov[(size_t) i];
                lk->pairs[2 * (at + k) + 1] = out;
                if (log5)
                    pdc_logg(pdc, "\t\t\t\t%2d: GID %d (U+%04X) -> %d\n", at + k,
                             cov[(size_t) i], unicode_of(ttf, cov[(size_t) i]), out);
            }
            total += na;
        }
        return total;
    }
    if (type == 4 && format == 1) {
        std::vector<pdc_ushort> cov = coverage(t, st, t.u16(st + 2));
        int nsets = t.u16(st + 4);
        t.need(st + 6, 2 * (size_t) nsets);
        int m = std::min(nsets, (int) cov.size());
        if (m == 0)
            return 0;
        if (log5)
            pdc_logg(pdc, "\t\t\tligature substitution subtable for %d starting glyphs:\n", m);
        // The array grows once for the whole subtable. No reallocation happens inside the loop,
        // which is what keeps the reference ls valid there.
        if (lk->ligsetcount + m > lk->ligsetcapacity) {
            int cap = std::max(lk->ligsetcapacity * 2, lk->ligsetcount + m);
            lk->ligsets = (tt_ligset *) pdc_realloc(pdc, lk->ligsets,
                                                    (size_t) cap * sizeof(tt_ligset),
                                                    "fnt_tt_get_lookups_GSUB");
            lk->ligsetcapacity = cap;
        }
        for (int i = 0; i < m; i++) {
            size_t set = t.sub(st, st + 6 + 2 * (size_t) i);
            int nl = t.u16(set);
            t.need(set + 2, 2 * (size_t) nl);
            tt_ligset &ls = lk->ligsets[lk->ligsetcount];
            ls.firstglyph = cov[(size_t) i];
            // The array comes from a reallocation and isn't zeroed, so the fields of the set must
            // be filled before ligsetcount takes it in. If the allocation fails, the set isn't
            // counted and the cleanup doesn't look at it.
            ls.nligatures = 0;
            ls.ligatures = nl > 0 ? (tt_ligature *) pdc_calloc(pdc, (size_t) nl * sizeof(tt_ligature),
                                                               "fnt_tt_get_lookups_GSUB")
                                  : nullptr;
            lk->ligsetcount++;          /* owned from here on */
            if (log5)
                pdc_logg(pdc, "\t\t\t\t%2d: GID %d (U+%04X):\n", i, ls.firstglyph,
                         unicode_of(ttf, ls.firstglyph));
            for (int k = 0; k < nl; k++) {
                // Offsets nest here: a ligature is found relative to its set, and the set relative
                // to the subtable.
                size_t lig = t.sub(set, set + 2 + 2 * (size_t) k);
                pdc_ushort lg = t.u16(lig);
                int nc = t.u16(lig + 2);
                // The count in the font includes the first glyph, which is already known from the
                // coverage. A ligature of three glyphs has a count of 3 and stores 2 components. A
                // count of 0 is taken as no further components, not as -1.
                int ncomp = nc > 0 ? nc - 1 : 0;
                t.need(lig + 4, 2 * (size_t) ncomp);
                tt_ligature &l = ls.ligatures[k];
                l.ligglyph = lg;
                l.ncomponents = ncomp;
                l.components = ncomp > 0 ? (pdc_ushort *) pdc_malloc(
                                               pdc, (size_t) ncomp * sizeof(pdc_ushort),
                                               "fnt_tt_get_lookups_GSUB")
                                         : nullptr;
                // Raised only when the components pointer is set. If a later ligature turns out to
                // be damaged, the cleanup goes through just the entries that are complete.
                ls.nligatures = k + 1;
                for (int c = 0; c < ncomp; c++)
                    l.components[c] = t.u16(lig + 4 + 2 * (size_t) c);
                if (log5) {
                    pdc_logg(pdc, "\t\t\t\t\tligature GID %d (U+%04X):", lg, unicode_of(ttf, lg));
                    for (int c = 0; c < ncomp; c++)
                        pdc_logg(pdc, " + GID %d (U+%04X)", l.components[c],
                                 unicode_of(ttf, l.components[c]));
                    pdc_logg(pdc, "\n");
                }
            }
        }
        return m;
    }
    // Reached by these three types only when the format is one not handled above, which counts as
    // a damaged table. Other lookup types are legal but not supported: they give no entries, and
    // the warning appears only at log level 5.
    if (type == 1 || type == 3 || type == 4)
        fnt_tt_error(ttf);
    if (log5)
        fnt_warning<FNT_E_OT_LOOKUPTYPE>(pdc, pdc_errprintf(pdc, "%d", type));
    return 0;
}

}  // namespace

// Reads the substitutions of the GSUB lookups into ttf->lookups, indexed as in the font, and sets
// a bit in ttf->lookupbits for those that gave entries. It needs the header in ttf->gsub and has
// to run before fnt_tt_select_lookups_GSUB, which picks only lookups marked here. A result of 0
// means that there is nothing to use.
int fnt_tt_get_lookups_GSUB(tt_file *ttf)
{
    pdc_core *pdc = ttf->pdc;
    tt_typohdr *h = ttf->gsub;
    if (h == nullptr || h->lookuplist == 0)
        return 0;
    otab t = table_of(ttf, h);
    size_t ll = h->lookuplist;
    int n = t.u16(ll);
    if (n == 0)
        return 0;
    t.need(ll + 2, 2 * (size_t) n);
    // A repeated call replaces the earlier result, whose pairs and ligatures are released first.
    if (ttf->lookups != nullptr) {
        for (int i = 0; i < ttf->numlookups; i++) {
            pdc_free(pdc, ttf->lookups[i].pairs);
            fnt_cleanup_ligatlist(pdc, ttf->lookups[i].ligsets, ttf->lookups[i].ligsetcount);
        }
        pdc_free(pdc, ttf->lookups);
        pdc_free(pdc, ttf->lookupbits);
    }
    ttf->lookups = (tt_lookuprec *) pdc_calloc(pdc, (size_t) n * sizeof(tt_lookuprec),
                                               "fnt_tt_get_lookups_GSUB");
    ttf->lookupbits = (pdc_byte *) pdc_calloc(pdc, ((size_t) n + 7) / 8, "fnt_tt_get_lookups_GSUB");
    // Set before any subtable is read: if one of them raises an error, fnt_tt_cleanup_otlayout can
    // still release what was read so far. Lookups not reached yet are zeroed and hold nothing.
    ttf->numlookups = n;
    pdc_logg_cond(pdc, 2, trc_font, "\t\tGSUB: %d lookups found\n", n);
    int relevant = 0;
    for (int i = 0; i < n; i++) {
        size_t lk = t.sub(ll, ll + 2 + 2 * (size_t) i);
        int type = t.u16(lk);
        int nsub = t.u16(lk + 4);
        t.need(lk + 6, 2 * (size_t) nsub);
        pdc_logg_cond(pdc, 5, trc_font, "\t\t\t[%d]: LookupType: %d, SubTableCount: %d\n", i,
                      type, nsub);
        for (int s = 0; s < nsub; s++) {
            size_t st = t.sub(lk, lk + 6 + 2 * (size_t) s);
            // The subtables of one lookup append to the same record, so pairs and ligature sets
            // from several subtables end up in one list, in font order.
            if (read_gsub_subtable(ttf, t, st, type, &ttf->lookups[i]) > 0) {
                setbit(ttf->lookupbits, i);
                relevant++;
            }
        }
    }
    pdc_logg_cond(pdc, 2, trc_font, "\t\tGSUB: %d relevant lookups found\n", relevant);
    return relevant;
}

namespace {

/* the feature indices of a LangSys table */
void register_feature_indices(tt_file *ttf, const otab &t, size_t ls, const char *lang,
                              std::vector<pdc_byte> &bits)
{
    int n = t.u16(ls + 4);
    t.need(ls + 6, 2 * (size_t) n);
    pdc_logg_cond(ttf->pdc, 3, trc_font, "\t\t\tlanguage '%s', feature indices:", lang);
    for (int i = 0; i < n; i++) {
        int fi = t.u16(ls + 6 + 2 * (size_t) i);
        // Indices beyond the bit set are ignored. The set is rounded up to whole bytes, so with 10
        // features an index of 12 still sets a bit, but the caller only tests indices below
        // numfeatures.
        if (fi < (int) bits.size() * 8)
            setbit(bits.data(), fi);
        pdc_logg_cond(ttf->pdc, 3, trc_font, " %d", fi);
    }
    pdc_logg_cond(ttf->pdc, 3, trc_font, "\n");
}

}  // namespace

// Sets the bits of the lookups that the wanted features use, limited to a script and language if
// these are given. Returns the highest lookup index newly set, or -1 if there is none. First the
// script list marks the eligible feature records, then the feature list is walked and their
// lookups are taken. Bits already set in lookupbits stay set and don't affect the result, so
// several calls can build up one set.
int fnt_tt_select_lookups_GSUB(tt_file *ttf, const pdc_byte *featurebits, int script, int language,
                               pdc_byte *lookupbits, pdc_bool strict)
{
    pdc_core *pdc = ttf->pdc;
    tt_typohdr *h = ttf->gsub;
    if (h == nullptr)
        return -1;
    otab t = table_of(ttf, h);
    // One bit per feature record, not per tag, because the same tag can occur once for each
    // language with different lookups.
    std::vector<pdc_byte> eligible(((size_t) h->numfeatures + 7) / 8, 0);
    bool all = true;
    // Without a definite script the feature records of the whole font are eligible, and the
    // language has no effect.
    if (script != -1 && script != 0 && h->scriptlist != 0) {
        all = false;
        const char *skey = fnt_get_script_keyword(script);
        size_t sl = h->scriptlist;
        int ns = t.u16(sl);
        // Covers the script records of 6 bytes, a tag and an offset, which the two loops below
        // read directly through t.d.
        t.need(sl + 2, 6 * (size_t) ns);
        bool found = false, registered = false;
        pdc_logg_cond(pdc, 3, trc_font, "\t\tGSUB: scripts:");
        for (int i = 0; i < ns; i++) {
            char tag[5];
            std::memcpy(tag, t.d + sl + 2 + 6 * (size_t) i, 4);
            tag[4] = 0;
            pdc_logg_cond(pdc, 3, trc_font, " %s", tag);
        }
        for (int i = 0; i < ns; i++) {
            size_t r = sl + 2 + 6 * (size_t) i;
            if (skey == nullptr || std::strncmp((const char *) t.d + r, skey, 4) != 0)
                continue;
            found = true;
            size_t sc = t.sub(sl, r + 4);
            // An offset of 0 means that the script has no default language.
            int deflang = t.u16(sc);
            int nls = t.u16(sc + 2);
            t.need(sc + 4, 6 * (size_t) nls);
            // With no language asked for, only the default language of the script counts, and the
            // named ones aren't searched.
            if (language == 0) {
                if (deflang != 0) {
                    register_feature_indices(ttf, t, sc + (size_t) deflang, "default", eligible);
                    registered = true;
                }
                continue;
            }
            if (nls == 0)
                continue;
            char want[5] = {0}, alt[5] = {0};
            const char *lkey = fnt_get_language_keyword(language);
            // The format cuts the keyword to three letters and pads it to four: DEU becomes "DEU "
            // with a trailing space, the form in which the tag stands in the font. If there is no
            // keyword, want stays empty and the comparison below leaves it out.
            if (lkey != nullptr)
                std::snprintf(want, sizeof want, "%-4.3s", lkey);
            const char *mis = pdc_get_keyword(language, fnt_misnamed_language_keylist);
            if (mis != nullptr)
                std::snprintf(alt, sizeof alt, "%-4.3s", mis);
            bool lfound = false;
            pdc_logg_cond(pdc, 3, trc_font, "\t\t\tlanguages:");
            for (int k = 0; k < nls; k++) {
                size_t lr = sc + 4 + 6 * (size_t) k;
                char tag[5];
                std::memcpy(tag, t.d + lr, 4);
                tag[4] = 0;
                pdc_logg_cond(pdc, 3, trc_font, " %s", tag);
                if ((want[0] != 0 && std::strcmp(tag, want) == 0) ||
                    (alt[0] != 0 && std::strcmp(tag, alt) == 0)) {
                    register_feature_indices(ttf, t, t.sub(sc, lr + 4), tag, eligible);
                    lfound = registered = true;
                }
            }
            pdc_logg_cond(pdc, 3, trc_font, "\n\t\t\tspecified language '%s' %sfound\n",
                          lkey != nullptr ? lkey : "", lfound ? "" : "not ");
            // With strict unset, a language missing from the script's list falls back to the
            // default language of that script, which is narrower than falling back to the whole
            // font.
            if (!lfound && !strict && deflang != 0) {
                register_feature_indices(ttf, t, sc + (size_t) deflang, "default", eligible);
                registered = true;
            }
        }
        pdc_logg_cond(pdc, 3, trc_font, "\n\t\tGSUB: specified script '%s' %sfound\n",
                      skey != nullptr ? skey : "", found ? "" : "not ");
        // Nothing was marked for this script and language. Strict callers get -1; for the others
        // the restriction is dropped and features are taken from the whole font.
        if (!found || !registered) {
            if (strict)
                return -1;
            all = true;
        }
    }

    int maxlookup = -1;
    for (int i = 0; i < h->numfeatures; i++) {
        if (!all && !getbit(eligible.data(), i))
            continue;
        int code = fnt_get_feature_keycode(h->features[i].tag);
        // Two filters apply: the tag must have a keyword code, and the caller must have asked for
        // that code.
        if (code <= 0 || !getbit(featurebits, code))
            continue;
        pdc_logg_cond(pdc, 2, trc_font, "\t\tfeature '%s' found\n", h->features[i].tag);
        size_t ft = (size_t) h->featurelist + h->features[i].offset;
        int n = t.u16(ft + 2);
        t.need(ft + 4, 2 * (size_t) n);
        pdc_logg_cond(pdc, 2, trc_font, "\t\t\t%d lookup indices found\n", n);
        for (int k = 0; k < n; k++) {
            int li = t.u16(ft + 4 + 2 * (size_t) k);
            // Skips indices outside the lookup list, lookups from which no entries were read, and
            // those already selected. Two features that share a lookup therefore select it once.
            if (li >= ttf->numlookups || !getbit(ttf->lookupbits, li) || getbit(lookupbits, li))
                continue;
            setbit(lookupbits, li);
            maxlookup = std::max(maxlookup, li);
        }
    }
    return maxlookup;
}

/* ---------------------------------------------------------------------- */
/* kerning                                                                  */

int fnt_tt_kern_value(tt_file *ttf, int value)
{
    int upem = ttf->unitsperem != 0 ? ttf->unitsperem : 1000;
    double v = value * 1000.0 / upem;
    long r = (long) (v < 0 ? v - 0.5 : v + 0.5);
    return (int) (pdc_short) r;
}

void fnt_tt_get_tab_kern(tt_file *ttf)
{
    int idx = fnt_tt_tag2idx(ttf, "kern");
    if (idx < 0 || ttf->font == nullptr)
        return;
    // The header lives on the stack and only carries pointer and length for table_of. The table
    // bytes are the only thing to release here, and only if they weren't borrowed from a font in
    // memory.
    tt_typohdr h{};
    h.length = ttf->dir[idx].length;
    bool owned = !ttf->inmemory;
    h.data = (const pdc_byte *) fnt_tt_get_tab(ttf, "kern", owned ? -1 : 0, pdc_false, &h.offset);
    pdc_core *pdc = ttf->pdc;
    pdc_try_frame frame(pdc);
    try {
        otab t = table_of(ttf, &h);
        int n = t.u16(2);
        size_t pos = 4;
        for (int i = 0; i < n; i++) {
            int length = t.u16(pos + 2);
            int cov = t.u16(pos + 4);
            // Accepts format 0, in the high byte, with the horizontal bit set in the low byte.
            // Other subtables are stepped over by their length.
            if ((cov & 0xFF01) != 1) {
                // A length below the 6 bytes of the subtable header can't be right, and with 0 the
                // loop would read the same place again.
                if (length < 6)
                    break;
                pos += (size_t) length;
                continue;
            }
            int npairs = t.u16(pos + 6);
            // The pair records follow the 6 header bytes and 8 bytes with the pair count and
            // search values.
            size_t at = pos + 14;
            /* a count beyond the table's bytes reads what is there */
            size_t fit = at <= t.len ? (t.len - at) / 6 : 0;
            npairs = (int) std::min((size_t) npairs, fit);
            pdc_logg_cond(pdc, 2, trc_font, "\t\tkern table: %d pairs\n", npairs);
            for (int k = 0; k < npairs; k++) {
                size_t r = at + 6 * (size_t) k;
                fnt_insert_kernval(ttf->font, t.u16(r), t.u16(r + 2),
                                   fnt_tt_kern_value(ttf, t.s16(r + 4)), 1);
            }
            // Only the first matching subtable is used.
            break;
        }
    } catch (const pdc_exception &) {
        // The buffer is released on this path as well as at the normal end, because the rethrow
        // leaves the function.
        frame.catch_intern();
        if (owned)
            pdc_free(pdc, const_cast<pdc_byte *>(h.data));
        pdc_rethrow(pdc);
    }
    if (owned)
        pdc_free(pdc, const_cast<pdc_byte *>(h.data));
}

namespace {

// Reads pairs listed glyph by glyph: set i holds the second glyphs and values for the first glyph
// cov[i]. recsize is the size of the value record without the second glyph, 2 or 4 bytes.
void pairpos_format1(tt_file *ttf, const otab &t, size_t st, int recsize)
{
    std::vector<pdc_ushort> cov = coverage(t, st, t.u16(st + 2));
    int nsets = t.u16(st + 8);
    t.need(st + 10, 2 * (size_t) nsets);
    // The GSUB readers take the shorter of the two lengths; here a mismatch is treated as a
    // damaged table.
    if ((int) cov.size() != nsets)
        fnt_tt_error(ttf);
    for (int i = 0; i < nsets; i++) {
        size_t ps = t.sub(st, st + 10 + 2 * (size_t) i);
        int n = t.u16(ps);
        // A record is the second glyph, 2 bytes, plus the value. The advance comes first in the
        // value, so it is read at r + 2 for both sizes.
        size_t rs = 2 + (size_t) recsize;
        t.need(ps + 2, rs * (size_t) n);
        for (int k = 0; k < n; k++) {
            size_t r = ps + 2 + rs * (size_t) k;
            int v = t.s16(r + 2);
            if (v != 0)
                fnt_insert_kernval(ttf->font, cov[(size_t) i], t.u16(r), fnt_tt_kern_value(ttf, v),
                                   1);
        }
    }
}

// Reads kerning by glyph class: a matrix of c1n rows and c2n columns holds one value per class
// pair, which is expanded into single glyph pairs. The first glyph must be in the coverage; the
// second may be any glyph of its class.
void pairpos_format2(tt_file *ttf, const otab &t, size_t st, int recsize)
{
    int c1n = t.u16(st + 12);
    int c2n = t.u16(st + 14);
    // Besides having no work to do, a count of 0 would leave the class lists below without the
    // entry for class 0.
    if (c1n == 0 || c2n == 0)
        return;
    t.need(st + 16, (size_t) c1n * (size_t) c2n * (size_t) recsize);
    std::vector<pdc_ushort> cov = coverage(t, st, t.u16(st + 2));
    std::vector<tt_classrange> r1, r2;
    std::vector<pdc_byte> m1, m2;
    classrecords(t, st, t.u16(st + 8), r1, m1);
    classrecords(t, st, t.u16(st + 10), r2, m2);
    /* first glyphs of class 0 are only those the coverage names */
    std::vector<pdc_byte> incov(m1.size(), 0);
    // incov is as long as the font has glyphs, so coverage entries beyond that are dropped.
    for (pdc_ushort g : cov)
        if (g < incov.size())
            incov[g] = 1;
    for (size_t g = 0; g < m1.size(); g++)
        if (!incov[g])
            m1[g] = 0;
    // Builds the glyph list of each class. Class 0 comes from the marks, the others from the
    // ranges. Classes at or above ncls have no row or column in the matrix and are left out.
    auto members = [](const std::vector<tt_classrange> &r, const std::vector<pdc_byte> &marks,
                      int ncls) {
        std::vector<std::vector<pdc_ushort>> m((size_t) ncls);
        for (size_t g = 0; g < marks.size(); g++)
            if (marks[g])
                m[0].push_back((pdc_ushort) g);
        for (const tt_classrange &c : r)
            if (c.cls != 0 && c.cls < ncls)
                for (int g = c.first; g <= c.last; g++)
                    m[c.cls].push_back((pdc_ushort) g);
        return m;
    };
    std::vector<std::vector<pdc_ushort>> g1 = members(r1, m1, c1n), g2 = members(r2, m2, c2n);
    /* a first glyph outside the coverage never starts a pair */
    for (std::vector<pdc_ushort> &cls : g1)
        cls.erase(std::remove_if(cls.begin(), cls.end(),
                                 [&](pdc_ushort g) { return g >= incov.size() || !incov[g]; }),
                  cls.end());
    fnt_font *f = ttf->font;
    for (int c1 = 0; c1 < c1n; c1++) {
        for (int c2 = 0; c2 < c2n; c2++) {
            // The matrix is stored row by row. With c2n 5 and recsize 2, the value for classes 2
            // and 3 is entry 2 * 5 + 3 = 13, at st + 16 + 26.
            size_t r = st + 16 + ((size_t) c1 * (size_t) c2n + (size_t) c2) * (size_t) recsize;
            int v = t.s16(r);
            if (v == 0)
                continue;
            if (c1 == 0 && c2 == 0)
                continue;       /* no pair of two class-0 glyphs is meant */
            int kv = fnt_tt_kern_value(ttf, v);
            for (pdc_ushort a : g1[(size_t) c1]) {
                // One matrix value can stand for many pairs, as 50 first and 60 second glyphs make
                // 3000. The limit ends the whole expansion, not just this class.
                if (f->kerningpairs >= FNT_MAX_KERNPAIRS)
                    return;
                for (pdc_ushort b : g2[(size_t) c2])
                    fnt_insert_kernval(f, a, b, kv, 0);
            }
        }
    }
}

}  // namespace

// Takes kerning from the GPOS header in ttf->gpos: the kern feature names lookups, their subtables
// hold the pairs, and these go into the font. Does nothing if there is no header, font or lookup
// list.
void fnt_tt_get_feature_kern(tt_file *ttf)
{
    pdc_core *pdc = ttf->pdc;
    tt_typohdr *h = ttf->gpos;
    if (h == nullptr || ttf->font == nullptr || h->lookuplist == 0)
        return;
    otab t = table_of(ttf, h);
    for (int i = 0; i < h->numfeatures; i++) {
        if (std::strcmp(h->features[i].tag, "kern") != 0)
            continue;
        pdc_logg_cond(pdc, 2, trc_font, "\t\tfeature '%s' found\n", h->features[i].tag);
        size_t ft = (size_t) h->featurelist + h->features[i].offset;
        int n = t.u16(ft + 2);
        t.need(ft + 4, 2 * (size_t) n);
        pdc_logg_cond(pdc, 2, trc_font, "\t\t\t%d lookup indices found\n", n);
        size_t ll = h->lookuplist;
        int nlookups = t.u16(ll);
        for (int k = 0; k < n; k++) {
            int li = t.u16(ft + 4 + 2 * (size_t) k);
            // An index outside the lookup list is passed over without an error, as in the GSUB
            // selection.
            if (li >= nlookups)
                continue;
            size_t lk = t.sub(ll, ll + 2 + 2 * (size_t) li);
            // Type 2 is pair adjustment, the only lookup type read here.
            if (t.u16(lk) != 2)
                continue;
            int nsub = t.u16(lk + 4);
            t.need(lk + 6, 2 * (size_t) nsub);
            for (int s = 0; s < nsub; s++) {
                size_t st = t.sub(lk, lk + 6 + 2 * (size_t) s);
                int format = t.u16(st);
                if (format != 1 && format != 2)
                    fnt_tt_error(ttf);
                int vf1 = t.u16(st + 4), vf2 = t.u16(st + 6);
                // Only subtables that change nothing but the horizontal advance of the first glyph
                // are used, since that is what a single kerning value can express. Format 0x44
                // adds a device table offset, which isn't read but makes the value record 4 bytes
                // long instead of 2.
                if (vf2 != 0 || (vf1 != 4 && vf1 != 0x44))
                    continue;
                int recsize = vf1 == 4 ? 2 : 4;
                if (format == 1)
                    pairpos_format1(ttf, t, st, recsize);
                else
                    pairpos_format2(ttf, t, st, recsize);
            }
        }
        break;          /* only the first kern feature */
    }
}
