/* Object queries through the public functions on real documents (from
 * Debian packages, Ghostscript, ReportLab and qpdf's variants of them),
 * judged by qpdf, pdfinfo, pdffonts and pdfimages; the answers given
 * without a document; Blocks saved by the block plug-in. */
#include <csetjmp>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "jov_testkit.h"
#include "kestro.h"
#include "text_pattern.h"

using namespace jovtest;

namespace {

// The tests depend on this layout: three pages, the second turned by 90 degrees, the third with a
// crop box of 280 by 260 points, and "person" as the first field. Reordering the drawing calls or
// the fields changes what ModesThroughTheApi and BlocksSavedByThePlugin expect.
const char *reportlab_script = R"PY(
import sys
from reportlab.pdfgen import canvas
c = canvas.Canvas(sys.argv[1], pagesize=(300, 400))
c.bookmarkPage('p1')
c.addOutlineEntry('First page', 'p1', level=0)
c.drawString(50, 350, "First page (text)")
c.setFont('Courier', 10)
c.drawString(50, 300, "Courier")
c.acroForm.textfield(name='person', x=40, y=200, width=120, height=20)
c.acroForm.checkbox(name='agree', x=40, y=160)
c.acroForm.radio(name='choice', value='a', x=40, y=120, selected=True)
c.acroForm.radio(name='choice', value='b', x=80, y=120)
c.showPage()
c.bookmarkPage('p2')
c.addOutlineEntry('Rotated', 'p2', level=1)
c.setPageRotation(90)
c.drawString(50, 300, "Rotated page")
c.showPage()
c.bookmarkPage('p3')
c.addOutlineEntry('Cropped', 'p3', level=0)
c.setCropBox((10, 20, 290, 280))
c.drawString(60, 200, "Cropped page")
c.showPage()
c.save()
)PY";

/* the outline and the fields as qpdf's JSON has them, one per line */
const char *json_script = R"PY(
import json, sys
d = json.load(open(sys.argv[1]))
pages = {p["object"]: n + 1 for n, p in enumerate(d.get("pages", []))}
def page(o):
    # qpdf leaves a destination dictionary's /D unresolved
    n = o.get("destpageposfrom1")
    dest = o.get("dest")
    if n is None and isinstance(dest, dict) and isinstance(dest.get("/D"), list):
        n = pages.get(dest["/D"][0])
    return n
def walk(items, level):
    for o in items:
        print("B\t%d\t%s\t%s" % (level, page(o), o.get("title")))
        walk(o.get("kids", []), level + 1)
walk(d.get("outlines", []), 0)
for f in d.get("acroform", {}).get("fields", []):
    print("F\t%s" % f.get("fullname"))
)PY";

// Builds the documents at the first call and hands out the same object by reference afterwards, so
// the tests of one process share one directory. A test must write its results under new names and
// leave the listed documents as they are.
Corpus &corpus()
{
    static Corpus c;
    // An empty directory name marks a corpus that has not been built yet.
    if (c.dir.empty()) {
        const std::string weak = "--allow-weak-crypto";
        // Each entry gives a name suffix, the qpdf options and, for encrypted variants, the
        // password to open with; the rc128 one is later found as "rl-rc128". That password is the
        // master one, while "u" is the user password that ModesThroughTheApi opens with. qpdf
        // wants its weak-crypto switch for the RC4 and 128-bit AES variants, but not for 256-bit
        // AES.
        make_corpus(c, "qormdocs", reportlab_script, {
            {"objstm", "--object-streams=generate"},
            {"lin", "--linearize"},
            {"rc40", weak + " --encrypt u master 40 --print=n --modify=n --", "master"},
            {"rc128", weak + " --encrypt u master 128 --use-aes=n --extract=n --", "master"},
            {"aes128", weak + " --encrypt u master 128 --use-aes=y --print=low "
                              "--modify=none --annotate=n --", "master"},
            {"aes256", "--encrypt u master 256 --accessibility=n --assemble=n --form=n --",
             "master"},
        });
        // Registered after the static object is constructed, so at exit the handler runs before
        // that object's destructor and can still read dir. The lambda needs no capture because it
        // asks corpus() again.
        std::atexit([] { (void) std::system(("rm -rf '" + corpus().dir + "'").c_str()); });
    }
    return c;
}

// A newline at the end adds no empty last element, and empty text gives an empty vector. Empty
// lines in between are kept, which matters to callers that skip a fixed number of header lines.
std::vector<std::string> lines_of(const std::string &s)
{
    std::vector<std::string> v;
    std::istringstream in(s);
    std::string l;
    while (std::getline(in, l))
        v.push_back(l);
    return v;
}

// Finds a key only at the start of a line, by searching for the newline before it; the caller
// therefore puts a newline in front of the text so that the first line can match too. From
// "\nPages:   3\n" the key "Pages:" gives "3". A missing key and a blank value both give an empty
// string.
std::string field(const std::string &text, const std::string &key)
{
    size_t at = text.find("\n" + key);
    if (at == std::string::npos)
        return "";
    // Skips the newline as well as the key.
    at += key.size() + 1;
    // On a last line without a newline, end is npos and substr simply takes the rest of the text.
    size_t end = text.find('\n', at);
    std::string v = text.substr(at, end - at);
    size_t b = v.find_first_not_of(' ');
    return b == std::string::npos ? "" : v.substr(b);
}

/* The library object; every call in a try frame. */
class QormDocuments : public ::testing::Test {
protected:
    PDF *p = nullptr;
    // Negative while no document is open; num(), str() and stream() query this handle, so a test
    // has to store the result of open() here first.
    int doc = -1;
    // Error number of the latest attempt(), 0 if it went through; the next attempt() overwrites
    // it, and the helpers below go through attempt() too.
    int errnum = 0;

    void SetUp() override
    {
        p = PDF_new();
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override { PDF_delete(p); }

    // Runs f inside a try frame and turns a raised error into false plus errnum, so a test can go
    // on after a refusal. Results leave f through variables captured by reference, which keep
    // their initial values if the call raises before assigning them.
    template <class F>
    bool attempt(F f)
    {
        // Changed after the try frame has been set up and read after it is left; with a jump based
        // on setjmp, a local that is not volatile would have an indeterminate value there.
        volatile bool ok = true;
        PDF_TRY(p) {
            f();
        }
        PDF_CATCH(p) {
            ok = false;
        }
        errnum = ok ? 0 : PDF_get_errnum(p);
        return ok;
    }
    // Returns the handle without storing it in doc. The result is negative if the library returns
    // a negative handle and also if it raises, so callers test for both at once.
    int open(const std::string &file, const std::string &optlist = "")
    {
        int h = -1;
        attempt([&] { h = PDF_open_jov_document(p, file.c_str(), 0, optlist.c_str()); });
        return h;
    }
    // May be called with nothing open. The handle is forgotten even if closing raises, so it
    // cannot be closed twice.
    void close()
    {
        if (doc >= 0)
            attempt([&] { PDF_close_jov_document(p, doc); });
        doc = -1;
    }
    // The path is passed as an argument of "%s", so a percent sign in it is not taken as a format.
    // After a failure the result is NAN, which compares unequal to every number, so an EXPECT_EQ
    // on it fails as well.
    double num(const std::string &path)
    {
        double v = NAN;
        bool ok = attempt([&] { v = PDF_qorm_get_number(p, doc, "%s", path.c_str()); });
        EXPECT_TRUE(ok) << path << ": " << PDF_get_errmsg(p);
        return v;
    }
    // Copies the answer into a string within the frame, so no test holds on to the library's
    // pointer; a failed query adds a test failure and gives an empty string.
    std::string str(const std::string &path)
    {
        std::string v;
        bool ok = attempt([&] { v = PDF_qorm_get_string(p, doc, "%s", path.c_str()); });
        EXPECT_TRUE(ok) << path << ": " << PDF_get_errmsg(p);
        return v;
    }
    // Takes the bytes by length, not up to a zero byte, since stream data may contain zeros. A
    // negative length counts as empty.
    std::string stream(const std::string &path, const char *optlist = "")
    {
        std::string v;
        bool ok = attempt([&] {
            int len = -1;
            const unsigned char *b = PDF_qorm_get_stream(p, doc, &len, optlist, "%s", path.c_str());
            v.assign(reinterpret_cast<const char *>(b), (size_t) std::max(len, 0));
        });
        EXPECT_TRUE(ok) << path << ": " << PDF_get_errmsg(p);
        return v;
    }
};

/* pdffonts' type names as the font module describes them */
std::string pdffonts_type(const std::string &t)
{
    // Several pdffonts types fall together here: the four marked "(OT)" all become "OpenType". An
    // unknown type comes back with a question mark in front, so the comparison fails and shows the
    // name that lacks an entry.
    static const std::map<std::string, std::string> m = {
        {"Type 1", "Type 1"},           {"Type 1C", "Type 1 CFF"},
        {"Type 3", "Type 3"},           {"TrueType", "TrueType"},
        {"CID Type 0", "Type 1 (CID)"}, {"CID Type 0C", "Type 1 CFF (CID)"},
        {"CID TrueType", "TrueType (CID)"}, {"Type 1C (OT)", "OpenType"},
        {"TrueType (OT)", "OpenType"},  {"CID Type 0C (OT)", "OpenType"},
        {"CID TrueType (OT)", "OpenType"}};
    auto it = m.find(t);
    return it != m.end() ? it->second : "?" + t;
}

}  // namespace

/* Every document of the corpus: page count, version, linearization,
 * tagging, producer, page sizes, the root object, encryption, fonts,
 * images, fields, bookmarks and page contents agree with the tools. */
TEST_F(QormDocuments, AgreeWithTheTools)
{
    for (const char *t : {"qpdf", "pdfinfo", "pdffonts", "pdfimages"})
        if (!have_tool(t))
            GTEST_SKIP() << t << " missing";
    Corpus &c = corpus();
    // Without a minimum, a corpus that came out nearly empty would pass the loop with hardly
    // anything compared.
    ASSERT_GE(c.files.size(), 10u);
    std::string js = c.dir + "/listing.py";
    write_file(js, json_script);
    // Counts of what was really compared; the checks after the loop fail if a whole kind of object
    // never turned up.
    int fonts_seen = 0, images_seen = 0, fields_seen = 0, bookmarks_seen = 0, rotated = 0;
    for (auto &d : c.files) {
        SCOPED_TRACE(d.first);
        const std::string &file = d.second;
        // Asks count() first because operator[] would add an empty entry for a document without a
        // password.
        std::string pw = c.passwords.count(d.first) ? c.passwords[d.first] : "";
        doc = open(file, pw.empty() ? "" : "password=" + pw);
        ASSERT_GE(doc, 0) << PDF_get_errmsg(p);
        // The same password in the two spellings of the tools: qpdf takes one option for either
        // password, the poppler tools take the owner password with -opw.
        std::string qpw = pw.empty() ? "" : " --password=" + pw;
        std::string ppw = pw.empty() ? "" : " -opw " + pw;

        int npages = std::atoi(run("qpdf" + qpw + " --show-npages '" + file + "'").out.c_str());
        EXPECT_EQ(num("length:pages"), npages);

        // The newline in front lets field() find a key on the first line.
        std::string info = "\n" + run("pdfinfo" + ppw + " '" + file + "'").out;
        double v = std::atof(field(info, "PDF version:").c_str());
        // "1.7" has to become 17; rounding absorbs the small error that the decimal fraction may
        // leave after the multiplication.
        EXPECT_EQ(num("pdfversion"), std::lround(v * 10));
        EXPECT_EQ(str("linearized"), field(info, "Optimized:") == "yes" ? "true" : "false");
        EXPECT_EQ(str("tagged"), field(info, "Tagged:") == "yes" ? "true" : "false");
        std::string producer = field(info, "Producer:");
        if (!producer.empty()) {
            EXPECT_EQ(str("/Info/Producer"), producer);
        }

        // With a page range, pdfinfo prints a size and a rotation line for each page instead of a
        // single size. Only the first four pages are compared.
        std::string sizes = run("pdfinfo" + ppw + " -f 1 -l " + std::to_string(npages) + " '" +
                                file + "'").out;
        for (int n = 1; n <= npages && n <= 4; n++) {
            char key[64];
            // pdfinfo pads the page number to four places, as in "Page    1 size:", so the key
            // must be built the same way.
            std::snprintf(key, sizeof key, "Page %4d size:", n);
            size_t at = sizes.find(key);
            ASSERT_NE(at, std::string::npos);
            double w = 0, h = 0;
            std::sscanf(sizes.c_str() + at + std::strlen(key), "%lf x %lf", &w, &h);
            std::snprintf(key, sizeof key, "Page %4d rot:", n);
            int rot = std::atoi(sizes.c_str() + sizes.find(key) + std::strlen(key));
            // pdfinfo gives the size before rotation, the query gives it as displayed. The
            // script's second page is 300 x 400 with a rotation of 90, so a width of 400 and a
            // height of 300 are expected.
            if (rot == 90 || rot == 270) {
                std::swap(w, h);
                rotated++;
            }
            EXPECT_NEAR(PDF_qorm_get_number(p, doc, "pages[%d]/width", n - 1), w, 0.01) << n;
            EXPECT_NEAR(PDF_qorm_get_number(p, doc, "pages[%d]/height", n - 1), h, 0.01) << n;
            EXPECT_EQ(PDF_qorm_get_number(p, doc, "pages[%d]/Rotate", n - 1), rot) << n;
        }

        TextMatch m;
        std::string trailer = run("qpdf" + qpw + " --show-object=trailer '" + file + "'").out;
        ASSERT_TRUE(text_search(trailer, "/Root (\\d+) 0 R", &m));
        EXPECT_EQ(num("objectid:/Root"), std::stoi(m[1]));

        std::string enc = run("qpdf" + qpw + " --show-encryption '" + file + "'").out;
        if (enc.find("File is not encrypted") != std::string::npos) {
            EXPECT_EQ(num("encrypt/algorithm"), 0);
            EXPECT_EQ(str("encrypt/description"), "No encryption");
        } else {
            // Skips the four characters of "R = " to reach the revision number.
            int r = std::atoi(enc.c_str() + enc.find("R = ") + 4);
            bool aes = enc.find("AESv2") != std::string::npos;
            // Revision 4 stands for RC4 as well as AES, so the method name AESv2 has to decide
            // there; for the other revisions the number alone is enough.
            const char *desc = r == 2   ? "40-bit RC4 (Acrobat 2-4)"
                               : r == 3 ? "128-bit RC4 (Acrobat 5)"
                               : r == 4 ? (aes ? "128-bit AES (Acrobat 7)" : "128-bit RC4 (Acrobat 6)")
                                        : "256-bit AES (Acrobat 9)";
            EXPECT_EQ(str("encrypt/description"), desc);
            EXPECT_EQ(num("encrypt/length"), r == 2 ? 40 : r <= 4 ? 128 : 256);
            EXPECT_EQ(str("encrypt/user"), "true");
            EXPECT_EQ(str("encrypt/master"), "true");
            // The query's keys say what is forbidden, qpdf's lines say what is allowed, so the
            // expected value is the opposite. The trailing blank in each label puts the answer
            // directly behind it.
            struct Perm {
                const char *key, *qpdf;
            } perms[] = {{"noaccessible", "extract for accessibility: "},
                         {"nocopy", "extract for any purpose: "},
                         {"noprint", "print low resolution: "},
                         {"nohiresprint", "print high resolution: "},
                         {"noassemble", "modify document assembly: "},
                         {"noforms", "modify forms: "},
                         {"noannots", "modify annotations: "},
                         {"nomodify", "modify other: "}};
            for (const Perm &pm : perms) {
                /* revision 2 has no bits of their own for these */
                if (r == 2 && (pm.key == std::string("noaccessible") ||
                               pm.key == std::string("nohiresprint") ||
                               pm.key == std::string("noassemble") ||
                               pm.key == std::string("noforms")))
                    continue;
                size_t at = enc.find(pm.qpdf);
                ASSERT_NE(at, std::string::npos) << pm.qpdf;
                // Compares exactly seven characters after the label: "not allowed" starts with
                // "not all" and so does not match.
                bool allowed = enc.compare(at + std::strlen(pm.qpdf), 7, "allowed") == 0;
                EXPECT_EQ(str(std::string("encrypt/") + pm.key), allowed ? "false" : "true")
                    << pm.key;
            }
        }

        /* fonts: each one the tool lists, by object, with name, type and
         * embedding; the files list only fonts they use */
        std::vector<std::string> rows = lines_of(run("pdffonts" + ppw + " '" + file + "'").out);
        // Object number to index in fonts[]. The two listings may differ in order, so rows are
        // joined by object number and not by position.
        std::map<int, int> by_object;
        int nfonts = (int) num("length:fonts");
        for (int i = 0; i < nfonts; i++)
            by_object[(int) PDF_qorm_get_number(p, doc, "qormid:fonts[%d]", i)] = i;
        std::set<int> listed;
        // The first two rows are the column titles and the line of dashes.
        for (size_t r = 2; r < rows.size(); r++) {
            TextMatch fm;
            // The groups are name, type, encoding, embedded, subset, unicode and object number.
            // The type may contain blanks, as in "CID TrueType", hence the lazy second group.
            ASSERT_TRUE(text_match(rows[r],
                                   "(\\S+) +(.+?) +(\\S+) +(yes|no) +(yes|no) +(yes|no) +(\\d+) +0", &fm))
                << rows[r];
            int obj = std::stoi(fm[7]);
            bool forms = d.first.compare(0, 2, "rl") == 0;
            // The order of the two tests matters: a form font that the library does not list is
            // left out before it can enter listed, and a font already seen is compared only once.
            if ((forms && !by_object.count(obj)) || !listed.insert(obj).second)
                continue;   /* a font of form field appearances */
            ASSERT_TRUE(by_object.count(obj)) << rows[r];
            int i = by_object[obj];
            EXPECT_EQ(PDF_qorm_get_string(p, doc, "fonts[%d]/fullname", i), fm.str(1));
            EXPECT_EQ(PDF_qorm_get_string(p, doc, "fonts[%d]/type", i), pdffonts_type(fm[2]));
            EXPECT_EQ(PDF_qorm_get_string(p, doc, "fonts[%d]/embedded", i),
                      fm[4] == "yes" ? std::string("true") : std::string("false"));
            fonts_seen++;
        }
        if (d.first.compare(0, 2, "rl") != 0) {   /* no form appearances */
            EXPECT_EQ(nfonts, (int) listed.size());
        }

        /* images per page and by object */
        int nimages = (int) num("length:images");
        // Object number to index in images[], joined in the same way as the fonts.
        std::map<int, int> img_by_object;
        for (int i = 0; i < nimages; i++)
            img_by_object[(int) PDF_qorm_get_number(p, doc, "qormid:images[%d]", i)] = i;
        std::map<int, std::set<int>> per_page;
        for (const std::string &l : lines_of(run("pdfimages" + ppw + " -list '" + file + "'").out)) {
            int page, num_, w, h, comp, bpc, obj;
            char type[32], color[32], encname[32], interp[8];
            // Only a row with all eleven columns counts. The header lines fail at the first
            // number, and an inline image fails at the last one because it has no object number.
            // Rows of another type, such as soft masks, are dropped by name.
            if (std::sscanf(l.c_str(), "%d %d %31s %d %d %31s %d %d %31s %7s %d", &page, &num_,
                            type, &w, &h, color, &comp, &bpc, encname, interp, &obj) != 11 ||
                std::strcmp(type, "image") != 0)
                continue;
            ASSERT_TRUE(img_by_object.count(obj)) << l;
            int i = img_by_object[obj];
            // A set, because an image drawn twice on a page gives two rows but is one entry in the
            // query's list for that page.
            per_page[page].insert(obj);
            EXPECT_EQ(PDF_qorm_get_number(p, doc, "images[%d]/Width", i), w);
            EXPECT_EQ(PDF_qorm_get_number(p, doc, "images[%d]/Height", i), h);
            EXPECT_EQ(PDF_qorm_get_number(p, doc, "images[%d]/bpc", i), bpc);
            if (std::strcmp(encname, "jpeg") == 0) {
                EXPECT_EQ(PDF_qorm_get_string(p, doc, "images[%d]/filterinfo/name", i),
                          std::string("DCTDecode"));
            }
            images_seen++;
        }
        // Only pages with at least one listed image are compared; pdfimages counts pages from 1,
        // the query from 0.
        for (auto &pp : per_page)
            EXPECT_EQ(PDF_qorm_get_number(p, doc, "length:pages[%d]/images", pp.first - 1),
                      (double) pp.second.size());

        /* outline and fields in qpdf's JSON */
        std::string jf = c.dir + "/" + d.first + ".json";
        std::vector<std::string> want_bm;
        std::multiset<std::string> want_fields;
        // The pages key is needed too: the script uses it to turn the page object of a destination
        // into a page number.
        write_file(jf, run("qpdf" + qpw + " --json --json-key=outlines --json-key=acroform "
                           "--json-key=pages '" + file + "'").out);
        for (const std::string &l : lines_of(run("/usr/bin/python3 " + js + " '" + jf + "'").out)) {
            if (l.compare(0, 2, "B\t") == 0)
                want_bm.push_back(l.substr(2));
            else if (l.compare(0, 2, "F\t") == 0)
                want_fields.insert(l.substr(2));
        }
        // Has to hold before the loop, which takes its indexes from the wanted list.
        ASSERT_EQ(num("length:bookmarks"), (double) want_bm.size());
        for (size_t i = 0; i < want_bm.size(); i++) {
            // A negative page means no destination, which Python prints as "None". The script's
            // second entry becomes level 1, page 2 and the title "Rotated", joined by tabs, in
            // both listings.
            int dp = (int) PDF_qorm_get_number(p, doc, "bookmarks[%d]/destpage", (int) i);
            std::string got = std::to_string((int) PDF_qorm_get_number(p, doc, "bookmarks[%d]/level",
                                                                       (int) i)) +
                              "\t" + (dp < 0 ? "None" : std::to_string(dp)) + "\t" +
                              PDF_qorm_get_string(p, doc, "bookmarks[%d]/Title", (int) i);
            EXPECT_EQ(got, want_bm[i]) << i;
            bookmarks_seen++;
        }
        // A multiset ignores the order but keeps repeats: the two buttons of "choice" must be
        // there twice on both sides.
        std::multiset<std::string> got_fields;
        int nfields = (int) num("length:fields");
        for (int i = 0; i < nfields; i++) {
            std::string fn = PDF_qorm_get_string(p, doc, "fields[%d]/fullname", i);
            // A widget record is recognised by digits after the last hash sign: "choice#1" is
            // counted under "choice", while a name with other characters behind the hash stays
            // whole.
            size_t hash = fn.rfind('#');
            bool widget = hash != std::string::npos &&
                          fn.find_first_not_of("0123456789", hash + 1) == std::string::npos;
            /* qpdf lists a terminal field per widget: a field with widget
             * records stands for them */
            if (widget || PDF_qorm_get_number(p, doc, "length:fields[%d]/Kids", i) == 0)
                got_fields.insert(widget ? fn.substr(0, hash) : fn);
            fields_seen++;
        }
        EXPECT_EQ(got_fields, want_fields);

        /* page contents of a page with one content stream */
        for (int n = 0; n < npages && n < 3; n++) {
            if (PDF_qorm_get_number(p, doc, "type:pages[%d]/Contents", n) != 7)
                continue;
            int obj = (int) PDF_qorm_get_number(p, doc, "objectid:pages[%d]/Contents", n);
            // qpdf is asked for the decoded data, since the query's contents are compared in
            // decoded form.
            std::string want = run("qpdf" + qpw + " --show-object=" + std::to_string(obj) +
                                   " --filtered-stream-data '" + file + "'").out;
            char path[32];
            std::snprintf(path, sizeof path, "pages[%d]/contents", n);
            // Compared as a boolean so that a mismatch does not print two whole content streams.
            EXPECT_TRUE(stream(path) == want) << n;
        }
        // Closes before the next round, which overwrites doc.
        close();
    }
    EXPECT_GT(fonts_seen, 10);
    EXPECT_GT(images_seen, 0);
    EXPECT_GT(fields_seen, 0);
    EXPECT_GT(bookmarks_seen, 0);
    EXPECT_GT(rotated, 0);
}

/* The answers that need no document, and errors through the wrappers. */
TEST_F(QormDocuments, WithoutADocument)
{
    // These paths are answered for an invalid handle, for a handle that was never opened and,
    // further down, even for a null object. The "%s" forms check that the format arguments are
    // expanded here as well.
    EXPECT_EQ(PDF_qorm_get_number(p, -1, "major"), 8);
    EXPECT_EQ(PDF_qorm_get_number(p, -1, "minor"), 0);
    EXPECT_EQ(PDF_qorm_get_number(p, -1, "%s", "revision"), 6);
    EXPECT_EQ(PDF_qorm_get_number(nullptr, 0, "revision"), 6);
    EXPECT_STREQ(PDF_qorm_get_string(p, 7, "version"), KESTRO_VERSION_STRING_CMAKE);
    EXPECT_STREQ(PDF_qorm_get_string(p, 7, "%s", "version"), KESTRO_VERSION_STRING_CMAKE);
    /* any other path needs an open document */
    EXPECT_FALSE(attempt([&] { PDF_qorm_get_number(p, 3, "length:pages"); }));
    EXPECT_NE(errnum, 0);
    /* after an error the object answers with empty bytes */
    int len = 7;
    // Both variables start with values other than the expected ones, so a call that left them
    // untouched would be noticed.
    const unsigned char *b = nullptr;
    // Runs on the object that has just raised an error. What attempt() returns is not checked;
    // only the length and the buffer matter.
    attempt([&] { b = PDF_qorm_get_stream(p, 3, &len, "", "pages[0]/contents"); });
    EXPECT_EQ(len, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 0);
}

/* Modes through the library's open options, and the restricted mode's
 * rules that apply to calls through the API. */
TEST_F(QormDocuments, ModesThroughTheApi)
{
    if (!have_tool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    Corpus &c = corpus();
    // Must come before the lookup, because operator[] would add an empty path for a missing name.
    ASSERT_TRUE(c.files.count("rl-rc128"));
    const std::string &file = c.files["rl-rc128"];   /* copying not permitted */
    /* a raised error leaves the object for deletion only: a fresh one
     * for each refusal */
    auto fresh = [&] {
        // The old handle belongs to the deleted object, so doc is reset along with it. TearDown
        // deletes whichever object is current at the end.
        PDF_delete(p);
        p = PDF_new();
        doc = -1;
    };
    // "u" is only the user password, and that is not enough for full mode.
    EXPECT_LT(open(file, "requiredmode=full password=u"), 0);
    EXPECT_NE(PDF_get_errnum(p), 0);
    fresh();
    doc = open(file, "requiredmode=restricted password=u");
    ASSERT_GE(doc, 0) << PDF_get_errmsg(p);
    EXPECT_EQ(str("qormmodename"), "restricted");
    EXPECT_EQ(num("length:pages"), 3);
    EXPECT_EQ(str("pages[0]/label"), "1");
    EXPECT_EQ(str("fonts[0]/name"), "Helvetica");
    EXPECT_EQ(str("fields[0]/fullname"), "person");
    EXPECT_EQ(stream("pages[2]/contents").empty(), false);
    // Restricted mode still answers the page, font and field queries above but refuses a string
    // object read by its raw path. The error uses up the object, so the next refusal needs a fresh
    // one.
    EXPECT_FALSE(attempt([&] { PDF_qorm_get_string(p, doc, "/Info/Producer"); }));
    EXPECT_EQ(errnum, 4522);
    EXPECT_STREQ(PDF_get_errmsg(p),
                 "Can't retrieve string object '/Info/Producer' in restricted mode");
    fresh();
    doc = open(file, "requiredmode=restricted password=u");
    ASSERT_GE(doc, 0) << PDF_get_errmsg(p);
    // The stream of a page is refused by its object path, although contents was granted above
    // through the pages[] path.
    EXPECT_FALSE(attempt([&] {
        int len;
        PDF_qorm_get_stream(p, doc, &len, "", "%s", "/Root/Pages/Kids[0]/Contents");
    }));
    EXPECT_EQ(errnum, 4524);
    fresh();
    // Minimum mode opens the document even with a wrong password, but then answers little more
    // than the mode and the encryption details; the page count is refused.
    doc = open(file, "requiredmode=minimum password=wrong");
    ASSERT_GE(doc, 0) << PDF_get_errmsg(p);
    EXPECT_EQ(str("qormmodename"), "minimum");
    EXPECT_EQ(str("encrypt/nocopy"), "true");
    EXPECT_FALSE(attempt([&] { PDF_qorm_get_number(p, doc, "length:pages"); }));
    EXPECT_EQ(errnum, 4520);
    fresh();
    EXPECT_LT(open(file, "requiredmode=restricted password=wrong"), 0);
    // Read from the object and not from errnum, which stays 0 if the open call returns a negative
    // handle without raising.
    EXPECT_EQ(PDF_get_errnum(p), 4536);
}

/* Blocks that the block plug-in saved, drawn through the host stand-in on
 * an upright and on a rotated page: the query lists them with their stored
 * rectangles, and gives rect in page coordinates. */
TEST_F(QormDocuments, BlocksSavedByThePlugin)
{
    const std::string bin = KESTRO_BINARY_DIR;
    const std::string host = bin + "/platform/plughost", module = bin + "/plugins/Calvetta.so";
    if (access(host.c_str(), X_OK) != 0 || access(module.c_str(), R_OK) != 0 ||
        !have_tool("xvfb-run"))
        GTEST_SKIP() << "plughost, the plug-in or xvfb-run missing";
    Corpus &c = corpus();
    ASSERT_TRUE(c.files.count("rl"));
    std::string dir = c.dir + "/blocks", plugins = dir + "/plugins", out = dir + "/out.pdf";
    ASSERT_EQ(std::system(("mkdir -p '" + plugins + "' && ln -sf '" + module + "' '" + plugins +
                           "/'").c_str()), 0);
    // One block is drawn on the upright first page and two on page 1, counted from 0, which is the
    // rotated one. Saving to out.pdf leaves the shared corpus document unchanged.
    write_file(dir + "/script.txt", "open " + c.files["rl"] +
                                        "\ntool Calvetta\ndrag 40 50 140 120\n"
                                        "page 1\ntool Calvetta\ndrag 60 70 200 110\n"
                                        "drag 20 200 80 260\nsave " + out + "\ndump blocks\n");
    // The dialog options let the host answer the plug-in's property dialog by itself, since nobody
    // is there to close it; xvfb-run supplies the display.
    RunResult r = run("LSAN_OPTIONS=suppressions=" KESTRO_SOURCE_DIR
                      "/tests/block_plugin/lsan_third_party.supp:print_suppressions=0 "
                      "xvfb-run -a '" + host + "' --plugins '" + plugins +
                      "' --dialogdefault CMainPropertyDlg ok --dialogdefault-set CMainPropertyDlg "
                      "CloseOnApply true '" + dir + "/script.txt'");
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(run("qpdf --check '" + out + "'").status, 0);

    /* the blocks as the host reads them from the saved page objects */
    struct Saved {
        // Counted from 0, so it can be used directly as the index in pages[].
        int page;
        std::string name;
        double rect[4];
    };
    std::vector<Saved> saved;
    // Relies on each block being reported on one line with page, name and rect in this order.
    TextPattern re("\"event\":\"block\".*\"page\":(\\d+).*\"name\":\"([^\"]*)\".*"
                   "\"rect\":\\[([-0-9.e]+),([-0-9.e]+),([-0-9.e]+),([-0-9.e]+)\\]");
    for (const std::string &l : lines_of(r.out)) {
        TextMatch m;
        if (!re.search(l, &m))
            continue;
        saved.push_back({std::stoi(m[1]), m[2], {std::stod(m[3]), std::stod(m[4]),
                                                 std::stod(m[5]), std::stod(m[6])}});
    }
    // One for each drag in the script.
    ASSERT_EQ(saved.size(), 3u) << r.out;

    doc = open(out);
    ASSERT_GE(doc, 0) << PDF_get_errmsg(p);
    EXPECT_EQ(num("length:pages[0]/blocks"), 1);
    EXPECT_EQ(num("length:pages[1]/blocks"), 2);
    EXPECT_EQ(num("pages[1]/Rotate"), 90);
    for (const Saved &s : saved) {
        SCOPED_TRACE(s.name);
        double stored[4], shown[4];
        for (int k = 0; k < 4; k++) {
            // The capital letter matters: Rect is the rectangle as stored in the block, rect is
            // the one converted to page coordinates.
            stored[k] = PDF_qorm_get_number(p, doc, "pages[%d]/blocks/%s/Rect[%d]", s.page,
                                            s.name.c_str(), k);
            shown[k] = PDF_qorm_get_number(p, doc, "pages[%d]/blocks/%s/rect[%d]", s.page,
                                           s.name.c_str(), k);
            EXPECT_NEAR(stored[k], s.rect[k], 0.01) << k;
        }
        EXPECT_EQ(PDF_qorm_get_string(p, doc, "pages[%d]/blocks/%s/Name", s.page, s.name.c_str()),
                  s.name);
        // Without a rotation the two rectangles must be the same.
        if (s.page == 0) {
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(shown[k], stored[k], 0.01) << k;
            continue;
        }
        /* a quarter turn clockwise: (x, y) -> (y - lly, urx - x) of the MediaBox */
        double lly = PDF_qorm_get_number(p, doc, "pages[%d]/MediaBox[1]", s.page);
        double urx = PDF_qorm_get_number(p, doc, "pages[%d]/MediaBox[2]", s.page);
        // The turn exchanges the axes and reverses one, so the corners are sorted again with min
        // and max. In a MediaBox of 0 0 300 400, a stored rectangle 20 30 120 80 becomes 30 180 80
        // 280.
        const double want[4] = {std::min(stored[1], stored[3]) - lly,
                                urx - std::max(stored[0], stored[2]),
                                std::max(stored[1], stored[3]) - lly,
                                urx - std::min(stored[0], stored[2])};
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(shown[k], want[k], 0.01) << k;
        // The right edge must lie within the displayed width, which on the rotated page is the
        // longer side of the MediaBox.
        EXPECT_LE(shown[2], PDF_qorm_get_number(p, doc, "pages[%d]/width", s.page) + 0.01);
    }
}
