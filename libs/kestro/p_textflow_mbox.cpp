/* Textflow matchboxes and leaders: inline lists open and close matchboxes
 * around stretches of text and place leaders that fill the gap before the
 * next text; fitting draws them piece by piece. */
#include "p_textflow.h"

#include <algorithm>
#include <cmath>

#include "p_font.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_textline.h"
#include "pc_logging.h"
#include "pc_util.h"

namespace {

// Returns the option set stored for a breakpoint, or null when bp.attr is negative or past the end
// of tf->stored. The two event functions below turn that null into 0, so a place without stored
// options has no event.
const pdf_storedopts *stored_of(const pdf_textflow *tf, const pdf_breakinfo &bp)
{
    if (bp.attr < 0 || (size_t) bp.attr >= tf->stored.size())
        return nullptr;
    return tf->stored[(size_t) bp.attr].get();
}

}  // namespace

// Turns the matchbox text of an option list into a signed number: the first begin gives 1, its end
// gives -1, the next begin gives 2. Boxes cannot nest, so tf->mboxopen needs to hold just the one
// open number, or 0.
void pdf_register_matchbox(pdf_textflow *tf, pdf_textflow_options *opts)
{
    PDF *p = tf->p;
    pdc_core *pdc = p->core;
    if (!(opts->givenmask & PDF_TF_BIT(tfo_matchbox))) {
        // The number outlives the list that set it. A finished end such as -1 must drop to 0 here,
        // while a positive number stays because that box is still open.
        if (opts->mboxnumber < 0)
            opts->mboxnumber = 0;
        return;
    }
    std::string v = opts->matchbox;
    opts->matchbox.clear();
    v.erase(0, v.find_first_not_of(" \t"));
    // For a string of blanks the first erase has already emptied v; npos + 1 then wraps to 0 and
    // nothing is left to remove.
    v.erase(v.find_last_not_of(" \t") + 1);
    bool end = pdc_stricmp(v.c_str(), "end") == 0;
    pdf_mbox *mb = nullptr;
    if (!end) {
        mb = pdf_parse_mbox_optlist(p, v.c_str());
        end = mb->end != 0;
    }
    // Deletes the parsed box on each return and when an exception unwinds. For the plain word
    // "end" no box was parsed and mb is null.
    struct mbox_guard {
        PDF *p;
        pdf_mbox *mb;
        ~mbox_guard() { pdf_delete_mbox(p, mb); }
    } guard{p, mb};
    if (end) {
        pdc_logg_cond(pdc, 3, trc_textflow, "\t\t\tend matchbox #%d\n", tf->mboxopen);
        if (tf->mboxopen == 0)
            pdf_raise<PDF_E_NO_MATCHBOX_OPEN>(pdc);
        opts->mboxnumber = -tf->mboxopen;
        tf->mboxopen = 0;
        return;
    }
    pdc_logg_cond(pdc, 3, trc_textflow, "\t\t\tbegin matchbox");
    if (tf->mboxopen != 0)
        pdf_raise<PDF_E_MATCHBOXES_CANT_NESTED>(pdc);
    // The vector takes a copy because the guard deletes the parsed box. Box n is looked up at
    // index n - 1, so mboxes and mboxcount have to grow together.
    tf->mboxes.push_back(*mb);
    tf->mboxopen = ++tf->mboxcount;
    opts->mboxnumber = tf->mboxopen;
    pdc_logg_cond(pdc, 3, trc_textflow, " #%d\n", tf->mboxopen);
}

// Stores the leader and puts its number, counted from 1, into opts; 0 means that the list places
// no leader. The number is cleared first so that an earlier leader is not placed again.
void pdf_register_leader(pdf_textflow *tf, pdf_textflow_options *opts)
{
    opts->leadernumber = 0;
    if (!(opts->givenmask & PDF_TF_BIT(tfo_leader)))
        return;
    PDF *p = tf->p;
    pdf_fit_options fit;
    pdf_init_fit_options(p, pdc_true, &fit);
    pdf_fit_options_guard guard(p, &fit);
    fit.kind |= fit_textflow;
    const std::string list = opts->leaderlist;
    opts->leaderlist.clear();
    pdf_parse_leader_optlist(p, &fit, list.c_str());
    if (fit.leader == nullptr)
        return;
    pdf_tf_leader l;
    l.ld = *fit.leader;
    l.textbuf = fit.leader->text != nullptr ? fit.leader->text : ".";
    // The text now lives in textbuf. The pointer belongs to fit, which ends with this call, so it
    // is cleared and pdf_place_tf_leader points it at textbuf when drawing.
    l.ld.text = nullptr;
    tf->leaders.push_back(std::move(l));
    opts->leadernumber = (int) tf->leaders.size();
}

// A positive result opens that matchbox at this break, a negative one closes it.
// pdf_store_textflow_options fills the number only for lists with a matchbox option, so other
// places yield 0.
int pdf_get_tf_mboxevent(const pdf_textflow *tf, const pdf_breakinfo &bp)
{
    const pdf_storedopts *s = stored_of(tf, bp);
    return s != nullptr ? s->tf.mboxnumber : 0;
}

int pdf_get_tf_leaderevent(const pdf_textflow *tf, const pdf_breakinfo &bp)
{
    const pdf_storedopts *s = stored_of(tf, bp);
    return s != nullptr ? s->tf.leadernumber : 0;
}

namespace {

/* matchbox |n|, or null when there is none */
const pdf_mbox *tf_mbox(const pdf_textflow *tf, int n)
{
    // End events carry a negative number: -2 finds the same box as 2, at index 1.
    n = std::abs(n);
    return n >= 1 && (size_t) n <= tf->mboxes.size() ? &tf->mboxes[(size_t) n - 1] : nullptr;
}

/* the box's height above and below the baseline for the text options,
 * with the line spacing as leading */
void tf_mbox_height(PDF *p, const pdf_mbox &mb, const pdf_text_options *to, double spacing,
                    double hb[2])
{
    pdf_text_options t = *to;
    t.leading = spacing;
    pdf_get_mbox_boxheight(p, &mb, &t, hb);
}

}  // namespace

// The box's width setting is a factor of its full height: 0.5 with heights 8 and 2 gives 5.
// Without text options the bare factor is returned. A factor that is not positive, or a result
// that is not finite, gives 0.
double pdf_get_tf_mbox_boxwidth(PDF *p, const pdf_textflow *tf, int n,
                                const pdf_text_options *to, double spacing)
{
    const pdf_mbox *m = tf_mbox(tf, n);
    if (m == nullptr || !(m->boxwidth > 0))
        return 0;
    const pdf_mbox &mb = *m;
    if (to == nullptr)
        return mb.boxwidth;
    double hb[2];
    tf_mbox_height(p, mb, to, spacing, hb);
    const double w = mb.boxwidth * (std::fabs(hb[0]) + std::fabs(hb[1]));
    pdc_logg_cond(p->core, 5, trc_textflow, "\t\t\t\tcalc matchbox %d: boxwidth=%g\n",
                  std::abs(n), w);
    return std::isfinite(w) ? w : 0;
}

// Gives the part of the box below the baseline that goes beyond its exceed limit, and 0 when it
// stays within it. Unlike for the width, the text options must not be null here.
double pdf_get_tf_mbox_depth(PDF *p, const pdf_textflow *tf, int n,
                             const pdf_text_options *to, double spacing)
{
    const pdf_mbox *m = tf_mbox(tf, n);
    if (m == nullptr)
        return 0;
    const pdf_mbox &mb = *m;
    double hb[2];
    tf_mbox_height(p, mb, to, spacing, hb);
    double limit = 0;
    // A true result marks the limit as a fraction of the box height: heights 9 and 3 with limit
    // 0.1 give 1.2, so the depth becomes 3 - 1.2 = 1.8.
    if (pdf_get_mbox_exceedlimit(p, &mb, &limit))
        limit *= std::fabs(hb[0]) + std::fabs(hb[1]);
    const double d = std::fabs(hb[1]) - limit;
    return std::isfinite(d) && d > 0 ? d : 0;
}

// Handles one piece of box n, from x1 to x2 on the baseline y. tf->mboxflags carries state from
// piece to piece: ends decides the right side, while the left bits are those found on entry, since
// nothing here clears them.
void pdf_place_tf_mbox(PDF *p, pdf_textflow *tf, int n, double x1, double x2, double y,
                       double spacing, const pdf_text_options *to, bool ends)
{
    if (n < 1 || (size_t) n > tf->mboxes.size())
        return;
    pdf_mbox &mb = tf->mboxes[(size_t) n - 1];
    const double ydir = pdf_get_ydirection(p);
    pdf_text_options t = *to;
    t.leading = spacing;
    double hb[2];
    pdf_get_mbox_boxheight(p, &mb, &t, hb);
    // With y = 100 and heights 8 and 2 the edges are 98 and 108 for ydir 1, but 102 and 92 for
    // ydir -1.
    const pdc_rectangle r{x1, y - std::fabs(hb[1]) * ydir, x2, y + std::fabs(hb[0]) * ydir};
    int &flags = tf->mboxflags;
    if (ends)
        flags &= ~mbox_keep_right;
    else
        flags |= mbox_keep_right;
    pdf_set_mbox_rectangle(p, &mb, &r, flags & (mbox_keep_left | mbox_keep_right));
    flags |= mbox_keep_left | mbox_keep_right;
    pdc_logg_cond(p->core, 5, trc_textflow, "\t\t\t\tcalc matchbox %d: rectangle=%g,%g, %g,%g\n",
                  n, mb.rect.llx, mb.rect.lly, mb.rect.urx, mb.rect.ury);
    if (mb.createwrapbox) {
        // A copy is normalized because the edges can be swapped when ydir is negative; mb.rect
        // keeps its orientation for drawing. This happens before the blindfit return, so a blind
        // fit inserts wrap boxes too.
        pdc_rectangle w = mb.rect;
        pdc_rect_normalize(&w);
        pdf_insert_wrap_tmpbox(tf, &w);
    }
    if (tf->blindfit || !(pdf_get_scope(p) & pdf_state_content))
        return;
    // The open bits change only for pieces that are really drawn, unlike the keep bits above,
    // which also advance in a blind fit.
    if (ends)
        flags &= ~mbox_open_right;
    else
        flags |= mbox_open_right;
    const int draw = (flags & (mbox_open_left | mbox_open_right)) | mbox_draw;
    pdf_draw_mbox_rectangle(p, &mb, draw);
    pdf_add_page_mbox(p, &mb, nullptr);
    flags |= mbox_open_left | mbox_open_right;
    pdc_logg_cond(p->core, 5, trc_textflow, "\t\t\t\tdraw matchbox %d\n", n);
}

// Draws a matchbox that starts where the text ended, measured with the last font, size and
// leading. The width is the box's factor times its height, or tf->lastindent when the box has no
// positive factor.
void pdf_draw_tf_lastindent(PDF *p, pdf_textflow *tf, pdf_mbox *mb)
{
    if (!pdf_isvalid_font(p, tf->lastfont))
        return;
    pdf_text_options to = tf->fitset.to;
    to.font = tf->lastfont;
    to.fontsize = tf->lastfontsize;
    to.leading = tf->leading;
    double hb[2];
    pdf_get_mbox_boxheight(p, mb, &to, hb);
    const double top = std::fabs(hb[0]), bottom = std::fabs(hb[1]);
    const double w = mb->boxwidth > 0 ? mb->boxwidth * (top + bottom) : tf->lastindent;
    const double ydir = pdf_get_ydirection(p);
    const double x = tf->textend[0], y = tf->textend[1];
    const pdc_rectangle r{x, y - bottom * ydir, x + w, y + top * ydir};
    pdf_set_mbox_rectangle(p, mb, &r, 0);
    pdf_draw_mbox_rectangle(p, mb, mbox_draw);
    pdf_add_page_mbox(p, mb, nullptr);
}

void pdf_place_tf_leader(PDF *p, pdf_textflow *tf, int n, double x1, double x2, double y,
                         const pdf_text_options *to)
{
    // The negated comparison turns away an empty or reversed gap and also a NaN.
    if (n < 1 || (size_t) n > tf->leaders.size() || tf->blindfit || !(x2 > x1) ||
        !(pdf_get_scope(p) & pdf_state_content))
        return;
    pdf_tf_leader &l = tf->leaders[(size_t) n - 1];
    pdf_leader ld = l.ld;
    ld.text = &l.textbuf[0];
    pdf_leader_text lt;
    if (!pdf_prepare_leader_text(p, &ld, to, pdc_true, &lt))
        return;
    // The first alignment wins unless it is 0: the pair 0, 2 gives 2.
    const int alignment = ld.alignment[0] != 0 ? ld.alignment[0] : ld.alignment[1];
    const double yy = y + pdf_get_ydirection(p) * lt.yoffset;
    /* the leader's font, size and colour stay with the leader */
    pdf__save(p);
    pdf_place_leader_text(p, &lt, alignment, x1, x2, yy, pdc_true, nullptr);
    pdf__restore(p);
}
