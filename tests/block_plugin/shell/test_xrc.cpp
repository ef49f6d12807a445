// Embedded dialog resources: registration per language and loading of the
// four dialogs by name. Needs a display (run under xvfb-run -a).
#include "service/CService.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

// GTK, GLib and fontconfig keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libgio-2.0.so\n"
           "leak:libharfbuzz.so\nleak:libatk\nleak:libdbus\nleak:libX11.so\n";
}

namespace {

const char* const kDialogs[] = {"DLG_DIALOG_DUPLICATE", "DLG_DIALOG_EXPORT", "DLG_DIALOG_IMPORT",
                                "DLG_DIALOG_CONFIGURATION"};

struct Language {
    const char* code;
    const char* text;
    size_t size;
};
const Language kLanguages[] = {
    {"ENU", xml_res_file_0, xml_res_size_0},
    {"DEU", xml_res_file_1, xml_res_size_1},
    {"JPN", xml_res_file_2, xml_res_size_2},
};

std::unique_ptr<wxXmlDocument> Parse(const Language& l)
{
    wxMemoryInputStream in(l.text, l.size);
    auto doc = std::make_unique<wxXmlDocument>();
    if (!doc->Load(in, "UTF-8"))
        doc.reset();
    return doc;
}

std::vector<std::string> Structure(const wxXmlDocument& doc)
{
    // class:name of every dialog and control, in document order.
    std::vector<std::string> out;
    for (wxXmlNode* d = doc.GetRoot()->GetChildren(); d != nullptr; d = d->GetNext()) {
        if (d->GetType() != wxXML_ELEMENT_NODE)
            continue;
        out.push_back((d->GetAttribute("class") + ":" + d->GetAttribute("name")).utf8_string());
        for (wxXmlNode* c = d->GetChildren(); c != nullptr; c = c->GetNext())
            if (c->GetName() == "object")
                out.push_back((c->GetAttribute("class") + ":" + c->GetAttribute("name")).utf8_string());
    }
    return out;
}

struct FsPeek : wxFileSystem {
    static size_t HandlerCount() { return m_Handlers.GetCount(); }
};

bool displayReady = false;

class XrcEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
            return;
        static char name[] = "test_xrc";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(new wxApp);
        displayReady = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
        if (!displayReady)
            return;
        // Messages go to stderr: a message box would wait for a click.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        // CatchLanguage installs the handlers; tests that call
        // InitXmlResource directly need them as well.
        wxXmlResource::Get()->InitAllHandlers();
    }
    void TearDown() override
    {
        if (wxTheApp != nullptr) {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
    }
};

const auto* const env = ::testing::AddGlobalTestEnvironment(new XrcEnvironment);

// Unloads every language's resource from the global resource object.
void UnloadAll()
{
    for (const Language& l : kLanguages)
        wxXmlResource::Get()->Unload(XmlResourceFileName(l.code));
}

class XrcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!displayReady)
            GTEST_SKIP() << "no display; run under xvfb-run -a";
        UnloadAll();
    }
    void TearDown() override
    {
        if (displayReady)
            UnloadAll();
    }
};

wxString Label(wxDialog* dlg, const char* name)
{
    wxWindow* w = dlg->FindWindow(XRCID(name));
    return w != nullptr ? w->GetLabel() : wxString("<missing>");
}

}  // namespace

TEST(XrcTexts, SameDialogsAndControlsInEveryLanguage)
{
    std::vector<std::string> first;
    for (const Language& l : kLanguages) {
        EXPECT_EQ(l.size, std::strlen(l.text)) << l.code;
        auto doc = Parse(l);
        ASSERT_TRUE(doc) << l.code << " is not well-formed XML";
        EXPECT_EQ(doc->GetRoot()->GetName(), "resource") << l.code;
        const auto s = Structure(*doc);
        if (first.empty()) {
            first = s;
            ASSERT_EQ(s.size(), 4u + 13u + 29u + 17u + 19u);
            EXPECT_EQ(s[0], "wxDialog:DLG_DIALOG_DUPLICATE");
        } else {
            EXPECT_EQ(s, first) << l.code;
        }
    }
}

TEST_F(XrcTest, EachDialogLoadsByNameInEachLanguage)
{
    struct Expect {
        const char* code;
        const char* titles[4];
        int widths[4];
    };
    const Expect expects[] = {
        {"ENU", {"Duplicate Blocks", "Export Blocks", "Import Blocks", "Preview Configuration"}, {350, 375, 530, 790}},
        {"DEU", {"Blöcke duplizieren", "Blöcke exportieren", "Blöcke importieren", "Vorschau-Konfiguration"},
         {370, 400, 530, 850}},
        {"JPN", {"ブロックの一括複製", "ブロックの書き出し", "ブロックの取り込み", "プレビュー設定"}, {400, 425, 580, 790}},
        // Any other host language gets the English resources.
        {"ITA", {"Duplicate Blocks", "Export Blocks", "Import Blocks", "Preview Configuration"}, {350, 375, 530, 790}},
    };
    const int heights[4] = {210, 495, 190, 300};
    for (const Expect& e : expects) {
        UnloadAll();
        CService s;
        char code[4];
        std::memcpy(code, e.code, 4);
        s.CatchLanguageCode(code);
        for (int i = 0; i < 4; ++i) {
            wxDialog* dlg = wxXmlResource::Get()->LoadDialog(nullptr, kDialogs[i]);
            ASSERT_NE(dlg, nullptr) << e.code << " " << kDialogs[i];
            EXPECT_EQ(dlg->GetName(), kDialogs[i]);
            EXPECT_EQ(dlg->GetTitle(), wxString::FromUTF8(e.titles[i])) << e.code << " " << kDialogs[i];
            const wxSize size = dlg->GetClientSize();
            EXPECT_EQ(size.GetWidth(), e.widths[i]) << e.code << " " << kDialogs[i];
            EXPECT_EQ(size.GetHeight(), heights[i]) << e.code << " " << kDialogs[i];
            EXPECT_NE(dlg->FindWindow(wxID_OK), nullptr) << kDialogs[i];
            EXPECT_NE(dlg->FindWindow(wxID_CANCEL), nullptr) << kDialogs[i];
            dlg->Destroy();
        }
    }
}

TEST_F(XrcTest, ControlsHaveTheirKindsLabelsAndGroups)
{
    struct Case {
        const char* code;
        const char* dialog;
        const char* control;
        const char* label;
    };
    const Case cases[] = {
        {"ENU", "DLG_DIALOG_DUPLICATE", "IDC_RADIO_SELECTED_BLOCKS", "Selected Blocks"},
        {"ENU", "DLG_DIALOG_EXPORT", "IDC_CHECK_REPLACE_TEMPLATE", "Delete existing Blocks"},
        {"ENU", "DLG_DIALOG_EXPORT", "IDC_STATIC_DEST_OF_PAGES", ""},
        {"ENU", "DLG_DIALOG_IMPORT", "IDC_STATIC_OF_PAGES", "NN"},
        {"ENU", "DLG_DIALOG_CONFIGURATION", "IDC_BUTTON_QFS_OPTIONS", "Advanced QFS Options..."},
        {"DEU", "DLG_DIALOG_DUPLICATE", "IDC_STATIC_OF_PAGES", "dNN"},
        {"DEU", "DLG_DIALOG_EXPORT", "IDC_RADIO_TO_FILE", "Vorhandene Datei auf Festplatte"},
        {"DEU", "DLG_DIALOG_CONFIGURATION", "IDC_RADIO_EXT_FOLDER", "Verzeichnis"},
        {"DEU", "DLG_DIALOG_IMPORT", "wxID_CANCEL", "Abbrechen"},
        {"JPN", "DLG_DIALOG_IMPORT", "IDC_STATIC_TO_PAGE", "～"},
        {"JPN", "DLG_DIALOG_EXPORT", "IDC_STATIC_DEST_OF_PAGES", "NN"},
        {"JPN", "DLG_DIALOG_CONFIGURATION", "IDC_CHECK_CLONE_PDFX", "ブロックPDFのPDF/A-1bまたはPDF/X状態を複製"},
    };
    for (const Case& c : cases) {
        UnloadAll();
        InitXmlResource(c.code);
        wxDialog* dlg = wxXmlResource::Get()->LoadDialog(nullptr, c.dialog);
        ASSERT_NE(dlg, nullptr) << c.code << " " << c.dialog;
        const int id = std::strcmp(c.control, "wxID_CANCEL") == 0 ? wxID_CANCEL : XRCID(c.control);
        wxWindow* w = dlg->FindWindow(id);
        ASSERT_NE(w, nullptr) << c.code << " " << c.control;
        EXPECT_EQ(w->GetLabel(), wxString::FromUTF8(c.label)) << c.code << " " << c.control;
        dlg->Destroy();
    }

    UnloadAll();
    InitXmlResource("ENU");
    wxDialog* dlg = wxXmlResource::Get()->LoadDialog(nullptr, "DLG_DIALOG_EXPORT");
    ASSERT_NE(dlg, nullptr);
    EXPECT_NE(dynamic_cast<wxRadioButton*>(dlg->FindWindow(XRCID("IDC_RADIO_TO_DOCUMENT"))), nullptr);
    EXPECT_NE(dynamic_cast<wxCheckBox*>(dlg->FindWindow(XRCID("IDC_CHECK_REPEAT_TEMPLATE"))), nullptr);
    EXPECT_NE(dynamic_cast<wxTextCtrl*>(dlg->FindWindow(XRCID("IDC_EDIT_DESTINATION"))), nullptr);
    EXPECT_NE(dynamic_cast<wxButton*>(dlg->FindWindow(XRCID("IDC_BUTTON_DEST_CHOOSE"))), nullptr);
    EXPECT_NE(dynamic_cast<wxStaticText*>(dlg->FindWindow(XRCID("IDC_STATIC_OF"))), nullptr);
    // Group starts: the first radio button of each group.
    for (const char* name : {"IDC_RADIO_ALL_PAGES", "IDC_RADIO_TO_DOCUMENT", "IDC_RADIO_DEST_ALL_PAGES",
                             "IDC_RADIO_SELECTED_BLOCKS"})
        EXPECT_TRUE(dlg->FindWindow(XRCID(name))->HasFlag(wxRB_GROUP)) << name;
    for (const char* name : {"IDC_RADIO_FROM_PAGE", "IDC_RADIO_TO_NEW_FILE", "IDC_RADIO_TO_FILE",
                             "IDC_RADIO_DEST_FROM_PAGE", "IDC_RADIO_ALL_BLOCKS"})
        EXPECT_FALSE(dlg->FindWindow(XRCID(name))->HasFlag(wxRB_GROUP)) << name;
    // Selecting one radio button of a group leaves the other group alone.
    auto* toFile = dynamic_cast<wxRadioButton*>(dlg->FindWindow(XRCID("IDC_RADIO_TO_FILE")));
    auto* allPages = dynamic_cast<wxRadioButton*>(dlg->FindWindow(XRCID("IDC_RADIO_ALL_PAGES")));
    allPages->SetValue(true);
    toFile->SetValue(true);
    EXPECT_TRUE(allPages->GetValue());
    EXPECT_EQ(Label(dlg, "IDC_RADIO_FROM_PAGE"), "Pages from:");
    dlg->Destroy();
}

TEST_F(XrcTest, UnknownCodeLoadsNothingAndHandlerIsAddedOnce)
{
    InitXmlResource("ENU");
    const size_t handlers = FsPeek::HandlerCount();
    InitXmlResource("DEU");
    InitXmlResource("ENU");
    EXPECT_EQ(FsPeek::HandlerCount(), handlers);

    UnloadAll();
    InitXmlResource("FRA");
    EXPECT_TRUE(XmlResourceFileName("FRA").empty());
    wxLogNull quiet;
    EXPECT_EQ(wxXmlResource::Get()->LoadDialog(nullptr, "DLG_DIALOG_IMPORT"), nullptr);
    // The probe file is gone again.
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> probe(fs.OpenFile("memory:XRC_resource/dummy_file"));
    EXPECT_EQ(probe, nullptr);
}
