// CService: process locale around toolkit formatting, strict number
// conversion, local decimal separators, the keyword "auto" and value
// sequences separated by blanks.
#include "service/CService.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <locale.h>

// Converts between numbers and text in two conventions, a fixed C form with a point and a local
// form whose separator is held in the global below, and splits blank-separated value lists. The
// finite and range checks for floating-point values sit in one strict parser, which the float
// conversions and the local formatting share. Sequence functions wrap their text in brackets and
// pass it to the array parsers, which split it into strings first and convert piece by piece. The
// locale functions keep two saved locale names and a switch that decides whether a restore has any
// effect.
char cDecimalSeparator = '.';

namespace {

// The C locale, independent of the process locale.
locale_t CLocale()
{
    // Built on the first call and kept for the life of the process, so callers must not free it.
    // Initialisation of a local static is thread-safe.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Parses the whole text as a double in the C convention (leading white space
// allowed, nothing after the number). Only finite values that fit a float.
bool ParseCDouble(const std::string& text, double& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // Under a process locale with a decimal comma, plain strtod would stop at the point and read
    // "1.5" as 1 with ".5" left over.
    const double d = strtod_l(begin, &end, CLocale());
    // The first test catches text without a number; the second rejects anything after it,
    // including a trailing blank or an embedded zero byte.
    if (end == begin || end != begin + text.size())
        return false;
    // strtod also accepts "inf" and "nan", so these are refused here. The FLT_MAX bound keeps the
    // callers' casts to float in range: "1e39" is a valid double but fails.
    if (!std::isfinite(d) || std::fabs(d) > FLT_MAX)
        return false;
    value = d;
    return true;
}

}  // namespace

// ---- Locale ------------------------------------------------------------------

void CService::LocaleSet(unsigned slot)
{
    if (slot > 1)
        return;
    // A null locale name only queries the current setting. The result is copied at once because a
    // later setlocale call may overwrite its storage.
    const char* name = std::setlocale(LC_ALL, nullptr);
    strSavedLocale[slot] = name != nullptr ? name : "";
    // With equal names there is nothing to switch, so restores become no-ops. While one slot is
    // still unsaved the names differ, and LocaleRestore skips the empty one itself.
    bLocaleSwitch = strSavedLocale[0] != strSavedLocale[1];
}

// Overrides the computed switch until the next LocaleSet with a valid slot works it out again.
void CService::LocaleSwitch(bool bSwitch)
{
    bLocaleSwitch = bSwitch;
}

void CService::LocaleRestore(unsigned slot)
{
    if (!bLocaleSwitch || slot > 1)
        return;
    // A slot never saved holds no name; setlocale with "" would take the
    // locale from the environment instead.
    if (strSavedLocale[slot].empty())
        return;
    // This changes the locale of the whole process, so other threads see it too.
    std::setlocale(LC_ALL, strSavedLocale[slot].c_str());
}

const std::string& CService::GetSavedLocale(unsigned slot) const
{
    // A static empty string gives an out-of-range slot something valid to refer to after the
    // return.
    static const std::string none;
    return slot <= 1 ? strSavedLocale[slot] : none;
}

// The format must take exactly one double. Results longer than 127 characters are cut to fit the
// buffer.
std::string FormatC(const char* format, double value)
{
    char buffer[128];
    // uselocale affects the calling thread alone, unlike setlocale, and the previous locale is put
    // back before returning.
    const locale_t old = uselocale(CLocale());
    std::snprintf(buffer, sizeof buffer, format, value);
    uselocale(old);
    return buffer;
}

char FindDecimalSeparator()
{
    // "%g" writes 1.1 as one digit, the separator and one digit, so "1,1" yields ',' at index 1.
    const wxString formatted = wxString::Format("%g", 1.1);
    if (formatted.length() >= 2) {
        const wxUniChar c = formatted[1];
        if (c.IsAscii())
            return static_cast<char>(c.GetValue());
    }
    // Reached when the formatted separator is not ASCII and so does not fit one char. The table
    // pointer can still be null if no language has been chosen; then the point is the answer.
    if (localResources != nullptr)
        for (const ResourceStringEntry* e = localResources; e->text != nullptr; ++e)
            if (e->id == 1115 && e->text[0] != '\0')
                return e->text[0];
    return '.';
}

// ---- Numbers -----------------------------------------------------------------

bool CService::ConvertStringToInt(const std::string& text, int& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose the base: "0x10" gives 16 and "010" gives 8, not 10.
    const long n = std::strtol(begin, &end, 0);
    if (end == begin || end != begin + text.size())
        return false;
    // errno reports overflow of long, and the INT limits matter where long is wider than int. On
    // failure the caller's value stays untouched.
    if (errno == ERANGE || n < INT_MIN || n > INT_MAX)
        return false;
    value = static_cast<int>(n);
    return true;
}

// Takes the C convention, so a local separator other than the point must be replaced beforehand.
// On failure the value is left as it was.
bool CService::ConvertStringToFloat(const std::string& text, float& value)
{
    double d = 0;
    if (!ParseCDouble(text, d))
        return false;
    value = static_cast<float>(d);
    return true;
}

// Returns 0 for empty or malformed text as well, so callers cannot tell these from a real zero.
float CService::GetFloatFromLocal(const std::string& text, bool bPercentAllowed)
{
    if (text.empty())
        return 0;
    std::string s = text;
    if (bPercentAllowed) {
        const size_t percent = s.find('%');
        // Everything from the first '%' on is dropped and the number is not scaled: with ',' as
        // separator "7,5%" gives 7.5. Without permission the '%' stays and makes the parse fail.
        if (percent != std::string::npos)
            s.erase(percent);
    }
    if (cDecimalSeparator != '.') {
        // Only the first separator is replaced, so "1,2,3" becomes "1.2,3" and fails as a whole.
        const size_t sep = s.find(cDecimalSeparator);
        if (sep != std::string::npos)
            s[sep] = '.';
    }
    double d = 0;
    if (!ParseCDouble(s, d))
        return 0;
    return static_cast<float>(d);
}

namespace {

// One number in the C convention as local text: a whole number written with
// plain decimals loses them, otherwise the point becomes the separator.
// Returns false when the text is not one number.
bool LocaliseNumber(const std::string& text, std::string& out)
{
    const size_t point = text.find('.');
    double d = 0;
    if (!ParseCDouble(text, d))
        return false;
    if (point == std::string::npos) {
        out = text;
        return true;
    }
    const float f = static_cast<float>(d);
    // An exponent rules out cutting at the point: "1.5e1" is the whole number 15, but cutting it
    // would leave "1".
    const bool plainDecimals =
        text.find_first_not_of("0123456789", point + 1) == std::string::npos;
    if (plainDecimals && f == std::trunc(f)) {
        out = text.substr(0, point);
        return true;
    }
    out = text;
    out[point] = cDecimalSeparator;
    return true;
}

}  // namespace

std::string CService::GetFloatAsLocal(const std::string& text)
{
    if (text.find('.') == std::string::npos)
        return text;
    std::string out;
    if (LocaliseNumber(text, out))
        return out;
    // Not one number: a percentage ("7.5%") or several numbers ("1.0 2.0").
    // Each blank-separated number, with an optional trailing "%", is written
    // as local text; anything else stays as it is.
    std::string result;
    size_t pos = 0;
    // The bound includes text.size(), so text ending in a blank still gets its last, empty piece.
    // Example with ',': "1.0 2.5%" gives "1", a blank and "2,5%".
    while (pos <= text.size()) {
        size_t blank = text.find(' ', pos);
        if (blank == std::string::npos)
            blank = text.size();
        std::string piece = text.substr(pos, blank - pos);
        std::string suffix;
        if (!piece.empty() && piece.back() == '%') {
            suffix = "%";
            piece.pop_back();
        }
        std::string local;
        if (!piece.empty() && LocaliseNumber(piece, local))
            result += local + suffix;
        else
            result += piece + suffix;
        // A blank is written back for each one found, so runs of blanks keep their length.
        if (blank < text.size())
            result += ' ';
        pos = blank + 1;
    }
    return result;
}

// The keyword "auto" (keyword text 25).
static const char autoWord[] = "auto";

void CService::Convert_int2auto(std::string& value, const std::string& number)
{
    // An empty number would match at the start of any value and put the keyword in front of it.
    // Text after the matched start is kept.
    if (!number.empty() && value.compare(0, number.size(), number) == 0)
        value.replace(0, number.size(), autoWord);
}

void CService::Convert_auto2int(std::string& value, const std::string& number)
{
    // Values shorter than four characters simply compare unequal, so they need no length check.
    if (value.compare(0, 4, autoWord) == 0)
        value.replace(0, 4, number);
}

void CService::Convert_wxauto2int(wxString& value, const std::string& number)
{
    const wxScopedCharBuffer buf = value.utf8_str();
    std::string text(buf.data(), buf.length());
    Convert_auto2int(text, number);
    value = wxString::FromUTF8(text.data(), text.size());
}

// ---- Value sequences -----------------------------------------------------------

void CService::ParseStringArray(const std::string& text, std::vector<std::string>& out)
{
    // Pieces are appended; what the vector already holds stays.
    if (text.empty())
        return;
    size_t blank = text.find(' ');
    // Text without a blank is one piece as it stands, even a lone "[".
    if (blank == std::string::npos) {
        out.push_back(text);
        return;
    }
    size_t pos = 0;
    while (blank != std::string::npos) {
        std::string piece = text.substr(pos, blank - pos);
        if (!piece.empty() && piece != "[")
            out.push_back(std::move(piece));
        pos = blank + 1;
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        blank = text.find(' ', pos);
    }
    // The text after the last blank is not a piece.
}

void CService::ParseFloatArray(const std::string& text, std::vector<float>& out, bool bKeepPartial)
{
    std::vector<std::string> pieces;
    ParseStringArray(text, pieces);
    bool status = true;
    for (std::string& piece : pieces) {
        const size_t percent = piece.find('%');
        if (percent != std::string::npos) {
            // The '%' becomes a blank and the piece is cut there below: "50%" turns into "50 " and
            // then "50".
            piece[percent] = ' ';
            if (piece.find('%') != std::string::npos) {
                status = false;
                continue;
            }
        }
        const size_t sep = piece.rfind(cDecimalSeparator);
        if (sep != std::string::npos)
            piece[sep] = '.';
        const size_t blank = piece.find(' ');
        if (blank != std::string::npos)
            piece.erase(blank);
        float f = 0;
        if (!ConvertStringToFloat(piece, f)) {
            // Conversion stops at the first bad piece. The flag decides whether the numbers read
            // before it are kept or dropped.
            status = bKeepPartial;
            break;
        }
        out.push_back(f);
        status = true;
    }
    // Clearing also removes values that were in the vector before the call.
    if (!status)
        out.clear();
}

void CService::ParseIntArray(const std::string& text, std::vector<int>& out, bool bKeepPartial)
{
    std::vector<std::string> pieces;
    ParseStringArray(text, pieces);
    bool status = true;
    for (std::string& piece : pieces) {
        const size_t percent = piece.find('%');
        if (percent != std::string::npos) {
            piece[percent] = ' ';
            // A second '%' in one piece counts as a failed conversion and ends the loop.
            if (piece.find('%') != std::string::npos) {
                status = bKeepPartial;
                break;
            }
        }
        const size_t blank = piece.find(' ');
        if (blank != std::string::npos)
            piece.erase(blank);
        int n = 0;
        if (!ConvertStringToInt(piece, n)) {
            status = bKeepPartial;
            break;
        }
        out.push_back(n);
        status = true;
    }
    if (!status)
        out.clear();
}

int CService::ParseStringSequence(const std::string& text, std::vector<std::string>& out)
{
    // The brackets suit the splitter, which drops "[" and ignores the text after the last blank.
    // "10 20" becomes "[ 10 20 ]" and yields "10" and "20"; without the closing part the last
    // value would be lost.
    ParseStringArray("[ " + text + " ]", out);
    return static_cast<int>(out.size());
}

int CService::ParseFloatSequence(const std::string& text, std::vector<float>& out, bool bKeepPartial)
{
    ParseFloatArray("[ " + text + " ]", out, bKeepPartial);
    // The count is the vector's size, so it includes elements present before the call.
    return static_cast<int>(out.size());
}

int CService::ParseIntSequence(const std::string& text, std::vector<int>& out, bool bKeepPartial)
{
    ParseIntArray("[ " + text + " ]", out, bKeepPartial);
    return static_cast<int>(out.size());
}

int CService::wxParseFloatSequence(const wxString& text, std::vector<float>& out, bool bKeepPartial)
{
    const wxScopedCharBuffer buf = text.utf8_str();
    return ParseFloatSequence(std::string(buf.data(), buf.length()), out, bKeepPartial);
}

int CService::GetSequenceElementsNum(const std::string& text)
{
    std::vector<float> scratch;
    // Partial results are refused, so a result of 0 can mean an empty text or an unreadable
    // element.
    return ParseFloatSequence(text, scratch, false);
}

bool CService::CheckPercentageValue(const std::string& text, bool bPercentAllowed)
{
    const size_t percent = text.find('%');
    // Without permission the '%' is the sole thing tested; whether the text is numeric is not
    // checked.
    if (!bPercentAllowed)
        return percent == std::string::npos;
    if (GetSequenceElementsNum(text) == 0)
        return false;
    // The first '%' must be the last character: "10 20%" passes, while "50% 20%" fails.
    return percent == std::string::npos || percent == text.size() - 1;
}
