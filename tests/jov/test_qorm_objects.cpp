/* Pseudo objects of the object query: pages with inherited attributes,
 * Blocks in page coordinates, labels, emptiness and annotations; name
 * trees, outlines, form fields and articles; the resources pages really
 * use; the access modes and what each refuses; structures that lead back
 * into themselves. */
#include <chrono>
#include <cstring>
#include <functional>
#include <map>

#include <zlib.h>

#include "jov_page.h"
#include "qorm_font.h"
#include "qorm_hlres.h"
#include "qorm_testkit.h"
#include "testkit.h"

using namespace jovtest;

namespace {

// Wraps data as a stream object. Length is the plain byte count of what is passed in, so data must
// already be encoded when dict names a filter. The text of dict is pasted straight after the
// number, so it has to start with a delimiter such as the slash of a name.
std::string stream_obj(const std::string &data, const std::string &dict = "")
{
    return "<</Length " + std::to_string(data.size()) + dict + ">>\nstream\n" + data +
           "\nendstream";
}

/* a PDF from numbered objects; missing numbers become null objects */
std::string numbered_pdf(const std::map<int, std::string> &objs, const std::string &trailer = "")
{
    // The map is sorted, so its last key is the highest object number and gives the size. Keys
    // must start at 1 and the map must not be empty: object n lands at position n - 1, and keys 1,
    // 2 and 4 give four entries with "null" in the third.
    std::vector<std::string> b((size_t) objs.rbegin()->first, "null");
    for (auto &o : objs)
        b[(size_t) o.first - 1] = o.second;
    return build_pdf(b, trailer);
}

// Changes the first occurrence only, in a copy of s. A text that is not found fails the test
// without ending it, because a function that returns a value cannot use the ASSERT macros.
std::string replaced(std::string s, const std::string &from, const std::string &to)
{
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT lets the code run on, and replace at npos would throw, so a missing text returns the
    // string unchanged.
    if (at != std::string::npos)
        s.replace(at, from.size(), to);
    return s;
}

// Four pages in objects 3 to 6 under one node that carries MediaBox, Rotate and Resources. The
// first page inherits all three, the others override Rotate with 0, and the third also has boxes
// of its own. The contents differ on purpose: operators, only white space and a comment, an
// unknown filter, and none at all.
std::map<int, std::string> pages_objects()
{
    return {
        {1, "<</Type/Catalog/Pages 2 0 R/PageLabels<</Nums[0 <</S/r/St 4>> 2 <</P(A-)>> "
            "3 <</S/A/St 27>>]>>>>"},
        {2, "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R 6 0 R]/Count 4/MediaBox[0 0 200 100]"
            "/Rotate 90/Resources<</ProcSet[/PDF]>>>>"},
        {3, "<</Type/Page/Parent 2 0 R/Contents 7 0 R/Annots[8 0 R]"
            "/PieceInfo<</Kestro<</Private<</Blocks<<"
            "/B1<</Type/Block/Name(B1)/Subtype/Text/Rect[10 20 60 40]>>"
            "/B2<</Type/Block/Name(B2)/Subtype/Image/Rect[100 50 150 90]/Custom<</k(v)>>>>"
            ">>>>>>>>>>"},
        {4, "<</Type/Page/Parent 2 0 R/Rotate 0/Contents 9 0 R"
            "/PieceInfo<</Kestro<</Private<</Blocks<</B3<</Rect[10 20 60 40]>>>>>>>>>>>>"},
        {5, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/CropBox[10 10 290 290]/Rotate 0"
            "/Contents 10 0 R>>"},
        {6, "<</Type/Page/Parent 2 0 R/Rotate 0>>"},
        {7, stream_obj("q Q")},
        {8, "<</Type/Annot/Subtype/Text/Rect[0 0 1 1]/Contents(note)/Dest[4 0 R/Fit]>>"},
        {9, stream_obj(" \n%comment\r\n\t ")},
        {10, stream_obj("abc", "/Filter/FooDecode")},
    };
}

// Gives these tests their own suite name; the query helpers such as query_data, num, str and
// error_of come from the base fixture.
class QormObjects : public QormTest {};

}  // namespace

/* Pages: inherited attributes first in the index, boxes, rotation, size,
 * contents, emptiness, annotations. */
TEST_F(QormObjects, Pages)
{
    ASSERT_EQ(query_data(numbered_pdf(pages_objects())), 0) << pdc_get_errmsg(pdc);
    EXPECT_EQ(num("length:pages"), 4);
    // The first three positions are inherited from object 2 and the page's own entries follow, so
    // Type, the first key of object 3, is found at index 3.
    EXPECT_EQ(str("pages[0][0].key"), "MediaBox");
    EXPECT_EQ(str("pages[0][1].key"), "Resources");
    EXPECT_EQ(str("pages[0][2].key"), "Rotate");
    EXPECT_EQ(str("pages[0][3].key"), "Type");
    EXPECT_EQ(num("pages[0][2]"), 90);
    EXPECT_EQ(num("pages[0][0][2]"), 200);
    EXPECT_EQ(num("pages[0][0].val[3]"), 100);
    // The type numbers used throughout these tests can be read from the data: 0 for something that
    // does not exist, 3 a name, 5 an array, 6 a dictionary and 7 a stream.
    EXPECT_EQ(num("type:pages[0][1]"), 6);
    // The length covers only the five entries of object 3 itself. The three inherited attributes
    // can be reached by index but are not counted.
    EXPECT_EQ(num("length:pages[0]"), 5);
    EXPECT_EQ(num("type:pages[0]"), 6);
    EXPECT_EQ(num("objectid:pages[0]"), 3);

    // The inherited MediaBox is 200 by 100, and the inherited rotation of 90 degrees swaps the
    // sides. The second page sets Rotate to 0 and keeps the width of 200.
    EXPECT_EQ(num("pages[0]/width"), 100);
    EXPECT_EQ(num("pages[0]/height"), 200);
    EXPECT_EQ(num("pages[1]/width"), 200);
    // The CropBox decides the size when there is one: 290 - 10 = 280, not the 300 of the MediaBox.
    EXPECT_EQ(num("pages[2]/width"), 280);
    EXPECT_EQ(num("pages[0]/Rotate"), 90);
    EXPECT_EQ(num("pages[1]/Rotate"), 0);
    EXPECT_EQ(num("pages[0]/MediaBox[2]"), 200);
    // An inherited attribute reports the object that holds it, here the page tree node 2 and not
    // page object 3.
    EXPECT_EQ(num("objectid:pages[0]/MediaBox"), 2);
    // An absent CropBox stays absent when asked by key; it is not filled in from the MediaBox.
    EXPECT_EQ(num("type:pages[0]/CropBox"), 0);
    EXPECT_EQ(num("pages[2]/CropBox[0]"), 10);
    EXPECT_EQ(num("length:pages[0]/Resources"), 1);
    // Asking for the type of a missing object is the way to test for existence, as it gives 0.
    // Asking for a value below it raises an error instead.
    EXPECT_EQ(num("type:pages[9]"), 0);
    EXPECT_EQ(error_of(0, "pages[9]/width"), 4506);

    EXPECT_EQ(stream("pages[0]/contents"), "q Q");
    // Starts at -1 so that the 0 checked below must have been written by the query.
    int len = -1;
    EXPECT_EQ(stream("pages[3]/contents", "", &len), "");
    EXPECT_EQ(len, 0);
    EXPECT_EQ(str("pages[0]/isempty"), "false");
    EXPECT_EQ(str("pages[1]/isempty"), "true");    /* white space and a comment */
    EXPECT_EQ(str("pages[2]/isempty"), "false");   /* an unsupported filter */
    EXPECT_EQ(str("pages[3]/isempty"), "true");    /* no contents */

    EXPECT_EQ(num("length:pages[0]/annots"), 1);
    EXPECT_EQ(str("pages[0]/annots[0]/Contents"), "note");
    // The destination is object 4, the second page. Page numbers in destpage count from 1, while
    // the index in pages[] counts from 0.
    EXPECT_EQ(num("pages[0]/annots[0]/destpage"), 2);
    EXPECT_EQ(num("type:pages[0]/annots[0]/other"), 0);
    EXPECT_EQ(num("type:pages[1]/annots"), 0);
    EXPECT_EQ(num("type:pages[0]/Parent/Kids"), 5);
}

/* Blocks by name and by index, their rectangles in page coordinates on a
 * page rotated by 90 degrees and on an upright one, and the stored values. */
TEST_F(QormObjects, Blocks)
{
    ASSERT_EQ(query_data(numbered_pdf(pages_objects())), 0) << pdc_get_errmsg(pdc);
    EXPECT_EQ(num("length:pages[0]/blocks"), 2);
    EXPECT_EQ(num("type:pages[0]/blocks"), 6);
    EXPECT_EQ(str("pages[0]/blocks[0].key"), "B1");
    EXPECT_EQ(str("pages[0]/blocks[1]/Name"), "B2");
    EXPECT_EQ(str("pages[0]/blocks/B2/Custom/k"), "v");
    EXPECT_EQ(num("length:pages[0]/blocks/B1/rect"), 4);
    EXPECT_EQ(num("type:pages[0]/blocks/B1/rect"), 5);
    // One past the four corner values there is nothing, which shows in the type and raises no
    // error.
    EXPECT_EQ(num("type:pages[0]/blocks/B1/rect[4]"), 0);
    EXPECT_EQ(num("type:pages[0]/blocks/B9"), 0);
    // Case matters here: Rect is the stored array with its raw 10, while rect is computed in page
    // coordinates and gives 20 for the same block.
    EXPECT_EQ(num("pages[0]/blocks/B1/Rect[0]"), 10);
    EXPECT_EQ(num("length:pages[0]/PieceInfo/Kestro/Private/Blocks"), 2);
    EXPECT_EQ(str("pages[0]/PieceInfo/Kestro/Private/Blocks[1]/Subtype"), "Image");
    /* 90 degrees: (x, y) goes to (y, 200 - x) */
    const double rot[4] = {20, 140, 40, 190};
    const double upright[4] = {10, 20, 60, 40};
    // B1 has the corners (10, 20) and (60, 40). The rotation takes them to (20, 190) and (40,
    // 140), and sorting each axis gives 20 140 40 190. B3 has the same stored rectangle on an
    // upright page, so it comes back unchanged.
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(jov_qorm_getnum(q, "pages[0]/blocks/B1/rect[%d]", k), rot[k]) << k;
        EXPECT_EQ(jov_qorm_getnum(q, "pages[0]/blocks[0]/rect[%d]", k), rot[k]) << k;
        EXPECT_EQ(jov_qorm_getnum(q, "pages[1]/blocks/B3/rect[%d]", k), upright[k]) << k;
    }
    // Two different failures: the fourth page has no Blocks at all, which is error 4506, while the
    // first page has them but a dictionary has no value to return, which is 4512.
    EXPECT_EQ(error_of(0, "pages[3]/blocks"), 4506);
    // Read as a string, the type query answers with the name of the type instead of its number.
    EXPECT_EQ(str("type:pages[3]/blocks"), "null");
    EXPECT_EQ(error_of(0, "pages[0]/blocks"), 4512);
}

/* A Blocks dictionary of many entries (many_blocks_pdf), in the file and
 * in an object stream: by position, by name, by raw path and counted, the
 * entries come in file order and the first entry of a name wins (also
 * when it leads nowhere), however the questions take turns and however
 * often they come. */
TEST_F(QormObjects, ManyBlocksInFileOrder)
{
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "object stream" : "file");
        const many_blocks m = many_blocks_pdf(300, packed);
        ASSERT_EQ(query_data(m.pdf), 0) << pdc_get_errmsg(pdc);
        // Taken from the generated entries and not from the 300 asked for, so the checks hold for
        // whatever number the generator produced.
        const int total = (int) m.texts.size();
        /* the questions, each with its check, asked in turns of no pattern */
        std::vector<std::function<void()>> asks;
        for (int i = 0; i < total; i++) {
            const std::string at = "pages[0]/blocks[" + std::to_string(i) + "]";
            const std::string raw = "pages[0]/PieceInfo/Kestro/Private/Blocks[" + std::to_string(i) + "]";
            const std::string name = "e" + std::to_string(i);
            // Captured by value because the path strings and the index belong to one turn of the
            // loop, and the questions run only after all of them have been collected.
            asks.push_back([=, this] { EXPECT_EQ(str(at + ".key"), m.texts[(size_t) i]) << at; });
            // An entry that leads nowhere still takes up a position and still has a key; only its
            // value is missing.
            if (m.nothing[(size_t) i]) {
                asks.push_back([=, this] { EXPECT_EQ(num("type:" + at), 0) << at; });
                asks.push_back([=, this] { EXPECT_EQ(num("type:" + raw), 0) << raw; });
            } else {
                asks.push_back([=, this] { EXPECT_EQ(str(at + "/Name"), name) << at; });
                asks.push_back([=, this] { EXPECT_EQ(str(raw + "/Custom/k"), "v") << raw; });
                // Writing .val names the value of the entry explicitly, and the path can go on
                // from there just as it does without it.
                asks.push_back([=, this] { EXPECT_EQ(str(raw + ".val/Name"), name) << raw; });
            }
        }
        for (int i = 0; i < total; i++) {
            const std::string &text = m.texts[(size_t) i];
            // By name only the first of several equal entries can be reached, so later ones are
            // left out here. Names that are empty or contain a slash or bracket are skipped too,
            // since a path uses these characters to separate its parts.
            if (m.first(text) != i || text.empty() || text.find_first_of("/[") != std::string::npos)
                continue;
            const std::string by_name = "pages[0]/blocks/" + text;
            if (m.nothing[(size_t) i]) {
                asks.push_back([=, this] { EXPECT_EQ(num("type:" + by_name), 0) << by_name; });
                // The first entry of a name decides even when it has no value: the lookup must
                // fail here and not fall through to a later entry with the same name.
                asks.push_back([=, this] { EXPECT_EQ(error_of(1, by_name + "/Name"), 4506) << by_name; });
            } else {
                asks.push_back([=, this] {
                    EXPECT_EQ(str(by_name + "/Name"), "e" + std::to_string(i)) << by_name;
                });
                asks.push_back([=, this] {
                    // The left edge repeats every ten entries and tells neighbours apart: entry 23
                    // has 10 + 50 * 3 = 160.
                    EXPECT_EQ(num(by_name + "/rect[0]"), 10 + 50 * (i % 10)) << by_name;
                });
            }
            /* a raw path compares the bytes */
            const std::string bytes = m.bytes[(size_t) i];
            // The name is given here as the bytes stored in the file, unlike the pseudo object
            // above, which is asked with the text. Both have to lead to the same entry.
            asks.push_back([=, this] {
                EXPECT_EQ(num("type:pages[0]/PieceInfo/Kestro/Private/Blocks/" + bytes),
                          m.nothing[(size_t) i] ? 0 : 6)
                    << bytes;
            });
        }
        // Capturing by reference is enough from here on, as total and m live until the questions
        // of this turn have run.
        asks.push_back([&, this] { EXPECT_EQ(num("length:pages[0]/blocks"), total); });
        asks.push_back([&, this] {
            EXPECT_EQ(num("length:pages[0]/PieceInfo/Kestro/Private/Blocks"), total);
        });
        asks.push_back([&, this] { EXPECT_EQ(num("type:pages[0]/blocks/missing"), 0); });
        asks.push_back([&, this] { EXPECT_EQ(error_of(0, "pages[0]/blocks/missing/rect[0]"), 4506); });
        // The positions run from 0 to total - 1, so total is the first one without an entry.
        asks.push_back([&, this] {
            EXPECT_EQ(num("type:pages[0]/blocks[" + std::to_string(total) + "]"), 0);
        });
        /* the UTF-16 name by its text */
        asks.push_back([&, this] {
            // The path is written in UTF-8 and has to match a key stored in another encoding. The
            // expected number is that of the first entry with this text.
            EXPECT_EQ(str("pages[0]/blocks/\xE3\x81\x82\xE3\x81\x84/Name"),
                      "e" + std::to_string(m.first("\xE3\x81\x82\xE3\x81\x84")));
        });
        /* forward, backward and in turns of no pattern */
        std::vector<size_t> order(asks.size());
        for (int round = 0; round < 3; round++) {
            // The third round steps by a prime, so it visits each question exactly once as long as
            // their number is not a multiple of 7919. The mixed order makes lookups by name, by
            // position and by count interrupt each other, so that a result which depends on the
            // previous question shows up.
            for (size_t k = 0; k < order.size(); k++)
                order[k] = round == 0 ? k : round == 1 ? order.size() - 1 - k : (k * 7919) % order.size();
            for (size_t k : order)
                asks[k]();
        }
    }
}

/* A key that is no name late in a large dictionary: the entries before it
 * are found, and every lookup that walks on to it fails as often as it is
 * asked, with the same error. */
TEST_F(QormObjects, ManyBlocksWithABrokenEntry)
{
    std::string entries;
    for (int i = 0; i < 100; i++)
        entries += "/B" + std::to_string(i) + "<</Name(e" + std::to_string(i) + ")/Rect[0 0 1 1]>>\n";
    // The key written as a string takes position 100, after B0 to B99. The entry named late is
    // well formed but can only be reached by passing the broken one.
    entries += "(notaname)<</Name(x)>>/late<</Name(y)>>";
    ASSERT_EQ(query_data(one_page_pdf({}, "/PieceInfo<</Kestro<</Private<</Version 9/Blocks<<" +
                                              entries + ">>>>>>>>")),
              0)
        << pdc_get_errmsg(pdc);
    // Each round asks for good entries again after the failures of the round before, so a failed
    // walk must neither spoil what is already known nor turn into a plain "not found".
    for (int round = 0; round < 3; round++) {
        EXPECT_EQ(str("pages[0]/blocks/B99/Name"), "e99");
        EXPECT_EQ(str("pages[0]/blocks[42]/Name"), "e42");
        EXPECT_EQ(str("pages[0]/blocks/B3/Name"), "e3");
        // A name behind the broken key, the broken position itself, the count and the raw path all
        // have to pass position 100. Even the type query then raises the error instead of
        // answering 0, because the end of the dictionary was never reached.
        EXPECT_EQ(error_of(1, "pages[0]/blocks/late/Name"), 4342);
        EXPECT_EQ(error_of(1, "pages[0]/blocks[100]/Name"), 4342);
        EXPECT_EQ(error_of(0, "length:pages[0]/blocks"), 4342);
        EXPECT_EQ(error_of(0, "type:pages[0]/PieceInfo/Kestro/Private/Blocks/late"), 4342);
    }
}

/* A dictionary of more entries than may be recorded for a file of its
 * size: the entries beyond the budget are walked to as before, by name,
 * by position and counted. */
TEST_F(QormObjects, LargeDictionaryBeyondTheRecordedEntries)
{
    // Entry ki has the value i, so the name, the position and the value can be checked against
    // each other. After them the dictionary repeats k7 with the value -1, which makes n + 1
    // entries.
    const int n = 12000;
    std::string entries;
    for (int i = 0; i < n; i++)
        entries += "/k" + std::to_string(i) + " " + std::to_string(i) + "\n";
    ASSERT_EQ(query_data(build_pdf({"<</Type/Catalog/Pages 2 0 R/Big 4 0 R>>",
                                    "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                    "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>",
                                    "<<" + entries + "/k7 -1>>"})),
              0)
        << pdc_get_errmsg(pdc);
    for (int round = 0; round < 2; round++)
        for (int i : {n - 1, 5, n / 2, 7, n - 2, 0, 9000}) {
            EXPECT_EQ(num("/Root/Big/k" + std::to_string(i)), i) << i;
            EXPECT_EQ(str("/Root/Big[" + std::to_string(i) + "].key"), "k" + std::to_string(i));
            EXPECT_EQ(num("/Root/Big[" + std::to_string(i) + "]"), i) << i;
            EXPECT_EQ(num("length:/Root/Big"), n + 1);
            EXPECT_EQ(num("type:/Root/Big/none"), 0);
        }
    // By position the repeated k7 is an entry of its own at index 12000, although its name always
    // leads to the first one.
    EXPECT_EQ(num("/Root/Big[" + std::to_string(n) + "]"), -1);
}

/* Page labels by style, start value and prefix. */
TEST_F(QormObjects, PageLabels)
{
    ASSERT_EQ(query_data(numbered_pdf(pages_objects())), 0) << pdc_get_errmsg(pdc);
    // The first range starts at page index 0 with roman numeral 4, so the first two pages are iv
    // and v. The third page has a prefix and no style, which leaves only "A-". The last range
    // starts with letter number 27, one past Z, which is AA.
    EXPECT_EQ(str("pages[0]/label"), "iv");
    EXPECT_EQ(str("pages[1]/label"), "v");
    EXPECT_EQ(str("pages[2]/label"), "A-");
    EXPECT_EQ(str("pages[3]/label"), "AA");

    // Each case is one label tree and the label it gives the first page. The roman cases use
    // subtractive pairs beyond the usual six: 490 is XD (500 - 10), 1999 is M and IM (1000 + 999),
    // and 1948 is M, CM, VL and III (1000 + 900 + 45 + 3). Letters repeat after 26, so 53 = 2 * 26
    // + 1 gives aaa. An unknown style, a start of 0, a prefix that is no string and a first range
    // that begins later all fall back to the plain page number.
    struct Case {
        std::string labels;   /* /PageLabels, empty for none */
        std::string want;     /* label of the first page */
    } cases[] = {
        {"", "1"},
        {"<</Nums[0<</S/D/St 7/P(p-)>>]>>", "p-7"},
        {"<</Nums[2<</S/r>>]>>", "1"},
        {"<</Nums[0<</S/R/St 4>>]>>", "IV"},
        {"<</Nums[0<</S/R/St 49>>]>>", "IL"},
        {"<</Nums[0<</S/R/St 99>>]>>", "IC"},
        {"<</Nums[0<</S/R/St 490>>]>>", "XD"},
        {"<</Nums[0<</S/R/St 1999>>]>>", "MIM"},
        {"<</Nums[0<</S/R/St 1948>>]>>", "MCMVLIII"},
        {"<</Nums[0<</S/r/St 1994>>]>>", "mxmiv"},
        {"<</Nums[0<</S/R/St 3888>>]>>", "MMMDCCCLXXXVIII"},
        {"<</Nums[0<</S/A/St 26>>]>>", "Z"},
        {"<</Nums[0<</S/a/St 53>>]>>", "aaa"},
        {"<</Nums[0<</S/X>>]>>", "1"},
        {"<</Nums[0<</S/D/St 0>>]>>", "1"},
        {"<</Nums[0<</P/name>>]>>", "1"},
        {"<</Kids[4 0 R]>>", "x3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.labels);
        // Objects 4 and 5 are in each of these files, but only the last case refers to them: its
        // Kids lead to 4, whose range takes its dictionary from 5.
        std::string cat = "<</Type/Catalog/Pages 2 0 R" +
                          (c.labels.empty() ? "" : "/PageLabels " + c.labels) + ">>";
        ASSERT_EQ(query_data(numbered_pdf({{1, cat},
                                           {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
                                           {3, "<</Type/Page/Parent 2 0 R>>"},
                                           {4, "<</Nums[0 5 0 R]>>"},
                                           {5, "<</S/D/St 3/P(x)>>"}})),
                  0);
        EXPECT_EQ(str("pages[0]/label"), c.want);
    }
}

namespace {

// Pages one to three are objects 3 to 5. The destinations take each form the tests need: an array
// in place, an array behind a reference, a dictionary with D, a name in the name tree and a name
// in the catalog's Dests dictionary. The two beads of the thread point at each other, which is how
// a valid thread is closed.
std::map<int, std::string> structure_objects()
{
    return {
        {1, "<</Type/Catalog/Pages 2 0 R/Outlines 10 0 R/Names<</Dests 20 0 R>>"
            "/Dests<</named[4 0 R/Fit]>>/AcroForm<</Fields[30 0 R 33 0 R 35 0 R]>>"
            "/Threads[40 0 R]>>"},
        {2, "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3/MediaBox[0 0 200 200]>>"},
        {3, "<</Type/Page/Parent 2 0 R>>"},
        {4, "<</Type/Page/Parent 2 0 R>>"},
        {5, "<</Type/Page/Parent 2 0 R>>"},
        {10, "<</Type/Outlines/First 11 0 R/Last 14 0 R/Count 4>>"},
        {11, "<</Title(One)/Parent 10 0 R/Next 13 0 R/First 12 0 R/Last 12 0 R"
             "/Dest[4 0 R/Fit]>>"},
        {12, "<</Title(One.A)/Parent 11 0 R/A<</S/GoTo/D(chapter1)>>>>"},
        {13, "<</Title(Two)/Parent 10 0 R/Prev 11 0 R/Next 14 0 R/A<</S/URI/URI(http://x)>>>>"},
        {14, "<</Title(Three)/Parent 10 0 R/Prev 13 0 R/Dest/named>>"},
        {20, "<</Kids[21 0 R 22 0 R]>>"},
        {21, "<</Limits[(a)(chapter1)]/Names[(a)[3 0 R/Fit](chapter1)[5 0 R/XYZ 0 0 0]]>>"},
        {22, "<</Limits[(d)(z)]/Names[(d)23 0 R(z)<</D[4 0 R/Fit]>>]>>"},
        {23, "[3 0 R/Fit]"},
        {30, "<</T(a)/FT/Tx/Ff 2/V(val)/Kids[31 0 R]>>"},
        {31, "<</T(b)/Parent 30 0 R/DA(/Helv 0 Tf)>>"},
        {33, "<</T(radio)/FT/Btn/Ff 49152/Opt[(x)(y)]/Kids[34 0 R 36 0 R]>>"},
        {34, "<</Parent 33 0 R/Subtype/Widget/Rect[0 0 1 1]>>"},
        {35, "<</T(choice)/FT/Ch/Opt[(p)(q)]/Kids[37 0 R]>>"},
        {36, "<</Parent 33 0 R/Subtype/Widget/Rect[1 1 2 2]>>"},
        {37, "<</Parent 35 0 R/Subtype/Widget/Rect[2 2 3 3]>>"},
        {40, "<</Type/Thread/F 41 0 R/I<</Title(Art)>>>>"},
        {41, "<</Type/Bead/T 40 0 R/N 42 0 R/V 42 0 R/P 4 0 R/R[0 0 1 1]>>"},
        {42, "<</Type/Bead/T 40 0 R/N 41 0 R/V 41 0 R/P 5 0 R/R[0 0 1 2]>>"},
    };
}

}  // namespace

/* Name trees: counts, lookups by key through Kids and Limits, entries by
 * index with a cursor that continues and restarts, destination pages. */
TEST_F(QormObjects, NameTrees)
{
    ASSERT_EQ(query_data(numbered_pdf(structure_objects())), 0) << pdc_get_errmsg(pdc);
    // The count adds up the leaves 21 and 22, which hold two entries each.
    EXPECT_EQ(num("length:names/Dests"), 4);
    EXPECT_EQ(num("type:names/Dests"), 6);
    // A tree the document does not have counts as empty and raises no error.
    EXPECT_EQ(num("length:names/AP"), 0);
    EXPECT_EQ(num("type:names/AP[0]"), 0);
    EXPECT_EQ(error_of(0, "names/Dests"), 4508);
    // The Limits of the first leaf run from a to chapter1, so the key is found there, and its
    // destination is object 5, the third page.
    EXPECT_EQ(num("names/Dests/chapter1/destpage"), 3);
    // This value is a dictionary, and the page comes from the array under its D entry.
    EXPECT_EQ(num("names/Dests/z/destpage"), 2);
    EXPECT_EQ(num("names/Dests/d/destpage"), 1);
    EXPECT_EQ(num("type:names/Dests/d/other"), 0);
    // The key b lies within the limits of the first leaf but is not among its names, so the search
    // has to end with "nothing" there.
    EXPECT_EQ(num("type:names/Dests/b"), 0);
    EXPECT_EQ(num("type:names/Dests/d"), 5);
    // The positions are asked in the order 0, 2, 3 and then 1: the first three can continue from
    // where the last one stopped, and the step back has to start again from the front.
    EXPECT_EQ(str("names/Dests[0].key"), "a");
    EXPECT_EQ(str("names/Dests[2].key"), "d");
    EXPECT_EQ(str("names/Dests[3].key"), "z");
    EXPECT_EQ(str("names/Dests[1].key"), "chapter1");
    EXPECT_EQ(num("names/Dests[3]/destpage"), 2);
    EXPECT_EQ(num("names/Dests[0].val/destpage"), 1);
    // The second index goes into the destination array, whose element 1 is the name XYZ.
    EXPECT_EQ(num("type:names/Dests[1][1]"), 3);
    EXPECT_EQ(num("type:names/Dests[4]"), 0);
    // After an entry only .key and .val are used in these tests; another suffix is an error and is
    // not taken for a missing key.
    EXPECT_EQ(error_of(0, "names/Dests[0].kex"), 4514);
}

/* The outline: depth first, levels, destination pages by every route,
 * forward and restarted walks, the titles. */
TEST_F(QormObjects, Bookmarks)
{
    ASSERT_EQ(query_data(numbered_pdf(structure_objects())), 0) << pdc_get_errmsg(pdc);
    EXPECT_EQ(num("length:bookmarks"), 4);
    // The child One.A comes between its parent and the parent's next sibling, so positions follow
    // the order in which a reader sees the outline fully opened.
    const char *titles[] = {"One", "One.A", "Two", "Three"};
    const int levels[] = {0, 1, 0, 0};
    // The pages come by four routes: One has an explicit array, One.A a GoTo action with the name
    // chapter1, Two a URI action, which has no page and gives -1, and Three a name from the
    // catalog's Dests dictionary.
    const int pages[] = {2, 3, -1, 2};
    // The second pass asks for position 0 after position 3, so the walk has to restart and give
    // the same answers.
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(jov_qorm_getstr(q, "bookmarks[%d]/Title", i), std::string(titles[i])) << i;
            EXPECT_EQ(jov_qorm_getnum(q, "bookmarks[%d]/level", i), levels[i]) << i;
            EXPECT_EQ(jov_qorm_getnum(q, "bookmarks[%d]/destpage", i), pages[i]) << i;
        }
    EXPECT_EQ(str("bookmarks[3]/Title"), "Three");
    EXPECT_EQ(str("bookmarks[1]/Title"), "One.A");
    EXPECT_EQ(num("type:bookmarks[4]"), 0);
    EXPECT_EQ(num("type:bookmarks[0]/nokey"), 0);
    EXPECT_EQ(num("objectid:bookmarks[2]"), 13);
}

/* Form fields: full names, widgets with and without a record, inherited
 * values, Opt of button fields only. */
TEST_F(QormObjects, Fields)
{
    ASSERT_EQ(query_data(numbered_pdf(structure_objects())), 0) << pdc_get_errmsg(pdc);
    EXPECT_EQ(num("length:fields"), 6);
    // A kid with a name of its own is joined with a dot. The kids of radio have no name and are
    // listed as the parent's name with # and a number from 0. The kid of choice has no name either
    // but gets no record, which is why seven dictionaries below the form and one more give only
    // six fields.
    const char *names[] = {"a", "a.b", "radio", "radio#0", "radio#1", "choice"};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(jov_qorm_getstr(q, "fields[%d]/fullname", i), std::string(names[i])) << i;
    // The dictionary of a.b has only T, Parent and DA; its type, flags and value come from the
    // parent a.
    EXPECT_EQ(str("fields[1]/FT"), "Tx");
    EXPECT_EQ(num("fields[1]/Ff"), 2);
    EXPECT_EQ(str("fields[1]/V"), "val");
    EXPECT_EQ(str("fields[1]/DA"), "/Helv 0 Tf");
    EXPECT_EQ(num("fields[1]/level"), 1);
    EXPECT_EQ(num("fields[3]/level"), 1);
    // Q is not set anywhere in this document, yet it can be read and gives 0, whereas an unknown
    // key does not exist.
    EXPECT_EQ(num("fields[0]/Q"), 0);
    EXPECT_EQ(num("fields[2]/Ff"), 49152);
    // The widget has no Opt entry itself and gets the one of its parent radio.
    EXPECT_EQ(str("fields[4]/Opt[1]"), "y");
    EXPECT_EQ(str("fields[2]/Opt[0]"), "x");
    // The parent choice does have an Opt array, but its field type is Ch, and for anything but
    // buttons the key is reported as absent.
    EXPECT_EQ(num("type:fields[5]/Opt"), 0);
    EXPECT_EQ(str("fields[5]/FT"), "Ch");
    EXPECT_EQ(str("fields[0]/T"), "a");
    EXPECT_EQ(num("fields[4]/Rect[2]"), 2);
    EXPECT_EQ(num("type:fields[0]/unknown"), 0);
    EXPECT_EQ(num("type:fields[6]"), 0);
    EXPECT_EQ(num("objectid:fields[3]"), 34);
}

/* Article threads and their beads. */
TEST_F(QormObjects, Articles)
{
    ASSERT_EQ(query_data(numbered_pdf(structure_objects())), 0) << pdc_get_errmsg(pdc);
    EXPECT_EQ(num("length:articles"), 1);
    // The walk starts at bead 41, follows N to 42 and ends when N leads back to 41. Coming back to
    // the first bead is the regular end and no error.
    EXPECT_EQ(num("length:articles[0]/beads"), 2);
    EXPECT_EQ(num("articles[0]/beads[0]/destpage"), 2);
    EXPECT_EQ(num("articles[0]/beads[1]/destpage"), 3);
    EXPECT_EQ(num("articles[0]/beads[1]/R[3]"), 2);
    EXPECT_EQ(str("articles[0]/I/Title"), "Art");
    EXPECT_EQ(num("type:articles[0]/other"), 0);
    EXPECT_EQ(num("type:articles[0]/beads[2]"), 0);
    EXPECT_EQ(error_of(0, "articles[0]/beads"), 4508);
}

/* Structures that lead back into themselves end in an error, never in a
 * loop; a bead without /P or /N is reported. */
TEST_F(QormObjects, CyclesEndWithAnError)
{
    std::string base = numbered_pdf(structure_objects());
    // Each case replaces one text in the finished file and gives the query that walks into the
    // changed place, with the error expected. In the second case index 3 is needed because the
    // entries 0 and 1 are in the untouched leaf. The sixth case is the exception: an unnamed
    // widget that lists itself as its kid does not stop the count. In the seventh the second bead
    // points to itself, so the walk never gets back to the first bead.
    struct Case {
        const char *from, *to, *path;
        int err;
    } cases[] = {
        {"<</Kids[21 0 R 22 0 R]>>", "<</Kids[21 0 R 20 0 R]>>", "length:names/Dests", 4302},
        {"/Limits[(d)(z)]/Names[(d)23 0 R(z)<</D[4 0 R/Fit]>>]", "/Kids[22 0 R]",
         "names/Dests[3].key", 4302},
        {"/Parent 11 0 R/A<</S/GoTo", "/Parent 11 0 R/Next 11 0 R/A<</S/GoTo", "length:bookmarks",
         4302},
        {"/Title(One.A)/Parent 11 0 R", "/Title(One.A)/Parent 12 0 R", "length:bookmarks", 4302},
        {"<</T(b)/Parent 30 0 R", "<</T(b)/Kids[30 0 R]/Parent 30 0 R", "length:fields", 4302},
        {"<</Parent 33 0 R/Subtype/Widget/Rect[0 0 1 1]>>", "<</Parent 33 0 R/Kids[34 0 R]>>",
         "length:fields", 0},
        {"/N 41 0 R/V 41 0 R/P 5 0 R", "/N 42 0 R/V 41 0 R/P 5 0 R", "length:articles", 4302},
        {"/N 41 0 R/V 41 0 R/P 5 0 R", "/V 41 0 R/P 5 0 R", "length:articles", 4366},
        {"/N 42 0 R/V 42 0 R/P 4 0 R", "/N 42 0 R/V 42 0 R", "length:articles", 4366},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        // Most replacements change the length of the text and so move what comes after it; the
        // document still has to open before the query can be checked.
        ASSERT_EQ(query_data(replaced(base, c.from, c.to)), 0) << pdc_get_errmsg(pdc);
        // The error is expected from the query and not from opening the file, so a damaged
        // structure matters only to those who ask for it.
        EXPECT_EQ(error_of(0, c.path), c.err) << pdc_get_errmsg(pdc);
        /* the context remains usable */
        EXPECT_EQ(num("length:pages"), 3);
    }
    /* page labels whose Kids lead back */
    ASSERT_EQ(query_data(numbered_pdf({{1, "<</Type/Catalog/Pages 2 0 R/PageLabels 4 0 R>>"},
                                       {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
                                       {3, "<</Type/Page/Parent 2 0 R>>"},
                                       {4, "<</Kids[5 0 R]>>"},
                                       {5, "<</Kids[4 0 R]>>"}})),
              0);
    // The Kids of objects 4 and 5 name each other, so no Nums array is ever found.
    EXPECT_EQ(error_of(1, "pages[0]/label"), 4302);
}

namespace {

// Compresses to the zlib format that FlateDecode reads. The variable n goes in as the size of the
// buffer, an upper bound for any input of this length, and comes back as the number of bytes
// written, to which the string is then cut.
std::string deflated(const std::string &data)
{
    uLongf n = compressBound((uLong) data.size());
    std::string out(n, '\0');
    compress((Bytef *) out.data(), &n, (const Bytef *) data.data(), (uLong) data.size());
    out.resize(n);
    return out;
}

// Both pages share resource dictionary 5, so what a page uses can only be learned from its
// contents. Font F2 is never selected, F1 is selected only inside the form X1, and the property
// list Missing is named without being defined. Image 11 gives its filter by the short name Fl.
std::map<int, std::string> resource_objects()
{
    return {
        {1, "<</Type/Catalog/Pages 2 0 R>>"},
        {2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2/MediaBox[0 0 100 100]>>"},
        {3, "<</Type/Page/Parent 2 0 R/Resources 5 0 R/Contents 6 0 R>>"},
        {4, "<</Type/Page/Parent 2 0 R/Resources 5 0 R/Contents 7 0 R>>"},
        {5, "<</Font<</F1 8 0 R/F2 14 0 R>>/XObject<</X1 9 0 R/Im1 10 0 R/Im2 11 0 R>>"
            "/ColorSpace<</CS0[/Separation/Spot/DeviceCMYK 12 0 R]/CS1[/ICCBased 13 0 R]"
            "/CS2[/Indexed/DeviceRGB 1<0000FFFFFF00>]>>/ExtGState<</G1<</CA 0.5>>>>"
            "/Properties<<>>>>"},
        {6, stream_obj("/X1 Do /CS0 cs 1 scn 0 0 1 1 re f /Im1 Do /G1 gs /OC /Missing BDC EMC")},
        {7, stream_obj("/X1 Do /CS1 cs 0 0 0 sc 0 0 1 1 re f /CS2 CS 0 SC /Im2 Do 0 g")},
        {8, "<</Type/Font/Subtype/Type1/BaseFont/ABCDEF+Helvetica>>"},
        {9, stream_obj("BT /F1 12 Tf (x) Tj ET",
                       "/Type/XObject/Subtype/Form/BBox[0 0 10 10]/Resources<</Font<</F1 8 0 R>>>>")},
        {10, stream_obj("\xAA", "/Type/XObject/Subtype/Image/Width 8/Height 1/ImageMask true")},
        {11, stream_obj(deflated("\x10\x20\x30"),
                        "/Type/XObject/Subtype/Image/Width 1/Height 1/BitsPerComponent 8"
                        "/ColorSpace/DeviceRGB/Filter/Fl")},
        {12, "<</FunctionType 2/Domain[0 1]/C0[0 0 0 0]/C1[1 0 0 0]/N 1>>"},
        {13, stream_obj("abcd", "/N 3")},
        {14, "<</Type/Font/Subtype/TrueType/BaseFont/Unused>>"},
    };
}

/* the ids of the page's colour spaces by name */
std::map<std::string, int> colorspaces(QormTest &t, jov_qorm *q, int page)
{
    // Maps each name to its position in the list of this page. That position is valid only below
    // pages[n]/colorspaces, while alternateid, baseid and colorspaceid are positions in the
    // colorspaces list of the document.
    std::map<std::string, int> m;
    int n = (int) jov_qorm_getnum(q, "length:pages[%d]/colorspaces", page);
    for (int i = 0; i < n; i++) {
        std::string name = jov_qorm_getstr(q, "pages[%d]/colorspaces[%d]/name", page, i);
        m[name] = i;
    }
    (void) t;
    return m;
}

}  // namespace

/* Resources that pages really use, through forms, with colour spaces and
 * their alternates and bases, images, fonts and graphics states. */
TEST_F(QormObjects, PageResources)
{
    ASSERT_EQ(query_data(numbered_pdf(resource_objects())), 0) << pdc_get_errmsg(pdc);
    /* images[0] scans pages only until the first image is found */
    EXPECT_EQ(num("images[0]/bpc"), 1);
    // This has to be checked before anything asks for the number of images, since the count below
    // needs all pages and marks the second one as done.
    EXPECT_FALSE(q->rctx->pages[1].done);
    EXPECT_EQ(str("images[0]/ImageMask"), "true");
    int gray = (int) num("images[0]/colorspaceid");
    EXPECT_EQ(jov_qorm_getstr(q, "colorspaces[%d]/name", gray), std::string("DeviceGray"));
    EXPECT_EQ(num("length:images"), 2);
    EXPECT_TRUE(q->rctx->pages[1].done);
    // The short name Fl from the file is reported as the full filter name. The mask has no filter,
    // so its filterinfo does not exist.
    EXPECT_EQ(str("images[1]/filterinfo/name"), "FlateDecode");
    EXPECT_EQ(str("images[1]/filterinfo/supported"), "true");
    EXPECT_EQ(num("type:images[1]/filterinfo"), 6);
    EXPECT_EQ(num("type:images[0]/filterinfo"), 0);
    EXPECT_EQ(num("images[1]/Width"), 1);
    EXPECT_EQ(num("images[1]/BitsPerComponent"), 8);
    EXPECT_EQ(num("images[1]/bpc"), 8);
    EXPECT_EQ(str("images[1]/ColorSpace"), "DeviceRGB");
    EXPECT_EQ(num("objectid:images[1]/Width"), 11);
    EXPECT_EQ(stream("images[1]"), "\x10\x20\x30");

    /* fonts through the form, on both pages; the unused one not at all */
    EXPECT_EQ(num("length:pages[0]/templates"), 1);
    // Neither page selects a font in its own contents; the one counted here comes from the form
    // X1. Both pages draw that form, and the document still lists the font once.
    EXPECT_EQ(num("length:pages[0]/fonts"), 1);
    EXPECT_EQ(num("length:pages[1]/fonts"), 1);
    EXPECT_EQ(num("length:fonts"), 1);
    // The name leaves out the subset prefix, while fullname and BaseFont keep it.
    EXPECT_EQ(str("fonts[0]/name"), "Helvetica");
    EXPECT_EQ(str("fonts[0]/fullname"), "ABCDEF+Helvetica");
    EXPECT_EQ(str("fonts[0]/type"), "Type 1");
    EXPECT_EQ(str("fonts[0]/embedded"), "false");
    EXPECT_EQ(str("pages[1]/fonts[0]/BaseFont"), "ABCDEF+Helvetica");
    EXPECT_EQ(num("length:pages[0]/extgstates"), 1);
    EXPECT_EQ(num("pages[0]/extgstates[0]/CA"), 0.5);
    // The contents refer to a property list that the resources do not define, and such a name adds
    // no entry.
    EXPECT_EQ(num("length:pages[0]/properties"), 0);

    /* Separation with its alternate, used only as alternate on page 0 */
    auto cs0 = colorspaces(*this, q, 0);
    // Checked first because the lookup with [] below would quietly insert a missing name with
    // position 0, and the queries after it would then look at the wrong colour space.
    ASSERT_TRUE(cs0.count("Separation") && cs0.count("DeviceCMYK") && cs0.count("DeviceGray"));
    int sep = cs0["Separation"], cmyk = cs0["DeviceCMYK"];
    // The contents never select DeviceCMYK; it is listed only because the Separation space falls
    // back on it.
    EXPECT_EQ(jov_qorm_getstr(q, "pages[0]/colorspaces[%d]/alternateonly", cmyk), std::string("true"));
    EXPECT_EQ(jov_qorm_getstr(q, "pages[0]/colorspaces[%d]/colorantname", sep), std::string("Spot"));
    EXPECT_EQ(jov_qorm_getnum(q, "pages[0]/colorspaces[%d]/components", sep), 1);
    EXPECT_EQ(jov_qorm_getnum(q, "type:pages[0]/colorspaces[%d]/baseid", sep), 0);
    double altid = jov_qorm_getnum(q, "pages[0]/colorspaces[%d]/alternateid", sep);
    // The number is looked up in the list of the whole document, not in that of the page.
    EXPECT_EQ(jov_qorm_getstr(q, "colorspaces[%d]/name", (int) altid), std::string("DeviceCMYK"));
    EXPECT_EQ(jov_qorm_getnum(q, "type:pages[0]/colorspaces[%d]", cmyk), 6);
    EXPECT_EQ(jov_qorm_getnum(q, "pages[0]/colorspaces[%d]/components", cmyk), 4);

    /* ICCBased, Indexed with its base, the image's RGB and the gray of g */
    auto cs1 = colorspaces(*this, q, 1);
    ASSERT_TRUE(cs1.count("ICCBased") && cs1.count("Indexed") && cs1.count("DeviceRGB") &&
                cs1.count("DeviceGray"));
    int icc = cs1["ICCBased"], idx = cs1["Indexed"];
    EXPECT_EQ(jov_qorm_getnum(q, "pages[1]/colorspaces[%d]/components", icc), 3);
    // Element 1 of the colour space array is the profile, reached through its reference as a
    // stream.
    EXPECT_EQ(jov_qorm_getnum(q, "type:pages[1]/colorspaces[%d]/csarray[1]", icc), 7);
    int len = 0;
    const char *prof = jov_qorm_getstream(q, &len, "", "pages[1]/colorspaces[%d]/csarray[1]", icc);
    EXPECT_EQ(std::string(prof, (size_t) len), "abcd");
    double base = jov_qorm_getnum(q, "pages[1]/colorspaces[%d]/baseid", idx);
    EXPECT_EQ(jov_qorm_getstr(q, "colorspaces[%d]/name", (int) base), std::string("DeviceRGB"));
    EXPECT_EQ(jov_qorm_getnum(q, "type:pages[1]/colorspaces[%d]/alternateid", idx), 0);
    // The second page uses DeviceRGB directly through its image and as the base of the Indexed
    // space, so it does not count as a mere alternate.
    EXPECT_EQ(jov_qorm_getstr(q, "pages[1]/colorspaces[%d]/alternateonly", cs1["DeviceRGB"]),
              std::string("false"));
    // For a page that does not exist, type and length answer 0 and raise no error.
    EXPECT_EQ(num("type:pages[5]/fonts[0]"), 0);
    EXPECT_EQ(num("length:pages[5]/fonts"), 0);
    EXPECT_EQ(error_of(0, "pages[0]/fonts"), 4508);
    // A computed value such as name is not stored in an object of the file, so it has no object
    // number to report.
    EXPECT_EQ(error_of(0, "objectid:fonts[0]/name"), 4526);
}

namespace {

/* a document for the modes: info, a language, a metadata stream */
std::string modes_pdf()
{
    // Holds one object of each kind that the modes treat differently: a string in the catalog, a
    // string in the document info, a metadata stream and page contents.
    return numbered_pdf({{1, "<</Type/Catalog/Pages 2 0 R/Lang(en)/Metadata 4 0 R"
                             "/MarkInfo<</Marked true>>>>"},
                         {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
                         {3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Contents 6 0 R>>"},
                         {4, stream_obj("<x:xmpmeta/>", "/Type/Metadata/Subtype/XML")},
                         {5, "<</Title(The title)>>"},
                         {6, stream_obj("q Q")}},
                        "/Info 5 0 R");
}

}  // namespace

/* The three modes: what opens each, and what each refuses. */
TEST_F(QormObjects, Modes)
{
    if (!jovtest::have_tool("qpdf"))
        GTEST_SKIP() << "qpdf missing";
    std::string plain = save("plain.pdf", modes_pdf());
    // Both files have the user password "user" and the owner password "master"; they differ only
    // in that the first forbids extraction.
    std::string nocopy = path("nocopy.pdf"), copy = path("copy.pdf");
    ASSERT_LE(jovtest::run("qpdf --encrypt user master 256 --extract=n -- '" + plain + "' '" + nocopy + "'")
                  .status, 3);
    ASSERT_LE(jovtest::run("qpdf --encrypt user master 256 -- '" + plain + "' '" + copy + "'").status, 3);

    /* open: the mode follows the access level; refusals */
    struct Open {
        std::string file;
        const char *pw;
        // The mode asked for: 0 is minimum, 1 restricted and 2 full access.
        int reqmode;
        // The error number expected from opening, 0 when the file opens.
        int err;
        // The mode reached; -1 marks a refused file, for which it is not looked at.
        int mode;
    } opens[] = {
        {plain, nullptr, 2, 0, 2},
        {copy, "master", 2, 0, 2},
        {copy, "user", 1, 0, 1},
        {copy, "user", 2, 4534, -1},
        {copy, "wrong", 0, 0, 0},
        {copy, "wrong", 1, 4536, -1},
        {copy, nullptr, 2, 4536, -1},
    };
    for (const Open &o : opens) {
        SCOPED_TRACE(o.file + " " + (o.pw ? o.pw : "-") + " " + std::to_string(o.reqmode));
        EXPECT_EQ(query_file(o.file, o.pw, o.reqmode), o.err) << pdc_get_errmsg(pdc);
        if (o.err != 0)
            continue;
        EXPECT_EQ(num("qormmode"), o.mode);
    }
    // The same password and mode were refused with 4534 above; the last argument makes the
    // difference, and the document then reports it as shrug.
    EXPECT_EQ(query_file(copy, "user", 2, true), 0);
    EXPECT_EQ(num("qormmode"), 2);
    EXPECT_EQ(str("shrug"), "true");

    /* minimum: the simple pseudo objects but four */
    ASSERT_EQ(query_file(nocopy, "wrong", 0), 0);
    EXPECT_EQ(str("qormmodename"), "minimum");
    EXPECT_GT(num("filesize"), 0);
    EXPECT_EQ(str("encrypt/nocopy"), "true");
    EXPECT_EQ(str("encrypt/description"), "256-bit AES (Acrobat 9)");
    // The last path of the list matters, because the message checked afterwards is the one it left
    // behind. That message names the object without the "length:" prefix.
    for (const char *p : {"tagged", "pages", "pdfa", "/Root", "length:pages"}) {
        EXPECT_EQ(error_of(0, p), 4520) << p;
    }
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Can't retrieve object 'pages' in minimum mode");

    /* restricted through the API: strings and streams by permission */
    auto restricted = [&](const std::string &file, bool copying) {
        SCOPED_TRACE(file);
        ASSERT_EQ(query_file(file, "user", 1), 0);
        EXPECT_EQ(str("qormmodename"), "restricted");
        // A string from the catalog is refused in both files, so the permission to copy makes no
        // difference to it.
        EXPECT_EQ(error_of(3, "/Root/Lang"), 4522);
        EXPECT_STREQ(pdc_get_errmsg(pdc), "Can't retrieve string object '/Root/Lang' in restricted mode");
        EXPECT_EQ(str("/Root/Lang"), "en");     /* the library's own queries */
        // Names are not string objects, so they can be read, and the pseudo objects below can be
        // read as well.
        EXPECT_EQ(str("/Root/Metadata/Subtype", 1), "XML");
        EXPECT_EQ(str("filename", 1), file);
        EXPECT_EQ(str("pages[0]/label", 1), "1");
        EXPECT_EQ(str("tagged", 1), "true");
        // Kept for the branches below, as the metadata stream depends on the permission to extract
        // while the page contents on the next line can be read in both files.
        int e = error_of(4, "/Root/Metadata");
        EXPECT_EQ(error_of(4, "pages[0]/contents"), 0);
        if (copying) {
            EXPECT_EQ(str("/Info/Title", 1), "The title");
            EXPECT_EQ(e, 0);
        } else {
            EXPECT_EQ(error_of(3, "/Info/Title"), 4522);
            EXPECT_EQ(e, 4524);
        }
    };
    restricted(copy, true);
    restricted(nocopy, false);
}

/* The font reader's route: a font dictionary addressed by its qormid. */
TEST_F(QormObjects, DirectObjectsByQormid)
{
    ASSERT_EQ(query_data(numbered_pdf({{1, "<</Type/Catalog/Pages 2 0 R>>"},
                                       {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
                                       {3, "<</Type/Page/Parent 2 0 R/Contents 4 0 R"
                                           "/Resources<</Font<</F1<</Type/Font/Subtype/Type0"
                                           "/BaseFont/Direct/Encoding/Identity-V"
                                           "/DescendantFonts[<</Subtype/CIDFontType2"
                                           "/FontDescriptor<</FontFile2 5 0 R>>>>]>>>>>>>>"},
                                       {4, stream_obj("BT /F1 1 Tf <0001> Tj ET")},
                                       {5, stream_obj("font")}})),
              0);
    // The font dictionary is written inside the page's resources and has no object number of its
    // own, so only a qormid can address it.
    EXPECT_EQ(str("fonts[0]/name"), "Direct");
    EXPECT_EQ(str("fonts[0]/type"), "TrueType (CID)");
    EXPECT_EQ(str("fonts[0]/embedded"), "true");
    EXPECT_EQ(str("fonts[0]/vertical"), "true");
    int id = (int) num("qormid:pages[0]/fonts[0]");
    // The ids of direct objects begin behind the object numbers of the file, so the two can share
    // the objects[] list without a clash.
    EXPECT_GE(id, jov_src_get_props(j)->objcount);
    EXPECT_EQ(jov_qorm_getstr(q, "objects[%d]/DescendantFonts[0]/Subtype", id),
              std::string("CIDFontType2"));
}

/* The font reader on dictionaries of every kind: the type through the
 * descendant and the embedded program, names generated and replaced,
 * Type 3 and descriptor widths, subset prefixes, standard fonts and the
 * CMap of a predefined encoding. */
TEST_F(QormObjects, FontRecords)
{
    // Left open on purpose: each use adds the rest of the name and the closing brackets.
    const std::string type1 = "<</Type/Font/Subtype/Type1/BaseFont/";
    // The page uses none of these fonts. They are numbered objects so that the reader can be
    // called on each one directly.
    ASSERT_EQ(query_data(numbered_pdf({
                  {1, "<</Type/Catalog/Pages 2 0 R>>"},
                  {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
                  {3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>"},
                  {4, "<</Type/Font/Subtype/Type0/BaseFont/KozMin/Encoding/Identity-H"
                      "/DescendantFonts[5 0 R]>>"},
                  {5, "<</Subtype/CIDFontType0/FontDescriptor 6 0 R"
                      "/CIDSystemInfo<</Registry(Adobe)/Ordering(Japan1)/Supplement 4>>>>"},
                  {6, "<</FontName/KozMin/Flags 4/FontFile3 7 0 R/Ascent 880/Descent -120>>"},
                  {7, stream_obj("otf", "/Subtype/OpenType")},
                  {8, type1 + "Minion/FontDescriptor 9 0 R>>"},
                  {9, "<</FontName/Minion/Flags 34/FontFile3 10 0 R/MissingWidth 500"
                      "/CapHeight 650.7/ItalicAngle -12.5>>"},
                  {10, stream_obj("cff", "/Subtype/Type1C")},
                  {11, "<</Type/Font/Subtype/Type1/FontDescriptor 12 0 R>>"},
                  {12, "<</FontName/FromDescriptor>>"},
                  {13, "<</Type/Font/Subtype/Type3/FontMatrix[0.001 0 0 0.001 0 0]"
                       "/FontBBox[0 -200 1000 800]/FontDescriptor<</MissingWidth 500>>>>"},
                  {14, type1 + "ABCDEF+Garamond/FontDescriptor<</MissingWidth 0.4>>>>"},
                  {15, type1 + "ABcDEF+Garamond>>"},
                  {16, "<</Type/Font/Subtype/TrueType/BaseFont/Arial,Bold>>"},
                  {17, "<</Type/Font/Subtype/Type0/BaseFont/MS-Mincho/Encoding/90ms-RKSJ-V"
                       "/DescendantFonts[<</Subtype/CIDFontType2>>]>>"},
                  {18, "<</Type/Font/Subtype/Type1>>"},
              })),
              0);
    struct expected {
        // The object number of the font dictionary, passed to the reader both as its id and as its
        // object number.
        long obj;
        int type;
        const char *name;       /* without a subset prefix */
        const char *fullname;
        bool embedded, standard, symbolic, generated;
        int defwidth;           /* -1: the record's initial default */
    };
    // Object 4 gets its type from the descendant and the OpenType program of the descriptor, and
    // 11 takes its name from the descriptor because BaseFont is missing. The width of 0.4 in
    // object 14 leaves the default as it was. The prefix in 15 contains a small letter, so it is
    // no subset prefix and remains part of the name.
    const expected cases[] = {
        {4, fnt_OpenTypeC, "KozMin", "KozMin", true, false, true, false, -1},
        {8, fnt_Type1C, "Minion", "Minion", true, false, false, false, 500},
        {11, fnt_Type1, "FromDescriptor", "FromDescriptor", false, false, false, false, -1},
        {13, fnt_Type3, nullptr, nullptr, true, false, false, true, 500},
        {14, fnt_Type1, "Garamond", "ABCDEF+Garamond", false, false, false, false, -1},
        {15, fnt_Type1, "ABcDEF+Garamond", "ABcDEF+Garamond", false, false, false, false, -1},
        {16, fnt_TrueType, "Arial,Bold", "Arial,Bold", false, true, false, false, -1},
        {17, fnt_CIDFontType2, "MS-Mincho", "MS-Mincho", false, false, false, false, -1},
    };
    // One context serves all fonts of this test, because the numbering of generated names carries
    // on from one font to the next.
    fnt_pdffont ctx;
    fnt_init_pdffont(pdc, &ctx);
    ctx.mode = FNT_PDFFONT_QORM;
    // Filled by the Type 3 font, the only one in the table without a name, and compared after the
    // loop with the next generated name.
    std::string generated;
    for (const expected &c : cases) {
        SCOPED_TRACE(c.obj);
        fnt_font ft;
        fnt_init_font(pdc, &ft);
        int e = raised([&] { fnt_parse_pdffont(&ctx, q, (int) c.obj, c.obj, &ft, pdc_true); });
        ASSERT_EQ(e, 0) << pdc_get_errmsg(pdc);
        EXPECT_EQ(ft.type, c.type);
        if (c.name != nullptr) {
            EXPECT_STREQ(fnt_get_fontname(&ft, pdc_false), c.name);
            EXPECT_STREQ(fnt_get_fontname(&ft, pdc_true), c.fullname);
        } else {
            generated = fnt_get_fontname(&ft, pdc_true);
            EXPECT_EQ(generated.compare(0, 5, "font_"), 0) << generated;
        }
        EXPECT_EQ(ft.isembedded != 0, c.embedded);
        EXPECT_EQ(ft.isstdfont != 0, c.standard);
        EXPECT_EQ(ft.issymbfont != 0, c.symbolic);
        EXPECT_EQ(ft.isgenerated != 0, c.generated);
        // A newly initialised record supplies the initial default width, so the test does not
        // repeat that number.
        fnt_font fresh;
        fnt_init_font(pdc, &fresh);
        EXPECT_EQ(ft.defWidth, c.defwidth < 0 ? fresh.defWidth : c.defwidth);
        fnt_cleanup_font(&fresh);
        if (c.obj == 4) {
            EXPECT_EQ(ft.ascender, 880);
            EXPECT_EQ(ft.descender, -120);
            EXPECT_EQ(ft.cmap, -1);          /* Identity needs no CMap */
        }
        if (c.obj == 8) {
            // The value 650.7 loses its fraction and is not rounded up to 651.
            EXPECT_EQ(ft.capHeight, 650);
            EXPECT_DOUBLE_EQ(ft.italicAngle, -12.5);
            EXPECT_EQ((pdc_uint32) ft.flags, 34u);
        }
        if (c.obj == 11) {
            EXPECT_NE((pdc_uint32) ft.flags & 32u, 0u);   /* no /Flags: non-symbolic */
        }
        if (c.obj == 13) {
            // The scale is relative to the usual 1000 units per em: a matrix value of 0.001 times
            // 1000 gives 1.0.
            EXPECT_DOUBLE_EQ(ft.xscale, 1.0);
            EXPECT_DOUBLE_EQ(ft.bbox[1], -200);
        }
        if (c.obj == 17) {
            // Unlike the Identity encodings, 90ms-RKSJ-V has to load a CMap, and the font counts
            // as vertical.
            EXPECT_GE(ft.cmap, 0);
            EXPECT_NE(ft.vertical, 0);
        }
        fnt_cleanup_font(&ft);
    }
    /* the next font without names takes the next number */
    fnt_font ft;
    fnt_init_font(pdc, &ft);
    ASSERT_EQ(raised([&] { fnt_parse_pdffont(&ctx, q, 18, 18, &ft, pdc_true); }), 0);
    // Cuts off the five characters of "font_" and compares the numbers. The fonts read in between
    // had names and must not have used one up, so the difference is exactly 1.
    EXPECT_EQ(std::stoi(std::string(fnt_get_fontname(&ft, pdc_true)).substr(5)),
              std::stoi(generated.substr(5)) + 1);
    fnt_cleanup_font(&ft);
    fnt_cleanup_pdffont(&ctx, 4);
}

/* Page content that inflates through four Flate layers to 10 GiB of
 * spaces: the queries end soon with what was read before the bound (the
 * decompression error becomes a warning, as for damaged content), and the
 * page is read once per document however often it is asked about. */
TEST_F(QormObjects, AFlateBombInPageContentEndsSoon)
{
    // One layer holds 1 MiB of spaces 10240 times, which is 10 GiB. Three more rounds of
    // compression bring the layers to the four that the Filter array names, and the result stays
    // below 2000 bytes.
    std::string data = repeated_deflate(std::string(1 << 20, ' '), 10 << 10);
    for (int layer = 1; layer < 4; layer++)
        data = deflated(data);
    EXPECT_LT(data.size(), 2000u);
    std::string pdf = numbered_pdf({
        {1, "<</Type/Catalog/Pages 2 0 R>>"},
        {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
        {3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Contents 4 0 R"
            "/Resources<</Font<</F1 5 0 R>>>>>>"},
        {4, stream_obj(data, "/Filter[/FlateDecode/FlateDecode/FlateDecode/FlateDecode]")},
        {5, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>"},
    });
    ASSERT_EQ(query_data(pdf), 0) << pdc_get_errmsg(pdc);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(num("length:pages[0]/fonts"), 0);
    // Read directly after the query: the call itself succeeded, yet the error of the decoder can
    // still be seen here. The font count is 0 because spaces select no font.
    EXPECT_EQ(pdc_get_errnum(pdc), 4204) << pdc_get_errmsg(pdc);
    EXPECT_NE(std::string(pdc_get_errmsg(pdc)).find("FlateDecode: decoded data exceed"),
              std::string::npos);
    EXPECT_EQ(num("pages[0]/isempty"), 1);
    // These two fields are what the later questions are answered from, so a page cut off at the
    // bound must still be marked as done.
    EXPECT_TRUE(q->rctx->pages[0].done);
    EXPECT_EQ(q->rctx->pages[0].isempty, 1);
    const auto first = std::chrono::steady_clock::now() - start;
    /* asked again: answered from what the document keeps */
    for (int round = 0; round < 20; round++) {
        EXPECT_EQ(num("length:pages[0]/fonts"), 0);
        EXPECT_EQ(num("pages[0]/isempty"), 1);
    }
    const auto again = std::chrono::steady_clock::now() - start - first;
    EXPECT_LT(first, std::chrono::seconds(10));
    // The 40 later queries together must take less time than the first reading, which could not be
    // if each of them decoded the contents again.
    EXPECT_LT(again, first);
}
