// One propagation request (Duplicate, Export, Import): what the command's
// dialog chose, and the runs that carry it out page pair by page pair.
#pragma once

#include <string>

#include "kestro_host/Host.h"

#include "propagation/CMarkupBlocksExportGroup.h"

class CBlocksPropagateData {
public:
    // source: the front document; activePage: the page shown (0-based);
    // pageCount: the source's page count.
    CBlocksPropagateData(AVDoc source, int activePage, int pageCount, ImportMode mode);

    AVDoc avSourceDoc() const { return sourceDoc; }
    AVDoc avDestinationDoc() const { return destinationDoc; }
    void avDestinationDoc(AVDoc doc) { destinationDoc = doc; }
    PDDoc pdDestinationDoc() const { return destinationPDDoc; }
    void pdDestinationDoc(PDDoc doc) { destinationPDDoc = doc; }
    // Page ranges are 0-based and half-open: [from, to).
    int SourceFromPage() const { return sourceFromPage; }
    void SourceFromPage(int page) { sourceFromPage = page; }
    int SourceToPage() const { return sourceToPage; }
    void SourceToPage(int page) { sourceToPage = page; }
    int SourceNumberOfPages() const { return sourceNumberOfPages; }
    int ActivePage() const { return activePage; }
    int FromPage() const { return fromPage; }
    void FromPage(int page) { fromPage = page; }
    int ToPage() const { return toPage; }
    void ToPage(int page) { toPage = page; }
    int NumberOfPages() const { return numberOfPages; }
    void NumberOfPages(int pages) { numberOfPages = pages; }
    // POSIX path (UTF-8) of the destination file (Export) or of the source
    // file (Import).
    std::string ExportFile() const { return exportFile; }
    void ExportFile(const std::string& path) { exportFile = path; }

    void SetMode(ImportMode m) { mode = m; }
    void AddMode(ImportMode m) { mode |= m; }
    ImportMode GetMode() const { return mode; }
    // True when every bit of m is set.
    bool HasMode(ImportMode m) const { return (mode & m) == m; }

    // Copies the Blocks of the active page onto the pages [FromPage,
    // ToPage) of the same document, the active page excepted.
    void Duplicate();
    // Into the destination document, the existing destination file or a new
    // file; the number of Blocks added.
    int Export();
    int ExportToOpenedDoc();
    int ExportToNewFile();
    // From the file ExportFile onto the pages [FromPage, ToPage) of the
    // source document; the number of Blocks added.
    int Import();

private:
    AVDoc sourceDoc;
    AVDoc destinationDoc = nullptr;
    PDDoc destinationPDDoc = nullptr;
    int sourceFromPage = 0;
    int sourceToPage = 0;
    int sourceNumberOfPages;
    int activePage;
    int fromPage = 0;
    int toPage = 0;
    int numberOfPages;
    std::string exportFile;
    ImportMode mode;
};

// The host path of the kind "POSIXPath" for a UTF-8 path text (the caller
// releases it); null for an empty text.
ASPathName PropagationPathFromUTF8(const std::string& path);
// The open document whose file is the file at path (compared as canonical
// paths: links, "." and ".." resolved); null when none is open.
AVDoc FindOpenDocumentByPath(const std::string& path);
// Canonical form of a path; the path itself when it names nothing.
std::string CanonicalPath(const std::string& path);
