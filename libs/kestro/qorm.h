/* Object queries over an imported document: a path such as
 * /Root/Pages/Count, pages[2]/width, length:fonts or type:/Info/Title names
 * an object of the file or a pseudo object that the query computes, and
 * the query answers it as a number, a string or the bytes of a stream.
 *
 *     jov_qorm *q = jov_qorm_new(pdc);
 *     jov_qorm_ctl ctl;
 *     jov_init_qormctl(&ctl);
 *     jov_qorm_openjov(q, j, 2, &ctl);                 // 4534, 4536, 4538
 *     double n = jov_qorm_getnum(q, "length:pages");
 *     const char *t = jov_qorm_getstr(q, "pages[%d]/label", 0);
 *     int len;
 *     const char *b = jov_qorm_getstream(q, &len, "", "pages[0]/contents");
 *     jov_qorm_delete(q);                              // j stays
 *
 * Results point into the context: strings into a ring of ten buffers,
 * stream bytes into one buffer reused by the next stream result.  The
 * getters raise the path errors 4500..4532 and the errors of the file. */
#ifndef QORM_H
#define QORM_H

#include <cstdarg>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "jov_source.h"

struct qorm_rctx;
struct fnt_pdffont;

/* access modes */
#define QORM_MODE_MINIMUM 0
#define QORM_MODE_RESTRICTED 1
#define QORM_MODE_FULL 2

/* prefix kinds */
enum { qorm_pfx_none = 0, qorm_pfx_length, qorm_pfx_objectid, qorm_pfx_qormid, qorm_pfx_type };

/* result type codes; qorm_t_contents is reported as a stream */
enum {
    qorm_t_null = 0, qorm_t_boolean, qorm_t_number, qorm_t_name, qorm_t_string, qorm_t_array,
    qorm_t_dict, qorm_t_stream, qorm_t_fstream, qorm_t_contents
};
extern const char *qorm_type_names[];

/* request kinds and flags */
enum { qorm_req_number = 0, qorm_req_string = 1, qorm_req_stream = 2 };
#define QORM_FL_API 1
#define QORM_FL_KEEPFILTER 2
#define QORM_FL_UNICODE 4

/* one evaluation */
struct qorm_query {
    jov *j = nullptr;
    int prefix = qorm_pfx_none;
    const char *path = "";          /* after the prefix */
    const char *whole = "";         /* the formatted path */
    int request = qorm_req_number;
    int flags = 0;
    int type = -1;
    int tok = jov_tok_null;
    double num = 0;
    const char *str = nullptr;
    int len = 0;                    /* bytes of str */
    bool pseudo = false;
    bool typed = false;             /* the type came from the token */
    bool copy_allowed = false;      /* a string that copying permission opens */
    jov_fileloc contents;           /* page contents of qorm_t_contents */
};

/* name-tree cursor */
struct qorm_nt_cursor {
    int count = -1;
    jov_fileloc root;
    int index = -1;
    jov_fileloc entry;                  /* the current key */
    std::vector<jov_fileloc> stack;     /* continuations in Kids arrays */
};

struct qorm_field {
    int objnum = -1;
    int level = 0;
    int parent = -1;                    /* index in the field list */
    unsigned entries = 0;
    unsigned inherited = 0;
    int ninherited = 0;
    int nkids = 0;
    int widgets = 0;
    bool has_t = false;
    std::string name;
    int ft = -1;
    int ff = 0;
    jov_fileloc v, dv, da, opt;
    int q = 0;
    int maxlen = 0;
    std::string fullname;               /* built on first request */
    bool fullname_done = false;
};

struct qorm_bead {
    int objnum = -1;
    int page = 0;
};

struct qorm_article {
    int objnum = -1;
    std::vector<qorm_bead> beads;
};

struct qorm_label_range {
    int first = 0;
    jov_fileloc dict;
};

#define QORM_N_NAMETREES 10

struct jov_qorm {
    pdc_core *pdc = nullptr;
    jov *j = nullptr;
    const jov_props *props = nullptr;
    int mode = QORM_MODE_MINIMUM;
    bool shrug = false;
    std::string ring[10];
    int ringpos = 0;
    std::string stream;
    std::string labelbuf;
    qorm_nt_cursor nt[QORM_N_NAMETREES];
    /* outline cursor */
    int bm_count = -1, bm_first = -1, bm_curr = -1, bm_level = -1, bm_index = -1;
    std::vector<qorm_field> fields;
    bool fields_built = false;
    std::vector<qorm_article> articles;
    bool articles_built = false;
    std::vector<qorm_label_range> labels;
    bool labels_built = false;
    qorm_rctx *rctx = nullptr;
    fnt_pdffont *fonts = nullptr;       /* the font reader with its CMaps */
    /* synthetic qormids */
    int qid_first = -1;
    std::vector<jov_fileloc> qids;
    std::map<std::tuple<int, int, pdc_off_t>, int> qid_index;   /* once the table is full */
    int depth = 0;                      /* nesting of evaluations */
};

struct jov_qorm_ctl {
    pdc_bool shrug;
};

jov_qorm *jov_qorm_new(pdc_core *pdc);
void jov_init_qormctl(jov_qorm_ctl *ctl);
/* Raises 4538, 4536 or 4534 when the document refuses the mode. */
void jov_qorm_openjov(jov_qorm *q, jov *j, int reqmode, const jov_qorm_ctl *ctl);
void jov_qorm_delete(jov_qorm *q);

double jov_qorm_getnum(jov_qorm *q, const char *fmt, ...);
double jov_qorm_vgetnum(jov_qorm *q, const char *fmt, va_list ap);
const char *jov_qorm_getstr(jov_qorm *q, const char *fmt, ...);
const char *jov_qorm_vgetstr(jov_qorm *q, int api, const char *fmt, va_list ap);
const char *jov_qorm_getstream(jov_qorm *q, int *len, const char *optlist, const char *fmt, ...);
const char *jov_qorm_vgetstream(jov_qorm *q, int *len, int api, const char *optlist,
                                const char *fmt, va_list ap);
/* The qormid of the object at the source's position. */
int jov_qorm_getid(jov_qorm *q);

/* ---- shared by the evaluators ---- */
#define QORM_MODULE "pi_qorm"
/* formats a path; raises 4530 at 10000 characters and 4500 when empty */
std::string qorm_format_path(pdc_core *pdc, const char *fmt, va_list ap);
/* a string of the ring holding text */
const char *qorm_ring_string(jov_qorm *q, const std::string &text);
/* the source stands on the result: its token decides the type */
inline bool qorm_at(qorm_query *e) { e->tok = jov_src_ctok(e->j); return true; }
inline bool qorm_none(qorm_query *e) { e->tok = jov_tok_null; return false; }
void qorm_set_pso_props(qorm_query *e, int type, double count);
void qorm_set_pseudo(qorm_query *e, int type, double num, const char *str);
/* index [n] at text; *after is the text after "]" */
int qorm_get_idx(qorm_query *e, const char *text, const char **after);
/* 1 found (source on it), 0 nothing, 2 a pseudo key at rest + 1 */
int qorm_get_restpath(qorm_query *e, const char *rest);
/* entry i of the current dictionary with its .key/.val suffix; *after the
 * remainder; false when missing */
bool qorm_search_dict_n(qorm_query *e, int i, const char *suffix, const char **after);
/* navigation along a raw path relative to the current object */
bool qorm_nav(qorm_query *e, const char *path);

bool qorm_eval_pages(jov_qorm *q, qorm_query *e, const char *rest);
bool qorm_eval_objects(jov_qorm *q, qorm_query *e, const char *rest);
int qorm_get_simple_pso(jov_qorm *q, qorm_query *e, const char *path);
/* the document structures: returns false when path is none of them */
bool qorm_eval_structs(jov_qorm *q, qorm_query *e, const char *path);
/* 1-based page of a destination owner at the source, -1 none */
int qorm_get_dest_page(jov_qorm *q);
/* resource lists */
void qorm_get_hlres(jov_qorm *q, qorm_query *e, const char *rest, int kind);
void qorm_get_pg_hlres(jov_qorm *q, qorm_query *e, const char *rest, int kind, int page);

#endif
