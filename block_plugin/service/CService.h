// CService: the block plug-in's service singleton `Service`.
//
// The class is shared by several source files; each section below is kept
// by the code that implements it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <wx/string.h>

// ---------------------------------------------------------------------------
// Resource strings, language and embedded dialog resources
// (CService_strings.cpp, shell/xrc_resources.cpp, resources/)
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
// Numbers and locale (CService_numbers.cpp)
// ---------------------------------------------------------------------------

// The user's decimal separator as written in property texts. Defined in
// CService_numbers.cpp (default '.'); start-up sets it.
extern char cDecimalSeparator;
// The decimal separator of the process locale: the second character of 1.1
// formatted with "%g"; else the first character of text 1115 of the
// language table in use; else '.'.
char FindDecimalSeparator();
// printf-style formatting of one number in the C convention, whatever the
// process locale.
std::string FormatC(const char* format, double value);

// Host types used by the start-up services below.
typedef struct KHMenu* AVMenu;
typedef struct KHMenuItem* AVMenuItem;
typedef struct KHExtension* ASExtension;
typedef struct KHPDDoc* PDDoc;
typedef void* AVIcon;
typedef std::uint16_t ASBool;
typedef std::uint16_t AVFlagBits16;
typedef std::int32_t ASInt32;

// Host types used by the configuration ... alerts section below.
typedef struct KHText* ASText;
typedef struct KHPathName* ASPathName;
typedef struct KHDoc* AVDoc;
typedef struct KHPageView* AVPageView;
typedef struct KHPDEObject* PDEObject;
typedef PDEObject PDEText;
typedef std::int32_t ASScript;
typedef std::int32_t ASFixed;
struct CosObj;
struct ASFixedRect;
struct ASFixedMatrix;
struct AVRect;
struct PDColorValueRec;
struct PDEColorSpecRec;
class wxDialog;
class wxWindow;
class CMarkupPageCollection;

// An RGB colour, each component from 0 to 1.
struct RGBColorValue {
    float red = 0;
    float green = 0;
    float blue = 0;
};

class CService {
public:
    CService();
    ~CService();
    CService(const CService&) = delete;
    CService& operator=(const CService&) = delete;

    // ---- Resource strings and language (CService_strings.cpp) ------------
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

    // ---- Locale (CService_numbers.cpp) ------------------------------------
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

    // ---- Configuration, paths, texts, geometry, documents, names, alerts --
    // (CService_config.cpp, CService_paths.cpp, CService_geometry.cpp,
    // CService_names.cpp, CService_alerts.cpp).

    // Configuration values (CService_config.cpp). Booleans are "true"/"false".
    // True exactly when the key is present with the value "true".
    bool GetConfigurationBool(const std::string& key);
    // The value; the empty text for a missing key (which is not created).
    std::string GetConfigurationString(const std::string& key);
    void SetConfigurationValue(const std::string& key, const std::string& value);
    void SetConfigurationBool(const std::string& key, bool value);

    // Path delimiters (CService_paths.cpp). Both are "/" on this platform.
    void SetDelimiter();
    char GetDelimeter() const { return cHostPathDelimiter; }
    char GetPathDelimiter() const { return cPathDelimiter; }
    // Replaces every from by to; 0 means cPathDelimiter (from) and
    // cHostPathDelimiter (to).
    void ReplaceDelimeters(std::string& text, char from, char to);

    // Folders and paths (CService_paths.cpp); results are UTF-8.
    // The host's plug-in folder followed by "Kestro Block Plugin", and by the
    // host delimiter when bWithDelimiter; empty when the host has no folder.
    std::string GetPluginPath(bool bWithDelimiter);
    wxString GetwxPluginPath(bool bWithDelimiter);
    // The host's resource folder; empty on error.
    std::string GetResourcePath();
    // Display text of the document's file path; empty for null or on error.
    std::string GetDocumentPath(PDDoc doc);
    // Display text of a path; empty for null.
    std::string GetASPathString(ASPathName path);
    // folder followed directly by name; empty when folder is empty.
    std::string GetPlatformFolderPath(const std::string& folder, const std::string& name);
    // A new host path (the caller releases it); null for an empty text.
    ASPathName ASPathFromUTF8(const std::string& path);
    // POSIX form of a path; empty when the host cannot give it.
    std::string GetPOSIXPath(ASPathName path);
    // POSIX form of a path text, leading slashes reduced to one; the input
    // itself when it makes no path.
    std::string GetPOSIXPath(const std::string& path);
    // Splits at the last path component: folder without the trailing
    // delimiter unless bWithDelimiter; fileName is name and extension.
    void SplitPath(const std::string& path, std::string& folder, std::string& fileName,
                   bool bWithDelimiter);

    // Texts (CService_paths.cpp). Byte strings are UTF-8.
    std::string UTF8FromASText(ASText text);
    std::string GetBestEncodedStringFromASText(ASText text, ASScript preferred);
    std::wstring ASTextToWString(ASText text);
    std::wstring UTF8ToWString(const std::string& text);
    std::wstring StringToWString(const std::string& text);
    std::string WStringToString(const std::wstring& text);
    // "&LF;", then "&CRLF;", become carriage returns (in place).
    ASText ConvertTextFromLF(ASText text);
    // Every carriage return becomes "&LF;" (in place).
    ASText ConvertTextToLF(ASText text);

    // Device rectangles (CService_geometry.cpp): left, top, right, bottom.
    void OffsetRect(AVRect& rect, ASInt32 dx, ASInt32 dy);
    bool EqualRect(const AVRect& a, const AVRect& b, ASInt32 tolerance);
    // Touching counts as overlapping.
    bool RectOverlaps(const AVRect& a, const AVRect& b, ASInt32 tolerance);
    // Ends included; either orientation.
    bool PointInRect(const AVRect& rect, ASInt32 x, ASInt32 y);
    bool RectInside(const AVRect& outer, const AVRect& inner, ASInt32 tolerance);
    AVRect UnionRect(AVRect a, AVRect b);
    float fAbs(float value);

    // Page boxes: -1 for a null document (or one without page view), else 0.
    // Host errors of the page boxes and the "Rect" conversions reach the
    // caller.
    int GetPageCropBox(AVDoc doc, ASFixedRect& box);
    // Page n from 0; the view's current page is kept.
    int GetNthPageCropBox(AVDoc doc, ASInt32 page, ASFixedRect& box);

    // Units (host preference 39: 0 pt, 1 in, 2 mm, 3 cm, 4 pica; else pt).
    float TransformPointsToCurrentPageUnits(float points);
    float TransformCurrentPageUnitsToPoints(float units);
    // The "Rect" property: stored (llx lly urx ury in points of user space)
    // to displayed (left top right bottom in page units from the top-left of
    // the rotated, cropped page) and back. Null doc: the active document.
    // The input comes back unchanged without document or four numbers.
    std::string TransformBlockRectPropertyToUI(const std::string& rect, AVDoc doc);
    std::string TransformBlockRectPropertyFromUI(const std::string& rect, AVDoc doc);
    // Device rectangle covering the runs of a page-content text element
    // (the element's box when it has no runs).
    AVRect GetTextElementBox(AVPageView pageView, PDEText text);
    // Font size of run number run of a text element, from its text matrix.
    float GetTextFontSize(PDDoc doc, PDEText text, ASInt32 run);
    // The same from a text matrix.
    float GetTextFontSize(const ASFixedMatrix& textMatrix);

    // Documents (CService_names.cpp, CService_alerts.cpp; the lookups in
    // the Block model with it, in model/markup_access.cpp).
    // The page collection of the page the document's view shows (null
    // without one; see GetDocMarkupPageCollection in model/markup_access.h).
    CMarkupPageCollection* GetDocMarkupPageCollection(AVDoc doc);
    // True when the page on screen in the active document has a Block of
    // that name (UTF-8).
    bool IsBlockNameKnownInActivePage(const std::string& name);
    // True when Blocks may be edited in the document: with flag 16 the
    // permission bits 0x10 and 0x200, with flag 8 or 32 the bits 0x08 and
    // 0x20 must be granted (or all, 0xFFFFFFFC), and the document must not
    // be a form that needs dynamic rendering.
    bool CheckPermission(PDDoc doc, ASInt32 flags);
    // CheckPermission with the plug-in's permission mode; when it refuses,
    // the note about the document's permissions is shown if alert is set.
    bool MayChangeBlocks(PDDoc doc, bool alert);
    // False exactly when the document's XFA "config" packet asks for dynamic
    // rendering ("required"); true for everything else.
    bool CheckDesignerDynamicRenderState(PDDoc doc);
    bool IsNullCosObj(CosObj obj);
    // Name without slash, integer "%i", real "%.2f" ("%.3f" below 1 and not
    // 0) in local form, string bytes, boolean text 2/3; else empty.
    std::string GetValueOfSimpleCosObj(CosObj obj);
    // Current local time as a PDF date ("D:YYYYMMDDHHmmSS+HH'mm'").
    std::string GetTimeString();

    // Block names (CService_names.cpp).
    // Replaces "[", "]" and "/" by "_"; 1 when anything was replaced.
    ASInt32 CheckKeyName(ASText name, bool bUnused = false);
    // The same on a UTF-8 text; true when anything was replaced.
    bool CheckKeyName(std::string& name);
    bool wxCheckKeyName(wxString& name, bool bUnused = false);
    // Index of the Block that has the name (UTF-8) on the page; negative
    // when none has it.
    using BlockNameLookup = std::function<int(const std::string& name)>;
    // The first counter from `from` on whose name (stem and counter) no
    // Block but ownIndex's has; null: the counters are looked up one by one.
    using FreeCounterLookup = std::function<int(const std::string& stem, int from, int ownIndex)>;
    // Sets result to base, made unique on the page by suffixPrefix and a
    // counter and cut to 125 bytes in PDF text-string form. ownIndex is the
    // index of the Block being named. True when the name had to be cut; then
    // with bAlert the user is told.
    bool CreateSafeUniqBlockName(const BlockNameLookup& lookup, ASText base, ASText result,
                                 int ownIndex, const std::string& suffixPrefix, bool bAlert);
    // UTF-8 form of the same.
    bool CreateSafeUniqBlockName(const BlockNameLookup& lookup, const std::string& base,
                                 std::string& result, int ownIndex,
                                 const std::string& suffixPrefix, bool bAlert,
                                 const FreeCounterLookup& freeCounter = nullptr);
    // The same with the names of a page collection (null: an empty page).
    bool CreateSafeUniqBlockName(CMarkupPageCollection* page, ASText base, ASText result,
                                 int ownIndex, const std::string& suffixPrefix, bool bAlert);
    bool CreateSafeUniqBlockName(CMarkupPageCollection* page, const std::string& base,
                                 std::string& result, int ownIndex, const std::string& suffixPrefix,
                                 bool bAlert);

    // Colours and bytes (CService_names.cpp).
    // RGB of a colour given by its space's family name ("DeviceGray", ...),
    // the space's PDF object (for "Separation") and count fixed components;
    // a malformed Separation space leaves color unchanged.
    void GetRGBColor(const char* family, CosObj colorSpace, const ASFixed* components,
                     int count, RGBColorValue& color);
    // The same for a page-content colour value.
    void GetRGBColor(const PDEColorSpecRec& spec, RGBColorValue& color);
    // For a non-null record: DeviceRGB with the three components.
    void SetRGBColorRec(PDColorValueRec* rec, ASFixed red, ASFixed green, ASFixed blue);
    // Low 16 bits of value, high byte first.
    void GetIndexAsUns8(ASInt32 value, unsigned char buffer[2]);

    // Alerts, menus and dialogs (CService_alerts.cpp). Texts are UTF-8.
    void AlertNoteASText(const std::string& message);
    // Shows the host's text of the error being handled, text 1043 and the
    // operation's name, only while the block tool is the active tool. Call
    // it only inside a handler (catch block).
    void ExceptionAlert(const char* operationName);
    AVMenu MenuNew(const std::string& title, const char* name, ASExtension owner);
    AVMenuItem MenuItemNew(const std::string& title, const char* name, AVMenu submenu,
                           ASBool longMenusOnly, char shortcut, AVFlagBits16 flags,
                           AVIcon icon, ASExtension owner);
    // Centres the dialog (unless it is the property dialog) and runs it
    // modally; its result code (5100 for OK).
    int InvokeModalDialog(wxDialog* dialog, bool bUnused = false);
    // Raises a window just shown and lets the toolkit map and paint it, so
    // that a picture of the screen taken next shows it drawn.
    void LetPaint(wxWindow* window);
    void SetDialogIcon(wxDialog* dialog);

    // ---- end of configuration ... alerts ---------------------------------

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
