/* libFuzzer target: the block plug-in's reading of the Blocks of a page.
 * The input is spliced into the page dictionary of a one-page PDF file
 * (after /MediaBox), so it is mostly a /PieceInfo entry with its Block
 * dictionaries; each line "%%obj" starts another object (4 0 obj, 5 0 obj, ...)
 * that the entries may refer to. The file is opened in the host stand-in,
 * its page's Blocks are read into the model, every Block's values are read,
 * and the Blocks are written back into the document in memory. */
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_pdf_file.h"
#include "kestro_host/Extension.h"
#include "kestro_host/HostControl.hpp"
#include "model/CMarkupBlock.h"
#include "model/CMarkupDocCollection.h"
#include "model/CMarkupPageCollection.h"
#include "model/markup_access.h"
#include "service/CService.h"
#include "service/plugin_globals.h"

// The extension handle that the module glue would define.
ASExtension gExtensionID = nullptr;

namespace {

std::string WriteFile(const std::string& path, const std::string& input)
{
    std::vector<std::string> objs{"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
    const std::vector<std::string> parts = fuzz_split_objects(input);
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]\n" + parts[0] + "\n>>");
    for (size_t i = 1; i < parts.size(); ++i)
        objs.push_back(parts[i]);

    std::ofstream(path, std::ios::binary) << fuzz_pdf_file(objs, "%PDF-1.7");
    return path;
}

void WillSave(PDDoc doc, void*)
{
    WriteDocumentBlocksBeforeSave(doc);
}

void Setup()
{
    kestro_host::resetHost();
    kestro_host::setEventSink([](const std::string&) {});
    localResources = englResources;
    Service.PreloadResourceStrings();
    Service.SetDelimiter();
    Service.SetConfigurationBool("DetectFonts", false);
    cDecimalSeparator = '.';
    nAdobeMajorVersion = 9;
    bSupportedBlockSpecVersion = 1;
    pMrkupCollectionMap = new CDocMarkupCollectionMap();
    AVAppRegisterNotification(PDDocWillSaveNSEL, nullptr, reinterpret_cast<void*>(WillSave), nullptr);
}

void TearDown()
{
    delete pMrkupCollectionMap;
    pMrkupCollectionMap = nullptr;
    kestro_host::resetHost();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    static const std::string path = "/tmp/fuzz_block_dict_" + std::to_string(::getpid()) + ".pdf";
    WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
    Setup();
    try {
        kestro_host::openDocument(path);
        AVDoc doc = AVAppGetActiveDoc();
        pMrkupCollectionMap->NewDocument(doc);
        if (CMarkupPageCollection* pc = GetDocMarkupPageCollection(doc)) {
            std::size_t length = 0;
            for (const auto& entry : pc->Entries()) {
                CMarkupBlock* b = entry.second;
                if (b == nullptr)
                    continue;
                length += b->BlockName().size();
                CMarkupBlockProperties* list = b->PropertyList();
                for (int i = 0; list != nullptr && i < list->GetSize(); ++i)
                    if (const CMarkupProperties* p = list->GetNthProperty(i))
                        length += p->TagValue().size();
            }
            (void)length;
            WriteDocumentBlocksBeforeSave(AVDocGetPDDoc(doc));
        }
    } catch (const kestro_host::ScriptError&) {
    }
    TearDown();
    ::unlink(path.c_str());
    return 0;
}
