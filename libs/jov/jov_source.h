/* Internal records of the PDF import module: the module object, the import
 * source with its read-ahead blocks and tokenizer, saved positions, the
 * cross-reference table and the object cache.  Included by libs/jov only. */
#ifndef JOV_SOURCE_H
#define JOV_SOURCE_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include "jov_module.h"
#include "pc_core.h"

struct pdc_crypt;
struct pdc_cryptctx;
struct pdc_file;

/* token kinds; the values are stored in saved positions */
enum jov_tok {
    jov_tok_int = 0, jov_tok_real = 1, jov_tok_string = 2, jov_tok_name = 3,
    jov_tok_arr_begin = 4, jov_tok_arr_end = 5, jov_tok_dict_begin = 6,
    jov_tok_dict_end = 7, jov_tok_endobj = 8, jov_tok_endstream = 9,
    jov_tok_false = 10, jov_tok_null = 11, jov_tok_obj = 12, jov_tok_ref = 13,
    jov_tok_startxref = 14, jov_tok_stream = 15, jov_tok_trailer = 16,
    jov_tok_true = 17, jov_tok_xref = 18, jov_tok_f = 19, jov_tok_n = 20,
    jov_tok_eof = 21, jov_tok_error = 22, jov_tok_keyword = 23
};

/* reading modes of the source and of saved positions */
#define JOV_MODE_NONE 0
#define JOV_MODE_FILE 1
#define JOV_MODE_COS 2
#define JOV_LOC_FIRST 16   /* the position is the first token of an object */

/* A saved position. */
struct jov_fileloc {
    int mode = JOV_MODE_NONE;
    int id = 0;
    pdc_off_t offset = 0;
};

/* Records kept in the cache slots of cross-reference entries. */
#define JOV_CACHE_COS 3
#define JOV_CACHE_PAGE 4
#define JOV_CACHE_PAGES 5
#define JOV_CACHE_PDP 6     /* the page-content scanner's context of a source */
struct jov_cached {
    virtual ~jov_cached() = default;
    virtual int kind() const = 0;
};

/* Decoded object stream. */
struct jov_cos : jov_cached {
    int kind() const override { return JOV_CACHE_COS; }
    bool complete = false;
    int n = 0;
    std::vector<pdc_byte> data;
    std::vector<pdc_off_t> offsets;
};

/* The highest object number an input document may use: the numbers the
 * import gives beyond the document's own (direct dictionaries, query ids)
 * stay below 2^31. */
const int jov_max_objnum = 0x7FFFFFFF - (1 << 20);

/* Records by object number: the numbers below the bound in a table, the
 * others in a map, so that the room taken follows the numbers held and
 * never the highest one.  The bound changes only while the map is empty. */
template <class T> struct jov_numbered {
    std::vector<T> table;
    std::unordered_map<int, T> beyond;
    size_t bound = 0;
    T blank{};             /* the record of a number never given one */

    T *find(int n)
    {
        if ((size_t) n < table.size())
            return &table[(size_t) n];
        if (beyond.empty())
            return nullptr;
        auto it = beyond.find(n);
        return it != beyond.end() ? &it->second : nullptr;
    }
    const T *find(int n) const { return const_cast<jov_numbered *>(this)->find(n); }
    /* the record of n >= 0, made blank where there was none */
    T &at(int n)
    {
        if ((size_t) n < table.size())
            return table[(size_t) n];
        if ((size_t) n < bound) {
            table.resize((size_t) n + 1, blank);
            return table[(size_t) n];
        }
        return beyond.try_emplace(n, blank).first->second;
    }
    void erase(int n)
    {
        if ((size_t) n < table.size())
            table[(size_t) n] = blank;
        else
            beyond.erase(n);
    }
    void clear()
    {
        table.clear();
        beyond.clear();
    }
    template <class F> void each(F f)
    {
        for (T &t : table)
            f(t);
        for (auto &b : beyond)
            f(b.second);
    }
};

/* jov_xref_direct: a dictionary written directly into another object (a
 * page in /Kids), kept under a number beyond the file's objects so that it
 * can be cached and gone to like an indirect object; pos, gen and idx hold
 * the offset, object id and mode of its location. */
enum { jov_xref_unset = -1, jov_xref_free = 0, jov_xref_infile = 1, jov_xref_cos = 2,
       jov_xref_direct = 3 };

/* what reading an object found out about it, kept so that it is not read
 * again for that: it is no integer, it is a stream, it is no stream */
enum { jov_shape_notint = 1, jov_shape_stream = 2, jov_shape_plain = 4 };

struct jov_xref_entry {
    signed char type = jov_xref_unset;
    unsigned char shape = 0;  /* jov_shape_* bits */
    int gen = 0;
    pdc_off_t pos = 0;        /* in file: offset; free: next free; cos: stream id */
    int idx = 0;              /* cos: index in the stream; in file: 1 + the generation
                               * the header at pos shows once looked at (0 not yet, -1
                               * no header of the object there) */
    jov_cached *cache = nullptr;
    int mark = 0;
    int qlink = -1;
};

struct jov_trailer {
    jov_fileloc loc;
    pdc_off_t prev = 0;
    bool has_prev = false;
};

struct jov_xref {
    jov_numbered<jov_xref_entry> entries;
    int ndirect = 0;                      /* jov_xref_direct entries made */
    /* their numbers by location (offset, object id, mode) */
    std::map<std::tuple<pdc_off_t, int, int>, int> directs;
    std::vector<jov_trailer> trailers;
    std::set<pdc_off_t> visited;          /* sections read */
    std::set<pdc_off_t> visited_xrefstm;  /* streams of hybrid sections read */
    /* object streams a rebuild found: number and offset; their objects are
     * entered by jov_xref_rebuild_cos */
    std::vector<std::pair<int, pdc_off_t>> objstms;
    int qhead = -1;
    /* object headers found by one scan of the file, for entries that
     * point elsewhere: number -> (offset, generation) */
    bool scanned = false;
    std::map<int, std::pair<pdc_off_t, int>> found;
    ~jov_xref();
};

struct jov_token {
    int kind = jov_tok_eof;
    pdc_off_t off = 0;
    int64_t ival = 0;
    double rval = 0;
    int gen = 0;              /* generation of a reference */
};

#define JOV_BLOCKSIZE 4096
struct jov_block {
    pdc_byte buf[JOV_BLOCKSIZE + 1];  /* one byte of room in front */
    pdc_off_t start = 0;
    pdc_off_t end = 0;
    pdc_byte *rp = nullptr;           /* saved read pointer while not current */
};

/* Pieces of a disk file read before: moving about the file to read the
 * objects of a page costs no system call while its pieces are at hand.
 * Read whole pieces at their own positions, the least recently used one
 * goes first. */
struct jov_filecache {
    static constexpr size_t piece = 16384;
    static constexpr int count = 64;
    std::unique_ptr<pdc_byte[]> data; /* count pieces, reserved (not cleared) on first use */
    pdc_off_t start[count];
    size_t len[count];
    unsigned used[count];
    unsigned clock = 0;
    int last = -1;                    /* the piece read from last */
    pdc_off_t pos = 0;                /* where the next read starts */
};

struct jov_dict_indexes;

typedef size_t (*jov_read_fp)(jov_src *src, void *buf, size_t size);
typedef int (*jov_seek_fp)(jov_src *src, pdc_off_t off);
typedef void (*jov_close_fp)(jov_src *src);

struct jov_src {
    jov *owner = nullptr;
    std::string fname;
    jov_props props;
    pdc_off_t header = 0;             /* offset of "%PDF-" */

    pdc_file *file = nullptr;
    jov_filecache *filecache = nullptr;  /* of a disk file */
    jov_read_fp readproc = nullptr;
    jov_seek_fp seekproc = nullptr;
    jov_close_fp closeproc = nullptr;
    void *opaque = nullptr;
    size_t (*client_read)(void *opaque, void *buf, size_t size) = nullptr;
    int (*client_seek)(void *opaque, pdc_off_t off) = nullptr;

    jov_block blocks[2];
    int nblocks = 1;
    int cur = 0;
    pdc_byte *rp = nullptr, *ep = nullptr;
    pdc_off_t filepos = -1;           /* position of the underlying file, -1 unknown */
    size_t chunk = 512;

    int mode = JOV_MODE_FILE;
    jov_cos *cos = nullptr;           /* object stream read in mode 2 */
    int cos_depth = 0;                /* object streams being read, nested */

    jov_token tok;
    std::string text[2];
    int ti = 0;                       /* current text buffer */
    bool firsttok = false;
    int curr_id = 0;
    jov_token la;                     /* look-ahead, kind eof: none */
    std::string latext;
    bool quiet = false;
    bool skipping = false;
    bool xref_active = false;         /* references are resolved */
    std::string scratch;

    jov_fileloc trailer;
    /* the /Encrypt object, or for a dictionary written into the trailer
     * (encrypt_loc) the trailer's object id: its strings are never
     * decrypted */
    int encrypt_id = 0;
    bool encrypt_direct = false;
    jov_fileloc encrypt_loc;
    int pages_id = 0;
    std::string id1;
    std::string password;             /* held only while the document opens */

    pdc_crypt *crypt = nullptr;
    pdc_cryptctx *cryptctx = nullptr;
    std::vector<pdc_byte> decbuf;

    char pdfa[3] = {0, 0, 0};
    bool pdfa_done = false;
    /* the pages the page tree holds (jov_page_count), -1 not yet counted */
    int pagecount_found = -1;

    std::vector<int> redir;
    bool redir_on = false;

    z_stream zs{};
    bool zs_init = false;
    bool zs_inuse = false;

    jov_cached *pdp_ctx = nullptr;    /* the page-content scanner's, freed with the source */

    /* the entries of dictionaries that lookups walked at length, by
     * location (jov_object.cpp) */
    std::shared_ptr<jov_dict_indexes> dicts;
};

struct libdeflate_decompressor;
struct jov_recordings;

/* A work buffer kept from one use to the next; growing it keeps nothing
 * and clears nothing, and it grows at least twofold, so that streams of
 * slowly rising size do not each take fresh memory. */
struct jov_workbuf {
    std::unique_ptr<pdc_byte[]> data;
    size_t size = 0;
    pdc_byte *room(size_t n)
    {
        if (n > size) {
            const size_t grown = std::max(n, size * 2);
            data.reset();   /* the old one goes first */
            size = 0;
            data = std::make_unique_for_overwrite<pdc_byte[]>(grown);
            size = grown;
        }
        return data.get();
    }
};

struct jov {
    pdc_core *pdc = nullptr;
    /* Flate streams decoded whole (jov_flate_whole): the decompressor and
     * its buffers, kept for the next stream */
    libdeflate_decompressor *inflater = nullptr;
    jov_workbuf inflate_in, inflate_out;
    /* the piece by piece reading of a stream that is checked */
    jov_workbuf piece;
    bool strict = false;
    std::string scratch;
    jov_src *src = nullptr;
    jov_xref *xref = nullptr;
    std::vector<pdc_off_t> stm_lengths;     /* raw lengths (linearization) */
    /* data lengths measured up to "endstream" (while rebuilding, or where
     * /Length can't be used), -1 none */
    jov_numbered<pdc_off_t> measured_lengths;
    jov_mapid_fp mapid = nullptr;
    void *mapid_ctx = nullptr;
    /* while a page is imported: per stream object the bytes it decodes to
     * before a fault in its data, -1 for none (filled before copying) */
    std::map<int, pdc_off_t> *stream_faults = nullptr;
    std::set<int> sound_contents;   /* content streams found to decode whole */
    /* per stream object read before: where its dictionary and its data
     * start, the /Length the dictionary gives (-1 none, -2 not read
     * yet) and whether it has /DecodeParms or /DP (-1 not known) */
    struct stream_place {
        pdc_off_t dict, data, length;
        int parms = -1;
    };
    std::unordered_map<int, stream_place> stream_places;
    /* while a page is imported: what copying its resources will write,
     * recorded by its check (jov_copy.h); the room is kept for the next */
    jov_recordings *recordings = nullptr;
    std::shared_ptr<jov_recordings> recordings_room;
};

/* releases the decompressor of jov_flate_whole */
void jov_free_inflater(jov *j);

/* ---- errors ---- */
[[noreturn]] void jov_error(jov *j, int errnum, const char *p3, const char *p4);
/* 4302 with the detecting module and a check number */
[[noreturn]] void jov_format_error(jov *j, const char *module, int check);
#define JOV_FORMAT_ERROR(j, module) jov_format_error(j, module, __LINE__)
int jov_warning(jov *j, int errnum, const char *p3, const char *p4);
void jov_set_errmsg(jov *j, int errnum, const char *p3, const char *p4);
[[noreturn]] void jov_tokexp(jov *j, int expected);
[[noreturn]] void jov_unxtok(jov *j);
[[noreturn]] void jov_assert_fail(jov *j, const char *module, int line);
#define JOV_ASSERT(j, cond, module) \
    do { if (!(cond)) jov_assert_fail(j, module, __LINE__); } while (0)
void jov_register_errors(pdc_core *pdc);

/* ---- source, bytes and tokens ---- */
jov_src *jov_new_source(jov *j, const char *name);
void jov_src_delete(jov *j);
void jov_src_seek_raw(jov *j, pdc_off_t off);
pdc_off_t jov_src_tell_raw(jov *j);
size_t jov_src_read_raw(jov *j, void *buf, size_t n);
int jov_src_ntok(jov *j);
/* Reads "n g obj" at once where it stands plainly in the bytes at hand
 * (digits, blanks, "obj"), leaving the source as the three tokens read
 * would; 0 where it does not (nothing read then). */
int jov_src_plain_header(jov *j, int n);
/* The same for an entry of a cross-reference table ("offset gen n|f"):
 * its three values; 0 where it does not stand plainly at hand. */
int jov_src_plain_xref_entry(jov *j, int64_t *pos, int64_t *gen, int *kind);
/* The generation of the header "n g obj" at pos, read from the file
 * without moving the source; -1 when no header of object n stands there. */
int jov_src_peek_header(jov *j, pdc_off_t pos, int n);
int jov_src_ntok2(jov *j);
inline int jov_src_ctok(const jov *j) { return j->src->tok.kind; }
inline int jov_src_ival(const jov *j) { return (int) j->src->tok.ival; }
inline int64_t jov_src_off_t_val(const jov *j) { return j->src->tok.ival; }
inline double jov_src_rval(const jov *j) { return j->src->tok.rval; }
inline const std::string &jov_src_text(const jov *j) { return j->src->text[j->src->ti]; }
inline const char *jov_src_sval(const jov *j) { return jov_src_text(j).c_str(); }
int jov_src_ival1(jov *j);
inline pdc_off_t jov_src_cpos(const jov *j) { return j->src->tok.off; }
int jov_src_nameid(const jov *j);
inline int jov_src_curr_id(const jov *j) { return j->src->curr_id; }
inline int jov_src_curr_id2(const jov *j) { return j->src->firsttok ? j->src->curr_id : -1; }
int jov_src_end_arr(jov *j);
int jov_src_skip_obj2(jov *j);
void jov_src_skip_compound(jov *j);
void jov_src_set_null(jov *j);
z_stream *jov_src_get_zs(jov *j, z_stream *own);
void jov_src_end_zs(jov *j, z_stream *zs);
void jov_src_recover(jov *j);
/* the text of the current token for messages */
std::string jov_src_token_text(const jov *j);

/* ---- cross-reference data ---- */
jov_xref *jov_xref_new(jov *j);
void jov_xref_delete(jov *j);
void jov_xref_search_header(jov *j);
void jov_xref_search_trailer(jov *j);
int jov_xref_read(jov *j);
void jov_xref_rebuild(jov *j);
/* After a rebuild, once streams can be decrypted: enters the objects of
 * the object streams the rebuild found. */
void jov_xref_rebuild_cos(jov *j);
int jov_xref_get_type(jov *j, int n, int gen);
pdc_off_t jov_xref_get_pos(jov *j, int n);
int jov_xref_get_gen(jov *j, int n);
int jov_xref_cosid(jov *j, int n);
/* the number under which the direct dictionary at loc is kept */
int jov_xref_add_direct(jov *j, const jov_fileloc *loc);
/* the location of a direct dictionary's "<<" */
void jov_xref_direct_loc(jov *j, int n, jov_fileloc *loc);
/* Mends the entry of in-file object n whose offset holds no header of it
 * from one scan of the file; false when the scan found it nowhere else. */
bool jov_xref_relocate(jov *j, int n);
/* The length of the data of a stream that start at start, up to its
 * "endstream", the first object header at a line start or the end of the
 * file, as a rebuild measures it; the position afterwards is undefined. */
pdc_off_t jov_xref_measure_stream(jov *j, pdc_off_t start);
int jov_xref_t2idx(jov *j, int n);
/* the entry of n, none where the sections or the rebuild gave it none */
jov_xref_entry *jov_xref_find(jov *j, int n);
/* whether some object numbers lie beyond the entries' table (the library's
 * own output, which linearization and optimisation read, has none) */
bool jov_xref_sparse(const jov *j);
jov_cached *jov_src_get_cache(jov *j, int n);
void jov_src_put_cache(jov *j, int n, jov_cached *rec);
int jov_src_get_mark(jov *j, int n);
void jov_src_put_mark(jov *j, int n, int id);
/* the jov_shape_* bits known of object n (0 while references are
 * redirected, or n is no object) and their recording */
unsigned jov_src_get_shape(jov *j, int n);
void jov_src_add_shape(jov *j, int n, unsigned bits);
void jov_src_put_list(jov *j, int n);
int jov_src_get_list(jov *j);
void jov_src_reset_cache(jov *j, bool del);
inline int jov_src_objcount(const jov *j) { return j->src->props.objcount; }

/* ---- objects and navigation ---- */
int jov_src_goto_obj(jov *j, int n);
/* The object numbers that the pairs of object stream s name, in the order
 * of their indices; a stream not loaded before is not kept loaded. */
void jov_src_cos_numbers(jov *j, int s, std::vector<int> *numbers);
void jov_src_go_root(jov *j);
int jov_src_go_info(jov *j);
int jov_src_go_encrypt(jov *j);
void jov_src_go_trailer(jov *j);
void jov_src_enter_obj(jov *j);
void jov_src_get_loc(jov *j, jov_fileloc *loc);
void jov_src_set_loc(jov *j, const jov_fileloc *loc);
bool jov_src_equ_loc(const jov_fileloc *a, const jov_fileloc *b);
inline void jov_src_loc_reset(jov_fileloc *loc) { *loc = jov_fileloc(); }
inline bool jov_src_loc_valid(const jov_fileloc *loc) { return loc->mode != 0; }
void jov_src_deref(jov *j, jov_fileloc *after);
void jov_src_follow(jov *j);
void jov_src_skip_obj(jov *j, jov_fileloc *start);
void jov_src_skip_entry(jov *j);
int jov_src_search_dict(jov *j, const char *key);
int jov_src_search_dict_raw(jov *j, const char *key);
/* whether the dictionary whose opening token is current has key1 or key2
 * (read up to the first of them) */
int jov_src_dict_has(jov *j, const char *key1, const char *key2);
/* The entries of the dictionary whose "<<" is current, as lookups see
 * them: the first entry of a key wins, entries count from 0.  Each gives 1
 * with the entry's key current, or 0 with ">>" current; a key that is no
 * name is error 4342, as for every walk.  A dictionary walked at length is
 * read once: its entries are recorded as the walks go. */
int jov_src_dict_entry(jov *j, int index);
/* the first entry whose key jov_src_sval_native gives as text */
int jov_src_dict_find_native(jov *j, const std::string &text);
/* the number of entries; ">>" current afterwards */
int jov_src_dict_count(jov *j);
int jov_src_search_arr(jov *j, int index);
int jov_src_goto_path(jov *j, const char *path);
int jov_src_eat_bool(jov *j);
int jov_src_eat_int(jov *j);
std::string jov_src_eat_string(jov *j);
std::string jov_src_eat_string_native(jov *j);
int jov_src_get_int(jov *j, int *result);
const char *jov_src_sval_native(jov *j, int *len);
void jov_src_redir(jov *j, int n, int target);
void jov_src_activate_redir(jov *j);
int jov_src_begin_decrypt(jov *j, pdc_cryptctx *ctx, const pdc_byte *data, size_t len);
void jov_init_stm_lengths(jov *j);

/* ---- document ---- */
void jov_init_source(jov *j, const char *password, int repair);

/* Runs f inside a try frame; false when it raised (the error left
 * recorded, out of memory passed on). */
template <class F>
bool jov_guarded(jov *j, F f)
{
    pdc_try_frame frame(j->pdc);
    try {
        f();
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_check_rethrow(j->pdc);
        return false;
    }
    return true;
}

#endif
