/* The document being written: its settings record, begin and end, the
 * catalog, viewer preferences and the in-memory result. */
#ifndef P_DOCUMENT_H
#define P_DOCUMENT_H

#include <cstdio>

#include "p_intern.h"
#include "pc_pdfout.h"

/* object-stream flags of a document without the objectstreams option:
 * every kind except docinfo */
#define PDF_OBJSTM_DEFAULT 253

extern const pdc_keyconn pdf_pdfa_keylist[];
extern const pdc_keyconn pdf_pdfx_keylist[];
extern const pdc_keyconn pdf_flush_keylist[];
extern const pdc_keyconn pdf_openmode_keylist[];
extern const pdc_keyconn pdf_pagelayout_pdfkeylist[];
extern const pdc_keyconn pdf_objstm_keylist[];

struct pdf_document {
    pdc_bool createpvf;
    int compatibility;
    int flush;
    int objectstreams;
    int pwencoding;                 /* -9: not given */
    char *attachment_password;
    char *master_password;
    char *user_password;
    int permissions;
    char *permissions_text;
    pdc_bool plainmetadata;
    pdc_bool attachment_only;
    int pdfa;
    int pdfx;
    pdc_bool tagged;
    pdc_bool moddate;
    char lang[9];
    char *uri;
    char *viewerpreferences;        /* accumulated option text */
    pdc_bool writevpdict;
    int openmode;
    int pagelayout;
    char *search_filename;
    char *search_indextype;
    char *filename;
    PDF_writeproc writeproc;
    FILE *fp;

    /* kept for the whole life of the library object */
    int doc_counter;
    pdc_id procset_id;
    pdc_bool in_memory;             /* output to the buffer */
};

/* the record, created on first use */
pdf_document *pdf_init_get_document(PDF *p);

int pdf__begin_document(PDF *p, const char *filename, int len, const char *optlist);
void pdf__begin_document_callback(PDF *p, PDF_writeproc writeproc, const char *optlist);
void pdf__end_document(PDF *p, const char *optlist);
const char *pdf__get_buffer(PDF *p, long *size, pdc_bool api);

pdc_id pdf_get_procset_id(PDF *p);
void pdf_fix_openmode(PDF *p);

#endif
