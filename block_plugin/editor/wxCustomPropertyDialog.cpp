// The value-dialog row editor: a text field with a button; the button
// opens the dialog that fits the row's property and the row then shows
// what the property holds.
#include "editor/wxCustomPropertyDialog.h"

#include <cstdio>
#include <string>

#include <wx/bmpbuttn.h>
#include <wx/image.h>
#include <wx/propgrid/editors.h>

#include "editor/CChooseDlg.h"
#include "editor/CChosenNodeList.h"
#include "editor/CColorDlg.h"
#include "editor/CDefaultPathDlg.h"
#include "editor/CDefaultTextDlg.h"
#include "editor/CMainPropertyDlg.h"
#include "editor/CMainPropertyGrid.h"
#include "editor/CNewPropertyDlg.h"
#include "editor/CPositionDlg.h"
#include "editor/CTextflowRulerTab.h"
#include "model/CColorSpaceProperty.h"
#include "model/CMarkupBlockProperties.h"
#include "model/CMarkupProperties.h"
#include "service/CService.h"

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
    // The owner's address makes the name differ between dialogs that exist at the same time.
    std::snprintf(buffer, sizeof buffer, "wxCustomPropertyDialog_%p", static_cast<const void*>(pOwner));
    return buffer;
}

wxPGWindowList wxCustomPropertyDialog::CreateControls(wxPropertyGrid* grid, wxPGProperty* row,
                                                      const wxPoint& pos, const wxSize& size) const
{
    // The buttons come first because the text field gets the width they leave over. Finalize then
    // places them, and SetSecondary lets OnEvent find them again.
    auto* buttons = new wxPGMultiButton(grid, size);
    buttons->Add(wxBitmap(customdots));
    wxPGWindowList list = wxPGTextCtrlEditor::CreateControls(grid, row, pos, buttons->GetPrimarySize());
    buttons->Finalize(grid, pos);
    list.SetSecondary(buttons);
    return list;
}

// Only marks the row as modified and enables the button; the value argument is not used. The
// property must have been written before, and PressButton puts the text into the row itself.
void wxCustomPropertyDialog::AcceptValue(wxPropertyGrid* grid, wxPGProperty* row, const wxString&) const
{
    row->SetFlagRecursively(wxPG_PROP_MODIFIED, true);
    grid->Refresh();
    pOwner->EnableCreateBtn(true);
}

// Chooses the dialog by the property's class, name or mode, runs it, and then shows the property's
// value in the row. It returns false on every path, so the grid does not commit the editor's text
// over what the dialog stored.
bool wxCustomPropertyDialog::PressButton(wxPropertyGrid* grid, wxPGProperty* row) const
{
    auto* p = static_cast<CMarkupProperties*>(row->GetClientData());
    if (p == nullptr)
        return false;
    // Taken before the active property is validated, so a change made by that step also counts as
    // a difference when the dialog is confirmed.
    const std::string n0 = p->TagName();
    const std::string v0 = p->TagValue();
    pOwner->ValidateActiveCustomProperty();
    auto setRow = [grid](wxPGProperty* r, const wxString& text) {
        r->SetValue(wxVariant(text, wxEmptyString));
        r->RefreshEditor();
        grid->RefreshProperty(r);
    };
    const PropertyClass c = p->GetClass();
    if (c & 0x4000) {
        CNewPropertyDlg dialog(pOwner, p);
        if (RunValueDialog(&dialog) == 5100 && !p->TagName().empty() && !p->TagValue().empty() &&
            (p->TagName() != n0 || p->TagValue() != v0)) {
            // This dialog may change the name as well as the value, so the row's label has to
            // follow. Both must be filled, and one of them must differ.
            row->SetLabel(p->wxTagName());
            AcceptValue(grid, row, p->wxTagValue());
        }
    } else if ((c & 0x8008) == 0x8008) {
        // Both class bits are needed here: 0x8000 alone masks to 0x8000, not 0x8008, and does not
        // open the tab dialog.
        CMarkupBlockProperties* list = pOwner->GetKeptPropertyList();
        CTextflowRulerTab tab(p, list);
        if (CTextflowRulerTab::RunDialog(pOwner, &tab, true) == 5100 && !p->TagName().empty() &&
            !p->TagValue().empty() && p->TagValue() != v0) {
            // The row shows the character itself, for example a full stop for a stored "46"; the
            // property keeps its code.
            if (CMarkupProperties* alignChar = list != nullptr ? list->GetProperty("tabalignchar") : nullptr)
                if (wxPGProperty* alignRow = grid->GetPropertyByName(alignChar->wxTagName()))
                    setRow(alignRow, tab.TabAlignChar());
            setRow(row, p->wxTagValue());
            AcceptValue(grid, row, p->wxTagValue());
            // Comes after the row has its new text, since a changed position can change the tab's
            // place among the others.
            pOwner->GetGridManager()->SortTFRulerProperties();
        }
    }
    // An unchanged value never marks the row. Only "position" asks for a value that is not empty;
    // for the other dialogs, clearing the value is a change like any other.
    auto accept = [&](int result, bool needValue) {
        if (result == 5100 && p->TagValue() != v0 && (!needValue || !p->TagValue().empty()))
            AcceptValue(grid, row, p->wxTagValue());
    };
    // Names are tested before modes, so a property such as "fontname" gets its own dialog even if
    // its tag also has mode 0x4. "features", "script" and "language" come last and are reached
    // only without modes 0x200 and 0x4.
    if (p->IsTagName("defaulttext")) {
        CDefaultTextDlg dialog(pOwner, p);
        accept(RunValueDialog(&dialog), false);
    } else if (p->IsTagName("fontname")) {
        CFontSelectDlg dialog(pOwner, p);
        accept(RunValueDialog(&dialog), false);
    } else if (p->IsTagName("defaultimage") || p->IsTagName("defaultpdf")) {
        CDefaultPathDlg dialog(pOwner, p);
        dialog.Initialize();
        accept(RunValueDialog(&dialog), false);
    } else if (p->IsTagName("position")) {
        CPositionDlg dialog(pOwner, p);
        accept(RunValueDialog(&dialog), true);
    } else if (p->TagHasMode(0x200)) {
        // The rows carry the working copy's colour properties; any other
        // property is edited through a colour copy of itself.
        auto* colour = dynamic_cast<CColorSpaceProperty*>(p);
        CColorSpaceProperty copy(p);
        CColorSpecDlg dialog(pOwner, colour != nullptr ? colour : &copy, true);
        dialog.Initialize();
        const int result = RunValueDialog(&dialog);
        // The copy must be written back before accept runs, because accept compares the value of p
        // with the old one and would otherwise see no change.
        if (colour == nullptr && result == 5100)
            p->TagValue(copy.TagValue());
        accept(result, false);
    } else if (p->TagHasMode(0x4)) {
        // Declared before the dialog that points to it, so it is destroyed after that dialog.
        CComboList list(p);
        CChooseDlg dialog(pOwner, p->wxTagName(), p, &list);
        dialog.Initialize();
        accept(RunValueDialog(&dialog), false);
    } else if (p->IsTagName("features") || p->IsTagName("script") || p->IsTagName("language")) {
        int title = 1297;
        CChosenNodeList* list = nullptr;
        if (p->IsTagName("features")) {
            list = new CLigatureList();
        } else if (p->IsTagName("script")) {
            title = 1298;
            list = new CScriptList();
        } else {
            title = 1299;
            list = new CLanguageList();
        }
        CChooseDlg dialog(pOwner, Service.GetwxStringByID(title), p, list);
        dialog.Initialize();
        const int result = RunValueDialog(&dialog);
        delete list;
        accept(result, false);
    }
    // Runs after a cancelled dialog too, so text typed into the row but not held by the property
    // is replaced by the property's value.
    row->SetValue(wxVariant(p->wxTagValue(), wxEmptyString));
    row->RefreshEditor();
    grid->Refresh();
    grid->RefreshProperty(row);
    return false;
}

bool wxCustomPropertyDialog::OnEvent(wxPropertyGrid* grid, wxPGProperty* row, wxWindow* control,
                                     wxEvent& event) const
{
    // Everything but a button press belongs to the plain text editor; typing enables the create
    // button on the way.
    if (event.GetEventType() != wxEVT_BUTTON) {
        if (event.GetEventType() == wxEVT_TEXT)
            pOwner->EnableCreateBtn(true);
        return wxPGTextCtrlEditor::OnEvent(grid, row, control, event);
    }
    // The secondary control may be missing or of another kind, which the cast turns into null.
    // Index 0 is the one button that CreateControls added.
    auto* buttons = dynamic_cast<wxPGMultiButton*>(grid->GetEditorControlSecondary());
    if (buttons == nullptr || event.GetId() != buttons->GetButtonId(0))
        return false;
    return PressButton(grid, row);
}
