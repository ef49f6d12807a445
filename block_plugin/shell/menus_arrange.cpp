// Align, Center, Distribute, Size and Import and Export submenus (the
// Import and Export commands are in propagation/propagation_commands.cpp).
#include <cstdint>

#include "model/CMarkupPageCollection.h"
#include "model/CMarkupSelectionGroup.h"
#include "model/markup_access.h"
#include "service/CService.h"
#include "shell/menu_procs.h"

namespace {
// Builds five submenus from constant tables and carries out the arrange commands behind four of
// them. A chosen item calls a small wrapper that fixes the mode, then the shared function for its
// kind, which passes an operation to RunArrange. That applies it to the selection on the front
// document's current page and repaints. The enable procedures use the same minimum selection
// counts as the align, size and distribute commands, so the two places must change together.
const MenuItemDef kAlignItems[] = {
    {"Ktro:ALign_Left", 1006, true, execMarkupAlignLeft, enableMarkupAlign, markedMarkupAlign},
    {"Ktro:ALign_Right", 1007, true, execMarkupAlignRight, enableMarkupAlign, markedMarkupAlign},
    {"Ktro:ALign_Top", 1008, true, execMarkupAlignTop, enableMarkupAlign, markedMarkupAlign},
    {"Ktro:ALign_Bottom", 1009, true, execMarkupAlignBottom, enableMarkupAlign, markedMarkupAlign},
    {"Ktro:ALign_Vertical", 1010, true, execMarkupAlignVertical, enableMarkupAlign,
     markedMarkupAlign},
    {"Ktro:ALign_Horizontal", 1011, true, execMarkupAlignHorizontal, enableMarkupAlign,
     markedMarkupAlign},
};

// Centering uses the copy command's enable and marked procedures instead of the align ones: it
// measures against the page, so it does not need a second Block.
const MenuItemDef kCenterItems[] = {
    {"Ktro:Center_Vertically", 1013, true, execMarkupCenterVertical, enableMarkupCopy,
     markedMarkupCopy},
    {"Ktro:Center_Horizontally", 1014, true, execMarkupCenterHorizontal, enableMarkupCopy,
     markedMarkupCopy},
    {"Ktro:Center_Both", 1015, true, execMarkupCenterBoth, enableMarkupCopy, markedMarkupCopy},
};

// Distributing has its own enable procedure because it needs three Blocks, one more than aligning.
const MenuItemDef kDistributeItems[] = {
    {"Ktro:Distribute_Vertically", 1017, true, execMarkupDistributeVertical,
     enableMarkupDistribute, markedMarkupDistribute},
    {"Ktro:Distribute_Horizontally", 1018, true, execMarkupDistributeHorizontal,
     enableMarkupDistribute, markedMarkupDistribute},
};

// Sizing shares the align procedures, since matching sizes also takes at least two Blocks.
const MenuItemDef kSizeItems[] = {
    {"Ktro:Size_Height", 1020, true, execMarkupSizeHeight, enableMarkupAlign, markedMarkupAlign},
    {"Ktro:Size_Width", 1021, true, execMarkupSizeWidth, enableMarkupAlign, markedMarkupAlign},
    {"Ktro:Size_Both", 1022, true, execMarkupSizeBoth, enableMarkupAlign, markedMarkupAlign},
};

const MenuItemDef kExportItems[] = {
    {"Ktro:Duplicate", 1024, true, execMarkupDuplicate, enableMarkupDuplicate,
     markedMarkupDuplicate},
    {"Ktro:Export", 1026, true, execMarkupExport, enableMarkupExport, markedMarkupExport},
    {"Ktro:Import", 1027, true, execMarkupImport, enableMarkupImport, markedMarkupImport},
};

// The item count comes from the array type, so a row added to a table is counted without further
// changes; kAlignItems gives N = 6. The menu and its holder item share one title. The result only
// points to the table, which must outlive it.
template <int N>
SubmenuDef Submenu(const char* menu, const char* holder, int title, const MenuItemDef (&items)[N])
{
    return SubmenuDef{menu, title, holder, title, items, N};
}

// Runs an arrange operation on the selection of the front document's
// current page, then paints again what it moved.
template <typename Operation>
void RunArrange(Operation operation)
{
    AVDoc doc = AVAppGetActiveDoc();
    if (doc == nullptr)
        return;
    // No document or no page collection means there is nothing to arrange, and the command ends
    // silently.
    CMarkupPageCollection* pc = GetDocMarkupPageCollection(doc);
    if (pc == nullptr)
        return;
    AVPageView view = AVDocGetPageView(doc);
    operation(pc->SelectedGroup(), view);
    // Runs even when the operation declined to act because too few Blocks were selected.
    pc->RepaintChanged();
}
}  // namespace

void InitAlignSubmenu(AVMenu parent)
{
    AppendSubmenu(parent, Submenu("Ktro:Align", "Ktro:Align_Submenu", 1005, kAlignItems),
                  SecurityModeClientData());
}

void InitCenterSubmenu(AVMenu parent)
{
    AppendSubmenu(parent, Submenu("Ktro:Center", "Ktro:Center_Submenu", 1012, kCenterItems),
                  SecurityModeClientData());
}

void InitDistributeSubmenu(AVMenu parent)
{
    AppendSubmenu(parent,
                  Submenu("Ktro:Distribute", "Ktro:Distribute_Submenu", 1016, kDistributeItems),
                  SecurityModeClientData());
}

void InitSizeSubmenu(AVMenu parent)
{
    AppendSubmenu(parent, Submenu("Ktro:Size", "Ktro:Size_Submenu", 1019, kSizeItems),
                  SecurityModeClientData());
}

void InitExportSubmenu(AVMenu parent)
{
    AppendSubmenu(parent,
                  Submenu("Ktro:Import_and_Export", "Ktro:Import_and_Export_Submenu", 1023,
                          kExportItems),
                  SecurityModeClientData());
}

// Checks the count again although the menu item is disabled below two Blocks, so a direct call
// with a single Block changes nothing.
void execMarkupAlign(AlignMode mode)
{
    RunArrange([mode](CMarkupSelectionGroup* selection, AVPageView) {
        if (selection->GetSize() > 1)
            selection->Align(mode);
    });
}

void execMarkupCenter(AlignMode mode)
{
    RunArrange([mode](CMarkupSelectionGroup* selection, AVPageView view) {
        // The crop box is in page coordinates, while Center receives a device rectangle, so the
        // box is converted through the current view first. The target is thus the visible page
        // area at the present zoom and scroll position.
        ASFixedRect crop{0, 0, 0, 0};
        PDPageGetCropBox(AVPageViewGetPage(view), &crop);
        AVDevRect device{0, 0, 0, 0};
        AVPageViewRectToDevice(view, &crop, &device);
        selection->Center(device, mode);
    });
}

void execMarkupDistribute(AlignMode mode)
{
    RunArrange([mode](CMarkupSelectionGroup* selection, AVPageView) {
        // With two Blocks there is none in between to move, so at least three are required.
        if (selection->GetSize() > 2)
            selection->Distribute(mode);
    });
}

void execMarkupSize(AlignMode mode)
{
    RunArrange([mode](CMarkupSelectionGroup* selection, AVPageView) {
        if (selection->GetSize() > 1)
            selection->Resize(mode);
    });
}

// The host calls an execute procedure with just a data pointer, so each mode needs its own wrapper
// to supply it.
void execMarkupAlignLeft(void*) { execMarkupAlign(kAlignLeft); }
void execMarkupAlignTop(void*) { execMarkupAlign(kAlignTop); }
void execMarkupAlignRight(void*) { execMarkupAlign(kAlignRight); }
void execMarkupAlignBottom(void*) { execMarkupAlign(kAlignBottom); }
void execMarkupAlignVertical(void*) { execMarkupAlign(kAlignVertical); }
void execMarkupAlignHorizontal(void*) { execMarkupAlign(kAlignHorizontal); }
void execMarkupCenterVertical(void*) { execMarkupCenter(kCenterVertical); }
void execMarkupCenterHorizontal(void*) { execMarkupCenter(kCenterHorizontal); }
void execMarkupCenterBoth(void*) { execMarkupCenter(kCenterBoth); }
void execMarkupDistributeVertical(void*) { execMarkupDistribute(kDistributeVertical); }
void execMarkupDistributeHorizontal(void*) { execMarkupDistribute(kDistributeHorizontal); }
void execMarkupSizeHeight(void*) { execMarkupSize(kSizeHeight); }
void execMarkupSizeWidth(void*) { execMarkupSize(kSizeWidth); }
void execMarkupSizeBoth(void*) { execMarkupSize(kSizeBoth); }

// False without a page collection, whatever the count. With one, a single selected Block gives
// false and two give true.
ASBool enableMarkupAlign(void*)
{
    const PageSelectionState state = FrontPageSelectionState();
    return state.hasPageCollection && state.selectedCount > 1;
}

// Two selected Blocks still give false; three give true, matching the test in
// execMarkupDistribute.
ASBool enableMarkupDistribute(void*)
{
    const PageSelectionState state = FrontPageSelectionState();
    return state.hasPageCollection && state.selectedCount > 2;
}

// These commands are one-time actions with no on or off state, so their items never show a check
// mark.
ASBool markedMarkupAlign(void*) { return false; }
ASBool markedMarkupDistribute(void*) { return false; }
