// Batch conversion: every source document is opened without a window,
// converted page by page and saved under a new name in the destination
// folder; a log file records each file and the run.
#include "batch/batch.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "convert/conversion.h"
#include "convert/errors.h"
#include "convert/options.h"
#include "convert/progress.h"
#include "service/CAcroFormService.h"
#include "service/mirrowen_globals.h"

namespace {
// Converts the forms of a list of documents and writes the results to a destination folder.
// CBatchConversionOptions owns copies of its paths, CBatchFile opens, checks, saves and closes one
// document, and CBatchConversionLog appends lines to the log. StartBatchConversion drives them: it
// takes one source after another, builds an output path, refuses one that is itself a source,
// calls FileConversion and adds up the counts. Globals such as bBatchMode, pProgressBar,
// pErrorCollector and avCurrentBatchDoc carry the state of the run, so only one run may be active
// at a time.
const char kClosingLine[] = "=======================================================";

std::string StartLine()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The leading "\r\n" sets a blank line between this session and the previous one in the
    // appended log. tm_year counts from 1900 and tm_mon from 0, hence the additions.
    return FormatLocal("%s================== %04i/%02i/%02i %02i:%02i:%02i ==================", "\r\n",
                       local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       local.tm_sec);
}

// Returns an empty string when the host can't supply the name; StartBatchConversion then logs the
// file as failed and skips it.
std::string FileNameOf(ASPathName path)
{
    ASText name = ASTextNew();
    std::string out;
    if (ASFileSysGetNameFromPathAsASText(ASGetDefaultFileSys(), path, name) == 0)
        out = Service.UTF8FromASText(name);
    ASTextDestroy(name);
    return out;
}
}  // namespace

// Replaces path separators so that the result stays a single file name: prefix "new/" with source
// "a:b.pdf" gives "new_a_b.pdf".
std::string BatchOutputName(const std::string& prefix, const std::string& sourceName)
{
    std::string name = prefix + sourceName;
    for (char& c : name)
        if (c == '/' || c == ':')
            c = '_';
    return name;
}

// Compares resolved paths first, which sees through symbolic links and "..". If that finds no
// match, device and inode numbers are compared, which also catches two hard links to one file. A
// path that doesn't exist fails both tests, so a new output file counts as different.
bool SameFile(const std::string& a, const std::string& b)
{
    char* ra = ::realpath(a.c_str(), nullptr);
    char* rb = ::realpath(b.c_str(), nullptr);
    bool same = ra != nullptr && rb != nullptr && std::string(ra) == rb;
    std::free(ra);
    std::free(rb);
    if (!same) {
        struct stat sa {};
        struct stat sb {};
        same = ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
               sa.st_ino == sb.st_ino;
    }
    return same;
}

// ---- CBatchConversionOptions ------------------------------------------------------

CBatchConversionOptions::CBatchConversionOptions(const CBatchConversionOptions& other)
{
    // Reset releases whatever the path members hold, so they must already be null at this point.
    Reset(other);
}

CBatchConversionOptions::~CBatchConversionOptions()
{
    SetPath(logPath_, nullptr);
    SetPath(sourceFolder_, nullptr);
    SetPath(destinationFolder_, nullptr);
    ClearSourcePathArray();
}

void CBatchConversionOptions::SetPath(ASPathName& slot, ASPathName path)
{
    // Copies before releasing, so passing the path already held in the slot works. The slot owns
    // its copy and the caller keeps its own path; null empties the slot.
    ASPathName copy = path != nullptr ? ASFileSysCopyPath(nullptr, path) : nullptr;
    if (slot != nullptr)
        ASFileSysReleasePath(nullptr, slot);
    slot = copy;
}

void CBatchConversionOptions::Reset(const CBatchConversionOptions& other)
{
    if (&other == this)
        return;
    selectedFiles_ = other.selectedFiles_;
    prefix_ = other.prefix_;
    LogPath(other.logPath_);
    SourceFolder(other.sourceFolder_);
    DestinationFolder(other.destinationFolder_);
    CopySourcePathArrayFrom(other.sourcePaths_);
}

// Valid indexes run from 0 to size - 1: with three paths, index 3 returns -1 and sets *path to
// null. The path handed out still belongs to this object, so the caller must not release it.
int CBatchConversionOptions::GetNthSourcePath(int index, ASPathName* path) const
{
    if (index < 0 || index >= GetSourcePathArraySize()) {
        if (path != nullptr)
            *path = nullptr;
        return -1;
    }
    if (path != nullptr)
        *path = sourcePaths_[static_cast<size_t>(index)];
    return 0;
}

// The caller receives copies of its own and has to release them. Null entries are left out.
void CBatchConversionOptions::CopySourcePathArrayTo(std::vector<ASPathName>& paths) const
{
    Service.ClearASPathArray(&paths);
    for (ASPathName p : sourcePaths_)
        if (p != nullptr)
            paths.push_back(ASFileSysCopyPath(nullptr, p));
}

void CBatchConversionOptions::CopySourcePathArrayFrom(const std::vector<ASPathName>& paths)
{
    // The copies are complete before the old array is cleared, so the call also works when paths
    // is this object's own array.
    std::vector<ASPathName> copies;
    for (ASPathName p : paths)
        if (p != nullptr)
            copies.push_back(ASFileSysCopyPath(nullptr, p));
    ClearSourcePathArray();
    // Only the handles are copied here; their ownership passes to sourcePaths_, and the local
    // vector releases nothing.
    sourcePaths_ = copies;
}

void CBatchConversionOptions::ClearSourcePathArray()
{
    Service.ClearASPathArray(&sourcePaths_);
}

// ---- CBatchConversionLog ----------------------------------------------------------

void CBatchConversionLog::StartLogSession(ASPathName path)
{
    // Without a path the session stays inactive and later AddMessage calls do nothing, so a run
    // without a log needs no special case.
    if (path == nullptr)
        return;
    path_ = Service.GetPOSIXPath(path);
    active_ = true;
    AddMessage(StartLine());
}

void CBatchConversionLog::AddMessage(const std::string& text)
{
    if (!active_)
        return;
    // The file is opened for appending and closed again for every message, so lines already
    // written survive if the run ends abruptly. Binary mode keeps "\r\n" as written. A file that
    // can't be opened costs only the message, not the run.
    if (!stream_.is_open() && !path_.empty())
        stream_.open(path_, std::ios::out | std::ios::app | std::ios::binary);
    if (!stream_.is_open())
        return;
    stream_ << text << "\r\n";
    stream_.close();
}

void CBatchConversionLog::StopLogSession()
{
    // Must come before active_ is cleared, or AddMessage would drop the line.
    AddMessage(kClosingLine);
    active_ = false;
}

// ---- CBatchFile ---------------------------------------------------------------------

int CBatchFile::Open()
{
    DURING
        ASFile file = nullptr;
        // Trial open for reading: a missing or unreadable source is turned down before the host is
        // asked to open it as a document.
        if (ASFileSysOpenFile(nullptr, source_, ASFILE_READ, &file) != 0 || file == nullptr)
            E_RETURN(-1);
        ASFileClose(file);
        avDoc_ = AVDocOpenFromFileWithParams(source_, nullptr, nullptr, nullptr);
        // Set before the null test, so the global matches avDoc_ even after a failed open. Close
        // clears both.
        avCurrentBatchDoc = avDoc_;
        if (avDoc_ == nullptr)
            E_RETURN(-1);
        pdDoc_ = AVDocGetPDDoc(avDoc_);
    HANDLER
        return -1;
    END_HANDLER
    return 0;
}

// Needs an open document, enabled options and the document's permission for the mode.
// CalvettaToolEnable is asked only if its function table is present; without the table the earlier
// tests decide alone.
bool CBatchFile::IsPermitted(unsigned mode) const
{
    if (pdDoc_ == nullptr || pMainOptions == nullptr)
        return false;
    if (!pMainOptions->Enable() || !Service.CheckPermission(pdDoc_, mode))
        return false;
    return gCalvettaHFT == nullptr || CalvettaToolEnable() != 0;
}

int CBatchFile::Save(ASInt32 flags)
{
    if (pProgressBar != nullptr)
        pProgressBar->SetPageInfo(std::string(Service.GetStringByID(1034)));
    // Turns an exception raised by the host during saving into -1, so FileConversion can log it
    // and still close the document.
    DURING
        PDDocSave(pdDoc_, flags, output_, ASGetDefaultFileSys(), nullptr, nullptr);
    HANDLER
        return -1;
    END_HANDLER
    return 0;
}

int CBatchFile::Close()
{
    DURING
        if (avDoc_ != nullptr)
            AVDocClose(avDoc_, true);
    HANDLER
        avDoc_ = nullptr;
        pdDoc_ = nullptr;
        avCurrentBatchDoc = nullptr;
        return -1;
    END_HANDLER
    avDoc_ = nullptr;
    pdDoc_ = nullptr;
    avCurrentBatchDoc = nullptr;
    return 0;
}

// ---- CBatchConversion --------------------------------------------------------------

int CBatchConversion::FileConversion(ASPathName source, ASPathName output, int index)
{
    CBatchFile file(source, output);
    int result = 0;
    DURING
        result = file.Open();
        if (result != 0) {
            pMainBatchConversionLog->AddMessage(Service.GetStringByID(1028));
            // Open may fail after the document was opened, so Close is needed here too.
            file.Close();
            E_RETURN(result);
        }
        if (file.IsPermitted(nSecurityMode)) {
            if (pProgressBar != nullptr)
                pProgressBar->SetFileInfo(FormatLocal(Service.GetStringByID(1011), FileNameOf(source).c_str(),
                                                      index + 1, options_->GetSourcePathArraySize()));
            execAcroFormDocConversion(nullptr);
            // After a cancel the document is closed unsaved. The result can still be 0 then;
            // StartBatchConversion changes it to -1.
            if (pProgressBar == nullptr || pProgressBar->IsActive()) {
                if (file.Save(PDSaveFull | 0x20) != 0) {
                    result = -1;
                    pMainBatchConversionLog->AddMessage(Service.GetStringByID(1026));
                }
            }
        } else {
            result = -1;
            pMainBatchConversionLog->AddMessage(Service.GetStringByID(1027));
        }
        if (file.Close() != 0)
            result = -1;
    HANDLER
        pMainBatchConversionLog->AddMessage(Service.GetStringByID(1030));
        file.Close();
        return -1;
    END_HANDLER
    return result;
}

int CBatchConversion::StartBatchConversion()
{
    // bBatchMode keeps a second run from starting inside this one and replacing the shared
    // progress bar and error collector.
    if (bBatchMode || options_ == nullptr || pMainBatchConversionLog == nullptr)
        return -1;
    bBatchMode = true;
    int converted = 0, notConverted = 0, filesOk = 0, filesError = 0;
    bool anyFailed = false;
    int result = 0;
    CBatchConversionLog& log = *pMainBatchConversionLog;
    log.StartLogSession(options_->LogPath());
    pProgressBar = new CProgressBar();
    pProgressBar->BeginOperation();
    const int n = options_->GetSourcePathArraySize();
    // An empty list only shows a note. The summary below is still logged and the method returns 0.
    if (n < 1) {
        Service.AlertNoteASText(Service.GetStringByID(1019));
    } else {
        pProgressBar->Duration(n);
        pErrorCollector = new CErrorCollector();
        try {
            for (int i = 0; i < n; ++i) {
                pProgressBar->CurrValue(i);
                // The conversion counts for one file at a time; they are added to the run's totals
                // after FileConversion.
                nConvertedFormsTotal = 0;
                nNotConvertedFormsTotal = 0;
                ASPathName source = nullptr;
                if (options_->GetNthSourcePath(i, &source) != 0 || source == nullptr) {
                    if (!pProgressBar->IsActive())
                        break;
                    continue;
                }
                log.AddMessage(FormatLocal(Service.GetStringByID(1009), Service.GetASPathString(source).c_str(),
                                           i + 1, n));
                const std::string sourceName = FileNameOf(source);
                // The single-pass loop lets break give up this file alone; control still reaches
                // the cancel test after it.
                do {
                    if (sourceName.empty()) {
                        log.AddMessage(Service.GetStringByID(1024));
                        anyFailed = true;
                        break;
                    }
                    ASPathName output = nullptr;
                    Service.CreateRelativePath(BatchOutputName(options_->DestFilePrefix(), sourceName),
                                               options_->DestinationFolder(), &output);
                    // A run never writes over one of its sources.
                    bool overwrites = false;
                    if (output != nullptr) {
                        const std::string out = Service.GetPOSIXPath(output);
                        // Compares with the whole list, not just the current source: with prefix
                        // "x_", "a.pdf" becomes "x_a.pdf", which may be a later source.
                        for (int k = 0; k < n && !overwrites; ++k) {
                            ASPathName other = nullptr;
                            if (options_->GetNthSourcePath(k, &other) == 0 && other != nullptr)
                                overwrites = SameFile(out, Service.GetPOSIXPath(other));
                        }
                    }
                    if (output == nullptr || overwrites) {
                        ASFileSysReleasePath(nullptr, output);
                        log.AddMessage(Service.GetStringByID(1025));
                        anyFailed = true;
                        break;
                    }
                    log.AddMessage(FormatLocal(Service.GetStringByID(1008), Service.GetASPathString(output).c_str()));
                    result = FileConversion(source, output, i);
                    // The report has to be written before the collector is cleared for the next
                    // file.
                    if (pErrorCollector->HasErrors())
                        log.AddMessage(pErrorCollector->FullErrorReport());
                    pErrorCollector->ClearCollector();
                    log.AddMessage(FormatLocal(Service.GetStringByID(1010), nConvertedFormsTotal,
                                               nNotConvertedFormsTotal));
                    converted += nConvertedFormsTotal;
                    notConverted += nNotConvertedFormsTotal;
                    // A file interrupted by a cancel counts as failed, even if FileConversion
                    // returned 0.
                    if (!pProgressBar->IsActive())
                        result = -1;
                    if (result == 0) {
                        ++filesOk;
                        log.AddMessage(std::string(Service.GetStringByID(1022)) + "\r\n");
                    } else {
                        ++filesError;
                        anyFailed = true;
                        log.AddMessage(std::string(Service.GetStringByID(1023)) + "\r\n");
                    }
                    ASFileSysReleasePath(nullptr, output);
                } while (false);
                if (!pProgressBar->IsActive())
                    break;
            }
            // Every file done: the bar is full.
            if (pProgressBar->IsActive())
                pProgressBar->CurrValue(n);
        } catch (...) {
            // An exception ends the loop, so the remaining sources are not converted, but the
            // summary and clean-up below still run.
            result = -1;
            anyFailed = true;
            log.AddMessage(Service.GetStringByID(1029));
        }
    }
    if (!pProgressBar->IsActive())
        log.AddMessage(Service.GetStringByID(1032));
    log.AddMessage(FormatLocal(Service.GetStringByID(1010), converted, notConverted));
    // Counts files that reached FileConversion: two good and one failed are logged as 2, 3 and 1.
    log.AddMessage(FormatLocal(Service.GetStringByID(1031), filesOk, filesOk + filesError, filesError));
    // The collector exists only if the list had entries.
    if (pErrorCollector != nullptr) {
        const std::string summary = pErrorCollector->ShortErrorReport();
        if (!summary.empty())
            log.AddMessage(summary);
        delete pErrorCollector;
        pErrorCollector = nullptr;
    }
    log.StopLogSession();
    // Has to be read before the progress bar is ended and deleted.
    const bool cancelled = !pProgressBar->IsActive() && n >= 1;
    pProgressBar->EndOperation();
    delete pProgressBar;
    pProgressBar = nullptr;
    bBatchMode = false;
    // One failed file makes the whole run return -1, even if later files succeed and set result
    // back to 0.
    return anyFailed || cancelled || result != 0 ? -1 : 0;
}
