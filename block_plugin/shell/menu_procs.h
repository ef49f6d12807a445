// Menus of the block plug-in: layout tables, builders and the execute,
// enable and marked procedures behind every item.
#pragma once

#include <cstdint>
#include <vector>

#include "model/CMarkupSelectionGroup.h"
#include "propagation/propagation_commands.h"
#include "service/plugin_globals.h"

// One item of a menu layout. A null name marks a separator.
struct MenuItemDef {
    const char* name;
    std::int32_t title;  // string number
    ASBool longMenusOnly;
    AVExecuteProc exec;
    AVComputeEnabledProc enable;
    AVComputeMarkedProc marked;
};

// A submenu hung into its parent through a holder item.
struct SubmenuDef {
    const char* menuName;
    std::int32_t menuTitle;
    const char* holderName;
    std::int32_t holderTitle;
    const MenuItemDef* items;
    int itemCount;
};

// Client datum of every enable procedure of the menu bar: the permission mask.
void* SecurityModeClientData();

// Creates one item (title from the string tables, no shortcut, no icon),
// gives it its procedures, appends it at the end of menu and releases it.
// enableData is the enable procedure's client datum. A separator definition
// appends a separator. False when the item could not be created.
bool AppendMenuItem(AVMenu menu, const MenuItemDef& def, void* enableData);
// Creates the submenu and its holder item, appends the holder to parent and
// fills the submenu. Returns the submenu without a reference of its own (the
// holder keeps it), or null when the menu or the holder could not be made.
AVMenu AppendSubmenu(AVMenu parent, const SubmenuDef& def, void* enableData);
// Appends a separator item ("-", "Ktro:Separator") and releases it.
void AddSeparatorMenuItem(AVMenu menu);

// ---- Tools menu, preview and help -----------------------------------------
// Fills the Tools menu with its items and submenus.
void InitToolsMenu(AVMenu menu);
// Fills the right-click preview menu with the two preview items.
void InitRClickPreviewMenu(AVMenu menu);
// Adds the About and help items to the host's Help menus, when present.
void InitAboutAndHelpItems(AVMenubar menubar);

void execCalvettaTool(void* data);
ASBool enableCalvettaTool(void* data);
ASBool markedCalvettaTool(void* data);
void execCalvettaControlByClick(void* data);
ASBool enableCalvettaControlByClick(void* data);
ASBool markedCalvettaControlByClick(void* data);
void execCalvettaDetectUnderFonts(void* data);
ASBool enableCalvettaDetectUnderFonts(void* data);
ASBool markedCalvettaDetectUnderFonts(void* data);
void execCalvettaDefaultPreview(void* data);
ASBool enableCalvettaDefaultPreview(void* data);
ASBool markedCalvettaDefaultPreview(void* data);
void execCalvettaDefaultPreviewOptions(void* data);
ASBool enableCalvettaDefaultPreviewOptions(void* data);
ASBool markedCalvettaDefaultPreviewOptions(void* data);
void execAboutCalvettaTool(void* data);
void execHelpCalvettaTool(void* data);

// ---- Arrange and Import/Export submenus -----------------------------------
void InitAlignSubmenu(AVMenu parent);
void InitCenterSubmenu(AVMenu parent);
void InitDistributeSubmenu(AVMenu parent);
void InitSizeSubmenu(AVMenu parent);
void InitExportSubmenu(AVMenu parent);

void execMarkupAlign(AlignMode mode);
void execMarkupCenter(AlignMode mode);
void execMarkupDistribute(AlignMode mode);
void execMarkupSize(AlignMode mode);
void execMarkupAlignLeft(void* data);
void execMarkupAlignTop(void* data);
void execMarkupAlignRight(void* data);
void execMarkupAlignBottom(void* data);
void execMarkupAlignVertical(void* data);
void execMarkupAlignHorizontal(void* data);
void execMarkupCenterVertical(void* data);
void execMarkupCenterHorizontal(void* data);
void execMarkupCenterBoth(void* data);
void execMarkupDistributeVertical(void* data);
void execMarkupDistributeHorizontal(void* data);
void execMarkupSizeHeight(void* data);
void execMarkupSizeWidth(void* data);
void execMarkupSizeBoth(void* data);
ASBool enableMarkupAlign(void* data);
ASBool enableMarkupDistribute(void* data);
ASBool markedMarkupAlign(void* data);
ASBool markedMarkupDistribute(void* data);


// ---- Edit menu ---------------------------------------------------------------
void InitEditMenu(AVMenubar menubar);
void AddSuperseedingMenuItem(AVMenuItem avItem, AVMenuItem markupItem,
                             std::vector<MarkupMenuItem>& items);
// 1 puts the Block items into the Edit menu, 0 puts the host's back.
void SetMarkupEditMenu(ASInt16 on);

void execMarkupUndo(void* data);
void execMarkupRedo(void* data);
void execMarkupCut(void* data);
void execMarkupCopy(void* data);
void execMarkupPaste(void* data);
void execMarkupDelete(void* data);
void execMarkupSelectAll(void* data);
void execMarkupDeselectAll(void* data);
void execMarkupProperties(void* data);
ASBool enableMarkupUndo(void* data);
ASBool enableMarkupRedo(void* data);
ASBool enableMarkupCopy(void* data);
ASBool enableMarkupPaste(void* data);
ASBool enableMarkupDelete(void* data);
ASBool enableMarkupSelectAll(void* data);
ASBool enableMarkupDeselectAll(void* data);
ASBool enableMarkupProperties(void* data);
ASBool markedMarkupUndo(void* data);
ASBool markedMarkupRedo(void* data);
ASBool markedMarkupCopy(void* data);
ASBool markedMarkupPaste(void* data);
ASBool markedMarkupDelete(void* data);
ASBool markedMarkupSelectAll(void* data);
ASBool markedMarkupDeselectAll(void* data);
ASBool markedMarkupProperties(void* data);

// ---- Right-click menus -------------------------------------------------------
void InitRClickMenu(AVMenu menu);
void InitRClickEditSubMenu(AVMenu menu);
class CMarkupBlocksGroup;
class CMarkupSelectionGroup;
// Rebuild the "Choose Block" list from the Blocks under the cursor and the
// lock submenu from the selection, right before the Block menu pops up.
void UpdateRClickBlocksMenu(CMarkupBlocksGroup* stack);
void UpdateRClickLockStateMenu(CMarkupSelectionGroup* selection);

void execMarkupLock(void* data);
void execMarkupUnlock(void* data);
void execMarkupReverseLock(void* data);
ASBool enableMarkupLock(void* data);
ASBool markedMarkupLock(void* data);
ASBool markedMarkupUnlock(void* data);
ASBool markedMarkupReverseLock(void* data);
void execRightClickBlocksList(void* data);
ASBool enableRightClickBlocksList(void* data);
ASBool markedRightClickBlocksList(void* data);
