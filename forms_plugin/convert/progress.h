// The progress display of a batch run: a bar, one line of text and a
// cancel button.
#pragma once

#include <string>

class wxProgressDialog;

class CProgressBar {
public:
    CProgressBar() = default;
    ~CProgressBar();
    CProgressBar(const CProgressBar&) = delete;
    CProgressBar& operator=(const CProgressBar&) = delete;

    // Shows the dialog. A script's answer for it ("CProgressBar", Cancel)
    // presses its Cancel button as soon as it is shown.
    void BeginOperation();
    void EndOperation();
    void CancelProgress() { EndOperation(); }
    bool IsActive() const { return active_; }
    void Duration(int steps) { duration_ = steps; }
    void CurrValue(int step);
    void SetPageInfo(int page, int count);
    void SetPageInfo(const std::string& text);
    void SetFileInfo(const std::string& text);
    void SetFieldsInfo(int field, int count);

    // The percentage shown for the current step.
    int Percent() const { return duration_ > 0 ? current_ * 100 / duration_ : 0; }
    const std::string& Message() const { return message_; }

private:
    void Update();

    int duration_ = 0;
    int current_ = 0;
    int pageCount_ = 0;
    int currentPage_ = 0;
    bool active_ = false;
    bool cancelled_ = false;
    int reported_ = -1;  // the percentage last reported to the host
    std::string message_;
    wxProgressDialog* dialog_ = nullptr;
};
