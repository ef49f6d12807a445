/* One-time initialisation of process-wide resources: a statically
 * initialised mutex and a reference count per resource, so that library
 * objects created and deleted in different threads set a resource up once
 * and tear it down once. */
#ifndef PC_MT_H
#define PC_MT_H

#include "pc_core.h"
#include "pc_optparse.h"

typedef int (*pdc_mt_init_fp)(pdc_core *pdc);
typedef int (*pdc_mt_shutdown_fp)(pdc_core *pdc);

/* Guarded resources (once slots). */
enum pdc_mt_mutex_id {
    PDC_MT_MUTEX_ICU = 0
};
#define PDC_MT_N_MUTEXES 1

/* Names of the once slots, by id. */
extern const pdc_keyconn pdc_mt_mutex_names[];

/* Runs init with the slot's mutex held when the slot's count is 0; counts
 * every successful call. 1: the resource is initialised, 0: it is not. */
int pdc_mt_init_once(pdc_core *pdc, int mutex_id, pdc_mt_init_fp init);

/* Runs shutdown when the count drops from 1 to 0. Never raises; 1 when the
 * call was counted, 0 on any failure (the slot then refuses further work). */
int pdc_mt_shutdown_once(pdc_core *pdc, int mutex_id, pdc_mt_shutdown_fp shutdown);

/* Per-core mutexes are not used: size 0, initialisation does nothing. */
size_t pdc_mt_mutex_size(void);
int pdc_mt_mutex_init(void *mutex);

/* Calling thread id and process id as "%08lX", in a parameter buffer of
 * the core (pdc_errprintf). */
const char *pdc_mt_pt_get_thread_id(pdc_core *pdc);
const char *pdc_mt_pt_getpid(pdc_core *pdc);

/* Diagnostics: a slot's reference count (-1 for an unknown id) and whether
 * the slot is in error state. */
int pdc_mt_get_refcount(int mutex_id);
pdc_bool pdc_mt_in_error(int mutex_id);

#endif
