/* Input documents from Debian packages, Ghostscript, ReportLab and qpdf's
 * variants of them: cross-reference entries, page count, boxes, rotation
 * and every decoded stream agree with qpdf and pdfinfo. */
#include <cstring>
#include <map>
#include <set>

#include "jov_page.h"
#include "jov_testkit.h"

using namespace jovtest;

namespace {

const char *reportlab_script = R"PY(
import sys
from reportlab.pdfgen import canvas
c = canvas.Canvas(sys.argv[1], pagesize=(300, 400))
c.drawString(50, 350, "First page (text)")
c.rect(20, 20, 100, 50, fill=1)
c.showPage()
c.setPageRotation(90)
c.drawString(50, 300, "Rotated page")
c.showPage()
c.setCropBox((10, 20, 290, 280))
c.setTrimBox((15, 25, 280, 270))
c.drawString(60, 200, "Cropped page")
c.showPage()
c.save()
)PY";

Corpus &corpus()
{
    static Corpus c;
    if (c.dir.empty()) {
        const std::string weak = "--allow-weak-crypto";
        make_corpus(c, "jovdocs", reportlab_script, {
            {"objstm", "--object-streams=generate"},
            {"qdf", "--qdf"},
            {"lin", "--linearize"},
            {"rc40", weak + " --encrypt u master 40 --", "master"},
            {"rc128", weak + " --encrypt u master 128 --use-aes=n --", "master"},
            {"aes128", weak + " --encrypt u master 128 --use-aes=y --", "master"},
            {"aes256r5", "--encrypt u master 256 --force-R5 --", "master"},
            {"aes256r6", "--encrypt u master 256 --", "master"},
        });
        std::atexit([] { (void) std::system(("rm -rf '" + corpus().dir + "'").c_str()); });
    }
    return c;
}

std::vector<std::string> split_lines(const std::string &s)
{
    std::vector<std::string> v;
    std::istringstream in(s);
    std::string l;
    while (std::getline(in, l))
        v.push_back(l);
    return v;
}

class Documents : public JovTest {};

}  // namespace

/* Every document: entries, pages, boxes, rotation and streams. */
TEST_F(Documents, AgreeWithQpdfAndPdfinfo)
{
    if (!have_tool("qpdf") || !have_tool("pdfinfo"))
        GTEST_SKIP() << "qpdf or pdfinfo missing";
    Corpus &c = corpus();
    ASSERT_GE(c.files.size(), 10u);
    for (auto &doc : c.files) {
        SCOPED_TRACE(doc.first);
        const std::string &file = doc.second;
        std::string pw = c.passwords.count(doc.first) ? c.passwords[doc.first] : "";
        ASSERT_EQ(open_file(file, pw.empty() ? nullptr : pw.c_str()), 0) << pdc_get_errmsg(pdc);
        const jov_props *pp = jov_src_get_props(j);
        if (!pw.empty()) {
            EXPECT_EQ(pp->access, JOV_ACCESS_MASTER);
        }
        std::string qpw = pw.empty() ? "" : " --password=" + pw;

        /* cross-reference entries */
        int lines = 0;
        for (const std::string &l : split_lines(run("qpdf" + qpw + " --show-xref '" + file + "'").out)) {
            int n, g;
            long long off;
            int s, idx;
            if (std::sscanf(l.c_str(), "%d/%d: uncompressed; offset = %lld", &n, &g, &off) == 3) {
                ASSERT_LT(n, pp->objcount);
                EXPECT_EQ(jov_xref_get_type(j, n, -1), jov_xref_infile) << n;
                EXPECT_EQ(jov_xref_get_pos(j, n), off) << n;
                EXPECT_EQ(jov_xref_get_gen(j, n), g) << n;
                lines++;
            } else if (std::sscanf(l.c_str(), "%d/%d: compressed; stream = %d, index = %d", &n, &g,
                                   &s, &idx) == 4) {
                ASSERT_LT(n, pp->objcount);
                EXPECT_EQ(jov_xref_get_type(j, n, -1), jov_xref_cos) << n;
                EXPECT_EQ(jov_xref_cosid(j, n), s) << n;
                EXPECT_EQ(jov_xref_t2idx(j, n), idx) << n;
                lines++;
            }
        }
        EXPECT_GT(lines, 0);

        /* pages, boxes, rotation */
        int npages = std::atoi(run("qpdf" + qpw + " --show-npages '" + file + "'").out.c_str());
        EXPECT_EQ(pp->pagecount, npages);
        std::string info = run("pdfinfo" + (pw.empty() ? std::string() : " -opw " + pw) +
                               " -box -f 1 -l " + std::to_string(npages) + " '" + file + "'").out;
        for (int n = 1; n <= npages; n++) {
            jov_pg *pg = nullptr;
            ASSERT_EQ(raised([&] { pg = jov_get_page(j, n); }), 0) << pdc_get_errmsg(pdc);
            ASSERT_NE(pg, nullptr);
            char key[64];
            std::snprintf(key, sizeof key, "Page %4d rot:", n);
            size_t at = info.find(key);
            ASSERT_NE(at, std::string::npos) << key;
            EXPECT_EQ(jov_pg_get_Rotate(pg), std::atoi(info.c_str() + at + std::strlen(key)));
            const char *names[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
            const int codes[] = {jov_box_media, jov_box_crop, jov_box_bleed, jov_box_trim, jov_box_art};
            for (int b = 0; b < 5; b++) {
                std::snprintf(key, sizeof key, "Page %4d %s:", n, names[b]);
                at = info.find(key);
                ASSERT_NE(at, std::string::npos) << key;
                double v[4], box[4];
                ASSERT_EQ(std::sscanf(info.c_str() + at + std::strlen(key), "%lf %lf %lf %lf", &v[0],
                                      &v[1], &v[2], &v[3]), 4);
                jov_pg_getbox(j, box, pg, codes[b]);
                for (int k = 0; k < 4; k++)
                    EXPECT_NEAR(box[k], v[k], 0.01) << names[b] << " page " << n;
            }
        }

        /* every stream, decoded */
        std::string sd = path("s-" + doc.first);
        ASSERT_EQ(std::system(("mkdir -p '" + sd + "'").c_str()), 0);
        ASSERT_EQ(run("/usr/bin/python3 " KESTRO_SOURCE_DIR "/tests/jov/qpdf_streams.py '" + file +
                      "' '" + sd + "'" + (pw.empty() ? "" : " " + pw)).status, 0);
        int compared = 0;
        for (const std::string &l : split_lines(read_file(sd + "/streams.txt"))) {
            int n, decoded;
            if (std::sscanf(l.c_str(), "%d %d", &n, &decoded) != 2)
                continue;
            std::string want = read_file(sd + "/" + std::to_string(n) + ".bin"), got;
            if (!decoded)
                continue;
            ASSERT_TRUE(stream_of(n, &got)) << "object " << n;
            EXPECT_EQ(got.size(), want.size()) << "object " << n;
            EXPECT_TRUE(got == want) << "object " << n;
            compared++;
        }
        EXPECT_GT(compared, 0);
    }
}

namespace {

/* the gray pixels of a binary PGM file; empty when it is none */
std::vector<unsigned char> read_pgm(const std::string &path, int *w, int *h)
{
    std::string d = read_file(path);
    std::istringstream in(d);
    std::string magic;
    int maxval = 0;
    in >> magic >> *w >> *h >> maxval;
    in.get();
    if (magic != "P5" || maxval != 255 || *w <= 0 || *h <= 0)
        return {};
    size_t at = (size_t) in.tellg(), n = (size_t) *w * (size_t) *h;
    if (d.size() < at + n)
        return {};
    return std::vector<unsigned char>(d.begin() + (long) at, d.begin() + (long) (at + n));
}

/* the font names that pdffonts lists */
std::multiset<std::string> font_names(const std::string &file, const std::string &pw)
{
    std::multiset<std::string> names;
    std::vector<std::string> lines =
        split_lines(run("pdffonts" + (pw.empty() ? "" : " -opw " + pw) + " '" + file + "'").out);
    for (size_t i = 2; i < lines.size(); i++)
        names.insert(lines[i].substr(0, lines[i].find(' ')));
    return names;
}

}  // namespace

/* Every page of every document imported into a new document, each placed
 * twice: one XObject per page, qpdf finds no fault, pdffonts lists the
 * same fonts, and every page renders like its source (rotated pages come
 * out upright). */
TEST_F(Documents, EveryPageImportedRendersLikeItsSource)
{
    if (!have_tool("qpdf") || !have_tool("pdftoppm") || !have_tool("pdffonts"))
        GTEST_SKIP() << "qpdf, pdftoppm or pdffonts missing";
    Corpus &c = corpus();
    for (auto &doc : c.files) {
        SCOPED_TRACE(doc.first);
        std::string pw = c.passwords.count(doc.first) ? c.passwords[doc.first] : "";
        ASSERT_EQ(open_file(doc.second, pw.empty() ? nullptr : pw.c_str()), 0) << pdc_get_errmsg(pdc);
        int n = jov_src_get_props(j)->pagecount;
        std::string out = path("imported.pdf");
        EXPECT_EQ(import_all_pages(pdc, j, out, true), n) << pdc_get_errmsg(pdc);
        RunResult chk = run("qpdf --check '" + out + "'", true);
        EXPECT_EQ(chk.status, 0) << chk.out.substr(0, 2000);
        EXPECT_EQ(font_names(out, ""), font_names(doc.second, pw));

        std::string opw = pw.empty() ? "" : " -opw " + pw;
        ASSERT_EQ(run("rm -f '" + path("a") + "'-* '" + path("b") + "'-*").status, 0);
        ASSERT_EQ(run("pdftoppm -cropbox -r 18 -gray" + opw + " '" + doc.second + "' '" + path("a") + "'").status, 0);
        ASSERT_EQ(run("pdftoppm -cropbox -r 18 -gray '" + out + "' '" + path("b") + "'").status, 0);
        std::vector<std::string> pages = split_lines(run("ls '" + dir + "' | grep '^a-.*pgm$'").out);
        EXPECT_EQ((int) pages.size(), n);
        for (const std::string &a : pages) {
            int wa, ha, wb, hb;
            std::vector<unsigned char> pa = read_pgm(path(a), &wa, &ha);
            std::vector<unsigned char> pb = read_pgm(path("b" + a.substr(1)), &wb, &hb);
            ASSERT_FALSE(pa.empty()) << a;
            ASSERT_EQ(wa, wb) << a;
            ASSERT_EQ(ha, hb) << a;
            size_t differ = 0;
            for (size_t i = 0; i < pa.size(); i++)
                differ += std::abs(pa[i] - pb[i]) > 48;
            EXPECT_LE(differ * 200, pa.size()) << a << ": " << differ << " pixels differ";
        }
    }
}
