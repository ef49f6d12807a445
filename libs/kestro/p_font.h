/* Font slots and the font list, font loading with its options and cache,
 * glyph, code and Unicode mapping, and the font objects of the PDF
 * (p_font.cpp, p_font_load.cpp, p_font_map.cpp, p_font_write.cpp). */
#ifndef P_FONT_H
#define P_FONT_H

#include "ft_font.h"
#include "p_intern.h"
#include "pc_container.h"
#include "pc_pdfout.h"
#include "pc_textconv.h"

/* The font-loading options; optmask bits tell which were given. */
struct pdf_font_options {
    pdc_bool embedding;
    char *encoding;
    int origin;
    char *fontname;
    int fontstyle;                 /* 0 normal, 1 bold, 2 italic, 3 bolditalic */
    int errorpolicy;
    pdc_uint32 optmask;
    int monospace;
    int ascender, descender, capheight, xheight, linegap;
    pdc_bool keepfont;
    pdc_bool auxiliary;
    pdc_bool dropcorewidths;
    pdc_bool autocidfont;
    pdc_bool unicodemap;
    pdc_bool autosubsetting;
    double subsetlimit;
    double subsetminsize;
    pdc_bool subsetting;
    pdc_bool readkerning;
    pdc_bool readfeatures;
    pdc_bool readshaping;
    pdc_bool embedopentype;
    pdc_bool optimizeinvisible;
    pdc_bool skipposttable;
    pdc_bool keepnative;
    pdc_bool vertical;
    int replacementchar;           /* -1: not given */
    char **initialsubset;
    int ninitialsubset;
    char **fallbackfonts;
    int nfallbackfonts;
    char *metadata;
};

/* optmask bits */
#define FO_AUTOCIDFONT     0x1
#define FO_AUTOSUBSETTING  0x2
#define FO_EMBEDDING       0x4
#define FO_ENCODING        0x8
#define FO_FONTNAME        0x10
#define FO_FONTSTYLE       0x20
#define FO_KERNING         0x40
#define FO_READFEATURES    0x80
#define FO_READSHAPING     0x100
#define FO_MONOSPACE       0x200
#define FO_SUBSETLIMIT     0x400
#define FO_SUBSETMINSIZE   0x800
#define FO_SUBSETTING      0x1000
#define FO_UNICODEMAP      0x2000
#define FO_EMBEDOPENTYPE   0x4000
#define FO_OPTIMIZEINVISIBLE 0x8000
#define FO_SKIPPOSTTABLE   0x10000
#define FO_VERTICAL        0x20000
#define FO_KEEPFONT        0x40000
#define FO_KEEPNATIVE      0x80000
#define FO_REPLACEMENTCHAR 0x100000
#define FO_ASCENDER        0x200000
#define FO_DESCENDER       0x400000
#define FO_CAPHEIGHT       0x800000
#define FO_XHEIGHT         0x1000000
#define FO_LINEGAP         0x2000000

/* status bits of a slot */
#define FONT_INUSE         1
#define FONT_KEEP          2
#define FONT_USED_DOC      4
#define FONT_USED_PAGE     8
#define FONT_VISIBLE       32
#define FONT_HASCOPIES     64
#define FONT_ISCOPY        128
#define FONT_AUXILIARY     256
#define FONT_INITSUBSET    512

/* ownflags bits */
#define FONT_OWN_CHARCLASSES 2
#define FONT_OWN_FALLBACKS   4
#define FONT_OWN_FORCEDCHARS 8
#define FONT_OWN_USEDGIDS    16
#define FONT_OWN_WINANSIMAP  32
#define FONT_OWN_OUTCODEGIDS 64
#define FONT_OWN_ICUFONT     128
#define FONT_OWN_METADATA    256
#define FONT_OWN_GSUBDATA    512
#define FONT_OWN_GSUB        1024
#define FONT_OWN_TEXTUVS     2048
#define FONT_OWN_SHAPEDTEXTS 4096

/* faked bits */
#define FONT_FAKED_ASCENDER  1
#define FONT_FAKED_DESCENDER 2
#define FONT_FAKED_CAPHEIGHT 4
#define FONT_FAKED_XHEIGHT   8
#define FONT_FAKED_LINEGAP   16
#define FONT_FAKED_ITALIC    256
#define FONT_FAKED_BOLD      512

/* fallback-font flags */
#define FONT_FB_RELSIZE 8
#define FONT_FB_RELRISE 0x400000

struct pdf_fallback {
    int font;
    double fontsize;
    double textrise;
    int flags;
};

struct pdf_forcedchar {
    int fallback;
    int unicode;
    int gid;
    const char *glyphname;          /* borrowed from the fallback font */
};

struct pdf_font {
    fnt_font ft;
    pdf_font_options opt;
    int errorpolicy;
    pdc_uint32 status;
    pdc_uint32 ownflags;
    char *apiname;
    char *metricsfilename;
    pdc_id obj_id;
    int cffcidconvert;
    int hassubsettag;
    int cidfont;
    int unicodefont;
    int cffoffset, cfflength;
    void *t3font;
    char *encodingname;
    int codepage;
    int codesize;
    int isstdlatin;
    char *outcmapname;
    int isunicmap;
    int isidentitycmap;
    int iscodecmap;
    int supplement;
    void *charclasses;
    int ncharclasses, charclasscapacity;
    pdc_uint32 faked;
    pdc_ushort spacegid, nbspgid, shygid, periodgid;
    pdc_char_callback charcallback;
    pdf_fallback *fallbacks;
    int nfallbacks;
    pdf_forcedchar *forcedchars;
    int nforcedchars;
    int lastcode;
    int nextcopy;
    int nusable;
    int nused;
    pdc_byte *usedgids;
    /* per glyph, the code point the text used where it is not the font's
     * own value of the glyph (0: none); null until one differs */
    pdc_uint32 *textuvs;
    /* per glyph without a value of its own (none, private-use, a
     * presentation form), the characters shaped text formed it from: a
     * pdf_shaped_texts of p_font_map.cpp, null until one is noted */
    void *shapedtexts;
    pdc_byte *winansimap;
    pdc_ushort *outcodegids;
    int mincode, maxcode;
    pdc_byte *gsubdata;
    int gsublen;
    void *gsub;
    void *icufont;
    void *metadata;
};
using pdf_font_s = pdf_font;

struct pdf_font_state {
    pdc_vtr *fonts;                 /* of pdf_font; null until first use */
    int fonts_number;
    pdc_id pdfdocencid;             /* PDC_BAD_ID: none */
    pdc_bool pdfdocencwritten;
    pdf_font_options *curroptions;  /* the default font options */
    pdc_bool hostfonts_disabled;
};

extern const pdc_keyconn pdf_fontstyle_pdfkeylist[];

/* The rows of the font-loading options, for the option tables that embed
 * them (font loading, fallback fonts, text lines, leaders). */
#define PDF_FONT_LOAD_OPTIONS_NOKERNING                                                               \
    {"encoding", PDC_OT_STRING, 0u, 1, 1, 0.0, 127.0, nullptr},                             \
    {"fontname", PDC_OT_STRING, 0x1000000u, 1, 1, 1.0, 128.0, nullptr},                     \
    {"autocidfont", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                           \
    {"autosubsetting", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                        \
    {"keepfont", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                              \
    {"embedding", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                             \
    {"fontstyle", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_fontstyle_pdfkeylist},            \
    {"fontwarning", PDC_OT_BOOLEAN, 0x80000000u, 1, 1, 0.0, 0.0, nullptr},                  \
    {"monospace", PDC_OT_INTEGER, 0u, 1, 1, 1.0, 2048.0, nullptr},                          \
    {"ascender", PDC_OT_INTEGER, 0u, 1, 1, -2048.0, 2048.0, nullptr},                       \
    {"descender", PDC_OT_INTEGER, 0u, 1, 1, -2048.0, 2048.0, nullptr},                      \
    {"capheight", PDC_OT_INTEGER, 0u, 1, 1, -2048.0, 2048.0, nullptr},                      \
    {"xheight", PDC_OT_INTEGER, 0u, 1, 1, -2048.0, 2048.0, nullptr},                        \
    {"linegap", PDC_OT_INTEGER, 0u, 1, 1, -2048.0, 2048.0, nullptr},                        \
    {"subsetlimit", PDC_OT_DOUBLE, 0x200000u, 1, 1, 0.0, 100.0, nullptr},                   \
    {"subsetminsize", PDC_OT_DOUBLE, 0u, 1, 1, 0.0, PDC_FLOAT_MAX, nullptr},                \
    {"subsetting", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                            \
    {"unicodemap", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                            \
    {"embedopentype", PDC_OT_BOOLEAN, 0x10000u, 1, 1, 0.0, 0.0, nullptr},                   \
    {"optimizeinvisible", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                     \
    {"skipposttable", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                         \
    {"keepnative", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                            \
    {"dropcorewidths", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                        \
    {"vertical", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                              \
    {"replacementchar", PDC_OT_UNICODE, 0u, 1, 1, 0.0, 1114111.0, nullptr},                 \
    {"initialsubset", PDC_OT_STRING, 0u, 1, 65535, 0.0, PDC_INT_MAX, nullptr},              \
    {"metadata", PDC_OT_STRING, 0x4000u, 1, 1, 0.0, PDC_INT_MAX, nullptr},                  \
    {"readkerning", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                           \
    {"readfeatures", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},                          \
    {"readshaping", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr}

#define PDF_FONT_KERNING_OPTION {"kerning", PDC_OT_BOOLEAN, 0x400u, 1, 1, 0.0, 0.0, nullptr}

#define PDF_FONT_LOAD_OPTIONS PDF_FONT_LOAD_OPTIONS_NOKERNING, PDF_FONT_KERNING_OPTION


/* ---- slots and the list ---- */
void pdf_init_fonts(PDF *p);
void pdf_cleanup_fonts(PDF *p);
int pdf_find_font_nextslot(PDF *p);
int pdf_insert_font(PDF *p, pdf_font *font);
pdf_font *pdf_get_font(PDF *p, int font);
pdc_bool pdf_isvalid_font(PDF *p, int font);
int pdf_isused_font(PDF *p, pdf_font *font);
/* whether a font loaded with the encoding "builtin" takes text as it is:
 * one byte per code that reaches its glyphs */
pdc_bool pdf_isusable_builtin_font(PDF *p, pdf_font *font);
void pdf_init_font(PDF *p, pdf_font *font, pdf_font_options *fo);
void pdf_cleanup_font(PDF *p, pdf_font *font);
void pdf__close_font(PDF *p, int font);
void pdf_reset_fonts(PDF *p);
int pdf_get_font_count(PDF *p);

/* ---- loading ---- */
int pdf__load_font(PDF *p, const char *fontname, int len, const char *encoding,
                   const char *optlist);
int pdf_load_font_internal(PDF *p, pdf_font_options *fo);
void pdf_init_font_options(PDF *p, pdf_font_options *fo);
void pdf_cleanup_font_options(PDF *p, pdf_font_options *fo);
void pdf_cleanup_font_curroptions(PDF *p);
void pdf_get_font_options(PDF *p, pdf_font_options *fo, pdc_resopt *resopts);
void pdf_parse_font_options(PDF *p, const char *optlist);
double pdf_get_font_option_default(PDF *p, const char *key);
int pdf_get_font_fromcache(PDF *p, pdf_font *font);
pdc_bool pdf_check_font_embedding(PDF *p, pdf_font *font, const char *fontname);
int pdf_get_metrics_core(PDF *p, pdf_font *font, const char *fontname,
                         const char *outfilename, int enc, pdc_bool checktimes);
const char *pdf_get_fontname_core(pdf_font *font, const char *fontname, pdc_bool checktimes);
void pdf_prepare_font(PDF *p, pdf_font *font);
/* Hook of the font-file readers (TrueType, OpenType, Type 1 with AFM or
 * PFM, host fonts; stand-in in p_hooks.cpp): -1 when no reader holds the
 * font, 0 failure with the message set, 1 read. */
int pdf_get_metrics_fontfile(PDF *p, pdf_font *font, const char *fontname, int enc);
/* A TrueType or OpenType font image kept in the slot, read into it; the
 * font-flag result, 0 with the message set. */
int pdf_get_metrics_tt(PDF *p, pdf_font *font, const char *fontname, int enc,
                       const char *filename);

/* ---- mapping ---- */
pdc_bool pdf_prepare_simple_font(PDF *p, pdf_font *font);
/* The glyph of a CID of a CID font: through the CID -> glyph table where
 * the font's CIDs are not its glyph ids. */
int pdf_cid2gid(const pdf_font *font, int cid);
void pdf_optimize_output_encoding(PDF *p, pdf_font *font);
/* Whether the optimised output of 8-bit encoding enc would be one of the
 * standard Latin encodings (WinAnsi, MacRoman, PDFDocEncoding), judged
 * before the font's codes are made. */
pdc_bool pdf_is_stdlatin_encoding(PDF *p, pdf_font *font, int enc);
pdc_bool pdf_make_fontflag(PDF *p, pdf_font *font);
pdc_bool pdf_create_usedgids(PDF *p, pdf_font *font);
void pdf_logg_font_mappings(PDF *p, pdf_font *font);
int pdf_unicode2gid(PDF *p, pdf_font *font, int uv, int flags);
int pdf_gid2unicode(PDF *p, pdf_font *font, int gid);
int pdf_unicode2code(PDF *p, pdf_font *font, int uv);
int pdf_code2unicode(void *context, int code);
int pdf_glyphname2unicode(void *context, const char *glyphname);
int pdf_code2uvlist(PDF *p, pdf_font *font, int gid, pdc_ushort *uvlist, pdc_bool logg);
int pdf_get_enforce_unicode(pdf_font *font, int uv, int *gid);
int pdf_find_fallback_font(PDF *p, pdf_font *font, int uv, int *gid);
int pdf_register_bytecode(PDF *p, int font, int gid);
int pdf_copy_simple_font(PDF *p, pdf_font *master, int enc);
pdc_bool pdf_get_unicodeval(PDF *p, pdf_font *font, const char *text, int *uv);
pdc_bool pdf_get_unicoderange(PDF *p, pdf_font *font, const char *text, int *first, int *last);
void pdf_set_gidbit(PDF *p, pdf_font *font, int uv, pdc_bool logg);
void pdf_note_text_unicode(PDF *p, pdf_font *font, int gid, int uv);
/* Shaped text formed glyph gid from the characters units[0..n): the
 * glyph's ToUnicode entry says so when the font has no value of its own for
 * it and the document gave it none yet. */
void pdf_note_shaped_text(PDF *p, pdf_font *font, int gid, const pdc_ushort *units, int n);
/* whether the glyph has a Unicode value of its own or one the text gave it */
pdc_bool pdf_glyph_has_own_text(PDF *p, pdf_font *font, int gid);
void pdf_cleanup_shaped_texts(PDF *p, pdf_font *font);
/* the code point a glyph of the text stands for: the one the text used */
int pdf_text_unicode(PDF *p, pdf_font *font, int gid);
pdc_bool pdf_font_get_is_faked(pdf_font *font, pdc_uint32 mask);
double pdf_font_get_metrics_value(int value);
const char *pdf_get_encoding_name(PDF *p, int enc, pdf_font *font);
const char *pdf_get_pdf_fontname(pdf_font *font);
/* the metadata stream of an embedded font program; -1 without a packet */
pdc_id pdf_write_font_metadata(PDF *p, pdf_font *font);
int pdf_font_get_encoding(PDF *p, pdf_font *font, int *codepage);

/* ---- writing ---- */
void pdf_mark_page_font(PDF *p, int font);
/* marks a font used in the document and on the current page (text output) */
void pdf_mark_font_used(PDF *p, int font, pdc_bool visible);
int pdf_get_page_fonts(PDF *p, int *list, int capacity);
void pdf_write_page_fonts(PDF *p);
void pdf_write_doc_fonts(PDF *p);
pdc_bool pdf_handle_cidfont(PDF *p, const char *fontname, const char *encoding, int enc,
                            pdf_font *font, int *o_slot, int *o_enc);
void pdf_set_nokeepnative(PDF *p, pdf_font *font);
void pdf_put_cidglyph_widths(PDF *p, pdf_font *font);
void pdf_put_ttglyph_widths(PDF *p, pdf_font *font);
/* Rebuilds a TrueType or CFF program before it is embedded (subset, CID
 * conversion, one cmap subtable, widths); 1 when the font was subset and
 * took its subset name.  Raises 7071 for a corrupt program and 2990 for a
 * CID conversion of a font with accented endchar glyphs. */
int pdf_prepare_ttfont(PDF *p, pdf_font *font);

/* ---- information ---- */
double pdf__info_font(PDF *p, int font, const char *keyword, const char *optlist);
/* the font of the current text state: 3 encoding, 4 name, 5 style; 9 monospace */
const char *pdf_get_font_char_option(PDF *p, int item);
double pdf_get_font_float_option(PDF *p, int item);
/* one slot of a user-defined 8-bit encoding (created on first use) */
void pdf__encoding_set_char(PDF *p, const char *encoding, int slot, const char *glyphname,
                            int uv);
double pdf_get_font_metric(PDF *p, int font, const char *key);
pdc_bool pdf_get_font_is_faked(PDF *p, int font, int mask);

/* ---- hypertext encoding ---- */
/* The encoding of a hypertext encoding name: unicode (also for a Unicode
 * CMap), cid with the CMap handle in *codepage for another predefined
 * CMap, an 8-bit encoding, or -9 with 2640 set (raised with verbose). */
int pdf_get_hypertextencoding(PDF *p, const char *encoding, int *codepage,
                              pdc_bool verbose);
/* the document's hypertext encoding, resolved from "auto" on first use */
int pdf_get_hypertextencoding_param(PDF *p, int *codepage);
/* handle of a predefined CMap loaded onto the CMap stack; -1 for no name
 * or Identity, and when it can't be loaded (raised with verbose) */
int pdf_get_cmaphandle(PDF *p, const char *cmapname, pdc_bool verbose);

#endif
