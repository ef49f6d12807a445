// Checking a user-defined (custom) property before it joins a Block, and the
// alert for a refused property value.
#include <algorithm>

#include "model/CMarkupProperties.h"
#include "service/CService.h"
#include "service/PropertyService.h"

namespace {

// Decides whether a type, name and value entered for a custom property are acceptable, and fills
// the property with them if so. An empty name or a duplicate ends the check at once with an alert
// of its own; later failures are gathered into one message. The property's mode, class, name and
// value are set only after every check has passed. The overload without a name list passes an
// empty one, so it finds no duplicates. Alert is separate and reports a message for the property's
// own name.
const char kLineEnd[] = "\r\n";
constexpr size_t kMaxNameValueLength = 125;

enum class CustomType { Name, String, Number, NumberList };

CustomType RecognizeType(const wxString& type)
{
    if (type == Service.GetwxStringByID(1059))
        return CustomType::Name;
    if (type == Service.GetwxStringByID(1061))
        return CustomType::Number;
    if (type == Service.GetwxStringByID(1062))
        return CustomType::NumberList;
    // A type text that matches none of the three counts as a string.
    return CustomType::String;
}

void Trim(wxString& s)
{
    s.Trim(true);
    s.Trim(false);
}

}  // namespace

bool CMarkupProperties::ValidateNewCustomProperty(wxString type, wxString name, wxString value)
{
    return ValidateNewCustomProperty(type, name, value, std::vector<std::string>());
}

bool CMarkupProperties::ValidateNewCustomProperty(wxString type, wxString name, wxString value,
                                                  const std::vector<std::string>& existingNames)
{
    const CustomType kind = RecognizeType(type);
    Trim(name);
    Trim(value);
    if (name.empty()) {
        Service.AlertNoteASText(Service.GetStringByID(1151));
        return false;
    }
    // The duplicate test sees the name as it will be stored, so that a name
    // with blanks around it can never take over an existing property.
    const std::string utf8Name = WxToUTF8(name);
    if (std::find(existingNames.begin(), existingNames.end(), utf8Name) != existingNames.end()) {
        Service.AlertNoteASText(Service.GetStringByID(1108));
        return false;
    }

    std::string message;
    bool valid = true;
    // The check replaces the characters in the name, which the closing
    // message then shows.
    if (Service.wxCheckKeyName(name)) {
        message += std::string(Service.GetStringByID(1148)) + kLineEnd;
        valid = false;
    } else if (kind == CustomType::Name) {
        // The check alters the text it is given, so it works on a copy and the value is stored as
        // entered.
        wxString checkedValue = value;
        if (Service.wxCheckKeyName(checkedValue)) {
            message += std::string(Service.GetStringByID(1148)) + kLineEnd;
            valid = false;
        }
    }

    std::uint32_t mode = 0;
    // An empty value adds no reason of its own; the user sees only the closing message.
    if (value.empty()) {
        valid = false;
    } else {
        std::vector<float> numbers;
        switch (kind) {
        case CustomType::Name:
            // 125 characters still pass, 126 are refused.
            if (value.length() > kMaxNameValueLength) {
                message += std::string(Service.GetStringByID(1194)) + kLineEnd;
                valid = false;
            }
            mode = TAG_NAME;
            break;
        case CustomType::Number:
            // A number must parse to exactly one value, so "1 2" fails here but passes as a list.
            if (Service.wxParseFloatSequence(value, numbers, false) != 1)
                valid = false;
            mode = TAG_NUMBER;
            break;
        case CustomType::NumberList:
            if (Service.wxParseFloatSequence(value, numbers, false) < 1)
                valid = false;
            mode = TAG_FIXED_COUNT | TAG_SEQUENCE | TAG_NUMBER;
            break;
        case CustomType::String:
            mode = 0;
            break;
        }
    }

    if (valid) {
        TagMode(mode);
        SetClass(PROPCLASS_CUSTOM | PROPCLASS_KINDS);
        wxTagValue(value);
        wxTagName(name);
        TagDescription(Service.GetStringByID(1176));
        return true;
    }

    // The two calls form a pair around the formatting; keep both on every path.
    Service.LocaleRestore(1);
    const std::string closing = Service.WideFormat_s(Service.GetwxStringByID(1051), WxToUTF8(name));
    Service.LocaleRestore(0);
    message += closing + kLineEnd;
    Service.AlertNoteASText(message);
    return false;
}

void CMarkupProperties::Alert(int messageNumber)
{
    std::string name = strName;
    // Both internal names are shown to the user as one.
    if (name == "shrinklimit_tl" || name == "shrinklimit_tf")
        name = "shrinklimit";
    Service.AlertNoteASText(Service.WideFormat_s(Service.GetwxStringByID(messageNumber), name));
}
