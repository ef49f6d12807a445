/* Growable byte strings (pdc_bs), UTF-16 strings (pdc_us) and a ring of
 * short-lived byte strings (pdc_bsrb). Short contents live in an inline
 * buffer; records come from the core's pools unless pools are disabled. */
#ifndef PC_STRING_H
#define PC_STRING_H

#include "pc_core.h"

#define PDC_STR_INLINE 16          /* inline buffer: bytes or UTF-16 units */
#define PDC_STR_BIGSTEP 16384      /* growth step of large strings */

struct pdc_bs {
    pdc_core *pdc;
    pdc_byte logg;                 /* log every change */
    pdc_byte heaprec;              /* record came from the heap, not the pool */
    pdc_byte buf0[PDC_STR_INLINE];
    pdc_byte *buf;                 /* heap buffer, null while inline */
    size_t len;
    size_t cap;
    int step;                      /* 0: default growth */
};

struct pdc_us {
    pdc_core *pdc;
    pdc_byte logg;
    pdc_byte heaprec;
    pdc_ushort buf0[PDC_STR_INLINE];
    pdc_ushort *buf;
    size_t len;                    /* units */
    size_t cap;                    /* units */
    int step;
};

struct pdc_bsrb {
    pdc_core *pdc;
    int n;
    int next;
    pdc_bs *strings;               /* created on first use */
};

/* ---- pools of the core ---- */
void pdc_init_strings(pdc_core *pdc);
void pdc_cleanup_strings(pdc_core *pdc);

/* ---- capacity growth ---- */
size_t pdc_bs_newcap(size_t cap, int step, size_t needed);

/* ---- byte strings ---- */
pdc_bs *pdc_bs_new(pdc_core *pdc);
pdc_bs *pdc_bs_dup(const pdc_bs *src);
void pdc_bs_delete(pdc_bs *s);
void pdc_bs_boot(pdc_core *pdc, pdc_bs *s);
void pdc_bs_shutdown(pdc_bs *s);

size_t pdc_bs_length(const pdc_bs *s);
const char *pdc_bs_get_cptr(pdc_bs *s);
int pdc_bs_get(const pdc_bs *s, int idx);

void pdc_bs_write(pdc_bs *dst, const void *data, size_t n);
void pdc_bs_putc(pdc_bs *s, int c);
void pdc_bs_puts(pdc_bs *dst, const char *src);
void pdc_bs_concat(pdc_bs *dst, const pdc_bs *src);
void pdc_bs_copy(pdc_bs *dst, const pdc_bs *src);
void pdc_bs_substr(pdc_bs *dst, const pdc_bs *src, size_t pos, size_t n);
void pdc_bs_shorten(pdc_bs *s, size_t n);
void pdc_bs_tolower(pdc_bs *s);
void pdc_bs_rewrite(pdc_bs *s);
void pdc_bs_rewrite2(pdc_bs *s, size_t n, int hint);
void pdc_bs_logg(pdc_bs *s, const char *label);

/* ---- UTF-16 strings (host byte order, not terminated) ---- */
pdc_us *pdc_us_new(pdc_core *pdc, const pdc_ushort *src, size_t n);
pdc_us *pdc_us_dup(const pdc_us *src);
void pdc_us_delete(pdc_us *s);
void pdc_us_boot(pdc_core *pdc, pdc_us *s);
void pdc_us_shutdown(pdc_us *s);

size_t pdc_us_length(const pdc_us *s);
const pdc_ushort *pdc_us_get_cptr(const pdc_us *s);
void pdc_us_set(pdc_us *s, int idx, pdc_ushort uv);

void pdc_us_write(pdc_us *dst, const pdc_ushort *src, size_t n);
void pdc_us_putc(pdc_us *s, pdc_ushort uv);
void pdc_us_copy(pdc_us *dst, const pdc_us *src);
void pdc_us_shorten(pdc_us *s, size_t n);
void pdc_us_rewrite(pdc_us *s);
void pdc_us_logg(pdc_us *s, const char *label);

/* ---- ring of byte strings ---- */
pdc_bsrb *pdc_bsrb_new(pdc_core *pdc, int n);
pdc_bs *pdc_bsrb_next(pdc_bsrb *rb);
void pdc_bsrb_delete(pdc_bsrb *rb);

#endif
