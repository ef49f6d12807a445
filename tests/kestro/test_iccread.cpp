/* ICC profile reader: profiles of the system's free profile collection and
 * profiles built here, sound and damaged. */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "p_iccread.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Stores v with its highest byte first, as ICC data requires: 0x12345678 becomes 12 34 56 78. A
// buffer that is long enough keeps its size, so the tests can patch a field inside a finished
// profile.
void put32(Bytes &b, size_t at, std::uint32_t v)
{
    if (b.size() < at + 4)
        b.resize(at + 4);
    b[at] = static_cast<unsigned char>(v >> 24);
    b[at + 1] = static_cast<unsigned char>(v >> 16);
    b[at + 2] = static_cast<unsigned char>(v >> 8);
    b[at + 3] = static_cast<unsigned char>(v);
}
void append32(Bytes &b, std::uint32_t v) { put32(b, b.size(), v); }
void append16(Bytes &b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

/* desc tag data of a version 2 profile */
Bytes desc_tag(const std::string &ascii, bool terminate = true, bool unicode_zero = true)
{
    Bytes d;
    append32(d, pdf_str2tag("desc"));
    append32(d, 0);
    // The count includes the final zero, so "abc" is stored with 4. With terminate off it drops to
    // 3 and still matches the text, leaving the missing zero as the only defect.
    append32(d, static_cast<std::uint32_t>(ascii.size() + (terminate ? 1 : 0)));
    d.insert(d.end(), ascii.begin(), ascii.end());
    if (terminate)
        d.push_back(0);
    append32(d, 0);                       /* language */
    append32(d, unicode_zero ? 3 : 2);    /* units */
    append16(d, 'A');
    append16(d, 'B');
    if (unicode_zero)
        append16(d, 0);
    append16(d, 0);                       /* ScriptCode code */
    d.push_back(0);                       /* count */
    d.resize(d.size() + 67);
    return d;
}

struct NameRec {
    std::u16string text;
    // The value 0xFFFFFFFF means that the real byte length is recorded; any other value goes into
    // the record as it stands, which allows a length that contradicts the text.
    std::uint32_t bytes_override = 0xFFFFFFFF;
};

// Lays out a 16-byte header, one 12-byte record per name, then the texts without terminators. A
// record holds language, country, byte length and offset from the start of the tag. For "Printer
// CMYK" and "Drucker" the texts start at 16 + 12 * 2 = 40 and, 24 bytes on, at 64.
Bytes mluc_tag(const std::vector<NameRec> &names)
{
    Bytes d;
    append32(d, pdf_str2tag("mluc"));
    append32(d, 0);
    append32(d, static_cast<std::uint32_t>(names.size()));
    append32(d, 12);
    size_t off = 16 + 12 * names.size();
    for (const NameRec &n : names) {
        append16(d, 'e' << 8 | 'n');
        append16(d, 'U' << 8 | 'S');
        std::uint32_t len = n.bytes_override != 0xFFFFFFFF
                                ? n.bytes_override
                                : static_cast<std::uint32_t>(2 * n.text.size());
        append32(d, len);
        append32(d, static_cast<std::uint32_t>(off));
        off += 2 * n.text.size();
    }
    for (const NameRec &n : names)
        for (char16_t c : n.text)
            append16(d, c);
    return d;
}

struct TagSpec {
    const char *sig;
    Bytes data;
    // An index into the tag list; -1 gives the entry its own data. It must be lower than the
    // entry's own index, since make_profile looks it up among the entries already placed.
    int same_as = -1;   /* entry pointing at the data of an earlier one */
};

/* a profile with the given class, colour space, version and tags */
Bytes make_profile(const char *cls, const char *cs, unsigned char v8, unsigned char v9,
                   const std::vector<TagSpec> &tags)
{
    Bytes b(128, 0);
    b[8] = v8;
    b[9] = v9;
    put32(b, 12, pdf_str2tag(cls));
    put32(b, 16, pdf_str2tag(cs));
    put32(b, 20, pdf_str2tag("XYZ "));
    put32(b, 36, pdf_str2tag("acsp"));
    append32(b, static_cast<std::uint32_t>(tags.size()));
    // Tag data follows the 128-byte header, the 4-byte count and 12 bytes per table entry, so it
    // starts at 144 with one tag. It is collected apart because the table comes first.
    size_t data_at = 132 + 12 * tags.size();
    std::vector<std::pair<size_t, size_t>> where;
    Bytes data;
    for (const TagSpec &t : tags) {
        size_t off, len;
        if (t.same_as >= 0) {
            off = where[static_cast<size_t>(t.same_as)].first;
            len = where[static_cast<size_t>(t.same_as)].second;
        } else {
            off = data_at + data.size();
            len = t.data.size();
            data.insert(data.end(), t.data.begin(), t.data.end());
            // Pads to a multiple of four so that the next tag starts aligned, data_at being such a
            // multiple itself. len was taken before, so the table records the unpadded size.
            while (data.size() % 4)
                data.push_back(0);
        }
        where.emplace_back(off, len);
        append32(b, pdf_str2tag(t.sig));
        append32(b, static_cast<std::uint32_t>(off));
        append32(b, static_cast<std::uint32_t>(len));
    }
    b.insert(b.end(), data.begin(), data.end());
    put32(b, 0, static_cast<std::uint32_t>(b.size()));
    return b;
}

Bytes xyz_tag(double x, double y, double z)
{
    Bytes d;
    append32(d, pdf_str2tag("XYZ "));
    append32(d, 0);
    // Each coordinate is a signed fixed-point number with 16 fraction bits: 0.25 becomes 16384, or
    // 0x00004000. The step through int32_t is needed for negative values, whose direct conversion
    // from double to an unsigned type is undefined.
    for (double v : {x, y, z})
        append32(d, static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536.0)));
    return d;
}

// Opens a profile from memory and keeps the result for the checks. file points into bytes, so the
// buffer must outlive every read_tag, and a copied Reader would still point at the buffer of the
// first one.
struct Reader {
    Bytes bytes;
    pdf_icc_file file;
    pdf_icc_reader profile;
    int rc;
    explicit Reader(Bytes b) : bytes(std::move(b))
    {
        file.start = bytes.data();
        file.end = bytes.size();
        rc = profile.read(&file, 0);
    }
};

}  // namespace

/* ---- the free profiles installed on the system ---- */

TEST(IccRead, SystemProfilesReadWithTheirDescriptions)
{
    const char *dir = "/usr/share/color/icc";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "no system profiles";
    int seen = 0;
    for (const auto &ent : std::filesystem::directory_iterator(dir)) {
        std::string ext = ent.path().extension().string();
        if (ext != ".icc" && ext != ".ICM")
            continue;
        std::ifstream in(ent.path(), std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Reader r(b);
        SCOPED_TRACE(ent.path().string());
        ASSERT_EQ(r.rc, 0) << r.profile.errmsg();
        EXPECT_EQ(r.profile.header.majv, 2);
        EXPECT_EQ(r.profile.header.size, b.size());
        ASSERT_EQ(r.profile.find_tag(pdf_str2tag("desc")), 0);
        icmBase *d = r.profile.read_tag(pdf_str2tag("desc"));
        ASSERT_NE(d, nullptr) << r.profile.errmsg();
        EXPECT_FALSE(d->ascii.empty());
        EXPECT_GT(pdf_number_ColorSpaceSignature(r.profile.header.colorSpace), 0);
        /* every tag of a decoded type reads */
        for (const icmTag &t : r.profile.tags) {
            // find_tag returns 0 for some types that read_tag does not decode, as the mft2 case
            // further down shows, so these types have to be excluded by name.
            if (r.profile.find_tag(t.sig) != 0 || t.ttype == pdf_str2tag("mft1") ||
                t.ttype == pdf_str2tag("mft2") || t.ttype == pdf_str2tag("data"))
                continue;
            EXPECT_NE(r.profile.read_tag(t.sig), nullptr) << r.profile.errmsg();
        }
        seen++;
    }
    EXPECT_GT(seen, 0);
}

TEST(IccRead, SystemSrgbHeaderFields)
{
    std::ifstream in("/usr/share/color/icc/sRGB.icc", std::ios::binary);
    if (!in)
        GTEST_SKIP() << "no sRGB.icc";
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Reader r(b);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.profile.header.deviceClass, pdf_str2tag("mntr"));
    EXPECT_EQ(r.profile.header.colorSpace, pdf_str2tag("RGB "));
    EXPECT_EQ(r.profile.header.minv, 3);
    icmBase *w = r.profile.read_tag(pdf_str2tag("wtpt"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->xyz.size(), 1u);
    EXPECT_NEAR(w->xyz[0].X, 0.9505, 0.001);   /* D65 */
    EXPECT_NEAR(w->xyz[0].Y, 1.0, 0.01);
}

/* ---- built profiles ---- */

TEST(IccRead, VersionDigitsAreBcd)
{
    // Each hexadecimal digit is read as a decimal one: 0x21 gives minor 2 and bfv 1, and 0x10 in
    // the major byte gives 10, not 16.
    Reader r(make_profile("prtr", "CMYK", 0x04, 0x21, {{"desc", desc_tag("x")}}));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.profile.header.majv, 4);
    EXPECT_EQ(r.profile.header.minv, 2);
    EXPECT_EQ(r.profile.header.bfv, 1);
    Reader r2(make_profile("prtr", "CMYK", 0x10, 0x00, {}));
    EXPECT_EQ(r2.profile.header.majv, 10);
}

TEST(IccRead, ZeroTagsReadsAndDescIsNotFound)
{
    Reader r(make_profile("mntr", "RGB ", 2, 0x10, {}));
    ASSERT_EQ(r.rc, 0) << r.profile.errmsg();
    // find_tag tells three cases apart: 0 for a tag of a known type, 1 for a type it does not
    // handle and 2 for a missing tag. read_tag reports the same 2 as its error code.
    EXPECT_EQ(r.profile.find_tag(pdf_str2tag("desc")), 2);
    EXPECT_EQ(r.profile.read_tag(pdf_str2tag("desc")), nullptr);
    EXPECT_STREQ(r.profile.errmsg(), "icc_read_tag: Tag ''desc'' not found");
    EXPECT_EQ(r.profile.errcode(), 2);
}

TEST(IccRead, HeaderFailures)
{
    Reader shortfile(Bytes(127, 0));
    EXPECT_EQ(shortfile.rc, 1);
    EXPECT_STREQ(shortfile.profile.errmsg(), "fseek() or fread() failed");

    Bytes bad = make_profile("mntr", "RGB ", 2, 0x10, {});
    put32(bad, 36, 0x12345678);
    Reader magic(bad);
    EXPECT_EQ(magic.rc, 1);
    EXPECT_STREQ(magic.profile.errmsg(), " wrong magic number 0x12345678");

    Bytes nocount = make_profile("mntr", "RGB ", 2, 0x10, {});
    nocount.resize(130);
    Reader count(nocount);
    EXPECT_STREQ(count.profile.errmsg(), "icc_read: fseek() or fread() failed on tag count");
}

TEST(IccRead, HugeTagCountIsRefusedBeforeAllocation)
{
    Bytes b = make_profile("mntr", "RGB ", 2, 0x10, {{"desc", desc_tag("x")}});
    // At 12 bytes an entry, 0x15555556 entries need 2^32 + 8 bytes, which a 32-bit product would
    // shrink to 8 and so slip past a bounds check. 0x10000 entries do not overflow and are simply
    // more than the file holds.
    for (std::uint32_t count : {0xFFFFFFFFu, 0x15555556u, 0x10000u}) {
        put32(b, 128, count);
        Reader r(b);
        EXPECT_EQ(r.rc, 1) << count;
        EXPECT_STREQ(r.profile.errmsg(), "icc_read: fseek() or fread() failed on tag table");
        EXPECT_TRUE(r.profile.tags.empty());
    }
}

TEST(IccRead, TagOutsideTheFile)
{
    Bytes b = make_profile("mntr", "RGB ", 2, 0x10, {{"desc", desc_tag("x")}});
    // A table entry is signature, offset and size, so + 4 is the offset and + 8 the size of the
    // first one. An offset equal to the file size leaves no tag type to read.
    put32(b, 132 + 4, static_cast<std::uint32_t>(b.size()));   /* offset at the end */
    Reader atend(b);
    EXPECT_EQ(atend.rc, 1);
    EXPECT_STREQ(atend.profile.errmsg(), "icc_read: fseek() or fread() failed on tag headers");

    /* offset inside, size reaching far beyond the file */
    Bytes c = make_profile("mntr", "RGB ", 2, 0x10, {{"wtpt", xyz_tag(1, 1, 1)}});
    // Opening succeeds because the offset is good; the size matters only when read_tag fetches the
    // data. In 32 bits, offset plus size would wrap: 144 + 0xFFFFFFF0 gives 128, which lies inside
    // the file.
    put32(c, 132 + 8, 0xFFFFFFF0u);
    Reader huge(c);
    ASSERT_EQ(huge.rc, 0);
    EXPECT_EQ(huge.profile.read_tag(pdf_str2tag("wtpt")), nullptr);
    EXPECT_STREQ(huge.profile.errmsg(), "fseek() or fread() failed");

    Bytes d = make_profile("mntr", "RGB ", 2, 0x10, {{"desc", desc_tag("abc")}});
    put32(d, 132 + 8, 0x7FFFFFFFu);
    Reader hugedesc(d);
    EXPECT_EQ(hugedesc.profile.read_tag(pdf_str2tag("desc")), nullptr);
    EXPECT_STREQ(hugedesc.profile.errmsg(), "icmTextDescription_read: fseek() or fread() failed");
}

TEST(IccRead, SharedDataGivesOneElement)
{
    Reader r(make_profile("mntr", "RGB ", 2, 0x10,
                          {{"wtpt", xyz_tag(0.5, 1, 0.25)}, {"bkpt", {}, 0}}));
    ASSERT_EQ(r.rc, 0);
    icmBase *a = r.profile.read_tag(pdf_str2tag("wtpt"));
    icmBase *b = r.profile.read_tag(pdf_str2tag("bkpt"));
    ASSERT_NE(a, nullptr);
    // Both entries have the same offset and length, so the second read_tag returns the element
    // already loaded and raises its refcount.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refcount, 2);
    EXPECT_DOUBLE_EQ(a->xyz[0].Z, 0.25);
    /* unreading one keeps the other alive */
    EXPECT_EQ(r.profile.unread_tag(pdf_str2tag("wtpt")), 0);
    EXPECT_EQ(b->refcount, 1);
    EXPECT_EQ(r.profile.unread_tag(pdf_str2tag("wtpt")), 1);
    EXPECT_STREQ(r.profile.errmsg(), "icc_unread_tag: Tag ''wtpt'' not currently loaded");
    EXPECT_EQ(r.profile.delete_tag(pdf_str2tag("bkpt")), 0);
    EXPECT_EQ(r.profile.find_tag(pdf_str2tag("bkpt")), 2);
}

TEST(IccRead, LinkAndRename)
{
    Reader r(make_profile("mntr", "RGB ", 2, 0x10, {{"wtpt", xyz_tag(1, 1, 1)}}));
    // Linking makes a second entry share a loaded element, so it is refused until the existing tag
    // has been read.
    EXPECT_EQ(r.profile.link_tag(pdf_str2tag("lumi"), pdf_str2tag("wtpt")), 1);
    EXPECT_STREQ(r.profile.errmsg(), "icc_link_tag: Existing tag ''wtpt'' isn't loaded");
    ASSERT_NE(r.profile.read_tag(pdf_str2tag("wtpt")), nullptr);
    EXPECT_EQ(r.profile.link_tag(pdf_str2tag("lumi"), pdf_str2tag("wtpt")), 0);
    EXPECT_EQ(r.profile.read_tag(pdf_str2tag("lumi")), r.profile.read_tag(pdf_str2tag("wtpt")));
    // A signature admits only certain types: the shared element is XYZ data, which desc cannot
    // hold but bkpt can.
    EXPECT_EQ(r.profile.rename_tag(pdf_str2tag("lumi"), pdf_str2tag("desc")), 1);
    EXPECT_STREQ(r.profile.errmsg(), "icc_rename_tag: wrong signature for tag type");
    EXPECT_EQ(r.profile.rename_tag(pdf_str2tag("lumi"), pdf_str2tag("bkpt")), 0);
}

TEST(IccRead, TagTypesAndUndecodedTypes)
{
    Bytes mft2;
    append32(mft2, pdf_str2tag("mft2"));
    append32(mft2, 0);
    mft2.resize(64);
    Bytes odd;
    append32(odd, pdf_str2tag("zzzz"));
    append32(odd, 0);
    Bytes ui16;
    append32(ui16, pdf_str2tag("ui16"));
    append32(ui16, 0);
    append16(ui16, 7);
    append16(ui16, 65535);
    Bytes wrong = xyz_tag(1, 1, 1);
    Reader r(make_profile("prtr", "CMYK", 2, 0x10,
                          {{"A2B0", mft2}, {"zzzz", odd}, {"ui16", ui16}, {"wtpt", wrong}}));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.profile.find_tag(pdf_str2tag("A2B0")), 0);
    EXPECT_EQ(r.profile.find_tag(pdf_str2tag("zzzz")), 1);
    // Null with an empty message marks a known type that is not decoded, while an unknown type
    // gives null with an error text. The return value alone does not tell them apart.
    EXPECT_EQ(r.profile.read_tag(pdf_str2tag("A2B0")), nullptr);
    EXPECT_STREQ(r.profile.errmsg(), "");
    EXPECT_EQ(r.profile.read_tag(pdf_str2tag("zzzz")), nullptr);
    // The type is printed as a decimal number: 'zzzz' is 0x7A7A7A7A, which is 2054847098.
    EXPECT_STREQ(r.profile.errmsg(), "icc_read_tag: Unhandled tag type '2054847098'");
    icmBase *u = r.profile.read_tag(pdf_str2tag("ui16"));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->ints, (std::vector<std::uint64_t>{7, 65535}));
}

TEST(IccRead, TextDescriptionCases)
{
    struct Case {
        const char *what;
        Bytes data;
        const char *msg;   /* null: success */
    };
    Bytes longcount = desc_tag("abc");
    put32(longcount, 8, 5000);
    Bytes longsc = desc_tag("abc");
    // In a tag for "abc" this is byte 32, the ScriptCode count, behind the 12-byte head, 4 bytes
    // of text, 8 of language and unit count, 6 of units and 2 of code. 68 is one more than the 67
    // bytes the area holds.
    longsc[8 + 4 + 4 + 8 + 6 + 2] = 68;
    Bytes tiny = desc_tag("a");
    tiny.resize(22);
    Bytes hugeuc = desc_tag("abc");
    // Two bytes a unit make this count 2^32 bytes, which is 0 in 32 bits, so a bounds check on
    // such a product would let it through.
    put32(hugeuc, 8 + 4 + 4 + 4, 0x80000000u);
    const Case cases[] = {
        {"plain", desc_tag("Profile"), nullptr},
        {"unicode without zero", desc_tag("Profile", true, false), nullptr},
        {"unterminated ascii", desc_tag("Profile", false),
         "icmTextDescription_read: ascii string is not terminated"},
        {"ascii count beyond tag", longcount,
         "icmTextDescription_read: Data to short to read Ascii string"},
        {"scriptcode too long", longsc, "icmTextDescription_read: ScriptCode string too long"},
        {"unicode count beyond tag", hugeuc,
         "icmTextDescription_read: Data too short to read Unicode string"},
        {"22 bytes", tiny,
         "icmTextDescription_read: Tag too small to be legal"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(make_profile("mntr", "RGB ", 2, 0x10, {{"desc", c.data}}));
        ASSERT_EQ(r.rc, 0);
        icmBase *d = r.profile.read_tag(pdf_str2tag("desc"));
        if (c.msg == nullptr) {
            ASSERT_NE(d, nullptr) << r.profile.errmsg();
            EXPECT_EQ(d->ascii, "Profile");
            EXPECT_EQ(d->ucDesc, (std::vector<std::uint16_t>{'A', 'B', 0}));
        } else {
            EXPECT_EQ(d, nullptr);
            EXPECT_STREQ(r.profile.errmsg(), c.msg);
        }
    }
}

TEST(IccRead, MultiLocalizedUnicodeCases)
{
    struct Case {
        const char *what;
        Bytes data;
        const char *msg;
    };
    Bytes zero = mluc_tag({{u"Printer CMYK"}});
    put32(zero, 8, 0);
    Bytes many = mluc_tag({{u"Printer CMYK"}});
    // 0x40000000 records of 12 bytes are 3 * 2^32 bytes, which is again 0 in 32 bits.
    put32(many, 8, 0x40000000u);
    Bytes faroff = mluc_tag({{u"Printer CMYK"}});
    // Byte 24 is the offset field of the first record, behind the header and the record's
    // language, country and length. Adding the text's 24 bytes to 0xFFFFFFF0 wraps to 8 in 32
    // bits.
    put32(faroff, 16 + 8, 0xFFFFFFF0u);
    const Case cases[] = {
        {"two names", mluc_tag({{u"Printer CMYK"}, {u"Drucker"}}), nullptr},
        {"odd length", mluc_tag({{u"Printer CMYK", 5}}),
         "icmMultiLocalizedUnicode_read: Odd number of bytes in localized Unicode name"},
        {"no records", zero, "icmMultiLocalizedUnicode_read: Number of name records is 0"},
        {"records beyond tag", many,
         "icmMultiLocalizedUnicode_read: Data to short to read name records"},
        {"name beyond tag", faroff,
         "icmMultiLocalizedUnicode_read: Data to short to read  localized Unicode name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(make_profile("prtr", "CMYK", 4, 0x20, {{"desc", c.data}}));
        ASSERT_EQ(r.rc, 0);
        icmBase *d = r.profile.read_tag(pdf_str2tag("desc"));
        if (c.msg == nullptr) {
            ASSERT_NE(d, nullptr) << r.profile.errmsg();
            ASSERT_EQ(d->names.size(), 2u);
            // The 12 characters and a final zero that the reader appends, as mluc_tag writes none.
            EXPECT_EQ(d->names[0].units.size(), 13u);
            EXPECT_EQ(d->names[0].units[0], u'P');
            EXPECT_EQ(d->names[1].units.back(), 0);
        } else {
            EXPECT_EQ(d, nullptr);
            EXPECT_STREQ(r.profile.errmsg(), c.msg);
        }
    }
}

TEST(IccRead, SignaturesAndRanges)
{
    EXPECT_EQ(pdf_tag2str(pdf_str2tag("desc")), "'desc'");
    EXPECT_EQ(pdf_tag2str(0x01020304), "0x1020304");
    EXPECT_EQ(pdf_number_ColorSpaceSignature(pdf_str2tag("GRAY")), 1);
    EXPECT_EQ(pdf_number_ColorSpaceSignature(pdf_str2tag("Lab ")), 3);
    EXPECT_EQ(pdf_number_ColorSpaceSignature(pdf_str2tag("CMYK")), 4);
    EXPECT_EQ(pdf_number_ColorSpaceSignature(pdf_str2tag("MCH7")), 7);
    // The leading character counts as a hexadecimal digit, so F stands for 15 channels. 1CLR is
    // not a known space and gives 0.
    EXPECT_EQ(pdf_number_ColorSpaceSignature(pdf_str2tag("FCLR")), 15);
    EXPECT_EQ(pdf_number_ColorSpaceSignature(pdf_str2tag("1CLR")), 0);
    double mn[15], mx[15];
    ASSERT_EQ(pdf_getRange(pdf_str2tag("Lab "), mn, mx), 0);
    EXPECT_DOUBLE_EQ(mx[0], 100.390625);
    EXPECT_DOUBLE_EQ(mn[1], -128);
    EXPECT_DOUBLE_EQ(mx[2], 127.99609375);
    ASSERT_EQ(pdf_getRange(pdf_str2tag("CMYK"), mn, mx), 0);
    EXPECT_DOUBLE_EQ(mx[3], 1);
    EXPECT_EQ(pdf_getRange(pdf_str2tag("YCbr"), mn, mx), 1);
}

TEST(IccRead, MemoryFileSeekAndRead)
{
    unsigned char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    pdf_icc_file f;
    f.start = data;
    // end is a length, not a pointer. Position 9 is the last byte, and a seek to 10 is refused
    // although it only reaches the end.
    f.end = sizeof data;
    EXPECT_EQ(f.seek(9), 0);
    EXPECT_EQ(f.seek(10), 1);
    ASSERT_EQ(f.seek(3), 0);
    unsigned char out[8] = {};
    // From position 3 there are 7 bytes left, so two items of 3 bytes fit and the values 3 to 8
    // are copied; the last byte is not delivered.
    EXPECT_EQ(f.read(out, 3, 5), 2u);   /* whole items only */
    EXPECT_EQ(out[5], 8);
    EXPECT_EQ(f.read(out, 0, 5), 0u);
}
