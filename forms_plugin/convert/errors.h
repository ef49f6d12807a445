// The problems of one conversion, by page and field, and their reports.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kestro_host/Host.h"

enum ErrorCode {
    kErrorNone = 0,
    kErrorLiveCycle = 1,
    kErrorSharedField = 2,
    kErrorAttributeTooLong = 3,
    kErrorForbiddenCharacters = 4,
    kErrorEnd = 5,
};

class CError {
public:
    CError(int page, ErrorCode code, const std::string& fieldName)
        : page_(page), code_(code), fieldName_(fieldName) {}
    CError(int page, ErrorCode code, const std::string& fieldName, const std::string& attributeName)
        : page_(page), code_(code), fieldName_(fieldName), attributeName_(attributeName) {}
    int GetPage() const { return page_; }
    ErrorCode GetErrorID() const { return code_; }
    std::string GetFieldName() const { return fieldName_; }
    std::string GetAttributeName() const { return attributeName_; }

private:
    int page_;
    ErrorCode code_;
    std::string fieldName_;
    std::string attributeName_;
};

class CErrorCollector {
public:
    CErrorCollector() { Initialize(); }
    ~CErrorCollector() { ClearAll(); }
    CErrorCollector(const CErrorCollector&) = delete;
    CErrorCollector& operator=(const CErrorCollector&) = delete;

    void Initialize();
    std::string GetErrorDescription(ErrorCode code) const;
    void AddError(CError* error);
    CError* ErrorCollected(ErrorCode code) const;
    CError* ErrorCollectedForPage(const CError* error) const;
    void CheckLiveCycle();
    bool HasErrors();
    std::string FullErrorReport() const;
    std::string ShortErrorReport() const;
    void AlertFullErrorReport() const;
    void ClearCollector();
    void ClearAll();

private:
    bool liveCycleAdded_ = false;
    std::map<ErrorCode, std::string> descriptions_;
    std::vector<CError*> errors_;
    std::vector<ErrorCode> codes_;
};

// A name in the byte form of a field's text: UTF-16BE after the mark FE FF,
// else the bytes in the session script. As a text object (the caller
// destroys it) and as UTF-8.
ASText NameAsText(const std::string& name);
std::string NameAsUTF8(const std::string& name);
