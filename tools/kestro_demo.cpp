/* kestro_demo OUTDIR: runs the library core through one full cycle with a
 * counting allocator and reports what happened. */
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "pc_core.h"

namespace {

struct Counter {
    long allocs = 0;
    long frees = 0;
    long live = 0;
};

void *count_alloc(void *opaque, size_t size, const char *)
{
    Counter *c = static_cast<Counter *>(opaque);
    void *p = std::malloc(size);
    if (p != nullptr) {
        ++c->allocs;
        ++c->live;
    }
    return p;
}

void *count_realloc(void *opaque, void *mem, size_t size, const char *)
{
    Counter *c = static_cast<Counter *>(opaque);
    void *p = std::realloc(mem, size);
    if (p != nullptr && mem == nullptr) {
        ++c->allocs;
        ++c->live;
    }
    return p;
}

void count_free(void *opaque, void *mem)
{
    Counter *c = static_cast<Counter *>(opaque);
    if (mem != nullptr) {
        ++c->frees;
        --c->live;
    }
    std::free(mem);
}

void report_handler(void *, int type, const char *msg)
{
    std::fprintf(stderr, "core runtime demo: unexpected error (type %d): %s\n", type, msg);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestro_demo OUTDIR\n");
        return 2;
    }
    struct stat st;
    if (stat(argv[1], &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "kestro_demo: '%s' is not a directory\n", argv[1]);
        return 2;
    }

    Counter counter;
    pdc_core *pdc = pdc_new_core(report_handler, count_alloc, count_realloc, count_free,
                                 &counter, "Kestro", "8", "8.0.6p1");
    if (pdc == nullptr) {
        std::fprintf(stderr, "core runtime demo: could not create the core\n");
        return 1;
    }
    std::printf("core runtime demo: core created (%ld allocations)\n", counter.allocs);

    bool caught = false;
    if (pdc_enter_api(pdc, "PDF_begin_document")) {
        pdc_try_frame frame(pdc);
        try {
            pdc_malloc_tmp(pdc, 256, "kestro_demo", nullptr, nullptr);
            pdc_error(pdc, 1012, "PDF ", "demo.pdf", nullptr, nullptr);
        } catch (const pdc_exception &ex) {
            caught = frame.catch_intern() && ex.errnum == pdc_get_errnum(pdc);
        }
    }
    if (!caught) {
        std::fprintf(stderr, "core runtime demo: the error was not caught\n");
        pdc_delete_core(pdc);
        return 1;
    }
    std::printf("core runtime demo: caught error %d in %s: %s\n", pdc_get_errnum(pdc),
                pdc_get_apiname(pdc), pdc_get_errmsg(pdc));

    pdc_tmlist_cleanup(pdc);
    pdc_delete_core(pdc);
    std::printf("core runtime demo: core deleted, %ld allocations, %ld frees\n",
                counter.allocs, counter.frees);
    if (counter.live != 0) {
        std::fprintf(stderr, "core runtime demo: %ld blocks were not freed\n", counter.live);
        return 1;
    }
    std::printf("core runtime demo: every allocation was freed\n");
    return 0;
}
