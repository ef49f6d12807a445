// Atoms, errors and exception frames, callbacks, host memory, fixed-point
// arithmetic and the event record.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <exception>
#include <new>
#include <unordered_map>

#include "host.hpp"

namespace kestro_host {

namespace {

// Gives the plug-in API its basic services: strings interned as atoms, error codes with their
// texts, host memory and 16.16 fixed-point arithmetic. Shared tables live in function-local
// statics, so they are built on first use. API functions report failure by throwing through
// ASRaise; guarded is the barrier that catches what a procedure throws and turns it into an error
// event. Events are Json objects stamped with the current script line, and they leave as text
// through one replaceable sink. Matrix work converts fixed values to doubles, calculates, and
// saturates on the way back.
struct AtomTable {
  std::unordered_map<std::string, ASAtom> byName;
  std::vector<std::string> names;
};
AtomTable& atoms() {
  static AtomTable t;
  return t;
}

// The built-in texts, joined at run time by those that ASRegisterErrorString adds.
struct ErrorTable {
  std::map<ASErrorCode, std::string> messages{
      {genErrNoError, "No error"},
      {genErrGeneral, "General error"},
      {genErrNoMemory, "Out of memory"},
      {genErrBadParm, "Bad parameter"},
      {genErrBadUnlock, "Bad unlock"},
      {genErrResourceLoadFailed, "A resource could not be loaded"},
      {genErrNotImplemented, "Not implemented by this host"},
      {fileErrGeneral, "File error"},
      {fileErrNotFound, "File not found"},
      {fileErrOpenFailed, "The file could not be opened"},
      {fileErrRead, "Error reading the file"},
      {fileErrWrite, "Error writing the file"},
      {fileErrBadPath, "Bad file path"},
      {pdErrGeneral, "PDF error"},
      {pdErrBadPageNumber, "Bad page number"},
      {pdErrBadFile, "The file is damaged or not a PDF file"},
      {pdErrOpNotPermitted, "This operation is not permitted"},
      {pdErrSaveFailed, "The document could not be saved"},
      {cosErrGeneral, "PDF object error"},
      {cosErrBadType, "Wrong PDF object type"},
      {cosErrInvalidObj, "Invalid PDF object"},
      {avErrGeneral, "Application error"},
      {avErrNoDocument, "No document"},
      {avErrBadMenu, "Bad menu or menu item"},
      {avErrCancelled, "Cancelled"},
      {hftErrBadSelector, "Bad function-table selector"},
      {hftErrNoSuchTable, "No such function table"},
  };
  // The next code to hand out for a registered message; it lies apart from the built-in entries
  // and only counts up.
  ASErrorCode next = 10000;
};
ErrorTable& errors() {
  static ErrorTable t;
  return t;
}

// Starts out writing to standard output and flushes after each line, so a reader on a pipe sees an
// event at once.
EventSink& sink() {
  static EventSink s = [](const std::string& line) { std::cout << line << '\n' << std::flush; };
  return s;
}
int& currentLine() {
  static int line = 0;
  return line;
}

}  // namespace

State& state() {
  static State s;
  return s;
}

// An empty function restores the standard-output sink, so emit does not end up calling an empty
// std::function.
void setEventSink(EventSink s) {
  sink() = s ? std::move(s) : [](const std::string& line) { std::cout << line << '\n' << std::flush; };
}
void setScriptLine(int line) { currentLine() = line; }
int scriptLine() { return currentLine(); }

// Starts an event with the script line that is current now, so setScriptLine has to run before the
// work whose events should carry that line.
Json event(const char* kind) {
  Json ev = Json::object();
  ev.set("event", kind);
  ev.set("line", currentLine());
  return ev;
}

void emit(const Json& ev) { sink()(ev.dump()); }

void recordError(const std::string& text) {
  Json ev = event("error");
  ev.set("text", text);
  emit(ev);
}

// Runs the call and returns true if it came back normally. An exception ends here: it is recorded
// with the text in what, and the caller gets false and carries on.
bool guarded(const std::string& what, const std::function<void()>& call) {
  try {
    call();
    return true;
  } catch (const ASException& e) {
    // ASException is caught first because it carries a code whose text can be looked up; a long
    // text is cut to fit the buffer.
    char buf[256];
    ASGetErrorString(e.code(), buf, sizeof buf);
    recordError("host error " + std::to_string(e.code()) + " (" + buf + ") escaped " + what);
  } catch (const std::exception& e) {
    recordError(std::string("exception (") + e.what() + ") escaped " + what);
  } catch (...) {
    recordError("unknown exception escaped " + what);
  }
  return false;
}

// A missing procedure gives the answer in absent, but one that throws gives false, even where
// absent is true.
bool askProc(ASBool (*proc)(void*), void* data, bool absent, const std::string& what) {
  if (!proc) return absent;
  ASBool r = 0;
  if (!guarded(what, [&] { r = proc(data); })) return false;
  return r != 0;
}

// An atom without a string becomes an empty string, so callers can build a std::string without a
// null check.
std::string nameOf(ASAtom a) {
  const char* s = ASAtomGetString(a);
  return s ? s : "";
}

}  // namespace kestro_host

using namespace kestro_host;

// ---- Atoms -------------------------------------------------------------------

ASAtom ASAtomFromString(const char* s) {
  // An atom is the index of its string in names, so equal strings share one number: the first new
  // string gets 0, the next 1, and asking for the first again gives 0.
  if (!s) ASRaise(genErrBadParm);
  auto& t = atoms();
  auto it = t.byName.find(s);
  if (it != t.byName.end()) return it->second;
  // Stops before an index could reach ASAtomNull, which has to stay free to mean no atom.
  if (t.names.size() >= ASAtomNull) ASRaise(genErrNoMemory);
  ASAtom a = static_cast<ASAtom>(t.names.size());
  t.names.emplace_back(s);
  t.byName.emplace(s, a);
  return a;
}

// Only looks the string up, so asking does not create an atom; null counts as unknown.
ASBool ASAtomExistsForString(const char* s) { return s && atoms().byName.count(s) ? 1 : 0; }

const char* ASAtomGetString(ASAtom atom) {
  auto& t = atoms();
  if (atom >= t.names.size()) return nullptr;
  return t.names[atom].c_str();
}

// ---- Errors ------------------------------------------------------------------

void ASRaise(ASErrorCode code) { throw ASException(code); }

// Fills the caller's buffer and returns it. A text longer than len - 1 is cut and still ends in a
// zero byte; a null buffer or a length below 1 leaves everything untouched.
char* ASGetErrorString(ASErrorCode code, char* buffer, ASTArraySize len) {
  if (!buffer || len <= 0) return buffer;
  auto& m = errors().messages;
  auto it = m.find(code);
  std::string text = it != m.end() ? it->second : "Unknown error (" + std::to_string(code) + ")";
  std::snprintf(buffer, static_cast<size_t>(len), "%s", text.c_str());
  return buffer;
}

// Each call takes a new code, even for a text registered before; a null message is stored as an
// empty text.
ASErrorCode ASRegisterErrorString(const char* message) {
  auto& t = errors();
  ASErrorCode code = t.next++;
  t.messages[code] = message ? message : "";
  return code;
}

// Finds the code of the exception being handled by throwing it again and sorting it by type, so it
// is useful only inside a catch block.
ASErrorCode ASCurrentExceptionCode() {
  // Without this check a bare throw with no exception in flight would end the program through
  // std::terminate.
  if (!std::current_exception()) return genErrNoError;
  try {
    throw;
  } catch (const ASException& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return genErrNoMemory;
  } catch (...) {
    return genErrGeneral;
  }
}

ASErrorCode ASGetExceptionErrorCode(void) { return ASCurrentExceptionCode(); }

// ---- Callbacks and memory ------------------------------------------------------

ASCallback ASCallbackCreate(void* proc) { return proc; }
// Nothing to free: ASCallbackCreate hands back the procedure pointer itself.
void ASCallbackDestroy(ASCallback) {}

// A size of 0 is raised to 1, since malloc(0) may return null; null therefore means that memory
// ran out.
void* ASmalloc(ASSize_t size) { return std::malloc(size ? size : 1); }
void* AScalloc(ASSize_t count, ASSize_t size) { return std::calloc(count ? count : 1, size ? size : 1); }
// Size 0 shrinks the block to one byte rather than risking that realloc frees it, so the caller
// still owns a block to pass to ASfree.
void* ASrealloc(void* p, ASSize_t size) { return std::realloc(p, size ? size : 1); }
void ASfree(void* p) { std::free(p); }

// ---- Fixed point -------------------------------------------------------------

ASFixed ASInt32ToFixed(ASInt32 i) {
  if (i > 32767) return 0x7FFFFFFF;
  if (i < -32768) return static_cast<ASFixed>(0x80000000u);
  // Shifted as unsigned so that negative numbers keep their bit pattern: 3 gives 0x00030000 and -1
  // gives 0xFFFF0000.
  return static_cast<ASFixed>(static_cast<ASUns32>(i) << 16);
}

// Halves round upwards, not away from zero: 2.5 gives 3 and -2.5 gives -2.
ASInt32 ASFixedRoundToInt32(ASFixed f) {
  return static_cast<ASInt32>(std::floor(static_cast<double>(f) / 65536.0 + 0.5));
}

// Scales by 65536 and rounds, so 1.5 becomes 98304. The limits are tested before the cast because
// casting an out-of-range double to an integer is undefined.
ASFixed FloatToASFixed(double d) {
  double v = std::round(d * 65536.0);
  if (!(v < 2147483647.0)) return 0x7FFFFFFF;   // also NaN
  if (v < -2147483648.0) return static_cast<ASFixed>(0x80000000u);
  return static_cast<ASFixed>(v);
}

double ASFixedToFloat(ASFixed f) { return static_cast<double>(f) / 65536.0; }

namespace {
// The matrix in doubles, so that products are rounded once, in toF, rather than after each step.
struct DMatrix {
  double a, b, c, d, h, v;
};
DMatrix toD(const ASFixedMatrix& m) {
  return {ASFixedToFloat(m.a), ASFixedToFloat(m.b), ASFixedToFloat(m.c),
          ASFixedToFloat(m.d), ASFixedToFloat(m.h), ASFixedToFloat(m.v)};
}
ASFixedMatrix toF(const DMatrix& m) {
  return {FloatToASFixed(m.a), FloatToASFixed(m.b), FloatToASFixed(m.c),
          FloatToASFixed(m.d), FloatToASFixed(m.h), FloatToASFixed(m.v)};
}
}  // namespace

void ASFixedMatrixConcat(ASFixedMatrix* result, const ASFixedMatrix* m1, const ASFixedMatrix* m2) {
  if (!result || !m1 || !m2) ASRaise(genErrBadParm);
  // result = m2 then m1 (a point goes through m2 first).
  DMatrix a = toD(*m1), b = toD(*m2);
  // Both inputs were copied into doubles, so result may be m1 or m2. If m2 moves by h = 10 and m1
  // scales by 2, the combined h is 10 * 2 + 0 = 20.
  DMatrix r{b.a * a.a + b.b * a.c, b.a * a.b + b.b * a.d, b.c * a.a + b.d * a.c,
            b.c * a.b + b.d * a.d, b.h * a.a + b.v * a.c + a.h, b.h * a.b + b.v * a.d + a.v};
  *result = toF(r);
}

ASBool ASFixedMatrixInvert(ASFixedMatrix* result, const ASFixedMatrix* m) {
  if (!result || !m) ASRaise(genErrBadParm);
  DMatrix a = toD(*m);
  double det = a.a * a.d - a.b * a.c;
  // A matrix that flattens the plane has no inverse; result is then left as it was.
  if (det == 0) return 0;
  DMatrix r{a.d / det, -a.b / det, -a.c / det, a.a / det, 0, 0};
  // The new offset is the old one sent through the inverted linear part, negated. With a = d = 2
  // and h = 10, r.a is 0.5 and r.h is -5, so 3 goes to 16 and back to 8 - 5 = 3.
  r.h = -(a.h * r.a + a.v * r.c);
  r.v = -(a.h * r.b + a.v * r.d);
  *result = toF(r);
  return 1;
}

void ASFixedMatrixTransform(ASFixedPoint* result, const ASFixedMatrix* m, const ASFixedPoint* p) {
  if (!result || !m || !p) ASRaise(genErrBadParm);
  DMatrix a = toD(*m);
  // Both coordinates are read before result is written, so result and p may be the same point.
  double x = ASFixedToFloat(p->h), y = ASFixedToFloat(p->v);
  result->h = FloatToASFixed(a.a * x + a.c * y + a.h);
  result->v = FloatToASFixed(a.b * x + a.d * y + a.v);
}

void ASFixedMatrixTransformRect(ASFixedRect* result, const ASFixedMatrix* m, const ASFixedRect* r) {
  if (!result || !m || !r) ASRaise(genErrBadParm);
  // All four corners are needed, since a rotation or skew can make any of them an extreme. The
  // corners are copied first, so result may be r.
  ASFixedPoint corners[4] = {{r->left, r->top}, {r->right, r->top}, {r->left, r->bottom}, {r->right, r->bottom}};
  ASFixedPoint out[4];
  for (int i = 0; i < 4; ++i) ASFixedMatrixTransform(&out[i], m, &corners[i]);
  ASFixed minx = out[0].h, maxx = out[0].h, miny = out[0].v, maxy = out[0].v;
  for (int i = 1; i < 4; ++i) {
    minx = std::min(minx, out[i].h);
    maxx = std::max(maxx, out[i].h);
    miny = std::min(miny, out[i].v);
    maxy = std::max(maxy, out[i].v);
  }
  // PDF-space result: top is the larger y.
  result->left = minx;
  result->right = maxx;
  result->bottom = miny;
  result->top = maxy;
}

ASAtom ASExtensionGetRegisteredName(ASExtension extension) {
  return extension ? extension->name : ASAtomNull;
}
