/* libFuzzer target: the OpenType layout tables of a font image: kerning
 * pairs from GPOS and the kern table, the GSUB features and lookups, the
 * lookup selection for several scripts and languages, and the selected
 * substitutions run over a short glyph text. */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ft_font.h"
#include "ft_otlayout.h"
#include "ft_truetype.h"

namespace {

// Reads the input as a font, looks up some of its kerning pairs and copies out its GSUB table,
// which run_gsub then parses by itself. There lookups are selected for each mix of script,
// language and strictness, and substitute applies them to a short run of glyph numbers. The copy
// is made last, so an error while reading the font leaves it empty and the GSUB part is skipped.
// Core, cmap stack, font and reader are released in the reverse order of their making.
void quiet(void *, int, const char *) {}

// The lowest bit comes first: i = 10 tests bit 2 of byte 1. The caller keeps i within the array.
bool bit(const pdc_byte *bits, int i) { return (bits[i >> 3] >> (i & 7)) & 1; }

/* single and ligature substitutions, as text conversion applies them */
void substitute(tt_file *g, const pdc_byte *lookups, int maxlookup, std::vector<pdc_ushort> &gt)
{
    // Lookups run in rising order, each on the output of the one before; a negative maxlookup runs
    // none.
    for (int l = 0; l <= maxlookup && l < g->numlookups; l++) {
        if (!bit(lookups, l))
            continue;
        const tt_lookuprec &lk = g->lookups[l];
        std::vector<pdc_ushort> out;
        for (size_t i = 0; i < gt.size();) {
            pdc_ushort c = gt[i];
            bool done = false;
            // Pairs lie flat, glyph then replacement, and the first match wins. Ligatures are
            // tried only if no pair matched.
            for (int k = 0; k < lk.paircount && !done; k++)
                if (lk.pairs[2 * k] == c) {
                    out.push_back(lk.pairs[2 * k + 1]);
                    i++;
                    done = true;
                }
            for (int s = 0; s < lk.ligsetcount && !done; s++) {
                const tt_ligset &ls = lk.ligsets[s];
                if (ls.firstglyph != c)
                    continue;
                for (int k = 0; k < ls.nligatures && !done; k++) {
                    const tt_ligature &lig = ls.ligatures[k];
                    // The component count leaves out the first glyph, so the last one read is at i
                    // + ncomponents. With 23 glyphs and i = 21, one component fits and two do not.
                    if (i + (size_t) lig.ncomponents >= gt.size())
                        continue;
                    bool match = true;
                    for (int m = 0; m < lig.ncomponents && match; m++)
                        match = gt[i + 1 + (size_t) m] == lig.components[m];
                    if (match) {
                        out.push_back(lig.ligglyph);
                        // Steps over the whole ligature: with two components, three glyphs become
                        // one.
                        i += 1 + (size_t) lig.ncomponents;
                        done = true;
                    }
                }
            }
            // An unmatched glyph is copied, so i moves on in every pass and the loop ends.
            if (!done)
                out.push_back(gt[i++]);
        }
        gt.swap(out);
    }
}

// Works on a second tt_file made from the table alone, which is deleted at the end even after a
// caught error.
void run_gsub(pdc_core *pdc, fnt_font *font, const pdc_byte *data, size_t len)
{
    tt_file *g = fnt_new_ttf_for_GSUB(pdc, font, data, len);
    if (g == nullptr)
        return;
    pdc_try_frame frame(pdc);
    try {
        pdc_byte features[FNT_FEATURE_BYTES] = {0};
        fnt_tt_get_features_GSUB(g, features);
        fnt_tt_get_lookups_GSUB(g);
        // Replaces the features just read with all ones, so the selection is not limited to those
        // the font lists.
        std::memset(features, 0xFF, sizeof features);
        const int scripts[] = {0, -1, fnt_get_script_keycode("latn"),
                               fnt_get_script_keycode("arab"), fnt_get_script_keycode("deva")};
        const int languages[] = {0, fnt_get_language_keycode("TRK"),
                                 fnt_get_language_keycode("URD")};
        // One bit for each lookup, rounded up, and a spare byte: 9 lookups take 3 bytes, and none
        // still leave 1.
        std::vector<pdc_byte> lookups(((size_t) g->numlookups + 7) / 8 + 1);
        for (int s : scripts)
            for (int l : languages)
                for (int strict = 0; strict < 2; strict++) {
                    // Clears the bits of the previous selection, which would otherwise be applied
                    // again.
                    std::fill(lookups.begin(), lookups.end(), 0);
                    int max = fnt_tt_select_lookups_GSUB(g, features, s, l, lookups.data(), strict);
                    std::vector<pdc_ushort> gt;
                    // At most glyphs 1 to 23, fewer in a smaller font; glyph 0, the missing glyph,
                    // is left out.
                    for (int i = 1; i < 24 && i < font->numglyphs; i++)
                        gt.push_back((pdc_ushort) i);
                    substitute(g, lookups.data(), max, gt);
                }
    } catch (const pdc_exception &) {
        frame.catch_intern();
    }
    fnt_delete_tt(g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    pdc_core *pdc = pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8");
    fnt_register_errtab(pdc);
    fnt_cmapstack *cst = fnt_new_cmapstack(pdc);
    fnt_font font;
    fnt_init_font(pdc, &font);
    tt_file *ttf = nullptr;
    std::vector<pdc_byte> gsub;
    {
        pdc_try_frame frame(pdc);
        try {
            if (fnt_check_tt_image(pdc, data, size, nullptr, nullptr, &font, pdc_true) == 1) {
                ttf = fnt_new_tt(pdc, &font);
                // The reader is set up between its creation and fnt_read_tt, which does the
                // reading.
                ttf->inmemory = pdc_true;
                ttf->cmapstack = cst;
                ttf->readkern = pdc_true;
                if (fnt_read_tt(ttf) == 1) {
                    for (int i = 0; i < font.kerningpairs && i < 64; i++)
                        fnt_gidpair2kernval(&font, font.kernpairs[i].left,
                                            font.kernpairs[i].right);
                    int idx = fnt_tt_tag2idx(ttf, "GSUB");
                    size_t isize = (size_t) (ttf->imageend - ttf->image);
                    // Comparing the length with what remains avoids a sum that could wrap around,
                    // and the offset test keeps the subtraction from going below zero. In an image
                    // of 1000 bytes, offset 900 allows a length of 100 but not 101.
                    if (idx >= 0 && ttf->dir[idx].offset <= isize &&
                        ttf->dir[idx].length <= isize - ttf->dir[idx].offset)
                        gsub.assign(ttf->image + ttf->dir[idx].offset,
                                    ttf->image + ttf->dir[idx].offset + ttf->dir[idx].length);
                }
            }
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
    }
    // Called outside the frame above, as run_gsub opens its own.
    if (!gsub.empty())
        run_gsub(pdc, &font, gsub.data(), gsub.size());
    fnt_delete_tt(ttf);
    fnt_cleanup_font(&font);
    // Released after ttf, which holds a pointer to it.
    fnt_delete_cmapstack(cst);
    pdc_tmlist_cleanup(pdc);
    pdc_delete_core(pdc);
    return 0;
}
