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

#include "blocks_test_util.h"
#include "plughost_runner.h"
#include "propagation/CActiveDocumentsDlg.h"
#include "propagation/CBlocksPropagateData.h"
#include "propagation/propagate_dialog_util.h"
#include "service/CFileOpenSaveDialog.h"
#include "service_test_util.h"
#include "tool_test_util.h"

namespace {

using tooltest::QpdfObjects;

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
std::string PageWith(const std::string& boxes, const std::vector<std::string>& blocks = {})
{
    if (blocks.empty())
        return boxes;
    std::string all;
    for (const std::string& b : blocks)
        all += b;
    return boxes + " /PieceInfo << /Kestro << /Private << /Version 9 /Blocks << " + all + ">> >> >> >>";
}

const char* const kLetter = "/MediaBox [0 0 612 792]";

// A file of these pages (objects 3 on) and then the extra objects.
std::string Write(const std::string& name, const std::vector<std::string>& pages,
                  const std::vector<std::string>& extra = {})
{
    std::string kids;
    for (size_t i = 0; i < pages.size(); ++i)
        kids += svctest::PdfBuilder::Ref(static_cast<int>(i) + 3) + " ";
    svctest::PdfBuilder out;
    out.Add("<< /Type /Catalog /Pages 2 0 R >>");
    out.Add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (const std::string& entries : pages)
        out.Add("<< /Type /Page /Parent 2 0 R " + entries + " >>");
    for (const std::string& object : extra)
        out.Add(object);
    return out.Write("prop_" + name, 1);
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
    return r.AlertTexts();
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
                 {PageWith(kLetter), PageWith(kLetter), PageWith(kLetter, {Block("A", 1, "100 600 200 650"),
                                                               Block("B", 2, "300 600 400 650")}),
                  PageWith(kLetter, {Block("A", 1, "50 50 100 100")}), PageWith(kLetter)});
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
    for (const Json& e : r.Of("document")) {
        if (!e.Has("page"))
            continue;
        EXPECT_EQ(e["page"].Int(), 2);
    }
    // Copies keep their place; every id of a page is its own.
    const auto all = QpdfObjects(Path("all.pdf"));
    EXPECT_EQ(Numbers(all.Blocks(0).at("B").dict["/Rect"]), "300 600 400 650");
    EXPECT_EQ(Numbers(all.Blocks(3).at("A.1").dict["/Rect"]), "100 600 200 650");
    std::map<int, int> ids;
    for (const auto& [name, block] : all.Blocks(3))
        EXPECT_EQ(++ids[block.dict["/ID"].Int()], 1) << name;
    EXPECT_TRUE(QpdfCheck(Path("all.pdf")));
}

// ---- Export ------------------------------------------------------------------------

// Source pages 1 and 2 carry A and B; the destination has five pages, its
// first with a locked Block L and an unlocked one U.
struct ExportCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> pages;
    const char* message;
    const char* after = "";  // script lines in the destination after the export
};

TEST(Export, IntoAnOpenDocumentWithAndWithoutRepeat)
{
    const std::string src = Write("exp_src.pdf", {PageWith(kLetter, {Block("A", 1, "100 600 200 650")}),
                                                  PageWith(kLetter, {Block("B", 1, "300 600 400 650")})});
    const std::string dst = Write("exp_dst.pdf", {PageWith(kLetter, {Block("L", 1, "10 10 20 20", "/Locked true"),
                                                                 Block("U", 2, "30 30 40 40")}),
                                                  PageWith(kLetter), PageWith(kLetter), PageWith(kLetter), PageWith(kLetter)});
    const std::vector<std::pair<std::string, std::string>> toDocument = {
        {"IDC_RADIO_TO_DOCUMENT", "true"}, {"click", "IDC_BUTTON_DEST_CHOOSE"}};
    auto with = [&toDocument](std::vector<std::pair<std::string, std::string>> more) {
        more.insert(more.begin(), toDocument.begin(), toDocument.end());
        return more;
    };
    const std::vector<ExportCase> cases = {
        {"repeat", with({{"IDC_CHECK_REPEAT_TEMPLATE", "true"}}), {"A L U", "B", "A", "B", "A"},
         "Exported 5 Block(s)"},
        {"once", with({}), {"A L U", "B", "", "", ""}, "Exported 2 Block(s)"},
        // Deleting the existing Blocks keeps the locked one.
        {"replace", with({{"IDC_CHECK_REPLACE_TEMPLATE", "true"}}), {"A L", "B", "", "", ""},
         "Exported 2 Block(s)"},
        // The deletion is one undo step; the added Blocks stay.
        {"replace_undo", with({{"IDC_CHECK_REPLACE_TEMPLATE", "true"}}), {"A L U", "B", "", "", ""},
         "Exported 2 Block(s)", "tool Calvetta\nmenu Ktro:Undo_Markup_Block\n"},
        // Destination pages 2 to 4 from source pages 2 to 2, repeated.
        {"ranges",
         with({{"IDC_RADIO_FROM_PAGE", "true"}, {"IDC_EDIT_FROM_PAGE", "2"}, {"IDC_EDIT_TO_PAGE", "2"},
               {"IDC_RADIO_DEST_FROM_PAGE", "true"}, {"IDC_EDIT_DEST_FROM_PAGE", "2"},
               {"IDC_EDIT_DEST_TO_PAGE", "4"}, {"IDC_CHECK_REPEAT_TEMPLATE", "true"}}),
         {"L U", "B", "B", "B", ""}, "Exported 3 Block(s)"},
    };
    std::string script;
    for (const ExportCase& c : cases) {
        const std::string out = Path(std::string("exp_") + c.name + ".pdf");
        std::remove(out.c_str());
        script += "open " + dst + "\nopen " + src + "\n" + Answer("CActiveDocumentsDlg", {}) +
                  Answer("DLG_DIALOG_EXPORT", c.settings) + "menu Ktro:Export\nfront 0\n" + c.after + "save " + out +
                  "\nclose\nclose\n";
    }
    const PlughostResult r = RunScript(script);
    std::vector<std::string> messages;
    for (const ExportCase& c : cases) {
        EXPECT_EQ(NamesPerPage(Path(std::string("exp_") + c.name + ".pdf"), 5), c.pages) << c.name;
        messages.push_back(c.message);
    }
    EXPECT_EQ(AlertTexts(r), messages);
    // The chooser listed the destination, the one other open document.
    int choosers = 0;
    for (const Json& e : r.Of("dialog"))
        choosers += e["name"].Str() == "CActiveDocumentsDlg" && e["change"].Str() == "close" &&
                    e["result"].Str() == "ok";
    EXPECT_EQ(choosers, 5);
}

// The place relative to the crop box's top-left corner stays; the
// existing file is chosen, opened for the export, saved and closed.
TEST(Export, IntoAnExistingFileKeepsTheOffsetFromTheCropBox)
{
    const std::string src = Write("crop_src.pdf", {PageWith("/MediaBox [0 0 595 842] /CropBox [0 0 595 842]",
                                                        {Block("P", 1, "100 650 200 700")})});
    const std::string dst = Write("crop_dst.pdf", {PageWith("/MediaBox [0 0 615 862] /CropBox [10 10 605 852]"),
                                                   PageWith("/MediaBox [0 0 615 862] /CropBox [10 10 605 852]")});
    const PlughostResult r = RunScript("open " + src + "\nfile " + dst + "\n" +
                                       Answer("DLG_DIALOG_EXPORT", {{"click", "IDC_BUTTON_DEST_CHOOSE"}}) +
                                       "menu Ktro:Export\ndump documents\n");
    EXPECT_EQ(AlertTexts(r), std::vector<std::string>{"Exported 1 Block(s)"});
    const auto blocks = QpdfObjects(dst).Blocks(0);
    ASSERT_EQ(blocks.count("P"), 1u) << r.stdoutText;
    EXPECT_EQ(Numbers(blocks.at("P").dict["/Rect"]), "110 660 210 710");
    EXPECT_TRUE(QpdfObjects(dst).Blocks(1).empty());
    EXPECT_TRUE(QpdfCheck(dst));
    // The file dialog offered both filters, in the order added.
    const std::vector<Json> dialogs = r.Of("file-dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["kind"].Str(), "open");
    EXPECT_EQ(dialogs[0]["title"].Str(), "Choose file for export");
    const Json& filters = dialogs[0]["filters"];
    ASSERT_EQ(filters.items.size(), 2u);
    EXPECT_EQ(filters.items[0]["description"].Str(), "Adobe PDF Files");
    EXPECT_EQ(filters.items[0]["extensions"].items.at(0).Str(), "pdf");
    EXPECT_EQ(filters.items[1]["description"].Str(), "Export files");
    EXPECT_EQ(filters.items[1]["extensions"].items.at(0).Str(), "qbt");
    // The destination window is gone again: only the source is open.
    int listed = 0;
    for (const Json& e : r.Of("document"))
        listed += e.Has("page") ? 1 : 0;
    EXPECT_EQ(listed, 1);
}

// Between pages of different rotation the Block keeps the place the user
// sees: 100 to 200 from the left edge of a page turned by 90 degrees is 100
// to 200 from the top of an upright one.
TEST(Export, AcrossARotationKeepsThePlaceTheUserSees)
{
    const std::string src =
        Write("rot_src.pdf", {PageWith(std::string(kLetter) + " /Rotate 90", {Block("R", 1, "100 600 200 650")})});
    const std::string dst = Write("rot_dst.pdf", {PageWith(kLetter)});
    const PlughostResult r = RunScript("open " + src + "\nfile " + dst + "\n" +
                                       Answer("DLG_DIALOG_EXPORT", {{"click", "IDC_BUTTON_DEST_CHOOSE"}}) +
                                       "menu Ktro:Export\n");
    EXPECT_EQ(AlertTexts(r), std::vector<std::string>{"Exported 1 Block(s)"});
    const auto blocks = QpdfObjects(dst).Blocks(0);
    ASSERT_EQ(blocks.count("R"), 1u);
    EXPECT_EQ(Numbers(blocks.at("R").dict["/Rect"]), "600 592 650 692");
}

// Source pages 2 to 4 of four go to a new template file of three pages, all
// with the media box of the page shown; the form-field link is cut. The
// Blocks come back from that file with names made free on their pages.
TEST(Export, ToANewFileAndImportedBack)
{
    const std::string box = "/MediaBox [0 0 500 700]";
    const std::string src =
        Write("new_src.pdf",
              {PageWith(box), PageWith(box, {Block("Price", 3, "50 50 150 100", "/AcroForm 7 0 R")}),
               PageWith(box, {Block("Qty", 1, "60 60 160 110")}), PageWith(box, {Block("Total", 2, "70 70 170 120")})},
              {"<< /Type /Annot /Subtype /Widget /Rect [50 50 150 100] >>"});
    const std::string qbt = Path("new_out.qbt");
    std::remove(qbt.c_str());
    const std::string target = Write("new_target.pdf", {PageWith(kLetter, {Block("Price", 1, "1 1 2 2")}),
                                                        PageWith(kLetter), PageWith(kLetter)});
    const std::string imported = Path("new_imported.pdf");
    std::remove(imported.c_str());
    const PlughostResult r = RunScript(
        "open " + src + "\npage 1\n" +
        Answer("DLG_DIALOG_EXPORT", {{"IDC_RADIO_TO_NEW_FILE", "true"}, {"IDC_RADIO_FROM_PAGE", "true"},
                                     {"IDC_EDIT_FROM_PAGE", "2"}, {"IDC_EDIT_TO_PAGE", "4"},
                                     {"IDC_EDIT_DESTINATION", qbt}}) +
        "menu Ktro:Export\nclose\nopen " + target + "\nfile " + qbt + "\n" +
        Answer("DLG_DIALOG_IMPORT", {{"click", "IDC_BUTTON_DEST_CHOOSE"}}) + "menu Ktro:Import\nsave " + imported +
        "\n");
    EXPECT_EQ(AlertTexts(r), (std::vector<std::string>{"Exported 3 Block(s)", "Imported 3 Block(s) from " + qbt}));

    ASSERT_TRUE(QpdfCheck(qbt));
    const QpdfObjects file(qbt);
    EXPECT_EQ(NamesPerPage(qbt, 3), (std::vector<std::string>{"Price", "Qty", "Total"}));
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(Numbers(file.Page(p)["/MediaBox"]), "0 0 500 700") << p;
    EXPECT_EQ(tooltest::Run("qpdf --show-npages '" + qbt + "'"), "3\n");
    const Json& link = file.Blocks(0).at("Price").dict["/AcroForm"];
    EXPECT_TRUE(link.type == Json::kNull) << "AcroForm is still linked";
    EXPECT_EQ(Numbers(file.Blocks(2).at("Total").dict["/Rect"]), "70 70 170 120");

    EXPECT_EQ(NamesPerPage(imported, 3), (std::vector<std::string>{"Price Price.1", "Qty", "Total"}));
    // A new Block's id follows the larger of its own and the page's counter:
    // 3 became 4 in the template, 4 becomes 5 next to the target's Block 1.
    EXPECT_EQ(file.Blocks(0).at("Price").dict["/ID"].Int(), 4);
    EXPECT_EQ(QpdfObjects(imported).Blocks(0).at("Price.1").dict["/ID"].Int(), 5);
    const std::vector<Json> dialogs = r.Of("file-dialog");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["title"].Str(), "Import from");
    EXPECT_EQ(dialogs[0]["filters"].items.at(1)["description"].Str(), "Import files");
}

// An existing file is replaced by a new export only after the user agreed,
// and a save that fails leaves it as it was.
TEST(Export, ReplacesAnExistingFileOnlyWhenConfirmed)
{
    const std::string src = Write("repl_src.pdf", {PageWith(kLetter, {Block("A", 1, "100 600 200 650")})});
    const std::string dir = Path("repl_dir");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string target = dir + "/target.pdf";
    std::filesystem::copy_file(Write("repl_old.pdf", {PageWith(kLetter), PageWith(kLetter)}), target);
    const std::string old = FileBytes(target);
    const std::string exportNew = Answer(
        "DLG_DIALOG_EXPORT", {{"IDC_RADIO_TO_NEW_FILE", "true"}, {"IDC_EDIT_DESTINATION", target}});

    // Declined: the dialog stays open and, with no one to change it, is cancelled.
    PlughostResult r = RunScript("open " + src + "\nanswer 2\n" + exportNew + "menu Ktro:Export\n");
    EXPECT_EQ(AlertTexts(r), std::vector<std::string>{target + " already exists. Do you want to replace it?"});
    EXPECT_EQ(FileBytes(target), old);

    // The save fails half-way: the old file stays and no temporary file is left.
    PlughostOptions failing;
    const char* asan = std::getenv("ASAN_OPTIONS");
    failing.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    failing.env["LD_PRELOAD"] = WRITE_FAILURE_SHIM;
    failing.env["KESTRO_FAIL_PATH"] = dir + "/.kestro-save-*";
    failing.env["KESTRO_FAIL_AFTER"] = "100";
    r = RunScript("open " + src + "\nanswer 1\n" + exportNew + "menu Ktro:Export\n", failing);
    EXPECT_EQ(AlertTexts(r), (std::vector<std::string>{target + " already exists. Do you want to replace it?",
                                                       "Couldn't save " + target, "Couldn't export any Blocks"}));
    EXPECT_EQ(FileBytes(target), old);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 1);

    // Agreed: the new file replaces the old one.
    r = RunScript("open " + src + "\nanswer 1\n" + exportNew + "menu Ktro:Export\n");
    EXPECT_EQ(AlertTexts(r).back(), "Exported 1 Block(s)");
    EXPECT_EQ(NamesPerPage(target, 1), std::vector<std::string>{"A"});
    EXPECT_EQ(tooltest::Run("qpdf --show-npages '" + target + "'"), "1\n");
}

// ---- Import ------------------------------------------------------------------------

struct ImportCase {
    const char* name;
    const char* file;  // "t1", "f6", "none" or "self"
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> pages;  // Blocks of the four pages afterwards
    const char* message;             // the last alert; %s is the file
};

TEST(Import, PageLoopsWithAndWithoutRepeat)
{
    const std::string t1 = svctest::WritePages("prop_imp_t1.qbt", {PageWith(kLetter, {Block("T", 1, "10 10 50 50")})});
    std::vector<std::string> sixPages;
    for (int i = 1; i <= 6; ++i)
        sixPages.push_back(PageWith(kLetter, {Block("F" + std::to_string(i), i, "20 20 60 60")}));
    const std::string f6 = Write("imp_f6.pdf", sixPages);
    const std::string none = Write("imp_none.pdf", {PageWith(kLetter)});
    const std::string noneBytes = FileBytes(none);
    const std::string target = Write("imp_target.pdf", {PageWith(kLetter), PageWith(kLetter), PageWith(kLetter), PageWith(kLetter)});
    const std::map<std::string, std::string> files = {{"t1", t1}, {"f6", f6}, {"none", none}, {"self", target}};
    const std::pair<std::string, std::string> repeat = {"IDC_CHECK_REPEAT_TEMPLATE", "true"};
    const std::vector<std::pair<std::string, std::string>> range34 = {
        {"IDC_RADIO_FROM_PAGE", "true"}, {"IDC_EDIT_FROM_PAGE", "3"}, {"IDC_EDIT_TO_PAGE", "4"}};
    auto plus = [](std::vector<std::pair<std::string, std::string>> a, std::pair<std::string, std::string> b) {
        a.push_back(b);
        return a;
    };
    const std::vector<ImportCase> cases = {
        {"t1", "t1", {}, {"T", "", "", ""}, "Imported 1 Block(s) from %s"},
        {"t1_repeat", "t1", {repeat}, {"T", "T", "T", "T"}, "Imported 4 Block(s) from %s"},
        {"f6", "f6", {}, {"F1", "F2", "F3", "F4"}, "Imported 4 Block(s) from %s"},
        // Pages 3 and 4 from a one-page template: only with repeat, from its first page.
        {"t1_34", "t1", range34, {"", "", "", ""}, "Couldn't import any Blocks from %s"},
        {"t1_34_repeat", "t1", plus(range34, repeat), {"", "", "T", "T"}, "Imported 2 Block(s) from %s"},
        {"none", "none", {}, {"", "", "", ""}, "Couldn't import any Blocks from %s"},
        // The front document's own file is refused.
        {"self", "self", {}, {"", "", "", ""}, "Document %s already open in Acrobat"},
    };
    std::string script;
    for (const ImportCase& c : cases) {
        const std::string out = Path(std::string("imp_out_") + c.name + ".pdf");
        std::remove(out.c_str());
        script += "open " + target + "\n" +
                  Answer("DLG_DIALOG_IMPORT",
                         plus(c.settings, {"IDC_EDIT_DESTINATION", files.at(c.file)})) +
                  "menu Ktro:Import\nsave " + out + "\nclose\n";
    }
    const PlughostResult r = RunScript(script);
    const std::vector<std::string> alerts = AlertTexts(r);
    ASSERT_EQ(alerts.size(), cases.size()) << r.stdoutText;
    for (size_t i = 0; i < cases.size(); ++i) {
        const ImportCase& c = cases[i];
        EXPECT_EQ(NamesPerPage(Path(std::string("imp_out_") + c.name + ".pdf"), 4), c.pages) << c.name;
        std::string message = c.message;
        message.replace(message.find("%s"), 2, files.at(c.file));
        EXPECT_EQ(alerts[i], message) << c.name;
    }
    EXPECT_EQ(FileBytes(none), noneBytes);
    // Every file the runs opened was closed again.
    int opened = 0, closed = 0;
    for (const Json& e : r.Of("document")) {
        opened += e["change"].Str() == "open";
        closed += e["change"].Str() == "close";
    }
    EXPECT_EQ(opened, closed);
}

// ---- Pieces, in the test's own process ------------------------------------------------

TEST(FileFilters, ExtensionListsAreSplitAtTheirCommas)
{
    struct Case {
        const char* list;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"tif, tiff", {"tif", "tiff"}},
        {"pdf", {"pdf"}},
        {"", {""}},
        // The character after a comma is always skipped.
        {"pdf,qbt", {"pdf", "bt"}},
        {"jpx, jp2, jpf, jpm", {"jpx", "jp2", "jpf", "jpm"}},
        // A list that ends right after its comma: an empty last piece.
        {"pdf,", {"pdf", ""}},
        {"pdf, ", {"pdf", ""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out;
        EXPECT_EQ(CFileOpenSaveDialog::ParseFilterExtensions(c.list, out), static_cast<int>(c.pieces.size()))
            << c.list;
        EXPECT_EQ(out, c.pieces) << c.list;
    }
}

TEST(FileFilters, DescriptorsCarryTheExtensionsAlone)
{
    kestro_host::resetHost();
    CFileOpenSaveDialog dialog("Import from");
    dialog.AddFilter("Adobe PDF Files", "pdf", kPdfMacFileType, 0);
    dialog.AddFilter("Images", "tif, " + std::string(40, 'x'), kPdfMacFileType, 7);
    ASSERT_EQ(dialog.Filters().size(), 2u);
    const AVFileFilterRec* pdf = dialog.Filters()[0];
    ASSERT_EQ(pdf->numFileDescs, 1);
    EXPECT_STREQ(pdf->fileDescs[0].extension, "pdf");
    EXPECT_EQ(pdf->fileDescs[0].macFileType, 0u);
    EXPECT_EQ(pdf->fileDescs[0].macFileCreator, 0u);
    EXPECT_STREQ(ASTextGetUTF8(pdf->filterDescription), "Adobe PDF Files");
    const AVFileFilterRec* images = dialog.Filters()[1];
    ASSERT_EQ(images->numFileDescs, 2);
    // The field holds 31 characters and its zero.
    EXPECT_EQ(std::string(images->fileDescs[1].extension), std::string(31, 'x'));

    std::vector<std::string> shown;
    kestro_host::setEventSink([&shown](const std::string& line) { shown.push_back(line); });
    // Cancelled: the caller's text stays.
    std::string result = "kept";
    EXPECT_FALSE(dialog.ActivateSaveDialog("", result));
    EXPECT_EQ(result, "kept");
    kestro_host::queueFileAnswer("/tmp/chosen.pdf");
    EXPECT_TRUE(dialog.ActivateOpenDialog("", result));
    EXPECT_EQ(result, "/tmp/chosen.pdf");
    // The host's dialog offers the filters in the order added, both times.
    ASSERT_EQ(shown.size(), 2u);
    for (const std::string& line : shown) {
        const Json e = ParseJson(line);
        ASSERT_EQ(e["filters"].items.size(), 2u) << line;
        EXPECT_EQ(e["filters"].items[0]["description"].Str(), "Adobe PDF Files");
        EXPECT_EQ(e["filters"].items[1]["extensions"].items.size(), 2u);
    }
    kestro_host::resetHost();
    kestro_host::setEventSink([](const std::string&) {});
}

class OpenDocuments : public blocktest::ModelTest {};

// A file open under another spelling of its path counts as open, and the
// import run uses that document as it is instead of closing it.
TEST_F(OpenDocuments, AreKnownByTheirCanonicalPath)
{
    const std::string dir = Path("spell");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string src = dir + "/src.pdf";
    std::filesystem::copy_file(Write("spell_src.pdf", {PageWith(kLetter, {Block("S", 1, "10 10 50 50")})}), src);
    std::filesystem::create_symlink(src, dir + "/link.pdf");
    const std::string target = Write("spell_target.pdf", {PageWith(kLetter), PageWith(kLetter)});

    AVDoc targetDoc = Open(target);
    AVDoc srcDoc = Open(dir + "/./src.pdf");
    kestro_host::setFrontDocument(0);
    ASSERT_EQ(AVAppGetActiveDoc(), targetDoc);

    std::vector<ActiveDocument> listed;
    AVAppEnumDocs(MrkupActiveAVDocEnum, &listed);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].avDoc, srcDoc);
    EXPECT_EQ(listed[0].name, "src.pdf");
    EXPECT_TRUE(IsPathOfOpenDocument(src, listed));
    EXPECT_TRUE(IsPathOfOpenDocument(dir + "/link.pdf", listed));
    EXPECT_TRUE(IsPathOfOpenDocument(dir + "/../prop_spell/src.pdf", listed));
    EXPECT_TRUE(IsPathOfOpenDocument(target, {}));  // the front document
    EXPECT_FALSE(IsPathOfOpenDocument(dir + "/other.pdf", listed));

    CBlocksPropagateData data(targetDoc, 0, 2, ImportCreateBlocks | ImportAllBlocks);
    data.ExportFile(dir + "/link.pdf");
    data.FromPage(0);
    data.ToPage(2);
    EXPECT_EQ(data.Import(), 1);
    EXPECT_EQ(AVAppGetNumDocs(), 2);
    EXPECT_EQ(kestro_host::documentIndex(srcDoc), 1);
    EXPECT_EQ(AVAppGetActiveDoc(), targetDoc);
    CloseAll();
}

// ---- What the dialogs refuse ----------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::string script;  // documents opened, answers queued, the command
    std::vector<std::string> alerts;
};

TEST(Dialogs, RefuseWhatCannotBeDone)
{
    const std::string dir = Path("refuse");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string front = dir + "/front.pdf";
    const std::string other = dir + "/other.pdf";
    const std::string three = dir + "/three.pdf";
    std::filesystem::copy_file(Write("refuse_front.pdf", {PageWith(kLetter, {Block("A", 1, "100 600 200 650")})}),
                               front);
    std::filesystem::copy_file(Write("refuse_other.pdf", {PageWith(kLetter)}), other);
    std::filesystem::copy_file(Write("refuse_three.pdf", {PageWith(kLetter), PageWith(kLetter), PageWith(kLetter)}),
                               three);
    const std::string text = dir + "/notes.pdf";
    std::ofstream(text) << "not a PDF file\n";
    const std::string fresh = dir + "/fresh.pdf";
    const std::string otherSpelled = dir + "/./other.pdf";

    const std::string openFront = "open " + front + "\n";
    const std::string openBoth = "open " + other + "\nopen " + front + "\n";
    auto exportWith = [](const std::vector<std::pair<std::string, std::string>>& settings) {
        return Answer("DLG_DIALOG_EXPORT", settings) + "menu Ktro:Export\n";
    };
    auto importWith = [](const std::vector<std::pair<std::string, std::string>>& settings) {
        return Answer("DLG_DIALOG_IMPORT", settings) + "menu Ktro:Import\n";
    };
    const std::string alreadyOpen = "Document " + otherSpelled + " already open in Acrobat";
    const std::vector<RefusalCase> cases = {
        // Alone in the host: "Open Document" cannot be chosen, and nothing names a file.
        {"alone", openFront + exportWith({{"IDC_RADIO_TO_DOCUMENT", "true"}}),
         {"Please choose a valid document or file name"}},
        {"export_open_typed", openBoth + exportWith({{"IDC_EDIT_DESTINATION", otherSpelled}}), {alreadyOpen}},
        // A chosen open file is not taken over.
        {"export_open_chosen",
         openBoth + "file " + otherSpelled + "\n" + exportWith({{"click", "IDC_BUTTON_DEST_CHOOSE"}}),
         {alreadyOpen, "Please choose a valid document or file name"}},
        {"export_not_pdf", openFront + exportWith({{"IDC_EDIT_DESTINATION", text}}),
         {"Please choose a valid document or file name"}},
        // A destination range past the chosen file's three pages.
        {"export_dest_range",
         openFront + "file " + three + "\n" +
             exportWith({{"click", "IDC_BUTTON_DEST_CHOOSE"}, {"IDC_RADIO_DEST_FROM_PAGE", "true"},
                         {"IDC_EDIT_DEST_FROM_PAGE", "1"}, {"IDC_EDIT_DEST_TO_PAGE", "4"}}),
         {"Please input valid page range"}},
        {"export_source_range",
         openFront + exportWith({{"IDC_RADIO_FROM_PAGE", "true"}, {"IDC_EDIT_FROM_PAGE", "2"},
                                 {"IDC_EDIT_TO_PAGE", "1"}, {"IDC_EDIT_DESTINATION", fresh}}),
         {"Please input valid page range"}},
        {"export_cancel", openFront + Answer("DLG_DIALOG_EXPORT", {}, "cancel") + "menu Ktro:Export\n", {}},
        // An existing file that is not there yet is made anew.
        {"export_missing_file", openFront + exportWith({{"IDC_EDIT_DESTINATION", fresh}}),
         {"Exported 1 Block(s)"}},
        {"import_missing", openFront + importWith({{"IDC_EDIT_DESTINATION", dir + "/missing.pdf"}}),
         {"Please enter a valid file name"}},
        {"import_empty", openFront + importWith({}), {"Please enter a valid file name"}},
        {"import_open_typed", openBoth + importWith({{"IDC_EDIT_DESTINATION", otherSpelled}}), {alreadyOpen}},
        // The front document's own file, chosen: refused, the field stays empty.
        {"import_front_chosen",
         openFront + "file " + front + "\n" + importWith({{"click", "IDC_BUTTON_DEST_CHOOSE"}}),
         {"Document " + front + " already open in Acrobat", "Please enter a valid file name"}},
        {"import_range",
         openFront + importWith({{"IDC_EDIT_DESTINATION", three}, {"IDC_RADIO_FROM_PAGE", "true"},
                                 {"IDC_EDIT_FROM_PAGE", "1"}, {"IDC_EDIT_TO_PAGE", "2"}}),
         {"Please input valid page range"}},
    };
    // One run: each case closes what it opened; alerts belong to the case
    // whose lines caused them.
    std::filesystem::remove(fresh);
    std::string script;
    std::vector<int> firstLine;
    int lines = 0;
    for (const RefusalCase& c : cases) {
        firstLine.push_back(lines + 1);
        std::string part = c.script;
        for (size_t at = part.find("open "); at != std::string::npos; at = part.find("open ", at + 1))
            if (at == 0 || part[at - 1] == '\n')
                part += "close\n";
        lines += static_cast<int>(std::count(part.begin(), part.end(), '\n'));
        script += part;
    }
    const PlughostResult r = RunScript(script);
    std::vector<std::vector<std::string>> alerts(cases.size());
    for (const Json& e : r.Of("alert")) {
        const auto at = std::upper_bound(firstLine.begin(), firstLine.end(), e["line"].Int());
        alerts[static_cast<size_t>(at - firstLine.begin()) - 1].push_back(e["text"].Str());
    }
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(alerts[i], cases[i].alerts) << cases[i].name;
    EXPECT_EQ(NamesPerPage(fresh, 1), std::vector<std::string>{"A"});
    EXPECT_EQ(tooltest::Run("qpdf --show-npages '" + other + "'"), "1\n");
}

// The dialogs of the other languages carry the same controls: the same
// script drives them, and the messages come in the user's language.
TEST(Dialogs, WorkTheSameInEveryLanguage)
{
    const std::string in = FivePages();
    struct Case {
        const char* language;
        const char* refused;
        const char* exported;
    };
    const Case cases[] = {
        {"DEU", "Bitte geben Sie einen gültigen Seitenbereich ein", "3 Block/Blöcke exportiert"},
        {"JPN", "有効なページ範囲を入力してください", "3 個のブロックを書き出しました"},
    };
    for (const Case& c : cases) {
        const std::string out = Path(std::string("lang_") + c.language + ".pdf");
        std::remove(out.c_str());
        const PlughostResult r = RunScript(
            std::string("language ") + c.language + "\nopen " + in + "\npage 2\n" +
            Answer("DLG_DIALOG_DUPLICATE",
                   {{"IDC_RADIO_FROM_PAGE", "true"}, {"IDC_EDIT_FROM_PAGE", "3"}, {"IDC_EDIT_TO_PAGE", "2"}}) +
            "menu Ktro:Duplicate\n" +
            Answer("DLG_DIALOG_EXPORT", {{"IDC_RADIO_TO_NEW_FILE", "true"}, {"IDC_EDIT_DESTINATION", out}}) +
            "menu Ktro:Export\n");
        EXPECT_EQ(AlertTexts(r), (std::vector<std::string>{c.refused, c.exported})) << c.language;
        EXPECT_EQ(NamesPerPage(out, 5), (std::vector<std::string>{"", "", "A B", "A", ""})) << c.language;
    }
}

}  // namespace
