// The value-dialog row editor: a text field with a button; the button
// opens the dialog that fits the row's property and the row then shows
// what the property holds.
#include "editor/wxCustomPropertyDialog.h"

#include <cstdio>
#include <string>

#include <wx/bmpbuttn.h>
#include <wx/image.h>
#include <wx/propgrid/editors.h>

#include "editor/CMainPropertyDlg.h"
#include "editor/CMainPropertyGrid.h"
#include "model/CMarkupProperties.h"

namespace {
// An ellipsis: three small black crosses on white.
const char* const customdots[] = {
    "14 13 2 1",
    "  c gray100",
    "x c black",
    "              ",
    "              ",
    "              ",
    "              ",
    "              ",
    "              ",
    "    x   x   x ",
    "   xxx xxx xxx",
    "    x   x   x ",
    "              ",
    "              ",
    "              ",
    "              ",
};
}  // namespace

wxString wxCustomPropertyDialog::GetName() const
{
    // One editor per dialog: the registry keeps editors by name.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "wxCustomPropertyDialog_%p", static_cast<const void*>(pOwner));
    return buffer;
}

wxPGWindowList wxCustomPropertyDialog::CreateControls(wxPropertyGrid* grid, wxPGProperty* row,
                                                      const wxPoint& pos, const wxSize& size) const
{
    auto* buttons = new wxPGMultiButton(grid, size);
    buttons->Add(wxBitmap(customdots));
    wxPGWindowList list = wxPGTextCtrlEditor::CreateControls(grid, row, pos, buttons->GetPrimarySize());
    buttons->Finalize(grid, pos);
    list.SetSecondary(buttons);
    return list;
}

void wxCustomPropertyDialog::AcceptValue(wxPropertyGrid* grid, wxPGProperty* row, const wxString&) const
{
    row->SetFlagRecursively(wxPG_PROP_MODIFIED, true);
    grid->Refresh();
    pOwner->EnableCreateBtn(true);
}

bool wxCustomPropertyDialog::PressButton(wxPropertyGrid* grid, wxPGProperty* row) const
{
    auto* p = static_cast<CMarkupProperties*>(row->GetClientData());
    if (p == nullptr)
        return false;
    const std::string n0 = p->TagName();
    const std::string v0 = p->TagValue();
    pOwner->ValidateActiveCustomProperty();
    // The value dialogs (new property, ruler tab, default text, font, file
    // path, position, colour, choice lists) come with a later part of the
    // editor; until they exist the button opens none of them, and the row
    // is shown from its property as after a cancelled dialog.
    (void)n0;
    (void)v0;
    row->SetValue(wxVariant(p->wxTagValue(), wxEmptyString));
    row->RefreshEditor();
    grid->Refresh();
    grid->RefreshProperty(row);
    return false;
}

bool wxCustomPropertyDialog::OnEvent(wxPropertyGrid* grid, wxPGProperty* row, wxWindow* control,
                                     wxEvent& event) const
{
    if (event.GetEventType() != wxEVT_BUTTON) {
        if (event.GetEventType() == wxEVT_TEXT)
            pOwner->EnableCreateBtn(true);
        return wxPGTextCtrlEditor::OnEvent(grid, row, control, event);
    }
    auto* buttons = dynamic_cast<wxPGMultiButton*>(grid->GetEditorControlSecondary());
    if (buttons == nullptr || event.GetId() != buttons->GetButtonId(0))
        return false;
    return PressButton(grid, row);
}
