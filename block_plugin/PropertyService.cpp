#include "PropertyService.h"

#include <cmath>
#include <cstdio>
#include <locale.h>

#include "CService.h"

namespace PropertyService {

namespace {

locale_t CNumericLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

}  // namespace

std::string UTF8FromASText(ASText text)
{
    if (text == nullptr)
        return std::string();
    const char* s = ASTextGetUTF8(text);
    return s != nullptr ? std::string(s) : std::string();
}

ASText ASTextFromUTF8(const std::string& text)
{
    return ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(text.data()), kUTF8,
                                  static_cast<ASTArraySize>(text.size()));
}

std::string GetBestEncodedStringFromASText(ASText text, ASScript preferred)
{
    if (text == nullptr)
        return std::string();
    const ASScript script = ASTextGetBestScript(text, preferred);
    const char* s = ASTextGetScriptText(text, script);
    return s != nullptr ? std::string(s) : std::string();
}

void ConvertTextFromLF(std::string& text)
{
    ReplaceAll(text, "&LF;", "\r");
    ReplaceAll(text, "&CRLF;", "\r");
}

void ConvertTextToLF(std::string& text)
{
    ReplaceAll(text, "\r", "&LF;");
}

bool CheckKeyName(std::string& name)
{
    bool changed = false;
    for (char& c : name)
        if (c == '[' || c == ']' || c == '/') {
            c = '_';
            changed = true;
        }
    return changed;
}

bool wxCheckKeyName(wxString& name)
{
    bool changed = false;
    for (wxString::iterator it = name.begin(); it != name.end(); ++it) {
        const wxUniChar c = *it;
        if (c == '[' || c == ']' || c == '/') {
            *it = '_';
            changed = true;
        }
    }
    return changed;
}

bool IsNullCosObj(CosObj obj)
{
    return CosObjEqual(obj, CosNewNull()) != 0;
}

CNumericLocaleScope::CNumericLocaleScope() : previous(uselocale(CNumericLocale())) {}

CNumericLocaleScope::~CNumericLocaleScope()
{
    uselocale(static_cast<locale_t>(previous));
}

std::string FormatC(const char* format, double value)
{
    char buffer[128];
    const locale_t old = uselocale(CNumericLocale());
    std::snprintf(buffer, sizeof buffer, format, value);
    uselocale(old);
    return buffer;
}

std::string FormatCInt(int value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%i", value);
    return buffer;
}

std::string GetValueOfSimpleCosObj(CosObj obj)
{
    const CNumericLocaleScope cNumbers;
    switch (CosObjGetType(obj)) {
    case CosName: {
        const char* s = ASAtomGetString(CosNameValue(obj));
        return s != nullptr ? std::string(s) : std::string();
    }
    case CosFixed: {
        const double v = CosFloatValue(obj);
        const char* format = (v == 0 || std::fabs(v) >= 1.0) ? "%.2f" : "%.3f";
        return Service.GetFloatAsLocal(FormatC(format, v));
    }
    case CosInteger:
        return FormatCInt(CosIntegerValue(obj));
    case CosString: {
        ASTArraySize length = 0;
        const char* bytes = CosStringValue(obj, &length);
        return std::string(bytes, static_cast<size_t>(length));
    }
    case CosBoolean:
        return Service.GetStringByID(CosBooleanValue(obj) ? 2 : 3);
    default:
        return std::string();
    }
}

size_t PDFTextLength(const std::string& utf8)
{
    ASText t = ASTextFromUTF8(utf8);
    ASTArraySize length = 0;
    char* bytes = ASTextGetPDTextCopy(t, &length);
    ASfree(bytes);
    ASTextDestroy(t);
    return length > 0 ? static_cast<size_t>(length) : 0;
}

bool CutBlockName(std::string& base, const std::string& suffix, size_t limit)
{
    const size_t measured = PDFTextLength(base + suffix);
    if (measured <= limit)
        return false;
    size_t keep = 0;
    if (measured <= 2 * limit) {
        keep = 2 * limit - measured;
    } else {
        const size_t suffixLength = suffix.empty() ? 0 : PDFTextLength(suffix);
        keep = suffixLength < limit ? limit - suffixLength : 0;
    }
    // A PDF text-string form takes at least one byte per character, so no
    // more than keep characters can fit: start there.
    size_t characters = 0;
    for (size_t i = 0; i < base.size(); ++i) {
        if ((static_cast<unsigned char>(base[i]) & 0xC0) == 0x80)
            continue;
        if (characters == keep) {
            base.erase(i);
            break;
        }
        ++characters;
    }
    while (!base.empty() && PDFTextLength(base) > keep) {
        size_t end = base.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(base[end]) & 0xC0) == 0x80)
            --end;
        base.erase(end);
    }
    return true;
}

}  // namespace PropertyService
