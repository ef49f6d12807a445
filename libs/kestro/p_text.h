/* Text: the text options and the text state of each save level
 * (p_text.cpp), conversion of the caller's text into glyph-id text
 * (p_textconv.cpp), and text objects in the content stream with the simple
 * text functions (p_textout.cpp). */
#ifndef P_TEXT_H
#define P_TEXT_H

#include "p_color.h"
#include "p_font.h"
#include "p_intern.h"
#include "pc_textconv.h"

struct pdf_ppt;

/* Text-state selectors; also the bit numbers of the masks. */
enum pdf_text_selector {
    to_charspacing = 0,
    to_fillcolor = 1,
    to_font = 2,
    to_fontsize = 3,
    to_fontsize_st = 4,
    to_horizscaling = 6,
    to_italicangle = 7,
    to_fakebold = 8,
    to_decorationabove = 9,
    to_kerning = 10,
    to_shaping = 11,
    to_script = 12,
    to_language = 13,
    to_overline = 14,
    to_strikeout = 15,
    to_strokecolor = 16,
    to_strokewidth = 17,
    to_dasharray = 18,
    to_textformat = 20,
    to_textrendering = 21,
    to_textrise = 22,
    to_leading = 23,
    to_underline = 24,
    to_wordspacing = 25,
    to_underlinewidth = 26,
    to_underlineposition = 27,
    to_gstate = 28,
    to_charref = 29,
    to_escapesequence = 30,
    to_glyphcheck = 31,
    to_textx = 33,
    to_texty = 34
};

#define PDF_TO_BIT(sel) (1u << (sel))
#define PDF_TSTATE_COUNT 35      /* selectors 0..34 */
#define PDF_TEXT_MAXLEN 32763
#define PDF_TEXT_MAX_SAVE_LEVEL 28
#define PDF_FONTSIZE_UNSET (-1e18)
#define PDF_UNDERLINEPOS_AUTO 1000000.0

/* Placement flags (the low bits are the conversion status). */
#define PDF_TEXT_EMPTY       1
#define PDF_TEXT_FAILED      2
#define PDF_TEXT_MULTIFONT   4
#define PDF_TEXT_LINEBREAK   8     /* conversion: Textflow control characters */
#define PDF_TEXT_NEXTLINE    16
#define PDF_TEXT_COPIES      32
#define PDF_TEXT_YOFFSETS    64
#define PDF_TEXT_AUTOSPACE   128
#define PDF_TEXT_LASTRUN     256
#define PDF_TEXT_NODECO      512
#define PDF_TEXT_XADVANCE    1024
#define PDF_TEXT_PLACERUNS   2048
#define PDF_TEXT_NOCONTROL   16384 /* conversion: no control pairs */

/* A cluster of shaped text: the characters its glyphs were made from. */
struct pdf_textcluster {
    int text, length;               /* its characters in the layout's text */
    int rtl;                        /* from a right-to-left run */
    int actualtext;                 /* its glyphs don't read as its characters */
};

/* Description of a piece of text; copied by value between its users. */
struct pdf_text_options {
    pdf_coloropt fillcolor;
    pdf_coloropt strokecolor;
    double charspacing;
    double charspacing_pc;
    int font;
    double fontsize;
    double fontsize_pc;
    int fontsize_st;
    int errorpolicy;
    double horizscaling;
    double italicangle;
    int fakebold;
    int decorationabove;
    int kerning;
    int shaping;
    pdc_byte features[10];          /* 80 feature bits */
    int script;
    int language;
    pdc_uint32 mask;
    pdc_uint32 pcmask;
    pdc_uint32 fontmask;
    int overline;
    int strikeout;
    double strokewidth;
    double dasharray[2];
    const char *text;
    int textlen;
    int textformat;
    int textrendering;
    double textrise;
    double textrise_pc;
    double leading;
    double leading_pc;
    int underline;
    double wordspacing;
    double wordspacing_pc;
    double underlinewidth;
    double underlineposition;
    int gstate;
    double *xadvancelist;
    int nxadvancelist;
    double *yadvancelist;
    int nyadvancelist;
    /* shaped text line: per unit of the glyph-id text its cluster (-1 none),
     * the clusters and their characters; owned by the layout */
    int *clusterlist;
    int nclusterlist;
    const pdf_textcluster *clusters;
    const pdc_ushort *clustertext;
    const char *link;
    const char *linktype;
    int charref;
    int escapesequence;
    int glyphcheck;
};

/* The text state of one save level. */
struct pdf_tstate {
    int written;
    int tzknown;
    pdc_uint32 mask;
    int font;
    int textrendering;
    double fontsize;
    double leading;
    double charspacing;
    double wordspacing;
    double horizscaling;
    double italicangle;
    int fakebold;
    double textrise;
    double strokewidth;
    double underlinewidth;
    double underlineposition;
    int decorationabove;
    int newpos;
    double tx, ty;
    double refx, refy;
    double linex;
    double lmx, lmy;
};

/* The text stack of one drawing state: one level per save level. */
struct pdf_text_stack {
    pdf_tstate levels[PDF_TEXT_MAX_SAVE_LEVEL];
    pdf_text_options currto;
};

/* The text module's state. */
struct pdf_text_state {
    pdc_bool in_text;               /* a text object is open */
    /* values set while no drawing state exists */
    double objvalues[PDF_TSTATE_COUNT];
    pdc_ushort *gidtext;            /* scratch glyph-id text */
    int gidcapacity;
    pdc_ushort *unitext;            /* scratch UTF-16 text */
    int unicapacity;
};

void pdf_init_text_state(PDF *p);
void pdf_cleanup_text_state(PDF *p);

/* ---- text state (p_text.cpp) ---- */
void pdf_init_tstate(PDF *p);
void pdf_cleanup_page_tstate(PDF *p, pdf_ppt *ppt);
void pdf_save_tstate(PDF *p);
void pdf_restore_currto(PDF *p);
void pdf_reset_tstate(PDF *p);
void pdf_set_tstate(PDF *p, double value, int sel);
double pdf_get_tstate(PDF *p, int sel);
pdf_tstate *pdf_get_curr_tstate(PDF *p);   /* null without a drawing state */
pdf_text_options *pdf_get_currto(PDF *p);  /* null without a drawing state */
void pdf_init_text_options(PDF *p, pdf_text_options *to);
void pdf_set_text_options(PDF *p, pdf_text_options *to);
int pdf_calculate_text_options(PDF *p, pdf_text_options *to, pdc_bool all, double scale,
                               double minfontsize, double reference);
void pdf_set_to_mask(PDF *p, pdf_text_options *to);
void pdf_reset_advancelists(pdf_text_options *to);
/* the text-option group of the option tables that place text */
extern const pdc_defopt pdf_text_option_group[];
#define PDF_TEXT_OPTION_COUNT 33
void pdf_get_text_options(PDF *p, pdf_text_options *to, pdc_resopt *resopts);
double pdf_get_ydirection(PDF *p);

/* ---- conversion (p_textconv.cpp) ---- */
int pdf_get_input_textformat(pdf_font *font, const char *text, int len,
                             const pdf_text_options *to, pdc_bool *hasbom);
/* stats, when not null, is a pdf_fitresults whose character counts and
 * script counts the conversion adds to */
int pdf_convert_textstring(PDF *p, const char *text, int len, int flags,
                           const pdf_text_options *to, void *stats, pdc_ushort **gidtext,
                           int *gidlen, pdc_bool verbose);
pdc_ushort *pdf_gid2unicodetext(PDF *p, pdf_font *font, const pdc_ushort *gidtext,
                                int *len);
int pdf_get_approximate_gidlist(PDF *p, pdf_font *font, int uv, int *uvlist, int *gidlist);

/* ---- output (p_textout.cpp) ---- */
void pdf_begin_text(PDF *p);
void pdf_end_text(PDF *p);
void pdf_place_text(PDF *p, pdc_ushort *gidtext, int first, int last, int flags,
                    pdf_text_options *to, double width, double height);
double pdf_calculate_textsize(PDF *p, pdc_ushort *gidtext, int first, int last, int flags,
                              pdf_text_options *to, double *height);
double pdf_calculate_glyphwidth(PDF *p, int gid, pdf_text_options *to);
double pdf_get_kern_shift(PDF *p, int gid1, int gid2, pdf_text_options *to);
double pdf_trim_textwidth(double width, pdf_text_options *to);
/* width (and, for vertical writing, height) of glyphs first..last, also of
 * a text with fallback-font runs */
double pdf_measure_gidtext(PDF *p, pdc_ushort *gidtext, int first, int last, int flags,
                           pdf_text_options *to, double *height);

/* ---- shaping of a text line (complex scripts) ---- */
struct pdf_fitresults;
/* Lays out the glyph-id text of a text line (or of a Textflow chunk with
 * flags PDF_SHAPE_TEXTFLOW) whose text options ask for shaping
 * (p_shape.cpp): replaces *gidtext and *gidlen by the shaped glyphs in
 * visual order (owned by the layout until pdf_end_textline_shaping), points
 * the options' advance lists at their x adjustments and y offsets, and sets
 * righttoleft of results (may be null).  Returns the paragraph direction, 0
 * left to right, 1 right to left, or -1 with the error pending. */
int pdf_shape_textline(PDF *p, pdf_text_options *to, pdc_ushort **gidtext, int *gidlen,
                       int flags, pdf_fitresults *results);
/* Releases the layout of the last pdf_shape_textline and clears the
 * options' advance lists. */
void pdf_end_textline_shaping(PDF *p, pdf_text_options *to);
void pdf_get_bold_delta(PDF *p, double *delta, int copy, double fontsize);

/* ---- the simple text interface ---- */
void pdf__setfont(PDF *p, int font, double fontsize);
void pdf__set_text_pos(PDF *p, double x, double y);
void pdf__show_text(PDF *p, const char *text, int len, pdc_bool nextline);
void pdf__xshow(PDF *p, const char *text, int len, const double *xadvancelist);
double pdf__stringwidth(PDF *p, const char *text, int len, int font, double fontsize);

#endif
