// Block tool record, its registration and its life-cycle procedures. Mouse
// and key handling act on the Block model of the page.
#include "BlockTool.h"

#include <cstring>

#include "MenuProcs.h"
#include "PluginObjects.h"

// Fills one host tool record with callbacks, registers it, and switches block drawing and the edit
// menu as the tool is activated and deactivated. InitializeTool runs first, since it installs the
// procedures the host calls. Activation and deactivation mirror each other around bToolActive, so
// repeating either changes nothing.
AVToolRec avCalvettaTool;
ASBool bToolActive = 0;
ASInt32 selectedCursors[9] = {0};
AVCursor avMoveBlockToolCursor = nullptr;
AVCursor avCopyBlockToolCursor = nullptr;

void InitializeTool()
{
    bToolActive = 0;
    // Callbacks not assigned below stay null after this.
    std::memset(&avCalvettaTool, 0, sizeof(avCalvettaTool));
    avCalvettaTool.size = sizeof(AVToolRec);
    avCalvettaTool.Activate = ASCallbackCreateProto(AVToolActivateProc, CalvettaToolActivate);
    avCalvettaTool.Deactivate = ASCallbackCreateProto(AVToolDeactivateProc, CalvettaToolDeactivate);
    avCalvettaTool.DoKeyDown = ASCallbackCreateProto(AVToolDoKeyDownProc, CalvettaToolDoKeyDown);
    avCalvettaTool.GetType = ASCallbackCreateProto(AVToolGetTypeProc, CalvettaToolGetType);
    avCalvettaTool.DoLeave = ASCallbackCreateProto(AVToolDoLeaveProc, CalvettaToolDoLeave);
    avCalvettaTool.DoClick = ASCallbackCreateProto(AVToolDoClickProc, CalvettaToolDoClick);
    avCalvettaTool.AdjustCursor =
        ASCallbackCreateProto(AVToolAdjustCursorProc, CalvettaToolAdjustCursor);
    avCalvettaTool.DoRightClick =
        ASCallbackCreateProto(AVToolDoClickProc, CalvettaToolDoRightClick);
    AVAppRegisterTool(&avCalvettaTool);

    // Entries 4 to 7 repeat 0 to 3, so index 1 and index 5 both give 35; index 8 is 0.
    const ASInt32 cursors[9] = {1204, 35, 1205, 33, 1204, 35, 1205, 33, 0};
    std::memcpy(selectedCursors, cursors, sizeof(selectedCursors));
    // The move cursor's null test guards both loads, so a repeated call keeps cursors already
    // fetched.
    if (avMoveBlockToolCursor == nullptr) {
        avMoveBlockToolCursor = AVSysGetCursorResource(gExtensionID, 506);
        avCopyBlockToolCursor = AVSysGetCursorResource(gExtensionID, 507);
    }
}

ASAtom CalvettaToolGetType(AVTool)
{
    return atMarkupTool;
}

void CalvettaToolActivate(AVTool, ASBool)
{
    // Without this guard a second activation would register the drawing callback again.
    if (bToolActive)
        return;
    if (!DefPreview.IsActive())
        DefPreview.InitializeOptionsCollection();
    if (drawCalvettaBlocksProc != nullptr)
        AVAppRegisterForPageViewDrawing(drawCalvettaBlocksProc, &atMarkupToolExtension);
    SetMarkupEditMenu(1);
    if (AVDoc doc = AVAppGetActiveDoc())
        AVPageViewInvalidateRect(AVDocGetPageView(doc), nullptr);
    bToolActive = 1;
}

void CalvettaToolDeactivate(AVTool)
{
    if (!bToolActive)
        return;
    // Takes the same procedure and data address as the registration, so the two calls must stay in
    // step.
    if (drawCalvettaBlocksProc != nullptr)
        AVAppUnregisterForPageViewDrawing(drawCalvettaBlocksProc, &atMarkupToolExtension);
    SetMarkupEditMenu(0);
    if (AVDoc doc = AVAppGetActiveDoc())
        AVPageViewInvalidateRect(AVDocGetPageView(doc), nullptr);
    // Cleared before the dialog is hidden, so a nested deactivation would return at the guard.
    bToolActive = 0;
    if (pMainDlgAppearance != nullptr)
        pMainDlgAppearance->ShowMainDialog(0);
}

void CalvettaToolDoLeave(AVTool, AVPageView)
{
    AVSysSetCursor(AVSysGetStandardCursor(0));
}

// True claims the click, so the host does not process it further.
ASBool CalvettaToolDoClick(AVTool, AVPageView, AVDevCoord, AVDevCoord, AVFlagBits16, ASInt16)
{
    return true;
}

ASBool CalvettaToolDoRightClick(AVTool, AVPageView, AVDevCoord, AVDevCoord, AVFlagBits16, ASInt16)
{
    return true;
}

// False leaves every key to the host.
ASBool CalvettaToolDoKeyDown(AVTool, ASUns16, ASInt16)
{
    return false;
}

ASBool CalvettaToolAdjustCursor(AVTool, AVPageView pageView, AVDevCoord, AVDevCoord)
{
    if (!bSupportedBlockSpecVersion)
        return false;
    if (AVPageViewGetAVDoc(pageView) == nullptr)
        return true;
    // A pending bUpdateView is cleared only here; both early returns leave it set.
    if (bUpdateView)
        bUpdateView = 0;
    return true;
}
