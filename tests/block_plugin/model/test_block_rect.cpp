// A Block's rectangles: device edges to PDF edges under page rotation, the
// "Rect" text (orientation kept, size kept on moves, sub-pixel changes
// ignored), zoom changes that leave text and changed state alone.
#include <vector>

#include "blocks_test_util.h"

namespace {

// Checks how a Block's device rectangle, its fixed-point PDF rectangle and its "Rect" text stay in
// step. Tests draw a Block, often replace the stored text, then move the Block, change the zoom or
// call UpdateBlocksPosition, and compare text, edges and changed state. The text is the precise
// record: pixel rounding must not leak into it.
class BlockRect : public blocktest::ModelTest {
protected:
    CMarkupPageCollection* OpenPage(const std::string& entries = "")
    {
        Open(blocktest::WritePdf("rect_in.pdf", {entries}));
        CMarkupPageCollection* pc = Page();
        EXPECT_NE(pc, nullptr);
        return pc;
    }
    // Replaces the text without moving the Block. Tests that need the rectangles to follow call
    // UpdateBlocksPosition(1) afterwards.
    static void SetRect(CMarkupBlock* b, const std::string& text)
    {
        b->PropertyList()->GetProperty("Rect")->TagValue(text);
    }
};

struct RotationCase {
    int rotation;
    const char* changedEdge;  // the PDF edge that follows the device right edge
};

class BlockRectRotation : public BlockRect, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(BlockRectRotation, DeviceRightEdgeMovesOnePdfEdge)
{
    CMarkupPageCollection* pc = OpenPage("/Rotate " + std::to_string(GetParam().rotation));
    CMarkupBlock* b = Draw(pc, 100, 200, 300, 260);
    const ASFixedRect before = b->BlockRectFx();
    AVRect r = b->BlockRect();
    r.right += 20;
    b->MoveBlock(r);
    const ASFixedRect after = b->BlockRectFx();
    const std::string edge = GetParam().changedEdge;
    // Each line checks both ways: the named edge must change and the other three must stay exactly
    // equal, so they may not be rounded through device pixels.
    EXPECT_EQ(after.left != before.left, edge == "left");
    EXPECT_EQ(after.top != before.top, edge == "top");
    EXPECT_EQ(after.right != before.right, edge == "right");
    EXPECT_EQ(after.bottom != before.bottom, edge == "bottom");
}

// Turning the page clockwise brings another PDF edge to the right of the screen: the top at 90
// degrees, the left at 180 and the bottom at 270.
INSTANTIATE_TEST_SUITE_P(Rotations, BlockRectRotation,
                         ::testing::Values(RotationCase{0, "right"}, RotationCase{90, "top"},
                                           RotationCase{180, "left"}, RotationCase{270, "bottom"}),
                         [](const ::testing::TestParamInfo<RotationCase>& info) {
                             return "Rotate" + std::to_string(info.param.rotation);
                         });

TEST_F(BlockRect, MoveByNothingChangesNothingButMarksChanged)
{
    CMarkupPageCollection* pc = OpenPage();
    CMarkupBlock* b = Draw(pc, 100, 200, 300, 260);
    // Block and page are first marked unchanged, so the false results below can only come from the
    // move.
    b->Validate(true);
    pc->Validate(true);
    b->MoveBlock(0, 0);
    EXPECT_EQ(Rect(b), "100 200 300 260");
    EXPECT_FALSE(b->Validate());
    EXPECT_FALSE(pc->Validate());
}

TEST_F(BlockRect, MoveByOffsetKeepsTheStoredSize)
{
    CMarkupPageCollection* pc = OpenPage();
    kestro_host::setZoom(1.5);
    CMarkupBlock* b = Draw(pc, 100, 200, 300, 260);
    // At zoom 1.5 the left edge lies at 10.33 * 1.5 = 15.495 pixels, between two pixels.
    // Recomputing the size from whole pixels on each move would let it drift from 100 by 50.
    SetRect(b, "10.33 20.17 110.33 70.17");
    b->UpdateBlocksPosition(1);
    for (int i = 0; i < 5; ++i)
        b->MoveBlock(1, 1);
    std::vector<float> v;
    ASSERT_EQ(b->PropertyList()->GetProperty("Rect")->ParseFloatSequence(v, false), 4);
    EXPECT_FLOAT_EQ(v[2] - v[0], 100.0f) << Rect(b);
    EXPECT_FLOAT_EQ(v[3] - v[1], 50.0f) << Rect(b);
    EXPECT_GT(v[0], 10.33f);
    // Device y runs downwards, so moving by +1 lowers the PDF y values while x grows.
    EXPECT_LT(v[1], 20.17f);
}

struct OrientationCase {
    const char* stored;
    bool keepSize;  // a move by an offset, else a move to a rectangle
    const char* written;
};

class BlockRectOrientation : public BlockRect, public ::testing::WithParamInterface<OrientationCase> {};

// The stored text keeps the orientation of each axis; equal values count as
// reversed, text that is not four numbers as not reversed.
TEST_P(BlockRectOrientation, WrittenInTheStoredOrientation)
{
    CMarkupPageCollection* pc = OpenPage();
    CMarkupBlock* b = Draw(pc, 100, 600, 300, 650);
    SetRect(b, GetParam().stored);
    if (GetParam().keepSize) {
        // The offset is added to each stored x in place: "300 600 100 650" becomes "305 600 105
        // 650".
        b->MoveBlock(5, 0);
    } else {
        // The rectangle is still the drawn one, 100 600 300 650, as the new text was not applied
        // to it. Stored "100 600 100 650" has equal x values, counted as reversed, so the result
        // is 300 before 100.
        AVRect r = b->BlockRect();
        b->MoveBlock(r);
    }
    EXPECT_EQ(Rect(b), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Orientations, BlockRectOrientation,
                         ::testing::Values(OrientationCase{"100 600 300 650", true, "105 600 305 650"},
                                           OrientationCase{"300 600 100 650", true, "305 600 105 650"},
                                           OrientationCase{"100 650 300 600", true, "105 650 305 600"},
                                           OrientationCase{"100 600 100 650", false, "300 600 100 650"},
                                           OrientationCase{"100 650 300 650", false, "100 650 300 600"},
                                           OrientationCase{"auto", false, "100 600 300 650"}));

TEST_F(BlockRect, ZoomLeavesTextAndChangedStateAlone)
{
    const std::string path = blocktest::WritePdf("rect_zoom.pdf", {""});
    Open(path);
    CMarkupBlock* b = Draw(Page(), 100.2, 600, 300, 650.4);
    // The fractions show up any rewriting: edges taken from whole pixels would not give 100.20 and
    // 650.40 again.
    SetRect(b, "100.20 600 300 650.40");
    b->UpdateBlocksPosition(1);
    kestro_host::saveFront("");
    PDDoc doc = AVDocGetPDDoc(AVAppGetActiveDoc());
    // The flag must be clear here, otherwise the checks in the loop could not tell whether a zoom
    // change had set it.
    ASSERT_EQ(PDDocGetFlags(doc) & PDDocNeedsSave, 0);
    const std::string text = Rect(b);
    for (double zoom : {2.0, 0.5, 1.0}) {
        kestro_host::setZoom(zoom);
        Page()->FitToZoom();
        EXPECT_EQ(Rect(b), text);
        EXPECT_TRUE(b->Validate());
        EXPECT_TRUE(Page()->Validate());
        EXPECT_EQ(PDDocGetFlags(doc) & PDDocNeedsSave, 0);
    }
    kestro_host::setZoom(2.0);
    Page()->FitToZoom();
    const AVRect r = b->BlockRect();
    // The width is 300 - 100.2 = 199.8 units, or 399.6 pixels at zoom 2, with 2 pixels allowed for
    // rounding both edges.
    EXPECT_NEAR(r.right - r.left, 2 * 199.8, 2);
}

TEST_F(BlockRect, EditedRectIsTakenEvenWithinAPixel)
{
    CMarkupPageCollection* pc = OpenPage();
    CMarkupBlock* b = Draw(pc, 100, 600, 300, 650);
    SetRect(b, "100.30 600 300 650");
    // The change of 0.3 is less than a pixel at zoom 1 and would be ignored; marking the property
    // as invalidated has UpdateBlocksPosition take it over.
    b->PropertyList()->GetProperty("Rect")->Invalidated(true);
    b->UpdateBlocksPosition(1);
    EXPECT_NEAR(ASFixedToFloat(b->BlockRectFx().left), 100.3, 0.001);
    EXPECT_EQ(Rect(b), "100.30 600 300 650");
}

}  // namespace
