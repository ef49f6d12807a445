/* Helpers shared by every test area. */
#include "testkit.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

// Both streams go through files in a scratch directory, which are read back before it is removed
// on return.
RunResult run(const std::string &cmd)
{
    RunResult r;
    TempDir scratch;
    const std::string o = scratch.file("out"), e = scratch.file("err");
    // The braces make the redirections cover a whole list such as "a; b", and the newline closes
    // the last command even when it ends in a shell comment.
    int rc = std::system(("{ " + cmd + "\n} >'" + o + "' 2>'" + e + "'").c_str());
    r.status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(o);
    r.err = slurp(e);
    r.output = r.out + r.err;
    return r;
}

bool have_tool(const std::string &name)
{
    return run("command -v '" + name + "'").status == 0;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool write_file(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> dir_entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TempDir::TempDir()
{
    char tmpl[] = "/tmp/kestro_test_XXXXXX";
    const char *d = mkdtemp(tmpl);
    // An empty path marks a failed mkdtemp, and the destructor then removes nothing.
    path = d != nullptr ? d : "";
}

TempDir::~TempDir()
{
    if (!path.empty() && std::system(("rm -rf '" + path + "'").c_str()) != 0) {
    }
}

std::string repeated_deflate(const std::string &unit, long count)
{
    z_stream z{};
    // Negative window bits give raw deflate data with no header or checksum, so both are written
    // by hand below.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string block(deflateBound(&z, static_cast<uLong>(unit.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(unit.data()));
    z.avail_in = static_cast<uInt>(unit.size());
    z.next_out = reinterpret_cast<Bytef *>(block.data());
    z.avail_out = static_cast<uInt>(block.size());
    // A flush, not Z_FINISH: a final block would make a decoder stop after the first copy.
    deflate(&z, Z_FULL_FLUSH);
    block.resize(block.size() - z.avail_out);
    deflateEnd(&z);
    const uLong one = adler32(1, reinterpret_cast<const Bytef *>(unit.data()),
                              static_cast<uInt>(unit.size()));
    uLong sum = 1;
    std::string out = "\x78\xDA";
    out.reserve(block.size() * static_cast<size_t>(count) + 8);
    for (long i = 0; i < count; i++) {
        out += block;
        // The checksum is combined from those of the copies without reading the data again: for
        // unit "a", one is 0x00620062 and two copies give 0x012500C3.
        sum = i == 0 ? one : adler32_combine(sum, one, static_cast<z_off_t>(unit.size()));
    }
    // The explicit length keeps the zero byte, which a plain string literal would drop.
    out += std::string("\x03\x00", 2);
    for (int s = 24; s >= 0; s -= 8)
        out += static_cast<char>((sum >> s) & 0xFF);
    return out;
}

ChildResult run_in_child(const std::function<int()> &fn, int time_limit_seconds)
{
    ChildResult r;
    // Output still buffered here would be copied into the child and could be written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        /* the limit is processor time, so that a loaded machine does not
         * fail the child; a child that waits instead of working is ended
         * at four times the limit */
        struct rlimit cpu {};
        cpu.rlim_cur = static_cast<rlim_t>(time_limit_seconds);
        cpu.rlim_max = RLIM_INFINITY;
        setrlimit(RLIMIT_CPU, &cpu);
        alarm(static_cast<unsigned>(time_limit_seconds) * 4);
        // Stays 99 when fn throws, so an exception differs from a death by signal, which gives -1.
        int rc = 99;
        try {
            rc = fn();
        } catch (...) {
        }
        std::fflush(nullptr);
        // _exit skips the exit handlers and static destructors inherited from the parent, but
        // flushes nothing, hence the fflush before it.
        _exit(rc);
    }
    int status = 0;
    struct rusage ru {};
    // wait4 reports the usage of this child, not a sum that includes earlier ones.
    if (wait4(pid, &status, 0, &ru) == pid) {
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.maxrss_kb = ru.ru_maxrss;
        r.seconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                    static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    }
    return r;
}
