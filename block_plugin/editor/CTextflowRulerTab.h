// One tab of a text-flow ruler as the property dialog edits it: the tab's
// property together with the list's alignment character.
#pragma once

#include <wx/string.h>

class CMarkupProperties;
class CMarkupBlockProperties;
class CMainPropertyDlg;

class CTextflowRulerTab {
public:
    CTextflowRulerTab(CMarkupProperties* tab, CMarkupBlockProperties* list) : pTab(tab), pList(list) {}
    ~CTextflowRulerTab() = default;

    CMarkupProperties* Property() const { return pTab; }
    // The list's "tabalignchar" as one character of text.
    wxString TabAlignChar() const;

    // Runs the tab's value dialog; 5100 when it confirmed. The dialog is
    // not built yet: a new tab is then not added.
    static int RunDialog(CMainPropertyDlg* owner, CTextflowRulerTab* tab, bool bEdit);

private:
    CMarkupProperties* pTab;
    CMarkupBlockProperties* pList;
};
