// The "Advanced QFS options" dialog: one page per option list in a tree
// book, built in code. A script answers it as a user would: OK through
// its own handler.
#pragma once

#include <vector>

#include <wx/event.h>
#include <wx/panel.h>

#include "service/CValueDialog.h"

class wxBoxSizer;
class wxButton;
class wxStaticText;
class wxTextCtrl;
class wxTreebook;
class CPreviewConfigurationDlg;
class CPreviewOptionsCollection;
class CPreviewOptionsList;
class CPreviewOptionsDlg;

class CPreviewOptionsDlgPage : public wxPanel {
public:
    CPreviewOptionsDlgPage(CPreviewOptionsDlg* dialog, wxTreebook* book, const CPreviewOptionsList* list);
    ~CPreviewOptionsDlgPage() override;

    // The returned list belongs to the page and is replaced by ResetOptionList, so the pointer
    // must not be used after that.
    CPreviewOptionsList* GetOptionList(bool bFromField);
    void SetText(const std::string& text);
    void ResetOptionList(const CPreviewOptionsList* list);
    void OnSetDefault(wxCommandEvent& event);
    void OnRestoreDefault(wxCommandEvent& event);

private:
    wxBoxSizer* mainSizer;
    wxBoxSizer* buttonSizer;
    wxStaticText* description;
    wxTextCtrl* optionText;
    wxButton* setDefault;
    wxButton* restoreDefault;
    wxTreebook* book;
    CPreviewOptionsDlg* dialog;
    // Owned copy of the list given to the constructor. Edits stay here until the dialog's OnOk
    // copies the text out.
    CPreviewOptionsList* list;

    wxDECLARE_EVENT_TABLE();
};

class CPreviewOptionsDlg : public CValueDialog {
public:
    CPreviewOptionsDlg(CPreviewConfigurationDlg* parent, CPreviewOptionsCollection* options);
    ~CPreviewOptionsDlg() override;

    void OnOk(wxCommandEvent& event);
    void OnReset(wxCommandEvent& event);
    // Gives null for an index past the last page.
    CPreviewOptionsDlgPage* Page(size_t i) const { return i < pages.size() ? pages[i] : nullptr; }
    wxTreebook* Book() const { return book; }

private:
    wxBoxSizer* mainSizer;
    wxBoxSizer* buttonSizer;
    wxTreebook* book;
    wxButton* ok;
    wxButton* cancel;
    wxButton* reset;
    CPreviewConfigurationDlg* parent;
    // Borrowed from the caller and changed in place, so it must outlive the use of the dialog.
    CPreviewOptionsCollection* options;
    // Owned copy, made in the constructor and deleted in the destructor; OnReset only reads it.
    CPreviewOptionsCollection* savedOptions;
    // Borrowed pointers, as the pages are child windows of the book. A page has the same index as
    // its list in options.
    std::vector<CPreviewOptionsDlgPage*> pages;

    wxDECLARE_EVENT_TABLE();
};
