// One Block property: its texts, class and tag mode, allowed values,
// intervals, defaults, value sequences, merging and dependencies.
#include "model/CMarkupProperties.h"

#include <cstdlib>

#include "model/CColorSpaceProperty.h"
#include "model/CMarkupBlockProperties.h"
#include "service/CService.h"
#include "service/PropertyService.h"
#include "service/plugin_globals.h"

using PropertyService::ASTextFromUTF8;

// The byte count goes along with the data, so a zero character inside the text does not cut the
// result short.
std::string WxToUTF8(const wxString& s)
{
    const wxScopedCharBuffer buf = s.utf8_str();
    return std::string(buf.data(), buf.length());
}

// Null stands for the empty text; Description() turns it back into an empty string, so callers
// never see the null.
SharedText SharedTextOf(const std::string& text)
{
    return text.empty() ? SharedText() : std::make_shared<const std::string>(text);
}

// ---- CPropertyDependency ---------------------------------------------------------

CPropertyDependency::CPropertyDependency(const std::string& masterName, const std::string& masterValue,
                                         Property_Depend_Mode m)
    : strMasterName(masterName), strMasterValue(masterValue), mode(m)
{
}

// Swaps within the pairs 0/1 and 2/3, so inverting twice gives the first mode back and the
// difference between the two pairs is kept. A value outside the four stays as it is.
void CPropertyDependency::InvertDependMode(Property_Depend_Mode& m)
{
    switch (m) {
    case DEPEND_WHEN_SET: m = DEPEND_UNLESS_SET; break;
    case DEPEND_UNLESS_SET: m = DEPEND_WHEN_SET; break;
    case DEPEND_ACTIVE_WHEN_SET: m = DEPEND_INACTIVE_WHEN_SET; break;
    case DEPEND_INACTIVE_WHEN_SET: m = DEPEND_ACTIVE_WHEN_SET; break;
    default: break;
    }
}

// ---- Construction ------------------------------------------------------------------

CMarkupProperties::CMarkupProperties()
    : scriptCode(asSessionScript)
{
}

// Makes a shared text of its own on each call; properties that should hold one common description
// go through the SharedText constructor instead.
CMarkupProperties::CMarkupProperties(const std::string& name, const std::string& value,
                                     const std::string& description, PropertyClass c,
                                     std::uint32_t mode)
    : CMarkupProperties(name, value, SharedTextOf(description), c, mode)
{
}

CMarkupProperties::CMarkupProperties(const std::string& name, const std::string& value, SharedText text,
                                     PropertyClass c, std::uint32_t mode)
    : description(std::move(text)), scriptCode(asSessionScript), tagMode(mode), propClass(c)
{
    SetText(strName, asName, name);
    SetText(strValue, asValue, value);
    // Taken from strValue rather than from value: after SetText both are UTF-8, so the byte
    // comparison in IsDefault() also holds for a value that came in as UTF-16.
    strDefault = strValue;
}

// Text objects are duplicated because each property destroys its own, while description, allowed
// values and dependency are shared, being replaced rather than edited. The owner list is not taken
// over: the copy reports no key changes until OwnerList() is set. A null source leaves the field
// defaults.
CMarkupProperties::CMarkupProperties(const CMarkupProperties* source)
    : scriptCode(asSessionScript)
{
    if (source == nullptr)
        return;
    tagMode = source->tagMode;
    propClass = source->propClass;
    bInvalidated = source->bInvalidated;
    strName = source->strName;
    if (source->asName != nullptr)
        asName = ASTextDup(source->asName);
    strValue = source->strValue;
    nMaxValues = source->nMaxValues;
    strDefault = source->strDefault;
    description = source->description;
    fMin = source->fMin;
    fMax = source->fMax;
    bExcluded = source->bExcluded;
    linkedObj = source->linkedObj;
    scriptCode = source->scriptCode;
    if (source->asValue != nullptr)
        asValue = ASTextDup(source->asValue);
    pDependency = source->pDependency;
    allowedValues = source->allowedValues;
}

CMarkupProperties::~CMarkupProperties()
{
    // Comes first, while strName still tells whether this is an index key. A list set as owner
    // must therefore still exist here, or have been taken out with OwnerList(nullptr).
    KeyChanged();
    ASTextDestroy(asValue);
    ASTextDestroy(asName);
}

// ---- Texts ------------------------------------------------------------------------

void CMarkupProperties::SetText(std::string& field, ASText& text, const std::string& value)
{
    // The cached text object belongs to the old bytes; without dropping it, the getters would go
    // on returning the former text.
    ASTextDestroy(text);
    text = nullptr;
    if (value.size() > 2 && static_cast<unsigned char>(value[0]) == 0xFE &&
        static_cast<unsigned char>(value[1]) == 0xFF) {
        // Skips the two mark bytes and passes the rest with its length in bytes: FE FF 00 41 hands
        // over the 2 bytes 00 41 and leaves "A" in field. In this branch the text object exists at
        // once.
        text = ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(value.data() + 2),
                                      kUTF16BigEndian, static_cast<ASTArraySize>(value.size() - 2));
        // Everything else works on UTF-8, so the byte string is the UTF-8 form.
        field = Service.UTF8FromASText(text);
        return;
    }
    field = value;
}

// The object stays owned by the property. Setting the name from a byte string destroys it, so
// callers must not keep the pointer across such a change.
ASText CMarkupProperties::TagASTextName() const
{
    if (asName == nullptr)
        asName = ASTextFromUTF8(strName);
    return asName;
}

// Cached and owned in the same way as the name's text object; a new byte string value destroys it.
ASText CMarkupProperties::ASTextValue() const
{
    if (asValue == nullptr)
        asValue = ASTextFromUTF8(strValue);
    return asValue;
}

void CMarkupProperties::TagName(const std::string& name)
{
    // Reported before and after, because the name itself decides whether this is an index key: a
    // change from "Name" to another name is seen only by the first call, the opposite change only
    // by the second.
    KeyChanged();
    SetText(strName, asName, name);
    KeyChanged();
}

void CMarkupProperties::TagASTextName(ASText text)
{
    if (text == nullptr || text == asName)
        return;
    KeyChanged();
    if (asName == nullptr)
        asName = ASTextDup(text);
    else
        ASTextCopy(asName, text);
    // Here the byte string is derived from the text object, the reverse of TagName(); both must be
    // set together, since wxTagName() reads the object and IsTagName() the bytes.
    strName = Service.GetBestEncodedStringFromASText(asName, scriptCode);
    KeyChanged();
}

wxString CMarkupProperties::wxTagName() const
{
    return wxString::FromUTF8(Service.UTF8FromASText(TagASTextName()).c_str());
}

void CMarkupProperties::wxTagName(const wxString& name)
{
    TagName(WxToUTF8(name));
}

void CMarkupProperties::ASTextValue(const std::string& value)
{
    // The name does not change, so one report is enough. It goes out before the new value is
    // stored: whoever reads the value during the call still gets the old one.
    if (value != strValue)
        KeyChanged();
    SetText(strValue, asValue, value);
}

void CMarkupProperties::ASTextValue(ASText text)
{
    if (text == nullptr)
        return;
    // Passing the property's own text object is allowed: nothing is copied, but strValue is
    // derived again below, which picks up changes made directly in that object.
    if (asValue == nullptr)
        asValue = ASTextDup(text);
    else if (text != asValue)
        ASTextCopy(asValue, text);
    const std::string before = strValue;
    strValue = Service.UTF8FromASText(asValue);
    if (strValue != before)
        KeyChanged();
}

std::string CMarkupProperties::ASTextPDFStorageUTF8Value() const
{
    return Service.UTF8FromASText(ASTextValue());
}

wxString CMarkupProperties::wxTagValue() const
{
    return wxString::FromUTF8(Service.UTF8FromASText(ASTextValue()).c_str());
}

void CMarkupProperties::wxTagValue(const wxString& value)
{
    TagValue(WxToUTF8(value));
}

// Text without leading digits gives 0 and "12pt" gives 12; the returned text lets the caller tell
// a real "0" from an empty value.
std::string CMarkupProperties::TagIntValue(int& value) const
{
    value = std::atoi(strValue.c_str());
    return strValue;
}

bool CMarkupProperties::TagBoolValue() const
{
    // String 2 is the same word that GetNthListValue(0) gives for a boolean without its own list.
    return TagHasMode(TAG_BOOLEAN) && strValue == Service.GetStringByID(2);
}

void CMarkupProperties::TagCosObj(CosObj obj)
{
    linkedObj = obj;
    TagValue(Service.IsNullCosObj(obj) ? "0" : "1");
    // Needed although TagValue() reports too: replacing one linked object with another leaves the
    // value at "1", so TagValue() sees no change while the link index is out of date.
    KeyChanged();
}

void CMarkupProperties::KeyChanged() const
{
    if (pOwnerList != nullptr && IsIndexKey())
        pOwnerList->KeyPropertyChanged();
}

const std::string& CMarkupProperties::Description() const
{
    // A static string, so that the returned reference stays valid when there is no description.
    static const std::string none;
    return description != nullptr ? *description : none;
}

void CMarkupProperties::TagDescription(const std::string& text)
{
    description = SharedTextOf(text);
}

wxString CMarkupProperties::wxTagDescription() const
{
    const std::string& text = Description();
    const size_t bracket = text.find(']');
    if (bracket == std::string::npos)
        return wxString::FromUTF8(text.c_str());
    // The label starts after the bracket and the blank behind it.
    const size_t start = bracket + 2;
    // With "[x] Width" the bracket is at 2 and the label starts at 4. With "[x]" alone, start is 4
    // but the size 3, and substr would throw without this check.
    if (start >= text.size())
        return wxString();
    return wxString::FromUTF8(text.substr(start).c_str());
}

// ---- Kind and limits ------------------------------------------------------------------

bool CMarkupProperties::IsMatchClass(PropertyClass c) const
{
    // Refuses only when both sides name Block kinds and have no bit in common: text line (0x4)
    // against image (0x10) fails, but general (0x2) against image passes, because general carries
    // no kind bit.
    return !((propClass & PROPCLASS_KINDS) != 0 && (c & PROPCLASS_KINDS) != 0 && (propClass & c) == 0);
}

void CMarkupProperties::ValueInterval(float minimum, float maximum, bool excluded)
{
    fMin = minimum;
    fMax = maximum;
    bExcluded = excluded;
}

bool CMarkupProperties::IsValueInInterval(const std::string& text) const
{
    if (!TagHasMode(TAG_NUMBER))
        return true;
    auto inside = [this](float v) {
        // Both limits belong to the interval. With 0 to 100, the value 100 passes; with bExcluded
        // set, 100 is refused and 100.5 passes.
        const bool within = v >= fMin && v <= fMax;
        return bExcluded ? !within : within;
    };
    if (TagHasMode(TAG_SEQUENCE)) {
        std::vector<float> numbers;
        // A sequence that yields no numbers is refused; otherwise a single value outside the
        // limits refuses the whole text.
        if (Service.ParseFloatSequence(text, numbers, false) == 0)
            return false;
        for (float v : numbers)
            if (!inside(v))
                return false;
        return true;
    }
    return inside(Service.GetFloatFromLocal(text, TagHasMode(TAG_PERCENT)));
}

// ---- Allowed values ---------------------------------------------------------------

const std::vector<std::string>& CMarkupProperties::ValueList() const
{
    static const std::vector<std::string> none;
    return allowedValues != nullptr ? *allowedValues : none;
}

void CMarkupProperties::AddValueToList(const std::string& word)
{
    // The current list may be shared with other properties, so the word goes into a copy that then
    // replaces it for this property alone.
    auto words = std::make_shared<std::vector<std::string>>(ValueList());
    words->push_back(word);
    allowedValues = std::move(words);
}

int CMarkupProperties::GetValueListSize() const
{
    const std::vector<std::string>& allowed = ValueList();
    if (!allowed.empty())
        return static_cast<int>(allowed.size());
    // A boolean without words of its own still offers two choices, which GetNthListValue()
    // supplies.
    return TagHasMode(TAG_BOOLEAN) ? 2 : 0;
}

std::string CMarkupProperties::GetNthListValue(int index) const
{
    if (index < 0)
        return std::string();
    const std::vector<std::string>& allowed = ValueList();
    if (static_cast<size_t>(index) < allowed.size())
        return allowed[static_cast<size_t>(index)];
    // Index 0 gives string 2 and every higher index string 3, so callers should stay below
    // GetValueListSize().
    if (TagHasMode(TAG_BOOLEAN))
        return Service.GetStringByID(index == 0 ? 2 : 3);
    return std::string();
}

wxString CMarkupProperties::wxGetNthListValue(int index) const
{
    return wxString::FromUTF8(GetNthListValue(index).c_str());
}

bool CMarkupProperties::IsListValue(const std::string& text) const
{
    const std::vector<std::string>& allowed = ValueList();
    // A boolean that relies on the two built-in words has an empty list and gets false here.
    if ((tagMode & (TAG_BOOLEAN | TAG_CLOSED_LIST | TAG_OPEN_LIST)) == 0 || allowed.empty())
        return false;
    for (const std::string& v : allowed)
        if (v == text)
            return true;
    return false;
}

int CMarkupProperties::GetListValueNth(const std::string& text) const
{
    const std::vector<std::string>& allowed = ValueList();
    // Without a usable list the result is 0, the same as for a match on the first word;
    // IsListValue() tells the two apart.
    if ((tagMode & (TAG_BOOLEAN | TAG_CLOSED_LIST | TAG_OPEN_LIST)) == 0 || allowed.empty())
        return 0;
    for (size_t i = 0; i < allowed.size(); ++i)
        if (allowed[i] == text)
            return static_cast<int>(i);
    // One past the last index means not found: 3 for a list of three words.
    return static_cast<int>(allowed.size());
}

bool CMarkupProperties::IsDefault() const
{
    PropertyPDFType type = GetPDFType();
    // Such a property takes either a word or a number, so the current value decides: a word from
    // the list is compared as text, anything else as a number.
    if (type == (TAG_NAME | TAG_NUMBER))
        type = IsListValue(strValue) ? TAG_NAME : TAG_NUMBER;
    if ((type & TAG_SEQUENCE) != 0 || type == 0 || type == TAG_NAME || type == TAG_COSOBJ)
        return strValue == strDefault;
    if (type == TAG_NUMBER) {
        // Empty texts are settled before parsing, so that an empty value is not taken for whatever
        // number the parser makes of it.
        if (strValue.empty() && strDefault.empty())
            return true;
        if (strValue.empty() || strDefault.empty())
            return false;
        const bool percent = TagHasMode(TAG_PERCENT);
        return Service.GetFloatFromLocal(strValue, percent) == Service.GetFloatFromLocal(strDefault, percent);
    }
    if (type == TAG_COLOR) {
        // Works on a temporary made from this property; without a colour spec the value counts as
        // not default.
        CColorSpaceProperty temp(this);
        CColorSpaceSpec* spec = temp.GetColorSpec(std::string());
        return spec != nullptr && spec->IsDefault(strDefault);
    }
    // Reached by combined types not handled above, such as TAG_NAME with TAG_COLOR; they count as
    // differing from the default.
    return false;
}

int CMarkupProperties::GetSequenceElementsNum() const
{
    return Service.GetSequenceElementsNum(strValue);
}

int CMarkupProperties::ParseFloatSequence(std::vector<float>& out, bool bKeepPartial) const
{
    return Service.ParseFloatSequence(strValue, out, bKeepPartial);
}

int CMarkupProperties::ParseStringSequence(std::vector<std::string>& out) const
{
    return Service.ParseStringSequence(strValue, out);
}

int CMarkupProperties::MergeProperties(const CMarkupProperties* other, bool bAddModes)
{
    if (other == nullptr)
        return -1;
    // Default, class, interval, value count, link and dependency are not merged; this property
    // keeps its own.
    tagMode = bAddModes ? (tagMode | other->tagMode) : other->tagMode;
    bInvalidated = other->bInvalidated;
    if (!other->strName.empty())
        TagName(other->strName);
    // An empty value in other normally leaves this one's value alone. For the three
    // default-content names it clears it instead, tested against the name after the merge above.
    if (!other->strValue.empty())
        TagValue(other->strValue);
    else if (strName == "defaulttext" || strName == "defaultimage" || strName == "defaultpdf")
        TagValue(std::string());
    if (!other->Description().empty())
        description = other->description;
    // The words of other that the list lacks are added, each once; a list
    // that would come out as other's is shared.
    if (other->allowedValues == nullptr || other->allowedValues == allowedValues)
        return 0;
    const std::vector<std::string>& theirs = *other->allowedValues;
    std::shared_ptr<std::vector<std::string>> merged;
    // Sharing other's list is possible only when this one starts empty and no word of theirs is
    // skipped as a repeat.
    bool same = ValueList().empty();
    for (size_t i = 0; i < theirs.size(); ++i) {
        // Fetched anew on each pass, since merged may have come into being meanwhile; words just
        // added count as known, so {a,a} merged into an empty list gives {a}.
        const std::vector<std::string>& mine = merged != nullptr ? *merged : ValueList();
        bool known = false;
        for (const std::string& w : mine)
            if (w == theirs[i]) {
                known = true;
                break;
            }
        if (known) {
            same = false;
            continue;
        }
        if (merged == nullptr)
            merged = std::make_shared<std::vector<std::string>>(ValueList());
        merged->push_back(theirs[i]);
    }
    // {b,c} merged into {a,b} gives {a,b,c}; {a,b} merged into an empty list shares other's. When
    // every word was known already, merged is null and the list stays untouched.
    if (same)
        allowedValues = other->allowedValues;
    else if (merged != nullptr)
        allowedValues = std::move(merged);
    return 0;
}

// ---- Dependency ---------------------------------------------------------------------

void CMarkupProperties::SetDependency(const std::string& masterName, const std::string& masterValue,
                                      Property_Depend_Mode mode)
{
    // Replaces the pointer instead of editing the object, which other properties may share.
    pDependency = std::make_shared<const CPropertyDependency>(masterName, masterValue, mode);
}

bool CMarkupProperties::DependencyApplies(const CMarkupProperties* master) const
{
    if (pDependency == nullptr || master == nullptr)
        return true;
    Property_Depend_Mode mode = pDependency->DependMode();
    // Inverts a local copy of the mode. DEPEND_UNLESS_SET with a differing master value becomes
    // DEPEND_WHEN_SET and applies; with an equal value it stays as it is and does not apply.
    if (master->TagValue() != pDependency->DependPropertyValue())
        CPropertyDependency::InvertDependMode(mode);
    return mode == DEPEND_WHEN_SET || mode == DEPEND_ACTIVE_WHEN_SET;
}
