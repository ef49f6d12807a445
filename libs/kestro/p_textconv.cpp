/* Conversion of the caller's text into glyph-id text for one font: 16-bit
 * units, glyph ids of the font, (numglyphs, c) for a control character c
 * and (65535 - i, g) for glyph g of fallback font i. */
#include "p_text.h"

#include <cstring>
#include <vector>

#include <unicode/uscript.h>

#include "ft_cid.h"
#include "p_document.h"
#include "p_fitopt.h"
#include "p_font_feature.h"
#include "p_hooks.h"
#include "pc_chartabs.h"
#include "pc_util.h"

namespace {

/* the scratch glyph-id text, grown to hold n units */
pdc_ushort *scratch(PDF *p, int n)
{
    // The buffer belongs to the text state and each conversion fills it from its start, so a
    // returned text holds only until the next conversion.
    pdf_text_state *s = p->text;
    if (n > s->gidcapacity) {
        int cap = n < 64 ? 64 : n;
        s->gidtext = static_cast<pdc_ushort *>(
            pdc_realloc(p->core, s->gidtext, sizeof(pdc_ushort) * (size_t) cap,
                        "pdf_convert_textstring"));
        s->gidcapacity = cap;
    }
    return s->gidtext;
}

// True when the document has pdfa set or pdfx at 4 or 5; glyph 0 is then left out of converted
// characters, and refused for out-of-range glyph ids. Without a document it is false.
bool drops_notdef(PDF *p)
{
    pdf_document_state *doc = p->document;
    return doc != nullptr && (doc->pdfa != 0 || doc->pdfx == 4 || doc->pdfx == 5);
}

// Name for error messages: the font's own name, else the API name, else an empty string, so the
// result is never null.
const char *font_name(pdf_font *font)
{
    return font->ft.name != nullptr ? font->ft.name : (font->apiname ? font->apiname : "");
}

// Shared error exit: with verbose the pending error is raised again, otherwise it stays pending
// and the caller gets the status to return.
int fail(pdc_core *pdc, pdc_bool verbose)
{
    if (verbose)
        pdc_rethrow(pdc);
    return PDF_TEXT_FAILED;
}

}  // namespace

// Settles the automatic formats by the font's code size, then lets a byte order mark decide the
// rest. For a font with codesize 1, pdc_auto and the bytes EF BB BF 41 become pdc_bytes first and
// then pdc_utf8 with hasbom set; the mark itself is left for the caller to skip.
int pdf_get_input_textformat(pdf_font *font, const char *text, int len,
                             const pdf_text_options *to, pdc_bool *hasbom)
{
    int f = to->textformat;
    const pdc_byte *t = reinterpret_cast<const pdc_byte *>(text);
    if (font->codesize == 2) {
        if (f == pdc_auto || f == pdc_auto2)
            f = pdc_utf16;
    } else {
        if (f == pdc_auto)
            f = pdc_bytes;
        else if (f == pdc_auto2)
            f = pdc_bytes2;
    }
    bool bom = false;
    // Only the formats with an open byte order are checked for a two-byte mark; an explicit
    // pdc_utf16be or pdc_utf16le passes through with hasbom false. The length tests keep short
    // texts from being read past their end.
    if ((f == pdc_utf16 || f == pdc_bytes2) && len >= 2) {
        if (t[0] == 0xFE && t[1] == 0xFF) {
            f = pdc_utf16be;
            bom = true;
        } else if (t[0] == 0xFF && t[1] == 0xFE) {
            f = pdc_utf16le;
            bom = true;
        }
    } else if (f == pdc_bytes && len >= 3 && t[0] == 0xEF && t[1] == 0xBB && t[2] == 0xBF) {
        f = pdc_utf8;
        bom = true;
    }
    if (hasbom != nullptr)
        *hasbom = bom;
    return f;
}

// Finds substitutes that the font can show in full and returns their number, or 0. Both arrays
// need room for eight entries, and after a return of 0 they may hold leftovers of a failed round.
int pdf_get_approximate_gidlist(PDF *p, pdf_font *font, int uv, int *uvlist, int *gidlist)
{
    if (uv > 0xFFFF)
        return 0;
    // The limit on rounds ends the search even if the approximations lead back to each other.
    for (int round = 0; round < 9; round++) {
        pdc_ushort values[8];
        int n = pdc_get_approximate_uvlist(p->core, (pdc_ushort) uv, values);
        if (n <= 0)
            return 0;
        n = n > 8 ? 8 : n;
        bool all = true;
        // The loop stops at the first value without a glyph, since a sequence counts only when it
        // is complete.
        for (int i = 0; i < n && all; i++) {
            int g = pdf_unicode2gid(p, font, values[i], 1);
            uvlist[i] = values[i];
            gidlist[i] = g;
            all = g > 0;
        }
        if (all)
            return n;
        // Only the first value is followed into the next round; the others are given up.
        uv = values[0];
    }
    return 0;
}

// Turns glyph-id text back into UTF-16 in a second scratch buffer, which the next call overwrites.
// On entry *len counts glyph-id units, on return UTF-16 units.
pdc_ushort *pdf_gid2unicodetext(PDF *p, pdf_font *font, const pdc_ushort *gidtext, int *len)
{
    pdf_text_state *s = p->text;
    int n = *len;
    // One input unit gives at most a surrogate pair, hence the factor 2; the extra unit keeps the
    // size above zero for an empty text.
    int need = 2 * (n > 0 ? n : 0) + 1;
    if (need > s->unicapacity) {
        s->unitext = static_cast<pdc_ushort *>(
            pdc_realloc(p->core, s->unitext, sizeof(pdc_ushort) * (size_t) need,
                        "pdf_gid2unicodetext"));
        s->unicapacity = need;
    }
    int out = 0;
    for (int i = 0; i < n; i++) {
        // The value tells the kind of unit. With numglyphs 500, the units 36, 500, 10, 65535, 7
        // give the value of glyph 36, then U+000A, then U+FFFD. A marker at the very end, without
        // its second unit, also gives U+FFFD.
        int g = gidtext[i];
        int uv = 0xFFFD;
        if (g < font->ft.numglyphs) {
            uv = pdf_text_unicode(p, font, g);
        } else if (i + 1 < n) {
            /* a control pair gives back its character; a fallback glyph has
             * no value in this font */
            uv = g == font->ft.numglyphs ? gidtext[i + 1] : 0xFFFD;
            i++;
        }
        if (uv <= 0)
            uv = 0xFFFD;
        // Values beyond the BMP are split: U+1F600 leaves 0xF600 after the subtraction and becomes
        // D83D DE00.
        if (uv > 0xFFFF) {
            s->unitext[out++] = (pdc_ushort) (0xD800 + ((uv - 0x10000) >> 10));
            s->unitext[out++] = (pdc_ushort) (0xDC00 + ((uv - 0x10000) & 0x3FF));
        } else {
            s->unitext[out++] = (pdc_ushort) uv;
        }
    }
    *len = out;
    return s->unitext;
}

// Takes one of three routes: codes read through a CMap, glyph ids passed on, or Unicode values
// looked up one by one. The result lies in the scratch buffer, so the caller must not free it; on
// failure *gidtext stays null and *gidlen 0.
int pdf_convert_textstring(PDF *p, const char *text, int len, int flags,
                           const pdf_text_options *to, void *stats, pdc_ushort **gidtext,
                           int *gidlen, pdc_bool verbose)
{
    // The counts are updated only in the Unicode loop; CMap texts and glyph ids leave them
    // untouched.
    pdf_fitresults *res = static_cast<pdf_fitresults *>(stats);
    pdc_core *pdc = p->core;
    *gidtext = nullptr;
    *gidlen = 0;
    pdf_font *font = pdf_get_font(p, to->font);
    fnt_font *ft = &font->ft;
    const pdc_byte *t = reinterpret_cast<const pdc_byte *>(text);
    const bool linebreak = (flags & PDF_TEXT_LINEBREAK) != 0;
    const bool nocontrol = (flags & PDF_TEXT_NOCONTROL) != 0;
    // Glyph ids of the font lie below ng, which lets ng itself mark a control pair.
    const int ng = ft->numglyphs;

    pdc_logg_cond(pdc, 1, trc_text, "\tText will be checked and converted: \"%T\"\n", text,
                  len);
    if (len <= 0)
        return PDF_TEXT_EMPTY;

    /* ---- texts coded through a CMap ---- */
    if (font->codesize == 0) {
        // The format is only warned about, because the bytes are read through the CMap whatever it
        // says.
        if (to->textformat > pdc_bytes2)
            pdc_warning<PDF_E_BAD_TEXTFORMAT_BYTES>(pdc, pdc_get_textformat(to->textformat));
        fnt_cmap *cmap = ft->cmap >= 0 ? fnt_get_cmap(p->cmap_stack, ft->cmap) : nullptr;
        if (ft->outencoding == PDC_ENC_CJKCODE) {
            /* the bytes stay as they are; decoding only validates them */
            if (cmap != nullptr) {
                int pos = 0;
                while (pos < len) {
                    int before = pos;
                    int cid = fnt_get_cmap_cid(p->cmap_stack, cmap, t, &pos, len);
                    // A step that does not advance counts as an error too, otherwise the loop
                    // would not end.
                    if (cid < 0 || pos <= before) {
                        fnt_set_cmap_errmsg(pdc, cmap, t, before, len);
                        return fail(pdc, verbose);
                    }
                }
            }
            // Bytes are packed in pairs, high byte first, and an odd last byte gets a zero low
            // byte: 81 40 41 becomes 8140 4100. These units are character codes rather than glyph
            // ids, so neither control pairs nor font features apply.
            int n = (len + 1) / 2;
            pdc_ushort *g = scratch(p, n);
            for (int i = 0; i < n; i++) {
                int hi = t[2 * i];
                int lo = 2 * i + 1 < len ? t[2 * i + 1] : 0;
                g[i] = (pdc_ushort) ((hi << 8) | lo);
            }
            *gidtext = g;
            *gidlen = n;
            return 0;
        }
        // Each pass consumes at least one byte and writes at most two units, so twice the length
        // is enough.
        pdc_ushort *g = scratch(p, 2 * len);
        int n = 0, pos = 0;
        while (pos < len) {
            int c = t[pos];
            if (c < 32 && !nocontrol && pdc_is_linebreaking_relchar(c, linebreak)) {
                // CR LF counts as one line break, and a lone CR is stored as LF, so later code
                // meets a single form.
                if (c == 0x0D && pos + 1 < len && t[pos + 1] == 0x0A)
                    pos++;
                g[n++] = (pdc_ushort) ng;
                g[n++] = (pdc_ushort) (c == 0x0D ? 0x0A : c);
                pos++;
                continue;
            }
            int before = pos;
            int cid = cmap != nullptr ? fnt_get_cmap_cid(p->cmap_stack, cmap, t, &pos, len) : -1;
            if (cid < 0 || pos <= before) {
                if (cmap != nullptr)
                    fnt_set_cmap_errmsg(pdc, cmap, t, before, len);
                return fail(pdc, verbose);
            }
            // A CID outside the table, or a font without one, uses the CID itself as glyph id.
            int gid = ft->cidgids != nullptr && cid < ft->numcids ? ft->cidgids[cid] : cid;
            g[n++] = (pdc_ushort) gid;
        }
        n = pdf_apply_font_features(p, font, pdf_process_font_features(p, font, to), g, n);
        *gidtext = g;
        *gidlen = n;
        return n == 0 ? PDF_TEXT_EMPTY : 0;
    }

    /* ---- texts of Unicode values or glyph ids ---- */
    pdc_bool bom = pdc_false;
    int fmt = pdf_get_input_textformat(font, text, len, to, &bom);
    const bool gidinput = ft->encoding == PDC_ENC_GLYPHID;
    int convflags = PDC_CONV_NOBOM | PDC_CONV_TMPALLOC;
    if (pdc_logg_is_enabled(pdc, 2, trc_text))
        convflags |= PDC_CONV_LOGGING;
    // Glyph ids are numbers, so character references and escape sequences are resolved only in
    // real characters.
    if (!gidinput) {
        if (to->charref)
            convflags |= PDC_CONV_HTMLCHAR;
        if (to->escapesequence)
            convflags |= PDC_CONV_BSSEQU;
    }
    std::vector<pdc_ushort> unitv;
    int nunits = 0;
    pdc_byte *owned = nullptr;
    const bool plain = !(convflags & (PDC_CONV_HTMLCHAR | PDC_CONV_BSSEQU));
    // UTF-16 in host byte order with nothing to resolve is copied without the converter. A text
    // with a byte order mark has already been given an explicit byte order and takes the general
    // path.
    if (plain && (fmt == pdc_utf16 || fmt == pdc_utf16be || fmt == pdc_utf16le) && !bom &&
        fmt == pdc_utf16) {
        if (len % 2 != 0) {
            pdc_set_errmsg<PDC_E_INVALID_UTF16_STRING>(pdc);
            return fail(pdc, verbose);
        }
        nunits = len / 2;
        unitv.resize((size_t) nunits);
        std::memcpy(unitv.data(), t, (size_t) len);
    } else if (plain && fmt == pdc_bytes && font->codesize == 2) {
        nunits = len;
        unitv.assign(t, t + len);
    } else {
        pdc_text_format outfmt = pdc_utf16;
        int outlen = 0;
        pdc_encodingvector *inev = nullptr;
        if ((fmt == pdc_bytes || fmt == pdc_bytes2) && ft->encoding >= 0)
            inev = pdc_get_encoding_vector(pdc, ft->encoding);
        // The callback is copied so that this call's glyph check mode and problem count do not
        // change the font's own.
        pdc_char_callback cb = font->charcallback;
        cb.mode = to->glyphcheck;
        cb.problems = 0;
        const pdc_byte *in = t;
        int inlen = len;
        if (bom) {
            in += fmt == pdc_utf8 ? 3 : 2;
            inlen -= fmt == pdc_utf8 ? 3 : 2;
        }
        // A text that consists of nothing but its byte order mark is empty.
        if (inlen <= 0)
            return PDF_TEXT_EMPTY;
        int rc = pdc_convert_string(pdc, (pdc_text_format) fmt, font->codepage, inev, &cb, in,
                                    inlen, &outfmt, nullptr, &owned, &outlen, convflags,
                                    verbose);
        // The converter was given verbose itself, so the error is not raised a second time here.
        if (rc != 0) {
            if (owned != nullptr)
                pdc_free_tmp(pdc, owned);
            return PDF_TEXT_FAILED;
        }
        nunits = outlen / 2;
        unitv.resize((size_t) nunits);
        if (nunits > 0)
            std::memcpy(unitv.data(), owned, (size_t) nunits * 2);
        if (owned != nullptr)
            pdc_free_tmp(pdc, owned);
    }
    if (nunits == 0)
        return PDF_TEXT_EMPTY;

    const pdc_ushort *units = unitv.data();
    // Glyph ids go out as given, so no font features are prepared for them; otherwise the value is
    // kept for the final step.
    const int maxlookup = gidinput ? -1 : pdf_process_font_features(p, font, to);
    /* at most eight substitutes per character */
    pdc_ushort *g = scratch(p, 8 * nunits + 8);
    int n = 0;
    int status = 0;

    if (gidinput) {
        for (int i = 0; i < nunits; i++) {
            int gid = units[i];
            if (gid >= ng) {
                if (to->glyphcheck == -1) {
                    pdc_set_errmsg<PDF_E_GLYPH_ID_NOT>(pdc, pdc_errprintf(pdc, "%d", gid),
                                                       font_name(font));
                    return fail(pdc, verbose);
                }
                if (to->glyphcheck == -2)
                    gid = pdf_unicode2gid(p, font, font->charcallback.replacement, 0);
                // Where glyph 0 is not allowed the text fails instead of losing a glyph, and the
                // message names the caller's id, not the substitute.
                if (gid == 0 && drops_notdef(p)) {
                    pdc_set_errmsg<PDF_E_GLYPH_ID_NOT>(pdc, pdc_errprintf(pdc, "%d", units[i]),
                                                       font_name(font));
                    return fail(pdc, verbose);
                }
            }
            g[n++] = (pdc_ushort) gid;
        }
        *gidtext = g;
        *gidlen = n;
        return 0;
    }

    for (int i = 0; i < nunits; i++) {
        int uv = units[i];
        // A high surrogate needs a low one behind it: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // U+1F600, and the second unit is skipped.
        if (uv >= 0xD800 && uv <= 0xDBFF) {
            if (i + 1 >= nunits || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
                pdc_set_errmsg<PDC_E_INVALID_UTF16_STRING>(pdc);
                return fail(pdc, verbose);
            }
            uv = 0x10000 + ((uv - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            i++;
        }
        // Counted before any other handling, so control characters and characters without a glyph
        // count too. The range check guards the array index.
        if (res != nullptr) {
            UErrorCode ec = U_ZERO_ERROR;
            const int sc = static_cast<int>(uscript_getScript(static_cast<UChar32>(uv), &ec));
            if (U_SUCCESS(ec) && sc >= 0 && sc < PDF_SCRIPT_COUNT)
                res->scriptcount[sc]++;
        }
        // Tested before the glyph lookup, so a control character becomes a pair even if the font
        // has a glyph for it.
        if (!nocontrol && uv <= 0xFFFF && pdc_is_linebreaking_relchar(uv, linebreak)) {
            if (uv == 0x0D && i + 1 < nunits && units[i + 1] == 0x0A)
                i++;
            g[n++] = (pdc_ushort) ng;
            g[n++] = (pdc_ushort) (uv == 0x0D ? 0x0A : uv);
            pdc_logg_cond(pdc, 3, trc_text, "\t\tcontrol character U+%04X found\n", uv);
            continue;
        }
        int fgid = 0;
        // Enforced characters come from their fallback font even when this font could show them.
        // Fallback font 0 is marked by 65535, font 1 by 65534.
        if (font->nforcedchars > 0) {
            int fb = pdf_get_enforce_unicode(font, uv, &fgid);
            if (fb >= 0) {
                g[n++] = (pdc_ushort) (65535 - fb);
                g[n++] = (pdc_ushort) fgid;
                status |= PDF_TEXT_MULTIFONT;
                continue;
            }
        }
        int gid = pdf_unicode2gid(p, font, uv, 3);
        if (gid != 0) {
            pdf_note_text_unicode(p, font, gid, uv);
            g[n++] = (pdc_ushort) gid;
            continue;
        }
        // U+0000 never fails the text; it is handled as an unknown character below.
        if (uv != 0 && to->glyphcheck == -1)
            return fail(pdc, verbose);
        if (to->glyphcheck == 0 || uv == 0) {
            if (res != nullptr)
                res->unknownchars++;
            // A dropped character leaves no unit behind, so a text of unknown characters can end
            // up empty.
            if (!drops_notdef(p))
                g[n++] = 0;
            continue;
        }
        /* replace: fallback font, approximations, replacement character */
        int fb = pdf_find_fallback_font(p, font, uv, &fgid);
        if (fb >= 0) {
            g[n++] = (pdc_ushort) (65535 - fb);
            g[n++] = (pdc_ushort) fgid;
            status |= PDF_TEXT_MULTIFONT;
            continue;
        }
        // Counted once per character, however many glyphs replace it; characters found in a
        // fallback font are not counted.
        if (res != nullptr)
            res->replacedchars++;
        int uvl[8], gl[8];
        int na = pdf_get_approximate_gidlist(p, font, uv, uvl, gl);
        if (na > 0) {
            /* one glyph standing in for the character reads back as it */
            if (na == 1)
                pdf_note_text_unicode(p, font, gl[0], uv);
            for (int k = 0; k < na; k++)
                g[n++] = (pdc_ushort) gl[k];
            continue;
        }
        // Last resort: if the replacement character has no glyph either, glyph 0 is written unless
        // the document forbids it.
        gid = pdf_unicode2gid(p, font, font->charcallback.replacement, 0);
        if (gid != 0 || !drops_notdef(p))
            g[n++] = (pdc_ushort) gid;
    }
    // Features run on the finished sequence, as they may depend on neighbouring glyphs, and the
    // length is taken anew from the result.
    n = pdf_apply_font_features(p, font, maxlookup, g, n);
    pdc_logg_cond(pdc, 4, trc_text, "\t\tGID text with %d glyphs\n", n);
    *gidtext = g;
    *gidlen = n;
    if (n == 0)
        return PDF_TEXT_EMPTY | status;
    return status;
}
