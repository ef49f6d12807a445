/* Cross-reference data of an input document: header and trailer search,
 * classic tables and cross-reference streams with their /Prev and
 * /XRefStm chains, the rebuild by scanning the file, and per object the
 * cache slot, the copy mark and the copy queue. */
#include <algorithm>
#include <cstring>

#include "jov_istream.h"
#include "jov_names.h"
#include "jov_source.h"
#include "pc_logging.h"
#include "pc_pdfout.h"
#include "pc_util.h"

#define JOV_MODULE "jov_xref"

namespace {

// Both searches read this many bytes at one end of the file: the "%PDF-" line must lie within the
// first 32768 bytes, "startxref" and its number within the last 32768.
const size_t search_window = 32768;

/* The most entries the sections of a file of this size may list in all,
 * and the object numbers below which its entries are kept in a table. */
int objcount_bound(const jov_src *s)
{
    // Half the file size plus 64: a file of 1000 bytes gives 564. The upper limit is applied
    // before the cast, so the result fits an int for a file of any size.
    pdc_off_t b = s->props.filesize / 2 + 64;
    return b > 0x7FFFFFF0 ? 0x7FFFFFF0 : (int) b;
}

/* The entry of n; an object number without one gets an unset entry. */
jov_xref_entry &entry(jov *j, int n)
{
    jov_xref *x = j->xref;
    jov_xref_entry *e = x != nullptr ? x->entries.find(n) : nullptr;
    // Numbers from 1 to objcount - 1 are valid even if no section listed them, so an unset entry
    // is made for them on demand. Any other number without an entry is error 1922; the dereference
    // below relies on pdc_error not returning.
    if (e == nullptr && x != nullptr && n > 0 && j->src != nullptr && n < j->src->props.objcount)
        e = &x->entries.at(n);
    if (e == nullptr)
        pdc_error(j->pdc, 1922, pdc_errprintf(j->pdc, "%d", n), "jov_xref", nullptr, nullptr);
    return *e;
}

/* An integer entry of the dictionary at loc; false when absent. */
bool dict_int(jov *j, const jov_fileloc *loc, const char *key, int64_t *val)
{
    // The search starts from the dictionary again at each call, so keys can be asked for in any
    // order. The reading position is moved by it: a caller that wants to go on reading must set
    // its own position afterwards.
    jov_src_set_loc(j, loc);
    if (!jov_src_search_dict(j, key))
        return false;
    // A value of another kind is an error and does not count as absent; *val is left untouched
    // when the key is missing.
    if (jov_src_ctok(j) != jov_tok_int)
        jov_tokexp(j, jov_tok_int);
    *val = jov_src_off_t_val(j);
    return true;
}

// Sets just the fields that locate the object; cache, mark, queue link and shape stay. Their
// meaning depends on type: for infile, pos is the file offset and gen the generation; for cos, pos
// is the number of the object stream and idx the place in it; for direct, the three hold offset,
// id and mode of a location.
void set_entry(jov_xref_entry &e, int type, pdc_off_t pos, int gen, int idx)
{
    e.type = (signed char) type;
    e.pos = pos;
    e.gen = gen;
    e.idx = idx;
}

/* The entries of all sections as they rank, the newest section first; the
 * table is made of them once every section is read, so that its size is
 * what the sections hold, whatever the trailer declares. */
struct section_entries {
    struct listed {
        int n;
        signed char type;
        int gen;
        pdc_off_t pos;
        int idx;
    };
    int64_t declared = 0;   /* /Size of the newest trailer */
    int64_t cap = 0;        /* objcount_bound */
    int64_t read = 0;       /* entries read in all */
    std::vector<listed> got;

    /* Counts entry i of a subsection starting at first; its number, -1
     * beyond the numbers an object can have. */
    int64_t number(jov *j, int64_t first, int64_t i)
    {
        // Entries whose number is then refused are counted too. The cap also ends a
        // cross-reference stream whose three field widths are all 0, as such entries use up no
        // data and could otherwise go on for as long as the count says.
        if (++read > cap)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        // Compared by subtraction, so that first + i is computed just where it cannot overflow.
        return first <= jov_max_objnum && i <= jov_max_objnum - first ? first + i : -1;
    }
    void add(int64_t n, int type, pdc_off_t pos, int gen, int idx)
    {
        // The cast holds because callers pass numbers that came from number() and were tested to
        // be 0 or above.
        got.push_back({(int) n, (signed char) type, gen, pos, idx});
    }
};

/* A classic section; the current token is its "xref". */
void read_classic_section(jov *j, section_entries &l, jov_fileloc *trailer)
{
    jov_src *s = j->src;
    int k = jov_src_ntok(j);
    // Each round reads one subsection: its first number, its count and then that many entries. The
    // token after the entries decides whether another subsection follows; anything but an integer
    // ends the table and must be "trailer".
    while (k == jov_tok_int) {
        int64_t first = jov_src_off_t_val(j);
        if (jov_src_ntok(j) != jov_tok_int)
            jov_tokexp(j, jov_tok_int);
        // With /Size 5 a subsection "1 5" would list objects 1 to 5, although 4 is the highest
        // number such a file has; it is taken as 0 to 4.
        int64_t count = jov_src_off_t_val(j);
        /* numbered from 1 while including entry 0 */
        if (first == 1 && count == l.declared)
            first = 0;
        if (first < 0 || count < 0)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        // When jov_src_plain_xref_entry does not deliver the entry it is read token by token as
        // offset, generation and "f" or "n"; both ways fill the same three variables.
        for (int64_t i = 0; i < count; i++) {
            int64_t pos, gen;
            int kw;
            if (!jov_src_plain_xref_entry(j, &pos, &gen, &kw)) {
                if (jov_src_ntok(j) != jov_tok_int)
                    jov_tokexp(j, jov_tok_int);
                pos = jov_src_off_t_val(j);
                if (jov_src_ntok(j) != jov_tok_int)
                    jov_tokexp(j, jov_tok_int);
                gen = jov_src_off_t_val(j);
                kw = jov_src_ntok(j);
                if (kw != jov_tok_f && kw != jov_tok_n)
                    JOV_FORMAT_ERROR(j, JOV_MODULE);
            }
            // Called before any entry is passed over, so that each one read counts towards the
            // cap.
            int64_t n = l.number(j, first, i);
            if (n < 0)
                continue;
            // A free entry is listed and so hides older entries of its number. An "n" entry with
            // offset 0 or a generation outside 0 to 65535 is not listed at all, which lets an
            // older section still supply the object.
            if (kw == jov_tok_f)
                l.add(n, jov_xref_free, pos, (int) gen, 0);
            else if (pos > 0 && gen >= 0 && gen < 65536)
                l.add(n, jov_xref_infile, s->header + pos, (int) gen, 0);
        }
        k = jov_src_ntok(j);
    }
    if (k != jov_tok_trailer)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    if (jov_src_ntok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    // The trailer dictionary lies in no numbered object, so the current id is cleared before its
    // location is taken.
    s->curr_id = 0;
    jov_src_get_loc(j, trailer);
}

/* Reads exactly n bytes of the stream; fewer only at its end. */
int read_full(jov_istr *is, pdc_byte *buf, int n)
{
    // One read may deliver less than asked for, so it is repeated until n bytes are there. The
    // caller detects the end of the data by comparing the result with n.
    int have = 0;
    while (have < n) {
        int got = jov_istr_read(is, buf + have, (size_t) (n - have));
        if (got <= 0)
            break;
        have += got;
    }
    return have;
}

/* One cross-reference stream; the current token is its "<<".  *prev gets
 * its /Prev with the header offset added; false without one. */
bool read_xref_stream(jov *j, section_entries &l, pdc_off_t *prev)
{
    jov_src *s = j->src;
    jov_fileloc loc;
    // Kept because every key search below moves the position, and because the stream itself is
    // opened from this dictionary at the end.
    jov_src_get_loc(j, &loc);
    int64_t size;
    if (!dict_int(j, &loc, "Size", &size))
        jov_error(j, 4366, "Size", "/XRef stream");
    /* fields of any width: a value must fit in 64 bits */
    int64_t w[3];
    jov_src_set_loc(j, &loc);
    if (!jov_src_search_dict(j, "W"))
        jov_error(j, 4366, "W", "/XRef stream");
    if (jov_src_ctok(j) != jov_tok_arr_begin)
        jov_tokexp(j, jov_tok_arr_begin);
    auto unsupported_width = [&](int64_t v) {
        jov_error(j, 4316, pdc_errprintf(j->pdc, "%lld", (long long) v), nullptr);
    };
    // Three widths of at most 0x7FFFFFFF each add up to less than 2^33, so the sum cannot
    // overflow.
    int64_t width = 0;
    for (int i = 0; i < 3; i++) {
        if (jov_src_ntok(j) != jov_tok_int)
            jov_tokexp(j, jov_tok_int);
        w[i] = jov_src_off_t_val(j);
        if (w[i] < 0 || w[i] > 0x7FFFFFFF)
            unsupported_width(w[i]);
        width += w[i];
    }
    // Remembered so that a field value found too large later, in the middle of the data, is
    // reported at /W and not at the place last read.
    const pdc_off_t wloc = jov_src_cpos(j);
    if (jov_src_ntok(j) != jov_tok_arr_end)
        jov_tokexp(j, jov_tok_arr_end);
    int64_t v;
    // *prev is written just when /Prev exists; jov_xref_read passes its own section offset here
    // and goes on with it only if true is returned.
    bool has_prev = dict_int(j, &loc, "Prev", &v);
    if (has_prev)
        *prev = s->header + v;

    /* without /Index the entries from 0 run as far as the data go */
    std::vector<std::pair<int64_t, int64_t>> ranges;
    bool implicit = false;
    jov_src_set_loc(j, &loc);
    if (jov_src_search_dict(j, "Index")) {
        if (jov_src_ctok(j) != jov_tok_arr_begin)
            jov_tokexp(j, jov_tok_arr_begin);
        // The array is read in pairs of first number and count, so an odd number of integers is an
        // error. Negative values are refused later, when the range is used.
        for (;;) {
            int k = jov_src_ntok(j);
            if (k == jov_tok_arr_end)
                break;
            if (k != jov_tok_int)
                jov_tokexp(j, jov_tok_int);
            int64_t first = jov_src_off_t_val(j);
            if (jov_src_ntok(j) != jov_tok_int)
                jov_tokexp(j, jov_tok_int);
            ranges.emplace_back(first, jov_src_off_t_val(j));
        }
    } else {
        // /Size is still the upper limit here: data beyond that many entries is not read, while
        // data that ends earlier between two entries simply ends the list.
        ranges.emplace_back(0, size);
        implicit = true;
    }

    // The key searches have moved the position, so it goes back to the dictionary before the
    // stream is opened.
    jov_src_set_loc(j, &loc);
    jov_istr *is = jov_istr_open(j, 0);
    if (is == nullptr)
        jov_error(j, 4390, nullptr, nullptr);
    jov_istr_guard guard(is);
    /* an entry is read whole where it fits in buf, else in pieces */
    pdc_byte buf[48];
    for (auto &r : ranges) {
        if (r.first < 0 || r.second < 0)
            JOV_FORMAT_ERROR(j, JOV_MODULE);
        for (int64_t i = 0; i < r.second; i++) {
            /* each field big-endian; a field of no width takes its default */
            uint64_t f[3] = {w[0] == 0 ? 1u : 0u, 0, 0};
            // k is the field being filled and left the number of its bytes still to come. Both
            // live outside the loop over pieces, so a field may continue from one piece of 48
            // bytes to the next.
            int k = 0;
            int64_t left = w[0];
            bool end = false;
            for (int64_t done = 0; done < width;) {
                const int want = (int) std::min<int64_t>(width - done, (int64_t) sizeof buf);
                const int got = read_full(is, buf, want);
                // The end of the data is accepted just before the first byte of an entry and
                // without /Index. An entry cut off in the middle, or too few entries for an
                // /Index, is a format error.
                if (got == 0 && done == 0 && implicit) {
                    end = true;
                    break;
                }
                if (got != want)
                    JOV_FORMAT_ERROR(j, JOV_MODULE);
                // With /W [1 2 1] the bytes 01 12 34 00 give type 1, offset 0x1234 and generation
                // 0.
                for (int b = 0; b < got; b++) {
                    // Moves on over fields of width 0, which keep their defaults. It cannot run
                    // past the third field, because a byte is at hand only while some field still
                    // lacks one.
                    while (left == 0)
                        left = w[++k];
                    // One more shift would push out the top byte. Fields wider than 8 bytes are
                    // therefore fine as long as their leading bytes are 0.
                    if (f[k] >> 56 != 0) {
                        s->tok.off = wloc;
                        unsupported_width(w[k]);
                    }
                    f[k] = f[k] << 8 | buf[b];
                    left--;
                }
                done += got;
            }
            if (end)
                break;
            int64_t n = l.number(j, r.first, i);
            switch (f[0]) {
            case 0:
                // Both values are clamped before the casts: they are merely carried along for a
                // free entry, so large ones are no reason to refuse the file.
                if (n >= 0)
                    l.add(n, jov_xref_free, (pdc_off_t) std::min<uint64_t>(f[1], INT64_MAX),
                          (int) std::min<uint64_t>(f[2], 65535), 0);
                break;
            case 1:
                /* an offset beyond any file leaves the entry unset */
                if (n >= 0 && f[2] < 65536 && f[1] <= (uint64_t) (INT64_MAX - s->header))
                    l.add(n, jov_xref_infile, s->header + (pdc_off_t) f[1], (int) f[2], 0);
                break;
            case 2:
                // Field 2 is the number of the object stream and field 3 the index in it. Both
                // must fit an int, since the index is stored as one and jov_xref_cosid casts the
                // number back from pos.
                if (f[1] > 0x7FFFFFFF || f[2] > 0x7FFFFFFF)
                    JOV_FORMAT_ERROR(j, JOV_MODULE);
                if (n >= 0)
                    l.add(n, jov_xref_cos, (pdc_off_t) f[1], 0, (int) f[2]);
                break;
            default: JOV_FORMAT_ERROR(j, JOV_MODULE);
            }
        }
    }
    return has_prev;
}

/* Goes to the cross-reference stream at pos and reads it. */
bool read_xref_stream_at(jov *j, section_entries &l, pdc_off_t pos, pdc_off_t *prev)
{
    jov_src_seek_raw(j, pos);
    // jov_src_enter_obj is called with the object number as the current token, the same state in
    // which jov_xref_read calls it.
    jov_src_ntok(j);
    jov_src_enter_obj(j);
    if (jov_src_ntok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    return read_xref_stream(j, l, prev);
}

/* Whether "endstream" follows the bytes before pos, after white space. */
bool endstream_at(jov *j, pdc_off_t pos)
{
    // Room for 39 bytes of white space before the nine letters. The raw position is moved, so the
    // caller has to seek again whatever the answer is.
    char buf[48];
    jov_src_seek_raw(j, pos);
    size_t n = jov_src_read_raw(j, buf, sizeof buf);
    size_t i = 0;
    while (i < n && pdc_ispdfspace(buf[i]))
        i++;
    return n - i >= 9 && std::memcmp(&buf[i], "endstream", 9) == 0;
}

/* 1 when the bytes at p (up to e) begin "endstream", or a line end and an
 * object header "n g obj"; 0 when not; -1 when the bytes up to e do not
 * tell (never at the end of the file). */
int stream_end_at(const char *p, const char *e, bool eof)
{
    // At the end of the file no more bytes can come, so an incomplete pattern counts as no match;
    // before that the caller has to read on and ask again.
    const int undecided = eof ? 0 : -1;
    if (*p == 'e') {
        if (e - p < 9)
            return undecided;
        return std::memcmp(p, "endstream", 9) == 0 ? 1 : 0;
    }
    if (*p != '\n' && *p != '\r')
        return 0;
    // Two numbers follow, each with blanks behind it. For "\r\n12 0 obj" the test at "\r" fails,
    // as "\n" is no digit, and the one at "\n" succeeds.
    const char *q = p + 1;
    for (int part = 0; part < 2; part++) {
        const char *d = q;
        // Scans one digit more than the 10 allowed, so that a number that is too long is seen as
        // such; the loop over the blanks does the same with its limit of 8.
        while (q < e && pdc_isdigit(*q) && q - d < 11)
            q++;
        const char *b = q;
        while (q < e && (*q == ' ' || *q == '\t') && q - b < 9)
            q++;
        if (q == e)
            return undecided;
        // The object number may have 1 to 10 digits, the generation 1 to 5, and each needs 1 to 8
        // blanks after it.
        if (b == d || b - d > (part == 0 ? 10 : 5) || q == b || q - b > 8)
            return 0;
    }
    if (e - q < 4)
        return e - q == 3 && eof && std::memcmp(q, "obj", 3) == 0 ? 1 : undecided;
    // The byte after "obj" must not be a letter, so a word such as "object" in the data is not
    // taken for a header.
    return std::memcmp(q, "obj", 3) == 0 && !pdc_isalpha(q[3]) ? 1 : 0;
}

/* Skips the data of a stream that start at the current position: to its
 * direct /Length (length, -1 none) when "endstream" follows there, else to
 * the first "endstream", the first object header at a line start or the
 * end of the file, whichever comes first; the source then stands there.
 * Returns the data length. */
pdc_off_t skip_stream_data(jov *j, pdc_off_t length)
{
    jov_src *s = j->src;
    const pdc_off_t start = jov_src_tell_raw(j);
    pdc_logg_cond(j->pdc, 5, trc_jov, "  skipping stream at offset=%lld (0x%08llX)\n",
                  (long long) start, (unsigned long long) start);
    // The length is compared with what is left of the file, not added to start first, so a huge
    // /Length cannot overflow. endstream_at moves the raw position, hence the seek on both ways
    // out.
    if (length >= 0 && length <= s->props.filesize - start && endstream_at(j, start + length)) {
        jov_src_seek_raw(j, start + length);
        return length;
    }
    jov_src_seek_raw(j, start);
    const size_t step = 4096, room = 64;   /* room: the longest pattern undecided */
    std::vector<char> buf(step + room);
    // base is the file offset of buf[0] and have the number of bytes held, so the byte at i lies
    // at base + i in the file.
    pdc_off_t base = start;
    size_t have = 0;
    bool eof = false;
    for (;;) {
        // New bytes go behind the undecided tail of the last round. A read of 0 bytes sets eof,
        // and the tail is then looked at once more, this time with a definite answer.
        size_t n = jov_src_read_raw(j, buf.data() + have, step);
        eof = n == 0;
        have += n;
        size_t i = 0;
        for (; i < have; i++) {
            int m = stream_end_at(&buf[i], buf.data() + have, eof);
            if (m < 0)
                break;
            if (m > 0) {
                // The length runs up to the match. For "data" and a line feed before "endstream"
                // it is 5, the line feed included; before an object header the line end that
                // matched is left out.
                pdc_off_t at = base + (pdc_off_t) i;
                if (buf[i] != 'e')
                    pdc_logg_cond(j->pdc, 1, trc_jov,
                                  "\tstream at offset %lld ends at an object header\n",
                                  (long long) start);
                jov_src_seek_raw(j, at);
                return at - start;
            }
        }
        if (eof) {
            pdc_logg_cond(j->pdc, 1, trc_jov,
                          "\tstream at offset %lld ends at the end of the file\n",
                          (long long) start);
            jov_src_seek_raw(j, base + (pdc_off_t) have);
            return base + (pdc_off_t) have - start;
        }
        // Keeps the bytes from the first undecided one on. A pattern can stay undecided for at
        // most 39 bytes, so the tail fits in room and the next read of step bytes stays inside
        // buf.
        std::memmove(buf.data(), buf.data() + i, have - i);
        base += (pdc_off_t) i;
        have -= i;
    }
}

/* What the rebuild wants of a stream dictionary: a direct /Length and its
 * /Type. */
enum { stream_other, stream_objstm, stream_xref };
struct stream_facts {
    // -1 makes skip_stream_data look for the end of the data itself.
    pdc_off_t length = -1;
    int type = stream_other;
};

/* The facts of the stream dictionary at loc; a fault in its syntax leaves
 * them unknown. */
stream_facts read_stream_facts(jov *j, const jov_fileloc *loc)
{
    stream_facts f;
    // Facts stored before a syntax fault are kept, since f is filled in place.
    jov_guarded(j, [&] {
        jov_src_set_loc(j, loc);
        int k = jov_src_ntok(j);
        while (k == jov_tok_name) {
            int id = jov_src_nameid(j);
            k = jov_src_ntok(j);
            if (id == jov_n_Length && k == jov_tok_int) {
                f.length = jov_src_off_t_val(j);
            } else if (id == jov_n_Type && k == jov_tok_name) {
                if (jov_src_nameid(j) == jov_n_XRef)
                    f.type = stream_xref;
                else if (jov_src_text(j) == "ObjStm")
                    f.type = stream_objstm;
            } else {
                // jov_src_skip_obj leaves the token after the value as the current one, so the
                // loop goes on with it; reading another token here would lose the next key.
                jov_src_skip_obj(j, nullptr);
                k = jov_src_ctok(j);
                continue;
            }
            k = jov_src_ntok(j);
        }
    });
    return f;
}

}  // namespace

// The entries own their cached records, so these go with the table.
jov_xref::~jov_xref()
{
    entries.each([](jov_xref_entry &e) { delete e.cache; });
}

// An existing table is deleted first, along with its cached records; pointers to its entries or
// records must not be used after this call.
jov_xref *jov_xref_new(jov *j)
{
    delete j->xref;
    j->xref = new jov_xref;
    return j->xref;
}

void jov_xref_delete(jov *j)
{
    delete j->xref;
    j->xref = nullptr;
    // Without a table the source must not be marked as having an active one.
    if (j->src != nullptr)
        j->src->xref_active = false;
}

void jov_xref_search_header(jov *j)
{
    jov_src *s = j->src;
    std::vector<char> buf(search_window);
    jov_src_seek_raw(j, 0);
    size_t n = jov_src_read_raw(j, buf.data(), buf.size());
    if (n == 0)
        pdc_error(j->pdc, 4200, s->fname.c_str(), nullptr, nullptr, nullptr);
    // Needs the eight bytes of "%PDF-d.d" and at least one more after them.
    for (size_t p = 0; p + 8 < n; p++) {
        if (std::memcmp(&buf[p], "%PDF-", 5) == 0 && pdc_isdigit(buf[p + 5]) &&
            buf[p + 6] == '.' && pdc_isdigit(buf[p + 7])) {
            // Offsets in the file count from here, so the header offset is added wherever one is
            // used: with 10 bytes before "%PDF-", a startxref of 500 means byte 510.
            s->header = (pdc_off_t) p;
            char v[4] = {buf[p + 5], '.', buf[p + 7], 0};
            s->props.version = pdc_set_fullversion(v, 0);
            return;
        }
    }
    pdc_error(j->pdc, 1054, s->fname.c_str(), "PDF", nullptr, nullptr);
}

void jov_xref_search_trailer(jov *j)
{
    jov_src *s = j->src;
    pdc_off_t size = s->props.filesize;
    size_t wn = size < (pdc_off_t) search_window ? (size_t) size : search_window;
    std::vector<char> w(wn + 1);
    jov_src_seek_raw(j, size - (pdc_off_t) wn);
    wn = jov_src_read_raw(j, w.data(), wn);
    long p = (long) wn - 1;
    long e = -1;
    // Looks for the last "%EOF" in the window; without one the search for "startxref" begins at
    // the end of the window.
    for (long i = (long) wn - 4; i >= 0; i--)
        if (std::memcmp(&w[(size_t) i], "%EOF", 4) == 0) {
            e = i;
            break;
        }
    p = e >= 0 ? e - 1 : (long) wn - 1;
    // "startxref" has one "s", its first letter, and only digits and white space normally stand
    // behind it, so the first "s" met going back should begin the word. Any other "s" there makes
    // the comparison below fail with error 4206.
    while (p >= 0 && w[(size_t) p] != 's')
        p--;
    if (p < 0 || (size_t) p + 9 > wn || std::memcmp(&w[(size_t) p], "startxref", 9) != 0)
        pdc_error(j->pdc, 4206, s->fname.c_str(), nullptr, nullptr, nullptr);
    size_t q = (size_t) p + 9;
    while (q < wn && pdc_ispdfspace(w[q]))
        q++;
    if (q >= wn || !pdc_isdigit(w[q])) {
        // The index in the window turned into an offset in the file, for the error message.
        s->tok.off = size - (pdc_off_t) wn + (pdc_off_t) q;
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    }
    pdc_off_t start = 0;
    // Stops adding digits once the value reaches 2^56: ten times a value below that still fits in
    // 64 bits.
    while (q < wn && pdc_isdigit(w[q]) && start < ((pdc_off_t) 1 << 56))
        start = start * 10 + (w[q++] - '0');
    s->props.startxref = start;

    jov_src_seek_raw(j, s->header + start);
    int k = jov_src_ntok(j);
    if (k == jov_tok_xref) {
        bool ok = false;
        {
            pdc_try_frame frame(j->pdc);
            try {
                // The fast way to the trailer: it reads the two numbers that head each subsection
                // and jumps over its entries. Whatever does not fit leaves ok false, and the
                // search starts again token by token.
                int sub = 0;
                for (;;) {
                    k = jov_src_ntok(j);
                    if (k == jov_tok_trailer) {
                        ok = true;
                        break;
                    }
                    if (k == jov_tok_eof)
                        break;
                    if (k != jov_tok_int)
                        continue;
                    if (jov_src_ntok(j) != jov_tok_int || jov_src_off_t_val(j) < 1)
                        break;
                    int64_t count = jov_src_off_t_val(j);
                    // This token is the first number of the first entry; the jump is measured from
                    // it. The raw seek works on file offsets, so this way is taken only in file
                    // mode.
                    if (jov_src_ntok(j) != jov_tok_int || s->mode != JOV_MODE_FILE)
                        break;
                    pdc_off_t at = jov_src_cpos(j);
                    /* entries of 20 bytes that would run past the end (the
                     * count checked before it is multiplied) */
                    if (count > (size - at + 2) / 20)
                        break;
                    // Lands two bytes before the end of the last entry, on its line end. Three
                    // entries from offset 1000 end at 1060 and reading goes on at 1058, where the
                    // next token is a subsection header or "trailer".
                    pdc_off_t dist = 20 * count - 2;
                    pdc_logg_cond(j->pdc, 5, trc_jov,
                                  "\tsearch_trailer: fast trailer search Skipping subsection "
                                  "%u, %llu bytes from offset 0x%08llX\n",
                                  (unsigned) ++sub, (unsigned long long) dist,
                                  (unsigned long long) at);
                    jov_src_seek_raw(j, at + dist);
                }
            } catch (const pdc_exception &) {
                frame.catch_intern();
                pdc_check_rethrow(j->pdc);
                ok = false;
            }
        }
        if (ok) {
            pdc_logg_cond(j->pdc, 5, trc_jov, "\tsearch_trailer: fast trailer search successful\n");
        } else {
            pdc_logg_cond(j->pdc, 5, trc_jov,
                          "\tsearch_trailer: fast trailer search failed, starting over\n");
            // Reading each token copes with entries that are not 20 bytes long, at the cost of
            // going through the whole table. Reaching the end of the file without "trailer" is
            // error 4362.
            jov_src_seek_raw(j, s->header + start);
            do {
                k = jov_src_ntok(j);
                if (k == jov_tok_eof)
                    jov_error(j, 4362, nullptr, nullptr);
            } while (k != jov_tok_trailer);
        }
        s->curr_id = 0;
        if (jov_src_ntok(j) != jov_tok_dict_begin)
            jov_tokexp(j, jov_tok_dict_begin);
        jov_src_get_loc(j, &s->trailer);
        return;
    }
    /* a cross-reference stream */
    if (k != jov_tok_int || jov_src_ntok(j) != jov_tok_int || jov_src_ntok(j) != jov_tok_obj ||
        jov_src_ntok(j) != jov_tok_dict_begin)
        jov_error(j, 4202, nullptr, nullptr);
    jov_fileloc loc;
    // Taken before the search for /Type moves the position.
    jov_src_get_loc(j, &loc);
    if (!jov_src_search_dict_raw(j, "Type") || jov_src_ctok(j) != jov_tok_name ||
        jov_src_nameid(j) != jov_n_XRef)
        jov_error(j, 4202, nullptr, nullptr);
    // The dictionary of a cross-reference stream also serves as the trailer; it is stored once
    // /Type is known to be XRef.
    s->trailer = loc;
    s->props.xrefstream = pdc_true;
}

// Needs the results of jov_xref_search_header and jov_xref_search_trailer: header offset, trailer
// location and startxref. Sections are collected first and turned into the table afterwards; a
// fault on the way leaves the table without entries and xref_active unset.
int jov_xref_read(jov *j)
{
    jov_src *s = j->src;
    s->chunk = 4096;
    int64_t size;
    if (!dict_int(j, &s->trailer, "Size", &size))
        jov_error(j, 4366, "Size", "trailer");
    if (size < 0)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    jov_xref *x = jov_xref_new(j);
    section_entries l;
    l.declared = size;
    l.cap = objcount_bound(s);

    /* each section by its own kind, whatever the newest one is */
    pdc_off_t at = s->header + s->props.startxref;
    for (bool more = true; more;) {
        jov_src_seek_raw(j, at);
        int k = jov_src_ntok(j);
        // An offset met a second time means that the /Prev chain runs in a circle; it is reported
        // as error 4218 instead of being followed for ever.
        if (!x->visited.insert(at).second)
            jov_error(j, 4218, nullptr, nullptr);
        if (k == jov_tok_xref) {
            jov_fileloc tr;
            read_classic_section(j, l, &tr);
            int64_t v;
            /* a hybrid section: its stream ranks after the table, before
             * older sections; the stream's own /Prev is not followed */
            if (dict_int(j, &tr, "XRefStm", &v) &&
                x->visited_xrefstm.insert(s->header + v).second) {
                pdc_off_t ignored;
                read_xref_stream_at(j, l, s->header + v, &ignored);
            }
            // dict_int goes back to this trailer by itself, so it does not matter that the stream
            // of a hybrid section was read in between.
            more = dict_int(j, &tr, "Prev", &v);
            if (more)
                at = s->header + v;
        } else {
            if (k != jov_tok_int)
                jov_error(j, 4202, nullptr, nullptr);
            jov_src_enter_obj(j);
            if (jov_src_ntok(j) != jov_tok_dict_begin)
                jov_tokexp(j, jov_tok_dict_begin);
            // at changes only when the stream has a /Prev, which is also when the loop goes on.
            more = read_xref_stream(j, l, &at);
        }
    }

    /* The objects are numbered up to the highest number listed, not what
     * /Size declares.  Numbers below 16 times the entries listed plus 65536
     * (and below objcount_bound) are kept in a table, higher ones in a map;
     * a free entry up there names no object and is not kept. */
    const int64_t limit = std::min<int64_t>(l.cap, 16 * (int64_t) l.got.size() + 65536);
    // low becomes the size of the table and top the object count, each one above the highest
    // number it covers. With entries 3, 7 and an in-use 10000000 in a large file, limit is 65584,
    // low 8 and top 10000001; the last one goes to the map.
    size_t low = 1, dropped = 0;
    int64_t top = 1;
    for (const auto &e : l.got) {
        if (e.n < limit)
            low = std::max(low, (size_t) e.n + 1);
        else if (e.type == jov_xref_free) {
            dropped++;
            continue;
        }
        top = std::max(top, (int64_t) e.n + 1);
    }
    if (dropped > 0)
        pdc_logg_cond(j->pdc, 1, trc_jov,
                      "\t%zu free cross-reference entries beyond object %lld ignored\n",
                      dropped, (long long) limit);
    x->entries.bound = (size_t) limit;
    x->entries.table.resize(low);
    for (const auto &e : l.got) {
        if (e.n >= limit && e.type == jov_xref_free)
            continue;
        // The list runs from the newest section to the oldest, so the first entry of a number
        // stays. An object freed in an update remains free although an older section lists it in
        // use.
        jov_xref_entry &t = x->entries.at(e.n);
        if (t.type == jov_xref_unset)
            set_entry(t, e.type, e.pos, e.gen, e.idx);
    }
    s->props.objcount = (int) top;
    x->visited.clear();
    x->visited_xrefstm.clear();
    s->chunk = 512;
    // Set last, when table and object count both stand.
    s->xref_active = true;
    pdc_logg_cond(j->pdc, 1, trc_jov, "\txref table read successfully\n");
    return s->props.objcount;
}

namespace {

/* Reads the file from its header to its end: each object header "n g obj"
 * goes to obj (with the offset of n; true keeps the object), each kept
 * stream to stream (number, offset of its object, data length, facts of
 * its dictionary and where that starts), each trailer to trailer. */
template <class Obj, class Stream, class Trailer>
void scan_file(jov *j, Obj obj, Stream stream, Trailer trailer)
{
    jov_src *s = j->src;
    jov_src_seek_raw(j, s->header);
    // The last two integers and their offsets, with nwin the number of them that are valid. For "7
    // 12 0 obj" the window has moved on to 12 and 0, so the object is 12 and its offset that of
    // the 12.
    int64_t win[2] = {0, 0};
    pdc_off_t winoff[2] = {0, 0};
    int nwin = 0;
    int k = jov_src_ntok(j);
    while (k != jov_tok_eof) {
        if (k == jov_tok_int && jov_src_off_t_val(j) >= 0) {
            win[0] = win[1];
            winoff[0] = winoff[1];
            win[1] = jov_src_off_t_val(j);
            winoff[1] = jov_src_cpos(j);
            if (nwin < 2)
                nwin++;
            k = jov_src_ntok(j);
            continue;
        }
        if (k == jov_tok_obj && nwin == 2) {
            int64_t n = win[0], gen = win[1];
            pdc_off_t off = winoff[0];
            nwin = 0;
            // The number is checked by obj just afterwards, so it can still exceed an int and is
            // clamped here.
            s->curr_id = (int) std::min<int64_t>(n, 0x7FFFFFFF);
            // The answer decides whether stream is called. The data of a rejected object is
            // skipped all the same, since bytes in it could look like object headers or trailers.
            bool keep = obj(n, gen, off);
            k = jov_src_ntok(j);
            if (k == jov_tok_dict_begin) {
                jov_fileloc dict;
                jov_src_get_loc(j, &dict);
                jov_src_skip_compound(j);
                k = jov_src_ntok(j);
                if (k == jov_tok_stream) {
                    // Taken right after the "stream" token, because reading the facts goes back to
                    // the dictionary.
                    pdc_off_t data = jov_src_tell_raw(j);
                    stream_facts f = read_stream_facts(j, &dict);
                    jov_src_seek_raw(j, data);
                    pdc_off_t len = skip_stream_data(j, f.length);
                    if (keep) {
                        // The callback may move the position, so the end of the data is noted and
                        // sought again after it.
                        pdc_off_t end = jov_src_tell_raw(j);
                        stream(n, off, len, f, dict);
                        jov_src_seek_raw(j, end);
                    }
                    k = jov_src_ntok(j);
                }
            }
            // k already holds the token after what was read. An object that is no dictionary has
            // not been skipped; its tokens go through this loop like others.
            continue;
        }
        // Any other token breaks a run of integers, so the numbers before it cannot be joined to a
        // later "obj".
        nwin = 0;
        if (k == jov_tok_trailer) {
            k = jov_src_ntok(j);
            if (k == jov_tok_dict_begin) {
                jov_trailer t;
                s->curr_id = 0;
                jov_src_get_loc(j, &t.loc);
                if (jov_src_search_dict_raw(j, "Prev") && jov_src_ctok(j) == jov_tok_int) {
                    t.prev = jov_src_off_t_val(j);
                    t.has_prev = true;
                }
                trailer(t);
                // Search and callback have moved the position; the dictionary is skipped from its
                // start so that nothing in it is taken for an object.
                jov_src_set_loc(j, &t.loc);
                jov_src_skip_compound(j);
                k = jov_src_ntok(j);
            }
            continue;
        }
        k = jov_src_ntok(j);
    }
}

/* Of the trailers found, in file order, the one a rebuild uses. */
size_t choose_trailer(jov *j, const std::vector<jov_trailer> &t)
{
    // The list must not be empty; jov_xref_rebuild checks that first.
    size_t nt = t.size();
    if (nt == 1) {
        pdc_logg_cond(j->pdc, 1, trc_jov, "\tone trailer found - using it\n");
        return 0;
    }
    if (nt == 2) {
        // In a linearized file the section for the first page stands near the start and its /Prev
        // leads to the one at the end, which has none. In an updated file the later trailer is the
        // newer.
        if (t[0].has_prev && !t[1].has_prev) {
            pdc_logg_cond(j->pdc, 1, trc_jov,
                          "\ttwo trailers found, assuming linearized document - using "
                          "first trailer\n");
            return 0;
        }
        pdc_logg_cond(j->pdc, 1, trc_jov,
                      "\ttwo trailers found, assuming update - using second trailer\n");
        return 1;
    }
    pdc_logg_cond(j->pdc, 1, trc_jov, "\tthree or more trailers found - using last trailer\n");
    return nt - 1;
}

}  // namespace

pdc_off_t jov_xref_measure_stream(jov *j, pdc_off_t start)
{
    // With -1 as length the end is searched for in the data, whatever /Length says; the source is
    // left standing at that end.
    jov_src_seek_raw(j, start);
    return skip_stream_data(j, -1);
}

bool jov_xref_relocate(jov *j, int n)
{
    jov_xref *x = j->xref;
    jov_src *s = j->src;
    if (!x->scanned) {
        // Set before the scan, so the file is gone through at most once per table even if the scan
        // fails. Later calls use the numbers collected in found.
        x->scanned = true;
        pdc_logg_cond(j->pdc, 1, trc_jov, "\tobject %d not at its offset, scanning the file\n", n);
        // Saved because both are put back after the scan, whether it succeeds or not. The table is
        // inactive meanwhile, since its offsets are what is in doubt.
        bool quiet = s->quiet;
        bool active = s->xref_active;
        s->quiet = true;
        s->xref_active = false;
        s->chunk = 4096;
        pdc_try_frame frame(j->pdc);
        try {
            scan_file(j, [&](int64_t m, int64_t gen, pdc_off_t off) {
                if (m <= 0 || m >= s->props.objcount || gen >= 65536)
                    return false;
                auto it = x->found.find((int) m);
                // The higher generation wins, and among equal ones the copy later in the file.
                // With "5 0 obj" at 100 and at 900 the offset kept is 900; with "5 1 obj" at 100
                // and "5 0 obj" at 900 it is 100.
                if (it == x->found.end() || gen >= it->second.second)
                    x->found[(int) m] = {off, (int) gen};
                return false;
            }, [](int64_t, pdc_off_t, pdc_off_t, const stream_facts &, const jov_fileloc &) {},
               [](const jov_trailer &) {});
        } catch (const pdc_exception &) {
            frame.catch_intern();
            // The state is restored before pdc_check_rethrow, which may leave the function.
            // Otherwise the objects found before the fault are still used.
            s->quiet = quiet;
            s->xref_active = active;
            s->chunk = 512;
            pdc_check_rethrow(j->pdc);
        }
        s->quiet = quiet;
        s->xref_active = active;
        s->chunk = 512;
    }
    auto it = x->found.find(n);
    jov_xref_entry *found = x->entries.find(n);
    if (it == x->found.end() || found == nullptr)
        return false;
    jov_xref_entry &e = *found;
    // False when the scan found nothing better than the offset already in the entry, so a true
    // result means that reading the object again can give something new.
    if (e.type != jov_xref_infile || e.pos == it->second.first)
        return false;
    pdc_logg_cond(j->pdc, 1, trc_jov, "\tobject %d found at offset %lld\n", n,
                  (long long) it->second.first);
    // idx goes back to 0, which also drops the header generation that other_generation may have
    // noted for the old offset.
    set_entry(e, jov_xref_infile, it->second.first, it->second.second, 0);
    return true;
}

void jov_xref_rebuild(jov *j)
{
    jov_src *s = j->src;
    s->quiet = true;
    s->chunk = 4096;
    s->xref_active = false;
    pdc_push_errmsg(j->pdc, 4208, nullptr, nullptr, nullptr, nullptr);
    // Its destructor undoes the quiet mode, the chunk size and the pushed message both on return
    // and when an exception passes through.
    struct restore {
        jov *j;
        ~restore()
        {
            j->src->quiet = false;
            j->src->chunk = 512;
            pdc_pop_errmsg(j->pdc);
        }
    } r{j};
    try {
        jov_xref *x = jov_xref_new(j);
        // No section tells how many entries to expect here, so the size of the file alone sets the
        // bound of the table.
        x->entries.bound = (size_t) objcount_bound(s);
        // The lengths belong to the objects of the earlier table and are measured anew by the
        // scan.
        j->measured_lengths.clear();
        j->measured_lengths.bound = x->entries.bound;
        int64_t top = 1;
        scan_file(j, [&](int64_t n, int64_t gen, pdc_off_t off) {
            bool keep = n > 0 && n <= jov_max_objnum && gen < 65536;
            if (keep) {
                top = std::max(top, n + 1);
                jov_xref_entry &e = x->entries.at((int) n);
                // An equal or higher generation replaces the earlier copy, a lower one is passed
                // over. A copy passed over also returns false, so its stream is not recorded.
                if (e.type == jov_xref_infile) {
                    if (gen == e.gen)
                        pdc_logg_cond(j->pdc, 1, trc_jov,
                                      "\tfound duplicate '%d %d obj' - using the last one\n",
                                      (int) n, (int) gen);
                    else if (gen < e.gen)
                        keep = false;
                }
                if (keep)
                    set_entry(e, jov_xref_infile, off, (int) gen, 0);
            }
            return keep;
        }, [&](int64_t n, pdc_off_t off, pdc_off_t len, const stream_facts &f,
               const jov_fileloc &dict) {
            j->measured_lengths.at((int) n) = len;
            if (f.type == stream_objstm) {
                // The offset is stored with the number so that jov_xref_rebuild_cos can tell
                // whether this copy is still the one in the table.
                x->objstms.emplace_back((int) n, off);
            } else if (f.type == stream_xref) {
                /* a trailer when it names the catalog (the stream of a
                 * hybrid section need not) */
                jov_trailer t;
                t.loc = dict;
                bool root = false;
                // A fault in the dictionary must not end the whole rebuild; without a /Root seen
                // before it the stream is not counted as a trailer.
                jov_guarded(j, [&] {
                    jov_src_set_loc(j, &dict);
                    root = jov_src_search_dict_raw(j, "Root") != 0;
                    jov_src_set_loc(j, &dict);
                    if (jov_src_search_dict_raw(j, "Prev") && jov_src_ctok(j) == jov_tok_int) {
                        t.prev = jov_src_off_t_val(j);
                        t.has_prev = true;
                    }
                });
                if (root)
                    x->trailers.push_back(t);
            }
        }, [&](const jov_trailer &t) { x->trailers.push_back(t); });
        if (x->trailers.empty())
            pdc_error(j->pdc, 4210, s->fname.c_str(), nullptr, nullptr, nullptr);
        s->trailer = x->trailers[choose_trailer(j, x->trailers)].loc;
        x->trailers.clear();
        // Makes sure that number 0 has an entry, though the scan keeps none for it.
        x->entries.at(0);
        s->props.objcount = (int) top;
        s->xref_active = true;
    } catch (const pdc_exception &) {
        pdc_logg_cond(j->pdc, 1, trc_jov, "\txref rebuild failed\n");
        throw;
    }
    pdc_logg_cond(j->pdc, 1, trc_jov, "\txref rebuild successful\n");
}

// Adds the objects held in object streams to the table. It has to run after jov_xref_rebuild,
// which collects the streams and makes the table active.
void jov_xref_rebuild_cos(jov *j)
{
    jov_xref *x = j->xref;
    jov_src *s = j->src;
    std::vector<std::pair<int, pdc_off_t>> found;
    // Emptied here, so a second call finds nothing to do.
    found.swap(x->objstms);
    std::set<int> streams;
    // All stream numbers are collected beforehand, because an object stream must not be replaced
    // by an entry that claims it lies in another one.
    for (const auto &f : found)
        streams.insert(f.first);
    std::vector<int> numbers;
    for (const auto &f : found) {
        const int sn = f.first;
        const pdc_off_t at = f.second;
        /* an older copy of an object stream holds nothing any more */
        if (jov_xref_get_type(j, sn, -1) != jov_xref_infile || x->entries.find(sn)->pos != at)
            continue;
        if (!jov_guarded(j, [&] { jov_src_cos_numbers(j, sn, &numbers); })) {
            pdc_logg_cond(j->pdc, 1, trc_jov, "\tobject stream %d unreadable, skipped\n", sn);
            continue;
        }
        for (size_t i = 0; i < numbers.size(); i++) {
            const int m = numbers[i];
            if (m <= 0 || m > jov_max_objnum || streams.count(m) != 0)
                continue;
            jov_xref_entry &e = x->entries.at(m);
            /* the copy later in the file is the newer; a generation above 0
             * is newer than any copy in an object stream */
            bool take = true;
            // An object "9 0 obj" at 200 gives way to a copy in a stream at 5000, while one at
            // 8000 stays. Between two object streams the one later in the file wins; a number
            // listed twice in the same stream keeps its first place.
            if (e.type == jov_xref_infile)
                take = e.gen == 0 && e.pos < at;
            else if (e.type == jov_xref_cos)
                take = e.pos != sn && x->entries.find((int) e.pos)->pos < at;
            if (!take)
                continue;
            // A number in an object stream can be higher than any object header in the file, so
            // the count may still grow here.
            s->props.objcount = std::max(s->props.objcount, m + 1);
            if (e.type != jov_xref_unset)
                pdc_logg_cond(j->pdc, 1, trc_jov,
                              "\tfound duplicate of object %d in object stream %d - using "
                              "the last one\n", m, sn);
            set_entry(e, jov_xref_cos, sn, 0, (int) i);
        }
    }
}

/* ----------------------------- entries ------------------------------- */

namespace {

/* The type as which a reference to n with a generation that its entry does
 * not carry is read: free (the reference reads as null) when it names an
 * object that no longer exists.  Without repair the entry holds as it
 * stands; with repair an object whose header shows the reference's
 * generation is taken as found at its offset, and a compressed one as
 * found, its entry carrying no generation. */
int other_generation(jov *j, int n, int gen)
{
    // The caller has found the entry and knows it to be infile or cos.
    jov_xref_entry &e = *j->xref->entries.find(n);
    if (j->src->props.repair != JOV_REPAIR_NONE && gen >= 0 && gen < 65536) {
        if (e.type == jov_xref_cos)
            return jov_xref_cos;
        // For an infile entry idx notes what the header shows: 0 not looked at yet, -1 no header,
        // otherwise its generation plus 1. If the entry says 0 and the header is "5 2 obj", idx
        // becomes 3 and a reference "5 2 R" matches; the file is read once for this.
        if (e.idx == 0) {
            int g = jov_src_peek_header(j, e.pos, n);
            e.idx = g < 0 ? -1 : g + 1;
        }
        if (e.idx == gen + 1)
            return jov_xref_infile;
    }
    pdc_logg_cond(j->pdc, 1, trc_jov, "\treference %d %d R names no object, read as null\n", n,
                  gen);
    return jov_xref_free;
}

}  // namespace

jov_xref_entry *jov_xref_find(jov *j, int n)
{
    return j->xref != nullptr ? j->xref->entries.find(n) : nullptr;
}

// True when there are object numbers beyond the table, whose entries are held in the map if they
// have any. A walk over all numbers up to objcount may then pass many without an entry.
bool jov_xref_sparse(const jov *j)
{
    return j->xref != nullptr && j->src != nullptr &&
           (size_t) j->src->props.objcount > j->xref->entries.table.size();
}

int jov_xref_get_type(jov *j, int n, int gen)
{
    const jov_xref_entry *e0 = jov_xref_find(j, n);
    if (e0 == nullptr)
        return jov_xref_unset;
    const jov_xref_entry &e = *e0;
    if (pdc_logg_is_enabled(j->pdc, 5, trc_jov))
        pdc_logg(j->pdc, "\tjov_xref_get_type: type=%d, gen=%d\n", e.type, e.gen);
    // A gen of -1 asks for the type without comparing generations. An object in an object stream
    // has generation 0, so any other value counts as a mismatch.
    if (gen != -1) {
        if ((e.type == jov_xref_infile && e.gen != gen) || (e.type == jov_xref_cos && gen != 0))
            return other_generation(j, n, gen);
    }
    return e.type;
}

pdc_off_t jov_xref_get_pos(jov *j, int n)
{
    jov_xref_entry &e = entry(j, n);
    // For the other types pos is no offset to return: in a cos entry it is the number of the
    // object stream.
    JOV_ASSERT(j, e.type == jov_xref_infile || e.type == jov_xref_free, JOV_MODULE);
    return e.pos;
}

int jov_xref_get_gen(jov *j, int n)
{
    jov_xref_entry &e = entry(j, n);
    // The gen field of a direct entry holds the id of its location, so it must not be returned as
    // a generation.
    if (e.type == jov_xref_cos || e.type == jov_xref_direct)
        return 0;
    JOV_ASSERT(j, e.type == jov_xref_infile || e.type == jov_xref_free, JOV_MODULE);
    return e.gen;
}

// Gives a direct object a number of its own, counted up from objcount: with objcount 100 the first
// gets 100, the next 101. The same location gets the same number again. objcount must not change
// once numbers are given out, or they would overlap.
int jov_xref_add_direct(jov *j, const jov_fileloc *loc)
{
    jov_xref *x = j->xref;
    JOV_ASSERT(j, x != nullptr, JOV_MODULE);
    const int first = std::max(j->src->props.objcount, 1);
    auto known = x->directs.find({loc->offset, loc->id, loc->mode});
    if (known != x->directs.end())
        return known->second;
    // Checked before the addition, so that first + ndirect stays within an int.
    if (x->ndirect >= INT32_MAX - first)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    const int n = first + x->ndirect++;
    set_entry(x->entries.at(n), jov_xref_direct, loc->offset, loc->id, loc->mode);
    x->directs.emplace(std::make_tuple(loc->offset, loc->id, loc->mode), n);
    return n;
}

// The reverse of jov_xref_add_direct: puts the three stored fields back into a location.
void jov_xref_direct_loc(jov *j, int n, jov_fileloc *loc)
{
    jov_xref_entry &e = entry(j, n);
    JOV_ASSERT(j, e.type == jov_xref_direct, JOV_MODULE);
    loc->offset = e.pos;
    loc->id = e.gen;
    loc->mode = e.idx;
}

int jov_xref_cosid(jov *j, int n)
{
    jov_xref_entry &e = entry(j, n);
    JOV_ASSERT(j, e.type == jov_xref_cos, JOV_MODULE);
    int s = (int) e.pos;
    // The object stream itself has to lie directly in the file; a stream that is free, unset or
    // inside another one is error 4214.
    if (jov_xref_get_type(j, s, -1) != jov_xref_infile)
        pdc_error(j->pdc, 4214, jov_src_fname(j), pdc_errprintf(j->pdc, "%d", s),
                  pdc_errprintf(j->pdc, "%d", n), nullptr);
    return s;
}

int jov_xref_t2idx(jov *j, int n)
{
    // Meaningful for a cos entry, where it is the index in the object stream; in an infile entry
    // the field is used by other_generation.
    return entry(j, n).idx;
}

jov_cached *jov_src_get_cache(jov *j, int n)
{
    const jov_xref_entry *e = jov_xref_find(j, n);
    return e != nullptr ? e->cache : nullptr;
}

// The entry takes over rec and deletes the record it held, unless it is the same one. Passing null
// thus drops the cached record.
void jov_src_put_cache(jov *j, int n, jov_cached *rec)
{
    jov_xref_entry &e = entry(j, n);
    if (e.cache != rec)
        delete e.cache;
    e.cache = rec;
}

int jov_src_get_mark(jov *j, int n)
{
    const jov_xref_entry *e = jov_xref_find(j, n);
    return e != nullptr ? e->mark : 0;
}
// Unlike reading a mark, which gives 0 for a number without an entry, this creates the entry for a
// number below objcount and fails for one outside the table's numbers.
void jov_src_put_mark(jov *j, int n, int id) { entry(j, n).mark = id; }

unsigned jov_src_get_shape(jov *j, int n)
{
    // While redir_on is set the bits are neither read nor added to.
    if (j->src == nullptr || j->src->redir_on || n < 1)
        return 0;
    const jov_xref_entry *e = jov_xref_find(j, n);
    return e != nullptr ? e->shape : 0;
}

void jov_src_add_shape(jov *j, int n, unsigned bits)
{
    if (j->src == nullptr || j->src->redir_on || n < 1)
        return;
    // Bits are added and not taken back, and jov_src_reset_cache leaves them too. A number without
    // an entry is passed over silently, no entry being made for it.
    if (jov_xref_entry *e = jov_xref_find(j, n))
        e->shape |= (unsigned char) bits;
}

// The queue is a chain through the qlink fields, so a number must not be put while it is still in
// it: it has one link, and a second put would break the chain.
void jov_src_put_list(jov *j, int n)
{
    jov_xref *x = j->xref;
    jov_xref_entry &e = entry(j, n);
    if (x->qhead == -1) {
        x->qhead = n;
        e.qlink = -1;
        return;
    }
    // New numbers go right behind the head. After putting 4, 7 and 9 the chain is 4, 9, 7.
    jov_xref_entry &h = entry(j, x->qhead);
    e.qlink = h.qlink;
    h.qlink = n;
}

int jov_src_get_list(jov *j)
{
    jov_xref *x = j->xref;
    if (x == nullptr || x->qhead == -1)
        return -1;
    jov_xref_entry &h = entry(j, x->qhead);
    // Takes the number behind the head first and the head last, so 4, 7 and 9 come back as 9, 7, 4
    // and then -1.
    if (h.qlink != -1) {
        int n = h.qlink;
        h.qlink = entry(j, n).qlink;
        return n;
    }
    int n = x->qhead;
    x->qhead = -1;
    return n;
}

// Clears the marks and the queue for a new pass; the locations stay. Cached records are deleted
// only with del, after which pointers obtained from jov_src_get_cache are invalid.
void jov_src_reset_cache(jov *j, bool del)
{
    jov_xref *x = j->xref;
    if (x == nullptr)
        return;
    x->entries.each([&](jov_xref_entry &e) {
        e.mark = 0;
        if (del) {
            delete e.cache;
            e.cache = nullptr;
        }
    });
    // The old links need no clearing, as jov_src_put_list sets the link of each number it takes
    // in.
    x->qhead = -1;
}
