// Property values as PDF objects of a Block dictionary, and back.
#include <cmath>
#include <cstring>

#include "model/CColorSpaceProperty.h"
#include "model/CMarkupProperties.h"
#include "service/CService.h"
#include "service/PropertyService.h"

namespace {

// Converts one property between its text value and the PDF object kept under its key in a Block
// dictionary. SavePropertyInBlockDict prepares the text, finds the target dictionary and key, and
// has CreateSimpleCosObj build each simple value or sequence element. In the other direction
// ReadPropertyObjectFromBlockDict gathers text through ReadSimplePropertyObjectFromBlockDict and
// sets it as the new value. Both directions branch on the type from GetPDFType with the sequence
// bit taken off. The static counter nRefusedReads links the two readers, and "position" passes
// through the number text kAutoNumber both ways.
const char kAutoNumber[] = "-1000";

bool IsNumberObj(CosObj obj)
{
    const CosType t = CosObjGetType(obj);
    return t == CosInteger || t == CosFixed;
}

// Reals within the fixed-point range are written as fixed-point numbers,
// larger ones as floats, so that no value wraps around.
CosObj NewReal(CosDoc doc, float v)
{
    // ASFixed is a signed 16.16 number and ends just below 32768. So 100.5 becomes fixed-point,
    // while 32767 itself and 40000 go on to the float.
    if (std::fabs(v) < 32767.0f)
        return CosNewFixed(doc, false, ASFloatToFixed(v));
    return CosNewFloat(doc, false, v);
}

// Integers pass without a look at their value. Anything else is read as a float, so callers first
// make sure that the object is a number.
bool FiniteNumberObj(CosObj obj)
{
    return CosObjGetType(obj) == CosInteger || std::isfinite(CosFloatValue(obj));
}

// The UTF-16BE bytes of a text, code unit by code unit, up to the first zero
// unit.
std::string UTF16BEBytes(ASText text)
{
    std::string out;
    ASUTF16Val* units = ASTextGetUnicodeCopy(text, kUTF16BigEndian);
    for (const ASUTF16Val* u = units; *u != 0; ++u) {
        // The units already lie in memory in big-endian order. Copying their bytes by address puts
        // the high byte first whatever the byte order of the machine.
        const unsigned char* b = reinterpret_cast<const unsigned char*>(u);
        out += static_cast<char>(b[0]);
        out += static_cast<char>(b[1]);
    }
    ASfree(units);
    return out;
}

bool StartsWithBOM(const std::string& s)
{
    // Plain char may be signed, and 0xFE would then compare as -2; the casts keep the test right.
    return s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0xFE && static_cast<unsigned char>(s[1]) == 0xFF;
}

}  // namespace

// Shared by all properties and not reset by the readers, so its total says nothing about a single
// read. Only the difference before and after a read counts.
int CMarkupProperties::nRefusedReads = 0;

// ---- Writing ------------------------------------------------------------------------------

CosObj CMarkupProperties::CreateSimpleCosObj(CosDoc doc, const std::string& element, PropertyPDFType type)
{
    // The type arrives without TAG_SEQUENCE and with a name-or-number choice already made. A null
    // object as result means that there is nothing to store, and the caller must not put it into
    // the dictionary.
    if (type == TAG_NAME) {
        // Names, and the strings further down, come from the property's current value and not from
        // element. A caller that writes a sequence has to make each element the current value
        // first.
        const std::string name = ASTextPDFStorageUTF8Value();
        return CosNewName(doc, false, ASAtomFromString(name.c_str()));
    }
    if (type == TAG_NUMBER) {
        const size_t percent = element.find('%');
        // "12.5%" becomes an array of the number 12.5 and the string "%", which the reader joins
        // again. Without TAG_PERCENT the text is parsed as a plain number.
        if (TagHasMode(TAG_PERCENT) && percent != std::string::npos) {
            const float n = Service.GetFloatFromLocal(element.substr(0, percent), false);
            CosObj array = CosNewArray(doc, false, 2);
            CosArrayPut(array, 0, NewReal(doc, n));
            CosArrayPut(array, 1, CosNewString(doc, false, "%", 1));
            return array;
        }
        const float n = Service.GetFloatFromLocal(element, false);
        // The reader refuses what is no finite float: it is not written.
        if (!std::isfinite(n))
            return CosNewNull();
        // The range is tested before the cast because converting a float outside the range of the
        // integer type is undefined. The upper bound is exclusive: 2147483648 is a float but no
        // ASInt32.
        if (n >= -2147483648.0f && n < 2147483648.0f) {
            const ASInt32 whole = static_cast<ASInt32>(n);
            // 12.0 survives the round trip and is stored as the integer 12; 12.5 is cut to 12,
            // differs, and is stored as a real.
            if (static_cast<float>(whole) == n)
                return CosNewInteger(doc, false, whole);
        }
        return NewReal(doc, n);
    }
    // Type 0 covers both booleans and strings, so the mode decides. Only the exact text of string
    // 2 gives true, any other text false.
    if (type == 0 && TagHasMode(TAG_BOOLEAN))
        return CosNewBoolean(doc, false, element == Service.GetStringByID(2) ? 1 : 0);
    // This text is stored as UTF-16BE with a byte-order mark even where a shorter encoding would
    // do; other strings take the PDText form below.
    if (type == 0 && strName == "defaulttext") {
        const std::string units = UTF16BEBytes(ASTextValue());
        std::string bytes;
        if (StartsWithBOM(units)) {
            bytes = units;
        } else {
            // A byte-order mark inside the text would start a new one in
            // readers: code units U+FEFF are left out (whole units only, so
            // neighbouring characters keep their bytes).
            bytes = "\xFE\xFF";
            // The bytes 00 41 FE FF 00 42 give 00 41 00 42 after the leading mark. In 41 FE FF 42
            // the pair FE FF straddles two units, so stepping by two leaves both characters whole.
            for (size_t i = 0; i + 1 < units.size(); i += 2) {
                if (static_cast<unsigned char>(units[i]) == 0xFE &&
                    static_cast<unsigned char>(units[i + 1]) == 0xFF)
                    continue;
                bytes += units[i];
                bytes += units[i + 1];
            }
        }
        // The size is passed along because UTF-16 text contains zero bytes, which would end a C
        // string early.
        return CosNewString(doc, false, bytes.data(), static_cast<ASTArraySize>(bytes.size()));
    }
    if (type == 0) {
        ASTArraySize length = 0;
        char* bytes = ASTextGetPDTextCopy(ASTextValue(), &length);
        CosObj s = CosNewString(doc, false, bytes, length);
        ASfree(bytes);
        return s;
    }
    // A type that none of the branches handles yields the null object, which callers skip.
    return CosNewNull();
}

// Returns 0 for a stored property and also for one left out on purpose; -1 stands for a null
// target dictionary or an exception. The property's own value changes during the work, so every
// way out after that has to pass the steps that put it back.
int CMarkupProperties::SavePropertyInBlockDict(CosDoc doc, CosObj blockDict, const CMarkupProperties* master)
{
    const PropertyService::CNumericLocaleScope cNumbers;
    const std::string remembered = strValue;
    // With a master given, a property whose dependency does not apply is left out unless it is
    // required. Without a master or a dependency this test lets it through.
    if (master != nullptr && pDependency != nullptr && !DependencyApplies(master) && !TagHasMode(TAG_REQUIRED))
        return 0;
    // These three are left out even when TAG_REQUIRED is set.
    if (strName == "shrinklimit_tl" || strName == "shrinklimit_tf" || strName == "encoding")
        return 0;

    int result = 0;
    bool sequenceValueSet = false;
    DURING
        if (strName == "Subtype") {
            if (strValue == Service.GetStringByID(86) || strValue == Service.GetStringByID(87))
                TagValue(std::string(Service.GetStringByID(85)));
        } else if (strName == "defaulttext") {
            std::string v = strValue;
            PropertyService::ConvertTextFromLF(v);
            TagValue(v);
        } else if (strName == "position") {
            std::string v = strValue;
            Service.Convert_auto2int(v, kAutoNumber);
            TagValue(v);
        }

        // A default or empty value puts nothing, and an entry already under the key stays as it
        // is. A required property goes on regardless. The test sees the value as prepared above.
        if ((!IsDefault() && !strValue.empty()) || TagHasMode(TAG_REQUIRED)) {
            CosObj target = blockDict;
            // Custom properties live in a dictionary of their own under "Custom", and an entry
            // there of any other type is replaced. A null block dictionary skips this step and is
            // reported as -1 below.
            if ((propClass & PROPCLASS_CUSTOM) != 0 && !Service.IsNullCosObj(blockDict)) {
                target = CosDictGetKeyString(blockDict, "Custom");
                if (CosObjGetType(target) != CosDict) {
                    target = CosNewDict(doc, false, 5);
                    CosDictPutKeyString(blockDict, "Custom", target);
                    // The put stores a copy; work on the stored dictionary.
                    target = CosDictGetKeyString(blockDict, "Custom");
                }
            }
            if (Service.IsNullCosObj(target)) {
                result = -1;
            } else {
                const std::string keyName =
                    (propClass & PROPCLASS_CUSTOM) != 0 ? Service.UTF8FromASText(TagASTextName()) : strName;
                const ASAtom key = ASAtomFromString(keyName.c_str());
                PropertyPDFType type = GetPDFType();
                const bool sequence = (type & TAG_SEQUENCE) != 0;
                type &= ~static_cast<PropertyPDFType>(TAG_SEQUENCE);
                std::vector<std::string> elements;
                if (sequence)
                    Service.ParseStringSequence(strValue, elements);
                // The choice is made once from the whole value, so all elements of a sequence are
                // written as the same type.
                if (type == (TAG_NAME | TAG_NUMBER))
                    type = IsListValue(strValue) ? TAG_NAME : TAG_NUMBER;

                if (type == TAG_COLOR) {
                    // A temporary colour property built on this one does the conversion, so a
                    // property of colour type need not be a CColorSpaceProperty itself.
                    CColorSpaceProperty temp(this);
                    CosObj array = CosNewArray(doc, false, 2);
                    if (CColorSpaceSpec* spec = temp.GetColorSpec(std::string()))
                        spec->SaveColorSpaceInBlockDict(doc, array);
                    CosDictPut(target, key, array);
                } else if (type == TAG_COSOBJ) {
                    if (!Service.IsNullCosObj(linkedObj))
                        CosDictPut(target, key, linkedObj);
                } else if (!sequence) {
                    CosObj obj = CreateSimpleCosObj(doc, strValue, type);
                    if (!Service.IsNullCosObj(obj))
                        CosDictPut(target, key, obj);
                } else if (!elements.empty()) {
                    CosObj array = CosNewArray(doc, false, static_cast<ASTCount>(elements.size()));
                    // Repeats are dropped only next to each other: "10 10 20 10" is stored as 10
                    // 20 10. The two named properties keep theirs.
                    const bool dropRepeats = type == TAG_NUMBER && TagHasMode(TAG_VARIABLE_COUNT) &&
                                             strName != "ruler" && strName != "features";
                    float last = 0;
                    // From here until the value is put back, the property holds a single element;
                    // the flag tells the handler so.
                    sequenceValueSet = true;
                    bool whole = true;
                    for (size_t i = 0; i < elements.size(); ++i) {
                        TagValue(elements[i]);
                        CosObj obj = CreateSimpleCosObj(doc, elements[i], type);
                        if (type == TAG_NUMBER && Service.IsNullCosObj(obj))
                            whole = false;
                        if (dropRepeats) {
                            const float n = Service.GetFloatFromLocal(elements[i], TagHasMode(TAG_PERCENT));
                            // last starts at 0, so without the test on i a leading 0 would be
                            // taken for a repeat and lost.
                            if (i > 0 && n == last)
                                continue;
                            last = n;
                        }
                        // After a dropped repeat i lies beyond the end of the array, where
                        // CosArrayInsert appends, so no gap arises.
                        if (!Service.IsNullCosObj(obj))
                            CosArrayInsert(array, static_cast<ASTCount>(i), obj);
                    }
                    // A sequence missing an element would be read back as
                    // another value: it is left out whole.
                    if (whole)
                        CosDictPut(target, key, array);
                    TagValue(remembered);
                    sequenceValueSet = false;
                }
            }
        }
    HANDLER
        Service.ExceptionAlert("SavePropertyInBlockDict");
        // If "10 20 30" fails at its second element, the property would otherwise be left with the
        // value "20".
        if (sequenceValueSet)
            TagValue(remembered);
        result = -1;
    END_HANDLER

    if (strName == "defaulttext") {
        // This runs after an exception too, so the line ends changed for writing are turned back
        // in either case.
        std::string v = strValue;
        PropertyService::ConvertTextToLF(v);
        TagValue(v);
    } else if (strName == "position" && strValue != remembered) {
        // "auto" is written as a number but stays "auto" in memory.
        TagValue(remembered);
    }
    return result;
}

// ---- Reading ------------------------------------------------------------------------------

std::string CMarkupProperties::ReadSimplePropertyObjectFromBlockDict(CosObj obj, PropertyPDFType type)
{
    const PropertyService::CNumericLocaleScope cNumbers;
    // The text stays empty for a null object, an unfit type or a refused number. Only the refused
    // number is also counted, which lets the caller tell it from an entry without text.
    std::string text;
    DURING
        const CosType t = CosObjGetType(obj);
        if (t == CosNull) {
        } else if (type == TAG_NAME) {
            if (t == CosName)
                text = Service.GetValueOfSimpleCosObj(obj);
        } else if (type == TAG_NUMBER) {
            if ((t == CosInteger || t == CosFixed) && !FiniteNumberObj(obj)) {
                ++nRefusedReads;
            } else if (t == CosInteger || t == CosFixed) {
                text = Service.GetValueOfSimpleCosObj(obj);
            } else if (t == CosArray && TagHasMode(TAG_PERCENT)) {
                const CosObj number = CosArrayGet(obj, 0);
                if (IsNumberObj(number) && !FiniteNumberObj(number)) {
                    ++nRefusedReads;
                } else if (IsNumberObj(number)) {
                    // An array of 50 and "%" reads as "50%"; if the second element is no string,
                    // the number stands alone.
                    text = Service.GetValueOfSimpleCosObj(number);
                    const CosObj mark = CosArrayGet(obj, 1);
                    if (CosObjGetType(mark) == CosString)
                        text += Service.GetValueOfSimpleCosObj(mark);
                }
            }
        } else if (t == CosString || t == CosBoolean) {
            text = Service.GetValueOfSimpleCosObj(obj);
        }
    HANDLER
        Service.ExceptionAlert("ReadSimplePropertyObjectFromBlockDict");
    END_HANDLER
    return text;
}

// Returns -1 for a null object, a sequence that is no array, a refused number, a colour array of
// the wrong length or an exception.
int CMarkupProperties::ReadPropertyObjectFromBlockDict(CosObj obj)
{
    if (Service.IsNullCosObj(obj))
        return -1;
    const PropertyService::CNumericLocaleScope cNumbers;
    int result = 0;
    DURING
        PropertyPDFType type = GetPDFType();
        const CosType objType = CosObjGetType(obj);
        const bool sequence = (type & TAG_SEQUENCE) != 0;
        // E_RETURN takes down the exception frame of the DURING block, which a plain return would
        // leave in place. The return inside the lambda below leaves only the lambda.
        if (sequence && objType != CosArray)
            E_RETURN(-1);
        type &= ~static_cast<PropertyPDFType>(TAG_SEQUENCE);
        // The object found decides between name and number. An array counts as a number because a
        // percentage is stored as one.
        if (type == (TAG_NAME | TAG_NUMBER)) {
            if (objType == CosArray || objType == CosInteger || objType == CosFixed)
                type = TAG_NUMBER;
            else if (objType == CosName)
                type = TAG_NAME;
        }

        std::string collected;
        const int refusedBefore = nRefusedReads;
        auto readOne = [&](CosObj one) {
            if (type == TAG_COLOR) {
                const ASTCount n = CosObjGetType(one) == CosArray ? CosArrayLength(one) : 0;
                if (n < 1 || n > 3) {
                    result = -1;
                    return;
                }
                // A colour property reads into itself. For any other, a temporary one reads the
                // array and builds the value text, which is then copied over.
                if (auto* colour = dynamic_cast<CColorSpaceProperty*>(this)) {
                    if (CColorSpaceSpec* none = colour->GetColorSpec("None"))
                        result = none->ReadColorSpaceObjectFromBlockDict(one);
                    colour->ConstructPropertyValue();
                } else {
                    CColorSpaceProperty temp(this);
                    if (CColorSpaceSpec* none = temp.GetColorSpec("None"))
                        result = none->ReadColorSpaceObjectFromBlockDict(one);
                    temp.ConstructPropertyValue();
                    TagValue(temp.TagValue());
                }
            } else if (type == TAG_COSOBJ) {
                TagCosObj(one);
            } else {
                collected += ReadSimplePropertyObjectFromBlockDict(one, type);
            }
        };

        if (sequence) {
            // Each element is followed by a blank: texts 1, 2 and 3 collect as "1 2 3 ", while two
            // null elements leave just two blanks, which are cleared below.
            const ASTCount n = CosArrayLength(obj);
            for (ASTCount i = 0; i < n; ++i) {
                readOne(CosArrayGet(obj, i));
                collected += ' ';
            }
            // A sequence of elements that gave no text leaves the value.
            if (collected.find_first_not_of(' ') == std::string::npos)
                collected.clear();
        } else {
            readOne(obj);
        }

        // One refused element refuses the whole value: the property keeps
        // what it had.
        if (nRefusedReads != refusedBefore)
            E_RETURN(-1);
        // Colours and linked objects were already stored by readOne and end here with its result.
        // An entry without text ends here too and leaves the value alone.
        if (collected.empty())
            E_RETURN(result);
        if (type == TAG_NAME) {
            ASText t = PropertyService::ASTextFromUTF8(collected);
            ASTextValue(t);
            ASTextDestroy(t);
        } else {
            ASText t = nullptr;
            // Bytes FE FF 00 41 are read as text from 00 41 on. A mark with nothing behind it is
            // too short for this branch.
            if (strName == "defaulttext" && collected.size() >= 3 && StartsWithBOM(collected))
                t = ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(collected.data() + 2),
                                           kUTF16BigEndian, static_cast<ASTArraySize>(collected.size() - 2));
            else
                t = ASTextFromSizedPDText(collected.data(), static_cast<ASTArraySize>(collected.size()));
            std::string v = Service.UTF8FromASText(t);
            ASTextDestroy(t);
            // Undoes what saving did to the text: the number becomes "auto" again, and line ends
            // take their form in memory.
            if (strName == "position")
                Service.Convert_int2auto(v, kAutoNumber);
            else if (strName == "defaulttext")
                PropertyService::ConvertTextToLF(v);
            TagValue(v);
        }
        result = 0;
    HANDLER
        Service.ExceptionAlert("ReadPropertyObjectFromBlockDict");
        result = -1;
    END_HANDLER
    return result;
}
