// Choice lists: the vocabularies from which the choice dialog composes a
// value (OpenType features, scripts, languages, a property's keywords) and
// the spot colour names of the colour books with the spot-name check.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

class CMarkupProperties;

class CChosenNode {
public:
    CChosenNode(std::string n, std::string d) : name(std::move(n)), description(std::move(d)) {}
    std::string GetName() const { return name; }
    std::string GetDescription() const { return description; }
    wxString GetwxName() const { return wxString::FromUTF8(name.c_str()); }
    wxString GetwxDescription() const { return wxString::FromUTF8(description.c_str()); }

private:
    std::string name;
    std::string description;
};

class CChosenNodeList {
public:
    CChosenNodeList() = default;
    CChosenNodeList(const CChosenNodeList&) = delete;
    CChosenNodeList& operator=(const CChosenNodeList&) = delete;
    virtual ~CChosenNodeList() { Release(); }

    virtual void Initialize() {}
    bool Multiselected() const { return bMultiSelect; }
    int Deepness() const { return depth; }
    int GetNumOfNodes() const { return static_cast<int>(nodes.size()); }
    CChosenNode* GetNthNode(unsigned long n) const { return n < nodes.size() ? nodes[n] : nullptr; }
    void Release();

    // A (name, description) pair of a static list, ended by a null name; a
    // "Group" pair takes its description from a string id.
    struct Pair {
        const char* name;
        const char* description;
        int groupId;
    };

protected:
    // Appends a node; a failure while filling releases what was made.
    void Append(const std::string& name, const std::string& description);
    void AppendPairs(const Pair* pairs);

    bool bMultiSelect = false;
    int depth = 1;
    std::vector<CChosenNode*> nodes;
};

class CLigatureList : public CChosenNodeList {
public:
    CLigatureList();
    void Initialize() override;
};

class CScriptList : public CChosenNodeList {
public:
    CScriptList();
    void Initialize() override;
};

class CLanguageList : public CChosenNodeList {
public:
    CLanguageList();
    void Initialize() override;
};

class CComboList : public CChosenNodeList {
public:
    explicit CComboList(CMarkupProperties* property);
    void Initialize() override;

private:
    CMarkupProperties* pProperty;
};

int compare_colors(const void* a, const void* b);

class CSpotColorNames : public CChosenNodeList {
public:
    CSpotColorNames();
    void Initialize() override;
    void Reset();
    const char* GetNextFamilyName(char* prefix);
    const char* GetNextColorName();
    bool IsColorNameInList(const char* name, bool bPrefixOnly, bool bNeedPrefix);

private:
    int familyIndex = 0;
    int colorIndex = 0;
    const char** currentColors = nullptr;
};

// The spot-colour names (from load to unload) and the list start-up makes
// of them.
extern CSpotColorNames spotColorNames;
extern CChosenNodeList* pSpotColorList;
