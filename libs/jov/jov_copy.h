/* Copying objects of an input document into an output, token by token,
 * with references renumbered by copy mode: 0 unchanged, 1 through the
 * registered id mapping, 2 to output ids allocated on first use (the
 * objects are queued and copied by jov_copy_next_obj). */
#ifndef JOV_COPY_H
#define JOV_COPY_H

#include <string>

#include "jov_source.h"

struct pdc_output;
struct jov_istr;

/* flags of jov_copy_obj */
#define JOV_COPY_BLANK 1       /* a blank before a scalar or reference */
#define JOV_COPY_OPENSTREAM 2  /* leave a stream dictionary open, return its length */
#define JOV_COPY_NOTYPE 4      /* drop /Type */
#define JOV_COPY_NOFILTER 8    /* drop /Filter, /DecodeParms and /DP */

long jov_copy_obj(pdc_output *out, jov *j, int mode, int flags);
void jov_copy_ref(pdc_output *out, jov *j, int n, int gen, int mode);
long jov_copy_pairs(pdc_output *out, jov *j, int objid, int mode, int flags);
void jov_copy_pair(pdc_output *out, jov *j, int mode);
int jov_copy_indir_obj(pdc_output *out, jov *j, int n, int mode);
int jov_copy_next_obj(pdc_output *out, jov *j);
void jov_copy_stream(pdc_output *out, jov *j);
void jov_copy_stream1(pdc_output *out, jov_istr *is);
bool jov_src_is_excl(jov *j, int n);
struct jov_pg;
struct jov_xobj_options;
long jov_xobj_make(jov *j, pdc_output *out, jov_pg *pg, jov_xobj_options *xo);

/* Decodes the stream whose dictionary is at dict (Flate, LZW and the
 * other general filters only) into sink, or to nothing without one; the
 * number of bytes it gave before a fault in its data, -1 when it decoded
 * to its end or is not decoded here.  The position afterwards is undefined. */
pdc_off_t jov_stream_fault(jov *j, const jov_fileloc *dict, std::string *sink = nullptr);

/* Drops every queued object and frees its output id. */
void jov_release_queue(jov *j, pdc_output *out);

#endif
