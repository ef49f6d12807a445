/* Pages: sizes and boxes, page numbers with insertion and groups, page
 * options, suspend and resume, content sections, and the page errors. */
#include "doc_testkit.h"

#include "p_color.h"
#include "p_page.h"

namespace {

/* "W x H" of every page through pdfinfo */
std::vector<std::string> page_sizes(const std::string &path, int n)
{
    std::vector<std::string> sizes;
    // The -f and -l range makes pdfinfo print one size line per page instead of a single one for
    // the whole document. The path goes into the shell command in single quotes, so it must not
    // contain a single quote itself.
    RunResult r = run("pdfinfo -f 1 -l " + std::to_string(n) + " '" + path + "'");
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        size_t k = line.find(" size:");
        // A line such as "Page    1 size:   595 x 842 pts (A4)" qualifies, while "Pages:" fails on
        // its fifth character and the other per-page lines lack " size:".
        if (line.compare(0, 5, "Page ") == 0 && k != std::string::npos) {
            // k + 6 steps over " size:", the next line drops the padding, and the cut before "
            // pts" also removes a paper name after it. "Page    1 size:   595 x 842 pts (A4)"
            // becomes "595 x 842".
            std::string v = line.substr(k + 6);
            v = v.substr(v.find_first_not_of(' '));
            sizes.push_back(v.substr(0, v.find(" pts")));
        }
    }
    return sizes;
}

/* number of content streams of each page through "qpdf --show-pages" */
std::vector<int> content_streams(const std::string &path)
{
    std::vector<int> counts;
    RunResult r = run("qpdf --show-pages '" + path + "'");
    std::istringstream in(r.output);
    std::string line;
    // References count only after the "content:" heading of the current page. The flag is cleared
    // at each new page line, so references that qpdf lists ahead of that heading are left out.
    bool in_content = false;
    while (std::getline(in, line)) {
        // The page line itself holds a reference ("page 1: 5 0 R"). Because this branch is tested
        // first, that reference opens a new counter and is not counted as a stream.
        if (line.compare(0, 5, "page ") == 0) {
            counts.push_back(0);
            in_content = false;
        } else if (line.find("content:") != std::string::npos) {
            in_content = true;
        } else if (in_content && !counts.empty() && line.find(" 0 R") != std::string::npos) {
            counts.back()++;
        }
    }
    return counts;
}

// The pages are made out of order and read back in final order. After three plain pages the list
// is a4, 102, 103; inserting before page 2 gives a4, 200, 102, 103; inserting before page 1 puts
// the 300 x 400 page in front and shifts the rest, which makes five pages.
TEST(Pages, SizeKeywordsAndInsertion)
{
    TempDir dir;
    const std::string path = dir.file("ins.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, ""), 1);
    // The zero arguments are placeholders: the options supply the size, and a4.width and a4.height
    // come out as 595 x 842.
    PDF_begin_page_ext(d.p, 0, 0, "width=a4.width height=a4.height");
    PDF_end_page_ext(d.p, "");
    d.pages(1, 102, 200);
    d.pages(1, 103, 200);
    /* inserted before page 2 */
    PDF_begin_page_ext(d.p, 200, 200, "pagenumber=2");
    EXPECT_EQ(pdf_current_page(d.p), 2);
    PDF_end_page_ext(d.p, "");
    /* inserted before page 1, sized at the end */
    PDF_begin_page_ext(d.p, 10, 10, "pagenumber=1");
    // The size given at the end replaces the 10 x 10 the page was begun with, so the media box
    // cannot be final before the page ends.
    PDF_end_page_ext(d.p, "width=300 height=400");
    EXPECT_EQ(pdf_last_page(d.p), 5);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    EXPECT_EQ(page_sizes(path, 5),
              (std::vector<std::string>{"300 x 400", "595 x 842", "200 x 200", "102 x 200",
                                        "103 x 200"}));
}

// The groups option fixes the order of the groups, and the order of creation counts only within a
// group. B is drawn first (201) but follows all of A. In group A, pagenumber=1 counts within the
// group, so the 100 page goes ahead of 101 and 102.
TEST(Pages, GroupsKeepTheirPagesTogether)
{
    TempDir dir;
    const std::string path = dir.file("groups.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "groups={A B}"), 1);
    PDF_begin_page_ext(d.p, 201, 100, "group=B");
    PDF_end_page_ext(d.p, "");
    PDF_begin_page_ext(d.p, 101, 100, "group=A");
    PDF_end_page_ext(d.p, "");
    PDF_begin_page_ext(d.p, 202, 100, "group=B");
    PDF_end_page_ext(d.p, "");
    PDF_begin_page_ext(d.p, 102, 100, "group=A");
    PDF_end_page_ext(d.p, "");
    PDF_begin_page_ext(d.p, 100, 100, "group=A pagenumber=1");
    PDF_end_page_ext(d.p, "");
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_EQ(page_sizes(path, 5),
              (std::vector<std::string>{"100 x 100", "101 x 100", "102 x 100", "201 x 100",
                                        "202 x 100"}));
}

TEST(Pages, PageObjectEntries)
{
    TempDir dir;
    const std::string path = dir.file("entries.pdf");
    TestDoc d;
    // Object streams are turned off so that the page dictionary stands in the file as plain text
    // and the string searches below can find it. Compatibility 1.6 is needed for userunit; the
    // error table shows 1.5 being refused.
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0,
                                 "compatibility=1.6 objectstreams={none}"), 1);
    PDF_begin_page_ext(d.p, 500, 600,
                       "rotate=270 transition=fade duration=2.5 taborder=row userunit=mm "
                       "artbox={1 2 300 400} bleedbox={0 0 500 600} "
                       "transparencygroup={colorspace=rgb isolated}");
    // The trim box arrives only when the page ends, yet must be written next to the boxes given at
    // the begin.
    PDF_end_page_ext(d.p, "trimbox={5 5 495 595}");
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    const std::string raw = slurp(path);
    // The strings must match the writer's exact spacing. A match may stop inside a number:
    // userunit=mm is 72 / 25.4 = 2.83464..., and "/UserUnit 2.8346" matches its leading digits.
    for (const char *entry :
         {"/Rotate 270", "/Trans<</S/Fade>>", "/Dur 2.5", "/Tabs/R", "/UserUnit 2.8346",
          "/ArtBox[1 2 300 400]", "/BleedBox[0 0 500 600]", "/MediaBox[0 0 500 600]",
          "/TrimBox[5 5 495 595]", "/Group<</S/Transparency/CS/DeviceRGB/I true>>"})
        EXPECT_NE(raw.find(entry), std::string::npos) << entry;
    // No crop box was given, and the other boxes must not cause one to be written.
    EXPECT_EQ(raw.find("/CropBox"), std::string::npos);
}

// Parameters set at document level become defaults for later pages, and a page option overrides
// them. The first page inherits the wipe transition; the second asks for none and must have no
// /Trans entry.
TEST(Pages, DocumentDefaultsForTransitionAndDuration)
{
    TempDir dir;
    const std::string path = dir.file("defaults.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "objectstreams={none}"), 1);
    PDF_set_parameter(d.p, "transition", "wipe");
    PDF_set_value(d.p, "duration", 3);
    d.pages(1);
    PDF_begin_page_ext(d.p, 300, 300, "transition=none");
    PDF_end_page_ext(d.p, "");
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    const std::string raw = slurp(path);
    size_t first = raw.find("/Trans<</S/Wipe>>");
    EXPECT_NE(first, std::string::npos);
    // The search for a second entry starts just behind the first. "/Trans" is also the beginning
    // of "/Transparency", so a transparency group on either page would break this check.
    EXPECT_EQ(raw.find("/Trans", first + 1), std::string::npos);
    EXPECT_NE(raw.find("/Dur 3"), std::string::npos);
}

TEST(Pages, SuspendAndResumeMakeTwoContentStreams)
{
    TempDir dir;
    const std::string path = dir.file("suspend.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "objectstreams={none}"), 1);
    PDF_begin_page_ext(d.p, 300, 300, "");
    // Suspending leaves page scope for document scope, which is what allows another page to be
    // begun before this one is finished.
    PDF_suspend_page(d.p, "");
    EXPECT_STREQ(PDF_get_parameter(d.p, "scope", 0), "document");
    d.pages(1, 400, 400);
    // Resuming makes page 1 current again although page 2 was completed in between. The page keeps
    // its place in the order and its 300 x 300 size.
    PDF_resume_page(d.p, "pagenumber=1");
    EXPECT_STREQ(PDF_get_parameter(d.p, "scope", 0), "page");
    EXPECT_EQ(pdf_current_page(d.p), 1);
    PDF_end_page_ext(d.p, "");
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
    // Page 1 has one stream from before the suspend and one from after the resume; page 2 was
    // drawn without a break and has one.
    EXPECT_EQ(content_streams(path), (std::vector<int>{2, 1}));
    EXPECT_EQ(page_sizes(path, 2), (std::vector<std::string>{"300 x 300", "400 x 400"}));
}

/* The colour spaces and ExtGStates a suspended page used are listed in its
 * own resources, not in those of a page drawn in between. */
TEST(Pages, SuspendedPageKeepsItsResources)
{
    TempDir dir;
    const std::string path = dir.file("resources.pdf");
    TestDoc d;
    PDF *p = d.p;
    ASSERT_EQ(PDF_begin_document(p, path.c_str(), 0, "objectstreams={none}"), 1);
    PDF_set_value(p, "compress", 0);
    PDF_begin_page_ext(p, 100, 100, "");
    int spot = PDF_makespotcolor(p, "Brand Orange", 0);
    pdf__setcolor(p, "fill", "spot", spot, 1, 0, 0);
    PDF_set_gstate(p, PDF_create_gstate(p, "linewidth=2"));
    PDF_rect(p, 0, 0, 50, 50);
    PDF_fill(p);
    PDF_suspend_page(p, "");
    // This page sets neither a colour nor a graphics state, so a spot colour or GS0 in its
    // resources could only have leaked from the suspended page.
    PDF_begin_page_ext(p, 100, 100, "");
    PDF_rect(p, 0, 0, 50, 50);
    PDF_fill(p);
    PDF_end_page_ext(p, "");
    PDF_resume_page(p, "pagenumber=1");
    // Nothing is set again after the resume. The entries expected for page 1 must therefore have
    // been kept from before the suspend.
    PDF_rect(p, 50, 50, 50, 50);
    PDF_fill(p);
    PDF_end_page_ext(p, "");
    PDF_end_document(p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));

    const std::string raw = slurp(path);
    /* the resource dictionary of page n (in page-tree order) */
    auto resources = [&](int n) {
        size_t pos = 0;
        // The slash after Page keeps the search from stopping at the "/Type/Pages" nodes of the
        // page tree.
        for (int i = 0; i < n; i++)
            pos = raw.find("/Type/Page/", pos + 1);
        if (pos == std::string::npos)
            return std::string();
        // The resources are expected as an indirect reference: for "/Resources 12 0 R", 11
        // characters are skipped and "12" is read up to the next blank. The leading newline in the
        // search string stops "12 0 obj" from matching inside "112 0 obj".
        size_t r = raw.find("/Resources ", pos) + 11;
        std::string obj = "\n" + raw.substr(r, raw.find(' ', r) - r) + " 0 obj";
        size_t b = raw.find(obj);
        return b == std::string::npos ? std::string()
                                      : raw.substr(b, raw.find("endobj", b) - b);
    };
    const std::string first = resources(1), second = resources(2);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // The search stops after the C, so the test does not depend on the number the colour space
    // gets in its name.
    EXPECT_NE(first.find("/ColorSpace<</C"), std::string::npos) << first;
    EXPECT_NE(first.find("/ExtGState<</GS0 "), std::string::npos) << first;
    EXPECT_EQ(second.find("/ColorSpace<</C"), std::string::npos) << second;
    EXPECT_EQ(second.find("/GS0"), std::string::npos) << second;
}

TEST(Pages, AnInterruptedStreamGivesAContentsArray)
{
    TempDir dir;
    const std::string path = dir.file("sections.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "objectstreams={none}"), 1);
    PDF_begin_page_ext(d.p, 300, 300, "");
    /* as an image load between two parts of the page does */
    pdf_end_contents_section(d.p);
    pdf_begin_contents_section(d.p);
    PDF_end_page_ext(d.p, "");
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_EQ(content_streams(path), (std::vector<int>{2}));
}

TEST(Pages, TinyPageWarnsAndIsWritten)
{
    TempDir dir;
    const std::string path = dir.file("tiny.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, ""), 1);
    // A width of 2 points is accepted: the error count stays at 0 and the size is written
    // unchanged, in contrast to the zero side in the error table.
    d.pages(1, 2, 800);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_EQ(page_sizes(path, 1), (std::vector<std::string>{"2 x 800"}));
}

TEST(Pages, PdfxPageGetsATrimBox)
{
    TempDir dir;
    const std::string path = dir.file("x.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "pdfx=PDF/X-3:2002"), 1)
        << PDF_get_errmsg(d.p);
    // The output intent has to be in place before the document ends; the next test shows a PDF/X
    // document without one failing with 2716.
    int err = api_raises(d.p, [&] {
        pdf__load_iccprofile(d.p, "FOGRA39", 0, "usage=outputintent");
    });
    ASSERT_EQ(err, 0) << PDF_get_errmsg(d.p);
    PDF_set_info(d.p, "Creator", "page tests");
    PDF_set_info(d.p, "Title", "trim boxes");
    PDF_begin_page_ext(d.p, 400, 400, "cropbox={10 10 390 390}");
    PDF_end_page_ext(d.p, "");
    d.pages(1, 300, 300);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    const std::string raw = slurp(path);
    EXPECT_EQ(raw.compare(0, 8, "%PDF-1.3"), 0);
    // When no trim box is given, it is taken from the crop box if the page has one, here 10 10 390
    // 390. The second page has no crop box and falls back to its media box, 0 0 300 300.
    EXPECT_NE(raw.find("/CropBox[10 10 390 390]/MediaBox[0 0 400 400]/TrimBox[10 10 390 390]"),
              std::string::npos);
    EXPECT_NE(raw.find("/MediaBox[0 0 300 300]/TrimBox[0 0 300 300]"), std::string::npos);
    EXPECT_NE(raw.find("/OutputIntents["), std::string::npos);
    EXPECT_NE(raw.find("/S/GTS_PDFX"), std::string::npos);
    EXPECT_TRUE(qpdf_ok(path));
    EXPECT_TRUE(gs_ok(path));
}

TEST(Pages, PdfxWithoutOutputIntentFails)
{
    TempDir dir;
    const std::string path = dir.file("x.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "pdfx=PDF/X-1a:2001"), 1);
    // Creator and Title are supplied because PDF/X requires them as well; without them a different
    // error could come up before the one about the output intent.
    PDF_set_info(d.p, "Creator", "page tests");
    PDF_set_info(d.p, "Title", "no output intent");
    int err = api_raises(d.p, [&] {
        // The page and the document end are both inside the guarded steps, so the test does not
        // fix which call notices the missing intent. What matters is the error number and that no
        // file is left behind.
        d.pages(1, 300, 300);
        PDF_end_document(d.p, "");
    });
    EXPECT_EQ(err, 2716);
    EXPECT_FALSE(file_exists(path));
}

TEST(Pages, SeparationGroups)
{
    TempDir dir;
    const std::string path = dir.file("sep.pdf");
    TestDoc d;
    ASSERT_EQ(PDF_begin_document(d.p, path.c_str(), 0, "objectstreams={none}"), 1);
    // The first page of a separation group announces the page count, and the pages that follow
    // name just their colorant. Each page of the group must later refer to all three pages of it.
    PDF_begin_page_ext(d.p, 100, 100, "separationinfo={pages=3 spotname=Cyan}");
    PDF_end_page_ext(d.p, "");
    PDF_begin_page_ext(d.p, 100, 100, "separationinfo={spotname=Magenta}");
    PDF_end_page_ext(d.p, "");
    PDF_begin_page_ext(d.p, 100, 100, "separationinfo={spotname=Yellow}");
    PDF_end_page_ext(d.p, "");
    /* the group is complete: a new one may begin */
    PDF_begin_page_ext(d.p, 100, 100, "separationinfo={pages=1 spotname={Spot 1}}");
    PDF_end_page_ext(d.p, "");
    d.pages(1);
    PDF_end_document(d.p, "");
    ASSERT_EQ(d.errors.count, 0) << d.errors.last;
    EXPECT_TRUE(qpdf_ok(path));
    const std::string raw = slurp(path);
    int groups3 = 0;
    // A blank in a PDF name is written as #20, so "Spot 1" appears as "Spot#201": the escape #20
    // followed by the digit 1.
    for (const char *colorant : {"/DeviceColorant/Cyan", "/DeviceColorant/Magenta",
                                 "/DeviceColorant/Yellow", "/DeviceColorant/Spot#201"}) {
        size_t k = raw.find(colorant);
        ASSERT_NE(k, std::string::npos) << colorant;
        // Searching backwards from the colorant finds the dictionary it belongs to. The text
        // between the two holds the Pages array, so counting " 0 R" there gives the size of the
        // group: 3 for Cyan, Magenta and Yellow, 1 for the spot colour.
        size_t b = raw.rfind("/SeparationInfo<</Pages[", k);
        std::string pages = raw.substr(b, k - b);
        int refs = 0;
        for (size_t r = pages.find(" 0 R"); r != std::string::npos; r = pages.find(" 0 R", r + 1))
            refs++;
        if (refs == 3)
            groups3++;
        else
            EXPECT_EQ(refs, 1) << colorant;
    }
    EXPECT_EQ(groups3, 3);
    int infos = 0;
    for (size_t k = raw.find("/SeparationInfo"); k != std::string::npos;
         k = raw.find("/SeparationInfo", k + 1))
        infos++;
    // Four separated pages give four entries; the fifth page was made without separationinfo and
    // must not get one.
    EXPECT_EQ(infos, 4);
}

// One row of the error table. The steps are a plain function pointer, so the lambdas in the table
// cannot capture anything and work only on the PDF object passed to them. The name also becomes
// the test name and must stay unique once its blanks are replaced.
struct PageError {
    const char *name;
    const char *doc_options;
    int errnum;
    void (*steps)(PDF *p);
};

class PageErrors : public ::testing::TestWithParam<PageError> {};

TEST_P(PageErrors, AreRaised)
{
    const PageError &c = GetParam();
    TestDoc d;
    // The begin stays outside the guarded steps and must succeed, so the expected error can come
    // only from the steps themselves.
    ASSERT_EQ(PDF_begin_document(d.p, "", 0, c.doc_options), 1) << PDF_get_errmsg(d.p);
    int err = api_raises(d.p, [&] { c.steps(d.p); });
    EXPECT_EQ(err, c.errnum) << c.name << ": " << PDF_get_errmsg(d.p);
}

const PageError page_errors[] = {
    {"zero side", "", 2170,
     [](PDF *p) {
         // The page is begun and ended because a size can still be given at the end. The case
         // holds whichever of the two calls raises.
         PDF_begin_page_ext(p, 0, 100, "");
         PDF_end_page_ext(p, "");
     }},
    {"rotate", "", 2154, [](PDF *p) { PDF_begin_page_ext(p, 100, 100, "rotate=45"); }},
    {"transition", "compatibility=1.4", 2152,
     [](PDF *p) { PDF_begin_page_ext(p, 100, 100, "transition=fade"); }},
    {"transition parameter", "compatibility=1.4", 2152,
     [](PDF *p) { PDF_set_parameter(p, "transition", "push"); }},
    {"userunit", "compatibility=1.5", 1432,
     [](PDF *p) { PDF_begin_page_ext(p, 100, 100, "userunit=2"); }},
    {"save level", "", 2200,
     [](PDF *p) {
         PDF_begin_page_ext(p, 100, 100, "");
         // The page state is changed by hand, without a drawing call, so the error has to come
         // from the check made when the page ends.
         reinterpret_cast<pdf_ppt *>(p->page->ppt)->sl = 1;
         PDF_end_page_ext(p, "");
     }},
    {"topdown without size", "", 2168,
     [](PDF *p) { PDF_begin_page_ext(p, 0, 100, "topdown"); }},
    {"topdown resized", "", 2114,
     [](PDF *p) {
         // With topdown the page size is fixed once the page has begun, and even a change of the
         // width alone is refused. The parameter tests expect the same number, 2114, for
         // pagewidth.
         PDF_begin_page_ext(p, 100, 100, "topdown");
         PDF_end_page_ext(p, "width=200");
     }},
    {"resume ended page", "", 2126,
     [](PDF *p) {
         // Only a suspended page can be resumed; this one exists but has already ended. The next
         // case does the same inside a group, which has its own error number.
         PDF_begin_page_ext(p, 100, 100, "");
         PDF_end_page_ext(p, "");
         PDF_resume_page(p, "pagenumber=1");
     }},
    {"resume ended group page", "groups={g}", 2128,
     [](PDF *p) {
         PDF_begin_page_ext(p, 100, 100, "group=g");
         PDF_end_page_ext(p, "");
         PDF_resume_page(p, "group=g pagenumber=1");
     }},
    {"missing page number", "", 2132,
     [](PDF *p) { PDF_begin_page_ext(p, 100, 100, "pagenumber=2"); }},
    {"missing group page", "groups={g}", 2134,
     [](PDF *p) { PDF_begin_page_ext(p, 100, 100, "group=g pagenumber=1"); }},
    {"no group", "groups={g}", 2136, [](PDF *p) { PDF_begin_page_ext(p, 100, 100, ""); }},
    {"old begin with groups", "groups={g}", 2138,
     [](PDF *p) { PDF_begin_page(p, 100, 100); }},
    {"unknown group", "groups={g}", 2140,
     [](PDF *p) { PDF_begin_page_ext(p, 100, 100, "group=h"); }},
    {"still suspended", "", 2174,
     [](PDF *p) {
         // The suspended page is never resumed, so the document cannot be closed.
         PDF_begin_page_ext(p, 100, 100, "");
         PDF_suspend_page(p, "");
         PDF_end_document(p, "");
     }},
    {"suspend options", "", 1400,
     [](PDF *p) {
         PDF_begin_page_ext(p, 100, 100, "");
         // The pagenumber option belongs to the resume call. Suspending acts on the current page
         // and rejects it as an option error.
         PDF_suspend_page(p, "pagenumber=1");
     }},
    {"illegal box", "", 2112,
     [](PDF *p) {
         // The lower left corner (50, 50) lies beyond the upper right one (10, 10). The steps run
         // to the end of the document, so the case does not depend on where the boxes are checked.
         PDF_begin_page_ext(p, 100, 100, "cropbox={50 50 10 10}");
         PDF_end_page_ext(p, "");
         PDF_end_document(p, "");
     }},
    {"pdfx trim and art", "pdfx=PDF/X-1a:2001", 2700,
     [](PDF *p) {
         // Each box is valid by itself, but a PDF/X page may have a trim box or an art box, not
         // both.
         PDF_begin_page_ext(p, 100, 100, "trimbox={1 1 99 99} artbox={1 1 99 99}");
         PDF_end_page_ext(p, "");
     }},
    {"pdfx trim beyond bleed", "pdfx=PDF/X-1a:2001", 2702,
     [](PDF *p) {
         // The trim box extends 5 points beyond the bleed box on each side, while PDF/X wants it
         // inside.
         PDF_begin_page_ext(p, 100, 100, "bleedbox={10 10 90 90} trimbox={5 5 95 95}");
         PDF_end_page_ext(p, "");
     }},
    {"separation pages twice", "", 2160,
     [](PDF *p) {
         PDF_begin_page_ext(p, 100, 100, "separationinfo={pages=2 spotname=A}");
         PDF_end_page_ext(p, "");
         // One page of the announced two is still due, so a second page count is refused.
         // SeparationGroups shows that a new group may start once the earlier one is complete.
         PDF_begin_page_ext(p, 100, 100, "separationinfo={pages=2 spotname=B}");
     }},
    {"separation without pages", "", 2162,
     [](PDF *p) { PDF_begin_page_ext(p, 100, 100, "separationinfo={spotname=A}"); }},
    {"separation without colorant", "", 2158,
     [](PDF *p) { PDF_begin_page_ext(p, 100, 100, "separationinfo={pages=2}"); }},
    {"separation missing", "", 2164,
     [](PDF *p) {
         PDF_begin_page_ext(p, 100, 100, "separationinfo={pages=2 spotname=A}");
         PDF_end_page_ext(p, "");
         // The second page of an unfinished group must carry separationinfo; other options do not
         // make up for it.
         PDF_begin_page_ext(p, 100, 100, "rotate=90");
     }},
    {"transparency group without space", "", 1428,
     [](PDF *p) { PDF_begin_page_ext(p, 100, 100, "transparencygroup={isolated}"); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, PageErrors, ::testing::ValuesIn(page_errors),
                         [](const ::testing::TestParamInfo<PageError> &info) {
                             // Test names may hold only letters, digits and underscores, so "pdfx
                             // trim and art" becomes "pdfx_trim_and_art". The cast keeps isalnum
                             // defined for characters with a negative value.
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

}  // namespace
