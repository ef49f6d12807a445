// The value dialogs of "defaulttext" (a multi-line text whose line breaks
// are stored as "&LF;") and of "fontname" (the font list as a tree).
#pragma once

#include "service/CValueDialog.h"

class wxTextCtrl;
class wxTreeCtrl;
class wxTreeEvent;
class CMainPropertyDlg;
class CMarkupProperties;

class CDefaultTextDlg : public CValueDialog {
public:
    CDefaultTextDlg(CMainPropertyDlg* parent, CMarkupProperties* property);

    wxString ConvertTextToLF(wxString text) const;
    wxString ConvertTextFromLF(wxString text) const;
    void OnOk(wxCommandEvent& event);

private:
    wxTextCtrl* pText = nullptr;
    CMainPropertyDlg* pParent;
    CMarkupProperties* pProperty;
    const wxString lineBreak = "\n";
    const wxString escapedLF = "&LF;";
    const wxString escapedCRLF = "&CRLF;";

    wxDECLARE_EVENT_TABLE();
};

class CFontSelectDlg : public CValueDialog {
public:
    CFontSelectDlg(CMainPropertyDlg* parent, CMarkupProperties* property);

    void Initialize();
    void OnSelChanged(wxTreeEvent& event);
    void OnSelChanging(wxTreeEvent& event);
    void OnOk(wxCommandEvent& event);
    // Scripts choose a font by its row's text: control "tree".
    ScriptSetting ScriptSet(const std::string& control, const std::string& value) override;
    wxTreeCtrl* Tree() const { return pTree; }
    wxTextCtrl* Field() const { return pName; }

private:
    wxTextCtrl* pName = nullptr;
    wxTreeCtrl* pTree = nullptr;
    CMainPropertyDlg* pParent;
    CMarkupProperties* pProperty;

    wxDECLARE_EVENT_TABLE();
};
