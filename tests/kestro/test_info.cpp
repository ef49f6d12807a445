/* The document information dictionary and the document's XMP metadata,
 * judged by exiftool, xmllint and qpdf: the two agree for plain, PDF/A and
 * PDF/X documents, client packets merge with the entries, and the rules of
 * the entries and of PDF/A metadata hold. */
#include "doc_testkit.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>


namespace {

/* a printer profile of the Ghostscript package */
const char CMYK_PROFILE[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The namespace declaration that the hand-written client packets below splice into their rdf:RDF
// or rdf:Description start tag. It has no space at either end, so the text around it must supply
// one.
const char RDF[] = "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"";

/* the one XMP packet of a file written uncompressed */
std::string packet_of(const std::string &raw, size_t from = 0)
{
    // Callers can pass the offset of a later packet start to step through a file with several
    // packets.
    size_t b = raw.find("<?xpacket begin=", from);
    // If no start was found, b is npos and this search from npos finds nothing either, so the one
    // check below covers both failures.
    size_t e = raw.find("<?xpacket end=\"r\"?>", b);
    if (b == std::string::npos || e == std::string::npos)
        return std::string();
    // 19 is the length of the end marker, so the returned text includes the whole marker and stops
    // right behind its closing bracket.
    return raw.substr(b, e + 19 - b);
}

/* "group:tag" -> value of "exiftool -a -G1 -s", dates as seconds */
std::map<std::string, std::string> exif(const std::string &path)
{
    // Callers read this map with operator[], which yields an empty string for a tag exiftool did
    // not report. A missing tag therefore looks like an empty value.
    std::map<std::string, std::string> m;
    // -a keeps duplicate tags, -G1 puts the specific group such as XMP-dc in brackets before the
    // tag, -s prints tag names instead of descriptions, and -d %s turns dates into epoch seconds,
    // so that the two date notations of PDF and XMP compare as equal text.
    RunResult r = run("exiftool -a -G1 -s -d %s '" + path + "'");
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        // Lines that carry no bracketed group, such as blank lines or messages, are skipped.
        if (line.size() < 2 || line[0] != '[')
            continue;
        size_t gb = line.find(']');
        // The first " : " ends the padded tag column, so a value that contains the same three
        // characters is still taken whole.
        size_t colon = line.find(" : ");
        if (gb == std::string::npos || colon == std::string::npos)
            continue;
        std::string group = line.substr(1, gb - 1);
        std::string tag = line.substr(gb + 1, colon - gb - 1);
        // The tag is padded to a column on both sides. "[PDF]   Title   : T" gives group "PDF"
        // and, once both ends are trimmed, tag "Title", stored as "PDF:Title" -> "T".
        tag.erase(0, tag.find_first_not_of(' '));
        tag.erase(tag.find_last_not_of(' ') + 1);
        std::string key = group + ":" + tag;
        // The first of several equal keys wins; later duplicates listed because of -a do not
        // overwrite it.
        if (m.count(key) == 0)
            m[key] = line.substr(colon + 3);
    }
    return m;
}

::testing::AssertionResult xml_well_formed(const std::string &packet, const TempDir &dir)
{
    // The name is fixed, so each call with the same directory overwrites the packet of the call
    // before.
    const std::string f = dir.file("packet.xml");
    write_file(f, packet);
    RunResult r = run("xmllint --noout '" + f + "'");
    // xmllint can print a warning and still exit with 0, so any output counts as a failure as
    // well.
    if (r.status != 0 || !r.output.empty())
        return ::testing::AssertionFailure() << r.output;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult packet_frame(const std::string &packet)
{
    // The begin attribute holds the UTF-8 byte order mark, written as three escaped bytes, and the
    // id is the fixed value of the XMP packet header. The line feed behind it is part of the
    // expected text.
    static const std::string header =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    // A packet shorter than the header also compares as different, so no length check is needed
    // here.
    if (packet.compare(0, header.size(), header) != 0)
        return ::testing::AssertionFailure() << "header: " << packet.substr(0, 80);
    const std::string trailer = "</x:xmpmeta>\n<?xpacket end=\"r\"?>";
    // The length must be tested first: for a shorter packet the subtraction would wrap around and
    // compare() would throw std::out_of_range.
    if (packet.size() < trailer.size() ||
        packet.compare(packet.size() - trailer.size(), trailer.size(), trailer) != 0)
        return ::testing::AssertionFailure() << "trailer";
    return ::testing::AssertionSuccess();
}

/* the dictionary of the metadata stream object, for /Filter */
std::string metadata_dict(const std::string &raw)
{
    // The search text is the exact spelling, without spaces, of the two keys as they stand in the
    // file.
    size_t t = raw.find("/Type/Metadata/Subtype/XML");
    if (t == std::string::npos)
        return std::string();
    // From the key the search goes back to the nearest "obj" and forward to the next "stream", so
    // the slice covers the dictionary and none of the stream data.
    size_t b = raw.rfind("obj", t);
    size_t e = raw.find("stream", t);
    return raw.substr(b, e - b);
}

// One row of the parameterized test. The name becomes the suffix of the test name, the options go
// unchanged to PDF_begin_document, and the other fields steer the output intent and the branch of
// expectations to run.
struct MatrixCase {
    const char *name;
    const char *options;
    const char *outputintent;    /* "" none, "sRGB", "FOGRA39" or "cmyk" (a printer profile) */
    const char *pdfaid;          /* "" or the conformance letter */
    const char *pdfxversion;     /* "" or the version text */
};

// The plain PDF rows ask for a packet with autoxmp, while the PDF/A and PDF/X rows do not and are
// still expected to have one. Each of those standard rows also names an output intent, which the
// test loads before the first page.
const MatrixCase matrix[] = {
    {"Pdf14", "compatibility=1.4 autoxmp", "", "", ""},
    {"Pdf17", "compatibility=1.7 autoxmp", "", "", ""},
    {"Pdf20", "compatibility=2.0 autoxmp", "", "", ""},
    {"PdfA1b", "pdfa=PDF/A-1b:2005", "sRGB", "B", ""},
    {"PdfA1a", "pdfa=PDF/A-1a:2005", "sRGB", "A", ""},
    {"PdfX3", "pdfx=PDF/X-3:2003", "FOGRA39", "", "PDF/X-3:2003"},
    {"PdfX4", "pdfx=PDF/X-4", "cmyk", "", "PDF/X-4"},
    {"PdfA1bX3", "pdfa=PDF/A-1b:2005 pdfx=PDF/X-3:2003", "cmyk", "B", "PDF/X-3:2003"},
};

// The fixture adds no state; it exists to hand a MatrixCase to the test body.
class InfoAndXmp : public ::testing::TestWithParam<MatrixCase> {};

// Writes one document per row with the same five entries, then reads it back three ways: as raw
// bytes, as the cut-out packet and as exiftool's tag map. Checks common to all rows come first,
// followed by the ones that depend on the PDF/A and PDF/X columns.
TEST_P(InfoAndXmp, ExiftoolSeesTheSameValues)
{
    const MatrixCase &c = GetParam();
    /* a zone with minutes shows in the dates */
    setenv("TZ", "Asia/Kolkata", 1);
    // tzset() makes the C library take over the changed TZ. Nothing restores the zone, so it stays
    // in force for later tests of the same process.
    tzset();
    TempDir dir;
    const std::string path = dir.file("m.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, c.options), 1) << d.errors.last;
    if (std::string(c.outputintent) == "cmyk") {
        // Checking the path first makes a machine without the Ghostscript profile fail on this
        // line rather than with a less obvious load error.
        ASSERT_TRUE(file_exists(CMYK_PROFILE));
        ASSERT_GE(PDF_load_iccprofile(d.p, CMYK_PROFILE, 0, "usage=outputintent"), 0)
            << d.errors.last;
    } else if (*c.outputintent != 0) {
        // Here the name itself, sRGB or FOGRA39, is passed instead of a file path.
        ASSERT_GE(PDF_load_iccprofile(d.p, c.outputintent, 0, "usage=outputintent"), 0)
            << d.errors.last;
    }
    // The angle brackets and the ampersand must be escaped in the XML packet but not in the
    // dictionary, so this title shows whether both sides decode to the same text.
    PDF_set_info(d.p, "Title", "Quarterly <report> & notes");
    PDF_set_info(d.p, "Author", "Ann Author");
    PDF_set_info(d.p, "Subject", "Numbers");
    PDF_set_info(d.p, "Keywords", "alpha, beta");
    PDF_set_info(d.p, "Creator", "Report tool");
    /* PDF/A-1a is tagged: its pages lie under a root structure item */
    const bool tagged = std::string(c.pdfaid) == "A";
    int root = -1;
    if (tagged) {
        // The item is opened before the page and closed after it, so that the page content lies
        // inside it. The assignment within the macro keeps the handle for the closing call.
        ASSERT_GE(root = PDF_begin_item(d.p, "Document", ""), 0) << d.errors.last;
    }
    d.pages(1);
    if (tagged)
        PDF_end_item(d.p, root);
    PDF_end_document(d.p, "");
    // Errors of the calls above that were not checked one by one show up here, before the file is
    // read.
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;

    EXPECT_TRUE(qpdf_ok(path));
    const std::string raw = slurp(path);
    const std::string packet = packet_of(raw);
    // Stops the test here, because the packet checks that follow would otherwise only report the
    // same absence many times.
    ASSERT_FALSE(packet.empty());
    EXPECT_TRUE(packet_frame(packet));
    EXPECT_TRUE(xml_well_formed(packet, dir));
    EXPECT_EQ(metadata_dict(raw).find("/Filter"), std::string::npos) << metadata_dict(raw);
    // India is 5 hours 30 minutes ahead of UTC, so the zone set above must appear as +05:30; an
    // offset rounded to whole hours would fail.
    EXPECT_NE(packet.find("+05:30</xmp:CreateDate>"), std::string::npos) << packet;

    auto m = exif(path);
    // Pairs of dictionary entry and XMP property that must carry the same value. The names differ
    // in places: Author corresponds to dc:Creator, while the entry Creator corresponds to
    // xmp:CreatorTool.
    const std::pair<const char *, const char *> same[] = {
        {"PDF:Title", "XMP-dc:Title"},         {"PDF:Author", "XMP-dc:Creator"},
        {"PDF:Subject", "XMP-dc:Description"}, {"PDF:Keywords", "XMP-pdf:Keywords"},
        {"PDF:Creator", "XMP-xmp:CreatorTool"}, {"PDF:Producer", "XMP-pdf:Producer"},
        {"PDF:CreateDate", "XMP-xmp:CreateDate"},
    };
    for (const auto &s : same) {
        // Without this check two missing tags would compare as equal empty strings and the pair
        // would pass.
        EXPECT_FALSE(m[s.first].empty()) << s.first;
        EXPECT_EQ(m[s.first], m[s.second]) << s.first << " / " << s.second;
    }
    EXPECT_EQ(m["PDF:Title"], "Quarterly <report> & notes");
    // The modification date is compared only if the dictionary has one, since not every kind of
    // document writes it.
    if (!m["PDF:ModifyDate"].empty()) {
        EXPECT_EQ(m["PDF:ModifyDate"], m["XMP-xmp:ModifyDate"]);
    }

    if (*c.pdfaid != 0) {
        EXPECT_EQ(m["XMP-pdfaid:Part"], "1");
        EXPECT_EQ(m["XMP-pdfaid:Conformance"], c.pdfaid);
        // The identifiers differ by kind of document: a PDF/A packet carries a DocumentID and no
        // InstanceID, while the others must have an InstanceID that starts with "uuid:".
        EXPECT_EQ(packet.find("InstanceID"), std::string::npos);
        EXPECT_NE(packet.find("xmpMM:DocumentID"), std::string::npos);
    } else {
        EXPECT_EQ(packet.find("pdfaid"), std::string::npos);
        EXPECT_NE(packet.find("xmpMM:InstanceID>uuid:"), std::string::npos);
    }
    if (*c.pdfxversion != 0) {
        EXPECT_EQ(m["PDF:GTS_PDFXVersion"], c.pdfxversion);
        EXPECT_EQ(m["XMP-pdfxid:GTS_PDFXVersion"], c.pdfxversion);
        // The test never sets Trapped, so the value False must have been filled in by the library.
        // The raw search below also proves that it is written as a name and not as a string.
        EXPECT_EQ(m["PDF:Trapped"], "False");
        EXPECT_NE(raw.find("/Trapped /False"), std::string::npos);
        EXPECT_NE(packet.find("<xmpMM:RenditionClass>default</xmpMM:RenditionClass>"),
                  std::string::npos);
    }
    // PDF/A demands a description for schemas it does not predefine. A document that is both PDF/A
    // and PDF/X must therefore describe the pdfxid schema inside its own packet.
    if (*c.pdfaid != 0 && *c.pdfxversion != 0) {
        EXPECT_NE(packet.find("<pdfaSchema:prefix>pdfxid</pdfaSchema:prefix>"),
                  std::string::npos);
    }
}

// The lambda names each instance after its row, giving for example
// Documents/InfoAndXmp.ExiftoolSeesTheSameValues/Pdf14. googletest requires these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Documents, InfoAndXmp, ::testing::ValuesIn(matrix),
                         [](const auto &info) { return std::string(info.param.name); });

/* ---- the entries ---- */

/* A document in memory with the given calls; the file's bytes. */
template <typename F>
std::string memory_doc(TestDoc &d, const char *options, F &&f)
{
    // An empty file name selects output to memory. If the document cannot be opened the result is
    // an empty string, so callers check d.errors.count before they search the bytes.
    if (PDF_begin_document(d.p, "", 0, options) != 1)
        return std::string();
    // The calls run after the document is open and before its first page.
    f();
    d.pages(1);
    PDF_end_document(d.p, "");
    long size = 0;
    const char *buf = PDF_get_buffer(d.p, &size);
    // The length is passed explicitly because PDF data may contain zero bytes, at which a plain C
    // string would end.
    return std::string(buf, static_cast<size_t>(size));
}

// Author is set, then Title, then Author again. The expected dictionary lists Title before Author,
// so setting a key again replaces its value but keeps its place.
TEST(Info, EntriesInReverseOrderOfFirstSetting)
{
    TestDoc d;
    std::string pdf = memory_doc(d, "compatibility=1.4", [&] {
        PDF_set_info(d.p, "Author", "first");
        PDF_set_info(d.p, "Title", "T");
        PDF_set_info(d.p, "Author", "second");
    });
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    // The match spans several entries with their line feeds, so it checks order, spelling and the
    // lack of anything in between at once.
    size_t dict = pdf.find("<</Title (T)\n/Author (second)\n/CreationDate (D:");
    EXPECT_NE(dict, std::string::npos) << pdf.substr(0, 600);
    // The search starts at the dictionary found above, so a Producer text elsewhere earlier in the
    // file does not count.
    size_t producer = pdf.find("/Producer (QFS ", dict);
    EXPECT_NE(producer, std::string::npos);
    EXPECT_EQ(pdf.find("first"), std::string::npos);
    /* without moddate no /ModDate */
    EXPECT_EQ(pdf.find("/ModDate"), std::string::npos);
}

/* The producer names the binding that set itself, whichever it is, before
 * the platform; without a binding only the platform. */
TEST(Info, ProducerNamesTheBinding)
{
    // Each uname call ends its output with a line feed, so the raw text is like
    // "Linux\n-x86_64\n"; removing the line feeds leaves "Linux-x86_64".
    std::string platform = run("uname -s").out + "-" + run("uname -m").out;
    platform.erase(std::remove(platform.begin(), platform.end(), '\n'), platform.end());
    for (const char *binding : {"", "C++", "Java", "Python"}) {
        SCOPED_TRACE(binding);
        TempDir dir;
        TestDoc d;
        // For the empty binding the parameter is not set at all, which is different from setting
        // it to an empty value.
        if (*binding != 0)
            PDF_set_parameter(d.p, "binding", binding);
        std::string out = dir.file("producer.pdf");
        ASSERT_EQ(PDF_begin_document(d.p, out.c_str(), 0, ""), 1);
        d.pages(1);
        PDF_end_document(d.p, "");
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        // The version is asked from the library, so a new release does not break the test. On
        // 64-bit Linux the Java row ends in "(Java/Linux-x86_64)" and the row without a binding in
        // "(Linux-x86_64)".
        std::string expected = std::string("QFS ") + PDF_get_parameter(d.p, "version", 0) + " (" +
                               (*binding != 0 ? std::string(binding) + "/" : "") + platform +
                               ")";
        EXPECT_EQ(pdfinfo_field(out, "Producer"), expected);
        EXPECT_TRUE(qpdf_ok(out));
    }
}

// Keys the library fills in itself are refused with 1110, an empty key with 1100. Keys and values
// are case-sensitive: "producer" is an ordinary custom key, and Trapped accepts "True" but not
// "true".
TEST(Info, RefusedKeysAndValues)
{
    // An err of 0 means the call must be accepted.
    struct Case {
        const char *key;
        const char *value;
        const char *options;
        int err;
    };
    // "My Key" is refused with autoxmp but accepted without it: the key would have to serve as an
    // XML name in the packet, where a space or "<" cannot stand. Trapped=Unknown is tried under
    // PDF/X, which wants a definite answer.
    const Case cases[] = {
        {"Producer", "x", "", 1110},        {"CreationDate", "x", "", 1110},
        {"ModDate", "x", "", 1110},         {"GTS_PDFXVersion", "x", "", 1110},
        {"GTS_PDFXConformance", "x", "", 1110}, {"ISO_PDFEVersion", "x", "", 1110},
        {"producer", "x", "", 0},           {"", "x", "", 1100},
        {"Trapped", "true", "", 1206},      {"Trapped", "True", "", 0},
        {"Trapped", "Unknown", "pdfx=PDF/X-3:2003", 2724},
        {"My Key", "x", "compatibility=1.4 autoxmp", 1750},
        {"My<Key", "x", "compatibility=1.4 autoxmp", 1750},
        {"My Key", "x", "compatibility=1.4", 0},
    };
    for (const Case &c : cases) {
        // Each row gets a fresh document, so an error raised in one row cannot affect the next.
        TestDoc d;
        ASSERT_EQ(PDF_begin_document(d.p, "", 0, c.options), 1) << d.errors.last;
        int err = api_raises(d.p, [&] { PDF_set_info(d.p, c.key, c.value); });
        EXPECT_EQ(err, c.err) << c.key << "=" << c.value << " " << c.options << ": "
                              << PDF_get_errmsg(d.p);
    }
}

// In a PDF name the space must be written as its hexadecimal code, which turns "My Key" into
// /My#20Key. The custom value stays a string in parentheses, while Trapped is written as a name.
TEST(Info, TrappedIsANameAndCustomKeysAreEscaped)
{
    TestDoc d;
    std::string pdf = memory_doc(d, "compatibility=1.4", [&] {
        PDF_set_info(d.p, "Trapped", "True");
        PDF_set_info(d.p, "My Key", "v");
    });
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_NE(pdf.find("/My#20Key (v)\n/Trapped /True\n"), std::string::npos);
}

// The missing entries are reported when the document ends, not when it begins. With both missing
// the message names Creator, so that key is checked before Title.
TEST(Info, PdfxNeedsCreatorAndTitle)
{
    // A null creator or title means that the entry is not set; an empty message marks the row that
    // must succeed.
    struct Case {
        const char *creator;
        const char *title;
        const char *message;
    };
    const Case cases[] = {
        {nullptr, nullptr, "'Creator' document info key required in PDF/X"},
        {"c", nullptr, "'Title' document info key required in PDF/X"},
        {"c", "t", ""},
    };
    for (const Case &c : cases) {
        TestDoc d;
        ASSERT_EQ(PDF_begin_document(d.p, "", 0, "pdfx=PDF/X-1a:2001"), 1) << d.errors.last;
        // The output intent is loaded for every row, so the rows differ in nothing but the two
        // entries under test.
        ASSERT_GE(PDF_load_iccprofile(d.p, "FOGRA39", 0, "usage=outputintent"), 0)
            << d.errors.last;
        if (c.creator != nullptr)
            PDF_set_info(d.p, "Creator", c.creator);
        if (c.title != nullptr)
            PDF_set_info(d.p, "Title", c.title);
        d.pages(1);
        int err = api_raises(d.p, [&] { PDF_end_document(d.p, ""); });
        if (*c.message != 0) {
            EXPECT_EQ(err, 2726);
            EXPECT_STREQ(PDF_get_errmsg(d.p), c.message);
            continue;
        }
        EXPECT_EQ(err, 0) << PDF_get_errmsg(d.p);
    }
}

// The version entry reads PDF/X-1:2001 while the conformance entry reads PDF/X-1a:2001; the
// missing "a" in the first is intended. Title and Creator come out in reverse order of setting,
// followed by the entries the library adds.
TEST(Info, Pdfx1a2001Entries)
{
    TempDir dir;
    const std::string path = dir.file("x1a.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "pdfx=PDF/X-1a:2001"), 1);
    ASSERT_GE(PDF_load_iccprofile(d.p, "FOGRA39", 0, "usage=outputintent"), 0) << d.errors.last;
    PDF_set_info(d.p, "Creator", "c");
    PDF_set_info(d.p, "Title", "t");
    d.pages(1);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    const std::string raw = slurp(path);
    EXPECT_NE(raw.find("/Title (t)\n/Creator (c)\n/Trapped /False\n/GTS_PDFXVersion "
                       "(PDF/X-1:2001)\n/GTS_PDFXConformance (PDF/X-1a:2001)\n/CreationDate "),
              std::string::npos);
    // No moddate option is given, yet the date must be there: PDF/X writes it without being asked,
    // unlike the plain PDF 1.4 document of the test on entry order.
    EXPECT_NE(raw.find("/ModDate (D:"), std::string::npos);
    /* PDF/X-1a:2001 builds no XMP of its own */
    EXPECT_EQ(raw.find("<?xpacket"), std::string::npos);
}

// The option removes the creation date from the information dictionary, but the packet must still
// have both of its dates. The two places are therefore not expected to agree in this mode.
TEST(Info, AvoidDatestampKeepsTheXmpDates)
{
    TestDoc d;
    std::string pdf = memory_doc(d, "compatibility=1.4 autoxmp", [&] {
        PDF_set_option(d.p, "avoiddatestamp");
    });
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_EQ(pdf.find("/CreationDate"), std::string::npos);
    const std::string packet = packet_of(pdf);
    EXPECT_NE(packet.find("<xmp:CreateDate>"), std::string::npos);
    EXPECT_NE(packet.find("<xmp:ModifyDate>"), std::string::npos);
}

/* ---- client packets ---- */

std::string xmp_file(const TempDir &dir, const std::string &name, const std::string &body)
{
    const std::string f = dir.file(name);
    write_file(f, body);
    return f;
}

// Title is given both in the client packet and through PDF_set_info, and the entry must win.
// Properties without a matching entry, here dc:format and the nickname, must survive the merge.
TEST(Metadata, ClientPacketMergesWithTheEntries)
{
    TempDir dir;
    /* an Alt title, the basic schema under its older prefix, and a
     * description outside rdf:RDF */
    const std::string f = xmp_file(
        dir, "client.xmp",
        std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF ") + RDF +
            "><rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
            "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">client title</rdf:li>"
            "<rdf:li xml:lang=\"de\">Titel</rdf:li></rdf:Alt></dc:title>"
            "<dc:format>application/x-client</dc:format></rdf:Description>"
            "<rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" "
            "xap:Nickname=\"nick\"><xap:Label>lbl</xap:Label></rdf:Description>"
            "</rdf:RDF></x:xmpmeta>");
    const std::string path = dir.file("c.pdf");
    TestDoc d;
    // The path stands in braces of its own inside the metadata option list, so that special
    // characters such as spaces in it do not split the option.
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0,
                                 ("compatibility=1.7 metadata={filename={" + f + "}}").c_str()),
              1)
        << d.errors.last;
    PDF_set_info(d.p, "Title", "info title");
    d.pages(1);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    const std::string packet = packet_of(slurp(path));
    EXPECT_TRUE(xml_well_formed(packet, dir));
    EXPECT_TRUE(packet_frame(packet));
    /* the information Title replaces the whole Alt */
    EXPECT_NE(packet.find("<rdf:li xml:lang=\"x-default\">info title</rdf:li>"),
              std::string::npos)
        << packet;
    EXPECT_EQ(packet.find("client title"), std::string::npos);
    // The German alternative must go too; otherwise the packet would offer a translation of a
    // title that no longer applies.
    EXPECT_EQ(packet.find("Titel"), std::string::npos);
    EXPECT_NE(packet.find("<dc:format>application/x-client</dc:format>"), std::string::npos);
    /* the older prefix comes out as the standard one */
    EXPECT_NE(packet.find("<xmp:Nickname>nick</xmp:Nickname>"), std::string::npos) << packet;
    EXPECT_NE(packet.find("xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""), std::string::npos);
    // The namespace address itself contains "xap/" but not "xap:", so this search hits the old
    // prefix and not the address.
    EXPECT_EQ(packet.find("xap:"), std::string::npos);
    auto m = exif(path);
    EXPECT_EQ(m["XMP-dc:Title"], "info title");
    EXPECT_EQ(m["XMP-xmp:Nickname"], "nick");
}

// The client's rdf:Description sits directly under x:xmpmeta and declares the rdf prefix itself.
// The output must have it inside an rdf:RDF element.
TEST(Metadata, MisplacedDescriptionIsRepaired)
{
    TempDir dir;
    const std::string f = xmp_file(
        dir, "m.xmp",
        std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:Description ") + RDF +
            " rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">"
            "<pdf:PDFVersion>1.4</pdf:PDFVersion></rdf:Description></x:xmpmeta>");
    TestDoc d;
    std::string pdf = memory_doc(
        d, ("compatibility=1.4 metadata={filename={" + f + "}}").c_str(), [] {});
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    const std::string packet = packet_of(pdf);
    TempDir x;
    EXPECT_TRUE(xml_well_formed(packet, x));
    size_t rdf = packet.find("<rdf:RDF");
    size_t prop = packet.find("<pdf:PDFVersion>1.4</pdf:PDFVersion>");
    // This has to come before the comparison: a property that was not found gives npos, the
    // largest value, and would pass the order check.
    ASSERT_NE(prop, std::string::npos) << packet;
    EXPECT_LT(rdf, prop);
}

// Each row writes its packet to a file, builds a document with it and compares the error number,
// and for some rows the exact text. The snippets below are the building blocks of the rows.
TEST(Metadata, ErrorsOfClientPackets)
{
    TempDir dir;
    // A property from a namespace that XMP does not predefine: fine in plain PDF, but PDF/A also
    // wants a schema description for it.
    const std::string custom =
        "<rdf:Description rdf:about=\"\" xmlns:my=\"http://example.com/my/\">"
        "<my:prop>v</my:prop></rdf:Description>";
    // The matching PDF/A description. Its namespace, prefix and property name must agree with
    // those in the snippet above for the pair to be accepted.
    const std::string extension =
        "<rdf:Description rdf:about=\"\" "
        "xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
        "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "
        "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">"
        "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
        "<pdfaSchema:namespaceURI>http://example.com/my/</pdfaSchema:namespaceURI>"
        "<pdfaSchema:prefix>my</pdfaSchema:prefix><pdfaSchema:schema>Mine</pdfaSchema:schema>"
        "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
        "<pdfaProperty:category>internal</pdfaProperty:category>"
        "<pdfaProperty:description>a property</pdfaProperty:description>"
        "<pdfaProperty:name>prop</pdfaProperty:name>"
        "<pdfaProperty:valueType>Text</pdfaProperty:valueType>"
        "</rdf:li></rdf:Seq></pdfaSchema:property></rdf:li></rdf:Bag></pdfaExtension:schemas>"
        "</rdf:Description>";
    auto wrap = [](const std::string &body) {
        return std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF ") + RDF + ">" +
               body + "</rdf:RDF></x:xmpmeta>";
    };
    // dc:title as bare text, although XMP defines it as a list of language alternatives.
    const std::string plain_title =
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:title>plain</dc:title></rdf:Description>";
    // dc:subject is an unordered bag in XMP, so a Seq is the wrong container.
    const std::string seq_subject =
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:subject><rdf:Seq><rdf:li>a</rdf:li></rdf:Seq></dc:subject></rdf:Description>";
    // The IPTC schema is widely known but not among those PDF/A-1 predefines, so it needs a
    // description just like a custom one.
    const std::string iptc =
        "<rdf:Description rdf:about=\"\" "
        "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\">"
        "<Iptc4xmpCore:Location>x</Iptc4xmpCore:Location></rdf:Description>";
    // Entities nested in three levels. &c; would grow to 8 x 10 x 10 = 800 characters, which is
    // small, and the packet must still be refused.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&c;</x:xmpmeta>";
    // The loop below adds 5000 elements, each nested in the one before, so that a parser without a
    // depth limit would have to go down just as far.
    std::string deep = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF " + std::string(RDF) +
                       "><rdf:Description rdf:about=\"\" xmlns:my=\"http://example.com/my/\">";
    for (int i = 0; i < 5000; i++)
        deep += "<my:a rdf:parseType=\"Resource\">";
    // A null message means that the text is not compared; the empty message of the successful rows
    // is skipped in the same way.
    struct Case {
        const char *name;
        std::string text;
        const char *options;
        int err;           /* at begin or end */
        const char *message;
    };
    // The same bare title gives 1708 under PDF/A and 1710 otherwise. Both compressed rows reuse it
    // but expect other numbers, so the ban on compression is reported before the content error.
    // The two blanks after 'dc' in the expected message are part of the exact text.
    const Case cases[] = {
        {"CustomUnderPdfa", wrap(custom), "pdfa=PDF/A-1b:2005", 1704,
         "PDF/A extension schema 'my' doesn't have description embedded"},
        {"CustomWithExtension", wrap(extension + custom), "pdfa=PDF/A-1b:2005", 0, ""},
        {"CustomOutsidePdfa", wrap(custom), "compatibility=1.4", 0, ""},
        {"PlainTitlePdfa", wrap(plain_title), "pdfa=PDF/A-1b:2005", 1708, nullptr},
        {"PlainTitle", wrap(plain_title), "compatibility=1.4", 1710,
         "Property 'title' in predefined XMP schema 'dc'  has wrong value type (must be "
         "'rdf:Alt')"},
        {"SeqSubject", wrap(seq_subject), "compatibility=1.4", 1710, nullptr},
        {"IptcUnderPdfa", wrap(iptc), "pdfa=PDF/A-1b:2005", 1704, nullptr},
        {"Malformed", "<x:xmpmeta><rdf:RDF>", "compatibility=1.4", 1700, nullptr},
        {"Empty", "", "compatibility=1.4", 1056, nullptr},
        {"EntityExpansion", laughs, "compatibility=1.4", 1700, nullptr},
        {"DeepNesting", deep, "compatibility=1.4", 1700, nullptr},
        {"CompressedPdfa", wrap(plain_title), "pdfa=PDF/A-1b:2005", 3338, nullptr},
        {"CompressedPdfx", wrap(plain_title), "pdfx=PDF/X-3:2003", 2756, nullptr},
    };
    for (const Case &c : cases) {
        const std::string f = xmp_file(dir, std::string(c.name) + ".xmp", c.text);
        // The start of the row name, not a field, decides whether the packet is compressed.
        // Renaming such a row would change what it tests.
        const bool compressed = std::string(c.name).rfind("Compressed", 0) == 0;
        // Builds for example "pdfa=PDF/A-1b:2005 metadata={filename={...} compress}", with the
        // last brace closing the metadata list.
        const std::string opts = std::string(c.options) + " metadata={filename={" + f + "}" +
                                 (compressed ? " compress" : "") + "}";
        TestDoc d;
        // The whole life of the document runs inside the lambda, since the error may be raised by
        // any of these calls. A failing PDF_begin_document returns another value than 1 instead,
        // and then the rest is skipped.
        int err = api_raises(d.p, [&] {
            if (PDF_begin_document(d.p, "", 0, opts.c_str()) == 1) {
                if (std::string(c.options).find("pdfx") != std::string::npos)
                    PDF_load_iccprofile(d.p, "FOGRA39", 0, "usage=outputintent");
                d.pages(1);
                PDF_end_document(d.p, "");
            }
        });
        // Picks up errors that were returned and not raised. For the rows that must succeed it
        // also confirms that no error number was left behind.
        if (err == 0)
            err = PDF_get_errnum(d.p);
        EXPECT_EQ(err, c.err) << c.name << ": " << PDF_get_errmsg(d.p);
        if (c.message != nullptr && *c.message != 0) {
            EXPECT_STREQ(PDF_get_errmsg(d.p), c.message) << c.name;
        }
    }
}

// Unlike the description in the error test, this one has no pdfaSchema:schema title and uses the
// category "external", and it must be accepted as well. The finished file is then judged by qpdf
// and xmllint.
TEST(Metadata, ExtensionSchemaPassesReaders)
{
    TempDir dir;
    const std::string f = xmp_file(
        dir, "e.xmp",
        std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF ") + RDF +
            "><rdf:Description rdf:about=\"\" "
            "xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
            "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "
            "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">"
            "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
            "<pdfaSchema:namespaceURI>http://example.com/my/</pdfaSchema:namespaceURI>"
            "<pdfaSchema:prefix>my</pdfaSchema:prefix>"
            "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
            "<pdfaProperty:category>external</pdfaProperty:category>"
            "<pdfaProperty:description>a property</pdfaProperty:description>"
            "<pdfaProperty:name>prop</pdfaProperty:name>"
            "<pdfaProperty:valueType>Text</pdfaProperty:valueType>"
            "</rdf:li></rdf:Seq></pdfaSchema:property></rdf:li></rdf:Bag>"
            "</pdfaExtension:schemas></rdf:Description>"
            "<rdf:Description rdf:about=\"\" xmlns:my=\"http://example.com/my/\">"
            "<my:prop>value</my:prop></rdf:Description></rdf:RDF></x:xmpmeta>");
    const std::string path = dir.file("e.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0,
                                 ("pdfa=PDF/A-1b:2005 metadata={filename={" + f + "}}").c_str()),
              1)
        << d.errors.last;
    ASSERT_GE(PDF_load_iccprofile(d.p, "sRGB", 0, "usage=outputintent"), 0) << d.errors.last;
    d.pages(1);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    const std::string packet = packet_of(slurp(path));
    EXPECT_TRUE(xml_well_formed(packet, dir));
    EXPECT_NE(packet.find("<my:prop>value</my:prop>"), std::string::npos) << packet;
    // The library's own PDF/A identification must be added next to the client's properties.
    EXPECT_NE(packet.find("<pdfaid:part>1</pdfaid:part>"), std::string::npos);
}

/* ---- the document packet without client metadata ---- */

TEST(Metadata, DefaultPacketLayout)
{
    for (bool pdfa : {false, true}) {
        TestDoc d;
        std::string pdf = memory_doc(d, pdfa ? "pdfa=PDF/A-1b:2005" : "compatibility=1.4 autoxmp",
                                     [] {});
        ASSERT_EQ(d.errors.count, 0) << d.errors.last;
        const std::string packet = packet_of(pdf);
        // The expected text includes indentation and line feeds, so any change to how the packet
        // is laid out shows here. It ends just before the first identifier.
        const std::string head =
            "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "    <x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            "      <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
            "        <rdf:Description rdf:about=\"\" "
            "xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\">\n";
        EXPECT_EQ(packet.compare(0, head.size(), head), 0) << packet;
        const std::string ids = packet.substr(head.size(), 100);
        // Ten blanks, the 18 characters of the tag and "uu" make the 30 characters compared below.
        // The text stops there because the rest of the identifier differs from file to file.
        const char *first = pdfa ? "          <xmpMM:DocumentID>uu"
                                 : "          <xmpMM:InstanceID>uu";
        EXPECT_EQ(ids.compare(0, 30, first), 0) << ids;
        EXPECT_NE(packet.find("    </x:xmpmeta>\n<?xpacket end=\"r\"?>"), std::string::npos);
    }
}

/* ---- security settings of the document ---- */

TEST(Permissions, MessagesKeepTheOptionText)
{
    // An err of 0 marks options that must be accepted; the message is not looked at then.
    struct Case {
        const char *options;
        int err;
        const char *message;
    };
    // The first message must repeat the whole permission list as it was typed, without its braces.
    // The second row has restrictions but no master password, which is refused because nothing
    // would protect the restrictions.
    const Case cases[] = {
        {"compatibility=1.3 masterpassword=m permissions={noassemble noprint}", 1304,
         "Permission setting 'noassemble noprint' not supported in PDF 1.3"},
        {"compatibility=1.7 permissions={noprint}", 1302, "Empty master password not allowed"},
        {"compatibility=1.7 masterpassword=m permissions={noprint nocopy}", 0, ""},
    };
    for (const Case &c : cases) {
        TestDoc d;
        int rc = PDF_begin_document(d.p, "", 0, c.options);
        if (c.err == 0) {
            EXPECT_EQ(rc, 1) << d.errors.last;
            continue;
        }
        // Errors in the options come back as a return value of -1 and are then read from the
        // document object; they are not raised here.
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(d.errnum(), c.err) << PDF_get_errmsg(d.p);
        EXPECT_STREQ(PDF_get_errmsg(d.p), c.message);
    }
}

}  // namespace

namespace {

// Of three pages the first gets its packet when it begins, the second when it ends and the third
// gets none. Both ways must lead to the same kind of packet.
TEST(Metadata, PagesCarryTheirOwnPackets)
{
    TempDir dir;
    const std::string f = xmp_file(
        dir, "page.xmp",
        std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF ") + RDF +
            "><rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
            "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">page one</rdf:li>"
            "</rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>");
    const std::string path = dir.file("p.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "compatibility=1.6"), 1);
    const std::string md = "metadata={filename={" + f + "}}";
    PDF_begin_page_ext(d.p, 200, 200, md.c_str());
    PDF_end_page_ext(d.p, "");
    PDF_begin_page_ext(d.p, 200, 200, "");
    PDF_end_page_ext(d.p, md.c_str());
    PDF_begin_page_ext(d.p, 200, 200, "");
    PDF_end_page_ext(d.p, "");
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    const std::string raw = slurp(path);
    int packets = 0;
    // Continuing at at + 1 moves the search past the marker just handled; without it the loop
    // would find the same packet forever.
    for (size_t at = raw.find("<?xpacket begin="); at != std::string::npos;
         at = raw.find("<?xpacket begin=", at + 1)) {
        const std::string packet = packet_of(raw, at);
        EXPECT_TRUE(packet_frame(packet));
        EXPECT_TRUE(xml_well_formed(packet, dir));
        EXPECT_NE(packet.find(">page one</rdf:li>"), std::string::npos);
        /* identifiers belong to documents only */
        EXPECT_EQ(packet.find("xmpMM"), std::string::npos);
        packets++;
    }
    EXPECT_EQ(packets, 2);
    /* no document packet without autoxmp, and the catalog has no /Metadata */
    const std::string qdf = qdf_text(path);
    // The blank in the search text picks out the key followed by its object reference and leaves
    // out the type name of the metadata streams, which ends its line in qpdf's layout. The two
    // pages account for two hits, so an entry in the catalog would make a third.
    size_t metadata_refs = 0;
    for (size_t at = qdf.find("/Metadata "); at != std::string::npos;
         at = qdf.find("/Metadata ", at + 1))
        metadata_refs++;
    EXPECT_EQ(metadata_refs, 2u);
}

// Profiles are loaded once for the document and passed to a page by handle. The number of color
// components has to fit the default color space they are used for.
TEST(Pages, DefaultColorSpaceOptions)
{
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, "", 0, "compatibility=1.4"), 1);
    int gray = PDF_load_iccprofile(d.p, "/usr/share/color/icc/ghostscript/default_gray.icc", 0,
                                   "usage=iccbased");
    int rgb = PDF_load_iccprofile(d.p, "sRGB", 0, "usage=iccbased");
    // Both handles are checked before they go into the option text, where a failed load would
    // otherwise appear as a negative number.
    ASSERT_GE(gray, 0) << d.errors.last;
    ASSERT_GE(rgb, 0) << d.errors.last;
    const std::string opts =
        "defaultgray=" + std::to_string(gray) + " defaultrgb=" + std::to_string(rgb);
    int err = api_raises(d.p, [&] { PDF_begin_page_ext(d.p, 100, 100, opts.c_str()); });
    ASSERT_EQ(err, 0) << PDF_get_errmsg(d.p);
    PDF_setcolor(d.p, "fill", "rgb", 1, 0, 0, 0);
    PDF_rect(d.p, 10, 10, 50, 50);
    PDF_fill(d.p);
    PDF_end_page_ext(d.p, "");
    // The buffer is fetched while the document is still open, after the end of the page has
    // written its resources. The bytes are copied at once, before any further call on the
    // document.
    long size = 0;
    const char *buf = PDF_get_buffer(d.p, &size);
    const std::string so_far(buf, static_cast<size_t>(size));
    EXPECT_NE(so_far.find("/DefaultGray[/ICCBased"), std::string::npos);
    EXPECT_NE(so_far.find("/DefaultRGB[/ICCBased"), std::string::npos);
    /* a gray profile as DefaultRGB is refused */
    const std::string bad = "defaultrgb=" + std::to_string(gray);
    // The second page is opened after the first has ended, so the expected error comes from the
    // profile and not from a page still open.
    err = api_raises(d.p, [&] { PDF_begin_page_ext(d.p, 100, 100, bad.c_str()); });
    EXPECT_EQ(err, 2312) << PDF_get_errmsg(d.p);
}

}  // namespace
