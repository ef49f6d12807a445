/*
 * Shows a choice list as a tree, mirrors the selected entries as text and hands that text to the
 * property on OK. Initialize must run after construction, because the constructor leaves the tree
 * without pictures and entries. Entries outside groups are added at once, while a group gets only
 * its heading and is filled when it is first expanded. Adding an entry also records its label and
 * value in labelToValue, which the selection handlers use to refuse headings and to build the
 * text. Scripts act through the same tree events as the user.
 */
#include "editor/CChooseDlg.h"

#include <functional>
#include <vector>

#include <wx/button.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "editor/CChosenNodeList.h"
#include "editor/CMainPropertyDlg.h"
#include "model/CMarkupProperties.h"
#include "service/CService.h"

namespace {
wxString Label(int id)
{
    return Service.GetwxStringByID(id);
}

std::string Utf8(const wxString& s)
{
    return s.ToStdString(wxConvUTF8);
}

// The four pictures are XPM data: 14 pixels wide, 13 high, two colours, one character per pixel.
// The size must agree with the image list made in Initialize.
const char* const check0[] = {"14 13 2 1", "  c gray100", "x c black", "              ", "              ",
                              "  xxxxxxxxxx  ", "  x        x  ", "  x        x  ", "  x        x  ",
                              "  x        x  ", "  x        x  ", "  x        x  ", "  x        x  ",
                              "  xxxxxxxxxx  ", "              ", "              "};
const char* const check1[] = {"14 13 2 1", "  c gray100", "x c black", "              ", "              ",
                              "  xxxxxxxxxx  ", "  xx      xx  ", "  x x    x x  ", "  x  x  x  x  ",
                              "  x   xx   x  ", "  x  x  x  x  ", "  x x    x x  ", "  xx      xx  ",
                              "  xxxxxxxxxx  ", "              ", "              "};
const char* const radio0[] = {"14 13 2 1", "  c gray100", "x c black", "              ", "              ",
                              "   xxxxxxxx   ", "  x        x  ", "  x        x  ", "  x        x  ",
                              "  x        x  ", "  x        x  ", "  x        x  ", "  x        x  ",
                              "   xxxxxxxx   ", "              ", "              "};
const char* const radio1[] = {"14 13 2 1", "  c gray100", "x c black", "              ", "              ",
                              "   xxxxxxxx   ", "  xx      xx  ", "  x x    x x  ", "  x  x  x  x  ",
                              "  x   xx   x  ", "  x  x  x  x  ", "  x x    x x  ", "  xx      xx  ",
                              "   xxxxxxxx   ", "              ", "              "};

// A node with this name is a heading. Its description is the group's label, and the nodes up to
// the next heading are the group's entries.
constexpr const char* kGroup = "Group";

// A group is being filled (shared by all choosers).
bool bBusy = false;
}  // namespace

wxBEGIN_EVENT_TABLE(CChooseDlg, wxDialog)
    EVT_TREE_ITEM_EXPANDING(1356, CChooseDlg::OnExpanding)
    EVT_TREE_ITEM_COLLAPSED(1356, CChooseDlg::OnCollapsed)
    EVT_TREE_SEL_CHANGING(1356, CChooseDlg::OnSelChanging)
    EVT_TREE_SEL_CHANGED(1356, CChooseDlg::OnSelChanged)
    EVT_BUTTON(5100, CChooseDlg::OnOk)
wxEND_EVENT_TABLE()

CChooseDlg::CChooseDlg(CMainPropertyDlg* parent, const wxString& title, CMarkupProperties* property,
                       CChosenNodeList* list)
    : CValueDialog(parent, title, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "dialog"), pParentDlg(parent),
      pProperty(property), pNodeList(list)
{
    // Decides more than the layout: without this mode the field is read-only, and OnOk takes that
    // as the sign to store the text without validation.
    const bool freeTyping = property->TagHasMode(4);
    const wxSize textSize = freeTyping ? wxSize(250, 24) : wxSize(500, 24);
    const wxSize treeSize = freeTyping ? wxSize(250, 150) : wxSize(500, 500);
    pText = new wxTextCtrl(this, 1355, property->wxTagValue(), wxDefaultPosition, textSize,
                           freeTyping ? 0 : wxTE_READONLY, wxDefaultValidator, "text");
    pTree = new wxTreeCtrl(this, 1356, wxDefaultPosition, treeSize,
                           wxTR_HAS_BUTTONS | wxTR_NO_LINES | wxTR_MULTIPLE | wxTR_ROW_LINES | wxTR_HIDE_ROOT |
                               wxTR_FULL_ROW_HIGHLIGHT,
                           wxDefaultValidator, "treeCtrl");
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(pText, 0, wxEXPAND | wxALL, 10);
    top->Add(pTree, 1, wxEXPAND | wxALL, 10);
    top->AddSpacer(10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, 5100, Label(1349), wxDefaultPosition, wxSize(100, 24)), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->AddSpacer(5);
    buttons->Add(new wxButton(this, 5101, Label(1348), wxDefaultPosition, wxSize(100, 24)), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    SetSizerAndFit(top);
    // The second button has no entry in the event table. As the escape id it is handled by
    // wxDialog itself, which closes the dialog without reaching OnOk.
    SetEscapeId(5101);
}

CChooseDlg::~CChooseDlg()
{
    labelToValue.clear();
}

void CChooseDlg::Initialize()
{
    // Index 0 is the unselected picture and index 1 the selected one. AppendEntry, Select and the
    // selection handlers rely on this order.
    auto* images = new wxImageList(14, 13, true, 2);
    if (pNodeList->Multiselected()) {
        images->Add(wxBitmap(check0));
        images->Add(wxBitmap(check1));
    } else {
        images->Add(wxBitmap(radio0));
        images->Add(wxBitmap(radio1));
    }
    // The tree takes ownership of the list, so it must not be deleted here.
    pTree->AssignImageList(images);
    FillHierarchy();
}

// A nameless entry must equal the whole value. A named one only has to occur in it, because a
// value can hold several names separated by spaces.
bool CChooseDlg::Matches(const CChosenNode& node) const
{
    const std::string value = pProperty->TagValue();
    const std::string name = node.GetName();
    if (name.empty())
        return value == node.GetDescription();
    return value.find(name) != std::string::npos;
}

// An entry with description "Left" and name "l" is labelled "Left (l)" and stands for "l"; without
// a name, "Left" is both label and value. The label is the key for finding the value later, and
// for equal labels the first value stays.
wxTreeItemId CChooseDlg::AppendEntry(const wxTreeItemId& parent, const CChosenNode& node)
{
    const std::string name = node.GetName();
    const std::string label = name.empty() ? node.GetDescription() : node.GetDescription() + " (" + name + ")";
    const std::string value = name.empty() ? node.GetDescription() : name;
    labelToValue.emplace(label, value);
    const wxTreeItemId item = pTree->AppendItem(parent, wxString::FromUTF8(label.c_str()), 0, 1);
    return item;
}

void CChooseDlg::Select(const wxTreeItemId& item, bool select)
{
    pTree->SelectItem(item, select);
    // The state is read back from the tree instead of taken from the argument, since OnSelChanging
    // may have vetoed the selection.
    pTree->SetItemImage(item, pTree->IsSelected(item) ? 1 : 0);
}

// Walks the flat node list once, with inGroup and skipGroup remembering the position relative to
// the headings. Groups that hold a match are opened, the others stay closed and empty.
void CChooseDlg::FillHierarchy()
{
    const wxTreeItemId root = pTree->AddRoot(wxEmptyString);
    wxTreeItemId group;
    bool inGroup = false;
    bool skipGroup = false;
    for (int i = 0; i < pNodeList->GetNumOfNodes(); ++i) {
        const CChosenNode* node = pNodeList->GetNthNode(static_cast<unsigned long>(i));
        if (node->GetName() == kGroup) {
            group = pTree->AppendItem(root, node->GetwxDescription());
            pTree->SetItemBold(group, true);
            // The group has no children yet. This gives it an expander button, so that the user
            // can open it and OnExpanding can fill it.
            pTree->SetItemHasChildren(group, true);
            inGroup = true;
            skipGroup = false;
            continue;
        }
        if (!inGroup) {
            const wxTreeItemId item = AppendEntry(root, *node);
            if (Matches(*node)) {
                // In other cases a matching entry outside the groups is only scrolled into view,
                // not selected.
                if (pProperty->TagValue() == "_auto" || pNodeList->Deepness() == 1)
                    Select(item, true);
                pTree->EnsureVisible(item);
            }
            continue;
        }
        // One match per group is enough, because expanding the group already selects all its
        // matching entries. The next heading ends the skipping.
        if (skipGroup || !Matches(*node))
            continue;
        // Raises OnExpanding, which creates the children. FindItem below would find nothing before
        // that.
        pTree->Expand(group);
        const std::string name = node->GetName();
        // Must be composed exactly as in AppendEntry, as the entry is looked up by this text.
        const std::string label =
            name.empty() ? node->GetDescription() : node->GetDescription() + " (" + name + ")";
        const wxTreeItemId shown = FindItem(group, wxString::FromUTF8(label.c_str()));
        if (shown.IsOk())
            pTree->EnsureVisible(shown);
        skipGroup = true;
    }
    pTree->Refresh();
}

// Searches depth first and returns the first item with the label, or an invalid id. Entries of
// groups that were never opened do not exist in the tree and cannot be found.
wxTreeItemId CChooseDlg::FindItem(const wxTreeItemId& from, const wxString& label) const
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = pTree->GetFirstChild(from, cookie); child.IsOk();
         child = pTree->GetNextChild(from, cookie)) {
        if (pTree->GetItemText(child) == label)
            return child;
        if (pTree->ItemHasChildren(child)) {
            const wxTreeItemId found = FindItem(child, label);
            if (found.IsOk())
                return found;
        }
    }
    return wxTreeItemId();
}

void CChooseDlg::FillGroup(const wxTreeItemId& group)
{
    // More than one child means the group was filled before. Filling it again would lose the
    // selection made since then.
    if (pTree->GetChildrenCount(group, true) > 1)
        return;
    pTree->DeleteChildren(group);
    const wxString label = pTree->GetItemText(group);
    bool inside = false;
    for (int i = 0; i < pNodeList->GetNumOfNodes(); ++i) {
        const CChosenNode* node = pNodeList->GetNthNode(static_cast<unsigned long>(i));
        if (node->GetName() == kGroup) {
            if (inside)
                break;
            // The group is recognised by its heading text. Entries are taken from there up to the
            // next heading, where the loop stops.
            inside = node->GetwxDescription() == label;
            continue;
        }
        if (!inside)
            continue;
        const wxTreeItemId item = AppendEntry(group, *node);
        if (Matches(*node))
            Select(item, true);
    }
}

void CChooseDlg::OnExpanding(wxTreeEvent& event)
{
    if (bBusy)
        return;
    // Expansions raised while a group is being filled are ignored, in this dialog and in any other
    // chooser.
    bBusy = true;
    FillGroup(event.GetItem());
    pTree->Refresh();
    bBusy = false;
}

void CChooseDlg::OnCollapsed(wxTreeEvent&)
{
    pTree->Refresh();
}

void CChooseDlg::OnSelChanging(wxTreeEvent& event)
{
    if (bUpdating)
        return;
    // Unselecting below raises selection events of its own, and this flag makes both handlers
    // ignore them. It has to be reset before returning, or the dialog would stop reacting to
    // selections.
    bUpdating = true;
    const wxTreeItemId item = event.GetItem();
    // The tree is always created for multiple selection, so a single choice is enforced here by
    // dropping the earlier entry and its picture before the new one is selected.
    if (!pNodeList->Multiselected()) {
        wxArrayTreeItemIds selected;
        if (pTree->GetSelections(selected) > 0 && selected[0] != item) {
            pTree->UnselectAll();
            for (const wxTreeItemId s : selected)
                pTree->SetItemImage(s, 0);
        }
    }
    // Headings are never entered in labelToValue, so they are vetoed here, as are an invalid item
    // and an entry with an empty value.
    auto it = item.IsOk() ? labelToValue.find(Utf8(pTree->GetItemText(item))) : labelToValue.end();
    if (it == labelToValue.end() || it->second.empty())
        event.Veto();
    bUpdating = false;
}

void CChooseDlg::OnSelChanged(wxTreeEvent&)
{
    if (bUpdating)
        return;
    bUpdating = true;
    // The selected entries in tree order.
    std::vector<wxTreeItemId> order;
    // A std::function, so that the lambda can call itself for the children of groups. It also
    // brings every picture in line with the selection on the way.
    std::function<void(const wxTreeItemId&)> walk = [&](const wxTreeItemId& parent) {
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = pTree->GetFirstChild(parent, cookie); child.IsOk();
             child = pTree->GetNextChild(parent, cookie)) {
            pTree->SetItemImage(child, pTree->IsSelected(child) ? 1 : 0);
            if (pTree->IsSelected(child))
                order.push_back(child);
            walk(child);
        }
    };
    walk(pTree->GetRootItem());
    std::string text;
    // The text follows tree order, not the order of clicks: selecting the entry for "C" and then
    // the one for "A" above it gives "A C".
    for (const wxTreeItemId& item : order) {
        auto it = labelToValue.find(Utf8(pTree->GetItemText(item)));
        if (it == labelToValue.end())
            continue;
        if (!text.empty())
            text += " ";
        text += it->second;
    }
    // Replaces the whole field, including anything typed. ChangeValue, unlike SetValue, sends no
    // text event.
    pText->ChangeValue(wxString::FromUTF8(text.c_str()));
    pTree->Refresh();
    bUpdating = false;
}

// Labels are compared in full, so a script must give "Left (l)" and not just "Left" for a named
// entry. An unknown label gives kUnknown, and other controls go to the base class.
ScriptSetting CChooseDlg::ScriptSet(const std::string& control, const std::string& value)
{
    const wxString label = wxString::FromUTF8(value.c_str());
    if (control == "expand") {
        const wxTreeItemId group = FindItem(pTree->GetRootItem(), label);
        if (!group.IsOk())
            return ScriptSetting::kUnknown;
        pTree->Expand(group);
        return ScriptSetting::kTaken;
    }
    if (control != "select" && control != "add" && control != "unselect")
        return CValueDialog::ScriptSet(control, value);
    wxTreeItemId item = FindItem(pTree->GetRootItem(), label);
    if (!item.IsOk()) {
        // An entry of a group not yet opened: open the groups in turn.
        wxTreeItemIdValue cookie;
        for (wxTreeItemId g = pTree->GetFirstChild(pTree->GetRootItem(), cookie); g.IsOk() && !item.IsOk();
             g = pTree->GetNextChild(pTree->GetRootItem(), cookie))
            if (pTree->ItemHasChildren(g) && pTree->GetChildrenCount(g, true) <= 1) {
                pTree->Expand(g);
                item = FindItem(g, label);
            }
    }
    if (!item.IsOk())
        return ScriptSetting::kUnknown;
    // "add" skips this and so keeps the present selection.
    if (control == "select")
        pTree->UnselectAll();
    // Through the tree's own events, as a click would.
    pTree->SelectItem(item, control != "unselect");
    // A group entry is never selected.
    return pTree->IsSelected(item) == (control != "unselect") ? ScriptSetting::kTaken : ScriptSetting::kRefused;
}

void CChooseDlg::OnOk(wxCommandEvent&)
{
    const wxString text = pText->GetValue();
    // Read-only text was put together from list entries, so it is stored as it stands.
    if (!pText->IsEditable()) {
        pProperty->wxTagValue(text);
        EndModal(5100);
        return;
    }
    // Typed text has to pass the parent dialog's validation. If that fails, or there is no parent,
    // the dialog stays open with the text unchanged.
    if (pParentDlg != nullptr && pParentDlg->ValidateValue(pProperty, text))
        EndModal(5100);
}
