// The Block property dialog in-process: value checks, the rows that each
// Block kind and mixed selections show, applying to several Blocks as one
// undo step, the kind change from text line to text flow, and ruler tabs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include "blocks_test_util.h"
#include "editor/CMainPropertyDlg.h"
#include "editor/CMainPropertyGrid.h"
#include "editor/CTabDialogAppearance.h"
#include "model/CMarkupBlockProperties.h"
#include "model/CMarkupSelectionGroup.h"
#include "tool_test_util.h"

namespace {

class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static char name[] = "test_property_dialog";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv) && wxTheApp->CallOnInit());
        delete wxLog::SetActiveTarget(new wxLogStderr);
    }
    void TearDown() override
    {
        if (wxTheApp != nullptr) {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
    }
};
const auto* const env = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

class PropertyDialogTest : public blocktest::ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        pMainDlgAppearance = new CTabDialogAppearance();
        Open(blocktest::WritePdf("editor_plain.pdf", {""}));
    }
    void TearDown() override
    {
        delete pMainDlgAppearance;
        pMainDlgAppearance = nullptr;
        CloseAll();
        ModelTest::TearDown();
    }

    CMarkupBlock* Make(PropertyClass kind, double l, double b)
    {
        CMarkupBlock* block = Draw(Page(), l, b, l + 100, b + 50);
        block->PropertyList()->PropertyListClass(kind);
        return block;
    }
    CMainPropertyDlg* Show(const std::vector<CMarkupBlock*>& blocks)
    {
        CMarkupSelectionGroup* sel = Page()->SelectedGroup();
        sel->ClearAll();
        for (CMarkupBlock* b : blocks)
            sel->AddBlock(b);
        blocks.front()->Selected(true);
        pMainDlgAppearance->InvokeMainDialogModelles(sel);
        return pMainDlgAppearance->GetMainDialog();
    }
    // Rows shown: the row and every category above it are not hidden.
    static std::set<std::string> VisibleRows(CMainPropertyDlg* dlg)
    {
        std::set<std::string> out;
        wxPropertyGrid* grid = dlg->GetGridManager()->GetGrid();
        for (wxPropertyGridIterator it = grid->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
            if ((*it)->IsCategory() || (*it)->GetClientData() == nullptr)
                continue;
            bool shown = true;
            for (wxPGProperty* p = *it; p != nullptr && !p->IsRoot(); p = p->GetParent())
                shown = shown && !p->HasFlag(wxPG_PROP_HIDDEN);
            if (shown)
                out.insert((*it)->GetName().utf8_string());
        }
        return out;
    }
    static std::set<std::string> VisibleCategories(CMainPropertyDlg* dlg)
    {
        std::set<std::string> out;
        wxPropertyGrid* grid = dlg->GetGridManager()->GetGrid();
        for (wxPropertyGridIterator it = grid->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
            bool shown = (*it)->IsCategory();
            for (wxPGProperty* p = *it; shown && p != nullptr && !p->IsRoot(); p = p->GetParent())
                shown = !p->HasFlag(wxPG_PROP_HIDDEN);
            if (shown)
                out.insert((*it)->GetLabel().utf8_string());
        }
        return out;
    }
};

// Rows of the standard properties and the kinds that show them: l text
// line, f text flow, i image, p PDF.
const std::map<std::string, std::string> kRowKinds = {
    {"Rect", "lfip"}, {"Status", "lfip"}, {"backgroundcolor", "lfip"}, {"bordercolor", "lfip"},
    {"linewidth", "lfip"}, {"fontname", "lf"}, {"fontsize", "lf"}, {"fontstyle", "lf"},
    {"italicangle", "lf"}, {"kerning", "lf"}, {"monospace", "lf"}, {"fillcolor", "lf"},
    {"strokecolor", "lf"}, {"decorationabove", "lf"}, {"overline", "lf"}, {"textrendering", "lf"},
    {"strikeout", "lf"}, {"strokewidth", "lf"}, {"underline", "lf"}, {"underlineposition", "lf"},
    {"underlinewidth", "lf"}, {"charspacing", "lf"}, {"horizscaling", "lf"}, {"textrise", "lf"},
    {"wordspacing", "lf"}, {"blendmode", "lfip"}, {"opacityfill", "lfip"}, {"opacitystroke", "lfip"},
    {"charref", "lf"}, {"escapesequence", "lf"}, {"features", "lf"}, {"language", "lf"},
    {"script", "lf"}, {"shaping", "lf"}, {"adjustmethod", "f"}, {"alignment", "f"},
    {"advancedlinebreak", "f"}, {"lastalignment", "f"}, {"locale", "f"}, {"nofitlimit", "f"},
    {"leftindent", "f"}, {"parindent", "f"}, {"rightindent", "f"}, {"hortabmethod", "f"},
    {"hortabsize", "f"}, {"tabalignchar", "f"}, {"fixedleading", "f"}, {"leading", "f"},
    {"maxspacing", "f"}, {"minspacing", "f"}, {"shrinklimit ", "f"}, {"spreadlimit", "f"},
    {"avoidemptybegin", "f"}, {"minlinecount", "f"}, {"alignchar", "l"}, {"dpi", "i"},
    {"firstlinedist", "f"}, {"fitmethod", "lfip"}, {"lastlinedist", "f"}, {"linespreadlimit", "f"},
    {"maxlines", "f"}, {"margin", "l"}, {"minfontsize", "f"}, {"orientate", "lfip"},
    {"position", "lip"}, {"rotate", "lfip"}, {"scale", "lip"}, {"shrinklimit", "l"},
    {"verticalalign", "f"}, {"stamp", "lf"}, {"defaulttext", "lf"}, {"defaultimage", "i"},
    {"defaultpdf", "p"}, {"defaultpdfpage", "p"},
};

std::set<std::string> Expected(const std::string& kinds, bool all)
{
    std::set<std::string> out;
    for (const auto& [row, k] : kRowKinds) {
        bool shown = all;
        for (char c : kinds)
            shown = all ? shown && k.find(c) != std::string::npos : shown || k.find(c) != std::string::npos;
        if (shown)
            out.insert(row);
    }
    return out;
}

TEST_F(PropertyDialogTest, EachKindShowsItsRowsAndCategories)
{
    struct Case {
        PropertyClass kind;
        const char* letter;
        std::set<std::string> hiddenCategories;
    };
    const std::set<std::string> textFormatting = {"Text formatting", "Linebreaking", "Indentation", "Tabs",
                                                  "Ruler tabs for hortabmethod=ruler", "Baseline distances",
                                                  "Character and word spacing", "Formatting lines into the fitbox"};
    std::set<std::string> nonText = textFormatting;
    for (const char* c : {"Font", "Color", "Text decoration", "Spacing", "Text preparation"})
        nonText.insert(c);
    const Case cases[] = {
        {PROPCLASS_TEXTLINE, "l", textFormatting},
        {PROPCLASS_TEXTFLOW, "f", {"Ruler tabs for hortabmethod=ruler"}},
        {PROPCLASS_IMAGE, "i", nonText},
        {PROPCLASS_PDF, "p", nonText},
    };
    const std::set<std::string> allCategories = {
        "Rectangle", "Appearance", "Font", "Color", "Text decoration", "Spacing", "Transparency",
        "Text preparation", "Object fitting", "Default contents", "Custom"};
    double y = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        CMainPropertyDlg* dlg = Show({Make(c.kind, 50, y)});
        y += 100;
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(VisibleRows(dlg), Expected(c.letter, true));
        std::set<std::string> categories = allCategories;
        categories.insert(textFormatting.begin(), textFormatting.end());
        for (const std::string& h : c.hiddenCategories)
            categories.erase(h);
        EXPECT_EQ(VisibleCategories(dlg), categories);
        EXPECT_FALSE(dlg->IsGroupSelected());
    }
}

TEST_F(PropertyDialogTest, MixedSelectionShowsTheNoteAndOnlyJointRows)
{
    CMainPropertyDlg* dlg = Show({Make(PROPCLASS_TEXTLINE, 50, 50), Make(PROPCLASS_IMAGE, 50, 200)});
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->IsGroupSelected());
    EXPECT_TRUE(dlg->HasUnsavedChanges());  // a multiple selection applies without edits
    const std::set<std::string> joint = {"Rect", "Status", "backgroundcolor", "bordercolor", "linewidth",
                                         "blendmode", "opacityfill", "opacitystroke", "fitmethod",
                                         "orientate", "position", "rotate", "scale"};
    EXPECT_EQ(VisibleRows(dlg), joint);
    const auto categories = VisibleCategories(dlg);
    EXPECT_TRUE(categories.count("Only the following properties can be changed since more than one Block is selected:"));
    EXPECT_TRUE(categories.count("Font"));
    EXPECT_FALSE(categories.count("Text formatting"));
}

TEST_F(PropertyDialogTest, ValidateValueCases)
{
    CMainPropertyDlg* dlg = Show({Make(PROPCLASS_TEXTFLOW, 50, 50)});
    ASSERT_NE(dlg, nullptr);
    CMarkupBlockProperties* list = dlg->GetKeptPropertyList();
    auto* custom = new CMarkupProperties("mylist", "1 2", "", 0x403C, 0x106000);
    list->AddNewProperty(custom, false);
    struct Case {
        const char* property;
        const char* text;
        bool accepted;
        const char* stored;  // value afterwards (null: unchanged)
        const char* alert;   // message shown (null: none)
    };
    const std::string bad = "Please input correct value for property '";
    const std::string slash = "The characters [, ], and / are not allowed in Block names and property names.";
    const Case cases[] = {
        {"position", "auto", true, "-1000", nullptr},
        {"position", "auto 50", true, "-1000 50", nullptr},
        {"position", "1 2 3", false, nullptr, "position"},
        {"horizscaling", "50%", true, "50%", nullptr},
        {"horizscaling", "5%0", false, nullptr, "horizscaling"},
        {"horizscaling", "0%", false, nullptr, "horizscaling"},
        {"fontsize", "", false, nullptr, "fontsize"},
        {"fontsize", "10%", false, nullptr, "fontsize"},
        {"fontsize", "10 12", false, nullptr, "fontsize"},
        {"fontsize", "0", false, nullptr, "fontsize"},
        {"fontsize", "14", true, "14", nullptr},
        {"Rect", "1 2 3", false, nullptr, "Rect"},
        {"Rect", "1 2 3 4", true, "1 2 3 4", nullptr},
        {"maxlines", "auto", true, "auto", nullptr},
        {"maxlines", "0", false, nullptr, "maxlines"},
        {"Status", "a/b", false, nullptr, "/"},
        {"Status", "a[b", false, nullptr, "/"},
        {"mylist", "", false, nullptr, "mylist"},
        {"mylist", "x", false, nullptr, "mylist"},
        {"mylist", "4 5 6", true, "4 5 6", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " = '" + c.text + "'");
        CMarkupProperties* p = list->GetProperty(c.property);
        ASSERT_NE(p, nullptr);
        const std::string before = p->TagValue();
        alerts.clear();
        EXPECT_EQ(dlg->ValidateValue(p, wxString::FromUTF8(c.text)), c.accepted);
        EXPECT_EQ(p->TagValue(), c.stored != nullptr ? std::string(c.stored) : before);
        if (c.alert == nullptr) {
            EXPECT_TRUE(alerts.empty());
        } else {
            ASSERT_EQ(alerts.size(), 1u);
            const std::string want = std::string(c.alert) == "/" ? slash : bad + c.alert + "'";
            EXPECT_EQ(alerts[0], want);
        }
    }
}

TEST_F(PropertyDialogTest, ApplyToThreeWritesJointPropertiesSkipsLockedAndUndoesAsOne)
{
    CMarkupBlock* a = Make(PROPCLASS_TEXTLINE, 50, 50);
    CMarkupBlock* b = Make(PROPCLASS_TEXTLINE, 50, 200);
    CMarkupBlock* c = Make(PROPCLASS_TEXTLINE, 50, 350);
    c->PropertyList()->UpdateProperty("Locked", std::string("true"));
    const std::string statusBefore = Value(a, "Status");
    const std::string widthBefore = Value(c, "linewidth");
    CMainPropertyDlg* dlg = Show({a, b, c});
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->ScriptSet("linewidth", "3"));
    ASSERT_TRUE(dlg->ScriptSet("Status", "static"));  // not jointly changeable
    dlg->ScriptPress("ok");
    EXPECT_EQ(Value(a, "linewidth"), "3");
    EXPECT_EQ(Value(b, "linewidth"), "3");
    EXPECT_EQ(Value(c, "linewidth"), widthBefore);
    EXPECT_EQ(Value(a, "Status"), statusBefore);
    EXPECT_EQ(Value(b, "Status"), statusBefore);

    const std::string applied = blocktest::OutPath("editor_apply3.pdf");
    const std::string undone = blocktest::OutPath("editor_apply3_undo.pdf");
    kestro_host::saveFront(applied);
    Page()->RestoreLastBackup();
    kestro_host::saveFront(undone);
    for (const auto& [path, width] : {std::pair{applied, std::string("3")}, std::pair{undone, std::string("1.0")}}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(blocktest::QpdfCheck(path));
        const auto blocks = tooltest::QpdfObjects(path).Blocks(0);
        ASSERT_EQ(blocks.size(), 3u);
        int wide = 0;
        for (const auto& [name, blk] : blocks) {
            const Json& lw = blk.dict["/linewidth"];
            if (lw.type == Json::kNumber && lw.number == 3)
                ++wide;
        }
        EXPECT_EQ(wide, width == "3" ? 2 : 0);
    }
}

TEST_F(PropertyDialogTest, TextLineChangedToTextFlowIsStoredAsTextWithTextflowTrue)
{
    CMarkupBlock* a = Make(PROPCLASS_TEXTLINE, 50, 50);
    CMainPropertyDlg* dlg = Show({a});
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->ScriptSet("Subtype", "Textflow"));
    EXPECT_EQ(dlg->GetTitle(), "Kestro Block Properties: Textflow");
    EXPECT_TRUE(dlg->HasUnsavedChanges());
    dlg->ScriptPress("ok");
    EXPECT_EQ(Value(a, "textflow"), "true");
    EXPECT_FALSE(dlg->HasUnsavedChanges());
    const std::string out = blocktest::OutPath("editor_textflow.pdf");
    kestro_host::saveFront(out);
    const auto blocks = tooltest::QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), 1u);
    const Json& dict = blocks.begin()->second.dict;
    EXPECT_EQ(dict["/Subtype"].Str(), "/Text");
    EXPECT_TRUE(dict["/textflow"].type == Json::kBool && dict["/textflow"].boolean);
}

TEST_F(PropertyDialogTest, ThirtyThirdRulerTabIsRefused)
{
    CMarkupBlock* a = Make(PROPCLASS_TEXTFLOW, 50, 50);
    CMainPropertyDlg* dlg = Show({a});
    ASSERT_NE(dlg, nullptr);
    CMarkupBlockProperties* list = dlg->GetKeptPropertyList();
    for (int i = 1; i <= 32; ++i)
        list->AddNewProperty(new CMarkupProperties("Tab " + std::to_string(i), std::to_string(i * 10) + " left",
                                                   "", 0x8008, 0x1000028),
                             false);
    wxPropertyGrid* grid = dlg->GetGridManager()->GetGrid();
    wxPGProperty* method = grid->GetPropertyByName("hortabmethod");
    ASSERT_NE(method, nullptr);
    grid->SelectProperty(method, false);
    alerts.clear();
    dlg->ScriptPress("1009");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "No more than 32 tabs are allowed in textflow");
    EXPECT_EQ(list->GetTextflowRulerSize(), 32);
}

TEST_F(PropertyDialogTest, RulerTabsAreSortedByPosition)
{
    CMarkupBlock* a = Make(PROPCLASS_TEXTFLOW, 50, 50);
    CMarkupBlockProperties* own = a->PropertyList();
    own->UpdateProperty("hortabmethod", std::string("ruler"));
    own->UpdateProperty("textflow", std::string("true"));
    const char* values[] = {"100 left", "20 right", "50 center"};
    for (int i = 0; i < 3; ++i)
        own->AddNewProperty(new CMarkupProperties("Tab " + std::to_string(i + 1), values[i], "", 0x8008, 0x1000028),
                            false);
    CMainPropertyDlg* dlg = Show({a});
    ASSERT_NE(dlg, nullptr);
    wxPropertyGrid* grid = dlg->GetGridManager()->GetGrid();
    // In row order the values ascend, each position with its own alignment.
    wxPGProperty* ruler = grid->GetPropertyByLabel("Ruler tabs for hortabmethod=ruler");
    ASSERT_NE(ruler, nullptr);
    std::vector<std::string> shown;
    for (unsigned i = 0; i < ruler->GetChildCount(); ++i) {
        wxPGProperty* row = ruler->Item(i);
        shown.push_back(row->GetValueAsString().utf8_string());
        EXPECT_EQ(static_cast<CMarkupProperties*>(row->GetClientData())->TagValue(), shown.back());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"20 right", "50 center", "100 left"}));
    // A first tab moved behind the others sorts to the end.
    ruler->Item(0)->SetValue(wxVariant(wxString("200 right"), wxEmptyString));
    dlg->GetGridManager()->SortTFRulerProperties();
    shown.clear();
    for (unsigned i = 0; i < ruler->GetChildCount(); ++i)
        shown.push_back(static_cast<CMarkupProperties*>(ruler->Item(i)->GetClientData())->TagValue());
    EXPECT_EQ(shown, (std::vector<std::string>{"50 center", "100 left", "200 right"}));
    EXPECT_TRUE(VisibleCategories(dlg).count("Ruler tabs for hortabmethod=ruler"));
}

}  // namespace
