// One widget annotation of a form read into named Block property values.
#pragma once

#include <map>
#include <string>

#include "kestro_host/Forms.h"
#include "kestro_host/Host.h"

typedef ASUns32 AcroFieldType;

enum : AcroFieldType {
    kFieldText = 0x10,
    kFieldMultiline = 0x11,
    kFieldPassword = 0x12,
    kFieldButton = 0x2000,
    kFieldPushButton = 0x2100,
    kFieldRadio = 0x2200,
    kFieldList = 0x400000,
    kFieldCombo = 0x410000,
    kFieldSignature = 0x80000000u,
};

class CAcroFieldProperty {
public:
    CAcroFieldProperty(const char* name, const char* value);
    CAcroFieldProperty(const char* name, const char* value, size_t length);
    CAcroFieldProperty(const char* name, const PDColorValueRec& color);
    // Destroys the text object unless it was handed over.
    ~CAcroFieldProperty() { ASTextDestroy(text_); }
    CAcroFieldProperty(const CAcroFieldProperty&) = delete;
    CAcroFieldProperty& operator=(const CAcroFieldProperty&) = delete;

    std::string TagName() const { return name_; }
    std::string TagValue() const { return bytes_; }
    // The value as text, owned by the property.
    ASText ASTextValue() const { return text_; }
    // Hands the text object over (to the block plug-in, which destroys it).
    ASText HandOverASText()
    {
        ASText t = text_;
        text_ = nullptr;
        return t;
    }
    bool IsColorProperty() const { return isColor_; }
    const PDColorValueRec& ColorValue() const { return color_; }

private:
    void ASTextValue(const char* value, size_t length, ASInt32 script);

    bool isColor_ = false;
    std::string name_;
    std::string bytes_;
    ASText text_ = nullptr;
    ASInt32 script_ = 0;
    PDColorValueRec color_{};
};

class CAcroFormField {
public:
    CAcroFormField(AVPageView pageView, PDAnnot annot);
    ~CAcroFormField();
    CAcroFormField(const CAcroFormField&) = delete;
    CAcroFormField& operator=(const CAcroFormField&) = delete;

    CosObj GetAcroFieldTagCosObj(const char* key, bool inherit) const;
    ASInt32 GetAcroFieldTagIntCosObj(const char* key, bool inherit) const;
    std::string GetAcroFieldTagNameCosObj(const char* key, bool inherit) const;
    std::string GetAcroFieldTagStringCosObj(const char* key, bool inherit) const;

    void ObtainAcroFieldName();
    bool IsUnique();
    int GetAcroFieldFixedRect(ASFixedRect* rect) const;
    void ObtainAcroFieldDescription();
    int ObtainAcroFieldStatus();
    void ObtainAcroFieldRotation(PDRotate pageRotation);
    int ObtainAcroFieldBorderStyle();
    int ObtainAcroFieldColors();
    void ObtainAcroFieldDefaultTextProperties(PDRotate pageRotation);
    void ObtainAcroFieldGeneralAppearance();
    void SetOriginalNameAndPage(int pageNumber);

    bool MatchType() const;
    bool EmptyName() const;
    bool AcroFieldValid() const;
    bool AcroFieldHasType(AcroFieldType type) const { return (type_ & type) == type; }
    AcroFieldType GetAcroFieldType() const { return type_; }
    const char* TypeName() const;
    const std::string& Name() const { return name_; }

    int GetNumOfProperties() const { return static_cast<int>(properties_.size()); }
    CAcroFieldProperty* GetNthProperty(int index) const;

    // Removes the widget from the page and destroys its actions.
    int RemoveAcroField(PDPage page);

private:
    void ParseAcroFieldType();
    void ObtainButtonDefaultTextProperties();
    // The font, one that loads here, for the appearance's font resource.
    std::string ResourceFontName(const char* resourceName) const;
    void CollectAcroFieldTextProperty(const char* name, const std::string& value);
    void CollectAcroFieldColorProperty(const char* name, const PDColorValueRec& color);
    void CollectAcroFieldNumProperty(const char* name, double value);
    void CollectAcroFieldIntProperty(const char* name, int value);

    std::string name_;
    std::string normalState_;
    AVPageView pageView_;
    PDAnnot annot_;
    AFPDField field_ = nullptr;
    AcroFieldType type_ = 0;
    bool borderless_ = false;  // the widget's border has no width
    std::map<std::string, CAcroFieldProperty*> properties_;
};

// Destroys an action and the chain of its Next actions; -1 for no action,
// else 0. Chains that come back to an action already seen end there.
int DestroyActionChain(CosObj action);
