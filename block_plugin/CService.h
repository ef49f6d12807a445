// CService: the block plug-in's service singleton `Service`.
//
// The class is shared by several source files; each section below is kept
// by the code that implements it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <wx/string.h>

// ---------------------------------------------------------------------------
// Resource strings, language and embedded dialog resources
// (service_strings.cpp, xrc_resources.cpp, resources/)
// ---------------------------------------------------------------------------

// One entry of a built-in string table. A table ends at the first entry whose
// text is null (by convention the entry {100, nullptr}).
struct ResourceStringEntry {
    int32_t id;
    const char* text;
};

extern const ResourceStringEntry allResources[];   // language-neutral keywords
extern const ResourceStringEntry englResources[];  // English UI texts
extern const ResourceStringEntry deuResources[];   // German UI texts
extern const ResourceStringEntry jpnResources[];   // Japanese UI texts
// The language table in use; null until CService::CatchLanguage has run.
extern const ResourceStringEntry* localResources;

// Registers the embedded XRC text of the language ("ENU", "DEU" or "JPN",
// four bytes with the terminating NUL) in the toolkit's memory file system
// and loads it into the global wxXmlResource. Any other code loads nothing.
void InitXmlResource(const char* languageCode);
// "memory:" location of the language's XRC text; empty for other codes.
wxString XmlResourceFileName(const char* languageCode);

// Embedded XRC texts and their byte counts (without a terminating NUL).
extern const char xml_res_file_0[];  // English
extern const char xml_res_file_1[];  // German
extern const char xml_res_file_2[];  // Japanese
extern const size_t xml_res_size_0;
extern const size_t xml_res_size_1;
extern const size_t xml_res_size_2;

// Asks the host for its three-letter language code; writes it NUL-terminated
// into the four-byte buffer. The one place that calls the host for it.
void GetHostLanguageCode(char code[4]);

// ---------------------------------------------------------------------------
// Numbers and locale (service_numbers.cpp)
// ---------------------------------------------------------------------------

// The user's decimal separator as written in property texts. Defined in
// service_numbers.cpp (default '.'); start-up sets it.
extern char cDecimalSeparator;
// The decimal separator of the process locale: the second character of 1.1
// formatted with "%g"; else the first character of text 1115 of the
// language table in use; else '.'.
char FindDecimalSeparator();

// Host types used by the start-up services below.
typedef struct KHMenu* AVMenu;
typedef struct KHMenuItem* AVMenuItem;
typedef struct KHExtension* ASExtension;
typedef struct KHPDDoc* PDDoc;
typedef void* AVIcon;
typedef std::uint16_t ASBool;
typedef std::uint16_t AVFlagBits16;
typedef std::int32_t ASInt32;

class CService {
public:
    CService();
    ~CService();
    CService(const CService&) = delete;
    CService& operator=(const CService&) = delete;

    // ---- Resource strings and language (service_strings.cpp) ------------
    // Chooses the language table from the host's language code and loads
    // that language's dialog resources.
    void CatchLanguage();
    // Same, with the code given (four bytes, NUL-terminated; a code other
    // than "ENU", "DEU", "JPN" is overwritten with "ENU").
    void CatchLanguageCode(char code[4]);
    // Copies the keyword table and the chosen language table into the map.
    void PreloadResourceStrings();
    // Text of a string id; never null. An unknown id yields its decimal text.
    const char* GetStringByID(int32_t id);
    wxString GetwxStringByID(int32_t id);
    std::string WideFormat_i(const wxString& format, int n);
    std::string WideFormat_i_i(const wxString& format, int n1, int n2);
    std::string WideFormat_i_s(const wxString& format, int n, const std::string& s);
    std::string WideFormat_s(const wxString& format, const std::string& s);
    // Text 1203 with 8 and 11 filled in.
    std::string GetRequiredAcrobatVersionMessage();

    // ---- Locale (service_numbers.cpp) ------------------------------------
    // Saves the current process locale (all categories) in slot 0 or 1 and
    // sets the switch flag to whether the two saved names differ.
    void LocaleSet(unsigned slot);
    void LocaleSwitch(bool bSwitch);
    // With switching on, makes the locale of the slot the process locale.
    void LocaleRestore(unsigned slot);
    bool IsLocaleSwitch() const { return bLocaleSwitch; }
    const std::string& GetSavedLocale(unsigned slot) const;

    // ---- Numbers ---------------------------------------------------------
    // Exactly one integer ("%i" rules: 0x hex, leading 0 octal), nothing after.
    bool ConvertStringToInt(const std::string& text, int& value);
    // The whole text is a number in the C convention.
    bool ConvertStringToFloat(const std::string& text, float& value);
    // Number of a local number text (separator cDecimalSeparator); 0 if none.
    float GetFloatFromLocal(const std::string& text, bool bPercentAllowed);
    // A C-convention number text as local text (whole numbers lose decimals).
    std::string GetFloatAsLocal(const std::string& text);
    void Convert_int2auto(std::string& value, const std::string& number);
    void Convert_auto2int(std::string& value, const std::string& number);
    void Convert_wxauto2int(wxString& value, const std::string& number);

    // ---- Value sequences (append to the given vector) --------------------
    void ParseStringArray(const std::string& text, std::vector<std::string>& out);
    void ParseFloatArray(const std::string& text, std::vector<float>& out, bool bKeepPartial);
    void ParseIntArray(const std::string& text, std::vector<int>& out, bool bKeepPartial);
    int ParseStringSequence(const std::string& text, std::vector<std::string>& out);
    int ParseFloatSequence(const std::string& text, std::vector<float>& out, bool bKeepPartial);
    int ParseIntSequence(const std::string& text, std::vector<int>& out, bool bKeepPartial);
    int wxParseFloatSequence(const wxString& text, std::vector<float>& out, bool bKeepPartial);
    int GetSequenceElementsNum(const std::string& text);
    bool CheckPercentageValue(const std::string& text, bool bPercentAllowed);

    // ---- start-up services (plug-in engineer) -----------------------------
    // Alerts and menus (service_alerts.cpp). Titles and messages are UTF-8.
    void AlertNoteASText(const std::string& message);
    // Shows the host's text of the error being handled, text 1043 and the
    // operation's name, only while the block tool is the active tool. Call
    // it only inside a handler (catch block).
    void ExceptionAlert(const char* operationName);
    AVMenu MenuNew(const std::string& title, const char* name, ASExtension owner);
    AVMenuItem MenuItemNew(const std::string& title, const char* name, AVMenu submenu,
                           ASBool longMenusOnly, char shortcut, AVFlagBits16 flags,
                           AVIcon icon, ASExtension owner);
    // True when Blocks may be edited in the document (permission mask).
    bool CheckPermission(PDDoc doc, ASInt32 flags);

    // Path delimiters (service_paths.cpp).
    void SetDelimiter();
    char GetDelimeter() const { return cHostPathDelimiter; }
    char GetPathDelimiter() const { return cPathDelimiter; }
    // Replaces every from by to; 0 means cPathDelimiter (from) and
    // cHostPathDelimiter (to).
    void ReplaceDelimeters(std::string& text, char from, char to);

    // Configuration values (service_config.cpp).
    bool GetConfigurationBool(const std::string& key);
    std::string GetConfigurationString(const std::string& key);
    void SetConfigurationValue(const std::string& key, const std::string& value);
    void SetConfigurationBool(const std::string& key, bool value);

    // ---- end of start-up services ----------------------------------------

private:
    // Data members, in this order.
    char cPathDelimiter = 0;
    char cHostPathDelimiter = 0;
    bool bLocaleSwitch = false;
    std::string strSavedLocale[2];
    std::map<int32_t, std::string> mapResourceStrings;
    std::map<std::string, std::string> mapConfiguration;
};

extern CService Service;
