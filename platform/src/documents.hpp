// The objects behind the handles of documents, pages, annotations, document
// windows and page views, the store that owns them, and what the files of
// these host interfaces share.
#pragma once

#include <string.h>
#include <sys/stat.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "host.hpp"

struct KHPDPage {
  KHPDDoc* doc = nullptr;
  PDPageNumber number = 0;   // -1 once the page left the document
  QPDFObjGen og;
  int refs = 0;
};

struct KHPDAnnot {
  KHPDDoc* doc = nullptr;
  QPDFObjectHandle dict;
};

// A password held by the host; its bytes are cleared when it goes.
struct KHSecret {
  std::string bytes;
  KHSecret() = default;
  KHSecret(const KHSecret&) = delete;
  KHSecret& operator=(const KHSecret&) = delete;
  ~KHSecret() { clear(); }
  void clear() {
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
  }
};

struct KHPDDoc {
  ASUns32 id = 0;                        // index in the document store
  std::unique_ptr<QPDF> qpdf;            // null for the store of document-less objects
  std::string path;
  PDDocFlags flags = 0;
  std::vector<QPDFObjectHandle> pages;
  std::vector<std::unique_ptr<KHPDPage>> pageObjs;
  std::deque<std::unique_ptr<KHPDAnnot>> annots;
  std::map<QPDFObjGen, KHPDAnnot*> annotsByObject;   // the indirect ones of annots
  std::vector<QPDFObjectHandle> slots{QPDFObjectHandle::newNull()};   // slot 0: none
  std::map<ASUns32, std::string> strings;   // bytes handed out by CosStringValue
  KHPathName pathName;
  KHFile file;
  KHSecret password;   // what opened an encrypted file
  bool closed = false;
};

struct KHPageView;
struct KHDoc {
  KHPDDoc* pd = nullptr;
  std::unique_ptr<KHPageView> view;
  std::string title;   // temporary title, "" for the file name
  bool closed = false;
};

struct KHPageView {
  KHDoc* doc = nullptr;
  PDPageNumber page = 0;     // page shown
  PDPageNumber opPage = 0;   // page that coordinate conversions use
  double zoom = 1.0;
  PDColorValueRec color{PDDeviceRGB, {0, 0, 0, 0}};
  int operations = 0;
  // Areas invalidated since the view was last painted (device space); the
  // whole view when invalidAll is set.
  std::vector<AVDevRect> invalid;
  bool invalidAll = false;
};

namespace kestro_host {

// ---- The store -------------------------------------------------------------

struct DrawOp {
  int size = 10;
  std::string op;
  AVDevRect rect;
  ASFixedRect pdfRect;
  int document;
  PDPageNumber page;
  PDColorValueRec color;
  std::string text;
};

struct Docs {
  std::deque<std::unique_ptr<KHPDDoc>> store;   // every PDDoc ever made; [0] holds loose objects
  std::deque<std::unique_ptr<KHDoc>> windows;   // every window ever made
  std::vector<KHDoc*> open;                     // open windows in opening order
  KHDoc* front = nullptr;
  std::vector<DrawOp> drawn;
  AVDevCoord mouseX = 0, mouseY = 0;   // device position of the mouse
  AVDevCoord dragX = 0, dragY = 0;     // where the drag under way ends
};

Docs& docs();
KHPDDoc* checkDoc(PDDoc doc);
KHDoc* checkWindow(AVDoc doc);
KHPageView* checkView(AVPageView v);
KHPDPage* checkPage(PDPage page);
int indexOf(KHDoc* d);      // index among the open windows, -1 when not open
int indexOfPD(PDDoc pd);    // index of the open window on pd, -1 when none

// ---- PDF objects -----------------------------------------------------------

KHPDDoc* storeOf(CosObj obj);
QPDFObjectHandle& handleOf(CosObj obj);
CosObj wrap(KHPDDoc* d, QPDFObjectHandle h);

// Runs a qpdf operation, turning its exceptions into host errors.
template <typename F>
auto cos(F&& f) {
  try {
    return f();
  } catch (const ASException&) {
    throw;
  } catch (const std::exception&) {
    ASRaise(cosErrBadType);
  }
}

// ---- Page geometry ---------------------------------------------------------

struct Box {
  double llx, lly, urx, ury;
};

struct M {
  double a, b, c, d, h, v;
};

// The normalised box of a rectangle array; fallback for anything else.
Box boxOf(QPDFObjectHandle h, const Box& fallback);
// A normalised rectangle array.
QPDFObjectHandle rectArray(const ASFixedRect& rect);
// The crop box (the media box without one) and the media box of page n;
// US Letter when the box is no rectangle.
Box cropOf(KHPDDoc* d, PDPageNumber n);
Box mediaOf(KHPDDoc* d, PDPageNumber n);
int rotationOf(KHPDDoc* d, PDPageNumber n);
// User space to the rotated, cropped page (origin top-left, y downwards).
M defaultMatrix(KHPDDoc* d, PDPageNumber n);
ASFixedMatrix toFixed(const M& m);
ASFixedRect toFixedRect(const Box& b);

// ---- Documents, windows and views ------------------------------------------

// Reads a PDF file into a new document of the store, with password when it
// is encrypted ("" tries the empty user password); "" and the document, or
// the reason it cannot be read (which never holds the password).
std::string loadPdf(const std::string& path, KHPDDoc*& out, const std::string& password = std::string());
// Writes the document into a new temporary file (named after kind) in the
// folder of the file beside, checking every write, and syncs and closes it.
// The file has mode 0600, or the mode and, where the process may, the owner
// and group of keep. 0 and its path in tmp; or fileErrOpenFailed when no
// file can be made there, fileErrWrite when writing, syncing or closing
// fails, pdErrSaveFailed when the writer fails, each with the reason in why;
// nothing is left behind on failure.
ASErrorCode writeTemporaryCopy(KHPDDoc* d, const std::string& beside, const char* kind, const struct stat* keep,
                               std::string& tmp, std::string& why);
// The part of PDF/A an XMP packet claims (pdfaid:part, as an element or an
// attribute, under whatever prefix it declares for the PDF/A
// identification namespace); 0 when it claims none.
int pdfaPartOfXmp(const std::string& xmp);
// The part of PDF/A the document's metadata claims; 0 for none.
int claimedPdfaPart(QPDF& q);
// Saves with the save notifications; 0 or the error, with its reason in why.
// A document with a page that could not be read is not saved (pdErrBadFile,
// no notifications). On failure the file on disk and the document's flags
// stay as they were.
ASErrorCode saveDocument(KHPDDoc* d, PDDocSaveParams params, std::string* why = nullptr);
// A new front window on a document, with its notifications and first draw.
KHDoc* openWindow(KHPDDoc* pd);
void closeWindow(KHDoc* d);
void frontChanged();
void drawView(KHPageView* v);
// Paints what was invalidated in the view since it was last painted; false
// when nothing was.
bool paintInvalid(KHPageView* v);
void viewChanged(KHPageView* v, AVFlagBits16 how);
// A "document" event for the window.
Json docJson(KHDoc* d, const char* change);
KHDoc* requireFront();   // throws ScriptError without a document

}  // namespace kestro_host
