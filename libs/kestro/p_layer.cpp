/* Layers: definitions, dependencies and variants, the marked content of a
 * layer on the page, the /Properties of pages and templates, and the
 * optional-content groups, membership dictionaries and configurations
 * written at the end of the document. */
#include "p_layer.h"

#include <cstring>

#include "jov_layers.h"
#include "p_color.h"
#include "p_document.h"
#include "p_handle.h"
#include "p_hooks.h"
#include "p_hyper.h"
#include "p_hypertext.h"
#include "p_jov.h"
#include "p_page.h"
#include "pc_optparse.h"
#include "pc_runtime.h"
#include "pc_util.h"

namespace {

const pdc_keyconn layerintent_keylist[] = {{"View", 0}, {"Design", 1}, PDC_KEY_TERMINATE};
const pdc_keyconn layerprintsubtype_keylist[] = {
    {"Trapping", 0}, {"PrintersMarks", 1}, {"Watermark", 2}, PDC_KEY_TERMINATE};
const pdc_keyconn layerpageelement_keylist[] = {
    {"HF", 0}, {"FG", 1}, {"BG", 2}, {"L", 3}, PDC_KEY_TERMINATE};
const pdc_keyconn layerdependency_keylist[] = {
    {"GroupAllOn", 0}, {"GroupAnyOn", 1}, {"GroupAllOff", 2}, {"GroupAnyOff", 3},
    {"Parent", 4}, {"Radiobtn", 5}, {"Lock", 6}, {"Title", 7}, {"Variant", 8},
    PDC_KEY_TERMINATE};
const pdc_keyconn layerbasestate_keylist[] = {
    {"on", 0}, {"off", 1}, {"unchanged", 2}, PDC_KEY_TERMINATE};
const pdc_keyconn layerbasestate_entrylist[] = {
    {"ON", 0}, {"OFF", 1}, {"Unchanged", 2}, PDC_KEY_TERMINATE};
const pdc_keyconn layerlistmode_keylist[] = {
    {"visiblepages", 0}, {"allpages", 1}, PDC_KEY_TERMINATE};
const pdc_keyconn layerlistmode_entrylist[] = {
    {"VisiblePages", 0}, {"AllPages", 1}, PDC_KEY_TERMINATE};
const pdc_keyconn policy_keylist[] = {
    {"AllOn", 0}, {"AnyOn", 1}, {"AllOff", 2}, {"AnyOff", 3}, PDC_KEY_TERMINATE};
const pdc_keyconn textformat_keylist[] = {
    {"auto", 1}, {"auto2", 2}, {"bytes", 3}, {"bytes2", 4}, {"utf8", 5},
    {"utf16", 7}, {"utf16be", 8}, {"utf16le", 9}, PDC_KEY_TERMINATE};
const pdc_keyconn zoom_keylist[] = {{"maxzoom", PDC_INT_MAX}, PDC_KEY_TERMINATE};

const pdc_defopt layer_print_property_options[] = {
    {"subtype", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, layerprintsubtype_keylist},
    {"printstate", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    PDC_OPT_TERMINATE
};

const pdc_defopt layer_lang_property_options[] = {
    {"lang", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"preferred", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    PDC_OPT_TERMINATE
};

const pdc_defopt layer_creator_property_options[] = {
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"creator", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"subtype", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    PDC_OPT_TERMINATE
};

const pdc_defopt layer_property_options[] = {
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"hypertextformat", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, textformat_keylist},
    {"onpanel", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"intent", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, layerintent_keylist},
    {"defaultstate", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"initialexportstate", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"printsubtype", PDC_OT_STRING, 0u, 1, 1, 0, PDC_USHRT_MAX, nullptr},
    {"initialprintstate", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"initialviewstate", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"zoom", PDC_OT_DOUBLE, PDC_OF_PERCENT, 1, 2, 0, PDC_INT_MAX, zoom_keylist},
    {"pageelement", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, layerpageelement_keylist},
    {"language", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"creatorinfo", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"removeunused", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    PDC_OPT_TERMINATE
};

const pdc_defopt layer_depending_options[] = {
    {"parent", PDC_OT_LAYERHANDLE, 0u, 1, 1, 0, 0, nullptr},
    {"children", PDC_OT_LAYERHANDLE, 0u, 0, 8191, 0, 0, nullptr},
    {"depend", PDC_OT_LAYERHANDLE, 0u, 1, 1, 0, 0, nullptr},
    {"group", PDC_OT_LAYERHANDLE, 0u, 0, 8191, 0, 0, nullptr},
    {"variantname", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    PDC_OPT_TERMINATE
};

const pdc_defopt layer_config_property_options[] = {
    {"basestate", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, layerbasestate_keylist},
    {"createorderlist", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"defaultvariant", PDC_OT_BOOLEAN, 0u, 1, 1, 0, 0, nullptr},
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0, 127, nullptr},
    {"includelayers", PDC_OT_LAYERHANDLE, 0u, 0, 8191, 0, 0, nullptr},
    {"invisiblelayers", PDC_OT_LAYERHANDLE, 0u, 0, 8191, 0, 0, nullptr},
    {"listmode", PDC_OT_KEYWORD, 0u, 1, 1, 0, 0, layerlistmode_keylist},
    {"variantname", PDC_OT_STRING, PDC_OF_REQUIRED, 1, 1, 0, 127, nullptr},
    {"visiblelayers", PDC_OT_LAYERHANDLE, 0u, 0, 8191, 0, 0, nullptr},
    PDC_OPT_TERMINATE
};

pdf_layer_state &st(PDF *p)
{
    return *p->layers;
}

const char *onoff(int v)
{
    return v ? "ON" : "OFF";
}

/* printable name of a layer for messages */
/* printable form of a hypertext name for messages */
const char *variant_msgname(PDF *p, const std::string &n)
{
    char *u = pdf_convert_hypertext_forxmp(p, n.c_str(), static_cast<int>(n.size()));
    const char *m = pdc_errprintf(p->core, "%.*s", 256, u != nullptr ? u : n.c_str());
    if (u != nullptr && u != n.c_str())
        pdc_free(p->core, u);
    return m;
}

const char *layer_msgname(PDF *p, int layer)
{
    return variant_msgname(p, st(p).layers[static_cast<size_t>(layer)].props.name);
}

void check_pdf15(PDF *p)
{
    if (p->document->compatibility < PDF_1_5)
        pdf_raise<PDF_E_LAYERS_REQ_PDF>(p->core);
}

int check_layer_handle(PDF *p, int handle)
{
    return p->layers != nullptr && handle >= 0 &&
           handle < static_cast<int>(p->layers->layers.size());
}

int find_config(PDF *p, const std::string &name)
{
    auto &c = st(p).configs;
    for (size_t i = 0; i < c.size(); i++)
        if (c[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int find_default_config(PDF *p)
{
    auto &c = st(p).configs;
    for (size_t i = 0; i < c.size(); i++)
        if (c[i].isdefault)
            return static_cast<int>(i);
    return -1;
}

bool contains(const std::vector<int> &v, int x)
{
    for (int e : v)
        if (e == x)
            return true;
    return false;
}

std::vector<int> layer_values(const char *key, pdc_resopt *r, bool *given)
{
    int buf[8192];
    int n = pdc_get_optvalues(key, r, buf, nullptr);
    if (given != nullptr)
        *given = n > 0 || pdc_get_optvalues(key, r, nullptr, nullptr) != 0;
    return std::vector<int>(buf, buf + (n > 0 ? n : 0));
}

/* opens the marked content of a layer and of its enclosing layers */
void branch_initiate_mc(PDF *p, int layer)
{
    pdf_layer &l = st(p).layers[static_cast<size_t>(layer)];
    if (l.open || pdf_get_pages(p) == nullptr || pdf_get_pages(p)->curr_pg == nullptr)
        return;
    if (l.parent >= 0)
        branch_initiate_mc(p, l.parent);
    pdf_ensure_layer_id(p, layer);
    l.referenced = true;
    l.open = true;
    l.used = true;
    pdf_end_text(p);
    pdf_incr_mc_level(p);
    pdc_printf(p->output, "/OC/oc%d BDC\n", layer + 1);
}

/* the first Group dependency in which the layer is the depend layer and
 * whose configuration is the one being written; -1 when none */
int group_dependency(PDF *p, int layer)
{
    pdf_layer_state &s = st(p);
    for (int d : s.layers[static_cast<size_t>(layer)].deps) {
        const pdf_layer_dependency &dep = s.deps[static_cast<size_t>(d)];
        if (dep.type <= pdf_dep_anyoff && dep.parent == layer && dep.config == s.writing)
            return d;
    }
    return -1;
}

bool on_panel_list(PDF *p, int layer)
{
    const pdf_layer &l = st(p).layers[static_cast<size_t>(layer)];
    return l.props.onpanel && l.id != PDC_BAD_ID && group_dependency(p, layer) == -1;
}

void write_obj_ref(PDF *p, pdc_id id)
{
    if (id != PDC_BAD_ID)
        pdc_objref_c(p->output, id);
}

void set_parent_order(PDF *p, int layer)
{
    pdf_layer_state &s = st(p);
    pdc_output *out = p->output;
    std::vector<int> deps = s.layers[static_cast<size_t>(layer)].deps;
    for (int d : deps) {
        const pdf_layer_dependency &dep = s.deps[static_cast<size_t>(d)];
        if (dep.type != pdf_dep_parent && dep.type != pdf_dep_title)
            continue;
        if (dep.config != -1 && dep.config != s.writing)
            continue;
        if (dep.parent < 0)
            continue;
        pdf_layer &par = s.layers[static_cast<size_t>(dep.parent)];
        if (par.written)
            continue;
        bool any = false;
        for (int c : dep.children)
            if (c != dep.parent && on_panel_list(p, c))
                any = true;
        if (!any)
            continue;
        if (par.id != PDC_BAD_ID) {
            pdc_objref_c(out, par.id);
            pdc_puts(out, "[");
        } else {
            pdc_puts(out, "[");
            pdf_put_hyperstring(p, par.props.name);
        }
        par.written = true;
        for (int c : dep.children) {
            if (c == dep.parent || s.layers[static_cast<size_t>(c)].written ||
                !on_panel_list(p, c))
                continue;
            set_parent_order(p, c);
            pdf_layer &cl = s.layers[static_cast<size_t>(c)];
            if (!cl.written) {
                pdc_objref_c(out, cl.id);
                cl.written = true;
            }
        }
        pdc_puts(out, "]");
    }
}

/* usage list /ON (mode 2) or /OFF (mode 4) */
void write_usage(PDF *p, const char *key, int mode)
{
    pdf_layer_state &s = st(p);
    pdc_output *out = p->output;
    const pdf_layer_config *c =
        s.writing >= 0 ? &s.configs[static_cast<size_t>(s.writing)] : nullptr;
    pdc_puts(out, key);
    pdc_puts(out, "[");
    for (size_t i = 0; i < s.layers.size(); i++) {
        const pdf_layer &l = s.layers[i];
        int h = static_cast<int>(i);
        if (l.id == PDC_BAD_ID || group_dependency(p, h) != -1)
            continue;
        bool take;
        if (c != nullptr && mode == 2) {
            if (contains(c->visible, h))
                take = true;
            else if (contains(c->invisible, h))
                take = false;
            else
                take = (l.props.flags & mode) != 0;
        } else if (c != nullptr && mode == 4) {
            if (contains(c->visible, h))
                take = false;
            else if (contains(c->invisible, h))
                take = true;
            else if (!c->has_included)
                take = true;
            else
                take = !contains(c->included, h);
        } else {
            take = (l.props.flags & mode) != 0;
        }
        if (take)
            pdc_objref_c(out, l.id);
    }
    /* the groups of imported pages keep their source's state: off ones in
     * every /OFF, on ones in the /ON of variants */
    if (mode == pdf_layer_default_off || (mode == pdf_layer_default_on && c != nullptr))
        for (const pdf_layer_imported &g : s.imported)
            if (g.off == (mode == pdf_layer_default_off))
                pdc_objref_c(out, g.id);
    pdc_puts(out, "]");
}

/* the /Order entries of the groups of imported pages */
void write_imported_order(PDF *p)
{
    pdf_layer_state &s = st(p);
    pdc_output *out = p->output;
    for (const pdf_layer_order_item &it : s.imported_order) {
        if (it.kind == jov_oc_group) {
            pdc_objref_c(out, s.imported[static_cast<size_t>(it.group)].id);
        } else if (it.kind == jov_oc_begin) {
            pdc_puts(out, "[");
            if (it.has_title)
                pdc_put_pdfstring(out, it.title.data(), it.title.size());
        } else {
            pdc_puts(out, "]");
        }
    }
}

/* One level of a source's /Order from src.order[pos] to the end of its
 * array (pos is left after it): what names the groups given an index in
 * at (and not placed before) is appended to out, with kept counting the
 * groups.  An array without groups is left out; an array without title
 * that followed a group left out joins the level. */
void filter_order(const jov_ocprops &src, size_t &pos, const std::vector<int> &at,
                  std::vector<char> &placed, int &kept, std::vector<pdf_layer_order_item> &out)
{
    bool after_group = false;   /* the entry before was a group kept */
    while (pos < src.order.size()) {
        const jov_oc_item &it = src.order[pos++];
        if (it.kind == jov_oc_end)
            return;
        if (it.kind == jov_oc_group) {
            const size_t g = static_cast<size_t>(it.group);
            after_group = g < at.size() && at[g] >= 0 && !placed[g];
            if (after_group) {
                placed[g] = 1;
                pdf_layer_order_item e;
                e.kind = jov_oc_group;
                e.group = at[g];
                out.push_back(e);
                kept++;
            }
            continue;
        }
        const size_t start = out.size();
        const int before = kept;
        pdf_layer_order_item b;
        b.kind = jov_oc_begin;
        b.has_title = it.has_title;
        b.title = it.title;
        out.push_back(b);
        filter_order(src, pos, at, placed, kept, out);
        if (kept == before) {
            out.resize(start);
        } else if (it.has_title || after_group) {
            pdf_layer_order_item e;
            e.kind = jov_oc_end;
            out.push_back(e);
        } else {
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(start));
        }
        after_group = false;
    }
}

/* a dependency belongs to configuration c when it was made for it, or when
 * it has none while c is the default variant */
bool dep_in_config(PDF *p, const pdf_layer_dependency &dep, int c)
{
    if (dep.config == c)
        return true;
    return dep.config == -1 && c >= 0 && st(p).configs[static_cast<size_t>(c)].isdefault;
}

void write_configuration(PDF *p, int config)
{
    pdf_layer_state &s = st(p);
    pdc_output *out = p->output;
    s.writing = config;
    int u = 0;
    for (const pdf_layer &l : s.layers)
        u |= l.props.flags;

    int listmode = 0;
    if (config < 0) {
        pdc_begin_dict(out);
        if (pdf_is_pdfx45(p)) {
            pdc_puts(out, "/Name(Default configuration)");
            s.createorder = true;
        }
        if (u & pdf_layer_default_on)
            write_usage(p, "/ON", 2);
        if ((u & pdf_layer_default_off) || s.imported_off)
            write_usage(p, "/OFF", 4);
    } else {
        const pdf_layer_config &c = s.configs[static_cast<size_t>(config)];
        pdc_begin_obj(out, c.id);
        pdc_begin_dict(out);
        pdc_puts(out, "/Name");
        pdf_put_hyperstring(p, c.name);
        pdc_printf(out, "/BaseState/%s", pdc_get_keyword(c.basestate, layerbasestate_entrylist));
        if (!c.visible.empty() || (u & pdf_layer_default_on) || s.imported_on)
            write_usage(p, "/ON", 2);
        if (!c.invisible.empty() || s.configs.size() > 1 || (u & pdf_layer_default_off) ||
            s.imported_off)
            write_usage(p, "/OFF", 4);
        listmode = c.listmode;
    }

    /* /Order */
    bool anyorder = false;
    for (size_t i = 0; i < s.layers.size(); i++)
        if (on_panel_list(p, static_cast<int>(i)))
            anyorder = true;
    if (s.createorder && (anyorder || !s.imported_order.empty())) {
        pdc_puts(out, "/Order[");
        for (pdf_layer &l : s.layers)
            l.written = false;
        for (size_t i = 0; i < s.layers.size(); i++) {
            int h = static_cast<int>(i);
            if (!on_panel_list(p, h))
                continue;
            set_parent_order(p, h);
            if (!s.layers[i].written) {
                pdc_objref_c(out, s.layers[i].id);
                s.layers[i].written = true;
            }
        }
        write_imported_order(p);
        pdc_puts(out, "]");
    }

    /* radio-button groups and locks */
    for (int type : {static_cast<int>(pdf_dep_radiobtn), static_cast<int>(pdf_dep_lock)}) {
        bool first = true;
        for (const pdf_layer_dependency &dep : s.deps) {
            if (dep.type != type || dep.children.empty() || !dep_in_config(p, dep, config))
                continue;
            if (dep.parent >= 0 && s.layers[static_cast<size_t>(dep.parent)].id == PDC_BAD_ID)
                continue;
            if (first)
                pdc_puts(out, type == pdf_dep_radiobtn ? "/RBGroups[" : "/Locked[");
            first = false;
            if (type == pdf_dep_radiobtn) {
                pdc_puts(out, "[");
                if (dep.parent >= 0)
                    write_obj_ref(p, s.layers[static_cast<size_t>(dep.parent)].id);
            }
            for (int c : dep.children)
                if (c != dep.parent)
                    write_obj_ref(p, s.layers[static_cast<size_t>(c)].id);
            if (type == pdf_dep_radiobtn)
                pdc_puts(out, "]");
        }
        if (!first)
            pdc_puts(out, "]");
    }

    /* automatic states */
    const int as_bits = pdf_layer_zoom | pdf_layer_viewstate | pdf_layer_exportstate |
                        pdf_layer_initialprint | pdf_layer_language;
    if (!pdf_is_pdfx45(p) && (u & as_bits) != 0) {
        static const struct {
            int bit;
            const char *usage;
        } as[] = {
            {pdf_layer_zoom, "/Event/View/Category[/Zoom]/OCGs"},
            {pdf_layer_viewstate, "/Event/View/Category[/View]/OCGs"},
            {pdf_layer_exportstate, "/Event/Export/Category[/Export]/OCGs"},
            {pdf_layer_initialprint, "/Event/Print/Category[/Print]/OCGs"},
            {pdf_layer_language, "/Event/View/Category[/Language]/OCGs"},
        };
        pdc_puts(out, "/AS[");
        for (const auto &a : as) {
            if (!(u & a.bit))
                continue;
            pdc_begin_dict(out);
            write_usage(p, a.usage, a.bit);
            pdc_end_dict_c(out);
        }
        pdc_puts(out, "]");
    }

    pdc_printf(out, "/ListMode/%s", pdc_get_keyword(listmode, layerlistmode_entrylist));
    if (config < 0) {
        pdc_end_dict_c(out);
    } else {
        pdc_end_dict(out);
        pdc_end_obj(out);
    }
    s.writing = -1;
}

void add_dependency_to_layer(PDF *p, int layer, int dep)
{
    std::vector<int> &d = st(p).layers[static_cast<size_t>(layer)].deps;
    if (!contains(d, dep))
        d.push_back(dep);
}

}  // namespace

/* ====================================================================== */

void pdf_init_layers(PDF *p)
{
    pdf_cleanup_layers(p);
    p->layers = pdf_new_state<pdf_layer_state>(p, "pdf_init_layers");
    if (pdf_is_pdfx45(p))
        p->layers->createorder = false;
    pdf_register_handle_check(p, PDC_OT_LAYERHANDLE, check_layer_handle);
}

void pdf_cleanup_layers(PDF *p)
{
    pdf_delete_state(p, p->layers);
}

int pdf_num_layers(PDF *p)
{
    return p->layers != nullptr ? static_cast<int>(p->layers->layers.size()) : 0;
}

pdc_id pdf_ensure_layer_id(PDF *p, int layer)
{
    if (layer < 0 || !check_layer_handle(p, layer))
        return PDC_BAD_ID;
    pdf_layer &l = st(p).layers[static_cast<size_t>(layer)];
    if (l.id == PDC_BAD_ID)
        l.id = pdc_alloc_id(p->output);
    return l.id;
}

pdc_id pdf_get_layer_id(PDF *p, int layer)
{
    if (!check_layer_handle(p, layer))
        return PDC_BAD_ID;
    return st(p).layers[static_cast<size_t>(layer)].id;
}

pdc_bool pdf_layer_activated(PDF *p, int layer)
{
    pdf_pages *dp = pdf_get_pages(p);
    return dp != nullptr && dp->curr_pg != nullptr && check_layer_handle(p, layer) &&
           st(p).layers[static_cast<size_t>(layer)].open;
}

/* ---------------------------------------------------------------------- */
/* definitions                                                             */

int pdf__define_layer(PDF *p, const char *name, int len, const char *optlist)
{
    pdc_core *pdc = p->core;
    check_pdf15(p);
    if (name == nullptr || (len == 0 && *name == 0))
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "name");
    if (len == 0)
        len = static_cast<int>(pdc_strlen(name));

    pdc_optlist_guard res(pdc, optlist, layer_property_options);
    pdc_resopt *r = res.get();
    if (r != nullptr && pdf_is_pdfx45(p)) {
        for (const char *o : {"creatorinfo", "initialexportstate", "initialprintstate",
                              "initialviewstate", "language", "onpanel", "pageelement",
                              "printsubtype", "zoom"})
            if (pdc_get_optvalues(o, r, nullptr, nullptr) != 0)
                pdf_raise<PDF_E_LAYER_OPT_NOT>(pdc, o);
    }

    pdf_layer_state &s = st(p);
    s.layers.emplace_back();
    int handle = static_cast<int>(s.layers.size()) - 1;
    pdf_layer_props &pr = s.layers.back().props;

    int cp = 0;
    int enc = pdf_get_hypertextencoding_param(p, &cp);
    int format = p->hyper->hypertextformat;
    if (r != nullptr) {
        enc = pdf_get_hypertextencoding_opt(p, r, &cp, pdc_true);
        pdc_get_optvalues("hypertextformat", r, &format, nullptr);
    }
    int outlen = 0;
    char *h = pdf_convert_hypertext(p, name, len, static_cast<pdc_text_format>(format), enc, cp,
                                    &outlen, pdc_false, pdc_true);
    if (h == nullptr || outlen == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "name");
    pr.name.assign(h, static_cast<size_t>(outlen));
    if (h != name)
        pdc_free(pdc, h);

    if (r == nullptr)
        return handle;

    int iv = 0;
    char **sv = nullptr;
    if (pdc_get_optvalues("onpanel", r, &iv, nullptr) != 0)
        pr.onpanel = iv;
    if (pdc_get_optvalues("intent", r, &pr.intent, nullptr) != 0)
        pr.flags |= pdf_layer_intent;
    if (pdc_get_optvalues("defaultstate", r, &iv, nullptr) != 0)
        pr.flags |= iv ? pdf_layer_default_on : pdf_layer_default_off;
    if (pdc_get_optvalues("initialexportstate", r, &pr.exportstate, nullptr) != 0)
        pr.flags |= pdf_layer_exportstate;
    if (pdc_get_optvalues("printsubtype", r, nullptr, &sv) != 0) {
        pdc_optlist_guard sub(pdc, sv[0], layer_print_property_options);
        if (sub) {
            if (pdc_get_optvalues("subtype", sub.get(), &pr.printsubtype, nullptr) != 0)
                pr.flags |= pdf_layer_printsubtype;
            if (pdc_get_optvalues("printstate", sub.get(), &pr.printstate, nullptr) != 0)
                pr.flags |= pdf_layer_printstate;
        }
    }
    if (pdc_get_optvalues("initialprintstate", r, &pr.initialprintstate, nullptr) != 0)
        pr.flags |= pdf_layer_initialprint;
    if (pdc_get_optvalues("initialviewstate", r, &pr.viewstate, nullptr) != 0)
        pr.flags |= pdf_layer_viewstate;
    pdc_get_optvalues("removeunused", r, &pr.removeunused, nullptr);

    double zoom[2] = {0, 0};
    int nz = pdc_get_optvalues("zoom", r, zoom, nullptr);
    if (nz > 0) {
        pr.flags |= pdf_layer_zoom;
        if (nz == 1) {
            pr.zoom_min = 0;
            pr.zoom_max = zoom[0];
        } else {
            pr.zoom_min = zoom[0];
            pr.zoom_max = zoom[1];
        }
        if (!(pr.zoom_max >= pr.zoom_min) || pr.zoom_max > PDC_INT_MAX)
            pdf_raise<PDF_E_BAD_ZOOM_VALUES>(
                pdc, pdc_errprintf(pdc, "{%.2f, %.2f}", pr.zoom_min, pr.zoom_max));
    }
    if (pdc_get_optvalues("pageelement", r, &pr.pageelement, nullptr) != 0)
        pr.flags |= pdf_layer_pageelement;

    if (pdc_get_optvalues("language", r, nullptr, &sv) != 0) {
        pdc_optlist_guard sub(pdc, sv[0], layer_lang_property_options);
        if (!sub)
            pdf_raise<PDC_E_PAR_EMPTY>(pdc, "language");
        pr.flags |= pdf_layer_language;
        int pref = 0;
        if (pdc_get_optvalues("preferred", sub.get(), &pref, nullptr) != 0)
            pr.flags |= pref ? pdf_layer_preferred_on : pdf_layer_preferred_off;
        char **lv = nullptr;
        if (pdc_get_optvalues("lang", sub.get(), nullptr, &lv) == 0)
            pdf_raise<PDC_E_BAD_PAR_KEY>(pdc, "lang", "language");
        if (!pdc_check_lang_code(pdc, lv[0]))
            pdf_raise<PDC_E_UNSUPP_LANGUAGE_CODE>(pdc, pdc_errprintf(pdc, "%.*s", 256, lv[0]));
        pr.lang = lv[0];
    }

    if (pdc_get_optvalues("creatorinfo", r, nullptr, &sv) != 0) {
        pdc_optlist_guard sub(pdc, sv[0], layer_creator_property_options);
        char **cv = nullptr, **tv = nullptr;
        if (!sub || pdc_get_optvalues("creator", sub.get(), nullptr, &cv) == 0 ||
            pdc_get_optvalues("subtype", sub.get(), nullptr, &tv) == 0)
            pdf_raise<PDC_E_BAD_PAR_KEY>(pdc, "creatorinfo", "creatorinfo");
        int ccp = 0;
        int cenc = pdf_get_hypertextencoding_opt(p, sub.get(), &ccp, pdc_true);
        std::string c = pdf_hyper_optstring(p, "creator", sub.get(), cenc, ccp, nullptr);
        pr.creator = c;
        pr.creator_subtype = tv[0];
        pr.flags |= pdf_layer_creatorinfo;
    }
    return handle;
}

void pdf__set_layer_dependency(PDF *p, const char *type, const char *optlist)
{
    pdc_core *pdc = p->core;
    check_pdf15(p);
    if (type == nullptr || *type == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "tag");
    if (optlist == nullptr || *optlist == 0)
        pdf_raise<PDC_E_PAR_EMPTY>(pdc, "optlist");
    int t = pdc_get_keycode_ci(type, layerdependency_keylist);
    if (t == PDC_NO_KEYCODE)
        pdf_raise<PDC_E_STRING_PAR_BAD>(pdc, "type", pdc_errprintf(pdc, "%.*s", 256, type));
    if (t == pdf_dep_lock && p->document->compatibility < PDF_1_6)
        pdf_raise<PDF_E_TYPE_LOCK_LAYER>(pdc);

    pdc_optlist_guard res(pdc, optlist,
                          t == pdf_dep_variant ? layer_config_property_options
                                               : layer_depending_options);
    pdc_resopt *r = res.get();
    pdf_layer_state &s = st(p);

    int cp = 0;
    int enc = pdf_get_hypertextencoding_param(p, &cp);
    if (t == pdf_dep_variant)
        enc = pdf_get_hypertextencoding_opt(p, r, &cp, pdc_true);
    bool given = false;
    std::string vn = pdf_hyper_optstring(p, "variantname", r, enc, cp, &given);
    if (given) {
        s.pending = vn;
        s.has_pending = true;
    }

    if (t == pdf_dep_variant) {
        if (find_config(p, s.pending) != -1)
            pdf_raise<PDF_E_VARIANT_ALREADY_SPEC>(pdc, variant_msgname(p, s.pending));
        if (pdf_is_pdfx45(p) && pdc_get_optvalues("basestate", r, nullptr, nullptr) != 0)
            pdf_raise<PDF_E_LAYER_OPT_NOT>(pdc, "basestate");
        int isdef = 0;
        pdc_get_optvalues("defaultvariant", r, &isdef, nullptr);
        int other = find_default_config(p);
        if (isdef && other != -1)
            pdf_raise<PDF_E_CANT_LAYER_VARIANT>(
                pdc, variant_msgname(p, s.pending),
                variant_msgname(p, s.configs[static_cast<size_t>(other)].name));
        if (isdef) {
            int co = 0;
            if (pdc_get_optvalues("createorderlist", r, &co, nullptr) != 0)
                s.createorder = co != 0;
        }
        pdf_layer_config c;
        c.id = pdc_alloc_id(p->output);
        c.name = s.pending;
        c.isdefault = isdef != 0;
        pdc_get_optvalues("basestate", r, &c.basestate, nullptr);
        pdc_get_optvalues("listmode", r, &c.listmode, nullptr);
        bool inc_given = false;
        c.included = layer_values("includelayers", r, &inc_given);
        if (!inc_given)
            for (size_t i = 0; i < s.layers.size(); i++)
                c.included.push_back(static_cast<int>(i));
        c.has_included = true;
        c.visible = layer_values("visiblelayers", r, nullptr);
        c.invisible = layer_values("invisiblelayers", r, nullptr);
        for (const std::vector<int> *lst : {&c.visible, &c.invisible})
            for (int l : *lst)
                if (!contains(c.included, l))
                    pdf_raise<PDF_E_LAYER_NOT_DEPENDENCY>(pdc, layer_msgname(p, l),
                                                          variant_msgname(p, c.name));
        for (int l : c.visible)
            if (contains(c.invisible, l))
                pdf_raise<PDF_E_LAYER_VISIBLELAYERS_INVISIBLELAYERS>(
                    pdc, layer_msgname(p, l), variant_msgname(p, c.name));
        s.configs.push_back(std::move(c));
        s.pending.clear();
        s.has_pending = false;
        return;
    }

    s.deps.emplace_back();
    int di = static_cast<int>(s.deps.size()) - 1;
    s.deps.back().type = t;
    if (s.has_pending) {
        int c = find_config(p, s.pending);
        std::string name = s.pending;
        s.pending.clear();
        s.has_pending = false;
        if (c == -1)
            pdf_raise<PDF_E_VARIANT_DEFINED_BEFORE>(pdc, variant_msgname(p, name));
        s.deps.back().config = c;
    } else {
        s.deps.back().config = find_default_config(p);
    }

    int parent = -1;
    if (pdc_get_optvalues("parent", r, &parent, nullptr) != 0) {
        for (int i = 0; i < di; i++)
            if (s.deps[static_cast<size_t>(i)].parent == parent)
                pdf_raise<PDF_E_LAYER_ALREADY_SET>(pdc, layer_msgname(p, parent), "parent");
        s.deps[static_cast<size_t>(di)].parent = parent;
        s.layers[static_cast<size_t>(parent)].referenced = true;
    }
    int depend = -1;
    if (pdc_get_optvalues("depend", r, &depend, nullptr) != 0) {
        if (s.deps[static_cast<size_t>(di)].parent != -1)
            pdf_raise<PDF_E_LEAST_ONE_LAYER>(pdc, "depend");
        s.deps[static_cast<size_t>(di)].parent = depend;
    }
    bool have_children = false, have_group = false;
    std::vector<int> children = layer_values("children", r, &have_children);
    std::vector<int> group = layer_values("group", r, &have_group);
    if (have_group) {
        if (have_children)
            pdf_raise<PDF_E_LEAST_ONE_LAYER>(pdc, "group");
        children = group;
        have_children = true;
    }
    pdf_layer_dependency &dep = s.deps[static_cast<size_t>(di)];
    if (dep.parent >= 0)
        add_dependency_to_layer(p, dep.parent, di);
    if (!have_children)
        return;
    dep.has_children = true;
    if (dep.config >= 0) {
        const pdf_layer_config &c = s.configs[static_cast<size_t>(dep.config)];
        for (int ch : children)
            if (!contains(c.included, ch))
                pdf_raise<PDF_E_LAYER_NOT_DEPENDENCY>(pdc, layer_msgname(p, ch),
                                                      variant_msgname(p, c.name));
    }
    for (size_t i = 0; i < children.size(); i++) {
        int ch = children[i];
        if (ch == dep.parent)
            pdf_raise<PDF_E_LAYER_CANT_PARENT>(pdc, layer_msgname(p, ch));
        if (contains(dep.children, ch))
            pdf_raise<PDF_E_LAYER_CANT_MORE>(pdc, layer_msgname(p, ch));
        dep.children.push_back(ch);
        add_dependency_to_layer(p, ch, di);
        pdf_layer &cl = s.layers[static_cast<size_t>(ch)];
        if (t == pdf_dep_parent || t == pdf_dep_title) {
            if (cl.relation != -1)
                pdf_raise<PDF_E_LAYERS_CANT_MULTIPLE>(pdc);
            if (t == pdf_dep_parent) {
                cl.parent = dep.parent;
                cl.relation = pdf_dep_parent;
            } else {
                cl.relation = pdf_dep_title;
            }
        }
    }
}

/* ---------------------------------------------------------------------- */
/* marked content                                                          */

void pdf_deactivate_layer_branch(PDF *p)
{
    pdf_layer_state *s = p->layers;
    if (s == nullptr || s->active < 0)
        return;
    if (!s->layers[static_cast<size_t>(s->active)].open)
        return;
    pdf_end_text(p);
    for (int l = s->active; l >= 0 && s->layers[static_cast<size_t>(l)].open;
         l = s->layers[static_cast<size_t>(l)].parent) {
        s->layers[static_cast<size_t>(l)].open = false;
        pdc_puts(p->output, "EMC\n");
        pdf_decr_mc_level(p);
    }
}

void pdf__begin_layer(PDF *p, int layer)
{
    check_pdf15(p);
    pdf_check_handle(p, layer, PDC_OT_LAYERHANDLE);
    pdf_layer_state &s = st(p);
    if (s.active == layer && s.layers[static_cast<size_t>(layer)].open)
        return;
    pdf_deactivate_layer_branch(p);
    s.active = layer;
    s.suspended = -1;
    /* the last dependency in which the layer is parent decides whether it is
     * a title only */
    const pdf_layer &l = s.layers[static_cast<size_t>(layer)];
    int last = -1;
    for (int d : l.deps)
        if (s.deps[static_cast<size_t>(d)].parent == layer)
            last = d;
    if (last >= 0 && s.deps[static_cast<size_t>(last)].type == pdf_dep_title)
        return;
    branch_initiate_mc(p, layer);
}

void pdf__end_layer(PDF *p)
{
    check_pdf15(p);
    pdf_deactivate_layer_branch(p);
    st(p).active = -1;
    st(p).suspended = -1;
}

void pdf_suspend_layer_branch(PDF *p)
{
    pdf_layer_state *s = p->layers;
    if (s == nullptr || s->active < 0)
        return;
    s->suspended = s->active;
    pdf_deactivate_layer_branch(p);
}

void pdf_resume_layer_branch(PDF *p)
{
    pdf_layer_state *s = p->layers;
    if (s == nullptr)
        return;
    pdf_pages *dp = pdf_get_pages(p);
    if (dp != nullptr && dp->curr_pg != nullptr && s->suspended >= 0 && s->active >= 0 &&
        !s->layers[static_cast<size_t>(s->active)].open) {
        const pdf_layer &l = s->layers[static_cast<size_t>(s->active)];
        int last = -1;
        for (int d : l.deps)
            if (s->deps[static_cast<size_t>(d)].parent == s->active)
                last = d;
        if (last < 0 || s->deps[static_cast<size_t>(last)].type != pdf_dep_title)
            branch_initiate_mc(p, s->active);
    }
    s->suspended = -1;
}

void pdf_get_page_layers(PDF *p, std::vector<int> &list)
{
    pdf_layer_state *s = p->layers;
    if (s == nullptr)
        return;
    pdf_deactivate_layer_branch(p);
    for (size_t i = 0; i < s->layers.size(); i++) {
        if (!s->layers[i].used)
            continue;
        s->layers[i].used = false;
        list.push_back(static_cast<int>(i));
    }
}

void pdf_mark_page_layer(PDF *p, int layer)
{
    if (check_layer_handle(p, layer))
        st(p).layers[static_cast<size_t>(layer)].used = true;
}

void pdf_layer_write_page_ocg_props(PDF *p)
{
    pdf_layer_state *s = p->layers;
    if (s == nullptr)
        return;
    bool any = false;
    for (const pdf_layer &l : s->layers)
        if (l.used && l.id != PDC_BAD_ID)
            any = true;
    if (!any)
        return;
    pdc_output *out = p->output;
    int def = find_default_config(p);
    bool visiblepages = def >= 0 && s->configs[static_cast<size_t>(def)].listmode == 0;
    pdc_puts(out, "/Properties");
    pdc_begin_dict(out);
    for (size_t i = 0; i < s->layers.size(); i++) {
        pdf_layer &l = s->layers[i];
        if (!l.used || l.id == PDC_BAD_ID)
            continue;
        pdc_printf(out, "/oc%d", static_cast<int>(i) + 1);
        pdc_objref_c(out, l.id);
        if (l.props.removeunused == 1 || (l.props.removeunused == -1 && visiblepages))
            l.used = false;
    }
    pdc_end_dict_c(out);
}

/* ---------------------------------------------------------------------- */
/* document end                                                            */

void pdf_layer_add_imported(PDF *p, const jov_ocprops &src, const std::vector<long> &ids)
{
    pdf_layer_state *s = p->layers;
    if (s == nullptr)
        return;
    std::vector<int> at(src.groups.size(), -1);
    bool any = false;
    for (size_t i = 0; i < src.groups.size() && i < ids.size() && i < src.off.size(); i++) {
        if (ids[i] <= 0 || !s->imported_ids.insert(ids[i]).second)
            continue;
        at[i] = static_cast<int>(s->imported.size());
        pdf_layer_imported g;
        g.id = ids[i];
        g.off = src.off[i] != 0;
        s->imported.push_back(g);
        (g.off ? s->imported_off : s->imported_on) = true;
        any = true;
    }
    /* the source's order is one array: its entries follow the others' */
    if (!any || src.order.empty())
        return;
    std::vector<char> placed(at.size(), 0);
    size_t pos = 1;
    int kept = 0;
    filter_order(src, pos, at, placed, kept, s->imported_order);
}

void pdf_layer_write_ocg_items(PDF *p)
{
    pdf_jov_collect_layers(p);
    pdf_layer_state *s = p->layers;
    if (s == nullptr)
        return;
    pdc_output *out = p->output;
    for (size_t i = 0; i < s->layers.size(); i++)
        if (s->layers[i].id == PDC_BAD_ID && !s->layers[i].referenced)
            pdc_warning<PDF_E_LAYER_DEFINED_BUT>(p->core, layer_msgname(p, static_cast<int>(i)));

    /* the members of a membership dictionary are written as groups */
    for (size_t i = 0; i < s->layers.size(); i++) {
        if (s->layers[i].id == PDC_BAD_ID)
            continue;
        int gd = group_dependency(p, static_cast<int>(i));
        if (gd >= 0)
            for (int c : s->deps[static_cast<size_t>(gd)].children)
                pdf_ensure_layer_id(p, c);
    }

    for (size_t i = 0; i < s->layers.size(); i++) {
        const pdf_layer &l = s->layers[i];
        if (l.id == PDC_BAD_ID)
            continue;
        const pdf_layer_props &pr = l.props;
        pdc_begin_obj(out, l.id);
        pdc_begin_dict(out);
        int gd = group_dependency(p, static_cast<int>(i));
        if (gd >= 0) {
            const pdf_layer_dependency &dep = s->deps[static_cast<size_t>(gd)];
            pdc_printf(out, "/Type/OCMD/P/%s/OCGs[", pdc_get_keyword(dep.type, policy_keylist));
            for (int c : dep.children)
                if (c != static_cast<int>(i))
                    write_obj_ref(p, s->layers[static_cast<size_t>(c)].id);
            pdc_puts(out, "]");
        } else {
            pdc_puts(out, "/Type/OCG/Name");
            pdf_put_hyperstring(p, pr.name);
            if (pr.flags & pdf_layer_intent)
                pdc_printf(out, "/Intent/%s", pdc_get_keyword(pr.intent, layerintent_keylist));
            if (pr.flags & ~0x7) {
                pdc_puts(out, "/Usage");
                pdc_begin_dict(out);
                if (pr.flags & pdf_layer_viewstate)
                    pdc_printf(out, "/View<</ViewState/%s>>", onoff(pr.viewstate));
                if (pr.flags & pdf_layer_exportstate)
                    pdc_printf(out, "/Export<</ExportState/%s>>", onoff(pr.exportstate));
                if (pr.flags & (pdf_layer_printstate | pdf_layer_printsubtype |
                                pdf_layer_initialprint)) {
                    pdc_puts(out, "/Print<<");
                    if (pr.flags & pdf_layer_printstate)
                        pdc_printf(out, "/PrintState/%s", onoff(pr.printstate));
                    else if (pr.flags & pdf_layer_initialprint)
                        pdc_printf(out, "/PrintState/%s", onoff(pr.initialprintstate));
                    if (pr.flags & pdf_layer_printsubtype)
                        pdc_printf(out, "/Subtype/%s",
                                   pdc_get_keyword(pr.printsubtype, layerprintsubtype_keylist));
                    pdc_puts(out, ">>");
                }
                if (pr.flags & pdf_layer_zoom) {
                    pdc_puts(out, "/Zoom<<");
                    if (pr.zoom_min > 0)
                        pdc_printf(out, "/min %f", pr.zoom_min);
                    if (pr.zoom_max > 0 && pr.zoom_max < PDC_INT_MAX)
                        pdc_printf(out, "/max %f", pr.zoom_max);
                    pdc_puts(out, ">>");
                }
                if (pr.flags & pdf_layer_creatorinfo) {
                    pdc_puts(out, "/CreatorInfo<</Creator");
                    pdf_put_hyperstring(p, pr.creator);
                    pdc_puts(out, "/Subtype");
                    pdf_put_pdfname(p, pr.creator_subtype.c_str());
                    pdc_puts(out, ">>");
                }
                if (pr.flags & pdf_layer_language) {
                    pdc_puts(out, "/Language<</Lang");
                    pdc_put_pdfstring(out, pr.lang.c_str(), pr.lang.size());
                    if (pr.flags & (pdf_layer_preferred_on | pdf_layer_preferred_off))
                        pdc_printf(out, "/Preferred/%s",
                                   onoff((pr.flags & pdf_layer_preferred_on) != 0));
                    pdc_puts(out, ">>");
                }
                if (pr.flags & pdf_layer_pageelement)
                    pdc_printf(out, "/PageElement<</Subtype/%s>>",
                               pdc_get_keyword(pr.pageelement, layerpageelement_keylist));
                pdc_end_dict_c(out);
            }
        }
        pdc_end_dict(out);
        pdc_end_obj(out);
    }
}

void pdf_layer_write_occd_items(PDF *p)
{
    pdf_layer_state *s = p->layers;
    if (s == nullptr || s->configs.empty())
        return;
    if (find_default_config(p) == -1)
        pdf_raise<PDF_E_NO_LAYER_VARIANT>(p->core);
    for (size_t i = 0; i < s->configs.size(); i++)
        write_configuration(p, static_cast<int>(i));
}

void pdf_layer_write_catalog(PDF *p)
{
    pdf_layer_state *s = p->layers;
    if (s == nullptr || (s->layers.empty() && s->imported.empty()))
        return;
    pdc_output *out = p->output;
    pdc_puts(out, "/OCProperties");
    pdc_begin_dict(out);
    pdc_puts(out, "/OCGs[");
    for (size_t i = 0; i < s->layers.size(); i++)
        if (s->layers[i].id != PDC_BAD_ID && group_dependency(p, static_cast<int>(i)) == -1)
            pdc_objref_c(out, s->layers[i].id);
    for (const pdf_layer_imported &g : s->imported)
        pdc_objref_c(out, g.id);
    pdc_puts(out, "]/D");
    if (!s->configs.empty()) {
        int def = find_default_config(p);
        pdc_objref_c(out, s->configs[static_cast<size_t>(def)].id);
        pdc_puts(out, "/Configs[");
        for (size_t i = 0; i < s->configs.size(); i++)
            if (static_cast<int>(i) != def)
                pdc_objref_c(out, s->configs[i].id);
        pdc_puts(out, "]");
    } else {
        write_configuration(p, -1);
    }
    pdc_end_dict_c(out);
}
