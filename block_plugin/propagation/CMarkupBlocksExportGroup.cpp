// Export and import groups: taking the Blocks of one page and adding copies
// of them to a page of the same or of another document.
#include "propagation/CMarkupBlocksExportGroup.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/CMarkupDocCollection.h"
#include "model/CMarkupPageCollection.h"
#include "model/CMarkupProperties.h"
#include "service/CService.h"
#include "service/plugin_globals.h"

namespace {

bool SameRect(const ASFixedRect& a, const ASFixedRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

PDRotate ShownRotation(AVPageView view)
{
    PDPage page = view != nullptr ? AVPageViewGetPage(view) : nullptr;
    return page != nullptr ? PDPageGetRotate(page) : 0;
}

// Makes a page the view's current page for the conversions and puts the
// page that was current back at the end of the scope, also when the host
// raises. Nothing leaves the destructor: a view whose document went away
// or lost that page keeps the page it has.
class CurrentPageScope {
public:
    CurrentPageScope(AVPageView v, PDPageNumber page) : view(v), previous(AVPageViewSetPageNum(v, page)) {}
    ~CurrentPageScope()
    {
        DURING
            AVPageViewSetPageNum(view, previous);
        HANDLER
        END_HANDLER
    }
    CurrentPageScope(const CurrentPageScope&) = delete;
    CurrentPageScope& operator=(const CurrentPageScope&) = delete;

private:
    AVPageView view;
    PDPageNumber previous;
};

// A bracket of page changes, ended also when the host raises.
class OperationScope {
public:
    explicit OperationScope(AVPageView v) : view(v) { AVPageViewBeginOperation(view); }
    ~OperationScope()
    {
        DURING
            AVPageViewEndOperation(view);
        HANDLER
        END_HANDLER
    }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

private:
    AVPageView view;
};

}  // namespace

int CMarkupBlocksExportGroup::ExportGroupFromDocument(AVDoc document, int page, ImportMode mode)
{
    if (document == nullptr)
        return -1;
    avDocument = document;
    view = AVDocGetPageView(document);
    pageNumber = page;
    Clear();
    pageCollection = nullptr;
    PDDoc pd = AVDocGetPDDoc(document);
    if (page < 0 || pd == nullptr || page >= PDDocGetNumPages(pd))
        return 0;
    if (AVPageViewGetPageNum(view) != page)
        AVPageViewSetPageNum(view, page);
    CMarkupDocCollection* collection =
        pMrkupCollectionMap != nullptr ? pMrkupCollectionMap->FindDocument(document) : nullptr;
    if (collection == nullptr)
        return 0;
    collection->AcquirePages(page, page);
    pageCollection = collection->PageCollection(page);
    if (pageCollection == nullptr)
        return 0;
    if (mode & ImportSelectedBlocks)
        CopyGroup(pageCollection->SelectedGroup());
    else
        CopyGroup(pageCollection);
    return 0;
}

int CMarkupBlocksImportGroup::ImportGroupToDocument(AVDoc document, int page, ImportMode mode)
{
    if (document == nullptr || exportGroup == nullptr)
        return 0;
    AVPageView pv = AVDocGetPageView(document);
    CMarkupDocCollection* collection =
        pMrkupCollectionMap != nullptr ? pMrkupCollectionMap->FindDocument(document) : nullptr;
    PDDoc pd = AVDocGetPDDoc(document);
    if (collection == nullptr || pd == nullptr || page < 0 || page >= PDDocGetNumPages(pd))
        return 0;
    // A document whose permissions forbid changing Blocks keeps its pages.
    if (!Service.CheckPermission(pd, nSecurityMode))
        return 0;
    collection->AcquirePages(page, page);
    CMarkupPageCollection* pc = collection->PageCollection(page);
    if (pc == nullptr || !pc->IsSupportedBlockSpecVersion())
        return 0;

    ASFixedRect dst{0, 0, 0, 0};
    ASFixedRect src{0, 0, 0, 0};
    Service.GetNthPageCropBox(document, page, dst);
    Service.GetPageCropBox(exportGroup->avDoc(), src);
    const PDRotate srcRotation = ShownRotation(exportGroup->pageView());

    // The source Blocks' rectangles are read while their own page is the
    // current one of their view; the destination page then becomes the
    // current page of its view, so that every conversion uses its geometry.
    struct Source {
        CMarkupBlock* block;
        bool sameDocument;
        ASFixedRect rect;
    };
    std::vector<Source> sources;
    for (int i = 0; i < exportGroup->GetSize(); ++i) {
        CMarkupBlock* b = exportGroup->GetNthBlock(i);
        if (b == nullptr)
            continue;
        const bool same = b->IsBelongsPageView(pv);
        if (same)
            b->BlockRect();
        else
            b->FitToZoom(0);
        sources.push_back({b, same, b->BlockRectFx()});
    }

    int count = 0;
    {
        OperationScope operation(pv);
        CurrentPageScope current(pv, page);
        const PDRotate dstRotation = ShownRotation(pv);

        if (mode & ImportReplaceTemplate) {
            pc->SelectAll();
            pc->DeleteSelectedGroup();
        }

        for (const Source& s : sources) {
            CMarkupBlock* b = s.block;
            CMarkupBlock* block = nullptr;
            ASFixedRect moved = s.rect;
            if (s.sameDocument) {
                const int id = pc->BlockID() + 1;
                pc->BlockID(id);
                block = new CMarkupBlock(pc, id, b);
            } else {
                moved.left = s.rect.left - src.left + dst.left;
                moved.top = s.rect.top - src.top + dst.top;
                moved.right = s.rect.right - src.left + dst.left;
                moved.bottom = s.rect.bottom - src.top + dst.top;
                AVDevRect device{0, 0, 0, 0};
                AVPageViewRectToDevice(pv, &moved, &device);
                const int id = std::max(b->BlockID(), pc->BlockID()) + 1;
                pc->BlockID(id);
                block = new CMarkupBlock(pc, b->BlockTagPrefix(), id, device, b->PropertyList());
            }
            // The page takes the Block at the end; until then it is ours.
            std::unique_ptr<CMarkupBlock> owned(block);
            block->EnsureUniqBlockName(".");
            block->ImportBlock(b, mode);
            if (!s.sameDocument) {
                if (srcRotation == dstRotation) {
                    block->BlockRectFx(moved);
                    block->UpdateBlockCoordiantesProperty();
                } else if (CMarkupProperties* rect = block->PropertyList()->GetProperty("Rect")) {
                    const CMarkupProperties* from = b->PropertyList()->GetProperty("Rect");
                    const std::string ui =
                        Service.TransformBlockRectPropertyToUI(from != nullptr ? from->TagValue() : "",
                                                               exportGroup->avDoc());
                    rect->TagValue(Service.TransformBlockRectPropertyFromUI(ui, document));
                    block->FitToZoom(0);
                }
            } else if (srcRotation == dstRotation && SameRect(src, dst)) {
                // Pages of one geometry: the same place exactly, without the
                // rounding of the device rectangle.
                block->BlockRectFx(s.rect);
                block->UpdateBlockCoordiantesProperty();
            }
            if (CMarkupProperties* link = block->PropertyList()->GetProperty("AcroForm")) {
                if (!Service.IsNullCosObj(link->TagCosObj()))
                    link->TagCosObj(CosNewNull());
            }
            pc->AddBlock(owned.release());
            ++count;
        }
    }
    if (count > 0) {
        AVPageViewInvalidateRect(pv, nullptr);
        AVPageViewDrawNow(pv);
    }
    return count;
}
