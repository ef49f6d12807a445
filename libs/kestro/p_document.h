/* The document being written: its settings record, begin and end, the
 * catalog, viewer preferences and the in-memory result. */
#ifndef P_DOCUMENT_H
#define P_DOCUMENT_H

#include <cstdio>

#include "p_intern.h"
#include "pc_pdfout.h"
#include "pc_xmp.h"

struct pdf_info_entry;
struct jov;
struct jov_lin;

/* object-stream flags of a document without the objectstreams option:
 * every kind except docinfo */
#define PDF_OBJSTM_DEFAULT 253

extern const pdc_keyconn pdf_pdfa_keylist[];
extern const pdc_keyconn pdf_pdfx_keylist[];
extern const pdc_keyconn pdf_flush_keylist[];
extern const pdc_keyconn pdf_openmode_keylist[];
extern const pdc_keyconn pdf_pagelayout_pdfkeylist[];
extern const pdc_keyconn pdf_objstm_keylist[];

/* name-tree types */
enum pdf_treetype {
    names_annots = 1,
    names_dests = 2,
    names_javascript = 3,
    names_ap = 4,
    names_embeddedfiles = 5
};
extern const pdc_keyconn pdf_treetype_keylist[];

/* one name of the name table */
struct pdf_name {
    pdc_id obj_id;
    char *name;                     /* owned; PDF string form once written */
    int type;                       /* pdf_treetype */
};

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
    pdc_bool linearize;             /* the finished document is rewritten */
    pdc_bool optimize;
    pdc_bool inmemory;              /* its first pass goes to memory */
    char *tempdirname;
    pdc_bool autoxmp;               /* forced by PDF/A and most PDF/X levels */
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
    pdc_xmp *xmp;                   /* the document's packet, owned */
    char *xmp_text;                 /* its text once written, owned */
    size_t xmp_textlen;

    pdf_name *names;                /* the name table */
    int names_capacity;
    int names_number;

    /* kept for the whole life of the library object */
    int doc_counter;
    pdc_id procset_id;
    pdc_bool in_memory;             /* output to the buffer */
};

/* The document module's state: the record and the object-wide version and
 * conformance values (parameters "compatibility" and "pdfx", and the
 * settled values of the document being written). */
struct pdf_document_state {
    pdf_document *record;           /* created on first use */
    int compatibility;              /* pdf_version_code; 170 */
    int pdfa;
    int pdfx;
    int pdfx_year;                  /* 2001 */
    pdc_bool avoiddatestamp;        /* option "avoiddatestamp" */
    pdc_memstream memstream;        /* freed at deletion when data is set */
    pdf_info_entry *info;           /* information entries, newest first */

    /* rewriting a finished document (linearize, optimize) */
    pdc_outctl lin_settings;        /* those of the final document */
    FILE *lin_firstpass;            /* the first pass, when not in memory */
    jov *lin_jov;                   /* the first pass read back */
    jov_lin *lin;
    pdc_byte *lin_result;           /* the rewritten document in memory */
    pdc_off_t lin_result_len;       /* 0 once handed out */
};

void pdf_init_document_state(PDF *p);
void pdf_cleanup_document_state(PDF *p);

/* the record, created on first use */
pdf_document *pdf_init_get_document(PDF *p);
/* drops a document still open (no partial file is left) and the record */
void pdf_cleanup_document(PDF *p);

/* setters of the document parameters */
void pdf_set_flush(PDF *p, const char *flush);
void pdf_set_compatibility(PDF *p, const char *compatibility);
void pdf_set_pdfx(PDF *p, const char *pdfx);
void pdf_set_viewerpreference(PDF *p, const char *optlist);
void pdf_set_openmode(PDF *p, const char *openmode);
void pdf_set_uri(PDF *p, const char *uri);
void pdf_set_security(PDF *p, const char *key, const char *value);

int pdf__begin_document(PDF *p, const char *filename, int len, const char *optlist);
void pdf__begin_document_callback(PDF *p, PDF_writeproc writeproc, const char *optlist);
void pdf__end_document(PDF *p, const char *optlist);
const char *pdf__get_buffer(PDF *p, long *size, pdc_bool api);

pdc_id pdf_get_procset_id(PDF *p);
pdc_bool pdf_get_plainmetadata(PDF *p);
pdc_bool pdf_is_autoxmp(PDF *p);
/* the document's XMP packet, or null */
pdc_xmp *pdf_get_doc_xmp(PDF *p);
/* keeps a copy of XMP text for the document's metadata stream (once) */
void pdf_keep_docinfo_metadata(PDF *p, const char *text, size_t len);

/* name trees: names are compared byte-wise */
void pdf_insert_name(PDF *p, const char *name, int type, pdc_id obj_id);
pdc_id pdf_get_id_from_nametree(PDF *p, int type, const char *name);
pdc_id pdf_write_names(PDF *p, int type);
/* the n-th (0-based) name of a type at or after index start of the table;
 * its index goes to *found; null when there is none */
const char *pdf_get_numbered_name(PDF *p, int type, int start, int *found, int n);
void pdf_fix_openmode(PDF *p);

/* Ends a rewrite of the finished document (linearize, optimize) and closes
 * its first pass; full also frees the rewritten document held in memory. */
void pdf_cleanup_linearization(PDF *p, pdc_bool full);

#endif
