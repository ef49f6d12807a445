/* Shared parts of the import-module fuzz targets: one core, documents
 * read from memory, a small PDF builder and a walk over every object. */
#ifndef FUZZ_JOV_COMMON_H
#define FUZZ_JOV_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "jov_istream.h"
#include "jov_module.h"
#include "jov_source.h"
#include "pc_core.h"

namespace fuzzjov {

inline void quiet_handler(void *, int, const char *) {}

inline pdc_core *core()
{
    static pdc_core *pdc = pdc_new_core(quiet_handler, nullptr, nullptr, nullptr, nullptr,
                                        "Kestro", "8", "8.0.6");
    return pdc;
}

struct memsrc {
    const std::uint8_t *data;
    size_t size;
    size_t pos;
};

inline size_t mem_read(void *opaque, void *buf, size_t n)
{
    memsrc *m = static_cast<memsrc *>(opaque);
    size_t k = m->size - m->pos < n ? m->size - m->pos : n;
    std::memcpy(buf, m->data + m->pos, k);
    m->pos += k;
    return k;
}

inline int mem_seek(void *opaque, pdc_off_t off)
{
    memsrc *m = static_cast<memsrc *>(opaque);
    if (off < 0 || (size_t) off > m->size)
        return -1;
    m->pos = (size_t) off;
    return 0;
}

/* Opens the document in m; false when it does not open. */
inline bool open_memory(jov *j, memsrc &m, int repair, const char *password = nullptr,
                        bool strict = false)
{
    return JOV_open_callback(j, &m, (pdc_off_t) m.size, mem_read, mem_seek, password, strict,
                             repair) == 1;
}

/* Runs f in a try frame of the core; false when it raised. */
template <class F>
bool guarded(F f)
{
    pdc_core *pdc = core();
    pdc_try_frame frame(pdc);
    try {
        f();
    } catch (const pdc_exception &) {
        frame.catch_intern();
        return false;
    }
    return true;
}

/* A PDF file from object bodies (object i + 1 is bodies[i]) with a correct
 * table; the trailer gets /Root 1 0 R and extra entries. */
inline std::string build_pdf(const std::vector<std::string> &bodies, const std::string &trailer_extra = "")
{
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offs;
    for (size_t i = 0; i < bodies.size(); i++) {
        offs.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f\r\n";
    char line[32];
    for (size_t o : offs) {
        std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", o);
        pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(bodies.size() + 1) + "/Root 1 0 R" + trailer_extra +
           ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

/* Reads a decoded stream, at most cap bytes. */
inline size_t drain(jov_istr *is, size_t cap = 1 << 20)
{
    std::vector<pdc_byte> buf(4096);
    size_t total = 0;
    int got;
    while (total < cap && (got = jov_istr_read(is, buf.data(), buf.size())) != 0)
        if (got > 0)
            total += (size_t) got;
    return total;
}

/* Goes to every object (the first 2000 numbers, and as many of the
 * numbers beyond the entries' table), skips it and reads the streams. */
inline void visit_all(jov *j)
{
    std::vector<int> numbers;
    for (int i = 1; i < jov_src_objcount(j) && i < 2000; i++)
        numbers.push_back(i);
    if (j->xref != nullptr)
        for (const auto &e : j->xref->entries.beyond)
            if (numbers.size() < 4000)
                numbers.push_back(e.first);
    for (int i : numbers) {
        guarded([&] {
            if (!jov_src_goto_obj(j, i))
                return;
            if (jov_src_ctok(j) != jov_tok_dict_begin) {
                jov_src_skip_obj(j, nullptr);
                return;
            }
            jov_fileloc loc;
            jov_src_get_loc(j, &loc);
            jov_src_skip_obj(j, nullptr);
            if (jov_src_ctok(j) != jov_tok_stream)
                return;
            jov_src_set_loc(j, &loc);
            jov_istr *is = jov_istr_open(j, jov_istr_partial);
            if (is != nullptr) {
                jov_istr_guard g(is);
                drain(is);
            }
        });
    }
}

}  // namespace fuzzjov

#endif
