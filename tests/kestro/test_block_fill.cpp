/* Block filling: the reader of Block dictionaries written by another tool
 * (the edge cases of every value form and the numbered errors), the three
 * fillers on normal, rotated and cropped pages with the words and images
 * inside the mapped Block, the status table, blind mode, the error policy
 * and what a crafted template must not do. */
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "../jov/jov_testkit.h"
#include "api_testkit.h"
#include "jov_page.h"
#include "p_block.h"
#include "p_fit.h"
#include "p_image.h"
#include "p_jov.h"
#include "p_params.h"
#include "p_textflow.h"
#include "p_textline.h"
#include "qorm.h"
#include "pdf_readers.h"
#include "text_pattern.h"
#include "text_search.h"
#include "../font/tt_builder.h"

namespace {

/* A page of a template: its boxes, rotation and Blocks (name, dictionary
 * body); the Private dictionary's version as PDF text. */
struct tpage {
    std::string boxes = "/MediaBox[0 0 400 300]";
    int rotate = 0;
    std::vector<std::pair<std::string, std::string>> blocks;
    std::string version = "9";
    bool no_blocks = false;
};

std::string template_pdf(const std::vector<tpage> &pages)
{
    std::vector<std::string> b = {"<</Type/Catalog/Pages 2 0 R>>", ""};
    std::string kids;
    for (size_t i = 0; i < pages.size(); i++) {
        const tpage &pg = pages[i];
        std::string blocks;
        for (auto &bl : pg.blocks)
            blocks += "/" + bl.first + " " + bl.second + "\n";
        std::string priv = "/Version " + pg.version + "/PluginVersion(4.6p3)";
        if (!pg.no_blocks)
            priv += "/Blocks<<" + blocks + ">>";
        int content = (int) b.size() + 2;
        b.push_back("<</Type/Page/Parent 2 0 R" + pg.boxes + "/Rotate " +
                    std::to_string(pg.rotate) + "/Contents " + std::to_string(content) +
                    " 0 R/PieceInfo<</Kestro<</LastModified(D:20260101)/Private<<" + priv +
                    ">>>>>>>>");
        std::string data = "0.8 g 0 0 50 50 re f\n";
        b.push_back("<</Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
                    "\nendstream");
        kids += std::to_string(b.size() - 1) + " 0 R ";
    }
    b[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages.size()) + ">>";
    return jovtest::build_pdf(b);
}

void put32(std::string &s, uint32_t v)
{
    for (int i = 3; i >= 0; i--)
        s.push_back((char) ((v >> (8 * i)) & 0xFF));
}

/* an RGB PNG of one colour */
std::string png(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    std::string raw;
    for (int y = 0; y < h; y++) {
        raw.push_back(0);
        for (int x = 0; x < w; x++) {
            raw.push_back((char) r);
            raw.push_back((char) g);
            raw.push_back((char) b);
        }
    }
    uLongf n = compressBound(raw.size());
    std::string z(n, 0);
    compress((Bytef *) z.data(), &n, (const Bytef *) raw.data(), raw.size());
    z.resize(n);
    auto chunk = [](std::string &out, const char *type, const std::string &data) {
        put32(out, (uint32_t) data.size());
        std::string td = std::string(type, 4) + data;
        out += td;
        put32(out, (uint32_t) crc32(0, (const Bytef *) td.data(), (uInt) td.size()));
    };
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, (uint32_t) w);
    put32(ihdr, (uint32_t) h);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", "");
    return out;
}

const std::string text_block = "<</Type/Block/Subtype/Text/Rect[20 200 220 240]/fontname"
                               "(Helvetica)/fontsize 14/fitmethod/auto/Name(t)>>";

class BlockFill : public LibraryTest {
protected:
    std::string dir;

    void SetUp() override
    {
        LibraryTest::SetUp();
        char tmpl[] = "/tmp/kestro-blockfill-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        LibraryTest::TearDown();
        EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
    }
    std::string save(const std::string &name, const std::string &data)
    {
        jovtest::write_file(dir + "/" + name, data);
        return dir + "/" + name;
    }
    void begin()
    {
        ASSERT_EQ(raised(p, [&] {
            pdf__begin_document(p, (dir + "/out.pdf").c_str(), 0, "");
        }), 0) << errmsg(p);
    }
    std::string end()
    {
        EXPECT_EQ(raised(p, [&] {
            if (pdf_get_scope(p) == pdf_state_page)
                pdf__end_page_ext(p, "");
            pdf__end_document(p, "");
        }), 0) << errmsg(p);
        return dir + "/out.pdf";
    }
    /* the document's handle */
    int open(const std::string &file)
    {
        int h = -1;
        EXPECT_EQ(raised(p, [&] { h = pdf__open_jov(p, file.c_str(), 0, ""); }), 0) << errmsg(p);
        return h;
    }
    /* page n opened, a page of its size begun, the page placed at the
     * origin unless place is false */
    int place(int doc, int n, bool place = true, const std::string &fit = "")
    {
        int pg = -1;
        EXPECT_EQ(raised(p, [&] {
            pg = pdf__open_jov_page(p, doc, n, "");
            pdf__begin_page_ext(p, pdf__info_jov_page(p, pg, "pagewidth", ""),
                                pdf__info_jov_page(p, pg, "pageheight", ""), "");
            if (place)
                pdf__fit_jov_page(p, pg, 0, 0, fit.c_str());
        }), 0) << errmsg(p);
        return pg;
    }
    /* the result of a fill, or minus the error number raised */
    int text(int pg, const std::string &block, const std::string &t, const std::string &opts = "")
    {
        int r = 0;
        int e = raised(p, [&] {
            r = pdf__fill_textblock(p, pg, block.c_str(), t.c_str(), (int) t.size(), opts.c_str());
        });
        return e != 0 ? -e : r == -1 ? -pdc_get_errnum(p->core) : r;
    }
    int image(int pg, const std::string &block, int im, const std::string &opts = "")
    {
        int r = 0;
        int e = raised(p, [&] { r = pdf__fill_imageblock(p, pg, block.c_str(), im, opts.c_str()); });
        return e != 0 ? -e : r == -1 ? -pdc_get_errnum(p->core) : r;
    }
    int pdfblock(int pg, const std::string &block, int c, const std::string &opts = "")
    {
        int r = 0;
        int e = raised(p, [&] { r = pdf__fill_pdfblock(p, pg, block.c_str(), c, opts.c_str()); });
        return e != 0 ? -e : r == -1 ? -pdc_get_errnum(p->core) : r;
    }

    /* reads one Block of page 1 of a template; the error number or 0 */
    int read(const std::string &body, pdf_block_options *bo, pdf_block_props *props,
             const std::string &given = "", const std::string &version = "9",
             const std::string &name = "B")
    {
        tpage pg;
        pg.version = version;
        pg.blocks = {{"B", body}};
        return read_file(save("read.pdf", template_pdf({pg})), bo, props, given, name);
    }
    /* the same with the page's Block B written by qpdf from the JSON
     * members of its dictionary and the Version as JSON value */
    int read_json(const std::string &members, pdf_block_options *bo, pdf_block_props *props,
                  const std::string &version = "9")
    {
        std::string base = save("base.pdf", template_pdf({tpage()}));
        std::string json =
            "{\"qpdf\": [{\"jsonversion\": 2, \"pushedinheritedpageresources\": false, "
            "\"calledgetallpages\": false, \"maxobjectid\": 4}, {\"obj:3 0 R\": {\"value\": "
            "{\"/Type\": \"/Page\", \"/Parent\": \"2 0 R\", \"/MediaBox\": [0, 0, 400, 300], "
            "\"/Contents\": \"4 0 R\", \"/PieceInfo\": {\"/Kestro\": {\"/LastModified\": "
            "\"u:D:20260101\", \"/Private\": {\"/Version\": " + version +
            ", \"/Blocks\": {\"/B\": {" + members + "}}}}}}}}]}";
        save("update.json", json);
        std::string file = dir + "/qpdf.pdf";
        RunResult r = run("qpdf '" + base + "' --update-from-json='" + dir + "/update.json' '" +
                          file + "' 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(file, bo, props, "", "B");
    }
    int read_file(const std::string &file, pdf_block_options *bo, pdf_block_props *props,
                  const std::string &given, const std::string &name)
    {
        if (pdf_get_scope(p) == pdf_state_object)
            begin();
        int doc = open(file);
        int page = -1;
        EXPECT_EQ(raised(p, [&] { page = pdf__open_jov_page(p, doc, 1, "infomode=true"); }), 0)
            << errmsg(p);
        pdf_init_block_options(p, bo);
        props->targets = bt_fit | bt_font | bt_text | bt_textflow | bt_xobject;
        pdf_block_reader_context ctx{1, name, "", file, p, false};
        int e = raised(p, [&] {
            pdc_resopt *r = given.empty() ? nullptr
                                          : pdc_parse_optionlist(p->core, given.c_str(),
                                                                 pdf_get_fit_textline_options(),
                                                                 pdc_true);
            pdf_read_block(p, pdf_jov_of(p, doc), pdf_get_image(p, page)->jov_page, &ctx, bo,
                           props, r);
        });
        raised(p, [&] { pdf__close_jov(p, doc); });
        return e;
    }
};

/* the words pdftotext finds with their boxes (x, y from the top) */
struct word {
    std::string text;
    double xmin, ymin, xmax, ymax;
};
std::vector<word> words(const std::string &file, int page)
{
    RunResult r = run("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) +
                      " -bbox '" + file + "' -");
    std::vector<word> out;
    TextPattern re("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    for (const TextMatch &it : re.all(r.out))
        out.push_back({it[5], std::stod(it[1]), std::stod(it[2]), std::stod(it[3]),
                       std::stod(it[4])});
    return out;
}

/* the matrices of the images drawn on a page, as mutool trace shows them */
std::vector<std::vector<double>> image_matrices(const std::string &file, int page)
{
    RunResult r = run("mutool trace '" + file + "' " + std::to_string(page) + " 2>/dev/null");
    std::vector<std::vector<double>> out;
    TextPattern re("<fill_image[^>]*transform=\"([-0-9. ]+)\"");
    for (const TextMatch &it : re.all(r.out)) {
        std::istringstream in(it[1]);
        std::vector<double> m(6);
        for (double &v : m)
            in >> v;
        out.push_back(m);
    }
    return out;
}

}  // namespace

/* The reader on Blocks that another tool wrote (qpdf from JSON): the
 * version rules, case-insensitive keys and each value form with its
 * errors. */
TEST_F(BlockFill, ReaderValueForms)
{
    if (!have_tool("qpdf"))
        GTEST_SKIP();
    pdf_block_options bo;
    const std::string head = R"("/Subtype": "/Text", "/Rect": [0, 0, 10, 10])";
    struct vcase {
        const char *members;       /* JSON members after head */
        const char *version;       /* JSON value */
        int error;
        const char *expect;        /* text found in the props' option lists */
    } cases[] = {
        {"", "9.9", 0, ""},
        {"", "10", 2260, ""},
        {"", R"("u:9")", 2280, ""},
        {R"("/fontSize": 12, "/FONTNAME": "/Helvetica")", "9", 0, "fontsize 12 "},
        {R"("/horizscaling": 80)", "9", 0, "horizscaling {80%}"},
        {R"("/horizscaling": [80, "u:%"])", "9", 0, "horizscaling {80%}"},
        {R"("/horizscaling": 0)", "9", 0, "horizscaling {100%}"},
        {R"("/linespreadlimit": [200, "u:%"])", "9", 0, "linespreadlimit {200%}"},
        {R"("/linespreadlimit": 200)", "9", 0, "linespreadlimit 200 "},
        {R"("/fillcolor": ["/DeviceRGB", [1, 0, 0]])", "9", 0, "fillcolor {rgb 1 0 0}"},
        {R"("/fillcolor": ["/DeviceGray", 0.5])", "9", 0, "fillcolor {gray 0.500000}"},
        {R"("/fillcolor": ["/None"])", "9", 0, "fillcolor {none}"},
        {R"("/fillcolor": ["/Lab", [50, 0, 0]])", "9", 2270, ""},
        {R"("/fillcolor": [["/Lab"], [50, 0, 0]])", "9", 0, "fillcolor {lab 50 0 0}"},
        {R"("/fillcolor": [["/Separation", "/MySpot"], 0.4, ["/DeviceCMYK", [0, 1, 0, 0]]])", "9",
         0, "fillcolor {spotname {MySpot} 0.400000}"},
        {R"("/fillcolor": [["/Separation", "/NoSuchSpotAnywhere"], 0.4])", "9", 2271, ""},
        {R"("/fillcolor": ["/Pattern", 1])", "9", 2270, ""},
        {R"("/Rect": [0, 0, 10])", "9", 2262, ""},
        {R"("/Rect": [0, 0, 10, 10, 10])", "9", 2262, ""},
        {R"("/ruler": [])", "9", 2262, ""},
        {R"("/ruler": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33])",
         "9", 2262, ""},
        {R"("/ruler": [10, [50, "u:%"]])", "9", 0, "ruler {10 {50%} }"},
        {R"("/tabalignment": ["/left", "/Decimal"])", "9", 0, "tabalignment {left decimal }"},
        {R"("/tabalignment": ["/middle"])", "9", 2278, ""},
        {R"("/position": [50, 50])", "9", 0, "position {50 50}"},
        {R"("/position": "/center")", "9", 2262, ""},
        {R"("/fitmethod": "/meet")", "9", 0, "fitmethod meet "},
        {R"("/fitmethod": "/squeeze")", "9", 2278, ""},
        {R"("/fontsize": 0)", "9", 2278, ""},
        {R"("/alignchar": "/none")", "9", 0, "alignchar none "},
        {R"("/alignchar": "/period")", "9", 2278, ""},
        {R"("/alignchar": "u:.")", "9", 0, "alignchar U+002E "},
        {R"("/underline": true, "/kerning": 1)", "9", 2262, ""},
        /* qpdf writes the keys in their sorted order */
        {R"("/maxlines": "/auto", "/firstlinedist": "/capheight")", "9", 0,
         "firstlinedist capheight maxlines auto "},
        {R"("/fontname": 12)", "9", 2262, ""},
        {R"("/Status": "/sleeping")", "9", 2278, ""},
        {R"("/features": ["/liga", "/kern"])", "9", 0, "features {{liga} {kern} }"},
        {R"("/margin": [4])", "9", 0, "margin {4 4}"},
        {R"("/dpi": [72, 144], "/scale": [2])", "9", 0, "dpi {72 144} scale {2 2}"},
    };
    for (const vcase &c : cases) {
        SCOPED_TRACE(c.members);
        pdf_block_props props;
        /* a Rect of the case's own replaces the usual one */
        std::string m = std::strncmp(c.members, "\"/Rect\"", 7) == 0
                            ? std::string(R"("/Subtype": "/Text", )") + c.members
                        : *c.members != 0 ? head + ", " + c.members
                                          : head;
        int e = read_json(m, &bo, &props, c.version);
        EXPECT_EQ(e, c.error) << errmsg(p);
        if (e == 0) {
            std::string all = props.fit + props.tffit + props.font + props.text + props.textflow +
                              props.xobject;
            EXPECT_NE(all.find(c.expect), std::string::npos) << all;
        }
    }
    const std::string pdfhead = "<</Subtype/Text/Rect[0 0 10 10]";
    /* the message names the property as the list writes it */
    pdf_block_props props;
    EXPECT_EQ(read(pdfhead + "/FONTSIZE 0>>", &bo, &props), 2278);
    EXPECT_NE(errmsg(p).find("'fontsize'"), std::string::npos) << errmsg(p);
    EXPECT_EQ(read("<</Subtype/Text/Rect[0 0 10]>>", &bo, &props), 2262);
    EXPECT_NE(errmsg(p).find("property 'Rect' of block 'B'"), std::string::npos) << errmsg(p);
}

/* Block-level values, required keys, name forms, options that win. */
TEST_F(BlockFill, ReaderBlockRecord)
{
    pdf_block_options bo;
    pdf_block_props props;
    ASSERT_EQ(read("<</subtype/Image/RECT[1 2 3 4]/Status/static/backgroundcolor[/DeviceCMYK"
                   "[0 0 1 0]]/linewidth 2.5/opacityfill[50(%)]/blendmode/Multiply"
                   "/honorclippingpath false/defaultimage(a.png)/defaultpdf(b.pdf)"
                   "/defaultpdfpage 3/Custom<</x 1>>/Name(B)/rect[9 9 9 9]>>",
                   &bo, &props),
              0)
        << errmsg(p);
    EXPECT_EQ(bo.subtype, block_image);
    EXPECT_EQ(bo.rect[0], 1);
    EXPECT_EQ(bo.rect[3], 4);             /* the first Rect is kept */
    EXPECT_EQ(bo.status, block_static);
    EXPECT_EQ(bo.background.type, color_cmyk);
    EXPECT_EQ(bo.background.value[2], 1);
    EXPECT_EQ(bo.linewidth, 2.5);
    EXPECT_EQ(bo.gstate_optlist, "opacityfill=0.500000 blendmode={Multiply} ");
    EXPECT_EQ(bo.image_optlist, "honorclippingpath=false ");
    EXPECT_TRUE(props.has_defaultfile);
    EXPECT_EQ(props.defaultfile, "a.png");   /* the first of the two */
    EXPECT_EQ(props.defaultpdfpage, 3);

    /* required keys: Subtype is named first */
    EXPECT_EQ(read("<</fontsize 12>>", &bo, &props), 2264);
    EXPECT_NE(errmsg(p).find("'Subtype'"), std::string::npos) << errmsg(p);
    EXPECT_EQ(read("<</Subtype/Text>>", &bo, &props), 2264);
    EXPECT_NE(errmsg(p).find("'Rect'"), std::string::npos) << errmsg(p);
    /* a name that no form finds, and a page without Blocks */
    EXPECT_EQ(read(text_block, &bo, &props, "", "9", "Other"), 2268);
    EXPECT_EQ(read(text_block, &bo, &props, "", "9", std::string(100000, 'x')), 2268);
    EXPECT_EQ(read(text_block, &bo, &props, "", "9", "\xEF\xBB\xBF" "B"), 0) << errmsg(p);
    /* a page of another producer holds no Block data at all: the message
     * says so, not that a format version is missing */
    const std::string plain = dir + "/plain.pdf";
    RunResult made = run("/usr/bin/python3 -c \"from reportlab.pdfgen import canvas; "
                         "c = canvas.Canvas('" + plain + "'); c.drawString(72, 720, 'x'); c.save()\" 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_EQ(read_file(plain, &bo, &props, "", "nosuchblock"), 2266);
    EXPECT_NE(errmsg(p).find("doesn't contain any block"), std::string::npos) << errmsg(p);
    /* an option given by the caller is not read, not even a bad value */
    pdf_block_props given;
    ASSERT_EQ(read("<</Subtype/Text/Rect[0 0 1 1]/fontsize 0/fontsize 12/horizscaling 50>>",
                   &bo, &given, "fontsize 20"),
              0)
        << errmsg(p);
    EXPECT_EQ(given.text.find("fontsize"), std::string::npos) << given.text;
    /* what the reader writes is read back by the text options */
    pdf_text_options to;
    pdf_init_text_options(p, &to);
    ASSERT_EQ(raised(p, [&] {
        pdc_resopt *r = pdc_parse_optionlist(p->core, given.text.c_str(),
                                             pdf_get_fit_textline_options(), pdc_true);
        pdf_get_text_options(p, &to, r);
    }), 0) << errmsg(p);
    EXPECT_DOUBLE_EQ(to.horizscaling, 0.5);
}

/* Text, image and PDF Blocks on a normal page, a page rotated by 90
 * degrees and a page with an offset crop box: the words and the image lie
 * inside the Block mapped through the placement; the output passes the
 * checkers. */
TEST_F(BlockFill, PlacementOnRotatedAndCroppedPages)
{
    if (!have_tool("pdftotext") || !have_tool("mutool") || !have_tool("qpdf"))
        GTEST_SKIP();
    save("red.png", png(20, 10, 255, 0, 0));
    std::string imgpath = dir;
    ASSERT_EQ(raised(p, [&] {
        pdf__set_option(p, ("SearchPath={{" + imgpath + "}}").c_str());
    }), 0) << errmsg(p);
    const std::string blocks_text = "<</Subtype/Text/Rect[100 100 300 160]/fontname(Helvetica)"
                                    "/fontsize 20/bordercolor[/DeviceRGB[0 0 1]]>>";
    const std::string blocks_img = "<</Subtype/Image/Rect[40 20 90 80]/defaultimage(red.png)>>";
    const std::string blocks_pdf = "<</Subtype/PDF/Rect[310 170 390 290]/defaultpdf(other.pdf)>>";
    std::vector<tpage> pages(3);
    pages[1].rotate = 90;
    pages[2].boxes = "/MediaBox[0 0 400 300]/CropBox[30 10 380 290]";
    for (tpage &pg : pages)
        pg.blocks = {{"T", blocks_text}, {"I", blocks_img}, {"P", blocks_pdf}};
    std::string tmpl = save("template.pdf", template_pdf(pages));
    tpage other;
    save("other.pdf", template_pdf({other}));

    begin();
    int doc = open(tmpl);
    for (int n = 1; n <= 3; n++) {
        int pg = place(doc, n);
        EXPECT_EQ(text(pg, "T", "Kestro"), 1) << errmsg(p);
        EXPECT_EQ(image(pg, "I", -1), 1) << errmsg(p);
        EXPECT_EQ(pdfblock(pg, "P", -1), 1) << errmsg(p);
        raised(p, [&] { pdf__end_page_ext(p, ""); });
    }
    std::string out = end();
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));

    /* the Rect mapped onto the output page (y from the top for pdftotext) */
    auto mapped = [&](int n, const double r[4], double out[4]) {
        const tpage &pg = pages[(size_t) n - 1];
        double ox = pg.boxes.find("CropBox") != std::string::npos ? 30 : 0;
        double oy = pg.boxes.find("CropBox") != std::string::npos ? 10 : 0;
        if (pg.rotate == 90) {
            /* x' = y, y' = W - x with W the box width 400 */
            out[0] = r[1];
            out[2] = r[3];
            out[1] = 400 - r[2];
            out[3] = 400 - r[0];
        } else {
            out[0] = r[0] - ox;
            out[1] = r[1] - oy;
            out[2] = r[2] - ox;
            out[3] = r[3] - oy;
        }
    };
    for (int n = 1; n <= 3; n++) {
        SCOPED_TRACE(n);
        double pagew = pages[(size_t) n - 1].rotate == 90 ? 300 : n == 3 ? 350 : 400;
        double pageh = pages[(size_t) n - 1].rotate == 90 ? 400 : n == 3 ? 280 : 300;
        (void) pagew;
        const double tr[4] = {100, 100, 300, 160};
        double box[4];
        mapped(n, tr, box);
        std::vector<word> ws = words(out, n);
        ASSERT_EQ(ws.size(), 1u);
        EXPECT_EQ(ws[0].text, "Kestro");
        EXPECT_GE(ws[0].xmin, box[0] - 0.5);
        EXPECT_LE(ws[0].xmax, box[2] + 0.5);
        /* the baseline sits on the box: descenders may reach below it */
        EXPECT_GE(pageh - ws[0].ymax, box[1] - 0.25 * 20);
        EXPECT_LE(pageh - ws[0].ymin, box[3] + 0.5);

        const double ir[4] = {40, 20, 90, 80};
        mapped(n, ir, box);
        auto ms = image_matrices(out, n);
        ASSERT_GE(ms.size(), 1u);
        /* the image's unit square through its matrix (mutool's y is from the top) */
        const std::vector<double> &m = ms[0];
        for (double ux : {0.0, 1.0})
            for (double uy : {0.0, 1.0}) {
                double x = m[0] * ux + m[2] * uy + m[4];
                double y = pageh - (m[1] * ux + m[3] * uy + m[5]);
                EXPECT_GE(x, box[0] - 0.5);
                EXPECT_LE(x, box[2] + 0.5);
                EXPECT_GE(y, box[1] - 0.5);
                EXPECT_LE(y, box[3] + 0.5);
            }
    }
}

/* The status table: active, ignore, static and ignoredefault, with and
 * without the caller's contents and the Block's default. */
TEST_F(BlockFill, StatusTable)
{
    save("red.png", png(4, 4, 255, 0, 0));
    std::string d = dir;
    ASSERT_EQ(raised(p, [&] { pdf__set_option(p, ("SearchPath={{" + d + "}}").c_str()); }), 0);
    const char *statuses[] = {"active", "ignore", "static", "ignoredefault"};
    tpage pg;
    int row = 0;
    /* each Block on a line of its own, so that no text hides another */
    auto rect = [&](int w) {
        int y = 10 + 22 * row++;
        return "/Rect[10 " + std::to_string(y) + " " + std::to_string(10 + w) + " " +
               std::to_string(y + 20) + "]";
    };
    for (const char *st : statuses) {
        std::string s = st;
        pg.blocks.push_back({"t_" + s, "<</Subtype/Text" + rect(100) + "/fontname(Helvetica)"
                                       "/fontsize 10/Status/" + s + ">>"});
        pg.blocks.push_back({"td_" + s, "<</Subtype/Text" + rect(100) + "/fontname(Helvetica)"
                                        "/fontsize 10/defaulttext(dflt)/Status/" + s + ">>"});
        pg.blocks.push_back({"i_" + s, "<</Subtype/Image" + rect(20) + "/Status/" + s + ">>"});
        pg.blocks.push_back({"id_" + s, "<</Subtype/Image" + rect(20) + "/defaultimage(red.png)"
                                        "/Status/" + s + ">>"});
    }
    pg.boxes = "/MediaBox[0 0 400 400]";
    std::string tmpl = save("status.pdf", template_pdf({pg}));
    begin();
    int doc = open(tmpl);
    int page = place(doc, 1);
    int im = -1;
    /* enough images that loading a default image moves the slot table */
    for (int i = 0; i < 15; i++)
        ASSERT_EQ(raised(p, [&] { im = pdf__load_image(p, "auto", (d + "/red.png").c_str(), ""); }),
                  0)
            << errmsg(p);

    struct scase {
        const char *block;
        bool content;            /* the caller gives text or an image */
        int result;              /* 1, or minus the error raised */
        const char *shows;       /* "caller", "default" or "" (counted below) */
    } cases[] = {
        {"t_active", true, 1, "caller"},       {"t_active", false, 1, ""},
        {"td_active", true, 1, "caller"},      {"td_active", false, 1, "default"},
        {"t_ignore", true, 1, ""},             {"td_ignore", false, 1, ""},
        {"t_static", true, 1, ""},             {"td_static", true, 1, "default"},
        {"t_ignoredefault", true, 1, "caller"}, {"td_ignoredefault", false, 1, ""},
        {"i_active", true, 1, "caller"},       {"i_active", false, -2269, ""},
        {"id_active", false, 1, "default"},    {"id_active", true, 1, "caller"},
        {"i_ignore", true, 1, ""},             {"id_ignore", false, 1, ""},
        {"i_static", true, 1, ""},             {"id_static", true, 1, "default"},
        {"i_ignoredefault", false, -2269, ""}, {"id_ignoredefault", false, 1, ""},
        {"id_ignoredefault", true, 1, "caller"},
    };
    for (const scase &c : cases) {
        SCOPED_TRACE(c.block);
        int r;
        bool is_text = c.block[0] == 't';
        if (is_text)
            r = text(page, c.block, c.content ? "given" : "");
        else
            r = image(page, c.block, c.content ? im : -1, "errorpolicy=exception");
        EXPECT_EQ(r, c.result) << errmsg(p);
    }
    std::string out = end();
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    /* what was shown, in order: the callers' texts and the defaults */
    if (have_tool("pdftotext")) {
        std::string t = pdftotext_utf8(out, 1);
        size_t given = 0, dflt = 0;
        for (size_t at = t.find("given"); at != std::string::npos; at = t.find("given", at + 1))
            given++;
        for (size_t at = t.find("dflt"); at != std::string::npos; at = t.find("dflt", at + 1))
            dflt++;
        EXPECT_EQ(given, 3u) << t;
        EXPECT_EQ(dflt, 2u) << t;
    }
    if (have_tool("mutool")) {
        EXPECT_EQ(image_matrices(out, 1).size(), 5u);
    }
}

/* Blind mode writes nothing and leaves the matrix; filling before the page
 * is placed gives 2272; textflow=false with a Textflow handle gives 2279;
 * a single line of 32764 bytes gives 1117; a failing fill restores the
 * graphics state it found. */
TEST_F(BlockFill, BlindModeAndErrors)
{
    tpage pg;
    pg.blocks = {{"t", text_block},
                 {"rot", "<</Subtype/Text/Rect[20 20 220 60]/fontname(Helvetica)/fontsize 12"
                         "/rotate 30/backgroundcolor[/DeviceGray 0.5]>>"},
                 {"nosize", "<</Subtype/Text/Rect[0 0 10 10]/fontname(Helvetica)"
                            "/defaulttext(x)>>"},
                 {"badfont", "<</Subtype/Text/Rect[0 0 10 10]/fontname(NoSuchFontAnywhere)"
                             "/fontsize 10>>"},
                 {"img", "<</Subtype/Image/Rect[0 0 10 10]/defaultimage(/etc/passwd)>>"},
                 {"up", "<</Subtype/PDF/Rect[0 0 10 10]/defaultpdf(../x.pdf)>>"}};
    std::string tmpl = save("t.pdf", template_pdf({pg}));
    begin();
    int doc = open(tmpl);
    int unplaced = place(doc, 1, false);
    EXPECT_EQ(text(unplaced, "t", "x"), -2272);
    int page = -1;
    ASSERT_EQ(raised(p, [&] {
        page = pdf__open_jov_page(p, doc, 1, "");
        pdf__fit_jov_page(p, page, 0, 0, "");
    }), 0) << errmsg(p);

    pdc_off_t before = pdc_tell_out(p->output);
    pdc_matrix ctm = pdf_get_gstate(p)->ctm;
    int sl = p->page->ppt->sl;
    EXPECT_EQ(text(page, "rot", "blind text", "blind"), 1) << errmsg(p);
    EXPECT_EQ(pdc_tell_out(p->output), before);
    EXPECT_EQ(std::memcmp(&ctm, &pdf_get_gstate(p)->ctm, sizeof ctm), 0);
    EXPECT_EQ(p->page->ppt->sl, sl);

    EXPECT_EQ(text(page, "t", "x", "textflow=false textflowhandle=5"), -2279);
    EXPECT_NE(errmsg(p).find("'textflow=false textflowhandle=5'"), std::string::npos)
        << errmsg(p);
    EXPECT_EQ(text(page, "t", std::string(32764, 'a')), -1117);
    EXPECT_EQ(text(page, "nosize", ""), -2264);
    EXPECT_NE(errmsg(p).find("'fontsize'"), std::string::npos) << errmsg(p);
    EXPECT_EQ(text(page, "", "x"), -1100);

    /* failures under "return": -1, the message kept, the state as found */
    double ydir = p->page->y_direction;
    EXPECT_LT(text(page, "badfont", "x", "errorpolicy=return"), 0);
    EXPECT_EQ(p->page->ppt->sl, sl);
    EXPECT_EQ(p->page->y_direction, ydir);
    EXPECT_EQ(std::memcmp(&ctm, &pdf_get_gstate(p)->ctm, sizeof ctm), 0);
    /* a default file is looked for only through the search path: other
     * names are refused as bad names, not reported missing */
    EXPECT_EQ(image(page, "img", -1, "errorpolicy=return"), -1008);
    EXPECT_EQ(errmsg(p), "Bad file name '/etc/passwd'");
    EXPECT_EQ(pdfblock(page, "up", -1, "errorpolicy=return"), -1008);
    EXPECT_EQ(errmsg(p), "Bad file name '../x.pdf'");
    EXPECT_EQ(p->page->ppt->sl, sl);
    /* a rotated Block with its background, then the page is complete */
    EXPECT_EQ(text(page, "rot", "turned"), 1) << errmsg(p);
    EXPECT_EQ(p->page->ppt->sl, sl);
    std::string out = end();
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    /* turned by 30 degrees about the Block's lower left corner (20, 20) */
    if (have_tool("mutool")) {
        std::string c = page_contents(out, 1);
        EXPECT_TRUE(text_search(c, "0\\.866\\d* 0\\.5 -0\\.5 0\\.866\\d* "
                                                    "12\\.679\\d* -7\\.320\\d* cm"))
            << c;
    }
}

/* Hostile templates: keys of wrong types, a page with 10,000 Blocks. */
TEST_F(BlockFill, HostileTemplates)
{
    tpage many;
    for (int i = 0; i < 10000; i++)
        many.blocks.push_back({"b" + std::to_string(i),
                               "<</Subtype/Text/Rect[0 0 50 10]/fontname(Helvetica)/fontsize 8>>"});
    tpage bad;
    const std::string longname(100000, 'n');
    bad.blocks = {{"k", "<</Subtype/Text/Rect[0 0 50 10]/fontname(Helvetica)/fontsize(big)>>"},
                  {longname, "<</Subtype/Text/Rect[0 20 50 30]/fontname(Helvetica)/fontsize 8>>"},
                  {"r", "<</Subtype/Text/Rect 7>>"},
                  {"ref", "<</Subtype/Text/Rect 999 0 R>>"},
                  {"notdict", "42"}};
    std::string tmpl = save("many.pdf", template_pdf({many, bad}));
    begin();
    int doc = open(tmpl);
    int page = place(doc, 1);
    EXPECT_EQ(text(page, "b0", "first"), 1) << errmsg(p);
    EXPECT_EQ(text(page, "b9999", "last"), 1) << errmsg(p);
    raised(p, [&] { pdf__end_page_ext(p, ""); });
    page = place(doc, 2);
    EXPECT_EQ(text(page, "k", "x"), -2262);
    EXPECT_EQ(text(page, "r", "x"), -2262);
    EXPECT_EQ(text(page, "ref", "x"), -2262);
    EXPECT_EQ(text(page, "notdict", "x"), -2268);
    /* a Block of a 100 KB name, and a name of 100 KB that no Block has */
    EXPECT_EQ(text(page, longname, "long"), 1) << errmsg(p);
    EXPECT_EQ(text(page, longname + "x", "x"), -2268);
    std::string out = end();
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
}

/* A fill that fails after its frame was drawn (a Block value that only the
 * line fitter refuses) raises even under "return", gives back the
 * graphics state and the y direction of a top-down page, and leaves a page
 * that ends and checks clean. */
TEST_F(BlockFill, FailureAfterDrawingRestoresState)
{
    tpage pg;
    pg.blocks = {{"bad", "<</Subtype/Text/Rect[20 20 220 60]/fontname(Helvetica)/fontsize 12"
                         "/backgroundcolor[/DeviceGray 0.5]/rotate 10/textrendering 99>>"},
                 {"ok", "<</Subtype/Text/Rect[20 100 220 140]/fontname(Helvetica)/fontsize 12>>"}};
    std::string tmpl = save("t.pdf", template_pdf({pg}));
    begin();
    int doc = open(tmpl);
    int page = -1;
    ASSERT_EQ(raised(p, [&] {
        page = pdf__open_jov_page(p, doc, 1, "");
        pdf__begin_page_ext(p, 400, 300, "topdown=true");
        pdf__fit_jov_page(p, page, 0, 300, "");
    }), 0) << errmsg(p);
    ASSERT_EQ(p->page->y_direction, -1);
    int sl = p->page->ppt->sl;
    pdc_matrix ctm = pdf_get_gstate(p)->ctm;
    /* raised, not returned: drawing had begun */
    EXPECT_EQ(raised(p, [&] { pdf__fill_textblock(p, page, "bad", "x", 1, "errorpolicy=return"); }),
              1418);
    EXPECT_NE(errmsg(p).find("textrendering"), std::string::npos) << errmsg(p);
    EXPECT_EQ(p->page->ppt->sl, sl);
    EXPECT_EQ(p->page->y_direction, -1);
    EXPECT_EQ(std::memcmp(&ctm, &pdf_get_gstate(p)->ctm, sizeof ctm), 0);
    EXPECT_EQ(text(page, "ok", "after"), 1) << errmsg(p);
    std::string out = end();
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    if (have_tool("pdftotext")) {
        EXPECT_NE(pdftotext_utf8(out, 1).find("after"), std::string::npos);
    }
}

/* Bad text costs its Block, not the document: under "return" a text that
 * is not valid UTF-8, UTF-16 of an odd length, a character the font lacks
 * with glyphcheck=error, or a single line that is too long gives -1 with
 * its message, in a line as in a Textflow, before anything of the Block is
 * drawn; the next record fills, and the file checks clean. */
TEST_F(BlockFill, BadTextCostsItsBlock)
{
    tpage pg;
    pg.blocks = {{"t", "<</Subtype/Text/Rect[20 200 220 240]/fontname(Helvetica)/fontsize 14"
                       "/backgroundcolor[/DeviceGray 0.5]>>"},
                 {"F", "<</Subtype/Text/Rect[20 20 220 180]/textflow true/fontname(Helvetica)"
                       "/fontsize 12/backgroundcolor[/DeviceGray 0.5]>>"}};
    std::string tmpl = save("t.pdf", template_pdf({pg}));
    const struct {
        const char *block;
        std::string text;
        const char *options;
        int errnum;
    } cases[] = {
        {"t", "\xC3\x28 record", "textformat=utf8", 1507},
        {"F", "\xC3\x28 record", "textformat=utf8", 1507},
        {"t", "abc", "textformat=utf16", 1500},
        {"t", "\xE4\xB8\xAD", "textformat=utf8 glyphcheck=error", 2590},
        {"t", std::string(40000, 'a'), "", 1117},
    };
    begin();
    ASSERT_EQ(raised(p, [&] { pdf__set_parameter(p, "errorpolicy", "return"); }), 0);
    int doc = open(tmpl);
    std::vector<std::string> good;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.block) + " " + c.options);
        int page = place(doc, 1);
        int r = 0;
        EXPECT_EQ(raised(p, [&] {
            r = pdf__fill_textblock(p, page, c.block, c.text.data(), (int) c.text.size(),
                                    c.options);
        }), 0) << errmsg(p);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(pdc_get_errnum(p->core), c.errnum) << errmsg(p);
        good.push_back("record " + std::to_string(good.size() + 1));
        EXPECT_EQ(text(page, c.block, good.back()), 1) << errmsg(p);
        ASSERT_EQ(raised(p, [&] { pdf__end_page_ext(p, ""); }), 0) << errmsg(p);
    }
    /* the policy of the call's own list */
    ASSERT_EQ(raised(p, [&] { pdf__set_parameter(p, "errorpolicy", "exception"); }), 0);
    int page = place(doc, 1);
    int r = 0;
    EXPECT_EQ(raised(p, [&] {
        r = pdf__fill_textblock(p, page, "t", "\xC3\x28", 2, "textformat=utf8 errorpolicy=return");
    }), 0) << errmsg(p);
    EXPECT_EQ(r, -1);
    good.push_back("record " + std::to_string(good.size() + 1));
    EXPECT_EQ(text(page, "t", good.back()), 1) << errmsg(p);
    std::string out = end();
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    for (size_t i = 0; i < good.size(); i++) {
        EXPECT_EQ(pdftotext_utf8(out, (int) i + 1).find(good[i]), 0u)
            << pdftotext_utf8(out, (int) i + 1);
        /* the background of the good record only */
        std::string c = page_contents(out, (int) i + 1);
        EXPECT_EQ(count_of(c, "0.5 g"), 1) << "page " << i + 1 << ":\n" << c;
    }
}

namespace {

/* reads one Block of an existing file's page 1 (0 or the error number) */
int read_file_block(PDF *p, const std::string &file, const std::string &name,
                    pdf_block_options *bo, pdf_block_props *props)
{
    int doc = -1, page = -1;
    int e = raised(p, [&] {
        doc = pdf__open_jov(p, file.c_str(), 0, "");
        page = pdf__open_jov_page(p, doc, 1, "infomode=true");
    });
    if (e != 0)
        return e;
    pdf_init_block_options(p, bo);
    *props = pdf_block_props();
    props->targets = bt_fit | bt_font | bt_text | bt_textflow | bt_xobject;
    pdf_block_reader_context ctx{1, name, "", file, p, false};
    e = raised(p, [&] {
        pdf_read_block(p, pdf_jov_of(p, doc), pdf_get_image(p, page)->jov_page, &ctx, bo, props,
                       nullptr);
    });
    raised(p, [&] { pdf__close_jov(p, doc); });
    return e;
}

}  // namespace

/* Blocks drawn and saved by the block plug-in (properties.pdf, made through
 * plughost with props.plughost): every property the plug-in wrote is read
 * back as the option it stands for. */
TEST_F(BlockFill, PluginPropertiesAreReadAsOptions)
{
    const std::string file = KESTRO_TEST_DATA "/blockfill/properties.pdf";
    begin();
    struct expected {
        const char *block;
        std::vector<const char *> options;   /* option-list text the Block gives */
    } cases[] = {
        {"line",
         {"alignchar U+002E ", "charref true ", "charspacing 1.500000 ", "decorationabove true ",
          "escapesequence true ", "fillcolor {gray 0.250000} ", "fitmethod meet ",
          "fontname {Courier} ", "fontsize 18 ", "horizscaling {80%} ", "italicangle -10 ",
          "kerning false ", "margin {2 2} ", "orientate west ", "overline true ",
          "position {50 50} ", "rotate 15 ", "shaping true ", "shrinklimit 0.500000 ",
          "strikeout true ", "strokecolor {rgb 0 0 1} ", "textrise 3 ", "underline true ",
          "wordspacing 4 "}},
        {"flow",
         {"adjustmethod clip ", "advancedlinebreak true ", "alignment justify ",
          "avoidemptybegin true ", "firstlinedist capheight ", "fixedleading true ",
          "hortabmethod ruler ", "lastalignment right ", "lastlinedist descender ",
          "leading {120%} ", "leftindent 10 ", "linespreadlimit {150%} ", "maxlines 4 ",
          "maxspacing {300%} ", "minfontsize {20%} ", "minlinecount 2 ", "minspacing {60%} ",
          "nofitlimit {70%} ", "parindent 8 ", "rightindent 5 ", "shrinklimit {70%} ",
          "spreadlimit 10 ", "verticalalign center "}},
        {"picture", {"dpi {300 300} ", "scale {2 2} ", "fitmethod entire "}},
        {"page", {"fitmethod slice "}},
    };
    for (const expected &c : cases) {
        SCOPED_TRACE(c.block);
        pdf_block_options bo;
        pdf_block_props props;
        ASSERT_EQ(read_file_block(p, file, c.block, &bo, &props), 0) << errmsg(p);
        std::string all = props.fit + "|" + props.tffit + "|" + props.font + "|" + props.text +
                          "|" + props.textflow + "|" + props.xobject;
        for (const char *o : c.options)
            EXPECT_NE(all.find(o), std::string::npos) << o << " in " << all;
        /* the block-level properties every Block of the file carries */
        EXPECT_EQ(bo.linewidth, 2);
        EXPECT_NE(bo.gstate_optlist.find("opacityfill=0.500000 "), std::string::npos);
        EXPECT_NE(bo.gstate_optlist.find("blendmode={Multiply} "), std::string::npos);
        EXPECT_EQ(bo.textflow, std::string(c.block) == "flow");
    }
    pdf_block_options bo;
    pdf_block_props props;
    ASSERT_EQ(read_file_block(p, file, "line", &bo, &props), 0) << errmsg(p);
    EXPECT_EQ(bo.status, block_static);
    EXPECT_EQ(bo.background.type, color_cmyk);
    EXPECT_DOUBLE_EQ(bo.background.value[2], 0.2);
    EXPECT_EQ(bo.border.type, color_rgb);
    EXPECT_EQ(bo.rect[0], 40);
    EXPECT_EQ(bo.rect[3], 730);
    EXPECT_TRUE(props.has_defaulttext);
    ASSERT_EQ(read_file_block(p, file, "picture", &bo, &props), 0) << errmsg(p);
    EXPECT_EQ(props.defaultfile, "logo.png");
    ASSERT_EQ(read_file_block(p, file, "page", &bo, &props), 0) << errmsg(p);
    EXPECT_EQ(props.defaultfile, "stamp.pdf");
    EXPECT_EQ(props.defaultpdfpage, 1);
}

/* Every Block of the plug-in's files fills without error, the Textflow
 * Blocks too; the output passes the checkers and shows the filled
 * contents. */
TEST_F(BlockFill, PluginBlocksFill)
{
    const std::string data = KESTRO_TEST_DATA "/blockfill";
    ASSERT_EQ(raised(p, [&] { pdf__set_option(p, ("SearchPath={{" + data + "}}").c_str()); }), 0);
    begin();
    for (const char *name : {"template.pdf", "properties.pdf"}) {
        int doc = open(data + "/" + name);
        int pages = (int) jov_src_get_props(pdf_jov_of(p, doc))->pagecount;
        for (int n = 1; n <= pages; n++) {
            int pg = place(doc, n);
            jov *j = pdf_jov_of(p, doc);
            jov_qorm *q = pdf_jov2qorm(p, doc);
            (void) j;
            int blocks = (int) jov_qorm_getnum(q, "length:pages[%d]/blocks", n - 1);
            for (int b = 0; b < blocks; b++) {
                std::string block = jov_qorm_getstr(q, "pages[%d]/blocks[%d].key", n - 1, b);
                std::string kind = jov_qorm_getstr(q, "pages[%d]/blocks[%d]/Subtype", n - 1, b);
                bool flow =
                    (int) jov_qorm_getnum(q, "type:pages[%d]/blocks[%d]/textflow", n - 1, b) ==
                    qorm_t_boolean;
                SCOPED_TRACE(std::string(name) + " " + block);
                if (kind == "Image")
                    EXPECT_EQ(image(pg, block, -1, "errorpolicy=exception"), 1) << errmsg(p);
                else if (kind == "PDF")
                    EXPECT_EQ(pdfblock(pg, block, -1, "errorpolicy=exception"), 1) << errmsg(p);
                else
                    /* the line Block asks for shaping, which its core font can't do */
                    EXPECT_EQ(text(pg, block, "Filled " + block + (flow ? " flowing" : ""),
                                   "errorpolicy=exception shaping=false"), 1)
                        << errmsg(p);
            }
            raised(p, [&] { pdf__end_page_ext(p, ""); });
        }
    }
    std::string out = end();
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    if (have_tool("pdftotext")) {
        std::string t = pdftotext_utf8(out);
        EXPECT_NE(t.find("Filled name"), std::string::npos) << t;
        EXPECT_NE(t.find("Filled holder"), std::string::npos) << t;
        EXPECT_NE(t.find("flowing"), std::string::npos) << t;
    }
    if (have_tool("mutool")) {
        /* Status static: the Block's default text wins over the caller's;
         * it stands turned and small in its Block (orientate west, meet),
         * so the characters are read in their order */
        RunResult r = run("mutool draw -F stext -o - '" + out + "' 2>/dev/null");
        std::string chars;
        TextPattern re(" c=\"([^\"]*)\"");
        for (const TextMatch &it : re.all(r.out))
            chars += it[1];
        EXPECT_NE(chars.find("Default line"), std::string::npos) << chars;
        EXPECT_EQ(chars.find("Filled line"), std::string::npos) << chars;
    }
    if (have_tool("pdftoppm")) {
        /* the default image is drawn: the page is not blank where it sits */
        RunResult r = run("pdftoppm -r 20 -f 1 -l 1 -gray -x 116 -y 30 -W 20 -H 20 '" + out +
                          "' | tail -c 400 | od -An -tu1 | tr -s ' ' '\\n' | sort -n | head -1");
        EXPECT_LT(std::atoi(r.out.c_str()), 200) << r.out;
    }
}

/* A Textflow Block: the text flows into the Block's box; without
 * textflowhandle the Textflow is gone after the fill, with
 * textflowhandle=-1 the handle comes back and the rest of a long text can
 * be fitted elsewhere; a 32,764-byte text is taken. */
TEST_F(BlockFill, TextflowBlocks)
{
    if (!have_tool("pdftotext") || !have_tool("qpdf"))
        GTEST_SKIP();
    tpage pg;
    pg.blocks = {{"F", "<</Subtype/Text/Rect[20 20 220 240]/textflow true/fontname(Helvetica)"
                       "/fontsize 12/leading 14/Name(F)>>"}};
    std::string tmpl = save("template.pdf", template_pdf({pg}));
    begin();
    int doc = open(tmpl);
    int page = place(doc, 1);
    EXPECT_EQ(text(page, "F", "Dear customer, thank you for your order."), 1) << errmsg(p);
    ASSERT_EQ(raised(p, [&] { pdf__end_page_ext(p, ""); }), 0) << errmsg(p);
    page = place(doc, 1);
    std::string longtext;
    while (longtext.size() + 6 <= 32764)
        longtext += "words ";
    longtext.resize(32764, 'x');
    int tf = text(page, "F", longtext, "textflowhandle=-1");
    ASSERT_GE(tf, 0) << errmsg(p);
    std::string rest;
    ASSERT_EQ(raised(p, [&] {
        EXPECT_GT(pdf__info_textflow(p, tf, "textendx"), 0);
        rest = pdf__fit_textflow(p, tf, 230, 20, 390, 290, "");
        pdf__delete_textflow(p, tf);
    }), 0) << errmsg(p);
    EXPECT_EQ(rest, "_boxfull");
    std::string out = end();
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    EXPECT_NE(pdftotext_utf8(out, 1).find("thank you for"), std::string::npos);
    EXPECT_NE(pdftotext_utf8(out, 2).find("words words"), std::string::npos);
}

/* The Block's font without an encoding: text in bytes takes the font in
 * its own encoding when the font module can use it so (core fonts and
 * symbol fonts: the default text's bytes address the symbols); a TrueType
 * font or a CID-keyed OpenType font without an 8-bit encoding of its own
 * is loaded in Unicode (and so takes UTF-16 text), as is every font for
 * text in a Unicode format or with character references. */
TEST_F(BlockFill, BlockFontEncodings)
{
    /* a symbol font of five glyphs at U+F041.. */
    auto t = ttb::basic_tables(6, ttb::cmap({{3, 0, ttb::cmap4({{0xF041, 0xF045, 1}})}}));
    ttb::Bytes img = ttb::sfnt(t);
    save("symb.ttf", std::string(img.begin(), img.end()));
    const std::string d = dir;
    ASSERT_EQ(raised(p, [&] {
        pdf__set_parameter(p, "FontOutline", ("SymbTT=" + d + "/symb.ttf").c_str());
        pdf__set_parameter(p, "FontOutline", "DejaVu=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        pdf__set_parameter(p, "FontOutline",
                           "NotoSansCJKjp-Regular=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
        /* a text font of Type 1 in StandardEncoding, as the core fonts are */
        pdf__set_parameter(p, "FontOutline",
                           "NimbusSans-Regular=/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
        pdf__set_parameter(p, "FontAFM",
                           "NimbusSans-Regular=/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm");
    }), 0) << errmsg(p);
    struct fcase {
        const char *font;
        const char *text;          /* the caller's; empty: the Block's default */
        const char *defaulttext;   /* PDF string syntax */
        const char *options;
        const char *encoding;      /* of the one slot the font has after the fill */
        const char *shows;         /* pdftotext of the Block's page, or null */
        bool flow = false;         /* a Textflow Block */
    } cases[] = {
        {"Helvetica", "Kestro", "()", "", "unicode", "Kestro"},
        {"Helvetica", "", "(Default)", "", "unicode", "Default"},
        {"Helvetica", "Kestr\\xc3\\xb6", "()", "textformat=utf8", "unicode", "Kestr\\xc3\\xb6"},
        {"Helvetica", "\\xfe\\xff\\x00K\\x00&\\x00#\\x00x\\x004\\x001\\x00;", "()", "charref=true", "unicode", "KA"},
        {"Symbol", "", "(abc)", "", "builtin", "\\xce\\xb1\\xce\\xb2\\xcf\\x87"},
        {"DejaVu", "\\xfe\\xff\\x00K\\x00e\\x00s\\x00t\\x00r\\x00o", "()", "", "unicode", "Kestro"},
        {"NotoSansCJKjp-Regular", "\\xfe\\xff\\x65\\xe5\\x67\\x2c\\x8a\\x9e", "()", "", "unicode",
         "\\xe6\\x97\\xa5\\xe6\\x9c\\xac\\xe8\\xaa\\x9e"},
        {"SymbTT", "", "(AB)", "embedding=true", "builtin", nullptr},
        /* host fonts, which the filler loads in Unicode itself: the
         * caller's text in bytes stays 8-bit text, in a line as in a
         * Textflow; a byte-order mark, a text format or an encoding that
         * the caller gives keeps its meaning */
        {"LiberationSans", "AB", "()", "", "unicode", "AB"},
        {"DejaVuSans", "Kestr\\xf6", "()", "", "unicode", "Kestr\\xc3\\xb6"},
        {"LiberationSans", "AB", "()", "", "unicode", "AB", true},
        {"DejaVuSans", "Kestr\\xf6 flows", "()", "", "unicode", "Kestr\\xc3\\xb6 flows", true},
        {"LiberationSans", "", "(Default \\351t\\351)", "", "unicode", "Default \\xc3\\xa9t\\xc3\\xa9"},
        {"LiberationSans", "\\xfe\\xff\\x00O\\x00K", "()", "", "unicode", "OK"},
        {"LiberationSans", "\\x00O\\x00K", "()", "textformat=utf16be", "unicode", "OK"},
        /* UTF-16 in the machine's order (little-endian here) */
        {"LiberationSans", "O\\x00K\\x00", "()", "encoding=unicode", "unicode", "OK"},
        {"LiberationSans", "\\xc3\\xa9t\\xc3\\xa9", "()", "textformat=utf8", "unicode", "\\xc3\\xa9t\\xc3\\xa9"},
        /* a core text font takes the caller's bytes and its default text
         * in Unicode: StandardEncoding lacks the accented letters; bytes
         * or an encoding that the caller names keep their meaning */
        {"Helvetica", "G\\xf6 \\xe4\\xf6\\xfc \\xdf\\xe9", "()", "", "unicode",
         "G\\xc3\\xb6 \\xc3\\xa4\\xc3\\xb6\\xc3\\xbc \\xc3\\x9f\\xc3\\xa9"},
        {"Helvetica", "", "(G\\366 \\344\\366\\374 spouse\\220s \\240)", "", "unicode",
         "G\\xc3\\xb6 \\xc3\\xa4\\xc3\\xb6\\xc3\\xbc spouse\\xe2\\x80\\x99s \\xe2\\x82\\xac"},
        {"Helvetica", "", "<FEFF004700F6>", "", "unicode", "G\\xc3\\xb6"},
        {"Times-Bold", "", "(\\304gypten)", "", "unicode", "\\xc3\\x84gypten"},
        {"Helvetica", "\\x27Kestro\\x27", "()", "textformat=bytes", "builtin",
         "\\xe2\\x80\\x99Kestro\\xe2\\x80\\x99"},
        {"Helvetica", "G\\xf6", "()", "encoding=winansi", "winansi", "G\\xc3\\xb6"},
        {"NimbusSans-Regular", "G\\xf6", "(G\\366)", "embedding=true", "unicode", "G\\xc3\\xb6"},
        {"ZapfDingbats", "", "(3)", "", "builtin", "\\xe2\\x9c\\x93"},
    };
    /* the cases' bytes, written as \xHH */
    auto unescape = [](const std::string &in) {
        std::string out;
        for (size_t i = 0; i < in.size(); i++) {
            if (in.compare(i, 2, "\\x") == 0) {
                out.push_back((char) std::stoi(in.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                out.push_back(in[i]);
            }
        }
        return out;
    };
    std::vector<tpage> pages;
    for (const fcase &c : cases) {
        tpage pg;
        pg.blocks = {{"F", std::string("<</Subtype/Text/Rect[20 100 380 160]/fontsize 20/fontname(") +
                               c.font + ")/defaulttext" + c.defaulttext +
                               (c.flow ? "/textflow true" : "") + ">>"}};
        pages.push_back(pg);
    }
    std::string tmpl = save("fonts.pdf", template_pdf(pages));
    /* the fonts in their slots, as "name encoding" */
    auto slots = [&] {
        std::set<std::string> out;
        pdf_font_state *fs = p->fonts;
        for (int i = 0; fs != nullptr && i < fs->fonts_number; i++) {
            pdf_font *f = pdf_get_font(p, i);
            if ((f->status & FONT_INUSE) && f->apiname != nullptr)
                out.insert(std::string(f->apiname) + " " +
                           (f->encodingname != nullptr ? f->encodingname : "?"));
        }
        return out;
    };
    begin();
    int doc = open(tmpl);
    for (size_t n = 0; n < sizeof cases / sizeof cases[0]; n++) {
        const fcase &c = cases[n];
        SCOPED_TRACE(std::string(c.font) + " " + c.options);
        std::set<std::string> before = slots();
        int pg = place(doc, (int) n + 1);
        EXPECT_EQ(text(pg, "F", unescape(c.text), std::string("errorpolicy=exception ") + c.options), 1)
            << errmsg(p);
        raised(p, [&] { pdf__end_page_ext(p, ""); });
        /* the font in the expected encoding, and no other slot left behind */
        std::set<std::string> after = slots();
        std::string all;
        for (const std::string &e : after)
            all += e + ", ";
        EXPECT_EQ(after.count(std::string(c.font) + " " + c.encoding), 1u) << all;
        EXPECT_LE(after.size(), before.size() + 1);
    }
    /* a Unicode-capable binding takes the symbol font's default text as
     * two bytes per code */
    const size_t ncases = sizeof cases / sizeof cases[0];
    ASSERT_EQ(raised(p, [&] { pdf__set_parameter(p, "unicaplang", "true"); }), 0) << errmsg(p);
    int pg = place(doc, 5);
    EXPECT_EQ(text(pg, "F", ""), 1) << errmsg(p);
    raised(p, [&] { pdf__end_page_ext(p, ""); });
    ASSERT_EQ(raised(p, [&] { pdf__set_parameter(p, "unicaplang", "false"); }), 0) << errmsg(p);
    /* under auto2 (the C++ binding's) the text stays UTF-16: an omega in
     * the machine's order (little-endian here) */
    ASSERT_EQ(raised(p, [&] { pdf__set_parameter(p, "textformat", "auto2"); }), 0) << errmsg(p);
    pg = place(doc, 9);
    EXPECT_EQ(text(pg, "F", std::string("\xA9\x03", 2)), 1) << errmsg(p);
    raised(p, [&] { pdf__end_page_ext(p, ""); });
    ASSERT_EQ(raised(p, [&] { pdf__set_parameter(p, "textformat", "auto"); }), 0) << errmsg(p);
    std::string out = end();
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    if (have_tool("pdftotext")) {
        EXPECT_NE(pdftotext_utf8(out, (int) ncases + 2).find("\xCE\xA9"), std::string::npos)
            << pdftotext_utf8(out, (int) ncases + 2);
        for (size_t n = 0; n <= ncases; n++) {
            const fcase &c = cases[n < ncases ? n : 4];
            if (c.shows == nullptr)
                continue;
            SCOPED_TRACE(std::string(c.font) + " " + std::to_string(n));
            std::string t = pdftotext_utf8(out, (int) n + 1);
            EXPECT_NE(t.find(unescape(c.shows)), std::string::npos) << t;
        }
    }
}

/* A Block filled record after record reads the same values each time
 * (they are read once per option list): the caller's options still win
 * where given and only there, a bad property fails every time unless an
 * option covers it, and a spot colour is made again in the next output
 * document. */
TEST_F(BlockFill, RepeatedFills)
{
    if (!have_tool("pdftotext") || !have_tool("qpdf"))
        GTEST_SKIP();
    tpage pg;
    pg.blocks = {{"t", "<</Subtype/Text/Rect[20 100 380 200]/fontname(Helvetica)/fontsize 14"
                       "/fitmethod/nofit>>"},
                 {"zero", "<</Subtype/Text/Rect[20 20 380 60]/fontname(Helvetica)/fontsize 0>>"},
                 {"spot", "<</Subtype/Text/Rect[20 220 380 280]/fontname(Helvetica)/fontsize 10"
                          "/bordercolor[[/Separation/BlockSpot]1[/DeviceCMYK[0 1 0 0]]]>>"}};
    std::string tmpl = save("t.pdf", template_pdf({pg}));
    int doc = -1;
    /* the one word on each page */
    std::vector<word> seen;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        begin();
        if (doc < 0)
            doc = open(tmpl);
        for (const char *opts : {"", "fontsize=30", "", "fontsize=30"}) {
            int page = place(doc, 1);
            EXPECT_EQ(text(page, "t", "Kestro", opts), 1) << errmsg(p);
            EXPECT_EQ(text(page, "zero", "x", "errorpolicy=return"), -2278);
            EXPECT_EQ(text(page, "zero", "x", "fontsize=8"), 1) << errmsg(p);
            EXPECT_EQ(text(page, "spot", "s"), 1) << errmsg(p);
            raised(p, [&] { pdf__end_page_ext(p, ""); });
        }
        std::string out = end();
        EXPECT_TRUE(qpdf_ok(out));
        EXPECT_TRUE(gs_ok(out));
        for (int n = 1; n <= 4; n++) {
            for (const word &w : words(out, n))
                if (w.text == "Kestro")
                    seen.push_back(w);
        }
        /* the spot colour is a colour space of this document's page */
        EXPECT_GT(std::atoi(run("qpdf --qdf --object-streams=disable '" + out +
                                "' - | grep -ac /BlockSpot").out.c_str()),
                  0);
    }
    /* alike for the same options, in the Block, larger with fontsize=30 */
    ASSERT_EQ(seen.size(), 8u);
    for (size_t i = 0; i < seen.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(seen[i].xmin, seen[i % 2].xmin, 0.01);
        EXPECT_NEAR(seen[i].ymin, seen[i % 2].ymin, 0.01);
        EXPECT_NEAR(seen[i].ymax, seen[i % 2].ymax, 0.01);
        EXPECT_GE(seen[i].xmin, 19.5);
        EXPECT_LE(300 - seen[i].ymax, 200.5);
    }
    EXPECT_GT(seen[1].ymax - seen[1].ymin, 2 * (seen[0].ymax - seen[0].ymin));
}

/* The Blocks of a page of many (many_blocks_pdf), in the file and in an
 * object stream, found by name as before: the first entry of a name, the
 * caller's name in its three forms in turn (a name written with a UTF-8
 * mark is found by the third, after the name without it), names holding
 * "/" and "[", beyond ASCII, in UTF-16 and with escapes; a name whose
 * first entry leads nowhere and a missing name raise 2268, every time.
 * Every name filled puts its value into its Block. */
TEST_F(BlockFill, ManyBlocksFoundByName)
{
    if (!have_tool("pdftotext"))
        GTEST_SKIP();
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "object stream" : "file");
        const jovtest::many_blocks m = jovtest::many_blocks_pdf(300, packed);
        const std::string file = save("many.pdf", m.pdf);
        /* the caller's name and the entry it finds, -1 none */
        std::vector<std::pair<std::string, int>> names;
        for (size_t i = 0; i < m.texts.size(); i++)
            if (!m.bytes[i].empty() && m.first(m.texts[i]) == (int) i && m.bytes[i] == m.texts[i] &&
                m.texts[i].rfind("\xEF\xBB\xBF", 0) != 0)
                names.push_back({m.texts[i], m.nothing[i] ? -1 : (int) i});
        names.push_back({"\xFE\xFF" "0B0D", m.first("\xE3\x81\x82\xE3\x81\x84")});
        names.push_back({"bom", m.first("\xEF\xBB\xBF" "bom")});
        names.push_back({"\xEF\xBB\xBF" "bom", m.first("\xEF\xBB\xBF" "bom")});
        names.push_back({"\xEF\xBB\xBF" "clash", m.first("clash")});
        names.push_back({"missing", -1});
        ASSERT_GT(names.size(), 300u);

        begin();
        int doc = open(file);
        int page = place(doc, 1);
        const int objid = pdf_get_image(p, page)->jov_page;
        /* the object query of the same document, between the lookups of
         * the filler: every entry by position in file order, the first
         * entry of each name by name */
        jov_qorm *q = pdf_jov2qorm(p, doc);
        auto query_all = [&] {
            const int total = (int) m.texts.size();
            ASSERT_EQ((int) jov_qorm_getnum(q, "length:pages[0]/blocks"), total);
            for (int i = total - 1; i >= 0; i--) {
                EXPECT_EQ(jov_qorm_getstr(q, "pages[0]/blocks[%d].key", i), m.texts[(size_t) i]) << i;
                if (!m.nothing[(size_t) i]) {
                    EXPECT_EQ(jov_qorm_getstr(q, "pages[0]/blocks[%d]/Name", i),
                              "e" + std::to_string(i)) << i;
                }
            }
            for (const auto &[name, want] : names) {
                if (want >= 0 && m.texts[(size_t) want] == name &&
                    name.find_first_of("/[") == std::string::npos) {
                    /* a whole path: a text argument loses its UTF-8 mark */
                    const std::string path = "pages[0]/blocks/" + name + "/Name";
                    EXPECT_EQ(jov_qorm_getstr(q, "%s", path.c_str()),
                              "e" + std::to_string(want)) << name;
                }
            }
        };
        query_all();
        for (int round = 0; round < 2; round++)
            for (size_t k = 0; k < names.size(); k++) {
                const auto &[name, want] = names[round == 0 ? k : names.size() - 1 - k];
                pdf_block_options bo;
                pdf_block_props props;
                pdf_init_block_options(p, &bo);
                props.targets = bt_fit | bt_font | bt_text | bt_textflow;
                pdf_block_reader_context ctx{1, name, "", file, p, false};
                int e = raised(p, [&] {
                    pdf_read_block(p, pdf_jov_of(p, doc), objid, &ctx, &bo, &props, nullptr);
                });
                if (want < 0) {
                    EXPECT_EQ(e, 2268) << name;
                    continue;
                }
                EXPECT_EQ(e, 0) << name << ": " << errmsg(p);
                EXPECT_EQ(jovtest::many_blocks::of_rect(bo.rect[0], bo.rect[1]), want) << name;
            }
        query_all();
        for (const auto &[name, want] : names)
            EXPECT_EQ(text(page, name, "v" + std::to_string(want), "errorpolicy=return"),
                      want < 0 ? -2268 : 1)
                << name;
        query_all();
        const double height = pdf__info_jov_page(p, page, "pageheight", "");
        std::string out = end();
        /* each value inside the Block it names */
        std::map<std::string, word> found;
        for (const word &w : words(out, 1))
            found[w.text] = w;
        for (const auto &[name, want] : names) {
            if (want < 0)
                continue;
            auto it = found.find("v" + std::to_string(want));
            ASSERT_NE(it, found.end()) << name;
            EXPECT_EQ(jovtest::many_blocks::of_rect(it->second.xmin, height - (it->second.ymin + it->second.ymax) / 2), want)
                << name;
        }
        raised(p, [&] { pdf__close_jov(p, doc); });
    }
}

/* A PDF Block's default page (here a page Ghostscript wrote) and an image
 * Block's default image, filled on every page, are opened once per output
 * document: one Form XObject and one image serve all pages, every page
 * shows both, and the next document opens them anew; nothing stays open
 * after the document's end. */
TEST_F(BlockFill, DefaultsOpenedOncePerDocument)
{
    if (!have_tool("gs") || !have_tool("qpdf") || !have_tool("pdftotext") ||
        !have_tool("pdfimages") || !have_tool("mutool"))
        GTEST_SKIP();
    save("red.png", png(20, 10, 255, 0, 0));
    save("stamp.ps", "%!PS\n<</PageSize[200 100]>>setpagedevice\n"
                     "/Helvetica findfont 24 scalefont setfont 20 40 moveto (Stamped) show\n"
                     "showpage\n");
    ASSERT_EQ(run("gs -dSAFER -dBATCH -dNOPAUSE -q -sDEVICE=pdfwrite -sOutputFile='" + dir +
                  "/stamp.pdf' '" + dir + "/stamp.ps'")
                  .status,
              0);
    std::string searchpath = dir;
    ASSERT_EQ(raised(p, [&] {
        pdf__set_option(p, ("SearchPath={{" + searchpath + "}}").c_str());
    }), 0) << errmsg(p);
    tpage pg;
    pg.blocks = {{"P", "<</Subtype/PDF/Rect[20 20 200 120]/defaultpdf(stamp.pdf)>>"},
                 {"I", "<</Subtype/Image/Rect[220 20 380 120]/defaultimage(red.png)>>"}};
    std::string tmpl = save("t.pdf", template_pdf({pg}));
    const int pages = 5;
    int doc = -1;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        begin();
        if (doc < 0)
            doc = open(tmpl);
        int page = -1;
        ASSERT_EQ(raised(p, [&] { page = pdf__open_jov_page(p, doc, 1, ""); }), 0) << errmsg(p);
        for (int n = 0; n < pages; n++) {
            ASSERT_EQ(raised(p, [&] {
                pdf__begin_page_ext(p, 400, 300, "");
                pdf__fit_jov_page(p, page, 0, 0, "");
            }), 0) << errmsg(p);
            EXPECT_EQ(pdfblock(page, "P", -1), 1) << errmsg(p);
            EXPECT_EQ(image(page, "I", -1), 1) << errmsg(p);
            raised(p, [&] { pdf__end_page_ext(p, ""); });
        }
        std::string out = end();
        EXPECT_TRUE(qpdf_ok(out));
        EXPECT_TRUE(gs_ok(out));
        EXPECT_TRUE(mutool_ok(out));
        std::string qdf = run("qpdf --qdf --object-streams=disable '" + out + "' -").out;
        auto count = [&](const std::string &what) {
            size_t n = 0;
            for (size_t at = qdf.find(what); at != std::string::npos; at = qdf.find(what, at + 1))
                n++;
            return n;
        };
        /* the template's page and the default page; the one image */
        EXPECT_EQ(count("/Subtype /Form"), 2u);
        EXPECT_EQ(count("/Subtype /Image"), 1u);
        for (int n = 1; n <= pages; n++)
            EXPECT_NE(pdftotext_utf8(out, n).find("Stamped"), std::string::npos) << n;
        /* the image is drawn on every page */
        RunResult list = run("pdfimages -list '" + out + "' | tail -n +3 | wc -l");
        EXPECT_EQ(std::atoi(list.out.c_str()), pages);
        /* the default document was closed with the output document: its
         * handle is the next one free again */
        int again = open(dir + "/stamp.pdf");
        EXPECT_EQ(again, doc + 1);
        raised(p, [&] { pdf__close_jov(p, again); });
    }
}

namespace {

/* What a render shows inside a rectangle of the page (PDF points, the
 * page's height h): the ground (its most frequent colour), how many pixels
 * stand out from it, and how close the nearest of them comes to a colour
 * (the largest channel difference). */
struct ink {
    unsigned ground[3] = {0, 0, 0};
    int standing_out = 0;
    int nearest = 255;
};
ink ink_in(const PageImage &img, int dpi, double h, const double *rect, const unsigned *colour)
{
    ink out;
    double s = dpi / 72.0;
    int x0 = (int) std::ceil(rect[0] * s) + 1, x1 = (int) std::floor(rect[2] * s) - 1;
    int y0 = (int) std::ceil((h - rect[3]) * s) + 1, y1 = (int) std::floor((h - rect[1]) * s) - 1;
    std::map<unsigned, int> seen;
    auto px = [&](int x, int y) { return &img.rgb[3 * ((size_t) y * (size_t) img.width + (size_t) x)]; };
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const unsigned char *c = px(x, y);
            seen[(unsigned) c[0] << 16 | (unsigned) c[1] << 8 | c[2]]++;
        }
    unsigned g = 0;
    int most = 0;
    for (auto &[c, n] : seen)
        if (n > most)
            g = c, most = n;
    out.ground[0] = g >> 16, out.ground[1] = (g >> 8) & 0xFF, out.ground[2] = g & 0xFF;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const unsigned char *c = px(x, y);
            int off = 0, near = 0;
            for (int i = 0; i < 3; i++) {
                off = std::max(off, std::abs((int) c[i] - (int) out.ground[i]));
                near = std::max(near, std::abs((int) c[i] - (int) colour[i]));
            }
            if (off > 96)
                out.standing_out++;
            out.nearest = std::min(out.nearest, near);
        }
    return out;
}

}  // namespace

/* Text on a Block's background takes the Block's fill colour, black when
 * it gives none, and not the colour the background was painted with: in
 * a line as in a Textflow, on grounds in gray, RGB and CMYK, with the fill
 * colour given by the Block or by the caller.  pdftotext finds each value
 * in its Block, and a render shows its ink in the expected colour,
 * standing out from the ground. */
TEST_F(BlockFill, TextStandsOutFromItsBackground)
{
    if (!have_tool("pdftotext") || !have_tool("pdftoppm") || !have_tool("qpdf"))
        GTEST_SKIP();
    const struct {
        const char *background;   /* Block property */
        const char *fill;         /* Block property, or empty */
        const char *options;      /* the caller's */
        unsigned ground[3], ink[3];
    } cases[] = {
        {"[/DeviceGray 0.8]", "", "", {204, 204, 204}, {0, 0, 0}},
        {"[/DeviceRGB [1 1 1]]", "", "", {255, 255, 255}, {0, 0, 0}},
        {"[/DeviceCMYK [0.2 0 0 0]]", "", "", {204, 255, 255}, {0, 0, 0}},
        {"[/DeviceGray 0.8]", "[/DeviceRGB [1 0 0]]", "", {204, 204, 204}, {255, 0, 0}},
        {"[/DeviceCMYK [1 1 0 0.5]]", "[/DeviceGray 1]", "", {24, 25, 74}, {255, 255, 255}},
        {"[/DeviceRGB [0 0 0.5]]", "", "fillcolor={cmyk 0 0 1 0}", {0, 0, 128}, {255, 255, 0}},
    };
    const double line[4] = {20, 200, 380, 260}, flow[4] = {20, 40, 380, 160};
    std::vector<tpage> pages;
    for (const auto &c : cases) {
        std::string look = std::string("/fontname(Helvetica-Bold)/fontsize 24/backgroundcolor") +
                           c.background + (*c.fill ? std::string("/fillcolor") + c.fill : "");
        tpage pg;
        pg.blocks = {{"L", "<</Subtype/Text/Rect[20 200 380 260]/position[0 50]" + look + ">>"},
                     {"F", "<</Subtype/Text/Rect[20 40 380 160]/textflow true" + look + ">>"}};
        pages.push_back(pg);
    }
    std::string tmpl = save("grounds.pdf", template_pdf(pages));
    begin();
    int doc = open(tmpl);
    for (size_t n = 0; n < pages.size(); n++) {
        int pg = place(doc, (int) n + 1);
        EXPECT_EQ(text(pg, "L", "LINE", cases[n].options), 1) << errmsg(p);
        EXPECT_EQ(text(pg, "F", "FLOWING", cases[n].options), 1) << errmsg(p);
        raised(p, [&] { pdf__end_page_ext(p, ""); });
    }
    std::string out = end();
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    for (size_t n = 0; n < pages.size(); n++) {
        const auto &c = cases[n];
        SCOPED_TRACE(std::string(c.background) + " " + c.fill + " " + c.options);
        std::map<std::string, word> found;
        for (const word &w : words(out, (int) n + 1))
            found[w.text] = w;
        PageImage img;
        ASSERT_TRUE(render_page(out, (int) n + 1, &img, 72));
        for (const auto &[value, box] : {std::pair<std::string, const double *>{"LINE", line},
                                         {"FLOWING", flow}}) {
            SCOPED_TRACE(value);
            ASSERT_EQ(found.count(value), 1u);
            const word &w = found[value];
            EXPECT_GE(w.xmin, box[0]);
            EXPECT_LE(w.xmax, box[2]);
            EXPECT_GE(300 - w.ymax, box[1] - 0.5);
            EXPECT_LE(300 - w.ymin, box[3] + 0.5);
            ink k = ink_in(img, 72, 300, box, c.ink);
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR((int) k.ground[i], (int) c.ground[i], 40) << i;
            EXPECT_GT(k.standing_out, 40);
            EXPECT_LE(k.nearest, 40);
        }
    }
}

/* A Block of no width or no height (a form field's widget of no width),
 * and a Block whose border has no line width, fail before anything of
 * them is written: error 2278 naming the property, -1 under the error
 * policy "return" and raised under "exception", in a line, a Textflow,
 * an image and a PDF Block alike.  The document goes on: the next Block
 * fills, a line width of 0 without a border colour is no fault, and the
 * page holds nothing of the failed Blocks. */
TEST_F(BlockFill, BlockBoxesThatCantBeDrawn)
{
    save("red.png", png(4, 4, 255, 0, 0));
    const std::string d = dir;
    ASSERT_EQ(raised(p, [&] { pdf__set_option(p, ("SearchPath={{" + d + "}}").c_str()); }), 0);
    const std::string look = "/backgroundcolor[/DeviceRGB[0 0 1]]/bordercolor[/DeviceRGB[0 1 0]]";
    const std::string font = "/fontname(Helvetica)/fontsize 12";
    const struct {
        const char *block, *dict, *property;
    } cases[] = {
        {"line", "/Subtype/Text/Rect[100 100 100 140]", "Rect"},
        {"flat", "/Subtype/Text/Rect[100 100 300 100]/fitmethod/nofit", "Rect"},
        {"flow", "/Subtype/Text/Rect[100 100 100 140]/textflow true", "Rect"},
        {"image", "/Subtype/Image/Rect[100 100 100 140]/defaultimage(red.png)", "Rect"},
        {"page", "/Subtype/PDF/Rect[100 100 300 100]/defaultpdf(t.pdf)", "Rect"},
        {"noline", "/Subtype/Text/Rect[100 100 300 140]/linewidth 0", "linewidth"},
        {"noline2", "/Subtype/Image/Rect[100 100 300 140]/linewidth 0/defaultimage(red.png)",
         "linewidth"},
    };
    tpage pg;
    for (const auto &c : cases)
        pg.blocks.push_back({c.block, std::string("<<") + c.dict + font + look + ">>"});
    pg.blocks.push_back({"ok", "<</Subtype/Text/Rect[20 200 220 240]/linewidth 0" + font + ">>"});
    std::string tmpl = save("t.pdf", template_pdf({pg}));
    begin();
    int doc = open(tmpl);
    int page = place(doc, 1);
    for (const char *policy : {"return", "exception"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.block) + " " + policy);
            std::string opts = std::string("errorpolicy=") + policy;
            std::string dict = c.dict;
            int r = 0;
            int e = raised(p, [&] {
                r = dict.find("/Image") != std::string::npos
                        ? pdf__fill_imageblock(p, page, c.block, -1, opts.c_str())
                    : dict.find("/PDF") != std::string::npos
                        ? pdf__fill_pdfblock(p, page, c.block, -1, opts.c_str())
                        : pdf__fill_textblock(p, page, c.block, "value", 0, opts.c_str());
            });
            if (std::string(policy) == "return") {
                EXPECT_EQ(e, 0);
                EXPECT_EQ(r, -1);
                EXPECT_EQ(pdc_get_errnum(p->core), 2278);
            } else {
                EXPECT_EQ(e, 2278);
            }
            EXPECT_NE(errmsg(p).find(std::string("Block '") + c.block + "' has invalid value in property '" +
                                     c.property + "'"),
                      std::string::npos)
                << errmsg(p);
        }
    }
    EXPECT_EQ(text(page, "ok", "after"), 1) << errmsg(p);
    std::string out = end();
    EXPECT_TRUE(qpdf_ok(out));
    EXPECT_TRUE(gs_ok(out));
    std::string c = page_contents(out, 1);
    EXPECT_EQ(c.find("0 0 1 rg"), std::string::npos) << c;
    EXPECT_EQ(c.find("0 1 0 RG"), std::string::npos) << c;
    EXPECT_EQ(c.find(" Do"), c.rfind(" Do")) << c;   /* the template's page only */
    if (have_tool("pdftotext")) {
        EXPECT_EQ(pdftotext_utf8(out, 1).find("after"), 0u) << pdftotext_utf8(out, 1);
    }
}
