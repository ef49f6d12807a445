// Paths and text conversion of the block plug-in's service.
#include "service_test_util.h"

#include <sys/stat.h>

#include <string>

namespace {

using svctest::HostTest;

// Adds nothing to HostTest. Most tests use the common Service, and only the delimiter test makes
// its own, because it needs one whose delimiters have not been set yet. The folder tests depend on
// what the host has been told so far, so their order matters.
class PathsTest : public HostTest {};

// Releases a host path at the end of a scope.
struct PathHolder {
    // The holder owns the path. It must not be copied, since both copies would release the same
    // path.
    ASPathName path;
    // A null file system means the default one. As a destructor this also runs when an ASSERT
    // leaves the test early.
    ~PathHolder() { ASFileSysReleasePath(nullptr, path); }
};

ASText TextOf(const std::string& utf8)
{
    // The caller owns the new text and must pass it to ASTextDestroy.
    return ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(utf8.data()), kUTF8,
                                  static_cast<ASTArraySize>(utf8.size()));
}

}  // namespace

// ---- Delimiters ------------------------------------------------------------------

TEST_F(PathsTest, DelimitersAreSlashesAfterSetDelimiter)
{
    // A new service has no delimiters, shown by the zero character, until SetDelimiter is called.
    CService s;
    EXPECT_EQ(s.GetDelimeter(), '\0');
    EXPECT_EQ(s.GetPathDelimiter(), '\0');
    s.SetDelimiter();
    EXPECT_EQ(s.GetDelimeter(), '/');
    EXPECT_EQ(s.GetPathDelimiter(), '/');
}

TEST_F(PathsTest, ReplaceDelimeters)
{
    // A zero stands for the service's own delimiter on either side: with from 0 and to ':' the
    // slash in "a:b/c" is replaced, giving "a:b:c". Characters other than the one searched for
    // stay.
    struct Case {
        const char* text;
        char from, to;
        const char* expected;
    } cases[] = {
        {"/a/b/c", 0, 0, "/a/b/c"},  // both delimiters are "/": the identity
        {"/a/b", '/', ':', ":a:b"},
        {"a:b:c", ':', 0, "a/b/c"},
        {"a:b/c", 0, ':', "a:b:c"},
        {"no delimiter", 0, 0, "no delimiter"},
        {"", '/', ':', ""},
    };
    for (const Case& c : cases) {
        // A copy, because the call edits its argument in place.
        std::string text = c.text;
        Service.ReplaceDelimeters(text, c.from, c.to);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

// ---- Folders ---------------------------------------------------------------------

TEST_F(PathsTest, FoldersAreEmptyBeforeTheHostHasAPluginFolder)
{
    // Holds only while the host has no plug-in folder, so this test has to run before the next one
    // calls loadPlugins. Asking for a trailing delimiter must still give an empty text and not a
    // lone "/".
    EXPECT_EQ(Service.GetPluginPath(false), "");
    EXPECT_EQ(Service.GetPluginPath(true), "");
    EXPECT_EQ(Service.GetResourcePath(), "");
    EXPECT_TRUE(Service.GetwxPluginPath(true).empty());
}

TEST_F(PathsTest, PluginAndResourceFolders)
{
    const std::string dir = std::string(KESTRO_BINARY_DIR) + "/svc_paths_plugins";
    // The result is not checked, because the folder may be left from an earlier run.
    mkdir(dir.c_str(), 0700);
    kestro_host::loadPlugins(dir);  // an empty folder: no module is loaded
    // The plug-in's own folder is appended as text. Nothing here creates it, so the service does
    // not require it to exist.
    EXPECT_EQ(Service.GetPluginPath(false), dir + "/Kestro Block Plugin");
    EXPECT_EQ(Service.GetPluginPath(true), dir + "/Kestro Block Plugin/");
    EXPECT_EQ(Service.GetwxPluginPath(true).utf8_string(), dir + "/Kestro Block Plugin/");
    // Resources lies beside the plug-in's folder, not inside it, and ends in a slash without being
    // asked to.
    EXPECT_EQ(Service.GetResourcePath(), dir + "/Resources/");
}

TEST_F(PathsTest, DocumentPathAndPathTexts)
{
    // Without a document or a path the result is an empty text, not an error.
    EXPECT_EQ(Service.GetDocumentPath(nullptr), "");
    EXPECT_EQ(Service.GetASPathString(nullptr), "");
    const std::string file = svctest::WritePages("svc_paths_doc.pdf", {"/MediaBox [0 0 200 200]"});
    AVDoc doc = Open(file);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Service.GetDocumentPath(AVDocGetPDDoc(doc)), file);
}

TEST_F(PathsTest, PlatformFolderPath)
{
    // An empty folder gives an empty result rather than the bare file name, which would be a path
    // relative to the current folder. No slash is inserted, so callers must pass the folder with
    // its trailing one.
    struct Case {
        const char* folder;
        const char* name;
        const char* expected;
    } cases[] = {
        {"", "x.pdf", ""},
        {"/a/", "x.pdf", "/a/x.pdf"},
        {"/a", "x.pdf", "/ax.pdf"},  // joined directly
        {"/a/", "", "/a/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Service.GetPlatformFolderPath(c.folder, c.name), c.expected) << c.folder;
}

// ---- Paths -----------------------------------------------------------------------

// Paths are made from the whole text: the "Users" part is not handed over
// separately, and no character after it is lost.
TEST_F(PathsTest, PathFromUtf8IsTheWholeText)
{
    // An empty text gives no path at all, so callers have to expect null.
    EXPECT_EQ(Service.ASPathFromUTF8(""), nullptr);
    // "Users" appears at the start, alone, twice, inside a longer name and in a relative path, so
    // special handling of that word would show up in one of them.
    const char* texts[] = {
        "/Users/bob/file.pdf",          "/Users",
        "/Users/",                      "/Users/a/Users/b.pdf",
        "/home/SuperUsersX/file.pdf",   "/Users/j\xC3\xB6rg/\xC3\xA4.pdf",
        "relative/Users",               "/tmp/\xE6\x97\xA5\xE6\x9C\xAC.pdf",
    };
    for (const char* text : texts) {
        // Each round owns its path and releases it before the next text.
        PathHolder p{Service.ASPathFromUTF8(text)};
        ASSERT_NE(p.path, nullptr) << text;
        EXPECT_EQ(Service.GetASPathString(p.path), text);
        // This overload takes a host path, while the next test uses the one for texts.
        EXPECT_EQ(Service.GetPOSIXPath(p.path), text);
    }
}

TEST_F(PathsTest, PosixPathOfText)
{
    // Several leading slashes shrink to one, as long as something follows them. The rest of the
    // text is left as it is, doubled slashes included.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"///tmp/a.pdf", "/tmp/a.pdf"},  // extra leading slashes go
        {"//tmp/a.pdf", "/tmp/a.pdf"},
        {"/tmp/a.pdf", "/tmp/a.pdf"},    // one stays
        {"tmp/a.pdf", "tmp/a.pdf"},
        {"/tmp//a.pdf", "/tmp//a.pdf"},  // only the leading ones
        {"/vol:name/a:b.pdf", "/vol:name/a:b.pdf"},  // colons are file-name characters here
        {"///", "///"},                  // nothing but slashes: unchanged
        {"", ""},                        // no path: the input
    };
    for (const Case& c : cases)
        EXPECT_EQ(Service.GetPOSIXPath(std::string(c.text)), c.expected) << c.text;
    // The cast chooses the overload for host paths, since a bare nullptr could also convert to a
    // string.
    EXPECT_EQ(Service.GetPOSIXPath(static_cast<ASPathName>(nullptr)), "");
}

TEST_F(PathsTest, SplitPath)
{
    // The split is at the last slash: "/tmp/report.pdfs/report.pdf" gives "/tmp/report.pdfs" and
    // "report.pdf". The flag only decides whether the folder keeps that slash, so "/report.pdf"
    // has the folder "/" or "". Extra leading slashes are reduced as in GetPOSIXPath.
    struct Case {
        const char* path;
        bool withDelimiter;
        const char* folder;
        const char* file;
    } cases[] = {
        {"/tmp/a/report.pdf", false, "/tmp/a", "report.pdf"},
        {"/tmp/a/report.pdf", true, "/tmp/a/", "report.pdf"},
        // A folder whose name holds the file name is not taken for it.
        {"/tmp/report.pdfs/report.pdf", false, "/tmp/report.pdfs", "report.pdf"},
        {"/tmp/report.pdf/report.pdf", true, "/tmp/report.pdf/", "report.pdf"},
        {"///tmp/x.qbt", false, "/tmp", "x.qbt"},
        {"/report.pdf", false, "", "report.pdf"},
        {"/report.pdf", true, "/", "report.pdf"},
        {"report.pdf", false, "", "report.pdf"},  // no folder: nothing is cut before it
        {"report.pdf", true, "", "report.pdf"},
        {"/tmp/dir/", false, "/tmp/dir", ""},
        {"/tmp/dir/", true, "/tmp/dir/", ""},
        {"/tmp/\xC3\xA4/\xC3\xB6.pdf", false, "/tmp/\xC3\xA4", "\xC3\xB6.pdf"},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so an output that should become empty but is not written shows up as
        // "old".
        std::string folder = "old", file = "old";
        Service.SplitPath(c.path, folder, file, c.withDelimiter);
        EXPECT_EQ(folder, c.folder) << c.path << " " << c.withDelimiter;
        EXPECT_EQ(file, c.file) << c.path << " " << c.withDelimiter;
    }
}

// ---- Texts -----------------------------------------------------------------------

TEST_F(PathsTest, TextsCrossBetweenUtf8HostTextsAndWideStrings)
{
    // The samples take one, two, three and four UTF-8 bytes a character. The carriage return must
    // pass through unchanged in each direction.
    struct Case {
        const char* utf8;
        const wchar_t* wide;
    } cases[] = {
        {"", L""},
        {"Block 1", L"Block 1"},
        {"Gr\xC3\xB6\xC3\x9F" "e", L"Gr\u00F6\u00DFe"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
        {"a\rb", L"a\rb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Service.StringToWString(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(Service.UTF8ToWString(c.utf8), c.wide) << c.utf8;
        // The way back must restore the exact bytes, so the table serves both directions.
        EXPECT_EQ(Service.WStringToString(c.wide), c.utf8) << c.utf8;
        ASText t = TextOf(c.utf8);
        EXPECT_EQ(Service.UTF8FromASText(t), c.utf8);
        EXPECT_EQ(Service.ASTextToWString(t), c.wide);
        // Even with the Roman script asked for, the Japanese sample comes back as UTF-8 and loses
        // nothing.
        EXPECT_EQ(Service.GetBestEncodedStringFromASText(t, kASRomanScript), c.utf8);
        ASTextDestroy(t);
    }
    // A null text reads as an empty one in all three conversions.
    EXPECT_EQ(Service.UTF8FromASText(nullptr), "");
    EXPECT_EQ(Service.ASTextToWString(nullptr), L"");
    EXPECT_EQ(Service.GetBestEncodedStringFromASText(nullptr, kASRomanScript), "");
}

TEST_F(PathsTest, LineBreakEscapes)
{
    // Both escapes become a carriage return, and a carriage return is written as &LF;. So &CRLF;
    // does not survive the round trip: "a&CRLF;b" comes back as "a&LF;b".
    struct Case {
        const char* escaped;
        const char* broken;   // after ConvertTextFromLF
        const char* written;  // ConvertTextToLF of that
    } cases[] = {
        {"a&CRLF;b&LF;c", "a\rb\rc", "a&LF;b&LF;c"},
        {"&LF;&LF;", "\r\r", "&LF;&LF;"},
        {"no breaks", "no breaks", "no breaks"},
        {"&lf;&LF", "&lf;&LF", "&lf;&LF"},  // only the exact escapes
        {"x\ry", "x\ry", "x&LF;y"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        ASText t = TextOf(c.escaped);
        // The text is changed in place and the same pointer returned, so there is one text to
        // destroy and not two.
        EXPECT_EQ(Service.ConvertTextFromLF(t), t);
        EXPECT_EQ(Service.UTF8FromASText(t), c.broken) << c.escaped;
        // Works on the text already converted above, so the order of the two calls matters.
        EXPECT_EQ(Service.ConvertTextToLF(t), t);
        EXPECT_EQ(Service.UTF8FromASText(t), c.written) << c.escaped;
        ASTextDestroy(t);
    }
    // Null is handed back, so callers can pass on an absent text.
    EXPECT_EQ(Service.ConvertTextFromLF(nullptr), nullptr);
    EXPECT_EQ(Service.ConvertTextToLF(nullptr), nullptr);
}
