// Paths and files of the default (POSIX) file system. The display form of a
// path is its POSIX path; conversions between path forms are the identity.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "host.hpp"

// Gives plug-ins path, file and folder access on top of POSIX and stdio calls. A path handle is a
// heap object holding one string, so the functions that hand out a path allocate a fresh one, and
// the caller gives it back through the release call. Open files wrap a FILE pointer together with
// the path they were opened by. Folder listing starts with ASFileSysFirstFolderItem, which reads
// and sorts the names, and continues with ASFileSysNextFolderItem until that returns 0. Bad
// arguments come back as error codes, null or 0.
struct KHFileSys {};
struct KHPlatformPath {
  std::string posix;
};
// A snapshot of one folder's entry names; next is the index of the name to hand out on the
// following call.
struct KHFolderIterator {
  std::string folder;
  std::vector<std::string> names;
  size_t next = 0;
};

namespace kestro_host {
namespace {
// Serves only as an address to hand out: the functions taking an ASFileSys do not look inside it.
KHFileSys defaultFileSys;
}

std::string posixOf(ASPathName path) { return path ? path->posix : std::string(); }

// The caller owns the result and frees it with ASFileSysReleasePath.
ASPathName makePath(const std::string& posix) { return new KHPathName{posix}; }

// Joins a relative path to the working directory without tidying it: "a/../b" in /tmp becomes
// "/tmp/a/../b". If the directory cannot be read, the path comes back unchanged.
std::string absolutePath(const std::string& p) {
  if (!p.empty() && p[0] == '/') return p;
  // With a null buffer getcwd allocates the string itself, hence the free below, which also
  // accepts null.
  char* cwd = ::getcwd(nullptr, 0);
  std::string r = cwd ? std::string(cwd) + "/" + p : p;
  std::free(cwd);
  return r;
}

}  // namespace kestro_host

using namespace kestro_host;

ASFileSys ASGetDefaultFileSys(void) { return &defaultFileSys; }

// The type atom decides how pathSpec is cast, so the two must match; an unknown type gives null.
ASPathName ASFileSysCreatePathName(ASFileSys, ASAtom pathSpecType, const void* pathSpec, const void*) {
  const char* type = ASAtomGetString(pathSpecType);
  if (!type || !pathSpec) return nullptr;
  if (!std::strcmp(type, "Cstring") || !std::strcmp(type, "POSIXPath")) {
    const char* s = static_cast<const char*>(pathSpec);
    if (!*s) return nullptr;
    return makePath(s);
  }
  // Joins with exactly one added slash where needed: "/a" and "b" give "/a/b", and so do "/a/" and
  // "b". An empty relative part yields the folder itself.
  if (!std::strcmp(type, "FolderPathNameWithASText")) {
    auto* spec = static_cast<const ASFolderPathWithText*>(pathSpec);
    if (!spec->folder) return nullptr;
    std::string folder = spec->folder->posix;
    std::string rel = spec->relative ? utf8FromText(spec->relative) : std::string();
    if (rel.empty()) return makePath(folder);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return makePath(folder + rel);
  }
  return nullptr;
}

ASPathName ASFileSysCopyPath(ASFileSys, ASPathName path) { return path ? makePath(path->posix) : nullptr; }

void ASFileSysReleasePath(ASFileSys, ASPathName path) { delete path; }

ASPathName ASFileSysAcquireParent(ASFileSys, ASPathName path) {
  if (!path) return nullptr;
  // Without dropping trailing slashes, "/a/b/" would give "/a/b" as its own parent. The size test
  // keeps "/" intact.
  std::string p = path->posix;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  // The root needs its own test, because its slash is found at 0 and it would otherwise be its own
  // parent, so a walk upwards would not end. "/a" gives "/", while a bare "a" gives null.
  if (slash == std::string::npos || p == "/") return nullptr;
  return makePath(slash == 0 ? "/" : p.substr(0, slash));
}

ASErrorCode ASFileSysDisplayASTextFromPath(ASFileSys, ASPathName path, ASText text) {
  if (!path || !text) return genErrBadParm;
  setTextFromUtf8(text, path->posix);
  return 0;
}

ASErrorCode ASFileSysGetNameFromPathAsASText(ASFileSys, ASPathName path, ASText text) {
  if (!path || !text) return genErrBadParm;
  std::string p = path->posix;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  // "/a/b/" gives "b"; the root gives an empty name.
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  setTextFromUtf8(text, name);
  return 0;
}

// The copy includes the terminator and comes from ASmalloc; it belongs to the caller.
char* ASFileSysDisplayStringFromPath(ASFileSys, ASPathName path) {
  if (!path) return nullptr;
  char* p = static_cast<char*>(ASmalloc(path->posix.size() + 1));
  if (!p) return nullptr;
  std::memcpy(p, path->posix.c_str(), path->posix.size() + 1);
  return p;
}

ASErrorCode ASFileSysAcquirePlatformPath(ASFileSys, ASPathName path, ASAtom platformPathType,
                                         ASPlatformPath* platformPath) {
  if (!platformPath) return genErrBadParm;
  *platformPath = nullptr;
  const char* type = ASAtomGetString(platformPathType);
  if (!path || !type) return genErrBadParm;
  if (std::strcmp(type, "POSIXPath") && std::strcmp(type, "Cstring")) return genErrBadParm;
  *platformPath = new KHPlatformPath{path->posix};
  return 0;
}

// The pointer refers to the string inside the platform path and is valid until that is released.
const char* ASPlatformPathGetPOSIXPathPtr(ASPlatformPath platformPath) {
  return platformPath ? platformPath->posix.c_str() : nullptr;
}
const char* ASPlatformPathGetCstringPtr(ASPlatformPath platformPath) {
  return platformPath ? platformPath->posix.c_str() : nullptr;
}
void ASFileSysReleasePlatformPath(ASFileSys, ASPlatformPath platformPath) { delete platformPath; }

const char* ASPathGetPOSIX(ASPathName path) { return path ? path->posix.c_str() : ""; }

ASErrorCode ASFileSysOpenFile(ASFileSys, ASPathName path, ASFileMode mode, ASFile* file) {
  if (!file) return genErrBadParm;
  *file = nullptr;
  if (!path) return fileErrBadPath;
  const char* m = "rb";
  // Writing with create empties an existing file; writing without it needs the file to exist and
  // keeps its contents. Create without write still opens for reading.
  if (mode & ASFILE_WRITE) m = (mode & ASFILE_CREATE) ? "w+b" : "r+b";
  std::FILE* fp = std::fopen(path->posix.c_str(), m);
  if (!fp) return errno == ENOENT ? fileErrNotFound : fileErrOpenFailed;
  *file = new KHFile{fp, path->posix};
  return 0;
}

ASErrorCode ASFileClose(ASFile file) {
  // A file that belongs to a document is refused here, so its owner keeps a usable handle.
  if (!file || file->ownedByDocument) return genErrBadParm;
  // fclose flushes buffered data, so a failed write may first show up here. The handle is gone
  // afterwards even when an error is returned.
  int r = file->fp ? std::fclose(file->fp) : 0;
  delete file;
  return r == 0 ? 0 : fileErrWrite;
}

ASTArraySize ASFileRead(ASFile file, char* buffer, ASTArraySize count) {
  if (!file || !file->fp || !buffer || count <= 0) return 0;
  return static_cast<ASTArraySize>(std::fread(buffer, 1, static_cast<size_t>(count), file->fp));
}

ASTArraySize ASFileWrite(ASFile file, const char* buffer, ASTArraySize count) {
  if (!file || !file->fp || !buffer || count <= 0) return 0;
  return static_cast<ASTArraySize>(std::fwrite(buffer, 1, static_cast<size_t>(count), file->fp));
}

ASPathName ASFileAcquirePathName(ASFile file) { return file ? makePath(file->posix) : nullptr; }

ASErrorCode ASFileSysRemoveFile(ASFileSys, ASPathName path) {
  if (!path) return fileErrBadPath;
  return ::unlink(path->posix.c_str()) == 0 ? 0 : fileErrGeneral;
}

ASBool ASFileSysPathExists(ASFileSys, ASPathName path) {
  struct stat st;
  return path && ::stat(path->posix.c_str(), &st) == 0;
}

ASErrorCode ASFileSysGetNameFromPath(ASFileSys fs, ASPathName path, char* buffer, ASTArraySize size) {
  if (!path || !buffer || size <= 0) return genErrBadParm;
  ASText t = ASTextNew();
  ASFileSysGetNameFromPathAsASText(fs, path, t);
  std::string name = utf8FromText(t);
  ASTextDestroy(t);
  // The terminator counts: "abc" needs a size of 4. A name that does not fit is refused whole, not
  // cut.
  if (name.size() + 1 > static_cast<size_t>(size)) return genErrBadParm;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 0;
}

namespace {
void fillProps(const std::string& p, ASFileSysItemProps props) {
  if (!props) return;
  struct stat st;
  // The caller's size field must outlive the reset on the next line.
  ASSize_t size = props->size;
  *props = ASFileSysItemPropsRec{};
  props->size = size;
  // On failure isThere stays 0 from the reset, which ASFileSysGetItemProps turns into
  // fileErrNotFound.
  if (::stat(p.c_str(), &st) != 0) {
    props->type = kASFileSysUnknown;
    return;
  }
  props->isThere = 1;
  props->type = S_ISDIR(st.st_mode) ? kASFileSysFolder : S_ISREG(st.st_mode) ? kASFileSysFile : kASFileSysUnknown;
  props->fileSize = static_cast<ASUns64>(st.st_size);
  props->modificationTime = static_cast<ASInt64>(st.st_mtime);
}
}  // namespace

ASErrorCode ASFileSysGetItemProps(ASFileSys, ASPathName path, ASFileSysItemProps props) {
  if (!path || !props || props->size < sizeof(ASFileSysItemPropsRec)) return genErrBadParm;
  fillProps(path->posix, props);
  return props->isThere ? 0 : fileErrNotFound;
}

// Returns null for an empty folder as well as for one that cannot be opened, so null leaves
// nothing to destroy.
ASFolderIterator ASFileSysFirstFolderItem(ASFileSys fs, ASPathName folder, ASFileSysItemProps props,
                                          ASPathName* itemPath) {
  if (itemPath) *itemPath = nullptr;
  if (!folder) return nullptr;
  if (props && props->size < sizeof(ASFileSysItemPropsRec)) return nullptr;
  DIR* d = ::opendir(folder->posix.c_str());
  if (!d) return nullptr;
  auto* it = new KHFolderIterator;
  it->folder = folder->posix;
  while (!it->folder.empty() && it->folder.size() > 1 && it->folder.back() == '/') it->folder.pop_back();
  // Reading the names up front lets the directory be closed here, and later changes to the folder
  // do not disturb the iteration.
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") it->names.push_back(n);
  }
  ::closedir(d);
  // readdir promises no order; sorting by bytes makes it repeatable, with "B" before "a".
  std::sort(it->names.begin(), it->names.end());
  if (!ASFileSysNextFolderItem(fs, it, props, itemPath)) {
    delete it;
    return nullptr;
  }
  return it;
}

ASBool ASFileSysNextFolderItem(ASFileSys, ASFolderIterator iterator, ASFileSysItemProps props, ASPathName* itemPath) {
  if (itemPath) *itemPath = nullptr;
  if (!iterator || iterator->next >= iterator->names.size()) return 0;
  // The root is replaced by an empty string so that its entries read "/etc" and not "//etc".
  std::string p = (iterator->folder == "/" ? std::string() : iterator->folder) + "/" + iterator->names[iterator->next++];
  // An entry deleted since the listing is still returned, with isThere 0.
  fillProps(p, props);
  if (itemPath) *itemPath = makePath(p);
  return 1;
}

void ASFileSysDestroyFolderIterator(ASFileSys, ASFolderIterator iterator) { delete iterator; }
