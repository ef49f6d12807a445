/* TrueType and OpenType fonts in font slots: the font-file search for them,
 * reading a font image into a slot (names, type, encoding, Identity CID
 * fonts, embedding rules) and the CID width arrays. */
#include <algorithm>
#include <cstring>
#include <vector>

#include "ft_cid.h"
#include "ft_truetype.h"
#include "p_document.h"
#include "p_font.h"
#include "p_font_feature.h"
#include "p_shape.h"
#include "p_intern.h"
#include "pc_chartabs.h"
#include "pc_encoding.h"
#include "pc_logging.h"
#include "pc_resource.h"
#include "pc_runtime.h"
#include "pc_util.h"

namespace {

// Both name buffers of the font-file search are sized from this: longer names are cut by snprintf,
// and the 8 bytes added for the file name leave room for a four-character extension and the
// terminator (128 + 4 + 1 = 133 of 136).
constexpr int kMaxFontName = 128;

/* Restricted-licence embedding: bit 1 set and neither of the less strict
 * bits 2 (preview and print) and 3 (editable) that override it. */
bool embedding_restricted(pdc_ushort fstype)
{
    // 0x0002 alone gives true; 0x0006 gives false because bit 0x0004 grants preview and print;
    // 0x0000 gives false.
    return (fstype & 0x0002) != 0 && (fstype & 0x000C) == 0;
}

// Moves a string from the reader to the slot instead of copying it. The old slot string is freed
// first, and the source is nulled so that the string keeps a single owner when the reader is
// deleted later.
void take_name(char *&dst, char *&src, pdc_core *pdc)
{
    pdc_free(pdc, dst);
    dst = src;
    src = nullptr;
}

/* A font file used with a predefined CMap: its collection checked, the
 * CID -> glyph tables by which text codes reach glyphs, the CID font type.
 * false with the message set. */
bool predefined_cmap_font(PDF *p, pdf_font *font, tt_file *ttf, bool cff)
{
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    const int cc = ft->charcoll;
    // Both the option's mask bit and its value must be set; a value that was not given explicitly
    // does not count as a wish to keep native codes.
    const bool keep = (font->opt.optmask & FO_KEEPNATIVE) && font->opt.keepnative;
    if (cff) {
        // Only a CID-keyed CFF will do, because its sid2gid table is read further down as a CID to
        // glyph table.
        if (!ttf->cidkeyed) {
            pdc_set_errmsg<PDF_E_FONT_NO_SUPPORT_PREDEFINED>(pdc);
            return false;
        }
        if (!ttf->adoberegistry) {
            pdc_set_errmsg<PDF_E_FONT_NOT_SUPP>(pdc);
            return false;
        }
        if (ttf->charcoll != cc) {
            pdc_set_errmsg<PDF_E_CJK_FONT_NO>(pdc);
            return false;
        }
    } else {
        // The two flags choose the message: a font that names other collections gets the CJK one,
        // a font that names none, or has no OS/2 table at all, is reported as not supporting
        // predefined CMaps.
        bool any = false, found = false;
        if (ttf->os2 != nullptr)
            for (int k = 0; k < 4; k++) {
                any = any || ttf->os2->charcolls[k] != 0;
                found = found || ttf->os2->charcolls[k] == cc;
            }
        if (!found) {
            if (any)
                pdc_set_errmsg<PDF_E_CJK_FONT_NO>(pdc);
            else
                pdc_set_errmsg<PDF_E_FONT_NO_SUPPORT_PREDEFINED>(pdc);
            return false;
        }
        if (!keep)
            pdf_set_nokeepnative(p, font);
    }

    /* text codes become CIDs through the CMap and glyphs through these
     * tables, whichever codes the PDF is written in */
    const int maxcid = fnt_get_maxcid(cc, std::max(font->supplement, 0));
    // Zero for a glyf font and for a CFF without sid2gid, so the charset loop below then has no
    // pass and never touches a missing table.
    const int charsetcids = cff && ttf->cff->sid2gid != nullptr ? ttf->cff->charsetsize : 0;
    // The CID range must cover the collection, the font's own charset and every glyph. With a
    // highest CID of 8283, no charset and 9000 glyphs it becomes 9000; with 5000 glyphs it becomes
    // 8284.
    ft->numcids = std::max({maxcid + 1, charsetcids, ft->numglyphs});
    fnt_prepare_unicodetab(ft);
    /* the reader's tables of a CFF charset give way to those of the CMap's
     * collection */
    for (pdc_ushort **table : {&ft->gcids, &ft->cidgids}) {
        // A table is freed only if the slot owns it, but the pointer is cleared in both cases, so
        // that the allocation below starts without the old tables.
        if (*table != nullptr && (ft->ownmask & (table == &ft->gcids ? FNT_MASK_GCIDS
                                                                    : FNT_MASK_CIDGIDS)))
            pdc_free(pdc, *table);
        *table = nullptr;
    }
    // numcids has to be settled before this point, since map writes to cidgids at any CID below
    // it.
    fnt_alloc_arrays(ft, FNT_MASK_GCIDS | FNT_MASK_CIDGIDS);
    ft->ownmask |= FNT_MASK_GCIDS | FNT_MASK_CIDGIDS;
    // Enters one CID and glyph pair in both directions. CID 0, glyph 0 and values out of range are
    // dropped, which keeps the writes inside both arrays and leaves 0 free to mean "not mapped".
    auto map = [&](int cid, int gid) {
        if (cid <= 0 || cid >= ft->numcids || gid <= 0 || gid >= ft->numglyphs)
            return;
        // The first pair wins, separately for each direction: after map(5, 40) and map(9, 40) both
        // CIDs lead to glyph 40, while gcids[40] stays 5.
        if (ft->cidgids[cid] == 0)
            ft->cidgids[cid] = (pdc_ushort) gid;
        if (ft->gcids[gid] == 0)
            ft->gcids[gid] = (pdc_ushort) cid;
    };
    if (cff) {
        for (int cid = 1; cid < charsetcids; cid++)
            map(cid, ttf->cff->sid2gid[cid]);
        ft->type = fnt_CIDFontType0;
    } else if (font->isunicmap && keep) {
        // The codes of this CMap are Unicode values, so each value the font covers is looked up
        // twice, once for its glyph and once for its CID. Going upwards lets the lowest Unicode
        // value win where several share a CID or a glyph; 0x10FFFF is the last code point.
        fnt_cmap *cm = fnt_get_cmap(p->cmap_stack, ft->cmap);
        for (int uv = 1; cm != nullptr && uv <= ft->maxunicode && uv <= 0x10FFFF; uv++) {
            int gid = fnt_unicode2gid(ft, (pdc_uint32) uv);
            if (gid > 0)
                map(fnt_get_cmap_cid_fromutf32(p->cmap_stack, cm, uv), gid);
        }
        ft->type = fnt_CIDFontType2;
    } else {
        // The opposite way round: each CID is turned into a Unicode value through the collection's
        // CID to Unicode CMap, and that value into a glyph. Without this CMap there is no path
        // from CID to glyph, so the font is refused.
        const char *ucs2 = fnt_get_ucs2cmap_name(cc);
        int h = ucs2 != nullptr ? fnt_load_cmap(p->cmap_stack, ucs2, cmap_cid2unicode) : -1;
        fnt_cmap *cm = h >= 0 ? fnt_get_cmap(p->cmap_stack, h) : nullptr;
        if (cm == nullptr)
            return false;
        for (int cid = 1; cid < ft->numcids; cid++) {
            int uv = fnt_get_cmap_utf32(pdc, cm, cid);
            if (uv > 0)
                map(cid, fnt_unicode2gid(ft, (pdc_uint32) uv));
        }
        ft->type = fnt_CIDFontType2;
    }
    /* only native codes need the map in the PDF (glyph-id codes of a CFF
     * font get a charset of their own when it is embedded) */
    ft->hascidmap = !cff && (keep || font->isidentitycmap);
    // The codes written are glyph ids here, so the collection becomes Identity and the CID range
    // shrinks to the glyph count, for example from 20000 to 9000. The tables built above stay as
    // they are. The caller tests the same condition to switch embedding on.
    if (ft->outencoding == PDC_ENC_GLYPHID && !ft->hascidmap) {
        font->supplement = 0;
        ft->charcoll = cc_identity;
        ft->numcids = ft->numglyphs;
    }
    // Taken after the block above, because that block may still lower numcids.
    font->nusable = std::min(ft->numglyphs, ft->numcids);
    font->cidfont = 1;
    return true;
}

/* A glyf font used with an 8-bit encoding becomes an Identity CID font
 * when viewers could not find its glyphs by name: it has no glyph names,
 * or its codes are no standard Latin ones and PDF/A or "autocidfont" asks
 * for it, or a glyph name has no value in the Adobe Glyph List. */
bool glyf_font_needs_cid(PDF *p, pdf_font *font, int enc)
{
    fnt_font *ft = &font->ft;
    // Without names there is nothing to test, and a viewer could not look glyphs up by name
    // either.
    if (ft->glyphnames == nullptr)
        return true;
    fnt_prepare_unicodetab(ft);
    // Tested before PDF/A and "autocidfont", so neither of them turns a standard Latin font into a
    // CID font.
    if (pdf_is_stdlatin_encoding(p, font, enc))
        return false;
    if ((p->document != nullptr && p->document->pdfa != 0) || font->opt.autocidfont)
        return true;
    // Glyph 0 is .notdef and is left out, as are glyphs without a name. A single name unknown to
    // the glyph list decides the matter.
    for (int g = 1; g < ft->numglyphs; g++) {
        const char *name = ft->glyphnames[g];
        if (name != nullptr && pdc_adobe2unicode(name) < 0)
            return true;
    }
    return false;
}

/* A CFF font written with a standard 8-bit encoding needs its own
 * encoding when a code of it names a standard glyph that the font lacks
 * (the space and hyphen doubles aside). */
void check_cff_std_encoding(PDF *p, pdf_font *font)
{
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    const int oenc = ft->outencoding;
    if (oenc != PDC_ENC_WINANSI && oenc != PDC_ENC_MACROMAN && oenc != PDC_ENC_MACEXPERT)
        return;
    pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, oenc);
    if (ev == nullptr)
        return;
    pdc_set_encoding_glyphnames(pdc, oenc);
    for (int c = 1; c < 256; c++) {
        // With a winansimap the code is translated first, and both the Unicode value and the name
        // are taken at the translated code; a code that maps to 0 is unused.
        int oc = font->winansimap != nullptr ? font->winansimap[c] : c;
        if (oc == 0)
            continue;
        pdc_ushort uv = (pdc_ushort) ev->unicodes[oc];
        const char *name = ev->glyphnames[oc];
        if (uv == 0 || uv == 0x00A0 || uv == 0x00AD || name == nullptr)
            continue;
        // Only names among the CFF standard strings count. If the encoding has "A" at code 65 and
        // the font has no glyph of that name, the lookup gives no glyph above 0, the encoding
        // becomes custom and the remaining codes need no look.
        if (pdc_name2sid(name) > 0 && fnt_glyphname2gid(ft, name) <= 0) {
            pdc_logg_cond(pdc, 2, trc_font,
                          "\t\tglyph \"%s\" of code %d missing: font encoding custom\n", name,
                          oc);
            ft->outencoding = PDC_ENC_CUSTOM;
            return;
        }
    }
}

}  // namespace

// Returns 1 when the slot is filled and 0 on failure. The font image is expected in memory
// already: its length is read from the slot here but not set. The steps build on each other:
// encoding, then embedding, then subsetting, then the tables that depend on the final encoding.
int pdf_get_metrics_tt(PDF *p, pdf_font *font, const char *fontname, int enc,
                       const char *filename)
{
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    // Has to come before the option is handed to the reader a few lines down.
    if (font->opt.vertical)
        font->opt.readkerning = pdc_false;
    tt_file *ttf = fnt_new_tt(pdc, ft);
    ttf->filename = filename;
    ttf->fontname = fontname;
    ttf->inmemory = pdc_true;
    ttf->noglyphnames = font->opt.skipposttable;
    ttf->cmapstack = p->cmap_stack;
    ttf->readkern = font->opt.readkerning;

    int result = 0;
    if (!fnt_read_tt(ttf)) {
        fnt_delete_tt(ttf);
        return 0;
    }
    // From here on a library exception ends in the catch clause below and becomes a result of 0.
    // Until the reader is deleted near the end, each early return must delete it itself.
    pdc_try_frame frame(pdc);
    try {
        bool cff = ttf->cff != nullptr;
        if (!cff) {
            // Outlines need both tables, as loca holds the offsets of the glyphs inside glyf.
            if (fnt_tt_tag2idx(ttf, "glyf") < 0 || fnt_tt_tag2idx(ttf, "loca") < 0)
                fnt_tt_error(ttf);
            ft->type = fnt_TrueType;
        } else {
            ft->type = fnt_Type1C;
            // Position and length of the CFF data are kept in the font because the reader that
            // knows them is deleted before this function ends.
            font->cffoffset = (int) ttf->cff->offset;
            font->cfflength = (int) ttf->cff->length;
        }
        // Glyph 0 is .notdef, so a font with fewer than two glyphs has nothing to show.
        if (ft->numglyphs < 2) {
            fnt_set_errmsg<FNT_E_TT_NOGLYFDESC>(pdc);
            fnt_delete_tt(ttf);
            return 0;
        }
        take_name(ft->name, ttf->psname, pdc);
        take_name(ft->fullname, ttf->fullname, pdc);
        take_name(ft->familyname, ttf->familyname, pdc);
        pdc_logg_cond(pdc, 1, trc_font,
                      "\n\tFull font name: \"%s\"\n\tPostScript font name: \"%s\"\n"
                      "\tFont family name: \"%s\"\n",
                      ft->fullname, ft->name, ft->familyname);

        // Replaces the encoding before any branch looks at it, so "auto" on a symbolic font takes
        // the builtin branch whatever value was passed in.
        if (ttf->symbolic && font->encodingname != nullptr &&
            std::strcmp(font->encodingname, "auto") == 0)
            enc = PDC_ENC_BUILTIN;

        bool identity = false, cmapfont = false;
        if (enc == PDC_ENC_CID) {
            ft->encoding = PDC_ENC_CID;
            if (!predefined_cmap_font(p, font, ttf, cff)) {
                fnt_delete_tt(ttf);
                return 0;
            }
            cmapfont = true;
            /* glyph-id output makes it an Identity CID font */
            if (ft->outencoding == PDC_ENC_GLYPHID && !ft->hascidmap) {
                // An embedding option given explicitly as false is respected; only the default is
                // changed. Glyph ids have a meaning only together with this very font file, hence
                // the wish to embed it.
                if (!(font->opt.optmask & FO_EMBEDDING) && !font->opt.embedding) {
                    pdc_logg_cond(pdc, 1, trc_font,
                                  "\t\treset the default for CID font: embedding=true\n");
                    font->opt.embedding = pdc_true;
                }
            }
        } else if (enc == PDC_ENC_UNICODE || enc == PDC_ENC_GLYPHID) {
            identity = true;
            ft->encoding = enc;
            // The result is not checked, unlike in the builtin branch, because text reaches this
            // font through Unicode values or glyph ids.
            if (ttf->symbolic)
                fnt_create_builtin_encoding(ttf);
        } else if (enc == PDC_ENC_BUILTIN) {
            int n = fnt_create_builtin_encoding(ttf);
            ft->encoding = PDC_ENC_BUILTIN;
            if (n <= 0) {
                pdc_set_errmsg<PDF_E_FONT_NO_SUPPORT_ENC>(pdc);
                fnt_delete_tt(ttf);
                return 0;
            }
        } else {
            // An 8-bit encoding stays with a simple font unless one of the tests below fails it.
            // glyf_font_needs_cid comes last since it may go through all glyph names, which the
            // plain flags before it can spare.
            ft->encoding = enc;
            /* glyphs beyond the BMP, the glyphs of a symbolic font or of a
             * CID-keyed CFF can't be reached by one byte */
            if (ttf->beyondbmp || ttf->symbolic || ft->vertical || (cff && ttf->cidkeyed))
                identity = true;
            else if (!cff && glyf_font_needs_cid(p, font, enc))
                identity = true;
        }

        if (identity) {
            // Overrides the encoding set in the branches above. The variable enc keeps the
            // encoding chosen there and is still passed to the feature reader below.
            ft->encoding = PDC_ENC_UNICODE;
            ft->outencoding = PDC_ENC_GLYPHID;
            font->nusable = ft->numglyphs;
            pdc_free(pdc, font->outcmapname);
            font->outcmapname = pdc_strdup(pdc, ft->vertical ? "Identity-V" : "Identity-H");
            ft->type = cff ? fnt_CIDFontType0 : fnt_CIDFontType2;
            ft->charcoll = cc_identity;
            // With Identity each CID is the glyph id itself, so both ranges are equal and no
            // supplement applies.
            ft->numcids = ft->numglyphs;
            font->supplement = 0;
            if (!(font->opt.optmask & FO_EMBEDDING) && !font->opt.embedding) {
                pdc_logg_cond(pdc, 1, trc_font,
                              "\t\treset the default for CID font: embedding=true\n");
                font->opt.embedding = pdc_true;
            }
            if (cff && !ttf->cidkeyed)
                font->cffcidconvert = 1;
            font->cidfont = 1;
        }

        // Unlike the two defaults above, this also overrides an explicit embedding=false.
        if (ttf->glyphlet && !font->opt.embedding) {
            pdc_logg_cond(pdc, 1, trc_font, "\t\tforce for SING font: embedding=true\n");
            font->opt.embedding = pdc_true;
        }
        // Stands after every place that may switch embedding on, so it also covers embedding
        // nobody asked for: an Identity font with fsType 0x0002 and no embedding option is
        // switched to embedding above and then refused here.
        if (font->opt.embedding &&
            ((ttf->os2 != nullptr && embedding_restricted(ttf->os2->fsType)) ||
             (ttf->sing != nullptr && ttf->sing->embeddingInfo == 2))) {
            fnt_set_errmsg<FNT_E_TT_EMBED>(pdc);
            fnt_delete_tt(ttf);
            return 0;
        }

        /* automatic subsetting */
        if (ttf->forcedsubset) {
            font->opt.subsetting = pdc_true;
        } else if (font->opt.autosubsetting && font->opt.subsetlimit > 0) {
            double kb = (double) ft->imglen / 1024.0;
            pdc_logg_cond(pdc, 2, trc_font,
                          "\t\tsubsetminsize = %g\n\t\tfont file size = %d Bytes, %g KB\n",
                          font->opt.subsetminsize, (int) ft->imglen, kb);
            // The size is cut to whole kilobytes: 102399 bytes are 99.999 KB, count as 99 and miss
            // a limit of 100, while 102400 bytes reach it.
            if ((int) kb >= font->opt.subsetminsize) {
                pdc_logg_cond(pdc, 2, trc_font, "\t\tautomatic font subsetting\n");
                font->opt.subsetting = pdc_true;
            }
        }
        // A subset name has six characters and a plus sign, as in "ABCDEF+Name"; the length test
        // makes index 6 valid. This outranks even a forced subset, since a font that is already
        // cut down is not cut again.
        if (ft->name != nullptr && std::strlen(ft->name) >= 7 && ft->name[6] == '+') {
            font->hassubsettag = 1;
            font->opt.subsetting = pdc_false;
            pdc_logg_cond(pdc, 1, trc_font, "\t\tfont is already subset\n");
        } else if (font->opt.subsetting && ((!cff && !font->opt.embedding) || ttf->glyphlet)) {
            font->opt.subsetting = pdc_false;
            pdc_logg_cond(pdc, 1, trc_font, "\t\tcannot create a font subset\n");
        }
        pdc_logg_cond(pdc, 1, trc_font, "\tFont subset %s be created\n",
                      font->opt.subsetting ? "will" : "won't");
        pdc_logg_cond(pdc, 1, trc_font,
                      "\tFont embedding: %s\n\tVertical font: %s\n\tNumber of Glyphs: %d\n",
                      font->opt.embedding ? "true" : "false", ft->vertical ? "true" : "false",
                      ft->numglyphs);

        // Failure to read the features fails the whole font, whereas missing shaping data just
        // below is merely logged.
        if (font->opt.readfeatures && !pdf_read_font_gsub(p, font, enc, ttf)) {
            fnt_delete_tt(ttf);
            return 0;
        }
        if (font->opt.readshaping && pdf_create_icufont(p, font, ttf) != 0)
            pdc_logg_cond(pdc, 1, trc_font, "\tRequirements for shaping not met\n");
        // Last use of the reader. The pointer is cleared after the deletion so that the catch
        // clause does not get hold of a freed reader if one of the steps below throws.
        fnt_set_tt_fontvalues(ttf);
        fnt_delete_tt(ttf);
        ttf = nullptr;

        if (identity || cmapfont) {
            fnt_prepare_unicodetab(ft);
            // The bit array made here records which glyphs are used; pdf_put_ttglyph_widths reads
            // it to leave out the widths of the others.
            if (!pdf_create_usedgids(p, font))
                return 0;
            pdf_logg_font_mappings(p, font);
            result = pdf_make_fontflag(p, font) ? 1 : 0;
        } else {
            result = pdf_prepare_simple_font(p, font) ? 1 : 0;
            // Has to follow the preparation of the simple font, as it works on the output encoding
            // and winansimap found in the slot.
            if (result && cff)
                check_cff_std_encoding(p, font);
        }
    } catch (const pdc_exception &) {
        frame.catch_intern();
        fnt_delete_tt(ttf);
        return 0;
    }
    return result;
}

/* The font-file search for TrueType and OpenType: the FontOutline resource
 * (the name, else the name cut at its last colon), then the font name with
 * the TrueType extensions. */
int pdf_get_metrics_fontfile(PDF *p, pdf_font *font, const char *fontname, int enc)
{
    pdc_core *pdc = p->core;
    char base[kMaxFontName + 1];
    // The last colon counts: "a:b:c" becomes "a:b". A name without a colon is copied whole.
    std::snprintf(base, sizeof base, "%s", fontname);
    if (char *colon = std::strrchr(base, ':'))
        *colon = 0;

    const char *file = pdc_find_resource(pdc, "FontOutline", fontname);
    if (file == nullptr)
        file = pdc_find_resource(pdc, "FontOutline", base);
    if (file != nullptr) {
        // A private copy keeps the file name valid while the font is read, independent of the
        // resource list it came from.
        char *fn = pdc_strdup(pdc, file);
        // A file named by a resource is final: whatever comes out, even -1, is returned and no
        // extension is tried.
        int rc = fnt_check_tt_font(pdc, fn, fontname, &font->ft, pdc_false);
        if (rc == 1)
            rc = pdf_get_metrics_tt(p, font, fontname, enc, fn);
        pdc_free(pdc, fn);
        return rc;
    }
    // The order is the search order, and the first usable file ends it. Both spellings are listed
    // for file systems that tell upper from lower case.
    static const char *const exts[] = {".tte", ".ttf", ".otf", ".ttc", ".TTE", ".TTF", ".OTF",
                                       ".TTC"};
    for (const char *ext : exts) {
        char fn[kMaxFontName + 8];
        std::snprintf(fn, sizeof fn, "%s%s", base, ext);
        if (pdc_check_file(pdc, fn, nullptr, pdc_false) <= 0)
            continue;
        int rc = fnt_check_tt_font(pdc, fn, fontname, &font->ft, pdc_false);
        // The check passed on this file, so the next extension gets its turn; 0 and 1 end the
        // search.
        if (rc == -1)
            continue;
        if (rc == 1)
            rc = pdf_get_metrics_tt(p, font, fontname, enc, fn);
        return rc;
    }
    return -1;
}

/* /DW and /W of a CID font read from a font file. */
void pdf_put_ttglyph_widths(PDF *p, pdf_font *font)
{
    pdc_output *out = p->output;
    fnt_font *ft = &font->ft;
    // One width for all glyphs needs no /W array. 1000 is the default of /DW in PDF, so it is not
    // written.
    if (font->opt.monospace) {
        if (font->opt.monospace != 1000)
            pdc_printf(out, "/DW %d\n", font->opt.monospace);
        return;
    }
    if (ft->widths == nullptr)
        return;
    const int dw = ft->defWidth;
    if (dw != 1000)
        pdc_printf(out, "/DW %d\n", dw);
    const bool pdfa = p->document != nullptr && p->document->pdfa != 0;
    int n = ft->numcids > 0 ? ft->numcids : ft->numglyphs;
    /* only the glyphs used get a width; under PDF/A also the default one */
    const int unused = -1;
    std::vector<int> w((size_t) n);
    bool alldefault = true;
    for (int cid = 0; cid < n; cid++) {
        int gid = pdf_cid2gid(font, cid);
        // Without a usage array every glyph of the font counts as used. The range test comes first
        // and protects both array accesses.
        bool used = gid < ft->numglyphs &&
                    (font->usedgids == nullptr || pdc_getbit(font->usedgids, gid));
        w[(size_t) cid] = used ? ft->widths[gid] : unused;
        alldefault = alldefault && (!used || w[(size_t) cid] == dw);
    }
    // CIDs that are not used do not matter here. PDF/A still gets the array, with the default
    // widths spelled out.
    if (alldefault && !pdfa)
        return;
    auto skipped = [&](int v) { return v == unused || (!pdfa && v == dw); };
    pdc_puts(out, "\n/W[");
    int i = 0;
    while (i < n) {
        int run = i;
        while (run + 1 < n && w[(size_t) run + 1] == w[(size_t) i])
            run++;
        // At least seven equal widths in a row are written as "first last width": 500 for CIDs 10
        // to 17 gives "10 17 500". A run that reaches the last CID takes this form at any length.
        if (run - i + 1 >= 7 || run == n - 1) {
            if (!skipped(w[(size_t) i]))
                pdc_printf(out, "%d %d %d\n", i, run, w[(size_t) i]);
            i = run + 1;
            continue;
        }
        /* a list up to the next long run or skipped width */
        if (skipped(w[(size_t) i])) {
            i++;
            continue;
        }
        // Mixed widths go into a list: 600, 600, 250 from CID 3 on, followed by an unused CID,
        // give "3[600 600 250]". The tests above have ruled out a long run and a skipped width at
        // this CID, so the list holds at least one number.
        pdc_printf(out, "%d[", i);
        int k = 0;
        while (i < n && !skipped(w[(size_t) i])) {
            int r = i;
            while (r + 1 < n && w[(size_t) r + 1] == w[(size_t) i])
                r++;
            // Leaves i at the start of the long run, which the outer loop then writes in the range
            // form.
            if (r - i + 1 >= 7 || r == n - 1)
                break;
            // Sixteen widths to a line keep the lines short.
            if (k > 0)
                pdc_puts(out, k % 16 == 0 ? "\n" : " ");
            pdc_printf(out, "%d", w[(size_t) i]);
            k++;
            i++;
        }
        pdc_puts(out, "]\n");
    }
    pdc_puts(out, "]");
}
