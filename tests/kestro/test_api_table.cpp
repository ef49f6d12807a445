/* The API function table: header words, fixed slots, and the entries of
 * the functions that this build provides. */
#include <gtest/gtest.h>

#include <cstddef>

#include "kestro.h"

namespace {

// Pins the binary layout that a compiled client relies on: the leading version words, the byte
// offsets of selected members and the addresses stored in the members. The offset check works on
// the struct type alone, while the other two read the table that PDF_get_api returns. Together
// they tie a member name to a slot number and that slot to an exported function, so a shifted
// member shows as a wrong offset and a misassigned entry as a wrong address. The tests only read
// the table, so they can run in any order.
TEST(ApiTable, HeaderWords)
{
    const api_function_table *t = PDF_get_api();
    ASSERT_NE(t, nullptr);
    // 820 is 205 slots times 4 and stays so with 8-byte pointers, where the struct itself takes
    // 1640 bytes. The word is a fixed mark to compare, not a size to copy or allocate by.
    EXPECT_EQ(t->sizeof_table, 820);
    EXPECT_EQ(t->major, 8);
    EXPECT_EQ(t->minor, 0);
    EXPECT_EQ(t->revision, 6);
    EXPECT_EQ(t->reserved, 0);
    EXPECT_EQ(PDF_get_api(), t) << "one static table";

    /* the header words themselves are pointer-sized slots 0 to 4 */
    const long *words = reinterpret_cast<const long *>(t);
    // Reading the header as an array of long needs long to be as wide as a pointer; words[3] is
    // then the revision, at byte 24 with 8-byte pointers.
    EXPECT_EQ(words[0], 820);
    EXPECT_EQ(words[3], 6);
    // Five header words and the function slots 5 to 204 make 205.
    EXPECT_EQ(sizeof(api_function_table), 205 * sizeof(void *));
}

/* A client compiled against the table reaches each function at a fixed
 * slot: the slot times the pointer size. */
TEST(ApiTable, SlotsAreFixed)
{
    struct Case {
        const char *name;
        size_t offset;
        int slot;
    };
    // The slots are literal numbers, so a member inserted ahead of an entry moves its offset but
    // not its expectation. The last entry, 204, is the end of the table and catches a shift
    // anywhere before it.
    const Case cases[] = {
        {"PDF_activate_item", offsetof(api_function_table, PDF_activate_item), 5},
        {"PDF_begin_document", offsetof(api_function_table, PDF_begin_document), 26},
        {"PDF_begin_page_ext", offsetof(api_function_table, PDF_begin_page_ext), 34},
        {"PDF_close_jov_document", offsetof(api_function_table, PDF_close_jov_document), 47},
        {"PDF_create_annotation", offsetof(api_function_table, PDF_create_annotation), 57},
        {"PDF_deflate_unicode", offsetof(api_function_table, PDF_deflate_unicode), 66},
        {"PDF_delete", offsetof(api_function_table, PDF_delete), 67},
        {"PDF_end_document", offsetof(api_function_table, PDF_end_document), 75},
        {"PDF_fill_imageblock", offsetof(api_function_table, PDF_fill_imageblock), 88},
        {"PDF_fill_textblock", offsetof(api_function_table, PDF_fill_textblock), 91},
        {"PDF_get_api", offsetof(api_function_table, PDF_get_api), 98},
        {"PDF_get_apiname", offsetof(api_function_table, PDF_get_apiname), 99},
        {"PDF_get_errnum", offsetof(api_function_table, PDF_get_errnum), 102},
        {"PDF_get_parameter", offsetof(api_function_table, PDF_get_parameter), 106},
        {"PDF_new2", offsetof(api_function_table, PDF_new2), 128},
        {"PDF_qorm_get_stream", offsetof(api_function_table, PDF_qorm_get_stream), 139},
        {"PDF_set_info2", offsetof(api_function_table, PDF_set_info2), 155},
        {"PDF_set_parameter", offsetof(api_function_table, PDF_set_parameter), 158},
        {"PDF_setcolor", offsetof(api_function_table, PDF_setcolor), 161},
        {"PDF_stroke", offsetof(api_function_table, PDF_stroke), 191},
        {"PDF_utf32_to_utf8", offsetof(api_function_table, PDF_utf32_to_utf8), 196},
        {"PDF_utf32_to_utf16", offsetof(api_function_table, PDF_utf32_to_utf16), 199},
        {"PDF_xshow", offsetof(api_function_table, PDF_xshow), 200},
        {"pdf_catch", offsetof(api_function_table, pdf_catch), 201},
        {"pdf_exit_try", offsetof(api_function_table, pdf_exit_try), 202},
        {"pdf_jbuf", offsetof(api_function_table, pdf_jbuf), 203},
        {"pdf_rethrow", offsetof(api_function_table, pdf_rethrow), 204},
    };
    // With 8-byte pointers PDF_begin_document must lie at 26 * 8 = 208 and pdf_rethrow at 204 * 8
    // = 1632, the last 8 of the 1640 bytes.
    for (const Case &c : cases)
        EXPECT_EQ(c.offset, PDF_API_SLOT_OFFSET(c.slot)) << c.name;
}

/* The functions that this build provides sit in their slots; reaching one
 * through the table is calling the exported function. */
TEST(ApiTable, ProvidedFunctionsFillTheirSlots)
{
    const api_function_table *t = PDF_get_api();
    // The addresses are held as const void * because the functions differ in signature and could
    // not share one array otherwise.
    struct Case {
        const char *name;
        const void *slot;
        const void *function;
    };
// One name yields the message text, the table member and the exported function, so an entry can't
// compare two different functions by a slip. The macro expects the table pointer to be called t.
#define K_CASE(fn) {#fn, reinterpret_cast<const void *>(t->fn), reinterpret_cast<const void *>(&fn)}
    const Case cases[] = {
        K_CASE(PDF_add_portfolio_file), K_CASE(PDF_add_portfolio_folder),
        K_CASE(PDF_add_table_cell),     K_CASE(PDF_begin_font),
        K_CASE(PDF_begin_glyph),        K_CASE(PDF_boot),
        K_CASE(PDF_check_context),      K_CASE(PDF_create_3dview),
        K_CASE(PDF_create_field),       K_CASE(PDF_create_fieldgroup),
        K_CASE(PDF_create_pvf),         K_CASE(PDF_deflate_unicode),
        K_CASE(PDF_delete),             K_CASE(PDF_delete_pvf),
        K_CASE(PDF_delete_table),       K_CASE(PDF_end_font),
        K_CASE(PDF_end_glyph),          K_CASE(PDF_fit_table),
        K_CASE(PDF_get_api),            K_CASE(PDF_get_apiname),
        K_CASE(PDF_get_errmsg),         K_CASE(PDF_get_errnum),
        K_CASE(PDF_get_majorversion),   K_CASE(PDF_get_minorversion),
        K_CASE(PDF_get_opaque),         K_CASE(PDF_get_parameter),
        K_CASE(PDF_get_value),          K_CASE(PDF_info_table),
        K_CASE(PDF_load_3ddata),        K_CASE(PDF_new),
        K_CASE(PDF_new2),               K_CASE(PDF_set_option),
        K_CASE(PDF_set_parameter),      K_CASE(PDF_set_value),
        K_CASE(PDF_shutdown),           K_CASE(PDF_utf16_to_utf32),
        K_CASE(PDF_utf16_to_utf8),      K_CASE(PDF_utf32_to_utf16),
        K_CASE(PDF_utf32_to_utf8),      K_CASE(PDF_utf8_to_utf16),
        K_CASE(PDF_utf8_to_utf32),      K_CASE(pdf_catch),
        K_CASE(pdf_exit_try),           K_CASE(pdf_jbuf),
        K_CASE(pdf_rethrow),
    };
#undef K_CASE
    for (const Case &c : cases)
        EXPECT_EQ(c.slot, c.function) << c.name;

    // These go through the slots as a client does; the calls need no context, and PDF_get_value
    // answers "revision" even for a null one.
    EXPECT_EQ(t->PDF_get_api(), t);
    EXPECT_EQ(t->PDF_get_majorversion(), 8);
    EXPECT_EQ(t->PDF_get_value(nullptr, "revision", 0), 6);
}

}  // namespace
