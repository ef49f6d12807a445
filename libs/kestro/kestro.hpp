/* Kestro PDF library: C++ binding.
 *
 * kestro::Kestro wraps one library object.  Its methods take and return
 * wide strings (UTF-32) and report every library error as a thrown
 * kestro::Kestro::Exception.  Every call goes through the library's API
 * function table, whose header is checked when the object is made.
 *
 *     kestro::Kestro pdf;
 *     try {
 *         std::wstring v = pdf.get_parameter(L"version", 0);
 *     } catch (const kestro::Kestro::Exception &e) {
 *         ... e.get_errnum(), e.get_errmsg(), e.get_apiname() ...
 *     }
 */
#ifndef KESTRO_HPP
#define KESTRO_HPP

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "kestro.h"

namespace kestro {

/* Converter for a string type that already holds UTF-32 (std::wstring with
 * 32-bit characters): the strings reach the library as they are. */
template <class pstring>
class NoOpConverter {
public:
    // Returns a reference to the argument itself and leaves the unnamed scratch string alone, so
    // the result lives only as long as the caller's string. A converter that really converts can
    // fill the scratch string and return that instead, which is why callers supply one.
    static const std::wstring &to_utf32(const pstring &in, std::wstring &)
    {
        return in;
    }
    // Replaces whatever out held with a copy of the text.
    static void from_utf32(const std::wstring &in, pstring &out)
    {
        out = in;
    }
};

// conv must offer the two static functions shown in NoOpConverter, and pstring must be
// default-constructible. A typical method first checks its table slot with require, then converts
// its strings, then makes the library call inside guarded, and last copies any returned text into
// a pstring. The object owns the library handle p from construction to release.
template <class pstring, class conv>
class basic_Kestro {
    // Wide strings are passed on as raw bytes and measured at four bytes a character. With a
    // two-byte wchar_t, utf32_bytes would claim twice the memory the string has.
    static_assert(sizeof(wchar_t) == 4, "the binding hands UTF-32 to the library");

public:
    // Holds its own copies of the texts, so it stays readable after the library object is gone. It
    // does not derive from std::exception, so a handler for that type does not catch it, although
    // it does catch the std::bad_alloc and std::runtime_error thrown elsewhere in this class.
    class Exception {
    public:
        Exception(const pstring &errmsg, int errnum, const pstring &apiname,
                  void *opaque)
            : errmsg(errmsg), errnum(errnum), apiname(apiname), opaque(opaque)
        {
        }
        pstring get_errmsg() const { return errmsg; }
        int get_errnum() const { return errnum; }
        pstring get_apiname() const { return apiname; }
        const void *get_opaque() const { return opaque; }

    private:
        pstring errmsg;
        // The binding uses -1 for errors it raises itself, namely a refused table or an empty
        // slot; otherwise this is the library's number.
        int errnum;
        pstring apiname;
        // Passed along as received; nothing here reads or frees what it points to.
        void *opaque;
    };

    /* The library's own table. */
    basic_Kestro() : basic_Kestro(PDF_get_api())
    {
    }

    /* A given table (for instance one loaded at run time); refused unless
     * its header words are 820, 8 and 0. */
    explicit basic_Kestro(const api_function_table *table) : p(nullptr), api_table(table)
    {
        // The null test has to come first, because the other tests read through the pointer. No
        // function slot is touched until the header has matched.
        if (table == nullptr || table->sizeof_table != PDF_API_TABLE_SIZE
            || table->major != KESTRO_MAJORVERSION || table->minor != KESTRO_MINORVERSION) {
            pstring msg;
            // The wide literal ends in a four-byte zero, so it has the same shape as a UTF-32 text
            // from the library and can go through the same conversion.
            apiretval_to_pstring(reinterpret_cast<const char *>(
                                     L"loaded wrong version of Kestro library"),
                                 msg);
            throw Exception(msg, -1, pstring(), nullptr);
        }
        require(api_table->PDF_new2, "PDF_new2");
        // This call cannot run under guarded, which needs an existing handle and returns at once
        // while p is null.
        p = api_table->PDF_new2(nullptr, nullptr, nullptr, nullptr, nullptr);
        // Without an object there is nothing to ask for a message, so this failure is a
        // std::bad_alloc and not an Exception.
        if (p == nullptr)
            throw std::bad_alloc();
        // When a constructor throws, the destructor of that object does not run. The handle
        // already exists at this point, so it must be released here before the error goes on to
        // the caller.
        try {
            set_cpp_binding_options();
        } catch (...) {
            release();
            throw;
        }
    }

    ~basic_Kestro()
    {
        release();
    }

    // Two copies would share one handle and each would delete it. Declaring these also stops the
    // compiler from generating move operations, so the object has to be passed by reference or
    // pointer.
    basic_Kestro(const basic_Kestro &) = delete;
    basic_Kestro &operator=(const basic_Kestro &) = delete;

    /* ---- documents and pages ---- */

    int begin_document(const pstring &filename, const pstring &optlist)
    {
        require(api_table->PDF_begin_document, "PDF_begin_document");
        int len = 0;
        // File names travel as UTF-16 with a byte count, because an ordinary letter in UTF-16
        // contains a zero byte and a terminator search would stop there. The option list is UTF-8,
        // where a terminator is enough.
        const char *fn = param_to_utf16(filename, len);
        const char *opt = param_to_utf8(optlist);
        int result = 0;
        // The strings are converted before this point on purpose. Each conversion has its own
        // guarded call and may throw, and an exception leaving this lambda would skip the
        // pdf_catch that closes the level.
        guarded([&] { result = api_table->PDF_begin_document(p, fn, len, opt); });
        return result;
    }

    void end_document(const pstring &optlist)
    {
        require(api_table->PDF_end_document, "PDF_end_document");
        const char *opt = param_to_utf8(optlist);
        guarded([&] { api_table->PDF_end_document(p, opt); });
    }

    void set_info(const pstring &key, const pstring &value)
    {
        require(api_table->PDF_set_info2, "PDF_set_info2");
        // The key goes over as zero-terminated UTF-8, while the value goes as UTF-16 with its
        // length in bytes.
        const char *k = param_to_utf8(key);
        int len = 0;
        const char *v = param_to_utf16(value, len);
        guarded([&] { api_table->PDF_set_info2(p, k, v, len); });
    }

    void set_option(const pstring &optlist)
    {
        require(api_table->PDF_set_option, "PDF_set_option");
        const char *opt = param_to_utf8(optlist);
        guarded([&] { api_table->PDF_set_option(p, opt); });
    }

    void begin_page_ext(double width, double height, const pstring &optlist)
    {
        require(api_table->PDF_begin_page_ext, "PDF_begin_page_ext");
        const char *opt = param_to_utf8(optlist);
        guarded([&] { api_table->PDF_begin_page_ext(p, width, height, opt); });
    }

    void end_page_ext(const pstring &optlist)
    {
        require(api_table->PDF_end_page_ext, "PDF_end_page_ext");
        const char *opt = param_to_utf8(optlist);
        guarded([&] { api_table->PDF_end_page_ext(p, opt); });
    }

    /* ---- fonts ---- */

    int load_font(const pstring &fontname, const pstring &encoding, const pstring &optlist)
    {
        require(api_table->PDF_load_font, "PDF_load_font");
        // Three converted strings must be valid together until the call below, so the ring has to
        // keep the earlier ones while the later ones are made. The same holds in fill_textblock.
        const char *fn = param_to_utf8(fontname);
        const char *enc = param_to_utf8(encoding);
        const char *opt = param_to_utf8(optlist);
        int result = 0;
        // The font name is zero-terminated UTF-8, so it goes with a length of 0, unlike the UTF-16
        // names elsewhere that need their byte count.
        guarded([&] { result = api_table->PDF_load_font(p, fn, 0, enc, opt); });
        return result;
    }

    /* ---- import ---- */

    int open_jov_document(const pstring &filename, const pstring &optlist)
    {
        require(api_table->PDF_open_jov_document, "PDF_open_jov_document");
        int len = 0;
        const char *fn = param_to_utf16(filename, len);
        const char *opt = param_to_utf8(optlist);
        int result = 0;
        guarded([&] { result = api_table->PDF_open_jov_document(p, fn, len, opt); });
        return result;
    }

    void close_jov_document(int doc)
    {
        require(api_table->PDF_close_jov_document, "PDF_close_jov_document");
        // There is no return value to test; a failure reaches the caller as an Exception from
        // guarded.
        guarded([&] { api_table->PDF_close_jov_document(p, doc); });
    }

    int open_jov_page(int doc, int pagenumber, const pstring &optlist)
    {
        require(api_table->PDF_open_jov_page, "PDF_open_jov_page");
        const char *opt = param_to_utf8(optlist);
        int result = 0;
        guarded([&] { result = api_table->PDF_open_jov_page(p, doc, pagenumber, opt); });
        return result;
    }

    void close_jov_page(int page)
    {
        require(api_table->PDF_close_jov_page, "PDF_close_jov_page");
        guarded([&] { api_table->PDF_close_jov_page(p, page); });
    }

    int process_jov(int doc, int page, const pstring &optlist)
    {
        require(api_table->PDF_process_jov, "PDF_process_jov");
        const char *opt = param_to_utf8(optlist);
        int result = 0;
        guarded([&] { result = api_table->PDF_process_jov(p, doc, page, opt); });
        return result;
    }

    void fit_jov_page(int page, double x, double y, const pstring &optlist)
    {
        require(api_table->PDF_fit_jov_page, "PDF_fit_jov_page");
        const char *opt = param_to_utf8(optlist);
        guarded([&] { api_table->PDF_fit_jov_page(p, page, x, y, opt); });
    }

    /* ---- object queries: the path is the one argument of the format "%s" ---- */

    double qorm_get_number(int doc, const pstring &path)
    {
        require(api_table->PDF_qorm_get_number, "PDF_qorm_get_number");
        const char *pth = param_to_utf8(path);
        double result = 0.0;
        // Because the path is an argument and not the format, a percent sign in it is plain text.
        // If a path such as "a%d" were the format itself, the library would look for an argument
        // that was never passed.
        guarded([&] { result = api_table->PDF_qorm_get_number(p, doc, "%s", pth); });
        return result;
    }

    pstring qorm_get_string(int doc, const pstring &path)
    {
        require(api_table->PDF_qorm_get_string, "PDF_qorm_get_string");
        const char *pth = param_to_utf8(path);
        const char *result = nullptr;
        guarded([&] { result = api_table->PDF_qorm_get_string(p, doc, "%s", pth); });
        pstring out;
        // The library's text is copied into the caller's own string before returning. A null
        // result becomes an empty string, so the caller cannot tell the two apart.
        apiretval_to_pstring(result, out);
        return out;
    }

    // Unlike the string query, this returns the library's own pointer without copying or
    // converting the bytes. The caller's length pointer is handed to the library as it is, and the
    // size comes back through it.
    const unsigned char *qorm_get_stream(int doc, int *length, const pstring &optlist,
                                         const pstring &path)
    {
        require(api_table->PDF_qorm_get_stream, "PDF_qorm_get_stream");
        const char *opt = param_to_utf8(optlist);
        const char *pth = param_to_utf8(path);
        const unsigned char *result = nullptr;
        guarded([&] {
            result = api_table->PDF_qorm_get_stream(p, doc, length, opt, "%s", pth);
        });
        return result;
    }

    /* ---- Block filling ---- */

    int fill_textblock(int page, const pstring &blockname, const pstring &text,
                       const pstring &optlist)
    {
        require(api_table->PDF_fill_textblock, "PDF_fill_textblock");
        const char *name = param_to_utf8(blockname);
        int len = 0;
        // The block name and options are UTF-8, but the text itself is UTF-16, so its byte count
        // len must travel with it.
        const char *t = param_to_utf16(text, len);
        const char *opt = param_to_utf8(optlist);
        int result = 0;
        guarded([&] { result = api_table->PDF_fill_textblock(p, page, name, t, len, opt); });
        return result;
    }

    int fill_imageblock(int page, const pstring &blockname, int image,
                        const pstring &optlist)
    {
        require(api_table->PDF_fill_imageblock, "PDF_fill_imageblock");
        const char *name = param_to_utf8(blockname);
        const char *opt = param_to_utf8(optlist);
        int result = 0;
        guarded([&] { result = api_table->PDF_fill_imageblock(p, page, name, image, opt); });
        return result;
    }

    int fill_pdfblock(int page, const pstring &blockname, int contents,
                      const pstring &optlist)
    {
        require(api_table->PDF_fill_pdfblock, "PDF_fill_pdfblock");
        const char *name = param_to_utf8(blockname);
        const char *opt = param_to_utf8(optlist);
        int result = 0;
        guarded([&] { result = api_table->PDF_fill_pdfblock(p, page, name, contents, opt); });
        return result;
    }

    /* ---- layers, bookmarks, annotations ---- */

    int define_layer(const pstring &name, const pstring &optlist)
    {
        require(api_table->PDF_define_layer, "PDF_define_layer");
        int len = 0;
        const char *n = param_to_utf16(name, len);
        const char *opt = param_to_utf8(optlist);
        int result = 0;
        guarded([&] { result = api_table->PDF_define_layer(p, n, len, opt); });
        return result;
    }

    void set_layer_dependency(const pstring &type, const pstring &optlist)
    {
        require(api_table->PDF_set_layer_dependency, "PDF_set_layer_dependency");
        // Keyword arguments such as this one are narrowed to single bytes. A character that does
        // not fit ends the method with a std::runtime_error before the library function is called.
        const char *t = param_to_bytes(type);
        const char *opt = param_to_utf8(optlist);
        guarded([&] { api_table->PDF_set_layer_dependency(p, t, opt); });
    }

    void begin_layer(int layer)
    {
        require(api_table->PDF_begin_layer, "PDF_begin_layer");
        guarded([&] { api_table->PDF_begin_layer(p, layer); });
    }

    void end_layer()
    {
        require(api_table->PDF_end_layer, "PDF_end_layer");
        guarded([&] { api_table->PDF_end_layer(p); });
    }

    int create_bookmark(const pstring &text, const pstring &optlist)
    {
        require(api_table->PDF_create_bookmark, "PDF_create_bookmark");
        int len = 0;
        const char *t = param_to_utf16(text, len);
        const char *opt = param_to_utf8(optlist);
        int result = 0;
        guarded([&] { result = api_table->PDF_create_bookmark(p, t, len, opt); });
        return result;
    }

    void create_annotation(double llx, double lly, double urx, double ury,
                           const pstring &type, const pstring &optlist)
    {
        require(api_table->PDF_create_annotation, "PDF_create_annotation");
        const char *t = param_to_bytes(type);
        const char *opt = param_to_utf8(optlist);
        guarded([&] { api_table->PDF_create_annotation(p, llx, lly, urx, ury, t, opt); });
    }

    /* ---- graphics ---- */

    void setcolor(const pstring &fstype, const pstring &colorspace, double c1, double c2,
                  double c3, double c4)
    {
        require(api_table->PDF_setcolor, "PDF_setcolor");
        // Both keywords are converted before the color call, so a refused character in either one
        // leaves the color unchanged. The four components are passed on whatever the color space
        // is.
        const char *f = param_to_bytes(fstype);
        const char *cs = param_to_bytes(colorspace);
        guarded([&] { api_table->PDF_setcolor(p, f, cs, c1, c2, c3, c4); });
    }

    void moveto(double x, double y)
    {
        require(api_table->PDF_moveto, "PDF_moveto");
        guarded([&] { api_table->PDF_moveto(p, x, y); });
    }

    void lineto(double x, double y)
    {
        require(api_table->PDF_lineto, "PDF_lineto");
        guarded([&] { api_table->PDF_lineto(p, x, y); });
    }

    void rect(double x, double y, double width, double height)
    {
        require(api_table->PDF_rect, "PDF_rect");
        guarded([&] { api_table->PDF_rect(p, x, y, width, height); });
    }

    void stroke()
    {
        require(api_table->PDF_stroke, "PDF_stroke");
        guarded([&] { api_table->PDF_stroke(p); });
    }

    /* ---- errors and parameters ---- */

    pstring get_errmsg()
    {
        require(api_table->PDF_get_errmsg, "PDF_get_errmsg");
        const char *result = nullptr;
        // Asks the library on demand, in a try level of its own. After a caught Exception this is
        // not needed, since the exception already carries message, number and function name.
        guarded([&] { result = api_table->PDF_get_errmsg(p); });
        pstring out;
        apiretval_to_pstring(result, out);
        return out;
    }

    int get_errnum()
    {
        require(api_table->PDF_get_errnum, "PDF_get_errnum");
        int result = 0;
        guarded([&] { result = api_table->PDF_get_errnum(p); });
        return result;
    }

    pstring get_apiname()
    {
        require(api_table->PDF_get_apiname, "PDF_get_apiname");
        const char *result = nullptr;
        guarded([&] { result = api_table->PDF_get_apiname(p); });
        pstring out;
        apiretval_to_pstring(result, out);
        return out;
    }

    pstring get_parameter(const pstring &key, double modifier)
    {
        require(api_table->PDF_get_parameter, "PDF_get_parameter");
        // The key is narrowed to bytes, but the value comes back as UTF-32 and is widened into a
        // pstring like the other returned texts.
        const char *k = param_to_bytes(key);
        const char *result = nullptr;
        guarded([&] { result = api_table->PDF_get_parameter(p, k, modifier); });
        pstring out;
        apiretval_to_pstring(result, out);
        return out;
    }

    /* ---- text crossing the binding ---- */

    /* UTF-8, zero-terminated; held by the library object's string ring. */
    const char *param_to_utf8(const pstring &s)
    {
        require(api_table->PDF_utf32_to_utf8, "PDF_utf32_to_utf8");
        std::wstring scratch;
        // w refers either to s or to scratch, so both must outlive the call. They are declared
        // outside the lambda so that a jump out of the library does not skip their destructors.
        const std::wstring &w = conv::to_utf32(s, scratch);
        const char *result = "";
        guarded([&] {
            result = api_table->PDF_utf32_to_utf8(p, reinterpret_cast<const char *>(w.c_str()),
                                                  utf32_bytes(w), nullptr);
        });
        // Callers can pass the result on without a null test. The pointer belongs to the library
        // object and must not be freed.
        return result != nullptr ? result : "";
    }

    /* UTF-16 in the machine's byte order and its length in bytes. */
    const char *param_to_utf16(const pstring &s, int &len)
    {
        require(api_table->PDF_utf32_to_utf16, "PDF_utf32_to_utf16");
        std::wstring scratch;
        const std::wstring &w = conv::to_utf32(s, scratch);
        const char *result = "";
        int size = 0;
        guarded([&] {
            result = api_table->PDF_utf32_to_utf16(p, reinterpret_cast<const char *>(w.c_str()),
                                                   utf32_bytes(w), "", &size);
        });
        // Written only after the conversion has succeeded; if guarded throws, the caller's len
        // keeps its earlier value.
        len = size;
        return result != nullptr ? result : "";
    }

    /* One byte per character; a character above 255 is refused. */
    const char *param_to_bytes(const pstring &s)
    {
        require(api_table->PDF_deflate_unicode, "PDF_deflate_unicode");
        std::wstring scratch;
        const std::wstring &w = conv::to_utf32(s, scratch);
        int highchar = 0;
        const char *result = "";
        guarded([&] {
            // The 4 is the width of one input character in bytes. A null result means a character
            // did not fit, and highchar then names it.
            result = api_table->PDF_deflate_unicode(p, reinterpret_cast<const char *>(w.c_str()),
                                                    utf32_bytes(w), 4, &highchar);
        });
        // The result starts as an empty string, so null can only have come from the library. For
        // example, U+00E9 is 233 and fits in a byte, while U+20AC does not and is reported as
        // '0x20ac'.
        if (result == nullptr) {
            // A 32-bit value prints as at most eight hex digits plus the terminator, so 16 bytes
            // are enough.
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(highchar));
            throw std::runtime_error(
                std::string("basic_Kestro::param_to_bytes: high Unicode character '0x") + hex
                + "' is not supported in this character string");
        }
        return result;
    }

    /* A zero-terminated UTF-32 text of the library (or null) as pstring. */
    static void apiretval_to_pstring(const char *text, pstring &out)
    {
        std::wstring w;
        if (text != nullptr) {
            for (size_t i = 0;; i += 4) {
                char32_t c;
                // Copying the bytes avoids reading a char pointer as a wider type, which would
                // demand suitable alignment.
                std::memcpy(&c, text + i, 4);
                if (c == 0)
                    break;
                w.push_back(static_cast<wchar_t>(c));
            }
        }
        conv::from_utf32(w, out);
    }

private:
    static int utf32_bytes(const std::wstring &w)
    {
        // The terminator is not counted: L"abc" gives 12. The int can hold the size of strings up
        // to 536,870,911 characters.
        return static_cast<int>(w.size() * 4);
    }

    /* The seven parameters that make the library talk UTF-32 to us; the
     * order matters, since unicaplang then admits only these formats. */
    void set_cpp_binding_options()
    {
        static const char *const params[][2] = {
            {"objorient", "true"},     {"apitextformat", "utf32"},
            {"binding", "C++"},        {"unicaplang", "true"},
            {"textformat", "auto2"},   {"hypertextformat", "auto2"},
            {"hypertextencoding", ""},
        };
        require(api_table->PDF_set_parameter, "PDF_set_parameter");
        // One try level covers the whole loop, so the first refused parameter ends it and the
        // later ones are not set. The constructor then releases the object and the error goes to
        // its caller. The loop works on plain pointers only, so the jump leaves nothing
        // undestroyed.
        guarded([&] {
            for (const auto &kv : params)
                api_table->PDF_set_parameter(p, kv[0], kv[1]);
        });
    }

    /* Runs one library call inside a try level of the object: an error
     * raised there comes back to setjmp, and is thrown as Exception once
     * the level is closed.  The call must leave nothing to destroy behind
     * it, since the library's jump does not unwind it. */
    template <class F>
    void guarded(F &&call)
    {
        // With no handle the call is skipped without an error, and the caller's result variable
        // keeps the value it was initialized with, such as 0 or null.
        if (p == nullptr)
            return;
        pdf_jmpbuf *jb = pdf_jbuf(p);
        if (jb == nullptr)
            return;
        // setjmp returns 0 the first time, so the call runs. If the library jumps back, it returns
        // non-zero and control goes straight on to pdf_catch. It must stay in this function,
        // because the saved position is valid only while the frame that called setjmp is still
        // active.
        if (setjmp(jb->jbuf) == 0)
            call();
        // Reached both after a normal return and after a jump, so the try level is closed either
        // way. It has to come before the throw, which would otherwise leave the level open.
        if (pdf_catch(p))
            throw_library_error();
    }

    [[noreturn]] void throw_library_error()
    {
        // The message and function name are copied into local strings first, so the exception does
        // not depend on memory held by the library object.
        pstring errmsg, apiname;
        apiretval_to_pstring(PDF_get_errmsg(p), errmsg);
        apiretval_to_pstring(PDF_get_apiname(p), apiname);
        int errnum = PDF_get_errnum(p);
        void *opaque = PDF_get_opaque(p);
        throw Exception(errmsg, errnum, apiname, opaque);
    }

    /* A slot that this library does not fill is refused before any call. */
    template <class Fn>
    void require(Fn fn, const char *name)
    {
        // The template accepts a slot of whatever function pointer type. Since methods call this
        // before converting their arguments, a missing function is reported without any library
        // work having been done, and the object stays usable.
        if (fn != nullptr)
            return;
        // Builds the message and the function name from the same text: an empty slot for
        // "PDF_rect" gives "Function 'PDF_rect' is not available in this Kestro library", number
        // -1 and apiname "PDF_rect".
        std::wstring wname;
        for (const char *c = name; *c != '\0'; ++c)
            wname.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
        std::wstring w = L"Function '" + wname + L"' is not available in this Kestro library";
        pstring msg, api;
        conv::from_utf32(w, msg);
        conv::from_utf32(wname, api);
        throw Exception(msg, -1, api, nullptr);
    }

    // Shared by the destructor and the constructor's error path. It calls the library directly,
    // because guarded can throw and an exception leaving a noexcept function would end the
    // program.
    void release() noexcept
    {
        if (p != nullptr && api_table != nullptr && api_table->PDF_delete != nullptr)
            api_table->PDF_delete(p);
        // Clearing the handle makes a second call do nothing.
        p = nullptr;
    }

    // Owned by this object; null until PDF_new2 has succeeded and again after release.
    PDF *p;
    // Borrowed, not copied or freed. The table must outlive the object, since even the destructor
    // reads a slot from it.
    const api_function_table *api_table;
};

// The ready-made form for std::wstring, where conversion on the way in costs no copy.
typedef basic_Kestro<std::wstring, NoOpConverter<std::wstring> > Kestro;

}  // namespace kestro

#endif
