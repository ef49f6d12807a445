/* Type 1 programs, AFM, PFM and font-family metrics and resource files read
 * by the font readers themselves: lengths of the three portions for every
 * form against t1binary's segments, reassembled programs that t1disasm
 * reads, the Encoding scan, and the metrics readers' cases. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ft_font.h"
#include "ft_rsrc.h"
#include "ft_type1.h"
#include "pc_chartabs.h"
#include "p_intern.h"
#include "pc_encoding.h"
#include "type1_fixtures.h"
#include "../pdcore/uni_core_fixture.h"

using namespace t1test;

namespace {

// Fixture for Type 1 programs and their metrics files. There is no reader object here: programs
// are converted into a separate fnt_t1_program, and the metrics readers fill the font record f
// directly.
class Type1 : public unitest::CoreTest {
protected:
    fnt_font f;
    void SetUp() override
    {
        CoreTest::SetUp();
        fnt_register_errtab(pdc);
        // The Type 1 and metrics tests also expect numbers in the 2000 range, such as 2500 and
        // 2551, so this second table is registered at that base.
        pdc_register_errtab(pdc, 2000, pdf_errors, pdf_errors_count);
        fnt_init_font(pdc, &f);
    }
    void TearDown() override
    {
        fnt_cleanup_font(&f);
        CoreTest::TearDown();
    }

    /* converts; the error number raised, 0 on success */
    int convert(const std::string &data, fnt_t1_program *prog, const char *form = nullptr)
    {
        const pdc_byte *b = reinterpret_cast<const pdc_byte *>(data.data());
        // Without a given form the data is recognised first. A test can pass a form to run its
        // converter on bytes that recognition might turn down.
        if (form == nullptr)
            form = fnt_t1_form(b, data.size());
        if (form == nullptr)
            return -1;
        // The result is the raised error number. The -1 above stays apart from it: it means the
        // data was not recognised and nothing was converted.
        return raised([&] { fnt_t1_convert(pdc, form, b, data.size(), "t.pfx", prog); });
    }

    // Kerning is read unless the caller says no. The result is 1 on success; otherwise errnum()
    // tells why.
    int read_afm(const std::string &text, bool kern = true)
    {
        return fnt_read_afm(&f, reinterpret_cast<const pdc_byte *>(text.data()), text.size(),
                            "t.afm", kern);
    }

    int errnum() { return pdc_get_errnum(pdc); }
};

std::string program_text(const fnt_t1_program &p)
{
    // Built from pointer and length, because the encrypted portion may contain zero bytes that
    // would end a C string.
    return std::string(reinterpret_cast<const char *>(p.data), p.len);
}

/* t1disasm reads the reassembled program (written as a binary PFA) */
bool disassembles(const std::string &program, const std::string &path)
{
    // Runs an outside tool on the program. /CharStrings stands in the encrypted portion, so
    // finding it proves that the portion was cut and decrypted at the right place; cleartomark
    // proves the trailer.
    write_file(path, program);
    RunResult r = run("t1disasm '" + path + "'");
    return r.status == 0 && r.out.find("/CharStrings") != std::string::npos &&
           r.out.find("cleartomark") != std::string::npos;
}

// Ends before StartCharMetrics, so callers add their own lines. A key can be given again after it:
// the later FamilyName in the multiple-master case is the one that counts.
std::string afm_head(const std::string &name = "Test-Font")
{
    return "StartFontMetrics 4.1\nFontName " + name + "\nFamilyName Test\nWeight Bold\n"
           "ItalicAngle -12.5\nIsFixedPitch false\nFontBBox -100 -200 1000 900\n"
           "CapHeight 700\nXHeight 500\nAscender 750\nDescender -250\nStdVW 80\n";
}

}  // namespace

/* ---------------------------------------------------------------------- */
/* programs                                                                */

TEST_F(Type1, LengthsOfEveryFormMatchTheSegmentsOfT1binary)
{
    if (!have_material())
        GTEST_SKIP() << "URW fonts or t1utils missing";
    TempDir dir;
    Parts parts = urw_parts();
    // All the other forms are made from this one file, which is why their portions can be expected
    // to be equal byte for byte.
    std::string canon = dir.file("canon.pfa");
    write_file(canon, canonical_pfa(parts));
    ASSERT_EQ(run("t1ascii '" + canon + "' '" + dir.file("hex.pfa") + "'").status, 0);
    // The segment length of 8192 splits the encrypted part into several PFB segments, which the
    // converter has to join again.
    ASSERT_EQ(run("t1binary -l 8192 '" + canon + "' '" + dir.file("split.pfb") + "'").status, 0);
    ASSERT_EQ(run("python3 '" + source_dir() + "/tools/mac_font_fixture.py' '" + canon + "' '" +
                  dir.file("font.rsrc") + "'").status, 0);
    std::string hex = slurp(dir.file("hex.pfa"));
    std::string pfb = slurp(dir.file("split.pfb"));
    // The portion lengths taken from the PFB segments serve as reference for each form. The two
    // checks below make sure they are not empty, since equal zeros would prove nothing.
    Portions ref = pfb_portions(pfb);
    ASSERT_GT(ref.length1, 0u);
    ASSERT_GT(ref.length3, 0u);

    /* variants of the hex form */
    size_t eex = hex.find("eexec\n") + 6;
    std::string lower = hex;
    // Starts behind the eexec line, so the clear text with its capital letters stays as it is.
    for (size_t i = eex; i < lower.size(); i++)
        if (lower[i] >= 'A' && lower[i] <= 'F')
            lower[i] = (char) (lower[i] - 'A' + 'a');
    std::string crlf;
    for (char c : hex) {
        // Puts a CR before each LF, in the clear text and between the hex digits alike.
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }

    struct Case {
        const char *what;
        std::string data;
        const char *form;
        // Expected only for the file whose encrypted part is raw bytes; hex digits and PFB
        // segments both give false.
        bool binary;
    } cases[] = {
        {"binary PFA", canonical_pfa(parts), "PFA", true},
        {"hex PFA", hex, "PFA", false},
        {"hex PFA, lower case", lower, "PFA", false},
        {"hex PFA, CR LF", crlf, "PFA", false},
        {"PFB, binary part in 13 segments", pfb, "PFB", false},
        {"resource file, POST resources", slurp(dir.file("font.rsrc")), "LWFN", false},
    };
    std::string reference;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fnt_t1_program prog{};
        // The recognised form is checked by itself first, because convert would otherwise use a
        // wrong guess without showing it.
        ASSERT_STREQ(fnt_t1_form(reinterpret_cast<const pdc_byte *>(c.data.data()), c.data.size()),
                     c.form);
        ASSERT_EQ(convert(c.data, &prog), 0) << errmsg();
        EXPECT_EQ(prog.length1, ref.length1);
        EXPECT_EQ(prog.length2, ref.length2);
        EXPECT_EQ(prog.length3, ref.length3);
        EXPECT_EQ(prog.length1 + prog.length2 + prog.length3, prog.len);
        EXPECT_EQ(prog.binary_pfa != 0, c.binary);
        std::string text = program_text(prog);
        /* every form gives the same bytes: line ends are LF */
        if (reference.empty())
            reference = text;
        // Compared inside EXPECT_TRUE, so a failure does not print two whole font programs with
        // binary data.
        EXPECT_TRUE(text == reference);
        // The first CR of the program equals the first CR from length1 on, so the clear text has
        // none. A CR among the encrypted bytes is just data and is allowed.
        EXPECT_EQ(text.find('\r', 0), text.find('\r', prog.length1));
        EXPECT_TRUE(disassembles(text, dir.file("out.pfa")));
        // Each pass gets a program buffer of its own and releases it here, before the next case
        // starts with a zeroed record.
        fnt_t1_free_program(pdc, &prog);
    }
}

TEST_F(Type1, ShippedBinaryPfaAndAFirstEncryptedByteOfLineFeed)
{
    if (!have_material())
        GTEST_SKIP() << "URW fonts or t1utils missing";
    TempDir dir;
    Parts parts = urw_parts();

    /* as shipped: CR after eexec, zeros right after the encrypted bytes,
     * CR line ends in the trailer */
    fnt_t1_program prog{};
    std::string shipped = slurp(kUrwFont);
    ASSERT_EQ(convert(shipped, &prog), 0);
    EXPECT_EQ(prog.length1, parts.clear.size());
    EXPECT_EQ(prog.length2, parts.encrypted.size());
    // The encrypted bytes must come through unchanged; only line ends outside them are converted.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(prog.data) + prog.length1, prog.length2),
              parts.encrypted);
    std::string text = program_text(prog);
    EXPECT_EQ(text.find('\r'), text.find('\r', prog.length1));      /* none in the clear text */
    // Searches from the end of the encrypted portion, so it covers the trailer, where the shipped
    // file has CR line ends.
    EXPECT_EQ(text.find('\r', prog.length1 + prog.length2), std::string::npos);
    EXPECT_TRUE(disassembles(text, dir.file("a.pfa")));
    fnt_t1_free_program(pdc, &prog);

    /* blank lines after the eexec line end the clear text: the encrypted
     * portion starts at its first byte, which is never white space */
    std::string clear_cr = parts.clear.substr(0, parts.clear.size() - 1) + "\r";
    // The three gaps are 1, 2 and 4 bytes long, so the size alone tells them apart in a failure
    // message.
    for (const std::string &gap : {std::string("\n"), std::string("\n\n"), std::string("\n \r\n")}) {
        SCOPED_TRACE(gap.size());
        // The clear text ends in CR here instead of its last character, and the gap follows.
        // Whatever the gap, length1 must equal the original clear size: one line end stays and the
        // rest is dropped.
        std::string file = clear_cr + gap + parts.encrypted + "\n" + parts.trailer;
        ASSERT_EQ(convert(file, &prog), 0);
        EXPECT_EQ(prog.length1, parts.clear.size());
        // One more than the encrypted bytes, because the LF between them and the trailer is
        // counted into the encrypted portion.
        EXPECT_EQ(prog.length2, parts.encrypted.size() + 1);
        // The cast is needed where char is signed: a byte of 0x80 or more would otherwise be
        // negative and never equal the unsigned one.
        EXPECT_EQ(prog.data[prog.length1], (unsigned char) parts.encrypted[0]);
        EXPECT_TRUE(disassembles(program_text(prog), dir.file("b.pfa")));
        fnt_t1_free_program(pdc, &prog);
    }
}

TEST_F(Type1, DamagedProgramsAreRefusedWithTheCorruptFontError)
{
    const std::string clear = "%!PS-AdobeFont-1.0: T\n/FontName /T def\ncurrentfile eexec\n";
    const std::string zeros = std::string(64, '0') + "\ncleartomark\n";
    // Builds a PFB segment: the marker 0x80, the type, the data length in four bytes with the
    // lowest first, and the data. A length of 300 is written as 2C 01 00 00.
    auto seg = [](int type, const std::string &d) {
        std::string s = {(char) 0x80, (char) type};
        for (int i = 0; i < 4; i++)
            s += (char) ((d.size() >> (8 * i)) & 0xFF);
        return s + d;
    };
    // Left without the end marker 80 03, so that cases can add it, omit it or put something in
    // front of it.
    const std::string pfb = seg(1, clear) + seg(2, "ABCDEFGH") + seg(1, zeros);
    struct Case {
        const char *what;
        // In the case of the segment that is too long, five bytes are cut and the two-byte end
        // marker is added, so the last segment claims three bytes more than the file holds.
        std::string data;
        const char *form;
        // The expected error number, with 0 for data that must convert. Digits split 3 and 5 over
        // two lines still pair up into 0A 0B 0C 0D and are accepted.
        int error;
    } cases[] = {
        {"PFB with its end marker", pfb + "\x80\x03", "PFB", 0},
        {"PFB that ends after its trailer", pfb, "PFB", 2500},
        {"PFB segment longer than the file", pfb.substr(0, pfb.size() - 5) + "\x80\x03", "PFB", 2500},
        {"PFB segment of an unknown type", seg(1, clear) + seg(7, "x") + "\x80\x03", "PFB", 2500},
        {"PFB with binary after the trailer",
         pfb + seg(2, "AB") + "\x80\x03", "PFB", 2500},
        {"PFA without eexec", "%!PS-AdobeFont-1.0\n/FontName /T def\n", "PFA", 2500},
        {"eexec followed by blanks only", "%!PS-AdobeFont-1.0: T\ncurrentfile eexec  \n0A0B\n",
         "PFA", 2500},
        {"PFA with a bad character among hex digits", clear + "0A0B0C0D\n0E0FZZ\n" + zeros,
         "PFA", 2500},
        {"PFA hex digits in odd lines", clear + "0A0\nB0C0D\n" + zeros, "PFA", 0},
        {"PFA without encrypted bytes", clear + zeros, "PFA", 2500},
        {"resource file without end of font", "not a resource file", "LWFN", 2500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fnt_t1_program prog{};
        // The form is given by the case and not recognised, as the bytes of "not a resource file"
        // would hardly be taken for one.
        EXPECT_EQ(convert(c.data, &prog, c.form), c.error);
        if (c.error == 0) {
            // Both cases that succeed are made from the same clear text and trailer, so their
            // sizes apply to either.
            EXPECT_EQ(prog.length1, clear.size());
            EXPECT_EQ(prog.length2 > 0, true);
            EXPECT_EQ(prog.length3, zeros.size());
        }
        // Called for refused programs as well; the record was zeroed before the conversion.
        fnt_t1_free_program(pdc, &prog);
    }
}

TEST_F(Type1, EncodingArrayOfTheProgram)
{
    struct Case {
        const char *what;
        std::string text;
        // 1 when an array was read, 0 for StandardEncoding and for an array still open when eexec
        // comes.
        int result;
        // Code 300 lies outside the 256 entries and is passed over, and reading goes on, so B at
        // 66 is still found. Code 67 stays null: the loop that puts .notdef everywhere is not
        // carried out.
        std::vector<std::pair<int, const char *>> names;
    } cases[] = {
        {"standard encoding", "%!PS\n/Encoding StandardEncoding def\ncurrentfile eexec\n", 0, {}},
        {"array closed by readonly def",
         "%!PS\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
         "dup 32 /space put\ndup 65 /A put\ndup 300 /toobig put\ndup 66 /B put\nreadonly def\n",
         1, {{32, "space"}, {65, "A"}, {66, "B"}, {67, nullptr}}},
        {"eexec before the array ends", "%!PS\n/Encoding 256 array\ndup 65 /A put\neexec\n", 0, {}},
        {"dup without a name", "%!PS\n/Encoding 256 array\ndup 65 (A) put\ndef\n", 1,
         {{65, nullptr}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A separate font record, so that the borrowed text never gets into the fixture's f.
        fnt_font g;
        fnt_init_font(pdc, &g);
        g.img = (pdc_byte *) c.text.data();
        g.imglen = (pdc_sint32) c.text.size();
        EXPECT_EQ(fnt_get_type1_glyphnames(&g), c.result);
        for (const auto &[code, name] : c.names) {
            // Inside the loop, so it applies only to cases that list names; the others expect none
            // and may have no array.
            ASSERT_NE(g.codenames, nullptr);
            if (name == nullptr)
                EXPECT_EQ(g.codenames[code], nullptr);
            else
                EXPECT_STREQ(g.codenames[code], name);
        }
        // The bytes belong to c.text, so the pointer is taken out before the record is cleaned up.
        g.img = nullptr;
        g.imglen = 0;
        fnt_cleanup_font(&g);
    }
}

/* ---------------------------------------------------------------------- */
/* AFM                                                                     */

TEST_F(Type1, AfmOfTheSystemFontGivesItsGlyphsWidthsAndKerning)
{
    if (!have_material())
        GTEST_SKIP() << "URW fonts missing";
    std::string text = slurp(kUrwAfm);
    ASSERT_EQ(read_afm(text), 1) << errmsg();
    EXPECT_STREQ(f.name, "NimbusSans-Regular");
    EXPECT_STREQ(f.familyname, "Nimbus Sans");
    EXPECT_EQ(f.type, fnt_Type1);
    EXPECT_EQ(f.issymbfont, 0);
    /* every C line: its code, its width, its name */
    int glyphs = 0, kpx = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t e = text.find('\n', pos);
        std::string line = text.substr(pos, e - pos);
        // A last line without a line end moves the position to the end of the text, which ends the
        // loop.
        pos = e == std::string::npos ? text.size() : e + 1;
        if (line.rfind("KPX ", 0) == 0)
            kpx++;
        // The space after C matters: it keeps out keys such as CapHeight and Comment.
        if (line.rfind("C ", 0) != 0)
            continue;
        // Raised before use, so the first line in the file is glyph 1. Glyph 0 is the .notdef that
        // the reader adds.
        glyphs++;
        int code = 0, width = 0;
        char name[64];
        ASSERT_EQ(std::sscanf(line.c_str(), "C %d ; WX %d ; N %63s", &code, &width, name), 3);
        // Fatal, because the arrays of f are indexed with this number right after.
        ASSERT_LT(glyphs, f.numglyphs);
        EXPECT_EQ(f.widths[glyphs], width) << name;
        EXPECT_STREQ(f.glyphnames[glyphs], name);
        // Unencoded glyphs have code -1 and no entry to look up.
        if (code > 0) {
            EXPECT_EQ(f.codegids[code], glyphs) << name;
        }
    }
    EXPECT_EQ(f.numglyphs, glyphs + 1);
    EXPECT_STREQ(f.glyphnames[0], ".notdef");
    EXPECT_EQ(f.unicodes[f.codegids[65]], 0x41u);
    ASSERT_GT(kpx, 0);
    // Called before the pair lookup below. The count after it must still equal the KPX lines in
    // the file.
    fnt_prepare_kerntab(&f);
    EXPECT_EQ(f.kerningpairs, kpx);
    int A = fnt_glyphname2gid(&f, "A"), V = fnt_glyphname2gid(&f, "V");
    EXPECT_NE(fnt_gidpair2kernval(&f, A, V), 0);
}

TEST_F(Type1, AfmCases)
{
    const std::string head = afm_head();
    const std::string cm = "StartCharMetrics 2\n";
    // In the direction block, FontName Other must be skipped, because the check expects
    // "Test-Font". The code <20> is hexadecimal and means 32. The same early KPX line is an error
    // with kerning and ignored without it.
    struct Case {
        const char *what;
        std::string text;
        bool kern;
        int result;       /* 1, or the error number */
        // Names the group of checks at the end of the loop; null means that the result alone is
        // compared.
        const char *check;
    } cases[] = {
        {"first glyph line", head + cm + "C 32 ; WX 250 ; N space ; B 0 0 0 0 ;\n", true, 1, "space"},
        {"unencoded glyph without Unicode value",
         head + cm + "C -1 ; WX 333 ; N foo.bar ;\nC 65 ; WX 600 ; N A ;\n", true, 1, "pua"},
        {"IsCIDFont false", head + "IsCIDFont false\n" + cm + "C 32 ; WX 250 ; N space ;\n", true,
         1, "space"},
        {"IsCIDFont true", head + "IsCIDFont true\n", true, 2551, nullptr},
        {"composite metrics", "StartCompFontMetrics 2.0\nFontName X\n", true, 2551, nullptr},
        {"master metrics", "StartMasterFontMetrics 4.0\nFontName X\n", true, 2551, nullptr},
        {"kerning before StartKernPairs", head + cm + "C 65 ; WX 600 ; N A ;\nKPX A A -20\n", true,
         1058, nullptr},
        {"kerning before StartKernPairs, not read",
         head + cm + "C 65 ; WX 600 ; N A ;\nKPX A A -20\n", false, 1, nullptr},
        {"kerning line too short",
         head + cm + "C 65 ; WX 600 ; N A ;\nStartKernPairs 1\nKPX A A\n", true, 1058, nullptr},
        {"family of a multiple master", head + "FamilyName Test Family MM\n", true, 1, "mm"},
        {"direction block", head + "StartDirection 1\nFontName Other\nEndDirection\n" + cm +
                                "C 32 ; WX 250 ; N space ;\n", true, 1, "space"},
        {"no EndFontMetrics", head + cm + "C 32 ; WX 250 ; N space ;", true, 1, "space"},
        {"no FontName", "StartFontMetrics 4.1\nCapHeight 700\n", true, 1058, nullptr},
        {"code above 255", head + cm + "C 256 ; WX 250 ; N x ;\n", true, 1058, nullptr},
        {"glyph line before StartCharMetrics", head + "C 32 ; WX 250 ; N space ;\n", true, 1058,
         nullptr},
        {"bounding box of three numbers", head + "FontBBox 0 0 1000\n", true, 1058, nullptr},
        {"width that is no number", head + cm + "C 32 ; WX abc ; N space ;\n", true, 1058, nullptr},
        {"width beyond any field", head + cm + "C 32 ; WX 1e300 ; N space ;\n", true, 1058, nullptr},
        {"keyword without its value", head + cm + "C 32 ; WX 250 ; N\n", true, 1058, nullptr},
        {"hexadecimal code", head + cm + "CH <20> ; WX 250 ; N space ;\n", true, 1, "space"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleaned at the start of each pass and not at its end, so the continue below can't leave
        // old values behind. TearDown cleans up after the last case.
        fnt_cleanup_font(&f);
        fnt_init_font(pdc, &f);
        int r = read_afm(c.text, c.kern);
        // Folds success and failure into one value: 1 stays 1, and anything else is replaced by
        // the error number.
        EXPECT_EQ(r == 1 ? 1 : errnum(), c.result) << errmsg();
        if (r != 1 || c.check == nullptr)
            continue;
        std::string what = c.check;
        if (what == "space") {
            EXPECT_STREQ(f.name, "Test-Font");
            // The one glyph line plus .notdef.
            EXPECT_EQ(f.numglyphs, 2);
            EXPECT_EQ(f.codegids[32], 1);
            EXPECT_EQ(f.gcodes[1], 32);
            EXPECT_EQ(f.widths[1], 250);
            EXPECT_STREQ(f.glyphnames[1], "space");
            EXPECT_EQ(f.unicodes[1], 0x20u);
            EXPECT_EQ(fnt_unicode2gid(&f, 0x20), 1);
            EXPECT_EQ(f.italicAngle, -12.5);
            // Derived from "Weight Bold" in the common head, as are the italic angle and the box
            // from their lines there.
            EXPECT_EQ(f.weight, 700);
            EXPECT_EQ(f.llx, -100);
            EXPECT_EQ(f.ury, 900);
        } else if (what == "pua") {
            // 0 in the glyph-to-code table stands for no code; the glyph still gets its width and
            // a private-use value.
            EXPECT_EQ(f.gcodes[1], 0);
            EXPECT_EQ(f.widths[1], 333);
            EXPECT_GE(f.unicodes[1], 0xE000u);
            EXPECT_LE(f.unicodes[1], 0xF8FFu);
            // The encoded A is on the second line, so it is glyph 2; the unencoded line before it
            // takes up a number too.
            EXPECT_EQ(f.codegids[65], 2);
        } else if (what == "mm") {
            EXPECT_STREQ(f.familyname, "Test Family MM");
            EXPECT_EQ(f.type, fnt_MMType1);
        }
    }
}

/* The Unicode values of AFM glyph names: the glyph lists', the one value
 * of a Unicode name form (so uni021B reaches U+021B ahead of the doubly
 * mapped tcommaaccent, which keeps U+0163), and a private-use value for
 * the rest; the lookup of each value gives its glyph. */
TEST_F(Type1, AfmGlyphNamesNamedForTheirCharacters)
{
    // The three uni names without a single value are one for two characters, one for a surrogate
    // and one with only three digits. mu and uni03BC look alike but must keep different values.
    struct Glyph {
        const char *name;
        int uv;          /* -1: a private-use value */
    } glyphs[] = {
        {"tcommaaccent", 0x0163}, {"uni021B", 0x021B}, {"mu", 0x00B5}, {"uni03BC", 0x03BC},
        {"u1D400", 0x1D400},      {"uni00410042", -1}, {"uniD800", -1}, {"uni21B", -1},
        {"foo", -1},
    };
    std::string text = afm_head() + "StartCharMetrics 9\n";
    for (const Glyph &g : glyphs)
        text += std::string("C -1 ; WX 500 ; N ") + g.name + " ;\n";
    ASSERT_EQ(read_afm(text), 1) << errmsg();
    // Nine lines and .notdef, so the glyph in row i of the table is number i + 1.
    ASSERT_EQ(f.numglyphs, 10);
    fnt_prepare_unicodetab(&f);   /* as the font's preparation does */
    for (int i = 0; i < 9; i++) {
        SCOPED_TRACE(glyphs[i].name);
        const pdc_uint32 uv = f.unicodes[i + 1];
        if (glyphs[i].uv < 0) {
            EXPECT_GE(uv, 0xE000u);
            EXPECT_LE(uv, 0xF8FFu);
        } else {
            EXPECT_EQ(uv, (pdc_uint32) glyphs[i].uv);
        }
        // Holds for the private-use values too: two glyphs given the same one would fail for one
        // of them.
        EXPECT_EQ(fnt_unicode2gid(&f, uv), i + 1);
    }
}

TEST_F(Type1, AfmCountsOnlySizeTheTablesAndNoPairIsLost)
{
    /* a hostile count does not allocate for it; more pairs than announced
     * are all kept, beyond 10,000 as well */
    std::string text = afm_head() + "StartCharMetrics 2000000000\n";
    // 120 glyphs give 120 × 120 = 14,400 pairs, above 10,000, while the text announces three.
    const int nglyphs = 120;
    for (int i = 0; i < nglyphs; i++)
        text += "C -1 ; WX " + std::to_string(100 + i) + " ; N g" + std::to_string(i) + " ;\n";
    text += "EndCharMetrics\nStartKernPairs 3\n";
    int n = 0;
    // Minus binds before %, so the value runs from -1 to -500 and is never 0; a pair of value 0
    // could not be told from a missing one.
    for (int a = 0; a < nglyphs; a++)
        for (int b = 0; b < nglyphs; b++, n++)
            text += "KPX g" + std::to_string(a) + " g" + std::to_string(b) + " " +
                    std::to_string(-(a * nglyphs + b) % 500 - 1) + "\n";
    text += "EndKernPairs\n";
    ASSERT_EQ(read_afm(text), 1) << errmsg();
    EXPECT_EQ(f.numglyphs, nglyphs + 1);
    EXPECT_EQ(f.kerningpairs, n);
    fnt_prepare_kerntab(&f);
    // Preparing the table must not lose or merge pairs, as each one occurs only once in the text.
    EXPECT_EQ(f.kerningpairs, n);
    // The last glyph, g119, has number 120. Its pair with itself is number 14,399, which leaves
    // 399 after % 500 and so gives -400.
    EXPECT_EQ(fnt_gidpair2kernval(&f, nglyphs, nglyphs), -(((nglyphs - 1) * nglyphs + nglyphs - 1) % 500) - 1);
    EXPECT_EQ(f.widths[nglyphs], 100 + nglyphs - 1);

    /* a glyph count far above the lines: room bounded by the file */
    fnt_cleanup_font(&f);
    fnt_init_font(pdc, &f);
    // Taken after the font was emptied, so the difference comes from the second read alone.
    size_t before = alloc.live.size();
    ASSERT_EQ(read_afm(afm_head() + "StartCharMetrics 999999999\nC 32 ; WX 250 ; N space ;\n"), 1);
    EXPECT_LT(alloc.live.size(), before + 64);
    EXPECT_EQ(f.numglyphs, 2);
}

/* ---------------------------------------------------------------------- */
/* PFM                                                                     */

namespace {

// Returns the file's contents, or an empty string when the tool fails. Each call overwrites the
// same t.pfm, which is harmless because earlier results are already held as strings.
std::string make_pfm(const std::string &dir, const std::string &opts)
{
    std::string out = dir + "/t.pfm";
    RunResult r = run("python3 '" + source_dir() + "/tools/pfm_from_afm.py' '" + kUrwAfm +
                      "' '" + out + "' " + opts);
    return r.status == 0 ? slurp(out) : std::string();
}

}  // namespace

TEST_F(Type1, PfmCases)
{
    if (!have_material())
        GTEST_SKIP() << "URW fonts missing";
    TempDir dir;
    // Starts from an empty font for each file and gives 1 or the error number, so that good and
    // damaged files can be compared in one line.
    auto read = [&](const std::string &data, bool kern = true) {
        fnt_cleanup_font(&f);
        fnt_init_font(pdc, &f);
        int first = -1, last = -1;
        int r = fnt_read_pfm(&f, reinterpret_cast<const pdc_byte *>(data.data()), data.size(),
                             "t.pfm", kern, &first, &last);
        return r == 1 ? 1 : errnum();
    };

    /* character set 0, codes 32..255: 225 glyphs through winansi */
    std::string pfm = make_pfm(dir.path, "");
    ASSERT_FALSE(pfm.empty());
    ASSERT_EQ(read(pfm), 1) << errmsg();
    EXPECT_STREQ(f.name, "NimbusSans-Regular");
    EXPECT_STREQ(f.familyname, "Nimbus Sans");
    // Codes 32 to 255 are 224 glyphs, and .notdef makes 225.
    EXPECT_EQ(f.numglyphs, 225);
    EXPECT_EQ(f.issymbfont, 0);
    // Glyph 1 belongs to code 32, so code 65 is glyph 34.
    EXPECT_EQ(f.codegids[65], 65 - 31);
    EXPECT_EQ(f.unicodes[f.codegids[0x80]], 0x20ACu);      /* winansi: Euro */
    EXPECT_STREQ(f.glyphnames[f.codegids[65]], "A");
    EXPECT_EQ(f.widths[f.codegids[65]], 667);
    EXPECT_EQ(f.isFixedPitch, 0);
    EXPECT_GT(f.kerningpairs, 0);
    // Kept to compare with the file of fewer characters below, where pairs have to drop out.
    int kept = f.kerningpairs;

    /* symbol character set: private-use values, code 32 is U+0020 */
    ASSERT_EQ(read(make_pfm(dir.path, "--charset 2")), 1);
    EXPECT_EQ(f.issymbfont, 1);
    // The space keeps its ordinary value, while the letters of a symbol font get private-use
    // values and no names.
    EXPECT_EQ(f.unicodes[f.codegids[32]], 0x20u);
    EXPECT_GE(f.unicodes[f.codegids[65]], 0xE000u);
    EXPECT_EQ(f.glyphnames[f.codegids[65]], nullptr);

    /* a decorative family counts as symbol whatever the character set */
    ASSERT_EQ(read(make_pfm(dir.path, "--family 0x50")), 1);
    EXPECT_EQ(f.issymbfont, 1);

    /* all widths equal: fixed pitch with that default width */
    ASSERT_EQ(read(make_pfm(dir.path, "--fixed")), 1);
    EXPECT_EQ(f.isFixedPitch, 1);
    EXPECT_EQ(f.defWidth, 600);

    /* kerning pairs of value 0 are not stored; none without readkerning */
    ASSERT_EQ(read(make_pfm(dir.path, "--kern-zero")), 1);
    EXPECT_EQ(f.kerningpairs, 0);
    // The unchanged file again, so the missing pairs come from the argument and not from the data.
    ASSERT_EQ(read(pfm, false), 1);
    EXPECT_EQ(f.kerningpairs, 0);
    /* pairs whose code has no glyph: a range that leaves codes out */
    ASSERT_EQ(read(make_pfm(dir.path, "--first 65 --last 90")), 1);
    // Codes 65 to 90 are 26 glyphs, plus .notdef.
    EXPECT_EQ(f.numglyphs, 27);
    EXPECT_LT(f.kerningpairs, kept);

    /* damaged files */
    std::string cut = pfm.substr(0, 250);        /* width table beyond the end */
    EXPECT_EQ(read(cut), 2500);
    std::string noname = pfm;
    noname[199] = 'X';
    EXPECT_EQ(read(noname), 2500);
    std::string badver = pfm;
    // The version is stored low byte first, so this changes its high byte.
    badver[1] = 3;
    EXPECT_EQ(read(badver), 2500);
    // The file ends inside the fixed header.
    EXPECT_EQ(read(pfm.substr(0, 100)), 2500);
    std::string farname = pfm;
    // These are three bytes of the four-byte offset of the font name. It becomes at least
    // 0x7F7F7F, over eight million, and points past the end.
    farname[139] = farname[140] = farname[141] = (char) 0x7F;
    EXPECT_EQ(read(farname), 2500);
    std::string manypairs = pfm;                /* pair count beyond the file */
    // The low two bytes of the kerning table's offset, lowest first: 34 12 would mean 0x1234. The
    // table begins with its pair count, which the next line sets to 65535.
    size_t kt = (unsigned char) pfm[131] | (size_t) (unsigned char) pfm[132] << 8;
    manypairs[kt] = manypairs[kt + 1] = (char) 0xFF;
    // Unlike the faults above this one does not refuse the file, since the metrics can be used
    // without that count.
    EXPECT_EQ(read(manypairs), 1);
}

/* ---------------------------------------------------------------------- */
/* resource files and font-family records                                  */

TEST_F(Type1, ResourceFilesAndFontFamilyRecords)
{
    if (!have_material())
        GTEST_SKIP() << "URW fonts missing";
    TempDir dir;
    std::string tool = "python3 '" + source_dir() + "/tools/mac_font_fixture.py' '" + kUrwFont + "' ";
    // The first file has style names. The second is made without them and as AppleDouble, so the
    // same loop shows that the resource map is found inside that wrapper too.
    ASSERT_EQ(run(tool + "'" + dir.file("a.rsrc") + "' --afm '" + kUrwAfm +
                  "' --psname NimbusSans-Regular").status, 0);
    ASSERT_EQ(run(tool + "'" + dir.file("b.rsrc") + "' --afm '" + kUrwAfm +
                  "' --psname NimbusSans-Regular --no-styles --appledouble").status, 0);

    for (const char *name : {"a.rsrc", "b.rsrc"}) {
        SCOPED_TRACE(name);
        std::string data = slurp(dir.file(name));
        std::vector<fnt_rsrc> all;
        const pdc_byte *b = reinterpret_cast<const pdc_byte *>(data.data());
        ASSERT_EQ(fnt_read_rsrc_map(b, data.size(), all), 1);
        auto posts = fnt_rsrc_of_type(all, FNT_RSRC_TYPE('P', 'O', 'S', 'T'));
        auto fonds = fnt_rsrc_of_type(all, FNT_RSRC_TYPE('F', 'O', 'N', 'D'));
        // A program is spread over several POST resources, and more than three are needed to show
        // that their order is kept.
        ASSERT_GT(posts.size(), 3u);
        ASSERT_EQ(fonds.size(), 1u);
        EXPECT_STREQ(fonds[0]->name, "NimbusSans");
        EXPECT_EQ(posts[0]->id, 501);
        EXPECT_STREQ(fnt_t1_form(b, data.size()), "LWFN");

        fnt_cleanup_font(&f);
        fnt_init_font(pdc, &f);
        // The fourth argument is the style, 0 for plain here and 1 for bold below.
        ASSERT_EQ(fnt_read_fond(&f, fonds[0]->data, fonds[0]->len, 0, pdc_true), 1);
        /* widths of the table in thousandths; glyphs by the Mac character set */
        EXPECT_EQ(f.numglyphs, 224);
        EXPECT_EQ(f.widths[f.codegids[65]], 667);
        EXPECT_EQ(f.widths[f.codegids[32]], 278);
        EXPECT_EQ(f.unicodes[f.codegids[65]], 0x41u);
        EXPECT_EQ(f.ascender, 0);
        EXPECT_GT(f.kerningpairs, 0);
        // The two files differ in name and symbol flag only because the second has no style
        // information to build the PostScript name from.
        if (std::string(name) == "a.rsrc") {
            EXPECT_STREQ(f.name, "NimbusSans-Regular");     /* first string and suffix */
            EXPECT_EQ(f.issymbfont, 0);                      /* font class bit 1 */
        } else {
            EXPECT_EQ(f.name, nullptr);
            EXPECT_EQ(f.issymbfont, 1);
        }
        /* without readkerning no pairs; another style takes the plain widths */
        fnt_cleanup_font(&f);
        fnt_init_font(pdc, &f);
        ASSERT_EQ(fnt_read_fond(&f, fonds[0]->data, fonds[0]->len, 1, pdc_false), 1);
        EXPECT_EQ(f.kerningpairs, 0);
        // The weight follows the style asked for, while the width of A is still that of the plain
        // table.
        EXPECT_EQ(f.weight, 700);
        EXPECT_EQ(f.widths[f.codegids[65]], 667);

        /* every truncation of the record reads without leaving it */
        for (size_t n = 0; n < fonds[0]->len; n += 7) {
            fnt_cleanup_font(&f);
            fnt_init_font(pdc, &f);
            // The lengths tried are 0, 7, 14 and so on. Each must return 1, even an empty record,
            // so a short one yields fewer values and no error.
            EXPECT_EQ(fnt_read_fond(&f, fonds[0]->data, n, 0, pdc_true), 1);
        }
    }

    /* damaged maps give nothing */
    std::string data = slurp(dir.file("a.rsrc"));
    std::vector<fnt_rsrc> all;
    // Empty, one byte short of the 16-byte header, inside the data, and one byte short of the
    // whole file.
    for (size_t cut : {size_t(0), size_t(15), size_t(300), data.size() - 1}) {
        std::string d = data.substr(0, cut);
        EXPECT_EQ(fnt_read_rsrc_map(reinterpret_cast<const pdc_byte *>(d.data()), d.size(), all), 0);
        // The vector is shared by all cuts, so a failed read must leave no entries in it.
        EXPECT_TRUE(all.empty());
    }
    std::string bad = data;
    // Byte 4 is the highest byte of the map offset, which is stored high byte first, so the offset
    // becomes more than two billion.
    bad[4] = (char) 0x7F;                       /* map offset beyond the file */
    EXPECT_EQ(fnt_read_rsrc_map(reinterpret_cast<const pdc_byte *>(bad.data()), bad.size(), all), 0);
}
