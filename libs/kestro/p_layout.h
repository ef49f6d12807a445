/* The complex-script layout engine: a font instance that hands a font
 * slot's layout tables, units per em, character-to-glyph mapping and
 * advances to the engine, and an engine made for a font, script and
 * language that lays out characters into glyphs, character indices and
 * positions (p_layout.cpp, over HarfBuzz). Positions are in thousandths of
 * the em, y down, in visual order. The script's required features are
 * applied, and the font's kerning when the typographic flags ask for it;
 * ligatures are the library's own work. */
#ifndef P_LAYOUT_H
#define P_LAYOUT_H

#include <cstddef>
#include <cstdint>

#include "p_intern.h"

struct pdf_font;
struct tt_file_s;

class pdf_le_font {
public:
    pdf_le_font(PDF *p, int slot, tt_file_s *ttf, const pdc_byte *gsub, size_t gsublen);
    virtual ~pdf_le_font();
    pdf_le_font(const pdf_le_font &) = delete;
    pdf_le_font &operator=(const pdf_le_font &) = delete;

    /* GDEF, GPOS, GSUB, mort, morx; null (and a log line) for others */
    virtual const void *getFontTable(uint32_t tag, size_t *length) const;
    virtual int getUnitsPerEM() const { return unitsPerEm; }
    virtual uint32_t mapCharToGlyph(uint32_t ch) const;
    /* the slot's width in thousandths of the em; 0 beyond the glyphs */
    virtual float getGlyphAdvance(uint32_t glyph) const;
    virtual bool getGlyphPoint(uint32_t, int, float *, float *) const { return false; }
    virtual float getXPixelsPerEm() const { return pixelsPerEm; }
    virtual float getYPixelsPerEm() const { return pixelsPerEm; }
    virtual float getScaleFactorX() const { return 1.0f; }
    virtual float getScaleFactorY() const { return 1.0f; }
    virtual int getAscent() const { return ascent; }
    virtual int getDescent() const { return descent; }
    virtual int getLeading() const { return leading; }

    int glyphCount() const;
    int fontSlot() const { return fontslot; }

private:
    struct Table {
        pdc_byte *data = nullptr;
        size_t length = 0;
        bool owned = false;
    };
    enum { GDEF, GPOS, GSUB, MORT, MORX, NTABLES };
    PDF *p;
    int fontslot;
    Table tables[NTABLES];
    float pixelsPerEm = 1000;
    int unitsPerEm = 1000;
    int ascent = 0, descent = 0, leading = 0;
};

pdf_le_font *pdf_le_font_open(PDF *p, int slot, tt_file_s *ttf, const pdc_byte *gsub,
                              size_t gsublen);
void pdf_le_font_close(pdf_le_font *font);

/* typographic flags of pdf_le_create */
#define PDF_LE_KERNING 1

/* status: 0 success, > 0 failure (as the engine's error codes) */
struct pdf_le_engine;
pdf_le_engine *pdf_le_create(const pdf_le_font *font, int script, int language, int typoflags,
                             int *status);
/* lays out chars[offset .. offset+count) with the whole text as context;
 * the number of glyphs */
int pdf_le_layoutChars(pdf_le_engine *engine, const pdc_ushort *chars, int offset, int count,
                       int max, bool rtl, float x, float y, int *status);
int pdf_le_getGlyphCount(pdf_le_engine *engine, int *status);
void pdf_le_getGlyphs(pdf_le_engine *engine, int32_t glyphs[], int *status);
/* indices into the run's characters (0 is the run's first): the first
 * character of each glyph's cluster, the characters up to the next
 * cluster's first belonging to it */
void pdf_le_getCharIndices(pdf_le_engine *engine, int32_t charIndices[], int *status);
/* per glyph, the first of the characters it was formed from (the
 * characters up to the next greater index of the run belong to it); the
 * cluster's first character where the engine could not tell */
void pdf_le_getSourceIndices(pdf_le_engine *engine, int32_t sourceIndices[], int *status);
/* x and y per glyph and one pair for the end */
void pdf_le_getGlyphPositions(pdf_le_engine *engine, float positions[], int *status);
void pdf_le_reset(pdf_le_engine *engine);
void pdf_le_close(pdf_le_engine *engine);

#endif
