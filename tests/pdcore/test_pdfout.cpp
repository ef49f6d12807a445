/* The object writer: names, strings, text strings, file names, numbers,
 * objects, streams and their lengths, compression, object streams, output
 * targets (memory, file, write procedure) and their failures. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <libdeflate.h>
#include <zlib.h>

#include "pc_printf.h"
#include "pc_util.h"
#include "pdf_readers.h"
#include "pdfout_testkit.h"

using namespace pdfouttest;

namespace {

/* ---------------------------------------------------------------------- */
/* names, strings, numbers                                                 */

TEST_F(OutputTest, NamesEscapeDelimitersAndBytesOutsidePrintableAscii)
{
    // The unescaped range runs from 0x21 to 0x7E, so '!' and '~' pass while 0x01 and 0x7F become
    // '#' with two uppercase hex digits. Delimiters inside that range are escaped as well, and so
    // is '#' itself, since a reader would otherwise take "#23" in a name for an escape.
    const struct {
        std::string in;
        const char *want;
    } cases[] = {
        {"Plain", "/Plain"},
        {"A B", "/A#20B"},
        {"a/b", "/a#2Fb"},
        {"\xE4", "/#E4"},
        {"x#y", "/x#23y"},
        {"()<>[]{}%", "/#28#29#3C#3E#5B#5D#7B#7D#25"},
        {std::string("\x01\x7F~!", 4), "/#01#7F~!"},
    };
    for (const auto &c : cases) {
        std::string got = bytes_of(170, [&] { pdc_put_pdfname(out, c.in.data(), c.in.size()); });
        EXPECT_EQ(got, c.want) << c.in;
    }
    /* length 0: up to the terminating zero */
    EXPECT_EQ(bytes_of(170, [&] { pdc_put_pdfname(out, "Type", 0); }), "/Type");
}

TEST_F(OutputTest, StringsEscapeParenthesesBackslashesAndLineEnds)
{
    // Zero, tab and 0xFF pass through raw. The cases that hold a zero byte give their length,
    // because a std::string built from a bare literal would end at that byte.
    const struct {
        std::string in;
        std::string want;
    } cases[] = {
        {"abc", "(abc)"},
        {"a(b)c", "(a\\(b\\)c)"},
        {"back\\slash", "(back\\\\slash)"},
        {"\n\r", "(\\n\\r)"},
        {std::string("\0\t\xFF", 3), std::string("(\0\t\xFF)", 5)},
    };
    for (const auto &c : cases) {
        std::string got =
            bytes_of(170, [&] { pdc_put_pdfstring(out, c.in.data(), c.in.size()); });
        EXPECT_EQ(got, c.want);
    }

    /* every byte: only the five above change */
    std::string bin = all_bytes();
    // The expected text is built from 0 upwards, so all_bytes has to deliver the 256 values in
    // ascending order. Five of them gain a backslash, which with the two parentheses makes 263
    // bytes.
    std::string got = bytes_of(170, [&] { pdc_put_pdfstring(out, bin.data(), bin.size()); });
    std::string want = "(";
    for (int i = 0; i < 256; i++) {
        if (i == '\n')
            want += "\\n";
        else if (i == '\r')
            want += "\\r";
        else if (i == '(' || i == ')' || i == '\\')
            want += std::string("\\") + (char) i;
        else
            want.push_back((char) i);
    }
    EXPECT_EQ(got, want + ")");
}

TEST_F(OutputTest, LongStringsNeedPdf16)
{
    // One byte more than the 65535 allowed below version 1.6. The letter needs no escape, so the
    // sizes checked further down are the string plus its two parentheses.
    std::string big(65536, 'x');
    // The error leaves bytes_of halfway, with the output still open. That is why
    // pdc_cleanup_output has to run before the same out is used for the next document.
    int err = raised(pdc, [&] {
        bytes_of(150, [&] { pdc_put_pdfstring(out, big.data(), big.size()); });
    });
    EXPECT_EQ(err, 1934);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Text string too long (> 65535)");
    pdc_cleanup_output(out, pdc_false);

    std::string s65535(65535, 'y');
    // The longest string that passes at 1.5 gives 65535 + 2 bytes. The string refused above is
    // accepted at 1.6 and gives 65536 + 2.
    EXPECT_EQ(bytes_of(150, [&] { pdc_put_pdfstring(out, s65535.data(), s65535.size()); }).size(),
              65537u);
    EXPECT_EQ(bytes_of(160, [&] { pdc_put_pdfstring(out, big.data(), big.size()); }).size(),
              65538u);
}

TEST_F(OutputTest, TextStringsArePdfDocEncodingOrUtf16WithMark)
{
    // A string goes out in PDFDocEncoding if that can express it; one character outside turns the
    // whole string into UTF-16BE behind the mark FE FF. The fourth case is U+65E5 and '(': the
    // units 65E5 and 0028, where the low byte 0x28 still gets its backslash. The literal of the
    // second case is split before "e", which the hex escape would otherwise swallow as a digit.
    const struct {
        const char *utf8;
        std::string want;
    } cases[] = {
        {"plain", "(plain)"},
        {"Gr\xC3\xBC\xC3\x9F" "e", "(Gr\xFC\xDF" "e)"},
        {"\xE2\x82\xAC", "(\xA0)"},                               /* euro in PDFDocEncoding */
        {"\xE6\x97\xA5(", std::string("(\xFE\xFF\x65\xE5\x00\\(", 8) + ")"},
        {"", "()"},
    };
    for (const auto &c : cases) {
        // The length 0 makes the writer read up to the terminating zero, so the empty text gives
        // "()" and not an error.
        std::string got = bytes_of(170, [&] { pdc_put_pdftextstring(out, c.utf8, 0); });
        EXPECT_EQ(got, c.want) << c.utf8;
    }
}

TEST_F(OutputTest, HexStringsAndTransparencyGroups)
{
    const pdc_byte data[] = {0x00, 0xAB, 0x7F, 0xFF};
    // Two uppercase digits a byte, zeros included. Unlike in the name and string writers, a length
    // of 0 here means no data: the next check expects "<>" although the pointer leads to four
    // bytes.
    EXPECT_EQ(bytes_of(170, [&] { pdc_write_hex_string(out, data, sizeof data); }),
              "<00AB7FFF>");
    EXPECT_EQ(bytes_of(170, [&] { pdc_write_hex_string(out, data, 0); }), "<>");

    pdc_transgroup tg;
    pdc_init_transgroup(&tg);
    // The colour space is a plain number in the structure: 3 comes out as DeviceCMYK and, below, 1
    // as DeviceGray.
    tg.colorspace = 3;
    tg.isolated = pdc_true;
    EXPECT_EQ(bytes_of(170, [&] { pdc_write_transgroup(out, &tg); }),
              "/Group<</S/Transparency/CS/DeviceCMYK/I true>>");
    tg.colorspace = 1;
    // The structure is reused, so isolated has to be cleared or "/I true" would appear again. A
    // false flag is left out of the dictionary altogether.
    tg.isolated = pdc_false;
    tg.knockout = pdc_true;
    EXPECT_EQ(bytes_of(170, [&] { pdc_write_transgroup(out, &tg); }),
              "/Group<</S/Transparency/CS/DeviceGray/K true>>");
}

TEST_F(OutputTest, FileNamesInPortableAndWindowsForm)
{
    // The portable form turns separators into '/', folds a double one into a single one and puts a
    // '/' in front of a volume or drive, whose colon goes away. The Windows form keeps colons and
    // turns '/' into a backslash, which the string syntax then doubles: "a//b" ends up with four.
    // For UTF-16 input the portable form keeps the big-endian mark, while the Windows form is
    // little-endian without a mark.
    const struct {
        std::string in;
        std::string pdf;
        std::string win;
    } cases[] = {
        {"Disk:dir:file", "(/Disk/dir/file)", "(Disk:dir:file)"},
        {"C:\\dir\\file", "(/C/dir/file)", "(C:\\\\dir\\\\file)"},
        {"dir\\file", "(dir/file)", "(dir\\\\file)"},
        {"a//b/c.pdf", "(a/b/c.pdf)", "(a\\\\\\\\b\\\\c.pdf)"},
        /* UTF-16BE "C:\x" */
        {std::string("\xFE\xFF\0C\0:\0\\\0x", 10), std::string("(\xFE\xFF\0/\0C\0/\0x)", 12),
         std::string("(C\0:\0\\\\\0x\0)", 11)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(bytes_of(170, [&] { pdc_put_pdffilename(out, c.in.data(), c.in.size()); }),
                  c.pdf);
        EXPECT_EQ(bytes_of(170, [&] { pdc_put_winfilename(out, c.in.data(), c.in.size()); }),
                  c.win);
    }
}

TEST_F(OutputTest, NumbersNeverInExponentForm)
{
    std::string got = bytes_of(170, [&] {
        // "%f" gives at most four decimals and drops trailing zeros: -3.14159265 becomes -3.1416,
        // and 1e-7 rounds to a plain 0 without point or exponent. An explicit precision is kept
        // to, so 2/3 with "%.2f" is 0.67.
        pdc_printf(out, "%f %f %f %f %f %.2f %d %ld", 1e-7, 0.5, 1234567.25, -3.14159265,
                   1e9, 2.0 / 3.0, -12, 123456789012L);
    });
    EXPECT_EQ(got, "0 0.5 1234567.25 -3.1416 1000000000 0.67 -12 123456789012");
    EXPECT_EQ(got.find('e'), std::string::npos);
    /* PDF 1.3 has no reals from 32767 on */
    EXPECT_EQ(bytes_of(130, [&] { pdc_printf(out, "%f", 40000.4); }), "40000");
}

/* ---------------------------------------------------------------------- */
/* objects and streams                                                     */

/* The data of the stream object id in a document held in memory. */
struct StreamInfo {
    // Text between the "N 0 obj" line and the stream keyword, without the line end before the
    // keyword. It stays empty when the stream isn't found, so comparisons fail instead of reading
    // out of range.
    std::string dict;
    std::string data;
};

StreamInfo stream_of(const std::string &pdf, pdc_id id)
{
    StreamInfo si;
    std::string head = std::to_string(id) + " 0 obj\n";
    // The newline in front makes the number match as a whole: a search for object 2 would
    // otherwise stop at "12 0 obj".
    size_t p = pdf.find("\n" + head);
    if (p == std::string::npos)
        return si;
    p += 1 + head.size();
    size_t s = pdf.find("\nstream\n", p);
    size_t e = pdf.find("\nendstream", s);
    if (s == std::string::npos || e == std::string::npos)
        return si;
    si.dict = pdf.substr(p, s - p);
    // The 8 is the length of "\nstream\n". The data ends before the line end that precedes
    // endstream, so that byte isn't counted as stream data.
    si.data = pdf.substr(s + 8, e - s - 8);
    return si;
}

// Inflates a complete zlib stream. Errors come back as a marker text rather than a failure here,
// so the caller's comparison with the expected data reports them.
std::string inflate_all(const std::string &data)
{
    std::string res;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return "<inflateInit>";
    z.next_in = (Bytef *) data.data();
    z.avail_in = (uInt) data.size();
    char buf[4096];
    int st;
    do {
        z.next_out = (Bytef *) buf;
        z.avail_out = sizeof buf;
        // The output is drained in blocks of 4096 bytes until the state is no longer Z_OK. Data
        // cut short ends the loop too: with no input left inflate returns Z_BUF_ERROR, and the
        // result is the error marker.
        st = inflate(&z, Z_NO_FLUSH);
        res.append(buf, sizeof buf - z.avail_out);
    } while (st == Z_OK);
    const bool whole = z.avail_in == 0;   /* nothing behind the stream's end */
    inflateEnd(&z);
    return st == Z_STREAM_END && whole ? res : "<inflate error>";
}

/* The value of the indirect object id (a number) */
std::string object_body(const std::string &pdf, pdc_id id)
{
    std::string head = "\n" + std::to_string(id) + " 0 obj\n";
    size_t p = pdf.find(head);
    if (p == std::string::npos)
        return "<missing>";
    p += head.size();
    // Counts from behind the object's head line, so the result is the bare value, such as "25" for
    // a length object.
    return pdf.substr(p, pdf.find("\nendobj\n", p) - p);
}

TEST_F(OutputTest, StreamLengthObjectsMatchTheData)
{
    pdc_id a = 0, b = 0, c = 0;
    DocParams dp;
    dp.level = 6;
    // The callback runs while the document is being written, and the ids it stores are used after
    // memory_document has returned. Each variable must therefore outlive dp.extra.
    dp.extra = [&](pdc_output *o) {
        /* flag 1 clear: no filter, and the next stream is compressed again */
        a = pdc_begin_stream_obj(o, PDC_NEW_ID, PDC_NEW_ID, PDC_STREAM_ENCRYPT);
        pdc_begin_stream_data(o);
        // The encryption flag has no effect in this document, which has no passwords: the text is
        // expected back unchanged below.
        pdc_puts(o, "raw data (not compressed)");
        pdc_end_stream_obj(o);
        b = pdc_begin_stream_obj(o, PDC_NEW_ID, PDC_NEW_ID, PDC_STREAM_COMPRESS);
        pdc_begin_stream_data(o);
        // Enough repetitive text to go through the compressor in many small writes. The same 2000
        // lines are rebuilt with std::to_string below, apart from the library's own formatting.
        for (int i = 0; i < 2000; i++)
            pdc_printf(o, "%d 0 m %d 10 l S\n", i, i + 1);
        pdc_end_stream_obj(o);
        /* the caller writes /Length itself */
        c = pdc_begin_stream_obj(o, PDC_NEW_ID, PDC_BAD_ID, 0);
        pdc_puts(o, "/Length 3");
        pdc_begin_stream_data(o);
        pdc_puts(o, "xyz");
        pdc_end_stream_obj(o);
        EXPECT_EQ(pdc_get_pdfstreamlength(o), 3);
    };
    std::string pdf = memory_document(dp);

    StreamInfo sa = stream_of(pdf, a), sb = stream_of(pdf, b), sc = stream_of(pdf, c);
    EXPECT_EQ(sa.data, "raw data (not compressed)");
    // The length object is allocated right after its stream, so its number is the stream's plus
    // one. The checks here and in the later tests depend on this.
    EXPECT_EQ(sa.dict, "<</Length " + std::to_string(a + 1) + " 0 R>>");
    EXPECT_EQ(object_body(pdf, a + 1), std::to_string(sa.data.size()));

    EXPECT_EQ(sb.dict, "<</Length " + std::to_string(b + 1) + " 0 R/Filter/FlateDecode>>");
    EXPECT_EQ(object_body(pdf, b + 1), std::to_string(sb.data.size()));
    std::string want;
    for (int i = 0; i < 2000; i++)
        want += std::to_string(i) + " 0 m " + std::to_string(i + 1) + " 10 l S\n";
    EXPECT_EQ(inflate_all(sb.data), want);

    EXPECT_EQ(sc.dict, "<</Length 3>>");
    EXPECT_EQ(sc.data, "xyz");

    std::string path = save("streams.pdf", pdf);
    RunResult q = run("qpdf --check '" + path + "'");
    EXPECT_EQ(q.status, 0) << q.out;
}

/* The numbers as the format engine prints "%f" in PDF mode, joined by
 * spaces, between prefix and suffix. */
std::string engine_form(pdc_core *pdc, const char *prefix, const double *v, int n,
                        const char *suffix)
{
    // Joins the numbers with single spaces, none after the last one, in the same shape in which
    // pdc_put_pdfnums writes them. The results can then be compared as whole strings.
    std::string r = prefix;
    for (int i = 0; i < n; i++) {
        char buf[64];
        pdc_sprintf(pdc, PDC_PDF_NUMBERS, buf, "%f", v[i]);
        r += (i > 0 ? " " : "") + std::string(buf);
    }
    return r + suffix;
}

/* Exact binary fractions need no rounding, so "%.4f" without its trailing
 * zeros is their PDF form: a reference apart from the library's digits. */
std::string exact_form(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string r = buf;
    // Stripping stops at the point, so zeros of the whole part survive: "10.0000" becomes "10."
    // and then "10", and "12.5000" becomes "12.5". The text contains a point, so the loops can't
    // run past its beginning.
    while (r.back() == '0')
        r.pop_back();
    if (r.back() == '.')
        r.pop_back();
    return r;
}

TEST_F(OutputTest, NumberWritersSpellEveryWholePartAndFraction)
{
    /* whole parts of one to four digits (the short ones are looked up),
     * fractions of none to four decimals, both signs, in operators of six */
    std::vector<double> v;
    // Gives 1101 * 6 * 2 - 1 = 13211 numbers. Zero is taken with a positive sign only, because
    // snprintf would print "-0" for the negative one. The fractions are sums of sixteenths at the
    // finest, so four decimals hold them exactly.
    for (int n = 0; n <= 1100; n++)
        for (double f : {0.0, 0.5, 0.125, 0.0625, 0.75, 0.9375})
            for (double sign : {1.0, -1.0})
                if (n != 0 || f != 0 || sign > 0)
                    v.push_back(sign * (n + f));
    // pdc_put_pdfnums is called with six numbers at a time and would read past the vector in the
    // last call. Here 13211 leaves 5 over, so a single 1 is added, which makes 2202 operators.
    while (v.size() % 6 != 0)
        v.push_back(1);
    std::string want;
    for (size_t i = 0; i < v.size(); i += 6) {
        for (size_t k = 0; k < 6; k++)
            want += exact_form(v[i + k]) + (k < 5 ? " " : " c\n");
    }
    // The same calls are used for the plain output and for a compressed stream, so one reference
    // text serves both.
    auto write_all = [&] {
        for (size_t i = 0; i < v.size(); i += 6)
            pdc_put_pdfnums(out, nullptr, &v[i], 6, " c\n");
    };
    EXPECT_EQ(bytes_of(170, write_all), want);
    std::string stream = bytes_of(170, [&] {
        pdc_begin_stream_obj(out, PDC_NEW_ID, PDC_BAD_ID, PDC_STREAM_COMPRESS);
        pdc_begin_stream_data(out);
        write_all();
        pdc_end_stream_obj(out);
    });
    // Cuts out the stream's bytes: 7 is the length of "stream\n", and the first line end with
    // endstream behind it closes the data.
    size_t s = stream.find("stream\n") + 7, e = stream.find("\nendstream");
    EXPECT_EQ(inflate_all(stream.substr(s, e - s)), want);
}

TEST_F(OutputTest, NumberWritersGiveTheFormatEnginesFormInEveryDestination)
{
    // Values around the rounding to four decimals: some vanish, one with a negative sign, 2.99996
    // carries into the whole part, and -2147483647 is close to the end of the accepted range. What
    // each must look like isn't written down here; the format engine decides it.
    const double v[] = {0.5,      2,   12.345678, -0.25, 0.00001,      -0.00001, 0.00002,
                        2.99996,  1.00005, 100,  40000.4, -2147483647.0, 1e-7,    841.8898};
    const int n = (int) (sizeof v / sizeof v[0]);
    double many[40];
    // Forty numbers from -7 to 36.875 in steps of 1.125, given to the writer in a single call.
    for (int i = 0; i < 40; i++)
        many[i] = i * 1.125 - 7;

    for (int compat : {140, 170}) {
        SCOPED_TRACE(compat);
        // The form of a number can depend on the PDF version. engine_form works straight on pdc
        // with no output being opened for it, so the version has to be set by hand for the
        // reference.
        pdc->compatibility = compat;
        const std::string want = engine_form(pdc, "[", v, n, "] x\n");
        const std::string want_many = engine_form(pdc, "", many, 40, " d\n");
        // Guards the reference itself: both sides coming out empty or broken in the same way would
        // otherwise count as agreement.
        ASSERT_NE(want.find("40000"), std::string::npos);

        /* the output buffer */
        EXPECT_EQ(bytes_of(compat, [&] { pdc_put_pdfnums(out, "[", v, n, "] x\n"); }), want);

        /* a compressed stream */
        std::string stream = bytes_of(compat, [&] {
            pdc_begin_stream_obj(out, PDC_NEW_ID, PDC_BAD_ID, PDC_STREAM_COMPRESS);
            pdc_begin_stream_data(out);
            // Both calls go into one stream, the second one following directly on the first, so
            // the inflated data has to be the two references joined.
            pdc_put_pdfnums(out, "[", v, n, "] x\n");
            pdc_put_pdfnums(out, nullptr, many, 40, " d\n");
            pdc_end_stream_obj(out);
        });
        size_t s = stream.find("stream\n") + 7, e = stream.find("\nendstream");
        EXPECT_EQ(inflate_all(stream.substr(s, e - s)), want + want_many);

        /* an object stream, and many numbers at once */
        std::string objstm = bytes_of(compat, [&] {
            // With compression off the object stream's text can be searched as it is.
            pdc_set_compresslevel(out, 0);
            // The buffer for collecting objects has to be there before pdc_enable_cos switches
            // collecting on. pdc_cos_flushall at the end then writes what was collected.
            pdc__cos_setbuf(out, pdc_cos_newbuf(out, 1000));
            pdc_enable_cos(out);
            pdc_begin_obj(out, PDC_NEW_ID);
            pdc_put_pdfnums(out, "[", v, n, "] x\n");
            pdc_put_pdfnums(out, nullptr, many, 40, " d\n");
            pdc_end_obj(out);
            // Without this the object would still be in the buffer when the bytes are taken, and
            // the search would find nothing.
            pdc_cos_flushall(out);
        });
        EXPECT_NE(objstm.find(want + want_many), std::string::npos) << objstm;
    }

    /* the format engine's errors and messages */
    pdc->compatibility = 170;
    // Not a number is error 1907, a value beyond the 32-bit integer range on either side 1906. The
    // writer has to raise the same number with the same message as the engine.
    for (double bad : {std::nan(""), 3e9, -3e9}) {
        char buf[64];
        int e1 = raised(pdc, [&] { pdc_sprintf(pdc, PDC_PDF_NUMBERS, buf, "%f", bad); });
        // Copied at once, because the second error replaces the message in pdc.
        std::string m1 = pdc_get_errmsg(pdc);
        int e2 = raised(pdc, [&] {
            bytes_of(170, [&] { pdc_put_pdfnums(out, nullptr, &bad, 1, " w\n"); });
        });
        EXPECT_EQ(e2, e1);
        EXPECT_EQ(pdc_get_errmsg(pdc), m1);
        EXPECT_EQ(e1, std::isnan(bad) ? 1907 : 1906);
        // The error struck inside bytes_of and left the output open; the next round needs it
        // closed.
        pdc_cleanup_output(out, pdc_false);
    }
}

/* Text of about size bytes that compresses, but not into nothing. */
std::string path_text(size_t size)
{
    std::string t;
    // Deterministic, so the same size gives the same text each time and a shorter text is the
    // beginning of a longer one. The factor is unsigned because the product passes 32 bits for
    // texts of several MiB, where it wraps in a defined way.
    for (unsigned i = 0; t.size() < size; i++)
        t += std::to_string(i * 7919u % 100003u) + " " + std::to_string(i % 842u) + " l\n";
    // The loop stops at the first whole line that reaches size, so the end is cut off to make the
    // length exact, possibly within a line. Size 0 gives an empty text.
    t.resize(size);
    return t;
}

/* Writes data as one stream object in pieces of the given size. */
pdc_id write_stream(pdc_output *o, const std::string &data, size_t piece)
{
    // Asks for a length object, which gets the number after the returned id.
    pdc_id id = pdc_begin_stream_obj(o, PDC_NEW_ID, PDC_NEW_ID,
                                     PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT);
    pdc_begin_stream_data(o);
    // The last piece may be shorter. Empty data leads to no pdc_write at all, and piece must not
    // be 0 or the loop would never advance.
    for (size_t at = 0; at < data.size(); at += piece)
        pdc_write(o, data.data() + at, std::min(piece, data.size() - at));
    pdc_end_stream_obj(o);
    return id;
}

TEST_F(OutputTest, StreamsInflateToTheirDataAtEveryLevelAndSize)
{
    /* around the size up to which a stream is compressed whole, in small
     * pieces and in one piece, and an empty stream; beyond it the stream
     * is made of pieces compressed alone and joined (three of them at
     * 9 MiB), one zlib stream no larger than zlib's own */
    const size_t mib = 1u << 20;
    // The bound is 4 MiB: a stream of exactly that size is still compressed whole, and one byte
    // more is the smallest that isn't. The large cases vary the write size separately, from 1000
    // bytes up to the whole text, since the result mustn't depend on how the caller cuts its data.
    const struct {
        int level;
        size_t size;
        size_t piece;
    } cases[] = {
        {0, 5000, 100},      {1, 5000, 100},      {2, 5000, 100},   {3, 5000, 100},
        {4, 5000, 100},      {5, 5000, 100},      {6, 5000, 100},   {7, 5000, 100},
        {8, 5000, 100},      {9, 5000, 100},      {6, 0, 1},        {6, 4 * mib, 4096},
        {6, 4 * mib + 1, 4096}, {1, 5 * mib, 5 * mib}, {9, 5 * mib, 1000}, {6, 40000, 40000},
        {6, 9 * mib + 3, 1000}, {6, 9 * mib + 3, 9 * mib + 3}, {2, 8 * mib, 4 * mib},
    };
    std::vector<pdc_id> ids;
    std::vector<std::string> texts;
    DocParams dp;
    dp.extra = [&](pdc_output *o) {
        for (const auto &c : cases) {
            // The level is switched between streams of one document, so each stream must pick up
            // the level in force when it begins.
            pdc_set_compresslevel(o, c.level);
            texts.push_back(path_text(c.size));
            ids.push_back(write_stream(o, texts.back(), c.piece));
        }
        // The last case leaves level 2 behind; what the document writes after the callback goes
        // back to 6.
        pdc_set_compresslevel(o, 6);
    };
    std::string pdf = memory_document(dp);
    for (size_t i = 0; i < ids.size(); i++) {
        const auto &c = cases[i];
        StreamInfo si = stream_of(pdf, ids[i]);
        SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(c.size) +
                     " bytes in pieces of " + std::to_string(c.piece));
        // The length object is checked against the bytes actually found in the file, which for a
        // compressed stream aren't the size of the text.
        EXPECT_EQ(object_body(pdf, ids[i] + 1), std::to_string(si.data.size()));
        // Level 0 means no filter at all rather than a zlib stream with stored blocks, so the data
        // must be the text itself.
        if (c.level == 0) {
            EXPECT_EQ(si.dict.find("/Filter"), std::string::npos);
            EXPECT_TRUE(si.data == texts[i]);
            continue;
        }
        EXPECT_NE(si.dict.find("/Filter/FlateDecode"), std::string::npos);
        // Compared inside EXPECT_TRUE, so that a mismatch doesn't print megabytes of data.
        EXPECT_TRUE(inflate_all(si.data) == texts[i]);
        // The empty stream is left out, as its zlib frame alone is larger than half of nothing.
        if (c.size >= 5000) {
            EXPECT_LT(si.data.size(), c.size / 2);
        }
        if (c.size > 4 * mib) {
            // compress2 takes the room in n and puts the actual length there, so n afterwards is
            // zlib's own size for the same text and level: the upper limit for the joined pieces.
            uLongf n = compressBound(static_cast<uLong>(c.size));
            std::string z(n, '\0');
            ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(z.data()), &n,
                                reinterpret_cast<const Bytef *>(texts[i].data()),
                                static_cast<uLong>(c.size), c.level),
                      Z_OK);
            EXPECT_LE(si.data.size(), n);
        }
    }
    EXPECT_TRUE(qpdf_ok(save("levels.pdf", pdf)));
}

TEST_F(OutputTest, StreamsFedByPiecesGoThroughZlibWholeStreamsThroughLibdeflate)
{
    /* after pdc_stream_by_pieces a stream is zlib's streaming deflate from
     * its first byte (the bytes of compress2 at the level); a stream left
     * whole is libdeflate's, at the same level */
    const struct {
        int level;
        bool pieces;
        size_t size;
    } cases[] = {
        {6, true, 50000}, {1, true, 50000}, {9, true, 3000}, {6, true, 900},
        {6, false, 50000}, {1, false, 3000},
    };
    std::vector<pdc_id> ids;
    std::vector<std::string> texts;
    DocParams dp;
    dp.extra = [&](pdc_output *o) {
        for (const auto &c : cases) {
            pdc_set_compresslevel(o, c.level);
            texts.push_back(path_text(c.size));
            const std::string &t = texts.back();
            ids.push_back(pdc_begin_stream_obj(o, PDC_NEW_ID, PDC_NEW_ID, PDC_STREAM_COMPRESS));
            pdc_begin_stream_data(o);
            // The first write comes before the switch to pieces, so those bytes have been handed
            // over when pdc_stream_by_pieces is called and still have to end up in the zlib
            // stream. The text of 900 bytes is written completely here, and the switch then comes
            // after its last byte.
            const size_t first = std::min<size_t>(1000, t.size());
            pdc_write(o, t.data(), first);
            if (c.pieces)
                pdc_stream_by_pieces(o);
            for (size_t at = first; at < t.size(); at += 700)
                pdc_write(o, t.data() + at, std::min<size_t>(700, t.size() - at));
            pdc_end_stream_obj(o);
        }
        // Undoes the level 1 of the last case for the rest of the document.
        pdc_set_compresslevel(o, 6);
    };
    std::string pdf = memory_document(dp);
    for (size_t i = 0; i < ids.size(); i++) {
        const auto &c = cases[i];
        const std::string &t = texts[i];
        SCOPED_TRACE("level " + std::to_string(c.level) + (c.pieces ? ", pieces" : ", whole"));
        std::string want;
        if (c.pieces) {
            // compress2 needs a buffer for the worst case; the second resize cuts it to the length
            // it reports in n.
            uLongf n = compressBound((uLong) t.size());
            want.resize(n);
            ASSERT_EQ(compress2((Bytef *) want.data(), &n, (const Bytef *) t.data(),
                                (uLong) t.size(), c.level),
                      Z_OK);
            want.resize(n);
        } else {
            libdeflate_compressor *ld = libdeflate_alloc_compressor(c.level);
            ASSERT_NE(ld, nullptr);
            // First sized to libdeflate's worst case, then shrunk to the length the compressor
            // returns.
            want.resize(libdeflate_zlib_compress_bound(ld, t.size()));
            want.resize(libdeflate_zlib_compress(ld, t.data(), t.size(), want.data(),
                                                 want.size()));
            libdeflate_free_compressor(ld);
        }
        StreamInfo si = stream_of(pdf, ids[i]);
        // Byte equality with the library's own output shows which compressor ran; inflating alone
        // couldn't tell the two apart.
        EXPECT_TRUE(si.data == want);
        EXPECT_TRUE(inflate_all(si.data) == t);
    }
    EXPECT_TRUE(qpdf_ok(save("pieces.pdf", pdf)));
}

TEST_F(OutputTest, EncryptedCompressedStreamsDecodeToTheirData)
{
    /* one stream compressed whole, one beyond the bound through zlib */
    const std::string small = path_text(30000), large = path_text((4u << 20) + 10);
    for (int compat : {150, 170}) {
        pdc_outctl oc;
        pdc_init_outctl(&oc);
        oc.masterpw = "master";
        oc.userpw = "user";
        oc.keylen = 16;
        pdc_id a = 0, b = 0;
        DocParams dp;
        dp.compat = compat;
        dp.extra = [&](pdc_output *o) {
            a = write_stream(o, small, 1000);
            b = write_stream(o, large, 1000);
        };
        write_document(pdc, out, dp, oc);
        pdc_off_t size = 0;
        // The size tells how much is valid, as the file contains zero bytes; the string is
        // therefore built from pointer and length.
        const pdc_byte *data = pdc_get_stream_contents(out, &size);
        std::string path = save("enc" + std::to_string(compat) + ".pdf",
                                std::string(reinterpret_cast<const char *>(data), (size_t) size));
        EXPECT_TRUE(qpdf_ok(path, "user"));
        for (auto [id, want] : {std::pair{a, &small}, std::pair{b, &large}}) {
            // qpdf decrypts with the user password and then undoes the Flate filter, so the output
            // equals the original text only if compression came before encryption and the keys
            // fit.
            RunResult r = run("qpdf --password=user --show-object=" + std::to_string(id) +
                              " --filtered-stream-data '" + path + "'");
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.out == *want) << compat << " object " << id << ": " << r.out.size()
                                        << " bytes";
        }
    }
}

/* Rows of the classic cross-reference table of a document. */
std::vector<std::string> classic_rows(const std::string &pdf)
{
    std::vector<std::string> rows;
    // The last table in the file is taken. The newline in front keeps "startxref" from matching,
    // which ends in the same letters.
    size_t x = pdf.rfind("\nxref\n");
    if (x == std::string::npos)
        return rows;
    std::istringstream in(pdf.substr(x + 6));
    std::string line;
    // The line after the keyword holds the first number and the count. Only a table whose first
    // section starts at object 0 is read; otherwise the result is empty.
    std::getline(in, line);
    int first = -1, count = 0;
    if (std::sscanf(line.c_str(), "%d %d", &first, &count) != 2 || first != 0)
        return rows;
    for (int i = 0; i < count; i++) {
        char row[21];
        // A row is exactly 20 bytes with its line end, so it is read by count. Reading by lines
        // would lose the final newline, which is part of the checked format.
        in.read(row, 20);
        rows.emplace_back(row, 20);
    }
    return rows;
}

/* Every offset of the classic table points at its "N 0 obj" line. */
TEST_F(OutputTest, ClassicTableOffsetsAndFreeChain)
{
    DocParams dp;
    dp.compat = 140;
    /* ids 1..5 are the fixed objects (pages, page, contents, its length,
     * information); 6..9 are allocated here, 7 and 9 given up */
    dp.extra = [&](pdc_output *o) {
        while (pdc_get_objtable_size(o) < 10)
            pdc_alloc_id(o);
        pdc_mark_free(o, 7);
        pdc_mark_free(o, 9);
    };
    std::string pdf = memory_document(dp);
    std::vector<std::string> rows = classic_rows(pdf);
    int count = (int) rows.size();
    // The callback left ten entries, 0 to 9; one more object is allocated while the document is
    // finished.
    ASSERT_EQ(count, 11);
    // The free entries form a chain through their first field: 0 leads to 9, 9 to 7, and 7 back to
    // 0. Entry 0 has generation 65535, and the numbers given up have 1.
    EXPECT_EQ(rows[0], "0000000009 65535 f \n");
    EXPECT_EQ(rows[7], "0000000000 00001 f \n");
    EXPECT_EQ(rows[9], "0000000007 00001 f \n");
    for (int id = 1; id < count; id++) {
        if (id == 7 || id == 9)
            continue;
        // Behind the ten digits of the offset, an entry in use must have generation 0 and the
        // letter n.
        ASSERT_EQ(rows[id].substr(10), " 00000 n \n") << id;
        long off = std::stol(rows[id].substr(0, 10));
        std::string head = std::to_string(id) + " 0 obj\n";
        EXPECT_EQ(pdf.compare((size_t) off, head.size(), head), 0) << id;
    }
    /* 6 and 8 were allocated and never written */
    EXPECT_NE(pdf.find("\n6 0 obj\nnull % unused object\n\nendobj\n"), std::string::npos);
    EXPECT_NE(pdf.find("\n8 0 obj\nnull % unused object\n\nendobj\n"), std::string::npos);
    EXPECT_NE(pdf.find("trailer\n<</Size " + std::to_string(count) + "/Root "),
              std::string::npos);

    std::string path = save("free.pdf", pdf);
    RunResult q = run("qpdf --check '" + path + "'");
    EXPECT_EQ(q.status, 0) << q.out;
}

/* ---------------------------------------------------------------------- */
/* object streams                                                          */

/* Header pairs and data of an object stream written without compression. */
struct ObjStm {
    int n = 0;
    int first = 0;
    // Pairs of object number and offset, in the order of the header. The offsets count from the
    // start of the objects text, not from the start of the stream.
    std::vector<std::pair<long, int>> entries;
    std::string objects;
};

/* The number after key in text, -1 when absent. */
long number_after(const std::string &text, const std::string &key, size_t from = 0)
{
    // The key should include its trailing space: "/N " then can't match the beginning of a longer
    // key. The number ends at the first character that isn't a digit.
    size_t p = text.find(key, from);
    if (p == std::string::npos)
        return -1;
    return std::strtol(text.c_str() + p + key.size(), nullptr, 10);
}

ObjStm parse_objstm(const StreamInfo &si)
{
    ObjStm o;
    o.n = (int) number_after(si.dict, "/N ");
    o.first = (int) number_after(si.dict, "/First ");
    // Without both entries this is no usable object stream. The result keeps its empty list, and
    // callers test for that before they look at the first entry.
    if (o.n < 0 || o.first < 0)
        return o;
    std::istringstream in(si.data.substr(0, (size_t) o.first));
    for (int i = 0; i < o.n; i++) {
        long id;
        int off;
        in >> id >> off;
        o.entries.emplace_back(id, off);
    }
    // Everything from /First on, which is what the offsets refer to. The data has to be plain text
    // here, so this works for documents written at level 0.
    o.objects = si.data.substr((size_t) o.first);
    return o;
}

/* Object streams of an uncompressed document, by id. */
std::map<pdc_id, ObjStm> objstms(const std::string &pdf)
{
    std::map<pdc_id, ObjStm> res;
    const std::string mark = "/Type/ObjStm";
    for (size_t p = pdf.find(mark); p != std::string::npos; p = pdf.find(mark, p + 1)) {
        // Walks back from the type entry to the object's head line and then to the line end before
        // it; what lies between is the number. In "\n12 0 obj\n" h is at the space after 12 and b
        // at the newline, giving two digits.
        size_t h = pdf.rfind(" 0 obj\n", p);
        size_t b = pdf.rfind('\n', h - 1);
        pdc_id id = std::stol(pdf.substr(b + 1, h - b - 1));
        res[id] = parse_objstm(stream_of(pdf, id));
    }
    return res;
}

TEST_F(OutputTest, ObjectStreamSeparatorsOnlyBetweenRegularCharacters)
{
    pdc_id ids[4] = {};
    DocParams dp;
    dp.compat = 150;
    dp.objstm = 255;
    // Level 0, as objstms and parse_objstm read the header and the objects directly from the file.
    dp.level = 0;
    dp.extra = [&](pdc_output *o) {
        pdc_cos_flush(o);      /* these four start a new object stream */
        const char *bodies[] = {"/Name", "12", "<<>>", "<</A 1>>"};
        for (int i = 0; i < 4; i++) {
            ids[i] = pdc_begin_obj(o, PDC_NEW_ID);
            pdc_puts(o, bodies[i]);
            pdc_end_obj(o);
        }
    };
    std::string pdf = memory_document(dp);
    auto streams = objstms(pdf);
    const ObjStm *mine = nullptr;
    // Finds the stream that begins with the first of the four objects. The pointer leads into
    // streams, which must stay alive and unchanged while it is used.
    for (auto &kv : streams)
        if (!kv.second.entries.empty() && kv.second.entries[0].first == ids[0])
            mine = &kv.second;
    ASSERT_NE(mine, nullptr);
    // A space is needed between "/Name" and "12", which would otherwise read as one name. A '<'
    // ends the token before it, so nothing is put between "12" and "<<" or between two
    // dictionaries.
    EXPECT_EQ(mine->objects, "/Name 12<<>><</A 1>>");
    ASSERT_EQ(mine->n, 4);
    // "/Name" and its space take 6 bytes, "12" ends at 8, and "<<>>" takes it to 12.
    const int offsets[] = {0, 6, 8, 12};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(mine->entries[(size_t) i].first, ids[i]);
        EXPECT_EQ(mine->entries[(size_t) i].second, offsets[i]);
    }

    std::string path = save("sep.pdf", pdf);
    RunResult q = run("qpdf --check '" + path + "'");
    EXPECT_EQ(q.status, 0) << q.out;
    RunResult show = run("qpdf --show-object=" + std::to_string(ids[1]) + " '" + path + "'");
    EXPECT_EQ(show.out, "12\n");
}

TEST_F(OutputTest, ObjectStreamHoldsAtMost200Objects)
{
    std::vector<pdc_id> ids;
    DocParams dp;
    dp.compat = 160;
    dp.objstm = 255;
    dp.level = 0;
    dp.extra = [&](pdc_output *o) {
        // Closes the object stream in progress, so that the first of the 201 objects starts a new
        // one and the count begins at zero.
        pdc_cos_flush(o);
        for (int i = 0; i < 201; i++) {
            ids.push_back(pdc_begin_obj(o, PDC_NEW_ID));
            pdc_printf(o, "[%d]", i);
            pdc_end_obj(o);
        }
    };
    std::string pdf = memory_document(dp);
    auto streams = objstms(pdf);
    const ObjStm *full = nullptr, *next = nullptr;
    for (auto &kv : streams) {
        if (!kv.second.entries.empty() && kv.second.entries[0].first == ids[0])
            full = &kv.second;
        if (!kv.second.entries.empty() && kv.second.entries[0].first == ids[200])
            next = &kv.second;
    }
    ASSERT_NE(full, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(full->n, 200);
    // The last object alone has to open a second stream, and nothing written after the callback
    // joins it.
    EXPECT_EQ(next->n, 1);
    EXPECT_NE(full, next);

    int kind, index;
    pdc_off_t stm;
    kind = pdc_get_obj_entry(out, ids[200], &stm, &index);
    EXPECT_EQ(kind, -1);   /* the table is gone with the document */

    std::string path = save("many.pdf", pdf);
    RunResult q = run("qpdf --check '" + path + "'");
    EXPECT_EQ(q.status, 0) << q.out;
    RunResult show = run("qpdf --show-object=" + std::to_string(ids[200]) + " '" + path + "'");
    // qpdf prints arrays in its own spacing, hence the blanks inside the brackets.
    EXPECT_EQ(show.out, "[ 200 ]\n");
}

TEST_F(OutputTest, ObjectLargerThanTheBufferStillGoesIntoAnObjectStream)
{
    pdc_id small = 0, large = 0, after = 0;
    DocParams dp;
    dp.compat = 170;
    dp.objstm = 255;
    dp.level = 6;
    dp.cos_bufsize = 200;
    dp.extra = [&](pdc_output *o) {
        small = pdc_begin_obj(o, PDC_NEW_ID);
        pdc_puts(o, "(small)");
        pdc_end_obj(o);
        large = pdc_begin_obj(o, PDC_NEW_ID);
        pdc_puts(o, "[");
        // The array is 20 + 270 + 800 = 1090 bytes of numbers plus two brackets, against a buffer
        // of 200. The objects before and after it show that it doesn't disturb its neighbours.
        for (int i = 0; i < 300; i++)
            pdc_printf(o, "%d ", i);
        pdc_puts(o, "]");
        pdc_end_obj(o);
        after = pdc_begin_obj(o, PDC_NEW_ID);
        pdc_puts(o, "/After");
        pdc_end_obj(o);
    };
    std::string pdf = memory_document(dp);
    std::string path = save("large.pdf", pdf);
    RunResult q = run("qpdf --check '" + path + "'");
    EXPECT_EQ(q.status, 0) << q.out;
    EXPECT_EQ(q.out.find("WARNING"), std::string::npos) << q.out;
    // Reads the object back through the cross-reference data, looking at both ends of the array so
    // that a cut in the middle of the text would show.
    RunResult show = run("qpdf --show-object=" + std::to_string(large) + " '" + path + "'");
    EXPECT_EQ(show.out.substr(0, 12), "[ 0 1 2 3 4 ");
    EXPECT_NE(show.out.find(" 299 ]"), std::string::npos);
    show = run("qpdf --show-object=" + std::to_string(small) + " '" + path + "'");
    EXPECT_EQ(show.out, "(small)\n");
    show = run("qpdf --show-object=" + std::to_string(after) + " '" + path + "'");
    EXPECT_EQ(show.out, "/After\n");
    /* the large object is not a direct object */
    EXPECT_EQ(pdf.find("\n" + std::to_string(large) + " 0 obj"), std::string::npos);
}

TEST_F(OutputTest, EmptyObjectInAnObjectStreamIsAnInternalError)
{
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    oc.objstm_flags = 255;
    pdc_init_output(nullptr, out, 170, &oc, nullptr);
    pdc__cos_setbuf(out, pdc_cos_newbuf(out, 1000));
    pdc_enable_cos(out);
    // Begun and ended with nothing in between. An object stream is read by offsets, so an empty
    // object would have no value of its own to point at.
    pdc_begin_obj(out, PDC_NEW_ID);
    EXPECT_EQ(raised(pdc, [&] { pdc_end_obj(out); }), 1926);
    EXPECT_NE(std::string(pdc_get_errmsg(pdc)).find("'pc_output'"), std::string::npos);
    // The object is still open after the error, so the output is dropped here instead of being
    // closed.
    pdc_cleanup_output(out, pdc_false);
}

/* ---------------------------------------------------------------------- */
/* encryption                                                              */

/* An encrypted output with the header already taken out. */
void open_encrypted(pdc_output *out, int compat, pdc_bool attachonly)
{
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    oc.masterpw = "master";
    // When only attachments are encrypted, both passwords are the same.
    oc.userpw = attachonly ? "master" : "user";
    oc.attachonly = attachonly;
    oc.keylen = compat >= 173 ? 32 : 16;
    pdc_init_output(nullptr, out, compat, &oc, nullptr);
    pdc_off_t size;
    // Takes the header out of the memory output, so the next call of take starts with the first
    // object.
    pdc_get_stream_contents(out, &size);
}

std::string take(pdc_output *out)
{
    pdc_off_t size;
    // Returns the bytes written since the last call and empties the output, which lets a test look
    // at one write at a time. The copy stays valid while the output goes on.
    const pdc_byte *data = pdc_get_stream_contents(out, &size);
    return std::string(reinterpret_cast<const char *>(data), (size_t) size);
}

/* The bytes of a string literal with its escapes resolved. */
std::string unescape_literal(const std::string &lit)
{
    std::string r;
    // Skips the parentheses at both ends; comparing i + 1 with the size keeps an empty string from
    // wrapping round. Apart from n and r, an escaped character stands for itself, which covers the
    // escapes the string writer makes. Encrypted bytes can be any value, so lengths are only
    // comparable after this step.
    for (size_t i = 1; i + 1 < lit.size(); i++) {
        if (lit[i] == '\\') {
            i++;
            r.push_back(lit[i] == 'n' ? '\n' : lit[i] == 'r' ? '\r' : lit[i]);
        } else {
            r.push_back(lit[i]);
        }
    }
    return r;
}

TEST_F(OutputTest, EncryptedStringsOfDirectObjects)
{
    // Below 1.6 the cipher keeps the length, so an empty string stays empty. With AES there are 16
    // bytes of vector and then whole blocks with padding, so 0 and 3 bytes both give 16 + 16 = 32.
    const struct {
        int compat;
        size_t empty_len;      /* an encrypted empty string */
        size_t abc_len;
    } cases[] = {{140, 0, 3}, {160, 32, 32}, {173, 32, 32}};
    for (const auto &c : cases) {
        open_encrypted(out, c.compat, pdc_false);
        EXPECT_TRUE(pdc_is_encrypted(out));
        EXPECT_EQ(pdc_uses_aes(out), c.compat >= 160);
        pdc_id id = pdc_begin_obj(out, PDC_NEW_ID);
        // The output is emptied after each step, so that empty and abc hold one string literal
        // each.
        std::string head = take(out);
        pdc_put_pdfstring(out, "", 0);
        std::string empty = take(out);
        pdc_put_pdfstring(out, "abc", 0);
        std::string abc = take(out);
        pdc_end_obj(out);
        take(out);
        EXPECT_EQ(head, std::to_string(id) + " 0 obj\n");
        EXPECT_EQ(unescape_literal(empty).size(), c.empty_len) << c.compat;
        EXPECT_EQ(unescape_literal(abc).size(), c.abc_len) << c.compat;
        EXPECT_NE(abc, "(abc)");
        /* with encryption switched off the string stays plain */
        pdc_disable_crypt(out);
        pdc_put_pdfstring(out, "abc", 0);
        EXPECT_EQ(take(out), "(abc)");
        pdc_enable_crypt(out);
        pdc_close_output(out);
    }
}

TEST_F(OutputTest, CryptFilterEntriesOfStreams)
{
    // In an encrypted document a stream left plain has to say so with a /Crypt filter, or a reader
    // would decrypt it, unless the caller forbids it with PDC_STREAM_NOIDENTITY. With attachments
    // only it is the other way round: plain is the default, and an embedded file names the filter
    // StdCF. In the array form null keeps the parameters in step with the two filters.
    const struct {
        pdc_bool attachonly;
        int flags;
        const char *want;
    } cases[] = {
        {pdc_false, PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT, "<</Length 2 0 R/Filter/FlateDecode"},
        {pdc_false, PDC_STREAM_COMPRESS, "<</Length 2 0 R/Filter[/Crypt/FlateDecode]"},
        {pdc_false, 0, "<</Length 2 0 R/Filter/Crypt"},
        {pdc_false, PDC_STREAM_COMPRESS | PDC_STREAM_NOIDENTITY, "<</Length 2 0 R/Filter/FlateDecode"},
        {pdc_true, PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT | PDC_STREAM_EMBFILE,
         "<</Length 2 0 R/Filter[/Crypt/FlateDecode]/DecodeParms[<</Name/StdCF>>null]"},
        {pdc_true, PDC_STREAM_ENCRYPT | PDC_STREAM_EMBFILE,
         "<</Length 2 0 R/Filter/Crypt/DecodeParms<</Name/StdCF>>"},
        {pdc_true, PDC_STREAM_COMPRESS | PDC_STREAM_ENCRYPT, "<</Length 2 0 R/Filter/FlateDecode"},
    };
    for (const auto &c : cases) {
        open_encrypted(out, 170, c.attachonly);
        // Each round opens a fresh output, so the stream is object 1 and its length object 2, as
        // the expected texts say.
        pdc_begin_stream_obj(out, PDC_NEW_ID, PDC_NEW_ID, c.flags);
        pdc_begin_stream_data(out);
        std::string dict = take(out);
        /* repeated, so that compression can't keep it as a stored block */
        for (int i = 0; i < 8; i++)
            pdc_puts(out, "plain stream data ");
        pdc_end_stream_obj(out);
        std::string rest = take(out);
        /* (an AES stream begins with its vector) */
        std::string want = "1 0 obj\n" + std::string(c.want) + ">>\nstream\n";
        EXPECT_EQ(dict.substr(0, want.size()), want);
        /* streams are encrypted exactly when they should be */
        bool encrypted = (c.flags & PDC_STREAM_ENCRYPT) &&
                         (!c.attachonly || (c.flags & PDC_STREAM_EMBFILE));
        bool compressed = (c.flags & PDC_STREAM_COMPRESS) != 0;
        // The text may be hidden by either compression or encryption, so this tells little about
        // encryption for a compressed stream. The check after it looks at the uncompressed ones,
        // where the text is missing exactly if the stream was encrypted.
        EXPECT_EQ(rest.find("plain stream data") == std::string::npos,
                  encrypted || compressed) << dict;
        if (!compressed) {
            EXPECT_EQ(rest.find("plain stream data") == std::string::npos, encrypted) << dict;
        }
        pdc_close_output(out);
    }
}

/* ---------------------------------------------------------------------- */
/* caller-numbered output (the linearizer's)                               */

TEST_F(OutputTest, CallerNumberedOutputWritesNoHeaderAndKeepsNoTable)
{
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    oc.callernumbered = pdc_true;
    pdc_init_output(nullptr, out, 170, &oc, nullptr);
    // The output hands out no numbers in this mode: the caller passes its own to pdc_begin_obj.
    // The position 0 right after opening shows that no header was written.
    EXPECT_EQ(pdc_alloc_id(out), 0);
    EXPECT_EQ(pdc_tell_out(out), 0);
    pdc_begin_obj(out, 42);
    pdc_puts(out, "<<>>");
    pdc_end_obj(out);
    EXPECT_EQ(take(out), "42 0 obj\n<<>>\nendobj\n");
    EXPECT_EQ(pdc_get_objtable_size(out), 0);
    pdc_close_output(out);
}

/* ---------------------------------------------------------------------- */
/* targets                                                                 */

TEST_F(OutputTest, MemoryOutputReturnsTheWholeDocumentOnce)
{
    DocParams dp;
    std::string pdf = memory_document(dp);
    EXPECT_EQ(pdf.compare(0, 9, "%PDF-1.7\n"), 0);
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
    // Starts at -1, so the 0 expected below must come from the call. memory_document has already
    // taken the bytes.
    pdc_off_t size = -1;
    pdc_get_stream_contents(out, &size);
    EXPECT_EQ(size, 0);

    std::string path = save("mem.pdf", pdf);
    EXPECT_EQ(run("qpdf --check '" + path + "'").status, 0);
}

struct Collector {
    std::string data;
    size_t limit = SIZE_MAX;        /* bytes it accepts in all */
    int calls = 0;
    // The write procedure gets no pointer of the client's, so it finds its collector here. It has
    // to be set before the output writes for the first time, and the collector must live until the
    // output is closed.
    static Collector *current;
    static size_t proc(pdc_output *, void *d, size_t n)
    {
        Collector *c = current;
        c->calls++;
        // Takes what still fits: with a limit of 100, 80 bytes held and 50 offered, it is 20. The
        // inner minimum keeps the subtraction from wrapping. A return value below n is how the
        // procedure reports a failed write.
        size_t take = std::min(n, c->limit - std::min(c->limit, c->data.size()));
        c->data.append(static_cast<const char *>(d), take);
        return take;
    }
};
Collector *Collector::current = nullptr;

TEST_F(OutputTest, WriteProcedureGetsTheSameBytesAsMemory)
{
    DocParams dp;
    dp.objstm = 255;
    dp.extra = [&](pdc_output *o) {
        pdc_off_t size;
        // With a write procedure there is no memory to hand out, so the call raises 1052. The
        // error is caught here, and the document has to go on undamaged.
        EXPECT_EQ(raised(pdc, [&] { pdc_get_stream_contents(o, &size); }), 1052);
        // Forces a write in the middle, so the procedure is called at least once before the
        // writing at the end.
        pdc_flush_point(o, pdc_flush_page);
    };
    Collector c;
    Collector::current = &c;
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    oc.writeproc = Collector::proc;
    write_document(pdc, out, dp, oc);
    EXPECT_GE(c.calls, 2);

    // The callback must not run for the memory document: there pdc_get_stream_contents works, so
    // it wouldn't raise, and it would take away the first part of the bytes.
    dp.extra = nullptr;
    std::string mem = memory_document(dp);
    EXPECT_EQ(c.data, mem);
}

TEST_F(OutputTest, ShortWriteRaisesAndStopsTheOutput)
{
    Collector c;
    // Far below the size of the document, so a write is bound to come back short.
    c.limit = 100;
    Collector::current = &c;
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    oc.writeproc = Collector::proc;
    DocParams dp;
    int err = raised(pdc, [&] { write_document(pdc, out, dp, oc); });
    EXPECT_TRUE(err == 1055 || err == 1057) << err;
    EXPECT_NE(std::string(pdc_get_errmsg(pdc)).find("Error writing data to file"),
              std::string::npos);
    /* nothing more reaches the procedure */
    int calls = c.calls;
    // Neither call is wrapped in raised: after the failure they have to do nothing quietly,
    // without a second error.
    pdc_puts(out, "more");
    pdc_close_output(out);
    EXPECT_EQ(c.calls, calls);
    EXPECT_EQ(c.data.size(), 100u);
}

TEST_F(OutputTest, FlushModeNoneKeepsEverythingUntilClose)
{
    std::string path = dir + "/none.pdf";
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    oc.filename = path.c_str();
    oc.flush = pdc_flush_none;
    // Opening fills in the file in oc, and pdc_init_output later gets the target from there. The
    // same two steps are used wherever a test writes to a path.
    ASSERT_TRUE(pdc_open_pdffile(pdc, &oc));
    DocParams dp;
    std::string content(200000, ' ');
    dp.content_extra = content;
    dp.extra = [&](pdc_output *o) {
        // An explicit flush would write in the other modes; here the file must still have size 0
        // after it, although 200000 bytes of content are on their way.
        pdc_flush_stream(o);
        /* the one file in the folder: the new one, still empty */
        std::vector<std::string> names = dir_entries(dir);
        ASSERT_EQ(names.size(), 1u);
        struct stat st;
        ASSERT_EQ(stat((dir + "/" + names[0]).c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
    };
    write_document(pdc, out, dp, oc);
    std::string pdf = slurp(path);
    EXPECT_GT(pdf.size(), 1000u);
    EXPECT_EQ(run("qpdf --check '" + path + "'").status, 0);
}

TEST_F(OutputTest, UnwritablePathGivesTheOpenErrorAndNoFile)
{
    const struct {
        std::string path;
        int err;
    } cases[] = {
        {dir + "/missing/dir/out.pdf", 1018},
        {dir, 1030},
    };
    for (const auto &c : cases) {
        pdc_outctl oc;
        pdc_init_outctl(&oc);
        oc.filename = c.path.c_str();
        // Opening reports failure by its return value and leaves number and message in pdc instead
        // of raising, so no raised is needed around it.
        EXPECT_FALSE(pdc_open_pdffile(pdc, &oc)) << c.path;
        EXPECT_EQ(pdc_get_errnum(pdc), c.err) << pdc_get_errmsg(pdc);
        EXPECT_NE(std::string(pdc_get_errmsg(pdc)).find("PDF file '" + c.path + "'"),
                  std::string::npos) << pdc_get_errmsg(pdc);
        EXPECT_EQ(oc.fp, nullptr);
    }
    EXPECT_FALSE(file_exists(dir + "/missing"));
}

TEST_F(OutputTest, FailedOrDroppedDocumentLeavesNoPartialFile)
{
    /* dropped half-way */
    std::string path = dir + "/dropped.pdf";
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    oc.filename = path.c_str();
    ASSERT_TRUE(pdc_open_pdffile(pdc, &oc));
    pdc_init_output(nullptr, out, 170, &oc, nullptr);
    pdc_begin_obj(out, PDC_NEW_ID);
    pdc_puts(out, "<<>>");
    pdc_end_obj(out);
    // Pushes the bytes to the file, so that the drop below has something written to remove.
    pdc_flush_stream(out);
    /* the bytes go to a new file beside the name, which stays free */
    EXPECT_FALSE(file_exists(path));
    EXPECT_EQ(dir_entries(dir).size(), 1u);
    pdc_abort_output(out);
    EXPECT_TRUE(dir_entries(dir).empty());

    /* never closed: the clean-up drops it too */
    ASSERT_TRUE(pdc_open_pdffile(pdc, &oc));
    pdc_init_output(nullptr, out, 170, &oc, nullptr);
    pdc_flush_stream(out);
    EXPECT_EQ(dir_entries(dir).size(), 1u);
    pdc_cleanup_output(out, pdc_false);
    EXPECT_TRUE(dir_entries(dir).empty());

    /* the disk refuses the bytes (file size limit): the write error, no file */
    std::string full = dir + "/full.pdf";
    // The size limit holds for a whole process and can't be raised again by an ordinary one, so it
    // is set in a child. The child leaves with _exit, which skips the clean-up of the test
    // program, and its code tells the parent which step failed.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A write beyond the limit would otherwise kill the process; ignored, the signal makes way
        // for an error from the write itself.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &rl);
        pdc_outctl oc2;
        pdc_init_outctl(&oc2);
        oc2.filename = full.c_str();
        if (!pdc_open_pdffile(pdc, &oc2))
            _exit(10);
        DocParams dp;
        dp.level = 0;
        // Level 0 matters here: compressed, 100000 blanks would fit below the limit of 4096 bytes
        // and nothing would fail.
        dp.content_extra = std::string(100000, ' ');
        int err = raised(pdc, [&] { write_document(pdc, out, dp, oc2); });
        if (err != 1057 && err != 1055)
            _exit(11);
        // The message has to give the name the client asked for, not that of the new file the
        // bytes went to.
        if (std::string(pdc_get_errmsg(pdc)).find(full) == std::string::npos)
            _exit(12);
        _exit(file_exists(full) ? 13 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(dir_entries(dir).empty());
}

TEST_F(OutputTest, FailedOpeningOfTheDocumentRemovesTheNewFile)
{
    std::string path = dir + "/nomaster.pdf";
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    oc.filename = path.c_str();
    oc.userpw = "user";                 /* a user password needs a master password */
    oc.keylen = 16;
    ASSERT_TRUE(pdc_open_pdffile(pdc, &oc));
    // Opening alone already creates the new file; the password error comes later, in
    // pdc_init_output, which then has to remove the file and leave the output closed.
    EXPECT_EQ(dir_entries(dir).size(), 1u);
    EXPECT_EQ(raised(pdc, [&] { pdc_init_output(nullptr, out, 170, &oc, nullptr); }), 1302);
    EXPECT_TRUE(dir_entries(dir).empty());
    EXPECT_FALSE(pdc_output_is_open(out));
}

/* A document written over an existing file: the file is replaced only by a
 * complete document; every failure, a full disk and a killed process
 * leave it as it was, and no other file behind (but the new file of the
 * killed process). */
TEST_F(OutputTest, ExistingFileSurvivesAFailingDocument)
{
    const std::string original = slurp("/usr/share/doc/libtasn1-doc/libtasn1.pdf");
    if (original.empty())
        GTEST_SKIP() << "no libtasn1-doc";
    const std::string path = dir + "/manual.pdf";
    enum { abort_mid, no_close, bad_setup, full_disk, killed };
    for (int c : {abort_mid, no_close, bad_setup, full_disk, killed}) {
        SCOPED_TRACE(c);
        // Written afresh in each round, so damage done by one way of failing doesn't carry over to
        // the next.
        ASSERT_TRUE(write_file(path, original));
        pdc_outctl oc;
        pdc_init_outctl(&oc);
        oc.filename = path.c_str();
        if (c == full_disk || c == killed) {
            int ready[2];
            // The pipe lets the child tell the parent that its bytes have been flushed. Without it
            // the kill could come before anything was written, and the test would show nothing.
            ASSERT_EQ(pipe(ready), 0);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                /* a file size limit below the new document's size */
                std::signal(SIGXFSZ, SIG_IGN);
                struct rlimit rl = {4096, 4096};
                if (c == full_disk)
                    setrlimit(RLIMIT_FSIZE, &rl);
                if (!pdc_open_pdffile(pdc, &oc))
                    _exit(10);
                pdc_init_output(nullptr, out, 170, &oc, nullptr);
                pdc_begin_obj(out, PDC_NEW_ID);
                pdc_puts(out, std::string(100000, ' ').c_str());
                int err = raised(pdc, [&] {
                    pdc_end_obj(out);
                    pdc_flush_stream(out);
                });
                if (c == full_disk)
                    _exit(err == 1057 || err == 1055 ? 0 : 11);
                (void) !write(ready[1], "x", 1);
                // Waits to be killed; the exit code behind it would only be seen if some other
                // signal ended the wait.
                pause();
                _exit(12);
            }
            // With the parent's writing end closed, read returns 0 when the child ends early, so
            // the test fails instead of hanging.
            close(ready[1]);
            int status = 0;
            if (c == killed) {
                char x;
                ASSERT_EQ(read(ready[0], &x, 1), 1);
                // SIGKILL can't be caught, so no code of the child gets a chance to clean up.
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                EXPECT_TRUE(WIFSIGNALED(status));
                /* the new file stays behind under its own name */
                std::vector<std::string> left = dir_entries(dir);
                ASSERT_EQ(left.size(), 2u);
                // The new file is hidden and named after its target. The 12 is the length of
                // ".manual.pdf.", and what follows isn't fixed.
                EXPECT_EQ(left[0].compare(0, 12, ".manual.pdf."), 0) << left[0];
                // Removed by hand, so that the check at the end of the round, with the old file
                // alone in the folder, holds for the killed process too.
                std::remove((dir + "/" + left[0]).c_str());
            } else {
                waitpid(pid, &status, 0);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            }
            close(ready[0]);
        } else {
            if (c == bad_setup) {
                oc.userpw = "user";     /* a user password needs a master password */
                oc.keylen = 16;
            }
            ASSERT_TRUE(pdc_open_pdffile(pdc, &oc));
            int err = raised(pdc, [&] { pdc_init_output(nullptr, out, 170, &oc, nullptr); });
            EXPECT_EQ(err, c == bad_setup ? 1302 : 0);
            if (err == 0) {
                pdc_begin_obj(out, PDC_NEW_ID);
                pdc_puts(out, "<<>>");
                pdc_end_obj(out);
                pdc_flush_stream(out);
                if (c == abort_mid)
                    pdc_abort_output(out);
                else
                    pdc_cleanup_output(out, pdc_false);
            }
        }
        EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"manual.pdf"});
        EXPECT_TRUE(slurp(path) == original);
    }
    EXPECT_TRUE(qpdf_ok(path));
}

/* A complete document takes the place of the file: the file's mode stays,
 * a symbolic link stays and its target is replaced, a new file has the
 * mode the umask leaves; a device is written in place, never replaced. */
TEST_F(OutputTest, CompleteDocumentReplacesTheFile)
{
    auto mode_of = [](const std::string &p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? (int) (st.st_mode & 07777) : -1;
    };
    // Writes a small document to the path and returns 0 or the error number, whether opening or
    // writing failed.
    auto write_to = [&](const std::string &p) {
        pdc_outctl oc;
        pdc_init_outctl(&oc);
        oc.filename = p.c_str();
        if (!pdc_open_pdffile(pdc, &oc))
            return pdc_get_errnum(pdc);
        DocParams dp;
        return raised(pdc, [&] { write_document(pdc, out, dp, oc); });
    };
    const std::string path = dir + "/a.pdf";
    ASSERT_TRUE(write_file(path, "old"));
    // An odd mode that the usual umask wouldn't produce, so finding it afterwards means it was
    // taken over from the old file.
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    EXPECT_EQ(write_to(path), 0);
    EXPECT_EQ(mode_of(path), 0604);
    EXPECT_TRUE(qpdf_ok(path));

    ASSERT_EQ(symlink("a.pdf", (dir + "/link.pdf").c_str()), 0);
    // The target is set back to other content, so the PDF header found in it below must have come
    // through the link.
    ASSERT_TRUE(write_file(path, "old"));
    EXPECT_EQ(write_to(dir + "/link.pdf"), 0);
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the file behind.
    ASSERT_EQ(lstat((dir + "/link.pdf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(path).compare(0, 5, "%PDF-"), 0);

    const struct {
        mode_t mask;
        const char *name;
    } fresh[] = {{022, "u022.pdf"}, {077, "u077.pdf"}};
    for (const auto &f : fresh) {
        // The mask belongs to the process, so it is put back right after the document, before the
        // check. Expected are 0666 & ~022 = 0644 and 0666 & ~077 = 0600.
        mode_t old = umask(f.mask);
        EXPECT_EQ(write_to(dir + "/" + f.name), 0);
        umask(old);
        EXPECT_EQ(mode_of(dir + "/" + f.name), 0666 & ~(int) f.mask);
    }
    // The full list also shows that none of the replacements left a temporary file behind.
    EXPECT_EQ(dir_entries(dir),
              (std::vector<std::string>{"a.pdf", "link.pdf", "u022.pdf", "u077.pdf"}));

    if (file_exists("/dev/full")) {
        // This device opens normally and refuses writes as if the disk were full, so the error
        // comes from writing. Afterwards it must still be a character device, not a regular file
        // put in its place.
        EXPECT_EQ(write_to("/dev/full"), 1057);
        ASSERT_EQ(stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

/* A FILE of the client: written from its position on, offsets counted from
 * the start of the file, and left open. */
TEST_F(OutputTest, ClientFileKeepsItsPositionAndStaysOpen)
{
    std::string path = dir + "/client.pdf";
    FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::fputs("leading bytes\n", fp);
    pdc_outctl oc;
    pdc_init_outctl(&oc);
    // The client's FILE is handed over directly, without pdc_open_pdffile, so there is neither a
    // new file nor a replacement at the end.
    oc.fp = fp;
    DocParams dp;
    dp.compat = 140;
    write_document(pdc, out, dp, oc);
    EXPECT_GE(std::fputs("%trailing\n", fp), 0);
    EXPECT_EQ(std::fclose(fp), 0);

    std::string pdf = slurp(path);
    // 14 bytes of the client's text and 9 of the PDF header.
    ASSERT_EQ(pdf.compare(0, 23, "leading bytes\n%PDF-1.4\n"), 0);
    // The 10 skips "startxref\n". The number is used as an index into the whole file, so it has to
    // include the 14 leading bytes; so do the row offsets checked below.
    long start = std::atol(pdf.c_str() + pdf.rfind("startxref\n") + 10);
    EXPECT_EQ(pdf.compare((size_t) start, 5, "xref\n"), 0);
    std::vector<std::string> rows = classic_rows(pdf);
    ASSERT_GT(rows.size(), 5u);
    for (size_t id = 1; id < rows.size(); id++) {
        std::string head = std::to_string(id) + " 0 obj\n";
        EXPECT_EQ(pdf.compare((size_t) std::stol(rows[id].substr(0, 10)), head.size(), head), 0);
    }
    EXPECT_EQ(pdf.substr(pdf.size() - 16), "%%EOF\n%trailing\n");
}

TEST_F(OutputTest, StandardOutputIsNotClosed)
{
    std::string path = dir + "/stdout.pdf";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Standard output is redirected in a child, so the test program's own output isn't
        // touched.
        if (std::freopen(path.c_str(), "wb", stdout) == nullptr)
            _exit(10);
        pdc_outctl oc;
        pdc_init_outctl(&oc);
        oc.filename = "-";
        // The name "-" selects stdout, and fp_owned 0 marks it as not to be closed by the library.
        if (!pdc_open_pdffile(pdc, &oc) || oc.fp != stdout || oc.fp_owned != 0)
            _exit(11);
        DocParams dp;
        if (raised(pdc, [&] { write_document(pdc, out, dp, oc); }) != 0)
            _exit(12);
        /* still open after the document */
        if (std::fputs("after\n", stdout) < 0 || std::fflush(stdout) != 0)
            _exit(13);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string pdf = slurp(path);
    EXPECT_EQ(pdf.compare(0, 9, "%PDF-1.7\n"), 0);
    EXPECT_EQ(pdf.substr(pdf.size() - 12), "%%EOF\nafter\n");

    /* an output given no target keeps the document in memory */
    pdc_outctl mem;
    pdc_init_outctl(&mem);
    // With neither a name nor a FILE, opening succeeds and leaves fp null, which pdc_init_output
    // takes as output to memory.
    EXPECT_TRUE(pdc_open_pdffile(pdc, &mem));
    EXPECT_EQ(mem.fp, nullptr);
}

}  // namespace
