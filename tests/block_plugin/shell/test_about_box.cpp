// The About box: shown from the Help menu's item through plughost (with a
// picture of the screen while it is open), and its texts, which carry the
// plug-in's version and the version the library's binding reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <wx/stattext.h>

#include "kestro.h"
#include "plughost_runner.h"
#include "service/CService.h"
#include "service/toolkit_host.h"
#include "shell/CBlockAboutDlg.h"

namespace {

TEST(AboutBox, OpensFromTheHelpMenuAndEndsWithOk)
{
    const std::string shot = std::string(KESTRO_BINARY_DIR) + "/about_box.png";
    std::remove(shot.c_str());
    const PlughostResult r = RunPlughost("dialogshot " + shot +
                                         "\ndialog CBlockAboutDlg\npress ok\n"
                                         "menu Ktro:Marked_Content_Tool_about\n"
                                         "menu Ktro:Marked_Content_Tool_about\n");
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    std::vector<std::string> seen;
    for (const Json& e : r.Of("dialog")) {
        EXPECT_EQ(e["name"].Str(), "CBlockAboutDlg");
        EXPECT_EQ(e["title"].Str(), "Kestro Blocks");
        seen.push_back(e["change"].Str() + ":" + e["result"].Str());
    }
    // The second run has no answer queued and is cancelled (Escape acts as OK).
    EXPECT_EQ(seen, (std::vector<std::string>{"open:", "close:ok", "open:", "close:cancel"}));
    EXPECT_TRUE(r.Of("error").empty());
    std::ifstream png(shot, std::ios::binary);
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG") << shot;
}

bool gFailed = false;

void Check(bool ok, const std::string& what)
{
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what.c_str());
        gFailed = true;
    }
}

void TextsNameBothVersions()
{
    ToolkitMarkEmbedded();
    if (!ToolkitInitialize())
        std::exit(1);
    ToolkitCreateFrameAndLoop();
    localResources = englResources;
    Service.PreloadResourceStrings();

    // The library's own answer, asked without the binding.
    PDF* p = PDF_new();
    const std::string direct = PDF_get_parameter(p, "version", 0);
    PDF_delete(p);
    Check(CBlockAboutDlg::LibraryVersion() == direct, "binding version " + direct);

    auto* dialog = new CBlockAboutDlg(mainFrame);
    std::vector<std::string> lines;
    for (wxWindow* child : dialog->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child))
            lines.push_back(text->GetLabel().ToStdString(wxConvUTF8));
    const std::vector<std::string> expected = {
        "Kestro Block Plugin 4.6p3 based on QFS " + direct, "(requires QFS 8.0.1 or above)",
        "This plugin works with Acrobat 8-11"};
    Check(lines == expected, "lines: " + (lines.empty() ? std::string() : lines[0]));
    Check(dialog->GetEscapeId() == 5100 && dialog->GetAffirmativeId() == 5100, "escape is OK");
    dialog->Destroy();
    ToolkitDeleteEventLoop();
    std::exit(gFailed ? 1 : 0);
}

TEST(AboutBox, TextsNameThePluginAndTheLibraryVersions)
{
    EXPECT_EXIT(TextsNameBothVersions(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
