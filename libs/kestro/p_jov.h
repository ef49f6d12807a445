/* Imported documents and pages: the library's table of open input
 * documents, the pages opened from them for placing, the conformance
 * checks of imported material and the document-level queries
 * (p_jov.cpp). */
#ifndef P_JOV_H
#define P_JOV_H

#include <memory>
#include <string>
#include <vector>

#include "jov_module.h"
#include "p_intern.h"
#include "pc_pdfout.h"

/* the client's read and seek procedures of a document opened from them */
struct pdf_jov_client {
    void *opaque;
    size_t (*readproc)(void *opaque, void *buffer, size_t size);
    int (*seekproc)(void *opaque, long offset);
};

/* one entry of the table of imported documents */
struct pdf_jov_document {
    std::unique_ptr<pdf_jov_client> client;
    pdc_bool infomode = pdc_false;    /* opened for queries only */
    jov *j = nullptr;                 /* none: a free entry */
    pdc_byte *inmem = nullptr;        /* the whole file with inmemory */
    size_t inmem_len = 0;
    std::string filename;             /* the name locked in the file system */
    pdc_bool locked = pdc_false;
};

/* A page opened for placing.  These records stand in for the image slots
 * that imported pages share with images and templates; the handle is the
 * record's index. */
struct pdf_jov_page {
    pdc_bool in_use = pdc_false;
    int doc = -1;                     /* document handle */
    int page_id = -1;                 /* object id of the page in its document */
    pdc_bbox_options bbox{3, 0, 0};   /* box code, cloneboxes, rotation reported */
    pdc_bool infomode = pdc_false;    /* no Form XObject */
    pdc_bool has_box = pdc_false;     /* explicit box (forcebox, boxexpand) */
    double box[4] = {0, 0, 0, 0};
    double width = 0;
    double height = 0;
    long xobject_id = -1;             /* Form XObject in the output */
    std::string filename;
};

struct pdf_jov_state {
    std::vector<pdf_jov_document> docs;   /* 16 entries at first, doubled */
    std::vector<pdf_jov_page> pages;
    std::string scratch;
};

void pdf_init_jov(PDF *p);
void pdf_cleanup_jov(PDF *p);
/* The output document ended: marks and cached XObjects are forgotten. */
void pdf_reset_jov(PDF *p);

int pdf__open_jov(PDF *p, const char *filename, int len, const char *optlist);
int pdf__open_jov_callback(PDF *p, void *opaque, long filesize,
                           size_t (*readproc)(void *opaque, void *buffer, size_t size),
                           int (*seekproc)(void *opaque, long offset), const char *optlist);
void pdf__close_jov(PDF *p, int doc);
int pdf__open_jov_page(PDF *p, int doc, int pagenumber, const char *optlist);
void pdf__close_jov_page(PDF *p, int page);
double pdf__info_jov_page(PDF *p, int page, const char *keyword, const char *optlist);
int pdf__process_jov(PDF *p, int doc, int page, const char *optlist);
double pdf__get_jov_value(PDF *p, const char *key, int doc, int page, int reserved);
const char *pdf__get_jov_parameter(PDF *p, const char *key, int doc, int page, int reserved,
                                   int *len);

/* The page's own box (0 ArtBox, 1 BleedBox, 2 CropBox, 3 MediaBox,
 * 4 TrimBox): 1 and the box copied, 0 when the page lacks it. */
int pdf__get_jov_pagebox(PDF *p, int page, int box, double *out);
void pdf__copy_page_boundaries(PDF *p, int page);

/* the import object of an open document (handle checked) */
jov *pdf_jov_of(PDF *p, int doc);
/* the record of an open page (handle checked) */
pdf_jov_page &pdf_jov_page_of(PDF *p, int page);

pdc_bool pdf_is_pdfx_output(PDF *p);
pdc_bool pdf_is_pdfa_output(PDF *p);
/* 1 when the input's output intent fits the output's, else 0 with the
 * message set */
pdc_bool pdf_check_output_intent(PDF *p, jov *j);

#endif
