/* ICC profiles: loading and embedding, the checks of a profile, ICCBased
 * and Default colour spaces, output intents and their colour rules. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "color_testkit.h"
#include "doc_testkit.h"
#include "p_iccread.h"

namespace {

typedef std::vector<unsigned char> Bytes;

void put32(Bytes &b, size_t at, std::uint32_t v)
{
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int i = 0; i < 4; i++)
        b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

/* a profile with one description tag: version 2 'desc' or version 4 'mluc' */
Bytes make_profile(const char *cls, const char *cs, int major, int minor,
                   const std::string &description)
{
    Bytes b(128, 0);
    b[8] = static_cast<unsigned char>(major);
    b[9] = static_cast<unsigned char>(minor << 4);
    put32(b, 12, pdf_str2tag(cls));
    put32(b, 16, pdf_str2tag(cs));
    put32(b, 20, pdf_str2tag("Lab "));
    put32(b, 36, pdf_str2tag("acsp"));
    Bytes tag;
    if (major < 4) {
        put32(tag, 0, pdf_str2tag("desc"));
        put32(tag, 4, 0);
        put32(tag, 8, static_cast<std::uint32_t>(description.size() + 1));
        tag.insert(tag.end(), description.begin(), description.end());
        tag.push_back(0);
        size_t at = tag.size();
        put32(tag, at, 0);
        put32(tag, at + 4, 0);
        tag.resize(tag.size() + 3 + 67);
    } else {
        put32(tag, 0, pdf_str2tag("mluc"));
        put32(tag, 4, 0);
        put32(tag, 8, 1);
        put32(tag, 12, 12);
        put32(tag, 16, 0x656E5553);
        put32(tag, 20, static_cast<std::uint32_t>(2 * description.size()));
        put32(tag, 24, 28);
        for (char c : description) {
            tag.push_back(0);
            tag.push_back(static_cast<unsigned char>(c));
        }
    }
    put32(b, 128, 1);
    put32(b, 132, pdf_str2tag("desc"));
    put32(b, 136, 144);
    put32(b, 140, static_cast<std::uint32_t>(tag.size()));
    b.insert(b.end(), tag.begin(), tag.end());
    put32(b, 0, static_cast<std::uint32_t>(b.size()));
    return b;
}

std::string write_file(const TempDir &dir, const std::string &name, const Bytes &b)
{
    std::string path = dir.file(name);
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    return path;
}

int load(ColorDoc &d, const std::string &name, const char *optlist, int *handle)
{
    return raised(d.p, [&] {
        *handle = pdf__load_iccprofile(d.p, name.c_str(), 0, optlist);
    });
}

const char *system_srgb = "/usr/share/color/icc/sRGB.icc";

}  // namespace

TEST(Icc, ProfileEmbeddedOnceWithItsComponentsAndRanges)
{
    if (!file_exists(system_srgb))
        GTEST_SKIP() << "no sRGB.icc";
    TempDir dir;
    ColorDoc d;
    int a = -1, b = -1;
    ASSERT_EQ(load(d, system_srgb, "", &a), 0) << errmsg(d.p);
    ASSERT_EQ(load(d, system_srgb, "usage=iccbased", &b), 0) << errmsg(d.p);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(pdf_get_icc_components(d.p, a), 3);
    ASSERT_EQ(raised(d.p, [&] { pdf_add_iccbasedcolor(d.p, 1, a); }), 0) << errmsg(d.p);
    ASSERT_EQ(d.begin_page(), 0);
    ASSERT_EQ(d.setcolor("fill", "iccbasedrgb", 1, 0.5, 0), 0) << errmsg(d.p);
    int ics = pdf_get_iccbasedcolor(d.p, 1);
    long icc_id = static_cast<long>(pdf_get_icc_id(d.p, a));
    ASSERT_EQ(d.end_page(), 0);
    std::string pdf = d.finish();
    EXPECT_EQ(count_of(pdf, "/N 3/Range[0 1 0 1 0 1 ]"), 1) << pdf.substr(0, 400);
    EXPECT_NE(pdf.find(pdc_errprintf(d.p->core, "/C%d cs 1 0.5 0 scn", ics)), std::string::npos);
    EXPECT_NE(pdf.find(pdc_errprintf(d.p->core, "[/ICCBased %ld 0 R]", icc_id)),
              std::string::npos);
    std::string path = dir.file("icc.pdf");
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(pdf.data(), 1, pdf.size(), f);
    std::fclose(f);
    EXPECT_TRUE(qpdf_ok(path));
}

TEST(Icc, ProfileChecks)
{
    struct Case {
        const char *what;
        Bytes data;
        const char *docopts;
        const char *usage;
        int err;
        const char *msg;     /* with $F for the file name */
    };
    Bytes garbage(200, 'x');
    const Case cases[] = {
        {"v2 printer CMYK", make_profile("prtr", "CMYK", 2, 1, "Press"), "", "", 0, ""},
        {"v4 gray", make_profile("mntr", "GRAY", 4, 2, "Gray v4"), "", "", 0, ""},
        {"v4 in PDF 1.4", make_profile("prtr", "CMYK", 4, 2, "Press"), "compatibility=1.4",
         "", 2330, "ICC profile '$F': version 4.2 not supported in PDF 1.4"},
        {"device link", make_profile("link", "RGB ", 2, 1, "Link"), "", "", 2320,
         "Device class 'link' in ICC profile '$F' not supported in PDF"},
        {"XYZ data", make_profile("mntr", "XYZ ", 2, 1, "XYZ"), "", "", 2316,
         "ICC profile '$F': color space ''XYZ '' not supported"},
        {"empty description", make_profile("mntr", "RGB ", 2, 1, ""), "", "", 2360,
         "The ICC profileDescriptionTag is empty"},
        {"garbage", garbage, "", "", 2328,
         "Error while reading ICC profile '$F' (' wrong magic number 0x78787878')"},
        {"display intent under PDF/X", make_profile("mntr", "CMYK", 2, 1, "Screen"),
         "pdfx=PDF/X-3:2003", "usage=outputintent", 2734,
         "Device class 'mntr' in ICC profile '$F' not allowed in PDF/X"},
    };
    TempDir dir;
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write_file(dir, "p" + std::to_string(n++) + ".icc", c.data);
        ColorDoc d(c.docopts);
        ASSERT_EQ(d.begin_rc, 0) << errmsg(d.p);
        int h = -2;
        std::string opts = std::string(c.usage) + " errorpolicy=exception";
        EXPECT_EQ(load(d, path, opts.c_str(), &h), c.err) << errmsg(d.p);
        if (c.err == 0) {
            EXPECT_GE(h, 1);
            continue;
        }
        std::string msg = c.msg;
        size_t at = msg.find("$F");
        if (at != std::string::npos)
            msg.replace(at, 2, path);
        EXPECT_EQ(errmsg(d.p), msg);
        /* under the return policy the call gives -1 with the same message */
        std::string ropts = std::string(c.usage) + " errorpolicy=return";
        EXPECT_EQ(load(d, path, ropts.c_str(), &h), 0);
        EXPECT_EQ(h, -1);
        EXPECT_EQ(errmsg(d.p), msg);
    }
}

TEST(Icc, MissingProfileAndSearchNames)
{
    TempDir dir;
    write_file(dir, "sample.icm", make_profile("prtr", "CMYK", 2, 1, "Sample"));
    ColorDoc d;
    PDF_set_parameter(d.p, "SearchPath", dir.path.c_str());
    int h = -2;
    EXPECT_EQ(load(d, "nothere", "errorpolicy=exception", &h), 2314);
    EXPECT_EQ(errmsg(d.p), "Couldn't find resource for embedding ICC profile 'nothere'");
    ASSERT_EQ(load(d, "sample", "errorpolicy=exception", &h), 0) << errmsg(d.p);
    EXPECT_EQ(pdf_get_icc_components(d.p, h), 4);
}

TEST(Icc, DefaultAndIccBasedSpacesCheckTheComponentCount)
{
    TempDir dir;
    std::string gray = write_file(dir, "g.icc", make_profile("mntr", "GRAY", 2, 1, "G"));
    ColorDoc d;
    int h = -1;
    ASSERT_EQ(load(d, gray, "", &h), 0);
    EXPECT_EQ(raised(d.p, [&] { pdf_set_default_colorspace(d.p, 1, h); }), 2312);
    EXPECT_EQ(errmsg(d.p), "Setting DefaultRGB requires a 3-component ICC profile");
    EXPECT_EQ(raised(d.p, [&] { pdf_add_iccbasedcolor(d.p, 2, h); }), 2310);
    EXPECT_EQ(raised(d.p, [&] { pdf_set_default_colorspace(d.p, 0, 99); }), 1118);
    ASSERT_EQ(raised(d.p, [&] { pdf_set_default_colorspace(d.p, 0, h); }), 0);
    EXPECT_EQ(pdf_get_default_colorspace(d.p, 0), h);
    ASSERT_EQ(d.begin_page(), 0);
    long icc_id = static_cast<long>(pdf_get_icc_id(d.p, h));
    ASSERT_EQ(d.end_page(), 0);
    std::string pdf = d.finish();
    /* the page's resources name the Default space */
    EXPECT_NE(pdf.find(pdc_errprintf(d.p->core, "/ColorSpace<</DefaultGray[/ICCBased %ld 0 R]>>",
                                     icc_id)),
              std::string::npos)
        << pdf;
}

TEST(Icc, StandardOutputIntentUnderPdfx3)
{
    TempDir dir;
    ColorDoc d("pdfx=PDF/X-3:2003");
    ASSERT_EQ(d.begin_rc, 0) << errmsg(d.p);
    int h = -1;
    ASSERT_EQ(load(d, "FOGRA39", "usage=outputintent", &h), 0) << errmsg(d.p);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(pdf_get_outputintent_components(d.p), 4);
    EXPECT_EQ(load(d, "FOGRA39", "usage=outputintent", &h), 2712);
    ASSERT_EQ(d.begin_page(), 0);
    EXPECT_EQ(d.setcolor("fill", "cmyk", 0, 0, 0, 1), 0);
    EXPECT_EQ(d.setcolor("fill", "gray", 0.5), 0);
    EXPECT_EQ(d.setcolor("fill", "rgb", 1, 0, 0), 2708);
    /* no ICC profile in the intent: Lab stays refused */
    EXPECT_EQ(d.setcolor("fill", "lab", 50, 0, 0), 2714);
    ASSERT_EQ(d.end_page(), 0);
    std::string pdf = d.finish();
    std::string path = dir.file("x3.pdf");
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(pdf.data(), 1, pdf.size(), f);
    std::fclose(f);
    EXPECT_TRUE(qpdf_ok(path));
    RunResult json = run("qpdf --json '" + path + "'");
    EXPECT_NE(json.output.find("\"/OutputConditionIdentifier\": \"u:FOGRA39\""),
              std::string::npos);
    EXPECT_NE(json.output.find("\"/OutputIntents\""), std::string::npos);
    EXPECT_NE(json.output.find("\"/S\": \"/GTS_PDFX\""), std::string::npos);
    EXPECT_NE(pdf.find("<</Type/OutputIntent/S/GTS_PDFX/OutputCondition(ISO 12647-2:2004 / "
                       "Amd 1, Offset commercial and specialty printing according to ISO "
                       "12647-2, paper type 1 or 2 \\(gloss or matte coated offset, 115 g/m2\\)"
                       ", screen frequency 60/cm.)/OutputConditionIdentifier(FOGRA39)"
                       "/RegistryName(http://www.color.org)>>"),
              std::string::npos)
        << pdf;
}

TEST(Icc, ProfileOutputIntentUnderPdfx3AllowsLab)
{
    TempDir dir;
    std::string press = write_file(dir, "press.icc", make_profile("prtr", "CMYK", 2, 1, "Press"));
    ColorDoc d("pdfx=PDF/X-3:2003");
    ASSERT_EQ(d.begin_rc, 0) << errmsg(d.p);
    int h = -1;
    ASSERT_EQ(load(d, press, "usage=outputintent", &h), 0) << errmsg(d.p);
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(pdf_has_icc_outputintent(d.p));
    ASSERT_EQ(d.begin_page(), 0);
    EXPECT_EQ(d.setcolor("fill", "lab", 50, 0, 0), 0) << errmsg(d.p);
    long icc_id = static_cast<long>(pdf_get_icc_id(d.p, 0));
    ASSERT_EQ(d.end_page(), 0);
    std::string pdf = d.finish();
    EXPECT_NE(pdf.find(pdc_errprintf(d.p->core,
                                     "/OutputConditionIdentifier(Press)/Info(Press)"
                                     "/DestOutputProfile %ld 0 R",
                                     icc_id)),
              std::string::npos)
        << pdf;
}

TEST(Icc, StandardOutputIntentRefusedInPdfa)
{
    ColorDoc d("pdfa=PDF/A-1b:2005");
    ASSERT_EQ(d.begin_rc, 0) << errmsg(d.p);
    int h = -1;
    EXPECT_EQ(load(d, "FOGRA39", "usage=outputintent", &h), 3318);
    EXPECT_EQ(errmsg(d.p), "Standard output intent not allowed in PDF/A (ICC profile required)");
}

TEST(Icc, OutputIntentOnlyInDocumentScope)
{
    ColorDoc d("pdfx=PDF/X-3:2003");
    int h = -1;
    ASSERT_EQ(load(d, "FOGRA39", "usage=outputintent", &h), 0);
    ASSERT_EQ(d.begin_page(), 0);
    EXPECT_EQ(load(d, "FOGRA39", "usage=outputintent", &h), 2100);
    ASSERT_EQ(d.end_page(), 0);
}

TEST(Icc, BcdAndProfileId)
{
    ColorDoc d;
    EXPECT_EQ(pdf_bin_to_bcd(d.p, 10), 0x10);
    EXPECT_EQ(pdf_bin_to_bcd(d.p, 20), 0x20);
    EXPECT_EQ(pdf_bin_to_bcd(d.p, 42), 0x42);
    EXPECT_EQ(raised(d.p, [&] { pdf_bin_to_bcd(d.p, 100); }), 1926);

    Bytes prof = make_profile("prtr", "CMYK", 2, 1, "Press");
    unsigned char id1[16], id2[16];
    pdf_compute_pdfx_icc_id(d.p, prof.data(), prof.size(), id1);
    /* flags and rendering intent do not take part */
    prof[47] = 3;
    prof[67] = 1;
    pdf_compute_pdfx_icc_id(d.p, prof.data(), prof.size(), id2);
    EXPECT_EQ(std::memcmp(id1, id2, 16), 0);
    prof[130] ^= 1;
    pdf_compute_pdfx_icc_id(d.p, prof.data(), prof.size(), id2);
    EXPECT_NE(std::memcmp(id1, id2, 16), 0);
    /* an id in the header is used as it is */
    for (int i = 0; i < 16; i++)
        prof[84 + static_cast<size_t>(i)] = static_cast<unsigned char>(i + 1);
    pdf_compute_pdfx_icc_id(d.p, prof.data(), prof.size(), id2);
    EXPECT_EQ(id2[0], 1);
    EXPECT_EQ(id2[15], 16);
}

TEST(Icc, BuiltInSrgbProfile)
{
    TempDir dir;
    ColorDoc d;
    int a = -1, b = -1;
    ASSERT_EQ(load(d, "sRGB", "", &a), 0) << errmsg(d.p);
    ASSERT_EQ(load(d, "sRGB", "", &b), 0) << errmsg(d.p);
    EXPECT_GE(a, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(pdf_get_icc_components(d.p, a), 3);
    EXPECT_EQ(pdf_colors(d.p).profiles[static_cast<size_t>(a)].description,
              "sRGB IEC61966-2.1");
    int c = -1;
    ASSERT_EQ(raised(d.p, [&] { c = pdf_find_iccbased_profile(d.p, "sRGB", 0, pdc_true); }), 0);
    EXPECT_EQ(c, a);
    EXPECT_EQ(pdf_find_iccbased_profile(d.p, "other", 0, pdc_false), -1);
    ASSERT_EQ(raised(d.p, [&] { pdf_add_iccbasedcolor(d.p, 1, a); }), 0);
    ASSERT_EQ(d.begin_page(20, 20), 0);
    ASSERT_EQ(d.setcolor("fill", "iccbasedrgb", 1, 0, 0), 0) << errmsg(d.p);
    d.content("0 0 20 20 re f\n");
    ASSERT_EQ(d.end_page(), 0);
    std::string pdf = d.finish();
    std::string path = dir.file("srgb.pdf");
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(pdf.data(), 1, pdf.size(), f);
    std::fclose(f);
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    if (run("pdftoppm -v").status != 0)
        return;
    ASSERT_EQ(run("pdftoppm -r 72 -singlefile '" + path + "' '" + dir.file("out") + "'").status,
              0);
    std::string ppm = slurp(dir.file("out.ppm"));
    ASSERT_GT(ppm.size(), 20u);
    const unsigned char *px =
        reinterpret_cast<const unsigned char *>(ppm.data() + ppm.size() - 3 * 200);
    EXPECT_GT(px[0], 240);
    EXPECT_LT(px[1], 20);
    EXPECT_LT(px[2], 20);
}

TEST(Icc, Pdfx4ExternalProfileAndProfileIdentity)
{
    TempDir dir;
    std::string press = write_file(dir, "press.icc", make_profile("prtr", "CMYK", 2, 1, "Press"));
    {
        ColorDoc d("pdfx=PDF/X-4p");
        ASSERT_EQ(d.begin_rc, 0) << errmsg(d.p);
        int h = -1;
        EXPECT_EQ(load(d, press, "usage=outputintent errorpolicy=exception", &h), 2782);
        ASSERT_EQ(load(d, press,
                       "usage=outputintent urls={http://example.org/press.icc}", &h), 0)
            << errmsg(d.p);
        long ref = static_cast<long>(pdf_get_icc_id(d.p, 0));
        ASSERT_EQ(d.begin_page(), 0);
        ASSERT_EQ(d.end_page(), 0);
        std::string pdf = d.finish();
        EXPECT_NE(pdf.find("<</ProfileName(Press)/URLs[(http://example.org/press.icc)]"
                           "/CheckSum<"),
                  std::string::npos)
            << pdf;
        EXPECT_NE(pdf.find("/ProfileCS(CMYK)/ICCVersion<02100000>>>"), std::string::npos);
        EXPECT_NE(pdf.find(pdc_errprintf(d.p->core, "/DestOutputProfileRef %ld 0 R", ref)),
                  std::string::npos);
        EXPECT_EQ(pdf.find("/N 4"), std::string::npos);
    }
    {
        ColorDoc d("pdfx=PDF/X-3:2003");
        int h = -1;
        EXPECT_EQ(load(d, press, "usage=outputintent urls={http://example.org/a.icc} "
                                 "errorpolicy=exception", &h), 2778);
    }
    {
        ColorDoc d("pdfx=PDF/X-4");
        ASSERT_EQ(d.begin_rc, 0) << errmsg(d.p);
        int h = -1;
        ASSERT_EQ(load(d, press, "usage=outputintent", &h), 0) << errmsg(d.p);
        EXPECT_EQ(load(d, press, "usage=iccbased errorpolicy=exception", &h), 2790);
    }
}
