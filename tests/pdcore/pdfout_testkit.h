/* Test helpers for the PDF output: a core with one output and a small
 * complete document written directly with the object writer
 * (support_pdfout.cpp). */
#ifndef PDFOUT_TESTKIT_H
#define PDFOUT_TESTKIT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "core_testkit.h"
#include "testkit.h"
#include "pc_pdfout.h"

namespace pdfouttest {

using coretest::raised;

/* What a test document holds besides the fixed objects. */
struct DocParams {
    int compat = 170;
    int objstm = 0;            /* object-stream flags of the outctl */
    int level = 6;             /* compression level */
    int cos_bufsize = PDC_COS_BUFSIZE_DOC;
    /* more objects, written after the page objects, before the catalog */
    std::function<void(pdc_output *)> extra;
    /* more content-stream operators */
    std::string content_extra;
};

struct DocIds {
    pdc_id info = PDC_BAD_ID;
    pdc_id root = PDC_BAD_ID;
    pdc_id pages = PDC_BAD_ID;
    pdc_id page = PDC_BAD_ID;
    pdc_id contents = PDC_BAD_ID;
};

/* Title and subject of the information dictionary, as UTF-8. */
inline const char *doc_title() { return "Gr\xC3\xBC\xC3\x9F" "e (x) \\ back"; }
inline const char *doc_subject() { return "\xE6\x97\xA5\xE6\x9C\xAC"; }   /* two CJK ideographs */

/* The bytes 0..255 once each: a binary string. */
std::string all_bytes();

/* Writes a complete one-page document to the output opened with oc. */
DocIds write_document(pdc_core *pdc, pdc_output *out, const DocParams &dp,
                      pdc_outctl &oc);

/* A core with one output and a scratch directory. */
class OutputTest : public coretest::CoreTest {
protected:
    pdc_output *out = nullptr;
    TempDir scratch;
    std::string dir = scratch.path;

    void SetUp() override
    {
        coretest::CoreTest::SetUp();
        out = pdc_boot_output(pdc);
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        pdc_shutdown_output(out);
        pdc_free(pdc, out);
        coretest::CoreTest::TearDown();
    }

    /* The document in memory. */
    std::string memory_document(const DocParams &dp, DocIds *ids = nullptr)
    {
        pdc_outctl oc;
        pdc_init_outctl(&oc);
        DocIds d = write_document(pdc, out, dp, oc);
        if (ids != nullptr)
            *ids = d;
        pdc_off_t size = 0;
        const pdc_byte *data = pdc_get_stream_contents(out, &size);
        return std::string(reinterpret_cast<const char *>(data), (size_t) size);
    }

    /* Bytes written between pdc_init_output and pdc_close_output by f, in
     * memory, without header. */
    std::string bytes_of(int compat, const std::function<void()> &f)
    {
        pdc_outctl oc;
        pdc_init_outctl(&oc);
        pdc->compatibility = compat;
        pdc_init_output(nullptr, out, compat, &oc, nullptr);
        pdc_off_t size = 0;
        pdc_get_stream_contents(out, &size);       /* drop the header */
        f();
        const pdc_byte *data = pdc_get_stream_contents(out, &size);
        std::string s(reinterpret_cast<const char *>(data), (size_t) size);
        pdc_close_output(out);
        return s;
    }

    std::string save(const std::string &name, const std::string &data)
    {
        std::string path = dir + "/" + name;
        std::ofstream o(path, std::ios::binary);
        o << data;
        return path;
    }
};

}  // namespace pdfouttest

#endif
