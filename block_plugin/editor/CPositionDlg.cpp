/*
 * Edits a position given as two whole numbers from 0 to 100, or as the automatic setting. The
 * constructor parses the stored text into horzValue and vertValue, which from then on remember the
 * last accepted numbers. Slider and field handlers keep each pair of controls in step through
 * these members, while bBusy makes the field handlers ignore texts that the dialog writes itself.
 * The property is changed only in OnOk.
 */
#include "editor/CPositionDlg.h"

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "editor/CMainPropertyDlg.h"
#include "model/CMarkupProperties.h"
#include "service/CService.h"

namespace {
enum : int {
    ID_HORZ_SLIDER = 1340,
    ID_VERT_SLIDER = 1341,
    ID_HORZ_FIELD = 1342,
    ID_VERT_FIELD = 1343,
    ID_AUTO = 1352,
};

wxString Text(int id)
{
    return Service.GetwxStringByID(id);
}

wxString Number(int n)
{
    return wxString::Format("%i", n);
}
}  // namespace

wxBEGIN_EVENT_TABLE(CPositionDlg, wxDialog)
    EVT_SLIDER(ID_HORZ_SLIDER, CPositionDlg::OnHorzSlider)
    EVT_SLIDER(ID_VERT_SLIDER, CPositionDlg::OnVertSlider)
    EVT_TEXT(ID_HORZ_FIELD, CPositionDlg::OnHorzText)
    EVT_TEXT(ID_VERT_FIELD, CPositionDlg::OnVertText)
    EVT_CHECKBOX(ID_AUTO, CPositionDlg::OnAutoCheck)
    EVT_BUTTON(5100, CPositionDlg::OnOk)
wxEND_EVENT_TABLE()

CPositionDlg::CPositionDlg(CMainPropertyDlg* parent, CMarkupProperties* property)
    : CValueDialog(parent, Text(1366), wxDEFAULT_DIALOG_STYLE, "CPositionDlg"), pParent(parent),
      pProperty(property)
{
    const std::string value = property->TagValue();
    bool autoState = false;
    // Both spellings mean automatic. OnOk writes the word, so a stored "-1000" becomes the word
    // once the user confirms.
    if (value == "-1000" || value == Service.GetStringByID(25)) {
        autoState = true;
    } else {
        std::vector<int> numbers;
        const int n = Service.ParseIntSequence(value, numbers, false);
        // A single number stands for both directions: "50" gives 50 and 50, "30 70" gives 30
        // horizontally and 70 vertically. Any other count leaves both members as they were.
        if (n == 1) {
            horzValue = vertValue = numbers[0];
        } else if (n == 2) {
            horzValue = numbers[0];
            vertValue = numbers[1];
        }
    }
    // A stored number outside 0 to 100 is shown at the nearest end.
    auto clamp = [](int v) { return v < 0 ? 0 : (v > 100 ? 100 : v); };

    // These labels are kept as members because SetAutoState greys them along with the controls.
    pEndLabels[0] = new wxStaticText(this, 1347, Text(1370));
    pEndLabels[1] = new wxStaticText(this, 1348, Text(1368));
    pEndLabels[2] = new wxStaticText(this, 1349, Text(1371));
    // wxSL_INVERSE swaps the ends, so that 100 is at the top of the vertical slider.
    pVertSlider = new wxSlider(this, ID_VERT_SLIDER, clamp(vertValue), 0, 100, wxDefaultPosition, wxSize(-1, 200),
                               wxSL_VERTICAL | wxSL_AUTOTICKS | wxSL_LEFT | wxSL_INVERSE);
    auto* vertLabel = new wxStaticText(this, 1351, Text(1373));
    pVertField = new wxTextCtrl(this, ID_VERT_FIELD, wxEmptyString, wxDefaultPosition, wxSize(60, 24));
    pAuto = new wxCheckBox(this, ID_AUTO, Text(25));
    auto* horzLabel = new wxStaticText(this, 1350, Text(1372));
    pHorzField = new wxTextCtrl(this, ID_HORZ_FIELD, wxEmptyString, wxDefaultPosition, wxSize(60, 24));
    pHorzSlider = new wxSlider(this, ID_HORZ_SLIDER, clamp(horzValue), 0, 100, wxDefaultPosition, wxSize(200, -1),
                               wxSL_HORIZONTAL | wxSL_AUTOTICKS);
    pEndLabels[3] = new wxStaticText(this, 1344, Text(1367));
    pEndLabels[4] = new wxStaticText(this, 1345, Text(1368));
    pEndLabels[5] = new wxStaticText(this, 1346, Text(1369));
    auto* ok = new wxButton(this, 5100, Text(1349), wxDefaultPosition, wxSize(100, 24));
    auto* cancel = new wxButton(this, 5101, Text(1348), wxDefaultPosition, wxSize(100, 24));
    {
        // The fields' own text events run while the dialog fills them.
        bBusy = true;
        // The fields take the numbers as stored, without the clamping: 150 puts the slider at 100
        // but shows 150, and OnOk writes 150 back if nobody edits it.
        pVertField->ChangeValue(Number(vertValue));
        pHorzField->ChangeValue(Number(horzValue));
        bBusy = false;
    }
    pAuto->SetValue(autoState);

    auto* main = new wxBoxSizer(wxVERTICAL);
    auto* picture = new wxBoxSizer(wxHORIZONTAL);
    auto* ends = new wxBoxSizer(wxVERTICAL);
    ends->Add(pEndLabels[0], 0, wxALL, 15);
    ends->AddStretchSpacer();
    ends->Add(pEndLabels[1], 0, wxALL, 15);
    ends->AddStretchSpacer();
    ends->Add(pEndLabels[2], 0, wxALL, 15);
    picture->Add(ends, 1, wxEXPAND | wxTOP, 35);
    picture->Add(pVertSlider, 0, wxTOP, 35);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(vertLabel, 0, wxALL, 5);
    right->Add(pVertField, 0, wxALL, 5);
    right->AddStretchSpacer();
    right->Add(pAuto, 0, wxALIGN_CENTER_HORIZONTAL);
    right->AddStretchSpacer();
    auto* horzRow = new wxBoxSizer(wxHORIZONTAL);
    horzRow->Add(horzLabel, 0, wxALL, 5);
    horzRow->Add(pHorzField, 0, wxALL, 5);
    right->Add(horzRow, 0, wxALIGN_RIGHT);
    right->Add(pHorzSlider, 0, wxEXPAND);
    auto* endRow = new wxBoxSizer(wxHORIZONTAL);
    endRow->Add(pEndLabels[3], 0, wxALL, 5);
    endRow->AddStretchSpacer();
    endRow->Add(pEndLabels[4], 0, wxALL, 5);
    endRow->AddStretchSpacer();
    endRow->Add(pEndLabels[5], 0, wxALL, 5);
    right->Add(endRow, 0, wxEXPAND);
    picture->Add(right, 0, wxEXPAND);
    picture->AddSpacer(10);
    main->Add(picture, 0, wxEXPAND);
    main->AddSpacer(25);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok, 0, wxALL, 5);
    buttons->AddSpacer(5);
    buttons->Add(cancel, 0, wxALL, 5);
    main->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizerAndFit(main);
    SetEscapeId(5101);
    // Setting the check box in code raises no event, so the state is applied here, once all the
    // controls it touches exist.
    if (autoState)
        SetAutoState(true);
}

bool CPositionDlg::IsValueValid(const wxString& text, long& value)
{
    if (!text.ToLong(&value, 10))
        return false;
    // The cast turns a negative number into a huge one, so a single comparison refuses both -1 and
    // 101. Empty text has already failed in ToLong.
    return static_cast<unsigned long>(value) <= 100;
}

// Runs at every change of a field's text. A valid number is remembered and moves the slider;
// anything else, an empty field included, is replaced by the last valid number. With 50 in the
// field, adding a 0 makes 500, and the field returns to 50.
void CPositionDlg::FieldEdited(wxTextCtrl* field, wxSlider* slider, int& remembered)
{
    if (bBusy)
        return;
    long n = 0;
    if (IsValueValid(field->GetValue(), n)) {
        if (n != remembered) {
            remembered = static_cast<int>(n);
            // Setting a slider in code raises no slider event, so this does not come back through
            // the slider handler.
            slider->SetValue(remembered);
        }
        return;
    }
    // Restored without a new text event, so that the restoring cannot
    // trigger itself.
    bBusy = true;
    field->ChangeValue(Number(remembered));
    bBusy = false;
}

void CPositionDlg::OnHorzText(wxCommandEvent&)
{
    FieldEdited(pHorzField, pHorzSlider, horzValue);
}

void CPositionDlg::OnVertText(wxCommandEvent&)
{
    FieldEdited(pVertField, pVertSlider, vertValue);
}

void CPositionDlg::OnHorzSlider(wxCommandEvent&)
{
    // Remembered before the field is filled: SetValue raises a text event, and FieldEdited then
    // finds the same number and does nothing more.
    horzValue = pHorzSlider->GetValue();
    pHorzField->SetValue(Number(horzValue));
}

void CPositionDlg::OnVertSlider(wxCommandEvent&)
{
    vertValue = pVertSlider->GetValue();
    pVertField->SetValue(Number(vertValue));
}

// Switches between the automatic word and the two numbers. horzValue and vertValue are left alone,
// so clearing the check box brings back the numbers from before.
void CPositionDlg::SetAutoState(bool on)
{
    // SetValue raises text events, and the automatic word is no number: without this flag
    // FieldEdited would at once put the old number back over it.
    bBusy = true;
    if (on) {
        pHorzField->SetValue(Text(25));
        pVertField->SetValue(Text(25));
    } else {
        pHorzField->SetValue(Number(horzValue));
        pVertField->SetValue(Number(vertValue));
    }
    for (wxWindow* w : {static_cast<wxWindow*>(pHorzSlider), static_cast<wxWindow*>(pVertSlider),
                        static_cast<wxWindow*>(pHorzField), static_cast<wxWindow*>(pVertField)})
        w->Enable(!on);
    for (wxStaticText* label : pEndLabels)
        label->Enable(!on);
    bBusy = false;
}

void CPositionDlg::OnAutoCheck(wxCommandEvent&)
{
    SetAutoState(pAuto->GetValue());
}

void CPositionDlg::OnOk(wxCommandEvent&)
{
    std::string value;
    // The check box is asked first because in the automatic state the fields hold the word, not
    // numbers.
    if (pAuto->GetValue()) {
        value = Service.GetStringByID(25);
    } else {
        const std::string h = pHorzField->GetValue().ToStdString(wxConvUTF8);
        const std::string v = pVertField->GetValue().ToStdString(wxConvUTF8);
        // Equal numbers are written once, which the constructor reads back as both: 50 and 50 give
        // "50", while 30 and 70 give "30 70", horizontal first.
        value = h == v ? h : h + " " + v;
    }
    pProperty->TagValue(value);
    EndModal(5100);
}
