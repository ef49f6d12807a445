/* Input streams: the data of a stream object of an input document read
 * through a chain of members (the raw, decrypted bytes at the bottom, one
 * decoder per filter above, page contents joining several streams), all
 * read with jov_istr_read. */
#ifndef JOV_ISTREAM_H
#define JOV_ISTREAM_H

#include <vector>

#include "jov_source.h"
#include "pc_ccitt.h"

/* open flags */
#define jov_istr_partial 2      /* return the chain up to an unsupported filter */
#define jov_istr_keepfilter 4   /* stop before the decisive filter */
/* contents flags */
#define jov_istr_boundary 1

/* filters decoded by a member */
#define JOV_MAX_FILTERS 10

enum jov_istr_kind {
    jov_is_raw, jov_is_asciihex, jov_is_ascii85, jov_is_runlength, jov_is_lzw, jov_is_flate,
    jov_is_ccitt, jov_is_dct, jov_is_contents
};

/* Parameters of one filter. */
struct jov_decode_parms {
    int bpc = 8;
    int colors = 1;
    int columns = 1;
    int predictor = 1;
    int earlychange = 1;
    int colortransform = -1;
    pdc_fax_parms fax;
    jov_decode_parms() { pdc_fax_filter_defaults(&fax); }
};

struct jov_filterinfo {
    int index = -1;
    bool supported = true;
};

struct jov_istr {
    int kind;
    jov *owner;
    int objid = 0;
    jov_istr *up = nullptr;
    pdc_off_t length = 0;
    size_t chunk = 1;
    bool eod = false;
    bool cut = false;   /* the data ended before the decoder's end marker */
    explicit jov_istr(int k, jov *j) : kind(k), owner(j) {}
    virtual ~jov_istr() { delete up; }
    /* delivers up to n bytes; 0 at the end */
    virtual int read(pdc_byte *buf, int n) = 0;
};

/* The filters of a stream, their parameters and what they allow, read
 * once for both the question whether it can be decoded and its opening. */
struct jov_filters {
    std::vector<int> ids;
    jov_decode_parms dp[JOV_MAX_FILTERS];
    jov_filterinfo info;
};

jov_istr *jov_istr_open(jov *j, int flags);
/* The filters of the stream whose dictionary is current (left current). */
void jov_istr_get_filters(jov *j, jov_filters *f);
/* jov_istr_open with the stream's filters read by jov_istr_get_filters */
jov_istr *jov_istr_open_with(jov *j, int flags, const jov_filters &f);
jov_istr *jov_istr_native(jov *j);
jov_istr *jov_istr_contents(jov *j, const jov_fileloc *contents, bool *unsupported, int flags);
int jov_istr_read(jov_istr *is, void *buf, size_t n);
void jov_istr_close(jov_istr *is);
pdc_off_t jov_istr_length(const jov_istr *is);
/* whether a member of the chain (of a page's contents read so far: of any
 * of its streams) saw its data end before its end marker */
bool jov_istr_cut(const jov_istr *is);
int jov_istr_curr_id(const jov_istr *is);
int jov_istr_filterinfo(jov *j, jov_filterinfo *fi);
/* whether is reads plain (not decrypted) bytes that all lie in the file */
bool jov_istr_raw_at_hand(const jov_istr *is);
/* Decodes a Flate stream without predictor, read by is, whole at once.
 * 1: it decoded completely (its data appended to sink, if any); 0: not
 * tried, is untouched; -1: it did not, is has been read from and the
 * stream must be opened again to learn where it fails. */
int jov_flate_whole(jov *j, jov_istr *is, std::string *sink);
/* jov_flate_whole that keeps what it read and gave: the stream's bytes in
 * j->inflate_in (its raw deflate data, *deflate_len bytes, behind the
 * two-byte zlib header), its data in j->inflate_out (*data_len bytes),
 * both until the next stream decoded whole */
int jov_flate_whole_kept(jov *j, jov_istr *is, size_t *deflate_len, size_t *data_len);
bool jov_istr_supported(jov *j);

/* decoder member for a filter (name id) on top of up */
jov_istr *jov_istr_new(jov *j, jov_istr *up, int filter, const jov_fileloc *dict,
                       const jov_decode_parms *dp);

/* closes a chain when it goes out of scope */
struct jov_istr_guard {
    jov_istr *is;
    explicit jov_istr_guard(jov_istr *i) : is(i) {}
    ~jov_istr_guard() { jov_istr_close(is); }
    jov_istr_guard(const jov_istr_guard &) = delete;
    jov_istr_guard &operator=(const jov_istr_guard &) = delete;
};

#endif
