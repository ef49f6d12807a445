// PDF documents and their pages, backed by qpdf: the document store,
// opening, making and closing documents, adding and removing pages, the
// page boxes, rotation and default matrix.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "documents.hpp"

namespace kestro_host {

// Entry 0 is made on first use and has no QPDF, so checkDoc refuses it as a document. Real
// documents are pushed behind it, so their ids start at 1. Once resetDocuments has emptied the
// store, the next call makes entry 0 again.
Docs& docs() {
  static Docs d;
  if (d.store.empty()) {
    d.store.push_back(std::make_unique<KHPDDoc>());
    d.store[0]->id = 0;
  }
  return d;
}

// A closed document stays in the store, so its old handle can still be read here and refused by
// its closed flag.
KHPDDoc* checkDoc(PDDoc doc) {
  if (!doc || doc->closed || !doc->qpdf) ASRaise(pdErrGeneral);
  return doc;
}

KHDoc* checkWindow(AVDoc doc) {
  if (!doc || doc->closed) ASRaise(avErrNoDocument);
  return doc;
}

KHPageView* checkView(AVPageView v) {
  if (!v || !v->doc || v->doc->closed) ASRaise(avErrNoDocument);
  return v;
}

int indexOf(KHDoc* d) {
  auto& o = docs().open;
  for (size_t i = 0; i < o.size(); ++i)
    if (o[i] == d) return static_cast<int>(i);
  return -1;
}

// When several windows show pd, the one opened first is returned.
int indexOfPD(PDDoc pd) {
  auto& o = docs().open;
  for (size_t i = 0; i < o.size(); ++i)
    if (o[i]->pd == pd) return static_cast<int>(i);
  return -1;
}

// The store and the window list own what the handles point to, so no document, page or window
// handle from before may be used afterwards. Windows are closed first, while their documents still
// exist.
void resetDocuments() {
  closeAllDocuments();
  Docs& d = docs();
  d.store.clear();
  d.windows.clear();
  d.front = nullptr;
  d.drawn.clear();
}

// ---- Page geometry -------------------------------------------------------------

Box boxOf(QPDFObjectHandle h, const Box& fallback) {
  if (!h.isRectangle()) return fallback;
  auto r = h.getArrayAsRectangle();
  // A PDF rectangle may name any two opposite corners: [612 792 0 0] becomes 0 0 612 792, so
  // callers can rely on llx <= urx and lly <= ury.
  return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

QPDFObjectHandle rectArray(const ASFixedRect& rect) {
  double l = ASFixedToFloat(rect.left), b = ASFixedToFloat(rect.bottom);
  double r = ASFixedToFloat(rect.right), t = ASFixedToFloat(rect.top);
  return QPDFObjectHandle::newArray(
      QPDFObjectHandle::Rectangle(std::min(l, r), std::min(b, t), std::max(l, r), std::max(b, t)));
}

namespace {

// The box that get finds on page n, normalised; US Letter without one.
template <typename F>
Box pageBox(KHPDDoc* d, PDPageNumber n, F get) {
  const Box letter{0, 0, 612, 792};
  // The bounds check is outside the try: a page number out of range throws to the caller, and only
  // an unreadable page or box falls back to Letter.
  QPDFPageObjectHelper ph(d->pages.at(static_cast<size_t>(n)));
  if (!ph.getObjectHandle().isDictionary()) return letter;   // a page that could not be read
  try {
    return boxOf(get(ph), letter);
  } catch (const std::exception&) {
    return letter;
  }
}

}  // namespace

Box cropOf(KHPDDoc* d, PDPageNumber n) {
  // Both false arguments keep qpdf from copying a shared or inherited box into the page, so that
  // reading a box does not change the document.
  return pageBox(d, n, [](QPDFPageObjectHelper& ph) { return ph.getCropBox(false, false); });
}

Box mediaOf(KHPDDoc* d, PDPageNumber n) {
  return pageBox(d, n, [](QPDFPageObjectHelper& ph) { return ph.getMediaBox(false); });
}

int rotationOf(KHPDDoc* d, PDPageNumber n) {
  QPDFPageObjectHelper ph(d->pages.at(static_cast<size_t>(n)));
  if (!ph.getObjectHandle().isDictionary()) return 0;
  try {
    // getAttribute also looks in the parent nodes of the page tree, from which a page can inherit
    // its rotation.
    QPDFObjectHandle r = ph.getAttribute("/Rotate", false);
    if (r.isInteger()) {
      // The remainder keeps the sign in C++, so -90 stays -90 and becomes 270 by the addition; 450
      // gives 90. A value such as 45 is no quarter turn and counts as 0.
      long long v = r.getIntValue() % 360;
      if (v < 0) v += 360;
      if (v % 90 == 0) return static_cast<int>(v);
    }
  } catch (const std::exception&) {
  }
  return 0;
}

// A point maps to x' = a*x + c*y + h and y' = b*x + d*y + v. On a 612 by 792 page with its origin
// at 0,0, unrotated, the top left corner (0, 792) goes to (0, 0). At 90 degrees the bottom left
// corner goes there instead, and (612, 792) goes to (792, 612).
M defaultMatrix(KHPDDoc* d, PDPageNumber n) {
  Box c = cropOf(d, n);
  switch (rotationOf(d, n)) {
    case 90: return {0, 1, 1, 0, -c.lly, -c.llx};
    case 180: return {-1, 0, 0, 1, c.urx, -c.lly};
    case 270: return {0, -1, -1, 0, c.ury, c.urx};
    default: return {1, 0, 0, -1, -c.llx, c.ury};
  }
}

ASFixedMatrix toFixed(const M& m) {
  return {FloatToASFixed(m.a), FloatToASFixed(m.b), FloatToASFixed(m.c),
          FloatToASFixed(m.d), FloatToASFixed(m.h), FloatToASFixed(m.v)};
}

// Page objects outlive both the removal of their page and the closing of their document, so a
// stale handle is told apart here: a closed document gives pdErrGeneral, a removed page (number
// -1) pdErrBadPageNumber.
KHPDPage* checkPage(PDPage page) {
  if (!page || !page->doc || page->doc->closed) ASRaise(pdErrGeneral);
  if (page->number < 0) ASRaise(pdErrBadPageNumber);
  return page;
}

// The fixed rectangle lists left, top, right, bottom, so ury comes second and lly last, unlike the
// order in Box.
ASFixedRect toFixedRect(const Box& b) {
  return {FloatToASFixed(b.llx), FloatToASFixed(b.ury), FloatToASFixed(b.urx), FloatToASFixed(b.lly)};
}

QPDFObjectHandle pageHandleOf(PDPage page) {
  KHPDPage* p = checkPage(page);
  return p->doc->pages.at(static_cast<size_t>(p->number));
}

namespace {

// For a file that cannot be opened: the library's message when the file is
// empty or no PDF header starts in its first 32 KiB (repairing such a file
// is not what failed), else nothing.
std::optional<std::string> notPdfMessage(const std::string& path) {
  struct stat st;
  // With anything but a regular file there is no header to judge, and the caller keeps qpdf's own
  // message.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head(32768, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.empty()) return "PDF file '" + path + "' is empty";
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The header need not be at offset 0, so leading bytes are tolerated. "%PDF-1.7" matches;
  // "%PDF-x" does not.
  for (size_t p = 0; p + 8 < head.size(); ++p)
    if (head.compare(p, 5, "%PDF-") == 0 && digit(head[p + 5]) && head[p + 6] == '.' && digit(head[p + 7]))
      return std::nullopt;
  return "'" + path + "' does not appear to be a PDF file";
}

}  // namespace

// The document is built outside the store and moved in only once it has been read and has a page,
// so a failure leaves the store as it was and out null.
std::string loadPdf(const std::string& path, KHPDDoc*& out, const std::string& password) {
  out = nullptr;
  auto pd = std::make_unique<KHPDDoc>();
  try {
    pd->qpdf = std::make_unique<QPDF>();
    // Repairs are reported as events (reportRepairs), not printed.
    pd->qpdf->setSuppressWarnings(true);
    pd->qpdf->processFile(path.c_str(), password.empty() ? nullptr : password.c_str());
    // Walking the page tree can throw as well, so it shares the try with opening the file.
    for (auto& ph : QPDFPageDocumentHelper(*pd->qpdf).getAllPages()) pd->pages.push_back(ph.getObjectHandle());
  } catch (const QPDFExc& e) {
    // A password failure is sorted out first, since such a file is a PDF and the header test would
    // say nothing useful about it.
    if (e.getErrorCode() == qpdf_e_password)
      return password.empty() ? "the document is encrypted and needs a password" : "the password is wrong";
    return notPdfMessage(path).value_or(e.what());
  } catch (const std::exception& e) {
    return notPdfMessage(path).value_or(e.what());
  }
  if (pd->pages.empty()) return "the document has no pages";
  // The password is kept only for an encrypted file; for others KHPDDocGetOpenPassword reports
  // length 0.
  if (pd->qpdf->isEncrypted()) pd->password.bytes = password;
  pd->path = path;
  pd->pathName.posix = path;
  pd->file.posix = path;
  pd->file.ownedByDocument = true;
  Docs& ds = docs();
  // The size before the push is the index the document is about to get.
  pd->id = static_cast<ASUns32>(ds.store.size());
  ds.store.push_back(std::move(pd));
  out = ds.store.back().get();
  return "";
}

void reportRepairs() {
  // A badly damaged file can cause thousands of repairs: the first ones
  // of each document are reported one by one, the rest counted.
  const size_t kShown = 20;
  for (auto& d : docs().store) {
    if (!d->qpdf || d->closed || !d->qpdf->anyWarnings()) continue;
    // getWarnings also empties qpdf's list, so a later call reports only repairs made since, and
    // counts its first 20 anew.
    std::vector<QPDFExc> warnings = d->qpdf->getWarnings();
    int idx = indexOfPD(d.get());
    auto report = [&](const std::string& text) {
      Json ev = event("warning");
      ev.set("document", idx >= 0 ? Json(idx) : Json());
      ev.set("path", d->path);
      ev.set("text", text);
      emit(ev);
    };
    for (size_t i = 0; i < warnings.size() && i < kShown; ++i) report(warnings[i].what());
    // With 25 warnings, 20 are reported singly and a last event says "and 5 more repairs".
    if (warnings.size() > kShown) report("and " + std::to_string(warnings.size() - kShown) + " more repairs");
  }
}

namespace {

// Pages were added or removed: renumber the page handles and keep every
// view on a page that exists.
void pagesChanged(KHPDDoc* d, ASInt32 op, PDPageNumber first, PDPageNumber last) {
  // The page list is read again from qpdf, and handles are matched by object number rather than
  // position. If page 0 of three is deleted, its handle becomes -1 and the handle for page 2
  // becomes 1.
  d->pages.clear();
  for (auto& ph : QPDFPageDocumentHelper(*d->qpdf).getAllPages()) d->pages.push_back(ph.getObjectHandle());
  for (auto& p : d->pageObjs) {
    p->number = -1;
    for (size_t i = 0; i < d->pages.size(); ++i)
      if (d->pages[i].getObjGen() == p->og) p->number = static_cast<PDPageNumber>(i);
  }
  d->flags |= PDDocNeedsSave;
  PDPageNumber maxPage = static_cast<PDPageNumber>(d->pages.size()) - 1;
  for (auto* w : docs().open)
    if (w->pd == d) {
      // With no pages left maxPage is -1; the inner max keeps the upper bound at 0, as std::clamp
      // needs bounds in order.
      w->view->page = std::clamp(w->view->page, 0, std::max(0, maxPage));
      w->view->opPage = std::clamp(w->view->opPage, 0, std::max(0, maxPage));
    }
  // Plug-ins are told last, so that their callbacks already see the new page list, handle numbers
  // and view pages.
  dispatch(PDDocDidChangePagesNSEL, indexOfPD(d), [&](void* p, void* cd) {
    reinterpret_cast<PDDocDidChangePagesProc>(p)(d, op, first, last, 0, cd);
  });
}

}  // namespace

}  // namespace kestro_host

using namespace kestro_host;

// ---- Documents ---------------------------------------------------------------------------

ASTArraySize KHPDDocGetOpenPassword(PDDoc doc, char* buffer, ASTArraySize size) {
  // A caller can pass a null buffer to learn the length and then call again with enough room. A
  // buffer that is too small is left untouched, and no terminating zero is written.
  KHPDDoc* d = checkDoc(doc);
  const std::string& word = d->password.bytes;
  const auto length = static_cast<ASTArraySize>(word.size());
  if (buffer != nullptr && size >= length && length > 0) std::memcpy(buffer, word.data(), word.size());
  return length;
}

PDPerms PDDocGetPermissions(PDDoc doc) {
  KHPDDoc* d = checkDoc(doc);
  // The master password grants everything.
  if (!d->qpdf->isEncrypted() || d->qpdf->ownerPasswordMatched()) return pdPermAll;
  // Whoever opened the file with the user password can at least open it; the other rights follow
  // the file's encryption settings.
  PDPerms p = pdPermOpen;
  if (d->qpdf->allowPrintLowRes()) p |= pdPermPrint;
  if (d->qpdf->allowModifyOther()) p |= pdPermEdit;
  if (d->qpdf->allowExtractAll()) p |= pdPermCopy;
  if (d->qpdf->allowModifyAnnotation()) p |= pdPermEditNotes;
  // Saving as a new file is granted only when all kinds of modification are allowed, not just one
  // of those tested above.
  if (d->qpdf->allowModifyAll()) p |= pdPermSaveAs;
  return p;
}

PDPageNumber PDDocGetNumPages(PDDoc doc) { return static_cast<PDPageNumber>(checkDoc(doc)->pages.size()); }

PDPage PDDocAcquirePage(PDDoc doc, PDPageNumber pageNum) {
  KHPDDoc* d = checkDoc(doc);
  if (pageNum < 0 || static_cast<size_t>(pageNum) >= d->pages.size()) ASRaise(pdErrBadPageNumber);
  QPDFObjGen og = d->pages[static_cast<size_t>(pageNum)].getObjGen();
  // One handle is shared by all who acquire the same page, and each acquisition counts. A handle
  // whose count fell to 0 is still in the list and is used again.
  for (auto& p : d->pageObjs)
    if (p->og == og && p->number == pageNum) {
      ++p->refs;
      return p.get();
    }
  auto p = std::make_unique<KHPDPage>();
  p->doc = d;
  p->number = pageNum;
  p->og = og;
  p->refs = 1;
  d->pageObjs.push_back(std::move(p));
  return d->pageObjs.back().get();
}

PDDocFlags PDDocGetFlags(PDDoc doc) { return checkDoc(doc)->flags; }
// Setting only adds bits: with flags 1, setting 4 gives 5. Only PDDocClearFlags takes bits away.
void PDDocSetFlags(PDDoc doc, PDDocFlags flags) { checkDoc(doc)->flags |= flags; }
void PDDocClearFlags(PDDoc doc, PDDocFlags flags) { checkDoc(doc)->flags &= ~flags; }
CosDoc PDDocGetCosDoc(PDDoc doc) { return checkDoc(doc); }
// This pointer and the one from PDDocGetPath lead into the document object itself, so they last
// only as long as the store keeps it.
ASFile PDDocGetFile(PDDoc doc) { return &checkDoc(doc)->file; }
ASPathName PDDocGetPath(PDDoc doc) { return &checkDoc(doc)->pathName; }

PDDoc PDDocOpen(ASPathName path, ASFileSys, void*, ASBool) {
  if (!path) ASRaise(fileErrBadPath);
  makeBuiltins();
  std::string p = absolutePath(posixOf(path));
  struct stat st;
  // A missing file is told apart here as fileErrNotFound; whatever loadPdf refuses becomes
  // pdErrBadFile.
  if (::stat(p.c_str(), &st) != 0) ASRaise(fileErrNotFound);
  KHPDDoc* pd = nullptr;
  std::string err = loadPdf(p, pd);
  if (!err.empty()) {
    // The raised error carries only a code, so the reason is printed before it is lost.
    std::fprintf(stderr, "plughost: cannot open %s: %s\n", p.c_str(), err.c_str());
    ASRaise(pdErrBadFile);
  }
  return pd;
}

PDDoc PDDocCreate(void) {
  makeBuiltins();
  auto pd = std::make_unique<KHPDDoc>();
  pd->qpdf = std::make_unique<QPDF>();
  // The new document has no pages and no path until a page is added with PDDocCreatePage.
  pd->qpdf->emptyPDF();
  Docs& ds = docs();
  pd->id = static_cast<ASUns32>(ds.store.size());
  ds.store.push_back(std::move(pd));
  return ds.store.back().get();
}

void PDDocClose(PDDoc doc) {
  KHPDDoc* d = checkDoc(doc);
  // A document that still has a window cannot be closed under it; the window goes first.
  if (AVDocFromPDDoc(d)) ASRaise(pdErrOpNotPermitted);
  // Only the contents are dropped. The object and its page handles stay, as ids are store
  // positions and checkDoc and checkPage must still be able to read the flag.
  d->closed = true;
  d->qpdf.reset();
  d->slots.clear();
  d->pages.clear();
  d->strings.clear();
  // This map points at entries of annots, so it is emptied before their owner.
  d->annotsByObject.clear();
  d->annots.clear();
}

PDPage PDDocCreatePage(PDDoc doc, PDPageNumber afterPage, ASFixedRect mediaBox) {
  KHPDDoc* d = checkDoc(doc);
  PDPageNumber n = static_cast<PDPageNumber>(d->pages.size());
  // In an empty document this gives -1, which is PDBeforeFirstPage, so appending works there too.
  // With three pages, -1 to 2 are accepted.
  if (afterPage == PDLastPage) afterPage = n - 1;
  if (afterPage < PDBeforeFirstPage || afterPage >= n) ASRaise(pdErrBadPageNumber);
  QPDFObjectHandle page = cos([&] {
    QPDFObjectHandle p = QPDFObjectHandle::newDictionary();
    p.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    p.replaceKey("/MediaBox", rectArray(mediaBox));
    p.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    p.replaceKey("/Contents", QPDFObjectHandle::newStream(d->qpdf.get(), ""));
    // The page must be an indirect object before it is added, because page handles are recognised
    // by object number.
    p = d->qpdf->makeIndirectObject(p);
    QPDFPageDocumentHelper helper(*d->qpdf);
    if (afterPage == PDBeforeFirstPage)
      helper.addPage(QPDFPageObjectHelper(p), true);
    else
      helper.addPageAt(QPDFPageObjectHelper(p), false, QPDFPageObjectHelper(d->pages[static_cast<size_t>(afterPage)]));
    return p;
  });
  // Operation 0 stands for an insertion, 1 for a deletion. The list must be refreshed before the
  // new page can be acquired below.
  pagesChanged(d, 0, afterPage + 1, afterPage + 1);
  return PDDocAcquirePage(d, afterPage + 1);
}

void PDDocDeletePages(PDDoc doc, PDPageNumber first, PDPageNumber last) {
  KHPDDoc* d = checkDoc(doc);
  PDPageNumber n = static_cast<PDPageNumber>(d->pages.size());
  if (last == PDLastPage) last = n - 1;
  if (first < 0 || last < first || last >= n) ASRaise(pdErrBadPageNumber);
  if (AVDocFromPDDoc(d) && last - first + 1 == n) ASRaise(pdErrOpNotPermitted);   // a window needs a page
  cos([&] {
    QPDFPageDocumentHelper helper(*d->qpdf);
    // The handles are copied first and removed by object, so positions shifting during the removal
    // do not matter. For first 1 and last 2, entries 1 and 2 are taken.
    std::vector<QPDFObjectHandle> gone(d->pages.begin() + first, d->pages.begin() + last + 1);
    for (auto& g : gone) helper.removePage(QPDFPageObjectHelper(g));
    return 0;
  });
  // The numbers passed on are those the pages had before they were removed.
  pagesChanged(d, 1, first, last);
}

void PDDocGetPermissionWord(PDDoc doc, ASInt32* word) {
  KHPDDoc* d = checkDoc(doc);
  if (!word) ASRaise(genErrBadParm);
  // Without encryption the word is -4, which is 0xFFFFFFFC: every permission bit set and the two
  // lowest, reserved bits clear.
  int R = 0, P = 0;
  *word = d->qpdf->isEncrypted(R, P) ? P : -4;
}

// ---- Pages ---------------------------------------------------------------------------------

PDPage PDPageAcquire(PDPage page) {
  ++checkPage(page)->refs;
  return page;
}

// Releasing frees nothing, as the document owns the handle. It skips checkPage so that a page
// already removed, or one of a closed document, can still be released; the count stops at 0.
void PDPageRelease(PDPage page) {
  if (page && page->refs > 0) --page->refs;
}

PDDoc PDPageGetDoc(PDPage page) { return checkPage(page)->doc; }
PDPageNumber PDPageGetNumber(PDPage page) { return checkPage(page)->number; }

CosObj PDPageGetCosObj(PDPage page) {
  KHPDPage* p = checkPage(page);
  return wrap(p->doc, p->doc->pages.at(static_cast<size_t>(p->number)));
}

void PDPageGetCropBox(PDPage page, ASFixedRect* box) {
  KHPDPage* p = checkPage(page);
  if (!box) ASRaise(genErrBadParm);
  *box = toFixedRect(cropOf(p->doc, p->number));
}

void PDPageGetMediaBox(PDPage page, ASFixedRect* box) {
  KHPDPage* p = checkPage(page);
  if (!box) ASRaise(genErrBadParm);
  *box = toFixedRect(mediaOf(p->doc, p->number));
}

PDRotate PDPageGetRotate(PDPage page) {
  KHPDPage* p = checkPage(page);
  return rotationOf(p->doc, p->number);
}

void PDPageGetDefaultMatrix(PDPage page, ASFixedMatrix* matrix) {
  KHPDPage* p = checkPage(page);
  if (!matrix) ASRaise(genErrBadParm);
  *matrix = toFixed(defaultMatrix(p->doc, p->number));
}

// This only marks the document as changed; it neither notifies plug-ins nor repaints a view.
void PDPageNotifyContentsDidChange(PDPage page) { checkPage(page)->doc->flags |= PDDocNeedsSave; }
