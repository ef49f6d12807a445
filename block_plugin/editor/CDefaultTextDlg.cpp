/*
 * Provides two value dialogs that write to their property only when OK is pressed. The text dialog
 * turns stored break markers into real line breaks on opening and back into markers on OK. The
 * font dialog fills a tree with the known fonts and copies the selected row's name into a text
 * field. That field, not the tree, is what OK stores, so a name missing from the list can be kept
 * or typed.
 */
#include "editor/CDefaultTextDlg.h"

#include <wx/button.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include "editor/CMainPropertyDlg.h"
#include "model/CEnumFontTable.h"
#include "model/CMarkupProperties.h"
#include "service/CService.h"

namespace {
wxString Text(int id)
{
    return Service.GetwxStringByID(id);
}

// The buttons become children of the given window, while the returned sizer only places them; the
// caller adds it to its own sizer, which then owns it. The IDs must stay 5100 for the OnOk entries
// in both event tables and 5101 for SetEscapeId.
wxSizer* ButtonRow(wxWindow* parent)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxButton(parent, 5100, Text(1349), wxDefaultPosition, wxSize(100, 24)), 0,
             wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->AddSpacer(5);
    row->Add(new wxButton(parent, 5101, Text(1348), wxDefaultPosition, wxSize(100, 24)), 0,
             wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return row;
}

// Font-kind icons: blank, TrueType, Type 0, Type 1.
const char* const gxnofont[] = {"14 13 1 1", "  c gray100", "              ", "              ",
                                "              ", "              ", "              ", "              ",
                                "              ", "              ", "              ", "              ",
                                "              ", "              ", "              "};
// In the XPM header, 14 13 2 1 means 14 pixels wide, 13 high, two colours and one character per
// pixel. The size must match the image list that Initialize creates.
const char* const gxttfont[] = {"14 13 2 1", "  c gray100", "x c black", "              ", " xxxxx xxxxx  ",
                                "   x     x    ", "   x     x    ", "   x     x    ", "   x     x    ",
                                "   x     x    ", "   x     x    ", "   x     x    ", "   x     x    ",
                                "   x     x    ", "              ", "              "};
const char* const gxt0font[] = {"14 13 2 1", "  c gray100", "x c black", "              ", " xxxxx  xxx   ",
                                "   x   x   x  ", "   x   x   x  ", "   x   x   x  ", "   x   x   x  ",
                                "   x   x   x  ", "   x   x   x  ", "   x   x   x  ", "   x    xxx   ",
                                "              ", "              ", "              "};
const char* const gxt1font[] = {"14 13 2 1", "  c gray100", "x c black", "              ", " xxxxx   x    ",
                                "   x    xx    ", "   x     x    ", "   x     x    ", "   x     x    ",
                                "   x     x    ", "   x     x    ", "   x     x    ", "   x    xxx   ",
                                "              ", "              ", "              "};
}  // namespace

wxBEGIN_EVENT_TABLE(CDefaultTextDlg, wxDialog)
    EVT_BUTTON(5100, CDefaultTextDlg::OnOk)
wxEND_EVENT_TABLE()

CDefaultTextDlg::CDefaultTextDlg(CMainPropertyDlg* parent, CMarkupProperties* property)
    : CValueDialog(parent, Text(1380), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "CDefaultTextDlg"),
      pParent(parent), pProperty(property)
{
    pText = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(200, 200), wxTE_MULTILINE,
                           wxDefaultValidator, "text");
    // The toolkit limits only single-line fields; the text is taken whole.
    auto* main = new wxBoxSizer(wxVERTICAL);
    // The proportion of 1 gives the text field all the extra height when the dialog is resized.
    main->Add(pText, 1, wxEXPAND | wxALL, 5);
    main->AddSpacer(20);
    main->Add(ButtonRow(this), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    SetSizerAndFit(main);
    SetEscapeId(5101);
    // A stored "a&LF;b" appears as two lines. ChangeValue sets it without raising a text event.
    pText->ChangeValue(ConvertTextFromLF(property->wxTagValue()));
}

// The inverse of loading: "a", a line break and "b" become "a&LF;b". The text is taken by value,
// so the caller's string is not altered.
wxString CDefaultTextDlg::ConvertTextToLF(wxString text) const
{
    text.Replace(lineBreak, escapedLF, true);
    return text;
}

// Accepts both markers, but ConvertTextToLF writes only "&LF;", so a value stored with "&CRLF;"
// changes its marker once it is confirmed here. The order of the two replacements does not matter,
// as "&CRLF;" does not contain "&LF;".
wxString CDefaultTextDlg::ConvertTextFromLF(wxString text) const
{
    text.Replace(escapedLF, lineBreak, true);
    text.Replace(escapedCRLF, lineBreak, true);
    return text;
}

void CDefaultTextDlg::OnOk(wxCommandEvent&)
{
    pProperty->wxTagValue(ConvertTextToLF(pText->GetValue()));
    EndModal(5100);
}

// ---- Font selection -----------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(CFontSelectDlg, wxDialog)
    EVT_TREE_SEL_CHANGED(1356, CFontSelectDlg::OnSelChanged)
    EVT_TREE_SEL_CHANGING(1356, CFontSelectDlg::OnSelChanging)
    EVT_BUTTON(5100, CFontSelectDlg::OnOk)
wxEND_EVENT_TABLE()

CFontSelectDlg::CFontSelectDlg(CMainPropertyDlg* parent, CMarkupProperties* property)
    : CValueDialog(parent, Text(1386), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "CFontSelectDlg"),
      pParent(parent), pProperty(property)
{
    pName = new wxTextCtrl(this, 1355, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                           "fontname");
    // The tree needs a root, but wxTR_HIDE_ROOT keeps it out of sight, so the fonts look like
    // top-level rows.
    pTree = new wxTreeCtrl(this, 1356, wxDefaultPosition, wxSize(400, 500),
                           wxTR_HAS_BUTTONS | wxTR_NO_LINES | wxTR_ROW_LINES | wxTR_HIDE_ROOT |
                               wxTR_FULL_ROW_HIGHLIGHT,
                           wxDefaultValidator, "tree");
    auto* main = new wxBoxSizer(wxVERTICAL);
    main->Add(pName, 0, wxEXPAND | wxALL, 5);
    main->AddSpacer(10);
    main->Add(pTree, 1, wxEXPAND | wxALL, 5);
    main->AddSpacer(20);
    main->Add(ButtonRow(this), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    SetSizerAndFit(main);
    SetEscapeId(5101);
    // The field gets the stored name before the tree is filled, so a font that is not in the list
    // still shows and survives OK.
    pName->ChangeValue(property->wxTagValue());
    // Needs both controls: it fills pTree, and selecting a row there makes OnSelChanged write to
    // pName.
    Initialize();
}

// Adds one row for each font the table returns, with an icon for its type, then selects the row
// whose name equals the property's value. If none matches, nothing is selected and the field keeps
// the name.
void CFontSelectDlg::Initialize()
{
    const ASAtom type1 = ASAtomFromString("Type1");
    const ASAtom mmType1 = ASAtomFromString("MMType1");
    const ASAtom type0 = ASAtomFromString("Type0");
    const ASAtom trueType = ASAtomFromString("TrueType");
    const wxTreeItemId root = pTree->AddRoot(wxEmptyString);
    auto* images = new wxImageList(14, 13, true, 1);
    // The order fixes the icon numbers used below: 0 blank, 1 TrueType, 2 Type 0, 3 Type 1.
    for (const char* const* xpm : {gxnofont, gxttfont, gxt0font, gxt1font})
        images->Add(wxBitmap(xpm));
    // AssignImageList hands the list over to the tree, which deletes it; SetImageList would leave
    // that to this class.
    pTree->AssignImageList(images);

    const int n = EnumFontsTable.GetSize();
    const bool showBase = Service.GetConfigurationBool("ShowBaseFonts");
    const wxString current = pProperty->wxTagValue();
    wxTreeItemId chosen;
    for (int i = 0; i < n; ++i) {
        // The separator is a row with empty text, placed before font i. OnSelChanging recognises
        // it by that empty text.
        if (showBase && EnumFontsTable.IsFontSeparator(i))
            pTree->AppendItem(root, wxEmptyString);
        CEnumFont* font = EnumFontsTable.GetFont(EnumFontsTable.GetNthFont(i), std::string());
        if (font == nullptr)
            continue;
        // The name is converted to a wxString before the ASText is destroyed.
        ASText asName = font->GetASFontName();
        const wxString name = wxString::FromUTF8(Service.UTF8FromASText(asName).c_str());
        ASTextDestroy(asName);
        // Multiple master Type 1 fonts share the Type 1 icon; a font of a type not tested here
        // keeps the blank one.
        int icon = 0;
        if (font->IsFontType(trueType))
            icon = 1;
        else if (font->IsFontType(type1) || font->IsFontType(mmType1))
            icon = 3;
        else if (font->IsFontType(type0))
            icon = 2;
        const wxTreeItemId item = pTree->AppendItem(root, name, icon, icon);
        // There is no break, as the remaining fonts still need rows; if a name occurs twice, the
        // later row is selected.
        if (name == current)
            chosen = item;
    }
    if (chosen.IsOk())
        pTree->SelectItem(chosen);
}

// Refuses the separator rows, so the arrow keys and scripts cannot select them either.
void CFontSelectDlg::OnSelChanging(wxTreeEvent& event)
{
    if (event.GetItem().IsOk() && pTree->GetItemText(event.GetItem()).empty())
        event.Veto();
}

void CFontSelectDlg::OnSelChanged(wxTreeEvent& event)
{
    const wxTreeItemId item = event.GetItem();
    if (!item.IsOk())
        return;
    // An empty text never replaces the name in the field.
    const wxString text = pTree->GetItemText(item);
    if (!text.empty())
        pName->SetValue(text);
}

// Handles the tree under its name or its ID and leaves other controls to the base class. The first
// row with exactly the wanted text is selected; if there is none, the answer is kUnknown.
ScriptSetting CFontSelectDlg::ScriptSet(const std::string& control, const std::string& value)
{
    if (control != "tree" && control != "1356")
        return CValueDialog::ScriptSet(control, value);
    const wxString wanted = wxString::FromUTF8(value.c_str());
    wxTreeItemIdValue cookie;
    for (wxTreeItemId item = pTree->GetFirstChild(pTree->GetRootItem(), cookie); item.IsOk();
         item = pTree->GetNextChild(pTree->GetRootItem(), cookie))
        if (pTree->GetItemText(item) == wanted) {
            // Selecting the item raises the same events as a click, so OnSelChanged also puts the
            // name into the field. A veto shows up as a selection that did not move.
            pTree->SelectItem(item);
            // The empty row takes no selection.
            return pTree->GetSelection() == item ? ScriptSetting::kTaken : ScriptSetting::kRefused;
        }
    return ScriptSetting::kUnknown;
}

void CFontSelectDlg::OnOk(wxCommandEvent&)
{
    // Stores what the field holds, which may have been edited since the last selection in the
    // tree.
    pProperty->wxTagValue(pName->GetValue());
    EndModal(5100);
}
