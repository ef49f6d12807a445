// Menu layouts that the menu bar does not show: the two right-click menus
// and the Block Edit items that stand in for the host's while the block tool
// is active. Built in-process on the host stand-in's menus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestro_host/HostControl.hpp"
#include "service/CService.h"
#include "shell/menu_procs.h"

// The LeakSanitizer runtime looks this hook up by its unmangled name, hence extern "C". The macro
// LSAN_SUPPRESSIONS must expand to a string literal, because it is joined with its neighbours at
// compile time. print_suppressions=0 keeps the list of matched suppressions out of the test
// output.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0";
}

namespace {

std::string ItemName(AVMenuItem item)
{
    // A null string must not reach the std::string constructor, so an item without a readable name
    // yields "".
    const char* s = ASAtomGetString(AVMenuItemGetName(item));
    return s != nullptr ? s : "";
}

std::string ItemTitle(AVMenuItem item)
{
    char buffer[256];
    AVMenuItemGetTitle(item, buffer, sizeof buffer);
    return buffer;
}

std::string MenuTitle(AVMenu menu)
{
    char buffer[256];
    AVMenuGetTitle(menu, buffer, sizeof buffer);
    return buffer;
}

// "path | name | title" per item, depth first; separators read "-"; a
// submenu's own title follows its holder as "[title]".
void Walk(AVMenu menu, const std::string& path, std::vector<std::string>& out)
{
    const AVMenuIndex n = AVMenuGetNumMenuItems(menu);
    for (AVMenuIndex i = 0; i < n; ++i) {
        // Every item and submenu acquired in a pass is released in the same pass, so the walk
        // leaves no references behind.
        AVMenuItem item = AVMenuAcquireNthMenuItem(menu, i);
        std::string line = path + " | " + ItemName(item) + " | " + ItemTitle(item);
        AVMenu sub = AVMenuItemAcquireSubmenu(item);
        if (sub != nullptr)
            line += " [" + MenuTitle(sub) + "]";
        // The holder's line is stored before the recursion, so a parent always comes directly
        // before its children.
        out.push_back(line);
        if (sub != nullptr) {
            // The path grows by the item's title, not by the submenu's own title, and the two can
            // differ: "Choose Block [Edit]" would give "RightClick > Choose Block" for its
            // children. The submenu is released only after the recursion has finished with it.
            Walk(sub, path + " > " + ItemTitle(item), out);
            AVMenuRelease(sub);
        }
        AVMenuItemRelease(item);
    }
}

// The menu code works on globals, so each test starts from a reset host and has to leave those
// globals without handles from its own run.
class MenuLayouts : public ::testing::Test {
protected:
    void SetUp() override
    {
        kestro_host::resetHost();
        kestro_host::setEventSink([](const std::string&) {});
        // The expected titles are the English ones, so the English table is selected before the
        // strings are preloaded.
        localResources = englResources;
        Service.PreloadResourceStrings();
        nSecurityMode = 56;
        bSupportedBlockSpecVersion = 1;
    }

    void TearDown() override
    {
        // The order matters: the host's items go back into the Edit menu while the pairs still
        // hold them, then the references are released, and the host is reset last because the
        // handles belong to it.
        SetMarkupEditMenu(0);
        for (MarkupMenuItem& pair : editMenuArray) {
            AVMenuItemRelease(pair.avItem);
            AVMenuItemRelease(pair.markupItem);
        }
        // Emptying the array drops handles that were just released; otherwise the next test's
        // teardown would release them a second time.
        editMenuArray.clear();
        AVMenuRelease(avEditMenu);
        avEditMenu = nullptr;
        kestro_host::resetHost();
    }
};

TEST_F(MenuLayouts, BlockRightClickMenu)
{
    AVMenu menu = Service.MenuNew("RightClick", "Ktro:RightClick", nullptr);
    InitRClickMenu(menu);
    std::vector<std::string> items;
    Walk(menu, "RightClick", items);
    const std::vector<std::string> expected = {
        "RightClick | Ktro:Right_Click_Edit_Submenu | Edit [Edit]",
        "RightClick > Edit | Ktro:Right_Click_Cut | Cut",
        "RightClick > Edit | Ktro:Right_Click_Copy | Copy",
        "RightClick > Edit | Ktro:Right_Click_Paste | Paste",
        "RightClick > Edit | Ktro:Right_Click_Delete | Delete",
        "RightClick > Edit | Ktro:Separator | -",
        "RightClick > Edit | Ktro:Right_Click_SelectAll | Select All",
        "RightClick > Edit | Ktro:Right_Click_DeselectAll | Deselect All",
        "RightClick | Ktro:Import_and_Export_Submenu | Import and Export [Import and Export]",
        "RightClick > Import and Export | Ktro:Duplicate | Duplicate...",
        "RightClick > Import and Export | Ktro:Export | Export...",
        "RightClick > Import and Export | Ktro:Import | Import...",
        "RightClick | Ktro:Separator | -",
        "RightClick | Ktro:Align_Submenu | Align [Align]",
        "RightClick > Align | Ktro:ALign_Left | Left",
        "RightClick > Align | Ktro:ALign_Right | Right",
        "RightClick > Align | Ktro:ALign_Top | Top",
        "RightClick > Align | Ktro:ALign_Bottom | Bottom",
        "RightClick > Align | Ktro:ALign_Vertical | Vertically",
        "RightClick > Align | Ktro:ALign_Horizontal | Horizontally",
        "RightClick | Ktro:Center_Submenu | Center [Center]",
        "RightClick > Center | Ktro:Center_Vertically | Vertically",
        "RightClick > Center | Ktro:Center_Horizontally | Horizontally",
        "RightClick > Center | Ktro:Center_Both | Both",
        "RightClick | Ktro:Distribute_Submenu | Distribute [Distribute]",
        "RightClick > Distribute | Ktro:Distribute_Vertically | Vertically",
        "RightClick > Distribute | Ktro:Distribute_Horizontally | Horizontally",
        "RightClick | Ktro:Size_Submenu | Size [Size]",
        "RightClick > Size | Ktro:Size_Height | Height",
        "RightClick > Size | Ktro:Size_Width | Width",
        "RightClick > Size | Ktro:Size_Both | Both",
        "RightClick | Ktro:Separator | -",
        "RightClick | Ktro:Right_Click_Blocks_Submenu | Choose Block [Edit]",
        "RightClick | Ktro:Separator | -",
        "RightClick | Ktro:Right_Click_Lock_Submenu | Lock [Lock]",
        "RightClick > Lock | Ktro:Right_Click_Lock | Lock",
        "RightClick > Lock | Ktro:Right_Click_Unlock | Unlock",
        "RightClick | Ktro:Right_Click_Properties | Properties",
    };
    // The vectors are compared whole, so a changed order, a missing separator or an additional
    // item fails as well as a wrong name or title.
    EXPECT_EQ(items, expected);
    // These are ASSERTs because the lines below pass both submenus to host calls.
    ASSERT_NE(avBlocksSubMenu, nullptr);
    ASSERT_NE(avLockStateSubMenu, nullptr);
    EXPECT_EQ(ASAtomGetString(AVMenuGetName(avBlocksSubMenu)), std::string("Ktro:Right_Click_Blocks"));
    // The Blocks submenu is empty right after the build, which is why the expected list has no
    // line beneath "Choose Block".
    EXPECT_EQ(AVMenuGetNumMenuItems(avBlocksSubMenu), 0);
    EXPECT_EQ(ASAtomGetString(AVMenuGetName(avLockStateSubMenu)),
              std::string("Ktro:Right_Click_Lock_State"));
    AVMenuRelease(menu);
    // InitRClickMenu left these globals pointing into the menu just released, so they are cleared
    // before another test can use them.
    avBlocksSubMenu = nullptr;
    avLockStateSubMenu = nullptr;
}

TEST_F(MenuLayouts, PreviewRightClickMenu)
{
    AVMenu menu = Service.MenuNew("Preview", "Ktro:RightClickPreview", nullptr);
    InitRClickPreviewMenu(menu);
    std::vector<std::string> items;
    Walk(menu, "Preview", items);
    const std::vector<std::string> expected = {
        "Preview | Ktro:MarkUp_DefaultPreview | Generate Preview",
        "Preview | Ktro:MarkUp_DefaultPreviewOptions | Preview Configuration...",
    };
    EXPECT_EQ(items, expected);
    // Without a document only the configuration can be chosen.
    AVMenuItem generate = AVMenuAcquireNthMenuItem(menu, 0);
    AVMenuItem configure = AVMenuAcquireNthMenuItem(menu, 1);
    EXPECT_FALSE(AVMenuItemIsEnabled(generate));
    EXPECT_TRUE(AVMenuItemIsEnabled(configure));
    AVMenuItemRelease(generate);
    AVMenuItemRelease(configure);
    AVMenuRelease(menu);
}

// The Edit menu of the host stand-in: names by position.
std::vector<std::string> EditMenuNames()
{
    std::vector<std::string> names;
    // The menu is looked up anew on each call, so the result shows the state after the latest
    // switch.
    AVMenu edit = AVMenubarAcquireMenuByName(AVAppGetMenubar(), "Edit");
    for (AVMenuIndex i = 0; i < AVMenuGetNumMenuItems(edit); ++i) {
        AVMenuItem item = AVMenuAcquireNthMenuItem(edit, i);
        names.push_back(ItemName(item));
        AVMenuItemRelease(item);
    }
    AVMenuRelease(edit);
    return names;
}

std::string ShortcutOf(const std::string& name)
{
    // Gives the key followed by the flags in decimal, so 'z' with flags 4 reads "z4". An item that
    // is not found reads "missing", which keeps it apart from an item without a shortcut, "".
    AVMenuItem item = AVMenubarAcquireMenuItemByName(AVAppGetMenubar(), name.c_str());
    if (item == nullptr)
        return "missing";
    char key = 0;
    AVFlagBits16 flags = 0;
    // A key of 0 counts as no shortcut even when the call reports success.
    const bool has = AVMenuItemGetShortcut(item, &key, &flags) && key != 0;
    AVMenuItemRelease(item);
    return has ? std::string(1, key) + std::to_string(flags) : "";
}

TEST_F(MenuLayouts, BlockEditItemsStandInForTheHostsAndGoBack)
{
    const std::vector<std::string> before = EditMenuNames();
    SetMarkupEditMenu(1);
    const std::vector<std::string> on = EditMenuNames();
    // Equal sizes are required here because the loop below indexes both lists with the same
    // position.
    ASSERT_EQ(on.size(), before.size());
    const std::pair<const char*, const char*> swaps[] = {
        {"Undo", "Ktro:Undo_Markup_Block"},           {"Redo", "Ktro:Redo_Markup_Block"},
        {"Cut", "Ktro:Cut_Markup_Block"},             {"Copy", "Ktro:Copy_Markup_Block"},
        {"Paste", "Ktro:Paste_Markup_Block"},         {"Clear", "Ktro:Delete_Markup_Block"},
        {"SelectAll", "Ktro:SelectAll_Markup_Block"}, {"DeselectAll", "Ktro:DeselectAll_Markup_Block"},
        {"Properties", "Ktro:Properties_Markup_Block"},
    };
    // Each swap has to happen in place: where "Undo" stood, "Ktro:Undo_Markup_Block" is expected,
    // and a name outside the table must stay as it was.
    for (size_t i = 0; i < before.size(); ++i) {
        std::string want = before[i];
        for (const auto& [host, ours] : swaps)
            if (before[i] == host)
                want = ours;
        EXPECT_EQ(on[i], want) << "position " << i;
    }
    // One pair is kept per swapped item.
    EXPECT_EQ(editMenuArray.size(), std::size(swaps));

    // A second switch-on leaves no stale or doubled items.
    SetMarkupEditMenu(1);
    EXPECT_EQ(EditMenuNames(), on);

    SetMarkupEditMenu(0);
    EXPECT_EQ(EditMenuNames(), before);
    // Switching off twice must change nothing; the fixture's teardown relies on this, as it
    // switches off once more.
    SetMarkupEditMenu(0);
    EXPECT_EQ(EditMenuNames(), before);
}

// The expected strings use the format of ShortcutOf.
struct AcceleratorCase {
    const char* value;
    const char* undo;
    const char* selectAll;
    const char* deselectAll;
};

// MenuLayouts already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EditAccelerators : public MenuLayouts,
                         public ::testing::WithParamInterface<AcceleratorCase> {};

TEST_P(EditAccelerators, ShortcutsFollowKeyAccelerator)
{
    // The value is set before the switch-on, so it is in place when the Block items enter the
    // menu.
    Service.SetConfigurationValue("KeyAccelerator", GetParam().value);
    SetMarkupEditMenu(1);
    EXPECT_EQ(ShortcutOf("Ktro:Undo_Markup_Block"), GetParam().undo);
    EXPECT_EQ(ShortcutOf("Ktro:SelectAll_Markup_Block"), GetParam().selectAll);
    EXPECT_EQ(ShortcutOf("Ktro:DeselectAll_Markup_Block"), GetParam().deselectAll);
    // Redo and Delete never have one.
    EXPECT_EQ(ShortcutOf("Ktro:Redo_Markup_Block"), "");
    EXPECT_EQ(ShortcutOf("Ktro:Delete_Markup_Block"), "");
}

// With "control+shift" the combination a5 belongs to Select All, so Deselect All, which has a5
// under "control", gets none. An empty value acts like "none".
INSTANTIATE_TEST_SUITE_P(Values, EditAccelerators,
                         ::testing::Values(AcceleratorCase{"control", "z4", "a4", "a5"},
                                           AcceleratorCase{"control+shift", "z5", "a5", ""},
                                           AcceleratorCase{"none", "", "", ""},
                                           AcceleratorCase{"", "", "", ""}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // not be empty, so "control+shift" becomes "control_shift" and ""
                             // becomes "empty".
                             std::string s = info.param.value;
                             for (char& c : s)
                                 if (c == '+')
                                     c = '_';
                             return s.empty() ? std::string("empty") : s;
                         });

}  // namespace
