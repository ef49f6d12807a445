/* The object query: the context, the path format engine, prefixes, the
 * order of evaluation, types from tokens, results by prefix, stream
 * results and qormids. */
#include "qorm.h"

#include <climits>
#include <cstring>

#include "jov_istream.h"
#include "pc_logging.h"
#include "pc_optparse.h"
#include "pc_unistr.h"
#include "pdp_scan.h"
#include "qorm_font.h"
#include "qorm_hlres.h"

// Answers path queries on an open document with a number, a string or the bytes of a stream. A
// getter formats the path and strips a prefix such as length:, evaluate finds the object through
// pseudo objects, lists, resources or a plain path, and the prefix decides what is reported. The
// query record carries the type and result, while the jov source stays on the object found, and
// the later steps read from there. Create a context, open it on a jov, query it, then delete it.
// Streams share one buffer and most strings a ring of ten, so later queries overwrite earlier
// results.
const char *qorm_type_names[] = {"null",  "boolean", "number", "name",    "string",
                                 "array", "dict",    "stream", "fstream", "stream"};

namespace {

/* the formatted path stays below this many characters */
const size_t max_path = 10000;
/* bytes of one stream result */
const size_t max_stream = (size_t) 256 << 20;
/* synthetic qormids issued before equal locations share theirs */
const size_t max_qids = 65536;
/* evaluations nested through the font reader */
const int max_depth = 8;

const pdc_keyconn jov_convert_keylist[] = {{"none", 0}, {"unicode", 1}, PDC_KEY_TERMINATE};

const pdc_defopt qorm_getstream_options[] = {
    {"keepfilter", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"convert", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, jov_convert_keylist},
    PDC_OPT_TERMINATE};

// Indexed by the request code, in the same order as the rows of the accepted table in
// result_no_prefix.
const char *request_names[] = {"number", "string", "stream"};

// A path may have up to 9999 characters; at most 4096 of them go into an error message.
const char *errtext(pdc_core *pdc, const char *s) { return pdc_errprintf(pdc, "%.*s", 4096, s); }

void raise1(pdc_core *pdc, int num, const char *p1) { pdc_error(pdc, num, errtext(pdc, p1), nullptr, nullptr, nullptr); }

/* the type of the object at the source (the source stays on it) */
int type_of_token(jov *j)
{
    switch (jov_src_ctok(j)) {
    case jov_tok_int:
    case jov_tok_real: return qorm_t_number;
    case jov_tok_string: return qorm_t_string;
    case jov_tok_name: return qorm_t_name;
    case jov_tok_arr_begin: return qorm_t_array;
    case jov_tok_false:
    case jov_tok_true: return qorm_t_boolean;
    case jov_tok_null: return qorm_t_null;
    // A stream starts like a plain dictionary, so the dictionary is skipped to see whether the
    // stream keyword follows. Going back to the saved place keeps the promise that the source
    // stays on the object.
    case jov_tok_dict_begin: {
        jov_fileloc loc;
        jov_src_get_loc(j, &loc);
        jov_src_skip_obj(j, nullptr);
        bool stream = jov_src_ctok(j) == jov_tok_stream;
        jov_src_set_loc(j, &loc);
        if (!stream)
            return qorm_t_dict;
        bool ok = jov_istr_supported(j);
        // The support test may move the source too, so the place is restored a second time before
        // returning.
        jov_src_set_loc(j, &loc);
        return ok ? qorm_t_stream : qorm_t_fstream;
    }
    default: jov_unxtok(j);
    }
}

/* number of elements or entries of the compound object at the source */
int count_compound(jov *j)
{
    int n = 0;
    if (jov_src_ctok(j) == jov_tok_arr_begin) {
        jov_src_ntok(j);
        while (!jov_src_end_arr(j)) {
            // Nested objects are skipped whole, so [1 [2 3] 4] counts 3. The source ends up behind
            // the elements, not on the array.
            jov_src_skip_obj(j, nullptr);
            n++;
        }
        return n;
    }
    return jov_src_dict_count(j);
}

/* reads an opened chain into the stream buffer */
void read_chain(jov_qorm *q, jov_istr *is)
{
    // The guard closes the chain on return and also when reading or the size test raises.
    jov_istr_guard g(is);
    q->stream.clear();
    pdc_off_t len = jov_istr_length(is);
    // The length serves as a hint for reserving memory. The limit is enforced on the bytes that
    // really arrive, since filters may deliver another amount.
    if (len > 0 && (size_t) len <= max_stream)
        q->stream.reserve((size_t) len);
    char buf[1024];
    int got;
    while ((got = jov_istr_read(is, buf, sizeof buf)) > 0) {
        // The limit is 256 << 20, or 268435456 bytes: exactly that many pass, one more raises.
        // This also keeps the size within an int.
        if (q->stream.size() + (size_t) got > max_stream)
            JOV_FORMAT_ERROR(q->j, QORM_MODULE);
        q->stream.append(buf, (size_t) got);
    }
}

void set_stream_result(jov_qorm *q, qorm_query *e)
{
    e->num = (double) q->stream.size();
    e->len = (int) q->stream.size();
    // An empty stream is reported as a null pointer with length 0. The pointer leads into the
    // shared buffer and is good until the next stream is read.
    e->str = q->stream.empty() ? nullptr : q->stream.data();
}

void read_stream(jov_qorm *q, qorm_query *e)
{
    jov *j = q->j;
    int flags = jov_istr_partial;
    if (e->flags & QORM_FL_KEEPFILTER)
        flags |= jov_istr_keepfilter;
    jov_istr *is = jov_istr_open(j, flags);
    // A stream that cannot be opened gives the empty result here and raises nothing itself.
    if (is == nullptr) {
        e->num = 0;
        e->str = nullptr;
        e->len = 0;
        return;
    }
    read_chain(q, is);
    if (e->flags & QORM_FL_UNICODE) {
        int size = 0;
        char *u = pdc_get_pdfstring(q->pdc, q->stream.data(), (int) q->stream.size(), pdc_utf8,
                                    0, &size);
        q->stream.assign(u, (size_t) size);
        pdc_free(q->pdc, u);
        // The terminator is part of the buffer and so counts in the result: three bytes of text
        // give a length of 4.
        q->stream.push_back('\0');
    }
    set_stream_result(q, e);
}

void read_contents(jov_qorm *q, qorm_query *e)
{
    // Page contents may consist of several streams, so the chain is opened from the list in the
    // query and not from the source position.
    jov_istr *is = jov_istr_contents(q->j, &e->contents, nullptr, 0);
    if (is == nullptr) {
        e->num = 0;
        e->str = nullptr;
        e->len = 0;
        return;
    }
    read_chain(q, is);
    set_stream_result(q, e);
}

/* the restricted mode's rule for strings and streams */
void check_restricted_string(jov_qorm *q, qorm_query *e)
{
    const jov_props *pp = q->props;
    bool copy = (pp->permissions & 16) != 0;
    if (e->copy_allowed && copy)
        return;
    // Strings of the information dictionary need just one of the two permissions. The character
    // after Info is compared too, so /Info/Title qualifies and /Information/Title does not.
    if ((copy || pp->plainmeta) &&
        (std::strncmp(e->path, "/Info/", 6) == 0 || std::strncmp(e->path, "/Info[", 6) == 0))
        return;
    // The string is already in the query, so it is taken out before the error is raised.
    e->str = nullptr;
    raise1(q->pdc, 4522, e->path);
}

void check_restricted_stream(jov_qorm *q, qorm_query *e)
{
    const jov_props *pp = q->props;
    bool copy = (pp->permissions & 16) != 0;
    // The document's metadata stream is the single exception, known by its object id. The source
    // must therefore still be on the stream, which is why this runs before read_stream.
    if (pp->metadata_id > 0 && jov_src_curr_id2(q->j) == pp->metadata_id && (copy || pp->plainmeta))
        return;
    raise1(q->pdc, 4524, e->path);
}

void result_no_prefix(jov_qorm *q, qorm_query *e)
{
    jov *j = q->j;
    int t = e->type;
    // Rows are the requests, columns the type codes. A boolean serves as number or string; a name
    // is accepted as a string but raises 4512 as a number or a stream.
    static const bool accepted[3][10] = {
        /* null bool num  name  str   arr   dict  strm  fstrm contents */
        {false, true, true, false, false, false, false, false, false, false},
        {false, true, false, true, true, false, false, false, false, false},
        {false, false, false, false, true, false, false, true, true, true},
    };
    if (t < 0 || t > qorm_t_contents || !accepted[e->request][t])
        pdc_error(q->pdc, 4512, qorm_type_names[t < 0 || t > qorm_t_contents ? 0 : t],
                  errtext(q->pdc, e->path), request_names[e->request], nullptr);
    // typed means that the type was taken from the token at the source, so the value is read there
    // too. Otherwise the evaluator has already filled the result.
    if (e->typed) {
        switch (jov_src_ctok(j)) {
        case jov_tok_int: e->num = (double) jov_src_off_t_val(j); break;
        case jov_tok_real: e->num = jov_src_rval(j); break;
        case jov_tok_false: e->num = 0; break;
        case jov_tok_true: e->num = 1; break;
        case jov_tok_string:
        case jov_tok_name:
            // A string asked for as a stream is given as its raw bytes unless unicode conversion
            // was requested; all other cases take the native string form.
            if (e->request == qorm_req_stream && !(e->flags & QORM_FL_UNICODE)) {
                e->str = qorm_ring_string(q, jov_src_text(j));
                e->len = (int) jov_src_text(j).size();
                e->num = e->len;
            } else {
                int len = 0;
                const char *s = jov_src_sval_native(j, &len);
                e->str = qorm_ring_string(q, std::string(s, (size_t) len));
                e->len = len;
                // jov_qorm_vgetstream takes the length from num, so a string read as a stream has
                // to set it as well.
                if (e->request == qorm_req_stream)
                    e->num = len;
            }
            break;
        default: break;
        }
    }
    switch (t) {
    // Derived from num, which makes it work for pseudo booleans as well as for those read from a
    // token.
    case qorm_t_boolean: e->str = e->num != 0 ? "true" : "false"; e->len = (int) std::strlen(e->str); break;
    case qorm_t_string:
        // The restriction covers strings from the document asked for through the API; pseudo
        // strings and internal queries pass.
        if (!e->pseudo && (e->flags & QORM_FL_API) && q->mode == QORM_MODE_RESTRICTED)
            check_restricted_string(q, e);
        // Pseudo strings are ordinary C strings, so their length is counted here again whatever
        // the evaluator left in len.
        if (e->pseudo) {
            e->len = e->str != nullptr ? (int) std::strlen(e->str) : 0;
            e->num = e->len;
        }
        break;
    case qorm_t_stream:
    case qorm_t_fstream:
        // The permission test comes before any stream data is read.
        if ((e->flags & QORM_FL_API) && q->mode == QORM_MODE_RESTRICTED)
            check_restricted_stream(q, e);
        read_stream(q, e);
        break;
    case qorm_t_contents: read_contents(q, e); break;
    default: break;
    }
}

void evaluate(jov_qorm *q, qorm_query *e)
{
    const char *path = e->path;
    // Simple pseudo objects come first because they are the one kind that minimum mode allows; a
    // negative result there ends in error 4520.
    if (qorm_get_simple_pso(q, e, path) < 0) {
        if (q->mode == QORM_MODE_MINIMUM)
            raise1(q->pdc, 4520, path);
        int kind;
        // The list evaluators get the rest of the path after the name: objects[3] arrives as [3],
        // pages[0] as [0].
        if (std::strncmp(path, "objects", 7) == 0)
            qorm_eval_objects(q, e, path + 7);
        else if (std::strncmp(path, "pages", 5) == 0)
            qorm_eval_pages(q, e, path + 5);
        else if (qorm_eval_structs(q, e, path))
            ;
        else if ((kind = qorm_res_lookup(path)) >= 0)
            qorm_get_hlres(q, e, path + std::strlen(qorm_res_names[kind]), kind);
        else if (path[0] == '/') {
            if (jov_src_goto_path(q->j, path))
                qorm_at(e);
            else
                qorm_none(e);
        } else {
            qorm_none(e);
        }
    }
    // A negative type means the evaluator left a place in the document instead of a finished
    // result.
    if (e->type < 0) {
        if (e->tok == jov_tok_null) {
            // A missing object is an error when its value is wanted, but with a prefix it is an
            // answer: type: reports null and qormid: gives -1.
            if (e->prefix == qorm_pfx_none)
                raise1(q->pdc, 4506, path);
            e->type = qorm_t_null;
        } else {
            e->type = type_of_token(q->j);
            e->typed = true;
        }
    }
    jov *j = q->j;
    switch (e->prefix) {
    case qorm_pfx_none:
        // Pseudo arrays and dictionaries have a count but no value, so without a prefix they are
        // refused.
        if ((e->type == qorm_t_array || e->type == qorm_t_dict) && e->pseudo)
            raise1(q->pdc, 4508, path);
        result_no_prefix(q, e);
        break;
    case qorm_pfx_length:
        // Real compounds are counted at the source. A pseudo one already has its count in num, put
        // there by qorm_set_pso_props.
        if (e->typed &&
            (jov_src_ctok(j) == jov_tok_arr_begin || jov_src_ctok(j) == jov_tok_dict_begin))
            e->num = count_compound(j);
        break;
    case qorm_pfx_objectid:
    case qorm_pfx_qormid: {
        const char *pfx = e->prefix == qorm_pfx_objectid ? "objectid:" : "qormid:";
        // Pseudo objects are not stored in the document and so have no id to report.
        if (e->pseudo)
            pdc_error(q->pdc, 4526, pfx, errtext(q->pdc, path), nullptr, nullptr);
        if (e->type == qorm_t_null)
            e->num = -1;
        else if (e->prefix == qorm_pfx_objectid)
            e->num = jov_src_curr_id(j);
        else if (e->type >= qorm_t_array)
            e->num = jov_qorm_getid(q);
        else
            raise1(q->pdc, 4528, path);
        break;
    }
    case qorm_pfx_type: {
        // Contents are an internal type; outside they count as a stream, so the number and the
        // name agree.
        int t = e->type == qorm_t_contents ? qorm_t_stream : e->type;
        e->num = t;
        e->str = qorm_type_names[t];
        e->len = (int) std::strlen(e->str);
        break;
    }
    default: break;
    }
}

/* the evaluator behind the getters */
void qorm_get_obj(jov_qorm *q, int request, double *num, const char **str, int *len, int flags,
                  const char *fmt, va_list ap)
{
    pdc_core *pdc = q->pdc;
    // Until jov_qorm_openjov has succeeded there is no document to ask.
    if (q->j == nullptr)
        pdc_error(pdc, 1926, QORM_MODULE, "0", nullptr, nullptr);
    std::string whole = qorm_format_path(pdc, fmt, ap);
    pdc_logg_cond(pdc, 1, trc_qorm, "(\"%s\")\n", whole.c_str());
    // Evaluating may come back here through the font reader. Eight levels may run at once, and the
    // next one raises instead of using up the stack.
    if (q->depth >= max_depth)
        JOV_FORMAT_ERROR(q->j, QORM_MODULE);
    // Counting in a destructor brings the depth down again when the evaluation raises.
    struct depth_guard {
        int &d;
        explicit depth_guard(int &x) : d(x) { d++; }
        ~depth_guard() { d--; }
    } dg(q->depth);

    qorm_query e;
    e.j = q->j;
    // The query points into the local path text, so nothing in a result may refer to it after the
    // return.
    e.whole = whole.c_str();
    e.request = request;
    e.flags = flags;
    static const char *prefixes[] = {"length:", "objectid:", "qormid:", "type:"};
    const char *rest = whole.c_str();
    for (int k = 0; k < 4; k++) {
        size_t n = std::strlen(prefixes[k]);
        if (whole.compare(0, n, prefixes[k]) == 0) {
            // The prefix codes follow this array, starting at 1: length:pages gives code 1 and the
            // rest pages. One prefix is removed, no more.
            e.prefix = k + 1;
            rest += n;
            break;
        }
    }
    // Prefixed queries give numbers, and type: can give its name as well. A stream request is
    // refused with every prefix, and so is a prefix with no path behind it.
    if (e.prefix != qorm_pfx_none) {
        if (request == qorm_req_stream)
            raise1(pdc, 4516, whole.c_str());
        if (*rest == 0)
            raise1(pdc, 4502, whole.c_str());
        if (e.prefix != qorm_pfx_type && request != qorm_req_number)
            pdc_error(pdc, 4512, "number", errtext(pdc, whole.c_str()), request_names[request],
                      nullptr);
    }
    e.path = rest;
    evaluate(q, &e);
    *num = e.num;
    if (str != nullptr)
        *str = e.str;
    if (len != nullptr)
        *len = e.len;
}

}  // namespace

/* ------------------------------ helpers ------------------------------ */

std::string qorm_format_path(pdc_core *pdc, const char *fmt, va_list ap)
{
    std::string out;
    auto put = [&](char c) {
        // One place is kept back below the limit of 10000, so the longest path has 9999 characters
        // and the next one raises 4530.
        if (out.size() + 1 >= max_path)
            pdc_error(pdc, 4530, "10000", nullptr, nullptr, nullptr);
        out.push_back(c);
    };
    const char *f = fmt != nullptr ? fmt : "";
    // A UTF-8 byte order mark is dropped here and at the start of each %s argument, where it would
    // otherwise spoil the name comparisons.
    if (std::strncmp(f, "\xEF\xBB\xBF", 3) == 0)
        f += 3;
    for (; *f != 0; f++) {
        if (*f != '%') {
            put(*f);
            continue;
        }
        f++;
        // A single percent sign at the end stands for itself.
        if (*f == 0) {
            put('%');
            break;
        }
        if (*f == 'd') {
            // The longest int, -2147483648, needs 11 characters and the terminator, so 16 are
            // enough.
            char num[16];
            std::snprintf(num, sizeof num, "%d", va_arg(ap, int));
            for (const char *c = num; *c != 0; c++)
                put(*c);
        } else if (*f == 's') {
            const char *s = va_arg(ap, const char *);
            // A null argument adds nothing to the path, but it has been taken from the list, so
            // later arguments stay in step.
            if (s == nullptr)
                continue;
            if (std::strncmp(s, "\xEF\xBB\xBF", 3) == 0)
                s += 3;
            for (; *s != 0; s++)
                put(*s);
        } else {
            // Other characters stand for themselves and use up no argument: %% gives a percent
            // sign, %x gives x.
            put(*f);
        }
    }
    if (out.empty())
        pdc_error(pdc, 4500, nullptr, nullptr, nullptr, nullptr);
    return out;
}

const char *qorm_ring_string(jov_qorm *q, const std::string &text)
{
    // The returned pointer stays good for nine more calls; the tenth writes into the same slot.
    std::string &s = q->ring[q->ringpos];
    q->ringpos = (q->ringpos + 1) % 10;
    s = text;
    return s.c_str();
}

void qorm_set_pso_props(qorm_query *e, int type, double count)
{
    e->type = type;
    // The count is what a length: query reports, and the pseudo mark makes a query for the value
    // fail.
    e->num = count;
    e->pseudo = true;
}

void qorm_set_pseudo(qorm_query *e, int type, double num, const char *str)
{
    e->type = type;
    e->num = num;
    // The text is not copied, so it has to outlive the query: pass a literal or a string from the
    // ring.
    e->str = str;
    e->len = str != nullptr ? (int) std::strlen(str) : 0;
    e->pseudo = true;
}

int qorm_get_idx(qorm_query *e, const char *text, const char **after)
{
    pdc_core *pdc = jov_get_core(e->j);
    if (*text != '[') {
        // text has to point into e->path, since the message shows the path up to the place where
        // the bracket is wanted.
        std::string upto(e->path, (size_t) (text - e->path));
        raise1(pdc, 4508, upto.c_str());
    }
    const char *p = text + 1;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        p++;
    }
    if (*p < '0' || *p > '9')
        raise1(pdc, 4504, e->path);
    long long v = 0;
    const char *digits = p;
    while (*p >= '0' && *p <= '9') {
        // Once v has passed INT_MAX it stops growing, so no run of digits overflows it; the
        // remaining digits are still consumed. [99999999999] thus ends as INT_MAX.
        if (v <= INT_MAX)
            v = v * 10 + (*p - '0');
        p++;
    }
    // A plus sign is accepted, so [+3] is 3, but a minus sign is refused even in [-0]. Reading all
    // digits first lets the message show the whole index.
    if (neg) {
        std::string t(1, '-');
        t.append(digits, (size_t) (p - digits));
        pdc_error(pdc, 4532, errtext(pdc, t.c_str()), errtext(pdc, e->path), nullptr, nullptr);
    }
    if (*p != ']')
        raise1(pdc, 4504, e->path);
    *after = p + 1;
    /* beyond the integers: an index that no list reaches */
    return v > INT_MAX ? INT_MAX : (int) v;
}

bool qorm_nav(qorm_query *e, const char *path)
{
    return jov_src_goto_path(e->j, path) ? qorm_at(e) : qorm_none(e);
}

int qorm_get_restpath(qorm_query *e, const char *rest)
{
    // Results: 1 for an object found, 0 for none, and 2 when the caller has to handle the rest
    // itself.
    if (*rest == 0)
        return qorm_at(e) ? 1 : 0;
    // Names with a small first letter are left to the caller as pseudo names: /width gives 2,
    // while /Type is looked up in the document.
    if (rest[0] == '/' && rest[1] >= 'a' && rest[1] <= 'z')
        return 2;
    if (rest[0] == '/')
        return qorm_nav(e, rest + 1) ? 1 : 0;
    if (rest[0] == '[')
        return qorm_nav(e, rest) ? 1 : 0;
    return qorm_none(e) ? 1 : 0;
}

bool qorm_search_dict_n(qorm_query *e, int i, const char *suffix, const char **after)
{
    jov *j = e->j;
    pdc_core *pdc = jov_get_core(j);
    bool key = false;
    *after = suffix;
    // The suffix picks the key or the value and takes four characters, the dot and three letters.
    // Without it the value is meant and after stays at the suffix.
    if (*suffix == '.') {
        if (std::strncmp(suffix + 1, "key", 3) == 0)
            key = true;
        else if (std::strncmp(suffix + 1, "val", 3) != 0)
            raise1(pdc, 4514, e->path);
        *after = suffix + 4;
    }
    // An index beyond the last entry is no error here but a missing object.
    if (jov_src_ctok(j) != jov_tok_dict_begin || !jov_src_dict_entry(j, i))
        return qorm_none(e);
    if (key)
        return qorm_at(e);
    // The source is on the key of the entry; one token further is the value. A reference is
    // followed, and a missing target counts like a null value.
    jov_src_ntok(j);
    if (jov_src_ctok(j) == jov_tok_ref && !jov_src_goto_obj(j, (int) jov_src_off_t_val(j)))
        return qorm_none(e);
    return jov_src_ctok(j) == jov_tok_null ? qorm_none(e) : qorm_at(e);
}

/* ----------------------------- lifecycle ----------------------------- */

jov_qorm *jov_qorm_new(pdc_core *pdc)
{
    if (pdc == nullptr)
        return nullptr;
    pdp_register_errtab(pdc);
    jov_qorm *q = new jov_qorm;
    q->pdc = pdc;
    return q;
}

void jov_init_qormctl(jov_qorm_ctl *ctl) { ctl->shrug = pdc_false; }

void jov_qorm_openjov(jov_qorm *q, jov *j, int reqmode, const jov_qorm_ctl *ctl)
{
    const jov_props *pp = jov_src_get_props(j);
    const char *fn = pdc_errprintf(q->pdc, "%s", jov_src_fname(j));
    // All tests come before the context is changed, so a refused document leaves it unopened.
    // Minimum mode skips them, since it has to work on documents that cannot be decrypted.
    if ((pp->algorithm == -1 || pp->unsupported) && reqmode != QORM_MODE_MINIMUM) {
        // An error kept from opening the document says more than the general 4538, so it goes
        // first.
        if (pdc_get_errnum(q->pdc) != 0)
            pdc_rethrow(q->pdc);
        pdc_error(q->pdc, 4538, fn, nullptr, nullptr, nullptr);
    }
    if (pp->access == JOV_ACCESS_NONE && reqmode != QORM_MODE_MINIMUM)
        pdc_error(q->pdc, 4536, fn, nullptr, nullptr, nullptr);
    bool shrug = ctl != nullptr && ctl->shrug;
    // Full mode on a document opened with user access has to be asked for together with shrug.
    if (pp->access == JOV_ACCESS_USER && reqmode == QORM_MODE_FULL && !shrug)
        pdc_error(q->pdc, 4534, fn, nullptr, nullptr, nullptr);
    q->j = j;
    q->props = pp;
    q->rctx = qorm_rctx_new(j);
    q->rctx->q = q;
    q->fonts = new fnt_pdffont;
    fnt_init_pdffont(q->pdc, q->fonts);
    q->fonts->mode = FNT_PDFFONT_QORM;
    if (shrug && pp->access == JOV_ACCESS_USER) {
        q->mode = QORM_MODE_FULL;
        q->shrug = true;
    } else {
        q->shrug = false;
        // The mode follows the access obtained, not the mode requested: a minimum request on a
        // document with owner access still gets full mode.
        q->mode = pp->access == JOV_ACCESS_NONE   ? QORM_MODE_MINIMUM
                  : pp->access == JOV_ACCESS_USER ? QORM_MODE_RESTRICTED
                                                  : QORM_MODE_FULL;
    }
}

void jov_qorm_delete(jov_qorm *q)
{
    if (q == nullptr)
        return;
    // Both parts are missing in a context that was never opened. The jov is not closed here and
    // stays with its owner.
    if (q->rctx != nullptr)
        qorm_rctx_delete(q->rctx);
    if (q->fonts != nullptr) {
        fnt_cleanup_pdffont(q->fonts, 4);
        delete q->fonts;
    }
    delete q;
}

/* ------------------------------ getters ------------------------------ */

double jov_qorm_vgetnum(jov_qorm *q, const char *fmt, va_list ap)
{
    pdc_logg_cond(q->pdc, 1, trc_qorm, "\tqorm_getnum");
    double num = 0;
    qorm_get_obj(q, qorm_req_number, &num, nullptr, nullptr, 0, fmt, ap);
    pdc_logg_cond(q->pdc, 1, trc_qorm, "\t= %g\n", num);
    return num;
}

double jov_qorm_getnum(jov_qorm *q, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // Errors leave the query as exceptions, so va_end sits in a destructor that runs on that way
    // out too.
    struct end { va_list &a; ~end() { va_end(a); } } g{ap};
    return jov_qorm_vgetnum(q, fmt, ap);
}

const char *jov_qorm_vgetstr(jov_qorm *q, int api, const char *fmt, va_list ap)
{
    pdc_logg_cond(q->pdc, 1, trc_qorm, "\tqorm_getstr");
    double num = 0;
    const char *s = nullptr;
    // The api flag switches on the permission tests of restricted mode; the variadic getter passes
    // 0 and so skips them.
    qorm_get_obj(q, qorm_req_string, &num, &s, nullptr, api ? QORM_FL_API : 0, fmt, ap);
    pdc_logg_cond(q->pdc, 1, trc_qorm, "\t= \"%s\"\n", s != nullptr ? s : "");
    return s;
}

const char *jov_qorm_getstr(jov_qorm *q, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    struct end { va_list &a; ~end() { va_end(a); } } g{ap};
    return jov_qorm_vgetstr(q, 0, fmt, ap);
}

const char *jov_qorm_vgetstream(jov_qorm *q, int *len, int api, const char *optlist,
                                const char *fmt, va_list ap)
{
    pdc_logg_cond(q->pdc, 1, trc_qorm, "\tqorm_getstream");
    int flags = api ? QORM_FL_API : 0;
    {
        // The inner block releases the parsed options before the query runs; just the flags are
        // needed after it.
        pdc_optlist_guard opts(q->pdc, optlist, qorm_getstream_options);
        pdc_resopt *r = opts.get();
        if (r != nullptr) {
            pdc_bool keep = pdc_false;
            int conv = 0;
            if (pdc_get_optvalues("keepfilter", r, &keep, nullptr) > 0 && keep)
                flags |= QORM_FL_KEEPFILTER;
            if (pdc_get_optvalues("convert", r, &conv, nullptr) > 0 && conv == 1)
                flags |= QORM_FL_UNICODE;
        }
    }
    double num = 0;
    const char *s = nullptr;
    qorm_get_obj(q, qorm_req_stream, &num, &s, nullptr, flags, fmt, ap);
    // The length travels in num, which the stream and string results set alike, so no separate
    // length is requested.
    if (len != nullptr)
        *len = (int) num;
    pdc_logg_cond(q->pdc, 1, trc_qorm, "\tlen = %d\n", (int) num);
    return s;
}

const char *jov_qorm_getstream(jov_qorm *q, int *len, const char *optlist, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    struct end { va_list &a; ~end() { va_end(a); } } g{ap};
    return jov_qorm_vgetstream(q, len, 0, optlist, fmt, ap);
}

int jov_qorm_getid(jov_qorm *q)
{
    jov *j = q->j;
    int id = jov_src_curr_id2(j);
    // An indirect object already has an id of its own; the rest is for objects written inside
    // others.
    if (id >= 0)
        return id;
    jov_fileloc loc;
    jov_src_get_loc(j, &loc);
    // Synthetic ids start at the object count: with 100 objects the first is 100, the next 101.
    if (q->qid_first < 0)
        q->qid_first = q->props->objcount;
    // Until the table holds 65536 places, asking twice for the same place gives two ids. After
    // that a known place gets back its first id, and a new one raises.
    if (q->qids.size() >= max_qids) {
        /* a full table: a location already issued keeps its qormid */
        auto it = q->qid_index.find(std::make_tuple(loc.mode, loc.id, loc.offset));
        if (it == q->qid_index.end())
            JOV_FORMAT_ERROR(j, QORM_MODULE);
        return q->qid_first + it->second;
    }
    if (q->qids.size() == q->qids.capacity())
        q->qids.reserve(q->qids.size() + 256);
    q->qids.push_back(loc);
    int slot = (int) q->qids.size() - 1;
    // emplace keeps an entry that is already there, so the index leads to the first slot issued
    // for a place.
    q->qid_index.emplace(std::make_tuple(loc.mode, loc.id, loc.offset), slot);
    return q->qid_first + slot;
}
