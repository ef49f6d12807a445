// Annotations: the annotations of a page (its Annots array) and their
// dictionaries.
#include "documents.hpp"

using namespace kestro_host;

namespace {

// Returns the one KHPDAnnot that stands for a PDF object in this document, making it on first
// sight. Indirect objects are looked up by object and generation number in annotsByObject; direct
// ones have no number, so the list is scanned for the same underlying object. PDAnnotEqual and
// PDPageGetAnnotIndex compare pointers and rely on this.
KHPDAnnot* annotFor(KHPDDoc* d, QPDFObjectHandle h) {
  if (h.isIndirect()) {
    auto it = d->annotsByObject.find(h.getObjGen());
    if (it != d->annotsByObject.end()) return it->second;
  } else {
    for (auto& a : d->annots)
      if (a->dict.isSameObjectAs(h)) return a.get();
  }
  auto a = std::make_unique<KHPDAnnot>();
  a->doc = d;
  a->dict = h;
  // The list owns the wrapper through a unique_ptr, so its address stays fixed when the list
  // grows, and the raw pointers in annotsByObject and in callers' hands remain usable.
  d->annots.push_back(std::move(a));
  KHPDAnnot* made = d->annots.back().get();
  if (h.isIndirect()) d->annotsByObject.emplace(h.getObjGen(), made);
  return made;
}

// Raises instead of returning on a null annotation, a closed document or an object that is not a
// dictionary, so callers use the result without further tests.
KHPDAnnot* checkAnnot(PDAnnot annot) {
  if (!annot || !annot->doc || annot->doc->closed || !annot->dict.isDictionary()) ASRaise(pdErrGeneral);
  return annot;
}

// Without create, a missing or non-array /Annots gives a null object, which callers detect with
// isArray. With create, a new empty array takes its place in the page.
QPDFObjectHandle annotsOf(KHPDPage* p, bool create) {
  QPDFObjectHandle page = p->doc->pages.at(static_cast<size_t>(p->number));
  QPDFObjectHandle a = page.getKey("/Annots");
  if (a.isArray()) return a;
  if (!create) return QPDFObjectHandle::newNull();
  a = QPDFObjectHandle::newArray();
  page.replaceKey("/Annots", a);
  return page.getKey("/Annots");
}

}  // namespace

ASTCount PDPageGetNumAnnots(PDPage page) {
  QPDFObjectHandle a = annotsOf(checkPage(page), false);
  return a.isArray() ? a.getArrayNItems() : 0;
}

PDAnnot PDPageGetAnnot(PDPage page, ASTCount index) {
  KHPDPage* p = checkPage(page);
  QPDFObjectHandle a = annotsOf(p, false);
  if (!a.isArray() || index < 0 || index >= a.getArrayNItems()) ASRaise(genErrBadParm);
  return annotFor(p->doc, a.getArrayItem(index));
}

// Goes through annotFor for each entry up to the match, so wrappers may be created on the way. A
// null annotation or one not on this page gives -1.
ASTCount PDPageGetAnnotIndex(PDPage page, PDAnnot annot) {
  KHPDPage* p = checkPage(page);
  QPDFObjectHandle a = annotsOf(p, false);
  if (!annot || !a.isArray()) return -1;
  for (int i = 0; i < a.getArrayNItems(); ++i)
    if (annotFor(p->doc, a.getArrayItem(i)) == annot) return i;
  return -1;
}

void PDPageAddAnnot(PDPage page, ASTCount addAfter, PDAnnot annot) {
  KHPDPage* p = checkPage(page);
  KHPDAnnot* an = checkAnnot(annot);
  if (an->doc != p->doc) ASRaise(genErrBadParm);
  cos([&] {
    // A direct dictionary becomes an indirect object before it is inserted, and its existing
    // wrapper is entered under the new number. Without that entry annotFor would make a second
    // wrapper for the same annotation.
    if (!an->dict.isIndirect()) {
      an->dict = p->doc->qpdf->makeIndirectObject(an->dict);
      p->doc->annotsByObject.emplace(an->dict.getObjGen(), an);
    }
    an->dict.replaceKey("/P", p->doc->pages.at(static_cast<size_t>(p->number)));
    QPDFObjectHandle a = annotsOf(p, true);
    int n = a.getArrayNItems();
    // With three entries, addAfter -2 or 2 appends at 3, -1 inserts at 0, and 0 inserts at 1.
    int at = addAfter == -2 || addAfter >= n - 1 ? n : addAfter < 0 ? 0 : addAfter + 1;
    if (at >= n)
      a.appendItem(an->dict);
    else
      a.insertItem(at, an->dict);
    return 0;
  });
  p->doc->flags |= PDDocNeedsSave;
  // Sent after the array and the save flag are updated, so a handler already finds the annotation
  // on the page.
  dispatch(PDPageDidAddAnnotNSEL, indexOfPD(p->doc), [&](void* proc, void* cd) {
    reinterpret_cast<PDPageDidAddAnnotProc>(proc)(p, an, 0, cd);
  });
}

PDAnnot PDPageAddNewAnnot(PDPage page, ASTCount addAfter, ASAtom subtype, const ASFixedRect* rect) {
  KHPDPage* p = checkPage(page);
  const char* sub = ASAtomGetString(subtype);
  if (!sub || !rect) ASRaise(genErrBadParm);
  QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName(std::string("/") + sub));
  // The dictionary is indirect from the start, so its wrapper is keyed by number and
  // PDPageAddAnnot has nothing to convert. The rectangle is set before the add, so handlers
  // notified there can read it.
  KHPDAnnot* an = annotFor(p->doc, p->doc->qpdf->makeIndirectObject(dict));
  PDAnnotSetRect(an, rect);
  PDPageAddAnnot(page, addAfter, an);
  return an;
}

// Takes out the array entry alone. The dictionary and its wrapper stay, so PDAnnotIsValid still
// accepts an annotation removed this way.
void PDPageRemoveAnnot(PDPage page, ASTCount index) {
  KHPDPage* p = checkPage(page);
  QPDFObjectHandle a = annotsOf(p, false);
  if (!a.isArray() || index < 0 || index >= a.getArrayNItems()) ASRaise(genErrBadParm);
  a.eraseItem(index);
  p->doc->flags |= PDDocNeedsSave;
}

ASBool PDAnnotIsValid(PDAnnot annot) {
  return annot && annot->doc && !annot->doc->closed && annot->dict.isDictionary();
}

ASBool PDAnnotEqual(PDAnnot a, PDAnnot b) { return a == b; }

ASAtom PDAnnotGetSubtype(PDAnnot annot) {
  QPDFObjectHandle s = checkAnnot(annot)->dict.getKey("/Subtype");
  // The + 1 skips the slash that qpdf keeps in names: "/Link" becomes the atom "Link".
  return s.isName() ? ASAtomFromString(s.getName().c_str() + 1) : ASAtomNull;
}

void PDAnnotGetRect(PDAnnot annot, ASFixedRect* rect) {
  if (!rect) ASRaise(genErrBadParm);
  *rect = toFixedRect(boxOf(checkAnnot(annot)->dict.getKey("/Rect"), Box{0, 0, 0, 0}));
}

void PDAnnotSetRect(PDAnnot annot, const ASFixedRect* rect) {
  KHPDAnnot* an = checkAnnot(annot);
  if (!rect) ASRaise(genErrBadParm);
  an->dict.replaceKey("/Rect", rectArray(*rect));
  an->doc->flags |= PDDocNeedsSave;
}

ASUns32 PDAnnotGetFlags(PDAnnot annot) {
  QPDFObjectHandle f = checkAnnot(annot)->dict.getKey("/F");
  return f.isInteger() ? static_cast<ASUns32>(f.getIntValue()) : 0;
}

void PDAnnotSetFlags(PDAnnot annot, ASUns32 flags) {
  KHPDAnnot* an = checkAnnot(annot);
  an->dict.replaceKey("/F", QPDFObjectHandle::newInteger(flags));
  an->doc->flags |= PDDocNeedsSave;
}

CosObj PDAnnotGetCosObj(PDAnnot annot) {
  KHPDAnnot* an = checkAnnot(annot);
  return wrap(an->doc, an->dict);
}

// Checks the object type but not /Subtype. An object already known as an annotation yields its
// existing PDAnnot.
PDAnnot PDAnnotFromCosObj(CosObj obj) {
  QPDFObjectHandle& h = handleOf(obj);
  if (!h.isDictionary()) ASRaise(cosErrBadType);
  return annotFor(storeOf(obj), h);
}
