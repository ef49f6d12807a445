// The Export dialog: source pages, destination kind and file or document,
// destination pages and the repeat and delete options, and the checks of OK.
#include "propagation/CExportPropagateDlg.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "model/CMarkupDocCollection.h"
#include "propagation/CBlocksPropagateData.h"
#include "propagation/propagate_dialog_util.h"
#include "service/CFileOpenSaveDialog.h"
#include "service/CService.h"

namespace {

// Opens a file as a PDF document without window; null when it cannot be
// opened.
PDDoc OpenPdfFile(const std::string& file)
{
    // The path is released below whether the open succeeds or raises. A name that yields no path
    // returns early, with nothing to release.
    ASPathName path = PropagationPathFromUTF8(file);
    if (path == nullptr)
        return nullptr;
    PDDoc doc = nullptr;
    // A raise from the host lands in the handler and counts as a file that cannot be opened. The
    // result is returned only after END_HANDLER, because a plain return from inside DURING would
    // leave the exception frame in place.
    DURING
        doc = PDDocOpen(path, ASGetDefaultFileSys(), nullptr, false);
    HANDLER
        doc = nullptr;
    END_HANDLER
    ASFileSysReleasePath(ASGetDefaultFileSys(), path);
    // The caller owns the document: OnChoose closes it after counting its pages, while OnOk hands
    // it on to the propagation data.
    return doc;
}

// True only when the host reports success and says that the item is there. A name without a path
// and a raised error both count as absent, so OnOk then goes on as for a file still to be made.
bool FileExists(const std::string& file)
{
    ASPathName path = PropagationPathFromUTF8(file);
    if (path == nullptr)
        return false;
    ASFileSysItemPropsRec props{};
    // The host reads the size field to learn which layout of the record it may fill, so it has to
    // be set before the call.
    props.size = sizeof props;
    bool there = false;
    DURING
        there = ASFileSysGetItemProps(ASGetDefaultFileSys(), path, &props) == 0 && props.isThere;
    HANDLER
        there = false;
    END_HANDLER
    ASFileSysReleasePath(ASGetDefaultFileSys(), path);
    return there;
}

// Asks before an existing file is replaced; true when the user agreed.
bool ConfirmReplace(const std::string& file)
{
    const std::string message = Service.WideFormat_s(Service.GetwxStringByID(1387), file);
    const std::string ok = Service.GetStringByID(1349);
    const std::string cancel = Service.GetStringByID(1348);
    // AVAlert returns the number of the button pressed, counted from 1. OK is the first button, so
    // 1 means agreement and Cancel gives 2; the null third label leaves that button out.
    return AVAlert(ALERT_QUESTION, message.c_str(), ok.c_str(), cancel.c_str(), nullptr, false) == 1;
}

}  // namespace

// Related controls share one handler, which tells them apart by the event's id. A radio button
// added to a group needs its entry here as well as a case in that handler.
wxBEGIN_EVENT_TABLE(CExportPropagateDlg, CValueDialog)
    EVT_RADIOBUTTON(XRCID("IDC_RADIO_ALL_PAGES"), CExportPropagateDlg::OnRadioPages)
    EVT_RADIOBUTTON(XRCID("IDC_RADIO_FROM_PAGE"), CExportPropagateDlg::OnRadioPages)
    EVT_RADIOBUTTON(XRCID("IDC_RADIO_DEST_ALL_PAGES"), CExportPropagateDlg::OnRadioDestPages)
    EVT_RADIOBUTTON(XRCID("IDC_RADIO_DEST_FROM_PAGE"), CExportPropagateDlg::OnRadioDestPages)
    EVT_RADIOBUTTON(XRCID("IDC_RADIO_TO_DOCUMENT"), CExportPropagateDlg::OnChooseMode)
    EVT_RADIOBUTTON(XRCID("IDC_RADIO_TO_NEW_FILE"), CExportPropagateDlg::OnChooseMode)
    EVT_RADIOBUTTON(XRCID("IDC_RADIO_TO_FILE"), CExportPropagateDlg::OnChooseMode)
    EVT_TEXT(XRCID("IDC_EDIT_FROM_PAGE"), CExportPropagateDlg::OnPageText)
    EVT_TEXT(XRCID("IDC_EDIT_TO_PAGE"), CExportPropagateDlg::OnPageText)
    EVT_TEXT(XRCID("IDC_EDIT_DEST_FROM_PAGE"), CExportPropagateDlg::OnPageText)
    EVT_TEXT(XRCID("IDC_EDIT_DEST_TO_PAGE"), CExportPropagateDlg::OnPageText)
    EVT_BUTTON(XRCID("IDC_BUTTON_DEST_CHOOSE"), CExportPropagateDlg::OnChoose)
    EVT_BUTTON(wxID_OK, CExportPropagateDlg::OnOk)
wxEND_EVENT_TABLE()

CExportPropagateDlg::CExportPropagateDlg(CBlocksPropagateData* data)
    : toPageText(wxString::Format("%i", data->SourceNumberOfPages())), propagateData(data)
{
    // The list is taken once, at construction. Initialize uses it to decide whether an open
    // document can be the destination, and DocumentAlreadyOpen compares file paths against it.
    AVAppEnumDocs(MrkupActiveAVDocEnum, &openDocuments);
}

CExportPropagateDlg::~CExportPropagateDlg() = default;

// Needs the dialog's controls to exist, so it can run only after the window has been loaded from
// its resource.
void CExportPropagateDlg::Initialize()
{
    CMarkupDocCollection* collection =
        pMrkupCollectionMap != nullptr ? pMrkupCollectionMap->FindDocument(propagateData->avSourceDoc())
                                       : nullptr;
    const bool hasSelection = collection != nullptr && collection->HasSelectedBlocks();
    auto* selected = XRCCTRL(*this, "IDC_RADIO_SELECTED_BLOCKS", wxRadioButton);
    // The choice of selected Blocks is offered only when the document has a selection and the mode
    // asks for it. With no selection, it is off and disabled, and the test below turns on all
    // Blocks whatever the mode says.
    const bool selectedOn = hasSelection && propagateData->HasMode(ImportSelectedBlocks);
    selected->SetValue(selectedOn);
    selected->Enable(selectedOn);
    XRCCTRL(*this, "IDC_RADIO_ALL_BLOCKS", wxRadioButton)
        ->SetValue(propagateData->HasMode(ImportAllBlocks) || !hasSelection);
    XRCCTRL(*this, "IDC_CHECK_REPEAT_TEMPLATE", wxCheckBox)
        ->SetValue(propagateData->HasMode(ImportRepeatTemplate));
    XRCCTRL(*this, "IDC_RADIO_ALL_PAGES", wxRadioButton)->SetValue(true);
    XRCCTRL(*this, "IDC_EDIT_FROM_PAGE", wxTextCtrl)->SetValue(fromPageText);
    XRCCTRL(*this, "IDC_EDIT_TO_PAGE", wxTextCtrl)->SetValue(toPageText);
    XRCCTRL(*this, "IDC_STATIC_OF_PAGES", wxStaticText)->SetLabel(toPageText);
    XRCCTRL(*this, "IDC_RADIO_DEST_ALL_PAGES", wxRadioButton)->SetValue(true);
    EnableFromPagesGroup(false);
    EnableFromDestPagesGroup(false);
    // Setting a radio button from code raises no radio event, so the mode is set here by hand and
    // the matching button is marked after it. As currentMode starts as ChooseNoMode, this first
    // call also clears the destination fields.
    SetChooseMode(ChooseExistingFile);
    XRCCTRL(*this, "IDC_RADIO_TO_FILE", wxRadioButton)->SetValue(true);
    // With nothing in the list, CActiveDocumentsDlg would have no document to offer.
    if (openDocuments.empty())
        XRCCTRL(*this, "IDC_RADIO_TO_DOCUMENT", wxRadioButton)->Enable(false);
    XRCCTRL(*this, "IDC_CHECK_REPLACE_FILES", wxCheckBox)->SetValue(false);
}

void CExportPropagateDlg::SetChooseMode(ChooseMode mode)
{
    // A destination chosen under one mode means nothing under another, so a real change drops it.
    // Pressing the button of the current mode again keeps what was chosen.
    if (mode != currentMode) {
        XRCCTRL(*this, "IDC_EDIT_DEST_FROM_PAGE", wxTextCtrl)->SetValue(wxEmptyString);
        XRCCTRL(*this, "IDC_EDIT_DEST_TO_PAGE", wxTextCtrl)->SetValue(wxEmptyString);
        XRCCTRL(*this, "IDC_EDIT_DESTINATION", wxTextCtrl)->SetValue(wxEmptyString);
        XRCCTRL(*this, "IDC_STATIC_DEST_OF_PAGES", wxStaticText)->SetLabel(wxEmptyString);
        // The pointers are dropped without closing anything: a document kept here between events
        // comes from the list of open ones and belongs to the host, since OnChoose closes the
        // files it opens itself.
        destination.avDoc = nullptr;
        destination.pdDoc = nullptr;
    }
    currentMode = mode;
    XRCCTRL(*this, "IDC_EDIT_DESTINATION", wxTextCtrl)
        ->Enable(mode == ChooseExistingFile || mode == ChooseNewFile);
    XRCCTRL(*this, "IDC_CHECK_REPLACE_FILES", wxCheckBox)->Enable(mode == ChooseExistingFile);
    XRCCTRL(*this, "IDC_RADIO_DEST_FROM_PAGE", wxRadioButton)->Enable(mode != ChooseNewFile);
    EnableFromDestPagesGroup(mode != ChooseNewFile);
    // Has to follow the Enable calls above, because it reads whether the replace-files box is
    // enabled.
    ApplyReplaceState();
}

// Deleting the old Blocks makes sense only where the destination's pages are kept. A new file, or
// one replaced as a whole, has none to delete, so the option is disabled for both.
void CExportPropagateDlg::ApplyReplaceState()
{
    auto* replaceFiles = XRCCTRL(*this, "IDC_CHECK_REPLACE_FILES", wxCheckBox);
    // A disabled box can still hold its tick, so both states are asked. OnChoose and OnOk use the
    // same test and must stay in step with this one.
    const bool replacing = replaceFiles->IsEnabled() && replaceFiles->GetValue();
    XRCCTRL(*this, "IDC_CHECK_REPLACE_TEMPLATE", wxCheckBox)
        ->Enable(!(currentMode == ChooseNewFile || replacing));
}

void CExportPropagateDlg::EnableFromPagesGroup(bool enable)
{
    for (const char* name : {"IDC_EDIT_FROM_PAGE", "IDC_STATIC_TO_PAGE", "IDC_EDIT_TO_PAGE",
                             "IDC_STATIC_OF", "IDC_STATIC_OF_PAGES"})
        if (wxWindow* w = FindWindow(XRCID(name)))
            w->Enable(enable);
}

void CExportPropagateDlg::EnableFromDestPagesGroup(bool enable)
{
    for (const char* name : {"IDC_EDIT_DEST_FROM_PAGE", "IDC_STATIC_DEST_TO_PAGE",
                             "IDC_EDIT_DEST_TO_PAGE", "IDC_STATIC_DEST_OF", "IDC_STATIC_DEST_OF_PAGES"})
        if (wxWindow* w = FindWindow(XRCID(name)))
            w->Enable(enable);
}

bool CExportPropagateDlg::DocumentAlreadyOpen(const std::string& path)
{
    return IsPathOfOpenDocument(path, openDocuments);
}

void CExportPropagateDlg::OnRadioPages(wxCommandEvent& event)
{
    EnableFromPagesGroup(event.GetId() == XRCID("IDC_RADIO_FROM_PAGE"));
}

void CExportPropagateDlg::OnRadioDestPages(wxCommandEvent& event)
{
    EnableFromDestPagesGroup(event.GetId() == XRCID("IDC_RADIO_DEST_FROM_PAGE"));
}

void CExportPropagateDlg::OnChooseMode(wxCommandEvent& event)
{
    if (event.GetId() == XRCID("IDC_RADIO_TO_DOCUMENT"))
        SetChooseMode(ChooseOpenDocument);
    else if (event.GetId() == XRCID("IDC_RADIO_TO_FILE"))
        SetChooseMode(ChooseExistingFile);
    else if (event.GetId() == XRCID("IDC_RADIO_TO_NEW_FILE"))
        SetChooseMode(ChooseNewFile);
}

void CExportPropagateDlg::OnPageText(wxCommandEvent& event)
{
    const int id = event.GetId();
    // The event table binds four page fields to this handler, so whatever is not one of the first
    // three is the last destination page.
    wxString* stored = id == XRCID("IDC_EDIT_FROM_PAGE")        ? &fromPageText
                       : id == XRCID("IDC_EDIT_TO_PAGE")        ? &toPageText
                       : id == XRCID("IDC_EDIT_DEST_FROM_PAGE") ? &destFromPageText
                                                                 : &destToPageText;
    // The stored text and the flag are members, so the filter finds them again at the next event.
    // The one flag serves all four fields.
    FilterPageText(bInPageText, dynamic_cast<wxTextCtrl*>(event.GetEventObject()), *stored,
                   event.GetString());
}

void CExportPropagateDlg::RefreshDestination()
{
    // Without a document, as after the save dialog or when the file could not be opened, the page
    // count and page fields stay as they are and only the name is shown.
    if (destination.pdDoc != nullptr) {
        const int n = PDDocGetNumPages(destination.pdDoc);
        propagateData->NumberOfPages(n);
        propagateData->ToPage(n);
        const wxString count = wxString::Format("%i", propagateData->NumberOfPages());
        XRCCTRL(*this, "IDC_EDIT_DEST_FROM_PAGE", wxTextCtrl)->SetValue("1");
        XRCCTRL(*this, "IDC_EDIT_DEST_TO_PAGE", wxTextCtrl)->SetValue(count);
        XRCCTRL(*this, "IDC_STATIC_DEST_OF_PAGES", wxStaticText)->SetLabel(count);
    }
    XRCCTRL(*this, "IDC_EDIT_DESTINATION", wxTextCtrl)
        ->SetValue(wxString::FromUTF8(destination.name.c_str()));
}

// Either picks one of the open documents or asks for a file name. The first leaves
// destination.pdDoc set for OnOk; the second leaves it null, so that OnOk goes by the name in the
// field.
void CExportPropagateDlg::OnChoose(wxCommandEvent&)
{
    if (currentMode == ChooseOpenDocument) {
        CActiveDocumentsDlg chooser(this, &destination, &openDocuments);
        if (Service.InvokeModalDialog(&chooser, true) == 5100 && destination.avDoc != nullptr) {
            // This document belongs to its AVDoc and is not closed here, unlike one from
            // OpenPdfFile.
            destination.pdDoc = AVDocGetPDDoc(destination.avDoc);
            RefreshDestination();
        }
        return;
    }
    if (currentMode != ChooseExistingFile && currentMode != ChooseNewFile)
        return;
    auto* replaceFiles = XRCCTRL(*this, "IDC_CHECK_REPLACE_FILES", wxCheckBox);
    const bool replace = replaceFiles->IsEnabled() && replaceFiles->GetValue();
    destination.avDoc = nullptr;
    bool took = false;
    {
        CFileOpenSaveDialog chooser(Service.GetStringByID(1047));
        chooser.AddFilter(Service.GetStringByID(1110), "pdf", kPdfMacFileType, 0);
        chooser.AddFilter(Service.GetStringByID(1112), "qbt", kPdfMacFileType, 0);
        // Only an existing file whose content is kept goes through the open dialog. A new file and
        // one to be replaced go through the save dialog, which lets the user name a file that is
        // not there yet.
        const bool opening = currentMode == ChooseExistingFile && !replace;
        std::string path;
        const bool chosen = opening ? chooser.ActivateOpenDialog("", path)
                                    : chooser.ActivateSaveDialog("", path);
        if (chosen) {
            if (DocumentAlreadyOpen(path)) {
                AlertString(1182, path);
            } else {
                destination.name = path;
                took = true;
                // Remembered so that OnOk does not ask a second time about a file the save dialog
                // has already offered. There is nothing to count in such a file, so it is not
                // opened.
                if (!opening)
                    confirmedFile = path;
                else if (destination.pdDoc == nullptr)
                    destination.pdDoc = OpenPdfFile(path);
            }
        }
        AVSysSetWaitCursor(false, 0);
    }
    // Runs before the close below, because it counts the pages of the open document. After a
    // cancel or a refused path the fields keep their earlier content.
    if (took)
        RefreshDestination();
    // A file is held open only while its pages are counted.
    if (destination.pdDoc != nullptr)
        PDDocClose(destination.pdDoc);
    // Clearing the pointer keeps OnOk from using a closed document and sends it to the branch that
    // opens the file again by name.
    destination.pdDoc = nullptr;
    destination.avDoc = nullptr;
}

// Copies the controls into the propagation data, checks them on the way and closes the dialog only
// when pages and destination are both accepted. After a refusal the dialog stays open, and the
// next OK goes through all the steps again.
void CExportPropagateDlg::OnOk(wxCommandEvent&)
{
    // The base mode comes first; the AddMode calls here and near the end add the options to it.
    propagateData->SetMode(ImportCreateBlocks);
    if (XRCCTRL(*this, "IDC_RADIO_SELECTED_BLOCKS", wxRadioButton)->GetValue())
        propagateData->AddMode(ImportSelectedBlocks);
    if (XRCCTRL(*this, "IDC_RADIO_ALL_BLOCKS", wxRadioButton)->GetValue())
        propagateData->AddMode(ImportAllBlocks);
    if (XRCCTRL(*this, "IDC_CHECK_REPEAT_TEMPLATE", wxCheckBox)->GetValue())
        propagateData->AddMode(ImportRepeatTemplate);

    long first = 0, last = 0;
    if (XRCCTRL(*this, "IDC_RADIO_ALL_PAGES", wxRadioButton)->GetValue()) {
        propagateData->SourceFromPage(0);
        propagateData->SourceToPage(propagateData->SourceNumberOfPages());
    } else if (XRCCTRL(*this, "IDC_RADIO_FROM_PAGE", wxRadioButton)->GetValue()) {
        if (!ReadPageRange(XRCCTRL(*this, "IDC_EDIT_FROM_PAGE", wxTextCtrl)->GetValue(),
                           XRCCTRL(*this, "IDC_EDIT_TO_PAGE", wxTextCtrl)->GetValue(),
                           propagateData->SourceNumberOfPages(), first, last)) {
            AlertString(1050);
            return;
        }
        // The fields count pages from 1, while the data holds a start counted from 0 and an end
        // one past the last page. Pages 3 to 5 are stored as 2 and 5, which covers indexes 2, 3
        // and 4; all pages of a 10-page document are 0 and 10.
        propagateData->SourceFromPage(static_cast<int>(first - 1));
        propagateData->SourceToPage(static_cast<int>(last));
    }
    if (XRCCTRL(*this, "IDC_RADIO_DEST_ALL_PAGES", wxRadioButton)->GetValue()) {
        propagateData->FromPage(0);
        propagateData->ToPage(propagateData->NumberOfPages());
    } else if (XRCCTRL(*this, "IDC_RADIO_DEST_FROM_PAGE", wxRadioButton)->GetValue()) {
        if (!ReadPageRange(XRCCTRL(*this, "IDC_EDIT_DEST_FROM_PAGE", wxTextCtrl)->GetValue(),
                           XRCCTRL(*this, "IDC_EDIT_DEST_TO_PAGE", wxTextCtrl)->GetValue(),
                           propagateData->NumberOfPages(), first, last)) {
            AlertString(1050);
            return;
        }
        propagateData->FromPage(static_cast<int>(first - 1));
        propagateData->ToPage(static_cast<int>(last));
    }

    auto* replaceFiles = XRCCTRL(*this, "IDC_CHECK_REPLACE_FILES", wxCheckBox);
    // True when the destination is to be written from nothing: a new file, or an existing one with
    // replacement ticked.
    const bool anew = XRCCTRL(*this, "IDC_RADIO_TO_NEW_FILE", wxRadioButton)->GetValue() ||
                      (XRCCTRL(*this, "IDC_RADIO_TO_FILE", wxRadioButton)->GetValue() &&
                       replaceFiles->IsEnabled() && replaceFiles->GetValue());
    bool accepted = false;
    // Only a choice among the open documents leaves this pointer set, as OnChoose clears it for
    // files.
    if (destination.pdDoc != nullptr) {
        propagateData->avDestinationDoc(destination.avDoc);
        propagateData->pdDestinationDoc(destination.pdDoc);
        accepted = true;
    } else {
        // The field is read again because the user may have typed over the chosen name.
        destination.name = Utf8(XRCCTRL(*this, "IDC_EDIT_DESTINATION", wxTextCtrl)->GetValue());
        if (destination.name.empty()) {
            AlertString(1046);
        } else if (DocumentAlreadyOpen(destination.name)) {
            AlertString(1182, destination.name);
        } else {
            propagateData->avDestinationDoc(nullptr);
            propagateData->ExportFile(destination.name);
            const bool exists = FileExists(destination.name);
            if (anew) {
                // A file that is there is replaced only when the user said
                // so, here or in the save dialog that offered it.
                propagateData->pdDestinationDoc(nullptr);
                // The tests run from left to right, so the question comes last and only when
                // needed. If the save dialog gave a.pdf and the user then typed the name of an
                // existing b.pdf, the first two tests fail and ConfirmReplace asks.
                accepted = !exists ||
                           CanonicalPath(destination.name) == CanonicalPath(confirmedFile) ||
                           ConfirmReplace(destination.name);
            } else if (exists) {
                // The document stays open on success: it passes to the propagation data and is not
                // closed in this method.
                if (PDDoc doc = OpenPdfFile(destination.name)) {
                    propagateData->pdDestinationDoc(doc);
                    accepted = true;
                } else {
                    AlertString(1046);
                }
            } else {
                // A missing file is accepted here too. The null document tells this case from an
                // opened one, and the name is already in ExportFile.
                propagateData->pdDestinationDoc(nullptr);
                accepted = true;
            }
        }
    }
    auto* replaceTemplate = XRCCTRL(*this, "IDC_CHECK_REPLACE_TEMPLATE", wxCheckBox);
    // A tick left from another mode must not count, hence the test for an enabled box.
    if (replaceTemplate->IsEnabled() && replaceTemplate->GetValue())
        propagateData->AddMode(ImportReplaceTemplate);
    if (accepted)
        EndModal(5100);
}
