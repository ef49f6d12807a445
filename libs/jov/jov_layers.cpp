/* The optional content of an input document: the groups its catalog's
 * /OCProperties lists, their default states and the panel order of the
 * default configuration, and the ids of their copies in an output. */
#include "jov_layers.h"

#include <unordered_map>
#include <unordered_set>

#include "jov_source.h"

namespace {

/* arrays of /Order nest at most this deep; deeper ones are left out */
const int max_order_depth = 32;

struct reader {
    jov *j;
    jov_ocprops *props;
    std::unordered_map<int, int> index;    /* object number -> group */
    std::unordered_set<int> expanded;      /* arrays of /Order gone to by reference */

    /* f(object number) for each reference in the array that is current */
    template <class F>
    void each_ref(F f)
    {
        if (jov_src_ctok(j) != jov_tok_arr_begin)
            return;
        jov_src_ntok(j);
        while (!jov_src_end_arr(j)) {
            if (jov_src_ctok(j) == jov_tok_ref)
                f((int) jov_src_off_t_val(j));
            jov_src_skip_obj(j, nullptr);
        }
    }

    void read_groups()
    {
        const int count = jov_src_objcount(j);
        each_ref([&](int n) {
            if (n < 1 || n >= count || index.count(n) != 0)
                return;
            index.emplace(n, (int) props->groups.size());
            props->groups.push_back(n);
        });
    }

    void set_states(unsigned char off)
    {
        each_ref([&](int n) {
            auto g = index.find(n);
            if (g != index.end())
                props->off[(size_t) g->second] = off;
        });
    }

    /* The array that is current and what it holds; the source is left
     * after it.  An array reached by reference is read once. */
    void read_order(int depth)
    {
        std::vector<jov_oc_item> &order = props->order;
        const size_t at = order.size();
        order.emplace_back();
        order[at].kind = jov_oc_begin;
        jov_src_ntok(j);
        for (bool first = true; !jov_src_end_arr(j); first = false) {
            const int k = jov_src_ctok(j);
            if (k == jov_tok_string && first) {
                order[at].has_title = true;
                order[at].title = jov_src_text(j);
            } else if (k == jov_tok_ref) {
                const int n = (int) jov_src_off_t_val(j);
                auto g = index.find(n);
                if (g != index.end()) {
                    jov_oc_item item;
                    item.group = g->second;
                    order.push_back(item);
                } else if (depth < max_order_depth && expanded.insert(n).second) {
                    jov_fileloc after;
                    jov_src_deref(j, &after);
                    if (jov_src_ctok(j) == jov_tok_arr_begin)
                        read_order(depth + 1);
                    jov_src_set_loc(j, &after);
                    continue;
                }
            } else if (k == jov_tok_arr_begin && depth < max_order_depth) {
                read_order(depth + 1);
                continue;
            }
            jov_src_skip_obj(j, nullptr);
        }
        jov_src_ntok(j);
        jov_oc_item end;
        end.kind = jov_oc_end;
        order.push_back(end);
    }
};

}  // namespace

void jov_read_ocprops(jov *j, jov_ocprops *props)
{
    *props = jov_ocprops();
    reader r{j, props, {}, {}};
    jov_fileloc ocp, d;
    bool have_d = false;
    jov_guarded(j, [&] {
        jov_src_go_root(j);
        if (jov_src_ctok(j) != jov_tok_dict_begin || !jov_src_search_dict(j, "OCProperties") ||
            jov_src_ctok(j) != jov_tok_dict_begin)
            return;
        jov_src_get_loc(j, &ocp);
        if (jov_src_search_dict(j, "OCGs"))
            r.read_groups();
    });
    props->off.assign(props->groups.size(), 0);
    if (props->groups.empty())
        return;

    /* default states: with /BaseState /OFF the groups not in /ON are off,
     * otherwise (/ON, /Unchanged or none) those in /OFF */
    jov_guarded(j, [&] {
        jov_src_set_loc(j, &ocp);
        if (!jov_src_search_dict(j, "D") || jov_src_ctok(j) != jov_tok_dict_begin)
            return;
        jov_src_get_loc(j, &d);
        have_d = true;
        bool base_off = jov_src_search_dict(j, "BaseState") &&
                        jov_src_ctok(j) == jov_tok_name && jov_src_text(j) == "OFF";
        jov_src_set_loc(j, &d);
        if (base_off) {
            props->off.assign(props->groups.size(), 1);
            if (jov_src_search_dict(j, "ON"))
                r.set_states(0);
        } else if (jov_src_search_dict(j, "OFF")) {
            r.set_states(1);
        }
    });
    if (!have_d)
        return;

    /* the order read whole or not at all */
    if (!jov_guarded(j, [&] {
            jov_src_set_loc(j, &d);
            if (jov_src_search_dict(j, "Order") && jov_src_ctok(j) == jov_tok_arr_begin)
                r.read_order(0);
        }))
        props->order.clear();
}

void jov_ocprops_output_ids(jov *j, const jov_ocprops &props, std::vector<long> *ids)
{
    ids->assign(props.groups.size(), 0);
    for (size_t i = 0; i < props.groups.size(); i++) {
        const int n = props.groups[i];
        const int mark = jov_src_get_mark(j, n);
        if (mark <= 0)
            continue;
        /* a dictionary, and when it names its type, a group */
        bool group = false;
        jov_guarded(j, [&] {
            if (!jov_src_goto_obj(j, n) || jov_src_ctok(j) != jov_tok_dict_begin)
                return;
            group = !jov_src_search_dict(j, "Type") ||
                    (jov_src_ctok(j) == jov_tok_name && jov_src_text(j) == "OCG");
        });
        if (group)
            (*ids)[i] = mark;
    }
}

std::string jov_ocprops_source_key(jov *j)
{
    const jov_props &pp = j->src->props;
    std::string key = j->src->fname;
    key += '\0';
    key += std::to_string(pp.filesize) + ' ' + std::to_string(pp.objcount) + ' ' +
           std::to_string(pp.startxref) + ' ';
    key += j->src->id1;
    return key;
}

void jov_ocprops_seed(jov *j, const jov_ocprops &props,
                      const std::unordered_map<int, long> &copies)
{
    for (const int n : props.groups) {
        auto c = copies.find(n);
        if (c != copies.end() && jov_xref_find(j, n) != nullptr && jov_src_get_mark(j, n) == 0)
            jov_src_put_mark(j, n, (int) c->second);
    }
}
