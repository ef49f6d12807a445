/* One-time initialisation of process-wide resources. */
#include "pc_mt.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "pc_logging.h"

// Runs an init function for the first user of a shared resource and the matching shutdown function
// for the last, across the threads of a process. Each resource has a slot holding a mutex, a
// reference count, an error flag and the two function pointers. pdc_mt_init_once raises the count
// and pdc_mt_shutdown_once lowers it, so successful calls must come in pairs, unless shutdown
// strategy 1 keeps the resource until the process ends. Misuse, such as a second, different
// function for one slot, sets the error flag, and later init calls on that slot are then refused.
const pdc_keyconn pdc_mt_mutex_names[] = {
    {"ICU", PDC_MT_MUTEX_ICU},
    {nullptr, 0}
};

namespace {

struct pdc_mtx_entry {
    pthread_mutex_t mutex;
    int refcount;                  /* guarded by mutex */
    std::atomic<int> error;        /* once set, the slot refuses all work */
    pdc_mt_init_fp init;           /* first init function given */
    pdc_mt_shutdown_fp shutdown;   /* first shutdown function given */
};

// Statically initialised, so the first caller can lock a slot without a set-up step that would
// itself need guarding.
pdc_mtx_entry pdc_mtx_ref_counts[PDC_MT_N_MUTEXES] = {
    {PTHREAD_MUTEX_INITIALIZER, 0, {0}, nullptr, nullptr},
};

const char *const MT_SOURCE = "pc_mt.cpp";

/* Writes "\tProcess ..: Thread ..: Mutex '..': " and the event. */
void mt_logg(pdc_core *pdc, int id, const char *fmt, ...)
{
    // Tested first so that no text is formatted while this class is off.
    if (!pdc_logg_is_enabled(pdc, 1, trc_mt))
        return;

    char event[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(event, sizeof event, fmt, ap);
    va_end(ap);

    char pid[32], tid[32];
    std::snprintf(pid, sizeof pid, "%08lX", (unsigned long) getpid());
    std::snprintf(tid, sizeof tid, "%08lX", (unsigned long) pthread_self());
    // The id indexes the name table directly, so callers check its range first and the table must
    // keep the order of the ids.
    pdc_logg_cond(pdc, 1, trc_mt, "\tProcess %s: Thread %s: Mutex '%s': %s\n", pid, tid,
                  pdc_mt_mutex_names[id].word, event);
}

void raise_assertion(pdc_core *pdc, int line)
{
    pdc_error<PDC_E_INT_ASSERT>(pdc, MT_SOURCE, pdc_errprintf(pdc, "%d", line));
}

}  // namespace

// Returns 1 on success, 0 when the call is refused, otherwise what init returned. The init
// function runs with the slot's mutex held: other threads wait until it is done, and it must not
// call back into the same slot.
int pdc_mt_init_once(pdc_core *pdc, int mutex_id, pdc_mt_init_fp init)
{
    if (mutex_id < 0 || mutex_id >= PDC_MT_N_MUTEXES) {
        raise_assertion(pdc, __LINE__);
        return 0;
    }
    pdc_mtx_entry *e = &pdc_mtx_ref_counts[mutex_id];

    mt_logg(pdc, mutex_id, "entered pdc_mt_init_once(), shutdown strategy %d",
            pdc->shutdownstrategy);

    // Read without holding the mutex, which is why the flag is atomic.
    if (e->error) {
        mt_logg(pdc, mutex_id,
                "pdc_mt_init_once(): Mutex is in error state, not calling init function");
        return 0;
    }

    int rc = pthread_mutex_lock(&e->mutex);
    if (rc != 0) {
        mt_logg(pdc, mutex_id,
                "pdc_mt_init_once(): Error while acquiring mutex: pthread error number %d",
                rc);
        pdc_error<PDC_E_MT_ACQUIRE>(pdc, pdc_mt_pt_getpid(pdc), pdc_mt_pt_get_thread_id(pdc),
                                    pdc_mt_mutex_names[mutex_id].word,
                                    pdc_errprintf(pdc, "%d", rc));
        return 0;
    }

    // The first caller's function is kept for the life of the slot, even if it fails, and later
    // callers must pass the same one.
    if (e->init == nullptr) {
        e->init = init;
    } else if (e->init != init) {
        e->error = 1;
        // Unlocked before the assertion is raised, so that an exception leaving this function does
        // not leave the mutex locked.
        pthread_mutex_unlock(&e->mutex);
        mt_logg(pdc, mutex_id,
                "pdc_mt_init_once(): Internal Error: Multiple init functions passed "
                "for same mutex");
        raise_assertion(pdc, __LINE__);
        return 0;
    }

    int result = 1;
    // A failed init leaves the count at 0, so the next call tries again.
    if (e->refcount == 0) {
        mt_logg(pdc, mutex_id, "pdc_mt_init_once(): calling init function");
        // Tells the outer handler whether the mutex has already been released, since the rethrow
        // below passes through it and a second unlock would be wrong.
        bool unlocked = false;
        try {
            pdc_try_frame frame(pdc);
            try {
                result = (*init)(pdc);
            } catch (const pdc_exception &) {
                frame.catch_intern();
                pthread_mutex_unlock(&e->mutex);
                unlocked = true;
                mt_logg(pdc, mutex_id, "pdc_mt_init_once(): init function threw exception");
                pdc_rethrow(pdc);
                return 0;
            }
        } catch (...) {
            if (!unlocked)
                pthread_mutex_unlock(&e->mutex);
            throw;
        }
    }

    if (result == 1) {
        // Strategy 1 pins the count at 1, because shutdown calls then return without lowering it.
        // Otherwise three successful calls give 3 and need three shutdowns.
        if (pdc->shutdownstrategy == 1)
            e->refcount = 1;
        else
            ++e->refcount;
    }
    mt_logg(pdc, mutex_id, "pdc_mt_init_once(): reference count %u, result %d",
            (unsigned) e->refcount, result);

    rc = pthread_mutex_unlock(&e->mutex);
    if (rc != 0) {
        mt_logg(pdc, mutex_id,
                "pdc_mt_init_once(): Error while releasing mutex: error number %d", rc);
        pdc_error<PDC_E_MT_RELEASE>(pdc, pdc_mt_pt_getpid(pdc), pdc_mt_pt_get_thread_id(pdc),
                                    pdc_mt_mutex_names[mutex_id].word,
                                    pdc_errprintf(pdc, "%d", rc));
        return 0;
    }
    return result;
}

// Unlike pdc_mt_init_once, failures here are logged and answered with 0 instead of being raised,
// and exceptions from the shutdown function are swallowed.
int pdc_mt_shutdown_once(pdc_core *pdc, int mutex_id, pdc_mt_shutdown_fp shutdown)
{
    if (mutex_id < 0 || mutex_id >= PDC_MT_N_MUTEXES) {
        // Logged directly, because mt_logg would use the illegal id as an index into the name
        // table.
        if (pdc_logg_is_enabled(pdc, 1, trc_mt))
            pdc_logg(pdc, "\tpdc_mt_shutdown_once(): Internal Error: "
                          "illegal mutex id %d\n", mutex_id);
        return 0;
    }
    pdc_mtx_entry *e = &pdc_mtx_ref_counts[mutex_id];

    mt_logg(pdc, mutex_id, "entered pdc_mt_shutdown_once(), shutdown strategy %d",
            pdc->shutdownstrategy);

    // Returns before touching the slot, so neither the count nor the shutdown function is
    // involved.
    if (pdc->shutdownstrategy == 1) {
        mt_logg(pdc, mutex_id,
                "pdc_mt_shutdown_once(): shutdown strategy 1, not calling shutdown "
                "function");
        return 1;
    }

    if (e->error) {
        mt_logg(pdc, mutex_id,
                "pdc_mt_shutdown_once(): Mutex is in error state, not calling shutdown "
                "function");
        return 0;
    }

    int rc = pthread_mutex_lock(&e->mutex);
    if (rc != 0) {
        e->error = 1;
        mt_logg(pdc, mutex_id,
                "pdc_mt_shutdown_once(): Error while acquiring mutex: pthread error "
                "number %d", rc);
        return 0;
    }

    int result = 1;
    // Recorded on the first call even if the count is still above 1, so a mismatch shows up before
    // the last user leaves.
    if (e->shutdown == nullptr) {
        e->shutdown = shutdown;
    } else if (e->shutdown != shutdown) {
        e->error = 1;
        mt_logg(pdc, mutex_id,
                "pdc_mt_shutdown_once(): Internal Error: Multiple shutdown functions "
                "passed for same mutex");
        result = 0;
    }

    // More shutdowns than successful inits: the slot is marked as failed rather than letting the
    // count go negative.
    if (result == 1 && e->refcount == 0) {
        e->error = 1;
        mt_logg(pdc, mutex_id,
                "pdc_mt_shutdown_once(): Internal Error: Shutdown function called while "
                "reference count is zero");
        // Only the last user gets here: from a count of 3, two calls merely lower it to 1 and the
        // third runs the function, still under the mutex.
        result = 0;
    } else if (result == 1 && e->refcount == 1) {
        mt_logg(pdc, mutex_id, "pdc_mt_shutdown_once(): calling shutdown function");
        bool threw = false;
        try {
            pdc_try_frame frame(pdc);
            try {
                result = (*shutdown)(pdc);
            } catch (const pdc_exception &) {
                frame.catch_intern();
                threw = true;
            }
        } catch (...) {
            // Exceptions of other types are caught too, so control always reaches the unlock
            // below.
            threw = true;
        }
        if (threw) {
            e->error = 1;
            result = 0;
            mt_logg(pdc, mutex_id,
                    "pdc_mt_shutdown_once(): Internal Error: Shutdown function threw "
                    "exception");
        }
    }

    // If the shutdown function returns something other than 1, the count stays at 1 and a later
    // call runs it again.
    if (result == 1)
        --e->refcount;
    mt_logg(pdc, mutex_id, "pdc_mt_shutdown_once(): reference count %u, result %d",
            (unsigned) e->refcount, result);

    rc = pthread_mutex_unlock(&e->mutex);
    if (rc != 0) {
        e->error = 1;
        mt_logg(pdc, mutex_id,
                "pdc_mt_shutdown_once(): Error while releasing mutex: error number %d",
                rc);
        return 0;
    }
    return result;
}

size_t pdc_mt_mutex_size(void)
{
    return 0;
}

int pdc_mt_mutex_init(void *)
{
    return 0;
}

// At least eight hexadecimal digits, zero-padded, in the same format mt_logg uses, so error
// messages and log lines can be matched.
const char *pdc_mt_pt_get_thread_id(pdc_core *pdc)
{
    return pdc_errprintf(pdc, "%08lX", (unsigned long) pthread_self());
}

const char *pdc_mt_pt_getpid(pdc_core *pdc)
{
    return pdc_errprintf(pdc, "%08lX", (unsigned long) getpid());
}

// Returns -1 for an illegal id. It takes the slot's mutex, so it waits for a running init or
// shutdown function and must not be called from inside one.
int pdc_mt_get_refcount(int mutex_id)
{
    if (mutex_id < 0 || mutex_id >= PDC_MT_N_MUTEXES)
        return -1;
    pdc_mtx_entry *e = &pdc_mtx_ref_counts[mutex_id];
    pthread_mutex_lock(&e->mutex);
    int n = e->refcount;
    pthread_mutex_unlock(&e->mutex);
    return n;
}

// Needs no lock, as the flag is atomic; an illegal id counts as being in error.
pdc_bool pdc_mt_in_error(int mutex_id)
{
    if (mutex_id < 0 || mutex_id >= PDC_MT_N_MUTEXES)
        return pdc_true;
    return pdc_mtx_ref_counts[mutex_id].error ? pdc_true : pdc_false;
}
