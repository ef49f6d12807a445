// Colour-valued properties: the value text names a colour space and its
// components ("None", "DeviceRGB [1 0 0]", a spot colour "name: tint=1
// Alternate=DeviceCMYK [0 1 0 0]"); one handler per colour space parses,
// checks and rebuilds the text and stores the colour as a PDF array.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "model/CMarkupProperties.h"

// Splits a colour value between a property, which holds the text and the current space, and
// handlers that each keep values of their own. The handlers live as long as the property, so
// switching the space away and back finds the earlier values again. The base handler deals with
// plain lists of numbers from 0 to 1; subclasses override the steps where syntax, range or array
// shape differ. Read and Save steps answer with 0 or -1.
class CColorSpaceProperty;

struct ColorSpaceDefault {
    std::string name;
    // Only handed out on request; a new handler does not start with it.
    std::string defaultValues;
    // How many numbers IsValid demands and how many components SetColorValues takes at most.
    int components = 0;
    int id = 0;
};

// The handler of one colour space.
class CColorSpaceSpec {
public:
    CColorSpaceSpec(CColorSpaceProperty* owner, const CColorSpaceProperty* source,
                    const ColorSpaceDefault& def);
    // Virtual because the property deletes its handlers through base pointers.
    virtual ~CColorSpaceSpec() = default;
    CColorSpaceSpec(const CColorSpaceSpec&) = delete;
    CColorSpaceSpec& operator=(const CColorSpaceSpec&) = delete;

    virtual std::string ColorSpaceName() const { return defRecord.name; }
    // Changes the handler alone; the overload of the property also rebuilds the property text.
    virtual void ColorValues(const std::string& text);
    virtual std::string ColorValues() const { return values; }
    virtual int ParseColorValues();
    virtual void SetColorValues(const std::vector<float>& numbers);
    // Takes a colour of page content: the colour space's PDF object (used
    // by spot colours) and its fixed-point components.
    virtual void SetColorValues(CosObj colorSpace, const std::vector<ASFixed>& components);
    virtual void GetColorValues(std::vector<float>& out) const;
    virtual int GetNumOfColorValues() const { return static_cast<int>(floatValues.size()); }
    virtual void ConstructPropertyValue();
    virtual bool IsValid(const std::string& text);
    virtual bool IsDefault(const std::string& text) const;
    virtual const ColorSpaceDefault& GetColorSpaceDefault() const { return defRecord; }
    // Overridden where the array has another shape; the None handler uses it to pass the array on
    // to the right handler.
    virtual int ReadColorSpaceObjectFromBlockDict(CosObj array);
    virtual int SaveColorSpaceInBlockDict(CosDoc doc, CosObj array);
    virtual void SetColorSpec(const CColorSpaceProperty* source);
    virtual int ReadColorSpaceNameObjectFromBlockDict(CosObj array);
    virtual int ReadColorSpaceNameArrayFromBlockDict(CosObj array);
    virtual int ReadColorSpaceValueObjectFromBlockDict(CosObj array);
    virtual int ReadColorSpaceValueArrayFromBlockDict(CosObj array);
    virtual int SaveColorSpaceNameObjectInBlockDict(CosDoc doc, CosObj array);
    virtual int SaveColorSpaceNameArrayInBlockDict(CosDoc doc, CosObj array);
    virtual int SaveColorSpaceValueObjectInBlockDict(CosDoc doc, CosObj array);
    virtual int SaveColorSpaceValueArrayInBlockDict(CosDoc doc, CosObj array);

    int GetColorspaceID() const { return defRecord.id; }

protected:
    // The numbers without the space name; for a spot colour the complete property text.
    std::string values;
    // Parsed form of values and the source for saving. A spot colour has just its tint here.
    std::vector<float> floatValues;
    ColorSpaceDefault defRecord;
    // Back pointer, not owned. The property deletes the handler, so it outlives it.
    CColorSpaceProperty* owner;
};

// Stands for "no colour" and has no components, yet it can read an array of whichever space.
class CColorSpaceNone : public CColorSpaceSpec {
public:
    CColorSpaceNone(CColorSpaceProperty* owner, const CColorSpaceProperty* source);
    int ReadColorSpaceObjectFromBlockDict(CosObj array) override;
};

class CColorSpaceDeviceGray : public CColorSpaceSpec {
public:
    CColorSpaceDeviceGray(CColorSpaceProperty* owner, const CColorSpaceProperty* source);
    int SaveColorSpaceInBlockDict(CosDoc doc, CosObj array) override;
};

// Differs from the base class only in its default record, as does DeviceCMYK.
class CColorSpaceDeviceRGB : public CColorSpaceSpec {
public:
    CColorSpaceDeviceRGB(CColorSpaceProperty* owner, const CColorSpaceProperty* source);
};

class CColorSpaceDeviceCMYK : public CColorSpaceSpec {
public:
    CColorSpaceDeviceCMYK(CColorSpaceProperty* owner, const CColorSpaceProperty* source);
};

class CColorSpaceLab : public CColorSpaceSpec {
public:
    CColorSpaceLab(CColorSpaceProperty* owner, const CColorSpaceProperty* source);
    bool IsValid(const std::string& text) override;
    int ReadColorSpaceObjectFromBlockDict(CosObj array) override;
    int SaveColorSpaceInBlockDict(CosDoc doc, CosObj array) override;
};

// Its text holds a name and perhaps a whole second colour, so it replaces parsing, checking and
// both array directions.
class CColorSpaceSeparation : public CColorSpaceSpec {
public:
    CColorSpaceSeparation(CColorSpaceProperty* owner, const CColorSpaceProperty* source);
    void ColorValues(const std::string& text) override;
    std::string ColorValues() const override { return values; }
    void ConstructPropertyValue() override;
    bool IsValid(const std::string& text) override;
    void SetColorValues(CosObj colorSpace, const std::vector<ASFixed>& components) override;
    int ReadColorSpaceObjectFromBlockDict(CosObj array) override;
    int SaveColorSpaceInBlockDict(CosDoc doc, CosObj array) override;

    int ParseSeparationValue();
    std::string SeparationSpotName() const { return spotName; }
    float SeparationTintValue() const { return tint; }
    std::string AlternativeColor() const { return alternativeColor; }
    wxString wxSeparationSpotName() const;
    wxString wxAlternativeColor() const;
    wxString wxSeparationTintValue() const;

private:
    // Written like a property value of its own, such as "DeviceCMYK [0 1 0 0]", so that a
    // temporary property can parse it.
    std::string alternativeColor;
    std::string spotName;
    // Stays at full tint until a text with "tint=" is parsed.
    float tint = 1.0f;
};

class CColorSpaceProperty : public CMarkupProperties {
public:
    CColorSpaceProperty(const std::string& name, const std::string& value, const std::string& description,
                        PropertyClass propClass, std::uint32_t tagMode);
    CColorSpaceProperty(const std::string& name, const std::string& value, SharedText description,
                        PropertyClass propClass, std::uint32_t tagMode);
    // Takes over a property of general type: the handlers start empty and only the one named in
    // the text gets values.
    explicit CColorSpaceProperty(const CMarkupProperties* source);
    // Also copies the ignoreMatch flag and seeds the new handlers from the source. They are new
    // objects, because a handler points to its owner.
    explicit CColorSpaceProperty(const CColorSpaceProperty* source);
    ~CColorSpaceProperty() override;

    void InitializeValuesList(const CColorSpaceProperty* source);
    int ParsePropertyValue();
    // The pointer stays owned by the property. The call can change the current space when the name
    // is unknown.
    CColorSpaceSpec* GetColorSpec(const std::string& name);
    // The default values text of a colour space ("0 0 0" for DeviceRGB).
    std::string GetColorSpaceDefault(const std::string& name);
    const ColorSpaceDefault& GetColorSpaceDefaultRecord(const std::string& name);
    // The value check of the handler that GetColorSpec gives for name.
    bool IsValuesListValid(const std::string& name, const std::string& values);
    bool IswxValuesListValid(const wxString& name, const wxString& values);
    std::string ColorSpaceName() const { return currentSpace; }
    void ColorSpaceName(const std::string& name);
    std::string ColorValues();
    void ColorValues(const std::string& text);
    void ConstructPropertyValue();
    std::int16_t IgnoreMatch() const { return ignoreMatch; }
    void IgnoreMatch(std::int16_t flag) { ignoreMatch = flag; }
    // The values of the source's current space (what a new handler copies).
    std::string SourceColorValues() const;

private:
    std::int16_t ignoreMatch = 0;
    // Key into specs. After a failed parse it may hold a word without a handler, until
    // GetColorSpec replaces it by DeviceGray.
    std::string currentSpace;
    // Owns the handlers, keyed by space name. DeviceGray is among them in every property, which is
    // what makes it usable as the fallback.
    std::map<std::string, CColorSpaceSpec*> specs;
};
