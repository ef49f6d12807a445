/* The resources that pages really use: the page-content scanner runs over
 * a page (and the forms and tiling patterns it draws, each scanned once per
 * document) and every colour space, graphics state, font, image, pattern,
 * property list, shading and form that the content names becomes one
 * record of a document-wide list; each page, form and pattern keeps the ids
 * of the records it uses.
 *
 *     qorm_rctx *rc = qorm_rctx_new(j);
 *     qorm_collect_pg_hlres(rc, 0);                   // raises on errors
 *     for (int id : rc->pages[0].ids[hl_fonts]) ... rc->lists[hl_fonts][id] ...
 *     qorm_rctx_delete(rc);
 *
 * Records are identified by the location of their object, so a resource
 * that several pages use is one record; ids never change. */
#ifndef QORM_HLRES_H
#define QORM_HLRES_H

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "pdp_page.h"

/* the kinds of resources */
enum {
    hl_colorspaces = 0, hl_extgstates, hl_fonts, hl_images, hl_patterns, hl_properties,
    hl_shadings, hl_templates
};
#define HL_N_KINDS 8
extern const char *qorm_res_names[HL_N_KINDS];

/* colour-space families */
enum {
    hl_cs_CalCMYK = 0, hl_cs_CalGray, hl_cs_CalRGB, hl_cs_DeviceCMYK, hl_cs_DeviceGray,
    hl_cs_DeviceN, hl_cs_DeviceRGB, hl_cs_ICCBased, hl_cs_Indexed, hl_cs_Lab,
    hl_cs_Separation, hl_cs_unknown
};
/* the family's name as the query answers it */
const char *qorm_cs_apiname(int family);

/* The resources used by one page, form or tiling pattern. */
struct qorm_res_set {
    bool has_lists = false;
    bool done = false;
    int isempty = -1;          /* a page's emptiness once read: 0, 1 */
    std::vector<int> ids[HL_N_KINDS];
    /* kind << 32 | id of every id above, made once they are many, so that
     * a set of thousands is not searched through for each one added */
    std::unordered_set<int64_t> index;
};

/* One resource; the fields after loc belong to its kind. */
struct qorm_hl_record {
    jov_fileloc loc;
    /* colour spaces */
    jov_fileloc loc2;          /* colorant name, DeviceN names, ICC stream */
    int family = hl_cs_unknown;
    bool is_array = false;
    bool alternate_only = false;
    int components = 0;
    int base = -1;             /* base (Indexed) or alternate space id */
    /* images and shadings */
    int csid = -1;
    int mergetype = 0;
    int bpc_effective = -1;
    jov_fileloc dp_loc;        /* decode parameters of the decisive filter */
    std::string filter;
    bool has_filter = false;
    bool filter_supported = true;
    int bpc = -1;
    jov_fileloc cs_loc, decode_loc, decodeparms_loc, filter_loc;
    int height = -1, width = -1;
    bool imagemask = false, interpolate = false;
    /* fonts */
    std::string fontname, fullname;
    std::string fonttype;      /* description of the font type */
    bool embedded = false, vertical = false;
    /* patterns and templates */
    qorm_res_set set;
};

struct jov_qorm;

struct qorm_rctx {
    jov *j;
    jov_qorm *q = nullptr;               /* the owner, for its font reader */
    bool initialised = false;
    bool all_scanned = false;
    int dev_gray = -1, dev_rgb = -1, dev_cmyk = -1;
    std::deque<qorm_hl_record> lists[HL_N_KINDS];
    /* the ids of the records by location (mode, object id, offset) */
    std::map<std::tuple<int, int, pdc_off_t>, int> by_loc[HL_N_KINDS];
    std::vector<qorm_res_set> pages;
    std::vector<qorm_res_set *> stack;   /* sets of the page being scanned */
    explicit qorm_rctx(jov *jj) : j(jj) {}
};

qorm_rctx *qorm_rctx_new(jov *j);
void qorm_rctx_delete(qorm_rctx *rc);
void qorm_init_hlres(qorm_rctx *rc);
/* the kind whose path word begins text, or -1 */
int qorm_res_lookup(const char *text);
/* scans page n (0-based) once; every page not yet scanned */
void qorm_collect_pg_hlres(qorm_rctx *rc, int n);
void qorm_collect_hlres(qorm_rctx *rc);

#endif
