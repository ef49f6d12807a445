/* Block filling in parallel threads: the demo's template filled for the
 * same number of records by 1, 2, 4 and 8 threads at once, each thread with
 * a library object and an output document of its own.  Prints records per
 * second of all threads together, the speed-up against one thread and the
 * speed-up per thread, and the CPU time per record: when that stays flat
 * while the speed-up falls short, the threads wait for cores (the
 * machine's load), not for each other.
 *
 *     thread_bench [records per thread] [output-dir] [data-dir] [rounds] [threads...]
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "bench_util.h"
#include "blockfill_demo.h"

namespace {

double cpu_seconds()
{
    struct rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Run {
    double seconds = 0;      /* wall clock, all threads */
    double cpu = 0;          /* CPU time of the process over the run */
    bool ok = false;
};

/* n threads, each filling the template for records into a file of its own */
Run run_threads(const std::string &data, const std::string &dir, int n, long records)
{
    std::vector<int> status(static_cast<size_t>(n), 1);
    std::vector<std::string> outs;
    for (int i = 0; i < n; i++) {
        outs.push_back(dir + "/thread_bench_" + std::to_string(n) + "_" + std::to_string(i) +
                       ".pdf");
        std::remove(outs.back().c_str());
    }
    Run r;
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < n; i++)
        threads.emplace_back([&, i] {
            status[static_cast<size_t>(i)] =
                bench::demo_job(data, outs[static_cast<size_t>(i)], records);
        });
    for (std::thread &t : threads)
        t.join();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu = cpu_seconds() - cpu0;
    r.ok = true;
    for (int i = 0; i < n; i++)
        r.ok = r.ok && status[static_cast<size_t>(i)] == 0 &&
               bench::file_size(outs[static_cast<size_t>(i)]) > 0;
    return r;
}

void print_load(const char *when)
{
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) == 3)
        std::printf("load average %s: %.1f %.1f %.1f\n", when, l[0], l[1], l[2]);
}

}  // namespace

int main(int argc, char **argv)
{
    const long records = argc > 1 ? std::atol(argv[1]) : 3000;
    const std::string dir = argc > 2 ? argv[2] : "/tmp";
    const std::string data = argc > 3 && *argv[3] != 0 ? argv[3] : BLOCKFILL_DATA;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    std::vector<int> counts;
    for (int i = 5; i < argc; i++)
        counts.push_back(std::max(1, std::atoi(argv[i])));
    if (counts.empty())
        counts = {1, 2, 4, 8};

    std::printf("demo template, %ld records per thread, fastest of %d rounds, %u cores\n",
                records, rounds, std::thread::hardware_concurrency());
    print_load("before");
    std::fflush(stdout);
    /* a warm-up: the files and the library's tables come from a cold cache */
    run_threads(data, dir, 1, records / 10 > 0 ? records / 10 : 1);

    std::vector<Run> best(counts.size());
    for (int round = 0; round < rounds; round++)
        for (size_t k = 0; k < counts.size(); k++) {
            const Run r = run_threads(data, dir, counts[k], records);
            if (!r.ok) {
                std::printf("%d threads: FAILED\n", counts[k]);
                return 1;
            }
            if (round == 0 || r.seconds < best[k].seconds)
                best[k] = r;
        }

    /* one thread's rate: that of the first count, per thread */
    const double base = static_cast<double>(records) / best[0].seconds;
    std::printf("threads  records/s  speed-up  per thread  CPU us/record  CPU/wall\n");
    for (size_t k = 0; k < counts.size(); k++) {
        const double total = static_cast<double>(records) * counts[k];
        const double rate = total / best[k].seconds;
        const double speedup = rate / base;
        std::printf("%7d  %9.0f  %8.2f  %10.2f  %13.1f  %8.2f\n", counts[k], rate, speedup,
                    speedup / counts[k], 1e6 * best[k].cpu / total, best[k].cpu / best[k].seconds);
    }
    print_load("after");
    return 0;
}
