/* Resource categories, the UPR resource file and the file search. */
#include <gtest/gtest.h>

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pc_file.h"
#include "pc_logging.h"
#include "pc_resource.h"
#include "pc_virtfile.h"
#include "uni_core_fixture.h"

namespace fs = std::filesystem;

namespace {

// The tests drive the library's resource list and its file search against real files, virtual
// files and environment variables. The fixture clears KESTRORESOURCEFILE and makes a fresh
// temporary directory before the base fixture starts, and undoes both after the base fixture has
// ended. A test then names resources or a resource file, and looks them up by name or by number. A
// named resource file is read at the first lookup and not when it is named, so errors and warnings
// about its contents turn up there. The helpers turn a search result or a log file into a string
// that can be compared directly.
class Resource : public unitest::CoreTest {
protected:
    fs::path dir;
    // A copy, because the pointer from getenv need not stay valid once the environment is changed.
    std::string savedenv;
    // Tells a variable that was unset from one set to an empty string, which savedenv alone cannot
    // do.
    bool hadenv = false;

    void SetUp() override
    {
        const char *env = std::getenv("KESTRORESOURCEFILE");
        hadenv = env != nullptr;
        if (env)
            savedenv = env;
        // Cleared before the base SetUp, so that nothing started there can see a resource file
        // from the caller's environment.
        unsetenv("KESTRORESOURCEFILE");
        // mkdtemp replaces the six X characters in place, so this must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/kestro_resXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        unitest::CoreTest::SetUp();
    }
    void TearDown() override
    {
        // The base fixture ends first, while the directory with the log and resource files still
        // exists.
        unitest::CoreTest::TearDown();
        fs::remove_all(dir);
        if (hadenv)
            setenv("KESTRORESOURCEFILE", savedenv.c_str(), 1);
    }

    // Creates missing parent directories and replaces an existing file. The stream is a temporary
    // that closes at the end of its statement, so the contents are on disk when the path is
    // returned.
    std::string write(const fs::path &p, const std::string &contents)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << contents;
        return p.string();
    }

    /* Contents of a file found by the search, or "<none>". */
    std::string search(const char *name, char *full = nullptr, int flags = 0)
    {
        // The empty fourth argument is the qualifier that error messages put in front of "file". A
        // failed search returns null without raising, and its error number stays readable for the
        // caller.
        pdc_file *f = pdc_fsearch_fopen(pdc, name, full, "", flags);
        if (f == nullptr)
            return "<none>";
        std::string s;
        char buf[256];
        size_t n;
        // Appends by the count returned, so a short last block and embedded NUL bytes come through
        // unchanged.
        while ((n = pdc_fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        pdc_fclose(f);
        return s;
    }

    // Call this before the action whose messages are wanted. The flush option lets slurp read them
    // while the log is still in use.
    std::string start_log()
    {
        std::string log = (dir / "kestro.log").string();
        pdc_set_logg_options(pdc, ("filename={" + log + "} flush").c_str());
        return log;
    }

    // A file that cannot be opened gives an empty string, so a missing log shows up as a missing
    // message.
    static std::string slurp(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Steps on by one character after a match, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    static int count(const std::string &text, const std::string &what)
    {
        int n = 0;
        for (size_t pos = text.find(what); pos != std::string::npos;
             pos = text.find(what, pos + 1))
            n++;
        return n;
    }
};

const std::string upr = std::string(KESTRO_TEST_DATA) + "/resource/fonts.upr";

} // namespace

TEST_F(Resource, UprFileNamesFontOutlines)
{
    // Logging has to be on before the first lookup, since that is when the resource file is read
    // and its warnings are written.
    std::string log = start_log();
    pdc_set_resourcefile(pdc, upr.c_str());
    EXPECT_STREQ(pdc_get_resourcefile(pdc), upr.c_str());

    EXPECT_STREQ(pdc_find_resource(pdc, "FontOutline", "F1"), "f1.ttf");
    EXPECT_STREQ(pdc_find_resource(pdc, "FontOutline", "F2"), "f2.ttf");
    EXPECT_STREQ(pdc_find_resource(pdc, "FontOutline", "F3"), "50%.ttf");
    EXPECT_STREQ(pdc_find_resource(pdc, "FontOutline", "Long"), "longname.ttf");
    EXPECT_STREQ(pdc_find_resource(pdc, "FontAFM", "Helv"), "helv.afm");
    /* resource names are case-sensitive, categories are not */
    EXPECT_EQ(pdc_find_resource(pdc, "FontOutline", "f1"), nullptr);
    EXPECT_STREQ(pdc_find_resource(pdc, "FONTOUTLINE", "F1"), "f1.ttf");
    /* the header lines before the first "." add nothing */
    EXPECT_STREQ(pdc_find_resource_nr(pdc, "FontOutline", 1), "F1=f1.ttf");
    // Numbers start at 1, and a number past the last entry gives an empty string, not null. The
    // file therefore has four FontOutline entries.
    EXPECT_STREQ(pdc_find_resource_nr(pdc, "FontOutline", 5), "");

    /* one warning per line of the unknown section, nothing added */
    std::string text = slurp(log);
    EXPECT_EQ(count(text, "[Warning message 1217: \"Bad resource category 'NoSuchCategory'\"]"), 2)
        << text;
    // Looking up an unknown category is no error; it gives null, just like an unknown name.
    EXPECT_EQ(pdc_find_resource(pdc, "NoSuchCategory", "X"), nullptr);
}

TEST_F(Resource, ResourceFileFromEnvironment)
{
    // Set after SetUp has cleared the variable and before the first lookup, which is early enough
    // for it to count. It needs no cleanup here, because SetUp unsets it again for the next test.
    setenv("KESTRORESOURCEFILE", upr.c_str(), 1);
    EXPECT_STREQ(pdc_find_resource(pdc, "FontOutline", "F1"), "f1.ttf");
    // The name taken from the environment is reported the same way as one set by
    // pdc_set_resourcefile.
    EXPECT_STREQ(pdc_get_resourcefile(pdc), upr.c_str());
}

TEST_F(Resource, MissingNamedResourceFileIsRaised)
{
    // Naming a file that does not exist succeeds; the error comes from the lookup that tries to
    // read it.
    pdc_set_resourcefile(pdc, "/nonexistent/dir/none.upr");
    EXPECT_EQ(raised([&] { pdc_find_resource(pdc, "FontOutline", "F1"); }), 1016);
    EXPECT_EQ(errmsg(),
              "Couldn't open UPR file '/nonexistent/dir/none.upr' for reading (file not found)");
    /* it is not read again until another file is named */
    EXPECT_EQ(pdc_find_resource(pdc, "FontOutline", "F1"), nullptr);
}

TEST_F(Resource, BadCategoryGivesWarning1217)
{
    std::string log = start_log();
    pdc_add_resource(pdc, "FontOutlines", "F1=f1.ttf", nullptr);
    // An unknown category is only warned about: the call returns normally, no error number is left
    // and the entry is dropped.
    EXPECT_EQ(pdc_get_errnum(pdc), 0);
    EXPECT_EQ(pdc_find_resource(pdc, "FontOutline", "F1"), nullptr);
    EXPECT_NE(slurp(log).find("[Warning message 1217: \"Bad resource category 'FontOutlines'\"]"),
              std::string::npos);
}

TEST_F(Resource, BadSpecifications)
{
    // With a null value, text holds the whole entry and must split into name and value at a single
    // "=", so "F1", "F1=", "=f1.ttf" and "a=b=c" all fail with 1218. SearchPath is the opposite
    // case, where a "=" is refused. With a separate value, an empty name or an empty value gives
    // 1219.
    struct {
        const char *category;
        const char *text;
        const char *value;
        int errnum;
    } cases[] = {
        {"FontOutline", "F1", nullptr, 1218},
        {"FontOutline", "F1=", nullptr, 1218},
        {"FontOutline", "=f1.ttf", nullptr, 1218},
        {"FontOutline", "a=b=c", nullptr, 1218},
        {"HostFont", "Helvetica", nullptr, 1218},
        {"SearchPath", "dir=value", nullptr, 1218},
        {"FontOutline", "F1", "", 1219},
        {"ICCProfile", "", "p.icc", 1219},
    };
    for (auto &c : cases) {
        // The rows share one check, so the trace tells which text failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(raised([&] { pdc_add_resource(pdc, c.category, c.text, c.value); }),
                  c.errnum);
    }
    // Raised again outside the loop, because errmsg is about the latest error and the loop has
    // ended on another row.
    EXPECT_EQ(raised([&] { pdc_add_resource(pdc, "FontOutline", "F1", nullptr); }), 1218);
    EXPECT_EQ(errmsg(), "Bad resource entry 'F1' for category 'FontOutline'");
    EXPECT_EQ(raised([&] { pdc_add_resource(pdc, "FontOutline", "F1", ""); }), 1219);
    EXPECT_EQ(errmsg(), "Bad resource entry 'F1 = ' for category 'FontOutline'");

    /* categories without checks take anything */
    pdc_add_resource(pdc, "StandardOutputIntent", "name=", nullptr);
    // An empty value is stored as such: the lookup gives "" here, while a missing name would give
    // null.
    EXPECT_STREQ(pdc_find_resource(pdc, "StandardOutputIntent", "name"), "");
}

TEST_F(Resource, SecondAddReplacesTheValue)
{
    pdc_add_resource(pdc, "FontOutline", "F1=a.ttf", nullptr);
    pdc_add_resource(pdc, "fontoutline", "F1", "b.ttf");
    // Blanks around the name and around the value are dropped, as the second entry below shows.
    pdc_add_resource(pdc, "FontOutline", " F2 = c.ttf ", nullptr);
    EXPECT_STREQ(pdc_find_resource(pdc, "FontOutline", "F1"), "b.ttf");
    // The new value takes the place of the old one, so F1 keeps number 1 and no second entry
    // appears.
    EXPECT_STREQ(pdc_find_resource_nr(pdc, "FontOutline", 1), "F1=b.ttf");
    EXPECT_STREQ(pdc_find_resource_nr(pdc, "FontOutline", 2), "F2=c.ttf");
    EXPECT_STREQ(pdc_find_resource_nr(pdc, "FontOutline", 3), "");
    EXPECT_STREQ(pdc_find_resource_nr(pdc, "FontAFM", 1), "");

    /* UTF-8 text with a mark */
    pdc_add_resource(pdc, "FontOutline", "\xEF\xBB\xBF" "G\xC3\xA4=g\xC3\xA4.ttf", nullptr);
    // The mark in front of the whole text is carried over to the value returned by name, while the
    // name itself is found without it. The numbered form below returns both parts without a mark.
    EXPECT_STREQ(pdc_find_resource(pdc, "FontOutline", "G\xC3\xA4"), "\xEF\xBB\xBF" "g\xC3\xA4.ttf");
    EXPECT_STREQ(pdc_find_resource_nr(pdc, "FontOutline", 3), "G\xC3\xA4=g\xC3\xA4.ttf");
}

TEST_F(Resource, NewestSearchPathWins)
{
    fs::path a = dir / "A", b = dir / "B";
    write(a / "same.txt", "from A");
    write(b / "same.txt", "from B");
    write(a / "onlya.txt", "only A");
    pdc_add_resource(pdc, "SearchPath", a.c_str(), nullptr);
    // Added after A and therefore searched before it.
    pdc_add_resource(pdc, "SearchPath", b.c_str(), nullptr);

    char full[PDC_FSEARCH_FULLNAME_SIZE];
    EXPECT_EQ(search("same.txt", full), "from B");
    EXPECT_EQ(std::string(full), (b / "same.txt").string());
    EXPECT_EQ(search("onlya.txt", full), "only A");
    // A path that lacks the file is passed over: B is tried first, has no onlya.txt, and the
    // search goes on to A.
    EXPECT_EQ(std::string(full), (a / "onlya.txt").string());

    /* a path given again does not move to the front */
    pdc_add_resource(pdc, "SearchPath", a.c_str(), nullptr);
    EXPECT_EQ(search("same.txt"), "from B");

    /* an empty search path removes them all, the built-in ones included */
    pdc_add_resource(pdc, "SearchPath", "", nullptr);
    EXPECT_STREQ(pdc_find_resource_nr(pdc, "SearchPath", 1), "");
    EXPECT_EQ(search("same.txt"), "<none>");
    // The search does not raise; it returns null and leaves the error for the caller to fetch.
    EXPECT_EQ(pdc_get_errnum(pdc), 1016);
    EXPECT_EQ(errmsg(), "Couldn't open file 'same.txt' for reading (file not found)");

    // Called directly because the helper passes an empty qualifier. The text goes into the message
    // as it stands, so it has to bring its own trailing blank.
    pdc_file *f = pdc_fsearch_fopen(pdc, "same.txt", nullptr, "font ", 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(errmsg(), "Couldn't open font file 'same.txt' for reading (file not found)");
}

TEST_F(Resource, VirtualFileWinsOverDiskFile)
{
    std::string disk = write(dir / "v.txt", "disk");
    // The virtual file bears the full path of the disk file. The length 7 covers "virtual" without
    // its NUL.
    pdc__create_pvf(pdc, disk.c_str(), "virtual", 7, nullptr);
    EXPECT_EQ(search(disk.c_str()), "virtual");
    pdc__delete_pvf(pdc, disk.c_str());
    // Deleting the virtual file uncovers the disk file, which was never changed.
    EXPECT_EQ(search(disk.c_str()), "disk");

    /* a search path joined with the name is tried as a virtual file first */
    fs::path sp = dir / "fonts";
    write(sp / "x.ttf", "disk font");
    pdc_add_resource(pdc, "SearchPath", sp.c_str(), nullptr);
    std::string vname = (sp / "x.ttf").string();
    pdc__create_pvf(pdc, vname.c_str(), "virtual font", 12, nullptr);
    char full[PDC_FSEARCH_FULLNAME_SIZE];
    EXPECT_EQ(search("x.ttf", full), "virtual font");
    EXPECT_EQ(std::string(full), vname);

    /* a resource file can be virtual too */
    const char text[] = ".\nFontOutline\nV=v.ttf\n";
    // The size leaves out the NUL that ends the literal, so the file ends with its last newline.
    pdc__create_pvf(pdc, "virtual.upr", text, sizeof text - 1, nullptr);
    pdc_set_resourcefile(pdc, "virtual.upr");
    EXPECT_STREQ(pdc_find_resource(pdc, "FontOutline", "V"), "v.ttf");
}

/* Names and values of a resource file are byte strings even where they
 * begin like a UTF-16 mark; they are kept whole and nothing is read past
 * their end. */
TEST_F(Resource, TextsThatBeginLikeUtf16MarksStayByteStrings)
{
    /* UTF-8 lines (with the mark) whose parts begin with FE FF or FF FE */
    const char text[] = ".\nGlyphMapping\n\xEF\xBB\xBFk=\xFE\xFF" "b\n"
                        "\xEF\xBB\xBF\xFF\xFE=v\n";
    pdc__create_pvf(pdc, "marks.upr", text, sizeof text - 1, nullptr);
    pdc_set_resourcefile(pdc, "marks.upr");
    // Copied into a string at once, so the result does not depend on what the second call does
    // with the first one's storage.
    std::string first = pdc_find_resource_nr(pdc, "GlyphMapping", 1);
    std::string second = pdc_find_resource_nr(pdc, "GlyphMapping", 2);
    // The literal is closed before "b" because b is a hex digit and would otherwise become part of
    // the escape.
    EXPECT_EQ(first, "k=\xFE\xFF" "b");
    EXPECT_EQ(second, "\xFF\xFE=v");
}

TEST_F(Resource, BadFileNames)
{
    for (const char *name : {"", ".", ".."}) {
        EXPECT_EQ(search(name), "<none>");
        EXPECT_EQ(pdc_get_errnum(pdc), 1008);
    }
    // The message belongs to the last name tried, so ".." has to stay last in the list above.
    EXPECT_EQ(errmsg(), "Bad file name '..'");
}

TEST_F(Resource, ConfinedSearchStaysInSearchPaths)
{
    // Lies beside the search path directory, so it exists and can be read but is not below it.
    std::string outside = write(dir / "outside.txt", "secret");
    fs::path sp = dir / "sp";
    write(sp / "inside.txt", "fine");
    write(sp / "sub" / "deep.txt", "deep");
    pdc_add_resource(pdc, "SearchPath", sp.c_str(), nullptr);

    EXPECT_EQ(search(outside.c_str(), nullptr, PDC_FSEARCH_CONFINED), "<none>");
    EXPECT_EQ(pdc_get_errnum(pdc), 1008);
    EXPECT_EQ(search("../outside.txt", nullptr, PDC_FSEARCH_CONFINED), "<none>");
    // The directory sub exists, so the system would resolve sp/sub/../../outside.txt to the
    // outside file. A check of the start of the name alone would let this through.
    EXPECT_EQ(search("sub/../../outside.txt", nullptr, PDC_FSEARCH_CONFINED), "<none>");
    EXPECT_EQ(search("inside.txt", nullptr, PDC_FSEARCH_CONFINED), "fine");
    EXPECT_EQ(search("sub/deep.txt", nullptr, PDC_FSEARCH_CONFINED), "deep");
    /* without the flag the name as given is opened */
    EXPECT_EQ(search(outside.c_str()), "secret");
}

TEST_F(Resource, CheckFile)
{
    std::string f = write(dir / "attach.bin", "12345");
    std::string empty = write(dir / "empty.bin", "");
    char full[PDC_FSEARCH_FULLNAME_SIZE];
    EXPECT_EQ(pdc_check_file(pdc, f.c_str(), full, pdc_false), 5);
    // The result is the size in bytes, and 0 stands for failure. An empty file is refused with an
    // error of its own, so 0 is never a valid size.
    EXPECT_EQ(pdc_check_file(pdc, empty.c_str(), full, pdc_false), 0);
    EXPECT_EQ(pdc_get_errnum(pdc), 1062);
    EXPECT_EQ(errmsg(), "attachment file '" + empty + "' is empty");
    // The last argument turns the same failure into a raised error.
    EXPECT_EQ(raised([&] { pdc_check_file(pdc, empty.c_str(), full, pdc_true); }), 1062);
    EXPECT_EQ(raised([&] { pdc_check_file(pdc, "/no/such/file", full, pdc_true); }), 1016);
    EXPECT_EQ(errmsg(), "Couldn't open attachment file '/no/such/file' for reading (file not found)");
}

TEST_F(Resource, BadLineInResourceFileIsRaisedAtFirstUse)
{
    std::string file = write(dir / "bad.upr", ".\nFontOutline\nGood=good.ttf\nNoEquals\nLater=later.ttf\n");
    pdc_set_resourcefile(pdc, file.c_str());
    // Good stands before the bad line, yet its first lookup raises, because the lookup reads the
    // file as a whole.
    EXPECT_EQ(raised([&] { pdc_find_resource(pdc, "FontOutline", "Good"); }), 1218);
    EXPECT_EQ(errmsg(), "Bad resource entry 'NoEquals' for category 'FontOutline'");
    /* the list holds what was read before the bad line */
    EXPECT_STREQ(pdc_find_resource(pdc, "FontOutline", "Good"), "good.ttf");
    // Reading stopped at the bad line and is not taken up again, so entries behind it stay
    // unknown.
    EXPECT_EQ(pdc_find_resource(pdc, "FontOutline", "Later"), nullptr);

    /* a second resource file is read in addition */
    std::string more = write(dir / "more.upr", ".\nFontOutline\nLater=later.ttf\n");
    // Naming another file makes the next lookup read again; entries from the first file remain.
    pdc_set_resourcefile(pdc, more.c_str());
    EXPECT_STREQ(pdc_find_resource(pdc, "FontOutline", "Later"), "later.ttf");
    EXPECT_STREQ(pdc_find_resource(pdc, "FontOutline", "Good"), "good.ttf");
}

TEST_F(Resource, DefaultSearchPathsAndResourceFile)
{
    const char *oldhome = std::getenv("HOME");
    std::string saved = oldhome ? oldhome : "";
    // Must come before the first lookup, which derives the default search paths and the default
    // resource file from HOME.
    setenv("HOME", dir.c_str(), 1);
    write(dir / "Kestro" / "kestro.upr", ".\nFontOutline\nD=d.ttf\n");

    // No resource file is named and the environment variable is cleared, so the entry can only
    // come from the default file below HOME.
    EXPECT_STREQ(pdc_find_resource(pdc, "FontOutline", "D"), "d.ttf");
    bool found = false;
    std::string want = (dir / "Kestro" / "Kestro" / "8.0" / "resource" / "fonts").string();
    // The position of the path is left open. Numbers past the end give an empty string, which
    // never equals the wanted path, so running on to 20 does no harm.
    for (int i = 1; i <= 20 && !found; i++)
        found = want == pdc_find_resource_nr(pdc, "SearchPath", i);
    EXPECT_TRUE(found);

    // The checks above use EXPECT, which does not leave the test, so a failed one still gets here.
    // Otherwise HOME would go on pointing to a directory that TearDown removes.
    if (oldhome) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
}
