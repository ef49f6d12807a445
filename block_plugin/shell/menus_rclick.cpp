// The Block right-click menu "Ktro:RightClick" and its lock and Block-list
// procedures.
#include <iterator>

#include "model/markup_access.h"
#include "service/CService.h"
#include "shell/menu_procs.h"

namespace {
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
    avBlocksSubMenu = AppendSubmenu(menu, kBlocksList, nullptr);
    AddSeparatorMenuItem(menu);
    avLockStateSubMenu = AppendSubmenu(menu, kLockState, nullptr);
    AppendMenuItem(menu, kPropertiesItem, nullptr);
}

// ---- Lock procedures -------------------------------------------------------------

void execMarkupLock(void*) {}
void execMarkupUnlock(void*) {}
void execMarkupReverseLock(void*) {}

ASBool enableMarkupLock(void*)
{
    const PageSelectionState s = FrontPageSelectionState();
    return s.hasPageCollection && s.selectedCount >= 1;
}

ASBool markedMarkupLock(void*)
{
    const PageSelectionState s = FrontPageSelectionState();
    return s.hasPageCollection && s.selectedCount >= 1 && s.lockState == 1;
}

ASBool markedMarkupUnlock(void*)
{
    const PageSelectionState s = FrontPageSelectionState();
    return s.hasPageCollection && s.selectedCount >= 1 && s.lockState == 2;
}

ASBool markedMarkupReverseLock(void*) { return false; }

// ---- "Choose Block" procedures -------------------------------------------------

void execRightClickBlocksList(void*) {}
ASBool enableRightClickBlocksList(void*) { return true; }
ASBool markedRightClickBlocksList(void*) { return false; }
