/* What the benchmarks share: file sizes, timing a call, and running a job
 * in a child process for its time, peak memory and output size. */
#ifndef BENCH_UTIL_H
#define BENCH_UTIL_H

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

/* one library's run of a job */
struct Result {
    const char *name;
    double seconds;
    long long bytes;
    bool ok;
};

/* a job run in a child process */
struct ChildResult {
    double seconds = 0;
    double cpu = 0;            /* user and system time of the child and its children */
    long peak_kb = 0;
    long long bytes = 0;
    bool ok = false;
};

inline long long file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

template <typename F>
double timed(F &&f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/* The middle of the values (the mean of the two middle ones for an even
 * count); 0 for none.  Benchmarks repeat a measurement in rounds and give
 * the fastest or the middle round: single runs on a shared machine vary by
 * a quarter. */
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

/* the faster of two runs of one library; a failed run always wins, so that
 * a failure is never hidden */
inline Result faster(const Result &a, const Result &b)
{
    if (a.name == nullptr)
        return b;
    if (!a.ok || !b.ok)
        return a.ok ? b : a;
    return b.seconds < a.seconds ? b : a;
}

inline double cpu_seconds(const struct rusage &ru)
{
    return (double) ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double) ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec / 1e6;
}

/* the machine's load average over the last minute, -1 unknown */
inline double load_average()
{
    double l[1];
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

/* runs f in a child that writes out; its time, peak memory and output size */
inline ChildResult measure(const std::string &out, const std::function<int()> &f)
{
    ChildResult r;
    std::remove(out.c_str());
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0)
        _exit(f());
    int status = 0;
    struct rusage ru{};
    wait4(pid, &status, 0, &ru);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu = cpu_seconds(ru);
    r.peak_kb = ru.ru_maxrss;
    r.bytes = file_size(out);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.bytes > 0;
    if (!r.ok)
        std::fprintf(stderr, "child status %d\n", status);
    return r;
}

}  // namespace bench

#endif
