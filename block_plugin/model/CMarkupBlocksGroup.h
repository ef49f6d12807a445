// An ordered set of Blocks of one page, keyed by Block id, with the
// operations that work on several Blocks at once. The group never deletes a
// Block except in FreeGroup; who owns the Blocks is the holder's decision.
// Its moves are undo steps of the page collection it belongs to, whatever
// page or document is in front.
#pragma once

#include <map>

#include "kestro_host/Host.h"

class CMarkupBlock;
class CMarkupPageCollection;

class CMarkupBlocksGroup {
public:
    // owner: the page collection whose Blocks the group holds; null for a
    // group of no page, whose moves record no undo step.
    explicit CMarkupBlocksGroup(CMarkupPageCollection* owner = nullptr) : pOwnerPage(owner) {}
    virtual ~CMarkupBlocksGroup() = default;
    CMarkupBlocksGroup(const CMarkupBlocksGroup&) = delete;
    CMarkupBlocksGroup& operator=(const CMarkupBlocksGroup&) = delete;

    // Adds an entry for the Block's id, fills an emptied one; an entry that
    // holds a Block keeps it.
    virtual void AddBlock(CMarkupBlock* block);
    // Sets the existing entry of the Block's own id (id is not consulted).
    virtual void InsertBlock(CMarkupBlock* block, int id);
    virtual void RemoveBlock(CMarkupBlock* block);
    // Empties the Block's entry; its id stays taken.
    virtual void RemoveAndKeepBlock(CMarkupBlock* block);
    virtual bool IsBlockInGroup(int id);
    virtual bool HasValidBlocks();
    // Entries, emptied ones included.
    virtual int GetSize();
    virtual CMarkupBlock* GetBlock(int id);
    virtual CMarkupBlock* GetNthBlock(int n);
    virtual int GetBlockNumber(CMarkupBlock* block);
    virtual CMarkupBlock* GetNextValidBlock(int id, int step);
    virtual int GetMinID();
    virtual int GetMaxID();
    virtual AVRect GetUnionRect();
    // Moves the unlocked Blocks so that the union's top-left corner goes to
    // the target's, as one undo step of the owning page.
    virtual void MoveGroup(AVRect target);
    // One device pixel for the arrow keys (AV_KEY_LEFT ... AV_KEY_DOWN).
    virtual void MoveGroupByStep(int key);
    virtual void CopyGroup(CMarkupBlocksGroup* other);
    // Deletes every Block held by an entry, then empties the group.
    virtual void FreeGroup();
    virtual void Clear();
    virtual bool IsGroupMonoType();

    // The entries in id order (null values are emptied entries).
    const std::map<int, CMarkupBlock*>& Entries() const { return blocks; }

protected:
    // Told of every change of an entry (the Block that came or went), and
    // of the group being emptied.
    virtual void EntryChanged(CMarkupBlock*) {}
    virtual void EntriesCleared() {}

    std::map<int, CMarkupBlock*> blocks;
    CMarkupPageCollection* pOwnerPage;
};
