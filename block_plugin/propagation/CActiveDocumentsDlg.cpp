// The list of the other open documents and the chooser that offers them as
// export targets.
#include "propagation/CActiveDocumentsDlg.h"

#include <cstdlib>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>

#include "propagation/CExportPropagateDlg.h"
#include "service/CService.h"

ASBool MrkupActiveAVDocEnum(AVDoc doc, void* clientData)
{
    if (doc == nullptr || doc == AVAppGetActiveDoc() || clientData == nullptr)
        return true;
    ASText title = ASTextNew();
    // If the host raises an error while the title is read, name stays empty and the document is
    // still listed; the title object is destroyed either way.
    std::string name;
    DURING
        AVWindowGetTitle(AVDocGetAVWindow(doc), title);
        name = Service.UTF8FromASText(title);
    HANDLER
    END_HANDLER
    ASTextDestroy(title);
    ActiveDocument record;
    record.avDoc = doc;
    record.name = name;
    static_cast<std::vector<ActiveDocument>*>(clientData)->push_back(record);
    return true;
}

wxBEGIN_EVENT_TABLE(CActiveDocumentsDlg, CValueDialog)
    EVT_BUTTON(wxID_OK, CActiveDocumentsDlg::OnOk)
wxEND_EVENT_TABLE()

CActiveDocumentsDlg::CActiveDocumentsDlg(CExportPropagateDlg* parent, ActiveDocument* record,
                                         std::vector<ActiveDocument>* list)
    : CValueDialog(parent, Service.GetwxStringByID(1385),
                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "dialog"),
      parentDialog(parent),
      result(record),
      documents(list)
{
    mainSizer = new wxBoxSizer(wxVERTICAL);
    buttonSizer = new wxBoxSizer(wxHORIZONTAL);
    listBox = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(300, 200), 0, nullptr,
                            wxLB_SINGLE, wxDefaultValidator, "listBox");
    if (documents != nullptr) {
        unsigned i = 0;
        for (const ActiveDocument& d : *documents) {
            // A title that is not valid UTF-8 shows as an empty entry.
            listBox->Append(wxString::FromUTF8(d.name.c_str()));
            // The list box is not sorted, so entry i is the one just appended and the counter
            // stays in step with it. The document handle is stored as untyped client data, which
            // the list box does not own, and OnOk casts it back.
            listBox->SetClientData(i++, d.avDoc);
        }
    }
    // Preselecting the first entry lets OK work at once; an empty list has no valid index to
    // select.
    if (listBox->GetCount() > 0)
        listBox->SetSelection(0);
    mainSizer->Add(listBox, 1, wxEXPAND | wxALL, 5);
    mainSizer->AddSpacer(10);
    okButton = new wxButton(this, wxID_OK, Service.GetwxStringByID(1349), wxDefaultPosition,
                            wxSize(100, 24), 0, wxDefaultValidator, "button");
    cancelButton = new wxButton(this, wxID_CANCEL, Service.GetwxStringByID(1348), wxDefaultPosition,
                                wxSize(100, 24), 0, wxDefaultValidator, "button");
    buttonSizer->Add(okButton, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    buttonSizer->AddSpacer(5);
    buttonSizer->Add(cancelButton, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    mainSizer->Add(buttonSizer, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    SetSizer(mainSizer);
    mainSizer->Fit(this);
    // Escape and the close box then act like the Cancel button.
    SetEscapeId(wxID_CANCEL);
}

// The event is not passed on to the stock OK handling, so an early return leaves the dialog open.
void CActiveDocumentsDlg::OnOk(wxCommandEvent&)
{
    const int index = listBox->GetSelection();
    // OK hands back one of the listed documents or nothing at all.
    if (index == wxNOT_FOUND || result == nullptr)
        return;
    // The name is the text shown, while the document comes from the client data, so entries with
    // equal titles remain distinct. Both are set before EndModal, so the record is complete when
    // ShowModal returns.
    result->name = listBox->GetString(static_cast<unsigned>(index)).utf8_string();
    result->avDoc = static_cast<AVDoc>(listBox->GetClientData(static_cast<unsigned>(index)));
    EndModal(5100);
}

ScriptSetting CActiveDocumentsDlg::ScriptSet(const std::string& control, const std::string& value)
{
    if (control != "listBox")
        return CValueDialog::ScriptSet(control, value);
    // Text is tried before position, case-sensitively: "1" selects an entry titled 1 if there is
    // one, otherwise the second entry.
    const int byText = listBox->FindString(wxString::FromUTF8(value.c_str()), true);
    if (byText != wxNOT_FOUND) {
        listBox->SetSelection(byText);
        return ScriptSetting::kTaken;
    }
    char* end = nullptr;
    const long index = std::strtol(value.c_str(), &end, 10);
    // For an empty string strtol converts nothing yet leaves end at the terminator, hence the
    // separate test. "3x" stops at the x and is refused, as is an index equal to the entry count,
    // so an empty list takes no index.
    if (value.empty() || end == nullptr || *end != '\0' || index < 0 ||
        index >= static_cast<long>(listBox->GetCount()))
        return ScriptSetting::kUnknown;
    listBox->SetSelection(static_cast<int>(index));
    return ScriptSetting::kTaken;
}
