/* Documents judged by third-party readers: every PDF version with and
 * without object streams and compression, memory output, failed output
 * paths, encryption, and the begin and end options. */
#include "doc_testkit.h"

#include <cstring>
#include <tuple>

#include "p_document.h"
#include "p_page.h"
#include "pc_virtfile.h"

namespace {

// The compatibility option and the version that pdfinfo reports differ for the extension levels:
// 1.7ext3 and 1.7ext8 both carry the header 1.7 and are told apart by /ExtensionLevel.
struct VersionCase {
    const char *compatibility;
    const char *pdfinfo_version;
};

const VersionCase versions[] = {
    {"1.3", "1.3"}, {"1.4", "1.4"}, {"1.5", "1.5"}, {"1.6", "1.6"},
    {"1.7", "1.7"}, {"1.7ext3", "1.7"}, {"1.7ext8", "1.7"}, {"2.0", "2.0"},
};

// The parameters are the version, whether object streams are asked for, and the compression level.
// Eight versions, two settings and two levels give 32 runs.
class VersionMatrix
    : public ::testing::TestWithParam<std::tuple<VersionCase, bool, int>> {};

TEST_P(VersionMatrix, ReadersAcceptTheFile)
{
    const VersionCase vc = std::get<0>(GetParam());
    const bool objstm = std::get<1>(GetParam());
    const int level = std::get<2>(GetParam());
    TempDir dir;
    const std::string path = dir.file("v.pdf");

    TestDoc d;
    std::string opts = std::string("compatibility=") + vc.compatibility;
    // Comparing the strings works because the versions have one digit on each side of the dot:
    // "1.7ext3" and "2.0" sort after "1.5", "1.4" before it. A version such as "1.10" would sort
    // wrongly. Below 1.5 the objectstreams option is left out, as it would be refused with 1432,
    // so for 1.3 and 1.4 both settings produce the same kind of file.
    const bool modern = std::strcmp(vc.compatibility, "1.5") >= 0;
    if (modern) {
        opts += objstm ? " objectstreams={other}" : " objectstreams={none}";
    }
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, opts.c_str()), 1) << d.errors.last;
    // The level has to be set before the first page, because at level 0 the whole file is checked
    // for the absence of /FlateDecode.
    PDF_set_value(d.p, "compress", level);
    d.pages(3, 595, 842, "label={style=D}");
    // The zero sizes are replaced by the width and height options. Letter is 612 by 792 points, so
    // the crop box lies inside the page. This page and the three before it give the four that
    // pdfinfo must count.
    PDF_begin_page_ext(d.p, 0, 0, "width=letter.width height=letter.height cropbox={10 10 600 780}");
    PDF_end_page_ext(d.p, "");
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;

    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    EXPECT_EQ(pdfinfo_field(path, "PDF version"), vc.pdfinfo_version);
    EXPECT_EQ(pdfinfo_field(path, "Pages"), "4");

    const std::string raw = slurp(path);
    // Eight bytes cover "%PDF-" and a version of three characters.
    EXPECT_EQ(raw.compare(0, 8, std::string("%PDF-") + vc.pdfinfo_version), 0);
    const bool has_objstm = raw.find("/Type/ObjStm") != std::string::npos;
    const bool has_xrefstm = raw.find("/Type/XRef") != std::string::npos;
    // Both markers follow the same condition: objects inside an object stream can't be addressed
    // by a classic cross-reference table, so they need a cross-reference stream. With
    // objectstreams={none} even a newer version falls back to the classic table.
    EXPECT_EQ(has_objstm, modern && objstm);
    EXPECT_EQ(has_xrefstm, modern && objstm);
    EXPECT_EQ(raw.find("/FlateDecode") != std::string::npos, level > 0);
    EXPECT_EQ(raw.find("/ExtensionLevel") != std::string::npos,
              std::strstr(vc.compatibility, "ext") != nullptr);
}

INSTANTIATE_TEST_SUITE_P(AllVersions, VersionMatrix,
                         ::testing::Combine(::testing::ValuesIn(versions),
                                            ::testing::Bool(), ::testing::Values(0, 6)),
                         [](const ::testing::TestParamInfo<VersionMatrix::ParamType> &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // dot is replaced: 1.7ext3 with object streams at level 6 becomes
                             // 1_7ext3_objstm_level6.
                             std::string name = std::get<0>(info.param).compatibility;
                             for (char &c : name) {
                                 if (c == '.') c = '_';
                             }
                             return name + (std::get<1>(info.param) ? "_objstm" : "_flat") +
                                    "_level" + std::to_string(std::get<2>(info.param));
                         });

TEST(Document, DefaultsUseObjectStreamsFrom15)
{
    TempDir dir;
    for (const char *v : {"1.4", "1.5"}) {
        TestDoc d;
        std::string path = dir.file(std::string("d") + v + ".pdf");
        ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0,
                                     (std::string("compatibility=") + v).c_str()), 1);
        d.pages(1);
        PDF_end_document(d.p, "");
        std::string raw = slurp(path);
        bool modern = std::strcmp(v, "1.5") == 0;
        EXPECT_EQ(raw.find("/Type/XRef") != std::string::npos, modern) << v;
        // The line breaks around xref matter: "startxref" ends in the same letters and stands in
        // both kinds of file.
        EXPECT_EQ(raw.find("\nxref\n") != std::string::npos, !modern) << v;
        EXPECT_TRUE(qpdf_ok(path));
    }
}

TEST(Document, BufferHoldsTheWholeDocumentOnce)
{
    TestDoc d;
    // An empty file name selects output to memory, which is then fetched with PDF_get_buffer.
    ASSERT_EQ(PDF_begin_document(d.p, "", 0, ""), 1);
    d.pages(2);
    PDF_end_document(d.p, "");
    // Starting from -1 shows that the call really sets the size.
    long size = -1;
    const char *buf = PDF_get_buffer(d.p, &size);
    ASSERT_NE(buf, nullptr);
    ASSERT_GT(size, 0);
    // The bytes are copied before PDF_get_buffer is called again further down.
    std::string doc(buf, static_cast<size_t>(size));
    EXPECT_EQ(doc.compare(0, 5, "%PDF-"), 0);
    EXPECT_EQ(doc.substr(doc.size() - 6), "%%EOF\n");

    TempDir dir;
    std::string path = dir.file("mem.pdf");
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before the external tools open it.
    std::ofstream(path, std::ios::binary) << doc;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_EQ(pdfinfo_field(path, "Pages"), "2");
    EXPECT_TRUE(gs_ok(path));

    // The first call handed over everything. A second one finds nothing left and reports size 0
    // without raising an error.
    PDF_get_buffer(d.p, &size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(d.errors.count, 0) << d.errors.last;
}

TEST(Document, BufferBeforeAnyDocumentIsEmpty)
{
    TestDoc d;
    long size = -1;
    // With no document begun, the call still returns a usable pointer and size 0 instead of
    // raising an error.
    const char *buf = PDF_get_buffer(d.p, &size);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(size, 0);
    /* options that only serve rewriting are accepted with a warning */
    EXPECT_EQ(PDF_begin_document(d.p, "", 0, "inmemory tempdirname=/tmp"), 1);
    EXPECT_EQ(d.errors.count, 0);
}

TEST(Document, BufferWhileWritingGivesThePiecesInOrder)
{
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, "", 0, ""), 1);
    std::string doc;
    long size = 0;
    // Each fetch yields only what was written since the one before, so the pieces must be appended
    // in call order. Offsets in the cross-reference data have to count from the start of the whole
    // document and not from the current piece, or qpdf would reject the joined file.
    for (int i = 0; i < 3; i++) {
        d.pages(1);
        const char *b = PDF_get_buffer(d.p, &size);
        doc.append(b, static_cast<size_t>(size));
    }
    PDF_end_document(d.p, "");
    // The last fetch is needed because the end of the file, with its cross-reference data, is
    // written by PDF_end_document.
    const char *b = PDF_get_buffer(d.p, &size);
    doc.append(b, static_cast<size_t>(size));
    TempDir dir;
    std::string path = dir.file("pieces.pdf");
    std::ofstream(path, std::ios::binary) << doc;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_EQ(pdfinfo_field(path, "Pages"), "3");
}

TEST(Document, CallbackOutputIsComplete)
{
    TestDoc d;
    // Being static, the string can be used in the lambda without a capture, and only a lambda
    // without captures converts to a plain function pointer. It outlives the test, so it is
    // cleared first in case the test runs again in the same process.
    static std::string collected;
    collected.clear();
    auto proc = [](PDF *, void *data, size_t size) -> size_t {
        collected.append(static_cast<const char *>(data), size);
        // Returning the full size tells the library that all bytes were taken. The next test
        // returns 0 and gets an error.
        return size;
    };
    PDF_begin_document_callback(d.p, proc, "flush=heavy");
    d.pages(12);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    TempDir dir;
    std::string path = dir.file("cb.pdf");
    std::ofstream(path, std::ios::binary) << collected;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_EQ(pdfinfo_field(path, "Pages"), "12");
}

TEST(Document, CallbackThatRefusesDataFailsTheDocument)
{
    TestDoc d;
    auto proc = [](PDF *, void *, size_t) -> size_t { return 0; };
    // All three calls sit in one block because the test leaves open which of them first hands data
    // to the callback and raises the error.
    int err = api_raises(d.p, [&] {
        PDF_begin_document_callback(d.p, proc, "");
        d.pages(1);
        PDF_end_document(d.p, "");
    });
    EXPECT_GE(err, 1000);
    EXPECT_LT(err, 2000);
}

TEST(Document, UnwritablePathFailsWithoutLeavingAFile)
{
    TempDir dir;
    const std::string path = dir.file("missing/sub/x.pdf");
    TestDoc d;
    // By default a file that can't be created is reported by the return value -1, with the number
    // and message left in the object, and not by an exception. The range of numbers leaves open
    // which file error the system reports.
    EXPECT_EQ(PDF_begin_document(d.p, path.c_str(), 0, ""), -1);
    EXPECT_GE(d.errnum(), 1010);
    EXPECT_LT(d.errnum(), 1030);
    EXPECT_NE(std::string(PDF_get_errmsg(d.p)).find(path), std::string::npos);
    EXPECT_FALSE(file_exists(path));
    /* the object is still usable */
    std::string ok = dir.file("ok.pdf");
    EXPECT_EQ(PDF_begin_document(d.p, ok.c_str(), 0, ""), 1);
    d.pages(1);
    PDF_end_document(d.p, "");
    EXPECT_TRUE(qpdf_ok(ok));
}

TEST(Document, FailedEndRemovesThePartialFile)
{
    TempDir dir;
    const std::string path = dir.file("empty.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "flush=heavy"), 1);
    // The missing pages are noticed only here, after PDF_begin_document has already accepted the
    // path.
    int err = api_raises(d.p, [&] { PDF_end_document(d.p, ""); });
    EXPECT_EQ(err, 2106);
    EXPECT_STREQ(PDF_get_errmsg(d.p), "Generated document doesn't contain any pages");
    // The object still exists at this point, so the clean-up must be part of the failing call and
    // can't wait for the destructor.
    EXPECT_FALSE(file_exists(path));
}

/* A document over an existing PDF replaces it only when it ends well: an
 * exception half-way, or one at the end, leaves the file as it was and no
 * other file beside it. */
TEST(Document, FailingDocumentKeepsTheExistingFile)
{
    // The test needs a real PDF from the system and is skipped where the file can't be read or is
    // empty.
    const std::string original = slurp("/usr/share/doc/libtasn1-doc/libtasn1.pdf");
    if (original.empty())
        GTEST_SKIP() << "no libtasn1-doc";
    TempDir dir;
    const std::string path = dir.file("manual.pdf");
    ASSERT_TRUE(write_file(path, original));
    {
        TestDoc d;
        ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, ""), 1) << d.errors.last;
        d.pages(3);
        PDF_begin_page_ext(d.p, 595, 842, "");
        // No image was loaded, so 4711 is no valid handle and the call raises an error while a
        // page is open. The block then ends and destroys the object without PDF_end_document, and
        // only after that are the directory and the file checked.
        int err = api_raises(d.p, [&] { PDF_fit_image(d.p, 4711, 0, 0, ""); });
        EXPECT_NE(err, 0);
    }
    EXPECT_EQ(dir_entries(dir.path), std::vector<std::string>{"manual.pdf"});
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole PDF files.
    EXPECT_TRUE(slurp(path) == original);
    {
        TestDoc d;
        ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "flush=heavy"), 1);
        // This is the failure at the very end: the document has no pages, so PDF_end_document
        // itself raises the error.
        EXPECT_EQ(api_raises(d.p, [&] { PDF_end_document(d.p, ""); }), 2106);
    }
    EXPECT_EQ(dir_entries(dir.path), std::vector<std::string>{"manual.pdf"});
    EXPECT_TRUE(slurp(path) == original);
    EXPECT_TRUE(qpdf_ok(path));

    // The counterpart to the two failures: a document that ends well does replace the file. The
    // page count of 2 shows that the new content is in place, and the directory must again hold
    // nothing but manual.pdf.
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, ""), 1);
    d.pages(2);
    PDF_end_document(d.p, "");
    EXPECT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_EQ(dir_entries(dir.path), std::vector<std::string>{"manual.pdf"});
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_EQ(pdfinfo_field(path, "Pages"), "2");
    EXPECT_TRUE(gs_ok(path));
}

// The password field is the one used for reading the file back. It may be the user or the master
// password, as either one must open the document.
struct CryptCase {
    const char *compatibility;
    const char *options;
    const char *password;
};

class Encryption : public ::testing::TestWithParam<CryptCase> {};

TEST_P(Encryption, OpensWithThePassword)
{
    const CryptCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.file("enc.pdf");
    const std::string log = dir.file("enc.log");
    TestDoc d;
    // Logging has to be on before PDF_begin_document, since the passwords are part of that call's
    // option list and would otherwise have no chance to show up in the log.
    PDF_set_option(d.p, ("logging={filename={" + log + "} classes={api=3 output=3}}").c_str());
    std::string opts = std::string("compatibility=") + c.compatibility + " " + c.options;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, opts.c_str()), 1)
        << PDF_get_errnum(d.p) << " " << PDF_get_errmsg(d.p);
    d.pages(2, 595, 842, "label={prefix={secret label }}");
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    // Logging ends before the log is read back.
    PDF_set_option(d.p, "logging={disable}");

    EXPECT_TRUE(qpdf_ok(path, c.password));
    // A check with a password doesn't prove encryption, as qpdf also accepts one for a plain file.
    // Its report is therefore searched for "not encrypted".
    RunResult show = run("qpdf --show-encryption --password='" + std::string(c.password) +
                         "' '" + path + "'");
    EXPECT_EQ(show.output.find("not encrypted"), std::string::npos) << show.output;
    EXPECT_EQ(page_labels(path).empty(), false);
    EXPECT_NE(qdf_text(path, c.password).find("secret label"), std::string::npos);
    /* the label text is not in the file in plain */
    EXPECT_EQ(slurp(path).find("secret label"), std::string::npos);

    const std::string logtext = slurp(log);
    EXPECT_FALSE(logtext.empty());
    // Neither password may be logged, including the one that isn't used for reading.
    EXPECT_EQ(logtext.find("S3cr3t"), std::string::npos);
    EXPECT_EQ(logtext.find("M4st3r"), std::string::npos);
}

// The cases cover both passwords set, a master password alone, and restricted permissions. The
// 1.7ext3 case sets both but opens the file with the master password.
INSTANTIATE_TEST_SUITE_P(
    Passwords, Encryption,
    ::testing::Values(
        CryptCase{"1.4", "userpassword=S3cr3t masterpassword=M4st3r", "S3cr3t"},
        CryptCase{"1.6", "userpassword=S3cr3t masterpassword=M4st3r permissions={noprint}",
                  "S3cr3t"},
        CryptCase{"1.7", "masterpassword=M4st3r permissions={nocopy nomodify}", "M4st3r"},
        CryptCase{"1.7ext3", "userpassword=S3cr3t masterpassword=M4st3r", "M4st3r"},
        CryptCase{"2.0", "userpassword=S3cr3t masterpassword=M4st3r objectstreams={none}",
                  "S3cr3t"}));

TEST(Document, ConformanceDecidesTheVersion)
{
    TempDir dir;
    const std::string path = dir.file("a.pdf");
    TestDoc d;
    // PDF/A-1b is based on PDF 1.4 and overrules the requested 1.7. The conflict is settled
    // silently: the call succeeds and no error number is left behind.
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0,
                                 "pdfa=PDF/A-1b:2005 compatibility=1.7"), 1);
    EXPECT_EQ(d.errors.count, 0);
    EXPECT_EQ(PDF_get_errnum(d.p), 0);
    d.pages(1);
    PDF_end_document(d.p, "");
    EXPECT_EQ(slurp(path).compare(0, 8, "%PDF-1.4"), 0);
}

struct OptionError {
    const char *options;
    int errnum;
};

class BeginOptionErrors : public ::testing::TestWithParam<OptionError> {};

TEST_P(BeginOptionErrors, ReturnMinusOneWithTheMessage)
{
    TempDir dir;
    const std::string path = dir.file("err.pdf");
    TestDoc d;
    // Each option list must be refused in PDF_begin_document itself, with -1 as the result and no
    // file left at the path.
    EXPECT_EQ(PDF_begin_document(d.p, path.c_str(), 0, GetParam().options), -1);
    EXPECT_EQ(d.errnum(), GetParam().errnum) << PDF_get_errmsg(d.p);
    EXPECT_FALSE(file_exists(path));
}

// 1432 stands for an option that the chosen version doesn't support: object streams, layers and
// TwoPageLeft all need PDF 1.5. Unknown keywords give 1414 and unknown options 1400. PDF/A and
// PDF/X-3 refuse passwords with numbers of their own, permissions are refused when no password is
// given, and a group name may not occur twice.
INSTANTIATE_TEST_SUITE_P(
    Options, BeginOptionErrors,
    ::testing::Values(OptionError{"pdfx=PDF/X-4p pdfa=PDF/A-1b:2005", 3308},
                      OptionError{"compatibility=1.4 objectstreams={pages}", 1432},
                      OptionError{"objectstreams={pages bogus}", 1414},
                      OptionError{"pdfa=PDF/A-1b:2005 userpassword=x", 3300},
                      OptionError{"pdfx=PDF/X-3:2002 masterpassword=x", 2744},
                      OptionError{"permissions={noprint}", 1302},
                      OptionError{"compatibility=1.4 openmode=layers", 1432},
                      OptionError{"compatibility=1.4 pagelayout=TwoPageLeft", 1432},
                      OptionError{"groups={a b a}", 2146},
                      OptionError{"nosuchoption", 1400}));

/* Every option of PDF_begin_document is held against the version that the
 * same list settles (compatibility, or the one PDF/A or PDF/X forces), not
 * against the version that stood before the list was read: below PDF 1.4
 * the name tree of attachments, the XMP stream and the catalog's /Lang
 * are refused; at 1.4 they are written. */
TEST(Document, OptionsCheckedAgainstTheVersionTheListSettles)
{
    TempDir dir;
    const std::string attached = dir.file("att.txt"), xmp = dir.file("m.xmp");
    write_file(attached, "attached");
    write_file(xmp, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/"
                    "1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" xmlns:dc=\"http://"
                    "purl.org/dc/elements/1.1/\"><dc:format>application/pdf</dc:format>"
                    "</rdf:Description></rdf:RDF></x:xmpmeta>");
    struct Case {
        std::string options;   /* besides the version */
        const char *option;    /* the one refused below 1.4 */
        const char *written;   /* what it writes at 1.4 */
        bool pdfa;             /* allowed in PDF/A, which settles 1.4 */
    };
    const Case cases[] = {
        {"attachments={{filename={" + attached + "}}}", "attachments", "/EmbeddedFiles", false},
        {"metadata={filename={" + xmp + "}}", "metadata", "/Metadata", true},
        {"autoxmp", "autoxmp", "/Metadata", true},
        {"lang=de", "lang", "/Lang", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        {
            // One object takes both refused calls, so a failed begin must leave it ready for the
            // next.
            TestDoc d;
            const std::string o = "compatibility=1.3 " + c.options;
            EXPECT_EQ(PDF_begin_document(d.p, dir.file("13.pdf").c_str(), 0, o.c_str()), -1);
            EXPECT_EQ(d.errnum(), 1432);
            EXPECT_EQ(std::string(PDF_get_errmsg(d.p)),
                      "Option '" + std::string(c.option) + "' is not supported in PDF 1.3");
            /* PDF/X-1a:2001 settles 1.3 as well */
            const std::string x = "pdfx=PDF/X-1a:2001 " + c.options;
            EXPECT_EQ(PDF_begin_document(d.p, dir.file("x.pdf").c_str(), 0, x.c_str()), -1);
            EXPECT_EQ(d.errnum(), 1432);
        }
        // The second entry asks for 1.3, but PDF/A-1b forces 1.4. If the options were checked
        // against the requested version, they would be refused; the test expects them to be
        // accepted and the header to read 1.4.
        for (const char *version : {"compatibility=1.4", "pdfa=PDF/A-1b:2005 compatibility=1.3"}) {
            SCOPED_TRACE(version);
            // Only the PDF/A entry starts with 'p'. PDF/A-1 doesn't allow embedded files, so the
            // attachments case leaves that round out.
            if (!c.pdfa && version[0] == 'p')
                continue;
            TestDoc d;
            const std::string path = dir.file("14.pdf");
            const std::string o = std::string(version) + " " + c.options;
            ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, o.c_str()), 1) << d.errors.last;
            d.pages(1);
            PDF_end_document(d.p, "");
            ASSERT_EQ(d.errors.count, 0) << d.errors.last;
            const std::string raw = slurp(path);
            EXPECT_EQ(raw.compare(0, 8, "%PDF-1.4"), 0);
            EXPECT_NE(raw.find(c.written), std::string::npos);
            EXPECT_TRUE(qpdf_ok(path));
        }
        /* a later document of the same object is held against its own version */
        TestDoc d;
        ASSERT_EQ(PDF_begin_document(d.p, dir.file("first.pdf").c_str(), 0, "compatibility=1.3"), 1);
        d.pages(1);
        PDF_end_document(d.p, "");
        const std::string path = dir.file("second.pdf");
        // No version is given here, so the default applies again. If the 1.3 of the first document
        // still counted, the call would return -1 with 1432.
        ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, c.options.c_str()), 1) << d.errors.last;
        d.pages(1);
        PDF_end_document(d.p, "");
        EXPECT_EQ(d.errors.count, 0) << d.errors.last;
        EXPECT_NE(slurp(path).find(c.written), std::string::npos);
    }
    /* the same at the end of a PDF 1.3 document */
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, dir.file("end.pdf").c_str(), 0, "compatibility=1.3"), 1);
    d.pages(1);
    const std::string end = "attachments={{filename={" + attached + "}}}";
    // At the end of a document the version can no longer change, and PDF_end_document has no
    // return value to report a refusal, so the error is raised as an exception.
    EXPECT_EQ(api_raises(d.p, [&] { PDF_end_document(d.p, end.c_str()); }), 1432);
}

TEST(Document, ExceptionPolicyRaises)
{
    TestDoc d;
    // The same failure as for an unwritable path under the default policy, but with
    // errorpolicy=exception it is raised instead of returned as -1.
    int err = api_raises(d.p, [&] {
        PDF_begin_document(d.p, "/nonexistent/dir/x.pdf", 0, "errorpolicy=exception");
    });
    EXPECT_GE(err, 1010);
    EXPECT_LT(err, 1030);
}

TEST(Document, CatalogEntries)
{
    TempDir dir;
    const std::string path = dir.file("cat.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0,
                                 "lang=de-DE pagelayout=TwoPageRight "
                                 "viewerpreferences={hidetoolbar printpagerange={1 3 5 7} "
                                 "duplex=DuplexFlipLongEdge viewarea=crop printarea=bleed} "
                                 "search={filename=index.pdx}"),
              1)
        << d.errors.last;
    d.pages(2);
    // The options given at the end go into the same catalog as those given at the beginning.
    PDF_end_document(d.p, "openmode=none uri={http://example.com/}");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));

    const std::string raw = slurp(path);
    // Page numbers in the option start at 1, in the file at 0, so the ranges 1 to 3 and 5 to 7 are
    // written as 0 2 4 6.
    EXPECT_NE(raw.find("/PrintPageRange[0 2 4 6 ]"), std::string::npos);
    EXPECT_NE(raw.find("/HideToolbar true"), std::string::npos);
    EXPECT_NE(raw.find("/Duplex/DuplexFlipLongEdge"), std::string::npos);
    EXPECT_NE(raw.find("/PrintArea/BleedBox"), std::string::npos);
    // The crop box is the default view area, so viewarea=crop writes no entry, while
    // printarea=bleed differs from the default and is written. In the same way openmode=none
    // leaves out /PageMode.
    EXPECT_EQ(raw.find("/ViewArea"), std::string::npos);
    EXPECT_NE(raw.find("/PageLayout/TwoPageRight"), std::string::npos);
    EXPECT_EQ(raw.find("/PageMode"), std::string::npos);
    EXPECT_NE(raw.find("/Lang(de-DE)"), std::string::npos);
    EXPECT_NE(raw.find("/URI<</Base(http://example.com/)>>"), std::string::npos);
    EXPECT_NE(raw.find("/Indexes[<</Name/PDX/Index<</Type/Filespec/F(index.pdx)"),
              std::string::npos);
}

TEST(Document, SearchIndexTypeIsWrittenAsAName)
{
    TempDir dir;
    const std::string path = dir.file("search.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0,
                                 "objectstreams={none} "
                                 "search={filename=a.pdx indextype={My Index/x}}"),
              1);
    d.pages(1);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    // A space or slash can't stand in a PDF name as it is; an unescaped slash would start a new
    // name. They are written as #20 and #2F. The document has no object streams, so the text can
    // be searched in the raw bytes.
    EXPECT_NE(slurp(path).find("/Name/My#20Index#2Fx/Index"), std::string::npos);
}

TEST(Document, ViewerPreferenceErrors)
{
    // An errnum of 0 doesn't mean success here: the call must still fail, but the error number is
    // left open.
    struct Case {
        const char *options;
        int errnum;
    };
    // Duplex printing needs PDF 1.7 and layers need 1.5, so both fail one version too early. The
    // page range fails because its numbers form pairs of first and last page, and three numbers
    // leave one without a partner.
    const Case cases[] = {
        {"compatibility=1.5 viewerpreferences={duplex=Simplex}", 1432},
        {"compatibility=1.4 viewerpreferences={nonfullscreenpagemode=layers}", 1432},
        {"viewerpreferences={printpagerange={1 2 3}}", 0},
    };
    for (const Case &c : cases) {
        TestDoc d;
        int rc = PDF_begin_document(d.p, "", 0, c.options);
        if (c.errnum != 0) {
            EXPECT_EQ(rc, -1) << c.options;
            EXPECT_EQ(d.errnum(), c.errnum) << c.options << ": " << PDF_get_errmsg(d.p);
        } else {
            EXPECT_EQ(rc, -1) << c.options;
            EXPECT_NE(d.errnum(), 0) << c.options;
        }
    }
}

TEST(Document, ParametersFeedTheDocument)
{
    TempDir dir;
    const std::string path = dir.file("par.pdf");
    TestDoc d;
    int err = api_raises(d.p, [&] {
        // The version has to be set before the document begins, and it applies because the option
        // list names none. The two viewer settings come after the begin and must still reach the
        // catalog, which is written at the end.
        PDF_set_parameter(d.p, "compatibility", "1.5");
        PDF_begin_document(d.p, path.c_str(), 0, "");
        PDF_set_parameter(d.p, "openmode", "bookmarks");
        PDF_set_parameter(d.p, "hidemenubar", "true");
    });
    ASSERT_EQ(err, 0) << PDF_get_errmsg(d.p);
    d.pages(1);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    const std::string raw = slurp(path);
    EXPECT_EQ(raw.compare(0, 8, "%PDF-1.5"), 0);
    EXPECT_TRUE(qpdf_ok(path));
    const std::string qdf = qdf_text(path);
    // The search text has a space between key and value because qdf_text returns the file as
    // rewritten by qpdf; the library's own output has none.
    EXPECT_NE(qdf.find("/PageMode /UseOutlines"), std::string::npos);
    EXPECT_NE(qdf.find("/HideMenubar true"), std::string::npos);
}

TEST(Document, ScopeAfterBeginAndEnd)
{
    TestDoc d;
    // The scope follows the nesting of begin and end calls. Each end call returns to the level
    // outside, so the object finishes in the scope in which a new document can begin.
    EXPECT_STREQ(PDF_get_parameter(d.p, "scope", 0), "object");
    ASSERT_EQ(PDF_begin_document(d.p, "", 0, ""), 1);
    EXPECT_STREQ(PDF_get_parameter(d.p, "scope", 0), "document");
    PDF_begin_page_ext(d.p, 100, 100, "");
    EXPECT_STREQ(PDF_get_parameter(d.p, "scope", 0), "page");
    PDF_end_page_ext(d.p, "");
    PDF_end_document(d.p, "");
    EXPECT_STREQ(PDF_get_parameter(d.p, "scope", 0), "object");
    EXPECT_EQ(d.errors.count, 0) << d.errors.last;
}

TEST(Document, NameTreesOfThirtyTwoPerLeaf)
{
    TempDir dir;
    const std::string path = dir.file("names.pdf");
    TestDoc d;
    // Without object streams the nodes of the tree stand as plain text in the file and can be
    // counted below.
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "objectstreams={none}"), 1);
    d.pages(1);
    // The id can be asked for only after the page has been created. All names point to this one
    // page.
    long page = pdf_get_page_id(d.p, 1);
    /* inserted out of order; the tree is sorted */
    for (int i = 39; i >= 0; i--) {
        char name[16];
        // The leading zero makes the byte order equal to the numeric order; "n5" would sort after
        // "n17".
        std::snprintf(name, sizeof name, "n%02d", i);
        pdf_insert_name(d.p, name, names_dests, page);
    }
    pdf_insert_name(d.p, "n05", names_dests, page);   /* duplicate: warning only */
    EXPECT_EQ(pdf_get_id_from_nametree(d.p, names_dests, "n17"), page);
    // Each kind of name has its own tree, so a name entered as a destination isn't found among the
    // scripts, and -1 reports that.
    EXPECT_EQ(pdf_get_id_from_nametree(d.p, names_javascript, "n17"), -1);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));

    const std::string raw = slurp(path);
    EXPECT_NE(raw.find("/Names<</Dests "), std::string::npos);
    // Forty names at 32 per leaf give a full leaf from n00 to n31 and a second one with the
    // remaining eight, n32 to n39.
    EXPECT_NE(raw.find("/Limits[(n00)(n31)]"), std::string::npos);
    EXPECT_NE(raw.find("/Limits[(n32)(n39)]"), std::string::npos);
    size_t kids = raw.find("<</Kids[");
    ASSERT_NE(kids, std::string::npos);
    std::string kidlist = raw.substr(kids, raw.find(']', kids) - kids);
    int refs = 0;
    // Each reference in the list ends in " 0 R", so counting that text counts the leaves below the
    // root.
    for (size_t k = kidlist.find(" 0 R"); k != std::string::npos; k = kidlist.find(" 0 R", k + 1))
        refs++;
    EXPECT_EQ(refs, 2);
    int names = 0;
    for (size_t k = raw.find("(n"); k != std::string::npos; k = raw.find("(n", k + 1))
        names++;
    // A second entry for n05 would raise the count to 45, so this also shows that the duplicate
    // was dropped.
    EXPECT_EQ(names, 40 + 4);   /* the names and the four limits */
}

TEST(Document, CreatePvfMakesAVirtualFile)
{
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, "result.pdf", 0, "createpvf"), 1);
    d.pages(2);
    long size = 0;
    // The output goes to a virtual file and not to the caller's buffer, so asking for the buffer
    // is an error even while the document is open.
    int err = api_raises(d.p, [&] { PDF_get_buffer(d.p, &size); });
    EXPECT_EQ(err, 2177);
}

TEST(Document, CreatePvfHoldsTheDocument)
{
    TempDir dir;
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, "result.pdf", 0, "createpvf"), 1);
    d.pages(2);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_FALSE(file_exists("result.pdf"));
    // The finished document is found under its name in the virtual file system, after
    // PDF_end_document, and nothing of that name may appear on disk.
    pdc_virtfile *vf = pdc_find_pvf(d.p->core, "result.pdf", nullptr);
    ASSERT_NE(vf, nullptr);
    std::string path = dir.file("pvf.pdf");
    std::ofstream(path, std::ios::binary)
        << std::string(static_cast<const char *>(vf->data), vf->size);
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_EQ(pdfinfo_field(path, "Pages"), "2");
    EXPECT_TRUE(gs_ok(path));
}

TEST(Document, CreatePvfUnderATakenNameFailsCleanly)
{
    TestDoc d;
    // Static storage keeps the byte alive for as long as the object may refer to it.
    static const char data[] = "x";
    PDF_create_pvf(d.p, "taken.pdf", 0, data, 1, "");
    ASSERT_EQ(PDF_begin_document(d.p, "taken.pdf", 0, "createpvf"), 1);
    d.pages(1);
    // Beginning the document succeeds although the name is in use. The clash is reported only at
    // the end, when the virtual file is to be created.
    int err = api_raises(d.p, [&] { PDF_end_document(d.p, ""); });
    EXPECT_EQ(err, 1060) << PDF_get_errmsg(d.p);
}

TEST(Document, LogShowsDocumentsAndPages)
{
    TempDir dir;
    const std::string log = dir.file("doc.log");
    TestDoc d;
    PDF_set_option(d.p, ("logging={filename={" + log + "}}").c_str());
    // Both documents come from the same object, and the log must number them 1 and 2, so the
    // counter runs on from one document to the next.
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(PDF_begin_document(d.p, dir.file("l.pdf").c_str(), 0, ""), 1);
        d.pages(1);
        PDF_end_document(d.p, "");
    }
    PDF_set_option(d.p, "logging={disable}");
    const std::string text = slurp(log);
    // The lines are searched one by one, so the test proves that they are present but not their
    // order.
    for (const char *line : {"[Begin document #1]", "[Begin page #1]", "[End page #1]",
                             "[End document #1]", "[Begin document #2]", "[End document #2]",
                             "[Size of document: "})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

}  // namespace
