/*
 * Edits a colour property on one page per colour space and writes the result back when OK passes
 * the checks. Initialize has to follow construction: it shows the page of the stored space and
 * fills it. The page captions double as colour space names, and the lookups of pages and fields
 * work from them. Spot names are checked through spotColorNames, which also decides whether an
 * alternate colour can be entered. The spot and alternate buttons run further dialogs on temporary
 * properties and take their text over when those end with 5100.
 */
#include "editor/CColorDlg.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <vector>

#include <wx/button.h>
#include <wx/choicebk.h>
#include <wx/colordlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "editor/CChooseDlg.h"
#include "editor/CChosenNodeList.h"
#include "editor/CMainPropertyDlg.h"
#include "model/CColorSpaceProperty.h"
#include "service/CService.h"

namespace {
// The four value fields and the spot name share ID_VALUES, so their text events reach one handler,
// which has to look at the page shown.
enum : int {
    ID_VALUES = 1363,
    ID_RGB_PICKER = 1364,
    ID_SPOT_CHOOSER = 1371,
    ID_TINT = 1373,
    ID_ALT_LABEL = 1374,
    ID_ALT_FIELD = 1375,
    ID_ALT_CHOOSER = 1376,
    ID_BOOK = 1377,
};

wxString Text(int id)
{
    return Service.GetwxStringByID(id);
}

std::string Utf8(const wxString& s)
{
    return s.ToStdString(wxConvUTF8);
}

// FromUTF8 gives an empty string for bytes that are not valid UTF-8, and c_str ends the text at an
// embedded null.
wxString Wx(const std::string& s)
{
    return wxString::FromUTF8(s.c_str());
}

// Blanks (spaces only) cut at both ends.
std::string TrimBlanks(const std::string& s)
{
    // A string of nothing but blanks gives an empty one. With two blanks, AB and one blank, a is 2
    // and the last character is at 3, so two characters are kept.
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return std::string();
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}
}  // namespace

// 5100 is both the id of the OK button and the modal result that means accepted. The tint and
// alternate fields have no entry because their text is read when a button needs it.
wxBEGIN_EVENT_TABLE(CColorSpecDlg, wxDialog)
    EVT_CHOICEBOOK_PAGE_CHANGED(ID_BOOK, CColorSpecDlg::OnPageChanged)
    EVT_TEXT(ID_VALUES, CColorSpecDlg::OnValueText)
    EVT_BUTTON(ID_RGB_PICKER, CColorSpecDlg::OnRGBButton)
    EVT_BUTTON(ID_SPOT_CHOOSER, CColorSpecDlg::OnSpotButton)
    EVT_BUTTON(ID_ALT_CHOOSER, CColorSpecDlg::OnAltButton)
    EVT_BUTTON(5100, CColorSpecDlg::OnOk)
wxEND_EVENT_TABLE()

CColorSpecDlg::CColorSpecDlg(CMainPropertyDlg* parent, CColorSpaceProperty* property, bool withSeparation)
    : CValueDialog(parent, Text(1375), wxDEFAULT_DIALOG_STYLE, "CColorSpecDlg"), pParent(parent),
      pProperty(property)
{
    // The controls made here belong to their wxWidgets parent windows, which delete them, so the
    // member pointers are not freed by this class.
    auto* main = new wxBoxSizer(wxVERTICAL);
    auto* label = new wxStaticText(this, 1360, Text(1376));
    pBook = new wxChoicebook(this, ID_BOOK, wxDefaultPosition, wxDefaultSize, wxCHB_TOP, "colorspace");

    // Builds a page and stores its text field in the member passed by reference. The caption must
    // stay the untranslated space name, because ShownSpace and ShowPage compare it. pBook has to
    // exist first, as the panels are its children.
    auto valuesPage = [this](const char* caption, wxTextCtrl*& field, const char* name, bool picker) {
        auto* page = new wxPanel(pBook);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        auto* values = new wxStaticText(page, 1362, Text(1137));
        field = new wxTextCtrl(page, ID_VALUES, wxEmptyString, wxDefaultPosition, wxSize(380, 24), 0,
                               wxDefaultValidator, name);
        if (picker) {
            sizer->AddSpacer(10);
            auto* row = new wxBoxSizer(wxHORIZONTAL);
            row->Add(values, 0, wxALL, 5);
            row->AddStretchSpacer();
            row->Add(new wxButton(page, ID_RGB_PICKER, Text(1379), wxDefaultPosition, wxSize(100, 24), 0,
                                  wxDefaultValidator, "picker"),
                     0, wxALL, 5);
            sizer->Add(row, 0, wxEXPAND);
            sizer->Add(field, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
        } else {
            sizer->Add(values, 0, wxALL, 5);
            sizer->Add(field, 0, wxEXPAND | wxALL, 5);
        }
        page->SetSizerAndFit(sizer);
        pBook->AddPage(page, caption);
    };
    pBook->AddPage(new wxPanel(pBook), "None");
    valuesPage("DeviceGray", pGray, "gray", false);
    valuesPage("DeviceRGB", pRGB, "rgb", true);
    valuesPage("DeviceCMYK", pCMYK, "cmyk", false);
    // Without this page the spot, tint and alternate members stay null, which is why handlers test
    // them. The nested dialog for an alternate colour is built that way.
    if (withSeparation) {
        auto* page = new wxPanel(pBook);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        auto* spotLabel = new wxStaticText(page, 1362, Text(1138));
        auto* chooser = new wxButton(page, ID_SPOT_CHOOSER, Text(1257), wxDefaultPosition, wxSize(100, 24), 0,
                                     wxDefaultValidator, "spotchooser");
        auto* tintLabel = new wxStaticText(page, 1372, Text(1378));
        pSpotName = new wxTextCtrl(page, ID_VALUES, wxEmptyString, wxDefaultPosition, wxSize(280, 24), 0,
                                   wxDefaultValidator, "spot");
        pTint = new wxTextCtrl(page, ID_TINT, wxEmptyString, wxDefaultPosition, wxSize(100, 24), 0,
                               wxDefaultValidator, "tint");
        pAltLabel = new wxStaticText(page, ID_ALT_LABEL, Text(1200));
        pAltButton = new wxButton(page, ID_ALT_CHOOSER, Text(1257), wxDefaultPosition, wxSize(100, 24), 0,
                                  wxDefaultValidator, "altchooser");
        pAltField = new wxTextCtrl(page, ID_ALT_FIELD, wxEmptyString, wxDefaultPosition, wxSize(380, 24), 0,
                                   wxDefaultValidator, "alternate");
        sizer->AddSpacer(10);
        auto* row1 = new wxBoxSizer(wxHORIZONTAL);
        row1->Add(spotLabel, 0, wxLEFT | wxBOTTOM, 5);
        row1->AddStretchSpacer();
        row1->Add(chooser, 0, wxALL, 5);
        // Gap and label together take 87 pixels while the label fits, which keeps the chooser
        // button in place: a label 60 wide leaves a gap of 27, one 100 wide leaves 0.
        row1->AddSpacer(std::max(0, 87 - tintLabel->GetBestSize().GetWidth()));
        row1->Add(tintLabel, 0, wxRIGHT | wxBOTTOM, 5);
        sizer->Add(row1, 0, wxEXPAND);
        auto* row2 = new wxBoxSizer(wxHORIZONTAL);
        row2->Add(pSpotName, 1, wxEXPAND | wxLEFT, 5);
        row2->AddSpacer(10);
        row2->Add(pTint, 0, wxRIGHT, 5);
        sizer->Add(row2, 0, wxEXPAND);
        sizer->AddSpacer(20);
        auto* row3 = new wxBoxSizer(wxHORIZONTAL);
        row3->Add(pAltLabel, 0, wxALL, 5);
        row3->AddStretchSpacer();
        row3->Add(pAltButton, 0, wxALL, 5);
        sizer->Add(row3, 0, wxEXPAND);
        sizer->Add(pAltField, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
        page->SetSizerAndFit(sizer);
        pBook->AddPage(page, "Separation");
    }
    // Lab follows the optional page, so its index is 5 with Separation and 4 without. Pages are
    // therefore looked up by caption and not by number.
    valuesPage("Lab", pLab, "lab", false);

    main->Add(label, 0, wxEXPAND | wxALL, 5);
    main->Add(pBook, 0, wxEXPAND | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, 5100, Text(1349), wxDefaultPosition, wxSize(100, 24)), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->AddSpacer(5);
    buttons->Add(new wxButton(this, 5101, Text(1348), wxDefaultPosition, wxSize(100, 24)), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
    main->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    SetSizerAndFit(main);
    // Escape now acts like button 5101. Neither runs OnOk, so the property's space and values stay
    // as they were.
    SetEscapeId(5101);
}

std::string CColorSpecDlg::ShownSpace() const
{
    const int page = pBook->GetSelection();
    return page == wxNOT_FOUND ? std::string("None") : Utf8(pBook->GetPageText(static_cast<size_t>(page)));
}

wxTextCtrl* CColorSpecDlg::FieldOf(const std::string& space) const
{
    if (space == "DeviceGray")
        return pGray;
    if (space == "DeviceRGB")
        return pRGB;
    if (space == "DeviceCMYK")
        return pCMYK;
    if (space == "Lab")
        return pLab;
    // Null for None, Separation and unknown names. Callers use this to tell pages with a single
    // value field from the others.
    return nullptr;
}

void CColorSpecDlg::ShowPage(const std::string& space)
{
    for (size_t i = 0; i < pBook->GetPageCount(); ++i)
        if (Utf8(pBook->GetPageText(i)) == space) {
            if (static_cast<int>(i) == pBook->GetSelection()) {
                // The book raises no event for the page already shown.
                wxBookCtrlEvent e(wxEVT_CHOICEBOOK_PAGE_CHANGED, ID_BOOK, static_cast<int>(i));
                OnPageChanged(e);
            } else {
                // SetSelection sends the page event, which ChangeSelection would not, so both
                // branches run OnPageChanged and put the default into the field. A space without a
                // page leaves the selection alone.
                pBook->SetSelection(i);
            }
            return;
        }
}

void CColorSpecDlg::Initialize()
{
    CColorSpaceSpec* spec = pProperty->GetColorSpec(std::string());
    const std::string space = spec->ColorSpaceName();
    bFilling = true;
    // The page has to be shown before the values are set: OnPageChanged writes the default of the
    // space and would overwrite the stored values.
    ShowPage(space);
    bFilling = false;
    if (wxTextCtrl* field = FieldOf(space)) {
        field->SetValue(Wx(pProperty->ColorValues()));
    } else if (space == "Separation" && pSpotName != nullptr) {
        if (auto* separation = dynamic_cast<CColorSpaceSeparation*>(spec)) {
            pSpotName->SetValue(separation->wxSeparationSpotName());
            pTint->SetValue(separation->wxSeparationTintValue());
            pAltField->SetValue(separation->wxAlternativeColor());
        }
    }
    // The whole value can stand in for the spot name because just its first word is checked:
    // PANTONE 100 C: tint=1 yields PANTONE. On other pages the call returns at once.
    EnableAltColor(pProperty->ColorValues());
}

bool CColorSpecDlg::IsValuesListValid(const std::string& space, const std::string& values)
{
    return pProperty->IsValuesListValid(space, values);
}

bool CColorSpecDlg::IswxValuesListValid(const wxString& space, const wxString& values)
{
    return IsValuesListValid(Utf8(space), Utf8(values));
}

void CColorSpecDlg::EnableAltColor(const std::string& spotName)
{
    if (ShownSpace() != "Separation" || pSpotName == nullptr)
        return;
    // While IgnoreMatch is set, a name equal to the stored one counts as settled, and the
    // alternate stays disabled even if the books do not know the name. OnOk skips its lookup in
    // the same case.
    bool unchanged = false;
    if (pProperty->IgnoreMatch())
        if (auto* separation = dynamic_cast<CColorSpaceSeparation*>(pProperty->GetColorSpec("Separation")))
            unchanged = Utf8(pSpotName->GetValue()) == separation->SeparationSpotName();
    // The series word is enough here, so PANTONE with an unknown colour behind it disables the
    // alternate too. The full check waits until OnOk.
    bool inBook = spotColorNames.IsColorNameInList(spotName.c_str(), true, true);
    // A leading blank makes the lookup fail, so the name is tried again trimmed: a blank before
    // PANTONE 100 C fails first and then passes. An empty or blank name stays outside the books
    // and leaves the alternate enabled.
    if (!inBook && !unchanged && !spotName.empty()) {
        const std::string cut = TrimBlanks(spotName);
        if (!cut.empty())
            inBook = spotColorNames.IsColorNameInList(cut.c_str(), true, true);
    }
    const bool enable = !inBook && !unchanged;
    pAltLabel->Enable(enable);
    pAltField->Enable(enable);
    pAltButton->Enable(enable);
}

bool CColorSpecDlg::AlternateEnabled() const
{
    // The field is null in a dialog built without the Separation page.
    return pAltField != nullptr && pAltField->IsEnabled();
}

void CColorSpecDlg::OnPageChanged(wxBookCtrlEvent&)
{
    // Turning to a page replaces what was typed there with the default of its space. Separation
    // has no field in this lookup, so spot name, tint and alternate survive a change of page.
    const std::string space = ShownSpace();
    if (wxTextCtrl* field = FieldOf(space))
        field->SetValue(Wx(pProperty->GetColorSpaceDefault(space)));
}

void CColorSpecDlg::OnValueText(wxCommandEvent&)
{
    // SetValue raises this event just as typing does, so a name taken from the chooser updates the
    // alternate controls without a further call.
    if (ShownSpace() == "Separation" && pSpotName != nullptr)
        EnableAltColor(Utf8(pSpotName->GetValue()));
}

wxString CColorSpecDlg::PickedColorText(unsigned char red, unsigned char green, unsigned char blue)
{
    std::string text = " ";
    // Scales a byte to the range 0 to 1 with three decimals: 255, 128 and 0 print as 1.000, 0.502
    // and 0.000.
    for (unsigned char channel : {red, green, blue}) {
        char buffer[32];
        // Printed with a point, whatever the locale; the user's separator
        // comes in through GetFloatAsLocal.
        std::snprintf(buffer, sizeof buffer, "%.3f", channel / 255.0);
        for (char* c = buffer; *c != '\0'; ++c)
            if (*c == ',')
                *c = '.';
        text += Service.GetFloatAsLocal(buffer) + " ";
    }
    return Wx(text);
}

void CColorSpecDlg::OnRGBButton(wxCommandEvent&)
{
    if (ShownSpace() != "DeviceRGB") {
        Service.AlertNoteASText(Service.GetStringByID(1053));
        return;
    }
    // The count alone matters: the picker opens when the field holds three numbers, and it starts
    // from white and not from those numbers.
    std::vector<float> numbers;
    if (Service.wxParseFloatSequence(pRGB->GetValue(), numbers, false) != 3)
        return;
    wxColourData data;
    data.SetColour(wxColour(255, 255, 255, 255));
    wxColourDialog picker(this, &data);
    if (Service.InvokeModalDialog(&picker, false) != wxID_OK)
        return;
    const wxColour c = picker.GetColourData().GetColour();
    pRGB->SetValue(PickedColorText(c.Red(), c.Green(), c.Blue()));
}

void CColorSpecDlg::OnSpotButton(wxCommandEvent&)
{
    if (ShownSpace() != "Separation" || pSpotName == nullptr)
        return;
    // The chooser works on a separate property that starts with the name now in the field, so
    // cancelling leaves both the field and pProperty as they were.
    CMarkupProperties copy(pProperty);
    copy.wxTagValue(pSpotName->GetValue());
    // Made on first use and kept in the global pointer for later calls; this dialog does not free
    // it.
    if (pSpotColorList == nullptr)
        pSpotColorList = new CSpotColorNames();
    CChooseDlg chooser(pParent, Text(1296), &copy, pSpotColorList);
    chooser.Initialize();
    if (RunValueDialog(&chooser) == 5100)
        pSpotName->SetValue(copy.wxTagValue());
}

void CColorSpecDlg::OnAltButton(wxCommandEvent&)
{
    if (ShownSpace() != "Separation" || pAltField == nullptr)
        return;
    std::string text = Utf8(pAltField->GetValue());
    // An empty field would give the nested dialog no colour space to open, so it starts from black
    // in DeviceGray.
    if (text.empty())
        text = "DeviceGray [0]";
    CColorSpaceProperty temporary(std::string(), text, std::string(), 2, 0);
    // Passing false leaves out the Separation page, so an alternate cannot be given an alternate
    // of its own and the nesting ends here.
    CColorSpecDlg nested(pParent, &temporary, false);
    nested.Initialize();
    if (RunValueDialog(&nested) == 5100)
        pAltField->SetValue(Wx(temporary.TagValue()));
}

// Takes the text of the page shown, checks the spot details if there are any, and lets the
// property validate the result. Space and values are stored after that, so a refused entry leaves
// them untouched and the dialog open for another try.
void CColorSpecDlg::OnOk(wxCommandEvent&)
{
    const std::string space = ShownSpace();
    std::string values;
    bool acceptable = true;
    if (wxTextCtrl* field = FieldOf(space)) {
        values = Utf8(field->GetValue());
    } else if (space == "Separation") {
        // The spot controls need no null test here, because Separation can be the page shown only
        // if the constructor made them.
        const std::string spot = Utf8(pSpotName->GetValue());
        if (spot.empty()) {
            // An empty name has no message of its own; it falls through to the general one at the
            // end.
            acceptable = false;
        } else {
            bool skip = false;
            if (pProperty->IgnoreMatch())
                if (auto* separation = dynamic_cast<CColorSpaceSeparation*>(pProperty->GetColorSpec("Separation")))
                    skip = spot == separation->SeparationSpotName();
            if (!skip) {
                // With both flags false a free name such as Gold passes, while a name with a
                // series word must match an entry: PANTONE 100 C passes, Pantone 100 C does not.
                if (!spotColorNames.IsColorNameInList(spot.c_str(), false, false)) {
                    Service.AlertNoteASText(Service.WideFormat_s(Text(1196), spot));
                    return;
                }
                // The name has now passed the lookup itself, so the exemption ends, even if a
                // later check still stops this OK.
                pProperty->IgnoreMatch(0);
            }
            const wxString tint = pTint->GetValue();
            if (tint.empty()) {
                Service.AlertNoteASText(Service.GetStringByID(1201));
                return;
            }
            double number = -1;
            if (!tint.ToDouble(&number) && !tint.ToCDouble(&number))
                number = -1;
            // Written as a negated range so that NaN, for which both comparisons are false, is
            // refused as well.
            if (!(number >= 0 && number <= 1)) {
                Service.AlertNoteASText(Service.GetStringByID(1310));
                return;
            }
            // The tint goes in as typed, not as the parsed number: PANTONE 100 C with 0.5 gives
            // PANTONE 100 C: tint=0.5.
            values = spot + ": tint=" + Utf8(tint);
            const std::string alternate = Utf8(pAltField->GetValue());
            // A disabled field may still hold text from an earlier name, which must not be stored.
            // When enabled, Gold with tint 0.5 gives Gold: tint=0.5 Alternate=DeviceGray [0].
            if (pAltField->IsEnabled() && !alternate.empty()) {
                values += " Alternate=" + alternate;
                // The temporary property splits the alternate into space and values, so it can go
                // through the same validation as a page of its own.
                CColorSpaceProperty temporary(std::string(), alternate, std::string(), 2, 0);
                if (!IsValuesListValid(temporary.ColorSpaceName(), temporary.ColorValues())) {
                    Service.AlertNoteASText(Service.WideFormat_s(Text(1311), alternate));
                    return;
                }
            }
        }
    }
    // None arrives here with empty values and is left to the property to judge.
    if (acceptable && IsValuesListValid(space, values)) {
        pProperty->ColorSpaceName(space);
        pProperty->ColorValues(values);
        EndModal(5100);
        return;
    }
    // The message names the property when it has a tag name and is a general one otherwise.
    if (!pProperty->TagName().empty())
        Service.AlertNoteASText(Service.WideFormat_s(Text(1227), pProperty->TagName()));
    else
        Service.AlertNoteASText(Service.GetStringByID(1053));
}
