// The preview generator in-process: the report lines, the error alert's
// formatting, the option lists it hands the library and the runs it
// refuses.
#include "preview/CDefaultPreview.h"

#include <string>

#include "service_test_util.h"

namespace {

class PreviewReportTest : public svctest::HostTest {};

TEST_F(PreviewReportTest, ReportLinesPerKind)
{
    // Each row gives filled, errors, ignored, while the line prints ignored before errors: {85, 3,
    // 1, 2} means 1 error and 2 ignored. A zero count of ignored or errors drops its part, and a
    // kind with all three at zero gives an empty line.
    struct Case {
        int type, filled, errors, ignored;
        const char* line;
    };
    const Case cases[] = {
        {85, 3, 1, 2, "\r\n3 Text Block(s) filled successfully, 2 ignored, 1 error(s)"},
        {85, 0, 0, 2, "\r\n0 Text Block(s) filled successfully, 2 ignored"},
        {88, 1, 0, 0, "\r\n1 Image Block(s) filled successfully"},
        {89, 0, 1, 0, "\r\n0 PDF Block(s) filled successfully, 1 error(s)"},
        {89, 0, 0, 0, ""},
    };
    const CDefaultPreview preview;
    for (const Case& c : cases)
        EXPECT_EQ(preview.ReportType(c.type, c.filled, c.errors, c.ignored), c.line) << c.type << " " << c.filled;
    EXPECT_EQ(preview.Report(), "No Blocks were found for preview");
}

TEST_F(PreviewReportTest, ErrorAlertInsertsTheMessageUnchanged)
{
    CDefaultPreview preview;
    // Used as a format string, this message would have its percent signs read as conversions, so
    // the alert must repeat it character by character.
    preview.ErrorAlert(L"50% done %s %i {x}");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Preview error in : 50% done %s %i {x}");
}

TEST_F(PreviewReportTest, OptionListsCarryTheirForcedOptions)
{
    CDefaultPreview preview;
    // Before the options collection exists, a lookup gives an empty list.
    EXPECT_EQ(preview.GetOptionListValue("PDF_open_jov_document"), "");
    preview.InitializeOptionsCollection();
    ASSERT_TRUE(preview.IsActive());
    preview.GetOptionsCollection()->SetOptionList("PDF_open_jov_page", "pagebox=crop");
    const std::string page = preview.GetOptionListValue("PDF_open_jov_page");
    // rfind from position 0 is a prefix test: the configured list comes first, then a blank, then
    // what the preview adds.
    EXPECT_EQ(page.rfind("pagebox=crop ", 0), 0u) << page;
    EXPECT_NE(page.find("cloneboxes=true"), std::string::npos) << page;
    EXPECT_NE(preview.GetOptionListValue("PDF_fit_jov_page").find("cloneboxes=true"), std::string::npos);
    EXPECT_EQ(preview.GetOptionListValue("PDF_fill_textblock").find("cloneboxes"), std::string::npos);
    EXPECT_EQ(preview.GetOptionListValue("PDF_no_such_function"), "");
}

TEST_F(PreviewReportTest, RunsWithoutWindowOrOptionsAreRefused)
{
    CDefaultPreview preview;
    const AVDoc window = Open(std::string(KESTRO_SOURCE_DIR) + "/tests/data/blockfill/template.pdf");
    EXPECT_EQ(preview.CreateOutputDoc(window), -1);
    preview.InitializeOptionsCollection();
    // Clearing here makes the empty check below speak for the null window alone, whatever the
    // refusal above reported.
    alerts.clear();
    EXPECT_EQ(preview.CreateOutputDoc(nullptr), -1);
    EXPECT_EQ(preview.PreviewCounter(), 0);
    EXPECT_TRUE(alerts.empty());

    // Nonzero arguments add up, 1 + 1 - 1 = 1, while 0 sets the status back to 0 instead of adding
    // nothing.
    preview.ChangeStatus(1);
    preview.ChangeStatus(1);
    preview.ChangeStatus(-1);
    EXPECT_EQ(preview.ChangeStatus(), 1);
    preview.ChangeStatus(0);
    EXPECT_EQ(preview.ChangeStatus(), 0);
}

}  // namespace
