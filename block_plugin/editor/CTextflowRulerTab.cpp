/*
 * Holds and edits one tab of a ruler, whose value is a position and an alignment joined by a
 * space, as in "10% right". A CTextflowRulerTab takes the positions of the whole list when it is
 * constructed, and IsValueKnown compares against that snapshot, which later changes to the list do
 * not reach. RunDialog shows the dialog, whose constructor splits the property's value into the
 * controls. OnOk tests the position as a number, then as a duplicate, then as a percentage, and
 * writes the property only after all three. A failed test returns early and leaves the dialog
 * open.
 */
#include "editor/CTextflowRulerTab.h"

#include <locale.h>

#include <cstdlib>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "editor/CMainPropertyDlg.h"
#include "model/CMarkupBlockProperties.h"
#include "model/CMarkupProperties.h"
#include "service/CService.h"

namespace {
wxString Text(int id)
{
    return Service.GetwxStringByID(id);
}

// A position's percent mark and number, as the duplicate test compares them.
void SplitPosition(const std::string& position, bool& percent, float& number)
{
    // "12.5%" gives true and 12.5. Without a mark, find returns npos and substr takes the whole
    // text, so "10" gives false and 10. Text that starts with no number counts as 0.
    const size_t mark = position.find('%');
    percent = mark != std::string::npos;
    number = static_cast<float>(std::atof(position.substr(0, mark).c_str()));
}

// The text's leading number read as a decimal number, in the user's locale
// and, when that reads nothing, in the C locale; false when neither reads.
bool LeadingDouble(const char* text, double& value)
{
    // strtod leaves end at the start when it converts nothing, which is the only case that counts
    // as failure. Text after the number is ignored, so "10%" reads as 10.
    char* end = nullptr;
    value = std::strtod(text, &end);
    if (end != text)
        return true;
    // Created at the first use and kept for the life of the process, so repeated calls do not
    // allocate further locales.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    value = strtod_l(text, &end, cLocale);
    return end != text;
}
}  // namespace

CTextflowRulerTab::CTextflowRulerTab(CMarkupProperties* tab, CMarkupBlockProperties* list) : pTab(tab)
{
    CollectPropertyListData(list);
}

void CTextflowRulerTab::CollectPropertyListData(CMarkupBlockProperties* list)
{
    // Emptied first, so the method can be called again to renew the snapshot. A null list leaves
    // it empty, and then no position is known and there is no alignment character.
    positions.clear();
    tabAlignChar.clear();
    if (list == nullptr)
        return;
    for (int i = 0; i < list->GetNumOfNames(); ++i) {
        const CMarkupProperties* p = list->GetProperty(list->GetNthName(i));
        // Only properties whose class has bit 0x8000 contribute a position; the others in the list
        // are skipped.
        if (p == nullptr || (p->GetClass() & 0x8000) == 0)
            continue;
        const std::string value = p->TagValue();
        // "10% right" gives "10%", and a value without a space is taken whole. A value that begins
        // with a space gives an empty position, which is dropped.
        const std::string position = value.substr(0, value.find(' '));
        if (!position.empty())
            positions.push_back(position);
    }
    if (const CMarkupProperties* c = list->GetProperty("tabalignchar"))
        tabAlignChar = c->wxTagValue();
}

// Two positions match when both or neither have a percent mark and their numbers are equal. The
// tab being edited is normally in the snapshot as well, which is why OnOk makes an exception for
// the position it started with.
bool CTextflowRulerTab::IsValueKnown(const std::string& position) const
{
    bool percent = false;
    float number = 0;
    SplitPosition(position, percent, number);
    for (const std::string& known : positions) {
        bool knownPercent = false;
        float knownNumber = 0;
        SplitPosition(known, knownPercent, knownNumber);
        if (knownPercent == percent && knownNumber == number)
            return true;
    }
    return false;
}

wxString CTextflowRulerTab::TabAlignChar() const
{
    // A code of several digits stands for the character of that code.
    const std::string v = tabAlignChar.ToStdString(wxConvUTF8);
    char* end = nullptr;
    const long code = std::strtol(v.c_str(), &end, 10);
    // The whole text must be digits and longer than one character: "46" becomes a full stop, while
    // "5" stays the digit 5 and "4a" stays as written. The mask keeps the low 16 bits of the code.
    if (v.size() > 1 && end != nullptr && *end == '\0')
        return wxString(static_cast<wchar_t>(code & 0xFFFF));
    return tabAlignChar;
}

int CTextflowRulerTab::RunDialog(CMainPropertyDlg* owner, CTextflowRulerTab* tab, bool bEdit)
{
    CTextflowRulerPropertyDlg dialog(owner, tab, bEdit);
    return RunValueDialog(&dialog);
}

// ---- The dialog -----------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(CTextflowRulerPropertyDlg, wxDialog)
    EVT_BUTTON(5100, CTextflowRulerPropertyDlg::OnOk)
    EVT_CHOICE(1033, CTextflowRulerPropertyDlg::OnUpdateAlignment)
wxEND_EVENT_TABLE()

CTextflowRulerPropertyDlg::CTextflowRulerPropertyDlg(CMainPropertyDlg* parent, CTextflowRulerTab* tab, bool bEdit)
    : CValueDialog(parent, Text(1355), wxDEFAULT_DIALOG_STYLE, "CTextflowRulerPropertyDlg"), bEditing(bEdit),
      pParent(parent), pProperty(tab->Property()), pRulerTab(tab)
{
    std::vector<std::string> elements;
    pProperty->ParseStringSequence(elements);
    const std::string position = !elements.empty() ? elements[0] : std::string();
    const wxString alignment = elements.size() > 1 ? wxString::FromUTF8(elements[1].c_str()) : wxString();
    // Kept only when an existing tab is edited; for a new one there is no position of its own that
    // the duplicate test should let through.
    if (bEditing)
        initialPosition = position;

    auto* positionLabel = new wxStaticText(this, 1029, Text(1356));
    pPosition = new wxTextCtrl(this, 1029, wxString::FromUTF8(position.c_str()), wxDefaultPosition, wxSize(50, 24),
                               0, wxDefaultValidator, "position");
    auto* alignmentLabel = new wxStaticText(this, 1032, Text(1357));
    pAlignment = new wxChoice(this, 1033, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
                              "alignment");
    // The match ignores case, and the entry just appended is the last one: a match on the second
    // id selects index 2 - 1 = 1. If no entry matches, nothing is selected, and OnOk falls back to
    // string 4.
    for (int id : {4, 5, 6, 44}) {
        pAlignment->Append(Text(id));
        if (!alignment.empty() && Text(id).IsSameAs(alignment, false))
            pAlignment->SetSelection(static_cast<int>(pAlignment->GetCount()) - 1);
    }
    auto* main = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(positionLabel, 0, wxALL, 5);
    row->AddStretchSpacer();
    row->Add(pPosition, 0, wxALL, 5);
    main->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(alignmentLabel, 0, wxEXPAND | wxALL, 10);
    column->Add(pAlignment, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
    main->Add(column, 1, wxEXPAND | wxBOTTOM, 20);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, 5100, Text(1349), wxDefaultPosition, wxSize(100, 24)), 0, wxALIGN_CENTER_VERTICAL);
    buttons->AddSpacer(5);
    buttons->Add(new wxButton(this, 5101, Text(1348), wxDefaultPosition, wxSize(100, 24)), 0, wxALIGN_CENTER_VERTICAL);
    main->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
    main->AddSpacer(10);
    SetSizerAndFit(main);
    SetEscapeId(5101);
}

void CTextflowRulerPropertyDlg::OnUpdateAlignment(wxCommandEvent&) {}

void CTextflowRulerPropertyDlg::OnOk(wxCommandEvent&)
{
    const std::string text = pPosition->GetValue().ToStdString(wxConvUTF8);
    std::vector<std::string> elements;
    Service.ParseStringSequence(text, elements);
    // The stored value separates position and alignment by a space, so the position must be a
    // single element, or the alignment would no longer be the second one.
    bool valid = elements.size() == 1;
    if (valid) {
        const char* s = text.c_str();
        char* end = nullptr;
        const long whole = std::strtol(s, &end, 10);
        double number = 0;
        // Only whole numbers pass: with a point as decimal sign, "10.5" reads as 10 and 10.5 and
        // is refused, while "10.0" and "10%" read as 10 both times.
        valid = end != s && LeadingDouble(s, number) && number == static_cast<double>(whole);
    }
    if (!valid) {
        pProperty->Alert(1051);
        return;
    }
    const std::string position = elements[0];
    // A tab may keep its own position, for instance when only its alignment changes.
    if (pRulerTab->IsValueKnown(position) && !(bEditing && initialPosition == position)) {
        Service.AlertNoteASText(Service.WideFormat_s(Service.GetwxStringByID(1181), position));
        pProperty->Alert(1051);
        return;
    }
    if (!Service.CheckPercentageValue(position, true)) {
        pProperty->Alert(1051);
        return;
    }
    const int chosen = pAlignment->GetSelection();
    const std::string alignment = chosen != wxNOT_FOUND ? pAlignment->GetString(chosen).ToStdString(wxConvUTF8)
                                                        : std::string(Service.GetStringByID(4));
    // Written last, just before the dialog ends, so a result of 5100 tells the caller that the
    // property already holds the new value.
    pProperty->TagValue(position + " " + alignment);
    EndModal(5100);
}
