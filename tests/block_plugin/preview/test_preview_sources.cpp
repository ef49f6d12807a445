// What the preview opens: an encrypted template, opened with the password
// the host opened it with, and default files chosen in the default-file
// dialog. Templates are made by ReportLab and qpdf, images by ImageMagick;
// the previews are judged by qpdf, Ghostscript, pdftotext and pdfimages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdf_readers.h"
#include "plughost_runner.h"
#include "testkit.h"
#include "tool_test_util.h"

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

const std::string kPreview = "menu Ktro:MarkUp_DefaultPreview\n";

// Draws a Block with the block tool: the property settings, then the drag.
std::string Block(const std::vector<std::pair<std::string, std::string>>& settings, const std::string& rect)
{
    std::string s = "dialog CMainPropertyDlg\n";
    for (const auto& [key, value] : settings) s += "set " + key + " " + Quoted(value) + "\n";
    return s + "set CloseOnApply true\npress ok\ndrag " + rect + "\n";
}

// Saves the engine's options through the configuration dialog.
std::string SaveConfiguration(const std::string& file)
{
    return "file " + Quoted(file) +
           "\ndialog DLG_DIALOG_CONFIGURATION\nset click IDC_BUTTON_CONFIG_SAVE\npress cancel\n"
           "menu Ktro:MarkUp_DefaultPreviewOptions\n";
}

// A one-page document made by ReportLab.
void PlainPage(const std::string& path)
{
    ASSERT_EQ(run("/usr/bin/python3 -c \"import sys; from reportlab.pdfgen import canvas; "
                  "c = canvas.Canvas(sys.argv[1], pagesize=(612, 792)); c.drawString(72, 720, 'Plain page'); "
                  "c.showPage(); c.save()\" '" + path + "'")
                  .status,
              0);
}

// Every file below the folder whose bytes hold the text.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && slurp(entry.path().string()).find(text) != std::string::npos)
            out.push_back(entry.path().string());
    return out;
}

}  // namespace

// A template encrypted by qpdf, opened in the host with its master or its
// user password: the preview opens it with the same password, which no
// file, log line, configuration or event ever holds.
TEST(PreviewSources, EncryptedTemplateOpensWithTheHostsPassword)
{
    const TempDir made;
    const std::string plain = made.file("card.pdf");
    PlainPage(plain);
    RunScript("open " + Quoted(plain) + "\ntool Calvetta\n" +
              Block({{"Name", "name"}, {"defaulttext", "Anna Berg"}, {"fontsize", "16"}}, "40 600 300 640") +
              "save\n");

    // Braces need the option-list escaping; a trailing backslash cannot be
    // braced.
    const std::string user = "Qz7uSer{pw}";
    struct Case {
        const char* name;
        std::string master;
        bool withMaster;
        const char* alert;        // how the report or the alert begins
        const char* openOptions;  // the configured options of the opening call
    };
    const std::string filled = "1 Block(s) passed:\r\n1 Text Block(s) filled successfully";
    const Case cases[] = {
        {"master", "Qz9m{Ast}", true, filled.c_str(), ""},
        {"master_backslash", "Qz8mAst\\", true, filled.c_str(), ""},
        // Placing pages of an encrypted document takes its master password.
        {"user", "Qz9m{Ast}", false,
         "Preview error in PDF_open_jov_document: Wrong or missing master password for encrypted PDF file '", ""},
        // The library's message quotes the whole list, the password masked.
        {"broken_list", "Qz9m{Ast}", true,
         "Preview error in PDF_open_jov_document: Braces aren't balanced in option list 'x={", "x={"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& master = c.master;
        const std::string& password = c.withMaster ? master : user;
        const TempDir w;
        const std::string locked = w.file("locked.pdf");
        ASSERT_EQ(run("qpdf --encrypt '" + user + "' '" + master + "' 256 -- '" + plain + "' '" + locked + "'").status,
                  0);
        PlughostOptions options;
        options.pluginFolder = w.file("plugins");
        if (*c.openOptions != 0) {
            fs::create_directories(options.pluginFolder + "/Kestro Block Plugin");
            std::ofstream(options.pluginFolder + "/Kestro Block Plugin/default.QFSoptions")
                << "<Block_Plugin><Configuration><Preview_options><PDF_open_jov_document>" << c.openOptions
                << "</PDF_open_jov_document></Preview_options></Configuration></Block_Plugin>";
        }
        options.env["KESTROLOGGING"] = "filename={" + w.file("kestro.log") + "}";
        std::string quoted;
        for (char ch : password) quoted += ch == '\\' || ch == '"' ? std::string("\\") + ch : std::string(1, ch);
        // The first case also saves the configuration the run used.
        const std::string save = &c == &cases[0] ? SaveConfiguration(w.file("after.QFSoptions")) : "";
        const PlughostResult r =
            RunScript("password \"" + quoted + "\"\nopen " + Quoted(locked) + "\n" + kPreview + save, options);
        const std::vector<std::string> alerts = r.AlertTexts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].rfind(c.alert, 0), 0u) << alerts[0];
        if (*c.openOptions != 0) {
            EXPECT_NE(alerts[0].find("password=***"), std::string::npos) << alerts[0];
        }
        const std::string preview = w.file("QFS preview #1 for locked.pdf");
        EXPECT_EQ(file_exists(preview), c.withMaster && *c.openOptions == 0);
        if (file_exists(preview)) {
            EXPECT_TRUE(qpdf_ok(preview));
            EXPECT_TRUE(gs_ok(preview));
            EXPECT_NE(pdftotext_utf8(preview).find("Anna Berg"), std::string::npos);
        }
        if (&c == &cases[0]) {
            EXPECT_TRUE(file_exists(w.file("after.QFSoptions")));
        }
        // The library logged the run, and no password anywhere.
        EXPECT_NE(slurp(w.file("kestro.log")).find("PDF_open_jov_document"), std::string::npos);
        for (const std::string& word : {user, master, std::string("Qz7uSer"), std::string("Qz9m"), std::string("Qz8m")}) {
            EXPECT_EQ(FilesHolding(w.path, word), std::vector<std::string>{}) << word;
            EXPECT_EQ(r.stdoutText.find(word), std::string::npos) << word;
            EXPECT_EQ(r.stderrText.find(word), std::string::npos) << word;
        }
    }
}

// A default image chosen with Browse in another folder than the
// document's: the dialog stores the bare name and the folder joins the
// preview's search paths, kept in its configuration, so the preview finds
// the file. An absolute name typed in is refused as a bad name, not
// reported missing.
TEST(PreviewSources, DefaultFileChosenInTheDialogIsFound)
{
    const TempDir w;
    const std::string pictures = w.file("pictures");
    fs::create_directories(pictures);
    const std::string odd = pictures + "/odd.png";
    ASSERT_EQ(run("convert -size 40x30 xc:orange '" + odd + "'").status, 0);
    fs::create_directories(w.file("docs"));
    const std::string source = w.file("docs/plain.pdf");
    PlainPage(source);
    PlughostOptions options;
    options.pluginFolder = w.file("plugins");
    const PlughostResult r = RunScript(
        "open " + Quoted(source) + "\ntool Calvetta\nfile " + Quoted(odd) +
            "\ndialog CDefaultPathDlg\nset click browse\npress ok\n" +
            Block({{"Name", "chosen"}, {"Subtype", "Image"}, {"rowbutton", "defaultimage"}}, "100 500 300 700") +
            "dialog CDefaultPathDlg\nset file " + Quoted(odd) + "\nset absolute true\npress ok\n" +
            Block({{"Name", "typed"}, {"Subtype", "Image"}, {"rowbutton", "defaultimage"}}, "350 500 550 700") +
            "save\n" + kPreview,
        options);

    const auto blocks = tooltest::QpdfObjects(source).Blocks(0);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks.at("chosen").dict["/defaultimage"].Str(), "u:odd.png");
    EXPECT_EQ(blocks.at("typed").dict["/defaultimage"].Str(), "u:" + odd);
    EXPECT_EQ(r.AlertTexts(), (std::vector<std::string>{"2 Block(s) passed:\r\n"
                                                        "1 Image Block(s) filled successfully, 1 error(s)"}));
    const std::string preview = w.file("docs/QFS preview #1 for plain.pdf");
    ASSERT_TRUE(file_exists(preview));
    EXPECT_TRUE(qpdf_ok(preview));
    EXPECT_TRUE(gs_ok(preview));
    const std::string images = run("pdfimages -list '" + preview + "'").out;
    EXPECT_NE(images.find("   1     0 image      40    30  "), std::string::npos) << images;
    const std::string outline = tooltest::Run("qpdf --json=2 --json-key=outlines '" + preview + "'");
    EXPECT_NE(outline.find("'typed': Bad file name '" + odd + "' [Error 1008 in PDF_fill_imageblock]"),
              std::string::npos)
        << outline;
    const std::string config = slurp(options.pluginFolder + "/Kestro Block Plugin/default.QFSoptions");
    EXPECT_NE(config.find("{" + pictures + "}"), std::string::npos) << config;
}
