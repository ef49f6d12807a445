// Conversion options and their dialog.
#include "convert/options.h"

#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/xrc/xmlres.h>

#include "service/CAcroFormService.h"
#include "service/mirrowen_globals.h"

// Carries the conversion choices between one word of mode bits and the controls of a dialog.
// InvokeOptionsDialog works on a copy of pMainOptions: Initialize sets the controls from the
// copy's bits, OnOk builds a new word from the controls, and pMainOptions takes it over only when
// the dialog ends with wxID_OK. Controls are found by their XRC names, so the resource has to be
// loaded before Initialize runs. Enable looks at pMainOptions and not at the object it is called
// on.
bool CConversionOptions::Enable() const
{
    return pMainOptions != nullptr && (pMainOptions->Mode() & kModeAllTypes) != 0;
}

wxBEGIN_EVENT_TABLE(CConversionOptionsDlg, wxDialog)
    EVT_BUTTON(wxID_OK, CConversionOptionsDlg::OnOk)
wxEND_EVENT_TABLE()

namespace {
template <typename T>
T* Control(wxWindow* dialog, const char* name)
{
    // Null when the name is absent or the control is of another class, so callers test the result.
    return dynamic_cast<T*>(dialog->FindWindow(XRCID(name)));
}

struct TypeBox {
    const char* name;
    ConvertingAcroFormMode bit;
};
const TypeBox kTypeBoxes[] = {
    {"IDC_CHECK_CONVERT_TEXT", kModeConvertText},
    {"IDC_CHECK_CONVERT_BUTTON", kModeConvertButtons},
    {"IDC_CHECK_CONVERT_CHOICE", kModeConvertChoices},
    {"IDC_CHECK_CONVERT_SIGNATURE", kModeConvertSignatures},
};

// A control that is neither kind, or is missing, reads as unchecked, and OnOk then leaves its bit
// out.
bool Checked(wxWindow* dialog, const char* name)
{
    if (auto* c = Control<wxCheckBox>(dialog, name))
        return c->GetValue();
    if (auto* r = Control<wxRadioButton>(dialog, name))
        return r->GetValue();
    return false;
}

void SetRadio(wxWindow* dialog, const char* name, bool on, bool enabled = true)
{
    if (auto* r = Control<wxRadioButton>(dialog, name)) {
        // Only ever switches on: setting one radio button clears the others of its group.
        if (on)
            r->SetValue(true);
        r->Enable(enabled);
    }
}
}  // namespace

void CConversionOptionsDlg::Initialize()
{
    // A tagged document forces both "keep" choices and disables the "remove" ones. With no
    // document open, the mode alone decides.
    bool tagged = false;
    if (AVDoc front = AVAppGetActiveDoc())
        tagged = Service.IsTaggedDoc(AVDocGetPDDoc(front));
    // The default 0xF00112, for example, checks all four types (0xF00000), create Blocks (0x100),
    // keep unconverted (0x10) and keep converted (0x2).
    const ConvertingAcroFormMode mode = options_->Mode();
    for (const TypeBox& box : kTypeBoxes)
        if (auto* c = Control<wxCheckBox>(this, box.name))
            c->SetValue((mode & box.bit) != 0);
    // A radio group shows one choice: the second is set last when it wins.
    SetRadio(this, "IDC_RADIO_KEEP_CONVERTED_FORMS", tagged || (mode & kModeHideConverted) != 0);
    SetRadio(this, "IDC_RADIO_REMOVE_CONVERTED_FORMS",
             !tagged && (mode & kModeDeleteConverted) != 0 && (mode & kModeHideConverted) == 0, !tagged);
    SetRadio(this, "IDC_RADIO_CREATE_BLOCKS", (mode & kModeCreateBlocks) != 0);
    SetRadio(this, "IDC_RADIO_UPDATE_BLOCKS",
             (mode & kModeUpdateBlocks) != 0 && (mode & kModeCreateBlocks) == 0);
    SetRadio(this, "IDC_RADIO_KEEP_UNCONVERTED_FORMS", tagged || (mode & kModeKeepUnconverted) != 0);
    SetRadio(this, "IDC_RADIO_REMOVE_UNCONVERTED_FORMS",
             !tagged && (mode & kModeDeleteUnconverted) != 0 && (mode & kModeKeepUnconverted) == 0,
             !tagged);
    Refresh();
}

void CConversionOptionsDlg::OnOk(wxCommandEvent&)
{
    // Built from zero, so bits without a control here are not carried over. Each else-if lets at
    // most one bit of a pair in. On a tagged document 0xF00121 thus comes back as 0xF00112.
    ConvertingAcroFormMode mode = 0;
    for (const TypeBox& box : kTypeBoxes)
        if (Checked(this, box.name))
            mode |= box.bit;
    if (Checked(this, "IDC_RADIO_KEEP_CONVERTED_FORMS"))
        mode |= kModeHideConverted;
    else if (Checked(this, "IDC_RADIO_REMOVE_CONVERTED_FORMS"))
        mode |= kModeDeleteConverted;
    if (Checked(this, "IDC_RADIO_CREATE_BLOCKS"))
        mode |= kModeCreateBlocks;
    else if (Checked(this, "IDC_RADIO_UPDATE_BLOCKS"))
        mode |= kModeUpdateBlocks;
    if (Checked(this, "IDC_RADIO_KEEP_UNCONVERTED_FORMS"))
        mode |= kModeKeepUnconverted;
    else if (Checked(this, "IDC_RADIO_REMOVE_UNCONVERTED_FORMS"))
        mode |= kModeDeleteUnconverted;
    options_->Mode(mode);
    EndModal(wxID_OK);
}

void InvokeOptionsDialog(bool viaService)
{
    if (pMainOptions == nullptr)
        return;
    auto* copy = new CConversionOptions(pMainOptions->Mode());
    auto* dialog = new CConversionOptionsDlg(copy);
    // Fills the dialog object already constructed, so that the class's own event table handles OK.
    if (!wxXmlResource::Get()->LoadDialog(dialog, mainFrame,
                                          "DLG_DIALOG_OPTIONS")) {
        AVAlertNote("Can't load Option dialog");
    } else {
        dialog->Initialize();
        int result = 0;
        if (viaService) {
            result = Service.InvokeModalDialog(dialog);
        } else {
            Service.SetDialogIcon(dialog);
            result = Service.InvokeModalDialog(dialog);
        }
        if (result == wxID_OK)
            pMainOptions->Mode(copy->Mode());
    }
    // The dialog holds a bare pointer to the copy, so the copy has to outlast the modal loop.
    dialog->Destroy();
    delete copy;
}
