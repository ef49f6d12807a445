/*
 * Lets the user edit a property's value as a file path in one of three forms: absolute, relative
 * to the document's folder, or a bare name. After construction, Initialize finds the document's
 * folder, resolves the stored value against it and selects the matching form. From then on
 * absoluteValue holds the path that the radio buttons convert from, so going to a bare name and
 * back does not lose the folder. Typed text is taken into it before each conversion, and Browse
 * replaces it. OK stores the field's text exactly as shown.
 */
#include "editor/CDefaultPathDlg.h"

#include <filesystem>
#include <vector>

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "editor/CMainPropertyDlg.h"
#include "model/CMarkupProperties.h"
#include "preview/CDefaultPreview.h"
#include "service/CService.h"

namespace fs = std::filesystem;

namespace {
// The Browse button and the text field share ID_FILE; the event table tells them apart by event
// type.
enum : int { ID_ABSOLUTE = 1335, ID_RELATIVE = 1336, ID_NAME_ONLY = 1337, ID_FILE = 1338 };

wxString Text(int id)
{
    return Service.GetwxStringByID(id);
}

std::string Utf8(const wxString& s)
{
    return s.ToStdString(wxConvUTF8);
}

// True for "img/a.png" and also for "/a.png", whose parent is the root; false for "a.png".
bool HasFolder(const std::string& text)
{
    return !fs::path(text).parent_path().empty();
}
}  // namespace

wxBEGIN_EVENT_TABLE(CDefaultPathDlg, wxDialog)
    EVT_RADIOBUTTON(wxID_ANY, CDefaultPathDlg::OnRadioButton)
    EVT_TEXT(ID_FILE, CDefaultPathDlg::OnFileNameText)
    EVT_BUTTON(ID_FILE, CDefaultPathDlg::OnBrowse)
    EVT_BUTTON(5100, CDefaultPathDlg::OnOk)
wxEND_EVENT_TABLE()

CDefaultPathDlg::CDefaultPathDlg(CMainPropertyDlg* parent, CMarkupProperties* property)
    : CValueDialog(parent, Text(1360), wxDEFAULT_DIALOG_STYLE, "CDefaultPathDlg"), pParent(parent),
      pProperty(property)
{
    pAbsolute = new wxRadioButton(this, ID_ABSOLUTE, Text(1361), wxDefaultPosition, wxDefaultSize, wxRB_GROUP,
                                  wxDefaultValidator, "absolute");
    pRelative = new wxRadioButton(this, ID_RELATIVE, Text(1362), wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, "relative");
    pNameOnly = new wxRadioButton(this, ID_NAME_ONLY, Text(1363), wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, "nameonly");
    auto* browse = new wxButton(this, ID_FILE, Text(1364), wxDefaultPosition, wxSize(100, 24), 0, wxDefaultValidator,
                                "browse");
    // Created with the same ID as the Browse button, so finding a control by this ID alone would
    // be ambiguous.
    pFileName = new wxTextCtrl(this, ID_FILE, wxEmptyString, wxDefaultPosition, wxSize(300, 24), 0,
                               wxDefaultValidator, "file");
    auto* main = new wxBoxSizer(wxVERTICAL);
    main->AddSpacer(10);
    main->Add(pAbsolute, 0, wxALL, 5);
    main->Add(pRelative, 0, wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(pNameOnly);
    // The stretch spacer pushes Browse to the right edge while the third radio button stays on the
    // left.
    row->AddStretchSpacer();
    row->Add(browse);
    main->Add(row, 0, wxEXPAND | wxALL, 5);
    main->Add(pFileName, 0, wxLEFT | wxRIGHT, 5);
    main->AddSpacer(20);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, 5100, Text(1349), wxDefaultPosition, wxSize(100, 24)), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->AddSpacer(5);
    buttons->Add(new wxButton(this, 5101, Text(1348), wxDefaultPosition, wxSize(100, 24)), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
    main->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    pFileName->ChangeValue(property->wxTagValue());
    SetSizerAndFit(main);
    // Esc then acts as button 5101, which has no entry in this event table: the dialog ends
    // without OnOk and the property keeps its value.
    SetEscapeId(5101);
}

// Any call, even with an empty path, counts as a given document, so Initialize then leaves the
// active document alone. "/docs/a.pdf" gives the folder "/docs"; an empty path gives an empty
// folder, which keeps the relative form disabled.
void CDefaultPathDlg::SetDocumentPath(const std::string& path)
{
    bDocumentGiven = true;
    documentPath = path;
    documentFolder = path.empty() ? std::string() : fs::path(path).parent_path().string();
}

// Works out the starting form from the stored value. With the folder "/docs", the value
// "img/a.png" becomes "/docs/img/a.png" in absoluteValue and selects Relative, while the field
// goes on showing "img/a.png".
void CDefaultPathDlg::Initialize()
{
    if (!bDocumentGiven)
        if (AVDoc doc = AVAppGetActiveDoc())
            if (ASFile file = PDDocGetFile(AVDocGetPDDoc(doc))) {
                // The acquired path has to be released; its text is taken by SetDocumentPath
                // before that happens.
                ASPathName path = ASFileAcquirePathName(file);
                SetDocumentPath(Service.GetASPathString(path));
                if (path != nullptr)
                    ASFileSysReleasePath(nullptr, path);
            }
    absoluteValue = Utf8(pProperty->wxTagValue());
    // A new value starts as a bare name: the form that the preview and the
    // library find in their search paths, which never take absolute paths.
    bool absolute = false, relative = false, nameOnly = true, sameVolume = false;
    if (!absoluteValue.empty()) {
        valueFile = absoluteValue;
        absolute = fs::path(valueFile).is_absolute();
        relative = !absolute;
        nameOnly = !HasFolder(valueFile);
        // POSIX paths have no volumes: they always match.
        sameVolume = true;
    }
    pFileName->SetMaxLength(4096);
    // ChangeValue raises no text event, so OnFileNameText does not run while the state is still
    // being set up.
    pFileName->ChangeValue(pProperty->wxTagValue());
    if (relative) {
        // With no document folder Resolve returns the text unchanged, so absoluteValue can still
        // hold a relative path afterwards.
        valueFile = Resolve(valueFile, documentFolder);
        absoluteValue = valueFile;
    }
    pAbsolute->Enable(true);
    pAbsolute->SetValue(absolute);
    // An empty value starts with the relative form disabled; OnFileNameText enables it once an
    // absolute path is entered.
    pRelative->Enable((sameVolume || relative) && !documentFolder.empty());
    if (relative)
        pRelative->SetValue(true);
    // A bare name counts as relative too, so both flags are set. Selecting this button last lets
    // it win within the radio group.
    if (nameOnly)
        pNameOnly->SetValue(true);
}

// Joins and normalises by text alone, without touching the disk, so the file need not exist.
// "../img/a.png" with the base "/docs/x" gives "/docs/img/a.png".
std::string CDefaultPathDlg::Resolve(const std::string& text, const std::string& base) const
{
    fs::path p(text);
    if (!p.is_absolute()) {
        // Without a folder to start from, a relative path stays as it is:
        // it is never resolved against the process's current folder.
        if (base.empty())
            return text;
        p = fs::path(base) / p;
    }
    return p.lexically_normal().string();
}

// From the folder "/docs", "/docs/img/a.png" becomes "img/a.png" and "/img/a.png" becomes
// "../img/a.png". A path that cannot be made relative comes back unchanged.
std::string CDefaultPathDlg::RelativeToDocument(const std::string& path) const
{
    if (documentFolder.empty() || !fs::path(path).is_absolute())
        return path;
    const fs::path relative = fs::path(path).lexically_relative(documentFolder);
    return relative.empty() ? path : relative.string();
}

void CDefaultPathDlg::TakeFieldText(const std::string& text)
{
    if (text == absoluteValue)
        return;
    // A bare name stays in the folder of the current file, while text with a folder part starts
    // from the document. With "/pics/a.png" current and the document in "/docs", "b.png" becomes
    // "/pics/b.png" but "sub/b.png" becomes "/docs/sub/b.png".
    const std::string base =
        HasFolder(text) ? documentFolder
                        : (fs::path(valueFile).is_absolute() ? fs::path(valueFile).parent_path().string()
                                                             : documentFolder);
    absoluteValue = Resolve(text, base);
    valueFile = absoluteValue;
}

void CDefaultPathDlg::OnRadioButton(wxCommandEvent& event)
{
    const std::string text = Utf8(pFileName->GetValue());
    if (text.empty())
        return;
    // Has to come before the conversion: the field is about to be overwritten from absoluteValue,
    // and an edit not yet taken would be lost.
    TakeFieldText(text);
    switch (event.GetId()) {
    case ID_ABSOLUTE:
        pFileName->SetValue(wxString::FromUTF8(absoluteValue.c_str()));
        break;
    case ID_RELATIVE:
        pFileName->SetValue(wxString::FromUTF8(RelativeToDocument(absoluteValue).c_str()));
        break;
    case ID_NAME_ONLY:
        // Only the field loses the folder; absoluteValue keeps it, so a later change to Absolute
        // brings it back.
        pFileName->SetValue(wxString::FromUTF8(fs::path(absoluteValue).filename().string().c_str()));
        break;
    default:
        break;
    }
}

void CDefaultPathDlg::OnFileNameText(wxCommandEvent&)
{
    const std::string text = Utf8(pFileName->GetValue());
    if (HasFolder(text) && fs::path(text).is_absolute())
        pRelative->Enable(!documentFolder.empty());
}

// Reads the state of the buttons instead of an event, for use after Browse; with neither Relative
// nor the bare name selected, the absolute path is shown.
void CDefaultPathDlg::ShowInSelectedForm()
{
    std::string shown = absoluteValue;
    if (pRelative->GetValue())
        shown = RelativeToDocument(absoluteValue);
    else if (pNameOnly->GetValue())
        shown = fs::path(absoluteValue).filename().string();
    pFileName->SetValue(wxString::FromUTF8(shown.c_str()));
}

void CDefaultPathDlg::OnBrowse(wxCommandEvent&)
{
    std::vector<const char*> filters;
    const PropertyClass c = pProperty->GetClass();
    // The property's class bits choose the extensions offered: image types for 0x10, PDF for 0x20.
    // Without either bit the list stays empty and no filter is passed.
    if (c & 0x10)
        filters = {"bmp", "gif", "tif", "tiff", "jpg", "jpeg", "jpx", "jp2", "jpf", "jpm",
                   "jbig2", "jb2", "png", "raw", "ccitt", "g3", "g4", "fax"};
    else if (c & 0x20)
        filters = {"pdf"};
    // Typed text is taken before the file dialog opens, so it reaches absoluteValue even if the
    // user then cancels.
    const std::string field = Utf8(pFileName->GetValue());
    if (!field.empty())
        TakeFieldText(field);

    const std::string title = Service.GetStringByID(1109);
    AVOpenSaveDialogParamsRec params{};
    params.size = sizeof(params);
    // The title text is created here and must live until the dialog returns, after which it is
    // destroyed on both the chosen and the cancelled route.
    params.windowTitle = ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(title.data()), kUTF8,
                                                static_cast<ASTArraySize>(title.size()));
    params.fileFilters = filters.empty() ? nullptr : filters.data();
    params.numFileFilters = static_cast<ASUns16>(filters.size());
    ASFileSys fileSys = nullptr;
    ASPathName* paths = nullptr;
    ASUns16 count = 0;
    ASUns16 filter = 0;
    const ASBool chosen = AVAppOpenDialog(&params, &fileSys, &paths, &count, &filter);
    ASTextDestroy(params.windowTitle);
    if (!chosen || count == 0 || paths == nullptr)
        return;
    // Only the first path is used, and it is copied into a string before the loop releases all the
    // returned paths and the array is freed.
    const std::string path = Service.GetPOSIXPath(paths[0]);
    for (ASUns16 i = 0; i < count; ++i)
        ASFileSysReleasePath(fileSys, paths[i]);
    ASfree(paths);
    absoluteValue = path;
    valueFile = path;
    chosenFile = path;
    ShowInSelectedForm();
}

// Acts only if the stored bare name is still that of the browsed file. With "/pics/a.png" chosen,
// the document in "/docs" and "a.png" stored, the entry for "/pics" is added; had the name been
// changed to "b.png", nothing would happen.
void CDefaultPathDlg::RememberChosenFolder(const std::string& stored)
{
    if (chosenFile.empty() || HasFolder(stored) || fs::path(chosenFile).filename().string() != stored)
        return;
    const std::string folder = fs::path(chosenFile).parent_path().string();
    if (folder.empty() || folder == documentFolder)
        return;
    DefPreview.InitializeOptionsCollection();
    CPreviewOptionsCollection* options = DefPreview.GetOptionsCollection();
    if (options == nullptr)
        return;
    // The braces are part of the search text too, so an existing entry for "/pics/old" is not
    // mistaken for "/pics".
    const std::string entry = std::string("{").append(EscapeOptionListValue(folder)).append("}");
    const CPreviewOptionsList* list = options->FindOptionList("PDF_set_option");
    if (list == nullptr || list->OptionList(false).find(entry) != std::string::npos)
        return;
    options->AppendDefaultSearchPath(entry);
    // Kept in the configuration file in use; never in a file of the working
    // folder (without a plug-in folder its name is bare).
    if (fs::path(options->GetXMLPath()).is_absolute())
        options->SaveConfiguration(options->GetXMLPath());
}

void CDefaultPathDlg::OnOk(wxCommandEvent&)
{
    // The field's text is stored, not absoluteValue, so the chosen form is kept; an empty field
    // stores an empty value.
    pProperty->wxTagValue(pFileName->GetValue());
    RememberChosenFolder(Utf8(pFileName->GetValue()));
    EndModal(5100);
}
