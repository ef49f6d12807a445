/* Copying objects of an input document into an output, token by token,
 * with references renumbered by copy mode: 0 unchanged, 1 through the
 * registered id mapping, 2 to output ids allocated on first use (the
 * objects are queued and copied by jov_copy_next_obj). */
#ifndef JOV_COPY_H
#define JOV_COPY_H

#include <cstdint>
#include <string>
#include <vector>

#include "jov_source.h"

struct pdc_output;
struct jov_istr;

/* flags of jov_copy_obj */
#define JOV_COPY_BLANK 1       /* a blank before a scalar or reference */
#define JOV_COPY_OPENSTREAM 2  /* leave a stream dictionary open, return its length */
#define JOV_COPY_NOTYPE 4      /* drop /Type */
#define JOV_COPY_NOFILTER 8    /* drop /Filter, /DecodeParms and /DP */

/* Every dictionary written holds each key once: of a key the input
 * repeats, the last entry is kept. */
long jov_copy_obj(pdc_output *out, jov *j, int mode, int flags);
void jov_copy_ref(pdc_output *out, jov *j, int n, int gen, int mode);
/* drop: keys left out (at the outer level), a list ended by null */
long jov_copy_pairs(pdc_output *out, jov *j, int objid, int mode, int flags,
                    const char *const *drop = nullptr);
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

/* What copying objects in mode 2 will write, recorded while they are read
 * for the check of a page: their bytes with the places of their
 * references, which are renumbered (or written as the integer the object
 * they stand for holds) only when a recording is written. */
struct jov_recordings {
    struct ref {
        size_t at;        /* in bytes */
        int n, gen;
    };
    struct entry {
        int n = 0;        /* the object, 0 for a direct value */
        jov_fileloc loc;  /* its first token */
        bool stream = false;
        /* of the outer dictionary: the /Length it gives as a number (-1
         * none, -2 not known), whether it has /DecodeParms or /DP */
        pdc_off_t length = -2;
        bool parms = true;
        size_t bytes = 0, bytes_end = 0, refs = 0, refs_end = 0;
    };
    /* a string to be written by the output when the recording is (which
     * encrypts it where the output does) */
    struct str {
        size_t at;        /* in bytes */
        size_t text, len; /* in texts */
    };
    /* an entry of a dictionary being recorded, for keys given twice */
    struct keyed {
        size_t at;        /* its first byte */
        size_t key;       /* where its key is written, npos: /Length left out */
        size_t refs, strs;
        uint64_t hash;    /* a tag of the key */
        bool dead;        /* given again: cut when the dictionary ends */
    };
    std::string bytes;
    std::vector<ref> refs;
    std::vector<str> strs;
    std::string texts;
    std::vector<keyed> open;  /* of the dictionaries open, innermost last */
    std::vector<entry> entries;
    jov_numbered<int> index;  /* per object number: its entry + 1, 0 none */
    /* the entry of object n + 1, 0 none */
    int find(int n) const
    {
        const int *e = n > 0 ? index.find(n) : nullptr;
        return e != nullptr ? *e : 0;
    }
    /* forgets every recording, keeps the room */
    void clear();
};

/* Records jov_copy_obj(out, j, 2, flags) of the value at the current
 * token into r: the index of the entry made (its n still 0), or -1 where
 * the copy would fail (nothing kept; the position is then undefined). */
int jov_record_obj(jov *j, int flags, jov_recordings *r);
/* The same for jov_copy_pairs(out, j, objid, 2, flags) of the dictionary
 * whose opening token is current. */
int jov_record_pairs(jov *j, int objid, int flags, jov_recordings *r,
                     const char *const *drop = nullptr);
/* Notes where the data of the stream recorded as entry index start (the
 * source just behind its "stream"), so that opening it reads its
 * dictionary no more. */
void jov_note_stream_place(jov *j, const jov_recordings &r, int index);
/* Writes entry index of r as the copy would have written it. */
void jov_replay(pdc_output *out, jov *j, const jov_recordings &r, int index);

/* Drops every queued object and frees its output id. */
void jov_release_queue(jov *j, pdc_output *out);

#endif
