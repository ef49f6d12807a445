/* A cursor over the object graph of an input document: going to indirect
 * objects in the file or in object streams, saved positions, following
 * references, dictionary and array lookups, paths and typed values. */
#include <algorithm>
#include <cstring>
#include <string_view>

#include "jov_istream.h"
#include "jov_names.h"
#include "jov_source.h"
#include "pc_crypt.h"
#include "pc_logging.h"
#include "pc_unistr.h"
#include "pc_util.h"

// Moves the one read position in j->src over the document's objects and reads values there.
// jov_src_goto_obj resolves an object number through the cross-reference table, seeks into the
// file or a decoded object stream and leaves the first token current; lookups, paths and typed
// reads build on it. They share that position, so code that needs its old place saves it with
// jov_src_get_loc and returns with jov_src_set_loc. Dictionary lookups go through dict_walk, which
// records long dictionaries in j->src->dicts as it passes over them.
#define JOV_MODULE "jov_object"

namespace {

/* object streams whose /Length or /N lie in other object streams nest at
 * most this deep */
const int max_cos_depth = 16;

// Makes object stream s the current source, decoding it and reading its offset table on first use.
// On a cache hit rp and ep are left alone, so a caller must follow with set_cos_pos before it
// reads a token.
void load_cos(jov *j, int s)
{
    jov_src *src = j->src;
    jov_cached *c = jov_src_get_cache(j, s);
    if (c != nullptr) {
        // The cache slot can hold other kinds of data, so the kind is tested before the
        // static_cast.
        if (c->kind() != JOV_CACHE_COS)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        jov_cos *cos = static_cast<jov_cos *>(c);
        // An incomplete entry is one still being loaded further up the call chain: its own
        // dictionary or data led back to s. The error ends that cycle.
        if (!cos->complete)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        src->mode = JOV_MODE_COS;
        src->cos = cos;
        return;
    }
    if (src->cos_depth >= max_cos_depth)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    // Takes the count back on each way out, a raised error included. Cache hits returned above and
    // do not count as a level.
    struct depth {
        int &n;
        explicit depth(int &count) : n(count) { n++; }
        ~depth() { n--; }
    } d(src->cos_depth);
    jov_cos *cos = new jov_cos;
    // Entered before it is filled, so that a load that comes back to s meets the incomplete entry
    // instead of recursing.
    jov_src_put_cache(j, s, cos);
    // When loading raises, the destructor takes the half-filled cos out of the cache and deletes
    // it, so a later load starts afresh. Once complete is set it does nothing.
    struct guard {
        jov *j;
        int s;
        jov_cos *cos;
        /* never raises: an entry that a rebuilt table no longer holds
         * went with its cache */
        ~guard()
        {
            jov_xref_entry *e = jov_xref_find(j, s);
            if (e != nullptr && e->cache == cos && !cos->complete) {
                e->cache = nullptr;
                delete cos;
            }
        }
    } g{j, s, cos};

    if (!jov_src_goto_obj(j, s))
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    jov_fileloc loc;
    // Each search below leaves the position on the value it found, so the way back to the "<<" is
    // kept here.
    jov_src_get_loc(j, &loc);
    if (!jov_src_search_dict(j, "N"))
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    int n = jov_src_eat_int(j);
    jov_src_set_loc(j, &loc);
    if (!jov_src_search_dict(j, "First"))
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    int64_t first = jov_src_eat_int(j);
    jov_src_set_loc(j, &loc);
    jov_istr *is = jov_istr_open(j, 0);
    if (is == nullptr)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    {
        jov_istr_guard ig(is);
        // The decoded size is not known beforehand, so the step doubles from 4096 bytes up to 1
        // MB. A read that returns less than step is taken as the end of the data.
        size_t step = 4096;
        for (;;) {
            size_t have = cos->data.size();
            cos->data.resize(have + step);
            size_t got = (size_t) jov_istr_read(is, cos->data.data() + have, step);
            cos->data.resize(have + got);
            if (got < step)
                break;
            if (step < ((size_t) 1 << 20))
                step *= 2;
        }
    }
    size_t size = cos->data.size();
    // A number, an offset and the space between them take at least three bytes, so 300 bytes of
    // data admit an n of at most 100. This bounds the resize of offsets below by the real size of
    // the data, whatever /N claims.
    if (n < 0 || (size_t) n * 3 > size || first < 0 || (size_t) first > size)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    cos->n = n;
    cos->offsets.resize((size_t) n);
    // Drops a token read ahead from the old source, which would otherwise come out as the first
    // token of the decoded data.
    src->la.kind = jov_tok_eof;
    src->mode = JOV_MODE_COS;
    src->cos = cos;
    src->rp = cos->data.data();
    src->ep = src->rp + size;
    src->curr_id = s;
    // The data begin with n pairs of object number and offset. Only the offsets are kept, counted
    // from /First: with first = 20 the pair "7 15" gives offset 35. The numbers can be read again
    // with jov_src_cos_numbers.
    for (int i = 0; i < n; i++) {
        if (jov_src_ntok(j) != jov_tok_int)
            jov_tokexp(j, jov_tok_int);
        if (jov_src_ntok(j) != jov_tok_int)
            jov_tokexp(j, jov_tok_int);
        int64_t off = first + jov_src_off_t_val(j);
        // The offset is tested for a minus sign on its own, because adding first can hide it: -5
        // with first = 20 gives 15, which looks valid.
        if (jov_src_off_t_val(j) < 0 || off >= (int64_t) size)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        cos->offsets[(size_t) i] = off;
    }
    cos->complete = true;
}

// Places the reader at off in the decoded data of s->cos, which load_cos must have set. An offset
// equal to the size is accepted as the end of the data.
void set_cos_pos(jov *j, pdc_off_t off)
{
    jov_src *s = j->src;
    if (off < 0 || off > (pdc_off_t) s->cos->data.size())
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    s->rp = s->cos->data.data() + off;
    s->ep = s->cos->data.data() + s->cos->data.size();
    s->la.kind = jov_tok_eof;
}

/* Reads "n g obj" at pos; false when something else stands there. */
bool header_at(jov *j, pdc_off_t pos, int n)
{
    jov_src *s = j->src;
    jov_src_seek_raw(j, pos);
    s->curr_id = n;
    if (jov_src_plain_header(j, n))
        return true;
    bool quiet = s->quiet;
    // A wrong token is an ordinary answer here, on which jov_src_goto_obj tries another position,
    // so quiet is set for the probe and then returned to the caller's value.
    s->quiet = true;
    // The object number has to match n, while the generation number may be any integer.
    bool ok = jov_src_ntok(j) == jov_tok_int && jov_src_off_t_val(j) == n &&
              jov_src_ntok(j) == jov_tok_int && jov_src_ntok(j) == jov_tok_obj;
    s->quiet = quiet;
    return ok;
}

}  // namespace

/* ----------------------------- objects ------------------------------- */

int jov_src_goto_obj(jov *j, int n)
{
    jov_src *s = j->src;
    // The result is 1 with the object's first token current, or 0 after jov_src_set_null for a
    // number that is out of range, unset, free or recorded at position 0. firsttok stays false
    // until a first token is reached; jov_src_get_loc saves it with the position.
    s->firsttok = false;
    // Numbers from objcount upwards can stand for direct values that the table knows by location.
    // They are tried first, since the range check below would turn them into null.
    if (n >= s->props.objcount && jov_xref_get_type(j, n, -1) == jov_xref_direct) {
        jov_fileloc loc;
        jov_xref_direct_loc(j, n, &loc);
        jov_src_set_loc(j, &loc);
        s->firsttok = true;
        return 1;
    }
    if (n < 1 || n >= s->props.objcount) {
        jov_src_set_null(j);
        s->curr_id = n;
        return 0;
    }
    // Redirection is one step: if 7 maps to 5 and 5 maps to 3, going to 7 reads object 5. From
    // here on n, and so curr_id, is the number of the target.
    if (s->redir_on)
        n = s->redir[(size_t) n];
    int type = jov_xref_get_type(j, n, -1);
    if (type == jov_xref_unset || type == jov_xref_free) {
        jov_src_set_null(j);
        s->curr_id = n;
        return 0;
    }
    if (type == jov_xref_infile) {
        pdc_off_t pos = jov_xref_get_pos(j, n);
        if (pos == 0) {
            s->mode = JOV_MODE_FILE;
            jov_src_set_null(j);
            s->curr_id = n;
            return 0;
        }
        /* an entry that points elsewhere is mended from a scan of the file */
        if (!header_at(j, pos, n) &&
            (!jov_xref_relocate(j, n) || !header_at(j, jov_xref_get_pos(j, n), n))) {
            // Neither the recorded nor the mended place holds the object. Reading at the recorded
            // place again lets the error name an unexpected token there; if an integer does stand
            // there, a general format error is raised.
            jov_src_seek_raw(j, pos);
            s->curr_id = n;
            int k = jov_src_ntok(j);
            if (k != jov_tok_int)
                jov_tokexp(j, jov_tok_int);
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        }
        s->curr_id = n;
        jov_src_ntok(j);
        s->firsttok = true;
        return 1;
    }
    JOV_ASSERT(j, type == jov_xref_cos, JOV_MODULE);
    int cosid = jov_xref_cosid(j, n);
    int idx = jov_xref_t2idx(j, n);
    load_cos(j, cosid);
    // Set after load_cos, which leaves curr_id at the number of the object stream when it had to
    // decode it.
    s->curr_id = n;
    if (idx < 0 || idx >= s->cos->n)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    set_cos_pos(j, s->cos->offsets[(size_t) idx]);
    jov_src_ntok(j);
    s->firsttok = true;
    return 1;
}

// Lists the object numbers in the header of object stream s, in their order. A number that does
// not fit an int becomes -1 instead of being left out, so that a position in the list is still the
// object's index in the stream.
void jov_src_cos_numbers(jov *j, int s, std::vector<int> *numbers)
{
    jov_src *src = j->src;
    // Noted before load_cos fills the cache, so that a stream that was cached already is kept at
    // the end.
    const bool cached = jov_src_get_cache(j, s) != nullptr;
    load_cos(j, s);
    numbers->clear();
    src->curr_id = s;
    set_cos_pos(j, 0);
    for (int i = 0; i < src->cos->n; i++) {
        if (jov_src_ntok(j) != jov_tok_int)
            jov_tokexp(j, jov_tok_int);
        int64_t m = jov_src_off_t_val(j);
        numbers->push_back(m >= 0 && m <= 0x7FFFFFFF ? (int) m : -1);
        if (jov_src_ntok(j) != jov_tok_int)
            jov_tokexp(j, jov_tok_int);
    }
    /* only the numbers were wanted: the decoded data are not kept, so that
     * a file of many object streams holds one at a time */
    if (!cached) {
        jov_src_seek_raw(j, src->header);   /* back to the file, off the data */
        jov_src_put_cache(j, s, nullptr);
    }
}

void jov_src_go_trailer(jov *j)
{
    jov_src_set_loc(j, &j->src->trailer);
    j->src->curr_id = j->src->trailer.id;
}

// Goes to the document catalog. A /Root that is missing, null or leads to no object raises error
// 4366, so callers need no result to test.
void jov_src_go_root(jov *j)
{
    jov_src_go_trailer(j);
    if (!jov_src_search_dict(j, "Root"))
        jov_error(j, 4366, "Root", "trailer");
}

// Returns 0 without moving when the document names no info object; otherwise the result is that of
// jov_src_goto_obj.
int jov_src_go_info(jov *j)
{
    if (j->src->props.info_id <= 0)
        return 0;
    return jov_src_goto_obj(j, j->src->props.info_id);
}

// The encryption dictionary is reached by its saved location when encrypt_direct is set, otherwise
// by its object number; with neither, the result is 0 and the position stays.
int jov_src_go_encrypt(jov *j)
{
    if (j->src->encrypt_direct) {
        jov_src_set_loc(j, &j->src->encrypt_loc);
        return 1;
    }
    if (j->src->encrypt_id <= 0)
        return 0;
    return jov_src_goto_obj(j, j->src->encrypt_id);
}

// Reads "n g obj" with its first integer already current and makes n the current object. Unlike
// header_at it accepts whichever number stands there. It stops on "obj", so the caller reads the
// first token of the value.
void jov_src_enter_obj(jov *j)
{
    jov_src *s = j->src;
    if (jov_src_ctok(j) != jov_tok_int)
        jov_tokexp(j, jov_tok_int);
    s->curr_id = (int) jov_src_off_t_val(j);
    if (jov_src_ntok(j) != jov_tok_int)
        jov_tokexp(j, jov_tok_int);
    if (jov_src_ntok(j) != jov_tok_obj)
        jov_tokexp(j, jov_tok_obj);
}

/* ---------------------------- positions ------------------------------ */

void jov_src_get_loc(jov *j, jov_fileloc *loc)
{
    jov_src *s = j->src;
    // The flag for a first token shares the field with the mode, which occupies the low four bits;
    // jov_src_set_loc separates them again.
    loc->mode = s->mode | (s->firsttok ? JOV_LOC_FIRST : 0);
    loc->id = s->curr_id;
    loc->offset = s->tok.off;
}

// Returns to a recorded place by reading its token again, so that the same token is current as
// when it was recorded. The offset counts in the file or in decoded object stream data, depending
// on the mode.
void jov_src_set_loc(jov *j, const jov_fileloc *loc)
{
    jov_src *s = j->src;
    int mode = loc->mode & 15;
    if (mode == JOV_MODE_COS) {
        // The object stream is found through loc->id, not stored in the location, so the offset is
        // good only while the table keeps that object in the same stream.
        int cosid = jov_xref_cosid(j, loc->id);
        load_cos(j, cosid);
        set_cos_pos(j, loc->offset);
    } else if (mode == JOV_MODE_FILE) {
        jov_src_seek_raw(j, loc->offset);
    } else {   /* a location never recorded: the entry it stands for is missing */
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    }
    s->curr_id = loc->id;
    s->la.kind = jov_tok_eof;
    jov_src_ntok(j);
    // Restored last, because load_cos may go to other objects on the way and change the flag.
    s->firsttok = (loc->mode & JOV_LOC_FIRST) != 0;
}

bool jov_src_equ_loc(const jov_fileloc *a, const jov_fileloc *b)
{
    if (a->mode != b->mode)
        return false;
    // Mode 0 marks a location that was never recorded. Two of those are equal whatever their other
    // fields hold.
    if (a->mode == 0)
        return true;
    return a->id == b->id && a->offset == b->offset;
}

/* -------------------------- walking values --------------------------- */

void jov_src_follow(jov *j)
{
    // One step only: if object 5 holds "7 0 R", that reference becomes current, not object 7. The
    // result of the jump is dropped, so callers test the current token for null.
    if (jov_src_ctok(j) == jov_tok_ref)
        jov_src_goto_obj(j, (int) jov_src_off_t_val(j));
}

// Follows a reference and, when after is given, first records the token behind the value in the
// containing object. That place has to be taken before the jump, which loses it; a caller that
// will not come back passes null and saves the extra walk.
void jov_src_deref(jov *j, jov_fileloc *after)
{
    if (after != nullptr) {
        jov_fileloc here;
        jov_src_get_loc(j, &here);
        jov_src_skip_obj(j, nullptr);
        jov_src_get_loc(j, after);
        jov_src_set_loc(j, &here);
    }
    jov_src_follow(j);
}

// Moves past one value to the token behind it. With start given it also records where the value
// stands; for a reference that is the object it leads to, while the skipping still concerns the
// reference itself.
void jov_src_skip_obj(jov *j, jov_fileloc *start)
{
    jov_src *s = j->src;
    if (start != nullptr) {
        if (pdc_logg_is_enabled(j->pdc, 5, trc_jov))
            pdc_logg(j->pdc, "  skipping object at offset=%lld (0x%08llX)\n",
                     (long long) s->tok.off, (unsigned long long) s->tok.off);
        if (jov_src_ctok(j) == jov_tok_ref) {
            jov_fileloc here;
            jov_src_get_loc(j, &here);
            jov_src_goto_obj(j, (int) jov_src_off_t_val(j));
            jov_src_get_loc(j, start);
            jov_src_set_loc(j, &here);
        } else {
            jov_src_get_loc(j, start);
        }
    }
    int k = jov_src_ctok(j);
    if (k == jov_tok_arr_begin || k == jov_tok_dict_begin)
        jov_src_skip_compound(j);
    else if (k == jov_tok_eof)
        jov_error(j, 4362, nullptr, nullptr);
    // One step serves all kinds: after a compound its closing token is current, as the only token
    // of a simple value is.
    jov_src_ntok(j);
}

// Moves from a key past its value, to the next key or the closing ">>".
void jov_src_skip_entry(jov *j)
{
    if (jov_src_ctok(j) != jov_tok_name)
        jov_tokexp(j, jov_tok_name);
    jov_src_ntok(j);
    jov_src_skip_obj(j, nullptr);
}

/* ------------------------ dictionary entries ------------------------- */

/* The entries of a dictionary that lookups walked at length: where each
 * key stands and its name, recorded in order as the walks go, so that a
 * later lookup goes to its entry at once, or walks on from the last entry
 * recorded.  Entries are recorded only while references are resolved (the
 * document's cross-reference data read) and within a budget of entries
 * that the size of the file gives. */
struct jov_dict_index {
    // Being transparent, it lets find take a std::string_view without building a std::string for
    // each lookup.
    struct text_hash {
        using is_transparent = void;
        size_t operator()(std::string_view t) const { return std::hash<std::string_view>()(t); }
    };
    using by_text = std::unordered_map<std::string, size_t, text_hash, std::equal_to<>>;
    by_text first;                                   /* name: its first entry */
    // The name pointer refers to a key stored in first. It stays valid as the map grows, since
    // rehashing a std::unordered_map does not move its elements.
    struct entry {
        jov_fileloc key;
        const std::string *name;                     /* in first */
    };
    std::vector<entry> entries;
    bool utf16 = false;                              /* some name is UTF-16 */
    by_text native;                                  /* then: text of the name: first entry */
    size_t native_done = 0;                          /* entries in native */
    size_t passed = 0;           /* entries recorded whose value was walked past */
    jov_fileloc after;           /* the token after them: a key or ">>" */
    int cosid = 0;               /* the object stream that holds the dictionary */
};

struct jov_dict_indexes {
    struct hash {
        size_t operator()(const jov_fileloc &l) const
        {
            return std::hash<int64_t>()((int64_t) l.offset * 31 + l.id * 7 + l.mode);
        }
    };
    struct equal {
        bool operator()(const jov_fileloc &a, const jov_fileloc &b) const
        {
            return a.mode == b.mode && a.id == b.id && a.offset == b.offset;
        }
    };
    // dict_walk holds a pointer to one record while a seek may load an object stream and so start
    // another lookup that adds a record. This works because elements of the map stay in place when
    // others are added.
    std::unordered_map<jov_fileloc, jov_dict_index, hash, equal> dicts;
    size_t budget = 0;           /* entries that may still be recorded */
};

namespace {

/* a dictionary is recorded once a walk went past this many entries or
 * bytes in it */
const size_t index_entries = 16;
const pdc_off_t index_bytes = 256;

/* what a walk looks for; a lookup by key takes the end of the data inside
 * the dictionary for an unexpected token, the others for a missing name */
struct dict_query {
    // either takes whichever of key1 and key2 comes first, native compares key1 with the UTF-8
    // text of names, position counts from 0, and end matches nothing, so that the walk runs
    // through and counts. The views own no text; it must outlive the lookup.
    enum { key, either, native, position, end } kind;
    std::string_view key1, key2;
    size_t pos;
    bool by_key() const { return kind == key || kind == either; }
};

// Gives the UTF-8 text of a UTF-16 name and other names unchanged. This has to agree with what
// jov_src_sval_native makes of a name, or recorded and unrecorded entries would answer a native
// lookup differently.
std::string native_name(jov *j, const std::string &name)
{
    if (!pdc_is_utf16(name.c_str()))
        return name;
    int size = 0;
    char *u = pdc_get_pdfstring(j->pdc, name.data(), (int) name.size(), pdc_utf8, 0, &size);
    std::string t(u, (size_t) size);
    pdc_free(j->pdc, u);
    return t;
}

// Clears the first-token flag, so that the same "<<" has one record however it was reached.
jov_fileloc index_key(const jov_fileloc &d)
{
    jov_fileloc k = d;
    k.mode &= 15;
    return k;
}

/* the object stream that holds object id, 0 for none */
int holding_cos(jov *j, int id)
{
    const jov_xref_entry *e = jov_xref_find(j, id);
    // For this type the entry's pos is the number of the object stream, not a file offset.
    return e != nullptr && e->type == jov_xref_cos ? (int) e->pos : 0;
}

/* the record of the dictionary at d, null when there is none or it no
 * longer holds (its object moved to another object stream) */
jov_dict_index *find_index(jov *j, const jov_fileloc &d)
{
    jov_src *s = j->src;
    if (s->dicts == nullptr || s->dicts->dicts.empty())
        return nullptr;
    auto it = s->dicts->dicts.find(index_key(d));
    if (it == s->dicts->dicts.end())
        return nullptr;
    // Offsets count inside one decoded object stream and mean nothing in another. The stale record
    // is dropped and its entries go back to the budget.
    if ((d.mode & 15) == JOV_MODE_COS && holding_cos(j, d.id) != it->second.cosid) {
        s->dicts->budget += it->second.entries.size();
        s->dicts->dicts.erase(it);
        return nullptr;
    }
    return &it->second;
}

/* records the entry whose key is current, within the budget */
bool record(jov *j, jov_dict_index &ix)
{
    jov_dict_indexes &all = *j->src->dicts;
    if (all.budget == 0)
        return false;
    all.budget--;
    jov_dict_index::entry e;
    jov_src_get_loc(j, &e.key);
    // try_emplace leaves an existing key alone, so of duplicate keys the first entry answers
    // lookups, as it would in a walk. The later one still gets its own place in entries.
    e.name = &ix.first.try_emplace(jov_src_text(j), ix.entries.size()).first->first;
    ix.entries.push_back(e);
    if (pdc_is_utf16(e.name->c_str()))
        ix.utf16 = true;
    return true;
}

/* after the value of entry pos - 1, recorded: one more entry passed */
void went_past(jov *j, jov_dict_index &ix, size_t pos)
{
    // Counts only the step right behind passed, and only over a recorded entry. With passed = 3
    // and 4 entries, pos 4 moves passed to 4; pos 5 then changes nothing, because entry 4 was not
    // recorded.
    if (pos == ix.passed + 1 && pos <= ix.entries.size()) {
        ix.passed = pos;
        jov_src_get_loc(j, &ix.after);
    }
}

/* Starts recording the dictionary at d, whose first pos entries the walk
 * went past: they are read again and recorded; the key of entry pos is
 * current again afterwards. */
jov_dict_index *start_index(jov *j, const jov_fileloc &d, size_t pos)
{
    jov_src *s = j->src;
    if (s->dicts == nullptr) {
        s->dicts = std::make_shared<jov_dict_indexes>();
        // For a file of 1 MB this is 4096 + 32768 = 36864 entries for all dictionaries together.
        s->dicts->budget = 4096 + (size_t) (s->props.filesize / 32);
    }
    // Room is needed for the pos entries read again here and for the current one, which dict_walk
    // records next.
    if (s->dicts->budget < pos + 1)
        return nullptr;
    jov_dict_index &ix = s->dicts->dicts[index_key(d)];
    ix.cosid = (d.mode & 15) == JOV_MODE_COS ? holding_cos(j, d.id) : 0;
    jov_src_set_loc(j, &d);
    jov_src_ntok(j);
    // Set before the loop, so that after is valid also when pos is 0.
    jov_src_get_loc(j, &ix.after);
    for (size_t m = 0; m < pos; m++) {
        record(j, ix);
        jov_src_ntok(j);
        jov_src_skip_obj(j, nullptr);
        went_past(j, ix, m + 1);
    }
    return &ix;
}

/* the first recorded entry that answers q, or -1 */
long recorded(jov *j, jov_dict_index &ix, const dict_query &q)
{
    auto first_of = [](const jov_dict_index::by_text &map, std::string_view k) {
        auto it = map.find(k);
        return it != map.end() ? (long) it->second : -1L;
    };
    switch (q.kind) {
    case dict_query::key: return first_of(ix.first, q.key1);
    case dict_query::either: {
        long a = first_of(ix.first, q.key1), b = first_of(ix.first, q.key2);
        // The lower position wins, with -1 for an absent key ruled out first: 4 and 2 give 2, -1
        // and 6 give 6. Recorded entries are an unbroken run from the start of the dictionary, so
        // a key not recorded yet can only come later.
        return a < 0 ? b : b < 0 ? a : std::min(a, b);
    }
    case dict_query::native:
        // As long as no name is UTF-16, names and their text are the same and first can answer.
        // Otherwise native is brought up to date from native_done, so each name is converted once.
        if (!ix.utf16)
            return first_of(ix.first, q.key1);
        for (; ix.native_done < ix.entries.size(); ix.native_done++)
            ix.native.try_emplace(native_name(j, *ix.entries[ix.native_done].name), ix.native_done);
        return first_of(ix.native, q.key1);
    case dict_query::position: return q.pos < ix.entries.size() ? (long) q.pos : -1;
    default: return -1;
    }
}

/* whether entry pos, whose key is current, answers q */
bool answers(jov *j, const dict_query &q, size_t pos)
{
    const std::string &t = jov_src_text(j);
    switch (q.kind) {
    case dict_query::key: return t == q.key1;
    case dict_query::either: return t == q.key1 || t == q.key2;
    case dict_query::native: {
        int len = 0;
        const char *n = jov_src_sval_native(j, &len);
        return std::string_view(n, (size_t) len) == q.key1;
    }
    case dict_query::position: return pos == q.pos;
    default: return false;
    }
}

/* Walks the dictionary at the current "<<" to the entry that answers q:
 * 1 with its key current, or 0 with ">>" current; *at is the entry's
 * position, or the number of entries. */
int dict_walk(jov *j, const dict_query &q, size_t *at)
{
    jov_src *s = j->src;
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    const bool can_index = s->xref_active && !s->quiet;
    jov_fileloc d;
    jov_dict_index *ix = nullptr;
    size_t pos = 0;
    if (can_index) {
        jov_src_get_loc(j, &d);
        ix = find_index(j, d);
    }
    if (ix != nullptr) {
        long hit = recorded(j, *ix, q);
        if (hit >= 0) {
            jov_src_set_loc(j, &ix->entries[(size_t) hit].key);
            *at = (size_t) hit;
            return 1;
        }
        // The records have no answer, so the walk resumes behind the entries already passed. If an
        // earlier walk stopped on entry 20 and recorded it, passed is 20 and there are 21 entries:
        // the walk goes on from that key. If all recorded entries were passed, it goes on from
        // after.
        pos = ix->passed;
        if (pos < ix->entries.size())
            jov_src_set_loc(j, &ix->entries[pos].key);
        else
            jov_src_set_loc(j, &ix->after);
    } else {
        jov_src_ntok(j);
    }
    int k;
    while ((k = jov_src_ctok(j)) == jov_tok_name) {
        if (ix == nullptr && can_index &&
            (pos >= index_entries || jov_src_cpos(j) - d.offset > index_bytes))
            ix = start_index(j, d, pos);
        // Records a key only when it directly continues the record, which keeps entries free of
        // gaps and of a second copy of the key the walk resumed on. It comes before the test for
        // an answer, so that a repeated lookup finds the key at once.
        if (ix != nullptr && pos == ix->entries.size() && pos == ix->passed)
            record(j, *ix);
        if (answers(j, q, pos)) {
            *at = pos;
            return 1;
        }
        jov_src_ntok(j);
        jov_src_skip_obj(j, nullptr);
        pos++;
        if (ix != nullptr)
            went_past(j, *ix, pos);
    }
    if (k != jov_tok_dict_end) {
        if (k == jov_tok_eof && q.by_key())
            jov_unxtok(j);
        jov_tokexp(j, jov_tok_name);
    }
    *at = pos;
    return 0;
}

int dict_lookup(jov *j, const dict_query &q)
{
    size_t at = 0;
    return dict_walk(j, q, &at);
}

}  // namespace

// Counts from 0 and stops on the key, not the value. A negative index turns into a huge position
// and so finds nothing.
int jov_src_dict_entry(jov *j, int index)
{
    return dict_lookup(j, {dict_query::position, {}, {}, (size_t) index});
}

int jov_src_dict_find_native(jov *j, const std::string &text)
{
    return dict_lookup(j, {dict_query::native, text, {}, 0});
}

// Counts by walking to ">>", which is then current. A dictionary that was recorded and passed to
// its end is counted from its record, with only the token at after read again.
int jov_src_dict_count(jov *j)
{
    size_t n = 0;
    dict_walk(j, {dict_query::end, {}, {}, 0}, &n);
    return (int) std::min(n, (size_t) 0x7FFFFFFF);
}

// Moves to the value of key. A null value counts as absent, and with follow so does a reference to
// a missing object; without follow a reference stays current and counts as present whatever it
// leads to.
static int search_dict(jov *j, const char *key, bool follow)
{
    if (!dict_lookup(j, {dict_query::key, key, {}, 0}))
        return 0;
    jov_src_ntok(j);
    if (follow && jov_src_ctok(j) == jov_tok_ref && !jov_src_goto_obj(j, (int) jov_src_off_t_val(j)))
        return 0;
    return jov_src_ctok(j) == jov_tok_null ? 0 : 1;
}

// Stops on the key that matched. Unlike search_dict it does not look at the value, so an entry
// with a null value is found.
int jov_src_dict_has(jov *j, const char *key1, const char *key2)
{
    return dict_lookup(j, {dict_query::either, key1, key2, 0});
}

int jov_src_search_dict(jov *j, const char *key) { return search_dict(j, key, true); }
int jov_src_search_dict_raw(jov *j, const char *key) { return search_dict(j, key, false); }

// Counts from 0 and walks the elements from the start, returning 0 when the array is too short.
// The element is seen through one reference; one that leads to a missing object still gives 1, so
// callers that care test for null.
int jov_src_search_arr(jov *j, int index)
{
    if (jov_src_ctok(j) != jov_tok_arr_begin)
        jov_tokexp(j, jov_tok_arr_begin);
    jov_src_ntok(j);
    for (int i = 0; i < index; i++) {
        if (jov_src_end_arr(j))
            return 0;
        jov_src_skip_obj(j, nullptr);
    }
    if (jov_src_end_arr(j))
        return 0;
    jov_src_follow(j);
    return 1;
}

// Follows keys and bracketed indexes from the current value, or from the trailer when the path
// starts with a slash: "/Root/Pages/Kids[0]/Type" looks up three keys, takes the first array
// element and then its /Type. Returns 1 with the value current, or 0 for a step that is missing or
// malformed, with the position wherever the walk stopped.
int jov_src_goto_path(jov *j, const char *path)
{
    const char *p = path;
    if (*p == '/') {
        jov_src_go_trailer(j);
    }
    bool first = true;
    while (*p != 0) {
        if (*p == '[') {
            const char *q = p + 1;
            long idx = 0;
            while (*q >= '0' && *q <= '9') {
                idx = idx * 10 + (*q - '0');
                // The limit keeps the next idx * 10 + 9 at 1342177279 at most, which fits even a
                // 32-bit long.
                if (idx > 0x7FFFFFF)
                    return 0;
                q++;
            }
            if (*q != ']')
                return 0;
            p = q + 1;
            int k = jov_src_ctok(j);
            if (k == jov_tok_arr_begin) {
                if (!jov_src_search_arr(j, (int) idx))
                    return 0;
                first = false;
                if (*p == '.')
                    p++;
                continue;
            }
            // An index on a dictionary picks an entry by position. With ".key" the name itself is
            // the result and the walk ends there; with ".val" or no suffix it goes on to the
            // value.
            if (k != jov_tok_dict_begin || !jov_src_dict_entry(j, (int) idx))
                return 0;
            if (std::strncmp(p, ".key", 4) == 0 && (p[4] == 0 || p[4] == '/' || p[4] == '['))
                return 1;
            if (std::strncmp(p, ".val", 4) == 0)
                p += 4;
            else if (*p != 0 && *p != '/' && *p != '[')
                return 0;
            jov_src_ntok(j);
            if (jov_src_ctok(j) == jov_tok_ref && !jov_src_goto_obj(j, (int) jov_src_off_t_val(j)))
                return 0;
            if (jov_src_ctok(j) == jov_tok_null)
                return 0;
            first = false;
            continue;
        }
        if (*p == '/')
            p++;
        else if (!first)
            return 0;
        first = false;
        const char *e = p;
        while (*e != 0 && *e != '/' && *e != '[')
            e++;
        std::string key(p, (size_t) (e - p));
        p = e;
        if (jov_src_ctok(j) != jov_tok_dict_begin)
            return 0;
        jov_src *s = j->src;
        // In encrypted PDF files the /Contents string of a signature is stored unencrypted, and
        // /ByteRange is what tells such a dictionary. The string then has to be read with no
        // decryption set. This applies only to the last key of the path and only in the file body,
        // as strings in object streams carry no encryption of their own.
        if (*p == 0 && key == "Contents" && s->crypt != nullptr && s->mode == JOV_MODE_FILE &&
            s->props.string_method == JOV_CRYPT_STDKEY) {
            jov_fileloc d;
            jov_src_get_loc(j, &d);
            if (jov_src_search_dict_raw(j, "ByteRange")) {
                jov_src_set_loc(j, &d);
                pdc_cryptctx *keep = s->cryptctx;
                pdc_crypt *kc = s->crypt;
                s->crypt = nullptr;
                // Puts the decryption handle back after the lookup has read the string, also when
                // that raises.
                struct restore {
                    jov_src *s;
                    pdc_crypt *c;
                    ~restore() { s->crypt = c; }
                } r{s, kc};
                (void) keep;
                return jov_src_search_dict_raw(j, "Contents");
            }
            jov_src_set_loc(j, &d);
        }
        if (!jov_src_search_dict(j, key.c_str()))
            return 0;
    }
    return 1;
}

/* --------------------------- typed values ---------------------------- */

/* Runs f on the value, seen through one reference, then moves to the
 * token after the value. */
template <class F>
static auto with_value(jov *j, F f)
{
    if (jov_src_ctok(j) == jov_tok_ref) {
        jov_fileloc here;
        jov_src_get_loc(j, &here);
        jov_src_goto_obj(j, (int) jov_src_off_t_val(j));
        // Taken as a copy, because going back to the reference overwrites the current token and
        // its text.
        auto r = f();
        jov_src_set_loc(j, &here);
        jov_src_ntok(j);
        return r;
    }
    auto r = f();
    jov_src_ntok(j);
    return r;
}

int jov_src_eat_bool(jov *j)
{
    return with_value(j, [j] {
        int k = jov_src_ctok(j);
        if (k != jov_tok_true && k != jov_tok_false)
            jov_error(j, 4340, nullptr, nullptr);
        return k == jov_tok_true ? 1 : 0;
    });
}

// Takes a real as well as an integer and clamps to plus or minus 2147483647 instead of wrapping:
// 5000000000 gives 2147483647. Other kinds of value, null included, raise error 4338.
int jov_src_eat_int(jov *j)
{
    return with_value(j, [j] {
        int k = jov_src_ctok(j);
        if (k != jov_tok_int && k != jov_tok_real)
            jov_error(j, 4338, nullptr, nullptr);
        int64_t v = jov_src_off_t_val(j);
        if (v > 0x7FFFFFFF)
            v = 0x7FFFFFFF;
        if (v < -0x7FFFFFFF)
            v = -0x7FFFFFFF;
        return (int) v;
    });
}

std::string jov_src_eat_string(jov *j)
{
    return with_value(j, [j] {
        if (jov_src_ctok(j) != jov_tok_string)
            jov_error(j, 4344, nullptr, nullptr);
        return jov_src_text(j);
    });
}

std::string jov_src_eat_string_native(jov *j)
{
    return with_value(j, [j] {
        if (jov_src_ctok(j) != jov_tok_string)
            jov_error(j, 4344, nullptr, nullptr);
        int len = 0;
        const char *t = jov_src_sval_native(j, &len);
        return std::string(t, (size_t) len);
    });
}

// Tests whether the current value, seen through one reference, is an integer, and leaves the
// position where it was. *result is written only on success. An object found to be something else
// is remembered with jov_shape_notint, so the next test of a reference to it needs no seek.
int jov_src_get_int(jov *j, int *result)
{
    jov_fileloc here;
    jov_src_get_loc(j, &here);
    int ref = 0;
    if (jov_src_ctok(j) == jov_tok_ref) {
        ref = (int) jov_src_off_t_val(j);
        if (jov_src_get_shape(j, ref) & jov_shape_notint)
            return 0;
        jov_src_goto_obj(j, ref);
    }
    int ok = jov_src_ctok(j) == jov_tok_int;
    if (ok && result != nullptr)
        *result = (int) jov_src_off_t_val(j);
    if (ref != 0) {
        if (!ok)
            jov_src_add_shape(j, ref, jov_shape_notint);
        jov_src_set_loc(j, &here);
    }
    return ok;
}

// The text lives in s->scratch and holds until the next call. Names that are not UTF-16 are passed
// on as they are, while strings go through pdc_get_pdfstring.
const char *jov_src_sval_native(jov *j, int *len)
{
    jov_src *s = j->src;
    const std::string &t = jov_src_text(j);
    if (jov_src_ctok(j) == jov_tok_name && !pdc_is_utf16(t.c_str())) {
        s->scratch = t;
    } else {
        int size = 0;
        char *u = pdc_get_pdfstring(j->pdc, t.data(), (int) t.size(), pdc_utf8, 0, &size);
        s->scratch.assign(u, (size_t) size);
        pdc_free(j->pdc, u);
    }
    if (len != nullptr)
        *len = (int) s->scratch.size();
    return s->scratch.c_str();
}

/* ---------------------------- redirection ---------------------------- */

void jov_src_redir(jov *j, int n, int target)
{
    jov_src *s = j->src;
    // The table starts with each object mapped to itself, so only real redirections need an entry.
    // It has no effect until jov_src_activate_redir.
    if (s->redir.empty()) {
        s->redir.resize((size_t) s->props.objcount);
        for (size_t i = 0; i < s->redir.size(); i++)
            s->redir[i] = (int) i;
    }
    JOV_ASSERT(j, n >= 1 && (size_t) n < s->redir.size(), JOV_MODULE);
    s->redir[(size_t) n] = target;
}

void jov_src_activate_redir(jov *j)
{
    jov_src *s = j->src;
    // Builds the identity table when nothing was redirected, because jov_src_goto_obj indexes
    // redir without a test once redir_on is set.
    if (s->redir.empty())
        jov_src_redir(j, 1, 1);
    s->redir_on = true;
}

int jov_src_begin_decrypt(jov *j, pdc_cryptctx *ctx, const pdc_byte *data, size_t len)
{
    jov_src *s = j->src;
    int id = s->curr_id;
    // Object number and generation go into the decryption call, so curr_id must be the stream's
    // own object. One held in an object stream is refused, as it is not encrypted by itself.
    if (jov_xref_get_type(j, id, -1) != jov_xref_infile)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    return pdc_begin_decrypt(ctx, s->crypt, id, jov_xref_get_gen(j, id), data, len);
}

// Measures each stream by reading its data through, not by trusting /Length. Objects that are no
// stream, or whose data cannot be opened, keep -1.
void jov_init_stm_lengths(jov *j)
{
    int n = jov_src_objcount(j);
    j->stm_lengths.assign((size_t) n, -1);
    std::vector<pdc_byte> buf(16384);
    for (int i = 1; i < n; i++) {
        if (!jov_src_goto_obj(j, i) || jov_src_ctok(j) != jov_tok_dict_begin)
            continue;
        jov_fileloc loc;
        jov_src_get_loc(j, &loc);
        // Only the token behind the dictionary tells a stream, so the dictionary is skipped for a
        // look and then returned to for opening the data.
        jov_src_skip_obj(j, nullptr);
        if (jov_src_ctok(j) != jov_tok_stream)
            continue;
        jov_src_set_loc(j, &loc);
        jov_istr *is = jov_istr_native(j);
        if (is == nullptr)
            continue;
        jov_istr_guard g(is);
        pdc_off_t total = 0;
        int got;
        while ((got = jov_istr_read(is, buf.data(), buf.size())) > 0)
            total += got;
        j->stm_lengths[(size_t) i] = total;
    }
}
