// Drawing of one Block into its page view (frame, handles when selected,
// name banner) and the hit codes of a device point: -1 outside, 0 to 7 the
// handles clockwise from the top-left corner, 8 elsewhere inside.
#pragma once

#include "kestro_host/Host.h"

class CMarkupBlock;
class PageToDevice;

class CMarkupBlockDraw {
public:
    explicit CMarkupBlockDraw(CMarkupBlock* block);

    // Device rectangle of the Block's PDF rectangle; recomputes the handles.
    void ValidateBlockAVRect(const PageToDevice* toDevice = nullptr);
    int GetSelectedCursorPos(int x, int y);
    // Banner background of the Block's kind; unchanged for other kinds.
    void SetBannerRGBColorRec(PDColorValueRec* rec);
    // toDevice: the page view's conversion read once for a whole redraw, or null.
    void DrawBlock(AVPageView pageView, AVDevRect* updateRect, const PageToDevice* toDevice = nullptr);

    const AVRect& Handle(int i) const { return handles[i]; }
    int BlinkPhase() const { return blinkPhase; }

private:
    int blinkPhase = 0;
    CMarkupBlock* pBlock;
    AVRect handles[8];
    AVRect rect{0, 0, 0, 0};
};

// Banner font sizes: the larger for Blocks at least 40 device units high.
constexpr ASInt32 kBannerFontLarge = 12;
constexpr ASInt32 kBannerFontSmall = 9;
