// The Block Edit items that stand in for the host's Edit items while the
// block tool is active, and the edit command procedures.
#include <string>

#include "editor/CTabDialogAppearance.h"
#include "model/CAdvancedCopy.h"
#include "model/CMarkupBackup.h"
#include "model/CMarkupBlock.h"
#include "model/CMarkupPageCollection.h"
#include "model/markup_access.h"
#include "service/CService.h"
#include "shell/menu_procs.h"

namespace {
// Swaps the host's Edit items for Block items and back, and carries out the Block edit commands.
// InitEditMenu builds a pair of host item and Block item from each table row it can match, and
// SetMarkupEditMenu then exchanges the two at the same menu position, using editMenuArray and
// avEditMenu as shared state. The commands find the page collection of the front document, act on
// its selection or history and repaint. The enable procedures read one snapshot of that page, so
// the rules for greying out stay apart from the commands.
struct EditRow {
    // Looked up in the host's menu bar; the item found there gives the position that the Block
    // item takes over.
    const char* hostName;
    const char* name;
    std::int32_t title;
    char shortcut;  // 0: none
    // Picks the separate modifier set for this row, which keeps its letter apart from another row
    // with the same one.
    bool deselectFlags;
    AVExecuteProc exec;
    AVComputeEnabledProc enable;
    AVComputeMarkedProc marked;
};

// InitEditMenu installs exec, enable and marked without testing for null, so a row has to supply
// the three of them. SelectAll and DeselectAll share the letter 'a' and differ only in
// deselectFlags.
const EditRow kEditRows[] = {
    {"Undo", "Ktro:Undo_Markup_Block", 1028, 'z', false, execMarkupUndo, enableMarkupUndo,
     markedMarkupUndo},
    {"Redo", "Ktro:Redo_Markup_Block", 1152, 0, false, execMarkupRedo, enableMarkupRedo,
     markedMarkupRedo},
    {"Cut", "Ktro:Cut_Markup_Block", 1029, 'x', false, execMarkupCut, enableMarkupCopy,
     markedMarkupCopy},
    {"Copy", "Ktro:Copy_Markup_Block", 1030, 'c', false, execMarkupCopy, enableMarkupCopy,
     markedMarkupCopy},
    {"Paste", "Ktro:Paste_Markup_Block", 1031, 'v', false, execMarkupPaste, enableMarkupPaste,
     markedMarkupPaste},
    {"Clear", "Ktro:Delete_Markup_Block", 1032, 0, false, execMarkupDelete, enableMarkupDelete,
     markedMarkupDelete},
    {"SelectAll", "Ktro:SelectAll_Markup_Block", 1033, 'a', false, execMarkupSelectAll,
     enableMarkupSelectAll, markedMarkupSelectAll},
    {"DeselectAll", "Ktro:DeselectAll_Markup_Block", 1034, 'a', true, execMarkupDeselectAll,
     enableMarkupDeselectAll, markedMarkupDeselectAll},
    {"Properties", "Ktro:Properties_Markup_Block", 1035, 'i', false, execMarkupProperties,
     enableMarkupProperties, markedMarkupProperties},
};

// Whether the Block items are in the Edit menu now.
bool bMarkupEditItemsIn = false;

// Paints again at once what the command changed on the front page.
void RedrawFrontPageView()
{
    // Looks the page collection up afresh instead of taking it from the caller, so it also serves
    // cut and paste, which work on the document.
    if (AVDoc doc = AVAppGetActiveDoc())
        if (CMarkupPageCollection* pc = GetDocMarkupPageCollection(doc))
            pc->RepaintChanged();
}

// Runs action on the page collection of the front document's current page,
// then redraws the page; nothing without document or page collection.
template <typename Action>
void RunOnFrontPage(Action action)
{
    AVDoc doc = AVAppGetActiveDoc();
    if (doc == nullptr)
        return;
    CMarkupPageCollection* pc = GetDocMarkupPageCollection(doc);
    if (pc == nullptr)
        return;
    action(pc);
    RedrawFrontPageView();
}
}  // namespace

// A host item that was not found still adds an empty pair, so the array keeps one entry per table
// row. SetMarkupEditMenu passes over such pairs.
void AddSuperseedingMenuItem(AVMenuItem avItem, AVMenuItem markupItem,
                             std::vector<MarkupMenuItem>& items)
{
    if (avItem == nullptr)
        items.push_back(MarkupMenuItem{});
    else
        items.push_back(MarkupMenuItem{avItem, markupItem});
}

void InitEditMenu(AVMenubar menubar)
{
    const std::string accel = Service.GetConfigurationString("KeyAccelerator");
    bool accelerators = false;
    AVFlagBits16 flags = 0;
    AVFlagBits16 deselectFlags = 0;
    bool deselectShortcut = false;
    // With "control", SelectAll gets Ctrl+A and DeselectAll Ctrl+Shift+A. With "control+shift",
    // SelectAll already takes Ctrl+Shift+A, so deselectShortcut stays false and DeselectAll gets
    // no shortcut. Any other setting leaves the Block items without shortcuts.
    if (accel == "control") {
        accelerators = true;
        flags = AV_COMMAND;
        deselectFlags = AV_COMMAND | AV_SHIFT;
        deselectShortcut = true;
    } else if (accel == "control+shift") {
        accelerators = true;
        flags = AV_COMMAND | AV_SHIFT;
    }

    // The host items of an earlier build are held no more.
    for (MarkupMenuItem& pair : editMenuArray) {
        AVMenuItemRelease(pair.avItem);
        AVMenuItemRelease(pair.markupItem);
    }
    editMenuArray.clear();
    AVMenuRelease(avEditMenu);
    // This reference is kept after the function returns, because SetMarkupEditMenu needs the menu
    // for both directions; the next build releases it.
    avEditMenu = AVMenubarAcquireMenuByName(menubar, "Edit");
    if (avEditMenu == nullptr)
        return;

    for (const EditRow& row : kEditRows) {
        AVMenuItem avItem = AVMenubarAcquireMenuItemByName(menubar, row.hostName);
        if (avItem == nullptr) {
            AddSuperseedingMenuItem(nullptr, nullptr, editMenuArray);
            continue;
        }
        char shortcut = 0;
        AVFlagBits16 itemFlags = 0;
        if (accelerators && row.shortcut != 0) {
            if (!row.deselectFlags) {
                shortcut = row.shortcut;
                itemFlags = flags;
            } else if (deselectShortcut) {
                shortcut = row.shortcut;
                itemFlags = deselectFlags;
            }
        }
        // The host item is not in editMenuArray yet, so nothing else would release it if the title
        // lookup or the creation throws.
        AVMenuItem item = nullptr;
        try {
            item = Service.MenuItemNew(Service.GetStringByID(row.title), row.name, nullptr, true,
                                       shortcut, itemFlags, nullptr, gExtensionID);
        } catch (...) {
            AVMenuItemRelease(avItem);
            throw;
        }
        if (item != nullptr) {
            AVMenuItemSetExecuteProc(item, ASCallbackCreateProto(AVExecuteProc, row.exec), nullptr);
            AVMenuItemSetComputeEnabledProc(
                item, ASCallbackCreateProto(AVComputeEnabledProc, row.enable), nullptr);
            AVMenuItemSetComputeMarkedProc(
                item, ASCallbackCreateProto(AVComputeMarkedProc, row.marked), nullptr);
        }
        // A Block item that could not be created is stored as null; the exchange then skips the
        // pair and the host item stays in the menu.
        AddSuperseedingMenuItem(avItem, item, editMenuArray);
    }
}

// The property dialog switches the Edit menu through this procedure.
[[maybe_unused]] const bool editMenuSwitch = (pSwitchEditMenu = SetMarkupEditMenu, true);

void SetMarkupEditMenu(ASInt16 on)
{
    DURING
        // A second switch in the same direction first undoes the first, so
        // the menu never holds stale or doubled items.
        if (on && bMarkupEditItemsIn)
            SetMarkupEditMenu(0);
        // Switching off when nothing was switched on is a no-op. E_RTRN_VOID is needed in place of
        // a plain return, since leaving a DURING block must also take down its exception frame.
        if (!on && !bMarkupEditItemsIn)
            E_RTRN_VOID;
        // The pairs are built anew for each switch on, so the accelerator setting is read again.
        // Switching off works on the pairs from that build.
        if (on)
            InitEditMenu(AVAppGetMenubar());
        for (MarkupMenuItem& pair : editMenuArray) {
            if (pair.avItem == nullptr || avEditMenu == nullptr)
                continue;
            AVMenuItem out = on ? pair.avItem : pair.markupItem;
            AVMenuItem in = on ? pair.markupItem : pair.avItem;
            if (out == nullptr || in == nullptr)
                continue;
            // The position has to be read before the removal, as the item has none afterwards. If
            // the host's Copy sits at index 4, it is taken out and the Block Copy goes in at 4;
            // switching off finds the Block Copy there and puts the host item back.
            const AVMenuIndex index = AVMenuGetMenuItemIndex(avEditMenu, out);
            if (index == BAD_MENU_INDEX)
                continue;
            AVMenuItemRemove(out);
            // A Block item lives for one switch on only. Clearing the pointer keeps the next
            // InitEditMenu from releasing the same item again, while the host item stays held so
            // that it can return.
            if (!on) {
                AVMenuItemRelease(pair.markupItem);
                pair.markupItem = nullptr;
            }
            AVMenuAddMenuItem(avEditMenu, in, index);
        }
        bMarkupEditItemsIn = on != 0;
    // An exception may have left some pairs exchanged. The flag still takes the requested
    // direction, so a later switch off runs through the pairs; those not exchanged are skipped, as
    // their Block item is not found in the menu.
    HANDLER
        bMarkupEditItemsIn = on != 0;
        Service.ExceptionAlert("SetMarkupEditMenu");
    END_HANDLER
}

// ---- Edit commands ---------------------------------------------------------------

void execMarkupUndo(void*)
{
    RunOnFrontPage([](CMarkupPageCollection* pc) {
        CMarkupBackupCollection* history = pc->GetBackupCollection();
        // The history is tested again here and not only in the enable procedure, so the command
        // does nothing when there is no step to take back.
        if (history != nullptr && history->EnableUndo())
            pc->RestoreLastBackup();
    });
}

void execMarkupRedo(void*)
{
    RunOnFrontPage([](CMarkupPageCollection* pc) {
        CMarkupBackupCollection* history = pc->GetBackupCollection();
        if (history != nullptr && history->EnableRedo())
            pc->RedoLastBackup();
    });
}

void execMarkupCut(void*)
{
    if (AVDoc doc = AVAppGetActiveDoc()) {
        AdvancedCopy.CutGroup(doc);
        RedrawFrontPageView();
    }
}

void execMarkupCopy(void*)
{
    // Unlike cut and paste, copying is not followed by a repaint.
    if (AVDoc doc = AVAppGetActiveDoc())
        AdvancedCopy.CopyGroup(doc);
}

void execMarkupPaste(void*)
{
    if (AVDoc doc = AVAppGetActiveDoc()) {
        AdvancedCopy.PasteGroup(doc);
        RedrawFrontPageView();
    }
}

void execMarkupDelete(void*)
{
    RunOnFrontPage([](CMarkupPageCollection* pc) { pc->DeleteSelectedGroup(); });
}

void execMarkupSelectAll(void*)
{
    RunOnFrontPage([](CMarkupPageCollection* pc) { pc->SelectAll(); });
}

void execMarkupDeselectAll(void*)
{
    RunOnFrontPage([](CMarkupPageCollection* pc) { pc->SelectedGroup()->ClearAll(); });
}

void execMarkupProperties(void*)
{
    AVDoc doc = AVAppGetActiveDoc();
    if (doc == nullptr)
        return;
    CMarkupPageCollection* pc = GetDocMarkupPageCollection(doc);
    if (pc == nullptr || pc->SelectedGroup()->GetSize() == 0)
        return;
    // Without a primary Block the first one of the selection stands in for
    // the time of the call.
    CMarkupBlock* marked = nullptr;
    if (pc->GetSelectedBlock() == nullptr) {
        marked = pc->SelectedGroup()->GetNthBlock(0);
        if (marked != nullptr)
            marked->Selected(true);
    }
    if (pMainDlgAppearance != nullptr)
        pMainDlgAppearance->InvokeMainDialogModelles(pc->SelectedGroup());
    // Only a Block that was marked above is unmarked; a primary Block that existed before the call
    // keeps its state.
    if (marked != nullptr)
        marked->Selected(false);
}

ASBool enableMarkupUndo(void*)
{
    const PageSelectionState s = FrontPageSelectionState();
    return s.hasPageCollection && s.canUndo;
}

ASBool enableMarkupRedo(void*)
{
    const PageSelectionState s = FrontPageSelectionState();
    return s.hasPageCollection && s.canRedo;
}

ASBool enableMarkupCopy(void*)
{
    const PageSelectionState s = FrontPageSelectionState();
    return s.hasPageCollection && s.selectedCount >= 1;
}

ASBool enableMarkupPaste(void*)
{
    // Pasting needs a document and Blocks on the clipboard, but no selection and no page
    // collection, so the page snapshot is not consulted.
    return AVAppGetActiveDoc() != nullptr && ClipboardHasBlocks();
}

ASBool enableMarkupDelete(void*)
{
    const PageSelectionState s = FrontPageSelectionState();
    return s.hasPageCollection && s.selectedCount >= 1;
}

ASBool enableMarkupSelectAll(void*)
{
    const PageSelectionState s = FrontPageSelectionState();
    return s.hasPageCollection && s.blockCount >= 1;
}

ASBool enableMarkupDeselectAll(void*)
{
    const PageSelectionState s = FrontPageSelectionState();
    return s.hasPageCollection && s.selectedCount >= 1;
}

ASBool enableMarkupProperties(void*)
{
    const PageSelectionState s = FrontPageSelectionState();
    // Lock state 1 is the one that ticks the Lock item in the right-click menu. Properties are
    // refused in that state and stay available in the others, a mixed selection included.
    return s.hasPageCollection && s.selectedCount >= 1 && s.lockState != 1;
}

// The Edit commands never carry a tick. These procedures exist because each table row must name
// one.
ASBool markedMarkupUndo(void*) { return false; }
ASBool markedMarkupRedo(void*) { return false; }
ASBool markedMarkupCopy(void*) { return false; }
ASBool markedMarkupPaste(void*) { return false; }
ASBool markedMarkupDelete(void*) { return false; }
ASBool markedMarkupSelectAll(void*) { return false; }
ASBool markedMarkupDeselectAll(void*) { return false; }
ASBool markedMarkupProperties(void*) { return false; }
