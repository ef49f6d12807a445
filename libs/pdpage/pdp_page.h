/* Page content scanning: all content of one imported page as one sequence
 * of operators, with the Form XObjects and tiling patterns it uses entered
 * as nested levels on the caller's request, and named resources looked up
 * in the resource dictionary of the current level.
 *
 *     pdp_page *pg = pdp_page_new(j, jov_get_page(j, n));   // null: no content
 *     int op;
 *     while ((op = pdp_page_get_instr(pg)) != pdp_tok_eof) {
 *         if (op == pdp_tok_Do) pdp_page_enter_xobj(pg, &loc);
 *         if (op == pdp_tok_Tf && pdp_page_goto_res(pg, pdp_res_font, name)) ...
 *         // pdp_tok_endxobj: a nested level has ended
 *     }
 *     pdp_page_delete(pg);
 *
 * A syntax error in content becomes a warning and ends its level.  Lookups
 * and the enter operations raise the import module's errors. */
#ifndef PDP_PAGE_H
#define PDP_PAGE_H

#include <string>
#include <unordered_map>
#include <vector>

#include "jov_page.h"
#include "pdp_scan.h"

/* resource categories */
enum {
    pdp_res_colorspace = 0, pdp_res_extgstate = 1, pdp_res_font = 2, pdp_res_xobject = 3,
    pdp_res_pattern = 4, pdp_res_properties = 5, pdp_res_shading = 6, pdp_res_form = 7
};
#define PDP_N_RESCATS 8

/* nested levels of one page: the page's content and 39 forms or patterns */
#define PDP_MAX_LEVELS 40

struct pdp_resentry {
    std::string name;
    jov_fileloc loc;
};

struct pdp_rescat {
    bool built = false;
    jov_fileloc dict;
    std::vector<pdp_resentry> list;
    std::unordered_map<std::string, size_t> by_name;   /* the first entry of a name */
};

/* The lookup lists of one resource dictionary. */
struct pdp_resrec {
    jov_fileloc resources;
    pdp_rescat cats[PDP_N_RESCATS];
};

/* Per source: the record of the first page scanned, kept for the pages
 * that share its resource dictionary. */
struct pdp_pctx : jov_cached {
    pdc_core *pdc = nullptr;
    pdp_resrec *shared = nullptr;
    int kind() const override { return JOV_CACHE_PDP; }
    ~pdp_pctx() override { delete shared; }
};

pdp_pctx *pdp_pctx_new(jov *j);
void pdp_pctx_delete(pdp_pctx *ctx);
/* the context of the open source, made on first use and freed with it */
pdp_pctx *pdp_pctx_get(jov *j);

struct pdp_level {
    pdp_prs *prs = nullptr;
    pdp_resrec *rec = nullptr;
};

struct pdp_page {
    jov *owner;
    pdp_pctx *ctx;
    int op = -1;
    pdp_level levels[PDP_MAX_LEVELS];
    int cur = -1;
    bool output_wo_cs = false;
    pdp_page(jov *j, pdp_pctx *c) : owner(j), ctx(c) {}
};

pdp_page *pdp_page_new(jov *j, const jov_pg *pg);
void pdp_page_delete(pdp_page *p);
int pdp_page_get_instr(pdp_page *p);
int pdp_page_argc(const pdp_page *p);
int pdp_page_type(const pdp_page *p, int i);
const std::string &pdp_page_cptr(const pdp_page *p, int i);
/* the nesting depth: 0 for the page's own content */
inline int pdp_page_level(const pdp_page *p) { return p->cur; }
/* Positions the source at the value of the named resource of the current
 * level; false when the name is missing (warning 6350, or error 6350 for a
 * strict document), the source then being where it was. */
bool pdp_page_goto_res(pdp_page *p, int cat, const std::string &name);
/* After Do: 1 the form is entered, 0 not a form (or not found), -1 its
 * stream cannot be opened; loc receives the XObject's position. */
int pdp_page_enter_xobj(pdp_page *p, jov_fileloc *loc);
/* After scn or SCN with a pattern name: 1 when the pattern's content is
 * entered, 0 when it is not found or its stream cannot be opened. */
int pdp_page_enter_pattern(pdp_page *p);
inline bool pdp_page_output_wo_explicit_cs(const pdp_page *p) { return p->output_wo_cs; }

#endif
