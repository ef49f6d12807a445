/* CMaps and character collections: the CMap stack of a library object,
 * predefined CMaps read from files through the CMap resource category,
 * embedded CMaps, code -> CID -> Unicode, and the tables of the known
 * character collections. */
#ifndef FT_CID_H
#define FT_CID_H

#include "pc_core.h"
#include "pc_chartabs.h"
#include "pc_optparse.h"

/* character collections */
enum fnt_charcoll {
    cc_none = 0, cc_japanese = 1, cc_simplified_chinese = 2, cc_traditional_chinese = 3,
    cc_korean = 4, cc_identity = 5, cc_unknown = 6
};

/* CMap types */
enum fnt_cmaptype { cmap_code2cid = 0, cmap_cid2unicode = 1, cmap_code2unicode = 2 };

#define FNT_MAX_CMAP_UNICODES 8

extern const pdc_keyconn fnt_charcoll_keylist[];
extern const pdc_keyconn fnt_ucs2cmap_keylist[];
extern const pdc_keyconn fnt_cmaptype_keylist[];
extern const char *const fnt_adobe_cmaps[];

/* One row of the predefined CMaps. */
struct fnt_cmap_info {
    const char *name;
    int charcoll;
    int codesize;
    int compatibility;
    int supplement13, supplement14, supplement15, supplement16;
    int vertical;
};

struct fnt_cmap_code {
    pdc_uint32 code;
    pdc_ushort cid;
};

struct fnt_cmap_range {
    pdc_uint32 low;
    pdc_uint32 high;
    pdc_ushort cid;
};

struct fnt_cmap_codes {
    fnt_cmap_code *v;
    int count, capacity;
};

struct fnt_cmap_ranges {
    fnt_cmap_range *v;
    int count, capacity;
};

/* (CID or code, UTF-16 unit), ordered by CID */
struct fnt_cmap_unicodes {
    pdc_code_map *v;
    int count, capacity;
};

struct fnt_cmap {
    char *name;
    int ordering;
    int supplement;
    int vertical;
    char *usecmap_name;
    const pdc_byte *usecmap_data;
    int usecmap_length;
    int parent;
    fnt_cmap_codes codes1, codes2, codes4;
    fnt_cmap_ranges ranges1, ranges2, ranges4;
    int borrowed;
    fnt_cmap_unicodes cid_unicodes;
    fnt_cmap_unicodes cid_unicode_ranges;
};

struct fnt_cmapstack {
    pdc_core *pdc;
    fnt_cmap *cmaps;
    int capacity;
    int count;
    int loading;              /* nesting of loads in progress (usecmap, UCS2) */
};

fnt_cmapstack *fnt_new_cmapstack(pdc_core *pdc);
void fnt_delete_cmapstack(fnt_cmapstack *cst);
void fnt_cleanup_cmap(pdc_core *pdc, fnt_cmap *cmap);

int fnt_load_cmap(fnt_cmapstack *cst, const char *name, int cmaptype);
int fnt_load_embedded_cmap(fnt_cmapstack *cst, const char *name, const pdc_byte *data,
                           int length, const char *parentname, const pdc_byte *parentdata,
                           int parentlength);
/* The whole file; *isvirtual tells that the data belong to a virtual file
 * (else the caller frees them).  Throws when it can't be opened. */
pdc_byte *fnt_read_cmapfile(pdc_core *pdc, const char *name, size_t *length,
                            pdc_bool *isvirtual);

fnt_cmap *fnt_get_cmap(fnt_cmapstack *cst, int handle);
const char *fnt_get_cmapname(fnt_cmapstack *cst, int handle);
const char *fnt_get_usecmapname(fnt_cmapstack *cst, int handle);

int fnt_get_cmap_cid(fnt_cmapstack *cst, fnt_cmap *cmap, const pdc_byte *bytes, int *pos,
                     int length);
int fnt_get_cmap_cid_fromutf32(fnt_cmapstack *cst, fnt_cmap *cmap, int usv);
/* uvlist: FNT_MAX_CMAP_UNICODES units */
int fnt_get_cmap_unicodelist(pdc_core *pdc, fnt_cmap *cmap, int cid, pdc_ushort *uvlist);
int fnt_get_cmap_utf32(pdc_core *pdc, fnt_cmap *cmap, int cid);
/* temporary UTF-16 string, *outlen in bytes; null with 7105 set */
pdc_ushort *fnt_convert_cmapstring(fnt_cmapstack *cst, int handle, const pdc_byte *bytes,
                                   int length, int *outlen);
pdc_ushort *fnt_convert_unknown_cmapstring(fnt_cmapstack *cst, int handle,
                                           const pdc_byte *bytes, int length, int *outlen);
void fnt_set_cmap_errmsg(pdc_core *pdc, fnt_cmap *cmap, const pdc_byte *bytes, int pos,
                         int length);

int fnt_get_predefined_cmap_slot(const char *name);
int fnt_get_predefined_cmap_info(const char *name, fnt_cmap_info *info);
int fnt_get_supplement(const fnt_cmap_info *info, int compatibility);
int fnt_get_maxcid(int charcoll, int supplement);
int fnt_get_charcoll(const char *ordering);
const char *fnt_get_ordering_cid(int charcoll);
const char *fnt_get_ucs2cmap_name(int charcoll);
const char *fnt_get_unicmap_name(int charcoll, pdc_bool vertical, int compatibility);
const char *fnt_codepage_to_cmapname(const char *name, pdc_bool vertical);
pdc_bool fnt_is_cmap_vertical(const char *name);
pdc_bool fnt_is_cmap_cid2uni(const char *name);
pdc_bool fnt_is_cmap_uni2cid(const char *name);

#endif
