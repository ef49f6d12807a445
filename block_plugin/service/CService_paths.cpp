// Service: path delimiters, folders and paths, and text conversion between
// host texts, UTF-8 byte strings and wide strings.
#include <string>

#include <wx/filename.h>
#include <wx/string.h>

#include "service/CService.h"
#include "service/plugin_globals.h"

namespace {

// Turns the host's path and text objects into UTF-8 or wide strings and back, and derives folders,
// POSIX paths and file names from them. Host objects acquired here are temporary: their content is
// copied into a standard string and they are then released, also when a conversion throws.
// ASPathFromUTF8 is different in that it hands the new path to its caller. Path work goes through
// GetPOSIXPath, which uses the two delimiter fields, and SplitPath builds on its result.
const char kPluginFolderName[] = "Kestro Block Plugin";

ASText TextFromUTF8(const std::string& text)
{
    // The byte count is passed explicitly. The cast only satisfies the parameter type; kUTF8 tells
    // the host how to read the bytes. The caller must destroy the returned text.
    return ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(text.data()), kUTF8,
                                  static_cast<ASTArraySize>(text.size()));
}

// Display text of a special folder of the host; empty when it has none.
std::string SpecialFolderText(AVSpecialFolder folder)
{
    ASFileSys fileSys = nullptr;
    ASPathName path = nullptr;
    // A nonzero result or a null path leaves nothing to release, so returning early is fine.
    if (AVAcquireSpecialFolderPathName(kAVSCUser, folder, false, &fileSys, &path) != 0 ||
        path == nullptr)
        return std::string();
    std::string text;
    try {
        text = Service.GetASPathString(path);
    } catch (...) {
        // The exception is swallowed so that the path below is released and callers see the same
        // empty text as for a folder the host does not have.
        text.clear();
    }
    ASFileSysReleasePath(fileSys, path);
    return text;
}

// Replaces every occurrence of what (made in the session's script) by with.
void ReplaceInText(ASText text, const char* what, const char* with)
{
    ASText from = ASTextFromScriptText(what, asSessionScript);
    ASText to = ASTextFromScriptText(with, asSessionScript);
    try {
        // Works in place on the caller's text. The two helper texts belong to this function and
        // are destroyed on both ways out.
        ASTextReplace(text, from, to);
    } catch (...) {
        ASTextDestroy(from);
        ASTextDestroy(to);
        throw;
    }
    ASTextDestroy(from);
    ASTextDestroy(to);
}

}  // namespace

// ---- Delimiters ------------------------------------------------------------------

// The host shows paths in their POSIX form, so both delimiters are "/".
void CService::SetDelimiter()
{
    cPathDelimiter = '/';
    cHostPathDelimiter = '/';
}

// A delimiter argument of 0 stands for the member delimiter: the internal one for from, the host's
// for to. After SetDelimiter both are '/', so a call with two zeros changes nothing.
void CService::ReplaceDelimeters(std::string& text, char from, char to)
{
    if (from == 0)
        from = cPathDelimiter;
    if (to == 0)
        to = cHostPathDelimiter;
    for (char& c : text)
        if (c == from)
            c = to;
}

// ---- Folders and paths -----------------------------------------------------------

std::string CService::GetPluginPath(bool bWithDelimiter)
{
    std::string path = SpecialFolderText(kAVSFPlugIns);
    if (path.empty())
        return path;
    // Nothing is put between the two parts, so the host's folder text has to end with a delimiter
    // already.
    path += kPluginFolderName;
    if (bWithDelimiter)
        path += cHostPathDelimiter != 0 ? cHostPathDelimiter : '/';
    return path;
}

wxString CService::GetwxPluginPath(bool bWithDelimiter)
{
    return wxString::FromUTF8(GetPluginPath(bWithDelimiter));
}

std::string CService::GetResourcePath()
{
    return SpecialFolderText(kAVSFResources);
}

std::string CService::GetDocumentPath(PDDoc doc)
{
    // A null document and an exception while fetching or converting the path both give an empty
    // string.
    if (doc == nullptr)
        return std::string();
    try {
        return GetASPathString(PDDocGetPath(doc));
    } catch (...) {
        return std::string();
    }
}

std::string CService::GetASPathString(ASPathName path)
{
    if (path == nullptr)
        return std::string();
    ASText text = ASTextNew();
    std::string result;
    try {
        // A nonzero result leaves the string empty instead of throwing. The text object is
        // destroyed either way.
        if (ASFileSysDisplayASTextFromPath(ASGetDefaultFileSys(), path, text) == 0)
            result = UTF8FromASText(text);
    } catch (...) {
        ASTextDestroy(text);
        throw;
    }
    ASTextDestroy(text);
    return result;
}

std::string CService::GetPlatformFolderPath(const std::string& folder, const std::string& name)
{
    // Without a folder the name alone would be a relative path, so the result is empty. A given
    // folder must bring its own trailing delimiter.
    if (folder.empty())
        return std::string();
    return folder + name;
}

// The host takes every path as one Unicode-capable text, so the path is made
// from the whole text; no part of it is handed over separately.
ASPathName CService::ASPathFromUTF8(const std::string& path)
{
    // Null means that no path was made. Otherwise the caller owns the result and releases it with
    // ASFileSysReleasePath, as GetPOSIXPath does.
    if (path.empty())
        return nullptr;
    return ASFileSysCreatePathName(ASGetDefaultFileSys(), ASAtomFromString("Cstring"),
                                   path.c_str(), nullptr);
}

std::string CService::GetPOSIXPath(ASPathName path)
{
    if (path == nullptr)
        return std::string();
    ASFileSys fileSys = ASGetDefaultFileSys();
    ASPlatformPath platformPath = nullptr;
    if (ASFileSysAcquirePlatformPath(fileSys, path, ASAtomFromString("POSIXPath"),
                                     &platformPath) != 0 ||
        platformPath == nullptr)
        return std::string();
    const char* posix = ASPlatformPathGetPOSIXPathPtr(platformPath);
    // The characters belong to the platform path, so they are copied before it is released.
    std::string result = posix != nullptr ? posix : "";
    ASFileSysReleasePlatformPath(fileSys, platformPath);
    ReplaceDelimeters(result, cHostPathDelimiter != 0 ? cHostPathDelimiter : '/',
                      cPathDelimiter != 0 ? cPathDelimiter : '/');
    return result;
}

std::string CService::GetPOSIXPath(const std::string& path)
{
    ASPathName asPath = ASPathFromUTF8(path);
    // If no path object can be made, as for empty text, the input comes back unchanged.
    if (asPath == nullptr)
        return path;
    std::string result;
    try {
        result = GetPOSIXPath(asPath);
    } catch (...) {
        ASFileSysReleasePath(ASGetDefaultFileSys(), asPath);
        throw;
    }
    ASFileSysReleasePath(ASGetDefaultFileSys(), asPath);
    const size_t first = result.find_first_not_of('/');
    // Several leading slashes shrink to one: for "//a/b" first is 2, one character is erased and
    // "/a/b" remains. Text made of slashes alone is left as it is.
    if (first != std::string::npos && first >= 2)
        result.erase(0, first - 1);
    return result;
}

void CService::SplitPath(const std::string& path, std::string& folder, std::string& fileName,
                         bool bWithDelimiter)
{
    const std::string posix = GetPOSIXPath(path);
    wxFileName name(wxString::FromUTF8(posix), wxPATH_NATIVE);
    name.Normalize(wxPATH_NORM_CASE);
    fileName = name.GetFullName().utf8_string();
    // The name is the last component: the folder is what stands before it.
    // (A folder whose name merely contains the file name is not cut.)
    const size_t n = fileName.size();
    // For "/a/b.txt" n is 5 and p is 3, giving "/a/" with the delimiter and "/a" without. The
    // comparison fails if normalising changed the name's case, and the fallback below then takes
    // over.
    if (n != 0 && posix.size() >= n && posix.compare(posix.size() - n, n, fileName) == 0) {
        const size_t p = posix.size() - n;
        // With p equal to 0 there is no delimiter to drop, and p - 1 would wrap round to a huge
        // length.
        if (bWithDelimiter || p == 0)
            folder = posix.substr(0, p);
        else
            folder = posix.substr(0, p - 1);
        return;
    }
    // Used when the path has no file name or its end differs from the normalised name; wxFileName
    // then supplies the folder.
    int flags = wxPATH_GET_VOLUME;
    if (bWithDelimiter)
        flags |= wxPATH_GET_SEPARATOR;
    folder = name.GetPath(flags).utf8_string();
}

// ---- Texts -----------------------------------------------------------------------

std::string CService::UTF8FromASText(ASText text)
{
    if (text == nullptr)
        return std::string();
    const char* s = ASTextGetUTF8(text);
    return s != nullptr ? std::string(s) : std::string();
}

std::string CService::GetBestEncodedStringFromASText(ASText text, ASScript preferred)
{
    if (text == nullptr)
        return std::string();
    // The host encoding of the script (UTF-8 here for every script).
    const ASScript script = ASTextGetBestScript(text, preferred);
    // The host's characters are copied into the result, and null becomes an empty string.
    const char* s = ASTextGetEncoded(text, ASScriptToHostEncoding(script));
    return s != nullptr ? std::string(s) : std::string();
}

std::wstring CService::ASTextToWString(ASText text)
{
    return StringToWString(UTF8FromASText(text));
}

std::wstring CService::UTF8ToWString(const std::string& text)
{
    // Goes through a temporary host text, unlike StringToWString, which converts with wxString
    // directly. The temporary is destroyed on both ways out.
    ASText t = TextFromUTF8(text);
    std::wstring result;
    try {
        result = ASTextToWString(t);
    } catch (...) {
        ASTextDestroy(t);
        throw;
    }
    ASTextDestroy(t);
    return result;
}

std::wstring CService::StringToWString(const std::string& text)
{
    // The explicit length keeps embedded zero bytes. wxString yields an empty string for bytes
    // that are not valid UTF-8.
    return wxString::FromUTF8(text.data(), text.size()).ToStdWstring();
}

std::string CService::WStringToString(const std::wstring& text)
{
    return wxString(text).utf8_string();
}

// Changes the text in place and returns the same pointer, so there is still one object to destroy.
ASText CService::ConvertTextFromLF(ASText text)
{
    if (text == nullptr)
        return text;
    // The order of the two replacements does not matter, because "&CRLF;" does not contain "&LF;".
    ReplaceInText(text, "&LF;", "\r");
    ReplaceInText(text, "&CRLF;", "\r");
    return text;
}

ASText CService::ConvertTextToLF(ASText text)
{
    if (text == nullptr)
        return text;
    // Each carriage return becomes "&LF;", so a "&CRLF;" read by ConvertTextFromLF does not come
    // back in that form.
    ReplaceInText(text, "\r", "&LF;");
    return text;
}
