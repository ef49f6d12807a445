// The property dialog's controller: modal runs for a Block being created,
// non-blocking openings for a selection, hiding, emptying, and the question
// about pending edits.
#include "editor/CTabDialogAppearance.h"

#include <memory>
#include <string>

#include "editor/CMainPropertyDlg.h"
#include "model/CMarkupSelectionGroup.h"
#include "service/CService.h"
#include "service/toolkit_host.h"

void (*pSwitchEditMenu)(ASInt16 on) = nullptr;

namespace {
void SwitchEditMenu(ASInt16 on)
{
    if (pSwitchEditMenu != nullptr)
        pSwitchEditMenu(on);
}

constexpr int kDialogOK = 5100;

// Makes a new ASText that the caller must destroy; ContinueIfChanged does so once its alert has
// returned. The length is passed along, so the text needs no terminator.
ASText TextOf(int id)
{
    const std::string text = Service.GetStringByID(id);
    return ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(text.data()), kUTF8,
                                  static_cast<ASTArraySize>(text.size()));
}
}  // namespace

CDialogAppearance::CDialogAppearance() : position(wxDefaultPosition), size(wxDefaultSize) {}

CDialogAppearance::~CDialogAppearance() = default;

CTabDialogAppearance::CTabDialogAppearance() = default;

CTabDialogAppearance::~CTabDialogAppearance()
{
    // Nothing leaves a destructor: the closing notification may fail.
    DURING
        StopMainDialog();
    HANDLER
    END_HANDLER
}

wxDialog* CTabDialogAppearance::GetwxDialog() const
{
    return pDialog;
}

// Reuses the dialog when there is one and creates it otherwise. The result is 0 on each path, so
// it tells the caller nothing about whether the dialog was filled or left alone.
int CTabDialogAppearance::InvokeMainDialogModelles(CMarkupSelectionGroup* selection)
{
    avDoc = AVAppGetActiveDoc();
    if (pDialog != nullptr) {
        // ContinueIfChanged sets this flag when the user chose to stay with the pending edits. The
        // opening that follows must then not refill the dialog; the flag is used up here, so the
        // next opening fills it again.
        if (bKeepContentOnce) {
            bKeepContentOnce = 0;
            return 0;
        }
        pShownBlock = selection != nullptr ? selection->GetSelectedBlock() : nullptr;
        bMultipleSelection = selection != nullptr && selection->GetSize() > 1;
        pDialog->Enable(true);
        // Filled before it is shown: its first paint and its open event
        // are those of the Block it was opened for.
        if (pShownBlock != nullptr)
            pDialog->AssignGroup(selection, kModelessDialog);
        else
            EmptyMainDialog(true);
        ShowMainDialog(1);
        bKeepContentOnce = 0;
        pDialog->TakeScriptedAnswer();
        return 0;
    }
    pShownBlock = selection != nullptr ? selection->GetSelectedBlock() : nullptr;
    bMultipleSelection = selection != nullptr && selection->GetSize() > 1;
    pDialog = new CMainPropertyDlg(mainFrame, Position(), Size(), selection, kModelessDialog);
    Service.SetDialogIcon(pDialog);
    pDialog->CentreOnScreen(wxBOTH);
    pDialog->AssignGroup(selection, kModelessDialog);
    if (ShowMainDialog(1) == 0)
        pDialog->TakeScriptedAnswer();
    return 0;
}

int CTabDialogAppearance::InvokeMainDialogModal(CMarkupSelectionGroup* selection)
{
    avDoc = AVAppGetActiveDoc();
    if (pDialog == nullptr) {
        pDialog = new CMainPropertyDlg(mainFrame, Position(), Size(), selection, kModalDialog);
        pDialog->CentreOnScreen(wxBOTH);
    } else {
        ShowMainDialog(0);
    }
    pDialog->Enable(true);
    pDialog->AssignGroup(selection, kModalDialog);
    const int result = Service.InvokeModalDialog(pDialog, false);
    // Any other result goes back unchanged, and no modeless dialog follows.
    if (result != kDialogOK)
        return result;
    // With "CloseOnApply" set, confirming ends the work; otherwise the same selection is opened
    // again without blocking, which takes the reuse path because pDialog exists by now.
    if (Service.GetConfigurationBool("CloseOnApply"))
        return kDialogOK;
    InvokeMainDialogModelles(selection);
    return kDialogOK;
}

int CTabDialogAppearance::ShowMainDialog(unsigned short bShow)
{
    if (pDialog == nullptr || !pDialog->IsCreated())
        return -1;
    if (!bShow) {
        // A null block never equals the shown one, so hiding counts as leaving the Block and may
        // raise the question. When the user stays, the dialog remains visible, and the result is 0
        // as after real hiding; -1 is kept for a dialog that is missing or not created.
        if (ContinueIfChanged(nullptr, 1) == 0)
            return 0;
        // Read before Show changes the state, so that the closing notification goes out only when
        // a visible dialog really disappears. The showing half below does the same for opening.
        const bool wasShown = pDialog->IsShown();
        pDialog->Show(false);
        if (wasShown)
            pDialog->NotifyClosed("hide");
        SwitchEditMenu(1);
        return 0;
    }
    const bool wasShown = pDialog->IsShown();
    pDialog->Show(true);
    if (!wasShown)
        pDialog->NotifyOpened();
    SwitchEditMenu(0);
    pDialog->SetFocus();
    pDialog->Raise();
    return 0;
}

void CTabDialogAppearance::EmptyMainDialog(bool flag)
{
    if (pDialog != nullptr && pDialog->IsCreated())
        pDialog->EmptyDialog(flag);
    // Without a shown Block, ContinueIfChanged returns 1 at once, so an emptied dialog never asks
    // about edits.
    pShownBlock = nullptr;
}

void CTabDialogAppearance::StopMainDialog()
{
    if (pDialog == nullptr)
        return;
    // Deleted at once, also when the notification fails: the toolkit may
    // not run its idle handling again before the plug-in goes away.
    std::unique_ptr<CMainPropertyDlg> dialog(pDialog);
    // Cleared before the notification: a call that comes back into the controller meanwhile finds
    // no dialog instead of one about to be deleted.
    pDialog = nullptr;
    pShownBlock = nullptr;
    if (dialog->IsShown())
        dialog->NotifyClosed("stop");
}

// More than a query: a visible dialog also gets the focus and is raised. Its callers in this
// class, ContinueIfChanged among them, have that effect too.
unsigned short CTabDialogAppearance::IsMainDlgActive()
{
    if (pDialog == nullptr || !pDialog->IsShown())
        return 0;
    pDialog->SetFocus();
    pDialog->Raise();
    return 1;
}

void CTabDialogAppearance::BringDocToFront()
{
    if (!IsMainDlgActive())
        SwitchEditMenu(1);
}

// Hides nothing itself; it only records the state. The flag becomes 1 only if the dialog is
// visible at the call, so asking for 1 while it is hidden stores 0. The result says whether it was
// visible.
int CTabDialogAppearance::SetMainDialogTemporaryHidden(unsigned short bHidden)
{
    const unsigned short shown = IsMainDlgActive();
    bTemporaryHidden = (bHidden && shown) ? 1 : 0;
    return shown;
}

unsigned int CTabDialogAppearance::ContinueIfChanged(CMarkupBlock* block, unsigned short bShowCancel,
                                                     unsigned short)
{
    // 1 means go on, 0 means stay. The order matters: IsMainDlgActive raises the dialog, so it is
    // asked only after the tests without side effects have left a reason to.
    if (!bAsk || pShownBlock == nullptr || block == pShownBlock || !IsMainDlgActive() ||
        pDialog == nullptr || !pDialog->HasUnsavedChanges())
        return 1;

    AVAlertParamsRec params{};
    params.size = sizeof(AVAlertParamsRec);
    params.parentDoc = nullptr;
    params.windowTitle = TextOf(1116);
    params.iconType = ALERT_CAUTION;
    params.message = TextOf(1256);
    params.beep = 0;
    params.button1.show = 1;
    params.button1.title = TextOf(1253);
    params.button2.show = 1;
    params.button2.title = TextOf(1254);
    if (bShowCancel) {
        params.button3.show = 1;
        params.button3.title = TextOf(1348);
    }
    params.checkbox.show = 1;
    params.checkbox.title = TextOf(1255);
    params.checkbox.value = 0;
    const ASInt32 answer = AVAlertWithParams(&params);
    for (ASText t : {params.windowTitle, params.message, params.button1.title, params.button2.title,
                     params.button3.title, params.checkbox.title})
        ASTextDestroy(t);

    // The ticked box counts with whichever button was pressed. Nothing in this class sets bAsk
    // back to 1, so later calls return 1 straight away, without reaching Validate.
    bAsk = params.checkbox.value ? 0 : 1;
    if (answer == 1) {
        pDialog->Validate();
        return 1;
    }
    pDialog->JumpOffGrid();
    if (answer == 2) {
        bKeepContentOnce = 0;
        return 1;
    }
    // Reached for an answer other than 1 or 2. With edits pending for one Block and another one
    // selected, the 0 tells the caller to stop, and the flag makes the next
    // InvokeMainDialogModelles return before it assigns the other Block.
    bKeepContentOnce = 1;
    return 0;
}
