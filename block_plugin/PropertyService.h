// Text and number helpers that the property model needs from the host:
// UTF-8 texts, line-break escapes, C-convention number formatting and the
// cutting of long Block names.
#pragma once

#include <string>

#include <wx/string.h>

#include "CService.h"
#include "kestro_host/Host.h"

namespace PropertyService {

// A new text object from UTF-8; the caller destroys it.
ASText ASTextFromUTF8(const std::string& text);

// The texts, names and simple PDF objects are the service's own (CService);
// these keep the property model's short names for them.
inline std::string GetBestEncodedStringFromASText(ASText text, ASScript preferred)
{
    return Service.GetBestEncodedStringFromASText(text, preferred);
}
inline bool IsNullCosObj(CosObj obj)
{
    return Service.IsNullCosObj(obj);
}

// "&LF;" and then "&CRLF;" become carriage returns.
void ConvertTextFromLF(std::string& text);
// Every carriage return becomes "&LF;".
void ConvertTextToLF(std::string& text);

// While it lives, the calling thread formats and parses numbers in the C
// convention (PDF objects hold numbers with a point whatever the process
// locale says).
class CNumericLocaleScope {
public:
    CNumericLocaleScope();
    ~CNumericLocaleScope();
    CNumericLocaleScope(const CNumericLocaleScope&) = delete;
    CNumericLocaleScope& operator=(const CNumericLocaleScope&) = delete;

private:
    void* previous;
};

// printf-style formatting in the C convention (CService's).
using ::FormatC;
std::string FormatCInt(int value);

// One cutting step of a Block name that is too long: base followed by suffix
// takes L bytes in PDF text-string form; when L exceeds limit, base is cut
// (at character boundaries) to at most 2 * limit - L bytes in that form, or,
// for a name longer than twice the limit, to what fits beside the suffix
// (never below nothing). Returns true when base was cut.
bool CutBlockName(std::string& base, const std::string& suffix, size_t limit = 125);
// Bytes of the text's PDF text-string form.
size_t PDFTextLength(const std::string& utf8);

}  // namespace PropertyService
