// The form-field reader: one widget's type, name, status, geometry, colours,
// text appearance, default text and origin as Block property values.
#include "convert/field.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "convert/cos_values.h"
#include "convert/errors.h"
#include "convert/fonts.h"
#include "convert/options.h"
#include "service/CAcroFormService.h"
#include "service/mirrowen_globals.h"

namespace {
// Calls of the host's "Forms" table (the functions themselves when the
// table is missing, which start-up never lets through).
template <typename Proc, typename... Args>
auto Forms(ASInt32 selector, Proc direct, Args... args)
{
    // The type of direct is also used to call the table entry, so selector and direct must name
    // the same function; the compiler cannot catch a mismatched pair. Arguments travel by value,
    // which is why results come back through pointers such as &border or &ap.
    if (gAcroFormHFT != nullptr && HFTGetProc(gAcroFormHFT, selector) != nullptr)
        return HFTCall<Proc>(gAcroFormHFT, selector, args...);
    return direct(args...);
}

AFPDField FieldFromCosObj(CosObj obj)
{
    return Forms(AFPDFieldFromCosObjSEL, &AFPDFieldFromCosObj, obj);
}
ASBool FieldIsValid(AFPDField f)
{
    return Forms(AFPDFieldIsValidSEL, &AFPDFieldIsValid, f);
}
CosObj FieldCosObj(AFPDField f)
{
    return Forms(AFPDFieldGetCosObjSEL, &AFPDFieldGetCosObj, f);
}
// The field's full name, a PDF text string; a UTF-16 one holds zero bytes
// and ends at its first zero unit.
std::string FieldName(AFPDField f)
{
    const char* name = Forms(AFPDFieldGetNameSEL, &AFPDFieldGetName, f);
    if (name == nullptr)
        return std::string();
    // The second byte is read only after the first has matched FE, so an empty name is not read
    // past its terminator.
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    if (p[0] != 0xFE || p[1] != 0xFF)
        return name;
    // Whole units are compared, because a UTF-16BE Latin letter has a zero high byte. For FE FF 00
    // 41 00 00 the loop stops at n = 4 and the result is the mark plus "A"; a plain C-string copy
    // would keep just the two mark bytes.
    size_t n = 2;
    while (p[n] != 0 || p[n + 1] != 0)
        n += 2;
    return std::string(name, n);
}

// Compares with CosObjEqual, in linear time. The walks that use it are held to kMaxChain entries,
// which bounds the cost.
bool Seen(const std::vector<CosObj>& seen, CosObj o)
{
    for (const CosObj& s : seen)
        if (CosObjEqual(s, o))
            return true;
    return false;
}

// Upper limit for both the climb through Parent and the recursion along Next, so a damaged file
// with an endless run of distinct objects can neither hang the first nor exhaust the stack in the
// second.
constexpr int kMaxChain = 256;

// The names that form producers conventionally give the standard fonts in
// /DR, for forms whose resources lost the entry.
const char* ConventionalFontName(const std::string& resourceName)
{
    // The comparison is exact and case matters: "HeBo" is the bold face while "HeBO" is the bold
    // oblique one. A name that is not listed gives nullptr.
    static const std::pair<const char*, const char*> kNames[] = {
        {"Helv", "Helvetica"},          {"HeBo", "Helvetica-Bold"},        {"HeOb", "Helvetica-Oblique"},
        {"HeBO", "Helvetica-BoldOblique"}, {"Cour", "Courier"},             {"CoBo", "Courier-Bold"},
        {"CoOb", "Courier-Oblique"},    {"CoBO", "Courier-BoldOblique"},   {"TiRo", "Times-Roman"},
        {"Time", "Times-Roman"},        {"TiBo", "Times-Bold"},            {"TiIt", "Times-Italic"},
        {"TiBI", "Times-BoldItalic"},   {"Symb", "Symbol"},                {"ZaDb", "ZapfDingbats"}};
    for (const auto& [name, font] : kNames)
        if (resourceName == name)
            return font;
    return nullptr;
}

// The turn of a widget's text as its page is shown: the widget's rotation
// less the page's, 0 to 359.
int ShownTurn(PDAnnot annot, PDRotate pageRotation)
{
    // With a widget rotation of 0 on a page turned by 90, the difference is -90. The remainder in
    // C++ keeps the sign, so 360 is added and the turn becomes 270.
    int angle = Forms(AFPDWidgetGetRotationSEL, &AFPDWidgetGetRotation, PDAnnotGetCosObj(annot)) - pageRotation;
    angle %= 360;
    return angle < 0 ? angle + 360 : angle;
}

// The quadding of a single-line field as the position of its value in the
// Block for the turn of its text: the value starts where the field's text
// starts, runs along the field and is centred across it.
const char* LinePosition(ASInt32 quadding, int turn)
{
    static const char* const kPositions[4][3] = {
        {"0 50", "50 50", "100 50"},  // north: left to right
        {"50 0", "50 50", "50 100"},  // west: upwards
        {"100 50", "50 50", "0 50"},  // south: right to left
        {"50 100", "50 50", "50 0"},  // east: downwards
    };
    // An unknown quadding gives an empty position instead of an index outside the table.
    if (quadding < 0 || quadding > 2)
        return "";
    // The row is the turn in quarter circles, 0 to 3 because ShownTurn stays below 360. Quadding 2
    // at turn 90 reads row 1 and gives "50 100". A turn between quarters, such as 45, uses the row
    // for upright text.
    return kPositions[turn % 90 == 0 ? turn / 90 : 0][quadding];
}

// The entry resourceName of a resource dictionary's /Font when it is a font
// with a name.
CosObj NamedFontOf(CosObj resources, const char* resourceName)
{
    CosObj font = Own(Own(resources, "Font"), resourceName);
    // The null object stands for "no usable font here"; ResourceFontName tests for a dictionary
    // and moves on to its next source.
    return CosObjGetType(Own(font, "BaseFont")) == CosName ? font : CosNewNull();
}
}  // namespace

// ---- CAcroFieldProperty --------------------------------------------------------

CAcroFieldProperty::CAcroFieldProperty(const char* name, const char* value)
    : CAcroFieldProperty(name, value, value != nullptr ? std::strlen(value) : 0)
{
}

// The explicit length matters for UTF-16 values, whose zero bytes would end the strlen count of
// the shorter constructor. A null value becomes an empty text.
CAcroFieldProperty::CAcroFieldProperty(const char* name, const char* value, size_t length)
    : name_(name), script_(asSessionScript)
{
    ASTextValue(value != nullptr ? value : "", value != nullptr ? length : 0, script_);
}

// A colour property has no text: text_ stays null and TagValue is empty, so readers must ask
// IsColorProperty before choosing which value to take.
CAcroFieldProperty::CAcroFieldProperty(const char* name, const PDColorValueRec& color)
    : isColor_(true), name_(name), script_(asSessionScript), color_(color)
{
}

// Builds text_ and bytes_ from one value so that both views agree. The mark FE FF selects
// UTF-16BE, and other bytes are read in the given script.
void CAcroFieldProperty::ASTextValue(const char* value, size_t length, ASInt32 script)
{
    if (length > 1 && static_cast<unsigned char>(value[0]) == 0xFE &&
        static_cast<unsigned char>(value[1]) == 0xFF) {
        // The mark is not part of the text, and clearing the lowest bit drops a stray odd byte at
        // the end: a length of 7 leaves 5 bytes after the mark, of which 4 are used.
        text_ = ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(value + 2), kUTF16BigEndian,
                                       static_cast<ASTArraySize>((length - 2) & ~size_t(1)));
        ASTArraySize n = 0;
        // The size is taken along with the copy because UTF-16 bytes contain zeros. The copy
        // belongs to this method and is freed once bytes_ holds its own.
        char* bytes = ASTextGetPDTextCopy(text_, &n);
        bytes_ = bytes != nullptr ? std::string(bytes, static_cast<size_t>(n)) : std::string();
        ASfree(bytes);
        return;
    }
    text_ = ASTextFromSizedScriptText(value, static_cast<ASTArraySize>(length), script);
    const char* bytes = ASTextGetScriptText(text_, script);
    bytes_ = bytes != nullptr ? bytes : "";
}

// ---- CAcroFormField ---------------------------------------------------------------

CAcroFormField::CAcroFormField(AVPageView pageView, PDAnnot annot) : pageView_(pageView), annot_(annot)
{
    // The field may turn out null or invalid, which AcroFieldValid reports. The type is still
    // found in that case, since ParseAcroFieldType reads the widget's dictionary and not field_.
    field_ = FieldFromCosObj(PDAnnotGetCosObj(annot));
    ParseAcroFieldType();
}

CAcroFormField::~CAcroFormField()
{
    // The map owns its properties. Deleting one also destroys its text object unless
    // HandOverASText has already given that away, so pointers from GetNthProperty must not outlive
    // the field.
    for (auto& [name, property] : properties_)
        delete property;
}

// Looks in the widget's dictionary and, with inherit, climbs through Parent until a dictionary
// knows the key. The nearest entry wins, so a widget's own value hides that of its group. The null
// object means that no entry was found.
CosObj CAcroFormField::GetAcroFieldTagCosObj(const char* key, bool inherit) const
{
    CosObj result = CosNewNull();
    DURING
        CosObj dict = PDAnnotGetCosObj(annot_);
        std::vector<CosObj> seen;
        // A Parent link that leads back to a dictionary already visited ends the climb, as does
        // anything that is not a dictionary.
        while (IsDict(dict) && !Seen(seen, dict) && static_cast<int>(seen.size()) < kMaxChain) {
            if (CosDictKnownKeyString(dict, key)) {
                result = CosDictGetKeyString(dict, key);
                break;
            }
            if (!inherit || !CosDictKnownKeyString(dict, "Parent"))
                break;
            seen.push_back(dict);
            dict = CosDictGetKeyString(dict, "Parent");
        }
    HANDLER
        Service.ExceptionAlert("GetAcroFieldTagCosObj");
    END_HANDLER
    return result;
}

ASInt32 CAcroFormField::GetAcroFieldTagIntCosObj(const char* key, bool inherit) const
{
    CosObj o = GetAcroFieldTagCosObj(key, inherit);
    // A missing entry and one of another type both read as 0, which suits flag words: no flags
    // set. Callers that must tell absence from 0 need GetAcroFieldTagCosObj.
    return CosObjGetType(o) == CosInteger ? CosIntegerValue(o) : 0;
}

std::string CAcroFormField::GetAcroFieldTagNameCosObj(const char* key, bool inherit) const
{
    return NameString(GetAcroFieldTagCosObj(key, inherit));
}

std::string CAcroFormField::GetAcroFieldTagStringCosObj(const char* key, bool inherit) const
{
    return StringBytes(GetAcroFieldTagCosObj(key, inherit));
}

void CAcroFormField::ParseAcroFieldType()
{
    // FT and Ff are read with inheritance because PDF lets a parent field hold them for its
    // widgets. An FT outside the four cases leaves type_ at 0, which TypeName calls "unknown".
    DURING
        const ASUns32 ff = static_cast<ASUns32>(GetAcroFieldTagIntCosObj("Ff", true));
        const std::string ft = GetAcroFieldTagNameCosObj("FT", true);
        if (ft == "Tx") {
            type_ |= kFieldText;
            // One subtype at most is added, since TypeName compares the exact value. Text flags of
            // 0x3000 therefore count as multiline, and button flags of 0x18000 as a radio button.
            if ((ff & 0x1000) != 0)
                type_ |= kFieldMultiline;
            else if ((ff & 0x2000) != 0)
                type_ |= kFieldPassword;
        } else if (ft == "Btn") {
            type_ |= kFieldButton;
            if ((ff & 0x8000) != 0)
                type_ |= kFieldRadio;
            else if ((ff & 0x10000) != 0)
                type_ |= kFieldPushButton;
        } else if (ft == "Ch") {
            type_ |= kFieldList;
            if ((ff & 0x20000) != 0)
                type_ |= kFieldCombo;
        } else if (ft == "Sig") {
            type_ |= kFieldSignature;
        }
    HANDLER
        Service.ExceptionAlert("ParseAcroFieldType");
    END_HANDLER
    CollectAcroFieldTextProperty("Subtype", "Text");
}

const char* CAcroFormField::TypeName() const
{
    switch (type_) {
    case kFieldText:
    case kFieldMultiline:
    case kFieldPassword: return "textfield";
    case kFieldButton: return "checkbox";
    case kFieldRadio: return "radiobutton";
    case kFieldPushButton: return "pushbutton";
    case kFieldList: return "listbox";
    case kFieldCombo: return "combobox";
    case kFieldSignature: return "signature";
    default: return "unknown";
    }
}

bool CAcroFormField::MatchType() const
{
    if (pMainOptions == nullptr)
        return false;
    const ConvertingAcroFormMode mode = pMainOptions->Mode();
    // Each subtype contains the bits of its base type, so testing the base is enough: a password
    // field, 0x12, still matches kFieldText, 0x10.
    return ((mode & kModeConvertText) != 0 && (type_ & kFieldText) != 0) ||
           ((mode & kModeConvertButtons) != 0 && (type_ & kFieldButton) != 0) ||
           ((mode & kModeConvertChoices) != 0 && (type_ & kFieldList) != 0) ||
           ((mode & kModeConvertSignatures) != 0 && (type_ & kFieldSignature) != 0);
}

bool CAcroFormField::AcroFieldValid() const
{
    return field_ != nullptr && FieldIsValid(field_);
}

bool CAcroFormField::EmptyName() const
{
    // A name made of the UTF-16 mark alone has no characters and counts as empty too.
    return name_.empty() || name_ == "\xFE\xFF";
}

void CAcroFormField::ObtainAcroFieldName()
{
    // name_ is read back from the stored property, so it holds the bytes that ASTextValue
    // produced. EmptyName and IsUnique rely on name_ and need this call first.
    CollectAcroFieldTextProperty("Name", AcroFieldValid() ? FieldName(field_) : std::string());
    auto it = properties_.find("Name");
    name_ = it != properties_.end() ? it->second->TagValue() : std::string();
}

bool CAcroFormField::IsUnique()
{
    if (pErrorCollector == nullptr)
        return true;
    if (!AcroFieldValid())
        return false;
    // When field and widget are the same dictionary, the field has no separate widgets. A widget
    // with a dictionary of its own is reported as sharing its field, under name_ and its page
    // number. Without a collector this test is skipped and the answer is true.
    if (CosObjEqual(FieldCosObj(field_), PDAnnotGetCosObj(annot_)))
        return true;
    pErrorCollector->AddError(new CError(AVPageViewGetPageNum(pageView_), kErrorSharedField, name_));
    return false;
}

int CAcroFormField::GetAcroFieldFixedRect(ASFixedRect* rect) const
{
    // On failure the caller's rectangle is left untouched, so the result has to be checked before
    // it is used.
    if (!AcroFieldValid() || rect == nullptr)
        return -1;
    PDAnnotGetRect(annot_, rect);
    return 0;
}

void CAcroFormField::ObtainAcroFieldDescription()
{
    if (!AcroFieldValid())
        return;
    const std::string tu = GetAcroFieldTagStringCosObj("TU", true);
    CollectAcroFieldTextProperty("Description", tu);
}

int CAcroFormField::ObtainAcroFieldStatus()
{
    CosObj f = Own(PDAnnotGetCosObj(annot_), "F");
    if (CosObjGetType(f) != CosInteger)
        return -1;
    const ASInt32 flags = CosIntegerValue(f);
    // Active means that the print flag, 4, is set and the hidden flag, 2, is not: F = 4 is active,
    // while 6 and 0 are not. Without an integer F no Status is written and the result is -1.
    const bool active = (flags & 4) != 0 && (flags & 2) == 0;
    CollectAcroFieldTextProperty("Status", Service.GetStringByID(active ? 14 : 15));
    return 0;
}

void CAcroFormField::ObtainAcroFieldRotation(PDRotate pageRotation)
{
    const char* value = "";
    // A turn that is no multiple of 90 still writes the property, with an empty value.
    switch (ShownTurn(annot_, pageRotation)) {
    case 0: value = Service.GetStringByID(21); break;
    case 90: value = Service.GetStringByID(24); break;
    case 180: value = Service.GetStringByID(23); break;
    case 270: value = Service.GetStringByID(22); break;
    default: break;
    }
    CollectAcroFieldTextProperty("orientate", value);
}

// Must run before ObtainAcroFieldColors, which reads borderless_ to decide whether the border
// colour is written.
int CAcroFormField::ObtainAcroFieldBorderStyle()
{
    AFPDWidgetBorderRec border{};
    if (!Forms(AFPDWidgetGetBorderSEL, &AFPDWidgetGetBorder, PDAnnotGetCosObj(annot_), &border))
        return -1;
    // A border of no width is none: neither its width nor its colour is
    // written. A thin one keeps the least whole width that draws.
    if (border.width <= 0) {
        borderless_ = true;
        return 0;
    }
    // A width of 0.25 rounds to 0 and is raised to 1, while 2.6 becomes 3.
    CollectAcroFieldNumProperty("linewidth", std::max(1, ASFixedRoundToInt32(border.width)));
    return 0;
}

int CAcroFormField::ObtainAcroFieldColors()
{
    int result = -1;
    DURING
        CosObj mk = Own(PDAnnotGetCosObj(annot_), "MK");
        if (IsDict(mk)) {
            // Success means that the MK dictionary exists, not that a colour was found. Each
            // colour is written only when its own conversion succeeds.
            result = 0;
            PDColorValueRec color{};
            if (Service.GetPDColorFromCosObject(Own(mk, "BG"), &color) == 0)
                CollectAcroFieldColorProperty("backgroundcolor", color);
            if (!borderless_ && Service.GetPDColorFromCosObject(Own(mk, "BC"), &color) == 0)
                CollectAcroFieldColorProperty("bordercolor", color);
        }
    HANDLER
        Service.ExceptionAlert("ObtainAcroFieldColors");
    END_HANDLER
    return result;
}

void CAcroFormField::ObtainAcroFieldDefaultTextProperties(PDRotate pageRotation)
{
    AFDDTextAppearanceRec ap{};
    if (Forms(AFPDFieldGetDefaultTextAppearanceSEL, &AFPDFieldGetDefaultTextAppearance, field_, &ap)) {
        const char* font = ap.fontName != ASAtomNull ? ASAtomGetString(ap.fontName) : nullptr;
        if (font != nullptr) {
            // The appearance names a resource ("Helv"); the Block needs a
            // font that loads ("Helvetica").
            CollectAcroFieldTextProperty("fontname", ResourceFontName(font));
        }
        const int turn = ShownTurn(annot_, pageRotation);
        const bool multiline = AcroFieldHasType(kFieldMultiline);
        double size = ASFixedToFloat(ap.fontSize);
        // A font size of 0 means automatic size in PDF, and the choice of fit method follows from
        // it. The branches below then supply a starting size.
        CollectAcroFieldTextProperty("fitmethod", Service.GetStringByID(ap.fontSize != 0 ? 17 : 25));
        if (ap.fontSize == 0 && multiline) {
            // Lines of automatic size start at 12 points and shrink to fit.
            size = 12;
        } else if (ap.fontSize == 0) {
            // Two thirds of the field across its text, as the page shows it.
            ASFixedRect r{};
            PDAnnotGetRect(annot_, &r);
            double height = std::fabs(ASFixedToFloat(r.top) - ASFixedToFloat(r.bottom));
            double width = std::fabs(ASFixedToFloat(r.right) - ASFixedToFloat(r.left));
            // The annotation's rectangle is in unrotated page space. On a page turned by 90 or 270
            // its sides change places when shown, and turn is already relative to the shown page.
            if (pageRotation % 180 != 0)
                std::swap(height, width);
            // Picks the side that the lines stack along, rounding to the nearest quarter: turn 0
            // gives 45 and uses the height, turn 90 gives 135 and uses the width, turn 180 gives
            // 45 again. An upright field 18 points high gets size 12.
            const bool upright = (turn + 45) % 180 < 90;
            size = (upright ? height : width) * 2.0 / 3.0;
        }
        CollectAcroFieldNumProperty("fontsize", size);
        if (multiline)
            CollectAcroFieldTextProperty("textflow", "true");
        CollectAcroFieldTextProperty("position", LinePosition(ap.quadding, turn));
        if (multiline) {
            // Quadding 1 and 2 have keywords of their own; other values share the one for 0.
            // Single-line fields express quadding through position alone.
            const int keyword = ap.quadding == 1 ? 5 : ap.quadding == 2 ? 6 : 4;
            CollectAcroFieldTextProperty("alignment", Service.GetStringByID(keyword));
        }
        CollectAcroFieldNumProperty("charspacing", ASFixedToFloat(ap.charSpacing));
        CollectAcroFieldNumProperty("horizscaling", ASFixedToFloat(ap.horizScaling));
        CollectAcroFieldNumProperty("wordspacing", ASFixedToFloat(ap.wordSpacing));
        CollectAcroFieldNumProperty("textrendering", ap.textRendering);
        CollectAcroFieldColorProperty("fillcolor", ap.fillColor);
        CollectAcroFieldColorProperty("strokecolor", ap.strokeColor);
    }
    // Written even when no default appearance was obtained. It has to come before the button step,
    // which may replace the value with the button's caption.
    CollectAcroFieldTextProperty("defaulttext", GetAcroFieldTagStringCosObj("DV", true));
    if (AcroFieldHasType(kFieldButton))
        ObtainButtonDefaultTextProperties();
}

// Tries the field's DR, the form's DR and the normal appearance in turn, then the conventional
// names, then Helvetica. With no entry left in the file, "HeBo" still gives "Helvetica-Bold",
// while an unlisted name such as "F1" gives "Helvetica".
std::string CAcroFormField::ResourceFontName(const char* resourceName) const
{
    std::string font;
    DURING
        // The field's own resources first, then the form's.
        CosObj dict = NamedFontOf(GetAcroFieldTagCosObj("DR", true), resourceName);
        CosObj widget = PDAnnotGetCosObj(annot_);
        if (!IsDict(dict)) {
            CosObj root = CosDocGetRoot(CosObjGetDoc(widget));
            dict = NamedFontOf(Own(Own(root, "AcroForm"), "DR"), resourceName);
        }
        // Forms whose /DR lost fonts (a key written twice) still name the
        // font in the resources of the widget's normal appearance.
        CosObj normal = Own(Own(widget, "AP"), "N");
        // Only a stream has resources of its own; a dictionary under N holds one appearance for
        // each state instead.
        if (!IsDict(dict) && CosObjGetType(normal) == CosStream)
            dict = NamedFontOf(Own(CosStreamDict(normal), "Resources"), resourceName);
        font = ConvertedFontName(dict);
        if (font.empty())
            if (const char* conventional = ConventionalFontName(resourceName))
                font = conventional;
    // An exception also bypasses the conventional names, so the result is then Helvetica.
    HANDLER
        font.clear();
    END_HANDLER
    // A font that the resources lack is shown in Helvetica.
    return font.empty() ? std::string("Helvetica") : font;
}

// Decides whether the caption, CA, becomes the default text. A push button uses it without
// condition, and a check box needs a DV name in its own widget. The other cases leave the value
// already collected from DV.
void CAcroFormField::ObtainButtonDefaultTextProperties()
{
    DURING
        CosObj widget = PDAnnotGetCosObj(annot_);
        CosObj mk = Own(widget, "MK");
        if (IsDict(mk)) {
            const std::string caption = StringBytes(Own(mk, "CA"));
            const std::string ownDV = NameString(Own(widget, "DV"));
            bool use = false;
            if (AcroFieldHasType(kFieldPushButton)) {
                use = true;
            } else if (AcroFieldHasType(kFieldRadio)) {
                if (!ownDV.empty()) {
                    use = true;
                } else {
                    // The default of a radio group usually sits on the parent and names one
                    // button's state. With a group DV of "B", the widget whose AS is "B" takes its
                    // caption, and one whose AS is "Off" does not.
                    const std::string dv = GetAcroFieldTagNameCosObj("DV", true);
                    use = !dv.empty() && dv == NameString(Own(widget, "AS"));
                }
            } else {
                use = !ownDV.empty();
            }
            if (use)
                CollectAcroFieldTextProperty("defaulttext", caption);
        }
    HANDLER
        Service.ExceptionAlert("ObtainButtonDefaultTextProperties");
    END_HANDLER
}

void CAcroFormField::ObtainAcroFieldGeneralAppearance()
{
    CosObj ap = Own(PDAnnotGetCosObj(annot_), "AP");
    CosObj n = Own(ap, "N");
    if (!IsDict(n))
        return;
    DURING
        CosObjEnum(
            n,
            [](CosObj key, CosObj, void* data) -> ASBool {
                // The callback is a plain function pointer and so cannot capture; normalState_
                // reaches it through the data argument.
                auto* state = static_cast<std::string*>(data);
                DURING
                    if (CosObjGetType(key) == CosName) {
                        const char* name = ASAtomGetString(CosNameValue(key));
                        // The first state other than "Off" is the button's on value: keys "Off"
                        // and "Yes" give "Yes". Returning false ends the enumeration there.
                        if (name != nullptr && std::strcmp(name, "Off") != 0) {
                            *state = name;
                            // Leaving a DURING block early needs E_RETURN, which takes down the
                            // exception frame. A plain return would leave the host with a frame of
                            // a function that has already ended.
                            E_RETURN(false);
                        }
                    }
                HANDLER
                    Service.ExceptionAlert("AcroFormFieldAppearanceCosObjEnum");
                    return false;
                END_HANDLER
                return true;
            },
            &normalState_);
    HANDLER
        Service.ExceptionAlert("AcroFormFieldAppearanceCosObjEnum");
    END_HANDLER
    if (!normalState_.empty())
        CollectAcroFieldTextProperty("Kestro:field:value", normalState_);
}

void CAcroFormField::SetOriginalNameAndPage(int pageNumber)
{
    // The name is read from the field again, so these entries do not depend on an earlier
    // ObtainAcroFieldName.
    CollectAcroFieldTextProperty("Kestro:field:name", AcroFieldValid() ? FieldName(field_) : std::string());
    CollectAcroFieldIntProperty("Kestro:field:pagenumber", pageNumber);
    CollectAcroFieldTextProperty("Kestro:field:type", TypeName());
}

CAcroFieldProperty* CAcroFormField::GetNthProperty(int index) const
{
    if (index < 0 || index >= GetNumOfProperties())
        return nullptr;
    // The order is that of the map, by property name and not by time of collection. Collecting
    // another property can shift the indexes, so finish collecting before walking them.
    auto it = properties_.begin();
    std::advance(it, index);
    return it->second;
}

void CAcroFormField::CollectAcroFieldTextProperty(const char* name, const std::string& value)
{
    // The size is passed along so that zero bytes in UTF-16 values survive.
    auto* property = new CAcroFieldProperty(name, value.data(), value.size());
    auto [it, inserted] = properties_.emplace(name, property);
    // emplace leaves an existing entry alone, so the old property is deleted and the new one put
    // in its place. The last value collected wins, and pointers to the old property become
    // invalid.
    if (!inserted) {
        delete it->second;
        it->second = property;
    }
}

void CAcroFormField::CollectAcroFieldColorProperty(const char* name, const PDColorValueRec& color)
{
    auto* property = new CAcroFieldProperty(name, color);
    auto [it, inserted] = properties_.emplace(name, property);
    if (!inserted) {
        delete it->second;
        it->second = property;
    }
}

void CAcroFormField::CollectAcroFieldNumProperty(const char* name, double value)
{
    char text[64];
    // Values below 1 get three decimals so that small spacings are not lost: 0.04 is written as
    // 0.040, where one decimal would give 0.0. Zero becomes 0.0 and 12 becomes 12.0.
    std::snprintf(text, sizeof text, value == 0 || std::fabs(value) >= 1 ? "%.1f" : "%.3f", value);
    CollectAcroFieldTextProperty(name, Service.GetFloatAsLocal(text));
}

void CAcroFormField::CollectAcroFieldIntProperty(const char* name, int value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%i", value);
    CollectAcroFieldTextProperty(name, Service.GetFloatAsLocal(text));
}

// ---- Removal ---------------------------------------------------------------------

namespace {
int DestroyChain(CosObj action, std::vector<CosObj>& seen)
{
    if (CosObjGetType(action) != CosDict || Seen(seen, action) || static_cast<int>(seen.size()) >= kMaxChain)
        return -1;
    // Recorded before the recursion, so a chain A, B, A stops at its third step and each of the
    // two actions is destroyed once.
    seen.push_back(action);
    int result = 0;
    // Next has to be followed while this action still exists, so the chain is destroyed from its
    // far end back to the start.
    if (CosDictKnownKeyString(action, "Next"))
        result = DestroyChain(CosDictGetKeyString(action, "Next"), seen);
    CosObjDestroy(action);
    return result;
}
}  // namespace

int DestroyActionChain(CosObj action)
{
    std::vector<CosObj> seen;
    return DestroyChain(action, seen);
}

int CAcroFormField::RemoveAcroField(PDPage page)
{
    // A negative index means that the widget is not on this page; nothing is then taken off it,
    // but the actions are still handled.
    const ASTCount index = PDPageGetAnnotIndex(page, annot_);
    if (index >= 0)
        PDPageRemoveAnnot(page, index);
    CosObj widget = PDAnnotGetCosObj(annot_);
    const int result = DestroyActionChain(Own(widget, "A"));
    if (result == 0) {
        CosObj aa = Own(widget, "AA");
        if (IsDict(aa)) {
            DURING
                CosObjEnum(
                    aa,
                    [](CosObj, CosObj value, void*) -> ASBool {
                        DURING
                            DestroyActionChain(value);
                        HANDLER
                            Service.ExceptionAlert("AcroFormFieldAdditionActionCosObjEnum");
                            return false;
                        END_HANDLER
                        return true;
                    },
                    nullptr);
            HANDLER
                Service.ExceptionAlert("AcroFormFieldAdditionActionCosObjEnum");
            END_HANDLER
        }
    }
    return result;
}
