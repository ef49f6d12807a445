// Saving documents: the whole file is written through a temporary file in
// the same folder, between the will-save and did-save notifications. Every
// write, the sync and the close are checked; only a complete file replaces
// the original.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Count.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFWriter.hh>

#include "documents.hpp"

namespace kestro_host {

namespace {

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Writes all of data to fd, going on after partial writes and interruptions.
void writeAll(int fd, const unsigned char* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno("writing");
    }
    if (n == 0) {
      errno = EIO;
      throwErrno("writing");
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
}

// End of the writer's pipeline: buffers the bytes and writes them to a file
// descriptor. The first failed write stops the writer (std::system_error
// from write) or, at the end, is kept for failure(); finish never throws,
// since the writer may call it while unwinding.
class FdSink : public Pipeline {
 public:
  explicit FdSink(int fd) : Pipeline("temporary file", nullptr), fd_(fd) { buf_.reserve(kSize); }
  void write(unsigned char const* data, size_t len) override {
    if (error_) return;
    if (buf_.size() + len > kSize) flush();
    if (error_) throwError();
    if (len < kSize) {
      buf_.insert(buf_.end(), data, data + len);
      return;
    }
    try {
      writeAll(fd_, data, len);
    } catch (const std::system_error& e) {
      error_ = e.code().value();
      throw;
    }
  }
  void finish() override { flush(); }
  // Throws the error of the first failed write, if any.
  void failure() const {
    if (error_) throwError();
  }

 private:
  void flush() {
    if (error_ || buf_.empty()) return;
    try {
      writeAll(fd_, buf_.data(), buf_.size());
    } catch (const std::system_error& e) {
      error_ = e.code().value();
    }
    buf_.clear();
  }
  [[noreturn]] void throwError() const { throw std::system_error(error_, std::generic_category(), "writing"); }

  static constexpr size_t kSize = 64 * 1024;
  int fd_;
  int error_ = 0;
  std::vector<unsigned char> buf_;
};

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Gives the open file the mode and, where the process may, the owner and
// group of keep.
void takeOwnerAndMode(int fd, const struct stat& keep) {
  struct stat now;
  if (::fstat(fd, &now) == 0 && (now.st_uid != keep.st_uid || now.st_gid != keep.st_gid)) {
    if (::fchown(fd, keep.st_uid, keep.st_gid) != 0 && now.st_gid != keep.st_gid) {
      int ignored = ::fchown(fd, static_cast<uid_t>(-1), keep.st_gid);
      (void)ignored;
    }
  }
  // After the owner: changing it clears the set-user and set-group bits.
  if (::fchmod(fd, keep.st_mode & 07777) != 0) throwErrno("setting the mode");
}

// qpdf writes the "#" of a name as it is, which readers take for the start
// of an escape: "#subform" becomes a name with a stray "#" and "x#20y"
// reads "x y". While a file is written, every name that holds "#" holds
// "#23" in its place, so that the file says the name; the guard puts the
// names back afterwards.
class EscapedHashNames {
 public:
  explicit EscapedHashNames(QPDF& q) : q_(q) {
    for (QPDFObjectHandle& h : q.getAllObjects()) {
      if (h.isName() && hasHash(h.getName())) {
        indirect_.push_back({h.getObjGen(), h.getName()});
        q.replaceObject(h.getObjGen(), QPDFObjectHandle::newName(escaped(h.getName())));
      } else {
        visit(h);
      }
    }
    QPDFObjectHandle trailer = q.getTrailer();
    visit(trailer);
  }
  ~EscapedHashNames() {
    try {
      // The keys first: a value is put back under its key as it was.
      for (auto& [dict, keys] : keys_) rename(dict, keys, false);
      for (Value& v : values_) {
        QPDFObjectHandle before = QPDFObjectHandle::newName(v.name);
        if (v.index < 0)
          v.container.replaceKey(v.key, before);
        else
          v.container.setArrayItem(v.index, before);
      }
      for (const auto& [og, name] : indirect_) q_.replaceObject(og, QPDFObjectHandle::newName(name));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "plughost: names holding # not restored: %s\n", e.what());
    }
  }
  EscapedHashNames(const EscapedHashNames&) = delete;
  EscapedHashNames& operator=(const EscapedHashNames&) = delete;

 private:
  struct Value {
    QPDFObjectHandle container;
    std::string key;   // in a dictionary
    int index;         // in an array; -1 in a dictionary
    std::string name;  // as it was
  };

  static bool hasHash(const std::string& name) { return name.find('#', 1) != std::string::npos; }
  static std::string escaped(const std::string& name) {
    std::string out;
    for (char c : name) out += c == '#' ? std::string("#23") : std::string(1, c);
    return out;
  }

  // The direct objects inside h; indirect ones are visited as objects of
  // their own.
  void visit(QPDFObjectHandle& h) {
    if (h.isArray()) {
      const int n = h.getArrayNItems();
      for (int i = 0; i < n; ++i) {
        QPDFObjectHandle item = h.getArrayItem(i);
        if (item.isIndirect()) continue;
        if (item.isName() && hasHash(item.getName())) {
          values_.push_back({h, "", i, item.getName()});
          h.setArrayItem(i, QPDFObjectHandle::newName(escaped(item.getName())));
        } else {
          visit(item);
        }
      }
      return;
    }
    if (!h.isDictionary() && !h.isStream()) return;
    QPDFObjectHandle dict = h.isStream() ? h.getDict() : h;
    std::vector<std::string> keys;
    for (const std::string& key : dict.getKeys()) {
      QPDFObjectHandle value = dict.getKey(key);
      if (!value.isIndirect()) {
        if (value.isName() && hasHash(value.getName())) {
          values_.push_back({dict, key, -1, value.getName()});
          dict.replaceKey(key, QPDFObjectHandle::newName(escaped(value.getName())));
        } else {
          visit(value);
        }
      }
      if (hasHash(key)) keys.push_back(key);
    }
    if (keys.empty()) return;
    rename(dict, keys, true);
    keys_.emplace_back(dict, std::move(keys));
  }

  // Moves the values of keys (as they were) to their escaped keys, or
  // back. All keys go before the new ones come: an escaped key may equal
  // another key as it was.
  static void rename(QPDFObjectHandle& dict, const std::vector<std::string>& keys, bool escape) {
    std::vector<QPDFObjectHandle> moved;
    for (const std::string& key : keys) {
      const std::string from = escape ? key : escaped(key);
      moved.push_back(dict.getKey(from));
      dict.removeKey(from);
    }
    for (size_t i = 0; i < keys.size(); ++i) dict.replaceKey(escape ? escaped(keys[i]) : keys[i], moved[i]);
  }

  QPDF& q_;
  std::vector<Value> values_;
  std::vector<std::pair<QPDFObjectHandle, std::vector<std::string>>> keys_;
  std::vector<std::pair<QPDFObjGen, std::string>> indirect_;
};

// qpdf compresses a stream of no data into a Flate stream of no data,
// which readers take for a cut stream. While a file is written, each
// stream whose data is empty as it stands or once decoded is written as it
// stands, without a filter; one whose filters decode to nothing is made a
// plain empty stream for good. The guard gives the others their filtering
// on write back afterwards.
class PlainEmptyStreams {
 public:
  explicit PlainEmptyStreams(QPDF& q) {
    for (QPDFObjectHandle& h : q.getAllObjects()) {
      if (!h.isStream() || !empty(h)) continue;
      QPDFObjectHandle dict = h.getDict();
      if (dict.hasKey("/Filter") || dict.hasKey("/DecodeParms"))
        h.replaceStreamData("", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
      kept_.push_back({h, h.getFilterOnWrite()});
      h.setFilterOnWrite(false);
    }
  }
  ~PlainEmptyStreams() {
    for (auto& [stream, filter] : kept_) stream.setFilterOnWrite(filter);
  }
  PlainEmptyStreams(const PlainEmptyStreams&) = delete;
  PlainEmptyStreams& operator=(const PlainEmptyStreams&) = delete;

 private:
  // Decoded (as qpdf decodes on writing) or raw: the number of bytes; -1
  // when the filters can't be decoded.
  static qpdf_offset_t length(QPDFObjectHandle& stream, bool decoded) {
    bool decodes = false;
    if (decoded && (!stream.pipeStreamData(nullptr, &decodes, 0, qpdf_dl_generalized, true) || !decodes)) return -1;
    Pl_Discard discard;
    Pl_Count count("stream length", &discard);
    bool ok = stream.pipeStreamData(&count, nullptr, 0, decoded ? qpdf_dl_generalized : qpdf_dl_none, true);
    return ok ? count.getCount() : -1;
  }
  static bool empty(QPDFObjectHandle& stream) {
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle size = dict.getKey("/Length");
    const bool filtered = dict.hasKey("/Filter");
    // A stream's /Length tells its raw length, which is all that counts
    // for an unfiltered stream and for one qpdf keeps as it is (Flate).
    if (size.isInteger() && size.getIntValue() > 0) {
      if (!filtered) return false;
      QPDFObjectHandle filter = dict.getKey("/Filter");
      if (filter.isName() && (filter.getName() == "/FlateDecode" || filter.getName() == "/Fl")) return false;
    } else if (length(stream, false) == 0) {
      return true;
    }
    return filtered && length(stream, true) == 0;
  }

  std::vector<std::pair<QPDFObjectHandle, bool>> kept_;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The whole positive number a value holds (blanks around it allowed), or 0.
int wholeNumber(const std::string& v) {
  size_t b = 0, e = v.size();
  while (b < e && isBlank(v[b])) ++b;
  while (e > b && isBlank(v[e - 1])) --e;
  if (e == b || e - b > 4) return 0;
  int n = 0;
  for (size_t i = b; i < e; ++i) {
    if (v[i] < '0' || v[i] > '9') return 0;
    n = n * 10 + (v[i] - '0');
  }
  return n;
}

// The number a property of the qualified name holds, as an element
// (<p:part>1</p:part>, with or without attributes) or as an attribute
// (p:part="1"); 0 when neither says one.
int propertyNumber(const std::string& x, const std::string& qname) {
  for (size_t at = x.find(qname); at != std::string::npos; at = x.find(qname, at + 1)) {
    const size_t after = at + qname.size();
    if (at == 0 || after >= x.size() || isNameChar(x[after])) continue;
    if (x[at - 1] == '<') {
      const size_t gt = x.find('>', after);
      if (gt == std::string::npos || x[gt - 1] == '/') continue;
      const size_t lt = x.find('<', gt + 1);
      if (lt == std::string::npos) continue;
      if (int n = wholeNumber(x.substr(gt + 1, lt - gt - 1))) return n;
    } else if (isBlank(x[at - 1])) {
      size_t i = after;
      while (i < x.size() && isBlank(x[i])) ++i;
      if (i >= x.size() || x[i] != '=') continue;
      ++i;
      while (i < x.size() && isBlank(x[i])) ++i;
      if (i >= x.size() || (x[i] != '"' && x[i] != '\'')) continue;
      const size_t end = x.find(x[i], i + 1);
      if (end == std::string::npos) continue;
      if (int n = wholeNumber(x.substr(i + 1, end - i - 1))) return n;
    }
  }
  return 0;
}

}  // namespace

int pdfaPartOfXmp(const std::string& x) {
  static const std::string ns = "http://www.aiim.org/pdfa/ns/id/";
  // Each declaration xmlns:PREFIX="ns" names a prefix the claim may use.
  for (size_t at = x.find(ns); at != std::string::npos; at = x.find(ns, at + 1)) {
    if (at == 0 || at + ns.size() >= x.size()) continue;
    const char quote = x[at - 1];
    if ((quote != '"' && quote != '\'') || x[at + ns.size()] != quote) continue;
    size_t i = at - 1;
    while (i > 0 && isBlank(x[i - 1])) --i;
    if (i == 0 || x[i - 1] != '=') continue;
    --i;
    while (i > 0 && isBlank(x[i - 1])) --i;
    const size_t end = i;
    while (i > 0 && isNameChar(x[i - 1])) --i;
    const std::string declared = x.substr(i, end - i);
    if (declared.size() <= 6 || declared.compare(0, 6, "xmlns:") != 0) continue;
    if (int part = propertyNumber(x, declared.substr(6) + ":part")) return part;
  }
  return 0;
}

int claimedPdfaPart(QPDF& q) {
  try {
    QPDFObjectHandle meta = q.getRoot().getKey("/Metadata");
    if (!meta.isStream()) return 0;
    std::shared_ptr<Buffer> data = meta.getStreamData(qpdf_dl_generalized);
    return pdfaPartOfXmp(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
  } catch (const std::exception&) {
    return 0;  // metadata that can't be read claims nothing
  }
}

ASErrorCode writeTemporaryCopy(KHPDDoc* d, const std::string& beside, const char* kind, const struct stat* keep,
                               std::string& tmp, std::string& why) {
  std::string tmpl = folderOf(beside) + "/.kestro-" + kind + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) {
    why = std::system_error(errno, std::generic_category(), "creating a temporary file").what();
    return fileErrOpenFailed;
  }
  tmp = buf.data();
  ASErrorCode err = 0;
  try {
    FdSink sink(fd);
    QPDFWriter w(*d->qpdf);
    w.setOutputPipeline(&sink);
    // A document that claims PDF/A is written as the standard asks: an end
    // of line before every endstream and, for part 1 (PDF 1.4), neither
    // object streams nor cross-reference streams.
    if (const int part = claimedPdfaPart(*d->qpdf)) {
      w.setNewlineBeforeEndstream(true);
      if (part == 1) w.setObjectStreamMode(qpdf_o_disable);
    }
    {
      EscapedHashNames names(*d->qpdf);
      PlainEmptyStreams empty(*d->qpdf);
      w.write();
    }
    sink.finish();
    sink.failure();
    if (keep) takeOwnerAndMode(fd, *keep);
    if (::fsync(fd) != 0) throwErrno("syncing");
    int open = fd;
    fd = -1;
    if (::close(open) != 0) throwErrno("closing");
  } catch (const std::system_error& e) {
    why = e.what();
    err = fileErrWrite;
  } catch (const std::exception& e) {
    why = e.what();
    err = pdErrSaveFailed;
  }
  if (err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    tmp.clear();
  }
  return err;
}

namespace {

// Writes the document to target through a temporary file in the same folder
// (the original stays as it is until the complete new file replaces it).
ASErrorCode writeDocument(KHPDDoc* d, const std::string& target, std::string& why) {
  struct stat keep;
  if (::stat(target.c_str(), &keep) != 0) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    keep.st_mode = 0666 & ~mask;
    keep.st_uid = ::geteuid();
    keep.st_gid = ::getegid();
  }
  std::string tmp;
  if (ASErrorCode err = writeTemporaryCopy(d, target, "save", &keep, tmp, why)) return err;
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    why = std::system_error(errno, std::generic_category(), "replacing the file").what();
    ::unlink(tmp.c_str());
    return fileErrWrite;
  }
  // The new name lasts once the folder is synced too (a file system that
  // cannot sync folders says EINVAL).
  int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || (::fsync(dir) != 0 && errno != EINVAL)) {
    why = std::system_error(errno, std::generic_category(), "syncing the folder").what();
    if (dir >= 0) ::close(dir);
    return fileErrWrite;
  }
  ::close(dir);
  return 0;
}

// The first page whose object could not be read (no dictionary), -1 when
// every page was read.
PDPageNumber unreadablePage(KHPDDoc* d) {
  for (size_t n = 0; n < d->pages.size(); ++n)
    if (!d->pages[n].isDictionary()) return static_cast<PDPageNumber>(n);
  return -1;
}

}  // namespace

ASErrorCode saveDocument(KHPDDoc* d, PDDocSaveParams params, std::string* whyOut) {
  PDDocSaveParamsRec local{sizeof(PDDocSaveParamsRec), PDSaveFull, nullptr, nullptr};
  if (!params) params = &local;
  std::string why;
  auto failed = [&](ASErrorCode err) {
    if (whyOut) *whyOut = why;
    return err;
  };
  // Saving would write a page that was never read as a broken one.
  if (PDPageNumber bad = unreadablePage(d); bad >= 0) {
    why = "page " + std::to_string(bad) + " could not be read";
    return failed(pdErrBadFile);
  }
  int idx = indexOfPD(d);
  dispatch(PDDocWillSaveNSEL, idx, [&](void* p, void* cd) { reinterpret_cast<PDDocWillSaveProc>(p)(d, cd); });
  dispatch(PDDocWillSaveExNSEL, idx,
           [&](void* p, void* cd) { reinterpret_cast<PDDocWillSaveExProc>(p)(d, params, cd); });
  std::string target = params->newPath ? absolutePath(posixOf(params->newPath)) : d->path;
  ASErrorCode err = 0;
  if (target.empty()) {
    why = "the document has no file";   // made in memory
    err = pdErrSaveFailed;
  } else {
    err = writeDocument(d, target, why);
  }
  dispatch(
      PDDocDidSaveNSEL, idx, [&](void* p, void* cd) { reinterpret_cast<PDDocDidSaveProc>(p)(d, err, cd); },
      {{"error", Json(static_cast<int>(err))}});
  if (err) {
    std::fprintf(stderr, "plughost: saving %s failed: %s\n", target.empty() ? "a document" : target.c_str(),
                 why.c_str());
    return failed(err);
  }
  d->flags &= ~(PDDocNeedsSave | PDDocIsModified | PDDocRequiresFullSave);
  if (!(params->saveFlags & PDSaveCopy)) {
    d->path = target;
    d->pathName.posix = target;
    d->file.posix = target;
  }
  if (idx >= 0) emit(docJson(docs().open[static_cast<size_t>(idx)], "save"));
  return 0;
}

}  // namespace kestro_host

using namespace kestro_host;

void PDDocSaveWithParams(PDDoc doc, PDDocSaveParams params) {
  KHPDDoc* d = checkDoc(doc);
  if (params && params->size < sizeof(PDDocSaveParamsRec)) ASRaise(genErrBadParm);
  if (ASErrorCode err = saveDocument(d, params)) ASRaise(err);
}

void PDDocSave(PDDoc doc, PDSaveFlags flags, ASPathName newPath, ASFileSys fileSys, void*, void*) {
  PDDocSaveParamsRec params{sizeof(PDDocSaveParamsRec), flags, newPath, fileSys};
  PDDocSaveWithParams(doc, &params);
}
