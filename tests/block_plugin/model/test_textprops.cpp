// A Block takes its text appearance from a run of page text: colours, text
// state, font name through the font list and the effective font size.
#include <gtest/gtest.h>

#include <string>

#include "model/CColorSpaceProperty.h"
#include "model/CEnumFontTable.h"
#include "model/CMarkupBlock.h"
#include "model/CMarkupBlockPropertyDependence.h"
#include "service_test_util.h"

#include "kestro_host/PDFEdit.h"

namespace {

// Writes a small PDF with the given text operators, opens it through the host and checks which
// Block properties CMarkupBlockPropertyDependence takes from its first text run. OpenText() yields
// the run, a test hands it to one of the setters, and Value() reads the result back from the
// Block's property list. The page and its content are kept in the fixture so that the content
// stays acquired while the run is in use. EnumFontsTable is a global, so it is cleared before and
// after each test.
class TextPropsTest : public svctest::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        EnumFontsTable.Clear();
    }
    void TearDown() override
    {
        // The content goes back before the base class tears down, because the release still needs
        // the page. It is null when no content was acquired.
        if (content != nullptr)
            PDPageReleasePDEContent(page, nullptr);
        EnumFontsTable.Clear();
        HostTest::TearDown();
    }

    // One page whose content is the given text operators, with font F1.
    PDEText OpenText(const std::string& name, const std::string& ops,
                     const std::string& baseFont = "ABCDEF+Helvetica")
    {
        // The host keeps page fonts by object number across documents: each
        // fixture puts its font at a number of its own.
        static int fontNumber = 5;
        ++fontNumber;
        svctest::PdfBuilder b;
        b.Add("<< /Type /Catalog /Pages 2 0 R >>");
        b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
              "/Resources << /Font << /F1 " + std::to_string(fontNumber) + " 0 R >> >> >>");
        b.AddStream("", ops);
        // Objects are numbered in the order they are added and 1 to 4 are taken, so null objects
        // fill the gap up to the font. With fontNumber 8 the loop adds 5, 6 and 7, and the font
        // lands on 8, the number /F1 refers to. Adding another object above means changing the 5
        // here.
        for (int i = 5; i < fontNumber; ++i)
            b.Add("null");
        b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /" + baseFont + " >>");
        AVDoc doc = Open(b.Write("textprops_" + name + ".pdf", 1));
        if (doc == nullptr)
            return nullptr;
        page = AVPageViewGetPage(AVDocGetPageView(doc));
        content = PDPageAcquirePDEContent(page, nullptr);
        if (content == nullptr || PDEContentGetNumElems(content) < 1)
            return nullptr;
        // Just the first element is looked at, so the operators passed in must produce text first.
        // Null tells the caller that the open failed, the page is empty or the element is not
        // text.
        PDEText text = PDEContentGetElem(content, 0);
        return PDEObjectGetType(text) == kPDEText ? text : nullptr;
    }

    // A missing property gives "<missing>", so a test reports a readable mismatch and does not
    // dereference null.
    static std::string Value(CMarkupBlock& block, const std::string& name)
    {
        CMarkupProperties* p = block.PropertyList()->GetProperty(name);
        return p != nullptr ? p->TagValue() : std::string("<missing>");
    }

    PDPage page = nullptr;
    PDEContent content = nullptr;
};

// SetTextObjectProperties() covers colours, text state and font in one call. The expected number
// formats differ: 0.5 becomes "0.500", 1.5 stays "1.5", and 80 Tz comes out as "80" without a
// percent sign.
TEST_F(TextPropsTest, EverythingFromOneRun)
{
    PDEText text = OpenText("all",
                            "BT /F1 10 Tf 2 0 0 2 100 700 Tm 0.5 Tc 1.5 Tw 80 Tz 3 Ts 3 Tr "
                            "0.7 0 0.1 1 k 1 0 0 RG (Hi) Tj ET");
    ASSERT_NE(text, nullptr);
    CMarkupBlock block(nullptr, "Ktro.block", 0);
    CMarkupBlockPropertyDependence(&block).SetTextObjectProperties(text, 0);

    EXPECT_EQ(Value(block, "fillcolor"), "DeviceCMYK [0.700 0 0.100 1]");
    EXPECT_EQ(Value(block, "strokecolor"), "DeviceRGB [1 0 0]");
    auto* fill = dynamic_cast<CColorSpaceProperty*>(block.PropertyList()->GetProperty("fillcolor"));
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->IgnoreMatch(), 1);
    EXPECT_EQ(Value(block, "charspacing"), "0.500");
    EXPECT_EQ(Value(block, "wordspacing"), "1.5");
    EXPECT_EQ(Value(block, "horizscaling"), "80");
    EXPECT_EQ(Value(block, "textrise"), "3");
    EXPECT_EQ(Value(block, "textrendering"), "3");
    // The subset tag goes; 10 points under a matrix scaled by 2.
    EXPECT_EQ(Value(block, "fontname"), "Helvetica");
    EXPECT_EQ(Value(block, "fontsize"), "20");
}

TEST_F(TextPropsTest, OnlyWhatTheContentSetChanges)
{
    PDEText text = OpenText("tc", "BT /F1 12 Tf 100 700 Td 0.5 Tc (Hi) Tj ET");
    ASSERT_NE(text, nullptr);
    CMarkupBlock block(nullptr, "Ktro.block", 0);
    // Read from the new Block and not written as literals, so the test holds whatever the defaults
    // are. The content sets Tc but none of these four.
    const std::string before[] = {Value(block, "wordspacing"), Value(block, "textrendering"),
                                  Value(block, "textrise"), Value(block, "horizscaling")};
    CMarkupBlockPropertyDependence(&block).SetTextProperties(text, 0);
    EXPECT_EQ(Value(block, "charspacing"), "0.500");
    EXPECT_EQ(Value(block, "wordspacing"), before[0]);
    EXPECT_EQ(Value(block, "textrendering"), before[1]);
    EXPECT_EQ(Value(block, "textrise"), before[2]);
    EXPECT_EQ(Value(block, "horizscaling"), before[3]);
}

TEST_F(TextPropsTest, DecimalCommaOfTheUser)
{
    PDEText text = OpenText("comma", "BT /F1 12 Tf 100 700 Td 0.5 Tc (Hi) Tj ET");
    ASSERT_NE(text, nullptr);
    // Set before the Block is built and filled. The same 0.5 Tc that gives "0.500" with a decimal
    // point must now give "0,500".
    cDecimalSeparator = ',';
    CMarkupBlock block(nullptr, "Ktro.block", 0);
    CMarkupBlockPropertyDependence(&block).SetTextProperties(text, 0);
    EXPECT_EQ(Value(block, "charspacing"), "0,500");
}

// The subset tag is cut before the font list is asked: ABCDEF+Helvetica finds the entry for
// Helvetica and becomes Arial. The cut ends at the first plus sign, so XYZ+Odd+Name gives
// Odd+Name. Without an entry the name left after the cut is used.
TEST_F(TextPropsTest, FontNameThroughTheFontList)
{
    struct Case {
        const char* baseFont;
        const char* listedFrom;  // correspondence recorded before, or null
        const char* listedTo;
        const char* expected;
    } cases[] = {
        {"ABCDEF+Helvetica", nullptr, nullptr, "Helvetica"},
        {"ABCDEF+Helvetica", "Helvetica", "Helvetica", "Helvetica"},
        {"ABCDEF+Helvetica", "Helvetica", "Arial", "Arial"},
        {"Times-Roman", "Times-Roman", "Times New Roman", "Times New Roman"},
        {"XYZ+Odd+Name", nullptr, nullptr, "Odd+Name"},
    };
    int n = 0;
    for (const Case& c : cases) {
        EnumFontsTable.Clear();
        if (c.listedFrom != nullptr)
            EnumFontsTable.AddFontCorespondence(ASAtomFromString(c.listedFrom),
                                                ASAtomFromString(c.listedTo));
        // OpenText() overwrites page and content, so the previous content is released first, with
        // the page it came from. Clearing the pointer keeps TearDown() from releasing it again if
        // the next open fails.
        if (content != nullptr) {
            PDPageReleasePDEContent(page, nullptr);
            content = nullptr;
        }
        PDEText text = OpenText("font" + std::to_string(n++), "BT /F1 12 Tf 100 700 Td (Hi) Tj ET",
                                c.baseFont);
        ASSERT_NE(text, nullptr) << c.baseFont;
        CMarkupBlock block(nullptr, "Ktro.block", 0);
        CMarkupBlockPropertyDependence(&block).SetFontProperties(text, 0);
        EXPECT_EQ(Value(block, "fontname"), c.expected) << c.baseFont;
        EXPECT_EQ(Value(block, "fontsize"), "12") << c.baseFont;
    }
}

// Accepts two outcomes because the fonts present depend on the machine: the name comes back
// unchanged, or it is one that the font list knows.
TEST_F(TextPropsTest, MachineFontFoundByTheHost)
{
    // DejaVu Sans is listed under its family name; the page names it by its
    // PostScript name, which the host's font lookup resolves.
    EnumMacSysFonts();
    PDEFontInfoRec info{};
    info.name = ASAtomFromString("DejaVuSans");
    const std::string listed = CMarkupBlockPropertyDependence::ListedFontName(info);
    // Either the host's match is listed, or the page's own name stays.
    EXPECT_TRUE(listed == "DejaVuSans" || EnumFontsTable.HasCorrespondentFont(ASAtomFromString(listed.c_str())))
        << listed;
}

}  // namespace
