/*
 * Lets the user enter the type, name and value of a custom property. The constructor fills the
 * controls from the property, and a change of type adjusts how long the value may be. Nothing is
 * handed to the property before OnOk, which first asks the owner whether a changed name is taken
 * and then lets the property check all three entries. The dialog closes with 5100 only if both
 * agree; otherwise it stays open with the entries kept.
 */
#include "editor/CNewPropertyDlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "editor/CMainPropertyDlg.h"
#include "model/CMarkupProperties.h"
#include "service/CService.h"

namespace {
wxString Text(int id)
{
    return Service.GetwxStringByID(id);
}

// The order matters: the constructor's type number is an index into this list. The grid labels its
// custom subcategories with the same four texts.
constexpr int kTypeIds[4] = {1060, 1059, 1061, 1062};
// Limits each name, and also the value when the type is text 1059.
constexpr unsigned long kNameLimit = 125;
constexpr unsigned long kValueLimit = 4096;
}  // namespace

wxBEGIN_EVENT_TABLE(CNewPropertyDlg, wxDialog)
    EVT_CHOICE(1021, CNewPropertyDlg::OnUpdateType)
    EVT_BUTTON(5100, CNewPropertyDlg::OnOk)
wxEND_EVENT_TABLE()

CNewPropertyDlg::CNewPropertyDlg(CMainPropertyDlg* owner, CMarkupProperties* property)
    : CValueDialog(owner, Text(1350), wxDEFAULT_DIALOG_STYLE, "CNewPropertyDlg"), pOwner(owner),
      pProperty(property)
{
    int type = 0;
    unsigned long limit = kValueLimit;
    if (property->TagHasMode(0x1000)) {
        type = 1;
        limit = kNameLimit;
    } else if (property->TagHasMode(0x2000 | 0x4000)) {
        type = 3;
    } else if (property->TagHasMode(0x2000)) {
        type = 2;
    }
    auto* fields = new wxBoxSizer(wxVERTICAL);
    fields->Add(new wxStaticText(this, 1020, Text(1351)), 0, wxEXPAND | wxALL, 5);
    pType = new wxChoice(this, 1021, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator, "type");
    for (int id : kTypeIds)
        pType->Append(Text(id));
    pType->SetSelection(type);
    fields->Add(pType, 1, wxEXPAND | wxALL, 5);
    fields->AddSpacer(5);
    fields->Add(new wxStaticText(this, 1022, Text(1352)), 0, wxEXPAND | wxALL, 5);
    pName = new wxTextCtrl(this, 1023, wxEmptyString, wxDefaultPosition, wxSize(300, 24), 0, wxDefaultValidator,
                           "name");
    fields->Add(pName, 1, wxEXPAND | wxALL, 5);
    fields->AddSpacer(5);
    fields->Add(new wxStaticText(this, 1024, Text(1353)), 0, wxEXPAND | wxALL, 5);
    pValue = new wxTextCtrl(this, 1025, wxEmptyString, wxDefaultPosition, wxSize(300, 24), 0, wxDefaultValidator,
                            "value");
    fields->Add(pValue, 1, wxEXPAND | wxALL, 5);
    // A property that already has a name keeps its type; only a new one lets the user choose.
    if (!property->wxTagName().empty())
        pType->Enable(false);
    pName->SetMaxLength(kNameLimit);
    pName->ChangeValue(property->wxTagName());
    pValue->SetMaxLength(limit);
    pValue->ChangeValue(property->wxTagValue());

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, 5100, Text(1349), wxDefaultPosition, wxSize(100, 24)), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->AddSpacer(5);
    buttons->Add(new wxButton(this, 5101, Text(1348), wxDefaultPosition, wxSize(100, 24)), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* main = new wxBoxSizer(wxVERTICAL);
    main->Add(fields, 1, wxEXPAND);
    main->AddSpacer(10);
    main->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    SetSizerAndFit(main);
    // wxDialog itself closes on the escape id, so button 5101 needs no entry in the event table.
    SetEscapeId(5101);
}

void CNewPropertyDlg::OnUpdateType(wxCommandEvent&)
{
    // The text already in the field stays whole: the toolkit would cut it
    // to a lower limit.
    const unsigned long limit = pType->GetStringSelection() == Text(1059) ? kNameLimit : kValueLimit;
    pValue->SetMaxLength(std::max<unsigned long>(limit, pValue->GetValue().length()));
}

void CNewPropertyDlg::OnOk(wxCommandEvent&)
{
    const wxString type = pType->GetStringSelection();
    const wxString name = pName->GetValue();
    const wxString value = pValue->GetValue();
    // An unchanged name is let through, since the property's own name would otherwise count as
    // taken whenever only the value is edited.
    if (name != pProperty->wxTagName() && pOwner->IswxKeyNameExists(name)) {
        Service.AlertNoteASText(Service.GetStringByID(1108));
        return;
    }
    // On false the dialog stays open, so the user can correct the entries.
    if (pProperty->ValidateNewCustomProperty(type, name, value))
        EndModal(5100);
}
