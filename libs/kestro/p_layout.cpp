/* The complex-script layout engine over HarfBuzz: a face whose tables the
 * font instance supplies, font functions that map characters and give
 * advances through the font slot, and a shaping call that asks for the
 * script's required features and, with the kerning flag, the font's
 * kerning.  A second pass at the finest cluster level tells which
 * characters each glyph was formed from. */
#include "p_layout.h"

#include <hb-ot.h>
#include <hb.h>

#include <cstring>
#include <utility>
#include <vector>

#include "ft_otlayout.h"
#include "ft_truetype.h"
#include "p_font.h"
#include "pc_logging.h"

namespace {

// Packs the first four characters with the first in the highest byte, the layout of HarfBuzz's own
// tags, so "GSUB" becomes 0x47535542. It reads exactly four characters, so a shorter keyword has
// to be padded first.
uint32_t tag_of(const char *t)
{
    return ((uint32_t) (pdc_byte) t[0] << 24) | ((uint32_t) (pdc_byte) t[1] << 16) |
           ((uint32_t) (pdc_byte) t[2] << 8) | (pdc_byte) t[3];
}

// Each position is also an index into pdf_le_font::tables, so the order must agree with the GSUB
// constant and the number of entries with NTABLES.
const char *const kTags[] = {"GDEF", "GPOS", "GSUB", "mort", "morx"};

}  // namespace

// ttf is only read here and no pointer to it is kept. A gsub passed in is borrowed, so it must
// live as long as this object.
pdf_le_font::pdf_le_font(PDF *pdf, int slot, tt_file_s *ttf, const pdc_byte *gsub,
                         size_t gsublen)
    : p(pdf), fontslot(slot)
{
    pdc_core *pdc = p->core;
    if (ttf->unitsperem != 0)
        unitsPerEm = ttf->unitsperem;
    if (ttf->hhea != nullptr) {
        ascent = ttf->hhea->ascender;
        descent = ttf->hhea->descender;
        leading = ttf->hhea->lineGap;
    }
    /* private copies: the font image may change after loading */
    size_t size = ttf->image != nullptr ? (size_t) (ttf->imageend - ttf->image) : 0;
    for (int i = 0; i < NTABLES; i++) {
        // A caller's GSUB takes the place of the one in the font image. It is not marked as owned,
        // so the destructor leaves it alone.
        if (i == GSUB && gsub != nullptr) {
            tables[i].data = const_cast<pdc_byte *>(gsub);
            tables[i].length = gsublen;
            continue;
        }
        int idx = fnt_tt_tag2idx(ttf, kTags[i]);
        if (idx < 0 || ttf->image == nullptr)
            continue;
        const tt_dirent &d = ttf->dir[idx];
        // The offset is tested first, so the subtraction cannot wrap. With an image of 1000 bytes,
        // a table at 900 with length 200 is skipped because 200 exceeds the 100 bytes left.
        if ((size_t) d.offset > size || (size_t) d.length > size - d.offset || d.length == 0)
            continue;
        tables[i].data = (pdc_byte *) pdc_malloc(pdc, d.length, "pdf_le_font");
        std::memcpy(tables[i].data, ttf->image + d.offset, d.length);
        tables[i].length = d.length;
        tables[i].owned = true;
    }
}

pdf_le_font::~pdf_le_font()
{
    for (Table &t : tables)
        if (t.owned)
            pdc_free(p->core, t.data);
}

// The returned bytes stay the property of this object. Tags outside kTags, such as 'cmap', end in
// the log message and a null result with length 0.
const void *pdf_le_font::getFontTable(uint32_t tag, size_t *length) const
{
    for (int i = 0; i < NTABLES; i++) {
        if (tag_of(kTags[i]) != tag)
            continue;
        if (tables[i].data == nullptr)
            break;
        *length = tables[i].length;
        return tables[i].data;
    }
    pdc_logg_cond(p->core, 2, trc_font,
                  "\t\tOpenType font table '%c%c%c%c' requested from ICU not available in font "
                  "%d\n",
                  (char) (tag >> 24), (char) (tag >> 16), (char) (tag >> 8), (char) tag,
                  fontslot);
    *length = 0;
    return nullptr;
}

// A result of 0 means that the font has no glyph for the character; nominal_glyph relies on this.
uint32_t pdf_le_font::mapCharToGlyph(uint32_t ch) const
{
    pdf_font *font = pdf_get_font(p, fontslot);
    return (uint32_t) pdf_unicode2gid(p, font, (int) ch, 0);
}

// The width is handed on unscaled, and h_advance takes it as thousandths of the em. A font without
// a width array gives 0.
float pdf_le_font::getGlyphAdvance(uint32_t glyph) const
{
    const fnt_font *ft = &pdf_get_font(p, fontslot)->ft;
    if ((int) glyph >= ft->numglyphs || ft->widths == nullptr)
        return 0;
    return ft->widths[glyph];
}

int pdf_le_font::glyphCount() const { return pdf_get_font(p, fontslot)->ft.numglyphs; }

pdf_le_font *pdf_le_font_open(PDF *p, int slot, tt_file_s *ttf, const pdc_byte *gsub,
                              size_t gsublen)
{
    return new pdf_le_font(p, slot, ttf, gsub, gsublen);
}

void pdf_le_font_close(pdf_le_font *font) { delete font; }

/* ---------------------------------------------------------------------- */
/* the engine                                                               */

struct pdf_le_engine {
    // Borrowed, not owned: the callbacks call it during shaping, so it must outlive the engine.
    const pdf_le_font *font = nullptr;
    hb_face_t *face = nullptr;
    hb_font_t *hbfont = nullptr;
    hb_buffer_t *buffer = nullptr;
    hb_script_t script = HB_SCRIPT_UNKNOWN;
    hb_language_t language = HB_LANGUAGE_INVALID;
    bool kerning = false;
    int runstart = 0;
    // Results of the last layout, one entry per glyph. The indices and sources count UTF-16 units
    // from the start of the run, not from the start of the text.
    std::vector<int32_t> glyphs, indices, sources;
    // Holds x,y pairs, one for each glyph and a last one for the pen position after the run.
    std::vector<float> positions;
    /* an error of the font instance inside HarfBuzz's calls: the callback
     * answers "nothing" and the error is raised once the call returns */
    pdc_kept_error kept;
};

namespace {

/* The callbacks get the engine; what the font instance raises is kept
 * (see pdf_le_engine::kept). */
hb_blob_t *reference_table(hb_face_t *, hb_tag_t tag, void *user)
{
    auto *e = static_cast<pdf_le_engine *>(user);
    size_t len = 0;
    const void *data = nullptr;
    // An error and a missing table both answer null, which HarfBuzz treats as an empty table. The
    // error must not pass through HarfBuzz's C frames, so it waits in kept.
    if (!e->kept.keep([&] { data = e->font->getFontTable(tag, &len); }) || data == nullptr)
        return nullptr;
    // The blob only points at the font instance's bytes and has no destroy function, so these must
    // stay valid while the face exists.
    return hb_blob_create((const char *) data, (unsigned) len, HB_MEMORY_MODE_READONLY, nullptr,
                          nullptr);
}

hb_bool_t nominal_glyph(hb_font_t *, void *data, hb_codepoint_t unicode, hb_codepoint_t *glyph,
                        void *)
{
    auto *e = static_cast<pdf_le_engine *>(data);
    *glyph = 0;
    e->kept.keep([&] { *glyph = e->font->mapCharToGlyph(unicode); });
    // Reporting glyph 0 as not found lets HarfBuzz try a decomposition of the character before it
    // settles for the missing glyph.
    return *glyph != 0;
}

hb_position_t h_advance(hb_font_t *, void *data, hb_codepoint_t glyph, void *)
{
    auto *e = static_cast<pdf_le_engine *>(data);
    float advance = 0;
    e->kept.keep([&] { advance = e->font->getGlyphAdvance(glyph); });
    // Rounds to whole thousandths, since the cast alone would cut off the fraction: 499.6 becomes
    // 500.
    return (hb_position_t) (advance + 0.5f);
}

hb_font_funcs_t *font_funcs()
{
    // Built once and shared by all engines. This works because the functions hold no engine state;
    // the engine reaches them as the font data set in pdf_le_create.
    static hb_font_funcs_t *funcs = [] {
        hb_font_funcs_t *f = hb_font_funcs_create();
        hb_font_funcs_set_nominal_glyph_func(f, nominal_glyph, nullptr, nullptr);
        hb_font_funcs_set_glyph_h_advance_func(f, h_advance, nullptr, nullptr);
        hb_font_funcs_make_immutable(f);
        return f;
    }();
    return funcs;
}

}  // namespace

// The caller owns the engine and releases it with pdf_le_close. Status 1 means no font and 7 a
// failed allocation, both with a null result; an error of the font instance is raised instead.
pdf_le_engine *pdf_le_create(const pdf_le_font *font, int script, int language, int typoflags,
                             int *status)
{
    *status = 0;
    if (font == nullptr) {
        *status = 1;
        return nullptr;
    }
    auto *e = new pdf_le_engine;
    e->font = font;
    e->kerning = (typoflags & PDF_LE_KERNING) != 0;
    e->face = hb_face_create_for_tables(reference_table, e, nullptr);
    // The em size and glyph count are set by hand because HarfBuzz would otherwise read them from
    // 'head' and 'maxp', which getFontTable does not supply.
    hb_face_set_upem(e->face, (unsigned) font->getUnitsPerEM());
    hb_face_set_glyph_count(e->face, (unsigned) font->glyphCount());
    e->hbfont = hb_font_create(e->face);
    hb_font_set_funcs(e->hbfont, font_funcs(), e, nullptr);
    /* positions in thousandths of the em */
    hb_font_set_scale(e->hbfont, 1000, 1000);
    e->buffer = hb_buffer_create();
    const char *skey = fnt_get_script_keyword(script);
    // Without a usable keyword the script stays unknown, and shape_run lets HarfBuzz guess it from
    // the text.
    e->script = skey != nullptr && script > 0 ? hb_script_from_string(skey, -1)
                                              : HB_SCRIPT_UNKNOWN;
    const char *lkey = fnt_get_language_keyword(language);
    if (lkey != nullptr && language > 0) {
        char tag[5];
        // Cuts the keyword to three characters and pads it with blanks to the four that tag_of
        // reads, so "DEU" becomes "DEU ".
        std::snprintf(tag, sizeof tag, "%-4.3s", lkey);
        e->language = hb_ot_tag_to_language(tag_of(tag));
    }
    if (e->kept.kept()) {
        // The error is moved out first because closing deletes the engine that holds it. Raising
        // it before the close would leak the engine.
        pdc_kept_error kept = std::move(e->kept);
        pdf_le_close(e);
        kept.rethrow();
    }
    // hb_buffer_create does not return null on failure but an inert buffer, so success has to be
    // asked for.
    if (!hb_buffer_allocation_successful(e->buffer)) {
        pdf_le_close(e);
        *status = 7;            /* memory allocation error */
        return nullptr;
    }
    return e;
}

namespace {

/* one shaping of the run into the engine's buffer */
void shape_run(pdf_le_engine *e, const pdc_ushort *chars, int offset, int count, int max,
               bool rtl, hb_buffer_cluster_level_t level)
{
    // Clearing also drops direction, script and language, which is why each pass sets them again.
    hb_buffer_clear_contents(e->buffer);
    hb_buffer_set_cluster_level(e->buffer, level);
    // HarfBuzz gets the whole text, so characters around the run can influence joining at its
    // edges. Clusters therefore count from the start of chars: with offset 4, the run's first
    // character has cluster 4.
    hb_buffer_add_utf16(e->buffer, (const uint16_t *) chars, max, (unsigned) offset, count);
    hb_buffer_set_direction(e->buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (e->script != HB_SCRIPT_UNKNOWN)
        hb_buffer_set_script(e->buffer, e->script);
    if (e->language != HB_LANGUAGE_INVALID)
        hb_buffer_set_language(e->buffer, e->language);
    // Fills in only the properties that are still unset, so an explicit script or language is
    // kept.
    hb_buffer_guess_segment_properties(e->buffer);
    /* ligatures are applied by the library itself; the font's kerning
     * only when asked for, in the order and between the glyphs the font's
     * lookups mean */
    const hb_feature_t features[] = {
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    // Both entries switch a feature off. Passing just the first leaves kerning at HarfBuzz's
    // default, which is on; passing both disables it too.
    hb_shape(e->hbfont, e->buffer, features, e->kerning ? 1 : 2);
    // Errors kept by the callbacks surface here, once HarfBuzz has returned and its own state is
    // consistent.
    e->kept.rethrow();
}

}  // namespace

// Returns the number of glyphs and leaves the results in the engine, where the getters fetch them
// until the next layout or reset.
int pdf_le_layoutChars(pdf_le_engine *e, const pdc_ushort *chars, int offset, int count, int max,
                       bool rtl, float x, float y, int *status)
{
    *status = 0;
    // A negative count has to be refused here, because HarfBuzz would read -1 as "up to the end of
    // the text".
    if (e == nullptr || chars == nullptr || offset < 0 || count < 0 || offset + count > max) {
        *status = 1;            /* illegal argument */
        return 0;
    }
    /* the characters each glyph was formed from: the same glyphs, each
     * keeping the cluster of its own first character */
    shape_run(e, chars, offset, count, max, rtl, HB_BUFFER_CLUSTER_LEVEL_CHARACTERS);
    if (!hb_buffer_allocation_successful(e->buffer)) {
        *status = 7;
        return 0;
    }
    unsigned nf = 0;
    const hb_glyph_info_t *finfo = hb_buffer_get_glyph_infos(e->buffer, &nf);
    e->sources.resize(nf);
    // The glyph numbers are copied because the second pass reuses the buffer and overwrites finfo.
    std::vector<hb_codepoint_t> fglyphs(nf);
    for (unsigned i = 0; i < nf; i++) {
        e->sources[i] = (int32_t) finfo[i].cluster - offset;
        fglyphs[i] = finfo[i].codepoint;
    }

    // This pass supplies the glyphs, positions and indices. Its clusters are merged per grapheme:
    // a base at 0 and its mark at 1, if they stay two glyphs, get indices 0 and 0, while the first
    // pass gave sources 0 and 1.
    shape_run(e, chars, offset, count, max, rtl, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
    if (!hb_buffer_allocation_successful(e->buffer)) {
        *status = 7;
        return 0;
    }
    unsigned n = 0;
    hb_glyph_info_t *info = hb_buffer_get_glyph_infos(e->buffer, &n);
    hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(e->buffer, &n);
    e->glyphs.resize(n);
    e->indices.resize(n);
    e->positions.resize(2 * (size_t) n + 2);
    float penx = x, peny = y;
    for (unsigned i = 0; i < n; i++) {
        // After shaping, the codepoint field holds a glyph number and no longer a character.
        e->glyphs[i] = (int32_t) info[i].codepoint;
        e->indices[i] = (int32_t) info[i].cluster - offset;
        e->positions[2 * i] = penx + (float) pos[i].x_offset;
        // HarfBuzz's y grows upwards but the positions grow downwards, hence the minus: an offset
        // of 20 at pen height 100 gives 80.
        e->positions[2 * i + 1] = peny - (float) pos[i].y_offset;
        penx += (float) pos[i].x_advance;
        peny -= (float) pos[i].y_advance;
    }
    // The end of the run follows the last glyph. Starting at x 0 with advances 500 and 250, the x
    // values are 0, 500 and finally 750.
    e->positions[2 * (size_t) n] = penx;
    e->positions[2 * (size_t) n + 1] = peny;
    /* glyphs that do not match up keep their clusters */
    bool same = nf == n;
    for (unsigned i = 0; same && i < n; i++)
        same = fglyphs[i] == info[i].codepoint;
    // The fallback also ensures that sources has n entries, the size callers give their arrays.
    if (!same)
        e->sources = e->indices;
    return (int) n;
}

int pdf_le_getGlyphCount(pdf_le_engine *e, int *status)
{
    *status = e == nullptr ? 1 : 0;
    return e != nullptr ? (int) e->glyphs.size() : 0;
}

void pdf_le_getGlyphs(pdf_le_engine *e, int32_t glyphs[], int *status)
{
    *status = e == nullptr || glyphs == nullptr ? 1 : 0;
    // The test for empty avoids passing memcpy the null pointer that an empty vector may return.
    if (*status == 0 && !e->glyphs.empty())
        std::memcpy(glyphs, e->glyphs.data(), e->glyphs.size() * sizeof(int32_t));
}

void pdf_le_getCharIndices(pdf_le_engine *e, int32_t charIndices[], int *status)
{
    *status = e == nullptr || charIndices == nullptr ? 1 : 0;
    if (*status == 0 && !e->indices.empty())
        std::memcpy(charIndices, e->indices.data(), e->indices.size() * sizeof(int32_t));
}

void pdf_le_getSourceIndices(pdf_le_engine *e, int32_t sourceIndices[], int *status)
{
    *status = e == nullptr || sourceIndices == nullptr ? 1 : 0;
    if (*status == 0 && !e->sources.empty())
        std::memcpy(sourceIndices, e->sources.data(), e->sources.size() * sizeof(int32_t));
}

// The array needs room for two floats per glyph plus two for the end position, so 6 floats for 2
// glyphs.
void pdf_le_getGlyphPositions(pdf_le_engine *e, float positions[], int *status)
{
    *status = e == nullptr || positions == nullptr ? 1 : 0;
    if (*status == 0)
        std::memcpy(positions, e->positions.data(), e->positions.size() * sizeof(float));
}

// Drops the text and results but keeps face, font, script, language and kerning, so the engine can
// lay out another run.
void pdf_le_reset(pdf_le_engine *e)
{
    if (e == nullptr)
        return;
    hb_buffer_clear_contents(e->buffer);
    e->glyphs.clear();
    e->indices.clear();
    e->sources.clear();
    e->positions.clear();
}

void pdf_le_close(pdf_le_engine *e)
{
    if (e == nullptr)
        return;
    // The engine is deleted last because HarfBuzz's objects hold its address for their callbacks.
    // The pdf_le_font is not closed here; it remains with the caller.
    hb_buffer_destroy(e->buffer);
    hb_font_destroy(e->hbfont);
    hb_face_destroy(e->face);
    delete e;
}
