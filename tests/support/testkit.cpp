/* Helpers shared by every test area. */
#include "testkit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

RunResult run(const std::string &cmd)
{
    RunResult r;
    TempDir scratch;
    const std::string o = scratch.file("out"), e = scratch.file("err");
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
    path = d != nullptr ? d : "";
}

TempDir::~TempDir()
{
    if (!path.empty() && std::system(("rm -rf '" + path + "'").c_str()) != 0) {
    }
}
