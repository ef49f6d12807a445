/* Virtual files. */
#include "pc_virtfile.h"

#include <cstring>

#include "pc_logging.h"
#include "pc_optparse.h"
#include "pc_util.h"

// The option list that pdc__create_pvf accepts holds this single boolean; when it isn't given,
// iscopy keeps its preset value, false.
static const pdc_defopt pdc_create_pvf_options[] = {
    {"copy", PDC_OT_BOOLEAN, 0u, 1, 1, 0.0, 0.0, nullptr},
    PDC_OPT_TERMINATE
};

static pdc_virtfile *head(pdc_core *pdc)
{
    return static_cast<pdc_virtfile *>(pdc->filesystem);
}

// On a miss *lastvfile is the tail, where a new entry can be hung, or null for an empty list. On a
// hit it is the predecessor, null when the entry is the head.
pdc_virtfile *pdc_find_pvf(pdc_core *pdc, const char *filename,
                           pdc_virtfile **lastvfile)
{
    if (lastvfile)
        *lastvfile = nullptr;
    if (filename == nullptr)
        return nullptr;
    // A name with the mark is tried both as given and without its three bytes.
    const char *bare = pdc_is_utf8_bom(filename) ? filename + 3 : nullptr;

    pdc_virtfile *prev = nullptr;
    for (pdc_virtfile *v = head(pdc); v != nullptr; v = v->next) {
        if (std::strcmp(v->name, filename) == 0 ||
            (bare != nullptr && std::strcmp(v->name, bare) == 0)) {
            if (lastvfile)
                *lastvfile = prev;
            pdc_logg_cond(pdc, 1, trc_filesearch, "\n\tVirtual file \"%s\" found\n", filename);
            return v;
        }
        prev = v;
    }
    if (lastvfile)
        *lastvfile = prev;
    return nullptr;
}

void pdc__create_pvf(pdc_core *pdc, const char *filename, const void *data,
                     size_t size, const char *optlist)
{
    static const char fn[] = "pdc__create_pvf";

    if (filename == nullptr || *filename == 0)
        pdc_error<PDC_E_PAR_EMPTY>(pdc, "filename");
    if (size == 0)
        pdc_error<PDC_E_NO_DATA_SUPPLIED>(pdc, "size = 0");
    if (data == nullptr)
        pdc_error<PDC_E_NO_DATA_SUPPLIED>(pdc, "data = NULL");

    // Without "copy" the entry just points at the caller's memory, which then has to stay valid as
    // long as the entry exists.
    pdc_bool iscopy = pdc_false;
    if (optlist != nullptr && *optlist != 0) {
        pdc_resopt *resopt = pdc_parse_optionlist(pdc, optlist, pdc_create_pvf_options,
                                                  pdc_true);
        pdc_get_optvalues("copy", resopt, &iscopy, nullptr);
        pdc_cleanup_optionlist(pdc, resopt);
    }

    // One walk serves both needs: it finds a name already in use and yields the tail to append to.
    pdc_virtfile *last = nullptr;
    if (pdc_find_pvf(pdc, filename, &last) != nullptr)
        pdc_error<PDC_E_CANT_CREATE_VIRTUAL>(pdc, filename);

    // The zeroed block leaves name null if the string copy throws. The data copy is the last step
    // that can throw, so the handler has no data to release.
    pdc_virtfile *v = static_cast<pdc_virtfile *>(pdc_calloc(pdc, sizeof(pdc_virtfile), fn));
    try {
        v->name = pdc_strdup(pdc, filename);
        if (iscopy) {
            void *copy = pdc_malloc(pdc, size, fn);
            std::memcpy(copy, data, size);
            v->data = copy;
        } else {
            v->data = data;
        }
    } catch (...) {
        pdc_free(pdc, v->name);
        pdc_free(pdc, v);
        throw;
    }
    v->size = size;
    v->iscopy = iscopy;
    v->lockcount = 0;
    v->next = nullptr;

    // Linked in only when complete, so a failure above leaves the list as it was.
    if (last != nullptr)
        last->next = v;
    else
        pdc->filesystem = v;

    pdc_logg_cond(pdc, 1, trc_filesearch, "\n\tVirtual file \"%s\" created\n", filename);
}

// The data is released only when it is the library's copy; otherwise it still belongs to the
// caller.
static void free_pvf(pdc_core *pdc, pdc_virtfile *v)
{
    if (v->iscopy)
        pdc_free(pdc, const_cast<void *>(v->data));
    pdc_free(pdc, v->name);
    pdc_free(pdc, v);
}

int pdc__delete_pvf(pdc_core *pdc, const char *filename)
{
    pdc_virtfile *prev = nullptr;
    pdc_virtfile *v = pdc_find_pvf(pdc, filename, &prev);
    if (v == nullptr)
        return 1;
    if (v->lockcount > 0)
        return -1;

    // No predecessor means that the entry is the head.
    if (prev != nullptr)
        prev->next = v->next;
    else
        pdc->filesystem = v->next;
    pdc_logg_cond(pdc, 1, trc_filesearch, "\tVirtual file \"%s\" deleted\n", filename);
    free_pvf(pdc, v);
    return 1;
}

void pdc_lock_pvf(pdc_core *pdc, const char *filename)
{
    pdc_virtfile *v = pdc_find_pvf(pdc, filename, nullptr);
    if (v != nullptr) {
        v->lockcount++;
        pdc_logg_cond(pdc, 1, trc_filesearch, "\tVirtual file \"%s\" locked\n", filename);
    }
}

// Surplus unlocks are ignored, so the count can't fall below zero.
void pdc_unlock_pvf(pdc_core *pdc, const char *filename)
{
    pdc_virtfile *v = pdc_find_pvf(pdc, filename, nullptr);
    if (v != nullptr && v->lockcount > 0) {
        v->lockcount--;
        pdc_logg_cond(pdc, 1, trc_filesearch, "\tVirtual file \"%s\" unlocked\n", filename);
    }
}

void pdc_delete_filesystem(pdc_core *pdc)
{
    pdc_virtfile *v = head(pdc);
    // The list is detached first, and each successor is read before its entry is freed.
    pdc->filesystem = nullptr;
    while (v != nullptr) {
        pdc_virtfile *next = v->next;
        free_pvf(pdc, v);
        v = next;
    }
}
