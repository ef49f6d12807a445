// Frames, handles and name banners of Blocks, and their hit codes.
#include "model/CMarkupBlockDraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "model/CMarkupBlock.h"
#include "service/CService.h"

namespace {

// Each drawing and each hit test starts by deriving the device rectangle and the eight handle
// squares afresh from the Block, so both work on the same geometry and no earlier result is relied
// on. Drawing then lays down the frame, the handles and the name banner in that order, each in the
// colour set just before. It also advances the blink phase kept here, so blinking is measured in
// redraws, not in time.
constexpr ASFixed kFull = 65535;
constexpr ASFixed kHalf = 32768;
constexpr int kHandle = 6;

void SetRGB(PDColorValueRec& rec, ASFixed r, ASFixed g, ASFixed b)
{
    Service.SetRGBColorRec(&rec, r, g, b);
}

}  // namespace

CMarkupBlockDraw::CMarkupBlockDraw(CMarkupBlock* block) : pBlock(block)
{
    for (AVRect& h : handles)
        h = AVRect{0, 0, 0, 0};
}

// The middle handles are centred by taking off the handle size before halving: edges 10 and 110
// give (120 - 6) / 2 = 57, a square from 57 to 63. In a Block under 6 units wide or high the
// handles overlap and reach past the frame.
void CMarkupBlockDraw::ValidateBlockAVRect(const PageToDevice* toDevice)
{
    rect = pBlock->BlockRect(toDevice);
    const int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    const int mx = (l + r - kHandle) / 2;
    const int my = (t + b - kHandle) / 2;
    handles[0] = AVRect{l, t, l + kHandle, t + kHandle};
    handles[1] = AVRect{mx, t, mx + kHandle, t + kHandle};
    handles[2] = AVRect{r - kHandle, t, r, t + kHandle};
    handles[3] = AVRect{r - kHandle, my, r, my + kHandle};
    handles[4] = AVRect{r - kHandle, b - kHandle, r, b};
    handles[5] = AVRect{mx, b - kHandle, mx + kHandle, b};
    handles[6] = AVRect{l, b - kHandle, l + kHandle, b};
    handles[7] = AVRect{l, my, l + kHandle, my + kHandle};
}

int CMarkupBlockDraw::GetSelectedCursorPos(int x, int y)
{
    ValidateBlockAVRect();
    if (!Service.PointInRect(rect, x, y))
        return -1;
    // The lowest number wins where handles overlap in a small Block.
    for (int i = 0; i < 8; ++i)
        if (Service.PointInRect(handles[i], x, y))
            return i;
    return 8;
}

// Leaves rec alone when there is no property list, so the caller must fill it first. A missing or
// unknown Subtype comes back with both text bits set and gets the text colour.
void CMarkupBlockDraw::SetBannerRGBColorRec(PDColorValueRec* rec)
{
    if (rec == nullptr || pBlock->PropertyList() == nullptr)
        return;
    const PropertyClass kind = pBlock->PropertyList()->PropertyListClass();
    if (kind & (PROPCLASS_TEXTLINE | PROPCLASS_TEXTFLOW))
        Service.SetRGBColorRec(rec, kFull, kHalf, kHalf);
    else if (kind & PROPCLASS_IMAGE)
        Service.SetRGBColorRec(rec, 0, kHalf, 0);
    else if (kind & PROPCLASS_PDF)
        Service.SetRGBColorRec(rec, 0, 0, kHalf);
}

void CMarkupBlockDraw::DrawBlock(AVPageView pageView, AVDevRect*, const PageToDevice* toDevice)
{
    DURING
        const bool primary = pBlock->Selected();
        const bool member = pBlock->SelectedGroup();
        ValidateBlockAVRect(toDevice);
        const AVRect r = rect;
        // Half the height, capped at 20: a height of 30 gives 15 and the small font, 40 or more
        // gives exactly 20, which the equality test below relies on.
        const float s = std::min(std::fabs(static_cast<float>(r.bottom - r.top)) * 0.5f, 20.0f);

        PDColorValueRec frame{};
        if (primary)
            SetRGB(frame, kFull, 0, kFull);
        else if (member)
            SetRGB(frame, kHalf, kHalf, kFull);
        else
            SetRGB(frame, kHalf, kHalf, kHalf);
        if (pBlock->IsBlinking()) {
            // One blink lasts 100 draws: phases 1 to 49 use the darker colour, 50 to 100 the
            // normal one, then the phase restarts and the Block's count drops by one.
            ++blinkPhase;
            if (blinkPhase <= 49)
                SetRGB(frame, kHalf, 0, kHalf);
            if (blinkPhase >= 100) {
                blinkPhase = 0;
                pBlock->Blink(pBlock->Blink() - 1);
            }
        }
        AVPageViewSetColor(pageView, &frame);
        AVPageViewDrawRectOutline(pageView, &r, 1, nullptr, 0);
        if (primary || member)
            for (const AVRect& h : handles)
                AVPageViewDrawRect(pageView, &h);

        // Blocks of no known kind get a grey banner.
        PDColorValueRec banner{};
        SetRGB(banner, kHalf, kHalf, kHalf);
        SetBannerRGBColorRec(&banner);
        PDColorValueRec white{};
        SetRGB(white, kFull, kFull, kFull);

        std::string text = pBlock->BlockName();
        if (!pBlock->Validate())
            text += " (*)";

        AVRect box = r;
        box.left += 5;
        box.top += 5;
        const int aw = box.right - box.left - 1;
        const int ah = box.bottom - box.top - 1;
        const ASInt32 fontSize = s == 20.0f ? kBannerFontLarge : kBannerFontSmall;
        AVDevCoord tw = 0, th = 0;
        AVSysMeasureText(text.c_str(), fontSize, &tw, &th);
        // The banner is cut to the room inside the frame. In a Block 100 wide, aw is 94, so text
        // 130 wide gets 94; in one 5 wide, aw is -1, the width becomes 0 and no banner is drawn.
        const AVRect bannerRect{box.left, box.top, box.left + std::max(0, std::min<int>(tw, aw)),
                                box.top + std::max(0, std::min<int>(th, ah))};
        if (bannerRect.right > bannerRect.left && bannerRect.bottom > bannerRect.top) {
            AVPageViewSetColor(pageView, &banner);
            AVPageViewDrawRect(pageView, &bannerRect);
            AVPageViewSetColor(pageView, &white);
            AVPageViewDrawTextSized(pageView, &bannerRect, text.c_str(), fontSize);
        }
    HANDLER
        Service.ExceptionAlert("Draw block name");
    END_HANDLER
}
