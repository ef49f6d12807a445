// Property lists: finding, adding, renaming and updating properties, the
// list's Block kind, copies between lists, key-name checks and the tabs of
// the Textflow ruler.
#include "model/CMarkupBlockProperties.h"

#include <cmath>
#include <cstdlib>

#include "model/CColorSpaceProperty.h"
#include "model/CMarkupBlock.h"
#include "service/CService.h"
#include "service/PropertyService.h"

namespace {

// Keeps a Block's properties in two structures that must change together: a map from name to
// object, which owns the objects, and a vector of names, which holds their order. Properties come
// in through EnterNewProperty, leave through TakeProperty and change their key through Rename.
// Adding or taking out an index key is passed on to the owning Block. For the Textflow ruler,
// ParseTexFlowRuler splits the stored text into one property per tab, and ConstructTextFlowRuller
// later joins those tabs back into text and removes them.
bool IsTab(const CMarkupProperties* p)
{
    return p != nullptr && (p->GetClass() & PROPCLASS_TAB) != 0;
}

// The decimal number at the start of a tab's value.
int TabPosition(const CMarkupProperties* p)
{
    // Reading stops at the first character that is not part of a whole number, so "12.5 left"
    // counts as 12 and a value without a leading number as 0.
    return std::atoi(p->TagValue().c_str());
}

}  // namespace

// ---- Construction ----------------------------------------------------------------------

CMarkupBlockProperties::CMarkupBlockProperties(int blockNumber)
{
    InitializeProperties(blockNumber);
}

CMarkupBlockProperties::CMarkupBlockProperties(int blockNumber, const CMarkupBlockProperties* source)
{
    // Without a source the list stays empty; the standard properties are not filled in.
    if (source == nullptr)
        return;
    // Going through names rather than the map carries the source's order over.
    for (const std::string& name : source->names) {
        const CMarkupProperties* p = source->GetProperty(name);
        if (p != nullptr)
            AddNewProperty(CopyProperty(p), false);
    }
    // The copied ID is still the source's and has to be replaced.
    UpdateProperty("ID", blockNumber);
    const CMarkupProperties* name = source->GetProperty("Name");
    const std::string block = Service.GetStringByID(1);
    // A Name still equal to string 1 gets the number added: if that string were "Block", number 7
    // would give "Block_7". Another name is kept as it is, so the copy then shares it with its
    // source.
    if (name != nullptr && name->TagValue() == block)
        UpdateProperty("Name", block + "_" + PropertyService::FormatCInt(blockNumber));
}

CMarkupBlockProperties::~CMarkupBlockProperties()
{
    // This also notifies the owning Block, so pOwnerBlock must be null or still valid when the
    // list is destroyed.
    ClearAllProperties(true);
    names.clear();
}

void CMarkupBlockProperties::KeyPropertyChanged()
{
    if (pOwnerBlock != nullptr)
        pOwnerBlock->KeysChanged();
}

// The caller owns the result. A property with the colour mode becomes a CColorSpaceProperty even
// if the source object is a plain one, because later code finds colours by dynamic_cast.
CMarkupProperties* CMarkupBlockProperties::CopyProperty(const CMarkupProperties* p)
{
    if (p->TagHasMode(TAG_COLOR)) {
        if (const auto* colour = dynamic_cast<const CColorSpaceProperty*>(p))
            return new CColorSpaceProperty(colour);
        return new CColorSpaceProperty(p);
    }
    return new CMarkupProperties(p);
}

// ---- Access -------------------------------------------------------------------------------

CMarkupProperties* CMarkupBlockProperties::GetProperty(const std::string& name) const
{
    auto it = properties.find(name);
    return it != properties.end() ? it->second : nullptr;
}

CMarkupProperties* CMarkupBlockProperties::wxGetProperty(const wxString& name) const
{
    return GetProperty(WxToUTF8(name));
}

// Counts in the map's order, sorted by name, whereas GetNthName counts in list order; the same
// index can therefore mean different properties in the two.
CMarkupProperties* CMarkupBlockProperties::GetNthProperty(int i) const
{
    if (i < 0 || i >= GetSize())
        return nullptr;
    auto it = properties.begin();
    std::advance(it, i);
    return it->second;
}

std::string CMarkupBlockProperties::GetNthName(int i) const
{
    if (i < 0 || i >= GetNumOfNames())
        return std::string();
    return names[static_cast<size_t>(i)];
}

int CMarkupBlockProperties::GetTextflowRulerSize() const
{
    int n = 0;
    for (const auto& entry : properties)
        if (IsTab(entry.second))
            ++n;
    return n;
}

// ---- Changing -------------------------------------------------------------------------------

void CMarkupBlockProperties::EnterNewProperty(CMarkupProperties* p)
{
    // The name must not be in the map yet, or the pointer stored there would be overwritten and
    // its object lost. AddNewProperty checks this first.
    const std::string name = p->TagName();
    if (!IsTab(p)) {
        names.push_back(name);
    } else {
        // A tab goes before the first tab with a greater position: with tabs at 10 and 30, a new
        // one at 20 lands between them. One at an equal position follows the existing tab, and one
        // greater than the rest goes to the end of the list.
        const int position = TabPosition(p);
        auto at = names.end();
        for (auto it = names.begin(); it != names.end(); ++it) {
            const CMarkupProperties* q = GetProperty(*it);
            if (IsTab(q) && TabPosition(q) > position) {
                at = it;
                break;
            }
        }
        names.insert(at, name);
    }
    properties[name] = p;
    p->OwnerList(this);
    // Notified last, when the property can already be found in the list.
    if (p->IsIndexKey())
        KeyPropertyChanged();
}

// Takes ownership of p in both cases. If the name exists, p is merged into the existing property
// and deleted, so callers must not use the pointer afterwards but look the property up by name.
int CMarkupBlockProperties::AddNewProperty(CMarkupProperties* p, bool bAddModes)
{
    if (p == nullptr)
        return -1;
    CMarkupProperties* existing = GetProperty(p->TagName());
    if (existing != nullptr) {
        existing->MergeProperties(p, bAddModes);
        delete p;
        // A colour's handlers follow its new value text.
        if (auto* colour = dynamic_cast<CColorSpaceProperty*>(existing))
            colour->ParsePropertyValue();
        return 0;
    }
    EnterNewProperty(p);
    return 0;
}

int CMarkupBlockProperties::AddNewProperty(const std::string& name, const std::string& value,
                                           const std::string& description, PropertyClass c,
                                           std::uint32_t mode)
{
    CMarkupProperties* p = nullptr;
    if ((mode & TAG_COLOR) != 0) {
        p = new CColorSpaceProperty(name, value, description, c, mode);
    } else {
        std::string v = value;
        // Numeric values are stored in the local number format; colours skip this and keep their
        // text as given.
        if ((mode & (TAG_NUMBER | TAG_VARIABLE_COUNT)) != 0)
            v = Service.GetFloatAsLocal(v);
        p = new CMarkupProperties(name, v, description, c, mode);
    }
    return AddNewProperty(p, true);
}

// Hands the property over to the caller, who must delete it or enter it in a list. Null when the
// name is unknown.
CMarkupProperties* CMarkupBlockProperties::TakeProperty(const std::string& name)
{
    auto it = properties.find(name);
    if (it == properties.end())
        return nullptr;
    CMarkupProperties* p = it->second;
    properties.erase(it);
    for (auto n = names.begin(); n != names.end(); ++n)
        if (*n == name) {
            names.erase(n);
            break;
        }
    p->OwnerList(nullptr);
    if (p->IsIndexKey())
        KeyPropertyChanged();
    return p;
}

int CMarkupBlockProperties::RemoveProperty(const std::string& name)
{
    // An unknown name yields null, which delete ignores, so removing a missing property also
    // returns 0.
    delete TakeProperty(name);
    return 0;
}

void CMarkupBlockProperties::ClearCustomProperties(PropertyClass c)
{
    // Runs backwards because RemoveProperty erases from names: after index 1 of three is removed,
    // index 0 still points at the entry to be looked at next.
    for (size_t i = names.size(); i-- > 0;) {
        const std::string name = names[i];
        CMarkupProperties* p = GetProperty(name);
        // The class must be equal, not just share a bit, so a property that combines c with
        // another class stays.
        if (p != nullptr && p->GetClass() == c)
            RemoveProperty(name);
    }
}

// With bAll false, properties with the internal mode survive; the others are deleted.
void CMarkupBlockProperties::ClearAllProperties(bool bAll)
{
    std::map<std::string, CMarkupProperties*> kept;
    for (auto& entry : properties) {
        if (!bAll && entry.second->TagHasMode(TAG_INTERNAL))
            kept.insert(entry);
        else
            delete entry.second;
    }
    properties.clear();
    names.clear();
    KeyPropertyChanged();
    // The survivors return in the map's alphabetical order, not in the order they had in names.
    for (auto& entry : kept) {
        names.push_back(entry.first);
        properties.insert(entry);
    }
}

// Moves p to its new key. The object must carry the new name already, and no other property may
// hold it, because the map slot is overwritten. The entry in names is replaced in place, so the
// order stays.
void CMarkupBlockProperties::Rename(CMarkupProperties* p, const std::string& oldName)
{
    properties.erase(oldName);
    properties[p->TagName()] = p;
    for (std::string& n : names)
        if (n == oldName) {
            n = p->TagName();
            break;
        }
}

// Returns 0 for a missing property, a refused name and a completed change alike, so the result
// does not tell whether the name changed.
int CMarkupBlockProperties::UpdatePropertyName(const std::string& oldName, const std::string& newName,
                                               ASText newNameText)
{
    CMarkupProperties* p = GetProperty(oldName);
    if (p == nullptr)
        return 0;
    // Another property of the new name would be lost from the map.
    CMarkupProperties* other = GetProperty(newName);
    if (other != nullptr && other != p)
        return 0;
    // The text takes precedence as the new name, yet the clash test above looked at newName, so
    // both must spell the same name.
    if (newNameText != nullptr)
        p->TagASTextName(newNameText);
    else
        p->TagName(newName);
    Rename(p, oldName);
    return 0;
}

// A colour is parsed again from its new text, since its handlers do not follow TagValue by
// themselves. A missing property is created as a general one without modes or description.
int CMarkupBlockProperties::UpdateProperty(const std::string& name, const std::string& text)
{
    CMarkupProperties* p = GetProperty(name);
    if (p != nullptr) {
        p->TagValue(text);
        if (auto* colour = dynamic_cast<CColorSpaceProperty*>(p))
            colour->ParsePropertyValue();
        p->Invalidated(true);
        return 0;
    }
    return AddNewProperty(name, text, std::string(), PROPCLASS_GENERAL, 0);
}

int CMarkupBlockProperties::UpdateProperty(const std::string& name, float value)
{
    // Values below 1 keep three decimals so that small amounts survive: 0.25 is written as 0.250,
    // 12.34 as 12.3 and zero as 0.0, before the conversion to the local format.
    const char* format = (value == 0.0f || std::fabs(value) >= 1.0f) ? "%.1f" : "%.3f";
    return UpdateProperty(name, Service.GetFloatAsLocal(FormatC(format, value)));
}

int CMarkupBlockProperties::UpdateProperty(const std::string& name, int value)
{
    return UpdateProperty(name, PropertyService::FormatCInt(value));
}

int CMarkupBlockProperties::UpdateBoolProperty(const std::string& name, bool value)
{
    return UpdateProperty(name, std::string(Service.GetStringByID(value ? 2 : 3)));
}

// Can change the list although it reads like a getter: a Subtype equal to string 85 is replaced by
// a definite text kind. A missing or unknown Subtype yields both text bits, so callers should test
// bits, not equality.
PropertyClass CMarkupBlockProperties::PropertyListClass()
{
    CMarkupProperties* subtype = GetProperty("Subtype");
    if (subtype == nullptr)
        return PROPCLASS_TEXTLINE | PROPCLASS_TEXTFLOW;
    const std::string v = subtype->TagValue();
    if (v == Service.GetStringByID(86))
        return PROPCLASS_TEXTLINE;
    if (v == Service.GetStringByID(87))
        return PROPCLASS_TEXTFLOW;
    if (v == Service.GetStringByID(88))
        return PROPCLASS_IMAGE;
    if (v == Service.GetStringByID(89))
        return PROPCLASS_PDF;
    if (v == Service.GetStringByID(85)) {
        // The "textflow" property decides here, once: the Subtype written now makes later calls
        // return from the tests above.
        const CMarkupProperties* textflow = GetProperty("textflow");
        if (textflow != nullptr && textflow->TagBoolValue()) {
            subtype->TagValue(std::string(Service.GetStringByID(87)));
            return PROPCLASS_TEXTFLOW;
        }
        subtype->TagValue(std::string(Service.GetStringByID(86)));
        return PROPCLASS_TEXTLINE;
    }
    return PROPCLASS_TEXTLINE | PROPCLASS_TEXTFLOW;
}

void CMarkupBlockProperties::PropertyListClass(PropertyClass c)
{
    // A combination such as TEXTLINE with TEXTFLOW matches no case and writes string 85, which the
    // next PropertyListClass() call settles from "textflow".
    int id = 85;
    switch (c) {
    case PROPCLASS_TEXTFLOW: id = 87; break;
    case PROPCLASS_TEXTLINE: id = 86; break;
    case PROPCLASS_IMAGE: id = 88; break;
    case PROPCLASS_PDF: id = 89; break;
    default: break;
    }
    UpdateProperty("Subtype", std::string(Service.GetStringByID(id)));
}

// Copies values of class c from source into properties this list already has; just custom and tab
// properties are created when missing. source must be another list, since this one may be partly
// cleared before source is read.
void CMarkupBlockProperties::CopyPropertiesList(PropertyClass c, const CMarkupBlockProperties* source,
                                                bool bCopyAll)
{
    if (source == nullptr)
        return;
    if ((c & PROPCLASS_CUSTOM) != 0)
        ClearCustomProperties(PROPCLASS_CUSTOM);
    else if ((c & PROPCLASS_TAB) != 0)
        ClearCustomProperties(PROPCLASS_TAB);

    // With DetectFonts on, these nine are not copied, even when bCopyAll is true.
    static const char* const detected[] = {"fillcolor", "strokecolor", "charspacing",
                                           "wordspacing", "textrendering", "textrise",
                                           "horizscaling", "fontname", "fontsize"};
    const bool detectFonts = Service.GetConfigurationBool("DetectFonts");
    for (const std::string& name : source->names) {
        if (detectFonts) {
            bool skip = false;
            for (const char* d : detected)
                if (name == d)
                    skip = true;
            if (skip)
                continue;
        }
        CMarkupProperties* d = GetProperty(name);
        const CMarkupProperties* s = source->GetProperty(name);
        if (d == nullptr && s != nullptr && s->GetClass() == c && !s->TagName().empty() &&
            (c & (PROPCLASS_CUSTOM | PROPCLASS_TAB)) != 0) {
            d = new CMarkupProperties(s);
            AddNewProperty(d, false);
            // The list owns the new object from here on, so it is looked up again rather than used
            // through the old pointer.
            d = GetProperty(name);
        }
        // Properties marked as the Block's own are not taken from another Block.
        if (s == nullptr || s->TagName().empty() || d == nullptr || d->TagHasMode(TAG_OWN_BLOCK))
            continue;
        // Without bCopyAll, a value that was set in this list wins: with a default of 0, a
        // property now at 2 is left alone, as is one marked invalidated that still holds its
        // default.
        if (!bCopyAll && (d->TagValue() != d->TagDefault() || d->Invalidated()))
            continue;
        if ((c & d->GetClass()) == 0)
            continue;
        auto* dc = dynamic_cast<CColorSpaceProperty*>(d);
        if (s->TagHasMode(TAG_COLOR) && dc != nullptr) {
            // The value text is what counts: a colour set through TagValue
            // has not reached the source's handlers.
            CColorSpaceProperty sc(s);
            dc->ColorSpaceName(sc.ColorSpaceName());
            dc->ColorValues(sc.ColorValues());
        } else {
            d->ASTextValue(s->ASTextValue());
        }
    }
}

// Cleans the values that serve as names and the names of custom properties, and returns true when
// at least one was changed.
bool CMarkupBlockProperties::CheckKeyName()
{
    bool changed = false;
    // The pointers are gathered first because Rename erases and inserts map entries, which would
    // upset a loop running over the map itself.
    std::vector<CMarkupProperties*> all;
    for (auto& entry : properties)
        all.push_back(entry.second);
    for (CMarkupProperties* p : all) {
        if (p->TagHasMode(TAG_NAME)) {
            std::string v = p->TagValue();
            if (Service.CheckKeyName(v)) {
                p->TagValue(v);
                p->Invalidated(true);
                changed = true;
            }
        }
        if ((p->GetClass() & PROPCLASS_CUSTOM) != 0) {
            const std::string oldName = p->TagName();
            std::string n = oldName;
            // A cleaned name that another property holds already would
            // overwrite it: that name is left as it is.
            if (Service.CheckKeyName(n) && GetProperty(n) == nullptr) {
                // The object is renamed before the map, as Rename reads the new key from it.
                p->TagName(n);
                Rename(p, oldName);
                p->Invalidated(true);
                changed = true;
            }
        }
    }
    return changed;
}

// ---- Textflow ruler ---------------------------------------------------------------------------

void CMarkupBlockProperties::ParseTexFlowRuler()
{
    // The two properties are parallel sequences: the nth alignment belongs to the nth position.
    // Both are left as they are here.
    const CMarkupProperties* ruler = GetProperty("ruler");
    const CMarkupProperties* alignment = GetProperty("tabalignment");
    if (ruler == nullptr || alignment == nullptr)
        return;
    std::vector<std::string> positions;
    std::vector<std::string> alignments;
    ruler->ParseStringSequence(positions);
    alignment->ParseStringSequence(alignments);
    if (positions.empty())
        return;
    const std::string tab = Service.GetStringByID(1174);
    const wxString description = Service.GetwxStringByID(1175);
    int k = 1;
    for (size_t i = 0; i < positions.size(); ++i) {
        // Positions beyond the last alignment get string 4: "10 20" with the single alignment
        // "right" gives "10 right" and then 20 followed by string 4.
        const std::string value =
            positions[i] + " " + (i < alignments.size() ? alignments[i] : std::string(Service.GetStringByID(4)));
        std::string name = tab + " " + PropertyService::FormatCInt(k);
        // Numbers already in use are skipped: if number 1 exists, the first new tab gets 2 and the
        // next at least 3.
        while (GetProperty(name) != nullptr) {
            ++k;
            name = tab + " " + PropertyService::FormatCInt(k);
        }
        // The list places the tab by position, not by number: for the ruler "30 10", tab 1 at 30
        // comes after tab 2 at 10.
        AddNewProperty(name, value, Service.WideFormat_i(description, k), PROPCLASS_TAB | PROPCLASS_TEXTFLOW,
                       0x1000028);
        // Ties the tab to the same "hortabmethod" value that ConstructTextFlowRuller requires
        // before it writes a ruler.
        if (CMarkupProperties* p = GetProperty(name))
            p->SetDependency("hortabmethod", Service.GetStringByID(40), DEPEND_ACTIVE_WHEN_SET);
        ++k;
    }
}

void CMarkupBlockProperties::ConstructTextFlowRuller()
{
    CMarkupProperties* ruler = GetProperty("ruler");
    CMarkupProperties* alignment = GetProperty("tabalignment");
    const CMarkupProperties* textflow = GetProperty("textflow");
    const CMarkupProperties* method = GetProperty("hortabmethod");
    const bool isTextflow = textflow != nullptr && textflow->TagBoolValue();
    const bool isRuler = method != nullptr && method->TagValue() == Service.GetStringByID(40);
    // When the Block is not a Textflow or uses another tab method, the stored ruler is emptied and
    // tab properties stay in the list.
    if (!isTextflow || !isRuler) {
        if (ruler != nullptr)
            ruler->TagValue(std::string());
        if (alignment != nullptr)
            alignment->TagValue(std::string());
        return;
    }
    if (ruler == nullptr || alignment == nullptr)
        return;
    std::string rulerText;
    std::string alignText;
    // A copy, because RemoveProperty erases from names while the loop runs.
    const std::vector<std::string> order = names;
    for (const std::string& name : order) {
        CMarkupProperties* p = GetProperty(name);
        if (!IsTab(p))
            continue;
        std::vector<std::string> words;
        p->ParseStringSequence(words);
        // A tab without a position is dropped; one without an alignment is
        // aligned left.
        if (!words.empty()) {
            if (!rulerText.empty())
                rulerText += ' ';
            // Each tab kept adds one word to both texts, with the default alignment written out.
            // Leaving it out would shift later alignments to the wrong positions.
            if (!alignText.empty())
                alignText += ' ';
            rulerText += words[0];
            alignText += words.size() > 1 ? words[1] : std::string(Service.GetStringByID(4));
        }
        // Every tab goes, including one dropped for having no position, and p must not be used
        // after this.
        RemoveProperty(name);
    }
    // With no tab properties in the list both texts become empty, so ParseTexFlowRuler must have
    // run beforehand or the stored ruler is lost.
    ruler->TagValue(rulerText);
    alignment->TagValue(alignText);
}
