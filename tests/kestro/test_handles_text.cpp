/* Option values in output form, hypertext, and the strings and dates the
 * library object writes into a document. */
#include "api_testkit.h"

#include <cstring>
#include <string>

#include "ft_cid.h"
#include "p_font.h"
#include "pc_encoding.h"
#include "pc_runtime.h"
#include "pc_util.h"
#include "pc_virtfile.h"

namespace {

// Only texts takes more than one value, up to ten; the other options take exactly one.
const pdc_defopt text_options[] = {
    {"name", PDC_OT_STRING, 0u, 1, 1, 0.0, 1024.0, nullptr},
    {"filename", PDC_OT_STRING, 0u, 1, 1, 0.0, 1024.0, nullptr},
    {"texts", PDC_OT_STRING, 0u, 1, 10, 0.0, 1024.0, nullptr},
    {"hypertextencoding", PDC_OT_STRING, 0u, 1, 1, 0.0, 64.0, nullptr},
    PDC_OPT_TERMINATE
};

class TextTest : public LibraryTest {
protected:
    /* runs f with the parsed option list, which is freed afterwards */
    template <typename F>
    int with_options(const char *optlist, F &&f)
    {
        // An error raised in f is caught to free the list and thrown on, so that raised() still
        // sees its number. A failed ASSERT in f merely returns from f, and the list is freed on
        // the normal way out.
        return raised(p, [&] {
            pdc_resopt *r = pdc_parse_optionlist(p->core, optlist, text_options, pdc_true);
            try {
                f(r);
            } catch (...) {
                pdc_cleanup_optionlist(p->core, r);
                throw;
            }
            pdc_cleanup_optionlist(p->core, r);
        });
    }

};

}  // namespace

TEST_F(TextTest, NameOptionAsUtf8)
{
    std::string name;
    // The mark at the start makes the whole option list UTF-8. The result is a new string, again
    // with a mark, which the caller frees.
    EXPECT_EQ(with_options("\xEF\xBB\xBF" "name {N\xC3\xA4me}", [&](pdc_resopt *r) {
                  char *s = pdf_get_opt_utf8name(p, "name", r);
                  ASSERT_NE(s, nullptr);
                  name = s;
                  pdc_free(p->core, s);
              }),
              0);
    EXPECT_EQ(name, "\xEF\xBB\xBFN\xC3\xA4me");

    EXPECT_EQ(with_options("filename x", [&](pdc_resopt *r) {
                  // An option that was not given yields null and no error.
                  EXPECT_EQ(pdf_get_opt_utf8name(p, "name", r), nullptr);
              }),
              0);
}

TEST_F(TextTest, FileNameOptionInEightBits)
{
    // Some literals below are split because a hex escape takes in every hex digit that follows:
    // without the split, the f of filename or the b after \x80 would become part of the escape.
    struct Case {
        int compat;
        const char *optlist;
        int errnum;
        const char *expected;
    } cases[] = {
        {170, "filename {plain.pdf}", 0, "plain.pdf"},
        {170, "\xEF\xBB\xBF" "filename {caf\xC3\xA9.pdf}", 0, "caf\xE9.pdf"},
        /* outside winansi: a dot for the character, PDF 1.7 needed */
        {170, "\xEF\xBB\xBF" "filename {a\xE4\xB8\x80" "b}", 0, "a.b"},
        {160, "\xEF\xBB\xBF" "filename {a\xE4\xB8\x80" "b}", 1049, nullptr},
    };
    for (const Case &c : cases) {
        p->document->compatibility = c.compat;
        std::string got;
        // In the failing case the error leaves this function before got is set; the number
        // returned by with_options is then all there is to check.
        int e = with_options(c.optlist, [&](pdc_resopt *r) {
            char *s = pdf_get_opt_filename(p, "filename", r, PDC_ENC_WINANSI, 0);
            ASSERT_NE(s, nullptr);
            got = s;
            pdc_free(p->core, s);
        });
        EXPECT_EQ(e, c.errnum) << c.optlist;
        if (c.expected != nullptr) {
            EXPECT_EQ(got, c.expected) << c.optlist;
        }
    }
    // Reads the message of the one case that fails.
    EXPECT_EQ(errmsg(p), "Unicode file names require PDF 1.7");
}

TEST_F(TextTest, HypertextOptionValues)
{
    /* PDFDocEncoding where it suffices, else UTF-16BE with mark */
    char **list = nullptr;
    std::string first, second;
    EXPECT_EQ(with_options("\xEF\xBB\xBF" "texts {abc \xE4\xB8\x80}", [&](pdc_resopt *r) {
                  // The return value is the number of texts. The blank separates two of them: abc
                  // stays in 8 bits, while U+4E00 has no place there and becomes UTF-16 with its
                  // mark.
                  int n = pdf_get_opt_hypertext(p, "texts", r, PDC_ENC_WINANSI, 0, nullptr,
                                                &list);
                  ASSERT_EQ(n, 2);
                  first = list[0];
                  // The second text ends in a zero byte, so its four bytes are copied by length.
                  second.assign(list[1], 4);
              }),
              0);
    EXPECT_EQ(first, "abc");
    EXPECT_EQ(second, std::string("\xFE\xFF\x4E\x00", 4));

    /* UTF-8 out, the list kept by the object */
    char *text = nullptr;
    EXPECT_EQ(with_options("texts {x\xE9}", [&](pdc_resopt *r) {
                  // KEEPLIST puts the list among the object's string lists, so text may be used
                  // after the option list is gone. NOBOM leaves out the mark, and the byte E9
                  // becomes C3 A9.
                  EXPECT_EQ(pdf_get_opt_hypertext_ext(p, "texts", r, PDC_ENC_WINANSI, 0, &text,
                                                      nullptr,
                                                      PDF_HYPERTEXT_UTF8_NOBOM |
                                                          PDF_HYPERTEXT_KEEPLIST),
                            1);
              }),
              0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "x\xC3\xA9");   /* still valid: owned by the string lists */
    EXPECT_EQ(p->handles->stringlists_number, 1);
}

TEST_F(TextTest, TextListNeedsAFont)
{
    // With a field name the error can mention the field and is 2824; without one the more general
    // 2883 is raised.
    EXPECT_EQ(with_options("texts {a}", [&](pdc_resopt *r) {
                  pdf_get_opt_textlist(p, "texts", r, nullptr, "field1", nullptr, nullptr);
              }),
              2824);
    EXPECT_EQ(errmsg(p), "Font not specified for field 'field1'");
    EXPECT_EQ(with_options("texts {a}", [&](pdc_resopt *r) {
                  pdf_get_opt_textlist(p, "texts", r, nullptr, nullptr, nullptr, nullptr);
              }),
              2883);
}

TEST_F(TextTest, HypertextEncodingOfAnOptionList)
{
    // Both start values differ from what the calls are expected to deliver, so a result that was
    // not written is noticed.
    int cp = -1;
    int enc = 99;
    EXPECT_EQ(with_options("hypertextencoding unicode", [&](pdc_resopt *r) {
                  enc = pdf_get_hypertextencoding_opt(p, r, &cp, pdc_true);
              }),
              0);
    EXPECT_EQ(enc, PDC_ENC_UNICODE);
    EXPECT_EQ(with_options("hypertextencoding nonsense", [&](pdc_resopt *r) {
                  pdf_get_hypertextencoding_opt(p, r, &cp, pdc_true);
              }),
              2640);
    EXPECT_EQ(errmsg(p), "Bad hypertext encoding 'nonsense'");
    /* without the option: the object's setting, resolved on first use */
    EXPECT_EQ(raised(p, [&] { enc = pdf_get_hypertextencoding_opt(p, nullptr, &cp, 1); }), 0);
    // The value found is also stored in the object, where later calls can take it from.
    EXPECT_EQ(enc, p->hyper->hypertextencoding);
    EXPECT_NE(enc, -9);
}

TEST_F(TextTest, AttachmentFilesAreFoundAndLocked)
{
    static const char data[] = "attached";
    ASSERT_EQ(raised(p, [&] {
                  // The virtual file holds the eight characters without the terminating zero, and
                  // the size reported below must be the same 8.
                  pdc__create_pvf(p->core, "att.txt", data, sizeof data - 1, "");
              }),
              0);
    char *found = nullptr;
    pdc_off_t size = 0;
    ASSERT_EQ(raised(p, [&] { found = pdf_get_open_filename(p, "att.txt", &size); }), 0)
        << errmsg(p);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found, "att.txt");
    EXPECT_EQ(size, static_cast<pdc_off_t>(sizeof data - 1));
    // Deletion answers -1 while the file is locked; pdf_get_open_filename has taken that lock, so
    // the data cannot vanish before it is embedded.
    EXPECT_EQ(pdc__delete_pvf(p->core, "att.txt"), -1);   /* locked */
    pdc_free(p->core, found);

    // A file that cannot be found raises an error, so callers do not have to test for a null name.
    EXPECT_NE(raised(p, [&] { pdf_get_open_filename(p, "/nonexistent/kestro.x", &size); }),
              0);
}

namespace {

/* what was written since the last call (the output hands its buffer over) */
std::string written(PDF *p)
{
    pdc_off_t size = 0;
    const pdc_byte *data = pdc_get_stream_contents(p->output, &size);
    // The string is built from pointer and size because the output may contain zero bytes, as
    // UTF-16 texts do.
    return std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(size));
}

}  // namespace

TEST_F(TextTest, StringsAndDatesInTheDocument)
{
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    ASSERT_EQ(raised(p, [&] { pdc_init_output(p, p->output, 170, &oc, nullptr); }), 0)
        << errmsg(p);
    // Taking the header out here lets the checks below expect the first text at position 0.
    written(p);   /* the file header */

    char date[PDC_TIME_SBUF_SIZE];
    ASSERT_EQ(raised(p, [&] {
                  // UTF-16 text without a length ends at a zero unit of two bytes: the last \x00
                  // and the literal's own terminator together form it.
                  pdf_put_hypertext(p, "\xFE\xFF\x00\x41\x00");
                  pdc_puts(p->output, " ");
                  pdf_put_hypertext(p, "\xEF\xBB\xBF" "caf\xC3\xA9");
                  pdc_puts(p->output, " ");
                  // A blank would end a PDF name, so it has to be written as #20.
                  pdf_put_pdfname(p, "A B");
                  pdc_puts(p->output, "\n");
                  // With 3 both date entries are written, and the date text is also left in the
                  // buffer.
                  pdf_put_currentdate(p, date, 3);
              }),
              0)
        << errmsg(p);
    std::string out = written(p);

    /* a UTF-16 text goes out unchanged, UTF-8 as PDFDocEncoding */
    EXPECT_EQ(out.find("(\xFE\xFF"), 0u) << out;
    EXPECT_NE(out.find("(caf\xE9)"), std::string::npos) << out;
    EXPECT_NE(out.find("/A#20B"), std::string::npos) << out;
    size_t creation = out.find("/CreationDate (D:");
    size_t mod = out.find("/ModDate (D:");
    ASSERT_NE(creation, std::string::npos) << out;
    ASSERT_NE(mod, std::string::npos) << out;
    EXPECT_LT(creation, mod);
    EXPECT_EQ(std::string(date, 2), "D:");

    /* with avoiddatestamp only the buffer is filled */
    p->document->avoiddatestamp = pdc_true;
    // Emptying the buffer first proves that the date found below comes from this second call.
    date[0] = 0;
    ASSERT_EQ(raised(p, [&] { pdf_put_currentdate(p, date, 3); }), 0);
    EXPECT_EQ(written(p), "");
    EXPECT_EQ(std::string(date, 2), "D:");
    pdc_close_output(p->output);
}

TEST_F(TextTest, ResourceDictionaryOfAContentStream)
{
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    ASSERT_EQ(raised(p, [&] { pdc_init_output(p, p->output, 170, &oc, nullptr); }), 0)
        << errmsg(p);
    written(p);
    pdc_id id = PDC_BAD_ID;
    // PDC_NEW_ID lets the function allocate the object number itself; the returned id must be the
    // one that opens the object in the output.
    ASSERT_EQ(raised(p, [&] { id = pdf_write_content_stream_resources(p, PDC_NEW_ID, 0); }),
              0)
        << errmsg(p);
    EXPECT_GT(id, 0);
    std::string out = written(p);
    std::string head = std::to_string(id) + " 0 obj";
    EXPECT_EQ(out.find(head), 0u) << out;
    // The three positions must follow each other: the dictionary opens, closes, and then the
    // object ends.
    size_t open = out.find("<<"), close = out.find(">>"), end = out.find("endobj");
    ASSERT_NE(open, std::string::npos) << out;
    EXPECT_LT(open, close);
    EXPECT_LT(close, end);
    pdc_close_output(p->output);
}

/* A hypertext encoding may name a predefined CMap, directly or as a code
 * page: a Unicode CMap reads as unicode, another as cid with its handle on
 * the CMap stack; 8-bit names give their encodings, other specials 2640. */
TEST_F(TextTest, HypertextEncodingsOfCMapsAndCodePages)
{
    int cp = -1;
    EXPECT_EQ(pdf_get_hypertextencoding(p, "", &cp, pdc_true), PDC_ENC_UNICODE);
    // This CMap's codes are Unicode already, so no CMap handle is needed and cp is 0.
    EXPECT_EQ(pdf_get_hypertextencoding(p, "UniGB-UCS2-H", &cp, pdc_true), PDC_ENC_UNICODE);
    EXPECT_EQ(cp, 0);
    // The code page is translated to the name of a CMap, GB-EUC-H, which is loaded onto the stack;
    // cp is its handle there.
    EXPECT_EQ(pdf_get_hypertextencoding(p, "cp936", &cp, pdc_true), PDC_ENC_CID);
    ASSERT_GE(cp, 0);
    EXPECT_STREQ(fnt_get_cmapname(p->cmap_stack, cp), "GB-EUC-H");
    // Asking again by name must find the entry already on the stack and give the same handle, not
    // add a second one. Identity-H and a null name have no handle and give -1.
    EXPECT_EQ(pdf_get_cmaphandle(p, "GB-EUC-H", pdc_true), cp);
    EXPECT_EQ(pdf_get_cmaphandle(p, "Identity-H", pdc_true), -1);
    EXPECT_EQ(pdf_get_cmaphandle(p, nullptr, pdc_true), -1);
    EXPECT_EQ(pdf_get_hypertextencoding(p, "iso8859-2", &cp, pdc_true),
              pdc_find_encoding(p->core, "iso8859-2"));
    EXPECT_EQ(cp, 0);
    // With pdc_false the failure is only recorded and PDC_ENC_INVALID returned; with pdc_true, as
    // in the last call, the same number is raised.
    EXPECT_EQ(pdf_get_hypertextencoding(p, "builtin", &cp, pdc_false), PDC_ENC_INVALID);
    EXPECT_EQ(pdc_get_errnum(p->core), 2640);
    EXPECT_EQ(raised(p, [&] { pdf_get_hypertextencoding(p, "nonsense", &cp, pdc_true); }), 2640);
}
