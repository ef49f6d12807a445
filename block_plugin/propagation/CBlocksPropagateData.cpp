// The propagation runs: Duplicate, Export (to an open document, an existing
// file or a new file) and Import, each page pair by page pair through an
// export group and an import group.
#include "propagation/CBlocksPropagateData.h"

#include <filesystem>
#include <vector>

#include "service/CService.h"
#include "service/PropertyService.h"

namespace {

struct OpenDocumentSearch {
    std::string canonical;
    AVDoc found = nullptr;
};

ASBool FindDocumentProc(AVDoc doc, void* clientData)
{
    auto* search = static_cast<OpenDocumentSearch*>(clientData);
    const std::string path = Service.GetDocumentPath(AVDocGetPDDoc(doc));
    if (!path.empty() && CanonicalPath(path) == search->canonical) {
        search->found = doc;
        return false;
    }
    return true;
}

// Saves a document in full to the file at path. The host writes a temporary
// file and renames it over the old one, so a failed save leaves an existing
// file as it was. False (the user has been told) when the save failed.
bool SaveToFile(PDDoc doc, const std::string& file)
{
    ASPathName path = PropagationPathFromUTF8(file);
    bool saved = path != nullptr;
    if (saved) {
        DURING
            PDDocSave(doc, PDSaveFull, path, ASGetDefaultFileSys(), nullptr, nullptr);
        HANDLER
            saved = false;
        END_HANDLER
        ASFileSysReleasePath(ASGetDefaultFileSys(), path);
    }
    if (!saved)
        Service.AlertNoteASText(Service.WideFormat_s(Service.GetwxStringByID(1388), file));
    return saved;
}

// Closes a window without saving; the host closes its PDF document with it.
// A document that a window no longer shows is closed as well.
void CloseWithoutSaving(AVDoc view, PDDoc doc)
{
    if (view != nullptr)
        AVDocClose(view, true);
    if (doc != nullptr && AVDocFromPDDoc(doc) == nullptr) {
        DURING
            PDDocClose(doc);
        HANDLER
        END_HANDLER
    }
}

}  // namespace

std::string CanonicalPath(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

ASPathName PropagationPathFromUTF8(const std::string& path)
{
    ASPathName platform = Service.ASPathFromUTF8(path);
    if (platform == nullptr)
        return nullptr;
    std::string posix;
    DURING
        posix = Service.GetPOSIXPath(platform);
    HANDLER
        posix.clear();
    END_HANDLER
    ASFileSysReleasePath(ASGetDefaultFileSys(), platform);
    if (posix.empty())
        return nullptr;
    return ASFileSysCreatePathName(ASGetDefaultFileSys(), ASAtomFromString("POSIXPath"),
                                   posix.c_str(), nullptr);
}

AVDoc FindOpenDocumentByPath(const std::string& path)
{
    if (path.empty())
        return nullptr;
    OpenDocumentSearch search;
    search.canonical = CanonicalPath(Service.GetPOSIXPath(path));
    AVAppEnumDocs(FindDocumentProc, &search);
    return search.found;
}

CBlocksPropagateData::CBlocksPropagateData(AVDoc source, int active, int pageCount, ImportMode m)
    : sourceDoc(source),
      sourceNumberOfPages(pageCount),
      activePage(active),
      numberOfPages(pageCount),
      mode(m)
{
}

void CBlocksPropagateData::Duplicate()
{
    CMarkupBlocksExportGroup exportGroup;
    CMarkupBlocksImportGroup importGroup(&exportGroup);
    exportGroup.ExportGroupFromDocument(sourceDoc, activePage, mode);
    for (int p = fromPage; p < toPage; ++p) {
        if (p == activePage)
            continue;
        importGroup.ImportGroupToDocument(destinationDoc, p, mode);
    }
}

int CBlocksPropagateData::Export()
{
    if (destinationDoc != nullptr)
        return ExportToOpenedDoc();
    if (destinationPDDoc == nullptr)
        return ExportToNewFile();

    // An existing file, opened by the dialog: shown in a window of its own
    // for the run, saved and closed again.
    PDDoc doc = destinationPDDoc;
    destinationPDDoc = nullptr;
    AVDoc view = nullptr;
    DURING
        view = AVDocOpenFromPDDoc(doc, nullptr);
    HANDLER
        view = nullptr;
    END_HANDLER
    if (view == nullptr) {
        CloseWithoutSaving(nullptr, doc);
        return 0;
    }
    destinationDoc = view;
    int n = 0;
    DURING
        n = ExportToOpenedDoc();
    HANDLER
        n = 0;
    END_HANDLER
    if (!SaveToFile(doc, exportFile))
        n = 0;
    destinationDoc = nullptr;
    CloseWithoutSaving(view, doc);
    return n;
}

int CBlocksPropagateData::ExportToOpenedDoc()
{
    if (destinationDoc == nullptr || destinationDoc == sourceDoc)
        return 0;
    if (!Service.MayChangeBlocks(AVDocGetPDDoc(destinationDoc), true))
        return 0;
    CMarkupBlocksExportGroup exportGroup;
    CMarkupBlocksImportGroup importGroup(&exportGroup);
    AVPageView view = AVDocGetPageView(destinationDoc);
    const PDPageNumber remembered = AVPageViewGetPageNum(view);
    int s = sourceFromPage;
    int n = 0;
    for (int d = fromPage; d < toPage; ++d, ++s) {
        if (s >= sourceToPage) {
            if (!HasMode(ImportRepeatTemplate) || sourceFromPage >= sourceToPage)
                break;
            s = sourceFromPage;
        }
        exportGroup.ExportGroupFromDocument(sourceDoc, s, mode);
        n += importGroup.ImportGroupToDocument(destinationDoc, d, mode);
    }
    AVPageViewGoTo(view, remembered);
    return n;
}

int CBlocksPropagateData::ExportToNewFile()
{
    if (sourceDoc == nullptr || exportFile.empty())
        return 0;
    CMarkupBlocksExportGroup exportGroup;
    CMarkupBlocksImportGroup importGroup(&exportGroup);
    // Every page of the new file gets the media box of the page shown.
    ASFixedRect media{0, 0, 0, 0};
    PDPageGetMediaBox(AVPageViewGetPage(AVDocGetPageView(sourceDoc)), &media);

    PDDoc doc = PDDocCreate();
    AVDoc view = nullptr;
    int n = 0;
    bool ran = false;
    DURING
        PDPageRelease(PDDocCreatePage(doc, PDBeforeFirstPage, media));
        ASText title = PropertyService::ASTextFromUTF8(Service.GetStringByID(1052));
        view = AVDocOpenFromPDDoc(doc, title);
        ASTextDestroy(title);
        int k = 0;
        for (int s = sourceFromPage; s < sourceToPage; ++s, ++k) {
            if (k > 0)
                PDPageRelease(PDDocCreatePage(doc, k - 1, media));
            exportGroup.ExportGroupFromDocument(sourceDoc, s, mode);
            n += importGroup.ImportGroupToDocument(view, k, mode);
        }
        ran = true;
    HANDLER
        ran = false;
    END_HANDLER
    // An existing file of that name is replaced only by a complete new one.
    if (!ran || !SaveToFile(doc, exportFile))
        n = 0;
    CloseWithoutSaving(view, doc);
    return n;
}

int CBlocksPropagateData::Import()
{
    AVDoc front = sourceDoc;
    if (front == nullptr)
        return 0;
    // A document already open on that file is used as it is and stays open:
    // the run closes only the document it opened itself.
    AVDoc opened = FindOpenDocumentByPath(exportFile);
    bool openedHere = false;
    if (opened == nullptr) {
        ASPathName path = PropagationPathFromUTF8(exportFile);
        if (path == nullptr)
            return 0;
        DURING
            opened = AVDocOpenFromFile(path, ASGetDefaultFileSys(), nullptr);
        HANDLER
            opened = nullptr;
        END_HANDLER
        ASFileSysReleasePath(ASGetDefaultFileSys(), path);
        if (opened == nullptr)
            return 0;
        openedHere = true;
    }

    int n = 0;
    DURING
        const int m = PDDocGetNumPages(AVDocGetPDDoc(opened));
        CMarkupBlocksExportGroup exportGroup;
        CMarkupBlocksImportGroup importGroup(&exportGroup);
        if (opened != front && Service.MayChangeBlocks(AVDocGetPDDoc(front), true)) {
            int s = fromPage;
            for (int d = fromPage; d < toPage; ++d, ++s) {
                if (s >= m) {
                    // The file's pages start again: from the range's first
                    // page, or from the file's first page when the file
                    // has fewer pages than that.
                    if (!HasMode(ImportRepeatTemplate) || m <= 0)
                        break;
                    s = fromPage < m ? fromPage : 0;
                }
                exportGroup.ExportGroupFromDocument(opened, s, mode);
                n += importGroup.ImportGroupToDocument(front, d, mode);
            }
        }
    HANDLER
    END_HANDLER
    if (openedHere && opened != front)
        AVDocClose(opened, true);
    // Closing the opened window brings some other window to the front.
    AVDocBringToFront(front);
    return n;
}
