// The XML tree reader: parsing into a tree of element texts and walking it
// with navigation paths.
#include "preview/xml_tree_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <unistd.h>

namespace {

// Out of memory on request: with n >= 0, the allocation after n more fails.
long g_allocations_left = -1;

// With the counter at 2, two calls succeed and count it down to 0, and the third throws. At -1
// nothing is counted and only a real malloc failure throws.
void *counted_new(std::size_t size)
{
    if (g_allocations_left == 0) {
        // Disarmed before the throw, so exactly one allocation fails and those made while the
        // error is handled succeed.
        g_allocations_left = -1;
        throw std::bad_alloc();
    }
    if (g_allocations_left > 0) --g_allocations_left;
    // malloc(0) may return null, which would look like a failure, so a zero size asks for one
    // byte.
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

// The exception has to be caught here: leaving a noexcept function with it would end the program.
void *counted_new_nothrow(std::size_t size) noexcept
{
    try {
        return counted_new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

}  // namespace

// These replace the global operators for the whole test program, so every new in the reader is
// counted too; memory taken directly with malloc is not.
void *operator new(std::size_t size) { return counted_new(size); }
void *operator new[](std::size_t size) { return counted_new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return counted_new_nothrow(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return counted_new_nothrow(size); }
// Memory from the operators above comes from malloc, so each form of delete must hand it to free.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

// Owns one parser for a test's scope. The destructor also runs when parse throws, which the
// out-of-memory test relies on to release a half-built tree.
struct Reader {
    expat_parser_s *p = PRS_new();
    ~Reader() { PRS_delete(p); }
    int parse(const std::string &xml) { return PRS_parse_XML_stream(p, xml.data(), xml.size()); }
};

// The shared document: A repeats x around y for the sibling moves, B and Blank hold untidy white
// space, Amp an entity, and Mixed has text on both sides of a child.
const char *kDoc =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
    "<Block_Plugin version=\"4.0\">\r\n"
    " <!-- Main Section -->\r\n"
    " <A><x>first</x><y>second</y><x>third</x></A>\r\n"
    " <B>\r\n"
    "    line one  \r\n"
    "\t  line two\r\n"
    "    line three\r\n"
    " </B>\r\n"
    " <Blank>  \r\n   \n\t </Blank>\r\n"
    " <Amp>salt &amp; pepper</Amp>\r\n"
    " <Mixed>before<inner/>after</Mixed>\r\n"
    "</Block_Plugin>\r\n";

struct NavCase {
    const char *setup;     // path walked first (may be empty)
    const char *path;
    // Empty when the walk must fail.
    const char *expected;  // name returned
    // "root" is checked by a PARENT move that must fail, any other name by a NEXT move.
    const char *current;   // name of the current node afterwards
};

class XmlNavigation : public ::testing::TestWithParam<NavCase> {};

// Only at the root does a PARENT move reach nothing.
bool at_root(expat_parser_s *p) { return PRS_goto_tag(p, "<PARENT>").empty(); }

}  // namespace

TEST_P(XmlNavigation, PathReachesExpectedNode)
{
    Reader r;
    ASSERT_NE(r.p, nullptr);
    ASSERT_EQ(r.parse(kDoc), 0);
    const NavCase &c = GetParam();
    if (*c.setup) {
        // A setup path that fails would leave the walk starting from the wrong node, so the test
        // stops here.
        ASSERT_FALSE(PRS_goto_tag(r.p, c.setup).empty()) << c.setup;
    }
    EXPECT_EQ(PRS_goto_tag(r.p, c.path), c.expected) << c.path;
    // Where the walk left the current node: a NEXT move onto the node's own
    // name returns that name without moving.
    if (std::string(c.current) == "root")
        EXPECT_TRUE(at_root(r.p));
    else
        EXPECT_EQ(PRS_goto_tag(r.p, (std::string("<NEXT><") + c.current + ">").c_str()), c.current);
}

// A missing step before the last is skipped, but a missing last step fails the whole walk and
// restores the start. NEXT looks at the current node first and then at later siblings, so from A
// both A and Amp are found, while Block_Plugin, a child of the root, is not. Keywords are
// case-sensitive: "<top>" is taken as an element name.
INSTANTIATE_TEST_SUITE_P(
    Paths, XmlNavigation,
    ::testing::Values(
        NavCase{"", "<TOP>", "root", "root"},
        NavCase{"", "<TOP><Block_Plugin>", "Block_Plugin", "Block_Plugin"},
        NavCase{"", "<PARENT>", "", "root"},
        NavCase{"", "no brackets at all", "", "root"},
        NavCase{"", "<Block_Plugin", "", "root"},
        // The first name is missing; the second is a child of the current node.
        NavCase{"<Block_Plugin>", "<Missing><A>", "A", "A"},
        NavCase{"<Block_Plugin><A>", "<NEXT><A>", "A", "A"},
        NavCase{"<Block_Plugin><A>", "<NEXT><Amp>", "Amp", "Amp"},
        NavCase{"<Block_Plugin><Amp>", "<PREVIOUS><A>", "A", "A"},
        NavCase{"<Block_Plugin><A>", "<PREVIOUS>", "", "A"},
        NavCase{"<Block_Plugin><A>", "<NEXT>", "B", "B"},
        NavCase{"<Block_Plugin><A>", "<CHILD>", "x", "x"},
        NavCase{"<Block_Plugin><A><x>", "<CHILD>", "", "x"},
        NavCase{"<Block_Plugin>", "<A><x><PARENT><y>", "y", "y"},
        // A failed last step undoes the steps before it.
        NavCase{"<Block_Plugin>", "<A><Nothing>", "", "Block_Plugin"},
        NavCase{"", "<NEXT><Block_Plugin>", "", "root"},
        NavCase{"", "<top>", "", "root"}));

TEST(XmlReader, SameNameInChildModeReachesFirst)
{
    Reader r;
    ASSERT_EQ(r.parse(kDoc), 0);
    ASSERT_EQ(PRS_goto_tag(r.p, "<Block_Plugin><A><x>"), "x");
    EXPECT_EQ(PRS_get_tag_optionlist(r.p), "first");
    // Back to A, so that the next search for x starts among its children again.
    PRS_goto_tag(r.p, "<PARENT>");
    ASSERT_EQ(PRS_goto_tag(r.p, "<x>"), "x");
    EXPECT_EQ(PRS_get_tag_optionlist(r.p), "first");
    // NEXT mode from the second x's predecessor reaches the second x.
    ASSERT_EQ(PRS_goto_tag(r.p, "<NEXT><y>"), "y");
    // The detour over y is needed: from the first x, a NEXT move onto x would stay where it is.
    ASSERT_EQ(PRS_goto_tag(r.p, "<NEXT><x>"), "x");
    EXPECT_EQ(PRS_get_tag_optionlist(r.p), "third");
}

TEST(XmlReader, TextIsTrimmedPerLine)
{
    Reader r;
    ASSERT_EQ(r.parse(kDoc), 0);
    // Blanks go from both ends of each line and the lines are joined by CR LF. A child element
    // also ends a line, so Mixed gives two. Text of white space alone becomes empty.
    struct { const char *path, *text; } cases[] = {
        {"<TOP><Block_Plugin><B>", "line one\r\nline two\r\nline three"},
        {"<TOP><Block_Plugin><Blank>", ""},
        {"<TOP><Block_Plugin><Amp>", "salt & pepper"},
        {"<TOP><Block_Plugin><Mixed>", "before\r\nafter"},
        {"<TOP><Block_Plugin>", ""},
    };
    // Each path begins with TOP, so no case depends on where the one before it stopped.
    for (const auto &c : cases) {
        ASSERT_FALSE(PRS_goto_tag(r.p, c.path).empty()) << c.path;
        EXPECT_EQ(PRS_get_tag_optionlist(r.p), c.text) << c.path;
    }
}

TEST(XmlReader, PieceBoundariesDoNotChangeTheTree)
{
    // Put a text line and an entity across the 2048-byte boundary, and make
    // a document of exactly 2048 bytes.
    const std::string head = "<r><pad>";
    const std::string text = "straddling &amp; text";
    for (size_t shift : {size_t(0), size_t(5), size_t(12), size_t(20)}) {
        // Head and padding fill 2048 - shift bytes, and "</pad><t>" takes 9 more. Shift 5 cuts the
        // closing tag before its '>', 12 cuts the text after "str", and 20 cuts it after
        // "straddling ", whose blank must survive the trimming.
        std::string pad(2048 - head.size() - shift, 'p');
        std::string xml = head + pad + "</pad><t>" + text + "</t></r>";
        Reader r;
        ASSERT_EQ(r.parse(xml), 0);
        ASSERT_EQ(PRS_goto_tag(r.p, "<r><t>"), "t");
        EXPECT_EQ(PRS_get_tag_optionlist(r.p), "straddling & text") << shift;
    }
    std::string exact = "<r><t>v</t></r>";
    // The 15-byte document gets 2033 blanks after "<r>", so its end falls exactly on the boundary.
    exact.insert(3, std::string(2048 - exact.size(), ' '));
    ASSERT_EQ(exact.size(), 2048u);
    Reader r;
    ASSERT_EQ(r.parse(exact), 0);
    ASSERT_EQ(PRS_goto_tag(r.p, "<r><t>"), "t");
    EXPECT_EQ(PRS_get_tag_optionlist(r.p), "v");
}

TEST(XmlReader, FilesAndErrors)
{
    char dir_template[] = "/tmp/xmlreaderXXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    auto write = [&](const std::string &name, const std::string &data) {
        // The temporary stream closes at the end of the statement, so the data is on disk before a
        // parser opens the file.
        std::ofstream(dir + "/" + name, std::ios::binary) << data;
        return dir + "/" + name;
    };
    const std::string empty = write("empty.xml", "");
    const std::string broken = write("broken.xml", "<a><b></a>");
    // The explicit length, 9 + 1 + 9 = 19, keeps the zero byte and what follows it; a plain
    // literal would end at the zero.
    const std::string zero = write("zero.xml", std::string("<a>ok</a>\0<<garbage", 19));
    const std::string good = write("good.xml", kDoc);

    {
        Reader r;
        EXPECT_EQ(PRS_parse_XML_file(r.p, (dir + "/missing.xml").c_str()), -1);
    }
    {
        Reader r;
        // An empty file is no error: it leaves a root without children.
        EXPECT_EQ(PRS_parse_XML_file(r.p, empty.c_str()), 0);
        EXPECT_EQ(PRS_goto_tag(r.p, "<CHILD>"), "");
    }
    {
        Reader r;
        EXPECT_EQ(PRS_parse_XML_file(r.p, broken.c_str()), -1);
    }
    {
        Reader r;
        // The document ends at the zero byte, so the malformed rest does not fail the parse.
        ASSERT_EQ(PRS_parse_XML_file(r.p, zero.c_str()), 0);
        ASSERT_EQ(PRS_goto_tag(r.p, "<a>"), "a");
        EXPECT_EQ(PRS_get_tag_optionlist(r.p), "ok");
    }
    {
        Reader r;
        ASSERT_EQ(PRS_parse_XML_file(r.p, good.c_str()), 0);
        EXPECT_EQ(PRS_goto_tag(r.p, "<Block_Plugin><Amp>"), "Amp");
    }
    for (const char *f : {"empty.xml", "broken.xml", "zero.xml", "good.xml"}) std::remove((dir + "/" + f).c_str());
    // rmdir removes only an empty directory, so the files have to go first.
    rmdir(dir.c_str());
    PRS_delete(nullptr);
}

TEST(XmlReader, DeepNestingIsFreedWithoutRecursion)
{
    std::string xml;
    // Deep enough that freeing with one stack frame per level could exhaust the stack. The tree is
    // freed in Reader's destructor, after the check, so such a failure would show as a crash.
    const int depth = 20000;
    for (int i = 0; i < depth; ++i) xml += "<d>";
    for (int i = 0; i < depth; ++i) xml += "</d>";
    Reader r;
    EXPECT_EQ(r.parse(xml), 0);
}

// A handler that runs out of memory stops the parser, and the parse raises
// the error once the parser has returned; for every allocation of the
// handlers in turn.
TEST(XmlReader, OutOfMemoryInAHandlerIsRaisedByTheParse)
{
    // Each round fails one allocation later than the last, until a parse gets through without
    // reaching the failing one.
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 1000);
        Reader r;
        // Armed only after the Reader exists, so creating the parser is not counted. The string
        // built from kDoc is, so n = 0 fails before parsing starts.
        g_allocations_left = n;
        bool raised = false;
        int rc = -2;
        try {
            rc = r.parse(kDoc);
        } catch (const std::bad_alloc &) {
            raised = true;
        }
        // A parse that needed fewer than n allocations leaves the counter armed, and the checks
        // below allocate too.
        g_allocations_left = -1;
        if (!raised) {
            // No error was raised, so the parse must have succeeded with a complete tree; a
            // failure swallowed on the way would show here.
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(PRS_goto_tag(r.p, "<Block_Plugin><Amp>"), "Amp");
            // Guards against a loop that ends at once because the allocations were not being
            // counted.
            EXPECT_GT(n, 10);
            break;
        }
    }
}
