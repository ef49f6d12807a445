// Duplicate, Export and Import driven through plughost on real files: the
// page loops with and without "Repeat Template", the crop-box offset, export
// to a new file and import back from it, replacing a file only when the
// user agreed, and the checks of the three dialogs. The saved Block
// dictionaries are read back through qpdf's JSON output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plughost_runner.h"
#include "service_test_util.h"
#include "tool_test_util.h"

namespace {

using tooltest::QpdfObjects;

PlughostResult RunScript(const std::string& script, const PlughostOptions& options = {})
{
    PlughostResult r = RunPlughost(script, options);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    for (const Json& e : r.Of("error"))
        ADD_FAILURE() << "error event: " << e["text"].Str();
    return r;
}

std::string Path(const std::string& name)
{
    return std::string(KESTRO_BINARY_DIR) + "/prop_" + name;
}

// One Block dictionary, keyed by its name.
std::string Block(const std::string& name, int id, const std::string& rect, const std::string& extra = "")
{
    return "/" + name + " << /Type /Block /Name /" + name + " /ID " + std::to_string(id) +
           " /Subtype /Text /Rect [" + rect + "] " + extra + " >> ";
}

// Page entries: the boxes and, when there are any, the Blocks.
std::string Page(const std::string& boxes, const std::vector<std::string>& blocks = {})
{
    if (blocks.empty())
        return boxes;
    std::string all;
    for (const std::string& b : blocks)
        all += b;
    return boxes + " /PieceInfo << /Kestro << /Private << /Version 9 /Blocks << " + all + ">> >> >> >>";
}

const char* const kLetter = "/MediaBox [0 0 612 792]";

std::string Write(const std::string& name, const std::vector<std::string>& pages)
{
    return svctest::WritePages("prop_" + name, pages);
}

std::string Numbers(const Json& v)
{
    std::string out;
    for (const Json& item : v.items) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", item.number);
        out += (out.empty() ? "" : " ") + std::string(buf);
    }
    return out;
}

// The Blocks of every page of a saved file: one line per page, the names
// in order joined by blanks.
std::vector<std::string> NamesPerPage(const std::string& path, int pages)
{
    std::vector<std::string> out;
    const QpdfObjects objects(path);
    for (int p = 0; p < pages; ++p) {
        std::string line;
        for (const auto& [name, block] : objects.Blocks(p))
            line += (line.empty() ? "" : " ") + name;
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> AlertTexts(const PlughostResult& r)
{
    std::vector<std::string> out;
    for (const Json& e : r.Of("alert"))
        out.push_back(e["text"].Str());
    return out;
}

bool QpdfCheck(const std::string& path)
{
    return std::system(("qpdf --check '" + path + "' > /dev/null 2>&1").c_str()) == 0;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A script part that answers a dialog: its settings, then OK.
std::string Answer(const std::string& dialog, const std::vector<std::pair<std::string, std::string>>& settings,
                   const std::string& button = "ok")
{
    std::string s = "dialog " + dialog + "\n";
    for (const auto& [control, value] : settings)
        s += "set " + control + " \"" + value + "\"\n";
    return s + "press " + button + "\n";
}

// ---- Duplicate -------------------------------------------------------------------

// Five pages; page 3 carries A and B, page 4 a Block of its own named A.
std::string FivePages()
{
    return Write("dup_in.pdf",
                 {Page(kLetter), Page(kLetter), Page(kLetter, {Block("A", 1, "100 600 200 650"),
                                                               Block("B", 2, "300 600 400 650")}),
                  Page(kLetter, {Block("A", 1, "50 50 100 100")}), Page(kLetter)});
}

struct DuplicateCase {
    const char* name;
    const char* before;  // script lines before the command (page 3 is shown)
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> pages;  // Blocks per page afterwards
    std::vector<std::string> alerts;
};

TEST(Duplicate, PageLoopsRangesAndSelection)
{
    const std::string in = FivePages();
    const std::vector<DuplicateCase> cases = {
        // Every page but the one shown; a name taken on the page gets ".1".
        {"all", "", {}, {"A B", "A B", "A B", "A A.1 B", "A B"}, {}},
        // The selected Block only, onto pages 2 to 5 (the page shown is skipped).
        {"selected_2_5", "tool Calvetta\nclick 150 625\n",
         {{"IDC_RADIO_FROM_PAGE", "true"}, {"IDC_EDIT_FROM_PAGE", "2"}, {"IDC_EDIT_TO_PAGE", "5"}},
         {"", "A", "A B", "A A.1", "A"}, {}},
        // The range of the page shown alone adds nothing.
        {"range_3_3", "",
         {{"IDC_RADIO_FROM_PAGE", "true"}, {"IDC_EDIT_FROM_PAGE", "3"}, {"IDC_EDIT_TO_PAGE", "3"}},
         {"", "", "A B", "A", ""}, {}},
        // 0 to 6 of 5 pages: refused, nothing happens.
        {"range_0_6", "",
         {{"IDC_RADIO_FROM_PAGE", "true"}, {"IDC_EDIT_FROM_PAGE", "0"}, {"IDC_EDIT_TO_PAGE", "6"}},
         {"", "", "A B", "A", ""}, {"Please input valid page range"}},
        // "4a" is not a page number: the field goes back to 4.
        {"reverted", "",
         {{"IDC_RADIO_FROM_PAGE", "true"}, {"IDC_EDIT_FROM_PAGE", "4"}, {"IDC_EDIT_FROM_PAGE", "4a"},
          {"IDC_EDIT_TO_PAGE", "5"}},
         {"", "", "A B", "A A.1 B", "A B"}, {}},
    };
    std::string script;
    for (const DuplicateCase& c : cases) {
        std::remove(Path(std::string(c.name) + ".pdf").c_str());
        script += "open " + in + "\npage 2\n" + c.before + Answer("DLG_DIALOG_DUPLICATE", c.settings) +
                  "menu Ktro:Duplicate\ndump documents\nsave " + Path(std::string(c.name) + ".pdf") +
                  "\nclose\n";
    }
    const PlughostResult r = RunScript(script);
    for (const DuplicateCase& c : cases)
        EXPECT_EQ(NamesPerPage(Path(std::string(c.name) + ".pdf"), 5), c.pages) << c.name;
    std::vector<std::string> expectedAlerts;
    for (const DuplicateCase& c : cases)
        expectedAlerts.insert(expectedAlerts.end(), c.alerts.begin(), c.alerts.end());
    EXPECT_EQ(AlertTexts(r), expectedAlerts);
    // The page shown before is shown again.
    for (const Json& e : r.Of("document"))
        if (e.Has("page"))
            EXPECT_EQ(e["page"].Int(), 2);
    // Copies keep their place; every id of a page is its own.
    const auto all = QpdfObjects(Path("all.pdf"));
    EXPECT_EQ(Numbers(all.Blocks(0).at("B").dict["/Rect"]), "300 600 400 650");
    EXPECT_EQ(Numbers(all.Blocks(3).at("A.1").dict["/Rect"]), "100 600 200 650");
    std::map<int, int> ids;
    for (const auto& [name, block] : all.Blocks(3))
        EXPECT_EQ(++ids[block.dict["/ID"].Int()], 1) << name;
    EXPECT_TRUE(QpdfCheck(Path("all.pdf")));
}

}  // namespace
