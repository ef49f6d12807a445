// The batch dialog: sources, destination, prefix and log of a batch run;
// and the host's open, save and choose-folder dialogs.
#include "batch/batch_dialog.h"

#include <cstring>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "batch/batch.h"
#include "convert/options.h"
#include "service/CAcroFormService.h"
#include "service/mirrowen_globals.h"

namespace {
// Lets the user set up a batch run and hands the settings back through the options object.
// Initialize fills the controls, the event handlers keep dependent controls in step, and OnOk
// checks the entries, stores them and closes the dialog. Paths are edited as text and become host
// paths only when needed; whoever obtains such a path releases it. The files picked by browsing
// wait in chosenFiles_ until OnOk, which scans the source folder instead when that list is empty.
// The chooser class at the end puts the host's three file dialogs behind one routine and hands out
// path copies that the caller owns.
template <typename T>
T* Control(wxWindow* dialog, const char* name)
{
    // Gives null both when no control has that name and when it is of another type, so callers
    // test the result before using it.
    return dynamic_cast<T*>(dialog->FindWindow(XRCID(name)));
}

std::string TextOf(wxTextCtrl* field)
{
    // A missing field reads as empty text, the same as a field left blank.
    return field != nullptr ? field->GetValue().ToStdString(wxConvUTF8) : std::string();
}

bool IsChecked(wxWindow* dialog, const char* name)
{
    auto* box = Control<wxCheckBox>(dialog, name);
    return box != nullptr && box->GetValue();
}

void EnableControl(wxWindow* dialog, const char* name, bool on)
{
    if (wxWindow* w = dialog->FindWindow(XRCID(name)))
        w->Enable(on);
}

// A path that exists (file or folder).
bool Exists(ASPathName path)
{
    ASFileSysItemPropsRec props{};
    // The record carries its own size, which is set before the host is asked to fill it.
    props.size = sizeof props;
    // The null test comes first, so a path that could not be built counts as not existing and the
    // host is not asked.
    return path != nullptr && ASFileSysGetItemProps(nullptr, path, &props) == 0 && props.isThere;
}
}  // namespace

// The OK button is bound here to OnOk, which does not skip the event. The default handling
// therefore does not close the dialog, and a refused entry leaves it open for correction.
wxBEGIN_EVENT_TABLE(CBatchConversionDlg, wxDialog)
    EVT_TEXT(XRCID("IDC_EDIT_SOURCE"), CBatchConversionDlg::OnSetSourceEdit)
    EVT_CHECKBOX(XRCID("IDC_CHECK_DEST_SAME_AS_SOURCE"), CBatchConversionDlg::OnSetSameDestination)
    EVT_CHECKBOX(XRCID("IDC_CHECK_SET_PREFIX"), CBatchConversionDlg::OnSetPrefix)
    EVT_BUTTON(XRCID("IDC_BUTTON_SOURCE_BROWSE"), CBatchConversionDlg::OnSetSourceBrowse)
    EVT_BUTTON(XRCID("IDC_BUTTON_LOG_BROWSE"), CBatchConversionDlg::OnSetLogBrowse)
    EVT_BUTTON(XRCID("IDC_BUTTON_DESTINATION_BROWSE"), CBatchConversionDlg::OnSetDestinationBrowse)
    EVT_BUTTON(XRCID("IDC_BUTTON_OPTIONS"), CBatchConversionDlg::OnInvokeOptionsDlg)
    EVT_BUTTON(wxID_OK, CBatchConversionDlg::OnOk)
wxEND_EVENT_TABLE()

CBatchConversionDlg::~CBatchConversionDlg()
{
    ClearChosenFiles();
}

void CBatchConversionDlg::ClearChosenFiles()
{
    Service.ClearASPathArray(&chosenFiles_);
}

// Builds a host path from the field's text, returning 0, or -1 with a null path. A path received
// here belongs to the caller, who has to release it.
int CBatchConversionDlg::GetASPathAsText(wxTextCtrl* field, ASPathName* out)
{
    std::string text = TextOf(field);
    if (nAdobeMajorVersion > 9)
        text = Service.GetPOSIXPath(text);
    *out = Service.ASPathFromUTF8(text);
    return *out != nullptr ? 0 : -1;
}

// Uses ChangeValue, which sends no text event, so OnSetSourceEdit does not run by itself after the
// source field is filled from code.
void CBatchConversionDlg::SetASPathAsText(wxTextCtrl* field, ASPathName path)
{
    if (field != nullptr)
        field->ChangeValue(wxString::FromUTF8(Service.GetASPathString(path).c_str()));
}

// A missing or blank field reaches the other overload as empty text and gives -1.
int CBatchConversionDlg::GetRelativeASPathAsText(wxTextCtrl* field, const std::string& suffix, ASPathName* out,
                                                 ASPathName base)
{
    return GetRelativeASPathAsText(TextOf(field), suffix, out, base);
}

// Completes a typed file name with the suffix and turns it into a path the caller releases. With
// suffix ".log" and base /out, "run" becomes run.log inside /out, while "/tmp/run.log" is taken as
// it stands. Returns -1 with a null path when the entry is empty or no path can be built.
int CBatchConversionDlg::GetRelativeASPathAsText(const std::string& entry, const std::string& suffix,
                                                 ASPathName* out, ASPathName base)
{
    *out = nullptr;
    std::string text = entry;
    if (text.empty())
        return -1;
    if (!suffix.empty()) {
        // The entry must be longer than the suffix, so ".log" alone does not count as ending in
        // it. The comparison is by bytes and therefore case sensitive.
        const bool ends = text.size() > suffix.size() &&
                          std::memcmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
        if (!ends)
            text += suffix;
    }
    // Only a complete path is taken as it stands; on this platform that is
    // an absolute one. Anything else names a file inside the base folder.
    *out = text[0] == '/' ? Service.ASPathFromUTF8(text) : nullptr;
    // The path is accepted only if it reads back as exactly the same text. Otherwise it is
    // released and the entry is tried again relative to the base folder.
    if (*out != nullptr && Service.GetASPathString(*out) != text) {
        ASFileSysReleasePath(nullptr, *out);
        *out = nullptr;
    }
    if (*out == nullptr) {
        Service.CreateRelativePath(text, base, out);
        if (*out == nullptr)
            return -1;
    }
    return 0;
}

// Compares the paths as text, so two spellings of one folder count as different. Two null paths
// are equal, one null path and a real one are not.
bool CBatchConversionDlg::IsASPathEqual(ASPathName a, ASPathName b)
{
    if (a != nullptr && b != nullptr)
        return Service.GetASPathString(a) == Service.GetASPathString(b);
    return a == nullptr && b == nullptr;
}

bool CBatchConversionDlg::IsPDFFile(ASPathName path)
{
    char buffer[512] = {0};
    // Stops early for a null path or an item whose name the host cannot give in plain form; the
    // extension itself is read from the text form below.
    if (path == nullptr || ASFileSysGetNameFromPath(nullptr, path, buffer, sizeof buffer) != 0)
        return false;
    ASText name = ASTextNew();
    std::string utf8;
    if (ASFileSysGetNameFromPathAsASText(nullptr, path, name) == 0)
        utf8 = Service.UTF8FromASText(name);
    ASTextDestroy(name);
    // A bare ".pdf" is four bytes long and is refused; "a.pdf" has five and goes on to the
    // comparison.
    if (utf8.size() <= 4)
        return false;
    std::string tail = utf8.substr(utf8.size() - 4);
    // Only ASCII letters are raised, independent of the locale, so "a.Pdf" matches and bytes of
    // multibyte characters stay untouched.
    for (char& c : tail)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return tail == ".PDF";
}

// Loads the stored options into the controls. A host exception on the way ends in an alert, and
// controls already filled keep their values.
void CBatchConversionDlg::Initialize()
{
    DURING
        options_->CopySourcePathArrayTo(chosenFiles_);
        if (auto* box = Control<wxCheckBox>(this, "IDC_CHECK_SELECTED_FILES"))
            box->SetValue(options_->ConvertSelectedFiles());
        SetASPathAsText(Control<wxTextCtrl>(this, "IDC_EDIT_SOURCE"), options_->SourceFolder());
        SetASPathAsText(Control<wxTextCtrl>(this, "IDC_EDIT_LOG"), options_->LogPath());
        // With neither folder set yet both paths are null and count as equal, so the box starts
        // ticked and the destination controls start disabled.
        const bool same = IsASPathEqual(options_->DestinationFolder(), options_->SourceFolder());
        if (auto* box = Control<wxCheckBox>(this, "IDC_CHECK_DEST_SAME_AS_SOURCE"))
            box->SetValue(same);
        // Setting a check box from code sends no event, so the dependent controls are enabled or
        // disabled here by hand.
        EnableControl(this, "IDC_BUTTON_DESTINATION_BROWSE", !same);
        EnableControl(this, "IDC_EDIT_DESTINATION", !same);
        SetASPathAsText(Control<wxTextCtrl>(this, "IDC_EDIT_DESTINATION"), options_->DestinationFolder());
        const bool prefix = !options_->DestFilePrefix().empty();
        if (auto* box = Control<wxCheckBox>(this, "IDC_CHECK_SET_PREFIX"))
            box->SetValue(prefix);
        if (auto* edit = Control<wxTextCtrl>(this, "IDC_EDIT_PREFIX")) {
            edit->ChangeValue(wxString::FromUTF8(options_->DestFilePrefix().c_str()));
            edit->Enable(prefix);
        }
        Refresh();
    HANDLER
        Service.ExceptionAlert("Batch Conversion Dialog init");
    END_HANDLER
}

// Mirrors the source text into the destination while the "same" box is ticked. Runs on each edit
// by the user and is called directly where code changes the source field.
void CBatchConversionDlg::OnSetSourceEdit(wxCommandEvent&)
{
    if (!IsChecked(this, "IDC_CHECK_DEST_SAME_AS_SOURCE"))
        return;
    auto* source = Control<wxTextCtrl>(this, "IDC_EDIT_SOURCE");
    auto* dest = Control<wxTextCtrl>(this, "IDC_EDIT_DESTINATION");
    if (source != nullptr && dest != nullptr)
        dest->ChangeValue(source->GetValue());
}

void CBatchConversionDlg::OnSetSameDestination(wxCommandEvent& event)
{
    const bool same = IsChecked(this, "IDC_CHECK_DEST_SAME_AS_SOURCE");
    // Ticking the box copies the source at once. Unticking leaves the copied text in place as a
    // starting point for editing.
    if (same)
        OnSetSourceEdit(event);
    EnableControl(this, "IDC_EDIT_DESTINATION", !same);
    EnableControl(this, "IDC_BUTTON_DESTINATION_BROWSE", !same);
}

// Only switches the field; its text survives unticking, but OnOk then stores an empty prefix.
void CBatchConversionDlg::OnSetPrefix(wxCommandEvent&)
{
    EnableControl(this, "IDC_EDIT_PREFIX", IsChecked(this, "IDC_CHECK_SET_PREFIX"));
}

// Picks either several PDF files or one folder, depending on the "selected files" box, and shows
// the result as a folder in the source field.
void CBatchConversionDlg::OnSetSourceBrowse(wxCommandEvent& event)
{
    const bool files = IsChecked(this, "IDC_CHECK_SELECTED_FILES");
    CChooseOpenSaveDialog chooser(Service.GetStringByID(files ? 1014 : 1015));
    auto* source = Control<wxTextCtrl>(this, "IDC_EDIT_SOURCE");
    ASPathName initial = nullptr;
    GetASPathAsText(source, &initial);
    bool confirmed = false;
    if (files) {
        chooser.AddFilter(Service.GetStringByID(1045), "pdf", 0x50444620, 0);
        // The earlier selection is dropped before the dialog opens because the chooser appends to
        // the list. Cancelling therefore leaves no files chosen.
        ClearChosenFiles();
        confirmed = chooser.ActivateOpenDialog(initial, chosenFiles_) && !chosenFiles_.empty();
        if (confirmed) {
            // The source field shows the folder of the first chosen file only; the full list stays
            // in chosenFiles_.
            ASPathName parent = ASFileSysAcquireParent(nullptr, chosenFiles_.front());
            if (source != nullptr)
                source->ChangeValue(wxString::FromUTF8(Service.GetASPathString(parent).c_str()));
            ASFileSysReleasePath(nullptr, parent);
        }
    } else {
        ASPathName folder = nullptr;
        confirmed = chooser.ActivateChooseDialog(initial, &folder);
        if (confirmed)
            SetASPathAsText(source, folder);
        ASFileSysReleasePath(nullptr, folder);
    }
    // The source field was filled without a text event, so the destination is brought in step
    // explicitly.
    if (confirmed)
        OnSetSourceEdit(event);
    ASFileSysReleasePath(nullptr, initial);
}

void CBatchConversionDlg::OnSetDestinationBrowse(wxCommandEvent&)
{
    CChooseOpenSaveDialog chooser(Service.GetStringByID(1017));
    auto* dest = Control<wxTextCtrl>(this, "IDC_EDIT_DESTINATION");
    ASPathName initial = nullptr;
    GetASPathAsText(dest, &initial);
    ASPathName folder = nullptr;
    if (chooser.ActivateChooseDialog(initial, &folder))
        SetASPathAsText(dest, folder);
    ASFileSysReleasePath(nullptr, folder);
    ASFileSysReleasePath(nullptr, initial);
}

void CBatchConversionDlg::OnSetLogBrowse(wxCommandEvent&)
{
    CChooseOpenSaveDialog chooser(Service.GetStringByID(1018));
    auto* log = Control<wxTextCtrl>(this, "IDC_EDIT_LOG");
    ASPathName initial = nullptr;
    GetASPathAsText(log, &initial);
    chooser.AddFilter(Service.GetStringByID(1016), "log", 0x54455854, 0);
    ASPathName file = nullptr;
    if (chooser.ActivateSaveDialog(initial, &file))
        SetASPathAsText(log, file);
    ASFileSysReleasePath(nullptr, file);
    ASFileSysReleasePath(nullptr, initial);
}

void CBatchConversionDlg::OnInvokeOptionsDlg(wxCommandEvent&)
{
    InvokeOptionsDialog(false);
}

// Checks source, destination, log and overwriting in that order, storing each setting as it
// passes. A return before EndModal keeps the dialog open.
void CBatchConversionDlg::OnOk(wxCommandEvent&)
{
    const bool files = IsChecked(this, "IDC_CHECK_SELECTED_FILES");
    options_->ConvertSelectedFiles(files);
    // Emptying the list makes the step further down collect the PDF files of the source folder
    // instead of an earlier selection.
    if (!files)
        ClearChosenFiles();
    ASPathName source = nullptr;
    if (GetASPathAsText(Control<wxTextCtrl>(this, "IDC_EDIT_SOURCE"), &source) != 0 || !Exists(source)) {
        ASFileSysReleasePath(nullptr, source);
        Service.AlertNoteASText(Service.GetStringByID(1013));
        return;
    }
    options_->SourceFolder(source);
    ASFileSysReleasePath(nullptr, source);
    ASPathName dest = nullptr;
    if (GetASPathAsText(Control<wxTextCtrl>(this, "IDC_EDIT_DESTINATION"), &dest) != 0 || !Exists(dest)) {
        ASFileSysReleasePath(nullptr, dest);
        Service.AlertNoteASText(Service.GetStringByID(1012));
        return;
    }
    options_->DestinationFolder(dest);
    ASFileSysReleasePath(nullptr, dest);
    const std::string prefix =
        IsChecked(this, "IDC_CHECK_SET_PREFIX") ? TextOf(Control<wxTextCtrl>(this, "IDC_EDIT_PREFIX")) : "";
    options_->DestFilePrefix(prefix);
    ASPathName log = nullptr;
    // The destination has to be stored before this call, since a log name without a leading slash
    // is placed in that folder.
    if (GetRelativeASPathAsText(Control<wxTextCtrl>(this, "IDC_EDIT_LOG"), ".log", &log,
                                options_->DestinationFolder()) == 0) {
        options_->LogPath(log);
        ASFileSysReleasePath(nullptr, log);
    } else {
        // Without a usable log path the user may go on with no log; a refusal returns to the
        // dialog.
        if (!Service.AlertConfirmASText(Service.GetStringByID(1020)))
            return;
        options_->LogPath(nullptr);
    }
    // With no prefix and one common folder an output would carry its source's own name: x.pdf
    // would be written over x.pdf. The user has to confirm before going on.
    if (prefix.empty() && IsASPathEqual(options_->SourceFolder(), options_->DestinationFolder())) {
        if (!Service.AlertConfirmASText(Service.GetStringByID(1021)))
            return;
    }
    options_->ClearSourcePathArray();
    // Also reached with the "selected files" box ticked but nothing chosen; the whole folder is
    // then taken. Subfolders are not entered.
    if (chosenFiles_.empty()) {
        ASFileSysItemPropsRec props{};
        props.size = sizeof props;
        ASPathName item = nullptr;
        ASFolderIterator it = ASFileSysFirstFolderItem(nullptr, options_->SourceFolder(), &props, &item);
        if (it != nullptr) {
            do {
                // A kept path passes into chosenFiles_, any other is released at once, so each
                // item of the iteration has exactly one owner.
                if (props.type == kASFileSysFile && IsPDFFile(item))
                    chosenFiles_.push_back(item);
                else
                    ASFileSysReleasePath(nullptr, item);
                // The old path has been stored or released, so the variable is cleared, and the
                // record is reset with its size before the host fills it again.
                item = nullptr;
                props = ASFileSysItemPropsRec{};
                props.size = sizeof props;
            } while (ASFileSysNextFolderItem(nullptr, it, &props, &item));
            ASFileSysDestroyFolderIterator(nullptr, it);
        }
    }
    options_->CopySourcePathArrayFrom(chosenFiles_);
    ClearChosenFiles();
    EndModal(wxID_OK);
}

// ---- CChooseOpenSaveDialog -------------------------------------------------------

void CChooseOpenSaveDialog::AddFilter(const std::string&, const std::string& extension, ASUns32, ASUns32)
{
    // Only the extension is kept, cut to 31 characters; the description and the two type codes are
    // not used.
    extensions_.push_back(extension.substr(0, 31));
}

bool CChooseOpenSaveDialog::ActivateOpenDialog(ASPathName initial, std::vector<ASPathName>& out)
{
    return Activate(Kind::kOpen, initial, &out, nullptr);
}

bool CChooseOpenSaveDialog::ActivateSaveDialog(ASPathName initial, ASPathName* out)
{
    return Activate(Kind::kSave, initial, nullptr, out);
}

bool CChooseOpenSaveDialog::ActivateChooseDialog(ASPathName initial, ASPathName* out)
{
    return Activate(Kind::kFolder, initial, nullptr, out);
}

// Runs one of the three host dialogs and returns whether it was confirmed. Open appends to many;
// save and folder write to one, which stays untouched on cancel, so callers set it to null first.
bool CChooseOpenSaveDialog::Activate(Kind kind, ASPathName initial, std::vector<ASPathName>* many,
                                     ASPathName* one)
{
    // These pointers refer into the strings of extensions_, which must not change until the dialog
    // has returned.
    std::vector<const char*> filters;
    for (const std::string& e : extensions_)
        filters.push_back(e.c_str());
    AVOpenSaveDialogParamsRec params{};
    params.size = sizeof params;
    params.windowTitle = TextFromUTF8(title_);
    params.initialFileSys = ASGetDefaultFileSys();
    params.initialPathName = initial;
    params.initialFileName = TextFromUTF8(kind == Kind::kSave ? "BatchConversion.log" : "my.pdf");
    params.fileFilters = filters.empty() ? nullptr : filters.data();
    params.numFileFilters = static_cast<ASUns16>(filters.size());
    if (kind == Kind::kOpen)
        params.flags = kAVOpenSaveAllowMultiple;
    bool confirmed = false;
    if (kind == Kind::kOpen) {
        ASPathName* paths = nullptr;
        ASUns16 count = 0;
        confirmed = AVAppOpenDialog(&params, nullptr, &paths, &count, nullptr);
        // The host's paths are released whether or not the dialog was confirmed; the caller's list
        // receives copies.
        for (ASUns16 i = 0; paths != nullptr && i < count; ++i) {
            if (confirmed && many != nullptr)
                many->push_back(ASFileSysCopyPath(nullptr, paths[i]));
            ASFileSysReleasePath(nullptr, paths[i]);
        }
        // Frees the array itself, after the loop has released the paths in it.
        ASfree(paths);
    } else {
        ASPathName path = nullptr;
        confirmed = kind == Kind::kSave ? AVAppSaveDialog(&params, nullptr, &path, nullptr)
                                        : AVAppChooseFolderDialog(&params, nullptr, &path);
        if (confirmed && one != nullptr && path != nullptr)
            *one = ASFileSysCopyPath(nullptr, path);
        ASFileSysReleasePath(nullptr, path);
    }
    // The parameter record only points to these texts, so they are destroyed after the dialog has
    // closed.
    ASTextDestroy(params.initialFileName);
    ASTextDestroy(params.windowTitle);
    return confirmed;
}
