// The Blocks of one page of an open document: loaded from the page's Block
// dictionaries, owned while the document is open, edited, and written back
// when the document is saved.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/CMarkupBackup.h"
#include "model/CMarkupBlocksGroup.h"
#include "model/CMarkupSelectionGroup.h"

class CMarkupDocCollection;

class CMarkupPageCollection : public CMarkupBlocksGroup {
public:
    explicit CMarkupPageCollection(CMarkupDocCollection* parent);
    ~CMarkupPageCollection() override;

    void AddBlock(CMarkupBlock* block) override;

    // ---- Loading and writing ---------------------------------------------
    // Loads the page the view shows: 0, or -1.
    int AcquirePageCollection(AVPageView view);
    int AcquirePrivateCollection();
    int AcquirePrivateBlock(const std::string& name);
    float GetBlockSpecVersion();
    bool IsSupportedBlockSpecVersion() const;
    float SpecVersion() const { return specVersion; }
    void UpdatePageCoseObj(PDPage page);
    // Writes the Blocks back into the page: 0, or -1 when a Block could not
    // be written (the collection then stays changed).
    int UpdateFamilies();
    void FreePageCollection();

    // ---- Accessors --------------------------------------------------------
    CMarkupDocCollection* GetParentDocCollection() const { return pParentDocCollection; }
    CMarkupBackupCollection* GetBackupCollection() const { return pBackupCollection; }
    CMarkupBackupGroup* GetUndoGroup() const { return pUndoGroup; }
    int BlockID() const { return blockIdCounter; }
    void BlockID(int id) { blockIdCounter = id; }
    AVPageView GetPageView() const { return pageView; }
    CosObj GetPageCosObj() const { return pageCosObj; }
    int PageNum() const { return pageNum; }
    // The page's number now (pages may have moved since loading).
    void PageNum(int n) { pageNum = n; }
    CMarkupSelectionGroup* SelectedGroup() { return &selectedGroup; }
    CMarkupSelectionGroup* CopyGroupList() { return &copyGroup; }
    CMarkupBlocksGroup* GetStackGroup() { return &stackGroup; }
    CMarkupBlock* GetSelectedBlock() { return selectedGroup.GetSelectedBlock(); }
    int GetSelectedCursorPos(AVDevCoord x, AVDevCoord y) { return selectedGroup.GetSelectedCursorPos(x, y); }
    bool Validate() const { return bValidated; }
    // False also sets the document's needs-save flag.
    void Validate(bool v);
    PDDoc pdDoc() const;

    // ---- Edit operations --------------------------------------------------
    void DeleteBlock(CMarkupBlock* block);
    // Takes a Block out of the selection, copy and stack groups (it leaves
    // the page).
    void ForgetBlock(CMarkupBlock* block);
    void DeleteSelectedGroup();
    void SelectAll();
    void ShiftSelection(int direction);
    void ClearCopyGroup();
    bool CopySelectedGroup(CMarkupBlocksGroup* group);
    void PasteSelectedGroup(int dx, int dy);
    void DuplicateSelectedGroup(int dx, int dy);
    CMarkupBlock* GetClickedBlock(AVDevCoord x, AVDevCoord y);
    int IsBlockNameKnown(ASText name);
    int IsBlockNameKnown(const std::string& name);
    // The first counter from `from` on at which stem and the counter name no
    // Block of the page but ownId's (the climb of the unique Block names).
    int FreeNameCounter(const std::string& stem, int from, int ownId);
    int BlockIDFromAnnotation(PDAnnot annot);
    // A Block of the page may have a new name or form-field link.
    void BlockKeysChanged(CMarkupBlock* block);
    void FitToZoom();
    void ShowBoundAnnotation(bool show);
    // Draws the Blocks that touch the update rectangle (null, or one that
    // holds the whole view: every Block).
    void RedrawAll(const AVDevRect* update = nullptr);

    // ---- Repainting ---------------------------------------------------------
    // Blocks tell the page when they look different (or are gone) and when
    // they were drawn; the page then has the host paint again where they
    // were last drawn and where they are now, instead of the whole view.
    void BlockAppearanceChanged(CMarkupBlock* block);
    void BlockDrawn(CMarkupBlock* block);
    // Invalidates those areas in the page view; false when nothing changed
    // since the last call.
    bool InvalidateChanged();
    // The same, painted at once.
    void RepaintChanged();

    // ---- Undo -------------------------------------------------------------
    void ActivateBackupGroup();
    void AddBlockForBackup(CMarkupBlock* block, BackupAction action);
    void SetUndoBackupGroup();
    void SetUndoBackupGroup(CMarkupBlock* block, BackupAction action);
    void RestoreLastBackup();
    void RedoLastBackup();

private:
    AVPageView pageView = nullptr;
    CosObj pageCosObj{0, 0};
    float specVersion = 0;
    bool bValidated = true;
    bool bIdsRenumbered = false;
    bool bForbiddenChars = false;
    // Blocks whose name had to be made unique or whose values could not be
    // read while loading (reported once per load).
    bool bNamesChanged = false;
    std::string unreadBlocks;
    // The Blocks by name and by form-field link (the hash of the linked
    // object), each in id order. Entries that changed and Blocks whose keys
    // changed are looked at again before the next look-up.
    struct IndexedKeys {
        std::string name;
        ASUns32 link = 0;
    };
    void EntryChanged(CMarkupBlock* block) override;
    void EntriesCleared() override;
    void UpdateKeyIndexes();
    void Unindex(int id);
    std::vector<int> changedKeys;
    std::unordered_map<int, IndexedKeys> indexedKeys;
    std::unordered_map<std::string, std::set<int>> nameIndex;
    std::unordered_map<ASUns32, std::set<int>> linkIndex;
    // Per stem of numbered names: every counter below the value names a
    // Block of the page.
    std::unordered_map<std::string, int> takenCounters;
    // Changed Blocks since the last repaint round, and the areas where they
    // were drawn before.
    void DropChanged();
    std::uint64_t repaintRound = 1;
    std::vector<int> changedIds;
    std::vector<AVRect> changedAreas;
    // Keys of the Block dictionaries that Blocks were read from or written to.
    std::set<std::string> loadedKeys;
    int pageNum = -1;
    int blockIdCounter = -1;
    CMarkupDocCollection* pParentDocCollection;
    CMarkupSelectionGroup selectedGroup;
    CMarkupSelectionGroup copyGroup;
    CMarkupBlocksGroup stackGroup;
    CMarkupBackupGroup* pUndoGroup = nullptr;
    CMarkupBackupCollection* pBackupCollection = nullptr;
};

// Block format version of a page dictionary: 0 without one, -1 after a host
// error. Supported when its integer part is 9 or less.
float ReadBlockSpecVersion(CosObj pageDict);
bool IsSupportedSpecVersion(float version);
