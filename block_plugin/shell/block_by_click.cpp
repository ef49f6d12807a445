// Finding the rectangle of the graphic object under a click.
#include "shell/block_by_click.h"

#include <cstring>

#include "model/page_content.h"
#include "service/CService.h"
#include "service/plugin_globals.h"

namespace {
// Marks an edge that no path point has set yet.
constexpr ASFixed kNoValue = 2147483647;

// Turns a box in page coordinates into device pixels of the given view, so results depend on the
// current zoom and scroll.
AVRect DeviceRect(AVPageView view, const ASFixedRect& box)
{
    AVDevRect r{0, 0, 0, 0};
    AVPageViewRectToDevice(view, &box, &r);
    return r;
}
}  // namespace

CBlockByClick::CBlockByClick(AVPageView view) : pageView(view) {}

// True as soon as one edge lies beyond the crop box; a rectangle exactly as large as the crop box
// is still accepted.
bool CBlockByClick::IsBigRectangle(const AVRect& r) const
{
    return r.left < cropRect.left || r.top < cropRect.top || r.right > cropRect.right ||
           r.bottom > cropRect.bottom;
}

bool CBlockByClick::IsPathWhite(const PDEColorSpecRec& spec)
{
    RGBColorValue rgb;
    // Starting at -1 means that a colour the service leaves unset does not count as white.
    rgb.red = rgb.green = rgb.blue = -1;
    Service.GetRGBColor(spec, rgb);
    return rgb.red == 1.0f && rgb.green == 1.0f && rgb.blue == 1.0f;
}

// rect goes in as the clicked area and comes out enlarged by the objects found. Returns 0 when at
// least one object was merged, and -1 when none was, when the feature is switched off or when an
// error ended the search.
int CBlockByClick::FindClickedGraphicObject(AVRect& rect)
{
    if (!Service.GetConfigurationBool("ControlByClick"))
        return -1;
    // Declared outside the guarded block so that the content can be released after it, whether or
    // not an error occurred.
    int result = -1;
    PDPage page = nullptr;
    PDEContent content = nullptr;
    DURING
        page = AVPageViewGetPage(pageView);
        ASFixedRect crop{0, 0, 0, 0};
        PDPageGetCropBox(page, &crop);
        // Must be set before the search starts, because IsBigRectangle measures each candidate
        // against it.
        cropRect = DeviceRect(pageView, crop);
        clickRect = rect;
        content = AcquirePagePDEContent(page);
        if (content != nullptr) {
            mergeCount = 0;
            FindClickedGraphicObjectInContent(content, rect, 0);
            result = mergeCount > 0 ? 0 : -1;
        }
    HANDLER
        result = -1;
        Service.ExceptionAlert("FindClickedGraphicObject");
    END_HANDLER
    if (content != nullptr)
        PDPageReleasePDEContent(page, gExtensionID);
    return result;
}

// Walks one content level and calls itself for nested content and after each merge. rect and
// mergeCount are shared by all these calls. Errors are reported and end only the level they occur
// in: the callers ignore the result and carry on with their own elements.
int CBlockByClick::FindClickedGraphicObjectInContent(PDEContent content, AVRect& rect, int first)
{
    DURING
        const ASInt32 count = PDEContentGetNumElems(content);
        // Later elements are painted over earlier ones, so counting down meets the topmost object
        // first.
        for (ASInt32 i = count - 1; i >= first; --i) {
            PDEElement element = PDEContentGetElem(content, i);
            const ASInt32 type = PDEObjectGetType(reinterpret_cast<PDEObject>(element));
            if (type == kPDEContainer) {
                auto container = reinterpret_cast<PDEContainer>(element);
                // Containers with this tag are passed over together with everything inside them.
                if (PDEContainerGetMCTag(container) != atDefaultPrefixName)
                    FindClickedGraphicObjectInContent(PDEContainerGetContent(container), rect, 0);
                continue;
            }
            if (type == kPDEForm) {
                // A form is never a candidate itself; only the paths and images inside it are.
                FindClickedGraphicObjectInContent(
                    PDEFormGetContent(reinterpret_cast<PDEForm>(element)), rect, 0);
                continue;
            }
            if (type != kPDEPath && type != kPDEImage)
                continue;
            ASFixedRect bbox{0, 0, 0, 0};
            PDEElementGetBBox(element, &bbox);
            const AVRect box = DeviceRect(pageView, bbox);
            std::vector<AVRect> list;
            if (type == kPDEPath) {
                auto path = reinterpret_cast<PDEPath>(element);
                const ASUns32 paint = PDEPathGetPaintOp(path);
                if (paint == kPDEInvisible)
                    continue;
                CExaminePath examine(pageView, path);
                if (examine.ExaminePathSegments(list) != 0)
                    continue;
                if ((paint & kPDEFill) != 0) {
                    PDEGraphicStateRec gs;
                    std::memset(&gs, 0, sizeof gs);
                    PDEElementGetGState(element, &gs, sizeof gs);
                    // A filled path is ignored only if its fill and stroke colours are both white.
                    // Paths that are not filled skip this colour test.
                    if (IsPathWhite(gs.fillColorSpec) && IsPathWhite(gs.strokeColorSpec))
                        continue;
                }
            } else {
                // Images count with their bounding box.
                list.push_back(box);
            }
            std::vector<AVRect> candidates;
            // A single rectangle is replaced by the element's own bounding box. With several, each
            // one counts separately and those without width or height are dropped; an empty list
            // gives no candidate.
            if (list.size() == 1) {
                candidates.push_back(box);
            } else {
                for (const AVRect& r : list)
                    if (r.right - r.left != 0 && r.bottom - r.top != 0)
                        candidates.push_back(r);
            }
            for (const AVRect& c : candidates) {
                if (IsBigRectangle(c))
                    continue;
                // The test uses the box of the whole element, while the union takes in only the
                // candidate c.
                if (Service.RectOverlaps(box, rect, 0) && !Service.RectInside(rect, box, 0)) {
                    rect = Service.UnionRect(rect, c);
                    ++mergeCount;
                    // The larger rect may now touch elements that were already passed over, so the
                    // content is searched again from the top. Afterwards this loop goes on with
                    // the rect as that search left it.
                    FindClickedGraphicObjectInContent(content, rect, 0);
                }
            }
        }
    HANDLER
        Service.ExceptionAlert("FindClickedGraphicObjectInContent");
        return -1;
    END_HANDLER
    return 0;
}

CExaminePath::CExaminePath(AVPageView view, PDEPath p) : path(p), pageView(view)
{
    InitializeSegment();
}

void CExaminePath::InitializeSegment()
{
    bFirst = true;
    bMerged = false;
    bHaveSegment = false;
    // Inverted on purpose, with left and top above right and bottom, so it cannot be taken for a
    // real group.
    groupRect = AVRect{32767, 32767, 0, 0};
    // Left and bottom hold the no-value mark, while 0 in right and top means that no point has
    // been added.
    segmentBox = ASFixedRect{kNoValue, 0, 0, kNoValue};
}

void CExaminePath::StartPathSegment(ASFixed x, ASFixed y)
{
    // Right and top collect the largest point added after this start.
    segmentBox.left = x;
    segmentBox.bottom = y;
    segmentBox.right = 0;
    segmentBox.top = 0;
}

void CExaminePath::AddPathSegment(ASFixed x, ASFixed y)
{
    // 0 stands for unset, so the first point is taken whatever its sign; after that only a larger
    // value moves the edge. From a start at (100, 200), points (300, 200) and (300, 400) give
    // right 300 and top 400.
    if (segmentBox.right == 0 || x > segmentBox.right)
        segmentBox.right = x;
    if (segmentBox.top == 0 || y > segmentBox.top)
        segmentBox.top = y;
}

// Gives the device box of the segment collected before op, or false if that box is incomplete. A
// LineTo still extends the segment, and a MoveTo does not deliver one before a group has begun.
bool CExaminePath::GetLastPathSegmentRect(ASInt32 op, AVRect& rect)
{
    if (segmentBox.left == kNoValue || segmentBox.bottom == kNoValue || segmentBox.right == 0 ||
        segmentBox.top == 0)
        return false;
    if (op == kPDELineTo || (op == kPDEMoveTo && bFirst))
        return false;
    rect = DeviceRect(pageView, segmentBox);
    return true;
}

// Reads the path's operators one by one, gathers overlapping segments into groups and appends the
// rectangles to out. A nonzero result makes the caller skip the path.
int CExaminePath::ExaminePathSegments(std::vector<AVRect>& out)
{
    InitializeSegment();
    AVRect s = groupRect;
    std::vector<ASInt32> data;
    DURING
        const ASUns32 bytes = PDEPathGetData(path, nullptr, 0);
        // The call without a buffer only asks for the size in bytes. The three spare words keep
        // the buffer from being empty.
        data.assign(bytes / 4 + 3, 0);
        PDEPathGetData(path, data.data(), bytes);
        const size_t words = bytes / 4;
        size_t i = 0;
        while (i < words) {
            const ASInt32 op = data[i];
            // Must come before the switch, since StartPathSegment overwrites the box that is still
            // pending.
            bHaveSegment = GetLastPathSegmentRect(op, s);
            // Operands past the end of the data read as 0.
            auto w = [&](size_t k) { return i + k < words ? data[i + k] : 0; };
            // Words taken by the operator and its operands: a full curve has one plus six, so 7.
            // An unknown operator leaves 0 and ends the loop, because the start of the next one
            // cannot be found.
            size_t used = 0;
            switch (op) {
            case kPDEMoveTo: StartPathSegment(w(1), w(2)); used = 3; break;
            case kPDELineTo: AddPathSegment(w(1), w(2)); used = 3; break;
            case kPDECurveTo:
                // A curve forms a segment of its own, begun at its first control point and
                // extended by the points after it.
                StartPathSegment(w(1), w(2));
                AddPathSegment(w(3), w(4));
                AddPathSegment(w(5), w(6));
                used = 7;
                break;
            case kPDECurveToV:
            case kPDECurveToY:
                StartPathSegment(w(1), w(2));
                AddPathSegment(w(3), w(4));
                used = 5;
                break;
            case kPDERect:
                StartPathSegment(w(1), w(2));
                // The operands are x, y, width and height: 100, 200, 50, 30 gives a box from (100,
                // 200) to (150, 230).
                AddPathSegment(w(1) + w(3), w(2) + w(4));
                used = 5;
                break;
            case kPDEClosePath: used = 1; break;
            default: used = 0; break;
            }
            if (used == 0)
                break;
            i += used;
            if (i < words && bHaveSegment) {
                if (bFirst) {
                    bFirst = false;
                    groupRect = s;
                } else {
                    if (Service.RectOverlaps(groupRect, s, 1)) {
                        // Records that groupRect covers more than one segment, so that it is
                        // stored as it stands when the group ends.
                        bMerged = true;
                        groupRect = Service.UnionRect(groupRect, s);
                    } else {
                        if (!bMerged)
                            groupRect = s;
                        out.push_back(groupRect);
                        InitializeSegment();
                        s = groupRect;
                    }
                }
            }
        }
        // -1 is no path operator, so neither exemption applies and a complete pending box is
        // delivered. For a lone rectangle the loop stores nothing and bFirst is still set, so its
        // box is added here and out holds one entry.
        if (GetLastPathSegmentRect(-1, s)) {
            if (bFirst)
                out.push_back(s);
            else if (out.empty())
                out.push_back(groupRect);
        }
    HANDLER
        Service.ExceptionAlert("ExaminePathSegments");
        return -1;
    END_HANDLER
    return 0;
}
