/* Object-query paths: the format engine, prefixes, raw paths, the index
 * syntax, results by request kind, stream results, qormids and every
 * error of the path grammar. */
#include <cstring>

#include "qorm_testkit.h"

using namespace jovtest;

namespace {

// Builds one small PDF in memory and checks what query paths return on it: numbers, strings,
// stream data, object ids and error numbers. The fixture opens that document again for each test,
// so the expected counts, types and ids all derive from the object list in values_pdf. Two of the
// tests run tables of cases in a loop, where a new case is one more row; the others state their
// checks one by one. A change to the document's keys or object order therefore has to be carried
// into the expected values below it.
std::string stream_obj(const std::string &data, const std::string &dict = "")
{
    // /Length comes from the data's real size, so data with NUL bytes stays intact. The extra dict
    // text follows the number directly and so has to start with a delimiter, as
    // "/Filter/FooDecode" does.
    return "<</Length " + std::to_string(data.size()) + dict + ">>\nstream\n" + data +
           "\nendstream";
}

/* a document with values of every kind */
std::string values_pdf()
{
    // Objects are numbered by their place in this list, starting at 1: the catalog is 1, S1 is 5
    // and the info dictionary is 8. Inserting an entry shifts every later number, and with it the
    // references written as "5 0 R" and the ids the tests expect.
    return build_pdf({"<</Type/Catalog/Pages 2 0 R/Lang(en)/Flag true/Off false"
                      "/Arr[1 2.5 (s) /N null]/Dict<</A 1/B 2>>/S1 5 0 R/S2 6 0 R/S3 7 0 R"
                      "/Deep<</In<</Most 42>>>>>>",
                      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]/Contents 4 0 R>>",
                      stream_obj("0 0 m 10 10 l S"),
                      stream_obj("hello"),
                      stream_obj(std::string("\xFE\xFF\0A\0B", 6)),
                      stream_obj("xyz", "/Filter/FooDecode"),
                      "<</Producer(Test producer)/Title(T)>>"},
                     "/Info 8 0 R");
}

class QormPaths : public QormTest {
protected:
    void SetUp() override
    {
        QormTest::SetUp();
        // A fatal failure in SetUp makes the test framework skip the test body, so no path is
        // evaluated against a document that did not open.
        ASSERT_EQ(query_data(values_pdf()), 0) << pdc_get_errmsg(pdc);
    }
};

}  // namespace

/* Every error of the path grammar, with its message. */
TEST_F(QormPaths, ErrorsOfThePathGrammar)
{
    // The slash and 9999 letters make exactly 10000 characters, the shortest length that is
    // refused; PathFormat shows that 9999 still pass.
    const std::string longpath = "/" + std::string(9999, 'a');
    // The request is 0 for a number, 1 for a string and 2 for a stream, as the expected messages
    // show. A null msg means that only the error number is compared. /Root/Arr[4] is the null
    // element: it counts towards the array's length of 5, yet reading it reports a missing object.
    struct Case {
        int request;
        std::string path;
        int err;
        const char *msg;
    } cases[] = {
        {0, "", 4500, "Empty path"},
        {0, "length:", 4502, "Empty path after prefix 'length:'"},
        {0, "type:", 4502, "Empty path after prefix 'type:'"},
        {0, "pages[x]", 4504, "Illegal index syntax in path 'pages[x]'"},
        {0, "pages[1x]", 4504, "Illegal index syntax in path 'pages[1x]'"},
        {0, "pages[+]", 4504, nullptr},
        {0, "/Root/Missing", 4506, "Object '/Root/Missing' does not exist"},
        {0, "/Root/Arr[4]", 4506, nullptr},
        {0, "bookmarks[0]", 4506, nullptr},
        {0, "pages", 4508, "Array object 'pages' requires index"},
        {0, "pagesx", 4508, "Array object 'pages' requires index"},
        {0, "encrypt", 4508, nullptr},
        {0, "/Root/Pages", 4512, "Illegal attempt to get dict object '/Root/Pages' as a number"},
        {0, "/Root/Lang", 4512, "Illegal attempt to get string object '/Root/Lang' as a number"},
        {1, "/Root/Pages/Count", 4512,
         "Illegal attempt to get number object '/Root/Pages/Count' as a string"},
        {1, "/Root/S1", 4512, "Illegal attempt to get stream object '/Root/S1' as a string"},
        {1, "length:pages", 4512,
         "Illegal attempt to get number object 'length:pages' as a string"},
        {2, "/Root/Pages", 4512, "Illegal attempt to get dict object '/Root/Pages' as a stream"},
        {0, "pages[0][0].kez", 4514, "Illegal index suffix in path 'pages[0][0].kez'"},
        {2, "type:/Root", 4516, "Illegal attempt to get path 'type:/Root' as a stream"},
        {2, "length:/Root", 4516, nullptr},
        {0, "objectid:pages", 4526, "Illegal prefix 'objectid:' for pseudo object 'pages'"},
        {0, "qormid:filesize", 4526, "Illegal prefix 'qormid:' for pseudo object 'filesize'"},
        {0, "qormid:/Root/Pages/Count", 4528,
         "Can't get qormid for non-composite object '/Root/Pages/Count'"},
        {0, longpath, 4530, "Path length exceeds 10000"},
        {0, std::string(20000000, 'x'), 4530, nullptr},
        {0, "pages[-1]", 4532, "Illegal index -1 in path 'pages[-1]' (must be >= 0)"},
        {0, "objects[-30]/Type", 4532, "Illegal index -30 in path 'objects[-30]/Type' (must be >= 0)"},
    };
    for (const Case &c : cases) {
        // The cut to 40 characters keeps the path of 20 million characters out of the failure
        // output.
        SCOPED_TRACE(c.path.substr(0, 40));
        EXPECT_EQ(error_of(c.request, c.path), c.err) << pdc_get_errmsg(pdc);
        if (c.msg != nullptr) {
            EXPECT_STREQ(pdc_get_errmsg(pdc), c.msg);
        }
    }
    /* the context stays usable after every error */
    EXPECT_EQ(num("/Root/Pages/Count"), 1);
}

/* The path format engine: %d, %s, %% and other characters after %, a
 * trailing %, byte-order marks, the length limit. */
TEST_F(QormPaths, PathFormat)
{
    // Turns each outcome into one string, either the formatted path or "error" and its number, so
    // a single comparison covers success and failure.
    auto fmt = [&](const char *f, auto... args) {
        std::string s;
        int e = raised([&] {
            va_list ap;
            // qorm_format_path takes a va_list, which only a function with C variable arguments
            // can create, hence the inner variadic lambda.
            auto call = [&](const char *ff, ...) {
                va_start(ap, ff);
                s = qorm_format_path(pdc, ff, ap);
                va_end(ap);
            };
            call(f, args...);
        });
        return e != 0 ? "error " + std::to_string(e) : s;
    };
    EXPECT_EQ(fmt("pages[%d]/width", 12), "pages[12]/width");
    EXPECT_EQ(fmt("a%db", -7), "a-7b");
    EXPECT_EQ(fmt("100%%"), "100%");
    EXPECT_EQ(fmt("a%xb"), "axb");
    EXPECT_EQ(fmt("end%"), "end%");
    // A null argument for %s expands to nothing, just like the empty string on the next line.
    EXPECT_EQ(fmt("/Root%s/Count", (const char *) nullptr), "/Root/Count");
    EXPECT_EQ(fmt("/Root%s/Count", ""), "/Root/Count");
    // A UTF-8 mark is dropped at the start of the format and also at the start of a %s argument,
    // so none ends up inside the path.
    EXPECT_EQ(fmt("\xEF\xBB\xBF/Root/%s", "\xEF\xBB\xBFPages"), "/Root/Pages");
    EXPECT_EQ(fmt("x%s", "\xEF\xBB\xBF"), "x");
    EXPECT_EQ(fmt(""), "error 4500");
    // Emptiness is judged after expansion: the format has two characters, but its result has none.
    EXPECT_EQ(fmt("%s", ""), "error 4500");
    std::string p9999(9999, 'a'), p10000(10000, 'a');
    EXPECT_EQ(fmt("%s", p9999.c_str()).size(), 9999u);
    EXPECT_EQ(fmt("%s", p10000.c_str()), "error 4530");
    // The limit applies to the expanded text: 9999 letters plus the digit 1 give 10000 characters.
    EXPECT_EQ(fmt("%s%d", p9999.c_str(), 1), "error 4530");

    /* a path of 9999 characters is evaluated (and finds nothing) */
    EXPECT_EQ(num("type:/" + std::string(9993, 'a')), 0);
    EXPECT_EQ(jov_qorm_getnum(q, "/Root/%s/Count", "Pages"), 1);
    EXPECT_EQ(jov_qorm_getnum(q, "/Root/Arr[%d]", 1), 2.5);
}

/* Prefixes over raw paths from the trailer. */
TEST_F(QormPaths, Prefixes)
{
    // For a stream, length: counts the entries of its dictionary and not its bytes, so S1 gives 1
    // for /Length alone. objectid: on a direct value gives the indirect object that contains it,
    // so /Root/Pages/Count gives 2. S3 has type 8 instead of 7 because of its FooDecode filter.
    struct Case {
        std::string path;
        double want;
    } cases[] = {
        {"length:/Root/Pages/Kids", 1},
        {"length:/Root", 11},
        {"length:/Root/Pages/Count", 0},
        {"length:/Root/Arr", 5},
        {"length:/Root/Dict", 2},
        {"length:/Root/S1", 1},
        {"length:/Root/Missing", 0},
        {"length:pages", 1},
        {"length:encrypt", 0},
        {"length:filesize", (double) jov_src_get_props(j)->filesize},
        {"length:/Root/Flag", 0},
        {"type:/Root/Missing", 0},
        {"type:/Root/Flag", 1},
        {"type:/Root/Pages/Count", 2},
        {"type:/Root/Arr[1]", 2},
        {"type:/Root/Arr[3]", 3},
        {"type:/Root/Lang", 4},
        {"type:/Root/Arr", 5},
        {"type:/Root/Dict", 6},
        {"type:/Root/S1", 7},
        {"type:/Root/S3", 8},
        {"type:pages[0]/contents", 7},
        {"type:encrypt", 6},
        {"type:pages", 5},
        {"objectid:/Root/Missing", -1},
        {"qormid:/Root/Missing", -1},
        {"objectid:/Root", 1},
        {"objectid:/Root/Pages/Count", 2},
        {"objectid:/Root/Deep/In/Most", 1},
        {"qormid:/Root/Pages", 2},
        {"qormid:/Root/S1", 5},
        {"/Root/Dict[1]", 2},
        {"/Root/Dict[1].val", 2},
        {"type:/Root/Dict[0].key", 3},
        {"/Root/Deep/In/Most", 42},
        {"/Root/Deep[0][0]", 42},
        {"objects[2]/Count", 1},
        {"objects[1]/Pages/Count", 1},
        {"objects[2][0].val", 1},   /* /Type/Pages: entry 0 is Type */
        {"type:objects[99]", 0},
        {"type:objects[1]x", 0},
        {"length:objects", 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // This path yields a name, so it is read as a string and skips the numeric comparison.
        if (c.path == "objects[2][0].val") {
            EXPECT_EQ(str("objects[2][0].val"), "Pages");
            continue;
        }
        EXPECT_EQ(num(c.path), c.want);
    }
    EXPECT_EQ(str("type:/Root/Lang"), "string");
    EXPECT_EQ(str("type:pages[0]/contents"), "stream");
    EXPECT_EQ(str("/Root/Dict[0].key"), "A");
    EXPECT_EQ(str("/Info/Producer"), "Test producer");
}

/* Values by request kind: booleans as strings, strings as streams, streams
 * raw, decoded and converted. */
TEST_F(QormPaths, ResultsByRequest)
{
    EXPECT_EQ(num("/Root/Flag"), 1);
    EXPECT_EQ(num("/Root/Off"), 0);
    EXPECT_EQ(str("/Root/Flag"), "true");
    EXPECT_EQ(str("/Root/Off"), "false");
    EXPECT_EQ(str("/Root/Arr[3]"), "N");
    EXPECT_EQ(str("/Root/Lang"), "en");

    // Starts at a value no length can have, so a call that leaves it unset is noticed.
    int len = -1;
    EXPECT_EQ(stream("/Root/Lang", "", &len), "en");
    EXPECT_EQ(len, 2);
    EXPECT_EQ(stream("/Root/S1", "", &len), "hello");
    EXPECT_EQ(len, 5);
    EXPECT_EQ(stream("pages[0]/contents", "", &len), "0 0 m 10 10 l S");
    EXPECT_EQ(len, 15);
    /* UTF-16 with its mark delivered as UTF-8 and a NUL, counted */
    std::string u = stream("/Root/S2", "convert=unicode", &len);
    EXPECT_EQ(len, 3);
    // The explicit size of 3 keeps the final NUL in the expected string; without it the literal
    // would end after "AB".
    EXPECT_EQ(u, std::string("AB\0", 3));
    // Without conversion all 6 bytes arrive: the two of the mark and two for each letter.
    EXPECT_EQ(stream("/Root/S2", "convert=none", &len).size(), 6u);
    /* an unsupported filter: the raw bytes as far as they can be decoded */
    EXPECT_EQ(stream("/Root/S3", "", &len), "xyz");
    EXPECT_EQ(stream("/Root/S1", "keepfilter=true", &len), "hello");
}

/* qormids of direct objects: a new id at every request, at or above the
 * number of objects, each addressing the object again. */
TEST_F(QormPaths, Qormids)
{
    // Ids below this count belong to the file's own objects, so an id for a direct object has to
    // start here to stay distinct in objects[...].
    int objs = jov_src_get_props(j)->objcount;
    double a = num("qormid:/Root/Dict"), b = num("qormid:/Root/Dict");
    EXPECT_GE(a, objs);
    EXPECT_GE(b, objs);
    EXPECT_NE(a, b);
    for (double id : {a, b}) {
        char path[64];
        std::snprintf(path, sizeof path, "objects[%d]/B", (int) id);
        EXPECT_EQ(num(path), 2);
        // A length of 2 matches the entries A and B, which shows that the id leads to the whole
        // dictionary.
        std::snprintf(path, sizeof path, "length:objects[%d]", (int) id);
        EXPECT_EQ(num(path), 2);
    }
    double arr = num("qormid:/Root/Deep/In");
    EXPECT_EQ(jov_qorm_getnum(q, "objects[%d]/Most", (int) arr), 42);
    /* many requests stay bounded: ids repeat once the table is full */
    double last = 0;
    // 70000 requests exceed the 65536 ids allowed by the check below, so ids have to be reused
    // within this loop.
    for (int i = 0; i < 70000; i++)
        last = jov_qorm_getnum(q, "qormid:/Root/Dict");
    EXPECT_LT(last, objs + 65536);
    // The newest id has to resolve even after earlier ones were reused.
    EXPECT_EQ(jov_qorm_getnum(q, "objects[%d]/A", (int) last), 1);
}
