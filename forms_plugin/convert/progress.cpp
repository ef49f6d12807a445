// The progress display of a batch run.
#include "convert/progress.h"

#include "kestro_host/Host.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/progdlg.h>

#include "service/CAcroFormService.h"
#include "service/mirrowen_globals.h"

// Drives one progress dialog from step counts and lines of text, and tells the host of its
// opening, percentage and closing under one script name. BeginOperation has to come before
// Duration, which it resets to 100. The calls that change the step or the text go through Update,
// which also notices a cancel and closes the dialog, so a caller sees the cancel as IsActive
// turning false. Without an application or main frame the operation is active but shows nothing.
CProgressBar::~CProgressBar()
{
    // Nothing leaves a destructor: the closing notification may fail.
    DURING
        EndOperation();
    HANDLER
    END_HANDLER
}

namespace {
constexpr const char* kScriptName = "CProgressBar";

std::string TitleOf(const wxProgressDialog* dialog)
{
    return dialog->GetTitle().ToStdString(wxConvUTF8);
}
}  // namespace

void CProgressBar::BeginOperation()
{
    active_ = true;
    cancelled_ = false;
    // No real percentage is -1, so the first update is reported even at 0 %.
    reported_ = -1;
    duration_ = 100;
    if (wxTheApp == nullptr || mainFrame == nullptr)
        return;
    // Hidden by itself at 100 %: without it the toolkit's dialog would wait
    // there for the user to close it.
    dialog_ = new wxProgressDialog(wxString::FromUTF8(Service.GetStringByID(1049)), " ", 100,
                                   mainFrame, wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE);
    KHDialogNotify(kScriptName, TitleOf(dialog_).c_str(), "open", nullptr);
    // A scripted Cancel is a click on the dialog's own button: the next
    // update notices it, as it would notice the user's.
    if (KHDialogScript script = KHDialogScriptTakeQueued(kScriptName)) {
        // The dialog has no settings to fill in, so each one is refused and only the button
        // counts.
        for (ASInt32 i = 0; i < KHDialogScriptGetNumSettings(script); ++i)
            KHDialogScriptRefuse(script, i);
        const std::string button = KHDialogScriptGetButton(script);
        KHDialogScriptRelease(script);
        if (button == "cancel")
            if (wxWindow* cancel = dialog_->FindWindow(wxID_CANCEL)) {
                wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
                click.SetEventObject(cancel);
                cancel->GetEventHandler()->ProcessEvent(click);
            }
    }
}

void CProgressBar::EndOperation()
{
    // After a cancel, the caller's own EndOperation and the destructor's find nothing left to do.
    if (!active_)
        return;
    if (dialog_ != nullptr) {
        // Read before the delete, since the close notification still needs it.
        const std::string title = TitleOf(dialog_);
        delete dialog_;
        dialog_ = nullptr;
        KHDialogNotify(kScriptName, title.c_str(), "close", cancelled_ ? "cancel" : nullptr);
    }
    active_ = false;
}

void CProgressBar::CurrValue(int step)
{
    current_ = step;
    Update();
}

void CProgressBar::SetPageInfo(int page, int count)
{
    currentPage_ = page;
    pageCount_ = count;
}

void CProgressBar::SetPageInfo(const std::string& text)
{
    message_ = text;
    Update();
}

void CProgressBar::SetFileInfo(const std::string& text)
{
    message_ = text;
    Update();
}

void CProgressBar::SetFieldsInfo(int field, int count)
{
    // Uses the page numbers last stored by SetPageInfo(page, count), which does not refresh the
    // display itself.
    message_ = FormatLocal(Service.GetStringByID(1033), currentPage_, pageCount_, field, count);
    Update();
}

void CProgressBar::Update()
{
    if (dialog_ == nullptr)
        return;
    int percent = Percent();
    // With a duration of 8, step 3 shows 37 and step 9 gives 112, cut to 100.
    if (percent > 100)
        percent = 100;
    if (percent < 0)
        percent = 0;
    if (percent != reported_) {
        reported_ = percent;
        KHDialogProgress(kScriptName, percent, message_.c_str());
    }
    if (!dialog_->Update(percent, wxString::FromUTF8(message_.c_str()))) {
        // Set before closing, so that EndOperation reports "cancel". The dialog is gone after the
        // next call.
        cancelled_ = true;
        CancelProgress();
    }
}
