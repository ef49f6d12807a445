// One Block on one page: a rectangle with a property list. The rectangle is
// kept in PDF space and in the device space of the page view it was made
// for, in step with the "Rect" property.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kestro_host/Host.h"
#include "kestro_host/PDFEdit.h"

#include "model/CMarkupBlockDraw.h"
#include "model/CMarkupBlockProperties.h"

class CMarkupPageCollection;
class CMarkupBlock;

typedef ASInt32 ImportMode;

// Entries of a Block dictionary that the plug-in does not own: keys it does
// not know (at the top and inside "Internal") and "Custom" values it cannot
// hold as properties. They are written back as they were read.
struct ForeignBlockEntries {
    std::vector<std::pair<std::string, CosObj>> top;
    std::vector<std::pair<std::string, CosObj>> internal;
    std::vector<std::pair<std::string, CosObj>> custom;
    bool Empty() const { return top.empty() && internal.empty() && custom.empty(); }
};

// Reader and writer of one Block's dictionary in its page's private data.
class CMarkupBlockPropertyCosDict {
public:
    explicit CMarkupBlockPropertyCosDict(CMarkupBlock* block) : pBlock(block) {}

    // The Block dictionary keyed name; missing levels are made when create
    // is true. The null object when it cannot be reached.
    CosObj AcquireBlockCosDict(const std::string& name, bool create);
    // 0 done, -1 no such dictionary or a host error.
    int ReadBlockPropertiesCosDict(const std::string& name, CMarkupBlockProperties* list);
    // The result of the last property written (0 when none), -1 on error.
    int UpdateBlockCosDict();

private:
    CMarkupBlock* pBlock;
};

class CMarkupBlock {
public:
    // A copy of other's properties made for id, at other's place.
    CMarkupBlock(CMarkupPageCollection* pc, int id, CMarkupBlock* other);
    // A copy of props made for id, at rect of pc's page view.
    CMarkupBlock(CMarkupPageCollection* pc, const std::string& prefix, int id, const AVRect& rect,
                 const CMarkupBlockProperties* props);
    // A fresh standard list for id and an all-zero rectangle.
    CMarkupBlock(CMarkupPageCollection* pc, const std::string& prefix, int id);
    ~CMarkupBlock();
    CMarkupBlock(const CMarkupBlock&) = delete;
    CMarkupBlock& operator=(const CMarkupBlock&) = delete;

    // ---- Accessors --------------------------------------------------------
    int BlockID() const { return blockID; }
    void BlockID(int id);
    std::string BlockTagPrefix() const { return tagPrefix; }
    CMarkupBlockProperties* PropertyList() const { return pProperties; }
    CMarkupBlockProperties* GetPropertyList() const { return pProperties; }
    // Replaces the list pointer without deleting the old list (null ignored).
    void PropertyList(CMarkupBlockProperties* list);
    // Its name or form-field link may have changed: the page's indexes look
    // at the Block again.
    void KeysChanged();
    CMarkupPageCollection* PageCollectionRefernce() const { return pPageCollection; }
    bool Selected() const { return bSelected; }
    void Selected(bool b);
    bool SelectedGroup() const { return bSelectedGroup; }
    void SelectedGroup(bool b);
    bool Validate() const { return bValidated; }
    // Marks the Block validated or changed; changed also marks the page.
    void Validate(bool b);
    bool Deleted() const { return bDeleted; }
    void Deleted(bool b);
    int Blink() const { return blinkCount; }
    void Blink(int n);
    bool IsBlinking() const { return blinkCount > 0; }
    bool IsBelongsPageView(AVPageView view) const { return view == pageView; }
    CMarkupBlock* Family() { return this; }
    PDDoc pdDoc() const;
    AVPageView GetPageView() const { return pageView; }
    int PageNum() const { return pageNum; }
    ASFixedRect BlockRectFx() const { return rectFx; }
    ImportMode GetImportMode() const { return importMode; }
    int ImportState() const { return importState; }

    // ---- Rectangles -------------------------------------------------------
    // Recomputes the device rectangle from the PDF rectangle.
    AVRect BlockRect();
    // The same through a conversion read once for the Block's page view
    // (null, another view's or uncertain: the host converts).
    AVRect BlockRect(const PageToDevice* toDevice);
    // Sets the device rectangle; PDF edges follow only where device edges moved.
    void BlockRect(const AVRect& r);
    void BlockRectFx(const ASFixedRect& r);
    // Device hit code: -1 outside, 0..7 handles, 8 inside (the drawer's).
    int GetSelectedCursorPos(AVDevCoord x, AVDevCoord y) { return draw.GetSelectedCursorPos(x, y); }
    // Frame, handles and name banner of the Block in its page view.
    void DrawBlock(AVPageView view, AVDevRect* updateRect, const PageToDevice* toDevice = nullptr);
    // Where the Block was drawn last (false when it has not been drawn since
    // it was last noted as changed).
    bool DrawnRect(AVRect& r) const;
    // The Block looks different now: its page paints it again, where it was
    // and where it is.
    void AppearanceChanged();
    // The page's repaint round in which the Block was last noted as changed.
    std::uint64_t RepaintRound() const { return repaintRound; }
    void RepaintRound(std::uint64_t round) { repaintRound = round; }

    // ---- Operations -------------------------------------------------------
    int CreateNewBlock(const AVRect& r, bool keepRect);
    int CreateBlock();
    // Index of the last element of the content whose text lies under the
    // Block (-1 when none); the matching text run's properties are taken.
    int FindCoveredText(PDEContent content);
    // Takes font, size, colours and spacing of a text run under the Block.
    void TakeTextRunProperties(PDEText text, int run);
    int ImportBlock(CMarkupBlock* source, ImportMode mode);
    void MoveBlock(int dx, int dy);
    void MoveBlock(const AVRect& r);
    int UpdateBlocksRect(const AVRect& r, bool skipIfEqual);
    void UpdateBlockCoordiantesProperty();
    void FitToZoom(ASInt16 fromProperty);
    void UpdateBlocksPosition(ASInt16 fromProperty);
    // Reads the Block dictionary of that name into the property list.
    int PropertyList(const std::string& name);
    // Writes the property list into the Block dictionary.
    int UpdateBlocksProperties();
    void EnsureUniqBlockName(const std::string& prefix);
    std::string BlockName() const;
    void Lock(bool lock);
    bool Lock() const;
    int GetLockState() const { return Lock() ? 1 : 2; }
    void ShowBoundAnnotation(bool show);
    int DeleteBlock(bool unused);
    // What the Block's dictionary held that is not the plug-in's.
    ForeignBlockEntries& Foreign() { return foreign; }

private:
    void InitializeBlock(AVPageView view, const std::string& prefix, int id, const AVRect& rect);
    void MarkChanged();

    int pageNum = -1;
    int blockID = -1;
    int blinkCount = 0;
    bool bValidated = false;
    bool bSelected = false;
    bool bSelectedGroup = false;
    bool bDeleted = false;
    bool bKeepSize = false;
    std::string tagPrefix;
    ASFixedRect rectFx{0, 0, 0, 0};
    ImportMode importMode = 0;
    int importState = 0;
    CMarkupBlockProperties* pProperties = nullptr;
    CMarkupPageCollection* pPageCollection = nullptr;
    AVPageView pageView = nullptr;
    AVRect rectAV{0, 0, 0, 0};
    CMarkupBlockPropertyCosDict* pBlockDict = nullptr;
    CMarkupBlockDraw draw{this};
    ForeignBlockEntries foreign;
    AVRect drawnRect{0, 0, 0, 0};
    bool bDrawn = false;
    std::uint64_t repaintRound = 0;
};
