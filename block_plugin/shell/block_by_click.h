// A Block from a clicked graphic object: the rectangle of the paths, images
// and texts under the click, grown by every object that touches it.
// Device coordinates of the page view throughout.
#pragma once

#include <vector>

#include "kestro_host/Host.h"
#include "kestro_host/PDFEdit.h"

class CBlockByClick {
public:
    explicit CBlockByClick(AVPageView view);

    // 0 with rect the merged rectangle of the objects under rect; -1 when
    // clicking on objects is off or nothing was found.
    int FindClickedGraphicObject(AVRect& rect);
    int FindClickedGraphicObjectInContent(PDEContent content, AVRect& rect, int first);
    // The rectangle reaches outside the page's crop box.
    bool IsBigRectangle(const AVRect& rect) const;
    static bool IsPathWhite(const PDEColorSpecRec& spec);

private:
    AVPageView pageView;
    AVRect cropRect{0, 0, 0, 0};
    AVRect clickRect{0, 0, 0, 0};
    int mergeCount = 0;
};

// One path's segments as device rectangles.
class CExaminePath {
public:
    CExaminePath(AVPageView view, PDEPath path);

    void InitializeSegment();
    void StartPathSegment(ASFixed x, ASFixed y);
    void AddPathSegment(ASFixed x, ASFixed y);
    bool GetLastPathSegmentRect(ASInt32 op, AVRect& rect);
    // 0, or -1 when the path data cannot be read.
    int ExaminePathSegments(std::vector<AVRect>& out);

private:
    PDEPath path;
    AVPageView pageView;
    bool bFirst = true;
    bool bMerged = false;
    bool bHaveSegment = false;
    AVRect groupRect{32767, 32767, 0, 0};
    ASFixedRect segmentBox{2147483647, 0, 0, 2147483647};
};
