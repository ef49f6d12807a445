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

std::string WxToUTF8(const wxString& s)
{
    const wxScopedCharBuffer buf = s.utf8_str();
    return std::string(buf.data(), buf.length());
}

// ---- CPropertyDependency ---------------------------------------------------------

CPropertyDependency::CPropertyDependency(const std::string& masterName, const std::string& masterValue,
                                         Property_Depend_Mode m)
    : strMasterName(masterName), strMasterValue(masterValue), mode(m)
{
}

CPropertyDependency::CPropertyDependency(const CPropertyDependency* source)
    : mode(DEPEND_WHEN_SET)
{
    if (source != nullptr) {
        strMasterName = source->strMasterName;
        strMasterValue = source->strMasterValue;
        mode = source->mode;
    }
}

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
    : asValue(ASTextFromUTF8(std::string())), asName(ASTextFromUTF8(std::string())),
      scriptCode(asSessionScript)
{
}

CMarkupProperties::CMarkupProperties(const std::string& name, const std::string& value,
                                     const std::string& description, PropertyClass c,
                                     std::uint32_t mode)
    : strDescription(description), scriptCode(asSessionScript), tagMode(mode), propClass(c)
{
    SetText(strName, asName, name);
    SetText(strValue, asValue, value);
    strDefault = strValue;
}

CMarkupProperties::CMarkupProperties(const CMarkupProperties* source)
    : scriptCode(asSessionScript)
{
    if (source == nullptr) {
        asValue = ASTextFromUTF8(std::string());
        asName = ASTextFromUTF8(std::string());
        return;
    }
    tagMode = source->tagMode;
    propClass = source->propClass;
    bInvalidated = source->bInvalidated;
    strName = source->strName;
    asName = ASTextDup(source->asName);
    strValue = source->strValue;
    nMaxValues = source->nMaxValues;
    strDefault = source->strDefault;
    strDescription = source->strDescription;
    fMin = source->fMin;
    fMax = source->fMax;
    bExcluded = source->bExcluded;
    linkedObj = source->linkedObj;
    scriptCode = source->scriptCode;
    asValue = ASTextDup(source->asValue);
    if (source->pDependency != nullptr)
        pDependency = new CPropertyDependency(source->pDependency);
    allowedValues = source->allowedValues;
}

CMarkupProperties::~CMarkupProperties()
{
    KeyChanged();
    ASTextDestroy(asValue);
    ASTextDestroy(asName);
    delete pDependency;
}

// ---- Texts ------------------------------------------------------------------------

void CMarkupProperties::SetText(std::string& field, ASText& text, const std::string& value)
{
    ASTextDestroy(text);
    text = nullptr;
    if (value.size() > 2 && static_cast<unsigned char>(value[0]) == 0xFE &&
        static_cast<unsigned char>(value[1]) == 0xFF) {
        text = ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(value.data() + 2),
                                      kUTF16BigEndian, static_cast<ASTArraySize>(value.size() - 2));
        // Everything else works on UTF-8, so the byte string is the UTF-8 form.
        field = Service.UTF8FromASText(text);
        return;
    }
    text = ASTextFromUTF8(value);
    field = value;
}

void CMarkupProperties::TagName(const std::string& name)
{
    KeyChanged();
    SetText(strName, asName, name);
    KeyChanged();
}

void CMarkupProperties::TagASTextName(ASText text)
{
    if (text == nullptr || text == asName)
        return;
    KeyChanged();
    ASTextCopy(asName, text);
    strName = Service.GetBestEncodedStringFromASText(asName, scriptCode);
    KeyChanged();
}

wxString CMarkupProperties::wxTagName() const
{
    return wxString::FromUTF8(Service.UTF8FromASText(asName).c_str());
}

void CMarkupProperties::wxTagName(const wxString& name)
{
    TagName(WxToUTF8(name));
}

void CMarkupProperties::ASTextValue(const std::string& value)
{
    if (value != strValue)
        KeyChanged();
    SetText(strValue, asValue, value);
}

void CMarkupProperties::ASTextValue(ASText text)
{
    if (text == nullptr)
        return;
    if (text != asValue)
        ASTextCopy(asValue, text);
    const std::string before = strValue;
    strValue = Service.UTF8FromASText(asValue);
    if (strValue != before)
        KeyChanged();
}

std::string CMarkupProperties::ASTextPDFStorageUTF8Value() const
{
    return Service.UTF8FromASText(asValue);
}

wxString CMarkupProperties::wxTagValue() const
{
    return wxString::FromUTF8(Service.UTF8FromASText(asValue).c_str());
}

void CMarkupProperties::wxTagValue(const wxString& value)
{
    TagValue(WxToUTF8(value));
}

std::string CMarkupProperties::TagIntValue(int& value) const
{
    value = std::atoi(strValue.c_str());
    return strValue;
}

bool CMarkupProperties::TagBoolValue() const
{
    return TagHasMode(TAG_BOOLEAN) && strValue == Service.GetStringByID(2);
}

void CMarkupProperties::TagCosObj(CosObj obj)
{
    linkedObj = obj;
    TagValue(Service.IsNullCosObj(obj) ? "0" : "1");
    KeyChanged();
}

void CMarkupProperties::KeyChanged() const
{
    if (pOwnerList != nullptr && IsIndexKey())
        pOwnerList->KeyPropertyChanged();
}

wxString CMarkupProperties::wxTagDescription() const
{
    const size_t bracket = strDescription.find(']');
    if (bracket == std::string::npos)
        return wxString::FromUTF8(strDescription.c_str());
    // The label starts after the bracket and the blank behind it.
    const size_t start = bracket + 2;
    if (start >= strDescription.size())
        return wxString();
    return wxString::FromUTF8(strDescription.substr(start).c_str());
}

// ---- Kind and limits ------------------------------------------------------------------

bool CMarkupProperties::IsMatchClass(PropertyClass c) const
{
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
        const bool within = v >= fMin && v <= fMax;
        return bExcluded ? !within : within;
    };
    if (TagHasMode(TAG_SEQUENCE)) {
        std::vector<float> numbers;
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

int CMarkupProperties::GetValueListSize() const
{
    if (!allowedValues.empty())
        return static_cast<int>(allowedValues.size());
    return TagHasMode(TAG_BOOLEAN) ? 2 : 0;
}

std::string CMarkupProperties::GetNthListValue(int index) const
{
    if (index < 0)
        return std::string();
    if (static_cast<size_t>(index) < allowedValues.size())
        return allowedValues[static_cast<size_t>(index)];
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
    if ((tagMode & (TAG_BOOLEAN | TAG_CLOSED_LIST | TAG_OPEN_LIST)) == 0 || allowedValues.empty())
        return false;
    for (const std::string& v : allowedValues)
        if (v == text)
            return true;
    return false;
}

int CMarkupProperties::GetListValueNth(const std::string& text) const
{
    if ((tagMode & (TAG_BOOLEAN | TAG_CLOSED_LIST | TAG_OPEN_LIST)) == 0 || allowedValues.empty())
        return 0;
    for (size_t i = 0; i < allowedValues.size(); ++i)
        if (allowedValues[i] == text)
            return static_cast<int>(i);
    return static_cast<int>(allowedValues.size());
}

bool CMarkupProperties::IsDefault() const
{
    PropertyPDFType type = GetPDFType();
    if (type == (TAG_NAME | TAG_NUMBER))
        type = IsListValue(strValue) ? TAG_NAME : TAG_NUMBER;
    if ((type & TAG_SEQUENCE) != 0 || type == 0 || type == TAG_NAME || type == TAG_COSOBJ)
        return strValue == strDefault;
    if (type == TAG_NUMBER) {
        if (strValue.empty() && strDefault.empty())
            return true;
        if (strValue.empty() || strDefault.empty())
            return false;
        const bool percent = TagHasMode(TAG_PERCENT);
        return Service.GetFloatFromLocal(strValue, percent) == Service.GetFloatFromLocal(strDefault, percent);
    }
    if (type == TAG_COLOR) {
        CColorSpaceProperty temp(this);
        CColorSpaceSpec* spec = temp.GetColorSpec(std::string());
        return spec != nullptr && spec->IsDefault(strDefault);
    }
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
    tagMode = bAddModes ? (tagMode | other->tagMode) : other->tagMode;
    bInvalidated = other->bInvalidated;
    if (!other->strName.empty())
        TagName(other->strName);
    if (!other->strValue.empty())
        TagValue(other->strValue);
    else if (strName == "defaulttext" || strName == "defaultimage" || strName == "defaultpdf")
        TagValue(std::string());
    if (!other->strDescription.empty())
        strDescription = other->strDescription;
    for (const std::string& v : other->allowedValues) {
        bool known = false;
        for (const std::string& mine : allowedValues)
            if (mine == v) {
                known = true;
                break;
            }
        if (!known)
            allowedValues.push_back(v);
    }
    return 0;
}

// ---- Dependency ---------------------------------------------------------------------

void CMarkupProperties::SetDependency(const std::string& masterName, const std::string& masterValue,
                                      Property_Depend_Mode mode)
{
    delete pDependency;
    pDependency = new CPropertyDependency(masterName, masterValue, mode);
}

bool CMarkupProperties::DependencyApplies(const CMarkupProperties* master) const
{
    if (pDependency == nullptr || master == nullptr)
        return true;
    Property_Depend_Mode mode = pDependency->DependMode();
    if (master->TagValue() != pDependency->DependPropertyValue())
        CPropertyDependency::InvertDependMode(mode);
    return mode == DEPEND_WHEN_SET || mode == DEPEND_ACTIVE_WHEN_SET;
}
