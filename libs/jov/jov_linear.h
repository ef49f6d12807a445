/* Rewriting a finished output document read back as an import source:
 * duplicate-object removal and linearization with its hint stream.
 *
 *     jov_lin *l = jov_lin_new(pdc);
 *     jov_lin_init(l, j, compatibility, &settings, xmp, in_memory, nullptr,
 *                  tempdir, optimize ? JOV_OPT_ALL : 0);
 *     pdc_off_t len;
 *     pdc_byte *buf = jov_linearize(l, &len);   // null: written to the file
 *     jov_lin_cleanup(l);
 *     jov_lin_delete(l);
 *
 * Every function raises its errors through the core. */
#ifndef JOV_LINEAR_H
#define JOV_LINEAR_H

#include "jov_module.h"
#include "pc_pdfout.h"
#include "pc_xmp.h"

/* flags of jov_optimize */
#define JOV_OPT_STREAMS 2      /* every stream of the document */
#define JOV_OPT_RESOURCES 4    /* page resources and content streams */
#define JOV_OPT_ALL 6

/* Finds objects of equal contents and redirects the source's references to
 * the first of each; with record_lengths also records the stored length of
 * every stream. */
void jov_optimize(jov *j, int flags, pdc_bool record_lengths);

/* Copies the metadata stream at which the source stands (its dictionary)
 * into the object begun in out; plain keeps its data unencrypted. */
void jov_copy_metadata(jov *j, pdc_output *out, pdc_bool plain, int mode);

/* Copies the metadata stream, the information dictionary and the catalog
 * under new numbers, and everything they reach; the ids of the two
 * dictionaries for the trailer (PDC_BAD_ID: no information). */
void jov_copy_reached(jov *j, pdc_output *out, pdc_bool plainmeta, pdc_id *info_id,
                      pdc_id *root_id);

struct jov_lin;

jov_lin *jov_lin_new(pdc_core *pdc);
/* settings: those of the final document (copied; the strings they point
 * to must live until jov_linearize returns).  An empty file name builds
 * the result in memory.  xmp is the document's packet; the metadata stream
 * the first pass wrote from it is copied as it stands.  temp_in_memory keeps the part behind the hint
 * stream in memory; otherwise it goes to a temporary file (0600, removed
 * at once) in tempdir, or to tempname, which is then kept. */
void jov_lin_init(jov_lin *l, jov *j, int compatibility, const pdc_outctl *settings,
                  pdc_xmp *xmp, pdc_bool temp_in_memory, const char *tempname,
                  const char *tempdir, int optimize);
/* The new file: a buffer the caller owns (pdc_free) with its length, or
 * null when it was written to the file. */
pdc_byte *jov_linearize(jov_lin *l, pdc_off_t *len);
/* Frees everything but the context; safe after a failure at any point. */
void jov_lin_cleanup(jov_lin *l);
void jov_lin_delete(jov_lin *l);

#endif
