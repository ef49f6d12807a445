// The About box: the plug-in's logo, its version with the version of the PDF
// library inside it, the library version the Blocks call for, and the range
// of host versions the plug-in works with.
#pragma once

#include <string>

#include <wx/dialog.h>

class CBlockAboutDlg : public wxDialog {
public:
    explicit CBlockAboutDlg(wxWindow* parent);

    void OnOk(wxCommandEvent& event);

    // The library's version as its binding reports it (UTF-8). Throws the
    // binding's exception when the library cannot be reached.
    static std::string LibraryVersion();

private:
    wxDECLARE_EVENT_TABLE();
};

// Version literals of the plug-in.
extern const char* const kPluginVersion;          // "4.6p3"
extern const char* const kRequiredLibraryVersion;  // "8.0.1"
