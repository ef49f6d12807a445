// A preloaded library for tests (LD_PRELOAD) that makes writing to some
// files fail as a full or broken disk does. Files whose path matches the
// shell pattern KESTRO_FAIL_PATH are affected, by KESTRO_FAIL_CALL:
//   write  (default) writes succeed for KESTRO_FAIL_AFTER bytes in all
//          (default 0), the one that crosses the limit is cut short there,
//          the later ones fail with ENOSPC;
//   fsync  fsync and fdatasync fail with EIO;
//   close  close closes the file and fails with EIO.
// Without KESTRO_FAIL_PATH every call goes straight through.
#include <dlfcn.h>
#include <errno.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

enum class Call { Write, Fsync, Close };

struct Config {
  const char* pattern = nullptr;
  Call call = Call::Write;
  long long allowed = 0;
};

const Config& config() {
  static const Config c = [] {
    Config k;
    k.pattern = getenv("KESTRO_FAIL_PATH");
    if (const char* call = getenv("KESTRO_FAIL_CALL")) {
      if (strcmp(call, "fsync") == 0) k.call = Call::Fsync;
      if (strcmp(call, "close") == 0) k.call = Call::Close;
    }
    if (const char* after = getenv("KESTRO_FAIL_AFTER")) k.allowed = atoll(after);
    return k;
  }();
  return c;
}

std::atomic<long long> written{0};

// The file behind fd matches the pattern.
bool affected(int fd, Call call) {
  const Config& c = config();
  if (!c.pattern || c.call != call || fd < 0) return false;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = 0;
  return fnmatch(c.pattern, path, 0) == 0;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t count) {
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (count > 0 && affected(fd, Call::Write)) {
    long long room = config().allowed - written.load();
    if (room <= 0) {
      errno = ENOSPC;
      return -1;
    }
    if (static_cast<long long>(count) > room) count = static_cast<size_t>(room);
    ssize_t n = real(fd, buf, count);
    if (n > 0) written += n;
    return n;
  }
  return real(fd, buf, count);
}

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  if (affected(fd, Call::Fsync)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

int fdatasync(int fd) {
  static auto real = next<int (*)(int)>("fdatasync");
  if (affected(fd, Call::Fsync)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

int close(int fd) {
  static auto real = next<int (*)(int)>("close");
  bool fail = affected(fd, Call::Close);
  int r = real(fd);
  if (fail && r == 0) {
    errno = EIO;
    return -1;
  }
  return r;
}

}  // extern "C"
