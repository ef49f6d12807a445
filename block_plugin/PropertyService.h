// Text, name and PDF-object helpers that the property model needs from the
// host: UTF-8 and host texts, line-break escapes, forbidden name characters,
// simple PDF objects as text and C-convention number formatting.
#pragma once

#include <string>

#include <wx/string.h>

#include "kestro_host/Host.h"

namespace PropertyService {

// The text object's content as UTF-8 (empty for a null text).
std::string UTF8FromASText(ASText text);
// A new text object from UTF-8; the caller destroys it.
ASText ASTextFromUTF8(const std::string& text);
// The text in the host encoding of the best script for it; host encodings
// are UTF-8 on this platform.
std::string GetBestEncodedStringFromASText(ASText text, ASScript preferred);

// "&LF;" and then "&CRLF;" become carriage returns.
void ConvertTextFromLF(std::string& text);
// Every carriage return becomes "&LF;".
void ConvertTextToLF(std::string& text);

// Replaces every "[", "]" and "/" by "_"; true when anything was replaced.
bool CheckKeyName(std::string& name);
bool wxCheckKeyName(wxString& name);

bool IsNullCosObj(CosObj obj);
// A name without its slash, an integer as "%i", a real as "%.2f" (or "%.3f"
// below 1 and not 0) in local form, a string's bytes, a boolean as
// "true"/"false"; the empty text for other objects.
std::string GetValueOfSimpleCosObj(CosObj obj);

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

// printf-style formatting of one number in the C convention, whatever the
// process locale.
std::string FormatC(const char* format, double value);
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
