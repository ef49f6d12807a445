/* Reference XObjects: the "reference" option of templates and imported
 * pages names a page of another PDF file; the record read from that file
 * and the reference dictionary written for /Ref (p_refxobj.cpp). */
#ifndef P_REFXOBJ_H
#define P_REFXOBJ_H

#include <string>

#include "p_intern.h"
#include "pc_geom.h"
#include "pc_pdfout.h"
#include "pc_xmp.h"

struct pdf_refxobj {
    std::string filename;          /* UTF-8, as given */
    int pageindex = 0;             /* 0-based; -1 when a label selects the page */
    std::string pagelabel;         /* UTF-8 */
    bool has_id = false;
    std::string id[2];             /* the target's /ID strings */
    int target = -1;               /* import document given by the caller */
    int box = 3;                   /* pdf_usebox_keylist code; crop */
    double targetbox[4] = {0, 0, 0, 0};
    pdc_matrix matrix{1, 0, 0, 1, 0, 0};
    int fitmethod = 3;             /* meet */
    double position[2] = {50, 50};
};

/* 1 when the document's conformance allows reference XObjects, else 0
 * with message 3511 set. */
pdc_bool pdf_refxobj_allowed_mode(PDF *p);

/* Parses a "reference" option list and reads the target page; null with
 * the message set on failure (option errors are raised).  xmp points at
 * the caller's packet pointer, which may receive a new packet in PDF/X-5;
 * purpose is the packet kind of the caller. */
pdf_refxobj *pdf_parse_refxobj(PDF *p, pdc_xmp **xmp, int purpose, const char *optlist);

/* Writes the reference dictionary; its id, or PDC_BAD_ID without a record. */
pdc_id pdf_write_reference_dict(PDF *p, const pdf_refxobj *ref);

/* The target's box and matrix, and when asked for fit method and position. */
void pdf_get_refxobj_geometry(PDF *p, const pdf_refxobj *ref, double box[4],
                              pdc_matrix *matrix, int *fitmethod, double position[2]);

/* The image-information keys targetx1 (36) ... targety4 (43) and
 * targetbox (44). */
double pdf_refxobj_targetinfo(PDF *p, int key, const pdf_refxobj *ref);

void pdf_cleanup_refxobj(PDF *p, pdf_refxobj *ref);

#endif
