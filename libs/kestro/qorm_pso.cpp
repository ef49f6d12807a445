/* Pseudo objects of the object query: the simple ones (file name, size,
 * version, encryption, conformance), "objects", "pages" with inherited
 * attributes, boxes, Blocks in page coordinates, labels, emptiness,
 * contents and annotations. */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

#include "jov_istream.h"
#include "jov_page.h"
#include "pc_optparse.h"
#include "pc_pdfout.h"
#include "qorm_hlres.h"
#include "qorm.h"

namespace {

// Indexed by q->mode in qorm_get_simple_pso with no range check, so the order must match the mode
// numbers and the mode has to stay within 0 to 2.
const char *modenames[] = {"minimum", "restricted", "full"};

// The table is indexed by the numeric algorithm code, so a new code needs its text at exactly that
// position and the upper bound of 10 has to grow with it. Codes outside the table, negative ones
// included, get the text for unknown encryption.
const char *algoname(int code)
{
    static const char *names[] = {"No encryption",
                                  "40-bit RC4 (Acrobat 2-4)",
                                  "128-bit RC4 (Acrobat 5)",
                                  "128-bit RC4 (Acrobat 6)",
                                  "128-bit AES (Acrobat 7)",
                                  "Public key on top of 128-bit RC4 (Acrobat 5)",
                                  "Public key on top of 128-bit AES (Acrobat 7)",
                                  "Adobe Policy Server (Acrobat 7)",
                                  "Adobe Digital Editions (EBX)",
                                  "256-bit AES (Acrobat 9)",
                                  "Public key on top of 256-bit AES (Acrobat 9)"};
    return code >= 0 && code <= 10 ? names[code] : "Unknown encryption";
}

/* a conformance text that a damaged identification turns into "none" */
template <class F>
const char *conformance(jov_qorm *q, F f)
{
    const char *r = "none";
    pdc_try_frame frame(q->pdc);
    try {
        r = f();
    } catch (const pdc_exception &) {
        frame.catch_intern();
        r = "none";
    }
    // f may also return null without raising, for example when there is no identification, and
    // callers still get a printable text.
    return r != nullptr ? r : "none";
}

// Maps a short conformance code such as "2u" to its display text. A null code or one that is not
// in the table gives "none", the same answer as conformance() gives after an exception.
const char *pdfa_text(const char *code)
{
    static const struct { const char *code, *text; } t[] = {
        {"1a", "PDF/A-1a:2005"}, {"1b", "PDF/A-1b:2005"}, {"2a", "PDF/A-2a"},
        {"2b", "PDF/A-2b"},      {"2u", "PDF/A-2u"}};
    for (auto &e : t)
        if (code != nullptr && std::strcmp(code, e.code) == 0)
            return e.text;
    return "none";
}

/* the value of key at the page or its nearest ancestor that has it */
bool goto_inherited(jov *j, int objid, const char *key)
{
    // Object ids already visited. Together with the limit of 256 levels they end the climb, so a
    // Parent chain that leads back to itself returns false instead of looping for ever.
    std::set<int> seen;
    for (int depth = 0; depth < 256 && seen.insert(objid).second; depth++) {
        if (!jov_src_goto_obj(j, objid) || jov_src_ctok(j) != jov_tok_dict_begin)
            return false;
        // The search for key moves the source, so the start of the dictionary is kept here and
        // restored before Parent is looked up in the same dictionary.
        jov_fileloc d;
        jov_src_get_loc(j, &d);
        if (jov_src_search_dict(j, key))
            return true;
        jov_src_set_loc(j, &d);
        // The raw search leaves the reference itself as the current token, which is needed because
        // its object id is the next step of the climb. A Parent that is a direct object ends the
        // search.
        if (!jov_src_search_dict_raw(j, "Parent") || jov_src_ctok(j) != jov_tok_ref)
            return false;
        objid = (int) jov_src_off_t_val(j);
    }
    return false;
}

// The attributes a page can inherit, in the order in which pages[n][i] counts them. inh_bits runs
// parallel to it, and qorm_eval_pages relies on index 3 being Rotate, so the two tables and that
// test have to change together.
const char *inh_names[] = {"CropBox", "MediaBox", "Resources", "Rotate"};
const int inh_bits[] = {pg_CropBox, pg_MediaBox, pg_Resources, pg_Rotate};

/* the label of page n, built in the ring */
void read_numtree(jov_qorm *q, std::set<int> &seen, int depth)
{
    jov *j = q->j;
    // The root node is not entered in seen, so the depth limit backs up the check for repeated
    // kids. It also bounds the recursion for a very deep tree.
    if (depth > 64)
        JOV_FORMAT_ERROR(j, QORM_MODULE);
    jov_fileloc node;
    jov_src_get_loc(j, &node);
    // Appends one entry to q->labels for each pair of page index and label dictionary. A node with
    // Nums is treated as a leaf, and its Kids, if it has them too, are not visited.
    if (jov_src_search_dict(j, "Nums")) {
        if (jov_src_ctok(j) != jov_tok_arr_begin)
            jov_tokexp(j, jov_tok_arr_begin);
        jov_src_ntok(j);
        while (!jov_src_end_arr(j)) {
            if (jov_src_ctok(j) != jov_tok_int)
                jov_tokexp(j, jov_tok_int);
            qorm_label_range r;
            r.first = jov_src_ival(j);
            jov_src_ntok(j);
            // An index without a dictionary after it at the end of the array is dropped, so no
            // range is stored without a location.
            if (jov_src_end_arr(j))
                break;
            // Just the position of the dictionary is kept here; page_label parses it when a page
            // of that range is asked for.
            jov_src_get_loc(j, &r.dict);
            q->labels.push_back(r);
            jov_src_skip_obj(j, nullptr);
        }
        return;
    }
    jov_src_set_loc(j, &node);
    if (!jov_src_search_dict(j, "Kids"))
        return;
    if (jov_src_ctok(j) != jov_tok_arr_begin)
        jov_tokexp(j, jov_tok_arr_begin);
    jov_src_ntok(j);
    while (!jov_src_end_arr(j)) {
        if (jov_src_ctok(j) != jov_tok_ref)
            jov_tokexp(j, jov_tok_ref);
        int id = (int) jov_src_off_t_val(j);
        // A kid that turns up a second time anywhere in the tree raises a format error. This
        // catches cycles as well as nodes shared by two parents.
        if (!seen.insert(id).second)
            JOV_FORMAT_ERROR(j, QORM_MODULE);
        // Position behind the reference in the Kids array. The recursion leaves the source
        // somewhere inside the child, so the loop has to return here before it can read the next
        // kid.
        jov_fileloc after;
        jov_src_deref(j, &after);
        if (jov_src_ctok(j) == jov_tok_dict_begin)
            read_numtree(q, seen, depth + 1);
        jov_src_set_loc(j, &after);
    }
}

// Builds an upper-case roman number in q->labelbuf and returns a copy. It uses short subtractive
// forms that the usual digit-by-digit notation does not have: 99 gives IC, 49 gives IL and 1999
// gives MIM. An ordinary value such as 2024 gives MMXXIV.
std::string roman(jov_qorm *q, int v)
{
    static const char *hundreds[] = {"", "C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM"};
    static const char *tens[] = {"", "X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"};
    static const char *ones[] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
    std::string &s = q->labelbuf;
    s.clear();
    /* a label is no longer than a line of M */
    for (int m = v / 1000; m > 0 && s.size() < 1000; m--)
        s += "M";
    int r = v % 1000;
    // Writes the last two digits. 95 to 98 are built on VC and 45 to 48 on VL, so 97 becomes VCII
    // and 46 becomes VLI; other values use the plain tables.
    auto two = [&](int t) {
        if (t == 99) s += "IC";
        else if (t >= 95) { s += "VC"; s += ones[t - 95]; }
        else if (t == 49) s += "IL";
        else if (t >= 45 && t <= 48) { s += "VL"; s += ones[t - 45]; }
        else { s += tens[t / 10]; s += ones[t % 10]; }
    };
    // Handles the 50 values below 500 and below 1000, written as a subtraction from c. With big
    // 450 and c "D", 499 gives ID, 496 gives VDI, 492 gives XDII and 463 gives LDXIII.
    auto tail = [&](int big, const char *c) {
        /* r from big (950 or 450) up to big + 49 */
        int x = r - big;
        if (x == 49) { s += "I"; s += c; }
        else if (x >= 45) { s += "V"; s += c; s += ones[x - 45]; }
        else if (x >= 40) { s += "X"; s += c; s += ones[x - 40]; }
        else { s += "L"; s += c; s += tens[x / 10]; s += ones[x % 10]; }
    };
    if (r >= 950)
        tail(950, "M");
    else if (r >= 450 && r <= 499)
        tail(450, "D");
    else {
        s += hundreds[r / 100];
        two(r % 100);
    }
    return s;
}

// Finds the range that covers page n (0-based), reads its dictionary and joins prefix and number.
// Whenever the labels are missing or their values unusable, the answer is the plain page number n
// + 1.
const char *page_label(jov_qorm *q, int n)
{
    jov *j = q->j;
    if (!q->labels_built) {
        // Set before the tree is read, so that a tree that raises an error half way is not read
        // again and its ranges are not appended twice.
        q->labels_built = true;
        if (jov_src_goto_path(j, "/Root/PageLabels") && jov_src_ctok(j) == jov_tok_dict_begin) {
            std::set<int> seen;
            read_numtree(q, seen, 0);
        }
    }
    std::string plain = std::to_string(n + 1);
    // Labels count only if the first range starts at page 0; otherwise pages before it would have
    // no range to use.
    if (q->labels.empty() || q->labels[0].first != 0)
        return qorm_ring_string(q, plain);
    // Takes the last stored range that starts at or before n, which is the right one as long as
    // the tree lists them in ascending order. With ranges starting at 0, 4 and 10, page 7 uses the
    // one at 4.
    const qorm_label_range *r = &q->labels[0];
    for (const qorm_label_range &x : q->labels)
        if (x.first <= n)
            r = &x;
    jov_src_set_loc(j, &r->dict);
    jov_src_follow(j);
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    std::string label, style;
    bool has_style = false;
    long long st = 1;
    bool bad = false;
    int k = jov_src_ntok(j);
    while (k != jov_tok_dict_end) {
        if (k != jov_tok_name)
            jov_tokexp(j, jov_tok_name);
        std::string key = jov_src_text(j);
        jov_src_ntok(j);
        // The location of the value before a reference is followed. After the value has been
        // examined the source returns here and skips it, which leads to the next key in this
        // dictionary and not in the referenced object.
        jov_fileloc vloc;
        jov_src_get_loc(j, &vloc);
        jov_src_follow(j);
        int vk = jov_src_ctok(j);
        if (key == "S") {
            if (vk == jov_tok_name) {
                style = jov_src_text(j);
                has_style = true;
            } else
                bad = true;
        } else if (key == "St") {
            // A start value below 1 marks the whole label as bad, as a value of the wrong type
            // does.
            if (vk == jov_tok_int && jov_src_off_t_val(j) >= 1)
                st = jov_src_off_t_val(j);
            else
                bad = true;
        } else if (key == "P") {
            if (vk == jov_tok_string) {
                int len = 0;
                const char *t = jov_src_sval_native(j, &len);
                // The prefix goes straight into label, while style and start value are merely
                // noted. The number is added after the loop, so it follows the prefix whatever the
                // order of the keys.
                label.append(t, (size_t) len);
            } else
                bad = true;
        }
        jov_src_set_loc(j, &vloc);
        jov_src_skip_obj(j, nullptr);
        k = jov_src_ctok(j);
    }
    if (bad)
        return qorm_ring_string(q, plain);
    // Page 7 in a range that starts at 4 with St 10 gets 7 - 4 + 10 = 13. The sum is made in 64
    // bits so that a huge St is caught by the range check before the cast to int in the roman
    // branch.
    long long v = (long long) n - r->first + st;
    if (v < 1 || v > INT32_MAX)
        return qorm_ring_string(q, plain);
    // Without a style the label consists of the prefix alone, so every page of the range has the
    // same label.
    if (!has_style)
        ;
    else if (style == "D")
        label += std::to_string(v);
    else if (style == "R" || style == "r") {
        std::string rn = roman(q, (int) v);
        if (style == "r")
            for (char &c : rn)
                c = (char) (c - 'A' + 'a');
        label += rn;
    } else if (style == "A" || style == "a") {
        // The letter is repeated once more after each 26 pages: 1 is A, 26 is Z, 27 is AA and 28
        // is BB. For 28, times is 27 / 26 + 1 = 2 and the letter has index 27 % 26 = 1. The repeat
        // count is capped at 1000 to bound the length.
        long long times = (v - 1) / 26 + 1;
        if (times > 1000)
            times = 1000;
        label.append((size_t) times, (char) ((style == "A" ? 'A' : 'a') + (v - 1) % 26));
    } else
        return qorm_ring_string(q, plain);
    return qorm_ring_string(q, label);
}

/* Whether the content holds nothing but white space and comments.  Read
 * once per page; a read error ends the content there with a warning, as
 * the content scanner ends it. */
bool read_isempty(jov_qorm *q, const jov_pg *pg)
{
    bool unsupported = false;
    jov_istr *is = jov_istr_contents(q->j, &pg->contents_loc, &unsupported, 0);
    // No stream means there is nothing to read, which counts as empty, unless it was a filter that
    // could not be handled; then the page is reported as not empty.
    if (is == nullptr)
        return !unsupported;
    jov_istr_guard g(is);
    pdc_byte buf[1024];
    // Lives outside the read loop because a comment may continue across the end of a buffer.
    bool comment = false;
    int got;
    for (;;) {
        {
            pdc_try_frame frame(q->pdc);
            try {
                got = jov_istr_read(is, buf, sizeof buf);
            } catch (const pdc_exception &) {
                frame.catch_intern();
                pdc_set_warnmsg(q->pdc, -1, nullptr, nullptr, nullptr, nullptr);
                got = 0;
            }
        }
        // Reached at the end of the data or after a read error, when no visible byte has been met
        // so far.
        if (got <= 0)
            return true;
        for (int i = 0; i < got; i++) {
            pdc_byte c = buf[i];
            if (comment) {
                comment = c != '\r' && c != '\n';
                continue;
            }
            if (c == '%')
                comment = true;
            else if (c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != ' ')
                return false;
        }
    }
}

// Keeps the answer in the page's resource set, where -1 means not read yet. qorm_init_hlres has to
// run before the size of rc->pages is looked at; a page index outside that list is read without
// being remembered.
bool page_isempty(jov_qorm *q, const jov_pg *pg, int n)
{
    qorm_rctx *rc = q->rctx;
    qorm_init_hlres(rc);
    if (n < 0 || (size_t) n >= rc->pages.size())
        return read_isempty(q, pg);
    int &known = rc->pages[(size_t) n].isempty;
    if (known < 0)
        known = read_isempty(q, pg) ? 1 : 0;
    return known != 0;
}

/* the number at the source (a reference followed); false for another kind */
bool number_at(jov *j, double *v)
{
    jov_src_follow(j);
    if (jov_src_ctok(j) == jov_tok_int) {
        *v = (double) jov_src_off_t_val(j);
        return true;
    }
    if (jov_src_ctok(j) == jov_tok_real) {
        *v = jov_src_rval(j);
        // An infinite or undefined real is refused, so that block coordinates computed from it
        // stay meaningful.
        return std::isfinite(*v);
    }
    return false;
}

/* rect[k] of the block dictionary at the source in page coordinates */
bool block_rect(jov_qorm *q, qorm_query *e, const jov_pg *pg, int k)
{
    jov *j = q->j;
    if (!jov_src_search_dict(j, "Rect") || jov_src_ctok(j) != jov_tok_arr_begin)
        return qorm_none(e);
    jov_fileloc arr;
    jov_src_get_loc(j, &arr);
    double v[4];
    for (int i = 0; i < 4; i++) {
        // Each search moves the source into the array, and number_at may follow a reference out of
        // it, so every element starts again from the saved array position.
        jov_src_set_loc(j, &arr);
        if (!jov_src_search_arr(j, i) || !number_at(j, &v[i]))
            return qorm_none(e);
    }
    pdc_matrix m;
    // The matrix is based on the crop box if the page has one, otherwise on the media box.
    jov_pg_matrix(j, &m, pg, pg->has_crop ? jov_box_crop : jov_box_media, nullptr, 0);
    double x1 = m.a * v[0] + m.c * v[1] + m.e, y1 = m.b * v[0] + m.d * v[1] + m.f;
    double x2 = m.a * v[2] + m.c * v[3] + m.e, y2 = m.b * v[2] + m.d * v[3] + m.f;
    // Rotation can swap the corners, so they are sorted after the transformation. With a=0, b=-1,
    // c=1, d=0, e=0, f=612 the rectangle 10 20 110 70 has the corners (20, 602) and (70, 502), and
    // the result is 20 502 70 602.
    double r[4] = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    qorm_set_pseudo(e, qorm_t_number, r[k], nullptr);
    return true;
}

// Continues from a block dictionary at the source. The lower-case "/rect" is the computed
// rectangle in page coordinates, whereas "/Rect" is navigated like any other key and gives the
// stored values. When iskey is set, a key name was selected, and nothing can follow it.
bool block_entry_rest(jov_qorm *q, qorm_query *e, const jov_pg *pg, const char *rest, bool iskey)
{
    if (*rest == 0)
        return qorm_at(e);
    if (iskey)
        return qorm_none(e);
    if (*rest == '[')
        return qorm_nav(e, rest);
    if (*rest != '/')
        return qorm_none(e);
    if (std::strncmp(rest, "/rect", 5) == 0) {
        const char *r = rest + 5;
        if (*r == 0) {
            qorm_set_pso_props(e, qorm_t_array, 4);
            return true;
        }
        if (*r != '[')
            return qorm_none(e);
        const char *after;
        int k = qorm_get_idx(e, r, &after);
        if (*after != 0 || k > 3)
            return qorm_none(e);
        return block_rect(q, e, pg, k);
    }
    return qorm_nav(e, rest + 1);
}

// Accepts "blocks" alone, "blocks[i]" with an optional .key or .val, and "blocks/name". The source
// is first brought to the Blocks dictionary, which both kinds of lookup then search.
bool page_blocks(jov_qorm *q, qorm_query *e, const jov_pg *pg, const char *rest)
{
    jov *j = q->j;
    if (!jov_pg_goto_blockdata(j, pg->objid) || jov_src_ctok(j) != jov_tok_dict_begin ||
        !jov_src_search_dict(j, "Blocks") || jov_src_ctok(j) != jov_tok_dict_begin)
        return qorm_none(e);
    if (*rest == '/')
        rest++;
    if (*rest == 0)
        return qorm_at(e);
    if (*rest == '[') {
        const char *after;
        int i = qorm_get_idx(e, rest, &after);
        // Noted before the search, because qorm_search_dict_n moves after past the selector.
        bool iskey = std::strncmp(after, ".key", 4) == 0;
        if (!qorm_search_dict_n(e, i, after, &after))
            return false;
        return block_entry_rest(q, e, pg, after, iskey);
    }
    const char *end = rest;
    while (*end != 0 && *end != '/' && *end != '[')
        end++;
    std::string name(rest, (size_t) (end - rest));
    if (!jov_src_dict_find_native(j, name))
        return qorm_none(e);
    jov_src_ntok(j);
    jov_src_follow(j);
    if (jov_src_ctok(j) == jov_tok_null)
        return qorm_none(e);
    return block_entry_rest(q, e, pg, end, false);
}

// Handles "annots", "annots[m]" and a remainder below one annotation. The page object is visited
// afresh, since the source may be anywhere when this is called.
bool page_annots(jov_qorm *q, qorm_query *e, const jov_pg *pg, const char *rest)
{
    jov *j = q->j;
    jov_src_goto_obj(j, pg->objid);
    if (!jov_src_search_dict(j, "Annots") || jov_src_ctok(j) != jov_tok_arr_begin)
        return qorm_none(e);
    if (*rest == 0)
        return qorm_at(e);
    if (*rest != '[')
        return qorm_none(e);
    const char *after;
    int m = qorm_get_idx(e, rest, &after);
    if (!jov_src_search_arr(j, m) || jov_src_ctok(j) == jov_tok_null)
        return qorm_none(e);
    // Just the exact path to an annotation's Contents sets this; it is done before the remainder
    // is evaluated, so that the flag is in place while the value is fetched.
    if (std::strcmp(after, "/Contents") == 0)
        e->copy_allowed = true;
    // 1 means the path was resolved. 2 leaves a pseudo key to the caller, and destpage is the one
    // known for annotations; after + 1 skips the slash.
    int r = qorm_get_restpath(e, after);
    if (r == 2) {
        if (std::strcmp(after + 1, "destpage") == 0) {
            qorm_set_pseudo(e, qorm_t_number, qorm_get_dest_page(q), nullptr);
            return true;
        }
        return qorm_none(e);
    }
    return r == 1;
}

}  // namespace

// Compares the whole path with the fixed names and returns the type of the answer stored in e, or
// -1 for a name it does not know. In minimum mode tagged, pdfa, pdfx and pdfe also end at -1.
int qorm_get_simple_pso(jov_qorm *q, qorm_query *e, const char *path)
{
    const jov_props *pp = q->props;
    jov *j = q->j;
    bool min = q->mode == QORM_MODE_MINIMUM;
    auto num = [&](double v) { qorm_set_pseudo(e, qorm_t_number, v, nullptr); return e->type; };
    auto boolean = [&](bool v) { qorm_set_pseudo(e, qorm_t_boolean, v ? 1 : 0, nullptr); return e->type; };
    auto str = [&](const char *s) { qorm_set_pseudo(e, qorm_t_string, 0, s); return e->type; };
    std::string p = path;
    // A set bit grants a right, so the "no..." keys answer the opposite: with bit 4 set, noprint
    // is false.
    int perm = pp->permissions;
    if (p == "filename") return str(pp->filename != nullptr ? pp->filename : "");
    if (p == "filesize") return num((double) pp->filesize);
    if (p == "shrug") return boolean(q->shrug);
    if (p == "linearized") return boolean(pp->lin_id > 0);
    if (p == "pdfversion") return num(pdc_get_pdf_version(pp->version));
    if (p == "extensionlevel") return num(pdc_get_pdf_extensionlevel(pp->version));
    if (p == "fullpdfversion") return num(pp->version);
    if (p == "pdfversionstring") {
        const char *s = pdc_get_pdf_fullversion(pp->version);
        return str(s != nullptr ? s : "Unknown PDF version");
    }
    if (p == "qorminterface") return num(5);
    if (p == "qormmode") return num(q->mode);
    if (p == "qormmodename") return str(modenames[q->mode]);
    if (p == "tagged" && !min) return boolean(pp->tagged);
    if (p == "encrypt") {
        qorm_set_pso_props(e, qorm_t_dict, 0);
        return e->type;
    }
    if (p.compare(0, 8, "encrypt/") == 0) {
        std::string k = p.substr(8);
        if (k == "algorithm") return num(pp->algorithm);
        if (k == "description") return str(algoname(pp->algorithm));
        if (k == "length") return num(pp->keylen);
        if (k == "master") return boolean(!pp->empty_master);
        if (k == "noaccessible") return boolean(!(perm & 512));
        if (k == "noannots") return boolean(!(perm & 32));
        if (k == "noassemble") return boolean(!(perm & 1024));
        if (k == "nocopy") return boolean(!(perm & 16));
        if (k == "noforms") return boolean(!(perm & 256));
        if (k == "nohiresprint") return boolean(!(perm & 2048));
        if (k == "nomodify") return boolean(!(perm & 8));
        if (k == "noprint") return boolean(!(perm & 4));
        if (k == "plainmetadata") return boolean(pp->plainmeta);
        if (k == "user") return boolean(!pp->empty_user);
        return -1;
    }
    if (!min) {
        if (p == "pdfa") return str(conformance(q, [&] { return pdfa_text(jov_src_get_pdfa(j)); }));
        if (p == "pdfx") return str(conformance(q, [&] { return jov_src_get_pdfx(j); }));
        if (p == "pdfe") return str(conformance(q, [&] { return jov_src_get_pdfe(j); }));
    }
    return -1;
}

// Evaluates "objects" with an optional index and remainder. The bare word gives an array whose
// length is the object count from the document properties.
bool qorm_eval_objects(jov_qorm *q, qorm_query *e, const char *rest)
{
    jov *j = q->j;
    if (*rest == 0) {
        qorm_set_pso_props(e, qorm_t_array, q->props->objcount);
        return true;
    }
    const char *after;
    int n = qorm_get_idx(e, rest, &after);
    // Object numbers from qid_first onwards map to locations kept in qids instead of going through
    // the object lookup. With qid_first 100 and three entries, 101 uses qids[1] and 103 is an
    // ordinary lookup again.
    if (q->qid_first >= 0 && n >= q->qid_first && n - q->qid_first < (int) q->qids.size())
        jov_src_set_loc(j, &q->qids[(size_t) (n - q->qid_first)]);
    else if (!jov_src_goto_obj(j, n))
        return qorm_none(e);
    if (*after == 0)
        return jov_src_ctok(j) == jov_tok_null ? qorm_none(e) : qorm_at(e);
    if (*after == '/')
        return qorm_nav(e, after + 1);
    if (*after == '[')
        return qorm_nav(e, after);
    return qorm_none(e);
}

// Resolves "pages" and everything below it: first the page index, then either a numeric entry, a
// computed key, an inheritable attribute or a resource list. What none of these claims is looked
// up in the page dictionary itself.
bool qorm_eval_pages(jov_qorm *q, qorm_query *e, const char *rest)
{
    jov *j = q->j;
    if (*rest == 0) {
        qorm_set_pso_props(e, qorm_t_array, jov_page_count(j));
        return true;
    }
    const char *after;
    int n = qorm_get_idx(e, rest, &after);
    if (n >= q->props->pagecount)
        return qorm_none(e);
    // Paths count pages from 0, jov_get_page from 1.
    jov_pg *pg = jov_get_page(j, n + 1);
    if (pg == nullptr)
        return qorm_none(e);
    if (*after == 0) {
        jov_src_goto_obj(j, pg->objid);
        return qorm_at(e);
    }
    if (*after == '[') {
        const char *a2;
        int i = qorm_get_idx(e, after, &a2);
        unsigned inh = pg->inherited & PG_INHERITABLE;
        // The inherited attributes come first in the numbering, then the page's own entries. If
        // MediaBox and Rotate are inherited, index 0 is MediaBox, 1 is Rotate and 2 is entry 0 of
        // the page dictionary.
        int ninh = __builtin_popcount(inh);
        if (i < ninh) {
            int which = -1;
            // seen counts just the attributes whose bit is set. Since i is below the number of set
            // bits, a match is found as long as PG_INHERITABLE covers no bits beyond those in
            // inh_bits.
            for (int b = 0, seen = 0; b < 4; b++)
                if (inh & (1u << inh_bits[b]) && seen++ == i) {
                    which = b;
                    break;
                }
            if (std::strcmp(a2, ".key") == 0) {
                qorm_set_pseudo(e, qorm_t_name, 0, inh_names[which]);
                return true;
            }
            if (std::strncmp(a2, ".val", 4) == 0)
                a2 += 4;
            // Rotate is answered as a computed number, so nothing may follow it; the other three
            // are navigated at the ancestor that holds them.
            if (which == 3) {
                if (*a2 != 0)
                    return qorm_none(e);
                qorm_set_pseudo(e, qorm_t_number, jov_pg_get_Rotate(pg), nullptr);
                return true;
            }
            if (!goto_inherited(j, pg->objid, inh_names[which]))
                return qorm_none(e);
            return qorm_get_restpath(e, a2) == 1;
        }
        jov_src_goto_obj(j, pg->objid);
        bool iskey = std::strncmp(a2, ".key", 4) == 0;
        if (!qorm_search_dict_n(e, i - ninh, a2, &a2))
            return false;
        if (iskey)
            return *a2 == 0 ? true : qorm_none(e);
        int r = qorm_get_restpath(e, a2);
        return r == 1 ? true : qorm_none(e);
    }
    if (*after != '/')
        return qorm_none(e);
    const char *name = after + 1;
    const char *end = name;
    while (*end != 0 && *end != '/' && *end != '[')
        end++;
    std::string key(name, (size_t) (end - name));
    // A slash is dropped but a bracket is kept, because qorm_nav takes "Font/F1" without a leading
    // slash and "[2]" with its bracket.
    const char *prest = *end == '/' ? end + 1 : end;
    /* own or inherited boxes and resources, the remainder navigated from them */
    if (key == "CropBox" || key == "MediaBox" || key == "Resources") {
        if (!goto_inherited(j, pg->objid, key.c_str()))
            return qorm_none(e);
        return *prest == 0 ? qorm_at(e) : qorm_nav(e, prest);
    }
    if (key == "Rotate") {
        if (*end != 0)
            return qorm_none(e);
        qorm_set_pseudo(e, qorm_t_number, jov_pg_get_Rotate(pg), nullptr);
        return true;
    }
    if (key == "blocks") return page_blocks(q, e, pg, end);
    if (key == "contents" && *end == 0) {
        e->type = qorm_t_contents;
        e->pseudo = true;
        e->contents = pg->contents_loc;
        return true;
    }
    if (key == "isempty" && *end == 0) {
        qorm_set_pseudo(e, qorm_t_boolean, page_isempty(q, pg, n) ? 1 : 0, nullptr);
        return true;
    }
    if (key == "label" && *end == 0) {
        qorm_set_pseudo(e, qorm_t_string, 0, page_label(q, n));
        return true;
    }
    if (key == "width" && *end == 0) {
        qorm_set_pseudo(e, qorm_t_number, pg->width, nullptr);
        return true;
    }
    if (key == "height" && *end == 0) {
        qorm_set_pseudo(e, qorm_t_number, pg->height, nullptr);
        return true;
    }
    if (key == "annots") return page_annots(q, e, pg, end);
    int kind = qorm_res_lookup(key.c_str());
    // The lookup just tests how the text begins, so the full name is compared too; a longer key
    // that starts with a resource word must not be taken for it.
    if (kind >= 0 && key == qorm_res_names[kind]) {
        qorm_get_pg_hlres(q, e, end, kind, n);
        return true;
    }
    // These names with a remainder, such as width/x, have no answer. Without this test they would
    // be searched for in the page dictionary.
    if (key == "contents" || key == "isempty" || key == "label" || key == "width" ||
        key == "height")
        return qorm_none(e);
    jov_src_goto_obj(j, pg->objid);
    return qorm_nav(e, after + 1);
}
