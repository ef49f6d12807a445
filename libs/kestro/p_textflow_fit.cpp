/* Textflow fitting: one call places the next part of a Textflow into a
 * box.  A pass walks the breakpoints line by line: it measures the text
 * up to each break opportunity, chooses where the line ends and how it is
 * adjusted (word spacing, shrinking, spreading, splitting a word), checks
 * that the line still fits into the box and writes it.  Test passes run
 * the same code without writing, for fitmethod auto and verticalalign. */
#include "p_textflow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "p_extgstate.h"
#include "p_font.h"
#include "p_gstate.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_page.h"
#include "p_textline.h"
#include "pc_logging.h"
#include "pc_util.h"

namespace {

// Below this a spacing or distance counts as zero. Tests whether text fits a line or the box use
// the coarser 0.001 instead.
constexpr double eps = 1e-6;
constexpr int max_autofit_passes = 2000;   /* 0.99^2000: far below any size limit */
// Bounds the test passes that tighten justified lines again; a thousand steps of 0.99 bring the
// spacing factor down to about 0.00004 of its start.
constexpr int max_spacing_passes = 1000;

const pdc_keyconn tf_fitmethod_keylist[] = {
    {"nofit", pdc_nofit}, {"clip", pdc_clip}, {"auto", pdc_tauto}, PDC_KEY_TERMINATE};
const pdc_keyconn maxlines_keylist[] = {{"auto", PDC_INT_MAX}, PDC_KEY_TERMINATE};

// Rows with PDC_OF_PERCENT also take a percentage, which later shows up as a bit in pcmask. The
// colour exchange lists need two entries at least because they are read in pairs, and the range of
// rewind, -2 to 1, matches the start states that run() can select.
const pdc_defopt fit_textflow_options[] = {
    {"blind", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"fitmethod", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, tf_fitmethod_keylist},
    {"rotate", PDC_OT_DOUBLE, 0u, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"orientate", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_orientate_keylist},
    {"showborder", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"showtabs", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_showtabs_keylist},
    {"wrap", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"verticalalign", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_verticalalign_keylist},
    {"createlastindent", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    {"linespreadlimit", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 1.0, PDC_FLOAT_MAX, nullptr},
    {"firstlinedist", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX,
     pdf_firstline_keylist},
    {"lastlinedist", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX,
     pdf_lastline_keylist},
    {"minfontsize", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 1e-6, PDC_FLOAT_MAX, nullptr},
    {"mingapwidth", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 1e-6, PDC_FLOAT_MAX, nullptr},
    {"maxlines", PDC_OT_INTEGER, 0u, 1, 1, 1.0, PDC_INT_MAX, maxlines_keylist},
    {"returnatmark", PDC_OT_INTEGER, 0u, 1, 1, -PDC_INT_MAX, PDC_INT_MAX, nullptr},
    {"gstate", PDC_OT_GSTATEHANDLE, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"createfittext", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"truncatetrailingwhitespace", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    {"exchangefillcolors", PDC_OT_STRING, 0u, 2, 65535, 0.0, PDC_INT_MAX, nullptr},
    {"exchangestrokecolors", PDC_OT_STRING, 0u, 2, 65535, 0.0, PDC_INT_MAX, nullptr},
    {"fontscale", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 1e-6, PDC_FLOAT_MAX, nullptr},
    {"rewind", PDC_OT_INTEGER, 0u, 1, 1, -2.0, 1.0, nullptr},
    {"stamp", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_stampdir_keylist},
    PDC_OPT_TERMINATE};

// Applied to the string value of createlastindent, which is an option list of its own.
const pdc_defopt lastindent_options[] = {
    {"rightindent", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},
    {"matchbox", PDC_OT_STRING, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
    PDC_OPT_TERMINATE};

/* values of the font of one option set at the current scale */
struct FontVals {
    // Glyph id 0 means that the font lacks the character. Its width then stays 0, and output()
    // inserts no glyph for it.
    int spacegid = 0;
    int hyphgid = 0;
    int tabgid = 0;
    double spacew = 0;
    double hyphw = 0;
    // Minimum and maximum are widths for one space, already multiplied out, so measure() can add
    // them up next to spacew.
    double minsp = 0;
    double maxsp = 0;
    double spreadlimit = 0;
};

/* one tab of a line: where the text after it starts (from the line start)
 * and how far its alignment moves it back */
struct TabStop {
    double base;
    double shift;
};

/* the measuring state at a break opportunity */
struct Snapshot {
    // Index into the breakpoint list.
    int k = -1;
    double weff = 0;           /* width up to the break, trimmed, with hyphen */
    // Filled in later than the rest, once measure() has passed the break and added its spaces. A
    // word split after this break starts from here.
    double wafter = 0;         /* width after the break's spaces */
    double base = 0;
    // Normal, narrowest and widest total of the spaces since the last tab. Text before a tab keeps
    // its place, so its spaces cannot help to fill the line.
    double spsum = 0, minsum = 0, maxsum = 0;
    int nchars = 0, nspaces = 0;
    bool sfthyphen = false;
    double spacing = 0;
    double lastdist = 0;
    int lasttab = -1;
    std::vector<TabStop> tabs;
};

/* a line chosen for output */
struct Line {
    // Breakpoint indices. The line holds the text between them, and first is where the line before
    // it ended.
    int first = 0, last = 0;
    double width = 0;
    double linelength = 0;
    double effleft = 0;
    int alignment = tf_left;
    // Added to the normal width: 0.5 makes a space half as wide again, -0.25 takes a quarter away.
    double ws = 0;             /* word spacing in units of the space width */
    double hscale = 1;
    double cs = 0;
    // The line is wider than its room, and output() cuts it off at the fitbox.
    bool clip = false;
    // Ends at a break that the text demands, not at one chosen for the width. After such a line no
    // further segment of the same strip is filled.
    bool forced = false;
    bool keepspaces = false;
    double spacing = 0;
    double lastdist = 0;
    // Adjustments apply to text behind this breakpoint; -1 means that the line has no tab and is
    // adjusted as a whole.
    int lasttab = -1;
    bool hastext = false;
    std::vector<TabStop> tabs;
    double mboxdepth = 0;      /* how far matchboxes reach below the baseline */
};

// With line the result is filled in. With noprogress not even a part of the next word fits. With
// retry a temporary breakpoint was inserted, so the indices and the count of breakpoints that
// measure() worked with are out of date and it has to start again.
enum class Measure { line, noprogress, retry };

// Walks the text once through the box. run() asks measure() for a line, checks its height, lets
// output() write it through flush(), and then moves the cursor and the options behind it. The
// object lives for one pass; what has to outlast it, such as the cursor, the saved states, the
// extents and the result string, is kept in the pdf_textflow. That is how a test pass can be
// followed by another pass from the same place.
class Pass {
public:
    Pass(PDF *p, pdf_textflow *tf) : p_(p), tf_(tf), ydir_(pdf_get_ydirection(p)) {}
    void run();

private:
    PDF *p_;
    pdf_textflow *tf_;
    double ydir_;
    pdf_tf_optset cur_;        /* the set in effect at the cursor */
    double y_ = 0;             /* reference baseline */
    bool firstline_ = true;
    bool written_ = false;     /* a line was written in this pass */
    // Counts the word splits made while one line is measured. run() resets it for the next line,
    // and a fifth split ends the attempt.
    int splitguard_ = 0;
    /* wrap shapes: the free segments of the current line strip */
    std::vector<std::pair<double, double>> segs_;
    size_t segi_ = 0;
    bool samestrip_ = false;   /* the line goes into a later segment of the strip */
    bool strip_taken_ = false; /* a line of the strip has moved the reference point */
    double linespacing_ = 0;   /* of the line being written */
    void compute_segments(double spacing, const pdf_text_options &sto);
    bool skip_strip(double sp);

    // fitbox holds the left, lower, right and upper edge in this order. Left is not greater than
    // right, so the width is not negative.
    double width() const { return tf_->fitbox[2] - tf_->fitbox[0]; }
    pdf_text_options scaled(const pdf_tf_optset &s);
    FontVals fontvals(const pdf_text_options &sto, const pdf_textflow_options &o);
    double linespacing(const pdf_tf_optset &s, const pdf_text_options &sto, bool first);
    double lastlinedist(const pdf_text_options &sto);
    // A percentage is stored as a fraction of the box width: 0.1 in a box 400 wide gives 40. Other
    // values come back unchanged.
    double pcw(const pdf_textflow_options &o, int bit, double v) const
    {
        return (o.percentmask & PDF_TF_BIT(bit)) ? v * width() : v;
    }
    double segwidth(int from, int to, pdf_text_options *sto);
    double tabpos(const pdf_textflow_options &o, int i, double x);
    Measure measure(int start, Line &line);
    int split_word(int from, int k, double base, double L, const pdf_tf_optset &set);
    void output(const Line &line, const pdf_tf_optset &startset);
    void flush(std::vector<pdc_ushort> &buf, pdf_tf_optset &set, const Line &line, int k,
               bool adjust, bool lineend, double &x, bool &placed, bool autospace = false);
    void store_unitext(const pdc_ushort *g, int n, int font);
    // returnstring has room for 32 bytes with the closing zero; a longer text is cut off.
    void set_result(const char *s) { std::snprintf(tf_->returnstring, 32, "%s", s); }
    // Options build on one another, so the breakpoints have to be merged in text order and without
    // gaps. A negative attr means that none are attached.
    void merge(pdf_tf_optset &set, int k)
    {
        const int a = tf_->bps[(size_t) k].attr;
        if (a >= 0)
            pdf_merge_textflow_options(p_, tf_->stored[(size_t) a].get(), &set);
    }
    void remove_tmpsplits(int after);
    std::vector<int> bufpos_;  /* glyph position of each buffer unit, -1 none */
    /* a right-to-left line: runs placed from the right end of the line */
    bool mirror_ = false;
    double linestart_ = 0, linewidth_ = 0;
};

// Works on a copy, so the options in the set stay unscaled and can be scaled again with another
// fontscale. A nonzero result of the calculation is remembered in limitreached, which stops
// fitmethod auto from trying smaller sizes.
pdf_text_options Pass::scaled(const pdf_tf_optset &s)
{
    pdf_text_options to = s.to;
    to.mask |= PDF_TO_BIT(to_fontsize);
    if (to.fontsize == PDF_FONTSIZE_UNSET)
        to.fontsize = 0;
    if (pdf_calculate_text_options(p_, &to, pdc_true, tf_->fontscale, tf_->minfontsize, 0))
        tf_->limitreached = 1;
    return to;
}

// Without a valid font the values all stay zero. It has to be called again after a change of
// options, since the glyph ids and widths depend on font and size.
FontVals Pass::fontvals(const pdf_text_options &sto, const pdf_textflow_options &o)
{
    FontVals v;
    if (!pdf_isvalid_font(p_, sto.font))
        return v;
    pdf_font *font = pdf_get_font(p_, sto.font);
    pdf_text_options to = sto;
    v.spacegid = font->spacegid != 0 ? font->spacegid : pdf_unicode2gid(p_, font, 0x20, 0);
    if (o.hyphenchar != 0) {
        v.hyphgid = pdf_unicode2gid(p_, font, o.hyphenchar, 0);
        // A font without a soft hyphen gets the ordinary hyphen, U+002D, in its place.
        if (v.hyphgid == 0 && o.hyphenchar == 0xAD)
            v.hyphgid = pdf_unicode2gid(p_, font, 0x2D, 0);
    }
    v.tabgid = pdf_unicode2gid(p_, font, o.tabalignchar, 0);
    v.spacew = v.spacegid != 0 ? pdf_calculate_glyphwidth(p_, v.spacegid, &to) : 0;
    // Word spacing belongs to the width of a space: a space of 3 with word spacing 1 counts as 4
    // when the horizontal scaling is 1.
    if (v.spacegid != 0 && std::fabs(to.wordspacing) > eps)
        v.spacew += to.wordspacing * to.horizscaling;
    v.hyphw = v.hyphgid != 0 ? pdf_calculate_glyphwidth(p_, v.hyphgid, &to) : 0;
    const bool minpc = (o.percentmask & PDF_TF_BIT(tfo_minspacing)) != 0;
    const bool maxpc = (o.percentmask & PDF_TF_BIT(tfo_maxspacing)) != 0;
    // A percentage refers to the space width, any other value is a length that shrinks with the
    // text. So 0.5 with a space of 3 gives 1.5, and a length of 2 at fontscale 0.9 gives 1.8.
    v.minsp = o.minspacing * (minpc ? v.spacew : tf_->fontscale);
    v.maxsp = o.maxspacing * (maxpc ? v.spacew : tf_->fontscale);
    const bool slpc = (o.percentmask & PDF_TF_BIT(tfo_spreadlimit)) != 0;
    // Here a percentage refers to the font size, not to the space width.
    v.spreadlimit = o.spreadlimit * (slpc ? sto.fontsize : tf_->fontscale);
    return v;
}

// Distance from the reference point down to the next baseline. The first line of a box has its own
// rule and is not multiplied by the spacing factor, because calc_verticalalign() spreads the free
// height over the gaps below the first line.
double Pass::linespacing(const pdf_tf_optset &s, const pdf_text_options &sto, bool first)
{
    const bool pc = (s.tf.percentmask & PDF_TF_BIT(tfo_leading)) != 0;
    const double leading = s.tf.leading * (pc ? sto.fontsize : tf_->fontscale);
    if (!first)
        return leading * tf_->spacingfactor;
    const double v = tf_->fit.firstlinedist;
    // Zero and above is a distance given as a number; keywords are stored as negative codes and
    // resolved in the switch.
    if (v >= 0)
        return (tf_->fit.pcmask & fit_firstlinedist) ? v * sto.fontsize : v * tf_->fontscale;
    if (!pdf_isvalid_font(p_, sto.font))
        return leading;
    const fnt_font &ft = pdf_get_font(p_, sto.font)->ft;
    // Font metrics are in thousandths of the font size: an xHeight of 500 at size 12 gives 6.
    const double fs = sto.fontsize / 1000;
    switch ((int) v) {
    case -60000: return std::fabs(ft.xHeight * fs);
    case -40000: return std::fabs(ft.capHeight * fs);
    case -30000: return std::fabs(ft.ascender * fs);
    default: return leading;
    }
}

// Room kept free below the last baseline. The code -50000 takes the descender, whose sign is
// dropped: -200 at size 10 gives 2. Other negative codes reserve nothing.
double Pass::lastlinedist(const pdf_text_options &sto)
{
    const double v = tf_->fit.lastlinedist;
    if (v >= 0)
        return (tf_->fit.pcmask & fit_lastlinedist) ? v * sto.fontsize : v * tf_->fontscale;
    if (v == -50000 && pdf_isvalid_font(p_, sto.font))
        return std::fabs(pdf_get_font(p_, sto.font)->ft.descender * sto.fontsize / 1000);
    return 0;
}

// Width of the glyph units from up to, but not including, to. The library call takes the last
// index itself, hence to - 1. An empty range or an invalid font has no width.
double Pass::segwidth(int from, int to, pdf_text_options *sto)
{
    if (to <= from || !pdf_isvalid_font(p_, sto->font))
        return 0;
    double w = pdf_measure_gidtext(p_, tf_->gidtext.data(), from, to - 1, tf_->hasfallback ? PDF_TEXT_MULTIFONT : 0,
                               sto, nullptr);
    pdf_adjust_textsize(tf_, &w, from, to - 1, sto);
    return w;
}

// x and the result are measured from the left edge of the box, so tabs line up in lines with
// different indents. i numbers the tabs of the line from 0.
double Pass::tabpos(const pdf_textflow_options &o, int i, double x)
{
    const double size = pcw(o, tfo_hortabsize, o.hortabsize);
    switch (o.hortabmethod) {
    case 1:
        // Returns early because a size of zero would be a divisor below.
        if (size <= eps)
            return x;
        // The next multiple of size: 120 with size 50 gives 150. A text that ends on a stop moves
        // on to the following one, and the 0.001 makes 99.9995 count as 100.
        return ((int) ((x + 0.001) / size) + 1) * size;
    case 2: {
        double pos;
        // Behind the last ruler entry the stops continue at multiples of the tab size.
        if (i < o.ntabs)
            pos = (o.rulerpercent & (1u << i)) ? o.ruler[i] * width() : o.ruler[i];
        else
            pos = (i + 1) * size;
        // A stop that the text has already passed does not pull it back; the tab then takes no
        // width.
        return std::max(pos, x);
    }
    default: return x + size;
    }
}

/* the number of glyph units of the glyphs between two positions */
int count_glyphs(const std::vector<pdc_ushort> &g, int from, int to, int ng)
{
    int n = 0;
    // A unit at or above the glyph count of the font opens a pair that stands for one glyph. With
    // ng 200 the units 5, 201, 17, 9 are three glyphs.
    for (int i = from; i < to; i++, n++)
        if (g[(size_t) i] >= ng && i + 1 < to)
            i++;
    return n;
}

// Takes back the word splits behind a breakpoint; they suit the width of an earlier fit. The walk
// goes backwards so that erasing does not move entries still to be visited, and stored indices
// behind the erased one are lowered to keep pointing at the same entry.
void Pass::remove_tmpsplits(int after)
{
    std::vector<pdf_breakinfo> &bps = tf_->bps;
    for (int i = (int) bps.size() - 1; i > after; i--) {
        if (!(bps[(size_t) i].reason & tf_tmpsplit))
            continue;
        bps.erase(bps.begin() + i);
        for (pdf_tf_savedstate &s : tf_->savedstates)
            if (s.cursor > i)
                s.cursor--;
        if (tf_->cursor > i)
            tf_->cursor--;
        if (tf_->markedbreakpoint > i)
            tf_->markedbreakpoint--;
    }
}

/* Splits the word that ends at breakpoint k: a temporary breakpoint where
 * the word leaves the line.  Returns its index, or -1 when not even one
 * character fits. */
int Pass::split_word(int from, int k, double base, double L, const pdf_tf_optset &startset)
{
    pdf_tf_optset set = startset;
    for (int j = tf_->cursor + 1; j <= from; j++)
        ;
    // Starts with the width that the line has already used up before the word.
    double w = base;
    int best = -1;
    for (int j = from + 1; j <= k; j++) {
        pdf_text_options sto = scaled(set);
        FontVals fv = fontvals(sto, set.tf);
        if (!pdf_isvalid_font(p_, sto.font))
            break;
        const int ng = pdf_get_font(p_, sto.font)->ft.numglyphs;
        const int a = tf_->bps[(size_t) j - 1].textcursor, b = tf_->bps[(size_t) j].textcursor;
        for (int i = a; i < b; i++) {
            int e = i;
            // Both units of a pair are measured and kept together; a split between them would
            // leave half a glyph on either line.
            if (tf_->gidtext[(size_t) i] >= ng && i + 1 < b)
                e = i + 1;
            const double gw = segwidth(i, e + 1, &sto);
            // The hyphen must still find room after the glyph. With 80 of 100 used, glyphs of 6
            // and a hyphen of 4, two glyphs pass (90, 96) and the third would need 102, so the
            // split comes behind the second.
            if (w + gw + fv.hyphw > L + 0.001)
                return best;
            w += gw;
            i = e;
            // The end of the whole word is no candidate: a breakpoint stands there already, and
            // splitting at it would gain nothing.
            if (e + 1 < b || j < k)
                best = e + 1;
        }
        // A word may change its font or size in the middle, so the options of the breakpoint apply
        // to the next piece.
        if (j < k)
            merge(set, j);
        (void) fv;
    }
    return best;
}

// Adds up the text from one breakpoint to the next until the end of the line is decided. A forced
// break that fits ends it at once; otherwise the first break that overflows starts the choice
// between the last fitting break, narrower spaces, shrinking, spreading, splitting and
// overrunning. The options are followed in a local copy. Neither the cursor nor cur_ moves, so a
// retry or a rejected line needs no undoing.
Measure Pass::measure(int start, Line &line)
{
    const std::vector<pdf_breakinfo> &bps = tf_->bps;
    const int nbp = (int) bps.size();
    pdf_tf_optset set = cur_;
    const pdf_tf_optset startset = cur_;
    pdf_text_options sto = scaled(set);
    FontVals fv = fontvals(sto, set.tf);
    // Indents, alignment, adjustment method and limits are those in force where the line starts;
    // options met further along affect these from the next line on.
    const pdf_textflow_options &lo = startset.tf;

    // The breakpoint at start ended the previous line, so its reason tells whether a new paragraph
    // begins and the paragraph indent applies.
    const bool newpara = (bps[(size_t) start].reason & (tf_nextpara | tf_nextpage)) != 0;
    double effleft = pcw(lo, tfo_leftindent, lo.leftindent);
    if (newpara)
        effleft += pcw(lo, tfo_parindent, lo.parindent);
    effleft = std::max(effleft, 0.0);
    double L = width() - effleft - pcw(lo, tfo_rightindent, lo.rightindent);
    // The free segment is cut down by the indents. For a box from 100 to 500, a left indent of 20
    // and a segment from 150 to 300, the line starts at 150, which is 50 from the box edge, and is
    // 150 long.
    if (!tf_->wraps.empty() && segi_ < segs_.size()) {
        const double x0 = std::max(segs_[segi_].first, tf_->fitbox[0] + effleft);
        const double x1 = std::min(segs_[segi_].second,
                                   tf_->fitbox[2] - pcw(lo, tfo_rightindent, lo.rightindent));
        effleft = x0 - tf_->fitbox[0];
        L = x1 - x0;
    }
    // Shortens the one line that fit_internal2() found to be the last by means of a test pass; in
    // other passes lastindentline matches no line.
    if (tf_->lastindent > 0 && tf_->linecount == tf_->lastindentline)
        L -= tf_->lastindent;
    // Indents wider than the box leave no room. The break choice treats a length of 0 as a case
    // for splitting, and divisions by L are guarded.
    L = std::max(L, 0.0);

    double spacing = linespacing(set, sto, firstline_);
    double lastdist = lastlinedist(sto);
    // The text since the last tab starts at base, is wrun wide and is drawn back by shift for the
    // alignment of the tab; prevend is where the text before the tab ended. Before the first tab
    // these start from the beginning of the line.
    double base = 0, wrun = 0, shift = 0, prevend = 0;
    int align = tf_left;
    // Negative as long as the character that decimal tabs align on has not been met.
    double wdec = -1;
    double spsum = 0, minsum = 0, maxsum = 0;
    int nchars = 0, nspaces = 0, ncharsall = 0;
    int lasttab = -1;
    std::vector<TabStop> tabs;
    Snapshot last;
    bool haslast = false;
    bool hastext = false;
    double mboxdepth = 0;
    /* the font of the text options, looked up again when they change */
    pdf_font *font = nullptr;
    int ng = 65535;
    auto set_font = [&]() {
        font = pdf_isvalid_font(p_, sto.font) ? pdf_get_font(p_, sto.font) : nullptr;
        ng = font != nullptr ? font->ft.numglyphs : 65535;
    };
    set_font();
    /* kerning across the pieces measured apart (text, spaces), as the
     * output measures them in one run; shaped text is kerned by the
     * layout already */
    int lastgid = -1;
    auto kern = [&](int g) {
        // Kerning values are in thousandths of the font size: -50 at size 12 moves the next glyph
        // by -0.6.
        if (lastgid >= 0 && g >= 0 && sto.kerning && !sto.shaping && font != nullptr)
            wrun += sto.horizscaling * sto.fontsize / 1000 *
                    fnt_gidpair2kernval(&font->ft, lastgid, g);
    };
    // Gives the glyph id of a unit, or -1 for either half of a pair, whose numbers are no glyph
    // ids of this font. kern() does nothing for -1.
    auto plain = [&](int i) {
        const int g = tf_->gidtext[(size_t) i];
        if (g >= ng)
            return -1;
        if (i > 0 && tf_->gidtext[(size_t) i - 1] >= ng)
            return -1;
        return g;
    };

    line = Line{};
    line.first = start;
    line.effleft = effleft;
    line.linelength = L;
    line.alignment = lo.alignment == tf_auto ? tf_left : lo.alignment;

    // Has to run before weff() is used at a break and before a new tab opens, since the shift
    // depends on how wide the text after the tab has grown.
    auto settle = [&]() {
        if (tabs.empty())
            return;
        double s = 0;
        switch (align) {
        case tf_right: s = wrun; break;
        case tf_center: s = wrun / 2; break;
        case tf_decimal: s = wdec >= 0 ? wdec : wrun; break;
        default: s = 0; break;
        }
        // Text is moved back to the end of the text before it at most. With a stop at 200, earlier
        // text ending at 150 and a right-aligned text 70 wide, the shift is 50, so the text runs
        // from 150 to 220.
        s = std::min(s, base - prevend);
        shift = std::max(s, 0.0);
        tabs.back().shift = shift;
    };
    auto weff = [&]() { return base + wrun - shift; };

    // Takes width, spacing and tabs from the snapshot, so that a line which ends at an earlier
    // break is not made higher by a larger leading further on.
    auto finish = [&](const Snapshot &at, bool forced) {
        line.last = at.k;
        line.width = at.weff;
        line.spacing = at.spacing;
        line.lastdist = at.lastdist;
        line.lasttab = at.lasttab;
        line.tabs = at.tabs;
        line.forced = forced;
        line.hastext = hastext;
        line.mboxdepth = mboxdepth;
    };
    auto snapshot = [&](int k, double w, bool sfth) {
        Snapshot s;
        s.k = k;
        s.weff = w;
        s.base = base;
        s.spsum = spsum;
        s.minsum = minsum;
        s.maxsum = maxsum;
        s.nchars = nchars;
        s.nspaces = nspaces;
        s.sfthyphen = sfth;
        s.spacing = spacing;
        s.lastdist = lastdist;
        s.lasttab = lasttab;
        // Copied, because the list goes on growing while later text is measured.
        s.tabs = tabs;
        return s;
    };

    /* a matchbox of its own width that begins where the line starts */
    if (const int mb = pdf_get_tf_mboxevent(tf_, bps[(size_t) start]); mb > 0)
        wrun += pdf_get_tf_mbox_boxwidth(p_, tf_, mb, &sto, spacing);
    if (set.tf.mboxnumber > 0)
        mboxdepth = pdf_get_tf_mbox_depth(p_, tf_, set.tf.mboxnumber, &sto, spacing);
    // Starting one behind start makes sure that a finished line contains at least one breakpoint,
    // so run() moves forward.
    for (int k = start + 1; k < nbp; k++) {
        const pdf_breakinfo &bp = bps[(size_t) k];
        const int a = bps[(size_t) k - 1].textcursor;
        if (bp.textcursor > a) {
            const double sw = segwidth(a, bp.textcursor, &sto);
            if (font != nullptr) {
                kern(plain(a));
                lastgid = plain(bp.textcursor - 1);
            }
            // Just the first such character counts. The width before it becomes the shift; without
            // one the text is aligned like a right tab.
            if (align == tf_decimal && wdec < 0 && fv.tabgid != 0) {
                for (int i = a; i < bp.textcursor; i++)
                    if (tf_->gidtext[(size_t) i] == fv.tabgid) {
                        wdec = wrun + segwidth(a, i, &sto);
                        break;
                    }
            }
            wrun += sw;
            const int nc = count_glyphs(tf_->gidtext, a, bp.textcursor, ng);
            nchars += nc;
            ncharsall += nc;
            if (sw > 0)
                hastext = true;
        }
        const bool sfth = (bp.reason & tf_sfthyphen) != 0;
        // Whatever is not an option change, a tab or an optional break forces the line to end
        // here.
        const bool forced = (bp.reason & ~(tf_newattrs | tf_hortab | tf_sfthyphen |
                                           tf_breakopp | tf_tmpsplit)) != 0;
        if ((bp.reason & (tf_breakopp | tf_sfthyphen)) || forced) {
            settle();
            // What a line ending here would need: trailing trim applied, and the hyphen counted at
            // a soft hyphen alone, as output() writes it nowhere else.
            const double wb = pdf_trim_textwidth(weff(), &sto) + (sfth ? fv.hyphw : 0);
            if (wb <= L + 0.001) {
                Snapshot here = snapshot(k, wb, sfth);
                if (forced) {
                    finish(here, true);
                    /* the last line of a paragraph */
                    const bool nextlineonly = (bp.reason & 0xF0) == tf_nextline;
                    // After a mere line break justified text is set left. At the end of a
                    // paragraph the last alignment decides; when that is automatic, the normal
                    // alignment is used, again with left in place of justify.
                    int al = lo.alignment;
                    if (!nextlineonly) {
                        al = lo.lastalignment == tf_auto ? lo.alignment : lo.lastalignment;
                        if (lo.lastalignment == tf_auto && al == tf_justify)
                            al = tf_left;
                    } else if (al == tf_justify) {
                        al = tf_left;
                    }
                    if (al == tf_auto)
                        al = tf_left;
                    line.alignment = al;
                    if (al == tf_center || al == tf_right) {
                        // Both lines belong together: output() writes the trailing spaces, and the
                        // width it positions the line by must contain them.
                        line.keepspaces = true;
                        line.width = wb + bp.numspaces * fv.spacew;
                    }
                    if (al == tf_justify) {
                        const double f = L - wb;
                        // Three spaces of 4 make a sum of 12; 6 missing then give 0.5, which
                        // widens each by 2. If the spaces may not grow that far, the rest goes
                        // between the characters, as long as the share stays within the spread
                        // limit.
                        if (std::fabs(f) >= eps && spsum > 0 && f <= maxsum - spsum)
                            line.ws = f / spsum;
                        else if (nchars + nspaces - 1 > 0 &&
                                 f / (nchars + nspaces - 1) <= fv.spreadlimit)
                            line.cs = f / (nchars + nspaces - 1);
                        line.width = L;
                    }
                    return Measure::line;
                }
                // Kept as the fallback for the moment when a later break overflows.
                last = std::move(here);
                haslast = true;
            } else {
                /* the break choice */
                const double o = wb - L;
                // Two candidates are weighed: the last break that fitted, fl short of the line,
                // and this one, o too long. The nearer to the line length, the higher the weight,
                // with 1 off for a hyphen. In a line of 200, 30 short gives 18.5 and 10 too long
                // gives 19.5, so the longer line wins if its text is justified. Weight 0 rules a
                // candidate out.
                double weightlast = 0, fl = 0;
                const bool justify = lo.alignment == tf_justify;
                if (haslast) {
                    fl = L - last.weff;
                    weightlast = L > 0 ? 20 - 10 * fl / L - (last.sfthyphen ? 1 : 0) : 1;
                    // Spaces that cannot stretch over the gap make the shorter line useless for
                    // justified text.
                    if (justify && (last.spsum <= 0 || fl > last.maxsum - last.spsum))
                        weightlast = 0;
                    if (weightlast < 0)
                        weightlast = 0;
                }
                double weightcurr = 0;
                // The overflow has to come out of the spaces without making them narrower than the
                // minimum.
                if (nspaces > 0 && spsum > 0 && o <= spsum - minsum && L > 0)
                    weightcurr = 20 - 10 * o / L - (sfth ? 1 : 0) + (forced ? 1 : 0);
                if (weightcurr < 0)
                    weightcurr = 0;
                Snapshot here = snapshot(k, wb, sfth);
                // Justified text takes the better of the two. Otherwise an earlier fitting break
                // goes first, and the spaces are narrowed when there was none.
                if (justify) {
                    if (haslast && weightcurr < weightlast) {
                        finish(last, false);
                        line.ws = last.spsum > 0 ? fl / last.spsum : 0;
                        line.width = L;
                        return Measure::line;
                    }
                    if (weightcurr > 0) {
                        finish(here, forced);
                        // Negative, so the spaces get narrower: 10 too much on spaces of 40
                        // together takes a quarter from each.
                        line.ws = -o / spsum;
                        line.width = L;
                        return Measure::line;
                    }
                } else {
                    if (weightlast > 0) {
                        finish(last, false);
                        return Measure::line;
                    }
                    if (weightcurr > 0) {
                        finish(here, forced);
                        line.ws = -o / spsum;
                        line.width = L;
                        return Measure::line;
                    }
                }
                // Method 5 goes through the steps below in order: shrink, spread, split. Methods
                // 2, 4 and 3 allow one of them each, and 1 lets the line run over and clips it.
                const int am = lo.adjustmethod;
                const double x0 = base;
                // The text behind the last tab is squeezed, and base stays where it is. With a
                // line of 200, a tab at 100 and text up to 210, the scale is 100 / 110, about
                // 0.91, which must not be below the shrink limit.
                if ((am == 5 || am == 2) && wb - x0 > 0.001 && L > x0 &&
                    (L - x0) / (wb - x0) >= lo.shrinklimit) {
                    finish(here, forced);
                    line.hscale = (L - x0) / (wb - x0);
                    line.width = L;
                    return Measure::line;
                }
                if ((am == 5 || am == 4) && haslast && fl > 0) {
                    // n characters have n - 1 gaps between them, and spaces count as characters
                    // here.
                    const int n = last.nchars + last.nspaces - 1;
                    if (n > 0 && fl / n <= fv.spreadlimit) {
                        finish(last, false);
                        line.cs = fl / n;
                        line.width = L;
                        return Measure::line;
                    }
                }
                // How full the shorter line must be to be accepted without filling it: a limit of
                // 0.75 asks for 300 of 400.
                const double nofit = (lo.percentmask & PDF_TF_BIT(tfo_nofitlimit))
                                         ? lo.nofitlimit * L
                                         : lo.nofitlimit;
                if (haslast && fl > 0 && last.weff >= nofit && L > 0) {
                    finish(last, false);
                    return Measure::line;
                }
                // A line without any length comes here with every method, so that it ends without
                // progress and does not overrun.
                if (am == 5 || am == 3 || L <= 0) {
                    const int from = haslast ? last.k : start;
                    const double sbase = haslast ? last.wafter : 0;
                    // The word may start far behind the line's beginning, so the options up to
                    // that place are merged before its glyphs are measured.
                    pdf_tf_optset fromset = startset;
                    for (int j = start + 1; j <= from; j++)
                        merge(fromset, j);
                    const int pos = split_word(from, k, sbase, L, fromset);
                    // Not one character of the word fits behind the last break. The line ends at
                    // that break, or nothing can be placed at all.
                    if (pos < 0 || pos <= tf_->bps[(size_t) from].textcursor) {
                        if (haslast) {
                            finish(last, false);
                            return Measure::line;
                        }
                        return Measure::noprogress;
                    }
                    if (++splitguard_ > 4)
                        return Measure::noprogress;
                    /* a temporary breakpoint where the word leaves the line */
                    int ins = from + 1;
                    // Goes behind entries at the same text position, which keeps the list sorted
                    // by textcursor. The new index lies behind the cursor, so the cursor remains
                    // valid.
                    while (ins < nbp && tf_->bps[(size_t) ins].textcursor <= pos)
                        ins++;
                    int reason = tf_breakopp | tf_tmpsplit;
                    FontVals sfv = fontvals(scaled(fromset), fromset.tf);
                    // Marked as a soft hyphen, the split gets its hyphen from the normal path: the
                    // next measuring adds its width, and output() adds the glyph.
                    if (sfv.hyphgid != 0)
                        reason |= tf_sfthyphen;
                    // Carries no spaces and no options. The next measuring meets it like any other
                    // break opportunity.
                    tf_->bps.insert(tf_->bps.begin() + ins, pdf_breakinfo{pos, reason, 0, -1});
                    tf_->split = 1;
                    return Measure::retry;
                }
                // Last resort: the line is kept although it is too wide.
                finish(here, forced);
                line.clip = am == 1;
                return Measure::line;
            }
        }
        /* past the breakpoint: its spaces, a tab, its options */
        if (bp.numspaces > 0) {
            kern(fv.spacegid);
            // A run of spaces has one pair fewer than it has spaces.
            if (bp.numspaces > 1 && sto.kerning && !sto.shaping && fv.spacegid != 0)
                wrun += (bp.numspaces - 1) * pdf_get_kern_shift(p_, fv.spacegid, fv.spacegid, &sto);
            lastgid = fv.spacegid;
            const double sw = bp.numspaces * fv.spacew;
            wrun += sw;
            spsum += sw;
            minsum += bp.numspaces * fv.minsp;
            maxsum += bp.numspaces * fv.maxsp;
            nspaces += bp.numspaces;
        }
        // The spaces are counted in now, but not yet a tab or new options, so this is where a word
        // after the break would begin.
        if (haslast && last.k == k)
            last.wafter = weff();
        if (bp.reason & tf_hortab) {
            settle();
            // Order matters: settle() fixes the column just finished, its end is noted, and the
            // values for the new column start from zero after that.
            prevend = weff();
            const int i = (int) tabs.size();
            // tabpos() counts from the box edge and the line from its own start, so the indent is
            // added here and taken off again below.
            const double x = tabpos(set.tf, i, prevend + effleft);
            base = std::max(x - effleft, prevend);
            if (set.tf.hortabmethod == 0)
                base = prevend + pcw(set.tf, tfo_hortabsize, set.tf.hortabsize);
            // Tabs beyond the last alignment entry use that last entry. Methods without a ruler
            // align left.
            align = set.tf.hortabmethod == 2
                        ? set.tf.tabalignment[std::min(i, PDF_TF_MAXTABS - 1)]
                        : tf_left;
            wrun = 0;
            shift = 0;
            wdec = -1;
            lastgid = -1;
            // From here on the text before the tab is fixed, and the line can be adjusted with
            // what follows.
            spsum = minsum = maxsum = 0;
            nchars = nspaces = 0;
            lasttab = k;
            tabs.push_back({base, 0});
        }
        if (bp.attr >= 0) {
            // Options take effect behind their breakpoint, after its text and spaces have been
            // measured with the old ones. The scaled options, the font and its values must be
            // renewed together.
            merge(set, k);
            lastgid = -1;
            sto = scaled(set);
            set_font();
            fv = fontvals(sto, set.tf);
            // Space and matchbox are read from the stored options and not from the merged set:
            // they happen once at this place, while the set would carry them on to later
            // breakpoints.
            const pdf_storedopts *s = tf_->stored[(size_t) bp.attr].get();
            if ((s->tfgiven & PDF_TF_BIT(tfo_space)) && s->tf.space > 0) {
                const bool pc = (s->tfpercent & PDF_TF_BIT(tfo_space)) != 0;
                wrun += s->tf.space * (pc ? sto.fontsize : tf_->fontscale);
            }
            if (s->tf.mboxnumber > 0) {
                wrun += pdf_get_tf_mbox_boxwidth(p_, tf_, s->tf.mboxnumber, &sto, spacing);
                mboxdepth = std::max(mboxdepth, pdf_get_tf_mbox_depth(p_, tf_, s->tf.mboxnumber,
                                                                      &sto, spacing));
            }
            // A change of options directly followed by another breakpoint has no text of its own
            // and must not raise the line with its leading.
            if (k + 1 < nbp && bps[(size_t) k + 1].textcursor > bp.textcursor) {
                const double ls = linespacing(set, sto, firstline_);
                const double ld = lastlinedist(sto);
                /* the strip around wrap shapes has the line's first spacing */
                if (!startset.tf.fixedleading && tf_->wraps.empty()) {
                    spacing = std::max(spacing, ls);
                    lastdist = std::max(lastdist, ld);
                }
            }
        }
    }
    /* not reached: the list ends with the end marker */
    return Measure::noprogress;
}

// Called before the run is brought into visual order, so the collected text stays in reading
// order. Pairs and glyphs without a Unicode value are left out.
void Pass::store_unitext(const pdc_ushort *g, int n, int font)
{
    if (!tf_->fit.createfittext || n <= 0 || !pdf_isvalid_font(p_, font))
        return;
    pdf_font *f = pdf_get_font(p_, font);
    const int ng = f->ft.numglyphs;
    for (int i = 0; i < n; i++) {
        const int gid = g[i];
        if (gid >= ng && i + 1 < n) {
            i++;
            continue;
        }
        int uv = pdf_gid2unicode(p_, f, gid);
        if (uv <= 0)
            continue;
        if (uv > 0xFFFF) {
            // Values above 0xFFFF take two UTF-16 units: 0x1F600 less 0x10000 is 0xF600, which
            // gives 0xD83D and 0xDE00.
            tf_->fittext.push_back((pdc_ushort) (0xD800 + ((uv - 0x10000) >> 10)));
            tf_->fittext.push_back((pdc_ushort) (0xDC00 + ((uv - 0x10000) & 0x3FF)));
        } else {
            tf_->fittext.push_back((pdc_ushort) uv);
        }
    }
}

// Writes the collected glyphs as one run with the options of set, moves x behind them and empties
// the buffer. It must be called before new options are merged, or the run would get the wrong
// ones. A blind pass goes through the same steps and leaves out the drawing, so x and the extents
// come out alike.
void Pass::flush(std::vector<pdc_ushort> &buf, pdf_tf_optset &set, const Line &line, int k,
                 bool adjust, bool lineend, double &x, bool &placed, bool autospace)
{
    if (buf.empty())
        return;
    pdf_text_options to = scaled(set);
    if (adjust) {
        // Adjustments are added to what the options ask for and do not replace it.
        to.charspacing += line.cs;
        to.horizscaling *= line.hscale;
        if (std::fabs(line.ws) > eps) {
            FontVals fv = fontvals(to, set.tf);
            // The wanted width is divided by the horizontal scaling because word spacing is
            // multiplied by it again. With ws 0.5, a space of 4 and scaling 0.8 this gives 2.5,
            // which is 2 wide in the end.
            to.wordspacing += line.ws * fv.spacew / (to.horizscaling != 0 ? to.horizscaling : 1);
        }
    }
    /* shaped text: visual order, the glyphs' adjustments */
    bufpos_.resize(buf.size(), -1);
    store_unitext(buf.data(), (int) buf.size(), to.font);
    pdf_reorder_textflow_run(tf_, buf, bufpos_, to.font);
    // Room that the adjustments put before the first glyph. It counts in the width of the run, and
    // the text itself starts behind it.
    const double lead = pdf_fill_advancelists(tf_, bufpos_, &to) * to.fontsize / 1000 *
                        to.horizscaling;
    double w = pdf_measure_gidtext(p_, buf.data(), 0, (int) buf.size() - 1,
                                   tf_->hasfallback ? PDF_TEXT_MULTIFONT : 0, &to, nullptr);
    if (lineend)
        w = pdf_trim_textwidth(w, &to);
    w += lead;
    // Takes the first pair that matches and stops, so replacements do not chain: with red to blue
    // and blue to green, red becomes blue. A colour that was not given is not compared.
    auto exchange = [](void *list, pdf_coloropt &c) {
        auto *v = static_cast<std::vector<pdf_coloropt> *>(list);
        if (v == nullptr || c.type == 0)
            return;
        for (size_t i = 0; i + 1 < v->size(); i += 2)
            if (pdf_compare_coloropt(&c, &(*v)[i])) {
                c = (*v)[i + 1];
                return;
            }
    };
    exchange(tf_->fit.exchangefillcolors, to.fillcolor);
    exchange(tf_->fit.exchangestrokecolors, to.strokecolor);
    if (set.tf.mboxnumber > 0) {
        /* the open matchbox up to the end of this run; it closes when
         * this place ends it */
        const bool ends = pdf_get_tf_mboxevent(tf_, tf_->bps[(size_t) k]) < 0;
        pdf_place_tf_mbox(p_, tf_, set.tf.mboxnumber, tf_->mboxstartx, x + w, y_, linespacing_,
                          &to, ends);
        tf_->mboxstartx = x + w;
    }
    if (!tf_->blindfit) {
        // Names the options to be set for this run. Colours and the graphics state are added if
        // they were given; otherwise those in effect remain.
        to.mask = PDF_TO_BIT(to_font) | PDF_TO_BIT(to_fontsize) | PDF_TO_BIT(to_charspacing) |
                  PDF_TO_BIT(to_wordspacing) | PDF_TO_BIT(to_horizscaling) |
                  PDF_TO_BIT(to_textrise) | PDF_TO_BIT(to_textrendering) |
                  PDF_TO_BIT(to_italicangle);
        if (to.fillcolor.type != 0)
            to.mask |= PDF_TO_BIT(to_fillcolor);
        if (to.strokecolor.type != 0)
            to.mask |= PDF_TO_BIT(to_strokecolor);
        if (to.gstate >= 0)
            to.mask |= PDF_TO_BIT(to_gstate);
        int flags = tf_->hasfallback ? PDF_TEXT_MULTIFONT : 0;
        // Tagged text can ask for a space behind the run. The library decides by its flags whether
        // that applies here, and just then the run is marked as the last one.
        if (autospace) {
            pdf_set_tagged_flag(p_, &to, &flags);
            if (flags & PDF_TEXT_AUTOSPACE)
                flags |= PDF_TEXT_LASTRUN;
        }
        // In a right-to-left line x still grows from the left, and the place is mirrored within
        // the line. For a start of 100, a width of 200, x at 130 and a run of 40, the run goes to
        // 230 and ends 30 before the right end.
        const double at = mirror_ ? linestart_ + linewidth_ - (x - linestart_) - w : x;
        pdf_place_shadowed_text(p_, buf.data(), (int) buf.size(), flags, at + lead, y_, w - lead,
                                0, nullptr, &to);
    }
    tf_->lastfont = to.font;
    tf_->lastfontsize = to.fontsize;
    x += w;
    tf_->textend[0] = x;
    tf_->textend[1] = y_;
    placed = true;
    buf.clear();
    bufpos_.clear();
}

// Goes over the breakpoints of the line again and collects glyphs until the options change, a tab
// comes or the line ends, then flushes them. It has to treat spaces, gaps, tabs and matchboxes as
// measure() did, or the text would not end where the line was measured to end.
void Pass::output(const Line &line, const pdf_tf_optset &startset)
{
    tf_->state = 1;
    const std::vector<pdf_breakinfo> &bps = tf_->bps;
    pdf_tf_optset set = startset;
    // With a length of 300 and a width of 240, centering shifts by 30 and right alignment by 60. A
    // line that is too wide starts at its left end.
    double shiftx = 0;
    if (line.alignment == tf_center)
        shiftx = (line.linelength - line.width) * 0.5;
    else if (line.alignment == tf_right)
        shiftx = line.linelength - line.width;
    if (shiftx < 0)
        shiftx = 0;
    const double xstart = tf_->fitbox[0] + line.effleft + shiftx;
    double x = xstart;
    mirror_ = pdf_textflow_rtl_line(tf_, bps[(size_t) line.first].textcursor,
                                    bps[(size_t) line.last].textcursor);
    linestart_ = xstart;
    linewidth_ = line.width;

    /* the reference point moves down to the line's baseline */
    if (firstline_)
        tf_->toptext = y_;
    // Lines in further segments of a strip share its baseline, so y moves once per strip. From 700
    // with spacing 14 it goes to 686, or to 714 where y grows downwards.
    if (!samestrip_) {
        y_ -= ydir_ * line.spacing;
        strip_taken_ = true;
        if (tf_->fit.createfittext)
            tf_->fittext.push_back(0x0A);
    } else if (tf_->fit.createfittext) {
        tf_->fittext.push_back(0x20);
    }

    // The saved state is restored after the text under the same condition; the two must stay
    // paired.
    if (line.clip && !tf_->blindfit) {
        pdf__save(p_);
        const double top = tf_->fitbox[3];
        pdf__rect(p_, tf_->fitbox[0], std::min(tf_->fitbox[1], top), width(),
                  std::fabs(top - tf_->fitbox[1]));
        pdf__clip(p_);
    }

    std::vector<pdc_ushort> buf;
    bool placed = false;
    FontVals fv = fontvals(scaled(set), set.tf);
    size_t tabi = 0;
    /* a matchbox open in the set starts with the line; a leader of the
     * line's first place waits for the next gap */
    if (set.tf.mboxnumber > 0)
        tf_->mboxstartx = xstart;
    if (const int mb = pdf_get_tf_mboxevent(tf_, bps[(size_t) line.first]); mb > 0) {
        const pdf_text_options bto = scaled(set);
        tf_->mboxflags = 0;
        x += pdf_get_tf_mbox_boxwidth(p_, tf_, mb, &bto, line.spacing) * line.hscale;
    }
    int leader = pdf_get_tf_leaderevent(tf_, bps[(size_t) line.first]);
    linespacing_ = line.spacing;
    for (int k = line.first + 1; k <= line.last; k++) {
        const pdf_breakinfo &bp = bps[(size_t) k];
        const int a = bps[(size_t) k - 1].textcursor;
        buf.insert(buf.end(), tf_->gidtext.begin() + a, tf_->gidtext.begin() + bp.textcursor);
        bufpos_.resize(buf.size(), -1);
        // Fills the entries that resize() has just appended with the source position of their
        // glyph.
        for (int i = a; i < bp.textcursor; i++)
            bufpos_[buf.size() - (size_t) (bp.textcursor - i)] = i;
        const bool end = k == line.last;
        // Spaces at the end of the line are dropped unless its width was measured with them.
        if ((!end || line.keepspaces) && fv.spacegid != 0)
            buf.insert(buf.end(), (size_t) bp.numspaces, (pdc_ushort) fv.spacegid);
        if (end && (bp.reason & tf_sfthyphen) && fv.hyphgid != 0)
            buf.push_back((pdc_ushort) fv.hyphgid);
        const bool changes = bp.attr >= 0 && !end;
        const bool tab = (bp.reason & tf_hortab) && !end;
        // Text before the last tab keeps its measured width. Stretching it would push it into the
        // column behind.
        const bool adjust = k > line.lasttab;
        /* tagged text: a space follows a run that ends the line at spaces,
         * a tab or a forced end, or stands before a gap */
        bool gap = false;
        if (changes) {
            const pdf_storedopts *s = tf_->stored[(size_t) bp.attr].get();
            gap = ((s->tfgiven & PDF_TF_BIT(tfo_space)) && s->tf.space > 0) ||
                  (s->tfgiven & PDF_TF_BIT(tfo_leftindent));
        }
        const bool autospace =
            end ? bp.numspaces > 0 || (bp.reason & tf_hortab) || line.forced : tab || gap;
        if (end || tab || changes)
            flush(buf, set, line, k, adjust, end, x, placed, autospace);
        if (tab) {
            if (tabi < line.tabs.size()) {
                const double gapstart = x;
                // Stops count from the start of the line without the shift for center or right.
                // For a start of 50, a base of 200 and a shift of 50 the text goes on at 200.
                x = xstart - shiftx + line.tabs[tabi].base - line.tabs[tabi].shift;
                if (leader > 0) {
                    const pdf_text_options lto = scaled(set);
                    pdf_place_tf_leader(p_, tf_, leader, gapstart, x, y_, &lto);
                    leader = 0;
                }
                if (tf_->fit.showtabs != 0 && !tf_->blindfit) {
                    const double tx = xstart - shiftx + line.tabs[tabi].base;
                    // Three values per tab line: x, upper end and lower end. fit_internal2() draws
                    // them later in steps of three. The line runs over the whole box or along this
                    // text line alone, depending on showtabs.
                    tf_->tablines.insert(tf_->tablines.end(),
                                         {tx, tf_->fit.showtabs == 1 ? tf_->fitbox[3]
                                                                     : y_ + ydir_ * line.spacing,
                                          tf_->fit.showtabs == 1 ? tf_->fitbox[1] : y_});
                }
            }
            tabi++;
            if (tf_->fit.createfittext)
                tf_->fittext.push_back(0x09);
        }
        if (pdf_get_tf_mboxevent(tf_, bp) < 0 && set.tf.mboxnumber > 0 &&
            x > tf_->mboxstartx + eps) {
            /* the matchbox ends after a gap without text */
            const pdf_text_options bto = scaled(set);
            pdf_place_tf_mbox(p_, tf_, set.tf.mboxnumber, tf_->mboxstartx, x, y_, line.spacing,
                              &bto, true);
            tf_->mboxstartx = x;
        }
        if (pdf_get_tf_mboxevent(tf_, bp) > 0) {
            /* a matchbox begins behind the text written */
            tf_->mboxstartx = x;
            tf_->mboxflags = 0;
        }
        if (const int ld = pdf_get_tf_leaderevent(tf_, bp); ld > 0 && !end)
            leader = ld;
        if (changes) {
            merge(set, k);
            fv = fontvals(scaled(set), set.tf);
            const pdf_storedopts *s = tf_->stored[(size_t) bp.attr].get();
            if ((s->tfgiven & PDF_TF_BIT(tfo_space)) && s->tf.space > 0) {
                const bool pc = (s->tfpercent & PDF_TF_BIT(tfo_space)) != 0;
                // The gap shrinks together with the text when the line is scaled horizontally.
                x += s->tf.space * (pc ? scaled(set).fontsize : tf_->fontscale) * line.hscale;
                if (tf_->fit.createfittext)
                    tf_->fittext.push_back(0x20);
            }
            if (s->tf.mboxnumber > 0) {
                const pdf_text_options bto = scaled(set);
                x += pdf_get_tf_mbox_boxwidth(p_, tf_, s->tf.mboxnumber, &bto, line.spacing) *
                     line.hscale;
            }
        }
    }
    if (leader > 0) {
        /* a leader at the end fills the rest of the line */
        const pdf_text_options lto = scaled(set);
        pdf_place_tf_leader(p_, tf_, leader, x, tf_->fitbox[0] + line.effleft + line.linelength,
                            y_, &lto);
    }
    if (line.clip && !tf_->blindfit)
        pdf__restore(p_);

    const double len = x - xstart;
    // Lines without placed text leave the extents alone and are not counted in linecount, the
    // number that lastindentline is compared with. Each extent keeps the position of its line
    // beside the value.
    if (placed && len > 0) {
        if (len < tf_->minline[0]) {
            tf_->minline[0] = len;
            tf_->minline[1] = xstart;
            tf_->minline[2] = y_;
        }
        if (len > tf_->maxline[0]) {
            tf_->maxline[0] = len;
            tf_->maxline[1] = xstart;
            tf_->maxline[2] = y_;
        }
        if (xstart < tf_->leftline[0]) {
            tf_->leftline[0] = xstart;
            tf_->leftline[1] = y_;
        }
        if (x > tf_->rightline[0]) {
            tf_->rightline[0] = x;
            tf_->rightline[1] = y_;
        }
        tf_->lastfontsize *= 1;
        tf_->linecount++;
    } else {
        tf_->textend[0] = xstart;
        tf_->textend[1] = y_;
    }
    // Set for a line without text as well; avoidemptybegin concerns the lines before the first one
    // written.
    written_ = true;
    tf_->state = 2;
}

/* The free segments of the strip of the next line between the wrap
 * shapes, at least mingapwidth wide. */
void Pass::compute_segments(double spacing, const pdf_text_options &sto)
{
    segi_ = 0;
    strip_taken_ = false;
    // A percentage refers to the font size.
    double gap = tf_->fit.mingapwidth;
    if (tf_->fit.pcmask & fit_mingapwidth)
        gap *= sto.fontsize;
    segs_ = pdf_wrap_segments(p_, tf_, y_ - ydir_ * spacing, spacing, &sto, tf_->fitbox[0],
                              tf_->fitbox[2], gap);
}

/* Moves the reference point past a strip that takes no text; false with
 * the result set when the box has no room for it. */
bool Pass::skip_strip(double sp)
{
    // From 110 with spacing 14 the strip would end at 96; with a limit of 100 that is below the
    // box, so the pass ends.
    if (ydir_ * ((y_ - ydir_ * sp) - tf_->lowerlimit) <= -0.001) {
        set_result(tf_->boxlinecount == 0 ? "_boxempty" : "_boxfull");
        return false;
    }
    if (firstline_)
        tf_->toptext = y_;
    // A spacing of zero still moves by 1, otherwise the same strip would be tried over and over.
    y_ -= ydir_ * (sp > 0.001 ? sp : 1);
    firstline_ = false;
    return true;
}

// Sets up the start state, resets the results of the previous pass and places lines until the text
// ends, the box is full or a break asks to return. The reason is left in returnstring, and the
// options and cursor are stored for the next box.
void Pass::run()
{
    pdf_textflow *tf = tf_;
    /* a test pass leaves the matchbox being placed as it was */
    struct flags_guard {
        pdf_textflow *tf;
        int flags;
        double x;
        bool keep;
        ~flags_guard()
        {
            if (keep) {
                tf->mboxflags = flags;
                tf->mboxstartx = x;
            }
        }
    } fg{tf, tf->mboxflags, tf->mboxstartx, tf->blindfit != 0};
    tf->state = 2;
    // The first fit has no history, so it starts from the saved beginning whatever rewind was
    // asked for.
    if (!tf->firstfitdone) {
        tf->firstfitdone = 1;
        tf->rewindmode = 1;
    }
    /* the start state */
    const int slot = tf->rewindmode == 1 ? 0 : tf->rewindmode == -2 ? 1 :
                     tf->rewindmode == -1 ? 2 : -1;
    // State 0 is the beginning of the text, 2 the start of the latest fit and 1 the start of the
    // one before. Without a rewind the pass goes on where the last one stopped.
    if (slot >= 0) {
        tf->cursor = tf->savedstates[slot].cursor;
        cur_ = tf->savedstates[slot].set;
        // Words split for the earlier box are joined again, as this box may have another width.
        remove_tmpsplits(tf->cursor);
    } else {
        cur_ = tf->fitset;
    }
    // A repeat of the latest fit adds no history. Thanks to that, a series of test passes and the
    // real one count as a single fit for a later rewind.
    if (tf->rewindmode != -1) {
        tf->savedstates[1] = tf->savedstates[2];
        tf->savedstates[2].cursor = tf->cursor;
        tf->savedstates[2].set = cur_;
    }

    tf->boxlinecount = tf->firstparalinecount = tf->lastparalinecount = 0;
    tf->forcedlines = 0;
    tf->linecount = 0;
    tf->split = 0;
    tf->limitreached = 0;
    tf->textend[0] = tf->fitbox[0];
    tf->textend[1] = tf->fitbox[3];
    tf->toptext = tf->fitbox[3];
    // Start values beyond any position, so that the first line replaces them. Still finding them
    // afterwards tells fit_internal2() that no text was placed.
    tf->leftline[0] = 1e18;
    tf->rightline[0] = -1e18;
    tf->minline[0] = 1e18;
    tf->maxline[0] = -1e18;
    tf->tablines.clear();
    tf->fittext.clear();
    pdf_remove_wrap_tmpboxes(tf);
    y_ = tf->fitbox[3];
    firstline_ = true;
    bool firstpara_done = false;

    /* returnatmark */
    if (tf->fit.returnatmark != PDC_INT_MAX && tf->markedbreakpoint < 0) {
        for (size_t i = (size_t) tf->cursor + 1; i < tf->bps.size(); i++) {
            pdf_breakinfo &b = tf->bps[i];
            if ((b.reason & tf_newattrs) &&
                pdf_get_mark_value(tf, b) == tf->fit.returnatmark) {
                // Makes the first place with the wanted mark end the pass. Its index is
                // remembered, so the next fit can remove the flag; a place that returns anyway is
                // left unmarked and keeps its own return text.
                if (!(b.reason & tf_return)) {
                    b.reason |= tf_return;
                    tf->markedbreakpoint = (int) i;
                }
                break;
            }
        }
    }

    const int nbp = (int) tf->bps.size();
    if (tf->cursor >= nbp - 1 ||
        (tf->textglyphs == 0 && !tf->fit.keeptrailingwhitespace)) {
        set_result("_stop");
        tf->fitset = cur_;
        return;
    }

    for (int lines = 0;; lines++) {
        const int start = tf->cursor;
        if (start >= (int) tf->bps.size() - 1) {
            set_result("_stop");
            break;
        }
        // Segments are computed once for a strip and kept while further segments of it are filled.
        if (!tf->wraps.empty() && !samestrip_) {
            const pdf_text_options sto = scaled(cur_);
            const double sp = linespacing(cur_, sto, firstline_);
            compute_segments(sp, sto);
            if (segs_.empty()) {
                /* no room beside the shapes: the next strip */
                if (lines > 100000 || !skip_strip(sp))
                    break;
                continue;
            }
        }
        Line line;
        Measure m = Measure::retry;
        splitguard_ = 0;
        // Ends because splitguard_ turns repeated splitting into noprogress.
        while (m == Measure::retry)
            m = measure(start, line);
        if (m == Measure::noprogress && !tf->wraps.empty() && lines < 100000) {
            /* nothing fits into this segment: the next one, or the next
             * strip */
            if (segi_ + 1 < segs_.size()) {
                segi_++;
                samestrip_ = true;
                continue;
            }
            /* no segment left: past the strip, unless a line of it has
             * already moved there (segments tried without a line do not) */
            if (!strip_taken_ && !skip_strip(linespacing(cur_, scaled(cur_), firstline_)))
                break;
            samestrip_ = false;
            continue;
        }
        if (m == Measure::noprogress) {
            set_result(tf->boxlinecount == 0 ? "_boxempty" : "_boxfull");
            break;
        }
        /* does the line fit into the box? */
        const pdf_breakinfo &endbp = tf->bps[(size_t) line.last];
        const bool endspara = (endbp.reason & (tf_nextpara | tf_nextpage | tf_return)) != 0;
        bool full = tf->boxlinecount >= tf->fit.maxlines;
        // A line in a later segment uses a height that the first line of the strip has already
        // been checked for.
        if (!full && !samestrip_) {
            // Needed are the way to the baseline and what reaches below it, the last line distance
            // or a matchbox, whichever is greater.
            double need = line.spacing + std::max(line.lastdist, line.mboxdepth);
            // A paragraph is not begun unless its minimum number of lines has room: with 3 lines
            // and a spacing of 14, 28 is added. lastparalinecount is 0 just at the first line of a
            // paragraph.
            if (tf->lastparalinecount == 0 && !endspara && cur_.tf.minlinecount > 1)
                need += (cur_.tf.minlinecount - 1) *
                        linespacing(cur_, scaled(cur_), false);
            // Works in both directions of y. From 120 with 17 needed and a limit of 100, 3 are
            // left over; from 106 the line would end 11 below the limit.
            full = ydir_ * ((y_ - ydir_ * need) - tf->lowerlimit) <= -0.001;
        }
        if (full) {
            set_result(tf->boxlinecount == 0 ? "_boxempty" : "_boxfull");
            break;
        }
        if (!line.hastext && !written_ && cur_.tf.avoidemptybegin) {
            /* an empty line at the top of the box takes no room */
        } else {
            output(line, cur_);
            firstline_ = false;
        }
        // A forced break skips the rest of the strip, so the text after it starts on a new
        // baseline.
        if (!tf->wraps.empty() && !line.forced && segi_ + 1 < segs_.size()) {
            samestrip_ = true;
            segi_++;
        } else {
            samestrip_ = false;
        }
        tf->firstlinedist = tf->boxlinecount == 0 ? line.spacing : tf->firstlinedist;
        tf->leading = line.spacing;
        tf->lastlinedist = line.lastdist;
        tf->boxlinecount++;
        if (line.forced)
            tf->forcedlines++;
        if (!firstpara_done) {
            tf->firstparalinecount++;
            if (endspara)
                firstpara_done = true;
        }
        // Stays 0 between paragraphs, which is the sign used by the test for the minimum number of
        // lines.
        tf->lastparalinecount = endspara ? 0 : tf->lastparalinecount + 1;

        /* the cursor moves behind the line */
        for (int j = start + 1; j <= line.last; j++)
            merge(cur_, j);
        tf->cursor = line.last;
        const int reason = endbp.reason;
        if (line.last >= (int) tf->bps.size() - 1) {
            set_result("_stop");
            break;
        }
        // A mark gives, for example, _mark7. A return asked for in the options gives the text
        // stored with them. The cursor already stands behind the line, so the next fit goes on
        // after it.
        if (reason & tf_return) {
            if (line.last == tf->markedbreakpoint) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "_mark%d", tf->fit.returnatmark);
                set_result(buf);
            } else {
                const pdf_storedopts *s =
                    endbp.attr >= 0 ? tf->stored[(size_t) endbp.attr].get() : nullptr;
                set_result(s != nullptr ? s->tf.returntext : "_stop");
            }
            break;
        }
        if (reason & tf_nextpage) {
            set_result("_nextpage");
            break;
        }
    }
    tf->lastmark = cur_.tf.mark;
    tf->fitset = cur_;
}

// Leaves rewindmode at -1, so the pass that follows starts from the same place, and blindfit
// switched on, which the caller has to set back before the real pass. The result is copied because
// the next pass overwrites it.
void test_pass(PDF *p, pdf_textflow *tf, char *result)
{
    tf->blindfit = 1;
    Pass(p, tf).run();
    tf->rewindmode = -1;
    std::snprintf(result, 32, "%s", tf->returnstring);
}

bool is(const char *s, const char *t)
{
    return std::strcmp(s, t) == 0;
}

/* free height below the last line; justify may set the spacing factor or
 * fall back to top */
double calc_verticalalign(PDF *p, pdf_textflow *tf, int &valign)
{
    const double ydir = pdf_get_ydirection(p);
    // With the last baseline at 300, the lower edge at 100 and a last line distance of 3, 197 are
    // free.
    double free = (tf->textend[1] - tf->fitbox[1]) * ydir - tf->lastlinedist;
    if (std::fabs(free) > 0.001 && valign == 4) {
        // The height taken up by the gaps between lines. With the top at 700 and a first line
        // distance of 12 it is 388, and 197 free make the factor 197 / 388 + 1, about 1.51. A
        // single line has no gap to widen, and beyond linespreadlimit the text stays at the top.
        const double used = (tf->fitbox[3] - tf->textend[1]) * ydir - tf->firstlinedist;
        if (std::fabs(used) > 1e-6 &&
            (free / used + 1) * tf->spacingfactor <= tf->fit.linespreadlimit)
            tf->spacingfactor = (free / used + 1) * tf->spacingfactor;
        else
            valign = 8;
    }
    if (std::fabs(free) > 0.001 && valign == 2)
        free /= 2;
    return free;
}

// Turns the box to the origin, runs the test passes that the options need, then the real pass, and
// finally replaces the box by the extent of the text. The tests settle font scale, line spacing,
// top edge and last line in this order, since each builds on the ones before.
void fit_internal2(PDF *p, pdf_textflow *tf, pdf_fit_options *fit)
{
    const double ydir = pdf_get_ydirection(p);
    const bool page = (pdf_get_scope(p) & pdf_state_content) != 0;
    pdc_matrix ctm{1, 0, 0, 1, 0, 0};
    // Read before the box is turned, so that T is not contained in it when both are multiplied at
    // the end.
    if (page)
        ctm = pdf_get_gstate(p)->ctm;
    tf->fontscale = fit->fontscale;
    tf->blindfit = fit->blind;
    tf->rewindmode = fit->rewind;
    tf->spacingfactor = 1.0;
    const bool blind = fit->blind != 0;
    // Saving is needed when something is really written to a page, because the rotation and the
    // graphics state must not last beyond the fit.
    const bool save = !blind && page && !(fit->kind & fit_blockfill);
    if (save)
        pdf__save(p);

    /* the wrap shapes in the coordinates of the box as given */
    pdf_parse_wrap_shapes(p, tf, fit);

    /* geometry: rotation and orientation move the box to the origin */
    double w = tf->fitbox[2] - tf->fitbox[0];
    double h = tf->fitbox[3] - tf->fitbox[1];
    pdc_matrix T{1, 0, 0, 1, 0, 0};
    const bool rot = std::fabs(fit->rotate) > 1e-6;
    if (rot || fit->orientate != 0) {
        pdc_translation_matrix(tf->fitbox[0], tf->fitbox[1], &T);
        if (rot) {
            pdc_matrix R;
            pdc_rotation_matrix(fit->rotate * ydir, &R);
            pdc_multiply_matrix(&R, &T);
        }
        double bw = w, bh = h;
        if (fit->orientate != 0) {
            pdc_matrix O;
            pdc_rotation_matrix(fit->orientate * ydir, &O);
            double cx = 0, cy = 0;
            // Turning about the origin swings the box out of its place, and the corner is moved to
            // make up for it. A box 200 wide and 100 high becomes 100 by 200; turned by 90 degrees
            // it lies left of the origin and is moved right by 200.
            if (fit->orientate == 90) {
                cx = w;
            } else if (fit->orientate == 180) {
                cx = w;
                cy = h;
            } else if (fit->orientate == 270) {
                cy = h;
            }
            pdc_matrix C;
            pdc_translation_matrix(cx, cy, &C);
            pdc_multiply_matrix(&C, &T);
            pdc_multiply_matrix(&O, &T);
            if (fit->orientate == 90 || fit->orientate == 270) {
                bw = std::fabs(h);
                bh = std::fabs(w) * ydir;
            }
        }
        tf->fitbox[0] = 0;
        tf->fitbox[1] = 0;
        tf->fitbox[2] = bw;
        tf->fitbox[3] = bh;
        // A blind fit changes nothing on the page. T still takes part in the final matrix.
        if (!blind && page)
            pdf__concat(p, T.a, T.b, T.c, T.d, T.e, T.f);
        w = bw;
        h = bh;
    }
    if (!tf->wraps.empty())
        pdf_force_fixedleading(p, tf);
    if (rot || fit->orientate != 0) {
        /* the shapes were given around the box before it was turned */
        pdc_matrix inv;
        pdc_invert_matrix(p->core, &inv, &T);
        pdf_transform_wrap_shapes(tf, &inv);
    }
    if (fit->showborder && !blind && page) {
        pdf__rect(p, tf->fitbox[0], std::min(tf->fitbox[1], tf->fitbox[3]), w, std::fabs(h));
        pdf__stroke(p);
    }
    tf->minfontsize = fit->minfontsize;
    // A percentage refers to the height of the box after turning, while the one for the last
    // indent refers to its width.
    if (fit->pcmask & fit_minfontsize)
        tf->minfontsize *= std::fabs(h);
    tf->lastindent = fit->rightindent;
    if (fit->pcmask & fit_rightindent)
        tf->lastindent *= std::fabs(w);
    tf->lowerlimit = tf->fitbox[1];
    // No line can reach this limit, so text may run out below the box.
    if (fit->fitmethod == pdc_nofit)
        tf->lowerlimit = ydir > 0 ? -1e18 : 1e18;

    /* clear a mark of an earlier fit */
    if (tf->markedbreakpoint >= 0 && tf->markedbreakpoint < (int) tf->bps.size())
        tf->bps[(size_t) tf->markedbreakpoint].reason &= ~tf_return;
    tf->markedbreakpoint = -1;

    char result[32] = {};
    bool tested = false;
    if (fit->fitmethod == pdc_tauto) {
        tf->fontscale = fit->fontscale;
        // The scale drops by 1 percent per pass; ten passes give about 0.904.
        for (int i = 0; i < max_autofit_passes; i++) {
            test_pass(p, tf, result);
            tested = true;
            if (!is(result, "_boxfull") && !is(result, "_boxempty"))
                break;
            // Forced breaks remain at any size, so once they alone fill the permitted lines
            // smaller text does not help. The same holds when the minimum font size has been
            // reached.
            if (tf->forcedlines >= fit->maxlines || tf->limitreached)
                break;
            tf->fontscale *= 0.99;
        }
    }
    int valign = fit->verticalalign;
    if (valign != 8) {
        // The last pass of fitmethod auto has left valid results, which are used again.
        if (!tested)
            test_pass(p, tf, result);
        tested = true;
        const double f = calc_verticalalign(p, tf, valign);
        if (valign == 4) {
            if (is(result, "_stop")) {
                // The wider spacing may push the last line out of the box, so it is tightened
                // until the text ends inside it again.
                test_pass(p, tf, result);
                for (int i = 0; i < max_spacing_passes && !is(result, "_stop"); i++) {
                    tf->spacingfactor *= 0.99;
                    test_pass(p, tf, result);
                }
            } else {
                // The text goes on in another box, and its lines keep their normal distance.
                tf->spacingfactor = 1.0;
            }
        } else if (valign == 2 || valign == 9) {
            // Lowering the top edge moves the text down: by half of the free height for value 2,
            // by the whole of it for 9.
            tf->fitbox[3] -= ydir * f;
        }
    }
    if (tf->lastindent > 0) {
        if (!tested)
            test_pass(p, tf, result);
        // measure() compares this with the number of lines already written, so the last of five
        // lines is number 4.
        tf->lastindentline = tf->linecount - 1;
    }

    tf->blindfit = fit->blind;
    if (!blind && page && fit->gstate >= 0)
        pdf__set_gstate(p, fit->gstate);
    pdc_logg_cond(p->core, 1, trc_textflow, "\tText will be fit into fitbox with blind=%s...\n",
                  blind ? "true" : "false");
    Pass(p, tf).run();
    // Back to a number that no line has, for the test passes of the next fit.
    tf->lastindentline = -1;
    if (fit->matchbox != nullptr && tf->lastindent > 0 && !blind && page &&
        is(tf->returnstring, "_stop"))
        pdf_draw_tf_lastindent(p, tf, fit->matchbox);

    /* the tab lines */
    if (!tf->tablines.empty() && !blind && page) {
        for (size_t i = 0; i + 2 < tf->tablines.size(); i += 3) {
            pdf__moveto(p, tf->tablines[i], tf->tablines[i + 1]);
            pdf__lineto(p, tf->tablines[i], tf->tablines[i + 2]);
        }
        pdf__stroke(p);
    }
    if (save)
        pdf__restore(p);

    /* the extent of the placed text */
    if (tf->leftline[0] == 1e18 || tf->rightline[0] == -1e18) {
        tf->fitbox[2] = tf->fitbox[0];
        tf->fitbox[1] = tf->fitbox[3];
    } else {
        tf->fitbox[0] = tf->leftline[0];
        tf->fitbox[2] = tf->rightline[0];
        tf->fitbox[3] = tf->toptext;
        tf->fitbox[1] = tf->textend[1] - tf->lastlinedist * ydir;
    }
    pdc_matrix total = ctm;
    pdc_multiply_matrix(&T, &total);
    tf->fitmatrix = total;
    pdc_transform_point(&total, tf->textend[0], tf->textend[1], &tf->textend[0],
                        &tf->textend[1]);
    // Just T is applied here, not the matrix of the page.
    tf->lastfontsize = pdc_transform_scalar(&T, tf->lastfontsize);
}

}  // namespace

const pdc_defopt *pdf_get_fit_textflow_options()
{
    return fit_textflow_options;
}

// Fills fit with defaults and then with the given options. The colour lists are allocated here and
// pass to the caller, who has to delete them. The parsed list is released by the guard on the way
// out, hence the null result.
pdc_resopt *pdf_parse_fittextflow_optlist(PDF *p, pdf_fit_options *fit, const char *optlist)
{
    pdf_init_fit_options(p, pdc_true, fit);
    fit->kind |= fit_textflow;
    if (optlist == nullptr || *optlist == 0)
        return nullptr;
    pdc_resopt *r = pdc_parse_optionlist(p->core, optlist, fit_textflow_options, pdc_true);
    pdc_optlist_guard guard(p->core, r);
    pdf_get_fit_options(p, pdc_true, pdc_false, fit, r);
    char **sv;
    if (pdc_get_optvalues("createlastindent", r, nullptr, &sv)) {
        pdc_optlist_guard li(p->core, sv[0], lastindent_options);
        if (li.get() != nullptr &&
            pdc_get_optvalues("rightindent", li.get(), &fit->rightindent, nullptr)) {
            fit->mask |= fit_rightindent;
            if (pdc_is_lastopt_percent(li.get(), 0))
                fit->pcmask |= fit_rightindent;
        }
        /* a matchbox in the room that the indent leaves */
        char **mv;
        if (li.get() != nullptr && pdc_get_optvalues("matchbox", li.get(), nullptr, &mv)) {
            // A matchbox may already have been set by the general options; it is freed before its
            // pointer is overwritten.
            pdf_delete_mbox(p, fit->matchbox);
            fit->matchbox = pdf_parse_mbox_optlist(p, mv[0]);
        }
    }
    // The limit is compared directly with the spacing factor, so a percentage is used as a plain
    // factor and needs no reference length.
    if (fit->pcmask & fit_linespreadlimit)
        fit->pcmask &= ~fit_linespreadlimit;
    /* colour pairs: each value a colour option list */
    const char *keys[2] = {"exchangefillcolors", "exchangestrokecolors"};
    for (int k = 0; k < 2; k++) {
        const int n = pdc_get_optvalues(keys[k], r, nullptr, &sv);
        // A single entry makes no pair.
        if (n < 2)
            continue;
        auto *colors = new std::vector<pdf_coloropt>();
        for (int i = 0; i + 1 < n + 1 && i < n; i++) {
            char **items = nullptr;
            const int ni = pdc_split_stringlist(p->core, sv[i], nullptr, 0, &items);
            pdf_coloropt c;
            pdf_init_coloropt(p, &c);
            try {
                pdf_parse_coloropt(p, keys[k], items, ni, PDF_COLORTYPE_MAX, &c);
            } catch (...) {
                // No guard owns these two yet, so they are freed by hand before the error goes on.
                pdc_cleanup_stringlist(p->core, items);
                delete colors;
                throw;
            }
            pdc_cleanup_stringlist(p->core, items);
            colors->push_back(c);
        }
        if (k == 0) {
            fit->exchangefillcolors = colors;
            // Counts pairs: four colours are two exchanges.
            fit->n_exchangefillcolors = (int) colors->size() / 2;
        } else {
            fit->exchangestrokecolors = colors;
            fit->n_exchangestrokecolors = (int) colors->size() / 2;
        }
    }
    return nullptr;
}

// Puts the results of a fit back to the state of no text placed, so that a query or a later step
// does not see those of an earlier box.
void pdf_init_fit_textflow(pdf_textflow *tf)
{
    std::memset(tf->fitbox, 0, sizeof tf->fitbox);
    tf->fontscale = 1.0;
    tf->spacingfactor = 1.0;
    tf->minfontsize = 1e-6;
    tf->fitmatrix = pdc_matrix{1, 0, 0, 1, 0, 0};
    tf->textend[0] = tf->textend[1] = 0;
    tf->leftline[0] = 1e18;
    tf->rightline[0] = -1e18;
    tf->minline[0] = 1e18;
    tf->maxline[0] = -1e18;
    tf->returnstring[0] = 0;
}

void pdf_init_fit_textflow_options(PDF *p, int handle, double llx, double lly, double urx,
                                   double ury)
{
    pdf_textflow *tf = pdf_get_tflow(p, handle);
    pdf_init_fit_textflow(tf);
    const double ydir = pdf_get_ydirection(p);
    // Corners may be given in any order. Left and right are sorted by value, lower and upper by
    // the direction of y: with ydir 1 the corners 500 and 100 are swapped, with ydir -1 they stay.
    if (llx > urx)
        std::swap(llx, urx);
    if ((lly - ury) * ydir > 0)
        std::swap(lly, ury);
    tf->fitbox[0] = llx;
    tf->fitbox[1] = lly;
    tf->fitbox[2] = urx;
    tf->fitbox[3] = ury;
}

void pdf_fit_textflow_internal(PDF *p, int handle, pdf_fit_options *fit)
{
    pdf_textflow *tf = pdf_get_tflow(p, handle);
    // The colour exchange lists remain shared with the caller. They must live until the fit is
    // over, and the pointers here have to be cleared afterwards.
    tf->fit = *fit;
    /* the copy owns nothing: the caller releases the fit options */
    tf->fit.matchbox = nullptr;
    tf->fit.wrap = nullptr;
    tf->fit.leader = nullptr;
    tf->fit.shadow = nullptr;
    tf->fit.textpath = nullptr;
    if (pdc_logg_is_enabled(p->core, 2, trc_textflow))
        pdf_logg_fit_options(p, fit);
    const double w = tf->fitbox[2] - tf->fitbox[0];
    const double h = tf->fitbox[3] - tf->fitbox[1];
    // A box without any size takes no text, and the pass is skipped. With nofit the size does not
    // matter.
    if (fit->fitmethod != pdc_nofit && std::fabs(w) < 0.001 && std::fabs(h) < 0.001) {
        tf->fitbox[2] = tf->fitbox[0];
        tf->fitbox[1] = tf->fitbox[3];
        std::snprintf(tf->returnstring, 32, "%s", tf->textglyphs == 0 ? "_stop" : "_boxempty");
        tf->textend[0] = tf->fitbox[0];
        tf->textend[1] = tf->fitbox[3];
        return;
    }
    if (fit->stamp != 0) {
        /* measure the text's aspect in a large box, then set it along the
         * diagonal of the box */
        const double ydir = pdf_get_ydirection(p);
        const double llx = tf->fitbox[0], lly = tf->fitbox[1];
        const double bw = std::fabs(w), bh = std::fabs(h);
        // Kept aside, because the measuring fit runs blind, unturned and without limits in a box
        // ten times the size.
        const int blind = fit->blind, method = fit->fitmethod, valign = fit->verticalalign;
        const double rotate = fit->rotate;
        fit->blind = 1;
        fit->fitmethod = pdc_nofit;
        fit->verticalalign = 8;
        fit->rotate = 0;
        pdf_init_fit_textflow_options(p, handle, 0, 0, 10 * bw, 10 * bh * ydir);
        fit_internal2(p, tf, fit);
        const double mw = tf->fitbox[2] - tf->fitbox[0];
        const double mh = std::fabs(tf->fitbox[3] - tf->fitbox[1]);
        fit->blind = blind;
        fit->fitmethod = method;
        fit->verticalalign = valign;
        fit->rotate = rotate;
        // The measuring fit has used up the text, so the real one must start again from the same
        // place.
        fit->rewind = -1;
        double sx = llx, sy = lly, sw = bw, sh = bh;
        if (mw > 0.001 && mh > 0.001 && bw > 0.001 && bh > 0.001) {
            const double r = mw / mh;
            double dx, dy;
            // Text no wider in proportion than the box stays level; if it suits the upright box it
            // is turned by 90 degrees. One of the two ratios is at least 1, so the last branch is
            // reached with r above 1 and its divisor is positive.
            if (bw / bh + 1e-6 >= r) {
                dx = 0, dy = bh;
            } else if (bh / bw + 1e-6 >= r) {
                dx = bw, dy = 0, sw = bh, sh = bw;
            } else {
                // The turned rectangle touches the box with its corners, which gives bw - dx = r *
                // dy and bh - dy = r * dx. For a box of 100 by 100 and r = 4 both dx and dy are
                // 20, the sides are about 113.1 and 28.3, and the angle is 45 degrees.
                dx = (r * bh - bw) / (r * r - 1);
                dy = (r * bw - bh) / (r * r - 1);
                sw = std::sqrt((bw - dx) * (bw - dx) + (bh - dy) * (bh - dy));
                sh = std::sqrt(dx * dx + dy * dy);
            }
            // Rising text starts on the lower edge, dx to the right. Falling text starts on the
            // left edge, bh - dy up, and gets a negative angle.
            if (fit->stamp == 1)
                sx = llx + dx;
            else
                sy = lly + (bh - dy) * ydir;
            if (fit->showborder && !fit->blind && (pdf_get_scope(p) & pdf_state_content)) {
                pdf__rect(p, llx, std::min(lly, lly + bh * ydir), bw, bh);
                pdf__stroke(p);
            }
            // Converted from radians to degrees, which rotate is given in.
            fit->rotate = std::atan2(fit->stamp * (bh - dy), bw - dx) / 0.0174532925199433;
        }
        pdf_init_fit_textflow_options(p, handle, sx, sy, sx + sw, sy + sh * ydir);
    }
    fit_internal2(p, tf, fit);
}

// The result points into the Textflow, so it holds until the next fit or the end of the Textflow.
const char *pdf__fit_textflow(PDF *p, int textflow, double llx, double lly, double urx,
                              double ury, const char *optlist)
{
    pdc_core *pdc = p->core;
    pdf_textflow *tf = pdf_get_tflow(p, textflow);
    pdc_check_number(pdc, "llx", llx);
    pdc_check_number(pdc, "lly", lly);
    pdc_check_number(pdc, "urx", urx);
    pdc_check_number(pdc, "ury", ury);
    if (tf->intable)
        pdf_raise<PDF_E_TF_ALREADY_TABLE>(pdc);
    // measure() relies on a closing breakpoint at the end of the list, so it has to be there
    // before the fit.
    pdf_set_textflow_endmarker(p, textflow, 0);
    pdf_fit_options fit;
    pdf_init_fit_options(p, pdc_true, &fit);
    pdf_fit_options_guard guard(p, &fit);
    // Frees the colour lists on an error too. They are held as untyped pointers, and the cast is
    // needed for their destructor to run.
    struct ColorsGuard {
        pdf_fit_options *f;
        ~ColorsGuard()
        {
            delete static_cast<std::vector<pdf_coloropt> *>(f->exchangefillcolors);
            delete static_cast<std::vector<pdf_coloropt> *>(f->exchangestrokecolors);
            f->exchangefillcolors = f->exchangestrokecolors = nullptr;
        }
    } colorsguard{&fit};
    pdf_parse_fittextflow_optlist(p, &fit, optlist);
    pdf_init_fit_textflow_options(p, textflow, llx, lly, urx, ury);
    pdf_fit_textflow_internal(p, textflow, &fit);
    // The Textflow outlives this call but the lists do not, so its copies of the pointers are
    // dropped.
    tf->fit.exchangefillcolors = tf->fit.exchangestrokecolors = nullptr;
    if (!fit.blind && (pdf_get_scope(p) & pdf_state_content)) {
        pdc_matrix inv;
        // textend was transformed with the page matrix. The inverse brings it back to current
        // coordinates, so that text shown next continues at the end of the Textflow.
        pdc_invert_matrix(pdc, &inv, &pdf_get_gstate(p)->ctm);
        double x, y;
        pdc_transform_point(&inv, tf->textend[0], tf->textend[1], &x, &y);
        pdf__set_text_pos(p, x, y);
    }
    return tf->returnstring;
}
