/* Resources of Macintosh resource files: a resource fork kept as a file of
 * its own (.rsrc, .dfont), or the resource-fork entry of an AppleSingle or
 * AppleDouble file.  The map is checked against the bytes present before
 * any resource is handed out. */
#ifndef FT_RSRC_H
#define FT_RSRC_H

#include <vector>

#include "pc_core.h"

#define FNT_RSRC_TYPE(a, b, c, d) \
    ((pdc_uint32) (a) << 24 | (pdc_uint32) (b) << 16 | (pdc_uint32) (c) << 8 | (pdc_uint32) (d))

struct fnt_rsrc {
    pdc_uint32 type;          /* four characters, big-endian */
    int id;                   /* signed 16-bit resource id */
    const pdc_byte *data;     /* inside the caller's bytes */
    size_t len;
    char name[256];           /* empty when the resource has no name */
};

/* Reads the resource map of data[0..len): 1 with every resource in map
 * order, 0 when the bytes are no resource file or the map is damaged (the
 * list is then empty). */
int fnt_read_rsrc_map(const pdc_byte *data, size_t len, std::vector<fnt_rsrc> &out);

/* The resources of one type, in the order of their ids. */
std::vector<const fnt_rsrc *> fnt_rsrc_of_type(const std::vector<fnt_rsrc> &all,
                                               pdc_uint32 type);

#endif
