/*
 * Lets the user edit the preview settings on a copy of the options collection, which the engine's
 * collection takes over only on OK. RunPreviewConfiguration makes the copy, loads the window and
 * calls Initialize, which fills the controls from the copy. Some handlers change the copy at once,
 * while the remaining controls are read by FillConfiguration in OnOk. configFilePath keeps the
 * full path of the configuration file, because the field may show just its name. The XRC window
 * must be loaded before the methods that look up controls can run.
 */
#include "preview/CPreviewConfigurationDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "kestro_host/Host.h"
#include "preview/CPreviewOptionsCollection.h"
#include "preview/CPreviewOptionsDlg.h"
#include "service/CFileOpenSaveDialog.h"
#include "service/CService.h"
#include "service/toolkit_host.h"

// OnOk handles wxID_OK without skipping the event, so the standard dialog handling does not run
// and OnOk has to end the dialog itself. Controls without an entry here, such as the page radios
// and autosave, are read on OK.
wxBEGIN_EVENT_TABLE(CPreviewConfigurationDlg, CValueDialog)
    EVT_RADIOBUTTON(XRCID("IDC_RADIO_DEFAULT_OUTPUT"), CPreviewConfigurationDlg::OnRadioDestination)
    EVT_RADIOBUTTON(XRCID("IDC_RADIO_EXT_FOLDER"), CPreviewConfigurationDlg::OnRadioDestination)
    EVT_CHECKBOX(XRCID("IDC_CHECK_ADD_LAYER"), CPreviewConfigurationDlg::OnCheckAddBlockInfo)
    EVT_CHECKBOX(XRCID("IDC_CHECK_CLONE_PDFX"), CPreviewConfigurationDlg::OnCheckClonePDFX)
    EVT_BUTTON(XRCID("IDC_BUTTON_BROWSE_EXT_FOLDER"), CPreviewConfigurationDlg::OnBrowseDestination)
    EVT_BUTTON(XRCID("IDC_BUTTON_CONFIG_LOAD"), CPreviewConfigurationDlg::OnConfigLoad)
    EVT_BUTTON(XRCID("IDC_BUTTON_CONFIG_SAVE"), CPreviewConfigurationDlg::OnConfigSave)
    EVT_BUTTON(XRCID("IDC_BUTTON_QFS_OPTIONS"), CPreviewConfigurationDlg::OnQFSOption)
    EVT_BUTTON(wxID_OK, CPreviewConfigurationDlg::OnOk)
wxEND_EVENT_TABLE()

namespace {

// Ties a control to its mode bit; radio tells which control class the window found by name is cast
// to.
struct ModeControl {
    const char* name;
    int bit;
    bool radio;
};

constexpr ModeControl kModeControls[] = {
    {"IDC_RADIO_SOURCE_PAGE", QFSModePage, true},
    {"IDC_RADIO_SOURCE_ALL_PAGES", QFSModeDocument, true},
    {"IDC_RADIO_DEFAULT_OUTPUT", QFSModeSourceFolder, true},
    {"IDC_RADIO_EXT_FOLDER", QFSModeOtherFolder, true},
    {"IDC_CHECK_AUTOSAVE", QFSModeAutosave, false},
    {"IDC_CHECK_ADD_LAYER", QFSModeLayers, false},
    {"IDC_CHECK_CLONE_PDFX", QFSModeClone, false},
};

}  // namespace

// The collection is borrowed, not owned: the caller keeps it alive while the dialog runs and
// deletes it afterwards.
CPreviewConfigurationDlg::CPreviewConfigurationDlg(CPreviewOptionsCollection* collection) : options(collection) {}

void CPreviewConfigurationDlg::Initialize()
{
    // Both members must be set before SetControls, which shows them in the two text fields.
    outFolder = options->wxGetOutFolder();
    configFilePath = options->wxGetXMLPath();
    SetControls(0);
}

void CPreviewConfigurationDlg::SetControls(uint16_t fill)
{
    // A non-zero fill first takes the current control states into the options, so they survive the
    // redraw; with 0 the controls are overwritten from the options.
    if (fill != 0)
        FillConfiguration();
    SetSourceControls();
    SetConfigurationControls();
    SetDestinationControls();
    Refresh();
}

void CPreviewConfigurationDlg::SetSourceControls()
{
    XRCCTRL(*this, "IDC_RADIO_SOURCE_PAGE", wxRadioButton)->SetValue(options->HasMode(QFSModePage));
    XRCCTRL(*this, "IDC_RADIO_SOURCE_ALL_PAGES", wxRadioButton)->SetValue(options->HasMode(QFSModeDocument));
}

void CPreviewConfigurationDlg::SetConfigurationControls()
{
    const bool layers = options->HasMode(QFSModeLayers);
    const bool clone = options->HasMode(QFSModeClone);
    XRCCTRL(*this, "IDC_CHECK_AUTOSAVE", wxCheckBox)->SetValue(options->HasMode(QFSModeAutosave));
    // Layers and cloning exclude each other. If the options carry both bits, neither box is
    // ticked, and the next FillConfiguration clears both bits.
    XRCCTRL(*this, "IDC_CHECK_ADD_LAYER", wxCheckBox)->SetValue(layers && !clone);
    XRCCTRL(*this, "IDC_CHECK_CLONE_PDFX", wxCheckBox)->SetValue(clone && !layers);
    // ChangeValue sets the text without sending a text event, which SetValue would do.
    XRCCTRL(*this, "IDC_EDIT_CONFIG_FILE", wxTextCtrl)->ChangeValue(SetConfigFile(configFilePath));
}

void CPreviewConfigurationDlg::SetDestinationControls()
{
    const bool other = options->HasMode(QFSModeOtherFolder);
    XRCCTRL(*this, "IDC_RADIO_DEFAULT_OUTPUT", wxRadioButton)->SetValue(options->HasMode(QFSModeSourceFolder));
    XRCCTRL(*this, "IDC_RADIO_EXT_FOLDER", wxRadioButton)->SetValue(other);
    XRCCTRL(*this, "IDC_BUTTON_BROWSE_EXT_FOLDER", wxButton)->Enable(other);
    auto* folder = XRCCTRL(*this, "IDC_EDIT_EXT_FOLDER", wxTextCtrl);
    folder->ChangeValue(outFolder);
    folder->Enable(other);
}

void CPreviewConfigurationDlg::FillConfiguration()
{
    for (const ModeControl& c : kModeControls) {
        if (c.radio)
            FillRadioConfigurationMode(c.name, c.bit);
        else
            FillCheckConfigurationMode(c.name, c.bit);
    }
}

void CPreviewConfigurationDlg::FillRadioConfigurationMode(const char* name, int bit)
{
    // A control missing from the dialog gives null and leaves its bit as it was.
    if (auto* radio = XRCCTRL(*this, name, wxRadioButton))
        FillConfigurationMode(radio->GetValue(), bit);
}

void CPreviewConfigurationDlg::FillCheckConfigurationMode(const char* name, int bit)
{
    if (auto* check = XRCCTRL(*this, name, wxCheckBox))
        FillConfigurationMode(check->GetValue(), bit);
}

void CPreviewConfigurationDlg::FillConfigurationMode(bool on, int bit)
{
    // Clearing matters as much as setting: when the choice moves from one page to all pages, the
    // bit of the radio left behind has to go.
    if (on)
        options->AddMode(bit);
    else
        options->ExcludeMode(bit);
}

bool CPreviewConfigurationDlg::IsConfigInCustomFolder(const wxString& path) const
{
    // The volume is kept but no closing separator is added, so the plug-in path is needed in the
    // same form to compare equal. A bare name has an empty folder and so counts as custom.
    const wxString folder = wxFileName(path).GetPath(wxPATH_GET_VOLUME);
    return folder.CmpNoCase(Service.GetwxPluginPath(false)) != 0;
}

wxString CPreviewConfigurationDlg::SetConfigFile(const wxString& path) const
{
    // The argument only decides the form; the text itself comes from configFilePath. With a.txt in
    // the plug-in folder as configFilePath, a path in that folder gives "a.txt", any other the
    // full path.
    if (IsConfigInCustomFolder(path))
        return configFilePath;
    return wxFileName(configFilePath).GetFullName();
}

wxString CPreviewConfigurationDlg::GetConfigFileName(const wxString& path) const
{
    // A bare name is shown as it is. Otherwise SetConfigFile answers from configFilePath, so
    // callers store the new path there first.
    if (wxFileName(path).GetPath().empty())
        return path;
    return SetConfigFile(path);
}

void CPreviewConfigurationDlg::OnRadioDestination(wxCommandEvent& event)
{
    const bool other = event.GetId() == XRCID("IDC_RADIO_EXT_FOLDER");
    XRCCTRL(*this, "IDC_EDIT_EXT_FOLDER", wxTextCtrl)->Enable(other);
    XRCCTRL(*this, "IDC_BUTTON_BROWSE_EXT_FOLDER", wxButton)->Enable(other);
    // Both radios are read, so one bit is set and the other cleared. The options must be current
    // here because SetDestinationControls, run after browsing, sets the radios from them.
    FillRadioConfigurationMode("IDC_RADIO_DEFAULT_OUTPUT", QFSModeSourceFolder);
    FillRadioConfigurationMode("IDC_RADIO_EXT_FOLDER", QFSModeOtherFolder);
}

void CPreviewConfigurationDlg::OnCheckAddBlockInfo(wxCommandEvent&)
{
    // Only ticking clears the other box, so both may be off. SetValue sends no event, so the other
    // handler is not triggered in turn.
    if (XRCCTRL(*this, "IDC_CHECK_ADD_LAYER", wxCheckBox)->GetValue())
        XRCCTRL(*this, "IDC_CHECK_CLONE_PDFX", wxCheckBox)->SetValue(false);
}

void CPreviewConfigurationDlg::OnCheckClonePDFX(wxCommandEvent&)
{
    if (XRCCTRL(*this, "IDC_CHECK_CLONE_PDFX", wxCheckBox)->GetValue())
        XRCCTRL(*this, "IDC_CHECK_ADD_LAYER", wxCheckBox)->SetValue(false);
}

void CPreviewConfigurationDlg::OnBrowseDestination(wxCommandEvent&)
{
    // wxDD_CHANGE_DIR also moves the process's working folder to the folder chosen, which is one
    // reason why relative paths must not be kept.
    wxDirDialog chooser(this, Service.GetwxStringByID(1224), XRCCTRL(*this, "IDC_EDIT_EXT_FOLDER", wxTextCtrl)->GetValue(),
                        wxDD_DEFAULT_STYLE | wxDD_CHANGE_DIR, wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
    if (Service.InvokeModalDialog(&chooser) != wxID_OK)
        return;
    // A chooser that ends with OK but names no folder chooses nothing.
    if (chooser.GetPath().empty())
        return;
    // Stored before SetDestinationControls, which shows outFolder in the field.
    outFolder = chooser.GetPath();
    options->wxSetOutFolder(outFolder);
    SetDestinationControls();
}

bool CPreviewConfigurationDlg::ChooseConfigFile(bool save, wxString& chosen)
{
    const wxString field = XRCCTRL(*this, "IDC_EDIT_CONFIG_FILE", wxTextCtrl)->GetValue();
    // A bare name in the field counts as custom, so the full configFilePath is suggested for it.
    const std::string suggested = SetConfigFile(field.empty() ? configFilePath : field).utf8_string();
    CFileOpenSaveDialog dialog(Service.GetStringByID(save ? 1223 : 1222));
    // Packs the four letters with the first one highest, giving 0x54455854.
    const unsigned text = ('T' << 24) | ('E' << 16) | ('X' << 8) | 'T';
    dialog.AddFilter(Service.GetStringByID(1225), "QFSoptions", text, 0);
    dialog.AddFilter(Service.GetStringByID(1111), "", 0, 0);
    std::string result;
    const bool ok = save ? dialog.ActivateSaveDialog(suggested, result) : dialog.ActivateOpenDialog(suggested, result);
    if (!ok)
        return false;
    chosen = wxString::FromUTF8(result);
    return true;
}

void CPreviewConfigurationDlg::OnConfigLoad(wxCommandEvent&)
{
    wxString chosen;
    if (!ChooseConfigFile(false, chosen))
        return;
    // Set before GetConfigFileName, which may read it. The options receive this path only in OnOk.
    configFilePath = chosen;
    XRCCTRL(*this, "IDC_EDIT_CONFIG_FILE", wxTextCtrl)->ChangeValue(GetConfigFileName(chosen));
    options->LoadConfiguration(chosen.utf8_string(), false);
    // outFolder is a separate copy and has to be fetched again after loading. SetControls then
    // gets 0, since a fill would overwrite the loaded modes with the old control states.
    outFolder = options->wxGetOutFolder();
    SetControls(0);
}

void CPreviewConfigurationDlg::OnConfigSave(wxCommandEvent&)
{
    wxString chosen;
    if (!ChooseConfigFile(true, chosen))
        return;
    configFilePath = chosen;
    XRCCTRL(*this, "IDC_EDIT_CONFIG_FILE", wxTextCtrl)->ChangeValue(GetConfigFileName(chosen));
    options->SaveConfiguration(chosen.utf8_string());
}

void CPreviewConfigurationDlg::OnQFSOption(wxCommandEvent&)
{
    // A second copy, on top of the one this dialog edits: changes to the option lists reach the
    // engine only if both dialogs end with OK.
    auto* copy = new CPreviewOptionsCollection(options);
    auto* dialog = new CPreviewOptionsDlg(this, copy);
    if (Service.InvokeModalDialog(dialog) == wxID_OK)
        options->CopyCollection(copy);
    delete copy;
    dialog->Destroy();
}

void CPreviewConfigurationDlg::OnOk(wxCommandEvent&)
{
    FillConfiguration();
    // Read from the field because the user may have typed a folder, which does not reach
    // outFolder.
    options->wxSetOutFolder(XRCCTRL(*this, "IDC_EDIT_EXT_FOLDER", wxTextCtrl)->GetValue());
    // The full path, not the short form the field may show: a bare name
    // would later be resolved against the working folder.
    const wxString shown = XRCCTRL(*this, "IDC_EDIT_CONFIG_FILE", wxTextCtrl)->GetValue();
    // An unchanged field stands for configFilePath: "a.txt" shown for a file in the plug-in folder
    // keeps its full path. A newly typed "b.txt" is put in the plug-in folder below, and an
    // emptied field stays empty.
    wxString path = shown == SetConfigFile(configFilePath) ? configFilePath : shown;
    if (!path.empty() && wxFileName(path).GetPath().empty())
        path = Service.GetwxPluginPath(true) + path;
    options->wxSetXMLPath(path);
    EndModal(wxID_OK);
}

void RunPreviewConfiguration(CPreviewOptionsCollection* engineOptions)
{
    auto* copy = new CPreviewOptionsCollection(engineOptions);
    auto* dialog = new CPreviewConfigurationDlg(copy);
    // Creates the window inside the existing object. If that fails, the engine's options stay
    // untouched and only the cleanup below runs.
    if (wxXmlResource::Get()->LoadDialog(dialog, mainFrame, "DLG_DIALOG_CONFIGURATION")) {
        dialog->Initialize();
        if (Service.InvokeModalDialog(dialog) == wxID_OK) {
            // Copied before saving, since both the path and the settings written are then read
            // from the engine's collection.
            engineOptions->CopyCollection(copy);
            // The settings taken are kept for the next session, in the
            // file in use; a bare name (no plug-in folder) would land in the
            // working folder.
            if (wxFileName(engineOptions->wxGetXMLPath()).IsAbsolute())
                engineOptions->SaveConfiguration(engineOptions->GetXMLPath());
        }
    }
    delete copy;
    // Destroy rather than delete, as wxWidgets may still have events pending for a top-level
    // window and defers its deletion.
    dialog->Destroy();
}
