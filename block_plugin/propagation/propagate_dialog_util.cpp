// Page fields, open-file test and alerts shared by the propagation dialogs.
#include "propagation/propagate_dialog_util.h"

#include <wx/textctrl.h>

#include "propagation/CActiveDocumentsDlg.h"
#include "propagation/CBlocksPropagateData.h"
#include "service/CService.h"

std::string Utf8(const wxString& text)
{
    return text.utf8_string();
}

bool ReadWholeNumber(const wxString& text, long& value)
{
    return !text.empty() && text.ToLong(&value, 10);
}

void FilterPageText(bool& inPageText, wxTextCtrl* field, wxString& stored, const wxString& text)
{
    if (inPageText)
        return;
    inPageText = true;
    long value = 0;
    // An emptied field leaves stored alone, so a wrong character typed next brings back the last
    // number: with "12" stored, clearing the field and typing "x" shows "12" again.
    if (!text.empty()) {
        // Only the form of the number counts here and value is dropped, so "0" is stored too;
        // ReadPageRange tests the limits.
        if (ReadWholeNumber(text, value))
            stored = text;
        else if (field != nullptr)
            field->SetValue(stored);
    }
    inPageText = false;
}

bool ReadPageRange(const wxString& first, const wxString& last, int pageCount, long& from, long& to)
{
    if (!ReadWholeNumber(first, from) || !ReadWholeNumber(last, to))
        return false;
    // With 10 pages, 3 to 10 passes, while 0 to 4, 5 to 11 and 7 to 3 fail; from needs no upper
    // test of its own, as it may not exceed to.
    return from > 0 && to <= pageCount && from <= to;
}

bool IsPathOfOpenDocument(const std::string& path, const std::vector<ActiveDocument>& documents)
{
    if (path.empty())
        return false;
    const std::string wanted = CanonicalPath(Service.GetPOSIXPath(path));
    auto same = [&wanted](AVDoc doc) {
        if (doc == nullptr)
            return false;
        const std::string open = Service.GetDocumentPath(AVDocGetPDDoc(doc));
        // A document whose path text is empty never matches; the others are compared in the same
        // canonical form as wanted.
        return !open.empty() && CanonicalPath(open) == wanted;
    };
    if (same(AVAppGetActiveDoc()))
        return true;
    for (const ActiveDocument& d : documents)
        if (same(d.avDoc))
            return true;
    return false;
}

void AlertString(int id)
{
    Service.AlertNoteASText(Service.GetStringByID(id));
}

void AlertString(int id, const std::string& text)
{
    Service.AlertNoteASText(Service.WideFormat_s(Service.GetwxStringByID(id), text));
}
