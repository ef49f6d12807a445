/* Version codes, header and developer extensions, document ID, the
 * cross-reference stream (field widths, predictor, free chain, /Length)
 * and the trailer. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "pc_logging.h"
#include "pc_string.h"
#include "pdfout_testkit.h"

using namespace pdfouttest;

namespace {

// Exercises the low-level PDF output code from version codes to the trailer, for the most part by
// writing small documents and reading the bytes back. xref_stream() decodes the last
// cross-reference stream of a finished document into an XrefStream, whose rows the tests compare
// with the objects in the same file. The larger tests pass the output to a write procedure
// instead, either to collect it in a string or to drop it, so that size limits can be reached
// without storing gigabytes. Where a complete document results, qpdf often serves as an
// independent judge.
TEST(VersionCodes, KeywordsBaseVersionsAndLevels)
{
    const struct {
        int code;
        const char *keyword;
        const char *base;
        int version;
        int level;
    } cases[] = {
        {130, "1.3", "1.3", 13, 0}, {140, "1.4", "1.4", 14, 0}, {150, "1.5", "1.5", 15, 0},
        {160, "1.6", "1.6", 16, 0}, {170, "1.7", "1.7", 17, 0}, {173, "1.7ext3", "1.7", 17, 3},
        {178, "1.7ext8", "1.7", 17, 8}, {200, "2.0", "2.0", 20, 0},
    };
    for (const auto &c : cases) {
        char buf[8];
        EXPECT_STREQ(pdc_get_pdf_fullversion(c.code), c.keyword);
        EXPECT_STREQ(pdc_get_pdf_baseversion(buf, c.code), c.base);
        EXPECT_EQ(pdc_get_pdf_version(c.code), c.version);
        EXPECT_EQ(pdc_get_pdf_extensionlevel(c.code), c.level);
        // The reverse direction: in each row the code is ten times the version plus the level, so
        // "1.7" with level 3 gives 17 * 10 + 3 = 173.
        EXPECT_EQ(pdc_set_fullversion(c.base, c.level), c.code);
        EXPECT_EQ(pdc_get_keycode(c.keyword, pdc_compatibility_keylist), c.code);
    }
    // A code between two known ones yields a readable text, not a null pointer, and an unparsable
    // base version yields 0.
    EXPECT_STREQ(pdc_get_pdf_fullversion(171), "Unknown PDF version");
    EXPECT_EQ(pdc_set_fullversion("x", 0), 0);
}

class Xref : public OutputTest {};

TEST_F(Xref, HeaderAndExtensionsEntry)
{
    EXPECT_EQ(bytes_of(173, [&] { pdc_write_fullversion(out, 173); }),
              "/Extensions<</ADBE<</BaseVersion/1.7/ExtensionLevel 3>>>>");
    EXPECT_EQ(bytes_of(178, [&] { pdc_write_fullversion(out, 178); }),
              "/Extensions<</ADBE<</BaseVersion/1.7/ExtensionLevel 8>>>>");
    // Plain 1.7 has no extension level, so nothing at all is written; the entry appears only for
    // 173 and 178.
    EXPECT_EQ(bytes_of(170, [&] { pdc_write_fullversion(out, 170); }), "");
    EXPECT_EQ(bytes_of(200, [&] { pdc_write_pdfversion(out, 200); }), "%PDF-2.0\n");

    /* the header of a new document: version line and binary comment */
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    pdc_init_output(nullptr, out, 173, &oc, nullptr);
    pdc_off_t size = 0;
    const pdc_byte *data = pdc_get_stream_contents(out, &size);
    // Code 173 still announces 1.7 here, since the header has no place for an extension level. The
    // four bytes after the percent sign are all above 127, which marks the file as binary.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), (size_t) size),
              "%PDF-1.7\n%\xE4\xE3\xCF\xD2\n");
    pdc_close_output(out);
}

/* Rows of the cross-reference stream of a document in memory. */
struct XrefStream {
    std::string dict;
    int w2 = 0;
    std::vector<std::vector<unsigned>> rows;   /* type, field 2, field 3 */
    std::string lengthfield;                   /* "/Length" up to ">>" */
};

// Returns an empty structure when no cross-reference stream is found, so callers must check that
// rows is not empty before they index it. The length, the row filter bytes and the decompression
// are checked on the way.
XrefStream xref_stream(const std::string &pdf)
{
    XrefStream xs;
    size_t t = pdf.rfind("/Type/XRef");
    // Takes the nearest "<<" before the type entry as the start, which holds only while no nested
    // dictionary precedes /Type/XRef.
    size_t d = pdf.rfind("<<", t);
    // The search text has ten characters, hence the s + 10 below; s + 2 keeps the closing ">>" in
    // the dictionary.
    size_t s = pdf.find(">>\nstream\n", t);
    if (t == std::string::npos || s == std::string::npos)
        return xs;
    xs.dict = pdf.substr(d, s + 2 - d);
    // The search text is five characters long, so atoi starts at the second width: "/W[1 2 2]"
    // gives 2.
    size_t w = xs.dict.find("/W[1 ");
    xs.w2 = std::atoi(xs.dict.c_str() + w + 5);
    size_t l = xs.dict.find("/Length ");
    // The field runs to the end of the dictionary, so /Length has to be its last entry for the
    // padding check in the tests to work.
    xs.lengthfield = xs.dict.substr(l, xs.dict.size() - l);
    long length = std::atol(xs.dict.c_str() + l + 8);
    std::string data = pdf.substr(s + 10, (size_t) length);
    // Proves that /Length is exact: one byte too many or too few and the ten characters here no
    // longer match.
    EXPECT_EQ(pdf.compare(s + 10 + (size_t) length, 10, "\nendstream"), 0);

    const bool predicted = xs.dict.find("/Predictor 12") != std::string::npos;
    if (xs.dict.find("/FlateDecode") != std::string::npos) {
        // One megabyte is the upper limit for the unpacked table; n goes in as the capacity and
        // comes back as the real size.
        std::string plain(1 << 20, '\0');
        uLongf n = plain.size();
        EXPECT_EQ(uncompress((Bytef *) plain.data(), &n, (const Bytef *) data.data(),
                             data.size()), Z_OK);
        plain.resize(n);
        data = plain;
    }
    // One byte of type, w2 bytes of field 2 and two bytes of field 3.
    const size_t cols = (size_t) xs.w2 + 3;
    // The row before the first counts as all zeros, so the first row decodes to its own bytes.
    std::vector<unsigned char> prev(cols, 0);
    for (size_t p = 0; p < data.size();) {
        std::vector<unsigned char> row(cols);
        if (predicted) {
            // Each predicted row is preceded by a filter byte; 2 is the PNG "Up" filter, which
            // stores differences from the row above.
            EXPECT_EQ((unsigned char) data[p], 2);
            p++;
            // The sum wraps at 256: 200 above and a stored 100 give 44.
            for (size_t i = 0; i < cols; i++)
                row[i] = (unsigned char) (prev[i] + (unsigned char) data[p + i]);
        } else {
            for (size_t i = 0; i < cols; i++)
                row[i] = (unsigned char) data[p + i];
        }
        p += cols;
        unsigned f2 = 0;
        // The high byte comes first: the bytes 1 and 4 give 260.
        for (int i = 1; i <= xs.w2; i++)
            f2 = f2 * 256 + row[(size_t) i];
        xs.rows.push_back({row[0], f2, (unsigned) row[cols - 2] * 256 + row[cols - 1]});
        // The next row builds on the decoded bytes, not on the stored differences.
        prev = row;
    }
    return xs;
}

TEST_F(Xref, StreamFieldWidthFollowsTheStartOffset)
{
    const struct {
        int level;
        size_t padding;
        const char *w;
    } cases[] = {{0, 0, "/W[1 2 2]"}, {6, 0, "/W[1 2 2]"}, {0, 70000, "/W[1 3 2]"}};
    for (const auto &c : cases) {
        DocParams dp;
        dp.objstm = 255;
        dp.level = c.level;
        dp.content_extra = std::string(c.padding, ' ');
        std::string pdf = memory_document(dp);
        XrefStream xs = xref_stream(pdf);
        EXPECT_NE(xs.dict.find(c.w), std::string::npos) << xs.dict;
        EXPECT_EQ(xs.dict.find("/Filter") != std::string::npos, c.level > 0) << xs.dict;
        // /Columns counts the row without its filter byte: with w2 = 2 it is 5.
        EXPECT_EQ(xs.dict.find("/DecodeParms<</Columns " + std::to_string(xs.w2 + 3) +
                               "/Predictor 12>>") != std::string::npos,
                  c.level > 0) << xs.dict;
        /* the length and its padding to ten places */
        long length = std::atol(xs.lengthfield.c_str() + 8);
        std::string digits = std::to_string(length);
        // A two-digit length is followed by eight blanks, so the field takes up the same space
        // whatever its value.
        EXPECT_EQ(xs.lengthfield,
                  "/Length " + digits + std::string(10 - digits.size(), ' ') + ">>");

        /* every row agrees with the file: direct objects at their offsets,
         * the stream itself among them */
        long start = std::atol(pdf.c_str() + pdf.rfind("startxref\n") + 10);
        ASSERT_FALSE(xs.rows.empty());
        // Object 0 heads the free list; with nothing freed it points back to itself.
        EXPECT_EQ(xs.rows[0], (std::vector<unsigned>{0, 0, 65535}));
        bool self = false;
        for (size_t id = 1; id < xs.rows.size(); id++) {
            const auto &r = xs.rows[id];
            // The row index is the object number, and field 2 of a type 1 row is the byte offset
            // at which "id 0 obj" must stand.
            if (r[0] == 1) {
                std::string head = std::to_string(id) + " 0 obj\n";
                EXPECT_EQ(pdf.compare(r[1], head.size(), head), 0) << id;
                self = self || (long) r[1] == start;
            } else {
                // Anything else must lie in an object stream; a free row would fail here, as this
                // document frees nothing.
                EXPECT_EQ(r[0], 2u) << id;
            }
        }
        EXPECT_TRUE(self);
        EXPECT_NE(pdf.find("/Size " + std::to_string(xs.rows.size())), std::string::npos);
    }
}

TEST_F(Xref, StreamSmallDocumentHasOneByteOffsets)
{
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    // With this flag alone the catalog is still written directly, so its row below has type 1.
    oc.objstm_flags = PDC_OBJSTM_XREF;
    pdc_init_output(nullptr, out, 150, &oc, nullptr);
    pdc_set_compresslevel(out, 0);
    pdc_id root = pdc_begin_obj(out, PDC_NEW_ID);
    pdc_puts(out, "<</Type/Catalog>>");
    pdc_end_obj(out);
    // No info object is passed, therefore the dictionary must lack /Info.
    pdc_write_xref_and_trailer(out, PDC_BAD_ID, root);
    pdc_close_output(out);
    pdc_off_t size;
    const pdc_byte *data = pdc_get_stream_contents(out, &size);
    std::string pdf(reinterpret_cast<const char *>(data), (size_t) size);
    XrefStream xs = xref_stream(pdf);
    EXPECT_EQ(xs.w2, 1);
    EXPECT_EQ(xs.dict.find("/Info"), std::string::npos);
    // Object 0, the catalog and the cross-reference stream itself.
    ASSERT_EQ(xs.rows.size(), 3u);
    // The catalog follows the header: nine bytes of version line and six of binary comment make
    // 15.
    EXPECT_EQ(xs.rows[1], (std::vector<unsigned>{1, 15, 0}));
}

TEST_F(Xref, StreamFreeChainAndUnusedObjects)
{
    DocParams dp;
    dp.compat = 160;
    dp.objstm = 255;
    dp.extra = [&](pdc_output *o) {
        // Ids are reserved up to 19 without writing their objects, then two of them are given
        // back.
        while (pdc_get_objtable_size(o) < 20)
            pdc_alloc_id(o);
        pdc_mark_free(o, 12);
        pdc_mark_free(o, 17);
    };
    std::string pdf = memory_document(dp);
    XrefStream xs = xref_stream(pdf);
    ASSERT_GT(xs.rows.size(), 17u);
    // The free chain runs from 0 to 17, on to 12 and back to 0; both freed objects carry
    // generation 1.
    EXPECT_EQ(xs.rows[0], (std::vector<unsigned>{0, 17, 65535}));
    EXPECT_EQ(xs.rows[17], (std::vector<unsigned>{0, 12, 1}));
    EXPECT_EQ(xs.rows[12], (std::vector<unsigned>{0, 0, 1}));
    /* the others of 8..19 were never written: null objects, written directly */
    EXPECT_EQ(xs.rows[13][0], 1u);
    EXPECT_NE(pdf.find("\n13 0 obj\nnull % unused object\n"), std::string::npos);

    std::string path = save("free.pdf", pdf);
    RunResult q = run("qpdf --check '" + path + "'");
    EXPECT_EQ(q.status, 0) << q.out;
}

TEST_F(Xref, UnusedObjectWarningGoesToTheLog)
{
    std::string log = dir + "/log.txt";
    pdc_set_logg_options(pdc, ("filename {" + log + "} classes {warning=1}").c_str());
    DocParams dp;
    dp.extra = [&](pdc_output *o) { pdc_alloc_id(o); };
    DocIds ids;
    memory_document(dp, &ids);
    pdc_set_logg_options(pdc, "disable");
    std::string text = slurp(log);
    // Expects the stray id directly after that of the info object, so the check depends on the
    // order in which the document allocates its ids.
    EXPECT_NE(text.find("Object " + std::to_string(ids.info + 1) + " allocated but not used"),
              std::string::npos) << text;
}

TEST_F(Xref, DocumentIdIsTheDigestAndReproducible)
{
    DocParams dp;
    std::string a = memory_document(dp);
    std::string b = memory_document(dp);
    size_t ia = a.find("/ID[<"), ib = b.find("/ID[<");
    ASSERT_NE(ia, std::string::npos);
    // Four characters of "/ID[", two strings of 32 hex digits in angle brackets and the closing
    // bracket.
    std::string ida = a.substr(ia, 4 + 34 + 34 + 1);
    EXPECT_EQ(ida, b.substr(ib, ida.size()));
    /* both IDs are the MD5 of the eleven fixed bytes */
    EXPECT_EQ(ida.substr(4, 34), ida.substr(38, 34));
    EXPECT_EQ(ida.substr(4, 34), "<5A192E1A00A9D9A4179325D0C6407C32>");
    EXPECT_EQ(ida.back(), ']');

    /* the time makes a difference otherwise; the caller may give both IDs */
    pdc_init_digest(out);
    pdc_update_digest(out, " !\"#$%&'()0", 11);
    pdc_finish_digest(out, pdc_true);
    EXPECT_NE(std::string(pdc_bs_get_cptr(pdc_get_digest(out)), 16),
              "\x5A\x19\x2E\x1A\x00\xA9\xD9\xA4\x17\x93\x25\xD0\xC6\x40\x7C\x32");

    pdc_bs *id1 = pdc_bs_new(pdc), *id2 = pdc_bs_new(pdc);
    pdc_bs_puts(id1, "first-id-16bytes");
    pdc_bs_puts(id2, "secnd-id-16bytes");
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    oc.docid1 = id1;
    oc.docid2 = id2;
    pdc_init_output(nullptr, out, 170, &oc, nullptr);
    // The caller's strings are gone before the IDs are written, so the output must have taken what
    // it needs from them during initialization.
    pdc_bs_delete(id1);
    pdc_bs_delete(id2);
    pdc_off_t size;
    // Fetches the header first, so that the next fetch returns the /ID entry alone.
    pdc_get_stream_contents(out, &size);
    pdc_write_digest(out);
    const pdc_byte *data = pdc_get_stream_contents(out, &size);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), (size_t) size),
              "/ID[<66697273742D69642D31366279746573><7365636E642D69642D31366279746573>]");
    pdc_close_output(out);
}

// The write procedure finds its target string through the opaque pointer given to pdc_init_output;
// returning the full size reports that everything was taken.
size_t collect(pdc_output *out, void *data, size_t size)
{
    static_cast<std::string *>(pdc_get_opaque(out))->append(static_cast<char *>(data), size);
    return size;
}

/* Thousands of objects handed to a write procedure as they go, with a
 * classic table (flushed every 3000 lines) or a cross-reference stream. */
TEST_F(Xref, ManyObjectsThroughAWriteProcedure)
{
    for (int objstm : {0, 255}) {
        std::string streamed;
        std::vector<pdc_id> ids;
        pdc_outctl oc;
        pdc_init_outctl(&oc);
        oc.writeproc = collect;
        oc.objstm_flags = objstm;
        pdc->compatibility = 160;
        pdc_init_digest(out);
        pdc_update_digest(out, " !\"#$%&'()0", 11);
        pdc_finish_digest(out, pdc_false);
        /* the opaque value is the collecting string */
        pdc_init_output(&streamed, out, 160, &oc, nullptr);
        if (objstm != 0)
            pdc__cos_setbuf(out, pdc_cos_newbuf(out, PDC_COS_BUFSIZE_DOC));
        // The id is reserved first but its object is written after the 7000 others, so ids and
        // file positions run in different orders.
        pdc_id pages = pdc_alloc_id(out);
        for (int i = 0; i < 7000; i++) {
            ids.push_back(pdc_begin_obj(out, PDC_NEW_ID));
            // For the last object 6999 / 7.0 is 999.857142..., which the final check expects as
            // 999.8571, with four decimals.
            pdc_printf(out, "<</Index %d/Value %f>>", i, i / 7.0);
            pdc_end_obj(out);
            if (i % 500 == 0)
                pdc_flush_point(out, pdc_flush_page);
        }
        pdc_begin_obj(out, pages);
        pdc_puts(out, "<</Type/Pages/Kids[]/Count 0>>");
        pdc_end_obj(out);
        pdc_disable_cos(out);
        pdc_id root = pdc_begin_obj(out, PDC_NEW_ID);
        pdc_printf(out, "<</Type/Catalog/Pages %ld 0 R>>", pages);
        pdc_end_obj(out);
        // Objects still held back must reach the output before the table that records their places
        // is written.
        pdc_cos_flushall(out);
        pdc_write_xref_and_trailer(out, PDC_BAD_ID, root);
        pdc_close_output(out);

        std::string path = save("many" + std::to_string(objstm) + ".pdf", streamed);
        RunResult q = run("qpdf --check '" + path + "'");
        EXPECT_EQ(q.status, 0) << q.out.substr(0, 2000);
        EXPECT_EQ(q.out.find("WARNING"), std::string::npos) << q.out.substr(0, 2000);
        RunResult show = run("qpdf --show-object=" + std::to_string(ids.back()) + " '" +
                                 path + "'");
        EXPECT_EQ(show.out, "<< /Index 6999 /Value 999.8571 >>\n") << show.err;
    }
}

size_t discard(pdc_output *, void *, size_t size)
{
    return size;
}

/* Past 2 GB: a warning once per document, or an error for PDF/A and PDF/X-4;
 * past 10^10 bytes an error with a classic table, else a warning. */
TEST_F(Xref, FileSizeLimits)
{
    std::string log = dir + "/size.log";
    pdc_set_logg_options(pdc, ("filename {" + log + "} classes {warning=1}").c_str());
    const std::string mb(1 << 20, ' ');
    const struct {
        int pdfa;
        int pdfx_family;
        int err;
    } cases[] = {{0, 0, 0}, {2, 0, 1084}, {0, 4, 1084}};
    for (const auto &c : cases) {
        pdc_outctl oc;
        pdc_init_outctl(&oc);
        oc.writeproc = discard;
        oc.pdfa = c.pdfa;
        oc.pdfx_family = c.pdfx_family;
        pdc_init_output(nullptr, out, 170, &oc, nullptr);
        int err = raised(pdc, [&] {
            // 2100 blocks of 1 MiB make 2202009600 bytes, just beyond the limit of 2147483648.
            for (int i = 0; i < 2100; i++)
                pdc_write(out, mb.data(), mb.size());
            pdc_flush_stream(out);
        });
        EXPECT_EQ(err, c.err);
        // A refused document has stopped at the limit or soon after it, while an accepted one has
        // taken all 2100 blocks.
        EXPECT_GE(pdc_tell_out(out), c.err ? 2147483648LL : 2100LL << 20);
        pdc_cleanup_output(out, pdc_false);
    }

    /* past 10^10 bytes a classic table can't point at the objects */
    for (int objstm : {0, PDC_OBJSTM_XREF}) {
        pdc_outctl oc;
        pdc_init_outctl(&oc);
        oc.writeproc = discard;
        oc.objstm_flags = objstm;
        pdc_init_output(nullptr, out, 170, &oc, nullptr);
        int err = raised(pdc, [&] {
            // 9600 blocks make 10066329600 bytes. An entry of a classic table has ten digits for
            // the offset, so 9999999999 is the last one it can hold.
            for (int i = 0; i < 9600; i++)
                pdc_write(out, mb.data(), mb.size());
            pdc_flush_stream(out);
        });
        EXPECT_EQ(err, objstm ? 0 : 1088);
        pdc_cleanup_output(out, pdc_false);
    }
    pdc_set_logg_options(pdc, "disable");
    std::string text = slurp(log);
    auto count = [&](const std::string &what) {
        int n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            n++;
        return n;
    };
    /* once in each of the three documents that went past 2 GB unrefused */
    EXPECT_EQ(count("[Warning message 1082: \"File size exceeds 2GB\"]"), 3) << text;
    // Only the run with the cross-reference stream logs this; the classic one raised 1088 instead.
    EXPECT_EQ(count("[Warning message 1090: \"File size exceeds 10^10 Bytes\"]"), 1) << text;
}

TEST_F(Xref, EncryptedDocumentKeepsTheCrossReferenceStreamPlain)
{
    std::string path = dir + "/enc.pdf";
    DocParams dp;
    dp.compat = 170;
    dp.objstm = 255;
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    oc.filename = path.c_str();
    oc.masterpw = "owner";
    oc.keylen = 16;
    ASSERT_TRUE(pdc_open_pdffile(pdc, &oc));
    write_document(pdc, out, dp, oc);
    std::string pdf = slurp(path);
    XrefStream xs = xref_stream(pdf);
    // xref_stream() has unpacked the rows without any key, and no crypt filter may be named. The
    // search doesn't hit /Encrypt, since the slash must stand directly before "Crypt".
    EXPECT_EQ(xs.dict.find("/Crypt"), std::string::npos) << xs.dict;
    EXPECT_NE(xs.dict.find("/Encrypt "), std::string::npos) << xs.dict;
    ASSERT_GT(xs.rows.size(), 3u);
    EXPECT_EQ(xs.rows[0], (std::vector<unsigned>{0, 0, 65535}));

    /* only a master password: the empty user password opens it */
    RunResult q = run("qpdf --check '" + path + "'");
    EXPECT_EQ(q.status, 0) << q.out << q.err;
    RunResult e = run("qpdf --show-encryption '" + path + "'");
    // In two's complement -4 has all bits set but the lowest two, so no permission is withheld.
    EXPECT_NE(e.out.find("P = -4"), std::string::npos) << e.out;
}

}  // namespace
