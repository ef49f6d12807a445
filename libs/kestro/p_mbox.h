/* Matchboxes: named rectangles that the fitting functions record while they
 * place text, images, templates and imported pages; their option list,
 * their decoration (fill, border, second border), their clipping box, the
 * page's list of recorded boxes and the queries on it (p_mbox.cpp). */
#ifndef P_MBOX_H
#define P_MBOX_H

#include <string>
#include <vector>

#include "p_color.h"
#include "p_intern.h"
#include "pc_geom.h"

struct pdf_text_options;

/* One matchbox. */
struct pdf_mbox {
    std::string name;                  /* empty: drawn, not recorded */
    pdc_rectangle rect{0, 0, 0, 0};    /* in the user coordinates of the placement */
    pdc_matrix ctm{1, 0, 0, 1, 0, 0};  /* in effect when the box was recorded */
    double boxheight[2] = {-40000, -90000};   /* capheight, none */
    int boxheight_pc[2] = {0, 0};
    double clipping[4] = {0, 0, 1, 1};
    int clipping_pc[4] = {1, 1, 1, 1};
    int end = 0, createwrapbox = 0;
    double boxwidth = 0;
    int boxwidth_pc = 0, boxwidth_given = 0;
    double exceedlimit = 0;
    int exceedlimit_pc = 0, exceedlimit_given = 0;
    int innerbox = 0, openrect = 0;
    int gstate = -1;
    pdf_coloropt fillcolor{};          /* type color_none: no background */
    pdf_coloropt strokecolor{};
    double borderwidth = 0;
    int linecap = 0, linejoin = 0;
    double dasharray[8] = {0};
    int dashlength = 0;
    double dashphase = 0;
    std::string shading;               /* option list of a box shading */
    double round = 0;
    double doubleoffset = 0;
    int doubleadapt = 1, drawleft = 1, drawbottom = 1, drawright = 1, drawtop = 1;
    double offset[4] = {0, 0, 0, 0};   /* left, bottom, right, top */
    int offset_pc[4] = {0, 0, 0, 0};
};

/* A list of recorded matchboxes (a page's, or a Textflow's). */
struct pdf_mbox_list {
    std::vector<pdf_mbox> boxes;
};

/* flags of pdf_set_mbox_rectangle: the offset of that edge is not applied */
enum pdf_mbox_rectflags {
    mbox_keep_left = 128, mbox_keep_bottom = 512, mbox_keep_right = 256, mbox_keep_top = 1024
};

/* flags of pdf_draw_mbox_rectangle */
enum pdf_mbox_drawflags {
    mbox_open_left = 1, mbox_open_right = 2, mbox_open_bottom = 4, mbox_open_top = 8,
    mbox_border = 16, mbox_area = 32, mbox_saverestore = 64,
    mbox_draw = mbox_border | mbox_area | mbox_saverestore
};

extern const pdc_keyconn pdf_boxheight_keylist[];

/* Parses a matchbox option list; the record belongs to the caller and goes
 * with pdf_delete_mbox.  Option errors are raised. */
pdf_mbox *pdf_parse_mbox_optlist(PDF *p, const char *optlist);
void pdf_delete_mbox(PDF *p, pdf_mbox *mbox);

/* Stores the placed box and moves its edges by the offsets. */
void pdf_set_mbox_rectangle(PDF *p, pdf_mbox *mbox, const pdc_rectangle *rect, int flags);

/* Cuts r, whose edges may run in either direction, to the box b (given
 * with ll below ur); the directions of r's edges stay. */
void pdf_cut_rectangle(pdc_rectangle *r, const pdc_box *b);

/* Draws background and border of the stored box (pdf_mbox_drawflags). */
void pdf_draw_mbox_rectangle(PDF *p, pdf_mbox *mbox, int flags);

/* Records a named box in the current drawing state's list with the given
 * matrix, or the current transformation when null. */
void pdf_add_page_mbox(PDF *p, pdf_mbox *mbox, const pdc_matrix *ctm);

/* The n-th (from 1) box of that name (any when null) of list, or of the
 * current drawing state's list when null; with count, the number of such
 * boxes is stored there. */
pdf_mbox *pdf_get_mbox(PDF *p, pdf_mbox_list *list, const char *name, int n, int *count);

/* The four corners (lower left, lower right, upper right, upper left) of a
 * recorded box in the current user coordinates. */
void pdf_get_mbox_rectangle(PDF *p, const pdf_mbox *mbox, pdc_vector points[4]);

/* The "clipping" box within (0, 0, width, height); raises 1453 for a
 * degenerate box.  Returns whether it differs from the whole box. */
pdc_bool pdf_get_mbox_clipping(PDF *p, const pdf_mbox *mbox, double width, double height,
                               pdc_box *clipbox);

/* Top and bottom of a text line box for the font and size of to. */
void pdf_get_mbox_boxheight(PDF *p, const pdf_mbox *mbox, const pdf_text_options *to,
                            double out[2]);
pdc_bool pdf_get_mbox_boxwidth(PDF *p, const pdf_mbox *mbox, double *value);
pdc_bool pdf_get_mbox_exceedlimit(PDF *p, const pdf_mbox *mbox, double *value);
/* "end", "createwrapbox", "openrect" or "innerbox"; 0 for other keys */
int pdf_get_mbox_info(PDF *p, const pdf_mbox *mbox, const char *key);

/* Resolves a "usematchbox" value: a name, optionally followed by a number
 * n or "all".  Returns the name (temporary) and the range of instances
 * first .. last; null when the page holds no box of that name.  Raises
 * 1410 and 1414 for a bad second item. */
const char *pdf_get_usematchbox(PDF *p, const char *option, const char *value, int *first,
                                int *last);

/* Appends a copy of the box to list (created when null) and returns it. */
pdf_mbox_list *pdf_new_mboxes(PDF *p, const pdf_mbox *mbox, pdf_mbox_list *list);
void pdf_delete_mbox_list(PDF *p, pdf_mbox_list *list);

/* Corner points (5, closed) of the current page's boxes that a
 * "usematchbox" value names, at most max boxes; warning 2190 when none. */
int pdf_get_matchbox_polygons(PDF *p, const char *value, pdc_vector *polygons, int max);

double pdf__info_matchbox(PDF *p, const char *boxname, int len, int num, const char *keyword);

#endif
