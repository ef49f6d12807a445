/* Complex-script layout of a Textflow: when the text is complete, each
 * chunk of shaped text (one font, script and option set, up to a tab, a
 * forced break or an option change that matters) is laid out at once; the
 * glyph-id text takes the shaped glyphs in logical order, the breakpoints
 * move to the new glyph positions and the glyphs keep their x adjustments
 * and y offsets.  A run of a line is turned into visual order by the
 * glyphs' bidi levels just before it is written. */
#include "p_textflow.h"

#include <unicode/ubidi.h>

#include <algorithm>
#include <cmath>

#include "p_font.h"
#include "p_shape.h"
#include "pc_logging.h"

namespace {

constexpr double eps = 1e-6;

/* One glyph of a laid-out chunk: a fallback glyph is two units. */
struct ShapedGlyph {
    int src;                  /* chunk unit it was made from */
    int level;                /* bidi level */
    int unit;                 /* first unit in the layout result */
    int nunits;
};

struct Chunk {
    int first = 0;                       /* breakpoint the chunk starts at */
    int last = 0;                        /* breakpoint it ends at */
    std::vector<pdc_ushort> text;        /* glyphs and the breakpoints' spaces */
    std::vector<int> bpend;              /* per breakpoint first+1..last: the
                                          * chunk length before its spaces */
};

/* Lays out one chunk and appends its glyphs to out; the chunk's
 * breakpoints get their new positions. */
void layout_chunk(pdf_textflow *tf, const Chunk &c, const pdf_tf_optset &set,
                  std::vector<pdc_ushort> &out, std::vector<pdc_byte> &levels,
                  std::vector<pdf_tf_advpair> &pairs, std::vector<pdf_tf_advpair> &leads)
{
    PDF *p = tf->p;
    pdc_core *pdc = p->core;
    pdf_font *font = pdf_get_font(p, set.to.font);
    pdc_logg_cond(pdc, 2, trc_textflow,
                  "\t\tCalculate layout for text chunk between breakpoints %d - %d\n", c.first,
                  c.last);
    pdf_text_options to = set.to;
    to.fontsize = 1000;
    std::vector<pdc_ushort> text = c.text;
    pdc_ushort *g = text.data();
    int n = (int) text.size();
    pdc_byte *gpc = nullptr;
    const int dir = pdf_calculate_icu_textlayout(p, &g, &n, PDF_SHAPE_TEXTFLOW, &to, &gpc);
    pdf_icufont *rec = static_cast<pdf_icufont *>(font->icufont);
    struct Cleanup {
        PDF *p;
        pdf_icufont *rec;
        pdf_text_options *to;
        ~Cleanup()
        {
            pdf_cleanup_textlayout(p, rec);
            pdf_reset_advancelists(to);
        }
    } cleanup{p, rec, &to};
    if (dir < 0)
        pdc_rethrow(pdc);
    if (dir == 1 && !pdc->ptfrun)
        pdf_raise<PDF_E_BIDIRECTIONAL_WR_MODE>(pdc);

    pdc_logg_cond(pdc, 2, trc_textflow, "\t\tRe-arranging text chunk[%d] from %d - %d\n",
                  c.first, tf->bps[(size_t) c.first].textcursor,
                  tf->bps[(size_t) c.last].textcursor);
    /* the laid-out glyphs in logical order: by the unit they came from;
     * the glyphs of one right-to-left cluster stay reversed, so that
     * reversing the run for output gives the layout's own order */
    const int ng = font->ft.numglyphs;
    const int nunit = (int) rec->unitsrc.size();
    std::vector<ShapedGlyph> gl;
    for (int u = 0; u < n; u++) {
        const int usrc = u < (int) rec->glyphsrc.size() ? rec->glyphsrc[(size_t) u] : 0;
        const int src = usrc >= 0 && usrc < nunit ? rec->unitsrc[(size_t) usrc] : 0;
        const int level = rec->bidi != nullptr && usrc >= 0 && usrc < nunit
                              ? ubidi_getLevelAt(rec->bidi, usrc)
                              : 0;
        const int len = g[u] >= ng && u + 1 < n ? 2 : 1;
        gl.push_back({src, level, u, len});
        u += len - 1;
    }
    std::stable_sort(gl.begin(), gl.end(),
                     [](const ShapedGlyph &a, const ShapedGlyph &b) { return a.src < b.src; });
    for (size_t i = 0; i < gl.size();) {
        size_t e = i + 1;
        while (e < gl.size() && gl[e].src == gl[i].src)
            e++;
        if (gl[i].level & 1)
            std::reverse(gl.begin() + (long) i, gl.begin() + (long) e);
        i = e;
    }

    /* which chunk units are the breakpoints' spaces */
    std::vector<bool> isspace(c.text.size(), false);
    for (int k = c.first + 1; k <= c.last; k++) {
        const int e = c.bpend[(size_t) (k - c.first - 1)];
        for (int s = 0; s < tf->bps[(size_t) k].numspaces; s++)
            isspace[(size_t) e + (size_t) s] = true;
    }

    /* x offsets of glyphs that follow a dropped space or start the chunk
     * in visual order: written before the glyph, wherever it ends up */
    auto dropped = [&](int u) {
        const int usrc = u < (int) rec->glyphsrc.size() ? rec->glyphsrc[(size_t) u] : -1;
        const int cs = usrc >= 0 && usrc < nunit ? rec->unitsrc[(size_t) usrc] : -1;
        return cs >= 0 && (size_t) cs < isspace.size() && isspace[(size_t) cs] &&
               g[u] == font->spacegid;
    };
    std::vector<double> lead((size_t) n + 1, 0.0);
    lead[0] = rec->leadoffset;
    for (int u = 0; u < n; u++)
        if (dropped(u))
            lead[(size_t) u + 1] +=
                lead[(size_t) u] + (u < to.nxadvancelist ? to.xadvancelist[u] : 0);

    /* the levels keep the paragraph direction in their top bit */
    const int para = dir == 1 ? PDF_TF_RTLPARA : 0;
    pdc_logg_cond(pdc, 3, trc_textflow, "\t\t\tupdate of breakpoints:\n");
    const size_t base = out.size();
    size_t gi = 0;
    for (int k = c.first + 1; k <= c.last; k++) {
        const int e = c.bpend[(size_t) (k - c.first - 1)];
        for (; gi < gl.size() && gl[gi].src < e; gi++) {
            const ShapedGlyph &sg = gl[gi];
            const int gid = g[sg.unit + sg.nunits - 1];
            if ((size_t) sg.src < isspace.size() && isspace[(size_t) sg.src] &&
                gid == font->spacegid)
                continue;
            if (std::fabs(lead[(size_t) sg.unit]) >= eps)
                leads.push_back({(int) out.size(), lead[(size_t) sg.unit], 0});
            for (int j = 0; j < sg.nunits; j++) {
                const int u = sg.unit + j;
                const double xa = u < to.nxadvancelist ? to.xadvancelist[u] : 0;
                const double ya = u < to.nyadvancelist ? to.yadvancelist[u] : 0;
                if (std::fabs(xa) >= eps || std::fabs(ya) >= eps) {
                    pairs.push_back({(int) out.size(), xa, ya});
                    pdc_logg_cond(pdc, 3, trc_textflow,
                                  "\t\t\t[%3d] GID%5d: xadvance=%g, yadvance=%g\n",
                                  (int) out.size(), g[u], xa, ya);
                }
                out.push_back(g[u]);
                levels.push_back((pdc_byte) (sg.level | para));
            }
        }
        pdf_breakinfo &bp = tf->bps[(size_t) k];
        bp.textcursor = (int) out.size();
        pdc_logg_cond(pdc, 3, trc_textflow, "\t\t\tbreakpoint[%d] at %d: numspaces=%d\n", k,
                      bp.textcursor, bp.numspaces);
    }
    /* glyphs made from the last breakpoint's spaces */
    for (; gi < gl.size(); gi++) {
        const ShapedGlyph &sg = gl[gi];
        if (g[sg.unit + sg.nunits - 1] == font->spacegid)
            continue;
        for (int j = 0; j < sg.nunits; j++) {
            out.push_back(g[sg.unit + j]);
            levels.push_back((pdc_byte) (sg.level | para));
        }
    }
    pdc_logg_cond(pdc, 3, trc_textflow, "\t\t\t%d glyphs instead of %d\n",
                  (int) (out.size() - base),
                  tf->bps[(size_t) c.last].textcursor - tf->bps[(size_t) c.first].textcursor);
}

}  // namespace

void pdf_textflow_iculayout(pdf_textflow *tf)
{
    PDF *p = tf->p;
    pdc_core *pdc = p->core;
    pdc_logg_cond(pdc, 1, trc_textflow, "\tCalculate text layout...\n");
    std::vector<pdf_breakinfo> &bps = tf->bps;
    const int nbp = (int) bps.size();
    if (nbp < 2)
        return;
    /* the positions of the old text: the breakpoints change on the way */
    std::vector<int> oldpos(bps.size());
    for (size_t k = 0; k < bps.size(); k++)
        oldpos[k] = bps[k].textcursor;
    const std::vector<pdc_ushort> &src = tf->gidtext;

    std::vector<pdc_ushort> out;
    std::vector<pdc_byte> levels;
    std::vector<pdf_tf_advpair> pairs, leads;
    out.reserve(src.size());
    levels.reserve(src.size());
    pdf_tf_optset set = tf->initial;
    int k = 1;
    while (k < nbp) {
        Chunk c;
        c.first = k - 1;
        const pdf_tf_optset chunkset = set;
        const bool shaping = set.to.shaping && set.to.font >= 0 &&
                             pdf_get_font(p, set.to.font)->icufont != nullptr;
        const int spacegid = set.to.font >= 0 ? pdf_get_font(p, set.to.font)->spacegid : 0;
        pdc_logg_cond(pdc, 2, trc_textflow,
                      "\n\t\tBreakpoint[%d]: New text chunk: shaping=%d scriptcode=%d, font=%d\n",
                      k, (int) shaping, set.to.script, set.to.font);
        int j = k;
        for (; j < nbp; j++) {
            const pdf_breakinfo &bp = bps[(size_t) j];
            if (shaping) {
                c.text.insert(c.text.end(), src.begin() + oldpos[(size_t) j - 1],
                              src.begin() + oldpos[(size_t) j]);
                c.bpend.push_back((int) c.text.size());
                c.text.insert(c.text.end(), (size_t) bp.numspaces, (pdc_ushort) spacegid);
            }
            if (pdf_textflow_chunk_ends(tf, j, &set, true))
                break;
        }
        if (j >= nbp)
            j = nbp - 1;
        c.last = j;
        const int delta = (int) out.size() - oldpos[(size_t) c.first];
        bool laid = false;
        if (shaping && !c.text.empty()) {
            bool glyphs = false;
            for (pdc_ushort u : c.text)
                glyphs = glyphs || u != spacegid;
            if (glyphs) {
                layout_chunk(tf, c, chunkset, out, levels, pairs, leads);
                laid = true;
            }
        }
        if (!laid) {
            out.insert(out.end(), src.begin() + oldpos[(size_t) c.first],
                       src.begin() + oldpos[(size_t) c.last]);
            levels.resize(out.size(), 0);
            for (int i = c.first + 1; i <= c.last; i++)
                bps[(size_t) i].textcursor = oldpos[(size_t) i] + delta;
        }
        k = j + 1;
    }
    tf->gidtext = std::move(out);
    tf->advpairs = std::move(pairs);
    tf->leadpairs = std::move(leads);
    if (std::any_of(levels.begin(), levels.end(), [](pdc_byte l) { return l != 0; }))
        tf->bidilevels = std::move(levels);
    else
        tf->bidilevels.clear();
}

int pdf_search_xyadvance(const pdf_textflow *tf, int pos, double *xadv, double *yadv)
{
    const auto &v = tf->advpairs;
    auto it = std::lower_bound(v.begin(), v.end(), pos,
                               [](const pdf_tf_advpair &a, int b) { return a.pos < b; });
    if (it == v.end() || it->pos != pos)
        return 0;
    if (xadv != nullptr)
        *xadv = it->xadvance;
    if (yadv != nullptr)
        *yadv = it->yadvance;
    return 1;
}

void pdf_adjust_textsize(const pdf_textflow *tf, double *width, int first, int last,
                         const pdf_text_options *to)
{
    if (last < first)
        return;
    double sum = 0;
    for (const std::vector<pdf_tf_advpair> *v : {&tf->advpairs, &tf->leadpairs}) {
        auto it = std::lower_bound(v->begin(), v->end(), first,
                                   [](const pdf_tf_advpair &a, int b) { return a.pos < b; });
        for (; it != v->end() && it->pos <= last; ++it)
            sum += it->xadvance;
    }
    if (sum != 0)
        *width += sum * to->fontsize / 1000 * to->horizscaling;
}

double pdf_fill_advancelists(pdf_textflow *tf, const std::vector<int> &pos,
                             pdf_text_options *to)
{
    pdf_reset_advancelists(to);
    if (tf->advpairs.empty() && tf->leadpairs.empty())
        return 0;
    tf->linexadv.assign(pos.size(), 0.0);
    tf->lineyadv.assign(pos.size(), 0.0);
    double runlead = 0;
    bool any = false;
    for (size_t i = 0; i < pos.size(); i++) {
        if (pos[i] < 0)
            continue;
        if (pdf_search_xyadvance(tf, pos[i], &tf->linexadv[i], &tf->lineyadv[i]))
            any = true;
        auto it = std::lower_bound(tf->leadpairs.begin(), tf->leadpairs.end(), pos[i],
                                   [](const pdf_tf_advpair &a, int b) { return a.pos < b; });
        if (it != tf->leadpairs.end() && it->pos == pos[i]) {
            /* the glyph's offset: behind the glyph before it, or ahead of
             * the run */
            if (i == 0) {
                runlead += it->xadvance;
            } else {
                tf->linexadv[i - 1] += it->xadvance;
                any = true;
            }
        }
    }
    if (any) {
        to->xadvancelist = tf->linexadv.data();
        to->nxadvancelist = (int) pos.size();
        to->yadvancelist = tf->lineyadv.data();
        to->nyadvancelist = (int) pos.size();
    }
    return runlead;
}

void pdf_reorder_textflow_run(pdf_textflow *tf, std::vector<pdc_ushort> &glyphs,
                              std::vector<int> &pos, int font)
{
    if (tf->bidilevels.empty() || glyphs.empty() || pos.size() != glyphs.size())
        return;
    const int ng = font >= 0 ? pdf_get_font(tf->p, font)->ft.numglyphs : 65535;
    /* items: a fallback marker stays before its glyph */
    struct Item {
        int start, len, level;
    };
    std::vector<Item> items;
    int para = -1;
    for (int i = 0; i < (int) glyphs.size(); i++) {
        const int len = glyphs[(size_t) i] >= ng && i + 1 < (int) glyphs.size() ? 2 : 1;
        const int at = pos[(size_t) i + (size_t) len - 1];
        int level = -1;
        if (at >= 0 && at < (int) tf->bidilevels.size()) {
            level = tf->bidilevels[(size_t) at] & ~PDF_TF_RTLPARA;
            if (para < 0)
                para = (tf->bidilevels[(size_t) at] & PDF_TF_RTLPARA) ? 1 : 0;
        }
        items.push_back({i, len, level});
        i += len - 1;
    }
    /* spaces and hyphens added for the line: the level of the glyphs on
     * both sides when they agree, else the paragraph's */
    for (size_t i = 0; i < items.size(); i++) {
        if (items[i].level >= 0)
            continue;
        int before = -1, after = -1;
        for (size_t j = i; j-- > 0;)
            if (items[j].level >= 0 && pos[(size_t) items[j].start] >= 0) {
                before = items[j].level;
                break;
            }
        for (size_t j = i + 1; j < items.size(); j++)
            if (items[j].level >= 0) {
                after = items[j].level;
                break;
            }
        items[i].level = before >= 0 && before == after ? before : std::max(para, 0);
    }
    int maxlevel = 0, minodd = 255;
    for (const Item &it : items) {
        maxlevel = std::max(maxlevel, it.level);
        if (it.level & 1)
            minodd = std::min(minodd, it.level);
    }
    if (maxlevel == 0)
        return;
    const int lowest = std::min(minodd, maxlevel);
    for (int lv = maxlevel; lv >= lowest; lv--) {
        for (size_t i = 0; i < items.size();) {
            if (items[i].level < lv) {
                i++;
                continue;
            }
            size_t e = i;
            while (e < items.size() && items[e].level >= lv)
                e++;
            std::reverse(items.begin() + (long) i, items.begin() + (long) e);
            i = e;
        }
    }
    std::vector<pdc_ushort> g2;
    std::vector<int> p2;
    for (const Item &it : items)
        for (int j = 0; j < it.len; j++) {
            g2.push_back(glyphs[(size_t) it.start + (size_t) j]);
            p2.push_back(pos[(size_t) it.start + (size_t) j]);
        }
    glyphs = std::move(g2);
    pos = std::move(p2);
}

bool pdf_textflow_rtl_line(const pdf_textflow *tf, int first, int last)
{
    const int n = std::min(last, (int) tf->bidilevels.size());
    return first >= 0 && first < n && (tf->bidilevels[(size_t) first] & PDF_TF_RTLPARA) != 0;
}
