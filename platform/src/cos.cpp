// PDF objects (the Cos layer) over qpdf's object handles: the handles'
// slots, dictionaries, arrays, numbers, names, strings and streams.
#include <algorithm>
#include <cstring>

#include "documents.hpp"

// Exposes qpdf objects to plug-ins as small CosObj values, each a document number and a slot in
// that document's list of handles. Handles go out through wrap and come back through storeOf and
// handleOf, which refuse values of closed documents. Store 0 holds objects that belong to no
// document, and its slot 0 is the null object. Changes act on the shared qpdf object and then flag
// the document as needing a save. Stream contents are copied whole into a separate reader that the
// caller has to close.
struct KHStm {
  std::string data;
  size_t pos = 0;
};

namespace kestro_host {

// The document number is an index into the store list, the same number that wrap takes from id. A
// closed document's entry is still checked here, so an old CosObj raises cosErrInvalidObj.
KHPDDoc* storeOf(CosObj obj) {
  auto& s = docs().store;
  if (obj.doc >= s.size()) ASRaise(cosErrInvalidObj);
  KHPDDoc* d = s[obj.doc].get();
  if (d->closed || obj.slot >= d->slots.size()) ASRaise(cosErrInvalidObj);
  return d;
}

QPDFObjectHandle& handleOf(CosObj obj) {
  // The null object takes a shortcut past the checks in storeOf, so it can be used wherever an
  // object is read.
  if (obj.doc == 0 && obj.slot == 0) return docs().store[0]->slots[0];
  return storeOf(obj)->slots[obj.slot];
}

// Adds a slot for each non-null handle, even if the same object already has one. Two CosObj values
// can thus differ in slot and mean one object; compare them with CosObjEqual.
CosObj wrap(KHPDDoc* d, QPDFObjectHandle h) {
  // Nulls of all documents share one value and take up no slot.
  if (h.isNull()) return CosObj{0, 0};
  d->slots.push_back(h);
  return CosObj{d->id, static_cast<ASUns32>(d->slots.size() - 1)};
}

namespace {

// A null doc means the store for loose objects; anything else goes through checkDoc.
KHPDDoc* docOrLoose(CosDoc doc) {
  if (!doc) return docs().store[0].get();
  return checkDoc(doc);
}

CosObj newObj(CosDoc doc, ASBool indirect, QPDFObjectHandle h) {
  KHPDDoc* d = docOrLoose(doc);
  if (indirect) {
    // An indirect object needs a PDF file to be numbered in, so a store without one can only hold
    // direct objects.
    if (!d->qpdf) ASRaise(genErrBadParm);
    h = d->qpdf->makeIndirectObject(h);
  }
  return wrap(d, h);
}

// Puts the slash that qpdf expects before the name: the atom for Type becomes /Type.
std::string keyOf(ASAtom key) {
  const char* s = ASAtomGetString(key);
  if (!s) ASRaise(genErrBadParm);
  return std::string("/") + s;
}

// Takes the key with or without its slash, so Type and /Type find the same entry.
std::string keyOf(const char* key) {
  if (!key) ASRaise(genErrBadParm);
  return key[0] == '/' ? std::string(key) : std::string("/") + key;
}

// A stream passes as well, because dictHandle then works on the stream's dictionary.
QPDFObjectHandle& dictOf(CosObj obj) {
  QPDFObjectHandle& h = handleOf(obj);
  if (!h.isDictionary() && !h.isStream()) ASRaise(cosErrBadType);
  return h;
}

// The returned handle shares its object with the document, so a change made through this copy
// reaches the original.
QPDFObjectHandle dictHandle(QPDFObjectHandle& h) { return h.isStream() ? h.getDict() : h; }

// A change of an object of an open document marks the document changed.
void markChanged(CosObj obj) {
  // Loose objects in store 0 are skipped, as no file has to be saved for them.
  if (obj.doc != 0) storeOf(obj)->flags |= PDDocNeedsSave;
}

}  // namespace

}  // namespace kestro_host

using namespace kestro_host;

CosObj CosNewNull(void) { return CosObj{0, 0}; }

// Integers and reals are told apart here, though the numeric getters accept both. Whatever fits no
// test is reported as null.
CosType CosObjGetType(CosObj obj) {
  QPDFObjectHandle& h = handleOf(obj);
  if (h.isInteger()) return CosInteger;
  if (h.isReal()) return CosFixed;
  if (h.isBool()) return CosBoolean;
  if (h.isName()) return CosName;
  if (h.isString()) return CosString;
  if (h.isStream()) return CosStream;
  if (h.isDictionary()) return CosDict;
  if (h.isArray()) return CosArray;
  return CosNull;
}

ASBool CosObjEqual(CosObj a, CosObj b) {
  // The same slot is equal without looking at the object. Different slots prove nothing: object 7
  // 0 fetched twice may sit in slots 12 and 13.
  if (a.doc == b.doc && a.slot == b.slot) return 1;
  QPDFObjectHandle& x = handleOf(a);
  QPDFObjectHandle& y = handleOf(b);
  // Nulls are equal even across documents, so this has to come before the document test.
  if (x.isNull() && y.isNull()) return 1;
  if (a.doc != b.doc) return 0;
  // Indirect objects are equal by object and generation number; an indirect object does not equal
  // a direct one.
  if (x.isIndirect() || y.isIndirect()) return x.isIndirect() && y.isIndirect() && x.getObjGen() == y.getObjGen();
  return x.isSameObjectAs(y);
}

ASUns32 CosObjHash(CosObj obj) {
  QPDFObjectHandle& h = handleOf(obj);
  // Equal objects must have equal hashes, and CosObjEqual treats all nulls as equal, so they share
  // 0.
  if (h.isNull()) return 0;
  // Indirect objects by their number, direct ones by document and type
  // alone: equal direct objects are the same object of one document.
  std::uint64_t key = (static_cast<std::uint64_t>(obj.doc) << 40) ^ static_cast<std::uint64_t>(CosObjGetType(obj));
  if (h.isIndirect()) {
    const QPDFObjGen og = h.getObjGen();
    key ^= (static_cast<std::uint64_t>(og.getObj()) << 8) ^ (static_cast<std::uint64_t>(og.getGen()) << 32);
  }
  key *= 0x9E3779B97F4A7C15ull;
  // The multiplication spreads the key into the upper half, which is used here. Setting the lowest
  // bit keeps other objects away from 0, the value for null.
  return static_cast<ASUns32>(key >> 32) | 1u;
}

ASBool CosObjIsIndirect(CosObj obj) { return handleOf(obj).isIndirect(); }

CosDoc CosObjGetDoc(CosObj obj) {
  if (obj.doc == 0) return nullptr;
  return storeOf(obj);
}

// A key whose value is null counts as missing, following qpdf's hasKey.
ASBool CosDictKnown(CosObj dict, ASAtom key) {
  return cos([&] { return dictHandle(dictOf(dict)).hasKey(keyOf(key)); });
}

ASBool CosDictKnownKeyString(CosObj dict, const char* key) {
  return cos([&] { return dictHandle(dictOf(dict)).hasKey(keyOf(key)); });
}

// A missing key gives the null object rather than an error, because wrap turns qpdf's null into
// slot 0 of store 0.
CosObj CosDictGet(CosObj dict, ASAtom key) {
  return cos([&] { return wrap(storeOf(dict), dictHandle(dictOf(dict)).getKey(keyOf(key))); });
}

CosObj CosDictGetKeyString(CosObj dict, const char* key) {
  return cos([&] { return wrap(storeOf(dict), dictHandle(dictOf(dict)).getKey(keyOf(key))); });
}

void CosDictPut(CosObj dict, ASAtom key, CosObj value) {
  cos([&] {
    QPDFObjectHandle v = handleOf(value);
    dictHandle(dictOf(dict)).replaceKey(keyOf(key), v);
    return 0;
  });
  // Reached only once the change has gone through, so a raise before it leaves the document's flag
  // alone.
  markChanged(dict);
}

void CosDictPutKeyString(CosObj dict, const char* key, CosObj value) {
  cos([&] {
    QPDFObjectHandle v = handleOf(value);
    dictHandle(dictOf(dict)).replaceKey(keyOf(key), v);
    return 0;
  });
  markChanged(dict);
}

void CosDictRemove(CosObj dict, ASAtom key) {
  cos([&] {
    dictHandle(dictOf(dict)).removeKey(keyOf(key));
    return 0;
  });
  markChanged(dict);
}

void CosDictRemoveKeyString(CosObj dict, const char* key) {
  cos([&] {
    dictHandle(dictOf(dict)).removeKey(keyOf(key));
    return 0;
  });
  markChanged(dict);
}

// Calls proc for each entry of a dictionary, a stream's dictionary or an array, and returns 0 as
// soon as proc does. Other types have no entries and return 1 without a call.
ASBool CosObjEnum(CosObj obj, CosObjEnumProc proc, void* clientData) {
  if (!proc) ASRaise(genErrBadParm);
  KHPDDoc* d = storeOf(obj);
  // A copy rather than a reference, since wrap can add slots to the same store during the loop.
  QPDFObjectHandle h = handleOf(obj);
  if (h.isDictionary() || h.isStream()) {
    QPDFObjectHandle dict = dictHandle(h);
    // The key names are collected before the first call, so entries that proc adds are not
    // visited.
    for (auto& k : dict.getKeys()) {
      CosObj key = wrap(d, QPDFObjectHandle::newName(k));
      if (!proc(key, wrap(d, dict.getKey(k)), clientData)) return 0;
    }
    return 1;
  }
  if (h.isArray()) {
    int n = h.getArrayNItems();
    // Array items have no key, so proc gets the null object in its place.
    for (int i = 0; i < n; ++i)
      if (!proc(CosNewNull(), wrap(d, h.getArrayItem(i)), clientData)) return 0;
    return 1;
  }
  return 1;
}

ASTCount CosArrayLength(CosObj array) {
  QPDFObjectHandle& h = handleOf(array);
  if (!h.isArray()) ASRaise(cosErrBadType);
  return h.getArrayNItems();
}

CosObj CosArrayGet(CosObj array, ASTCount index) {
  QPDFObjectHandle& h = handleOf(array);
  if (!h.isArray()) ASRaise(cosErrBadType);
  // Reading outside the array gives null, unlike CosArrayRemoveNth, which raises for such an
  // index.
  if (index < 0 || index >= h.getArrayNItems()) return CosNewNull();
  return wrap(storeOf(array), h.getArrayItem(index));
}

void CosArrayPut(CosObj array, ASTCount index, CosObj value) {
  QPDFObjectHandle& h = handleOf(array);
  if (!h.isArray() || index < 0) ASRaise(cosErrBadType);
  QPDFObjectHandle v = handleOf(value);
  // Fills the gap with nulls before setting the item: in an array of 2, index 5 first appends four
  // nulls and then replaces the last one, leaving 6 items.
  cos([&] {
    while (h.getArrayNItems() <= index) h.appendItem(QPDFObjectHandle::newNull());
    h.setArrayItem(index, v);
    return 0;
  });
  markChanged(array);
}

void CosArrayInsert(CosObj array, ASTCount index, CosObj value) {
  QPDFObjectHandle& h = handleOf(array);
  if (!h.isArray() || index < 0) ASRaise(cosErrBadType);
  QPDFObjectHandle v = handleOf(value);
  cos([&] {
    // An index past the end appends without padding: in an array of 2, inserting at 5 puts the
    // value at 2.
    if (index >= h.getArrayNItems())
      h.appendItem(v);
    else
      h.insertItem(index, v);
    return 0;
  });
  markChanged(array);
}

void CosArrayRemoveNth(CosObj array, ASTCount index) {
  QPDFObjectHandle& h = handleOf(array);
  if (!h.isArray()) ASRaise(cosErrBadType);
  if (index < 0 || index >= h.getArrayNItems()) ASRaise(genErrBadParm);
  cos([&] {
    h.eraseItem(index);
    return 0;
  });
  markChanged(array);
}

CosObj CosNewInteger(CosDoc doc, ASBool indirect, ASInt32 value) {
  return newObj(doc, indirect, QPDFObjectHandle::newInteger(value));
}

CosObj CosNewFixed(CosDoc doc, ASBool indirect, ASFixed value) {
  // Five decimals are enough to get the same fixed value back: rounding is off by at most
  // 0.000005, less than half a step of 1/65536 (about 0.0000076).
  return newObj(doc, indirect, QPDFObjectHandle::newReal(ASFixedToFloat(value), 5, true));
}

CosObj CosNewFloat(CosDoc doc, ASBool indirect, float value) {
  return newObj(doc, indirect, QPDFObjectHandle::newReal(static_cast<double>(value), 5, true));
}

CosObj CosNewBoolean(CosDoc doc, ASBool indirect, ASBool value) {
  return newObj(doc, indirect, QPDFObjectHandle::newBool(value != 0));
}

CosObj CosNewName(CosDoc doc, ASBool indirect, ASAtom name) {
  return newObj(doc, indirect, QPDFObjectHandle::newName(keyOf(name)));
}

CosObj CosNewString(CosDoc doc, ASBool indirect, const char* bytes, ASTArraySize length) {
  // The length decides, not a zero byte, so binary strings survive; a null pointer or a length
  // below 1 gives an empty string.
  std::string s = bytes && length > 0 ? std::string(bytes, static_cast<size_t>(length)) : std::string();
  return newObj(doc, indirect, QPDFObjectHandle::newString(s));
}

// The size argument is ignored, since the dictionary grows as keys are put.
CosObj CosNewDict(CosDoc doc, ASBool indirect, ASTCount) {
  return newObj(doc, indirect, QPDFObjectHandle::newDictionary());
}

CosObj CosNewArray(CosDoc doc, ASBool indirect, ASTCount) {
  return newObj(doc, indirect, QPDFObjectHandle::newArray());
}

ASInt32 CosIntegerValue(CosObj obj) {
  QPDFObjectHandle& h = handleOf(obj);
  if (!h.isNumber()) ASRaise(cosErrBadType);
  return int32Of(h.getNumericValue());
}

// Accepts integers and reals; numbers beyond the fixed range end at its limits through
// FloatToASFixed.
ASFixed CosFixedValue(CosObj obj) {
  QPDFObjectHandle& h = handleOf(obj);
  if (!h.isNumber()) ASRaise(cosErrBadType);
  return FloatToASFixed(h.getNumericValue());
}

float CosFloatValue(CosObj obj) {
  QPDFObjectHandle& h = handleOf(obj);
  if (!h.isNumber()) ASRaise(cosErrBadType);
  return static_cast<float>(h.getNumericValue());
}

ASBool CosBooleanValue(CosObj obj) {
  QPDFObjectHandle& h = handleOf(obj);
  if (!h.isBool()) ASRaise(cosErrBadType);
  return h.getBoolValue();
}

ASAtom CosNameValue(CosObj obj) {
  QPDFObjectHandle& h = handleOf(obj);
  if (!h.isName()) ASRaise(cosErrBadType);
  std::string n = h.getName();
  // Drops the slash that keyOf adds, so a name made from an atom gives the same atom back.
  return ASAtomFromString(n.size() > 1 ? n.c_str() + 1 : "");
}

const char* CosStringValue(CosObj obj, ASTArraySize* length) {
  QPDFObjectHandle& h = handleOf(obj);
  if (!h.isString()) ASRaise(cosErrBadType);
  // The bytes are kept with the document under this slot, so the caller must not free them, and
  // the next call for the same slot writes them anew.
  std::string& s = storeOf(obj)->strings[obj.slot];
  s = h.getStringValue();
  if (length) *length = static_cast<ASTArraySize>(s.size());
  return s.c_str();
}

// Gives the caller a copy of its own, to be released with ASfree. For abc it allocates 4 bytes,
// ends them with a zero and reports 3.
char* CosCopyStringValue(CosObj obj, ASTArraySize* length) {
  ASTArraySize n = 0;
  const char* s = CosStringValue(obj, &n);
  char* p = static_cast<char*>(ASmalloc(static_cast<size_t>(n) + 1));
  if (!p) ASRaise(genErrNoMemory);
  std::memcpy(p, s, static_cast<size_t>(n));
  p[n] = 0;
  if (length) *length = n;
  return p;
}

CosObj CosDocGetRoot(CosDoc doc) {
  KHPDDoc* d = checkDoc(doc);
  return wrap(d, d->qpdf->getRoot());
}

// A CosObj owns nothing, and its slot stays in the document's list.
void CosObjDestroy(CosObj) {}

// Counts the bytes after decoding, so it can differ from the stream's Length entry and from what a
// raw open delivers. The whole stream is decoded to find out.
ASTCount CosStreamLength(CosObj stream) {
  QPDFObjectHandle& h = handleOf(stream);
  if (!h.isStream()) ASRaise(cosErrBadType);
  return cos([&] {
    auto data = h.getStreamData(qpdf_dl_generalized);
    return static_cast<ASTCount>(std::min<size_t>(data->getSize(), 0x7FFFFFFF));
  });
}

CosObj CosStreamDict(CosObj stream) {
  QPDFObjectHandle& h = handleOf(stream);
  if (!h.isStream()) ASRaise(cosErrBadType);
  return wrap(storeOf(stream), h.getDict());
}

// The data is copied, so later changes to the stream do not reach an open reader. The caller owns
// the result and ends it with ASStmClose.
ASStm CosStreamOpenStm(CosObj stream, ASInt32 mode) {
  QPDFObjectHandle& h = handleOf(stream);
  if (!h.isStream()) ASRaise(cosErrBadType);
  auto* stm = new KHStm;
  try {
    auto data = mode == cosOpenRaw ? h.getRawStreamData() : h.getStreamData(qpdf_dl_generalized);
    stm->data.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  } catch (const std::exception&) {
    // ASRaise leaves by throwing, so the reader has to be freed first or it would leak.
    delete stm;
    ASRaise(cosErrBadType);
  }
  return stm;
}

ASTCount ASStmRead(char* buffer, ASTCount itemSize, ASTCount count, ASStm stm) {
  if (!stm || !buffer || itemSize <= 0 || count <= 0) return 0;
  size_t want = static_cast<size_t>(itemSize) * static_cast<size_t>(count);
  size_t left = stm->data.size() - stm->pos;
  // Only whole items are delivered: with 10 bytes left, 3 items of 4 bytes give 2 items, and the
  // last 2 bytes stay unread until a smaller item size is asked for.
  size_t items = std::min(want, left) / static_cast<size_t>(itemSize);
  std::memcpy(buffer, stm->data.data() + stm->pos, items * static_cast<size_t>(itemSize));
  stm->pos += items * static_cast<size_t>(itemSize);
  return static_cast<ASTCount>(items);
}

void ASStmClose(ASStm stm) { delete stm; }

