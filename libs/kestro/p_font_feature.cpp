/* OpenType features of font slots: the GSUB copy kept at loading, the
 * substitution state with its feature and lookup selection, and single,
 * alternate and ligature substitutions on glyph-id text. */
#include "p_font_feature.h"

#include <cstdio>
#include <cstring>

#include "ft_truetype.h"
#include "p_text.h"
#include "pc_logging.h"
#include "pc_runtime.h"

namespace {

// Gives a font slot its OpenType glyph substitutions. Loading copies the GSUB table into the slot,
// and the first query or text that needs features builds a pdf_gsub_state from that copy. Text
// options become a bit set of features; pdf_process_font_features turns it into a bitmap of
// lookups and the highest lookup number, and pdf_apply_font_features runs those lookups over the
// glyph ids in place. The selection lives in the state, which copies of the slot share, so a
// text's lookups must be applied before another selection is made.
bool getbit(const pdc_byte *bits, int i) { return (bits[i >> 3] >> (i & 7)) & 1; }
void setbit(pdc_byte *bits, int i) { bits[i >> 3] |= (pdc_byte) (1 << (i & 7)); }
void clearbit(pdc_byte *bits, int i) { bits[i >> 3] &= (pdc_byte) ~(1 << (i & 7)); }

// Private-use values, in the BMP and in the planes from 0xF0000 up, don't tell which character a
// glyph shows, so callers look for inherited units instead.
bool is_pua(pdc_uint32 uv) { return (uv >= 0xE000 && uv <= 0xF8FF) || uv >= 0xF0000; }

/* the Unicode values a glyph stands for, as UTF-16 units (at most 8) */
int unicode_units(fnt_font *ft, int gid, pdc_ushort *out)
{
    if (ft->unicodes == nullptr || gid < 0 || gid >= ft->numglyphs)
        return 0;
    pdc_uint32 uv = ft->unicodes[gid];
    if (!is_pua(uv)) {
        if (uv == 0)
            return 0;
        if (uv > 0xFFFF) {
            // A surrogate pair: U+1D400 less 0x10000 is 0xD400, whose upper bits 0x35 give 0xD835
            // and whose lower ten bits, 0, give 0xDC00.
            out[0] = (pdc_ushort) (0xD800 + ((uv - 0x10000) >> 10));
            out[1] = (pdc_ushort) (0xDC00 + ((uv - 0x10000) & 0x3FF));
            return 2;
        }
        out[0] = (pdc_ushort) uv;
        return 1;
    }
    // A private-use glyph yields the unit list kept for it. Without one it falls back to its own
    // value if that fits one unit; from 0xF0000 up the result is 0 units.
    int n = fnt_puagid2uvlist(ft, gid, out);
    if (n == 0 && uv <= 0xFFFF) {
        out[0] = (pdc_ushort) uv;
        n = 1;
    }
    return n;
}

// 0 stands for a missing Unicode array, an id outside the font and a glyph without a value alike,
// so callers need no range check.
pdc_uint32 uv_of(fnt_font *ft, int gid)
{
    return ft->unicodes != nullptr && gid >= 0 && gid < ft->numglyphs ? ft->unicodes[gid] : 0;
}

}  // namespace

int pdf_read_font_gsub(PDF *p, pdf_font *font, int enc, tt_file *ttf)
{
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    bool encok = enc == PDC_ENC_UNICODE || (enc == PDC_ENC_CID && !font->opt.keepnative);
    bool typeok = ft->type == fnt_TrueType || ft->type == fnt_CIDFontType2 ||
                  ft->type == fnt_Type1C || ft->type == fnt_CIDFontType0;
    if (!encok || !typeok) {
        // Unmet requirements fail the call just when features were asked for. Otherwise loading
        // goes on with gsubdata unset, and later feature calls find no state.
        if (font->opt.optmask & FO_READFEATURES) {
            pdc_set_errmsg<PDF_E_CANT_READ_FEATURE>(pdc);
            return 0;
        }
        pdc_logg_cond(pdc, 1, trc_font, "\tRequirements for OpenType features not met\n");
        return 1;
    }
    int idx = fnt_tt_tag2idx(ttf, "GSUB");
    if (idx < 0 || ttf->image == nullptr)
        return 1;
    const tt_dirent &d = ttf->dir[idx];
    size_t size = (size_t) (ttf->imageend - ttf->image);
    // The directory entry comes from the font, so it is checked against the image. Subtracting the
    // offset after testing it avoids the overflow that offset + length could have: in a 1000-byte
    // image, offset 900 allows a length of at most 100.
    if ((size_t) d.offset > size || (size_t) d.length > size - d.offset || d.length == 0)
        return 1;
    // The state is built later from the slot alone, without ttf, hence a copy of its own. The own
    // flag marks this slot as the one that holds it.
    font->gsubdata = (pdc_byte *) pdc_malloc(pdc, d.length, "pdf_read_font_gsub");
    std::memcpy(font->gsubdata, ttf->image + d.offset, d.length);
    font->gsublen = (int) d.length;
    font->ownflags |= FONT_OWN_GSUBDATA;
    return 1;
}

// Returns null just when the slot has no GSUB copy. A table that can't be read still gives a
// state, with usable left 0, so that usable_state sees font->gsub set and doesn't parse the table
// again for each text.
pdf_gsub_state *pdf_create_gidsubset(PDF *p, pdf_font *font)
{
    pdc_core *pdc = p->core;
    if (font->gsubdata == nullptr)
        return nullptr;
    pdf_gsub_state *st = (pdf_gsub_state *) pdc_calloc(pdc, sizeof(pdf_gsub_state),
                                                       "pdf_create_gidsubset");
    st->maxlookup = -1;
    // The state is attached and flagged before the parsing, so it already belongs to the slot if a
    // later step throws.
    font->gsub = st;
    font->ownflags |= FONT_OWN_GSUB;
    st->reader = fnt_new_ttf_for_GSUB(pdc, &font->ft, font->gsubdata, (size_t) font->gsublen);
    if (st->reader != nullptr && st->reader->gsub != nullptr) {
        pdc_try_frame frame(pdc);
        try {
            fnt_tt_get_features_GSUB(st->reader, st->available);
            fnt_tt_get_lookups_GSUB(st->reader);
            // One bit per lookup plus a spare byte: 10 lookups take 17 / 8 + 1 = 3 bytes, and none
            // still takes 1. select_lookups clears the same number of bytes, so both expressions
            // must change together.
            st->lookups = (pdc_byte *) pdc_calloc(
                pdc, ((size_t) st->reader->numlookups + 7) / 8 + 1, "pdf_create_gidsubset");
            // Set last, so a failure in any step of the try block leaves the state unusable.
            st->usable = 1;
        } catch (const pdc_exception &) {
            frame.catch_intern();
            pdc_logg_cond(pdc, 1, trc_font, "\tOpenType feature tables not usable: %s\n",
                          pdc_get_errmsg(pdc));
        }
    }
    /* the copies of a simple font share the master's state */
    for (int c = font->nextcopy; c >= 0;) {
        pdf_font *copy = pdf_get_font(p, c);
        if (copy == nullptr || copy == font)
            break;
        copy->gsub = st;
        c = copy->nextcopy;
    }
    return st;
}

// Copies of the slot hold the same pointer and it isn't reset here, so this may run once only, for
// the owning slot, when no copy uses the state any more.
void pdf_cleanup_gidsubst(PDF *p, pdf_gsub_state *st)
{
    if (st == nullptr)
        return;
    fnt_delete_tt(st->reader);
    pdc_free(p->core, st->lookups);
    pdc_free(p->core, st);
}

namespace {

// Builds the state on first use. Past this check the reader, its GSUB data and the lookup bitmap
// exist, and the callers rely on that without testing.
pdf_gsub_state *usable_state(PDF *p, pdf_font *font)
{
    pdf_gsub_state *st = (pdf_gsub_state *) font->gsub;
    if (st == nullptr)
        st = pdf_create_gidsubset(p, font);
    return st != nullptr && st->usable ? st : nullptr;
}

/* the lookups for a feature set, script and language; the largest one */
int select_lookups(pdf_gsub_state *st, const pdc_byte *features, int script, int language)
{
    // Cleared first because the old selection is overwritten from here on; if the reader throws,
    // no half-made selection passes as valid. The caller sets it again.
    st->hasselection = 0;
    std::memcpy(st->selected, features, FNT_FEATURE_BYTES);
    std::memset(st->lookups, 0, ((size_t) st->reader->numlookups + 7) / 8 + 1);
    st->maxlookup = fnt_tt_select_lookups_GSUB(st->reader, st->selected, script, language,
                                               st->lookups, pdc_false);
    return st->maxlookup;
}

}  // namespace

// All three keywords are checked before the font is looked at, so a wrong one raises even for a
// font without features. The answer is 1 only if the feature selects at least one lookup for this
// script and language, not merely if the font lists it.
int pdf_has_font_feature(PDF *p, pdf_font *font, const char *feature, const char *script,
                         const char *language)
{
    pdc_core *pdc = p->core;
    int fc = fnt_get_feature_keycode(feature);
    if (fc == PDC_NO_KEYCODE)
        pdc_error<PDC_E_OPT_BAD_KEYWORD>(pdc, "name", feature);
    int sc = fnt_get_script_keycode(script);
    if (sc == PDC_NO_KEYCODE)
        pdc_error<PDC_E_OPT_BAD_KEYWORD>(pdc, "script", script);
    int lc = fnt_get_language_keycode(language);
    if (lc == PDC_NO_KEYCODE)
        pdc_error<PDC_E_OPT_BAD_KEYWORD>(pdc, "language", language);
    if (fc == 0)
        return 0;
    pdf_gsub_state *st = usable_state(p, font);
    if (st == nullptr || !getbit(st->available, fc))
        return 0;
    pdc_byte one[FNT_FEATURE_BYTES] = {0};
    setbit(one, fc);
    pdc_try_frame frame(pdc);
    try {
        int r = select_lookups(st, one, sc, lc);
        st->hasselection = 0;          /* a text selects anew */
        return r >= 0 ? 1 : 0;
    } catch (const pdc_exception &) {
        frame.catch_intern();
        return 0;
    }
}

// Returns the number of available features, including those whose keywords don't fit into buf; the
// count can thus exceed the keywords written.
int pdf_get_font_features(PDF *p, pdf_font *font, char *buf, size_t bufsize)
{
    if (bufsize > 0)
        buf[0] = 0;
    pdf_gsub_state *st = usable_state(p, font);
    if (st == nullptr)
        return 0;
    int n = 0;
    size_t pos = 0;
    for (int c = 0; c < FNT_FEATURE_COUNT; c++) {
        if (!getbit(st->available, c))
            continue;
        int k = std::snprintf(buf + pos, bufsize > pos ? bufsize - pos : 0, "%s ",
                              fnt_get_feature_keyword(c));
        // The position moves on only when the keyword and its blank fit with the final null;
        // otherwise the next keyword is written at the same place.
        if (k > 0 && pos + (size_t) k < bufsize)
            pos += (size_t) k;
        n++;
    }
    return n;
}

int pdf_process_font_features(PDF *p, pdf_font *font, const pdf_text_options *to)
{
    pdc_core *pdc = p->core;
    /* the selection is kept per feature set, script and language, so that
     * texts with different options never apply each other's lookups; the
     * changed bit 0 of the set is not needed for that */
    pdc_byte want[FNT_FEATURE_BYTES];
    std::memcpy(want, to->features, sizeof want);
    clearbit(want, 0);
    clearbit(want, FNT_FEATURE_GIVEN);
    // The font's writing direction alone decides on this feature, whatever the options say.
    if (font->ft.vertical)
        setbit(want, FNT_FEATURE_VERT);
    else
        clearbit(want, FNT_FEATURE_VERT);
    bool any = false;
    for (int c = 1; c < FNT_FEATURE_COUNT && !any; c++)
        any = getbit(want, c);
    int result = -1;
    pdf_gsub_state *st = any ? usable_state(p, font) : nullptr;
    if (st != nullptr) {
        // Features the font lacks are dropped before the comparison, so two texts that differ only
        // in such features share one selection.
        for (int i = 0; i < FNT_FEATURE_BYTES; i++)
            want[i] &= st->available[i];
        if (st->hasselection && std::memcmp(want, st->selected, sizeof want) == 0 &&
            to->script == st->selscript && to->language == st->sellanguage) {
            result = st->maxlookup;
        } else {
            if (pdc_logg_is_enabled(pdc, 2, trc_text)) {
                pdc_logg(pdc, "\t\tnew usable features:");
                for (int c = 1; c < FNT_FEATURE_COUNT; c++)
                    if (getbit(want, c))
                        pdc_logg(pdc, " %s", fnt_get_feature_keyword(c));
                pdc_logg(pdc, "\n");
            }
            pdc_try_frame frame(pdc);
            try {
                result = select_lookups(st, want, to->script, to->language);
            } catch (const pdc_exception &) {
                frame.catch_intern();
                // The failure is kept as a selection with no lookups, so the same options don't
                // run into it again for each text.
                result = st->maxlookup = -1;
            }
            st->selscript = to->script;
            st->sellanguage = to->language;
            st->hasselection = 1;
        }
    }
    pdc_logg_cond(pdc, 2, trc_text, "\t\tmaximal lookup number: %d\n", result);
    return result;
}

// Writes the result over its own input. Each step consumes at least as many entries as it writes,
// so out never passes i and unread glyphs stay intact. A lookup that isn't selected returns the
// text unchanged.
int pdf_substitute_glyphid(PDF *p, pdf_font *font, int lookup, pdc_ushort *gt, int len)
{
    pdc_core *pdc = p->core;
    pdf_gsub_state *st = (pdf_gsub_state *) font->gsub;
    if (st == nullptr || !st->usable || lookup < 0 || lookup >= st->reader->numlookups ||
        !getbit(st->lookups, lookup))
        return len;
    fnt_font *ft = &font->ft;
    const tt_lookuprec &lk = st->reader->lookups[lookup];
    const int ng = ft->numglyphs;
    pdc_logg_cond(pdc, 3, trc_text, "\t\tglyph substitution by lookup %d\n", lookup);
    int out = 0;
    for (int i = 0; i < len;) {
        int g = gt[i];
        if (g >= ng) {
            /* a control or fallback pair */
            gt[out++] = gt[i++];
            // The second half is copied unseen, as its value could look like a valid glyph id. The
            // test covers a text that ends after the first half.
            if (i < len)
                gt[out++] = gt[i++];
            continue;
        }
        // A lookup with pairs is handled here alone; its ligature sets, if any, are not tried. The
        // first pair for a glyph wins.
        if (lk.paircount > 0) {
            int r = g;
            for (int k = 0; k < lk.paircount; k++)
                if (lk.pairs[2 * k] == g) {
                    r = lk.pairs[2 * k + 1];
                    break;
                }
            if (r != g && r < ng) {
                pdc_logg_cond(pdc, 3, trc_text,
                              "\t\tat GID text position %d: GID%4d (U+%04X) substituted by "
                              "GID%4d (U+%04X)\n",
                              i, g, uv_of(ft, g), r, uv_of(ft, r));
                // A replacement with just a private-use value takes over the text of the glyph it
                // replaces, so the text can still be told from the new glyph.
                if (is_pua(uv_of(ft, r))) {
                    pdc_ushort units[8];
                    int n = unicode_units(ft, g, units);
                    pdf_inherit_unicodes(ft, r, units, n);
                }
                g = r;
            }
            gt[out++] = (pdc_ushort) g;
            i++;
            continue;
        }
        bool done = false;
        for (int s = 0; s < lk.ligsetcount && !done; s++) {
            const tt_ligset &ls = lk.ligsets[s];
            if (ls.firstglyph != g)
                continue;
            for (int k = 0; k < ls.nligatures && !done; k++) {
                const tt_ligature &l = ls.ligatures[k];
                // ncomponents leaves out the first glyph. With len 3 and i 0, a ligature of three
                // glyphs has 2 components and fits, since 0 + 2 < 3; one with 3 components
                // doesn't. The first match in table order wins, even if a longer one follows.
                if (i + l.ncomponents >= len || l.ligglyph >= ng)
                    continue;
                bool match = true;
                for (int c = 0; c < l.ncomponents && match; c++)
                    match = gt[i + 1 + c] == l.components[c];
                if (!match)
                    continue;
                pdc_logg_cond(pdc, 3, trc_text,
                              "\t\tat GID text position %d: GID%4d (U+%04X) + %d glyphs "
                              "substituted by GID %d (U+%04X)\n",
                              i, g, uv_of(ft, g), l.ncomponents, l.ligglyph,
                              uv_of(ft, l.ligglyph));
                if (is_pua(uv_of(ft, l.ligglyph)) && l.ncomponents + 1 < 8) {
                    pdc_ushort units[8];
                    int n = 0;
                    // Joins the units of the first glyph and its components in text order, up to
                    // 8. This must come before the ligature is stored, which may overwrite gt[i].
                    for (int c = 0; c <= l.ncomponents && n < 8; c++) {
                        pdc_ushort u[8];
                        int m = unicode_units(ft, gt[i + c], u);
                        for (int j = 0; j < m && n < 8; j++)
                            units[n++] = u[j];
                    }
                    pdf_inherit_unicodes(ft, l.ligglyph, units, n);
                }
                gt[out++] = l.ligglyph;
                i += 1 + l.ncomponents;
                done = true;
            }
        }
        if (!done)
            gt[out++] = gt[i++];
    }
    return out;
}

// Lookups run in ascending order, each on the output of the one before, so a later lookup can
// match what an earlier one produced. With maxlookup -1 the text stays as it is.
int pdf_apply_font_features(PDF *p, pdf_font *font, int maxlookup, pdc_ushort *gt, int len)
{
    for (int l = 0; l <= maxlookup; l++)
        len = pdf_substitute_glyphid(p, font, l, gt, len);
    return len;
}

// The strings act in order on the set already in the options: a reset followed by a keyword leaves
// that keyword on, while the reverse order drops it.
void pdf_get_text_features(PDF *p, pdf_text_options *to, char **strings, int n)
{
    for (int i = 0; i < n; i++) {
        const char *w = strings[i];
        int code = fnt_get_feature_keycode(w);
        // Code 0 empties the whole set, flag bits included. Null and empty strings are kept out
        // and end in the error below.
        if (code == 0 && w != nullptr && *w != 0) {
            std::memset(to->features, 0, sizeof to->features);
            setbit(to->features, FNT_FEATURE_VERT);
        } else if (code > 0) {
            // Tested before the "no" prefix, so a keyword that itself begins with "no" is taken as
            // a feature. The prefix form needs at least 6 characters, as in "noliga".
            setbit(to->features, code);
        } else if (w != nullptr && std::strlen(w) > 5 && std::strncmp(w, "no", 2) == 0 &&
                   fnt_get_feature_keycode(w + 2) > 0) {
            clearbit(to->features, fnt_get_feature_keycode(w + 2));
        } else {
            pdc_error<PDC_E_OPT_BAD_KEYWORD>(p->core, "features", w != nullptr ? w : "");
        }
    }
    setbit(to->features, 0);
}

void pdf_get_text_layout_options(PDF *p, pdf_text_options *to, pdc_resopt *resopts)
{
    char **sv = nullptr;
    int n = pdc_get_optvalues("features", resopts, nullptr, &sv);
    if (n > 0) {
        pdf_get_text_features(p, to, sv, n);
        // Must follow the parsing, because a reset in the list clears this bit too.
        setbit(to->features, FNT_FEATURE_GIVEN);
    }
    // One row per keyword option: its name, its bit in the options' mask, the field it fills and
    // the function that maps its value to a code.
    struct {
        const char *key;
        int sel;
        int *field;
        int (*lookup)(const char *);
    } const kw[] = {{"script", to_script, &to->script, fnt_get_script_keycode},
                    {"language", to_language, &to->language, fnt_get_language_keycode}};
    for (const auto &k : kw) {
        if (pdc_get_optvalues(k.key, resopts, nullptr, &sv) == 0)
            continue;
        int code = k.lookup(sv[0]);
        if (code == PDC_NO_KEYCODE)
            pdc_error<PDC_E_OPT_BAD_KEYWORD>(p->core, k.key, sv[0]);
        *k.field = code;
        to->mask |= PDF_TO_BIT(k.sel);
        setbit(to->features, 0);
    }
}

void pdf_inherit_unicodes(fnt_font *ft, int gid, const pdc_ushort *units, int n)
{
    // Without units nothing is recorded, and the list array is not allocated for it.
    if (n <= 0)
        return;
    if (ft->puagids == nullptr)
        fnt_alloc_arrays(ft, FNT_MASK_PUAGIDS);
    fnt_insert_puagid(ft, gid, units, n);
}
