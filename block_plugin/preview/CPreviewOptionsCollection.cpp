/*
 * Keeps one editable option text per library function and builds, copies and looks up these lists.
 * A fixed table gives the functions, their order and their forced options; InitializeTable turns
 * its rows into heap objects that the collection owns through raw pointers. The default
 * constructor builds the table first and then loads the configuration file, since a loaded text is
 * stored only into a list that exists. The resource folders are merged into the search path of
 * "PDF_set_option" by editing its text, in which braces delimit entries and backslashes escape
 * braces.
 */
#include "preview/CPreviewOptionsCollection.h"

#include "model/CEnumFontTable.h"
#include "service/CService.h"
#include "service/plugin_globals.h"

namespace {

struct OptionPair {
    const char* key;
    const char* value;
};

// Both option arrays must end with an entry whose key is empty, because the loops over them stop
// there and know no length.
struct FunctionRow {
    const char* name;
    int32_t descriptionId;
    const OptionPair* defaults;
    const OptionPair* forced;
};

constexpr OptionPair kNone[] = {{"", ""}};
constexpr OptionPair kCloneBoxes[] = {{"cloneboxes", "true"}, {"", ""}};

// The row order is the order in which the functions are listed, saved and loaded. Each name also
// becomes an XML element name in the configuration file, so it must be valid as one, and after a
// rename the texts stored under the old name are no longer read.
constexpr FunctionRow kFunctionTable[] = {
    {"PDF_set_option", 1210, kNone, kNone},
    {"PDF_begin_document", 1211, kNone, kNone},
    {"PDF_begin_page", 1212, kNone, kNone},
    {"PDF_open_jov_document", 1215, kNone, kNone},
    {"PDF_open_jov_page", 1216, kNone, kCloneBoxes},
    {"PDF_fit_jov_page", 1218, kNone, kCloneBoxes},
    {"PDF_fill_textblock", 1219, kNone, kNone},
    {"PDF_fill_imageblock", 1220, kNone, kNone},
    {"PDF_fill_pdfblock", 1221, kNone, kNone},
};
constexpr int kFunctionCount = static_cast<int>(sizeof kFunctionTable / sizeof kFunctionTable[0]);

// An empty value adds the bare key. The blanks on both sides keep neighbours apart whatever the
// text ends with: "cloneboxes" and "true" add " cloneboxes=true ".
void AppendOption(std::string& text, const std::string& key, const std::string& value)
{
    text += ' ';
    text += key;
    if (!value.empty()) {
        text += '=';
        text += value;
    }
    text += ' ';
}

// Whether the brace at pos is escaped by an odd number of backslashes.
bool IsEscaped(const std::string& text, size_t pos)
{
    // The test pos > n ends the count at the start of the text, before the unsigned index could
    // wrap below zero.
    size_t n = 0;
    while (pos > n && text[pos - n - 1] == '\\') ++n;
    return n % 2 == 1;
}

}  // namespace

// ---- CPreviewOptionsList ----------------------------------------------------

CPreviewOptionsList::CPreviewOptionsList(const std::string& name, const std::string& desc)
    : functionName(name), description(desc)
{
}

CPreviewOptionsList::CPreviewOptionsList(const CPreviewOptionsList* other)
    : functionName(other->functionName),
      description(other->description),
      optionText(other->optionText),
      forcedOptions(other->forcedOptions),
      defaultText(other->defaultText)
{
}

std::string CPreviewOptionsList::OptionList(bool bForced) const
{
    return bForced ? optionText + " " + forcedOptions : optionText;
}

void CPreviewOptionsList::AddOption(const std::string& key, const std::string& value)
{
    AppendOption(optionText, key, value);
}

void CPreviewOptionsList::AddForceOption(const std::string& key, const std::string& value)
{
    AppendOption(forcedOptions, key, value);
}

// ---- Search path and escaping ----------------------------------------------

std::string EscapeOptionListValue(const std::string& value)
{
    std::string out;
    // Length of the run of backslashes just before the current character. A run before a brace is
    // doubled and gets one more, so it ends up odd: a\{ becomes a\\\{, which IsEscaped reads as an
    // escaped brace. A run before another character stays as it is.
    size_t backslashes = 0;
    for (char c : value) {
        if (c == '{' || c == '}') {
            out.append(backslashes + 1, '\\');  // double the run, then escape
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
        out += c;
    }
    // A trailing run of backslashes would escape the closing brace.
    out.append(backslashes, '\\');
    return out;
}

// For the path {/b}, a text without the option gets searchpath={{/b}}, searchpath={/a} is
// rewritten to searchpath={{/a} {/b}}, and searchpath={{/a} {/c}} gets the entry inserted before
// its closing brace.
void AppendSearchPathToText(std::string& text, const std::string& path)
{
    if (path.empty())
        return;
    std::string value;  // V
    size_t s = text.find("searchpath");
    size_t o = std::string::npos, c = std::string::npos;
    // Counts the opening braces including the outer one, so more than 1 means that the value
    // already is a list of braced entries.
    int n = 0;
    if (s != std::string::npos) {
        o = text.find('{', s + 1);
        while (o != std::string::npos && IsEscaped(text, o)) o = text.find('{', o + 1);
        if (o != std::string::npos) {
            int depth = 1;
            n = 1;
            // Walks to the brace that closes the one at o. Escaped braces are part of a folder
            // name and do not change the depth.
            for (size_t i = o + 1; i < text.size(); ++i) {
                if ((text[i] != '{' && text[i] != '}') || IsEscaped(text, i))
                    continue;
                if (text[i] == '{') {
                    ++depth;
                    ++n;
                } else if (--depth == 0) {
                    c = i;
                    break;
                }
            }
            if (c == std::string::npos)
                return;  // unbalanced: left as it is
            value = text.substr(o + 1, c - o - 1);
        }
    }
    if (value.empty()) {
        AppendOption(text, "searchpath", "{" + path + "}");
        return;
    }
    if (value.find(path) != std::string::npos)
        return;
    if (n > 1)
        text.insert(c, " " + path);
    else
        text.replace(s, c - s + 1, "searchpath={{" + value + "} " + path + "}");
}

// ---- CPreviewOptionsCollection ------------------------------------------------

CPreviewOptionsCollection::CPreviewOptionsCollection(NoInit) {}

CPreviewOptionsCollection::CPreviewOptionsCollection()
{
    xmlPath = Service.GetPluginPath(true) + "default.QFSoptions";
    InitializeTable(0);
    LoadConfiguration(xmlPath, true);
    // Read after the load, which may just have set this value from the file.
    if (Service.GetConfigurationBool("ShowBaseFonts"))
        EnumFontsTable.InitializeBaseFonts();
}

// Delegating to the NoInit constructor skips the table and the file. It also completes the object
// before the copying starts, so the destructor still frees the lists if an allocation throws.
CPreviewOptionsCollection::CPreviewOptionsCollection(const CPreviewOptionsCollection* other)
    : CPreviewOptionsCollection(NoInit{})
{
    CopyCollection(other);
}

CPreviewOptionsCollection::~CPreviewOptionsCollection() { ClearOptionsTable(); }

// Makes deep copies, so the two collections share no list. Pointers taken earlier from this object
// with FindOptionList or GetNthOptionList dangle afterwards.
void CPreviewOptionsCollection::CopyCollection(const CPreviewOptionsCollection* other)
{
    // Copying onto itself would delete the lists before they are read.
    if (other == this)
        return;
    xmlPath = other->xmlPath;
    outFolder = other->outFolder;
    mode = other->mode;
    ClearOptionsTable();
    for (const CPreviewOptionsList* list : other->lists) lists.push_back(new CPreviewOptionsList(list));
}

void CPreviewOptionsCollection::ClearOptionsTable()
{
    for (CPreviewOptionsList* list : lists) delete list;
    lists.clear();
}

void CPreviewOptionsCollection::InitializeTable(uint16_t update)
{
    if (update == 0)
        ClearOptionsTable();
    for (const FunctionRow& row : kFunctionTable) {
        CPreviewOptionsList* list = update == 1 ? FindOptionList(row.name) : nullptr;
        if (list == nullptr) {
            list = new CPreviewOptionsList(row.name, Service.GetStringByID(row.descriptionId));
            for (const OptionPair* p = row.defaults; *p->key; ++p) list->AddOption(p->key, p->value);
            // Kept apart from the option text: OptionList(false), which the dialog and the
            // configuration file use, does not include them.
            for (const OptionPair* p = row.forced; *p->key; ++p) list->AddForceOption(p->key, p->value);
            lists.push_back(list);
        }
        // Done for a kept list too, so that it gets the folders its text lacks. It has to follow
        // the push_back, because AppendDefaultSearchPath finds the list by name.
        if (std::string(row.name) == "PDF_set_option")
            AppendDefaultSearchPath("");
    }
}

// A given path is passed on as it stands; only the built-in folders are escaped and braced here.
void CPreviewOptionsCollection::AppendDefaultSearchPath(const std::string& pathIn)
{
    CPreviewOptionsList* list = FindOptionList("PDF_set_option");
    if (list == nullptr)
        return;
    // Reads without the forced options, which would otherwise be written back into the editable
    // text.
    std::string text = list->OptionList(false);
    std::string path = pathIn;
    if (path.empty()) {
        struct Folder {
            std::string base;
            const char* name;
        };
        std::vector<Folder> folders = {{Service.GetPluginPath(true), "data"},
                                       {Service.GetResourcePath(), "CMap"}};
        if (nAdobeMajorVersion > 8)
            folders.push_back({Service.GetResourcePath(), "Color"});
        for (const Folder& f : folders) {
            std::string folder = Service.GetPlatformFolderPath(f.base, f.name);
            if (folder.empty())
                continue;
            Service.ReplaceDelimeters(folder, 0, 0);
            // The braces make the folder one entry even if its name holds blanks, and let the
            // search below match a whole entry rather than a prefix, such as /opt/data in
            // /opt/data2.
            folder = std::string("{").append(EscapeOptionListValue(Service.GetPOSIXPath(folder))).append("}");
            if (text.find(folder) != std::string::npos)
                continue;
            if (!path.empty())
                path += ' ';
            path += folder;
        }
        // Nothing to add: each folder was empty or already listed.
        if (path.empty())
            return;
    }
    AppendSearchPathToText(text, path);
    list->OptionList(text);
}

CPreviewOptionsList* CPreviewOptionsCollection::FindOptionList(const std::string& name) const
{
    for (CPreviewOptionsList* list : lists)
        if (list->FunctionName() == name)
            return list;
    return nullptr;
}

// A name without a list is ignored; no list is created for it.
void CPreviewOptionsCollection::SetOptionList(const std::string& name, const std::string& text)
{
    if (CPreviewOptionsList* list = FindOptionList(name))
        list->OptionList(text);
}

CPreviewOptionsList* CPreviewOptionsCollection::GetNthOptionList(int index) const
{
    if (index < 0 || index >= GetSize())
        return nullptr;
    return lists[static_cast<size_t>(index)];
}

// The cast turns a negative index into a large number, so -1 yields the empty text without a test
// of its own. The null at 9 ends the loops that count up from 0 until they get no name.
const char* CPreviewOptionsCollection::GetNthFunctionName(int index)
{
    const unsigned u = static_cast<unsigned>(index);
    if (u < static_cast<unsigned>(kFunctionCount))
        return kFunctionTable[u].name;
    if (u == static_cast<unsigned>(kFunctionCount))
        return nullptr;
    return "";
}
