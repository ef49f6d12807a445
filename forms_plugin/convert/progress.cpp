// The progress display of a batch run.
#include "convert/progress.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/progdlg.h>

#include "service/CAcroFormService.h"
#include "shell/mirrowen_globals.h"

CProgressBar::~CProgressBar()
{
    EndOperation();
}

void CProgressBar::BeginOperation()
{
    active_ = true;
    duration_ = 100;
    if (wxTheApp == nullptr || mainFrame == nullptr)
        return;
    dialog_ = new wxProgressDialog(wxString::FromUTF8(Service.GetStringByID(1049)), " ", 100,
                                   mainFrame, wxPD_CAN_ABORT | wxPD_APP_MODAL);
}

void CProgressBar::EndOperation()
{
    if (!active_)
        return;
    delete dialog_;
    dialog_ = nullptr;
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
    message_ = FormatLocal(Service.GetStringByID(1033), currentPage_, pageCount_, field, count);
    Update();
}

void CProgressBar::Update()
{
    if (dialog_ == nullptr)
        return;
    // The toolkit's dialog waits for the user once it reaches its maximum.
    int percent = Percent();
    if (percent > 99)
        percent = 99;
    if (percent < 0)
        percent = 0;
    if (!dialog_->Update(percent, wxString::FromUTF8(message_.c_str())))
        CancelProgress();
}
