/* Pages of the document being written: the page store with its page
 * records, page groups and labels, the open-page state and the drawing
 * state record, and the services other parts of the library ask of pages.
 *
 * Page numbers are 1-based; slot 0 of the page array stays empty.  A page
 * object is written only at the end of the document (p_pagetree.cpp) from
 * its record, so every value the page object needs lives in pdf_page. */
#ifndef P_PAGE_H
#define P_PAGE_H

#include "p_intern.h"
#include "pc_xmp.h"
#include "pc_pdfout.h"
#include "p_document.h"
#include "p_gstate.h"

/* box indices */
enum pdf_pagebox {
    pdf_artbox = 0,
    pdf_bleedbox = 1,
    pdf_cropbox = 2,
    pdf_mediabox = 3,
    pdf_trimbox = 4
};
#define PDF_N_PAGE_BOXES 5

struct pdf_annot_list;

/* Drawing state of one content-stream context (an open page, or the
 * default state used while no page is open). */
struct pdf_text_stack;
struct pdf_mbox_list;
struct pdf_ppt {
    int sl;               /* current save level */
    int base_sl;          /* PDF_restore at this level is an error */
    pdf_gstate gstate[PDF_MAX_SAVE_LEVEL];
    int fillrule;         /* 0 winding, 1 even-odd */
    pdf_text_stack *text; /* text state per save level; null until used */
    pdf_mbox_list *mboxes; /* named matchboxes recorded here; null: none */
};

/* Numbers of the resources (indexes into the document's tables) that a
 * suspended page has used; the first addition allocates 16 entries. */
struct pdf_reslist {
    int *list;
    int capacity;
    int length;
};

/* Page label: style 0 = none; start 0 = no label. */
struct pdf_label {
    int style;
    char *prefix;         /* PDF string form (owned), null when not set */
    int prefix_len;
    int start;
};

/* State of an open (or suspended) page. */
struct pdf_pg {
    pdf_ppt ppt;
    pdc_id *contents_ids;
    int contents_ids_capacity;
    int n_contents;
    double ydir;          /* the page's own y direction */
    /* filled only while the page is suspended */
    pdf_reslist rl_colorspaces;
    pdf_reslist rl_extgstates;
    pdf_reslist rl_fonts;
    pdf_reslist rl_xobjects;
    pdf_reslist rl_patterns;
    pdf_reslist rl_shadings;
    int mc_level;         /* marked-content nesting */
    int next_mcid;
    pdf_reslist rl_layers;    /* filled only while the page is suspended */
    int tagged_active;        /* active structure item and its parent, saved */
    int tagged_parent;        /* while the page is suspended */
    pdf_annot_list *annots;   /* the page's annotations; null: none */
};

/* Record of one page slot. */
struct pdf_page {
    pdf_label label;
    pdc_id id;                        /* -1 until allocated */
    pdf_pg *pg;                       /* state while suspended */
    pdc_id annots_id;
    pdc_id contents_id;
    pdc_id res_id;
    pdc_id thumb_id;
    pdc_id meta_id;
    int rotate;
    int transition;                   /* -1: document default */
    int taborder;
    double duration;                  /* -1: document default */
    double userunit;
    pdc_transgroup tgroup;
    pdc_bool autotgroup;
    int structparents;                /* -1: none */
    int sep_pages;                    /* size of the page's separation group */
    int sep_index;                    /* position in it */
    char *spotname;                   /* owned */
    int spotcolor;                    /* -1: none */
    pdc_rectangle *boxes[PDF_N_PAGE_BOXES];
    char *action;                     /* event option list (owned), or null */
    pdc_id action_ids[3];             /* written at page end */
    pdc_bool actions_written;
    pdc_xmp *metadata;                /* owned until written */
};

/* Page group: its pages lie in slots start .. start + capacity - 1. */
struct pdf_group {
    char *name;
    int n_pages;
    int capacity;
    int start;
    pdf_label label;
};

/* The page store of a document. */
struct pdf_pages {
    pdf_pg *curr_pg;                  /* open page, null when none */
    pdc_bool have_labels;
    pdc_bool have_groups;
    pdc_bool in_csect;                /* content section open */
    int last_suspended;               /* -1: none */
    pdf_ppt default_ppt;
    double old_ydir;                  /* document values while a page is open */
    int old_defaults[3];              /* the document's Default colour spaces */
    int transition;                   /* document default */
    double duration;

    pdf_page *pages;
    int pages_capacity;
    int pages_ready;                  /* slots set up: 0 .. pages_ready - 1 */
    int current_page;
    int last_page;
    int max_page;

    pdf_group *groups;
    int n_groups;

    int sep_first;                    /* first page of the open separation group, -1 */

    pdc_id *pnodes;                   /* page-tree leaf ids */
    int pnodes_capacity;
    int current_pnode;
    int current_pnode_kids;

    pdf_pg *spare_pg;                 /* an ended page's state, for the next page */
};

extern const pdc_keyconn pdf_pagedim_keylist[];
extern const pdc_keyconn pdf_transition_keylist[];
extern const pdc_keyconn pdf_transition_pdfkeylist[];
extern const pdc_keyconn pdf_taborder_keylist[];
extern const pdc_keyconn pdf_taborder_pdfkeylist[];
extern const pdc_keyconn pdf_labelstyle_pdfkeylist[];
extern const pdc_keyconn pdf_tgroup_cs_pdfkeylist[];

/* The page module's state. */
struct pdf_page_state {
    pdf_pages *doc_pages;             /* the document's page store */
    pdf_ppt *ppt;                     /* drawing state of the current page or
                                         content; null when none */
    double y_direction;               /* -1.0 in top-down coordinates */
};

void pdf_init_page_state(PDF *p);
void pdf_cleanup_page_state(PDF *p);

inline pdf_pages *pdf_get_pages(PDF *p)
{
    return p->page->doc_pages;
}

/* the graphics state of the current level (every path operator asks) */
inline pdf_gstate *pdf_get_gstate(PDF *p)
{
    pdf_ppt *ppt = p->page->ppt;
    if (ppt == nullptr)
        pdf_raise<PDC_E_INT_ASSERT>(p->core, "p_page.h", "ppt");
    return &ppt->gstate[ppt->sl];
}

/* ---- document hooks ---- */
void pdf_init_pages(PDF *p, const char **groups, int n_groups);
void pdf_init_pages2(PDF *p);
void pdf_check_suspended_pages(PDF *p);
int pdf_last_page(PDF *p);
void pdf_cleanup_pages(PDF *p);

/* ---- services ---- */
/* boxes: art 0, bleed 1, crop 2, media 3, trim 4 */
void pdf_end_contents_section(PDF *p);
void pdf_begin_contents_section(PDF *p);
const pdc_rectangle *pdf_get_pagebox(PDF *p, int box);
void pdf_set_pagebox_llx(PDF *p, int box, double llx);
void pdf_set_pagebox_lly(PDF *p, int box, double lly);
void pdf_set_pagebox_urx(PDF *p, int box, double urx);
void pdf_set_pagebox_ury(PDF *p, int box, double ury);
void pdf_set_transition(PDF *p, const char *transition);
void pdf_set_duration(PDF *p, double duration);
int pdf_current_page(PDF *p);
pdc_id pdf_get_page_id(PDF *p, int n);
pdc_id pdf_current_page_id(PDF *p);
int pdf_xlat_pageno(PDF *p, int pageno, const char *groupname);
int pdf_search_page_fwd(PDF *p, int start_page, pdc_id id);
int pdf_search_page_bwd(PDF *p, int start_page, pdc_id id);
double pdf_get_pageheight(PDF *p);
void pdf_set_pagebox(PDF *p, int box, double llx, double lly, double urx, double ury);
void pdf_set_page_rotation(PDF *p, int degrees);
pdc_id pdf_get_thumb_id(PDF *p);
void pdf_set_thumb_id(PDF *p, pdc_id id);
void pdf_set_autotgroup(PDF *p, pdc_bool flag);
int pdf_set_transgroup(PDF *p, const char *optlist, pdc_transgroup *tgroup);
int pdf_curr_mc_level(PDF *p);
void pdf_incr_mc_level(PDF *p);
void pdf_decr_mc_level(PDF *p);
int pdf_curr_mcid(PDF *p);
int pdf_alloc_mcid(PDF *p);
void pdf_pg_suspend(PDF *p);
void pdf_pg_resume(PDF *p, int pageno);
void pdf_init_ppt_states(PDF *p);
void pdf_init_reslist(pdf_reslist *rl);
/* appends n; returns the new length */
int pdf_add_reslist(PDF *p, pdf_reslist *rl, int n);

/* ---- public functions ---- */
void pdf__begin_page_ext(PDF *p, double width, double height, const char *optlist);
void pdf__begin_page(PDF *p, double width, double height);
void pdf__end_page_ext(PDF *p, const char *optlist);
void pdf__suspend_page(PDF *p, const char *optlist);
void pdf__resume_page(PDF *p, const char *optlist);

/* ---- page labels and the page tree (p_pagetree.cpp) ---- */
void pdf_set_pagelabel(PDF *p, const char *optlist, int pageno);
void pdf_cleanup_label(PDF *p, pdf_label *label);
pdc_id pdf_write_pages_tree(PDF *p);
pdc_id pdf_write_pagelabels(PDF *p);

#endif
