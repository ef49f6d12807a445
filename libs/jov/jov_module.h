/* The PDF import module as the library sees it: the import object of one
 * input document, its document properties, and the guarded entry points
 * that open documents and pages, make page templates in an output, copy
 * output intents and answer simple object paths.
 *
 *     jov *j = jov_new(pdc);
 *     if (JOV_open(j, file, password, strict, JOV_REPAIR_AUTO) == -1) ...
 *     const jov_props *pp = jov_src_get_props(j);   // access level, pages
 *     int pg = JOV_open_page(j, 1, strict);          // page object number
 *     long xo = JOV_make_template(j, out, pg, strict, &xopts);
 *     ...
 *     JOV_reset_output(j);                           // output document ended
 *     jov_delete(j);
 *
 * The entry points return -1 with the error left recorded in the core
 * (out of memory passes through as an exception); the other functions
 * raise. */
#ifndef JOV_MODULE_H
#define JOV_MODULE_H

#include <cstddef>

#include "pc_core.h"

struct jov;
struct jov_src;
struct pdc_file;
struct pdc_output;
struct pdc_bbox_options;
struct pdc_transgroup;
struct pdc_matrix;

/* repair modes */
#define JOV_REPAIR_FORCE 0
#define JOV_REPAIR_AUTO 1
#define JOV_REPAIR_NONE 2

/* access levels */
#define JOV_ACCESS_NONE 0
#define JOV_ACCESS_USER 1
#define JOV_ACCESS_MASTER 2
#define JOV_ACCESS_EMBFILES 3
#define JOV_ACCESS_PLAIN 4

/* crypt methods */
#define JOV_CRYPT_IDENTITY 1
#define JOV_CRYPT_STDKEY 2

/* Facts about an open input document. */
struct jov_props {
    int access = JOV_ACCESS_PLAIN;
    const char *filename = nullptr;   /* the source's own copy */
    pdc_off_t filesize = 0;
    int objcount = 0;
    int pagecount = 0;
    int version = 0;                  /* version code, e.g. 170 */
    pdc_off_t startxref = 0;
    pdc_bool tagged = pdc_false;
    int lin_id = 0;
    int metadata_id = 0;
    int root_id = -1;
    int info_id = -1;
    int algorithm = 0;
    pdc_bool unsupported = pdc_false;
    int keylen = 0;                   /* bits */
    int permissions = -4;
    int stream_method = JOV_CRYPT_IDENTITY;
    int string_method = JOV_CRYPT_IDENTITY;
    pdc_bool embfiles = pdc_false;    /* /EFF is /StdCF */
    pdc_bool empty_master = pdc_true;
    pdc_bool empty_user = pdc_true;
    pdc_bool plainmeta = pdc_true;
    pdc_bool xrefstream = pdc_false;
    int repair = JOV_REPAIR_AUTO;
    int revision = 0;                 /* /R of the security handler */
    int encrypt_v = 0;                /* /V */
};

/* id mapping of copy mode 1 */
typedef long (*jov_mapid_fp)(void *ctx, int objnum);

/* client read and seek procedures */
typedef size_t (*jov_client_read_fp)(void *opaque, void *buf, size_t size);
typedef int (*jov_client_seek_fp)(void *opaque, pdc_off_t off);

/* Options of a page made into a Form XObject. */
struct jov_xobj_options {
    long metadata_id;
    long layer_id;
    long measure_id;
    long reference_id;
    pdc_bool copy_single_stream;
    int rotation;
    int boxcode;                      /* 0..5, 6: that of the bbox options */
    double *box;                      /* replaces the page box */
    pdc_bbox_options *bbox;           /* required by JOV_make_template */
    pdc_transgroup *transgroup;
};

/* object type codes of JOV_get_obj */
enum {
    jov_obj_null = 0, jov_obj_boolean = 1, jov_obj_number = 2, jov_obj_name = 3,
    jov_obj_string = 4, jov_obj_array = 5, jov_obj_dict = 6, jov_obj_stream = 7
};

/* ---- the import object ---- */
jov *jov_new(pdc_core *pdc);
void jov_delete(jov *j);
pdc_core *jov_get_core(const jov *j);

/* Sources over an open library file (closed with the source) or client
 * procedures; each opens the document at once and raises its errors. */
void jov_src_make(jov *j, pdc_file *file, const char *password, int repair);
void jov_src_make_callback(jov *j, void *opaque, pdc_off_t size, jov_client_read_fp rd,
                           jov_client_seek_fp sk, const char *password, int repair);
const jov_props *jov_src_get_props(const jov *j);
const char *jov_src_fname(const jov *j);

/* Conformance claims: "0" or part digit and conformance letter; a PDF/X
 * identification or "none"; "PDF/E-1" or "none". */
const char *jov_src_get_pdfa(jov *j);
const char *jov_src_get_pdfx(jov *j);
void jov_src_get_pdfx_details(jov *j, int *family, int *variant, int *year);
const char *jov_src_get_pdfe(jov *j);
/* The bytes of /Root/Metadata, empty when none or unreadable. */
bool jov_get_document_xmp(jov *j, char **data, size_t *len);

/* ---- guarded entry points ---- */
int JOV_open(jov *j, pdc_file *file, const char *password, pdc_bool strict, int repair);
int JOV_open_callback(jov *j, void *opaque, pdc_off_t size, jov_client_read_fp rd,
                      jov_client_seek_fp sk, const char *password, pdc_bool strict,
                      int repair);
/* Raises 4100 inside (returned as -1) for a page outside the document. */
int JOV_open_page(jov *j, int pageno, pdc_bool strict);
long JOV_make_template(jov *j, pdc_output *out, int page_id, pdc_bool strict,
                       jov_xobj_options *xo);
long JOV_copy_outputintent(jov *j, pdc_output *out, pdc_bool strict, int subtype,
                           pdc_bool *has_profile, pdc_bool reference);
int JOV_outprof_type(jov *j);
/* Answers a path; num and text receive the value (text points into the
 * import object's buffers). */
int JOV_get_obj(jov *j, double *num, const char **text, const char *path, int page_id,
                int boxcode, int coord);
const char *JOV_get_filename(jov *j);
int JOV_get_version(jov *j);
int JOV_get_fullversion(jov *j);
void JOV_reset_output(jov *j);

/* ---- pages, Form XObjects, copying ---- */
void jov_init_xobj_options(jov_xobj_options *xo);
pdc_bool jov_xobj_options_are_defaults(const jov_xobj_options *xo);
/* The page matrix of page_id's chosen box (codes 0 default, 1 art, 2 bleed,
 * 3 crop, 4 media, 5 trim); box: the box found (4 numbers). */
void jov_page_matrix(jov *j, int page_id, int boxcode, int extra_rotation,
                     pdc_matrix *m, double *box);
int jov_page_rotation(jov *j, int page_id);
int jov_page_box(jov *j, int page_id, int boxcode, double *box);
void jov_register_mapid_proc(jov *j, void *ctx, jov_mapid_fp fp);
long jov_info_write(jov *j, pdc_output *out, long id, int flags);

#endif
