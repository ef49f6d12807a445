/* Helpers shared by every test area: shell runs, files and private
 * temporary directories. */
#ifndef TESTKIT_H
#define TESTKIT_H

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
