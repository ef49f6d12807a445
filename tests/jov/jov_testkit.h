/* Test helpers for the import module: a core, documents opened from files
 * or memory, runs of third-party tools, and small PDF files built from
 * object bodies. */
#ifndef JOV_TESTKIT_H
#define JOV_TESTKIT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "jov_istream.h"
#include "jov_module.h"
#include "jov_source.h"
#include "pc_core.h"
#include "pc_file.h"
#include "pc_pdfout.h"

namespace jovtest {

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::string &path, const std::string &data)
{
    std::ofstream o(path, std::ios::binary);
    o << data;
}

inline bool have_tool(const std::string &t)
{
    return std::system(("command -v " + t + " >/dev/null 2>&1").c_str()) == 0;
}

struct RunResult {
    int status = -1;
    std::string out;
};

/* stdout and exit status of a shell command; stderr goes with stdout when
 * both is set */
inline RunResult run(const std::string &cmd, bool both = false)
{
    char tmpl[] = "/tmp/kestro-jovrun-XXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    std::string full = cmd + " >'" + tmpl + "'" + (both ? " 2>&1" : " 2>/dev/null");
    int rc = std::system(full.c_str());
    RunResult r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file(tmpl);
    std::remove(tmpl);
    return r;
}

inline void quiet_handler(void *, int, const char *) {}

/* A PDF file from object bodies (object i + 1 is bodies[i]) with a correct
 * table; the trailer gets /Root 1 0 R and the extra entries. */
inline std::string build_pdf(const std::vector<std::string> &bodies,
                             const std::string &trailer_extra = "")
{
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offs;
    for (size_t i = 0; i < bodies.size(); i++) {
        offs.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f\r\n";
    char line[32];
    for (size_t o : offs) {
        std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", o);
        pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(bodies.size() + 1) + "/Root 1 0 R" +
           trailer_extra + ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

/* The same with the objects numbered in packed (from 1) in one object
 * stream without filter, and a cross-reference stream for all. */
inline std::string build_pdf_objstm(const std::vector<std::string> &bodies,
                                    const std::set<int> &packed)
{
    const int n = (int) bodies.size(), stm = n + 1, xref = n + 2;
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", head, data;
    std::vector<std::vector<long>> rows((size_t) xref + 1, {0, 0, 65535});
    int packed_count = 0;
    for (int i = 1; i <= n; i++) {
        if (packed.count(i)) {
            head += std::to_string(i) + " " + std::to_string(data.size()) + " ";
            data += bodies[(size_t) i - 1] + "\n";
            rows[(size_t) i] = {2, stm, packed_count++};
        } else {
            rows[(size_t) i] = {1, (long) pdf.size(), 0};
            pdf += std::to_string(i) + " 0 obj\n" + bodies[(size_t) i - 1] + "\nendobj\n";
        }
    }
    rows[(size_t) stm] = {1, (long) pdf.size(), 0};
    pdf += std::to_string(stm) + " 0 obj\n<</Type/ObjStm/N " + std::to_string(packed_count) +
           "/First " + std::to_string(head.size()) + "/Length " +
           std::to_string(head.size() + data.size()) + ">>\nstream\n" + head + data +
           "\nendstream\nendobj\n";
    rows[(size_t) xref] = {1, (long) pdf.size(), 0};
    std::string table;
    for (const std::vector<long> &r : rows) {
        table.push_back((char) r[0]);
        for (int shift = 24; shift >= 0; shift -= 8)
            table.push_back((char) ((r[1] >> shift) & 0xFF));
        table.push_back((char) ((r[2] >> 8) & 0xFF));
        table.push_back((char) (r[2] & 0xFF));
    }
    size_t at = pdf.size();
    pdf += std::to_string(xref) + " 0 obj\n<</Type/XRef/Size " + std::to_string(xref + 1) +
           "/W[1 4 2]/Root 1 0 R/Length " + std::to_string(table.size()) + ">>\nstream\n" +
           table + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    return pdf;
}

/* A page with a Blocks dictionary of many entries (/PieceInfo /Kestro
 * /Private /Blocks, the Kestro and Blocks dictionaries objects of their
 * own), for the lookups by name and by position: n Blocks "B<k>" in an
 * order of no pattern, the Block dictionaries by turns direct and objects
 * of their own (packed into an object stream with packed), and among them
 * names given twice, first as null or as a reference to a missing object,
 * written with escapes, beyond ASCII, in UTF-16, holding "/" and "[", with
 * a UTF-8 mark and empty.  Entry i's Block has /Name (e<i>) and the Rect
 * [10+50c 10+12r 50+50c 20+12r] of column c = i % 10, row r = i / 10; a
 * long /Annots array stands before /PieceInfo. */
struct many_blocks {
    std::string pdf;
    std::vector<std::string> texts;   /* entry i's key as a query gives it */
    std::vector<std::string> bytes;   /* and its bytes */
    std::vector<bool> nothing;        /* entry i leads to no Block */
    /* the first entry of a key's text, -1 none */
    int first(const std::string &text) const
    {
        for (size_t i = 0; i < texts.size(); i++)
            if (texts[i] == text)
                return (int) i;
        return -1;
    }
    static int of_rect(double x, double y) { return (int) ((x - 10) / 50) + 10 * (int) ((y - 10) / 12); }
};

inline many_blocks many_blocks_pdf(int n, bool packed)
{
    /* key as written, its text, the value: 0 a Block, 1 null, 2 a missing object */
    struct special {
        const char *key, *text;
        int value;
    };
    static const special specials[] = {
        {"dup", "dup", 0}, {"nul", "nul", 1}, {"A#20B", "A B", 0}, {"gone", "gone", 2},
        {"Gr#C3#BC#C3#9Fe", "Gr\xC3\xBC\xC3\x9F" "e", 0}, {"dup", "dup", 0},
        {"#FE#FF0B0D", "\xE3\x81\x82\xE3\x81\x84", 0}, {"x#2Fy", "x/y", 0}, {"p#5Bq#5D", "p[q]", 0},
        {"#EF#BB#BFclash", "\xEF\xBB\xBF" "clash", 0}, {"nul", "nul", 0}, {"clash", "clash", 0},
        {"#EF#BB#BFbom", "\xEF\xBB\xBF" "bom", 0}, {"", "", 0}, {"gone", "gone", 0},
        {"dup", "dup", 0}};
    const int nspecial = (int) (sizeof specials / sizeof specials[0]);
    const int total = n + nspecial;
    many_blocks m;
    std::vector<std::string> bodies = {"<</Type/Catalog/Pages 2 0 R>>",
                                       "<</Type/Pages/Kids[3 0 R]/Count 1>>", "", "",
                                       "<</Type/Annot/Subtype/Square/Rect[0 0 1 1]>>", "", ""};
    std::string entries;
    std::set<int> pack = {6, 7};
    for (int i = 0, plain = 0, next_special = 0; i < total; i++) {
        bool is_special = next_special < nspecial && (i == 3 + next_special * (total / nspecial) ||
                                                      plain == n);
        std::string key, text;
        int value = 0;
        if (is_special) {
            const special &sp = specials[next_special++];
            key = sp.key;
            text = sp.text;
            value = sp.value;
        } else {
            int k = (plain++ * 37) % n;
            key = text = "B" + std::to_string(k);
        }
        m.texts.push_back(text);
        m.bytes.push_back(key[0] == '#' && key[1] == 'F' ? "\xFE\xFF" "0B0D" : text);
        m.nothing.push_back(value != 0);
        const int c = i % 10, r = i / 10;
        std::string block = "<</Type/Block/Name(e" + std::to_string(i) + ")/Subtype/Text/Rect[" +
                            std::to_string(10 + 50 * c) + " " + std::to_string(10 + 12 * r) + " " +
                            std::to_string(50 + 50 * c) + " " + std::to_string(20 + 12 * r) +
                            "]/fontname(Helvetica)/fontsize 6/Custom<</k(v)>>>>";
        std::string v;
        if (value == 1) {
            v = "null";
        } else if (value == 2) {
            v = "99999 0 R";
        } else if (i % 2 == 0) {
            v = block;
        } else {
            bodies.push_back(block);
            pack.insert((int) bodies.size());
            v = std::to_string(bodies.size()) + " 0 R";
        }
        entries += "/" + key + " " + v + "\n";
    }
    std::string annots;
    for (int i = 0; i < n; i++)
        annots += "5 0 R ";
    const int height = 40 + 12 * (total / 10);
    bodies[2] = "<</Type/Page/Parent 2 0 R/Annots[" + annots + "]/MediaBox[0 0 520 " +
                std::to_string(height) + "]/Contents 4 0 R/PieceInfo<</Kestro 6 0 R>>>>";
    bodies[3] = "<</Length 0>>\nstream\n\nendstream";
    bodies[5] = "<</LastModified(D:20270101)/Private<</Version 9/Blocks 7 0 R/PluginVersion(4.6p3)>>>>";
    bodies[6] = "<<" + entries + ">>";
    m.pdf = packed ? build_pdf_objstm(bodies, pack) : build_pdf(bodies);
    return m;
}

/* A one-page document around extra objects (numbered from 4). */
inline std::string one_page_pdf(const std::vector<std::string> &extra,
                                const std::string &page_extra = "")
{
    std::vector<std::string> b = {"<</Type/Catalog/Pages 2 0 R>>",
                                  "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                  "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]" + page_extra + ">>"};
    b.insert(b.end(), extra.begin(), extra.end());
    return build_pdf(b);
}

/* A 100 x 100 page whose resources hold direct dictionaries inside arrays,
 * as other producers write them: "devicen" a DeviceN space with its
 * attributes, "functions" an axial shading with an array of functions,
 * "properties" marked content whose property list holds an array of
 * dictionaries. */
inline std::string nested_dict_pdf(const std::string &kind)
{
    auto stm = [](const std::string &dict, const std::string &data) {
        return "<<" + dict + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
               "\nendstream";
    };
    std::string res, content;
    std::vector<std::string> extra;
    if (kind == "devicen") {
        res = "/ColorSpace<</CS0[/DeviceN[/Cyan/Magenta]/DeviceCMYK 6 0 R<</Colorants<<>>>>]>>";
        content = "/CS0 cs 1 0.5 sc 10 10 80 80 re f";
        extra.push_back(stm("/FunctionType 4/Domain[0 1 0 1]/Range[0 1 0 1 0 1 0 1]", "{0 0}"));
    } else if (kind == "functions") {
        res = "/Shading<</Sh0<</ShadingType 2/ColorSpace/DeviceRGB/Coords[10 0 90 0]/Extend[true true]"
              "/Function[<</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N 1>>"
              "<</FunctionType 2/Domain[0 1]/C0[1]/C1[0]/N 1>>"
              "<</FunctionType 2/Domain[0 1]/C0[0.2]/C1[0.8]/N 1>>]>>>>";
        content = "q 10 10 80 80 re W n /Sh0 sh Q";
    } else {
        res = "/Properties<</MC0<</Kids[<</K 1>><</K 2>>]>>>>";
        content = "/Figure /MC0 BDC 0 0 1 rg 10 10 80 80 re f EMC";
    }
    std::vector<std::string> b = {
        "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Resources 4 0 R/Contents 5 0 R>>",
        "<<" + res + ">>", stm("", content)};
    b.insert(b.end(), extra.begin(), extra.end());
    /* nothing here is newer than PDF 1.3 */
    return "%PDF-1.3" + build_pdf(b).substr(8);
}

/* Writes an output document with every page of the open document j placed
 * once, upright at the origin, on a page of the size it shows; each page
 * placed twice when twice is set (the second placement reuses the
 * XObject).  The number of distinct XObjects made, -1 after an error. */
inline long import_all_pages(pdc_core *pdc, jov *j, const std::string &file, bool twice = false)
{
    pdc_output *out = pdc_boot_output(pdc);
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    oc.filename = file.c_str();
    if (!pdc_open_pdffile(pdc, &oc)) {
        pdc_free(pdc, out);
        return -1;
    }
    std::vector<long> xobjects;
    bool ok = true;
    {
        pdc_try_frame frame(pdc);
        try {
            pdc_init_digest(out);
            pdc_finish_digest(out, pdc_false);
            pdc_init_output(nullptr, out, 170, &oc, nullptr);
            int n = jov_src_get_props(j)->pagecount;
            pdc_id pages = pdc_alloc_id(out);
            std::vector<pdc_id> kids;
            for (int i = 1; i <= n; i++) {
                int pg = JOV_open_page(j, i, false);
                if (pg == -1)
                    pdc_rethrow(pdc);
                pdc_bbox_options bo;
                pdc_init_bbox_options(&bo);
                jov_xobj_options xo;
                jov_init_xobj_options(&xo);
                xo.bbox = &bo;
                long id = JOV_make_template(j, out, pg, false, &xo);
                if (id == -1)
                    pdc_rethrow(pdc);
                if (twice && JOV_make_template(j, out, pg, false, &xo) != id)
                    pdc_rethrow(pdc);
                if (xobjects.empty() || xobjects.back() != id)
                    xobjects.push_back(id);
                double box[4];
                jov_page_box(j, pg, 0, box);
                double w = box[2] - box[0], h = box[3] - box[1];
                int rot = jov_page_rotation(j, pg);
                if (rot == 90 || rot == 270)
                    std::swap(w, h);
                pdc_id cid = pdc_begin_stream_obj(out, PDC_NEW_ID, PDC_NEW_ID, PDC_STREAM_COMPRESS);
                pdc_begin_stream_data(out);
                pdc_printf(out, "/X%ld Do\n", id);
                if (twice)   /* clipped away, so the rendering stays that of one */
                    pdc_printf(out, "q 0 0 0 0 re W n /X%ld Do Q\n", id);
                pdc_end_stream_obj(out);
                pdc_id page = pdc_begin_obj(out, PDC_NEW_ID);
                pdc_printf(out, "<</Type/Page/Parent %ld 0 R/MediaBox[0 0 %f %f]/Contents %ld 0 R"
                                "/Resources<</XObject<</X%ld %ld 0 R>>>>>>",
                           pages, w, h, cid, id, id);
                pdc_end_obj(out);
                kids.push_back(page);
            }
            pdc_begin_obj(out, pages);
            pdc_printf(out, "<</Type/Pages/Count %d/Kids[", n);
            for (pdc_id k : kids)
                pdc_printf(out, "%ld 0 R\n", k);
            pdc_puts(out, "]>>");
            pdc_end_obj(out);
            pdc_id root = pdc_begin_obj(out, PDC_NEW_ID);
            pdc_printf(out, "<</Type/Catalog/Pages %ld 0 R>>", pages);
            pdc_end_obj(out);
            pdc_cos_flushall(out);
            pdc_write_xref_and_trailer(out, PDC_BAD_ID, root);
            pdc_close_output(out);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            ok = false;
        }
    }
    pdc_cleanup_output(out, pdc_false);
    pdc_shutdown_output(out);
    pdc_free(pdc, out);
    JOV_reset_output(j);
    return ok ? (long) xobjects.size() : -1;
}

/* A core and an import object; documents opened from files or memory. */
class JovTest : public ::testing::Test {
protected:
    pdc_core *pdc = nullptr;
    jov *j = nullptr;
    std::string dir;

    void SetUp() override
    {
        pdc = pdc_new_core(quiet_handler, nullptr, nullptr, nullptr, nullptr, "Kestro", "8",
                           "8.0.6");
        ASSERT_NE(pdc, nullptr);
        j = jov_new(pdc);
        char tmpl[] = "/tmp/kestro-jov-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        jov_delete(j);
        pdc_delete_core(pdc);
        EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    std::string save(const std::string &name, const std::string &data)
    {
        write_file(path(name), data);
        return path(name);
    }

    /* opens a file; the error number, 0 on success */
    int open_file(const std::string &file, const char *password = nullptr,
                  int repair = JOV_REPAIR_AUTO, bool strict = false)
    {
        jov_delete(j);
        j = jov_new(pdc);
        pdc_file *f = pdc_fopen(pdc, file.c_str(), "PDF ", nullptr, 0, 16);
        if (f == nullptr)
            return pdc_get_errnum(pdc);
        return JOV_open(j, f, password, strict, repair) == 1 ? 0 : pdc_get_errnum(pdc);
    }

    int open_data(const std::string &data, const char *password = nullptr,
                  int repair = JOV_REPAIR_AUTO)
    {
        return open_file(save("doc.pdf", data), password, repair);
    }

    /* raised error number of f, 0 when it returned */
    template <class F>
    int raised(F f)
    {
        pdc_try_frame frame(pdc);
        try {
            f();
        } catch (const pdc_exception &) {
            frame.catch_intern();
            return pdc_get_errnum(pdc);
        }
        return 0;
    }

    /* decoded data of object n; none when it opens to none */
    bool stream_of(int n, std::string *data, int flags = 0)
    {
        bool got = false;
        int e = raised([&] {
            if (!jov_src_goto_obj(j, n) || jov_src_ctok(j) != jov_tok_dict_begin)
                return;
            jov_istr *is = jov_istr_open(j, flags);
            if (is == nullptr)
                return;
            jov_istr_guard g(is);
            data->clear();
            char buf[4096];
            int k;
            while ((k = jov_istr_read(is, buf, sizeof buf)) != 0)
                if (k > 0)
                    data->append(buf, (size_t) k);
            got = true;
        });
        EXPECT_EQ(e, 0) << pdc_get_errmsg(pdc);
        return got;
    }
};


/* Documents from Debian packages, ReportLab, Ghostscript and qpdf's
 * variants of them, made once per test program in a folder removed at exit. */
struct Corpus {
    std::string dir;
    std::map<std::string, std::string> files;   /* name -> path */
    std::map<std::string, std::string> passwords;
};

/* a qpdf variant of every base document (encrypted ones not of the
 * installed manual): name, qpdf arguments, the password that opens it */
struct CorpusVariant {
    const char *name;
    std::string args;
    const char *password = nullptr;
};

/* PostScript with text and a colour image */
inline const char *corpus_ps_program = R"PS(%!PS
/Helvetica findfont 20 scalefont setfont
72 700 moveto (Ghostscript page) show
/pix 12288 string def
0 1 12287 { pix exch dup 7 mod 37 mul 255 and put } for
gsave 72 300 translate 200 200 scale
64 64 8 [64 0 0 64 0 0] { pix } false 3 colorimage
grestore
showpage
72 700 moveto (Second page) show showpage
)PS";

inline void make_corpus(Corpus &c, const char *tag, const char *reportlab_script,
                        const std::vector<CorpusVariant> &variants)
{
    std::string tmpl = std::string("/tmp/kestro-") + tag + "-XXXXXX";
    std::vector<char> t(tmpl.begin(), tmpl.end());
    t.push_back(0);
    c.dir = mkdtemp(t.data());
    auto p = [&](const std::string &n) { return c.dir + "/" + n; };
    const char *tasn = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
    if (access(tasn, R_OK) == 0)
        c.files["tasn"] = tasn;
    write_file(p("rl.py"), reportlab_script);
    if (run("/usr/bin/python3 " + p("rl.py") + " " + p("rl.pdf")).status == 0)
        c.files["rl"] = p("rl.pdf");
    write_file(p("gs.ps"), corpus_ps_program);
    if (run("gs -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + p("gs.pdf") + " " +
            p("gs.ps")).status == 0)
        c.files["gs"] = p("gs.pdf");
    std::vector<std::pair<std::string, std::string>> bases(c.files.begin(), c.files.end());
    for (auto &b : bases) {
        const std::string &n = b.first, &f = b.second;
        for (const CorpusVariant &v : variants) {
            if (v.password != nullptr && n == "tasn")
                continue;
            std::string out = p(n + "-" + v.name + ".pdf");
            if (run("qpdf " + v.args + " '" + f + "' '" + out + "'").status <= 3) {
                c.files[n + "-" + v.name] = out;
                if (v.password != nullptr)
                    c.passwords[n + "-" + v.name] = v.password;
            }
        }
    }
}

}  // namespace jovtest

#endif
