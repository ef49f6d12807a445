/* Tiling patterns, smooth shadings and shading patterns (p_pattern.cpp). */
#ifndef P_PATTERN_H
#define P_PATTERN_H

#include <vector>

#include "p_intern.h"
#include "pc_pdfout.h"

struct pdf_pattern_rec {
    pdc_id obj_id;
    int painttype;        /* 1 coloured, 2 uncoloured */
    /* Set when a content stream uses the pattern, cleared as soon as its resources are written or
       collected. */
    pdc_bool used;
};

struct pdf_shading_rec {
    pdc_id obj_id;
    pdc_bool used;
};

/* The index of a record is the handle given to the client and the number in its resource name, so
   records must not be removed or reordered while a document is open. */
struct pdf_pattern_state {
    std::vector<pdf_pattern_rec> patterns;
    std::vector<pdf_shading_rec> shadings;
    /* A single value, as only one pattern can be under definition at a time; -1 otherwise. */
    int current = -1;     /* pattern being defined */
    /* Reserved at the start of that pattern, written at its end. */
    pdc_id res_id = PDC_BAD_ID;
};

void pdf_init_pattern_state(PDF *p);
void pdf_cleanup_pattern_state(PDF *p);
/* document begin and end */
void pdf_init_pattern(PDF *p);
void pdf_cleanup_pattern(PDF *p);

int pdf__begin_pattern(PDF *p, double width, double height, double xstep, double ystep,
                       int painttype);
void pdf__end_pattern(PDF *p);
int pdf__shading(PDF *p, const char *type, double x_0, double y_0, double x_1, double y_1,
                 double c_1, double c_2, double c_3, double c_4, const char *optlist);
void pdf__shfill(PDF *p, int shading);
int pdf__shading_pattern(PDF *p, int shading, const char *optlist);

int pdf_get_pattern_painttype(PDF *p, int pattern);
int pdf_get_shading_painttype(PDF *p);
int pdf_get_current_pattern(PDF *p);
void pdf_mark_page_pattern(PDF *p, int pattern);
void pdf_mark_page_shading(PDF *p, int shading);
void pdf_write_page_pattern(PDF *p);
void pdf_write_page_shadings(PDF *p);
void pdf_get_page_patterns(PDF *p, std::vector<int> &list);
void pdf_get_page_shadings(PDF *p, std::vector<int> &list);

#endif
