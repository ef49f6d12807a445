/* Imported documents and pages: the library's table of open input
 * documents, the pages opened from them for placing, the conformance
 * checks of imported material and the document-level queries
 * (p_jov.cpp). */
#ifndef P_JOV_H
#define P_JOV_H

#include <cstdarg>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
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

struct jov_qorm;
struct jov_ocprops;
struct pdf_block_cache;

/* frees what jov_read_ocprops read (p_jov.cpp) */
struct pdf_ocprops_delete {
    void operator()(jov_ocprops *o) const;
};

/* one entry of the table of imported documents */
struct pdf_jov_document {
    std::unique_ptr<pdf_jov_client> client;
    pdc_bool infomode = pdc_false;    /* opened for queries only */
    jov *j = nullptr;                 /* none: a free entry */
    jov_qorm *qorm = nullptr;         /* object queries over j */
    pdc_byte *inmem = nullptr;        /* the whole file with inmemory */
    size_t inmem_len = 0;
    std::string filename;             /* the name locked in the file system */
    pdc_bool locked = pdc_false;
    std::shared_ptr<pdf_block_cache> blocks;   /* Blocks read from its pages (p_block.cpp) */
    /* its optional content, read once when first needed */
    std::unique_ptr<jov_ocprops, pdf_ocprops_delete> ocprops;
    /* a page of it was made into the output document since then */
    pdc_bool layers_pending = pdc_false;
    /* its groups were matched with the copies made through other handles */
    pdc_bool layers_seeded = pdc_false;
};

struct pdf_fit_cache;

struct pdf_jov_state {
    std::vector<pdf_jov_document> docs;   /* 16 entries at first, doubled */
    /* the default images and pages of Blocks, each opened once per output
     * document and placed again (p_block_fill.cpp): kind, file, page number
     * and opening options, and the handles (doc -1: an image), closed when
     * the document ends */
    struct block_default {
        std::string key;
        int doc, page;
    };
    std::vector<block_default> block_defaults;
    std::string scratch;
    /* the placing option lists of imported pages parsed before (p_fit.cpp) */
    std::shared_ptr<pdf_fit_cache> fit_cache;
    /* per source document (jov_ocprops_source_key), the copies of its
     * groups in this output document made through handles since closed:
     * object number -> id; a later handle of the same file refers to them */
    std::map<std::string, std::unordered_map<int, long>> group_copies;
};

struct pdf_image;

void pdf_init_jov(PDF *p);
void pdf_cleanup_jov(PDF *p);
/* The output document ended: marks and cached XObjects are forgotten
 * (the pages go with the document's image slots). */
void pdf_reset_jov(PDF *p);
/* The groups of optional content that the pages made of each open
 * document copied into the output are handed to the layers (p_layer.cpp);
 * done at the end of the document and when a document is closed. */
void pdf_jov_collect_layers(PDF *p);

int pdf__open_jov(PDF *p, const char *filename, int len, const char *optlist);
int pdf__open_jov_callback(PDF *p, void *opaque, long filesize,
                           size_t (*readproc)(void *opaque, void *buffer, size_t size),
                           int (*seekproc)(void *opaque, long offset), const char *optlist);
void pdf__close_jov(PDF *p, int doc);
/* Pages are image slots of the output document; the handle is the slot. */
int pdf__open_jov_page(PDF *p, int doc, int pagenumber, const char *optlist);
void pdf__close_jov_page(PDF *p, int page);
void pdf__fit_jov_page(PDF *p, int page, double x, double y, const char *optlist);
void pdf__place_jov_page(PDF *p, int page, double x, double y, double sx, double sy);
double pdf__info_jov_page(PDF *p, int page, const char *keyword, const char *optlist);
int pdf__process_jov(PDF *p, int doc, int page, const char *optlist);
double pdf__get_jov_value(PDF *p, const char *key, int doc, int page, int reserved);
const char *pdf__get_jov_parameter(PDF *p, const char *key, int doc, int page, int reserved,
                                   int *len);

/* The page's own box (0 ArtBox, 1 BleedBox, 2 CropBox, 3 MediaBox,
 * 4 TrimBox): 1 and the box copied, 0 when the page lacks it (out then
 * holds the box it defaults to). */
int pdf__get_jov_pagebox(PDF *p, int page, int box, double *out);
void pdf__copy_page_boundaries(PDF *p, int page);

/* the import object of an open document (handle checked) */
jov *pdf_jov_of(PDF *p, int doc);
/* the object-query context of an open document (handle checked) */
jov_qorm *pdf_jov2qorm(PDF *p, int doc);
/* object queries (p_qorm.cpp) */
double pdf__qorm_get_number(PDF *p, int doc, const char *pathfmt, va_list ap);
const char *pdf__qorm_get_string(PDF *p, int doc, const char *pathfmt, va_list ap);
const unsigned char *pdf__qorm_get_stream(PDF *p, int doc, int *length, const char *optlist,
                                          const char *pathfmt, va_list ap);
/* the slot of an open imported page (handle checked) */
pdf_image *pdf_jov_page_of(PDF *p, int page);

pdc_bool pdf_is_pdfx_output(PDF *p);
pdc_bool pdf_is_pdfa_output(PDF *p);
/* 1 when the input's output intent fits the output's, else 0 with the
 * message set */
pdc_bool pdf_check_output_intent(PDF *p, jov *j);

#endif
