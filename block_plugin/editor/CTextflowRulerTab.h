// One tab of a text-flow ruler as the property dialog edits it: the tab's
// property with the positions of all tabs of its list and the list's
// alignment character; and the dialog that edits the tab.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

#include "service/CValueDialog.h"

class wxChoice;
class wxTextCtrl;
class CMarkupProperties;
class CMarkupBlockProperties;
class CMainPropertyDlg;

class CTextflowRulerTab {
public:
    CTextflowRulerTab(CMarkupProperties* tab, CMarkupBlockProperties* list);
    ~CTextflowRulerTab() = default;

    void CollectPropertyListData(CMarkupBlockProperties* list);
    // Whether a tab of the list stands at this position ("10" and "10.0"
    // are the same position, "10" and "10%" are not).
    bool IsValueKnown(const std::string& position) const;
    CMarkupProperties* Property() const { return pTab; }
    // The list's "tabalignchar" as one character of text.
    wxString TabAlignChar() const;

    // Runs the tab's dialog; 5100 when it confirmed.
    static int RunDialog(CMainPropertyDlg* owner, CTextflowRulerTab* tab, bool bEdit);

private:
    CMarkupProperties* pTab;
    wxString tabAlignChar;
    std::vector<std::string> positions;
};

class CTextflowRulerPropertyDlg : public CValueDialog {
public:
    CTextflowRulerPropertyDlg(CMainPropertyDlg* parent, CTextflowRulerTab* tab, bool bEdit);

    void OnOk(wxCommandEvent& event);
    void OnUpdateAlignment(wxCommandEvent& event);

private:
    wxTextCtrl* pPosition = nullptr;
    wxChoice* pAlignment = nullptr;
    bool bEditing;
    std::string initialPosition;
    CMainPropertyDlg* pParent;
    CMarkupProperties* pProperty;
    CTextflowRulerTab* pRulerTab;

    wxDECLARE_EVENT_TABLE();
};
