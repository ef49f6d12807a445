/* XMP packets in the core: value helpers (dates, comparison, escaping,
 * keys, identifiers), the written layout, parsing and merging rules, the
 * PDF/A checks, and hostile input. */
#include "core_testkit.h"

#include <algorithm>
#include <set>

#include "pc_xmp.h"

namespace {

using coretest::CoreTest;

// Drives the XMP code through its C interface and compares return values, error numbers and the
// text of the written packet. The value helpers are called directly, while the packet tests share
// the one packet held by XmpTest: make() replaces it, add() parses a text into it, and written()
// stops it and copies out the result. The order of these calls matters, because merging depends on
// the round in which a value arrives and some checks run only when the packet is stopped.
const char RDF[] = "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"";

// Puts the body directly inside rdf:RDF. Only the x and rdf prefixes are declared here, so a body
// has to declare all the others it uses.
std::string wrap(const std::string &body)
{
    return std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF ") + RDF + ">" + body +
           "</rdf:RDF></x:xmpmeta>";
}

// Owns at most one packet. The pointer stays null in tests that never call make(), so
// pdc_xmp_delete_packet is also reached with null, both from TearDown and from the first make() of
// a test.
class XmpTest : public CoreTest {
protected:
    void TearDown() override
    {
        // The packet was created on pdc, so it is released before the base fixture is torn down.
        pdc_xmp_delete_packet(xmp);
        xmp = nullptr;
        CoreTest::TearDown();
    }

    /* a packet of the given settings */
    void make(int kind, int level, bool pdfa, bool ids = false)
    {
        // Releasing the earlier packet first lets a test call make() repeatedly, for instance once
        // for each row of a table.
        pdc_xmp_delete_packet(xmp);
        // Without ids the packet starts with no generated identifiers or dates, which would differ
        // from run to run and make an exact comparison of the output impossible.
        xmp = ids ? pdc_xmp_create_packet(pdc, kind, 1, level, pdfa, pdc_true)
                  : pdc_xmp_create_empty_packet(pdc, kind, 1, level, pdfa, pdc_true);
    }

    // Returns the number of the raised error, or 0 if the text was accepted, so that a test can
    // state either outcome as a plain value.
    int add(const std::string &text)
    {
        return raised([&] { pdc_xmp_add_xml_to_packet(xmp, text.data(), text.size(), "test"); });
    }

    // Stopping comes first because it completes the packet, and its checks can raise an error;
    // nothing catches that here, so tests which expect one call pdc_xmp_stop_packet inside
    // raised() themselves. The copy belongs to the caller and goes back through pdc_free. Entry
    // values can still be queried afterwards.
    std::string written()
    {
        pdc_xmp_stop_packet(xmp);
        char *copy = nullptr;
        size_t n = pdc_xmp_copy_xmlpacket(xmp, &copy);
        std::string s(copy, n);
        pdc_free(pdc, copy);
        return s;
    }

    pdc_xmp *xmp = nullptr;
};

TEST_F(XmpTest, DateConversion)
{
    // Missing parts are filled with the lowest value, so "D:2006" becomes January 1st at midnight
    // with offset +00:00. Offsets that are too large are turned by 24 hours: +20 gives 20 - 24 =
    // -04:00 and -20 gives +04:00, while -14 stays as it is. In "D:191001231120000Z" the year has
    // five digits, 19100, read as 1900 + 100 = 2000. Text without the D: prefix, or with too few
    // digits for a year, comes back unchanged.
    const std::pair<const char *, const char *> cases[] = {
        {"D:20061205143000+01'00'", "2006-12-05T14:30:00+01:00"},
        {"D:2006", "2006-01-01T00:00:00+00:00"},
        {"D:20061205143000Z", "2006-12-05T14:30:00+00:00"},
        {"D:20061205143000-14'00'", "2006-12-05T14:30:00-14:00"},
        {"D:20061205143000+20'00'", "2006-12-05T14:30:00-04:00"},
        {"D:20061205143000-20'00'", "2006-12-05T14:30:00+04:00"},
        {"D:20061205143000+05'30'", "2006-12-05T14:30:00+05:30"},
        {"D:200612", "2006-12-01T00:00:00+00:00"},
        {"D:191001231120000Z", "2000-12-31T12:00:00+00:00"},
        {"2006-12-05", "2006-12-05"},
        {"2006-12-05T10:00:00Z", "2006-12-05T10:00:00Z"},
        {"D:2", "D:2"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pdc_xmp_convert_date(pdc, c.first), c.second) << c.first;
    /* other digit counts stay within the text */
    for (const char *odd : {"D:20061", "D:2006120514300", "D:2006120514300012345+01'00'"})
        EXPECT_FALSE(pdc_xmp_convert_date(pdc, odd).empty()) << odd;
}

TEST_F(XmpTest, SemanticComparison)
{
    struct Case {
        const char *a, *b;
        pdc_bool exact;
        int same;
    };
    // Blanks and tabs are skipped on both sides even when exact is set; that flag only makes
    // letter case count. "   ab xy" against "abcd" fails at x and c once the blanks are gone. Two
    // texts with nothing left to compare, such as "" and "" or blanks alone, count as different.
    const Case cases[] = {
        {"a b c", "abc", pdc_false, 1}, {"Title", "title", pdc_false, 1},
        {"Title", "title", pdc_true, 0}, {"", "", pdc_true, 0},
        {"   ", "  ", pdc_false, 0},     {"   ab xy", "abcd", pdc_false, 0},
        {"ab\txy", "abxy", pdc_true, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pdc_xmp_compare_semantic(c.a, c.b, c.exact), c.same) << c.a << "|" << c.b;
    // A null operand is a legal argument and compares as different.
    EXPECT_EQ(pdc_xmp_compare_semantic(nullptr, "a", pdc_false), 0);
}

TEST_F(XmpTest, EscapingAndKeys)
{
    // The buffer has to come from pdc_malloc because the helper receives the address of the
    // pointer and may replace the block: the 7 characters grow to 36, more than the 16 bytes
    // reserved. The final pdc_free therefore releases whatever v points to after the call.
    char *v = static_cast<char *>(pdc_malloc(pdc, 16, "test"));
    std::strcpy(v, "<&\"\"\n\x01x");
    pdc_xmp_escape_value(pdc, &v, pdc_true);
    EXPECT_STREQ(v, "&lt;&amp;&quot;&quot;&#x0A;&#xFFFD;x");
    pdc_free(pdc, v);
    std::string text;
    // This helper treats control characters differently from the one above: the newline stays as
    // it is and \x02 becomes a numeric reference, whereas pdc_xmp_escape_value writes the newline
    // as a reference and replaces \x01 by U+FFFD.
    pdc_xmp_validate_text(text, "a<b\nc\x02", 6);
    EXPECT_EQ(text, "a&lt;b\nc&#x02;");

    for (const char *ok : {"MyKey", "a.b_c-1"})
        EXPECT_EQ(raised([&] { pdc_xmp_check_key(pdc, ok, std::strlen(ok)); }), 0) << ok;
    const std::pair<const char *, const char *> bad[] = {
        {"My Key", "Invalid character ' ' in custom document info key 'My Key'"},
        {"a<b", "Invalid character '<' in custom document info key 'a<b'"},
        {"a\"b", "Invalid character '\"' in custom document info key 'a\"b'"},
    };
    for (const auto &b : bad) {
        EXPECT_EQ(raised([&] { pdc_xmp_check_key(pdc, b.first, std::strlen(b.first)); }), 1750);
        EXPECT_EQ(errmsg(), b.second);
    }
    // Bytes outside ASCII are refused too, even when they form valid UTF-8 as the two bytes after
    // "ab" do. The length of 4 counts bytes, not characters.
    const char high[] = "ab\xC3\xA4";
    EXPECT_EQ(raised([&] { pdc_xmp_check_key(pdc, high, 4); }), 1750);
}

TEST_F(XmpTest, IdentifiersDifferWithinOneSecond)
{
    // A duplicate would be swallowed by the set, so its final size reaches 200 only if every
    // identifier was different.
    std::set<std::string> seen;
    for (int i = 0; i < 200; i++) {
        std::string id;
        pdc_xmp_make_uuid("DocumentID", id);
        // 5 characters for "uuid:" plus 36 for the 8-4-4-4-12 form give 41, and the dashes fall at
        // 5 + 8 = 13, then 18, 23 and 28. The size is asserted first because the checks below
        // index into the string.
        ASSERT_EQ(id.size(), 41u) << id;
        EXPECT_EQ(id.compare(0, 5, "uuid:"), 0);
        EXPECT_EQ(id[13], '-');
        EXPECT_EQ(id[18], '-');
        EXPECT_EQ(id[23], '-');
        EXPECT_EQ(id[28], '-');
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST_F(XmpTest, StandardValueTypes)
{
    // A type may carry a container word and a choice phrase before its base name. The entry with
    // two blanks after "seq" and the lower-case "text" show that spacing and letter case do not
    // matter.
    for (const char *t : {"Text", "seq Text", "bag ProperName", "Lang Alt", "alt Lang Alt",
                          "Open Choice of Text", "seq  Closed Choice of Text", "Boolean",
                          "text"})
        EXPECT_GE(pdc_xmp_is_standard_type(t), 0) << t;
    // Being standard alone is not enough for a container: "Boolean" is accepted above, "seq
    // Boolean" is not. An empty type is unknown as well.
    for (const char *t : {"MyType", "seq Boolean", "Choice of Job", ""})
        EXPECT_EQ(pdc_xmp_is_standard_type(t), -1) << t;
}

TEST_F(XmpTest, WrittenLayoutOfAnAddedText)
{
    make(pdc_xmp_page, 2, false);
    ASSERT_EQ(add(wrap("<rdf:Description rdf:about=\"\" "
                       "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                       "<xmp:Nickname>nick\n   </xmp:Nickname><xmp:BaseURL/>"
                       "<xmp:Label>lbl  \n x</xmp:Label></rdf:Description>")),
              0)
        << errmsg();
    const std::string out = written();
    // The whole packet is compared, so each blank counts: elements are indented by two more blanks
    // per level, starting from four. A value that ends in a newline and blanks gets its closing
    // tag on the indentation of its own element, so the 3 blanks after "nick" become 10. A line
    // break in the middle of a value, as in Label, is kept exactly, and an empty element stays in
    // its short form.
    const std::string expect =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "    <x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "      <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "        <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
        "          <xmp:Nickname>nick\n"
        "          </xmp:Nickname>\n"
        "          <xmp:BaseURL/>\n"
        "          <xmp:Label>lbl  \n x</xmp:Label>\n"
        "        </rdf:Description>\n"
        "      </rdf:RDF>\n"
        "    </x:xmpmeta>\n"
        "<?xpacket end=\"r\"?>";
    EXPECT_EQ(out, expect);
}

TEST_F(XmpTest, IdentificationOnlyWithItsStandard)
{
    const std::string pdfaid = wrap(
        "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
        "<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
        "</rdf:Description>");
    make(pdc_xmp_document, 2, false);
    // The identification is accepted without an error but not written, and the Description that
    // would be left empty disappears with it, while rdf:RDF remains.
    ASSERT_EQ(add(pdfaid), 0) << errmsg();
    std::string out = written();
    EXPECT_EQ(out.find("rdf:Description"), std::string::npos) << out;
    EXPECT_NE(out.find("<rdf:RDF"), std::string::npos);

    make(pdc_xmp_document, 3, true);
    // The mode belongs to the packet, so it has to be set again after each make(), and here before
    // the text is added.
    pdc_xmp_switch_standard_mode(xmp, PDC_XMP_STD_PDFA, pdc_true);
    ASSERT_EQ(add(pdfaid), 0) << errmsg();
    out = written();
    EXPECT_NE(out.find("<pdfaid:part>1</pdfaid:part>"), std::string::npos) << out;
    EXPECT_STREQ(pdc_xmp_get_entry_value(xmp, "conformance", "pdfaid"), "B");
}

TEST_F(XmpTest, DocumentPacketsCarryIdentifiers)
{
    make(pdc_xmp_document, 2, false, true);
    std::string out = written();
    EXPECT_NE(out.find("<xmpMM:InstanceID>uuid:"), std::string::npos);
    EXPECT_NE(out.find("<xmpMM:DocumentID>uuid:"), std::string::npos);
    EXPECT_NE(out.find("<xmp:ModifyDate>"), std::string::npos);
    // A PDF/A packet gets a DocumentID but no InstanceID. The search uses the bare name, so the
    // property would be noticed under any prefix.
    make(pdc_xmp_document, 3, true, true);
    out = written();
    EXPECT_EQ(out.find("InstanceID"), std::string::npos);
    EXPECT_NE(out.find("<xmpMM:DocumentID>uuid:"), std::string::npos);
    // Page packets get no xmpMM entries at all, even though identifiers were asked for.
    make(pdc_xmp_page, 2, false, true);
    out = written();
    EXPECT_EQ(out.find("xmpMM"), std::string::npos);
}

TEST_F(XmpTest, MergeRules)
{
    // Both texts below are added in the same round, so the different outcome for title and format
    // comes from the properties themselves and not from the origin of the values.
    make(pdc_xmp_document, 2, false);
    ASSERT_EQ(add(wrap("<rdf:Description rdf:about=\"\" "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                       "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">first</rdf:li>"
                       "</rdf:Alt></dc:title><dc:format>application/pdf</dc:format>"
                       "</rdf:Description>")),
              0);
    /* a later text: dc:title replaces, dc:format keeps the first value */
    ASSERT_EQ(add(wrap("<rdf:Description rdf:about=\"\" "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                       "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">second</rdf:li>"
                       "</rdf:Alt></dc:title><dc:format>text/plain</dc:format>"
                       "</rdf:Description>")),
              0);
    /* the information Title replaces the whole Alt */
    pdc_xmp_start_next_round(xmp, PDC_XMP_ORIGIN_DOCINFO);
    // The key is the information name "Title", which ends up in the property dc:title. The last
    // argument is attribute text for the list item, without which the x-default entry expected
    // below would have no language.
    ASSERT_EQ(raised([&] {
                  pdc_xmp_add_value_to_packet(xmp, "dc", "Title", "info",
                                              "xml:lang=\"x-default\"");
              }),
              0)
        << errmsg();
    /* a text property of the same information key is an alias: the
     * client's pdf:Creator follows the information Creator */
    pdc_xmp_start_next_round(xmp, PDC_XMP_ORIGIN_XML);
    ASSERT_EQ(add(wrap("<rdf:Description rdf:about=\"\" "
                       "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">"
                       "<pdf:Creator>client tool</pdf:Creator></rdf:Description>")),
              0);
    // A new round with the document information as origin is what allows the value to override the
    // one the client's XML has just supplied.
    pdc_xmp_start_next_round(xmp, PDC_XMP_ORIGIN_DOCINFO);
    // One call changes two properties: the key "Creator" is written as xmp:CreatorTool, and the
    // existing pdf:Creator takes over the same value.
    ASSERT_EQ(raised([&] { pdc_xmp_add_value_to_packet(xmp, "xmp", "Creator", "info tool", nullptr); }),
              0)
        << errmsg();
    // The title went from "first" to "second" to "info", and only the last may survive; a leftover
    // would mean that an Alt had been extended instead of replaced.
    const std::string out = written();
    EXPECT_EQ(out.find("first"), std::string::npos) << out;
    EXPECT_EQ(out.find("second"), std::string::npos) << out;
    EXPECT_NE(out.find("<rdf:li xml:lang=\"x-default\">info</rdf:li>"), std::string::npos);
    EXPECT_NE(out.find("<dc:format>application/pdf</dc:format>"), std::string::npos);
    EXPECT_EQ(out.find("text/plain"), std::string::npos);
    EXPECT_NE(out.find("<xmp:CreatorTool>info tool</xmp:CreatorTool>"), std::string::npos)
        << out;
    EXPECT_NE(out.find("<pdf:Creator>info tool</pdf:Creator>"), std::string::npos) << out;
    EXPECT_EQ(out.find("client tool"), std::string::npos);
    // This lookup identifies the property by its namespace URI instead of by a prefix.
    EXPECT_STREQ(pdc_xmp_get_uniq_node_value(xmp, nullptr, "title",
                                             "http://purl.org/dc/elements/1.1/"),
                 "info");
}

TEST_F(XmpTest, ExtensionSchemasAccumulate)
{
    // Builds a complete description of one schema with a single property, so that only the
    // namespace and the prefix differ between the calls.
    auto ext = [](const char *uri, const char *prefix) {
        return wrap(std::string("<rdf:Description rdf:about=\"\" "
                                "xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
                                "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "
                                "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">"
                                "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
                                "<pdfaSchema:namespaceURI>") +
                    uri + "</pdfaSchema:namespaceURI><pdfaSchema:prefix>" + prefix +
                    "</pdfaSchema:prefix><pdfaSchema:property><rdf:Seq>"
                    "<rdf:li rdf:parseType=\"Resource\">"
                    "<pdfaProperty:category>internal</pdfaProperty:category>"
                    "<pdfaProperty:description>d</pdfaProperty:description>"
                    "<pdfaProperty:name>p</pdfaProperty:name>"
                    "<pdfaProperty:valueType>Text</pdfaProperty:valueType>"
                    "</rdf:li></rdf:Seq></pdfaSchema:property></rdf:li></rdf:Bag>"
                    "</pdfaExtension:schemas></rdf:Description>");
    };
    make(pdc_xmp_document, 3, true);
    ASSERT_EQ(add(ext("http://example.com/a/", "a")), 0) << errmsg();
    ASSERT_EQ(add(ext("http://example.com/b/", "b")), 0) << errmsg();
    // The namespace repeats the first call but the prefix is new, so the output shows which of the
    // two descriptions was kept.
    ASSERT_EQ(add(ext("http://example.com/a/", "again")), 0) << errmsg();
    const std::string out = written();
    EXPECT_NE(out.find("<pdfaSchema:prefix>a</pdfaSchema:prefix>"), std::string::npos) << out;
    EXPECT_NE(out.find("<pdfaSchema:prefix>b</pdfaSchema:prefix>"), std::string::npos);
    /* a namespace described twice keeps its first description */
    EXPECT_EQ(out.find("again"), std::string::npos);
}

TEST_F(XmpTest, ParseErrors)
{
    // Ends inside the open list item of the schema bag. A case appends the parts it wants and
    // closes everything with ext_tail, so leaving one part out gives a well-formed text with
    // exactly that part missing.
    const std::string ext_head =
        "<rdf:Description rdf:about=\"\" "
        "xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
        "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" "
        "xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">"
        "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
        "<pdfaSchema:namespaceURI>http://example.com/my/</pdfaSchema:namespaceURI>";
    auto prop = [](const char *category, const char *type) {
        return std::string("<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
                           "<pdfaProperty:category>") +
               category +
               "</pdfaProperty:category><pdfaProperty:description>d</pdfaProperty:description>"
               "<pdfaProperty:name>p</pdfaProperty:name><pdfaProperty:valueType>" +
               type + "</pdfaProperty:valueType></rdf:li></rdf:Seq></pdfaSchema:property>";
    };
    const std::string ext_tail = "</rdf:li></rdf:Bag></pdfaExtension:schemas></rdf:Description>";
    const std::string prefix = "<pdfaSchema:prefix>my</pdfaSchema:prefix>";
    // ext_head does not declare the pdfaType prefix, so each element here carries its own
    // declaration.
    const std::string mytype =
        "<pdfaSchema:valueType><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
        "<pdfaType:type xmlns:pdfaType=\"http://www.aiim.org/pdfa/ns/type#\">MyType</pdfaType:type>"
        "<pdfaType:namespaceURI xmlns:pdfaType=\"http://www.aiim.org/pdfa/ns/type#\">"
        "http://example.com/t#</pdfaType:namespaceURI>"
        "<pdfaType:prefix xmlns:pdfaType=\"http://www.aiim.org/pdfa/ns/type#\">t</pdfaType:prefix>"
        "<pdfaType:description xmlns:pdfaType=\"http://www.aiim.org/pdfa/ns/type#\">"
        "d</pdfaType:description></rdf:li></rdf:Seq></pdfaSchema:valueType>";
    // A null message means that only the error number is compared; err 0 stands for a text that
    // must be accepted.
    struct Case {
        const char *name;
        std::string text;
        int level;
        bool pdfa;
        int err;
        const char *message;
    };
    // Some texts appear twice to show the effect of the level: a plain dc:title raises 1710 at
    // level 2 and passes at level 1, and the category "public" raises 1708 at level 3 and passes
    // at level 1. For custom value types there are three outcomes: described in the schema gives
    // 0, a list of types without the wanted name gives 1720, and no list at all gives 1712.
    const Case cases[] = {
        {"Empty", "", 2, false, 1700, nullptr},
        {"Unclosed", "<x:xmpmeta><rdf:RDF>", 2, false, 1700, nullptr},
        {"Doctype", "<!DOCTYPE x [<!ENTITY a \"b\">]><x/>", 2, false, 1700, nullptr},
        {"TextInStructure", wrap("oops"), 2, false, 1752,
         "Invalid text in non-text XMP node 'rdf:RDF'"},
        {"PlainTitle",
         wrap("<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
              "<dc:title>t</dc:title></rdf:Description>"),
         2, false, 1710, nullptr},
        {"PlainTitleLenient",
         wrap("<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
              "<dc:title>t</dc:title></rdf:Description>"),
         1, false, 0, nullptr},
        {"SeqSubjectPdfa",
         wrap("<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
              "<dc:subject><rdf:Seq><rdf:li>a</rdf:li></rdf:Seq></dc:subject>"
              "</rdf:Description>"),
         3, true, 1708,
         "Property 'subject' in predefined XMP schema 'dc' for PDF/A has wrong value type "
         "(must be 'bag')"},
        {"NestedDescription",
         wrap("<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
              "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">"
              "</rdf:Description></rdf:Description>"),
         2, false, 1746, nullptr},
        {"MissingPrefix", wrap(ext_head + prop("internal", "Text") + ext_tail), 3, true, 1712,
         "Required property 'pdfaSchema:prefix' missing in PDF/A Schema Value Type"},
        {"BadCategory", wrap(ext_head + prefix + prop("public", "Text") + ext_tail), 3, true,
         1708,
         "Property 'pdfaProperty:category' in predefined XMP schema 'pdfaExtension' for PDF/A "
         "has wrong value type (must be 'internal, external')"},
        {"CustomTypeDescribed",
         wrap(ext_head + prefix + prop("internal", "seq MyType") + mytype + ext_tail), 3, true,
         0, nullptr},
        {"CustomTypeMissing",
         wrap(ext_head + prefix + prop("internal", "seq Other") + mytype + ext_tail), 3, true,
         1720, nullptr},
        {"CustomTypeNoTypes", wrap(ext_head + prefix + prop("internal", "Other") + ext_tail), 3,
         true, 1712, nullptr},
        {"BadCategoryLenient", wrap(ext_head + prefix + prop("public", "Text") + ext_tail), 1,
         true, 0, nullptr},
    };
    for (const Case &c : cases) {
        // Every case starts with a fresh packet, so nothing that a failed parse left behind can
        // influence the next one.
        make(pdc_xmp_document, c.level, c.pdfa);
        EXPECT_EQ(add(c.text), c.err) << c.name << ": " << errmsg();
        if (c.message != nullptr) {
            EXPECT_EQ(errmsg(), c.message) << c.name;
        }
    }
}

TEST_F(XmpTest, CustomContentOfPdfaPackets)
{
    // The namespace of this property is not described by any extension schema, which is what
    // strict PDF/A objects to.
    const std::string custom = wrap(
        "<rdf:Description rdf:about=\"\" xmlns:my=\"http://example.com/my/\">"
        "<my:prop>v</my:prop></rdf:Description>");
    const std::string predefined = wrap(
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:mine>v</dc:mine></rdf:Description>");
    const std::string iptc = wrap(
        "<rdf:Description rdf:about=\"\" "
        "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\">"
        "<Iptc4xmpCore:Location>x</Iptc4xmpCore:Location></rdf:Description>");
    struct Case {
        const char *name;
        std::string text;
        bool pdfa;
        int level;
        int parse_err;
        int write_err;
    };
    // The two error columns show when a problem is reported. An undescribed namespace, or an
    // unknown property in a known schema, is parsed without complaint and raises 1704 or 1738 only
    // when the packet is stopped, while the IPTC property is already refused during parsing. All
    // of this needs both pdfa and a strict level.
    const Case cases[] = {
        {"Custom", custom, true, 3, 0, 1704},
        {"CustomNotPdfa", custom, false, 2, 0, 0},
        {"CustomLenient", custom, true, 1, 0, 0},
        {"PredefinedSchema", predefined, true, 3, 0, 1738},
        {"Iptc", iptc, true, 3, 1704, 0},
        {"IptcNotPdfa", iptc, false, 2, 0, 0},
    };
    for (const Case &c : cases) {
        make(pdc_xmp_document, c.level, c.pdfa);
        ASSERT_EQ(add(c.text), c.parse_err) << c.name << ": " << errmsg();
        // After an expected parse error the packet is not stopped, so write_err has no meaning in
        // such a row.
        if (c.parse_err != 0)
            continue;
        EXPECT_EQ(raised([&] { pdc_xmp_stop_packet(xmp); }), c.write_err)
            << c.name << ": " << errmsg();
    }
}

TEST_F(XmpTest, HostileInputIsBounded)
{
    make(pdc_xmp_document, 2, false);
    std::string deep = wrap("<rdf:Description rdf:about=\"\" xmlns:my=\"http://example.com/\">");
    // Cuts off the closing tags that wrap() appended, so that the 100000 elements are opened
    // inside the document and never closed.
    deep.resize(deep.size() - std::strlen("</rdf:RDF></x:xmpmeta>"));
    for (int i = 0; i < 100000; i++)
        deep += "<my:a>";
    EXPECT_EQ(add(deep), 1700);
    // An unclosed text raises 1700 too, so only the message proves that the depth limit stopped
    // the parser and not the missing end tags.
    EXPECT_NE(errmsg().find("nested too deeply"), std::string::npos) << errmsg();

    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 10; i++)
    {
        // Each entity refers ten times to the one before it, so expanding l9 would give 10^9
        // copies of "ha", about 2 GB, from a text of well under a kilobyte.
        std::string refs;
        for (int k = 0; k < 10; k++)
            refs += "&l" + std::to_string(i - 1) + ";";
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + refs + "\">";
    }
    laughs += "]><l>&l9;</l>";
    EXPECT_EQ(add(laughs), 1700);

    /* a huge attribute is text like any other */
    std::string huge = wrap("<rdf:Description rdf:about=\"\" "
                            "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Nickname=\"" +
                            std::string(1 << 20, 'n') + "\"/>");
    // The packet is the one that has just refused two texts, so this also shows that a failed
    // parse leaves it usable. The value is 1 << 20 = 1048576 characters long.
    EXPECT_EQ(add(huge), 0) << errmsg();
    EXPECT_NE(written().find(std::string(1000, 'n')), std::string::npos);

    /* a stream read in pieces behaves like the whole text */
    make(pdc_xmp_document, 2, false);
    struct Src {
        std::string text;
        size_t pos = 0;
    } src{wrap("<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">"
               "<pdf:Keywords>" + std::string(5000, 'k') + "</pdf:Keywords></rdf:Description>")};
    // The reader copies at most size bytes, moves pos forward and returns the count. Once pos
    // reaches the end the count is 0, which signals the end of the stream. The lambda captures
    // nothing and gets its state through the void pointer, so src has to live until the call
    // returns.
    int err = raised([&] {
        pdc_xmp_add_xmlstream_to_packet(
            xmp, &src,
            [](void *s, char *buf, int size) {
                Src *p = static_cast<Src *>(s);
                size_t n = std::min(static_cast<size_t>(size), p->text.size() - p->pos);
                std::memcpy(buf, p->text.data() + p->pos, n);
                p->pos += n;
                return static_cast<int>(n);
            },
            "test");
    });
    EXPECT_EQ(err, 0) << errmsg();
    // Comparing all 5000 characters would reveal a piece lost or doubled where two reads meet. The
    // pointer is checked first because std::string must not be built from null.
    const char *kw = pdc_xmp_get_entry_value(xmp, "Keywords", "pdf");
    ASSERT_NE(kw, nullptr);
    EXPECT_EQ(std::string(kw), std::string(5000, 'k'));
}

}  // namespace
