/* Test helpers for the PDF output: a core with one output, a small complete
 * document written directly with the object writer, and runs of the
 * third-party PDF tools. */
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
inline std::string all_bytes()
{
    std::string s;
    for (int i = 0; i < 256; i++)
        s.push_back((char) i);
    return s;
}

/* Writes a complete one-page document to the output opened with oc. */
inline DocIds write_document(pdc_core *pdc, pdc_output *out, const DocParams &dp,
                             pdc_outctl &oc)
{
    DocIds ids;
    pdc->compatibility = dp.compat;
    pdc_init_digest(out);
    pdc_update_digest(out, " !\"#$%&'()0", 11);
    pdc_finish_digest(out, pdc_false);
    oc.objstm_flags = dp.objstm;
    pdc_init_output(nullptr, out, dp.compat, &oc, nullptr);
    pdc_set_compresslevel(out, dp.level);
    if (dp.objstm & ~PDC_OBJSTM_XREF) {
        pdc__cos_setbuf(out, pdc_cos_newbuf(out, dp.cos_bufsize));
        pdc_enable_cos(out);
    }

    ids.pages = pdc_alloc_id(out);
    ids.page = pdc_alloc_id(out);

    /* content stream */
    ids.contents = pdc_begin_stream_obj(out, PDC_NEW_ID, PDC_NEW_ID,
                                        PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT);
    pdc_begin_stream_data(out);
    pdc_printf(out, "%f %f %f rg\n", 0.5, 0.25, 1e-7);
    pdc_printf(out, "%f %f %f %f re f\n", 72.0, 72.000001, 1234.5678, 100.0 / 3.0);
    pdc_puts(out, "BT /F1 12 Tf 72 700 Td ");
    pdc_put_pdfstring(out, "Hello (world) \\ back", 0);
    pdc_puts(out, " Tj ET\n");
    pdc_puts(out, dp.content_extra.c_str());
    pdc_end_stream_obj(out);

    /* page */
    pdc_begin_obj(out, ids.page);
    pdc_begin_dict(out);
    pdc_puts(out, "/Type/Page");
    pdc_objref(out, "/Parent", ids.pages);
    pdc_puts(out, "/MediaBox[0 0 595 842]");
    pdc_objref(out, "/Contents", ids.contents);
    pdc_puts(out, "/Resources<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica"
                  "/Encoding/WinAnsiEncoding>>>>>>");
    pdc_put_pdfname(out, "Kestro Key", 0);
    pdc_put_pdfname(out, "a/b#c", 0);
    pdc_end_dict(out);
    pdc_end_obj(out);

    /* page tree */
    pdc_begin_obj(out, ids.pages);
    pdc_begin_dict(out);
    pdc_puts(out, "/Type/Pages/Kids[");
    pdc_objref_c(out, ids.page);
    pdc_puts(out, "]/Count 1");
    pdc_end_dict(out);
    pdc_end_obj(out);

    /* information dictionary */
    ids.info = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_begin_dict(out);
    pdc_puts(out, "/Title");
    pdc_put_pdftextstring(out, doc_title(), 0);
    pdc_puts(out, "/Subject");
    pdc_put_pdftextstring(out, doc_subject(), 0);
    pdc_puts(out, "/Producer");
    pdc_put_pdfstring(out, "Kestro test", 0);
    std::string bin = all_bytes();
    pdc_puts(out, "/Bin");
    pdc_put_pdfstring(out, bin.data(), bin.size());
    pdc_end_dict(out);
    pdc_end_obj(out);

    if (dp.extra)
        dp.extra(out);

    /* catalog, always direct */
    pdc_disable_cos(out);
    ids.root = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_begin_dict(out);
    pdc_puts(out, "/Type/Catalog");
    pdc_write_fullversion(out, dp.compat);
    pdc_objref(out, "/Pages", ids.pages);
    pdc_end_dict(out);
    pdc_end_obj(out);
    pdc_enable_cos(out);

    pdc_cos_flushall(out);
    pdc_write_xref_and_trailer(out, ids.info, ids.root);
    pdc_close_output(out);
    return ids;
}

/* A core with one output and a scratch directory. */
class OutputTest : public ::testing::Test {
protected:
    coretest::Allocator alloc;
    pdc_core *pdc = nullptr;
    pdc_output *out = nullptr;
    std::string dir;

    void SetUp() override
    {
        pdc = coretest::new_core(coretest::throwing_handler, &alloc);
        ASSERT_NE(pdc, nullptr);
        out = pdc_boot_output(pdc);
        char tmpl[] = "/tmp/kestro-pdfout-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        pdc_shutdown_output(out);
        pdc_free(pdc, out);
        pdc_delete_core(pdc);
        EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks leaked";
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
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
