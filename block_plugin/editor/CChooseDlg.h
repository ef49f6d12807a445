// The dialog that composes a property's value from a choice list: a text
// field over a tree of the list's entries, in groups for two-level lists.
#pragma once

#include <map>
#include <string>

#include <wx/treectrl.h>

#include "service/CValueDialog.h"

class wxTextCtrl;
class CChosenNode;
class CChosenNodeList;
class CMainPropertyDlg;
class CMarkupProperties;

class CChooseDlg : public CValueDialog {
public:
    CChooseDlg(CMainPropertyDlg* parent, const wxString& title, CMarkupProperties* property, CChosenNodeList* list);
    ~CChooseDlg() override;

    void Initialize();
    void OnExpanding(wxTreeEvent& event);
    void OnCollapsed(wxTreeEvent& event);
    void OnSelChanging(wxTreeEvent& event);
    void OnSelChanged(wxTreeEvent& event);
    void OnOk(wxCommandEvent& event);

    // Scripts select entries by label: control "select" (alone), "add"
    // (added to the selection), "unselect"; "expand" opens a group.
    ScriptSetting ScriptSet(const std::string& control, const std::string& value) override;
    wxTreeCtrl* Tree() const { return pTree; }
    wxTextCtrl* Text() const { return pText; }

private:
    void FillHierarchy();
    void FillGroup(const wxTreeItemId& group);
    bool Matches(const CChosenNode& node) const;
    wxTreeItemId AppendEntry(const wxTreeItemId& parent, const CChosenNode& node);
    wxTreeItemId FindItem(const wxTreeItemId& from, const wxString& label) const;
    void Select(const wxTreeItemId& item, bool select);

    CMainPropertyDlg* pParentDlg;
    CMarkupProperties* pProperty;
    CChosenNodeList* pNodeList;
    bool bUpdating = false;
    std::map<std::string, std::string> labelToValue;
    wxTextCtrl* pText = nullptr;
    wxTreeCtrl* pTree = nullptr;

    wxDECLARE_EVENT_TABLE();
};
