// The host interface called directly: exception frames, function tables,
// texts, paths, menus, page-view transforms and saving.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include "kestro_host/HostControl.hpp"
#include "kestro_host/Utf8.hpp"
#include "pdf_readers.h"
#include "support.hpp"

namespace {

// Each test starts from a fresh host whose events are collected.
class HostTest : public ::testing::Test {
 protected:
  // Filled by the event sink, one parsed value per line the host reports, in the order of arrival.
  // A test that wants to count the events of one step clears it just before that step.
  std::vector<hosttest::JValue> events;
  hosttest::TempDir dir;

  // The reset comes before the sink is installed, so nothing that the reset itself may report
  // lands in this test's events. The sink captures this, which ties it to the life of the fixture.
  void SetUp() override {
    kestro_host::resetHost();
    kestro_host::setEventSink([this](const std::string& line) { events.push_back(hosttest::parseJson(line)); });
  }
  // The host is reset while events and the sink still exist, as a reset may report something. The
  // sink must then be taken out, because it holds a pointer to this fixture, which is destroyed
  // after the test.
  void TearDown() override {
    kestro_host::resetHost();
    kestro_host::setEventSink(nullptr);
  }
  // Copies the events of one kind and keeps their order. Being a copy, the result stays usable
  // after events is cleared or grows.
  std::vector<hosttest::JValue> of(const std::string& kind) const {
    std::vector<hosttest::JValue> r;
    for (auto& e : events)
      if (e["event"].str() == kind) r.push_back(e);
    return r;
  }
};

// Turns the host's fixed-point numbers into doubles, so that expectations can be written as plain
// numbers.
double fx(ASFixed f) { return ASFixedToFloat(f); }

// ---- Exception frames ---------------------------------------------------------

ASErrorCode caught(void (*body)()) {
  // body is a plain function pointer, so the lambdas given to it can capture nothing; they reach
  // their objects through the host, by name or as the active document, or through statics. A
  // raised error gives its code from the handler, and a body that simply returns gives
  // genErrNoError.
  DURING
    body();
  HANDLER
    return ERRORCODE;
  END_HANDLER
  return genErrNoError;
}

TEST(HostExceptions, FramesCatchHostErrorsAndForeignExceptions) {
  EXPECT_EQ(caught([] { ASRaise(pdErrBadPageNumber); }), pdErrBadPageNumber);
  // Exceptions that are not the host's own are mapped to its codes: a std::runtime_error becomes
  // the general error, while std::bad_alloc keeps its meaning as the out-of-memory code.
  EXPECT_EQ(caught([] { throw std::runtime_error("x"); }), genErrGeneral);
  EXPECT_EQ(caught([] { throw std::bad_alloc(); }), genErrNoMemory);
  EXPECT_EQ(caught([] {}), genErrNoError);
  // An inner frame that raises again hands the code to the outer one.
  EXPECT_EQ(caught([] {
              DURING
                ASRaise(fileErrNotFound);
              // The inner handler receives fileErrNotFound and raises it again. The frame inside
              // caught() is then the next one out, so the code arrives there unchanged and is what
              // the call returns.
              HANDLER
                RERAISE();
              END_HANDLER
            }),
            fileErrNotFound);
}

TEST(HostExceptions, ErrorStrings) {
  char buf[64];
  EXPECT_STREQ(ASGetErrorString(genErrNoMemory, buf, sizeof buf), "Out of memory");
  // A code without a text of its own still gives a readable string with the number in it.
  EXPECT_STREQ(ASGetErrorString(123456, buf, sizeof buf), "Unknown error (123456)");
  // Five bytes hold "Out " and the closing zero: the text is cut after four characters, and the
  // result is still a proper C string.
  char small[5];
  EXPECT_STREQ(ASGetErrorString(genErrNoMemory, small, sizeof small), "Out ");
  // Registering a text yields a new code that ASGetErrorString then resolves like a built-in one.
  // A second registration must give a different code, or the two texts would share one number.
  ASErrorCode mine = ASRegisterErrorString("Block format not supported");
  EXPECT_STREQ(ASGetErrorString(mine, buf, sizeof buf), "Block format not supported");
  EXPECT_NE(mine, ASRegisterErrorString("another"));
}

// ---- Function tables ------------------------------------------------------------

ASInt32 seven() { return 7; }

TEST_F(HostTest, FunctionTablesByNameAndVersion) {
  // Handed to the server as client data. provided counts how often the provider ran, and table
  // keeps the one table made, so that repeated requests for version 1 get the same handle.
  struct Data {
    int provided = 0;
    HFT table = nullptr;
  } data;
  HFTServer s = HFTServerNew(
      "Test:Table",
      [](HFTServer server, ASUns32 version, void* cd) -> HFT {
        auto* d = static_cast<Data*>(cd);
        ++d->provided;
        // Refusing a version is done by returning null. The count was raised before this line, so
        // a refused request is counted as well.
        if (version > 1) return nullptr;
        if (!d->table) {
          // Three selectors, of which just number 2 is filled. This gives the checks below an
          // empty entry, 1, beside a working one, and numbers just outside the range, 0 and 4.
          d->table = HFTNew(server, 3);
          HFTReplaceEntry(d->table, 2, reinterpret_cast<void*>(&seven), 0);
        }
        return d->table;
      },
      nullptr, &data);
  ASSERT_NE(s, nullptr);
  ASAtom name = ASAtomFromString("Test:Table");
  HFT t = ASExtensionMgrGetHFT(name, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ASExtensionMgrGetHFT(name, 2), nullptr);
  EXPECT_EQ(ASExtensionMgrGetHFT(ASAtomFromString("Test:Nothing"), 1), nullptr);
  // Two calls reached the provider: version 1, which made the table, and version 2, which it
  // refused. The request for "Test:Nothing" names another server and so did not count here.
  EXPECT_EQ(data.provided, 2);
  EXPECT_EQ(HFTGetNumSelectors(t), 3);
  EXPECT_EQ(HFTCall<ASInt32 (*)()>(t, 2), 7);
  EXPECT_EQ(HFTGetProc(t, 1), nullptr);
  // Reading a selector outside 1 to 3 gives null, the same answer as for the empty entry 1.
  // Writing to one is treated differently: HFTReplaceEntry on selector 4 raises hftErrBadSelector.
  EXPECT_EQ(HFTGetProc(t, 0), nullptr);
  EXPECT_EQ(HFTGetProc(t, 4), nullptr);
  EXPECT_EQ(caught([] { HFTReplaceEntry(ASExtensionMgrGetHFT(ASAtomFromString("Test:Table"), 1), 4, nullptr, 0); }),
            hftErrBadSelector);
  // A server name can be taken once: registering "Test:Table" again raises genErrBadParm, whatever
  // the new provider would return.
  EXPECT_EQ(caught([] { HFTServerNew("Test:Table", [](HFTServer, ASUns32, void*) -> HFT { return nullptr; }, nullptr,
                                     nullptr); }),
            genErrBadParm);
  // The host serves the forms table itself.
  EXPECT_NE(ASExtensionMgrGetHFT(ASAtomFromString("Forms"), 0x00010002), nullptr);
  EXPECT_EQ(ASExtensionMgrGetHFT(ASAtomFromString("Forms"), 0x00020000), nullptr);
}

// ---- Texts ------------------------------------------------------------------------

TEST(HostText, ConversionsBetweenForms) {
  const char* utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xF0\x9F\x98\x80";   // "Grüße 日😀"
  // The parameter is typed for 16-bit units, but the format argument says how the bytes are to be
  // read. The cast therefore passes UTF-8 bytes as they are.
  ASText t = ASTextFromUnicode(reinterpret_cast<const ASUTF16Val*>(utf8), kUTF8);
  EXPECT_STREQ(ASTextGetUTF8(t), utf8);
  const ASUTF16Val* u16 = ASTextGetUnicode(t);
  // The emoji U+1F600 lies beyond 16 bits and takes two units: 0x1F600 less 0x10000 is 0xF600,
  // whose upper ten bits give D83D and lower ten bits DE00. With the closing zero there are ten
  // entries to compare, nine of them text.
  const ASUTF16Val expected16[] = {'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x65E5, 0xD83D, 0xDE00, 0};
  for (size_t i = 0; i < sizeof expected16 / sizeof expected16[0]; ++i) EXPECT_EQ(u16[i], expected16[i]) << i;
  ASText back = ASTextFromUnicode(u16, kUTF16HostEndian);
  EXPECT_EQ(ASTextCmp(t, back), 0);

  // Not PDFDocEncoding-able: UTF-16BE with byte-order mark, and back.
  ASTArraySize len = 0;
  char* pd = ASTextGetPDTextCopy(t, &len);
  // Two bytes of byte-order mark and nine units of two bytes make 20. The closing zero is not part
  // of the length.
  ASSERT_EQ(len, 2 + 2 * 9);
  EXPECT_EQ(static_cast<unsigned char>(pd[0]), 0xFE);
  EXPECT_EQ(static_cast<unsigned char>(pd[1]), 0xFF);
  // The sized reader is needed here, since UTF-16 text holds zero bytes: "G" alone is 00 47. A
  // reader that stops at a zero would end at once.
  ASText fromPd = ASTextFromSizedPDText(pd, len);
  EXPECT_EQ(ASTextCmp(t, fromPd), 0);
  // What the Copy functions return belongs to the caller and is given back with ASfree; the
  // pointers from ASTextGetUTF8 and ASTextGetUnicode are not freed in these tests.
  ASfree(pd);

  // Latin text becomes PDFDocEncoding, including the bullet at 0x80.
  ASText latin = ASTextFromEncoded("\xC3\xBC\xE2\x80\xA2", 0);   // "ü•"
  pd = ASTextGetPDTextCopy(latin, &len);
  // One byte per character and no byte-order mark: "ü" is FC and the bullet 80. The zero-ended
  // reader below can take this form because neither byte is zero.
  ASSERT_EQ(len, 2);
  EXPECT_EQ(static_cast<unsigned char>(pd[0]), 0xFC);
  EXPECT_EQ(static_cast<unsigned char>(pd[1]), 0x80);
  ASText latinBack = ASTextFromPDText(pd);
  EXPECT_EQ(ASTextCmp(latin, latinBack), 0);
  ASfree(pd);

  // Broken UTF-8 gives replacement characters, never a crash.
  ASText broken = ASTextFromEncoded("a\xC3(\xFF", 0);
  // C3 announces a second byte, but "(" cannot be one, so C3 alone is replaced and "(" survives.
  // FF occurs nowhere in UTF-8 and is replaced by itself, which makes two replacement characters
  // in all.
  EXPECT_STREQ(ASTextGetUTF8(broken), "a\xEF\xBF\xBD(\xEF\xBF\xBD");

  // Appending a text to itself.
  ASText twice = ASTextFromEncoded("ab", 0);
  // Source and destination are the same object, so the append must not read text that it is
  // changing at that moment. The right outcome is exactly one doubling, "ab" to "abab".
  ASTextCat(twice, twice);
  EXPECT_STREQ(ASTextGetUTF8(twice), "abab");
  char* copy = ASTextGetEncodedCopy(twice, 0);
  EXPECT_STREQ(copy, "abab");
  ASfree(copy);

  for (ASText x : {t, back, fromPd, latin, latinBack, broken, twice}) ASTextDestroy(x);
}

// The one UTF-8 encoder: every length at its bounds; what is no Unicode
// scalar value becomes U+FFFD.
TEST(HostText, Utf8EncoderBoundsAndNonScalars) {
  // The pairs sit on both sides of each change of length: 0x7F is the last code of one byte and
  // 0x80 the first of two, 0x7FF ends two bytes and 0xFFFF ends three. The code 0 needs
  // std::string(1, '\0'), because a literal would be taken as an empty string. D800 to DFFF are
  // surrogates, and 10FFFF is the last code point there is.
  const std::pair<char32_t, std::string> cases[] = {
      {0x00, std::string(1, '\0')}, {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},          {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},    {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},   {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},   {0xDBFF, "\xEF\xBF\xBD"},
      {0xDC00, "\xEF\xBF\xBD"},   {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"}, {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (auto& [cp, want] : cases) {
    // The leading "<" shows that the encoder appends to what is there instead of replacing it. It
    // matters for code 0 too, where the output must grow by one zero byte.
    std::string out = "<";
    kestro_host::appendUtf8(out, cp);
    EXPECT_EQ(out, "<" + want) << std::hex << static_cast<unsigned>(cp);
  }
  // Texts encode through it: a lone surrogate kept in a UTF-32 text comes out as U+FFFD.
  const char32_t u32[] = {'a', 0xD800, 'b', 0};
  ASText t = ASTextFromUnicode(reinterpret_cast<const ASUTF16Val*>(u32), kUTF32HostEndian);
  EXPECT_STREQ(ASTextGetUTF8(t), "a\xEF\xBF\xBD" "b");
  ASTextDestroy(t);
}

TEST(HostText, ReplaceEveryOccurrence) {
  ASText t = ASTextFromEncoded("%1 and %1, not %2", 0);
  ASText name = ASTextFromEncoded("Feld \xC3\xA4", 0);
  // Both places holding "%1" are replaced, while "%2" stays. The pattern is ASCII, but the
  // replacement is a text and may hold other characters, here "ä".
  ASTextReplaceASCII(t, "%1", name);
  EXPECT_STREQ(ASTextGetUTF8(t), "Feld \xC3\xA4 and Feld \xC3\xA4, not %2");
  ASTextReplaceASCII(t, "", name);   // nothing to look for: unchanged
  EXPECT_STREQ(ASTextGetUTF8(t), "Feld \xC3\xA4 and Feld \xC3\xA4, not %2");
  // The length counts bytes and ends the text before the source does: three of the six letters are
  // taken.
  ASText s = ASTextFromSizedScriptText("abcdef", 3, kASRomanScript);
  EXPECT_STREQ(ASTextGetUTF8(s), "abc");
  for (ASText x : {t, name, s}) ASTextDestroy(x);
}

// The Roman script's 8-bit texts are PDFDocEncoding, read byte by byte as
// qpdf reads them and written back the same; a character that the encoding
// lacks is written "?". The other scripts' texts are UTF-8.
TEST(HostText, RomanScriptTextsArePdfDocEncoding) {
  // Starts at 1, since a zero byte would end the C strings that the comparisons read.
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    // qpdf's own table serves as the reference, so the expected character for each byte is not
    // written out here.
    const std::string unicode = QUtil::pdf_doc_to_utf8(byte);
    ASText t = ASTextFromSizedScriptText(byte.data(), 1, kASRomanScript);
    EXPECT_EQ(ASTextGetUTF8(t), unicode) << std::hex << b;
    // Where the encoding has no character for a byte, qpdf gives U+FFFD and the text then holds
    // that. Writing it back finds no byte for U+FFFD, so "?" comes out instead of the byte read.
    EXPECT_EQ(ASTextGetScriptText(t, kASRomanScript), unicode == "\xEF\xBF\xBD" ? "?" : byte) << std::hex << b;
    ASTextDestroy(t);
  }
  // Byte 90 is the right single quote, U+2019, which takes three bytes in UTF-8, and E9 is "é",
  // which takes two.
  ASText t = ASTextFromScriptText("spouse\x90s pr\xE9nom", kASRomanScript);
  EXPECT_STREQ(ASTextGetUTF8(t), "spouse\xE2\x80\x99s pr\xC3\xA9nom");
  // Replaces the whole content. In this encoding 80 is the bullet and A0 the euro sign, where
  // Latin-1 would have a control code and a no-break space.
  ASTextSetScriptText(t, "\x80\xA0", kASRomanScript);
  EXPECT_STREQ(ASTextGetUTF8(t), "\xE2\x80\xA2\xE2\x82\xAC");   // "•€"
  char* copy = ASTextGetScriptTextCopy(t, kASRomanScript);
  EXPECT_STREQ(copy, "\x80\xA0");
  ASfree(copy);
  ASText cjk = ASTextFromScriptText("\xE6\x97\xA5x", kASJapaneseScript);   // "日x"
  EXPECT_STREQ(ASTextGetUTF8(cjk), "\xE6\x97\xA5x");
  EXPECT_STREQ(ASTextGetScriptText(cjk, kASJapaneseScript), "\xE6\x97\xA5x");
  // The Japanese character gives one "?", although it is three bytes long in UTF-8: the
  // replacement goes by character, not by byte. The "x" after it is kept.
  EXPECT_STREQ(ASTextGetScriptText(cjk, kASRomanScript), "?x");
  // Host encodings stay UTF-8, whatever the script of the same number.
  EXPECT_STREQ(ASTextGetEncoded(cjk, ASScriptToHostEncoding(kASRomanScript)), "\xE6\x97\xA5x");
  for (ASText x : {t, cjk}) ASTextDestroy(x);
}

// ---- Paths --------------------------------------------------------------------------

TEST_F(HostTest, PathsUsePosixFormsUnchanged) {
  ASFileSys fs = ASGetDefaultFileSys();
  // The path type is named by an atom, and "Cstring" takes the path as plain bytes. The file does
  // not exist, so the calls up to the special folders work on the path's text alone.
  ASPathName p = ASFileSysCreatePathName(fs, ASAtomFromString("Cstring"), "/Users/x/Block \xC3\xA9.pdf", nullptr);
  ASSERT_NE(p, nullptr);
  ASText t = ASTextNew();
  EXPECT_EQ(ASFileSysDisplayASTextFromPath(fs, p, t), 0);
  EXPECT_STREQ(ASTextGetUTF8(t), "/Users/x/Block \xC3\xA9.pdf");
  EXPECT_EQ(ASFileSysGetNameFromPathAsASText(fs, p, t), 0);
  EXPECT_STREQ(ASTextGetUTF8(t), "Block \xC3\xA9.pdf");
  ASPlatformPath pp = nullptr;
  EXPECT_EQ(ASFileSysAcquirePlatformPath(fs, p, ASAtomFromString("POSIXPath"), &pp), 0);
  EXPECT_STREQ(ASPlatformPathGetPOSIXPathPtr(pp), "/Users/x/Block \xC3\xA9.pdf");
  // The platform path is a separate object from p and is released by its own call; p stays usable
  // and gives its parent next.
  ASFileSysReleasePlatformPath(fs, pp);
  ASPathName parent = ASFileSysAcquireParent(fs, p);
  EXPECT_STREQ(ASPathGetPOSIX(parent), "/Users/x");

  // parent is "/Users/x" without a slash at its end, so joining it with "sub/name.qbt" has to put
  // one in between. The relative text made here belongs to the test and is destroyed at the end.
  ASFolderPathWithText spec{parent, ASTextFromEncoded("sub/name.qbt", 0)};
  ASPathName joined = ASFileSysCreatePathName(fs, ASAtomFromString("FolderPathNameWithASText"), &spec, nullptr);
  EXPECT_STREQ(ASPathGetPOSIX(joined), "/Users/x/sub/name.qbt");
  // An empty path and an unknown type are answered with null and not with a raised error, so a
  // caller has to check the result.
  EXPECT_EQ(ASFileSysCreatePathName(fs, ASAtomFromString("Cstring"), "", nullptr), nullptr);
  EXPECT_EQ(ASFileSysCreatePathName(fs, ASAtomFromString("NoSuchType"), "/a", nullptr), nullptr);

  // Special folders: none before plug-ins were loaded, then the folder they came from.
  ASPathName folder = nullptr;
  // The failure is reported by a nonzero result, and the output pointer is left null, so there is
  // nothing to release.
  EXPECT_NE(AVAcquireSpecialFolderPathName(kAVSCUser, kAVSFPlugIns, 0, nullptr, &folder), 0);
  EXPECT_EQ(folder, nullptr);
  kestro_host::loadPlugins(dir.path());
  EXPECT_EQ(AVAcquireSpecialFolderPathName(kAVSCUser, kAVSFPlugIns, 0, nullptr, &folder), 0);
  // dir is empty, yet loading from it is enough to set the folder. Unlike the parent path above,
  // this one ends in a slash.
  EXPECT_EQ(std::string(ASPathGetPOSIX(folder)), dir.path() + "/");
  ASFileSysReleasePath(fs, folder);

  ASTextDestroy(spec.relative);
  ASTextDestroy(t);
  for (ASPathName x : {p, parent, joined}) ASFileSysReleasePath(fs, x);
}

TEST_F(HostTest, FolderWalksAndItemProperties) {
  // b.pdf is written before a.pdf, so the order expected at the end, "a.pdf", "b.pdf", "sub/",
  // cannot come from the order in which the files were made.
  hosttest::writePdf(dir.file("b.pdf"), {hosttest::PageSpec{}});
  hosttest::writePdf(dir.file("a.pdf"), {hosttest::PageSpec{}});
  mkdir(dir.file("sub").c_str(), 0700);
  ASPathName folder = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), dir.path().c_str(), nullptr);
  ASFileSysItemPropsRec props{};
  // The caller states the size of the record before the first call that fills it.
  props.size = sizeof props;
  ASPathName item = nullptr;
  std::vector<std::string> seen;
  // Starting the walk already delivers the first item along with its properties. This is why the
  // loop below handles an item first and asks for the next one at its end.
  ASFolderIterator it = ASFileSysFirstFolderItem(nullptr, folder, &props, &item);
  ASSERT_NE(it, nullptr);
  do {
    char name[64];
    ASSERT_EQ(ASFileSysGetNameFromPath(nullptr, item, name, sizeof name), 0);
    seen.push_back(std::string(name) + (props.type == kASFileSysFolder ? "/" : ""));
    if (props.type == kASFileSysFile) {
      EXPECT_GT(props.fileSize, 0u);
    }
    // Each item path handed out is the caller's and has to be released before item is overwritten
    // by the next one. The iterator is a separate object and is destroyed after the walk.
    ASFileSysReleasePath(nullptr, item);
  } while (ASFileSysNextFolderItem(nullptr, it, &props, &item));
  ASFileSysDestroyFolderIterator(nullptr, it);
  EXPECT_EQ(seen, (std::vector<std::string>{"a.pdf", "b.pdf", "sub/"}));
  char tiny[3];
  ASPathName a = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), dir.file("a.pdf").c_str(), nullptr);
  // Five characters and the closing zero do not fit into three bytes. The name is not cut, as an
  // error text would be; the call reports genErrBadParm.
  EXPECT_EQ(ASFileSysGetNameFromPath(nullptr, a, tiny, sizeof tiny), genErrBadParm);
  // A path to a missing file can be made without trouble. It is the question for its properties
  // that returns fileErrNotFound and leaves isThere false in a record used before for items that
  // exist.
  ASPathName none = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), dir.file("none").c_str(), nullptr);
  EXPECT_EQ(ASFileSysGetItemProps(nullptr, none, &props), fileErrNotFound);
  EXPECT_FALSE(props.isThere);
  for (ASPathName x : {folder, a, none}) ASFileSysReleasePath(nullptr, x);
}

// ---- Menus --------------------------------------------------------------------------------

TEST_F(HostTest, MenuItemsLiveWhileReferencedAndMoveBetweenPlaces) {
  AVMenubar bar = AVAppGetMenubar();
  AVMenu edit = AVMenubarAcquireMenuByName(bar, "Edit");
  ASSERT_NE(edit, nullptr);
  // Acquiring gives this test a reference of its own. It keeps the host's item alive while it is
  // out of the menu, so that the same handle can be put back below; it is released at the end.
  AVMenuItem copy = AVMenubarAcquireMenuItemByName(bar, "Copy");
  ASSERT_NE(copy, nullptr);
  AVMenuIndex at = AVMenuGetMenuItemIndex(edit, copy);
  ASSERT_GE(at, 0);

  // Swap the host's item for one of our own at the same place, and back.
  AVMenuItem mine = AVMenuItemNew("Copy Block", "Test:Copy", nullptr, 1, 'c', AV_COMMAND, nullptr, nullptr);
  // Taking the item out does not destroy it, as the reference acquired above still holds. Its old
  // index, at, was read beforehand, because afterwards the menu has no place for it to report.
  AVMenuItemRemove(copy);
  AVMenuAddMenuItem(edit, mine, at);
  EXPECT_EQ(AVMenuGetMenuItemIndex(edit, mine), at);
  // Adding at an index puts the item exactly there. An item that is not in the menu has no index,
  // which is told by BAD_MENU_INDEX and not by an error.
  EXPECT_EQ(AVMenuGetMenuItemIndex(edit, copy), BAD_MENU_INDEX);
  AVMenuItemRemove(mine);
  AVMenuItemRelease(mine);   // the last reference: the item is gone
  EXPECT_EQ(caught([] {}), 0);
  AVMenuAddMenuItem(edit, copy, at);
  EXPECT_EQ(AVMenuGetMenuItemIndex(edit, copy), at);

  // Four changes were made in a menu that is part of the menu bar: copy out, mine in, mine out,
  // copy in. That gives two "add" and two "remove" events, each with a path of one element, the
  // menu that holds the item.
  int adds = 0, removes = 0;
  for (auto& e : of("menu")) {
    EXPECT_EQ(e["path"].items.size(), 1u);
    adds += e["change"].str() == "add";
    removes += e["change"].str() == "remove";
  }
  EXPECT_EQ(adds, 2);
  EXPECT_EQ(removes, 2);

  // A menu not yet in the menu bar changes silently; adding it announces all.
  events.clear();
  // Built apart from the menu bar. The menu holds a reference to the item once it is added, so the
  // test can release its own at once and the item still appears when the menu is announced.
  AVMenu m = AVMenuNew("Tools", "Test:Tools", nullptr);
  AVMenuItem a = AVMenuItemNew("A", "Test:A", nullptr, 0, 0, 0, nullptr, nullptr);
  AVMenuAddMenuItem(m, a, APPEND_MENU);
  AVMenuItemRelease(a);
  EXPECT_TRUE(of("menu").empty());
  AVMenubarAddMenu(bar, m, APPEND_MENU);
  AVMenuRelease(m);
  // One event for the menu itself and one for the item in it, in this order. The item's path names
  // its menu by the title, "Tools", and not by the internal name "Test:Tools".
  ASSERT_EQ(of("menu").size(), 2u);
  EXPECT_EQ(of("menu")[1]["name"].str(), "Test:A");
  EXPECT_EQ(of("menu")[1]["path"].items[0].str(), "Tools");
  AVMenu again = AVMenubarAcquireMenuByName(bar, "Test:Tools");
  // Looking the menu up by its internal name gives the same handle as before, although the test
  // had released its first reference: the menu bar keeps the menu alive.
  EXPECT_EQ(again, m);
  EXPECT_EQ(AVMenuGetNumMenuItems(again), 1);
  AVMenuRelease(again);
  AVMenuItemRelease(copy);
  AVMenuRelease(edit);
}

TEST_F(HostTest, MenuTitlesAreCutToTheBufferAndKeepTheirLength) {
  AVMenu m = AVMenuNew("Bl\xC3\xB6" "cke", "Test:Blocks", nullptr);
  AVMenuItem it = AVMenuItemNew("Neu", "Test:New", nullptr, 0, 0, 0, nullptr, nullptr);
  // Filled with "x" and without a closing zero, so a call that forgot to write one would show up
  // in the length.
  char buf[4] = {'x', 'x', 'x', 'x'};
  // "Blöcke" has six characters but seven bytes, as "ö" takes two. The result is the full length,
  // while the buffer of four receives three bytes and the zero; a caller can compare the two to
  // notice a cut.
  EXPECT_EQ(AVMenuGetTitle(m, buf, sizeof buf), 7);   // bytes, not characters
  EXPECT_EQ(std::strlen(buf), 3u);
  EXPECT_EQ(AVMenuItemGetTitle(it, buf, 3), 3);
  EXPECT_STREQ(buf, "Ne");
  // Room for one byte takes just the closing zero, so the buffer reads as empty. The result is
  // still 3, the length of "Neu".
  EXPECT_EQ(AVMenuItemGetTitle(it, buf, 1), 3);
  EXPECT_STREQ(buf, "");
  // With no buffer and size 0 the call can serve to ask for the length first. "Neu" then needs
  // four bytes, which is what buf offers in the next call.
  EXPECT_EQ(AVMenuItemGetTitle(it, nullptr, 0), 3);
  EXPECT_EQ(AVMenuItemGetTitle(it, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "Neu");
  ASText t = ASTextNew();
  AVMenuGetTitleAsASText(m, t);
  EXPECT_STREQ(ASTextGetUTF8(t), "Bl\xC3\xB6" "cke");
  AVMenuItemGetTitleAsASText(it, t);
  EXPECT_STREQ(ASTextGetUTF8(t), "Neu");
  ASTextDestroy(t);
  AVMenuItemRelease(it);
  AVMenuRelease(m);
}

// ---- Documents and page views ---------------------------------------------------------

TEST_F(HostTest, PageViewTransformsForTheFourRotations) {
  struct Case {
    int rotate;
    double matrix[6];     // default matrix at zoom 1
    int p1[2], p2[2];     // device points of (60, 70) and (80, 100) at zoom 2
    int aperture[2];      // width and height at zoom 2
  };
  // The crop box is x 10 to 210 and y 20 to 320. Without rotation device x is x - 10 and device y
  // is 320 - y, so (60, 70) gives (50, 250), doubled by the zoom to (100, 500). At 90 degrees the
  // axes change places: x becomes y - 20 and y becomes x - 10, so the same point gives (50, 50)
  // and then (100, 100). The aperture is 200 by 300 doubled, with width and height exchanged at 90
  // and 270.
  const Case cases[] = {
      {0, {1, 0, 0, -1, -10, 320}, {100, 500}, {140, 440}, {400, 600}},
      {90, {0, 1, 1, 0, -20, -10}, {100, 100}, {160, 140}, {600, 400}},
      {180, {-1, 0, 0, 1, 210, -20}, {300, 100}, {260, 160}, {400, 600}},
      {270, {0, -1, -1, 0, 320, 210}, {500, 300}, {440, 260}, {600, 400}},
      {-90, {0, -1, -1, 0, 320, 210}, {500, 300}, {440, 260}, {600, 400}},   // same as 270
  };
  // One page per case, in the same order, so the case index serves as the page number below; page
  // numbers start at 0.
  std::vector<hosttest::PageSpec> pages;
  for (const Case& c : cases) {
    hosttest::PageSpec p;
    p.mediaW = 300;
    p.mediaH = 400;
    p.crop[0] = 10, p.crop[1] = 20, p.crop[2] = 210, p.crop[3] = 320;
    p.rotate = c.rotate;
    pages.push_back(p);
  }
  std::string path = dir.file("rotations.pdf");
  hosttest::writePdf(path, pages);
  kestro_host::openDocument(path);
  AVDoc doc = AVAppGetActiveDoc();
  ASSERT_NE(doc, nullptr);
  AVPageView view = AVDocGetPageView(doc);
  PDDoc pd = AVDocGetPDDoc(doc);
  ASSERT_EQ(PDDocGetNumPages(pd), 5);
  // Set once for the whole test. The zoom enters the device coordinates and the aperture, but not
  // the page's default matrix, which is compared at scale 1.
  kestro_host::setZoom(2);
  EXPECT_EQ(AVPageViewGetZoom(view), 2 * fixedOne);

  for (int i = 0; i < 5; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("rotation " + std::to_string(c.rotate));
    AVPageViewGoTo(view, i);
    EXPECT_EQ(AVPageViewGetPageNum(view), i);
    PDPage page = PDDocAcquirePage(pd, i);
    // The page reports its rotation within 0 to 359: -90 is read as 270, while 90 becomes 450 and
    // then 90 again.
    EXPECT_EQ(PDPageGetRotate(page), (c.rotate + 360) % 360);
    ASFixedRect crop;
    PDPageGetCropBox(page, &crop);
    EXPECT_EQ(fx(crop.left), 10);
    EXPECT_EQ(fx(crop.bottom), 20);
    EXPECT_EQ(fx(crop.right), 210);
    EXPECT_EQ(fx(crop.top), 320);
    ASFixedMatrix m;
    PDPageGetDefaultMatrix(page, &m);
    // Reads the six numbers of the matrix in the order of its fields, beginning at a, to compare
    // them in one loop.
    const ASFixed* got = &m.a;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(fx(got[k]), c.matrix[k]) << "matrix entry " << k;
    PDPageRelease(page);

    ASFixedPoint p1{FloatToASFixed(60), FloatToASFixed(70)};
    AVDevCoord x = 0, y = 0;
    AVPageViewPointToDevice(view, &p1, &x, &y);
    EXPECT_EQ(x, c.p1[0]);
    EXPECT_EQ(y, c.p1[1]);

    // The record's fields run left, top, right, bottom, which is not the order of a PDF rectangle.
    // This one has left 60, top 100, right 80 and bottom 70.
    ASFixedRect r{FloatToASFixed(60), FloatToASFixed(100), FloatToASFixed(80), FloatToASFixed(70)};
    AVDevRect d;
    AVPageViewRectToDevice(view, &r, &d);
    // Which page corner ends up at the left or top depends on the rotation, so the expected edges
    // are the smaller and larger of the two points. Without rotation they are left 100, right 140,
    // top 440 and bottom 500: device y grows downwards.
    EXPECT_EQ(d.left, std::min(c.p1[0], c.p2[0]));
    EXPECT_EQ(d.right, std::max(c.p1[0], c.p2[0]));
    EXPECT_EQ(d.top, std::min(c.p1[1], c.p2[1]));
    EXPECT_EQ(d.bottom, std::max(c.p1[1], c.p2[1]));
    ASFixedRect back;
    AVPageViewDeviceRectToPage(view, &d, &back);
    // The way back divides by the zoom in fixed-point numbers, so a small rounding difference is
    // allowed. The result must again have its bottom below its top, at 70 and 100.
    EXPECT_NEAR(fx(back.left), 60, 1e-3);
    EXPECT_NEAR(fx(back.bottom), 70, 1e-3);
    EXPECT_NEAR(fx(back.right), 80, 1e-3);
    EXPECT_NEAR(fx(back.top), 100, 1e-3);

    AVDevRect ap;
    AVPageViewGetAperture(view, &ap);
    EXPECT_EQ(ap.right - ap.left, c.aperture[0]);
    EXPECT_EQ(ap.bottom - ap.top, c.aperture[1]);

    // The device-to-page matrix undoes the page-to-device one.
    ASFixedMatrix toDev, toPage, both;
    AVPageViewGetPageToDevMatrix(view, &toDev);
    AVPageViewGetDevToPageMatrix(view, &toPage);
    // One matrix undoing the other leaves the identity: 1 on the diagonal, 0 beside it and no
    // shift. The shift gets a wider tolerance, since rounding errors of the factors are multiplied
    // by coordinates of some hundred units.
    ASFixedMatrixConcat(&both, &toPage, &toDev);
    EXPECT_NEAR(fx(both.a), 1, 1e-4);
    EXPECT_NEAR(fx(both.b), 0, 1e-4);
    EXPECT_NEAR(fx(both.d), 1, 1e-4);
    EXPECT_NEAR(fx(both.h), 0, 1e-3);
  }
  // Conversions follow the page set for them, without showing it.
  AVPageViewGoTo(view, 0);
  EXPECT_EQ(AVPageViewSetPageNum(view, 1), 0);
  AVDevRect ap;
  AVPageViewGetAperture(view, &ap);
  // 600 is the width of page 1, which is turned by 90 degrees, whereas page 0 would give 400. The
  // aperture thus already follows the new page.
  EXPECT_EQ(ap.right, 600);
  // The file has five pages, numbered 0 to 4, so 5 is the first number that is refused.
  EXPECT_EQ(caught([] { AVPageViewGoTo(AVDocGetPageView(AVAppGetActiveDoc()), 5); }), pdErrBadPageNumber);
}

// Passed to the three callbacks as client data; each adds one entry, so the vector shows both
// which of them ran and in which order.
struct SaveLog {
  std::vector<std::string> calls;
};

TEST_F(HostTest, SavingNotifiesAroundTheWriteAndWritesObjects) {
  std::string path = dir.file("doc.pdf");
  hosttest::writePdf(path, {hosttest::PageSpec{}});
  SaveLog log;
  // The plus sign turns the lambda into an ordinary function pointer, which the cast to void*
  // needs. The three callbacks are registered in the order did, will ex, will, so the order found
  // in the log comes from the saving itself.
  AVAppRegisterNotification(PDDocDidSaveNSEL, nullptr, reinterpret_cast<void*>(+[](PDDoc, ASErrorCode e, void* cd) {
                              static_cast<SaveLog*>(cd)->calls.push_back("did " + std::to_string(e));
                            }),
                            &log);
  AVAppRegisterNotification(PDDocWillSaveExNSEL, nullptr,
                            reinterpret_cast<void*>(+[](PDDoc, PDDocSaveParams, void* cd) {
                              static_cast<SaveLog*>(cd)->calls.push_back("will ex");
                            }),
                            &log);
  // This callback changes the document while the save is under way. It runs before the bytes are
  // written, so the dictionaries built here must be found in the file afterwards.
  AVAppRegisterNotification(PDDocWillSaveNSEL, nullptr, reinterpret_cast<void*>(+[](PDDoc doc, void* cd) {
                              static_cast<SaveLog*>(cd)->calls.push_back("will");
                              // Builds /PieceInfo << /Kestro << /Private << /Version 9 >> >> >> on page 0.
                              CosDoc cd2 = PDDocGetCosDoc(doc);
                              PDPage page = PDDocAcquirePage(doc, 0);
                              CosObj priv = CosNewDict(cd2, 0, 2);
                              CosDictPutKeyString(priv, "Version", CosNewInteger(cd2, 0, 9));
                              // The length is passed along because the string has a zero in the
                              // middle. Read as a C string it would end after "a".
                              CosDictPutKeyString(priv, "Name", CosNewString(cd2, 0, "a\0b", 3));
                              // The second argument, 1 here and 0 for the others, makes this
                              // dictionary an indirect object. The check with qpdf below asks for
                              // exactly that.
                              CosObj kestro = CosNewDict(cd2, 1, 1);
                              CosDictPut(kestro, ASAtomFromString("Private"), priv);
                              CosObj piece = CosNewDict(cd2, 0, 1);
                              CosDictPutKeyString(piece, "Kestro", kestro);
                              CosDictPutKeyString(PDPageGetCosObj(page), "PieceInfo", piece);
                              PDPageRelease(page);
                            }),
                            &log);
  kestro_host::openDocument(path);
  PDDoc pd = AVDocGetPDDoc(AVAppGetActiveDoc());
  // Marks the document changed, so that the later check can see the save clear the flag. The empty
  // name given to saveFront means the file the document came from.
  PDDocSetFlags(pd, PDDocNeedsSave);
  kestro_host::saveFront("");
  EXPECT_EQ(log.calls, (std::vector<std::string>{"will", "will ex", "did 0"}));
  EXPECT_EQ(PDDocGetFlags(pd) & PDDocNeedsSave, 0);

  int status = -1;
  // qpdf judges the written file as an independent reader. Its exit status is 0 when it finds
  // neither errors nor warnings; its messages are dropped.
  hosttest::runCommand(std::string(QPDF_PROGRAM) + " --check " + path + " >/dev/null 2>&1", status);
  EXPECT_EQ(status, 0);
  {
    // Reads the file from disk and not through the host, so what is checked are the written bytes.
    // The string is compared with an explicit length of three because of the zero inside.
    QPDF q;
    q.processFile(path.c_str());
    auto page = QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle();
    auto priv = page.getKey("/PieceInfo").getKey("/Kestro").getKey("/Private");
    EXPECT_TRUE(page.getKey("/PieceInfo").getKey("/Kestro").isIndirect());
    EXPECT_EQ(priv.getKey("/Version").getIntValue(), 9);
    EXPECT_EQ(priv.getKey("/Name").getStringValue(), std::string("a\0b", 3));
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0444, 0u);   // readable as before, not a private temporary file

  // Reading the objects back through the host.
  PDPage page = PDDocAcquirePage(pd, 0);
  CosObj priv = CosDictGetKeyString(CosDictGetKeyString(CosDictGetKeyString(PDPageGetCosObj(page), "PieceInfo"),
                                                        "Kestro"),
                                    "Private");
  EXPECT_EQ(CosObjGetType(priv), CosDict);
  EXPECT_EQ(CosIntegerValue(CosDictGetKeyString(priv, "Version")), 9);
  ASTArraySize len = 0;
  const char* bytes = CosStringValue(CosDictGetKeyString(priv, "Name"), &len);
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(len)), std::string("a\0b", 3));
  // A key that is missing from a dictionary gives the null object. Asking something that is no
  // dictionary, the integer below, is an error and raises cosErrBadType instead.
  EXPECT_EQ(CosObjGetType(CosDictGetKeyString(priv, "Missing")), CosNull);
  EXPECT_EQ(caught([] {
              CosObj n = CosNewInteger(nullptr, 0, 1);
              CosDictGetKeyString(n, "x");
            }),
            cosErrBadType);
  PDPageRelease(page);

  // A folder that cannot be written: did-save hears the error, the caller too.
  log.calls.clear();
  EXPECT_THROW(kestro_host::saveFront(dir.file("no/such/folder/x.pdf")), kestro_host::ScriptError);
  // The log was emptied, so the three entries belong to the failed save: both will-save calls,
  // made before the failure was known, and a did-save call whose code is not 0.
  ASSERT_EQ(log.calls.size(), 3u);
  EXPECT_NE(log.calls[2], "did 0");
}

// Names holding "#" are written with it escaped, so that every reader
// reads them as they are; in the open document they stay as they were.
TEST_F(HostTest, NamesHoldingHashAreWrittenAsTheyAre) {
  std::string path = dir.file("names.pdf");
  hosttest::writePdf(path, {hosttest::PageSpec{}});
  kestro_host::openDocument(path);
  PDDoc pd = AVDocGetPDDoc(AVAppGetActiveDoc());
  CosDoc cd = PDDocGetCosDoc(pd);
  PDPage page = PDDocAcquirePage(pd, 0);
  // Each name tries another way to go wrong. Written without escaping, "x#20y" would be read back
  // as "x y", and "a#23b" as "a#b", which is a name of its own in this list. The fifth adds a
  // space, parentheses and bytes beyond ASCII, and "plain" needs no escaping.
  const std::vector<std::string> names = {"#subform[0]", "x#20y", "a#b", "a#23b", "p\xC3\xA9 (50%)", "plain"};
  CosObj dict = CosNewDict(cd, 1, 4);
  // The 4 given for array and dictionary is no limit: six names go into the array, and the
  // dictionary ends up with seven keys.
  CosObj array = CosNewArray(cd, 0, 4);
  for (size_t i = 0; i < names.size(); ++i) {
    // The name is used as key, as value and, in the next line, as array element, so that each
    // place where a name can be written is covered.
    CosDictPutKeyString(dict, names[i].c_str(), CosNewName(cd, 0, ASAtomFromString(names[i].c_str())));
    CosArrayInsert(array, static_cast<ASTCount>(i), CosNewName(cd, 0, ASAtomFromString(names[i].c_str())));
  }
  CosDictPutKeyString(dict, "List", array);
  CosDictPutKeyString(PDPageGetCosObj(page), "Names", dict);
  PDPageRelease(page);
  PDDocSetFlags(pd, PDDocNeedsSave);
  kestro_host::saveFront("");

  int status = -1;
  // Error output is joined to the normal output here, because the text is searched for warnings
  // and shown when a check fails.
  const std::string check = hosttest::runCommand(std::string(QPDF_PROGRAM) + " --check " + path + " 2>&1", status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
  {
    QPDF q;
    q.processFile(path.c_str());
    auto written = QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle().getKey("/Names");
    auto list = written.getKey("/List");
    ASSERT_EQ(list.getArrayNItems(), static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
      // qpdf gives names with their slash and with escapes resolved, so they can be compared with
      // the original spelling directly.
      EXPECT_EQ(written.getKey("/" + names[i]).getName(), "/" + names[i]) << names[i];
      EXPECT_EQ(list.getArrayItem(static_cast<int>(i)).getName(), "/" + names[i]) << names[i];
    }
    // Six names and "List" make seven keys. Had two of the names become one in the file, the count
    // would be smaller.
    EXPECT_EQ(written.getKeys().size(), names.size() + 1);
  }
  // The document in memory holds the names as they were.
  page = PDDocAcquirePage(pd, 0);
  CosObj back = CosDictGetKeyString(PDPageGetCosObj(page), "Names");
  for (size_t i = 0; i < names.size(); ++i) {
    CosObj value = CosDictGetKeyString(back, names[i].c_str());
    EXPECT_STREQ(ASAtomGetString(CosNameValue(value)), names[i].c_str());
    EXPECT_STREQ(ASAtomGetString(CosNameValue(CosArrayGet(CosDictGetKeyString(back, "List"),
                                                          static_cast<ASTCount>(i)))),
                 names[i].c_str());
  }
  PDPageRelease(page);
}

TEST_F(HostTest, CosArraysAndNumbers) {
  std::string path = dir.file("doc.pdf");
  hosttest::writePdf(path, {hosttest::PageSpec{}});
  kestro_host::openDocument(path);
  CosDoc cd = PDDocGetCosDoc(AVDocGetPDDoc(AVAppGetActiveDoc()));
  CosObj arr = CosNewArray(cd, 0, 4);
  // The array is still empty, so putting something at index 2 makes it three long. The two places
  // before it are filled with the null object, as the next checks show.
  CosArrayPut(arr, 2, CosNewFixed(cd, 0, FloatToASFixed(1.5)));
  EXPECT_EQ(CosArrayLength(arr), 3);
  EXPECT_EQ(CosObjGetType(CosArrayGet(arr, 0)), CosNull);
  EXPECT_EQ(CosFixedValue(CosArrayGet(arr, 2)), FloatToASFixed(1.5));
  EXPECT_FLOAT_EQ(CosFloatValue(CosArrayGet(arr, 2)), 1.5f);
  // Inserting moves the elements up by one, and removing index 0 moves them back, so the length is
  // 3 again and the number is at index 2 as before.
  CosArrayInsert(arr, 0, CosNewName(cd, 0, ASAtomFromString("Blocks")));
  EXPECT_EQ(CosNameValue(CosArrayGet(arr, 0)), ASAtomFromString("Blocks"));
  CosArrayRemoveNth(arr, 0);
  EXPECT_EQ(CosArrayLength(arr), 3);
  // Reading past the end gives the null object and raises nothing, like a missing dictionary key.
  EXPECT_EQ(CosObjGetType(CosArrayGet(arr, 99)), CosNull);
  EXPECT_TRUE(CosObjEqual(arr, arr));
  EXPECT_FALSE(CosObjEqual(arr, CosNewArray(cd, 0, 0)));
  // Objects found equal hash alike, however they were reached.
  PDPage first = PDDocAcquirePage(AVDocGetPDDoc(AVAppGetActiveDoc()), 0);
  const CosObj pageA = PDPageGetCosObj(first);
  // The same page dictionary, reached once through the page handle and once through the document's
  // page tree. The two values differ in their slot field, so comparing or hashing by that field
  // would take one object for two.
  const CosObj pageB = CosArrayGet(CosDictGetKeyString(CosDictGetKeyString(CosDocGetRoot(cd), "Pages"), "Kids"), 0);
  PDPageRelease(first);
  ASSERT_TRUE(CosObjEqual(pageA, pageB));
  EXPECT_NE(pageA.slot, pageB.slot);
  EXPECT_EQ(CosObjHash(pageA), CosObjHash(pageB));
  EXPECT_NE(CosObjHash(pageA), CosObjHash(CosDocGetRoot(cd)));
  // Null objects count as equal as well: one made on its own hashes like the one that fills index
  // 0 of the array.
  EXPECT_EQ(CosObjHash(CosNewNull()), CosObjHash(CosArrayGet(arr, 0)));
  // A document-less object.
  EXPECT_EQ(CosBooleanValue(CosNewBoolean(nullptr, 0, 1)), 1);

  // Changing an object of the document marks the document changed.
  PDDoc pd = AVDocGetPDDoc(AVAppGetActiveDoc());
  // Cleared first, since it would otherwise be unclear which step set the flag. It is cleared
  // again before the removal, so that putting a key and removing one are each shown to mark the
  // document.
  PDDocClearFlags(pd, PDDocNeedsSave);
  PDPage page = PDDocAcquirePage(pd, 0);
  CosObj dict = PDPageGetCosObj(page);
  EXPECT_EQ(PDDocGetFlags(pd) & PDDocNeedsSave, 0);   // reading changes nothing
  CosDictPutKeyString(dict, "LastModified", CosNewString(cd, 0, "D:2026", 6));
  EXPECT_NE(PDDocGetFlags(pd) & PDDocNeedsSave, 0);
  PDDocClearFlags(pd, PDDocNeedsSave);
  CosDictRemoveKeyString(dict, "LastModified");
  EXPECT_NE(PDDocGetFlags(pd) & PDDocNeedsSave, 0);
  PDPageRelease(page);
}

// Boxes given with any two opposite corners are stored and read back with
// the lower left first; a box that is no rectangle reads as its fallback.
TEST_F(HostTest, PageAndAnnotationBoxesAreNormalised) {
  // Lists the numbers in PDF order, left, bottom, right, top, while the record itself is laid out
  // as left, top, right, bottom. The expected values below are therefore written in PDF order.
  auto box = [](ASFixedRect r) {
    return std::vector<double>{fx(r.left), fx(r.bottom), fx(r.right), fx(r.top)};
  };
  using V = std::vector<double>;
  PDDoc doc = PDDocCreate();
  // Left is 595 and right 0, top is 0 and bottom 842: both directions are reversed. Ordering each
  // pair gives 0, 0, 595, 842.
  ASFixedRect upsideDown{FloatToASFixed(595), 0, 0, FloatToASFixed(842)};
  PDPage page = PDDocCreatePage(doc, PDBeforeFirstPage, upsideDown);
  ASFixedRect r;
  PDPageGetMediaBox(page, &r);
  EXPECT_EQ(box(r), (V{0, 0, 595, 842}));
  PDPageGetCropBox(page, &r);   // none: the media box
  EXPECT_EQ(box(r), (V{0, 0, 595, 842}));

  // Left 300, top 100, right 50 and bottom 400 become 50, 100, 300, 400 once each pair is ordered.
  ASFixedRect flipped{FloatToASFixed(300), FloatToASFixed(100), FloatToASFixed(50), FloatToASFixed(400)};
  PDAnnot a = PDPageAddNewAnnot(page, -1, ASAtomFromString("Square"), &flipped);
  PDAnnotGetRect(a, &r);
  EXPECT_EQ(box(r), (V{50, 100, 300, 400}));
  // Looks at the raw numbers of the array and not at what the box functions return. This shows
  // that the corners are put in order when they are stored, not just when they are read.
  auto stored = [](CosObj array) {
    V v;
    for (ASTCount i = 0; i < CosArrayLength(array); ++i) v.push_back(CosFloatValue(CosArrayGet(array, i)));
    return v;
  };
  CosObj pageObj = PDPageGetCosObj(page);
  EXPECT_EQ(stored(CosDictGetKeyString(pageObj, "MediaBox")), (V{0, 0, 595, 842}));
  EXPECT_EQ(stored(CosDictGetKeyString(PDAnnotGetCosObj(a), "Rect")), (V{50, 100, 300, 400}));

  CosDictPutKeyString(pageObj, "MediaBox", CosNewName(doc, 0, ASAtomFromString("Broken")));
  PDPageGetMediaBox(page, &r);
  EXPECT_EQ(box(r), (V{0, 0, 612, 792}));   // US Letter
  // An annotation without a rectangle has no sensible default size, unlike a page, so its box
  // reads as four zeros.
  CosDictRemoveKeyString(PDAnnotGetCosObj(a), "Rect");
  PDAnnotGetRect(a, &r);
  EXPECT_EQ(box(r), (V{0, 0, 0, 0}));
  PDPageRelease(page);
  PDDocClose(doc);
}

TEST_F(HostTest, DocumentsWithoutWindowsAreMadeSavedAndReopened) {
  PDDoc doc = PDDocCreate();
  EXPECT_EQ(PDDocGetNumPages(doc), 0);
  ASFixedRect a4{0, FloatToASFixed(842), FloatToASFixed(595), 0};
  // Creating a page hands out a handle to it. Where the test has no use for the handle it is
  // released at once; the page stays in the document.
  PDPageRelease(PDDocCreatePage(doc, PDBeforeFirstPage, a4));
  ASFixedRect small{0, FloatToASFixed(100), FloatToASFixed(200), 0};
  // The number given is that of the page after which the new one goes: behind page 0 it becomes
  // page 1. PDBeforeFirstPage puts a page in front of the others.
  PDPage second = PDDocCreatePage(doc, 0, small);
  PDPage first = PDDocAcquirePage(doc, 0);
  PDPageRelease(PDDocCreatePage(doc, PDBeforeFirstPage, small));   // now pages: small, a4, small
  EXPECT_EQ(PDDocGetNumPages(doc), 3);
  EXPECT_EQ(PDPageGetNumber(first), 1);    // handles follow their page
  // The page was number 1 when it was made. The page inserted in front afterwards moved it to 2,
  // and its handle reports the new number.
  EXPECT_EQ(PDPageGetNumber(second), 2);
  ASFixedRect box;
  PDPageGetMediaBox(first, &box);
  EXPECT_EQ(fx(box.right), 595);
  EXPECT_EQ(fx(box.top), 842);
  // Removes from page 2 to the end, which is the one small page behind the A4 page. The first two
  // pages stay.
  PDDocDeletePages(doc, 2, PDLastPage);
  EXPECT_EQ(PDDocGetNumPages(doc), 2);
  EXPECT_EQ(caught([] {
              PDDoc d = PDDocCreate();
              PDDocSave(d, PDSaveFull, nullptr, nullptr);   // no file to save in place
            }),
            pdErrSaveFailed);
  ASSERT_EQ(caught([] {}), 0);
  std::string path = dir.file("made.pdf");
  ASPathName pn = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), path.c_str(), nullptr);
  PDDocSave(doc, PDSaveFull, pn, nullptr);
  // Neither making nor saving a document gave it a window, so there is no active document, and
  // asking for its PDDoc raises avErrNoDocument.
  EXPECT_EQ(caught([] {
              PDDoc d = AVDocGetPDDoc(AVAppGetActiveDoc());
              (void)d;
            }),
            avErrNoDocument);
  PDPageRelease(first);
  PDPageRelease(second);
  PDDocClose(doc);

  int status = -1;
  hosttest::runCommand(std::string(QPDF_PROGRAM) + " --check " + path + " >/dev/null 2>&1", status);
  EXPECT_EQ(status, 0);
  // The pages made have empty contents, which readers read.
  EXPECT_TRUE(mutool_ok(path));
  // Two readers independent of qpdf have to accept the file as well.
  EXPECT_TRUE(gs_ok(path));
  PDDoc again = PDDocOpen(pn, nullptr, nullptr, 1);
  EXPECT_EQ(PDDocGetNumPages(again), 2);
  EXPECT_EQ(AVDocFromPDDoc(again), nullptr);
  // A window on it makes it the front document and forbids closing it alone.
  AVDoc window = AVDocOpenFromPDDoc(again, nullptr);
  EXPECT_EQ(AVAppGetActiveDoc(), window);
  // Asking for a window a second time returns the one that exists instead of opening another on
  // the same document.
  EXPECT_EQ(AVDocOpenFromPDDoc(again, nullptr), window);
  EXPECT_EQ(caught([] { PDDocClose(AVDocGetPDDoc(AVAppGetActiveDoc())); }), pdErrOpNotPermitted);
  // With a window on it the document is closed through the window, after which no document is
  // active.
  EXPECT_TRUE(AVDocClose(window, 1));
  EXPECT_EQ(AVAppGetActiveDoc(), nullptr);

  ASPathName missing = ASFileSysCreatePathName(nullptr, ASAtomFromString("Cstring"), "/no/such.pdf", nullptr);
  // The lambda below cannot capture, so the path reaches it through a static variable. The path
  // itself is released after the call, as usual.
  static ASPathName missingPath;
  missingPath = missing;
  EXPECT_EQ(caught([] { PDDocOpen(missingPath, nullptr, nullptr, 1); }), fileErrNotFound);
  ASFileSysReleasePath(nullptr, missing);
  ASFileSysReleasePath(nullptr, pn);
}

TEST_F(HostTest, AnnotationsOnPages) {
  std::string path = dir.file("annots.pdf");
  hosttest::PageSpec spec;
  // The rectangle is given with its upper right corner first, and the checks below expect 10, 20,
  // 100, 200. The flags value 4 is what PDAnnotGetFlags reports as pdAnnotPrint.
  spec.extra = "/Annots [ << /Type /Annot /Subtype /Widget /Rect [100 200 10 20] /F 4 /T (field) >> ]";
  hosttest::writePdf(path, {spec});
  // Static because the callback is a lambda without captures and gets no client data.
  static int added = 0;
  AVAppRegisterNotification(PDPageDidAddAnnotNSEL, nullptr,
                            reinterpret_cast<void*>(+[](PDPage, PDAnnot, ASErrorCode, void*) { ++added; }), nullptr);
  kestro_host::openDocument(path);
  PDDoc pd = AVDocGetPDDoc(AVAppGetActiveDoc());
  PDPage page = PDDocAcquirePage(pd, 0);
  ASSERT_EQ(PDPageGetNumAnnots(page), 1);
  PDAnnot w = PDPageGetAnnot(page, 0);
  EXPECT_TRUE(PDAnnotIsValid(w));
  EXPECT_EQ(PDPageGetAnnot(page, 0), w);   // the same handle each time
  EXPECT_EQ(PDAnnotGetSubtype(w), ASAtomFromString("Widget"));
  ASFixedRect r;
  PDAnnotGetRect(w, &r);   // normalised
  EXPECT_EQ(fx(r.left), 10);
  EXPECT_EQ(fx(r.bottom), 20);
  EXPECT_EQ(fx(r.right), 100);
  EXPECT_EQ(fx(r.top), 200);
  EXPECT_EQ(PDAnnotGetFlags(w), pdAnnotPrint);
  PDAnnotSetFlags(w, pdAnnotPrint | pdAnnotHidden);
  EXPECT_EQ(PDAnnotGetFlags(w), pdAnnotPrint | pdAnnotHidden);
  // From the handle to its dictionary and back gives the same handle, so handles can be compared
  // to tell whether two annotations are one.
  EXPECT_EQ(PDAnnotFromCosObj(PDAnnotGetCosObj(w)), w);
  ASTArraySize len = 0;
  EXPECT_STREQ(CosStringValue(CosDictGetKeyString(PDAnnotGetCosObj(w), "T"), &len), "field");

  ASFixedRect nr{FloatToASFixed(1), FloatToASFixed(9), FloatToASFixed(5), FloatToASFixed(2)};
  PDAnnot sq = PDPageAddNewAnnot(page, -1, ASAtomFromString("Square"), &nr);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(PDPageGetNumAnnots(page), 2);
  // Position -1 puts the new annotation in front of the others: the square gets index 0 and the
  // widget moves from 0 to 1.
  EXPECT_EQ(PDPageGetAnnotIndex(page, sq), 0);
  EXPECT_EQ(PDPageGetAnnotIndex(page, w), 1);
  PDPageRemoveAnnot(page, 0);
  EXPECT_EQ(PDPageGetNumAnnots(page), 1);
  // A removed annotation is no longer on the page, and asking for its index gives -1. The widget's
  // handle was not touched by this.
  EXPECT_EQ(PDPageGetAnnotIndex(page, sq), -1);
  EXPECT_NE(PDDocGetFlags(pd) & PDDocNeedsSave, 0);
  EXPECT_EQ(caught([] {
              PDPage p = PDDocAcquirePage(AVDocGetPDDoc(AVAppGetActiveDoc()), 0);
              PDPageRelease(p);
              PDPageGetAnnot(p, 5);
            }),
            genErrBadParm);
  PDPageRelease(page);
  ASInt32 word = 0;
  PDDocGetPermissionWord(pd, &word);
  // -4 has its two lowest bits clear and the rest set: the file is not encrypted, so no permission
  // is taken away.
  EXPECT_EQ(word, -4);
}

TEST_F(HostTest, StreamsAnnotationsUnderPointsAndWindowTitles) {
  std::string path = dir.file("s.pdf");
  hosttest::PageSpec spec;
  spec.extra = "/Annots [ << /Type /Annot /Subtype /Widget /Rect [100 600 200 700] >> "
               "<< /Type /Annot /Subtype /Square /Rect [150 650 300 720] >> ]";
  hosttest::writePdf(path, {spec});
  kestro_host::openDocument(path);
  AVDoc doc = AVAppGetActiveDoc();
  PDPage page = PDDocAcquirePage(AVDocGetPDDoc(doc), 0);
  CosObj contents = CosDictGetKeyString(PDPageGetCosObj(page), "Contents");
  ASSERT_EQ(CosObjGetType(contents), CosStream);
  const std::string expected = "0 0 m 10 10 l S\n";
  EXPECT_EQ(CosStreamLength(contents), static_cast<ASTCount>(expected.size()));
  // Asks for the content after its filters were applied. 64 bytes are requested but 16 are there,
  // so 16 are returned; the next read returns 0, which marks the end.
  ASStm stm = CosStreamOpenStm(contents, cosOpenFiltered);
  // Zeroed, so that the 16 bytes read are followed by a zero and can be taken as a C string.
  char buf[64] = {};
  EXPECT_EQ(ASStmRead(buf, 1, sizeof buf, stm), static_cast<ASTCount>(expected.size()));
  EXPECT_EQ(std::string(buf), expected);
  EXPECT_EQ(ASStmRead(buf, 1, sizeof buf, stm), 0);
  ASStmClose(stm);

  AVPageView view = AVDocGetPageView(doc);
  PDAnnot found = nullptr;
  // (160, 660) lies in both; the widget is found by its type, the square above it ignored.
  ASFixedPoint p{FloatToASFixed(160), FloatToASFixed(660)};
  AVDevCoord x, y;
  AVPageViewPointToDevice(view, &p, &x, &y);
  EXPECT_TRUE(AVPageViewIsAnnotOfTypeAtPoint(view, x, y, ASAtomFromString("Widget"), 0, &found));
  EXPECT_EQ(found, PDPageGetAnnot(page, 0));
  EXPECT_TRUE(AVPageViewIsAnnotOfTypeAtPoint(view, x, y, ASAtomFromString("Square"), 0, &found));
  EXPECT_EQ(found, PDPageGetAnnot(page, 1));
  // x 250 is right of the widget, which ends at 200, and y 610 is below the square, which begins
  // at 650. The search fails and also sets found to null, although it still held the square from
  // the call before.
  p = {FloatToASFixed(250), FloatToASFixed(610)};
  AVPageViewPointToDevice(view, &p, &x, &y);
  EXPECT_FALSE(AVPageViewIsAnnotOfTypeAtPoint(view, x, y, ASAtomFromString("Widget"), 0, &found));
  EXPECT_EQ(found, nullptr);
  PDPageRelease(page);

  ASText title = ASTextNew();
  AVWindowGetTitle(AVDocGetAVWindow(doc), title);
  // The title is the file name without the folder it lies in.
  EXPECT_STREQ(ASTextGetUTF8(title), "s.pdf");
  ASTextDestroy(title);
}

TEST_F(HostTest, FormFieldsThroughTheFormsTable) {
  std::string path = dir.file("form.pdf");
  hosttest::PageSpec spec;
  // Field "addr" with the terminal field "street" (its own widget), and a
  // field with a UTF-16 name whose one widget is a kid without name.
  spec.extra =
      "/Annots [ << /Type /Annot /Subtype /Widget /Rect [10 10 100 30] /T (street) /FT /Tx "
      "/Parent << /T (addr) /DA (/Helv 0 Tf 0 0 1 rg 2 Tc 90 Tz) /Q 2 >> "
      "/DA (/Cour 12 Tf 0.5 g 1 0 0 RG) /MK << /R 90 >> /BS << /W 2 /S /D >> >> "
      "<< /Type /Annot /Subtype /Widget /Rect [10 40 100 60] /Border [0 0 3] "
      "/Parent << /T <FEFF00C4> /FT /Tx >> >> "
      "<< /Type /Annot /Subtype /Widget /Rect [10 70 100 90] >> "
      "<< /Type /Annot /Subtype /Widget /Rect [10 100 100 120] /T (huge) /FT /Tx "
      "/DA (/Helv 12 Tf 1e20 Tr) /Q 20000000000 /MK << /R -3000000000000 >> >> ]";
  hosttest::writePdf(path, {spec});
  kestro_host::openDocument(path);
  HFT forms = ASExtensionMgrGetHFT(ASAtomFromString("Forms"), kFormsTableVersion);
  ASSERT_NE(forms, nullptr);
  EXPECT_EQ(HFTGetNumSelectors(forms), kFormsTableSize);
  EXPECT_EQ(HFTGetProc(forms, 1), nullptr);
  PDPage page = PDDocAcquirePage(AVDocGetPDDoc(AVAppGetActiveDoc()), 0);
  // The objects are fetched first and the page released right after; they are used in the rest of
  // the test without the page handle.
  CosObj w0 = PDAnnotGetCosObj(PDPageGetAnnot(page, 0));
  CosObj w1 = PDAnnotGetCosObj(PDPageGetAnnot(page, 1));
  CosObj w2 = PDAnnotGetCosObj(PDPageGetAnnot(page, 2));
  PDPageRelease(page);

  // Some form functions are called through the table by their selector, with the signature spelled
  // out, and others directly by name. The expected answers cover both ways.
  auto fieldOf = [&](CosObj w) { return HFTCall<AFPDField (*)(CosObj)>(forms, AFPDFieldFromCosObjSEL, w); };
  AFPDField f0 = fieldOf(w0), f1 = fieldOf(w1), f2 = fieldOf(w2);
  EXPECT_TRUE(HFTCall<ASBool (*)(AFPDField)>(forms, AFPDFieldIsValidSEL, f0));
  EXPECT_FALSE(AFPDFieldIsValid(f2));   // a widget without a field
  // The full name joins the names from the top field down to this one with a dot. The third widget
  // has no field, and its name is empty, not null.
  EXPECT_STREQ(HFTCall<const char* (*)(AFPDField)>(forms, AFPDFieldGetNameSEL, f0), "addr.street");
  EXPECT_STREQ(AFPDFieldGetName(f2), "");
  // The kid's field is its parent, whose name is UTF-16.
  EXPECT_FALSE(CosObjEqual(AFPDFieldGetCosObj(f1), w1));
  EXPECT_TRUE(CosObjEqual(AFPDFieldGetCosObj(f0), w0));
  // The name is stored as FEFF 00C4, the UTF-16 form of "Ä". As this character exists in
  // PDFDocEncoding, it is returned as the single byte C4.
  EXPECT_STREQ(AFPDFieldGetName(f1), "\xC4");   // PDFDocEncoding when it can

  EXPECT_EQ(HFTCall<ASInt32 (*)(CosObj)>(forms, AFPDWidgetGetRotationSEL, w0), 90);
  EXPECT_EQ(AFPDWidgetGetRotation(w1), 0);
  AFPDWidgetBorderRec border{};
  EXPECT_TRUE(AFPDWidgetGetBorder(w0, &border));
  // The first widget has a border style dictionary with width 2 and style D. The second has the
  // older /Border array, whose third number, 3, is the width. The third has neither, so the
  // function returns false.
  EXPECT_EQ(border.width, 2 * fixedOne);
  EXPECT_EQ(border.style, ASAtomFromString("D"));
  EXPECT_TRUE(AFPDWidgetGetBorder(w1, &border));
  EXPECT_EQ(border.width, 3 * fixedOne);
  EXPECT_FALSE(AFPDWidgetGetBorder(w2, &border));

  AFDDTextAppearanceRec ap{};
  ASSERT_TRUE((HFTCall<ASBool (*)(AFPDField, AFDDTextAppearance)>(forms, AFPDFieldGetDefaultTextAppearanceSEL, f0,
                                                                  &ap)));
  EXPECT_EQ(ap.fontName, ASAtomFromString("Cour"));   // its own DA wins over the parent's
  EXPECT_EQ(ap.fontSize, 12 * fixedOne);
  EXPECT_EQ(ap.quadding, 2);                           // inherited
  // The parent's string sets the scaling to 90, yet 100 is expected: the widget's own string
  // replaces the parent's as a whole and says nothing about scaling. The alignment is a separate
  // key, so it still comes from the parent.
  EXPECT_EQ(ap.horizScaling, 100 * fixedOne);
  EXPECT_EQ(ap.fillColor.space, PDDeviceGray);
  // "0.5 g" sets a gray fill and "1 0 0 RG" a red stroke, so the two colours differ in their
  // colour space as well as in their values.
  EXPECT_EQ(ap.fillColor.value[0], fixedOne / 2);
  EXPECT_EQ(ap.strokeColor.space, PDDeviceRGB);
  EXPECT_EQ(ap.strokeColor.value[0], fixedOne);
  // A field without an appearance string is still a field: the function succeeds and leaves the
  // font name null. For the widget without a field it returns false.
  EXPECT_TRUE(AFPDFieldGetDefaultTextAppearance(f1, &ap));
  EXPECT_EQ(ap.fontName, ASAtomNull);                  // no appearance anywhere
  EXPECT_FALSE(AFPDFieldGetDefaultTextAppearance(f2, &ap));

  // Numbers beyond an integer's range are held to it.
  page = PDDocAcquirePage(AVDocGetPDDoc(AVAppGetActiveDoc()), 0);
  CosObj w3 = PDAnnotGetCosObj(PDPageGetAnnot(page, 3));
  PDPageRelease(page);
  // The file says -3000000000000, which is held to the smallest 32-bit integer. It is written as a
  // subtraction because 2147483648 does not fit into an int.
  EXPECT_EQ(AFPDWidgetGetRotation(w3), -2147483647 - 1);
  ASSERT_TRUE(AFPDFieldGetDefaultTextAppearance(fieldOf(w3), &ap));
  // 20000000000 for the alignment and 1e20 for the text rendering both end at the largest 32-bit
  // integer.
  EXPECT_EQ(ap.quadding, 2147483647);
  EXPECT_EQ(ap.textRendering, 2147483647);
}

TEST_F(HostTest, PageContentAsObjects) {
  hosttest::PageSpec spec;
  spec.resources =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /FirstChar 72 /Widths [500] >> >> >>";
  spec.content =
      "q 1 0 0 RG 2 w 100 100 200 50 re S Q\n"
      "0 0 1 rg 300 300 m 350 300 l 350 350 l f\n"
      "BT /F1 10 Tf 2 0 0 2 50 600 Tm 0.5 Tc (HH) Tj ET\n"
      "/Ktro.block BMC 0 0 0 1 k 10 10 20 20 re f EMC\n"
      "q 100 0 0 50 400 400 cm BI /W 1 /H 1 /BPC 8 /CS /G ID 0 EI Q\n"
      "q 0 1 -1 0 0 0 cm 0 0 10 20 re n Q\n";
  std::string path = dir.file("content.pdf");
  hosttest::writePdf(path, {spec});
  kestro_host::openDocument(path);
  PDPage page = PDDocAcquirePage(AVDocGetPDDoc(AVAppGetActiveDoc()), 0);
  PDEContent content = PDPageAcquirePDEContent(page, nullptr);
  // The lines of the content give one element each: a stroked rectangle, a filled triangle, a
  // text, a marked-content container, an inline image and a path that is not painted. The indices
  // used below follow this order.
  ASSERT_EQ(PDEContentGetNumElems(content), 6);
  auto box = [](PDEElement e) {
    ASFixedRect r;
    PDEElementGetBBox(e, &r);
    return std::vector<double>{fx(r.left), fx(r.bottom), fx(r.right), fx(r.top)};
  };

  PDEElement rect = PDEContentGetElem(content, 0);
  EXPECT_EQ(PDEObjectGetType(rect), kPDEPath);
  EXPECT_EQ(PDEPathGetPaintOp(rect), kPDEStroke);
  EXPECT_EQ(box(rect), (std::vector<double>{99, 99, 301, 151}));   // half the line width around
  ASInt32 data[16];
  // Without a buffer the call returns the size needed. A rectangle takes five integers: the
  // operator, then x, y, width and height.
  ASSERT_EQ(PDEPathGetData(rect, nullptr, 0), 5 * sizeof(ASInt32));
  PDEPathGetData(rect, data, sizeof data);
  EXPECT_EQ(data[0], kPDERect);
  EXPECT_EQ(fx(data[1]), 100);
  EXPECT_EQ(fx(data[3]), 200);
  PDEGraphicStateRec gs;
  PDEElementGetGState(rect, &gs, sizeof gs);
  EXPECT_EQ(PDEColorSpaceGetName(gs.strokeColorSpec.space), ASAtomFromString("DeviceRGB"));
  EXPECT_EQ(gs.strokeColorSpec.value.color[0], fixedOne);
  EXPECT_EQ(gs.lineWidth, 2 * fixedOne);

  PDEElement tri = PDEContentGetElem(content, 1);
  EXPECT_EQ(PDEPathGetPaintOp(tri), kPDEFill);
  // The triangle is filled and not stroked, so its box is that of its three corners, with no line
  // width added.
  EXPECT_EQ(box(tri), (std::vector<double>{300, 300, 350, 350}));
  PDEElementGetGState(tri, &gs, sizeof gs);   // q/Q restored the stroke colour
  EXPECT_EQ(PDEColorSpaceGetName(gs.strokeColorSpec.space), ASAtomFromString("DeviceGray"));
  EXPECT_EQ(gs.fillColorSpec.value.color[2], fixedOne);

  PDEText text = PDEContentGetElem(content, 2);
  ASSERT_EQ(PDEObjectGetType(text), kPDEText);
  // One Tj makes one run. Its width is 2 * (0.5 * 10 + 0.5) = 11, doubled by the text matrix to
  // 22, so the box goes from 50 to 72. Its height is 10 doubled, placed from 4 below the baseline
  // at 600 to 16 above it.
  ASSERT_EQ(PDETextGetNumRuns(text), 1);
  // Two codes of width 500 at size 10 with 0.5 spacing, scaled 2 by the text matrix.
  EXPECT_EQ(box(text), (std::vector<double>{50, 596, 72, 616}));
  PDETextStateRec ts;
  PDETextGetTextState(text, kPDETextRun, 0, &ts, sizeof ts);
  // The flags name what the content set itself: the character spacing by Tc and the font size by
  // Tf. The scaling of the text matrix is reported apart from these, so the font size stays 10 and
  // not 20.
  EXPECT_EQ(ts.wasSetFlags, static_cast<ASUns32>(kPDECharSpacingSet | kPDEFontSizeSet));
  EXPECT_EQ(ts.charSpacing, fixedOne / 2);
  EXPECT_EQ(PDETextGetFontSize(text, kPDETextRun, 0), 10 * fixedOne);
  ASFixedMatrix tm;
  PDETextGetTextMatrix(text, kPDETextRun, 0, &tm);
  EXPECT_EQ(tm.a, 2 * fixedOne);
  PDEFontInfoRec info;
  PDEFontGetInfo(PDETextGetFont(text, kPDETextRun, 0), &info, sizeof info);
  EXPECT_STREQ(ASAtomGetString(info.name), "ABCDEF+Helvetica");
  EXPECT_EQ(info.type, ASAtomFromString("Type1"));
  ASUns8 bytes[8] = {};
  EXPECT_EQ(PDETextGetText(text, kPDETextRun, 0, bytes), 2);
  EXPECT_EQ(bytes[0], 'H');

  PDEContainer mc = PDEContentGetElem(content, 3);
  ASSERT_EQ(PDEObjectGetType(mc), kPDEContainer);
  EXPECT_EQ(PDEContainerGetMCTag(mc), ASAtomFromString("Ktro.block"));
  PDEContent inner = PDEContainerGetContent(mc);
  // The rectangle inside the marked content is not an element of the page's own list; it is
  // reached through the container's content. The container's box is that of what it holds, 10 to
  // 30 in both directions.
  ASSERT_EQ(PDEContentGetNumElems(inner), 1);
  PDEElementGetGState(PDEContentGetElem(inner, 0), &gs, sizeof gs);
  EXPECT_EQ(PDEColorSpaceGetNumComps(gs.fillColorSpec.space), 4);
  EXPECT_EQ(gs.fillColorSpec.value.color[3], fixedOne);
  EXPECT_EQ(box(mc), (std::vector<double>{10, 10, 30, 30}));

  PDEElement img = PDEContentGetElem(content, 4);
  EXPECT_EQ(PDEObjectGetType(img), kPDEImage);
  // An image fills the unit square, which the matrix makes 100 wide and 50 high and moves to (400,
  // 400).
  EXPECT_EQ(box(img), (std::vector<double>{400, 400, 500, 450}));

  // A rectangle under a rotation comes as a closed polygon in page space.
  PDEElement rot = PDEContentGetElem(content, 5);
  // The operator n ends the path without painting, but the path still counts as an element. The
  // matrix takes (x, y) to (-y, x), so a rectangle of 10 by 20 at the origin covers x from -20 to
  // 0 and y from 0 to 10.
  EXPECT_EQ(PDEPathGetPaintOp(rot), kPDEInvisible);
  EXPECT_EQ(box(rot), (std::vector<double>{-20, 0, 0, 10}));
  PDEPathGetData(rot, data, sizeof data);
  // A move takes three integers, the operator and a point, so the next operator stands at index 3.
  EXPECT_EQ(data[0], kPDEMoveTo);
  EXPECT_EQ(data[3], kPDELineTo);

  // The same content for a second acquisition; released twice.
  EXPECT_EQ(PDPageAcquirePDEContent(page, nullptr), content);
  PDPageReleasePDEContent(page, nullptr);
  PDPageReleasePDEContent(page, nullptr);
  PDPageRelease(page);
}

// A font object is read once per file: runs under two names of one font
// dictionary share it, and a file whose font stands at the same object
// number as another open file's has its own.
TEST_F(HostTest, PageContentFontsAreThoseOfTheirOwnFile) {
  // Writes a file whose page uses one font dictionary under two names, and returns the object
  // number of that dictionary. The number is read from the finished file, because writing can
  // number the objects anew.
  auto write = [&](const std::string& name, const char* base) {
    QPDF q;
    q.emptyPDF();
    QPDFObjectHandle font = q.makeIndirectObject(
        QPDFObjectHandle::parse(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + base + " >>"));
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    fonts.replaceKey("/F2", font);
    QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
    res.replaceKey("/Font", fonts);
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
    page.replaceKey("/Resources", res);
    page.replaceKey("/Contents",
                    QPDFObjectHandle::newStream(&q, "BT /F1 10 Tf (a) Tj ET BT /F2 12 Tf (b) Tj ET\n"));
    QPDFPageDocumentHelper(q).addPage(q.makeIndirectObject(page), false);
    const std::string path = dir.file(name);
    QPDFWriter w(q, path.c_str());
    w.write();
    QPDF written;
    written.processFile(path.c_str());
    QPDFObjectHandle page0 = written.getAllPages().at(0);
    return page0.getKey("/Resources").getKey("/Font").getKey("/F1").getObjGen();
  };
  // The premise of the test: the two fonts stand at the same object number in their files. Without
  // this, the later check that their handles differ would prove nothing about mixing up files.
  ASSERT_EQ(write("a.pdf", "Helvetica"), write("b.pdf", "Courier"));
  // Collects the font of the first run of each element; the content has two text objects and so
  // gives two fonts. The page content is acquired here and released at the end of the test, as the
  // handles are compared until then.
  auto fontsOf = [](PDPage page) {
    PDEContent content = PDPageAcquirePDEContent(page, nullptr);
    std::vector<PDEFont> fonts;
    for (ASInt32 i = 0; i < PDEContentGetNumElems(content); ++i)
      fonts.push_back(PDETextGetFont(PDEContentGetElem(content, i), kPDETextRun, 0));
    return fonts;
  };
  auto nameOf = [](PDEFont font) {
    PDEFontInfoRec info;
    PDEFontGetInfo(font, &info, sizeof info);
    return std::string(ASAtomGetString(info.name));
  };
  kestro_host::openDocument(dir.file("a.pdf"));
  PDPage a = PDDocAcquirePage(AVDocGetPDDoc(AVAppGetActiveDoc()), 0);
  const std::vector<PDEFont> inA = fontsOf(a);
  ASSERT_EQ(inA.size(), 2u);
  EXPECT_EQ(inA[0], inA[1]);
  EXPECT_EQ(nameOf(inA[0]), "Helvetica");
  kestro_host::openDocument(dir.file("b.pdf"));
  PDPage b = PDDocAcquirePage(AVDocGetPDDoc(AVAppGetActiveDoc()), 0);
  const std::vector<PDEFont> inB = fontsOf(b);
  ASSERT_EQ(inB.size(), 2u);
  EXPECT_EQ(inB[0], inB[1]);
  // Both fonts have the same object number, so a store of fonts kept by number alone would return
  // the first file's font here, with the name Helvetica.
  EXPECT_NE(inB[0], inA[0]);
  EXPECT_EQ(nameOf(inB[0]), "Courier");
  PDPageReleasePDEContent(a, nullptr);
  PDPageReleasePDEContent(b, nullptr);
  PDPageRelease(a);
  PDPageRelease(b);
}

TEST(HostSysFonts, EnumeratedFontsAreFoundByNameWithoutSubsetTag) {
  std::vector<PDSysFont> all;
  // The lambda returns 1 for each font to keep the enumeration going, and collects the handles
  // through the client data.
  PDEnumSysFonts(
      [](PDSysFont f, void* cd) {
        static_cast<std::vector<PDSysFont>*>(cd)->push_back(f);
        return ASBool(1);
      },
      &all);
  if (all.empty()) GTEST_SKIP() << "no system fonts on this machine";
  PDEFontAttrsRec attrs{};
  PDSysFontGetAttrs(all.back(), &attrs, sizeof attrs);
  ASSERT_NE(ASAtomGetString(attrs.name), nullptr);
  EXPECT_NE(std::string(attrs.fileName), "");
  // Six capitals and a plus sign are the mark that PDF puts before the name of an embedded subset.
  // The search has to leave it out to find the installed font.
  std::string tagged = std::string("ABCDEF+") + ASAtomGetString(attrs.name);
  PDEFontInfoRec info{ASAtomFromString(tagged.c_str()), ASAtomNull, ASAtomNull, ASAtomNull, 0};
  PDSysFont found = PDFindSysFont(&info, sizeof info, kPDSysFontMatchNameAndCharSet);
  ASSERT_NE(found, nullptr);
  PDEFontAttrsRec again{};
  PDSysFontGetAttrs(found, &again, sizeof again);
  // The names are compared and not the handles: what matters is that the font found bears the name
  // asked for.
  EXPECT_EQ(again.name, attrs.name);
  info.name = ASAtomFromString("No Such Font Anywhere");
  EXPECT_EQ(PDFindSysFont(&info, sizeof info, 1), nullptr);
}

TEST_F(HostTest, FormToolEditItemsActOnTheSelectedWidgets) {
  hosttest::PageSpec spec;
  spec.extra = "/Annots [ << /Type /Annot /Subtype /Widget /Rect [100 600 200 650] >> "
               "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >> "
               "<< /Type /Annot /Subtype /Widget /Rect [100 500 200 550] >> ]";
  std::string path = dir.file("form.pdf");
  hosttest::writePdf(path, {spec});
  kestro_host::openDocument(path);
  PDPage page = PDDocAcquirePage(AVDocGetPDDoc(AVAppGetActiveDoc()), 0);
  kestro_host::chooseMenuItem("SelectAll");   // not the form tool: the host's item does nothing
  kestro_host::chooseMenuItem("Clear");
  EXPECT_EQ(PDPageGetNumAnnots(page), 3);
  kestro_host::selectTool("Form");
  // The point (150, 620) lies in the first widget, which covers x 100 to 200 and y 600 to 650. The
  // click selects it, so Cut has something to act on.
  kestro_host::click(150, 620, 0, 1);
  kestro_host::chooseMenuItem("Cut");         // the first widget goes to the clipboard
  EXPECT_EQ(PDPageGetNumAnnots(page), 2);
  kestro_host::chooseMenuItem("Paste");
  EXPECT_EQ(PDPageGetNumAnnots(page), 3);
  kestro_host::chooseMenuItem("SelectAll");
  kestro_host::chooseMenuItem("Clear");       // every widget; the square stays
  ASSERT_EQ(PDPageGetNumAnnots(page), 1);
  EXPECT_EQ(PDAnnotGetSubtype(PDPageGetAnnot(page, 0)), ASAtomFromString("Square"));
  PDPageRelease(page);
}

TEST_F(HostTest, TextIsMeasuredAndDrawnWithItsSize) {
  AVDevCoord w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  AVSysMeasureText("Block", 20, &w1, &h1);
  AVSysMeasureText("Block Block", 20, &w2, &h2);
  EXPECT_GT(w1, 20);
  // The longer text holds the word twice and a space as well, so it must be more than twice as
  // wide.
  EXPECT_GT(w2, 2 * w1);
  EXPECT_EQ(h1, 24);
  AVDevCoord w3 = 0;
  // A null pointer may be passed for a measure that is not wanted, here the height.
  AVSysMeasureText("Block", 10, &w3, nullptr);
  EXPECT_LT(w3, w1);
  EXPECT_EQ(caught([] { AVSysMeasureText("x", 0, nullptr, nullptr); }), genErrBadParm);

  std::string path = dir.file("t.pdf");
  hosttest::writePdf(path, {hosttest::PageSpec{}});
  kestro_host::openDocument(path);
  AVPageView view = AVDocGetPageView(AVAppGetActiveDoc());
  AVDevRect r{10, 20, 110, 44};
  AVPageViewDrawTextSized(view, &r, "Name (*)", 20);
  // Cleared before the dump, so that the one "draw" event expected is the text drawn above and not
  // something reported earlier.
  events.clear();
  kestro_host::dumpDraw();
  ASSERT_EQ(of("draw").size(), 1u);
  EXPECT_EQ(of("draw")[0]["size"].num(), 20);
  EXPECT_EQ(of("draw")[0]["text"].str(), "Name (*)");
}

// What plug-ins invalidate is painted in the host's idle round, each area
// through the drawing procedures; areas that touch are painted as one.
TEST_F(HostTest, InvalidAreasArePaintedInTheIdleRound) {
  static std::vector<AVDevRect> painted;
  // The list is static because the drawing procedure has no captures, so it is emptied in case the
  // test runs more than once in one process.
  painted.clear();
  const AVPageViewDrawProc proc = [](AVPageView, AVDevRect* area, void*) { painted.push_back(*area); };
  std::string path = dir.file("t.pdf");
  hosttest::writePdf(path, {hosttest::PageSpec{}});
  kestro_host::openDocument(path);
  AVPageView view = AVDocGetPageView(AVAppGetActiveDoc());
  AVAppRegisterForPageViewDrawing(proc, nullptr);
  auto same = [](const AVDevRect& a, const AVDevRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };

  kestro_host::paintInvalidAreas();
  EXPECT_TRUE(painted.empty());  // nothing invalid, nothing painted

  const AVDevRect a{10, 10, 20, 20}, touching{20, 15, 30, 25}, apart{100, 100, 110, 120};
  AVPageViewInvalidateRect(view, &a);
  AVPageViewInvalidateRect(view, &touching);
  AVPageViewInvalidateRect(view, &apart);
  kestro_host::paintInvalidAreas();
  ASSERT_EQ(painted.size(), 2u);
  // The first two areas meet at x 20 and are painted as the rectangle around both, 10, 10, 30, 25.
  // The third lies apart and keeps a call of its own, so three invalidations give two paintings.
  EXPECT_TRUE(same(painted[0], AVDevRect{10, 10, 30, 25}));
  EXPECT_TRUE(same(painted[1], apart));
  painted.clear();
  kestro_host::paintInvalidAreas();
  // Painting uses up what was invalid; a second round without new invalidations does nothing.
  EXPECT_TRUE(painted.empty());

  // The whole view, and a drawing now without anything invalid: the
  // aperture, as before.
  AVDevRect all;
  AVPageViewGetAperture(view, &all);
  AVPageViewInvalidateRect(view, &a);
  // A null rectangle stands for the whole view. The small area invalidated before lies within it,
  // so a single painting of the aperture covers both.
  AVPageViewInvalidateRect(view, nullptr);
  kestro_host::paintInvalidAreas();
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_TRUE(same(painted[0], all));
  painted.clear();
  // Nothing is invalid at this point, and still the whole aperture is painted. The idle round
  // differs: with nothing invalid it paints nothing.
  AVPageViewDrawNow(view);
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_TRUE(same(painted[0], all));

  // A drawing now paints what is invalid, clipped to the view.
  painted.clear();
  const AVDevRect beyond{all.right - 5, 40, all.right + 50, 60};
  AVPageViewInvalidateRect(view, &beyond);
  AVPageViewDrawNow(view);
  ASSERT_EQ(painted.size(), 1u);
  // The area reaches 50 beyond the right edge. The part outside is cut off, so a strip 5 wide
  // remains.
  EXPECT_TRUE(same(painted[0], AVDevRect{all.right - 5, 40, all.right, 60}));
  AVAppUnregisterForPageViewDrawing(proc, nullptr);
}

TEST_F(HostTest, ToolsActivateAndDeactivateThroughTheHost) {
  static int activations = 0, deactivations = 0;
  // The host hands back this very address when asked for the tool, so the record has to outlive
  // its registration; a static one does.
  static AVToolRec tool{};
  tool.size = sizeof tool;
  tool.GetType = [](AVTool) { return ASAtomFromString("Test:Tool"); };
  tool.Activate = [](AVTool, ASBool) { ++activations; };
  tool.Deactivate = [](AVTool) { ++deactivations; };
  AVAppRegisterTool(&tool);
  EXPECT_EQ(caught([] { AVAppRegisterTool(&tool); }), genErrBadParm);   // a second registration
  EXPECT_EQ(AVAppGetToolByName(ASAtomFromString("Test:Tool")), &tool);
  AVTool hand = AVAppGetActiveTool();
  EXPECT_EQ(AVToolGetType(hand), ASAtomFromString("Hand"));
  AVAppSetActiveTool(&tool, 1);
  EXPECT_EQ(AVAppGetActiveTool(), &tool);
  EXPECT_EQ(AVAppGetLastActiveTool(), hand);
  AVAppSetActiveTool(&tool, 1);   // already active: nothing happens
  // The tool active before was the hand, so this switches back to it and deactivates the test's
  // tool. That makes one activation and one deactivation, and the test's tool becomes the last
  // active one.
  AVAppSetActiveTool(AVAppGetLastActiveTool(), 0);
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(deactivations, 1);
  EXPECT_EQ(AVAppGetLastActiveTool(), &tool);
}

}  // namespace

// The queued password opens an encrypted file; the master password lifts
// the file's restrictions, the user password keeps them.
TEST_F(HostTest, MasterPasswordGrantsEveryPermission) {
  std::string plain = dir.file("plain.pdf"), enc = dir.file("enc.pdf");
  hosttest::writePdf(plain, {hosttest::PageSpec{}});
  int status = -1;
  hosttest::runCommand(std::string(QPDF_PROGRAM) + " --encrypt usr mst 256 --modify=none --extract=n -- " + plain +
                           " " + enc,
                       status);
  ASSERT_EQ(status, 0);
  // No password has been queued yet, so opening the encrypted file fails, and the error reaches
  // the caller as an exception.
  EXPECT_THROW(kestro_host::openDocument(enc), kestro_host::ScriptError);
  kestro_host::queuePassword("usr");
  kestro_host::openDocument(enc);
  PDPerms user = PDDocGetPermissions(AVDocGetPDDoc(AVAppGetActiveDoc()));
  EXPECT_EQ(user & pdPermEdit, 0);
  EXPECT_EQ(user & pdPermCopy, 0);
  EXPECT_NE(user & pdPermOpen, 0);
  // The same file is opened again with the other password. Each opening is preceded by its own
  // queued password, and the permissions belong to the document opened with it.
  kestro_host::queuePassword("mst");
  kestro_host::openDocument(enc);
  EXPECT_EQ(PDDocGetPermissions(AVDocGetPDDoc(AVAppGetActiveDoc())), pdPermAll);

  // The password each document was opened with, for a plug-in that opens
  // the file again: its length first, the bytes only into room enough.
  PDDoc master = AVDocGetPDDoc(AVAppGetActiveDoc());
  // With no buffer and no room the function just tells the length, so a caller can ask first and
  // then provide the space.
  EXPECT_EQ(KHPDDocGetOpenPassword(master, nullptr, 0), 3);
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(KHPDDocGetOpenPassword(master, buffer, 2), 3);
  // Two bytes are too few for three, so nothing is copied, not even a part; the result still gives
  // the length needed.
  EXPECT_STREQ(buffer, "xxxxxxx");
  EXPECT_EQ(KHPDDocGetOpenPassword(master, buffer, 8), 3);
  EXPECT_EQ(std::string(buffer, 3), "mst");
  kestro_host::openDocument(plain);
  // A file opened without a password gives the length 0.
  EXPECT_EQ(KHPDDocGetOpenPassword(AVDocGetPDDoc(AVAppGetActiveDoc()), buffer, 8), 0);
}
