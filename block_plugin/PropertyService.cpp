/*
 * Converts texts, line-break escapes and numbers between the property model's form and the host's,
 * and shortens Block names by their size in PDF text-string form. Name cutting measures through
 * ASText objects that live only for one call. Number formatting relies on a C locale that is
 * created once and installed per thread.
 */
#include "PropertyService.h"

#include <cstdio>
#include <locale.h>

#include "CService.h"

namespace PropertyService {

namespace {

locale_t CNumericLocale()
{
    // Created on first use and never freed, since a thread may still have it installed.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // An empty pattern is found at every position, so the loop below would never end.
    if (from.empty())
        return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Continues behind the inserted text, so a replacement that contains the pattern is not
        // replaced again.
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
    ReplaceAll(text, "&LF;", "\r");
    ReplaceAll(text, "&CRLF;", "\r");
}

void ConvertTextToLF(std::string& text)
{
    // Not an exact inverse: a "&CRLF;" that was read comes back as "&LF;".
    ReplaceAll(text, "\r", "&LF;");
}

// uselocale works on the calling thread only, so a scope must end on the thread that began it, and
// nested scopes in reverse order.
CNumericLocaleScope::CNumericLocaleScope() : previous(uselocale(CNumericLocale())) {}

CNumericLocaleScope::~CNumericLocaleScope()
{
    uselocale(static_cast<locale_t>(previous));
}

std::string FormatCInt(int value)
{
    char buffer[32];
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

bool CutBlockName(std::string& base, const std::string& suffix, size_t limit)
{
    const size_t measured = PDFTextLength(base + suffix);
    if (measured <= limit)
        return false;
    size_t keep = 0;
    // With limit 125, a 135-byte base and a 5-byte suffix measure 140, so 110 bytes are kept. At
    // 300 bytes the other branch keeps 125 - 5 = 120.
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
        // UTF-8 continuation bytes are not counted, so the cut falls in front of a whole
        // character.
        if ((static_cast<unsigned char>(base[i]) & 0xC0) == 0x80)
            continue;
        if (characters == keep) {
            base.erase(i);
            break;
        }
        ++characters;
    }
    // Needed where characters take more than one byte in PDF form. Each pass removes one complete
    // character.
    while (!base.empty() && PDFTextLength(base) > keep) {
        size_t end = base.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(base[end]) & 0xC0) == 0x80)
            --end;
        base.erase(end);
    }
    return true;
}

}  // namespace PropertyService
