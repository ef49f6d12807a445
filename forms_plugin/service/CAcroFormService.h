// The forms plug-in's service object: texts by number in the user's
// language, the embedded dialog layouts, the two C locales between which
// messages with numbers are formatted, text and path conversions, questions
// about a PDF document, colour arrays, alerts and modal dialogs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kestro_host/Host.h"

class wxDialog;

struct ResourceStringEntry {
    int id;
    const char* text;
};

extern const ResourceStringEntry allResources[];
extern const ResourceStringEntry englResources[];
extern const ResourceStringEntry deuResources[];
extern const ResourceStringEntry jpnResources[];
extern const ResourceStringEntry* localResources;

// Registers the layout text of the language in the toolkit's memory file
// system and loads it into the toolkit's resource registry.
void InitXmlResource(const char* languageCode);

class CAcroFormService {
public:
    CAcroFormService();

    void SetDelimiters();

    // Strings and language.
    const char* GetStringByID(int number) const;
    void CatchLanguage();
    // The language step with a given code (overwritten with "ENU" when
    // unknown); CatchLanguage asks the host for the code.
    void CatchLanguageCode(char code[4]);
    void PreloadResourceStrings();
    std::string GetRequiredAcrobatVersionMessage();

    // Locales and numbers.
    void LocaleSet(int index);
    void LocaleRestore(int index);
    void LocaleSwitch(bool on) { localeSwitching_ = on; }
    bool LocaleSwitching() const { return localeSwitching_; }
    std::string GetFloatAsLocal(const std::string& number) const;
    static float fAbs(float v) { return v < 0 ? -v : v; }

    // Texts and paths.
    std::string UTF8FromASText(ASText text) const;
    std::string GetASPathString(ASPathName path) const;
    ASPathName ASPathFromUTF8(const std::string& text) const;
    std::string GetPOSIXPath(ASPathName path) const;
    std::string GetPOSIXPath(const std::string& text) const;
    void CreateRelativePath(const std::string& name, ASPathName folder, ASPathName* out) const;
    void ReplaceDelimeters(std::string& text, char from, char to) const;
    void ClearASPathArray(std::vector<ASPathName>* paths) const;

    // Documents and colours.
    bool IsTaggedDoc(PDDoc doc) const;
    bool CheckDesignerDynamicRenderState(PDDoc doc) const;
    bool CheckPermission(PDDoc doc, unsigned mode) const;
    int GetPDColorFromCosObject(CosObj obj, PDColorValue out) const;

    // Alerts and dialogs.
    void AlertNoteASText(const std::string& message) const;
    bool AlertConfirmASText(const std::string& message) const;
    void ExceptionAlert(const char* operation) const;
    int InvokeModalDialog(wxDialog* dialog) const;
    void SetDialogIcon(wxDialog*) const {}

private:
    std::string sourceDelimiter_;
    std::string targetDelimiter_;
    std::map<int, std::string> resourceStrings_;
    bool localeSwitching_ = false;
    std::string savedLocales_[2];
};

extern CAcroFormService Service;

// A text object from UTF-8 (the caller destroys it).
ASText TextFromUTF8(const std::string& text);

// Formats a resource text with printf arguments inside the service's locale
// bracket.
std::string FormatLocal(const char* format, ...);
