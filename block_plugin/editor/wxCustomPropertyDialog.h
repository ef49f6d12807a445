// Row editor of the property grid for values picked in a dialog: a text
// field with a button that opens the value dialog fitting the row.
#pragma once

#include <wx/propgrid/editors.h>
#include <wx/propgrid/propgrid.h>

class CMainPropertyDlg;

class wxCustomPropertyDialog : public wxPGTextCtrlEditor {
public:
    explicit wxCustomPropertyDialog(CMainPropertyDlg* owner) : pOwner(owner) {}
    ~wxCustomPropertyDialog() override = default;

    wxString GetName() const override;
    wxPGWindowList CreateControls(wxPropertyGrid* grid, wxPGProperty* row, const wxPoint& pos,
                                  const wxSize& size) const override;
    bool OnEvent(wxPropertyGrid* grid, wxPGProperty* row, wxWindow* control, wxEvent& event) const override;
    void AcceptValue(wxPropertyGrid* grid, wxPGProperty* row, const wxString& value) const;
    // The button's work, without the button: which dialog opens and what
    // the row shows afterwards.
    bool PressButton(wxPropertyGrid* grid, wxPGProperty* row) const;

private:
    CMainPropertyDlg* pOwner;
};
