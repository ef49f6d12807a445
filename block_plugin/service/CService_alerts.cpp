// Service: alerts, menu creation, permission checks and modal dialogs.
#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/time.h>
#include <wx/utils.h>

#include "service/CService.h"
#include "service/CValueDialog.h"
#include "service/plugin_globals.h"

namespace {
ASText TextFromUTF8(const std::string& text)
{
    return ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(text.data()), kUTF8,
                                  static_cast<ASTArraySize>(text.size()));
}
}  // namespace

void CService::AlertNoteASText(const std::string& message)
{
    AVAlertParamsRec params{};
    params.size = sizeof(AVAlertParamsRec);
    params.parentDoc = AVAppGetActiveDoc();
    params.iconType = ALERT_NOTE;
    params.message = TextFromUTF8(message);
    AVAlertWithParams(&params);
    ASTextDestroy(params.message);
}

void CService::ExceptionAlert(const char* operationName)
{
    const ASErrorCode code = ASCurrentExceptionCode();
    // Called from handlers: a further host error here must not leave them.
    try {
        if (!IsBlockTool(AVAppGetActiveTool()))
            return;
        char buffer[512] = {0};
        ASGetErrorString(code, buffer, static_cast<ASTArraySize>(sizeof(buffer) - 1));
        std::string text(buffer);
        text += ' ';
        text += GetStringByID(1043);
        text += ' ';
        if (operationName != nullptr)
            text += operationName;
        AlertNoteASText(text);
    } catch (...) {
    }
}

AVMenu CService::MenuNew(const std::string& title, const char* name, ASExtension owner)
{
    ASText text = TextFromUTF8(title);
    AVMenu menu = nullptr;
    try {
        menu = AVMenuNewWithASText(text, name, owner);
    } catch (...) {
        ASTextDestroy(text);
        throw;
    }
    ASTextDestroy(text);
    return menu;
}

AVMenuItem CService::MenuItemNew(const std::string& title, const char* name, AVMenu submenu,
                                 ASBool longMenusOnly, char shortcut, AVFlagBits16 flags,
                                 AVIcon icon, ASExtension owner)
{
    ASText text = TextFromUTF8(title);
    AVMenuItem item = nullptr;
    try {
        item = AVMenuItemNewWithASText(text, name, submenu, longMenusOnly, shortcut, flags, icon,
                                       owner);
    } catch (...) {
        ASTextDestroy(text);
        throw;
    }
    ASTextDestroy(text);
    return item;
}

bool CService::CheckPermission(PDDoc doc, ASInt32 flags)
{
    if (doc == nullptr)
        return false;
    ASInt32 word = 0;
    try {
        PDDocGetPermissionWord(doc, &word);
    } catch (...) {
        return false;
    }
    const ASUns32 perms = static_cast<ASUns32>(word);
    if (perms != 0xFFFFFFFCu) {
        auto has = [perms](ASUns32 bits) { return (perms & bits) == bits; };
        bool allowed = true;
        if ((flags & pdPermCopy) != 0 && !has(0x10 | 0x200))
            allowed = false;
        if ((flags & (pdPermEdit | pdPermEditNotes)) != 0 && !has(0x08 | 0x20))
            allowed = false;
        if (!allowed)
            return false;
    }
    return CheckDesignerDynamicRenderState(doc);
}

bool CService::MayChangeBlocks(PDDoc doc, bool alert)
{
    if (CheckPermission(doc, nSecurityMode))
        return true;
    if (alert)
        AlertNoteASText(GetStringByID(1414));
    return false;
}

namespace {
// The button id that a scripted answer names: "ok", "cancel", "apply" or a
// control's name or number.
int ScriptedButtonId(wxDialog* dialog, const std::string& button)
{
    if (button == "ok")
        return dialog->GetAffirmativeId() == wxID_ANY ? wxID_OK : dialog->GetAffirmativeId();
    if (button == "cancel") {
        const int escape = dialog->GetEscapeId();
        return escape == wxID_ANY ? wxID_CANCEL : escape;
    }
    if (button == "apply")
        return wxID_APPLY;
    if (wxWindow* control = dialog->FindWindow(wxString::FromUTF8(button.c_str())))
        return control->GetId();
    char* end = nullptr;
    const long id = std::strtol(button.c_str(), &end, 10);
    return end != nullptr && *end == '\0' && !button.empty() ? static_cast<int>(id) : wxID_CANCEL;
}

// A scripted value for a standard control, found by name or number; false
// when the dialog has no such control, or a choice no such entry.
bool SetControlFromScript(wxDialog* dialog, const std::string& control, const std::string& value)
{
    wxWindow* window = dialog->FindWindow(wxString::FromUTF8(control.c_str()));
    if (window == nullptr) {
        char* end = nullptr;
        const long id = std::strtol(control.c_str(), &end, 10);
        if (end != nullptr && *end == '\0' && !control.empty())
            window = dialog->FindWindow(static_cast<long>(id));
    }
    const wxString v = wxString::FromUTF8(value.c_str());
    if (auto* text = dynamic_cast<wxTextCtrl*>(window))
        text->SetValue(v);
    else if (auto* check = dynamic_cast<wxCheckBox*>(window))
        check->SetValue(value == "true");
    else if (auto* radio = dynamic_cast<wxRadioButton*>(window))
        radio->SetValue(value == "true");
    else if (auto* choice = dynamic_cast<wxChoice*>(window))
        return choice->SetStringSelection(v);
    else
        return false;
    return true;
}

// The host has no user to wait for: once the modal loop runs, the dialog
// reports itself open (after it has been painted), takes the answer the
// script queued for its name, or is cancelled without one. Its controls
// are set first; the property dialog takes its settings and buttons itself,
// so that its checks and saving run as for a user.
void AnswerFromScript(wxDialog* dialog)
{
    if (!dialog->IsModal())
        return;
    if (auto* self = dynamic_cast<CSelfAnsweringDialog*>(dialog)) {
        self->AnswerFromScript();
        return;
    }
    auto* valueDialog = dynamic_cast<CValueDialog*>(dialog);
    const std::string name = valueDialog != nullptr ? valueDialog->ScriptName()
                                                    : dialog->GetName().ToStdString(wxConvUTF8);
    const std::string title = dialog->GetTitle().ToStdString(wxConvUTF8);
    Service.LetPaint(dialog);
    KHDialogNotify(name.c_str(), title.c_str(), "open", nullptr);
    KHDialogScript script = KHDialogScriptTake(name.c_str());
    const std::string button = script != nullptr ? KHDialogScriptGetButton(script) : "cancel";
    if (auto* value = valueDialog) {
        // A value dialog: settings through its controls' handlers, OK
        // through its own checks; refused input leaves it open, and with no
        // user to correct it, it is cancelled.
        // A control it refuses (disabled, say) stays as it was, as for a
        // user; a setting that names nothing the dialog has is the script's.
        for (ASInt32 i = 0; i < KHDialogScriptGetNumSettings(script) && dialog->IsModal(); ++i)
            if (value->ScriptSet(KHDialogScriptGetControl(script, i), KHDialogScriptGetValue(script, i)) ==
                ScriptSetting::kUnknown)
                KHDialogScriptRefuse(script, i);
        KHDialogScriptRelease(script);
        if (dialog->IsModal())
            value->ScriptPress(button);
        const bool refused = dialog->IsModal();
        if (refused)
            dialog->EndModal(5101);
        KHDialogNotify(name.c_str(), title.c_str(), "close", refused ? "cancel" : button.c_str());
        return;
    }
    for (ASInt32 i = 0; i < KHDialogScriptGetNumSettings(script); ++i)
        if (!SetControlFromScript(dialog, KHDialogScriptGetControl(script, i), KHDialogScriptGetValue(script, i)))
            KHDialogScriptRefuse(script, i);
    KHDialogScriptRelease(script);
    KHDialogNotify(name.c_str(), title.c_str(), "close", button.c_str());
    if (dialog->IsModal())
        dialog->EndModal(ScriptedButtonId(dialog, button));
}
}  // namespace

namespace {

// Notes the first paint of a window.
struct PaintWatch : wxEvtHandler {
    bool painted = false;
    void OnPaint(wxPaintEvent& event)
    {
        painted = true;
        event.Skip();
    }
};

}  // namespace

void CService::LetPaint(wxWindow* window)
{
    window->Raise();
    PaintWatch watch;
    window->Bind(wxEVT_PAINT, &PaintWatch::OnPaint, &watch);
    window->Refresh();
    // The toolkit paints the window in one of its next rounds; one that is
    // shown nowhere is not waited for long.
    const wxLongLong giveUp = wxGetLocalTimeMillis() + 5000;
    while (!watch.painted && wxGetLocalTimeMillis() < giveUp) {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->DispatchTimeout(50);
        else
            wxTheApp->Yield(true);
    }
    window->Unbind(wxEVT_PAINT, &PaintWatch::OnPaint, &watch);
    // The rest of that round: the children drawn and the display up to date.
    window->Update();
    wxTheApp->Yield(true);
}

int CService::InvokeModalDialog(wxDialog* dialog, bool)
{
    if (dialog == nullptr)
        return wxID_CANCEL;
    // The property dialog keeps the place it was given.
    if (dynamic_cast<CSelfAnsweringDialog*>(dialog) == nullptr)
        dialog->CentreOnScreen(wxBOTH);
    dialog->CallAfter([dialog] { AnswerFromScript(dialog); });
    return dialog->ShowModal();
}

// Dialogs keep the toolkit's default icon.
void CService::SetDialogIcon(wxDialog*) {}
