// The property grid of the Block property dialog: the fixed category tree,
// the rows of every kind, visibility per Block kind, and each category's
// expand state kept by label from one filling to the next.
#pragma once

#include <cstdint>
#include <map>

#include <wx/propgrid/manager.h>

#include "model/CMarkupProperties.h"

class CMainPropertyDlg;
class CMarkupBlockProperties;
class CTextflowRulerTab;

enum GridPropertyStatus { kGroupUnknown = 0, kGroupCollapsed = 1, kGroupExpanded = 2 };

class CMainPropertyGrid : public wxPropertyGridManager {
public:
    CMainPropertyGrid(CMainPropertyDlg* owner, int id, const wxPoint& pos, const wxSize& size, long style,
                      const wxString& name);
    ~CMainPropertyGrid() override;

    void SetTreeStructure(PropertyClass c);
    void SetHidden(PropertyClass kinds, bool hideAll);
    void HideAll();
    void InitGroupStatus();
    void KeepGroupStatus();
    void RestoreGroupStatus();

    void AssignMainTree(CMarkupBlockProperties* list, wxString select, bool fillHeader);
    static wxString wxGridTagName(const CMarkupProperties* p);
    wxPGProperty* SetEditProperty(wxPGProperty* category, CMarkupProperties* p, bool flag);
    wxPGProperty* SetCheckProperty(wxPGProperty* category, CMarkupProperties* p);
    wxPGProperty* SetChoiceProperty(wxPGProperty* category, CMarkupProperties* p, PropertyClass kinds);
    wxPGProperty* SetComboProperty(wxPGProperty* category, CMarkupProperties* p);
    wxPGProperty* SetExtraProperty(wxPGProperty* category, CMarkupProperties* p);
    wxPGProperty* AppendCustomProperty(CMarkupProperties* p);
    wxPGProperty* AppendTFRulerProperty(CTextflowRulerTab* tab);
    void SortTFRulerProperties();
    static int SortTFRuler(const wxString& a, const wxString& b);

    // Helpers of the dialog.
    void ClearRows();
    void ShowStoredValue(wxPGProperty* row, const CMarkupProperties* p);
    void ShowRulerGroup(bool show);
    void ExpandRulerGroup();
    void ExpandAll(bool expand);
    // A typed value for the row of that name, as the user's edit would be;
    // false when there is no such row or it takes no such value.
    bool ScriptSetRow(const wxString& rowName, const wxString& value);
    // Selects a row (none: clears the selection) without a selection event;
    // the help box shows the row's help, as for a user's click.
    void SelectRow(wxPGProperty* row, bool focus);
    // The text the help box shows.
    wxString HelpText() const;
    wxPGProperty* FindCategory(int labelId) const;
    wxPGEditor* ValueDialogEditor() const { return pDialogEditor; }

private:
    void SetEntryHidden(wxPGProperty* entry, bool hidden);
    CMainPropertyDlg* pOwner;
    CMarkupBlockProperties* pShownList = nullptr;
    wxPropertyGrid* pPage;
    std::map<std::uint32_t, wxPGProperty*> categories;
    std::map<wxString, GridPropertyStatus> groupStatus;
    wxPGEditor* pDialogEditor = nullptr;
};
