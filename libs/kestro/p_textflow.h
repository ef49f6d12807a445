/* Textflow: multi-line text with inline option lists, broken into lines,
 * aligned, tabbed and fitted box after box.
 *
 *   p_textflow_opt.cpp   option table, option sets, stored option sets,
 *                        character classes, character mappings, macros
 *   p_textflow.cpp       the record and its handles, creation, analysis of
 *                        the text into glyph ids and breakpoints, ICU line
 *                        breaking, information and deletion
 *   p_textflow_fit.cpp   fitting: passes, line breaking and line output
 *   p_textflow_shape.cpp complex-script layout chunk by chunk, the glyph
 *                        adjustments and the visual order of a run
 */
#ifndef P_TEXTFLOW_H
#define P_TEXTFLOW_H

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "p_fitopt.h"
#include "p_mbox.h"
#include "p_text.h"

/* reasons of a breakpoint (the pass adds bits 512, 1024 and 2048; a word
 * split during fitting inserts a temporary breakpoint with bit 4096) */
enum pdf_tf_reason {
    tf_newattrs = 1,
    tf_hortab = 2,
    tf_sfthyphen = 4,
    tf_breakopp = 8,
    tf_nextline = 16,
    tf_nextpara = 32,
    tf_nextpage = 64,
    tf_return = 128,
    tf_boxfull = 512,
    tf_lineend = 1024,
    tf_forcedend = 2048,
    tf_tmpsplit = 4096
};

/* line-break classes */
enum pdf_tf_charclass {
    cc_default = -2,
    cc_breakmand = -1,
    cc_letter = 0,
    cc_close = 1,
    cc_emdash = 2,
    cc_glue = 3,
    cc_breakopp = 4,
    cc_number = 5,
    cc_open = 6,
    cc_postfix = 7,
    cc_prefix = 8,
    cc_punct = 9,
    cc_ideographic = 10,
    cc_quote = 11
};

/* givenmask bits */
enum pdf_tf_given {
    tfo_adjustmethod = 0, tfo_alignment, tfo_hyphenchar, tfo_tabalignchar,
    tfo_avoidemptybegin, tfo_avoidbreak, tfo_minlinecount, tfo_minspacing,
    tfo_maxspacing, tfo_hortabsize, tfo_hortabmethod, tfo_ruler, tfo_tabalignment,
    tfo_space, tfo_parindent, tfo_lastalignment, tfo_leading, tfo_leftindent,
    tfo_rightindent, tfo_spreadlimit, tfo_nofitlimit, tfo_return, tfo_shrinklimit,
    tfo_fixedleading, tfo_mark, tfo_matchbox, tfo_leader, tfo_advancedlinebreak,
    tfo_locale
};
/* flagmask bits */
enum pdf_tf_flag {
    tff_begoptlistchar = 0, tff_endoptlistchar, tff_fixedtextformat, tff_macro,
    tff_charmapping, tff_charclass, tff_textlen, tff_nextline, tff_nextparagraph,
    tff_resetfont
};
#define PDF_TF_BIT(b) (1u << (b))
#define PDF_TF_MAXTABS 32
#define PDF_TF_RTLPARA 0x80   /* bidi level flag: the glyph's paragraph is right to left */

/* alignment keywords */
enum { tf_left = 1, tf_center = 2, tf_right = 3, tf_justify = 4, tf_auto = 5, tf_decimal = 7 };

/* One option set's Textflow options. */
struct pdf_textflow_options {
    int mainlist = 1;
    int adjustmethod = 5;
    int alignment = tf_left;
    int begoptlistchar = '<';
    int endoptlistchar = '>';
    int hyphenchar = 0xAD;
    int tabalignchar = '.';
    int avoidemptybegin = 0;
    int avoidbreak = 0;
    std::string macros;               /* raw lists until registered */
    std::string charmappings;
    std::string charclasses;
    int minlinecount = 1;
    double minspacing = 0.5;
    double maxspacing = 5.0;
    double hortabsize = 0.075;
    int hortabmethod = 0;
    double ruler[PDF_TF_MAXTABS] = {};
    int tabalignment[PDF_TF_MAXTABS] = {};
    pdc_uint32 rulerpercent = 0;
    int ntabs = 0;
    double space = 0;
    double parindent = 0;
    int lastalignment = tf_auto;
    double leading = 1.0;
    double leftindent = 0;
    double rightindent = 0;
    pdc_uint32 givenmask = 0x574380;
    pdc_uint32 flagmask = 0;
    double spreadlimit = 0;
    double nofitlimit = 0.75;
    int nextline = 0;
    int nextparagraph = 0;
    pdc_uint32 percentmask = 0x510380;
    int resetfont = 0;
    char returntext[32] = {};
    double shrinklimit = 0.85;
    int textlen = 0;
    int textwarning = 1;
    int fixedtextformat = 0;
    int fixedleading = 0;
    int mark = 0;
    int advancedlinebreak = 0;
    char locale[16] = {};
    int errorpolicy = -1;             /* the list's errorpolicy, -1 none */
    std::string matchbox;             /* the matchbox option list given */
    std::string leaderlist;           /* the leader option list given */
    int mboxnumber = 0;               /* n: matchbox n open, -n: it ends here */
    int leadernumber = 0;             /* the leader of this list, 0 none */
};

/* Text options and Textflow options in effect at one place of the text. */
struct pdf_tf_optset {
    pdf_text_options to;
    pdf_textflow_options tf;
};

/* What one option list changed: the values of the given options. */
struct pdf_storedopts {
    pdc_uint32 tomask;                /* text options given (selector bits) */
    pdc_uint32 topcmask;
    pdf_text_options to;
    pdc_uint32 tfgiven;               /* Textflow options given */
    pdc_uint32 tfpercent;
    pdf_textflow_options tf;
};

/* One breakpoint; the glyphs between two breakpoints hold no spaces: the
 * spaces stand at the breakpoint behind them.  reason and numspaces are
 * full ints: a pass adds bits above 8 bits, and a run of spaces may be
 * longer than 255. */
struct pdf_breakinfo {
    int textcursor;
    int reason;
    int numspaces;
    int attr;                         /* index into the stored sets, -1 none */
};

/* x adjustment and y offset of one glyph of shaped text, in thousandths
 * of the font size */
struct pdf_tf_advpair {
    int pos;
    double xadvance;
    double yadvance;
};

struct pdf_tf_classentry {
    int uv;
    int cls;
};
struct pdf_tf_mapentry {
    int source;
    int target;
    int count;
};

/* A leader of the text; text points into textbuf. */
struct pdf_tf_leader {
    pdf_leader ld{};
    std::string textbuf;
};

/* One wrap shape: its bounding box and, for everything but a rectangle,
 * its closed outline (the last vertex equals the first). */
struct pdf_wrapbox {
    double box[4] = {0, 0, 0, 0};     /* llx lly urx ury, lly below ury */
    std::vector<pdc_vector> poly;     /* empty: the box itself */
    int kind = 0;                     /* 0 given, 1 added during the fit */
    /* of an outline, for finding its edges in a line's strip: the runs
     * of edges that go up or down only (first edge, end), and the sign of
     * its area */
    std::vector<std::pair<size_t, size_t>> chains;
    int orientation = 1;
};

/* Where a pass starts: for rewinding. */
struct pdf_tf_savedstate {
    int cursor = 0;
    pdf_tf_optset set;
};

struct pdf_textflow {
    PDF *p = nullptr;

    /* status */
    int fitstarted = 0;
    int intable = 0;
    int iculinebreak = 0;
    int state = -1;
    int firstfitdone = 0;

    /* option sets: initial and the current one of the analysis */
    pdf_tf_optset initial;
    pdf_tf_optset current;

    /* analysis */
    const char *text = nullptr;       /* the text being analysed */
    int textlength = 0;
    int pos = 0;
    std::vector<std::string> macronames, macrovalues;
    std::vector<pdf_tf_mapentry> mappings;
    std::vector<pdf_tf_classentry> classes;
    int prevclass = cc_default;
    int quotetoggle[2] = {0, 0};
    std::vector<pdc_ushort> gidtext;
    int totalspaces = 0;
    int replacedchars = 0;
    int unknownchars = 0;
    std::vector<pdf_breakinfo> bps;
    std::vector<std::unique_ptr<pdf_storedopts>> stored;
    int emptyadd = 0;
    int pending = -1;                 /* pending breakpoint of an option list */
    int textglyphs = 0;               /* printable glyphs stored */
    int prevuv = -1;                  /* repeat control of the mappings */
    int repeatcount = 1;
    int nobreak = 0;
    int hasfallback = 0;              /* glyphs of fallback fonts in the text */
    int mboxcount = 0;                /* matchboxes begun */
    int mboxopen = 0;                 /* number of the open matchbox, 0 none */
    std::vector<pdf_mbox> mboxes;     /* matchbox n at n - 1 */
    std::vector<pdf_tf_leader> leaders;  /* leader n at n - 1 */

    /* fitting */
    pdf_fit_options fit{};
    double fitbox[4] = {0, 0, 0, 0};  /* llx lly urx ury */
    double fontscale = 1.0;
    double spacingfactor = 1.0;
    double minfontsize = 1e-6;
    int blindfit = 0;
    int rewindmode = 0;
    pdc_matrix fitmatrix{1, 0, 0, 1, 0, 0};
    double textend[2] = {0, 0};
    double toptext = 0;
    double leftline[2] = {1e18, 0};
    double rightline[2] = {-1e18, 0};
    double minline[3] = {1e18, 0, 0};  /* length, x, y */
    double maxline[3] = {-1e18, 0, 0};
    double firstlinedist = 0, lastlinedist = 0, leading = 0;
    int linecount = 0;
    int boxlinecount = 0;
    int firstparalinecount = 0;
    int lastparalinecount = 0;
    int forcedlines = 0;
    int split = 0;
    int lastfont = -1;
    double lastfontsize = 0;
    int lastmark = 0;
    double lastindent = 0;
    int lastindentline = -1;
    double lowerlimit = 0;
    int limitreached = 0;
    int markedbreakpoint = -1;
    int cursor = 0;                   /* next breakpoint of the text */
    pdf_tf_optset fitset;             /* the option set in effect at the cursor */
    char returnstring[32] = {};
    std::vector<double> tabshifts;
    std::vector<pdc_ushort> fittext;  /* UTF-16, when collected */
    std::vector<double> tablines;     /* x, top, bottom of each tab line */
    std::vector<pdf_wrapbox> wraps;   /* wrap shapes */
    double wrapoffset = 0;
    int mboxflags = 0;                /* of the matchbox being placed */
    double mboxstartx = 0;            /* where its next piece starts */
    double wraplineheight[2] = {-30000, -50000};  /* ascender, descender */
    int inversefill = 0;
    int fillrule = 1;                 /* 0 winding, 1 evenodd */
    int ntestpasses = 0;
    pdf_tf_savedstate savedstates[3];

    /* complex-script layout */
    int iculayout = 0;
    std::vector<pdf_tf_advpair> advpairs;     /* sorted by glyph position */
    std::vector<pdf_tf_advpair> leadpairs;    /* x offsets ahead of a glyph */
    std::vector<pdc_byte> bidilevels;         /* per glyph unit, with PDF_TF_RTLPARA;
                                               * empty: all 0 */
    std::vector<double> linexadv, lineyadv;   /* the run being written */
};

/* the Textflow module's state */
struct pdf_textflow_state {
    std::vector<std::unique_ptr<pdf_textflow>> flows;
};

/* ---- options (p_textflow_opt.cpp) ---- */
const pdc_defopt *pdf_get_create_textflow_options();
void pdf_init_textflow_options(PDF *p, pdf_textflow_options *opts);
void pdf_reset_textflow_options(pdf_text_options *to, pdf_textflow_options *opts);
/* 1 or 0 with the message set; errpol -1: a main list */
int pdf_parse_textflow_optlist(PDF *p, int errpol, const char *optlist, pdf_text_options *to,
                               pdf_textflow_options *opts);
/* null when the list changed nothing */
pdf_storedopts *pdf_store_textflow_options(const pdf_text_options *to,
                                           const pdf_textflow_options *opts);
/* applies a stored set; the font size of a percentage is resolved against
 * the size in effect before */
void pdf_merge_textflow_options(PDF *p, const pdf_storedopts *stored, pdf_tf_optset *set);
int pdf_register_charclass(pdf_textflow *tf, pdf_textflow_options *opts);
int pdf_register_charmapping(pdf_textflow *tf, pdf_textflow_options *opts);
int pdf_register_macrodefines(pdf_textflow *tf, pdf_textflow_options *opts);
int pdf_get_charclasstype(pdf_textflow *tf, int uv);
/* the break type of a class pair: 1 prohibited, 2 indirect, 3 direct */
int pdf_get_breaktype(int before, int after);

/* ---- record, analysis, information (p_textflow.cpp) ---- */
pdf_textflow *pdf_get_tflow(PDF *p, int handle);
pdc_bool pdf_isvalid_textflow(PDF *p, int handle);
int pdf_create_textflow_internal(PDF *p, pdf_text_options *to, pdf_textflow_options *opts);
void pdf_set_textflow_endmarker(PDF *p, int handle, int intable);
void pdf_cleanup_textflow(PDF *p, int handle);
void pdf_delete_textflows(PDF *p);
void pdf_cleanup_textflow_state(PDF *p);
int pdf_get_mark_value(pdf_textflow *tf, const pdf_breakinfo &bp);
/* merges the options of breakpoint k into set; true when a chunk of the
 * ICU passes ends there (for the layout also at a change of font,
 * language or shaping) */
bool pdf_textflow_chunk_ends(pdf_textflow *tf, int k, pdf_tf_optset *set, bool layout);
/* checks the locale of the options (2255, 2256) and, with result, gives
 * the ICU locale name for the text's script */
std::string pdf_parse_locale(PDF *p, const pdf_text_options *to,
                             const pdf_textflow_options *opts, bool result);

int pdf__create_textflow(PDF *p, const char *text, int len, const char *optlist);
int pdf__add_textflow(PDF *p, int textflow, const char *text, int len, const char *optlist);
void pdf__delete_textflow(PDF *p, int textflow);
double pdf__info_textflow(PDF *p, int textflow, const char *keyword);

/* ---- fitting (p_textflow_fit.cpp) ---- */
const pdc_defopt *pdf_get_fit_textflow_options();
pdc_resopt *pdf_parse_fittextflow_optlist(PDF *p, pdf_fit_options *fit, const char *optlist);
void pdf_init_fit_textflow(pdf_textflow *tf);
void pdf_init_fit_textflow_options(PDF *p, int handle, double llx, double lly, double urx,
                                   double ury);
void pdf_fit_textflow_internal(PDF *p, int handle, pdf_fit_options *fit);
const char *pdf__fit_textflow(PDF *p, int textflow, double llx, double lly, double urx,
                              double ury, const char *optlist);

/* ---- complex-script layout (p_textflow_shape.cpp) ---- */
/* lays out the shaped chunks of the complete text: the glyph-id text
 * becomes the shaped glyphs in logical order, the breakpoints follow */
void pdf_textflow_iculayout(pdf_textflow *tf);
int pdf_search_xyadvance(const pdf_textflow *tf, int pos, double *xadv, double *yadv);
/* adds the x adjustments of the glyphs first..last to a width measured
 * with the text options */
void pdf_adjust_textsize(const pdf_textflow *tf, double *width, int first, int last,
                         const pdf_text_options *to);
/* a run of a line in logical order into visual order by the glyphs' bidi
 * levels (pos: the glyph position of each unit, -1 for units added) */
void pdf_reorder_textflow_run(pdf_textflow *tf, std::vector<pdc_ushort> &glyphs,
                              std::vector<int> &pos, int font);
/* whether the glyphs first..last-1 belong to a right-to-left paragraph:
 * the line's runs are then placed from the right */
bool pdf_textflow_rtl_line(const pdf_textflow *tf, int first, int last);
/* the adjustments of a run's glyphs into the line arrays, attached to the
 * text options; the offset ahead of the run's first glyph, in thousandths
 * of the font size */
double pdf_fill_advancelists(pdf_textflow *tf, const std::vector<int> &pos,
                             pdf_text_options *to);

/* ---- wrap shapes (p_textflow_wrap.cpp) ---- */
/* Builds the wrap shapes of the fit option "wrap" in the fitbox's
 * coordinates; with showborder their outlines are stroked. */
void pdf_parse_wrap_shapes(PDF *p, pdf_textflow *tf, const pdf_fit_options *fit);
/* With wrap shapes every line keeps its first spacing: warning 2281 when
 * an option list asked for fixedleading=false. */
void pdf_force_fixedleading(PDF *p, const pdf_textflow *tf);
/* Carries the shapes into another coordinate system. */
void pdf_transform_wrap_shapes(pdf_textflow *tf, const pdc_matrix *M);
/* The free segments [x0, x1] of the strip of a line around (or, with
 * inversefill, inside) the wrap shapes, each at least gap wide.  base is
 * the baseline, spacing the line's spacing, to its scaled text options. */
std::vector<std::pair<double, double>> pdf_wrap_segments(PDF *p, const pdf_textflow *tf,
                                                         double base, double spacing,
                                                         const pdf_text_options *to,
                                                         double x0, double x1, double gap);
/* A rectangle of a matchbox placed during the fit as a temporary shape,
 * and the removal of those shapes. */
void pdf_insert_wrap_tmpbox(pdf_textflow *tf, const pdc_rectangle *r);
void pdf_remove_wrap_tmpboxes(pdf_textflow *tf);

/* ---- matchboxes and leaders (p_textflow_mbox.cpp) ---- */
/* The matchbox and leader of an inline list: a matchbox begins or the
 * open one ends (2291, 2293 raised), a leader is recorded. */
void pdf_register_matchbox(pdf_textflow *tf, pdf_textflow_options *opts);
void pdf_register_leader(pdf_textflow *tf, pdf_textflow_options *opts);
/* The matchbox or leader event of a stored set; 0 none. */
int pdf_get_tf_mboxevent(const pdf_textflow *tf, const pdf_breakinfo &bp);
int pdf_get_tf_leaderevent(const pdf_textflow *tf, const pdf_breakinfo &bp);
/* Records the piece of matchbox n from x1 to x2 on the line at baseline
 * y: drawn (unless blind) and added to the page's matchboxes, a
 * temporary wrap shape with createwrapbox; ends: the matchbox closes. */
void pdf_place_tf_mbox(PDF *p, pdf_textflow *tf, int n, double x1, double x2, double y,
                       double spacing, const pdf_text_options *to, bool ends);
/* The width that matchbox |n| takes in the line: its boxwidth times its
 * height for the text options (with the line spacing as leading); 0
 * without a boxwidth; with no text options the boxwidth itself. */
double pdf_get_tf_mbox_boxwidth(PDF *p, const pdf_textflow *tf, int n,
                                const pdf_text_options *to, double spacing);
/* The matchbox of createlastindent behind the end of the last line. */
void pdf_draw_tf_lastindent(PDF *p, pdf_textflow *tf, pdf_mbox *mb);
/* How far matchbox |n| reaches below the baseline, less its exceedlimit. */
double pdf_get_tf_mbox_depth(PDF *p, const pdf_textflow *tf, int n,
                             const pdf_text_options *to, double spacing);
/* Draws leader n between x1 and x2 at baseline y. */
void pdf_place_tf_leader(PDF *p, pdf_textflow *tf, int n, double x1, double x2, double y,
                         const pdf_text_options *to);

/* ---- rich text of annotations (p_textflow_richtext.cpp) ---- */
/* the rich text of the Textflow that the option list names */
std::string pdf_create_annot_richtext(PDF *p, const char *optlist);

/* ---- boxed text (p_textflow_boxed.cpp) ---- */
int pdf__show_boxed(PDF *p, const char *text, int len, double left, double bottom,
                    double width, double height, const char *hmode, const char *feature);

#endif
