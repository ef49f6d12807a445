// The Block property dialog in-process: value checks, the rows that each
// Block kind and mixed selections show, applying to several Blocks as one
// undo step, the kind change from text line to text flow, and ruler tabs;
// and through plughost: the block tool's modal Create, the Properties
// command's dialog, the Edit menu while it is shown, closing and quitting
// with it open, what each way of opening it shows first, its help box,
// settings it does not have, and pictures of it per Block kind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/image.h>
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

// Starts wxWidgets once for the whole test program, because the in-process tests build real
// windows. Google Test runs SetUp before the first test and TearDown after the last.
class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Static storage keeps the argument strings alive after SetUp returns. The array ends in a
        // null pointer, as main's does, so argc is 1 while the array has two entries.
        static char name[] = "test_property_dialog";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        // The application object has to be in place before wxEntryStart, which otherwise creates
        // one through the application factory.
        wxApp::SetInstance(new wxApp);
        // The short circuit matters: CallOnInit runs only once the toolkit has started. A fatal
        // failure here makes Google Test skip the tests instead of running them without a toolkit.
        ASSERT_TRUE(wxEntryStart(argc, argv) && wxTheApp->CallOnInit());
        // SetActiveTarget hands back the previous target, which the caller then owns, hence the
        // delete. Logging to stderr also keeps wx messages out of message boxes, which would wait
        // for a user.
        delete wxLog::SetActiveTarget(new wxLogStderr);
    }
    void TearDown() override
    {
        // OnExit has to come first, since wxEntryCleanup destroys the application object. With no
        // application object there is nothing to shut down.
        if (wxTheApp != nullptr) {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
    }
};
// The initialiser runs before main, so the environment is registered by the time the tests start.
// Google Test takes ownership of the object, so nothing here deletes it.
const auto* const env = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

// Gives each in-process test its own dialog holder in the global pMainDlgAppearance and a fresh
// one-page document. Tests draw Blocks with Make, open the dialog on them with Show, and then read
// the grid or drive the dialog through its Script methods.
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
        // The dialog holder goes before CloseAll, so the dialog does not outlive the document
        // whose Blocks and selection group it was given. The global is set to null so that it does
        // not dangle between tests.
        delete pMainDlgAppearance;
        pMainDlgAppearance = nullptr;
        CloseAll();
        ModelTest::TearDown();
    }

    // Draws a Block 100 wide and 50 high with one corner at l, b, then switches its property list
    // to the wanted kind. Make(kind, 50, 200) covers 50 200 150 250, so Blocks placed 100 or more
    // apart in b do not overlap.
    CMarkupBlock* Make(PropertyClass kind, double l, double b)
    {
        CMarkupBlock* block = Draw(Page(), l, b, l + 100, b + 50);
        block->PropertyList()->PropertyListClass(kind);
        return block;
    }
    // Replaces the page's selection with the given Blocks and opens the dialog on it without
    // blocking. The list must not be empty, because the first Block is marked as selected. Callers
    // check the returned pointer for null before using it.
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
        // The iterator also stops at hidden entries and at categories, so the checks in the loop
        // decide what counts as shown.
        for (wxPropertyGridIterator it = grid->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
            // Rows that stand for a property carry a pointer to it as client data. Entries without
            // one are left out, so the result can be compared with a plain list of property names.
            if ((*it)->IsCategory() || (*it)->GetClientData() == nullptr)
                continue;
            // A row can be unhidden itself and still be out of sight because a category above it
            // is hidden, so the walk goes up through the parents and stops below the root.
            bool shown = true;
            for (wxPGProperty* p = *it; p != nullptr && !p->IsRoot(); p = p->GetParent())
                shown = shown && !p->HasFlag(wxPG_PROP_HIDDEN);
            if (shown)
                out.insert((*it)->GetName().utf8_string());
        }
        return out;
    }
    // Categories are reported by label, while VisibleRows reports rows by name. A category inside
    // a hidden category is not counted.
    static std::set<std::string> VisibleCategories(CMainPropertyDlg* dlg)
    {
        std::set<std::string> out;
        wxPropertyGrid* grid = dlg->GetGridManager()->GetGrid();
        for (wxPropertyGridIterator it = grid->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
            // For an entry that is not a category this starts out false, so the walk below does
            // not run. For a category the walk ends at the first hidden level, which is why plain
            // assignment is enough there.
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

// Picks rows from kRowKinds by kind letters. With all set, a row needs every letter; otherwise one
// is enough. For "li", "position" (lip) is in either way, while "dpi" (i) is in only when all is
// false.
std::set<std::string> Expected(const std::string& kinds, bool all)
{
    std::set<std::string> out;
    for (const auto& [row, k] : kRowKinds) {
        // The start value is the neutral one for each mode: true for the chain of ands, false for
        // the chain of ors.
        bool shown = all;
        for (char c : kinds)
            shown = all ? shown && k.find(c) != std::string::npos : shown || k.find(c) != std::string::npos;
        if (shown)
            out.insert(row);
    }
    return out;
}

// Opens the dialog on one Block of each kind in turn and compares rows and categories with
// complete expected sets, so an extra entry fails just as a missing one does.
TEST_F(PropertyDialogTest, EachKindShowsItsRowsAndCategories)
{
    struct Case {
        PropertyClass kind;
        const char* letter;
        // Holds what is taken away from the full set of 19 categories for this kind, not what
        // remains.
        std::set<std::string> hiddenCategories;
    };
    // These eight categories are all hidden for a text line. A text flow shows seven of them: the
    // ruler tabs category stays hidden here, where hortabmethod is not set to ruler.
    // RulerTabsAreSortedByPosition covers the other case.
    const std::set<std::string> textFormatting = {"Text formatting", "Linebreaking", "Indentation", "Tabs",
                                                  "Ruler tabs for hortabmethod=ruler", "Baseline distances",
                                                  "Character and word spacing", "Formatting lines into the fitbox"};
    // Image and PDF Blocks hide the eight text formatting categories and five more about text. Of
    // the 19 categories that leaves six: Rectangle, Appearance, Transparency, Object fitting,
    // Default contents and Custom.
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
        // Blocks are 50 high, so a step of 100 leaves a gap of 50 between one Block and the next
        // on the page.
        y += 100;
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(VisibleRows(dlg), Expected(c.letter, true));
        // Starts from the complete set again for every kind, so what was erased for one kind does
        // not carry over to the next.
        std::set<std::string> categories = allCategories;
        categories.insert(textFormatting.begin(), textFormatting.end());
        for (const std::string& h : c.hiddenCategories)
            categories.erase(h);
        EXPECT_EQ(VisibleCategories(dlg), categories);
        EXPECT_FALSE(dlg->IsGroupSelected());
    }
}

// A text line and an image selected together leave only rows that both kinds have. The thirteen
// names in joint are those whose letters in kRowKinds contain both l and i.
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
    // The note is itself a category in the grid, so it is found by its label among the visible
    // categories.
    EXPECT_TRUE(categories.count("Only the following properties can be changed since more than one Block is selected:"));
    // The Font category still counts as shown although none of its rows is in joint. Category
    // visibility therefore does not follow from the rows inside; Text formatting, by contrast, is
    // hidden.
    EXPECT_TRUE(categories.count("Font"));
    EXPECT_FALSE(categories.count("Text formatting"));
}

// Feeds typed text to ValidateValue and checks three things for each case: the verdict, the value
// left in the property, and the alert.
TEST_F(PropertyDialogTest, ValidateValueCases)
{
    CMainPropertyDlg* dlg = Show({Make(PROPCLASS_TEXTFLOW, 50, 50)});
    ASSERT_NE(dlg, nullptr);
    // The properties are taken from the list the dialog keeps, and the checks read that list after
    // each call, not the Block's own list.
    CMarkupBlockProperties* list = dlg->GetKeptPropertyList();
    // Adds a property that is not in the standard table, so a list-valued custom property is
    // checked as well. It starts with two numbers, and the case "4 5 6" shows that the count may
    // change, while empty text and "x" are refused.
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
    // Accepted text is not always stored as typed: for position, "auto" becomes -1000, so "auto
    // 50" is kept as "-1000 50", whereas maxlines keeps the word. A percent sign is accepted for
    // horizscaling at the end of a number, but not inside it and not for fontsize.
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
        // Read anew for every case, because accepted cases change the same list. After fontsize
        // "14", for instance, a later refusal would have to leave 14 behind.
        const std::string before = p->TagValue();
        // Messages pile up in the fixture's list, so it is emptied before the call; otherwise the
        // count of one below would include earlier cases.
        alerts.clear();
        EXPECT_EQ(dlg->ValidateValue(p, wxString::FromUTF8(c.text)), c.accepted);
        // A refused value must leave the old one untouched, so a null in stored means a comparison
        // with the value read before the call.
        EXPECT_EQ(p->TagValue(), c.stored != nullptr ? std::string(c.stored) : before);
        if (c.alert == nullptr) {
            EXPECT_TRUE(alerts.empty());
        } else {
            ASSERT_EQ(alerts.size(), 1u);
            // A "/" in the alert column is shorthand for the message about forbidden characters.
            // Other entries are put into the general message, so "Rect" gives "Please input
            // correct value for property 'Rect'". The conversion to std::string makes this a
            // comparison of text, not of pointers.
            const std::string want = std::string(c.alert) == "/" ? slash : bad + c.alert + "'";
            EXPECT_EQ(alerts[0], want);
        }
    }
}

// Applies one change to three selected text lines, the last of them locked, then looks at the
// Blocks in memory and at the PDF saved before and after one undo.
TEST_F(PropertyDialogTest, ApplyToThreeWritesJointPropertiesSkipsLockedAndUndoesAsOne)
{
    CMarkupBlock* a = Make(PROPCLASS_TEXTLINE, 50, 50);
    CMarkupBlock* b = Make(PROPCLASS_TEXTLINE, 50, 200);
    CMarkupBlock* c = Make(PROPCLASS_TEXTLINE, 50, 350);
    c->PropertyList()->UpdateProperty("Locked", std::string("true"));
    // The old values are read before the dialog opens, because the checks for skipped writes
    // compare with them after ok.
    const std::string statusBefore = Value(a, "Status");
    const std::string widthBefore = Value(c, "linewidth");
    CMainPropertyDlg* dlg = Show({a, b, c});
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->ScriptSet("linewidth", "3"));
    // The dialog accepts the setting, so this succeeds; the value is left out only when ok writes
    // to the Blocks. Status is also among the rows a mixed selection shows, so a visible row is
    // not necessarily one that gets applied.
    ASSERT_TRUE(dlg->ScriptSet("Status", "static"));  // not jointly changeable
    dlg->ScriptPress("ok");
    EXPECT_EQ(Value(a, "linewidth"), "3");
    EXPECT_EQ(Value(b, "linewidth"), "3");
    // The locked Block is in the selection like the others, but keeps its own width when ok is
    // pressed.
    EXPECT_EQ(Value(c, "linewidth"), widthBefore);
    EXPECT_EQ(Value(a, "Status"), statusBefore);
    EXPECT_EQ(Value(b, "Status"), statusBefore);

    const std::string applied = blocktest::OutPath("editor_apply3.pdf");
    const std::string undone = blocktest::OutPath("editor_apply3_undo.pdf");
    kestro_host::saveFront(applied);
    // One restore has to take back the change in both written Blocks. Were each Block a step of
    // its own, one of them would still have width 3 in the second file.
    Page()->RestoreLastBackup();
    kestro_host::saveFront(undone);
    for (const auto& [path, width] : {std::pair{applied, std::string("3")}, std::pair{undone, std::string("1.0")}}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(blocktest::QpdfCheck(path));
        const auto blocks = tooltest::QpdfObjects(path).Blocks(0);
        // Three Blocks are expected in both files: the restore takes back the apply, not the
        // drawing of the Blocks.
        ASSERT_EQ(blocks.size(), 3u);
        int wide = 0;
        for (const auto& [name, blk] : blocks) {
            const Json& lw = blk.dict["/linewidth"];
            // The type is checked as well as the number, so a width stored in the file as a string
            // would not be counted.
            if (lw.type == Json::kNumber && lw.number == 3)
                ++wide;
        }
        // Two Blocks, not three, carry the new width after the apply, since the locked one was
        // skipped. After the undo none may carry it.
        EXPECT_EQ(wide, width == "3" ? 2 : 0);
    }
}

// The dialog treats Textline and Textflow as separate kinds, but in the PDF both have the Subtype
// Text, and the textflow entry tells them apart.
TEST_F(PropertyDialogTest, TextLineChangedToTextFlowIsStoredAsTextWithTextflowTrue)
{
    CMarkupBlock* a = Make(PROPCLASS_TEXTLINE, 50, 50);
    CMainPropertyDlg* dlg = Show({a});
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(dlg->ScriptSet("Subtype", "Textflow"));
    // The title follows the new kind as soon as it is set. The Block itself is checked after ok,
    // when the unsaved state must also be cleared.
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
    // In memory the value is the string "true"; in the saved file it has to be a real PDF boolean.
    EXPECT_TRUE(dict["/textflow"].type == Json::kBool && dict["/textflow"].boolean);
}

TEST_F(PropertyDialogTest, ThirtyThirdRulerTabIsRefused)
{
    CMarkupBlock* a = Make(PROPCLASS_TEXTFLOW, 50, 50);
    CMainPropertyDlg* dlg = Show({a});
    ASSERT_NE(dlg, nullptr);
    CMarkupBlockProperties* list = dlg->GetKeptPropertyList();
    // Fills the dialog's list directly with tabs from "10 left" up to "320 left", so that the next
    // request through the dialog is the one that meets the limit.
    for (int i = 1; i <= 32; ++i)
        list->AddNewProperty(new CMarkupProperties("Tab " + std::to_string(i), std::to_string(i * 10) + " left",
                                                   "", 0x8008, 0x1000028),
                             false);
    wxPropertyGrid* grid = dlg->GetGridManager()->GetGrid();
    wxPGProperty* method = grid->GetPropertyByName("hortabmethod");
    ASSERT_NE(method, nullptr);
    // The hortabmethod row is made the selected row before the button press, so the press acts
    // with that row as the current one.
    grid->SelectProperty(method, false);
    alerts.clear();
    dlg->ScriptPress("1009");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "No more than 32 tabs are allowed in textflow");
    // The refusal must leave the list as it was, with its 32 tabs, besides showing the single
    // alert.
    EXPECT_EQ(list->GetTextflowRulerSize(), 32);
}

// Checks the order twice: once as the dialog sorts the tabs on opening, and once after a row's
// value has been changed and the sort is called again.
TEST_F(PropertyDialogTest, RulerTabsAreSortedByPosition)
{
    CMarkupBlock* a = Make(PROPCLASS_TEXTFLOW, 50, 50);
    CMarkupBlockProperties* own = a->PropertyList();
    // These values go into the Block's own list before Show, so the dialog finds the ruler method
    // and the tabs already there when it opens.
    own->UpdateProperty("hortabmethod", std::string("ruler"));
    own->UpdateProperty("textflow", std::string("true"));
    // Given out of order on purpose. The sort has to go by number: compared as text, "100 left"
    // would come before "20 right".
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
        // The property behind a row must agree with the text in that row. A sort that moved only
        // the visible text would leave the two out of step.
        EXPECT_EQ(static_cast<CMarkupProperties*>(row->GetClientData())->TagValue(), shown.back());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"20 right", "50 center", "100 left"}));
    // A first tab moved behind the others sorts to the end.
    ruler->Item(0)->SetValue(wxVariant(wxString("200 right"), wxEmptyString));
    // Setting a row's value from code sends no change event in wxPropertyGrid, so the sort is
    // called by hand. The values are then read from the properties, which shows that the sort also
    // carries the new row text "200 right" over to them.
    dlg->GetGridManager()->SortTFRulerProperties();
    shown.clear();
    for (unsigned i = 0; i < ruler->GetChildCount(); ++i)
        shown.push_back(static_cast<CMarkupProperties*>(ruler->Item(i)->GetClientData())->TagValue());
    EXPECT_EQ(shown, (std::vector<std::string>{"50 center", "100 left", "200 right"}));
    EXPECT_TRUE(VisibleCategories(dlg).count("Ruler tabs for hortabmethod=ruler"));
}


// ---- Through plughost ---------------------------------------------------------------------

std::vector<std::string> DialogEvents(const PlughostResult& r)
{
    // Turns the log into short entries such as "open" or "close ok", with the result added only
    // when there is one. Value dialogs opened from a row have other names and are left out.
    std::vector<std::string> out;
    for (const Json& e : r.Of("dialog"))
        if (e["name"].Str() == "CMainPropertyDlg")
            out.push_back(e["change"].Str() + (e["result"].Str().empty() ? "" : " " + e["result"].Str()));
    return out;
}

// Three drags each open the modal Create dialog: one is answered with ok, one with cancel and one
// not at all. Only the first may leave a Block behind.
TEST(PropertyDialogScripts, TheToolCreatesThroughTheModalDialogAndCancelDropsTheBlock)
{
    const std::string in = blocktest::WritePdf("dlg_create.pdf", {""});
    const std::string out = blocktest::OutPath("dlg_create_out.pdf");
    // An answer has to stand before the drag that uses it, because the drag opens a modal dialog
    // and the script's next line is not reached until that dialog closes.
    const PlughostResult r = RunScript("open " + in + "\ntool Calvetta\n"
                                       "dialog CMainPropertyDlg\nset Name Headline\nset fontsize 24\n"
                                       "set CloseOnApply true\npress ok\n"
                                       "drag 50 50 150 120\n"
                                       "dialog CMainPropertyDlg\npress cancel\n"
                                       "drag 200 200 300 300\n"
                                       // No answer at all: cancelled as well.
                                       "drag 300 400 400 500\n"
                                       "save " + out + "\n");
    EXPECT_EQ(DialogEvents(r),
              (std::vector<std::string>{"open", "close ok", "open", "close cancel", "open", "close cancel"}));
    const auto blocks = tooltest::QpdfObjects(out).Blocks(0);
    // The file must hold Headline alone; a Block from either cancelled drag would raise the count.
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks.count("Headline"), 1u);
    EXPECT_EQ(blocks.at("Headline").dict["/fontsize"].number, 24);
    EXPECT_TRUE(blocktest::QpdfCheck(out));
}

TEST(PropertyDialogScripts, CreateWithoutCloseOnApplyKeepsTheDialogWithTheHostsEditItems)
{
    const std::string in = blocktest::WritePdf("dlg_keep.pdf", {""});
    const std::string out = blocktest::OutPath("dlg_keep_out.pdf");
    const PlughostResult r = RunScript("open " + in + "\ntool Calvetta\n"
                                       "dialogdefault CMainPropertyDlg ok CloseOnApply false\n"
                                       "drag 50 50 150 120\n"                     // 4
                                       "dump menus\n"                             // 5
                                       "dialog CMainPropertyDlg\nset fontsize 30\npress apply\n"
                                       "key enter\n"                              // 9
                                       "dialog CMainPropertyDlg\npress cancel\n"
                                       "key enter\n"                              // 12
                                       "dump menus\n"                             // 13
                                       "menu Ktro:Undo_Markup_Block\n"            // 14
                                       "menu Ktro:Redo_Markup_Block\n"
                                       "save " + out + "\n");
    // Created, then shown again without blocking: Apply and Close.
    EXPECT_EQ(DialogEvents(r), (std::vector<std::string>{"open", "close ok", "open", "close close"}));
    // Collects the names of the items under Edit from the dump made by one script line. The rfind
    // call with position 0 tests whether the path begins with "Edit".
    auto editItems = [&r](int line) {
        std::set<std::string> names;
        for (const Json& m : r.Of("menu"))
            if (m["line"].Int() == line && m["path"].Path().rfind("Edit", 0) == 0)
                names.insert(m["name"].Str());
        return names;
    };
    // While it is shown the host's own Edit items are in place, and enabled.
    const std::set<std::string> shown = editItems(5);
    EXPECT_EQ(shown.count("Undo"), 1u);
    EXPECT_EQ(shown.count("Ktro:Undo_Markup_Block"), 0u);
    // Closed, the plug-in's items are back.
    const std::set<std::string> hidden = editItems(13);
    EXPECT_EQ(hidden.count("Ktro:Undo_Markup_Block"), 1u);
    EXPECT_EQ(hidden.count("Undo"), 0u);
    // The apply is one undo step, undone and redone.
    const auto blocks = tooltest::QpdfObjects(out).Blocks(0);
    // Undo followed by Redo leads back to the applied state, so the saved Block must have the size
    // 30 from the Apply.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks.begin()->second.dict["/fontsize"].number, 30);
}

TEST(PropertyDialogScripts, ThePropertiesCommandEditsTheSelection)
{
    const std::string in = blocktest::WritePdf("dlg_props.pdf", {""});
    const std::string out = blocktest::OutPath("dlg_props_out.pdf");
    // The default answer serves both drags. The clicks then land inside the two Blocks, the second
    // with shift to extend the selection, and the separate dialog answer waits for the Properties
    // command.
    RunScript("open " + in + "\ntool Calvetta\n"
              "dialogdefault CMainPropertyDlg ok CloseOnApply true\n"
              "drag 50 50 150 120\ndrag 200 200 300 300\n"
              "click 100 80\nclick 250 250 shift\n"
              // Several Blocks: only the jointly changeable properties.
              "dialog CMainPropertyDlg\nset bordercolor \"DeviceRGB [1 0 0]\"\nset CloseOnApply true\n"
              "press apply\n"
              "menu Ktro:Properties_Markup_Block\n"
              "save " + out + "\n");
    const auto blocks = tooltest::QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), 2u);
    // Both Blocks are checked, since the command must write to the whole selection. The colour is
    // stored as an array of two items: the colour space name and its components.
    for (const auto& [name, b] : blocks) {
        const Json& colour = b.dict["/bordercolor"];
        ASSERT_EQ(colour.items.size(), 2u) << name;
        EXPECT_EQ(colour.items[0].Str(), "/DeviceRGB") << name;
    }
}

TEST(PropertyDialogScripts, ValuesWithBracesAndBackslashesAreStoredAsTyped)
{
    const std::string in = blocktest::WritePdf("dlg_braces.pdf", {""});
    const std::string out = blocktest::OutPath("dlg_braces_out.pdf");
    // C++ escaping halves the backslashes once and the script's quoting halves them again.
    // "c:\\\\dir\\\\f" stands in the script with double backslashes and arrives in the dialog as
    // c:\dir\f.
    const std::string texts[] = {"a{b", "x}y", "c:\\\\dir\\\\f", "{one} {two", "\\\\{"};
    std::string script = "open " + in + "\ntool Calvetta\n";
    for (size_t i = 0; i < std::size(texts); ++i) {
        script += "dialog CMainPropertyDlg\nset Name B" + std::to_string(i) + "\nset fontname \"" + texts[i] +
                  "\"\nset defaulttext \"" + texts[i] + "\"\nset Description \"" + texts[i] +
                  "\"\nset CloseOnApply true\npress ok\n";
        // Each Block is 50 high and the step is 60, so they stay 10 apart: the first runs from 50
        // to 100, the last from 290 to 340.
        script += "drag 50 " + std::to_string(50 + 60 * i) + " 150 " + std::to_string(100 + 60 * i) + "\n";
    }
    RunScript(script + "save " + out + "\n");
    const auto blocks = tooltest::QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), std::size(texts));
    for (size_t i = 0; i < std::size(texts); ++i) {
        std::string typed = texts[i];
        // Applies the script's halving to the expected text. Every replacement shortens the
        // string, so the loop ends; searching from the start again is fine because no text has
        // more than two backslashes in a row.
        for (size_t k; (k = typed.find("\\\\")) != std::string::npos;)
            typed.replace(k, 2, "\\");
        const Json& d = blocks.at("B" + std::to_string(i)).dict;
        // The "u:" prefix is how qpdf's JSON output marks a text string; it is not part of the
        // stored value.
        EXPECT_EQ(d["/fontname"].Str(), "u:" + typed) << i;
        EXPECT_EQ(d["/Description"].Str(), "u:" + typed) << i;
        // A looser check than the two above: the stored default text only has to contain the last
        // typed character, for example "b" for "a{b".
        EXPECT_NE(d["/defaulttext"].Str().find(typed.substr(typed.size() - 1)), std::string::npos) << i;
    }
}

// Saves and closes a document with the dialog still open, then does similar work in a second
// document and quits. The dialog must neither lose applied values nor outlive the plug-in.
TEST(PropertyDialogScripts, ClosingOrQuittingWithTheDialogOpenKeepsWhatWasApplied)
{
    const std::string in = blocktest::WritePdf("dlg_close.pdf", {""});
    const std::string other = blocktest::WritePdf("dlg_close_other.pdf", {""});
    const std::string out = blocktest::OutPath("dlg_close_out.pdf");
    const std::string out2 = blocktest::OutPath("dlg_close_out2.pdf");
    // Three font sizes tell the stages apart: 30 is applied, 40 is pending at the first save, and
    // 12 is applied in the second document.
    const PlughostResult r = RunScript("open " + in + "\ntool Calvetta\n"
                                       "dialogdefault CMainPropertyDlg ok CloseOnApply false\n"
                                       "drag 50 50 150 120\n"
                                       "dialog CMainPropertyDlg\nset fontsize 30\npress apply\n"
                                       "key enter\n"
                                       // A pending edit at the save: applied (Yes).
                                       "dialog CMainPropertyDlg\nset fontsize 40\npress 1017\n"
                                       "key enter\n"
                                       "answer 1\n"
                                       "save " + out + "\n"
                                       "close\n"
                                       "open " + other + "\ntool Calvetta\n"
                                       "drag 60 60 160 160\n"
                                       "dialog CMainPropertyDlg\nset fontsize 12\npress apply\n"
                                       "key enter\n"
                                       "save " + out2 + "\n"
                                       "quit\n");
    const auto blocks = tooltest::QpdfObjects(out).Blocks(0);
    ASSERT_EQ(blocks.size(), 1u);
    // A 30 here would mean that the edit still pending at the save was lost.
    EXPECT_EQ(blocks.begin()->second.dict["/fontsize"].number, 40);
    const auto blocks2 = tooltest::QpdfObjects(out2).Blocks(0);
    ASSERT_EQ(blocks2.size(), 1u);
    EXPECT_EQ(blocks2.begin()->second.dict["/fontsize"].number, 12);
    // The dialog is gone with the plug-in: its last event is a close.
    const std::vector<std::string> events = DialogEvents(r);
    ASSERT_FALSE(events.empty());
    // Only the beginning is compared, because the result that follows "close" is not laid down for
    // a dialog closed by quitting.
    EXPECT_EQ(events.back().rfind("close", 0), 0u) << events.back();
}

// A page with a text line Block "TL" at 50 50 200 100 and an image Block
// "IMG" at 50 300 200 350, drawn and saved by the plug-in.
std::string PageWithTwoBlocks(const std::string& name)
{
    const std::string in = blocktest::WritePdf(name + "_in.pdf", {""});
    const std::string out = blocktest::OutPath(name + ".pdf");
    // Each answer stands before its own drag. TL sets no Subtype, so it gets the dialog's default
    // kind, a text line, while IMG switches the kind to Image first.
    RunScript("open " + in + "\ntool Calvetta\n"
              "dialog CMainPropertyDlg\nset Name TL\nset CloseOnApply true\npress ok\ndrag 50 50 200 100\n"
              "dialog CMainPropertyDlg\nset Subtype Image\nset Name IMG\nset CloseOnApply true\npress ok\n"
              "drag 50 300 200 350\nsave " + out + "\n");
    return out;
}

// A dialog picture; an empty image when the file cannot be read.
wxImage Picture(const std::string& path)
{
    // Loading a PNG needs its handler to be registered. The check keeps a second call from adding
    // another one.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    // Silences wx log messages until the function returns, so an unreadable file gives just an
    // image whose IsOk is false, which callers test for.
    wxLogNull quiet;
    image.LoadFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG);
    return image;
}

// The share of pixels in which two pictures differ (1 for other sizes).
double Difference(const wxImage& a, const wxImage& b)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return 1;
    // The cast comes before the multiplication, so the product is computed in size_t and not in
    // int.
    const size_t n = static_cast<size_t>(a.GetWidth()) * a.GetHeight();
    size_t differ = 0;
    for (size_t i = 0; i < n; ++i)
        differ += std::memcmp(a.GetData() + 3 * i, b.GetData() + 3 * i, 3) != 0;
    return static_cast<double>(differ) / n;
}

// Counts distinct colours but stops at 1000. That is enough for callers, who only need to tell a
// painted dialog from a blank or nearly blank one.
size_t Colours(const wxImage& image)
{
    std::set<unsigned> seen;
    const size_t n = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
    for (size_t i = 0; i < n && seen.size() < 1000; ++i) {
        const unsigned char* p = image.GetData() + 3 * i;
        // Packs the three channels into one number, so colours 1, 2, 3 become 66051 and two
        // different colours never share a value.
        seen.insert(p[0] << 16 | p[1] << 8 | p[2]);
    }
    return seen.size();
}

// Opens the dialog by double click, by Enter and by the menu command, alternating between two
// Blocks. Title, Block name and picture must belong to the Block just opened and not to the one
// shown before.
TEST(PropertyDialogScripts, EachOpeningWayShowsTheOpenedBlockFromItsFirstPaint)
{
    const std::string doc = PageWithTwoBlocks("dlg_ways");
    struct Way {
        const char* name;
        const char* command;  // X and Y stand for a point of the Block
    };
    // A double click alone selects and opens, as a real one does.
    const Way ways[] = {{"doubleclick", "click X Y count=2\n"},
                        {"enter", "click X Y\nkey enter\n"},
                        {"properties", "click X Y\nmenu Ktro:Properties_Markup_Block\n"}};
    // Builds the script part for one opening: the picture request and the cancelling answer first,
    // since they must be waiting when the command opens the dialog. The point 125 75 is the centre
    // of TL, and 125 325 that of IMG.
    auto opening = [](const Way& way, const char* block, const std::string& shot) {
        std::string c = way.command;
        const std::string y = std::string(block) == "TL" ? "75" : "325";
        c.replace(c.find('X'), 1, "125");
        c.replace(c.find('Y'), 1, y);
        return "dialogshot " + shot + "\ndialog CMainPropertyDlg\npress cancel\n" + c;
    };
    // The document is opened with its Blocks: the first opening makes the
    // dialog. Each way opens it on the text line, then on the image; last,
    // the image once more after itself, for a picture to compare with.
    std::string script = "open " + doc + "\ntool Calvetta\n";
    std::vector<std::pair<std::string, std::string>> shots;  // (Block, file)
    for (const Way& way : ways)
        for (const char* block : {"TL", "IMG"}) {
            shots.emplace_back(block, blocktest::OutPath(std::string("dlg_way_") + way.name + "_" + block + ".png"));
            script += opening(way, block, shots.back().second);
        }
    const std::string reference = blocktest::OutPath("dlg_way_reference.png");
    // The reference follows the last image opening, so here the dialog goes from IMG to IMG and
    // nothing left over from the text line can be in the picture.
    script += opening(ways[1], "IMG", reference);
    // Pictures from an earlier run are deleted first; otherwise a run that writes none could pass
    // on old files.
    for (const auto& shot : shots)
        std::remove(shot.second.c_str());
    std::remove(reference.c_str());
    const PlughostResult r = RunScript(script);

    std::vector<std::string> opened, closed;
    for (const Json& e : r.Of("dialog"))
        if (e["name"].Str() == "CMainPropertyDlg")
            (e["change"].Str() == "open" ? opened : closed)
                .push_back(e["title"].Str() + " / " + e["block"].Str());
    const std::string tl = "Kestro Block Properties: Textline / TL";
    const std::string img = "Kestro Block Properties: Image / IMG";
    // Seven openings: three ways times two Blocks, plus the reference. The closing list must
    // match, so title and Block must not change while the dialog is up.
    EXPECT_EQ(opened, (std::vector<std::string>{tl, img, tl, img, tl, img, img}));
    EXPECT_EQ(closed, opened);

    const wxImage ref = Picture(reference);
    ASSERT_TRUE(ref.IsOk()) << reference;
    // A window captured before its contents were painted would have only a few colours, and
    // comparing two such pictures would prove nothing.
    EXPECT_GT(Colours(ref), 16u);
    for (const auto& [block, file] : shots) {
        SCOPED_TRACE(file);
        const wxImage shot = Picture(file);
        ASSERT_TRUE(shot.IsOk());
        EXPECT_GT(Colours(shot), 16u);
        // The image Block's dialog as painted for it; the text line's
        // differs in its kind, name and rows.
        if (block == "IMG")
            EXPECT_LT(Difference(shot, ref), 0.002);
        else
            EXPECT_GT(Difference(shot, ref), 0.01);
    }
    // The grid's help box is sized once the grid has its size.
    EXPECT_EQ(r.stderrText.find("Gtk-CRITICAL"), std::string::npos) << r.stderrText;

    // The value-dialog buttons of rows apart, the later ones out of view:
    // the grid scrolls to each before its button is pressed.
    const PlughostResult rows = RunScript("open " + blocktest::WritePdf("dlg_way_rows.pdf", {""}) +
                                          "\ntool Calvetta\ndialog CMainPropertyDlg\nset Name T1\n"
                                          "set rowbutton fontname\nset rowbutton language\nset rowbutton position\n"
                                          "set rowbutton fontname\nset CloseOnApply true\npress ok\n"
                                          "drag 50 50 250 150\n");
    std::vector<std::string> valueDialogs;
    for (const Json& e : rows.Of("dialog"))
        if (e["change"].Str() == "open" && e["name"].Str() != "CMainPropertyDlg")
            valueDialogs.push_back(e["name"].Str());
    // Four button presses give four value dialogs in script order; the one for language is logged
    // simply as "dialog". The second fontname press comes after rows further down, so the grid has
    // to scroll back as well.
    EXPECT_EQ(valueDialogs, (std::vector<std::string>{"CFontSelectDlg", "dialog", "CPositionDlg", "CFontSelectDlg"}));
    EXPECT_EQ(rows.stderrText.find("Gtk-CRITICAL"), std::string::npos) << rows.stderrText;
}

// Checks that the help text belongs to the row selected for the Block on show, and that it is
// right at opening as well as at closing.
TEST(PropertyDialogScripts, TheHelpBoxFollowsTheSelectedRow)
{
    const std::string doc = PageWithTwoBlocks("dlg_help");
    // The text line's default text row is selected (its value dialog,
    // unanswered, is cancelled); then the image is shown, then the text
    // line again.
    const PlughostResult r = RunScript("open " + doc + "\ntool Calvetta\n"
                                       "click 125 75\ndialog CMainPropertyDlg\nset rowbutton defaulttext\n"
                                       "press cancel\nkey enter\n"
                                       "click 125 325\ndialog CMainPropertyDlg\npress cancel\nkey enter\n"
                                       "click 125 75\ndialog CMainPropertyDlg\npress cancel\nkey enter\n");
    std::vector<std::string> help;
    for (const Json& e : r.Of("dialog"))
        if (e["name"].Str() == "CMainPropertyDlg")
            help.push_back(e["block"].Str() + " " + e["change"].Str() + ": " + e["help"].Str());
    const std::string text = "Text to be used if no variable text is available (e.g. for Preview)";
    // The first opening has no help because no row is selected yet. The image has no default text
    // row, so its help stays empty, and the text appears again as soon as the text line is
    // reopened.
    EXPECT_EQ(help, (std::vector<std::string>{"TL open: ", "TL close: " + text, "IMG open: ", "IMG close: ",
                                              "TL open: " + text, "TL close: " + text}));
}

// A setting that the dialog cannot carry out must be reported as one script error naming the line,
// while the script goes on. This is checked for the modal Create and for the dialog shown without
// blocking.
TEST(PropertyDialogScripts, SettingsTheDialogDoesNotHaveFailTheScript)
{
    const std::string in = blocktest::WritePdf("dlg_refused.pdf", {""});
    const std::string doc = PageWithTwoBlocks("dlg_refused_blocks");
    struct Case {
        const char* setting;
        bool created;  // through the tool's modal dialog, else on TL shown without blocking
    };
    const Case cases[] = {
        {"set Subtype Graphics", true},        // a kind the choice does not offer
        {"set nosuchrow 5", true},             // no such row
        {"set fontstyle nosuchstyle", true},   // a closed list without that value
        {"set rowbutton nosuchrow", true},
        {"set nosuchrow 5", false},
        {"set add nosuchrow", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + (c.created ? " (create)" : " (shown)"));
        const std::string answer = std::string("dialog CMainPropertyDlg\n") + c.setting + "\nset CloseOnApply true\npress ok\n";
        const std::string saved = blocktest::OutPath("dlg_refused_out.pdf");
        // The Create path puts the answer before the drag in an empty document; the other path
        // selects TL by a click and opens the dialog with Enter. Both end with the same save and
        // dump lines.
        const std::string script = (c.created ? "open " + in + "\ntool Calvetta\n" + answer + "drag 50 50 150 100\n"
                                              : "open " + doc + "\ntool Calvetta\nclick 125 75\n" + answer +
                                                    "key enter\n") +
                                   "save " + saved + "\ndump blocks\n";
        // The exit code is checked directly here, because these scripts are expected to end with
        // code 2.
        const PlughostResult r = RunPlughost(script);
        EXPECT_EQ(r.exitCode, 2);
        const std::vector<Json> errors = r.Of("error");
        // Exactly one error means that the lines after the bad one, CloseOnApply and ok, were
        // still accepted.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]["text"].Str(), std::string("dialog CMainPropertyDlg has no control, row or value for: ") +
                                               c.setting);
        // The script went on: the rest of the answer was used.
        EXPECT_EQ(r.Of("block").size(), c.created ? 1u : 2u);
    }
    // Settings the dialog has, with a value its checks refuse, are the
    // user's mistake: shown as an alert, not a script error.
    const PlughostResult ok = RunScript("open " + in + "\ntool Calvetta\ndialog CMainPropertyDlg\nset fontsize 0\n"
                                        "set CloseOnApply true\npress ok\ndrag 50 50 150 100\n");
    // A font size of 0 is refused by the value check, as in ValidateValueCases, and so leads to an
    // alert.
    EXPECT_FALSE(ok.AlertTexts().empty());
}

TEST(PropertyDialogScripts, PicturesOfTheDialogPerBlockKind)
{
    const std::string in = blocktest::WritePdf("dlg_shots.pdf", {""});
    std::string script = "open " + in + "\ntool Calvetta\n";
    std::vector<std::string> shots;
    int y = 50;
    for (const char* kind : {"Textline", "Textflow", "Image", "PDF"}) {
        const std::string shot = blocktest::OutPath(std::string("property_dialog_") + kind + ".png");
        // Removing any earlier picture makes the later fopen fail unless this run has written the
        // file.
        std::remove(shot.c_str());
        shots.push_back(shot);
        // Created with its kind, then shown again (Enter) for the picture.
        script += "dialog CMainPropertyDlg\nset Subtype " + std::string(kind) +
                  "\nset CloseOnApply true\npress ok\ndrag 50 " + std::to_string(y) + " 150 " +
                  std::to_string(y + 40) + "\ndialogshot " + shot +
                  "\ndialog CMainPropertyDlg\npress cancel\nkey enter\n";
        // Blocks are 40 high with a step of 60, so the four run from 50 to 90, 110 to 150, 170 to
        // 210 and 230 to 270.
        y += 60;
    }
    RunScript(script);
    for (const std::string& shot : shots) {
        std::FILE* f = std::fopen(shot.c_str(), "rb");
        ASSERT_NE(f, nullptr) << shot;
        unsigned char head[8] = {};
        EXPECT_EQ(std::fread(head, 1, 8, f), 8u);
        std::fclose(f);
        // A PNG file starts with one non-text byte followed by the letters PNG, so bytes 1 and 2
        // are enough to tell a picture from an empty or foreign file.
        EXPECT_EQ(head[1], 'P');
        EXPECT_EQ(head[2], 'N');
    }
}
}  // namespace
