// What the commands' enable rules need to know of the Blocks on the front
// document's current page.
#pragma once

struct PageSelectionState {
    bool hasPageCollection = false;  // front document with a usable page collection
    int blockCount = 0;              // Blocks on the page
    int selectedCount = 0;           // Blocks in the selection
    int lockState = -1;              // -1 empty, 1 all locked, 2 all unlocked, 3 mixed
    bool canUndo = false;
    bool canRedo = false;
    int pageCount = 0;               // pages of the front document
    bool documentHasBlocks = false;  // any page of the front document holds Blocks
};

// State of the front document's current page; all empty without a front
// document or without a page collection.
PageSelectionState FrontPageSelectionState();

// The Block clipboard holds at least one Block.
bool ClipboardHasBlocks();
