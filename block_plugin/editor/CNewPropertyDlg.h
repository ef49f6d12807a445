// The dialog of a custom property: its type, name and value.
#pragma once

#include "service/CValueDialog.h"

class wxChoice;
class wxTextCtrl;
class CMainPropertyDlg;
class CMarkupProperties;

class CNewPropertyDlg : public CValueDialog {
public:
    CNewPropertyDlg(CMainPropertyDlg* owner, CMarkupProperties* property);

    void Initialize() {}
    void OnUpdateType(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

private:
    // The dialog is the parent window of these controls and destroys them with itself.
    wxChoice* pType = nullptr;
    wxTextCtrl* pName = nullptr;
    wxTextCtrl* pValue = nullptr;
    // Both pointers are borrowed: this class deletes neither, and OnOk uses both, so they must
    // outlive the dialog.
    CMainPropertyDlg* pOwner;
    CMarkupProperties* pProperty;

    wxDECLARE_EVENT_TABLE();
};
