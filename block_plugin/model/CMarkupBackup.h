// Undo and redo of one page: records that exchange a Block's state with the
// recorded one, steps of records, and the two stacks.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kestro_host/Host.h"

class CMarkupBlock;
class CMarkupBlockProperties;
class CMarkupPageCollection;

typedef ASInt32 BackupAction;
enum : BackupAction {
    kBackupNone = -1,
    kBackupCreateDelete = 0,
    kBackupRect = 1,
    kBackupProperties = 2,
};

class CMarkupBackup {
public:
    // Create/delete record of the Block itself.
    explicit CMarkupBackup(CMarkupBlock* block);
    // Rectangle record.
    CMarkupBackup(int id, const ASFixedRect& rect);
    // Property record: a copy of the list made for id.
    CMarkupBackup(int id, const CMarkupBlockProperties* properties);
    ~CMarkupBackup();
    CMarkupBackup(const CMarkupBackup&) = delete;
    CMarkupBackup& operator=(const CMarkupBackup&) = delete;

    int GetID() const { return id; }
    bool IsCreateDelete() const { return kind == kBackupCreateDelete; }
    CMarkupBlock* GetBlock() const { return block; }
    int RestoreOnPage(CMarkupPageCollection* pc);
    void FreeDuplicatedBlockRef() { block = nullptr; }

private:
    BackupAction kind;
    int id;
    ASFixedRect rect{0, 0, 0, 0};
    CMarkupBlock* block = nullptr;
    CMarkupBlockProperties* properties = nullptr;
};

class CMarkupBackupGroup {
public:
    explicit CMarkupBackupGroup(CMarkupPageCollection* pc) : pageCollection(pc) {}
    ~CMarkupBackupGroup();
    CMarkupBackupGroup(const CMarkupBackupGroup&) = delete;
    CMarkupBackupGroup& operator=(const CMarkupBackupGroup&) = delete;

    void AddBlock(CMarkupBlock* block, BackupAction action);
    int Size() const { return static_cast<int>(records.size()); }
    BackupAction Action() const { return action; }
    int Restore();
    // Create/delete records of these Block ids forget their Block.
    void RemoveDuplicatedBlocks(const std::unordered_set<int>& ids);
    void FreeBackup();
    const std::vector<CMarkupBackup*>& Records() const { return records; }

private:
    BackupAction action = kBackupNone;
    std::vector<CMarkupBackup*> records;
    CMarkupPageCollection* pageCollection;
};

// Told of every recorded step: +1 for an undo step, -1 for a redo step (the
// preview counts the Block changes since its last run with it); null: none.
extern void (*pBackupStepListener)(int delta);

class CMarkupBackupCollection {
public:
    explicit CMarkupBackupCollection(CMarkupPageCollection* pc) : pageCollection(pc) {}
    ~CMarkupBackupCollection();
    CMarkupBackupCollection(const CMarkupBackupCollection&) = delete;
    CMarkupBackupCollection& operator=(const CMarkupBackupCollection&) = delete;

    bool EnableUndo() const { return !undoStack.empty(); }
    bool EnableRedo() const { return !redoStack.empty(); }
    int UndoSize() const { return static_cast<int>(undoStack.size()); }
    int RedoSize() const { return static_cast<int>(redoStack.size()); }
    int Limit() const { return limit; }
    // Takes ownership of the finished step.
    void AddUndoGroup(CMarkupBackupGroup* group);
    void AddRedoGroup(CMarkupBackupGroup* group);
    int Undo();
    int Redo();
    void RemoveDuplicatedBlocks(CMarkupBackupGroup* except, const std::unordered_set<int>& ids);
    void FreeBackupCollection();
    // Create/delete records of a Block id in the page's steps (the open one
    // included): only a Block recorded more than once is shared.
    void CountCreateDelete(int id, int delta);
    int CreateDeleteRecords(int id) const;

private:
    void DestroyGroup(CMarkupBackupGroup* group);

    int limit = 100;
    CMarkupPageCollection* pageCollection;
    std::vector<CMarkupBackupGroup*> undoStack;
    std::vector<CMarkupBackupGroup*> redoStack;
    // A step being destroyed is taken off its stack first; the walk over the
    // stacks still skips it.
    CMarkupBackupGroup* pDestroying = nullptr;
    std::unordered_map<int, int> createDeleteRecords;
};
