// The function table "Ktro:Calvetta" (version 1, seven entries) through
// which the forms-conversion plug-in creates Blocks from form fields, sets
// their properties by name and brackets the work on a page as one undo step.
// No entry lets a host error or a C++ exception reach its caller; failures
// are the negative results of the entries.
#include <cstdio>
#include <cstring>
#include <string>

#include "model/CColorSpaceProperty.h"
#include "model/CEnumFontTable.h"
#include "model/CMarkupBlock.h"
#include "model/CMarkupBlockProperties.h"
#include "model/CMarkupPageCollection.h"
#include "model/CMarkupProperties.h"
#include "model/markup_access.h"
#include "preview/CDefaultPreview.h"
#include "service/CService.h"
#include "service/plugin_globals.h"
#include "shell/calvetta_hft.h"
#include "shell/menu_procs.h"
#include "shell/shell_procs.h"

namespace {
// Lets another plug-in work on Blocks through a table of plain function pointers. The entries run
// their work inside Guarded, except for the one that just reads a flag, and the property entries
// check that the document is still open before they look up its page collection and the Block by
// id. A client would open an undo step with ActivateCurrentPageBackup, create Blocks and set their
// properties, then close the step with SetCurrentPageUndoBackup. ProvideCalvettaHFT builds the
// table, in which the position of an entry is its selector.
constexpr std::uint32_t kModeNoLink = 0x1;
constexpr std::uint32_t kModeLinkAndHide = 0x2;
// Asks for the Block already bound to the annotation instead of a new one.
constexpr std::uint32_t kModeReuse = 0x200;
// Limit in bytes of the PDText form, not in characters; SetCalvettaBlockTextProperty cuts longer
// names to it.
constexpr int kMaxNameBytes = 125;

// True when doc is one of the host's open documents: a stale pointer of a
// closed document is never dereferenced.
bool IsOpenDocument(AVDoc doc)
{
    if (doc == nullptr)
        return false;
    struct Search {
        AVDoc wanted;
        bool found;
    } search{doc, false};
    // A host callback cannot carry captures, so the wanted pointer and the result travel through
    // the data argument. Only pointer values are compared, and returning false ends the
    // enumeration at the first match.
    AVAppEnumDocs(
        [](AVDoc d, void* data) -> ASBool {
            auto* s = static_cast<Search*>(data);
            if (d == s->wanted) {
                s->found = true;
                return false;
            }
            return true;
        },
        &search);
    return search.found;
}

// The page collection of the page the document shows; null also for a
// document that is not open.
CMarkupPageCollection* PageCollectionOf(AVDoc doc)
{
    if (!IsOpenDocument(doc))
        return nullptr;
    return GetDocMarkupPageCollection(doc);
}

// Runs body inside a host exception frame and a C++ catch; failed is the
// result when anything was raised.
template <typename Body>
ASInt32 Guarded(ASInt32 failed, Body body)
{
    // Starts as the failure value. The host frame sits inside the C++ try, so both kinds of error
    // end in the same result, and a return within body leaves only body, so END_HANDLER is still
    // reached.
    ASInt32 result = failed;
    try {
        DURING
            result = body();
        HANDLER
            result = failed;
        END_HANDLER
    } catch (...) {
        result = failed;
    }
    return result;
}

// The undo bracket works on the active document's page.
CMarkupPageCollection* ActivePageCollection()
{
    // A client may call in before the tool was ever activated, so the options are set up here
    // under the same condition as in CalvettaToolActivate.
    if (!DefPreview.IsActive())
        DefPreview.InitializeOptionsCollection();
    AVDoc doc = AVAppGetActiveDoc();
    return doc != nullptr ? GetDocMarkupPageCollection(doc) : nullptr;
}
}  // namespace

void SetCalvettaToolActive()
{
    Guarded(0, [] {
        // The command is a toggle: running it while the tool is marked would switch the tool off.
        if (!markedCalvettaTool(nullptr))
            execCalvettaTool(nullptr);
        return 0;
    });
}

ASBool IsCalvettaToolEnable()
{
    return bSupportedBlockSpecVersion ? true : false;
}

// Returns the id of the Block created or reused, or -1 on failure. The mode bits decide whether an
// existing Block is reused and whether the Block is linked to the annotation; without a link bit
// it is created with no change to its link property.
ASInt32 CreateCalvettaBlockFromAnnotation(AVDoc doc, AVRect rect, PDAnnot annot,
                                          ConvertingAcroFormMode mode)
{
    return Guarded(-1, [&]() -> ASInt32 {
        CMarkupPageCollection* pc = PageCollectionOf(doc);
        if (pc == nullptr)
            return -1;
        const bool annotValid = annot != nullptr && PDAnnotIsValid(annot);
        // An annotation that is null, no longer valid or bound to no Block gives a negative id,
        // which leads to a new Block even when reuse was asked for.
        int id = annotValid ? pc->BlockIDFromAnnotation(annot) : -1;
        CMarkupBlock* block = nullptr;
        if ((mode & kModeReuse) != 0 && id >= 0) {
            block = pc->GetBlock(id);
        } else {
            if (id >= 0) {
                // The annotation is about to get a new Block, so the older one gives up its link
                // by taking a null object; otherwise both would refer to the same form field.
                if (CMarkupBlock* older = pc->GetBlock(id)) {
                    if (CMarkupProperties* link = older->PropertyList()->GetProperty("AcroForm")) {
                        link->TagCosObj(CosNewNull());
                        older->Validate(false);
                    }
                }
            }
            // The next free number also becomes the stored counter: with 4 stored, the new Block
            // gets 5.
            id = pc->BlockID() + 1;
            pc->BlockID(id);
            const char* prefix = ASAtomGetString(atDefaultPrefixName);
            block = new CMarkupBlock(pc, prefix != nullptr ? prefix : "Ktro.block", id);
            // Two Blocks of one name would share one dictionary on saving;
            // the client names the Block afterwards.
            block->EnsureUniqBlockName("_");
            block->CreateNewBlock(rect, false);
            block->Selected(false);
            pc->AddBlock(block);
            pc->AddBlockForBackup(block, BackupAction(0));
        }
        if (block == nullptr)
            return id;
        CMarkupBlockProperties* list = block->PropertyList();
        // Tested first and returns, so it wins when both link bits are set: mode 3 removes the
        // link and leaves the annotation's flags alone.
        if ((mode & kModeNoLink) != 0) {
            if (CMarkupProperties* link = list->GetProperty("AcroForm"))
                link->TagCosObj(CosNewNull());
            block->Validate(false);
            return id;
        }
        if ((mode & kModeLinkAndHide) != 0 && annotValid) {
            // The flags are saved as decimal text before they are changed, so that the original
            // state can be recovered. With flags 4, the property receives "4" and the annotation
            // gets 6, as 2 is the Hidden flag of PDF annotations.
            const ASUns32 flags = PDAnnotGetFlags(annot);
            if (CMarkupProperties* saved = list->GetProperty("AcroForm_Flags")) {
                char text[16];
                std::snprintf(text, sizeof text, "%i", static_cast<int>(flags));
                saved->TagValue(std::string(text));
            }
            // The annotation is hidden only while the tool is on, in keeping with the tool's
            // hiding of bound annotations; the link is stored either way.
            if (markedCalvettaTool(nullptr))
                PDAnnotSetFlags(annot, flags | 2);
            if (CMarkupProperties* link = list->GetProperty("AcroForm"))
                link->TagCosObj(PDAnnotGetCosObj(annot));
            block->Validate(false);
        }
        return id;
    });
}

// Takes over text and destroys it on every path, so the caller must not use it afterwards. Returns
// -1 on failure, 0 when the value was set as given or the page has no collection, -101 when a name
// was cut or altered, and -102 when CheckKeyName objected to it.
ASInt32 SetCalvettaBlockTextProperty(AVDoc doc, ASInt32 id, const char* name, ASText text)
{
    const ASInt32 result = Guarded(-1, [&]() -> ASInt32 {
        if (doc == nullptr || !IsOpenDocument(doc) || name == nullptr || text == nullptr)
            return -1;
        CMarkupPageCollection* pc = GetDocMarkupPageCollection(doc);
        if (pc == nullptr)
            return 0;
        CMarkupBlock* block = pc->GetBlock(id);
        if (block == nullptr)
            return -1;
        CMarkupBlockProperties* list = block->PropertyList();
        CMarkupProperties* prop = list->GetProperty(name);
        if (prop == nullptr) {
            // A property the Block does not know is created only if its name contains this marker;
            // other unknown names are refused, so a misspelt name does not create a property.
            if (std::strstr(name, "Kestro:") == nullptr)
                return -1;
            prop = new CMarkupProperties(name, Service.UTF8FromASText(text), name,
                                         PropertyClass(PROPCLASS_CUSTOM | PROPCLASS_KINDS),
                                         TAG_REQUIRED);
            list->AddNewProperty(prop, false);
            // Looked up again, so that the code below works on the object the list holds, and a
            // refused addition ends in -1.
            prop = list->GetProperty(name);
            if (prop == nullptr)
                return -1;
        }
        ASInt32 code = 0;
        if (prop->TagHasMode(TAG_NAME)) {
            ASTArraySize len = 0;
            char* pdText = ASTextGetPDTextCopy(text, &len);
            // A name of 130 bytes is cut to its first 125 and reported as -101. The cut is written
            // back into text, so the code below sees the short form.
            if (pdText != nullptr && len > kMaxNameBytes) {
                ASText cut = ASTextFromSizedPDText(pdText, kMaxNameBytes);
                ASTextCopy(text, cut);
                ASTextDestroy(cut);
                code = -101;
            }
            ASfree(pdText);
        }
        const std::string propName(name);
        if (propName == "Name") {
            ASText newName = ASTextNew();
            try {
                if (Service.CheckKeyName(text, true) != 0)
                    code = -102;
                // Runs after the key check, so -101 replaces -102 when the name also had to be
                // altered. newName, not text, is what gets stored.
                if (Service.CreateSafeUniqBlockName(pc, text, newName, id, "_", false))
                    code = -101;
                prop->ASTextValue(newName);
            } catch (...) {
                // Frees the local text before the exception travels on to Guarded.
                ASTextDestroy(newName);
                throw;
            }
            ASTextDestroy(newName);
        } else if (propName == "fontname") {
            std::string value = Service.UTF8FromASText(text);
            // The given font name is replaced by its counterpart from the font table if there is
            // one; otherwise it is stored unchanged.
            const ASAtom other = EnumFontsTable.GetCorrespondentFont(ASAtomFromString(value.c_str()));
            if (other != kNoFontAtom) {
                if (const char* otherName = ASAtomGetString(other))
                    value = otherName;
            }
            prop->ASTextValue(value);
        } else {
            prop->ASTextValue(text);
        }
        block->Validate(false);
        return code;
    });
    // The text is ours whatever happened.
    ASTextDestroy(text);
    return result;
}

ASInt32 SetCalvettaBlockColorProperty(AVDoc doc, ASInt32 id, const char* name, PDColorValue color)
{
    return Guarded(-1, [&]() -> ASInt32 {
        if (doc == nullptr || !IsOpenDocument(doc) || name == nullptr || color == nullptr)
            return -1;
        CMarkupPageCollection* pc = GetDocMarkupPageCollection(doc);
        if (pc == nullptr)
            return 0;
        CMarkupBlock* block = pc->GetBlock(id);
        if (block == nullptr)
            return -1;
        CMarkupProperties* prop = block->PropertyList()->GetProperty(name);
        // The tag must be marked as a color and the object must really be of the color class; an
        // unknown property gives null here too, and all these cases return -1.
        auto* colorProp = prop != nullptr && prop->TagHasMode(TAG_COLOR)
                              ? dynamic_cast<CColorSpaceProperty*>(prop)
                              : nullptr;
        if (colorProp == nullptr)
            return -1;
        // Remains in force for a color space outside the three device spaces, which then stores no
        // components.
        const char* space = "None";
        switch (color->space) {
        case PDDeviceGray: space = "DeviceGray"; break;
        case PDDeviceRGB: space = "DeviceRGB"; break;
        case PDDeviceCMYK: space = "DeviceCMYK"; break;
        default: break;
        }
        colorProp->ColorSpaceName(space);
        int n = colorProp->GetColorSpaceDefaultRecord(space).components;
        if (std::strcmp(space, "None") == 0)
            n = 0;
        std::string joined;
        // Joins the components with spaces, one decimal each, in the local number format: an RGB
        // color of 1, 0.5 and 0 gives "1.0 0.5 0.0" where the decimal sign is a point. The bound
        // of 4 protects the value array, whatever count the record holds.
        for (int i = 0; i < n && i < 4; ++i) {
            char number[32];
            std::snprintf(number, sizeof number, "%.1f", ASFixedToFloat(color->value[i]));
            if (!joined.empty())
                joined += ' ';
            joined += Service.GetFloatAsLocal(number);
        }
        colorProp->ColorValues(joined);
        block->Validate(false);
        return 0;
    });
}

// Opens the undo bracket that SetCurrentPageUndoBackup closes. Both look up the active document's
// current page anew, so the same page must be showing at both calls.
void ActivateCurrentPageBackup()
{
    Guarded(0, [] {
        if (CMarkupPageCollection* pc = ActivePageCollection())
            pc->ActivateBackupGroup();
        return 0;
    });
}

void SetCurrentPageUndoBackup()
{
    Guarded(0, [] {
        if (CMarkupPageCollection* pc = ActivePageCollection())
            pc->SetUndoBackupGroup();
        return 0;
    });
}

HFT ProvideCalvettaHFT(HFTServer, ASUns32, void*)
{
    // The order is part of the interface: clients call by position, so entries must not be
    // reordered or removed.
    void* const entries[kCalvettaHFTEntries] = {
        reinterpret_cast<void*>(&SetCalvettaToolActive),
        reinterpret_cast<void*>(&IsCalvettaToolEnable),
        reinterpret_cast<void*>(&CreateCalvettaBlockFromAnnotation),
        reinterpret_cast<void*>(&SetCalvettaBlockTextProperty),
        reinterpret_cast<void*>(&SetCalvettaBlockColorProperty),
        reinterpret_cast<void*>(&ActivateCurrentPageBackup),
        reinterpret_cast<void*>(&SetCurrentPageUndoBackup),
    };
    HFT table = HFTNew(gCalvettaHFTServer, kCalvettaHFTEntries);
    // Selectors count from 1 and the array from 0, so selector 3 reaches
    // CreateCalvettaBlockFromAnnotation at index 2.
    for (int selector = 1; selector <= kCalvettaHFTEntries; ++selector)
        HFTReplaceEntry(table, selector, ASCallbackCreate(entries[selector - 1]), 0);
    gCalvettaHFT = table;
    return table;
}
