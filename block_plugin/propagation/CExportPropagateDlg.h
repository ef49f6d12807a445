// The Export dialog: the source pages, which Blocks, where they go (another
// open document, an existing file, a new file), onto which destination
// pages, and whether the template repeats and old Blocks are deleted.
#pragma once

#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "propagation/CActiveDocumentsDlg.h"
#include "service/CValueDialog.h"

class CBlocksPropagateData;

enum ChooseMode : int {
    ChooseNoMode = -1,
    ChooseOpenDocument = 0,
    ChooseExistingFile = 1,
    ChooseNewFile = 2,
};

class CExportPropagateDlg : public CValueDialog {
public:
    // Lists the other open documents; makes no window (the command loads
    // "DLG_DIALOG_EXPORT" into it).
    explicit CExportPropagateDlg(CBlocksPropagateData* data);
    ~CExportPropagateDlg() override;

    void Initialize();
    void SetChooseMode(ChooseMode mode);
    void ApplyReplaceState();
    void EnableFromPagesGroup(bool enable);
    void EnableFromDestPagesGroup(bool enable);
    bool DocumentAlreadyOpen(const std::string& path);
    void OnRadioPages(wxCommandEvent& event);
    void OnRadioDestPages(wxCommandEvent& event);
    void OnChooseMode(wxCommandEvent& event);
    void OnPageText(wxCommandEvent& event);
    void OnChoose(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

private:
    // After a choice: the destination's page count into the data and the
    // fields, and its name into the destination field.
    void RefreshDestination();

    bool bInPageText = false;
    wxString fromPageText = "1";
    wxString toPageText;
    wxString destFromPageText;
    wxString destToPageText;
    ChooseMode currentMode = ChooseNoMode;
    ActiveDocument destination;
    CBlocksPropagateData* propagateData;
    std::vector<ActiveDocument> openDocuments;
    // The file last chosen in the host's save dialog, which asked the user
    // before offering an existing file for replacement.
    std::string confirmedFile;

    wxDECLARE_EVENT_TABLE();
};
