/* Tagged PDF: structure items and their properties, marked content on the
 * page (p_tagged.cpp), and the structure tree, parent tree and role map
 * written at page and document end (p_struct.cpp). */
#ifndef P_TAGGED_H
#define P_TAGGED_H

#include <string>
#include <vector>

#include "p_intern.h"
#include "pc_pdfout.h"

/* tag categories */
enum pdf_tag_category {
    pdf_cat_grouping = 0,
    pdf_cat_paragraph = 1,
    pdf_cat_external = 2,
    pdf_cat_list = 3,
    pdf_cat_table = 4,
    pdf_cat_rowgroup = 5,
    pdf_cat_inline = 6,
    pdf_cat_illustration = 7,
    pdf_cat_ruby = 8,
    pdf_cat_pseudo = 9,
    pdf_cat_customtag = 10,
    pdf_cat_libcustom = 11,
    pdf_cat_unknown = 12
};

/* value kinds of a property */
enum { pdf_prop_name = 0, pdf_prop_string = 1, pdf_prop_hypertext = 2, pdf_prop_plain = 3,
       pdf_prop_array = 4 };

#define PDF_MAX_ITEM_PROPERTIES 20

struct pdf_item_property {
    std::string key;
    std::string value;
    int kind = 0;
    int owner = 0;                  /* 0: entry of the element; else attribute owner */
};

struct pdf_mc_ref {
    pdc_id page;
    int mcid;                       /* -1: none */
    bool ended;
};

/* kid kinds */
enum { pdf_kid_mc = 0, pdf_kid_item = 1, pdf_kid_objref = 2 };

struct pdf_struct_item {
    std::string tag;                /* empty: free slot */
    std::string optag;              /* tag written with the marked-content operators */
    pdc_id id = PDC_BAD_ID;         /* -1 inline, -2 freed */
    pdc_id parent_id = PDC_BAD_ID;
    int parent = -1;
    pdc_id page_id = PDC_BAD_ID;
    int mc_level = 0;
    double tx = 0, ty = 0;
    int category = 0;
    int code = 0;                   /* tag code */
    bool isinline = false;
    bool suspended = false;
    bool closed = false;
    std::vector<int> kids;          /* handles, -1 for object references */
    std::vector<pdc_id> kid_ids;
    std::vector<int> kinds;
    std::vector<pdf_item_property> props;
    std::vector<pdf_mc_ref> refs;
};

struct pdf_role_map_entry {
    std::string custom;
    std::string mapped;
    int category;
};

struct pdf_tagged_state {
    bool tagged = false;
    bool cleaning = false;
    bool disabled = false;
    bool suspects = false;
    pdc_id root_elem_id = PDC_BAD_ID;
    pdc_id treeroot_id = PDC_BAD_ID;
    pdc_id parenttree_id = PDC_BAD_ID;
    int active = -1;
    int active_parent = 0;
    bool have_items = false;        /* the item table exists */
    std::vector<pdf_struct_item> items;
    std::vector<pdc_id> ptree;      /* parent-tree entries by key */
    std::vector<pdf_role_map_entry> rolemap;   /* sorted by custom name */
};

/* document hooks */
void pdf_init_tagged(PDF *p, pdc_bool tagged);
void pdf_tagged_set_rolemap(PDF *p, const char *optname, int count, char **list);
void pdf_cleanup_tagged(PDF *p);

/* client operations */
int pdf__begin_item(PDF *p, const char *tag, const char *optlist);
void pdf__end_item(PDF *p, int item);
void pdf__activate_item(PDF *p, int item);
void pdf__begin_mc(PDF *p, const char *tag, const char *optlist);
void pdf__end_mc(PDF *p);
void pdf__mc_point(PDF *p, const char *tag, const char *optlist);

/* services */
pdc_bool pdf_is_tagged(PDF *p);
pdc_bool pdf_is_tagged_defined(PDF *p);
void pdf_check_tagged_defined(PDF *p);
void pdf_tagged_initiate_mc(PDF *p);
int pdf_tagged_active_item(PDF *p);
int pdf_tagged_active_parent(PDF *p);
void pdf_tagged_set_active(PDF *p, int item, int parent);
int pdf_tagged_item_count(PDF *p);
void pdf_set_attribute_bbox(PDF *p, int item, double x, double y, double width, double height);
/* an annotation as object reference of the item that takes content: its
 * /StructParent key, or -1 */
int pdf_begin_external_object(PDF *p, pdc_id obj_id, const char *text);
/* tagged documents: allocates the annotation's id when needed and gives
 * its /StructParent key; -1 otherwise */
int pdf_tagged_annot_structparent(PDF *p, pdc_id *obj_id);
void pdf_tagged_disable(PDF *p);
void pdf_tagged_enable(PDF *p);
pdc_bool pdf_tagged_item_mc_active(PDF *p);
void pdf_tagged_item_end_mc(PDF *p);
pdc_bool pdf_tagged_check_inline_closed(PDF *p);

/* structure tree writer */
void pdf_tagged_write_complete_items(PDF *p);
int pdf_tagged_get_structparent(PDF *p);
void pdf_tagged_write_page_node(PDF *p);
void pdf_tagged_end_suspended_items(PDF *p);
void pdf_tagged_check_all_closed(PDF *p);
void pdf_tagged_write_parenttree(PDF *p);
void pdf_tagged_write_structtreeroot(PDF *p);
void pdf_tagged_write_catalog(PDF *p);

/* shared by the two files */
void pdf_write_properties(PDF *p, const std::vector<pdf_item_property> &props, bool separate);
void pdf_write_property_value(pdc_output *out, const pdf_item_property &pr);
void pdf_tagged_free_item(PDF *p, int item);

#endif
