// CAcroFormService: strings and language, locales, texts and paths.
#include "service/CAcroFormService.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <wx/xrc/xmlres.h>

#include "service/mirrowen_globals.h"

// Looks up texts by number, formats messages with numbers between two saved C locales, and
// converts host text and path objects to UTF-8 strings and back. The language step sets
// localResources, which PreloadResourceStrings then reads, so it has to run before the strings are
// loaded; a lookup made before loading finds nothing. FormatLocal depends on both locale slots
// having been filled through LocaleSet. Paths returned by ASPathFromUTF8 and CreateRelativePath
// belong to the caller, who releases them singly or with ClearASPathArray.
CAcroFormService Service;

ASText TextFromUTF8(const std::string& text)
{
    return ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(text.data()), kUTF8,
                                  static_cast<ASTArraySize>(text.size()));
}

std::string FormatLocal(const char* format, ...)
{
    // Slot 1's locale stays in force for both vsnprintf passes, so the measured length fits the
    // text written; slot 0's comes back at the end.
    Service.LocaleRestore(1);
    va_list args;
    va_start(args, format);
    va_list again;
    // Measuring uses up args, so the pass that writes needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        // vsnprintf also writes a terminator: a text of 5 characters gets 6 bytes here and is cut
        // back to 5 below.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<size_t>(n));
    }
    va_end(again);
    Service.LocaleRestore(0);
    return out;
}

CAcroFormService::CAcroFormService()
{
    SetDelimiters();
}

void CAcroFormService::SetDelimiters()
{
    sourceDelimiter_ = ':';
    targetDelimiter_ = '/';
}

// ---- Strings and language --------------------------------------------------

const char* CAcroFormService::GetStringByID(int number) const
{
    auto it = resourceStrings_.find(number);
    // The pointer belongs to the map entry, so it must not be freed; an unknown number gives an
    // empty text, not null.
    return it != resourceStrings_.end() ? it->second.c_str() : "";
}

void CAcroFormService::CatchLanguage()
{
    char code[4] = {0, 0, 0, 0};
    AVAppGetLanguage(code);
    code[3] = 0;
    CatchLanguageCode(code);
}

void CAcroFormService::CatchLanguageCode(char code[4])
{
    // Four bytes take in the terminator, so a longer code that merely begins with these letters
    // does not match.
    if (std::memcmp(code, "ENU", 4) == 0) {
        localResources = englResources;
    } else if (std::memcmp(code, "DEU", 4) == 0) {
        localResources = deuResources;
    } else if (std::memcmp(code, "JPN", 4) == 0) {
        localResources = jpnResources;
    } else {
        // The caller's buffer is rewritten so that InitXmlResource below finds a layout for the
        // same language as the strings.
        std::memcpy(code, "ENU", 4);
        localResources = englResources;
    }
    wxXmlResource::Get()->InitAllHandlers();
    InitXmlResource(code);
}

void CAcroFormService::PreloadResourceStrings()
{
    // emplace keeps the first text stored for a number, so an entry here wins over a language
    // entry with the same number, and a second call replaces nothing.
    for (const ResourceStringEntry* e = allResources; e->text != nullptr; ++e)
        resourceStrings_.emplace(e->id, e->text);
    if (localResources == nullptr)
        return;
    for (const ResourceStringEntry* e = localResources; e->text != nullptr; ++e)
        resourceStrings_.emplace(e->id, e->text);
}

std::string CAcroFormService::GetRequiredAcrobatVersionMessage()
{
    return FormatLocal(GetStringByID(1041), 8, 11);
}

// ---- Locales -----------------------------------------------------------------

void CAcroFormService::LocaleSet(int index)
{
    if (index != 0 && index != 1)
        return;
    const char* name = std::setlocale(LC_ALL, nullptr);
    savedLocales_[index] = name != nullptr ? name : "";
    // Compared again after each call, so this overrides an earlier LocaleSwitch; with equal names
    // LocaleRestore does nothing.
    localeSwitching_ = savedLocales_[0] != savedLocales_[1];
}

void CAcroFormService::LocaleRestore(int index)
{
    if ((index != 0 && index != 1) || !localeSwitching_)
        return;
    std::setlocale(LC_ALL, savedLocales_[index].c_str());
}

std::string CAcroFormService::GetFloatAsLocal(const std::string& number) const
{
    std::string out = number;
    // Only the first point is replaced: with a comma as separator "1.5" becomes "1,5".
    const size_t dot = out.find('.');
    if (dot != std::string::npos && cDecimalSeparator != 0)
        out[dot] = cDecimalSeparator;
    return out;
}

// ---- Texts and paths -------------------------------------------------------------

std::string CAcroFormService::UTF8FromASText(ASText text) const
{
    if (text == nullptr)
        return std::string();
    char* copy = reinterpret_cast<char*>(ASTextGetUnicodeCopy(text, kUTF8));
    std::string out = copy != nullptr ? copy : "";
    ASfree(copy);
    return out;
}

std::string CAcroFormService::GetASPathString(ASPathName path) const
{
    if (path == nullptr)
        return std::string();
    ASText text = ASTextNew();
    std::string out;
    if (ASFileSysDisplayASTextFromPath(ASGetDefaultFileSys(), path, text) == 0)
        out = UTF8FromASText(text);
    ASTextDestroy(text);
    return out;
}

ASPathName CAcroFormService::ASPathFromUTF8(const std::string& text) const
{
    if (text.empty())
        return nullptr;
    const ASAtom cstring = ASAtomFromString("Cstring");
    // Only the path component "/Users/" splits the text: the folder up to
    // it travels as bytes, the rest (any Unicode) as a text object. A text
    // that ends at that component has nothing to split off.
    static const char kUsers[] = "/Users/";
    const size_t p = text.find(kUsers);
    const size_t restStart = p == std::string::npos ? std::string::npos : p + sizeof kUsers - 1;
    if (p == std::string::npos || restStart >= text.size())
        return ASFileSysCreatePathName(nullptr, cstring, text.c_str(), nullptr);
    // The base drops the component's last slash: "/Users/docs/a.pdf" gives p = 0 and restStart =
    // 7, so the base is "/Users" and the rest "docs/a.pdf".
    const std::string base = text.substr(0, p + sizeof kUsers - 2);
    ASPathName basePath = ASFileSysCreatePathName(nullptr, cstring, base.c_str(), nullptr);
    if (basePath == nullptr)
        return nullptr;
    ASText rest = TextFromUTF8(text.substr(restStart));
    ASFolderPathWithText spec{basePath, rest};
    ASPathName path = nullptr;
    try {
        path = ASFileSysCreatePathName(nullptr, ASAtomFromString("FolderPathNameWithASText"), &spec,
                                       nullptr);
    } catch (...) {
        path = nullptr;
    }
    // Reached after success and after an exception alike, so both temporaries are released either
    // way.
    ASTextDestroy(rest);
    ASFileSysReleasePath(nullptr, basePath);
    return path;
}

std::string CAcroFormService::GetPOSIXPath(ASPathName path) const
{
    if (path == nullptr)
        return std::string();
    ASFileSys fs = ASGetDefaultFileSys();
    ASPlatformPath platform = nullptr;
    std::string out;
    if (ASFileSysAcquirePlatformPath(fs, path, ASAtomFromString("POSIXPath"), &platform) == 0 &&
        platform != nullptr) {
        const char* s = ASPlatformPathGetPOSIXPathPtr(platform);
        out = s != nullptr ? s : "";
        ASFileSysReleasePlatformPath(fs, platform);
    }
    ReplaceDelimeters(out, ':', '/');
    return out;
}

std::string CAcroFormService::GetPOSIXPath(const std::string& text) const
{
    ASPathName path = ASPathFromUTF8(text);
    if (path == nullptr)
        return text;
    std::string out = GetPOSIXPath(path);
    ReplaceDelimeters(out, ':', '/');
    if (!out.empty()) {
        // Several leading slashes shrink to one: for "//docs/a" p is 2 and the text from index 1
        // is "/docs/a".
        const size_t p = out.find_first_not_of('/');
        if (p != std::string::npos && p >= 2)
            out = out.substr(p - 1);
    }
    ASFileSysReleasePath(ASGetDefaultFileSys(), path);
    return out;
}

void CAcroFormService::CreateRelativePath(const std::string& name, ASPathName folder,
                                          ASPathName* out) const
{
    if (out == nullptr)
        return;
    // The colon joins in the style of the display path; for major versions above 9 GetPOSIXPath
    // turns the joined text into slash form first.
    std::string text = GetASPathString(folder) + ":" + name;
    if (nAdobeMajorVersion > 9)
        text = GetPOSIXPath(text);
    *out = ASPathFromUTF8(text);
}

void CAcroFormService::ReplaceDelimeters(std::string& text, char from, char to) const
{
    // A zero character stands for the default set by SetDelimiters, ':' as source and '/' as
    // target.
    if (from == 0)
        from = sourceDelimiter_[0];
    if (to == 0)
        to = targetDelimiter_[0];
    for (char& c : text)
        if (c == from)
            c = to;
}

void CAcroFormService::ClearASPathArray(std::vector<ASPathName>* paths) const
{
    if (paths == nullptr)
        return;
    for (ASPathName p : *paths)
        if (p != nullptr)
            ASFileSysReleasePath(ASGetDefaultFileSys(), p);
    paths->clear();
}
