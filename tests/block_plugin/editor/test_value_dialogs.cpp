// The property grid's value dialogs in-process, run modally and answered as
// a script answers them: position, default text, font, ruler tab, custom
// property, default file, colour, the choice lists and the chooser.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include "blocks_test_util.h"
#include "editor/CChooseDlg.h"
#include "editor/CChosenNodeList.h"
#include "editor/CColorDlg.h"
#include "editor/CDefaultPathDlg.h"
#include "editor/CDefaultTextDlg.h"
#include "editor/CMainPropertyDlg.h"
#include "editor/CNewPropertyDlg.h"
#include "editor/CPositionDlg.h"
#include "editor/CTabDialogAppearance.h"
#include "editor/CTextflowRulerTab.h"
#include "model/CColorSpaceProperty.h"
#include "model/CEnumFontTable.h"
#include "model/CMarkupBlockProperties.h"
#include "model/CMarkupSelectionGroup.h"
#include "prop_test_util.h"
#include "tool_test_util.h"

namespace {

// Opens value dialogs on properties, feeds them scripted answers and compares the stored text, the
// modal result and the recorded alerts with expected outcomes. A global environment starts
// wxWidgets once, before the first test. The fixtures then draw and select one Block and hand it
// to the property dialog, which owns the dialogs under test and supplies most of the properties
// they edit. An answer must be queued before its dialog runs, because the modal call returns only
// after the dialog has closed. The last two tests send scripts to plughost instead and read the
// Blocks back from the saved PDF.
class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static char name[] = "test_value_dialogs";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        // The instance is set before wxEntryStart because wxWidgets would otherwise fall back to a
        // console application object, which cannot show windows. wxEntryStart and CallOnInit
        // replace wxEntry, so no main loop takes over and gtest keeps control.
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv) && wxTheApp->CallOnInit());
        // SetActiveTarget hands back the previous target, and the caller has to free it. Logging
        // to stderr also keeps log messages from being collected for a message box that nobody
        // would close.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        // A toolkit assertion fails the test instead of opening a message box.
        wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond,
                              const wxString& msg) {
            ADD_FAILURE() << file << ":" << line << ": " << cond << " " << msg;
        });
    }
    void TearDown() override
    {
        // wxTheApp is null when no application object exists, and then there is nothing to shut
        // down. OnExit comes first because wxEntryCleanup destroys the application object.
        if (wxTheApp != nullptr) {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
    }
};
// Initialising this variable registers the environment before main runs the tests; the variable
// itself is not read again. gtest takes ownership of the object, so nothing here may delete it.
const auto* const env = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

using Settings = std::vector<std::pair<std::string, std::string>>;

// Gives every test a fresh document with one selected Block and the property dialog opened on it.
// Tests take properties from that dialog's list, run a value dialog on them and read the result
// through the same pointer.
class ValueDialogTest : public blocktest::ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        pMainDlgAppearance = new CTabDialogAppearance();
        Open(blocktest::WritePdf("value_dialogs.pdf", {""}));
        CMarkupBlock* block = Draw(Page(), 50, 50, 250, 150);
        // The class is set and the Block made the sole selection before InvokeMainDialogModelles,
        // since the dialog is built from the selection it is given there.
        block->PropertyList()->PropertyListClass(PROPCLASS_TEXTFLOW);
        CMarkupSelectionGroup* sel = Page()->SelectedGroup();
        sel->ClearAll();
        sel->AddBlock(block);
        block->Selected(true);
        pMainDlgAppearance->InvokeMainDialogModelles(sel);
        owner = pMainDlgAppearance->GetMainDialog();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use owner
        // without checking it again.
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override
    {
        // The property dialog goes first, while the Block and page it was opened on still exist;
        // only then are the documents closed. The global pointer is set to null so that nothing
        // reaches the deleted object between two tests.
        delete pMainDlgAppearance;
        pMainDlgAppearance = nullptr;
        CloseAll();
        ModelTest::TearDown();
    }
    // Runs the dialog modally with the scripted answer; its modal result.
    static int Answer(wxDialog& dialog, const Settings& settings, const std::string& button = "ok")
    {
        // The answer is filed under the window name of the dialog, settings are added in the order
        // given and the button comes last. All of it has to be in place before RunValueDialog,
        // which blocks until the dialog ends. The result is 5100 for wxID_OK and 5101 for
        // wxID_CANCEL; the tests below also expect 5101 when the dialog refuses an OK.
        kestro_host::beginDialogAnswer(dialog.GetName().utf8_string());
        for (const auto& [control, value] : settings)
            kestro_host::setDialogControl(control, value);
        kestro_host::pressDialogButton(button);
        return RunValueDialog(&dialog);
    }
    static std::string FieldText(wxWindow* dialog, const char* name)
    {
        // A missing window and a window that is no text control both end as a null pointer, and
        // the marker text then makes the comparison fail readably instead of crashing the test.
        auto* t = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(name));
        return t != nullptr ? t->GetValue().utf8_string() : std::string("<none>");
    }
    CMarkupProperties* Working(const char* name) { return owner->GetKeptPropertyList()->GetProperty(name); }

    CMainPropertyDlg* owner = nullptr;
};

// Ends with the opening quote on purpose: callers append the property name and the closing quote,
// as in kBadValue + "n'".
const std::string kBadValue = "Please input correct value for property '";

TEST_F(ValueDialogTest, PositionOkRules)
{
    struct Case {
        const char* stored;
        Settings settings;
        const char* button;
        int result;
        const char* written;
    };
    // One stored number fills both fields, and two equal texts are written back as one. From "50",
    // typing 050 into 1342 leaves the texts 050 and 50, written as "050 50"; from "0 0", setting
    // 30 on both sides gives "30". A stored text with three numbers or with none comes back as
    // "0", and "-1000" as "auto". Cancel leaves the stored text alone although 20 was typed.
    const Case cases[] = {
        {"-1000", {}, "ok", 5100, "auto"},
        {"auto", {{"1352", "false"}}, "ok", 5100, "0"},
        {"50", {}, "ok", 5100, "50"},
        {"25 75", {}, "ok", 5100, "25 75"},
        {"1 2 3", {}, "ok", 5100, "0"},
        {"abc", {}, "ok", 5100, "0"},
        // Kept as typed: "050" and "50" differ as texts.
        {"50", {{"1342", "050"}}, "ok", 5100, "050 50"},
        // Invalid typing restores the last number at once.
        {"50", {{"1342", "101"}}, "ok", 5100, "50"},
        {"50", {{"1343", "-1"}}, "ok", 5100, "50"},
        {"0 0", {{"1340", "30"}, {"1341", "30"}}, "ok", 5100, "30"},
        {"10 20", {{"1352", "true"}}, "ok", 5100, "auto"},
        {"50", {{"1342", "20"}}, "cancel", 5101, "50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("stored '") + c.stored + "'");
        CMarkupProperties* p = Working("position");
        ASSERT_NE(p, nullptr);
        p->TagValue(std::string(c.stored));
        // Built only after the stored text is in place, because the dialog takes its opening state
        // from the property; every row therefore needs a dialog of its own.
        CPositionDlg dialog(owner, p);
        EXPECT_EQ(Answer(dialog, c.settings, c.button), c.result);
        EXPECT_EQ(p->TagValue(), c.written);
    }
}

TEST_F(ValueDialogTest, DefaultTextShowsLineBreaksAndStoresThemAsLF)
{
    struct Case {
        const char* stored;
        const char* shown;
        const char* written;
    };
    // Both escapes are shown as a plain line feed, so the difference between them is lost on OK:
    // "A&LF;B&CRLF;C" comes back with &LF; twice. The escapes are matched by letter case, which is
    // why "&lf;" stays ordinary text, and a lone carriage return passes through unchanged in both
    // directions.
    const Case cases[] = {
        {"A&LF;B&CRLF;C", "A\nB\nC", "A&LF;B&LF;C"},
        {"&lf;", "&lf;", "&lf;"},
        {"", "", ""},
        {"x\r&LF;y", "x\r\ny", "x\r&LF;y"},
    };
    CMarkupProperties* p = Working("defaulttext");
    ASSERT_NE(p, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        p->TagValue(std::string(c.stored));
        CDefaultTextDlg dialog(owner, p);
        EXPECT_EQ(FieldText(&dialog, "text"), c.shown);
        // OK without any edit isolates the round trip: whatever differs from the stored text was
        // changed by the dialog's own conversion.
        EXPECT_EQ(Answer(dialog, {}), 5100);
        EXPECT_EQ(p->TagValue(), c.written);
    }
    // A typed break is stored escaped.
    CDefaultTextDlg dialog(owner, p);
    // The dialog opens on what the last row of the table left behind, and the setting replaces
    // that text as a whole.
    EXPECT_EQ(Answer(dialog, {{"text", "one\ntwo"}}), 5100);
    EXPECT_EQ(p->TagValue(), "one&LF;two");
}

TEST_F(ValueDialogTest, FontListWithAndWithoutBaseFonts)
{
    PDEFontInfoRec info{};
    info.name = ASAtomFromString("Helvetica");
    info.type = ASAtomFromString("TrueType");
    for (bool base : {false, true}) {
        SCOPED_TRACE(base ? "with base fonts" : "system fonts only");
        // The font table is global, so each pass empties it first; otherwise rows of an earlier
        // pass or test would be counted too. The setting and the base fonts have to be in place
        // before the dialog is built, because the rows are read from it right after construction.
        EnumFontsTable.Clear();
        Service.SetConfigurationBool("ShowBaseFonts", base);
        if (base)
            EnumFontsTable.InitializeBaseFonts();
        ASSERT_NE(EnumFontsTable.AddFont(info, 0, ""), nullptr);
        CMarkupProperties* p = Working("fontname");
        p->TagValue(std::string("Helvetica"));
        CFontSelectDlg dialog(owner, p);
        wxTreeCtrl* tree = dialog.Tree();
        std::vector<std::string> rows;
        wxTreeItemIdValue cookie;
        // Walks the direct children of the root only. The same cookie has to go into both calls
        // because it carries the position of the walk, and an invalid item marks the end.
        for (wxTreeItemId i = tree->GetFirstChild(tree->GetRootItem(), cookie); i.IsOk();
             i = tree->GetNextChild(tree->GetRootItem(), cookie))
            rows.push_back(tree->GetItemText(i).utf8_string());
        if (base) {
            // The 14 base fonts take rows 0 to 13, the empty row is number 14 and the added
            // Helvetica is number 15, which makes 16.
            ASSERT_EQ(rows.size(), 16u);
            EXPECT_EQ(rows[0], "Courier");
            EXPECT_EQ(rows[14], "");
            EXPECT_EQ(rows[15], "Helvetica");
            // The later row of an equal name is the selected one.
            EXPECT_EQ(tree->GetItemText(tree->GetSelection()), "Helvetica");
            // The text cannot tell the two Helvetica rows apart, so the position is compared: the
            // row before the selection has to be the row before the last child, which makes the
            // selection the last row.
            EXPECT_EQ(tree->GetPrevSibling(tree->GetSelection()), tree->GetPrevSibling(tree->GetLastChild(tree->GetRootItem())));
            // The empty row cannot be chosen; a base font can.
            EXPECT_EQ(dialog.ScriptSet("tree", ""), ScriptSetting::kRefused);
            EXPECT_EQ(tree->GetItemText(tree->GetSelection()), "Helvetica");
            EXPECT_EQ(FieldText(&dialog, "fontname"), "Helvetica");
            EXPECT_EQ(dialog.ScriptSet("tree", "Courier"), ScriptSetting::kTaken);
            EXPECT_EQ(FieldText(&dialog, "fontname"), "Courier");
            EXPECT_EQ(Answer(dialog, {}), 5100);
            EXPECT_EQ(p->TagValue(), "Courier");
        } else {
            // Without base fonts there is no empty separating row either, so the added font is the
            // whole list.
            EXPECT_EQ(rows, std::vector<std::string>{"Helvetica"});
            // A typed name that is no font's is stored as typed.
            EXPECT_EQ(Answer(dialog, {{"fontname", "NoSuchFont"}}), 5100);
            EXPECT_EQ(p->TagValue(), "NoSuchFont");
        }
    }
    // The table and the setting outlive this test, so both are put back for the tests that run
    // after it.
    EnumFontsTable.Clear();
    Service.SetConfigurationBool("ShowBaseFonts", false);
}

TEST_F(ValueDialogTest, RulerTabOkRules)
{
    CMarkupBlockProperties* list = owner->GetKeptPropertyList();
    // A neighbour already sitting at position 10, against which the rows below are checked for a
    // position used twice.
    list->AddNewProperty(new CMarkupProperties("Tab 1", "10 left", "", 0x8008, 0x1000028), false);
    struct Case {
        const char* position;
        const char* alignment;  // null: as opened
        const char* written;    // null: refused
        bool alreadyUsed;
    };
    // A position is a whole number, with or without a percent sign, and is kept as typed: "12.0"
    // passes and stays "12.0", while "12.5" and "1e2" are refused. A percentage may exceed 100.
    // For the duplicate check, "10" and "10.0" both meet the neighbour at 10, whereas "10%" counts
    // as a different position. Without an alignment in the row, the "left" of the starting value
    // remains.
    const Case cases[] = {
        {"12", "center", "12 center", false},
        {"12%", nullptr, "12% left", false},
        {"12.0", "left", "12.0 left", false},
        {"150%", "right", "150% right", false},
        {"0", "decimal", "0 decimal", false},
        {"12.5", nullptr, nullptr, false},
        {"1e2", nullptr, nullptr, false},
        {"%12", nullptr, nullptr, false},
        {"12.5%", nullptr, nullptr, false},
        {"12 5", nullptr, nullptr, false},
        {"abc", nullptr, nullptr, false},
        {"", nullptr, nullptr, false},
        {"10", nullptr, nullptr, true},
        {"10.0", nullptr, nullptr, true},
        {"10%", nullptr, "10% left", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("position '") + c.position + "'");
        // A fresh tab per row keeps the starting value "0 left" for the refusal check. It is not
        // added to the list, so the test itself has to delete it.
        auto* tab = new CMarkupProperties("Tab 2", "0 left", "", 0x8008, 0x1000028);
        CTextflowRulerTab rulerTab(tab, list);
        CTextflowRulerPropertyDlg dialog(owner, &rulerTab, false);
        Settings s = {{"position", c.position}};
        if (c.alignment != nullptr)
            s.emplace_back("alignment", c.alignment);
        // Alerts gather across dialogs, so they are emptied before each answer; the comparison
        // below is for exactly this row's messages.
        alerts.clear();
        EXPECT_EQ(Answer(dialog, s), c.written != nullptr ? 5100 : 5101);
        EXPECT_EQ(tab->TagValue(), c.written != nullptr ? c.written : "0 left");
        // A position already in use produces two alerts, in this order: "10.0" first gives "Tab
        // position 10.0 already used" and then the general message for 'Tab 2'. Other refusals
        // give the general message alone.
        std::vector<std::string> want;
        if (c.alreadyUsed)
            want.push_back(std::string("Tab position ") + c.position + " already used");
        if (c.written == nullptr)
            want.push_back(kBadValue + "Tab 2'");
        EXPECT_EQ(alerts, want);
        delete tab;
    }
    // Editing the tab at 10: its own position passes as typed, not as 10.0.
    CMarkupProperties* own = list->GetProperty("Tab 1");
    for (const auto& [typed, ok] : {std::pair<const char*, bool>{"10", true}, {"10.0", false}}) {
        SCOPED_TRACE(typed);
        // Reset on each pass because an accepted answer rewrites the value. The capital C makes
        // the two outcomes visible: OK writes the dialog's own spelling "center", while a refusal
        // leaves "10 Center" untouched.
        own->TagValue(std::string("10 Center"));
        CTextflowRulerTab rulerTab(own, list);
        CTextflowRulerPropertyDlg dialog(owner, &rulerTab, true);
        EXPECT_EQ(Answer(dialog, {{"position", typed}}), ok ? 5100 : 5101);
        // Opened with "center" chosen whatever the letter case.
        EXPECT_EQ(own->TagValue(), ok ? "10 center" : "10 Center");
    }
}

TEST_F(ValueDialogTest, NewCustomPropertyCases)
{
    CMarkupBlockProperties* list = owner->GetKeptPropertyList();
    // Occupies the name "taken", so that creating or renaming another property to it can be
    // refused.
    list->AddNewProperty(new CMarkupProperties("taken", "1", "", 0x403C, 0x2000), false);
    const std::string slash = "The characters [, ], and / are not allowed in Block names and property names.";
    // The recorded alert texts show a line end (CR LF) as "rn".
    const std::string nl = "rn";
    const std::string tooLong = "Name properties are limited to 125 characters";
    // The type choice is set by its full label, so these texts have to match the labels exactly.
    // The rows below pick them by index; a row that sets no type gets String.
    const std::string type[4] = {"Custom properties with type String", "Custom properties with type Name",
                                 "Custom properties with type Number",
                                 "Custom properties with type List of numbers"};
    // The last three members have defaults so that refused rows can leave them out. A null value
    // in a created row means that the value text is not compared.
    struct Case {
        Settings settings;
        bool created;
        std::vector<std::string> alerts;
        const char* name = nullptr;
        const char* value = nullptr;
        unsigned mode = 0;
    };
    // Problems with name or value are joined into one alert in which every message is followed by
    // a line end, whereas an empty name and a name already in use are reported without one. A
    // slash in the name shows up as an underscore: "a/b" is reported as 'a_b'. The Name limit is
    // tested on both sides, with 126 characters refused and 125 accepted. Blanks are cut at the
    // ends only, so " a b " is stored as "a b".
    const Case cases[] = {
        {{{"name", ""}, {"value", "x"}}, false, {"Please input correct property key name"}},
        {{{"name", "a/b"}, {"value", "x"}}, false, {slash + nl + kBadValue + "a_b'" + nl}},
        {{{"value", std::string(126, 'n')}, {"type", type[1]}, {"name", "long"}},
         false,
         {tooLong + nl + kBadValue + "long'" + nl}},
        {{{"name", "n"}, {"value", ""}}, false, {kBadValue + "n'" + nl}},
        {{{"type", type[2]}, {"name", "n"}, {"value", "1 2"}}, false, {kBadValue + "n'" + nl}},
        {{{"type", type[3]}, {"name", "n"}, {"value", "abc"}}, false, {kBadValue + "n'" + nl}},
        {{{"name", "taken"}, {"value", "x"}}, false, {"Key already exists in properties list"}},
        {{{"type", type[1]}, {"name", " city "}, {"value", std::string(125, 'v')}}, true, {}, "city",
         nullptr, 0x1000},
        {{{"type", type[2]}, {"name", "n"}, {"value", "3"}}, true, {}, "n", "3", 0x2000},
        {{{"type", type[3]}, {"name", "l"}, {"value", "1 2 3"}}, true, {}, "l", "1 2 3", 0x106000},
        {{{"name", "s"}, {"value", " a b "}}, true, {}, "s", "a b", 0},
    };
    for (const Case& c : cases) {
        // Cut to 20 characters so that the rows with very long values do not flood the failure
        // message.
        SCOPED_TRACE(c.settings.size() > 1 ? c.settings[1].second.substr(0, 20) : "");
        // Starts without a name, and the dialog fills it in only when OK is accepted. The empty
        // name afterwards is therefore the proof that a refused answer wrote nothing.
        CMarkupProperties p;
        CNewPropertyDlg dialog(owner, &p);
        alerts.clear();
        EXPECT_EQ(Answer(dialog, c.settings), c.created ? 5100 : 5101);
        EXPECT_EQ(alerts, c.alerts);
        if (c.created) {
            EXPECT_EQ(p.TagName(), c.name);
            if (c.value != nullptr) {
                EXPECT_EQ(p.TagValue(), c.value);
            }
            EXPECT_EQ(p.GetClass(), 0x403Cu);
            EXPECT_TRUE(p.TagHasMode(c.mode));
        } else {
            EXPECT_EQ(p.TagName(), "");
        }
    }
    // Renaming an existing property to another property's name: 1108, and
    // nothing changes; keeping its own name passes.
    CMarkupProperties* own = new CMarkupProperties("mine", "x", "", 0x403C, 0);
    list->AddNewProperty(own, false);
    // Looked up again after adding, so that the dialogs below edit the object the list holds and
    // the duplicate check sees it as the list's own entry.
    own = list->GetProperty("mine");
    {
        CNewPropertyDlg dialog(owner, own);
        alerts.clear();
        EXPECT_EQ(Answer(dialog, {{"name", "taken"}}), 5101);
        EXPECT_EQ(alerts, std::vector<std::string>{"Key already exists in properties list"});
        EXPECT_EQ(own->TagName(), "mine");
    }
    {
        CNewPropertyDlg dialog(owner, own);
        alerts.clear();
        // The name stays "mine", which is already in the list; the check has to leave out the
        // property being edited, or no existing property could be confirmed with OK.
        EXPECT_EQ(Answer(dialog, {{"value", "y"}}), 5100);
        EXPECT_TRUE(alerts.empty());
        EXPECT_EQ(own->TagValue(), "y");
        // The type of an existing property stays: the choice is disabled.
        EXPECT_FALSE(dialog.FindWindow(1021)->IsEnabled());
    }
}

TEST_F(ValueDialogTest, DefaultPathFormsRelativeToTheDocument)
{
    CMarkupProperties* p = Working("defaultimage");
    ASSERT_NE(p, nullptr);
    struct Case {
        const char* document;
        const char* stored;
        const char* selected;
        std::vector<std::pair<const char*, const char*>> steps;  // set, field afterwards
    };
    // The stored text decides the opening choice: a bare name or nothing gives nameonly, a text
    // with a folder gives relative, and one starting with a slash gives absolute. Switching keeps
    // the file in mind instead of converting what the field shows: in the second row "absolute"
    // after "nameonly" gives "/a/b/img/pict.jpg" again, not "/a/b/pict.jpg". From the folder /a/b,
    // the file /x/y/pict.jpg is two levels up, hence "../../x/y/pict.jpg".
    const Case cases[] = {
        {"/a/b/doc.pdf", "pict.jpg", "nameonly",
         {{"relative", "pict.jpg"}, {"absolute", "/a/b/pict.jpg"}}},
        {"/a/b/doc.pdf", "img/pict.jpg", "relative",
         {{"absolute", "/a/b/img/pict.jpg"}, {"nameonly", "pict.jpg"}, {"absolute", "/a/b/img/pict.jpg"}}},
        {"/a/b/doc.pdf", "/x/y/pict.jpg", "absolute", {{"relative", "../../x/y/pict.jpg"}}},
        {"/a/b/doc.pdf", "/a/b/c/pict.jpg", "absolute", {{"relative", "c/pict.jpg"}, {"nameonly", "pict.jpg"}}},
        // A new value starts as a bare name, the form the search paths find.
        {"/a/b/doc.pdf", "", "nameonly", {{"absolute", ""}, {"relative", ""}}},
        // Without a document nothing relative is resolved, least of all
        // against the process's own folder.
        {"", "img/pict.jpg", "relative", {{"absolute", "img/pict.jpg"}, {"nameonly", "pict.jpg"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.document) + " : " + c.stored);
        p->TagValue(std::string(c.stored));
        CDefaultPathDlg dialog(owner, p);
        // The document path is given before Initialize, so the dialog already knows the folder
        // when it sets up the field and the three choices.
        dialog.SetDocumentPath(c.document);
        dialog.Initialize();
        EXPECT_TRUE(dynamic_cast<wxRadioButton*>(dialog.FindWindow(c.selected))->GetValue());
        Settings s;
        for (const auto& [radio, shown] : c.steps) {
            s.emplace_back(radio, "true");
            (void)shown;
        }
        // Step by step, so that each form can be read off the field.
        for (const auto& [radio, shown] : c.steps) {
            dialog.ScriptSet(radio, "true");
            EXPECT_EQ(FieldText(&dialog, "file"), shown) << radio;
        }
        // What the field shows is stored, unresolved.
        const std::string last = FieldText(&dialog, "file");
        // No further setting is sent, so the OK has to store exactly the form that the last step
        // left in the field.
        EXPECT_EQ(Answer(dialog, {}), 5100);
        EXPECT_EQ(p->TagValue(), last);
    }
    // A file chosen with Browse is stored in the selected form, relative to
    // the document's folder or as a bare name.
    for (const auto& [form, shown] : std::vector<std::pair<const char*, const char*>>{
             {"relative", "c/new.png"}, {"nameonly", "new.png"}, {"absolute", "/a/b/c/new.png"},
             {"relative", "../../x/new.png"}}) {
        SCOPED_TRACE(form);
        p->TagValue(std::string("img/pict.jpg"));
        CDefaultPathDlg browsing(owner, p);
        browsing.SetDocumentPath("/a/b/doc.pdf");
        browsing.Initialize();
        // Queued before the dialog runs, because Browse asks for the file inside the modal loop.
        // The row that expects "../../x/new.png" gets a file outside the document's folder tree
        // and the others get one below it. The std::string makes this a comparison of texts rather
        // than of pointers.
        kestro_host::queueFileAnswer(std::string(shown) == "../../x/new.png" ? "/x/new.png" : "/a/b/c/new.png");
        // The order matters: the form is selected first and Browse clicked second, so the chosen
        // file has to arrive in the form already selected.
        EXPECT_EQ(Answer(browsing, {{form, "true"}, {"click", "browse"}}), 5100);
        EXPECT_EQ(p->TagValue(), shown);
    }
    // A typed relative path is resolved against the document's folder.
    p->TagValue(std::string("/a/b/pict.jpg"));
    CDefaultPathDlg dialog(owner, p);
    dialog.SetDocumentPath("/a/b/doc.pdf");
    dialog.Initialize();
    EXPECT_FALSE(dialog.FindWindow("relative")->IsEnabled() == false);
    // The path is typed first and converted by the switch to absolute: "../other.png" from /a/b
    // goes up one folder and becomes "/a/other.png".
    EXPECT_EQ(Answer(dialog, {{"file", "../other.png"}, {"absolute", "true"}}), 5100);
    EXPECT_EQ(p->TagValue(), "/a/other.png");
}

// Adds a runner that opens the colour dialog on a temporary property, so that the table rows can
// start from any value without touching the Block's own list.
class ColorDialogTest : public ValueDialogTest {
protected:
    // Runs the colour dialog on a property holding value; the value after.
    std::string Run(const std::string& value, const Settings& settings, int& result, bool withSeparation = true,
                    const std::string& name = "fillcolor")
    {
        CColorSpaceProperty p(name, value, "", 0x0C, 0x200);
        // Read back from the property instead of taken from the argument, because a refused answer
        // is judged against the property's own text, which need not be spelled like the argument.
        before = p.TagValue();
        CColorSpecDlg dialog(owner, &p, withSeparation);
        dialog.Initialize();
        result = Answer(dialog, settings);
        return p.TagValue();
    }
    std::string before;  // the property's value text when the dialog opened
};

TEST_F(ColorDialogTest, OkRulesOfEveryColourSpace)
{
    const std::string bad = "Please input a valid color value for property 'fillcolor'";
    // The alert "1227" is shorthand for the long message in bad; other alerts are written out in
    // full, and null means that no alert may appear.
    struct Case {
        const char* stored;
        Settings settings;
        const char* written;  // null: refused
        const char* alert;
    };
    // The rows mark the limits: gray takes one number and refuses 2, Lab needs three numbers with
    // the first at most 100 and the others between -127 and 128, and a tint of 1.5 is too large. A
    // name of a colour-book family must match an entry exactly, letter case included, while a name
    // like MySpot is free. In the HKS row the alternate is set before the spot name, because such
    // a name disables the alternate field.
    const Case cases[] = {
        {"", {}, "None", nullptr},
        {"DeviceRGB [0.1 0.2 0.3]", {}, "DeviceRGB [0.1 0.2 0.3]", nullptr},
        // A page change shows that space's default values.
        {"DeviceRGB [0.1 0.2 0.3]", {{"colorspace", "DeviceCMYK"}, {"colorspace", "DeviceRGB"}}, "DeviceRGB [0 0 0]",
         nullptr},
        {"", {{"colorspace", "DeviceGray"}, {"gray", "0.5"}}, "DeviceGray [0.5]", nullptr},
        {"", {{"colorspace", "DeviceGray"}, {"gray", ""}}, nullptr, "1227"},
        {"", {{"colorspace", "DeviceGray"}, {"gray", "0.5 0.5"}}, nullptr, "1227"},
        {"", {{"colorspace", "DeviceGray"}, {"gray", "2"}}, nullptr, "1227"},
        {"", {{"colorspace", "DeviceCMYK"}, {"cmyk", "0 0.5 1 0"}}, "DeviceCMYK [0 0.5 1 0]", nullptr},
        {"", {{"colorspace", "Lab"}, {"lab", "50 -127 128"}}, "Lab [50 -127 128]", nullptr},
        {"", {{"colorspace", "Lab"}, {"lab", "101 0 0"}}, nullptr, "1227"},
        {"", {{"colorspace", "Lab"}, {"lab", "50 0 129"}}, nullptr, "1227"},
        {"", {{"colorspace", "Lab"}, {"lab", "50 0"}}, nullptr, "1227"},
        {"", {{"colorspace", "Separation"}, {"spot", "PANTONE 100 C"}, {"tint", "0.5"}},
         "PANTONE 100 C: tint=0.5", nullptr},
        // A colour-book name has no alternate, whatever the field holds.
        {"", {{"colorspace", "Separation"}, {"alternate", "DeviceGray [1]"}, {"spot", "HKS 12 K"}, {"tint", "1"}},
         "HKS 12 K: tint=1", nullptr},
        {"", {{"colorspace", "Separation"}, {"spot", "MySpot"}, {"tint", "1"}, {"alternate", "DeviceCMYK [0 0 0 1]"}},
         "MySpot: tint=1 Alternate=DeviceCMYK [0 0 0 1]", nullptr},
        {"", {{"colorspace", "Separation"}, {"spot", "PANTONE 999 C"}, {"tint", "1"}}, nullptr,
         "'PANTONE 999 C' is not a valid spot color name"},
        {"", {{"colorspace", "Separation"}, {"spot", "pantone 100 C"}, {"tint", "1"}}, nullptr,
         "'pantone 100 C' is not a valid spot color name"},
        {"", {{"colorspace", "Separation"}, {"spot", "MySpot"}, {"tint", ""}}, nullptr, "Please input a tint value"},
        {"", {{"colorspace", "Separation"}, {"spot", "MySpot"}, {"tint", "1.5"}}, nullptr,
         "Please input a valid tint value"},
        {"", {{"colorspace", "Separation"}, {"spot", "MySpot"}, {"tint", "x"}}, nullptr,
         "Please input a valid tint value"},
        {"", {{"colorspace", "Separation"}, {"spot", "MySpot"}, {"tint", "1"}, {"alternate", "DeviceRGB [1 2]"}},
         nullptr, "Please input a valid alternate color value"},
        {"", {{"colorspace", "Separation"}, {"spot", ""}, {"tint", "1"}}, nullptr, "1227"},
    };
    for (const Case& c : cases) {
        // The first row has no settings, and back() on an empty vector is undefined, so the size
        // is checked first.
        SCOPED_TRACE(std::string("'") + c.stored + "' " + (c.settings.empty() ? "" : c.settings.back().second));
        alerts.clear();
        int result = 0;
        const std::string after = Run(c.stored, c.settings, result);
        EXPECT_EQ(result, c.written != nullptr ? 5100 : 5101);
        EXPECT_EQ(after, c.written != nullptr ? std::string(c.written) : before);
        if (c.alert == nullptr) {
            EXPECT_TRUE(alerts.empty());
        } else {
            // Exactly one alert is required before it is indexed, so a refusal that reports the
            // same problem twice fails as well.
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0], std::string(c.alert) == "1227" ? bad : std::string(c.alert));
        }
    }
    // Without a name (the alternate colour's dialog) a refusal is 1053, and
    // there is no Separation page.
    alerts.clear();
    int result = 0;
    // The empty name also shortens the message: the part "for property" with the name drops out.
    // The first Lab number 200 is above the limit, so the gray value stays.
    EXPECT_EQ(Run("DeviceGray [0]", {{"colorspace", "Lab"}, {"lab", "200 0 0"}}, result, false, ""), "DeviceGray [0]");
    EXPECT_EQ(alerts, std::vector<std::string>{"Please input a valid color value"});
    // With no such page the setting has nothing to switch to, and OK confirms the empty colour as
    // "None".
    EXPECT_EQ(Run("", {{"colorspace", "Separation"}}, result, false, ""), "None");
}

TEST_F(ColorDialogTest, AlternateControlsFollowTheSpotName)
{
    CColorSpaceProperty p("fillcolor", "", "", 0x0C, 0x200);
    CColorSpecDlg dialog(owner, &p, true);
    dialog.Initialize();
    dialog.ScriptSet("colorspace", "Separation");
    // Decides by the family prefix alone, ignoring letter case and outer blanks, so it is looser
    // than the check on OK: "pantone 100 c" already disables the alternate though it is no entry
    // of the list. "HKS" by itself is not enough to count as a family name.
    for (const auto& [name, enabled] : std::vector<std::pair<const char*, bool>>{
             {"PANTONE 100 C", false}, {"pantone 100 c", false}, {" HKS 1 K ", false}, {"HKS", true},
             {"MySpot 1", true}, {"", true}}) {
        dialog.ScriptSet("spot", name);
        EXPECT_EQ(dialog.AlternateEnabled(), enabled) << "'" << name << "'";
    }
    // The alternate chooser opens a dialog without Separation page on
    // "DeviceGray [0]"; its Lab colour comes back into the field.
    dialog.ScriptSet("spot", "MySpot");
    // The answer for the inner dialog is queued before the click, because the click opens it
    // modally and ScriptSet returns only once it has closed. Its name is that of the outer dialog,
    // since both are of the same class.
    kestro_host::beginDialogAnswer("CColorSpecDlg");
    kestro_host::setDialogControl("colorspace", "Lab");
    kestro_host::setDialogControl("lab", "50 10 10");
    kestro_host::pressDialogButton("ok");
    dialog.ScriptSet("click", "altchooser");
    EXPECT_EQ(FieldText(&dialog, "alternate"), "Lab [50 10 10]");
}

TEST(ColorPicker, PickedColourTextFollowsTheLocale)
{
    struct Case {
        proptest::LocaleCase locale;
        unsigned char r, g, b;
        const char* text;
    };
    // Each byte is divided by 255 and shown with at most three decimals and no trailing zeros: 128
    // gives 0.50196, shown as 0.502, and 1 gives 0.0039, shown as 0.004. The blanks around and
    // between the numbers are part of the expected text.
    const Case cases[] = {
        {{"C", '.'}, 255, 128, 0, " 1 0.502 0 "},
        {{"de_DE.UTF-8", ','}, 255, 128, 0, " 1 0,502 0 "},
        {{"C", '.'}, 0, 0, 0, " 0 0 0 "},
        {{"C", '.'}, 1, 254, 255, " 0.004 0.996 1 "},
    };
    for (const Case& c : cases) {
        proptest::LocaleScope scope(c.locale);
        // Stops the test when the locale cannot be set; otherwise the row expecting a decimal
        // comma would fail for a reason that has nothing to do with the conversion.
        ASSERT_TRUE(scope.ok) << c.locale.name;
        EXPECT_EQ(CColorSpecDlg::PickedColorText(c.r, c.g, c.b).utf8_string(), c.text) << c.locale.name;
    }
}

TEST(ChoiceLists, SpotNameCheck)
{
    CSpotColorNames names;
    struct Case {
        const char* name;
        bool prefixOnly, needPrefix, in;
    };
    // With both flags off, a name of a known family has to be an exact entry, so a leading blank
    // or lower case fails, while names outside the families, even the empty one, pass. With both
    // flags on, only the family prefix counts and letter case is ignored: "pantone 100 c" passes,
    // "MySpot 1" and "Blue" do not.
    const Case cases[] = {
        {"PANTONE 100 C", false, false, true},  {"PANTONE 100", false, false, false},
        {"pantone 100 c", false, false, false}, {"HKS 100 C", false, false, true},
        {"MySpot 1", false, false, true},       {"", false, false, true},
        {" PANTONE 100 C", false, false, false}, {"pantone 100 c", true, true, true},
        {"MySpot 1", true, true, false},        {"Blue", true, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names.IsColorNameInList(c.name, c.prefixOnly, c.needPrefix), c.in)
            << "'" << c.name << "' " << c.prefixOnly << c.needPrefix;
    // 24 families in table order, each sorted by byte order.
    std::vector<std::string> groups;
    std::vector<std::string> hksK;
    std::string group;
    // The nodes form one flat sequence: a node named "Group" opens a family and carries its title
    // as description, and the nodes after it belong to that family until the next such node. The
    // variable group remembers the current one.
    for (int i = 0; i < names.GetNumOfNodes(); ++i) {
        const CChosenNode* n = names.GetNthNode(static_cast<unsigned long>(i));
        if (n->GetName() == "Group")
            groups.push_back(group = n->GetDescription());
        else if (group == "HKS K")
            hksK.push_back(n->GetDescription());
    }
    ASSERT_EQ(groups.size(), 24u);
    EXPECT_EQ(groups.front(), "PANTONE color bridge CMYK_Euro");
    EXPECT_EQ(groups.back(), "HKS Z");
    // In byte order a blank sorts before a digit, so "HKS 1 K" comes before "HKS 12 K".
    EXPECT_EQ(hksK, (std::vector<std::string>{"HKS 1 K", "HKS 12 K", "HKS 43 K", "HKS 99 K"}));
    // The node count is one past the last index, and the lookup answers it with null instead of
    // reading beyond the list.
    EXPECT_EQ(names.GetNthNode(static_cast<unsigned long>(names.GetNumOfNodes())), nullptr);
}

TEST(ChoiceLists, StaticListsAndKeywords)
{
    CScriptList scripts;
    EXPECT_EQ(scripts.GetNthNode(0)->GetName(), "_auto");
    EXPECT_EQ(scripts.Deepness(), 2);
    CLanguageList languages;
    EXPECT_EQ(languages.GetNumOfNodes(), 71);
    // The language list is flat; no node may open a group, unlike in the script list with its two
    // levels.
    for (int i = 0; i < languages.GetNumOfNodes(); ++i)
        EXPECT_NE(languages.GetNthNode(static_cast<unsigned long>(i))->GetName(), "Group");
    CLigatureList features;
    EXPECT_TRUE(features.Multiselected());
    // Counts the entries named "locl", which stands in the list twice; the chooser test below
    // relies on this when it expects "liga locl locl".
    int locl = 0;
    for (int i = 0; i < features.GetNumOfNodes(); ++i)
        locl += features.GetNthNode(static_cast<unsigned long>(i))->GetName() == "locl";
    EXPECT_EQ(locl, 2);
    // The English texts are loaded before the list is built, because the descriptions compared
    // below are expected in English.
    proptest::LoadEnglish();
    CMarkupProperties flag("flag", "true", "", 0x0C, 0x01);
    CComboList combo(&flag);
    ASSERT_EQ(combo.GetNumOfNodes(), 2);
    EXPECT_EQ(combo.GetNthNode(0)->GetDescription(), "true");
    EXPECT_EQ(combo.GetNthNode(1)->GetDescription(), "false");
}

// Reads the chooser's state without running it modally. The Open declared here hides the inherited
// one for this class and its tests, while SetUp of the base class still calls the version that
// opens a document.
class ChooserTest : public ValueDialogTest {
protected:
    // Opens the chooser on a property value; the selected labels and the
    // text field are read before it is answered.
    void Open(CChosenNodeList& list, const std::string& value, std::vector<std::string>& selected,
              std::string& text, const std::function<void(CChooseDlg&)>& act = nullptr)
    {
        CMarkupProperties p("features", value, "", 0x0C, 0);
        CChooseDlg dialog(owner, "t", &p, &list);
        dialog.Initialize();
        // The action runs after Initialize and before the state is read, so its effect on
        // selection and text is what the caller sees. Without an action the function object is
        // empty and is skipped.
        if (act)
            act(dialog);
        wxArrayTreeItemIds ids;
        dialog.Tree()->GetSelections(ids);
        selected.clear();
        for (const wxTreeItemId id : ids)
            selected.push_back(dialog.Tree()->GetItemText(id).utf8_string());
        // Sorted so that the comparison does not depend on the order in which the tree reports its
        // selected items.
        std::sort(selected.begin(), selected.end());
        text = dialog.Text()->GetValue().utf8_string();
    }
};

TEST_F(ChooserTest, SelectionFromTheValueAndTheComposedText)
{
    std::vector<std::string> selected;
    std::string text;
    CScriptList scripts;
    Open(scripts, "_auto", selected, text);
    EXPECT_EQ(selected, std::vector<std::string>{"_auto (_auto)"});
    Open(scripts, "latn", selected, text);
    EXPECT_EQ(selected, std::vector<std::string>{"Latin (latn)"});
    EXPECT_EQ(text, "latn");
    CLigatureList features;
    // The text is composed from the selected rows, not copied from the value. "locl" selects both
    // rows of that name and therefore appears twice, and "liga dlig" below comes out as "dlig
    // liga" because the order is that of the list.
    Open(features, "liga locl", selected, text);
    EXPECT_EQ(selected, (std::vector<std::string>{"localized forms (locl)", "localized forms (locl)",
                                                  "standard ligatures (liga)"}));
    EXPECT_EQ(text, "liga locl locl");
    Open(features, "liga dlig", selected, text);
    EXPECT_EQ(text, "dlig liga");
    CLanguageList languages;
    Open(languages, "ENG", selected, text);
    EXPECT_EQ(selected, std::vector<std::string>{"English (ENG)"});
    // Spot colours: single choice keeps the entry of the later family.
    CSpotColorNames spots;
    Open(spots, "PANTONE 200 PC", selected, text);
    EXPECT_EQ(selected, std::vector<std::string>{"PANTONE 200 PC"});
    EXPECT_EQ(text, "PANTONE 200 PC");
    // A group item is never selected; in a single-choice list a click on it
    // clears the selection and the text stays.
    Open(scripts, "latn", selected, text,
         [](CChooseDlg& d) { EXPECT_EQ(d.ScriptSet("select", "European Alphabetic"), ScriptSetting::kRefused); });
    EXPECT_EQ(text, "latn");
}

TEST_F(ChooserTest, OkWritesTheTextOrAsksTheDialogInFreeTyping)
{
    CMarkupProperties* script = Working("script");
    ASSERT_NE(script, nullptr);
    CScriptList scripts;
    {
        CChooseDlg dialog(owner, "Script", script, &scripts);
        dialog.Initialize();
        // A row is picked by its label, the description with the keyword in brackets, but only the
        // keyword is stored. The cancelled dialog below starts from this "grek" and has to leave
        // it there.
        EXPECT_EQ(Answer(dialog, {{"select", "Greek (grek)"}}), 5100);
        EXPECT_EQ(script->TagValue(), "grek");
    }
    {
        CChooseDlg dialog(owner, "Script", script, &scripts);
        dialog.Initialize();
        EXPECT_EQ(Answer(dialog, {{"select", "Cyrillic (cyrl)"}}, "cancel"), 5101);
        EXPECT_EQ(script->TagValue(), "grek");
    }
    // A keyword-or-number property: the text is typed and checked by the
    // property dialog.
    CMarkupProperties* maxlines = Working("maxlines");
    ASSERT_NE(maxlines, nullptr);
    // A precondition of the two dialogs below: free typing depends on this mode, so without it
    // their answers would test something else.
    ASSERT_TRUE(maxlines->TagHasMode(4));
    CComboList keywords(maxlines);
    {
        CChooseDlg dialog(owner, "maxlines", maxlines, &keywords);
        dialog.Initialize();
        alerts.clear();
        // The refusal has to show twice: in the result, and in an alert that names the property,
        // not the chooser.
        EXPECT_EQ(Answer(dialog, {{"text", "0"}}), 5101);
        EXPECT_EQ(alerts, std::vector<std::string>{kBadValue + "maxlines'"});
    }
    {
        CChooseDlg dialog(owner, "maxlines", maxlines, &keywords);
        dialog.Initialize();
        EXPECT_EQ(Answer(dialog, {{"text", "7"}}), 5100);
        EXPECT_EQ(maxlines->TagValue(), "7");
    }
}


// Each dialog reached from its grid row while a Block is created, driven
// from plughost; the edits are in the saved Block dictionaries.
TEST(ValueDialogScripts, AnEditInEachDialogReachesTheSavedBlock)
{
    const std::string in = blocktest::WritePdf("value_dialogs_script.pdf", {""});
    const std::string out = blocktest::OutPath("value_dialogs_script_out.pdf");
    // Value dialog answers stand before the property dialog answer whose row buttons open them,
    // and all of them before the drag that draws the Block. The three answers named "dialog" can
    // be told apart only by order, so they follow the row buttons: script, features, language. In
    // the features answer "add" extends the selection that "select" has made. The doubled
    // backslash in "one\\ntwo" keeps the script line whole and passes the escape on.
    const std::string script =
        "open " + in + "\ntool Calvetta\n"
        "dialog CPositionDlg\nset 1342 25\nset 1343 75\npress ok\n"
        "dialog CDefaultTextDlg\nset text \"one\\ntwo\"\npress ok\n"
        "dialog CFontSelectDlg\nset fontname Courier\npress ok\n"
        "dialog CColorSpecDlg\nset colorspace DeviceCMYK\nset cmyk \"0 1 0 0\"\npress ok\n"
        "dialog dialog\nset select \"Greek (grek)\"\npress ok\n"
        "dialog dialog\nset select \"standard ligatures (liga)\"\nset add \"small capitals (smcp)\"\npress ok\n"
        "dialog dialog\nset select \"German (DEU)\"\npress ok\n"
        "dialog CNewPropertyDlg\nset name city\nset value Berlin\npress ok\n"
        "dialog CMainPropertyDlg\nset Name T1\nset rowbutton position\nset rowbutton defaulttext\n"
        "set rowbutton fontname\nset rowbutton fillcolor\nset rowbutton script\nset rowbutton features\n"
        "set rowbutton language\nset add Custom\nset CloseOnApply true\npress ok\n"
        "drag 50 50 250 150\n"
        "dialog CTextflowRulerPropertyDlg\nset position 36\nset alignment center\npress ok\n"
        "dialog CMainPropertyDlg\nset Name T2\nset Subtype Textflow\nset hortabmethod ruler\n"
        "set add hortabmethod\nset CloseOnApply true\npress ok\n"
        "drag 300 50 500 150\n"
        "dialog CDefaultPathDlg\nset file img/pict.jpg\npress ok\n"
        "dialog CMainPropertyDlg\nset Name I1\nset Subtype Image\nset rowbutton defaultimage\n"
        "set CloseOnApply true\npress ok\n"
        "drag 50 300 250 400\n"
        "save " + out + "\n";
    const PlughostResult r = RunPlughost(script);
    // Fatal, because without a clean run the saved file cannot be relied on for the checks that
    // follow.
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    for (const Json& e : r.Of("error"))
        ADD_FAILURE() << "error event: " << e["text"].Str();
    std::vector<std::string> closed;
    for (const Json& e : r.Of("dialog"))
        if (e["change"].Str() == "close")
            closed.push_back(e["name"].Str() + " " + e["result"].Str());
    // Nine dialogs for T1, the property dialog included, two for T2 and two for I1 make 13; a
    // lower count means that some row button did not open its dialog.
    EXPECT_EQ(closed.size(), 13u);
    for (const std::string& c : closed)
        EXPECT_EQ(c.substr(c.size() - 3), " ok") << c;

    ASSERT_TRUE(blocktest::QpdfCheck(out));
    const auto blocks = tooltest::QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), 3u);
    const Json& t1 = blocks.at("T1").dict;
    // Array sizes are asserted before the elements are read, so a missing value stops the test
    // here instead of indexing past the end.
    ASSERT_EQ(t1["/position"].items.size(), 2u);
    EXPECT_EQ(t1["/position"].items[0].number, 25);
    EXPECT_EQ(t1["/position"].items[1].number, 75);
    EXPECT_NE(t1["/defaulttext"].Str(), "");
    // In qpdf's JSON a text string starts with "u:" and a PDF name with a slash, so these
    // comparisons also check the kind of object: the font name is saved as a string, the script
    // below as a name.
    EXPECT_EQ(t1["/fontname"].Str(), "u:Courier");
    ASSERT_EQ(t1["/fillcolor"].items.size(), 2u);
    // A colour is saved as a pair: the name of the colour space, then an array with its
    // components, four of them for CMYK.
    EXPECT_EQ(t1["/fillcolor"].items[0].Str(), "/DeviceCMYK");
    EXPECT_EQ(t1["/fillcolor"].items[1].items.size(), 4u);
    EXPECT_EQ(t1["/script"].Str(), "/grek");
    ASSERT_EQ(t1["/features"].items.size(), 2u);
    EXPECT_EQ(t1["/features"].items[0].Str(), "/liga");
    EXPECT_EQ(t1["/features"].items[1].Str(), "/smcp");
    EXPECT_EQ(t1["/language"].Str(), "/DEU");
    EXPECT_EQ(t1["/Custom"]["/city"].Str(), "u:Berlin");
    const Json& t2 = blocks.at("T2").dict;
    // The one tab is split on saving: its position goes to the ruler array and its alignment to
    // the same index of a second array.
    ASSERT_EQ(t2["/ruler"].items.size(), 1u);
    EXPECT_EQ(t2["/ruler"].items[0].number, 36);
    EXPECT_EQ(t2["/tabalignment"].items.at(0).Str(), "/center");
    EXPECT_EQ(blocks.at("I1").dict["/defaultimage"].Str(), "u:img/pict.jpg");
}

// A setting that names no control, entry or button of a value dialog is
// the script's error (an error event, exit status 2) and the rest of the
// answer is still used; one the dialog refuses as it would refuse a user
// (a disabled control) leaves the control as it was, without an error.
TEST(ValueDialogScripts, UnknownSettingsFailTheScriptDisabledOnesAreKept)
{
    const std::string in = blocktest::WritePdf("value_dialogs_unknown.pdf", {""});
    struct Case {
        const char* dialog;
        const char* row;       // the property row whose button opens it
        const char* settings;  // lines of the answer before "press ok"
        const char* refused;   // the setting in the error, null for none
    };
    // Each row with an error pairs the bad setting with a later good one, whose effect shows that
    // the answer went on after the error. The error text gives the setting without the quotes used
    // in the script.
    const Case cases[] = {
        {"CPositionDlg", "position", "set 9999 5\nset 1342 60\n", "set 9999 5"},
        {"CPositionDlg", "position", "set nosuchfield 5\nset 1342 60\n", "set nosuchfield 5"},
        {"CPositionDlg", "position", "set click nosuchbutton\nset 1342 60\n", "set click nosuchbutton"},
        {"CColorSpecDlg", "fillcolor", "set colorspace NoSuchSpace\nset colorspace DeviceCMYK\nset cmyk \"0 1 0 0\"\n",
         "set colorspace NoSuchSpace"},
        {"CFontSelectDlg", "fontname", "set tree NoSuchFont\nset fontname Courier\n", "set tree NoSuchFont"},
        {"dialog", "script", "set select \"No such script\"\nset select \"Greek (grek)\"\n",
         "set select No such script"},
        {"dialog", "script", "set expand \"No such group\"\nset select \"Greek (grek)\"\n",
         "set expand No such group"},
        // Automatic placement disables the fields: the typed value is not taken.
        {"CPositionDlg", "position", "set 1352 true\nset 1342 60\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + ": " + c.settings);
        const std::string out = blocktest::OutPath("value_dialogs_unknown_out.pdf");
        // The output path is the same for all rows, and each run saves over the file of the one
        // before.
        const std::string script = "open " + in + "\ntool Calvetta\ndialog " + c.dialog + "\n" + c.settings +
                                   "press ok\ndialog CMainPropertyDlg\nset Name T1\nset rowbutton " + c.row +
                                   "\nset CloseOnApply true\npress ok\ndrag 50 50 250 150\nsave " + out + "\n";
        const PlughostResult r = RunPlughost(script);
        const std::vector<Json> errors = r.Of("error");
        if (c.refused == nullptr) {
            EXPECT_EQ(r.exitCode, 0) << r.stderrText;
            // gtest evaluates the streamed part only when the expectation fails, and then the
            // vector has at least one element, so front() is valid here.
            EXPECT_TRUE(errors.empty()) << errors.front()["text"].Str();
        } else {
            EXPECT_EQ(r.exitCode, 2);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0]["text"].Str(),
                      std::string("dialog ") + c.dialog + " has no control, row or value for: " + c.refused);
        }
        // The rest of the answer was used: the value dialog ended with OK.
        std::vector<std::string> closed;
        // Only the value dialog's own closing counts; the property dialog closes too and would add
        // a second entry.
        for (const Json& e : r.Of("dialog"))
            if (e["change"].Str() == "close" && e["name"].Str() == c.dialog)
                closed.push_back(e["result"].Str());
        EXPECT_EQ(closed, std::vector<std::string>{"ok"});
        ASSERT_TRUE(blocktest::QpdfCheck(out));
        const auto blocks = tooltest::QpdfObjects(out).Blocks(0);
        ASSERT_EQ(blocks.count("T1"), 1u);
        const Json& position = blocks.at("T1").dict["/position"];
        // The good setting changed one of the two fields, so the saved position has two different
        // numbers, and the first is the 60 put into 1342.
        if (std::string(c.row) == "position" && c.refused != nullptr) {
            ASSERT_EQ(position.items.size(), 2u);
            EXPECT_EQ(position.items[0].number, 60);
        } else if (std::string(c.row) == "position") {
            // Here the 60 was typed into a disabled field, so any saved position passes except one
            // that starts with 60. The check for an empty array comes first because it guards the
            // index.
            EXPECT_TRUE(position.items.empty() || position.items[0].number != 60);
        }
    }
}
}  // namespace
