/* The linearization context shared by the linearizer (jov_linear.cpp) and
 * its hint-stream writer (jov_linear_hint.cpp) only. */
#ifndef JOV_LINEAR_P_H
#define JOV_LINEAR_P_H

#include <cstdio>
#include <string>
#include <vector>

#include "jov_linear.h"
#include "jov_page.h"
#include "jov_source.h"

/* classes of an object record */
enum {
    cls_unseen = 0, cls_fixed = 1, cls_owned = 2, cls_shared = 3, cls_thumb_owned = 4,
    cls_thumb_shared = 5
};

struct jov_lin_page;
struct jov_lin_thumb;

struct jov_lin_obj {
    int cls = cls_unseen;
    pdc_off_t length = -1;       /* header to the end of "\nendobj\n" */
    int src = 0;                 /* number in the re-read document */
    long newnum = -1;
    int mark = 0;                /* owner that reached it last */
    int shared_id = -1;          /* index in the shared object hint table */
    bool page_shared = false;    /* reached by a page after another owner */
    jov_lin_page *page = nullptr;
    jov_lin_thumb *thumb = nullptr;
};

typedef std::vector<jov_lin_obj *> jov_lin_list;

struct jov_lin_page {
    jov_pg *pg = nullptr;        /* owned by the source's cache */
    jov_lin_obj *obj = nullptr;
    pdc_off_t length = 0;        /* page object plus own objects */
    jov_lin_list own;
    jov_lin_list shared;
};

struct jov_lin_thumb {
    int pageno = 0;
    jov_lin_obj *obj = nullptr;
    pdc_off_t length = 0;
    jov_lin_list own;
};

struct jov_lin_group {
    jov_lin_list own;
    jov_lin_list shared;
};

enum {
    grp_outlines = 0, grp_threads, grp_dests, grp_form, grp_info, grp_struct, grp_labels,
    grp_count
};

struct jov_lin {
    pdc_core *pdc = nullptr;
    jov *j = nullptr;
    pdc_bool encrypted = pdc_false;
    pdc_bool plainmeta = pdc_false;
    int compatibility = 0;
    jov_props props;
    pdc_xmp *xmp = nullptr;
    std::string filename;        /* empty: built in memory */
    pdc_bool in_memory = pdc_false;
    pdc_output *final = nullptr;
    FILE *patch = nullptr;
    pdc_byte *result = nullptr;  /* memory case, until handed out */
    pdc_off_t result_len = 0;
    pdc_off_t patch_pos = 0;
    std::string tempname;
    pdc_bool temp_in_memory = pdc_false;
    pdc_output *temp = nullptr;
    FILE *tempfile = nullptr;
    pdc_bool keep_temp = pdc_false;
    int catalog = 0;

    long hint_num = -1;
    long hint_len_num = -1;
    pdc_off_t hint_offset = 0;
    pdc_off_t hint_length = 0;
    long first_page_num = -1;
    pdc_off_t first_page_end = 0;
    int pagecount = 0;
    int least_objs = 0, greatest_objs = 0;
    int greatest_shared_refs = 0;
    pdc_off_t least_page_len = 0, greatest_page_len = 0;
    pdc_off_t least_shared_len = 0, greatest_shared_len = 0;
    pdc_off_t least_thumb_len = 0, greatest_thumb_len = 0;
    int least_thumb_objs = 0, greatest_thumb_objs = 0;
    jov_lin_group groups[grp_count];
    std::vector<jov_lin_obj> objs;     /* by source number, plus substitutes */
    long counter = 0;
    std::vector<pdc_off_t> offsets;    /* by new number */
    std::vector<jov_lin_page *> pages;
    jov_lin_list shared;               /* shared-identifier order */
    std::vector<jov_lin_thumb *> thumbs;
    jov_lin_list thumb_shared;
    int shared_counter = 0;
    bool outlines_first = false;
    long lin_num = -1;                 /* new number of the linearization dictionary */
    jov_lin_list pagetree;             /* these three only while linearizing */
    jov_lin_list doclevel;
    jov_lin_list other;
};

/* substitute records: encryption and information dictionaries */
inline jov_lin_obj *lin_encrypt_rec(jov_lin *l) { return &l->objs[(size_t) l->props.objcount + 2]; }
inline jov_lin_obj *lin_info_rec(jov_lin *l) { return &l->objs[(size_t) l->props.objcount + 3]; }

/* Writes the primary hint stream and its length object into the final
 * output at its current position. */
void jov_lin_write_hints(jov_lin *l);

#endif
