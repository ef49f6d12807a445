/* Handle checks, error policy, string lists, text conversions of the
 * library object and the public UTF conversions behind the API. */
#include "api_testkit.h"

#include <cstring>
#include <string>

#include "pc_util.h"

namespace {

// The fixture supplies the library object p. raised() runs a function and gives the number of the
// error it raised, or 0 if there was none.
class HandlesTest : public LibraryTest {};

/* image slots 0..3: 0 image, 1 template, 2 imported page, 3 unused */
pdc_bool image_slot(PDF *, int h) { return h == 0 || h == 1; }
// A template also passes as an image, but the image in slot 0 does not pass as a template, and the
// imported page in slot 2 passes as neither.
pdc_bool template_slot(PDF *, int h) { return h == 1; }
pdc_bool page_slot(PDF *, int h) { return h == 2; }

}  // namespace

TEST_F(HandlesTest, ValidHandlesByType)
{
    // These three types are judged by the functions registered here. For the remaining types in
    // the table the test registers nothing, so the library's own rules decide.
    pdf_register_handle_check(p, PDC_OT_IMAGEHANDLE, image_slot);
    pdf_register_handle_check(p, PDC_OT_TEMPLATEHANDLE, template_slot);
    pdf_register_handle_check(p, PDC_OT_PAGEHANDLE, page_slot);

    struct Case {
        int type;
        int handle;
        bool valid;
    } cases[] = {
        {PDC_OT_3DDATAHANDLE, 0, true},   {PDC_OT_3DDATAHANDLE, 1, false},
        {PDC_OT_3DVIEWHANDLE, 0, true},   {PDC_OT_FOLDERHANDLE, 0, true},
        {PDC_OT_TABLEHANDLE, 0, true},    {PDC_OT_TABLEHANDLE, 1, false},
        {PDC_OT_IMAGEHANDLE, 0, true},    {PDC_OT_IMAGEHANDLE, 1, true},
        {PDC_OT_IMAGEHANDLE, 2, false},   {PDC_OT_IMAGEHANDLE, -1, false},
        {PDC_OT_TEMPLATEHANDLE, 1, true}, {PDC_OT_PAGEHANDLE, 2, true},
        {PDC_OT_PAGEHANDLE, 0, false},    {PDC_OT_FONTHANDLE, 0, false},
        {PDC_OT_TEXTFLOWHANDLE, 0, false}, {PDC_OT_STRINGHANDLE, 0, false},
        {PDC_OT_STRING, 0, true},         {PDC_OT_STRING, 2, false},
    };
    // pdf_check_opt_handle reports a bad handle as its return value, 1118, and does not raise;
    // pdf_check_handle is the one that raises.
    for (const Case &c : cases)
        EXPECT_EQ(pdf_check_opt_handle(p, c.handle, c.type), c.valid ? 0 : 1118)
            << "type " << c.type << " handle " << c.handle;

    // The table above expects string handle 0 to be refused while no utility string exists, so
    // this insertion has to come after the loop. Once it is done 0 is valid, and 1 still is not.
    pdf_insert_utilstring(p, "one", pdc_true);
    EXPECT_EQ(pdf_check_opt_handle(p, 0, PDC_OT_STRINGHANDLE), 0);
    EXPECT_EQ(pdf_check_opt_handle(p, 1, PDC_OT_STRINGHANDLE), 1118);
}

TEST_F(HandlesTest, BadHandleIsReportedAsTheClientSeesIt)
{
    struct Case {
        bool pos;
        int type;
        int handle;
        const char *message;
    } cases[] = {
        {false, PDC_OT_IMAGEHANDLE, 4,
         "Handle parameter or option of type 'image' has bad value 4"},
        {true, PDC_OT_IMAGEHANDLE, 4,
         "Handle parameter or option of type 'image' has bad value 5"},
        {true, PDC_OT_STRINGHANDLE, 4,
         "Handle parameter or option of type 'string' has bad value 4"},
        {true, PDC_OT_TABLEHANDLE, 1,
         "Handle parameter or option of type 'table' has bad value 2"},
    };
    for (const Case &c : cases) {
        // With hastobepos set, clients count handles from 1, so the message adds one to the
        // internal number: image 4 is reported as 5, table 1 as 2. String handles are not shifted
        // and stay 4.
        p->core->hastobepos = c.pos;
        EXPECT_EQ(raised(p, [&] { pdf_check_handle(p, c.handle, c.type); }), 1118);
        EXPECT_EQ(errmsg(p), c.message);
    }
    // hastobepos is still set from the last case, but the argument is the internal number, so 0 is
    // a valid table handle.
    EXPECT_EQ(raised(p, [&] { pdf_check_handle(p, 0, PDC_OT_TABLEHANDLE); }), 0);
}

TEST_F(HandlesTest, OptionParserUsesTheHandleCheck)
{
    static const pdc_defopt defs[] = {
        {"image", PDC_OT_IMAGEHANDLE, 0u, 1, 1, 0.0, PDC_INT_MAX, nullptr},
        PDC_OPT_TERMINATE
    };
    // The parser finds the check through the option's type; image_slot accepts 1 because a
    // template also counts as an image.
    pdf_register_handle_check(p, PDC_OT_IMAGEHANDLE, image_slot);
    auto parse = [&](const char *optlist) {
        return raised(p, [&] {
            pdc_resopt *r = pdc_parse_optionlist(p->core, optlist, defs, pdc_true);
            pdc_cleanup_optionlist(p->core, r);
        });
    };
    // Both results would be the same if the parser shifted client handles by one: image_slot
    // accepts 1 and 0, and refuses 3 and 2.
    EXPECT_EQ(parse("image 1"), 0);
    EXPECT_NE(parse("image 3"), 0);
}

TEST_F(HandlesTest, ErrorPolicyInForce)
{
    static const pdc_defopt defs[] = {
        {"errorpolicy", PDC_OT_KEYWORD, 0u, 1, 1, 0.0, 0.0, pdf_errpol_keylist},
        PDC_OPT_TERMINATE
    };
    // The rows show the precedence. A global of -1 leaves the default in force, 0 overrides it,
    // and an option overrides a global of 0 or 1. The keyword legacy goes back to the default, so
    // global 0 with default 1 gives 1. A global of 2 gives 1 even against the option return.
    struct Case {
        int global;
        const char *optlist;
        int deflt;
        int expected;
    } cases[] = {
        {-1, nullptr, 0, 0},
        {-1, nullptr, 1, 1},
        {0, nullptr, 1, 0},
        {-1, "errorpolicy return", 1, 0},
        {1, "errorpolicy return", 1, 0},
        {0, "errorpolicy legacy", 1, 1},
        {2, "errorpolicy return", 0, 1},
        {2, nullptr, 0, 1},
    };
    for (const Case &c : cases) {
        p->params->errorpolicy = c.global;
        // No case expects -5, so a result that was never assigned cannot pass.
        int got = -5;
        EXPECT_EQ(raised(p, [&] {
                      // A null option text stands for a call without an option list;
                      // pdf_get_errorpolicy then gets a null list and must do without it.
                      pdc_resopt *r = c.optlist != nullptr
                          ? pdc_parse_optionlist(p->core, c.optlist, defs, pdc_true)
                          : nullptr;
                      got = pdf_get_errorpolicy(p, r, c.deflt);
                      if (r != nullptr)
                          pdc_cleanup_optionlist(p->core, r);
                  }),
                  0);
        EXPECT_EQ(got, c.expected) << c.global << " " << (c.optlist ? c.optlist : "-");
    }
}

TEST_F(HandlesTest, UtilityStringsFormARingOfTen)
{
    char text[16];
    // text is overwritten in each pass, so the strings have to be inserted with the copy flag.
    for (int i = 0; i < 10; i++) {
        std::snprintf(text, sizeof text, "s%d", i);
        EXPECT_EQ(pdf_insert_utilstring(p, text, pdc_true), i);
    }
    EXPECT_STREQ(pdf_get_utilstring(p, 9), "s9");
    // The eleventh string wraps round to slot 0, and the wrap empties the other nine slots as
    // well. A handle from the previous round therefore no longer gives its string, even if its own
    // slot has not been filled again.
    EXPECT_EQ(pdf_insert_utilstring(p, "eleven", pdc_true), 0);
    EXPECT_STREQ(pdf_get_utilstring(p, 0), "eleven");
    for (int i = 1; i < 10; i++)
        EXPECT_EQ(pdf_get_utilstring(p, i), nullptr) << i;
    EXPECT_EQ(pdf_get_utilstring(p, -1), nullptr);

    /* a string handed over without copy is owned from then on */
    char *owned = pdc_strdup(p->core, "owned");
    EXPECT_EQ(pdf_insert_utilstring(p, owned, pdc_false), 1);
    // The pointers are compared, not the texts: the ring must hold the very block that was handed
    // over. The test does not free it, since that would release it twice.
    EXPECT_EQ(pdf_get_utilstring(p, 1), owned);
}

TEST_F(HandlesTest, StringListsGrowAndAreFreed)
{
    // 300 insertions force the table to grow, and the returned index must keep following the order
    // of insertion. The capacity of 512 afterwards shows that it does not grow one entry at a
    // time.
    for (int i = 0; i < 300; i++) {
        // The table takes over the array and the strings in it, so all of them must come from the
        // core's allocator; pdf_cleanup_stringlists releases them.
        char **list = static_cast<char **>(pdc_malloc(p->core, 2 * sizeof(char *), "test"));
        list[0] = pdc_strdup(p->core, "a");
        list[1] = pdc_strdup(p->core, "b");
        EXPECT_EQ(pdf_insert_stringlist(p, list, 2), i);
    }
    EXPECT_EQ(p->handles->stringlists_capacity, 512);
    pdf_cleanup_stringlists(p);
    EXPECT_EQ(p->handles->stringlists_number, 0);
    EXPECT_EQ(p->handles->utilstrlist_index, -1);
}

TEST_F(HandlesTest, UtfConversions)
{
    int size = -1;
    const char *u16 = nullptr;
    // The text is U+00E4 and x, two UTF-16 units, so the size is 4 bytes. A byte order mark would
    // have made it 6.
    ASSERT_EQ(raised(p, [&] { u16 = pdf__utf8_to_utf16(p, "\xC3\xA4x", "", &size); }), 0);
    ASSERT_NE(u16, nullptr);
    EXPECT_EQ(size, 4);
    const char *back = nullptr;
    // size serves as input length and as output place. That works because its value is passed by
    // copy before the call writes the new length; afterwards it no longer holds the length of u16,
    // which is why 4 is spelled out below.
    ASSERT_EQ(raised(p, [&] { back = pdf__utf16_to_utf8(p, u16, size, &size); }), 0);
    EXPECT_EQ(std::string(back), "\xEF\xBB\xBF\xC3\xA4x");

    /* ordering words that UTF-32 does not take */
    EXPECT_EQ(raised(p, [&] { pdf__utf8_to_utf32(p, "x", "little", &size); }), 2038);
    EXPECT_EQ(errmsg(p), "Parameter 'ordering' for UTF-32 not supported");
    EXPECT_EQ(raised(p, [&] { pdf__utf16_to_utf32(p, u16, 4, "big", &size); }), 2038);
    const char *u32 = nullptr;
    // One character is one 32-bit unit, hence 4 bytes. Besides the empty ordering, inflate is also
    // accepted.
    EXPECT_EQ(raised(p, [&] { u32 = pdf__utf8_to_utf32(p, "x", "", &size); }), 0);
    ASSERT_NE(u32, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(raised(p, [&] { u32 = pdf__utf8_to_utf32(p, "x", "inflate", &size); }), 0);

    /* missing texts never reach the converters */
    EXPECT_EQ(pdf__utf16_to_utf8(p, nullptr, 0, &size), nullptr);
    EXPECT_EQ(pdf__utf32_to_utf16(p, nullptr, 0, "", &size), nullptr);
}

TEST_F(HandlesTest, DeflateUnicode)
{
    const pdc_ushort low[] = {'A', 0xE9, 'z'};
    int high = -1;
    // The length is given in bytes, 6 for three units, and the next argument is the width of a
    // unit. 0xE9 still fits into one byte, so the text can be narrowed and high is 0.
    const char *s = pdf_deflate_unicode(p, reinterpret_cast<const char *>(low),
                                        sizeof low, 2, &high);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "A\xE9z");
    EXPECT_EQ(high, 0);

    // 0x20AC is above 0xFF, so no 8-bit text is possible: the result is null and high names the
    // character in the way. A unit width of 3 and a null text also give null.
    const pdc_uint32 wide[] = {'a', 0x20AC, 'b'};
    EXPECT_EQ(pdf_deflate_unicode(p, reinterpret_cast<const char *>(wide), sizeof wide, 4,
                                  &high),
              nullptr);
    EXPECT_EQ(high, 0x20AC);
    EXPECT_EQ(pdf_deflate_unicode(p, "ab", 2, 3, &high), nullptr);
    EXPECT_EQ(pdf_deflate_unicode(p, nullptr, 2, 2, &high), nullptr);
}

TEST_F(HandlesTest, PdfStrings)
{
    int len = 0;
    // The text contains a zero byte, so its length must be passed. The later calls pass 0, which
    // leaves the length to the terminating zero.
    const char utf16[] = "\xFE\xFF\x00\x41";
    char *r = nullptr;
    ASSERT_EQ(raised(p, [&] { r = pdf_convert_pdfstring(p, utf16, 4, 0, &len); }), 0);
    // Text that needs no conversion comes back as the same pointer and must not be freed. A
    // converted text is a new block that the caller frees, so callers have to compare result and
    // input.
    EXPECT_EQ(r, utf16);
    EXPECT_EQ(len, 4);

    /* UTF-8 that PDFDocEncoding holds becomes bytes */
    ASSERT_EQ(raised(p, [&] {
                  r = pdf_convert_pdfstring(p, "\xEF\xBB\xBF" "Ab\xC3\xA9", 0, 0, &len);
              }),
              0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r, len), "Ab\xE9");
    pdc_free(p->core, r);

    /* UTF-8 beyond PDFDocEncoding becomes UTF-16BE with mark */
    ASSERT_EQ(raised(p, [&] {
                  r = pdf_convert_pdfstring(p, "\xEF\xBB\xBF\xE4\xB8\x80", 0, 0, &len);
              }),
              0);
    ASSERT_NE(r, nullptr);
    // The low byte of U+4E00 is zero, so the expected string is built with an explicit length;
    // otherwise it would end after three bytes.
    EXPECT_EQ(std::string(r, len), std::string("\xFE\xFF\x4E\x00", 4));
    pdc_free(p->core, r);

    /* plain bytes with flag 2 stay */
    const char *bytes = "plain";
    ASSERT_EQ(raised(p, [&] { r = pdf_convert_pdfstring(p, bytes, 0, 2, &len); }), 0);
    EXPECT_EQ(r, bytes);
}

TEST_F(HandlesTest, NameLengths)
{
    char *name;
    int len, enc, cp;
    // The literal holds far fewer than 1025 bytes, so the length has to be refused before the text
    // is read.
    EXPECT_EQ(raised(p, [&] {
                  pdf_prepare_name_string(p, "x", 1025, 1024, &name, &len, &enc, &cp);
              }),
              1117);
    EXPECT_EQ(errmsg(p), "String length has bad value 1025 (minimum 0, maximum 1024)");
    EXPECT_EQ(raised(p, [&] {
                  pdf_prepare_name_string(p, nullptr, 0, 1024, &name, &len, &enc, &cp);
              }),
              0);
    // A null text becomes an empty name, not a null pointer, so callers can read the name without
    // a test.
    EXPECT_STREQ(name, "");
    EXPECT_EQ(enc, -9);

    char *converted = nullptr;
    ASSERT_EQ(raised(p, [&] { converted = pdf_convert_name(p, "Name", 0, 0); }), 0);
    ASSERT_NE(converted, nullptr);
    EXPECT_STREQ(converted, "Name");
    pdc_free(p->core, converted);
}

/* A new object has no output intent and no default colour spaces. */
TEST_F(HandlesTest, TransparencyGroupsUnderPdfxAndPdfa)
{
    // A refusal is recorded, not raised, so each row gives both the result and the error number.
    // From 6 upwards the number also depends on page: under 6 it is 2764 with page set and 2770
    // without.
    struct Case {
        int pdfx;
        int pdfa;
        int cs;
        bool page;
        bool allowed;
        int errnum;
    } cases[] = {
        {0, 0, 1, true, true, 0},
        {1, 0, 3, true, false, 2762},     /* PDF/X-1a */
        {5, 0, 3, false, false, 2762},    /* PDF/X-3 */
        {6, 0, 1, true, false, 2764},     /* PDF/X-4 */
        {6, 0, 1, false, false, 2770},
        {8, 0, 2, true, false, 2766},     /* PDF/X-5g */
        {8, 0, 2, false, false, 2772},
        {9, 0, 3, true, false, 2768},
        {9, 0, 3, false, false, 2774},
        {0, 2, 3, false, false, 3340},    /* PDF/A-1b */
    };
    for (const Case &c : cases) {
        p->document->pdfx = c.pdfx;
        p->document->pdfa = c.pdfa;
        // Clears what the previous case recorded; a case that expects 0 would otherwise see an old
        // number.
        pdc_set_errmsg(p->core, 0, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(pdf_transparencygroup_allowed(p, c.cs, c.page), c.allowed)
            << c.pdfx << " " << c.cs << " " << c.page;
        EXPECT_EQ(pdc_get_errnum(p->core), c.errnum) << c.pdfx << " " << c.cs;
    }
    p->document->pdfx = 6;
    // A colour space value outside the known ones does raise, unlike a group that is merely not
    // allowed.
    EXPECT_EQ(raised(p, [&] { pdf_transparencygroup_allowed(p, 7, pdc_false); }), 1926);
    p->document->pdfx = 0;
    p->document->pdfa = 0;
}

TEST_F(HandlesTest, BadHandleNeverPassesWhileAnErrorIsPending)
{
    {
        // The block ends the frame before the assertions, so the calls below run with the error
        // pending and no frame of this test around them.
        pdc_try_frame frame(p->core);
        try {
            pdc_error(p->core, 2100, "object", nullptr, nullptr, nullptr);
        } catch (const pdc_exception &) {
            frame.catch_extern();   /* the error stays pending */
        }
    }
    ASSERT_TRUE(pdc_error_is_pending(p->core));

    // The flag is set only if the call comes back. Whatever is thrown is accepted, but returning
    // would let the caller go on with a bad handle.
    bool returned = false;
    try {
        pdf_check_handle(p, 5, PDC_OT_FONTHANDLE);
        returned = true;
    } catch (const pdc_exception &) {
    }
    EXPECT_FALSE(returned);
    /* the first error's message is kept */
    EXPECT_EQ(pdc_get_errnum(p->core), 2100);

    returned = false;
    try {
        // The same rule holds for an unknown key: while an error is pending the lookup must not
        // return a value.
        pdf__get_value(p, "nosuchkey", 0);
        returned = true;
    } catch (const pdc_exception &) {
    }
    EXPECT_FALSE(returned);
}
