/* libFuzzer target: the option-list parser over arbitrary text, against a
 * table with every value type and the flags that change parsing, then the
 * value fetchers on what it accepted. */
#include <cstddef>
#include <cstdint>
#include <string>

#include "pc_core.h"
#include "pc_optparse.h"
#include "pc_unicode.h"

namespace {

// Parses the input as an option list against the table below and, when a result comes back, passes
// it to fetch_all, which walks the same table and fetches each option by its type. Every input has
// its own core, made first and deleted last. A library error is caught in the try frame and ends
// the work on that input, after which the core is still cleaned up.
void quiet(void *, int, const char *) {}

// The values are single bits, so or-ed keywords stay distinct: red and blue give 5.
const pdc_keyconn colours[] = {{"red", 1}, {"green", 2}, {"blue", 4}, PDC_KEY_TERMINATE};
// Both values lie within the ranges of the options that use this list, 0 to 100 and 0 to 1000.
const pdc_keyconn sizes[] = {{"small", 8}, {"large", 72}, PDC_KEY_TERMINATE};
const pdc_keyconn uninames[] = {{"space", 0x20}, {"euro", 0x20AC}, PDC_KEY_TERMINATE};

// The terminator must stay last, since fetch_all stops at its null name.
const pdc_defopt table[] = {
    {"flag", PDC_OT_BOOLEAN, 0, 1, 1, 0, 0, nullptr},
    {"flags", PDC_OT_BOOLEAN, 0, 1, 8, 0, 0, nullptr},
    {"name", PDC_OT_STRING, PDC_OF_NOBLANKS, 1, 1, 0, 64, nullptr},
    {"text", PDC_OT_STRING, PDC_OF_KEEPTEXT, 1, 1, 0, 1024, nullptr},
    {"words", PDC_OT_STRING, PDC_OF_EVENCOUNT, 1, 54, 1, 64, nullptr},
    {"odd", PDC_OT_STRING, PDC_OF_ODDCOUNT, 1, 9, 0, 64, nullptr},
    {"file", PDC_OT_STRING, PDC_OF_FILENAME, 1, 1, 0, 1024, nullptr},
    {"pairs", PDC_OT_STRING, PDC_OF_PAIRS, 1, 16, 0, 64, nullptr},
    {"colour", PDC_OT_KEYWORD, 0, 1, 1, 0, 0, colours},
    {"colours", PDC_OT_KEYWORD, PDC_OF_ORVALUES, 1, 3, 0, 0, colours},
    {"casekey", PDC_OT_KEYWORD, PDC_OF_CASESENSITIVE, 1, 1, 0, 0, colours},
    {"count", PDC_OT_INTEGER, PDC_OF_NONZERO, 1, 1, -1000, 1000, nullptr},
    {"sizes", PDC_OT_INTEGER, 0, 1, 4, 0, 100, sizes},
    {"onlykeys", PDC_OT_INTEGER, PDC_OF_KEYWORDSONLY, 1, 1, 0, 100, sizes},
    {"ratio", PDC_OT_FLOAT, PDC_OF_PERCENT, 1, 2, -1e6, 1e6, nullptr},
    {"range", PDC_OT_FLOAT, PDC_OF_PERCENT | PDC_OF_PERCENTRANGE, 1, 2, 0, 1, nullptr},
    {"width", PDC_OT_DOUBLE, PDC_OF_RELATIVE, 1, 4, PDC_FLOAT_MIN, PDC_FLOAT_MAX, nullptr},
    {"first", PDC_OT_DOUBLE, PDC_OF_FIRSTKEYWORD, 1, 3, 0, 1000, sizes},
    {"scale", PDC_OT_SCALAR, PDC_OF_NONZERO, 1, 2, -1e6, 1e6, nullptr},
    {"char", PDC_OT_UNICODE, 0, 1, 1, 0, 0x10FFFF, uninames},
    {"box", PDC_OT_POLYLINE, PDC_OF_BOX, 1, 1, 0, 0, nullptr},
    {"line", PDC_OT_POLYLINE, PDC_OF_PERCENT, 1, 4, 0, 0, nullptr},
    {"circle", PDC_OT_POLYLINE, PDC_OF_CIRCLE, 1, 1, 0, 0, nullptr},
    {"curve", PDC_OT_POLYLINE, PDC_OF_BEZIER, 1, 1, 0, 0, nullptr},
    {"closed", PDC_OT_POLYLINE, PDC_OF_CLOSED | PDC_OF_BEZIER, 1, 1, 0, 0, nullptr},
    {"font", PDC_OT_FONTHANDLE, 0, 1, 2, 0, 0, nullptr},
    {"yields", PDC_OT_INTEGER, PDC_OF_YIELDS, 1, 1, 0, 10, nullptr},
    {"special", PDC_OT_BOOLEAN, PDC_OF_SPECIAL, 1, 1, 0, 0, nullptr},
    {"pdf15", PDC_OT_BOOLEAN, PDC_OF_PDF15, 1, 1, 0, 0, nullptr},
    {"dep", PDC_OT_BOOLEAN, PDC_OF_DEPRECATED8, 1, 1, 0, 0, nullptr},
    PDC_OPT_TERMINATE
};

/* fetches every option the list gave, as its type says */
void fetch_all(pdc_core *pdc, pdc_resopt *res)
{
    // Room for 128 doubles, aligned for them. The fetch is not told this size, so a new option
    // with many values must still fit.
    alignas(double) unsigned char values[64 * 16];
    for (const pdc_defopt *d = table; d->name != nullptr; d++) {
        char **strings = nullptr;
        bool strtype = d->type == PDC_OT_STRING;
        // Just one destination is given: strings come back through a pointer, other types are
        // written into the buffer.
        int n = pdc_get_optvalues(d->name, res, strtype ? nullptr : values,
                                  strtype ? &strings : nullptr);
        // This also keeps the index n - 1 below from being negative.
        if (n <= 0)
            continue;
        // These queries take no option name and rely on the fetch just made, so they must come
        // before another one.
        pdc_is_lastopt_utf8(res);
        pdc_is_lastopt_percent(res, 0);
        pdc_is_lastopt_relative(res, n - 1);
        if (strtype) {
            char **u8 = nullptr;
            pdc_get_opt_utf8strings(pdc, d->name, res, 0, &u8);
        }
    }
    // Asked for whether or not the list gave the option; a name that comes back is freed here.
    char *fn = pdc_get_opt_filename(pdc, "file", res);
    if (fn != nullptr)
        pdc_free(pdc, fn);
    pdc_has_special_options(res);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The parser takes a C string, so the copy supplies the final zero, and text after a zero byte
    // in the input is not seen.
    std::string text(reinterpret_cast<const char *>(data), size);
    pdc_core *pdc = pdc_new_core(quiet, nullptr, nullptr, nullptr, nullptr, "Kestro", "8", "8");
    {
        pdc_try_frame frame(pdc);
        try {
            pdc_char_callback cb;
            pdc_init_char_callback(&cb);
            // The parity of the size picks the mode, which leaves all the bytes to the text.
            cb.mode = (size & 1) ? -1 : -2;
            pdc_resopt *res =
                pdc_parse_optionlist_ext(pdc, text.c_str(), table, &cb, pdc_true);
            // Set up before the fetching, so the guard also covers a fetch that raises.
            pdc_optlist_guard guard(pdc, res);
            if (res != nullptr)
                fetch_all(pdc, res);
        } catch (const pdc_exception &) {
            frame.catch_intern();
        }
    }
    // Needs the core, so it comes before the deletion.
    pdc_tmlist_cleanup(pdc);
    pdc_delete_core(pdc);
    return 0;
}
