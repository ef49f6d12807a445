// The Block right-click menu "Ktro:RightClick" and its lock and Block-list
// procedures.
#include <cstdio>
#include <iterator>
#include <string>

#include "model/CMarkupBlock.h"
#include "model/CMarkupPageCollection.h"

#include "model/markup_access.h"
#include "service/CService.h"
#include "shell/menu_procs.h"

namespace {
// Builds the Block right-click menu once and then adapts two of its submenus to the current
// selection. InitRClickMenu keeps the pointers of the Block list and the lock submenu, and the two
// update functions use them to refill the list and to retitle, add or remove lock items. List
// items carry the address of their Block as client data, which is checked against the front page
// before use. Lock commands go through ChangeLocks, which skips an empty selection and afterwards
// validates and repaints the page.
const MenuItemDef kRClickEditItems[] = {
    {"Ktro:Right_Click_Cut", 1029, true, execMarkupCut, enableMarkupCopy, markedMarkupCopy},
    {"Ktro:Right_Click_Copy", 1030, true, execMarkupCopy, enableMarkupCopy, markedMarkupCopy},
    {"Ktro:Right_Click_Paste", 1031, true, execMarkupPaste, enableMarkupPaste, markedMarkupPaste},
    {"Ktro:Right_Click_Delete", 1032, true, execMarkupDelete, enableMarkupDelete,
     markedMarkupDelete},
    {nullptr, 0, false, nullptr, nullptr, nullptr},
    {"Ktro:Right_Click_SelectAll", 1033, true, execMarkupSelectAll, enableMarkupSelectAll,
     markedMarkupSelectAll},
    {"Ktro:Right_Click_DeselectAll", 1034, true, execMarkupDeselectAll, enableMarkupDeselectAll,
     markedMarkupDeselectAll},
};

// UpdateRClickLockStateMenu relies on this order: index 0 is retitled as Lock, index 1 as Unlock,
// and a third item counts as the reverse command.
const MenuItemDef kLockItems[] = {
    {"Ktro:Right_Click_Lock", 1038, true, execMarkupLock, enableMarkupLock, markedMarkupLock},
    {"Ktro:Right_Click_Unlock", 1039, true, execMarkupUnlock, enableMarkupLock,
     markedMarkupUnlock},
};

const MenuItemDef kPropertiesItem = {"Ktro:Right_Click_Properties", 1035, true,
                                     execMarkupProperties, enableMarkupProperties,
                                     markedMarkupProperties};

const SubmenuDef kRClickEdit = {"Ktro:Right_Click_Edit", 1036, "Ktro:Right_Click_Edit_Submenu",
                                1036, kRClickEditItems,
                                static_cast<int>(std::size(kRClickEditItems))};
// Starts with no rows, so AppendSubmenu creates an empty submenu and never reads the null table.
// UpdateRClickBlocksMenu supplies the items.
const SubmenuDef kBlocksList = {"Ktro:Right_Click_Blocks", 1036,
                                "Ktro:Right_Click_Blocks_Submenu", 1177, nullptr, 0};
const SubmenuDef kLockState = {"Ktro:Right_Click_Lock_State", 1038,
                               "Ktro:Right_Click_Lock_Submenu", 1038, kLockItems,
                               static_cast<int>(std::size(kLockItems))};
}  // namespace

void InitRClickEditSubMenu(AVMenu menu)
{
    AppendSubmenu(menu, kRClickEdit, nullptr);
}

void InitRClickMenu(AVMenu menu)
{
    InitRClickEditSubMenu(menu);
    InitExportSubmenu(menu);
    AddSeparatorMenuItem(menu);
    InitAlignSubmenu(menu);
    InitCenterSubmenu(menu);
    InitDistributeSubmenu(menu);
    InitSizeSubmenu(menu);
    AddSeparatorMenuItem(menu);
    // The pointer is kept for later updates without a reference of its own. It is null when the
    // submenu could not be built, which the update function tests first.
    avBlocksSubMenu = AppendSubmenu(menu, kBlocksList, nullptr);
    AddSeparatorMenuItem(menu);
    avLockStateSubMenu = AppendSubmenu(menu, kLockState, nullptr);
    AppendMenuItem(menu, kPropertiesItem, nullptr);
}

// ---- Updates before each pop-up ---------------------------------------------------

namespace {
// Appends an item of the lock or Block list submenu with its procedures.
void AppendVariableItem(AVMenu menu, const std::string& title, const char* name, AVExecuteProc exec,
                        AVComputeEnabledProc enable, AVComputeMarkedProc marked, void* data)
{
    // Takes a finished title instead of a string ID, which a MenuItemDef row could not offer for
    // Block names. The same data pointer goes to the exec, enable and marked procedures.
    AVMenuItem item =
        Service.MenuItemNew(title, name, nullptr, true, 0, 0, nullptr, gExtensionID);
    if (item == nullptr)
        return;
    AVMenuItemSetExecuteProc(item, ASCallbackCreateProto(AVExecuteProc, exec), data);
    AVMenuItemSetComputeEnabledProc(item, ASCallbackCreateProto(AVComputeEnabledProc, enable),
                                    data);
    AVMenuItemSetComputeMarkedProc(item, ASCallbackCreateProto(AVComputeMarkedProc, marked), data);
    AVMenuAddMenuItem(menu, item, APPEND_MENU);
    AVMenuItemRelease(item);
}

void RemoveNthItem(AVMenu menu, AVMenuIndex index)
{
    // The items behind the removed one move up by one index, so callers either stay at the same
    // index or remove from the front.
    if (AVMenuItem item = AVMenuAcquireNthMenuItem(menu, index)) {
        AVMenuItemRemove(item);
        AVMenuItemRelease(item);
    }
}

// The selection of the front document's current page, or null.
CMarkupSelectionGroup* FrontSelection(CMarkupPageCollection** page = nullptr)
{
    AVDoc doc = AVAppGetActiveDoc();
    CMarkupPageCollection* pc = doc != nullptr ? GetDocMarkupPageCollection(doc) : nullptr;
    // The page is written even when it is null, so a caller never reads an old value from its
    // variable.
    if (page != nullptr)
        *page = pc;
    return pc != nullptr ? pc->SelectedGroup() : nullptr;
}

// Runs action on a selection holding a Block, then marks the page changed.
template <typename Action>
void ChangeLocks(Action action)
{
    CMarkupPageCollection* pc = nullptr;
    CMarkupSelectionGroup* selection = FrontSelection(&pc);
    // A selection can only come from a page collection, so pc is not null once this test has
    // passed.
    if (selection == nullptr || selection->GetSize() == 0)
        return;
    action(selection);
    pc->Validate(false);
    pc->RepaintChanged();
}
}  // namespace

void UpdateRClickBlocksMenu(CMarkupBlocksGroup* stack)
{
    if (avBlocksSubMenu == nullptr)
        return;
    // The count is read once and index 0 removed that many times. With three items, the second and
    // third each slide to index 0 in turn, and the submenu ends empty.
    for (AVMenuIndex n = AVMenuGetNumMenuItems(avBlocksSubMenu); n > 0; --n)
        RemoveNthItem(avBlocksSubMenu, 0);
    if (stack == nullptr)
        return;
    for (int i = 0; i < stack->GetSize(); ++i) {
        CMarkupBlock* block = stack->GetNthBlock(i);
        if (block == nullptr)
            continue;
        char name[48];
        // The number is the position in the stack, so a null entry leaves a gap in the names. The
        // prefix has 23 characters and an int needs at most 11, which with the terminator makes 35
        // of the 48 bytes.
        std::snprintf(name, sizeof name, "Ktro:Right_Click_BLOCK_%i", i);
        // The submenu stores the bare address of the Block and does not own it. ListedBlock must
        // confirm it before anyone dereferences it.
        AppendVariableItem(avBlocksSubMenu, block->BlockName(), name, execRightClickBlocksList,
                           enableRightClickBlocksList, markedRightClickBlocksList, block);
    }
}

void UpdateRClickLockStateMenu(CMarkupSelectionGroup* selection)
{
    if (avLockStateSubMenu == nullptr || selection == nullptr)
        return;
    const int size = selection->GetSize();
    // Exactly one selected Block gets the first pair of titles; any other size, zero included,
    // gets the second pair.
    const std::string lockTitle = Service.GetStringByID(size == 1 ? 1038 : 1040);
    const std::string unlockTitle = Service.GetStringByID(size == 1 ? 1039 : 1041);
    const int state = selection->GetLockState();
    AVMenuIndex count = AVMenuGetNumMenuItems(avLockStateSubMenu);
    // A mixed selection that finds the reverse item in place leaves the submenu as it is, titles
    // included.
    if (size >= 2 && count >= 3 && state == 3)
        return;
    // The index advances only when an item stays. With three items and state 1, indices 0 and 1
    // are retitled, the item at index 2 is removed, count drops to 2 and the loop ends. Without
    // lowering count, it would ask for an item that is gone.
    for (AVMenuIndex i = 0; i < count;) {
        if (i < 2) {
            if (AVMenuItem item = AVMenuAcquireNthMenuItem(avLockStateSubMenu, i)) {
                AVMenuItemSetTitle(item, (i == 0 ? lockTitle : unlockTitle).c_str());
                AVMenuItemRelease(item);
            }
            ++i;
        } else if (state == 1 || state == 2) {
            RemoveNthItem(avLockStateSubMenu, i);
            --count;
        } else {
            ++i;
        }
    }
    // The test for exactly two items keeps the reverse command from being added twice. It belongs
    // only to state 3, the state in which neither Lock nor Unlock is ticked.
    if (state == 3 && AVMenuGetNumMenuItems(avLockStateSubMenu) == 2)
        AppendVariableItem(avLockStateSubMenu, Service.GetStringByID(1042),
                           "Ktro:Right_Click_Reverse_Lock", execMarkupReverseLock, enableMarkupLock,
                           markedMarkupReverseLock, nullptr);
}

// ---- Lock procedures -------------------------------------------------------------

void execMarkupLock(void*)
{
    ChangeLocks([](CMarkupSelectionGroup* selection) { selection->Lock(true); });
}

void execMarkupUnlock(void*)
{
    ChangeLocks([](CMarkupSelectionGroup* selection) { selection->Lock(false); });
}

void execMarkupReverseLock(void*)
{
    ChangeLocks([](CMarkupSelectionGroup* selection) { selection->ReverseLock(); });
}

ASBool enableMarkupLock(void*)
{
    const PageSelectionState s = FrontPageSelectionState();
    return s.hasPageCollection && s.selectedCount >= 1;
}

ASBool markedMarkupLock(void*)
{
    const PageSelectionState s = FrontPageSelectionState();
    // State 1 ticks Lock and state 2 ticks Unlock, so at most one of the two carries a tick. The
    // count is tested too, so an empty selection ticks neither.
    return s.hasPageCollection && s.selectedCount >= 1 && s.lockState == 1;
}

ASBool markedMarkupUnlock(void*)
{
    const PageSelectionState s = FrontPageSelectionState();
    return s.hasPageCollection && s.selectedCount >= 1 && s.lockState == 2;
}

ASBool markedMarkupReverseLock(void*) { return false; }

// ---- "Choose Block" procedures -------------------------------------------------

namespace {
// The Block of a list item, when it is still on the front page: the list
// is rebuilt before every pop-up, but a Block may have gone since.
CMarkupBlock* ListedBlock(CMarkupPageCollection* pc, void* data)
{
    if (pc == nullptr || data == nullptr)
        return nullptr;
    // Compares addresses only and never looks into data, since the Block behind it may be gone.
    // What is returned is the page's own pointer.
    for (const auto& entry : pc->Entries())
        if (entry.second == data)
            return entry.second;
    return nullptr;
}
}  // namespace

void execRightClickBlocksList(void* data)
{
    CMarkupPageCollection* pc = nullptr;
    CMarkupSelectionGroup* selection = FrontSelection(&pc);
    CMarkupBlock* block = ListedBlock(pc, data);
    if (selection == nullptr || block == nullptr)
        return;
    // Only the primary Block is exchanged; other members of the selection stay. The old one leaves
    // before the new one enters, so choosing the Block that is already primary takes it out and
    // puts it back.
    if (CMarkupBlock* previous = selection->GetSelectedBlock()) {
        previous->Selected(false);
        selection->RemoveBlock(previous);
    }
    block->Selected(true);
    selection->AddBlock(block);
    pc->RepaintChanged();
}

ASBool enableRightClickBlocksList(void*) { return true; }

ASBool markedRightClickBlocksList(void* data)
{
    CMarkupPageCollection* pc = nullptr;
    FrontSelection(&pc);
    CMarkupBlock* block = ListedBlock(pc, data);
    // A Block is found only on an existing page, so pc can be used once the first test has passed.
    return block != nullptr && pc->GetSelectedBlock() == block;
}
