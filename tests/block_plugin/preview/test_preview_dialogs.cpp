// The preview configuration dialog and the options dialog, driven through
// plughost: what OK, Cancel and Save do to the preview's options, seen in
// the configuration files the dialog writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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

    // A plug-in folder without configuration file is no error.
    EXPECT_TRUE(r.Of("alert").empty()) << r.Of("alert")[0]["text"].Str();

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

namespace {

// The host's file dialogs that a run showed, in order.
std::vector<Json> FileDialogs(const PlughostResult& r) { return r.Of("file-dialog"); }

}  // namespace

// OK keeps the configuration file's full path even where the field shows
// only its name: the Load dialog of the next run suggests the same file.
TEST(PreviewConfigurationDialog, OkStoresTheFullPathOfTheConfigurationFile)
{
    const std::string elsewhere = Path("elsewhere.QFSoptions");
    std::remove(elsewhere.c_str());
    const std::string load = "file cancel\n";
    const PlughostResult r = RunScript(load + Configure({{"click", "IDC_BUTTON_CONFIG_LOAD"}}, "ok") + load +
                                       Configure({{"click", "IDC_BUTTON_CONFIG_LOAD"}}, "cancel") +
                                       "file " + elsewhere + "\n" + load +
                                       Configure({{"click", "IDC_BUTTON_CONFIG_SAVE"}, {"click", "IDC_BUTTON_CONFIG_LOAD"}}, "ok") +
                                       load + Configure({{"click", "IDC_BUTTON_CONFIG_LOAD"}}, "cancel"));
    const std::vector<Json> dialogs = FileDialogs(r);
    ASSERT_EQ(dialogs.size(), 5u);
    const std::string first = dialogs[0]["initial"].Str();
    const std::string tail = "/plugins/Kestro Block Plugin/default.QFSoptions";
    ASSERT_GT(first.size(), tail.size());
    EXPECT_EQ(first[0], '/') << first;
    EXPECT_EQ(first.substr(first.size() - tail.size()), tail);
    EXPECT_EQ(dialogs[1]["initial"].Str(), first);
    // A file outside the plug-in folder is shown and kept whole.
    EXPECT_EQ(dialogs[2]["kind"].Str(), "save");
    EXPECT_EQ(dialogs[3]["initial"].Str(), elsewhere);
    EXPECT_EQ(dialogs[4]["initial"].Str(), elsewhere);
    EXPECT_TRUE(std::ifstream(elsewhere).good());
}

// "Browse..." works only with "Directory:" chosen; its chooser leaves the
// output folder alone when cancelled or when it names no folder.
TEST(PreviewConfigurationDialog, BrowseIsOfferedForAnotherFolderOnly)
{
    const std::string saved = Path("browse.QFSoptions");
    std::remove(saved.c_str());
    const PlughostResult r = RunScript(
        Configure({{"IDC_RADIO_EXT_FOLDER", "true"}, {"IDC_EDIT_EXT_FOLDER", "/kept"}}, "ok") +
        "dialog dirdialog\npress cancel\ndialog dirdialog\npress ok\nfile " + saved + "\n" +
        Configure({{"IDC_RADIO_DEFAULT_OUTPUT", "true"},
                   {"click", "IDC_BUTTON_BROWSE_EXT_FOLDER"},  // disabled: nothing opens
                   {"IDC_RADIO_EXT_FOLDER", "true"},
                   {"click", "IDC_BUTTON_BROWSE_EXT_FOLDER"},
                   {"click", "IDC_BUTTON_BROWSE_EXT_FOLDER"},
                   {"click", "IDC_BUTTON_CONFIG_SAVE"}},
                  "cancel"));
    std::vector<std::string> opened;
    for (const Json& e : r.Of("dialog"))
        if (e["change"].Str() == "close")
            opened.push_back(e["name"].Str() + ":" + e["result"].Str());
    EXPECT_EQ(opened, (std::vector<std::string>{"DLG_DIALOG_CONFIGURATION:ok", "dirdialog:cancel", "dirdialog:ok",
                                                "DLG_DIALOG_CONFIGURATION:cancel"}));
    const std::string file = ReadAll(saved);
    EXPECT_EQ(Element(file, "Destination"), "/kept");
}

// The dialogs of every language: titles, the file dialogs' titles and
// filters, and the alert of a configuration that cannot be written; the
// options dialog takes an edited option text in each.
TEST(PreviewConfigurationDialog, WorksInEveryLanguage)
{
    struct Case {
        const char* language;
        const char* title;
        const char* optionsTitle;
        const char* loadTitle;
        const char* saveTitle;
        const char* filters;  // description:extensions, each followed by ";"
        const char* writeError;
    };
    const Case cases[] = {
        {"ENU", "Preview Configuration", "Advanced QFS options", "Configuration", "Save Configuration",
         "QFS Configuration Files:QFSoptions;All files:;", "Error writing XML configuration file '%s'"},
        {"DEU", "Vorschau-Konfiguration", "Erweiterte QFS-Optionen", "Konfiguration", "Konfiguration speichern",
         "QFS-Konfigurationsdateien:QFSoptions;Alle Dateien:;",
         "Fehler beim Schreiben der XML-Konfigurationsdatei '%s'"},
        {"JPN", "プレビュー設定", "QFS の詳細オプション", "設定", "設定を保存",
         "QFS 設定ファイル:QFSoptions;すべてのファイル:;", "XML 設定ファイル '%s' の書き込みエラー"},
    };
    const std::string unwritable = Path("no_such_folder/x.QFSoptions");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        const std::string saved = Path(std::string("lang_") + c.language + ".QFSoptions");
        std::remove(saved.c_str());
        const PlughostResult r = RunScript(
            std::string("language ") + c.language + "\nfile cancel\nfile " + unwritable +
            "\ndialog dialog\nset text \"searchpath={/from_options}\"\npress ok\n" +
            Configure({{"click", "IDC_BUTTON_CONFIG_LOAD"},
                       {"click", "IDC_BUTTON_CONFIG_SAVE"},
                       {"click", "IDC_BUTTON_QFS_OPTIONS"}},
                      "ok") +
            SaveTo(saved));

        std::vector<std::string> titles;
        for (const Json& e : r.Of("dialog"))
            if (e["change"].Str() == "open")
                titles.push_back(e["title"].Str());
        EXPECT_EQ(titles, (std::vector<std::string>{c.title, c.optionsTitle, c.title}));

        const std::vector<Json> files = FileDialogs(r);
        ASSERT_EQ(files.size(), 3u);
        EXPECT_EQ(files[0]["title"].Str(), c.loadTitle);
        EXPECT_EQ(files[1]["title"].Str(), c.saveTitle);
        for (const Json& f : {files[0], files[1]}) {
            std::string filters;
            for (const Json& filter : f["filters"].items) {
                filters += filter["description"].Str() + ":";
                for (const Json& ext : filter["extensions"].items) filters += ext.Str();
                filters += ";";
            }
            EXPECT_EQ(filters, c.filters);
        }

        const std::vector<Json> alerts = r.Of("alert");
        ASSERT_FALSE(alerts.empty());
        std::string expected = c.writeError;
        expected.replace(expected.find("%s"), 2, unwritable);
        EXPECT_EQ(alerts.back()["text"].Str(), expected);

        // The options dialog's OK took the edited text (the file's layout around it).
        std::string option = Element(ReadAll(saved), "PDF_set_option");
        option.erase(0, option.find_first_not_of(" \r\n"));
        option.erase(option.find_last_not_of(" \r\n") + 1);
        EXPECT_EQ(option, "searchpath={/from_options}");
    }
}

namespace {

struct FreshPluginFolder {
    std::string path = Path("fresh_plugins");
    std::string own = path + "/Kestro Block Plugin";
    std::string file = own + "/default.QFSoptions";
    FreshPluginFolder() { std::filesystem::remove_all(path); }
    ~FreshPluginFolder() { std::filesystem::remove_all(path); }
    PlughostResult Run(const std::string& script) const
    {
        PlughostOptions options;
        options.pluginFolder = path;
        return RunScript(script, options);
    }
};

std::vector<std::string> AlertTexts(const PlughostResult& r)
{
    std::vector<std::string> out;
    for (const Json& e : r.Of("alert")) out.push_back(e["text"].Str());
    return out;
}

}  // namespace

// A fresh installation has no folder of the plug-in's own: the tool and
// the configuration dialog start without any alert, and OK makes the folder
// and keeps the settings for the next start. A damaged file still alerts.
TEST(PreviewConfigurationDialog, FirstStartIsSilentAndOkKeepsTheSettings)
{
    const FreshPluginFolder fresh;
    const PlughostResult first =
        fresh.Run("tool Calvetta\n" + Configure({{"IDC_CHECK_AUTOSAVE", "true"}}, "ok"));
    EXPECT_EQ(AlertTexts(first), std::vector<std::string>{});
    ASSERT_TRUE(std::filesystem::is_directory(fresh.own));
    EXPECT_EQ(Element(ReadAll(fresh.file), "Autosave"), "true");

    // The next start reads it, silently, and shows it in the dialog.
    const std::string saved = Path("fresh_saved.QFSoptions");
    std::remove(saved.c_str());
    const PlughostResult second = fresh.Run("tool Calvetta\n" + SaveTo(saved));
    EXPECT_EQ(AlertTexts(second), std::vector<std::string>{});
    EXPECT_EQ(Element(ReadAll(saved), "Autosave"), "true");

    std::ofstream(fresh.file, std::ios::binary) << "<Block_Plugin><Configuration>";
    const PlughostResult damaged = fresh.Run("tool Calvetta\n");
    EXPECT_EQ(AlertTexts(damaged), (std::vector<std::string>{"Error reading XML configuration file '" + fresh.file +
                                                             "'; using default settings"}));
}
