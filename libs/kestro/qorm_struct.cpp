/* Document structures as pseudo arrays of the object query: the name
 * trees under /Root/Names, the outline, the form fields with their full
 * names, article threads with their beads, and destination pages.  Every
 * walk refuses a structure that leads back into itself. */
#include <cstring>
#include <set>

#include "jov_page.h"
#include "pc_util.h"
#include "qorm.h"

namespace {

// The position in this table is also the index into the query's cursors, and position 2 is tested
// by number for destpage, so a new entry must not shift the existing ones. The six characters
// before the tree's own name are skipped to form its path under /Root/Names/.
const char *nt_psos[QORM_N_NAMETREES] = {
    "names/AP",   "names/AlternatePresentations", "names/Dests", "names/EmbeddedFiles",
    "names/IDS",  "names/JavaScript",             "names/Pages", "names/Renditions",
    "names/Templates", "names/URLS"};

/* the deepest structure a walk enters */
const int max_depth = 256;

// A name's position here is its bit number in a field's entries and inherited masks, and the case
// number in init_field, so MaxLen is bit 9 and V is bit 19.
const char *ff_names[] = {"AA",  "DA",   "DS", "DV", "FT", "Ff", "I",  "Kids", "Lock", "MaxLen",
                          "Opt", "Parent", "Q", "RV", "SV", "T", "TI", "TM",  "TU",  "V"};
// These are the bits of DA, DV, FT, Ff, MaxLen, Opt, Q and V in ff_names. Reordering that table
// means recomputing this mask.
const unsigned ff_inheritable = (1u << 1) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 9) |
                                (1u << 10) | (1u << 12) | (1u << 19);
// A field's ft is an index into this table, so 0 means Btn and 3 means Tx; a negative ft stands
// for no known type.
const char *ftnames[] = {"Btn", "Ch", "Sig", "Tx"};

[[noreturn]] void broken(jov *j) { JOV_FORMAT_ERROR(j, QORM_MODULE); }

/* a value at the source that must be a reference; its object number */
int ref_at(jov *j)
{
    if (jov_src_ctok(j) != jov_tok_ref)
        jov_tokexp(j, jov_tok_ref);
    return (int) jov_src_off_t_val(j);
}

// The string is built from pointer and length, so a zero byte inside a key does not cut it short
// when keys are compared.
std::string native_at(jov *j)
{
    int len = 0;
    const char *t = jov_src_sval_native(j, &len);
    return std::string(t, (size_t) len);
}

/* ------------------------------ name trees ---------------------------- */

/* indirect nodes met twice are a cycle */
void enter_node(jov *j, std::set<int> &seen)
{
    int id = jov_src_curr_id2(j);
    if (id > 0 && !seen.insert(id).second)
        broken(j);
}

// Counts the key and value pairs below the node at the source by adding up its leaves. A node that
// has Names is taken as a leaf and its Kids are ignored; a node with neither adds 0.
int nt_length(jov *j, std::set<int> &seen, int depth)
{
    if (depth > max_depth)
        broken(j);
    enter_node(j, seen);
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    // The dictionary search moves the source, so the start of the node is kept for the second
    // search, for Kids.
    jov_fileloc node;
    jov_src_get_loc(j, &node);
    if (jov_src_search_dict(j, "Names")) {
        if (jov_src_ctok(j) != jov_tok_arr_begin)
            jov_tokexp(j, jov_tok_arr_begin);
        jov_src_ntok(j);
        int n = 0;
        // Each turn passes one key and one value: four elements give 2, while three elements end
        // after a key and are a format error.
        while (!jov_src_end_arr(j)) {
            jov_src_skip_obj(j, nullptr);
            if (jov_src_end_arr(j))
                broken(j);
            jov_src_skip_obj(j, nullptr);
            n++;
        }
        return n;
    }
    jov_src_set_loc(j, &node);
    if (!jov_src_search_dict(j, "Kids"))
        return 0;
    if (jov_src_ctok(j) != jov_tok_arr_begin)
        jov_tokexp(j, jov_tok_arr_begin);
    jov_src_ntok(j);
    int n = 0;
    while (!jov_src_end_arr(j)) {
        // The recursion leaves the source somewhere inside the kid, so the place behind the kid in
        // this array is saved first and restored afterwards.
        jov_fileloc after;
        jov_src_deref(j, &after);
        if (jov_src_ctok(j) != jov_tok_null)
            n += nt_length(j, seen, depth + 1);
        jov_src_set_loc(j, &after);
    }
    return n;
}

/* the value of key, the source standing on it; false when absent */
bool nt_search(jov *j, const std::string &key, std::set<int> &seen, int depth)
{
    if (depth > max_depth)
        broken(j);
    enter_node(j, seen);
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    jov_fileloc node;
    jov_src_get_loc(j, &node);
    // Limits serve to skip a subtree early. With limits (b) and (f), the key a fails the first
    // test and g the second, while b and f themselves pass. Missing limits or limits that are not
    // strings exclude nothing.
    if (jov_src_search_dict(j, "Limits") && jov_src_ctok(j) == jov_tok_arr_begin) {
        jov_fileloc lim;
        jov_src_get_loc(j, &lim);
        if (jov_src_search_arr(j, 0) && jov_src_ctok(j) == jov_tok_string && key < native_at(j))
            return false;
        jov_src_set_loc(j, &lim);
        if (jov_src_search_arr(j, 1) && jov_src_ctok(j) == jov_tok_string && key > native_at(j))
            return false;
    }
    jov_src_set_loc(j, &node);
    // Kids are tried before Names here, the reverse of nt_length and nt_walk, so a node holding
    // both is searched through its kids alone.
    if (jov_src_search_dict(j, "Kids")) {
        if (jov_src_ctok(j) != jov_tok_arr_begin)
            jov_tokexp(j, jov_tok_arr_begin);
        jov_src_ntok(j);
        while (!jov_src_end_arr(j)) {
            jov_fileloc after;
            jov_src_deref(j, &after);
            if (jov_src_ctok(j) != jov_tok_null && nt_search(j, key, seen, depth + 1))
                return true;
            // A kid without the key does not end the search; the next sibling is tried until the
            // array runs out.
            jov_src_set_loc(j, &after);
        }
        return false;
    }
    jov_src_set_loc(j, &node);
    if (!jov_src_search_dict(j, "Names") || jov_src_ctok(j) != jov_tok_arr_begin)
        broken(j);
    jov_src_ntok(j);
    while (!jov_src_end_arr(j)) {
        jov_src_follow(j);
        std::string k = jov_src_ctok(j) == jov_tok_string ? native_at(j) : std::string();
        jov_src_skip_obj(j, nullptr);
        if (jov_src_end_arr(j))
            broken(j);
        if (k == key) {
            jov_src_follow(j);
            // An entry whose value is null is reported as absent, although nt_length has counted
            // it.
            return jov_src_ctok(j) != jov_tok_null;
        }
        // Keys in a leaf are expected in ascending order, so the first greater key proves that the
        // wanted one is missing. An unsorted leaf can therefore hide an entry from lookup by name.
        if (k > key)
            return false;
        jov_src_skip_obj(j, nullptr);
    }
    return false;
}

/* descends from the node at the source (or climbs when descend is false)
 * to the next leaf entry; false at the end of the tree */
bool nt_walk(jov *j, qorm_nt_cursor &c, std::set<int> &seen, bool descend)
{
    for (int64_t steps = 0;; steps++) {
        // The set knows just the indirect nodes entered during the current query, so the number of
        // turns is bounded too, in proportion to the document: with 100 objects the walk is given
        // up after 1424 steps.
        if (steps > 4 * (int64_t) jov_src_objcount(j) + 1024)
            broken(j);
        if (descend) {
            enter_node(j, seen);
            if ((int) c.stack.size() > max_depth || jov_src_ctok(j) != jov_tok_dict_begin)
                broken(j);
            jov_fileloc node;
            jov_src_get_loc(j, &node);
            if (jov_src_search_dict(j, "Names")) {
                if (jov_src_ctok(j) != jov_tok_arr_begin)
                    jov_tokexp(j, jov_tok_arr_begin);
                jov_src_ntok(j);
                if (!jov_src_end_arr(j)) {
                    jov_src_get_loc(j, &c.entry);
                    return true;
                }
                // An empty leaf has no entry to stop at, so the walk climbs and goes on with the
                // next sibling.
                descend = false;
                continue;
            }
            jov_src_set_loc(j, &node);
            if (!jov_src_search_dict(j, "Kids") || jov_src_ctok(j) != jov_tok_arr_begin)
                broken(j);
            jov_src_ntok(j);
            if (jov_src_end_arr(j)) {
                descend = false;
                continue;
            }
        } else {
            // The root pushes nothing on the stack, so an empty stack means that the root's own
            // content is used up.
            if (c.stack.empty())
                return false;
            jov_fileloc loc = c.stack.back();
            c.stack.pop_back();
            jov_src_set_loc(j, &loc);
            if (jov_src_end_arr(j))
                continue;
        }
        /* the source is on a kid in a Kids array */
        jov_fileloc after;
        jov_src_deref(j, &after);
        c.stack.push_back(after);
        // The place behind the null kid is already on the stack, so climbing at once pops it and
        // moves on to the next sibling.
        if (jov_src_ctok(j) == jov_tok_null) {
            descend = false;
            continue;
        }
        descend = true;
    }
}

/* the next entry after the cursor's one */
bool nt_advance(jov *j, qorm_nt_cursor &c, std::set<int> &seen)
{
    jov_src_set_loc(j, &c.entry);
    jov_src_skip_obj(j, nullptr);
    if (jov_src_end_arr(j))
        broken(j);
    jov_src_skip_obj(j, nullptr);
    if (!jov_src_end_arr(j)) {
        jov_src_get_loc(j, &c.entry);
        return true;
    }
    return nt_walk(j, c, seen, false);
}

/* explicit destination at the source: its page, -1 none */
int dest_page2(jov *j)
{
    jov_src_follow(j);
    if (jov_src_ctok(j) == jov_tok_dict_begin && !jov_src_search_dict(j, "D"))
        return -1;
    if (jov_src_ctok(j) != jov_tok_arr_begin)
        return -1;
    jov_src_ntok(j);
    if (jov_src_ctok(j) != jov_tok_ref)
        return -1;
    return jov_pg_oid2num(j, (int) jov_src_off_t_val(j));
}

/* destination value at the source: its page, -1 none */
int dest_page1(jov_qorm *q)
{
    jov *j = q->j;
    jov_src_follow(j);
    int k = jov_src_ctok(j);
    if (k == jov_tok_name) {
        // The name is fetched before the source moves to the root, because afterwards the source
        // no longer stands on it.
        std::string name = jov_src_text(j);
        jov_src_go_root(j);
        jov_src_follow(j);
        if (!jov_src_search_dict(j, "Dests") || jov_src_ctok(j) != jov_tok_dict_begin ||
            !jov_src_search_dict(j, name.c_str()))
            return -1;
        return dest_page2(j);
    }
    if (k == jov_tok_string) {
        std::string key = native_at(j);
        if (!jov_src_goto_path(j, "/Root/Names/Dests") || jov_src_ctok(j) != jov_tok_dict_begin)
            return -1;
        std::set<int> seen;
        if (!nt_search(j, key, seen, 0))
            return -1;
        return dest_page2(j);
    }
    if (k == jov_tok_arr_begin) {
        jov_src_ntok(j);
        if (jov_src_ctok(j) != jov_tok_ref)
            return -1;
        return jov_pg_oid2num(j, (int) jov_src_off_t_val(j));
    }
    return -1;
}

// Handles what follows the tree's name: nothing gives the entry count, /key searches by name, and
// [i] goes by position, optionally with .key or .val. For names/Dests/chap1/destpage the key is
// chap1, and the remaining /destpage is answered by dest_page2.
bool eval_nametree(jov_qorm *q, qorm_query *e, int t, const char *rest)
{
    jov *j = q->j;
    qorm_nt_cursor &c = q->nt[t];
    if (c.count < 0) {
        // A count below zero means not yet measured. It becomes 0 before the tree is looked for,
        // so an absent tree is not searched for again by later queries.
        c.count = 0;
        std::string path = std::string("/Root/Names/") + (nt_psos[t] + 6);
        if (jov_src_goto_path(j, path.c_str()) && jov_src_ctok(j) == jov_tok_dict_begin) {
            jov_src_get_loc(j, &c.root);
            std::set<int> seen;
            c.count = nt_length(j, seen, 0);
        }
    }
    if (*rest == 0) {
        qorm_set_pso_props(e, qorm_t_dict, c.count);
        return true;
    }
    if (c.count == 0)
        return qorm_none(e);
    const char *after;
    if (*rest == '/') {
        const char *k = rest + 1;
        const char *end = k;
        // The key ends at the next slash or bracket, so an entry whose key contains one of these
        // can be reached by index but not by name.
        while (*end != 0 && *end != '/' && *end != '[')
            end++;
        jov_src_set_loc(j, &c.root);
        std::set<int> seen;
        if (!nt_search(j, std::string(k, (size_t) (end - k)), seen, 0))
            return qorm_none(e);
        after = end;
    } else if (*rest == '[') {
        int i = qorm_get_idx(e, rest, &after);
        bool key = false;
        if (*after == '.') {
            if (std::strncmp(after + 1, "key", 3) == 0)
                key = true;
            else if (std::strncmp(after + 1, "val", 3) != 0)
                pdc_error(q->pdc, 4514, pdc_errprintf(q->pdc, "%.*s", 4096, e->path), nullptr,
                          nullptr, nullptr);
            // Steps over the dot and three letters, so the rest of the path begins right behind
            // .key or .val.
            after += 4;
        }
        if (i >= c.count)
            return qorm_none(e);
        std::set<int> seen;
        // The cursor moves forward only. Asking for entry 5 after entry 3 advances twice, but
        // asking for 3 after 5 starts again at the root, so reading in ascending order is much
        // cheaper.
        if (c.index < 0 || i < c.index) {
            c.stack.clear();
            // The index stays invalid until nt_walk has found the first leaf entry; a failed start
            // thus forces a new one next time.
            c.index = -1;
            jov_src_set_loc(j, &c.root);
            if (!nt_walk(j, c, seen, true))
                return qorm_none(e);
            c.index = 0;
        }
        while (c.index < i) {
            if (!nt_advance(j, c, seen))
                return qorm_none(e);
            c.index++;
        }
        jov_src_set_loc(j, &c.entry);
        if (!key) {
            jov_src_skip_obj(j, nullptr);
            jov_src_follow(j);
            if (jov_src_ctok(j) == jov_tok_null)
                return qorm_none(e);
        }
    } else {
        return qorm_none(e);
    }
    int r = qorm_get_restpath(e, after);
    // A result of 2 marks a pseudo name at the end of the path, which the caller must answer from
    // its own data. The source must still stand on the value here, since dest_page2 reads from it.
    if (r == 2) {
        if (t == 2 && std::strcmp(after + 1, "destpage") == 0) {
            qorm_set_pseudo(e, qorm_t_number, dest_page2(j), nullptr);
            return true;
        }
        return qorm_none(e);
    }
    return r == 1;
}

/* ------------------------------- outline ------------------------------ */

/* one step of the depth-first walk; false at its end */
bool bm_next(jov_qorm *q)
{
    jov *j = q->j;
    if (!jov_src_goto_obj(j, q->bm_curr) || jov_src_ctok(j) != jov_tok_dict_begin)
        broken(j);
    jov_fileloc item;
    jov_src_get_loc(j, &item);
    // The raw search leaves the reference itself at the source instead of its target, which ref_at
    // needs to get the object number.
    if (jov_src_search_dict_raw(j, "First")) {
        q->bm_curr = ref_at(j);
        q->bm_level++;
        q->bm_index++;
        return true;
    }
    int node = q->bm_curr;
    // The bound on climbing ends a chain of Parent entries that leads back into itself.
    for (int climb = 0; climb <= max_depth; climb++) {
        jov_src_set_loc(j, &item);
        if (jov_src_search_dict_raw(j, "Next")) {
            q->bm_curr = ref_at(j);
            q->bm_index++;
            return true;
        }
        jov_src_set_loc(j, &item);
        // The outline root has no Parent, so the walk ends there. By then the level has been
        // lowered once more for the root, which is why the counting pass must rewind the state
        // after the last item.
        if (!jov_src_search_dict_raw(j, "Parent"))
            return false;
        node = ref_at(j);
        q->bm_level--;
        if (!jov_src_goto_obj(j, node) || jov_src_ctok(j) != jov_tok_dict_begin)
            broken(j);
        jov_src_get_loc(j, &item);
    }
    broken(j);
}

bool eval_bookmarks(jov_qorm *q, qorm_query *e, const char *rest)
{
    jov *j = q->j;
    if (q->bm_count < 0) {
        q->bm_count = 0;
        if (jov_src_goto_path(j, "/Root/Outlines") && jov_src_ctok(j) == jov_tok_dict_begin &&
            jov_src_search_dict_raw(j, "First")) {
            q->bm_first = q->bm_curr = ref_at(j);
            q->bm_level = q->bm_index = 0;
            std::set<int> seen;
            int n = 0;
            // The whole outline is walked once to count it, and an item met twice is refused.
            // Later moves repeat this same path up to an index below the count, so they carry no
            // set of their own.
            do {
                if (!seen.insert(q->bm_curr).second)
                    broken(j);
                n++;
                q->bm_count = n;
            } while (bm_next(q));
            q->bm_curr = q->bm_first;
            q->bm_level = q->bm_index = 0;
        }
    }
    if (*rest == 0) {
        qorm_set_pso_props(e, qorm_t_array, q->bm_count);
        return true;
    }
    const char *after;
    int i = qorm_get_idx(e, rest, &after);
    if (i >= q->bm_count)
        return qorm_none(e);
    // Items can be reached in forward direction only; an earlier index restarts at the first item,
    // and a later one continues from the current item.
    if (i < q->bm_index) {
        q->bm_curr = q->bm_first;
        q->bm_level = q->bm_index = 0;
    }
    while (q->bm_index < i)
        if (!bm_next(q))
            return qorm_none(e);
    if (!jov_src_goto_obj(j, q->bm_curr))
        return qorm_none(e);
    // This is decided before the rest of the path is resolved and applies to the exact path
    // /Title; a longer path behind it does not match.
    if (std::strcmp(after, "/Title") == 0)
        e->copy_allowed = true;
    int r = qorm_get_restpath(e, after);
    if (r == 2) {
        if (std::strcmp(after + 1, "level") == 0) {
            qorm_set_pseudo(e, qorm_t_number, q->bm_level, nullptr);
            return true;
        }
        if (std::strcmp(after + 1, "destpage") == 0) {
            qorm_set_pseudo(e, qorm_t_number, qorm_get_dest_page(q), nullptr);
            return true;
        }
        return qorm_none(e);
    }
    return r == 1;
}

/* -------------------------------- fields ------------------------------ */

void init_field(jov_qorm *q, qorm_field &f, const qorm_field *parent)
{
    jov *j = q->j;
    if (parent != nullptr) {
        f.ft = parent->ft;
        f.ff = parent->ff;
        f.v = parent->v;
        f.dv = parent->dv;
        f.da = parent->da;
        f.opt = parent->opt;
        f.q = parent->q;
        f.maxlen = parent->maxlen;
        // If the parent has FT, T and V, the child starts with FT and V, as T is not inheritable.
        // If the child then has its own V, that bit leaves the inherited mask and ninherited
        // becomes 1.
        f.entries = f.inherited = parent->entries & ff_inheritable;
    }
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    int k = jov_src_ntok(j);
    while (k != jov_tok_dict_end) {
        if (k != jov_tok_name)
            jov_tokexp(j, jov_tok_name);
        int bit = pdc_name2idx(ff_names, 20, jov_src_sval(j));
        jov_src_ntok(j);
        jov_fileloc vloc;
        // The location is taken before a reference is followed. It serves later queries as the
        // place of the value, and it brings the source back into this dictionary so that the loop
        // can go on to the next key.
        jov_src_get_loc(j, &vloc);
        jov_src_follow(j);
        // A null value counts as absent, so it does not override an inherited one.
        if (jov_src_ctok(j) != jov_tok_null && bit >= 0) {
            f.entries |= 1u << bit;
            f.inherited &= ~(1u << bit);
            auto integer = [&] {
                if (jov_src_ctok(j) != jov_tok_int)
                    jov_tokexp(j, jov_tok_int);
                return jov_src_ival(j);
            };
            switch (bit) {
            case 1: f.da = vloc; break;
            case 3: f.dv = vloc; break;
            case 19: f.v = vloc; break;
            case 10: f.opt = vloc; break;
            case 5: f.ff = integer(); break;
            case 12: f.q = integer(); break;
            case 9: f.maxlen = integer(); break;
            case 4: {
                if (jov_src_ctok(j) != jov_tok_name)
                    jov_tokexp(j, jov_tok_name);
                // A type name not in the table leaves ft as it was, that is, at the inherited
                // value if there is one.
                for (int t = 0; t < 4; t++)
                    if (jov_src_text(j) == ftnames[t])
                        f.ft = t;
                break;
            }
            case 7: {
                if (jov_src_ctok(j) != jov_tok_arr_begin)
                    jov_tokexp(j, jov_tok_arr_begin);
                jov_src_ntok(j);
                // The number of kids decides in ff_scan whether widgets without a name get records
                // of their own.
                f.nkids = 0;
                while (!jov_src_end_arr(j)) {
                    ref_at(j);
                    f.nkids++;
                    jov_src_ntok(j);
                }
                break;
            }
            default: break;
            }
        }
        jov_src_set_loc(j, &vloc);
        jov_src_skip_obj(j, nullptr);
        k = jov_src_ctok(j);
    }
    if (f.ft != 0) {
        jov_src_loc_reset(&f.opt);
        f.entries &= ~(1u << 10);
        f.inherited &= ~(1u << 10);
    }
    f.ninherited = __builtin_popcount(f.inherited);
}

// Appends the field and its descendants in depth-first order, so a parent always has a lower index
// than its kids and its record is ready when init_field reads it. Parents are passed as indexes
// since push_back can move the records.
void ff_scan(jov_qorm *q, int objnum, int level, int parent, std::set<int> &seen)
{
    jov *j = q->j;
    if (level > max_depth || !seen.insert(objnum).second)
        broken(j);
    if (!jov_src_goto_obj(j, objnum) || jov_src_ctok(j) != jov_tok_dict_begin)
        return;
    jov_fileloc dict;
    jov_src_get_loc(j, &dict);
    bool has_t = jov_src_search_dict(j, "T") != 0;
    qorm_field f;
    f.objnum = objnum;
    f.level = level;
    f.parent = parent;
    f.has_t = has_t;
    if (has_t) {
        if (jov_src_ctok(j) == jov_tok_string)
            f.name = native_at(j);
    } else {
        if (parent < 0)
            broken(j);
        qorm_field &p = q->fields[(size_t) parent];
        // A single kid without T gets no record and is represented by its parent. With several,
        // each is named by a running number: three widgets of color become color#0, color#1 and
        // color#2.
        if (p.nkids <= 1)
            return;
        f.name = std::to_string(p.widgets++);
    }
    jov_src_set_loc(j, &dict);
    init_field(q, f, parent >= 0 ? &q->fields[(size_t) parent] : nullptr);
    q->fields.push_back(f);
    if (!has_t)
        return;
    int me = (int) q->fields.size() - 1;
    jov_src_set_loc(j, &dict);
    if (!jov_src_search_dict(j, "Kids") || jov_src_ctok(j) != jov_tok_arr_begin)
        return;
    // The kids are collected before the recursion, which moves the source away from this array.
    std::vector<int> kids;
    jov_src_ntok(j);
    while (!jov_src_end_arr(j)) {
        if (jov_src_ctok(j) == jov_tok_ref)
            kids.push_back((int) jov_src_off_t_val(j));
        jov_src_skip_obj(j, nullptr);
    }
    for (int k : kids)
        ff_scan(q, k, level + 1, me, seen);
}

// Builds the name from the parent's full name and stores it, so each record is joined once. A dot
// precedes a named field and # a numbered widget. The recursion goes to lower indexes and ends at
// a top level field.
const std::string &ff_fullname(jov_qorm *q, int i)
{
    qorm_field &f = q->fields[(size_t) i];
    if (!f.fullname_done) {
        if (f.parent < 0)
            f.fullname = f.name;
        else
            f.fullname = ff_fullname(q, f.parent) + (f.has_t ? "." : "#") + f.name;
        f.fullname_done = true;
    }
    return f.fullname;
}

bool eval_fields(jov_qorm *q, qorm_query *e, const char *rest)
{
    jov *j = q->j;
    if (!q->fields_built) {
        // The flag is set before the scan, so a document without form fields is not searched
        // again.
        q->fields_built = true;
        if (jov_src_goto_path(j, "/Root/AcroForm/Fields") && jov_src_ctok(j) == jov_tok_arr_begin) {
            std::vector<int> top;
            jov_src_ntok(j);
            while (!jov_src_end_arr(j)) {
                if (jov_src_ctok(j) == jov_tok_ref)
                    top.push_back((int) jov_src_off_t_val(j));
                jov_src_skip_obj(j, nullptr);
            }
            std::set<int> seen;
            for (int id : top)
                ff_scan(q, id, 0, -1, seen);
        }
    }
    if (*rest == 0) {
        qorm_set_pso_props(e, qorm_t_array, (double) q->fields.size());
        return true;
    }
    const char *after;
    int i = qorm_get_idx(e, rest, &after);
    if (i >= (int) q->fields.size())
        return qorm_none(e);
    qorm_field &f = q->fields[(size_t) i];
    jov_src_goto_obj(j, f.objnum);
    if (*after == 0)
        return qorm_at(e);
    if (*after == '[')
        return qorm_nav(e, after);
    if (*after != '/')
        return qorm_none(e);
    const char *name = after + 1;
    const char *end = name;
    while (*end != 0 && *end != '/' && *end != '[')
        end++;
    std::string key(name, (size_t) (end - name));
    // These numbers have nothing below them, so any further path gives no result.
    auto whole = [&](double v) {
        if (*end != 0)
            return qorm_none(e);
        qorm_set_pseudo(e, qorm_t_number, v, nullptr);
        return true;
    };
    if (key == "FT") {
        if (f.ft < 0 || *end != 0)
            return qorm_none(e);
        qorm_set_pseudo(e, qorm_t_name, 0, ftnames[f.ft]);
        return true;
    }
    if (key == "Ff") return whole(f.ff);
    if (key == "Q") return whole(f.q);
    if (key == "MaxLen") return whole(f.maxlen);
    if (key == "level") return whole(f.level);
    // These are read from the recorded location, which may lie in an ancestor's dictionary;
    // navigating the field's own dictionary would miss inherited values.
    if (key == "V" || key == "DV" || key == "DA" || key == "Opt") {
        const jov_fileloc &loc = key == "V" ? f.v : key == "DV" ? f.dv : key == "DA" ? f.da : f.opt;
        if (!jov_src_loc_valid(&loc))
            return qorm_none(e);
        jov_src_set_loc(j, &loc);
        jov_src_follow(j);
        // A slash is dropped but a bracket is kept: V/x continues with x, and Opt[0] with [0].
        const char *r = *end == '/' ? end + 1 : end;
        return *r == 0 ? qorm_at(e) : qorm_nav(e, r);
    }
    if (key == "fullname") {
        if (*end != 0)
            return qorm_none(e);
        qorm_set_pseudo(e, qorm_t_string, 0, ff_fullname(q, i).c_str());
        return true;
    }
    // Lower case names are reserved for pseudo values, so an unknown one gives no result instead
    // of being looked up in the dictionary.
    if (!key.empty() && key[0] >= 'a' && key[0] <= 'z')
        return qorm_none(e);
    return qorm_nav(e, name);
}

/* ------------------------------- articles ----------------------------- */

bool eval_articles(jov_qorm *q, qorm_query *e, const char *rest)
{
    jov *j = q->j;
    if (!q->articles_built) {
        q->articles_built = true;
        if (jov_src_goto_path(j, "/Root/Threads") && jov_src_ctok(j) == jov_tok_arr_begin) {
            // The references are gathered first because following the beads moves the source out
            // of the Threads array.
            std::vector<int> threads;
            jov_src_ntok(j);
            while (!jov_src_end_arr(j)) {
                threads.push_back(ref_at(j));
                jov_src_ntok(j);
            }
            for (int t : threads) {
                // The record is added before the thread is checked, so article indexes match the
                // positions in Threads; a thread without F stays as an article with no beads.
                q->articles.emplace_back();
                qorm_article &a = q->articles.back();
                a.objnum = t;
                if (!jov_src_goto_obj(j, t) || jov_src_ctok(j) != jov_tok_dict_begin ||
                    !jov_src_search_dict_raw(j, "F"))
                    continue;
                int first = ref_at(j), bead = first;
                std::set<int> seen;
                for (;;) {
                    // The beads form a ring that must close at its first bead. The chain 10, 11,
                    // 12, 10 gives three beads, while 10, 11, 12, 11 returns to another bead and
                    // is refused.
                    if (!seen.insert(bead).second)
                        broken(j);
                    if (!jov_src_goto_obj(j, bead) || jov_src_ctok(j) != jov_tok_dict_begin)
                        broken(j);
                    jov_fileloc d;
                    jov_src_get_loc(j, &d);
                    if (!jov_src_search_dict_raw(j, "P"))
                        jov_error(j, 4366, "P", "bead");
                    int page = ref_at(j);
                    jov_src_set_loc(j, &d);
                    if (!jov_src_search_dict_raw(j, "N"))
                        jov_error(j, 4366, "N", "bead");
                    int next = ref_at(j);
                    a.beads.push_back({bead, jov_pg_oid2num(j, page)});
                    if (next == first)
                        break;
                    bead = next;
                }
            }
        }
    }
    if (*rest == 0) {
        qorm_set_pso_props(e, qorm_t_array, (double) q->articles.size());
        return true;
    }
    const char *after;
    int i = qorm_get_idx(e, rest, &after);
    if (i >= (int) q->articles.size())
        return qorm_none(e);
    const qorm_article &a = q->articles[(size_t) i];
    jov_src_goto_obj(j, a.objnum);
    if (*after == 0)
        return qorm_at(e);
    if (*after == '[')
        return qorm_nav(e, after);
    if (*after != '/')
        return qorm_none(e);
    if (!(after[1] >= 'a' && after[1] <= 'z'))
        return qorm_nav(e, after + 1);
    if (std::strncmp(after + 1, "beads", 5) != 0 ||
        (after[6] != 0 && after[6] != '['))
        return qorm_none(e);
    // Skips the slash and the five letters of beads. For articles[0]/beads[2]/destpage this leaves
    // [2]/destpage, and the answer is the page number stored with bead 2 when the list was built.
    const char *b = after + 6;
    if (*b == 0) {
        qorm_set_pso_props(e, qorm_t_array, (double) a.beads.size());
        return true;
    }
    int m = qorm_get_idx(e, b, &after);
    if (m >= (int) a.beads.size())
        return qorm_none(e);
    const qorm_bead &bd = a.beads[(size_t) m];
    jov_src_goto_obj(j, bd.objnum);
    if (*after == 0)
        return qorm_at(e);
    if (*after == '[')
        return qorm_nav(e, after);
    if (*after != '/')
        return qorm_none(e);
    if (std::strcmp(after + 1, "destpage") == 0) {
        qorm_set_pseudo(e, qorm_t_number, bd.page, nullptr);
        return true;
    }
    if (after[1] >= 'a' && after[1] <= 'z')
        return qorm_none(e);
    return qorm_nav(e, after + 1);
}

}  // namespace

// Expects the source on the object that carries the destination and moves it. Dest takes
// precedence over A: if Dest is present but leads to no page, the result is -1 and the action is
// not tried.
int qorm_get_dest_page(jov_qorm *q)
{
    jov *j = q->j;
    jov_src_follow(j);
    if (jov_src_ctok(j) != jov_tok_dict_begin)
        return -1;
    jov_fileloc d;
    jov_src_get_loc(j, &d);
    if (jov_src_search_dict(j, "Dest"))
        return dest_page1(q);
    jov_src_set_loc(j, &d);
    if (!jov_src_search_dict(j, "A") || jov_src_ctok(j) != jov_tok_dict_begin)
        return -1;
    jov_fileloc a;
    jov_src_get_loc(j, &a);
    // Only a GoTo action is resolved; with any other action type the result is -1.
    if (!jov_src_search_dict(j, "S") || jov_src_ctok(j) != jov_tok_name ||
        jov_src_text(j) != "GoTo")
        return -1;
    jov_src_set_loc(j, &a);
    if (!jov_src_search_dict(j, "D"))
        return -1;
    return dest_page1(q);
}

// The result tells whether the path belongs to one of these structures, not whether a value was
// found. The evaluators' own results are dropped here, as the outcome is recorded in the query.
bool qorm_eval_structs(jov_qorm *q, qorm_query *e, const char *path)
{
    for (int t = 0; t < QORM_N_NAMETREES; t++) {
        size_t n = std::strlen(nt_psos[t]);
        if (std::strncmp(path, nt_psos[t], n) == 0) {
            eval_nametree(q, e, t, path + n);
            return true;
        }
    }
    if (std::strncmp(path, "bookmarks", 9) == 0) {
        eval_bookmarks(q, e, path + 9);
        return true;
    }
    if (std::strncmp(path, "fields", 6) == 0) {
        eval_fields(q, e, path + 6);
        return true;
    }
    if (std::strncmp(path, "articles", 8) == 0) {
        eval_articles(q, e, path + 8);
        return true;
    }
    return false;
}
