/* Core context: client hooks, memory, temporary memory, try frames,
 * numbered errors and their message tables. */
#include "pc_core.h"
#include "pc_encoding.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unicode/uclean.h>
#include <unicode/utypes.h>

#include "pc_logging.h"
#include "pc_mt.h"
#include "pc_printf.h"
#include "pc_resource.h"
#include "pc_runtime.h"
#include "pc_string.h"
#include "pc_util.h"
#include "pc_virtfile.h"

namespace {

constexpr size_t PDC_ERRMSG_SIZE = 10240;   /* message buffer */
constexpr size_t PDC_ERRPARM_SIZE = 2048;   /* each parameter buffer */
constexpr int PDC_N_ERRPARMS = 4;
// Limit per placeholder: a text from pdc_errprintf may fill its 2048-byte buffer, but make_errmsg
// copies at most 256 bytes of it into the message.
constexpr size_t PDC_ERRPARM_CUT = 256;     /* bytes of a parameter used */
constexpr size_t PDC_PANIC_SIZE = 2048;
constexpr size_t PDC_APINAME_SIZE = 32;
// The slot of a number is errnum / 1000 - 1, so 1922 belongs to slot 0 and 9000 to slot 8.
constexpr int PDC_N_ERRTABS = 9;            /* 1000s .. 9000s */
constexpr int PDC_TRY_INIT = 10;
constexpr int PDC_TMPLIST_CHUNK = 20;
constexpr int PDC_STRRING_SIZE = 10;

// The stack of these entries is grown with the realloc hook and may move. A jmp_buf pointer from
// pdc_jbuf can therefore go stale as soon as deeper frames are opened; pdc_extern_jbuf fetches the
// current one.
struct pdc_try_entry {
    std::jmp_buf jbuf;
    int external;
};

// One registration of a temporary block. The destructor, if there is one, is called as
// destr(opaque, mem) before the block itself is freed.
struct pdc_tmp_entry {
    void *mem;
    pdc_destructor destr;
    void *opaque;
};

// Points into the array the caller registered; nothing is copied, so that array has to outlive the
// core.
struct pdc_errtab {
    const pdc_error_info *ei;
    int n_entries;
};

}  // namespace

// Private state behind pdc->pr. The frame fields used below (try_level, errnum, error_pending,
// apiname_src and so on) come from the base, which pdc->frame also points to. The object is raw
// memory cleared with memset and no constructor runs, so new members must be valid when all their
// bytes are zero.
struct pdc_core_state : pdc_api_frame {
    pdc_try_entry *try_stack;
    int try_capacity;
    // Heap copy made by pdc_push_errmsg and put in front of messages built later; null when no
    // reason is pushed.
    char *reason_text;
    char message[PDC_ERRMSG_SIZE];
    char parm_buffers[PDC_N_ERRPARMS][PDC_ERRPARM_SIZE];
    // Buffer the next pdc_errprintf call writes to; set back to 0 whenever a message is built.
    int parm_index;
    // Tells the catch functions whether an error was raised since the frame was opened. It is
    // separate from error_pending, which makes pdc_error drop further errors.
    pdc_bool raised;
    char apiname[PDC_APINAME_SIZE];
    pdc_error_fp error_handler;
    // The opaque pointer of pdc_new_core, handed to the memory hooks and to the error handler
    // alike.
    void *client_data;
    pdc_errtab error_tables[PDC_N_ERRTABS];
    pdc_alloc_fp alloc_hook;
    pdc_realloc_fp realloc_hook;
    pdc_free_fp free_hook;
    pdc_tmp_entry *tmp_list;
    int tmp_capacity;
    int tmp_count;
    // Stays null when pdc_mt_mutex_size reports 0.
    void *mutex;
    // Set once pdc_init_icu has succeeded on this core; pdc_delete_core shuts ICU down only in
    // that case.
    pdc_bool icu_ready;
    int fontnumber;             /* generated font names so far */
};

// The three default functions adapt the C library to the hook signatures and ignore the client
// pointer and the caller's name.
void *pdc_default_malloc(void *, size_t size, const char *)
{
    return std::malloc(size);
}

void *pdc_default_realloc(void *, void *mem, size_t size, const char *)
{
    return std::realloc(mem, size);
}

void pdc_default_free(void *, void *mem)
{
    std::free(mem);
}

namespace {

// Does not return, so with this handler a pdc_panic also ends the process.
void default_errorhandler(void *, int, const char *msg)
{
    std::fprintf(stderr, "fatal exception: %s\n", msg);
    std::exit(99);
}

/* Appends at most n bytes of src to buf (length *len, capacity cap
 * including the terminator). */
void append_bytes(char *buf, size_t *len, size_t cap, const char *src, size_t n)
{
    // One byte stays reserved for the terminator, which the caller writes. With cap 10240 and
    // 10200 bytes in use, room is 39 and the rest of src is silently dropped. *len must not exceed
    // cap - 1, or the unsigned subtraction wraps.
    size_t room = cap - 1 - *len;
    if (n > room)
        n = room;
    std::memcpy(buf + *len, src, n);
    *len += n;
}

// Reads no byte past max, so s needs no terminator within that range.
size_t bounded_strlen(const char *s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n] != '\0')
        ++n;
    return n;
}

/* Removes every UTF-8 byte order mark from a NUL-terminated text. */
void remove_utf8_boms(char *text)
{
    // Works in place: dst never gets ahead of src, so no byte is overwritten before it has been
    // read.
    char *dst = text;
    for (const char *src = text; *src != '\0';) {
        if (pdc_is_utf8_bom(src)) {
            src += 3;
            continue;
        }
        *dst++ = *src++;
    }
    *dst = '\0';
}

const pdc_error_info *find_error_info(pdc_core *pdc, int errnum)
{
    pdc_core_state *pr = pdc->pr;

    // A slot without a table has n_entries 0, so its numbers fall through to the panic just like
    // numbers outside 1000 to 9999.
    if (errnum >= 1000 && errnum <= 9999) {
        const pdc_errtab &tab = pr->error_tables[errnum / 1000 - 1];
        for (int i = 0; i < tab.n_entries; ++i)
            if (tab.ei[i].errnum == errnum)
                return &tab.ei[i];
    }
    // The error handler may return, so callers have to be ready for null.
    pdc_panic(pdc, "Internal error: unknown error number %d", errnum);
    return nullptr;
}

/* Builds the message of ei with its parameters into the message buffer,
 * after the pushed reason text if there is one. */
void make_errmsg(pdc_core *pdc, const pdc_error_info *ei, const char *parm1,
                 const char *parm2, const char *parm3, const char *parm4,
                 bool popreason)
{
    pdc_core_state *pr = pdc->pr;
    const char *parms[PDC_N_ERRPARMS] = {parm1, parm2, parm3, parm4};
    // The text is put together in a local buffer because a parameter may itself point into
    // pr->message, for example the result of pdc_get_errmsg.
    char buf[PDC_ERRMSG_SIZE];
    size_t len = 0;

    if (pr->reason_text != nullptr)
        append_bytes(buf, &len, sizeof buf, pr->reason_text,
                     std::strlen(pr->reason_text));

    // Only the index goes back; the parameter buffers keep their contents, so texts from
    // pdc_errprintf passed in as parm1 to parm4 can still be read below.
    pr->parm_index = 0;

    const char *src = ei->errmsg != nullptr ? ei->errmsg : "";
    // "$1" to "$4" insert a parameter; before any other character the '$' is dropped and the
    // character is kept, so "$$" gives one '$'. With parm1 "x", the text "a $1 b $$" becomes "a x
    // b $".
    while (*src != '\0') {
        if (*src != '$') {
            append_bytes(buf, &len, sizeof buf, src++, 1);
            continue;
        }
        ++src;
        if (*src >= '1' && *src <= '4') {
            const char *parm = parms[*src - '1'];
            if (parm == nullptr)
                parm = "?";
            append_bytes(buf, &len, sizeof buf, parm,
                         bounded_strlen(parm, PDC_ERRPARM_CUT));
            ++src;
        } else if (*src != '\0') {
            append_bytes(buf, &len, sizeof buf, src++, 1);
        }
        /* a '$' at the very end is dropped */
    }
    buf[len] = '\0';

    if (pdc->unicaplang)
        remove_utf8_boms(buf);

    std::memcpy(pr->message, buf, std::strlen(buf) + 1);

    // Only pdc_error asks for this: a raised message uses the reason up, while messages that are
    // merely set, pushed or logged leave it for later.
    if (popreason)
        pdc_pop_errmsg(pdc);
}

/* Looks errnum up and builds its message; false for an unknown number
 * (reported through pdc_panic). */
bool build_errmsg(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                  const char *parm3, const char *parm4, bool popreason)
{
    const pdc_error_info *ei = find_error_info(pdc, errnum);
    if (ei == nullptr)
        return false;
    make_errmsg(pdc, ei, parm1, parm2, parm3, parm4, popreason);
    return true;
}

/* The name of the API function entered last, as messages show it: without
 * a leading newline, in object-oriented bindings without the prefix up to
 * the first underscore, in bindings without a trailing "2", cut to the
 * buffer.  Entering only records the pointer; this runs when the name is
 * needed. */
const char *current_apiname(pdc_core *pdc)
{
    pdc_core_state *pr = pdc->pr;
    // The shortened name is cached. Code that changes apiname_src must also clear apiname_ready,
    // or the old name keeps being shown.
    if (pr->apiname_ready)
        return pr->apiname;
    pr->apiname_ready = pdc_true;
    // With objorient and binding set, "\nABC_load_font2" loses the newline, then "ABC_", then the
    // final "2", which leaves "load_font".
    const char *name = pr->apiname_src != nullptr ? pr->apiname_src : "";
    if (*name == '\n')
        ++name;
    if (pdc->objorient) {
        const char *underscore = std::strchr(name, '_');
        if (underscore != nullptr)
            name = underscore + 1;
    }
    size_t len = bounded_strlen(name, PDC_APINAME_SIZE - 1);
    std::memcpy(pr->apiname, name, len);
    pr->apiname[len] = '\0';
    // The test for len > 1 keeps a name that consists of "2" alone from becoming empty.
    if (pdc->binding != nullptr && len > 1 && pr->apiname[len - 1] == '2')
        pr->apiname[len - 1] = '\0';
    return pr->apiname;
}

/* Logs the exception in the message buffer and hands it to the innermost
 * frame, or to the error handler when none is open. */
[[noreturn]] void raise_current(pdc_core *pdc)
{
    pdc_core_state *pr = pdc->pr;
    const char *name = pr->errnum != 0 ? current_apiname(pdc) : "";
    bool logmsg = false;

    // A frame deeper than api_try_level was opened inside the library and may still handle the
    // error, so it is logged only at warning level 2. Otherwise the exception is logged whenever a
    // logger exists.
    if (pr->try_level > pr->api_try_level) {
        if (pdc_logg_is_enabled(pdc, 2, trc_warning)) {
            pdc_logg(pdc, "[Nested exception %d in %s]", pr->errnum, name);
            logmsg = true;
        }
    } else if (pdc->logg != nullptr) {
        pdc_logg(pdc, "[Last exception %d in %s]", pr->errnum, name);
        logmsg = true;
    }
    if (logmsg)
        pdc_logg(pdc, "[\"%s\"]\n\n", pr->message);

    // Without an open frame there is nobody to catch a throw, so the text goes to the error
    // handler. Should the handler return, the process ends with status 99, because callers rely on
    // this function not returning.
    if (pr->try_level < 0) {
        char text[PDC_ERRMSG_SIZE + PDC_APINAME_SIZE + 32];
        // The call also fills pr->apiname, which the snprintf below reads.
        if (current_apiname(pdc)[0] != '\0')
            std::snprintf(text, sizeof text, "[%d] %s: %s", pr->errnum,
                          pr->apiname, pr->message);
        else
            std::snprintf(text, sizeof text, "%s", pr->message);
        (*pr->error_handler)(pr->client_data, PDC_ERRTYPE, text);
        std::exit(99);
    }

    // The frame kind changes only the log line; both kinds are left by the same C++ exception.
    if (pr->try_stack[pr->try_level].external)
        pdc_logg_cond(pdc, 3, trc_api, "[LONGJMP external]\n");
    else
        pdc_logg_cond(pdc, 3, trc_api, "[LONGJMP internal]\n");
    throw pdc_exception{pr->errnum};
}

/* Raises errnum; when the error is dropped because another one is pending,
 * throws anyway: the memory functions never hand back null. */
[[noreturn]] void raise_always(pdc_core *pdc, int errnum, const char *parm1)
{
    // Comes back only if error_pending was already set. The exception thrown below then carries
    // the new errnum, while pr->errnum and the message still describe the earlier error.
    pdc_error(pdc, errnum, parm1, nullptr, nullptr, nullptr);
    /* also when the error was dropped: the frame is left by exception */
    pdc->pr->raised = pdc_true;
    throw pdc_exception{errnum};
}

/* Closes the innermost frame; false (after reporting 1902 to the error
 * handler) when none is open. */
bool close_frame(pdc_core *pdc, const char *logfmt)
{
    pdc_core_state *pr = pdc->pr;

    // Handled here without raise_current, which would end the process at this level; the level
    // stays at -1.
    if (pr->try_level < 0) {
        std::snprintf(pr->message, sizeof pr->message, "%s", "Exception stack underflow");
        pr->errnum = PDC_E_EXCEPTION_STACK_UNDERFLOW;
        (*pr->error_handler)(pr->client_data, PDC_ERRTYPE, pr->message);
        return false;
    }
    // Logged before the decrement, so the log shows the level of the frame being closed.
    pdc_logg_cond(pdc, 3, trc_api, logfmt, pr->try_level);
    --pr->try_level;
    return true;
}

// Compares the placeholders of a message with its nparms when the table is registered. With nparms
// 2, "$2" passes and "$3" or "$0" is reported. Scanning goes on after a report if the error
// handler returns.
void check_parms(pdc_core *pdc, const pdc_error_info *ei)
{
    const char *s = ei->errmsg != nullptr ? ei->errmsg : "";

    while ((s = std::strchr(s, '$')) != nullptr) {
        char c = s[1];
        if (c >= '0' && c <= '9') {
            int n = c - '0';
            if (n < 1 || n > ei->nparms)
                pdc_panic(pdc, "illegal parameter '$%d' in error message %d", n,
                          ei->errnum);
            s += 2;
        } else if (c == '$') {
            s += 2;
        } else {
            pdc_panic(pdc, "illegal '$' in error message %d", ei->errnum);
            // Steps over the '$' only: the next character may be the terminator, and strchr must
            // still see it.
            s += 1;
        }
    }
}

/* Makes room for one more entry in the temporary list. */
void tmlist_reserve(pdc_core *pdc)
{
    // Must run before the block to be registered is allocated: growing can raise, and a block
    // obtained earlier would then belong to nobody. The first growth passes a null list, for which
    // pdc_realloc uses the allocation hook.
    pdc_core_state *pr = pdc->pr;

    if (pr->tmp_count < pr->tmp_capacity)
        return;
    int newcap = pr->tmp_capacity + PDC_TMPLIST_CHUNK;
    pr->tmp_list = static_cast<pdc_tmp_entry *>(pdc_realloc(
        pdc, pr->tmp_list, (size_t) newcap * sizeof(pdc_tmp_entry), "pdc_tmlist_grow"));
    // Raised only after the reallocation has succeeded, so list and capacity still match if it
    // raises.
    pr->tmp_capacity = newcap;
}

// Has no bounds check and cannot fail; tmlist_reserve must have made room just before.
void tmlist_append(pdc_core *pdc, void *mem, void *opaque, pdc_destructor destr)
{
    pdc_core_state *pr = pdc->pr;

    pdc_tmp_entry &e = pr->tmp_list[pr->tmp_count++];
    e.mem = mem;
    e.destr = destr;
    e.opaque = opaque;
    pdc_logg_cond(pdc, 2, trc_memory, "\tTemporary memory %p was created\n", mem);
}

// Searches from the newest entry down, so of several registrations of one block the latest is
// found. Returns -1 for an unregistered block.
int tmlist_find(pdc_core *pdc, const void *mem)
{
    pdc_core_state *pr = pdc->pr;

    for (int i = pr->tmp_count - 1; i >= 0; --i)
        if (pr->tmp_list[i].mem == mem)
            return i;
    return -1;
}

/* Library's formatter for error parameters. */
int core_vsnprintf(pdc_core *pdc, char *buf, size_t size, const char *fmt, va_list ap)
{
    return pdc_vsnprintf(pdc, buf, size, fmt, ap);
}

// Uses the bare hook because pdc_free needs a complete core and its logger. Pointers not yet set
// must be null, which the memset in pdc_new_core ensures, and pr goes last because its members are
// read here. The reason text and the temporary list are not covered; pdc_delete_core frees them
// beforehand.
void free_core_memory(pdc_free_fp freeproc, void *opaque, pdc_core_state *pr,
                      pdc_core *pdc)
{
    if (pr->try_stack != nullptr)
        (*freeproc)(opaque, pr->try_stack);
    if (pr->mutex != nullptr)
        (*freeproc)(opaque, pr->mutex);
    if (pdc != nullptr)
        (*freeproc)(opaque, pdc);
    (*freeproc)(opaque, pr);
}

}  // namespace

/* ------------------------- creation and API entry ------------------------ */

pdc_core *pdc_new_core(pdc_error_fp errorhandler, pdc_alloc_fp allocproc,
                       pdc_realloc_fp reallocproc, pdc_free_fp freeproc,
                       void *opaque, const char *prodname,
                       const char *version, const char *full_version)
{
    // The hooks are taken as a set: without allocproc all three are replaced, even if the other
    // two were given.
    if (allocproc == nullptr) {
        allocproc = pdc_default_malloc;
        reallocproc = pdc_default_realloc;
        freeproc = pdc_default_free;
    } else if (reallocproc == nullptr || freeproc == nullptr) {
        /* a client allocator cannot be mixed with the C library's */
        return nullptr;
    }
    if (errorhandler == nullptr)
        errorhandler = default_errorhandler;

    pdc_core_state *pr = static_cast<pdc_core_state *>(
        (*allocproc)(opaque, sizeof(pdc_core_state), "pdc_new_core"));
    if (pr == nullptr)
        return nullptr;
    // Has to come before the first failure exit, since free_core_memory decides by null pointers
    // what there is to free.
    std::memset(pr, 0, sizeof *pr);

    size_t mtxsize = pdc_mt_mutex_size();
    if (mtxsize != 0) {
        pr->mutex = (*allocproc)(opaque, mtxsize, "pdc_new_core");
        if (pr->mutex == nullptr || pdc_mt_mutex_init(pr->mutex) != 0) {
            free_core_memory(freeproc, opaque, pr, nullptr);
            return nullptr;
        }
    }

    pdc_core *pdc = static_cast<pdc_core *>(
        (*allocproc)(opaque, sizeof(pdc_core), "pdc_new_core"));
    if (pdc == nullptr) {
        free_core_memory(freeproc, opaque, pr, nullptr);
        return nullptr;
    }
    std::memset(pdc, 0, sizeof *pdc);

    pdc->pr = pr;
    pdc->frame = pr;
    pdc->last_rand = PDC_RAND_UNINIT;
    pdc->prodname = prodname;
    pdc->version = version;
    pdc->full_version = full_version;
    pdc->filenamehandling = -3;
    pdc->apitextformat = 0;
    pdc->compatibility = 200;
    pdc->floatdigits = 4;
    pdc->reserved = 0;
    pdc->shutdownstrategy = 0;
    pdc->opaque = opaque;

    pr->error_handler = errorhandler;
    pr->alloc_hook = allocproc;
    pr->realloc_hook = reallocproc;
    pr->free_hook = freeproc;
    pr->client_data = opaque;
    pr->error_pending = pdc_true;   /* errors while building are ignored */
    // Level -1 means that no frame is open; the first pdc_jbuf uses entry 0.
    pr->try_level = -1;
    pr->api_try_level = -1;
    pr->try_capacity = PDC_TRY_INIT;

    pr->try_stack = static_cast<pdc_try_entry *>((*allocproc)(
        opaque, PDC_TRY_INIT * sizeof(pdc_try_entry), "pdc_new_core"));
    if (pr->try_stack == nullptr) {
        free_core_memory(freeproc, opaque, pr, pdc);
        return nullptr;
    }

    // The core's own messages must be registered before errors are let through, or find_error_info
    // could not resolve their numbers. A defect in the table is still reported, because pdc_panic
    // does not look at error_pending.
    pdc_register_errtab(pdc, 1000, pdc_core_errors, pdc_core_errors_count);
    pr->error_pending = pdc_false;

    /* string pools and the ring of short-lived strings */
    bool ok = false;
    {
        // The frame turns an error in the string setup into a null result. Without it,
        // raise_current would find no open frame and call the error handler, then exit.
        pdc_try_frame frame(pdc);
        try {
            pdc_init_strings(pdc);
            if (pdc->bs_pool != nullptr && pdc->us_pool != nullptr)
                pdc->bstr_ring = pdc_bsrb_new(pdc, PDC_STRRING_SIZE);
            ok = pdc->bstr_ring != nullptr;
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
    }
    if (!ok) {
        if (pdc->bstr_ring != nullptr)
            pdc_bsrb_delete(static_cast<pdc_bsrb *>(pdc->bstr_ring));
        pdc_cleanup_strings(pdc);
        free_core_memory(freeproc, opaque, pr, pdc);
        return nullptr;
    }
    return pdc;
}

void pdc_delete_core(pdc_core *pdc)
{
    if (pdc == nullptr)
        return;
    pdc_core_state *pr = pdc->pr;
    // Read out before anything is torn down: free_core_memory needs them while it releases the
    // very block they are stored in.
    pdc_free_fp freeproc = pr->free_hook;
    void *opaque = pr->client_data;

    if (pdc->logg != nullptr) {
        std::time_t now = std::time(nullptr);
        struct tm tm;
        localtime_r(&now, &tm);
        pdc_logg_cond(pdc, 1, trc_api, "[%04d-%02d-%02d %02d:%02d:%02d]\n",
                      tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                      tm.tm_min, tm.tm_sec);
    }

    /* destructors of temporary memory may still use the sub-contexts */
    pdc_tmlist_cleanup(pdc);

    pdc_delete_encodingstack(pdc);
    pdc_delete_pglyphtab(pdc);
    pdc_delete_reslist(pdc);
    pdc_delete_filesystem(pdc);

    if (pr->icu_ready) {
        pdc_mt_shutdown_once(pdc, PDC_MT_MUTEX_ICU, pdc_shutdown_icu_cb);
        pr->icu_ready = pdc_false;
    }

    if (pdc->bstr_ring != nullptr) {
        pdc_bsrb_delete(static_cast<pdc_bsrb *>(pdc->bstr_ring));
        pdc->bstr_ring = nullptr;
    }
    pdc_cleanup_strings(pdc);

    // Freed with pdc_free, so whoever sets binding must allocate the string through this core.
    if (pdc->binding != nullptr) {
        pdc_free(pdc, pdc->binding);
        pdc->binding = nullptr;
    }
    pdc_pop_errmsg(pdc);

    // Runs a second time because the deletions above may have registered new temporary memory;
    // only then can the list array itself go.
    pdc_tmlist_cleanup(pdc);
    if (pr->tmp_list != nullptr) {
        pdc_free(pdc, pr->tmp_list);
        pr->tmp_list = nullptr;
        pr->tmp_capacity = 0;
    }

    // Comes after the last pdc_free, which still logs the blocks it frees. From here on only the
    // bare free hook is used.
    pdc_delete_logg(pdc);

    free_core_memory(freeproc, opaque, pr, pdc);
}

/* declared with its one user in qorm_font.h */
int pdc_next_fontnumber(pdc_core *pdc);
// Returns the value before the increment: 0 on the first call, then 1, 2 and so on, counted per
// core.
int pdc_next_fontnumber(pdc_core *pdc) { return pdc->pr->fontnumber++; }

int pdc_get_errnum(pdc_core *pdc)
{
    return pdc->pr->errnum;
}

// The pointer leads into the core's message buffer, so the text changes with the next message that
// is built. The buffer may still hold an old text when errnum is 0, hence the empty string.
const char *pdc_get_errmsg(pdc_core *pdc)
{
    return pdc->pr->errnum != 0 ? pdc->pr->message : "";
}

const char *pdc_get_apiname(pdc_core *pdc)
{
    return current_apiname(pdc);
}

pdc_bool pdc_error_is_pending(pdc_core *pdc)
{
    return pdc->pr->error_pending;
}

/* --------------------------------- memory -------------------------------- */

/* New memory from the allocation hook, filled with zeros when zero is set;
 * verb names the call in the memory log ("malloc", "calloc"). */
static void *allocate(pdc_core *pdc, size_t size, const char *caller,
                      bool zero, const char *verb)
{
    pdc_core_state *pr = pdc->pr;
    bool logg = pdc_logg_is_enabled(pdc, 1, trc_memory);

    if (logg)
        pdc_logg(pdc, "\ttry to %s %ld bytes\n", verb, (long) size);
    // Zero is refused because allocators differ in what they return for it; a null result below
    // can then only mean that memory ran out.
    if (size == 0)
        raise_always(pdc, PDC_E_TRIED_ALLOCATE_BYTES, caller);

    void *ret = (*pr->alloc_hook)(pr->client_data, size, caller);
    if (ret == nullptr)
        raise_always(pdc, PDC_E_MEM_OUT, caller);
    if (zero)
        std::memset(ret, 0, size);

    if (logg)
        pdc_logg(pdc, "\t%p %sed, size=%ld, called from \"%s\"\n", ret, verb,
                 (long) size, caller);
    return ret;
}

void *pdc_malloc(pdc_core *pdc, size_t size, const char *caller)
{
    return allocate(pdc, size, caller, false, "malloc");
}

void *pdc_calloc(pdc_core *pdc, size_t size, const char *caller)
{
    return allocate(pdc, size, caller, true, "calloc");
}

// Like pdc_malloc this never returns null. If it raises, the caller's pointer has not been
// changed, and with the default hook the old block is still allocated and still has to be freed.
void *pdc_realloc(pdc_core *pdc, void *mem, size_t size, const char *caller)
{
    pdc_core_state *pr = pdc->pr;
    bool logg = pdc_logg_is_enabled(pdc, 1, trc_memory);

    if (logg)
        pdc_logg(pdc, "\ttry to realloc %p to %ld bytes\n", mem, (long) size);
    if (size == 0)
        raise_always(pdc, PDC_E_TRIED_ALLOCATE_BYTES, caller);
    // The old address is logged before the hook runs, since the block may be gone afterwards.
    if (logg)
        pdc_logg(pdc, "\t%p realloced to\n", mem);

    // A null block goes to the allocation hook, so a client's realloc hook need not handle null.
    void *ret = mem == nullptr
        ? (*pr->alloc_hook)(pr->client_data, size, caller)
        : (*pr->realloc_hook)(pr->client_data, mem, size, caller);
    if (ret == nullptr)
        raise_always(pdc, PDC_E_MEM_OUT, caller);

    if (logg)
        pdc_logg(pdc, "\t%p new, size=%ld, called from \"%s\"\n", ret,
                 (long) size, caller);
    return ret;
}

// Null is accepted: it is logged but not passed to the hook.
void pdc_free(pdc_core *pdc, void *mem)
{
    pdc_core_state *pr = pdc->pr;

    if (pdc_logg_is_enabled(pdc, 1, trc_memory))
        pdc_logg(pdc, "\t%p freed\n", mem);
    if (mem != nullptr)
        (*pr->free_hook)(pr->client_data, mem);
}

/* --------------------------- temporary memory ---------------------------- */

void pdc_tmlist_init(pdc_core *pdc)
{
    /* entries still registered would be lost otherwise */
    pdc_tmlist_cleanup(pdc);
}

void pdc_tmlist_cleanup(pdc_core *pdc)
{
    pdc_core_state *pr = pdc->pr;

    /* Destructors may register new temporary memory: take the entries out
     * of the list before running them, and repeat until none are left. */
    while (pr->tmp_count > 0) {
        pdc_tmp_entry *list = pr->tmp_list;
        int count = pr->tmp_count;
        int capacity = pr->tmp_capacity;

        // From here on the batch is out of reach for its destructors: pdc_release_tmp on one of
        // its blocks returns false and pdc_free_tmp raises an error.
        pr->tmp_list = nullptr;
        pr->tmp_count = 0;
        pr->tmp_capacity = 0;

        for (int i = 0; i < count; ++i) {
            if (list[i].destr != nullptr)
                (*list[i].destr)(list[i].opaque, list[i].mem);
            pdc_free(pdc, list[i].mem);
        }

        // The old array is used again unless a destructor has registered something and so created
        // a new one. In that case the old array is freed, and the outer loop handles the entries
        // of the new one.
        if (pr->tmp_list == nullptr) {
            pr->tmp_list = list;
            pr->tmp_capacity = capacity;
        } else {
            pdc_free(pdc, list);
        }
    }
}

int pdc_get_tmlist_count(pdc_core *pdc)
{
    return pdc->pr->tmp_count;
}

// Puts an existing block under the list's care. The block must come from this core's memory
// functions, as pdc_free releases it. Ownership passes with the call even if it raises, so the
// caller must not free the block in its own handler.
void pdc_insert_mem_tmp(pdc_core *pdc, void *memory, void *opaque, pdc_destructor destr)
{
    try {
        tmlist_reserve(pdc);
    } catch (...) {
        /* the block was handed over to be freed: do it now */
        if (destr != nullptr)
            (*destr)(opaque, memory);
        pdc_free(pdc, memory);
        throw;
    }
    tmlist_append(pdc, memory, opaque, destr);
}

void *pdc_malloc_tmp(pdc_core *pdc, size_t size, const char *caller, void *opaque,
                     pdc_destructor destr)
{
    // Reserving comes first so that nothing can fail between getting the block and registering it;
    // pdc_calloc_tmp keeps the same order.
    tmlist_reserve(pdc);
    void *mem = pdc_malloc(pdc, size, caller);
    tmlist_append(pdc, mem, opaque, destr);
    return mem;
}

void *pdc_calloc_tmp(pdc_core *pdc, size_t size, const char *caller, void *opaque,
                     pdc_destructor destr)
{
    tmlist_reserve(pdc);
    void *mem = pdc_calloc(pdc, size, caller);
    tmlist_append(pdc, mem, opaque, destr);
    return mem;
}

void *pdc_realloc_tmp(pdc_core *pdc, void *mem, size_t size, const char *caller)
{
    pdc_core_state *pr = pdc->pr;

    // Only registered blocks can be resized here; anything else raises an error instead of being
    // adopted.
    int i = tmlist_find(pdc, mem);
    if (i < 0)
        raise_always(pdc, PDC_E_ILLEGAL_CALL_REALLOC, caller);
    // If this raises, the entries still hold the old pointer and stay consistent. On success the
    // destructor and its opaque pointer remain as registered.
    void *ret = pdc_realloc(pdc, mem, size, caller);
    /* every registration of the block follows it */
    for (; i >= 0; --i)
        if (pr->tmp_list[i].mem == mem)
            pr->tmp_list[i].mem = ret;
    return ret;
}

// The strict form of pdc_release_tmp: a block that is not registered raises an error instead of
// giving false.
void pdc_free_tmp(pdc_core *pdc, void *mem)
{
    pdc_logg_cond(pdc, 2, trc_memory, "\tTemporary memory %p to be freed\n", mem);

    if (!pdc_release_tmp(pdc, mem))
        pdc_error<PDC_E_ILLEGAL_CALL_FREE>(pdc);
}

bool pdc_release_tmp(pdc_core *pdc, void *mem)
{
    pdc_core_state *pr = pdc->pr;

    int i = tmlist_find(pdc, mem);
    if (i < 0)
        return false;
    // The entry is copied and taken out before its destructor runs, so the destructor may use the
    // temporary list itself without meeting this entry again.
    pdc_tmp_entry e = pr->tmp_list[i];
    // Closes the gap and keeps the order of registration: with 5 entries and i = 1, the 3 entries
    // behind it move down by one.
    std::memmove(&pr->tmp_list[i], &pr->tmp_list[i + 1],
                 (size_t) (pr->tmp_count - i - 1) * sizeof(pdc_tmp_entry));
    --pr->tmp_count;

    // Runs on every release of a registration, even when the block itself stays because another
    // entry still names it.
    if (e.destr != nullptr)
        (*e.destr)(e.opaque, e.mem);
    /* a block registered more than once is freed with its last entry */
    if (tmlist_find(pdc, e.mem) < 0)
        pdc_free(pdc, e.mem);
    return true;
}

void pdc_free_stream(pdc_core *pdc, void *stream)
{
    pdc_memstream *ms = static_cast<pdc_memstream *>(stream);

    if (ms == nullptr)
        return;
    // Only one pointer is freed: data if it is set, otherwise buffer. The fields are cleared
    // afterwards, so a second call just passes null to pdc_free. The stream structure itself is
    // left to its owner.
    pdc_free(pdc, ms->data != nullptr ? ms->data : ms->buffer);
    ms->buffer = nullptr;
    ms->data = nullptr;
    ms->length = 0;
    ms->capacity = 0;
}

/* ------------------------------- exceptions ------------------------------ */

std::jmp_buf *pdc_jbuf(pdc_core *pdc, pdc_bool external)
{
    pdc_core_state *pr = pdc->pr;

    pdc_logg_cond(pdc, 3, trc_api, "[TRY to level %d]\n", pr->try_level + 1);

    // The level is raised first and then used as the index. With the initial capacity of 10,
    // levels 0 to 9 fit, and opening level 10 doubles the stack to 20.
    if (++pr->try_level == pr->try_capacity) {
        void *stack = nullptr;
        // Keeps the doubled capacity within int; beyond that, stack stays null and is treated as
        // out of memory.
        if (pr->try_capacity <= INT_MAX / 2)
            stack = (*pr->realloc_hook)(
                pr->client_data, pr->try_stack,
                (size_t) pr->try_capacity * 2 * sizeof(pdc_try_entry), "pdc_jbuf");
        if (stack == nullptr) {
            // Takes the level back, so the error goes to the enclosing frame, or to the error
            // handler if there is none. If level 10 cannot be opened, failed is 10 and level 9
            // receives the exception.
            int failed = pr->try_level--;
            pr->raised = pdc_true;
            pr->error_pending = pdc_true;
            pr->errnum = PDC_E_MEM_OUT;
            // Without a source name current_apiname yields an empty string, so the error is
            // reported without a function name.
            pr->apiname_src = nullptr;
            pr->apiname_ready = pdc_false;
            std::snprintf(pr->message, sizeof pr->message,
                          "Out of memory in TRY function (nesting level: %d)", failed);
            raise_current(pdc);
        }
        pr->try_stack = static_cast<pdc_try_entry *>(stack);
        pr->try_capacity *= 2;
    }

    pdc_try_entry &e = pr->try_stack[pr->try_level];
    e.external = external ? 1 : 0;
    // A catch on this frame then reports only what was raised after this point. error_pending is
    // left as it is.
    pr->raised = pdc_false;
    return &e.jbuf;
}

// Null when no frame is open or the innermost one is internal. Fetch it anew when needed, as the
// stack may have moved.
std::jmp_buf *pdc_extern_jbuf(pdc_core *pdc)
{
    pdc_core_state *pr = pdc->pr;

    if (pr->try_level < 0 || !pr->try_stack[pr->try_level].external)
        return nullptr;
    return &pr->try_stack[pr->try_level].jbuf;
}

pdc_bool pdc_innermost_frame_is_external(pdc_core *pdc)
{
    return pdc_extern_jbuf(pdc) != nullptr;
}

int pdc_get_try_level(pdc_core *pdc)
{
    return pdc->pr->try_level;
}

int pdc_get_try_capacity(pdc_core *pdc)
{
    return pdc->pr->try_capacity;
}

// Closes the frame and clears error_pending, so the library can raise errors again afterwards. The
// number and the message stay readable.
pdc_bool pdc_catch_intern(pdc_core *pdc)
{
    pdc_core_state *pr = pdc->pr;

    close_frame(pdc, "[CATCH intern at level %d]\n");
    pdc_bool result = pr->raised;
    pr->raised = pdc_false;
    pr->error_pending = pdc_false;
    return result;
}

// Unlike pdc_catch_intern this leaves error_pending set: until it is cleared, pdc_error drops
// further numbered errors.
pdc_bool pdc_catch_extern(pdc_core *pdc)
{
    pdc_core_state *pr = pdc->pr;

    close_frame(pdc, "[CATCH at level %d]\n");
    pdc_bool result = pr->raised;
    pr->raised = pdc_false;
    return result;
}

// Closes a frame without touching raised or error_pending.
void pdc_exit_try(pdc_core *pdc)
{
    close_frame(pdc, "[EXIT_TRY at level %d]\n");
}

pdc_try_frame::pdc_try_frame(pdc_core *pdc, pdc_bool external)
    : pdc_(pdc), level_(-1), open_(false)
{
    // If this throws, the constructor does not complete and the destructor will not run; pdc_jbuf
    // has already taken the level back by then.
    pdc_jbuf(pdc, external);
    level_ = pdc->pr->try_level;
    open_ = true;
}

pdc_try_frame::~pdc_try_frame()
{
    if (!open_)
        return;
    pdc_core_state *pr = pdc_->pr;
    if (pr->try_level > level_)
        pr->try_level = level_;    /* frames opened inside and left open */
    // Skipped when the frame has already been closed from outside, so that an enclosing frame is
    // not closed by mistake.
    if (pr->try_level == level_)
        pdc_exit_try(pdc_);
}

pdc_bool pdc_try_frame::catch_intern()
{
    if (!open_)
        return pdc_false;
    // Marks the frame as closed, so neither the destructor nor a second catch closes another
    // level.
    open_ = false;
    pdc_core_state *pr = pdc_->pr;
    if (pr->try_level > level_)
        pr->try_level = level_;
    return pdc_catch_intern(pdc_);
}

pdc_bool pdc_try_frame::catch_extern()
{
    // Follows the same steps as catch_intern but ends in pdc_catch_extern, so error_pending
    // survives.
    if (!open_)
        return pdc_false;
    open_ = false;
    pdc_core_state *pr = pdc_->pr;
    if (pr->try_level > level_)
        pr->try_level = level_;
    return pdc_catch_extern(pdc_);
}

void pdc_error(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
               const char *parm3, const char *parm4)
{
    pdc_core_state *pr = pdc->pr;

    // -1 raises the error already held in errnum and the message buffer once more, whether or not
    // one is pending.
    if (errnum == -1) {
        pr->error_pending = pdc_true;
        pr->raised = pdc_true;
    } else {
        // The first error wins: while one is pending, a further one is dropped and pdc_error
        // returns, so code after a call to it can be reached.
        if (pr->error_pending)
            return;
        // Set before the message is built, so an error raised during that work would be dropped
        // instead of recursing into here.
        pr->error_pending = pdc_true;
        pr->raised = pdc_true;
        // For an unknown number the buffer keeps the text written by pdc_panic, and the exception
        // is raised with that text if the error handler returns.
        build_errmsg(pdc, errnum, parm1, parm2, parm3, parm4, true);
        pr->errnum = errnum;
    }
    raise_current(pdc);
}

// Raises the current error again after a catch. Both flags are set because pdc_catch_intern has
// cleared them; number and message are still in place.
void pdc_rethrow(pdc_core *pdc)
{
    pdc->pr->error_pending = pdc_true;
    pdc->pr->raised = pdc_true;
    raise_current(pdc);
}

void pdc_check_rethrow(pdc_core *pdc)
{
    /* out of memory, and an output that failed to take its data (the
     * document cannot go on), are no fault of what was being read */
    const int e = pdc->pr->errnum;
    // For any other number the function returns and the caller carries on with its own recovery.
    if (e == PDC_E_MEM_OUT || e == PDC_E_IO_WRITE_CODE || e == PDC_E_IO_WRITE_CODETEXT)
        pdc_rethrow(pdc);
}

int pdc_panic(pdc_core *pdc, const char *fmt, ...)
{
    pdc_core_state *pr = pdc->pr;
    va_list ap;

    va_start(ap, fmt);
    // Overwrites the message buffer, cut to 2048 bytes, but leaves errnum alone. Nothing is
    // thrown: if the error handler returns, so does this function, with 0.
    std::vsnprintf(pr->message, PDC_PANIC_SIZE, fmt, ap);
    va_end(ap);

    (*pr->error_handler)(pr->client_data, PDC_ERRTYPE, pr->message);
    return 0;
}

/* ------------------------- messages without raising ---------------------- */

void pdc_set_errmsg(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                    const char *parm3, const char *parm4)
{
    pdc_core_state *pr = pdc->pr;

    // Clears only the number; that is enough for pdc_get_errmsg to return an empty string.
    if (errnum == 0) {
        pr->errnum = 0;
        return;
    }
    build_errmsg(pdc, errnum, parm1, parm2, parm3, parm4, false);
    pr->errnum = errnum;
    pdc_logg_cond(pdc, 2, trc_warning, "[Reason for error message %d: \"%s\"]\n",
                  errnum, pr->message);
}

void pdc_push_errmsg(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                     const char *parm3, const char *parm4)
{
    pdc_core_state *pr = pdc->pr;

    // The old reason has to go first, or make_errmsg would put it in front of the new one.
    pdc_pop_errmsg(pdc);
    pr->errnum = 0;
    if (!build_errmsg(pdc, errnum, parm1, parm2, parm3, parm4, false))
        return;

    size_t len = std::strlen(pr->message);
    // The text needs a copy of its own because the next message overwrites the buffer. It becomes
    // the reason only once the allocation has succeeded.
    char *copy = static_cast<char *>(pdc_malloc(pdc, len + 1, "pdc_push_errmsg"));
    std::memcpy(copy, pr->message, len + 1);
    pr->reason_text = copy;
}

void pdc_pop_errmsg(pdc_core *pdc)
{
    pdc_core_state *pr = pdc->pr;

    if (pr->reason_text != nullptr) {
        char *text = pr->reason_text;
        pr->reason_text = nullptr;
        pdc_free(pdc, text);
    }
}

// Adds the first 256 bytes of another message's raw text, with placeholders not replaced, and
// makes errnum the current number. The result is cut at the end of the buffer.
void pdc_append_errmsg(pdc_core *pdc, int errnum)
{
    pdc_core_state *pr = pdc->pr;

    const pdc_error_info *ei = find_error_info(pdc, errnum);
    if (ei == nullptr)
        return;
    const char *text = ei->errmsg != nullptr ? ei->errmsg : "";
    size_t len = std::strlen(pr->message);
    append_bytes(pr->message, &len, sizeof pr->message, text,
                 bounded_strlen(text, PDC_ERRPARM_CUT));
    pr->message[len] = '\0';
    pr->errnum = errnum;
}

void pdc_set_warnmsg(pdc_core *pdc, int errnum, const char *parm1, const char *parm2,
                     const char *parm3, const char *parm4)
{
    pdc_core_state *pr = pdc->pr;
    char saved[PDC_ERRMSG_SIZE];

    // Building the warning overwrites the message buffer, so the current error text is set aside
    // and put back on every path below. errnum is not changed.
    std::memcpy(saved, pr->message, sizeof saved);
    // -1 logs the message that is already in the buffer.
    if (errnum == -1) {
        errnum = pr->errnum;
    } else if (!build_errmsg(pdc, errnum, parm1, parm2, parm3, parm4, false)) {
        std::memcpy(pr->message, saved, sizeof saved);
        return;
    }
    pdc_logg_cond(pdc, 1, trc_warning, "[Warning message %d: \"%s\"]\n", errnum,
                  pr->message);
    std::memcpy(pr->message, saved, sizeof saved);
}

const char *pdc_errprintf(pdc_core *pdc, const char *fmt, ...)
{
    pdc_core_state *pr = pdc->pr;
    char *buf = pr->parm_buffers[pr->parm_index];
    va_list ap;

    // The four buffers are used in turn, so one message can take four formatted parameters; a
    // fifth call would overwrite the first. Since building a message restarts at buffer 0, the
    // results are meant for the very next message.
    pr->parm_index = (pr->parm_index + 1) % PDC_N_ERRPARMS;
    va_start(ap, fmt);
    core_vsnprintf(pdc, buf, PDC_ERRPARM_SIZE, fmt, ap);
    va_end(ap);
    return buf;
}

/* --------------------------- tables and hooks ---------------------------- */

void pdc_register_errtab(pdc_core *pdc, int et, const pdc_error_info *ei, int n_entries)
{
    pdc_core_state *pr = pdc->pr;

    if (et < 1000 || et > 9000 || et % 1000 != 0) {
        pdc_panic(pdc, "tried to register unknown error table %d", et);
        return;
    }
    int slot = et / 1000 - 1;
    // A slot that is already filled is left alone, so registering the same table again does
    // nothing.
    if (pr->error_tables[slot].ei != nullptr || ei == nullptr || n_entries <= 0)
        return;

    pr->error_tables[slot].ei = ei;
    pr->error_tables[slot].n_entries = n_entries;
    check_parms(pdc, &ei[0]);

    // One array may run through several thousands. If 40 entries below 2000 are followed by 2000,
    // slot 0 ends up with 40 entries, and slot 1 starts at index 40 with the rest as its
    // provisional count, corrected at the next boundary.
    int start = 0;
    for (int i = 1; i < n_entries; ++i) {
        int num = ei[i].errnum;
        // Slot boundaries are found in a single pass, which needs ascending numbers. A misplaced
        // one is only reported, and the loop goes on if the error handler returns.
        if (num <= ei[i - 1].errnum)
            pdc_panic(pdc, "duplicate or misplaced error number %d", num);

        if (num / 1000 - 1 > slot) {
            if (num >= 10000) {
                pdc_panic(pdc, "invalid error number %d", num);
                // There are no slots from 10000 on, so the last table is cut off before this entry
                // and the remaining entries are ignored.
                pr->error_tables[slot].n_entries = i - start;
                return;
            }
            pr->error_tables[slot].n_entries = i - start;
            slot = num / 1000 - 1;
            start = i;
            pr->error_tables[slot].ei = &ei[i];
            pr->error_tables[slot].n_entries = n_entries - i;
        }
        check_parms(pdc, &ei[i]);
    }
}

void pdc_init_icu(pdc_core *pdc)
{
    if (pdc->pr->icu_ready)
        return;
    // The flag is set only on success, so a later call tries again after a failure.
    if (pdc_mt_init_once(pdc, PDC_MT_MUTEX_ICU, pdc_init_icu_cb) == 1)
        pdc->pr->icu_ready = pdc_true;
}

int pdc_init_icu_cb(pdc_core *pdc)
{
    UErrorCode status = U_ZERO_ERROR;

    u_init(&status);
    // Stricter than U_FAILURE: ICU's warning codes, which are negative, count as failure here too.
    if (status != U_ZERO_ERROR) {
        pdc_error<PDC_E_INITIALIZATION_SHAPING_ENGINE>(pdc,
                                                       pdc_errprintf(pdc, "%d", (int) status));
        return 0;
    }
    return 1;
}

int pdc_shutdown_icu_cb(pdc_core *)
{
    // Frees ICU's data for the whole process, not just for this core, so no ICU object may be in
    // use any more.
    u_cleanup();
    return 1;
}
