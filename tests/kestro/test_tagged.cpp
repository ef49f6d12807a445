/* Tagged PDF: the structure tree as a reader shows it, marked content
 * nested with layers, the parent tree in MCID order, content continued on
 * a later page, attributes, the role map, annotations as object
 * references, and the refusals. */
#include "doc_testkit.h"

namespace {

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The tests search the written file as plain text, so object streams are switched off to keep
// every dictionary readable, and compression to keep the content operators readable. A failed
// start shows only in ok, which each test asserts before going on.
class TaggedDoc : public TestDoc {
public:
    explicit TaggedDoc(const std::string &path, const std::string &optlist = "")
    {
        // The caller's options are appended to the fixed ones, so a test can add a role map or a
        // compatibility level.
        std::string o = "objectstreams={none} tagged " + optlist;
        ok = PDF_begin_document(p, path.c_str(), 0, o.c_str()) == 1;
        PDF_set_value(p, "compress", 0);
    }
    void box(double x, double y)
    {
        PDF_rect(p, x, y, 10, 10);
        PDF_fill(p);
    }
    bool ok = false;
};

/* the number of the object whose dictionary holds key */
std::string object_with(const std::string &raw, const std::string &key, size_t from = 0)
{
    // Finds the first hit of key, goes back to the nearest " 0 obj" and takes the digits from the
    // start of that line: for "12 0 obj" followed by "<</S/P" it returns "12". The key is a bare
    // substring, so "/S/P" would also hit "/S/Part"; pass one whose first hit is the object meant.
    // An absent key gives an empty string.
    size_t k = raw.find(key, from);
    if (k == std::string::npos)
        return "";
    size_t b = raw.rfind(" 0 obj", k);
    size_t l = raw.find_last_of("\n\r", b);
    return raw.substr(l + 1, b - l - 1);
}

/* the body of object n */
std::string object_body(const std::string &raw, const std::string &n)
{
    // The leading newline ties the number to the start of a line; without it, object 1 would also
    // be found inside "11 0 obj". The result runs from the number up to endobj, and is empty if
    // there is no such object.
    size_t b = raw.find("\n" + n + " 0 obj");
    if (b == std::string::npos)
        return "";
    size_t e = raw.find("endobj", b);
    return raw.substr(b + 1, e - b - 1);
}

}  // namespace

TEST(Tagged, StructureTreeAsAReaderShowsIt)
{
    TempDir dir;
    const std::string path = dir.file("tree.pdf");
    TaggedDoc d(path);
    ASSERT_TRUE(d.ok);
    PDF *p = d.p;
    // The root element is opened before the first page and closed after the last one. Item ids
    // count from 0.
    int doc = PDF_begin_item(p, "Document", "");
    EXPECT_EQ(doc, 0);
    int layer = PDF_define_layer(p, "shapes", 0, "");
    PDF_begin_page_ext(p, 200, 200, "");
    // The layer stays open across all the items below, so its marked content has to be closed and
    // reopened whenever an element's sequence starts or ends; the raw content is checked for this
    // further down.
    PDF_begin_layer(p, layer);
    int para = PDF_begin_item(p, "P", "Lang=en");
    d.box(10, 10);
    // inline=false makes the Span a structure element with an MCID of its own. Without it the Span
    // is only marked inside the paragraph's content, as in the text test at the end.
    int span = PDF_begin_item(p, "Span", "inline=false Alt={a span}");
    d.box(30, 10);
    PDF_end_item(p, span);
    PDF_end_item(p, para);
    int fig = PDF_begin_item(p, "Figure", "Alt={a square}");
    d.box(50, 10);
    PDF_end_item(p, fig);
    int table = PDF_begin_item(p, "Table", "");
    int tr = PDF_begin_item(p, "TR", "");
    int th = PDF_begin_item(p, "TH", "Scope=Column ColSpan=2");
    d.box(70, 10);
    PDF_end_item(p, th);
    PDF_end_item(p, tr);
    PDF_end_item(p, table);
    int link = PDF_begin_item(p, "Link", "");
    d.box(90, 10);
    // Created while the Link item is open, which is what makes the annotation a kid of that
    // element.
    PDF_create_annotation(p, 90, 10, 100, 20, "Link", "");
    PDF_end_item(p, link);
    PDF_end_layer(p);
    PDF_end_page_ext(p, "");
    PDF_end_item(p, doc);
    PDF_end_document(p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));

    RunResult r = run("pdfinfo -struct '" + path + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string tree = r.out;
    const std::string expected = "Document\n"
                                 "  P\n"
                                 "    Span\n"
                                 "  Figure\n"
                                 "  Table\n"
                                 "    TR\n"
                                 "      TH\n"
                                 "  Link\n";
    std::string shape;
    std::istringstream lines(tree);
    for (std::string line; std::getline(lines, line);) {
        /* keep the indentation and the tag, drop attributes and content */
        size_t start = line.find_first_not_of(' ');
        // Attribute lines start with a slash, and object references with "Object"; neither is an
        // element.
        if (start == std::string::npos || line[start] == '/' || line.compare(start, 6, "Object") == 0)
            continue;
        // Cuts after the tag but keeps the blanks before it, as they show the depth: "  P (block)"
        // becomes "  P". If no delimiter follows, the whole line is kept.
        size_t end = line.find_first_of(" (:", start);
        shape += line.substr(0, end) + "\n";
    }
    EXPECT_EQ(shape, expected) << tree;
    EXPECT_TRUE(contains(tree, "/Scope /Column")) << tree;
    EXPECT_TRUE(contains(run("pdfinfo '" + path + "'").out, "Tagged:          yes"));

    // From here on the bytes of the file are checked, for details that the reader's listing does
    // not show.
    const std::string raw = slurp(path);
    EXPECT_TRUE(contains(raw, "/MarkInfo<</Marked true>>"));
    /* the layer's sequence closes around each structure sequence */
    EXPECT_TRUE(contains(raw, "/OC/oc1 BDC\nEMC\n/P<</MCID 0>>BDC\n/OC/oc1 BDC\n10 10 10 10 re\n"
                              "f\nEMC\nEMC\n/Span<</MCID 1>>BDC\n/OC/oc1 BDC\n"))
        << raw;
    /* the annotation is an object reference of the link element */
    const std::string annot = object_with(raw, "/Subtype/Link");
    EXPECT_TRUE(contains(raw, "<</Obj " + annot + " 0 R/Type/OBJR>>")) << raw;
    // Annotation and page share one numbering in the parent tree: the annotation has key 0, the
    // page key 1, so the next free key is 2.
    EXPECT_TRUE(contains(object_body(raw, annot), "/StructParent 0"));
    EXPECT_TRUE(contains(raw, "/StructParents 1"));
    EXPECT_TRUE(contains(raw, "/ParentTreeNextKey 2"));
    /* attributes: one dictionary for the table cell, a zero box for the
     * figure at the position where it began */
    EXPECT_TRUE(contains(raw, "/A<</O/Table/ColSpan 2/Scope/Column>>")) << raw;
    // The box is empty but still has to be written along with the alternate text.
    EXPECT_TRUE(contains(raw, "/Alt(a square)/A<</O/Layout/BBox[0 0 0 0]>>")) << raw;
    // No marked content may go out with an id of -1, that is, without a real one.
    EXPECT_FALSE(contains(raw, "/MCID -1"));
}

TEST(Tagged, ParentTreeFollowsTheMarkedContentIds)
{
    TempDir dir;
    const std::string path = dir.file("ptree.pdf");
    TaggedDoc d(path);
    ASSERT_TRUE(d.ok);
    PDF *p = d.p;
    int doc = PDF_begin_item(p, "Document", "");
    PDF_begin_page_ext(p, 200, 200, "");
    int para = PDF_begin_item(p, "P", "");
    d.box(10, 10);                                  /* MCID 0: P */
    int sect = PDF_begin_item(p, "Sect", "");
    // A child element interrupts its parent's sequence. When the Sect ends, the paragraph cannot
    // go on under MCID 0 and gets a new id, 2.
    d.box(30, 10);                                  /* MCID 1: Sect */
    PDF_end_item(p, sect);
    d.box(50, 10);                                  /* MCID 2: P again */
    // The paragraph is still open here. A block element may span pages, while an open inline item
    // would be refused.
    PDF_end_page_ext(p, "");
    PDF_begin_page_ext(p, 200, 200, "");
    // MCIDs start again at 0 on each page, so this one can be told from the first only by its
    // page.
    d.box(10, 10);                                  /* P goes on */
    PDF_end_item(p, para);
    PDF_end_page_ext(p, "");
    PDF_end_item(p, doc);
    PDF_end_document(p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));

    const std::string raw = slurp(path);
    // Document, P and Sect are the only elements here, so the first "/S/P" is the paragraph.
    const std::string pid = object_with(raw, "/S/P");
    const std::string sid = object_with(raw, "/S/Sect");
    const std::string tree = object_body(raw, object_with(raw, "/Nums["));
    ASSERT_FALSE(tree.empty()) << raw;
    size_t k = tree.find("/Nums[ 0 ");
    ASSERT_NE(k, std::string::npos) << tree;
    // Skips the 9 characters of "/Nums[ 0 " and reads up to the next blank: "/Nums[ 0 14 0 R"
    // gives "14", the object holding the array for key 0, the first page.
    const std::string first = tree.substr(k + 9, tree.find(' ', k + 9) - k - 9);
    // The array is indexed by MCID, so its entries must be P, Sect, P for the ids 0, 1 and 2. The
    // paragraph appears twice because it owns two sequences.
    EXPECT_TRUE(contains(object_body(raw, first),
                         "[ " + pid + " 0 R " + sid + " 0 R " + pid + " 0 R]"))
        << object_body(raw, first);
    /* the paragraph's content on its second page is a marked-content
     * reference to that page */
    const std::string pbody = object_body(raw, pid);
    // The kids stand in reading order. A bare number is an MCID on the element's own page; content
    // on another page needs a dictionary that names the page.
    EXPECT_TRUE(contains(pbody, "/K[ 0 " + sid + " 0 R 2<</Type/MCR/Pg ")) << pbody;
    EXPECT_TRUE(contains(pbody, "/MCID 0>>]")) << pbody;
    /* an element with a single kid has no brackets */
    EXPECT_TRUE(contains(object_body(raw, sid), "/K 1")) << object_body(raw, sid);
}

TEST(Tagged, RoleMapRubyAndMarkedContentPoints)
{
    TempDir dir;
    const std::string path = dir.file("roles.pdf");
    // Maps the document's own tags to standard ones. Verse is used by no item but must still
    // appear in the written map.
    TaggedDoc d(path, "rolemap={{Chapter Sect} {Verse P}}");
    ASSERT_TRUE(d.ok);
    PDF *p = d.p;
    int doc = PDF_begin_item(p, "Document", "");
    PDF_begin_page_ext(p, 200, 200, "");
    // The structure element keeps the tag Chapter, while the content operators use Sect, its
    // mapped tag.
    int ch = PDF_begin_item(p, "Chapter", "");
    d.box(10, 10);
    int ruby = PDF_begin_item(p, "Ruby", "");
    d.box(30, 10);
    PDF_end_item(p, ruby);
    // A marked-content point is a single operator: it opens nothing, and so needs no PDF_end_mc.
    PDF_mc_point(p, "Span", "");
    // Direct marked content lies within the element's sequence and must be closed before the item
    // ends. It takes no MCID; type=name writes the value as /Here, not as a string.
    PDF_begin_mc(p, "Ktro", "properties={{key=Where type=name value=Here}}");
    d.box(50, 10);
    PDF_end_mc(p);
    PDF_end_item(p, ch);
    PDF_end_page_ext(p, "");
    PDF_end_item(p, doc);
    PDF_end_document(p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    const std::string raw = slurp(path);
    EXPECT_TRUE(contains(raw, "<</Chapter/Sect/Verse/P>>")) << raw;
    EXPECT_TRUE(contains(raw, "/RoleMap "));
    EXPECT_TRUE(contains(raw, "/S/Chapter"));
    /* content operators carry the standard tag */
    EXPECT_TRUE(contains(raw, "/Sect<</MCID 0>>BDC"));
    /* the ruby element's content has an id of its own */
    EXPECT_TRUE(contains(raw, "/Ruby<</MCID 1>>BDC"));
    EXPECT_TRUE(contains(raw, "/Span MP\n"));
    EXPECT_TRUE(contains(raw, "/Ktro<</Where/Here>>BDC\n"));
    EXPECT_FALSE(contains(raw, "/MCID -1"));
}

/* each case in a fresh tagged document with Document as root on an open
 * page, unless noted */
TEST(Tagged, Refusals)
{
    TempDir dir;
    // run is a plain function pointer, so the lambdas in the table cannot capture anything and
    // receive the document as their argument. An errnum of 0 means the calls must be accepted.
    struct Case {
        const char *name;
        const char *docopt;
        int errnum;
        void (*run)(PDF *p);
    };
    const Case cases[] = {
        {"title on quote", "", 3038, [](PDF *p) { PDF_begin_item(p, "Quote", "Title=q"); }},
        {"pagination in 1.6", "compatibility=1.6", 3074,
         [](PDF *p) { PDF_begin_item(p, "Artifact", "artifacttype=Pagination"); }},
        {"layout in 1.6", "compatibility=1.6", 0,
         [](PDF *p) {
             // The counterpart to the case above: with the same compatibility level, an artifact
             // of type Layout is allowed where Pagination is refused.
             int a = PDF_begin_item(p, "Artifact", "artifacttype=Layout");
             PDF_end_item(p, a);
         }},
        {"colspan on tr", "", 3038, [](PDF *p) { PDF_begin_item(p, "TR", "ColSpan=2"); }},
        {"scope in 1.4", "compatibility=1.4", 3066,
         [](PDF *p) { PDF_begin_item(p, "TH", "Scope=Row"); }},
        {"unknown tag", "", 3076, [](PDF *p) { PDF_begin_item(p, "Chapter", ""); }},
        {"end of no marked content", "", 3002, [](PDF *p) {
             // The point leaves nothing open, so the PDF_end_mc after it has nothing to close.
             PDF_mc_point(p, "Span", "");
             PDF_end_mc(p);
         }},
        {"bad marked-content tag", "", 3070, [](PDF *p) { PDF_begin_mc(p, "P", ""); }},
        {"open child", "", 3040,
         [](PDF *p) {
             // Items must be closed from the innermost outwards; here the P inside the Sect is
             // still open.
             int sect = PDF_begin_item(p, "Sect", "");
             PDF_begin_item(p, "P", "");
             PDF_end_item(p, sect);
         }},
        {"inline open at page end", "", 3026,
         [](PDF *p) {
             // A Span is inline by default and, unlike a P, may not stay open over the end of a
             // page.
             PDF_begin_item(p, "Span", "");
             PDF_end_page_ext(p, "");
         }},
        {"suspend page", "", 2156, [](PDF *p) { PDF_suspend_page(p, ""); }},
        {"item left open", "", 3044,
         [](PDF *p) {
             // Ending the page with the P open is allowed; the error is due only when the document
             // ends. Were the page end to raise instead, the number would differ from 3044.
             PDF_begin_item(p, "P", "");
             PDF_end_page_ext(p, "");
             PDF_end_document(p, "");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaggedDoc d(dir.file("refused.pdf"), c.docopt);
        ASSERT_TRUE(d.ok);
        PDF *p = d.p;
        // The root's id is not kept: no case closes it, so it is still open when the case's calls
        // run.
        PDF_begin_item(p, "Document", "");
        PDF_begin_page_ext(p, 100, 100, "");
        auto fn = c.run;
        EXPECT_EQ(api_raises(p, [p, fn] { fn(p); }), c.errnum) << d.errors.last;
    }

    /* outside tagged mode, and a tagged page without a root element */
    TestDoc plain;
    ASSERT_EQ(PDF_begin_document(plain.p, dir.file("plain.pdf").c_str(), 0, ""), 1);
    EXPECT_EQ(api_raises(plain.p, [&plain] { PDF_begin_item(plain.p, "P", ""); }), 3022);
    // The root element has to be open before the first page begins, which is why the other tests
    // start with Document.
    TaggedDoc noroot(dir.file("noroot.pdf"));
    ASSERT_TRUE(noroot.ok);
    EXPECT_EQ(api_raises(noroot.p, [&noroot] { PDF_begin_page_ext(noroot.p, 100, 100, ""); }),
              3020);
}

TEST(Tagged, TextOfEachElementAsAReaderExtractsIt)
{
    TempDir dir;
    const std::string path = dir.file("text.pdf");
    TaggedDoc d(path);
    ASSERT_TRUE(d.ok);
    PDF *p = d.p;
    const int doc = PDF_begin_item(p, "Document", "");
    PDF_begin_page_ext(p, 300, 200, "");
    const int font = PDF_load_font(p, "Helvetica", 0, "winansi", "");
    ASSERT_GE(font, 0) << d.errors.last;
    PDF_setfont(p, font, 12);
    const int head = PDF_begin_item(p, "H1", "");
    PDF_show_xy(p, "Invoice", 20, 160);
    PDF_end_item(p, head);
    const int para = PDF_begin_item(p, "P", "");
    PDF_show_xy(p, "Dear customer,", 20, 130);
    // Inline by default, so the Span gets no line of its own in the listing: its text joins the
    // paragraph's with no blank between, as "Dear customer,thank you."
    const int span = PDF_begin_item(p, "Span", "");
    PDF_show_xy(p, "thank you.", 20, 110);
    PDF_end_item(p, span);
    PDF_end_item(p, para);
    /* text outside any element is an artifact */
    const int art = PDF_begin_item(p, "Artifact", "");
    PDF_show_xy(p, "page 1", 250, 20);
    PDF_end_item(p, art);
    PDF_end_page_ext(p, "");
    PDF_end_item(p, doc);
    PDF_end_document(p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));

    RunResult r = run("pdfinfo -struct-text '" + path + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string tree = r.out;
    EXPECT_TRUE(contains(tree, "H1 (block)\n    \"Invoice\"\n")) << tree;
    /* an inline Span is marked inside its paragraph's content */
    EXPECT_TRUE(contains(tree, "P (block)\n    \"Dear customer,thank you.\"\n")) << tree;
    // The artifact's text is on the page but belongs to no element, so the structure listing must
    // leave it out.
    EXPECT_FALSE(contains(tree, "page 1")) << tree;
    /* the whole page still reads in order */
    const std::string text = run("pdftotext -layout '" + path + "' -").out;
    EXPECT_TRUE(contains(text, "Invoice")) << text;
    EXPECT_TRUE(contains(text, "thank you.")) << text;
}
