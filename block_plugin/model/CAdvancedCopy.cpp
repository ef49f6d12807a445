// The Block clipboard: copy, cut and paste of the selected Blocks.
#include "model/CAdvancedCopy.h"

#include "model/CMarkupBlock.h"
#include "model/CMarkupBlockProperties.h"
#include "model/CMarkupDocCollection.h"
#include "model/CMarkupPageCollection.h"
#include "model/markup_access.h"
#include "service/CService.h"
#include "service/plugin_globals.h"

// The shadow owns the list it builds from p, so it does not depend on the Block's own list object
// staying alive after a cut.
CBlockShadow::CBlockShadow(const ASFixedRect& r, const CMarkupBlockProperties* p)
    : rect(r), properties(std::make_unique<CMarkupBlockProperties>(-1, p))
{
}

CBlockShadow::~CBlockShadow() = default;

CAdvancedCopy::CAdvancedCopy()
{
    Clear();
}

CAdvancedCopy::~CAdvancedCopy()
{
    Clear();
}

void CAdvancedCopy::Clear()
{
    shadows.clear();
    sourceCropBox = ASFixedRect{0, 0, 0, 0};
    targetCropBox = ASFixedRect{0, 0, 0, 0};
}

void CAdvancedCopy::CopySelectedGroup(AVDoc doc, bool cut)
{
    // A null document returns before Clear, so the earlier content survives. A document whose page
    // has no collection returns after it and leaves the clipboard empty.
    if (doc == nullptr)
        return;
    Clear();
    Service.GetPageCropBox(doc, sourceCropBox);
    CMarkupPageCollection* pc = GetDocMarkupPageCollection(doc);
    if (pc == nullptr)
        return;
    CMarkupSelectionGroup* selection = pc->SelectedGroup();
    for (int i = 0; i < selection->GetSize(); ++i) {
        CMarkupBlock* block = selection->GetNthBlock(i);
        if (block == nullptr)
            continue;
        shadows.push_back(std::make_unique<CBlockShadow>(block->BlockRectFx(), block->PropertyList()));
    }
    // Deleting comes last, because the loop above still reads the rectangles and properties of the
    // Blocks.
    if (cut)
        pc->DeleteSelectedGroup();
}

// Leaves the shadows in place, so the same content can be pasted again.
void CAdvancedCopy::PasteGroup(AVDoc doc)
{
    if (doc == nullptr)
        return;
    // A document that does not allow editing keeps its pages as they are.
    if (!Service.MayChangeBlocks(AVDocGetPDDoc(doc), true))
        return;
    AVPageView view = AVDocGetPageView(doc);
    const PDPageNumber pageNum = AVPageViewGetPageNum(view);
    CMarkupPageCollection* pc = GetDocMarkupPageCollection(doc);
    // A page without a collection gets one here, provided the document is known and the version is
    // supported. Once registered, the new collection stays with the document's collection;
    // otherwise it is deleted and nothing is pasted.
    if (pc == nullptr && bSupportedBlockSpecVersion && pMrkupCollectionMap != nullptr) {
        if (CMarkupDocCollection* collection = pMrkupCollectionMap->FindDocument(doc)) {
            auto* fresh = new CMarkupPageCollection(collection);
            if (fresh->AcquirePageCollection(view) == 0 && fresh->IsSupportedBlockSpecVersion()) {
                collection->PageCollection(pageNum, fresh);
                pc = fresh;
            } else {
                delete fresh;
            }
        }
    }
    if (pc == nullptr)
        return;
    Service.GetPageCropBox(doc, targetCropBox);
    // Each way out from here on must end the operation once, which is why the handler ends it
    // itself and returns.
    AVPageViewBeginOperation(view);
    DURING
        pc->ActivateBackupGroup();
        const char* prefix = ASAtomGetString(atDefaultPrefixName);
        for (const auto& shadow : shadows) {
            const ASFixedRect r = shadow->Rect();
            ASFixedRect moved;
            // Keeps the distance to the left and top edges of the crop box. With left 100, source
            // edge 20 and target edge 50, the new left is 100 - 20 + 50 = 130. Top and bottom both
            // shift by the difference of the top edges, so the size stays the same.
            moved.left = r.left - sourceCropBox.left + targetCropBox.left;
            moved.right = r.right - sourceCropBox.left + targetCropBox.left;
            moved.top = r.top - sourceCropBox.top + targetCropBox.top;
            moved.bottom = r.bottom - sourceCropBox.top + targetCropBox.top;
            AVDevRect device;
            AVPageViewRectToDevice(view, &moved, &device);
            const int id = pc->BlockID() + 1;
            // Stored before the Block is made, so the next one in the loop counts on from it:
            // after 7 come 8 and 9.
            pc->BlockID(id);
            auto* block = new CMarkupBlock(pc, prefix != nullptr ? prefix : "Ktro.block", id, device,
                                           shadow->PropertyList());
            block->EnsureUniqBlockName(".");
            block->CreateNewBlock(device, false);
            if (CMarkupProperties* link = block->PropertyList()->GetProperty("AcroForm")) {
                // A link taken over from the source is set to null, so the pasted Block does not
                // share the form object of the original.
                if (!Service.IsNullCosObj(link->TagCosObj()))
                    link->TagCosObj(CosNewNull());
            }
            pc->AddBlock(block);
            pc->AddBlockForBackup(block, BackupAction(0));
        }
        // Closes the backup group after the loop, so that one undo covers all the pasted Blocks.
        pc->SetUndoBackupGroup();
    HANDLER
        // The Blocks placed so far stay one undo step.
        pc->SetUndoBackupGroup();
        AVPageViewEndOperation(view);
        Service.ExceptionAlert("Paste");
        return;
    END_HANDLER
    AVPageViewEndOperation(view);
}
