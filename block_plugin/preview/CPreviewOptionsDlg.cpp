/*
 * Lets the user edit the option texts on one page per list. Each page works on its own copy of a
 * list, and the dialog holds a snapshot of the collection taken when it is created. OK moves the
 * field texts into the collection, and Reset brings the snapshot back into both the collection and
 * the pages. Pages and lists are matched by index alone, so the collection must keep its order and
 * size while the dialog is open.
 */
#include "preview/CPreviewOptionsDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treebook.h>

#include "preview/CPreviewConfigurationDlg.h"
#include "preview/CPreviewOptionsCollection.h"
#include "service/CService.h"

namespace {
wxString Text(int id) { return Service.GetwxStringByID(id); }
}  // namespace

// ---- A page -------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(CPreviewOptionsDlgPage, wxPanel)
    EVT_BUTTON(1381, CPreviewOptionsDlgPage::OnSetDefault)
    EVT_BUTTON(1382, CPreviewOptionsDlgPage::OnRestoreDefault)
wxEND_EVENT_TABLE()

CPreviewOptionsDlgPage::CPreviewOptionsDlgPage(CPreviewOptionsDlg* dlg, wxTreebook* treebook,
                                               const CPreviewOptionsList* given)
    : wxPanel(treebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      book(treebook),
      dialog(dlg),
      list(new CPreviewOptionsList(given))
{
    // The page adds itself to the book unselected; the dialog selects the first page once all are
    // in.
    book->AddPage(this, wxString::FromUTF8(list->FunctionName()) + "        ", false);
    mainSizer = new wxBoxSizer(wxVERTICAL);
    buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    optionText = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE, wxDefaultValidator, "text");
    SetText(list->OptionList(false));
    mainSizer->Add(optionText, 1, wxEXPAND | wxALL, 5);
    description = new wxStaticText(this, 1384, wxString::FromUTF8(list->FunctionDescription()),
                                   wxDefaultPosition, wxDefaultSize, 0, "staticText");
    // Window ids and string numbers overlap but are shifted: button 1381 shows string 1382, and
    // button 1382 shows string 1383. The event table goes by the window id.
    setDefault = new wxButton(this, 1381, Text(1382), wxDefaultPosition, wxSize(170, 22), 0,
                              wxDefaultValidator, "button");
    restoreDefault = new wxButton(this, 1382, Text(1383), wxDefaultPosition, wxSize(170, 22), 0,
                                  wxDefaultValidator, "button");
    buttonSizer->Add(description, 0, 0, 0);
    buttonSizer->AddSpacer(10);
    buttonSizer->AddStretchSpacer(1);
    // The stretching spacer before them keeps both buttons at the right.
    buttonSizer->Add(setDefault, 0, 0, 0);
    buttonSizer->AddSpacer(5);
    buttonSizer->Add(restoreDefault, 0, wxEXPAND, 0);
    mainSizer->Add(buttonSizer, 0, wxEXPAND | wxALL, 5);
    // The window takes over the sizer, and with it the nested one, so neither is deleted in this
    // class.
    SetSizer(mainSizer);
    mainSizer->Fit(this);
}

CPreviewOptionsDlgPage::~CPreviewOptionsDlgPage() { delete list; }

// With bFromField the edited text is first stored in the page's list; without it the list may lag
// behind the field.
CPreviewOptionsList* CPreviewOptionsDlgPage::GetOptionList(bool bFromField)
{
    if (bFromField)
        list->OptionList(optionText->GetValue().utf8_string());
    return list;
}

// Fills only the field; the list keeps its own text, so callers update the two separately.
void CPreviewOptionsDlgPage::SetText(const std::string& text) { optionText->SetValue(wxString::FromUTF8(text)); }

// The old copy is deleted before given is read, so given must not be the page's own list as
// returned by GetOptionList. The restored text also becomes the page's default.
void CPreviewOptionsDlgPage::ResetOptionList(const CPreviewOptionsList* given)
{
    delete list;
    list = new CPreviewOptionsList(given);
    list->SetDefault();
    SetText(list->OptionList(false));
}

// The default is kept in the page's copy. OnOk hands over only the option text, so this default
// ends with the dialog.
void CPreviewOptionsDlgPage::OnSetDefault(wxCommandEvent&)
{
    list->OptionList(optionText->GetValue().utf8_string());
    list->SetDefault();
}

// Edits in the field that were not stored as the default are lost.
void CPreviewOptionsDlgPage::OnRestoreDefault(wxCommandEvent&)
{
    list->RestoreDefault();
    SetText(list->OptionList(false));
}

// ---- The dialog ---------------------------------------------------------------

wxBEGIN_EVENT_TABLE(CPreviewOptionsDlg, CValueDialog)
    EVT_BUTTON(1383, CPreviewOptionsDlg::OnReset)
    EVT_BUTTON(wxID_OK, CPreviewOptionsDlg::OnOk)
wxEND_EVENT_TABLE()

CPreviewOptionsDlg::CPreviewOptionsDlg(CPreviewConfigurationDlg* parentDlg, CPreviewOptionsCollection* collection)
    : CValueDialog(parentDlg, Text(1381), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog"),
      parent(parentDlg),
      options(collection),
      savedOptions(new CPreviewOptionsCollection(collection))
{
    mainSizer = new wxBoxSizer(wxVERTICAL);
    buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    book = new wxTreebook(this, 1380, wxDefaultPosition, wxSize(900, 300), wxBK_LEFT, wxEmptyString);
    // Page i belongs to list i; OnOk and OnReset rely on this.
    for (int i = 0; i < options->GetSize(); ++i)
        pages.push_back(new CPreviewOptionsDlgPage(this, book, options->GetNthOptionList(i)));
    // Without lists the book has no page that could be selected.
    if (book->GetPageCount() > 0)
        book->SetSelection(0);
    mainSizer->Add(book, 1, wxEXPAND | wxALL, 5);
    ok = new wxButton(this, wxID_OK, Text(1349), wxDefaultPosition, wxSize(100, 24), 0, wxDefaultValidator, "button");
    cancel = new wxButton(this, wxID_CANCEL, Text(1348), wxDefaultPosition, wxSize(100, 24), 0, wxDefaultValidator,
                          "button");
    reset = new wxButton(this, 1383, Text(1384), wxDefaultPosition, wxSize(100, 24), 0, wxDefaultValidator, "button");
    buttonSizer->Add(ok, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    buttonSizer->AddSpacer(5);
    buttonSizer->Add(cancel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    buttonSizer->AddSpacer(5);
    buttonSizer->Add(reset, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    mainSizer->AddSpacer(10);
    mainSizer->Add(buttonSizer, 0, wxALL | wxALIGN_CENTER, 5);
    SetSizer(mainSizer);
    mainSizer->Fit(this);
    // Escape acts like the Cancel button, which has no entry in the event table and is left to the
    // base class.
    SetEscapeId(wxID_CANCEL);
    Refresh();
}

// The pages are windows of the book and go with it.
CPreviewOptionsDlg::~CPreviewOptionsDlg() { delete savedOptions; }

void CPreviewOptionsDlg::OnOk(wxCommandEvent&)
{
    for (size_t i = 0; i < pages.size(); ++i) {
        CPreviewOptionsList* edited = pages[i]->GetOptionList(true);
        // Reads without the forced options, so that they do not end up in the editable text. Only
        // the collection in memory changes; no file is written here.
        if (CPreviewOptionsList* target = options->GetNthOptionList(static_cast<int>(i)))
            target->OptionList(edited->OptionList(false));
    }
    EndModal(wxID_OK);
}

void CPreviewOptionsDlg::OnReset(wxCommandEvent&)
{
    // Replaces each list object in the collection, so the pointers have to be fetched again below.
    // The snapshot stays unchanged and the dialog open, so Reset can be used repeatedly.
    options->CopyCollection(savedOptions);
    for (size_t i = 0; i < pages.size(); ++i)
        if (const CPreviewOptionsList* l = options->GetNthOptionList(static_cast<int>(i)))
            pages[i]->ResetOptionList(l);
}
