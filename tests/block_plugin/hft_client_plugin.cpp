// Test plug-in "Test:HFTClient": a client of the function table
// "Ktro:Calvetta" as the forms-conversion plug-in is one. Its menu
// "Test:Client" holds one item per scenario; each calls the table's entries
// by selector and reports what they returned in an alert note, so that a
// plughost script drives the table and reads the results from the events.
#include <cstdio>
#include <string>

#include "kestro_host/Host.h"
#include "shell/calvetta_hft.h"

namespace {
HFT table = nullptr;
HFT secondTable = nullptr;
AVDoc rememberedDoc = nullptr;

ASFixed Fx(double v)
{
    return static_cast<ASFixed>(v * 65536.0);
}

ASText Text(const char* utf8)
{
    return ASTextFromUnicode(reinterpret_cast<const ASUTF16Val*>(utf8), kUTF8);
}

ASInt32 SetText(AVDoc doc, ASInt32 id, const char* name, const char* value)
{
    return HFTCall<SetCalvettaBlockTextPropertyProc>(table, kSelSetCalvettaBlockTextProperty, doc,
                                                     id, name, Text(value));
}

ASInt32 SetColor(AVDoc doc, ASInt32 id, const char* name, PDColorSpace space, double a, double b,
                 double c, double d)
{
    PDColorValueRec color{space, {Fx(a), Fx(b), Fx(c), Fx(d)}};
    return HFTCall<SetCalvettaBlockColorPropertyProc>(table, kSelSetCalvettaBlockColorProperty, doc,
                                                      id, name, &color);
}

ASInt32 Create(AVDoc doc, AVRect rect, PDAnnot annot, ConvertingAcroFormMode mode)
{
    return HFTCall<CreateCalvettaBlockFromAnnotationProc>(
        table, kSelCreateCalvettaBlockFromAnnotation, doc, rect, annot, mode);
}

void Report(const std::string& text)
{
    AVAlertNote(text.c_str());
}

std::string Num(long v)
{
    return std::to_string(v);
}

// The first annotation of the page on screen, or null.
PDAnnot FirstAnnot(AVDoc doc)
{
    PDPage page = AVPageViewGetPage(AVDocGetPageView(doc));
    return page != nullptr && PDPageGetNumAnnots(page) > 0 ? PDPageGetAnnot(page, 0) : nullptr;
}

// A Block from a rectangle with a name, a custom text, a font and colours,
// as one undo step; then the block tool is switched on.
void RunCreate(void*)
{
    AVDoc doc = AVAppGetActiveDoc();
    HFTCall<ActivateCurrentPageBackupProc>(table, kSelActivateCurrentPageBackup);
    const AVRect rect{100, 100, 300, 160};
    const ASInt32 id = Create(doc, rect, nullptr, 0x1);
    std::string r = "create=" + Num(id);
    r += " name=" + Num(SetText(doc, id, "Name", "Field/One"));
    r += " custom=" + Num(SetText(doc, id, "Kestro:field:name", "customer"));
    r += " text=" + Num(SetText(doc, id, "defaulttext", "Hello"));
    r += " fill=" + Num(SetColor(doc, id, "fillcolor", PDDeviceRGB, 1, 0.5, 0, 0));
    r += " stroke=" + Num(SetColor(doc, id, "strokecolor", 7, 1, 1, 1, 1));
    r += " border=" + Num(SetColor(doc, id, "bordercolor", PDDeviceGray, 0.25, 0, 0, 0));
    HFTCall<SetCurrentPageUndoBackupProc>(table, kSelSetCurrentPageUndoBackup);
    HFTCall<SetCalvettaToolActiveProc>(table, kSelSetCalvettaToolActive);
    r += " enabled=" +
         Num(HFTCall<IsCalvettaToolEnableProc>(table, kSelIsCalvettaToolEnable) ? 1 : 0);
    Report(r);
}

// Names that are too long, and a second Block asking for the same name.
void RunNames(void*)
{
    AVDoc doc = AVAppGetActiveDoc();
    const AVRect rect{50, 50, 150, 100};
    const ASInt32 a = Create(doc, rect, nullptr, 0x1);
    const ASInt32 b = Create(doc, rect, nullptr, 0x1);
    const std::string longName(130, 'n');
    std::string r = "long=" + Num(SetText(doc, a, "Name", longName.c_str()));
    r += " same=" + Num(SetText(doc, b, "Name", "Twin"));
    r += " twin=" + Num(SetText(doc, a, "Name", "Twin"));
    Report(r);
}

// Links to the first annotation of the page with the mode of the item.
template <ConvertingAcroFormMode Mode>
void RunAnnot(void*)
{
    AVDoc doc = AVAppGetActiveDoc();
    const AVRect rect{10, 10, 60, 40};
    PDAnnot annot = FirstAnnot(doc);
    const ASInt32 id = Create(doc, rect, annot, Mode);
    SetText(doc, id, "Name", ("Linked" + Num(static_cast<long>(Mode))).c_str());
    Report("annot=" + Num(id) + " flags=" + Num(annot ? static_cast<long>(PDAnnotGetFlags(annot)) : -1));
}

void RunRemember(void*)
{
    rememberedDoc = AVAppGetActiveDoc();
}

// Calls that must fail: no document, a closed document, an unknown id,
// unknown properties, a property that is no colour.
void RunFaults(void*)
{
    AVDoc doc = AVAppGetActiveDoc();
    const AVRect rect{10, 10, 60, 40};
    std::string r = "nulldoc=" + Num(Create(nullptr, rect, nullptr, 0));
    r += " stale=" + Num(Create(rememberedDoc, rect, nullptr, 0));
    r += " staletext=" + Num(SetText(rememberedDoc, 0, "Name", "x"));
    r += " stalecolor=" + Num(SetColor(rememberedDoc, 0, "fillcolor", PDDeviceGray, 0, 0, 0, 0));
    r += " nulltext=" + Num(SetText(nullptr, 0, "Name", "x"));
    r += " nullcolor=" + Num(SetColor(nullptr, 0, "fillcolor", PDDeviceGray, 0, 0, 0, 0));
    if (doc != nullptr) {
        r += " noblock=" + Num(SetText(doc, 9999, "Name", "x"));
        const ASInt32 id = Create(doc, rect, nullptr, 0x1);
        r += " unknown=" + Num(SetText(doc, id, "nosuchproperty", "x"));
        r += " unknowncolor=" + Num(SetColor(doc, id, "nosuchcolor", PDDeviceGray, 0, 0, 0, 0));
        r += " notcolor=" + Num(SetColor(doc, id, "fontsize", PDDeviceGray, 0, 0, 0, 0));
    }
    Report(r);
}

// Each request for the table makes a table of its own with seven entries.
void RunTables(void*)
{
    HFT again = ASExtensionMgrGetHFT(ASAtomFromString("Ktro:Calvetta"), 1);
    Report("first=" + Num(HFTGetNumSelectors(table)) + " second=" + Num(HFTGetNumSelectors(again)) +
           " distinct=" + Num(again != table && again != nullptr ? 1 : 0) +
           " import=" + Num(secondTable != nullptr ? 1 : 0));
}

struct Item {
    const char* name;
    AVExecuteProc proc;
};

const Item kItems[] = {
    {"Test:HFT_Create", RunCreate},
    {"Test:HFT_Names", RunNames},
    {"Test:HFT_Annot_Link", RunAnnot<0x2>},
    {"Test:HFT_Annot_Reuse", RunAnnot<0x202>},
    {"Test:HFT_Annot_NoLink", RunAnnot<0x3>},
    {"Test:HFT_Annot_New", RunAnnot<0x0>},
    {"Test:HFT_Remember", RunRemember},
    {"Test:HFT_Faults", RunFaults},
    {"Test:HFT_Tables", RunTables},
};

ASBool ClientImport()
{
    table = ASExtensionMgrGetHFT(ASAtomFromString("Ktro:Calvetta"), 1);
    secondTable = ASExtensionMgrGetHFT(ASAtomFromString("Ktro:Calvetta"), 1);
    return true;
}

ASBool ClientInit()
{
    if (table == nullptr)
        return true;
    AVMenu menu = AVMenuNew("Client", "Test:Client", gExtensionID);
    for (const Item& item : kItems) {
        AVMenuItem mi =
            AVMenuItemNew(item.name, item.name, nullptr, false, 0, 0, nullptr, gExtensionID);
        AVMenuItemSetExecuteProc(mi, ASCallbackCreateProto(AVExecuteProc, item.proc), nullptr);
        AVMenuAddMenuItem(menu, mi, APPEND_MENU);
        AVMenuItemRelease(mi);
    }
    AVMenubarAddMenu(AVAppGetMenubar(), menu, APPEND_MENU);
    AVMenuRelease(menu);
    return true;
}
}  // namespace

ASBool PIHandshake(ASUns32 handshakeVersion, void* handshakeData)
{
    if (handshakeVersion != HANDSHAKE_V0200 || handshakeData == nullptr)
        return false;
    auto* data = static_cast<PIHandshakeData_V0200*>(handshakeData);
    data->extensionName = ASAtomFromString("Test:HFTClient");
    data->exportHFTsProc = nullptr;
    data->importReplaceAndRegisterProc = ClientImport;
    data->initProc = ClientInit;
    data->unloadProc = nullptr;
    return true;
}
