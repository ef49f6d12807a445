/* ICC profile reader (see p_iccread.h). */
#include "p_iccread.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

/* ---- numbers, big-endian ---- */

unsigned read_UInt8(const unsigned char *p) { return p[0]; }
// Promotion gives an int, but the cast makes the arithmetic unsigned; bytes 0x12 0x34 yield
// 0x1234.
unsigned read_UInt16(const unsigned char *p) { return (unsigned(p[0]) << 8) | p[1]; }
std::uint32_t read_UInt32(const unsigned char *p)
{
    // Each byte is widened to 32 unsigned bits before its shift. Left as a promoted int, a first
    // byte of 0x80 or more would be shifted into the sign bit.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
           (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
std::uint64_t read_UInt64(const unsigned char *p)
{
    // The high word comes first and must be 64 bits wide before the shift, since shifting a 32-bit
    // value by 32 is undefined.
    return (std::uint64_t(read_UInt32(p)) << 32) | read_UInt32(p + 4);
}
std::int32_t read_SInt32(const unsigned char *p)
{
    return static_cast<std::int32_t>(read_UInt32(p));
}
// Signed fixed point with 16 fraction bits: the bytes FF FF 80 00 read as -32768, and dividing by
// 65536.0 gives -0.5. The unsigned reader below turns the same bytes into 65535.5.
double read_S15Fixed16(const unsigned char *p) { return read_SInt32(p) / 65536.0; }
double read_U16Fixed16(const unsigned char *p) { return read_UInt32(p) / 65536.0; }
icmXYZNumber read_XYZNumber(const unsigned char *p)
{
    return {read_S15Fixed16(p), read_S15Fixed16(p + 4), read_S15Fixed16(p + 8)};
}
// Consumes 12 bytes, six 16-bit fields in the order of the struct's members. Values are not range
// checked, so a month of 0 or 99 comes through as stored.
icmDateTimeNumber read_DateTimeNumber(const unsigned char *p)
{
    return {read_UInt16(p), read_UInt16(p + 2), read_UInt16(p + 4),
            read_UInt16(p + 6), read_UInt16(p + 8), read_UInt16(p + 10)};
}

// Being constexpr, it can build the static tables and serve as a case label in
// pdf_number_ColorSpaceSignature.
constexpr icSignature sig(const char s[5]) { return pdf_str2tag(s); }

/* tag types; the element kinds below follow this table */
enum elem_kind {
    // ek_none marks a type that is recognised but not decoded: find_tag reports it as known,
    // read_tag returns null for it and read_all_tags steps over it.
    ek_none, ek_dtim, ek_sf32, ek_desc, ek_uf32, ek_ui16, ek_ui32, ek_ui64, ek_ui08, ek_xyz,
    ek_mluc
};
struct type_row {
    icSignature ttype;
    // Selects the minimum size and the decoding branch in read_element, so a new kind needs a case
    // there as well as a row in the table.
    elem_kind kind;
    // Used only in error messages; rows of kind ek_none can leave it null because read_tag returns
    // before read_element would print it.
    const char *name;
};
const type_row typetable[] = {
    {sig("data"), ek_none, nullptr},
    {sig("dtim"), ek_dtim, "icmDateTimeNumber"},
    {sig("mft2"), ek_none, nullptr},
    {sig("mft1"), ek_none, nullptr},
    {sig("sf32"), ek_sf32, "icmS15Fixed16Array"},
    {sig("desc"), ek_desc, "icmTextDescription"},
    {sig("uf32"), ek_uf32, "icmU16Fixed16Array"},
    {sig("ui16"), ek_ui16, "icmUInt16Array"},
    {sig("ui32"), ek_ui32, "icmUInt32Array"},
    {sig("ui64"), ek_ui64, "icmUInt64Array"},
    {sig("ui08"), ek_ui08, "icmUInt8Array"},
    {sig("XYZ "), ek_xyz, "icmXYZArray"},
    {sig("mluc"), ek_mluc, "icmMultiLocalizedUnicode"},
};

// Linear search returning a pointer into the static table, so the result stays valid for the whole
// run and is never freed. Null means the type is unknown.
const type_row *find_type(icSignature t)
{
    for (const type_row &r : typetable)
        if (r.ttype == t)
            return &r;
    return nullptr;
}

/* tag signatures of version 2 profiles and the tag types they admit */
struct sigtype_row {
    icSignature sig;
    // Unused slots are 0, and rename_tag skips them so that a tag whose type happens to be 0
    // cannot match the padding.
    icSignature types[3];
};
const sigtype_row sigtypetable[] = {
    {sig("A2B0"), {sig("mft1"), sig("mft2"), 0}}, {sig("A2B1"), {sig("mft1"), sig("mft2"), 0}},
    {sig("A2B2"), {sig("mft1"), sig("mft2"), 0}}, {sig("bXYZ"), {sig("XYZ "), 0, 0}},
    {sig("bTRC"), {sig("curv"), 0, 0}},           {sig("B2A0"), {sig("mft1"), sig("mft2"), 0}},
    {sig("B2A1"), {sig("mft1"), sig("mft2"), 0}}, {sig("B2A2"), {sig("mft1"), sig("mft2"), 0}},
    {sig("calt"), {sig("dtim"), 0, 0}},           {sig("targ"), {sig("text"), 0, 0}},
    {sig("chad"), {sig("sf32"), 0, 0}},           {sig("chrm"), {sig("chrm"), 0, 0}},
    {sig("cprt"), {sig("text"), 0, 0}},           {sig("crdi"), {sig("crdi"), 0, 0}},
    {sig("devs"), {sig("devs"), 0, 0}},           {sig("dmnd"), {sig("desc"), 0, 0}},
    {sig("dmdd"), {sig("desc"), 0, 0}},           {sig("gamt"), {sig("mft1"), sig("mft2"), 0}},
    {sig("kTRC"), {sig("curv"), 0, 0}},           {sig("gXYZ"), {sig("XYZ "), 0, 0}},
    {sig("gTRC"), {sig("curv"), 0, 0}},           {sig("lumi"), {sig("XYZ "), 0, 0}},
    {sig("meas"), {sig("meas"), 0, 0}},           {sig("bkpt"), {sig("XYZ "), 0, 0}},
    {sig("wtpt"), {sig("XYZ "), 0, 0}},           {sig("ncol"), {sig("ncol"), 0, 0}},
    {sig("ncl2"), {sig("ncl2"), 0, 0}},           {sig("pre0"), {sig("mft1"), sig("mft2"), 0}},
    {sig("pre1"), {sig("mft1"), sig("mft2"), 0}}, {sig("pre2"), {sig("mft1"), sig("mft2"), 0}},
    {sig("desc"), {sig("desc"), 0, 0}},           {sig("pseq"), {sig("pseq"), 0, 0}},
    {sig("psd0"), {sig("data"), 0, 0}},           {sig("psd1"), {sig("data"), 0, 0}},
    {sig("psd2"), {sig("data"), 0, 0}},           {sig("psd3"), {sig("data"), 0, 0}},
    {sig("ps2s"), {sig("data"), 0, 0}},           {sig("ps2i"), {sig("data"), 0, 0}},
    {sig("rXYZ"), {sig("XYZ "), 0, 0}},           {sig("rTRC"), {sig("curv"), 0, 0}},
    {sig("scrd"), {sig("desc"), 0, 0}},           {sig("scrn"), {sig("scrn"), 0, 0}},
    {sig("tech"), {sig("sig "), 0, 0}},           {sig("vued"), {sig("desc"), 0, 0}},
};

/* ---- component ranges ---- */
struct range_row {
    icSignature cs;
    // When set, only slot 0 of min and max is meaningful and pdf_getRange copies it to each
    // component. When clear, the row must spell out as many values as the colour space has
    // components, because omitted ones are silently 0.
    bool same;            /* the first minimum and maximum hold for all */
    double min[15];
    double max[15];
};
const range_row colorrangetable[] = {
    {sig("XYZ "), true, {0}, {1.999969482421875}},
    {sig("Lab "), false, {0, -128, -128}, {100.390625, 127.99609375, 127.99609375}},
    {sig("Luv "), false, {0, -128, -128}, {100, 127.99609375, 127.99609375}},
    {sig("Yxy "), true, {0}, {1}},
    {sig("RGB "), true, {0}, {1}},
    {sig("GRAY"), true, {0}, {1}},
    {sig("HSV "), true, {0}, {1}},
    {sig("HLS "), true, {0}, {1}},
    {sig("CMYK"), true, {0}, {1}},
    {sig("CMY "), true, {0}, {1}},
    {sig("MCH6"), true, {0}, {1}},
    {sig("2CLR"), true, {0}, {1}},
    {sig("3CLR"), true, {0}, {1}},
    {sig("4CLR"), true, {0}, {1}},
    {sig("5CLR"), true, {0}, {1}},
    {sig("6CLR"), true, {0}, {1}},
    {sig("7CLR"), true, {0}, {1}},
    {sig("8CLR"), true, {0}, {1}},
    {sig("9CLR"), true, {0}, {1}},
    {sig("ACLR"), true, {0}, {1}},
    {sig("BCLR"), true, {0}, {1}},
    {sig("CCLR"), true, {0}, {1}},
    {sig("DCLR"), true, {0}, {1}},
    {sig("ECLR"), true, {0}, {1}},
    {sig("FCLR"), true, {0}, {1}},
};

/* number of zero-free units before the first zero; n when none */
size_t units_before_zero(const unsigned char *p, size_t n)
{
    // Here n counts two-byte units, not bytes, so the caller must have checked that 2 * n bytes
    // are present. A unit ends the text only if both its bytes are zero: 00 41 00 00 gives 1,
    // although the first byte is already zero.
    for (size_t i = 0; i < n; i++)
        if (p[2 * i] == 0 && p[2 * i + 1] == 0)
            return i;
    return n;
}

}  // namespace

std::string pdf_tag2str(icSignature s)
{
    // The bytes are taken from the top down, the reverse of pdf_str2tag, so 0x52474220 prints as
    // 'RGB ' with its trailing blank.
    unsigned char c[4] = {static_cast<unsigned char>(s >> 24), static_cast<unsigned char>(s >> 16),
                          static_cast<unsigned char>(s >> 8), static_cast<unsigned char>(s)};
    char buf[32];
    bool printable = true;
    // One byte outside 0x20 to 0x7E switches the whole signature to hexadecimal, which keeps
    // control bytes from a damaged profile out of the messages. The value 1 becomes 0x1, without
    // leading zeros.
    for (unsigned char ch : c)
        if (ch < 0x20 || ch > 0x7E)
            printable = false;
    if (printable)
        std::snprintf(buf, sizeof buf, "'%c%c%c%c'", c[0], c[1], c[2], c[3]);
    else
        std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(s));
    return buf;
}

int pdf_number_ColorSpaceSignature(icSignature s)
{
    switch (s) {
    case sig("XYZ "): case sig("Lab "): case sig("Luv "): case sig("YCbr"): case sig("Yxy "):
    case sig("RGB "): case sig("HSV "): case sig("HLS "): case sig("CMY "):
        return 3;
    case sig("GRAY"):
        return 1;
    case sig("CMYK"):
        return 4;
    case sig("MCH5"): return 5;
    case sig("MCH6"): return 6;
    case sig("MCH7"): return 7;
    case sig("MCH8"): return 8;
    default:
        break;
    }
    /* '2CLR' .. '9CLR', 'ACLR' .. 'FCLR' */
    if ((s & 0x00FFFFFFu) == (sig("0CLR") & 0x00FFFFFFu)) {
        // Only the lower three bytes were compared, so the first character carries the count: '7'
        // gives 7, 'A' gives 10 and 'F' gives 15. '0CLR' and '1CLR' match the pattern but fail
        // both ranges and end up as 0.
        unsigned c = s >> 24;
        if (c >= '2' && c <= '9')
            return static_cast<int>(c - '0');
        if (c >= 'A' && c <= 'F')
            return static_cast<int>(c - 'A' + 10);
    }
    return 0;
}

int pdf_getRange(icSignature s, double *min, double *max)
{
    for (const range_row &r : colorrangetable) {
        if (r.cs != s)
            continue;
        // The table holds no count of its own; the number of slots written comes from
        // pdf_number_ColorSpaceSignature. For 'Lab ' that is 3, so slots 3 and up in the caller's
        // arrays keep their old contents.
        int n = pdf_number_ColorSpaceSignature(s);
        for (int i = 0; i < n && i < 15; i++) {
            min[i] = r.same ? r.min[0] : r.min[i];
            max[i] = r.same ? r.max[0] : r.max[i];
        }
        return 0;
    }
    return 1;
}

/* ---- memory file ---- */

int pdf_icc_file::seek(size_t offset)
{
    // An offset equal to end is refused too, so after a successful seek at least one byte can be
    // read and end - offset cannot wrap. Callers below rely on this for their subtractions. On
    // failure the position does not move.
    if (offset < end) {
        cur = offset;
        return 0;
    }
    return 1;
}

size_t pdf_icc_file::read(void *buffer, size_t size, size_t count)
{
    if (size == 0 || cur >= end)
        return 0;
    // Rounds down to whole items: with 10 bytes left and a size of 4, two items are copied and cur
    // advances by 8. Capping count before the multiplication also keeps size * count within the
    // remaining bytes, so it cannot overflow.
    size_t avail = (end - cur) / size;
    if (count > avail)
        count = avail;
    std::memcpy(buffer, start + cur, size * count);
    cur += size * count;
    return count;
}

/* ---- profile ---- */

pdf_icc_reader::pdf_icc_reader()
{
    err[0] = 0;
    /* preset for a profile to be written; reading overwrites all of it */
    header.creator = sig("QFS ");
    header.cmmId = sig("QFS ");
    header.platform = sig("APPL");
}

pdf_icc_reader::~pdf_icc_reader()
{
    // icmTag holds a plain pointer, so destroying the vector alone would leak the elements; each
    // entry has to give up its reference here.
    for (icmTag &t : tags)
        release(t);
}

// Records the message and code, then returns the code so that callers can report and leave in one
// statement. Messages longer than err are cut off but still terminated. Text from pdf_tag2str may
// be passed as a temporary because it lives until the full call ends.
int pdf_icc_reader::fail(int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(err, sizeof err, fmt, ap);
    va_end(ap);
    errc = code;
    return code;
}

void pdf_icc_reader::release(icmTag &t)
{
    if (t.elem == nullptr)
        return;
    // The entry is cleared before the count drops, so it never points at a deleted element. With
    // two entries sharing one element, the first release takes refcount from 2 to 1 and the second
    // deletes it.
    icmBase *e = t.elem;
    t.elem = nullptr;
    /* the element may be shared by other entries */
    if (--e->refcount <= 0)
        delete e;
}

int pdf_icc_reader::read(pdf_icc_file *fp, size_t offset)
{
    unsigned char hb[128];

    // The file object is kept, not copied, and read_tag goes back to it later. It and its bytes
    // must therefore outlive the last tag that is loaded on demand.
    file = fp;
    // Offsets in the tag table count from the start of the profile, not of the file, so this base
    // is added whenever a tag is located.
    of = offset;
    if (fp == nullptr)
        return fail(1, "icc_read: No header defined");

    if (fp->seek(offset) != 0 || fp->read(hb, 1, 128) != 128)
        return fail(1, "fseek() or fread() failed");
    // The magic number is tested before the other fields are stored, so data that is not a profile
    // leaves the rest of the header as it was.
    header.magic = read_UInt32(hb + 36);
    if (header.magic != sig("acsp"))
        return fail(1, " wrong magic number 0x%x", static_cast<unsigned>(header.magic));
    header.size = read_UInt32(hb);
    header.cmmId = read_UInt32(hb + 4);
    // The major version is stored as two decimal digits, one in each half byte: 0x04 gives 4 and
    // 0x12 gives 12. The next byte packs two separate numbers, so 0x21 gives minv 2 and bfv 1.
    header.majv = (hb[8] >> 4) * 10 + (hb[8] & 0x0F);
    header.minv = hb[9] >> 4;
    header.bfv = hb[9] & 0x0F;
    header.deviceClass = read_UInt32(hb + 12);
    header.colorSpace = read_UInt32(hb + 16);
    header.pcs = read_UInt32(hb + 20);
    header.date = read_DateTimeNumber(hb + 24);
    header.platform = read_UInt32(hb + 40);
    header.flags = read_UInt32(hb + 44);
    header.manufacturer = read_UInt32(hb + 48);
    header.model = read_UInt32(hb + 52);
    header.attributes = read_UInt64(hb + 56);
    header.renderingIntent = read_UInt32(hb + 64);
    header.illuminant = read_XYZNumber(hb + 68);
    header.creator = read_UInt32(hb + 80);

    unsigned char cb[4];
    if (fp->seek(offset + 128) != 0 || fp->read(cb, 1, 4) != 4)
        return fail(1, "icc_read: fseek() or fread() failed on tag count");
    std::uint32_t count = read_UInt32(cb);
    if (count == 0)
        return 0;

    /* the table must be present in the file before it is allocated */
    size_t avail = fp->end - (offset + 128);
    // Each entry takes 12 bytes after the 4-byte count. The product is formed in 64 bits because
    // 357913942 * 12 would wrap to 8 in 32 bits and pass the test. Once this holds, the allocation
    // below cannot exceed the bytes in the file.
    if ((static_cast<std::uint64_t>(count) * 12 + 4) > avail)
        return fail(1, "icc_read: fseek() or fread() failed on tag table");
    size_t tlen = 4 + 12 * static_cast<size_t>(count);
    std::vector<unsigned char> tb(tlen);
    // Seeks back to the count so that the buffer starts with it, which is why entries are
    // addressed from byte 4 on.
    if (fp->seek(offset + 128) != 0 || fp->read(tb.data(), 1, tlen) != tlen)
        return fail(1, "icc_read: fseek() or fread() failed on tag table");

    tags.clear();
    tags.reserve(count);
    for (std::uint32_t i = 0; i < count; i++) {
        const unsigned char *e = tb.data() + 4 + 12 * static_cast<size_t>(i);
        icmTag t;
        t.sig = read_UInt32(e);
        t.offset = read_UInt32(e + 4);
        t.size = read_UInt32(e + 8);
        unsigned char ty[4];
        // Only the four type bytes at the start of each tag are fetched now, so find_tag can
        // answer without loading anything. The size in the entry is not tested until read_element
        // needs the data.
        if (fp->seek(offset + t.offset) != 0 || fp->read(ty, 1, 4) != 4) {
            // One unreachable tag rejects the whole table. The entries collected so far have no
            // elements yet, so clearing them frees everything.
            tags.clear();
            return fail(1, "icc_read: fseek() or fread() failed on tag headers");
        }
        t.ttype = read_UInt32(ty);
        tags.push_back(t);
    }
    return 0;
}

int pdf_icc_reader::find_tag(icSignature s) const
{
    for (const icmTag &t : tags)
        if (t.sig == s)
            return find_type(t.ttype) != nullptr ? 0 : 1;
    return 2;
}

icmBase *pdf_icc_reader::read_tag(icSignature s)
{
    size_t i = 0;
    for (; i < tags.size(); i++)
        if (tags[i].sig == s)
            break;
    if (i == tags.size()) {
        fail(2, "icc_read_tag: Tag '%s' not found", pdf_tag2str(s).c_str());
        return nullptr;
    }
    icmTag &t = tags[i];
    // The reader keeps ownership of the element. Callers may use the pointer until the last entry
    // that refers to it is unread or deleted, or the reader is destroyed, and must not delete it
    // themselves.
    if (t.elem != nullptr)
        return t.elem;

    /* share the element of an entry over the same data */
    for (icmTag &o : tags) {
        // Type, offset and size must all agree. If 'wtpt' and 'bkpt' both name an 'XYZ ' tag at
        // offset 400 with size 20, the second read returns the first one's element with refcount 2
        // instead of decoding the bytes again.
        if (&o != &t && o.elem != nullptr && o.ttype == t.ttype && o.offset == t.offset &&
            o.size == t.size) {
            o.elem->refcount++;
            t.elem = o.elem;
            return t.elem;
        }
    }

    const type_row *row = find_type(t.ttype);
    if (row == nullptr) {
        fail(1, "icc_read_tag: Unhandled tag type '%d'", static_cast<int>(t.ttype));
        return nullptr;
    }
    // Null is returned here without setting a message or code, so a caller who needs to tell this
    // from a failure must look at the tag's type first.
    if (row->kind == ek_none)
        return nullptr;

    icmBase *b = new icmBase;
    // Must be set before read_element, which picks its decoder from it. The element already starts
    // with a refcount of 1, which stands for this entry.
    b->ttype = t.ttype;
    // A decoder may fail after filling part of the element; since it is attached to the tag only
    // on success, deleting it here is the whole cleanup.
    if (read_element(b, of + t.offset, t.size) != 0) {
        delete b;
        return nullptr;
    }
    t.elem = b;
    return b;
}

int pdf_icc_reader::read_element(icmBase *b, size_t at, std::uint32_t size)
{
    // The row is used without a null test because read_tag has already looked up the same type.
    const type_row *row = find_type(b->ttype);
    const char *name = row->name;
    bool text = row->kind == ek_desc || row->kind == ek_mluc;

    // The smallest legal description has 23 bytes: 8 for type and reserved bytes, 4 for the ASCII
    // count, 8 for the Unicode language and count, and 3 for the ScriptCode header.
    if (row->kind == ek_desc && size <= 22)
        return fail(1, "icmTextDescription_read: Tag too small to be legal");
    // The smallest has 28 bytes: a 16-byte head and one 12-byte name record.
    if (row->kind == ek_mluc && size <= 27)
        return fail(1, "icmMultiLocalizedUnicode_read: Tag too small to be legal");
    // Every type starts with 8 bytes of type and reserved space, and a date adds 12 more. This
    // minimum also keeps size - 8 further down from wrapping.
    if (!text && size < (row->kind == ek_dtim ? 20u : 8u))
        return fail(1, "Tag too small to be legal");

    /* the whole tag must lie in the file before it is allocated */
    if (file->seek(at) != 0 || size > file->end - at) {
        if (text)
            return fail(1, "%s_read: fseek() or fread() failed", name);
        return fail(1, "fseek() or fread() failed");
    }
    std::vector<unsigned char> buf(size);
    if (file->read(buf.data(), 1, size) != size) {
        if (text)
            return fail(1, "%s_read: fseek() or fread() failed", name);
        return fail(1, "fseek() or fread() failed");
    }
    if (row->kind == ek_desc)
        return read_text_description(b, buf.data(), size);
    if (row->kind == ek_mluc)
        return read_mluc(b, buf.data(), size);

    // The type was taken from these same bytes when the table was read; this confirms that they
    // still agree before they are decoded.
    if (read_UInt32(buf.data()) != b->ttype)
        return fail(1, "Wrong tag type for %s", name);

    const unsigned char *d = buf.data() + 8;
    // A size of exactly 8 gives n = 0 and an empty array, which counts as success. Array lengths
    // are rounded down, so trailing bytes that do not fill an item are ignored: an 'XYZ ' tag of
    // 34 bytes has n = 26 and yields two triples.
    size_t n = size - 8;
    switch (row->kind) {
    case ek_dtim:
        b->date = read_DateTimeNumber(d);
        break;
    case ek_sf32:
    case ek_uf32:
        for (size_t k = 0; k < n / 4; k++)
            b->doubles.push_back(row->kind == ek_sf32 ? read_S15Fixed16(d + 4 * k)
                                                      : read_U16Fixed16(d + 4 * k));
        break;
    case ek_ui08:
        for (size_t k = 0; k < n; k++)
            b->ints.push_back(read_UInt8(d + k));
        break;
    case ek_ui16:
        for (size_t k = 0; k < n / 2; k++)
            b->ints.push_back(read_UInt16(d + 2 * k));
        break;
    case ek_ui32:
        for (size_t k = 0; k < n / 4; k++)
            b->ints.push_back(read_UInt32(d + 4 * k));
        break;
    case ek_ui64:
        for (size_t k = 0; k < n / 8; k++)
            b->ints.push_back(read_UInt64(d + 8 * k));
        break;
    case ek_xyz:
        for (size_t k = 0; k < n / 12; k++)
            b->xyz.push_back(read_XYZNumber(d + 12 * k));
        break;
    default:
        break;
    }
    return 0;
}

// Walks bp through three consecutive parts, testing the bytes left before each access. The size of
// each part decides where the next begins, so bp must advance by the declared counts, not by the
// length of the text found.
int pdf_icc_reader::read_text_description(icmBase *b, const unsigned char *buf, size_t len)
{
    const unsigned char *bp = buf;
    const unsigned char *end = buf + len;

    if (end - bp < 8)
        return fail(1, "icmTextDescription_read: Data too short to type descriptor");
    icSignature ttype = read_UInt32(bp);
    if (ttype != sig("desc"))
        return fail(1, "icmTextDescription_read: Wrong tag type ('%s') for icmTextDescription",
                    pdf_tag2str(ttype).c_str());
    bp += 8;

    /* ASCII part */
    if (end - bp < 4)
        return fail(1, "icmTextDescription_read: Data too short to read Ascii header");
    // The count includes the terminating zero. For a count of 6 over 'sRGB', a zero and one more
    // byte, ascii becomes 'sRGB' and bp still moves on by 6. A count of 0 is accepted and leaves
    // ascii empty.
    std::uint32_t count = read_UInt32(bp);
    bp += 4;
    if (count > static_cast<size_t>(end - bp))
        return fail(1, "icmTextDescription_read: Data to short to read Ascii string");
    if (count > 0) {
        const void *z = std::memchr(bp, 0, count);
        if (z == nullptr)
            return fail(1, "icmTextDescription_read: ascii string is not terminated");
        b->ascii.assign(reinterpret_cast<const char *>(bp),
                        static_cast<const unsigned char *>(z) - bp);
    }
    bp += count;

    /* Unicode part */
    if (end - bp < 8)
        return fail(1, "icmTextDescription_read: Data too short to read Unicode string");
    b->ucLangCode = read_UInt32(bp);
    std::uint32_t ucount = read_UInt32(bp + 4);
    bp += 8;
    // Dividing the remaining bytes avoids doubling ucount, which could wrap where size_t has 32
    // bits.
    if (ucount > static_cast<size_t>(end - bp) / 2)
        return fail(1, "icmTextDescription_read: Data too short to read Unicode string");
    // Unlike the ASCII part, a missing terminator is no error here: all ucount units are taken and
    // a zero is appended. A count of 0 leaves ucDesc with just that zero.
    size_t nz = units_before_zero(bp, ucount);
    b->ucDesc.reserve(nz + 1);
    for (size_t k = 0; k < nz; k++)
        b->ucDesc.push_back(static_cast<std::uint16_t>(read_UInt16(bp + 2 * k)));
    b->ucDesc.push_back(0);
    bp += 2 * static_cast<size_t>(ucount);

    /* ScriptCode part */
    if (end - bp < 3)
        return fail(1, "icmTextDescription_read: Data too short to read ScriptCode header");
    // These three bytes are not aligned: a two-byte code followed by a one-byte count.
    b->scCode = read_UInt16(bp);
    b->scCount = read_UInt8(bp + 2);
    bp += 3;
    std::memset(b->scDesc, 0, sizeof b->scDesc);
    if (b->scCount > 0) {
        // The limit is the size of scDesc, so it has to be tested before the copy. The whole
        // counted field is copied, including bytes after its first zero.
        if (b->scCount > 67)
            return fail(1, "icmTextDescription_read: ScriptCode string too long");
        if (b->scCount > static_cast<size_t>(end - bp))
            return fail(1, "icmTextDescription_read: Data too short to read ScriptCode string");
        if (std::memchr(bp, 0, b->scCount) == nullptr)
            return fail(1, "icmTextDescription_read: ScriptCode string is not terminated");
        std::memcpy(b->scDesc, bp, b->scCount);
    }
    return 0;
}

int pdf_icc_reader::read_mluc(icmBase *b, const unsigned char *buf, size_t len)
{
    if (len < 8)
        return fail(1, "icmMultiLocalizedUnicode_read: Data too short to type descriptor");
    icSignature ttype = read_UInt32(buf);
    if (ttype != sig("mluc"))
        return fail(1,
                    "icmMultiLocalizedUnicode_read: Wrong tag type ('%s') for "
                    "icmMultiLocalizedUnicode",
                    pdf_tag2str(ttype).c_str());
    if (len < 12)
        return fail(1, "icmMultiLocalizedUnicode_read: Data too short to read number of names");
    std::uint32_t count = read_UInt32(buf + 8);
    if (count == 0)
        return fail(1, "icmMultiLocalizedUnicode_read: Number of name records is 0");
    if (len < 16)
        return fail(1, "icmMultiLocalizedUnicode_read: Data too short to read name record size");
    // Records are stepped over by this size, not by 12, so longer records are accepted and their
    // extra bytes ignored.
    std::uint32_t recsize = read_UInt32(buf + 12);
    /* a record needs its 12 bytes of language, country, length, offset */
    if (static_cast<std::uint64_t>(count) * recsize + 16 > len || recsize < 12)
        return fail(1, "icmMultiLocalizedUnicode_read: Data to short to read name records");

    b->names.reserve(count);
    for (std::uint32_t i = 0; i < count; i++) {
        const unsigned char *r = buf + 16 + static_cast<size_t>(i) * recsize;
        icmLocalizedName nm;
        nm.language = read_UInt16(r);
        nm.country = read_UInt16(r + 2);
        std::uint32_t nlen = read_UInt32(r + 4);
        // Measured from the start of the tag, not from the record, so names may lie anywhere in it
        // and several records may share the same text.
        std::uint32_t noff = read_UInt32(r + 8);
        // nlen counts bytes while the text is made of two-byte units, so it has to be even; 8
        // bytes give at most 4 units.
        if (nlen & 1)
            return fail(1, "icmMultiLocalizedUnicode_read: Odd number of bytes in localized "
                           "Unicode name");
        // The sum is formed in 64 bits so that a large offset and length cannot wrap to a small
        // value and pass.
        if (noff > len || static_cast<std::uint64_t>(noff) + nlen > len)
            return fail(1, "icmMultiLocalizedUnicode_read: Data to short to read  localized "
                           "Unicode name");
        size_t nz = units_before_zero(buf + noff, nlen / 2);
        nm.units.reserve(nz + 1);
        for (size_t k = 0; k < nz; k++)
            nm.units.push_back(static_cast<std::uint16_t>(read_UInt16(buf + noff + 2 * k)));
        nm.units.push_back(0);
        b->names.push_back(std::move(nm));
    }
    return 0;
}

int pdf_icc_reader::read_all_tags()
{
    for (icmTag &t : tags) {
        const type_row *row = find_type(t.ttype);
        // These types make read_tag return null without an error, so they are passed over to let
        // null below mean a real failure. An unknown type is not skipped: it stops the loop with
        // an error, and tags loaded earlier stay loaded.
        if (row != nullptr && row->kind == ek_none)
            continue;
        if (read_tag(t.sig) == nullptr)
            return errc;
    }
    return 0;
}

int pdf_icc_reader::unread_tag(icSignature s)
{
    for (icmTag &t : tags) {
        if (t.sig != s)
            continue;
        if (t.elem == nullptr)
            return fail(1, "icc_unread_tag: Tag '%s' not currently loaded", pdf_tag2str(s).c_str());
        // Only this entry's reference is dropped and the table entry stays, so read_tag can load
        // the tag again. Other entries sharing the element keep it.
        release(t);
        return 0;
    }
    return fail(1, "icc_unread_tag: Tag '%s' not found", pdf_tag2str(s).c_str());
}

int pdf_icc_reader::delete_tag(icSignature s)
{
    for (size_t i = 0; i < tags.size(); i++) {
        if (tags[i].sig != s)
            continue;
        // Erasing an entry does not free its element, so the reference must be given up first. A
        // tag that was never loaded is fine, since release ignores a null element.
        release(tags[i]);
        tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(i));
        return 0;
    }
    return fail(1, "icc_delete_tag: Tag '%s' not found", pdf_tag2str(s).c_str());
}

int pdf_icc_reader::link_tag(icSignature s, icSignature existing)
{
    for (const icmTag &t : tags)
        if (t.sig == s)
            return fail(1, "icc_link_tag: Already have tag '%s' in profile",
                        pdf_tag2str(s).c_str());
    for (size_t i = 0; i < tags.size(); i++) {
        if (tags[i].sig != existing)
            continue;
        // The existing tag must be loaded because the link is made by sharing its element.
        if (tags[i].elem == nullptr)
            return fail(1, "icc_link_tag: Existing tag '%s' isn't loaded",
                        pdf_tag2str(existing).c_str());
        // The entry is copied, with type, offset, size and element pointer, and only the signature
        // differs. Its reference is counted before it joins the table, so unreading or deleting
        // either tag later leaves the other's element intact.
        icmTag nt = tags[i];
        nt.sig = s;
        nt.elem->refcount++;
        tags.push_back(nt);
        return 0;
    }
    return fail(1, "icc_link_tag: Can't find existing tag '%s'", pdf_tag2str(existing).c_str());
}

int pdf_icc_reader::rename_tag(icSignature s, icSignature newsig)
{
    for (icmTag &t : tags) {
        if (t.sig != s)
            continue;
        // Only signatures listed in the table restrict the type: renaming an 'XYZ ' tag to 'wtpt'
        // passes, to 'cprt' it fails because that row admits just 'text'. A new signature without
        // a row is accepted for any type.
        for (const sigtype_row &r : sigtypetable) {
            if (r.sig != newsig)
                continue;
            bool ok = false;
            for (icSignature ty : r.types)
                if (ty != 0 && ty == t.ttype)
                    ok = true;
            if (!ok)
                return fail(1, "icc_rename_tag: wrong signature for tag type");
        }
        // Reached only after the type test, so a refused rename leaves the entry unchanged. The
        // element and its refcount are not affected.
        t.sig = newsig;
        return 0;
    }
    return fail(1, "icc_rename_tag: Tag '%s' not found", pdf_tag2str(s).c_str());
}
