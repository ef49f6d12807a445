/*
 * Lets a script fill and close a dialog by working its real controls. FindControl turns a script's
 * name into a window, and ScriptSet or Click then changes or presses it and sees to it that the
 * event of a user's action is raised, so the dialog's own handlers run before the call returns.
 * ScriptPress builds on the same two steps, except that cancelling ends the modal loop directly.
 * Failures come back as a ScriptSetting value and not as an exception.
 */
#include "service/CValueDialog.h"

#include <cstdlib>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/choicebk.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "service/CService.h"

CValueDialog::CValueDialog(wxWindow* parent, const wxString& title, long style, const wxString& name)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, style, name)
{
}

std::string CValueDialog::ScriptName() const
{
    return GetName().ToStdString(wxConvUTF8);
}

wxWindow* CValueDialog::FindControl(const std::string& control) const
{
    if (control.empty())
        return nullptr;
    // Names win over ids: a window named "5100" is found before a window whose id is 5100.
    if (wxWindow* w = FindWindow(wxString::FromUTF8(control.c_str())))
        return w;
    char* end = nullptr;
    const long id = std::strtol(control.c_str(), &end, 10);
    // The whole string must be a number: for "12a" the parse stops at "a", so no window is looked
    // up by the id 12.
    if (end == nullptr || *end != '\0')
        return nullptr;
    return FindWindow(id);
}

ScriptSetting CValueDialog::Click(wxWindow* button)
{
    if (button == nullptr)
        return ScriptSetting::kUnknown;
    if (!button->IsEnabled())
        return ScriptSetting::kRefused;
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    // ProcessEvent runs the handler at once. Its result is dropped, so kTaken means that the click
    // was delivered, not that a handler acted on it.
    button->GetEventHandler()->ProcessEvent(click);
    return ScriptSetting::kTaken;
}

ScriptSetting CValueDialog::ScriptSet(const std::string& control, const std::string& value)
{
    if (control == "click")
        return Click(FindControl(value));
    wxWindow* window = FindControl(control);
    const wxString v = wxString::FromUTF8(value.c_str());
    if (auto* text = dynamic_cast<wxTextCtrl*>(window)) {
        // A read-only or disabled field takes no typing.
        if (!text->IsEditable() || !text->IsEnabled())
            return ScriptSetting::kRefused;
        // SetValue raises wxEVT_TEXT by itself, so this branch needs no raise().
        text->SetValue(v);
        return ScriptSetting::kTaken;
    }
    auto raise = [window](wxEventType type, int n) {
        wxCommandEvent e(type, window->GetId());
        e.SetEventObject(window);
        e.SetInt(n);
        window->GetEventHandler()->ProcessEvent(e);
    };
    if (auto* check = dynamic_cast<wxCheckBox*>(window)) {
        // Only the exact text "true" checks the box; "1" or "TRUE" clears it.
        check->SetValue(value == "true");
        raise(wxEVT_CHECKBOX, check->GetValue() ? 1 : 0);
        return ScriptSetting::kTaken;
    }
    if (auto* radio = dynamic_cast<wxRadioButton*>(window)) {
        if (!radio->IsEnabled())
            return ScriptSetting::kRefused;
        radio->SetValue(value == "true");
        raise(wxEVT_RADIOBUTTON, 1);
        return ScriptSetting::kTaken;
    }
    if (auto* book = dynamic_cast<wxChoicebook*>(window)) {
        for (size_t i = 0; i < book->GetPageCount(); ++i)
            if (book->GetPageText(i) == v) {
                // SetSelection sends the page-changing events itself, unlike the setters that need
                // raise().
                book->SetSelection(i);
                return ScriptSetting::kTaken;
            }
        return ScriptSetting::kUnknown;
    }
    if (auto* choice = dynamic_cast<wxChoice*>(window)) {
        if (!choice->SetStringSelection(v))
            return ScriptSetting::kUnknown;
        // Selecting by string raises no event, so the handler is told here, with the index now
        // selected.
        raise(wxEVT_CHOICE, choice->GetSelection());
        return ScriptSetting::kTaken;
    }
    if (auto* slider = dynamic_cast<wxSlider*>(window)) {
        if (!slider->IsEnabled())
            return ScriptSetting::kRefused;
        // atoi reads leading digits, so "12px" gives 12 and text without a number gives 0.
        slider->SetValue(std::atoi(value.c_str()));
        raise(wxEVT_SLIDER, slider->GetValue());
        return ScriptSetting::kTaken;
    }
    // No such control, or one a script cannot set.
    return ScriptSetting::kUnknown;
}

void CValueDialog::ScriptPress(const std::string& button)
{
    if (button == "cancel" || button == "5101") {
        // EndModal is valid only while the modal loop runs.
        if (IsModal())
            EndModal(5101);
        return;
    }
    Click(FindControl(button == "ok" ? std::string("5100") : button));
}

int RunValueDialog(wxDialog* dialog)
{
    return Service.InvokeModalDialog(dialog, false);
}
