// The Import dialog: the PDF or template file whose Blocks are imported,
// the pages of the front document that receive them, and whether the
// file's pages repeat.
#pragma once

#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "propagation/CActiveDocumentsDlg.h"
#include "service/CValueDialog.h"

class CBlocksPropagateData;

class CImportPropagateDlg : public CValueDialog {
public:
    // Lists the other open documents; makes no window (the command loads
    // "DLG_DIALOG_IMPORT" into it).
    explicit CImportPropagateDlg(CBlocksPropagateData* data);

    void Initialize();
    void EnableFromPagesGroup(bool enable);
    // True when path is the file of a document open in the host.
    bool DocumentAlreadyOpen(const std::string& path);
    void OnRadioPages(wxCommandEvent& event);
    void OnPageText(wxCommandEvent& event);
    void OnChoose(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

private:
    bool bInPageText = false;
    wxString fromPageText = "1";
    wxString toPageText;
    CBlocksPropagateData* propagateData;
    std::vector<ActiveDocument> openDocuments;

    wxDECLARE_EVENT_TABLE();
};
