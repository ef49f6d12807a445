// Embedded dialog layouts: one resource text per user-interface language
// (the same controls, the language's labels), registered in the toolkit's
// memory file system and loaded by name.
#include <cstring>
#include <memory>

#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/xrc/xmlres.h>

#include "service/CAcroFormService.h"

// Builds the XML for the options and batch dialogs at compile time, once for each of three
// languages, and loads the one asked for into the toolkit. The macros join string literals, so
// positions, sizes and control names are written once and only the labels differ. InitXmlResource
// makes sure that memory files can be opened, registers the text of the matching language on first
// use and loads it by its memory name. The resource handlers have to be set up before that, as
// CatchLanguageCode does. A code outside the table loads nothing.
#define KH_CTRL(cls, name, label, pos, size) \
    "<object class=\"" cls "\" name=\"" name "\"><label>" label "</label><pos>" pos "</pos><size>" size "</size></object>"
// An edit field carries no label, so it starts empty and needs no text from the language.
#define KH_EDIT(name, pos, size) \
    "<object class=\"wxTextCtrl\" name=\"" name "\"><pos>" pos "</pos><size>" size "</size></object>"
// wxRB_GROUP starts a new group, and the radio buttons after it without that style join it. Each
// pair in the options dialog therefore begins with this macro and goes on with KH_CTRL; using
// KH_CTRL for the first as well would merge the pair with the group before it.
#define KH_RADIO1(name, label, pos, size) \
    "<object class=\"wxRadioButton\" name=\"" name "\"><label>" label "</label><style>wxRB_GROUP</style><pos>" pos "</pos><size>" size "</size></object>"

// All 26 arguments must be string literals, because they are joined with their neighbours by the
// compiler. They are matched by position alone, so a label added or moved here has to be added or
// moved in all three calls. The labels go into the XML as they are, so a character such as '<' or
// '&' would have to be written as an entity. ok and cancel serve both dialogs, and browse labels
// three buttons. Control names stay the same in each language, since code and scripts find
// controls by them.
#define KH_LAYOUTS(optTitle, boxTypes, text, signature, choice, button, boxBound, create, update, boxAfter,       \
                   hide, del, boxUnconv, keep, delUnconv, ok, cancel, batchTitle, boxSource, selFiles, browse, \
                   logFile, boxDest, same, prefix, options)                                                    \
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"                                                                \
    "<resource xmlns=\"http://www.wxwidgets.org/wxxrc\" version=\"2.5.3.0\">"                                    \
    "<object class=\"wxDialog\" name=\"DLG_DIALOG_OPTIONS\"><title>" optTitle "</title><size>525,300</size>"    \
    "<style>wxDEFAULT_DIALOG_STYLE</style>"                                                                    \
    KH_CTRL("wxStaticBox", "IDC_STATIC", boxTypes, "10,10", "330,120")                                          \
    KH_CTRL("wxCheckBox", "IDC_CHECK_CONVERT_TEXT", text, "20,30", "300,20")                                    \
    KH_CTRL("wxCheckBox", "IDC_CHECK_CONVERT_SIGNATURE", signature, "20,52", "300,20")                          \
    KH_CTRL("wxCheckBox", "IDC_CHECK_CONVERT_CHOICE", choice, "20,74", "300,20")                                \
    KH_CTRL("wxCheckBox", "IDC_CHECK_CONVERT_BUTTON", button, "20,96", "300,20")                                \
    KH_CTRL("wxStaticBox", "IDC_STATIC", boxBound, "10,135", "330,70")                                          \
    KH_RADIO1("IDC_RADIO_CREATE_BLOCKS", create, "20,155", "300,20")                                            \
    KH_CTRL("wxRadioButton", "IDC_RADIO_UPDATE_BLOCKS", update, "20,177", "300,20")                             \
    KH_CTRL("wxStaticBox", "IDC_STATIC", boxAfter, "10,210", "250,80")                                          \
    KH_RADIO1("IDC_RADIO_KEEP_CONVERTED_FORMS", hide, "20,230", "230,20")                                       \
    KH_CTRL("wxRadioButton", "IDC_RADIO_REMOVE_CONVERTED_FORMS", del, "20,252", "230,20")                       \
    KH_CTRL("wxStaticBox", "IDC_STATIC", boxUnconv, "265,210", "250,80")                                        \
    KH_RADIO1("IDC_RADIO_KEEP_UNCONVERTED_FORMS", keep, "275,230", "230,20")                                    \
    KH_CTRL("wxRadioButton", "IDC_RADIO_REMOVE_UNCONVERTED_FORMS", delUnconv, "275,252", "230,20")              \
    KH_CTRL("wxButton", "wxID_OK", ok, "420,15", "90,26")                                                       \
    KH_CTRL("wxButton", "wxID_CANCEL", cancel, "420,47", "90,26")                                               \
    "</object>"                                                                                                 \
    "<object class=\"wxDialog\" name=\"DLG_DIALOG_BATCH_CONVERSION\"><title>" batchTitle "</title>"              \
    "<size>640,280</size><style>wxDEFAULT_DIALOG_STYLE</style>"                                                \
    KH_CTRL("wxStaticBox", "IDC_STATIC", boxSource, "17,15", "295,180")                                         \
    KH_CTRL("wxCheckBox", "IDC_CHECK_SELECTED_FILES", selFiles, "30,50", "170,18")                              \
    KH_CTRL("wxButton", "IDC_BUTTON_SOURCE_BROWSE", browse, "220,46", "80,24")                                  \
    KH_EDIT("IDC_EDIT_SOURCE", "30,75", "270,24")                                                               \
    KH_CTRL("wxStaticText", "IDC_STATIC", logFile, "30,140", "170,20")                                          \
    KH_CTRL("wxButton", "IDC_BUTTON_LOG_BROWSE", browse, "220,134", "80,24")                                    \
    KH_EDIT("IDC_EDIT_LOG", "30,162", "270,24")                                                                 \
    KH_CTRL("wxStaticBox", "IDC_STATIC", boxDest, "330,15", "290,180")                                          \
    KH_CTRL("wxCheckBox", "IDC_CHECK_DEST_SAME_AS_SOURCE", same, "340,50", "180,18")                            \
    KH_CTRL("wxButton", "IDC_BUTTON_DESTINATION_BROWSE", browse, "530,46", "80,24")                             \
    KH_EDIT("IDC_EDIT_DESTINATION", "340,75", "270,24")                                                         \
    KH_CTRL("wxCheckBox", "IDC_CHECK_SET_PREFIX", prefix, "340,140", "210,18")                                  \
    KH_EDIT("IDC_EDIT_PREFIX", "340,162", "270,24")                                                             \
    KH_CTRL("wxButton", "wxID_OK", ok, "170,235", "80,24")                                                      \
    KH_CTRL("wxButton", "wxID_CANCEL", cancel, "285,235", "80,24")                                              \
    KH_CTRL("wxButton", "IDC_BUTTON_OPTIONS", options, "390,235", "80,24")                                      \
    "</object></resource>"

// The first 17 labels belong to the options dialog, where OK and Cancel come last; the batch
// dialog's own start with "Batch Conversion".
const char xml_res_file_0[] = KH_LAYOUTS(
    "Conversion Options", "Convert Form Fields of Type", "Text", "Signature", "Combo Box and List Box",
    "Button, Radio Button and Check Box", "Form Fields which are bound to Blocks", "Create new Kestro Blocks",
    "Update corresponding Kestro Blocks", "After Form Field Conversion", "Hide converted Form Fields",
    "Delete converted Form Fields", "Unconverted Form Fields", "Keep unconverted Form Fields",
    "Delete unconverted Form Fields", "OK", "Cancel", "Batch Conversion", "Source Folder", "Select Files",
    "Browse", "Log File:", "Destination Folder", "Same as Source Folder", "Add Prefix to File Name:",
    "Options");

// Some literals are split after an escape because a hex escape takes in every hex digit that
// follows. In "Schaltfl\xc3\xa4" "che" the 'c' would otherwise be read as part of \xa4, and in
// "Pr\xc3\xa4" "fix" the 'f' would. The 'r' after \xb6 is no hex digit, so that word needs no
// split.
const char xml_res_file_1[] = KH_LAYOUTS(
    "Umwandlungsoptionen", "Formularfelder dieses Typs umwandeln", "Text", "Unterschrift",
    "Kombinationsfeld und Listenfeld", "Schaltfl\xc3\xa4" "che, Optionsfeld und Kontrollk\xc3\xa4stchen",
    "Formularfelder, die an Blocks gebunden sind", "Neue Kestro Blocks erstellen",
    "Zugeh\xc3\xb6rige Kestro Blocks aktualisieren", "Nach der Umwandlung",
    "Umgewandelte Formularfelder ausblenden", "Umgewandelte Formularfelder l\xc3\xb6schen",
    "Nicht umgewandelte Formularfelder", "Nicht umgewandelte Formularfelder behalten",
    "Nicht umgewandelte Formularfelder l\xc3\xb6schen", "OK", "Abbrechen", "Stapelumwandlung", "Quellordner",
    "Dateien w\xc3\xa4hlen", "Durchsuchen", "Protokolldatei:", "Zielordner", "Wie Quellordner",
    "Pr\xc3\xa4" "fix f\xc3\xbcr Dateinamen:", "Optionen");

// The labels are UTF-8 bytes written as escapes, to match the encoding named in the XML header and
// keep the source plain ASCII. No literal needs splitting here, because each run of escapes ends
// at a space, a colon or the closing quote, none of them a hex digit.
const char xml_res_file_2[] = KH_LAYOUTS(
    "\xe5\xa4\x89\xe6\x8f\x9b\xe3\x82\xaa\xe3\x83\x97\xe3\x82\xb7\xe3\x83\xa7\xe3\x83\xb3",
    "\xe5\xa4\x89\xe6\x8f\x9b\xe3\x81\x99\xe3\x82\x8b\xe3\x83\x95\xe3\x82\xa3\xe3\x83\xbc\xe3\x83\xab\xe3\x83\x89\xe3\x81\xae\xe7\xa8\xae\xe9\xa1\x9e",
    "\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88", "\xe7\xbd\xb2\xe5\x90\x8d",
    "\xe3\x82\xb3\xe3\x83\xb3\xe3\x83\x9c\xe3\x83\x9c\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9\xe3\x81\xa8\xe3\x83\xaa\xe3\x82\xb9\xe3\x83\x88\xe3\x83\x9c\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9",
    "\xe3\x83\x9c\xe3\x82\xbf\xe3\x83\xb3\xe3\x80\x81\xe3\x83\xa9\xe3\x82\xb8\xe3\x82\xaa\xe3\x83\x9c\xe3\x82\xbf\xe3\x83\xb3\xe3\x80\x81\xe3\x83\x81\xe3\x82\xa7\xe3\x83\x83\xe3\x82\xaf\xe3\x83\x9c\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9",
    "\xe3\x83\x96\xe3\x83\xad\xe3\x83\x83\xe3\x82\xaf\xe3\x81\xab\xe7\xb5\x90\xe3\x81\xb3\xe4\xbb\x98\xe3\x81\x84\xe3\x81\x9f\xe3\x83\x95\xe3\x82\xa3\xe3\x83\xbc\xe3\x83\xab\xe3\x83\x89",
    "\xe6\x96\xb0\xe3\x81\x97\xe3\x81\x84 Kestro Blocks \xe3\x82\x92\xe4\xbd\x9c\xe6\x88\x90",
    "\xe5\xaf\xbe\xe5\xbf\x9c\xe3\x81\x99\xe3\x82\x8b Kestro Blocks \xe3\x82\x92\xe6\x9b\xb4\xe6\x96\xb0",
    "\xe5\xa4\x89\xe6\x8f\x9b\xe5\xbe\x8c", "\xe5\xa4\x89\xe6\x8f\x9b\xe3\x81\x97\xe3\x81\x9f\xe3\x83\x95\xe3\x82\xa3\xe3\x83\xbc\xe3\x83\xab\xe3\x83\x89\xe3\x82\x92\xe9\x9a\xa0\xe3\x81\x99",
    "\xe5\xa4\x89\xe6\x8f\x9b\xe3\x81\x97\xe3\x81\x9f\xe3\x83\x95\xe3\x82\xa3\xe3\x83\xbc\xe3\x83\xab\xe3\x83\x89\xe3\x82\x92\xe5\x89\x8a\xe9\x99\xa4",
    "\xe6\x9c\xaa\xe5\xa4\x89\xe6\x8f\x9b\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa3\xe3\x83\xbc\xe3\x83\xab\xe3\x83\x89",
    "\xe6\x9c\xaa\xe5\xa4\x89\xe6\x8f\x9b\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa3\xe3\x83\xbc\xe3\x83\xab\xe3\x83\x89\xe3\x82\x92\xe6\xae\x8b\xe3\x81\x99",
    "\xe6\x9c\xaa\xe5\xa4\x89\xe6\x8f\x9b\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa3\xe3\x83\xbc\xe3\x83\xab\xe3\x83\x89\xe3\x82\x92\xe5\x89\x8a\xe9\x99\xa4",
    "OK", "\xe3\x82\xad\xe3\x83\xa3\xe3\x83\xb3\xe3\x82\xbb\xe3\x83\xab", "\xe3\x83\x90\xe3\x83\x83\xe3\x83\x81\xe5\xa4\x89\xe6\x8f\x9b",
    "\xe5\x85\x83\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80", "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe9\x81\xb8\xe6\x8a\x9e",
    "\xe5\x8f\x82\xe7\x85\xa7", "\xe3\x83\xad\xe3\x82\xb0\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab:",
    "\xe5\x87\xba\xe5\x8a\x9b\xe5\x85\x88\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80",
    "\xe5\x85\x83\xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80\xe3\x81\xa8\xe5\x90\x8c\xe3\x81\x98",
    "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe5\x90\x8d\xe3\x81\xae\xe6\x8e\xa5\xe9\xa0\xad\xe8\xbe\x9e:",
    "\xe3\x82\xaa\xe3\x83\x97\xe3\x82\xb7\xe3\x83\xa7\xe3\x83\xb3");

// sizeof counts the terminator, which must not follow the XML as data, hence the minus one. This
// works only while the texts are arrays; for a pointer sizeof would give the pointer's size.
const size_t xml_res_size_0 = sizeof xml_res_file_0 - 1;
const size_t xml_res_size_1 = sizeof xml_res_file_1 - 1;
const size_t xml_res_size_2 = sizeof xml_res_file_2 - 1;

namespace {
// One row ties a language code to its layout. The rows only point at texts with static storage, so
// nothing here is freed.
struct XrcLanguage {
    // Three letters and the terminator, compared as four bytes.
    const char* code;
    // Used twice, for registering the text and, behind "memory:", for loading it; both uses must
    // agree.
    const char* memoryName;
    const char* text;
    size_t size;
};

// A row's place is also its index into the registered flags in InitXmlResource, so a fourth
// language needs a larger flag array too.
const XrcLanguage xrcLanguages[] = {
    {"ENU", "XRC_resource/Mirrowen_Forms/Mirrowen_engl_utf8.xrc", xml_res_file_0, xml_res_size_0},
    {"DEU", "XRC_resource/Mirrowen_Forms/Mirrowen_deu_utf8.xrc", xml_res_file_1, xml_res_size_1},
    {"JPN", "XRC_resource/Mirrowen_Forms/Mirrowen_jpn_utf8.xrc", xml_res_file_2, xml_res_size_2},
};

// Finds out by trial whether a handler for "memory:" names is already installed, and installs one
// only if not. A small file is added, opened through the file system and removed again; adding
// works without an installed handler, but opening does not. Repeated calls therefore do not pile
// up handlers.
void EnsureMemoryFileSystem()
{
    static const char probe[] = "dummy one";
    // The size leaves out the terminator: "dummy one" takes 10 bytes as an array and 9 are stored.
    wxMemoryFSHandler::AddFile("XRC_resource/dummy_file", probe, sizeof probe - 1);
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile("memory:XRC_resource/dummy_file"));
    const bool opened = file != nullptr;
    // The opened file is closed before its data is removed, since its stream may still refer to
    // that data.
    file.reset();
    // Removed so that the next call can add the same name again; the memory file system rejects a
    // name it already holds.
    wxMemoryFSHandler::RemoveFile("XRC_resource/dummy_file");
    // The file system takes ownership of the handler, so it is not deleted here.
    if (!opened)
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
}
}  // namespace

void InitXmlResource(const char* languageCode)
{
    EnsureMemoryFileSystem();
    for (const XrcLanguage& l : xrcLanguages) {
        // Reads four bytes, so the caller's code must be at least three characters with a
        // terminator.
        if (std::memcmp(languageCode, l.code, 4) != 0)
            continue;
        // Kept across calls, so asking for a language again does not add its memory name a second
        // time.
        static bool registered[3] = {false, false, false};
        // The loop variable is a reference into the table, so the pointer difference gives the
        // row: "DEU" gives 1. A copy of the row would break this.
        const size_t index = static_cast<size_t>(&l - xrcLanguages);
        if (!registered[index]) {
            // The type is given outright, so it does not have to be guessed from the .xrc ending.
            wxMemoryFSHandler::AddFileWithMimeType(l.memoryName, l.text, l.size, "text/xml");
            registered[index] = true;
        }
        // Runs on each call for a known language, even when the text was registered earlier.
        wxXmlResource::Get()->Load(wxString("memory:") + l.memoryName);
        return;
    }
}
