// The preview configuration file: writer and loader.
#include <cerrno>
#include <cstdio>
#include <string>

#include <sys/stat.h>

#include "kestro_host/AcroView.h"
#include "preview/CDefaultPreview.h"
#include "preview/CPreviewOptionsCollection.h"
#include "preview/xml_tree_reader.h"
#include "service/CService.h"

namespace {

// Meant for element text: quotes stay as they are, so the result does not fit an attribute value.
// The output is searched for "]]", which works because closing brackets are copied unchanged:
// a]]>b gives a]]&gt;b, while a>b stays.
std::string XmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>' && out.size() >= 2 && out.compare(out.size() - 2, 2, "]]") == 0)
            out += "&gt;";  // "]]>" may not stand in character data
        else
            out += c;
    }
    return out;
}

// Collects the whole file in memory, so that SaveConfiguration can write it with one call and
// compare one length. Content given to line goes out as it is, so it must be escaped already;
// element escapes its value.
class LineWriter {
public:
    void line(int indent, const std::string& content)
    {
        text.append(static_cast<size_t>(indent), ' ');
        text += content;
        text += "\r\n";
    }
    void element(int indent, const std::string& name, const std::string& value)
    {
        line(indent, "<" + name + ">" + XmlEscape(value) + "</" + name + ">");
    }
    std::string text;
};

// The size is passed along, so the bytes need no terminator. The caller owns the result and must
// release it with ASTextDestroy.
ASText TextFromUTF8(const std::string& text)
{
    return ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(text.data()), kUTF8,
                                  static_cast<ASTArraySize>(text.size()));
}

// An alert titled "Kestro Block Preview" with one OK button.
void PreviewAlert(const std::string& message)
{
    // The braces zero the whole record, which leaves the buttons that are not set below hidden.
    AVAlertParamsRec params{};
    params.size = sizeof(AVAlertParamsRec);
    params.parentDoc = nullptr;
    params.windowTitle = TextFromUTF8(Service.GetStringByID(1228));
    params.iconType = ALERT_CAUTION;
    params.message = TextFromUTF8(message);
    params.button1.show = 1;
    params.button1.title = TextFromUTF8(Service.GetStringByID(1349));
    AVAlertWithParams(&params);
    // The alert has been closed when the call returns, so the three texts are no longer needed.
    for (ASText t : {params.windowTitle, params.message, params.button1.title}) ASTextDestroy(t);
}

// The text of the named child of the current node, stepping back after it.
bool ReadChild(expat_parser_s* prs, const std::string& name, std::string& value)
{
    // When the child is missing, value keeps what it held and no step back is made. After a hit,
    // the step to the parent lets the next call search the same children.
    if (PRS_goto_tag(prs, ("<" + name + ">").c_str()).empty())
        return false;
    value = PRS_get_tag_optionlist(prs);
    PRS_goto_tag(prs, "<PARENT>");
    return true;
}

// The folder that holds a file, without its last delimiter ("" for none).
std::string FolderOf(const std::string& posix)
{
    // /a/b.xml gives /a. A file directly under the root, such as /b.xml, gives an empty text just
    // like a bare name.
    const size_t slash = posix.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : posix.substr(0, slash);
}

// A missing file or folder, as opposed to one that exists and cannot be read.
bool Missing(const std::string& posix)
{
    // errno is looked at only after stat has failed, since a success need not set it. Other
    // errors, such as EACCES, count as not missing.
    struct stat st {};
    return ::stat(posix.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Starts from the top each time, so the outcome does not depend on where earlier reads left the
// parser.
bool GotoSection(expat_parser_s* prs, const char* path)
{
    PRS_goto_tag(prs, "<TOP>");
    return !PRS_goto_tag(prs, path).empty();
}

}  // namespace

// Builds the complete text before it opens the file. xmlPath takes the new path even if the
// writing fails, and the result is 0 then too, so the alert is the only sign of a failure.
int CPreviewOptionsCollection::SaveConfiguration(const std::string& path)
{
    xmlPath = path;
    const std::string posix = Service.GetPOSIXPath(path);

    LineWriter w;
    w.line(0, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
    w.line(0, "<Block_Plugin version=\"4.0\">");
    w.line(1, "<!-- Main Section -->");
    w.line(1, "<MainDialog>");
    w.element(4, "CloseOnApply", Service.GetConfigurationString("CloseOnApply"));
    w.line(1, "</MainDialog>");
    w.line(0, "");
    w.line(1, "<!-- Font Section -->");
    w.line(1, "<FontDialog>");
    w.element(4, "ShowBaseFonts", Service.GetConfigurationString("ShowBaseFonts"));
    w.line(1, "</FontDialog>");
    w.line(0, "");
    w.line(1, "<!-- Command Section -->");
    w.line(1, "<Command>");
    w.element(4, "ControlByClick", Service.GetConfigurationString("ControlByClick"));
    w.element(4, "DetectFonts", Service.GetConfigurationString("DetectFonts"));
    w.line(1, "</Command>");
    w.line(0, "");
    w.line(1, "<!-- Configuration Section -->");
    w.line(1, "<Configuration>");
    w.line(4, "<Preferences>");
    // Page is tested first and wins if both bits are set. The default mode 530 is 2 + 16 + 512, so
    // it writes "document", with Layers "true" and both Autosave and Clone "false".
    w.element(6, "Preview_mode", HasMode(QFSModePage) ? "page" : HasMode(QFSModeDocument) ? "document" : "");
    // The bits for source and other folder are not stored: the loader derives them from whether
    // this text is empty.
    w.element(6, "Destination", outFolder);
    w.element(6, "Autosave", HasMode(QFSModeAutosave) ? "true" : "false");
    w.element(6, "Layers", HasMode(QFSModeLayers) ? "true" : "false");
    w.element(6, "Clone", HasMode(QFSModeClone) ? "true" : "false");
    w.line(4, "</Preferences>");
    w.line(4, "<Preview_options>");
    // Ends at the null that follows the last name. The table, not the collection, sets the order
    // in the file.
    for (int i = 0; const char* name = GetNthFunctionName(i); ++i) {
        const CPreviewOptionsList* list = FindOptionList(name);
        if (list == nullptr)
            continue;
        w.line(6, std::string("<") + name + ">");
        // Forced options stay out of the file; they come from the table again when the lists are
        // built.
        const std::string text = list->OptionList(false);
        if (!text.empty())
            w.line(8, XmlEscape(text));
        w.line(6, std::string("</") + name + ">");
    }
    w.line(4, "</Preview_options>");
    w.line(1, "</Configuration>");
    w.line(0, "</Block_Plugin>");

    // The plug-in's own folder does not exist before its first save: it is
    // made then (in a host's plug-in folder that exists). No other folder is.
    const std::string folder = FolderOf(posix);
    const std::string own = Service.GetPluginPath(false);
    // FolderOf cuts the last delimiter, so the two paths match only in the form without one. If
    // mkdir fails, the fopen below fails as well and leads to the alert.
    if (!folder.empty() && !own.empty() && folder == Service.GetPOSIXPath(own) && Missing(folder))
        ::mkdir(folder.c_str(), 0777);
    // A file that cannot be written in full is reported, not passed over
    // in silence: the user would otherwise believe the settings were kept.
    FILE* fp = posix.empty() ? nullptr : std::fopen(posix.c_str(), "wb");
    // An empty path leaves fp null and so counts as a failure.
    bool ok = fp != nullptr;
    if (fp != nullptr) {
        ok = std::fwrite(w.text.data(), 1, w.text.size(), fp) == w.text.size();
        // fclose writes out what is still buffered, so a full disk may show only here. It stands
        // before the && so that the file is closed even after a short write.
        ok = (std::fclose(fp) == 0) && ok;
    }
    if (!ok)
        PreviewAlert(Service.WideFormat_s(Service.GetwxStringByID(1317), posix));
    return 0;
}

// Parses the file, applies the sections it finds and then completes the lists through
// InitializeTable(1). A missing section leaves its settings alone, and result becomes 0 once the
// file has been parsed, whatever it contains. An empty path, a parser that could not be created
// and a failed parse lead to the alert at the end, except for a default file that does not exist.
int CPreviewOptionsCollection::LoadConfiguration(const std::string& path, bool bDefaults)
{
    int result = -1;
    std::string posix;
    if (!path.empty()) {
        expat_parser_s* prs = PRS_new();
        // Set before parsing, so the path is kept even if the file cannot be read.
        xmlPath = path;
        posix = Service.GetPOSIXPath(path);
        if (prs != nullptr) {
            if (PRS_parse_XML_file(prs, posix.c_str()) == 0) {
                // Shared by the reads below. After a ReadChild that returns false it still holds
                // an earlier text.
                std::string v;
                if (GotoSection(prs, "<Block_Plugin><Configuration><Preferences>")) {
                    if (ReadChild(prs, "Preview_mode", v)) {
                        // The two bits exclude each other: from 530, "page" gives 531 and then
                        // 529. Any other text changes neither.
                        if (v == "page") {
                            AddMode(QFSModePage);
                            ExcludeMode(QFSModeDocument);
                        } else if (v == "document") {
                            AddMode(QFSModeDocument);
                            ExcludeMode(QFSModePage);
                        }
                    }
                    if (ReadChild(prs, "Destination", v)) {
                        // An empty destination stands for the source folder, so exactly one of the
                        // two folder bits is set after this.
                        if (!v.empty()) {
                            AddMode(QFSModeOtherFolder);
                            ExcludeMode(QFSModeSourceFolder);
                        } else {
                            AddMode(QFSModeSourceFolder);
                            ExcludeMode(QFSModeOtherFolder);
                        }
                        outFolder = v;
                    }
                    if (ReadChild(prs, "Autosave", v)) {
                        if (v == "true")
                            AddMode(QFSModeAutosave);
                        else
                            ExcludeMode(QFSModeAutosave);
                    }
                    if (ReadChild(prs, "Layers", v)) {
                        if (v == "true") {
                            AddMode(QFSModeLayers);
                            ExcludeMode(QFSModeClone);
                        } else {
                            ExcludeMode(QFSModeLayers);
                        }
                    }
                    // Read after Layers, so Clone wins if both say "true": 530 becomes 1554 and
                    // then 1042. Any other text clears only the Clone bit, and Layers keeps what
                    // was read above.
                    if (ReadChild(prs, "Clone", v)) {
                        if (v == "true") {
                            AddMode(QFSModeClone);
                            ExcludeMode(QFSModeLayers);
                        } else {
                            ExcludeMode(QFSModeClone);
                        }
                    }
                }
                if (GotoSection(prs, "<Block_Plugin><Configuration><Preview_options>")) {
                    for (int i = 0; const char* name = GetNthFunctionName(i); ++i) {
                        if (!ReadChild(prs, name, v))
                            continue;
                        // Replaces the whole text, including the resource folders added when the
                        // table was built, which is why they are added again for "PDF_set_option".
                        SetOptionList(name, v);
                        if (std::string(name) == "PDF_set_option")
                            AppendDefaultSearchPath("");
                    }
                }
                // Applied only while DefPreview is not active. The file is consulted only for a
                // setting that reads as false, so loading does not switch off one that is already
                // on.
                if (GotoSection(prs, "<Block_Plugin><Command>") && !DefPreview.IsActive()) {
                    if (!Service.GetConfigurationBool("ControlByClick") && ReadChild(prs, "ControlByClick", v))
                        Service.SetConfigurationValue("ControlByClick", v);
                    if (!Service.GetConfigurationBool("DetectFonts") && ReadChild(prs, "DetectFonts", v))
                        Service.SetConfigurationValue("DetectFonts", v);
                    if (!Service.GetConfigurationBool("KeyAccelerator")) {
                        // A missing and an empty element both give "control". Testing the result
                        // of ReadChild keeps an earlier text in v from being taken for the value.
                        if (!ReadChild(prs, "KeyAccelerator", v) || v.empty())
                            v = "control";
                        Service.SetConfigurationValue("KeyAccelerator", v);
                    }
                }
                if (GotoSection(prs, "<Block_Plugin><FontDialog>") && ReadChild(prs, "ShowBaseFonts", v))
                    Service.SetConfigurationValue("ShowBaseFonts", v);
                if (GotoSection(prs, "<Block_Plugin><MainDialog>") && ReadChild(prs, "CloseOnApply", v))
                    Service.SetConfigurationValue("CloseOnApply", v);
                result = 0;
            }
            // Runs after a failed parse as well, so that in both cases absent lists are created
            // and the search path holds the resource folders.
            InitializeTable(1);
            PRS_delete(prs);
            if (result == 0)
                return 0;
            // Before the first save there is no default file: its defaults
            // hold, and nothing is wrong.
            if (bDefaults && Missing(posix))
                return -1;
        }
    }
    std::string message = Service.WideFormat_s(Service.GetwxStringByID(1315), posix);
    if (bDefaults)
        message += Service.GetStringByID(1316);
    PreviewAlert(message);
    return -1;
}
