// The batch dialog and the wrapper of the host's open, save and
// choose-folder dialogs.
#pragma once

#include <string>
#include <vector>

#include <wx/dialog.h>

#include "kestro_host/Host.h"

// Declares the dialog that edits the settings of a batch run and the chooser it uses for files and
// folders. The dialog works on an options object supplied by its creator, reading it in Initialize
// and writing it in OnOk. The static path helpers need no dialog instance, so they can also be
// called from elsewhere.
class CBatchConversionOptions;
class wxTextCtrl;

class CBatchConversionDlg : public wxDialog {
public:
    explicit CBatchConversionDlg(CBatchConversionOptions* options) : options_(options) {}
    ~CBatchConversionDlg() override;

    void Initialize();
    void OnSetSourceEdit(wxCommandEvent& event);
    void OnSetSameDestination(wxCommandEvent& event);
    void OnSetPrefix(wxCommandEvent& event);
    void OnSetSourceBrowse(wxCommandEvent& event);
    void OnSetLogBrowse(wxCommandEvent& event);
    void OnSetDestinationBrowse(wxCommandEvent& event);
    void OnInvokeOptionsDlg(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

    static int GetASPathAsText(wxTextCtrl* field, ASPathName* out);
    static void SetASPathAsText(wxTextCtrl* field, ASPathName path);
    static int GetRelativeASPathAsText(wxTextCtrl* field, const std::string& suffix, ASPathName* out,
                                       ASPathName base);
    // The variant for text not held in a control; the field variant forwards to it.
    static int GetRelativeASPathAsText(const std::string& text, const std::string& suffix, ASPathName* out,
                                       ASPathName base);
    static bool IsASPathEqual(ASPathName a, ASPathName b);
    static bool IsPDFFile(ASPathName path);

private:
    void ClearChosenFiles();

    // Host paths picked by browsing or collected by OnOk; emptied through ClearChosenFiles, also
    // on destruction.
    std::vector<ASPathName> chosenFiles_;
    // Not owned: the object has to outlive the dialog.
    CBatchConversionOptions* options_;
    wxDECLARE_EVENT_TABLE();
};

class CChooseOpenSaveDialog {
public:
    explicit CChooseOpenSaveDialog(const std::string& title) : title_(title) {}
    void AddFilter(const std::string& description, const std::string& extension, ASUns32 macType,
                   ASUns32 macCreator);
    bool ActivateOpenDialog(ASPathName initial, std::vector<ASPathName>& out);
    bool ActivateSaveDialog(ASPathName initial, ASPathName* out);
    bool ActivateChooseDialog(ASPathName initial, ASPathName* out);

private:
    enum class Kind { kOpen, kSave, kFolder };
    // Exactly one of many and one is used: many for kOpen, one for the other kinds.
    bool Activate(Kind kind, ASPathName initial, std::vector<ASPathName>* many, ASPathName* one);

    std::string title_;
    // Holds the filter strings while the host dialog refers to them.
    std::vector<std::string> extensions_;
};
