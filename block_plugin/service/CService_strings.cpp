// CService: construction, built-in string tables, language choice, string
// look-up and printf-style formatting of resource texts.
#include "service/CService.h"

#include <cstdio>
#include <cstring>

#include <wx/xrc/xmlres.h>

// ---- Built-in string tables ------------------------------------------------

const ResourceStringEntry allResources[] = {
#include "strings_keywords.inc"
    {100, nullptr},
};

// The entry with the null text ends the table. Loops test the text and not the id, so a real entry
// must not have a null text.
const ResourceStringEntry englResources[] = {
#include "strings_engl.inc"
    {100, nullptr},
};

const ResourceStringEntry deuResources[] = {
#include "strings_deu.inc"
    {100, nullptr},
};

const ResourceStringEntry jpnResources[] = {
#include "strings_jpn.inc"
    {100, nullptr},
};

// Stays null until CatchLanguageCode picks a table, so readers have to check it first.
const ResourceStringEntry* localResources = nullptr;

// ---- The singleton ---------------------------------------------------------

CService Service;

CService::CService() = default;
CService::~CService() = default;

// ---- Language ----------------------------------------------------------------

void CService::CatchLanguage()
{
    char code[4] = {0, 0, 0, 0};
    GetHostLanguageCode(code);
    // The comparisons in CatchLanguageCode cover four bytes, including the terminator, so the
    // fourth must be zero for a code to match.
    code[3] = 0;
    CatchLanguageCode(code);
}

void CService::CatchLanguageCode(char code[4])
{
    if (std::memcmp(code, "ENU", 4) == 0) {
        localResources = englResources;
    } else if (std::memcmp(code, "DEU", 4) == 0) {
        localResources = deuResources;
    } else if (std::memcmp(code, "JPN", 4) == 0) {
        localResources = jpnResources;
    } else {
        localResources = englResources;
        // The code is also an output: an unknown language is rewritten to "ENU", so the XML
        // resources are loaded for the same language as the string table.
        std::memcpy(code, "ENU", 4);
    }
    // The handlers are what wxXmlResource uses to create controls, so they are registered before
    // the resources are set up.
    wxXmlResource::Get()->InitAllHandlers();
    InitXmlResource(code);
}

// ---- Strings -------------------------------------------------------------------

void CService::PreloadResourceStrings()
{
    for (const ResourceStringEntry* e = allResources; e->text != nullptr; ++e)
        mapResourceStrings.emplace(e->id, e->text);
    // Without a chosen language just the keywords are loaded, so CatchLanguageCode should run
    // first. Ids already looked up keep their number text, since emplace does not replace it.
    if (localResources == nullptr)
        return;
    for (const ResourceStringEntry* e = localResources; e->text != nullptr; ++e)
        mapResourceStrings.emplace(e->id, e->text);
}

// The pointer refers to the string stored in the map, so callers must not free it.
const char* CService::GetStringByID(int32_t id)
{
    auto it = mapResourceStrings.find(id);
    if (it == mapResourceStrings.end()) {
        // No catalogue is ever installed, so the id's decimal text is the
        // translation of itself.
        char number[16];
        std::snprintf(number, sizeof number, "%d", static_cast<int>(id));
        // Storing the number gives the returned pointer storage that outlives this call; the local
        // buffer would not.
        it = mapResourceStrings.emplace(id, number).first;
    }
    return it->second.c_str();
}

wxString CService::GetwxStringByID(int32_t id)
{
    // The table texts are read as UTF-8.
    return wxString::FromUTF8(GetStringByID(id));
}

// ---- Formatting ------------------------------------------------------------------

static std::string ToUTF8(const wxString& s)
{
    const wxScopedCharBuffer buf = s.utf8_str();
    return std::string(buf.data(), buf.length());
}

// True when every conversion of the format takes the argument kind at its
// place in `kinds` ('i' integer, 's' string), with no more conversions than
// arguments. Formats come from string tables; a mismatch must never reach
// the C library's formatter.
static bool FormatMatches(const wxString& format, const char* kinds)
{
    const std::string f = ToUTF8(format);
    size_t arg = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%')
            continue;
        // A lone '%' at the end is an unfinished conversion.
        if (++i >= f.size())
            return false;
        // "%%" prints a percent sign and takes no argument.
        if (f[i] == '%')
            continue;
        while (i < f.size() && std::strchr("-+ #0", f[i]) != nullptr)
            ++i;
        // Only digits are skipped, so a '*' width, which would take an extra argument, ends up as
        // the conversion character and is refused. Length modifiers such as the 'l' in "%ld" fail
        // the same way.
        while (i < f.size() && f[i] >= '0' && f[i] <= '9')
            ++i;
        if (i < f.size() && f[i] == '.') {
            ++i;
            while (i < f.size() && f[i] >= '0' && f[i] <= '9')
                ++i;
        }
        // A zero in kinds means the format asks for more arguments than there are. Fewer are
        // accepted: "%d" passes for "ii".
        if (i >= f.size() || kinds[arg] == 0)
            return false;
        const char conv = f[i];
        const bool isInt = std::strchr("diuxXo", conv) != nullptr;
        if ((kinds[arg] == 'i' && !isInt) || (kinds[arg] == 's' && conv != 's'))
            return false;
        ++arg;
    }
    return true;
}

std::string CService::WideFormat_i(const wxString& format, int n)
{
    // On a mismatch the format text itself is returned unformatted, so the caller still gets
    // something to show.
    if (!FormatMatches(format, "i"))
        return ToUTF8(format);
    return ToUTF8(wxString::Format(format, n));
}

std::string CService::WideFormat_i_i(const wxString& format, int n1, int n2)
{
    if (!FormatMatches(format, "ii"))
        return ToUTF8(format);
    return ToUTF8(wxString::Format(format, n1, n2));
}

std::string CService::WideFormat_i_s(const wxString& format, int n, const std::string& s)
{
    if (!FormatMatches(format, "is"))
        return ToUTF8(format);
    // The locale of slot 1 is in force for the formatting, and slot 0's is set afterwards. Both
    // calls do nothing while the locale switch is off.
    LocaleRestore(1);
    std::string result = ToUTF8(wxString::Format(format, n, wxString::FromUTF8(s.data(), s.size())));
    LocaleRestore(0);
    return result;
}

std::string CService::WideFormat_s(const wxString& format, const std::string& s)
{
    if (!FormatMatches(format, "s"))
        return ToUTF8(format);
    // The same locale bracket as in WideFormat_i_s; the restore to slot 0 has to follow the
    // formatting.
    LocaleRestore(1);
    std::string result = ToUTF8(wxString::Format(format, wxString::FromUTF8(s.data(), s.size())));
    LocaleRestore(0);
    return result;
}

std::string CService::GetRequiredAcrobatVersionMessage()
{
    // If no text is stored for this id, the look-up gives "1203", which has no conversions and
    // passes the format check, so the message is just that number.
    return WideFormat_i_i(GetwxStringByID(1203), 8, 11);
}
