// Helpers of the Block model tests: small PDF files, a host reset per test
// with the Block model's globals, Blocks made as the block tool makes them,
// and a look into the page objects.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_test_util.h"
#include "kestro_host/HostControl.hpp"
#include "model/CMarkupBlock.h"
#include "model/CMarkupDocCollection.h"
#include "model/CMarkupPageCollection.h"
#include "model/markup_access.h"
#include "preview/CDefaultPreview.h"
#include "service/CService.h"
#include "service/plugin_globals.h"

namespace blocktest {

// Writes a PDF file whose pages carry the given page-dictionary entries
// (besides /Type and /Parent); extra objects are numbered after the pages.
inline std::string WritePdf(const std::string& name, const std::vector<std::string>& pages,
                            const std::vector<std::string>& extraObjects = {})
{
    std::vector<std::string> objs;
    std::string kids;
    for (size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string(i + 3) + " 0 R ";
    objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (const std::string& entries : pages)
        objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + entries + " >>");
    for (const std::string& o : extraObjects)
        objs.push_back(o);
    return hosttest::WritePdfObjects(name, objs, " /Root 1 0 R");
}

inline std::string OutPath(const std::string& name)
{
    return std::string(KESTRO_BINARY_DIR) + "/" + name;
}

// qpdf --check accepts the file (warnings count as failure).
inline bool QpdfCheck(const std::string& path)
{
    const std::string cmd = "qpdf --check '" + path + "' > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

inline void WillSave(PDDoc doc, void*)
{
    WriteDocumentBlocksBeforeSave(doc);
}

// A fresh host with English texts, the document map, and the Block writing
// hooked to the host's will-save notification.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kestro_host::resetHost();
        kestro_host::setEventSink([this](const std::string& line) {
            if (line.find("\"event\":\"alert\"") != std::string::npos)
                alerts.push_back(Field(line, "text"));
        });
        localResources = englResources;
        Service.PreloadResourceStrings();
        Service.SetDelimiter();
        Service.SetConfigurationBool("DetectFonts", false);
        cDecimalSeparator = '.';
        nAdobeMajorVersion = 9;
        bSupportedBlockSpecVersion = 1;
        DefPreview.ChangeStatus(0);
        pMrkupCollectionMap = new CDocMarkupCollectionMap();
        AVAppRegisterNotification(PDDocWillSaveNSEL, nullptr, reinterpret_cast<void*>(WillSave), nullptr);
    }
    void TearDown() override
    {
        delete pMrkupCollectionMap;
        pMrkupCollectionMap = nullptr;
        kestro_host::resetHost();
        kestro_host::setEventSink([](const std::string&) {});
    }

    // Opens a file in a new front window with its Block collection.
    AVDoc Open(const std::string& path)
    {
        kestro_host::openDocument(path);
        AVDoc doc = AVAppGetActiveDoc();
        pMrkupCollectionMap->NewDocument(doc);
        return doc;
    }
    // Closes every document and forgets their collections.
    void CloseAll()
    {
        while (AVDoc doc = AVAppGetActiveDoc()) {
            pMrkupCollectionMap->RemoveDocument(doc);
            kestro_host::closeFront();
        }
    }

    static AVPageView View() { return AVDocGetPageView(AVAppGetActiveDoc()); }
    static CMarkupPageCollection* Page() { return GetDocMarkupPageCollection(AVAppGetActiveDoc()); }
    static AVRect Device(double l, double b, double r, double t)
    {
        const ASFixedRect fx{FloatToASFixed(l), FloatToASFixed(t), FloatToASFixed(r), FloatToASFixed(b)};
        AVRect d{0, 0, 0, 0};
        AVPageViewRectToDevice(View(), &fx, &d);
        return d;
    }

    // A Block drawn with the tool at the PDF rectangle, as one undo step.
    static CMarkupBlock* Draw(CMarkupPageCollection* pc, double l, double b, double r, double t)
    {
        pc->BlockID(pc->BlockID() + 1);
        auto* block = new CMarkupBlock(pc, "Ktro.block", pc->BlockID());
        block->CreateNewBlock(Device(l, b, r, t), false);
        block->EnsureUniqBlockName(".");
        pc->AddBlock(block);
        pc->SetUndoBackupGroup(block, kBackupCreateDelete);
        return block;
    }

    static std::string Rect(CMarkupBlock* b) { return b->PropertyList()->GetProperty("Rect")->TagValue(); }
    static std::string Value(CMarkupBlock* b, const char* name)
    {
        const CMarkupProperties* p = b->PropertyList()->GetProperty(name);
        return p != nullptr ? p->TagValue() : std::string("<none>");
    }

    std::vector<std::string> alerts;

private:
    static std::string Field(const std::string& line, const std::string& key)
    {
        const std::string marker = "\"" + key + "\":\"";
        size_t i = line.find(marker);
        if (i == std::string::npos)
            return std::string();
        std::string out;
        for (i += marker.size(); i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size())
                ++i;
            out += line[i];
        }
        return out;
    }
};

// The page dictionary of page n of a document opened without window.
struct FileView {
    explicit FileView(const std::string& path)
    {
        ASPathName p = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), path.c_str(), nullptr);
        doc = PDDocOpen(p, nullptr, nullptr, false);
        ASFileSysReleasePath(nullptr, p);
    }
    ~FileView()
    {
        if (doc != nullptr)
            PDDocClose(doc);
    }
    CosObj PageDict(int n)
    {
        PDPage page = PDDocAcquirePage(doc, n);
        const CosObj obj = PDPageGetCosObj(page);
        PDPageRelease(page);
        return obj;
    }
    // page -> PieceInfo -> Kestro -> ... by key names; null when absent.
    CosObj Walk(int page, const std::vector<std::string>& keys)
    {
        CosObj obj = PageDict(page);
        for (const std::string& k : keys) {
            if (CosObjGetType(obj) != CosDict || !CosDictKnownKeyString(obj, k.c_str()))
                return CosNewNull();
            obj = CosDictGetKeyString(obj, k.c_str());
        }
        return obj;
    }
    std::vector<std::string> Keys(CosObj dict)
    {
        std::vector<std::string> out;
        if (CosObjGetType(dict) != CosDict)
            return out;
        CosObjEnum(
            dict,
            [](CosObj key, CosObj, void* data) -> ASBool {
                static_cast<std::vector<std::string>*>(data)->push_back(ASAtomGetString(CosNameValue(key)));
                return 1;
            },
            &out);
        return out;
    }
    static std::string String(CosObj obj)
    {
        if (CosObjGetType(obj) != CosString)
            return "<not a string>";
        ASTArraySize n = 0;
        const char* s = CosStringValue(obj, &n);
        return std::string(s, static_cast<size_t>(n));
    }
    PDDoc doc = nullptr;
};

}  // namespace blocktest
