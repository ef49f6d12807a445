/* Text objects in the content stream: the text-state operators written
 * when they changed, positioning, strings with kerning, word spacing and
 * explicit advances as TJ, fake bold, decorations, runs per fallback font;
 * measuring; and the simple text functions. */
#include "p_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ft_cid.h"
#include "p_color.h"
#include "p_document.h"
#include "p_gstate.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_page.h"
#include "p_tagged.h"
#include "pc_runtime.h"
#include "pc_util.h"

namespace {

// Smallest difference that counts in this file: offsets, rises and adjustments below it are taken
// as zero, so rounding noise does not produce operators in the stream.
constexpr double eps = 1e-6;

// Gives the current text state and creates it on demand. If there is still none after
// pdf_init_tstate the call raises, so callers may use the result without a null check.
pdf_tstate *level_or_raise(PDF *p)
{
    pdf_tstate *ts = pdf_get_curr_tstate(p);
    if (ts == nullptr) {
        pdf_init_tstate(p);
        ts = pdf_get_curr_tstate(p);
    }
    if (ts == nullptr)
        pdf_raise<PDF_E_NO_FONT_SET_TEXT>(p->core);
    return ts;
}

double glyph_width(pdf_font *font, int gid)
{
    // A monospace value in the font options replaces each glyph's own width. Otherwise a gid
    // outside the widths table, negative ones included, gets the default width. Results are in
    // thousandths of the font size.
    if (font->opt.monospace > 0)
        return font->opt.monospace;
    const fnt_font *ft = &font->ft;
    if (ft->widths != nullptr && gid >= 0 && gid < ft->numglyphs)
        return ft->widths[gid];
    return ft->defWidth;
}

/* the font's kerning pairs; shaped text is kerned by the layout, once and
 * between the glyphs the font's lookups mean */
bool has_kerning(pdf_font *font, const pdf_text_options *to)
{
    return to->kerning && !to->shaping && font->ft.kerningpairs > 0 &&
           font->ft.kernpairs != nullptr;
}

bool is_vertical(pdf_font *font)
{
    return font->ft.vertical != 0;
}

/* the glyph that a unit at index i stands for; control pairs give the
 * no-break space or -1 (skipped); i moves past the pair */
int glyph_at(pdf_font *font, const pdc_ushort *gt, int &i, int last)
{
    int g = gt[i];
    // A unit from numglyphs up to 65279 opens a control pair, and the unit after it is the control
    // character. With 500 glyphs, the units 500, 0xA0 give nbspgid and move i on by one. Units
    // from 65280 on are left alone because resolve_multifont reads them as fallback marks. A
    // marker at the last index has no partner and is returned as it stands.
    if (g >= font->ft.numglyphs && g < 65535 - 255 && i < last) {
        int c = gt[++i];
        return c == 0xA0 && font->nbspgid != 0 ? font->nbspgid : -1;
    }
    return g;
}

/* Appends the bytes of one glyph. */
void append_code(PDF *p, pdf_font *font, const pdc_ushort *gt, int i, int gid,
                 std::vector<char> &out)
{
    fnt_font *ft = &font->ft;
    // The glyph is recorded as used at the moment its code is written. The bit is tested first so
    // that nused counts a repeated glyph once.
    if (gid >= 0 && gid < ft->numglyphs && font->usedgids != nullptr &&
        !pdc_getbit(font->usedgids, gid)) {
        pdc_setbit(font->usedgids, gid);
        font->nused++;
    }
    switch (ft->outencoding) {
    case PDC_ENC_GLYPHID: {
        // The glyph id itself is the code, high byte first: gid 0x0123 gives the bytes 01 23.
        int code = gid;
        out.push_back((char) ((code >> 8) & 0xFF));
        out.push_back((char) (code & 0xFF));
        break;
    }
    case PDC_ENC_UNICODE: {
        fnt_cmap *cmap = ft->cmap >= 0 ? fnt_get_cmap(p->cmap_stack, ft->cmap) : nullptr;
        // The glyph id is first turned into a CID where the font has a table for that, then into
        // the Unicode values the CMap lists for it. One glyph can therefore append several
        // two-byte units; a glyph without any value appends a single zero unit, so it still leaves
        // a code in the string.
        int cid = ft->gcids != nullptr && gid < ft->numglyphs ? ft->gcids[gid] : gid;
        pdc_ushort uvl[FNT_MAX_CMAP_UNICODES];
        int n = cmap != nullptr ? fnt_get_cmap_unicodelist(p->core, cmap, cid, uvl) : 0;
        if (n <= 0) {
            uvl[0] = 0;
            n = 1;
        }
        for (int k = 0; k < n; k++) {
            out.push_back((char) (uvl[k] >> 8));
            out.push_back((char) (uvl[k] & 0xFF));
        }
        break;
    }
    case PDC_ENC_CJKCODE: {
        // CJK codes are copied from the text unit at i and not derived from gid, so i must be a
        // real index into gt here.
        int u = gt[i];
        out.push_back((char) (u >> 8));
        out.push_back((char) (u & 0xFF));
        break;
    }
    default: {
        int code = ft->gcodes != nullptr && gid >= 0 && gid < ft->numglyphs ? ft->gcodes[gid]
                                                                            : gid;
        // Simple fonts have one-byte codes. The winansimap entry replaces the code only when it is
        // not zero, so a zero entry means that the code stays.
        code &= 0xFF;
        if (font->winansimap != nullptr && font->winansimap[code] != 0)
            code = font->winansimap[code];
        out.push_back((char) code);
        break;
    }
    }
}

void put_string(PDF *p, const std::vector<char> &bytes)
{
    /* a length of 0 would make the writer look for a terminating NUL */
    if (bytes.empty()) {
        pdc_puts(p->output, "()");
        return;
    }
    // The limit applies to the encoded bytes of one string operand, not to the characters of the
    // text. Each string inside a TJ array is checked on its own.
    if (bytes.size() > PDF_TEXT_MAXLEN)
        pdf_raise<PDF_E_TEXT_BYTES_TOO>(p->core,
                                        pdc_errprintf(p->core, "%d", (int) bytes.size()),
                                        pdc_errprintf(p->core, "%d", PDF_TEXT_MAXLEN));
    pdc_put_pdfstring(p->output, bytes.data(), bytes.size());
}

/* the adjustments before each glyph of a run, in thousandths of the em */
struct run_glyph {
    // It is -1 for the space added by autospace, which has no unit in the text; lookups in the
    // advance and cluster lists must test for that.
    int index;      /* index of the unit in the text */
    int gid;
};

// Resolves the units first to last (inclusive) into glyphs. Control pairs that give no glyph
// vanish here, so positions in the result and in the text can differ; run_glyph::index keeps the
// link between them.
std::vector<run_glyph> run_glyphs(pdf_font *font, const pdc_ushort *gt, int first, int last,
                                  int autospace)
{
    std::vector<run_glyph> v;
    for (int i = first; i <= last; i++) {
        int at = i;
        int g = glyph_at(font, gt, i, last);
        if (g >= 0)
            v.push_back({at, g});
    }
    // The extra space is appended only when autospace names the last unit of this run and the font
    // has a space glyph.
    if (autospace >= 0 && autospace == last && font->spacegid != 0)
        v.push_back({-1, font->spacegid});
    return v;
}

// Draws the lines as stroked paths from x to x + width. Example with font size 12, ydir 1, no
// rise, full scaling, underline position -100 and ascender 700: the underline lies at y - 1.2, the
// strikeout at y + 4.2 - 1.2 = y + 3, and the overline at y + 8.4 + 1.2 = y + 9.6.
void draw_deco(PDF *p, pdf_font *font, pdf_text_options *to, double x, double y,
               double width)
{
    double ydir = pdf_get_ydirection(p);
    fnt_font *ft = &font->ft;
    if (ft->underlineThickness == 0)
        ft->underlineThickness = 50;
    double s = ydir * to->fontsize / 1000;
    double h = to->horizscaling;
    double ah = std::fabs(h);
    double r = ydir * to->textrise;
    double pos = ah * (ft->underlinePosition * s + r);
    double w = to->fontsize / 1000 * h * ft->underlineThickness;
    if (w < 0)
        w = -w;
    // The explicit underline width and position apply to the underline alone. Strikeout and
    // overline use the font's values, which is why the line width is set again after the
    // underline.
    double uw = to->underlinewidth > 0 ? to->underlinewidth : w;
    double upos = to->underlineposition != PDF_UNDERLINEPOS_AUTO
                      ? to->underlineposition * ydir
                      : pos;
    // The save and restore pair keeps the line cap and width set here from reaching later paths.
    pdf__save(p);
    pdf__setlinecap(p, 0);
    if (to->underline) {
        pdf__setlinewidth(p, uw);
        pdf__moveto(p, x, y + upos);
        pdf__lineto(p, x + width, y + upos);
        pdf__stroke(p);
    }
    pdf__setlinewidth(p, w);
    if (to->strikeout) {
        double sy = y + ft->ascender * s / 2 + pos;
        pdf__moveto(p, x, sy);
        pdf__lineto(p, x + width, sy);
        pdf__stroke(p);
    }
    if (to->overline) {
        double oy = y + ft->ascender * s - (ft->underlinePosition * s - r) * ah;
        pdf__moveto(p, x, oy);
        pdf__lineto(p, x + width, oy);
        pdf__stroke(p);
    }
    pdf__restore(p);
}

}  // namespace

/* ---------------------------------------------------------------------- */
/* text objects                                                            */

void pdf_begin_text(PDF *p)
{
    pdf_tstate *ts = level_or_raise(p);
    pdf_text_options *to = pdf_get_currto(p);
    pdf_text_state *s = p->text;
    pdc_output *out = p->output;
    double ydir = pdf_get_ydirection(p);

    // A slanted string leaves its shear in the text matrix, and that matrix lasts until ET. Ending
    // the object when the angle changes lets the next BT start from the identity matrix.
    if ((to->mask & PDF_TO_BIT(to_italicangle)) && s->in_text)
        pdf_end_text(p);
    if (!s->in_text) {
        pdc_puts(out, "BT\n");
        s->in_text = pdc_true;
        // Inside a glyph description -1 is turned into 0, so the first text object there writes
        // its full state.
        if (pdf_get_scope(p) == pdf_state_glyph && ts->written == -1)
            ts->written = 0;
    }
    pdc_uint32 m = to->mask;
    bool forced = ts->written == 0;
    if (to->font >= 0 && ((m & (PDF_TO_BIT(to_font) | PDF_TO_BIT(to_fontsize))) || forced ||
                          ts->written == -1)) {
        char name[16];
        std::snprintf(name, sizeof name, "/F%d ", to->font);
        // With a ydir of -1 both the size and the horizontal scaling are written negative. For
        // size 12 that is -12 Tf and -100 Tz: the two signs cancel horizontally and only the
        // vertical direction flips. Leading, character spacing and rise carry the sign too, so
        // these factors have to stay in step.
        const double size = ydir * to->fontsize;
        pdc_put_pdfnums(out, name, &size, 1, " Tf\n");
        pdf_mark_page_font(p, to->font);
        // Text rendering mode 3 is invisible text, so the font is passed on as not visibly used in
        // that case.
        pdf_mark_font_used(p, to->font, to->textrendering != 3);
    }
    if ((m & PDF_TO_BIT(to_textrendering)) || forced)
        pdc_printf(out, "%d Tr\n", to->textrendering);
    /* one number and its operator, straight into the buffer */
    auto put = [out](double v, const char *op) { pdc_put_pdfnums(out, nullptr, &v, 1, op); };
    if ((m & PDF_TO_BIT(to_leading)) || forced)
        put(ydir * to->leading, " TL\n");
    if ((m & PDF_TO_BIT(to_charspacing)) || forced)
        put(ydir * to->charspacing, " Tc\n");
    if (!ts->tzknown || (m & PDF_TO_BIT(to_horizscaling)) || forced)
        put(100 * ydir * to->horizscaling, " Tz\n");
    if ((m & PDF_TO_BIT(to_textrise)) || forced)
        put(ydir * to->textrise, " Ts\n");
    if (ts->written == 0 || ts->written == -1)
        ts->written = 1;
    // The stream now agrees with the options. Clearing both masks keeps the next call from writing
    // the same operators again, provided that nothing else changes the options without setting
    // their bits.
    ts->tzknown = 1;
    to->mask = 0;
    ts->mask = 0;
}

// Does nothing when no text object is open, so it may be called at any time. BT starts with its
// line origin at 0, 0, hence the reference point and the line start go back to zero here;
// otherwise the next Td would be computed from a stale origin. The logical position tx, ty is left
// as it is.
void pdf_end_text(PDF *p)
{
    pdf_text_state *s = p->text;
    if (s == nullptr || !s->in_text)
        return;
    pdc_puts(p->output, "ET\n");
    s->in_text = pdc_false;
    pdf_tstate *ts = pdf_get_curr_tstate(p);
    if (ts != nullptr) {
        ts->newpos = 0;
        ts->refx = ts->refy = 0;
        ts->lmx = ts->lmy = 0;
    }
}

/* ---------------------------------------------------------------------- */
/* measuring                                                               */

double pdf_calculate_glyphwidth(PDF *p, int gid, pdf_text_options *to)
{
    pdf_font *font = pdf_get_font(p, to->font);
    // A width of 500 at font size 10 and full scaling gives 5 units. Character spacing and kerning
    // are not part of it.
    return glyph_width(font, gid) * to->fontsize / 1000 * to->horizscaling;
}

// Gives the shift in user units for one glyph pair. It does not look at the kerning option, so the
// caller has to decide whether kerning applies.
double pdf_get_kern_shift(PDF *p, int gid1, int gid2, pdf_text_options *to)
{
    pdf_font *font = pdf_get_font(p, to->font);
    return to->horizscaling * to->fontsize / 1000 * fnt_gidpair2kernval(&font->ft, gid1, gid2);
}

// pdf_calculate_textsize counts the character spacing once per glyph, also behind the last one;
// this takes that trailing share off. Three glyphs with a spacing of 1 contain 3 units of spacing,
// and 2 remain. A width of about zero has no trailing spacing to remove and is returned as it is.
double pdf_trim_textwidth(double width, pdf_text_options *to)
{
    if (std::fabs(width) < eps)
        return width;
    return width - to->horizscaling * to->charspacing;
}

void pdf_get_bold_delta(PDF *p, double *delta, int copy, double fontsize)
{
    static const double dir[3][2] = {{0, 1}, {0.70711, 0.70711}, {1, 0}};
    double d = 0.03 * fontsize;
    delta[0] = d * dir[copy][0];
    delta[1] = d * dir[copy][1] * pdf_get_ydirection(p);
}

// Measures the units first to last in one font. Widths are summed in thousandths and scaled at the
// end. Horizontal text returns its length and leaves *height at 0; vertical text returns the
// widest glyph and puts the column length into *height. With PDF_TEXT_XADVANCE it also rewrites
// the caller's advance list in place.
double pdf_calculate_textsize(PDF *p, pdc_ushort *gt, int first, int last, int flags,
                              pdf_text_options *to, double *height)
{
    pdf_font *font = pdf_get_font(p, to->font);
    fnt_font *ft = &font->ft;
    if (height != nullptr)
        *height = 0;
    if (last < first)
        return 0;
    bool vertical = is_vertical(font);
    double sum = 0;
    int glyphs = 0, spaces = 0;
    if (ft->outencoding == PDC_ENC_CJKCODE) {
        fnt_cmap *cmap = ft->cmap >= 0 ? fnt_get_cmap(p->cmap_stack, ft->cmap) : nullptr;
        // The units are taken apart into bytes because the CMap decides how many bytes form a
        // code. A zero at the very end is the padding of an odd byte count and is dropped, as
        // place_pdfstring does when it writes the string.
        std::vector<pdc_byte> bytes;
        for (int i = first; i <= last; i++) {
            bytes.push_back((pdc_byte) (gt[i] >> 8));
            bytes.push_back((pdc_byte) (gt[i] & 0xFF));
        }
        int len = (int) bytes.size();
        if (len >= 1 && bytes[len - 1] == 0)
            len--;
        int pos = 0;
        while (cmap != nullptr && pos < len) {
            int before = pos;
            int cid = fnt_get_cmap_cid(p->cmap_stack, cmap, bytes.data(), &pos, len);
            // Stops at the first code without a CID and also when the position did not advance,
            // which would otherwise loop forever. The text up to that point is still counted.
            if (cid < 0 || pos <= before)
                break;
            int gid = ft->cidgids != nullptr && cid < ft->numcids ? ft->cidgids[cid] : cid;
            double w = glyph_width(font, gid);
            sum = vertical ? std::max(sum, w) : sum + w;
            glyphs++;
        }
    } else {
        bool kern = has_kerning(font, to);
        int prev = -1;
        for (int i = first; i <= last; i++) {
            int at = i;
            int g = glyph_at(font, gt, i, last);
            if (g < 0)
                continue;
            glyphs++;
            // The unit itself must be the space glyph. A no-break space that came from a control
            // pair is counted as a glyph but gets no word spacing here.
            if (g == font->spacegid && gt[at] == g)
                spaces++;
            double w = glyph_width(font, g);
            if (vertical) {
                sum = std::max(sum, w);
                continue;
            }
            sum += w;
            if (kern && prev >= 0)
                sum += fnt_gidpair2kernval(ft, prev, g);
            // The lists are indexed by text unit relative to first, not by glyph count, so skipped
            // control pairs do not shift the later entries.
            int gi = at - first;
            if (to->xadvancelist != nullptr && gi < to->nxadvancelist) {
                // Turns a wanted advance into the difference from the natural width. An advance of
                // 8 at font size 10 with a glyph width of 500 becomes 8 / 0.01 - 500 = 300. The
                // conversion happens in place, so the flag may be given only once for the same
                // list.
                if (flags & PDF_TEXT_XADVANCE)
                    to->xadvancelist[gi] = to->xadvancelist[gi] / (to->fontsize / 1000) - w;
                sum += to->xadvancelist[gi];
            }
            prev = g;
        }
    }
    double fs = to->fontsize / 1000;
    if (!vertical) {
        // Both spacings are in user units and are divided by fs to cancel the factor in the return
        // statement. Five glyphs with a spacing of 2 add 10 units before horizontal scaling.
        sum += to->charspacing * glyphs / fs + to->wordspacing * spaces / fs;
    } else if (height != nullptr) {
        *height = glyphs * (to->fontsize - to->charspacing) - spaces * to->wordspacing;
    }
    return sum * fs * to->horizscaling;
}

/* ---------------------------------------------------------------------- */
/* placing                                                                 */

namespace {

/* A cluster of shaped text, or a glyph outside any: its glyphs (indices
 * into the run's glyphs) and the cluster when it is written with its
 * replacement text. */
struct shaped_piece {
    std::vector<size_t> glyphs;
    // Null when the piece is written without replacement text. Otherwise it points into the
    // cluster array of the options, which must outlive the piece.
    const pdf_textcluster *span;
};

/* The pieces of shaped text, in visual order; none when no cluster needs
 * replacement text (a marked-content property from PDF 1.5 on). */
std::vector<shaped_piece> shaped_pieces(PDF *p, const std::vector<run_glyph> &glyphs, int first,
                                        const pdf_text_options *to)
{
    std::vector<shaped_piece> pieces;
    if (p->document == nullptr || p->document->compatibility < PDF_1_5)
        return pieces;
    int last = -1;
    bool needed = false;
    for (size_t k = 0; k < glyphs.size(); k++) {
        const int i = glyphs[k].index - first;
        const int c = glyphs[k].index >= 0 && i < to->nclusterlist ? to->clusterlist[i] : -1;
        if (k > 0 && c >= 0 && c == last) {
            pieces.back().glyphs.push_back(k);
            continue;
        }
        const pdf_textcluster *cl = c >= 0 && to->clusters[c].actualtext ? &to->clusters[c]
                                                                          : nullptr;
        pieces.push_back({{k}, cl});
        needed = needed || cl != nullptr;
        last = c;
    }
    if (!needed)
        pieces.clear();
    return pieces;
}

/* Writes shaped glyphs piece by piece, each where the layout puts it (adj:
 * the adjustments before each glyph and after the last); a piece with
 * replacement text is a marked-content span of its own. */
void put_shaped_pieces(PDF *p, pdf_font *font, const pdc_ushort *gt,
                       const std::vector<run_glyph> &glyphs, const std::vector<double> &adj,
                       const std::vector<double> &yoff, const std::vector<shaped_piece> &pieces,
                       const pdf_text_options *to, double rise0)
{
    pdc_output *out = p->output;
    /* the glyphs' places from the start, in thousandths of the font size */
    const double tc = std::fabs(to->fontsize) >= eps ? to->charspacing * 1000 / to->fontsize : 0;
    std::vector<double> at(glyphs.size() + 1, 0.0);
    // Adjustments are subtracted, as the TJ operator does. Widths 500 and 600 with an adjustment
    // of 50 between them give the places 0, 450 and 1100 - 50 = 1050. The last entry is where the
    // pen has to end.
    for (size_t k = 0; k < glyphs.size(); k++)
        at[k + 1] = at[k] + glyph_width(font, glyphs[k].gid) + tc - adj[k + 1];
    double pen = 0, rise = rise0;
    std::vector<char> bytes;
    bool open = false;
    auto flush = [&]() {
        if (!bytes.empty())
            put_string(p, bytes);
        bytes.clear();
    };
    auto close = [&]() {
        if (!open)
            return;
        flush();
        pdc_puts(out, "]TJ\n");
        open = false;
    };
    // Moves the pen to x by writing the difference into the open array, opening one if necessary.
    // Waiting bytes are flushed first, because they belong before the number.
    auto move_to = [&](double x) {
        /* the adjustment as written, so that the pen follows what the
         * viewer does */
        const double a = std::round((pen - x) * 10) / 10;
        if (!open) {
            pdc_puts(out, "[");
            open = true;
        }
        if (std::fabs(a) >= eps) {
            flush();
            pdc_printf(out, "%.1f", a);
        }
        pen -= a;
    };
    for (const shaped_piece &pc : pieces) {
        if (pc.span != nullptr) {
            // The array must be closed before BDC and again before EMC, since marked-content
            // operators cannot stand inside an operand.
            close();
            // The replacement text is a UTF-16 string, high byte first, and FE FF is the byte
            // order mark that identifies it as such.
            std::vector<char> text{(char) 0xFE, (char) 0xFF};
            for (int i = 0; i < pc.span->length; i++) {
                const pdc_ushort u = to->clustertext[pc.span->text + i];
                text.push_back((char) (u >> 8));
                text.push_back((char) (u & 0xFF));
            }
            pdc_puts(out, "/Span<</ActualText");
            pdc_put_pdfstring(out, text.data(), text.size());
            pdc_puts(out, ">>BDC\n");
        }
        for (size_t k : pc.glyphs) {
            if (!yoff.empty()) {
                const double r = rise0 + yoff[k] * to->fontsize / 1000;
                // Ts is an operator of its own and cannot stand inside an array, so the array ends
                // before each change of rise. The pen position carries over to the next one.
                if (std::fabs(r - rise) >= eps) {
                    close();
                    pdc_printf(out, "%f Ts\n", r);
                    rise = r;
                }
            }
            move_to(at[k]);
            append_code(p, font, gt, glyphs[k].index, glyphs[k].gid, bytes);
            pen += glyph_width(font, glyphs[k].gid) + tc;
        }
        if (pc.span != nullptr) {
            close();
            pdc_puts(out, "EMC\n");
        }
    }
    /* the pen ends behind the last glyph in visual order */
    if (std::fabs(pen - at.back()) >= 0.05 || open) {
        move_to(at.back());
        close();
    }
    // Ts stays in force after this string, so the rise is set back for the text that follows.
    if (std::fabs(rise - rise0) >= eps)
        pdc_printf(out, "%f Ts\n", rise0);
}

// Writes one run in one font at x, y and moves the text state behind it. The string goes out as a
// plain Tj or ', as a TJ array when there are adjustments or offsets, or piece by piece when
// clusters need replacement text. The width and height must already be measured, since the new
// position is computed from them and not from the output.
void place_pdfstring(PDF *p, pdc_ushort *gt, int first, int last, int autospace,
                     pdf_text_options *to, double leadingoffset, double wsadjust, double slant,
                     int flags, double x, double y, double width, double height)
{
    pdf_font *font = pdf_get_font(p, to->font);
    pdc_output *out = p->output;
    std::vector<run_glyph> glyphs = run_glyphs(font, gt, first, last, autospace);

    if (flags & PDF_TEXT_COPIES) {
        /* codes are given out on first use; a full font continues in a
         * copy, and each copy gets a run of its own */
        const int master = to->font;
        // Each glyph is registered before anything is written, so the run borders are known first.
        // Owners A, A, B lead to two runs of two glyphs and one.
        std::vector<int> owner(glyphs.size());
        for (size_t k = 0; k < glyphs.size(); k++)
            owner[k] = pdf_register_bytecode(p, master, glyphs[k].gid);
        pdf_tstate *ts = level_or_raise(p);
        // Without the flag removed, the recursive call below would enter this branch again and
        // never end.
        int rflags = flags & ~PDF_TEXT_COPIES;
        double rx = x, ry = y;
        for (size_t k = 0; k < glyphs.size();) {
            size_t e = k;
            std::vector<pdc_ushort> sub;
            while (e < glyphs.size() && owner[e] == owner[k])
                sub.push_back((pdc_ushort) glyphs[e++].gid);
            pdf_set_tstate(p, owner[k], to_font);
            pdf_text_options rto = *to;
            rto.font = owner[k];
            rto.xadvancelist = nullptr;
            rto.nxadvancelist = 0;
            double h = 0;
            // The measured width is reused when a single run covers all glyphs; otherwise each run
            // is measured in its own font.
            double w = k == 0 && e == glyphs.size()
                           ? width
                           : pdf_calculate_textsize(p, sub.data(), 0, (int) sub.size() - 1, 0,
                                                    &rto, &h);
            // The sub-run holds resolved glyph ids, and the added space is already among them,
            // hence -1 for autospace. Only the first run may move to the next line; the later ones
            // go on from where the state stands after the run before.
            place_pdfstring(p, sub.data(), 0, (int) sub.size() - 1, -1, &rto,
                            k == 0 ? leadingoffset : 0, wsadjust, slant,
                            k == 0 ? rflags : rflags & ~PDF_TEXT_NEXTLINE, rx, ry, w, h);
            ts = pdf_get_curr_tstate(p);
            rx = ts->tx;
            ry = ts->ty;
            k = e;
        }
        // The runs changed the current font; the master has to be current again for the caller.
        pdf_set_tstate(p, master, to_font);
        return;
    }
    bool cjk = font->ft.outencoding == PDC_ENC_CJKCODE;
    bool kern = has_kerning(font, to);

    /* adjustment before each glyph (after the first) and after the last */
    std::vector<double> adj(glyphs.size() + 1, 0.0);
    bool needtj = false;
    if (!cjk && !glyphs.empty()) {
        bool kerned = false;
        for (size_t k = 1; k < glyphs.size(); k++) {
            double a = 0;
            // A negative number in TJ moves the pen forward. Word spacing 2 at font size 10
            // arrives as 200, and the -200 written here widens the gap by 2 units. Kerning and
            // explicit advances are subtracted for the same reason.
            if (wsadjust != 0 && glyphs[k - 1].gid == font->spacegid)
                a -= wsadjust;
            if (kern) {
                double kv = fnt_gidpair2kernval(&font->ft, glyphs[k - 1].gid, glyphs[k].gid);
                if (kv != 0)
                    kerned = true;
                if (kerned)
                    a -= kv;
            }
            int xi = glyphs[k - 1].index - first;
            if (to->xadvancelist != nullptr && glyphs[k - 1].index >= 0 &&
                xi < to->nxadvancelist)
                a -= to->xadvancelist[xi];
            adj[k] = a;
            if (std::fabs(a) >= eps)
                needtj = true;
        }
        // The advance behind the last glyph has no following glyph to be attached to, so it takes
        // the extra slot at the end. The added space with index -1 has no entry in the list.
        int xl = glyphs.back().index - first;
        if (to->xadvancelist != nullptr && glyphs.back().index >= 0 && xl < to->nxadvancelist)
            adj[glyphs.size()] = -to->xadvancelist[xl];
    }
    /* vertical glyph offsets of shaped text: raised runs inside the TJ */
    std::vector<double> yoff;
    if (!cjk && to->yadvancelist != nullptr) {
        yoff.assign(glyphs.size(), 0.0);
        for (size_t k = 0; k < glyphs.size(); k++) {
            int yi = glyphs[k].index - first;
            if (glyphs[k].index >= 0 && yi < to->nyadvancelist)
                yoff[k] = to->yadvancelist[yi];
            if (std::fabs(yoff[k]) >= eps)
                needtj = true;
        }
    }

    /* shaped text written in another order than the visual one, or with
     * replacement text */
    std::vector<shaped_piece> pieces;
    if (!cjk && !is_vertical(font) && to->clusterlist != nullptr && to->clusters != nullptr) {
        pieces = shaped_pieces(p, glyphs, first, to);
        if (!pieces.empty())
            needtj = true;
    }

    /* text belongs to the active structure item: its marked content
     * begins outside the text object */
    pdf_tagged_initiate_mc(p);
    // This has to come before the position is computed: it may end the old text object, which
    // resets the line start and reference point used below.
    pdf_begin_text(p);
    pdf_tstate *ts = pdf_get_curr_tstate(p);
    bool nextline = (flags & PDF_TEXT_NEXTLINE) != 0;
    if (std::fabs(slant) >= eps) {
        // Tm sets an absolute matrix with the tangent of the angle as shear; 12 degrees give about
        // 0.2126. It already puts the string at x, y, so the move to the next line is dropped and
        // the new line start is recorded.
        const double tm[3] = {std::tan(slant * 0.0174532925199433), x, y};
        pdc_puts(out, "1 0 ");
        pdc_put_pdfnums(out, nullptr, tm, 1, " 1 ");
        pdc_put_pdfnums(out, nullptr, tm + 1, 2, " Tm\n");
        ts->newpos = 0;
        ts->lmx = x;
        ts->lmy = y;
        nextline = false;
    } else {
        double dx, dy;
        // Tests whether the ' operator would land on the target by itself. With the line start at
        // 700, a leading of 12 and the target at 688, dy is 688 - 700 + 12 = 0 and no Td is
        // needed.
        if (nextline) {
            dx = x - ts->lmx;
            dy = y - ts->lmy + leadingoffset;
        } else {
            // The reference point is the pen after the last string, or the line start after a new
            // position was set. Text that simply continues gives 0, 0 here and needs no
            // positioning operator.
            dx = x - ts->refx;
            dy = y - ts->refy;
        }
        // The ' operator takes a plain string, so a next line that needs a TJ array has to be
        // reached with Td instead.
        if (std::fabs(dx) >= eps || std::fabs(dy) >= eps || ts->newpos || (nextline && needtj)) {
            // Td does not apply the leading itself, so the leading that was added for the test is
            // taken out again.
            if (nextline)
                dy = y - ts->lmy;
            const double d[2] = {dx, dy};
            pdc_put_pdfnums(out, nullptr, d, 2, " Td\n");
            ts->newpos = 0;
            ts->lmx = x;
            ts->lmy = y;
            nextline = false;
        } else if (nextline) {
            // The ' operator will move the line start down by the leading, and the record has to
            // follow it.
            ts->lmy -= leadingoffset;
        }
    }

    std::vector<char> bytes;
    if (!pieces.empty()) {
        put_shaped_pieces(p, font, gt, glyphs, adj, yoff, pieces, to, ts->textrise);
    } else if (needtj) {
        const double rise0 = ts->textrise;
        double rise = rise0;
        pdc_puts(out, "[");
        for (size_t k = 0; k < glyphs.size(); k++) {
            if (!yoff.empty()) {
                double r = rise0 + yoff[k] * to->fontsize / 1000;
                if (std::fabs(r - rise) >= eps) {
                    if (!bytes.empty())
                        put_string(p, bytes);
                    bytes.clear();
                    // The array is closed and reopened around Ts. This comes before the kerning of
                    // the same glyph, whose adjustment then goes into the new array.
                    pdc_printf(out, "]TJ\n%f Ts\n[", r);
                    rise = r;
                }
            }
            if (k > 0 && std::fabs(adj[k]) >= eps) {
                if (!bytes.empty())
                    put_string(p, bytes);
                bytes.clear();
                pdc_printf(out, "%.1f", adj[k]);
            }
            append_code(p, font, gt, glyphs[k].index, glyphs[k].gid, bytes);
        }
        put_string(p, bytes);
        if (std::fabs(adj[glyphs.size()]) >= eps)
            pdc_printf(out, "%.1f", adj[glyphs.size()]);
        pdc_puts(out, "]TJ\n");
        if (std::fabs(rise - rise0) >= eps)
            pdc_printf(out, "%f Ts\n", rise0);
    } else {
        if (cjk) {
            for (int i = first; i <= last; i++) {
                bytes.push_back((char) (gt[i] >> 8));
                // Only the low byte of the last unit can be padding; a zero low byte before that
                // belongs to the text and is written.
                if (i < last || (gt[i] & 0xFF) != 0)
                    bytes.push_back((char) (gt[i] & 0xFF));
            }
        } else {
            for (const run_glyph &rg : glyphs)
                append_code(p, font, gt, rg.index, rg.gid, bytes);
        }
        put_string(p, bytes);
        pdc_puts(out, nextline ? "'\n" : "Tj\n");
    }

    // Horizontal text ends to the right of its start, vertical text below it. Setting the
    // reference point to the same place lets a following string continue without a Td.
    if (!is_vertical(font)) {
        ts->tx = x + width;
        ts->ty = y;
    } else {
        ts->tx = x;
        ts->ty = y - height * pdf_get_ydirection(p);
    }
    ts->refx = ts->tx;
    ts->refy = ts->ty;
    // Modes 4 to 7 add the glyphs to the clipping path, which takes effect only when the text
    // object ends.
    if (to->textrendering >= 4)
        pdf_end_text(p);
}

// Splits text with fallback marks into runs of one font each, measures every run and adds up the
// widths; *height becomes the largest height of a run. With PDF_TEXT_PLACERUNS each run is also
// placed as soon as it is measured. Running out of marks is not an error: text without any forms
// one master run.
double resolve_multifont(PDF *p, pdc_ushort *gt, int first, int last, int flags,
                         pdf_text_options *to, double *height)
{
    pdf_font *master = pdf_get_font(p, to->font);
    const int masterfont = to->font;
    const double msize = to->fontsize, mrise = to->textrise, mleading = to->leading;
    const int ng = master->ft.numglyphs;
    bool place = (flags & PDF_TEXT_PLACERUNS) != 0;
    double total = 0;
    int runstart = first;
    int runfb = -1;     /* -1: master font */
    std::vector<pdc_ushort> run;
    /* the index in gt of each unit of the run, so that each run gets its
     * slice of the advance lists (explicit advances, shaped adjustments
     * and offsets) */
    std::vector<int> src;
    // These buffers live outside the lambda because the options of the current run point into them
    // until it has been placed. They are refilled for each run.
    std::vector<double> xs, ys;
    std::vector<int> cls;

    auto flush = [&](int endidx, bool lastrun) {
        if (run.empty())
            return;
        pdf_text_options rto = *to;
        if (runfb >= 0) {
            const pdf_fallback &fb = master->fallbacks[runfb];
            rto.font = fb.font;
            // A relative size is a factor of the master size, and a relative rise is a factor of
            // the resulting size. With master size 10, factors 0.9 and 0.1 give size 9 and rise
            // 0.9, added to the master's rise. A size of 0 means the master size.
            double size = (fb.flags & FONT_FB_RELSIZE) ? fb.fontsize * msize : fb.fontsize;
            if (size == 0)
                size = msize;
            double rise = (fb.flags & FONT_FB_RELRISE) ? fb.textrise * size : fb.textrise;
            rto.fontsize = size;
            rto.textrise = mrise + rise;
        } else {
            rto.font = masterfont;
            rto.fontsize = msize;
            rto.textrise = mrise;
        }
        // Collects the list entries for this run's units through src. Units beyond the end of the
        // list get 0.
        auto slice = [&](const double *list, int n, std::vector<double> &out) {
            out.assign(run.size(), 0.0);
            for (size_t k = 0; k < run.size(); k++)
                if (src[k] - first < n)
                    out[k] = list[src[k] - first];
        };
        rto.xadvancelist = nullptr;
        rto.nxadvancelist = 0;
        rto.yadvancelist = nullptr;
        rto.nyadvancelist = 0;
        if (to->xadvancelist != nullptr) {
            slice(to->xadvancelist, to->nxadvancelist, xs);
            rto.xadvancelist = xs.data();
            rto.nxadvancelist = (int) xs.size();
        }
        if (to->yadvancelist != nullptr) {
            slice(to->yadvancelist, to->nyadvancelist, ys);
            rto.yadvancelist = ys.data();
            rto.nyadvancelist = (int) ys.size();
        }
        rto.clusterlist = nullptr;
        rto.nclusterlist = 0;
        if (to->clusterlist != nullptr) {
            // Units beyond the cluster list get -1, since 0 would be a real cluster.
            cls.assign(run.size(), -1);
            for (size_t k = 0; k < run.size(); k++)
                if (src[k] - first < to->nclusterlist)
                    cls[k] = to->clusterlist[src[k] - first];
            rto.clusterlist = cls.data();
            rto.nclusterlist = (int) cls.size();
        }
        // Dropping PDF_TEXT_MULTIFONT keeps pdf_place_text from calling back into this function
        // for the run.
        int rflags = flags & ~(PDF_TEXT_MULTIFONT | PDF_TEXT_PLACERUNS | PDF_TEXT_LASTRUN);
        double h = 0;
        double w = pdf_calculate_textsize(p, run.data(), 0, (int) run.size() - 1, rflags, &rto,
                                          &h);
        /* advances turned into adjustments go back to the caller's list */
        if ((rflags & PDF_TEXT_XADVANCE) && to->xadvancelist != nullptr)
            for (size_t k = 0; k < run.size(); k++)
                if (src[k] - first < to->nxadvancelist)
                    to->xadvancelist[src[k] - first] = xs[k];
        if (place) {
            // The run's font, size and rise go into the current state, because pdf_begin_text
            // writes its operators from there and not from the options passed along. The leading
            // stays the master's, so the line distance does not depend on the fallback font.
            pdf_set_tstate(p, rto.font, to_font);
            pdf_set_tstate(p, rto.fontsize, to_fontsize);
            pdf_set_tstate(p, mleading, to_leading);
            pdf_set_tstate(p, rto.textrise, to_textrise);
            pdf_text_options *currto = pdf_get_currto(p);
            // The copy is taken after the state was changed, so it already holds the run's values.
            // Only the lists, which belong to this run, have to be carried over.
            pdf_text_options pto = *currto;
            pto.xadvancelist = rto.xadvancelist;
            pto.nxadvancelist = rto.nxadvancelist;
            pto.yadvancelist = rto.yadvancelist;
            pto.nyadvancelist = rto.nyadvancelist;
            pto.clusterlist = rto.clusterlist;
            pto.nclusterlist = rto.nclusterlist;
            pto.clusters = rto.clusters;
            pto.clustertext = rto.clustertext;
            if (lastrun)
                rflags |= PDF_TEXT_LASTRUN;
            pdf_place_text(p, run.data(), 0, (int) run.size() - 1, rflags, &pto, w, h);
            // Only the first placed run may move to the next line; the others continue behind it.
            flags &= ~PDF_TEXT_NEXTLINE;
        }
        total += w;
        if (height != nullptr)
            *height = std::max(*height, h);
        run.clear();
        src.clear();
        (void) endidx;
    };

    for (int i = first; i <= last; i++) {
        int u = gt[i];
        int fb = -1;
        int unit = u;
        bool pair = false;
        // A fallback mark counts down from 65535: 65535 selects fallback 0 and 65533 selects
        // fallback 2. The unit after it is a glyph of that font. A mark beyond the number of
        // fallbacks is not taken as one.
        if (u > 65535 - 256 && i < last && 65535 - u < master->nfallbacks) {
            fb = 65535 - u;
            unit = gt[i + 1];
            pair = true;
        } else if (u >= ng && i < last) {
            fb = runfb;     /* a control pair stays with its run */
        }
        // The finished run must be flushed before runfb changes, since the lambda reads runfb to
        // choose the font.
        if (fb != runfb && !run.empty()) {
            flush(i - 1, false);
            runstart = i;
        }
        runfb = fb;
        if (pair) {
            run.push_back((pdc_ushort) unit);
            // The entry refers to the glyph unit and not to the mark before it, so the glyph's own
            // slot in the advance lists is used.
            src.push_back(++i);
        } else if (u >= ng && i < last) {
            /* control pair in the run's font: its own glyph count marks it */
            int rng = runfb >= 0 ? pdf_get_font(p, master->fallbacks[runfb].font)->ft.numglyphs
                                 : ng;
            run.push_back((pdc_ushort) rng);
            src.push_back(i);
            run.push_back(gt[++i]);
            src.push_back(i);
        } else {
            run.push_back((pdc_ushort) u);
            src.push_back(i);
        }
    }
    (void) runstart;
    flush(last, (flags & PDF_TEXT_LASTRUN) != 0);
    // The runs left their own font, size and rise in the current state, so the master's values are
    // put back.
    if (place) {
        pdf_set_tstate(p, masterfont, to_font);
        pdf_set_tstate(p, msize, to_fontsize);
        pdf_set_tstate(p, mleading, to_leading);
        pdf_set_tstate(p, mrise, to_textrise);
    }
    return total;
}

}  // namespace

// Places measured text at the current position: line width for stroked modes, decorations below,
// the string, extra prints for fake bold, decorations above. For text with fallback marks the
// given width and height are ignored, because each run is measured and placed separately through
// this same function.
void pdf_place_text(PDF *p, pdc_ushort *gt, int first, int last, int flags,
                    pdf_text_options *to, double width, double height)
{
    if (flags & PDF_TEXT_MULTIFONT) {
        resolve_multifont(p, gt, first, last, flags | PDF_TEXT_PLACERUNS, to, nullptr);
        return;
    }
    pdf_tstate *ts = level_or_raise(p);
    pdf_font *font = pdf_get_font(p, to->font);
    double ydir = pdf_get_ydirection(p);

    double x, y, leadingoffset = 0;
    // The new line starts at linex, not at the pen. From 700 a leading of 14 leads to 686, or to
    // 714 when ydir is -1.
    if (flags & PDF_TEXT_NEXTLINE) {
        leadingoffset = ydir * to->leading;
        x = ts->linex;
        y = ts->ty - leadingoffset;
    } else {
        x = ts->tx;
        y = ts->ty;
    }
    bool bold = to->fakebold || pdf_font_get_is_faked(font, FONT_FAKED_BOLD);
    bool deco = !(flags & PDF_TEXT_NODECO) && (to->underline || to->overline || to->strikeout);

    double oldlinewidth = -1;
    int tr = to->textrendering;
    // These modes stroke the outlines, so the line width matters. Without a stroke width it is 3
    // percent of the font size, for example 0.36 at size 12; a relative stroke width is multiplied
    // by the font size.
    if (tr == 1 || tr == 2 || tr == 5 || tr == 6) {
        pdf_gstate *gs = pdf_get_gstate(p);
        oldlinewidth = gs->lwidth;
        double lw = to->strokewidth > 0 ? to->strokewidth : 0;
        if (lw > 0 && (to->pcmask & PDF_TO_BIT(to_strokewidth)))
            lw *= std::fabs(to->fontsize);
        if (lw == 0)
            lw = std::fabs(to->fontsize / 1000 * to->horizscaling * 30);
        pdf__setlinewidth(p, lw);
    }

    auto decorate = [&](double dx, double dy) {
        if (deco && std::fabs(width) >= eps)
            draw_deco(p, font, to, x + dx, y + dy, width);
    };
    if (!to->decorationabove) {
        decorate(0, 0);
    }

    // Word spacing is applied through TJ adjustments, in thousandths of the font size. The Tw
    // operator acts only on the single-byte code 32 and would miss spaces in two-byte fonts.
    double wsadjust = std::fabs(to->wordspacing) >= eps ? to->wordspacing * 1000 / to->fontsize
                                                         : 0;
    double slant = 0;
    bool fakeitalic = pdf_font_get_is_faked(font, FONT_FAKED_ITALIC);
    if (std::fabs(to->italicangle) >= eps || fakeitalic) {
        // An explicit angle wins over the 12 degrees of a faked italic. An italic angle of -12
        // gives a slant of +12, a lean to the right. Negative horizontal scaling mirrors the text,
        // so the sign is turned to keep the lean.
        slant = std::fabs(to->italicangle) >= eps ? -to->italicangle * ydir : 12 * ydir;
        if (ts->horizscaling < 0)
            slant = -slant;
        if (is_vertical(font))
            pdf_raise<PDF_E_PAR_ITALICANGLE_NOT>(p->core);
    }
    // The added space is meant for the end of the whole text, so it needs both flags; a run in the
    // middle gets -1.
    int autospace = (flags & PDF_TEXT_AUTOSPACE) && (flags & PDF_TEXT_LASTRUN) ? last : -1;
    // Applies to fonts whose byte codes are assigned as glyphs are used; the string is then split
    // by the font copy that holds each glyph.
    if (font->lastcode >= 0 && font->ft.outencoding != PDC_ENC_GLYPHID && !font->cidfont)
        flags |= PDF_TEXT_COPIES;

    place_pdfstring(p, gt, first, last, autospace, to, leadingoffset, wsadjust, slant, flags,
                    x, y, width, height);
    if (bold) {
        // pdf__set_text_pos changes the line start as well as the position. All three values are
        // kept so that the extra prints leave the state as the first print did.
        double linex = ts->linex, tx = ts->tx, ty = ts->ty;
        for (int c = 0; c < 3; c++) {
            double d[2];
            pdf_get_bold_delta(p, d, c, to->fontsize);
            // A new position is needed for each print because the pen stands behind the previous
            // one. The next-line move has already happened, so its flag and the leading are left
            // out.
            pdf__set_text_pos(p, x + d[0], y + d[1]);
            place_pdfstring(p, gt, first, last, autospace, to, 0, wsadjust, slant,
                            flags & ~PDF_TEXT_NEXTLINE, x + d[0], y + d[1], width, height);
        }
        pdf__set_text_pos(p, tx, ty);
        ts = pdf_get_curr_tstate(p);
        ts->linex = linex;
    }
    if (to->decorationabove)
        decorate(0, 0);
    if (oldlinewidth > 0)
        pdf__setlinewidth(p, oldlinewidth);
}

/* ---------------------------------------------------------------------- */
/* the simple text interface                                               */

namespace {

pdf_text_options *currto_or_raise(PDF *p)
{
    level_or_raise(p);
    return pdf_get_currto(p);
}

int check_length(PDF *p, const char *&text, int len)
{
    return pdc_check_text_length(p->core, &text, len, PDF_TEXT_MAXLEN);
}

}  // namespace

void pdf__setfont(PDF *p, int font, double fontsize)
{
    pdf_set_tstate(p, font, to_font);
    pdf_set_tstate(p, fontsize, to_fontsize);
}

// Only records the position; the next string writes the operator. The reference point becomes the
// line start because Td counts from there and not from the pen, and newpos forces the Td even when
// the distance is zero. x is also where following lines begin.
void pdf__set_text_pos(PDF *p, double x, double y)
{
    pdc_check_number_limits(p->core, "x", x, -PDC_FLOAT_MAX, PDC_FLOAT_MAX);
    pdc_check_number_limits(p->core, "y", y, -PDC_FLOAT_MAX, PDC_FLOAT_MAX);
    pdf_tstate *ts = level_or_raise(p);
    ts->tx = x;
    ts->ty = y;
    ts->linex = x;
    ts->newpos = 1;
    ts->refx = ts->lmx;
    ts->refy = ts->lmy;
}

void pdf__show_text(PDF *p, const char *text, int len, pdc_bool nextline)
{
    len = check_length(p, text, len);
    pdf_text_options *to = currto_or_raise(p);
    int flags = nextline ? PDF_TEXT_NEXTLINE : 0;
    pdc_ushort *gt = nullptr;
    int n = 0;
    // Empty text still matters with nextline, since it has to move down one line; otherwise
    // nothing is to be done.
    if (len == 0 && !nextline)
        return;
    if (to->font < 0)
        pdf_raise<PDF_E_NO_FONT_SET_TEXT>(p->core);
    if (len > 0) {
        int status = pdf_convert_textstring(p, text, len, 0, to, nullptr, &gt, &n, pdc_true);
        if (status & PDF_TEXT_FAILED)
            return;
        if ((status & PDF_TEXT_EMPTY) && !nextline)
            return;
        flags |= status;
    }
    if (n == 0) {
        /* an empty line: only the move to the next line */
        static pdc_ushort none[1] = {0};
        pdf_tstate *ts = pdf_get_curr_tstate(p);
        double ydir = pdf_get_ydirection(p);
        // Td is valid only inside a text object. The distances are computed after this call
        // because it may end the previous object and reset the line start.
        pdf_begin_text(p);
        double y = ts->ty - ydir * to->leading;
        const double d[2] = {ts->linex - ts->lmx, y - ts->lmy};
        pdc_put_pdfnums(p->output, nullptr, d, 2, " Td\n");
        ts->lmx = ts->linex;
        ts->lmy = y;
        ts->tx = ts->refx = ts->linex;
        ts->ty = ts->refy = y;
        ts->newpos = 0;
        (void) none;
        return;
    }
    double width = 0, height = 0;
    // Text with fallback marks is not measured here, as pdf_place_text measures it run by run and
    // ignores the zeros.
    if (!(flags & PDF_TEXT_MULTIFONT)) {
        width = pdf_calculate_textsize(p, gt, 0, n - 1, flags, to, &height);
        flags |= PDF_TEXT_LASTRUN;
    }
    pdf_place_text(p, gt, 0, n - 1, flags, to, width, height);
}

void pdf__xshow(PDF *p, const char *text, int len, const double *xadvancelist)
{
    len = check_length(p, text, len);
    pdf_text_options *to = currto_or_raise(p);
    if (to->font < 0)
        pdf_raise<PDF_E_NO_FONT_SET_TEXT>(p->core);
    if (len == 0)
        return;
    pdc_ushort *gt = nullptr;
    int n = 0;
    int status = pdf_convert_textstring(p, text, len, PDF_TEXT_NOCONTROL, to, nullptr, &gt, &n,
                                        pdc_true);
    if (status & (PDF_TEXT_FAILED | PDF_TEXT_EMPTY))
        return;
    // A count that does not match only gives a warning and the text is still shown: surplus
    // entries are ignored and missing ones are filled in below.
    if (n != len)
        pdc_warning<PDF_E_SIZE_XADVANCELIST_LIST>(p->core, pdc_errprintf(p->core, "%d", len),
                                                  pdc_errprintf(p->core, "%d", n));
    /* one advance per glyph; glyphs beyond the caller's array get their
     * natural advance */
    std::vector<double> adv((size_t) n);
    std::vector<pdc_ushort> gcopy(gt, gt + n);
    pdf_font *font = pdf_get_font(p, to->font);
    for (int i = 0; i < n; i++)
        adv[(size_t) i] = i < len && xadvancelist != nullptr
                              ? xadvancelist[i]
                              : glyph_width(font, gcopy[(size_t) i]) * to->fontsize / 1000;
    // The options now point into a local vector. The lists must be reset on every way out, the
    // exception path included, or the text state would keep a dangling pointer.
    to->xadvancelist = adv.data();
    to->nxadvancelist = n;
    int flags = status;
    double height = 0;
    // This call turns the advances into adjustments in place. The flag is added for this call
    // only, so that placing does not convert them a second time.
    double width = pdf_calculate_textsize(p, gcopy.data(), 0, n - 1, flags | PDF_TEXT_XADVANCE,
                                          to, &height);
    if (!(flags & PDF_TEXT_MULTIFONT))
        flags |= PDF_TEXT_LASTRUN;
    try {
        pdf_place_text(p, gcopy.data(), 0, n - 1, flags, to, width, height);
    } catch (...) {
        pdf_reset_advancelists(to);
        throw;
    }
    pdf_reset_advancelists(to);
}

// Measures converted text without writing output as long as PDF_TEXT_PLACERUNS is not among the
// flags. An empty range gives 0 for both width and height.
double pdf_measure_gidtext(PDF *p, pdc_ushort *gt, int first, int last, int flags,
                           pdf_text_options *to, double *height)
{
    if (height != nullptr)
        *height = 0;
    if (last < first)
        return 0;
    if (flags & PDF_TEXT_MULTIFONT)
        return resolve_multifont(p, gt, first, last, flags, to, height);
    return pdf_calculate_textsize(p, gt, first, last, flags, to, height);
}

double pdf__stringwidth(PDF *p, const char *text, int len, int font, double fontsize)
{
    len = check_length(p, text, len);
    pdf_check_handle(p, font, PDC_OT_FONTHANDLE);
    pdc_check_number_zero(p->core, "fontsize", fontsize);
    // Font and size are changed in a private copy of the options, so the current text state stays
    // as it is; without one, the copy starts from the defaults. Spacing, scaling and kerning come
    // from that copy, while its advance lists are dropped because they belong to other text.
    pdf_text_options to;
    pdf_text_options *currto = pdf_get_currto(p);
    if (currto != nullptr)
        to = *currto;
    else
        pdf_init_text_options(p, &to);
    to.font = font;
    to.fontsize = fontsize;
    pdf_reset_advancelists(&to);
    if (len == 0)
        return 0;
    pdc_ushort *gt = nullptr;
    int n = 0;
    int status = pdf_convert_textstring(p, text, len, 0, &to, nullptr, &gt, &n, pdc_true);
    if ((status & (PDF_TEXT_FAILED | PDF_TEXT_EMPTY)) || n == 0)
        return 0;
    if (status & PDF_TEXT_MULTIFONT)
        return resolve_multifont(p, gt, 0, n - 1, status, &to, nullptr);
    // The result still contains the character spacing behind the last glyph; pdf_trim_textwidth is
    // not applied here.
    return pdf_calculate_textsize(p, gt, 0, n - 1, status, &to, nullptr);
}
