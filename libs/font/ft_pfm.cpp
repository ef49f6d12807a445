/* The PFM reader: names, style flags, font-wide metrics, the glyph set of
 * the file's character range (from its character set, or from the font
 * program's own encoding when the program is at hand), widths, fixed-pitch
 * detection and kerning pairs of a Printer Font Metrics file.  Every offset
 * is checked against the file before it is followed. */
#include <algorithm>
#include <cstring>

#include "ft_type1.h"
#include "pc_chartabs.h"
#include "pc_encoding.h"
#include "pc_logging.h"
#include "pc_util.h"

// The lookup runs from the number to the keyword: the character set byte of the file picks the
// name of an encoding. Both 2 and 255 lead to "builtin", and a number that is not listed gives
// null.
const pdc_keyconn pdf_charset_keylist[] = {
    {"winansi", 0}, {"builtin", 2}, {"cp1253", 161}, {"cp1254", 162}, {"cp1258", 163},
    {"cp1255", 177}, {"cp1256", 178}, {"cp1257", 186}, {"cp1251", 204}, {"cp874", 222},
    {"cp1250", 238}, {"builtin", 255}, PDC_KEY_TERMINATE};

namespace {

// The offset where the text "PostScript" must stand. The least file length derived from it, 199 +
// 10 = 209 bytes, also covers the fixed header fields read below, the last of which ends at byte
// 182.
constexpr size_t kDeviceName = 199;

unsigned le16(const pdc_byte *p) { return (unsigned) p[0] | (unsigned) p[1] << 8; }
// The cast through short brings in the sign: the bytes 38 FF give 0xFF38, which becomes -200.
int sle16(const pdc_byte *p) { return (int) (short) le16(p); }
/* an offset field: its low three bytes */
size_t le24(const pdc_byte *p) { return (size_t) p[0] | (size_t) p[1] << 8 | (size_t) p[2] << 16; }

/* A NUL-terminated text at off, cut at the end of the file. */
char *text_at(pdc_core *pdc, const pdc_byte *data, size_t len, size_t off)
{
    // An offset outside the file gives an empty string of its own, so a bad name offset is no
    // error here.
    if (off >= len)
        return fnt_strdup(pdc, "");
    const pdc_byte *e = (const pdc_byte *) std::memchr(data + off, 0, len - off);
    size_t n = e != nullptr ? (size_t) (e - (data + off)) : len - off;
    // Longer texts are cut to 255 characters.
    n = std::min<size_t>(n, 255);
    return fnt_strdup(pdc, (const char *) data + off, n);
}

/* The glyph set of the file's character range. */
void pdf_generate_gidset_pfm(fnt_font *font, int charset, int first, int last)
{
    // Numbers the glyphs densely from 1 in code order and fills codegids, which the width and
    // kerning steps of fnt_read_pfm then use to get from codes to glyphs. Names and Unicode values
    // come from the program's encoding if there is one, else from the encoding vector of the
    // character set.
    pdc_core *pdc = font->pdc;
    pdc_logg_cond(pdc, 2, trc_font,
                  "\tFont internal charset (dfCharSet): %d\n\tFirstChar=%d, LastChar=%d\n",
                  charset, first, last);
    const char *encname = pdc_get_keyword(charset, pdf_charset_keylist);
    // An unlisted character set is not fatal: it is reported, and the font goes on as one with a
    // builtin encoding.
    if (encname == nullptr) {
        pdc_warning(pdc, FNT_T1_E_PFM_CHARSET, pdc_errprintf(pdc, "%d", charset), nullptr,
                    nullptr, nullptr);
        encname = "builtin";
    }
    pdc_logg_cond(pdc, 2, trc_font, "\tFont internal encoding \"%s\" found\n", encname);

    pdc_encodingvector *ev = nullptr;
    if (std::strcmp(encname, "builtin") == 0) {
        font->issymbfont = 1;
    } else {
        font->issymbfont = 0;
        int cp = 0;
        // When the encoding can't be had, ev stays null and the loop below handles the codes as
        // for "builtin", although issymbfont is 0.
        int enc = pdc_get_encoding(pdc, encname, &cp, pdc_false);
        if (enc >= 0) {
            pdc_set_encoding_glyphnames(pdc, enc);
            ev = pdc_get_encoding_vector(pdc, enc);
        }
    }

    bool progenc = false;
    int counted = 0;
    if (font->img != nullptr) {
        progenc = fnt_get_type1_glyphnames(font) == 1;
        if (progenc) {
            // The count starts at 1 for glyph 0. Code 0 is left out, as it is in the loop that
            // assigns the glyphs.
            counted = 1;
            for (int c = 1; c < 256; c++)
                if (font->codenames[c] != nullptr && std::strcmp(font->codenames[c], ".notdef"))
                    counted++;
            pdc_logg_cond(pdc, 2, trc_font, "\tExplicit builtin encoding found, %d glyphs\n",
                          counted);
        } else {
            pdc_logg_cond(pdc, 2, trc_font, "\tExplicit builtin encoding not found\n");
        }
    }

    // One slot per code, plus one for glyph 0 unless code 0 already supplies it. The range 32 to
    // 255 gives 224 + 1 = 225 slots, the range 0 to 255 gives 256.
    int n = last - first + 1 + (first > 0 ? 1 : 0);
    if (progenc)
        n = std::min(n, counted);
    font->numglyphs = std::max(n, 1);
    fnt_alloc_arrays(font, FNT_MASK_WIDTHS | FNT_MASK_UNICODES | FNT_MASK_GLYPHNAMES |
                               FNT_MASK_GCODES | FNT_MASK_CODEGIDS | FNT_MASK_UNIDIRECT |
                               FNT_MASK_RANGES);
    // The names stored below are copies made for this font, hence the ownership bit.
    font->ownmask |= FNT_MASK_OWNGLYPHNAMES;
    fnt_set__notdef(font);
    bool lg3 = pdc_logg_is_enabled(pdc, 3, trc_font);
    int gid = 1;
    // Code 0 is passed over, and the bound on gid keeps the writes inside the arrays allocated for
    // numglyphs.
    for (int code = std::max(first, 1); code <= last && gid < font->numglyphs; code++) {
        const char *name = nullptr;
        int uv = 0;
        if (progenc) {
            name = font->codenames[code];
            // A code without a glyph uses up no glyph id, so ids stay dense while the codes may
            // have gaps.
            if (name == nullptr || std::strcmp(name, ".notdef") == 0)
                continue;
            uv = fnt_t1_glyphname2unicode(pdc, name);
        } else if (ev == nullptr) {
            // With no encoding known, only the space has a name and a Unicode value. The other
            // codes keep uv at 0 and get a private use value below.
            if (code == 32) {
                uv = 0x20;
                name = pdc_unicode2glyphname(pdc, 0x20);
            }
        } else {
            uv = (int) ev->unicodes[code];
            name = ev->glyphnames[code];
        }
        if (name != nullptr)
            font->glyphnames[gid] = fnt_strdup(pdc, name);
        font->gcodes[gid] = (pdc_byte) code;
        font->codegids[code] = (pdc_ushort) gid;
        if (uv < 1)
            uv = fnt_get_nextpua(font);
        fnt_map_gid(font, gid, (pdc_uint32) uv);
        // This covers values handed out just above as well as private use values that came with a
        // name or a vector.
        if (uv >= FNT_PUA_FIRST && uv <= FNT_PUA_LAST)
            fnt_set_puabit(font, (pdc_uint32) uv);
        fnt_insert_unicode(font, (pdc_uint32) uv, gid, pdc_true);
        if (lg3) {
            pdc_logg(pdc, "\t\t\tGID%4d: code%4d  U+%04X", gid, code, uv);
            if (name != nullptr)
                pdc_logg(pdc, "  \"%s\"", name);
            pdc_logg(pdc, "\n");
        }
        gid++;
    }
}

}  // namespace

// Returns 1, or 0 with the error message set. The signature, version and name offset are checked
// before the font is touched; a reversed code range or a width table outside the file is found
// only after the names have been stored in it.
int fnt_read_pfm(fnt_font *font, const pdc_byte *data, size_t len, const char *filename,
                 pdc_bool readkerning, int *firstcode, int *lastcode)
{
    pdc_core *pdc = font->pdc;
    const char *fname = filename != nullptr ? filename : "";
    auto corrupt = [&]() {
        pdc_set_errmsg(pdc, FNT_T1_E_CORRUPT, "PFM", fname, nullptr, nullptr);
        return 0;
    };
    if (data == nullptr || len < kDeviceName + 10)
        return corrupt();
    unsigned version = le16(data);
    if ((version != 0x100 && version != 0x200) ||
        std::memcmp(data + kDeviceName, "PostScript", 10) != 0)
        return corrupt();
    // The PostScript name must lie inside the file, whereas a bad family name offset merely yields
    // an empty family name.
    size_t drvinfo = le24(data + 139);
    if (drvinfo >= len)
        return corrupt();

    font->type = fnt_Type1;
    // The old strings are released first because the font record may already hold names.
    pdc_free(pdc, font->name);
    pdc_free(pdc, font->familyname);
    pdc_free(pdc, font->fullname);
    font->name = text_at(pdc, data, len, drvinfo);
    font->familyname = text_at(pdc, data, len, le24(data + 105));
    font->fullname = fnt_strdup(pdc, font->name);
    pdc_logg_cond(pdc, 1, trc_font,
                  "\tPostScript font name: \"%s\"\n\tFont family name: \"%s\"\n", font->name,
                  font->familyname);

    int pitchfamily = data[90];
    int charset = data[85];
    switch (pitchfamily & 0xF0) {
    case 0x40: font->flags |= 8; break;
    // This family value overrides the character set byte: 2 selects "builtin" in the key list.
    case 0x50: charset = 2; break;
    case 0x10: font->flags |= 2; break;
    default: break;
    }
    // Both are single bytes, so every code up to last is a valid index into the tables of 256
    // codes.
    int first = data[95], last = data[96];
    if (last < first)
        return corrupt();
    *firstcode = first;
    *lastcode = last;
    // This must come before the widths and the kerning, since it allocates the arrays and fills
    // codegids.
    pdf_generate_gidset_pfm(font, charset, first, last);

    size_t extent = le24(data + 123);
    int maxwidth = sle16(data + 93);
    // With the pitch bit clear and no width table, every glyph takes the maximum width, a negative
    // one counting as 0.
    if ((pitchfamily & 1) == 0 && extent == 0) {
        font->isFixedPitch = 1;
        font->defWidth = maxwidth;
        for (int g = 0; g < font->numglyphs; g++)
            font->widths[g] = (pdc_ushort) std::max(maxwidth, 0);
    } else {
        font->isFixedPitch = -1;
        font->defWidth = 250;
        // Two bytes per code, both ends included: 32 to 255 needs 448 bytes. Comparing with len -
        // extent, after extent is known to be within len, avoids an overflowing sum.
        size_t need = (size_t) (last - first + 1) * 2;
        if (extent == 0 || extent > len || need > len - extent)
            return corrupt();
        const pdc_byte *tab = data + extent;
        int firstwidth = font->codegids[first] != 0 ? (int) le16(tab) : 0;
        bool same = true;
        for (int code = std::max(first, 1); code <= last; code++) {
            int gid = font->codegids[code];
            if (gid == 0)
                continue;
            // The table starts at first, even when first is 0 and the loop starts at code 1.
            int wv = (int) le16(tab + (size_t) (code - first) * 2);
            font->widths[gid] = (pdc_ushort) wv;
            same = same && wv == firstwidth;
        }
        if (same) {
            font->isFixedPitch = 1;
            font->defWidth = firstwidth;
        } else {
            font->isFixedPitch = 0;
        }
    }
    // Glyph 0 has no entry of its own and takes the default: the maximum width, the common width,
    // or 250.
    font->widths[0] = (pdc_ushort) std::max(font->defWidth, 0);

    font->weight = fnt_check_weight(sle16(data + 83));
    // The angle is stored in tenths of a degree, so -120 gives -12.0. It is ignored when the
    // italic byte is 0.
    font->italicAngle = data[80] ? sle16(data + 169) / 10.0 : 0.0;
    font->capHeight = sle16(data + 161);
    font->xHeight = sle16(data + 163);
    // The file gives the depth below the baseline as a positive number, the font record as a
    // negative one: 217 becomes -217.
    font->descender = -sle16(data + 167);
    font->ascender = sle16(data + 74);
    font->underlinePosition = -sle16(data + 179);
    font->underlineThickness = sle16(data + 181);
    font->urx = maxwidth;

    if (readkerning) {
        size_t kt = le24(data + 131);
        if (kt != 0 && kt + 2 <= len) {
            size_t npairs = le16(data + kt);
            size_t avail = (len - kt - 2) / 4;
            // The stated count is cut to the four-byte pairs that fit in the file, so a short
            // table yields the pairs it has.
            npairs = std::min(npairs, avail);
            for (size_t i = 0; i < npairs; i++) {
                const pdc_byte *pr = data + kt + 2 + i * 4;
                int left = font->codegids[pr[0]], right = font->codegids[pr[1]];
                int value = sle16(pr + 2);
                // Glyph 0 means that the code has no glyph here, so such a pair is dropped, as is
                // one that moves nothing.
                if (left != 0 && right != 0 && value != 0)
                    fnt_insert_kernval(font, left, right, value, 0);
            }
        }
    }
    return 1;
}
