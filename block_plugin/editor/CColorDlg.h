// The colour dialog: a page per colour space with its values, the system
// colour picker for RGB, spot colours from the colour books with a tint and
// an alternate colour (edited in a nested colour dialog).
#pragma once

#include <string>

#include "service/CValueDialog.h"

class wxButton;
class wxChoicebook;
class wxBookCtrlEvent;
class wxStaticText;
class wxTextCtrl;
class CColorSpaceProperty;
class CMainPropertyDlg;

class CColorSpecDlg : public CValueDialog {
public:
    CColorSpecDlg(CMainPropertyDlg* parent, CColorSpaceProperty* property, bool withSeparation);

    void Initialize();
    bool IsValuesListValid(const std::string& space, const std::string& values);
    bool IswxValuesListValid(const wxString& space, const wxString& values);
    void EnableAltColor(const std::string& spotName);
    // The RGB field's text for a colour taken from the picker: " r g b ".
    static wxString PickedColorText(unsigned char red, unsigned char green, unsigned char blue);
    // The colour space of the page shown.
    std::string ShownSpace() const;
    bool AlternateEnabled() const;

    void OnPageChanged(wxBookCtrlEvent& event);
    void OnValueText(wxCommandEvent& event);
    void OnRGBButton(wxCommandEvent& event);
    void OnSpotButton(wxCommandEvent& event);
    void OnAltButton(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

private:
    wxTextCtrl* FieldOf(const std::string& space) const;
    void ShowPage(const std::string& space);

    wxChoicebook* pBook = nullptr;
    wxTextCtrl* pGray = nullptr;
    wxTextCtrl* pRGB = nullptr;
    wxTextCtrl* pCMYK = nullptr;
    wxTextCtrl* pLab = nullptr;
    wxTextCtrl* pSpotName = nullptr;
    wxTextCtrl* pTint = nullptr;
    wxStaticText* pAltLabel = nullptr;
    wxTextCtrl* pAltField = nullptr;
    wxButton* pAltButton = nullptr;
    bool bFilling = false;
    CMainPropertyDlg* pParent;
    CColorSpaceProperty* pProperty;

    wxDECLARE_EVENT_TABLE();
};
