// The two groups every propagation run works with: the export group takes
// the Blocks of one page of a document, the import group adds a copy of each
// of them to one page of the same or of another document.
#pragma once

#include "kestro_host/Host.h"

#include "model/CMarkupBlock.h"
#include "model/CMarkupBlocksGroup.h"

// Option bits of a propagation request.
enum : ImportMode {
    ImportCreateBlocks = 1,
    ImportSelectedBlocks = 16,
    ImportAllBlocks = 32,
    ImportRepeatTemplate = 4096,
    ImportReplaceTemplate = 8192,
};

// The Blocks of the page last filled, as the page collection holds them: the
// group neither copies nor owns them.
class CMarkupBlocksExportGroup : public CMarkupBlocksGroup {
public:
    CMarkupBlocksExportGroup() = default;

    // Fills the group with the Blocks of page (0-based) of the document: the
    // selected ones with ImportSelectedBlocks, else all. The page becomes the
    // current page of the document's page view and stays so. -1 for a null
    // document, else 0 (the group is empty when the page has no collection).
    int ExportGroupFromDocument(AVDoc document, int page, ImportMode mode);

    AVDoc avDoc() const { return avDocument; }
    AVPageView pageView() const { return view; }
    int PageNumber() const { return pageNumber; }

private:
    AVDoc avDocument = nullptr;
    AVPageView view = nullptr;
    int pageNumber = -1;
    CMarkupPageCollection* pageCollection = nullptr;
};

class CMarkupBlocksImportGroup {
public:
    explicit CMarkupBlocksImportGroup(CMarkupBlocksExportGroup* group) : exportGroup(group) {}

    // Adds a copy of every Block of the export group to page (0-based) of the
    // document: a new id, a name free on the page (separator "."), the same
    // place relative to the crop box's top-left corner, the form-field link
    // cut. ImportReplaceTemplate first deletes the page's unlocked Blocks as
    // one undo step. Returns the number of Blocks added.
    int ImportGroupToDocument(AVDoc document, int page, ImportMode mode);

private:
    CMarkupBlocksExportGroup* exportGroup;
};
