/* The encoding stack: code pages against glibc's charmaps, derived and
 * generated names, encoding files, reverse lookup, the host encoding from
 * LANG and the private glyph-name table. */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "pc_chartabs.h"
#include "pc_encoding.h"
#include "text_pattern.h"
#include "uni_core_fixture.h"

namespace {

// Fixture for the encoding tests. It adds two shortcuts to the core set up by CoreTest: vec looks
// an encoding up by name and file supplies the text of an encoding file from memory.
class Encoding : public unitest::CoreTest {
protected:
    // Asks without raising, so a name that can't be resolved gives a negative index and hence
    // null. Tests that go on to use the vector after loading a file assert it first.
    pdc_encodingvector *vec(const char *name)
    {
        int cp = 0;
        int enc = pdc_get_encoding(pdc, name, &cp, pdc_false);
        return enc >= 0 ? pdc_get_encoding_vector(pdc, enc) : nullptr;
    }
    void file(const char *name, const std::string &text)
    {
        // The text often comes from a temporary string that is gone when this returns, while the
        // file is read later by vec. The "copy" option makes the stored file independent of it.
        pdc__create_pvf(pdc, name, text.data(), text.size(), "copy");
    }
};

/* Byte code -> Unicode of a one-byte glibc charmap, read at test time. */
std::map<int, int> read_charmap(const std::string &name)
{
    std::map<int, int> m;
    // Needs the gzipped glibc charmaps on the machine. When one can't be opened the failure is
    // recorded and an empty map returned, so the caller's comparisons run on without any rows.
    gzFile f = gzopen(("/usr/share/i18n/charmaps/" + name + ".gz").c_str(), "rb");
    EXPECT_NE(f, nullptr) << name;
    if (f == nullptr)
        return m;
    char line[512];
    bool in = false;
    // A row such as "<U20AC> /x80 ..." gives mt[1] = "20AC" and mt[2] = "80", stored as m[0x80] =
    // 0x20AC. Demanding a blank or the line end after the two hex digits leaves out codes of
    // several bytes.
    TextPattern row("^<U([0-9A-Fa-f]{4,8})>\\s+/x([0-9a-fA-F]{2})(\\s|$)");
    while (gzgets(f, line, sizeof line) != nullptr) {
        std::string s(line);
        // Finding the word at position 0 is a prefix test. Rows count only between the two marks,
        // so header and trailing sections can't add entries.
        if (s.rfind("CHARMAP", 0) == 0) { in = true; continue; }
        if (s.rfind("END CHARMAP", 0) == 0) break;
        TextMatch mt;
        if (in && row.search(s, &mt))
            m[std::stoi(mt[2], nullptr, 16)] = std::stoi(mt[1], nullptr, 16);
    }
    gzclose(f);
    return m;
}

struct Page {
    const char *name;
    const char *charmap;
    // Codes where the table is meant to differ from the charmap, with the value expected instead.
    // 0 means that the code must be undefined.
    std::map<int, int> deviations;
};

}  // namespace

TEST_F(Encoding, CodePagesEqualTheCharmapsBarTheListedDeviations)
{
    // In this table 0xDB must be the currency sign U+00A4, and the codes in the list below must be
    // undefined.
    std::map<int, int> macroman_pdf = {{0xDB, 0x00A4}};
    for (int c : {0x7F, 0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBD, 0xC3,
                  0xC5, 0xC6, 0xD7, 0xF0})
        macroman_pdf[c] = 0;
    // The ten ASCII digit codes are expected to give Arabic-Indic digits: 0x35 must be U+0665.
    std::map<int, int> iso6;
    for (int i = 0; i < 10; i++)
        iso6[0x30 + i] = 0x0660 + i;
    const Page pages[] = {
        {"winansi", "CP1252", {}},
        {"macroman", "MACINTOSH", macroman_pdf},
        {"macroman_apple", "MACINTOSH", {{0x7F, 0}, {0xBD, 0x2126}, {0xF0, 0xF8FF}}},
        {"ebcdic", "IBM1047", {}},
        {"ebcdic_37", "IBM037", {}},
        {"iso8859-2", "ISO-8859-2", {{0xD0, 0x00D0}}},
        {"iso8859-3", "ISO-8859-3", {}}, {"iso8859-4", "ISO-8859-4", {}},
        {"iso8859-5", "ISO-8859-5", {}}, {"iso8859-6", "ISO-8859-6", iso6},
        {"iso8859-7", "ISO-8859-7", {{0xA4, 0}, {0xA5, 0}, {0xAA, 0}}},
        {"iso8859-8", "ISO-8859-8", {}}, {"iso8859-9", "ISO-8859-9", {}},
        {"iso8859-10", "ISO-8859-10", {}}, {"iso8859-13", "ISO-8859-13", {}},
        {"iso8859-14", "ISO-8859-14", {}}, {"iso8859-15", "ISO-8859-15", {{0xB7, 0x2022}}},
        {"iso8859-16", "ISO-8859-16", {}},
        {"cp1250", "CP1250", {}}, {"cp1251", "CP1251", {}}, {"cp1253", "CP1253", {{0xAA, 0x00AA}}},
        {"cp1254", "CP1254", {}}, {"cp1255", "CP1255", {}}, {"cp1256", "CP1256", {}},
        {"cp1257", "CP1257", {}}, {"cp1258", "CP1258", {}},
    };
    for (const Page &pg : pages) {
        SCOPED_TRACE(pg.name);
        pdc_encodingvector *ev = vec(pg.name);
        ASSERT_NE(ev, nullptr);
        std::map<int, int> cm = read_charmap(pg.charmap);
        for (int c = 0; c < 256; c++) {
            auto d = pg.deviations.find(c);
            // A listed deviation wins over the charmap. Without one, a code that the charmap lacks
            // or maps above U+FFFF is expected to be 0. The count test comes first so that
            // indexing cm can't insert an entry.
            int want = d != pg.deviations.end() ? d->second
                                                : (cm.count(c) && cm[c] <= 0xFFFF ? cm[c] : 0);
            EXPECT_EQ(ev->unicodes[c], want) << "code " << c;
        }
    }

    /* ebcdic_winansi: code page 037 with Windows-1252 where 037 has C1 controls */
    std::map<int, int> e37 = read_charmap("IBM037"), win = read_charmap("CP1252");
    pdc_encodingvector *ew = vec("ebcdic_winansi");
    for (int c = 0; c < 256; c++) {
        int u = e37.count(c) ? e37[c] : 0;
        // A C1 control value is used in turn as a Windows-1252 byte code: where code page 037
        // gives U+0080, the expected value is what CP1252 has at 0x80, the Euro sign U+20AC.
        // Values that CP1252 lacks become 0.
        if (u >= 0x80 && u <= 0x9F)
            u = win.count(u) ? win[u] : 0;
        EXPECT_EQ(ew->unicodes[c], u) << "code " << c;
    }
}

TEST_F(Encoding, FixedIndexesAliasesAndDerivedNames)
{
    // Starts at -1 so that the check for 0 shows that the call wrote it.
    int cp = -1;
    EXPECT_EQ(pdc_get_encoding(pdc, "cp1252", &cp, pdc_false), PDC_ENC_WINANSI);
    EXPECT_EQ(cp, 0);
    EXPECT_EQ(pdc_find_encoding(pdc, "unicode"), PDC_ENC_UNICODE);
    EXPECT_EQ(pdc_find_encoding(pdc, "cid"), PDC_ENC_CID);

    // "host", "auto" and "iso8859-1" must all lead to one index, and that index lies in the range
    // of loaded encodings, not among the fixed ones.
    int host = pdc_find_encoding(pdc, "host");
    EXPECT_GE(host, PDC_ENC_FIRSTLOADED);
    EXPECT_EQ(pdc_find_encoding(pdc, "auto"), host);
    EXPECT_EQ(pdc_find_encoding(pdc, "iso8859-1"), host);
    pdc_encodingvector *latin1 = pdc_get_encoding_vector(pdc, host);
    EXPECT_STREQ(latin1->name, "iso8859-1");
    for (int c = 0; c < 256; c++)
        EXPECT_EQ(latin1->unicodes[c], c);

    int wp = pdc_find_encoding(pdc, "winansi_pdf");
    EXPECT_EQ(wp, PDC_ENC_WINANSI_PDF);
    EXPECT_STREQ(pdc_get_pdf_encoding_name(wp), "WinAnsiEncoding");
    // These are DEL and the five codes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
    // 0x9D). The PDF variant fills them with the bullet.
    for (int c : {127, 129, 141, 143, 144, 157})
        EXPECT_EQ(pdc_get_encoding_vector(pdc, wp)->unicodes[c], 0x2022);
    EXPECT_STREQ(pdc_get_pdf_encoding_name(PDC_ENC_STDENC), "StandardEncoding");
    // An encoding without a PDF name gives an empty string, not null.
    EXPECT_STREQ(pdc_get_pdf_encoding_name(PDC_ENC_EBCDIC), "");

    pdc_encodingvector *ascii = vec("ascii");
    for (int c = 128; c < 256; c++)
        EXPECT_EQ(ascii->unicodes[c], 0);
    EXPECT_EQ(ascii->unicodes['A'], 'A');
    pdc_encodingvector *be = vec("basicebcdic");
    for (int c = 0; c < 256; c++)
        EXPECT_LE(be->unicodes[c], 0x7F);
    EXPECT_EQ(be->unicodes[0xC1], 'A');
    EXPECT_EQ(vec("macroman_euro")->unicodes[0xDB], 0x20AC);

    /* glyph names and the standard-names flag of built-in tables */
    pdc_encodingvector *win = pdc_get_encoding_vector(pdc, PDC_ENC_WINANSI);
    EXPECT_STREQ(win->glyphnames[0x80], "Euro");
    // The no-break space shares the glyph name of the ordinary space, and a control code is named
    // .notdef.
    EXPECT_STREQ(win->glyphnames[0xA0], "space");
    EXPECT_STREQ(win->glyphnames[0x01], ".notdef");
    EXPECT_TRUE(pdc_get_encoding_isstdflag(pdc, PDC_ENC_WINANSI));
    EXPECT_FALSE(pdc_get_encoding_isstdflag(pdc, pdc_find_encoding(pdc, "cp1251")));
    EXPECT_STREQ(vec("stdenc")->glyphnames[0x27], "quoteright");
    EXPECT_EQ(vec("macexpert")->unicodes[0x21], 0xF721);

    EXPECT_STREQ(pdc_get_user_encoding(pdc, PDC_ENC_GLYPHID), "glyphid");
    EXPECT_STREQ(pdc_get_user_encoding(pdc, host), "iso8859-1");
    // An index outside the table, above or below, gives null instead of an error.
    EXPECT_EQ(pdc_get_encoding_vector(pdc, 999), nullptr);
    EXPECT_EQ(pdc_get_encoding_vector(pdc, -3), nullptr);
}

TEST_F(Encoding, GeneratedUnicodeBlocks)
{
    // One start value fills all 256 codes in sequence, so code c stands for U+0400 + c.
    pdc_encodingvector *ev = vec("U+0400");
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->unicodes[0], 0x0400);
    EXPECT_EQ(ev->unicodes[255], 0x04FF);
    EXPECT_EQ(ev->flags & PDC_ENC_GENERATE, PDC_ENC_GENERATE);
    // Two start values take 128 codes each. Code 0xFF is the last of the second half: 0x0400 +
    // 0x7F = 0x047F.
    ev = vec("U+0000 U+0400");
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->unicodes[0x7F], 0x007F);
    EXPECT_EQ(ev->unicodes[0x80], 0x0400);
    EXPECT_EQ(ev->unicodes[0xFF], 0x047F);

    int cp = 0;
    // A block must end at or below U+FFFF. 0xFF01 + 0xFF is 0x10000, one too many, and so is
    // 0xFF81 + 0x7F for the half block below. Without the raise flag the caller gets
    // PDC_ENC_INVALID and the number is kept; with it the same number is raised.
    EXPECT_EQ(pdc_get_encoding(pdc, "U+FF01", &cp, pdc_false), PDC_ENC_INVALID);
    EXPECT_EQ(pdc_get_errnum(pdc), 1552);
    EXPECT_EQ(raised([&] { pdc_get_encoding(pdc, "U+0000 U+FF81", &cp, pdc_true); }), 1552);
    EXPECT_EQ(raised([&] { pdc_get_encoding(pdc, "nosuch", &cp, pdc_true); }), 1552);
    EXPECT_EQ(errmsg(), "Couldn't find encoding 'nosuch'");

    // The reserved name yields a vector among the loaded ones, marked temporary.
    // ReverseLookupAndTransform fills such a vector by hand.
    int t = pdc_get_encoding(pdc, PDC_ENC_TEMPNAME, &cp, pdc_false);
    ASSERT_GE(t, PDC_ENC_FIRSTLOADED);
    EXPECT_TRUE(pdc_get_encoding_vector(pdc, t)->flags & PDC_ENC_TEMP);
}

TEST_F(Encoding, EncodingFiles)
{
    /* Unicode format: the first data line fixes it */
    file("uni.enc", "% comment\n0x20AC 128\n0x0041 0x42\n0x00C4 4A\n\n0xE123 65 % private\n");
    // The resource ties the encoding name to the file name; the file itself is read when vec asks
    // for the name.
    pdc_add_resource(pdc, "Encoding", "myuni", "uni.enc");
    pdc_encodingvector *ev = vec("myuni");
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->unicodes[128], 0x20AC);
    EXPECT_EQ(ev->unicodes[0x42], 0x0041);
    EXPECT_EQ(ev->unicodes[74], 0x00C4);        /* "4A" read as hexadecimal */
    EXPECT_EQ(ev->unicodes[65], 0xE123);
    // Unicode files carry no glyph names, so these are derived: the known name where there is one,
    // otherwise "uni" and the hex value.
    EXPECT_STREQ(ev->glyphnames[128], "Euro");
    EXPECT_STREQ(ev->glyphnames[65], "uniE123");
    EXPECT_EQ(ev->flags, PDC_ENC_FILE | PDC_ENC_SETNAMES | PDC_ENC_ALLOCCHARS);
    EXPECT_EQ(pdc_get_encoding_bytecode(pdc, ev, 0x20AC), 128);

    /* glyph-name format: unknown names get private values, a third token wins */
    file("names.enc", "Euro 128\nmyglyph 129\notherglyph 130 0x263A\nA 65\n");
    pdc_add_resource(pdc, "Encoding", "mynames", "names.enc");
    ev = vec("mynames");
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->unicodes[128], 0x20AC);
    EXPECT_EQ(ev->unicodes[129], PDC_PRIVATE_FIRST);
    EXPECT_EQ(ev->unicodes[130], 0x263A);
    // The third token sets the value in the vector only. The name itself still took the next
    // private value after myglyph in the core's own table.
    EXPECT_EQ(pdc_privglyphname2unicode(pdc, "otherglyph"), PDC_PRIVATE_FIRST + 1);
    EXPECT_STREQ(ev->glyphnames[129], "myglyph");
    // defined tells codes named in the file from those it doesn't mention.
    EXPECT_EQ(ev->defined[65], 1);
    EXPECT_EQ(ev->defined[66], 0);
    /* loaded once: a second request finds the vector */
    EXPECT_EQ(pdc_find_encoding(pdc, "mynames"), pdc_find_encoding(pdc, "mynames"));

    /* glyph names that begin like a UTF-16 mark are kept as they stand */
    file("marks.enc", "\xFE\xFF\xFF 129\n\xFF\xFE" "x 130\n");
    pdc_add_resource(pdc, "Encoding", "marks", "marks.enc");
    ev = vec("marks");
    ASSERT_NE(ev, nullptr);
    EXPECT_STREQ(ev->glyphnames[129], "\xFE\xFF\xFF");
    EXPECT_STREQ(ev->glyphnames[130], "\xFF\xFE" "x");

    /* syntax errors */
    file("bad1.enc", "0x0041 65\nEuro 66\n");
    pdc_add_resource(pdc, "Encoding", "bad1", "bad1.enc");
    int cp = 0;
    EXPECT_EQ(raised([&] { pdc_get_encoding(pdc, "bad1", &cp, pdc_true); }), 1551);
    EXPECT_EQ(errmsg(), "Syntax error in encoding file 'bad1.enc' (line 'Euro 66')");
    // Byte codes end at 255. Asked without raising, the caller finds the general number 1552 for
    // an encoding not found, not the 1551 that the raising call above reports.
    file("bad2.enc", "A 256\n");
    pdc_add_resource(pdc, "Encoding", "bad2", "bad2.enc");
    EXPECT_EQ(pdc_get_encoding(pdc, "bad2", &cp, pdc_false), PDC_ENC_INVALID);
    EXPECT_EQ(pdc_get_errnum(pdc), 1552);
    // When the file can't be opened, the raised number is that of the failed open.
    pdc_add_resource(pdc, "Encoding", "gone", "no-such-file.enc");
    EXPECT_EQ(raised([&] { pdc_get_encoding(pdc, "gone", &cp, pdc_true); }), 1016);

    /* a built-in name is never read from a file */
    file("cp.enc", "0x0041 200\n");
    pdc_add_resource(pdc, "Encoding", "cp1250", "cp.enc");
    // Code 200 would be U+0041 if the file registered under this name had been used.
    EXPECT_NE(vec("cp1250")->unicodes[200], 0x0041);
}

TEST_F(Encoding, ReverseLookupAndTransform)
{
    pdc_encodingvector *ev = vec(PDC_ENC_TEMPNAME);
    ev->unicodes[0x41] = 0x0041;
    // The higher code is set first, so finding 0x80 below shows that the lowest code wins, not the
    // one written first.
    ev->unicodes[0x90] = 0x2022;
    ev->unicodes[0x80] = 0x2022;
    ev->unicodes[0x20] = 0x00C4;
    EXPECT_EQ(pdc_get_encoding_bytecode(pdc, ev, 0x0041), 0x41);   /* answered directly */
    EXPECT_EQ(pdc_get_encoding_bytecode(pdc, ev, 0x2022), 0x80);   /* the lower code */
    // U+00C4 sits at code 0x20, not at its own value, so it is found only by searching the vector.
    EXPECT_EQ(pdc_get_encoding_bytecode(pdc, ev, 0x00C4), 0x20);
    // 0 marks an undefined code and so can't be looked up itself.
    EXPECT_EQ(pdc_get_encoding_bytecode(pdc, ev, 0), -1);
    EXPECT_EQ(pdc_get_encoding_bytecode(pdc, ev, 0x1234), -1);

    pdc_encodingvector *win = pdc_get_encoding_vector(pdc, PDC_ENC_WINANSI);
    pdc_encodingvector *mac = pdc_get_encoding_vector(pdc, PDC_ENC_MACROMAN);
    // The byte is read in the third argument and sought in the second: 0xC4 is U+00C4 in winansi,
    // which macroman has at 0x80. A character that the target lacks gives 0, unlike the -1 of the
    // reverse lookup.
    EXPECT_EQ(pdc_transform_bytecode(pdc, mac, win, 0xC4), 0x80);   /* Adieresis */
    EXPECT_EQ(pdc_transform_bytecode(pdc, mac, win, 0x80), 0);      /* no Euro */
}

TEST_F(Encoding, HostEncodingFromLang)
{
    const char *old = std::getenv("LANG");
    // Copied because the pointer from getenv may not outlive the setenv and unsetenv calls below.
    // The value is put back at the end.
    std::string saved = old ? old : "";
    // What counts is the codeset after the dot, in several spellings and with any "@" modifier
    // dropped. A locale without a codeset gives iso8859-1, as an unset LANG does, while "C" gives
    // ascii.
    struct {
        const char *lang;
        const char *name;   /* nullptr: unicode */
    } cases[] = {
        {nullptr, "iso8859-1"}, {"C", "ascii"}, {"de_DE.UTF-8", nullptr},
        {"ja_JP.utf8", nullptr}, {"de_DE.ISO-8859-1@euro", "iso8859-1"},
        {"pl_PL.iso88592", "iso8859-2"}, {"cs_CZ.ISO-8859-2", "iso8859-2"},
        {"de_DE.CP1252", "winansi"}, {"en_US", "iso8859-1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lang ? c.lang : "(unset)");
        if (c.lang) setenv("LANG", c.lang, 1); else unsetenv("LANG");
        int enc = pdc_find_lang_encoding(pdc);
        if (c.name == nullptr)
            EXPECT_EQ(enc, PDC_ENC_UNICODE);
        else
            EXPECT_STREQ(pdc_get_user_encoding(pdc, enc), c.name);
    }
    /* an unusable codeset warns and falls back instead of failing */
    setenv("LANG", "ja_JP.eucJP", 1);
    int enc = -1;
    // A result of 0 means that nothing was raised; enc is captured by reference to bring the index
    // out.
    EXPECT_EQ(raised([&] { enc = pdc_find_lang_encoding(pdc); }), 0);
    EXPECT_STREQ(pdc_get_user_encoding(pdc, enc), "iso8859-1");
    if (old) setenv("LANG", saved.c_str(), 1); else unsetenv("LANG");
}

TEST_F(Encoding, PrivateGlyphNames)
{
    // Unknown names take private values in sequence from U+F200. A "uniXXXX" name normally
    // supplies its own value, but with the last argument true it gets the next private one like
    // any other name.
    EXPECT_EQ(pdc_register_glyphname(pdc, "g1", 0, pdc_false), 0xF200);
    EXPECT_EQ(pdc_register_glyphname(pdc, "g2", 0, pdc_false), 0xF201);
    EXPECT_EQ(pdc_register_glyphname(pdc, "uni2345", 0, pdc_false), 0x2345);
    EXPECT_EQ(pdc_register_glyphname(pdc, "uni2346", 0, pdc_true), 0xF202);
    // Without a name the entry is called after the value it receives, here "uniF203".
    EXPECT_EQ(pdc_register_glyphname(pdc, nullptr, 0, pdc_false), 0xF203);
    EXPECT_EQ(pdc_privglyphname2unicode(pdc, "uniF203"), 0xF203);
    EXPECT_EQ(pdc_privglyphname2unicode(pdc, "g2"), 0xF201);
    EXPECT_EQ(pdc_privglyphname2unicode(pdc, "nosuch"), -1);
    EXPECT_STREQ(pdc_unicode2glyphname(pdc, 0xF200), "g1");
    EXPECT_EQ(pdc_glyphname2unicode(pdc, "g1"), 0xF200);
    EXPECT_EQ(pdc_insert_glyphname(pdc, "A"), 0x41);
    EXPECT_EQ(pdc_insert_glyphname(pdc, "g1"), 0xF200);
    EXPECT_STREQ(pdc_insert_unicode(pdc, 0x20AC), "Euro");
    EXPECT_STREQ(pdc_insert_unicode(pdc, 0xE777), "uniE777");

    /* past U+F5FF: a warning each time, the values stay private */
    pdc_glyphtab *gt = pdc_get_glyphtab(pdc);
    int last = 0;
    // The loop ends once the value just past the range has been handed out, which is what last
    // then holds.
    for (int i = 0; gt->next_private <= PDC_PRIVATE_LAST + 1; i++)
        last = pdc_register_glyphname(pdc, ("x" + std::to_string(i)).c_str(), 0, pdc_false);
    EXPECT_EQ(last, PDC_PRIVATE_LAST + 1);
    // From U+F600 it is 767 steps to U+F8FF, the end of the private use area. A thousand more
    // names go beyond that, and the value must stay at the end instead of running on.
    for (int i = 0; i < 1000; i++)
        last = pdc_register_glyphname(pdc, ("y" + std::to_string(i)).c_str(), 0, pdc_false);
    EXPECT_EQ(last, 0xF8FF);
}
