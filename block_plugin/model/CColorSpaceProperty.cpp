// Colour-valued properties: the handler of each colour space (parsing,
// checking and rebuilding the value text, the PDF array of a Block
// dictionary) and the property that keeps one handler per space.
#include "model/CColorSpaceProperty.h"

#include <algorithm>
#include <cmath>

#include "service/CService.h"
#include "service/PropertyService.h"

namespace {

// Converts colour text such as "DeviceRGB [1 0 0]" to numbers and PDF arrays and back.
// CColorSpaceProperty keeps the name of the current space and a map of handlers, and passes the
// work on to the handler of that space. Handlers call back to their owner to switch the space or
// to replace its text. Values read from an array reach only the handler, so ConstructPropertyValue
// must run afterwards to bring the property text up to date. A spot colour reads and saves its
// alternate through a temporary property, which makes both paths recursive.
const ColorSpaceDefault kNone{"None", "", 0, 0};
const ColorSpaceDefault kGray{"DeviceGray", "0", 1, 1};
const ColorSpaceDefault kRGB{"DeviceRGB", "0 0 0", 3, 2};
const ColorSpaceDefault kCMYK{"DeviceCMYK", "0 0 0 0", 4, 3};
const ColorSpaceDefault kSeparation{"Separation", " 1", 1, 4};
const ColorSpaceDefault kLab{"Lab", "0 0 0", 3, 5};

CosObj NewName(CosDoc doc, const std::string& name)
{
    return CosNewName(doc, false, ASAtomFromString(name.c_str()));
}

// A colour component as a real with the decimals it is read back with
// (three below 1, two from 1 on), without the noise a 16.16 fixed adds
// (0.1 would be stored 0.10001).
CosObj NewNumber(CosDoc doc, float v)
{
    // 0.12345 is scaled by 1000, rounded to 123 and stored as 0.123; 12.346 is scaled by 100 and
    // stored as 12.35.
    const double scale = (v == 0 || std::fabs(v) >= 1) ? 100.0 : 1000.0;
    return CosNewFloat(doc, false, static_cast<float>(std::round(static_cast<double>(v) * scale) / scale));
}

bool IsArray(CosObj obj)
{
    return CosObjGetType(obj) == CosArray;
}

// Alternate colours of spot colours may nest (a spot colour whose alternate
// is a spot colour); stored data decides how deep, so the depth is bounded.
constexpr int kMaxAlternateDepth = 4;
// Counts the spot colour reads and saves now nested on this thread. The recursion runs through
// fresh temporary properties, so no member could carry the count.
thread_local int alternateDepth = 0;

// Holds one level of nesting for as long as it is in scope; the destructor gives the level back on
// each way out of the function. A copy would lower the count twice, hence no copying.
struct AlternateLevel {
    AlternateLevel() { ++alternateDepth; }
    ~AlternateLevel() { --alternateDepth; }
    AlternateLevel(const AlternateLevel&) = delete;
    AlternateLevel& operator=(const AlternateLevel&) = delete;
    // The outermost spot colour is level 1, so levels 1 to 4 handle their alternate and a spot
    // colour at level 5 leaves its own out.
    bool TooDeep() const { return alternateDepth > kMaxAlternateDepth; }
};

}  // namespace

// ---- Base handler -------------------------------------------------------------------

CColorSpaceSpec::CColorSpaceSpec(CColorSpaceProperty* o, const CColorSpaceProperty* source,
                                 const ColorSpaceDefault& def)
    : defRecord(def), owner(o)
{
    // Every new handler starts with the text of the source's current space, whatever its own space
    // is. Virtual calls made from here still reach the base versions, because the derived part
    // does not exist yet.
    if (source != nullptr)
        CColorSpaceSpec::SetColorSpec(source);
}

void CColorSpaceSpec::ColorValues(const std::string& text)
{
    values = text;
    ParseColorValues();
}

// Fills floatValues from the text between the first "[" and the first "]", or from the whole text
// when there is no such pair. The text in values itself stays as it was given. The result is that
// of ParseFloatSequence, which IsValid compares with the number of components.
int CColorSpaceSpec::ParseColorValues()
{
    floatValues.clear();
    std::string text = values;
    const size_t open = text.find('[');
    const size_t close = text.find(']');
    if (open != std::string::npos && close != std::string::npos && open < close)
        text = text.substr(open + 1, close - open - 1);
    return Service.ParseFloatSequence(text, floatValues, false);
}

// Sets numbers and text together without parsing. "%g" keeps six significant digits, so the text
// can be coarser than floatValues.
void CColorSpaceSpec::SetColorValues(const std::vector<float>& numbers)
{
    floatValues = numbers;
    values.clear();
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            values += ' ';
        values += FormatC("%g", numbers[i]);
    }
}

// Goes through the text and ColorValues, so the numbers kept are the ones parsed back from three
// decimals: the fixed value 0.100006 becomes 0.100.
void CColorSpaceSpec::SetColorValues(CosObj, const std::vector<ASFixed>& components)
{
    std::string text;
    // Surplus components are ignored and missing ones are not filled up. The max keeps a negative
    // count from turning into a huge size_t.
    const size_t count = std::min(components.size(), static_cast<size_t>(std::max(defRecord.components, 0)));
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += Service.GetFloatAsLocal(FormatC("%.3f", ASFixedToFloat(components[i])));
    }
    ColorValues(text);
}

// Appends to out; the caller clears it first if it wants these values alone.
void CColorSpaceSpec::GetColorValues(std::vector<float>& out) const
{
    out.insert(out.end(), floatValues.begin(), floatValues.end());
}

// Writes "None", or name and values as "DeviceRGB [1 0 0]". A space other than None whose handler
// has no values yet gives an empty property text.
void CColorSpaceSpec::ConstructPropertyValue()
{
    const std::string name = ColorSpaceName();
    const std::string vals = ColorValues();
    if (name == "None")
        owner->ASTextValue(std::string("None"));
    else if (!name.empty() && !vals.empty())
        owner->ASTextValue(name + " [" + vals + "]");
    else
        owner->ASTextValue(std::string());
}

// Wants exactly as many numbers as the space has components, each from 0 to 1. Only the text
// passed in is checked; the handler's own values play no part.
bool CColorSpaceSpec::IsValid(const std::string& text)
{
    std::vector<float> numbers;
    if (Service.ParseFloatSequence(text, numbers, false) != defRecord.components)
        return false;
    for (float v : numbers)
        if (v < 0.0f || v > 1.0f)
            return false;
    return true;
}

// Compares with the values the handler holds at the moment, not with defRecord.defaultValues. For
// None an empty text matches as long as the handler has no values either.
bool CColorSpaceSpec::IsDefault(const std::string& text) const
{
    const std::string name = ColorSpaceName();
    if (text.empty() && values.empty() && name == "None")
        return true;
    return text == name + " [" + values + "]";
}

void CColorSpaceSpec::SetColorSpec(const CColorSpaceProperty* source)
{
    if (source != nullptr)
        ColorValues(source->SourceColorValues());
}

// Expects the space in element 0, as a name or as an array that begins with one, and the values in
// element 1, as a list or a single number. Naming the space switches the owner to it; the values
// go into this handler.
int CColorSpaceSpec::ReadColorSpaceObjectFromBlockDict(CosObj array)
{
    const CosObj first = CosArrayGet(array, 0);
    int result = 0;
    if (CosObjGetType(first) == CosName)
        result = ReadColorSpaceNameObjectFromBlockDict(array);
    else if (IsArray(first))
        result = ReadColorSpaceNameArrayFromBlockDict(array);
    // A first element of another type leaves result at 0, so the values are still read and the
    // owner keeps its space.
    if (result != 0)
        return result;
    if (IsArray(CosArrayGet(array, 1)))
        return ReadColorSpaceValueArrayFromBlockDict(array);
    return ReadColorSpaceValueObjectFromBlockDict(array);
}

// The result tells only about the values; the name is in the array even when -1 comes back.
int CColorSpaceSpec::SaveColorSpaceInBlockDict(CosDoc doc, CosObj array)
{
    SaveColorSpaceNameObjectInBlockDict(doc, array);
    return SaveColorSpaceValueArrayInBlockDict(doc, array);
}

int CColorSpaceSpec::ReadColorSpaceNameObjectFromBlockDict(CosObj array)
{
    const CosObj first = CosArrayGet(array, 0);
    if (CosObjGetType(first) != CosName)
        return -1;
    owner->ColorSpaceName(Service.GetValueOfSimpleCosObj(first));
    return 0;
}

// Takes the first entry of the inner array, such as Lab in [[/Lab] [50 0 0]]. Returns 0 even when
// element 0 is no array, and the owner's space then stays as it is.
int CColorSpaceSpec::ReadColorSpaceNameArrayFromBlockDict(CosObj array)
{
    const CosObj first = CosArrayGet(array, 0);
    if (IsArray(first))
        owner->ColorSpaceName(Service.GetValueOfSimpleCosObj(CosArrayGet(first, 0)));
    return 0;
}

int CColorSpaceSpec::ReadColorSpaceValueObjectFromBlockDict(CosObj array)
{
    const CosObj value = CosArrayGet(array, 1);
    const CosType type = CosObjGetType(value);
    if (type != CosInteger && type != CosFixed)
        return -1;
    ColorValues(Service.GetValueOfSimpleCosObj(value));
    return 0;
}

// Joins the elements with blanks and lets ColorValues parse the result, so [1 0 0] arrives as "1 0
// 0". An empty list empties the values and still returns 0.
int CColorSpaceSpec::ReadColorSpaceValueArrayFromBlockDict(CosObj array)
{
    const CosObj list = CosArrayGet(array, 1);
    if (!IsArray(list))
        return -1;
    std::string text;
    const ASTCount n = CosArrayLength(list);
    for (ASTCount i = 0; i < n; ++i) {
        const CosObj e = CosArrayGet(list, i);
        const CosType type = CosObjGetType(e);
        // Elements of other types are skipped without a gap, so the numbers behind them move up.
        if (type != CosName && type != CosString && type != CosFixed && type != CosInteger)
            continue;
        if (!text.empty())
            text += ' ';
        text += Service.GetValueOfSimpleCosObj(e);
    }
    ColorValues(text);
    return 0;
}

int CColorSpaceSpec::SaveColorSpaceNameObjectInBlockDict(CosDoc doc, CosObj array)
{
    CosArrayPut(array, 0, NewName(doc, ColorSpaceName()));
    return 0;
}

int CColorSpaceSpec::SaveColorSpaceNameArrayInBlockDict(CosDoc doc, CosObj array)
{
    CosObj names = CosNewArray(doc, false, 1);
    CosArrayPut(names, 0, NewName(doc, ColorSpaceName()));
    CosArrayPut(array, 0, names);
    return 0;
}

// Stores a bare number, the form for one component. With no number or several it returns -1 and
// leaves element 1 unset.
int CColorSpaceSpec::SaveColorSpaceValueObjectInBlockDict(CosDoc doc, CosObj array)
{
    if (floatValues.size() != 1)
        return -1;
    CosArrayPut(array, 1, NewNumber(doc, floatValues[0]));
    return 0;
}

int CColorSpaceSpec::SaveColorSpaceValueArrayInBlockDict(CosDoc doc, CosObj array)
{
    // A list needs two numbers or more; a single one belongs to
    // SaveColorSpaceValueObjectInBlockDict. The handler of None has no numbers of its own and so
    // ends here, with only the name stored.
    if (floatValues.size() < 2)
        return -1;
    CosObj numbers = CosNewArray(doc, false, static_cast<ASTCount>(floatValues.size()));
    for (size_t i = 0; i < floatValues.size(); ++i)
        CosArrayPut(numbers, static_cast<ASTCount>(i), NewNumber(doc, floatValues[i]));
    CosArrayPut(array, 1, numbers);
    return 0;
}

// ---- Device and Lab handlers ------------------------------------------------------------

CColorSpaceNone::CColorSpaceNone(CColorSpaceProperty* o, const CColorSpaceProperty* source)
    : CColorSpaceSpec(o, source, kNone)
{
}

// Serves as the entry point when the space of an array is not known yet: it reads the name, which
// switches the owner, and then hands the same array to the handler of that space. A first element
// that is neither name nor array gives -1.
int CColorSpaceNone::ReadColorSpaceObjectFromBlockDict(CosObj array)
{
    const CosObj first = CosArrayGet(array, 0);
    int result = -1;
    if (CosObjGetType(first) == CosName)
        result = ReadColorSpaceNameObjectFromBlockDict(array);
    else if (IsArray(first))
        result = ReadColorSpaceNameArrayFromBlockDict(array);
    if (result != 0)
        return result;
    if (owner->ColorSpaceName() == "None")
        return 0;
    // An unknown name has already become DeviceGray by now, so its values go to the gray handler.
    CColorSpaceSpec* spec = owner->GetColorSpec(std::string());
    // An empty name leads GetColorSpec back to None, that is to this handler; without the test the
    // call below would recurse without end.
    if (spec == nullptr || spec == this)
        return 0;
    return spec->ReadColorSpaceObjectFromBlockDict(array);
}

CColorSpaceDeviceGray::CColorSpaceDeviceGray(CColorSpaceProperty* o, const CColorSpaceProperty* source)
    : CColorSpaceSpec(o, source, kGray)
{
}

// Gray is stored as [/DeviceGray 0.5], with a bare number where the base class writes a list.
int CColorSpaceDeviceGray::SaveColorSpaceInBlockDict(CosDoc doc, CosObj array)
{
    SaveColorSpaceNameObjectInBlockDict(doc, array);
    return SaveColorSpaceValueObjectInBlockDict(doc, array);
}

CColorSpaceDeviceRGB::CColorSpaceDeviceRGB(CColorSpaceProperty* o, const CColorSpaceProperty* source)
    : CColorSpaceSpec(o, source, kRGB)
{
}

CColorSpaceDeviceCMYK::CColorSpaceDeviceCMYK(CColorSpaceProperty* o, const CColorSpaceProperty* source)
    : CColorSpaceSpec(o, source, kCMYK)
{
}

CColorSpaceLab::CColorSpaceLab(CColorSpaceProperty* o, const CColorSpaceProperty* source)
    : CColorSpaceSpec(o, source, kLab)
{
}

// Lab leaves the 0 to 1 range of the base class: the first number runs from 0 to 100, the other
// two from -127 to 128.
bool CColorSpaceLab::IsValid(const std::string& text)
{
    std::vector<float> n;
    if (Service.ParseFloatSequence(text, n, false) != 3)
        return false;
    return n[0] >= 0.0f && n[0] <= 100.0f && n[1] >= -127.0f && n[1] <= 128.0f && n[2] >= -127.0f &&
           n[2] <= 128.0f;
}

// Lab has its name in an inner array and its values in a list. Only the result for the values is
// returned.
int CColorSpaceLab::ReadColorSpaceObjectFromBlockDict(CosObj array)
{
    ReadColorSpaceNameArrayFromBlockDict(array);
    return ReadColorSpaceValueArrayFromBlockDict(array);
}

int CColorSpaceLab::SaveColorSpaceInBlockDict(CosDoc doc, CosObj array)
{
    SaveColorSpaceNameArrayInBlockDict(doc, array);
    return SaveColorSpaceValueArrayInBlockDict(doc, array);
}

// ---- Spot colours ------------------------------------------------------------------------

CColorSpaceSeparation::CColorSpaceSeparation(CColorSpaceProperty* o, const CColorSpaceProperty* source)
    : CColorSpaceSpec(o, source, kSeparation)
{
    // Repeats what the base constructor did, because there the base ColorValues ran. Only now does
    // the override run and split the text into spot name, tint and alternate.
    if (source != nullptr)
        SetColorSpec(source);
}

// Here the text is the whole property value, with spot name, tint and alternate, not just a list
// of numbers.
void CColorSpaceSeparation::ColorValues(const std::string& text)
{
    values = text;
    ParseSeparationValue();
}

// Splits "Deep Red: tint=0.5 Alternate=DeviceGray [0]" into spot name "Deep Red", tint 0.5 and
// alternate "DeviceGray [0]". Text without a colon, such as plain numbers taken from another
// space, changes none of the three.
int CColorSpaceSeparation::ParseSeparationValue()
{
    const size_t p = values.find(':');
    if (p == std::string::npos)
        return 0;
    spotName = values.substr(0, p);
    // The search starts at the colon, so blanks or "=" in the spot name do no harm.
    const size_t q = values.find('=', p);
    if (q == std::string::npos)
        return 0;
    // The tint ends at the first blank after "=", or at the end of the text when no alternate
    // follows.
    size_t r = values.find(' ', q);
    if (r == std::string::npos)
        r = values.size();
    std::vector<std::string> words;
    Service.ParseStringSequence(values.substr(q + 1, r - q - 1), words);
    tint = Service.GetFloatFromLocal(words.empty() ? std::string() : words[0], false);
    floatValues.assign(1, tint);
    if (r < values.size()) {
        // Only the first "=" after the tint is a divider; all that follows belongs to the
        // alternate. That keeps a nested one whole: in "A: tint=1 Alternate=B: tint=0.5
        // Alternate=DeviceGray [0]" the alternate starts at "B:".
        const size_t s = values.find('=', r);
        alternativeColor = s == std::string::npos ? std::string() : values.substr(s + 1);
    }
    return 0;
}

// The text already carries the spot name, so no space name and no brackets are put around it.
void CColorSpaceSeparation::ConstructPropertyValue()
{
    owner->ASTextValue(values);
}

// Checks just the tint, the part between the first "=" and the next blank: one number from 0 to 1.
// Spot name and alternate are not looked at.
bool CColorSpaceSeparation::IsValid(const std::string& text)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    size_t end = text.find(' ', eq + 1);
    if (end == std::string::npos)
        end = text.size();
    std::vector<float> n;
    if (Service.ParseFloatSequence(text.substr(eq + 1, end - eq - 1), n, false) != 1)
        return false;
    return n[0] >= 0.0f && n[0] <= 1.0f;
}

// Builds the text from page content, with the first component as tint, or 0 when there is none. A
// colour space that is no array leaves the handler unchanged.
void CColorSpaceSeparation::SetColorValues(CosObj colorSpace, const std::vector<ASFixed>& components)
{
    if (CosObjGetType(colorSpace) != CosArray)
        return;
    const std::string first = Service.GetValueOfSimpleCosObj(CosArrayGet(colorSpace, 0));
    // A PDF Separation array has the colorant name as its second element; in an array of another
    // kind the first element is taken as the name.
    const std::string spot = first == "Separation" ? Service.GetValueOfSimpleCosObj(CosArrayGet(colorSpace, 1)) : first;
    const float t = components.empty() ? 0.0f : static_cast<float>(ASFixedToFloat(components[0]));
    ColorValues(spot + ": tint=" + Service.GetFloatAsLocal(FormatC("%.3f", t)));
}

int CColorSpaceSeparation::ReadColorSpaceObjectFromBlockDict(CosObj array)
{
    const CosObj names = CosArrayGet(array, 0);
    if (!IsArray(names))
        return -1;
    std::string text = Service.GetValueOfSimpleCosObj(CosArrayGet(names, 1)) + ": tint=" +
                       Service.GetValueOfSimpleCosObj(CosArrayGet(array, 1));
    int result = 0;
    const CosObj alternate = CosArrayGet(array, 2);
    // Must stay in scope across the nested read below, or the depth would not add up.
    const AlternateLevel level;
    if (IsArray(alternate) && level.TooDeep()) {
        // The spot colour keeps its name and tint and loses only the alternate. The -1 travels up
        // through the outer reads.
        result = -1;
    } else if (IsArray(alternate)) {
        // A separate property takes the alternate, so that reading it cannot switch the space of
        // the owner. It gets the owner's tag name because a property without one has no None
        // handler.
        CColorSpaceProperty temp(owner->TagName(), std::string(), std::string(), PROPCLASS_GENERAL, 0);
        CColorSpaceSpec* none = temp.GetColorSpec("None");
        result = none != nullptr ? none->ReadColorSpaceObjectFromBlockDict(alternate) : -1;
        // The nested read filled only a handler; TagValue would otherwise lack the values.
        temp.ConstructPropertyValue();
        text += " Alternate=" + temp.TagValue();
    }
    ColorValues(text);
    return result;
}

// Writes the spot name in an inner array, then the tint, then the alternate if there is one.
// Element 2 stays unset when the alternate is empty or nested too deep, and the result is 0 in
// either case.
int CColorSpaceSeparation::SaveColorSpaceInBlockDict(CosDoc doc, CosObj array)
{
    CosObj names = CosNewArray(doc, false, 2);
    CosArrayPut(names, 0, NewName(doc, "Separation"));
    CosArrayPut(names, 1, NewName(doc, spotName));
    CosArrayPut(array, 0, names);
    CosArrayPut(array, 1, NewNumber(doc, tint));
    const AlternateLevel level;
    if (!alternativeColor.empty() && !level.TooDeep()) {
        // The constructor parses the alternate's text and so selects the handler that is asked for
        // below.
        CColorSpaceProperty temp(owner->TagName(), alternativeColor, std::string(), PROPCLASS_GENERAL, 0);
        CosObj alt = CosNewArray(doc, false, 2);
        CColorSpaceSpec* spec = temp.GetColorSpec(std::string());
        if (spec != nullptr)
            spec->SaveColorSpaceInBlockDict(doc, alt);
        CosArrayPut(array, 2, alt);
    }
    return 0;
}

wxString CColorSpaceSeparation::wxSeparationSpotName() const
{
    return wxString::FromUTF8(spotName.c_str());
}

wxString CColorSpaceSeparation::wxAlternativeColor() const
{
    return wxString::FromUTF8(alternativeColor.c_str());
}

wxString CColorSpaceSeparation::wxSeparationTintValue() const
{
    return wxString::FromUTF8(FormatC("%g", tint).c_str());
}

// ---- The property ----------------------------------------------------------------------------

CColorSpaceProperty::CColorSpaceProperty(const std::string& name, const std::string& value,
                                         const std::string& description, PropertyClass c,
                                         std::uint32_t mode)
    : CColorSpaceProperty(name, value, SharedTextOf(description), c, mode)
{
}

// The handlers must exist before the text is parsed, since ParsePropertyValue looks them up and
// stores the values in them.
CColorSpaceProperty::CColorSpaceProperty(const std::string& name, const std::string& value,
                                         SharedText description, PropertyClass c, std::uint32_t mode)
    : CMarkupProperties(name, value, std::move(description), c, mode)
{
    InitializeValuesList(nullptr);
    ParsePropertyValue();
}

CColorSpaceProperty::CColorSpaceProperty(const CMarkupProperties* source) : CMarkupProperties(source)
{
    // InitializeValuesList appends to the list it finds; names copied from the source would
    // otherwise appear twice.
    ClearValueList();
    InitializeValuesList(nullptr);
    ParsePropertyValue();
}

CColorSpaceProperty::CColorSpaceProperty(const CColorSpaceProperty* source)
    : CMarkupProperties(static_cast<const CMarkupProperties*>(source))
{
    if (source != nullptr) {
        currentSpace = source->currentSpace;
        ignoreMatch = source->ignoreMatch;
    }
    ClearValueList();
    InitializeValuesList(source);
    ParsePropertyValue();
}

// The property owns its handlers and deletes them here; pointers from GetColorSpec end with it.
CColorSpaceProperty::~CColorSpaceProperty()
{
    for (auto& entry : specs)
        delete entry.second;
}

// Looks in the map directly instead of calling GetColorSpec, which could change currentSpace. An
// unknown space yields the values of DeviceGray.
std::string CColorSpaceProperty::SourceColorValues() const
{
    std::string name = currentSpace.empty() ? std::string("None") : currentSpace;
    auto it = specs.find(name);
    if (it == specs.end())
        it = specs.find("DeviceGray");
    return it != specs.end() ? it->second->ColorValues() : std::string();
}

// Creates the handlers and offers their names as the property's value list. The list keeps the
// order of the calls below, while the map sorts by name.
void CColorSpaceProperty::InitializeValuesList(const CColorSpaceProperty* source)
{
    specs.clear();
    // Without a tag name there is neither None nor Separation, and a request for either ends at
    // DeviceGray.
    const bool named = !TagName().empty();
    auto words = std::make_shared<std::vector<std::string>>(ValueList());
    auto add = [this, &words](CColorSpaceSpec* spec) {
        words->push_back(spec->ColorSpaceName());
        specs[spec->ColorSpaceName()] = spec;
    };
    if (named)
        add(new CColorSpaceNone(this, source));
    add(new CColorSpaceDeviceGray(this, source));
    add(new CColorSpaceDeviceRGB(this, source));
    add(new CColorSpaceDeviceCMYK(this, source));
    if (named)
        add(new CColorSpaceSeparation(this, source));
    add(new CColorSpaceLab(this, source));
    ValueList(std::move(words));
}

// Chooses the space from the text and gives the handler its values. Empty text becomes "None".
// Returns -1 when the space is unknown or a known one has no bracketed values.
int CColorSpaceProperty::ParsePropertyValue()
{
    const std::string v = TagValue();
    if (v.empty() || v == "None") {
        currentSpace = "None";
        ASTextValue(std::string("None"));
        return 0;
    }
    const size_t blank = v.find(' ');
    currentSpace = v.substr(0, blank);
    // GetColorSpec would replace an unknown word by DeviceGray, and a spot colour could no longer
    // be told from it: "Gold: tint=1" gives the word "Gold:" here.
    auto it = specs.find(currentSpace);
    if (it != specs.end()) {
        const size_t open = v.find('[');
        const size_t close = v.find(']');
        if (open != std::string::npos && close != std::string::npos && open < close) {
            it->second->ColorValues(v.substr(open + 1, close - open - 1));
            return 0;
        }
        // currentSpace already names the new space, though its handler got no values from this
        // text.
        return -1;
    }
    if (v.find("tint=") != std::string::npos) {
        currentSpace = "Separation";
        auto sep = specs.find(currentSpace);
        if (sep == specs.end())
            return -1;
        sep->second->ColorValues(v);
        return 0;
    }
    return -1;
}

// An empty name stands for the current space. An unknown one returns the gray handler and also
// makes DeviceGray the current space, so even a mere query can switch the property.
CColorSpaceSpec* CColorSpaceProperty::GetColorSpec(const std::string& nameIn)
{
    std::string name = nameIn;
    if (name.empty())
        name = currentSpace.empty() ? std::string("None") : currentSpace;
    auto it = specs.find(name);
    if (it != specs.end())
        return it->second;
    currentSpace = "DeviceGray";
    it = specs.find(currentSpace);
    return it != specs.end() ? it->second : nullptr;
}

// The reference points into the handler and is good for as long as the property lives.
const ColorSpaceDefault& CColorSpaceProperty::GetColorSpaceDefaultRecord(const std::string& name)
{
    CColorSpaceSpec* spec = GetColorSpec(name);
    return spec != nullptr ? spec->GetColorSpaceDefault() : kGray;
}

std::string CColorSpaceProperty::GetColorSpaceDefault(const std::string& name)
{
    return GetColorSpaceDefaultRecord(name).defaultValues;
}

bool CColorSpaceProperty::IsValuesListValid(const std::string& name, const std::string& values)
{
    CColorSpaceSpec* spec = GetColorSpec(name);
    return spec != nullptr && spec->IsValid(values);
}

bool CColorSpaceProperty::IswxValuesListValid(const wxString& name, const wxString& values)
{
    return IsValuesListValid(WxToUTF8(name), WxToUTF8(values));
}

// Switches the space and rebuilds the text from the values its handler already has. If it has
// none, the text is empty until ColorValues supplies some, so set the space first and the values
// second.
void CColorSpaceProperty::ColorSpaceName(const std::string& name)
{
    currentSpace = name;
    // Called for its side effect: a name without a handler, say "Pattern", is replaced by
    // DeviceGray.
    GetColorSpec(std::string());
    ConstructPropertyValue();
}

std::string CColorSpaceProperty::ColorValues()
{
    CColorSpaceSpec* spec = GetColorSpec(std::string());
    return spec != nullptr ? spec->ColorValues() : std::string();
}

// For a spot colour the text must be the full form with the name and "tint=", for other spaces
// just the numbers.
void CColorSpaceProperty::ColorValues(const std::string& text)
{
    CColorSpaceSpec* spec = GetColorSpec(std::string());
    if (spec == nullptr)
        return;
    spec->ColorValues(text);
    ConstructPropertyValue();
}

// To be called after a handler was changed directly, because handlers do not update the property
// text by themselves.
void CColorSpaceProperty::ConstructPropertyValue()
{
    CColorSpaceSpec* spec = GetColorSpec(std::string());
    if (spec != nullptr)
        spec->ConstructPropertyValue();
}
