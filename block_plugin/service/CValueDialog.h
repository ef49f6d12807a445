// Base of the grid's value dialogs: a modal dialog that a script can fill
// and end as a user would, through its controls' own event handlers.
#pragma once

#include <string>

#include <wx/dialog.h>

// What became of a scripted setting: taken; refused as the dialog refuses a
// user (a disabled or read-only control, an entry that cannot be chosen);
// or unknown, when the dialog has no such control or no such entry.
enum class ScriptSetting { kTaken, kRefused, kUnknown };

// A dialog that takes a script's answer itself once its modal loop runs,
// and keeps the place it was given (the property dialog).
class CSelfAnsweringDialog {
public:
    virtual ~CSelfAnsweringDialog() = default;
    virtual void AnswerFromScript() = 0;
};

class CValueDialog : public wxDialog {
public:
    CValueDialog(wxWindow* parent, const wxString& title, long style, const wxString& name);

    // The name a script answers the dialog by: its window name (a dialog
    // loaded from the resources has the resource's name).
    virtual std::string ScriptName() const;

    // Sets the control named control (window name or numeric id) to value
    // and raises the event a user's edit raises. The control "click" presses
    // the button named by value.
    virtual ScriptSetting ScriptSet(const std::string& control, const std::string& value);
    // "ok" presses OK (its checks run; the dialog may stay open), "cancel"
    // ends the dialog with 5101; other names press that button.
    void ScriptPress(const std::string& button);

protected:
    // A dialog whose window is made later, from the dialog resources.
    CValueDialog() = default;
    // Presses a button through its click event; a disabled one refuses.
    ScriptSetting Click(wxWindow* button);
    wxWindow* FindControl(const std::string& control) const;
};

// Runs a value dialog modally (through the plug-in's modal runner, which
// also hands it its scripted answer); 5100 when confirmed.
int RunValueDialog(wxDialog* dialog);
