// plughost on files a user must not lose: saves that fail part way (through
// a preloaded library that makes writes, syncs or closes fail), files that
// qpdf repairs or whose pages it cannot read, encrypted files, and files
// that are no PDF.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <cairo.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "pdf_readers.h"
#include "support.hpp"

using hosttest::JValue;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::vector<JValue> events;
  std::string out, err;   // standard output and error as printed
  int status = -1;

  std::vector<JValue> of(const std::string& kind, int line = -1) const {
    std::vector<JValue> r;
    for (auto& e : events)
      if (e["event"].str() == kind && (line < 0 || e["line"].num() == line)) r.push_back(e);
    return r;
  }
  bool hasAlert(const std::string& text) const {
    for (auto& a : of("alert"))
      if (a["text"].str() == text) return true;
    return false;
  }
  // The text of the error events of script lines (not of the plug-ins' start).
  std::string errors() const {
    std::string t;
    for (auto& e : of("error"))
      if (e["line"].num() > 0) t += e["text"].str() + "\n";
    return t;
  }
};

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The files of a folder, without the script and error output of a run.
std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  names.erase("script.txt");
  names.erase("stderr.txt");
  return names;
}

bool qpdfCheck(const std::string& path, const std::string& password = "") {
  int status = -1;
  std::string pw = password.empty() ? "" : " --password=" + password;
  hosttest::runCommand(std::string(QPDF_PROGRAM) + pw + " --check '" + path + "' >/dev/null 2>&1", status);
  return status == 0;
}

// A PDF file from its objects (numbered from 1) with a cross-reference
// table whose offsets are off by shift bytes (0: a sound file).
void writeRawPdf(const std::string& path, const std::vector<std::string>& objects, int shift = 0) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off + static_cast<size_t>(shift));
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(path, std::ios::binary) << pdf;
}

const char* const kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const char* const kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>";
const char* const kContent = "<< /Length 8 >>\nstream\n0 0 m S\n\nendstream";

class FilesTest : public ::testing::Test {
 protected:
  hosttest::TempDir dir;

  // Runs the script in the temporary folder; env holds shell assignments
  // for plughost.
  Outcome run(const std::string& script, const std::string& env = "") {
    std::string path = dir.file("script.txt");
    std::ofstream(path) << script;
    std::string errPath = dir.file("stderr.txt");
    std::string cmd = "cd '" + dir.path() + "' && " + env + " " + PLUGHOST_PATH + " --plugins " HOST_TEST_PLUGINS " " +
                      path + " 2>" + errPath;
    Outcome r;
    r.out = hosttest::runCommand(cmd, r.status);
    r.err = readFile(errPath);
    r.events = hosttest::parseLines(r.out);
    return r;
  }
  // Shell assignments that preload the failure library for files matching
  // pattern (sanitized builds allow a library before their runtime).
  static std::string failing(const std::string& pattern, const std::string& call, long after) {
    return std::string("LD_PRELOAD=") + WRITE_FAILURE_SHIM +
           " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" KESTRO_FAIL_PATH='" + pattern +
           "' KESTRO_FAIL_CALL=" + call + " KESTRO_FAIL_AFTER=" + std::to_string(after);
  }
  std::string pdf(const std::string& name, int pages = 2) {
    std::string p = dir.file(name);
    hosttest::writePdf(p, std::vector<hosttest::PageSpec>(static_cast<size_t>(pages)));
    return p;
  }
};

// ---- Failed saves ---------------------------------------------------------------

TEST_F(FilesTest, FailedSavesKeepTheOriginalAndTheDocumentModified) {
  struct Case {
    const char* name;
    const char* call;
    long after;         // bytes written before writes fail
    const char* saveAs;  // "" saves in place; else a file name in the folder
    bool targetExists;
  };
  const Case cases[] = {
      {"first write", "write", 0, "", false},
      {"partial write", "write", 100, "", false},
      {"sync", "fsync", 0, "", false},
      {"close", "close", 0, "", false},
      {"save as over another file", "write", 100, "other.pdf", true},
      {"save as a new file", "fsync", 0, "new.pdf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = dir.file(std::string("full-") + c.call + "-" + std::to_string(c.after) + c.saveAs);
    fs::create_directory(folder);
    std::string in = folder + "/in.pdf";
    hosttest::writePdf(in, std::vector<hosttest::PageSpec>(2));
    std::string target = *c.saveAs ? folder + "/" + c.saveAs : in;
    if (c.targetExists) hosttest::writePdf(target, {hosttest::PageSpec{}});
    const std::string inBytes = readFile(in), targetBytes = readFile(target);
    const std::set<std::string> before = filesIn(folder);
    std::string ok = dir.file(std::string("ok-") + c.call + std::to_string(c.after) + c.saveAs + ".pdf");

    Outcome r = run("open " + in + "\nsave " + (*c.saveAs ? target : "") + "\ndump documents\nsave " + ok + "\n",
                    failing(folder + "/.kestro-save-*", c.call, c.after));

    // Reported: the did-save notification hears the error, plughost an
    // error event, and it ends with status 2 after running every line.
    EXPECT_EQ(r.status, 2) << r.err;
    ASSERT_EQ(r.of("error", 2).size(), 1u) << r.out;
    EXPECT_NE(r.of("error", 2)[0]["text"].str().find("cannot save"), std::string::npos);
    EXPECT_TRUE(r.hasAlert("alpha: did save 104"));
    auto didSave = r.of("dispatch", 2);
    ASSERT_FALSE(didSave.empty());
    EXPECT_EQ(didSave.back()["name"].str(), "PDDocDidSave");
    EXPECT_EQ(didSave.back()["error"].num(), 104);
    EXPECT_TRUE(r.of("document", 2).empty());   // no "save"

    // Nothing on disk changed; the temporary file is gone.
    EXPECT_EQ(readFile(in), inBytes);
    EXPECT_EQ(readFile(target), targetBytes);
    EXPECT_EQ(filesIn(folder), before);

    // The document is still the original file, modified, and can be saved
    // elsewhere with what the plug-in wrote.
    auto dumped = r.of("document", 3);
    ASSERT_EQ(dumped.size(), 1u);
    EXPECT_EQ(dumped[0]["path"].str(), in);
    EXPECT_TRUE(dumped[0]["modified"].b);
    ASSERT_EQ(r.of("document", 4).size(), 1u) << r.errors();
    EXPECT_EQ(r.of("document", 4)[0]["change"].str(), "save");
    EXPECT_TRUE(qpdfCheck(ok));
    QPDF q;
    q.processFile(ok.c_str());
    EXPECT_EQ(QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle().getKey("/TestMark").getStringValue(),
              "alpha");
  }
}

TEST_F(FilesTest, SavingInPlaceKeepsModeAndOwner) {
  std::string in = pdf("in.pdf");
  ASSERT_EQ(::chmod(in.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(in.c_str(), 1234, 2345), 0);
  }
  std::string fresh = dir.file("fresh.pdf");
  Outcome r = run("open " + in + "\nsave\nsave " + fresh + "\n");
  ASSERT_EQ(r.status, 0) << r.errors();

  struct stat st;
  ASSERT_EQ(::stat(in.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
  }
  // A new file gets the usual mode, not that of a private temporary file.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"in.pdf", "fresh.pdf"}));
  EXPECT_TRUE(qpdfCheck(in));
}

// A real full disk: a small file system that holds the document but not a
// second copy of it (only where the tests may mount one).
TEST_F(FilesTest, FullDiskKeepsTheOriginal) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  std::string mnt = dir.file("small");
  fs::create_directory(mnt);
  int status = -1;
  hosttest::runCommand("mount -t tmpfs -o size=64k tmpfs '" + mnt + "' 2>/dev/null", status);
  if (status != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  struct Unmount {
    std::string path;
    ~Unmount() {
      int s = -1;
      hosttest::runCommand("umount '" + path + "'", s);
    }
  } unmount{mnt};

  // An image of 40 KB that does not compress.
  std::string noise(40000, '\0');
  unsigned x = 12345;
  for (char& b : noise) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 24);
  }
  std::string in = mnt + "/in.pdf";
  writeRawPdf(in, {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                   " /Resources << /XObject << /Im 5 0 R >> >> >>",
                   "<< /Length 29 >>\nstream\nq 200 0 0 200 0 0 cm /Im Do Q\nendstream",
                   "<< /Type /XObject /Subtype /Image /Width 200 /Height 200 /ColorSpace /DeviceGray"
                   " /BitsPerComponent 8 /Length 40000 >>\nstream\n" + noise + "\nendstream"});
  ASSERT_GT(fs::file_size(in), 33000u);
  const std::string bytes = readFile(in);
  Outcome r = run("open " + in + "\nsave\ndump documents\n");
  EXPECT_EQ(r.status, 2);
  ASSERT_EQ(r.of("error", 2).size(), 1u) << r.out;
  EXPECT_NE(r.of("error", 2)[0]["text"].str().find("No space left on device"), std::string::npos);
  EXPECT_EQ(readFile(in), bytes);
  EXPECT_EQ(filesIn(mnt), (std::set<std::string>{"in.pdf"}));
  ASSERT_EQ(r.of("document", 3).size(), 1u);
  EXPECT_TRUE(r.of("document", 3)[0]["modified"].b);
}

// ---- Damaged files ----------------------------------------------------------------


TEST_F(FilesTest, RepairsAreReportedAndTheRepairedFileSaves) {
  std::string in = dir.file("shifted.pdf");
  writeRawPdf(in, {kCatalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", kPage, kContent}, 7);
  std::string out = dir.file("out.pdf");
  Outcome r = run("open " + in + "\nsave " + out + "\n");
  ASSERT_EQ(r.status, 0) << r.errors();
  auto warnings = r.of("warning", 1);
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings[0]["document"].num(), 0);
  EXPECT_EQ(warnings[0]["path"].str(), in);
  EXPECT_NE(warnings[0]["text"].str().find("damaged"), std::string::npos);
  EXPECT_TRUE(qpdfCheck(out));
}

// Streams of no data, as they stand or once decoded, are written plainly
// (a Flate stream of no data is a cut one to readers); the others keep
// their data, compressed.
TEST_F(FilesTest, EmptyStreamsAreSavedReadably) {
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents ";
  const std::string in = dir.file("empty.pdf");
  writeRawPdf(in, {
                      kCatalog,
                      "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 9 0 R] /Count 4 >>",
                      page + "4 0 R >>",
                      "<< /Length 0 >>\nstream\n\nendstream",
                      page + "6 0 R >>",
                      "<< /Length 1 /Filter /ASCIIHexDecode >>\nstream\n>\nendstream",
                      page + "8 0 R >>",
                      "<< /Length 12 /Filter [/ASCII85Decode /FlateDecode] >>\nstream\nGanj9!!!!\"~>\nendstream",
                      page + "[10 0 R 11 0 R] >>",
                      "<< /Length 0 /Filter /FlateDecode >>\nstream\n\nendstream",   // cut already
                      "<< /Length 17 >>\nstream\n0 0 m 100 100 l S\nendstream",
                  });
  // Saved twice: the second time from what the first left in memory.
  const std::string out = dir.file("out.pdf"), again = dir.file("again.pdf");
  Outcome r = run("open " + in + "\nsave " + out + "\nsave " + again + "\n");
  ASSERT_EQ(r.status, 0) << r.errors();
  for (const std::string& saved : {out, again}) {
    EXPECT_TRUE(qpdfCheck(saved)) << saved;
    EXPECT_TRUE(mutool_ok(saved));
    EXPECT_TRUE(gs_ok(saved));
    QPDF q;
    q.processFile(saved.c_str());
    std::vector<std::string> contents;
    for (QPDFPageObjectHelper& p : QPDFPageDocumentHelper(q).getAllPages()) {
      std::vector<QPDFObjectHandle> streams = p.getPageContents();
      for (QPDFObjectHandle& c : streams) {
        const bool filtered = c.getDict().hasKey("/Filter");
        const size_t raw = c.getRawStreamData()->getSize();
        EXPECT_TRUE(raw > 0 || !filtered) << saved << ": a filtered stream of no data";
        contents.push_back(filtered ? "filtered " + std::string(reinterpret_cast<const char*>(
                                                                     c.getStreamData()->getBuffer()),
                                                                 c.getStreamData()->getSize())
                                    : "plain " + std::to_string(raw));
      }
    }
    EXPECT_EQ(contents, (std::vector<std::string>{"plain 0", "plain 0", "plain 0", "plain 0",
                                                  "filtered 0 0 m 100 100 l S"}))
        << saved;
  }
}

TEST_F(FilesTest, DocumentsWithPagesThatCannotBeReadAreNotSaved) {
  struct Case {
    const char* name;
    const char* secondKid;   // what the page tree's second entry is
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"missing object", "9 0 R", {}},
      {"no dictionary", "5 0 R", {"42"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir.file(std::string("damaged-") + c.secondKid[0] + ".pdf");
    std::vector<std::string> objs = {kCatalog, std::string("<< /Type /Pages /Kids [3 0 R ") + c.secondKid +
                                                   "] /Count 2 >>",
                                     kPage, kContent};
    objs.insert(objs.end(), c.extra.begin(), c.extra.end());
    writeRawPdf(in, objs);
    const std::string bytes = readFile(in);
    const std::set<std::string> before = filesIn(dir.path());
    Outcome r = run("open " + in + "\npage 1\nsave\nsave copy.pdf\n");

    // Opened and shown, with the page named in a warning.
    ASSERT_EQ(r.of("document", 1).size(), 1u) << r.errors();
    bool named = false;
    for (auto& w : r.of("warning", 1))
      if (w.has("page") && w["page"].num() == 1) named = true;
    EXPECT_TRUE(named) << r.out;
    // Neither saving in place nor saving as is even tried.
    EXPECT_EQ(r.status, 2);
    ASSERT_EQ(r.of("error", 3).size(), 1u);
    EXPECT_NE(r.of("error", 3)[0]["text"].str().find("page 1 could not be read"), std::string::npos);
    ASSERT_EQ(r.of("error", 4).size(), 1u);
    EXPECT_TRUE(r.of("dispatch", 3).empty());
    EXPECT_FALSE(r.hasAlert("alpha: will save"));
    EXPECT_EQ(readFile(in), bytes);
    EXPECT_EQ(filesIn(dir.path()), before);
  }
}

TEST_F(FilesTest, SoundFilesCauseNoWarnings) {
  std::string in = pdf("in.pdf");
  Outcome r = run("open " + in + "\npage 1\nzoom 2\ndump blocks\nsave\nsave out.pdf\nscreenshot shot.png\n");
  ASSERT_EQ(r.status, 0) << r.errors();
  EXPECT_TRUE(r.of("warning").empty()) << r.out;
}

// ---- Archival documents ------------------------------------------------------------

// Every "endstream" of the file follows an end of line.
bool endOfLineBeforeEveryEndstream(const std::string& pdf) {
  for (size_t at = pdf.find("endstream"); at != std::string::npos; at = pdf.find("endstream", at + 1))
    if (at == 0 || (pdf[at - 1] != '\n' && pdf[at - 1] != '\r')) return false;
  return true;
}

// Ghostscript's PDF/A-1b letter, and its variants: with object streams,
// and with object streams and its metadata claiming PDF/A-2 under a prefix
// of its own. A document that claims PDF/A is saved as the standard asks
// (an end of line before each endstream; for part 1 neither object nor
// cross-reference streams), and its PDF/A-1b form passes PDFBox Preflight.
TEST_F(FilesTest, DocumentsClaimingPdfAAreSavedAsTheStandardAsks) {
  const std::string letter = std::string(KESTRO_TEST_DATA) + "/producers/gs-pdfa1b.pdf";
  const std::string streams = dir.file("streams.pdf"), part2 = dir.file("part2.pdf");
  int status = -1;
  hosttest::runCommand(std::string(QPDF_PROGRAM) + " --object-streams=generate '" + letter + "' '" + streams + "'",
                       status);
  ASSERT_EQ(status, 0);
  {
    QPDF q;
    q.processFile(streams.c_str());
    QPDFObjectHandle meta = q.getRoot().getKey("/Metadata");
    const std::shared_ptr<Buffer> data = meta.getStreamData(qpdf_dl_generalized);
    std::string xmp(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    const std::string claim = "xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part='1' pdfaid:conformance='B'/>";
    const size_t at = xmp.find(claim);
    ASSERT_NE(at, std::string::npos) << xmp;
    xmp.replace(at, claim.size(),
                "xmlns:id='http://www.aiim.org/pdfa/ns/id/'><id:part>2</id:part>"
                "<id:conformance>B</id:conformance></rdf:Description>");
    meta.replaceStreamData(xmp, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    QPDFWriter w(q, part2.c_str());
    w.setObjectStreamMode(qpdf_o_generate);
    w.write();
  }
  const struct {
    const char* name;
    std::string source;
    bool part1;
  } cases[] = {
      {"letter", letter, true},
      {"streams", streams, true},
      {"part2", part2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.file(std::string(c.name) + "-saved.pdf");
    Outcome r = run("open " + c.source + "\nsave " + out + "\n");
    ASSERT_EQ(r.status, 0) << r.errors();
    EXPECT_TRUE(qpdfCheck(out));
    const std::string saved = readFile(out);
    EXPECT_TRUE(endOfLineBeforeEveryEndstream(saved));
    QPDF q;
    q.processFile(out.c_str());
    const std::map<QPDFObjGen, QPDFXRefEntry> xref = q.getXRefTable();
    const bool compressed = std::any_of(xref.begin(), xref.end(), [](const auto& e) { return e.second.getType() == 2; });
    if (c.part1) {
      EXPECT_FALSE(compressed);
      EXPECT_EQ(saved.find("/XRef"), std::string::npos);
      EXPECT_TRUE(preflight_ok(out));
    } else {
      EXPECT_TRUE(compressed);   // PDF/A-2 allows them: kept as they were
    }
  }
}

// ---- Encrypted files --------------------------------------------------------------------

TEST_F(FilesTest, EncryptedFilesOpenWithTheUserOrTheMasterPassword) {
  const std::string user = "Quill-7u", master = "Harbor-9m";
  std::string plain = pdf("plain.pdf");
  struct Encryption {
    const char* name;
    const char* args;
  };
  const Encryption encryptions[] = {{"aes256", "256 --modify=none"}, {"rc4-128", "128 --use-aes=n --modify=none"}};
  for (const Encryption& e : encryptions) {
    SCOPED_TRACE(e.name);
    std::string enc = dir.file(std::string(e.name) + ".pdf");
    int status = -1;
    hosttest::runCommand(std::string(QPDF_PROGRAM) + " --allow-weak-crypto --encrypt " + user + " " + master + " " +
                             e.args + " -- " + plain + " " + enc + " 2>&1",
                         status);
    ASSERT_EQ(status, 0);

    struct Case {
      std::string script;
      bool opens;
      const char* message;   // part of the error when it does not open
    };
    const Case cases[] = {
        {"password " + user + "\nopen " + enc + "\nsave saved-user.pdf\n", true, ""},
        {"password " + master + "\nopen " + enc + "\nsave saved-master.pdf\n", true, ""},
        {"password \"" + user + "x\"\nopen " + enc + "\n", false, "the password is wrong"},
        {"open " + enc + "\n", false, "needs a password"},
        // A password serves one open only.
        {"password " + user + "\nopen " + enc + "\nopen " + enc + "\n", false, "needs a password"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.script);
      fs::remove(dir.file("saved-user.pdf"));
      fs::remove(dir.file("saved-master.pdf"));
      Outcome r = run(c.script);
      EXPECT_EQ(r.status, c.opens ? 0 : 2) << r.errors();
      if (c.opens) {
        EXPECT_EQ(r.of("document", 2).size(), 1u);
        // The saved copy is encrypted as before: the user password opens it.
        std::string saved = dir.file(c.script.find(master) != std::string::npos ? "saved-master.pdf" : "saved-user.pdf");
        EXPECT_TRUE(qpdfCheck(saved, user));
        hosttest::runCommand(std::string(QPDF_PROGRAM) + " --requires-password " + saved, status);
        EXPECT_EQ(status, 0);   // 0: a password is required
      } else {
        EXPECT_NE(r.errors().find(c.message), std::string::npos) << r.errors();
      }
      // Neither password ever appears in what plughost prints.
      for (const std::string& word : {user, master}) {
        EXPECT_EQ(r.out.find(word), std::string::npos);
        EXPECT_EQ(r.err.find(word), std::string::npos);
      }
    }
  }
}

TEST_F(FilesTest, FilesThatAreNoPdfSaySo) {
  // A picture written by cairo, a text file, an empty file; and a PDF that
  // no repair can read, which keeps qpdf's words.
  const std::string png = dir.file("picture.png");
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
  ASSERT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  const std::string text = dir.file("notes.txt");
  std::ofstream(text) << "Shopping list\n- bread\n";
  const std::string empty = dir.file("empty.pdf");
  std::ofstream{empty};
  const std::string broken = dir.file("broken.pdf");
  std::ofstream(broken) << "%PDF-1.7\nnothing of a PDF follows\n";
  struct Case {
    std::string path, message;
  };
  const Case cases[] = {
      {png, "'" + png + "' does not appear to be a PDF file"},
      {text, "'" + text + "' does not appear to be a PDF file"},
      {empty, "PDF file '" + empty + "' is empty"},
      {broken, "unable to find trailer dictionary while recovering damaged file"},
  };
  for (const Case& c : cases) {
    Outcome r = run("open " + c.path + "\n");
    EXPECT_EQ(r.status, 2) << c.path;
    ASSERT_EQ(r.of("error", 1).size(), 1u) << c.path;
    const std::string error = r.of("error", 1)[0]["text"].str();
    EXPECT_EQ(error.rfind("cannot open " + c.path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST_F(FilesTest, PasswordMistakesAreScriptErrorsThatDoNotShowTheWord) {
  Outcome r = run("password Quill-7u extra\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.of("error", 1).size(), 1u);
  EXPECT_EQ(r.out.find("Quill"), std::string::npos);
  EXPECT_EQ(r.err.find("Quill"), std::string::npos);
}

}  // namespace
