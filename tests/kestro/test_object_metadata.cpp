/* XMP metadata of images (the file's own packet when asked to keep it,
 * the packet of the metadata option otherwise), templates and ICC
 * profiles; the optional content of an image's layer. */
#include <gtest/gtest.h>

#include "image_testkit.h"

namespace {

class ObjectMetadata : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir();
        const std::string d = dir->path + "/";
        // The chain stops at the first command that fails and leaves ok false. exiftool comes last
        // because it rewrites a.jpg and a.tif in place, so both must exist by then.
        ok = make_image("convert -size 8x8 xc:red " + d + "a.jpg") &&
             make_image("convert -size 8x8 xc:green " + d + "a.tif") &&
             make_image("convert -size 8x8 xc:blue " + d + "a.png") &&
             make_image("exiftool -q -overwrite_original '-XMP-dc:Title=Photo title' " + d +
                        "a.jpg " + d + "a.tif");
        // This packet has no <?xpacket ...?> wrapper on purpose or not, but the first test finds
        // one in the output, so that wrapper has to come from the library.
        write_file(d + "client.xmp",
                   "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                   "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                   "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                   "<dc:creator><rdf:Seq><rdf:li>Client author</rdf:li></rdf:Seq></dc:creator>"
                   "</rdf:Description></rdf:RDF></x:xmpmeta>");
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        // GTEST_SKIP in SetUp keeps the test body from running, so no test opens a sample that was
        // not made.
        if (!ok)
            GTEST_SKIP() << "image tools failed";
    }
    static std::string file(const std::string &name) { return dir->path + "/" + name; }

    // Static, because SetUpTestSuite runs before any test object exists.
    static TempDir *dir;
    static bool ok;
};

TempDir *ObjectMetadata::dir = nullptr;
bool ObjectMetadata::ok = false;

/* the dictionary of the only image XObject of a file written without
 * object streams */
std::string image_dict(const std::string &pdf)
{
    // The search relies on the spelling without a space between key and value, and takes the first
    // image in the file.
    const size_t at = pdf.find("/Subtype/Image");
    if (at == std::string::npos)
        return "";
    // The nearest "<<" before /Subtype opens the image's dictionary as long as no nested
    // dictionary stands ahead of that key. The end is the keyword "stream" that follows the
    // dictionary.
    const size_t start = pdf.rfind("<<", at);
    return pdf.substr(start, pdf.find("stream", at) - start);
}

/* the text of the metadata stream the image refers to; empty when none */
std::string image_packet(const std::string &path, const std::string &pdf)
{
    const std::string dict = image_dict(pdf);
    const size_t m = dict.find("/Metadata ");
    if (m == std::string::npos)
        return "";
    // "/Metadata " is 10 characters long, so m + 10 is where the object number starts: for
    // "/Metadata 12 0 R" atoi reads 12 and stops at the blank.
    return run("qpdf --show-object=" + std::to_string(std::atoi(dict.c_str() + m + 10)) +
               " --filtered-stream-data " + path)
        .out;
}

TEST_F(ObjectMetadata, PacketsComeFromTheFileOrTheOption)
{
    struct Case {
        const char *image;
        const char *loadopts;
        const char *expect;   /* text in the packet; null: no /Metadata */
        const char *absent;   /* text that must not be in it */
    };
    const Case cases[] = {
        /* the file's XMP only when asked to keep it */
        {"a.jpg", "", nullptr, nullptr},
        {"a.jpg", "metadata={keepxmp=true}", "Photo title", nullptr},
        {"a.tif", "metadata={keepxmp=true}", "Photo title", nullptr},
        {"a.tif", "", nullptr, nullptr},
        /* the option's file, the image's own XMP left out */
        {"a.png", "metadata={filename={CLIENT}}", "Client author", nullptr},
        {"a.jpg", "metadata={filename={CLIENT}}", "Client author", "Photo title"},
        /* keeping XMP of a file that has none writes nothing */
        {"a.png", "metadata={keepxmp=true}", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        std::string opts = c.loadopts;
        const size_t at = opts.find("CLIENT");
        // Only the 6 letters of CLIENT are replaced. The braces around them stay, so the path
        // remains one option value even with blanks in it.
        if (at != std::string::npos)
            opts.replace(at, 6, file("client.xmp"));
        SCOPED_TRACE(std::string(c.image) + " " + opts);
        GfxDoc g;
        const int im = PDF_load_image(g.d.p, "auto", file(c.image).c_str(), 0, opts.c_str());
        ASSERT_GE(im, 0) << PDF_get_errmsg(g.d.p);
        g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 8, 8);
        const std::string pdf = g.finish();
        EXPECT_EQ(g.d.errors.count, 0) << g.d.errors.last;
        EXPECT_TRUE(qpdf_ok(g.path));
        const std::string packet = image_packet(g.path, pdf);
        // The dictionary is searched here, not the packet: an empty packet could also come from a
        // reference that leads nowhere, while a missing key proves that nothing was attached.
        if (c.expect == nullptr) {
            EXPECT_EQ(image_dict(pdf).find("/Metadata"), std::string::npos);
            continue;
        }
        EXPECT_NE(packet.find(c.expect), std::string::npos) << packet;
        EXPECT_NE(packet.find("<?xpacket begin="), std::string::npos) << packet;
        if (c.absent != nullptr) {
            EXPECT_EQ(packet.find(c.absent), std::string::npos) << packet;
        }
        /* metadata streams stay uncompressed and typed */
        EXPECT_NE(pdf.find("/Type/Metadata/Subtype/XML"), std::string::npos);
    }
}

TEST_F(ObjectMetadata, BadOptionFileFailsTheLoad)
{
    GfxDoc g;
    const std::string opts = "metadata={filename={" + file("missing.xmp") + "}}";
    // With errorpolicy=return the failure comes back as -1 and the document goes on. The page
    // written further down shows that two failed loads leave it usable.
    EXPECT_EQ(PDF_load_image(g.d.p, "auto", file("a.png").c_str(), 0,
                             (opts + " errorpolicy=return").c_str()),
              -1);
    EXPECT_NE(std::string(PDF_get_errmsg(g.d.p)).find("missing.xmp"), std::string::npos)
        << PDF_get_errmsg(g.d.p);
    /* not keeping the file's XMP asks for a packet file */
    EXPECT_EQ(PDF_load_image(g.d.p, "auto", file("a.jpg").c_str(), 0,
                             "metadata={keepxmp=false} errorpolicy=return"),
              -1);
    EXPECT_EQ(PDF_get_errnum(g.d.p), 1428) << PDF_get_errmsg(g.d.p);
    g.page([](PDF *) {}, 8, 8);
    g.finish();
    EXPECT_TRUE(qpdf_ok(g.path));
}

TEST_F(ObjectMetadata, LayerGivesTheImageItsOptionalContent)
{
    // Optional content belongs to PDF 1.5, so the document asks for that version before the layer
    // is defined.
    GfxDoc g("compatibility=1.5");
    const int layer = PDF_define_layer(g.d.p, "Photos", 0, "");
    const int im = PDF_load_image(g.d.p, "auto", file("a.png").c_str(), 0,
                                  ("layer=" + std::to_string(layer)).c_str());
    ASSERT_GE(im, 0) << PDF_get_errmsg(g.d.p);
    g.page([&](PDF *p) { PDF_fit_image(p, im, 0, 0, ""); }, 8, 8);
    const std::string pdf = g.finish();
    const std::string dict = image_dict(pdf);
    // The blank in "/OC " keeps longer keys that begin with the same letters from matching, and
    // its 4 characters are skipped to reach the object number.
    const size_t oc = dict.find("/OC ");
    ASSERT_NE(oc, std::string::npos) << dict;
    const std::string ocg = run("qpdf --show-object=" +
                                std::to_string(std::atoi(dict.c_str() + oc + 4)) + " " + g.path)
                                .out;
    EXPECT_NE(ocg.find("/OCG"), std::string::npos) << ocg;
    EXPECT_NE(ocg.find("Photos"), std::string::npos) << ocg;
    EXPECT_TRUE(qpdf_ok(g.path));
}

/* the dictionary of object n */
std::string object_dict(const std::string &path, int n)
{
    // Without a stream data option qpdf prints a stream object's dictionary only, which is what
    // packet_of() searches.
    return run("qpdf --show-object=" + std::to_string(n) + " " + path).out;
}

/* the text of the metadata stream a dictionary refers to */
std::string packet_of(const std::string &path, const std::string &dict)
{
    const size_t m = dict.find("/Metadata ");
    if (m == std::string::npos)
        return "";
    return run("qpdf --show-object=" + std::to_string(std::atoi(dict.c_str() + m + 10)) +
               " --filtered-stream-data " + path)
        .out;
}

TEST_F(ObjectMetadata, TemplatesAndProfilesCarryTheirPackets)
{
    GfxDoc g;
    const std::string md = "metadata={filename={" + file("client.xmp") + "}}";
    const int icc = PDF_load_iccprofile(g.d.p, "sRGB", 0, md.c_str());
    ASSERT_GT(icc, 0) << PDF_get_errmsg(g.d.p);
    const int tpl = PDF_begin_template_ext(g.d.p, 20, 20, md.c_str());
    ASSERT_GE(tpl, 0) << PDF_get_errmsg(g.d.p);
    PDF_rect(g.d.p, 0, 0, 10, 10);
    PDF_fill(g.d.p);
    PDF_end_template_ext(g.d.p, 0, 0);
    g.page([&](PDF *p) { PDF_fit_image(p, tpl, 0, 0, ""); }, 20, 20);
    const std::string pdf = g.finish();
    ASSERT_EQ(g.d.errors.count, 0) << g.d.errors.last;
    EXPECT_TRUE(qpdf_ok(g.path));

    // Walks back from the key to its object's header: for "\n7 0 obj" the text after the line
    // break gives 7. An absent key gives an empty string, so packet_of() finds nothing and the
    // expectation fails.
    const auto object_with = [&](const char *key) {
        const size_t at = pdf.find(key);
        if (at == std::string::npos)
            return std::string();
        const size_t obj = pdf.rfind(" 0 obj", at);
        const size_t start = pdf.rfind('\n', obj);
        return object_dict(g.path, std::atoi(pdf.c_str() + start + 1));
    };
    const std::string form = object_with("/Subtype/Form");
    // /N is the number of colour components of an ICC profile stream, 3 for sRGB.
    const std::string profile = object_with("/N 3");
    EXPECT_NE(packet_of(g.path, form).find("Client author"), std::string::npos) << form;
    EXPECT_NE(packet_of(g.path, profile).find("Client author"), std::string::npos) << profile;

    /* a bad packet file fails the template before anything is written */
    const std::string bad = "metadata={filename={" + file("missing.xmp") + "}} errorpolicy=return";
    // A second document is needed since g is finished. The failed call opens no template, so none
    // is ended before the page.
    GfxDoc h;
    EXPECT_EQ(PDF_begin_template_ext(h.d.p, 20, 20, bad.c_str()), -1);
    EXPECT_EQ(PDF_load_iccprofile(h.d.p, "sRGB", 0, bad.c_str()), -1);
    h.page([](PDF *) {}, 8, 8);
    h.finish();
    EXPECT_EQ(h.d.errors.count, 0) << h.d.errors.last;
    EXPECT_TRUE(qpdf_ok(h.path));
}

}  // namespace
