// Notification handlers and their registration. The handlers keep the state
// flags; the Block model's share of each handler joins with the model.
#include "Notifications.h"

#include <iterator>

#include "PluginObjects.h"

namespace {
// Registration passes the address of atMarkupToolExtension as client data, and the host hands it
// back on each call. The atoms are compared rather than the pointers, and null client data counts
// as foreign.
bool IsOurs(void* clientData)
{
    return clientData != nullptr && *static_cast<ASAtom*>(clientData) == atMarkupToolExtension;
}

// The selector and handler are fixed in the table below. The callback and the flag are filled at
// run time, because unregistering needs the very callback object that was registered.
struct Registration {
    NSelector nsel;
    void* proc;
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
// This compares lengths only. A new table entry needs its index added above, but a repeated index
// in place of a missing one would still compile and leave one handler registered.
static_assert(std::size(kUnregisterOrder) == std::size(registrations));
}  // namespace

// Expects no entry to be registered yet, since each stored callback is overwritten. After that,
// UnregisterNotifications is the one that releases them.
void RegisterNotifications()
{
    for (Registration& r : registrations) {
        r.callback = ASCallbackCreateNotification(r.nsel, r.proc);
        AVAppRegisterNotification(r.nsel, gExtensionID, r.callback, &atMarkupToolExtension);
        r.registered = true;
    }
}

void UnregisterNotifications()
{
    for (int index : kUnregisterOrder) {
        Registration& r = registrations[index];
        // Skipping entries that are not registered makes a second call, or a call before
        // registration, do nothing.
        if (!r.registered)
            continue;
        r.registered = false;
        // The host must let go of the callback before it is destroyed, and it has to be given the
        // same selector, owner, callback and client data as at registration.
        AVAppUnregisterNotification(r.nsel, gExtensionID, r.callback, &atMarkupToolExtension);
        ASCallbackDestroy(r.callback);
        r.callback = nullptr;
    }
}

// ---- Handlers --------------------------------------------------------------------

void Markup_NotifAVPageViewDidChange(AVPageView pageView, AVFlagBits16 how, void* clientData)
{
    if (!IsOurs(clientData) || bPageChangeNotificationInProgress)
        return;
    // Set for the length of the handler, so that a page change raised from within it returns at
    // once. Every path past this point must reach the reset below.
    bPageChangeNotificationInProgress = 1;
    if (AVPageViewGetPageNum(pageView) >= 0) {
        // Only a changed page number asks for an update. Calls without this bit leave both flags
        // as they were.
        if (how & PAGEVIEW_UPDATE_PAGENUM) {
            bUpdateView = 1;
            bSaveAsInProgress = 0;
        }
    }
    bPageChangeNotificationInProgress = 0;
}

void Markup_NotifAVPageViewWillDraw(AVPageView, void* clientData)
{
    if (!IsOurs(clientData))
        return;
    // Until the matching DidDraw, front document changes and saves do not request an update.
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
    // FrontPageSelectionState returns an empty state, even without a page count, while this flag
    // is zero.
    bSupportedBlockSpecVersion = 1;
}

void Markup_NotifAVDocWillClose(AVDoc, void* clientData)
{
    if (!IsOurs(clientData))
        return;
    bUpdateView = 1;
}

void Markup_NotifAVAppFrontDocDidChange(AVDoc doc, void* clientData)
{
    if (!IsOurs(clientData))
        return;
    // With no document in front, an active dialog is marked as temporarily hidden and then hidden.
    // The update flags stay untouched, as there is no page to read.
    if (doc == nullptr) {
        if (pMainDlgAppearance != nullptr && pMainDlgAppearance->IsMainDlgActive()) {
            pMainDlgAppearance->SetMainDialogTemporaryHidden(1);
            pMainDlgAppearance->ShowMainDialog(0);
        }
        return;
    }
    // A front change that arrives during content synchronisation or a redraw is ignored and not
    // made up for later.
    if (bSynchronizeGetContent || bRedrawViewInProgress)
        return;
    bUpdateView = 1;
    bSaveAsInProgress = 0;
}

void Markup_NotifPDDocWillReplacePages(PDDoc doc, PDPageNumber, PDPageNumber, PDDoc, PDPageNumber,
                                       PDPageNumber, void* clientData)
{
    if (!IsOurs(clientData) || doc == nullptr || AVAppGetActiveDoc() == nullptr)
        return;
    // The dialog is hidden before the pages go. The DidReplacePages handler only requests an
    // update and does not show it again.
    if (pMainDlgAppearance != nullptr)
        pMainDlgAppearance->ShowMainDialog(0);
}

void Markup_NotifPDDocDidReplacePages(PDDoc doc, PDPageNumber, PDPageNumber, PDDoc, PDPageNumber,
                                      PDPageNumber, ASErrorCode, void* clientData)
{
    if (!IsOurs(clientData) || doc == nullptr || AVAppGetActiveDoc() == nullptr)
        return;
    bUpdateView = 1;
}

void Markup_NotifPDDocDidChangePages(PDDoc doc, ASInt32, PDPageNumber, PDPageNumber, ASErrorCode,
                                     void* clientData)
{
    // Unlike the two replace handlers, this one does not require an active document.
    if (!IsOurs(clientData) || doc == nullptr)
        return;
    if (pMainDlgAppearance != nullptr)
        pMainDlgAppearance->ShowMainDialog(0);
    bUpdateView = 1;
}

void Markup_NotifPDDocWillSaveEx(PDDoc doc, PDDocSaveParams, void* clientData)
{
    if (!IsOurs(clientData))
        return;
    // The flag must be tested before it is set below. If WillSave then follows for the same save,
    // it finds the flag set and returns, so one save requests one update.
    if (!bSynchronizeGetContent && !bRedrawViewInProgress && !bSaveAsInProgress) {
        // A document without an AVDoc is not open in a window, so there is no view to update.
        if (AVDocFromPDDoc(doc) != nullptr)
            bUpdateView = 1;
    }
    // Set even when the update was skipped, and kept until DidSave, a page number change or a
    // front document change clears it.
    bSaveAsInProgress = 1;
}

void Markup_NotifPDDocWillSave(PDDoc doc, void* clientData)
{
    if (!IsOurs(clientData))
        return;
    if (bSynchronizeGetContent || bRedrawViewInProgress || bSaveAsInProgress)
        return;
    if (AVDocFromPDDoc(doc) != nullptr)
        bUpdateView = 1;
}

void Markup_NotifPDDocDidSave(PDDoc, ASErrorCode, void* clientData)
{
    if (!IsOurs(clientData)) {
        // The flag is cleared for foreign client data too, and whatever the error code, so a
        // failed save does not keep it set. Only the preview status is reserved for our own calls.
        bSaveAsInProgress = 0;
        return;
    }
    bSaveAsInProgress = 0;
    DefPreview.ChangeStatus(0);
}

void Markup_NotifAVAppWillQuit(void* clientData)
{
    if (!IsOurs(clientData))
        return;
    // The controller goes with its dialog; forgetting it without deleting it
    // would lose it, since unload only deletes what is still set.
    if (pMainDlgAppearance != nullptr) {
        // The dialog is stopped while its controller still exists. Clearing the pointer afterwards
        // makes the null tests in the other handlers skip it.
        pMainDlgAppearance->StopMainDialog();
        delete pMainDlgAppearance;
        pMainDlgAppearance = nullptr;
    }
}
