// The Duplicate dialog: which Blocks of the page shown are copied (the
// selected ones or all) and onto which pages of the same document.
#pragma once

#include <wx/event.h>
#include <wx/string.h>

#include "service/CValueDialog.h"

class CBlocksPropagateData;

class CInternalPropagateDlg : public CValueDialog {
public:
    // Makes no window: the command loads "DLG_DIALOG_DUPLICATE" into it.
    explicit CInternalPropagateDlg(CBlocksPropagateData* data);

    void Initialize();
    void EnableFromPagesGroup(bool enable);
    void OnRadioDuplicate(wxCommandEvent& event);
    void OnPageText(wxCommandEvent& event);
    void OnOk(wxCommandEvent& event);

private:
    bool bInPageText = false;
    wxString fromPageText = "1";
    wxString toPageText;
    CBlocksPropagateData* propagateData;

    wxDECLARE_EVENT_TABLE();
};
