// The preview configuration dialog and the options dialog, driven through
// plughost: what OK, Cancel and Save do to the preview's options, seen in
// the configuration files the dialog writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plughost_runner.h"

namespace {

std::string Path(const std::string& name) { return std::string(KESTRO_BINARY_DIR) + "/preview_dlg_" + name; }

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

PlughostResult RunScript(const std::string& script)
{
    PlughostResult r = RunPlughost(script);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    for (const Json& e : r.Of("error"))
        ADD_FAILURE() << "error event: " << e["text"].Str();
    return r;
}

using Settings = std::vector<std::pair<std::string, std::string>>;

std::string Configure(const Settings& settings, const std::string& button)
{
    std::string s = "dialog DLG_DIALOG_CONFIGURATION\n";
    for (const auto& [control, value] : settings) s += "set " + control + " " + value + "\n";
    return s + "press " + button + "\nmenu Ktro:MarkUp_DefaultPreviewOptions\n";
}

// Saves the engine's options (through a dialog that is then cancelled).
std::string SaveTo(const std::string& path)
{
    return "file " + path + "\n" + Configure({{"click", "IDC_BUTTON_CONFIG_SAVE"}}, "cancel");
}

std::string Element(const std::string& file, const std::string& name)
{
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    const size_t a = file.find(open);
    const size_t b = file.find(close);
    if (a == std::string::npos || b == std::string::npos)
        return "<missing>";
    return file.substr(a + open.size(), b - a - open.size());
}

}  // namespace

TEST(PreviewConfigurationDialog, OkTakesTheControlsCancelDiscardsThem)
{
    const std::string okFile = Path("ok.QFSoptions");
    const std::string cancelFile = Path("cancel.QFSoptions");
    const std::string beforeFile = Path("before.QFSoptions");
    for (const std::string& f : {okFile, cancelFile, beforeFile}) std::remove(f.c_str());

    const PlughostResult r = RunScript(
        SaveTo(beforeFile) +
        Configure({{"IDC_RADIO_SOURCE_PAGE", "true"}, {"IDC_RADIO_EXT_FOLDER", "true"},
                   {"IDC_EDIT_EXT_FOLDER", "/typed_folder"}, {"IDC_CHECK_AUTOSAVE", "true"},
                   {"IDC_CHECK_CLONE_PDFX", "true"}},
                  "ok") +
        SaveTo(okFile) +
        Configure({{"IDC_RADIO_SOURCE_ALL_PAGES", "true"}, {"IDC_RADIO_DEFAULT_OUTPUT", "true"},
                   {"IDC_CHECK_ADD_LAYER", "true"}},
                  "cancel") +
        SaveTo(cancelFile));

    // Only the first creation of the options reports the missing file.
    std::vector<std::string> alerts;
    for (const Json& e : r.Of("alert")) alerts.push_back(e["text"].Str());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("default.QFSoptions'; using default settings"), std::string::npos) << alerts[0];

    const std::string before = ReadAll(beforeFile);
    EXPECT_EQ(Element(before, "Preview_mode"), "document");
    EXPECT_EQ(Element(before, "Destination"), "");
    EXPECT_EQ(Element(before, "Layers"), "true");

    const std::string ok = ReadAll(okFile);
    EXPECT_EQ(Element(ok, "Preview_mode"), "page");
    EXPECT_EQ(Element(ok, "Destination"), "/typed_folder");
    EXPECT_EQ(Element(ok, "Autosave"), "true");
    // Cloning turned the layers box off.
    EXPECT_EQ(Element(ok, "Clone"), "true");
    EXPECT_EQ(Element(ok, "Layers"), "false");

    // Cancel kept what OK had stored.
    const std::string cancelled = ReadAll(cancelFile);
    EXPECT_EQ(Element(cancelled, "Preview_mode"), "page");
    EXPECT_EQ(Element(cancelled, "Destination"), "/typed_folder");
    EXPECT_EQ(Element(cancelled, "Layers"), "false");
}

TEST(PreviewConfigurationDialog, SaveWritesTheCollectionNotTheBoxes)
{
    const std::string saved = Path("boxes.QFSoptions");
    std::remove(saved.c_str());
    // The check boxes reach the options only at OK; a destination radio
    // button at once.
    RunScript("file " + saved + "\n" +
              Configure({{"IDC_CHECK_AUTOSAVE", "true"}, {"IDC_RADIO_EXT_FOLDER", "true"},
                         {"click", "IDC_BUTTON_CONFIG_SAVE"}},
                        "cancel"));
    const std::string file = ReadAll(saved);
    EXPECT_EQ(Element(file, "Autosave"), "false");
    EXPECT_NE(file.find("\r\n"), std::string::npos);
}

TEST(PreviewConfigurationDialog, LoadRefreshesTheControls)
{
    const std::string source = Path("load_source.QFSoptions");
    const std::string after = Path("load_after.QFSoptions");
    std::remove(after.c_str());
    std::ofstream(source, std::ios::binary)
        << "<Block_Plugin><Configuration><Preferences><Preview_mode>page</Preview_mode>"
           "<Destination>/loaded</Destination><Layers>true</Layers><Clone>true</Clone></Preferences>"
           "<Preview_options><PDF_fill_textblock>fontsize=9</PDF_fill_textblock></Preview_options>"
           "</Configuration></Block_Plugin>";
    // Load, then OK: the controls shown after the load go back into the options.
    RunScript("file " + source + "\n" + Configure({{"click", "IDC_BUTTON_CONFIG_LOAD"}}, "ok") + SaveTo(after));
    const std::string file = ReadAll(after);
    EXPECT_EQ(Element(file, "Preview_mode"), "page");
    EXPECT_EQ(Element(file, "Destination"), "/loaded");
    EXPECT_EQ(Element(file, "Clone"), "true");
    EXPECT_EQ(Element(file, "Layers"), "false");
    EXPECT_NE(Element(file, "PDF_fill_textblock").find("fontsize=9"), std::string::npos);
}
