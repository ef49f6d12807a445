// One Block: rectangles in both spaces kept in step with "Rect", moves and
// resizes, its property list and its Block dictionary.
#include "model/CMarkupBlock.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "model/CMarkupBlockPropertyDependence.h"
#include "model/CMarkupPageCollection.h"
#include "model/page_content.h"
#include "model/page_to_device.h"
#include "service/CService.h"
#include "service/PropertyService.h"
#include "service/plugin_globals.h"

namespace {

// Holds a Block's rectangle in page space (rectFx) and in device space (rectAV), and keeps the
// text of its "Rect" property in step with them. The page rectangle is the lasting one; the device
// rectangle is worked out from it whenever it is asked for, since zoom and scrolling change it.
// Moves and resizes arrive as device rectangles, go through BlockRect into page space, and from
// there UpdateBlockCoordiantesProperty writes "Rect"; FitToZoom goes the opposite way, from the
// text to the rectangles. Changes end in MarkChanged, which takes the validated state from the
// Block and its page, and the page is also told when the Block's look may have changed.
PDRotate ViewRotation(AVPageView view)
{
    if (view == nullptr)
        return 0;
    PDPage page = AVPageViewGetPage(view);
    return page == nullptr ? 0 : PDPageGetRotate(page);
}

// Neither factor comes back as zero, with or without a view, because callers divide by them.
void PageToDevScaling(AVPageView view, float& sx, float& sy)
{
    sx = sy = 1.0f;
    if (view != nullptr)
        AVPageViewGetPageToDevScaling(view, &sx, &sy);
    if (sx == 0)
        sx = 1.0f;
    if (sy == 0)
        sy = 1.0f;
}

bool SameRect(const AVRect& a, const AVRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// ---- Construction ----------------------------------------------------------------

CMarkupBlock::CMarkupBlock(CMarkupPageCollection* pc, int id, CMarkupBlock* other)
    : pPageCollection(pc)
{
    // The copy gets its own property list under the new id. It takes over the device rectangle,
    // and InitializeBlock works out the page rectangle from that.
    PropertyList(new CMarkupBlockProperties(id, other->pProperties));
    InitializeBlock(other->pageView, other->tagPrefix, id, other->rectAV);
}

CMarkupBlock::CMarkupBlock(CMarkupPageCollection* pc, const std::string& prefix, int id, const AVRect& rect,
                           const CMarkupBlockProperties* props)
    : pPageCollection(pc)
{
    // Without a page collection there is no view: the page number becomes -1 and the page
    // rectangle stays zero.
    PropertyList(new CMarkupBlockProperties(id, props));
    InitializeBlock(pc != nullptr ? pc->GetPageView() : nullptr, prefix, id, rect);
}

CMarkupBlock::CMarkupBlock(CMarkupPageCollection* pc, const std::string& prefix, int id)
    : pPageCollection(pc)
{
    PropertyList(new CMarkupBlockProperties(id));
    InitializeBlock(pc != nullptr ? pc->GetPageView() : nullptr, prefix, id, AVRect{0, 0, 0, 0});
}

CMarkupBlock::~CMarkupBlock()
{
    delete pBlockDict;
    // A Block going away tells nobody: its page takes it out of its entries.
    if (pProperties != nullptr)
        pProperties->OwnerBlock(nullptr);
    delete pProperties;
}

// Takes ownership of the list but does not free the one it replaces. A caller that swaps lists
// must fetch the old pointer first and keep or delete it, as the property record of the undo
// history does. Null is ignored.
void CMarkupBlock::PropertyList(CMarkupBlockProperties* list)
{
    if (list == nullptr)
        return;
    // The old list is released only if it still names this Block; one already handed to another
    // Block keeps its new owner.
    if (pProperties != nullptr && pProperties->OwnerBlock() == this)
        pProperties->OwnerBlock(nullptr);
    pProperties = list;
    list->OwnerBlock(this);
    KeysChanged();
}

void CMarkupBlock::KeysChanged()
{
    if (pPageCollection != nullptr)
        pPageCollection->BlockKeysChanged(this);
    AppearanceChanged();
}

void CMarkupBlock::InitializeBlock(AVPageView view, const std::string& prefix, int id, const AVRect& rect)
{
    pageView = view;
    pageNum = view != nullptr ? AVPageViewGetPageNum(view) : -1;
    rectAV = rect;
    rectFx = ASFixedRect{0, 0, 0, 0};
    if (view != nullptr)
        AVPageViewDeviceRectToPage(view, &rectAV, &rectFx);
    tagPrefix = prefix;
    blinkCount = 0;
    bSelected = bSelectedGroup = bDeleted = bKeepSize = false;
    importMode = 0;
    importState = 0;
    blockID = id;
    // Allocated without freeing an earlier one, so this method is meant to run once for each
    // Block, from its constructor.
    pBlockDict = new CMarkupBlockPropertyCosDict(this);
    MarkChanged();
}

// ---- Flags -------------------------------------------------------------------------

void CMarkupBlock::Validate(bool b)
{
    // Every change of a Block comes here; the banner's " (*)" follows.
    if (!b || !bValidated)
        AppearanceChanged();
    bValidated = b;
    // False spreads to the page, but true does not, since other Blocks there may still be
    // unvalidated.
    if (!b && pPageCollection != nullptr)
        pPageCollection->Validate(false);
}

void CMarkupBlock::Selected(bool b)
{
    // Reported only on a real change, and before the flag is stored, so the page is called while
    // the old value still stands.
    if (b != bSelected)
        AppearanceChanged();
    bSelected = b;
}

void CMarkupBlock::SelectedGroup(bool b)
{
    if (b != bSelectedGroup)
        AppearanceChanged();
    bSelectedGroup = b;
}

void CMarkupBlock::Deleted(bool b)
{
    if (b != bDeleted)
        AppearanceChanged();
    bDeleted = b;
}

void CMarkupBlock::Blink(int n)
{
    if (n != blinkCount)
        AppearanceChanged();
    blinkCount = n;
}

void CMarkupBlock::AppearanceChanged()
{
    if (pPageCollection != nullptr)
        pPageCollection->BlockAppearanceChanged(this);
}

void CMarkupBlock::DrawBlock(AVPageView view, AVDevRect* updateRect, const PageToDevice* toDevice)
{
    draw.DrawBlock(view, updateRect, toDevice);
    // Only drawing into the Block's own view is remembered; drawing into another view must not
    // alter where the Block counts as drawn on its page.
    if (view == pageView) {
        drawnRect = rectAV;
        bDrawn = true;
        if (pPageCollection != nullptr)
            pPageCollection->BlockDrawn(this);
    }
}

bool CMarkupBlock::DrawnRect(AVRect& r) const
{
    // Written in either case; the rectangle means something only when the result is true.
    r = drawnRect;
    return bDrawn;
}

void CMarkupBlock::MarkChanged()
{
    Validate(false);
}

PDDoc CMarkupBlock::pdDoc() const
{
    if (pageView == nullptr)
        return nullptr;
    AVDoc doc = AVPageViewGetAVDoc(pageView);
    return doc != nullptr ? AVDocGetPDDoc(doc) : nullptr;
}

void CMarkupBlock::BlockID(int id)
{
    // The id lives both in this field and in the "ID" property, so a change has to reach both.
    blockID = id;
    if (pProperties != nullptr)
        pProperties->UpdateProperty("ID", id);
}

std::string CMarkupBlock::BlockName() const
{
    const CMarkupProperties* p = pProperties != nullptr ? pProperties->GetProperty("Name") : nullptr;
    return p != nullptr ? p->TagValue() : std::string();
}

void CMarkupBlock::Lock(bool lock)
{
    if (pProperties != nullptr)
        pProperties->UpdateBoolProperty("Locked", lock);
}

bool CMarkupBlock::Lock() const
{
    const CMarkupProperties* p = pProperties != nullptr ? pProperties->GetProperty("Locked") : nullptr;
    // A Block without the property counts as unlocked.
    return p != nullptr && p->TagBoolValue();
}

// ---- Rectangles --------------------------------------------------------------------

AVRect CMarkupBlock::BlockRect()
{
    // rectAV is only a cache of the page rectangle at the current zoom. Without a view the last
    // device rectangle is returned as it is.
    if (pageView != nullptr)
        AVPageViewRectToDevice(pageView, &rectFx, &rectAV);
    return rectAV;
}

AVRect CMarkupBlock::BlockRect(const PageToDevice* toDevice)
{
    // The prepared conversion is used only if it was made for this view; otherwise, or if it
    // fails, the host converts.
    if (pageView != nullptr && toDevice != nullptr && toDevice->View() == pageView &&
        toDevice->Convert(rectFx, &rectAV))
        return rectAV;
    return BlockRect();
}

// Changes only those page edges whose device edge really moved. Device coordinates are whole
// numbers, so converting all four back each time would make the resting edges drift. If just the
// right edge is dragged in an unrotated view, rectFx.right gets a new value and the other three
// keep their exact ones.
void CMarkupBlock::BlockRect(const AVRect& r)
{
    AppearanceChanged();
    if (pageView == nullptr) {
        rectAV = r;
        return;
    }
    const PDRotate rotation = ViewRotation(pageView);
    rectAV = r;
    ASFixedRect n{0, 0, 0, 0};
    AVPageViewDeviceRectToPage(pageView, &rectAV, &n);
    AVRect o{0, 0, 0, 0};
    // Where the present page rectangle lies now, at this zoom; the new edges are compared with
    // this and not with an older rectAV.
    AVPageViewRectToDevice(pageView, &rectFx, &o);

    // Which device edge each PDF edge (left, top, right, bottom) follows:
    // 0 left, 1 top, 2 right, 3 bottom.
    int follows[4] = {0, 1, 2, 3};
    // On a turned page the edges change places: at 90 degrees the left edge of the page lies at
    // the top of the view, so a moved device top changes rectFx.left.
    switch (rotation) {
    case pdRotate90: follows[0] = 1; follows[1] = 2; follows[2] = 3; follows[3] = 0; break;
    case pdRotate180: follows[0] = 2; follows[1] = 3; follows[2] = 0; follows[3] = 1; break;
    case pdRotate270: follows[0] = 3; follows[1] = 0; follows[2] = 1; follows[3] = 2; break;
    default: break;
    }
    const AVDevCoord oldEdges[4] = {o.left, o.top, o.right, o.bottom};
    const AVDevCoord newEdges[4] = {r.left, r.top, r.right, r.bottom};
    ASFixed* pdfEdges[4] = {&rectFx.left, &rectFx.top, &rectFx.right, &rectFx.bottom};
    const ASFixed nEdges[4] = {n.left, n.top, n.right, n.bottom};
    for (int i = 0; i < 4; ++i)
        if (oldEdges[follows[i]] != newEdges[follows[i]])
            *pdfEdges[i] = nEdges[i];
}

// Sets the page rectangle exactly, with no trip through device units, then refreshes rectAV.
// "Rect" is not written here.
void CMarkupBlock::BlockRectFx(const ASFixedRect& r)
{
    AppearanceChanged();
    rectFx = r;
    BlockRect();
}

// ---- Creating and moving -----------------------------------------------------------

int CMarkupBlock::CreateNewBlock(const AVRect& r, bool keepRect)
{
    BlockRect(r);
    const int result = CreateBlock();
    // "Rect" is left alone if the caller asks for that or if CreateBlock failed.
    if (result == 0 && !keepRect)
        UpdateBlockCoordiantesProperty();
    MarkChanged();
    return result;
}

int CMarkupBlock::CreateBlock()
{
    // With font detection off, or for an imported Block, the page is not read and this counts as
    // success.
    if (!Service.GetConfigurationBool("DetectFonts") || importState != 0)
        return 0;
    PDDoc doc = pdDoc();
    if (doc == nullptr || pageView == nullptr)
        return -1;
    int result = -1;
    AVSysSetWaitCursor(true, 99999);
    DURING
        PDPage page = AVPageViewGetPage(pageView);
        if (page != nullptr) {
            PDEContent content = AcquirePagePDEContent(page);
            if (content != nullptr) {
                // Success means that the content could be read, even if no text was found.
                // FindCoveredText handles its own exceptions, so the release after it is reached.
                FindCoveredText(content);
                result = 0;
                PDPageReleasePDEContent(page, gExtensionID);
            }
        }
    HANDLER
        result = -1;
    END_HANDLER
    AVSysSetWaitCursor(false, 0);
    return result;
}

namespace {

// The walk of FindCoveredText over one content; depth bounds nested forms
// and containers.
int WalkCoveredText(CMarkupBlock* block, AVPageView view, const AVRect& rect, PDEContent content, int depth)
{
    int found = -1;
    // Beyond 64 levels the walk gives up, which also ends forms that contain themselves.
    if (content == nullptr || depth > 64)
        return found;
    const ASInt32 n = PDEContentGetNumElems(content);
    for (ASInt32 i = 0; i < n; ++i) {
        PDEElement element = PDEContentGetElem(content, i);
        const ASInt32 type = PDEObjectGetType(element);
        if (type == kPDEText) {
            const AVRect box = Service.GetTextElementBox(view, element);
            // A match on the whole element ends the walk of this content at once, with the
            // properties of its first run.
            if (Service.RectInside(rect, box, 5)) {
                block->TakeTextRunProperties(element, 0);
                return i;
            }
            if (!Service.RectOverlaps(box, rect, 0))
                continue;
            const ASInt32 runs = PDETextGetNumRuns(element);
            for (ASInt32 r = 0; r < runs; ++r) {
                ASFixedRect bbox{0, 0, 0, 0};
                PDETextGetBBox(element, kPDETextRun, r, &bbox);
                AVRect runBox{0, 0, 0, 0};
                AVPageViewRectToDevice(view, &bbox, &runBox);
                if (Service.RectInside(rect, runBox, 5) || Service.RectOverlaps(runBox, rect, -5)) {
                    block->TakeTextRunProperties(element, r);
                    // A match on a single run does not end the walk: later elements may match too
                    // and then overwrite the properties, so the last one counts. Within an element
                    // the first matching run is taken.
                    found = i;
                    break;
                }
            }
        } else if (type == kPDEForm) {
            // The index returned belongs to the inner content, so a caller can only use it as a
            // sign that something was found.
            const int inner = WalkCoveredText(block, view, rect, PDEFormGetContent(element), depth + 1);
            if (inner >= 0)
                found = inner;
        } else if (type == kPDEContainer && PDEContainerGetMCTag(element) != atDefaultPrefixName) {
            // Containers tagged atDefaultPrefixName are not entered, so their text gives a Block
            // no properties.
            const int inner = WalkCoveredText(block, view, rect, PDEContainerGetContent(element), depth + 1);
            if (inner >= 0)
                found = inner;
        }
    }
    return found;
}

}  // namespace

int CMarkupBlock::FindCoveredText(PDEContent content)
{
    int result = -1;
    DURING
        result = WalkCoveredText(this, pageView, BlockRect(), content, 0);
    HANDLER
        result = -1;
        Service.ExceptionAlert("FindCoveredText");
    END_HANDLER
    return result;
}

void CMarkupBlock::TakeTextRunProperties(PDEText text, int run)
{
    CMarkupBlockPropertyDependence(this).SetTextObjectProperties(text, run);
}

int CMarkupBlock::ImportBlock(CMarkupBlock*, ImportMode mode)
{
    importMode = mode;
    int result = 0;
    // Bit 1 (the value 1) asks for the Block to be created on its page.
    if (mode & 0x1) {
        // Must be set before CreateNewBlock: a state other than 0 makes CreateBlock skip the text
        // search, which could replace imported properties with those of text on the page.
        importState = 2;
        result = CreateNewBlock(rectAV, false);
    }
    MarkChanged();
    return result;
}

void CMarkupBlock::MoveBlock(int dx, int dy)
{
    AVRect r = BlockRect();
    if (dx == 0 && dy == 0) {
        MarkChanged();
        return;
    }
    Service.OffsetRect(r, dx, dy);
    // Holds only for this move. It makes the update of "Rect" keep the stored width and height,
    // where rounding to device units could change them slightly.
    bKeepSize = true;
    UpdateBlocksRect(r, false);
    bKeepSize = false;
}

void CMarkupBlock::MoveBlock(const AVRect& r)
{
    UpdateBlocksRect(r, false);
}

int CMarkupBlock::UpdateBlocksRect(const AVRect& r, bool skipIfEqual)
{
    const AVRect current = BlockRect();
    // Even when the rectangle is left as it is, the Block is marked changed.
    if (skipIfEqual && Service.EqualRect(r, current, 2)) {
        MarkChanged();
        return 0;
    }
    // The page rectangle has to be set first, because "Rect" is written from it.
    BlockRect(r);
    UpdateBlockCoordiantesProperty();
    MarkChanged();
    return 0;
}

// Writes the page rectangle into "Rect" as four numbers, keeping as much of the stored text's form
// as it can: the order of its corners, its size during a pure move, and numbers that have hardly
// changed.
void CMarkupBlock::UpdateBlockCoordiantesProperty()
{
    CMarkupProperties* rect = pProperties != nullptr ? pProperties->GetProperty("Rect") : nullptr;
    if (rect == nullptr)
        return;
    float sx = 1, sy = 1;
    PageToDevScaling(pageView, sx, sy);
    const float L = static_cast<float>(ASFixedToFloat(rectFx.left));
    const float T = static_cast<float>(ASFixedToFloat(rectFx.top));
    const float R = static_cast<float>(ASFixedToFloat(rectFx.right));
    const float B = static_cast<float>(ASFixedToFloat(rectFx.bottom));

    std::vector<float> o;
    const int n = rect->ParseFloatSequence(o, false);
    // The stored size is only known from four stored numbers; with fewer the
    // new size is taken.
    const bool keepSize = bKeepSize && n >= 4;
    float w = 0, h = 0;
    // With "100 200 150 260" stored and the left edge now at 110.3, the new right edge is 110.3 +
    // 50 = 160.3, whatever the converted rectangle says.
    if (keepSize) {
        w = std::fabs(o[2] - o[0]);
        h = std::fabs(o[1] - o[3]);
    }
    // The stored corners may run from right to left or from top to bottom, and that order is kept.
    // For "300 500 100 700" x is reversed, so the larger x goes first again. Equal values count as
    // reversed.
    const bool xReversed = n >= 4 && !(o[2] > o[0]);
    const bool yReversed = n >= 4 && !(o[3] > o[1]);
    float nv[4];
    if (!xReversed) {
        nv[0] = std::min(L, R);
        nv[2] = keepSize ? nv[0] + w : std::max(L, R);
    } else {
        nv[2] = std::min(L, R);
        nv[0] = keepSize ? nv[2] + w : std::max(L, R);
    }
    if (!yReversed) {
        nv[1] = std::min(T, B);
        nv[3] = keepSize ? nv[1] + h : std::max(T, B);
    } else {
        nv[3] = std::min(T, B);
        nv[1] = keepSize ? nv[3] + h : std::max(T, B);
    }
    for (int i = 0; i < 4; ++i) {
        const float scale = (i % 2 == 0) ? sx : sy;
        // A difference of up to 0.75 device units is taken as rounding and the stored number
        // stays. At scale 1.5 that is 0.5: a stored 100.25 survives a new 100.6. During a move
        // this is skipped, since keeping one edge and not the other would change the size.
        if (i < n && !bKeepSize && std::fabs(o[i] - nv[i]) <= 0.75f / scale)
            nv[i] = o[i];
    }
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            text += ' ';
        text += Service.GetFloatAsLocal(FormatC("%.2f", nv[i]));
    }
    rect->TagValue(text);
    // Tells UpdateBlocksPosition that the position has to be fitted again.
    rect->Invalidated(true);
    MarkChanged();
}

// Sets the rectangles from the numbers in "Rect". With fromProperty 0 this is a mere refit that
// must leave no trace; with another value the text is the new position and the move counts as a
// change.
void CMarkupBlock::FitToZoom(ASInt16 fromProperty)
{
    CMarkupProperties* rect = pProperties != nullptr ? pProperties->GetProperty("Rect") : nullptr;
    if (rect == nullptr || pageView == nullptr)
        return;
    // Saved now because the move below rewrites "Rect" and marks the Block and the page as
    // changed.
    const bool blockValidated = bValidated;
    const bool pageValidated = pPageCollection != nullptr && pPageCollection->Validate();
    PDDoc doc = pdDoc();
    const PDDocFlags docFlags = doc != nullptr ? PDDocGetFlags(doc) : 0;
    const std::string text = rect->TagValue();

    float sx = 1, sy = 1;
    PageToDevScaling(pageView, sx, sy);
    std::vector<float> a;
    if (rect->ParseFloatSequence(a, false) == 4) {
        // The text has only two decimals. Numbers within 0.75 device units of the page rectangle
        // are replaced by its exact values, so repeated refits do not shift the Block.
        if (fromProperty == 0) {
            const float p[4] = {static_cast<float>(ASFixedToFloat(rectFx.left)),
                                static_cast<float>(ASFixedToFloat(rectFx.bottom)),
                                static_cast<float>(ASFixedToFloat(rectFx.right)),
                                static_cast<float>(ASFixedToFloat(rectFx.top))};
            for (int i = 0; i < 4; ++i) {
                const float scale = (i % 2 == 0) ? sx : sy;
                if (std::fabs(a[i] - p[i]) <= 0.75f / scale)
                    a[i] = p[i];
            }
        }
        // The text runs left, bottom, right, top, while the rectangle takes left, top, right,
        // bottom, hence the indices 0, 3, 2, 1.
        ASFixedRect fx{FloatToASFixed(a[0]), FloatToASFixed(a[3]), FloatToASFixed(a[2]), FloatToASFixed(a[1])};
        AVRect d{0, 0, 0, 0};
        AVPageViewRectToDevice(pageView, &fx, &d);
        if (fromProperty != 0 || !SameRect(d, rectAV)) {
            // The exact page rectangle goes in first. MoveBlock then finds the device edges
            // already equal and leaves it untouched, but still writes "Rect" and marks the change.
            BlockRectFx(fx);
            MoveBlock(d);
        }
    }
    if (fromProperty == 0) {
        rect->TagValue(text);
        // Set directly, since Validate would report a change of look. The needs-save flag is
        // cleared only if it was not set on entry, so earlier unsaved changes stay marked.
        bValidated = blockValidated;
        if (pPageCollection != nullptr && pageValidated)
            pPageCollection->Validate(true);
        if (doc != nullptr && (docFlags & PDDocNeedsSave) == 0)
            PDDocClearFlags(doc, PDDocNeedsSave);
    }
}

void CMarkupBlock::UpdateBlocksPosition(ASInt16 fromProperty)
{
    CMarkupProperties* rect = pProperties != nullptr ? pProperties->GetProperty("Rect") : nullptr;
    // A refit is only needed after "Rect" was written; a call with another value than 0 goes on in
    // any case.
    if (fromProperty == 0 && (rect == nullptr || !rect->Invalidated())) {
        MarkChanged();
        return;
    }
    // Cleared before the fit, because a move inside FitToZoom sets it again.
    if (rect != nullptr)
        rect->Invalidated(false);
    FitToZoom(fromProperty);
    MarkChanged();
}

// ---- Properties ----------------------------------------------------------------------

int CMarkupBlock::PropertyList(const std::string& name)
{
    const int result = pBlockDict->ReadBlockPropertiesCosDict(name, pProperties);
    // Must follow the read, as it works on the values just loaded into the list.
    pProperties->ParseTexFlowRuler();
    return result;
}

int CMarkupBlock::UpdateBlocksProperties()
{
    // Runs before the dictionary is written, and the parse after it runs whatever the result, so
    // the list ends in the same parsed form as after a read.
    pProperties->ConstructTextFlowRuller();
    const int result = pBlockDict->UpdateBlockCosDict();
    pProperties->ParseTexFlowRuler();
    return result;
}

void CMarkupBlock::EnsureUniqBlockName(const std::string& prefix)
{
    if (pProperties == nullptr)
        return;
    CMarkupProperties* name = pProperties->GetProperty("Name");
    if (name == nullptr)
        return;
    std::string result;
    // The Block's own id goes along with the name, and the result replaces the stored name. A
    // Block without "Name" is left as it is.
    Service.CreateSafeUniqBlockName(pPageCollection, name->TagValue(), result, blockID, prefix, true);
    name->TagValue(result);
}

void CMarkupBlock::ShowBoundAnnotation(bool show)
{
    if (pProperties == nullptr)
        return;
    // Only a Block tied to a form field through "AcroForm" has an annotation to show or hide.
    const CMarkupProperties* acroForm = pProperties->GetProperty("AcroForm");
    if (acroForm == nullptr || Service.IsNullCosObj(acroForm->TagCosObj()))
        return;
    DURING
        PDAnnot annot = PDAnnotFromCosObj(acroForm->TagCosObj());
        ASUns32 flags = PDAnnotGetFlags(annot);
        if (!show) {
            // Hiding adds one bit. Showing brings back the whole value kept in "AcroForm_Flags" if
            // there is one, and otherwise clears only the hidden bit and leaves the rest.
            flags |= pdAnnotHidden;
        } else if (const CMarkupProperties* old = pProperties->GetProperty("AcroForm_Flags")) {
            int value = 0;
            old->TagIntValue(value);
            flags = static_cast<ASUns32>(value);
        } else {
            flags &= ~static_cast<ASUns32>(pdAnnotHidden);
        }
        PDAnnotSetFlags(annot, flags);
    HANDLER
        Service.ExceptionAlert("ShowBoundAnnotation");
    END_HANDLER
}

// Only marks the change. Taking the Block off its page and setting the deleted flag are separate
// steps for the caller, as in RestoreOnPage of the undo record.
int CMarkupBlock::DeleteBlock(bool)
{
    MarkChanged();
    return 0;
}
