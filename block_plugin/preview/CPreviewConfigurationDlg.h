// The "Preview Configuration" dialog: pages covered, destination folder,
// autosave, layers or cloning, the configuration file and, through a
// button, the option lists. It edits a copy of the options collection.
#pragma once

#include <cstdint>

#include <wx/event.h>
#include <wx/string.h>

#include "service/CValueDialog.h"

class CPreviewOptionsCollection;

class CPreviewConfigurationDlg : public CValueDialog {
public:
    // Makes no window: the command loads "DLG_DIALOG_CONFIGURATION" into it.
    explicit CPreviewConfigurationDlg(CPreviewOptionsCollection* options);

    void Initialize();
    void SetControls(uint16_t fill);
    void SetSourceControls();
    void SetConfigurationControls();
    void SetDestinationControls();
    void FillConfiguration();
    void FillRadioConfigurationMode(const char* name, int bit);
    void FillCheckConfigurationMode(const char* name, int bit);
    void FillConfigurationMode(bool on, int bit);

    bool IsConfigInCustomFolder(const wxString& path) const;
    wxString SetConfigFile(const wxString& path) const;
    wxString GetConfigFileName(const wxString& path) const;

    void OnRadioDestination(wxCommandEvent& event);
    void OnCheckAddBlockInfo(wxCommandEvent& event);
    void OnCheckClonePDFX(wxCommandEvent& event);
    void OnBrowseDestination(wxCommandEvent& event);
    void OnConfigLoad(wxCommandEvent& event);
    void OnConfigSave(wxCommandEvent& event);
    void OnQFSOption(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

private:
    bool ChooseConfigFile(bool save, wxString& chosen);

    CPreviewOptionsCollection* options;
    wxString configFilePath;
    wxString outFolder;

    wxDECLARE_EVENT_TABLE();
};

// The "Preview Configuration..." command on the engine's collection:
// runs the dialog on a copy and takes the copy over on OK.
void RunPreviewConfiguration(CPreviewOptionsCollection* engineOptions);
