/* Containers: chunked vectors of fixed-size items (pdc_vtr), handle vectors
 * with a free list (pdc_hvtr) and growable bit vectors (pdc_bvtr).
 *
 * Items never move while a container grows: chunks are allocated whole and
 * only the chunk tables are reallocated. Every allocation goes through the
 * core; bad indexes raise 1922. */
#ifndef PC_CONTAINER_H
#define PC_CONTAINER_H

#include "pc_core.h"

/* ---- item descriptor ---- */
typedef void (*pdc_ced_reclaim)(void *item);
typedef void (*pdc_ced_release)(void *context, void *item);
typedef int (*pdc_ced_compare)(const void *a, const void *b);

struct pdc_ced {
    size_t size;                /* item size in bytes */
    pdc_ced_reclaim reclaim;    /* initialises a new item, or null */
    pdc_ced_release release;    /* frees what an item holds, or null */
    pdc_ced_compare compare;    /* sorting: (item, item); searching: (key, item) */
};

/* ---- bit vector ---- */
struct pdc_bvtr_parms {
    int init_size;      /* initial number of bits */
    int init_value;     /* initial bit value, 0 or 1 */
    int chunk_size;     /* bytes per chunk */
    int ctab_incr;      /* stored, not used for growth */
};

struct pdc_bvtr {
    pdc_core *pdc;
    char **ctab;        /* chunk pointers */
    int ctab_size;      /* number of chunks */
    int ctab_incr;
    int chunk_size;     /* bytes per chunk */
    int size;           /* bytes in use: ctab_size * chunk_size */
    char fill_byte;     /* 0x00 or 0xFF */
};

void pdc_bvtr_dflt_parms(pdc_bvtr_parms *vp);
pdc_bvtr *pdc_bvtr_new(pdc_core *pdc, const pdc_bvtr_parms *parms);
void pdc_bvtr_delete(pdc_bvtr *v);
void pdc_bvtr_resize(pdc_bvtr *v, int nbits);
pdc_bool pdc_bvtr_getbit(const pdc_bvtr *v, int n);
void pdc_bvtr_setbit(const pdc_bvtr *v, int n);
void pdc_bvtr_clrbit(const pdc_bvtr *v, int n);

/* ---- chunked vector ---- */
struct pdc_vtr_parms {
    int init_size;      /* initial number of items */
    int chunk_size;     /* items per chunk */
    int ctab_incr;      /* chunk-table growth in entries */
};

struct pdc_vtr {
    pdc_core *pdc;
    pdc_ced ced;
    void *context;      /* passed to the release callback */
    char **ctab;        /* chunk table; absent entries are null */
    int ctab_size;
    int ctab_incr;
    int chunk_size;
    int size;           /* number of items */
    void *swap_item;    /* scratch item for sorting */
    pdc_ced_compare sort_compare;
};

void pdc_vtr_dflt_parms(pdc_vtr_parms *vp);
pdc_vtr *pdc_vtr_new(pdc_core *pdc, const pdc_ced *ced, void *context,
                     const pdc_vtr_parms *parms);
void pdc_vtr_delete(pdc_vtr *v);
inline int pdc_vtr_size(const pdc_vtr *v)
{
    return v->size;
}
void pdc_vtr_resize(pdc_vtr *v, int newsize);
void *pdc__vtr_push(pdc_vtr *v);
void pdc_vtr_pop(pdc_vtr *v);
void *pdc__vtr_top(const pdc_vtr *v);
void *pdc__vtr_at(const pdc_vtr *v, int idx);
int pdc_vtr_bsearch(const pdc_vtr *v, const void *key);
int pdc_vtr_bsearch_c(const pdc_vtr *v, const void *key, pdc_ced_compare compare);
int pdc_vtr_linsearch(const pdc_vtr *v, const void *key);
int pdc_vtr_linsearch_c(const pdc_vtr *v, const void *key, pdc_ced_compare compare);
void pdc_vtr_sort(pdc_vtr *v);
void pdc_vtr_sort_c(pdc_vtr *v, pdc_ced_compare compare);

#define pdc_vtr_at(v, idx, type)    (*((type *) pdc__vtr_at(v, idx)))
#define pdc_vtr_top(v, type)        (*((type *) pdc__vtr_top(v)))
#define pdc_vtr_push(v, x, type)    (*((type *) pdc__vtr_push(v)) = (x))
#define pdc_vtr_incr(v, type)       (*((type *) pdc__vtr_push(v)))
#define pdc_vtr_empty(v)            (pdc_vtr_size(v) == 0)

/* ---- handle vector ---- */
struct pdc_hvtr_parms {
    int chunk_size;     /* items per chunk */
    int ctab_incr;      /* chunk-table growth in entries */
};

/* A free item's first bytes hold this node; items are never smaller. */
struct pdc_hvtr_link {
    int idx;
    pdc_hvtr_link *prev;
    pdc_hvtr_link *next;
};

/* One entry of the chunk table. */
struct pdc_hvtr_ce {
    char *data;             /* the chunk, or null */
    int n_items;            /* live items in the chunk */
    pdc_hvtr_ce *free_link; /* next entry of the free-entry list */
};

struct pdc_hvtr {
    pdc_core *pdc;
    pdc_ced ced;            /* size raised and aligned for pdc_hvtr_link */
    void *context;
    pdc_hvtr_ce *ctab;
    int ctab_size;
    int ctab_incr;
    int chunk_size;
    int capacity;           /* ctab_size * chunk_size */
    pdc_hvtr_link *free_items;  /* head of the circular free-item list */
    pdc_hvtr_link end_items;    /* its sentinel */
    pdc_hvtr_ce *free_entries;  /* head of the entries without a chunk */
    pdc_hvtr_ce end_entries;    /* its sentinel */
    pdc_bvtr *free_mask;        /* one bit per handle, 1 = free */
};

void pdc_hvtr_dflt_parms(pdc_hvtr_parms *vp);
pdc_hvtr *pdc_hvtr_new(pdc_core *pdc, const pdc_ced *ced, void *context,
                       const pdc_hvtr_parms *parms);
void pdc_hvtr_delete(pdc_hvtr *v);
int pdc_hvtr_reclaim_item(pdc_hvtr *v);
void pdc_hvtr_release_item(pdc_hvtr *v, int idx);
void *pdc__hvtr_at(const pdc_hvtr *v, int idx);
pdc_bool pdc_hvtr_check_idx(const pdc_hvtr *v, int idx);

#define pdc_hvtr_at(v, idx, type)   (*((type *) pdc__hvtr_at(v, idx)))

/* ---- Unicode sets (only deletion is used) ---- */
struct pdc_avl_node {
    void *w1;
    void *w2;
    pdc_avl_node *left;
    pdc_avl_node *right;
};

struct pdc_avl_tree {
    pdc_core *pdc;
    void *w1;
    void *w2;
    pdc_avl_node *root;
};

struct pdc_uset {
    pdc_core *pdc;
    pdc_avl_tree *tree;
};

void pdc_avl_delete(pdc_avl_tree *tree);
void pdc_uset_delete(pdc_uset *set);

#endif
