/* Extended graphics states: the dictionary written for each option, equal
 * settings sharing one object, use in content streams and resources, and
 * the PDF/A and PDF/X refusals. */
#include "gfx_testkit.h"

namespace {

/* The ExtGState dictionaries of a written file, in file order. */
std::vector<std::string> extgstates(const std::string &text)
{
    // Each key begins with the "<<" of its own dictionary, so the scan starts at pos with depth 0
    // and reaches 1 on its first step. Nested dictionaries raise the depth further, and the
    // dictionary ends where it returns to 0.
    std::vector<std::string> out;
    const std::string key = "<</Type/ExtGState";
    for (size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + 1)) {
        size_t depth = 0, i = pos;
        for (; i + 1 < text.size(); i++) {
            if (text.compare(i, 2, "<<") == 0) {
                depth++;
                // Together with the loop's own increment this steps over both characters, so
                // ">>>>" counts as two closings and not three.
                i++;
            } else if (text.compare(i, 2, ">>") == 0) {
                depth--;
                i++;
                if (depth == 0)
                    break;
            }
        }
        // After the break i stands on the second '>', hence the + 1: for "<</A>>" at pos 0, i is 5
        // and the length 6.
        out.push_back(text.substr(pos, i + 1 - pos));
    }
    return out;
}

struct DictCase {
    const char *name;
    const char *optlist;
    const char *dict;
};

class ExtGStateDict : public ::testing::TestWithParam<DictCase> {};

// Creates one state, applies it on a page and compares the whole dictionary, so an extra key fails
// the case just as a missing one does.
TEST_P(ExtGStateDict, Written)
{
    const DictCase &c = GetParam();
    GfxDoc g;
    int gs = PDF_create_gstate(g.d.p, c.optlist);
    ASSERT_GE(gs, 0) << g.d.errors.last;
    g.page([&](PDF *p) { PDF_set_gstate(p, gs); });
    g.finish();
    std::vector<std::string> dicts = extgstates(g.text);
    ASSERT_EQ(dicts.size(), 1u);
    EXPECT_EQ(dicts[0], c.dict);
    EXPECT_TRUE(qpdf_ok(g.path));
}

// The expected texts fix the key order: AllInOrder gives its options in exactly the reverse order
// of the keys written. OverprintStrokeAlone expects "op false" although only the stroke option is
// set, because in PDF an OP without an op applies to filling too.
const DictCase dict_cases[] = {
    {"BlendModesAsArray", "blendmode={Multiply Screen}",
     "<</Type/ExtGState/BM[/Multiply/Screen]>>"},
    {"OneBlendMode", "blendmode=Darken", "<</Type/ExtGState/BM/Darken>>"},
    {"OverprintStrokeAlone", "overprintstroke=true", "<</Type/ExtGState/OP true/op false>>"},
    {"OverprintBoth", "overprintstroke overprintfill=false",
     "<</Type/ExtGState/OP true/op false>>"},
    {"SoftMaskNone", "softmask=none", "<</Type/ExtGState/SMask/None>>"},
    {"Percentages", "opacityfill=50% opacitystroke=0.25",
     "<</Type/ExtGState/ca 0.5/CA 0.25>>"},
    {"AllInOrder",
     "textknockout=false alphaisshape opacitystroke=0.3 blendmode=Normal opacityfill=0.2 "
     "smoothness=0.1 flatness=2 overprintmode=1 overprintfill overprintstroke=false "
     "strokeadjust renderingintent=Perceptual miterlimit=3 linejoin=bevel linecap=round "
     "linewidth=0.5",
     "<</Type/ExtGState/LW 0.5/LC 1/LJ 2/ML 3/RI/Perceptual/SA true/OP false/op true/OPM 1"
     "/FL 2/SM 0.1/ca 0.2/BM/Normal/CA 0.3/AIS true/TK false>>"},
    {"AutoIntentNotWritten", "renderingintent=Auto linecap=2",
     "<</Type/ExtGState/LC 2>>"},
};

// The case name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ExtGStateDict, ::testing::ValuesIn(dict_cases),
                         [](const ::testing::TestParamInfo<DictCase> &i) {
                             return std::string(i.param.name);
                         });

/* Equal settings give one handle and one object, also when the second is
 * made on a page; the page lists the states it applies. */
TEST(ExtGState, EqualSettingsShareOneObject)
{
    GfxDoc g;
    int a = PDF_create_gstate(g.d.p, "linewidth=2 opacityfill=0.5");
    // Differs from the first list in order, spacing and the missing equals sign, so the handles
    // can only agree if the parsed values are compared and not the option text.
    int b = PDF_create_gstate(g.d.p, "opacityfill=0.5   linewidth 2");
    int other = -1, again = -1;
    EXPECT_EQ(a, b);
    g.page([&](PDF *p) {
        again = PDF_create_gstate(p, "linewidth=2 opacityfill=0.5");
        other = PDF_create_gstate(p, "linewidth=3");
        // Applied in the reverse of handle order on purpose: the content stream must show GS1
        // before GS0, while the resources list GS0 first.
        PDF_set_gstate(p, other);
        PDF_set_gstate(p, a);
    });
    g.page([&](PDF *p) { PDF_rect(p, 0, 0, 1, 1); PDF_fill(p); });
    g.finish();
    EXPECT_EQ(again, a);
    EXPECT_NE(other, a);
    EXPECT_EQ(extgstates(g.text).size(), 2u);

    std::string ops = g.streams();
    EXPECT_NE(ops.find("/GS1 gs\n/GS0 gs\n"), std::string::npos) << ops;
    /* both in the first page's resources, in handle order */
    size_t res = g.text.find("/ExtGState<</GS0 ");
    // Stops here if GS0 is not the first entry, since the search for GS1 below starts from this
    // position.
    ASSERT_NE(res, std::string::npos);
    EXPECT_NE(g.text.find("/GS1 ", res), std::string::npos);
    EXPECT_EQ(count_of(g.text, "/ExtGState<<"), 1) << "the second page uses none";
    /* opacity gives the page a transparency group */
    EXPECT_EQ(count_of(g.text, "/S/Transparency"), 1);
    EXPECT_TRUE(qpdf_ok(g.path));
}

// Full opacity and the Normal blend mode change nothing on the page, so giving these options must
// not bring in a transparency group; the values decide, not the presence of the options.
TEST(ExtGState, TransparencyOnlyWithOpacity)
{
    GfxDoc g;
    int gs = PDF_create_gstate(g.d.p, "opacityfill=1 blendmode=Normal");
    g.page([&](PDF *p) { PDF_set_gstate(p, gs); });
    g.finish();
    EXPECT_EQ(g.text.find("/S/Transparency"), std::string::npos);
}

struct RefusalCase {
    const char *name;
    const char *docopts;
    const char *optlist;
    int errnum;              /* 0: accepted; -1: an option error */
};

class ExtGStateRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Each case begins a document with its own options and makes a single state in it. Accepted cases
// must return handle 0, the first of a new document.
TEST_P(ExtGStateRefusals, Checked)
{
    const RefusalCase &c = GetParam();
    TestDoc d;
    TempDir dir;
    std::string path = dir.file("r.pdf");
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, c.docopts), 1) << d.errors.last;
    // Starts at -1, so the 0 expected below can only come from a call that returned.
    volatile int handle = -1;
    int err = api_raises(d.p, [&] { handle = PDF_create_gstate(d.p, c.optlist); });
    // For these cases any error will do, so the test ends before the comparison with an exact
    // number.
    if (c.errnum < 0) {
        EXPECT_NE(err, 0);
        return;
    }
    EXPECT_EQ(err, c.errnum) << PDF_get_errmsg(d.p);
    if (c.errnum == 0) {
        EXPECT_EQ(handle, 0);
    }
}

// The same opacity or blend mode gives 2733 under PDF/X and 3304 under PDF/A, while values without
// effect (opacity 1, Normal) are accepted. PdfaSoftMask names a template that does not exist
// either, yet expects 3304, so the PDF/A refusal has to come before the check of the template.
const RefusalCase refusal_cases[] = {
    {"EmptyList", "", "", 1100},
    {"PdfxOpacity", "pdfx=PDF/X-3:2003", "opacityfill=0.5", 2733},
    {"PdfxBlendMode", "pdfx=PDF/X-3:2003", "blendmode=Multiply", 2733},
    {"PdfxPlain", "pdfx=PDF/X-3:2003", "linewidth=3 blendmode=Normal", 0},
    {"PdfaOpacity", "pdfa=PDF/A-1b:2005", "opacityfill=0.5", 3304},
    {"PdfaBlendMode", "pdfa=PDF/A-1b:2005", "blendmode=Screen", 3304},
    {"PdfaPlain", "pdfa=PDF/A-1b:2005", "linewidth=3 opacitystroke=1", 0},
    {"PdfaSoftMask", "pdfa=PDF/A-1b:2005", "softmask={template=0 type=Alpha}", 3304},
    {"SoftMaskWithoutTemplate", "", "softmask={template=0 type=Alpha}", -1},
    {"LineWidthOutOfRange", "", "linewidth=0", -1},
    {"UnknownBlendMode", "", "blendmode=Glow", -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExtGStateRefusals, ::testing::ValuesIn(refusal_cases),
                         [](const ::testing::TestParamInfo<RefusalCase> &i) {
                             return std::string(i.param.name);
                         });

/* The objects are written at the end of the document: a state made in the
 * middle of a page does not split the page's content stream. */
TEST(ExtGState, ObjectsWrittenAtTheEnd)
{
    GfxDoc g;
    // One state is made before the page and one between two drawn rectangles; the second is the
    // one that could interrupt the open content stream.
    int before = PDF_create_gstate(g.d.p, "linewidth=2");
    g.page([&](PDF *p) {
        PDF_set_gstate(p, before);
        PDF_rect(p, 0, 0, 10, 10);
        PDF_stroke(p);
        int inside = PDF_create_gstate(p, "linewidth=3");
        PDF_set_gstate(p, inside);
        PDF_rect(p, 0, 0, 20, 20);
        PDF_stroke(p);
    });
    g.finish();
    EXPECT_EQ(count_of(g.text, "endstream"), 1) << "one content stream";
    EXPECT_EQ(g.text.find("/Contents["), std::string::npos);
    std::vector<std::string> dicts = extgstates(g.text);
    ASSERT_EQ(dicts.size(), 2u);
    EXPECT_EQ(dicts[0], "<</Type/ExtGState/LW 2>>");
    // Compares the first state dictionary with the first "endstream"; as there is just one stream,
    // both dictionaries come after the page's content.
    EXPECT_GT(g.text.find("<</Type/ExtGState"), g.text.find("endstream"));
    EXPECT_NE(g.streams().find("/GS0 gs\n0 0 10 10 re\nS\n/GS1 gs\n"), std::string::npos)
        << g.streams();
    EXPECT_TRUE(qpdf_ok(g.path));
}

/* The resources of each ExtGState-dictionary in the file, in file order. */
std::vector<std::string> resource_lists(const std::string &text)
{
    std::vector<std::string> out;
    // The "<<" directly after the name picks out resource entries; a state's own dictionary has
    // "/Type/ExtGState" followed by a key or by ">>" and does not match.
    const std::string key = "/ExtGState<<";
    // Cuts at the first ">>", which is enough because the entries are a name and a reference each,
    // with no dictionary nested inside.
    for (size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + 1))
        out.push_back(text.substr(pos, text.find(">>", pos) + 2 - pos));
    return out;
}

/* A suspended page keeps the states it applied: the page drawn meanwhile
 * does not list them, the resumed page still does. */
TEST(ExtGState, SuspendedPageKeepsItsStates)
{
    // Applies state a on page 1 and state b on page 2, which is begun and ended while page 1 is
    // suspended. Nothing is applied after the resume, so GS0 can reach page 1's resources only if
    // it was kept across the suspension.
    GfxDoc g;
    PDF *p = g.d.p;
    int a = PDF_create_gstate(p, "linewidth=2");
    int b = PDF_create_gstate(p, "linewidth=3");
    PDF_begin_page_ext(p, 100, 100, "");
    PDF_set_gstate(p, a);
    PDF_suspend_page(p, "");
    PDF_begin_page_ext(p, 100, 100, "");
    PDF_set_gstate(p, b);
    PDF_end_page_ext(p, "");
    PDF_resume_page(p, "pagenumber=1");
    PDF_end_page_ext(p, "");
    EXPECT_EQ(g.d.errors.count, 0) << g.d.errors.last;
    g.finish();

    /* page 2 ends first */
    std::vector<std::string> lists = resource_lists(g.text);
    // lists[0] belongs to page 2 and lists[1] to page 1; the size is asserted first because both
    // are indexed below.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].find("/GS0"), std::string::npos) << lists[0];
    EXPECT_NE(lists[0].find("/GS1 "), std::string::npos) << lists[0];
    EXPECT_NE(lists[1].find("/GS0 "), std::string::npos) << lists[1];
    EXPECT_EQ(lists[1].find("/GS1"), std::string::npos) << lists[1];
    EXPECT_TRUE(qpdf_ok(g.path));
}

/* Each document of a library object has its own states. */
TEST(ExtGState, EachDocumentStartsAnew)
{
    GfxDoc g;
    EXPECT_EQ(PDF_create_gstate(g.d.p, "linewidth=2"), 0);
    EXPECT_EQ(PDF_create_gstate(g.d.p, "linewidth=3"), 1);
    g.page([](PDF *p) { PDF_set_gstate(p, 1); });
    g.finish();
    // Only state 1 was applied, yet both are written: a state is written because it was created,
    // not because a page uses it.
    EXPECT_EQ(extgstates(g.text).size(), 2u);

    g.begin("");
    // linewidth=3 had handle 1 in the first document. Getting 0 here shows that neither the
    // numbering nor the lookup of equal settings carries over.
    EXPECT_EQ(PDF_create_gstate(g.d.p, "linewidth=3"), 0);
    g.page([](PDF *p) { PDF_set_gstate(p, 0); });
    g.finish();
    std::vector<std::string> dicts = extgstates(g.text);
    ASSERT_EQ(dicts.size(), 1u);
    EXPECT_EQ(dicts[0], "<</Type/ExtGState/LW 3>>");
    EXPECT_TRUE(qpdf_ok(g.path));

    g.begin("");
    PDF_begin_page_ext(g.d.p, 100, 100, "");
    // This third document creates no state, so handle 0, valid in both earlier documents, must be
    // refused.
    EXPECT_NE(api_raises(g.d.p, [&] { PDF_set_gstate(g.d.p, 0); }), 0) << "a handle of the last document";
}

// Here no state was ever created, so even the lowest handle is out of range. The page is open,
// which leaves the handle and not the scope as the cause of the error.
TEST(ExtGState, BadHandle)
{
    GfxDoc g;
    PDF_begin_page_ext(g.d.p, 100, 100, "");
    EXPECT_NE(api_raises(g.d.p, [&] { PDF_set_gstate(g.d.p, 0); }), 0);
}

}  // namespace
