/* Guarded entry points of the import module: each runs its work in a try
 * frame and turns a raised error into -1, the error left recorded; out of
 * memory passes through. */
#include <cstring>

#include "jov_copy.h"
#include "jov_istream.h"
#include "jov_page.h"
#include "pc_file.h"
#include "pc_pdfout.h"

#define JOV_MODULE "jov_entry"

namespace {

// answer() indexes this with a jov_obj_* code, so the words have to stand in the numeric order of
// those codes.
const char *names[] = {"null", "boolean", "number", "name", "string", "array", "dict", "stream"};
// Pairs the subtype argument of JOV_copy_outputintent with the /S name searched for; a number not
// listed here ends in the assertion there.
const struct {
    const char *word;
    int code;
} oi_subtypes[] = {{"GTS_PDFX", 1}, {"GTS_PDFA1", 0}};
// JOV_outprof_type compares whole four-character signatures, so the blank in "RGB " counts. n is
// the number of colour components.
const struct {
    const char *sig;
    int n;
} cs_to_proftype_map[] = {{"GRAY", 1}, {"RGB ", 3}, {"CMYK", 4}};
// Path endings that page_query() tries again with [0] when [1] leads nowhere, so that a
// one-element array serves for both values.
const char *retry_list[] = {"dpi[1]", "margin[1]", "position[1]", "scale[1]"};


// The length is tested first because s.size() - n would wrap round for a string shorter than the
// suffix.
bool ends_with(const std::string &s, const char *t)
{
    size_t n = std::strlen(t);
    return s.size() >= n && s.compare(s.size() - n, n, t) == 0;
}

/* The answer for the current token. */
int answer(jov *j, int query, double *num, const char **text)
{
    int k = jov_src_ctok(j);
    // A stream starts with the same token as a dictionary, so the object is skipped to see whether
    // "stream" follows. The location is put back because the callers go on reading from the
    // dictionary.
    auto is_stream = [j]() {
        jov_fileloc loc;
        jov_src_get_loc(j, &loc);
        jov_src_skip_obj(j, nullptr);
        bool st = jov_src_ctok(j) == jov_tok_stream;
        jov_src_set_loc(j, &loc);
        return st;
    };
    switch (query) {
    case 0:
        switch (k) {
        case jov_tok_int: case jov_tok_real: *num = jov_src_rval(j); return jov_obj_number;
        case jov_tok_string: case jov_tok_name: {
            int len = 0;
            const char *t = jov_src_sval_native(j, &len);
            if (text != nullptr) {
                // The bytes move to j->scratch, which the next string or stream answer overwrites,
                // so a caller keeping the text must copy it first. num carries the length because
                // a string may hold zero bytes.
                j->scratch.assign(t, (size_t) len);
                *text = j->scratch.c_str();
                *num = len;
            }
            return k == jov_tok_string ? jov_obj_string : jov_obj_name;
        }
        case jov_tok_arr_begin: return jov_obj_array;
        case jov_tok_dict_begin: return jov_obj_dict;
        case jov_tok_false: *num = 0; return jov_obj_boolean;
        case jov_tok_true: *num = 1; return jov_obj_boolean;
        default: return jov_obj_null;
        }
    case 1: {
        double n = 0;
        if (k == jov_tok_arr_begin) {
            // Steps inside the array and counts whole objects, so [1 [2 3] /A] gives 3.
            jov_src_ntok(j);
            while (!jov_src_end_arr(j)) {
                jov_src_skip_obj(j, nullptr);
                n++;
            }
        } else if (k == jov_tok_string || k == jov_tok_name) {
            int len = 0;
            jov_src_sval_native(j, &len);
            n = len;
        } else if (k == jov_tok_dict_begin) {
            // Counts key and value pairs and stops at the first token that isn't a key.
            jov_src_ntok(j);
            while (jov_src_ctok(j) == jov_tok_name) {
                jov_src_skip_entry(j);
                n++;
            }
        }
        *num = n;
        return jov_obj_number;
    }
    case 2:
        *num = jov_src_curr_id(j);
        return jov_obj_number;
    case 3: {
        if (k != jov_tok_dict_begin || !is_stream())
            return jov_obj_null;
        // With flags 0 the data come fully decoded. If no stream can be opened, for instance
        // because of an unsupported filter, the answer is still jov_obj_stream, with length 0 and
        // an empty text.
        jov_istr *is = jov_istr_open(j, 0);
        j->scratch.clear();
        if (is != nullptr) {
            jov_istr_guard g(is);
            pdc_byte buf[1024];
            int got;
            while ((got = jov_istr_read(is, buf, sizeof buf)) > 0)
                j->scratch.append(reinterpret_cast<char *>(buf), (size_t) got);
        }
        *num = (double) j->scratch.size();
        if (text != nullptr)
            *text = j->scratch.c_str();
        return jov_obj_stream;
    }
    case 4: {
        int code;
        switch (k) {
        case jov_tok_int: case jov_tok_real: code = jov_obj_number; break;
        case jov_tok_string: code = jov_obj_string; break;
        case jov_tok_name: code = jov_obj_name; break;
        case jov_tok_arr_begin: code = jov_obj_array; break;
        case jov_tok_dict_begin: code = is_stream() ? jov_obj_stream : jov_obj_dict; break;
        case jov_tok_true: case jov_tok_false: code = jov_obj_boolean; break;
        default: code = jov_obj_null; break;
        }
        // The same query serves two kinds of caller: with text it gives the type's word, without
        // it the bare code.
        if (text != nullptr) {
            *text = names[code];
            *num = (double) std::strlen(names[code]);
            return jov_obj_string;
        }
        *num = code;
        return jov_obj_number;
    }
    default:
        jov_assert_fail(j, JOV_MODULE, __LINE__);
    }
}

// Tries the path kinds in a fixed order: /Rotate and the boxes, which come from the page record,
// then "isempty", "vdp/" paths, and last a path into the page object. query matters for the last
// two; the earlier ones give their own value whatever was asked.
int page_query(jov *j, jov_pg *pg, const std::string &path, int query, double *num,
               const char **text, int boxcode, int coord)
{
    // The position plus one is the box code given to jov_pg_getbox, so the order must not change.
    static const char *boxes[] = {"/ArtBox", "/BleedBox", "/CropBox", "/MediaBox", "/TrimBox"};
    if (path == "/Rotate") {
        *num = jov_pg_get_Rotate(pg);
        return jov_obj_number;
    }
    for (int b = 0; b < 5; b++) {
        size_t n = std::strlen(boxes[b]);
        // The name must end here or go on with a slash. "/CropBox/urx" is taken, while
        // "/CropBox[0]" passes on to the ordinary path lookup at the end.
        if (path.compare(0, n, boxes[b]) != 0 || (path.size() > n && path[n] != '/'))
            continue;
        double box[4];
        if (!jov_pg_getbox(j, box, pg, b + 1))
            return jov_obj_null;
        if (path.size() > n) {
            // For "/CropBox/urx" n is 8, the suffix is "urx" and the answer is box[2].
            std::string suf = path.substr(n + 1);
            static const char *coords[] = {"llx", "lly", "urx", "ury"};
            for (int c = 0; c < 4; c++)
                if (suf == coords[c]) {
                    *num = box[c];
                    return jov_obj_number;
                }
            return jov_obj_null;
        }
        // coord 0 merely reports that the box exists; 1 to 4 pick llx, lly, urx and ury, and other
        // values give null.
        if (coord == 0)
            return jov_obj_array;
        if (coord >= 1 && coord <= 4) {
            *num = box[coord - 1];
            return jov_obj_number;
        }
        return jov_obj_null;
    }
    // A page counts as empty while its contents hold nothing but white space and comments, or when
    // it has no contents. "unknown" is the answer when a filter prevents looking.
    if (path == "isempty") {
        const char *r = "true";
        bool unsupported = false;
        if (pg->keys & (1u << pg_Contents)) {
            jov_istr *is = jov_istr_contents(j, &pg->contents_loc, &unsupported, 0);
            if (is == nullptr && unsupported)
                r = "unknown";
            if (is != nullptr) {
                jov_istr_guard g(is);
                pdc_byte buf[1024];
                // Kept outside the read loop, because a comment may begin in one buffer and end in
                // the next.
                bool comment = false;
                int got;
                // r doubles as the loop condition: the break below leaves just the inner loop, and
                // the 'f' of "false" then stops the reading.
                while (*r == 't' && (got = jov_istr_read(is, buf, sizeof buf)) > 0)
                    for (int i = 0; i < got; i++) {
                        int c = buf[i];
                        if (comment) {
                            if (c == '\n' || c == '\r')
                                comment = false;
                        } else if (c == '%') {
                            comment = true;
                        } else if (!(c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32)) {
                            r = "false";
                            break;
                        }
                    }
            }
        }
        if (text != nullptr)
            *text = r;
        *num = (double) std::strlen(r);
        return jov_obj_string;
    }
    if (path.compare(0, 4, "vdp/") == 0) {
        // All "vdp/" paths are relative to this private dictionary of the page.
        jov_src_goto_obj(j, pg->objid);
        if (!jov_src_goto_path(j, "PieceInfo/Kestro/Private"))
            return jov_obj_null;
        std::string rest = path.substr(4);
        if (rest == "blockcount") {
            double n = 0;
            if (jov_src_goto_path(j, "Blocks") && jov_src_ctok(j) == jov_tok_dict_begin) {
                jov_src_ntok(j);
                while (jov_src_ctok(j) == jov_tok_name) {
                    jov_src_skip_entry(j);
                    n++;
                }
            }
            *num = n;
            return jov_obj_number;
        }
        // Remembered because a path lookup moves the reader even when it fails; each further
        // attempt has to start from here again.
        jov_fileloc priv;
        jov_src_get_loc(j, &priv);
        // "/Rect[0]" has 8 characters, so the limits ask for 1 to 200 characters before it.
        if (query == 0 && rest.size() >= 9 && rest.size() <= 208 &&
            (ends_with(rest, "/Rect[0]") || ends_with(rest, "/Rect[1]") ||
             ends_with(rest, "/Rect[2]") || ends_with(rest, "/Rect[3]"))) {
            // For "Blocks/a/Rect[2]" the last character but one gives idx 2, and dropping three
            // characters leaves "Blocks/a/Rect".
            int idx = rest[rest.size() - 2] - '0';
            std::string rp = rest.substr(0, rest.size() - 3);
            double r[4];
            bool ok = jov_src_goto_path(j, rp.c_str()) && jov_src_ctok(j) == jov_tok_arr_begin;
            // All four numbers are needed even for one coordinate, as a rotation mixes x and y.
            for (int i = 0; ok && i < 4; i++) {
                jov_src_set_loc(j, &priv);
                std::string ep = rp + "[" + std::to_string(i) + "]";
                ok = jov_src_goto_path(j, ep.c_str()) &&
                     (jov_src_ctok(j) == jov_tok_int || jov_src_ctok(j) == jov_tok_real);
                if (ok)
                    r[i] = jov_src_rval(j);
            }
            if (ok) {
                pdc_matrix m;
                jov_pg_matrix(j, &m, pg, boxcode, nullptr, 0);
                // Both corners are transformed and then sorted again, since a rotation can swap
                // them. With a=0, b=1, c=-1, d=0, e=600, f=0 the rectangle 10 20 110 70 gives the
                // corners 580 10 and 530 110, so v is 530 10 580 110.
                double x1 = m.a * r[0] + m.c * r[1] + m.e, y1 = m.b * r[0] + m.d * r[1] + m.f;
                double x2 = m.a * r[2] + m.c * r[3] + m.e, y2 = m.b * r[2] + m.d * r[3] + m.f;
                double v[4] = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1,
                               y1 < y2 ? y2 : y1};
                *num = v[idx];
                return jov_obj_number;
            }
            // Not a rectangle of four numbers: the path is answered below like any other, from the
            // private dictionary.
            jov_src_set_loc(j, &priv);
        }
        if (jov_src_goto_path(j, rest.c_str()))
            return answer(j, query, num, text);
        for (const char *r : retry_list)
            if (ends_with(rest, r)) {
                // "dpi[1]" becomes "dpi[0]" here; each ending in retry_list has a three-character
                // index for this cut.
                std::string alt = rest.substr(0, rest.size() - 3) + "[0]";
                jov_src_set_loc(j, &priv);
                if (jov_src_goto_path(j, alt.c_str()))
                    return answer(j, query, num, text);
                break;
            }
        return jov_obj_null;
    }
    if (path.empty() || path[0] != '/')
        return jov_obj_null;
    // The leading slash is dropped below so that the path starts at the page object and not at the
    // top of the document.
    jov_src_goto_obj(j, pg->objid);
    if (!jov_src_goto_path(j, path.c_str() + 1))
        return jov_obj_null;
    return answer(j, query, num, text);
}

/* "name[n]rest": the index and what follows; false without an index. */
bool split_index(const std::string &p, size_t at, long *idx, std::string *rest)
{
    // "objects[12]/Type" with at = 7 gives idx 12 and rest "/Type". idx and rest are written on
    // success alone.
    if (at >= p.size() || p[at] != '[')
        return false;
    size_t q = at + 1;
    long v = 0;
    if (q >= p.size() || !(p[q] >= '0' && p[q] <= '9'))
        return false;
    while (q < p.size() && p[q] >= '0' && p[q] <= '9') {
        v = v * 10 + (p[q] - '0');
        if (v > 0x7FFFFFFF)
            return false;
        q++;
    }
    if (q >= p.size() || p[q] != ']')
        return false;
    *idx = v;
    *rest = p.substr(q + 1);
    return true;
}

}  // namespace

// Returns 1 or -1. strict is stored before the source is made so that it already holds while the
// file is being read. On failure the file is given up here: through the source if one exists by
// then, otherwise by closing it directly.
int JOV_open(jov *j, pdc_file *file, const char *password, pdc_bool strict, int repair)
{
    j->strict = strict != 0;
    if (jov_guarded(j, [&] { jov_src_make(j, file, password, repair); }))
        return 1;
    if (j->src != nullptr)
        jov_src_delete(j);
    else
        pdc_fclose(file);
    return -1;
}

// As JOV_open, but the data come through the caller's functions, so there is no file to close
// after a failure.
int JOV_open_callback(jov *j, void *opaque, pdc_off_t size, jov_client_read_fp rd,
                      jov_client_seek_fp sk, const char *password, pdc_bool strict, int repair)
{
    j->strict = strict != 0;
    if (jov_guarded(j, [&] { jov_src_make_callback(j, opaque, size, rd, sk, password, repair); }))
        return 1;
    jov_src_delete(j);
    return -1;
}

// Returns the object id of the page, which the functions taking a page_id expect, or -1. A page
// that doesn't exist is raised inside the guard, so its message is recorded too.
int JOV_open_page(jov *j, int pageno, pdc_bool strict)
{
    j->strict = strict != 0;
    int id = -1;
    if (!jov_guarded(j, [&] {
            jov_pg *pg = jov_get_page(j, pageno);
            if (pg == nullptr)
                pdc_error(j->pdc, 4100, pdc_errprintf(j->pdc, "%d", pageno), jov_src_fname(j),
                          nullptr, nullptr);
            id = pg->objid;
        }))
        return -1;
    return id;
}

long JOV_make_template(jov *j, pdc_output *out, int page_id, pdc_bool strict,
                       jov_xobj_options *xo)
{
    j->strict = strict != 0;
    long id = -1;
    if (!jov_guarded(j, [&] {
            jov_pg *pg = jov_page_record(j, page_id);
            if (pg == nullptr || !pg->is_page)
                JOV_FORMAT_ERROR(j, JOV_MODULE);
            id = jov_xobj_make(j, out, pg, xo);
        })) {
        // A failure can leave objects waiting to be copied; they are dropped so that they don't
        // turn up in a later copy.
        jov_release_queue(j, out);
        return -1;
    }
    return id;
}

// Copies the first output intent of the wanted subtype, with the objects it needs, and returns its
// new object id or -1. has_profile tells whether the intent has the key chosen by reference.
long JOV_copy_outputintent(jov *j, pdc_output *out, pdc_bool strict, int subtype,
                           pdc_bool *has_profile, pdc_bool reference)
{
    j->strict = strict != 0;
    long id = -1;
    if (!jov_guarded(j, [&] {
            const char *kw = nullptr;
            for (const auto &s : oi_subtypes)
                if (s.code == subtype)
                    kw = s.word;
            JOV_ASSERT(j, kw != nullptr, JOV_MODULE);
            jov_fileloc intent;
            // Needs no upper limit: past the end of the array the path lookup fails and error 4102
            // ends the loop.
            for (int i = 0;; i++) {
                // 20 characters, up to 10 digits, the bracket and the final zero make 32.
                char path[34];
                std::snprintf(path, sizeof path, "/Root/OutputIntents[%d]", i);
                if (!jov_src_goto_path(j, path))
                    pdc_error(j->pdc, 4102, jov_src_fname(j), nullptr, nullptr, nullptr);
                jov_src_get_loc(j, &intent);
                if (jov_src_ctok(j) != jov_tok_dict_begin || !jov_src_search_dict(j, "S"))
                    jov_error(j, 4366, "S", "output intent subtype");
                if (jov_src_ctok(j) != jov_tok_name)
                    jov_tokexp(j, jov_tok_name);
                int len;
                if (std::strcmp(jov_src_sval_native(j, &len), kw) == 0)
                    break;
            }
            // The search for /S moved the reader into the dictionary, so it goes back to the start
            // before each further use.
            jov_src_set_loc(j, &intent);
            *has_profile = jov_src_search_dict(j, reference ? "DestOutputProfileRef"
                                                            : "DestOutputProfile") != 0;
            jov_src_set_loc(j, &intent);
            id = pdc_begin_obj(out, PDC_NEW_ID);
            jov_copy_obj(out, j, 2, JOV_COPY_OPENSTREAM);
            pdc_end_obj(out);
            // Copying the intent queues the objects it refers to, and copying those may queue
            // more; 0 means that none is left.
            while (jov_copy_next_obj(out, j) != 0)
                ;
        })) {
        jov_release_queue(j, out);
        return -1;
    }
    return id;
}

// Returns the number of components of the output profile, or 0 without one. It sets up no guard,
// so an error goes on to the caller instead of becoming -1.
int JOV_outprof_type(jov *j)
{
    int family, variant, year;
    jov_src_get_pdfx_details(j, &family, &variant, &year);
    // For these two combinations the profile is looked for through a reference, so the colour
    // space comes from its ProfileCS string: "RGB " gives 3.
    if ((family == 4 && variant == 4) || (family == 5 && variant == 7)) {
        if (!jov_src_goto_path(j, "/Root/OutputIntents[0]/DestOutputProfileRef"))
            return 0;
        if (jov_src_ctok(j) != jov_tok_dict_begin || !jov_src_search_dict(j, "ProfileCS"))
            jov_error(j, 4366, "ProfileCS", "output profile");
        if (jov_src_ctok(j) != jov_tok_string)
            jov_tokexp(j, jov_tok_string);
        int len;
        std::string cs = jov_src_sval_native(j, &len);
        for (const auto &m : cs_to_proftype_map)
            if (cs == m.sig)
                return m.n;
        jov_error(j, 4394, pdc_errprintf(j->pdc, "%s", cs.c_str()), nullptr);
    }
    // Without a profile, an output condition identifier alone gives 4, the same value as a profile
    // with four components.
    if (!jov_src_goto_path(j, "/Root/OutputIntents[0]/DestOutputProfile"))
        return jov_src_goto_path(j, "/Root/OutputIntents[0]/OutputConditionIdentifier") ? 4 : 0;
    if (jov_src_ctok(j) != jov_tok_dict_begin || !jov_src_search_dict(j, "N"))
        jov_error(j, 4366, "N", "output profile");
    if (jov_src_ctok(j) != jov_tok_int)
        jov_tokexp(j, jov_tok_int);
    int n = jov_src_ival(j);
    if (n == 1 || n == 3 || n == 4)
        return n;
    jov_error(j, 4370, nullptr, nullptr);
}

// Splits a query prefix off the path, then goes by the page or by the document. What isn't found
// is answered with jov_obj_null and *num 0; errors raised on the way reach the caller.
int JOV_get_obj(jov *j, double *num, const char **text, const char *cpath, int page_id,
                int boxcode, int coord)
{
    *num = 0;
    std::string path = cpath != nullptr ? cpath : "";
    int query = 0;
    static const char *prefixes[] = {"length:", "objectid:", "stream:", "type:"};
    // "length:pages" becomes query 1 and the path "pages", which gives the number of pages.
    for (int q = 0; q < 4; q++) {
        size_t n = std::strlen(prefixes[q]);
        if (path.compare(0, n, prefixes[q]) == 0) {
            query = q + 1;
            path = path.substr(n);
            break;
        }
    }
    if (page_id > 0) {
        jov_pg *pg = jov_page_record(j, page_id);
        JOV_ASSERT(j, pg != nullptr, JOV_MODULE);
        return page_query(j, pg, path, query, num, text, boxcode, coord);
    }
    long idx;
    std::string rest;
    if (path.compare(0, 7, "objects") == 0) {
        if (path.size() == 7) {
            if (query == 1) {
                *num = jov_src_objcount(j);
                return jov_obj_number;
            }
            return jov_obj_null;
        }
        if (!split_index(path, 7, &idx, &rest))
            return jov_obj_null;
        jov_src_goto_obj(j, (int) idx);
        if (!rest.empty()) {
            if (rest[0] != '/' && rest[0] != '[')
                return jov_obj_null;
            // After "objects[12]" a slash is dropped, so the path goes on from that object; a
            // bracket stays, as it indexes the object itself.
            if (!jov_src_goto_path(j, rest[0] == '/' ? rest.c_str() + 1 : rest.c_str()))
                return jov_obj_null;
        }
        return answer(j, query, num, text);
    }
    if (path.compare(0, 5, "pages") == 0) {
        if (path.size() == 5) {
            if (query == 1) {
                /* the pages the tree holds, not what its /Count claims */
                *num = jov_page_count(j);
                return jov_obj_number;
            }
            return jov_obj_null;
        }
        // The index counts from 0 and pages from 1; refusing 0x7FFFFFFF keeps idx + 1 within an
        // int.
        if (!split_index(path, 5, &idx, &rest) || idx >= 0x7FFFFFFF)
            return jov_obj_null;
        jov_pg *pg = jov_get_page(j, (int) idx + 1);
        if (pg == nullptr)
            return jov_obj_null;
        jov_src_goto_obj(j, pg->objid);
        if (!rest.empty()) {
            if (rest[0] != '/' && rest[0] != '[')
                return jov_obj_null;
            if (!jov_src_goto_path(j, rest[0] == '/' ? rest.c_str() + 1 : rest.c_str()))
                return jov_obj_null;
        }
        return answer(j, query, num, text);
    }
    if (path.empty() || path[0] != '/')
        return jov_obj_null;
    if (!jov_src_goto_path(j, path.c_str()))
        return jov_obj_null;
    return answer(j, query, num, text);
}

const char *JOV_get_filename(jov *j) { return jov_src_fname(j); }
int JOV_get_version(jov *j) { return pdc_get_pdf_version(j->src->props.version); }
int JOV_get_fullversion(jov *j) { return j->src->props.version; }
// Prepares the import for another output document. The cached page records stay, but their
// template ids belong to the old output and are cleared.
void JOV_reset_output(jov *j)
{
    jov_src_reset_cache(j, false);
    if (j->xref != nullptr)
        j->xref->entries.each([](jov_xref_entry &e) {
            // The kind is tested before the cast because the cache holds other kinds of records
            // too.
            if (e.cache != nullptr && e.cache->kind() == JOV_CACHE_PAGE)
                static_cast<jov_pg *>(e.cache)->xobject_id = -1;
        });
}

void jov_register_mapid_proc(jov *j, void *ctx, jov_mapid_fp fp)
{
    j->mapid = fp;
    j->mapid_ctx = ctx;
}

// Copies the document information dictionary key by key into object id and returns the id in use.
// Without such a dictionary an empty one is written, so the object exists in either case.
long jov_info_write(jov *j, pdc_output *out, long id, int flags)
{
    id = pdc_begin_obj(out, id);
    pdc_puts(out, "<<");
    if (jov_src_go_info(j) && jov_src_ctok(j) == jov_tok_dict_begin) {
        int k = jov_src_ntok(j);
        while (k == jov_tok_name) {
            // Copied out before the next token is read, because the reader moves on to the value.
            std::string key = jov_src_text(j);
            pdc_put_pdfname(out, key.data(), key.size());
            pdc_putc(out, ' ');
            jov_src_ntok(j);
            jov_copy_obj(out, j, flags, 0);
            // jov_copy_obj has consumed the value, so the current token is the next key or the
            // end.
            k = jov_src_ctok(j);
        }
    }
    pdc_puts(out, ">>");
    pdc_end_obj(out);
    return id;
}

// page_id must name a page record, otherwise the assertion raises. box may be null when just the
// matrix is wanted.
void jov_page_matrix(jov *j, int page_id, int boxcode, int extra_rotation, pdc_matrix *m,
                     double *box)
{
    jov_pg *pg = jov_page_record(j, page_id);
    JOV_ASSERT(j, pg != nullptr, JOV_MODULE);
    jov_pg_matrix(j, m, pg, boxcode, nullptr, extra_rotation);
    if (box != nullptr)
        jov_pg_getbox(j, box, pg, boxcode);
}

int jov_page_rotation(jov *j, int page_id)
{
    jov_pg *pg = jov_page_record(j, page_id);
    JOV_ASSERT(j, pg != nullptr, JOV_MODULE);
    return jov_pg_get_Rotate(pg);
}

// Returns what jov_pg_getbox reports, where 0 means that the page has no such box.
int jov_page_box(jov *j, int page_id, int boxcode, double *box)
{
    jov_pg *pg = jov_page_record(j, page_id);
    JOV_ASSERT(j, pg != nullptr, JOV_MODULE);
    return jov_pg_getbox(j, box, pg, boxcode);
}
