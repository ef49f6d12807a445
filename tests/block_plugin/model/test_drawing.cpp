// Drawing of one Block: handles and hit codes, frame colours by selection
// and blinking, the name banner with its changed mark, size rule and clip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/CMarkupBlock.h"
#include "model/CMarkupBlockDraw.h"
#include "model/page_to_device.h"
#include "plughost_runner.h"
#include "service_test_util.h"

namespace {

// Draws through the host and reads back what it reports. The event sink collects the draw events
// as JSON, and the tests look at their order, colours and device rectangles.
class DrawingTest : public svctest::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // Other events pass through the same sink and are dropped here, before any parsing.
        kestro_host::setEventSink([this](const std::string& line) {
            if (line.find("\"event\":\"draw\"") != std::string::npos)
                draws.push_back(ParseJson(line));
        });
        doc = Open(svctest::WritePages("drawing.pdf", {"/MediaBox [0 0 612 792]"}));
        ASSERT_NE(doc, nullptr);
        view = AVDocGetPageView(doc);
    }
    // Returns the operations of one drawing in the order they were made. The old list is cleared
    // first, and dumpDraw has the host report to the sink. The result is a copy, so it outlives
    // the next call.
    std::vector<Json> Draw(CMarkupBlockDraw& d)
    {
        draws.clear();
        d.DrawBlock(view, nullptr);
        kestro_host::dumpDraw();
        return draws;
    }
    // The numbers come as left, top, right, bottom, so index 2 is the right edge and 3 the bottom.
    static std::vector<int> Device(const Json& d)
    {
        std::vector<int> out;
        for (const Json& n : d["device"].items)
            out.push_back(n.Int());
        return out;
    }
    static std::vector<double> Color(const Json& d)
    {
        std::vector<double> out;
        for (const Json& n : d["color"].items)
            out.push_back(n.number);
        return out;
    }

    AVDoc doc = nullptr;
    AVPageView view = nullptr;
    std::vector<Json> draws;
};

// A redraw converts every Block through the matrix read once: where it gives
// a rectangle, it is the host's own, under rotation, crop boxes and zoom
// factors whose edges fall between device units; and it leaves to the host
// only the edges next to a rounding step (most rectangles are its own).
TEST_F(DrawingTest, ConversionReadOnceMatchesTheHost)
{
    // A plain page, then quarter turns, a crop box with fractional edges and a media box that
    // starts below zero.
    const char* pages[] = {"/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792] /Rotate 90",
                           "/MediaBox [0 0 612 792] /Rotate 180 /CropBox [17.3 21.7 500.1 700.9]",
                           "/MediaBox [-50 -40 1400 1400] /Rotate 270"};
    const double zooms[] = {1.0, 1.0 / 3.0, 2.7, 0.37, 7.0, 64.0};
    int n = 0, converted = 0, total = 0;
    for (const char* page : pages)
        for (double zoom : zooms) {
            SCOPED_TRACE(std::string(page) + " zoom " + std::to_string(zoom));
            // The counter gives each of the 24 combinations of page and zoom a file of its own.
            AVDoc d = Open(svctest::WritePages("todev" + std::to_string(n++) + ".pdf", {page}));
            ASSERT_NE(d, nullptr);
            AVPageView v = AVDocGetPageView(d);
            AVPageViewZoomTo(v, 0, FloatToASFixed(zoom));
            // Has to follow the zoom: the matrix is read once, here, and a later zoom would not
            // reach it.
            const PageToDevice toDevice(v);
            for (int i = 0; i < 200; ++i) {
                // The rectangles move and grow with i. At 0 the rectangle is empty, at (-30, 5);
                // at 100 it starts at (683, 382) and is 17 wide and 31 high.
                const double l = -30 + 7.13 * i, b = 5 + 3.77 * i;
                const ASFixedRect r{FloatToASFixed(l), FloatToASFixed(b + 0.31 * i), FloatToASFixed(l + 0.17 * i),
                                    FloatToASFixed(b)};
                AVRect host{0, 0, 0, 0}, mine{0, 0, 0, 0};
                AVPageViewRectToDevice(v, &r, &host);
                ++total;
                // False leaves the rectangle to the host. It counts in the total but not as
                // converted.
                if (!toDevice.Convert(r, &mine))
                    continue;
                ++converted;
                ASSERT_EQ(mine.left, host.left) << i;
                ASSERT_EQ(mine.top, host.top) << i;
                ASSERT_EQ(mine.right, host.right) << i;
                ASSERT_EQ(mine.bottom, host.bottom) << i;
            }
        }
    // Of 4800 rectangles more than 3600 must be converted. Without this check a Convert that
    // refused everything would pass the loop above.
    EXPECT_GT(converted, total * 3 / 4);
    AVRect out{0, 0, 0, 0};
    EXPECT_FALSE(PageToDevice(nullptr).Convert(ASFixedRect{0, 0, 0, 0}, &out));
}

// On a Block narrower than two handles they overlap, which tests both their places and the order
// in which they are searched.
TEST_F(DrawingTest, HandlesAndHitCodes)
{
    CMarkupBlock block(nullptr, "Ktro.block", 0);
    block.BlockRect(AVRect{100, 200, 110, 260});  // 10 wide
    CMarkupBlockDraw d(&block);
    // Called before the handles are read, which follow from the Block's rectangle.
    d.ValidateBlockAVRect();
    // Squares of 6 units, clockwise from the top left corner. The middle ones are centred on their
    // side: (100 + 110) / 2 - 3 gives 102, and (200 + 260) / 2 - 3 gives 227.
    const AVRect expected[8] = {{100, 200, 106, 206}, {102, 200, 108, 206}, {104, 200, 110, 206},
                                {104, 227, 110, 233}, {104, 254, 110, 260}, {102, 254, 108, 260},
                                {100, 254, 106, 260}, {100, 227, 106, 233}};
    for (int i = 0; i < 8; ++i) {
        const AVRect& h = d.Handle(i);
        EXPECT_EQ(h.left, expected[i].left) << i;
        EXPECT_EQ(h.top, expected[i].top) << i;
        EXPECT_EQ(h.right, expected[i].right) << i;
        EXPECT_EQ(h.bottom, expected[i].bottom) << i;
    }
    // Overlapping handles report the first in code order; the Block is
    // not selected, and hit testing does not care.
    struct Hit {
        // 0 to 7 are the handles, 8 is the rest of the Block and -1 lies outside. The point (105,
        // 200) is in handles 0, 1 and 2 and reports 0; (103, 257) is in 5 and 6 and reports 5.
        int x, y, code;
    } hits[] = {{100, 200, 0}, {105, 200, 0}, {107, 203, 1}, {109, 205, 2}, {109, 230, 3},
                {109, 259, 4}, {103, 257, 5}, {101, 257, 6}, {101, 230, 7}, {105, 240, 8},
                {99, 240, -1}, {111, 240, -1}, {105, 261, -1}};
    for (const Hit& h : hits)
        EXPECT_EQ(d.GetSelectedCursorPos(h.x, h.y), h.code) << h.x << "," << h.y;
}

// The drawing order is fixed: the outline, eight handle fills if the Block belongs to the
// selection, the banner fill and the banner text. That makes 11 operations for a selected Block
// and 3 for another.
TEST_F(DrawingTest, FrameHandlesAndBannerBySelection)
{
    struct Case {
        bool primary, member;
        // Magenta for the primary Block, a light blue for other members of the selection and grey
        // for the rest. The handles share the colour of the frame.
        std::vector<double> frame;
        size_t handleFills;
    } cases[] = {
        {true, true, {1, 0, 1}, 8},
        {false, true, {0.5, 0.5, 1}, 8},
        {false, false, {0.5, 0.5, 0.5}, 0},
    };
    for (const Case& c : cases) {
        CMarkupBlock block(nullptr, "Ktro.block", 0);
        block.BlockRect(AVRect{100, 100, 300, 200});
        block.Selected(c.primary);
        block.SelectedGroup(c.member);
        CMarkupBlockDraw d(&block);
        const std::vector<Json> ops = Draw(d);
        ASSERT_EQ(ops.size(), 1 + c.handleFills + 2);
        EXPECT_EQ(ops[0]["op"].Str(), "outline");
        EXPECT_EQ(Color(ops[0]), c.frame);
        EXPECT_EQ(Device(ops[0]), (std::vector<int>{100, 100, 300, 200}));
        for (size_t i = 1; i <= c.handleFills; ++i) {
            EXPECT_EQ(ops[i]["op"].Str(), "fill");
            EXPECT_EQ(Color(ops[i]), c.frame);
        }
        // The banner comes right after the handles, at index 9 with them and at 1 without.
        const Json& banner = ops[c.handleFills + 1];
        const Json& text = ops[c.handleFills + 2];
        EXPECT_EQ(banner["op"].Str(), "fill");
        EXPECT_EQ(Color(banner), (std::vector<double>{1, 0.5, 0.5}));  // a text Block
        // The banner starts 5 units inside the Block's top left corner, which is at 100, 100.
        EXPECT_EQ(Device(banner)[0], 105);
        EXPECT_EQ(Device(banner)[1], 105);
        EXPECT_EQ(text["op"].Str(), "text");
        EXPECT_EQ(Color(text), (std::vector<double>{1, 1, 1}));
        EXPECT_EQ(text["text"].Str(), block.BlockName() + " (*)");  // never written yet
    }
}

// The large font starts at a height of 40, so 39 is the tallest Block with the small one. The size
// is read from the last operation, the text.
TEST_F(DrawingTest, BannerFontBySizeAndClippedToTheBlock)
{
    struct Case {
        int height;
        int size;
    } cases[] = {{40, kBannerFontLarge}, {39, kBannerFontSmall}, {100, kBannerFontLarge}};
    for (const Case& c : cases) {
        CMarkupBlock block(nullptr, "Ktro.block", 0);
        block.BlockRect(AVRect{10, 10, 300, 10 + c.height});
        CMarkupBlockDraw d(&block);
        const std::vector<Json> ops = Draw(d);
        ASSERT_FALSE(ops.empty());
        EXPECT_EQ(ops.back()["size"].Int(), c.size) << c.height;
    }
    // A narrow Block cuts the banner at its right edge less one pixel.
    CMarkupBlock narrow(nullptr, "Ktro.block", 0);
    narrow.BlockRect(AVRect{10, 10, 30, 60});
    CMarkupBlockDraw d(&narrow);
    const std::vector<Json> ops = Draw(d);
    ASSERT_EQ(ops.size(), 3u);
    // The Block is not selected, so index 1 is the banner. Its right edge is 30 - 1 = 29, and its
    // bottom may reach 60 - 1 = 59 at most.
    EXPECT_EQ(Device(ops[1])[2], 29);
    EXPECT_LE(Device(ops[1])[3], 59);
}

// Each blink takes 100 drawings, the first 49 purple and the other 51 normal. Two blinks give 98
// purple and 102 normal drawings.
TEST_F(DrawingTest, BlinkingCycles)
{
    CMarkupBlock block(nullptr, "Ktro.block", 0);
    block.BlockRect(AVRect{100, 100, 300, 200});
    block.Blink(2);
    // One drawer serves the whole loop because it keeps the blink phase between drawings.
    CMarkupBlockDraw d(&block);
    int purple = 0, normal = 0;
    for (int i = 1; i <= 200; ++i) {
        const std::vector<Json> ops = Draw(d);
        const std::vector<double> c = Color(ops[0]);
        const bool isPurple = c == std::vector<double>{0.5, 0, 0.5};
        // Drawings count from 1: 1 to 49 are purple, 50 to 100 normal, and 101 starts the second
        // blink.
        EXPECT_EQ(isPurple, (i - 1) % 100 < 49) << "drawing " << i;
        (isPurple ? purple : normal) += 1;
    }
    EXPECT_EQ(purple, 98);
    EXPECT_EQ(normal, 102);
    EXPECT_FALSE(block.IsBlinking());
    // Blinking has ended: the next drawing is normal.
    EXPECT_EQ(Color(Draw(d)[0]), (std::vector<double>{0.5, 0.5, 0.5}));
}

TEST_F(DrawingTest, TheBlockForwardsToItsOwnDrawer)
{
    CMarkupBlock block(nullptr, "Ktro.block", 0);
    block.BlockRect(AVRect{100, 100, 300, 200});
    // The Block's hit codes are its drawer's, handles included.
    const struct {
        int x, y, code;
    } hits[] = {{101, 101, 0}, {200, 102, 1}, {299, 101, 2}, {298, 150, 3}, {299, 199, 4},
                {200, 198, 5}, {101, 199, 6}, {102, 150, 7}, {200, 150, 8}, {99, 150, -1},
                {200, 201, -1}};
    for (const auto& h : hits)
        EXPECT_EQ(block.GetSelectedCursorPos(h.x, h.y), h.code) << h.x << "," << h.y;

    // The blink phase lives in the Block's drawer from one drawing to the
    // next: one blink takes 100 drawings.
    block.Blink(1);
    // 99 drawings, one short of a full blink, so the Block must still be blinking afterwards; the
    // hundredth ends it.
    for (int i = 1; i < 100; ++i)
        block.DrawBlock(view, nullptr);
    EXPECT_TRUE(block.IsBlinking());
    block.DrawBlock(view, nullptr);
    EXPECT_FALSE(block.IsBlinking());
}

// Kinds 4 and 8 share the red banner, 16 is green and 32 blue. The Block is not selected, so there
// are three operations and the banner is at index 1.
TEST_F(DrawingTest, BannerColourByKind)
{
    struct Case {
        PropertyClass kind;
        std::vector<double> colour;
    } cases[] = {{4, {1, 0.5, 0.5}}, {8, {1, 0.5, 0.5}}, {16, {0, 0.5, 0}}, {32, {0, 0, 0.5}}};
    for (const Case& c : cases) {
        CMarkupBlock block(nullptr, "Ktro.block", 0);
        block.PropertyList()->PropertyListClass(c.kind);
        block.BlockRect(AVRect{100, 100, 300, 200});
        CMarkupBlockDraw d(&block);
        const std::vector<Json> ops = Draw(d);
        ASSERT_EQ(ops.size(), 3u);
        EXPECT_EQ(Color(ops[1]), c.colour) << c.kind;
    }
}

}  // namespace
