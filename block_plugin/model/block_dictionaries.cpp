// Block dictionaries in a page's private data:
//   page /PieceInfo /Kestro (LastModified) /Private (Version, PluginVersion)
//   /Blocks /<Block name> (one dictionary per Block, keys are property names).
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/CMarkupBlock.h"
#include "model/CMarkupDocCollection.h"
#include "model/CMarkupPageCollection.h"
#include "service/CService.h"
#include "service/PropertyService.h"

namespace {

// Reads and writes the Blocks of a page as dictionaries nested below the page dictionary. For
// reading, AcquirePrivateCollection hands each Block name to the page collection, and
// ReadBlockPropertiesCosDict enumerates one Block's dictionary through MrkupPropCosObjEnum, which
// fills properties and sets aside entries it does not own. For writing, UpdateFamilies removes
// this plug-in's entry, has the Blocks write themselves again and puts back what was not theirs;
// UpdateBlockCosDict does the same for the entries inside one Block. The enumeration mode and the
// foreign sink travel on the property list, and loadedKeys tells which dictionaries the collection
// may replace. Exceptions end in an alert and a result code.
const char kPieceInfo[] = "PieceInfo";
const char kApplication[] = "Kestro";
const char kPrivate[] = "Private";
const char kBlocks[] = "Blocks";
const char kLastModified[] = "LastModified";
const char kPluginVersion[] = "4.6p3";
// Serves twice: StampVersion writes it into Private, and IsSupportedSpecVersion derives its upper
// limit from it, so a change moves both.
constexpr int kBlockSpecVersion = 9;

// Where the reader is while it enumerates a Block dictionary, as the tag-mode
// bits that the known properties read there take on: nothing at the top,
// the sequence bit inside "Custom", the internal bit inside "Internal".
constexpr int kTopLevelMode = 0;
constexpr int kCustomMode = TAG_SEQUENCE;
constexpr int kInternalMode = TAG_INTERNAL;

bool IsDict(CosObj obj)
{
    return CosObjGetType(obj) == CosDict;
}

// The dictionary under key; made (and put into parent) when create is true.
CosObj ChildDict(CosDoc doc, CosObj parent, const char* key, bool create, bool indirect, ASTCount hint)
{
    // An existing value is returned whatever its type, so callers test it with IsDict before they
    // go deeper.
    if (CosDictKnownKeyString(parent, key))
        return CosDictGetKeyString(parent, key);
    // A lookup without create ends in a null object, which fails IsDict and so stops the caller's
    // descent.
    if (!create)
        return CosNewNull();
    CosObj dict = CosNewDict(doc, indirect, hint);
    CosDictPutKeyString(parent, key, dict);
    // A direct dictionary is stored as a copy: work on the stored one.
    return CosDictGetKeyString(parent, key);
}

// The length is taken from the string, so bytes after an embedded zero are written too.
void PutString(CosDoc doc, CosObj dict, const char* key, const std::string& text)
{
    if (CosDictKnownKeyString(dict, key))
        CosDictRemoveKeyString(dict, key);
    CosDictPutKeyString(dict, key,
                        CosNewString(doc, false, text.data(), static_cast<ASTArraySize>(text.size())));
}

void StampVersion(CosDoc doc, CosObj privateDict)
{
    if (CosDictKnownKeyString(privateDict, "Version"))
        CosDictRemoveKeyString(privateDict, "Version");
    CosDictPutKeyString(privateDict, "Version", CosNewFixed(doc, false, ASInt32ToFixed(kBlockSpecVersion)));
    PutString(doc, privateDict, "PluginVersion", kPluginVersion);
}

// The page dictionary a Block works on: its page collection's page, else the
// page its view shows.
CosObj BlockPageDict(CMarkupBlock* block)
{
    CMarkupPageCollection* pc = block->PageCollectionRefernce();
    // A collection without a page object does not end the search; the page in the Block's view is
    // tried next.
    if (pc != nullptr && !Service.IsNullCosObj(pc->GetPageCosObj()))
        return pc->GetPageCosObj();
    if (block->GetPageView() == nullptr)
        return CosNewNull();
    PDPage page = AVPageViewGetPage(block->GetPageView());
    return page != nullptr ? PDPageGetCosObj(page) : CosNewNull();
}

ASBool MrkupPropCosObjEnum(CosObj key, CosObj value, void* clientData);

// Reads one value into a known property when its type fits the property's
// storage type.
bool ValueFits(const CMarkupProperties* p, const std::string& key, CosType type, CosObj value)
{
    PropertyPDFType storage = p->GetPDFType();
    if (key == "tabalignchar")
        storage = TAG_NUMBER;
    const bool percent = p->TagHasMode(TAG_PERCENT);
    // Tested ahead of the switch because the sequence bit comes combined with others: an array of
    // numbers is TAG_SEQUENCE | TAG_NUMBER, which matches none of the cases below. The elements
    // are not looked at here.
    if ((storage & TAG_SEQUENCE) != 0 || storage == TAG_COLOR)
        return type == CosArray;
    switch (storage) {
    case TAG_NAME:
        return type == CosName;
    // No storage bit set means a plain value, stored as a string or a boolean.
    case 0:
        return type == CosString || type == CosBoolean;
    case TAG_NUMBER:
        // An array is accepted for a single number only when the property carries the percent tag.
        return type == CosInteger || type == CosFixed || (type == CosArray && percent);
    case TAG_NAME | TAG_NUMBER:
        return type == CosName || type == CosInteger || type == CosFixed || (type == CosArray && percent);
    case TAG_COSOBJ:
        // The property refers to an object of its own in the file, so a dictionary stored directly
        // in the Block does not fit.
        return type == CosDict && CosObjIsIndirect(value);
    default:
        return false;
    }
}

// A Custom value that a custom property can hold: a direct name, number,
// string or boolean, or a direct array of numbers.
bool CustomValueFits(CosType type, CosObj value)
{
    // A refused value is not lost: the caller keeps it among the foreign custom entries, and it
    // goes back into the file unchanged.
    if (CosObjIsIndirect(value))
        return false;
    if (type == CosArray) {
        const ASTCount n = CosArrayLength(value);
        // [0 12.5] passes and [0 /A] does not; an empty array passes, since the loop finds nothing
        // to refuse.
        for (ASTCount i = 0; i < n; ++i) {
            const CosObj e = CosArrayGet(value, i);
            const CosType t = CosObjGetType(e);
            if ((t != CosInteger && t != CosFixed) || CosObjIsIndirect(e))
                return false;
        }
        return true;
    }
    return type == CosName || type == CosInteger || type == CosFixed || type == CosString ||
           type == CosBoolean;
}

// A null target means that no sink is set on the list. An empty key, which also stands for a key
// that was not a name, is dropped, as it could not be written back.
void KeepForeign(std::vector<std::pair<std::string, CosObj>>* where, const std::string& key, CosObj value)
{
    if (where != nullptr && !key.empty())
        where->emplace_back(key, value);
}

// Handles one entry of a Block dictionary. CosObjEnum passes a single pointer, so the property
// list carries the current mode and the foreign sink along with the properties. An entry is read
// into a known property, becomes a new custom property, opens a sub-dictionary or is kept as
// foreign.
ASBool MrkupPropCosObjEnum(CosObj key, CosObj value, void* clientData)
{
    auto* list = static_cast<CMarkupBlockProperties*>(clientData);
    ASBool goOn = true;
    DURING
        const int mode = list->BaseEnumMode();
        const CosType type = CosObjGetType(value);
        const char* keyText = CosObjGetType(key) == CosName ? ASAtomGetString(CosNameValue(key)) : nullptr;
        const std::string name = keyText != nullptr ? keyText : "";
        ForeignBlockEntries* foreign = list->ForeignSink();
        CMarkupProperties* p = list->GetProperty(name);
        if (p == nullptr) {
            // Only inside "Custom" does an unknown name become a property; elsewhere it is
            // foreign.
            if ((mode & kCustomMode) != 0) {
                if (name.empty() || !CustomValueFits(type, value)) {
                    KeepForeign(foreign != nullptr ? &foreign->custom : nullptr, name, value);
                } else {
                    list->AddNewProperty(name, "", Service.GetStringByID(1176),
                                        PROPCLASS_CUSTOM | PROPCLASS_KINDS, 0);
                    if (CMarkupProperties* custom = list->GetProperty(name)) {
                        // The storage type follows from the value found: /Bold gives TAG_NAME, 12
                        // gives TAG_NUMBER, and [1 2 3] gives a number sequence of fixed count. A
                        // string or boolean leaves 0, the plain type in ValueFits.
                        std::uint32_t bits = 0;
                        if (type == CosName)
                            bits = TAG_NAME;
                        else if (type == CosInteger || type == CosFixed)
                            bits = TAG_NUMBER;
                        else if (type == CosArray)
                            bits = TAG_SEQUENCE | TAG_NUMBER | TAG_FIXED_COUNT;
                        custom->AddTagMode(bits);
                        custom->ReadPropertyObjectFromBlockDict(value);
                        ASText text = PropertyService::ASTextFromUTF8(name);
                        // The key is UTF-8, while the property name is shown in the encoding of
                        // the property's script. When no encoded form results, the property keeps
                        // the name as it was read.
                        const std::string best =
                            Service.GetBestEncodedStringFromASText(text, custom->ScriptEncoding());
                        if (!best.empty())
                            list->UpdatePropertyName(name, best, text);
                        ASTextDestroy(text);
                    }
                }
            } else if (mode == kTopLevelMode && type == CosDict && (name == "Custom" || name == "Internal")) {
                // Only the top level opens sub-dictionaries, so nesting stays
                // one level deep whatever the file holds.
                list->BaseEnumMode(name == "Custom" ? kCustomMode : kInternalMode);
                // The same callback runs for the inner entries, and the mode set just before tells
                // it where it is.
                CosObjEnum(value, MrkupPropCosObjEnum, list);
                // Without this step, entries that follow the sub-dictionary would be taken for its
                // members: a top-level key after "Custom" would turn into a custom property.
                list->BaseEnumMode(mode);
            } else if (foreign != nullptr) {
                // Custom mode was dealt with above, so what remains is either the top level or
                // "Internal".
                KeepForeign(mode == kTopLevelMode ? &foreign->top : &foreign->internal, name, value);
            }
        } else if (ValueFits(p, name, type, value)) {
            p->AddTagMode(static_cast<std::uint32_t>(mode));
            p->ReadPropertyObjectFromBlockDict(value);
        }
    HANDLER
        Service.ExceptionAlert("MrkupPropCosObjEnum");
        // False ends the enumeration, so the entries after the failing one are not visited.
        goOn = false;
    END_HANDLER
    return goOn;
}

// Puts back what a Block dictionary held that the plug-in does not own;
// a key the plug-in has just written stays the plug-in's.
void PutEntries(CosObj dict, const std::vector<std::pair<std::string, CosObj>>& entries)
{
    for (const auto& e : entries)
        if (!CosDictKnownKeyString(dict, e.first.c_str()))
            CosDictPutKeyString(dict, e.first.c_str(), e.second);
}

void PutForeign(CosDoc doc, CosObj dict, const ForeignBlockEntries& foreign)
{
    // Each group returns to the level it came from. The sub-dictionaries are made only if they
    // have something to take, so a Block does not gain an empty "Internal" or "Custom".
    PutEntries(dict, foreign.top);
    if (!foreign.internal.empty()) {
        CosObj internal = ChildDict(doc, dict, "Internal", true, false, 2);
        if (IsDict(internal))
            PutEntries(internal, foreign.internal);
    }
    if (!foreign.custom.empty()) {
        CosObj custom = ChildDict(doc, dict, "Custom", true, false, 5);
        if (IsDict(custom))
            PutEntries(custom, foreign.custom);
    }
}

// The entries of a dictionary whose keys are not among ours.
std::vector<std::pair<std::string, CosObj>> OtherEntries(CosObj dict, const std::set<std::string>& ours)
{
    // The callback is a lambda without captures, as a plain function pointer requires, so the
    // filter and the result list reach it through this struct.
    struct Ctx {
        const std::set<std::string>* ours;
        std::vector<std::pair<std::string, CosObj>> out;
    } ctx{&ours, {}};
    // Callers may therefore pass on whatever a lookup returned, such as the null object for a
    // missing key; the result is then empty.
    if (!IsDict(dict))
        return ctx.out;
    CosObjEnum(
        dict,
        [](CosObj key, CosObj value, void* data) -> ASBool {
            auto* c = static_cast<Ctx*>(data);
            const char* k = CosObjGetType(key) == CosName ? ASAtomGetString(CosNameValue(key)) : nullptr;
            // With LastModified and Private as ours, a dictionary holding LastModified, Private
            // and Extra yields only Extra.
            if (k != nullptr && *k != 0 && c->ours->count(k) == 0)
                c->out.emplace_back(k, value);
            return true;
        },
        &ctx);
    return ctx.out;
}

// Passes just the key to the page collection; the value is not used here. The exception is caught
// within the callback and stops the enumeration at that Block.
ASBool PrivateBlocksCosObjEnum(CosObj key, CosObj, void* clientData)
{
    auto* pc = static_cast<CMarkupPageCollection*>(clientData);
    ASBool goOn = true;
    DURING
        if (CosObjGetType(key) == CosName) {
            const char* name = ASAtomGetString(CosNameValue(key));
            pc->AcquirePrivateBlock(name != nullptr ? name : "");
        }
    HANDLER
        Service.ExceptionAlert("PrivateBlocksCosObjEnum");
        goOn = false;
    END_HANDLER
    return goOn;
}

}  // namespace

// ---- One Block dictionary ---------------------------------------------------------------

CosObj CMarkupBlockPropertyCosDict::AcquireBlockCosDict(const std::string& name, bool create)
{
    // Taken once, so the page and the plug-in's entry carry the same LastModified.
    const std::string now = Service.GetTimeString();
    CosObj result = CosNewNull();
    DURING
        CosDoc doc = pBlock->pdDoc();
        const CosObj page = BlockPageDict(pBlock);
        // E_RETURN removes the exception frame that DURING set up; a plain return would leave it
        // in place.
        if (!IsDict(page) || doc == nullptr)
            E_RETURN(result);
        // create decides only whether missing dictionaries are made. The dates and version entries
        // are written wherever their dictionary exists, on a lookup as well.
        CosObj pieceInfo = ChildDict(doc, page, kPieceInfo, create, false, 1);
        if (IsDict(pieceInfo)) {
            CosObj data = ChildDict(doc, pieceInfo, kApplication, create, true, 2);
            if (IsDict(data)) {
                PutString(doc, data, kLastModified, now);
                CosObj priv = ChildDict(doc, data, kPrivate, create, false, 2);
                if (IsDict(priv)) {
                    StampVersion(doc, priv);
                    CosObj blocksDict = ChildDict(doc, priv, kBlocks, create, false, 5);
                    // Each Block dictionary is made as an indirect object, whereas Private and
                    // Blocks are stored directly in their parents. With an empty name the levels
                    // above are still prepared, but the result stays null.
                    if (IsDict(blocksDict) && !name.empty())
                        result = ChildDict(doc, blocksDict, name.c_str(), create, true, 2);
                }
            }
        }
        PutString(doc, page, kLastModified, now);
    HANDLER
        Service.ExceptionAlert("AcquireBlockCosDict");
    END_HANDLER
    return result;
}

int CMarkupBlockPropertyCosDict::ReadBlockPropertiesCosDict(const std::string& name, CMarkupBlockProperties* list)
{
    // The known properties decide what counts as foreign; with an empty list every plain entry
    // would look foreign.
    if (list == nullptr || list->GetSize() == 0)
        return 0;
    int result = 0;
    DURING
        const CosObj dict = AcquireBlockCosDict(name, false);
        // Here -1 means that the page holds no dictionary under this name, whereas 0 above means
        // that there was nothing to fill.
        if (!IsDict(dict))
            E_RETURN(-1);
        // An exception inside a sub-dictionary can leave the mode there, so each read sets it back
        // to the top.
        list->BaseEnumMode(kTopLevelMode);
        // Entries from an earlier read must go first, or the next write would put them back
        // although the file no longer has them.
        pBlock->Foreign() = ForeignBlockEntries();
        list->ForeignSink(&pBlock->Foreign());
        CosObjEnum(dict, MrkupPropCosObjEnum, list);
        // The sink points into the Block and is valid for this enumeration only; the handler
        // clears it as well.
        list->ForeignSink(nullptr);
    HANDLER
        list->ForeignSink(nullptr);
        Service.ExceptionAlert("ReadBlockPropertiesCosDict");
        result = -1;
    END_HANDLER
    return result;
}

int CMarkupBlockPropertyCosDict::UpdateBlockCosDict()
{
    CMarkupBlockProperties* list = pBlock->PropertyList();
    if (list == nullptr || list->GetSize() == 0)
        return 0;
    // The name is the key in the Blocks dictionary, so without it there is no place to write to.
    const CMarkupProperties* nameProperty = list->GetProperty("Name");
    if (nameProperty == nullptr)
        return 0;
    int result = 0;
    DURING
        const CosObj dict = AcquireBlockCosDict(nameProperty->ASTextPDFStorageUTF8Value(), true);
        if (!IsDict(dict))
            E_RETURN(-1);
        CosDoc doc = pBlock->pdDoc();
        const PropertyClass c = list->PropertyListClass();
        bool failed = false;
        for (int i = 0; i < list->GetSize(); ++i) {
            CMarkupProperties* p = list->GetNthProperty(i);
            // Properties outside the list's own class are not written.
            if (p == nullptr || !p->IsMatchClass(c))
                continue;
            // The property that this one depends on goes along to the save; it stays null when
            // there is no dependency or the list does not hold the other property.
            const CMarkupProperties* master = nullptr;
            if (const CPropertyDependency* dep = p->GetDependency())
                master = list->GetProperty(dep->DependProperty());
            result = p->SavePropertyInBlockDict(doc, dict, master);
            // A property that could not be written fails the Block, even
            // when later ones succeed.
            if (result < 0)
                failed = true;
        }
        // Otherwise the result of the last saved property is returned, so callers test for a value
        // below zero and not for zero.
        if (failed)
            result = -1;
        // Has to follow the loop, because PutEntries gives way only to keys that are already
        // there.
        PutForeign(doc, dict, pBlock->Foreign());
    HANDLER
        Service.ExceptionAlert("UpdateBlockCosDict");
        result = -1;
    END_HANDLER
    return result;
}

// ---- Format version -------------------------------------------------------------------

float ReadBlockSpecVersion(CosObj pageDict)
{
    // Stays 0 when a level is missing or the version is not a number. That is below the limit, so
    // a page without Block data counts as supported; -1 marks an exception.
    float version = 0;
    DURING
        if (!IsDict(pageDict) || !CosDictKnownKeyString(pageDict, kPieceInfo))
            E_RETURN(0.0f);
        const CosObj pieceInfo = CosDictGetKeyString(pageDict, kPieceInfo);
        if (!IsDict(pieceInfo) || !CosDictKnownKeyString(pieceInfo, kApplication))
            E_RETURN(0.0f);
        const CosObj data = CosDictGetKeyString(pieceInfo, kApplication);
        if (!IsDict(data) || !CosDictKnownKeyString(data, kPrivate))
            E_RETURN(0.0f);
        const CosObj priv = CosDictGetKeyString(data, kPrivate);
        if (!IsDict(priv) || !CosDictKnownKeyString(priv, "Version"))
            E_RETURN(0.0f);
        const CosObj v = CosDictGetKeyString(priv, "Version");
        if (CosObjGetType(v) == CosFixed)
            version = CosFloatValue(v);
        else if (CosObjGetType(v) == CosInteger)
            version = static_cast<float>(CosIntegerValue(v));
    HANDLER
        Service.ExceptionAlert("GetBlockSpecVersion");
        version = -1;
    END_HANDLER
    return version;
}

// With version 9 the limit is 10: 9.0 and 9.5 are accepted, 10.0 is refused.
bool IsSupportedSpecVersion(float version)
{
    // Truncated toward zero; a huge value never reaches the integer cast.
    return version < static_cast<float>(kBlockSpecVersion + 1);
}

// ---- A page's Blocks -------------------------------------------------------------------

int CMarkupPageCollection::AcquirePrivateCollection()
{
    // The handler below reports its exceptions to the document collection, which can answer here
    // that no more pages are to be read.
    if (pParentDocCollection != nullptr && pParentDocCollection->OverExceptions())
        return -1;
    int result = 0;
    DURING
        const CosObj page = pageCosObj;
        // The levels are walked by hand and not through AcquireBlockCosDict, so looking for Blocks
        // neither creates nor stamps anything. A missing level is no error: the result stays 0.
        if (IsDict(page) && CosDictKnownKeyString(page, kPieceInfo)) {
            const CosObj pieceInfo = CosDictGetKeyString(page, kPieceInfo);
            if (IsDict(pieceInfo) && CosDictKnownKeyString(pieceInfo, kApplication)) {
                const CosObj data = CosDictGetKeyString(pieceInfo, kApplication);
                if (IsDict(data) && CosDictKnownKeyString(data, kPrivate)) {
                    const CosObj priv = CosDictGetKeyString(data, kPrivate);
                    if (IsDict(priv) && CosDictKnownKeyString(priv, kBlocks)) {
                        const CosObj blocksDict = CosDictGetKeyString(priv, kBlocks);
                        if (IsDict(blocksDict))
                            CosObjEnum(blocksDict, PrivateBlocksCosObjEnum, this);
                    }
                }
            }
        }
    HANDLER
        if (pParentDocCollection != nullptr)
            pParentDocCollection->Exception();
        Service.ExceptionAlert("AcquirePrivateCollection");
        result = -1;
    END_HANDLER
    return result;
}

int CMarkupPageCollection::UpdateFamilies()
{
    // The page is the collection's page object; the document collection makes
    // it the view's current page first.
    const CosObj page = pageCosObj;
    if (!IsDict(page))
        return -1;
    // Decides the outcome after the handler: an empty string means that everything was written.
    std::string failedNames;
    DURING
        // Only this plug-in's entry is rebuilt; what other applications keep
        // in the page's private data stays.
        // Inside it, entries that are not ours and Block dictionaries that
        // no Block was read from are put back after the rebuild.
        std::vector<std::pair<std::string, CosObj>> otherData, otherPrivate, unreadBlocks;
        // The entries to keep must be collected before the removal below, which takes the whole
        // subtree off the page.
        if (CosDictKnownKeyString(page, kPieceInfo)) {
            const CosObj pieceInfo = CosDictGetKeyString(page, kPieceInfo);
            if (IsDict(pieceInfo) && CosDictKnownKeyString(pieceInfo, kApplication)) {
                const CosObj data = CosDictGetKeyString(pieceInfo, kApplication);
                otherData = OtherEntries(data, {kLastModified, kPrivate});
                const CosObj priv = IsDict(data) ? CosDictGetKeyString(data, kPrivate) : CosNewNull();
                otherPrivate = OtherEntries(priv, {"Version", "PluginVersion", kBlocks});
                // Suppose the page has A, B and C, loadedKeys holds A and B, and Block B was
                // deleted since. Only C is unread and put back; A is written again, and B
                // disappears as intended.
                if (IsDict(priv))
                    unreadBlocks = OtherEntries(CosDictGetKeyString(priv, kBlocks), loadedKeys);
                CosDictRemoveKeyString(pieceInfo, kApplication);
            } else if (!IsDict(pieceInfo)) {
                // A value that is not a dictionary would block the rebuild, since ChildDict
                // returns what it finds.
                CosDictRemoveKeyString(page, kPieceInfo);
            }
        }
        std::set<std::string> written;
        for (const auto& entry : blocks) {
            CMarkupBlock* b = entry.second;
            if (b == nullptr)
                continue;
            // Two Blocks under one key would leave one of them behind.
            if (written.count(b->BlockName()) != 0)
                b->EnsureUniqBlockName(".");
            // Added after a possible rename, so the set holds the key really used, and before the
            // save, so a Block that fails also claims its name.
            written.insert(b->BlockName());
            if (b->UpdateBlocksProperties() < 0) {
                if (!failedNames.empty())
                    failedNames += ", ";
                failedNames += b->BlockName();
            } else {
                // A Block that failed is not marked valid, but its annotation is shown either way.
                b->Validate(true);
            }
            b->ShowBoundAnnotation(true);
        }
        // What this collection wrote is its own at the next write.
        loadedKeys.insert(written.begin(), written.end());
        // PutEntries will not overwrite the new Block, so the unread dictionary of the same name
        // cannot return. It is reported as a failure instead of vanishing silently.
        for (const auto& e : unreadBlocks)
            if (written.count(e.first) != 0)
                failedNames += (failedNames.empty() ? "" : ", ") + e.first;
        // With nothing to keep, the levels are not recreated, so deleting the last Block can leave
        // the page without them.
        if (!otherData.empty() || !otherPrivate.empty() || !unreadBlocks.empty()) {
            CosDoc doc = pdDoc();
            const CosObj pieceInfo = ChildDict(doc, page, kPieceInfo, true, false, 1);
            const CosObj data = ChildDict(doc, pieceInfo, kApplication, true, true, 2);
            // A Block that was written has already stamped this level. The stamps here and below
            // matter when only kept entries are left.
            if (!CosDictKnownKeyString(data, kLastModified))
                PutString(doc, data, kLastModified, Service.GetTimeString());
            PutEntries(data, otherData);
            const CosObj priv = ChildDict(doc, data, kPrivate, true, false, 2);
            if (!CosDictKnownKeyString(priv, "Version"))
                StampVersion(doc, priv);
            PutEntries(priv, otherPrivate);
            PutEntries(ChildDict(doc, priv, kBlocks, true, false, 5), unreadBlocks);
        }
        // No empty private-data dictionary is left behind.
        if (CosDictKnownKeyString(page, kPieceInfo)) {
            const CosObj pieceInfo = CosDictGetKeyString(page, kPieceInfo);
            bool empty = true;
            CosObjEnum(
                pieceInfo, [](CosObj, CosObj, void* data) -> ASBool {
                    *static_cast<bool*>(data) = false;
                    // One entry proves that the dictionary is in use, so the enumeration stops
                    // there.
                    return false;
                },
                &empty);
            if (empty)
                CosDictRemoveKeyString(page, kPieceInfo);
        }
        // Refreshes the date also when no Block was written; a page without this entry does not
        // get one.
        if (CosDictKnownKeyString(page, kLastModified))
            PutString(pdDoc(), page, kLastModified, Service.GetTimeString());
    HANDLER
        Service.ExceptionAlert("UpdateFamilies");
        // An exception can come before any Block has failed; the placeholder makes sure that the
        // failure branch below is taken.
        if (failedNames.empty())
            failedNames.assign(1, '?');
    END_HANDLER
    if (!failedNames.empty()) {
        // The page stays changed, so the next save tries again.
        Validate(false);
        Service.AlertNoteASText(std::string(Service.GetStringByID(1106)) + ": " + failedNames);
        return -1;
    }
    Validate(true);
    return 0;
}
