// The preview options collection and its configuration file.
#include "preview/CPreviewOptionsCollection.h"
#include "preview/CPreviewOptionsDlg.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/treebook.h>

#include "preview/CDefaultPreview.h"
#include "service_test_util.h"

namespace {

// Brings up wxWidgets once for the whole test program, because the dialog tests need a running
// application object. Google Test calls SetUp before the first test and TearDown after the last
// one.
class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // wxEntryStart wants a writable argument vector ending in a null pointer. Static storage
        // keeps it valid after SetUp returns.
        static char name[] = "test_preview_options";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        // The instance has to be set before wxEntryStart, which then uses this object instead of
        // creating one. wxEntryCleanup deletes it.
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv) && wxTheApp->CallOnInit());
        // SetActiveTarget hands back the previous log target, which then belongs to the caller,
        // hence the delete. With output going to stderr, no log message opens a window that would
        // block the run.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        // A failed toolkit assertion counts as a failure of the running test instead of opening a
        // dialog.
        wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond,
                              const wxString& msg) { ADD_FAILURE() << file << ":" << line << ": " << cond << " " << msg; });
    }
    void TearDown() override
    {
        if (wxTheApp != nullptr) {
            // OnExit must come first, since wxEntryCleanup destroys the application object.
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
    }
};
// The initialiser runs before main and so registers the environment in time. Google Test takes
// ownership of the object, so it must not be deleted here.
const auto* const env = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

// The order is that of the lists in the collection and of the pages in the dialog. The tests rely
// on the positions: 2 is PDF_begin_page, 4 and 5 are the lists with a forced option, 6 is
// PDF_fill_textblock and 8 is PDF_fill_pdfblock.
const char* const kNames[] = {"PDF_set_option",    "PDF_begin_document", "PDF_begin_page",
                              "PDF_open_jov_document", "PDF_open_jov_page", "PDF_fit_jov_page",
                              "PDF_fill_textblock", "PDF_fill_imageblock", "PDF_fill_pdfblock"};

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps CR LF pairs as they are in the file, which the golden file and round trip
    // checks need. A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& data)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete when the next line of a test reads it.
    std::ofstream(path, std::ios::binary) << data;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the pattern is
    // not replaced again. The pattern must not be empty: it would match at the end of the text
    // again and again.
    for (size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += to.size())
        text.replace(p, from.size(), to);
    return text;
}

// Gives each test a plug-in folder without a default configuration file and with the shared
// settings cleared, so that a new collection starts from its built-in defaults.
class PreviewOptionsTest : public svctest::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        nAdobeMajorVersion = 9;
        dir = std::string(KESTRO_BINARY_DIR) + "/preview_options_plugins";
        // The folders may be left from an earlier run. mkdir then fails without changing them, so
        // its result is ignored.
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/Kestro Block Plugin").c_str(), 0700);
        // A default file saved by an earlier test would be read by the next collection's
        // constructor and replace the expected defaults.
        std::remove(DefaultFile().c_str());
        kestro_host::loadPlugins(dir);  // no modules there: only the folders count
        // The settings live in the global Service and outlast a test, so values left by one test
        // would show up in the next.
        for (const char* key : {"CloseOnApply", "ShowBaseFonts", "ControlByClick", "DetectFonts", "KeyAccelerator"})
            Service.SetConfigurationValue(key, "");
    }
    std::string DefaultFile() const { return dir + "/Kestro Block Plugin/default.QFSoptions"; }
    std::string File(const std::string& name) const { return dir + "/" + name; }
    // Each folder has its own braces inside the outer pair, and one blank stands on either side,
    // as AddOption writes it. The folders are not escaped here, so this matches only while dir
    // holds no braces or backslashes.
    std::string DefaultSearchPath() const
    {
        return " searchpath={{" + dir + "/Kestro Block Plugin/data} {" + dir + "/Resources/CMap} {" + dir +
               "/Resources/Color}} ";
    }
    std::string dir;
};

}  // namespace

TEST_F(PreviewOptionsTest, DefaultCollectionWithoutFile)
{
    CPreviewOptionsCollection c;
    ASSERT_EQ(c.GetSize(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(c.GetNthOptionList(i)->FunctionName(), kNames[i]);
        EXPECT_STREQ(CPreviewOptionsCollection::GetNthFunctionName(i), kNames[i]);
        // Only PDF_open_jov_page and PDF_fit_jov_page carry a forced option. OptionList(true) adds
        // one blank and then the forced text " cloneboxes=true ", hence the two blanks in front;
        // for the other lists just the one blank is added.
        const bool cloned = i == 4 || i == 5;
        EXPECT_EQ(c.GetNthOptionList(i)->OptionList(true),
                  c.GetNthOptionList(i)->OptionList(false) + (cloned ? "  cloneboxes=true " : " "))
            << kNames[i];
        if (i > 0) {
            EXPECT_EQ(c.GetNthOptionList(i)->OptionList(false), "") << kNames[i];
        }
    }
    EXPECT_EQ(c.GetNthOptionList(6)->FunctionDescription(), "Options for text Blocks");
    // 530 is 2 + 16 + 512; the cases in LoaderRules switch these bits one by one.
    EXPECT_EQ(c.GetMode(), 530);
    EXPECT_TRUE(c.HasMode(530));
    // A mask of several bits is met only if all of them are set, and the default has just one of
    // these two.
    EXPECT_FALSE(c.HasMode(QFSModePage | QFSModeDocument));
    EXPECT_EQ(c.GetOutFolder(), "");
    EXPECT_EQ(c.GetXMLPath(), DefaultFile());
    EXPECT_EQ(c.FindOptionList("PDF_set_option")->OptionList(false), DefaultSearchPath());
    // Before the first save there is no file, and nothing to report.
    EXPECT_TRUE(alerts.empty()) << alerts[0];

    // Update mode changes nothing however often it runs.
    for (int n = 0; n < 3; ++n) c.InitializeTable(1);
    ASSERT_EQ(c.GetSize(), 9);
    EXPECT_EQ(c.FindOptionList("PDF_set_option")->OptionList(false), DefaultSearchPath());
    EXPECT_EQ(c.FindOptionList("PDF_fit_jov_page")->OptionList(true), "  cloneboxes=true ");

    // Lookups and indices.
    EXPECT_EQ(c.FindOptionList("pdf_set_option"), nullptr);
    // Names are compared whole and with their case, so neither lower case nor a trailing blank
    // finds a list.
    EXPECT_EQ(c.FindOptionList("PDF_set_option "), nullptr);
    EXPECT_EQ(c.GetNthOptionList(-1), nullptr);
    EXPECT_EQ(c.GetNthOptionList(c.GetSize()), nullptr);
    // One past the last name gives null, on which a loop over the names can stop. Indices further
    // out, and negative ones, give an empty string instead.
    EXPECT_EQ(CPreviewOptionsCollection::GetNthFunctionName(9), nullptr);
    EXPECT_STREQ(CPreviewOptionsCollection::GetNthFunctionName(10), "");
    EXPECT_STREQ(CPreviewOptionsCollection::GetNthFunctionName(-1), "");
    c.SetOptionList("PDF_unknown", "x");  // ignored
    EXPECT_EQ(c.FindOptionList("PDF_unknown"), nullptr);
}

TEST(PreviewOptionsList, OptionTextForm)
{
    CPreviewOptionsList l("PDF_fill_textblock", "d");
    // An empty value leaves out the equals sign. Each option is written with a blank before and
    // after it, so two neighbours end up two blanks apart.
    l.AddOption("x", "");
    EXPECT_EQ(l.OptionList(false), " x ");
    l.AddOption("fontsize", "12");
    EXPECT_EQ(l.OptionList(false), " x  fontsize=12 ");
    // Forced options are kept apart from the editable text and appear only with OptionList(true).
    // Three blanks meet here: the one ending the text, the one added between, and the one starting
    // the forced option.
    l.AddForceOption("cloneboxes", "true");
    EXPECT_EQ(l.OptionList(true), " x  fontsize=12   cloneboxes=true ");
    // SetDefault keeps the present text. The copy made below takes over that default along with
    // the changed text, and restoring the copy leaves the original as it was.
    l.SetDefault();
    l.OptionList("changed");
    CPreviewOptionsList copy(&l);
    copy.RestoreDefault();
    EXPECT_EQ(copy.OptionList(false), " x  fontsize=12 ");
    EXPECT_EQ(l.OptionList(false), "changed");
}

TEST(PreviewOptionsSearchPath, AppendToText)
{
    // The path comes in with its own braces. A single unbraced item is wrapped when a second joins
    // it, so {/x} becomes {{/x} {/src}}, and a path already listed is not added twice. A value
    // without braces, or with empty ones, stays untouched and a second searchpath option is put
    // behind it.
    struct Case {
        const char* before;
        const char* path;
        const char* after;
    } cases[] = {
        {"", "{/src}", " searchpath={{/src}} "},
        {"searchpath={{/a} {/b}}", "{/src}", "searchpath={{/a} {/b} {/src}}"},
        {"searchpath={{/a} {/b} {/src}}", "{/src}", "searchpath={{/a} {/b} {/src}}"},
        {"x=1 searchpath={/x} y=2", "{/src}", "x=1 searchpath={{/x} {/src}} y=2"},
        {"searchpath=/x", "{/src}", "searchpath=/x searchpath={{/src}} "},
        {"searchpath={}", "{/src}", "searchpath={} searchpath={{/src}} "},
        // An unclosed brace is left alone; the scan stays inside the text.
        {"searchpath={{/a}", "{/src}", "searchpath={{/a}"},
        // Escaped braces in a folder name do not count as nesting.
        {"searchpath={{/a\\{b}}", "{/src}", "searchpath={{/a\\{b} {/src}}"},
    };
    for (const Case& c : cases) {
        std::string text = c.before;
        AppendSearchPathToText(text, c.path);
        EXPECT_EQ(text, c.after) << c.before;
    }
}

TEST(PreviewOptionsSearchPath, FolderNamesAreEscaped)
{
    EXPECT_EQ(EscapeOptionListValue("/plain/folder"), "/plain/folder");
    EXPECT_EQ(EscapeOptionListValue("/odd{name}"), "/odd\\{name\\}");
    // The backslash and the brace are each escaped, so the two characters become four.
    EXPECT_EQ(EscapeOptionListValue("/a\\{b"), "/a\\\\\\{b");
    // A single backslash at the end would escape the closing brace that is put around the folder
    // name and leave the list open.
    EXPECT_EQ(EscapeOptionListValue("/ends\\"), "/ends\\\\");
}

TEST_F(PreviewOptionsTest, FolderWithBracesStaysOneSearchPathItem)
{
    const std::string odd = std::string(KESTRO_BINARY_DIR) + "/preview {odd} plugins";
    mkdir(odd.c_str(), 0700);
    // This replaces the folder set by the fixture, so the collection below builds its default
    // search path from the folder with braces.
    kestro_host::loadPlugins(odd);
    CPreviewOptionsCollection c;
    const std::string text = c.FindOptionList("PDF_set_option")->OptionList(false);
    EXPECT_NE(text.find("{" + std::string(KESTRO_BINARY_DIR) + "/preview \\{odd\\} plugins/Kestro Block Plugin/data}"),
              std::string::npos)
        << text;
    // A second run finds the escaped folders and adds nothing.
    c.AppendDefaultSearchPath("");
    EXPECT_EQ(c.FindOptionList("PDF_set_option")->OptionList(false), text);
}

TEST_F(PreviewOptionsTest, CopyCollectionTakesTheOthersLists)
{
    CPreviewOptionsCollection a;
    a.AddMode(QFSModeClone);
    a.SetOutFolder("/out");
    a.SetOptionList("PDF_begin_page", "width=100");
    CPreviewOptionsCollection b(&a);
    EXPECT_EQ(b.GetMode(), a.GetMode());
    EXPECT_EQ(b.GetOutFolder(), "/out");
    EXPECT_EQ(b.GetXMLPath(), a.GetXMLPath());
    EXPECT_EQ(b.FindOptionList("PDF_begin_page")->OptionList(false), "width=100");
    // The copy has lists of its own, so a later change in one collection does not reach the other.
    EXPECT_NE(b.FindOptionList("PDF_begin_page"), a.FindOptionList("PDF_begin_page"));

    CPreviewOptionsCollection fewer(&a);
    fewer.ClearOptionsTable();
    // Copying replaces the whole table and does not merge: b had nine lists and has none
    // afterwards, like its source.
    b.CopyCollection(&fewer);
    EXPECT_EQ(b.GetSize(), 0);
}

TEST_F(PreviewOptionsTest, SavedDefaultsMatchGoldenFile)
{
    CPreviewOptionsCollection c;
    const std::string path = File("saved.QFSoptions");
    EXPECT_EQ(c.SaveConfiguration(path), 0);
    // Saving under a new name also makes that file the collection's current one.
    EXPECT_EQ(c.GetXMLPath(), path);
    const std::string golden =
        ReadAll(std::string(KESTRO_SOURCE_DIR) + "/tests/block_plugin/preview/default_settings.QFSoptions");
    // ReadAll gives an empty string for a missing file, so this tells a lost golden file from a
    // real difference.
    ASSERT_FALSE(golden.empty());
    // The search path depends on the build folder, so the golden file holds a marker in its place.
    // The rest is compared byte by byte, line ends included.
    EXPECT_EQ(ReadAll(path), ReplaceAll(golden, "@PLUGINS@", dir));
}

TEST_F(PreviewOptionsTest, SaveLoadRoundTrip)
{
    CPreviewOptionsCollection c;
    // The defaults are taken out and their counterparts put in, so a load that did nothing would
    // leave d with a different mode.
    c.ExcludeMode(QFSModeDocument | QFSModeSourceFolder | QFSModeLayers);
    c.AddMode(QFSModePage | QFSModeOtherFolder | QFSModeAutosave | QFSModeClone);
    c.SetOutFolder("/out & <here>");
    c.SetOptionList("PDF_fill_textblock", "fontsize=12 text={a & b < c}");
    c.SetOptionList("PDF_begin_page", "line one\r\nline two");
    Service.SetConfigurationValue("CloseOnApply", "true");
    Service.SetConfigurationValue("ShowBaseFonts", "false");
    const std::string path = File("roundtrip.QFSoptions");
    c.SaveConfiguration(path);
    const std::string saved = ReadAll(path);
    EXPECT_NE(saved.find("      <PDF_fill_textblock>\r\n        fontsize=12 text={a &amp; b &lt; c}\r\n"
                         "      </PDF_fill_textblock>\r\n"),
              std::string::npos);
    EXPECT_NE(saved.find("<Destination>/out &amp; &lt;here></Destination>"), std::string::npos);

    // Both settings are spoiled after saving, so the checks at the end cannot pass on the values
    // set above.
    Service.SetConfigurationValue("CloseOnApply", "");
    Service.SetConfigurationValue("ShowBaseFonts", "x");
    CPreviewOptionsCollection d;
    alerts.clear();
    ASSERT_EQ(d.LoadConfiguration(path, false), 0);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(d.GetMode(), c.GetMode());
    EXPECT_EQ(d.GetOutFolder(), "/out & <here>");
    // List 0 is left out because loading trims the blanks around a text, and only the default
    // search path has such blanks. It is compared below without its first and last character.
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(d.GetNthOptionList(i)->OptionList(true), c.GetNthOptionList(i)->OptionList(true)) << kNames[i];
    // Only the blanks around the saved text are gone.
    const std::string search = DefaultSearchPath();
    EXPECT_EQ(d.FindOptionList("PDF_set_option")->OptionList(false), search.substr(1, search.size() - 2));
    EXPECT_EQ(Service.GetConfigurationString("CloseOnApply"), "true");
    EXPECT_EQ(Service.GetConfigurationString("ShowBaseFonts"), "false");
}

TEST_F(PreviewOptionsTest, LoaderRules)
{
    // Wraps the given fragments in the smallest complete file. Each call overwrites the same file,
    // so the result has to be loaded before the next call.
    auto file = [&](const std::string& prefs, const std::string& options, const std::string& extra = "") {
        const std::string path = File("rules.QFSoptions");
        WriteAll(path, "<Block_Plugin>" + extra + "<Configuration><Preferences>" + prefs +
                           "</Preferences><Preview_options>" + options +
                           "</Preview_options></Configuration></Block_Plugin>");
        return path;
    };
    // When Layers and Clone are both true, Clone wins: 530 - 512 + 1024 = 1042. The value "page"
    // counts only in lower case, giving 529, while "Page" or an empty element changes nothing. An
    // empty Destination turns 34 into 18 and a filled one turns 530 into 546. "True" is not
    // "true", so it clears Autosave: 786 becomes 530. Without any elements the mode stays as it
    // was.
    struct Case {
        const char* prefs;
        int modeBefore;
        int modeAfter;
    } cases[] = {
        {"<Layers>true</Layers><Clone>true</Clone>", 530, 530 - 512 + 1024},
        {"<Preview_mode>Page</Preview_mode>", 530, 530},
        {"<Preview_mode>page</Preview_mode>", 530, 530 - 2 + 1},
        {"<Preview_mode></Preview_mode>", 530, 530},
        {"<Destination></Destination>", 2 + 32, 2 + 16},
        {"<Destination>/x</Destination>", 530, 530 - 16 + 32},
        {"<Autosave>True</Autosave>", 530 + 256, 530},
        {"<Clone>true</Clone>", 530, 530 - 512 + 1024},
        {"", 1 + 32 + 1024, 1 + 32 + 1024},
    };
    for (const Case& k : cases) {
        CPreviewOptionsCollection c;
        // Clearing the lower sixteen bits first makes the mode exactly modeBefore, without
        // leftovers from the defaults.
        c.ExcludeMode(0xFFFF);
        c.AddMode(k.modeBefore);
        c.SetOutFolder("/before");
        ASSERT_EQ(c.LoadConfiguration(file(k.prefs, ""), true), 0) << k.prefs;
        EXPECT_EQ(c.GetMode(), k.modeAfter) << k.prefs;
    }

    // A missing function element keeps that list; the others are read.
    CPreviewOptionsCollection c;
    c.SetOptionList("PDF_begin_page", "kept");
    ASSERT_EQ(c.LoadConfiguration(file("", "<PDF_fill_pdfblock>pdf=1</PDF_fill_pdfblock>"), true), 0);
    EXPECT_EQ(c.FindOptionList("PDF_begin_page")->OptionList(false), "kept");
    EXPECT_EQ(c.FindOptionList("PDF_fill_pdfblock")->OptionList(false), "pdf=1");

    // An empty Preview_mode is what saving writes with neither mode set.
    c.ExcludeMode(QFSModePage | QFSModeDocument);
    c.SaveConfiguration(File("nomode.QFSoptions"));
    EXPECT_NE(ReadAll(File("nomode.QFSoptions")).find("<Preview_mode></Preview_mode>"), std::string::npos);
}

TEST_F(PreviewOptionsTest, CommandSectionOnlyAtFirstCreation)
{
    const std::string cmd = "<Command><ControlByClick>true</ControlByClick><DetectFonts>yes</DetectFonts></Command>";
    // The file has no Configuration section, which is not reported as an error.
    WriteAll(DefaultFile(), "<Block_Plugin>" + cmd + "</Block_Plugin>");
    // The expected settings depend on this state, so the test stops here if an earlier one left
    // DefPreview active.
    ASSERT_FALSE(DefPreview.IsActive());
    {
        CPreviewOptionsCollection c;
        EXPECT_TRUE(alerts.empty());
    }
    EXPECT_EQ(Service.GetConfigurationString("ControlByClick"), "true");
    // The text is taken as it stands, without a check for true or false.
    EXPECT_EQ(Service.GetConfigurationString("DetectFonts"), "yes");
    // The file does not name this setting and the fixture cleared it, so the value is the built-in
    // default.
    EXPECT_EQ(Service.GetConfigurationString("KeyAccelerator"), "control");
}

// A fresh plug-in folder holds no folder of its own: the first collection
// takes the defaults in silence and the first save makes the folder. A
// default file that exists but is damaged is still reported.
TEST_F(PreviewOptionsTest, FirstUseMakesThePluginsFolderOnSave)
{
    const std::string own = dir + "/Kestro Block Plugin";
    // The fixture's SetUp has just made this folder, so it is removed again to get the state of a
    // first use.
    std::filesystem::remove_all(own);
    {
        CPreviewOptionsCollection c;
        // The streamed text is evaluated only when the check fails, so alerts[0] is not read from
        // an empty list.
        EXPECT_TRUE(alerts.empty()) << alerts[0];
        EXPECT_EQ(c.GetMode(), QFSModeDefault);
        // Autosave is not among the defaults, so it serves as the mark by which the next
        // collection shows that it read the saved file.
        c.AddMode(QFSModeAutosave);
        EXPECT_EQ(c.SaveConfiguration(c.GetXMLPath()), 0);
        EXPECT_TRUE(alerts.empty()) << alerts[0];
    }
    ASSERT_TRUE(std::filesystem::is_directory(own));
    {
        CPreviewOptionsCollection again;
        EXPECT_TRUE(alerts.empty()) << alerts[0];
        EXPECT_TRUE(again.HasMode(QFSModeAutosave));
    }
    WriteAll(DefaultFile(), "<Block_Plugin><Configuration>");
    CPreviewOptionsCollection damaged;
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Error reading XML configuration file '" + DefaultFile() + "'; using default settings");
    // The damaged text replaced the file that had Autosave on, and the collection falls back to
    // the defaults, where it is off.
    EXPECT_FALSE(damaged.HasMode(QFSModeAutosave));
}

TEST_F(PreviewOptionsTest, LoadAndSaveFailures)
{
    CPreviewOptionsCollection c;
    c.SetOptionList("PDF_begin_page", "kept");
    alerts.clear();

    // The second argument decides the wording: with true the message ends in "; using default
    // settings", with false that part is missing.
    EXPECT_EQ(c.LoadConfiguration("", true), -1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.back(), "Error reading XML configuration file ''; using default settings");
    // An empty name makes the default file the current one, while a named file becomes the current
    // one even if it cannot be parsed, as the check of bad below shows.
    EXPECT_EQ(c.GetXMLPath(), DefaultFile());

    // Malformed XML: nothing is taken, even what came before the fault.
    const std::string bad = File("bad.QFSoptions");
    // Valid values for Autosave and PDF_begin_page stand before the wrong closing tag, so a loader
    // that applied values while still reading would be caught.
    WriteAll(bad, "<Block_Plugin><Configuration><Preferences><Autosave>true</Autosave></Preferences>"
                  "<Preview_options><PDF_begin_page>new</PDF_begin_page></Oops>");
    EXPECT_EQ(c.LoadConfiguration(bad, false), -1);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts.back(), "Error reading XML configuration file '" + bad + "'");
    EXPECT_EQ(c.GetXMLPath(), bad);
    EXPECT_FALSE(c.HasMode(QFSModeAutosave));
    EXPECT_EQ(c.FindOptionList("PDF_begin_page")->OptionList(false), "kept");

    // A file that cannot be written is reported.
    const std::string unwritable = File("no such folder/x.QFSoptions");
    // The return value is 0 even though nothing was written; a caller learns of the failure only
    // through the alert.
    EXPECT_EQ(c.SaveConfiguration(unwritable), 0);
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts.back(), "Error writing XML configuration file '" + unwritable + "'");
}

namespace {

// Finds the page's edit field by its window name. The result is null if there is no such text
// control, and the callers use it without a check.
wxTextCtrl* Field(CPreviewOptionsDlgPage* page) { return dynamic_cast<wxTextCtrl*>(page->FindWindow("text")); }

// Sends the click straight to the button's handler, which has finished when this returns. The
// pages share their button ids, so a page's own button must be looked up from that page and not
// from the dialog. A missing button fails the test but ends only this function, not the caller.
void Press(wxWindow* parent, int id)
{
    auto* button = dynamic_cast<wxButton*>(parent->FindWindow(id));
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent ev(wxEVT_BUTTON, id);
    ev.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(ev);
}

// Runs the dialog modally; actions run inside, then the button ends it.
int RunOptionsDialog(CPreviewOptionsDlg& dialog, std::function<void()> actions, int button)
{
    // ShowModal blocks until the dialog ends, so the actions are queued beforehand and run once
    // its event loop has started. OK goes through the button's handler, where the texts are taken
    // over, while Cancel just ends the loop.
    dialog.CallAfter([&dialog, actions, button] {
        actions();
        if (button == wxID_OK)
            Press(&dialog, wxID_OK);
        else
            dialog.EndModal(wxID_CANCEL);
    });
    return dialog.ShowModal();
}

}  // namespace

TEST_F(PreviewOptionsTest, OptionsDialogPagesDefaultsResetAndOk)
{
    CPreviewOptionsCollection c;
    c.SetOptionList("PDF_begin_page", "width=1");
    c.SetOptionList("PDF_fill_pdfblock", "pdf=opening");
    // Taken before the dialog opens, to show at the end that OK writes back the editable text and
    // leaves forced options alone.
    const std::string forcedBefore = c.FindOptionList("PDF_fit_jov_page")->OptionList(true);

    CPreviewOptionsDlg dialog(nullptr, &c);
    ASSERT_EQ(dialog.Book()->GetPageCount(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(dialog.Book()->GetPageText(i).utf8_string(), std::string(kNames[i]) + "        ");
    EXPECT_EQ(dialog.Book()->GetSelection(), 0);
    EXPECT_EQ(dialog.GetTitle(), "Advanced QFS options");

    const int rc = RunOptionsDialog(
        dialog,
        [&] {
            CPreviewOptionsDlgPage* page = dialog.Page(2);  // PDF_begin_page
            // Nothing kept yet: Restore empties the field.
            Press(page, 1382);
            EXPECT_EQ(Field(page)->GetValue(), "");
            Field(page)->SetValue("kept=1");
            // Button 1381 keeps the field's present text as the page's default, and 1382 brings
            // that default back.
            Press(page, 1381);
            Field(page)->SetValue("edited=1");
            Press(page, 1382);
            EXPECT_EQ(Field(page)->GetValue(), "kept=1");

            // Reset: every page back to its opening text, which becomes its default.
            CPreviewOptionsDlgPage* last = dialog.Page(8);
            Field(last)->SetValue("pdf=changed");
            Press(&dialog, 1383);
            EXPECT_EQ(Field(page)->GetValue(), "width=1");
            EXPECT_EQ(Field(last)->GetValue(), "pdf=opening");
            Field(last)->SetValue("pdf=again");
            // The default is now the opening text, set by the reset, so restoring discards
            // "pdf=again".
            Press(last, 1382);
            EXPECT_EQ(Field(last)->GetValue(), "pdf=opening");

            // A page never shown is taken at OK as well.
            Field(dialog.Page(6))->SetValue("fontsize=7 line");
        },
        wxID_OK);
    EXPECT_EQ(rc, wxID_OK);
    // The reset came after the edits, so the opening text is what OK writes for this page.
    EXPECT_EQ(c.FindOptionList("PDF_begin_page")->OptionList(false), "width=1");
    EXPECT_EQ(c.FindOptionList("PDF_fill_textblock")->OptionList(false), "fontsize=7 line");
    EXPECT_EQ(c.FindOptionList("PDF_fill_pdfblock")->OptionList(false), "pdf=opening");
    EXPECT_EQ(c.FindOptionList("PDF_fit_jov_page")->OptionList(true), forcedBefore);
}

TEST_F(PreviewOptionsTest, OptionsDialogCancelLeavesTheCollection)
{
    CPreviewOptionsCollection c;
    c.SetOptionList("PDF_begin_page", "width=1");
    CPreviewOptionsDlg dialog(nullptr, &c);
    const int rc = RunOptionsDialog(
        dialog,
        [&] {
            // Neither the edit nor the restore that follows may reach the collection, because the
            // pages hold their texts themselves until OK.
            Field(dialog.Page(2))->SetValue("width=2");
            Press(dialog.Page(2), 1382);
        },
        wxID_CANCEL);
    EXPECT_EQ(rc, wxID_CANCEL);
    EXPECT_EQ(c.FindOptionList("PDF_begin_page")->OptionList(false), "width=1");
}
