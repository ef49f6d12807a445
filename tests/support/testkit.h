/* Helpers shared by every test area: shell runs, files and private
 * temporary directories. */
#ifndef TESTKIT_H
#define TESTKIT_H

#include <functional>
#include <string>
#include <vector>

/* Exit status (-1 when the command did not end normally), standard output,
 * standard error, and both together (output, then error). */
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
    std::string output;
};

RunResult run(const std::string &cmd);

/* Whether a program of that name is on the search path. */
bool have_tool(const std::string &name);

/* The whole file; empty when it cannot be read. */
std::string slurp(const std::string &path);
bool write_file(const std::string &path, const std::string &data);
bool file_exists(const std::string &path);
/* The names in a directory, hidden ones included, sorted. */
std::vector<std::string> dir_entries(const std::string &dir);

/* A zlib stream of count copies of unit, built without deflating them all:
 * unit deflated once, ended by a full flush (byte-aligned, no history),
 * repeated, then an empty final block and the checksum of the whole.  For
 * huge, highly compressible data (bombs, vast plain images). */
std::string repeated_deflate(const std::string &unit, long count);

/* A function run in a forked child, which ends it at the time limit (of
 * processor time; of wall time at four times the limit): its exit status
 * (-1 when it did not end normally), its peak resident memory and the
 * processor time it took. */
struct ChildResult {
    int status = -1;
    long maxrss_kb = 0;
    double seconds = 0;
};
ChildResult run_in_child(const std::function<int()> &fn, int time_limit_seconds);

/* A private directory removed with its files at the end of the scope. */
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string file(const std::string &name) const { return path + "/" + name; }
    std::string path;
};

#endif
