// The Duplicate dialog: its controls, the page-field filter and the checks
// of OK.
#include "propagation/CInternalPropagateDlg.h"

#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "model/CMarkupDocCollection.h"
#include "propagation/CBlocksPropagateData.h"
#include "propagation/propagate_dialog_util.h"

// Gathers which Blocks to copy and onto which pages of the same document, and leaves the answer in
// the shared CBlocksPropagateData. Initialize sets the controls from the mode and the current
// selection, and the radio and text handlers keep the page fields in order while the user edits.
// OnOk turns the controls into mode flags and a page range, and ends the dialog only if that range
// is valid. No file is involved, so the range is the only input that can be refused.
wxBEGIN_EVENT_TABLE(CInternalPropagateDlg, CValueDialog)
    EVT_RADIOBUTTON(XRCID("IDC_RADIO_ALL_PAGES"), CInternalPropagateDlg::OnRadioDuplicate)
    EVT_RADIOBUTTON(XRCID("IDC_RADIO_FROM_PAGE"), CInternalPropagateDlg::OnRadioDuplicate)
    EVT_TEXT(XRCID("IDC_EDIT_FROM_PAGE"), CInternalPropagateDlg::OnPageText)
    EVT_TEXT(XRCID("IDC_EDIT_TO_PAGE"), CInternalPropagateDlg::OnPageText)
    EVT_BUTTON(wxID_OK, CInternalPropagateDlg::OnOk)
wxEND_EVENT_TABLE()

CInternalPropagateDlg::CInternalPropagateDlg(CBlocksPropagateData* data)
    : toPageText(wxString::Format("%i", data->NumberOfPages())), propagateData(data)
{
}

void CInternalPropagateDlg::Initialize()
{
    // Without a collection map, or with a document not found in it, the dialog behaves as if
    // nothing were selected.
    CMarkupDocCollection* collection =
        pMrkupCollectionMap != nullptr ? pMrkupCollectionMap->FindDocument(propagateData->avSourceDoc())
                                       : nullptr;
    const bool hasSelection = collection != nullptr && collection->HasSelectedBlocks();
    auto* selected = XRCCTRL(*this, "IDC_RADIO_SELECTED_BLOCKS", wxRadioButton);
    // Both conditions are needed: a selection in a document whose mode does not ask for it leaves
    // the button off and disabled.
    const bool selectedOn = hasSelection && propagateData->HasMode(ImportSelectedBlocks);
    selected->SetValue(selectedOn);
    selected->Enable(selectedOn);
    XRCCTRL(*this, "IDC_RADIO_ALL_BLOCKS", wxRadioButton)
        ->SetValue(propagateData->HasMode(ImportAllBlocks) || !hasSelection);
    XRCCTRL(*this, "IDC_RADIO_ALL_PAGES", wxRadioButton)->SetValue(true);
    XRCCTRL(*this, "IDC_EDIT_FROM_PAGE", wxTextCtrl)->SetValue(fromPageText);
    XRCCTRL(*this, "IDC_EDIT_TO_PAGE", wxTextCtrl)->SetValue(toPageText);
    XRCCTRL(*this, "IDC_STATIC_OF_PAGES", wxStaticText)->SetLabel(toPageText);
    // All pages is the starting choice, so the range fields stay disabled until OnRadioDuplicate
    // sees the other button.
    EnableFromPagesGroup(false);
}

void CInternalPropagateDlg::EnableFromPagesGroup(bool enable)
{
    for (const char* name : {"IDC_EDIT_FROM_PAGE", "IDC_STATIC_TO_PAGE", "IDC_EDIT_TO_PAGE",
                             "IDC_STATIC_OF", "IDC_STATIC_OF_PAGES"})
        if (wxWindow* w = FindWindow(XRCID(name)))
            w->Enable(enable);
}

void CInternalPropagateDlg::OnRadioDuplicate(wxCommandEvent& event)
{
    EnableFromPagesGroup(event.GetId() == XRCID("IDC_RADIO_FROM_PAGE"));
}

void CInternalPropagateDlg::OnPageText(wxCommandEvent& event)
{
    const bool from = event.GetId() == XRCID("IDC_EDIT_FROM_PAGE");
    // The filter gets the stored text of the field that changed, so the two fields do not mix
    // their contents.
    FilterPageText(bInPageText, dynamic_cast<wxTextCtrl*>(event.GetEventObject()),
                   from ? fromPageText : toPageText, event.GetString());
}

void CInternalPropagateDlg::OnOk(wxCommandEvent&)
{
    // Sets the base mode before the options are added to it.
    propagateData->SetMode(ImportCreateBlocks);
    if (XRCCTRL(*this, "IDC_RADIO_SELECTED_BLOCKS", wxRadioButton)->GetValue())
        propagateData->AddMode(ImportSelectedBlocks);
    if (XRCCTRL(*this, "IDC_RADIO_ALL_BLOCKS", wxRadioButton)->GetValue())
        propagateData->AddMode(ImportAllBlocks);
    if (XRCCTRL(*this, "IDC_RADIO_ALL_PAGES", wxRadioButton)->GetValue()) {
        propagateData->FromPage(0);
        propagateData->ToPage(propagateData->NumberOfPages());
    }
    if (XRCCTRL(*this, "IDC_RADIO_FROM_PAGE", wxRadioButton)->GetValue()) {
        long first = 0, last = 0;
        // A refused range leaves the dialog open and the page range in the data unchanged.
        if (!ReadPageRange(XRCCTRL(*this, "IDC_EDIT_FROM_PAGE", wxTextCtrl)->GetValue(),
                           XRCCTRL(*this, "IDC_EDIT_TO_PAGE", wxTextCtrl)->GetValue(),
                           propagateData->NumberOfPages(), first, last)) {
            AlertString(1050);
            return;
        }
        // Typed pages count from 1, the stored start from 0. In a 6-page document, 4 to 6 is
        // stored as 3 and 6, with the end one past index 5.
        propagateData->FromPage(static_cast<int>(first - 1));
        propagateData->ToPage(static_cast<int>(last));
    }
    // Reached only with a valid range; 5100 is also the code the Export and Import dialogs end
    // with when accepted.
    EndModal(5100);
}
