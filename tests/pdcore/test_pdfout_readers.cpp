/* Complete documents written with the object writer, judged by third-party
 * readers: qpdf --check, pdfinfo, Ghostscript and mutool. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_readers.h"
#include "pdfout_testkit.h"

using namespace pdfouttest;

namespace {

// One row of the parameter table. The last digit of compat is an extension level on top of the
// version: 170, 173 and 178 share the header version 1.7, and a nonzero last digit makes the test
// expect /Extensions in the file.
struct ReaderCase {
    int compat;
    const char *version;       /* as pdfinfo shows it */
    bool objstm;
    int level;
};

// GoogleTest allows only letters, digits and underscores in parameter names, so the dot is
// replaced. The last digit of compat keeps 170, 173 and 178 apart: {173, "1.7", true, 6} gives
// v1_7_3_objstm_level6. Two rows with the same name would be rejected.
std::string case_name(const ReaderCase &c)
{
    std::string v = c.version;
    for (char &ch : v)
        if (ch == '.')
            ch = '_';
    return "v" + v + "_" + std::to_string(c.compat % 10) + (c.objstm ? "_objstm" : "_table") +
           "_level" + std::to_string(c.level);
}

// Object streams exist from PDF 1.5 on, so the versions below 150 are tried with a plain table
// only. That gives 8 versions times 2 levels with a table and 6 times 2 with object streams, 28
// cases in all.
std::vector<ReaderCase> reader_cases()
{
    const struct {
        int compat;
        const char *version;
    } versions[] = {{130, "1.3"}, {140, "1.4"}, {150, "1.5"}, {160, "1.6"},
                    {170, "1.7"}, {173, "1.7"}, {178, "1.7"}, {200, "2.0"}};
    std::vector<ReaderCase> cases;
    for (const auto &v : versions)
        for (bool objstm : {false, true})
            for (int level : {0, 6})
                if (!objstm || v.compat >= 150)
                    cases.push_back({v.compat, v.version, objstm, level});
    return cases;
}

/* The value of one line "Key:   value" of pdfinfo. */
std::string info_field(const std::string &text, const std::string &key)
{
    // The newline before the key ties the match to the start of a line, so a key that is the tail
    // of a longer one, or part of a value, is not found. The first line has no newline before it
    // and is compared separately.
    size_t p = text.find("\n" + key + ":");
    if (p == std::string::npos && text.compare(0, key.size() + 1, key + ":") == 0)
        p = 0;
    else if (p == std::string::npos)
        return "<missing>";
    else
        p++;
    p += key.size() + 1;
    while (p < text.size() && text[p] == ' ')
        p++;
    // On a last line without a newline e is npos; e - p is then still larger than what is left,
    // and substr stops at the end of the text.
    size_t e = text.find('\n', p);
    return text.substr(p, e - p);
}

/* mutool's diagnostics without the note on its own build */
std::string mutool_diagnostics(const std::string &err)
{
    std::string rest;
    std::istringstream in(err);
    std::string line;
    // Only a line equal to the whole note is dropped; a longer line that contains it stays. Each
    // kept line ends in a newline, even if the input's last one did not.
    while (std::getline(in, line))
        if (line != "warning: ICC support is not available")
            rest += line + "\n";
    return rest;
}

class Readers : public OutputTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(Readers, AcceptTheDocument)
{
    const ReaderCase &c = GetParam();
    std::string path = dir + "/doc.pdf";
    DocParams dp;
    dp.compat = c.compat;
    dp.objstm = c.objstm ? 255 : 0;
    dp.level = c.level;

    pdc_outctl oc;
    pdc_init_outctl(&oc);
    // The pointer leads into path's own buffer, so path must stay alive and unchanged while oc is
    // in use.
    oc.filename = path.c_str();
    ASSERT_TRUE(pdc_open_pdffile(pdc, &oc));
    DocIds ids = write_document(pdc, out, dp, oc);

    std::string pdf = slurp(path);
    // "%PDF-1.7\n" is 9 bytes. This is an assertion that stops the test because the next check
    // subtracts 7 from the size, which would wrap around on an empty file.
    ASSERT_EQ(pdf.compare(0, 9, std::string("%PDF-") + c.version + "\n"), 0) << pdf.substr(0, 20);
    // "\n%%EOF\n" is 7 bytes, so a search that starts 7 bytes before the end can match only as the
    // very end of the file.
    EXPECT_EQ(pdf.find("\n%%EOF\n", pdf.size() - 7), pdf.size() - 7);
    // These searches look at the raw bytes of the file. They see stream dictionaries, which are
    // never compressed, but nothing inside compressed data, so with object streams and level 6 the
    // dictionary that holds /Extensions has to be written outside them. The keys must also be
    // written without spaces between them.
    EXPECT_EQ(pdf.find("/Extensions") != std::string::npos, c.compat % 10 != 0);
    EXPECT_EQ(pdf.find("/Type/XRef") != std::string::npos, c.objstm);
    EXPECT_EQ(pdf.find("/Type/ObjStm") != std::string::npos, c.objstm);
    EXPECT_EQ(pdf.find("/FlateDecode") != std::string::npos, c.level > 0);

    RunResult q = run("qpdf --check '" + path + "'");
    EXPECT_EQ(q.status, 0) << q.out << q.err;
    EXPECT_NE(q.out.find("No syntax or stream encoding errors found"), std::string::npos)
        << q.out;
    EXPECT_EQ(q.out.find("WARNING"), std::string::npos) << q.out;
    EXPECT_TRUE(q.err.empty()) << q.err;

    RunResult info = run("pdfinfo '" + path + "'");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(info.err.empty()) << info.err;
    EXPECT_EQ(info_field(info.out, "PDF version"), c.version);
    EXPECT_EQ(info_field(info.out, "Title"), doc_title());
    EXPECT_EQ(info_field(info.out, "Subject"), doc_subject());
    EXPECT_EQ(info_field(info.out, "Pages"), "1");

    // The exit status of Ghostscript is not enough, as it repairs files and still returns 0; the
    // GhostscriptCheck tests below pin down what gs_ok rejects.
    EXPECT_TRUE(gs_ok(path));

    // Writes the page's text to standard output. Parentheses and backslashes are special in PDF
    // string literals, so finding them unchanged shows that the writer escaped them properly.
    RunResult mu = run("mutool draw -q -F txt -o - '" + path + "'");
    EXPECT_EQ(mu.status, 0) << mu.err;
    EXPECT_EQ(mutool_diagnostics(mu.err), "");
    EXPECT_NE(mu.out.find("Hello (world) \\ back"), std::string::npos) << mu.out;

    /* the binary string survives byte for byte */
    RunResult obj = run("qpdf --show-object=" + std::to_string(ids.info) + " '" + path + "'");
    // Builds the 512 digits 000102...ff, in lower case as qpdf prints binary strings. Two digits
    // and the terminator just fill h.
    std::string hex;
    for (int i = 0; i < 256; i++) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", i);
        hex += h;
    }
    EXPECT_NE(obj.out.find("/Bin <" + hex + ">"), std::string::npos) << obj.out;
    RunResult page = run("qpdf --show-object=" + std::to_string(ids.page) + " '" + path + "'");
    // In PDF names #20 is a space and #2f a slash; written raw, either would end the name early.
    EXPECT_NE(page.out.find("/Kestro#20Key /a#2fb#c"), std::string::npos) << page.out;
}

INSTANTIATE_TEST_SUITE_P(Versions, Readers, ::testing::ValuesIn(reader_cases()),
                         [](const ::testing::TestParamInfo<ReaderCase> &i) {
                             return case_name(i.param);
                         });

}  // namespace

namespace {

/* Encrypted documents: strings and streams of direct objects are encrypted
 * with their object keys, object streams as a whole, the cross-reference
 * stream not at all. */
struct CryptCase {
    int compat;
    bool objstm;
    const char *method;        /* a line of qpdf --show-encryption */
};

// A fixture of its own, since a GoogleTest fixture is bound to one parameter type and this one
// takes CryptCase.
class EncryptedReaders : public OutputTest, public ::testing::WithParamInterface<CryptCase> {};

TEST_P(EncryptedReaders, OpenWithThePasswords)
{
    const CryptCase &c = GetParam();
    std::string path = dir + "/crypt.pdf";
    DocParams dp;
    dp.compat = c.compat;
    dp.objstm = c.objstm ? 255 : 0;
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    oc.filename = path.c_str();
    oc.userpw = "user";
    oc.masterpw = "master";
    oc.permissions = 4 | 16;          /* noprint nocopy */
    oc.keylen = c.compat >= 173 ? 32 : 16;
    ASSERT_TRUE(pdc_open_pdffile(pdc, &oc));
    write_document(pdc, out, dp, oc);

    std::string pdf = slurp(path);
    EXPECT_EQ(pdf.find("Hello (world)"), std::string::npos);
    EXPECT_EQ(pdf.find("Kestro test"), std::string::npos);
    // The space at the end keeps the search from matching /EncryptMetadata.
    EXPECT_NE(pdf.find("/Encrypt "), std::string::npos);

    RunResult q = run("qpdf --password=user --check '" + path + "'");
    EXPECT_EQ(q.status, 0) << q.out << q.err;
    EXPECT_EQ(q.out.find("WARNING"), std::string::npos) << q.out;
    // The second password is used here, so a line found in the output also shows that the file
    // opens with the master password.
    RunResult e = run("qpdf --password=master --show-encryption '" + path + "'");
    EXPECT_NE(e.out.find(c.method), std::string::npos) << e.out;
    // The permissions above are bits to deny, while /P holds the bits granted: ~(4 | 16) is -21,
    // and with the two lowest bits cleared, as PDF requires, -24.
    EXPECT_NE(e.out.find("P = -24"), std::string::npos) << e.out;

    RunResult info = run("pdfinfo -upw user '" + path + "'");
    EXPECT_EQ(info_field(info.out, "Title"), doc_title()) << info.err;
    EXPECT_EQ(info_field(info.out, "Producer"), "Kestro test");
    // Shows that the password matters; without this, the successful calls would prove only that
    // the file opens.
    RunResult wrong = run("pdfinfo -upw nobody '" + path + "'");
    EXPECT_NE(wrong.status, 0);

    /* this Ghostscript reads no revision 5 security handler at all */
    if (c.compat < 173) {
        EXPECT_TRUE(gs_ok(path, "-sPDFPassword=user -sDEVICE=nullpage"));
    }

    RunResult mu = run("mutool draw -q -p user -F txt -o - '" + path + "'");
    EXPECT_NE(mu.out.find("Hello (world) \\ back"), std::string::npos) << mu.out << mu.err;
}

// The test names use only compat and objstm, so this pair must be unique: the two rows for 150
// become v150_table and v150_objstm. The newline in "R = 2\n" keeps the search from matching a
// longer number.
INSTANTIATE_TEST_SUITE_P(
    Versions, EncryptedReaders,
    ::testing::Values(CryptCase{130, false, "R = 2\n"}, CryptCase{140, false, "R = 3\n"},
                      CryptCase{150, false, "stream encryption method: RC4"},
                      CryptCase{150, true, "stream encryption method: RC4"},
                      CryptCase{160, false, "stream encryption method: AESv2"},
                      CryptCase{170, true, "string encryption method: AESv2"},
                      CryptCase{173, false, "stream encryption method: AESv3"},
                      CryptCase{200, true, "file encryption method: AESv3"}),
    [](const ::testing::TestParamInfo<CryptCase> &i) {
        return "v" + std::to_string(i.param.compat) + (i.param.objstm ? "_objstm" : "_table");
    });

}  // namespace

namespace {

/* A one-page file with a correct cross-reference table whose content
 * stream's /Length is off by delta bytes (Ghostscript reads short and
 * slightly long lengths silently, one beyond the end of the file not). */
std::string page_with_length(int delta)
{
    // The body is 18 bytes including its newline, so delta 0 writes /Length 18 and delta 400
    // writes 418. The further newline before endstream is not counted.
    const std::string body = "0 0 m 100 100 l S\n";
    const std::string objs[] = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R/Resources<<>>>>",
        "<</Length " + std::to_string(static_cast<int>(body.size()) + delta) + ">>stream\n" +
            body + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < 4; i++) {
        // Taken before the object is appended, so it is the position of its "N 0 obj" line; the
        // first is 9, the size of the header. Object numbers are array index plus one, and the
        // references in objs rely on that order.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The table covers objects 0 to 4: the free entry for object 0, then the four objects. Each
    // entry must be exactly 20 bytes, which is why there is a space before the newline. The 5 here
    // and in /Size must grow with the number of objects.
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<</Size 5/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

TEST(GhostscriptCheck, FailsOnAFileItRepairs)
{
    TempDir dir;
    const std::string good = dir.file("good.pdf"), bad = dir.file("bad.pdf");
    // Both files must exist before Ghostscript runs, or the expected failure on the bad one could
    // come from a missing file.
    ASSERT_TRUE(write_file(good, page_with_length(0)));
    // Some 200 bytes follow the start of the stream data, so a length of 418 reaches beyond the
    // end of the file.
    ASSERT_TRUE(write_file(bad, page_with_length(400)));
    // The good file has to pass first; otherwise a gs_ok that fails on everything would satisfy
    // the next line.
    EXPECT_TRUE(gs_ok(good));
    EXPECT_FALSE(gs_ok(bad));
    /* a quiet run hides the repair: status 0 and no output at all */
    RunResult quiet = run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage '" + bad + "'");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.output, "");
    RunResult loud = run("gs -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage '" + bad + "'");
    EXPECT_NE(gs_diagnostics(loud.output).find("The following errors were encountered"),
              std::string::npos)
        << loud.output;
}

/* Ghostscript's banner, its page progress and its notes on the machine's
 * fonts pass; every other line it prints is a complaint.  The font notes
 * differ from machine to machine: with the CID font maps of Debian's CJK
 * font packages a preinstalled CJK font loads from those fonts instead of
 * Ghostscript's own substitute. */
TEST(GhostscriptCheck, OnlyBannerProgressAndFontNotesPass)
{
    // The near misses differ from a passing line in one point: "Loading font Helvetica from /x"
    // lacks "(or substitute)", one CIDFont note has no path after "from", and "Page one" has no
    // number.
    const struct {
        const char *line;
        bool passes;
    } cases[] = {
        {"GPL Ghostscript 10.0.0 (2022-09-21)", true},
        {"Copyright (C) 2022 Artifex Software, Inc.  All rights reserved.", true},
        {"This software is supplied under the GNU AGPLv3 and comes with NO WARRANTY:", true},
        {"see the file COPYING for details.", true},
        {"Processing pages 1 through 2.", true},
        {"Page 2", true},
        {"Loading font Helvetica (or substitute) from "
         "/usr/share/ghostscript/10.00.0/Resource/Font/NimbusSans-Regular", true},
        {"Loading font DejaVuSans (or substitute) from /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
         true},
        {"Loading CIDFont HeiseiMin-W3 (or substitute) from "
         "/usr/share/fonts/truetype/fonts-japanese-mincho.ttf", true},
        {"Loading CIDFont MSung-Light (or substitute) from /usr/share/fonts/truetype/arphic/uming.ttc",
         true},
        {"Loading CIDFont STSong-Light substitute from "
         "/usr/share/ghostscript/10.00.0/Resource/CIDFSubst/DroidSansFallback.ttf", true},
        {"Querying operating system for font files...", true},
        /* a repaired file */
        {"", false},
        {"The following errors were encountered at least once while processing this file:", false},
        {"\tPDF file was repaired", false},
        {"   **** This file had errors that were repaired or ignored.", false},
        /* an error, and an unknown operator */
        {"   **** Error: stream Length incorrect.", false},
        {"\terror executing PDF token", false},
        /* a font that Ghostscript finds nowhere, and near misses of the notes */
        {"Can't find (or can't open) font file /usr/share/ghostscript/10.00.0/Resource/Font/Foo.", false},
        {"Didn't find this font on the system!", false},
        {"Substituting font Helvetica for Foo.", false},
        {" **** A font missing from the input PDF has been substituted with a different font.", false},
        {"Loading nameless font from /usr/share/ghostscript/10.00.0/Resource/Font/NimbusSans-Regular",
         false},
        {"Loading font Helvetica from /x", false},
        {"Loading CIDFont HeiseiMin-W3 (or substitute) from ", false},
        {"Page one", false},
    };
    // The lines are also collected, so that the last check can show that complaints keep their
    // order among passing lines.
    std::string output, complaints;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = std::string(c.line) + "\n";
        EXPECT_EQ(gs_diagnostics(line), c.passes ? "" : line);
        // The expected text ends in a plain newline here too, so gs_diagnostics has to drop the
        // carriage return.
        EXPECT_EQ(gs_diagnostics(std::string(c.line) + "\r\n"), c.passes ? "" : line);
        output += line;
        if (!c.passes)
            complaints += line;
    }
    EXPECT_EQ(gs_diagnostics(output), complaints);
}

/* The readers, the library and the plug-ins see no font but those of the
 * test font packages: ctest gives each test a font configuration that
 * lists them only, whatever other fonts the machine has. */
TEST(TestFonts, FontconfigListsOnlyTheTestFontPackages)
{
    const char *config = std::getenv("FONTCONFIG_FILE");
    if (config == nullptr)
        GTEST_SKIP() << "run outside ctest: the machine's own font configuration";
    std::istringstream packages(slurp(KESTRO_SOURCE_DIR "/tests/support/font_packages"));
    std::string line, names;
    // Each name gets a space in front, so the list can follow "dpkg-query -L" directly. If no
    // package is named, owned holds no font and every font listed below fails.
    while (std::getline(packages, line))
        if (!line.empty() && line[0] != '#')
            names += " " + line;
    std::set<std::string> owned;
    std::istringstream files(run("dpkg-query -L" + names).out);
    while (std::getline(files, line))
        owned.insert(line);
    const RunResult listed = run("fc-list : file");
    ASSERT_EQ(listed.status, 0) << listed.output;
    std::istringstream fonts(listed.out);
    size_t count = 0;
    while (std::getline(fonts, line)) {
        // fc-list prints a colon after the path; cutting at the last one leaves a path that itself
        // contains a colon whole.
        const std::string file = line.substr(0, line.rfind(':'));
        EXPECT_EQ(owned.count(file), 1u) << file << " is no test font (" << config << ")";
        count++;
    }
    // With no fonts listed, the loop above would check nothing and the test would pass.
    EXPECT_GT(count, 0u);
    // fc-match answers with its closest font even if the family is missing, so the exact path is
    // compared. The format has no newline, hence none is expected.
    EXPECT_EQ(run("fc-match -f '%{file}' 'DejaVu Sans'").out,
              "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}

}  // namespace
