/* The page tree of an input document: pages found by number with their
 * inherited attributes and corrected boxes, cached per object; page
 * matrices; /Pages nodes written into an output. */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "jov_copy.h"
#include "jov_page.h"
#include "pc_logging.h"
#include "pc_pdfout.h"
#include "pc_util.h"

#define JOV_MODULE "jov_page"

namespace {

const char *pg_names[] = {"ArtBox", "B", "BleedBox", "Contents", "Count", "CropBox", "Kids",
                          "MediaBox", "Parent", "Resources", "Rotate", "Thumb", "TrimBox",
                          "Type"};
const int pg_names_count = 14;

/* the page tree nests at most this deep */
const int max_tree_depth = 256;

double read_number(jov *j)
{
    double v = 0;
    if (jov_src_ctok(j) == jov_tok_ref) {
        jov_fileloc after;
        jov_src_deref(j, &after);
        if (jov_src_ctok(j) == jov_tok_int || jov_src_ctok(j) == jov_tok_real)
            v = jov_src_rval(j);
        jov_src_set_loc(j, &after);
        return v;
    }
    if (jov_src_ctok(j) == jov_tok_int || jov_src_ctok(j) == jov_tok_real)
        v = jov_src_rval(j);
    jov_src_ntok(j);
    return v;
}

/* Reads the box at the current token; true when it was an array written
 * in place of at most four plain entries, whose next token is current
 * then. */
bool read_box(jov *j, double *box)
{
    bool here = jov_src_ctok(j) == jov_tok_arr_begin;
    jov_src_follow(j);
    if (jov_src_ctok(j) != jov_tok_arr_begin)
        jov_tokexp(j, jov_tok_arr_begin);
    jov_src_ntok(j);
    for (int i = 0; i < 4; i++) {
        box[i] = 0;
        if (jov_src_ctok(j) == jov_tok_arr_end || jov_src_ctok(j) == jov_tok_eof)
            continue;
        if (jov_src_ctok(j) == jov_tok_arr_begin || jov_src_ctok(j) == jov_tok_dict_begin) {
            jov_src_skip_obj(j, nullptr);
            here = false;
            continue;
        }
        box[i] = read_number(j);
    }
    if (!std::isfinite(box[0]) || !std::isfinite(box[1]) || !std::isfinite(box[2]) ||
        !std::isfinite(box[3]))
        box[0] = box[1] = box[2] = box[3] = 0;
    if (box[0] > box[2])
        std::swap(box[0], box[2]);
    if (box[1] > box[3])
        std::swap(box[1], box[3]);
    if (!here || jov_src_ctok(j) != jov_tok_arr_end)
        return false;
    jov_src_ntok(j);
    return true;
}

void correct_box(double *b, const double *m)
{
    double llx = std::max(b[0], m[0]), lly = std::max(b[1], m[1]);
    double urx = std::min(b[2], m[2]), ury = std::min(b[3], m[3]);
    if (urx - llx < 3 || ury - lly < 3) {
        b[0] = m[0];
        b[1] = m[1];
        b[2] = m[0] + 3;
        b[3] = m[1] + 3;
        return;
    }
    b[0] = llx;
    b[1] = lly;
    b[2] = urx;
    b[3] = ury;
}

jov_pg *as_page(jov_cached *c)
{
    if (c == nullptr || (c->kind() != JOV_CACHE_PAGE && c->kind() != JOV_CACHE_PAGES))
        return nullptr;
    return static_cast<jov_pg *>(c);
}

struct walk {
    jov *j;
    std::vector<int> path;   /* nodes being read, for cycles */
};

/* Reads node objid into rec; false: a page other than the wanted one. */
bool read_node(walk &w, jov_pg *rec, int objid, const jov_pg *parent, int n)
{
    jov *j = w.j;
    rec->objid = objid;
    if (parent != nullptr) {
        rec->parent = parent->objid;
        std::memcpy(rec->mediabox, parent->mediabox, sizeof rec->mediabox);
        rec->resources_loc = parent->resources_loc;
        rec->has_crop = parent->has_crop;
        std::memcpy(rec->cropbox, parent->cropbox, sizeof rec->cropbox);
        rec->cropbox_loc = parent->cropbox_loc;
        rec->rotation = parent->rotation;
        unsigned inh = parent->keys & PG_INHERITABLE;
        rec->keys |= inh;
        rec->inherited |= inh;
    }
    if (!jov_src_goto_obj(j, objid) || jov_src_ctok(j) != jov_tok_dict_begin)
        jov_tokexp(j, jov_tok_dict_begin);
    rec->is_page = true;
    int k = jov_src_ntok(j);
    while (k == jov_tok_name) {
        int key = pdc_name2idx(pg_names, pg_names_count, jov_src_sval(j));
        jov_src_ntok(j);
        jov_fileloc vloc;
        jov_src_get_loc(j, &vloc);
        if (jov_src_ctok(j) == jov_tok_null || key < 0 || key == pg_Parent) {
            jov_src_skip_obj(j, nullptr);
            k = jov_src_ctok(j);
            continue;
        }
        bool handled = true;
        bool moved = true;   /* tokens of the value read */
        bool done = false;   /* the value read through, the next key current */
        switch (key) {
        /* a box read through to its end is not read again to get past it */
        /* a MediaBox or CropBox of no area counts as absent: what is
         * inherited holds */
        case pg_MediaBox: {
            double box[4];
            done = read_box(j, box);
            if (box[2] - box[0] > 0 && box[3] - box[1] > 0)
                std::memcpy(rec->mediabox, box, sizeof box);
            else
                handled = false;
            break;
        }
        case pg_CropBox: {
            double box[4];
            done = read_box(j, box);
            if (box[2] - box[0] > 0 && box[3] - box[1] > 0) {
                std::memcpy(rec->cropbox, box, sizeof box);
                rec->has_crop = true;
                rec->cropbox_loc = vloc;
            } else {
                handled = false;
            }
            break;
        }
        case pg_ArtBox: done = read_box(j, rec->artbox); rec->has_art = true; break;
        case pg_BleedBox: done = read_box(j, rec->bleedbox); rec->has_bleed = true; break;
        case pg_TrimBox: done = read_box(j, rec->trimbox); rec->has_trim = true; break;
        case pg_Count:
            rec->count = jov_src_eat_int(j);
            rec->is_page = false;
            break;
        case pg_Kids: {
            jov_src_follow(j);
            if (jov_src_ctok(j) != jov_tok_arr_begin)
                jov_tokexp(j, jov_tok_arr_begin);
            jov_src_ntok(j);
            jov_src_get_loc(j, &rec->kids_loc);
            rec->kids.clear();
            rec->kid_hint = 0;
            rec->kid_hint_pages = 0;
            while (!jov_src_end_arr(j)) {
                int kk = jov_src_ctok(j);
                if (kk == jov_tok_null) {   /* a dangling reference */
                    jov_src_ntok(j);
                    continue;
                }
                if (kk == jov_tok_dict_begin) {   /* a page written in place */
                    jov_fileloc kid;
                    jov_src_get_loc(j, &kid);
                    jov_src_skip_obj(j, nullptr);
                    rec->kids.emplace_back(jov_xref_add_direct(j, &kid), -1);
                    continue;
                }
                if (kk != jov_tok_ref)
                    jov_tokexp(j, jov_tok_ref);
                rec->kids.emplace_back((int) jov_src_off_t_val(j), -1);
                jov_src_ntok(j);
            }
            rec->kids_known = 0;
            rec->is_page = false;
            break;
        }
        case pg_Rotate: {
            double r = read_number(j);
            long v = std::isfinite(r) && std::fabs(r) < 1e9 ? (long) r : 0;
            v %= 360;
            if (v < 0)
                v += 360;
            rec->rotation = v == 90 ? 1 : v == 180 ? 2 : v == 270 ? 3 : 0;
            break;
        }
        case pg_Resources: rec->resources_loc = vloc; moved = false; break;
        case pg_Contents: rec->contents_loc = vloc; moved = false; break;
        case pg_B: rec->beads_loc = vloc; moved = false; break;
        case pg_Thumb: rec->thumb_loc = vloc; moved = false; break;
        case pg_Type: {
            moved = false;
            if (jov_src_ctok(j) != jov_tok_name)
                jov_tokexp(j, jov_tok_name);
            std::string t = jov_src_text(j);
            if (t == "Page") {
                if (n != 1)
                    return false;
            } else if (t == "Pages") {
                rec->is_page = false;
            } else {
                JOV_FORMAT_ERROR(j, JOV_MODULE);
            }
            break;
        }
        default: handled = false; moved = false; break;
        }
        if (handled) {
            rec->keys |= 1u << key;
            rec->inherited &= ~(1u << key);
        }
        if (done) {
            k = jov_src_ctok(j);
            continue;
        }
        /* the value again from its start where reading it went on */
        if (moved)
            jov_src_set_loc(j, &vloc);
        jov_src_skip_obj(j, nullptr);
        k = jov_src_ctok(j);
    }
    if (k != jov_tok_dict_end)
        jov_tokexp(j, jov_tok_dict_end);
    if (rec->is_page) {
        rec->pagesnode = false;
        rec->inherited_count = __builtin_popcount(rec->inherited);
        if (!(rec->keys & (1u << pg_MediaBox))) {
            rec->mediabox[0] = rec->mediabox[1] = 0;
            rec->mediabox[2] = 612;
            rec->mediabox[3] = 792;
        }
        if (rec->has_art) correct_box(rec->artbox, rec->mediabox);
        if (rec->has_crop) correct_box(rec->cropbox, rec->mediabox);
        if (rec->has_bleed) correct_box(rec->bleedbox, rec->mediabox);
        if (rec->has_trim) correct_box(rec->trimbox, rec->mediabox);
        const double *b = rec->has_crop ? rec->cropbox : rec->mediabox;
        rec->width = b[2] - b[0];
        rec->height = b[3] - b[1];
        if (rec->rotation == 1 || rec->rotation == 3)
            std::swap(rec->width, rec->height);
    } else {
        rec->pagesnode = true;
    }
    return true;
}

/* Node objid entered on the walk's path: a node within itself, or one
 * nested too deep, is a format error. */
struct entered {
    walk &w;
    entered(walk &ww, int objid) : w(ww)
    {
        if ((int) w.path.size() >= max_tree_depth ||
            std::find(w.path.begin(), w.path.end(), objid) != w.path.end())
            JOV_FORMAT_ERROR(w.j, JOV_MODULE);
        w.path.push_back(objid);
    }
    ~entered() { w.path.pop_back(); }
};

/* The record of node objid, read under parent where it is not cached;
 * null when reading it for page n found a page other than the wanted one. */
jov_pg *node_record(walk &w, int objid, const jov_pg *parent, int n)
{
    jov *j = w.j;
    jov_pg *rec = as_page(jov_src_get_cache(j, objid));
    if (rec != nullptr && !rec->placeholder)
        return rec;
    jov_pg fresh;
    jov_pg *target = rec != nullptr ? rec : &fresh;
    int pagenum = target->pagenum;
    if (!read_node(w, target, objid, parent, n))
        return nullptr;
    if (rec == nullptr) {
        rec = new jov_pg(fresh);
        jov_src_put_cache(j, objid, rec);
    }
    rec->placeholder = false;
    if (pagenum > 0)
        rec->pagenum = pagenum;
    return rec;
}

jov_pg *get_page(walk &w, int *count, int objid, const jov_pg *parent, int n)
{
    jov *j = w.j;
    entered on_path(w, objid);
    jov_pg *rec = node_record(w, objid, parent, n);
    if (rec == nullptr) {
        *count = 1;
        return nullptr;
    }
    if (rec->is_page) {
        JOV_ASSERT(j, n == 1, JOV_MODULE);
        *count = 1;
        return rec;
    }
    if (!(rec->keys & (1u << pg_Count)) || !(rec->keys & (1u << pg_Kids)))
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    *count = rec->count;
    if (n > rec->count)
        return nullptr;
    size_t i = 0;
    int before = 0;   /* pages in the kids before i */
    if (rec->kid_hint < rec->kids.size() && n > rec->kid_hint_pages) {
        i = rec->kid_hint;
        before = rec->kid_hint_pages;
        n -= before;
    }
    for (; i < rec->kids.size(); i++) {
        int kc = rec->kids[i].second;
        if (kc >= 0 && n > kc) {
            n -= kc;
            before += kc;
            continue;
        }
        rec->kid_hint = i;
        rec->kid_hint_pages = before;
        int sub = 0;
        jov_pg *r = get_page(w, &sub, rec->kids[i].first, rec, n);
        if (sub < 0)
            sub = 0;
        if (r != nullptr) {
            if (kc < 0) {
                rec->kids[i].second = sub;
                rec->kids_known = (int) i + 1;
            }
            return r;
        }
        /* the kid holds fewer pages than it says: what it holds counts */
        rec->kids[i].second = sub;
        if (kc < 0)
            rec->kids_known = (int) i + 1;
        if (n <= sub)
            return nullptr;
        n -= sub;
        before += sub;
    }
    /* a /Count beyond the pages present: the node holds the pages its
     * kids hold, and the page asked for is none of them */
    rec->count = before;
    *count = before;
    return nullptr;
}

/* The pages of the subtree of node objid, numbered from first, at most
 * limit of them (limit >= 1) and no more than a node's /Count: each node
 * counts where the tree first holds it and holds nothing where it comes
 * again, so that every page is a distinct object; a kid that cannot be
 * read (or leads back into itself) holds nothing.  The kids' counts become
 * what they hold, so that get_page finds the same pages under the same
 * numbers afterwards. */
int count_pages(walk &w, std::unordered_set<int> &seen, int objid, const jov_pg *parent,
                int first, int limit)
{
    jov *j = w.j;
    entered on_path(w, objid);
    if (!seen.insert(objid).second)
        return 0;
    jov_pg *rec = node_record(w, objid, parent, 1);
    if (rec->is_page) {
        rec->pagenum = first;
        return 1;
    }
    if (!(rec->keys & (1u << pg_Count)) || !(rec->keys & (1u << pg_Kids)))
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    limit = std::min(limit, std::max(rec->count, 0));
    int total = 0;
    for (auto &kid : rec->kids) {
        const int room = limit - total;
        int held = 0;
        if (room > 0 && !jov_guarded(j, [&] {
                held = count_pages(w, seen, kid.first, rec, first + total, room);
            })) {
            pdc_logg_cond(j->pdc, 1, trc_jov, "\tpage tree: kid %d of node %d unreadable, no pages\n",
                          kid.first, objid);
            held = 0;
        }
        kid.second = held;
        total += held;
    }
    rec->count = total;
    rec->kids_known = (int) rec->kids.size();
    rec->kid_hint = 0;
    rec->kid_hint_pages = 0;
    return total;
}

/* the root of the page tree as the document's opening found it: the
 * catalog is not searched again for every page */
int tree_root(jov *j)
{
    int root = j->src->pages_id;
    if (root <= 0) {
        jov_src_go_root(j);
        if (jov_src_ctok(j) != jov_tok_dict_begin || !jov_src_search_dict_raw(j, "Pages"))
            jov_error(j, 4366, "Pages", "/Root");
        if (jov_src_ctok(j) != jov_tok_ref)
            jov_tokexp(j, jov_tok_ref);
        root = (int) jov_src_off_t_val(j);
    }
    return root;
}

}  // namespace

jov_pg *jov_get_page(jov *j, int n)
{
    for (int i = 1; i < pg_names_count; i++)
        JOV_ASSERT(j, std::strcmp(pg_names[i - 1], pg_names[i]) < 0, JOV_MODULE);
    /* the pages counted first: page n is the same page to every caller,
     * whatever the nodes' /Count claim and wherever a kid is damaged */
    if (n < 1 || n > jov_page_count(j))
        return nullptr;
    const int root = tree_root(j);
    walk w{j, {}};
    int count = 0;
    jov_pg *pg = get_page(w, &count, root, nullptr, n);
    if (pg != nullptr)
        pg->pagenum = n;
    return pg;
}

int jov_page_count(jov *j)
{
    jov_src *s = j->src;
    if (s->pagecount_found < 0) {
        const int root = tree_root(j);
        walk w{j, {}};
        std::unordered_set<int> seen;
        s->pagecount_found =
            count_pages(w, seen, root, nullptr, 1, std::max(s->props.pagecount, 1));
    }
    return s->pagecount_found;
}

jov_pg *jov_page_record(jov *j, int objid)
{
    return as_page(jov_src_get_cache(j, objid));
}

int jov_pg_oid2num(jov *j, int objid)
{
    jov_page_count(j);
    jov_pg *pg = jov_page_record(j, objid);
    return pg != nullptr && pg->is_page && pg->pagenum > 0 ? pg->pagenum : -1;
}

int jov_pg_goto_blockdata(jov *j, int objid)
{
    jov_pg *pg = jov_page_record(j, objid);
    if (pg != nullptr && pg->blockdata_known != 0) {
        if (pg->blockdata_known < 0)
            return 0;
        jov_src_set_loc(j, &pg->blockdata_loc);
        return 1;
    }
    jov_src_goto_obj(j, objid);
    int found = jov_src_goto_path(j, "PieceInfo/Kestro/Private");
    if (pg != nullptr) {
        pg->blockdata_known = found ? 1 : -1;
        if (found)
            jov_src_get_loc(j, &pg->blockdata_loc);
    }
    return found;
}

int jov_pg_getbox(jov *j, double *box, const jov_pg *pg, int code)
{
    const double *fallback = pg->has_crop ? pg->cropbox : pg->mediabox;
    const double *b = nullptr;
    int found = 0;
    switch (code) {
    case jov_box_default: b = fallback; break;
    case jov_box_art: found = pg->has_art; b = found ? pg->artbox : fallback; break;
    case jov_box_bleed: found = pg->has_bleed; b = found ? pg->bleedbox : fallback; break;
    case jov_box_crop: found = pg->has_crop; b = found ? pg->cropbox : pg->mediabox; break;
    case jov_box_media: found = 1; b = pg->mediabox; break;
    case jov_box_trim: found = pg->has_trim; b = found ? pg->trimbox : fallback; break;
    default: jov_assert_fail(j, JOV_MODULE, __LINE__);
    }
    std::memcpy(box, b, 4 * sizeof(double));
    return found;
}

int jov_pg_get_Rotate(const jov_pg *pg) { return 90 * pg->rotation; }

void jov_pg_matrix(jov *j, pdc_matrix *m, const jov_pg *pg, int code, double *boxoverride,
                   int rotation)
{
    int r = rotation + 90 * pg->rotation;
    while (r < 0)
        r += 360;
    r %= 360;
    double box[4];
    if (boxoverride != nullptr) {
        if (r == 90 || r == 270) {
            std::swap(boxoverride[0], boxoverride[1]);
            std::swap(boxoverride[2], boxoverride[3]);
        }
        std::memcpy(box, boxoverride, sizeof box);
    } else {
        jov_pg_getbox(j, box, pg, code);
    }
    *m = {1, 0, 0, 1, -box[0], -box[1]};
    if (r == 0)
        return;
    double w = box[2] - box[0], h = box[3] - box[1];
    int q = r / 90;
    if (q > 3 || r % 90 != 0)
        JOV_FORMAT_ERROR(j, JOV_MODULE);
    static const double invrot[4][4] = {
        {1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};
    double a = invrot[q][0], b = invrot[q][1], c = invrot[q][2], d = invrot[q][3];
    double e = -box[0] * a + -box[1] * c, f = -box[0] * b + -box[1] * d;
    *m = {a, b, c, d, e, f};
    if (r == 90) {
        m->f += w;
    } else if (r == 180) {
        m->e += w;
        m->f += h;
    } else if (r == 270) {
        m->e += h;
    }
}

void jov_write_pages_node(jov *j, jov_pg *node, pdc_output *out, int mode)
{
    JOV_ASSERT(j, mode != 0, JOV_MODULE);
    pdc_printf(out, "<</Type/Pages/Count %d", node->count);
    if (mode != 1 && (node->keys & PG_INHERITABLE)) {
        /* each in the place of its first entry with the value of its last */
        static const char *const inheritable[] = {"MediaBox", "Resources", "Rotate", "CropBox"};
        struct found {
            int key;
            jov_fileloc value;
        } got[4];
        int count = 0;
        if (jov_src_goto_obj(j, node->objid) && jov_src_ctok(j) == jov_tok_dict_begin) {
            int k = jov_src_ntok(j);
            while (k == jov_tok_name) {
                int key = 0;
                while (key < 4 && jov_src_text(j) != inheritable[key])
                    key++;
                jov_src_ntok(j);
                if (key < 4) {
                    int i = 0;
                    while (i < count && got[i].key != key)
                        i++;
                    if (i == count)
                        got[count++].key = key;
                    if (jov_src_ctok(j) == jov_tok_null)   /* the same as none */
                        jov_src_loc_reset(&got[i].value);
                    else
                        jov_src_get_loc(j, &got[i].value);
                }
                jov_src_skip_obj(j, nullptr);
                k = jov_src_ctok(j);
            }
        }
        for (int i = 0; i < count; i++) {
            if (!jov_src_loc_valid(&got[i].value))
                continue;
            pdc_puts(out, "/");
            pdc_puts(out, inheritable[got[i].key]);
            jov_src_set_loc(j, &got[i].value);
            jov_copy_obj(out, j, mode, 1);
        }
    }
    if (node->parent != -1) {
        pdc_puts(out, "/Parent ");
        jov_copy_ref(out, j, node->parent, jov_xref_get_gen(j, node->parent), mode);
    }
    pdc_puts(out, "/Kids[");
    for (const auto &kid : node->kids) {
        pdc_putc(out, '\n');
        jov_copy_ref(out, j, kid.first, jov_xref_get_type(j, kid.first, -1) == jov_xref_infile
                                            ? jov_xref_get_gen(j, kid.first) : 0, mode);
    }
    pdc_puts(out, "]>>\n");
}
