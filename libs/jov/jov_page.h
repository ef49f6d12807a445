/* Imported pages: the page tree walk with inherited attributes, page
 * boxes, rotation, the placement matrix and the writing of /Pages nodes. */
#ifndef JOV_PAGE_H
#define JOV_PAGE_H

#include <vector>

#include "jov_source.h"
#include "pc_geom.h"

/* bit numbers of the attribute key list pg_names */
enum {
    pg_ArtBox = 0, pg_B, pg_BleedBox, pg_Contents, pg_Count, pg_CropBox, pg_Kids, pg_MediaBox,
    pg_Parent, pg_Resources, pg_Rotate, pg_Thumb, pg_TrimBox, pg_Type
};
#define PG_INHERITABLE 0x6A0

/* box codes */
enum { jov_box_default = 0, jov_box_art, jov_box_bleed, jov_box_crop, jov_box_media, jov_box_trim };

struct jov_pg : jov_cached {
    bool pagesnode = false;
    int kind() const override { return pagesnode ? JOV_CACHE_PAGES : JOV_CACHE_PAGE; }
    int objid = 0;
    int parent = -1;
    unsigned keys = 0;
    unsigned inherited = 0;
    int inherited_count = 0;
    bool is_page = true;
    bool placeholder = false;
    int rotation = 0;
    double mediabox[4] = {0, 0, 612, 792};
    bool has_crop = false, has_art = false, has_bleed = false, has_trim = false;
    double cropbox[4] = {0, 0, 0, 0};
    double artbox[4] = {0, 0, 0, 0};
    double bleedbox[4] = {0, 0, 0, 0};
    double trimbox[4] = {0, 0, 0, 0};
    jov_fileloc cropbox_loc, resources_loc, contents_loc, beads_loc, thumb_loc, kids_loc;
    int count = 0;
    int kids_known = 0;
    std::vector<std::pair<int, int>> kids;   /* object id, page count (-1 unknown) */
    /* the kid the last page was found under and the pages of the kids
     * before it (all counted): the next page's search starts there */
    size_t kid_hint = 0;
    int kid_hint_pages = 0;
    int pagenum = 0;
    double width = 0, height = 0;
    long xobject_id = -1;
    /* where /PieceInfo /Kestro /Private (the Block data) stands: 0 not
     * looked for, 1 found, -1 none */
    int blockdata_known = 0;
    jov_fileloc blockdata_loc;
};

jov_pg *jov_get_page(jov *j, int n);
/* The number of pages the page tree holds (what /Count claims at most),
 * each page object once, a damaged kid holding none; counted on the first
 * call (also by jov_get_page), which also numbers every page. */
int jov_page_count(jov *j);
/* the record cached under a page's object id, or null */
jov_pg *jov_page_record(jov *j, int objid);
int jov_pg_oid2num(jov *j, int objid);
/* Goes to the value of /PieceInfo /Kestro /Private of page object objid
 * (references followed), found once per page record; 0 when the page has
 * none. */
int jov_pg_goto_blockdata(jov *j, int objid);
int jov_pg_getbox(jov *j, double *box, const jov_pg *pg, int code);
int jov_pg_get_Rotate(const jov_pg *pg);
void jov_pg_matrix(jov *j, pdc_matrix *m, const jov_pg *pg, int code, double *boxoverride,
                   int rotation);
void jov_write_pages_node(jov *j, jov_pg *node, pdc_output *out, int mode);

#endif
