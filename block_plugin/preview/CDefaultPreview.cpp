// The preview run: naming, the binding's lifetime, search paths, document
// options, the page loop, opening the result, the report and clean-up.
#include "preview/CDefaultPreview.h"

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <string.h>

#include "model/CMarkupBackup.h"
#include "preview/CClonePreview.h"
#include "service/CService.h"

namespace {

const char* const kPluginVersion = "4.6p3";

// Fills the "%s" places of a format from the string table one after the
// other, without handing the format to a C formatter.
std::string FillTextPlaces(const std::string& format, const std::string& first, const std::string& second)
{
    std::string out;
    int used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && used < 2) {
            out += used++ == 0 ? first : second;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// Clears a text that held a password before it goes.
template <typename Text>
void Wipe(Text& text)
{
    if (!text.empty())
        explicit_bzero(text.data(), text.size() * sizeof(text[0]));
    text.clear();
}

// The password of the run's template, as given and as put into the option
// list: a library message that quotes the list (a list with unbalanced
// braces of the user's) shows "***" instead. Cleared when the run ends.
struct RunSecrets {
    std::vector<std::string> texts;
    ~RunSecrets() { Clear(); }
    void Clear()
    {
        for (std::string& t : texts) Wipe(t);
        texts.clear();
    }
    std::string Masked(std::string message) const
    {
        for (const std::string& t : texts)
            for (size_t p = t.empty() ? std::string::npos : message.find(t); p != std::string::npos;
                 p = message.find(t, p + 3))
                message.replace(p, t.size(), "***");
        return message;
    }
};
RunSecrets runSecrets;

// The option list that opens the template: the configured one and, for an
// encrypted document, the password the host opened it with. The password
// lives only in this call's copy and never reaches the configuration.
std::wstring OpenDocumentOptions(PDDoc doc, const std::string& configured)
{
    std::string list = configured;
    const ASTArraySize length = doc != nullptr ? KHPDDocGetOpenPassword(doc, nullptr, 0) : 0;
    // The library takes at most 65535 bytes; a longer value would only come
    // back in its error message.
    if (length > 0 && length <= 65535) {
        std::string password(static_cast<size_t>(length), '\0');
        KHPDDocGetOpenPassword(doc, password.data(), length);
        // A braced value cannot end in a backslash; such a password goes
        // bare when nothing in it needs the braces.
        const bool bare = password.back() == '\\' && password.find_first_of("{}= \f\n\r\t\v") == std::string::npos;
        std::string value = bare ? password : std::string("{") + EscapeOptionListValue(password) + "}";
        list += " password=" + value;
        // The longer text first, so that no part of it is left. Copies, and
        // the locals cleared: a short string's bytes stay where it was.
        runSecrets.texts.reserve(runSecrets.texts.size() + 2);
        runSecrets.texts.push_back(value);
        runSecrets.texts.push_back(password);
        Wipe(value);
        Wipe(password);
    }
    std::wstring wide = Service.StringToWString(list);
    Wipe(list);
    return wide;
}

}  // namespace

// What one run holds; released by the clean-up on every path.
struct CDefaultPreview::Run {
    AVDoc window = nullptr;
    ASFileSys fileSys = nullptr;
    ASPathName sourcePath = nullptr;
    ASPathName outputPath = nullptr;
    ASText windowTitle = nullptr;
    std::string sourceFolder;
    std::string destinationFolder;
    std::wstring sourcePosix;
    std::wstring outputWide;
    int currentPage = 1;
    int document = -1;
    std::unique_ptr<CClonePreview> clone;
    std::unique_ptr<CVisualizePreview> visualize;
    bool error = false;
    int total = 0;
    int pagesDone = 0;
};

CDefaultPreview::CDefaultPreview()
{
    InitializeColors();
}

CDefaultPreview::~CDefaultPreview()
{
    FreeColors();
    delete pKestro;
    pKestro = nullptr;
    delete pOptions;
    pOptions = nullptr;
}

void CDefaultPreview::InitializeOptionsCollection()
{
    if (pOptions == nullptr)
        pOptions = new CPreviewOptionsCollection();
}

namespace {
// The plug-in's preview counts the steps of every page's undo history.
[[maybe_unused]] const bool countingBackupSteps = (pBackupStepListener = [](int delta) { DefPreview.ChangeStatus(delta); }, true);
}  // namespace

void CDefaultPreview::ChangeStatus(int delta)
{
    if (delta == 0)
        nChangeCounter = 0;
    else
        nChangeCounter += delta;
}

void CDefaultPreview::SaveOnPreview()
{
    if (nChangeCounter < 1 || pOptions == nullptr || !pOptions->HasMode(QFSModeAutosave))
        return;
    AVDoc window = AVAppGetActiveDoc();
    if (window == nullptr)
        return;
    PDDocSave(AVDocGetPDDoc(window), 0, nullptr, nullptr, nullptr, nullptr);
    nChangeCounter = 0;
}

std::string CDefaultPreview::GetOptionListValue(const std::string& functionName) const
{
    if (pOptions == nullptr)
        return std::string();
    const CPreviewOptionsList* list = pOptions->FindOptionList(functionName);
    if (list == nullptr)
        return std::string();
    return list->OptionList(true);
}

std::string CDefaultPreview::ReportType(int typeId, int filled, int errors, int ignored) const
{
    if (filled + errors + ignored < 1)
        return std::string();
    std::string line = "\r\n";
    line += Service.WideFormat_i_s(Service.GetwxStringByID(1239), filled, Service.GetStringByID(typeId));
    if (ignored > 0)
        line += Service.WideFormat_i(Service.GetwxStringByID(1240), ignored);
    if (errors > 0)
        line += Service.WideFormat_i(Service.GetwxStringByID(1241), errors);
    return line;
}

std::string CDefaultPreview::Report() const
{
    int total = 0;
    for (int c : counts)
        total += c;
    if (total <= 0)
        return Service.GetStringByID(1246);
    std::string text = Service.WideFormat_i(Service.GetwxStringByID(1238), total);
    const int typeIds[3] = {85, 88, 89};
    for (int kind = 0; kind < 3; ++kind)
        text += ReportType(typeIds[kind], Count(kind, CountFilled), Count(kind, CountErrors),
                           Count(kind, CountIgnored));
    return text;
}

std::wstring CDefaultPreview::LibraryFunctionName()
{
    std::wstring name = pKestro->get_apiname();
    if (!name.empty() && name.compare(0, 4, L"PDF_") != 0)
        name = L"PDF_" + name;
    return name;
}

void CDefaultPreview::ErrorAlert(const std::wstring& message)
{
    std::string function;
    if (pKestro != nullptr)
        function = Service.WStringToString(LibraryFunctionName());
    Service.LocaleRestore(1);
    const std::string text =
        FillTextPlaces(Service.GetStringByID(1207), function, runSecrets.Masked(Service.WStringToString(message)));
    Service.LocaleRestore(0);
    Service.AlertNoteASText(text);
}

int CDefaultPreview::CreateOutputDoc(AVDoc window)
{
    Run run;
    run.window = window;
    run.fileSys = ASGetDefaultFileSys();
    const char delimiter = Service.GetDelimeter();
    if (window == nullptr || pOptions == nullptr)
        return -1;

    bool waitCursor = false;
    try {
        run.currentPage = static_cast<int>(AVPageViewGetPageNum(AVDocGetPageView(window))) + 1;

        // Source and output names.
        run.sourcePath = ASFileAcquirePathName(PDDocGetFile(AVDocGetPDDoc(window)));
        const std::string display = Service.GetASPathString(run.sourcePath);
        run.sourcePosix = Service.UTF8ToWString(Service.GetPOSIXPath(run.sourcePath));
        std::string fileName;
        Service.SplitPath(display, run.sourceFolder, fileName, false);
        run.destinationFolder = run.sourceFolder;
        if (pOptions->HasMode(QFSModeOtherFolder) && !pOptions->GetOutFolder().empty()) {
            run.destinationFolder = pOptions->GetOutFolder();
            if (run.destinationFolder.back() == delimiter)
                run.destinationFolder.pop_back();
        }
        ++nPreviewCounter;
        const std::string prefix = Service.WideFormat_i(Service.GetwxStringByID(1226), nPreviewCounter);
        std::string name = run.destinationFolder + delimiter + prefix;
        if (pOptions->HasMode(QFSModePage)) {
            // The extension's four characters go, whatever they are; a
            // shorter name is kept whole.
            const std::string base = fileName.size() > 4 ? fileName.substr(0, fileName.size() - 4) : fileName;
            name += base + "_p" + std::to_string(run.currentPage) + ".pdf";
        } else {
            name += fileName;
        }
        ASPathName temporary = Service.ASPathFromUTF8(name);
        const std::string outputPosix = temporary != nullptr ? Service.GetPOSIXPath(temporary) : name;
        ASFileSysReleasePath(run.fileSys, temporary);
        run.outputPath = ASFileSysCreatePathName(nullptr, ASAtomFromString("POSIXPath"), outputPosix.c_str(), nullptr);
        run.outputWide = Service.UTF8ToWString(outputPosix);

        AVSysSetWaitCursor(true, 99999);
        waitCursor = true;
        pKestro = new kestro::Kestro();
        RunLibrary(run);
    } catch (const kestro::Kestro::Exception& e) {
        // Without a binding (its creation failed) there is no function to name.
        if (pKestro != nullptr)
            ErrorAlert(e.get_errmsg());
        else
            Service.AlertNoteASText(runSecrets.Masked(Service.WStringToString(e.get_errmsg())));
        run.error = true;
    } catch (const std::bad_alloc&) {
        Service.AlertNoteASText("Preview error: out of memory");
        run.error = true;
    } catch (const std::exception& e) {
        Service.AlertNoteASText(std::string("Preview error: ") + e.what());
        run.error = true;
    } catch (...) {
        // A host error raised by one of its calls.
        char buffer[512] = {0};
        ASGetErrorString(ASCurrentExceptionCode(), buffer, static_cast<ASTArraySize>(sizeof(buffer) - 1));
        Service.AlertNoteASText(std::string("Preview error: ") + buffer);
        run.error = true;
    }
    if (run.error)
        run.total = 0;

    // Clean-up, on every path.
    runSecrets.Clear();
    delete pKestro;
    pKestro = nullptr;
    run.visualize.reset();
    run.clone.reset();
    if ((run.error || (run.total == 0 && pOptions->HasMode(QFSModeLayers))) && run.outputPath != nullptr
        && ASFileSysPathExists(run.fileSys, run.outputPath))
        ASFileSysRemoveFile(run.fileSys, run.outputPath);
    ASFileSysReleasePath(run.fileSys, run.sourcePath);
    ASFileSysReleasePath(run.fileSys, run.outputPath);
    ASTextDestroy(run.windowTitle);
    if (waitCursor)
        AVSysSetWaitCursor(false, 0);
    return 0;
}

void CDefaultPreview::RunLibrary(Run& run)
{
    kestro::Kestro& pdf = *pKestro;

    // Search paths for the default contents: the source's folder and the
    // destination. They serve this run only and never reach the saved
    // configuration.
    std::string globalOptions = GetOptionListValue("PDF_set_option");
    if (const CPreviewOptionsList* list = pOptions->FindOptionList("PDF_set_option")) {
        CPreviewOptionsList runList(list);
        std::string text = list->OptionList(false);
        AppendSearchPathToText(text, std::string("{") + EscapeOptionListValue(run.sourceFolder) + "}");
        AppendSearchPathToText(text, std::string("{") + EscapeOptionListValue(run.destinationFolder) + "}");
        runList.OptionList(text);
        globalOptions = runList.OptionList(true);
    }
    pdf.set_option(Service.StringToWString("filenamehandling=unicode " + globalOptions));

    std::wstring openOptions =
        OpenDocumentOptions(AVDocGetPDDoc(run.window), GetOptionListValue("PDF_open_jov_document"));
    run.document = pdf.open_jov_document(run.sourcePosix, openOptions);
    Wipe(openOptions);
    if (run.document == -1) {
        ErrorAlert(pdf.get_errmsg());
        run.error = true;
        return;
    }
    if (pOptions->HasMode(QFSModeClone))
        run.clone = std::make_unique<CClonePreview>(&pdf, run.document);

    std::string documentOptions = GetOptionListValue("PDF_begin_document");
    if (documentOptions.find("compatibility") == std::string::npos)
        documentOptions += " compatibility 1.7";
    CloneOutcome outcome;
    outcome.pdfaStatus = pdfaStatus;
    outcome.pdfxStatus = pdfxStatus;
    outcome.colorMode = colorMode;
    ApplyCloneRules(run.clone.get(), documentOptions, outcome);
    bStandardFree = outcome.standardFree ? 1 : 0;
    pdfaStatus = outcome.pdfaStatus;
    pdfxStatus = outcome.pdfxStatus;
    colorMode = outcome.colorMode;
    documentOptions += " destination={type=fitwindow} pagelayout=singlepage";

    if (pdf.begin_document(run.outputWide, Service.StringToWString(documentOptions)) == -1) {
        ErrorAlert(pdf.get_errmsg());
        run.error = true;
        return;
    }

    const std::string libraryVersion = Service.WStringToString(pdf.get_parameter(L"version", 0));
    Service.LocaleRestore(1);
    const std::string creator = FillTextPlaces(Service.GetStringByID(1139), kPluginVersion, libraryVersion);
    Service.LocaleRestore(0);
    pdf.set_info(L"Creator", Service.StringToWString(creator));
    pdf.set_info(L"Title", Service.StringToWString(Service.GetStringByID(1208)));

    const std::string title = Service.GetStringByID(1208);
    run.windowTitle = ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(title.data()), kUTF8,
                                             static_cast<ASTArraySize>(title.size()));

    if (run.clone && run.clone->CopyOutputIntent(bStandardFree != 0) == -1) {
        ErrorAlert(pdf.get_errmsg());
        run.error = true;
        return;
    }

    const int pageCount = static_cast<int>(pdf.qorm_get_number(run.document, L"length:pages"));
    int first = 1, last = pageCount;
    if (pOptions->HasMode(QFSModePage))
        first = last = run.currentPage;

    for (int& c : counts)
        c = 0;
    if (pOptions->HasMode(QFSModeLayers))
        run.visualize = std::make_unique<CVisualizePreview>(&pdf, pOptions);

    for (int p = first; p <= last; ++p) {
        const int page = pdf.open_jov_page(run.document, p, Service.StringToWString(GetOptionListValue("PDF_open_jov_page")));
        if (page == -1) {
            ErrorAlert(pdf.get_errmsg());
            run.error = true;
            break;
        }
        FillPage(run.document, page, p - 1, run.visualize.get());
        ++run.pagesDone;
    }

    for (int c : counts)
        run.total += c;
    if (run.pagesDone > 0)
        pdf.end_document(L"");
    pdf.close_jov_document(run.document);

    if (!run.error && (run.total > 0 || !pOptions->HasMode(QFSModeLayers))) {
        if (run.outputPath != nullptr)
            AVDocOpenFromFile(run.outputPath, run.fileSys, run.windowTitle);
        else
            AVAlertNote("Invalid path");
    }
    if (!run.error)
        Service.AlertNoteASText(Report());
}
