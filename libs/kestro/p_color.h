/* Colour spaces of the document, colour state of the drawing state, colour
 * setting, colour option lists and named colours, spot colours, ICC
 * profiles and output intents, and the colour module's state. */
#ifndef P_COLOR_H
#define P_COLOR_H

#include <array>
#include <map>
#include <string>
#include <vector>

#include "p_gstate.h"
#include "p_document.h"
#include "p_intern.h"
#include "pc_geom.h"
#include "pc_pdfout.h"

/* colour-space kinds (3 and 4 are not used) */
enum pdf_colorspacetype {
    DeviceGray = 0,
    DeviceRGB = 1,
    DeviceCMYK = 2,
    Lab = 5,
    ICCBased = 6,
    Indexed = 7,
    PatternCS = 8,
    Separation = 9
};

/* colour-type codes of colour options and PDF_setcolor */
enum pdf_colortype {
    color_none = 0,
    color_gray = 1,
    color_rgb = 2,
    color_cmyk = 3,
    color_spotname = 4,
    color_spot = 5,
    color_pattern = 6,
    color_iccbasedgray = 7,
    color_iccbasedrgb = 8,
    color_iccbasedcmyk = 9,
    color_lab = 10
};
#define PDF_COLORTYPE_MAX 11

/* fill/stroke selector */
enum { pdf_fill = 1, pdf_stroke = 2, pdf_fillstroke = 3 };

extern const pdc_keyconn pdf_colortype_keylist[];
extern const pdc_keyconn pdf_colorcomp_keylist[];
extern const pdc_keyconn pdf_fstype_keylist[];

/* a colour value: space index and four components; Pattern keeps the
 * pattern handle in val[0] */
struct pdf_color {
    int cs;
    double val[4];
};

/* one record of the document's colour-space list */
struct pdf_colorspace {
    int type = DeviceGray;
    int word = 0;                  /* Lab: illuminant; ICCBased: profile;
                                      Indexed, Pattern: base (-1 none) */
    std::string name;              /* Separation: spot name (UTF-8) */
    /* Indexed */
    std::vector<unsigned char> palette;
    bool palette_written = false;
    int palette_size = 0;
    pdc_id palette_id = PDC_BAD_ID;
    /* Separation */
    pdf_color alternate{0, {0, 0, 0, 0}};

    pdc_id obj_id = PDC_BAD_ID;
    bool used_on_current_page = false;
    bool written = false;          /* object written */
};

/* one level of the colour state */
struct pdf_cstate {
    pdf_color fill;
    pdf_color stroke;
};

/* a parsed colour option */
struct pdf_coloropt {
    char name[64];
    int type;
    double value[4];
};

/* Lab illuminants */
struct pdf_illuminant {
    const char *name;
    double X, Z;
    double amin, amax, bmin, bmax;
};
extern const pdf_illuminant pdf_illuminantlist[];

/* a row of a sorted named-colour table (SVG names, colour books) */
struct pdf_spotcolor_entry {
    const char *name;
    unsigned char c[4];
};

struct pdf_cstate_levels {
    bool valid = false;
    int page = 0;                       /* page the levels belong to */
    std::array<pdf_cstate, PDF_MAX_SAVE_LEVEL> levels{};
};

/* one loaded ICC profile; record 0 is the output intent */
struct pdf_iccprofile {
    std::string condition;              /* output condition */
    std::string name;                   /* loaded name; output intent: identifier */
    std::string description;            /* UTF-8 */
    std::string registry;
    int info = 0;                       /* 0 none, 1 condition, 3 description */
    int components = 0;
    std::vector<double> ranges;
    pdc_id obj_id = PDC_BAD_ID;
    bool written = false;
    unsigned char version[3] = {0, 0, 0};
    unsigned char id[16] = {};
    bool has_id = false;
    bool in_use = false;                /* record holds a profile or intent */
    /* the profile bytes, only while the profile is loaded and written */
    const unsigned char *data_while_loading = nullptr;
    size_t length_while_loading = 0;
};

/* The colour state of a library object: the colour settings of the
 * parameters, and the colour-space list, the colour states of the drawing
 * states and the ICC profiles of the current document (renewed when a new
 * document begins). */
struct pdf_colorbook;
/* the colour books spot colours are looked up in */
struct pdf_colorbooks {
    const pdf_colorbook *hks_cmyk;
    const pdf_colorbook *hks_lab;
    const pdf_colorbook *pantone_lab;
    const pdf_colorbook *pantone_goe;
};

struct pdf_color_state {
    int renderingintent = 0;            /* parameter "renderingintent" */
    pdc_bool preserveoldpantonenames = pdc_false;
    pdc_bool spotcolorlookup = pdc_true;
    bool own_books = false;             /* books replaced, else the built-in ones */
    pdf_colorbooks books{};

    int doc = -1;                       /* document counter the list belongs to */
    bool pending_init = true;
    bool default_color = false;         /* setting the library's default colour */
    std::vector<pdf_colorspace> cs;
    std::map<const void *, pdf_cstate_levels> cstates;
    /* the entry looked up last (map entries stay where they are) */
    const void *last_key = nullptr;
    pdf_cstate_levels *last_levels = nullptr;
    int iccbased[3] = {-1, -1, -1};     /* colour-space indices */
    int defaults[3] = {-1, -1, -1};     /* profile handles */
    int outprof_state = -1;
    std::vector<pdf_iccprofile> profiles;
    /* the metadata option's packet while PDF_load_iccprofile runs; written
     * with the profile stream (owned by the loader) */
    struct pdc_xmp *loading_metadata = nullptr;
    pdc_id copied_oi[2] = {PDC_BAD_ID, PDC_BAD_ID};   /* imported intents: PDF/A, PDF/X */
};

void pdf_init_color_state(PDF *p);
void pdf_cleanup_color_state(PDF *p);
/* the state, its document part renewed first when the document changed */
pdf_color_state &pdf_colors(PDF *p);
void pdf_register_icc_handle_check(PDF *p);

/* ---- colour-space list (p_color.cpp) ---- */
void pdf_init_colorspaces(PDF *p);
void pdf_cleanup_colorspaces(PDF *p);
int pdf_add_colorspace(PDF *p, const pdf_colorspace &cs, pdc_bool mark);
int pdf_color_components(PDF *p, int index);
void pdf_write_colorspace(PDF *p, int index, pdc_bool direct);
void pdf_write_colormap(PDF *p, int index);
void pdf_write_doc_colorspaces(PDF *p);
void pdf_write_page_colorspaces(PDF *p);
void pdf_get_page_colorspaces(PDF *p, std::vector<int> &list);
void pdf_mark_page_colorspace(PDF *p, int index);
const char *pdf_get_cs_name(PDF *p, int index);
pdc_id pdf_get_cs_id(PDF *p, int index);
int pdf_colorspace_count(PDF *p);
const pdf_colorspace *pdf_get_colorspace(PDF *p, int index);

/* ---- colour state ---- */
void pdf_init_cstate(PDF *p);
void pdf_save_cstate(PDF *p);
pdf_color *pdf_get_cstate(PDF *p, int selector);

/* ---- colour setting ---- */
void pdf__setcolor(PDF *p, const char *fstype, const char *colorspace, double c1, double c2,
                   double c3, double c4);
void pdf_setcolor_internal(PDF *p, int fstype, int colortype, pdf_color *out, double c1,
                           double c2, double c3, double c4);
void pdf_set_default_color(PDF *p, pdf_coloropt *coloropt, pdc_bool force);
void pdf_write_function_dict(PDF *p, const pdf_color *c0, const pdf_color *c1, double n);
void pdf_write_color_values(PDF *p, const pdf_color *color, int mode);
pdc_bool pdf_color_equal(PDF *p, const pdf_color *a, const pdf_color *b);

/* ---- colour options and named colours ---- */
extern const pdf_spotcolor_entry pdf_svg_colortable[];
extern const int pdf_svg_colortable_size;
const pdf_spotcolor_entry *pdf_get_spotcolor(const char *key, const pdf_spotcolor_entry *table,
                                             int rows);
int pdf_parse_rgbcolor(const char *string, int count, int *type, double *r, double *g,
                       double *b);
void pdf_parse_coloropt(PDF *p, const char *optname, char **strings, int count, int maxtype,
                        pdf_coloropt *out);
void pdf_get_color(PDF *p, int selector, pdf_coloropt *opt, pdf_color *out);
void pdf_set_coloropt(PDF *p, int selector, pdf_coloropt *opt);
void pdf_init_coloropt(PDF *p, pdf_coloropt *opt);
void pdf_fill_coloropt(PDF *p, int selector, pdf_coloropt *opt);
pdc_bool pdf_compare_coloropt(const pdf_coloropt *a, const pdf_coloropt *b);
/* the option as the log shows it */
std::string pdf_coloropt_text(const pdf_coloropt *opt);
void pdf_logg_coloropt(PDF *p, const pdf_coloropt *opt, pdc_bool newline);
/* whether an annotation may carry /C and /IC; the check of a client's
 * annotation colour against it (3324) */
pdc_bool pdf_annot_colors_allowed(PDF *p);
void pdf_check_pdfa_annot_coloropt(PDF *p, const pdf_coloropt *opt);

/* ---- spot colours and colour books (p_spot.cpp) ---- */
struct pdf_colorbook {
    const char *system;              /* "HKS", "PANTONE", "PANTONE GOE" */
    bool lab;                        /* Lab rows, else CMYK rows */
    const pdf_spotcolor_entry *rows;
    int n_rows;
};
/* the object's books (compiled-in, or replaced for tests) */
void pdf_set_colorbooks(PDF *p, const pdf_colorbook *hks_cmyk, const pdf_colorbook *hks_lab,
                        const pdf_colorbook *pantone_lab, const pdf_colorbook *pantone_goe);
/* lookup candidates of a PANTONE key: the rewritten key first, then the
 * earlier forms in the order they arose */
std::vector<std::string> pdf_pantone_candidates(const std::string &key);

int pdf__makespotcolor(PDF *p, const char *spotname, int reserved);
int pdf_check_spotcolor(PDF *p, const char *name);
int pdf_create_spotcolor_internal(PDF *p, const char *name, const pdf_color *alternate);
int pdf_create_spotcolor(PDF *p, const char *name, pdf_coloropt *opt);

/* ---- ICC profiles, output intents, conformance (p_icc.cpp) ---- */
/* ICCBased colour spaces of the colour types (gray 0, RGB 1, CMYK 2) and
 * the Default colour spaces of the page */
void pdf_add_iccbasedcolor(PDF *p, int type, int iccprofile);
int pdf_get_iccbasedcolor(PDF *p, int type);
void pdf_set_default_colorspace(PDF *p, int type, int colorspace);
int pdf_get_default_colorspace(PDF *p, int type);
int pdf_get_icc_components(PDF *p, int iccprofile);
pdc_id pdf_get_icc_id(PDF *p, int iccprofile);
const double *pdf_get_icc_ranges(PDF *p, int iccprofile);
int pdf_get_outputintent_components(PDF *p);
pdc_bool pdf_has_icc_outputintent(PDF *p);
/* the output intent's record, or null without one */
const pdf_iccprofile *pdf_get_outputintent(PDF *p);
void pdf_define_outprof_state(PDF *p);
pdc_bool pdf_check_pdfx_colorspaces(PDF *p, int index);
pdc_bool pdf_check_pdfa_colorspaces(PDF *p, int index);
pdc_bool pdf_check_pdfx_colorspace_rec(PDF *p, const pdf_colorspace &cs);
/* with page_defaults, a default colour space of the page in effect makes
 * its device space fit any output intent */
pdc_bool pdf_check_pdfa_colorspace_rec(PDF *p, const pdf_colorspace &cs,
                                       pdc_bool page_defaults = pdc_true);
int pdf_bin_to_bcd(PDF *p, int value);
int pdf__load_iccprofile(PDF *p, const char *profilename, int len, const char *optlist);
/* usage 0 iccbased, 1 outputintent; the handle or -1 */
int pdf_parse_icc(PDF *p, const unsigned char *data, size_t length, const char *name,
                  const char *condition, const char *registry, int usage, pdc_bool embedded,
                  pdc_bool standard, pdc_bool raise);
void pdf_write_iccprofile(PDF *p, int handle);
void pdf_compute_pdfx_icc_id(PDF *p, const unsigned char *data, size_t length,
                             unsigned char out[16]);
/* the built-in sRGB profile, loaded and written */
int pdf_get_srgb_profile(PDF *p, const char *description, int usage, pdc_bool raise);
/* a loaded profile of that name (records 1 and up), "sRGB" loaded on demand;
 * -1 otherwise */
int pdf_find_iccbased_profile(PDF *p, const char *name, int usage, pdc_bool raise);
/* a profile embedded in an image file: parsed and written; the handle */
int pdf_write_embedded_icc(PDF *p, const unsigned char *data, size_t length, const char *name,
                           pdc_bool raise);
/* the output-intent profile of an imported document: parsed, not written */
int pdf_parse_embedded_icc(PDF *p, const unsigned char *data, size_t length, const char *name,
                           pdc_bool raise);
/* under PDF/X: 2706 for an annotation inside the page's BleedBox (or TrimBox,
 * or ArtBox) */
void pdf_check_pdfx_annot(PDF *p, const pdc_rectangle *rect);
/* the output-intent object at document end; PDC_BAD_ID without one */
pdc_id pdf_write_outputintents(PDF *p, pdc_bool pdfx);
/* an output intent copied from an imported document as object id; record 0
 * takes its component count (a parsed profile keeps its own) */
void pdf_set_outputintent_pdfx(PDF *p, pdc_id id, int components, pdc_bool has_profile);
void pdf_set_outputintent_pdfa(PDF *p, pdc_id id, int components, pdc_bool has_profile);

/* conformance classes of p->document->pdfx */
inline bool pdf_is_pdfx1a(PDF *p) { return p->document->pdfx == 1 || p->document->pdfx == 2; }
inline bool pdf_is_pdfx345(PDF *p) { return p->document->pdfx >= 4 && p->document->pdfx <= 9; }
inline bool pdf_is_pdfx45(PDF *p) { return p->document->pdfx >= 6 && p->document->pdfx <= 9; }
inline bool pdf_is_pdfx_p(PDF *p) { return p->document->pdfx == 7 || p->document->pdfx == 9; }

#endif
