// The property list of one Block (or of a Block copy or a default list): owns
// its properties, finds them by name and keeps their order.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <wx/string.h>

#include "model/CMarkupProperties.h"

struct ForeignBlockEntries;
class CMarkupBlock;

class CMarkupBlockProperties {
public:
    // The standard properties for Block number n.
    explicit CMarkupBlockProperties(int blockNumber);
    // A deep copy of source for Block number n.
    CMarkupBlockProperties(int blockNumber, const CMarkupBlockProperties* source);
    ~CMarkupBlockProperties();
    CMarkupBlockProperties(const CMarkupBlockProperties&) = delete;
    CMarkupBlockProperties& operator=(const CMarkupBlockProperties&) = delete;

    // The Block whose list this is (null for copies, defaults and the lists
    // that undo records keep); it hears of changes to its index keys.
    CMarkupBlock* OwnerBlock() const { return pOwnerBlock; }
    void OwnerBlock(CMarkupBlock* block) { pOwnerBlock = block; }
    // A "Name" or "AcroForm" property of the list changed, came or went.
    void KeyPropertyChanged();

    void BaseEnumMode(int mode) { nBaseEnumMode = mode; }
    int BaseEnumMode() const { return nBaseEnumMode; }
    // While a Block dictionary is read: where the entries go that the list
    // cannot hold (null: they are not kept).
    void ForeignSink(ForeignBlockEntries* sink) { pForeignSink = sink; }
    ForeignBlockEntries* ForeignSink() const { return pForeignSink; }

    int GetSize() const { return static_cast<int>(properties.size()); }
    int GetNumOfNames() const { return static_cast<int>(names.size()); }
    CMarkupProperties* GetProperty(const std::string& name) const;
    CMarkupProperties* wxGetProperty(const wxString& name) const;
    CMarkupProperties* GetNthProperty(int i) const;
    std::string GetNthName(int i) const;
    int GetTextflowRulerSize() const;
    const std::vector<std::string>& Names() const { return names; }

    // Takes ownership of p; merges it into a property of the same name.
    int AddNewProperty(CMarkupProperties* p, bool bAddModes);
    int AddNewProperty(const std::string& name, const std::string& value, const std::string& description,
                       PropertyClass propClass, std::uint32_t tagMode);
    // Removes and deletes the property of that name.
    int RemoveProperty(const std::string& name);
    // Takes the property out of the list and hands it to the caller (null
    // when there is none).
    CMarkupProperties* TakeProperty(const std::string& name);
    void ClearCustomProperties(PropertyClass c);
    void ClearAllProperties(bool bAll);
    int UpdatePropertyName(const std::string& oldName, const std::string& newName, ASText newNameText);
    int UpdateProperty(const std::string& name, const std::string& text);
    int UpdateProperty(const std::string& name, float value);
    int UpdateProperty(const std::string& name, int value);
    int UpdateBoolProperty(const std::string& name, bool value);
    PropertyClass PropertyListClass();
    void PropertyListClass(PropertyClass c);
    void CopyPropertiesList(PropertyClass c, const CMarkupBlockProperties* source, bool bCopyAll);
    bool CheckKeyName();
    void ConstructTextFlowRuller();
    void ParseTexFlowRuler();

    // The standard property table (CMarkupBlockProperties_standard.cpp).
    void InitializeProperties(int blockNumber);

private:
    // Copy of a property as its own class.
    static CMarkupProperties* CopyProperty(const CMarkupProperties* p);
    void EnterNewProperty(CMarkupProperties* p);
    void Rename(CMarkupProperties* p, const std::string& oldName);

    int nBaseEnumMode = 0;
    ForeignBlockEntries* pForeignSink = nullptr;
    CMarkupBlock* pOwnerBlock = nullptr;
    std::map<std::string, CMarkupProperties*> properties;
    std::vector<std::string> names;
};
