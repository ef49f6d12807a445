/* libFuzzer target: fixed object-query paths over arbitrary documents:
 * every simple pseudo object, pages with boxes, labels, Blocks, contents
 * and emptiness, the resource lists with their pseudo keys, name trees,
 * outline, fields and articles.  The first byte chooses the required mode
 * and a password. */
#include "fuzz_qorm_common.h"

namespace {

// Opens the input after its first byte as a document and puts three tables of paths to it, plain
// ones once and the templates with small indices filled in. A running counter, how, goes up with
// each path, so neighbouring entries use different getters. Indices beyond what the document holds
// are asked as well, and errors stay inside the guarded call of each path.
const char *paths[] = {
    "filename", "filesize", "linearized", "pdfversion", "fullpdfversion", "pdfversionstring",
    "qormmodename", "tagged", "pdfa", "pdfx", "pdfe", "encrypt/description", "encrypt/nocopy",
    "length:objects", "length:pages", "/Info/Title", "/Root/Metadata", "type:/Root/Lang",
    "length:/Root", "qormid:/Root/Pages", "objectid:/Root/Pages/Kids",
};

// Each entry must hold exactly one %d, since ask_fmt passes one int to it as a format. With 27
// entries, an odd number, the same path meets a different getter on each of the three pages.
const char *page_paths[] = {
    "pages[%d]/width", "pages[%d]/height", "pages[%d]/Rotate", "pages[%d]/label",
    "pages[%d]/isempty", "pages[%d]/contents", "length:pages[%d]", "pages[%d][0].key",
    "pages[%d][1]", "pages[%d][2][0]", "pages[%d]/MediaBox[2]", "pages[%d]/CropBox[0]",
    "length:pages[%d]/Resources", "length:pages[%d]/blocks", "pages[%d]/blocks[0].key",
    "pages[%d]/blocks[0]/rect[0]", "pages[%d]/blocks[1]/rect[3]", "pages[%d]/blocks/B1/rect[2]",
    "length:pages[%d]/annots", "pages[%d]/annots[0]/destpage", "pages[%d]/annots[0]/Contents",
    "length:pages[%d]/colorspaces", "length:pages[%d]/fonts", "length:pages[%d]/images",
    "length:pages[%d]/templates", "length:pages[%d]/patterns", "length:pages[%d]/shadings",
};

// These also take exactly one %d each. The 32 entries are a multiple of four, so a path keeps its
// getter for all four indices and only the start value of how changes it.
const char *list_paths[] = {
    "colorspaces[%d]/name", "colorspaces[%d]/components", "colorspaces[%d]/alternateid",
    "colorspaces[%d]/baseid", "colorspaces[%d]/colorantname", "colorspaces[%d]/csarray[1]",
    "colorspaces[%d]/alternateonly", "fonts[%d]/name", "fonts[%d]/type", "fonts[%d]/embedded",
    "qormid:fonts[%d]", "images[%d]/bpc", "images[%d]/filterinfo/name", "images[%d]/Width",
    "images[%d]/colorspaceid", "images[%d]", "shadings[%d]/colorspaceid", "templates[%d]",
    "extgstates[%d]", "patterns[%d]", "properties[%d]", "names/Dests[%d].key",
    "names/Dests[%d]/destpage", "bookmarks[%d]/Title", "bookmarks[%d]/destpage",
    "bookmarks[%d]/level", "fields[%d]/fullname", "fields[%d]/FT", "fields[%d]/V",
    "fields[%d]/Opt[0]", "articles[%d]/beads[0]/destpage", "length:articles[%d]/beads",
};

void ask_fmt(jov_qorm *q, const char *fmt, int n, int how)
{
    char path[128];
    std::snprintf(path, sizeof path, fmt, n);
    fuzzqorm::ask(q, path, how);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One byte for the choices and at least one byte of document are needed.
    if (size < 2 || size > 262144)
        return 0;
    int flags = data[0];
    pdc_core *pdc = fuzzjov::core();
    jov *j = jov_new(pdc);
    fuzzjov::memsrc m{data + 1, size - 1, 0};
    const char *pw = (flags & 4) ? "user" : (flags & 8) ? "master" : nullptr;
    // Low bits 1, 2 and 3 give modes 0, 1 and 2, and 0 also gives 2. For example, 0x65 opens in
    // mode 0 with the password "user" and starts how at 6, so "filename" is asked as a stream
    // converted to Unicode.
    jov_qorm *q = fuzzqorm::open(j, &m, flags & 3 ? (flags & 3) - 1 : 2, pw);
    if (q != nullptr) {
        int how = flags >> 4;
        for (const char *p : paths)
            fuzzqorm::ask(q, p, how++);
        for (int n = 0; n < 3; n++)
            for (const char *p : page_paths)
                ask_fmt(q, p, n, how++);
        for (int n = 0; n < 4; n++)
            for (const char *p : list_paths)
                ask_fmt(q, p, n, how++);
        // With how fixed at 0 these are always asked as numbers, whatever the first byte was.
        for (const char *p : {"length:colorspaces", "length:fonts", "length:images",
                              "length:names/Dests", "length:bookmarks", "length:fields",
                              "names/Dests/a/destpage", "bookmarks[0]/destpage"})
            fuzzqorm::ask(q, p, 0);
        jov_qorm_delete(q);
    }
    jov_delete(j);
    return 0;
}
