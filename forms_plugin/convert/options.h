// Conversion options: one word of bits saying which field types are
// converted and what becomes of converted and unconverted fields, and the
// dialog that edits it.
#pragma once

#include <cstdint>

#include <wx/dialog.h>

typedef std::uint32_t ConvertingAcroFormMode;

enum : ConvertingAcroFormMode {
    kModeDeleteConverted = 0x1,
    kModeHideConverted = 0x2,
    kModeKeepUnconverted = 0x10,
    kModeDeleteUnconverted = 0x20,
    kModeCreateBlocks = 0x100,
    kModeUpdateBlocks = 0x200,
    kModeConvertText = 0x100000,
    kModeConvertButtons = 0x200000,
    kModeConvertChoices = 0x400000,
    kModeConvertSignatures = 0x800000,
    kModeAllTypes = 0xF00000,
    kModeDefault = 0xF00112,
};

class CConversionOptions {
public:
    CConversionOptions() = default;
    explicit CConversionOptions(ConvertingAcroFormMode mode) : mode_(mode) {}

    void AddMode(ConvertingAcroFormMode bits) { mode_ |= bits; }
    void ExcludeMode(ConvertingAcroFormMode bits) { mode_ &= ~bits; }
    bool HasMode(ConvertingAcroFormMode bits) const { return (mode_ & bits) == bits; }
    ConvertingAcroFormMode Mode() const { return mode_; }
    void Mode(ConvertingAcroFormMode mode) { mode_ = mode; }
    // At least one field type chosen in the plug-in's current options.
    bool Enable() const;

private:
    ConvertingAcroFormMode mode_ = kModeDefault;
};

class CConversionOptionsDlg : public wxDialog {
public:
    explicit CConversionOptionsDlg(CConversionOptions* options) : options_(options) {}
    void Initialize();
    void OnOk(wxCommandEvent& event);

private:
    CConversionOptions* options_;
    wxDECLARE_EVENT_TABLE();
};

// Shows the options dialog on a copy of the current options and stores the
// copy on OK. viaService: centred through the service (menu command) or by
// itself (from the batch dialog).
void InvokeOptionsDialog(bool viaService);
