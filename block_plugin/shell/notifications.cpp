// Notification handlers and their registration: the Block model follows
// the documents, pages and saves of the host, and the state flags carry
// what the block tool, the drawing hook and the enable rules must know.
#include "shell/notifications.h"

#include <iterator>

#include "editor/CTabDialogAppearance.h"
#include "model/CMarkupDocCollection.h"
#include "model/CMarkupPageCollection.h"
#include "model/markup_access.h"
#include "preview/CDefaultPreview.h"
#include "service/CService.h"
#include "shell/block_tool.h"
#include "shell/menu_procs.h"

namespace {

// Keeps the Block model in step with the host by answering its notifications. Handlers find the
// collection of a document through pMrkupCollectionMap, create it on opening, drop it on closing
// and rebuild it after a successful save where needed. Global flags link the handlers: they mark a
// redraw, a save or a page change in progress, and others return early while one is set. The zoom
// and version flags feed the enable rule of the block tool. Registration hands the same client
// data to each handler, which acts only if IsOurs accepts it.
bool BlockToolIs(AVTool tool)
{
    return tool != nullptr && AVToolGetType(tool) == atMarkupTool;
}

CMarkupDocCollection* CollectionOf(AVDoc doc)
{
    // Null covers three cases: no document, no map yet, or a document the map does not know.
    // Callers treat them alike.
    return (doc != nullptr && pMrkupCollectionMap != nullptr) ? pMrkupCollectionMap->FindDocument(doc)
                                                               : nullptr;
}

// Removing or rebuilding a document's collection frees its page
// collections: nothing of the tool may point into them afterwards.
void RemoveCollection(AVDoc doc)
{
    if (pMrkupCollectionMap == nullptr)
        return;
    // The cached pointer goes first and the collection last, so neither the cache nor the dialog
    // can refer to a page collection that is already freed.
    ForgetCachedPageCollection(nullptr);
    bUpdateView = 1;
    // The property dialog shows Blocks of these pages: it lets go of them
    // first (its applied edits are in the Blocks already).
    if (pMainDlgAppearance != nullptr &&
        (pMainDlgAppearance->GetAVDoc() == doc || pMainDlgAppearance->GetAVDoc() == nullptr))
        pMainDlgAppearance->EmptyMainDialog(false);
    pMrkupCollectionMap->RemoveDocument(doc);
}

void RebuildCollection(AVDoc doc)
{
    // Page collection pointers fetched before this call are invalid afterwards, even though the
    // document has a collection again.
    RemoveCollection(doc);
    if (pMrkupCollectionMap != nullptr)
        pMrkupCollectionMap->NewDocument(doc);
}

bool OlderHost()
{
    // Only versions 8 and 9 count; 7 and 10 both give false. The save handlers switch tools for
    // these hosts alone.
    return nAdobeMajorVersion == 8 || nAdobeMajorVersion == 9;
}

void MakeLastToolActive()
{
    if (AVTool last = AVAppGetLastActiveTool())
        AVAppSetActiveTool(last, false);
}

bool IsOurs(void* clientData)
{
    // Compares the atom behind the pointer, not the address. RegisterNotifications passes the
    // address of atMarkupToolExtension, so client data must point to an ASAtom.
    return clientData != nullptr && *static_cast<ASAtom*>(clientData) == atMarkupToolExtension;
}

struct Registration {
    NSelector nsel;
    void* proc;
    // Kept because unregistering needs the very callback that was registered, and it has to be
    // destroyed afterwards.
    ASCallback callback;
    bool registered;
};

// In registration order.
Registration registrations[] = {
    {AVPageViewDidChangeNSEL, reinterpret_cast<void*>(Markup_NotifAVPageViewDidChange), nullptr, false},
    {AVPageViewWillDrawNSEL, reinterpret_cast<void*>(Markup_NotifAVPageViewWillDraw), nullptr, false},
    {AVPageViewDidDrawNSEL, reinterpret_cast<void*>(Markup_NotifAVPageViewDidDraw), nullptr, false},
    {AVDocDidOpenNSEL, reinterpret_cast<void*>(Markup_NotifAVDocDidOpen), nullptr, false},
    {AVDocWillCloseNSEL, reinterpret_cast<void*>(Markup_NotifAVDocWillClose), nullptr, false},
    {AVAppFrontDocDidChangeNSEL, reinterpret_cast<void*>(Markup_NotifAVAppFrontDocDidChange), nullptr, false},
    {PDDocWillReplacePagesNSEL, reinterpret_cast<void*>(Markup_NotifPDDocWillReplacePages), nullptr, false},
    {PDDocDidReplacePagesNSEL, reinterpret_cast<void*>(Markup_NotifPDDocDidReplacePages), nullptr, false},
    {PDDocDidChangePagesNSEL, reinterpret_cast<void*>(Markup_NotifPDDocDidChangePages), nullptr, false},
    {PDDocWillSaveExNSEL, reinterpret_cast<void*>(Markup_NotifPDDocWillSaveEx), nullptr, false},
    {PDDocWillSaveNSEL, reinterpret_cast<void*>(Markup_NotifPDDocWillSave), nullptr, false},
    {PDDocDidSaveNSEL, reinterpret_cast<void*>(Markup_NotifPDDocDidSave), nullptr, false},
    {AVAppWillQuitNSEL, reinterpret_cast<void*>(Markup_NotifAVAppWillQuit), nullptr, false},
};

// Unload order, as indices into registrations.
const int kUnregisterOrder[] = {0, 1, 2, 3, 4, 5, 8, 7, 6, 9, 10, 11, 12};
// Compares the lengths only; that each index occurs once must be kept by hand. The order differs
// from registration in one place: indices 8, 7, 6 run backwards, so the page change handler leaves
// first and the one before a replacement last.
static_assert(std::size(kUnregisterOrder) == std::size(registrations));
}  // namespace

void RegisterNotifications()
{
    for (Registration& r : registrations) {
        r.callback = ASCallbackCreateNotification(r.nsel, r.proc);
        // The address of the global atom is the client data. The same address must be passed when
        // unregistering, as the host matches on it.
        AVAppRegisterNotification(r.nsel, gExtensionID, r.callback, &atMarkupToolExtension);
        r.registered = true;
    }
}

void UnregisterNotifications()
{
    for (int index : kUnregisterOrder) {
        Registration& r = registrations[index];
        // Entries never registered, or already taken back, are skipped, so a second call does
        // nothing.
        if (!r.registered)
            continue;
        r.registered = false;
        AVAppUnregisterNotification(r.nsel, gExtensionID, r.callback, &atMarkupToolExtension);
        // The callback is destroyed only after the host has let go of it; the other way round the
        // host could still call it.
        ASCallbackDestroy(r.callback);
        r.callback = nullptr;
    }
}

// ---- Handlers --------------------------------------------------------------------

void Markup_NotifAVPageViewDidChange(AVPageView pageView, AVFlagBits16 how, void* clientData)
{
    // The flag stops nested calls, since the work below can itself cause view changes. Each way
    // out after it is set has to clear it, or later changes would be ignored.
    if (!IsOurs(clientData) || bPageChangeNotificationInProgress)
        return;
    bPageChangeNotificationInProgress = 1;
    AVDoc doc = AVPageViewGetAVDoc(pageView);
    const PDPageNumber pageNum = AVPageViewGetPageNum(pageView);
    if (pageNum < 0) {
        bPageChangeNotificationInProgress = 0;
        return;
    }
    CMarkupPageCollection* pc = nullptr;
    DURING
        pc = GetDocMarkupPageCollection(doc);
    HANDLER
        pc = nullptr;
    END_HANDLER

    if (how & PAGEVIEW_UPDATE_PAGENUM) {
        // Marks the page change while the collection is looked up or loaded; the flag is cleared
        // again at the end of this branch.
        bRepagingInProgress = 1;
        bUpdateView = 1;
        bSaveAsInProgress = 0;
        // A page collection that exists only reports its version. Otherwise the one page is
        // loaded, and the range from pageNum to pageNum means just that page.
        if (pc != nullptr) {
            bSupportedBlockSpecVersion = pc->IsSupportedBlockSpecVersion();
        } else if (CMarkupDocCollection* dc = CollectionOf(doc)) {
            DURING
                dc->AcquirePages(pageNum, pageNum);
                pc = dc->PageCollection(pageNum);
            HANDLER
                pc = nullptr;
            END_HANDLER
            if (pc != nullptr) {
                bSupportedBlockSpecVersion = pc->IsSupportedBlockSpecVersion();
                // Forgetting the collection of an unsupported version keeps the zoom step below
                // from touching its Blocks.
                if (!bSupportedBlockSpecVersion)
                    pc = nullptr;
            } else if (BlockToolIs(AVAppGetActiveTool())) {
                // The page could not be loaded. The user is told only while the block tool is
                // active, so plain reading is not interrupted.
                Service.AlertNoteASText(Service.GetStringByID(1044));
            }
        }
        bRepagingInProgress = 0;
    }

    if (how & PAGEVIEW_UPDATE_ZOOM) {
        bool failed = false;
        DURING
            PDDoc pdDoc = AVDocGetPDDoc(doc);
            // Fitting the Blocks to the zoom can mark the document as changed. If it was unchanged
            // before, the mark is taken away again, so mere zooming asks for no save; a document
            // with real edits keeps its mark.
            const bool dirty = pdDoc != nullptr && (PDDocGetFlags(pdDoc) & PDDocNeedsSave) != 0;
            if (pc != nullptr && bSupportedBlockSpecVersion) {
                pc->FitToZoom();
                if (!dirty && pdDoc != nullptr)
                    PDDocClearFlags(pdDoc, PDDocNeedsSave);
            }
            // Reached only when nothing was raised, so zooming back to a workable level lifts the
            // limit and the tool can be enabled again.
            bMaxZoomLimitationActive = 0;
        HANDLER
            failed = true;
        END_HANDLER
        if (failed) {
            // Any exception from the block above counts as the zoom limit. This flag makes
            // enableCalvettaTool refuse, which also leaves an active block tool.
            bMaxZoomLimitationActive = 1;
            // Only the first failure can bring the alert, and only if the page has valid Blocks;
            // while the flag stays set, further failures are silent.
            if (!bMaxZoomLimitationInformed) {
                bMaxZoomLimitationInformed = 1;
                if (pc != nullptr && pc->HasValidBlocks())
                    Service.AlertNoteASText(Service.GetStringByID(1150));
            }
            bPageChangeNotificationInProgress = 0;
            return;
        }
    }
    // A null rectangle asks for the whole visible view, so Blocks are drawn anew at the new page
    // or zoom.
    AVPageViewInvalidateRect(pageView, nullptr);
    bPageChangeNotificationInProgress = 0;
}

void Markup_NotifAVPageViewWillDraw(AVPageView, void* clientData)
{
    if (!IsOurs(clientData))
        return;
    // Stays set until the matching DidDraw. Meanwhile a change of the front document is ignored,
    // and the save handlers skip their work on the Blocks.
    bRedrawViewInProgress = 1;
}

void Markup_NotifAVPageViewDidDraw(AVPageView, void* clientData)
{
    if (!IsOurs(clientData))
        return;
    bRedrawViewInProgress = 0;
}

void Markup_NotifAVDocDidOpen(AVDoc doc, ASErrorCode, void* clientData)
{
    if (!IsOurs(clientData) || doc == nullptr)
        return;
    bUpdateView = 1;
    // The version is taken as supported until a page has been read; the page change handler then
    // sets the real answer.
    bSupportedBlockSpecVersion = 1;
    if (pMrkupCollectionMap != nullptr)
        pMrkupCollectionMap->NewDocument(doc);
}

void Markup_NotifAVDocWillClose(AVDoc doc, void* clientData)
{
    if (!IsOurs(clientData))
        return;
    bUpdateView = 1;
    // The dialog is only marked as temporarily hidden, so it can be told apart from one the user
    // closed. This applies if the closing document was using the block tool and the dialog was
    // active.
    if (pMainDlgAppearance != nullptr && BlockToolIs(AVDocGetActiveTool(doc)) &&
        pMainDlgAppearance->IsMainDlgActive())
        pMainDlgAppearance->SetMainDialogTemporaryHidden(1);
    if (pMainDlgAppearance != nullptr && pMainDlgAppearance->GetAVDoc() == doc)
        pMainDlgAppearance->EmptyMainDialog(false);
    RemoveCollection(doc);
}

void Markup_NotifAVAppFrontDocDidChange(AVDoc doc, void* clientData)
{
    if (!IsOurs(clientData))
        return;
    // No document is in front any more. There is no collection to update, so only an active dialog
    // is hidden.
    if (doc == nullptr) {
        if (pMainDlgAppearance != nullptr && pMainDlgAppearance->IsMainDlgActive()) {
            pMainDlgAppearance->SetMainDialogTemporaryHidden(1);
            pMainDlgAppearance->ShowMainDialog(0);
        }
        return;
    }
    if (bSynchronizeGetContent || bRedrawViewInProgress)
        return;
    bUpdateView = 1;
    // The same document comes to the front during a save as, so its collection is rebuilt before
    // it is used below.
    if (pMrkupCollectionMap != nullptr && doc == pMrkupCollectionMap->ActiveDoc() && bSaveAsInProgress)
        RebuildCollection(doc);
    if (CMarkupDocCollection* dc = CollectionOf(doc)) {
        bool failed = false;
        DURING
            bSupportedBlockSpecVersion = dc->IsSupportedBlockSpecVersion();
            // Bound annotations are shown exactly when the block tool is not active.
            dc->ShowBoundAnnotation(!markedCalvettaTool(nullptr));
        HANDLER
            failed = true;
        END_HANDLER
        if (failed) {
            // An exception means the collection cannot be used as it is; it is rebuilt and the
            // tool switching below is left out.
            RebuildCollection(doc);
            return;
        }
    }
    bSaveAsInProgress = 0;
    // Read before the deactivation, so that the decision rests on the tool the document had on
    // entry. If it was the block tool, it is then activated anew for this document.
    AVTool docTool = AVDocGetActiveTool(doc);
    CalvettaToolDeactivate(AVAppGetToolByName(atMarkupTool));
    if (BlockToolIs(docTool)) {
        AVAppSetActiveTool(docTool, true);
        if (pMainDlgAppearance != nullptr && pMainDlgAppearance->IsMainDialogTemporaryHidden() &&
            CollectionOf(doc) != nullptr)
            CollectionOf(doc)->ShowBoundAnnotation(!markedCalvettaTool(nullptr));
    }
}

void Markup_NotifPDDocWillReplacePages(PDDoc doc, PDPageNumber first, PDPageNumber last, PDDoc,
                                       PDPageNumber, PDPageNumber, void* clientData)
{
    AVDoc front = AVAppGetActiveDoc();
    if (!IsOurs(clientData) || doc == nullptr || front == nullptr)
        return;
    if (pMainDlgAppearance != nullptr)
        pMainDlgAppearance->ShowMainDialog(0);
    // Loads the collections of the affected pages while the old pages still exist; the handler
    // after the replacement looks them up by page number and ties them to the new pages.
    if (CMarkupDocCollection* dc = CollectionOf(front))
        dc->AcquirePages(first, last);
}

void Markup_NotifPDDocDidReplacePages(PDDoc doc, PDPageNumber first, PDPageNumber last, PDDoc,
                                      PDPageNumber, PDPageNumber, ASErrorCode, void* clientData)
{
    AVDoc front = AVAppGetActiveDoc();
    if (!IsOurs(clientData) || doc == nullptr || front == nullptr)
        return;
    bUpdateView = 1;
    CMarkupDocCollection* dc = CollectionOf(front);
    if (dc == nullptr || first > last)
        return;
    // Both ends belong to the range: 2 to 4 means three pages. A page without a collection needs
    // no update, but its acquired reference is still released.
    for (PDPageNumber n = first; n <= last; ++n) {
        PDPage page = PDDocAcquirePage(doc, n);
        if (CMarkupPageCollection* pc = dc->PageCollection(n))
            pc->UpdatePageCoseObj(page);
        PDPageRelease(page);
    }
}

void Markup_NotifPDDocDidChangePages(PDDoc doc, ASInt32, PDPageNumber, PDPageNumber, ASErrorCode,
                                     void* clientData)
{
    if (!IsOurs(clientData) || doc == nullptr)
        return;
    // The pages under the dialog have changed, so it is hidden; the view flag then asks for a
    // fresh state.
    if (pMainDlgAppearance != nullptr)
        pMainDlgAppearance->ShowMainDialog(0);
    bUpdateView = 1;
}

void Markup_NotifPDDocWillSaveEx(PDDoc doc, PDDocSaveParams, void* clientData)
{
    if (!IsOurs(clientData))
        return;
    if (!bSynchronizeGetContent && !bRedrawViewInProgress && !bSaveAsInProgress) {
        // Without a map the host is asked for the window of the document. Null means that it has
        // none.
        AVDoc avDoc = pMrkupCollectionMap != nullptr ? pMrkupCollectionMap->FindAVDocFromPDDoc(doc)
                                                     : AVDocFromPDDoc(doc);
        if (avDoc != nullptr) {
            bUpdateView = 1;
            if (CMarkupDocCollection* dc = CollectionOf(avDoc))
                dc->ShowBoundAnnotation(true);
        }
    }
    // Set even if the steps above were skipped. While it is set, Markup_NotifPDDocWillSave returns
    // early; Markup_NotifPDDocDidSave clears it.
    bSaveAsInProgress = 1;
}

void Markup_NotifPDDocWillSave(PDDoc doc, void* clientData)
{
    if (!IsOurs(clientData))
        return;
    if (bSynchronizeGetContent || bRedrawViewInProgress || bSaveAsInProgress)
        return;
    AVDoc avDoc = pMrkupCollectionMap != nullptr ? pMrkupCollectionMap->FindAVDocFromPDDoc(doc)
                                                 : AVDocFromPDDoc(doc);
    // A document without a window has no collection to write. Only dialog and tool are prepared
    // for the save.
    if (avDoc == nullptr) {
        if (BlockToolIs(AVAppGetActiveTool())) {
            if (pMainDlgAppearance != nullptr)
                pMainDlgAppearance->SetMainDialogTemporaryHidden(1);
            // On versions 8 and 9 the block tool is left for the time of the save. It thereby
            // becomes the last active tool, which is how the handler after the save recognises it.
            if (OlderHost())
                MakeLastToolActive();
        }
        return;
    }
    if (BlockToolIs(AVDocGetActiveTool(avDoc))) {
        if (pMainDlgAppearance != nullptr)
            pMainDlgAppearance->SetMainDialogTemporaryHidden(1);
        if (OlderHost())
            MakeLastToolActive();
    }
    // Pending edits of the property dialog are applied or dropped before
    // the Blocks are written.
    if (pMainDlgAppearance != nullptr &&
        (pMainDlgAppearance->GetAVDoc() == avDoc || pMainDlgAppearance->GetAVDoc() == nullptr))
        pMainDlgAppearance->ContinueIfChanged(nullptr, 0);
    bUpdateView = 1;
    if (CollectionOf(avDoc) == nullptr)
        return;
    // An unchanged document is left alone, so its Blocks are not written again.
    if (PDDocGetFlags(doc) & PDDocNeedsSave)
        WriteDocumentBlocksBeforeSave(doc);
}

void Markup_NotifPDDocDidSave(PDDoc doc, ASErrorCode error, void* clientData)
{
    if (!IsOurs(clientData)) {
        // Each way out of this handler clears the flag, foreign client data included, as a flag
        // left over would block the next save.
        bSaveAsInProgress = 0;
        return;
    }
    AVDoc avDoc = pMrkupCollectionMap != nullptr ? pMrkupCollectionMap->FindAVDocFromPDDoc(doc)
                                                 : AVDocFromPDDoc(doc);
    if (avDoc == nullptr) {
        bSaveAsInProgress = 0;
        return;
    }
    // On the older hosts the same call that left the block tool now returns to it. For instance,
    // leaving the block tool for the hand makes the block tool the last active one, and switching
    // to the last active tool brings it back. This path keeps the collection and does not rebuild
    // it.
    if (BlockToolIs(AVAppGetLastActiveTool()) && OlderHost()) {
        MakeLastToolActive();
        if (pMainDlgAppearance != nullptr && pMainDlgAppearance->IsMainDialogTemporaryHidden()) {
            if (CMarkupDocCollection* dc = CollectionOf(avDoc))
                dc->ShowBoundAnnotation(!markedCalvettaTool(nullptr));
            // Ends the temporary state that was set before the save.
            pMainDlgAppearance->SetMainDialogTemporaryHidden(0);
        }
    } else if (error == 0 && CollectionOf(avDoc) != nullptr) {
        // The saved file is read again; the old page collections go.
        RebuildCollection(avDoc);
    }
    bSaveAsInProgress = 0;
    // After a failed save the edits are still unsaved: the collections and
    // the change count stay.
    if (error == 0)
        DefPreview.ChangeStatus(0);
}

void Markup_NotifAVAppWillQuit(void* clientData)
{
    if (!IsOurs(clientData))
        return;
    // The controller goes with its dialog; forgetting it without deleting it
    // would lose it, since unload only deletes what is still set.
    if (pMainDlgAppearance != nullptr) {
        // The dialog is stopped while its controller still exists. The pointer is then cleared, so
        // the null tests in other handlers hold if the host sends anything more.
        pMainDlgAppearance->StopMainDialog();
        delete pMainDlgAppearance;
        pMainDlgAppearance = nullptr;
    }
}
