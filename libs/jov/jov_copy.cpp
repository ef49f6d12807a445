/* Copying imported objects into the output: numbers, strings and names in
 * their input form, references renumbered, streams moved undecoded. */
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "jov_copy.h"
#include "jov_istream.h"
#include "jov_names.h"
#include "jov_page.h"
#include "pc_pdfout.h"

// Walks an imported object token by token, appends its text to a byte buffer and notes beside it
// where references (and, when writing at once, strings) belong. The walkers are templates over the
// sink, so recording for a check and writing at once share one walk. direct() merges buffer and
// notes into the output when the walk ends, while record() keeps them for jov_replay. A reference
// written in mode 2 queues its target, and jov_copy_next_obj takes from that queue, so copying one
// object can bring in more. The walks move the source, which is set back before a dictionary is
// read again.
#define JOV_MODULE "jov_copy"

namespace {

/* arrays and dictionaries nest at most this deep */
const int max_depth = 256;
// Raised and lowered by a guard object in copy_obj, so it comes back to its old value when an
// exception leaves the walk too.
thread_local int copy_depth = 0;

bool excluded_ref(jov *j)
{
    return jov_src_ctok(j) == jov_tok_ref && jov_src_is_excl(j, (int) jov_src_off_t_val(j));
}

}  // namespace

bool jov_src_is_excl(jov *, int) { return false; }

// Mode 0 writes the number and generation as given, mode 1 asks the mapid callback for the new
// number, and mode 2 looks in the marks of the source. In mode 2 the first reference to an object
// allocates its output id and queues the object; later ones find the mark. If object 7 gets id 12,
// each further reference to 7 gives "12 0 R" and queues nothing.
void jov_copy_ref(pdc_output *out, jov *j, int n, int gen, int mode)
{
    if (jov_src_is_excl(j, n))
        return;
    switch (mode) {
    case 0:
        pdc_printf(out, "%d %d R", n, gen);
        break;
    case 1:
        JOV_ASSERT(j, j->mapid != nullptr, JOV_MODULE);
        pdc_printf(out, "%ld 0 R", j->mapid(j->mapid_ctx, n));
        break;
    case 2: {
        int id = jov_src_get_mark(j, n);
        if (id == 0) {
            id = (int) pdc_alloc_id(out);
            // The mark is set before the object itself is copied, so objects that refer to each
            // other in a circle end in finished ids and not in endless copying.
            jov_src_put_mark(j, n, id);
            jov_src_put_list(j, n);
        }
        char buf[40];
        const char *w = pdc_objref_text(buf, "", 0, id);
        pdc_write(out, buf + 1, (size_t) (w - buf - 1));   /* less the blank before */
        break;
    }
    default:
        jov_assert_fail(j, JOV_MODULE, __LINE__);
    }
}

namespace {

/* The copy writes into a recording: its bytes with the references left
 * open, renumbered (or written as the integer they stand for) when the
 * recording is written.  A recording made for the check of a page
 * (Direct false) writes strings as they stand and is abandoned where the
 * copy would fail; one made to be written at once (Direct true) leaves
 * strings to the output, which encrypts them where it does, takes a
 * reference to an integer as the integer, and fails as the copy does. */
struct abandoned {};
template <bool Direct> struct rec_sink {
    jov_recordings *r;
    void put(char c) { r->bytes.push_back(c); }
    void puts(const char *t) { r->bytes.append(t); }
    // Makes room for the slash and three bytes for each byte of the name, the length of a #xx
    // escape, lets the characters be written in place and then cuts the buffer to what was used.
    // An empty name does not come here: the walkers write its lone slash themselves.
    void name(const std::string &t)
    {
        std::string &b = r->bytes;
        size_t at = b.size();
        b.resize(at + 1 + 3 * t.size());
        char *e = pdc_pdfname_chars(b.data() + at, t.data(), t.size());
        b.resize((size_t) (e - b.data()));
    }
    void string(const std::string &t)
    {
        if constexpr (Direct) {
            // Notes the place in the bytes, the start in texts and the length. No byte marks the
            // string in the buffer, so whatever moves bytes must move this place with them, as
            // cut_entries does.
            r->strs.push_back({r->bytes.size(), r->texts.size(), t.size()});
            r->texts.append(t);
            return;
        }
        if (t.size() > 65535)   /* the output's version may refuse it */
            throw abandoned{};
        std::string &b = r->bytes;
        size_t at = b.size();
        // Two bytes for each character and two for the parentheses; the surplus is cut off below.
        b.resize(at + 2 + 2 * t.size());
        b[at] = '(';
        char *e = pdc_pdfstring_chars(b.data() + at + 1, (const pdc_byte *) t.data(), t.size());
        *e++ = ')';
        b.resize((size_t) (e - b.data()));
    }
    void number(long long v)
    {
        // The longest long long, -9223372036854775808, takes 20 characters, so to_chars can't run
        // out of room.
        char buf[24];
        char *e = std::to_chars(buf, buf + sizeof buf, v).ptr;
        r->bytes.append(buf, (size_t) (e - buf));
    }
    // Leaves the current token where it is: the caller steps past the reference, whether it became
    // an integer or a note. In the recording kept for later the question of the integer is left
    // open, and jov_replay decides it.
    void ref(jov *j, int n, int gen, int)
    {
        if constexpr (Direct) {
            int iv;
            if (jov_src_get_int(j, &iv)) {
                number(iv);
                return;
            }
        }
        r->refs.push_back({r->bytes.size(), n, gen});
    }
    /* what the outer dictionary tells of a stream */
    int level = 0;
    bool length_seen = false, parms = false;
    // -1 while no /Length was met, -2 when its value is not a direct integer (a reference, say),
    // otherwise the value of the first /Length.
    pdc_off_t length = -1;
    void enter() { level++; }
    void leave() { level--; }
    // Only keys of a dictionary at level 1 count, so a /Length or /DP inside a nested dictionary
    // does not change what is told of the stream. For /Length the caller must already have moved
    // to the value, since the current token is read here.
    void key(jov *j, const std::string &k)
    {
        if (Direct || level != 1)
            return;
        if (k == "DecodeParms" || k == "DP") {
            parms = true;
        } else if (k == "Length" && !length_seen) {   /* at its value */
            length_seen = true;
            length = jov_src_ctok(j) == jov_tok_int ? jov_src_off_t_val(j) : -2;
        }
    }
    // This and the two methods below do not return. A recording for a check leaves through
    // abandoned, which record() catches and turns into -1; copy_pairs relies on that where it ends
    // in no_length without a return value.
    [[noreturn]] void not_name(jov *j)
    {
        if constexpr (Direct)
            jov_tokexp(j, jov_tok_name);
        throw abandoned{};
    }
    [[noreturn]] void no_length(jov *j)
    {
        if constexpr (Direct)
            jov_error(j, 4360, nullptr, nullptr);
        throw abandoned{};
    }
    [[noreturn]] void too_deep(jov *j)
    {
        if constexpr (Direct)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        throw abandoned{};
    }
};

bool ends_name(const std::string &b, size_t at)
{
    if (at >= b.size())
        return true;
    const char c = b[at];
    // strchr also finds the terminator of its list, so a zero byte ends a name as well.
    return c == ' ' || c == '\n' || std::strchr("()<>[]{}/%", c) != nullptr;
}

/* the key of entry e as written */
std::string_view written_key(const jov_recordings &r, const jov_recordings::keyed &e)
{
    if (e.key == std::string::npos)
        return "/Length";
    size_t end = e.key + 1;
    while (!ends_name(r.bytes, end))
        end++;
    return std::string_view(r.bytes).substr(e.key, end - e.key);
}

/* The entries of a dictionary being recorded: each has a tag of its key
 * that keys of other lengths or other first, middle or last bytes do not
 * share, and a bit of the tag in a mask, which tells that no key can be
 * given twice while no bit is met twice. */
struct dict_keys {
    // Entries of nested dictionaries lie above those of the outer one and are gone again before
    // the outer one goes on. So from base to the end of r.open there are only this dictionary's
    // entries whenever they are examined.
    size_t base;        /* its first entry in the open ones */
    uint64_t mask = 0;
    uint64_t again = 0; /* the bits met twice */

    /* the entry of key that begins at byte at (the key written next, or
     * not at all when omitted) */
    void add(jov_recordings &r, const std::string &key, size_t at, bool omitted)
    {
        const size_t n = key.size();
        const unsigned char *k = (const unsigned char *) key.data();
        // Length, first, middle and last byte are packed into one number: "Type" gives 4, 'T',
        // 'p', 'e', or 0x04547065. Multiplying by an odd constant maps different packed values to
        // different tags and spreads them over the high bits, of which the top six pick one of the
        // 64 mask bits. Keys that differ only in other bytes share a tag, so an equal tag is not
        // yet an equal key.
        const uint64_t tag = n == 0 ? 0
                                    : ((uint64_t) n << 24 | (uint64_t) k[0] << 16 |
                                       (uint64_t) k[n / 2] << 8 | k[n - 1]) *
                                          0x9E3779B97F4A7C15ull;
        const uint64_t bit = (uint64_t) 1 << (tag >> 58);
        again |= mask & bit;
        mask |= bit;
        // Must run before the key is written, since the present end of the bytes is taken as the
        // key's start, and the present sizes of refs and strs as the first ones belonging to this
        // entry.
        r.open.push_back({at, omitted ? std::string::npos : r.bytes.size(), r.refs.size(),
                          r.strs.size(), tag, false});
    }
};

/* Marks each entry of the dictionary whose first entry is base that a
 * later one gives again (only keys whose bit is in again can be); whether
 * there was one. */
bool mark_repeated(jov_recordings &r, size_t base, uint64_t again)
{
    const size_t n = r.open.size() - base;
    if (n < 2)
        return false;
    jov_recordings::keyed *e = r.open.data() + base;
    bool found = false;
    auto same = [&](size_t a, size_t b) {
        // The cheap tags are compared first, the written keys only when the tags agree.
        return e[a].hash == e[b].hash && written_key(r, e[a]) == written_key(r, e[b]);
    };
    // Small dictionaries are compared pair by pair, with entries whose bit was met once passed
    // over; larger ones are sorted, which avoids the quadratic number of comparisons.
    if (n <= 24) {
        for (size_t a = 0; a + 1 < n; a++) {
            if (!(again & ((uint64_t) 1 << (e[a].hash >> 58))))
                continue;
            for (size_t b = a + 1; b < n; b++)
                if (same(a, b)) {
                    e[a].dead = found = true;
                    break;
                }
        }
        return found;
    }
    /* by key, each key's entries in their order */
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; i++)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (e[a].hash != e[b].hash)
            return e[a].hash < e[b].hash;
        const int c = written_key(r, e[a]).compare(written_key(r, e[b]));
        // Equal keys are ordered by position, so that of two neighbours with the same key the
        // earlier one in the sorted order is also the earlier one in the dictionary, and is the
        // one to mark.
        return c != 0 ? c < 0 : a < b;
    });
    for (size_t i = 0; i + 1 < n; i++)
        if (same(order[i], order[i + 1]))
            e[order[i]].dead = found = true;
    return found;
}

/* Cuts the entries marked out of the dictionary whose first entry is
 * base: each entry reaches to the next one, the last to the end. */
void cut_entries(jov_recordings &r, size_t base)
{
    const size_t n = r.open.size();
    size_t to = r.open[base].at, refs_to = r.open[base].refs, strs_to = r.open[base].strs;
    for (size_t i = base; i < n; i++) {
        const jov_recordings::keyed &e = r.open[i];
        const bool last = i + 1 == n;
        const size_t end = last ? r.bytes.size() : r.open[i + 1].at;
        const size_t refs_end = last ? r.refs.size() : r.open[i + 1].refs;
        const size_t strs_end = last ? r.strs.size() : r.open[i + 1].strs;
        if (e.dead)
            continue;
        const size_t shift = e.at - to;
        if (shift > 0)
            std::memmove(r.bytes.data() + to, r.bytes.data() + e.at, end - e.at);
        for (size_t k = e.refs; k < refs_end; k++) {
            r.refs[refs_to] = r.refs[k];
            r.refs[refs_to++].at -= shift;
        }
        for (size_t k = e.strs; k < strs_end; k++) {
            r.strs[strs_to] = r.strs[k];
            r.strs[strs_to++].at -= shift;
        }
        to += end - e.at;
    }
    r.bytes.resize(to);
    r.refs.resize(refs_to);
    r.strs.resize(strs_to);
}

template <class W> long copy_pairs(W &w, jov *j, int objid, int mode, int flags,
                                   const char *const *drop = nullptr);

// Copies the object at the current token and leaves the source at the token after it. The result
// is -1 except for a dictionary, where it is that of copy_pairs.
template <class W> long copy_obj(W &w, jov *j, int mode, int flags)
{
    // The outermost object is entered with a depth of 0, so depths 0 to 255 pass and an object at
    // depth 256 is refused before anything of it is copied.
    if (copy_depth >= max_depth)
        w.too_deep(j);
    struct level {
        level() { copy_depth++; }
        ~level() { copy_depth--; }
    } deeper;
    int k = jov_src_ctok(j);
    switch (k) {
    case jov_tok_int: case jov_tok_real: case jov_tok_true: case jov_tok_false: case jov_tok_null:
        // Numbers, keywords and references need a blank after a key, or "/Count" and "5" would run
        // together as one name. Strings, names, arrays and dictionaries begin with a delimiter and
        // need none.
        if (flags & JOV_COPY_BLANK)
            w.put(' ');
        w.puts(jov_src_sval(j));
        jov_src_ntok(j);
        return -1;
    case jov_tok_string:
        w.string(jov_src_text(j));
        jov_src_ntok(j);
        return -1;
    case jov_tok_name: {
        const std::string &t = jov_src_text(j);
        if (t.empty())
            w.put('/');
        else
            w.name(t);
        jov_src_ntok(j);
        return -1;
    }
    case jov_tok_arr_begin: {
        w.put('[');
        jov_src_ntok(j);
        int written = 0;
        while (!jov_src_end_arr(j)) {
            if (excluded_ref(j)) {
                jov_src_ntok(j);
                continue;
            }
            // A line break replaces the blank after every 49 elements, so the 50th starts a new
            // line and lines do not grow without end.
            if (written > 0 && written % 49 == 0)
                w.put('\n');
            else if (written > 0)
                w.put(' ');
            // Elements get no flags: the loop has already written the separator, and a dictionary
            // inside an array is closed here and never left open for a stream.
            copy_obj(w, j, mode, 0);
            written++;
        }
        w.put(']');
        jov_src_ntok(j);
        return -1;
    }
    case jov_tok_dict_begin:
        w.puts("<<");
        // The object number is not known here, so -1 is passed and copy_pairs looks up no recorded
        // length.
        return copy_pairs(w, j, -1, mode, flags);
    case jov_tok_ref: {
        int n = (int) jov_src_off_t_val(j);
        int gen = j->src->tok.gen;
        if (flags & JOV_COPY_BLANK)
            w.put(' ');
        w.ref(j, n, gen, mode);
        jov_src_ntok(j);
        return -1;
    }
    case jov_tok_eof:
        jov_unxtok(j);
    default:
        jov_src_ntok(j);
        return -1;
    }
}

// Copies one key with its value, starting at the name and ending after the value.
template <class W> void copy_pair(W &w, jov *j, int mode)
{
    if (jov_src_ctok(j) != jov_tok_name)
        w.not_name(j);
    // A copy of the text, since the key is written only after the source has moved on to the
    // value.
    std::string key = jov_src_text(j);
    jov_src_ntok(j);
    if (excluded_ref(j)) {
        jov_src_ntok(j);
        return;
    }
    if (key.empty())
        w.put('/');
    else
        w.name(key);
    copy_obj(w, j, mode, JOV_COPY_BLANK);
}

// The list ends with a null pointer; keys are compared exactly, without the slash.
bool listed(const char *const *list, const std::string &key)
{
    for (; *list != nullptr; list++)
        if (key[0] == (*list)[0] && key == *list)
            return true;
    return false;
}

// Stands in for the source's text once the walk has moved from the key to its value.
const std::string length_key = "Length";

// Starts at the opening << in the source, which the caller has to write itself. Without
// JOV_COPY_OPENSTREAM the dictionary is closed and -1 returned. With it, a direct or resolved
// integer /Length is held back; if a stream follows, the dictionary is left open for the caller to
// add a length and >>, and the length is returned, or -1 where the data are to be measured.
template <class W> long copy_pairs(W &w, jov *j, int objid, int mode, int flags,
                                   const char *const *drop)
{
    pdc_off_t known = -1;
    // A recorded length of the object wins over what the file gives; a negative one counts as
    // unknown.
    if (objid > 0 && (size_t) objid < j->stm_lengths.size())
        known = j->stm_lengths[(size_t) objid];
    long remembered = -1;
    /* under repair a stream's /Length that is no integer is cut out (the
     * entry in r.open): the data are measured, and the copy writes their
     * length */
    size_t measured = std::string::npos;
    int entries = 0;
    jov_recordings &r = *w.r;
    // Restores r.open and the sink's level on every way out, an exception included, so an outer
    // dictionary finds its own entries on top again.
    struct inside {
        W &w;
        dict_keys d;
        explicit inside(W &ww) : w(ww), d{ww.r->open.size()} { w.enter(); }
        ~inside()
        {
            w.r->open.resize(d.base);
            w.leave();
        }
    } in(w);
    int k = jov_src_ntok(j);
    while (k != jov_tok_dict_end) {
        if (k != jov_tok_name)
            w.not_name(j);
        // Taken before a possible line break, so the break belongs to the entry and goes with it
        // if the entry is cut.
        const size_t at = r.bytes.size();
        if (entries > 0 && entries % 49 == 0)
            w.put('\n');
        entries++;
        const std::string &key = jov_src_text(j);
        if (key == length_key) {
            jov_src_ntok(j);
            w.key(j, length_key);
            int iv;
            // True also for a reference to an integer. The current token stays the value itself,
            // so a single step below moves past either form.
            bool isint = jov_src_get_int(j, &iv);
            const bool omitted = (flags & JOV_COPY_OPENSTREAM) && isint;
            // Also entered when left out of the bytes, so that an earlier written /Length is
            // recognised as repeated and cut.
            in.d.add(r, length_key, at, omitted);
            if (!(flags & JOV_COPY_OPENSTREAM)) {
                w.puts("/Length");
                if (isint) {
                    w.put(' ');
                    w.number((long long) (known >= 0 ? known : iv));
                    jov_src_ntok(j);
                } else {
                    copy_obj(w, j, mode, JOV_COPY_BLANK);
                }
            } else if (isint) {
                // A later /Length replaces what an earlier one left here, in keeping with the rule
                // that the last entry counts.
                remembered = known >= 0 ? (long) known : iv;
                measured = std::string::npos;
                jov_src_ntok(j);
            } else {
                remembered = -1;
                // The index is that of the entry just added; it is taken before the value is
                // copied, which may add and remove entries of its own.
                if (j->src->props.repair != JOV_REPAIR_NONE)
                    measured = r.open.size() - 1;
                w.puts("/Length");
                copy_obj(w, j, mode, JOV_COPY_BLANK);
            }
        } else if ((key == "Type" && (flags & JOV_COPY_NOTYPE)) ||
                   ((key == "Filter" || key == "DecodeParms" || key == "DP") &&
                    (flags & JOV_COPY_NOFILTER)) ||
                   (drop != nullptr && !key.empty() && listed(drop, key))) {
            // Both the key and its value are passed over, and no entry is opened for them.
            jov_src_ntok(j);
            jov_src_skip_obj(j, nullptr);
        } else {
            in.d.add(r, key, at, false);
            w.key(j, key);
            copy_pair(w, j, mode);
        }
        k = jov_src_ctok(j);
        if (k == jov_tok_eof)
            jov_unxtok(j);
    }
    // If no mask bit was met twice there can be no repeated key, and the comparison is spared.
    bool cut = in.d.again != 0 && mark_repeated(r, in.d.base, in.d.again);
    // Only the token after >> tells whether this is the dictionary of a stream.
    k = jov_src_ntok(j);
    if (measured != std::string::npos && k == jov_tok_stream && known < 0) {
        // The entry is cut only now, because without a stream behind it the odd /Length is
        // ordinary data and must stay.
        r.open[measured].dead = true;
        cut = true;
    }
    if (cut)
        cut_entries(r, in.d.base);
    if (k != jov_tok_stream) {
        // The held back /Length goes to the end of a dictionary that turned out to have no stream:
        // << /Length 5 /A 1 >> becomes << /A 1/Length 5>>.
        if ((flags & JOV_COPY_OPENSTREAM) && remembered >= 0) {
            w.puts("/Length ");
            w.number(remembered);
        }
        w.puts(">>");
        return -1;
    }
    if (!(flags & JOV_COPY_OPENSTREAM)) {
        w.puts(">>");
        return -1;
    }
    if (remembered >= 0)
        return remembered;
    if (known >= 0)
        return (long) known;
    if (measured != std::string::npos)
        return -1;
    w.no_length(j);
}

/* The room of the recordings written at once (copies never nest). */
jov_recordings &direct_room()
{
    // One for each thread, kept between calls so that its memory is used again.
    thread_local jov_recordings room;
    return room;
}

/* Writes what the copy recorded at once, references in the given mode. */
void write_direct(pdc_output *out, jov *j, const jov_recordings &r, int mode)
{
    size_t at = 0, i = 0, k = 0;
    while (i < r.refs.size() || k < r.strs.size()) {
        const bool ref = k == r.strs.size() || (i < r.refs.size() && r.refs[i].at < r.strs[k].at);
        const size_t p = ref ? r.refs[i].at : r.strs[k].at;
        if (p > at)
            pdc_write(out, r.bytes.data() + at, p - at);
        at = p;
        if (ref) {
            jov_copy_ref(out, j, r.refs[i].n, r.refs[i].gen, mode);
            i++;
        } else {
            const jov_recordings::str &s = r.strs[k++];
            pdc_put_pdfstring(out, s.len > 0 ? r.texts.data() + s.text : "", s.len);
        }
    }
    if (r.bytes.size() > at)
        pdc_write(out, r.bytes.data() + at, r.bytes.size() - at);
}

/* Runs copy into the room and writes the result. */
template <class F> long direct(pdc_output *out, jov *j, int mode, F copy)
{
    jov_recordings &r = direct_room();
    // Empties the room on an exception too, or the assertion below would stop the next copy.
    // clear() keeps the memory, so a buffer grown beyond 1 MiB is swapped for an empty one instead
    // of being held for the life of the thread.
    struct emptied {
        jov_recordings &r;
        ~emptied()
        {
            r.bytes.clear();
            r.refs.clear();
            r.strs.clear();
            r.texts.clear();
            r.open.clear();
            if (r.bytes.capacity() > ((size_t) 1 << 20))
                std::string().swap(r.bytes);
            if (r.texts.capacity() > ((size_t) 1 << 20))
                std::string().swap(r.texts);
        }
    } g{r};
    JOV_ASSERT(j, r.bytes.empty() && r.refs.empty() && r.strs.empty(), JOV_MODULE);
    rec_sink<true> w{&r};
    const long len = copy(w);
    write_direct(out, j, r, mode);
    return len;
}

}  // namespace

// Writes one object and leaves the source behind it. With JOV_COPY_OPENSTREAM the result is the
// stream's length as copy_pairs tells it, and the dictionary is still open if the current token is
// then a stream.
long jov_copy_obj(pdc_output *out, jov *j, int mode, int flags)
{
    JOV_ASSERT(j, mode >= 0 && mode <= 2, JOV_MODULE);
    return direct(out, j, mode, [&](rec_sink<true> &w) { return copy_obj(w, j, mode, flags); });
}

void jov_copy_pair(pdc_output *out, jov *j, int mode)
{
    direct(out, j, mode, [&](rec_sink<true> &w) {
        copy_pair(w, j, mode);
        return -1L;
    });
}

long jov_copy_pairs(pdc_output *out, jov *j, int objid, int mode, int flags,
                    const char *const *drop)
{
    return direct(out, j, mode,
                  [&](rec_sink<true> &w) { return copy_pairs(w, j, objid, mode, flags, drop); });
}

namespace {

// Returns the index of the new entry, or -1 when the walk was abandoned; bytes and references are
// then cut back to where they stood, so earlier entries are untouched. Other exceptions pass
// through.
template <class F> int record(jov *j, jov_recordings *r, F copy)
{
    const size_t bytes = r->bytes.size(), refs = r->refs.size();
    jov_recordings::entry e;
    // The place must be taken before the walk moves the source: the stream copy later returns to
    // it.
    jov_src_get_loc(j, &e.loc);
    e.bytes = bytes;
    e.refs = refs;
    rec_sink<false> w{r};
    try {
        copy(w);
    } catch (const abandoned &) {
        r->bytes.resize(bytes);
        r->refs.resize(refs);
        r->open.clear();
        return -1;
    }
    e.stream = jov_src_ctok(j) == jov_tok_stream;
    e.length = w.length;
    e.parms = w.parms;
    e.bytes_end = r->bytes.size();
    e.refs_end = r->refs.size();
    r->entries.push_back(e);
    return (int) r->entries.size() - 1;
}

}  // namespace

int jov_record_obj(jov *j, int flags, jov_recordings *r)
{
    return record(j, r, [&](rec_sink<false> &w) { copy_obj(w, j, 2, flags); });
}

// As for jov_copy_pairs, the opening << is not part of what is recorded.
int jov_record_pairs(jov *j, int objid, int flags, jov_recordings *r, const char *const *drop)
{
    return record(j, r, [&](rec_sink<false> &w) { copy_pairs(w, j, objid, 2, flags, drop); });
}

// Has to be called while the source still stands at the stream token that ended the recording,
// because its raw position is stored as the place of the data. A place already noted for the
// object stays, as try_emplace does not overwrite.
void jov_note_stream_place(jov *j, const jov_recordings &r, int index)
{
    const jov_recordings::entry &e = r.entries[(size_t) index];
    if (e.stream && e.loc.id > 0 && (e.loc.mode & 15) == JOV_MODE_FILE &&
        j->src->mode == JOV_MODE_FILE)
        j->stream_places.try_emplace(
            e.loc.id, jov::stream_place{e.loc.offset, jov_src_tell_raw(j), e.length,
                                        e.parms ? 1 : 0});
}

// Writes the stretches of bytes between the references and settles each reference as it comes to
// it. Resolving one moves the source to the target, so the caller must set its place again before
// reading on.
void jov_replay(pdc_output *out, jov *j, const jov_recordings &r, int index)
{
    const jov_recordings::entry &e = r.entries[(size_t) index];
    size_t at = e.bytes;
    for (size_t i = e.refs; i < e.refs_end; i++) {
        const jov_recordings::ref &f = r.refs[i];
        if (f.at > at)
            pdc_write(out, r.bytes.data() + at, f.at - at);
        at = f.at;
        /* written as the integer it stands for, as jov_src_get_int tells */
        if (!(jov_src_get_shape(j, f.n) & jov_shape_notint)) {
            jov_src_goto_obj(j, f.n);
            if (jov_src_ctok(j) == jov_tok_int) {
                char buf[16];
                char *w = std::to_chars(buf, buf + sizeof buf, (int) jov_src_off_t_val(j)).ptr;
                pdc_write(out, buf, (size_t) (w - buf));
                continue;
            }
            jov_src_add_shape(j, f.n, jov_shape_notint);
        }
        jov_copy_ref(out, j, f.n, f.gen, 2);
    }
    if (e.bytes_end > at)
        pdc_write(out, r.bytes.data() + at, e.bytes_end - at);
}

// Removes from the index just the numbers of the entries held here, then empties the buffers;
// indexes handed out by record() are void afterwards.
void jov_recordings::clear()
{
    for (const entry &e : entries)
        if (e.n > 0)
            index.erase(e.n);
    entries.clear();
    bytes.clear();
    refs.clear();
    strs.clear();
    texts.clear();
    open.clear();
}

// Reads until 0 is returned; a negative result brings no bytes but does not end the stream, so the
// loop asks again. Where the output offers no room, the data go through the buffer of the stream's
// owner.
void jov_copy_stream1(pdc_output *out, jov_istr *is)
{
    constexpr size_t size = 32768;
    /* read straight into the output where nothing stands between */
    for (;;) {
        pdc_byte *room = pdc_write_room(out, size);
        pdc_byte *buf = room != nullptr ? room : is->owner->piece.room(size);
        const int got = jov_istr_read(is, buf, size);
        if (got == 0)
            break;
        if (got < 0)
            continue;
        // Bytes read into the output's own room only need to be counted; pdc_write would copy them
        // again.
        if (room != nullptr)
            pdc_wrote(out, (size_t) got);
        else
            pdc_write(out, buf, (size_t) got);
    }
}

// Expects the source at the stream's dictionary and the output's copy of it still open: this adds
// /Length and >>, then the data, and ends the object.
void jov_copy_stream(pdc_output *out, jov *j)
{
    jov_src *s = j->src;
    jov_fileloc loc;
    jov_src_get_loc(j, &loc);
    jov_istr *is = jov_istr_native(j);
    if (is == nullptr)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    jov_istr_guard g(is);
    bool in_aes = (s->props.algorithm == 4 || s->props.algorithm == 9) &&
                  static_cast<jov_istr *>(is)->kind == jov_is_raw && s->crypt != nullptr &&
                  s->props.stream_method == JOV_CRYPT_STDKEY;
    int level = pdc_get_compresslevel(out);
    /* plain lengths recorded beforehand spare the indirect length */
    pdc_off_t known = -1;
    if (loc.id > 0 && (size_t) loc.id < j->stm_lengths.size())
        known = j->stm_lengths[(size_t) loc.id];
    // The length of the decrypted data is not known before they are read, so /Length refers to an
    // object of its own, written after the stream object has ended.
    if (in_aes && known < 0) {
        pdc_id lid = pdc_alloc_id(out);
        pdc_printf(out, "/Length %ld 0 R>>", lid);
        // The data keep the filters named in their dictionary, so compressing them again would
        // make them disagree with it. The level is put back afterwards.
        pdc_set_compresslevel(out, 0);
        pdc_begin_pdfstream(out);
        jov_copy_stream1(out, is);
        pdc_end_pdfstream(out);
        pdc_set_compresslevel(out, level);
        pdc_end_obj(out);
        pdc_put_pdfstreamlength(out, lid);
        return;
    }
    pdc_off_t len = known >= 0 ? known : jov_istr_length(is);
    pdc_off_t written = len;
    if (pdc_is_encrypted(out) && pdc_uses_aes(out))
        written = len + 32 - len % 16;
    char lenkey[48] = "/Length ";
    // Two bytes are kept free at the end for the closing >>.
    char *e = std::to_chars(lenkey + 8, lenkey + sizeof lenkey - 2, (long long) written).ptr;
    *e++ = '>';
    *e++ = '>';
    pdc_write(out, lenkey, (size_t) (e - lenkey));
    pdc_set_compresslevel(out, 0);
    pdc_begin_pdfstream(out);
    jov_copy_stream1(out, is);
    pdc_end_pdfstream(out);
    pdc_set_compresslevel(out, level);
    pdc_end_obj(out);
}

namespace {
bool predictors_fit(jov *j, const jov_fileloc *dict, const jov_filters &f);
}  // namespace

// Returns -1 when the stream decodes to its end or is not to be decoded, otherwise the number of
// bytes got before the fault, so 0 is a fault as well. A sink, if given, collects the decoded
// bytes. The source is moved.
pdc_off_t jov_stream_fault(jov *j, const jov_fileloc *dict, std::string *sink)
{
    jov_src_set_loc(j, dict);
    jov_istr *is = nullptr;
    pdc_off_t got = 0;
    constexpr size_t bufsize = 32768;
    /* the filters read once for the question and the decoding */
    jov_filters filters;
    jov_istr_get_filters(j, &filters);
    bool decoded = filters.info.supported;
    for (int id : filters.ids)
        if (id == jov_n_DCTDecode || id == jov_n_DCT || id == jov_n_CCITTFaxDecode ||
            id == jov_n_CCF)
            decoded = false;
    /* an image whose predictor parameters do not fit it is read by others
     * as it stands, and so copied */
    if (decoded && !predictors_fit(j, dict, filters))
        decoded = false;
    pdc_byte *buf = j->piece.room(bufsize);
    if (!decoded) {   /* copied as it stands: its bytes must be there */
        jov_istr *raw = jov_istr_native(j);
        jov_istr_guard g(raw);
        while (raw != nullptr && jov_istr_read(raw, buf, bufsize) > 0)
            ;
        return -1;
    }
    pdc_try_frame frame(j->pdc);
    try {
        is = jov_istr_open_with(j, 0, filters);
        const int whole = jov_flate_whole(j, is, sink);
        if (whole > 0) {
            jov_istr_close(is);
            return -1;
        }
        if (whole < 0) {   /* again, piece by piece, to find where it fails */
            // The pointer is cleared at once: opening again may throw, and the handler below would
            // otherwise close the same stream a second time.
            jov_istr_close(is);
            is = nullptr;
            jov_src_set_loc(j, dict);
            is = jov_istr_open_with(j, 0, filters);
        }
        int k;
        while (is != nullptr && (k = jov_istr_read(is, buf, bufsize)) != 0) {
            if (k < 0)
                continue;
            if (sink != nullptr)
                sink->append((const char *) buf, (size_t) k);
            got += k;
        }
    } catch (const pdc_exception &) {
        // A decoding error that is not thrown on becomes a result: whatever was decoded up to it
        // counts.
        frame.catch_intern();
        jov_istr_close(is);
        pdc_check_rethrow(j->pdc);
        return got;
    }
    // Data that merely stop early raise no exception and are asked for separately.
    bool cut = jov_istr_cut(is);
    jov_istr_close(is);
    return cut ? got : -1;
}

namespace {

/* components of the colour space value at the current token, 0 unknown */
int components(jov *j)
{
    jov_src_follow(j);
    int k = jov_src_ctok(j);
    std::string name;
    if (k == jov_tok_name) {
        name = jov_src_text(j);
    } else if (k == jov_tok_arr_begin) {
        jov_src_ntok(j);
        jov_src_follow(j);
        if (jov_src_ctok(j) != jov_tok_name)
            return 0;
        name = jov_src_text(j);
        if (name == "ICCBased") {
            jov_src_ntok(j);
            jov_src_follow(j);
            int v;
            if (jov_src_ctok(j) == jov_tok_dict_begin && jov_src_search_dict(j, "N") &&
                jov_src_get_int(j, &v) && v >= 1 && v <= 32)
                return v;
            return 0;
        }
        if (name == "DeviceN") {
            jov_src_ntok(j);
            jov_src_follow(j);
            if (jov_src_ctok(j) != jov_tok_arr_begin)
                return 0;
            int count = 0;
            jov_src_ntok(j);
            // Stops at the 33rd name, so a longer list counts as unknown without being read
            // through.
            while (!jov_src_end_arr(j) && count <= 32) {
                count++;
                jov_src_skip_obj(j, nullptr);
            }
            return count <= 32 ? count : 0;
        }
        // One component whatever the base space: samples are indexes into a table, or tints of a
        // single colour.
        if (name == "Indexed" || name == "I" || name == "Separation")
            return 1;
    }
    if (name == "DeviceGray" || name == "G" || name == "CalGray")
        return 1;
    if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB" || name == "Lab")
        return 3;
    if (name == "DeviceCMYK" || name == "CMYK")
        return 4;
    return 0;
}

/* The samples of the image whose dictionary is at dict; all 0 when it is
 * no image or they can't be told. */
struct image_samples {
    int width = 0, height = 0, bpc = 0, ncomp = 0;
};
image_samples image_geometry(jov *j, const jov_fileloc *dict)
{
    int w = 0, h = 0, bpc = 8, ncomp = 0;
    // Each search moves the source, so every key is looked up from the start of the dictionary
    // again.
    auto get = [&](const char *key, int *v) {
        jov_src_set_loc(j, dict);
        return jov_src_search_dict(j, key) && jov_src_get_int(j, v);
    };
    jov_src_set_loc(j, dict);
    if (!jov_src_search_dict(j, "Subtype") || jov_src_ctok(j) != jov_tok_name ||
        jov_src_text(j) != "Image" || !get("Width", &w) || !get("Height", &h))
        return {};
    jov_src_set_loc(j, dict);
    if (jov_src_search_dict(j, "ImageMask") && jov_src_ctok(j) == jov_tok_true) {
        // A mask has one bit for each sample, whatever else its dictionary says.
        bpc = ncomp = 1;
    } else {
        get("BitsPerComponent", &bpc);
        jov_src_set_loc(j, dict);
        if (jov_src_search_dict(j, "ColorSpace"))
            ncomp = components(j);
    }
    if (w < 1 || h < 1 || ncomp < 1 || (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16))
        return {};
    return {w, h, bpc, ncomp};
}

/* the bytes of the decoded samples of the image whose dictionary is at
 * dict, 0 when it is no image or they can't be told */
size_t image_size(jov *j, const jov_fileloc *dict)
{
    const image_samples g = image_geometry(j, dict);
    // Rows are filled up to whole bytes: 10 samples of 3 components at 1 bit are 30 bits, or 4
    // bytes. An unknown image has width 0, and (0 + 7) / 8 gives 0 here.
    uint64_t row = ((uint64_t) g.width * (uint64_t) g.ncomp * (uint64_t) g.bpc + 7) / 8;
    uint64_t size = row * (uint64_t) g.height;
    return size > ((uint64_t) 1 << 31) ? 0 : (size_t) size;
}

/* Whether the predictors of the filters of the stream at dict decode rows
 * of its samples, where it is an image whose samples are known.  The
 * source is left at dict. */
bool predictors_fit(jov *j, const jov_fileloc *dict, const jov_filters &f)
{
    size_t i = 0;
    // Looks for the first filter with a predictor of 2 or more; without one there is nothing to
    // compare, and the image need not be examined.
    while (i < f.ids.size() && i < JOV_MAX_FILTERS && f.dp[i].predictor < 2)
        i++;
    if (i == f.ids.size() || i == JOV_MAX_FILTERS)
        return true;
    const image_samples g = image_geometry(j, dict);
    jov_src_set_loc(j, dict);
    if (g.width == 0)
        return true;
    for (; i < f.ids.size() && i < JOV_MAX_FILTERS; i++) {
        const jov_decode_parms &dp = f.dp[i];
        // Width, components and bits must all agree: a predictor set to 1 colour on an image of 3
        // components would work on rows of the wrong length.
        if (dp.predictor >= 2 &&
            (dp.columns != g.width || dp.colors != g.ncomp || dp.bpc != g.bpc))
            return false;
    }
    return true;
}

/* Writes the stream at dict decoded as far as its data allow (an image's
 * samples completed with zero bytes), with its dictionary less its
 * filters; the stream object is open. */
void copy_repaired_stream(pdc_output *out, jov *j, int n, const jov_fileloc *dict, int mode)
{
    std::string data;
    jov_stream_fault(j, dict, &data);
    size_t samples = image_size(j, dict);
    // The number of zero bytes added is limited by what was decoded, so a few bytes claiming a
    // huge image do not fill memory. With no data at all up to 64 * 4096 = 262144 bytes are added;
    // beyond the limit the data stay short.
    if (data.size() < samples && samples - data.size() <= 64 * (data.size() + 4096))
        data.resize(samples, '\0');
    // Decoding and the image's keys have moved the source away from the dictionary.
    jov_src_set_loc(j, dict);
    pdc_puts(out, "<<");
    jov_copy_pairs(out, j, n, mode, JOV_COPY_OPENSTREAM | JOV_COPY_NOFILTER);
    pdc_id lid = pdc_alloc_id(out);
    // The old filters were left out, so the one named here is the only one, and only when the
    // output compresses.
    if (pdc_get_compresslevel(out) > 0)
        pdc_puts(out, "/Filter/FlateDecode");
    pdc_printf(out, "/Length %ld 0 R>>\n", lid);
    pdc_begin_pdfstream(out);
    pdc_write(out, data.data(), data.size());
    pdc_end_pdfstream(out);
    pdc_end_obj(out);
    pdc_put_pdfstreamlength(out, lid);
}

}  // namespace

// Expects the object to be begun in the output and ends it on each path. Returns 2 for a stream
// and 1 for anything else. Page tree nodes are written from the cache, recorded objects replayed,
// and the rest copied from the source.
int jov_copy_indir_obj(pdc_output *out, jov *j, int n, int mode)
{
    jov_cached *c = jov_src_get_cache(j, n);
    if (c != nullptr && c->kind() == JOV_CACHE_PAGES) {
        jov_write_pages_node(j, static_cast<jov_pg *>(c), out, mode);
        pdc_end_obj(out);
        return 1;
    }
    // find gives the index plus one, so that 0 can mean that nothing is recorded.
    if (const int rec = j->recordings != nullptr ? j->recordings->find(n) : 0) {
        const jov_recordings::entry &e = j->recordings->entries[(size_t) rec - 1];
        bool repaired = false;
        if (e.stream && j->stream_faults != nullptr) {
            auto f = j->stream_faults->find(n);
            repaired = f != j->stream_faults->end() && f->second >= 0;
        }
        // A stream noted as faulty can't use its recording, whose dictionary still names the old
        // filters; it goes on to be decoded and written anew.
        if (!repaired) {
            jov_replay(out, j, *j->recordings, rec - 1);
            if (e.stream) {
                // Replaying may have jumped to the targets of references, so the place of the
                // dictionary is set again.
                jov_src_set_loc(j, &e.loc);
                jov_copy_stream(out, j);
                return 2;
            }
            pdc_end_obj(out);
            return 1;
        }
    }
    jov_src_goto_obj(j, n);
    jov_fileloc loc;
    jov_src_get_loc(j, &loc);
    if (j->stream_faults != nullptr) {
        auto f = j->stream_faults->find(n);
        if (f != j->stream_faults->end() && f->second >= 0) {
            copy_repaired_stream(out, j, n, &loc, mode);
            return 2;
        }
        jov_src_set_loc(j, &loc);
    }
    long len = jov_copy_obj(out, j, mode, JOV_COPY_OPENSTREAM);
    (void) len;
    if (jov_src_ctok(j) == jov_tok_stream) {
        // The walk stopped behind the dictionary, while jov_copy_stream reads it again for the
        // filters and the length.
        jov_src_set_loc(j, &loc);
        jov_copy_stream(out, j);
        return 2;
    }
    pdc_end_obj(out);
    return 1;
}

// Copies the next queued object under the id its mark holds, and returns 0 when the queue is
// empty. Called until then, it also copies objects queued along the way.
int jov_copy_next_obj(pdc_output *out, jov *j)
{
    int n = jov_src_get_list(j);
    if (n == -1)
        return 0;
    const unsigned shape = jov_src_get_shape(j, n);
    bool stream = (shape & jov_shape_stream) != 0;
    // Whether the object is a stream must be known before it is begun. The answer is kept as a
    // shape bit, so the dictionary is skipped through at most once for this.
    if (!(shape & (jov_shape_stream | jov_shape_plain))) {
        if (jov_src_goto_obj(j, n) && jov_src_ctok(j) == jov_tok_dict_begin) {
            jov_src_skip_obj(j, nullptr);
            stream = jov_src_ctok(j) == jov_tok_stream;
        }
        jov_src_add_shape(j, n, stream ? jov_shape_stream : jov_shape_plain);
    }
    bool cos = pdc_cos_is_enabled(out);
    if (stream)
        pdc_disable_cos(out);
    pdc_begin_obj(out, jov_src_get_mark(j, n));
    int r = jov_copy_indir_obj(out, j, n, 2);
    // Switched on again only if it was on before.
    if (stream && cos)
        pdc_enable_cos(out);
    return r;
}

// Empties the queue without copying: the ids already allocated are marked free, and the marks go
// back to 0, so a later reference to the same object allocates an id and queues it afresh.
void jov_release_queue(jov *j, pdc_output *out)
{
    int n;
    while ((n = jov_src_get_list(j)) != -1) {
        int id = jov_src_get_mark(j, n);
        if (id > 0)
            pdc_mark_free(out, id);
        jov_src_put_mark(j, n, 0);
    }
}
