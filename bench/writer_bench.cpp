/* Writer benchmark: 10,000 pages of about 1 KB of content each, compressed
 * at level 6, through the public API; reports how much of the time is spent
 * inside compression (libdeflate for whole streams, zlib's deflate for
 * streams beyond the bound) and how much is the writer's own, and the peak
 * memory of the document against one of a tenth of its pages.
 *
 *     writer_bench [pages] [output directory] [rounds]
 *
 * The timed document is written in each of rounds (5 by default) rounds;
 * each round's figures are printed and the middle ratio is given.  The
 * kernel's part of the writer's own time (the file's writes, page faults)
 * is given apart, from the process's system time.
 *
 * The compressor entry points the library calls (libdeflate's
 * alloc/compress/free and zlib's deflateInit_, deflateReset, deflate,
 * deflateEnd) are defined here: the library is linked statically into this
 * program, so its calls land on these wrappers, which time the call of the
 * real function (found with dlsym(RTLD_NEXT)).  A second run records every
 * stream's input and output; replaying that input through the compressors
 * directly must give the same bytes, which shows that the timed calls were
 * exactly the compression work of the document.
 */
#include <dlfcn.h>
#include <libdeflate.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "kestro.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0)
{
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

/* ---- the wrapped zlib entry points ---- */

using deflate_fn = int (*)(z_streamp, int);
using reset_fn = int (*)(z_streamp);
using init_fn = int (*)(z_streamp, int, const char *, int);
using end_fn = int (*)(z_streamp);

struct RealZlib {
    deflate_fn deflate;
    reset_fn reset;
    init_fn init;
    end_fn end;
};

using ld_alloc_fn = libdeflate_compressor *(*)(int);
using ld_compress_fn = size_t (*)(libdeflate_compressor *, const void *, size_t, void *, size_t);
using ld_free_fn = void (*)(libdeflate_compressor *);

struct RealLibdeflate {
    ld_alloc_fn alloc;
    ld_compress_fn compress;
    ld_free_fn free;
};

const RealLibdeflate &real_ld()
{
    static const RealLibdeflate r = [] {
        RealLibdeflate d{};
        d.alloc = reinterpret_cast<ld_alloc_fn>(dlsym(RTLD_NEXT, "libdeflate_alloc_compressor"));
        d.compress =
            reinterpret_cast<ld_compress_fn>(dlsym(RTLD_NEXT, "libdeflate_zlib_compress"));
        d.free = reinterpret_cast<ld_free_fn>(dlsym(RTLD_NEXT, "libdeflate_free_compressor"));
        if (d.alloc == nullptr || d.compress == nullptr || d.free == nullptr) {
            std::fprintf(stderr, "writer_bench: libdeflate entry points not found\n");
            std::exit(2);
        }
        return d;
    }();
    return r;
}

const RealZlib &real()
{
    static const RealZlib r = [] {
        RealZlib z{};
        z.deflate = reinterpret_cast<deflate_fn>(dlsym(RTLD_NEXT, "deflate"));
        z.reset = reinterpret_cast<reset_fn>(dlsym(RTLD_NEXT, "deflateReset"));
        z.init = reinterpret_cast<init_fn>(dlsym(RTLD_NEXT, "deflateInit_"));
        z.end = reinterpret_cast<end_fn>(dlsym(RTLD_NEXT, "deflateEnd"));
        if (z.deflate == nullptr || z.reset == nullptr || z.init == nullptr || z.end == nullptr) {
            std::fprintf(stderr, "writer_bench: zlib entry points not found\n");
            std::exit(2);
        }
        return z;
    }();
    return r;
}

struct Meter {
    double seconds = 0;     /* inside the real zlib calls */
    long calls = 0;
    double ld_seconds = 0;  /* inside the real libdeflate calls */
    long ld_calls = 0;
    bool record = false;    /* keep each stream's input and output */
    std::vector<std::string> in, out;
    std::vector<std::string> ld_in, ld_out;
    bool open = false;      /* a recorded stream is running */
} meter;

void stream_start()
{
    if (!meter.record)
        return;
    meter.in.emplace_back();
    meter.out.emplace_back();
    meter.open = true;
}

}  // namespace

extern "C" libdeflate_compressor *libdeflate_alloc_compressor(int level)
{
    auto t0 = clock_type::now();
    libdeflate_compressor *c = real_ld().alloc(level);
    meter.ld_seconds += seconds_since(t0);
    meter.ld_calls++;
    return c;
}

extern "C" void libdeflate_free_compressor(libdeflate_compressor *c)
{
    auto t0 = clock_type::now();
    real_ld().free(c);
    meter.ld_seconds += seconds_since(t0);
    meter.ld_calls++;
}

extern "C" size_t libdeflate_zlib_compress(libdeflate_compressor *c, const void *in,
                                           size_t in_nbytes, void *out, size_t out_nbytes_avail)
{
    auto t0 = clock_type::now();
    size_t n = real_ld().compress(c, in, in_nbytes, out, out_nbytes_avail);
    meter.ld_seconds += seconds_since(t0);
    meter.ld_calls++;
    if (meter.record) {
        meter.ld_in.emplace_back(static_cast<const char *>(in), in_nbytes);
        meter.ld_out.emplace_back(static_cast<const char *>(out), n);
    }
    return n;
}

extern "C" int deflateInit_(z_streamp strm, int level, const char *version, int size)
{
    const RealZlib &z = real();
    auto t0 = clock_type::now();
    int rc = z.init(strm, level, version, size);
    meter.seconds += seconds_since(t0);
    meter.calls++;
    stream_start();
    return rc;
}

extern "C" int deflateReset(z_streamp strm)
{
    const RealZlib &z = real();
    auto t0 = clock_type::now();
    int rc = z.reset(strm);
    meter.seconds += seconds_since(t0);
    meter.calls++;
    stream_start();
    return rc;
}

extern "C" int deflateEnd(z_streamp strm)
{
    const RealZlib &z = real();
    auto t0 = clock_type::now();
    int rc = z.end(strm);
    meter.seconds += seconds_since(t0);
    meter.calls++;
    return rc;
}

extern "C" int deflate(z_streamp strm, int flush)
{
    const RealZlib &z = real();
    const Bytef *in = strm->next_in, *out = strm->next_out;
    const uInt avail_in = strm->avail_in, avail_out = strm->avail_out;
    auto t0 = clock_type::now();
    int rc = z.deflate(strm, flush);
    meter.seconds += seconds_since(t0);
    meter.calls++;
    if (meter.record && meter.open) {
        meter.in.back().append(reinterpret_cast<const char *>(in), avail_in - strm->avail_in);
        meter.out.back().append(reinterpret_cast<const char *>(out),
                                avail_out - strm->avail_out);
        if (rc == Z_STREAM_END)
            meter.open = false;
    }
    return rc;
}

namespace {

const double PAGE_W = 595, PAGE_H = 842;

/* About 1 KB of path operators: a pseudo-random polyline with curves. */
void draw_page(PDF *p, unsigned page)
{
    unsigned s = page * 2654435761u + 7;
    auto rnd = [&s](double max) {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) * (max / 16777216.0);
    };
    PDF_setlinewidth(p, 0.5);
    PDF_moveto(p, rnd(PAGE_W), rnd(PAGE_H));
    for (int i = 0; i < 24; i++) {
        if (i % 2 == 0)
            PDF_curveto(p, rnd(PAGE_W), rnd(PAGE_H), rnd(PAGE_W), rnd(PAGE_H), rnd(PAGE_W),
                        rnd(PAGE_H));
        else
            PDF_lineto(p, rnd(PAGE_W), rnd(PAGE_H));
    }
    PDF_stroke(p);
}

/* One document; seconds of the whole run, or a negative value on failure. */
double write_document(const std::string &path, int pages)
{
    auto t0 = clock_type::now();
    PDF *p = PDF_new();
    if (p == nullptr)
        return -1;
    bool ok = true;
    PDF_TRY(p) {
        if (PDF_begin_document(p, path.c_str(), 0, "") != 1) {
            ok = false;
        } else {
            PDF_set_value(p, "compress", 6);
            for (int i = 0; i < pages; i++) {
                PDF_begin_page_ext(p, PAGE_W, PAGE_H, "");
                draw_page(p, static_cast<unsigned>(i));
                PDF_end_page_ext(p, "");
            }
            PDF_end_document(p, "");
        }
    }
    PDF_CATCH(p) {
        std::fprintf(stderr, "Kestro: [%d] %s: %s\n", PDF_get_errnum(p), PDF_get_apiname(p),
                     PDF_get_errmsg(p));
        ok = false;
    }
    PDF_delete(p);
    double t = seconds_since(t0);
    return ok ? t : -1;
}

/* The recorded inputs through zlib directly, one call per stream as the
 * best case; false when an output differs from the recorded one. */
bool replay(double *seconds, size_t *in_bytes, size_t *out_bytes)
{
    const RealZlib &z = real();
    z_stream zs{};
    if (z.init(&zs, 6, ZLIB_VERSION, static_cast<int>(sizeof zs)) != Z_OK)
        return false;
    std::string buf;
    bool same = true;
    *in_bytes = *out_bytes = 0;
    auto t0 = clock_type::now();
    for (size_t i = 0; i < meter.in.size(); i++) {
        const std::string &in = meter.in[i];
        if (in.empty() && meter.out[i].empty())
            continue;          /* a compressor set up but not used */
        buf.resize(deflateBound(&zs, in.size()) + 64);
        z.reset(&zs);
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        zs.avail_in = static_cast<uInt>(in.size());
        zs.next_out = reinterpret_cast<Bytef *>(buf.data());
        zs.avail_out = static_cast<uInt>(buf.size());
        if (z.deflate(&zs, Z_FINISH) != Z_STREAM_END)
            same = false;
        size_t n = buf.size() - zs.avail_out;
        if (n != meter.out[i].size() || buf.compare(0, n, meter.out[i]) != 0)
            same = false;
        *in_bytes += in.size();
        *out_bytes += n;
    }
    *seconds = seconds_since(t0);
    z.end(&zs);
    return same;
}

/* The recorded whole streams through libdeflate directly, with one
 * compressor; false when an output differs. */
bool replay_ld(double *seconds, size_t *in_bytes, size_t *out_bytes)
{
    const RealLibdeflate &d = real_ld();
    std::string buf;
    bool same = true;
    *in_bytes = *out_bytes = 0;
    auto t0 = clock_type::now();
    libdeflate_compressor *c = d.alloc(6);
    if (c == nullptr)
        return false;
    for (size_t i = 0; i < meter.ld_in.size(); i++) {
        const std::string &in = meter.ld_in[i];
        buf.resize(libdeflate_zlib_compress_bound(c, in.size()));
        size_t n = d.compress(c, in.data(), in.size(), buf.data(), buf.size());
        if (n != meter.ld_out[i].size() || buf.compare(0, n, meter.ld_out[i]) != 0)
            same = false;
        *in_bytes += in.size();
        *out_bytes += n;
    }
    d.free(c);
    *seconds = seconds_since(t0);
    return same;
}

/* Peak resident memory in KiB of a child that writes the document. */
long peak_memory_kib(const std::string &path, int pages)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        _exit(write_document(path, pages) < 0 ? 1 : 0);
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv)
{
    const int pages = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::string dir = argc > 2 ? argv[2] : "/tmp";
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    if (pages < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: writer_bench [pages] [output-dir] [rounds]\n");
        return 2;
    }
    const std::string path = dir + "/writer_bench.pdf";

    /* memory first, while this process is small: the children inherit it */
    const int small_pages = pages >= 10 ? pages / 10 : 1;
    const long mem_small = peak_memory_kib(path, small_pages);
    const long mem_large = peak_memory_kib(path, pages);

    std::printf("%d pages of about 1 KB content, compress 6 (libdeflate %s, zlib %s)\n", pages,
                LIBDEFLATE_VERSION_STRING, zlibVersion());

    /* warm-up: page cache, allocator, lazy binding */
    write_document(path, pages < 100 ? pages : 100);

    /* the timed rounds */
    struct Round {
        double total, in_ld, in_zlib, kernel;
        long ld_calls, calls;
    };
    std::vector<Round> done;
    std::printf("round     total  compression  writer's own  (kernel)  own / compression\n");
    for (int r = 0; r < rounds; r++) {
        meter = Meter{};
        /* neither timed nor counted: the truncation of the last round's file */
        std::remove(path.c_str());
        struct rusage r0 {}, r1 {};
        getrusage(RUSAGE_SELF, &r0);
        const double total = write_document(path, pages);
        getrusage(RUSAGE_SELF, &r1);
        if (total < 0)
            return 1;
        const double kernel = static_cast<double>(r1.ru_stime.tv_sec - r0.ru_stime.tv_sec) +
                              static_cast<double>(r1.ru_stime.tv_usec - r0.ru_stime.tv_usec) * 1e-6;
        done.push_back({total, meter.ld_seconds, meter.seconds, kernel, meter.ld_calls,
                        meter.calls});
        const double comp = meter.ld_seconds + meter.seconds;
        std::printf("%5d %9.3f %12.3f %13.3f %9.3f %18.2f\n", r + 1, total, comp, total - comp,
                    kernel, comp > 0 ? (total - comp) / comp : 0.0);
    }
    std::vector<double> ratios, user_ratios;
    for (const Round &r : done) {
        const double comp = r.in_ld + r.in_zlib;
        ratios.push_back(comp > 0 ? (r.total - comp) / comp : 0.0);
        user_ratios.push_back(comp > 0 ? (r.total - comp - r.kernel) / comp : 0.0);
    }
    /* the middle round's figures */
    size_t mid = 0;
    {
        std::vector<size_t> order(done.size());
        for (size_t i = 0; i < order.size(); i++)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&ratios](size_t a, size_t b) { return ratios[a] < ratios[b]; });
        mid = order[order.size() / 2];
    }
    const double total = done[mid].total;
    const double in_zlib = done[mid].in_zlib, in_ld = done[mid].in_ld;
    const double in_compression = in_zlib + in_ld;
    const long calls = done[mid].calls, ld_calls = done[mid].ld_calls;

    meter = Meter{};
    meter.record = true;
    if (write_document(path, pages) < 0)
        return 1;
    double replay_s = 0, replay_ld_s = 0;
    size_t in_bytes = 0, out_bytes = 0, ld_in_bytes = 0, ld_out_bytes = 0;
    bool same = replay(&replay_s, &in_bytes, &out_bytes);
    bool same_ld = replay_ld(&replay_ld_s, &ld_in_bytes, &ld_out_bytes);

    const double own = total - in_compression;
    size_t streams = meter.ld_in.size();
    for (const std::string &in : meter.in)
        streams += in.empty() ? 0 : 1;
    const size_t all_in = in_bytes + ld_in_bytes, all_out = out_bytes + ld_out_bytes;
    std::printf("streams %zu (%zu whole), content %zu bytes (%.0f per stream), "
                "compressed %zu bytes\n",
                streams, meter.ld_in.size(), all_in,
                streams == 0 ? 0.0 : static_cast<double>(all_in) / static_cast<double>(streams),
                all_out);
    std::printf("middle round by own / compression:\n");
    std::printf("total                  %8.3f s\n", total);
    std::printf("inside libdeflate      %8.3f s  (%ld calls)\n", in_ld, ld_calls);
    std::printf("inside zlib            %8.3f s  (%ld calls)\n", in_zlib, calls);
    std::printf("inside compression     %8.3f s  (%.1f%% of total)\n", in_compression,
                100 * in_compression / total);
    std::printf("writer's own           %8.3f s  (kernel %.3f s: file writes, page faults)\n",
                own, done[mid].kernel);
    std::printf("compressors alone      %8.3f s  (replay: libdeflate %s, zlib %s output)\n",
                replay_s + replay_ld_s, same_ld ? "identical" : "DIFFERENT",
                same ? "identical" : "DIFFERENT");
    std::printf("own / compression      %8.2f  (middle of %d rounds; %.2f without the kernel)\n",
                ratios[mid], rounds, bench::median(user_ratios));
    const double alone = replay_s + replay_ld_s;
    std::printf("own / replay           %8.2f\n", alone > 0 ? (total - alone) / alone : 0.0);
    std::printf("peak memory            %8ld KiB at %d pages, %ld KiB at %d pages (ratio %.2f)\n",
                mem_small, small_pages, mem_large, pages,
                mem_small > 0 ? static_cast<double>(mem_large) / static_cast<double>(mem_small)
                              : 0.0);
    return same && same_ld && mem_small > 0 && mem_large > 0 ? 0 : 1;
}
