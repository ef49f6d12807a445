// One Block property: name, value, default, description, class, tag mode,
// allowed values, numeric interval, optional link to a PDF object and an
// optional dependency on the value of another property.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

#include "kestro_host/Host.h"

class CMarkupBlockProperties;

// Block kinds and property-dialog groups a property belongs to.
typedef std::uint32_t PropertyClass;

enum : PropertyClass {
    PROPCLASS_END = 0x1,          // end row of the standard table
    PROPCLASS_GENERAL = 0x2,      // every Block
    PROPCLASS_TEXTLINE = 0x4,
    PROPCLASS_TEXTFLOW = 0x8,
    PROPCLASS_IMAGE = 0x10,
    PROPCLASS_PDF = 0x20,
    PROPCLASS_KINDS = 0x3C,
    PROPCLASS_RECT = 0x100,
    PROPCLASS_APPEARANCE = 0x200,
    PROPCLASS_TEXTPREP = 0x400,
    PROPCLASS_TEXTFORMAT = 0x800,
    PROPCLASS_FITTING = 0x1000,
    PROPCLASS_DEFAULTS = 0x2000,
    PROPCLASS_CUSTOM = 0x4000,
    PROPCLASS_TAB = 0x8000,
};

// Tag-mode bits: the kind of a property's value and its handling.
enum : std::uint32_t {
    TAG_BOOLEAN = 0x1,
    TAG_CLOSED_LIST = 0x2,
    TAG_OPEN_LIST = 0x4,
    TAG_VALUE_DIALOG = 0x8,
    TAG_INTERNAL = 0x40,
    TAG_OWN_BLOCK = 0x80,
    TAG_COLOR = 0x200,
    TAG_NAME = 0x1000,
    TAG_NUMBER = 0x2000,
    TAG_SEQUENCE = 0x4000,
    TAG_COSOBJ = 0x8000,
    TAG_FIXED_COUNT = 0x100000,
    TAG_VARIABLE_COUNT = 0x200000,
    TAG_PERCENT = 0x400000,
    TAG_MULTI_EDIT = 0x1000000,
    TAG_REQUIRED = 0x10000000,
    TAG_ALWAYS_SHOWN = 0x20000000,
    TAG_NEVER_SHOWN = 0x40000000,
    TAG_END = 0xFFFFFFFF,
};

// Storage type: the tag mode restricted to the storage bits.
typedef std::uint32_t PropertyPDFType;
constexpr PropertyPDFType kPDFTypeMask = 0x200 | 0x1000 | 0x2000 | 0x4000 | 0x8000;

// When the dependent property applies: 0 and 2 while the dependency holds,
// 1 and 3 while it does not.
enum Property_Depend_Mode : std::int32_t {
    DEPEND_WHEN_SET = 0,
    DEPEND_UNLESS_SET = 1,
    DEPEND_ACTIVE_WHEN_SET = 2,
    DEPEND_INACTIVE_WHEN_SET = 3,
};

class CPropertyDependency {
public:
    CPropertyDependency(const std::string& masterName, const std::string& masterValue,
                        Property_Depend_Mode mode);

    std::string DependProperty() const { return strMasterName; }
    std::string DependPropertyValue() const { return strMasterValue; }
    Property_Depend_Mode DependMode() const { return mode; }
    static void InvertDependMode(Property_Depend_Mode& mode);

private:
    std::string strMasterName;
    std::string strMasterValue;
    Property_Depend_Mode mode;
};

// Texts and lists that never change once made: the properties of every Block
// share those of the standard table, and a change makes a list of its own.
using SharedText = std::shared_ptr<const std::string>;
using SharedWords = std::shared_ptr<const std::vector<std::string>>;
using SharedDependency = std::shared_ptr<const CPropertyDependency>;
// The shared form of a text; none for an empty one.
SharedText SharedTextOf(const std::string& text);

class CMarkupProperties {
public:
    CMarkupProperties();
    CMarkupProperties(const std::string& name, const std::string& value, const std::string& description,
                      PropertyClass propClass, std::uint32_t tagMode);
    CMarkupProperties(const std::string& name, const std::string& value, SharedText description,
                      PropertyClass propClass, std::uint32_t tagMode);
    explicit CMarkupProperties(const CMarkupProperties* source);
    // Virtual so that a list deletes a colour property as its own class even
    // when a merge has changed its tag mode.
    virtual ~CMarkupProperties();
    CMarkupProperties(const CMarkupProperties&) = delete;
    CMarkupProperties& operator=(const CMarkupProperties&) = delete;

    // ---- Name, value, description -----------------------------------------
    std::string TagName() const { return strName; }
    void TagName(const std::string& name);
    bool IsTagName(const std::string& text) const { return strName == text; }
    // The name and value as text objects, made when first asked for (and
    // again after a change of the byte string).
    ASText TagASTextName() const;
    void TagASTextName(ASText text);
    wxString wxTagName() const;
    void wxTagName(const wxString& name);

    std::string TagValue() const { return strValue; }
    void TagValue(const std::string& value) { ASTextValue(value); }
    ASText ASTextValue() const;
    void ASTextValue(const std::string& value);
    void ASTextValue(ASText text);
    std::string ASTextPDFStorageUTF8Value() const;
    wxString wxTagValue() const;
    void wxTagValue(const wxString& value);
    std::string TagIntValue(int& value) const;
    bool TagBoolValue() const;
    bool IsValueMatchValue(const std::string& text) const { return strValue == text; }
    CosObj TagCosObj() const { return linkedObj; }
    void TagCosObj(CosObj obj);

    std::string TagDefault() const { return strDefault; }
    std::string TagDescription() const { return Description(); }
    void TagDescription(const std::string& description);
    wxString wxTagDescription() const;

    // ---- Kind, state, limits --------------------------------------------
    PropertyClass GetClass() const { return propClass; }
    void SetClass(PropertyClass c) { propClass = c; }
    bool IsMatchClass(PropertyClass c) const;
    std::uint32_t TagMode() const { return tagMode; }
    void TagMode(std::uint32_t bits) { tagMode = bits; }
    void AddTagMode(std::uint32_t bits) { tagMode |= bits; }
    bool TagHasMode(std::uint32_t mask) const { return (tagMode & mask) == mask; }
    PropertyPDFType GetPDFType() const { return tagMode & kPDFTypeMask; }
    ASScript ScriptEncoding() const { return scriptCode; }
    void Invalidated(bool flag) { bInvalidated = flag; }
    bool Invalidated() const { return bInvalidated; }
    void MaxNumOfValues(int count) { nMaxValues = count; }
    int MaxNumOfValues() const { return nMaxValues; }
    void ValueInterval(float minimum, float maximum, bool excluded);
    float IntervalMin() const { return fMin; }
    float IntervalMax() const { return fMax; }
    bool IntervalExcluded() const { return bExcluded; }
    bool IsValueInInterval(const std::string& text) const;

    // ---- Allowed values, defaults, sequences ------------------------------
    void AddValueToList(const std::string& word);
    void ValueList(SharedWords words) { allowedValues = std::move(words); }
    int GetValueListSize() const;
    std::string GetNthListValue(int index) const;
    wxString wxGetNthListValue(int index) const;
    bool IsListValue(const std::string& text) const;
    int GetListValueNth(const std::string& text) const;
    const std::vector<std::string>& ValueList() const;
    void ClearValueList() { allowedValues.reset(); }
    bool IsDefault() const;
    int GetSequenceElementsNum() const;
    int ParseFloatSequence(std::vector<float>& out, bool bKeepPartial) const;
    int ParseStringSequence(std::vector<std::string>& out) const;
    int MergeProperties(const CMarkupProperties* other, bool bAddModes);

    // ---- Dependency -------------------------------------------------------
    void SetDependency(const std::string& masterName, const std::string& masterValue,
                       Property_Depend_Mode mode);
    void SetDependency(SharedDependency dependency) { pDependency = std::move(dependency); }
    const CPropertyDependency* GetDependency() const { return pDependency.get(); }
    // True when this property applies given its dependency's master (null:
    // always).
    bool DependencyApplies(const CMarkupProperties* master) const;

    // ---- Block dictionary storage (CMarkupProperties_cos.cpp) -------------
    int SavePropertyInBlockDict(CosDoc doc, CosObj blockDict, const CMarkupProperties* master);
    CosObj CreateSimpleCosObj(CosDoc doc, const std::string& element, PropertyPDFType type);
    // The list that holds the property (null while none does); it is told
    // when the property's name, value or link changes on a key of its
    // Block's page indexes ("Name", "AcroForm").
    CMarkupBlockProperties* OwnerList() const { return pOwnerList; }
    void OwnerList(CMarkupBlockProperties* list) { pOwnerList = list; }
    bool IsIndexKey() const { return strName == "Name" || strName == "AcroForm"; }
    // Counts the values of Block dictionaries that were refused because no
    // value of this system can hold them (numbers beyond the float range).
    static int RefusedReads() { return nRefusedReads; }
    int ReadPropertyObjectFromBlockDict(CosObj obj);
    std::string ReadSimplePropertyObjectFromBlockDict(CosObj obj, PropertyPDFType type);

    // ---- Custom properties (CMarkupProperties_custom.cpp) -----------------
    bool ValidateNewCustomProperty(wxString type, wxString name, wxString value);
    // The same, refusing (message 1108) a trimmed name that the list of
    // existingNames already holds.
    bool ValidateNewCustomProperty(wxString type, wxString name, wxString value,
                                   const std::vector<std::string>& existingNames);
    void Alert(int messageNumber);

private:
    // Sets a field's byte string from a byte string (UTF-16BE after FE FF,
    // UTF-8 otherwise); its text object is made when asked for.
    static void SetText(std::string& field, ASText& text, const std::string& value);
    const std::string& Description() const;
    static int nRefusedReads;
    void KeyChanged() const;
    CMarkupBlockProperties* pOwnerList = nullptr;

    int nMaxValues = 1;
    float fMin = -2147483648.0f;
    float fMax = 2147483648.0f;
    bool bExcluded = false;
    std::string strName;
    std::string strValue;
    std::string strDefault;
    SharedText description;
    bool bInvalidated = false;
    CosObj linkedObj{0, 0};
    mutable ASText asValue = nullptr;
    mutable ASText asName = nullptr;
    ASScript scriptCode = 0;
    std::uint32_t tagMode = 0;
    PropertyClass propClass = PROPCLASS_GENERAL;
    SharedWords allowedValues;
    SharedDependency pDependency;
};

// Converts a toolkit string to UTF-8.
std::string WxToUTF8(const wxString& s);
