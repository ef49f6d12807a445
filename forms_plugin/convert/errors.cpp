// The error collector of a conversion and its three reports.
#include "convert/errors.h"

#include "kestro_host/Host.h"
#include "service/CAcroFormService.h"
#include "service/mirrowen_globals.h"

// Collects the problems of a conversion and presents them as a full text, a short text or a host
// alert. AddError takes ownership of each error and drops repeats; the reports then group the rest
// by code in a fixed order. Field names arrive as raw PDF string bytes and are decoded here before
// display. Initialize has to load the descriptions before a report is made, since a code without
// one gives an empty heading.
ASText NameAsText(const std::string& name)
{
    // The bytes FE FF mark big-endian UTF-16. They are skipped and an odd last byte is dropped: 9
    // bytes leave 7 after the mark, of which 6 are used. Other names are read in the session's
    // script.
    if (name.size() >= 2 && static_cast<unsigned char>(name[0]) == 0xFE &&
        static_cast<unsigned char>(name[1]) == 0xFF)
        return ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(name.data() + 2), kUTF16BigEndian,
                                      static_cast<ASTArraySize>((name.size() - 2) & ~size_t(1)));
    return ASTextFromSizedScriptText(name.data(), static_cast<ASTArraySize>(name.size()), asSessionScript);
}

std::string NameAsUTF8(const std::string& name)
{
    ASText text = NameAsText(name);
    const char* utf8 = ASTextGetUTF8(text);
    // The UTF-8 pointer belongs to the text object, so the string is copied before that object is
    // destroyed.
    std::string out = utf8 != nullptr ? utf8 : "";
    ASTextDestroy(text);
    return out;
}

void CErrorCollector::Initialize()
{
    descriptions_.clear();
    descriptions_[kErrorNone] = Service.GetStringByID(1035);
    descriptions_[kErrorLiveCycle] = Service.GetStringByID(1047);
    descriptions_[kErrorAttributeTooLong] = Service.GetStringByID(1037);
    descriptions_[kErrorSharedField] = Service.GetStringByID(1036);
    descriptions_[kErrorForbiddenCharacters] = Service.GetStringByID(1048);
}

std::string CErrorCollector::GetErrorDescription(ErrorCode code) const
{
    auto it = descriptions_.find(code);
    return it != descriptions_.end() ? it->second : std::string();
}

// The collector owns the error from here on and deletes a repeat at once, so the caller must not
// use the pointer afterwards.
void CErrorCollector::AddError(CError* error)
{
    if (error == nullptr)
        return;
    if (ErrorCollectedForPage(error) != nullptr) {
        delete error;
        return;
    }
    errors_.push_back(error);
    // codes_ holds each code once, in order of first appearance.
    for (ErrorCode c : codes_)
        if (c == error->GetErrorID())
            return;
    codes_.push_back(error->GetErrorID());
}

CError* CErrorCollector::ErrorCollected(ErrorCode code) const
{
    for (CError* e : errors_)
        if (e->GetErrorID() == code)
            return e;
    return nullptr;
}

// Errors match on code, page and field name. The attribute name is not compared, so a second
// attribute of one field with the same code adds no entry.
CError* CErrorCollector::ErrorCollectedForPage(const CError* error) const
{
    if (error == nullptr)
        return nullptr;
    for (CError* e : errors_)
        if (e->GetErrorID() == error->GetErrorID() && e->GetPage() == error->GetPage() &&
            e->GetFieldName() == error->GetFieldName())
            return e;
    return nullptr;
}

// Adds one general entry, without page or field, when the active document's catalog has an
// AcroForm with a Fields array or dictionary. Does nothing further once the entry was added, until
// ClearCollector resets the flag.
void CErrorCollector::CheckLiveCycle()
{
    if (liveCycleAdded_)
        return;
    AVDoc doc = GetActiveDoc();
    if (doc == nullptr)
        return;
    try {
        CosObj root = CosDocGetRoot(PDDocGetCosDoc(AVDocGetPDDoc(doc)));
        if (CosObjGetType(root) != CosDict)
            return;
        CosObj form = CosDictGetKeyString(root, "AcroForm");
        if (CosObjGetType(form) != CosDict)
            return;
        const CosType t = CosObjGetType(CosDictGetKeyString(form, "Fields"));
        if (t != CosArray && t != CosDict)
            return;
    } catch (...) {
        // A document whose objects cannot be read is treated as having no form; the flag stays
        // unset, so a later call tries again.
        return;
    }
    AddError(new CError(0, kErrorLiveCycle, ""));
    liveCycleAdded_ = true;
}

// Not a plain query: it may first add the form entry, so a document with form fields counts as
// having something to report.
bool CErrorCollector::HasErrors()
{
    if (!liveCycleAdded_)
        CheckLiveCycle();
    return !errors_.empty();
}

std::string CErrorCollector::FullErrorReport() const
{
    std::string text;
    for (ErrorCode code : {kErrorLiveCycle, kErrorSharedField, kErrorAttributeTooLong, kErrorForbiddenCharacters}) {
        if (ErrorCollected(code) == nullptr)
            continue;
        if (!text.empty())
            text += "\r\n";
        text += GetErrorDescription(code);
        for (const CError* e : errors_) {
            // An error with neither name is covered by its heading and gets no line of its own.
            if (e->GetErrorID() != code || (e->GetAttributeName().empty() && e->GetFieldName().empty()))
                continue;
            std::string line;
            // Without an attribute the line names field and page, otherwise attribute, field and
            // page. Stored pages count from 0, so page 0 is printed as 1.
            if (e->GetAttributeName().empty())
                line = FormatLocal(Service.GetStringByID(1038), NameAsUTF8(e->GetFieldName()).c_str(),
                                   e->GetPage() + 1);
            else
                line = FormatLocal(Service.GetStringByID(1039), NameAsUTF8(e->GetAttributeName()).c_str(),
                                   NameAsUTF8(e->GetFieldName()).c_str(), e->GetPage() + 1);
            text += "\r ";
            text += line;
        }
    }
    return text;
}

// Lists headings only and goes by codes_, not by the errors. ClearCollector leaves codes_ alone,
// so kinds met before it are still named here.
std::string CErrorCollector::ShortErrorReport() const
{
    std::string text;
    for (ErrorCode code : {kErrorLiveCycle, kErrorSharedField, kErrorAttributeTooLong, kErrorForbiddenCharacters}) {
        bool held = false;
        for (ErrorCode c : codes_)
            held = held || c == code;
        if (!held)
            continue;
        if (!text.empty())
            text += "\r\n";
        text += GetErrorDescription(code);
    }
    return text;
}

// Builds the full report as host text, so decoded names go into the alert without a detour through
// UTF-8.
void CErrorCollector::AlertFullErrorReport() const
{
    ASText report = ASTextNew();
    ASText lineBreak = ASTextFromScriptText("\r", asSessionScript);
    for (ErrorCode code : {kErrorLiveCycle, kErrorSharedField, kErrorAttributeTooLong, kErrorForbiddenCharacters}) {
        if (ErrorCollected(code) == nullptr)
            continue;
        if (!ASTextIsEmpty(report))
            ASTextCat(report, lineBreak);
        // Together with the break above this puts an empty line between two groups.
        ASTextCat(report, lineBreak);
        ASText description = TextFromUTF8(GetErrorDescription(code));
        ASTextCat(report, description);
        ASTextDestroy(description);
        ASTextCat(report, lineBreak);
        for (const CError* e : errors_) {
            if (e->GetErrorID() != code || (e->GetAttributeName().empty() && e->GetFieldName().empty()))
                continue;
            const bool attribute = !e->GetAttributeName().empty();
            std::string line = "\r ";
            // The formatter gets "%1" and "%2" as the names, so only the page number is filled in
            // now and the placeholders remain for the real names.
            line += attribute ? FormatLocal(Service.GetStringByID(1039), "%1", "%2", e->GetPage() + 1)
                              : FormatLocal(Service.GetStringByID(1038), "%1", e->GetPage() + 1);
            ASText lineText = TextFromUTF8(line);
            ASText first = NameAsText(attribute ? e->GetAttributeName() : e->GetFieldName());
            ASTextReplaceASCII(lineText, "%1", first);
            ASTextDestroy(first);
            if (attribute) {
                ASText second = NameAsText(e->GetFieldName());
                ASTextReplaceASCII(lineText, "%2", second);
                ASTextDestroy(second);
            }
            ASTextCat(report, lineText);
            ASTextDestroy(lineText);
        }
    }
    AVAlertParamsRec params{};
    params.size = sizeof(AVAlertParamsRec);
    params.iconType = ALERT_CAUTION;
    params.message = report;
    AVAlertWithParams(&params);
    // The alert's record refers to this text, so it is destroyed only after the alert has
    // returned.
    ASTextDestroy(report);
    ASTextDestroy(lineBreak);
}

// Deletes the owned errors and allows a new form check, as needed for the next document.
// Descriptions and codes_ stay.
void CErrorCollector::ClearCollector()
{
    for (CError* e : errors_)
        delete e;
    errors_.clear();
    liveCycleAdded_ = false;
}

// Also forgets the kinds met and the descriptions, so Initialize has to run again before the next
// report.
void CErrorCollector::ClearAll()
{
    ClearCollector();
    descriptions_.clear();
    codes_.clear();
}
