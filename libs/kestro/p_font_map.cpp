/* Glyph, code and Unicode mapping of a font slot: how text is coded in
 * the font (a fixed 8-bit encoding, optimised to WinAnsi where possible,
 * or codes assigned on demand), the PDF font flags and simulated styles,
 * the used-glyph set, and the lookups between Unicode values, glyphs,
 * codes and glyph names. */
#include "p_font.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "ft_cid.h"
#include "ft_corefont.h"
#include "p_hooks.h"
#include "pc_chartabs.h"
#include "pc_encoding.h"
#include "pc_logging.h"
#include "pc_unicode.h"
#include "pc_runtime.h"
#include "pc_util.h"

/* the characters of each glyph that shaped text formed without a value
 * of its own */
struct pdf_shaped_texts : std::unordered_map<int, std::vector<pdc_ushort>> {};

namespace {

// Covers the private use area of the 16-bit range only. Callers that also care about the private
// planes test for values from 0xF0000 up themselves.
bool is_pua(int uv)
{
    return uv >= 0xE000 && uv <= 0xF8FF;
}

const char *font_name(pdf_font *font)
{
    return font->ft.name != nullptr ? font->ft.name : (font->apiname ? font->apiname : "");
}

}  // namespace

/* ---------------------------------------------------------------------- */
/* preparation                                                             */

pdc_bool pdf_prepare_simple_font(PDF *p, pdf_font *font)
{
    // Works in one of three ways by encoding: codes assigned on demand, the font's built-in codes,
    // or a fixed 8-bit encoding. The later steps rely on the earlier ones: the used-glyph set
    // needs the Unicode table, and pdf_make_fontflag reads the outencoding and isstdlatin left by
    // the branch taken. A false return leaves an error message in the fixed encoding branch.
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    int enc = ft->encoding;

    fnt_prepare_unicodetab(ft);
    fnt_prepare_kerntab(ft);
    font->nusable = ft->numglyphs;

    // The code tables start empty here, and a lastcode of 0 tells pdf_register_bytecode that code
    // 1 is the next to hand out. Code 0 stays free, as a zero in gcodes means that the glyph has
    // no code.
    if (enc < 0 && enc != PDC_ENC_BUILTIN && !ft->issymbfont) {
        fnt_purge_arrays(ft, FNT_MASK_GCODES | FNT_MASK_CODEGIDS);
        font->lastcode = 0;
        ft->outencoding = PDC_ENC_CUSTOM;
    } else if (enc == PDC_ENC_BUILTIN || ft->issymbfont) {
        ft->outencoding = ft->type == fnt_Type3 ? PDC_ENC_CUSTOM : PDC_ENC_BUILTIN;
        // A code is one byte, so at most 256 glyphs can be reached however many the font has.
        font->nusable = std::min(ft->numglyphs, 256);
    } else {
        // Tables from an earlier encoding are dropped first, since fnt_create_encoding fills the
        // code tables anew and the private use table is rebuilt after it.
        if (ft->puagids != nullptr)
            fnt_purge_arrays(ft, FNT_MASK_PUAGIDS);
        fnt_purge_arrays(ft, FNT_MASK_GCODES | FNT_MASK_CODEGIDS);
        pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, enc);
        if (ev != nullptr)
            ev->flags |= PDC_ENC_USED;
        font->nusable = fnt_create_encoding(ft) + 1;
        // One is added to the result of fnt_create_encoding, so a result of 0 gives 1 and the font
        // is refused, while 1 to 3 give 2 to 4, which is accepted with a warning.
        if (font->nusable < 2) {
            pdc_set_errmsg<PDF_E_FONT_NO_SUPPORT_ENC>(pdc);
            return pdc_false;
        }
        if (font->nusable < 5)
            pdc_warning<PDF_E_ENC_NOT_APPROPRIATE>(pdc, pdc_errprintf(pdc, "%d", font->nusable));
        fnt_prepare_puagidtab(ft);
        fnt_prepare_unicodetab(ft);
        // Has to follow fnt_create_encoding, because the check of the letter A looks up glyph
        // names through codegids.
        pdf_optimize_output_encoding(p, font);
    }
    if (!pdf_create_usedgids(p, font))
        return pdc_false;
    pdf_logg_font_mappings(p, font);
    return pdf_make_fontflag(p, font);
}

namespace {

/* The WinAnsi code of every code of encoding enc into map (256 bytes,
 * 0 where nothing needs one); false when some code has none, or when the
 * code of 'A' shows a glyph of another name (name_at gives the font's
 * glyph name at a code, or null). */
template <class NameAt>
bool map_to_winansi(pdc_core *pdc, int enc, NameAt name_at, pdc_byte *map)
{
    // Code 0 is not looked at. The map is filled while the loop runs, so after a false return it
    // may be partly filled and must be thrown away.
    pdc_encodingvector *ev = pdc_get_encoding_vector(pdc, enc);
    pdc_encodingvector *wa = pdc_get_encoding_vector(pdc, PDC_ENC_WINANSI);
    if (ev == nullptr || wa == nullptr)
        return false;
    for (int c = 1; c < 256; c++) {
        pdc_ushort uv = (pdc_ushort) ev->unicodes[c];
        // Unassigned codes and the control range from U+007F to U+009F keep their 0 in the map and
        // don't count against the encoding.
        if (uv == 0 || (uv >= 0x7F && uv <= 0x9F))
            continue;
        // One character without a WinAnsi code ends the attempt. U+20AC at code 164, for instance,
        // gives map[164] = 128, whereas U+0416 has no place in WinAnsi and makes the whole
        // encoding fail.
        int b = pdc_get_encoding_bytecode(pdc, wa, uv);
        if (b <= 0)
            return false;
        // 65 is the WinAnsi code of A. This one letter serves as a sample for the whole font, and
        // a missing glyph name counts as a match.
        if (b == 65) {
            const char *gname = name_at(c, uv);
            if (gname != nullptr && std::strcmp(gname, "A") != 0)
                return false;
        }
        // A null map turns the function into a plain test, which is how pdf_is_stdlatin_encoding
        // uses it.
        if (map != nullptr)
            map[c] = (pdc_byte) b;
    }
    return true;
}

}  // namespace

void pdf_optimize_output_encoding(PDF *p, pdf_font *font)
{
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    int enc = ft->encoding;
    // These three encodings are output under their own name, so no code map is needed. MacExpert
    // is not a Latin text encoding and therefore leaves isstdlatin off.
    if (enc == PDC_ENC_WINANSI || enc == PDC_ENC_MACROMAN || enc == PDC_ENC_MACEXPERT) {
        ft->outencoding = enc;
        font->isstdlatin = enc != PDC_ENC_MACEXPERT;
        return;
    }
    if (font->winansimap == nullptr) {
        font->winansimap = static_cast<pdc_byte *>(pdc_calloc(pdc, 256, "pdf_optimize_output_encoding"));
        font->ownflags |= FONT_OWN_WINANSIMAP;
    } else {
        // A map from an earlier run is reused, and codes it held must not show through where the
        // new encoding has none.
        std::memset(font->winansimap, 0, 256);
    }
    // This lookup goes by code, which works because the encoding tested is the one codegids was
    // built for.
    auto name_at = [ft](int c, pdc_ushort) -> const char * {
        if (ft->codegids == nullptr || ft->glyphnames == nullptr)
            return nullptr;
        return ft->glyphnames[ft->codegids[c]];
    };
    if (map_to_winansi(pdc, enc, name_at, font->winansimap)) {
        ft->outencoding = PDC_ENC_WINANSI;
        font->isstdlatin = 1;
        return;
    }
    // The map may be half filled at this point. Pointer and ownership flag are reset together, so
    // that the freed block is neither used nor released again.
    pdc_free(pdc, font->winansimap);
    font->winansimap = nullptr;
    font->ownflags &= ~(pdc_uint32) FONT_OWN_WINANSIMAP;
    ft->outencoding = PDC_ENC_CUSTOM;
    // PDFDoc counts as standard Latin even when its codes could not be moved to WinAnsi.
    font->isstdlatin = enc == PDC_ENC_PDFDOC;
}

pdc_bool pdf_is_stdlatin_encoding(PDF *p, pdf_font *font, int enc)
{
    // Answers for any encoding number, not just the font's own, and changes nothing in the font.
    // Loaded encodings count as standard Latin when every character they need has a WinAnsi code.
    if (enc == PDC_ENC_WINANSI || enc == PDC_ENC_MACROMAN || enc == PDC_ENC_PDFDOC)
        return pdc_true;
    if (enc == PDC_ENC_MACEXPERT || enc < 0)
        return pdc_false;
    fnt_font *ft = &font->ft;
    // The encoding asked about may differ from the one codegids belongs to, so the glyph name is
    // found through the Unicode value and the code is ignored.
    auto name_at = [ft](int, pdc_ushort uv) -> const char * {
        if (ft->glyphnames == nullptr)
            return nullptr;
        int gid = fnt_unicode2gid(ft, uv);
        return gid >= 0 && gid < ft->numglyphs ? ft->glyphnames[gid] : nullptr;
    };
    return map_to_winansi(p->core, enc, name_at, nullptr);
}

pdc_bool pdf_make_fontflag(PDF *p, pdf_font *font)
{
    fnt_font *ft = &font->ft;
    // Style 1 is bold, 2 is italic and 3 is both, as the tests below show. The flag values are
    // those of the Flags entry in a PDF font descriptor.
    const int style = font->opt.fontstyle;
    pdc_sint32 flags = 0;
    if (ft->isFixedPitch || font->opt.monospace)
        flags |= 1;
    // Symbolic (4) and nonsymbolic (32) exclude each other, so exactly one of them is set.
    // Built-in codes make a font symbolic unless it is known to be standard Latin.
    if (ft->outencoding == PDC_ENC_BUILTIN && !font->isstdlatin)
        flags |= 4;
    else
        flags |= 32;
    if (ft->italicAngle < 0 || style == 2 || style == 3) {
        flags |= 64;
        // A font made italic by option has no slant of its own, so it gets 12 degrees to the
        // right. A slant given by the font is kept.
        if (ft->italicAngle == 0)
            ft->italicAngle = -12;
    }
    const char *name = ft->name != nullptr ? ft->name : "";
    size_t len = std::strlen(name);
    if (std::strstr(name, "Caps") != nullptr || (len >= 2 && std::strcmp(name + len - 2, "SC") == 0))
        flags |= 131072;
    // Comes before the two steps below, so that a bold style also sets the bold flag and takes
    // part in deriving the stem width.
    if (style == 1 || style == 3)
        ft->weight = 700;
    if (std::strstr(name, "Bold") != nullptr || ft->weight >= 700)
        flags |= 262144;
    // Of weight and stem width, the one that is missing is derived from the other. When both are
    // 0, the stem width is computed from weight 0.
    if (ft->StdVW != 0 && ft->weight == 0)
        ft->weight = fnt_stemv2weight(ft->StdVW);
    else if (ft->StdVW == 0)
        ft->StdVW = fnt_weight2stemv(ft->weight);
    ft->flags = flags;
    fnt_logg_font(ft);

    bool type1 = ft->type == fnt_Type1 || ft->type == fnt_MMType1;
    // Records which styles have to be simulated, for Type 1 fonts in any case and for others only
    // when they are embedded. pdf_font_get_is_faked reads these bits.
    if (type1 || font->opt.embedding) {
        if (style == 1 || style == 3)
            font->faked |= FONT_FAKED_BOLD;
        if (style == 2 || style == 3)
            font->faked |= FONT_FAKED_ITALIC;
    }
    if (type1 && font->opt.vertical) {
        pdc_set_errmsg<PDF_E_OPT_NOT_SUPP>(p->core, "vertical", fnt_get_pdf_fonttype_name(ft->type));
        return pdc_false;
    }
    // Subsetting is switched off for font types other than these four, whatever the caller asked
    // for.
    if (ft->type != fnt_TrueType && ft->type != fnt_CIDFontType2 && ft->type != fnt_Type1C &&
        ft->type != fnt_CIDFontType0)
        font->opt.subsetting = pdc_false;
    return pdc_true;
}

pdc_bool pdf_create_usedgids(PDF *p, pdf_font *font)
{
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    // FONT_INITSUBSET means that the caller's initial subset is already in the bit set, so a
    // second call must not clear it. Without that status each call starts again from an empty set.
    if (!(font->status & FONT_INITSUBSET)) {
        // One bit per glyph, rounded up to whole bytes: 9 glyphs need (9 + 7) / 8 = 2 bytes. At
        // least one glyph is assumed, so there is always room for the bit of glyph 0.
        size_t bytes = (size_t) (std::max(ft->numglyphs, 1) + 7) / 8;
        if (font->usedgids == nullptr) {
            font->usedgids = static_cast<pdc_byte *>(pdc_calloc(pdc, bytes, "pdf_create_usedgids"));
            font->ownflags |= FONT_OWN_USEDGIDS;
        } else {
            std::memset(font->usedgids, 0, bytes);
        }
        // Glyph 0 belongs to every subset, so nused starts at 1. What earlier text noted about its
        // glyphs is dropped along with the old set.
        pdc_setbit(font->usedgids, 0);
        font->nused = 1;
        if (font->textuvs != nullptr)
            std::memset(font->textuvs, 0, (size_t) ft->numglyphs * sizeof(pdc_uint32));
        if (font->shapedtexts != nullptr && (font->ownflags & FONT_OWN_SHAPEDTEXTS))
            static_cast<pdf_shaped_texts *>(font->shapedtexts)->clear();
    }
    // A first entry of "empty" leaves just glyph 0 in the set. CID encodings and Type 1 fonts take
    // no initial subset.
    if (font->opt.ninitialsubset > 0 && font->opt.initialsubset != nullptr &&
        std::strcmp(font->opt.initialsubset[0], "empty") != 0 && ft->encoding != PDC_ENC_CID &&
        ft->type != fnt_Type1 && ft->type != fnt_MMType1) {
        pdc_logg_cond(pdc, 5, trc_font, "\t\t%s: initial font subset (%d entries):\n",
                      font_name(font), font->opt.ninitialsubset);
        for (int i = 0; i < font->opt.ninitialsubset; i++) {
            const char *entry = font->opt.initialsubset[i];
            pdc_logg_cond(pdc, 5, trc_font, "\t\t\tentry [%d] \"%s\":\n", i, entry);
            int first = 0, last = 0;
            // An entry is tried as a Unicode value or range first and as an encoding name only
            // when that fails. A reversed range succeeds but adds nothing, as the loop doesn't
            // run.
            if (pdf_get_unicoderange(p, font, entry, &first, &last)) {
                for (int uv = first; uv <= last; uv++)
                    pdf_set_gidbit(p, font, uv, pdc_true);
                continue;
            }
            int enc = pdc_find_encoding(pdc, entry);
            pdc_encodingvector *ev = enc >= 0 ? pdc_get_encoding_vector(pdc, enc) : nullptr;
            // An entry that is neither a range nor a known encoding makes the call fail, with the
            // glyphs of the earlier entries already set.
            if (ev == nullptr)
                return pdc_false;
            for (int c = 1; c < 256; c++)
                pdf_set_gidbit(p, font, (int) ev->unicodes[c], pdc_true);
        }
        font->status |= FONT_INITSUBSET;
    }
    /* the initial subset is the caller's list: the slot doesn't keep it */
    font->opt.initialsubset = nullptr;
    font->opt.ninitialsubset = 0;
    pdc_logg_cond(pdc, 5, trc_font, "\t\t%s: initial subset: %d glyphs\n", font_name(font),
                  font->nused);
    return pdc_true;
}

void pdf_set_gidbit(PDF *p, pdf_font *font, int uv, pdc_bool logg)
{
    // Characters the font lacks are passed over silently: the lookup runs with flags 0 and sets no
    // error message.
    if (uv == 0 || font->usedgids == nullptr)
        return;
    int gid = pdf_unicode2gid(p, font, uv, 0);
    // The bit is tested before counting, so a glyph reached by several characters counts once and
    // nused stays equal to the number of bits set.
    if (gid <= 0 || gid >= font->ft.numglyphs || pdc_getbit(font->usedgids, gid))
        return;
    pdc_setbit(font->usedgids, gid);
    font->nused++;
    if (logg)
        pdc_logg_cond(p->core, 5, trc_font, "\t\t\tU+%04X -> GID%5d\n", uv, gid);
}

/* the per-glyph record of the code points the text used, made on demand */
static pdc_uint32 *text_unicodes(PDF *p, pdf_font *font)
{
    // The zeroed array makes 0 mean that nothing was noted. pdf_copy_simple_font forces its
    // creation in the master, so that master and copies share one record.
    if (font->textuvs == nullptr) {
        font->textuvs = static_cast<pdc_uint32 *>(pdc_calloc(
            p->core, (size_t) font->ft.numglyphs * sizeof(pdc_uint32), "pdf_note_text_unicode"));
        font->ownflags |= FONT_OWN_TEXTUVS;
    }
    return font->textuvs;
}

/* Several code points may reach one glyph: code points the font maps to
 * it, an approximate substitute (the comma-accented t shown for U+021B),
 * a ligature typed as such.  The ToUnicode entry takes the one the text
 * used; once the text used the glyph's own value as well, that one wins,
 * so the ordinary characters read back as before.  An ordinary space wins
 * over any other value, and a no-break space never replaces a glyph's
 * ordinary space. */
void pdf_note_text_unicode(PDF *p, pdf_font *font, int gid, int uv)
{
    fnt_font *ft = &font->ft;
    // Glyph 0 and glyphs outside the font are left out. Without a Unicode table there is no own
    // value to compare with, so nothing is noted.
    if (ft->unicodes == nullptr || gid <= 0 || gid >= ft->numglyphs || uv <= 0)
        return;
    const pdc_uint32 own = ft->unicodes[gid];
    if (uv == 0xA0 && own == 0x20)
        return;
    pdc_uint32 &noted = text_unicodes(p, font)[gid];
    // For a glyph whose own value is U+0163, text with U+021B notes 0x21B. A later U+0163 replaces
    // it, and after that a further U+021B changes nothing. Among values that are not the glyph's
    // own, the first one stays, except that a space replaces any.
    if (noted == 0 || uv == 0x20 || ((pdc_uint32) uv == own && noted != 0x20))
        noted = (pdc_uint32) uv;
}

static pdf_shaped_texts *shaped_texts(pdf_font *font)
{
    if (font->shapedtexts == nullptr) {
        font->shapedtexts = new pdf_shaped_texts;
        font->ownflags |= FONT_OWN_SHAPEDTEXTS;
    }
    return static_cast<pdf_shaped_texts *>(font->shapedtexts);
}

void pdf_cleanup_shaped_texts(PDF *, pdf_font *font)
{
    // Copies of a font point to the master's map without having the ownership flag, so only the
    // owner deletes it and the others just drop the pointer. The cast is needed because delete
    // must see the real type.
    if ((font->ownflags & FONT_OWN_SHAPEDTEXTS) && font->shapedtexts != nullptr)
        delete static_cast<pdf_shaped_texts *>(font->shapedtexts);
    font->shapedtexts = nullptr;
}

/* a value that says nothing of the characters a shaped glyph stands for:
 * none, private use, or a presentation form, whose text is the base
 * characters the glyph was formed from */
static bool is_shaping_stand_in(int uv)
{
    // The two ranges hold the Latin, Hebrew and Arabic presentation forms. The second one stops
    // before U+FEFF, which is not a letter form.
    return uv <= 0 || is_pua(uv) || uv >= 0xF0000 || (uv >= 0xFB00 && uv <= 0xFDFF) ||
           (uv >= 0xFE70 && uv <= 0xFEFE);
}

pdc_bool pdf_glyph_has_own_text(PDF *p, pdf_font *font, int gid)
{
    // Glyph 0 and invalid numbers are reported as having text, which keeps pdf_note_shaped_text
    // from storing anything for them.
    if (gid <= 0 || gid >= font->ft.numglyphs)
        return pdc_true;
    return (font->textuvs != nullptr && font->textuvs[gid] != 0) ||
           !is_shaping_stand_in(pdf_gid2unicode(p, font, gid));
}

void pdf_note_shaped_text(PDF *p, pdf_font *font, int gid, const pdc_ushort *units, int n)
{
    if (n <= 0 || pdf_glyph_has_own_text(p, font, gid))
        return;
    pdf_shaped_texts *t = shaped_texts(font);
    // The first text noted for a glyph stays, even if the same glyph is later formed from other
    // characters.
    if (t->count(gid) != 0)
        return;
    // pdf_code2uvlist copies the stored list whole into the caller's array, so the length is
    // limited here.
    n = std::min(n, PDC_MAX_UVLIST);
    (*t)[gid].assign(units, units + n);
    if (pdc_logg_is_enabled(p->core, 3, trc_text)) {
        pdc_logg(p->core, "\t\t\tGID%5d formed from U+", gid);
        for (int i = 0; i < n; i++)
            pdc_logg(p->core, "%04X ", units[i]);
        pdc_logg(p->core, "\n");
    }
}

static const std::vector<pdc_ushort> *shaped_text(const pdf_font *font, int gid)
{
    // The result points into the map. It survives the insertion of other glyphs but not the
    // clearing in pdf_create_usedgids.
    if (font->shapedtexts == nullptr)
        return nullptr;
    const auto *t = static_cast<const pdf_shaped_texts *>(font->shapedtexts);
    auto it = t->find(gid);
    return it != t->end() ? &it->second : nullptr;
}

/* the code point the text used for a glyph, 0 when none was noted */
static int noted_unicode(const pdf_font *font, int gid)
{
    return font->textuvs != nullptr && gid > 0 && gid < font->ft.numglyphs
               ? (int) font->textuvs[gid]
               : 0;
}

int pdf_text_unicode(PDF *p, pdf_font *font, int gid)
{
    // What the text really used comes before the font's own value for the glyph.
    if (int noted = noted_unicode(font, gid); noted != 0)
        return noted;
    int u = pdf_gid2unicode(p, font, gid);
    // A font may use one glyph for both spaces and list it under U+00A0. If U+0020 leads to the
    // same glyph, the ordinary space is reported.
    if (u == 0xA0 && gid > 0 && pdf_unicode2gid(p, font, 0x20, 0) == gid)
        u = 0x20;           /* a space shown by its glyph id stays a space */
    return u;
}

void pdf_logg_font_mappings(PDF *p, pdf_font *font)
{
    if (!pdc_logg_is_enabled(p->core, 2, trc_font))
        return;
    fnt_logg_font_mappings(&font->ft);
    pdc_logg(p->core,
             "\t\t%d of %d glyphs are mapped to non-PUA Unicode\n\t\t%d of %d glyphs are usable\n",
             font->ft.nmapped, font->ft.numglyphs, font->nusable, font->ft.numglyphs);
}

/* ---------------------------------------------------------------------- */
/* lookups                                                                 */

int pdf_unicode2gid(PDF *p, pdf_font *font, int uv, int flags)
{
    // Returns 0 when the character can't be shown. Flag 1 also demands that the glyph has a code
    // or can still be given one, and flag 2 sets an error message on failure.
    fnt_font *ft = &font->ft;
    int gid = 0;
    int msg = 0;
    // Without any Unicode table the way goes through the CMap, from Unicode to CID and then from
    // CID to glyph.
    if (ft->unidirect == nullptr && ft->ranges == nullptr && ft->cmap >= 0) {
        fnt_cmap *cmap = fnt_get_cmap(p->cmap_stack, ft->cmap);
        int cid = cmap != nullptr ? fnt_get_cmap_cid_fromutf32(p->cmap_stack, cmap, uv) : 0;
        if (cid <= 0) {
            msg = PDF_E_UNICODE_VALUE_NOT;
        } else {
            // Without a CID table, or for a CID beyond its end, the CID itself is taken as the
            // glyph number.
            gid = ft->hascidmap && ft->cidgids != nullptr && cid < ft->numcids ? ft->cidgids[cid]
                                                                             : cid;
            gid &= 0xFFFF;
            if (gid != 0)
                return gid;
            msg = PDF_E_GLYPH_UNICODE_VALUE;
        }
    } else {
        gid = fnt_unicode2gid(ft, (pdc_uint32) uv);
        if (gid == 0) {
            // With flag 1 a glyph passes if the output uses glyph numbers, if codes are assigned
            // on demand (lastcode of 0 or more), or if it already has a code. In a fixed encoding
            // a glyph without a code thus counts as missing, although the font contains it.
            msg = PDF_E_GLYPH_UNICODE_VALUE;
        } else if (!(flags & 1) || ft->outencoding == PDC_ENC_GLYPHID || font->lastcode >= 0 ||
                   ft->gcodes == nullptr || ft->gcodes[gid] != 0) {
            return gid;
        } else {
            msg = PDF_E_UNICODE_VALUE_NOT;
        }
    }
    if (flags & 2) {
        const char *u = pdc_errprintf(p->core, "%04X", uv);
        if (msg == PDF_E_GLYPH_UNICODE_VALUE)
            pdc_set_errmsg<PDF_E_GLYPH_UNICODE_VALUE>(p->core, u, font_name(font));
        else
            pdc_set_errmsg<PDF_E_UNICODE_VALUE_NOT>(p->core, u, font_name(font));
    }
    return 0;
}

int pdf_gid2unicode(PDF *p, pdf_font *font, int gid)
{
    fnt_font *ft = &font->ft;
    // The font's own table decides alone when there is one. Otherwise the glyph is turned back
    // into its CID and looked up in the CMap. Every failure gives 0.
    if (ft->unicodes != nullptr)
        return gid >= 0 && gid < ft->numglyphs ? (int) ft->unicodes[gid] : 0;
    if (ft->cmap < 0)
        return 0;
    fnt_cmap *cmap = fnt_get_cmap(p->cmap_stack, ft->cmap);
    if (cmap == nullptr)
        return 0;
    int cid = ft->hascidmap && ft->gcids != nullptr && gid >= 0 && gid < ft->numglyphs
                  ? ft->gcids[gid]
                  : gid;
    int uv = fnt_get_cmap_utf32(p->core, cmap, cid);
    return uv > 0 ? uv : 0;
}

int pdf_unicode2code(PDF *p, pdf_font *font, int uv)
{
    fnt_font *ft = &font->ft;
    // For codes assigned on demand this reports just what has been assigned so far, with 0 for
    // none, and never assigns one. For a fixed encoding, -1 means that there is no encoding vector
    // or that the value is beyond 16 bits.
    if (ft->encoding < 0) {
        int gid = pdf_unicode2gid(p, font, uv, 0);
        return ft->gcodes != nullptr && gid > 0 ? ft->gcodes[gid] : 0;
    }
    pdc_encodingvector *ev = pdc_get_encoding_vector(p->core, ft->encoding);
    if (ev == nullptr || uv < 0 || uv > 0xFFFF)
        return -1;
    return pdc_get_encoding_bytecode(p->core, ev, (pdc_ushort) uv);
}

int pdf_code2unicode(void *context, int code)
{
    // Has the form of a callback, so the font arrives as an untyped context. It returns -1 for a
    // code outside one byte or when there is no code table.
    pdf_font *font = static_cast<pdf_font *>(context);
    fnt_font *ft = &font->ft;
    if (ft->codegids == nullptr || code < 0 || code > 255)
        return -1;
    int gid = ft->codegids[code];
    int uv = ft->unicodes != nullptr && gid < ft->numglyphs ? (int) ft->unicodes[gid] : 0;
    // The glyphs of space and hyphen often serve for the no-break space and the soft hyphen as
    // well, so their value is not conclusive. If code 160 stands for U+00A0 but shows the space
    // glyph, the table says 0x20 and the encoding vector below gives 0xA0.
    if (uv != 0 && uv != 0x20 && uv != 0x2D)
        return uv;
    if (ft->encoding >= 0) {
        pdc_encodingvector *ev = pdc_get_encoding_vector(ft->pdc, ft->encoding);
        return ev != nullptr ? (int) ev->unicodes[code] : uv;
    }
    // With built-in codes, a control code whose glyph gives no clear value stands for itself.
    if (ft->outencoding == PDC_ENC_BUILTIN)
        return code < 32 ? code : uv;
    return uv;
}

int pdf_glyphname2unicode(void *context, const char *glyphname)
{
    pdf_font *font = static_cast<pdf_font *>(context);
    // Names of enforced characters win over the font's own names. The search is linear because the
    // array is ordered by Unicode value, not by name.
    for (int i = 0; i < font->nforcedchars; i++)
        if (font->forcedchars[i].glyphname != nullptr &&
            std::strcmp(font->forcedchars[i].glyphname, glyphname) == 0)
            return font->forcedchars[i].unicode;
    return fnt_glyphname2unicode(&font->ft, glyphname);
}

int pdf_code2uvlist(PDF *p, pdf_font *font, int gid, pdc_ushort *uvlist, pdc_bool logg)
{
    pdc_core *pdc = p->core;
    fnt_font *ft = &font->ft;
    // Writes the UTF-16 text of a glyph to uvlist and returns the number of units, which is at
    // least 1. The sources are tried in order: text noted by shaping, a value below 256, a
    // resolved ligature, the private use table, the glyph name, and last the plain value or
    // U+FFFD.
    int u = pdf_text_unicode(p, font, gid);
    /* a ligature the text typed as such reads back as typed */
    const bool typed = u != 0 && noted_unicode(font, gid) == u;
    int n = 0;
    const std::vector<pdc_ushort> *shaped = typed ? nullptr : shaped_text(font, gid);
    if (shaped != nullptr) {
        n = (int) shaped->size();
        std::memcpy(uvlist, shaped->data(), (size_t) n * sizeof(pdc_ushort));
    } else if (u > 0 && u < 256) {
        uvlist[0] = (pdc_ushort) u;
        n = 1;
    } else {
        int r = u > 0 ? u : 0xFFFD;
        pdc_ushort units[PDC_MAX_UVLIST];
        int nu = 0;
        if (r > 0xFFFF) {
            // Splits a value beyond 16 bits into a surrogate pair. For U+1F600 the rest is 0xF600,
            // which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            units[0] = (pdc_ushort) (0xD800 + ((r - 0x10000) >> 10));
            units[1] = (pdc_ushort) (0xDC00 + ((r - 0x10000) & 0x3FF));
            nu = 2;
        } else {
            units[0] = (pdc_ushort) r;
            nu = 1;
        }
        pdc_ushort dec[PDC_MAX_UVLIST_GLYPH];
        int res[PDC_MAX_UVLIST_GLYPH];
        // A ligature the text typed itself, such as U+FB01, is not taken apart and is returned as
        // that single value.
        int nd = nu == 1 && !typed
                     ? pdc_resolve_ligatures(pdc, units[0], PDC_GLF_RESOLVLIGAT, dec, res)
                     : 0;
        // A result of one unit is no decomposition, so it is ignored and the value is used as it
        // is.
        if (nd > 1) {
            std::memcpy(uvlist, dec, (size_t) nd * sizeof(pdc_ushort));
            // A private use value or a missing one tells a reader nothing, so the font's private
            // use table is asked first and the glyph name only if that has no entry.
            n = nd;
        } else if (is_pua(r) || r >= 0xF0000 || r == 0xFFFD) {
            pdc_ushort list[8];
            int nl = fnt_puagid2uvlist(ft, gid, list);
            if (nl > 0) {
                std::memcpy(uvlist, list, (size_t) nl * sizeof(pdc_ushort));
                n = nl;
            } else if (ft->glyphnames != nullptr && gid >= 0 && gid < ft->numglyphs &&
                       ft->glyphnames[gid] != nullptr) {
                pdc_ushort vals[PDC_MAX_RESOLVED_GLYPH];
                int nv = pdc_glyphname2unicodelist(pdc, ft->glyphnames[gid], vals);
                if (nv > 0) {
                    nv = std::min(nv, 31);
                    std::memcpy(uvlist, vals, (size_t) nv * sizeof(pdc_ushort));
                    n = nv;
                }
            }
        }
        // Nothing better was found, so the value itself is used, as one unit or a surrogate pair.
        if (n == 0) {
            std::memcpy(uvlist, units, (size_t) nu * sizeof(pdc_ushort));
            n = nu;
        }
    }
    // Runs over the result of every path, so no zero and no private use unit of the 16-bit range
    // gets out. Surrogates are not in that range and pass unchanged.
    for (int i = 0; i < n; i++)
        if (uvlist[i] == 0 || is_pua(uvlist[i]))
            uvlist[i] = 0xFFFD;
    if (logg) {
        int cid = ft->hascidmap && ft->gcids != nullptr ? ft->gcids[gid] : gid;
        pdc_logg(pdc, "\t\t\tCID x%04X (GID%5d): U+%04X", cid, gid, u);
        if (n > 1 || uvlist[0] != u) {
            pdc_logg(pdc, " -> U");
            for (int i = 0; i < n; i++)
                pdc_logg(pdc, "+%04X ", uvlist[i]);
        }
        if (ft->glyphnames != nullptr && ft->glyphnames[gid] != nullptr)
            pdc_logg(pdc, " \"%s\"", ft->glyphnames[gid]);
        pdc_logg(pdc, "\n");
    }
    return n;
}

pdc_bool pdf_get_unicodeval(PDF *p, pdf_font *font, const char *text, int *uv)
{
    // Works on a copy of the callback record, so mode and context can be set without altering the
    // font. The caller's value is written only on success.
    pdc_char_callback cb = font->charcallback;
    cb.mode = -1;
    cb.context = font;
    int v = pdc_string2unicode(p->core, text, 0, &cb, nullptr, pdc_false);
    if (v < 0)
        return pdc_false;
    *uv = v;
    return pdc_true;
}

pdc_bool pdf_get_unicoderange(PDF *p, pdf_font *font, const char *text, int *first, int *last)
{
    pdc_core *pdc = p->core;
    size_t len = std::strlen(text);
    // The search starts at the second character, so a leading dash is taken as a character and not
    // as a separator, and texts of one or two characters are never ranges. In "U+0020-U+007E" the
    // dash at index 6 gives 0x20 and 0x7E.
    const char *dash = len > 2 ? std::strchr(text + 1, '-') : nullptr;
    if (dash != nullptr) {
        if (std::strchr(dash + 1, '-') != nullptr) {
            pdc_set_errmsg<PDF_E_INVALID_UNICODE_RANGE>(pdc, text);
            return pdc_false;
        }
        char a[64];
        size_t la = std::min((size_t) (dash - text), sizeof a - 1);
        std::memcpy(a, text, la);
        a[la] = 0;
        if (!pdf_get_unicodeval(p, font, a, first) || !pdf_get_unicodeval(p, font, dash + 1, last))
            return pdc_false;
    } else {
        if (!pdf_get_unicodeval(p, font, text, first))
            return pdc_false;
        *last = *first;
    }
    // A reversed range is reported as a warning only. Callers get first greater than last and have
    // to treat that as empty.
    if (*first > *last)
        pdc_warning<PDF_E_EMPTY_UNICODE_RANGE>(pdc, text);
    return pdc_true;
}

int pdf_get_enforce_unicode(pdf_font *font, int uv, int *gid)
{
    // Binary search, so forcedchars must be sorted by ascending Unicode value. The result is the
    // fallback number stored with the character, or -1 when it is not enforced, and gid may be
    // null.
    int lo = 0, hi = font->nforcedchars;
    while (lo < hi) {
        int i = (lo + hi) / 2;
        const pdf_forcedchar &fc = font->forcedchars[i];
        if (fc.unicode == uv) {
            if (gid != nullptr)
                *gid = fc.gid;
            return fc.fallback;
        }
        if (fc.unicode < uv)
            lo = i + 1;
        else
            hi = i;
    }
    return -1;
}

int pdf_find_fallback_font(PDF *p, pdf_font *font, int uv, int *gid)
{
    // The first fallback in list order that can show the character wins. Flag 1 makes sure its
    // glyph has a code or can get one. The result is an index into fallbacks, not a font number.
    for (int i = 0; i < font->nfallbacks; i++) {
        pdf_font *fb = pdf_get_font(p, font->fallbacks[i].font);
        int g = pdf_unicode2gid(p, fb, uv, 1);
        if (g != 0) {
            if (gid != nullptr)
                *gid = g;
            return i;
        }
    }
    return -1;
}

int pdf_register_bytecode(PDF *p, int fontno, int gid)
{
    // Gives the glyph a code in this font or in one of its copies and returns the number of the
    // font that holds it. The caller must go on with that number, since the code means nothing in
    // the others.
    pdf_font *f = pdf_get_font(p, fontno);
    if (gid == 0 || (f->ft.gcodes != nullptr && f->ft.gcodes[gid] != 0))
        return fontno;
    // Each font has the codes 1 to 255. Once 255 is taken, the chain of copies is followed and
    // extended at its end, so the 256th glyph gets code 1 in the first copy.
    while (f->lastcode > 254) {
        int next = f->nextcopy;
        if (next < 0) {
            next = pdf_copy_simple_font(p, f, f->ft.encoding);
            if (next < 0)
                pdc_rethrow(p->core);
            f = pdf_get_font(p, fontno);      /* the list may have grown */
            f->nextcopy = next;
            pdf_get_font(p, next)->status |= FONT_AUXILIARY;
            pdc_logg_cond(p->core, 3, trc_text, "\t\tNew subsequent font %d\n", next);
        }
        fontno = next;
        f = pdf_get_font(p, fontno);
        // The glyph may have received its code in this copy earlier, and then no second one is
        // used up.
        if (f->ft.gcodes[gid] != 0)
            return fontno;
    }
    // Both directions are written together, as gcodes finds the code of a glyph and codegids the
    // glyph of a code.
    int code = ++f->lastcode;
    f->ft.gcodes[gid] = (pdc_byte) code;
    f->ft.codegids[code] = (pdc_ushort) gid;
    pdc_logg_cond(p->core, 3, trc_text, "\t\tnew code %d for GID %d in font %d\n", code, gid,
                  fontno);
    return fontno;
}

int pdf_copy_simple_font(PDF *p, pdf_font *master, int enc)
{
    pdc_core *pdc = p->core;
    pdc_logg_cond(pdc, 1, trc_font, "\tCopy of font \"%s\" will be created with encoding \"%s\"\n",
                  font_name(master), pdf_get_encoding_name(p, enc, master));
    pdf_font copy;
    std::memcpy(static_cast<void *>(&copy), master, sizeof copy);
    master->status |= FONT_HASCOPIES;
    // After the raw copy every pointer is still the master's. Clearing the ownership marks keeps
    // the copy from claiming tables it merely shares, while the names below are duplicated for it.
    copy.ownflags = 0;
    copy.ft.ownmask = 0;
    // FONT_INITSUBSET is not carried over, so pdf_create_usedgids builds a fresh glyph set for the
    // copy.
    copy.status = (master->status & (FONT_INUSE | FONT_USED_DOC | FONT_USED_PAGE | FONT_VISIBLE)) |
                  FONT_ISCOPY;
    copy.nextcopy = -1;
    copy.obj_id = p->output != nullptr ? pdc_alloc_id(p->output) : PDC_BAD_ID;
    copy.apiname = master->apiname ? pdc_strdup(pdc, master->apiname) : nullptr;
    copy.ft.utf8name = master->ft.utf8name ? pdc_strdup(pdc, master->ft.utf8name) : nullptr;
    copy.encodingname = pdc_strdup(pdc, pdf_get_encoding_name(p, enc, master));
    copy.ft.fullname = master->ft.fullname ? pdc_strdup(pdc, master->ft.fullname) : nullptr;
    copy.ft.name = master->ft.name ? pdc_strdup(pdc, master->ft.name) : nullptr;
    copy.ft.familyname = master->ft.familyname ? pdc_strdup(pdc, master->ft.familyname) : nullptr;
    copy.ft.filename = master->ft.filename ? pdc_strdup(pdc, master->ft.filename) : nullptr;
    copy.ft.cmapname = master->ft.cmapname ? pdc_strdup(pdc, master->ft.cmapname) : nullptr;
    copy.outcmapname = master->outcmapname ? pdc_strdup(pdc, master->outcmapname) : nullptr;
    copy.metricsfilename =
        master->metricsfilename ? pdc_strdup(pdc, master->metricsfilename) : nullptr;
    // These belong to the master alone. A pointer left standing here would let work on the copy
    // change the master's data.
    copy.ft.puagids = nullptr;
    copy.ft.npuagids = copy.ft.puacapacity = 0;
    copy.winansimap = nullptr;
    copy.outcodegids = nullptr;
    copy.usedgids = nullptr;
    copy.textuvs = nullptr;
    copy.shapedtexts = nullptr;
    copy.ft.img = nullptr;
    copy.ft.imglen = 0;
    copy.ft.imgname = nullptr;
    copy.ft.alien = nullptr;
    copy.ft.encoding = enc;
    // Built-in codes are the same in both fonts, so the tables stay shared. Any other encoding
    // gets empty tables of its own, to be filled independently of the master.
    if (enc != PDC_ENC_BUILTIN) {
        copy.ft.gcodes = nullptr;
        copy.ft.codegids = nullptr;
        fnt_alloc_arrays(&copy.ft, FNT_MASK_GCODES | FNT_MASK_CODEGIDS);
    }
    copy.lastcode = 0;
    copy.nusable = master->nusable;
    copy.ft.outencoding = master->ft.outencoding;
    // Has to run while textuvs and shapedtexts are still null. It clears an existing textuvs, so
    // with the master's pointer already in place it would wipe the master's notes.
    if (!pdf_create_usedgids(p, &copy)) {
        pdf_cleanup_font(p, &copy);
        return -1;
    }
    /* the text is converted with the master: its notes serve the copies */
    copy.textuvs = text_unicodes(p, master);
    copy.shapedtexts = shaped_texts(master);
    pdc_logg_cond(pdc, 1, trc_font, "\tOutput encoding: \"%s\"\n",
                  pdf_get_encoding_name(p, copy.ft.outencoding, &copy));
    return pdf_insert_font(p, &copy);
}

pdc_bool pdf_font_get_is_faked(pdf_font *font, pdc_uint32 mask)
{
    return (font->faked & mask) != 0;
}

double pdf_font_get_metrics_value(int value)
{
    // Metrics are kept in thousandths of the font size, so 500 becomes 0.5.
    return value / 1000.0;
}

const char *pdf_get_encoding_name(PDF *p, int enc, pdf_font *font)
{
    // A CID font is named after its CMap. Fixed encodings have built-in names, and when that name
    // is empty the search goes on among the user encodings.
    if (enc == PDC_ENC_CID && font != nullptr && font->ft.cmapname != nullptr)
        return font->ft.cmapname;
    if (enc < 0 || enc < PDC_ENC_FIRSTLOADED) {
        const char *s = pdc_get_fixed_encoding_name(enc);
        if (*s != 0)
            return s;
    }
    return pdc_get_user_encoding(p->core, enc);
}

const char *pdf_get_pdf_fontname(pdf_font *font)
{
    // The two tables run in parallel, so an abbreviated name found at index i is replaced by the
    // full standard name at the same index. Other names are returned as they are, and a missing
    // one as an empty string.
    const char *name = font->ft.name != nullptr ? font->ft.name : "";
    for (int i = 0; i < FNT_NUM_BASE14; i++)
        if (std::strcmp(name, fnt_abb_base14_names[i]) == 0)
            return fnt_base14_names[i];
    return name;
}

int pdf_font_get_encoding(PDF *, pdf_font *font, int *codepage)
{
    *codepage = font->codepage;
    // The code page goes out through the pointer, which must not be null, and the encoding number
    // is the return value.
    return font->ft.encoding;
}
