/* Textflow records and handles, creation and extension, the analysis of
 * the text with its inline option lists into glyph ids and breakpoints,
 * ICU line breaking, the end marker, information and deletion. */
#include "p_textflow.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>

#include <unicode/ubrk.h>
#include <unicode/uloc.h>

#include "ft_otlayout.h"
#include "p_font.h"
#include "p_gstate.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_page.h"
#include "p_pathobj.h"
#include "pc_logging.h"
#include "pc_util.h"

namespace {

pdc_bool check_textflow_handle(PDF *p, int handle)
{
    return pdf_isvalid_textflow(p, handle);
}

// Creates the state on first use and registers the handle check in the same step, so the check is
// registered once per state. After pdf_cleanup_textflow_state the next call builds both again.
pdf_textflow_state *tf_state(PDF *p)
{
    if (p->textflows == nullptr) {
        p->textflows = new pdf_textflow_state();
        pdf_register_handle_check(p, PDC_OT_TEXTFLOWHANDLE, check_textflow_handle);
    }
    return p->textflows;
}

// Takes the first empty slot before growing the vector, so the numbers of deleted Textflows are
// reused: with 0, 1 and 2 in use and 1 deleted, the next handle is 1 again. The slot number is the
// handle, so slots must not be moved.
int new_textflow(PDF *p)
{
    pdf_textflow_state *s = tf_state(p);
    size_t i = 0;
    while (i < s->flows.size() && s->flows[i] != nullptr)
        i++;
    auto tf = std::make_unique<pdf_textflow>();
    tf->p = p;
    pdf_init_fit_textflow(tf.get());
    if (i == s->flows.size())
        s->flows.push_back(std::move(tf));
    else
        s->flows[i] = std::move(tf);
    return (int) i;
}

const char *reason_name(int bit)
{
    switch (bit) {
    case tf_newattrs: return "newattrs";
    case tf_hortab: return "hortab";
    case tf_sfthyphen: return "sfthyphen";
    case tf_breakopp: return "breakopp";
    case tf_nextline: return "nextline";
    case tf_nextpara: return "nextpara";
    case tf_nextpage: return "nextpage";
    case tf_return: return "return";
    default: return "";
    }
}

// Adds a breakpoint at the current end of gidtext. Its textcursor is the index of the first glyph
// unit behind the break; spaces are not stored as glyphs but counted in numspaces. The attr of -1
// means that no stored option set belongs to it. Returns the index of the new entry.
int new_breakpoint(pdf_textflow *tf, int reason, int numspaces, const char *why)
{
    tf->bps.push_back({(int) tf->gidtext.size(), reason, numspaces, -1});
    tf->totalspaces += numspaces;
    pdc_core *pdc = tf->p->core;
    if (pdc_logg_is_enabled(pdc, 3, trc_textflow)) {
        const int i = (int) tf->bps.size() - 1;
        pdc_logg(pdc, "\t\t\tcreate new breakpoint %d\n\t\t\tbreakpoint[%d] [%s]:\n\t", i, i, why);
        pdc_logg(pdc, "\t\t\treason = %d (", reason);
        // Walks the eight reason bits from 1 to 128; a bit without a name in reason_name prints as
        // an empty string.
        for (int b = 1; b <= 128; b <<= 1)
            if (reason & b)
                pdc_logg(pdc, "%s ", reason_name(b));
        pdc_logg(pdc, ")\n\t\t\t\tnumspaces  = %d\n\t\t\t\ttextcursor = %d\n", numspaces,
                 tf->bps.back().textcursor);
    }
    return (int) tf->bps.size() - 1;
}

// Takes ownership of s. The returned index goes into the attr field of a breakpoint, so entries of
// tf->stored must keep their places.
int attach(pdf_textflow *tf, pdf_storedopts *s)
{
    tf->stored.emplace_back(s);
    return (int) tf->stored.size() - 1;
}

bool font_known(const pdf_text_options &to)
{
    return to.font >= 0;
}
// The size also counts as known when its bit in pcmask is set, even while fontsize still holds the
// unset value.
bool size_known(const pdf_text_options &to)
{
    return to.fontsize != PDF_FONTSIZE_UNSET || (to.pcmask & PDF_TO_BIT(to_fontsize));
}

bool two_byte_format(int fmt)
{
    return fmt == pdc_bytes2 || fmt == pdc_utf16 || fmt == pdc_utf16be || fmt == pdc_utf16le;
}

/* ---------------------------------------------------------------------- */
/* decomposition of the glyphs of one fragment                            */

struct Decomp {
    // Reason bits gathered for the next breakpoint. Control characters set them, and decompose
    // clears them after each character that is not a space.
    int R = 0;
    // Spaces seen since the last character that was not a space. What is left at the end of a
    // fragment is put by analyze into the breakpoint behind it.
    int S = 0;
};

void store_glyph(pdf_textflow *tf, int g)
{
    tf->gidtext.push_back((pdc_ushort) g);
}

// Turns the converted units of a fragment into glyph units in gidtext plus breakpoints. Spaces and
// control characters do not reach gidtext; they survive as numspaces and reason bits. The state
// that must outlast a fragment (prevclass, prevuv, repeatcount, nobreak, pending) lives in tf, so
// that a break between two fragments is judged like one inside a fragment.
void decompose(pdf_textflow *tf, const pdc_ushort *g, int n, Decomp &d)
{
    PDF *p = tf->p;
    pdf_font *font = pdf_get_font(p, tf->current.to.font);
    const int ng = font->ft.numglyphs;
    const pdf_textflow_options &o = tf->current.tf;
    int curclass = cc_letter;

    for (int i = 0; i < n; i++) {
        int gid = g[i];
        int uv;
        int fallback = -1;
        bool pair = false;
        // With 500 glyphs in the font, the units 500, 0x0A stand for the character U+000A without
        // a glyph, and 503, 7 for a fallback glyph whose character is treated as U+FFFD. Values
        // below 500 are plain glyph ids. The test on i + 1 keeps a lone last unit from reading
        // past the end.
        if (gid == ng && i + 1 < n) {
            uv = g[++i];
            pair = true;
        } else if (gid > ng && i + 1 < n) {
            fallback = g[++i];
            tf->hasfallback = 1;
            uv = 0xFFFD;
        } else {
            uv = pdf_gid2unicode(p, font, gid);
            if (uv <= 0)
                uv = 0xFFFD;
        }

        /* character mappings and repeat control */
        const pdf_tf_mapentry *map = nullptr;
        // Fallback glyphs are left out because their uv is just the placeholder U+FFFD. The first
        // entry with a matching source wins.
        if (!tf->mappings.empty() && fallback < 0) {
            for (const pdf_tf_mapentry &m : tf->mappings)
                if (m.source == uv) {
                    map = &m;
                    break;
                }
            if (map != nullptr && map->target != uv) {
                const int tg = pdf_unicode2gid(p, font, map->target, 0);
                const bool control = pdc_is_linebreaking_relchar(map->target, pdc_true) ||
                                     map->target == 0x20;
                // Glyph 0 means that the font lacks the target. That is acceptable for a space or
                // a line-breaking control, which need no glyph; for other targets a warning is
                // given and the source character stays, though the repeat count of the entry still
                // applies.
                if (tg == 0 && !control) {
                    pdc_warning<PDF_E_GLYPH_UNICODE_VALUE>(
                        p->core, pdc_errprintf(p->core, "%04X", map->target),
                        font->ft.name != nullptr ? font->ft.name : "");
                } else {
                    uv = map->target;
                    pair = pdc_is_linebreaking_relchar(uv, pdc_true);
                    // A control target is written as an escape pair, so its gid becomes the glyph
                    // count of the font.
                    gid = pair ? ng : tg;
                }
            }
        }
        int emit = 1;
        // A new character loads its count from the mapping, or 1 without one. Count 0 drops it and
        // the repeats behind it; 3 puts out every occurrence three times; -3 limits a run to
        // three, as the first sets -3, the next two raise it to -2 and -1, and the fourth reaches
        // 0 and is dropped along with the rest.
        if (tf->repeatcount == 1 || uv != tf->prevuv) {
            tf->repeatcount = map != nullptr ? map->count : 1;
            if (tf->repeatcount == 0)
                emit = 0;
            else if (tf->repeatcount > 1) {
                emit = tf->repeatcount;
                tf->repeatcount = 1;
            }
        } else if (tf->repeatcount < 0) {
            tf->repeatcount++;
            if (tf->repeatcount == 0)
                emit = 0;
        } else if (tf->repeatcount == 0) {
            emit = 0;
        }
        // The comparison must come before prevuv is overwritten. It works on the mapped value, so
        // two different sources mapped to the same target count as a run.
        const bool samechar = uv == tf->prevuv;
        tf->prevuv = uv;

        for (int e = 0; e < emit; e++) {
            // The continue skips the reset at the end of the loop, so spaces add up until another
            // character arrives. An ordinary space behind a no-break space lifts the break ban
            // again.
            if (uv == 0x20) {
                d.S++;
                tf->nobreak = 0;
                continue;
            }
            // No-break spaces count towards the width like other spaces, but nobreak stops the
            // next printable character from getting a break opportunity.
            if (uv == 0xA0 || uv == 0x202F) {
                d.S++;
                tf->nobreak = 1;
                continue;
            }
            // Controls leave their mark in d.R and in prevclass, against which the next printable
            // character is judged. The soft hyphen is recorded as a possible break here and
            // produces no glyph.
            switch (uv) {
            case 0x09: d.R |= tf_hortab; tf->prevclass = cc_default; break;
            case 0x0B: case 0x2028: d.R |= tf_nextline; tf->prevclass = cc_breakmand; break;
            case 0x0A: case 0x0D: case 0x85: case 0x2029:
                d.R |= tf_nextpara; tf->prevclass = cc_breakmand; break;
            case 0x0C: d.R |= tf_nextpage; tf->prevclass = cc_breakmand; break;
            case 0xAD: d.R |= tf_sfthyphen; tf->prevclass = cc_default; break;
            default: break;
            }
            if (d.R == 0) {
                /* a printable character */
                const int pend = tf->pending >= 0 ? tf->bps[tf->pending].numspaces : 0;
                // Spaces in front of an option list are held by the pending breakpoint and not by
                // d.S. In "a {list}b" d.S is 0 at the b, but the pending entry adds its 1, so the
                // break between the two letters is still found.
                const int spaces = d.S + pend;
                // Within a run of one character the class found first is kept, except for quotes,
                // which are looked up at every occurrence.
                if (!samechar || e > 0 || curclass == cc_quote)
                    curclass = pdf_get_charclasstype(tf, uv);
                if (tf->prevclass >= 0 && !tf->nobreak && !o.avoidbreak) {
                    // Type 3 permits a break directly between the two classes, type 2 just when at
                    // least one space stands between them.
                    const int bt = pdf_get_breaktype(tf->prevclass, curclass);
                    if (bt == 3 || (bt == 2 && spaces > 0))
                        d.R |= tf_breakopp;
                }
                tf->prevclass = curclass;
                if (d.S > 0 || (d.R & tf_breakopp)) {
                    // The break belongs to the breakpoint in front of the option list, so that one
                    // gets the flag. Without new spaces nothing is left to record here and no
                    // second breakpoint arises; in "a {list} b" the space behind the list still
                    // gets its own entry with the flag.
                    if (tf->pending >= 0 && (d.R & tf_breakopp)) {
                        tf->bps[tf->pending].reason |= tf_breakopp;
                        if (d.S == 0)
                            d.R &= ~tf_breakopp;
                    }
                    if (d.S > 0 || (d.R & tf_breakopp))
                        new_breakpoint(tf, d.R, d.S, "between characters");
                }
                // Both units are stored, so a glyph position in gidtext is a unit index and not a
                // character index. icu_linebreak tells the pairs apart again by comparing with the
                // glyph count of the font.
                if (fallback >= 0) {
                    store_glyph(tf, gid);
                    store_glyph(tf, fallback);
                } else if (pair) {
                    store_glyph(tf, ng);
                    store_glyph(tf, uv);
                } else {
                    store_glyph(tf, gid);
                }
                // Counts printable characters, not units: a pair adds two entries to gidtext but
                // one here. The end marker skips ICU work while this is 0.
                tf->textglyphs++;
            } else if ((d.R & (tf_nextline | tf_nextpara | tf_nextpage)) || o.avoidbreak) {
                // A page break directly behind a paragraph end joins the paragraph's breakpoint:
                // "\n\f" yields a single entry with both reasons. The equal textcursor makes sure
                // that no glyph lies between them.
                if ((d.R & tf_nextpage) && !tf->bps.empty() &&
                    (tf->bps.back().reason & tf_nextpara) &&
                    tf->bps.back().textcursor == (int) tf->gidtext.size()) {
                    tf->bps.back().reason |= tf_nextpage;
                    d.R &= ~tf_nextpage;
                }
                if (d.R != 0)
                    new_breakpoint(tf, d.R, d.S, "at control character");
            } else {
                // Tabs and soft hyphens end up here when avoidbreak is off, and both permit a
                // break. With a pending breakpoint the break and the hyphen move to it, so a soft
                // hyphen without spaces creates no entry of its own, while a tab keeps its
                // tf_hortab entry.
                d.R |= tf_breakopp;
                if (tf->pending >= 0) {
                    tf->bps[tf->pending].reason |= tf_breakopp | (d.R & tf_sfthyphen);
                    d.R &= ~tf_sfthyphen;
                    if (d.S == 0)
                        d.R &= ~tf_breakopp;
                }
                if (d.R != 0)
                    new_breakpoint(tf, d.R, d.S, "at control character");
            }
            if (d.R != 0 || true) {
                // Everything gathered in front of this character has been used up by now. A
                // pending breakpoint is settled by the first character behind it that is not a
                // space, whether or not it received a break.
                d.R = 0;
                d.S = 0;
                tf->nobreak = 0;
                tf->pending = -1;
            }
        }
    }
}

/* ---------------------------------------------------------------------- */
/* inline option lists                                                     */

int process_optlist(pdf_textflow *tf, const char *optlist, pdc_bool keeptextlen)
{
    PDF *p = tf->p;
    pdc_core *pdc = p->core;
    // The list is applied to the newest breakpoint, so the caller must have created one first.
    // analyze does so with its "before option list" entry; pdf__add_textflow relies on the entry
    // left by creation or by the previous addition.
    const int idx = (int) tf->bps.size() - 1;
    int reason = tf->bps[idx].reason;
    // The states before parsing are saved here because the parser writes into tf->current. They
    // decide below whether the initial set must be completed and whether this list has switched
    // avoidbreak on.
    const bool fontbefore = font_known(tf->current.to);
    const bool sizebefore = size_known(tf->current.to);
    const int avoidbefore = tf->current.tf.avoidbreak;
    const int savedtextlen = tf->current.tf.textlen;
    const pdc_uint32 savedtlflag = tf->current.tf.flagmask & PDF_TF_BIT(tff_textlen);

    std::string list = optlist;
    if (!tf->macronames.empty() && list.find('&') != std::string::npos) {
        pdc_logg_cond(pdc, 1, trc_textflow, "\tSubstitute macro names...\n");
        // The arrays point into the strings of tf, so the macro lists must not change until the
        // substitution has returned. New definitions in this list are registered further down and
        // therefore work from the next list on.
        std::vector<const char *> names, values;
        for (size_t i = 0; i < tf->macronames.size(); i++) {
            names.push_back(tf->macronames[i].c_str());
            values.push_back(tf->macrovalues[i].c_str());
        }
        pdc_substerr err{-1, 0};
        char *res = pdc_substitute_variables(pdc, list.c_str(), '&', "\f\n\r\t\v ={}",
                                             names.data(), values.data(),
                                             (int) names.size(), &err);
        if (res == nullptr)
            pdc_rethrow(pdc);
        // err.pos is the place of the '&' of a name that could not be resolved; with pos 5 and len
        // 4 the message shows the three characters from position 6. The result is freed first
        // because raising leaves the function.
        if (err.pos >= 0) {
            const std::string done = res;
            pdc_free(pdc, res);
            std::string name = (size_t) err.pos < done.size()
                                   ? done.substr((size_t) err.pos + 1,
                                                 (size_t) std::max(err.len - 1, 0))
                                   : done;
            pdf_raise<PDF_E_UNKNOWN_MACRO_TF>(pdc, name.substr(0, 256).c_str());
        }
        list = res;
        pdc_free(pdc, res);
    }

    pdf_parse_textflow_optlist(p, tf->current.tf.textwarning, list.c_str(), &tf->current.to,
                               &tf->current.tf);
    if (keeptextlen) {
        tf->current.tf.textlen = savedtextlen;
        tf->current.tf.flagmask |= savedtlflag;
    }
    pdf_textflow_options &o = tf->current.tf;
    // These three options act on lines or fonts, so font and size must be known either from before
    // or from this very list.
    if (o.nextline || o.nextparagraph || o.resetfont) {
        if (!fontbefore && !font_known(tf->current.to))
            pdf_raise<PDF_E_FONT_NOT_SPEC_TF>(pdc);
        if (!sizebefore && !size_known(tf->current.to))
            pdf_raise<PDF_E_FONT_SIZE_NOT>(pdc);
    }
    if (!pdf_register_macrodefines(tf, &o) || !pdf_register_charmapping(tf, &o) ||
        !pdf_register_charclass(tf, &o))
        pdc_rethrow(pdc);
    pdf_register_matchbox(tf, &o);
    pdf_register_leader(tf, &o);
    // Goes back to the font of the initial set and marks it in the mask, so that the change is
    // stored with this breakpoint. The size goes back too unless the mask already has its bit. If
    // the font is unchanged or there is no initial font, a warning is given instead.
    if (o.resetfont) {
        if (tf->initial.to.font >= 0 && tf->current.to.font != tf->initial.to.font) {
            tf->current.to.font = tf->initial.to.font;
            tf->current.to.mask |= PDF_TO_BIT(to_font);
            if (!(tf->current.to.mask & PDF_TO_BIT(to_fontsize))) {
                tf->current.to.fontsize = tf->initial.to.fontsize;
                tf->current.to.mask |= PDF_TO_BIT(to_fontsize);
            }
        } else {
            pdc_warning<PDC_E_OPT_IGNORED_NO>(pdc, "resetfont");
        }
    }
    if (tf->current.to.font >= 0 && pdf_get_font(p, tf->current.to.font)->ft.vertical)
        pdf_raise<PDF_E_VERTICAL_WR_MODE>(pdc);

    // A set is returned when there is something to record. Its index is kept in the breakpoint,
    // from where pdf_textflow_chunk_ends replays the changes in order.
    pdf_storedopts *s = pdf_store_textflow_options(&tf->current.to, &o);
    if (s != nullptr) {
        reason |= tf_newattrs;
        tf->bps[idx].attr = attach(tf, s);
        // While font or size were still missing, the list also completes the initial set. Thus a
        // Textflow created without a font starts fitting and ICU analysis with the first font that
        // an inline list supplies. Once both are known, later lists leave the initial set alone.
        if (!fontbefore || !sizebefore)
            pdf_merge_textflow_options(p, s, &tf->initial);
    }
    if (o.nextline)
        reason |= tf_nextline;
    if (o.nextparagraph)
        reason |= tf_nextpara;
    /* a leader, like a space, stands between break opportunities; so does
     * a matchbox with a width of its own, a break before its begin and
     * after its end */
    const bool spacegiven = ((o.givenmask & PDF_TF_BIT(tfo_space)) && o.space > 0) ||
                            o.leadernumber > 0;
    const bool boxed = (o.givenmask & PDF_TF_BIT(tfo_matchbox)) &&
                       pdf_get_tf_mbox_boxwidth(p, tf, o.mboxnumber, nullptr, 0) > 0;
    // A positive mboxnumber stands for the begin of a matchbox and a negative one for its end, so
    // a box breaks on its outer sides.
    const bool breakbefore = spacegiven || (boxed && o.mboxnumber > 0);
    const bool breakafter = spacegiven || (boxed && o.mboxnumber < 0);
    // The comparisons with 8 and 16 depend on the numeric order of the tf_ reason bits; giving
    // these constants other values would change which branch is taken.
    if (reason < 8) {
        // The list has just switched avoidbreak on. decompose finds no more breaks from here, so
        // the break in front of the protected text is decided now, with a letter assumed to
        // follow.
        if (!avoidbefore && o.avoidbreak && tf->prevclass >= 0) {
            const int bt = pdf_get_breaktype(tf->prevclass, cc_letter);
            if (bt == 3 || (bt == 2 && tf->bps[idx].numspaces > 0))
                reason |= tf_breakopp;
            tf->prevclass = cc_letter;
        }
        if (!(reason & tf_breakopp) && breakbefore) {
            reason |= tf_breakopp;
            tf->prevclass = cc_punct;
        }
    } else if (reason >= 16) {
        tf->prevclass = cc_letter;
    }
    // If a paragraph end sits directly in front, as in a newline followed by a list with return,
    // its reason moves into this breakpoint. The paragraph end and the return then take effect at
    // one entry instead of two at the same position.
    if (o.givenmask & PDF_TF_BIT(tfo_return)) {
        if (idx > 0 && (tf->bps[idx - 1].reason & tf_nextpara) &&
            tf->bps[idx - 1].textcursor == tf->bps[idx].textcursor) {
            tf->bps[idx - 1].reason &= ~tf_nextpara;
            reason |= tf_nextpara;
        }
        reason |= tf_return;
    }
    tf->bps[idx].reason = reason;
    // The opportunity behind a space, leader or closing matchbox needs an entry of its own,
    // because the current one carries the attributes that produce the item.
    if (!o.avoidbreak && breakafter) {
        new_breakpoint(tf, tf_breakopp, 0, "after symbol character");
        if (tf->prevclass == cc_default)
            tf->prevclass = cc_punct;
    }
    // A hard break settles the question, so nothing stays pending. Otherwise the earliest
    // undecided breakpoint is kept across several lists in a row, as in "a {x}{y}b", where the
    // first one holds the space.
    if ((reason & ~tf_return) >= 16)
        tf->pending = -1;
    else if (tf->pending < 0)
        tf->pending = (int) tf->bps.size() - 1;
    return 1;
}

/* position of the next unit equal to c (1 or 2 bytes) from pos, or -1;
 * swap: the 2-byte units are in the other byte order */
int find_char(const char *text, int pos, int len, int c, int charlen, bool swap = false)
{
    if (charlen == 1) {
        const void *f = std::memchr(text + pos, c, (size_t) (len - pos));
        return f != nullptr ? (int) (static_cast<const char *>(f) - text) : -1;
    }
    // Steps by whole units from pos, so the second byte of one unit and the first of the next
    // cannot match together, and an odd last byte is ignored. The copy avoids unaligned reads.
    for (int i = pos; i + 1 < len; i += 2) {
        pdc_ushort u;
        std::memcpy(&u, text + i, 2);
        if (swap)
            u = (pdc_ushort) ((u >> 8) | (u << 8));
        if (u == c)
            return i;
    }
    return -1;
}

/* whether 2-byte units of the format are in the other byte order */
bool swapped_format(int fmt)
{
    // Looks at the first byte of a 16-bit 1 to learn the byte order of the machine. The formats
    // that name no byte order are taken as native.
    static const pdc_ushort one = 1;
    const bool little = *reinterpret_cast<const unsigned char *>(&one) == 1;
    return (fmt == pdc_utf16be && little) || (fmt == pdc_utf16le && !little);
}

/* One fragment and the option list behind it.  whole: the rest of the
 * text is one fragment (text added by add_textflow). */
void analyze(pdf_textflow *tf, bool whole)
{
    // Handles the text from tf->pos on: fixes the format, finds the end of the fragment, converts
    // and decomposes it, adds a breakpoint and applies the option list behind it. The caller must
    // have set text, textlength and pos, and repeats the call until pos reaches textlength. Errors
    // leave by exception, with the record partly extended.
    PDF *p = tf->p;
    pdc_core *pdc = p->core;
    pdf_tf_optset &cur = tf->current;
    // Both ICU flags are set here and not cleared again: one fragment that wants line breaking or
    // shaping is enough for pdf_set_textflow_endmarker to run that step over the whole Textflow.
    if (cur.tf.advancedlinebreak)
        tf->iculinebreak = 1;
    if (cur.to.shaping && cur.to.font >= 0) {
        pdf_font *font = pdf_get_font(p, cur.to.font);
        if (font->icufont == nullptr)
            pdf_raise<PDF_E_CANT_PERFORM_TEXT_SHAPING_FONT>(
                pdc, font->ft.name != nullptr ? font->ft.name : "");
        tf->iculayout = 1;
    }

    const int remain = tf->textlength - tf->pos;
    const char *rest = tf->text + tf->pos;
    int fraglen = remain, skip = 0;
    bool haslist = false;
    int charlen = 1;
    int fmt = cur.to.textformat;
    pdc_bool bom = pdc_false;
    // Detection needs a font, so text that begins with an option list setting the font is read in
    // the format of the options up to then.
    if (cur.to.font >= 0 && remain > 0) {
        fmt = pdf_get_input_textformat(pdf_get_font(p, cur.to.font), rest, remain, &cur.to, &bom);
        /* a mark fixes the format of the fragments behind this one */
        if (bom) {
            cur.to.textformat = fmt;
            cur.tf.fixedtextformat = 1;
        }
    }
    if (two_byte_format(fmt))
        charlen = 2;
    const bool swap = charlen == 2 && swapped_format(fmt);
    const int beg = cur.tf.begoptlistchar;

    // With a given length the begin character is not searched for, so it may occur within the
    // fragment. The length counts bytes and a negative one means the rest of the text.
    if (cur.tf.flagmask & PDF_TF_BIT(tff_textlen)) {
        fraglen = cur.tf.textlen < 0 ? remain : cur.tf.textlen;
        if (fraglen > remain)
            pdf_raise<PDF_E_OPT_TEXTLEN_BAD>(pdc, pdc_errprintf(pdc, "%d", remain),
                                             pdc_errprintf(pdc, "%d", fraglen));
        if (!whole && fraglen < remain) {
            // The unit directly behind the fragment must be the begin character. With textlen 5 in
            // one-byte text, byte 5 is checked, skip becomes 1 and the option list starts at byte
            // 6.
            int c = (unsigned char) rest[fraglen];
            if (charlen == 2 && fraglen + 1 < remain) {
                pdc_ushort u;
                std::memcpy(&u, rest + fraglen, 2);
                c = swap ? (pdc_ushort) ((u >> 8) | (u << 8)) : u;
            }
            if (c != beg)
                pdf_raise<PDF_E_BEGIN_CHAR_INLINE_OPT_LIST_NOT_FOUND>(
                    pdc, pdc_errprintf(pdc, "%04X", beg));
            skip = charlen;
            haslist = true;
        }
    } else if (!whole) {
        /* 2-byte text is searched by units only when its format is sure:
         * fixed (always so for a Unicode-capable binding) or marked */
        if (charlen == 2 && !bom && !cur.tf.fixedtextformat)
            pdf_raise<PDF_E_OPT_TEXTLEN_MISSING_REQ_CURRENT_TEXTFORMAT>(
                pdc, pdc_get_textformat(fmt));
        // A begin character of 0 switches inline lists off, and the remaining text becomes one
        // fragment.
        if (beg != 0) {
            // One-byte formats are searched byte by byte. In UTF-8 a character above 0x7F takes
            // several bytes, and a code above 0xFF does not fit into a byte at all, so neither
            // could be found.
            if (fmt == pdc_utf8 && beg > 0x7F)
                pdf_raise<PDF_E_BEGIN_CHAR_UTF8>(pdc, pdc_errprintf(pdc, "%04X", beg));
            if (charlen == 1 && beg > 0xFF)
                pdf_raise<PDF_E_BEGIN_CHAR_INLINE_OPT_LIST_BIT>(pdc,
                                                                 pdc_errprintf(pdc, "%04X", beg));
            const int from = tf->pos + (bom && charlen == 2 ? 2 : 0);
            const int at = find_char(tf->text, from, tf->textlength, beg, charlen, swap);
            if (at >= 0) {
                fraglen = at - tf->pos;
                skip = charlen;
                haslist = true;
            }
        }
    }
    pdc_logg_cond(pdc, 1, trc_textflow,
                  "\tAnalyzing next text fragment from byte %d:\n\t\tremaining text length: %d\n"
                  "\t\tdetermined text fragment length: %d\n",
                  tf->pos, remain, fraglen);

    Decomp d;
    // An empty fragment needs neither font nor size, which lets a text open with the option list
    // that sets them.
    if (fraglen > 0) {
        if (cur.to.font < 0)
            pdf_raise<PDF_E_FONT_NOT_SPEC_TF>(pdc);
        if (!size_known(cur.to))
            pdf_raise<PDF_E_FONT_SIZE_NOT>(pdc);
        pdf_fitresults stats;
        pdf_init_fitresults(&cur.to, &stats);
        pdc_ushort *g = nullptr;
        int n = 0;
        const int status = pdf_convert_textstring(p, rest, fraglen, PDF_TEXT_LINEBREAK, &cur.to,
                                                  &stats, &g, &n, pdc_true);
        if (status & PDF_TEXT_FAILED)
            pdc_rethrow(pdc);
        tf->replacedchars += stats.replacedchars;
        tf->unknownchars += stats.unknownchars;
        if (n > 0 && g != nullptr) {
            /* the conversion's buffer is scratch memory: copy it first */
            std::vector<pdc_ushort> units(g, g + n);
            // Growing to at least double the size keeps many short fragments from copying the
            // whole array each time: with 1000 units stored and 10 to come, room for 2000 is
            // reserved and not for 1010.
            if (tf->gidtext.capacity() < tf->gidtext.size() + (size_t) n)
                tf->gidtext.reserve(std::max(tf->gidtext.size() * 2, tf->gidtext.size() + n));
            decompose(tf, units.data(), n, d);
        }
    }
    // Added after every fragment, even an empty one, since the option list needs an entry to
    // attach to. It takes the spaces at the end of the fragment; d.R is 0 here because decompose
    // has cleared it.
    new_breakpoint(tf, d.R, d.S, "before option list");
    tf->pos += fraglen + skip;

    // Without a list the text is finished. Trailing spaces become a break opportunity at once, as
    // no later character of this text can decide it, and setting pos to the end stops the caller's
    // loop.
    if (!haslist) {
        if (tf->bps.back().numspaces > 0 && !cur.tf.avoidbreak)
            tf->bps.back().reason |= tf_breakopp;
        tf->pos = tf->textlength;
        return;
    }
    const int end = cur.tf.endoptlistchar;
    // Braces group values inside option lists, so an end character of that kind could not be told
    // from the list's own syntax.
    if (end == '{' || end == '}')
        pdf_raise<PDF_E_END_CHAR_INLINE_OPT_LIST_NOT_ALLOWED>(pdc,
                                                               pdc_errprintf(pdc, "%04X", end));
    // The first occurrence closes the list, even one inside an option value. The search uses the
    // unit width and byte order of the fragment in front.
    const int at = find_char(tf->text, tf->pos, tf->textlength, end, charlen, swap);
    if (at < 0) {
        const char *shown = end < 0x80 ? pdc_errprintf(pdc, "'%c'", end)
                                       : pdc_errprintf(pdc, "U+%04X", end);
        pdf_raise<PDF_E_END_CHAR_INLINE_OPT_LIST_NOT_FOUND>(pdc, shown);
    }
    std::string list;
    if (charlen == 1) {
        list.assign(tf->text + tf->pos, (size_t) (at - tf->pos));
    } else {
        // The option parser gets a byte string, so two-byte lists are rewritten as UTF-8: U+00E9
        // becomes 0xC3 0xA9, while ASCII characters stay single bytes.
        for (int i = tf->pos; i + 1 < at + 1; i += 2) {
            pdc_ushort u;
            std::memcpy(&u, tf->text + i, 2);
            if (swap)
                u = (pdc_ushort) ((u >> 8) | (u << 8));
            if (u < 0x80) {
                list.push_back((char) u);
            } else if (u < 0x800) {
                list.push_back((char) (0xC0 | (u >> 6)));
                list.push_back((char) (0x80 | (u & 0x3F)));
            } else {
                list.push_back((char) (0xE0 | (u >> 12)));
                list.push_back((char) (0x80 | ((u >> 6) & 0x3F)));
                list.push_back((char) (0x80 | (u & 0x3F)));
            }
        }
    }
    // Must stand behind the end character before the options are applied, so that the next call
    // starts with the next fragment.
    tf->pos = at + charlen;
    process_optlist(tf, list.c_str(), pdc_false);
}

/* ---------------------------------------------------------------------- */
/* ICU line breaking                                                       */

/* ICU's line-break opportunities of one chunk merged into its
 * breakpoints first+1..last; the breakpoint list may grow. */
void merge_opportunities(pdf_textflow *tf, int first, int last, const std::vector<int> &opps)
{
    // Both lists are in ascending order and are merged in one pass into out, which then replaces
    // the old range. With entries at 5 and 9 behind a first one at 0, and opportunities 3 and 5, a
    // new entry arises at 3, the one at 5 is marked and the last at 9 keeps its reason.
    std::vector<pdf_breakinfo> &bps = tf->bps;
    std::vector<pdf_breakinfo> out;
    out.reserve((size_t) (last - first) + opps.size());
    size_t oi = 0;
    // Position of the entry written last. It keeps an opportunity from being inserted twice, or at
    // the place of the chunk's first breakpoint.
    int prevpos = bps[(size_t) first].textcursor;
    for (int k = first + 1; k <= last; k++) {
        pdf_breakinfo bp = bps[(size_t) k];
        while (oi < opps.size() && opps[oi] < bp.textcursor) {
            if (opps[oi] > prevpos) {
                out.push_back({opps[oi], tf_breakopp, 0, -1});
                prevpos = opps[oi];
                pdc_logg_cond(tf->p->core, 3, trc_textflow,
                              "\t\t\tbreakpoint[%d] at %d: line-break inserted\n",
                              first + (int) out.size(), opps[oi]);
            }
            oi++;
        }
        const bool here = oi < opps.size() && opps[oi] == bp.textcursor;
        // Several breakpoints may share a position, for instance around option lists. The
        // opportunity goes to the first of them and to those that carry spaces, so that a break
        // also swallows its spaces.
        const bool firstatpos = prevpos != bp.textcursor;
        if (here && (firstatpos || bp.numspaces > 0)) {
            bp.reason |= tf_breakopp;
        } else if (k < last && !(bp.reason & tf_sfthyphen) && (bp.reason & tf_breakopp)) {
            /* the chunk's end is ICU's end of text: its breakpoint keeps
             * the analysis' reason */
            bp.reason &= ~tf_breakopp;
            pdc_logg_cond(tf->p->core, 3, trc_textflow,
                          "\t\t\tbreakpoint[%d] at %d: line-break deleted\n",
                          first + (int) out.size() + 1, bp.textcursor);
        }
        prevpos = bp.textcursor;
        out.push_back(bp);
    }
    // The entries behind the range shift when new ones were inserted. Indexes above last that were
    // taken before the call are therefore out of date.
    bps.erase(bps.begin() + first + 1, bps.begin() + last + 1);
    bps.insert(bps.begin() + first + 1, out.begin(), out.end());
}

// Rebuilds the Unicode text of one chunk at a time from glyph units and space counts, lets ICU
// find the breaks and maps them back to glyph positions. The options are replayed from the initial
// set, so set must see each breakpoint in order.
void icu_linebreak(pdf_textflow *tf)
{
    PDF *p = tf->p;
    pdc_core *pdc = p->core;
    pdc_logg_cond(pdc, 1, trc_textflow, "\tDetermine advanced line-break opportunities...\n");
    if (tf->initial.to.font < 0)
        return;
    std::vector<UChar> chunk;
    std::vector<int> map;                  /* glyph position per unit, negative: no break */
    pdf_tf_optset set = tf->initial;
    int k = 1;
    while (k < (int) tf->bps.size()) {
        const int first = k - 1;
        // Read before the inner loop, because pdf_textflow_chunk_ends merges the options of the
        // closing breakpoint into set, and these apply to the chunk behind it.
        const int advlbreak = set.tf.advancedlinebreak;
        std::string locale;
        if (set.tf.locale[0] != 0)
            locale = pdf_parse_locale(p, &set.to, &set.tf, true);
        pdc_logg_cond(pdc, 2, trc_textflow,
                      "\n\t\tBreakpoint[%d]: New text chunk: advlbreak=%d locale=%s\n", k,
                      advlbreak, locale.c_str());
        chunk.clear();
        map.clear();
        int j = k;
        const int nbp = (int) tf->bps.size();
        for (; j < nbp; j++) {
            const pdf_breakinfo &prev = tf->bps[(size_t) j - 1];
            const pdf_breakinfo &bp = tf->bps[(size_t) j];
            if (advlbreak && set.to.font >= 0) {
                // Fetched again for each breakpoint, since a font change alone does not end a
                // chunk in this pass and glyph ids mean something just within their own font.
                pdf_font *font = pdf_get_font(p, set.to.font);
                const int ng = font->ft.numglyphs;
                const int avoid = set.tf.avoidbreak;
                for (int i = prev.textcursor; i < bp.textcursor; i++) {
                    int g = tf->gidtext[(size_t) i];
                    int uv;
                    // Taken before i moves on, so a pair is mapped to its first unit. The form -1
                    // - i keeps position 0 negative when breaks are to be avoided.
                    const int at = avoid ? -1 - i : i;
                    if (g >= ng && i + 1 < bp.textcursor) {
                        uv = g == ng ? tf->gidtext[(size_t) ++i] : 0xFFFD;
                    } else {
                        uv = pdf_gid2unicode(p, font, g);
                        if (uv <= 0)
                            uv = 0xFFFD;
                    }
                    if (uv > 0xFFFF) {
                        // ICU works on UTF-16. U+1F600 becomes 0xD83D 0xDE00, and the second unit
                        // gets a negative position so that no break can fall inside the character.
                        chunk.push_back((UChar) (0xD800 + ((uv - 0x10000) >> 10)));
                        map.push_back(at);
                        chunk.push_back((UChar) (0xDC00 + ((uv - 0x10000) & 0x3FF)));
                        map.push_back(-1 - i);
                    } else {
                        chunk.push_back((UChar) uv);
                        map.push_back(at);
                    }
                }
                // ICU needs the spaces that gidtext leaves out. For "ab cd" the breakpoint lies at
                // 2 and the map is 0, 1, -3, 2, 3: a break reported in front of the c at offset 3
                // gives glyph position 2, which is the breakpoint holding the space.
                for (int sp = 0; sp < bp.numspaces; sp++) {
                    chunk.push_back(0x20);
                    map.push_back(-1 - bp.textcursor);
                }
                pdc_logg_cond(pdc, 3, trc_textflow,
                              "\t\t\tbreakpoint[%d] at %d: numspaces=%d, avoidbreak=%d\n", j,
                              bp.textcursor, bp.numspaces, avoid);
            }
            // Called for chunks without advanced line breaking too, as this call also keeps set up
            // to date.
            if (pdf_textflow_chunk_ends(tf, j, &set, false))
                break;
        }
        if (j >= nbp)
            j = nbp - 1;
        const int last = j;
        const int lastpos = tf->bps[(size_t) last].textcursor;
        int added = 0;
        if (advlbreak && !chunk.empty()) {
            pdc_logg_cond(pdc, 2, trc_textflow,
                          "\t\tDetermine line-break opportunities for text chunk between "
                          "breakpoints %d - %d\n",
                          first, last);
            /* the position behind the chunk ends the map */
            chunk.push_back(0x20);
            map.push_back(lastpos);
            UErrorCode ec = U_ZERO_ERROR;
            UBreakIterator *bi = ubrk_open(UBRK_LINE, locale.c_str(), chunk.data(),
                                           (int32_t) chunk.size(), &ec);
            // If ICU offers no iterator, this chunk and those behind it keep the break
            // opportunities found by decompose.
            if (U_FAILURE(ec) || bi == nullptr)
                return;
            std::vector<int> opps;
            ubrk_first(bi);
            for (int32_t b = ubrk_next(bi); b != UBRK_DONE; b = ubrk_next(bi)) {
                // ICU reports the end of the text as a boundary too; that offset lies outside the
                // map.
                if (b <= 0 || b >= (int32_t) map.size())
                    continue;
                const int uv = chunk[(size_t) b];
                pdc_logg_cond(pdc, 3, trc_textflow,
                              "\t\t\tICU line-break opport at %d: U+%04X [%c], ig=%d\n", b, uv,
                              uv < 256 && uv >= 32 ? uv : ' ', (int) (map[(size_t) b] < 0));
                // Negative positions are refused, and the comparison with the last entry keeps the
                // list strictly ascending, as merge_opportunities needs it.
                if (map[(size_t) b] >= 0 && (opps.empty() || opps.back() < map[(size_t) b]))
                    opps.push_back(map[(size_t) b]);
            }
            ubrk_close(bi);
            pdc_logg_cond(pdc, 2, trc_textflow, "\t\t\t%d ICU line-break opportunities found\n",
                          (int) opps.size());
            const int before = (int) tf->bps.size();
            merge_opportunities(tf, first, last, opps);
            added = (int) tf->bps.size() - before;
        }
        // Jumps over the inserted entries: with last 4 and two added, the old entry 4 now has
        // index 6 and the next chunk starts with k = 7, again using the entry in front as its
        // first.
        k = last + added + 1;
    }
}

/* the stored set of the end marker */
pdf_storedopts *stop_set()
{
    // The other fields are zeroed and just the return option is marked as given. The text "_stop"
    // is what pdf__info_textflow compares with returnstring to report a fully used Textflow. The
    // caller takes over the set through attach.
    pdf_storedopts *s = new pdf_storedopts{};
    s->tfgiven = PDF_TF_BIT(tfo_return);
    std::snprintf(s->tf.returntext, sizeof s->tf.returntext, "_stop");
    return s;
}

// The field textwarning holds the error policy here; callers compare the result with errpol_return
// to choose between returning -1 and throwing again.
int errorpolicy_of(const pdf_textflow_options &o)
{
    return o.textwarning;
}

// Converts the units from index from on. A surrogate pair is joined before encoding: 0xD83D 0xDE00
// gives U+1F600 and the bytes F0 9F 98 80.
std::string utf16_to_utf8(const std::vector<pdc_ushort> &u, size_t from)
{
    std::string out;
    for (size_t i = from; i < u.size(); i++) {
        unsigned c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00u);
            i++;
        }
        if (c < 0x80) {
            out.push_back((char) c);
        } else if (c < 0x800) {
            out.push_back((char) (0xC0 | (c >> 6)));
            out.push_back((char) (0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back((char) (0xE0 | (c >> 12)));
            out.push_back((char) (0x80 | ((c >> 6) & 0x3F)));
            out.push_back((char) (0x80 | (c & 0x3F)));
        } else {
            out.push_back((char) (0xF0 | (c >> 18)));
            out.push_back((char) (0x80 | ((c >> 12) & 0x3F)));
            out.push_back((char) (0x80 | ((c >> 6) & 0x3F)));
            out.push_back((char) (0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The numbers are the case labels in pdf__info_textflow. Some are also used in arithmetic there:
// leftlinex and rightlinex must be directly followed by their y partners, and x1 to y4 must stay
// eight consecutive numbers from 33 on.
const pdc_keyconn info_keylist[] = {
    {"textendx", 1},           {"textendy", 2},          {"minlinelength", 3},
    {"minliney", 4},           {"maxlinelength", 5},     {"maxliney", 6},
    {"leftlinex", 7},          {"leftliney", 8},         {"rightlinex", 9},
    {"rightliney", 10},        {"lastmark", 11},         {"leading", 12},
    {"remainchars", 13},       {"used", 14},             {"firstparalinecount", 15},
    {"lastparalinecount", 16}, {"boxlinecount", 17},     {"returnreason", 18},
    {"firstlinedist", 19},     {"lastlinedist", 20},     {"split", 21},
    {"lastfont", 22},          {"lastfontsize", 23},     {"fittext", 24},
    {"unmappedchars", 25},     {"replacedchars", 26},    {"unknownchars", 27},
    {"fontscale", 28},         {"textwidth", 31},        {"textheight", 32},
    {"x1", 33},                {"y1", 34},               {"x2", 35},
    {"y2", 36},                {"x3", 37},               {"y3", 38},
    {"x4", 39},                {"y4", 40},               {"boundingbox", 41},
    PDC_KEY_TERMINATE};

}  // namespace

/* ---------------------------------------------------------------------- */
/* records and handles                                                     */

pdc_bool pdf_isvalid_textflow(PDF *p, int handle)
{
    // A deleted Textflow leaves a null slot, so being within the range is not enough for a valid
    // handle.
    pdf_textflow_state *s = p->textflows;
    return s != nullptr && handle >= 0 && handle < (int) s->flows.size() &&
           s->flows[(size_t) handle] != nullptr;
}

pdf_textflow *pdf_get_tflow(PDF *p, int handle)
{
    // Makes sure that the state exists and the handle check is registered, even when no Textflow
    // was created yet. The returned pointer stays owned by the state and is valid until the
    // Textflow is deleted; creating others does not move it.
    tf_state(p);
    pdf_check_handle(p, handle, PDC_OT_TEXTFLOWHANDLE);
    pdf_textflow *tf = p->textflows->flows[(size_t) handle].get();
    tf->p = p;
    return tf;
}

void pdf_cleanup_textflow(PDF *p, int handle)
{
    // An unknown or already deleted handle is ignored, so error paths may call this freely. The
    // slot itself stays, which keeps the other handles valid.
    if (!pdf_isvalid_textflow(p, handle))
        return;
    p->textflows->flows[(size_t) handle].reset();
}

// Removes the slots as well, so numbering starts at 0 again; the state and its registered handle
// check remain.
void pdf_delete_textflows(PDF *p)
{
    if (p->textflows != nullptr)
        p->textflows->flows.clear();
}

void pdf_cleanup_textflow_state(PDF *p)
{
    delete p->textflows;
    p->textflows = nullptr;
}

// Tells whether a chunk ends at breakpoint k and, as a side effect, merges the options stored
// there into set. Call it once per breakpoint in ascending order, starting from the initial set,
// or the options go out of step. With layout true, a change of font, language or shaping ends the
// chunk as well.
bool pdf_textflow_chunk_ends(pdf_textflow *tf, int k, pdf_tf_optset *set, bool layout)
{
    const pdf_breakinfo &bp = tf->bps[(size_t) k];
    bool end = k == (int) tf->bps.size() - 1 ||
               (bp.reason & (tf_hortab | tf_nextline | tf_nextpara | tf_nextpage));
    if (bp.attr < 0)
        return end;
    // The copy is needed to see real changes: giving the same script or font again does not end a
    // chunk.
    const pdf_tf_optset before = *set;
    const pdf_storedopts *s = tf->stored[(size_t) bp.attr].get();
    pdf_merge_textflow_options(tf->p, s, set);
    if (set->to.script != before.to.script)
        return true;
    if (layout && (set->to.font != before.to.font || set->to.language != before.to.language ||
                   set->to.shaping != before.to.shaping))
        return true;
    // For these options being given is enough, even with an unchanged value.
    if (s->tfgiven & (PDF_TF_BIT(tfo_locale) | PDF_TF_BIT(tfo_advancedlinebreak) |
                      PDF_TF_BIT(tfo_matchbox) | PDF_TF_BIT(tfo_leader)))
        return true;
    return end || ((s->tfgiven & PDF_TF_BIT(tfo_space)) && s->tf.space != 0);
}

// Checks the locale of the options and, with result true, builds the name for ICU. With result
// false it serves as a mere check and returns an empty string. An illegal language or country
// raises an error in both cases.
std::string pdf_parse_locale(PDF *p, const pdf_text_options *to,
                             const pdf_textflow_options *opts, bool result)
{
    pdc_core *pdc = p->core;
    const char *locale = opts->locale;
    if (pdc_stricmp(locale, "_none") == 0)
        return "";
    char lang[32] = {}, country[32] = {};
    UErrorCode ec = U_ZERO_ERROR;
    uloc_getLanguage(locale, lang, (int32_t) sizeof lang - 1, &ec);
    // ICU functions do nothing when they are handed a failed status, so it is reset between the
    // two calls.
    ec = U_ZERO_ERROR;
    uloc_getCountry(locale, country, (int32_t) sizeof country - 1, &ec);
    // ICU returns an empty three-letter code for a language it does not know, which serves as the
    // test here and for the country below.
    if (lang[0] == 0 || uloc_getISO3Language(locale)[0] == 0)
        pdf_raise<PDF_E_LOCALE_CONTAINS_ILLEGAL_LANGUAGE>(pdc, locale, lang);
    if (country[0] != 0 && uloc_getISO3Country(locale)[0] == 0)
        pdf_raise<PDF_E_LOCALE_CONTAINS_ILLEGAL_COUNTRY>(pdc, locale, country);
    if (!result)
        return "";
    const char *kw = to->script > 0 ? fnt_get_script_keyword(to->script) : nullptr;
    // Without a usable script keyword, among them those beginning with an underscore, the locale
    // is passed on as it was given.
    if (kw == nullptr || *kw == 0 || *kw == '_')
        return locale;
    // The script goes between language and country with its first letter in upper case: "zh", the
    // keyword "hant" and "TW" give "zh_Hant_TW".
    std::string name = std::string(lang) + "_" + kw;
    name[std::strlen(lang) + 1] = (char) std::toupper((unsigned char) name[std::strlen(lang) + 1]);
    if (country[0] != 0)
        name += std::string("_") + country;
    return name;
}

// The value 0x80000001, as an int -2147483647, means that the breakpoint sets no mark.
int pdf_get_mark_value(pdf_textflow *tf, const pdf_breakinfo &bp)
{
    if (bp.attr < 0)
        return (int) 0x80000001u;
    const pdf_storedopts *s = tf->stored[(size_t) bp.attr].get();
    if (s->tfgiven & PDF_TF_BIT(tfo_mark))
        return s->tf.mark;
    return (int) 0x80000001u;
}

int pdf_create_textflow_internal(PDF *p, pdf_text_options *to, pdf_textflow_options *opts)
{
    pdc_core *pdc = p->core;
    pdc_logg_cond(pdc, 1, trc_textflow, "\tInitializing of Textflow...\n");
    const int handle = new_textflow(p);
    pdf_textflow *tf = pdf_get_tflow(p, handle);
    // Taken from the main options before analysis, because the record is gone when an error is
    // handled and inline lists may change the policy in tf->current.
    const int errpol = errorpolicy_of(*opts);
    pdc_try_frame frame(pdc);
    try {
        tf->state = 0;
        tf->current.to = *to;
        tf->current.tf = *opts;
        if (!pdf_register_macrodefines(tf, &tf->current.tf) ||
            !pdf_register_charmapping(tf, &tf->current.tf) ||
            !pdf_register_charclass(tf, &tf->current.tf))
            pdc_rethrow(pdc);
        /* a matchbox of the main list is open from the start */
        pdf_register_matchbox(tf, &tf->current.tf);
        if (tf->current.to.font >= 0 && pdf_get_font(p, tf->current.to.font)->ft.vertical)
            pdf_raise<PDF_E_VERTICAL_WR_MODE>(pdc);
        // Copied after the registrations, so the initial set contains what they changed in the
        // options. Fitting and the ICU passes start from this copy.
        tf->initial = tf->current;
        // Entry 0 exists before any text: chunks are measured from the breakpoint in front of
        // them, and the first line starts a paragraph.
        new_breakpoint(tf, tf_nextpara, 0, "at the very begining");
        tf->text = to->text;
        tf->textlength = to->textlen;
        tf->pos = 0;
        if (tf->textlength <= 0) {
            pdc_logg_cond(pdc, 1, trc_textflow, "\tText is empty\n");
            tf->emptyadd = 0;
            new_breakpoint(tf, 0, 0, "because of empty text");
        } else {
            pdc_logg_cond(pdc, 1, trc_textflow, "\tAnalizing the whole text...\n");
            tf->gidtext.reserve((size_t) tf->textlength);
            // Each round consumes at least a fragment or the two delimiters of a list, so the loop
            // comes to an end.
            while (tf->pos < tf->textlength)
                analyze(tf, false);
        }
        // The text belongs to the caller and is referenced just during analysis; afterwards glyph
        // units and breakpoints stand on their own.
        tf->text = nullptr;
    } catch (const pdc_exception &) {
        frame.catch_intern();
        // A half-analysed Textflow is not kept. Its handle becomes free before the error is either
        // turned into -1 or passed on.
        pdf_cleanup_textflow(p, handle);
        if (errpol == errpol_return)
            return -1;
        pdc_rethrow(pdc);
    }
    return handle;
}

int pdf__create_textflow(PDF *p, const char *text, int len, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_text_options to;
    pdf_textflow_options opts;
    int errpol = pdf_get_errorpolicy(p, nullptr, 1);
    {
        pdc_try_frame frame(pdc);
        try {
            pdf_parse_textflow_optlist(p, -1, optlist, &to, &opts);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            /* the list's own error policy, when it got that far */
            if (optlist != nullptr) {
                // The list failed to parse, but its own error policy should still count. It is
                // parsed again within a frame of its own, so a second failure is swallowed and the
                // default policy stays in force.
                pdc_try_frame f2(pdc);
                try {
                    pdc_optlist_guard g(pdc, optlist, pdf_get_create_textflow_options());
                    errpol = pdf_get_errorpolicy(p, g.get(), errpol);
                } catch (const pdc_exception &) {
                    f2.catch_intern();
                }
            }
            if (errpol == errpol_return)
                return -1;
            pdc_rethrow(pdc);
        }
    }
    // May replace the text pointer as well as the length, so both are stored in the options after
    // this call.
    len = pdc_check_text_length(pdc, &text, len, PDC_INT_MAX);
    to.text = text;
    to.textlen = len;
    to.mask &= ~PDF_TO_BIT(to_textformat);
    return pdf_create_textflow_internal(p, &to, &opts);
}

int pdf__add_textflow(PDF *p, int textflow, const char *text, int len, const char *optlist)
{
    pdc_core *pdc = p->core;
    if (textflow == -1) {
        pdf_text_options to;
        pdf_textflow_options opts;
        pdf_parse_textflow_optlist(p, -1, "", &to, &opts);
        to.text = "";
        to.textlen = 0;
        textflow = pdf_create_textflow_internal(p, &to, &opts);
        if (textflow < 0)
            return -1;
        pdf_textflow *tf = pdf_get_tflow(p, textflow);
        /* the empty text's breakpoint stays; adding goes on behind it */
        tf->emptyadd = 0;
    }
    pdf_textflow *tf = pdf_get_tflow(p, textflow);
    // The end marker and the ICU results are in place once fitting has started, so nothing can be
    // appended behind them.
    if (tf->fitstarted)
        pdf_raise<PDF_E_NO_MORE_TEXT>(pdc);
    const int errpol = errorpolicy_of(tf->current.tf);
    pdc_try_frame frame(pdc);
    try {
        // The options come before the text so that they apply to it.
        if (optlist != nullptr && *optlist != 0) {
            // After an addition without text, the last breakpoint may already carry the options of
            // that call. A fresh one keeps this list from replacing them.
            if (tf->emptyadd)
                new_breakpoint(tf, 0, 0, "because of empty text");
            process_optlist(tf, optlist, pdc_false);
        }
        len = pdc_check_text_length(pdc, &text, len, PDC_INT_MAX);
        if (len == 0) {
            tf->emptyadd = 1;
        } else {
            tf->text = text;
            tf->textlength = len;
            tf->pos = 0;
            // Giving the length explicitly makes analyze take the whole text as one fragment, so
            // list delimiters in added text are ordinary characters.
            tf->current.tf.textlen = len;
            tf->current.tf.flagmask |= PDF_TF_BIT(tff_textlen);
            analyze(tf, true);
            tf->text = nullptr;
            tf->emptyadd = 0;
        }
    } catch (const pdc_exception &) {
        frame.catch_intern();
        // A failed addition discards the whole Textflow, including the text added earlier, and the
        // handle is no longer valid.
        pdf_cleanup_textflow(p, textflow);
        if (errpol == errpol_return)
            return -1;
        pdc_rethrow(pdc);
    }
    return textflow;
}

void pdf_set_textflow_endmarker(PDF *p, int handle, int intable)
{
    pdf_textflow *tf = pdf_get_tflow(p, handle);
    // Closing the Textflow happens once, at the first call; later calls just update intable.
    if (!tf->fitstarted) {
        if (tf->mboxopen != 0)
            tf->mboxopen = 0;
        // The marker must be the last breakpoint before the ICU steps run, since they treat the
        // last entry as the end of the final chunk.
        const int i = new_breakpoint(tf, tf_return, 0, "as end marker");
        tf->bps[(size_t) i].attr = attach(tf, stop_set());
        if (tf->iculinebreak && tf->textglyphs > 0)
            icu_linebreak(tf);
        if (tf->iculayout && tf->textglyphs > 0) {
            /* a failed layout leaves no usable text: the Textflow goes */
            pdc_try_frame frame(p->core);
            try {
                pdf_textflow_iculayout(tf);
            } catch (const pdc_exception &) {
                frame.catch_intern();
                pdf_cleanup_textflow(p, handle);
                pdc_rethrow(p->core);
            }
        }
        // Every saved state is put at the beginning with the initial options, in line with the
        // cursor and option set for fitting.
        for (pdf_tf_savedstate &s : tf->savedstates) {
            s.cursor = 0;
            s.set = tf->initial;
        }
        tf->cursor = 0;
        tf->fitset = tf->initial;
        // No more text is accepted from here on, so the spare room kept for growth can go.
        tf->gidtext.shrink_to_fit();
        tf->bps.shrink_to_fit();
        tf->fitstarted = 1;
    }
    tf->intable = intable;
}

void pdf__delete_textflow(PDF *p, int textflow)
{
    // Called for its handle check: the cleanup alone would silently ignore a bad handle.
    pdf_get_tflow(p, textflow);
    pdf_cleanup_textflow(p, textflow);
}

double pdf__info_textflow(PDF *p, int textflow, const char *keyword)
{
    pdc_core *pdc = p->core;
    if (keyword == nullptr || *keyword == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "keyword");
    pdf_textflow *tf = pdf_get_tflow(p, textflow);
    const int code = pdc_get_keycode_ci(keyword, info_keylist);
    if (code == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "keyword", keyword);

    /* fit results to the current user coordinates */
    pdc_matrix ctm{1, 0, 0, 1, 0, 0};
    // Outside a content scope there is no current transformation to undo, so the identity is used.
    if (pdf_get_scope(p) & pdf_state_content)
        ctm = pdf_get_gstate(p)->ctm;
    pdc_matrix inv;
    pdc_invert_matrix(pdc, &inv, &ctm);
    // m combines the matrix of the fit with the inverse of the current one; inv alone is kept for
    // textend, which is transformed without the fit matrix.
    pdc_matrix m = inv;
    pdc_multiply_matrix(&tf->fitmatrix, &m);
    auto tr = [&](double x, double y, int which) {
        pdc_vector v{x, y};
        pdc_vector out;
        pdc_transform_point(&m, v.x, v.y, &out.x, &out.y);
        return which == 0 ? out.x : out.y;
    };
    const double *fb = tf->fitbox;
    // The corners go round the box, so 0 to 1 and 0 to 3 are adjacent sides. The width, the
    // height, x1 to y4 and the path below depend on this order.
    pdc_vector corner[4] = {{fb[0], fb[1]}, {fb[2], fb[1]}, {fb[2], fb[3]}, {fb[0], fb[3]}};
    for (pdc_vector &c : corner)
        pdc_transform_point(&m, c.x, c.y, &c.x, &c.y);

    double r = 0;
    switch (code) {
    case 1:
    case 2: {
        pdc_vector out;
        pdc_transform_point(&inv, tf->textend[0], tf->textend[1], &out.x, &out.y);
        r = code == 1 ? out.x : out.y;
        break;
    }
    case 3: r = tf->minline[0]; break;
    // The extreme values of 1e18 mean that no line has been recorded yet. They are tested before
    // transforming, since the matrix would turn them into ordinary looking numbers; where they are
    // passed on, the end of the function makes them 0.
    case 4: r = tf->minline[0] == 1e18 ? 0 : tr(tf->minline[1], tf->minline[2], 1); break;
    case 5: r = tf->maxline[0]; break;
    case 6: r = tf->maxline[0] == -1e18 ? 0 : tr(tf->maxline[1], tf->maxline[2], 1); break;
    case 7:
    case 8:
        // Subtracting 7 gives 0 for x and 1 for y, the selector that tr expects.
        r = tf->leftline[0] == 1e18 ? 1e18 : tr(tf->leftline[0], tf->leftline[1], code - 7);
        break;
    case 9:
    case 10:
        r = tf->rightline[0] == -1e18 ? -1e18
                                      : tr(tf->rightline[0], tf->rightline[1], code - 9);
        break;
    case 11: r = tf->lastmark; break;
    case 12: r = tf->leading; break;
    // Adds up the glyph units, the spaces and one for each control reason behind the cursor. A
    // breakpoint at 12 after one at 8, with one space and a paragraph end, counts 4 + 1 + 1 = 6.
    case 13: {
        long sum = 0;
        for (size_t k = (size_t) tf->cursor + 1; k < tf->bps.size(); k++) {
            const pdf_breakinfo &b = tf->bps[k];
            sum += b.textcursor - tf->bps[k - 1].textcursor + b.numspaces;
            for (int bit : {tf_hortab, tf_sfthyphen, tf_nextline, tf_nextpara, tf_nextpage})
                if (b.reason & bit)
                    sum++;
        }
        r = (double) sum;
        break;
    }
    case 14: {
        const int len = (int) tf->gidtext.size();
        if (len == 0 || tf->textglyphs == 0) {
            r = 100;
        } else {
            // The cursor is a breakpoint index and is limited to the last entry. If its textcursor
            // is 30 of 120 units, the result is 25 percent; reaching the end marker counts as 100
            // whatever the position.
            const size_t c = std::min((size_t) tf->cursor, tf->bps.size() - 1);
            r = std::min(100.0, tf->bps[c].textcursor * 100.0 / len);
            if (std::strcmp(tf->returnstring, "_stop") == 0)
                r = 100;
        }
        break;
    }
    case 15: r = tf->firstparalinecount; break;
    case 16: r = tf->lastparalinecount; break;
    case 17: r = tf->boxlinecount; break;
    // Strings are put into the utility string list and the number returned stands for the entry;
    // fittext works the same way.
    case 18: r = pdf_insert_utilstring(p, tf->returnstring, pdc_true); break;
    case 19: r = tf->firstlinedist; break;
    case 20: r = tf->lastlinedist; break;
    case 21: r = tf->split; break;
    case 22: r = tf->lastfont >= 0 ? pdf_handle_out(p, tf->lastfont) : -1; break;
    case 23: r = pdc_transform_scalar(&m, tf->lastfontsize); break;
    case 24: {
        // With no text collected and none asked for, the result stays 0 and no string is inserted.
        if (!tf->fit.createfittext && tf->fittext.empty())
            break;
        // A line feed at the very start of the collected text is left out.
        size_t from = !tf->fittext.empty() && tf->fittext[0] == 0x0A ? 1 : 0;
        const std::string u8 = utf16_to_utf8(tf->fittext, from);
        r = pdf_insert_utilstring(p, u8.c_str(), pdc_true);
        break;
    }
    case 25: r = tf->replacedchars + tf->unknownchars; break;
    case 26: r = tf->replacedchars; break;
    case 27: r = tf->unknownchars; break;
    case 28: r = tf->fontscale; break;
    // Measured between transformed corners, so the result is right for rotated boxes too: corners
    // at (0, 0) and (30, 40) give 50.
    case 31: r = std::hypot(corner[1].x - corner[0].x, corner[1].y - corner[0].y); break;
    case 32: r = std::hypot(corner[3].x - corner[0].x, corner[3].y - corner[0].y); break;
    case 33: case 34: case 35: case 36: case 37: case 38: case 39: case 40: {
        // Code 37 (x3) gives corner 2 and an even rest, so x; code 38 (y3) gives the same corner
        // and y.
        const int i = (code - 33) / 2;
        r = (code - 33) % 2 == 0 ? corner[i].x : corner[i].y;
        break;
    }
    case 41: {
        // Each query creates a new path object from the four corners and returns its handle in the
        // form used outside.
        int path = pdf_new_path(p);
        pdf_set_path_mirrored(p, path, pdc_true);
        for (int i = 0; i < 4; i++)
            pdf_new_vertex(p, path, corner[i].x, corner[i].y, i == 0 ? 2 : 3);
        r = pdf_handle_out(p, path);
        break;
    }
    default: break;
    }
    if (r == 1e18 || r == -1e18)
        r = 0;
    return r;
}
