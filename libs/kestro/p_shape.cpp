/* Complex-script shaping: which fonts can be shaped, their layout records,
 * and the layout of a glyph-id text: back to Unicode with font runs, bidi
 * runs in visual order, each run laid out by the engine, the glyphs with
 * their x adjustments and y offsets as the new glyph-id text. */
#include "p_shape.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ft_otlayout.h"
#include "ft_truetype.h"
#include "p_fitopt.h"
#include "p_font_feature.h"
#include "p_text.h"
#include "pc_chartabs.h"
#include "pc_logging.h"
#include "pc_util.h"

// The numbers are chosen by pdf_calculate_icu_textlayout, which maps ICU's direction of the whole
// text to them for the log.
const pdc_keyconn pdf_rundir_keylist[] = {{"LTR", 0}, {"RTL", 1}, {"Mixed", 2}, {nullptr, 0}};

// Returns ICU's script code of a character. A failed lookup or a code outside 0 to 255 becomes 0,
// the common script, so the result can index the table of 256 counters in
// pdf_calculate_icu_textlayout.
int pdf_get_scriptcode(int uv)
{
    UErrorCode err = U_ZERO_ERROR;
    int sc = (int) uscript_getScript((UChar32) uv, &err);
    return U_FAILURE(err) || sc < 0 || sc > 255 ? 0 : sc;
}

// Attaches a layout record to a font that meets the conditions in ok. A font that doesn't is an
// error only if FO_READSHAPING is set; otherwise the result is 0 as on success and no record is
// attached. A result of 0 therefore doesn't prove that the font can be shaped:
// pdf_calculate_icu_textlayout tests icufont itself.
int pdf_create_icufont(PDF *p, pdf_font *font, tt_file_s *ttf)
{
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    bool ok = (ft->encoding == PDC_ENC_UNICODE || ft->encoding == PDC_ENC_GLYPHID) &&
              font->opt.monospace <= 0 && !ttf->glyphlet && !ft->vertical &&
              (ft->type == fnt_TrueType || ft->type == fnt_CIDFontType2 ||
               ft->type == fnt_Type1C || ft->type == fnt_CIDFontType0);
    if (!ok) {
        if (font->opt.optmask & FO_READSHAPING) {
            pdc_set_errmsg<PDF_E_FONT_NO_MEET>(pdc);
            return PDF_E_FONT_NO_MEET;
        }
        return 0;
    }
    pdc_init_icu(pdc);
    int slot = pdf_find_font_nextslot(p);
    pdc_logg_cond(pdc, 1, trc_font, "\tCreating ICU font instance for font %d (%s)\n", slot,
                  ft->name != nullptr ? ft->name : "");
    auto *rec = new pdf_icufont{};
    // -2 stands for no engine yet, as -1 is already the value for automatic script detection. The
    // engine is created by create_engine when the first text is shaped.
    rec->enginescript = rec->enginelanguage = rec->enginetypoflags = -2;
    rec->instance = pdf_le_font_open(p, slot, ttf, font->gsubdata, (size_t) font->gsublen);
    font->icufont = rec;
    font->ownflags |= FONT_OWN_ICUFONT;
    return 0;
}

// Drops the results of one layout but keeps the engine and the font instance for the next text in
// this font. The lists that pdf_calculate_icu_textlayout puts into the text options point into
// these vectors and must not be used afterwards. unitext and gidtext keep their contents until the
// next layout clears them.
void pdf_cleanup_textlayout(PDF *, pdf_icufont *rec)
{
    if (rec == nullptr)
        return;
    if (rec->bidi != nullptr)
        ubidi_close(rec->bidi);
    rec->bidi = nullptr;
    rec->xadvances.clear();
    rec->yoffsets.clear();
    rec->clusters.clear();
    rec->glyphcluster.clear();
    rec->leadoffset = 0;
    rec->glyphsperchar.clear();
    rec->unitsrc.clear();
    rec->glyphsrc.clear();
    rec->fontruns.clear();
}

// Frees the whole record; null is accepted. The engine was created from the font instance and is
// closed before it.
void pdf_cleanup_icufont(PDF *p, pdf_icufont *rec)
{
    if (rec == nullptr)
        return;
    pdf_cleanup_textlayout(p, rec);
    pdf_le_close(rec->engine);
    pdf_le_font_close(rec->instance);
    delete rec;
}

namespace {

const char *font_name(pdf_font *f) { return f->ft.name != nullptr ? f->ft.name : ""; }

// Makes sure that rec has an engine for this script, language and set of feature flags. The engine
// is kept from text to text and replaced only when one of the three differs. On failure the
// message is set and the result is false.
bool create_engine(PDF *p, pdf_font *font, pdf_icufont *rec, int script, int language,
                   int typoflags)
{
    if (rec->engine != nullptr && rec->enginescript == script &&
        rec->enginelanguage == language && rec->enginetypoflags == typoflags)
        return true;
    pdf_le_close(rec->engine);
    rec->engine = nullptr;
    pdc_logg_cond(p->core, 2, trc_text,
                  "\t\tcreating new ICU layout engine for font %d (%s) with script=%s (%d) and "
                  "language=%s (%d)\n",
                  rec->instance->fontSlot(), font_name(font),
                  fnt_get_script_keyword(script) ? fnt_get_script_keyword(script) : "", script,
                  fnt_get_language_keyword(language) ? fnt_get_language_keyword(language) : "",
                  language);
    int status = 0;
    rec->engine = pdf_le_create(rec->instance, script, language, typoflags, &status);
    if (status > 0 || rec->engine == nullptr) {
        pdc_set_errmsg<PDF_E_CANT_INITIALIZE_SHAPING>(p->core,
                                                      pdc_errprintf(p->core, "%d", status));
        return false;
    }
    rec->enginescript = script;
    rec->enginelanguage = language;
    rec->enginetypoflags = typoflags;
    return true;
}

// The glyph's width from the font's table, or the default width if there is no table or the id
// lies outside it. render_font_run subtracts it from the engine's advance and takes a width of 0
// as the sign of a mark glyph.
double glyph_width(pdf_font *font, int gid)
{
    const fnt_font *ft = &font->ft;
    if (ft->widths != nullptr && gid >= 0 && gid < ft->numglyphs)
        return ft->widths[gid];
    return ft->defWidth;
}


// What the run functions share while one text is laid out. rec belongs to the master font and
// collects the results of all runs, even of those shaped with a fallback font's engine.
struct Layout {
    PDF *p;
    pdf_font *master;
    pdf_icufont *rec;
    pdf_text_options *to;
    int flags;
    int typoflags;
};

/* a text in reverse, surrogate pairs kept */
void reverse_text(std::vector<pdc_ushort> &t)
{
    std::reverse(t.begin(), t.end());
    // The reversal leaves each surrogate pair with its low half first, so the halves are swapped
    // back: A D83D DE00 becomes DE00 D83D A and then D83D DE00 A.
    for (size_t i = 0; i + 1 < t.size(); i++)
        if (t[i] >= 0xDC00 && t[i] <= 0xDFFF && t[i + 1] >= 0xD800 && t[i + 1] <= 0xDBFF) {
            std::swap(t[i], t[i + 1]);
            i++;
        }
}

/* the canonical composition of a text, to compare readings */
icu::UnicodeString composed(const pdc_ushort *units, size_t n)
{
    // With composition, e followed by U+0301 equals U+00E9, so a difference of this kind alone
    // doesn't lead to replacement text. If ICU reports an error, the text is returned as it came.
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(err);
    icu::UnicodeString s(reinterpret_cast<const UChar *>(units), (int32_t) n);
    if (U_FAILURE(err))
        return s;
    icu::UnicodeString r = nfc->normalize(s, err);
    return U_SUCCESS(err) ? r : s;
}

/* a kept glyph of a cluster: its id, the first character it was formed
 * from (in the layout's text), whether it has no advance of its own */
struct ClusterGlyph {
    int gid;
    int source;
    bool mark;
    double x;                     /* origin in the run, 1/1000 em */
};

bool is_mark_char(int uv)
{
    const int8_t t = u_charType((UChar32) uv);
    return t == U_NON_SPACING_MARK || t == U_COMBINING_SPACING_MARK || t == U_ENCLOSING_MARK;
}

/* What each glyph of a cluster stands for, in the ToUnicode entries of
 * glyphs without a value of their own: the cluster's characters that the
 * glyphs with values of their own don't show.  A character goes to the
 * glyph formed from it; one that the layout merged into another glyph to
 * the nearest glyph before it, a mark to the nearest mark glyph (marks are
 * reordered before they are merged).  Right-to-left text is written in
 * visual order and read back character by character from the right: its
 * glyphs keep their characters in visual order. */
void note_cluster_texts(Layout &L, pdf_font *font, size_t first,
                        const std::vector<std::vector<ClusterGlyph>> &glyphs)
{
    PDF *p = L.p;
    pdf_icufont *rec = L.rec;
    // shown marks the characters that a glyph with a value of its own displays, starts those that
    // some glyph was formed from. Both count from the start of the cluster, while the source of a
    // glyph counts from the start of the whole text.
    std::vector<bool> shown, starts;
    std::vector<const ClusterGlyph *> standins;
    std::vector<std::vector<pdc_ushort>> formed;
    // rec->clusters also holds the clusters of earlier runs; glyphs covers only this run, so its
    // entry 0 belongs to cluster first.
    for (size_t c = first; c < rec->clusters.size(); c++) {
        const pdf_textcluster &cl = rec->clusters[c];
        const pdc_ushort *text = rec->unitext.data() + cl.text;
        shown.assign((size_t) cl.length, false);
        starts.assign((size_t) cl.length, false);
        standins.clear();
        for (const ClusterGlyph &g : glyphs[c - first]) {
            const int at = g.source - cl.text;
            if (at >= 0 && at < cl.length)
                starts[(size_t) at] = true;
            if (!pdf_glyph_has_own_text(p, font, g.gid)) {
                standins.push_back(&g);
                continue;
            }
            const int uv = pdf_text_unicode(p, font, g.gid);
            for (int i = 0; i < cl.length; i++) {
                int u = text[i];
                if (u >= 0xD800 && u <= 0xDBFF && i + 1 < cl.length)
                    u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                // A glyph ticks off one character at most, the first equal one not yet taken, so
                // that two equal characters need two glyphs to count as shown.
                if (u == uv && !shown[(size_t) i]) {
                    shown[(size_t) i] = true;
                    if (u > 0xFFFF)
                        shown[(size_t) i + 1] = true;
                    break;
                }
            }
        }
        if (standins.empty())
            continue;
        // owner relies on source order to stop at the first glyph beyond the character. The stable
        // sort keeps glyphs with the same source in layout order, and the last of them receives
        // the characters.
        std::stable_sort(standins.begin(), standins.end(),
                         [](const ClusterGlyph *a, const ClusterGlyph *b) {
                             return a->source < b->source;
                         });
        bool anymark = false;
        for (const ClusterGlyph *g : standins)
            anymark = anymark || g->mark;
        /* the nearest glyph at or before the character, of the kind asked */
        auto owner = [&](int i, bool marks) {
            // With glyphs formed at 0 and 3, characters 0 to 2 go to the first glyph and the rest
            // to the second. If all candidates lie after the character, the first one is taken.
            // The result is a valid index because standins isn't empty here and marks is requested
            // only when anymark is true.
            int best = -1;
            for (size_t s = 0; s < standins.size(); s++) {
                if (marks && !standins[s]->mark)
                    continue;
                if (standins[s]->source - cl.text <= i || best < 0)
                    best = (int) s;
                if (standins[s]->source - cl.text > i)
                    break;
            }
            return best;
        };
        formed.assign(standins.size(), {});
        for (int i = 0; i < cl.length; i++) {
            if (shown[(size_t) i])
                continue;
            // Only a merged mark looks for a mark glyph. A mark that a glyph was formed from finds
            // that glyph by its position.
            const bool merged = !starts[(size_t) i];
            const int s = owner(i, merged && anymark && is_mark_char(text[i]));
            formed[(size_t) s].push_back(text[i]);
        }
        for (size_t s = 0; s < standins.size(); s++) {
            std::vector<pdc_ushort> &f = formed[s];
            if (f.empty()) {
                /* glyphs that draw one character together */
                const int at = std::max(0, standins[s]->source - cl.text);
                if (at < cl.length)
                    f.push_back(text[at]);
            }
            if (cl.rtl)
                reverse_text(f);
            pdf_note_shaped_text(p, font, standins[s]->gid, f.data(), (int) f.size());
        }
    }
}

/* A cluster whose glyphs don't read as its characters (canonically) gets
 * its text as replacement text: a glyph reused for another character, a
 * character drawn by several glyphs, glyphs in another order than the
 * characters.  The glyphs are read in visual order, right-to-left text
 * from the right, left-to-right glyphs by where they lie. */
void check_clusters(Layout &L, pdf_font *font, size_t first,
                    const std::vector<std::vector<ClusterGlyph>> &glyphs)
{
    pdf_icufont *rec = L.rec;
    pdc_ushort units[32];
    std::vector<pdc_ushort> reading;
    for (size_t c = first; c < rec->clusters.size(); c++) {
        pdf_textcluster &cl = rec->clusters[c];
        reading.clear();
        for (const ClusterGlyph &g : glyphs[c - first]) {
            const int nu = pdf_code2uvlist(L.p, font, g.gid, units, pdc_false);
            reading.insert(reading.end(), units, units + nu);
        }
        if (cl.rtl)
            reverse_text(reading);
        const pdc_ushort *want = rec->unitext.data() + cl.text;
        // Equal units settle the matter without normalization; only differing texts are composed
        // and compared.
        const bool same = reading.size() == (size_t) cl.length &&
                          std::equal(reading.begin(), reading.end(), want);
        cl.actualtext = !same && composed(reading.data(), reading.size()) !=
                                     composed(want, (size_t) cl.length);
        /* readers take left-to-right glyphs from the left: one that lies
         * left of the glyph before it reads out of turn */
        const std::vector<ClusterGlyph> &g = glyphs[c - first];
        // The tolerance is 1/1000 em: after a glyph at 500, one at 499.5 still reads in turn, one
        // at 400 doesn't. Clusters mapped without an engine have a single glyph and never enter
        // the loop.
        for (size_t k = 1; !cl.rtl && !cl.actualtext && k < g.size(); k++)
            cl.actualtext = g[k].x < g[k - 1].x - 1;
        if (cl.actualtext && pdc_logg_is_enabled(L.p->core, 3, trc_text))
            pdc_logg(L.p->core, "\t\t\tcluster %d (%d characters at %d): replacement text\n",
                     (int) c, cl.length, cl.text);
    }
}

/* one font run [start, limit) in the given direction */
bool render_font_run(Layout &L, int start, int limit, int fallback, bool rtl)
{
    PDF *p = L.p;
    pdc_core *pdc = p->core;
    pdf_icufont *rec = L.rec;
    pdf_font *font = L.master;
    pdf_icufont *frec = rec;
    // A fallback font is shaped with its own record and engine, but the glyphs are stored in the
    // master's record. If its engine can't be created, a warning is given and the characters are
    // mapped one by one below, so the rest of the text is still shaped.
    if (fallback >= 0) {
        font = pdf_get_font(p, L.master->fallbacks[fallback].font);
        frec = (pdf_icufont *) font->icufont;
        if (frec != nullptr &&
            !create_engine(p, font, frec, L.to->script, L.to->language, L.typoflags)) {
            pdc_warning<PDF_E_CANT_INITIALIZE_SHAPING>(pdc, pdc_errprintf(pdc, "%d", 1));
            frec = nullptr;
        }
    }
    pdc_logg_cond(pdc, 2, trc_text,
                  "\t\t\t[%d] font %d (%s): start = %d, limit = %d, direction = %s\n",
                  (int) rec->gidtext.size(), fallback, font_name(font), start, limit,
                  rtl ? "RTL" : "LTR");
    const int ng = font->ft.numglyphs;
    const pdc_ushort *text = rec->unitext.data();
    const int textlen = (int) rec->unitext.size();
    const double ydir = pdf_get_ydirection(p);
    const bool tflow = (L.flags & PDF_SHAPE_TEXTFLOW) != 0;
    // Appends a glyph with its adjustments. gidtext, xadvances, yoffsets and glyphcluster must
    // grow in step, and for a textflow glyphsrc too. A glyph of a fallback font is preceded by a
    // marker, 65535 for fallback 0, 65534 for fallback 1, and the marker gets entries of its own
    // with zero adjustments to keep the lists aligned.
    auto push = [&](int gid, double xa, double yo, int src, int cluster) {
        if (fallback >= 0) {
            rec->gidtext.push_back((pdc_ushort) (65535 - fallback));
            rec->xadvances.push_back(0);
            rec->yoffsets.push_back(0);
            rec->glyphcluster.push_back(cluster);
            if (tflow)
                rec->glyphsrc.push_back(src);
        }
        rec->gidtext.push_back((pdc_ushort) gid);
        rec->xadvances.push_back(xa);
        rec->yoffsets.push_back(yo);
        rec->glyphcluster.push_back(cluster);
        if (tflow)
            rec->glyphsrc.push_back(src);
    };
    /* the glyphs of each cluster with their source indices, to tell what
     * each stands for and whether they read as the cluster's text */
    const size_t firstcluster = rec->clusters.size();
    std::vector<std::vector<ClusterGlyph>> clusterglyphs;
    // Opens a cluster in the record and a glyph list beside it: entry i of clusterglyphs belongs
    // to cluster firstcluster + i of the record. The two must be extended together.
    auto new_cluster = [&](int text, int length) {
        rec->clusters.push_back({text, length, rtl ? 1 : 0, 0});
        clusterglyphs.emplace_back();
        return (int) rec->clusters.size() - 1;
    };

    if (frec == nullptr || frec->engine == nullptr) {
        /* a font that can't be shaped: characters mapped one by one */
        for (int i = start; i < limit; i++) {
            const int src = i;
            int uv = text[i];
            if (uv >= 0xD800 && uv <= 0xDBFF && i + 1 < limit) {
                uv = 0x10000 + ((uv - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                i++;
            }
            int gid = pdf_unicode2gid(p, font, uv, 0);
            // A character without a glyph leaves no trace in the output, neither a cluster nor a
            // glyph.
            if (gid != 0) {
                // For a surrogate pair i already stands on the low half, so the length comes out
                // as 2, otherwise as 1.
                const int c = new_cluster(src, i + 1 - src);
                clusterglyphs.back().push_back({gid, src, glyph_width(font, gid) == 0, 0});
                push(gid, 0, 0, src, c);
            }
        }
        note_cluster_texts(L, font, firstcluster, clusterglyphs);
        check_clusters(L, font, firstcluster, clusterglyphs);
        return true;
    }
    int status = 0;
    // The engine is given the whole text and the run's range in it, not a copy of the run. The
    // indices it returns count from the start of the run, so start has to be added to reach a
    // character of unitext.
    int n = pdf_le_layoutChars(frec->engine, text, start, limit - start, textlen, rtl, 0, 0,
                               &status);
    if (status > 0) {
        pdc_set_errmsg<PDF_E_TEXT_SHAPING_FAILED>(pdc, pdc_errprintf(pdc, "%d", status));
        return false;
    }
    std::vector<int32_t> glyphs((size_t) n), idx((size_t) n), fine((size_t) n);
    // Holds x and y of each glyph and one more pair for the pen after the last glyph. The advance
    // of glyph k is taken from pairs k and k + 1, so the last glyph needs the extra pair.
    std::vector<float> pos(2 * (size_t) n + 2);
    pdf_le_getGlyphs(frec->engine, glyphs.data(), &status);
    pdf_le_getCharIndices(frec->engine, idx.data(), &status);
    pdf_le_getSourceIndices(frec->engine, fine.data(), &status);
    pdf_le_getGlyphPositions(frec->engine, pos.data(), &status);
    pdc_logg_cond(pdc, 3, trc_text, "\t\t\tICU glyph text result:\n");
    if (L.flags & PDF_SHAPE_TEXTFLOW) {
        for (int k = 0; k < n; k++) {
            int src = start + idx[(size_t) k];
            // Counting stops at 254 because 255 is the value that pdf_calculate_icu_textlayout
            // sets for the font's space glyph.
            if (glyphs[(size_t) k] != 0 && glyphs[(size_t) k] < ng && src >= 0 &&
                src < (int) rec->glyphsperchar.size() && rec->glyphsperchar[(size_t) src] < 254)
                rec->glyphsperchar[(size_t) src]++;
        }
    }
    /* the characters of each cluster: from its index to the next one; of
     * each glyph: from its source index to the next one, within its
     * cluster */
    std::vector<int32_t> starts(idx.begin(), idx.end());
    // Several glyphs can share an index, and in right-to-left text the indices need not rise.
    // Sorted and without duplicates, each index is followed by the start of the next cluster.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::vector<int32_t> fstarts(fine.begin(), fine.end());
    std::sort(fstarts.begin(), fstarts.end());
    fstarts.erase(std::unique(fstarts.begin(), fstarts.end()), fstarts.end());
    const int runlen = limit - start;
    // With starts 0, 2 and 3 in a run of 5 characters, the cluster at 0 ends at 2, and the one at
    // 3 ends at 5, the end of the run.
    auto next_after = [runlen](const std::vector<int32_t> &v, int32_t x) {
        auto it = std::upper_bound(v.begin(), v.end(), x);
        return it != v.end() ? (int) *it : runlen;
    };
    int curidx = -1, curcluster = -1;
    bool firstkept = true;
    for (int k = 0; k < n; k++) {
        int gid = glyphs[(size_t) k];
        const int ci = idx[(size_t) k];
        int src = start + ci;
        int ch = src >= 0 && src < textlen ? text[src] : 0;
        pdc_logg_cond(pdc, 3, trc_text, "\t\t\t[%3d] GID%5d: xpos = %g, ypos = %g", k, gid,
                      pos[2 * (size_t) k], pos[2 * (size_t) k + 1]);
        // Only glyph ids that the font has and indices inside the run are kept. Characters that
        // pdc_is_linebreaking_relchar accepts are left out as well, except the no-break space. A
        // skipped glyph gets no cluster and no entry in the lists.
        if (gid == 0 || gid >= ng || ci < 0 || ci >= runlen ||
            (ch != 0x00A0 && ch < 0x10000 && pdc_is_linebreaking_relchar(ch, pdc_true))) {
            pdc_logg_cond(pdc, 3, trc_text, " charindex = %d [U+%04X] - skip\n", src, ch);
            continue;
        }
        const int cend = next_after(starts, ci);
        // Successive glyphs with the same index share a cluster. curidx starts at -1, an index
        // that no kept glyph has, so the first kept glyph opens one.
        if (ci != curidx) {
            curidx = ci;
            curcluster = new_cluster(src, cend - ci);
        }
        int fs = fine[(size_t) k];
        // A source outside the cluster would tie the glyph to characters of another one, so the
        // cluster's first character takes its place.
        if (fs < ci || fs >= cend)
            fs = ci;
        clusterglyphs.back().push_back(
            {gid, start + fs, glyph_width(font, gid) == 0, pos[2 * (size_t) k]});
        /* the run starts at the pen; its first glyph may lie off it */
        if (firstkept) {
            firstkept = false;
            // An x adjustment takes effect after its glyph, so the offset of the run's first glyph
            // goes to the glyph before it or, at the start of the text, into leadoffset for
            // pdf_get_textlayout_lead. This must happen before push, while back() is still the
            // entry of the previous glyph.
            const double off = pos[2 * (size_t) k];
            if (std::fabs(off) >= 1e-6) {
                if (!rec->xadvances.empty())
                    rec->xadvances.back() += off;
                else
                    rec->leadoffset = off;
            }
        }
        double w = glyph_width(font, gid);
        // The adjustment is the engine's advance less the font's width: positions 0 and 480 with a
        // width of 500 give -20.
        double xa = (pos[2 * (size_t) k + 2] - pos[2 * (size_t) k]) - w;
        double yo = -ydir * pos[2 * (size_t) k + 1];
        // Tiny remainders of the float positions become exactly 0, so they don't count as
        // adjustments.
        if (std::fabs(xa) < 1e-6)
            xa = 0;
        if (std::fabs(yo) < 1e-6)
            yo = 0;
        pdc_logg_cond(pdc, 3, trc_text, ", gwidth = %g/%d", w, gid);
        if (xa != 0 || yo != 0)
            pdc_logg_cond(pdc, 3, trc_text, ", xadvance = %.2f, yadvance = %.2f", xa, yo);
        pdc_logg_cond(pdc, 3, trc_text, "\n");
        push(gid, xa, yo, src, curcluster);
    }
    // The results have been copied into local vectors by now, so the engine can drop its own and
    // serve the next run.
    pdf_le_reset(frec->engine);
    note_cluster_texts(L, font, firstcluster, clusterglyphs);
    check_clusters(L, font, firstcluster, clusterglyphs);
    return true;
}

/* a direction run cut at the font runs inside it */
bool render_direction_run(Layout &L, int start, int limit, bool rtl)
{
    // Positions are logical and limits exclusive. Font runs ending at 4 and 9 cut a direction run
    // from 2 to 7 into 2 to 4 and 4 to 7.
    struct Piece {
        int s, e, fb;
    };
    std::vector<Piece> pieces;
    int runstart = 0;
    for (const pdf_fontrun &r : L.rec->fontruns) {
        int s = std::max(start, runstart), e = std::min(limit, r.end);
        if (s < e)
            pieces.push_back({s, e, r.fallback});
        runstart = r.end;
    }
    // Glyphs are stored from left to right, and in right-to-left text the last piece lies
    // leftmost, so it has to be rendered first.
    if (rtl)
        std::reverse(pieces.begin(), pieces.end());
    for (const Piece &pc : pieces)
        if (!render_font_run(L, pc.s, pc.e, pc.fb, rtl))
            return false;
    return true;
}

void append_utf16(std::vector<pdc_ushort> &out, int uv)
{
    // U+1F600 less 0x10000 is 0xF600; its upper bits give D83D and its lower ten bits DE00.
    if (uv > 0xFFFF) {
        out.push_back((pdc_ushort) (0xD800 + ((uv - 0x10000) >> 10)));
        out.push_back((pdc_ushort) (0xDC00 + ((uv - 0x10000) & 0x3FF)));
    } else {
        out.push_back((pdc_ushort) uv);
    }
}

}  // namespace

// Shapes the text in *gidtext and returns the paragraph direction, 0 for left-to-right or 1 for
// right-to-left, or -1 with the message set. On success *gidtext and the lists in to point into
// the font's layout record and last until the next layout with this font or
// pdf_end_textline_shaping. On failure *gidtext and *len are unchanged. The input must not be the
// record's own gidtext, since it is read again after that has been rebuilt.
int pdf_calculate_icu_textlayout(PDF *p, pdc_ushort **gidtext, int *len, int flags,
                                 pdf_fitresults *results, pdf_text_options *to,
                                 pdc_byte **glyphsperchar)
{
    pdc_core *pdc = p->core;
    pdf_font *font = pdf_get_font(p, to->font);
    pdf_icufont *rec = (pdf_icufont *) font->icufont;
    if (rec == nullptr) {
        pdc_set_errmsg<PDF_E_CANT_PERFORM_TEXT_SHAPING_FONT>(pdc, font_name(font));
        return -1;
    }
    if (to->script == 0) {
        pdc_set_errmsg<PDF_E_CANT_PERFORM_TEXT_SHAPING_SCRIPT>(pdc);
        return -1;
    }
    pdf_cleanup_textlayout(p, rec);
    const bool autoscript = to->script == -1;
    std::vector<int> counts(256, 0);

    /* Unicode text and font runs */
    pdc_logg_cond(pdc, 2, trc_text, "\t\tcreating Unicode text\n");
    const pdc_ushort *gt = *gidtext;
    const int n = *len;
    const int ng = font->ft.numglyphs;
    rec->unitext.clear();
    const bool tflow = (flags & PDF_SHAPE_TEXTFLOW) != 0;
    int runfb = -1;
    for (int i = 0; i < n; i++) {
        const int at = i;
        int u = gt[i];
        int fb = -1, uv = 0;
        // A unit above 65279 is a fallback marker if its number belongs to an existing fallback
        // and another unit follows: 65534 means fallback 1, and the next unit is a glyph id in
        // that font.
        if (u > 65535 - 256 && i + 1 < n && 65535 - u < font->nfallbacks) {
            fb = 65535 - u;
            pdf_font *ff = pdf_get_font(p, font->fallbacks[fb].font);
            uv = pdf_gid2unicode(p, ff, gt[++i]);
        } else if (u >= ng && i + 1 < n) {
            // A control pair takes over the font of the current run and so doesn't split it.
            fb = runfb;
            uv = gt[++i];                  /* a control pair: its character */
        } else {
            uv = pdf_gid2unicode(p, font, u);
        }
        // A glyph without a Unicode value is represented by U+FFFD, so it still has a character in
        // the text given to the bidi algorithm and the engine.
        if (uv <= 0)
            uv = 0xFFFD;
        if (fb != runfb) {
            // If the very first glyph comes from a fallback font, there is nothing to close yet,
            // and an empty run would be recorded.
            if (!rec->unitext.empty() || !rec->fontruns.empty()) {
                rec->fontruns.push_back({runfb, (int) rec->unitext.size()});
                pdc_logg_cond(pdc, 3, trc_text, "\t\t\tclose font run %d: index=%2d, limit=%d\n",
                              (int) rec->fontruns.size() - 1, runfb,
                              (int) rec->unitext.size());
            }
            pdc_logg_cond(pdc, 3, trc_text, "\t\t\topen  font run %d: index=%2d, font=%d\n",
                          (int) rec->fontruns.size(), fb,
                          fb >= 0 ? font->fallbacks[fb].font : to->font);
            runfb = fb;
        }
        append_utf16(rec->unitext, uv);
        // resize gives all new units the same index, so both halves of a surrogate pair lead back
        // to the same place in the input.
        if (tflow)
            rec->unitsrc.resize(rec->unitext.size(), at);
        if (autoscript)
            counts[(size_t) pdf_get_scriptcode(uv)]++;
    }
    // Closes the last run. The runs now cover the text without gaps, which render_direction_run
    // needs because it takes the end of one as the start of the next.
    rec->fontruns.push_back({runfb, (int) rec->unitext.size()});
    const int ulen = (int) rec->unitext.size();
    // An empty text returns 0 before *gidtext, *len or results is written.
    if (ulen == 0)
        return 0;

    if (autoscript) {
        /* the script with the most characters, common and inherited aside */
        int best = 0;
        // Codes 0 and 1 are common and inherited. With 10 common characters, 3 of script 2 and 5
        // of script 25, best goes from 0 to 2 and then to 25. In a tie the lower code wins.
        for (int s = 2; s < 256; s++)
            if (counts[(size_t) s] > counts[(size_t) best] || (best == 0 && counts[(size_t) s] > 0))
                best = s;
        // The script found replaces -1 in the caller's options, so another call with the same
        // options doesn't detect it again.
        to->script = counts[(size_t) best] > 0 && best >= 2 ? best : 0;
        const char *kw = fnt_get_script_keyword(to->script);
        pdc_logg_cond(pdc, 2, trc_text, "\t\t\tscript \"%s\" detected\n", kw ? kw : "");
        if (to->script == 0) {
            pdc_set_errmsg<PDF_E_CANT_PERFORM_TEXT_SHAPING_SCRIPT>(pdc);
            return -1;
        }
    }

    UErrorCode err = U_ZERO_ERROR;
    rec->bidi = ubidi_openSized(ulen, 0, &err);
    // The paragraph takes its direction from the first strongly directional character, or
    // left-to-right if it has none. ICU keeps a pointer to the text and doesn't copy it, so
    // unitext must not change while bidi is in use.
    if (U_SUCCESS(err))
        ubidi_setPara(rec->bidi, (const UChar *) rec->unitext.data(), ulen, UBIDI_DEFAULT_LTR,
                      nullptr, &err);
    if (U_FAILURE(err)) {
        pdc_set_errmsg<PDF_E_BIDI_ALGORITHM_FAILED>(pdc, u_errorName(err));
        pdf_cleanup_textlayout(p, rec);
        return -1;
    }
    int level = ubidi_getParaLevel(rec->bidi);
    // Odd embedding levels are right-to-left.
    int direction = level & 1;
    pdc_logg_cond(pdc, 2, trc_text, "\t\tparagraph level = %02X\n", level);
    if (results != nullptr) {
        results->righttoleft = direction;
        // A caller that wants only the direction gets it here, before an engine is needed, and its
        // text stays as it was.
        if (results->logicalonly) {
            pdf_cleanup_textlayout(p, rec);
            return direction;
        }
    }

    /* kerning under shaping is the font's own, applied by the engine */
    const int typoflags = to->kerning ? PDF_LE_KERNING : 0;
    if (!create_engine(p, font, rec, to->script, to->language, typoflags)) {
        pdf_cleanup_textlayout(p, rec);
        return -1;
    }
    if (flags & PDF_SHAPE_TEXTFLOW) {
        // Only the pointer is stored, so the caller's array must live as long as srctext is used.
        rec->srctext = gt;
        rec->srclen = n;
        rec->glyphsperchar.assign((size_t) n, 0);
    }
    rec->gidtext.clear();
    Layout L{p, font, rec, to, flags, typoflags};
    UBiDiDirection dir = ubidi_getDirection(rec->bidi);
    pdc_logg_cond(pdc, 2, trc_text, "\t\t%s run direction\n\t\t%d font runs\n",
                  pdc_get_keyword(dir == UBIDI_MIXED ? 2 : (dir == UBIDI_RTL ? 1 : 0),
                                  pdf_rundir_keylist),
                  (int) rec->fontruns.size());
    bool ok = true;
    if (dir == UBIDI_MIXED) {
        int nruns = ubidi_countRuns(rec->bidi, &err);
        // Visual runs are numbered from left to right, so appending them in this order puts the
        // glyphs in display order. start and length still refer to logical positions in unitext.
        for (int r = 0; ok && r < nruns; r++) {
            int32_t start = 0, length = 0;
            UBiDiDirection d = ubidi_getVisualRun(rec->bidi, r, &start, &length);
            pdc_logg_cond(pdc, 2, trc_text, "\t\t[%d] start = %d, length = %d, direction = %s\n",
                          r, start, length, d == UBIDI_RTL ? "RTL" : "LTR");
            ok = render_direction_run(L, start, start + length, d == UBIDI_RTL);
        }
    } else {
        ok = render_direction_run(L, 0, ulen, dir == UBIDI_RTL);
    }
    if (!ok) {
        pdf_cleanup_textlayout(p, rec);
        return -1;
    }
    /* glyphs per character: the font's space glyph counts as 255 */
    if ((flags & PDF_SHAPE_TEXTFLOW) && glyphsperchar != nullptr) {
        for (int i = 0; i < n; i++)
            if (gt[i] == font->spacegid)
                rec->glyphsperchar[(size_t) i] = 255;
        *glyphsperchar = rec->glyphsperchar.data();
    }
    *gidtext = rec->gidtext.data();
    *len = (int) rec->gidtext.size();
    to->xadvancelist = rec->xadvances.data();
    to->nxadvancelist = (int) rec->xadvances.size();
    to->yadvancelist = rec->yoffsets.data();
    to->nyadvancelist = (int) rec->yoffsets.size();
    if (!(flags & PDF_SHAPE_TEXTFLOW)) {
        to->clusterlist = rec->glyphcluster.data();
        to->nclusterlist = (int) rec->glyphcluster.size();
        to->clusters = rec->clusters.data();
        to->clustertext = rec->unitext.data();
    }
    return direction;
}

// Returns the distance of the text's first glyph from the pen, or 0 if the font is invalid or has
// no layout record. It must be read before pdf_end_textline_shaping, which sets it back to 0.
double pdf_get_textlayout_lead(PDF *p, const pdf_text_options *to)
{
    if (to->font < 0 || !pdf_isvalid_font(p, to->font))
        return 0;
    const pdf_icufont *rec = static_cast<const pdf_icufont *>(pdf_get_font(p, to->font)->icufont);
    return rec != nullptr ? rec->leadoffset : 0;
}

// Shapes one line of text with the results and lifetimes of pdf_calculate_icu_textlayout. Of the
// flags only PDF_SHAPE_TEXTFLOW is passed on, and the glyph counts per character are not handed
// out.
int pdf_shape_textline(PDF *p, pdf_text_options *to, pdc_ushort **gidtext, int *gidlen,
                       int flags, pdf_fitresults *results)
{
    return pdf_calculate_icu_textlayout(p, gidtext, gidlen, flags & PDF_SHAPE_TEXTFLOW, results,
                                        to, nullptr);
}

// Ends the use of a layout from pdf_shape_textline. The lists in to point into the record cleared
// here, so they are reset along with it, even when the font is no longer valid.
void pdf_end_textline_shaping(PDF *p, pdf_text_options *to)
{
    if (to->font >= 0 && pdf_isvalid_font(p, to->font))
        pdf_cleanup_textlayout(p, static_cast<pdf_icufont *>(pdf_get_font(p, to->font)->icufont));
    pdf_reset_advancelists(to);
}
