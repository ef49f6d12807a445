// The Blocks of every open document: one document collection per document
// view, each with its page collections (made on demand) and its default
// property lists.
#pragma once

#include <map>
#include <vector>

#include "kestro_host/Host.h"
#include "model/CMarkupBlockProperties.h"

class CMarkupPageCollection;

class CDefaultPropertiesCollection {
public:
    CDefaultPropertiesCollection() = default;
    ~CDefaultPropertiesCollection();
    CDefaultPropertiesCollection(const CDefaultPropertiesCollection&) = delete;
    CDefaultPropertiesCollection& operator=(const CDefaultPropertiesCollection&) = delete;

    CMarkupBlockProperties* DefaultPropertiesList(PropertyClass c);
    void DefaultPropertiesList(PropertyClass c, const CMarkupBlockProperties* src);
    void DefaultPropertiesList(CMarkupBlockProperties* src);

private:
    std::map<PropertyClass, CMarkupBlockProperties*> lists;
};

class CMarkupDocCollection {
public:
    CMarkupDocCollection() = default;
    ~CMarkupDocCollection();
    CMarkupDocCollection(const CMarkupDocCollection&) = delete;
    CMarkupDocCollection& operator=(const CMarkupDocCollection&) = delete;

    void Initialize(AVDoc doc);
    AVDoc avDoc() const { return avDocument; }
    PDDoc pdDoc() const { return pdDocument; }
    CDefaultPropertiesCollection* DefaultPropCollection() { return &defaultProperties; }
    void Exception() { ++exceptionCount; }
    bool OverExceptions() const { return exceptionCount > 2; }
    void KeepFlags();
    void RestoreFlags();
    CMarkupPageCollection* PageCollection(int page);
    void PageCollection(int page, CMarkupPageCollection* pc);
    int AcquirePages(int first, int last);
    bool HasBlocks();
    bool HasSelectedBlocks();
    bool IsSupportedBlockSpecVersion();
    int ShowBoundAnnotation(bool show);
    // Writes every changed page back before a save. 0, the negative page
    // number without a current page, or -1 when a page could not be written
    // (reported to the user; that page stays changed).
    int UpdateFamilies();
    const std::vector<CMarkupPageCollection*>& PageCollections() const { return pageCollections; }

private:
    AVDoc avDocument = nullptr;
    PDDoc pdDocument = nullptr;
    int exceptionCount = 0;
    PDDocFlags keptFlags = 0;
    CDefaultPropertiesCollection defaultProperties;
    std::vector<CMarkupPageCollection*> pageCollections;
};

class CDocMarkupCollectionMap {
public:
    CDocMarkupCollectionMap() = default;
    ~CDocMarkupCollectionMap();
    CDocMarkupCollectionMap(const CDocMarkupCollectionMap&) = delete;
    CDocMarkupCollectionMap& operator=(const CDocMarkupCollectionMap&) = delete;

    AVDoc ActiveDoc() const { return activeDoc; }
    void AddDocument(CMarkupDocCollection* collection);
    CMarkupDocCollection* NewDocument(AVDoc doc);
    CMarkupDocCollection* FindDocument(AVDoc doc);
    void RemoveDocument(AVDoc doc);
    AVDoc FindAVDocFromPDDoc(PDDoc doc);
    CDefaultPropertiesCollection* DefaultPropCollection();

private:
    AVDoc activeDoc = nullptr;
    std::map<AVDoc, CMarkupDocCollection*> documents;
};

// The Blocks of every open document, made at start-up and freed at unload.
extern CDocMarkupCollectionMap* pMrkupCollectionMap;
