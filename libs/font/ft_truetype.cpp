/* TrueType/OpenType reader: byte access, recognition, the table directory,
 * collection members, table lookup and the reading of a whole font. */
#include "ft_truetype.h"

#include <algorithm>
#include <cstring>

#include "pc_encoding.h"
#include "pc_logging.h"
#include "pc_resource.h"
#include "pc_util.h"

namespace {

// Assembles four big-endian bytes. Each byte is widened to pdc_uint32 before its shift, because a
// byte of 0x80 or more shifted by 24 as a plain int would run into the sign bit.
pdc_uint32 be32(const pdc_byte *p)
{
    return ((pdc_uint32) p[0] << 24) | ((pdc_uint32) p[1] << 16) | ((pdc_uint32) p[2] << 8) |
           p[3];
}

void put_be32(pdc_byte *p, pdc_uint32 v)
{
    p[0] = (pdc_byte) (v >> 24);
    p[1] = (pdc_byte) (v >> 16);
    p[2] = (pdc_byte) (v >> 8);
    p[3] = (pdc_byte) v;
}

// The count is cleared together with the pointer: fnt_tt_tag2idx loops up to numtables and would
// otherwise walk a freed directory. Afterwards each tag lookup reports the table as absent.
void free_dir(tt_file *ttf)
{
    pdc_free(ttf->pdc, ttf->dir);
    ttf->dir = nullptr;
    ttf->numtables = 0;
}

/* UTF-8 to UTF-16BE bytes, in new memory; null for a malformed text. */
pdc_byte *utf8_to_utf16be(pdc_core *pdc, const char *s, int *len)
{
    // Two output bytes per input byte is the worst case (ASCII turns one byte into two, a
    // four-byte sequence into a surrogate pair of four), so 4 * n + 2 leaves ample room. *len is
    // written only on success.
    size_t n = std::strlen(s);
    pdc_byte *out = (pdc_byte *) pdc_malloc(pdc, 4 * n + 2, "utf8_to_utf16be");
    int o = 0;
    const unsigned char *p = (const unsigned char *) s, *e = p + n;
    while (p < e) {
        pdc_uint32 c = *p++;
        // more counts the continuation bytes that the lead byte announces, while the mask leaves
        // only the lead byte's payload bits in c.
        int more = 0;
        if (c >= 0xF0 && c < 0xF8) { c &= 0x07; more = 3; }
        else if (c >= 0xE0) { c &= 0x0F; more = 2; }
        else if (c >= 0xC0) { c &= 0x1F; more = 1; }
        else if (c >= 0x80) { pdc_free(pdc, out); return nullptr; }
        if (c >= 0xF8 || e - p < more) { pdc_free(pdc, out); return nullptr; }
        for (int i = 0; i < more; i++) {
            // A continuation byte has the form 10xxxxxx and adds six bits. For E2 82 AC, c goes
            // from 0x2 to 0x82 and then to 0x20AC.
            if ((p[i] & 0xC0) != 0x80) { pdc_free(pdc, out); return nullptr; }
            c = (c << 6) | (p[i] & 0x3F);
        }
        p += more;
        if (c > 0x10FFFF) { pdc_free(pdc, out); return nullptr; }
        // Code points above the 16-bit range become a surrogate pair. U+1F600 leaves 0xF600 after
        // the subtraction, the high ten bits 0x3D give 0xD83D and the low ten bits 0x200 give
        // 0xDE00, so the bytes are D8 3D DE 00.
        if (c >= 0x10000) {
            c -= 0x10000;
            pdc_uint32 hi = 0xD800 + (c >> 10), lo = 0xDC00 + (c & 0x3FF);
            out[o++] = (pdc_byte) (hi >> 8); out[o++] = (pdc_byte) hi;
            out[o++] = (pdc_byte) (lo >> 8); out[o++] = (pdc_byte) lo;
        } else {
            out[o++] = (pdc_byte) (c >> 8); out[o++] = (pdc_byte) c;
        }
    }
    *len = o;
    return out;
}

}  // namespace

/* ---- lifecycle ---- */

tt_file *fnt_new_tt(pdc_core *pdc, fnt_font *font)
{
    // The zeroed structure matters: free_tables tests the table pointers for null to decide what
    // there is to release, so a reader can be deleted at any stage of reading.
    tt_file *ttf = (tt_file *) pdc_calloc(pdc, sizeof(tt_file), "fnt_new_tt");
    ttf->pdc = pdc;
    ttf->font = font;
    ttf->verbose = 1;
    ttf->symbolbase = 0xF000;
    ttf->encoding = PDC_ENC_INVALID;
    // The reader only borrows the font's image; fnt_delete_tt does not free it. With no font or no
    // image the caller sets image, pos and imageend itself, as fnt_check_tt_image does.
    if (font != nullptr && font->img != nullptr) {
        ttf->image = font->img;
        ttf->pos = font->img;
        ttf->imageend = font->img + font->imglen;
    }
    return ttf;
}

// Releases what was read for one font but keeps the reader, its data source and its search name.
// Pointers are reset after freeing because this runs repeatedly on one reader: select_member calls
// it before each collection member it examines, and fnt_delete_tt calls it at the end.
static void free_tables(tt_file *ttf)
{
    pdc_core *pdc = ttf->pdc;
    free_dir(ttf);
    if (ttf->cmap != nullptr) {
        // The cleanups for the single subtable formats have to run while ttf->cmap still exists,
        // so the structure itself goes last.
        fnt_tt_cleanup_cmap0_6(ttf);
        fnt_tt_cleanup_cmap2(ttf);
        fnt_tt_cleanup_cmap4(ttf);
        fnt_tt_cleanup_cmap12(ttf);
        pdc_free(pdc, ttf->cmap);
        ttf->cmap = nullptr;
    }
    if (ttf->hmtx != nullptr) {
        pdc_free(pdc, ttf->hmtx->metrics);
        pdc_free(pdc, ttf->hmtx->lsbs);
        pdc_free(pdc, ttf->hmtx);
        ttf->hmtx = nullptr;
    }
    if (ttf->name != nullptr) {
        pdc_free(pdc, ttf->name->records);
        pdc_free(pdc, ttf->name);
        ttf->name = nullptr;
    }
    if (ttf->post != nullptr) {
        // The names are separate allocations, numstrings of them, and must be freed before the
        // array that holds their pointers.
        if (ttf->post->glyphnames != nullptr) {
            for (int i = 0; i < ttf->post->numstrings; i++)
                pdc_free(pdc, ttf->post->glyphnames[i]);
            pdc_free(pdc, ttf->post->glyphnames);
        }
        pdc_free(pdc, ttf->post);
        ttf->post = nullptr;
    }
    fnt_tt_cleanup_cff(ttf);
    fnt_tt_cleanup_otlayout(ttf);
    pdc_free(pdc, ttf->head);
    pdc_free(pdc, ttf->hhea);
    pdc_free(pdc, ttf->maxp);
    pdc_free(pdc, ttf->os2);
    pdc_free(pdc, ttf->sing);
    ttf->head = nullptr;
    ttf->hhea = nullptr;
    ttf->maxp = nullptr;
    ttf->os2 = nullptr;
    ttf->sing = nullptr;
    pdc_free(pdc, ttf->familyname);
    pdc_free(pdc, ttf->fullname);
    pdc_free(pdc, ttf->psname);
    pdc_free(pdc, ttf->macnotice);
    ttf->familyname = ttf->fullname = ttf->psname = ttf->macnotice = nullptr;
}

void fnt_delete_tt(tt_file *ttf)
{
    if (ttf == nullptr)
        return;
    free_tables(ttf);
    // A reader marked keep loses its tables, but the structure and its open file survive, so the
    // pointer remains valid for whoever set the mark.
    if (ttf->keep)
        return;
    if (ttf->file != nullptr)
        pdc_fclose(ttf->file);
    pdc_free(ttf->pdc, ttf);
}

/* ---- errors ---- */

void fnt_tt_error(tt_file *ttf)
{
    // fnt_error raises an exception, so neither call returns. The checks in the seek and read
    // functions depend on this: they carry on without an else branch after calling here.
    if (ttf->filename != nullptr)
        fnt_error<FNT_E_TT_CORRUPT2>(ttf->pdc, ttf->filename);
    fnt_error<FNT_E_TT_CORRUPT1>(ttf->pdc);
}

void fnt_tt_assert(tt_file *ttf, const void *p)
{
    if (p != nullptr)
        return;
    if (ttf->filename != nullptr)
        fnt_error<FNT_E_TT_ASSERT2>(ttf->pdc, ttf->filename);
    fnt_error<FNT_E_TT_ASSERT1>(ttf->pdc);
}

/* ---- byte access ---- */

void fnt_tt_seek(tt_file *ttf, long offset)
{
    // Offsets count from the start of the whole image or file, not from fontoffset, which suits
    // collections, whose table offsets are also relative to the file. An offset equal to the image
    // length is accepted; the position is then at the end and the next read of at least one byte
    // raises the error.
    if (ttf->inmemory) {
        if (offset < 0 || offset > ttf->imageend - ttf->image)
            fnt_tt_error(ttf);
        ttf->pos = ttf->image + offset;
    } else {
        if (offset < 0 || ttf->file == nullptr || pdc_fseek(ttf->file, offset, SEEK_SET) != 0)
            fnt_tt_error(ttf);
    }
}

long fnt_tt_tell(tt_file *ttf)
{
    if (ttf->inmemory)
        return (long) (ttf->pos - ttf->image);
    return (long) pdc_ftell(ttf->file);
}

void fnt_tt_read(tt_file *ttf, void *buf, size_t nbytes)
{
    if (ttf->inmemory) {
        // fnt_tt_seek keeps pos between image and imageend, so the difference is not negative and
        // the cast to size_t is exact. Comparing sizes instead of adding nbytes to pos avoids
        // pointer overflow for huge requests. The read is all or nothing: on error neither the
        // buffer nor the position has changed.
        if (nbytes > (size_t) (ttf->imageend - ttf->pos))
            fnt_tt_error(ttf);
        // An empty read skips memcpy, whose pointers must be valid even for a length of zero.
        if (nbytes > 0)
            std::memcpy(buf, ttf->pos, nbytes);
        ttf->pos += nbytes;
    } else {
        if (ttf->file == nullptr || pdc_fread(buf, 1, nbytes, ttf->file) != nbytes)
            fnt_tt_error(ttf);
    }
}

int fnt_tt_get_byte(tt_file *ttf)
{
    pdc_byte b;
    fnt_tt_read(ttf, &b, 1);
    return b;
}

pdc_ushort fnt_tt_get_ushort(tt_file *ttf)
{
    pdc_byte b[2];
    fnt_tt_read(ttf, b, 2);
    return (pdc_ushort) ((b[0] << 8) | b[1]);
}

pdc_short fnt_tt_get_short(tt_file *ttf)
{
    // The same 16 bits are taken as two's complement, so FF FE gives -2.
    return (pdc_short) fnt_tt_get_ushort(ttf);
}

pdc_uint32 fnt_tt_get_ulong(tt_file *ttf)
{
    pdc_byte b[4];
    fnt_tt_read(ttf, b, 4);
    return be32(b);
}

pdc_sint32 fnt_tt_get_long(tt_file *ttf)
{
    return (pdc_sint32) fnt_tt_get_ulong(ttf);
}

pdc_uint32 fnt_tt_get_ulong3(tt_file *ttf)
{
    pdc_byte b[3];
    fnt_tt_read(ttf, b, 3);
    return ((pdc_uint32) b[0] << 16) | ((pdc_uint32) b[1] << 8) | b[2];
}

// Reads an unsigned big-endian number whose width is only known at run time. A width outside 1 to
// 4 yields 0 and leaves the position where it was.
pdc_uint32 fnt_tt_get_offset(tt_file *ttf, int offsize)
{
    switch (offsize) {
    case 1: return (pdc_uint32) fnt_tt_get_byte(ttf);
    case 2: return fnt_tt_get_ushort(ttf);
    case 3: return fnt_tt_get_ulong3(ttf);
    case 4: return fnt_tt_get_ulong(ttf);
    default: return 0;
    }
}

/* ---- recognition ---- */

int fnt_test_tt_font(pdc_core *pdc, const pdc_byte *head12, int *count, const char **kind,
                     pdc_bool requested)
{
    static const struct { pdc_byte tag[4]; const char *longname, *shortname; } kinds[] = {
        {{0x00, 0x01, 0x00, 0x00}, "TrueType", "TTF"},
        {{'O', 'T', 'T', 'O'}, "OpenType", "OTF"},
        {{'t', 'r', 'u', 'e'}, "Apple TrueType", "TTF"},
    };
    // A failed test gives 0 if the caller asked for this font type and -1 if it is only probing,
    // so that "broken" and "not this kind" can be told apart. head12 must provide 12 readable
    // bytes.
    int fail = requested ? 0 : -1;
    for (const auto &k : kinds) {
        if (std::memcmp(head12, k.tag, 4) != 0)
            continue;
        // The table count is the big-endian 16-bit number after the tag. A known tag with a count
        // outside 4 to 64 fails at once, so code that accepts a single font here can rely on at
        // least four directory entries.
        int n = (head12[4] << 8) | head12[5];
        if (n < 4 || n > 64)
            return fail;
        // count doubles as a mode switch. Null means that the header of a single font is being
        // read: the font is logged and a collection is refused. Otherwise collections are accepted
        // too, and for a single font *count keeps the caller's value.
        if (count == nullptr)
            pdc_logg_cond(pdc, 1, trc_font, "\t%s font with %d tables detected\n", k.longname,
                          n);
        if (kind != nullptr)
            *kind = k.shortname;
        return 1;
    }
    // A collection header holds its version in bytes 4 to 7, where only 00 01 00 00 and 00 02 00
    // 00 pass, and the number of fonts in bytes 8 to 11. That number is not limited here and can
    // turn negative in the conversion to int; fnt_check_tt_image checks its range before using it.
    if (count != nullptr && std::memcmp(head12, "ttcf", 4) == 0 && head12[4] == 0 &&
        (head12[5] == 1 || head12[5] == 2) && head12[6] == 0 && head12[7] == 0) {
        *count = (int) be32(head12 + 8);
        if (kind != nullptr)
            *kind = "TTC";
        pdc_logg_cond(pdc, 1, trc_font, "\t%s font with %d single fonts detected\n",
                      "TrueType Collection", *count);
        return 1;
    }
    return fail;
}

/* ---- directory ---- */

int fnt_read_offset_tab(tt_file *ttf)
{
    // The 12 header bytes are read from the current position, so the caller must already have
    // moved to fontoffset. The seeks below are computed from fontoffset and have to agree with
    // that position.
    pdc_core *pdc = ttf->pdc;
    pdc_byte head[12];
    fnt_tt_read(ttf, head, 12);
    if (fnt_test_tt_font(pdc, head, nullptr, nullptr, pdc_true) != 1) {
        fnt_set_errmsg<FNT_E_TT_NOFONT>(pdc, ttf->filename ? ttf->filename : "");
        return 0;
    }
    // A reader can pass through here once per collection member, so the directory of the previous
    // one is released first.
    free_dir(ttf);
    ttf->numtables = (head[4] << 8) | head[5];
    /* the entries must exist before room is taken for them */
    fnt_tt_seek(ttf, (long) ttf->fontoffset + 12 + 16 * (long) ttf->numtables);
    ttf->dir = (tt_dirent *) pdc_calloc(pdc, sizeof(tt_dirent) * (size_t) ttf->numtables,
                                        "fnt_read_offset_tab");
    fnt_tt_seek(ttf, (long) ttf->fontoffset + 12);
    for (int i = 0; i < ttf->numtables; i++) {
        tt_dirent &d = ttf->dir[i];
        fnt_tt_read(ttf, d.tag, 4);
        // The tag field has room for a fifth byte, and the terminator lets fnt_tt_tag2idx compare
        // with strcmp.
        d.tag[4] = 0;
        d.checksum = fnt_tt_get_ulong(ttf);
        d.offset = fnt_tt_get_ulong(ttf);
        d.length = fnt_tt_get_ulong(ttf);
        pdc_logg_cond(pdc, 3, trc_font, "\t\ttable %2d: \"%s\", offset: 0x%06X, length: %d\n",
                      i, d.tag, d.offset, d.length);
    }
    // A bhed table takes the place of head in fonts that contain bitmaps only. Such a font is
    // refused with its own message, although its directory was read correctly.
    if (fnt_tt_tag2idx(ttf, "bhed") != -1) {
        fnt_set_errmsg<FNT_E_TT_BITMAP>(pdc);
        return 0;
    }
    return 1;
}

// Works on a bare image without a reader and reports problems through the message and a result of
// 0, not by raising. Since the header test demands at least four tables, 0 cannot be a valid
// count. On success the caller owns the array in *dir.
int fnt_read_table_dir(pdc_core *pdc, const pdc_byte *image, size_t len, tt_dirent **dir)
{
    *dir = nullptr;
    if (len < 12) {
        fnt_set_errmsg<FNT_E_TT_CORRUPT1>(pdc);
        return 0;
    }
    pdc_logg_cond(pdc, 3, trc_font, "\t\tfirst four bytes: \\x%02X\\x%02X\\x%02X\\x%02X\n",
                  image[0], image[1], image[2], image[3]);
    if (fnt_test_tt_font(pdc, image, nullptr, nullptr, pdc_true) != 1) {
        fnt_set_errmsg<FNT_E_TT_CORRUPT1>(pdc);
        return 0;
    }
    int n = (image[4] << 8) | image[5];
    // The directory must fit behind the 12-byte header before it is copied: ten tables need 12 +
    // 160 = 172 bytes.
    if (12 + 16 * (size_t) n > len) {
        fnt_set_errmsg<FNT_E_TT_CORRUPT1>(pdc);
        return 0;
    }
    tt_dirent *d = (tt_dirent *) pdc_calloc(pdc, sizeof(tt_dirent) * (size_t) n,
                                            "fnt_read_table_dir");
    for (int i = 0; i < n; i++) {
        const pdc_byte *p = image + 12 + 16 * i;
        std::memcpy(d[i].tag, p, 4);
        d[i].tag[4] = 0;
        d[i].checksum = be32(p + 4);
        d[i].offset = be32(p + 8);
        d[i].length = be32(p + 12);
    }
    *dir = d;
    return n;
}

// Patches only offset and length, leaving tag and checksum as they are in the image. dir must
// therefore have the same order as the directory in the image, and count must not exceed its
// entries.
void fnt_update_table_dir(pdc_core *, pdc_byte *image, const tt_dirent *dir, int count)
{
    for (int i = 0; i < count; i++) {
        // An entry starts at 12 + 16 * i, with the offset 8 bytes and the length 12 bytes into it.
        // For i = 2 these fields lie at 52 and 56.
        put_be32(image + 20 + 16 * i, dir[i].offset);
        put_be32(image + 24 + 16 * i, dir[i].length);
    }
}

// Looks at the first four bytes of the image, not at fontoffset. OTTO is the OpenType signature
// for CFF outlines, so an OpenType font with TrueType outlines gives false, as does a reader that
// has no image.
pdc_bool fnt_is_opentype_font(tt_file *ttf)
{
    return ttf->image != nullptr && ttf->imageend - ttf->image >= 4 &&
           std::memcmp(ttf->image, "OTTO", 4) == 0;
}

// Tags are compared in full, including padding blanks, so a three-letter table must be asked for
// as "CFF ". With duplicate entries the first one wins.
int fnt_tt_tag2idx(tt_file *ttf, const char *tag)
{
    for (int i = 0; i < ttf->numtables; i++)
        if (std::strcmp(ttf->dir[i].tag, tag) == 0)
            return i;
    return -1;
}

pdc_uint32 fnt_tt_get_tab_length(tt_file *ttf, const char *tag)
{
    int i = fnt_tt_tag2idx(ttf, tag);
    // A result of 0 can mean a missing table as well as an empty one; fnt_tt_tag2idx tells them
    // apart.
    return i < 0 ? 0 : ttf->dir[i].length;
}

// size selects the kind of result. -1 gives a copy of the whole table and a positive size a zeroed
// structure for the caller to fill, both new memory. 0 gives a pointer into the image itself,
// which must not be freed and lives only as long as the image. In each case the position is left
// at the start of the table.
void *fnt_tt_get_tab(tt_file *ttf, const char *tag, long size, pdc_bool required,
                     pdc_uint32 *offset)
{
    pdc_core *pdc = ttf->pdc;
    int i = fnt_tt_tag2idx(ttf, tag);
    pdc_logg_cond(pdc, 2, trc_font, "\tReading table \"%s\"%s", tag,
                  i < 0 ? " - not available!\n" : "\n");
    if (i < 0) {
        if (required)
            fnt_error<FNT_E_TT_NOTABLE>(pdc, tag);
        return nullptr;
    }
    const tt_dirent &d = ttf->dir[i];
    fnt_tt_seek(ttf, (long) d.offset);
    if (offset != nullptr)
        *offset = d.offset;
    if (size == -1) {
        // At least one byte is requested so that an empty table still gets a buffer, and null
        // keeps the meaning "table not present".
        void *buf = pdc_malloc(pdc, std::max<size_t>(d.length, 1), "fnt_tt_get_tab");
        pdc_try_frame frame(pdc);
        try {
            fnt_tt_read(ttf, buf, d.length);
        } catch (const pdc_exception &) {
            // A table that runs past the end of the data makes the read raise. The buffer is known
            // only here, so it is freed before the exception goes on.
            frame.catch_intern();
            pdc_free(pdc, buf);
            pdc_rethrow(pdc);
        }
        // Reading has moved the position to the end of the table; going back lets the caller also
        // parse it through the fnt_tt_get functions.
        fnt_tt_seek(ttf, (long) d.offset);
        return buf;
    }
    if (size > 0)
        return pdc_calloc(pdc, (size_t) size, "fnt_tt_get_tab");
    // A direct pointer needs the data in memory. The whole table is checked against the end of the
    // image here because later accesses through the pointer bypass fnt_tt_read.
    if (!ttf->inmemory || (size_t) d.length > (size_t) (ttf->imageend - ttf->pos))
        fnt_tt_error(ttf);
    return const_cast<pdc_byte *>(ttf->pos);
}

// A missing table gives null instead of an error. The caller must remember which form it asked
// for: the whole copy is its own memory, the other result points into the image.
void *fnt_tt_read_tab(tt_file *ttf, const char *tag, pdc_bool whole)
{
    return fnt_tt_get_tab(ttf, tag, whole ? -1 : 0, pdc_false, nullptr);
}

/* ---- font file check ---- */

namespace {

/* The collection member as an image of its own: offset table, directory,
 * then the tables in directory order without gaps. */
pdc_byte *extract_member(tt_file *ttf, size_t *len)
{
    pdc_core *pdc = ttf->pdc;
    size_t total = 12 + 16 * (size_t) ttf->numtables;
    for (int i = 0; i < ttf->numtables; i++) {
        size_t l = ttf->dir[i].length;
        /* every table lies inside the collection before anything is made */
        if (ttf->inmemory && ((size_t) ttf->dir[i].offset > (size_t) (ttf->imageend - ttf->image) ||
                              l > (size_t) (ttf->imageend - ttf->image) - ttf->dir[i].offset))
            fnt_tt_error(ttf);
        // Table lengths are rounded up to multiples of four, so 10 bytes take up 12. The limit of
        // 2^31 bytes is tested before each addition, which keeps the sum from growing without
        // bound.
        if (l > ((size_t) 1 << 31) || total + ((l + 3) & ~(size_t) 3) > ((size_t) 1 << 31))
            fnt_tt_error(ttf);
        total += (l + 3) & ~(size_t) 3;
    }
    // Zeroed memory supplies the padding between tables, since only d.length bytes of each are
    // copied.
    pdc_byte *img = (pdc_byte *) pdc_calloc(pdc, total, "fnt_check_tt_font");
    pdc_try_frame frame(pdc);
    try {
        fnt_tt_seek(ttf, (long) ttf->fontoffset);
        // Header and directory are copied unchanged, so at first the new image still holds offsets
        // into the collection; fnt_update_table_dir replaces them once all tables are placed.
        fnt_tt_read(ttf, img, 12 + 16 * (size_t) ttf->numtables);
        size_t pos = 12 + 16 * (size_t) ttf->numtables;
        for (int i = 0; i < ttf->numtables; i++) {
            tt_dirent &d = ttf->dir[i];
            fnt_tt_seek(ttf, (long) d.offset);
            fnt_tt_read(ttf, img + pos, d.length);
            // The directory now describes the new image, so the reader can no longer use it to
            // find tables in the collection. With four tables the first one goes to 12 + 64 = 76,
            // and if it is 10 bytes long the second goes to 88.
            d.offset = (pdc_uint32) pos;
            pos += (d.length + 3) & ~(size_t) 3;
        }
        fnt_update_table_dir(pdc, img, ttf->dir, ttf->numtables);
    } catch (const pdc_exception &) {
        frame.catch_intern();
        pdc_free(pdc, img);
        pdc_rethrow(pdc);
    }
    *len = total;
    return img;
}

/* Selects and extracts a collection member; the reader reads the collection
 * (in memory or from its file).  1, or 0 with a message set. */
int select_member(tt_file *ttf, int nfonts, const char *fontname, pdc_byte **img, size_t *len)
{
    pdc_core *pdc = ttf->pdc;
    // A number after the last colon selects a member by index from 0: "Name:1" is the second font,
    // and "Name:" with nothing after the colon is the first. If other text follows the colon, the
    // whole string is searched as a font name.
    const char *colon = std::strrchr(fontname, ':');
    const char *tail = colon ? colon + 1 : nullptr;
    int member = -1;
    if (colon != nullptr) {
        if (*tail == 0) {
            member = 0;
        } else {
            char *end = nullptr;
            long v = std::strtol(tail, &end, 10);
            // A sign is refused although strtol would accept it. Indexes that are too large are
            // reduced to nfonts, which keeps the conversion to int in range and still fails the
            // member < nfonts test, ending in the "not found" message.
            if (end != tail && *end == 0 && *tail != '-' && *tail != '+')
                member = v > nfonts ? nfonts : (int) v;
        }
    }
    int found = -1;
    pdc_byte *uname = nullptr;
    if (member >= 0) {
        if (member < nfonts) {
            found = member;
            // The 12-byte collection header is followed by one 32-bit offset per font, so the
            // offset for index 3 is at byte 24.
            fnt_tt_seek(ttf, 12 + 4 * (long) member);
            ttf->fontoffset = fnt_tt_get_ulong(ttf);
            fnt_tt_seek(ttf, (long) ttf->fontoffset);
            if (!fnt_read_offset_tab(ttf))
                return 0;
        }
    } else {
        int ulen = 0;
        uname = utf8_to_utf16be(pdc, fontname, &ulen);
        if (uname == nullptr) {
            fnt_set_errmsg<FNT_E_TTC_NOTFOUND>(pdc, ttf->filename ? ttf->filename : "");
            return 0;
        }
        // The reader borrows the UTF-16BE name for the search. It must be cleared whenever uname
        // is freed, on the error path too, or the reader would keep a dangling pointer.
        ttf->searchname = uname;
        ttf->searchnamelen = ulen;
        pdc_try_frame frame(pdc);
        try {
            for (int i = 0; i < nfonts; i++) {
                pdc_logg_cond(pdc, 1, trc_font, "\tChecking font #%d \n", i + 1);
                free_tables(ttf);
                fnt_tt_seek(ttf, 12 + 4 * (long) i);
                ttf->fontoffset = fnt_tt_get_ulong(ttf);
                fnt_tt_seek(ttf, (long) ttf->fontoffset);
                // A member with an unusable directory is passed over, so it does not hide a match
                // further on.
                if (!fnt_read_offset_tab(ttf))
                    continue;
                // A nonzero result ends the search. The loop stops with fontoffset and the
                // directory still set to this member, which is just what extract_member works
                // from.
                if (fnt_tt_get_tab_name(ttf)) {
                    found = i;
                    break;
                }
            }
        } catch (const pdc_exception &) {
            frame.catch_intern();
            pdc_free(pdc, uname);
            ttf->searchname = nullptr;
            pdc_rethrow(pdc);
        }
        pdc_free(pdc, uname);
        ttf->searchname = nullptr;
        ttf->searchnamelen = 0;
    }
    if (found < 0) {
        fnt_set_errmsg<FNT_E_TTC_NOTFOUND>(pdc, ttf->filename ? ttf->filename : "");
        return 0;
    }
    *img = extract_member(ttf, len);
    return 1;
}

void store_image(fnt_font *font, pdc_byte *img, size_t len)
{
    // The old image has to be released before its pointer is overwritten. The ownership bit then
    // marks the new one as belonging to the font, so img must not be freed by the caller
    // afterwards.
    fnt_cleanup_fontimg(font);
    font->img = img;
    font->imglen = (pdc_sint32) len;
    font->ownmask |= FNT_MASK_OWNFONTIMG;
}

}  // namespace

// Returns 1 with an image stored in the font, or 0 or -1 with a message set. The font receives
// memory of its own, a copy or an extracted member, so the caller may release data right after the
// call.
int fnt_check_tt_image(pdc_core *pdc, const pdc_byte *data, size_t len, const char *filename,
                       const char *fontname, fnt_font *font, pdc_bool requested)
{
    int fail = requested ? 0 : -1;
    if (len < 12) {
        fnt_set_errmsg<FNT_E_TT_NOFONT>(pdc, filename ? filename : "");
        return fail;
    }
    int nfonts = 0;
    const char *kind = nullptr;
    if (fnt_test_tt_font(pdc, data, &nfonts, &kind, requested) != 1) {
        /* a TrueType or OpenType start with an impossible table count is a
         * damaged font, not another kind of file */
        static const pdc_byte tags[][4] = {{0x00, 0x01, 0x00, 0x00}, {'O', 'T', 'T', 'O'},
                                           {'t', 'r', 'u', 'e'}};
        for (const auto &tag : tags)
            if (std::memcmp(data, tag, 4) == 0) {
                fnt_set_errmsg<FNT_E_TT_CORRUPT2>(pdc, filename ? filename : "");
                return 0;
            }
        fnt_set_errmsg<FNT_E_TT_NOFONT>(pdc, filename ? filename : "");
        return fail;
    }
    // A collection is stored whole when no font name is given, because there is nothing to select
    // a member by.
    if (std::strcmp(kind, "TTC") != 0 || fontname == nullptr) {
        pdc_byte *img = (pdc_byte *) pdc_malloc(pdc, len, "fnt_check_tt_image");
        std::memcpy(img, data, len);
        store_image(font, img, len);
        return 1;
    }
    // The offset list must fit behind the header, so a file of 20 bytes can hold at most two
    // members. This also catches a count that became negative.
    if (nfonts < 1 || (size_t) nfonts > (len - 12) / 4) {
        fnt_set_errmsg<FNT_E_TT_NOFONT>(pdc, filename ? filename : "");
        return 0;
    }
    tt_file *ttf = fnt_new_tt(pdc, nullptr);
    // A temporary reader works directly on the caller's data. It has no font attached, and
    // fnt_delete_tt frees its tables without touching the data.
    ttf->image = ttf->pos = data;
    ttf->imageend = data + len;
    ttf->inmemory = pdc_true;
    ttf->filename = filename;
    ttf->fontname = fontname;
    ttf->verbose = 0;
    pdc_byte *img = nullptr;
    size_t imglen = 0;
    int ok = 0;
    {
        pdc_try_frame frame(pdc);
        try {
            ok = select_member(ttf, nfonts, fontname, &img, &imglen);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            // Errors raised while selecting become an ordinary failure. img needs no release here,
            // since extract_member frees its unfinished image before passing the exception on.
            ok = 0;
        }
    }
    fnt_delete_tt(ttf);
    if (!ok)
        return 0;
    store_image(font, img, imglen);
    return 1;
}

// Adds file access to fnt_check_tt_image. A file that cannot be opened gives -1, one that cannot
// be read or is empty gives 0, and otherwise the result of the image check is returned.
int fnt_check_tt_font(pdc_core *pdc, const char *filename, const char *fontname,
                      fnt_font *font, pdc_bool requested)
{
    char fullname[PDC_FSEARCH_FULLNAME_SIZE];
    pdc_file *fp = pdc_fsearch_fopen(pdc, filename, fullname, "font ", 0);
    if (fp == nullptr)
        return -1;
    pdc_logg_cond(pdc, 1, trc_font, "\tLoading TrueType fontfile \"%s\":\n", fullname);
    size_t len = 0;
    pdc_bool ismem = pdc_false;
    const pdc_byte *data = nullptr;
    {
        pdc_try_frame frame(pdc);
        try {
            data = pdc_freadall(fp, &len, &ismem);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            pdc_fclose(fp);
            return 0;
        }
    }
    pdc_fclose(fp);
    if (len == 0) {
        // ismem says that the bytes were not allocated for this call, so they are freed only when
        // it is false.
        if (!ismem)
            pdc_free(pdc, const_cast<pdc_byte *>(data));
        pdc_set_errmsg(pdc, PDC_E_IO_READ, fullname, nullptr, nullptr, nullptr);
        return 0;
    }
    int rc = fnt_check_tt_image(pdc, data, len, fullname, fontname, font, requested);
    if (!ismem)
        pdc_free(pdc, const_cast<pdc_byte *>(data));
    if (rc == 1) {
        // The font takes the full name found by the search only after success; a failed attempt
        // leaves its previous file name untouched.
        pdc_free(pdc, font->filename);
        font->filename = pdc_strdup(pdc, fullname);
    }
    return rc;
}

/* ---- a whole font ---- */

int fnt_read_tt(tt_file *ttf)
{
    // Reads all tables in one pass and turns every raised error into 0. Tables read before a
    // failure stay attached to the reader and are released by fnt_delete_tt.
    pdc_core *pdc = ttf->pdc;
    pdc_try_frame frame(pdc);
    try {
        if (!fnt_read_offset_tab(ttf))
            return 0;
        fnt_tt_get_tab_SING(ttf);
        fnt_tt_get_tab_cmap(ttf);
        fnt_tt_get_tab_head(ttf);
        fnt_tt_get_tab_hhea(ttf);
        // hhea and maxp must come before hmtx: in the TrueType format the number of full metrics
        // is stored in hhea and the number of glyphs in maxp, and hmtx does not state its own
        // layout.
        fnt_tt_get_tab_maxp(ttf);
        if (!ttf->glyphlet)
            fnt_tt_get_tab_hmtx(ttf);
        if (!fnt_tt_get_tab_name(ttf))
            return 0;
        fnt_tt_get_tab_post(ttf);
        fnt_tt_get_tab_OS_2(ttf);
        if (!fnt_tt_get_tab_CFF_(ttf))
            return 0;
        if (!fnt_tt_prepare_font_mappings(ttf))
            return 0;
        // Kerning is read only on request and needs a font to receive it. The GPOS header is
        // loaded before the kern feature is evaluated, and fnt_prepare_kerntab comes last, when
        // both sources have been read.
        if (ttf->readkern && ttf->font != nullptr) {
            ttf->gpos = fnt_tt_get_tab_typo_header(ttf, "GPOS");
            fnt_tt_get_tab_kern(ttf);
            fnt_tt_get_feature_kern(ttf);
            fnt_prepare_kerntab(ttf->font);
        }
        return 1;
    } catch (const pdc_exception &) {
        frame.catch_intern();
        return 0;
    }
}
