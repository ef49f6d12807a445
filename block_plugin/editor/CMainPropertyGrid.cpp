// The grid's category tree, visibility and group state.
#include "editor/CMainPropertyGrid.h"

#include <wx/propgrid/advprops.h>
#include <wx/propgrid/props.h>
#include <wx/stattext.h>

#include "editor/CMainPropertyDlg.h"
#include "editor/wxCustomPropertyDialog.h"
#include "model/CMarkupBlockProperties.h"
#include "service/CService.h"

namespace {
// One category of the tree. The kinds value becomes the category's client data and is tested bit
// by bit in SetHidden, while key is its index in the categories map. A parent must stand before
// its children in the table, because SetTreeStructure looks it up among the categories already
// added.
struct CategoryRow {
    int label;
    int parent;  // label of the parent, 0 at top level
    std::uint32_t key;
    PropertyClass kinds;
};

// The category tree in the order in which it is built.
const CategoryRow kCategories[] = {
    {1262, 0, 0x100, 60},          {1263, 0, 0x200, 60},          {1406, 1263, 0x400200, 12},
    {1407, 1263, 0x800200, 12},    {1408, 1263, 0x1000200, 12},   {1409, 1263, 0x2000200, 12},
    {1411, 1263, 0x8000200, 60},   {1264, 0, 0x400, 12},          {1265, 0, 0x800, 8},
    {1400, 1265, 0x10800, 8},      {1401, 1265, 0x20800, 8},      {1402, 1265, 0x40800, 8},
    {1412, 1265, 0x8800, 8},       {1403, 1265, 0x80800, 8},      {1404, 1265, 0x100800, 8},
    {1405, 1265, 0x200800, 8},     {1266, 0, 0x1000, 60},         {1267, 0, 0x2000, 60},
    {1268, 0, 0x4000, 60},
};

constexpr int kNoteLabel = 1326;
constexpr int kRulerLabel = 1412;

wxString Text(int id)
{
    return Service.GetwxStringByID(id);
}

// For a category the client data pointer is the mask itself and must not be dereferenced. Other
// rows keep a CMarkupProperties pointer in the same place, so callers have to test IsCategory()
// first.
PropertyClass KindMask(wxPGProperty* category)
{
    return static_cast<PropertyClass>(reinterpret_cast<std::uintptr_t>(category->GetClientData()));
}
}  // namespace

// The page must be added before the grid is fetched and set up. Column 0 is made editable so that
// labels can be edited. The registered editor passes to wxWidgets, which frees it.
CMainPropertyGrid::CMainPropertyGrid(CMainPropertyDlg* owner, int id, const wxPoint& pos, const wxSize& size,
                                     long style, const wxString& name)
    : wxPropertyGridManager(owner, id, pos, size, style, name), pOwner(owner)
{
    AddPage();
    pPage = GetGrid();
    pPage->MakeColumnEditable(0, true);
    wxPropertyGridInterface::RegisterAdditionalEditors();
    pDialogEditor = wxPropertyGrid::RegisterEditorClass(new wxCustomPropertyDialog(owner));
    // These choices are global to wxPropertyGrid: entry 0 is the false text and entry 1 the true
    // text, so the change applies to every grid in the process.
    wxPGGlobalVars->m_boolChoices[0].SetText(Service.GetwxStringByID(3));
    wxPGGlobalVars->m_boolChoices[1].SetText(Service.GetwxStringByID(2));
}

CMainPropertyGrid::~CMainPropertyGrid()
{
    categories.clear();
    groupStatus.clear();
}

// The map goes first because its pointers end with the rows. The group states are kept, since they
// are stored by label and RestoreGroupStatus can use them for the next set of rows.
void CMainPropertyGrid::ClearRows()
{
    categories.clear();
    pPage->Clear();
    SetDescribedProperty(nullptr);
}

// Null clears the selection. The help area is filled from the selection the grid ends up with, not
// from the argument.
void CMainPropertyGrid::SelectRow(wxPGProperty* row, bool focus)
{
    if (row != nullptr)
        pPage->SelectProperty(row, focus);
    else
        pPage->ClearSelection(false);
    SetDescribedProperty(pPage->GetSelection());
}

// The help control is missing when the manager has no description box; the result is then empty.
wxString CMainPropertyGrid::HelpText() const
{
    return m_pTxtHelpContent != nullptr ? m_pTxtHelpContent->GetLabel() : wxString();
}

// Compares the displayed label, so two categories with the same text could not be told apart: the
// first one wins. Hidden and collapsed categories are found too; null means that there is none.
wxPGProperty* CMainPropertyGrid::FindCategory(int labelId) const
{
    const wxString label = Text(labelId);
    for (wxPropertyGridIterator it = pPage->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it)
        if ((*it)->IsCategory() && (*it)->GetLabel() == label)
            return *it;
    return nullptr;
}

// Builds the categories without their properties. The note category comes first and is not entered
// in the categories map; SetHidden finds it by its label.
void CMainPropertyGrid::SetTreeStructure(PropertyClass)
{
    const wxColour colour(0, 0, 90, 255);
    auto* note = new wxPropertyCategory(Text(kNoteLabel), Text(kNoteLabel));
    pPage->Append(note);
    note->SetClientData(reinterpret_cast<void*>(static_cast<std::uintptr_t>(60)));
    for (const CategoryRow& row : kCategories) {
        const wxString label = Text(row.label);
        auto* category = new wxPropertyCategory(label, label);
        if (row.parent == 0)
            pPage->Append(category);
        else
            pPage->AppendIn(FindCategory(row.parent), category);
        category->SetClientData(reinterpret_cast<void*>(static_cast<std::uintptr_t>(row.kinds)));
        categories[row.key] = category;
        category->SetTextColour(colour, 0);
    }
}

void CMainPropertyGrid::SetEntryHidden(wxPGProperty* entry, bool hidden)
{
    entry->Hide(hidden, wxPG_RECURSE);
}

// Decides anew for each entry, including those now hidden, which is how they can reappear. hideAll
// affects the property rows; categories still follow their masks.
void CMainPropertyGrid::SetHidden(PropertyClass kinds, bool hideAll)
{
    const wxString note = Text(kNoteLabel);
    const wxString ruler = Text(kRulerLabel);
    // Holds the decision for the entry before. A row without a property passes it on and is not
    // hidden or shown by itself.
    bool previous = false;
    for (wxPropertyGridIterator it = pPage->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
        wxPGProperty* entry = *it;
        bool hidden = false;
        if (entry->IsCategory()) {
            // One shared bit is enough: for kinds 4, a category with mask 12 stays (12 & 4 = 4)
            // and one with mask 8 goes (8 & 4 = 0).
            hidden = (KindMask(entry) & kinds) == 0;
            // Ruler tabs need more than a matching mask: the shown list must have "textflow" set
            // to true and the ruler method chosen. Without a list the group stays hidden.
            if (entry->GetLabel() == ruler) {
                const CMarkupProperties* tf = pShownList != nullptr ? pShownList->GetProperty("textflow") : nullptr;
                const CMarkupProperties* m = pShownList != nullptr ? pShownList->GetProperty("hortabmethod") : nullptr;
                const bool on = tf != nullptr && tf->TagValue() == "true" && m != nullptr &&
                                m->wxTagValue() == Text(40);
                hidden = hidden || !on;
            }
            // The note is shown for a multiple selection and hidden otherwise; this overrides its
            // mask.
            if (entry->GetLabel() == note)
                hidden = !pOwner->IsGroupSelected();
            // A category's own decision; its rows decide for themselves.
            entry->Hide(hidden, 0);
            previous = hidden;
            continue;
        }
        const auto* p = static_cast<const CMarkupProperties*>(entry->GetClientData());
        // The order of the tests matters: never-shown and internal rows are hidden before any
        // match can show them. With several Blocks a row must cover all the kinds, with one Block
        // a shared bit is enough. For kinds 12, a class with just bit 4 is hidden in a group but
        // shown for a single Block.
        if (hideAll)
            hidden = true;
        else if (p == nullptr)
            hidden = previous;
        else if (p->TagHasMode(TAG_NEVER_SHOWN) || p->TagHasMode(TAG_INTERNAL))
            hidden = true;
        else if ((p->GetClass() & kinds) == kinds)
            hidden = false;
        else if (p->TagHasMode(TAG_ALWAYS_SHOWN))
            hidden = false;
        else if (pOwner->IsGroupSelected())
            hidden = true;
        else
            hidden = (p->GetClass() & kinds) == 0;
        // Hiding works recursively, so child rows without a property of their own follow the row
        // they belong to.
        if (p != nullptr)
            SetEntryHidden(entry, hidden);
        previous = hidden;
    }
    pPage->Refresh();
}

// The low byte of the active class holds the kind bits: 0x104 gives 4.
void CMainPropertyGrid::HideAll()
{
    SetHidden(pOwner->GetActiveClass() & 0xFF, true);
}

// Collapses all categories but records just labels not seen before, so that a state kept earlier
// is not overwritten.
void CMainPropertyGrid::InitGroupStatus()
{
    for (wxPropertyGridIterator it = pPage->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
        if (!(*it)->IsCategory())
            continue;
        (*it)->SetExpanded(false);
        if (groupStatus.find((*it)->GetLabel()) == groupStatus.end())
            groupStatus[(*it)->GetLabel()] = kGroupCollapsed;
    }
}

void CMainPropertyGrid::KeepGroupStatus()
{
    for (wxPropertyGridIterator it = pPage->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
        if (!(*it)->IsCategory())
            continue;
        // An empty category counts as collapsed, whatever its expanded flag says.
        const bool open = (*it)->IsExpanded() && (*it)->GetChildCount() > 0;
        groupStatus[(*it)->GetLabel()] = open ? kGroupExpanded : kGroupCollapsed;
    }
}

// States are looked up by label because the category objects may have been rebuilt since
// KeepGroupStatus ran.
void CMainPropertyGrid::RestoreGroupStatus()
{
    for (wxPropertyGridIterator it = pPage->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
        if (!(*it)->IsCategory())
            continue;
        (*it)->SetExpanded(groupStatus[(*it)->GetLabel()] == kGroupExpanded);
    }
}

// Applies to the group and its tabs together, so that a change of method takes effect without a
// full SetHidden pass.
void CMainPropertyGrid::ShowRulerGroup(bool show)
{
    if (wxPGProperty* ruler = FindCategory(kRulerLabel)) {
        ruler->Hide(!show, wxPG_RECURSE);
        pPage->Refresh();
    }
}

void CMainPropertyGrid::ExpandRulerGroup()
{
    if (wxPGProperty* ruler = FindCategory(kRulerLabel))
        if (!ruler->IsExpanded() || ruler->GetChildCount() == 0)
            pPage->Expand(ruler);
}

void CMainPropertyGrid::ExpandAll(bool expand)
{
    pPage->ExpandAll(expand);
}
