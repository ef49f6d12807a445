/* Resource configuration: named resources in twelve categories, the search
 * paths, the UPR resource file, and the file search through which the
 * library opens its input files (virtual files first, then the name as
 * given, then the search paths from the newest to the oldest). */
#ifndef PC_RESOURCE_H
#define PC_RESOURCE_H

#include "pc_core.h"
#include "pc_file.h"
#include "pc_optparse.h"

typedef enum {
    pdc_FontOutline = 0,
    pdc_FontAFM = 1,
    pdc_FontPFM = 2,
    pdc_HostFont = 3,
    pdc_Encoding = 4,
    pdc_ICCProfile = 5,
    pdc_StandardOutputIntent = 6,
    pdc_SearchPath = 7,
    pdc_CMap = 8,
    pdc_GlyphList = 9,
    pdc_CodeList = 10,
    pdc_GlyphMapping = 11
} pdc_rescategory_code;

extern const pdc_keyconn pdc_rescategories[];

struct pdc_res_entry {
    char *name;
    char *value;             /* null for search paths */
    pdc_res_entry *prev;
    pdc_res_entry *next;
};

struct pdc_rescategory {
    char *category;          /* as first given */
    pdc_res_entry *kids;
    pdc_rescategory *next;
};

struct pdc_reslist {
    pdc_rescategory *resources;
    pdc_bool filepending;    /* a resource file still has to be read */
    char *filename;          /* null until named */
};

/* Full-name buffer size of the file search: 1024 characters and the NUL. */
#define PDC_FSEARCH_FULLNAME_SIZE (PDC_FILENAMELEN + 1)

/* File flag of pdc_fsearch_fopen for names that come from documents or
 * other outside data: only virtual files and the search paths are tried,
 * and absolute names or names with a ".." component are refused. */
#define PDC_FSEARCH_CONFINED 0x1000

pdc_reslist *pdc_new_reslist(pdc_core *pdc);
pdc_reslist *pdc_get_reslist(pdc_core *pdc);
void pdc_delete_reslist(pdc_core *pdc);
void pdc_delete_rescategory(pdc_core *pdc, pdc_rescategory *prev,
                            pdc_rescategory *cat, pdc_bool keepcat);

void pdc_set_resourcefile(pdc_core *pdc, const char *filename);
const char *pdc_get_resourcefile(pdc_core *pdc);

void pdc_add_resource_ext(pdc_core *pdc, const char *category, const char *resname,
                          const char *resvalue, int encoding, int codepage);
void pdc_add_resource(pdc_core *pdc, const char *category, const char *resname,
                      const char *resvalue);

const char *pdc_find_resource(pdc_core *pdc, const char *category, const char *name);
const char *pdc_find_resource_nr(pdc_core *pdc, const char *category, int nr);

/* Opens a file through the search; null (message recorded, not raised)
 * when it can't be found.  fullname: PDC_FSEARCH_FULLNAME_SIZE bytes or null. */
pdc_file *pdc_fsearch_fopen(pdc_core *pdc, const char *filename, char *fullname,
                            const char *qualifier, int flags);

/* Size of a file found by the search, 0 when missing or empty. */
pdc_off_t pdc_check_file(pdc_core *pdc, const char *filename, char *fullname,
                         pdc_bool verbose);

#endif
