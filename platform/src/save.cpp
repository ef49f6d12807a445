// Saving documents: the whole file is written through a temporary file in
// the same folder, between the will-save and did-save notifications.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <qpdf/QPDFWriter.hh>

#include "documents.hpp"

namespace kestro_host {

ASErrorCode writeTemporaryCopy(KHPDDoc* d, const std::string& beside, const char* kind, std::string& tmp,
                               std::string& why) {
  std::string dir = ".";
  size_t slash = beside.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : beside.substr(0, slash);
  std::string tmpl = dir + "/.kestro-" + kind + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return fileErrOpenFailed;
  ::close(fd);
  tmp = buf.data();
  try {
    QPDFWriter w(*d->qpdf, tmp.c_str());
    w.write();
  } catch (const std::exception& e) {
    why = e.what();
    ::unlink(tmp.c_str());
    tmp.clear();
    return pdErrSaveFailed;
  }
  return 0;
}

namespace {

// Writes the document to target through a temporary file in the same folder
// (the source file stays readable until the new one replaces it).
ASErrorCode writeDocument(KHPDDoc* d, const std::string& target) {
  std::string tmp, why;
  if (ASErrorCode err = writeTemporaryCopy(d, target, "save", tmp, why)) {
    if (err == pdErrSaveFailed) std::fprintf(stderr, "plughost: writing %s failed: %s\n", target.c_str(), why.c_str());
    return err;
  }
  struct stat st;
  mode_t mode = 0644;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::chmod(tmp.c_str(), mode);
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return fileErrWrite;
  }
  return 0;
}

}  // namespace

ASErrorCode saveDocument(KHPDDoc* d, PDDocSaveParams params) {
  PDDocSaveParamsRec local{sizeof(PDDocSaveParamsRec), PDSaveFull, nullptr, nullptr};
  if (!params) params = &local;
  int idx = indexOfPD(d);
  dispatch(PDDocWillSaveNSEL, idx, [&](void* p, void* cd) { reinterpret_cast<PDDocWillSaveProc>(p)(d, cd); });
  dispatch(PDDocWillSaveExNSEL, idx,
           [&](void* p, void* cd) { reinterpret_cast<PDDocWillSaveExProc>(p)(d, params, cd); });
  std::string target = params->newPath ? absolutePath(posixOf(params->newPath)) : d->path;
  // A document made in memory has no file to save in place.
  ASErrorCode err = target.empty() ? pdErrSaveFailed : writeDocument(d, target);
  dispatch(PDDocDidSaveNSEL, idx, [&](void* p, void* cd) { reinterpret_cast<PDDocDidSaveProc>(p)(d, err, cd); });
  if (err == 0) {
    d->flags &= ~(PDDocNeedsSave | PDDocIsModified | PDDocRequiresFullSave);
    if (!(params->saveFlags & PDSaveCopy)) {
      d->path = target;
      d->pathName.posix = target;
      d->file.posix = target;
    }
    if (idx >= 0) emit(docJson(docs().open[static_cast<size_t>(idx)], "save"));
  }
  return err;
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
