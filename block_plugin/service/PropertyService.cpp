// Text and number helpers of the property model.
#include "service/PropertyService.h"

#include <cstdio>
#include <locale.h>

#include "service/CService.h"

namespace PropertyService {

namespace {

locale_t CNumericLocale()
{
    // Made once on first use and never freed, so the handle stays valid for every scope that
    // installs it.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // An empty search text matches at every position, so the loop would never end.
    if (from.empty())
        return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Moving past the inserted text keeps a replacement that contains the search text from
        // being replaced again.
        pos += to.size();
    }
}

}  // namespace

ASText ASTextFromUTF8(const std::string& text)
{
    return ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(text.data()), kUTF8,
                                  static_cast<ASTArraySize>(text.size()));
}

void ConvertTextFromLF(std::string& text)
{
    // The passes do not disturb each other, as "&CRLF;" does not contain "&LF;".
    ReplaceAll(text, "&LF;", "\r");
    ReplaceAll(text, "&CRLF;", "\r");
}

void ConvertTextToLF(std::string& text)
{
    ReplaceAll(text, "\r", "&LF;");
}

CNumericLocaleScope::CNumericLocaleScope() : previous(uselocale(CNumericLocale())) {}

CNumericLocaleScope::~CNumericLocaleScope()
{
    // Scopes on one thread must end in reverse order, since each puts back the locale it found.
    uselocale(static_cast<locale_t>(previous));
}

std::string FormatCInt(int value)
{
    char buffer[32];
    // The longest result, "-2147483648", takes 12 bytes with its terminator.
    std::snprintf(buffer, sizeof buffer, "%i", value);
    return buffer;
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

}  // namespace PropertyService
