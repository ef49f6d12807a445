// The Block model as the commands, enable rules and notifications reach it:
// the page collection of a document's current page and the state the enable
// rules need.
#pragma once

#include "kestro_host/Host.h"

class CMarkupPageCollection;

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

// The page collection of the page the document's view shows, loaded when
// needed; null without document, without a document collection, or when
// the page's Block format version is not supported.
CMarkupPageCollection* GetDocMarkupPageCollection(AVDoc doc);

// State of the front document's current page; all empty without a front
// document or without a page collection.
PageSelectionState FrontPageSelectionState();

// The Block clipboard holds at least one Block.
bool ClipboardHasBlocks();

// Writes the changed pages of a document that is about to be saved. 0 when
// all were written (or the document has no Blocks in memory), -1 when a page
// could not be written; the user has then been told.
int WriteDocumentBlocksBeforeSave(PDDoc doc);
