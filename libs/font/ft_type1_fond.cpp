/* Metrics of a Macintosh font-family record (FOND): vertical metrics, the
 * PostScript name of a style from the style-mapping table, the glyph set
 * from the glyph-name encoding subtable or the Macintosh character set, the
 * widths of a style and its kerning pairs.  All values are big-endian; the
 * dimensions are 4.12 fractions of the em.  A table that does not lie
 * within the record is taken as absent. */
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <algorithm>

#include "ft_type1.h"
#include "pc_chartabs.h"
#include "pc_encoding.h"
#include "pc_logging.h"
#include "pc_util.h"

namespace {

// Bounded access to the record. A number that does not lie wholly within it reads as 0, so a short
// record gives zero offsets, which the reader takes as absent tables.
struct fond_bytes {
    const pdc_byte *data;
    size_t len;

    // Written as a subtraction because off + n could wrap for offsets taken from the file. With
    // len 100, off 98 and n 4, the test is 4 <= 2 and fails.
    bool has(size_t off, size_t n) const { return off <= len && n <= len - off; }
    unsigned u16(size_t off) const
    {
        return has(off, 2) ? (unsigned) data[off] << 8 | data[off + 1] : 0;
    }
    // The cast to short brings in the sign: 0xFF00 becomes -256, which is -0.0625 em.
    int s16(size_t off) const { return (int) (short) u16(off); }
    size_t u32(size_t off) const
    {
        return has(off, 4) ? (size_t) data[off] << 24 | (size_t) data[off + 1] << 16 |
                                 (size_t) data[off + 2] << 8 | data[off + 3]
                           : 0;
    }
    /* a length-prefixed string; false when it runs past the record */
    bool pstring(size_t off, std::string &s, size_t *next) const
    {
        // The length byte has to be checked before it is used as the size of the second check. On
        // failure neither s nor *next is changed.
        if (!has(off, 1) || !has(off + 1, data[off]))
            return false;
        s.assign((const char *) data + off + 1, data[off]);
        *next = off + 1 + data[off];
        return true;
    }
};

// Rounds to the nearest integer with halves away from zero, so that positive and negative values
// behave alike: 250.5 gives 251 and -250.5 gives -251.
int thousandths(double ems)
{
    double v = ems * 1000.0;
    return (int) (v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

// The value 3072 (0x0C00) is 0.75 em, for example.
double fixed412(int v) { return v / 4096.0; }

}  // namespace

// Reads the header, then the name, the glyph set, the widths and the kerning. The glyph set must
// come before the last two, because they find their glyphs through codegids. `style` selects the
// weight, the name suffixes, the width entry and the kerning entry.
int fnt_read_fond(fnt_font *font, const pdc_byte *data, size_t len, int style,
                  pdc_bool readkerning)
{
    pdc_core *pdc = font->pdc;
    fond_bytes f{data, len};
    int flags = (int) f.u16(0);
    int famid = f.s16(2);
    int firstc = f.s16(4), lastc = f.s16(6);
    double ascent = fixed412(f.s16(8)), descent = fixed412(f.s16(10));
    double leading = fixed412(f.s16(12)), widmax = fixed412(f.s16(14));
    size_t wtaboff = f.u32(16), kernoff = f.u32(20), styloff = f.u32(24);
    // Nine values at offsets 28 to 44. Those from index 1 on belong to the style bits and are
    // added to plain widths further down.
    double props[9];
    for (int i = 0; i < 9; i++)
        props[i] = fixed412(f.s16(28 + (size_t) i * 2));
    int intl[2] = {f.s16(46), f.s16(48)};
    int version = (int) f.u16(50);
    if (pdc_logg_is_enabled(pdc, 2, trc_font)) {
        pdc_logg(pdc,
                 "\t\tFont family flags: %d\n\t\tFont family ID: %d\n\t\tFirst character code: "
                 "%d\n\t\tLast character code: %d\n\t\tMaximum ascent: %g\n\t\tMaximum descent: "
                 "%g\n\t\tMaximum leading: %g\n\t\tMaximum width: %g\n\t\tOffset to glyph width "
                 "table: %d\n\t\tOffset to family kerning table: %d\n\t\tOffset to "
                 "style-mapping table: %d\n",
                 flags, famid, firstc, lastc, ascent, descent, leading, widmax, (int) wtaboff,
                 (int) kernoff, (int) styloff);
        pdc_logg(pdc, "\t\tStyle properties: ");
        for (double pv : props)
            pdc_logg(pdc, "%g  ", pv);
        pdc_logg(pdc, "\n\t\tInternational information: ");
        for (int iv : intl)
            pdc_logg(pdc, "%d  ", iv);
        pdc_logg(pdc, "\n\t\tVersion: 0x%02X\n", version);
    }
    // The codes are used as indexes into codegids, so the range is held within 0 to 255.
    if (firstc < 0)
        firstc = 0;
    if (lastc > 255)
        lastc = 255;

    if (flags & 0x8000)
        font->isFixedPitch = 1;
    font->ascender = thousandths(ascent);
    font->descender = thousandths(descent);
    // The cap height is the ascender less the leading: 750 and 50 give 700. With a leading as
    // large as the ascent the result would not be positive, and capHeight keeps its former value.
    if (leading < ascent)
        font->capHeight = font->ascender - thousandths(leading);
    font->weight = fnt_macfontstyle2weight(style);
    font->llx = 0;
    font->urx = thousandths(widmax);
    // Given to each glyph at first; it stays for glyphs that the width table does not cover.
    font->defWidth = 250;
    font->type = fnt_Type1;

    /* style-mapping table: PostScript name and glyph-name encoding */
    bool havestyl = styloff != 0 && f.has(styloff, 58);
    int fontclass = 0;
    size_t encoff = 0;
    if (havestyl) {
        fontclass = (int) f.u16(styloff);
        encoff = f.u32(styloff + 2);
        const pdc_byte *idx = data + styloff + 10;
        size_t at = styloff + 58;
        int nstr = (int) f.u16(at);
        at += 2;
        std::vector<std::string> strs;
        for (int i = 0; i < nstr; i++) {
            std::string s;
            size_t next = 0;
            // A string that runs past the record ends the list, and the strings read before it are
            // still used.
            if (!f.pstring(at, s, &next))
                break;
            strs.push_back(s);
            at = next;
        }
        pdc_logg_cond(pdc, 2, trc_font,
                      "\t\tStyle-mapping table:\n\t\t\tFont class: %d\n\t\t\t\tBit 1 (Mac "
                      "reencoding required): %d\n\t\t\t\tBit 9 (other reencoding required): "
                      "%d\n\t\t\tOffset: %d\n\t\t\tString count: %d\n",
                      fontclass, (fontclass >> 1) & 1, (fontclass >> 9) & 1, (int) encoff, nstr);
        if (!strs.empty()) {
            // The first string is the base name. The index byte gives the 1-based number of a
            // string whose bytes are in turn 1-based numbers of the suffixes. With "Foo", the
            // bytes 3 and 4, "-" and "Bold", an index of 2 gives "Foo-Bold".
            std::string psname = strs[0];
            // A style code outside the 48 entries gets index 0 and so the base name alone, as does
            // index 1, which is the base name itself.
            int si = style >= 0 && style < 48 ? idx[style] : 0;
            if (si > 1 && (size_t) si <= strs.size()) {
                // Read as unsigned so that bytes from 128 up do not turn negative; numbers that
                // match no string are skipped.
                for (unsigned char b : strs[(size_t) si - 1])
                    if (b >= 1 && b <= strs.size())
                        psname += strs[b - 1];
            }
            pdc_logg_cond(pdc, 2, trc_font, "\t\t\tPostScript font name: \"%s\"\n",
                          psname.c_str());
            pdc_free(pdc, font->name);
            pdc_free(pdc, font->fullname);
            // Two separate copies, because name and fullname are freed independently.
            font->name = fnt_strdup(pdc, psname.c_str());
            font->fullname = fnt_strdup(pdc, psname.c_str());
        }
    }

    bool lg3 = pdc_logg_is_enabled(pdc, 3, trc_font);
    if (havestyl && encoff != 0 && f.has(encoff, 2)) {
        /* glyph-name encoding subtable */
        int count = (int) f.u16(encoff);
        size_t at = encoff + 2;
        std::vector<std::pair<int, std::string>> entries;
        for (int i = 0; i < count; i++) {
            std::string s;
            size_t next = 0;
            // An entry is a code byte followed by a length-prefixed name. An incomplete entry ends
            // the table, and those before it are kept.
            if (!f.has(at, 1) || !f.pstring(at + 1, s, &next))
                break;
            entries.emplace_back(data[at], s);
            at = next;
        }
        // At least one glyph is allocated even for an empty table, so that fnt_set__notdef has a
        // slot to fill.
        font->numglyphs = std::max((int) entries.size(), 1);
        fnt_alloc_arrays(font, FNT_MASK_WIDTHS | FNT_MASK_UNICODES | FNT_MASK_GLYPHNAMES |
                                   FNT_MASK_GCODES | FNT_MASK_CODEGIDS | FNT_MASK_UNIDIRECT |
                                   FNT_MASK_RANGES);
        font->ownmask |= FNT_MASK_OWNGLYPHNAMES;
        for (int g = 0; g < (int) entries.size(); g++) {
            int code = entries[(size_t) g].first;
            const char *name = entries[(size_t) g].second.c_str();
            font->glyphnames[g] = fnt_strdup(pdc, name);
            font->widths[g] = (pdc_ushort) font->defWidth;
            font->gcodes[g] = (pdc_byte) code;
            // The first glyph of a code keeps it. Since 0 in codegids means no glyph, glyph 0 is
            // never found by its code and receives neither a width nor kerning from the tables
            // below.
            if (code > 0 && font->codegids[code] == 0)
                font->codegids[code] = (pdc_ushort) g;
            int uv = fnt_t1_glyphname2unicode(pdc, name);
            // Glyph 0 gets no private-use value when its name is unknown, and so stays unmapped.
            if (uv < 1 && g > 0)
                uv = fnt_get_nextpua(font);
            if (uv > 0) {
                fnt_map_gid(font, g, (pdc_uint32) uv);
                fnt_insert_unicode(font, (pdc_uint32) uv, g, pdc_true);
            }
            if (lg3)
                pdc_logg(pdc, "\t\t\tGID%4d: code%4d  U+%04X  \"%s\"\n", g, code, uv, name);
        }
        if (entries.empty())
            fnt_set__notdef(font);
        font->issymbfont = 0;
        pdc_logg_cond(pdc, 2, trc_font, "\t\t%s font with encoding \"%s\" assumed\n", "Text",
                      "builtin");
    } else {
        int enc = pdc_find_encoding(pdc, "macroman_apple");
        if (enc < 0)
            enc = pdc_get_encoding(pdc, "macroman_apple", nullptr, pdc_false);
        pdc_encodingvector *ev = enc >= 0 ? pdc_get_encoding_vector(pdc, enc) : nullptr;
        // The glyph names are set before the loop below reads them from the vector.
        if (enc >= 0)
            pdc_set_encoding_glyphnames(pdc, enc);
        // One .notdef glyph and the 223 codes from 32 to 254.
        font->numglyphs = 224;
        fnt_alloc_arrays(font, FNT_MASK_WIDTHS | FNT_MASK_UNICODES | FNT_MASK_GLYPHNAMES |
                                   FNT_MASK_GCODES | FNT_MASK_CODEGIDS | FNT_MASK_UNIDIRECT |
                                   FNT_MASK_RANGES);
        font->ownmask |= FNT_MASK_OWNGLYPHNAMES;
        fnt_set__notdef(font);
        font->widths[0] = (pdc_ushort) font->defWidth;
        for (int code = 32; code <= 254; code++) {
            // Code 32 becomes glyph 1, 65 becomes 34 and 254 becomes 223. Glyph 0 is left to
            // .notdef, in keeping with 0 meaning no glyph in codegids.
            int g = code - 31;
            font->widths[g] = (pdc_ushort) font->defWidth;
            font->gcodes[g] = (pdc_byte) code;
            font->codegids[code] = (pdc_ushort) g;
            // Without the encoding vector the glyphs still have codes and widths, but no Unicode
            // values or names.
            pdc_uint32 uv = ev != nullptr ? ev->unicodes[code] : 0;
            const char *name = ev != nullptr ? ev->glyphnames[code]
                                                                         : nullptr;
            if (uv != 0) {
                fnt_map_gid(font, g, uv);
                fnt_insert_unicode(font, uv, g, pdc_true);
            }
            if (name != nullptr)
                font->glyphnames[g] = fnt_strdup(pdc, name);
            if (lg3)
                pdc_logg(pdc, "\t\t\tGID%4d: code%4d  U+%04X  \"%s\"\n", g, code, uv,
                         name != nullptr ? name : "");
        }
        // Bit 1 of the font class marks a text font here; without a style-mapping table the font
        // counts as symbolic.
        font->issymbfont = !(havestyl && (fontclass & 2));
        pdc_logg_cond(pdc, 2, trc_font, "\t\t%s font with encoding \"%s\" assumed\n",
                      font->issymbfont ? "Symbol" : "Text", "macroman_apple");
    }

    /* widths of the requested style; without an entry of its own the plain
     * widths with the extra width of each style bit */
    if (wtaboff != 0 && f.has(wtaboff, 2)) {
        // The table stores its number of entries less one.
        int nent = (int) f.u16(wtaboff) + 1;
        // An entry holds a style code and a width for each character, plus two more. For 32 to 255
        // that is 226 widths and 2 + 452 = 454 bytes. The lower limit of 0 keeps a reversed range
        // from becoming a huge size_t.
        size_t nw = (size_t) std::max(lastc - firstc + 3, 0);
        size_t entlen = 2 + nw * 2;
        pdc_logg_cond(pdc, 2, trc_font,
                      "\t\tFamily glyph-width table:\n\t\t\tNumber of entries-1: %d\n", nent - 1);
        // Zero can stand for "not found" because an entry lies at least 2 bytes beyond a nonzero
        // table offset.
        size_t chosen = 0, plain = 0;
        for (int e = 0; e < nent; e++) {
            size_t at = wtaboff + 2 + (size_t) e * entlen;
            if (!f.has(at, entlen))
                break;
            int st = (int) f.u16(at);
            pdc_logg_cond(pdc, 2, trc_font, "\t\t\tStyle code: %d\n", st);
            // An exact match ends the search at once, wherever it stands; the first plain entry is
            // merely remembered until then.
            if (st == style) {
                chosen = at;
                break;
            }
            if (st == 0 && plain == 0)
                plain = at;
        }
        double extra = 0;
        // Style 3 has bits 0 and 1 set, so it adds props[1] and props[2] to the plain widths. An
        // entry made for the style is used as it is, with no extra.
        if (chosen == 0 && plain != 0) {
            chosen = plain;
            for (int b = 0; b < 8; b++)
                if (style & (1 << b))
                    extra += props[b + 1];
        }
        if (chosen != 0) {
            for (size_t i = 0; i < nw; i++) {
                int code = firstc + (int) i;
                // The two additional widths can carry the code to 257 when lastc is 255, beyond
                // the codes of the font.
                if (code > 255)
                    break;
                int g = font->codegids[code];
                if (g == 0)
                    continue;
                double wv = fixed412(f.s16(chosen + 2 + i * 2)) + extra;
                if (lg3)
                    pdc_logg(pdc, "\t\t\t[%3d]: %g\n", code, wv);
                // Widths are stored unsigned, so a negative sum is raised to 0 instead of wrapping
                // to a large value.
                font->widths[g] = (pdc_ushort) std::max(thousandths(wv), 0);
            }
        }
    }

    if (readkerning && kernoff != 0 && f.has(kernoff, 2)) {
        int nent = (int) f.u16(kernoff) + 1;
        size_t at = kernoff + 2;
        pdc_logg_cond(pdc, 2, trc_font,
                      "\t\tFamily kerning table:\n\t\t\tNumber of entries-1: %d\n", nent - 1);
        // Entries differ in length, so each one has to be walked to find the next.
        for (int e = 0; e < nent && f.has(at, 4); e++) {
            int st = (int) f.u16(at);
            size_t npairs = f.u16(at + 2);
            pdc_logg_cond(pdc, 2, trc_font, "\t\t\tStyle code: %d\n\t\t\tEntry length: %d\n",
                          st, (int) npairs);
            // Once the whole entry is known to fit, the pairs can be read without further checks.
            if (!f.has(at + 4, npairs * 4))
                break;
            // Kerning is taken from an entry for this very style; unlike the widths, there is no
            // fallback to plain.
            if (st == style) {
                for (size_t k = 0; k < npairs; k++) {
                    const pdc_byte *pr = data + at + 4 + k * 4;
                    int l = font->codegids[pr[0]], r = font->codegids[pr[1]];
                    // The bytes FF 9A are -102, or -0.0249 em, and are stored as -25.
                    double kv = fixed412((int) (short) ((unsigned) pr[2] << 8 | pr[3]));
                    // A pair is dropped when either of its codes has no glyph.
                    if (l != 0 && r != 0)
                        fnt_insert_kernval(font, l, r, thousandths(kv), 0);
                }
                break;
            }
            at += 4 + npairs * 4;
        }
    }
    // Absent or damaged tables are not an error: the font keeps the default width, has no kerning
    // or falls back to the Macintosh character set.
    return 1;
}
