// The preview settings: a mode word, the output folder, the configuration
// file in use and one option list per library function that the preview
// calls. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

enum QFSConfigMode : int {
    QFSModePage = 1,
    QFSModeDocument = 2,
    QFSModeSourceFolder = 16,
    QFSModeOtherFolder = 32,
    QFSModeAutosave = 256,
    QFSModeLayers = 512,
    QFSModeClone = 1024,
};

constexpr int QFSModeDefault = QFSModeDocument | QFSModeSourceFolder | QFSModeLayers;  // 530

// The option list of one library function.
class CPreviewOptionsList {
public:
    CPreviewOptionsList(const std::string& functionName, const std::string& description);
    explicit CPreviewOptionsList(const CPreviewOptionsList* other);

    std::string FunctionName() const { return functionName; }
    std::string FunctionDescription() const { return description; }
    void OptionList(const std::string& text) { optionText = text; }
    // Without it a literal would pick the bool getter.
    void OptionList(const char* text) { optionText = text; }
    // The option text; with bForced, followed by one space and the forced options.
    std::string OptionList(bool bForced) const;
    void AddOption(const std::string& key, const std::string& value);
    void AddForceOption(const std::string& key, const std::string& value);
    void SetDefault() { defaultText = optionText; }
    void RestoreDefault() { optionText = defaultText; }

private:
    std::string functionName;
    std::string description;
    std::string optionText;
    std::string forcedOptions;
    std::string defaultText;
};

class CPreviewOptionsCollection {
public:
    // Builds the table and loads "default.QFSoptions" from the plug-in folder.
    CPreviewOptionsCollection();
    explicit CPreviewOptionsCollection(const CPreviewOptionsCollection* other);
    ~CPreviewOptionsCollection();
    CPreviewOptionsCollection(const CPreviewOptionsCollection&) = delete;
    CPreviewOptionsCollection& operator=(const CPreviewOptionsCollection&) = delete;

    void CopyCollection(const CPreviewOptionsCollection* other);
    void ClearOptionsTable();
    // update 0 rebuilds the nine lists; 1 adds only the missing ones.
    void InitializeTable(uint16_t update);
    // Adds the path (or, when empty, the built-in resource folders) to the
    // "searchpath" option of the "PDF_set_option" list.
    void AppendDefaultSearchPath(const std::string& path);

    CPreviewOptionsList* FindOptionList(const std::string& functionName) const;
    void SetOptionList(const std::string& functionName, const std::string& text);
    int GetSize() const { return static_cast<int>(lists.size()); }
    CPreviewOptionsList* GetNthOptionList(int index) const;
    // 0..8: the built-in names; 9: null; anything else: an empty text.
    static const char* GetNthFunctionName(int index);

    void AddMode(int bits) { mode |= bits; }
    void ExcludeMode(int bits) { mode &= ~bits; }
    bool HasMode(int bits) const { return (mode & bits) == bits; }
    int GetMode() const { return mode; }

    std::string GetOutFolder() const { return outFolder; }
    void SetOutFolder(const std::string& folder) { outFolder = folder; }
    wxString wxGetOutFolder() const { return wxString::FromUTF8(outFolder); }
    void wxSetOutFolder(const wxString& folder) { outFolder = folder.ToStdString(wxConvUTF8); }
    wxString wxGetXMLPath() const { return wxString::FromUTF8(xmlPath); }
    void wxSetXMLPath(const wxString& path) { xmlPath = path.ToStdString(wxConvUTF8); }
    std::string GetXMLPath() const { return xmlPath; }

    // 0 when the file was read, -1 otherwise (with an alert; bDefaults adds
    // the "using default settings" remark).
    int LoadConfiguration(const std::string& path, bool bDefaults);
    // Writes the whole file; 0. A file that cannot be written is alerted.
    int SaveConfiguration(const std::string& path);

private:
    struct NoInit {};
    explicit CPreviewOptionsCollection(NoInit);

    std::string xmlPath;
    std::string outFolder;
    int mode = QFSModeDefault;
    std::vector<CPreviewOptionsList*> lists;
};

// Adds one search path entry to an option text as AppendDefaultSearchPath
// does; the text is left unchanged when the entry is already there or the
// braces after "searchpath" are not balanced.
void AppendSearchPathToText(std::string& text, const std::string& path);

// The value with option-list braces and the backslashes before them escaped,
// so that it stays one braced item whatever it holds.
std::string EscapeOptionListValue(const std::string& value);
