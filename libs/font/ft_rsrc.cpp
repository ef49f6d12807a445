/* The resource-map reader: header, map, type list, reference lists and
 * names, every offset checked against the file before it is followed. */
#include "ft_rsrc.h"

#include <algorithm>
#include <cstring>

namespace {

pdc_uint32 be32(const pdc_byte *p)
{
    return (pdc_uint32) p[0] << 24 | (pdc_uint32) p[1] << 16 | (pdc_uint32) p[2] << 8 | p[3];
}

unsigned be16(const pdc_byte *p) { return (unsigned) p[0] << 8 | p[1]; }

/* The resource fork inside an AppleSingle/AppleDouble container (entry 2),
 * or the whole data when it is no such container. */
bool locate_fork(const pdc_byte *data, size_t len, size_t *off, size_t *flen)
{
    *off = 0;
    *flen = len;
    // Data too short for a container header is passed on as a plain fork, and the caller then
    // applies its own length check.
    if (len < 26)
        return true;
    pdc_uint32 magic = be32(data);
    if (magic != 0x00051600 && magic != 0x00051607)
        return true;
    unsigned n = be16(data + 24);
    // The entry table must fit as a whole before any entry is read; each entry takes 12 bytes: id,
    // offset and length.
    if ((size_t) n * 12 > len - 26)
        return false;
    for (unsigned i = 0; i < n; i++) {
        const pdc_byte *e = data + 26 + (size_t) i * 12;
        if (be32(e) != 2)
            continue;
        size_t o = be32(e + 4), l = be32(e + 8);
        if (o > len || l > len - o)
            return false;
        *off = o;
        *flen = l;
        return true;
    }
    // A container without entry 2 fails, since its own header must not be read as a resource fork.
    return false;
}

}  // namespace

// The 16-byte fork header locates the data and the map; the map leads to the types, each type to
// its references, and each reference to its data and name. The results point into file, so those
// bytes must outlive out.
int fnt_read_rsrc_map(const pdc_byte *file, size_t filelen, std::vector<fnt_rsrc> &out)
{
    out.clear();
    size_t forkoff = 0, len = 0;
    if (!locate_fork(file, filelen, &forkoff, &len) || len < 16)
        return 0;
    const pdc_byte *data = file + forkoff;
    size_t dataoff = be32(data), mapoff = be32(data + 4);
    size_t datalen = be32(data + 8), maplen = be32(data + 12);
    // Each offset is checked before it is subtracted, so no difference wraps. The 30 bytes are the
    // fixed part of the map up to and including a type count.
    if (dataoff > len || datalen > len - dataoff || mapoff > len || maplen > len - mapoff ||
        maplen < 30)
        return 0;
    const pdc_byte *map = data + mapoff;
    size_t typeoff = be16(map + 24), nameoff = be16(map + 26);
    if (typeoff + 2 > maplen)
        return 0;
    const pdc_byte *types = map + typeoff;
    // Counts are stored less one: 0 means one type, and 0xFFFF wraps to none.
    size_t ntypes = (be16(types) + 1) & 0xFFFF;
    if (typeoff + 2 + ntypes * 8 > maplen)
        return 0;
    for (size_t t = 0; t < ntypes; t++) {
        const pdc_byte *te = types + 2 + t * 8;
        pdc_uint32 type = be32(te);
        size_t nrefs = (be16(te + 4) + 1) & 0xFFFF;
        // Reference lists are located from the start of the type list, not from the start of the
        // map.
        size_t refoff = typeoff + be16(te + 6);
        if (refoff > maplen || nrefs * 12 > maplen - refoff) {
            out.clear();
            return 0;
        }
        for (size_t r = 0; r < nrefs; r++) {
            const pdc_byte *re = map + refoff + r * 12;
            fnt_rsrc res{};
            res.type = type;
            // Ids are signed: 0xFF80 becomes -128.
            res.id = (int) (short) be16(re);
            unsigned noff = be16(re + 2);
            // The data offset has three bytes; the byte before it, re[4], is not part of it.
            size_t doff = (size_t) re[5] << 16 | (size_t) re[6] << 8 | re[7];
            // Four bytes must be left for the length that precedes the resource data.
            if (doff > datalen || datalen - doff < 4) {
                out.clear();
                return 0;
            }
            size_t rlen = be32(data + dataoff + doff);
            if (rlen > datalen - doff - 4) {
                out.clear();
                return 0;
            }
            res.data = data + dataoff + doff + 4;
            res.len = rlen;
            if (noff != 0xFFFF) {
                size_t at = nameoff + noff;
                // A name offset outside the map leaves the name empty and does not reject the
                // file.
                if (at < maplen) {
                    // The length byte is at most 255, so the name and its terminator fit in the
                    // 256 bytes of the field.
                    size_t nl = std::min<size_t>(map[at], maplen - at - 1);
                    std::memcpy(res.name, map + at + 1, nl);
                    res.name[nl] = 0;
                }
            }
            out.push_back(res);
        }
    }
    return 1;
}

std::vector<const fnt_rsrc *> fnt_rsrc_of_type(const std::vector<fnt_rsrc> &all,
                                               pdc_uint32 type)
{
    std::vector<const fnt_rsrc *> v;
    for (const fnt_rsrc &r : all)
        if (r.type == type)
            v.push_back(&r);
    // The sort is stable, so resources with equal ids keep their map order. The pointers refer to
    // the elements of all and last only while that vector is unchanged.
    std::stable_sort(v.begin(), v.end(),
                     [](const fnt_rsrc *a, const fnt_rsrc *b) { return a->id < b->id; });
    return v;
}
