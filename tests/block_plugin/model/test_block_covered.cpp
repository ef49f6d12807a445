// Text under a Block: which text element of the page content a new Block
// covers, through forms and marked content; no content is read without
// font detection.
#include "blocks_test_util.h"

namespace {

class BlockCovered : public blocktest::ModelTest {
protected:
    void OpenText()
    {
        const std::string content = "BT /F1 12 Tf 100 700 Td (Hello) Tj ET\n"
                                    "BT /F1 12 Tf 100 500 Td (World) Tj ET\n"
                                    "/Ktro.block BMC BT /F1 12 Tf 100 300 Td (Old) Tj ET EMC\n"
                                    "/Span BMC BT /F1 12 Tf 100 200 Td (Tagged) Tj ET EMC\n";
        Open(blocktest::WritePdf(
            "covered_in.pdf", {"/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >>"},
            {"<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
        atDefaultPrefixName = ASAtomFromString("Ktro.block");
    }
    int Covered(double l, double b, double r, double t)
    {
        CMarkupPageCollection* pc = Page();
        CMarkupBlock block(pc, "Ktro.block", 99);
        block.BlockRect(Device(l, b, r, t));
        PDPage page = AVPageViewGetPage(View());
        PDEContent content = PDPageAcquirePDEContent(page, nullptr);
        const int found = block.FindCoveredText(content);
        PDPageReleasePDEContent(page, nullptr);
        return found;
    }
};

TEST_F(BlockCovered, FindsTheTextUnderTheBlock)
{
    OpenText();
    struct Case {
        double l, b, r, t;
        int expected;
    };
    const Case cases[] = {
        {80, 680, 200, 730, 0},    // all of "Hello"
        {80, 480, 200, 530, 1},    // all of "World"
        {80, 480, 200, 730, 0},    // both: the first whole match ends the walk
        {110, 695, 200, 730, 0},   // part of "Hello": its run overlaps
        {80, 280, 200, 330, -1},   // inside the plug-in's own marked content
        {80, 180, 200, 230, 0},    // inside other marked content: its index there
        {300, 50, 400, 100, -1},   // nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(Covered(c.l, c.b, c.r, c.t), c.expected) << c.l << " " << c.b;
}

TEST_F(BlockCovered, ContentIsReadOnlyWithFontDetection)
{
    OpenText();
    CMarkupPageCollection* pc = Page();
    auto* b = new CMarkupBlock(pc, "Ktro.block", 1);
    pc->AddBlock(b);
    Service.SetConfigurationBool("DetectFonts", true);
    EXPECT_EQ(b->CreateNewBlock(Device(80, 680, 200, 730), false), 0);
    EXPECT_EQ(Rect(b), "80 680 200 730");
    Service.SetConfigurationBool("DetectFonts", false);
}

}  // namespace
