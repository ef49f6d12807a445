/* libFuzzer target: the forms plug-in's reading of a form field. The input
 * is spliced into the widget annotation (object 4) of a one-page PDF file;
 * each line "%%obj" starts another object (5 0 obj, 6 0 obj, ...); object 5
 * is the catalogue's AcroForm entry. The file is opened in the host
 * stand-in, every widget of the page is read with all reading steps, the
 * document questions (tagged, permissions, dynamic XFA form) are asked, the
 * reports are made, each widget is removed with its actions, and the
 * document is saved (its streams, which the save reads to write empty ones
 * plainly). */
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/errors.h"
#include "convert/field.h"
#include "convert/options.h"
#include "fuzz_pdf_file.h"
#include "kestro_host/Extension.h"
#include "kestro_host/HostControl.hpp"
#include "service/CAcroFormService.h"
#include "service/mirrowen_globals.h"

// The extension handle that the module glue would define.
ASExtension gExtensionID = nullptr;

namespace {

void WriteFile(const std::string& path, const std::string& input)
{
    std::vector<std::string> objs{"<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>"};
    const std::vector<std::string> parts = fuzz_split_objects(input);
    objs.push_back("<< /Type /Annot /Subtype /Widget /P 3 0 R\n" + parts[0] + "\n>>");
    for (size_t i = 1; i < parts.size(); ++i)
        objs.push_back(parts[i]);

    std::ofstream(path, std::ios::binary) << fuzz_pdf_file(objs, "%PDF-1.7");
}

void ReadWidget(AVPageView view, PDPage page, PDAnnot annot)
{
    CAcroFormField field(view, annot);
    field.MatchType();
    field.ObtainAcroFieldName();
    field.EmptyName();
    field.IsUnique();
    ASFixedRect rect{};
    field.GetAcroFieldFixedRect(&rect);
    const PDRotate rotation = PDPageGetRotate(page);
    field.ObtainAcroFieldDescription();
    field.ObtainAcroFieldStatus();
    field.ObtainAcroFieldRotation(rotation);
    field.ObtainAcroFieldBorderStyle();
    field.ObtainAcroFieldColors();
    field.ObtainAcroFieldDefaultTextProperties(rotation);
    field.ObtainAcroFieldGeneralAppearance();
    field.SetOriginalNameAndPage(1);
    std::size_t length = 0;
    for (int i = 0; i < field.GetNumOfProperties(); ++i)
        length += field.GetNthProperty(i)->TagValue().size();
    (void)length;
    field.RemoveAcroField(page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;
    static const std::string path = "/tmp/fuzz_form_field_" + std::to_string(::getpid()) + ".pdf";
    static const std::string saved = "/tmp/fuzz_form_field_" + std::to_string(::getpid()) + "_saved.pdf";
    WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
    kestro_host::resetHost();
    kestro_host::setEventSink([](const std::string&) {});
    localResources = englResources;
    Service.PreloadResourceStrings();
    cDecimalSeparator = ',';
    nAdobeMajorVersion = 11;
    pMainOptions = new CConversionOptions();
    pErrorCollector = new CErrorCollector();
    try {
        kestro_host::openDocument(path);
        AVDoc doc = AVAppGetActiveDoc();
        AVPageView view = AVDocGetPageView(doc);
        PDPage page = AVPageViewGetPage(view);
        std::vector<PDAnnot> widgets;
        for (ASTCount i = 0; page != nullptr && i < PDPageGetNumAnnots(page); ++i)
            widgets.push_back(PDPageGetAnnot(page, i));
        for (PDAnnot a : widgets)
            ReadWidget(view, page, a);
        PDDoc pd = AVDocGetPDDoc(doc);
        Service.IsTaggedDoc(pd);
        Service.CheckPermission(pd, 56);
        pErrorCollector->HasErrors();
        pErrorCollector->FullErrorReport();
        pErrorCollector->ShortErrorReport();
        pErrorCollector->AlertFullErrorReport();
        kestro_host::saveFront(saved);
    } catch (...) {
        // A file the host cannot open, or a host error outside the reader.
    }
    delete pErrorCollector;
    pErrorCollector = nullptr;
    delete pMainOptions;
    pMainOptions = nullptr;
    kestro_host::resetHost();
    std::remove(path.c_str());
    std::remove(saved.c_str());
    return 0;
}
