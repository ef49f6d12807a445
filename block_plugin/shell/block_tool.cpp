// Block tool record, its registration and its procedures: selecting,
// moving, resizing, duplicating and drawing Blocks with the mouse, the keys
// and the cursors of the tool.
#include "shell/block_tool.h"

#include <cstdlib>
#include <cstring>

#include "editor/CTabDialogAppearance.h"
#include "model/CMarkupBlock.h"
#include "model/CMarkupBlockDraw.h"
#include "model/CMarkupDocCollection.h"
#include "model/CMarkupPageCollection.h"
#include "model/markup_access.h"
#include "preview/CDefaultPreview.h"
#include "service/CService.h"
#include "shell/block_by_click.h"
#include "shell/menu_procs.h"
#include "shell/shell_procs.h"

// Connects the mouse, the keys and the cursor of the host's page view to the Blocks of the page
// shown. InitializeTool fills and registers the tool record, after which the host calls the
// CalvettaTool procedures through it. A click first goes through SetCurrentBlock, which finds or
// loads the page collection and sets pCurrentBlock; SelectCalvettaAtPoint then draws a new Block
// if nothing was hit, or drags and selects the one that was. Changes are backed up for undo before
// a Block moves, and repainting is left to the page collection. The cursor procedure keeps its own
// cached collection, which ForgetCachedPageCollection must clear when a collection goes away.
AVToolRec avCalvettaTool;
ASBool bToolActive = 0;
ASInt32 selectedCursors[9] = {0};
AVCursor avMoveBlockToolCursor = nullptr;
AVCursor avCopyBlockToolCursor = nullptr;
CMarkupBlock* pCurrentBlock = nullptr;
CMarkupPageCollection* pOldPageCollection = nullptr;

namespace {

// InvokeMainDialogModal also returns this value when there is no dialog controller, so a newly
// drawn Block is then kept without being confirmed.
constexpr int kDialogOK = 5100;

// Drag type of each hit code (0 moves the whole rectangle).
const ASInt32 kDragTypes[9] = {1, 5, 2, 6, 3, 7, 4, 8, 0};

// The property dialog's part in the tool, through its controller.
bool ContinueIfChanged(CMarkupBlock* block)
{
    // Without a controller there is no open edit to ask about, so the caller may go on.
    return pMainDlgAppearance == nullptr || pMainDlgAppearance->ContinueIfChanged(block, 1) != 0;
}
int InvokeMainDialogModal(CMarkupSelectionGroup* selection)
{
    return pMainDlgAppearance != nullptr ? pMainDlgAppearance->InvokeMainDialogModal(selection) : kDialogOK;
}
void InvokeMainDialogModelles(CMarkupSelectionGroup* selection)
{
    if (pMainDlgAppearance != nullptr)
        pMainDlgAppearance->InvokeMainDialogModelles(selection);
}
bool IsMainDlgActive()
{
    return pMainDlgAppearance != nullptr && pMainDlgAppearance->IsMainDlgActive();
}

// The graphic object under the point, when clicking on objects is on.
int FindClickedGraphicObject(AVPageView view, AVDevCoord, AVDevCoord, AVRect& rect)
{
    // The search takes its starting rectangle from rect, so the caller must fill it with the click
    // point first; the two coordinates passed here are not used.
    CBlockByClick search(view);
    return search.FindClickedGraphicObject(rect);
}

bool SameRect(const AVRect& a, const AVRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

int Width(const AVRect& r)
{
    return r.right - r.left;
}
int Height(const AVRect& r)
{
    return r.bottom - r.top;
}

CMarkupDocCollection* DocCollectionOf(AVDoc doc)
{
    return (doc != nullptr && pMrkupCollectionMap != nullptr) ? pMrkupCollectionMap->FindDocument(doc)
                                                               : nullptr;
}

// The cached collection is still one of the document's, for the page shown:
// collections can be freed by the model itself (a view that shows another
// file, a page replaced), not only by the notifications.
bool IsLivePageCollection(AVDoc doc, const CMarkupPageCollection* pc)
{
    CMarkupDocCollection* dc = DocCollectionOf(doc);
    if (dc == nullptr || pc == nullptr)
        return false;
    // The pointer is compared with the document's own list before anything is read through it, so
    // a stale pc is rejected without being dereferenced. PageNum is read only after a match, and a
    // collection of another page than the one shown also counts as not live.
    for (const CMarkupPageCollection* candidate : dc->PageCollections())
        if (candidate == pc)
            return pc->PageNum() == AVPageViewGetPageNum(AVDocGetPageView(doc));
    return false;
}

void ShowBoundAnnotationsOf(AVDoc doc, bool show)
{
    if (CMarkupDocCollection* dc = DocCollectionOf(doc))
        dc->ShowBoundAnnotation(show);
}

// Makes block the selection's only, primary member.
void SelectOnly(CMarkupSelectionGroup* selection, CMarkupBlock* previous, CMarkupBlock* block)
{
    // The group is emptied before the flags change, and block is flagged as selected before it is
    // added. If previous and block are the same, the later Selected(true) wins.
    selection->ClearAll();
    if (previous != nullptr)
        previous->Selected(false);
    block->Selected(true);
    selection->AddBlock(block);
}

// Creates a Block from a drag on an empty spot, or from the graphic object under the click when
// the mouse hardly moved. The Block goes into the selection first so that the modal dialog can
// edit it, and it joins the page collection only once the dialog is confirmed.
void DrawNewBlock(AVPageView pageView, AVDevCoord x, AVDevCoord y, CMarkupPageCollection* pc,
                  CMarkupSelectionGroup* selection, CMarkupBlock* previous)
{
    if (!ContinueIfChanged(nullptr))
        return;
    CMarkupDocCollection* dc = pc->GetParentDocCollection();
    // Paired with RestoreFlags in the branch below that discards the Block.
    if (dc != nullptr)
        dc->KeepFlags();
    selection->ClearAll();
    if (previous != nullptr)
        previous->Selected(false);
    // The selection is already cleared here, so a quick click on an empty spot just deselects.
    if (!AVSysMouseIsStillDown())
        return;

    const AVRect start{x, y, x, y};
    AVRect object = start;
    // object starts as the empty rectangle at the click point, because the search reads its input
    // from the same variable that receives the result.
    const bool found = FindClickedGraphicObject(pageView, x, y, object) == 0;
    if (found)
        AVPageViewDrawRectOutline(pageView, &object, 1, nullptr, 0);

    AVDevCoord mx0 = 0, my0 = 0, mx1 = 0, my1 = 0;
    AVRect result = start;
    AVPageViewGetMousePosition(pageView, &mx0, &my0);
    AVPageViewDragRect(pageView, x, y, &start, &result, 3, nullptr, avMoveBlockToolCursor,
                       avCopyBlockToolCursor);
    AVPageViewGetMousePosition(pageView, &mx1, &my1);

    if (!found) {
        // Without an object under the click, a drag at most 2 units wide counts as a plain click
        // and creates nothing.
        if (std::abs(result.right - result.left) <= 2)
            return;
    } else if (std::abs(result.left - x) <= 2 && std::abs(result.right - x) <= 2 &&
               std::abs(result.top - y) <= 2 && std::abs(result.bottom - y) <= 2) {
        // All four edges lie within 2 units of the click, so the user clicked and did not draw:
        // after a click at (100, 200), a result of left 100, top 200, right 102, bottom 201 is
        // replaced by the object's rectangle, while a drag out to right 140 keeps the drawn one.
        result = object;
    }
    const bool isObject = found && SameRect(result, object);
    const bool wide = Width(result) > 2, high = Height(result) > 2;
    // An object needs just one side longer than 2, a drawn rectangle needs both. A ruled line of
    // 300 by 1 can thus become a Block by clicking on it, but not by dragging a frame of that
    // size.
    if (isObject ? !(wide || high) : !(wide && high))
        return;

    const int id = pc->BlockID() + 1;
    // The counter is raised before the Block exists and set back if the dialog is cancelled: with
    // 7 stored, the new Block gets 8, and cancelling stores 7 again so that 8 is not lost.
    pc->BlockID(id);
    const char* prefix = ASAtomGetString(atDefaultPrefixName);
    auto* block = new CMarkupBlock(pc, prefix != nullptr ? prefix : "Ktro.block", id);
    block->EnsureUniqBlockName("_");
    block->CreateNewBlock(result, false);
    block->Selected(true);
    selection->AddBlock(block);

    CMarkupBlockProperties* list = block->PropertyList();
    // A Block made from a clicked object becomes an image Block; a drawn one keeps the class that
    // CreateNewBlock left it with.
    if (isObject) {
        list->PropertyListClass(PROPCLASS_IMAGE);
        list->UpdateProperty("fitmethod", std::string(Service.GetStringByID(19)));
    }
    if (CDefaultPropertiesCollection* defaults =
            pMrkupCollectionMap != nullptr ? pMrkupCollectionMap->DefaultPropCollection() : nullptr) {
        // Read once before copying, so that the choice of lists below does not depend on what the
        // copies do to the property list.
        const PropertyClass own = list->PropertyListClass();
        auto copy = [&](PropertyClass c) {
            if (const CMarkupBlockProperties* source = defaults->DefaultPropertiesList(c))
                list->CopyPropertiesList(c, source, false);
        };
        copy(PROPCLASS_GENERAL);
        copy(own);
        // The class is a bit mask. Both kinds of text Block take the text flow and tab defaults as
        // well, so a text line Block receives general, text line, text flow, tab and custom, in
        // that order. A class without defaults is skipped by the lambda.
        if (own & (PROPCLASS_TEXTLINE | PROPCLASS_TEXTFLOW)) {
            copy(PROPCLASS_TEXTFLOW);
            copy(PROPCLASS_TAB);
        }
        copy(PROPCLASS_CUSTOM);
    }

    if (InvokeMainDialogModal(selection) == kDialogOK) {
        pc->AddBlock(block);
        pc->SetUndoBackupGroup(block, kBackupCreateDelete);
    } else {
        // The selection must let go of the Block before it is deleted, or it would keep a pointer
        // to freed memory. The page collection was never given the Block through AddBlock, so it
        // is deleted here.
        selection->ClearAll();
        block->DeleteBlock(true);
        delete block;
        pc->BlockID(id - 1);
        if (dc != nullptr)
            dc->RestoreFlags();
    }
}

}  // namespace

// Must run before the tool is used: it registers the record and loads the cursors that the drag
// calls pass to the host.
void InitializeTool()
{
    bToolActive = 0;
    // Callbacks that are not assigned below stay null, and size tells the host which layout of the
    // record it is given.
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
    // The right click shares the prototype of the left click, since both procedures have the same
    // signature.
    avCalvettaTool.DoRightClick =
        ASCallbackCreateProto(AVToolDoClickProc, CalvettaToolDoRightClick);
    AVAppRegisterTool(&avCalvettaTool);

    // Indexed by the hit code that GetSelectedCursorPos returns. Codes 0 to 3 repeat as 4 to 7, so
    // opposite positions share a cursor: codes 1 and 5 both give 35. Code 8 gives standard cursor
    // 0.
    const ASInt32 cursors[9] = {1204, 35, 1205, 33, 1204, 35, 1205, 33, 0};
    std::memcpy(selectedCursors, cursors, sizeof(selectedCursors));
    // The cursor resources are loaded once; a second call of this function keeps the handles it
    // finds.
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
    // A repeated activation must not register the drawing procedure a second time, because
    // deactivation unregisters it once.
    if (bToolActive)
        return;
    if (!DefPreview.IsActive())
        DefPreview.InitializeOptionsCollection();
    if (drawCalvettaBlocksProc != nullptr)
        AVAppRegisterForPageViewDrawing(drawCalvettaBlocksProc, &atMarkupToolExtension);
    SetMarkupEditMenu(1);
    if (AVDoc doc = AVAppGetActiveDoc()) {
        // The annotations bound to Blocks are hidden while the tool is active, and shown again by
        // CalvettaToolDeactivate.
        ShowBoundAnnotationsOf(doc, false);
        AVPageViewInvalidateRect(AVDocGetPageView(doc), nullptr);
    }
    bToolActive = 1;
}

// Undoes the steps of CalvettaToolActivate. The drawing procedure is unregistered with the same
// procedure and data pointer it was registered with, which is how the host finds the entry.
void CalvettaToolDeactivate(AVTool)
{
    if (!bToolActive)
        return;
    if (drawCalvettaBlocksProc != nullptr)
        AVAppUnregisterForPageViewDrawing(drawCalvettaBlocksProc, &atMarkupToolExtension);
    SetMarkupEditMenu(0);
    if (AVDoc doc = AVAppGetActiveDoc()) {
        ShowBoundAnnotationsOf(doc, true);
        AVPageViewInvalidateRect(AVDocGetPageView(doc), nullptr);
    }
    bToolActive = 0;
    if (pMainDlgAppearance != nullptr)
        pMainDlgAppearance->ShowMainDialog(0);
}

void CalvettaToolDoLeave(AVTool, AVPageView)
{
    AVSysSetCursor(AVSysGetStandardCursor(0));
}

// Callers must test the returned collection before they look at pCurrentBlock: the return for a
// document without a collection leaves pCurrentBlock as it was, while the later failures set it to
// null.
CMarkupPageCollection* SetCurrentBlock(AVPageView pageView, AVDevCoord x, AVDevCoord y)
{
    AVDoc doc = AVPageViewGetAVDoc(pageView);
    CMarkupDocCollection* dc = DocCollectionOf(doc);
    if (dc == nullptr)
        return nullptr;
    const PDPageNumber pageNum = AVPageViewGetPageNum(pageView);
    // A page whose object the host could not read is not worked on: its
    // Blocks could never be saved.
    PDPage page = AVPageViewGetPage(pageView);
    if (page == nullptr || CosObjGetType(PDPageGetCosObj(page)) != CosDict) {
        Service.AlertNoteASText(Service.GetStringByID(1044));
        pCurrentBlock = nullptr;
        return nullptr;
    }
    CMarkupPageCollection* pc = dc->PageCollection(pageNum);
    if (pc == nullptr) {
        pc = new CMarkupPageCollection(dc);
        // Nonzero means that loading failed. The document collection does not have the new object
        // yet, so it is deleted here.
        if (pc->AcquirePageCollection(pageView) != 0) {
            delete pc;
            pCurrentBlock = nullptr;
            return nullptr;
        }
        // Storing may replace or refuse the collection: take what is kept.
        dc->PageCollection(pageNum, pc);
        pc = dc->PageCollection(pageNum);
        if (pc == nullptr) {
            pCurrentBlock = nullptr;
            return nullptr;
        }
    }
    // A page whose Block format is not supported is not worked on.
    if (!pc->IsSupportedBlockSpecVersion()) {
        pCurrentBlock = nullptr;
        return nullptr;
    }
    // Null when no Block lies under the point; SelectCalvettaAtPoint takes that as the wish to
    // draw a new one.
    pCurrentBlock = pc->GetClickedBlock(x, y);
    return pc;
}

// Handles a single click in two stages: while the button is still down, a drag resizes, moves or
// duplicates; after that the clicked Block is selected. A quick click skips the first stage.
void SelectCalvettaAtPoint(AVPageView pageView, AVDevCoord x, AVDevCoord y, AVFlagBits16 flags,
                           CMarkupPageCollection* collection)
{
    // Holds the key state at the click, and is replaced by the state at release once a drag has
    // run, so the user can still decide about duplicating during the drag.
    bool option = (flags & AV_TOOL_OPTION) != 0;
    const bool shift = (flags & AV_TOOL_SHIFT) != 0;
    AVDoc doc = AVPageViewGetAVDoc(pageView);
    if (doc == nullptr || collection == nullptr)
        return;
    CMarkupPageCollection* pc = GetDocMarkupPageCollection(doc);
    if (pc == nullptr)
        pc = collection;
    CMarkupSelectionGroup* selection = pc->SelectedGroup();
    CMarkupBlock* previous = selection->GetSelectedBlock();

    // What changed is painted again, where it was and where it is.
    if (pCurrentBlock == nullptr) {
        DrawNewBlock(pageView, x, y, pc, selection, previous);
        pc->InvalidateChanged();
        return;
    }

    CMarkupBlock* block = pCurrentBlock;
    if (AVSysMouseIsStillDown()) {
        // The view is up to date before the drag shows its frame.
        pc->RepaintChanged();
        const int hit = block->GetSelectedCursorPos(x, y);
        // The id alone is not enough: the member stored under it must also be this very object.
        const bool inSelection = selection->IsBlockInGroup(block->BlockID()) &&
                                 selection->GetBlock(block->BlockID()) == block;
        AVRect start = block->BlockRect();
        ASInt32 dragType = 0;
        // Codes 0 to 7 are resize positions and select a drag type from 1 to 8, for example code 1
        // gives type 5. Any other code leaves type 0, which moves the whole rectangle.
        if (hit >= 0 && hit <= 7) {
            dragType = kDragTypes[hit];
        } else {
            AVSysSetCursor(avMoveBlockToolCursor);
            // When the Block belongs to the selection, the frame dragged is that of the whole
            // group, and MoveGroup below receives the new union rectangle.
            if (inSelection)
                start = selection->GetUnionRect();
        }
        AVRect result = start;
        AVDevCoord mx0 = 0, my0 = 0, mx1 = 0, my1 = 0;
        AVPageViewGetMousePosition(pageView, &mx0, &my0);
        const AVFlagBits32 released =
            AVPageViewDragRect(pageView, x, y, &start, &result, dragType, nullptr,
                               avMoveBlockToolCursor, avCopyBlockToolCursor);
        AVPageViewGetMousePosition(pageView, &mx1, &my1);
        option = (released & AV_TOOL_OPTION) != 0;

        // A drag is dropped when the pointer ended where it began, when the rectangle stayed the
        // same within the tolerance of 2, or when a side shrank to 2 or less. This keeps a
        // slightly shaky click from moving a Block.
        const bool ignored = (mx0 == mx1 && my0 == my1) || Service.EqualRect(start, result, 2) ||
                             Width(result) <= 2 || Height(result) <= 2;
        if (!ignored) {
            // Resizing affects just the clicked Block, even when several are selected.
            if (dragType != 0) {
                if (!block->Lock()) {
                    // The backup comes before the move, while the Block still has its old
                    // rectangle.
                    pc->SetUndoBackupGroup(block, kBackupRect);
                    block->MoveBlock(result);
                }
            } else if (option) {
                // DuplicateSelectedGroup works on the selection, so a Block outside it must become
                // the selection first.
                if (!inSelection)
                    SelectOnly(selection, previous, block);
                // Passes the offset, not the new place: a drag from left 100, top 200 to left 130,
                // top 190 gives 30 and -10.
                pc->DuplicateSelectedGroup(result.left - start.left, result.top - start.top);
            } else if (inSelection) {
                selection->MoveGroup(result);
            } else if (!block->Lock()) {
                pc->SetUndoBackupGroup(block, kBackupRect);
                block->MoveBlock(result);
            }
        }
        // The duplicate may have replaced the selection's primary Block.
        previous = selection->GetSelectedBlock();
    }

    // After a duplicating drag the selection is left as DuplicateSelectedGroup set it. A locked
    // Block is not selected by a click either, and the dialog may refuse the change of Block.
    if (!option && !block->Lock() && ContinueIfChanged(block)) {
        if (shift) {
            selection->BlinkBlock(block);
        } else {
            // Clicking a member keeps the group together and just makes that Block the primary
            // one; clicking a Block outside the group replaces the group.
            const bool member = selection->GetBlock(block->BlockID()) == block;
            if (!member)
                selection->ClearAll();
            if (previous != nullptr)
                previous->Selected(false);
            block->Selected(true);
            selection->AddBlock(block);
        }
    }
    pc->InvalidateChanged();
}

// Returns true on every path, so the host does not process the click further, even after an error.
ASBool CalvettaToolDoClick(AVTool, AVPageView pageView, AVDevCoord x, AVDevCoord y,
                           AVFlagBits16 flags, ASInt16 clickCount)
{
    if (bRepagingInProgress)
        return true;
    // A document whose permissions forbid changes takes no Block: the tool
    // is switched off, as its enable procedure would.
    AVDoc avDoc = pageView != nullptr ? AVPageViewGetAVDoc(pageView) : nullptr;
    if (avDoc != nullptr && !Service.MayChangeBlocks(AVDocGetPDDoc(avDoc), true)) {
        // The menu command toggles the tool, so it is run only while the tool is marked as on.
        if (markedCalvettaTool(nullptr))
            execCalvettaTool(nullptr);
        return true;
    }
    DURING
        CMarkupPageCollection* pc = SetCurrentBlock(pageView, x, y);
        if (pc != nullptr) {
            if (clickCount == 1) {
                SelectCalvettaAtPoint(pageView, x, y, flags, pc);
                // An open dialog follows the new selection; a single click does not open it.
                if (IsMainDlgActive())
                    InvokeMainDialogModelles(pc->SelectedGroup());
            } else {
                CMarkupBlock* primary = pc->GetSelectedBlock();
                // A further click opens the dialog, provided that the primary Block exists and is
                // not locked.
                if (pc->SelectedGroup()->GetSize() > 0 && primary != nullptr && !primary->Lock())
                    InvokeMainDialogModelles(pc->SelectedGroup());
            }
        }
    HANDLER
        Service.ExceptionAlert("CalvettaToolDoClick");
    END_HANDLER
    return true;
}

ASBool CalvettaToolDoRightClick(AVTool, AVPageView pageView, AVDevCoord x, AVDevCoord y,
                                AVFlagBits16, ASInt16 clickCount)
{
    if (clickCount != 1)
        return true;
    DURING
        CMarkupPageCollection* pc = SetCurrentBlock(pageView, x, y);
        if (pc == nullptr || pCurrentBlock == nullptr) {
            AVPageViewDoPopupMenu(pageView, avRClickPreviewMenu, x, y, true, -1);
        } else {
            CMarkupSelectionGroup* selection = pc->SelectedGroup();
            // The selection changes only if it holds at most one Block and exactly one Block is
            // under the point. With several Blocks stacked, the menu offers the stack instead, and
            // a larger group is kept so that the menu can act on it.
            if (selection->GetSize() <= 1 && pc->GetStackGroup()->GetSize() == 1) {
                CMarkupBlock* previous = selection->GetSelectedBlock();
                if (previous != nullptr) {
                    previous->Selected(false);
                    selection->RemoveBlock(previous);
                }
                pCurrentBlock->Selected(true);
                selection->AddBlock(pCurrentBlock);
            }
            // Painted before the menu opens, so that the new selection is visible while the user
            // chooses.
            pc->RepaintChanged();
            UpdateRClickBlocksMenu(pc->GetStackGroup());
            UpdateRClickLockStateMenu(selection);
            AVPageViewDoPopupMenu(pageView, avRClickMenu, x, y, true, -1);
            // The chosen item may have changed the page the menu was for.
            if (CMarkupPageCollection* now = GetDocMarkupPageCollection(AVPageViewGetAVDoc(pageView)))
                now->InvalidateChanged();
        }
    HANDLER
        Service.ExceptionAlert("CalvettaToolDoRightClick");
    END_HANDLER
    return true;
}

// Returns false for keys it leaves to the host: without a document, without a selection, or for a
// key not listed in the switch.
ASBool CalvettaToolDoKeyDown(AVTool, ASUns16 key, ASInt16 flags)
{
    AVDoc doc = AVAppGetActiveDoc();
    if (doc == nullptr)
        return false;
    CMarkupPageCollection* pc = GetDocMarkupPageCollection(doc);
    if (pc == nullptr || pc->SelectedGroup()->GetSize() == 0)
        return false;
    CMarkupSelectionGroup* selection = pc->SelectedGroup();
    ASBool used = true;
    switch (key) {
    case AV_KEY_ENTER: {
        CMarkupBlock* primary = selection->GetSelectedBlock();
        // With a locked or absent primary Block the key does nothing but still counts as used.
        if (primary != nullptr && !primary->Lock()) {
            InvokeMainDialogModelles(selection);
            return true;
        }
        break;
    }
    case AV_KEY_BACKSPACE:
        pc->DeleteSelectedGroup();
        break;
    case AV_KEY_TAB:
        pc->ShiftSelection((flags & AV_TOOL_SHIFT) ? -1 : 1);
        break;
    case AV_KEY_LEFT:
    case AV_KEY_RIGHT:
    case AV_KEY_UP:
    case AV_KEY_DOWN:
        // While the dialog is active the arrow keys move nothing, yet they are still reported as
        // used.
        if (!IsMainDlgActive())
            selection->MoveGroupByStep(key);
        break;
    case AV_KEY_SPACE:
        selection->ClearAll();
        break;
    default:
        used = false;
        break;
    }
    pc->RepaintChanged();
    return used;
}

ASBool CalvettaToolAdjustCursor(AVTool, AVPageView pageView, AVDevCoord x, AVDevCoord y)
{
    if (!bSupportedBlockSpecVersion)
        return false;
    ASBool set = true;
    DURING
        AVDoc doc = AVPageViewGetAVDoc(pageView);
        if (doc != nullptr) {
            // The cached collection is fetched again when a change was signalled, when there is
            // none, or when it no longer belongs to the page shown. The liveness test must come
            // before any call through the cached pointer.
            if (bUpdateView || pOldPageCollection == nullptr ||
                !IsLivePageCollection(doc, pOldPageCollection)) {
                bUpdateView = 0;
                pOldPageCollection = GetDocMarkupPageCollection(doc);
            }
            if (pOldPageCollection != nullptr) {
                const int hit = pOldPageCollection->GetSelectedCursorPos(x, y);
                // Hit codes outside 0 to 8 fall back to cursor 1000, which also keeps the index
                // within the nine entries.
                const ASInt32 cursor = (hit >= 0 && hit <= 8) ? selectedCursors[hit] : 1000;
                AVSysSetCursor(AVSysGetStandardCursor(cursor));
            }
        }
    HANDLER
        bUpdateView = 1;
        set = false;
    END_HANDLER
    return set;
}

void ForgetCachedPageCollection(const CMarkupPageCollection* pc)
{
    if (pc == nullptr || pc == pOldPageCollection)
        pOldPageCollection = nullptr;
    // This reads through pCurrentBlock unless pc is null, so the function must be called while the
    // Blocks of the collection still exist.
    if (pCurrentBlock != nullptr && (pc == nullptr || pCurrentBlock->PageCollectionRefernce() == pc))
        pCurrentBlock = nullptr;
}
