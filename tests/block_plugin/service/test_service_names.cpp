// Document checks, Block names, colours and alerts of the block plug-in's
// service.
#include "service_test_util.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "kestro_host/PDFEdit.h"

namespace {

using svctest::HostTest;
using svctest::PdfBuilder;

// Adds nothing to HostTest and only groups the tests under one name. The tests share state outside
// themselves: the host's open documents, the collected alerts, the decimal separator, the TZ
// variable and the active tool. So the loops close each document before the next case opens, and
// alerts are cleared before a call whose alerts are counted.
class NamesTest : public HostTest {};

// The count is in copies, not bytes: 123 copies of a two-byte character make 246 bytes. Zero or
// less gives an empty string.
std::string Repeat(const std::string& piece, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

// Bytes of the PDF text-string form of a UTF-8 text.
size_t PDFLength(const std::string& utf8)
{
    // The byte count is passed explicitly, so the text need not end in a zero. The cast is needed
    // because the call takes a UTF-16 pointer for UTF-8 input too.
    ASText t = ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(utf8.data()), kUTF8,
                                      static_cast<ASTArraySize>(utf8.size()));
    // Only the length is wanted. The call hands out an allocated copy, so that copy goes straight
    // to ASfree, after length has been filled in.
    ASTArraySize length = 0;
    ASfree(ASTextGetPDTextCopy(t, &length));
    ASTextDestroy(t);
    return static_cast<size_t>(length);
}

bool ValidUtf8(const std::string& s)
{
    // The conversion gives an empty string for malformed bytes, so an empty result means an error
    // unless the input was empty too.
    return !wxString::FromUTF8(s.data(), s.size()).empty() || s.empty();
}

// A stream stored with the Flate filter without compression.
std::string StoredDeflate(const std::string& data)
{
    // The two-byte zlib header. Read as one number, 0x7801 is 30721 = 31 * 991, and the format
    // requires a multiple of 31.
    std::string out = "\x78\x01";
    // Block header: the lowest bit marks the last block, and the type bits 00 mean stored, so the
    // data follows as it is.
    out += '\x01';
    // A stored block has a 16-bit length, so data must stay within 65535 bytes. The length goes
    // out low byte first: 200 bytes give C8 00.
    const auto n = static_cast<unsigned>(data.size());
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>((n >> 8) & 0xFF);
    // The length is repeated with its bits inverted, and a decoder checks the two against each
    // other: C8 00 is followed by 37 FF.
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out += data;
    // Adler-32 over the uncompressed data. For the single byte "a" (97) both sums become 98,
    // giving 0x00620062. Empty data gives 1.
    unsigned a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    const unsigned adler = (b << 16) | a;
    // The checksum is written high byte first, unlike the block length above.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((adler >> shift) & 0xFF);
    return out;
}

// The one configuration here that makes a form dynamic: acrobat7/dynamicRender holds "required".
// The namespace and the preceding present element check that the lookup copes with both.
const char kRequired[] =
    "<config xmlns=\"http://www.xfa.org/schema/xci/1.0/\"><present><pdf><version>1.7</version>"
    "</pdf></present><acrobat><acrobat7><dynamicRender>required</dynamicRender></acrobat7>"
    "</acrobat></config>";
// Same element path as above, but with a value that leaves the form usable for Blocks.
const char kStatic[] =
    "<config><acrobat><acrobat7><dynamicRender>static</dynamicRender></acrobat7></acrobat>"
    "</config>";
// The word "required" occurs as an element beside dynamicRender. A plain search of the stream for
// the word would wrongly report a dynamic form.
const char kRequiredElsewhere[] =
    "<config><acrobat><acrobat7><dynamicRender>static</dynamicRender><required/></acrobat7>"
    "</acrobat></config>";
// The right element and value, but directly under acrobat. Without the acrobat7 level it must not
// count.
const char kNoAcrobat7[] =
    "<config><acrobat><dynamicRender>required</dynamicRender></acrobat></config>";

}  // namespace

// ---- Permissions -----------------------------------------------------------------

TEST_F(NamesTest, PermissionMasks)
{
    // No document means no permission, whatever the flags ask for.
    EXPECT_FALSE(Service.CheckPermission(nullptr, 56));
    // The flags are bits: 56 is 8 + 16 + 32, so it needs 0x08, 0x10, 0x20 and 0x200 together. Each
    // denied row clears one needed bit from -4. For example, -4 & ~0x200 is 0xFFFFFDFC, which
    // fails for 56 and 16 but passes for 8.
    struct Case {
        bool encrypted;
        std::int32_t p;  // the document's permission word
        ASInt32 flags;
        bool allowed;
    } cases[] = {
        {false, -4, 56, true},                    // not encrypted: every permission
        {true, -4, 56, true},                     // 0xFFFFFFFC
        {true, -4 & ~0x200, 56, false},           // all but 0x200
        {true, -4 & ~0x10, 56, false},            // all but 0x10
        {true, -4 & ~0x08, 56, false},
        {true, -4 & ~0x20, 56, false},
        {true, -4 & ~0x04, 56, true},             // printing is not asked for
        {true, -4 & ~0x200, 8, true},             // flag 8 asks for 0x08 and 0x20 only
        {true, -4 & ~0x20, 8, false},
        {true, -4 & ~0x08, 32, false},
        {true, -4 & ~0x08, 16, true},             // flag 16 asks for 0x10 and 0x200 only
        {true, -4 & ~0x200, 16, false},
        {true, -4 & ~0x10, 16, false},
        {true, -4 & ~(0x08 | 0x10 | 0x20 | 0x200), 0, true},  // nothing asked for
        {true, 0x08 | 0x10 | 0x20 | 0x200 | 0xC0, 56, true},  // exactly the four granted
    };
    // Numbers the files, so that no case overwrites the file of another.
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = svctest::WritePages("svc_perm_" + std::to_string(n++) + ".pdf",
                                                     {"/MediaBox [0 0 200 200]"}, "",
                                                     c.encrypted, c.p);
        AVDoc doc = Open(file);
        // ASSERT ends the whole test here, because the calls below need an open document.
        ASSERT_NE(doc, nullptr) << c.p;
        PDDoc pd = AVDocGetPDDoc(doc);
        ASInt32 word = 0;
        PDDocGetPermissionWord(pd, &word);
        // Reads the word back from the host first, so that a wrongly written test file is not
        // mistaken for an error in CheckPermission. Unencrypted files report -4, whatever c.p
        // says.
        ASSERT_EQ(word, c.encrypted ? c.p : -4);
        // std::hex applies to both numbers in the message, so flags 56 appears as 38.
        EXPECT_EQ(Service.CheckPermission(pd, c.flags), c.allowed)
            << std::hex << "P " << c.p << " flags " << c.flags;
        kestro_host::closeFront();
    }
}

TEST_F(NamesTest, DynamicFormRefusesBlocksEvenWithEveryPermission)
{
    // Objects are numbered in the order they are added: catalogue 1, page tree 2, page 3, config
    // stream 4. The references in the texts rely on it, so an object put in between would break
    // them.
    PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA [(config) 4 0 R] >> >>");
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    b.AddStream("", kRequired);
    AVDoc doc = Open(b.Write("svc_dynamic.pdf", 1));
    ASSERT_NE(doc, nullptr);
    // PermissionMasks shows that an unencrypted document grants mask 56. No encryption is asked
    // for here, so the refusal comes from the config stream.
    EXPECT_FALSE(Service.CheckPermission(AVDocGetPDDoc(doc), 56));
    // The same finding asked for directly: false means that the form requires dynamic rendering.
    EXPECT_FALSE(Service.CheckDesignerDynamicRenderState(AVDocGetPDDoc(doc)));
}

// Only an XFA array with the exact name "config", directly followed by a stream whose
// acrobat7/dynamicRender says "required", gives false. Entries that are absent, of another type or
// incomplete give true, so an odd form does not block the user.
TEST_F(NamesTest, DynamicRenderState)
{
    // No document counts as not dynamic, while CheckPermission refuses a null document.
    EXPECT_TRUE(Service.CheckDesignerDynamicRenderState(nullptr));
    struct Case {
        const char* name;
        const char* acroForm;  // the AcroForm entry of the catalogue ("" for none)
        // Null and "" differ: null adds no object 4 at all, while "" adds a stream without data.
        const char* stream;    // object 4, when given
        // Wraps the stream in Flate, which shows that the config is read decoded and not as raw
        // bytes.
        bool flate;
        bool expected;
    } cases[] = {
        {"no form", "", nullptr, false, true},
        {"no XFA", "/AcroForm << /Fields [] >>", nullptr, false, true},
        {"XFA not an array", "/AcroForm << /Fields [] /XFA 4 0 R >>", kRequired, false, true},
        {"empty XFA", "/AcroForm << /Fields [] /XFA [] >>", nullptr, false, true},
        {"AcroForm not a dictionary", "/AcroForm [(config) 4 0 R]", kRequired, false, true},
        {"required", "/AcroForm << /XFA [(preamble) 4 0 R (config) 4 0 R] >>", kRequired, false,
         false},
        {"required, compressed", "/AcroForm << /XFA [(config) 4 0 R] >>", kRequired, true, false},
        {"static", "/AcroForm << /XFA [(config) 4 0 R] >>", kStatic, false, true},
        {"required outside dynamicRender", "/AcroForm << /XFA [(config) 4 0 R] >>",
         kRequiredElsewhere, false, true},
        {"no acrobat7", "/AcroForm << /XFA [(config) 4 0 R] >>", kNoAcrobat7, false, true},
        {"config packet not a stream", "/AcroForm << /XFA [(config) (required)] >>", nullptr,
         false, true},
        {"config last", "/AcroForm << /XFA [4 0 R (config)] >>", kRequired, false, true},
        {"longer packet name", "/AcroForm << /XFA [(configX) 4 0 R] >>", kRequired, false, true},
        {"other packet name", "/AcroForm << /XFA [(template) 4 0 R] >>", kRequired, false, true},
        {"empty config stream", "/AcroForm << /XFA [(config) 4 0 R] >>", "", false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new builder for each case, so numbering starts again at 1 and the stream is again
        // object 4.
        PdfBuilder b;
        b.Add(std::string("<< /Type /Catalog /Pages 2 0 R ") + c.acroForm + " >>");
        b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
        if (c.stream != nullptr) {
            if (c.flate)
                b.AddStream("/Filter /FlateDecode", StoredDeflate(c.stream));
            else
                b.AddStream("", c.stream);
        }
        AVDoc doc = Open(b.Write("svc_xfa_" + std::to_string(n++) + ".pdf", 1));
        ASSERT_NE(doc, nullptr) << c.name;
        EXPECT_EQ(Service.CheckDesignerDynamicRenderState(AVDocGetPDDoc(doc)), c.expected)
            << c.name;
        // Closes this case's document before the next one is opened.
        kestro_host::closeFront();
    }
}

// ---- PDF objects and time --------------------------------------------------------

TEST_F(NamesTest, SimpleObjectsAsText)
{
    AVDoc doc = Open(svctest::WritePages("svc_cos.pdf", {"/MediaBox [0 0 200 200]"}));
    ASSERT_NE(doc, nullptr);
    // The objects below are made direct (the false argument) and within this document, which
    // therefore stays open for the whole test.
    CosDoc cos = PDDocGetCosDoc(AVDocGetPDDoc(doc));
    EXPECT_TRUE(Service.IsNullCosObj(CosNewNull()));
    // The integer 0 is a value and must not be taken for the null object.
    EXPECT_FALSE(Service.IsNullCosObj(CosNewInteger(cos, false, 0)));

    // The number of decimals depends on the value: 0.5 and -0.25 show three, 1.5 shows two, and
    // whole numbers show none and so no separator. Null, arrays and dictionaries have no simple
    // text and give an empty string.
    struct Case {
        CosObj obj;
        const char* point;  // with "." as the user's separator
        const char* comma;  // with ","
    } cases[] = {
        {CosNewFloat(cos, false, 0.5f), "0.500", "0,500"},
        {CosNewFloat(cos, false, -0.25f), "-0.250", "-0,250"},
        {CosNewFloat(cos, false, 12.0f), "12", "12"},
        {CosNewFloat(cos, false, 1.5f), "1.50", "1,50"},
        {CosNewFloat(cos, false, 0.0f), "0", "0"},
        {CosNewInteger(cos, false, 7), "7", "7"},
        {CosNewInteger(cos, false, -42), "-42", "-42"},
        {CosNewName(cos, false, ASAtomFromString("Text")), "Text", "Text"},
        {CosNewString(cos, false, "a\0b", 3), nullptr, nullptr},  // checked below
        {CosNewBoolean(cos, false, 1), "true", "true"},
        {CosNewBoolean(cos, false, 0), "false", "false"},
        {CosNewNull(), "", ""},
        {CosNewArray(cos, false, 1), "", ""},
        {CosNewDict(cos, false, 1), "", ""},
    };
    for (const Case& c : cases) {
        // A null text marks the string with an embedded zero byte, which a plain C string cannot
        // hold.
        if (c.point == nullptr) {
            // The length 3 is given on both sides. Without it std::string would stop at the zero
            // and compare only "a".
            EXPECT_EQ(Service.GetValueOfSimpleCosObj(c.obj), std::string("a\0b", 3));
            continue;
        }
        // A global that the conversion reads, so it has to be set before each call.
        cDecimalSeparator = '.';
        EXPECT_EQ(Service.GetValueOfSimpleCosObj(c.obj), c.point);
        cDecimalSeparator = ',';
        EXPECT_EQ(Service.GetValueOfSimpleCosObj(c.obj), c.comma);
    }
}

TEST_F(NamesTest, TimeStringIsAPdfDateInLocalTime)
{
    const char* saved = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer from getenv. After this, saved
    // only tells whether TZ was set at all.
    const std::string savedTz = saved != nullptr ? saved : "";
    struct Case {
        // POSIX counts offsets westwards, so the sign is the reverse of the one in a PDF date:
        // "XST-5:30" lies east of Greenwich and gives +05'30'.
        const char* tz;
        const char* zone;
    } cases[] = {{"UTC0", "Z"}, {"XST-5:30", "+05'30'"}, {"YST+3", "-03'00'"}};
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        // Makes the C library take over the changed TZ before any time is converted.
        tzset();
        // Only the year is compared with this time, because the clock may move on by a second
        // before the service reads it.
        const std::time_t before = std::time(nullptr);
        const std::string text = Service.GetTimeString();
        std::tm local{};
        localtime_r(&before, &local);
        char year[8];
        std::strftime(year, sizeof year, "%Y", &local);
        // The shortest valid text is "D:", 14 digits and "Z", 17 characters in all. ASSERT
        // protects the substr calls below, which throw if they start past the end.
        ASSERT_GE(text.size(), 17u) << text;
        EXPECT_EQ(text.substr(0, 2), "D:");
        // No position found means that all 14 characters of date and time are digits.
        EXPECT_EQ(text.substr(2, 14).find_first_not_of("0123456789"), std::string::npos) << text;
        EXPECT_EQ(text.substr(2, 4), year);
        // Compares everything from position 16 on, so extra characters after the zone fail as
        // well.
        EXPECT_EQ(text.substr(16), c.zone) << c.tz;
    }
    // An unset TZ is not the same as an empty one, which means UTC, so the two are restored
    // differently.
    if (saved != nullptr)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// ---- Names -----------------------------------------------------------------------

TEST_F(NamesTest, ForbiddenNameCharacters)
{
    // Slashes and square brackets become one underscore each, so "[[//]]" gives six. Parentheses
    // and backslashes stay. In the table, "\x9F" "e" is split because e is a hex digit and would
    // otherwise be read as part of the escape.
    struct Case {
        const char* name;
        const char* cleaned;
    } cases[] = {
        {"a/b[c]d", "a_b_c_d"}, {"plain", "plain"},     {"", ""},
        {"[[//]]", "______"},   {"Gr\xC3\xB6/\xC3\x9F" "e", "Gr\xC3\xB6_\xC3\x9F" "e"},
        {"a\\b(c)", "a\\b(c)"},
    };
    for (const Case& c : cases) {
        // The expected result follows from the table: a name counts as changed exactly when its
        // cleaned form differs.
        const bool changed = std::string(c.name) != c.cleaned;
        ASText t = ASTextFromSizedUnicode(reinterpret_cast<const ASUTF16Val*>(c.name), kUTF8,
                                          static_cast<ASTArraySize>(std::strlen(c.name)));
        // Cleans the text in place and reports the change as 1 or 0, so the next line reads the
        // same t.
        EXPECT_EQ(Service.CheckKeyName(t), changed ? 1 : 0) << c.name;
        EXPECT_EQ(Service.UTF8FromASText(t), c.cleaned);
        ASTextDestroy(t);

        // The wxString form must follow the same rules. It also edits its argument and returns a
        // bool.
        wxString w = wxString::FromUTF8(c.name);
        EXPECT_EQ(Service.wxCheckKeyName(w), changed) << c.name;
        EXPECT_EQ(w.utf8_string(), c.cleaned);
    }
    EXPECT_EQ(Service.CheckKeyName(nullptr), 0);
}

TEST_F(NamesTest, SafeUniqueBlockNames)
{
    const std::string ja = "\xE6\x97\xA5";        // one character, two bytes in UTF-16
    const std::string emoji = "\xF0\x9F\x98\x80";  // one character, four bytes in UTF-16
    const std::string u = "\xC3\xBC";                // one character, one byte in PDFDocEncoding
    // The lookup below captures this map by reference, so refilling it for each case changes the
    // answers without a new lambda.
    std::map<std::string, int> page;               // names on the page, by Block index
    // Gives the index of the Block with that name, or -1 when the name is free.
    auto lookup = [&page](const std::string& name) {
        auto it = page.find(name);
        return it != page.end() ? it->second : -1;
    };
    // Ten names: 124 letters alone, then with _1 to _9. They push the counter to two digits, so
    // the suffix becomes three bytes.
    std::vector<std::string> suffixedA124{Repeat("a", 124)};
    for (int i = 1; i <= 9; ++i)
        suffixedA124.push_back(Repeat("a", 124) + "_" + std::to_string(i));

    // Lengths count in the PDF text form, limit 125. A base that is too long loses its excess
    // twice: 130 bytes are 5 over and become 120. Japanese: 70 characters take 2 + 140 = 142
    // bytes, 17 over, so 108 remain, which is the marker and 53 characters. Emoji: 162 bytes leave
    // 88, and 86 after the marker hold 21 whole characters of four bytes.
    struct Case {
        const char* what;
        std::vector<std::string> names;  // the page's Blocks, index = position
        std::string base;
        // Index of the Block being named, whose present name is no clash, or -1 for none. The
        // index 99 matches no Block in its case.
        int own;
        // Stands between base and counter, as in "Text copy 1". In spite of its name it follows
        // the base.
        std::string prefix;
        std::string expected;
        // Whether the name had to be shortened. A counter added without shortening leaves it
        // false.
        bool cut;
    } cases[] = {
        {"free", {"Other"}, "Block", -1, "_", "Block", false},
        {"counter climbs past names in use", {"Block", "Block_1"}, "Block", -1, "_", "Block_2",
         false},
        {"counter restarts at 1 and skips gaps", {"Block", "Block_2"}, "Block", -1, "_",
         "Block_1", false},
        {"own name is no clash", {"Block", "Block_1"}, "Block", 0, "_", "Block", false},
        {"counter reaches the own name", {"Block", "Block_1"}, "Block", 1, "_", "Block_1",
         false},
        {"other prefix", {"Text"}, "Text", -1, " copy ", "Text copy 1", false},
        {"125 bytes fit", {}, Repeat("a", 125), -1, "_", Repeat("a", 125), false},
        {"130 bytes are cut to 120", {}, Repeat("a", 130), -1, "_", Repeat("a", 120), true},
        {"126 bytes are cut to 124", {}, Repeat("a", 126), -1, "_", Repeat("a", 124), true},
        {"249 bytes are cut to 1", {}, Repeat("a", 249), -1, "_", "a", true},
        // From 250 bytes on the cut would be negative: cut to what fits.
        {"250 bytes", {}, Repeat("a", 250), -1, "_", Repeat("a", 125), true},
        {"1000 bytes", {}, Repeat("a", 1000), -1, "_", Repeat("a", 125), true},
        // A suffix that makes the name too long: the base gives way to it.
        {"suffix pushes over the limit", suffixedA124, Repeat("a", 124), 99, "_",
         Repeat("a", 122) + "_10", true},
        {"clash after the cut", {Repeat("a", 120)}, Repeat("a", 130), -1, "_",
         Repeat("a", 120) + "_1", true},
        {"123 bytes and a suffix fit", {Repeat("a", 123)}, Repeat("a", 123), -1, "_",
         Repeat("a", 123) + "_1", false},
        {"far too long with a suffix", {Repeat("a", 4000)}, Repeat("a", 4000), -1, "_",
         Repeat("a", 123) + "_1", true},
        // Characters of two UTF-8 bytes and one byte in PDFDocEncoding.
        {"PDFDocEncoding", {Repeat(u, 5000)}, Repeat(u, 5000), -1, "_", Repeat(u, 123) + "_1",
         true},
        // UTF-16 names: the marker and two (or four) bytes a character.
        {"Japanese", {}, Repeat(ja, 70), -1, "_", Repeat(ja, 53), true},
        {"emoji", {}, Repeat(emoji, 40), -1, "_", Repeat(emoji, 21), true},
        {"empty", {}, "", -1, "_", "", false},
    };
    for (const Case& c : cases) {
        page.clear();
        for (size_t i = 0; i < c.names.size(); ++i)
            page[c.names[i]] = static_cast<int>(i);
        std::string result;
        // Makes the count below cover this call only.
        alerts.clear();
        const bool cut = Service.CreateSafeUniqBlockName(lookup, c.base, result, c.own, c.prefix,
                                                         true);
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_EQ(cut, c.cut) << c.what;
        // Measured in the PDF form, not in UTF-8: 123 times "ü" with "_1" is 125 bytes here but
        // 248 in UTF-8.
        EXPECT_LE(PDFLength(result), 125u) << c.what;
        // A cut in the middle of a character would leave malformed UTF-8.
        EXPECT_TRUE(ValidUtf8(result)) << c.what;
        // With an own index the result may be the Block's present name, which the lookup rightly
        // finds, so the check is skipped.
        EXPECT_TRUE(c.own >= 0 || lookup(result) < 0) << c.what;
        // One alert for a shortened name, even if a suffix was added as well. ASSERT keeps
        // alerts[0] from being read when there is none.
        ASSERT_EQ(alerts.size(), c.cut ? 1u : 0u) << c.what;
        if (c.cut) {
            EXPECT_EQ(alerts[0], "Name properties are limited to 125 characters. Truncated");
        }
    }
}

TEST_F(NamesTest, SafeUniqueBlockNameTextsAndAlertFlag)
{
    // Only "Block" is in use, with index 0.
    auto lookup = [](const std::string& name) { return name == "Block" ? 0 : -1; };
    ASText base = ASTextFromScriptText("Block", kASRomanScript);
    // Filled beforehand, to show that the old content is replaced and not extended.
    ASText result = ASTextFromScriptText("overwritten", kASRomanScript);
    EXPECT_FALSE(Service.CreateSafeUniqBlockName(lookup, base, result, -1, "_", true));
    EXPECT_EQ(Service.UTF8FromASText(result), "Block_1");
    // The base is input only, so the caller's text must survive the call.
    EXPECT_EQ(Service.UTF8FromASText(base), "Block");

    const std::string longName = Repeat("b", 130);
    ASTextSetScriptText(base, longName.c_str(), kASRomanScript);
    EXPECT_TRUE(Service.CreateSafeUniqBlockName(lookup, base, result, -1, "_", false));
    EXPECT_EQ(Service.UTF8FromASText(result), Repeat("b", 120));
    EXPECT_TRUE(alerts.empty());  // no alert without the flag
    ASTextDestroy(base);
    ASTextDestroy(result);

    // A suffix that cannot fit at all still ends.
    std::string out;
    // The suffix alone has 201 bytes, so no shortening of "x" can reach 125. The base disappears,
    // the suffix is returned although it exceeds the limit, and the result still reports a cut. A
    // loop that waited for the name to fit would never end.
    auto taken = [](const std::string& name) { return name == "x" ? 0 : -1; };
    EXPECT_TRUE(Service.CreateSafeUniqBlockName(taken, "x", out, -1, Repeat("p", 200), false));
    EXPECT_EQ(out, Repeat("p", 200) + "1");
}

// ---- Colours and bytes -----------------------------------------------------------

TEST_F(NamesTest, RgbOfColourSpecifications)
{
    AVDoc doc = Open(svctest::WritePages("svc_colors.pdf", {"/MediaBox [0 0 200 200]"}));
    ASSERT_NE(doc, nullptr);
    CosDoc cos = PDDocGetCosDoc(AVDocGetPDDoc(doc));
    // Builds [first colorant DeviceCMYK]. The 4 is only the size asked for, and three elements are
    // inserted. The first name can be varied to show that an array of another family is not
    // accepted as a Separation.
    auto separation = [cos](const char* first, const char* colorant) {
        CosObj a = CosNewArray(cos, false, 4);
        CosArrayInsert(a, 0, CosNewName(cos, false, ASAtomFromString(first)));
        CosArrayInsert(a, 1, CosNewName(cos, false, ASAtomFromString(colorant)));
        CosArrayInsert(a, 2, CosNewName(cos, false, ASAtomFromString("DeviceCMYK")));
        return a;
    };
    // Three different values put into the colour before each call. Where a case expects them back,
    // the call must not have written anything.
    const RGBColorValue unchanged{0.25f, 0.5f, 0.75f};
    // CMYK becomes 1 - ink - black, held at 0: {0, 0.5, 0.8, 0.5} gives 0.5, 0 and -0.3, which
    // becomes 0. "All" and "None" give white, and other colorants use the tint as grey. Lab falls
    // back to its first component as grey, and a family without components gives black.
    struct Case {
        const char* family;
        CosObj space;
        std::vector<float> comps;
        RGBColorValue expected;
    } cases[] = {
        {"DeviceGray", CosNewNull(), {0.3f}, {0.3f, 0.3f, 0.3f}},
        {"CalGray", CosNewNull(), {0.6f}, {0.6f, 0.6f, 0.6f}},
        {"DeviceRGB", CosNewNull(), {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}},
        {"CalRGB", CosNewNull(), {1, 0, 0.5f}, {1, 0, 0.5f}},
        {"DeviceCMYK", CosNewNull(), {0, 0.5f, 0.8f, 0.5f}, {0.5f, 0, 0}},
        {"DeviceCMYK", CosNewNull(), {0.2f, 0.3f, 0.4f, 0}, {0.8f, 0.7f, 0.6f}},
        {"Separation", separation("Separation", "All"), {0.2f}, {1, 1, 1}},
        {"Separation", separation("Separation", "None"), {0.2f}, {1, 1, 1}},
        {"Separation", separation("Separation", "Gold"), {0.7f}, {0.7f, 0.7f, 0.7f}},
        {"Separation", separation("DeviceN", "Gold"), {0.7f}, unchanged},
        {"Separation", CosNewNull(), {0.7f}, unchanged},
        {"Lab", CosNewNull(), {0.4f, 0.1f, 0.1f}, {0.4f, 0.4f, 0.4f}},
        {"ICCBased", CosNewNull(), {}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The service takes components as 16.16 fixed-point numbers. For ICCBased the list stays
        // empty and the count passed is 0.
        std::vector<ASFixed> fixed;
        for (float f : c.comps)
            fixed.push_back(FloatToASFixed(f));
        RGBColorValue color = unchanged;
        Service.GetRGBColor(c.family, c.space, fixed.data(), static_cast<int>(fixed.size()),
                            color);
        // One fixed-point step is 1/65536, about 0.000015, so the tolerance covers the rounding
        // but not a real difference.
        EXPECT_NEAR(color.red, c.expected.red, 1e-4) << c.family;
        EXPECT_NEAR(color.green, c.expected.green, 1e-4) << c.family;
        EXPECT_NEAR(color.blue, c.expected.blue, 1e-4) << c.family;
    }
}

TEST_F(NamesTest, RgbOfPageContentColours)
{
    PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    // Two filled rectangles, the first in CMYK and the second in RGB, so the page has two elements
    // with a fill colour each.
    b.AddStream("", "0 0.5 0.8 0.5 k 0 0 10 10 re f 0.2 0.4 0.6 rg 20 20 10 10 re f");
    AVDoc doc = Open(b.Write("svc_pde_colors.pdf", 1));
    ASSERT_NE(doc, nullptr);
    PDPage page = AVPageViewGetPage(AVDocGetPageView(doc));
    // Acquired content has to be released again, as the last line of the test does.
    PDEContent content = PDPageAcquirePDEContent(page, nullptr);
    ASSERT_EQ(PDEContentGetNumElems(content), 2);
    // The CMYK fill is converted by the rule of the previous test: 1 - 0 - 0.5 is 0.5, and green
    // and blue end at 0.
    const RGBColorValue expected[] = {{0.5f, 0, 0}, {0.2f, 0.4f, 0.6f}};
    for (int i = 0; i < 2; ++i) {
        PDEGraphicStateRec gs{};
        PDEElementGetGState(PDEContentGetElem(content, i), &gs, sizeof gs);
        RGBColorValue color{};
        // This overload takes the colour space and values together from the graphics state.
        Service.GetRGBColor(gs.fillColorSpec, color);
        EXPECT_NEAR(color.red, expected[i].red, 1e-4);
        EXPECT_NEAR(color.green, expected[i].green, 1e-4);
        EXPECT_NEAR(color.blue, expected[i].blue, 1e-4);
    }
    PDPageReleasePDEContent(page, nullptr);
}

TEST_F(NamesTest, ColourRecordsAndIndexBytes)
{
    Service.SetRGBColorRec(nullptr, fixedOne, 0, 0);  // nothing to fill
    // Starts as CMYK with a 7 in all four places, so the checks can tell written fields from
    // untouched ones. An RGB colour sets three values and leaves the fourth.
    PDColorValueRec rec{PDDeviceCMYK, {7, 7, 7, 7}};
    Service.SetRGBColorRec(&rec, fixedOne, fixedOne / 2, 0);
    EXPECT_EQ(rec.space, PDDeviceRGB);
    EXPECT_EQ(rec.value[0], fixedOne);
    EXPECT_EQ(rec.value[1], fixedOne / 2);
    EXPECT_EQ(rec.value[2], 0);
    EXPECT_EQ(rec.value[3], 7);

    // The low 16 bits are stored high byte first and higher bits are dropped: 0x12345678 gives 56
    // 78, and -1 gives FF FF.
    struct Case {
        ASInt32 value;
        unsigned char high, low;
    } cases[] = {{0, 0, 0}, {0x1234, 0x12, 0x34}, {0x12345678, 0x56, 0x78}, {-1, 0xFF, 0xFF},
                 {255, 0, 0xFF}, {256, 1, 0}};
    for (const Case& c : cases) {
        // Filled with 0xAA, which no case expects, so a byte left unwritten is noticed.
        unsigned char buffer[2] = {0xAA, 0xAA};
        Service.GetIndexAsUns8(c.value, buffer);
        EXPECT_EQ(buffer[0], c.high) << c.value;
        EXPECT_EQ(buffer[1], c.low) << c.value;
    }
}

// ---- Alerts ----------------------------------------------------------------------

TEST_F(NamesTest, ExceptionAlertOnlyWhileTheBlockToolIsActive)
{
    atMarkupTool = ASAtomFromString("Calvetta");
    // Static because its address is handed to the host, which may use the record after this test
    // has returned.
    static AVToolRec tool{};
    tool.size = sizeof tool;
    // A lambda without captures, as a plain function pointer is needed. It reads the global at
    // each call.
    tool.GetType = [](AVTool) { return atMarkupTool; };
    AVAppRegisterTool(&tool);

    // With another tool active the exception must pass without an alert.
    kestro_host::selectTool("Hand");
    try {
        ASRaise(genErrBadParm);
    } catch (...) {
        // Called inside the handler, while the exception is still current. Only the name is
        // passed, yet the alert checked below begins with the text of the error.
        Service.ExceptionAlert("UpdateBlockCosDict");
    }
    EXPECT_TRUE(alerts.empty());

    kestro_host::selectTool("Calvetta");
    try {
        ASRaise(genErrBadParm);
    } catch (...) {
        Service.ExceptionAlert("UpdateBlockCosDict");
    }
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Bad parameter Exception UpdateBlockCosDict");

    Service.AlertNoteASText("Gr\xC3\xBC\xC3\x9F" "e");
    // The list was not cleared, so this is the second entry. It shows the umlaut and the sharp s
    // arriving unchanged.
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1], "Gr\xC3\xBC\xC3\x9F" "e");
}
