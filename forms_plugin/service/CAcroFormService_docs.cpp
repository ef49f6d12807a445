// CAcroFormService: questions about documents, colour arrays, alerts and
// modal dialogs (answered by the host's script where it has no user).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/time.h>
#include <wx/utils.h>

#include "service/CAcroFormService.h"
#include "service/mirrowen_globals.h"

namespace {
// Answers whether a document is tagged and whether its permissions and form settings allow work on
// it, turns colour arrays into host colours, and shows alerts and modal dialogs. CheckPermission
// tests the permission word first and then asks CheckDesignerDynamicRenderState. InvokeModalDialog
// queues AnswerFromScript before it enters the modal loop, and that function then waits for the
// dialog to be drawn, fills its controls and presses a button from inside the loop. The two
// catalogue questions turn exceptions into a fixed answer, while the colour conversion reports
// them through ExceptionAlert.
CosObj Catalogue(PDDoc doc)
{
    return CosDocGetRoot(PDDocGetCosDoc(doc));
}

// The decoded data of a stream, read in full.
std::string ReadStream(CosObj stream)
{
    std::string data;
    // The length only tells an empty stream apart; the amount read is decided by the loop, since
    // decoded data can be longer than the stored bytes.
    const ASTCount length = CosStreamLength(stream);
    if (length <= 0)
        return data;
    ASStm stm = CosStreamOpenStm(stream, cosOpenFiltered);
    if (stm == nullptr)
        return data;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ASTCount n = ASStmRead(buffer.data(), 1, static_cast<ASTCount>(buffer.size()), stm);
        if (n <= 0)
            break;
        // The bound is tested after appending, so the result can exceed 64 MiB by at most one
        // buffer of 64 KiB.
        data.append(buffer.data(), static_cast<size_t>(n));
        // The packet is text: a bound far above any real configuration.
        if (data.size() > (64u << 20))
            break;
    }
    ASStmClose(stm);
    return data;
}
}  // namespace

bool CAcroFormService::IsTaggedDoc(PDDoc doc) const
{
    if (doc == nullptr)
        return false;
    try {
        CosObj root = Catalogue(doc);
        // Each level is checked for its type and key before it is read, so a missing or oddly
        // typed entry counts as untagged.
        if (CosObjGetType(root) != CosDict || !CosDictKnownKeyString(root, "MarkInfo"))
            return false;
        CosObj mark = CosDictGetKeyString(root, "MarkInfo");
        if (CosObjGetType(mark) != CosDict || !CosDictKnownKeyString(mark, "Marked"))
            return false;
        CosObj marked = CosDictGetKeyString(mark, "Marked");
        return CosObjGetType(marked) == CosBoolean && CosBooleanValue(marked);
    } catch (...) {
        return false;
    }
}

bool CAcroFormService::CheckDesignerDynamicRenderState(PDDoc doc) const
{
    // True means that nothing stands in the way. Each missing or unexpected part of the structure
    // gives true, and so does an exception; only a "required" setting that is found gives false.
    if (doc == nullptr)
        return true;
    try {
        CosObj root = Catalogue(doc);
        if (CosObjGetType(root) != CosDict)
            return true;
        CosObj form = CosDictGetKeyString(root, "AcroForm");
        if (CosObjGetType(form) != CosDict)
            return true;
        CosObj xfa = CosDictGetKeyString(form, "XFA");
        if (CosObjGetType(xfa) != CosArray)
            return true;
        const ASTCount count = CosArrayLength(xfa);
        CosObj config = CosNewNull();
        bool found = false;
        // Names and streams follow one another in the array, so the stream sought is the element
        // after the name. A "config" with no stream behind it is passed over and the search goes
        // on.
        for (ASTCount i = 0; i < count && !found; ++i) {
            CosObj element = CosArrayGet(xfa, i);
            if (CosObjGetType(element) != CosString)
                continue;
            ASTArraySize length = 0;
            const char* bytes = CosStringValue(element, &length);
            // The packet's name is the whole string "config".
            if (bytes == nullptr || length != 6 || std::memcmp(bytes, "config", 6) != 0)
                continue;
            if (i + 1 < count && CosObjGetType(CosArrayGet(xfa, i + 1)) == CosStream) {
                config = CosArrayGet(xfa, i + 1);
                found = true;
            }
        }
        if (!found)
            return true;
        // Every decoded byte, then the end of the text.
        const std::string text = ReadStream(config);
        // Building from c_str() ends the text at the first zero byte, so nothing after it is
        // searched.
        const std::string s(text.c_str());
        const size_t acrobat = s.find("acrobat");
        if (acrobat == std::string::npos)
            return true;
        // Each search starts where the last one matched, so a dynamicRender that stands before
        // "acrobat7" is not taken.
        const size_t acrobat7 = s.find("acrobat7", acrobat);
        if (acrobat7 == std::string::npos)
            return true;
        const size_t start = s.find("dynamicRender", acrobat7);
        const size_t end = s.find("/dynamicRender", acrobat7);
        // A closing tag met first gives end < start: the opening search then matches the name
        // inside that tag, one character after its slash.
        if (start == std::string::npos || end == std::string::npos || end < start)
            return true;
        // For "<dynamicRender>required</dynamicRender>" start is 1 and end is 24, so the part
        // searched is "dynamicRender>required<".
        return s.substr(start, end - start).find("required") == std::string::npos;
    } catch (...) {
        return true;
    }
}

bool CAcroFormService::CheckPermission(PDDoc doc, unsigned mode) const
{
    bool result = true;
    ASInt32 word = 0;
    try {
        PDDocGetPermissionWord(doc, &word);
    } catch (...) {
        return false;
    }
    // -4 is 0xFFFFFFFC, with all bits but the lowest two set, so both tests below would pass and
    // are skipped.
    if (word != -4) {
        const ASUns32 w = static_cast<ASUns32>(word);
        // Every bit of the mask must be set: 0x210 needs both 0x200 and 0x10, so a word with only
        // one of them fails. The next test needs 0x100, 0x20 and 0x08 together. A mode of 56
        // (0x38) asks for both tests.
        if ((mode & 0x10) != 0 && (w & 0x210) != 0x210)
            result = false;
        if ((mode & (0x08 | 0x20)) != 0 && (w & 0x128) != 0x128)
            result = false;
    }
    if (result)
        result = CheckDesignerDynamicRenderState(doc);
    return result;
}

int CAcroFormService::GetPDColorFromCosObject(CosObj obj, PDColorValue out) const
{
    // Inside the guarded block the function leaves through E_RETURN, not a plain return, so that
    // the exception frame is taken down properly.
    DURING
        if (out == nullptr || CosObjGetType(obj) != CosArray)
            E_RETURN(-1);
        *out = PDColorValueRec{};
        // The number of elements alone picks the colour space; any count but 1, 3 or 4 gives -1,
        // with the output already reset.
        const ASTCount n = CosArrayLength(obj);
        switch (n) {
        case 1: out->space = PDDeviceGray; break;
        case 3: out->space = PDDeviceRGB; break;
        case 4: out->space = PDDeviceCMYK; break;
        default: E_RETURN(-1);
        }
        for (ASTCount i = 0; i < n; ++i) {
            CosObj e = CosArrayGet(obj, i);
            const CosType t = CosObjGetType(e);
            if (t == CosFixed) {
                out->value[i] = CosFixedValue(e);
            } else if (t == CosInteger) {
                const ASInt32 v = CosIntegerValue(e);
                // Integers become 16.16 fixed numbers, so 1 becomes 0x00010000. Values outside
                // -32767 to 32767 are held at the ends of the range, and the shift is done
                // unsigned because shifting a negative value left is not portable. An element that
                // is neither fixed nor integer keeps the zero from the reset.
                if (v < -32767)
                    out->value[i] = static_cast<ASFixed>(0x80000000u);
                else if (v > 32767)
                    out->value[i] = 0x7FFFFFFF;
                else
                    out->value[i] = static_cast<ASFixed>(static_cast<ASUns32>(v) << 16);
            }
        }
        E_RETURN(0);
    HANDLER
        ExceptionAlert("GetPDColorFromCosObject");
        return -1;
    END_HANDLER
}

// ---- Alerts ----------------------------------------------------------------

void CAcroFormService::AlertNoteASText(const std::string& message) const
{
    AVAlertParamsRec params{};
    params.size = sizeof(AVAlertParamsRec);
    params.parentDoc = AVAppGetActiveDoc();
    params.iconType = ALERT_NOTE;
    params.message = TextFromUTF8(message);
    AVAlertWithParams(&params);
    // The text has to outlive the alert, which reads it through the parameters.
    ASTextDestroy(params.message);
}

bool CAcroFormService::AlertConfirmASText(const std::string& message) const
{
    AVAlertParamsRec params{};
    params.size = sizeof(AVAlertParamsRec);
    params.parentDoc = AVAppGetActiveDoc();
    params.iconType = ALERT_CAUTION;
    params.message = TextFromUTF8(message);
    params.button1.show = true;
    params.button1.title = TextFromUTF8(GetStringByID(1035));
    params.button2.show = true;
    params.button2.title = TextFromUTF8(GetStringByID(1050));
    const ASInt32 answer = AVAlertWithParams(&params);
    ASTextDestroy(params.message);
    ASTextDestroy(params.button1.title);
    ASTextDestroy(params.button2.title);
    // Only the first button, titled with text 1035, counts as consent; any other answer is a
    // refusal.
    return answer == 1;
}

void CAcroFormService::ExceptionAlert(const char* operation) const
{
    // Read before any other host call, which could replace the current exception.
    const ASErrorCode code = ASCurrentExceptionCode();
    try {
        char buffer[512] = {0};
        ASGetErrorString(code, buffer, static_cast<ASTArraySize>(sizeof buffer));
        std::string text(buffer);
        text += GetStringByID(1043);
        if (operation != nullptr)
            text += operation;
        AlertNoteASText(text);
    } catch (...) {
    }
}

// ---- Modal dialogs ---------------------------------------------------------

namespace {
wxWindow* FindControl(wxDialog* dialog, const std::string& name)
{
    wxWindow* window = dialog->FindWindow(wxString::FromUTF8(name.c_str()));
    if (window == nullptr) {
        char* end = nullptr;
        // A name that is wholly a decimal number is tried as a window id: "1001" looks for id
        // 1001, while "12a" stops short of the terminator and finds nothing.
        const long id = std::strtol(name.c_str(), &end, 10);
        if (end != nullptr && *end == '\0' && !name.empty())
            window = dialog->FindWindow(id);
    }
    return window;
}

// A scripted setting raises the events that a user's edit raises; false
// when the dialog has no such control.
bool SetControl(wxDialog* dialog, const std::string& control, const std::string& value)
{
    wxWindow* window = FindControl(dialog, control);
    // A null window fails all three casts and ends in the false below. For a text control SetValue
    // itself sends the text event.
    if (auto* text = dynamic_cast<wxTextCtrl*>(window)) {
        text->SetValue(wxString::FromUTF8(value.c_str()));
    } else if (auto* check = dynamic_cast<wxCheckBox*>(window)) {
        check->SetValue(value == "true");
        // SetValue on a check box sends no event, so one is built by hand to make the dialog's
        // handlers run.
        wxCommandEvent event(wxEVT_CHECKBOX, check->GetId());
        event.SetEventObject(check);
        event.SetInt(check->GetValue() ? 1 : 0);
        check->GetEventHandler()->ProcessEvent(event);
    } else if (auto* radio = dynamic_cast<wxRadioButton*>(window)) {
        radio->SetValue(value == "true");
    } else {
        return false;
    }
    return true;
}

void PressButton(wxDialog* dialog, int id)
{
    wxCommandEvent event(wxEVT_BUTTON, id);
    wxWindow* button = dialog->FindWindow(id);
    event.SetEventObject(button != nullptr ? button : dialog);
    // A command event sent to the button also travels up to its dialog, so handlers bound on
    // either see it; without such a button the dialog gets it directly.
    if (button != nullptr)
        button->GetEventHandler()->ProcessEvent(event);
    else
        dialog->GetEventHandler()->ProcessEvent(event);
}

// Notes the first paint of a window.
struct PaintWatch : wxEvtHandler {
    bool painted = false;
    void OnPaint(wxPaintEvent& event)
    {
        painted = true;
        // Skip lets the window's own painting go on after the note is taken.
        event.Skip();
    }
};

// Lets the toolkit paint a window just shown, so that a picture of the
// screen taken next shows it drawn; one that is shown nowhere is not waited
// for long.
void WaitUntilPainted(wxWindow* window)
{
    window->Raise();
    PaintWatch watch;
    window->Bind(wxEVT_PAINT, &PaintWatch::OnPaint, &watch);
    window->Refresh();
    // The wait ends after 5000 ms if no paint arrives; each dispatch blocks for at most 50 ms, so
    // the limit is checked regularly.
    const wxLongLong giveUp = wxGetLocalTimeMillis() + 5000;
    while (!watch.painted && wxGetLocalTimeMillis() < giveUp) {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->DispatchTimeout(50);
        else
            wxTheApp->Yield(true);
    }
    // The watch lives on this stack frame, so it must be unbound before the function returns.
    window->Unbind(wxEVT_PAINT, &PaintWatch::OnPaint, &watch);
    window->Update();
    wxTheApp->Yield(true);
}

// Once the modal loop runs, the dialog reports itself open, takes the
// answer queued for its name (none: it is cancelled), sets its controls and
// presses the button through its own handlers; a dialog that refuses the
// input stays open and, with no user to correct it, is cancelled.
void AnswerFromScript(wxDialog* dialog)
{
    // The call was queued, so the dialog may have left its modal state by the time it runs.
    if (!dialog->IsModal())
        return;
    const std::string name = dialog->GetName().ToStdString(wxConvUTF8);
    const std::string title = dialog->GetTitle().ToStdString(wxConvUTF8);
    WaitUntilPainted(dialog);
    KHDialogNotify(name.c_str(), title.c_str(), "open", nullptr);
    KHDialogScript script = KHDialogScriptTake(name.c_str());
    const std::string button = script != nullptr ? KHDialogScriptGetButton(script) : "cancel";
    for (ASInt32 i = 0; i < KHDialogScriptGetNumSettings(script); ++i)
        if (!SetControl(dialog, KHDialogScriptGetControl(script, i), KHDialogScriptGetValue(script, i)))
            KHDialogScriptRefuse(script, i);
    KHDialogScriptRelease(script);
    std::string result = button;
    if (button == "cancel") {
        dialog->EndModal(wxID_CANCEL);
    } else {
        int id = wxID_CANCEL;
        if (button == "ok")
            id = wxID_OK;
        else if (wxWindow* w = FindControl(dialog, button))
            id = w->GetId();
        PressButton(dialog, id);
        // A handler that accepts the input has ended the modal state by now; one still open has
        // refused it, and the close notice then says "cancel" in place of the button.
        if (dialog->IsModal()) {
            dialog->EndModal(wxID_CANCEL);
            result = "cancel";
        }
    }
    KHDialogNotify(name.c_str(), title.c_str(), "close", result.c_str());
}
}  // namespace

int CAcroFormService::InvokeModalDialog(wxDialog* dialog) const
{
    if (dialog == nullptr)
        return wxID_CANCEL;
    dialog->CentreOnScreen(wxBOTH);
    // Queued before ShowModal because that call blocks until the dialog ends; the modal loop then
    // runs the queued answer. The dialog is not destroyed here, so it stays the caller's.
    dialog->CallAfter([dialog] { AnswerFromScript(dialog); });
    return dialog->ShowModal();
}
