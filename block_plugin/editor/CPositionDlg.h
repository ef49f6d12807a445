// The value dialog of "position": two sliders with number fields from 0 to
// 100, or "auto".
#pragma once

#include "service/CValueDialog.h"

class wxCheckBox;
class wxSlider;
class wxStaticText;
class wxTextCtrl;
class CMainPropertyDlg;
class CMarkupProperties;

// wxCustomPropertyDialog::PressButton runs this dialog for the "position" row and accepts the
// outcome only when it ends with 5100 and the property holds a new value that is not empty.
class CPositionDlg : public CValueDialog {
public:
    CPositionDlg(CMainPropertyDlg* parent, CMarkupProperties* property);

    static bool IsValueValid(const wxString& text, long& value);
    void SetAutoState(bool on);

    void OnHorzSlider(wxCommandEvent& event);
    void OnVertSlider(wxCommandEvent& event);
    void OnHorzText(wxCommandEvent& event);
    void OnVertText(wxCommandEvent& event);
    void OnAutoCheck(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

private:
    // The remembered number comes in by reference, so one routine can serve either pair of field
    // and slider and update the member that belongs to it.
    void FieldEdited(wxTextCtrl* field, wxSlider* slider, int& remembered);

    wxStaticText* pEndLabels[6] = {};
    wxSlider* pVertSlider = nullptr;
    wxSlider* pHorzSlider = nullptr;
    wxTextCtrl* pVertField = nullptr;
    wxTextCtrl* pHorzField = nullptr;
    wxCheckBox* pAuto = nullptr;
    int horzValue = 0;
    int vertValue = 0;
    bool bBusy = false;
    // Unlike the controls above, these two have no default, so the constructor has to set them.
    CMainPropertyDlg* pParent;
    CMarkupProperties* pProperty;

    wxDECLARE_EVENT_TABLE();
};
