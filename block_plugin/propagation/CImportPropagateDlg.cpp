// The Import dialog: choosing the file, the page range and the repeat
// option, and the checks of OK.
#include "propagation/CImportPropagateDlg.h"

#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "propagation/CBlocksPropagateData.h"
#include "propagation/propagate_dialog_util.h"
#include "service/CFileOpenSaveDialog.h"
#include "service/CService.h"

// Collects the settings for bringing Blocks from a file into a range of pages, and writes them to
// the shared CBlocksPropagateData. The constructor takes the page count and the list of open
// documents, and Initialize then fills the loaded controls. While the dialog is up, the radio
// buttons switch the page fields, each edit passes through the text filter, and the file chooser
// fills the path field. OnOk reads the controls again, refuses a file that is missing or already
// open, and ends the dialog only when the page range is valid too.
wxBEGIN_EVENT_TABLE(CImportPropagateDlg, CValueDialog)
    EVT_RADIOBUTTON(XRCID("IDC_RADIO_ALL_PAGES"), CImportPropagateDlg::OnRadioPages)
    EVT_RADIOBUTTON(XRCID("IDC_RADIO_FROM_PAGE"), CImportPropagateDlg::OnRadioPages)
    EVT_TEXT(XRCID("IDC_EDIT_FROM_PAGE"), CImportPropagateDlg::OnPageText)
    EVT_TEXT(XRCID("IDC_EDIT_TO_PAGE"), CImportPropagateDlg::OnPageText)
    EVT_BUTTON(XRCID("IDC_BUTTON_DEST_CHOOSE"), CImportPropagateDlg::OnChoose)
    EVT_BUTTON(wxID_OK, CImportPropagateDlg::OnOk)
wxEND_EVENT_TABLE()

CImportPropagateDlg::CImportPropagateDlg(CBlocksPropagateData* data)
    : toPageText(wxString::Format("%i", data->NumberOfPages())), propagateData(data)
{
    // Kept for DocumentAlreadyOpen, which both the file chooser and OnOk consult.
    AVAppEnumDocs(MrkupActiveAVDocEnum, &openDocuments);
}

void CImportPropagateDlg::Initialize()
{
    auto* selected = XRCCTRL(*this, "IDC_RADIO_SELECTED_BLOCKS", wxRadioButton);
    // A selection in the source is not offered for import, so the button is disabled and all
    // Blocks is marked instead.
    selected->Enable(false);
    XRCCTRL(*this, "IDC_RADIO_ALL_BLOCKS", wxRadioButton)->SetValue(true);
    XRCCTRL(*this, "IDC_CHECK_REPEAT_TEMPLATE", wxCheckBox)
        ->SetValue(propagateData->HasMode(ImportRepeatTemplate));
    XRCCTRL(*this, "IDC_RADIO_ALL_PAGES", wxRadioButton)->SetValue(true);
    XRCCTRL(*this, "IDC_EDIT_FROM_PAGE", wxTextCtrl)->SetValue(fromPageText);
    XRCCTRL(*this, "IDC_EDIT_TO_PAGE", wxTextCtrl)->SetValue(toPageText);
    XRCCTRL(*this, "IDC_STATIC_OF_PAGES", wxStaticText)->SetLabel(toPageText);
    // Matches the all-pages button marked above; OnRadioPages enables the group when a range is
    // wanted.
    EnableFromPagesGroup(false);
}

void CImportPropagateDlg::EnableFromPagesGroup(bool enable)
{
    // The labels are switched together with the two fields. A name that the loaded dialog lacks is
    // passed over.
    for (const char* name : {"IDC_EDIT_FROM_PAGE", "IDC_STATIC_TO_PAGE", "IDC_EDIT_TO_PAGE",
                             "IDC_STATIC_OF", "IDC_STATIC_OF_PAGES"})
        if (wxWindow* w = FindWindow(XRCID(name)))
            w->Enable(enable);
}

bool CImportPropagateDlg::DocumentAlreadyOpen(const std::string& path)
{
    return IsPathOfOpenDocument(path, openDocuments);
}

void CImportPropagateDlg::OnRadioPages(wxCommandEvent& event)
{
    EnableFromPagesGroup(event.GetId() == XRCID("IDC_RADIO_FROM_PAGE"));
}

void CImportPropagateDlg::OnPageText(wxCommandEvent& event)
{
    const bool from = event.GetId() == XRCID("IDC_EDIT_FROM_PAGE");
    FilterPageText(bInPageText, dynamic_cast<wxTextCtrl*>(event.GetEventObject()),
                   from ? fromPageText : toPageText, event.GetString());
}

void CImportPropagateDlg::OnChoose(wxCommandEvent&)
{
    auto* destination = XRCCTRL(*this, "IDC_EDIT_DESTINATION", wxTextCtrl);
    std::string path = Utf8(destination->GetValue());
    CFileOpenSaveDialog chooser(Service.GetStringByID(1049));
    chooser.AddFilter(Service.GetStringByID(1110), "pdf", kPdfMacFileType, 0);
    chooser.AddFilter(Service.GetStringByID(1113), "qbt", kPdfMacFileType, 0);
    if (!chooser.ActivateOpenDialog("", path))
        return;
    // A refused file leaves the path field as it was, so an earlier choice is not lost.
    if (DocumentAlreadyOpen(path))
        AlertString(1182, path);
    else
        destination->SetValue(wxString::FromUTF8(path.c_str()));
}

void CImportPropagateDlg::OnOk(wxCommandEvent&)
{
    propagateData->SetMode(ImportCreateBlocks);
    const std::string text = Utf8(XRCCTRL(*this, "IDC_EDIT_DESTINATION", wxTextCtrl)->GetValue());
    // An empty field skips the conversion and fails the test below, so it gets the same message as
    // a file that does not exist.
    const std::string path = text.empty() ? text : Service.GetPOSIXPath(text);
    if (path.empty() || !wxFileName::FileExists(wxString::FromUTF8(path.c_str()))) {
        AlertString(1048);
        return;
    }
    // Compares the text as it stands in the field, the form OnChoose puts there, while the
    // converted path is the one stored below.
    if (DocumentAlreadyOpen(text)) {
        AlertString(1182, text);
        return;
    }
    // For an import, ExportFile holds the file the Blocks come from.
    propagateData->ExportFile(path);
    if (XRCCTRL(*this, "IDC_CHECK_REPEAT_TEMPLATE", wxCheckBox)->GetValue())
        propagateData->AddMode(ImportRepeatTemplate);
    if (XRCCTRL(*this, "IDC_RADIO_SELECTED_BLOCKS", wxRadioButton)->GetValue())
        propagateData->AddMode(ImportSelectedBlocks);
    if (XRCCTRL(*this, "IDC_RADIO_ALL_BLOCKS", wxRadioButton)->GetValue())
        propagateData->AddMode(ImportAllBlocks);
    if (XRCCTRL(*this, "IDC_RADIO_ALL_PAGES", wxRadioButton)->GetValue()) {
        // The start counts from 0 and the end is one past the last page, so 0 and the page count
        // cover the whole document.
        propagateData->FromPage(0);
        propagateData->ToPage(propagateData->NumberOfPages());
    }
    if (XRCCTRL(*this, "IDC_RADIO_FROM_PAGE", wxRadioButton)->GetValue()) {
        long first = 0, last = 0;
        // On a bad range the dialog stays open. File and mode are already stored by then, but the
        // next OK sets them again.
        if (!ReadPageRange(XRCCTRL(*this, "IDC_EDIT_FROM_PAGE", wxTextCtrl)->GetValue(),
                           XRCCTRL(*this, "IDC_EDIT_TO_PAGE", wxTextCtrl)->GetValue(),
                           propagateData->NumberOfPages(), first, last)) {
            AlertString(1050);
            return;
        }
        // Only the start is shifted: page 2 to page 2 becomes 1 and 2, which is one page.
        propagateData->FromPage(static_cast<int>(first - 1));
        propagateData->ToPage(static_cast<int>(last));
    }
    EndModal(5100);
}
