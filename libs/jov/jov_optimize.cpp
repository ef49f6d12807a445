/* Duplicate-object removal over a finished output read back as an import
 * source: the resources and content streams of the pages, and then every
 * other stream, are reduced to a canonical form (token kinds and lengths,
 * 64-bit integers, dictionary entries sorted, referenced objects inlined
 * once and later references counted by their visit index); objects whose
 * canonical forms digest alike and then compare equal byte for byte are
 * redirected to the first of them. */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "jov_copy.h"
#include "jov_istream.h"
#include "jov_linear.h"
#include "jov_page.h"
#include "pc_logging.h"
#include "pc_md5.h"

// Works in two passes on one optimizer. Pass A marks what page resources and contents refer to,
// then find_dup takes the marked objects in number order, feeds each through od_make and
// feed_value and looks its digest up in the table; pass B does the same for the remaining streams
// against the same table. Redirections are only collected on the way and switched on at the end,
// so both passes read the objects as they stand. jov_copy_reached separately writes the metadata,
// info and catalog objects and then what copying them has queued.
#define JOV_MODULE "jov_optimize"

namespace {

// The values index dup_names, and dup_colorspace to dup_xobject also index categories in
// mark_resources, so the three lists must keep the same order.
enum {
    dup_none = 0, dup_colorspace, dup_extgstate, dup_font, dup_pattern, dup_shading,
    dup_xobject, dup_contents, dup_stream
};

const char *const dup_names[] = {"----",    "colorspace", "extgstate", "font",  "pattern",
                                 "shading", "xobject",    "contents",  "stream"};

/* value tags of the canonical form */
enum : pdc_byte {
    // The leading tag keeps values with equal payload apart, such as the integer 1 and a back
    // reference to visit 1.
    tag_int = 'i', tag_real = 'r', tag_string = 's', tag_name = 'n', tag_true = 't',
    tag_false = 'f', tag_null = 'z', tag_array = '[', tag_array_end = ']', tag_dict = '<',
    tag_object = 'o', tag_backref = 'b', tag_stream = 'S'
};

const int max_depth = 256;

struct jov_dup_entry {
    int objnum;
    pdc_byte digest[PDC_MD5_DIGEST_LENGTH];
};

bool digest_less(const jov_dup_entry &a, const jov_dup_entry &b)
{
    return std::memcmp(a.digest, b.digest, sizeof a.digest) < 0;
}

// marks and table last for the whole run, while visit, touched, visits and fed belong to a single
// od_make call. The digest and the byte form share put, so both see exactly the same data.
struct optimizer {
    jov *j;
    bool record_lengths;
    std::vector<unsigned char> marks;           /* candidate kind per object */
    std::vector<jov_dup_entry> table;           /* sorted by digest */
    std::vector<int> visit;                     /* visit index in the current walk */
    // Objects with a nonzero visit index. Clearing just these makes the reset cost as much as the
    // walk, not as much as the document.
    std::vector<int> touched;
    int visits = 0;
    int depth = 0;
    pdc_MD5_CTX md5;
    std::string *bytes = nullptr;               /* canonical bytes instead of a digest */
    long long fed = 0;
    std::vector<pdc_byte> chunk = std::vector<pdc_byte>(16384);

    void put(const void *data, size_t n)
    {
        fed += (long long) n;
        if (bytes != nullptr)
            bytes->append(static_cast<const char *>(data), n);
        else
            pdc_MD5_Update(&md5, data, n);
    }
    void put_tag(pdc_byte t) { put(&t, 1); }
    // Writes eight bytes, highest first, on any machine: 258 becomes six zero bytes, then 1 and 2.
    void put_u64(uint64_t v)
    {
        pdc_byte b[8];
        for (int i = 7; i >= 0; i--) {
            b[i] = (pdc_byte) (v & 0xFF);
            v >>= 8;
        }
        put(b, 8);
    }
    // The length in front keeps neighbours from running together: "ab" then "c" differs from "a"
    // then "bc".
    void put_text(pdc_byte tag, const std::string &t)
    {
        put_tag(tag);
        put_u64(t.size());
        put(t.data(), t.size());
    }
};

struct depth_guard {
    optimizer &o;
    explicit depth_guard(optimizer &oo) : o(oo)
    {
        // The count is taken back before raising, because the destructor does not run for an
        // object whose constructor did not finish.
        if (++o.depth > max_depth) {
            o.depth--;
            JOV_FORMAT_ERROR(o.j, JOV_MODULE);
        }
    }
    ~depth_guard() { o.depth--; }
};

// Feeds the current value and moves to the token behind it. top says that the value is an indirect
// object's own, the one place where a dictionary may open a stream.
void feed_value(optimizer &o, bool top);

/* The stored data of the stream whose dictionary starts at loc. */
void feed_stream(optimizer &o, const jov_fileloc *loc)
{
    jov *j = o.j;
    int objid = jov_src_curr_id(j);
    jov_src_set_loc(j, loc);
    jov_istr *is = jov_istr_native(j);
    if (is == nullptr)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    jov_istr_guard g(is);
    o.put_tag(tag_stream);
    long long total = 0;
    int got;
    while ((got = jov_istr_read(is, o.chunk.data(), o.chunk.size())) != 0) {
        // A negative result is not the end of the data; only 0 ends the loop.
        if (got < 0)
            continue;
        o.put(o.chunk.data(), (size_t) got);
        total += got;
    }
    // The length follows the data because it is known only once they are read.
    o.put_u64((uint64_t) total);
    if (o.record_lengths && objid > 0 && (size_t) objid < j->stm_lengths.size())
        j->stm_lengths[(size_t) objid] = total;
}

/* A dictionary: entries sorted by key, then the stream's data when the
 * dictionary opens a stream object. */
void feed_dict(optimizer &o, bool top)
{
    jov *j = o.j;
    jov_fileloc start;
    jov_src_get_loc(j, &start);
    // Values are noted by location and fed in a second round, since the sorted order is known only
    // after the last key.
    std::vector<std::pair<std::string, jov_fileloc>> entries;
    int k = jov_src_ntok(j);
    while (k == jov_tok_name) {
        std::string key = jov_src_text(j);
        jov_src_ntok(j);
        jov_fileloc v;
        jov_src_get_loc(j, &v);
        entries.emplace_back(std::move(key), v);
        jov_src_skip_obj(j, nullptr);
        k = jov_src_ctok(j);
    }
    if (k != jov_tok_dict_end) {
        if (k == jov_tok_eof)
            jov_error(j, 4362, nullptr, nullptr);
        jov_tokexp(j, jov_tok_name);
    }
    /* past the closing ">>", also of a dictionary inside an array */
    bool stream = jov_src_ntok(j) == jov_tok_stream && top;
    jov_fileloc after;
    jov_src_get_loc(j, &after);

    // "<< /B 1 /A 2 >>" and "<< /A 2 /B 1 >>" come out the same. The sort is stable, so duplicate
    // keys keep their order in the file and the result is well defined.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    o.put_tag(tag_dict);
    o.put_u64(entries.size());
    for (const auto &e : entries) {
        o.put_text(tag_name, e.first);
        jov_src_set_loc(j, &e.second);
        feed_value(o, false);
    }
    if (stream)
        feed_stream(o, &start);
    // Feeding the values and the stream moved the position; the caller goes on behind the
    // dictionary.
    jov_src_set_loc(j, &after);
}

void feed_value(optimizer &o, bool top)
{
    jov *j = o.j;
    depth_guard dg(o);
    switch (jov_src_ctok(j)) {
    case jov_tok_int:
        o.put_tag(tag_int);
        o.put_u64((uint64_t) jov_src_off_t_val(j));
        jov_src_ntok(j);
        return;
    case jov_tok_real: {
        // Reals are compared by their bits, so different spellings of the same number match, while
        // the integer 1 and the real 1.0 stay different through their tags.
        double d = jov_src_rval(j);
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        o.put_tag(tag_real);
        o.put_u64(bits);
        jov_src_ntok(j);
        return;
    }
    case jov_tok_string:
        o.put_text(tag_string, jov_src_text(j));
        jov_src_ntok(j);
        return;
    case jov_tok_name:
        o.put_text(tag_name, jov_src_text(j));
        jov_src_ntok(j);
        return;
    case jov_tok_true: o.put_tag(tag_true); jov_src_ntok(j); return;
    case jov_tok_false: o.put_tag(tag_false); jov_src_ntok(j); return;
    case jov_tok_null: o.put_tag(tag_null); jov_src_ntok(j); return;
    case jov_tok_arr_begin:
        o.put_tag(tag_array);
        jov_src_ntok(j);
        while (!jov_src_end_arr(j)) {
            if (jov_src_ctok(j) == jov_tok_eof)
                jov_error(j, 4362, nullptr, nullptr);
            feed_value(o, false);
        }
        o.put_tag(tag_array_end);
        jov_src_ntok(j);
        return;
    case jov_tok_dict_begin:
        feed_dict(o, top);
        return;
    case jov_tok_ref: {
        int n = (int) jov_src_off_t_val(j);
        int iv;
        // A stream whose /Length is a reference can so match one with a direct /Length. The value
        // is read again below because iv holds only an int, and no visit index is used up.
        if (jov_src_get_int(j, &iv)) {
            /* an indirect integer reads as the integer itself */
            jov_fileloc here;
            jov_src_get_loc(j, &here);
            jov_src_goto_obj(j, n);
            o.put_tag(tag_int);
            o.put_u64((uint64_t) jov_src_off_t_val(j));
            jov_src_set_loc(j, &here);
            jov_src_ntok(j);
            return;
        }
        // Indexes follow the order of first visits, not object numbers: 10 pointing to 11 and back
        // gives the same bytes as 20 pointing to 21 and back, both ending in back reference 1.
        // This also ends cycles.
        if (o.visit[(size_t) n] != 0) {
            o.put_tag(tag_backref);
            o.put_u64((uint64_t) o.visit[(size_t) n]);
            jov_src_ntok(j);
            return;
        }
        o.visit[(size_t) n] = ++o.visits;
        o.touched.push_back(n);
        jov_fileloc here;
        jov_src_get_loc(j, &here);
        o.put_tag(tag_object);
        if (jov_src_goto_obj(j, n))
            feed_value(o, true);
        else
            o.put_tag(tag_null);
        jov_src_set_loc(j, &here);
        jov_src_ntok(j);
        return;
    }
    case jov_tok_eof:
        jov_error(j, 4362, nullptr, nullptr);
    default:
        jov_unxtok(j);
    }
}

/* Feeds object n (and what it references) to the digest, or to bytes when
 * set; the number of bytes fed. */
long long od_make(optimizer &o, int n, pdc_byte *digest, std::string *bytes)
{
    jov *j = o.j;
    o.bytes = bytes;
    o.fed = 0;
    // The starting object takes index 1, so the first reference followed gets 2.
    o.visits = 1;
    o.visit[(size_t) n] = 1;
    o.touched.push_back(n);
    if (bytes == nullptr)
        pdc_MD5_Init(&o.md5);
    // The indexes are cleared on an error too, so that visit is all zero whenever no walk is
    // running.
    try {
        if (jov_src_goto_obj(j, n))
            feed_value(o, true);
        else
            o.put_tag(tag_null);
    } catch (...) {
        for (int t : o.touched)
            o.visit[(size_t) t] = 0;
        o.touched.clear();
        throw;
    }
    for (int t : o.touched)
        o.visit[(size_t) t] = 0;
    o.touched.clear();
    if (bytes == nullptr)
        pdc_MD5_Final(digest, &o.md5);
    o.bytes = nullptr;
    return o.fed;
}

/* The kept object of n's digest (after a byte comparison), or -1 when n is
 * new and now entered. */
int odt_search(optimizer &o, const jov_dup_entry &e)
{
    // Objects with different content could share a digest, so the range may hold several and each
    // is compared by its bytes.
    auto range = std::equal_range(o.table.begin(), o.table.end(), e, digest_less);
    if (range.first != range.second) {
        std::string mine;
        pdc_byte unused[PDC_MD5_DIGEST_LENGTH];
        od_make(o, e.objnum, unused, &mine);
        for (auto it = range.first; it != range.second; ++it) {
            std::string theirs;
            od_make(o, it->objnum, unused, &theirs);
            if (theirs == mine)
                return it->objnum;
        }
    }
    // Inserting at the end of the range keeps the table sorted and leaves objects of equal digest
    // in the order they were entered.
    o.table.insert(range.second, e);
    return -1;
}

// Only kept objects enter the table, so a redirection never leads to an object that is itself
// redirected. jov_src_goto_obj relies on this, as it follows one step only.
void find_dup(optimizer &o, int n, const char *pass)
{
    jov_dup_entry e;
    e.objnum = n;
    long long fed = od_make(o, n, e.digest, nullptr);
    int kept = odt_search(o, e);
    if (kept == -1)
        return;
    pdc_logg_cond(o.j->pdc, 5, trc_jov, "Jov optimize find_dups %s: %10s %7lld  o%d ==> o%d\n",
                  pass, dup_names[o.marks[(size_t) n]], fed, n, kept);
    jov_src_redir(o.j, n, kept);
}

/* Marks the references inside a direct value with kind, where unmarked. */
void mark_refs(optimizer &o, int kind)
{
    jov *j = o.j;
    depth_guard dg(o);
    switch (jov_src_ctok(j)) {
    case jov_tok_arr_begin:
        jov_src_ntok(j);
        while (!jov_src_end_arr(j)) {
            if (jov_src_ctok(j) == jov_tok_eof)
                jov_error(j, 4362, nullptr, nullptr);
            mark_refs(o, kind);
        }
        jov_src_ntok(j);
        return;
    case jov_tok_dict_begin: {
        int k = jov_src_ntok(j);
        while (k == jov_tok_name) {
            jov_src_ntok(j);
            mark_refs(o, kind);
            k = jov_src_ctok(j);
        }
        if (k != jov_tok_dict_end)
            jov_tokexp(j, jov_tok_name);
        jov_src_ntok(j);
        return;
    }
    case jov_tok_ref: {
        // The object is marked but not entered, and a kind it already has stays.
        int n = (int) jov_src_off_t_val(j);
        if (o.marks[(size_t) n] == dup_none)
            o.marks[(size_t) n] = (unsigned char) kind;
        jov_src_ntok(j);
        return;
    }
    case jov_tok_eof:
        jov_error(j, 4362, nullptr, nullptr);
    default:
        jov_src_ntok(j);
    }
}

// Marking recurses: a resource dictionary leads to its categories, and their entries may have
// /Resources of their own.
void mark_resources(optimizer &o);

/* At a resource object or direct dictionary: its own /Resources. */
void enter_resources(optimizer &o)
{
    jov *j = o.j;
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        return;
    if (jov_src_search_dict(j, "Resources"))
        mark_resources(o);
}

/* One category dictionary of a resource dictionary. */
void mark_category(optimizer &o, int kind)
{
    jov *j = o.j;
    jov_src_follow(j);
    if (jov_src_ctok(j) == jov_tok_null)
        return;
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    // In PDF these are the kinds that can carry /Resources: Type 3 fonts, tiling patterns and form
    // XObjects.
    const bool nested = kind == dup_font || kind == dup_pattern || kind == dup_xobject;
    int k = jov_src_ntok(j);
    while (k == jov_tok_name) {
        jov_src_ntok(j);
        jov_fileloc val, next;
        jov_src_get_loc(j, &val);
        jov_src_skip_obj(j, nullptr);
        jov_src_get_loc(j, &next);
        jov_src_set_loc(j, &val);
        int vk = jov_src_ctok(j);
        if (vk == jov_tok_ref) {
            int n = (int) jov_src_off_t_val(j);
            // Marking comes before entering, so a form whose resources name the form itself is not
            // entered again.
            if (o.marks[(size_t) n] == dup_none) {
                o.marks[(size_t) n] = (unsigned char) kind;
                if (nested) {
                    jov_src_follow(j);
                    enter_resources(o);
                }
            }
        } else if (vk != jov_tok_null) {
            // A direct value, such as the color space [/ICCBased 12 0 R], has no number to
            // redirect, so the objects it refers to become candidates instead.
            mark_refs(o, kind);
            if (nested && vk == jov_tok_dict_begin) {
                jov_src_set_loc(j, &val);
                enter_resources(o);
            }
        }
        jov_src_set_loc(j, &next);
        k = jov_src_ctok(j);
    }
    if (k != jov_tok_dict_end)
        jov_tokexp(j, jov_tok_name);
}

/* At a resource dictionary (or a reference to one). */
void mark_resources(optimizer &o)
{
    jov *j = o.j;
    depth_guard dg(o);
    jov_src_follow(j);
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    static const char *const categories[] = {nullptr,   "ColorSpace", "ExtGState", "Font",
                                             "Pattern", "Shading",    "XObject"};
    int k = jov_src_ntok(j);
    while (k == jov_tok_name) {
        int kind = dup_none;
        for (int c = dup_colorspace; c <= dup_xobject; c++)
            if (jov_src_text(j) == categories[c])
                kind = c;
        jov_src_ntok(j);
        // Other entries, such as /ProcSet, are passed over.
        if (kind == dup_none) {
            jov_src_skip_obj(j, nullptr);
            k = jov_src_ctok(j);
            continue;
        }
        jov_fileloc val, next;
        jov_src_get_loc(j, &val);
        jov_src_skip_obj(j, nullptr);
        jov_src_get_loc(j, &next);
        jov_src_set_loc(j, &val);
        mark_category(o, kind);
        jov_src_set_loc(j, &next);
        k = jov_src_ctok(j);
    }
    if (k != jov_tok_dict_end)
        jov_tokexp(j, jov_tok_name);
}

// Leaves the position behind the dictionary or at null; find_dup does not mind, as it goes to the
// object by number.
bool is_stream_obj(jov *j, int n)
{
    if (!jov_src_goto_obj(j, n) || jov_src_ctok(j) != jov_tok_dict_begin)
        return false;
    jov_src_skip_obj(j, nullptr);
    return jov_src_ctok(j) == jov_tok_stream;
}

}  // namespace

void jov_optimize(jov *j, int flags, pdc_bool record_lengths)
{
    const jov_props *pp = jov_src_get_props(j);
    /* the library's own output numbers its objects densely */
    if (jov_xref_sparse(j))
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    const int objcount = pp->objcount;
    optimizer o;
    o.j = j;
    o.record_lengths = record_lengths != 0;
    o.marks.assign((size_t) (objcount > 0 ? objcount : 1), dup_none);
    o.visit.assign(o.marks.size(), 0);
    if (o.record_lengths)
        j->stm_lengths.assign(o.marks.size(), -1);

    if (flags & JOV_OPT_RESOURCES) {
        for (int pn = 1; pn <= pp->pagecount; pn++) {
            jov_pg *pg = jov_get_page(j, pn);
            if (pg == nullptr)
                JOV_FORMAT_ERROR(j, JOV_MODULE);
            jov_fileloc res = pg->resources_loc, contents = pg->contents_loc;
            if (jov_src_loc_valid(&res)) {
                jov_src_set_loc(j, &res);
                mark_resources(o);
            }
            if (jov_src_loc_valid(&contents)) {
                jov_src_set_loc(j, &contents);
                // /Contents may be one reference or an array of them; both forms end in marked
                // streams.
                mark_refs(o, dup_contents);
            }
        }
        for (int n = 1; n < objcount; n++)
            if (o.marks[(size_t) n] != dup_none)
                find_dup(o, n, "A");
    }
    // Feeding a stream is also what measures it, so record_lengths runs this pass without
    // JOV_OPT_STREAMS, and duplicates met are redirected then as well. Streams marked in pass A
    // were measured there.
    if (((flags & JOV_OPT_STREAMS) || o.record_lengths) && objcount > 1) {
        for (int n = 1; n < objcount; n++) {
            if (o.marks[(size_t) n] != dup_none || !is_stream_obj(j, n))
                continue;
            o.marks[(size_t) n] = dup_stream;
            find_dup(o, n, "B");
        }
    }
    // Until here jov_src_goto_obj went to exactly the object asked for, so that each one was
    // digested from its own data.
    jov_src_activate_redir(j);
}

// Writes the metadata first, since it has its own copy routine that takes plainmeta, then the info
// dictionary and the catalog. The output id is noted with jov_src_put_mark before the metadata or
// catalog is copied. *info_id stays PDC_BAD_ID without an info object, while a missing catalog is
// an error.
void jov_copy_reached(jov *j, pdc_output *out, pdc_bool plainmeta, pdc_id *info_id,
                      pdc_id *root_id)
{
    const jov_props *pp = jov_src_get_props(j);
    if (pp->metadata_id > 0 && jov_src_goto_obj(j, pp->metadata_id)) {
        pdc_id id = pdc_alloc_id(out);
        jov_src_put_mark(j, pp->metadata_id, (int) id);
        pdc_begin_obj(out, id);
        jov_copy_metadata(j, out, plainmeta, 2);
    }
    *info_id = PDC_BAD_ID;
    if (pp->info_id > 0)
        *info_id = jov_info_write(j, out, PDC_NEW_ID, 2);
    int root = pp->root_id;
    if (root <= 0)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    *root_id = pdc_alloc_id(out);
    jov_src_put_mark(j, root, (int) *root_id);
    pdc_begin_obj(out, *root_id);
    jov_copy_indir_obj(out, j, root, 2);
    // Runs until nothing is left to copy; objects that nothing asked for are not written.
    while (jov_copy_next_obj(out, j) != 0) {
    }
}
