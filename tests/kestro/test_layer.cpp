/* Layers: nested marked content of parent layers and the /Order array,
 * a layer switched off hidden in a rendering, membership dictionaries for
 * group dependencies, layers left out of later pages, title entries,
 * variants and the refusals. */
#include "doc_testkit.h"
#include "gfx_testkit.h"

namespace {

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Opens the output file in the constructor and keeps it readable as text, because the tests
// compare raw bytes of the PDF. A failed open only leaves ok false, so each test asserts ok before
// it makes other calls on p.
class LayerDoc : public TestDoc {
public:
    explicit LayerDoc(const std::string &path, const std::string &optlist = "")
    {
        // Without object streams each dictionary is written as a plain numbered object, which
        // object_with and the substring checks need. The caller's options follow in the same list.
        std::string o = "objectstreams={none} " + optlist;
        ok = PDF_begin_document(p, path.c_str(), 0, o.c_str()) == 1;
        // Uncompressed page content lets a test find operators such as /OC/oc1 BDC in the file.
        PDF_set_value(p, "compress", 0);
    }
    // Sets no colour, so the fill uses the default black; the rendering test depends on that for
    // its dark sample.
    void box(double x, double y, double w, double h)
    {
        PDF_rect(p, x, y, w, h);
        PDF_fill(p);
    }
    bool ok = false;
};

/* the number of the object whose dictionary holds key, in the file */
std::string object_with(const std::string &raw, const std::string &key)
{
    // Only the first match counts, so a key must be unique in the file. The closing parenthesis in
    // keys like /Name(A) keeps longer names from matching.
    size_t k = raw.find(key);
    if (k == std::string::npos)
        return "";
    // Walks back from the key to the nearest object header. For a line "12 0 obj", b is the space
    // after 12 and l the line break before it, so the substring is "12". With no line break before
    // it, l + 1 wraps to 0 and the number is still cut out correctly.
    size_t b = raw.rfind(" 0 obj", k);
    size_t l = raw.find_last_of("\n\r", b);
    return raw.substr(l + 1, b - l - 1);
}

}  // namespace

TEST(Layers, ParentLayersNestAndOrderHoldsTheChildren)
{
    TempDir dir;
    const std::string path = dir.file("nest.pdf");
    LayerDoc d(path);
    ASSERT_TRUE(d.ok);
    PDF *p = d.p;
    int a = PDF_define_layer(p, "A", 0, "intent=view");
    int b = PDF_define_layer(p, "B", 0, "");
    int c = PDF_define_layer(p, "C", 0, "");
    // Only B and C are ever begun below. A has to reach the page through this dependency, as the
    // parent of whichever child is active.
    PDF_set_layer_dependency(p, "Parent", ("parent=" + std::to_string(a) + " children={" +
                                           std::to_string(b) + " " + std::to_string(c) + "}")
                                              .c_str());
    PDF_begin_page_ext(p, 200, 200, "");
    PDF_begin_layer(p, b);
    d.box(10, 10, 50, 50);
    // Begun without ending B first: starting a layer replaces the active one, and this is the
    // switch whose EMC and BDC sequence is checked below.
    PDF_begin_layer(p, c);
    d.box(100, 10, 50, 50);
    PDF_end_layer(p);
    PDF_end_page_ext(p, "");
    PDF_end_document(p, "");
    // The API calls above are not checked one by one; a single error in any of them shows up in
    // this count.
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    const std::string raw = slurp(path);

    /* A encloses B; switching to C closes both and opens A and C */
    EXPECT_TRUE(contains(raw, "/OC/oc1 BDC\n/OC/oc2 BDC\n")) << raw;
    EXPECT_TRUE(contains(raw, "EMC\nEMC\n/OC/oc1 BDC\n/OC/oc3 BDC\n"));
    EXPECT_TRUE(contains(raw, "/Intent/View"));
    // Object numbers are chosen by the library, so they are read back from the file and put into
    // the expected strings instead of being fixed here.
    const std::string ida = object_with(raw, "/Name(A)");
    const std::string idb = object_with(raw, "/Name(B)");
    const std::string idc = object_with(raw, "/Name(C)");
    ASSERT_FALSE(ida.empty());
    // Sixty characters are enough for the whole array. The inner bracket after A's reference is
    // what makes B and C its children instead of entries beside it.
    std::string order = raw.substr(raw.find("/Order["), 60);
    EXPECT_TRUE(contains(order, "/Order[ " + ida + " 0 R[ " + idb + " 0 R " + idc + " 0 R]]"))
        << order;
    /* the page's properties name the three layers */
    EXPECT_TRUE(contains(raw, "/Properties<</oc1 " + ida + " 0 R/oc2 " + idb + " 0 R/oc3 " +
                                  idc + " 0 R>>"));
}

TEST(Layers, LayerSwitchedOffIsHiddenInARendering)
{
    if (run("pdftoppm -v").status != 0)
        GTEST_SKIP() << "pdftoppm missing";
    TempDir dir;
    const std::string path = dir.file("off.pdf");
    LayerDoc d(path);
    ASSERT_TRUE(d.ok);
    PDF *p = d.p;
    int on = PDF_define_layer(p, "shown", 0, "defaultstate=true");
    int off = PDF_define_layer(p, "hidden", 0, "defaultstate=false");
    PDF_begin_page_ext(p, 100, 100, "");
    PDF_begin_layer(p, on);
    d.box(0, 0, 50, 100);
    // No dependency links the two layers, so beginning this one closes the first, and the right
    // box belongs to the hidden layer alone.
    PDF_begin_layer(p, off);
    d.box(50, 0, 50, 100);
    PDF_end_layer(p);
    PDF_end_page_ext(p, "");
    PDF_end_document(p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    Raster r;
    ASSERT_TRUE(r.load(path, dir.file("off")));
    // The boxes split the 100-unit width at 50, so x values 25 and 75 are the centres of the
    // halves, well away from the shared edge. The limits 40 and 215 leave room for small rendering
    // differences.
    EXPECT_LT(r.gray(25, 50), 40);     /* the visible layer paints black */
    EXPECT_GT(r.gray(75, 50), 215);    /* the hidden one leaves white */
    const std::string raw = slurp(path);
    EXPECT_TRUE(contains(raw, "/OFF["));
    EXPECT_TRUE(contains(raw, "/ON["));
}

TEST(Layers, GroupDependencyBecomesAMembershipDictionary)
{
    TempDir dir;
    const std::string path = dir.file("ocmd.pdf");
    LayerDoc d(path);
    ASSERT_TRUE(d.ok);
    PDF *p = d.p;
    int dep = PDF_define_layer(p, "D", 0, "");
    int e = PDF_define_layer(p, "E", 0, "");
    int f = PDF_define_layer(p, "F", 0, "");
    // The content is marked with D alone, but its visibility follows E and F: one of them being on
    // is enough. E and F are never begun themselves, yet must be written because the membership
    // dictionary refers to them.
    PDF_set_layer_dependency(p, "GroupAnyOn", ("depend=" + std::to_string(dep) + " group={" +
                                               std::to_string(e) + " " + std::to_string(f) +
                                               "}").c_str());
    PDF_begin_page_ext(p, 100, 100, "");
    PDF_begin_layer(p, dep);
    d.box(10, 10, 20, 20);
    PDF_end_layer(p);
    PDF_end_page_ext(p, "");
    PDF_end_document(p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    const std::string raw = slurp(path);
    const std::string ide = object_with(raw, "/Name(E)");
    const std::string idf = object_with(raw, "/Name(F)");
    ASSERT_FALSE(ide.empty());
    ASSERT_FALSE(idf.empty());
    EXPECT_TRUE(contains(raw, "<</Type/OCMD/P/AnyOn/OCGs[ " + ide + " 0 R " + idf + " 0 R]>>"))
        << raw;
    /* the membership dictionary is neither a group nor in the panel */
    EXPECT_FALSE(contains(raw, "/Name(D)"));
    // The closing bracket in the expected text matters: it proves that the list ends after E and
    // F, with no third entry for D.
    std::string ocgs = raw.substr(raw.find("/OCProperties"), 80);
    EXPECT_TRUE(contains(ocgs, "/OCGs[ " + ide + " 0 R " + idf + " 0 R]")) << ocgs;
}

TEST(Layers, UnusedLayersLeaveLaterPagesAndTitlesOpenOrderEntries)
{
    TempDir dir;
    const std::string path = dir.file("unused.pdf");
    const std::string log = dir.file("layers.log");
    LayerDoc d(path);
    ASSERT_TRUE(d.ok);
    PDF *p = d.p;
    PDF_set_option(p, ("logging={filename={" + log + "}}").c_str());
    // The two used layers differ only in removeunused: this one must vanish from the resources of
    // a page that doesn't use it, while "kept" must stay.
    int once = PDF_define_layer(p, "once", 0, "removeunused=true");
    int kept = PDF_define_layer(p, "kept", 0, "");
    int title = PDF_define_layer(p, "Heading", 0, "");
    int child = PDF_define_layer(p, "under", 0, "");
    PDF_define_layer(p, "never", 0, "");
    PDF_set_layer_dependency(p, "Title", ("parent=" + std::to_string(title) + " children={" +
                                          std::to_string(child) + "}").c_str());
    PDF_begin_page_ext(p, 100, 100, "");
    PDF_begin_layer(p, once);
    d.box(0, 0, 10, 10);
    PDF_begin_layer(p, kept);
    d.box(20, 0, 10, 10);
    PDF_begin_layer(p, child);
    d.box(40, 0, 10, 10);
    PDF_end_layer(p);
    PDF_end_page_ext(p, "");
    // This page begins no layer, so its properties show only what is carried over from the first
    // page.
    PDF_begin_page_ext(p, 100, 100, "");
    d.box(0, 0, 10, 10);
    PDF_end_page_ext(p, "");
    PDF_end_document(p, "");
    // Logging stops before the log is read back below.
    PDF_set_option(p, "logging={disable}");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    const std::string raw = slurp(path);
    size_t first = raw.find("/Properties<<");
    // Searching from first + 1 skips the first page's dictionary. The assertion has to come before
    // the substr call below, which would throw on npos.
    size_t second = raw.find("/Properties<<", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_TRUE(contains(raw.substr(first, 60), "/oc1 "));
    // Cut at the closing brackets, so that text after the second page's dictionary can't affect
    // the two checks.
    const std::string later = raw.substr(second, raw.find(">>", second) - second);
    EXPECT_FALSE(contains(later, "/oc1 ")) << later;
    EXPECT_TRUE(contains(later, "/oc2 ")) << later;
    /* the title layer never had content: its entry starts with its name */
    EXPECT_TRUE(contains(raw, "[(Heading) ")) << raw;
    EXPECT_FALSE(contains(raw, "/Name(never)"));
    EXPECT_TRUE(contains(slurp(log), "Layer 'never' was defined but never used"));
}

/* each case runs in a fresh document; layer handles count from 0 */
TEST(Layers, VariantsAndRefusals)
{
    TempDir dir;
    // An errnum of 0 means that the calls must succeed. docopt is added to the begin options of
    // LayerDoc, and run is a plain function pointer, so the lambdas in the table can't capture
    // anything.
    struct Case {
        const char *name;
        const char *docopt;
        int errnum;
        void (*run)(PDF *p);
    };
    // The two compatibility cases rest on the PDF version: optional content arrived with PDF 1.5,
    // locked layers with 1.6. The two zoom cases mark the boundary: a minimum above the maximum is
    // refused, equal values are accepted.
    const Case cases[] = {
        {"below 1.5", "compatibility=1.4", 3120, [](PDF *p) { PDF_define_layer(p, "x", 0, ""); }},
        {"zoom 2 1", "", 3102, [](PDF *p) { PDF_define_layer(p, "x", 0, "zoom={2 1}"); }},
        {"zoom 1 1", "", 0, [](PDF *p) { PDF_define_layer(p, "x", 0, "zoom={1 1}"); }},
        {"lock in 1.5", "compatibility=1.5", 3122,
         [](PDF *p) {
             PDF_define_layer(p, "x", 0, "");
             PDF_set_layer_dependency(p, "Lock", "children={0}");
         }},
        {"parent as child", "", 3104,
         [](PDF *p) {
             PDF_define_layer(p, "x", 0, "");
             // Layer 0 is named as its own child.
             PDF_set_layer_dependency(p, "Parent", "parent=0 children={0}");
         }},
        {"two parents", "", 3100,
         [](PDF *p) {
             // Defines layers 0, 1 and 2. The first dependency puts 2 under 0 and is legal; the
             // second claims it for 1 as well, and that is the expected refusal.
             for (const char *n : {"a", "b", "c"})
                 PDF_define_layer(p, n, 0, "");
             PDF_set_layer_dependency(p, "Parent", "parent=0 children={2}");
             PDF_set_layer_dependency(p, "Parent", "parent=1 children={2}");
         }},
        {"unknown variant", "", 3134,
         [](PDF *p) {
             PDF_define_layer(p, "x", 0, "");
             PDF_set_layer_dependency(p, "Radiobtn", "variantname=none children={0}");
         }},
        {"no default variant", "", 3136,
         [](PDF *p) {
             PDF_define_layer(p, "a", 0, "");
             // Neither variant is given defaultvariant. The case then uses the layer and runs
             // through PDF_end_document, so the whole life of a document is covered by the
             // expected error.
             PDF_set_layer_dependency(p, "Variant", "variantname=first");
             PDF_set_layer_dependency(p, "Variant", "variantname=second");
             PDF_begin_page_ext(p, 50, 50, "");
             PDF_begin_layer(p, 0);
             PDF_end_layer(p);
             PDF_end_page_ext(p, "");
             PDF_end_document(p, "");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses one file name, which works because d is destroyed at the end of each
        // pass, before the next one opens the file.
        LayerDoc d(dir.file("refused.pdf"), c.docopt);
        ASSERT_TRUE(d.ok);
        PDF *p = d.p;
        auto fn = c.run;
        EXPECT_EQ(api_raises(p, [p, fn] { fn(p); }), c.errnum) << d.errors.last;
        // Only the "zoom 2 1" case expects this number; its message must quote the rejected pair,
        // printed with two decimals.
        if (c.errnum == 3102) {
            EXPECT_TRUE(contains(PDF_get_errmsg(p), "{2.00, 1.00}")) << PDF_get_errmsg(p);
        }
    }
}

TEST(Layers, VariantsWriteConfigurations)
{
    TempDir dir;
    const std::string path = dir.file("variants.pdf");
    LayerDoc d(path);
    ASSERT_TRUE(d.ok);
    PDF *p = d.p;
    int a = PDF_define_layer(p, "a", 0, "");
    int b = PDF_define_layer(p, "b", 0, "");
    // The default variant turns a on and b off explicitly, so both arrays of its configuration are
    // filled.
    PDF_set_layer_dependency(p, "Variant",
                             ("variantname=first defaultvariant visiblelayers={" +
                              std::to_string(a) + "} invisiblelayers={" + std::to_string(b) +
                              "}").c_str());
    PDF_set_layer_dependency(p, "Variant", "variantname=second basestate=off");
    // Given without a variantname, and expected as one group holding both layers.
    PDF_set_layer_dependency(p, "Radiobtn", ("children={" + std::to_string(a) + " " +
                                             std::to_string(b) + "}").c_str());
    PDF_begin_page_ext(p, 50, 50, "");
    PDF_begin_layer(p, a);
    d.box(0, 0, 5, 5);
    PDF_begin_layer(p, b);
    d.box(10, 0, 5, 5);
    PDF_end_layer(p);
    PDF_end_page_ext(p, "");
    PDF_end_document(p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    const std::string raw = slurp(path);
    const std::string ida = object_with(raw, "/Name(a)");
    const std::string idb = object_with(raw, "/Name(b)");
    const std::string first = object_with(raw, "/Name(first)");
    const std::string second = object_with(raw, "/Name(second)");
    EXPECT_TRUE(contains(raw, "/Name(first)/BaseState/ON/ON[ " + ida + " 0 R]/OFF[ " + idb +
                                  " 0 R]"))
        << raw;
    EXPECT_TRUE(contains(raw, "/Name(second)/BaseState/OFF"));
    EXPECT_TRUE(contains(raw, "/RBGroups[[ " + ida + " 0 R " + idb + " 0 R]]"));
    // The default variant becomes the document's /D configuration, and the other one is listed
    // under /Configs. Both are separate objects, found by their names above.
    EXPECT_TRUE(contains(raw, "/D " + first + " 0 R/Configs[ " + second + " 0 R]")) << raw;
}
