/* Virtual files: named blocks of memory that the file search finds before
 * the disk.  A user that keeps a file's data locks it, so that it can't be
 * deleted under it. */
#ifndef PC_VIRTFILE_H
#define PC_VIRTFILE_H

#include <cstddef>

#include "pc_core.h"

struct pdc_virtfile {
    char *name;            /* own copy, compared byte for byte */
    const void *data;
    size_t size;
    pdc_bool iscopy;       /* the data is the library's own copy */
    int lockcount;
    pdc_virtfile *next;
};

/* Raises 1260 for missing data, 1060 for a name in use. */
void pdc__create_pvf(pdc_core *pdc, const char *filename, const void *data,
                     size_t size, const char *optlist);

/* 1: deleted or not there; -1: locked, nothing deleted. */
int pdc__delete_pvf(pdc_core *pdc, const char *filename);

/* The entry of that name (a leading UTF-8 mark is ignored), or null; the
 * predecessor (the last entry when there is no match) goes to *lastvfile. */
pdc_virtfile *pdc_find_pvf(pdc_core *pdc, const char *filename,
                           pdc_virtfile **lastvfile);

void pdc_lock_pvf(pdc_core *pdc, const char *filename);
void pdc_unlock_pvf(pdc_core *pdc, const char *filename);

/* Frees every virtual file whatever its lock count (core deletion). */
void pdc_delete_filesystem(pdc_core *pdc);

#endif
