/* Core context of the library: memory through the client's hooks, numbered
 * errors raised into try frames, temporary memory, error tables. */
#ifndef PC_CORE_H
#define PC_CORE_H

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <exception>

#include "pc_errdef.h"

typedef int pdc_bool;
#define pdc_true 1
#define pdc_false 0
#define pdc_undef -1

typedef unsigned char pdc_byte;
typedef unsigned short pdc_ushort;
typedef short pdc_short;
typedef unsigned int pdc_uint;
typedef uint32_t pdc_uint32;
typedef int32_t pdc_sint32;
typedef int64_t pdc_off_t;

struct pdc_core_state;
struct pdc_core;

/* Client hooks: the error handler gets (client data, error type, message). */
typedef void (*pdc_error_fp)(void *opaque, int type, const char *msg);
typedef void *(*pdc_alloc_fp)(void *opaque, size_t size, const char *caller);
typedef void *(*pdc_realloc_fp)(void *opaque, void *mem, size_t size, const char *caller);
typedef void (*pdc_free_fp)(void *opaque, void *mem);
typedef void (*pdc_destructor)(void *opaque, void *mem);
typedef int (*pdc_check_handle_fp)(void *opaque, int handle, int type);

/* The core's message symbols (pc_errors.def). */
enum pdc_core_errsym : int {
#define PDC_ERRDEF PDC_ERRDEF_ENUM
#include "pc_errors.def"
#undef PDC_ERRDEF
};

constexpr int pdc_errparms(pdc_core_errsym e)
{
    switch (e) {
#define PDC_ERRDEF PDC_ERRDEF_COUNT
#include "pc_errors.def"
#undef PDC_ERRDEF
    }
    return -1;
}

/* The error type handed to the error handler. */
#define PDC_ERRTYPE 12

struct pdc_error_info {
    int nparms;           /* number of parameters, 0..4 */
    int errnum;           /* error number */
    const char *errmsg;   /* message with $1..$4 */
};

/* The part of the private state that every API entry sets: public, so
 * that the entry is inline. */
struct pdc_api_frame {
    int try_level;
    int api_try_level;
    pdc_bool error_pending;
    int errnum;
    const char *apiname_src;    /* as entered; apiname is derived on demand */
    pdc_bool apiname_ready;
};

struct pdc_core {
    pdc_core_state *pr;           /* private state */
    pdc_api_frame *frame;         /* the same object, its entry part */
    void *reslist;                /* resource configuration */
    void *filesystem;             /* virtual files */
    void *logg;                   /* logging state, null: off */
    pdc_bool loggenv;             /* logging options read from the environment */
    void *encstack;               /* loaded encodings */
    void *pglyphtab;              /* private glyph table */
    pdc_bool disablepool;
    void *bs_pool;
    void *us_pool;
    unsigned int last_rand;       /* pseudo-random generator state */
    const char *prodname;
    const char *version;
    const char *full_version;
    char *binding;                /* owned */
    pdc_bool unicaplang;
    pdc_bool objorient;
    pdc_bool hastobepos;
    pdc_bool ptfrun;
    pdc_bool smokerun;
    pdc_bool unismokerun;
    pdc_bool charref;
    pdc_bool escapesequ;
    pdc_bool honorlang;
    int filenamehandling;         /* initial -3 */
    int apitextformat;
    int compatibility;            /* PDF version x 100; initial 200 */
    int floatdigits;              /* 3..9; initial 4 */
    int reserved;
    int shutdownstrategy;
    pdc_check_handle_fp check_handle_hook;
    void *opaque;                 /* owner: client data, later the PDF object */
    void *bstr_ring;              /* ring of short-lived strings */
};

/* Thrown by pdc_error; never crosses the public C interface. */
struct pdc_exception {
    int errnum;
};

/* The C library's allocator, used when the client gives none (the client
 * pointer and the caller's name are not used). */
void *pdc_default_malloc(void *opaque, size_t size, const char *caller);
void *pdc_default_realloc(void *opaque, void *mem, size_t size, const char *caller);
void pdc_default_free(void *opaque, void *mem);

/* ---- creation and API entry ---- */
pdc_core *pdc_new_core(pdc_error_fp errorhandler, pdc_alloc_fp allocproc,
                       pdc_realloc_fp reallocproc, pdc_free_fp freeproc,
                       void *opaque, const char *prodname,
                       const char *version, const char *full_version);
void pdc_delete_core(pdc_core *pdc);
/* Records the API function being entered (its name must stay valid until
 * the next entry: the wrappers pass their static names); false when an
 * error is pending. */
inline pdc_bool pdc_enter_api(pdc_core *pdc, const char *apiname)
{
    pdc_api_frame *f = pdc->frame;
    if (f->error_pending)
        return pdc_false;
    f->apiname_src = apiname;   /* no string work: the name is derived when asked for */
    f->apiname_ready = pdc_false;
    f->errnum = 0;
    f->api_try_level = f->try_level;
    return pdc_true;
}
int pdc_get_errnum(pdc_core *pdc);
const char *pdc_get_errmsg(pdc_core *pdc);
const char *pdc_get_apiname(pdc_core *pdc);
pdc_bool pdc_error_is_pending(pdc_core *pdc);

/* ---- memory ---- */
void *pdc_malloc(pdc_core *pdc, size_t size, const char *caller);
void *pdc_calloc(pdc_core *pdc, size_t size, const char *caller);
void *pdc_realloc(pdc_core *pdc, void *mem, size_t size, const char *caller);
void pdc_free(pdc_core *pdc, void *mem);

void *pdc_malloc_tmp(pdc_core *pdc, size_t size, const char *caller,
                     void *opaque, pdc_destructor destr);
void *pdc_calloc_tmp(pdc_core *pdc, size_t size, const char *caller,
                     void *opaque, pdc_destructor destr);
void *pdc_realloc_tmp(pdc_core *pdc, void *mem, size_t size, const char *caller);
void pdc_free_tmp(pdc_core *pdc, void *mem);
/* frees a block of temporary memory if it is still registered; false when
 * it is not (the list's cleanup freed it).  Never raises: for destructors. */
bool pdc_release_tmp(pdc_core *pdc, void *mem);
void pdc_insert_mem_tmp(pdc_core *pdc, void *memory, void *opaque, pdc_destructor destr);
void pdc_tmlist_init(pdc_core *pdc);
void pdc_tmlist_cleanup(pdc_core *pdc);
int pdc_get_tmlist_count(pdc_core *pdc);

/* Four-word in-memory data record; pdc_free_stream frees its data and
 * clears all four words. */
struct pdc_memstream {
    pdc_byte *buffer;
    pdc_byte *data;               /* the buffer once data exists */
    size_t length;
    size_t capacity;
};
void pdc_free_stream(pdc_core *pdc, void *stream);

/* ---- exceptions ----
 * Internal frames are C++ try blocks bracketed by a pdc_try_frame:
 *
 *     {
 *         pdc_try_frame frame(pdc);
 *         try { ... }
 *         catch (const pdc_exception &) {
 *             frame.catch_intern();     // closes the frame, clears pending
 *             ...release what the block built...
 *             pdc_rethrow(pdc);         // or handle and go on
 *         }
 *     }
 *
 * A frame that is still open when the object goes out of scope (early
 * return, normal end) is closed as pdc_exit_try does.
 */
std::jmp_buf *pdc_jbuf(pdc_core *pdc, pdc_bool external);
/* The innermost frame's jump buffer when that frame is external, else null.
 * A public wrapper that caught pdc_exception jumps there (siglongjmp) after
 * its catch block has ended. */
std::jmp_buf *pdc_extern_jbuf(pdc_core *pdc);
int pdc_get_try_capacity(pdc_core *pdc);
pdc_bool pdc_catch_intern(pdc_core *pdc);
pdc_bool pdc_catch_extern(pdc_core *pdc);
void pdc_exit_try(pdc_core *pdc);
int pdc_get_try_level(pdc_core *pdc);
pdc_bool pdc_innermost_frame_is_external(pdc_core *pdc);

class pdc_try_frame {
public:
    explicit pdc_try_frame(pdc_core *pdc, pdc_bool external = pdc_false);
    ~pdc_try_frame();
    pdc_bool catch_intern();
    pdc_bool catch_extern();
    pdc_try_frame(const pdc_try_frame &) = delete;
    pdc_try_frame &operator=(const pdc_try_frame &) = delete;
private:
    pdc_core *pdc_;
    int level_;
    bool open_;
};

void pdc_error(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
               const char *parm3, const char *parm4);
[[noreturn]] void pdc_rethrow(pdc_core *pdc);

/* the above by symbol (pc_errdef.h) */
template <auto E, typename... P>
void pdc_error(pdc_core *pdc, P... parms)
{
    const auto v = pdc_errdef_parms<E>(parms...);
    pdc_error(pdc, E, v[0], v[1], v[2], v[3]);
}
/* in a catch that recovers from bad input: raises the current error again
 * when it is none of the input's (out of memory, a failed output) */
void pdc_check_rethrow(pdc_core *pdc);

/* An error raised inside a callback that a C library calls.  No exception
 * may cross the library's frames: the callback does its work through
 * keep(), tells the library through the library's own error path when
 * that fails, and the caller raises the kept error again (rethrow) once
 * the library's call has returned.  A kept error of the core stays
 * pending until then. */
class pdc_kept_error {
public:
    /* runs f; false when it raised (the first such error is kept) */
    template <class F>
    bool keep(F &&f) noexcept
    {
        try {
            f();
            return true;
        } catch (...) {
            if (kept_ == nullptr)
                kept_ = std::current_exception();
            return false;
        }
    }
    bool kept() const noexcept { return kept_ != nullptr; }
    /* raises the kept error, if there is one */
    void rethrow()
    {
        if (kept_ == nullptr)
            return;
        std::exception_ptr e = kept_;
        kept_ = nullptr;
        std::rethrow_exception(e);
    }

private:
    std::exception_ptr kept_;
};
int pdc_panic(pdc_core *pdc, const char *fmt, ...);

/* ---- messages without raising ---- */
void pdc_set_errmsg(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                    const char *parm3, const char *parm4);
void pdc_push_errmsg(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                     const char *parm3, const char *parm4);
void pdc_pop_errmsg(pdc_core *pdc);
void pdc_append_errmsg(pdc_core *pdc, int errnum);
void pdc_set_warnmsg(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                     const char *parm3, const char *parm4);
const char *pdc_errprintf(pdc_core *pdc, const char *fmt, ...);

/* the above by symbol (pc_errdef.h) */
template <auto E, typename... P>
void pdc_set_errmsg(pdc_core *pdc, P... parms)
{
    const auto v = pdc_errdef_parms<E>(parms...);
    pdc_set_errmsg(pdc, E, v[0], v[1], v[2], v[3]);
}
template <auto E, typename... P>
void pdc_push_errmsg(pdc_core *pdc, P... parms)
{
    const auto v = pdc_errdef_parms<E>(parms...);
    pdc_push_errmsg(pdc, E, v[0], v[1], v[2], v[3]);
}
template <auto E, typename... P>
void pdc_set_warnmsg(pdc_core *pdc, P... parms)
{
    const auto v = pdc_errdef_parms<E>(parms...);
    pdc_set_warnmsg(pdc, E, v[0], v[1], v[2], v[3]);
}

/* ---- tables and hooks ---- */
/* The core's own messages 1000..1999 (pc_errors.def), registered by
 * pdc_new_core. */
extern const pdc_error_info pdc_core_errors[];
extern const int pdc_core_errors_count;

void pdc_register_errtab(pdc_core *pdc, int et, const pdc_error_info *ei, int n_entries);
void pdc_init_icu(pdc_core *pdc);
int pdc_init_icu_cb(pdc_core *pdc);
int pdc_shutdown_icu_cb(pdc_core *pdc);

#endif
