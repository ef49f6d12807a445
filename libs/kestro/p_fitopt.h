/* Fit options shared by every placing function (text lines, Textflows,
 * images, templates, imported pages, block filling): the record, its
 * defaults, its filling from a parsed option list, the position values and
 * the fit-result record of a text line (p_fitopt.cpp). */
#ifndef P_FITOPT_H
#define P_FITOPT_H

#include "p_color.h"
#include "p_intern.h"
#include "pc_geom.h"

struct pdf_mbox;          /* matchbox record of the graphics module */
struct pdf_text_options;

/* One leader: a short text repeated between the box edge and the text. */
struct pdf_leader {
    char *text;                   /* owned */
    int textisutf8;
    double yposition;             /* length or negative font-height code */
    int alignment[2];             /* before and after the text */
    int font;                     /* -1: the text's font */
    double fontsize;              /* 0: the text's size */
    pdf_coloropt fillcolor;       /* type 0 (none): the text's colour */
};

/* The text drawn once more, offset and in another colour, beneath it. */
struct pdf_shadow {
    double offset[2];             /* PDF_SHADOW_AUTO: 5% of the font size */
    int offset_pc[2];             /* the offsets are fractions of the font size */
    pdf_coloropt fillcolor;
    pdf_coloropt savedcolor;      /* the text's own colour during the shadow */
    int gstate;
};
#define PDF_SHADOW_AUTO 1000000.0

/* Text along a path object. */
struct pdf_textpath {
    int path;
    pdc_resopt *options;          /* the nested list (call's temporary memory) */
};

/* Results of one fitted or measured text line, in default coordinates. */
#define PDF_SCRIPT_COUNT 130
struct pdf_fitresults {
    int errorpolicy;
    int logicalonly;
    double startx, starty, endx, endy;
    double writingdirx, writingdiry;
    double perpendiculardirx, perpendiculardiry;
    double scalex, scaley;
    double angle;
    double width, height;
    double boxwidth, boxheight;
    double ascender, capheight, xheight, descender;
    int replacedchars;
    int unknownchars;
    int righttoleft;
    int scriptcount[PDF_SCRIPT_COUNT];
};

/* what a fit-option record serves (pdf_fit_options.kind) */
enum pdf_fitkind {
    fit_blockfill = 1,        /* "refpoint" is read */
    fit_xobject = 2,          /* image, template or imported page */
    fit_textline = 4,
    fit_textflow = 8
};

/* bits of pdf_fit_options.mask and .pcmask */
enum pdf_fitmask {
    fit_boxsize = 1,
    fit_fitmethod = 2,
    fit_margin = 4,
    fit_shrinklimit = 8,
    fit_position = 16,
    fit_orientate = 32,
    fit_rotate = 64,
    fit_matchbox = 128,
    fit_alignchar = 256,
    fit_stamp = 512,
    fit_verticalalign = 1024,
    fit_rightindent = 2048,
    fit_linespreadlimit = 4096,
    fit_firstlinedist = 8192,
    fit_lastlinedist = 16384,
    fit_minfontsize = 32768,
    fit_mingapwidth = 65536,
    fit_maxlines = 131072,
    fit_returnatmark = 262144,
    fit_gstate = 524288,
    fit_refpoint = 1048576
};

/* "auto" in the x position until the text-line fit resolves it */
#define PDF_POS_AUTO (-1000.0)

struct pdf_fit_options {
    int blind;
    double boxsize[2];
    int fitmethod;                /* pdc_fitmethod */
    int kind;                     /* pdf_fitkind bits */
    double margin[2];
    int mask;                     /* pdf_fitmask bits of the options given */
    int pcmask;                   /* values given as percentages */
    double shrinklimit;           /* fraction */
    double position[2];           /* percent of the box */
    int orientate;                /* 0, 90, 180, 270 */
    double refpoint[2];
    double rotate;                /* degrees */
    int showborder;
    pdf_mbox *matchbox;           /* owned */
    int alignchar;                /* 16-bit Unicode value, 0 none */
    int stamp;                    /* 0 none, 1 ll2ur, -1 ul2lr */
    pdf_leader *leader;           /* owned */
    pdf_shadow *shadow;           /* owned */
    pdf_textpath *textpath;       /* owned */

    /* Textflow fields: defaults only in a Textflow record */
    int rewind;
    double fontscale;
    int showtabs;
    char *wrap;                   /* owned, the option list unparsed */
    int verticalalign;
    double rightindent;
    double linespreadlimit;
    double firstlinedist;
    double lastlinedist;
    double minfontsize;
    double mingapwidth;
    int maxlines;
    int returnatmark;
    int gstate;
    int createfittext;
    int keeptrailingwhitespace;
    void *exchangefillcolors;     /* owned colour list */
    int n_exchangefillcolors;
    void *exchangestrokecolors;   /* owned colour list */
    int n_exchangestrokecolors;
};

/* Keyword lists of the fit options. */
extern const pdc_keyconn pdf_fitmethod_keylist[];
extern const pdc_keyconn pdf_orientate_keylist[];
extern const pdc_keyconn pdf_position_keylist[];
extern const pdc_keyconn pdf_stampdir_keylist[];
extern const pdc_keyconn pdf_charname_keylist[];
extern const pdc_keyconn pdf_showtabs_keylist[];
extern const pdc_keyconn pdf_verticalalign_keylist[];
extern const pdc_keyconn pdf_firstline_keylist[];
extern const pdc_keyconn pdf_lastline_keylist[];
extern const pdc_keyconn pdf_yposition_keylist[];
extern const pdc_keyconn pdf_leader_alignment_keylist[];
extern const pdc_keyconn pdf_offset_keylist[];
extern const pdc_keyconn pdf_fontsize_keylist[];

/* Option tables of the nested lists of a text line. */
extern const pdc_defopt pdf_leader_options[];
extern const pdc_defopt pdf_shadow_options[];
extern const pdc_defopt pdf_pathtext_options[];

/* The fit options of the text-line option table (15 rows), for tables
 * that embed them. */
#define PDF_FIT_OPTIONS_ROWS                                                       \
    {"boxsize", PDC_OT_SCALAR, 0u, 2, 2, 0.0, PDC_FLOAT_MAX, nullptr},              \
    {"margin", PDC_OT_SCALAR, 0u, 1, 2, 0.0, PDC_FLOAT_MAX, nullptr},               \
    {"shrinklimit", PDC_OT_SCALAR, PDC_OF_PERCENT | PDC_OF_PERCENTRANGE, 1, 1, 0.0, \
     100.0, nullptr},                                                              \
    {"position", PDC_OT_SCALAR, 0u, 1, 2, PDC_FLOAT_MIN, PDC_FLOAT_MAX,             \
     pdf_position_keylist},                                                        \
    {"matchbox", PDC_OT_STRING, PDC_OF_PAIRS, 1, 1, 0.0, PDC_INT_MAX, nullptr},     \
    {"blind", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                         \
    {"fitmethod", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_fitmethod_keylist},       \
    {"rotate", PDC_OT_SCALAR, 0u, 1, 1, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},     \
    {"orientate", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_orientate_keylist},       \
    {"showborder", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                    \
    {"alignchar", PDC_OT_UNICODE, 0u, 1, 1, 0.0, PDC_USHRT_MAX,                     \
     pdf_charname_keylist},                                                        \
    {"leader", PDC_OT_STRING, PDC_OF_PAIRS, 1, 1, 0.0, PDC_INT_MAX, nullptr},       \
    {"shadow", PDC_OT_STRING, PDC_OF_PAIRS, 1, 1, 0.0, PDC_INT_MAX, nullptr},       \
    {"textpath", PDC_OT_STRING, PDC_OF_PAIRS, 1, 1, 0.0, PDC_INT_MAX, nullptr},     \
    {"stamp", PDC_OT_KEYWORD, PDC_OF_PAIRS, 1, 1, 0.0, 0.0, pdf_stampdir_keylist}

/* Defaults; with textflow also the Textflow fields and fitmethod clip.
 * kind is 0 afterwards. */
void pdf_init_fit_options(PDF *p, pdc_bool textflow, pdf_fit_options *fit);

/* Fills fit from a parsed list.  cloneboxes: the placement options draw
 * warning 1430 instead of being read. */
void pdf_get_fit_options(PDF *p, pdc_bool textflow, pdc_bool cloneboxes,
                         pdf_fit_options *fit, pdc_resopt *options);

/* Releases what fit owns; safe on a record that owns nothing. */
void pdf_cleanup_fit_options(PDF *p, pdf_fit_options *fit);

/* Writes the Textflow fit options to the log. */
void pdf_logg_fit_options(PDF *p, const pdf_fit_options *fit);

/* Converts the 1 or 2 "position" values in place into two percentages. */
void pdf_set_position_values(PDF *p, double *values, int count);

/* A font-relative height code (-90000 baseline ... -10000 leading)
 * resolved for the font and size of to; lengths are returned unchanged. */
double pdf_get_font_textyextent(PDF *p, const pdf_text_options *to, double value);

/* Initialises a result record; to may be null (error policy 1). */
void pdf_init_fitresults(const pdf_text_options *to, pdf_fitresults *res);

/* Leader defaults except the text. */
void pdf_init_leader(pdf_leader *leader);

/* Builds fit->leader from the option list of "leader". */
void pdf_parse_leader_optlist(PDF *p, pdf_fit_options *fit, const char *optlist);

/* Releases a fit record when the scope ends. */
class pdf_fit_options_guard {
public:
    pdf_fit_options_guard(PDF *p, pdf_fit_options *fit) : p_(p), fit_(fit) {}
    ~pdf_fit_options_guard() { pdf_cleanup_fit_options(p_, fit_); }
    pdf_fit_options_guard(const pdf_fit_options_guard &) = delete;
    pdf_fit_options_guard &operator=(const pdf_fit_options_guard &) = delete;

private:
    PDF *p_;
    pdf_fit_options *fit_;
};

#endif
