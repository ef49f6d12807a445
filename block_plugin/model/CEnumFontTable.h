// The font list: the system fonts, the optional 14 base fonts and a third
// group, each font known by the atom of its name, and the correspondences
// from a font name to the font that stands for it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kestro_host/Host.h"
#include "kestro_host/PDFEdit.h"

// The "no atom" value of the font list.
constexpr ASAtom kNoFontAtom = ASAtomNull;

class CEnumFont {
public:
    explicit CEnumFont(const PDEFontInfoRec& info);

    bool IsFontType(ASAtom type) const { return fontInfo.type == type; }
    void Symbolic(bool b) { bSymbolic = b; }
    bool Symbolic() const { return bSymbolic; }
    bool Chosen() const { return bChosen; }
    ASInt32 PackageType() const { return packageType; }
    const PDEFontInfoRec& FontInfo() const { return fontInfo; }
    // The name as host text: UTF-16BE after a byte-order mark, else UTF-8.
    // The caller destroys the text.
    ASText GetASFontName() const;

private:
    bool bChosen = false;
    bool bSymbolic = false;
    PDEFontInfoRec fontInfo;
    ASInt32 packageType = 0;
};

class CEnumFontTable {
public:
    CEnumFontTable() = default;
    ~CEnumFontTable();
    CEnumFontTable(const CEnumFontTable&) = delete;
    CEnumFontTable& operator=(const CEnumFontTable&) = delete;

    // Group 0 system fonts, 1 base fonts, 2 third group. Null when the key
    // is taken or the name is missing, empty or begins with "@".
    CEnumFont* AddFont(const PDEFontInfoRec& info, int group, const std::string& suffix);
    void InitializeBaseFonts();
    void SortFontList();
    int GetSize() const;
    // Base fonts (with "_base"), then the third group, then the system
    // fonts; kNoFontAtom past the end.
    ASAtom GetNthFont(int i) const;
    bool IsFontSeparator(int i) const;
    CEnumFont* GetFont(ASAtom name, const std::string& suffix) const;
    // The first correspondence recorded for a wins.
    void AddFontCorespondence(ASAtom a, ASAtom b);
    ASAtom GetCorrespondentFont(ASAtom a) const;
    bool HasCorrespondentFont(ASAtom a) const { return GetCorrespondentFont(a) != kNoFontAtom; }
    // Empties every container (the destructor's work).
    void Clear();

private:
    std::vector<ASAtom> systemFonts;
    std::vector<ASAtom> baseFonts;
    std::vector<ASAtom> thirdGroup;
    std::map<ASAtom, CEnumFont*> fonts;
    std::map<ASAtom, ASAtom> correspondences;
};

// The text of a sorts before the text of b, bytes compared unsigned.
bool CompareFonts(ASAtom a, ASAtom b);

extern CEnumFontTable EnumFontsTable;

// Fills the system part of the font list from the host's fonts (start-up).
void EnumMacSysFonts();
// Copies a length-prefixed name into dest (at least 256 bytes), zero-ended.
void CopyPascalStringToC(const unsigned char* source, char* dest);
