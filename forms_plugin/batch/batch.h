// Batch conversion: settings, the log writer, one source document during a
// run, and the run itself.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "kestro_host/Host.h"

class CBatchConversionOptions {
public:
    CBatchConversionOptions() = default;
    CBatchConversionOptions(const CBatchConversionOptions& other);
    CBatchConversionOptions& operator=(const CBatchConversionOptions&) = delete;
    ~CBatchConversionOptions();

    void Reset(const CBatchConversionOptions& other);
    bool ConvertSelectedFiles() const { return selectedFiles_; }
    void ConvertSelectedFiles(bool on) { selectedFiles_ = on; }
    const std::string& DestFilePrefix() const { return prefix_; }
    void DestFilePrefix(const std::string& prefix) { prefix_ = prefix; }
    ASPathName LogPath() const { return logPath_; }
    void LogPath(ASPathName path) { SetPath(logPath_, path); }
    ASPathName SourceFolder() const { return sourceFolder_; }
    void SourceFolder(ASPathName path) { SetPath(sourceFolder_, path); }
    ASPathName DestinationFolder() const { return destinationFolder_; }
    void DestinationFolder(ASPathName path) { SetPath(destinationFolder_, path); }
    int GetSourcePathArraySize() const { return static_cast<int>(sourcePaths_.size()); }
    int GetNthSourcePath(int index, ASPathName* path) const;
    void CopySourcePathArrayTo(std::vector<ASPathName>& paths) const;
    void CopySourcePathArrayFrom(const std::vector<ASPathName>& paths);
    void ClearSourcePathArray();

private:
    static void SetPath(ASPathName& slot, ASPathName path);

    bool selectedFiles_ = false;
    std::string prefix_;
    ASPathName logPath_ = nullptr;
    ASPathName sourceFolder_ = nullptr;
    ASPathName destinationFolder_ = nullptr;
    std::vector<ASPathName> sourcePaths_;
};

class CBatchConversionLog {
public:
    // Nothing leaves a destructor: the closing line may fail to be written.
    ~CBatchConversionLog()
    {
        DURING
            StopLogSession();
        HANDLER
        END_HANDLER
    }
    void StartLogSession(ASPathName path);
    void AddMessage(const std::string& text);
    void StopLogSession();
    bool Active() const { return active_; }

private:
    bool active_ = false;
    std::string path_;
    std::ofstream stream_;
};

class CBatchFile {
public:
    CBatchFile(ASPathName source, ASPathName output) : source_(source), output_(output) {}
    int Open();
    bool IsPermitted(unsigned mode) const;
    int Save(ASInt32 flags);
    int Close();

private:
    AVDoc avDoc_ = nullptr;
    PDDoc pdDoc_ = nullptr;
    ASPathName source_;
    ASPathName output_;
};

class CBatchConversion {
public:
    explicit CBatchConversion(CBatchConversionOptions* options) : options_(options) {}
    // 0 when every handled file succeeded, -1 otherwise.
    int StartBatchConversion();
    int FileConversion(ASPathName source, ASPathName output, int index);

private:
    CBatchConversionOptions* options_;
};

// The output file name of a source: the prefix and the source's name, with
// path separators in either replaced so that it stays a name.
std::string BatchOutputName(const std::string& prefix, const std::string& sourceName);
// True when the two paths name the same file (after resolving links and
// relative parts); false when either does not exist.
bool SameFile(const std::string& a, const std::string& b);
