// The other documents open in the host: their list, and the small chooser in
// which the user picks one of them as the export target.
#pragma once

#include <string>
#include <vector>

#include <wx/event.h>

#include "kestro_host/Host.h"

#include "service/CValueDialog.h"

class wxBoxSizer;
class wxButton;
class wxListBox;
class CExportPropagateDlg;

// One open document: its window's document, its PDF document (left null by
// the enumeration) and its window title (or a file path).
struct ActiveDocument {
    AVDoc avDoc = nullptr;
    PDDoc pdDoc = nullptr;
    std::string name;
};

// Enumeration callback: appends every open document but the front one to
// the vector of ActiveDocument given as client data. Always continues.
ASBool MrkupActiveAVDocEnum(AVDoc doc, void* clientData);

// Modal list of the documents; OK writes the chosen one's document and
// title into the caller's record.
class CActiveDocumentsDlg : public CValueDialog {
public:
    CActiveDocumentsDlg(CExportPropagateDlg* parent, ActiveDocument* result,
                        std::vector<ActiveDocument>* documents);

    void OnOk(wxCommandEvent& event);

    // Scripts answer the chooser by its class name; "listBox" takes an
    // entry's text or its index.
    std::string ScriptName() const override { return "CActiveDocumentsDlg"; }
    ScriptSetting ScriptSet(const std::string& control, const std::string& value) override;

private:
    wxBoxSizer* mainSizer = nullptr;
    wxBoxSizer* buttonSizer = nullptr;
    wxListBox* listBox = nullptr;
    wxButton* okButton = nullptr;
    wxButton* cancelButton = nullptr;
    CExportPropagateDlg* parentDialog;
    ActiveDocument* result;
    std::vector<ActiveDocument>* documents;

    wxDECLARE_EVENT_TABLE();
};
