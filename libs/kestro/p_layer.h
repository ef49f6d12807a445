/* Layers (optional content): layer definitions, dependencies and variants,
 * marked content on pages, and the optional-content objects written at the
 * end of the document. */
#ifndef P_LAYER_H
#define P_LAYER_H

#include <string>
#include <unordered_set>
#include <vector>

#include "p_intern.h"
#include "pc_pdfout.h"

struct jov_ocprops;

/* option bits of a layer */
enum {
    pdf_layer_intent = 0x1,
    pdf_layer_default_on = 0x2,
    pdf_layer_default_off = 0x4,
    pdf_layer_viewstate = 0x10,
    pdf_layer_exportstate = 0x20,
    pdf_layer_printstate = 0x100,
    pdf_layer_printsubtype = 0x200,
    pdf_layer_initialprint = 0x400,
    pdf_layer_pageelement = 0x1000,
    pdf_layer_zoom = 0x2000,
    pdf_layer_creatorinfo = 0x4000,
    pdf_layer_language = 0x8000,
    pdf_layer_preferred_on = 0x10000,
    pdf_layer_preferred_off = 0x20000
};

/* dependency types */
enum pdf_layer_deptype {
    pdf_dep_allon = 0,
    pdf_dep_anyon = 1,
    pdf_dep_alloff = 2,
    pdf_dep_anyoff = 3,
    pdf_dep_parent = 4,
    pdf_dep_radiobtn = 5,
    pdf_dep_lock = 6,
    pdf_dep_title = 7,
    pdf_dep_variant = 8
};

struct pdf_layer_props {
    std::string name;               /* hypertext */
    std::string creator;            /* hypertext */
    std::string creator_subtype;
    std::string lang;
    int intent = 0;
    int printsubtype = 0;
    int pageelement = 0;
    int viewstate = 0, exportstate = 0, printstate = 0, initialprintstate = 0;
    int onpanel = 1;
    int removeunused = -1;
    double zoom_min = 0, zoom_max = 0;
    int flags = 0;
};

struct pdf_layer {
    pdc_id id = PDC_BAD_ID;
    bool used = false;              /* used on the current page or template */
    bool referenced = false;
    int parent = -1;
    int relation = -1;              /* pdf_dep_parent or pdf_dep_title for a child */
    bool open = false;
    bool written = false;           /* placed in the /Order being written */
    std::vector<int> deps;
    pdf_layer_props props;
};

struct pdf_layer_dependency {
    int type = 0;
    int parent = -1;
    std::vector<int> children;
    bool has_children = false;
    int config = -1;                /* variant index, -1 none */
};

struct pdf_layer_config {
    pdc_id id = PDC_BAD_ID;
    bool isdefault = false;
    std::string name;               /* hypertext */
    int basestate = 0;              /* ON, OFF, Unchanged */
    int listmode = 0;               /* VisiblePages, AllPages */
    bool has_included = false;
    std::vector<int> included, visible, invisible;
};

/* a group of an imported page, copied from its source document */
struct pdf_layer_imported {
    pdc_id id = PDC_BAD_ID;
    bool off = false;               /* off in the source's default configuration */
};

/* an entry of the imported groups' /Order: a group (index into the
 * imported groups), or the start (with or without title) or end of an
 * array */
struct pdf_layer_order_item {
    int kind = 0;                   /* jov_oc_group, jov_oc_begin, jov_oc_end */
    int group = -1;
    bool has_title = false;
    std::string title;              /* as the source's string holds it */
};

struct pdf_layer_state {
    int active = -1;
    int suspended = -1;
    bool has_pending = false;
    std::string pending;            /* pending variant name (hypertext) */
    bool createorder = true;
    std::vector<pdf_layer> layers;
    std::vector<pdf_layer_dependency> deps;
    std::vector<pdf_layer_config> configs;
    int writing = -1;               /* configuration being written, -1 default */
    /* the groups of imported pages in this output, their ids and the
     * part of their sources' /Order that names them */
    std::vector<pdf_layer_imported> imported;
    std::unordered_set<pdc_id> imported_ids;
    std::vector<pdf_layer_order_item> imported_order;
    bool imported_on = false, imported_off = false;   /* any group on, any off */
};

/* document hooks */
void pdf_init_layers(PDF *p);
void pdf_cleanup_layers(PDF *p);

/* client operations */
int pdf__define_layer(PDF *p, const char *name, int len, const char *optlist);
void pdf__set_layer_dependency(PDF *p, const char *type, const char *optlist);
void pdf__begin_layer(PDF *p, int layer);
void pdf__end_layer(PDF *p);

/* services */
pdc_id pdf_ensure_layer_id(PDF *p, int layer);
pdc_id pdf_get_layer_id(PDF *p, int layer);
int pdf_num_layers(PDF *p);
pdc_bool pdf_layer_activated(PDF *p, int layer);
void pdf_layer_write_page_ocg_props(PDF *p);
/* page suspension: collects and closes the page's layers; resumption marks
 * them used again */
void pdf_get_page_layers(PDF *p, std::vector<int> &list);
void pdf_mark_page_layer(PDF *p, int layer);
void pdf_deactivate_layer_branch(PDF *p);
void pdf_suspend_layer_branch(PDF *p);
void pdf_resume_layer_branch(PDF *p);
/* The groups of src that the output holds copies of (ids: their ids,
 * 0 for those not copied), with their default states and their /Order
 * entries, to be written with the layers at the end of the document. */
void pdf_layer_add_imported(PDF *p, const jov_ocprops &src, const std::vector<long> &ids);
/* document end, in this order; the last inside the catalog */
void pdf_layer_write_ocg_items(PDF *p);
void pdf_layer_write_occd_items(PDF *p);
void pdf_layer_write_catalog(PDF *p);

#endif
