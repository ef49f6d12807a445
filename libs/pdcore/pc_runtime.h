/* Runtime utilities: bit arrays, byte order, memory pools, pseudo-random
 * numbers, checked multiplication, quicksort, local time and PDF dates,
 * language codes, environment variables. */
#ifndef PC_RUNTIME_H
#define PC_RUNTIME_H

#include <ctime>

#include "pc_core.h"

/* ---- bit arrays: bit i in byte i / 8 ---- */
pdc_byte *pdc_bitarr_new(pdc_core *pdc, int nbits);
void pdc_setbit(pdc_byte *bitarr, int bit);
/* Sets bits from the high end of the byte, whereas pdc_getbit and pdc_delbit count from the low
   end. */
void pdc_setbit_l2r(pdc_byte *bitarr, int bit);
void pdc_delbit(pdc_byte *bitarr, int bit);
pdc_bool pdc_getbit(const pdc_byte *bitarr, int bit);
/* The result goes into bitarr1; bitarr2 is only read. */
void pdc_and_bitarrs(pdc_byte *bitarr1, const pdc_byte *bitarr2, int nbits);
void pdc_purge_bitarr(pdc_byte *bitarr, int nbits);

/* ---- byte order ---- */
pdc_short pdc_get_le_short(const pdc_byte *data);
pdc_ushort pdc_get_le_ushort(const pdc_byte *data);
/* The ulong3 readers take three bytes and the ulong and long readers four; the caller makes sure
   they are there. */
pdc_uint32 pdc_get_le_ulong3(const pdc_byte *data);
pdc_sint32 pdc_get_le_long(const pdc_byte *data);
pdc_uint32 pdc_get_le_ulong(const pdc_byte *data);
pdc_short pdc_get_be_short(const pdc_byte *data);
pdc_ushort pdc_get_be_ushort(const pdc_byte *data);
pdc_uint32 pdc_get_be_ulong3(const pdc_byte *data);
pdc_sint32 pdc_get_be_long(const pdc_byte *data);
pdc_uint32 pdc_get_be_ulong(const pdc_byte *data);

/* Swap the bytes of each 2-byte (4-byte) unit into outbuf, or in place
 * when outbuf is null. */
void pdc_swap_bytes2(char *instring, int inlen, char *outstring);
void pdc_swap_bytes4(char *instring, int inlen, char *outstring);

/* ---- fixed-size memory pools ---- */
struct pdc_mempool;

pdc_mempool *pdc_mp_new(pdc_core *pdc, size_t item_size);
/* Ends the life of every item of the pool, freed or not; null is accepted. */
void pdc_mp_delete(pdc_mempool *mp);
/* Returns uninitialized memory of at least item_size bytes, aligned for a pointer. */
void *pdc_mp_alloc(pdc_mempool *mp);
/* Null is ignored; any other item must belong to mp. */
void pdc_mp_free(pdc_mempool *mp, void *item);

/* ---- pseudo-random numbers ---- */
#define PDC_RAND_UNINIT 0xBADC0FFEu   /* generator state before pdc_srand */

void pdc_srand(pdc_core *pdc, pdc_uint seed);
/* May return any int, negative ones included. */
int pdc_rand(pdc_core *pdc);
pdc_bool pdc_rand_initialized(pdc_core *pdc);

/* ---- checked 32-bit multiplication ---- */
typedef void (*pdc_error_fp_mult)(pdc_core *pdc, const char *what, void *errdata);

pdc_bool pdc_mult_ok_size_t(pdc_uint32 a, pdc_uint32 b);
pdc_bool pdc_mult_ok_uint(pdc_uint32 a, pdc_uint32 b);
/* errfunc may be null; the wraparound is then only logged and 0 returned. */
pdc_uint32 pdc_check_mult_ok_size_t(pdc_core *pdc, pdc_uint32 a, pdc_uint32 b,
                                    const char *what, pdc_error_fp_mult errfunc,
                                    void *errdata);
/* Takes a count of a x b bits and returns full bytes, dropping a remainder; 0 on wraparound. */
pdc_uint32 pdc_mult_and_div_by_char_bit(pdc_core *pdc, pdc_uint32 a, pdc_uint32 b,
                                        const char *what, pdc_error_fp_mult errfunc,
                                        void *errdata);
/* Like the function above, but leftover bits count as one more byte: 9 x 1 bits give 2. */
pdc_uint32 pdc_mult_and_div_by_char_bit_round_up(pdc_core *pdc, pdc_uint32 a,
                                                 pdc_uint32 b, const char *what,
                                                 pdc_error_fp_mult errfunc,
                                                 void *errdata);
pdc_bool pdc_product_mod_char_bit_zero(pdc_uint32 a, pdc_uint32 b);

/* ---- quicksort ---- */
typedef int (*pdc_qsort_cmp)(const void *a, const void *b);

/* Sorts in place, not stably. cmp gets pointers to two items and returns a value below, equal to
   or above zero, as for the C library's qsort. */
void pdc_qsort(void *base, size_t nitems, size_t size, pdc_qsort_cmp cmp);
void pdc__qsort(char *base, size_t nitems, size_t size, pdc_qsort_cmp cmp);
void pdc__qsort_xl(char *base, size_t nitems, size_t size, pdc_qsort_cmp cmp);

/* ---- time ---- */
struct pdc_time {
    int second;
    int minute;
    int hour;
    /* Day of the month, from 1. */
    int mday;
    /* Days since Sunday, 0..6. */
    int wday;
    int month;      /* 0..11 */
    int year;       /* minus 1900 */
    int utcoffset;  /* minutes east of UTC */
};

/* Ample for the usual form with an offset, which takes 23 characters and the NUL. */
#define PDC_TIME_SBUF_SIZE 50

time_t pdc_get_time(time_t *timer);
/* Fills res, which the caller provides, and returns it, or null on failure. */
struct tm *pdc_localtime_r(const time_t *timer, struct tm *res);
void pdc_localtime_from_time_t(time_t timer, pdc_time *t);
void pdc_localtime(pdc_time *t);
/* buf must hold PDC_TIME_SBUF_SIZE bytes; the length written is returned. */
int pdc_get_pdf_date(const pdc_time *t, char *buf);
void pdc_get_timestr(char *buf);

/* ---- language codes, environment, context check ---- */
pdc_bool pdc_check_lang_code(pdc_core *pdc, const char *lang_code);
/* Null when the variable is missing or empty. */
const char *pdc_getenv(pdc_core *pdc, const char *name);
const char *pdc_getenv_filename(pdc_core *pdc, const char *name);
pdc_bool pdc_check_context(const void *context);

#endif
