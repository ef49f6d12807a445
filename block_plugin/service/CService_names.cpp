// Service: dynamic-form check, simple PDF objects as text, the current time,
// legal and unique Block names, colours and bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <wx/string.h>

#include "kestro_host/PDFEdit.h"
#include "service/CService.h"

namespace {

// Makes Block names legal, unique and short enough, and turns PDF objects, the current time,
// colours and numbers into the forms that callers need; it also reads from a form's XFA data
// whether dynamic rendering is required. Unique names come from a loop: look the name up, add a
// counter on a clash, measure its PDF text form, cut the base if it exceeds this limit, and look
// up again. Replacing forbidden characters is a separate step that the loop does not perform. The
// ASText variants convert to UTF-8, call the std::string ones and write the result back.
constexpr size_t kMaxNameBytes = 125;

bool IsForbiddenNameChar(char c)
{
    return c == '[' || c == ']' || c == '/';
}

// The PDF text-string form of a UTF-8 text: its length in bytes and whether
// it is UTF-16 (with its two-byte marker) rather than PDFDocEncoding.
struct PDFTextForm {
    size_t length = 0;
    bool utf16 = false;
};

PDFTextForm MeasurePDFText(const std::string& utf8)
{
    // The host does the encoding, so the measure follows its choice between the two forms: "AB"
    // takes 2 bytes, while one character outside PDFDocEncoding turns the whole text into UTF-16.
    PDFTextForm form;
    ASText text = ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(utf8.data()), kUTF8,
                                         static_cast<ASTArraySize>(utf8.size()));
    ASTArraySize length = 0;
    char* bytes = nullptr;
    try {
        bytes = ASTextGetPDTextCopy(text, &length);
    } catch (...) {
        // The text object is destroyed on this path too, before the host's exception goes on to
        // the caller.
        ASTextDestroy(text);
        throw;
    }
    // The bytes FE FF at the start are the UTF-16BE marker; they are included in the length.
    if (bytes != nullptr && length >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF)
        form.utf16 = true;
    form.length = length > 0 ? static_cast<size_t>(length) : 0;
    ASfree(bytes);
    ASTextDestroy(text);
    return form;
}

// Bytes of one UTF-8 sequence starting with lead (1 for a stray byte).
size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    // Only 0xF8 to 0xFF reach the 1 here. Since no byte yields 0, the loops that step by this
    // length always advance.
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Number of UTF-8 bytes of the longest whole-character prefix of text whose
// PDF text-string form takes at most budget bytes (one byte per character in
// PDFDocEncoding; the two-byte marker and two or four bytes per character in
// UTF-16).
size_t PrefixWithinBudget(const std::string& text, bool utf16, size_t budget)
{
    size_t used = 0;
    if (utf16) {
        if (budget < 2)
            return 0;
        used = 2;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        // The minimum keeps a sequence cut off at the end of the text from stepping past it.
        const size_t n = std::min(SequenceLength(static_cast<unsigned char>(text[pos])),
                                  text.size() - pos);
        const size_t cost = utf16 ? (n == 4 ? 4 : 2) : 1;
        // In UTF-16 with budget 7, three-byte characters raise used from 2 to 4 and 6; the next
        // would make 8, so two characters, 6 UTF-8 bytes, are kept.
        if (used + cost > budget)
            break;
        used += cost;
        pos += n;
    }
    return pos;
}

// Start of the last whole character of a non-empty text.
size_t LastCharacterStart(const std::string& text)
{
    // An empty text would wrap size() - 1 round. Bytes of the form 10xxxxxx continue a character,
    // so the walk goes back to the first byte that does not.
    size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

// Bytes that text adds to a PDF text string of the given form.
size_t AddedBytes(const std::string& text, bool utf16)
{
    size_t bytes = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t n = std::min(SequenceLength(static_cast<unsigned char>(text[pos])),
                                  text.size() - pos);
        // Must use the same costs as PrefixWithinBudget. The UTF-16 marker is left out, because it
        // is charged once, to the name.
        bytes += utf16 ? (n == 4 ? 4 : 2) : 1;
        pos += n;
    }
    return bytes;
}

// Decoded data of a stream, at most limit bytes.
std::string ReadStream(ASStm stm, size_t limit)
{
    std::string data;
    char chunk[4096];
    while (data.size() < limit) {
        // Never asks for more than the rest of the limit, so data cannot outgrow it.
        const size_t want = std::min(sizeof chunk, limit - data.size());
        const ASTCount got = ASStmRead(chunk, 1, static_cast<ASTCount>(want), stm);
        if (got <= 0)
            break;
        data.append(chunk, static_cast<size_t>(got));
    }
    return data;
}

// The result of the dynamic-render check for a config packet's text.
bool ConfigAllowsStaticRendering(const std::string& text)
{
    // Each search starts at the previous hit, so the setting counts only after "acrobat7". If a
    // step finds nothing, static rendering is allowed.
    const size_t acrobat = text.find("acrobat");
    if (acrobat == std::string::npos)
        return true;
    const size_t acrobat7 = text.find("acrobat7", acrobat);
    if (acrobat7 == std::string::npos)
        return true;
    const size_t p = text.find("dynamicRender", acrobat7);
    if (p == std::string::npos)
        return true;
    const size_t q = text.find("/dynamicRender", p);
    if (q == std::string::npos)
        return true;
    // Looks between the opening and closing tag only: "dynamicRender>required<" contains the word,
    // so the result is false.
    return text.substr(p, q - p).find("required") == std::string::npos;
}

}  // namespace

// ---- Documents -------------------------------------------------------------------

bool CService::CheckDesignerDynamicRenderState(PDDoc doc)
{
    // True means that nothing demands dynamic rendering; CheckPermission returns this as its own
    // final answer, so a missing or irregular form must not give false.
    if (doc == nullptr)
        return true;
    try {
        CosObj root = CosDocGetRoot(PDDocGetCosDoc(doc));
        if (CosObjGetType(root) != CosDict)
            return true;
        CosObj acroForm = CosDictGetKeyString(root, "AcroForm");
        if (CosObjGetType(acroForm) != CosDict)
            return true;
        CosObj xfa = CosDictGetKeyString(acroForm, "XFA");
        // Only the array form of XFA, where names and packets alternate, is searched.
        if (CosObjGetType(xfa) != CosArray)
            return true;
        const ASTCount count = CosArrayLength(xfa);
        static const char kConfig[] = "config";  // compared with its NUL
        for (ASTCount i = 0; i < count; ++i) {
            CosObj element = CosArrayGet(xfa, i);
            if (CosObjGetType(element) != CosString)
                continue;
            ASTArraySize length = 0;
            const char* bytes = CosStringValue(element, &length);
            // At most 7 bytes are compared, the last being the NUL: "config" matches on its 6
            // bytes, while "config2" fails because '2' meets the NUL.
            const size_t n = std::min<size_t>(length > 0 ? static_cast<size_t>(length) : 0,
                                              sizeof kConfig);
            if (n > 0 && bytes == nullptr)
                continue;
            if (n > 0 && std::memcmp(bytes, kConfig, n) != 0)
                continue;
            if (i + 1 >= count)
                return true;
            // The packet stands right after its name in the array.
            CosObj packet = CosArrayGet(xfa, i + 1);
            if (CosObjGetType(packet) != CosStream)
                return true;
            const ASTCount stored = CosStreamLength(packet);
            if (stored <= 0)
                return true;
            ASStm stm = CosStreamOpenStm(packet, cosOpenFiltered);
            if (stm == nullptr)
                return true;
            std::string text;
            try {
                // The limit is 20 times the encoded length, so 500 stored bytes are read up to
                // 10000 decoded ones. This bounds memory for a highly compressed stream; text
                // beyond it is not searched.
                text = ReadStream(stm, static_cast<size_t>(stored) * 20);
            } catch (...) {
                // The stream is closed on both paths, and a read error counts as no demand for
                // dynamic rendering.
                ASStmClose(stm);
                return true;
            }
            ASStmClose(stm);
            return ConfigAllowsStaticRendering(text);
        }
    } catch (...) {
        // An irregular structure is a form that need not render dynamically.
    }
    return true;
}

bool CService::IsNullCosObj(CosObj obj)
{
    return CosObjEqual(obj, CosNewNull()) != 0;
}

std::string CService::GetValueOfSimpleCosObj(CosObj obj)
{
    switch (CosObjGetType(obj)) {
    case CosName: {
        const char* s = ASAtomGetString(CosNameValue(obj));
        return s != nullptr ? std::string(s) : std::string();
    }
    case CosFixed: {
        const double v = CosFloatValue(obj);
        // Magnitudes below 1 get a third decimal so that small values keep some precision: 0.125
        // gives "0.125", 12.5 gives "12.50" and 0 gives "0.00".
        return GetFloatAsLocal(FormatC(v == 0 || std::fabs(v) >= 1.0 ? "%.2f" : "%.3f", v));
    }
    case CosInteger: {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%i", CosIntegerValue(obj));
        return buffer;
    }
    case CosString: {
        ASTArraySize length = 0;
        const char* bytes = CosStringValue(obj, &length);
        if (bytes == nullptr || length <= 0)
            return std::string();
        // Built from the length, so NUL bytes inside the string survive; the bytes are passed on
        // in the encoding they have in the PDF.
        return std::string(bytes, static_cast<size_t>(length));
    }
    case CosBoolean:
        return GetStringByID(CosBooleanValue(obj) ? 2 : 3);
    // Arrays, dictionaries, streams and null have no simple text and give an empty one.
    default:
        return std::string();
    }
}

std::string CService::GetTimeString()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "D:%Y%m%d%H%M%S", &local);
    std::string text = stamp;
    // tm_gmtoff is in seconds and already includes daylight saving time for this moment.
    long offset = local.tm_gmtoff / 60;  // minutes east of UTC
    if (offset == 0)
        return text + "Z";
    // The sign is taken before the value is made positive, so that division and remainder work on
    // magnitudes: -12600 seconds are -210 minutes, written as -03'30'.
    const char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    char zone[48];
    std::snprintf(zone, sizeof zone, "%c%02ld'%02ld'", sign, offset / 60, offset % 60);
    return text + zone;
}

// ---- Block names -----------------------------------------------------------------

ASInt32 CService::CheckKeyName(ASText name, bool)
{
    // A result of 1 means that name was rewritten; 0 means it was left alone, which includes a
    // null name.
    if (name == nullptr)
        return 0;
    std::string copy = UTF8FromASText(name);
    if (!CheckKeyName(copy))
        return 0;
    ASTextSetSizedUnicode(name, reinterpret_cast<const ASUTF16Val*>(copy.data()), kUTF8,
                          static_cast<ASTArraySize>(copy.size()));
    return 1;
}

bool CService::CheckKeyName(std::string& name)
{
    bool changed = false;
    // Working byte by byte cannot damage UTF-8, since the bytes of a multi-byte character are all
    // 0x80 or above. "a/b[1]" becomes "a_b_1_".
    for (char& c : name)
        if (IsForbiddenNameChar(c)) {
            c = '_';
            changed = true;
        }
    return changed;
}

bool CService::wxCheckKeyName(wxString& name, bool)
{
    bool changed = false;
    for (wxString::iterator it = name.begin(); it != name.end(); ++it) {
        const wxUniChar c = *it;
        // Repeats the set in IsForbiddenNameChar for wide characters; the two must stay in step.
        if (c == '[' || c == ']' || c == '/') {
            *it = '_';
            changed = true;
        }
    }
    return changed;
}

bool CService::CreateSafeUniqBlockName(const BlockNameLookup& lookup, const std::string& base,
                                       std::string& result, int ownIndex,
                                       const std::string& suffixPrefix, bool bAlert,
                                       const FreeCounterLookup& freeCounter)
{
    // work is the base as cut so far, and result is always work plus suffix. The counter lives
    // outside the loop, so after a cut the numbering goes on instead of starting again.
    std::string work = base;
    std::string suffix;
    int counter = 0;
    bool cut = false;
    result = base;
    for (;;) {
        // Climb past every name that another Block of the page has.
        for (;;) {
            // Without a lookup every name counts as free. A hit on ownIndex is the Block itself,
            // which may keep its name.
            const int index = lookup ? lookup(result) : -1;
            if (index < 0 || index == ownIndex)
                break;
            if (freeCounter) {
                // Asks for a free number from counter + 1 on in one call, instead of trying names
                // one at a time; the answer is taken without another lookup.
                counter = freeCounter(work + suffixPrefix, counter + 1, ownIndex);
                suffix = suffixPrefix + std::to_string(counter);
                result = work + suffix;
                break;
            }
            ++counter;
            suffix = suffixPrefix + std::to_string(counter);
            result = work + suffix;
        }
        // Measured with the suffix attached, because the limit applies to the complete name.
        const PDFTextForm form = MeasurePDFText(result);
        if (form.length <= kMaxNameBytes)
            break;
        if (work.empty())
            break;  // nothing left to cut: the suffix alone is too long
        // The name keeps 250 - L bytes of its form, and never more than fits
        // beside the suffix; a name of 250 bytes or more is cut to what fits.
        const size_t suffixBytes = AddedBytes(suffix, form.utf16);
        const size_t fits = suffixBytes < kMaxNameBytes ? kMaxNameBytes - suffixBytes : 0;
        size_t budget = fits;
        // The condition also keeps the unsigned subtraction from wrapping. A plain 130-byte name
        // without suffix gets min(125, 250 - 130) = 120 bytes; a 124-byte one with a 2-byte suffix
        // measures 126 and gets min(123, 124) = 123, which makes 125 in all.
        if (form.length < 2 * kMaxNameBytes)
            budget = std::min(budget, 2 * kMaxNameBytes - form.length);
        size_t keep = PrefixWithinBudget(work, form.utf16, budget);
        // If the budget would keep all of work, one character is dropped anyway; otherwise the
        // loop could repeat with the same name forever.
        if (keep >= work.size())
            keep = LastCharacterStart(work);  // always make progress
        // The shorter name may belong to another Block, so the loop goes back to the lookup before
        // measuring again.
        work.erase(keep);
        result = work + suffix;
        cut = true;
    }
    if (cut && bAlert) {
        std::string message = GetStringByID(1194);
        message += ". ";
        message += GetStringByID(1195);
        AlertNoteASText(message);
    }
    // Reports cutting only; a name that merely gained a suffix returns false.
    return cut;
}

bool CService::CreateSafeUniqBlockName(const BlockNameLookup& lookup, ASText base, ASText result,
                                       int ownIndex, const std::string& suffixPrefix, bool bAlert)
{
    std::string name;
    // base is fully read before result is written, so both may be the same object. A null result
    // still yields the cut flag.
    const bool cut =
        CreateSafeUniqBlockName(lookup, UTF8FromASText(base), name, ownIndex, suffixPrefix, bAlert);
    if (result != nullptr)
        ASTextSetSizedUnicode(result, reinterpret_cast<const ASUTF16Val*>(name.data()), kUTF8,
                              static_cast<ASTArraySize>(name.size()));
    return cut;
}

// ---- Colours and bytes -----------------------------------------------------------

void CService::GetRGBColor(const char* family, CosObj colorSpace, const ASFixed* components,
                           int count, RGBColorValue& color)
{
    // Components that are absent read as 0, so a short or null array is never overrun.
    auto component = [components, count](int i) {
        return components != nullptr && i < count
                   ? static_cast<float>(ASFixedToFloat(components[i]))
                   : 0.0f;
    };
    const std::string name = family != nullptr ? family : "";
    if (name == "DeviceRGB" || name == "CalRGB") {
        color.red = component(0);
        color.green = component(1);
        color.blue = component(2);
        return;
    }
    if (name == "DeviceCMYK") {
        // Black is added to each ink and the sum capped at 1: cyan 0.2 with black 0.3 gives red
        // 0.5, and cyan 0.5 with black 0.7 gives 0 rather than a negative value.
        const float k = component(3);
        color.red = 1.0f - std::min(1.0f, component(0) + k);
        color.green = 1.0f - std::min(1.0f, component(1) + k);
        color.blue = 1.0f - std::min(1.0f, component(2) + k);
        return;
    }
    if (name == "Separation") {
        std::string colorant;
        try {
            // The family name alone is not enough: the space must be an array that starts with the
            // name Separation, or color keeps its previous value.
            if (CosObjGetType(colorSpace) != CosArray || CosArrayLength(colorSpace) < 1)
                return;
            CosObj first = CosArrayGet(colorSpace, 0);
            if (CosObjGetType(first) != CosName)
                return;
            const char* s = ASAtomGetString(CosNameValue(first));
            if (s == nullptr || std::strcmp(s, "Separation") != 0)
                return;
            if (CosArrayLength(colorSpace) >= 2) {
                CosObj second = CosArrayGet(colorSpace, 1);
                if (CosObjGetType(second) == CosName) {
                    const char* c = ASAtomGetString(CosNameValue(second));
                    colorant = c != nullptr ? c : "";
                }
            }
        } catch (...) {
            return;  // a malformed space leaves the colour as it is
        }
        // These two reserved colorant names give white whatever the tint.
        if (colorant == "All" || colorant == "None") {
            color.red = color.green = color.blue = 1.0f;
            return;
        }
    }
    // DeviceGray, CalGray, a Separation tint and every other family.
    color.red = color.green = color.blue = component(0);
}

// The host's page-content colour spaces carry their family name only, so a
// Separation space has no PDF object here and its colour stays unchanged.
void CService::GetRGBColor(const PDEColorSpecRec& spec, RGBColorValue& color)
{
    // Without a space the family stays null and the count 0, so the overload above sets all three
    // parts to 0.
    const char* family = nullptr;
    int count = 0;
    if (spec.space != nullptr) {
        family = ASAtomGetString(PDEColorSpaceGetName(spec.space));
        count = std::clamp(PDEColorSpaceGetNumComps(spec.space), 0, 8);
    }
    GetRGBColor(family, CosNewNull(), spec.value.color, count, color);
}

void CService::SetRGBColorRec(PDColorValueRec* rec, ASFixed red, ASFixed green, ASFixed blue)
{
    if (rec == nullptr)
        return;
    rec->space = PDDeviceRGB;
    rec->value[0] = red;
    rec->value[1] = green;
    rec->value[2] = blue;
}

void CService::GetIndexAsUns8(ASInt32 value, unsigned char buffer[2])
{
    // Made unsigned so that shifting a negative value is well defined. The high byte comes first
    // and only the low 16 bits survive: 300 gives 1 and 44, and 65537 gives 0 and 1.
    const auto bits = static_cast<std::uint32_t>(value);
    buffer[0] = static_cast<unsigned char>((bits >> 8) & 0xFF);
    buffer[1] = static_cast<unsigned char>(bits & 0xFF);
}
