// Repainting what changed: after a Block is selected, drawn, moved or taken
// back, the host paints again the area it covered and the one it covers
// now, with the Blocks there, and no other Block; a screenshot still shows
// every Block of the page.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/log.h>

#include "plughost_runner.h"
#include "service_test_util.h"

namespace {

struct Box {
    int l, b, r, t;
    bool operator<(const Box& o) const { return std::tie(l, b, r, t) < std::tie(o.l, o.b, o.r, o.t); }
    bool operator==(const Box& o) const { return l == o.l && b == o.b && r == o.r && t == o.t; }
};

// A page with a grid of 24 Blocks, 40 by 30 points each, and Block "B"
// lying over the top right corner of "G0" (at 50 50 90 80).
std::string GridPage(std::vector<Box>& boxes)
{
    std::string entries;
    auto add = [&](const std::string& name, int id, const Box& box) {
        entries += "/" + name + " << /Name (" + name + ") /ID " + std::to_string(id) + " /Subtype /Text /Rect [" +
                   std::to_string(box.l) + " " + std::to_string(box.b) + " " + std::to_string(box.r) + " " +
                   std::to_string(box.t) + "] >> ";
        boxes.push_back(box);
    };
    for (int i = 0; i < 23; ++i) {
        const int x = 50 + (i % 6) * 80, y = 50 + (i / 6) * 100;
        add("G" + std::to_string(i), i, {x, y, x + 40, y + 30});
    }
    add("B", 23, {80, 70, 110, 100});
    return svctest::WritePages("repaint_grid.pdf", {"/MediaBox [0 0 612 792] /PieceInfo << /Kestro << /Private << "
                                                    "/Version 9 /Blocks << " + entries + ">> >> >> >>"});
}

// The Block frames of the draws of one dump, by PDF rectangle.
std::vector<Box> Frames(const PlughostResult& r, int dumpLine)
{
    std::vector<Box> out;
    for (const Json& d : r.Of("draw"))
        if (d["line"].Int() == dumpLine && d["op"].Str() == "outline") {
            const auto& v = d["rect"].items;
            out.push_back({static_cast<int>(v.at(0).number), static_cast<int>(v.at(1).number),
                           static_cast<int>(v.at(2).number), static_cast<int>(v.at(3).number)});
        }
    return out;
}

std::set<Box> Set(const std::vector<Box>& v)
{
    return {v.begin(), v.end()};
}

TEST(Repaint, CoversTheOldAndNewAreaAndAScreenshotShowsEveryBlock)
{
    std::vector<Box> boxes;
    const std::string in = GridPage(boxes);
    const Box g0 = boxes[0], b = boxes.back();
    const Box g7 = boxes[7];
    const std::string shot = std::string(KESTRO_BINARY_DIR) + "/repaint_grid.png";
    std::remove(shot.c_str());
    const PlughostResult r = RunScript("open " + in + "\n"  // 1
                                       "tool Calvetta\n"  // 2
                                       "dump draw\n"  // 3: the whole page
                                       "click 55 55\n"  // 4: G0 selected
                                       "dump draw\n"  // 5
                                       "drag 60 55 360 605\n"  // 6: G0 moved far away
                                       "dump draw\n"  // 7
                                       "click " + std::to_string(g7.l + 5) + " " + std::to_string(g7.b + 5) +
                                       "\n"  // 8: G7 selected instead
                                       "dump draw\n"  // 9
                                       "menu Ktro:Undo_Markup_Block\n"  // 10: G0 back
                                       "dump draw\n"  // 11
                                       "screenshot " + shot + "\n"  // 12
                                       "dump draw\n");  // 13
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    // Activating the tool paints every Block.
    EXPECT_EQ(Set(Frames(r, 3)), Set(boxes));

    // Selecting paints the Block again, in the selection's colour, and the
    // Block lying over it.
    EXPECT_EQ(Set(Frames(r, 5)), (std::set<Box>{g0, b}));
    bool magenta = false;
    for (const Json& d : r.Of("draw"))
        if (d["line"].Int() == 5 && d["op"].Str() == "outline" && d["rect"].items.at(0).number == g0.l)
            magenta = d["color"].items.at(1).number == 0;
    EXPECT_TRUE(magenta);

    // Moved: the old place with the Block that lay over it, and the new one.
    const Box moved{g0.l + 300, g0.b + 550, g0.r + 300, g0.t + 550};
    EXPECT_EQ(Set(Frames(r, 7)), (std::set<Box>{moved, b}));

    // Another Block selected: it, and the one that lost the selection.
    EXPECT_EQ(Set(Frames(r, 9)), (std::set<Box>{g7, moved}));

    // Undo moves it back: both places again.
    EXPECT_EQ(Set(Frames(r, 11)), (std::set<Box>{g0, b}));

    // The screenshot draws every Block, and shows each one's frame.
    EXPECT_EQ(Set(Frames(r, 13)), Set(boxes));
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    {
        wxLogNull quiet;
        ASSERT_TRUE(image.LoadFile(wxString::FromUTF8(shot.c_str()), wxBITMAP_TYPE_PNG)) << shot;
    }
    for (const Box& box : boxes) {
        // The middle of the frame's left edge, in device space at zoom 1.
        const int x = box.l, y = 792 - (box.b + box.t) / 2;
        const bool white = image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 255 && image.GetBlue(x, y) == 255;
        EXPECT_FALSE(white) << "no frame at " << box.l << " " << box.b;
    }
}

// A drawing session: each new Block is painted when it is made, and the
// one that loses the selection with it; the page is never painted whole.
TEST(Repaint, DrawingABlockPaintsItAndTheOneBefore)
{
    const std::string in = svctest::WritePages("repaint_empty.pdf", {"/MediaBox [0 0 612 792]"});
    std::string script = "open " + in + "\ntool Calvetta\ndialogdefault CMainPropertyDlg ok CloseOnApply true\n";
    std::vector<Box> drawn;
    for (int i = 0; i < 6; ++i) {
        const int x = 20 + i * 50;
        script += "drag " + std::to_string(x) + " 20 " + std::to_string(x + 30) + " 50\ndump draw\n";
        drawn.push_back({x, 20, x + 30, 50});
    }
    const PlughostResult r = RunScript(script);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    for (int i = 0; i < 6; ++i) {
        std::set<Box> expected{drawn[static_cast<size_t>(i)]};
        if (i > 0)
            expected.insert(drawn[static_cast<size_t>(i - 1)]);
        EXPECT_EQ(Set(Frames(r, 5 + 2 * i)), expected) << "Block " << i;
    }
}

}  // namespace
