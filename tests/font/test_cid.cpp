/* CMaps: predefined CMaps read from the system's CMap files and checked
 * against those files and against the C library's CP932 converter;
 * embedded CMaps with usecmap, bfrange forms, bad data and names. */
#include <gtest/gtest.h>

#include <iconv.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ft_cid.h"
#include "ft_font.h"
#include "../pdcore/uni_core_fixture.h"
#include "text_pattern.h"

namespace {

// Checks the CMap code of the font library against outside references: the system's CMap files,
// read here with simple patterns, and iconv's CP932 tables. The fixture makes a fresh CMap stack
// for each test; a test loads a CMap into it by name or from bytes it has built, gets a handle,
// and looks up CIDs or Unicode values through it. A CMap that must be found by name but exists
// only in the test is first registered as a virtual file and a resource. Bad input is checked by
// error number and message text.
const std::string cmapdir = "/usr/share/poppler/cMap/";

class Cid : public unitest::CoreTest {
protected:
    fnt_cmapstack *cst = nullptr;
    void SetUp() override
    {
        // The stack is built from the core context, so it comes after the base class's SetUp and
        // is deleted before its TearDown. The error table is registered before the first CMap
        // call, so that failures have their messages.
        CoreTest::SetUp();
        fnt_register_errtab(pdc);
        cst = fnt_new_cmapstack(pdc);
    }
    void TearDown() override
    {
        fnt_delete_cmapstack(cst);
        CoreTest::TearDown();
    }
    // Loads data with no parent CMap. The default name matters: one of the bad-data cases refers
    // to "Emb" from inside itself.
    int embedded(const std::string &data, const char *name = "Emb")
    {
        return fnt_load_embedded_cmap(cst, name, reinterpret_cast<const pdc_byte *>(data.data()),
                                      (int) data.size(), nullptr, nullptr, 0);
    }
    std::u16string convert(int h, const std::string &bytes)
    {
        int len = 0;
        pdc_ushort *u = fnt_convert_cmapstring(cst, h, reinterpret_cast<const pdc_byte *>(
                                                   bytes.data()), (int) bytes.size(), &len);
        if (u == nullptr)
            return u"<null>";
        // The length comes back in bytes, so half of it is the number of UTF-16 units. They are
        // copied into the string before the temporary buffer is freed.
        std::u16string s(reinterpret_cast<char16_t *>(u), (size_t) len / 2);
        pdc_free_tmp(pdc, u);
        return s;
    }
    int cid(fnt_cmap *c, const std::string &bytes, int *pos = nullptr)
    {
        // Looks up only the first code in bytes. p goes in as 0 and comes out moved past that
        // code, which shows how many bytes it took.
        int p = 0;
        int r = fnt_get_cmap_cid(cst, c, reinterpret_cast<const pdc_byte *>(bytes.data()), &p,
                                 (int) bytes.size());
        if (pos)
            *pos = p;
        return r;
    }
};

// A missing file gives an empty string and no error; the tests that read CMap files notice it by
// counting what they compared.
std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string hexbytes(const std::string &hex)
{
    // Two digits make one byte: "8140" gives 0x81 0x40.
    std::string b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        b += (char) std::stoi(hex.substr(i, 2), nullptr, 16);
    return b;
}

/* text through the C library's converter */
std::string iconv_bytes(const char *to, const char *from, const std::string &in)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, (iconv_t) -1);
    std::string out(in.size() * 4 + 16, '\0');
    char *ip = const_cast<char *>(in.data());
    char *op = out.data();
    size_t il = in.size(), ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    EXPECT_NE(r, (size_t) -1);
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

std::string head(const std::string &ordering)
{
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
           "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (" + ordering +
           ") def /Supplement 0 def end def\n";
}

}  // namespace

TEST_F(Cid, PredefinedCidRangesAgreeWithTheirFiles)
{
    for (const char *name : {"UniGB-UCS2-H", "UniJIS-UTF16-H", "90ms-RKSJ-H"}) {
        SCOPED_TRACE(name);
        int h = fnt_load_cmap(cst, name, cmap_code2cid);
        ASSERT_GE(h, 0) << errmsg();
        fnt_cmap *c = fnt_get_cmap(cst, h);
        std::string dir = std::string(name).find("GB") != std::string::npos ? "Adobe-GB1/"
                                                                           : "Adobe-Japan1/";
        std::string text = slurp(cmapdir + dir + name);
        TextPattern range("<([0-9a-fA-F]+)>\\s*<([0-9a-fA-F]+)>\\s+([0-9]+)");
        TextPattern single("^<([0-9a-fA-F]+)>\\s+([0-9]+)\\s*$");
        int checked = 0;
        std::istringstream in(text);
        std::string line;
        // The flag is needed because a notdef range has the same three fields as a CID range. Only
        // lines inside a CID section are compared.
        bool incid = false;
        while (std::getline(in, line)) {
            if (line.find("begincidrange") != std::string::npos ||
                line.find("begincidchar") != std::string::npos) { incid = true; continue; }
            if (line.find("endcid") != std::string::npos) { incid = false; continue; }
            TextMatch m;
            if (!incid)
                continue;
            if (range.search(line, &m)) {
                // Both ends of a range are looked up. For codes 20 to 7e from CID 1, the first
                // must give 1 and the last 1 + (0x7e - 0x20) = 95.
                std::string lo = hexbytes(m[1]), hi = hexbytes(m[2]);
                int first = std::stoi(m[3]);
                int pos = 0;
                EXPECT_EQ(cid(c, lo, &pos), first) << line;
                EXPECT_EQ(pos, (int) lo.size());
                int span = (int) (std::stoul(m[2], nullptr, 16) - std::stoul(m[1], nullptr, 16));
                EXPECT_EQ(cid(c, hi), first + span) << line;
                checked++;
            } else if (single.search(line, &m)) {
                EXPECT_EQ(cid(c, hexbytes(m[1])), std::stoi(m[2])) << line;
                checked++;
            }
        }
        // Without this the test would pass with nothing compared, when the file is absent or its
        // lines do not fit the patterns.
        EXPECT_GT(checked, 50);
    }
}

TEST_F(Cid, CidToUnicodeAgreesWithTheUcs2File)
{
    int h = fnt_load_cmap(cst, "Adobe-Japan1-UCS2", cmap_cid2unicode);
    ASSERT_GE(h, 0) << errmsg();
    fnt_cmap *c = fnt_get_cmap(cst, h);
    std::string text = slurp(cmapdir + "Adobe-Japan1/Adobe-Japan1-UCS2");
    // Takes only pairs of four lower-case digits; ranges and values of several units do not match
    // and are passed over.
    TextPattern pair("^<([0-9a-f]{4})>\\s+<([0-9a-f]{4})>\\s*$");
    std::istringstream in(text);
    std::string line;
    bool inbf = false;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.find("beginbfchar") != std::string::npos) { inbf = true; continue; }
        if (line.find("endbfchar") != std::string::npos) { inbf = false; continue; }
        TextMatch m;
        if (!inbf || !pair.search(line, &m))
            continue;
        int cidv = std::stoi(m[1], nullptr, 16), uv = std::stoi(m[2], nullptr, 16);
        if (uv == 0x00AD || (uv >= 0xF600 && uv <= 0xF8FF) || (uv >= 0x203C && uv <= 0x2049) ||
            (uv >= 0xFB00 && uv <= 0xFB17))
            continue;   /* resolved further on purpose */
        pdc_ushort u[FNT_MAX_CMAP_UNICODES];
        ASSERT_EQ(fnt_get_cmap_unicodelist(pdc, c, cidv, u), 1) << line;
        EXPECT_EQ(u[0], uv) << line;
        checked++;
    }
    EXPECT_GT(checked, 10000);
    // CID 0x3d is where code 0x5c falls when 0x20 has CID 1 (0x5c - 0x20 + 1). Adobe-Japan1 has
    // the yen sign there, not the backslash.
    EXPECT_EQ(fnt_get_cmap_utf32(pdc, c, 0x3d), 0xA5);
}

TEST_F(Cid, Cp932TextConvertsLikeTheCLibrary)
{
    int h = fnt_load_cmap(cst, "90ms-RKSJ-H", cmap_code2cid);
    ASSERT_GE(h, 0) << errmsg();
    /* Adobe-Japan1-UCS2 comes with it, after the Code->CID CMap */
    EXPECT_STREQ(fnt_get_cmapname(cst, h + 1), "Adobe-Japan1-UCS2");
    // Loading the same name again must return the handle already given, not add a second copy.
    EXPECT_EQ(fnt_load_cmap(cst, "90ms-RKSJ-H", cmap_code2cid), h);

    const char *corpus[] = {
        /* the files give the proportional CIDs of the space, "|" and the half-width
         * katakana, and an ideographic variation sequence to some kanji, other values
         * than CP932 (U+2002, U+FFE8, ...): not in the corpus */
        "ASCIItext0123456789!?#$%&()*+,-./:;<=>@[]^_{}",
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9"
        "\xe3\x83\x88\xe3\x80\x81\xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd\xe5\x8d\x83\xe4\xbb\xa3"
        "\xe7\x94\xb0\xe5\x8c\xba\xe3\x80\x82",
        "\xe3\x81\xb2\xe3\x82\x89\xe3\x81\x8c\xe3\x81\xaa\xe3\x81\xa8\xe3\x82\xab\xe3\x82\xbf"
        "\xe3\x82\xab\xe3\x83\x8a",
        "\xe6\xbc\xa2\xe5\xad\x97\xe4\xba\x9c\xe5\x94\x96\xe5\xa8\x83\xe9\x98\xbf\xe5\x93\x80"
        "\xe6\x84\x9b\xe6\x8c\xa8\xe5\xa7\xb6\xe8\x91\xb5\xe8\x8c\x9c\xe7\xa9\x90",
    };
    for (const char *text : corpus) {
        SCOPED_TRACE(text);
        // The expected text is made from the CP932 bytes and not from the UTF-8 source, so both
        // converters start from the same input. Each pair of big-endian bytes is one UTF-16 unit.
        std::string sjis = iconv_bytes("CP932", "UTF-8", text);
        std::string be = iconv_bytes("UTF-16BE", "CP932", sjis);
        std::u16string want;
        for (size_t i = 0; i + 1 < be.size(); i += 2)
            want += (char16_t) (((unsigned char) be[i] << 8) | (unsigned char) be[i + 1]);
        std::u16string got = convert(h, sjis);
        std::string hx;
        for (char16_t ch : got) hx += std::to_string((int) ch) + " ";
        // Fatal on a difference, because the loop below indexes got by the length of want.
        ASSERT_EQ(got.size(), want.size()) << hx;
        for (size_t i = 0; i < want.size(); i++)
            EXPECT_EQ((int) got[i], (int) want[i]) << "unit " << i;
    }

    /* a string ending inside a two-byte code */
    EXPECT_TRUE(convert(h, "ab\x82") == u"<null>");
    // 0x82 begins a two-byte code and nothing follows it. Positions count from 0, so after "a" and
    // "b" it is at 2.
    EXPECT_EQ(pdc_get_errnum(pdc), 7105);
    EXPECT_EQ(errmsg(), "Illegal code sequence '\\x82' at text position 2 for CMap '90ms-RKSJ-H'");
}

TEST_F(Cid, EmbeddedCMapsAndBfRanges)
{
    /* a parent, and a child that overrides one code */
    std::string parent = head("Japan1") + "2 begincidrange\n<20> <7e> 1\n<8140> <817e> 633\n"
                         "endcidrange\nendcmap\n";
    std::string child = head("Japan1") + "/Parent usecmap\n1 begincidchar\n<41> 999\n"
                        "endcidchar\nendcmap\n";
    int h = fnt_load_embedded_cmap(cst, "Child", reinterpret_cast<const pdc_byte *>(child.data()),
                                   (int) child.size(), "Parent",
                                   reinterpret_cast<const pdc_byte *>(parent.data()),
                                   (int) parent.size());
    ASSERT_GE(h, 0) << errmsg();
    fnt_cmap *c = fnt_get_cmap(cst, h);
    // The child's entry wins over the parent's range, which would give 0x41 - 0x20 + 1 = 34. Codes
    // the child does not list come from the parent: "B" gives 35, and 0x8141, one past 0x8140,
    // gives 633 + 1.
    EXPECT_EQ(cid(c, "A"), 999);
    EXPECT_EQ(cid(c, "B"), 0x42 - 0x20 + 1);
    EXPECT_EQ(cid(c, "\x81\x41"), 634);
    int pos = 0;
    EXPECT_EQ(cid(c, "\x81", &pos), -1);               /* last byte: no two-byte code */

    /* CID -> Unicode ranges: one unit counts up, two units count the second */
    std::string uni = head("Adobe_Japan1_UCS2") +
                      "2 beginbfrange\n<0010> <0012> <0041>\n<0020> <0021> <00660069>\n"
                      "endbfrange\n1 beginbfchar\n<0030> <00AD>\nendbfchar\n"
                      "1 beginbfrange\n<0040> <0041> [<0061> <00620063>]\nendbfrange\nendcmap\n";
    // fnt_load_cmap takes a name and no data, so the bytes become a virtual file and the resource
    // entry ties the CMap name to it. Both must exist before the load.
    pdc__create_pvf(pdc, "Mine-UCS2", uni.data(), uni.size(), "copy");
    pdc_add_resource(pdc, "CMap", "Mine-UCS2", "Mine-UCS2");
    int u = fnt_load_cmap(cst, "Mine-UCS2", cmap_cid2unicode);
    ASSERT_GE(u, 0) << errmsg();
    fnt_cmap *m = fnt_get_cmap(cst, u);
    pdc_ushort v[FNT_MAX_CMAP_UNICODES];
    // 0x12 is two past the range start 0x10, so the value is 0x41 + 2 = 0x43. For 0x21 below, 0x66
    // stays and only the last unit moves, 0x69 + 1 = 0x6A.
    ASSERT_EQ(fnt_get_cmap_unicodelist(pdc, m, 0x12, v), 1);
    EXPECT_EQ(v[0], 0x43);
    ASSERT_EQ(fnt_get_cmap_unicodelist(pdc, m, 0x21, v), 2);
    EXPECT_EQ(v[0], 0x66);
    EXPECT_EQ(v[1], 0x6A);
    ASSERT_EQ(fnt_get_cmap_unicodelist(pdc, m, 0x30, v), 1);
    EXPECT_EQ(v[0], 0xAD);                              /* a lone soft hyphen stays */
    // In the array form each CID has an entry of its own; 0x41 takes the second, which has two
    // units.
    ASSERT_EQ(fnt_get_cmap_unicodelist(pdc, m, 0x41, v), 2);
    EXPECT_EQ(v[1], 0x63);
    EXPECT_EQ(fnt_get_cmap_unicodelist(pdc, m, 0x50, v), 0);
    EXPECT_EQ(fnt_get_cmap_unicodelist(pdc, m, -1, v), 0);
}

TEST_F(Cid, ControlBytesAndUnsortedEntries)
{
    std::string data = head("Identity") + "3 begincidchar\n<43> 30\n<0a> 5\n<41> 10\nendcidchar\n"
                       "endcmap\n";
    int h = embedded(data);
    ASSERT_GE(h, 0) << errmsg();
    fnt_cmap *c = fnt_get_cmap(cst, h);
    EXPECT_EQ(cid(c, "A"), 10);                         /* found although listed out of order */
    EXPECT_EQ(cid(c, "C"), 30);
    EXPECT_TRUE(convert(h, "\n") == u"\n");              /* copied through */
}

TEST_F(Cid, BadDataGivesNumberedMessages)
{
    // The rows, in order: a Unicode operator in code-to-CID data; a count of 2 with one entry;
    // endcmap inside an open section; range ends of one and two bytes; a CID that does not fit in
    // 16 bits; a notdef range over all four-byte codes; and a usecmap that names its own CMap,
    // looked up among the predefined ones since no parent is given.
    struct {
        std::string data;
        int errnum;
        const char *msg;
    } cases[] = {
        {head("Japan1") + "1 beginbfchar\n<41> <0041>\nendbfchar\n", 7102,
         "Operator 'beginbfchar' not expected"},
        {head("Japan1") + "2 begincidchar\n<41> 1\nendcidchar\n", 7104, "Illegal syntax"},
        {head("Japan1") + "1 begincidchar\n<41> 1\nendcmap\n", 7103,
         "Operator 'endcmap' not found"},
        {head("Japan1") + "1 begincidrange\n<41> <4142> 1\nendcidrange\n", 7104, "Illegal syntax"},
        {head("Japan1") + "1 begincidchar\n<41> 70000\nendcidchar\n", 7104, "Illegal syntax"},
        {head("Japan1") + "1 beginnotdefrange\n<00000000> <ffffffff> 1\nendnotdefrange\n", 7104,
         "Illegal syntax"},
        {head("Japan1") + "/Emb usecmap\n", 7106, "Predefined CMap 'Emb' unknown"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        // A failure may come as a raised error or as a return value of -1. Starting from -2 shows
        // that the call really returned -1.
        int h = -2;
        int err = raised([&] { h = embedded(c.data); });
        if (err == 0) {
            EXPECT_EQ(h, -1);
        }
        EXPECT_EQ(pdc_get_errnum(pdc), c.errnum);
        EXPECT_NE(errmsg().find(c.msg), std::string::npos) << errmsg();
    }

    /* eight units are kept; more give a warning */
    std::string many = head("Adobe_Japan1_UCS2") + "1 beginbfchar\n<0001> <" +
                       std::string(40, '0') + ">\nendbfchar\n";
    // Forty hex digits are ten UTF-16 units for CID 1, two more than are kept.
    pdc__create_pvf(pdc, "Many-UCS2", many.data(), many.size(), "copy");
    pdc_add_resource(pdc, "CMap", "Many-UCS2", "Many-UCS2");
    int h = fnt_load_cmap(cst, "Many-UCS2", cmap_cid2unicode);
    ASSERT_GE(h, 0);
    pdc_ushort v[FNT_MAX_CMAP_UNICODES];
    EXPECT_EQ(fnt_get_cmap_unicodelist(pdc, fnt_get_cmap(cst, h), 1, v), 8);
}

TEST_F(Cid, NamesAreNeverPaths)
{
    // "sub/UniGB-UCS2-H" ends in the name of a CMap that the first test loads, so it shows that a
    // folder part is not just cut off. Names with a path give the same error as an unknown name.
    for (const char *name : {"../../etc/passwd", "/etc/passwd", "sub/UniGB-UCS2-H", "NoSuchCMap"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(raised([&] { fnt_load_cmap(cst, name, cmap_code2cid); }), 7106);
    }
}

TEST(CidTables, CollectionsAndNames)
{
    // Filled by the first call and read by the fnt_get_supplement calls after it, so that order
    // must stay.
    fnt_cmap_info info;
    EXPECT_EQ(fnt_get_predefined_cmap_info("UniJIS-UCS2-H", &info), cc_japanese);
    EXPECT_EQ(fnt_get_supplement(&info, 130), 2);
    EXPECT_EQ(fnt_get_supplement(&info, 140), 4);
    EXPECT_EQ(fnt_get_supplement(&info, 150), 4);
    EXPECT_EQ(fnt_get_supplement(&info, 170), 6);
    EXPECT_EQ(fnt_get_predefined_cmap_info("NoSuch", nullptr), 0);
    // The flag chooses the vertical CMap, with the ending "-V". In the next check "cp1252" comes
    // back under its own name.
    EXPECT_STREQ(fnt_codepage_to_cmapname("cp932", pdc_true), "90ms-RKSJ-V");
    EXPECT_STREQ(fnt_codepage_to_cmapname("cp1252", pdc_false), "cp1252");
    EXPECT_TRUE(fnt_is_cmap_vertical("V"));
    EXPECT_TRUE(fnt_is_cmap_vertical("EUC-V"));
    EXPECT_FALSE(fnt_is_cmap_vertical("EUC-H"));
    // Adobe-Japan1 has no supplement 9; the result is the highest CID of supplement 6.
    EXPECT_EQ(fnt_get_maxcid(cc_japanese, 9), 23057);
    EXPECT_EQ(fnt_get_maxcid(cc_korean, 1), 18154);
    EXPECT_EQ(fnt_get_charcoll("Nope"), cc_unknown);
    EXPECT_STREQ(fnt_get_unicmap_name(cc_korean, pdc_true, 150), "UniKS-UTF16-V");
    EXPECT_STREQ(fnt_get_unicmap_name(cc_korean, pdc_false, 140), "UniKS-UCS2-H");
    EXPECT_STREQ(fnt_get_ucs2cmap_name(cc_identity), nullptr);
}
