// The grid's rows: one row of the right kind per property, custom
// properties under their type, ruler tabs in position order.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/propgrid/props.h>

#include "editor/CMainPropertyDlg.h"
#include "editor/CMainPropertyGrid.h"
#include "editor/CTextflowRulerTab.h"
#include "model/CMarkupBlockProperties.h"
#include "service/CService.h"

namespace {
wxString Text(int id)
{
    return Service.GetwxStringByID(id);
}

// SetValue changes the row without the grid's change event, so no handler runs for it;
// RefreshEditor then brings an open editor of that row up to date.
void SetRowText(wxPGProperty* row, const wxString& text)
{
    row->SetValue(wxVariant(text, wxEmptyString));
    row->RefreshEditor();
}
}  // namespace

// The result is both the label and the key of a row, so GetPropertyByName needs this name and not
// the property's own. The two shrink limits share one visible label; the trailing space of the
// second keeps the keys apart, and dropping it would give two rows the same name.
wxString CMainPropertyGrid::wxGridTagName(const CMarkupProperties* p)
{
    if (p->IsTagName("shrinklimit_tl"))
        return "shrinklimit";
    if (p->IsTagName("shrinklimit_tf"))
        return "shrinklimit ";
    return p->wxTagName();
}

wxPGProperty* CMainPropertyGrid::SetEditProperty(wxPGProperty* category, CMarkupProperties* p, bool)
{
    const wxString name = wxGridTagName(p);
    return pPage->AppendIn(category, new wxStringProperty(name, name, p->wxTagValue()));
}

wxPGProperty* CMainPropertyGrid::SetCheckProperty(wxPGProperty* category, CMarkupProperties* p)
{
    const wxString name = wxGridTagName(p);
    return pPage->AppendIn(category, new wxBoolProperty(name, name, p->TagBoolValue()));
}

wxPGProperty* CMainPropertyGrid::SetChoiceProperty(wxPGProperty* category, CMarkupProperties* p, PropertyClass kinds)
{
    const wxString name = wxGridTagName(p);
    wxPGChoices choices;
    // Holds only when Textflow is the sole kind among the low eight bits; with a second kind set,
    // the full list is offered.
    const bool textflowOnly = p->IsTagName("fitmethod") && (kinds & 0xFF) == PROPCLASS_TEXTFLOW;
    const std::string left[] = {Service.GetStringByID(19), Service.GetStringByID(20), Service.GetStringByID(26)};
    std::vector<std::string> offered;
    for (int i = 0; i < p->GetValueListSize(); ++i) {
        const std::string word = p->GetNthListValue(i);
        if (textflowOnly && std::find(std::begin(left), std::end(left), word) != std::end(left))
            continue;
        offered.push_back(word);
    }
    // Each choice gets its index in the filtered list as value, which is why the selection below
    // is also an index into offered. With words A, B, C and B left out, A is 0 and C is 1.
    for (size_t i = 0; i < offered.size(); ++i)
        choices.Add(wxString::FromUTF8(offered[i].c_str()), static_cast<int>(i));
    int selected = 0;
    // This property stores a number that is used directly as the index; a number outside the list
    // selects entry 0. For the others the stored word is looked up, and a word not in the list
    // also leaves entry 0 selected.
    if (p->IsTagName("textrendering")) {
        int mode = 0;
        p->TagIntValue(mode);
        selected = mode >= 0 && mode < static_cast<int>(offered.size()) ? mode : 0;
    } else {
        for (size_t i = 0; i < offered.size(); ++i)
            if (offered[i] == p->TagValue())
                selected = static_cast<int>(i);
    }
    return pPage->AppendIn(category, new wxEnumProperty(name, name, choices, selected));
}

wxPGProperty* CMainPropertyGrid::SetComboProperty(wxPGProperty* category, CMarkupProperties* p)
{
    const wxString name = wxGridTagName(p);
    wxString value = p->wxTagValue();
    // An empty property shows the first word of its list. Only the row gets that word; the
    // property stays empty here.
    if (value.empty() && p->GetValueListSize() > 0)
        value = p->wxGetNthListValue(0);
    wxPGProperty* row = pPage->AppendIn(category, new wxStringProperty(name, name, value));
    if (row != nullptr)
        row->SetEditor(pDialogEditor);
    return row;
}

wxPGProperty* CMainPropertyGrid::SetExtraProperty(wxPGProperty* category, CMarkupProperties* p)
{
    const wxString name = wxGridTagName(p);
    wxPGProperty* row = pPage->AppendIn(category, new wxStringProperty(name, name, p->wxTagValue()));
    if (row != nullptr) {
        row->SetEditor(pDialogEditor);
        // Keeps the user from typing over a colour in the cell.
        if (p->TagHasMode(TAG_COLOR))
            row->ChangeFlag(wxPG_PROP_READONLY, true);
    }
    return row;
}

wxPGProperty* CMainPropertyGrid::AppendCustomProperty(CMarkupProperties* p)
{
    wxPGProperty* custom = FindCategory(1268);
    if (custom == nullptr)
        return nullptr;
    // The name mode is tested first and wins over the number modes. A number without the sequence
    // mode gets 1061, and what matches no test stays under 1060.
    int label = 1060;
    if (p->TagHasMode(TAG_NAME))
        label = 1059;
    else if (p->TagHasMode(TAG_NUMBER) && !p->TagHasMode(TAG_SEQUENCE))
        label = 1061;
    else if (p->TagHasMode(TAG_NUMBER | TAG_SEQUENCE))
        label = 1062;
    const wxString subLabel = Text(label);
    wxPGProperty* sub = nullptr;
    // A type's subcategory is recognised by its label, so the second property of a type joins the
    // subcategory that the first one created.
    for (unsigned i = 0; i < custom->GetChildCount(); ++i)
        if (custom->Item(i)->IsCategory() && custom->Item(i)->GetLabel() == subLabel)
            sub = custom->Item(i);
    if (sub == nullptr)
        sub = pPage->AppendIn(custom, new wxPropertyCategory(subLabel, subLabel));
    // The client data of this category is a plain number and not a property pointer. Code that
    // casts client data to CMarkupProperties must therefore leave out categories first, as
    // ScriptSetRow does.
    sub->SetClientData(reinterpret_cast<void*>(static_cast<std::uintptr_t>(60)));
    const wxString name = wxGridTagName(p);
    wxPGProperty* row = pPage->AppendIn(sub, new wxStringProperty(name, name, p->wxTagValue()));
    if (row != nullptr) {
        // Set here as well as in AssignMainTree, so that a row added on its own also leads back to
        // its property.
        row->SetClientData(p);
        pPage->SetPropertyHelpString(row, p->wxTagDescription());
        row->SetEditor(pDialogEditor);
        pPage->EnsureVisible(row);
        pPage->Refresh();
    }
    return row;
}

// Adds one ruler tab as a read-only row and passes the tab's alignment character on to the
// tabalignchar row. The tab object is used only during the call: AssignMainTree passes a local
// one, and the row keeps just the property pointer.
wxPGProperty* CMainPropertyGrid::AppendTFRulerProperty(CTextflowRulerTab* tab)
{
    wxPGProperty* ruler = FindCategory(1412);
    if (ruler == nullptr || tab == nullptr || tab->Property() == nullptr)
        return nullptr;
    CMarkupProperties* p = tab->Property();
    CMarkupProperties* alignChar = pShownList != nullptr ? pShownList->GetProperty("tabalignchar") : nullptr;
    // Null as long as the tabalignchar row has not been appended; then neither that row nor its
    // property is touched below.
    wxPGProperty* alignRow = alignChar != nullptr ? pPage->GetPropertyByName(wxGridTagName(alignChar)) : nullptr;
    const wxString name = wxGridTagName(p);
    wxPGProperty* row = pPage->AppendIn(ruler, new wxStringProperty(name, name, p->wxTagValue()));
    if (row == nullptr)
        return nullptr;
    row->SetClientData(p);
    pPage->SetPropertyHelpString(row, p->wxTagDescription());
    row->SetEditor(pDialogEditor);
    row->ChangeFlag(wxPG_PROP_READONLY, true);
    if (alignRow != nullptr) {
        // Row and property are set together so that they agree. With several tabs, the character
        // of the last one appended stays.
        const wxString c = tab->TabAlignChar();
        SetRowText(alignRow, c);
        alignChar->wxTagValue(c);
    }
    pPage->EnsureVisible(row);
    pPage->Refresh();
    return row;
}

// Compares the leading whole numbers, not the texts: for "30" and "120" the result is -90, so 30
// comes first, while a text comparison would put "120" first. A text with no leading number counts
// as 0.
int CMainPropertyGrid::SortTFRuler(const wxString& a, const wxString& b)
{
    const long x = std::strtol(a.ToStdString(wxConvUTF8).c_str(), nullptr, 10);
    const long y = std::strtol(b.ToStdString(wxConvUTF8).c_str(), nullptr, 10);
    return static_cast<int>(x - y);
}

// Sorts the values, not the rows: each row keeps its place, name and property, and takes the text
// that belongs at its position. Rows holding 200, 50 and 120 end up with 50, 120 and 200, and the
// property behind the first row now stores 50. The client data must be set before this runs, or
// only the row's text changes.
void CMainPropertyGrid::SortTFRulerProperties()
{
    wxPGProperty* ruler = FindCategory(1412);
    if (ruler == nullptr)
        return;
    std::vector<wxString> texts;
    for (unsigned i = 0; i < ruler->GetChildCount(); ++i)
        texts.push_back(ruler->Item(i)->GetValueAsString());
    std::sort(texts.begin(), texts.end(),
              [](const wxString& a, const wxString& b) { return SortTFRuler(a, b) < 0; });
    for (unsigned i = 0; i < ruler->GetChildCount(); ++i) {
        wxPGProperty* row = ruler->Item(i);
        SetRowText(row, texts[i]);
        if (auto* p = static_cast<CMarkupProperties*>(row->GetClientData()))
            p->wxTagValue(texts[i]);
    }
}

void CMainPropertyGrid::AssignMainTree(CMarkupBlockProperties* list, wxString select, bool fillHeader)
{
    // Must come before Clear, which destroys the categories whose expand state is read. On the
    // first filling groupStatus is empty, and InitGroupStatus sets it further down.
    if (!pOwner->EmptyDialog() && !groupStatus.empty())
        KeepGroupStatus();
    // The map holds pointers into the grid, which Clear makes invalid; SetTreeStructure has to
    // build the categories again before any row is appended.
    categories.clear();
    pPage->Clear();
    const PropertyClass kinds = pOwner->GetActiveClass() & 0xFF;
    // AppendTFRulerProperty looks up tabalignchar through this pointer, so it is set before the
    // loop.
    pShownList = list;
    SetTreeStructure(kinds);

    for (int i = 0; i < list->GetNumOfNames(); ++i) {
        CMarkupProperties* p = list->GetProperty(list->GetNthName(i));
        if (p == nullptr)
            continue;
        if (pOwner->HeadProperty(p, fillHeader) || p->TagHasMode(TAG_NEVER_SHOWN))
            continue;
        // The converted text goes into the property itself, so the row built below shows the UI
        // form.
        if (p->IsTagName("Rect"))
            p->TagValue(Service.TransformBlockRectPropertyToUI(p->TagValue(), nullptr));
        const PropertyClass kindBits = p->GetClass() & 0xFF;
        // The low byte tells the Block kinds, the bits above it the category. If the full group
        // has no category, bits 8 to 15 alone are tried: a class of 0x10401 is looked up as
        // 0x10400, then as 0x0400.
        const std::uint32_t group = p->GetClass() & ~0xFFu;
        wxPGProperty* category = nullptr;
        auto it = categories.find(group);
        if (it == categories.end())
            it = categories.find(p->GetClass() & 0xFF00u);
        if (it != categories.end())
            category = it->second;
        // Ruler tabs go on without a category because AppendTFRulerProperty finds its own; any
        // other property without one gets no row.
        if (category == nullptr && group != 0x8000)
            continue;
        wxPGProperty* row = nullptr;
        // The first match decides. A property with a value dialog gets that row even if it also
        // has a list, and a custom property reaches AppendCustomProperty only when no earlier mode
        // fits.
        if (group == 0x8000) {
            CTextflowRulerTab tab(p, list);
            row = AppendTFRulerProperty(&tab);
        } else if (p->TagHasMode(TAG_VALUE_DIALOG)) {
            row = SetExtraProperty(category, p);
        } else if (p->TagHasMode(TAG_BOOLEAN)) {
            row = SetCheckProperty(category, p);
        } else if (p->TagHasMode(TAG_CLOSED_LIST)) {
            row = SetChoiceProperty(category, p, kinds);
        } else if (p->TagHasMode(TAG_OPEN_LIST)) {
            row = SetComboProperty(category, p);
        } else if (p->GetClass() & PROPCLASS_CUSTOM) {
            row = AppendCustomProperty(p);
        } else {
            row = SetEditProperty(category, p, false);
        }
        if (row != nullptr) {
            // The link from row to property on which ScriptSetRow and the ruler sorting rely.
            row->SetClientData(p);
            pPage->SetPropertyHelpString(row, p->wxTagDescription());
            // A property of another Block kind still gets its row, only hidden, so it can be found
            // by name.
            if ((kindBits & kinds) == 0)
                row->Hide(true, wxPG_RECURSE);
        }
    }
    SortTFRulerProperties();
    if (groupStatus.empty())
        InitGroupStatus();
    else
        RestoreGroupStatus();
    SetHidden(kinds, false);

    wxPGProperty* row = select.empty() ? nullptr : pPage->GetPropertyByName(select);
    if (row != nullptr && !row->HasFlag(wxPG_PROP_HIDDEN)) {
        SelectRow(row, true);
        // SelectRow raises no selection event, so the dialog is told directly.
        pOwner->ProcessSelected(pPage, row, row->GetValueAsString());
    } else {
        SelectRow(FindCategory(1262), false);
    }
}

void CMainPropertyGrid::ShowStoredValue(wxPGProperty* row, const CMarkupProperties* p)
{
    // The stored value must be given in the row's own type: a bool, one of the choice labels, or
    // text. For textrendering the stored number is not a label, so the row shows the first choice.
    if (row->IsKindOf(wxCLASSINFO(wxBoolProperty)))
        row->SetValue(wxVariant(p->TagBoolValue()));
    else if (row->IsKindOf(wxCLASSINFO(wxEnumProperty)))
        row->SetValueFromString(p->IsTagName("textrendering") ? row->GetChoices().GetLabel(0) : p->wxTagValue());
    else
        row->SetValue(wxVariant(p->wxTagValue(), wxEmptyString));
    row->RefreshEditor();
}

bool CMainPropertyGrid::ScriptSetRow(const wxString& rowName, const wxString& value)
{
    wxPGProperty* row = pPage->GetPropertyByName(rowName);
    if (row == nullptr) {
        // The property's own name, for the two shrink limits.
        for (wxPropertyGridIterator it = pPage->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
            // The category test comes before the cast because a category's client data may be a
            // number. This search lets "shrinklimit_tf" find the row that is named "shrinklimit "
            // in the grid.
            const auto* p = (*it)->IsCategory() ? nullptr : static_cast<const CMarkupProperties*>((*it)->GetClientData());
            if (p != nullptr && p->wxTagName() == rowName)
                row = *it;
        }
    }
    if (row == nullptr || row->IsCategory() || row->GetClientData() == nullptr)
        return false;
    // Through the grid's own change path, so that the checks and handlers
    // run as for a typed value.
    wxVariant v;
    // StringToValue also returns false when the text brings no change, so false alone is no
    // refusal. A string row takes the text anyway; another row is refused only if it does not
    // already show that text, and otherwise its present value is sent.
    if (!row->StringToValue(v, value, wxPG_FULL_VALUE)) {
        if (row->IsKindOf(wxCLASSINFO(wxStringProperty)))
            v = wxVariant(value, wxEmptyString);
        else if (row->GetValueAsString() != value)
            return false;
        else
            v = row->GetValue();
    }
    // A value the dialog's checks refuse is shown to the user as refused
    // (an alert); the row and the value were still the dialog's own.
    pPage->ChangePropertyValue(row, v);
    return true;
}
