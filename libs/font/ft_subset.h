/* Font programs rebuilt for embedding: TrueType fonts reduced to the used
 * glyphs (composite closure, glyf/loca, one cmap subtable, advance widths,
 * table directory and checksums) and CFF tables reduced to the used glyphs
 * or converted from name-keyed to CID-keyed form.  Both work on bytes only
 * and raise 7071 "Corrupt TrueType font" for anything that does not lie
 * inside the data they are given. */
#ifndef FT_SUBSET_H
#define FT_SUBSET_H

#include "pc_core.h"

struct fnt_tt_rebuild {
    /* glyph subset: the used-glyph bit set over numglyphs glyphs, which the
     * composite closure extends (nused counts its bits); null: no subset */
    pdc_byte *usedgids;
    int *nused;
    int numglyphs;
    /* one cmap subtable (offset relative to the cmap table) */
    pdc_bool restrictcmap;
    int cmapplatform, cmapencoding;
    pdc_uint32 cmapsuboffset, cmapsublength;
    pdc_bool keeppost;          /* a subset keeps post */
    pdc_bool postnames;         /* ... with its glyph names (else the header) */
    /* advance widths in thousandths of the em (null: hmtx unchanged) */
    const pdc_ushort *widths;
    int defwidth;
};

/* A new TrueType image (pdc_malloc) and its length; every kept table gets
 * its own checksum and head its checkSumAdjustment.  A subset keeps the
 * glyph ids up to the last used glyph and drops the slots after it (unless
 * a cmap subtable it cannot rewrite refers to them); its loca is short
 * where glyf allows, its hmtx holds metrics up to the last used glyph, and
 * its cmap subtable and post names reach the used glyphs only. */
pdc_byte *fnt_rebuild_tt(pdc_core *pdc, const pdc_byte *img, size_t len, fnt_tt_rebuild *rb,
                         size_t *newlen);

struct fnt_cff_rebuild {
    const pdc_byte *usedgids;   /* null: every glyph */
    int numglyphs;              /* glyphs of the used-glyph set */
    pdc_bool tocid;             /* a name-keyed font becomes CID-keyed */
    int cidcount;               /* CIDCount of a converted font */
    pdc_bool gidcids;           /* the PDF's CIDs are the source's glyph ids */
};

/* Facts about a CFF table needed before it is rebuilt. */
struct fnt_cff_facts {
    pdc_bool cidkeyed;          /* has a ROS entry */
    pdc_bool hasseac;           /* an endchar builds an accented glyph */
    int numglyphs;
};
void fnt_cff_get_facts(pdc_core *pdc, const pdc_byte *cff, size_t len, fnt_cff_facts *facts);

/* A new CFF table (pdc_malloc) and its length. */
pdc_byte *fnt_rebuild_cff(pdc_core *pdc, const pdc_byte *cff, size_t len,
                          const fnt_cff_rebuild *rb, size_t *newlen);

#endif
