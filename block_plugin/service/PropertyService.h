// Text and number helpers that the property model needs from the host:
// UTF-8 texts, line-break escapes, C-convention number formatting and the
// length of a text in PDF text-string form.
#pragma once

#include <string>

#include <wx/string.h>

#include "kestro_host/Host.h"
#include "service/CService.h"

namespace PropertyService {

// A new text object from UTF-8; the caller destroys it.
ASText ASTextFromUTF8(const std::string& text);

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

// Decimal integer in the C convention.
std::string FormatCInt(int value);

// Bytes of the text's PDF text-string form.
size_t PDFTextLength(const std::string& utf8);

}  // namespace PropertyService
