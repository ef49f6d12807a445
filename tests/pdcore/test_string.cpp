/* Byte strings, UTF-16 strings and the byte-string ring. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fmt_testkit.h"
#include "pc_logging.h"
#include "pc_string.h"

namespace {

// Pins down how the core's growable byte strings and UTF-16 strings store, grow, reuse and release
// memory, and how the string ring and the string log behave. Tests on the fixture share one core,
// pdc, and use raised() and errmsg() to turn a raised error into a number and a text to compare.
// Many checks read record fields such as buf, cap and step directly, so a changed growth policy or
// inline size fails here even if the contents stay right. The logging test builds and deletes its
// own core, because it reads the log file afterwards.
class StringTest : public fmttest::CoreTest {
protected:
    std::string str(pdc_bs *s) { return std::string(pdc_bs_get_cptr(s), pdc_bs_length(s)); }
};

TEST(StringGrowth, NewCapacity)
{
    // With step 0 the capacity doubles and, past 32768, grows in blocks of 16384: a need of 100
    // takes 16 through 32 and 64 to 128, and 32769 gives 32768 + 16384 = 49152. A nonzero step is
    // added until the need fits: 100 + 4 * 50 = 300 for 260. A need at or below the capacity
    // leaves it unchanged.
    struct Case {
        size_t cap;
        int step;
        size_t need;
        size_t expected;
    } cases[] = {
        {16, 0, 40000, 49152}, {16, 0, 49153, 65536}, {16, 0, 100, 128},
        {100, 50, 260, 300},   {16, 0, 16, 16},       {16, 0, 17, 32},
        {16, 0, 32768, 32768}, {16, 0, 32769, 49152}, {64, 0, 10, 64},
        {100, 50, 100, 100},   {100, 50, 101, 150},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pdc_bs_newcap(c.cap, c.step, c.need), c.expected)
            << c.cap << "," << c.step << "," << c.need;
}

TEST_F(StringTest, ByteStringInlineThenHeap)
{
    pdc_bs *s = pdc_bs_new(pdc);
    EXPECT_EQ(pdc_bs_length(s), 0u);
    EXPECT_STREQ(pdc_bs_get_cptr(s), "");
    // Capacity counts the terminating zero: 15 + 1 fill the 16 inline bytes exactly, so one more
    // byte needs 17 and moves the string to a heap buffer of 32. A null buf means the inline bytes
    // are in use.
    pdc_bs_write(s, "0123456789abcde", 15);
    EXPECT_EQ(s->buf, nullptr) << "15 bytes stay inline";
    EXPECT_EQ(s->cap, 16u);
    pdc_bs_putc(s, 'f');
    ASSERT_NE(s->buf, nullptr);
    EXPECT_EQ(s->cap, 32u);
    EXPECT_EQ(str(s), "0123456789abcdef");
    EXPECT_EQ(pdc_bs_get_cptr(s)[16], 0);

    std::string big(5000, 'x');
    pdc_bs_puts(s, big.c_str());
    EXPECT_EQ(pdc_bs_length(s), 5016u);
    EXPECT_EQ(str(s), "0123456789abcdef" + big);
    pdc_bs_delete(s);
}

TEST_F(StringTest, ByteStringOperations)
{
    pdc_bs *s = pdc_bs_new(pdc);
    pdc_bs *t = pdc_bs_new(pdc);
    pdc_bs_puts(s, "AB");
    EXPECT_STREQ(pdc_bs_get_cptr(s), "AB");
    EXPECT_EQ(pdc_bs_get(s, 1), 'B');
    // The highest valid index is length - 1, so 2 is refused although the terminating zero sits
    // there.
    EXPECT_EQ(raised([&] { pdc_bs_get(s, 2); }), 1922);
    EXPECT_EQ(errmsg(), "Illegal array index 2 in function pdc_bs_get");
    EXPECT_EQ(raised([&] { pdc_bs_get(s, -1); }), 1922);

    pdc_bs_puts(s, nullptr);
    pdc_bs_write(s, nullptr, 5);
    pdc_bs_write(s, "x", 0);
    EXPECT_EQ(str(s), "AB");

    pdc_bs_puts(t, "cd");
    pdc_bs_concat(s, t);
    EXPECT_EQ(str(s), "ABcd");
    pdc_bs_tolower(s);
    EXPECT_EQ(str(s), "abcd");

    pdc_bs_substr(t, s, 1, 2);
    EXPECT_EQ(str(t), "bc");
    // Start plus length may reach the end but not pass it: 2 + 3 = 5 exceeds the 4 bytes, while 4
    // + 0 below is accepted and gives an empty string.
    EXPECT_EQ(raised([&] { pdc_bs_substr(t, s, 2, 3); }), 1924);
    EXPECT_EQ(errmsg(), "Invalid argument(s) in function pdc_bs_substr");
    pdc_bs_substr(t, s, 4, 0);
    EXPECT_EQ(str(t), "");

    pdc_bs_copy(t, s);
    EXPECT_EQ(str(t), "abcd");
    pdc_bs_shorten(t, 2);
    EXPECT_EQ(str(t), "ab");
    pdc_bs_shorten(t, 10);
    EXPECT_EQ(str(t), "ab");

    pdc_bs *d = pdc_bs_dup(s);
    EXPECT_EQ(str(d), "abcd");
    pdc_bs_delete(d);

    /* embedded NULs are kept */
    pdc_bs_rewrite(t);
    pdc_bs_write(t, "a\0b", 3);
    EXPECT_EQ(pdc_bs_length(t), 3u);
    EXPECT_EQ(std::memcmp(pdc_bs_get_cptr(t), "a\0b", 4), 0);

    pdc_bs_delete(s);
    pdc_bs_delete(t);
}

TEST_F(StringTest, ByteStringAppendsToItself)
{
    pdc_bs *s = pdc_bs_new(pdc);
    pdc_bs_puts(s, "0123456789");
    // Source and destination are one record, so the bytes to append must survive a move of the
    // buffer. Six doublings turn 10 bytes into 10 * 64 = 640.
    for (int i = 0; i < 6; i++)
        pdc_bs_concat(s, s);   /* reallocates while reading its own bytes */
    EXPECT_EQ(pdc_bs_length(s), 640u);
    std::string expected;
    for (int i = 0; i < 64; i++)
        expected += "0123456789";
    EXPECT_EQ(str(s), expected);
    pdc_bs_substr(s, s, 3, 4);
    EXPECT_EQ(str(s), "3456");
    pdc_bs_copy(s, s);
    EXPECT_EQ(str(s), "3456");
    pdc_bs_delete(s);
}

TEST_F(StringTest, Rewrite)
{
    pdc_bs *s = pdc_bs_new(pdc);
    pdc_bs_puts(s, std::string(100, 'a').c_str());
    pdc_byte *heap = s->buf;
    pdc_bs_rewrite(s);
    EXPECT_EQ(pdc_bs_length(s), 0u);
    EXPECT_EQ(s->buf, heap) << "buffer kept for reuse";

    pdc_bs_rewrite2(s, 20000, 0);
    EXPECT_EQ(s->cap, 32768u);
    EXPECT_EQ(s->step, 0);
    EXPECT_EQ(pdc_bs_length(s), 0u);
    pdc_bs_rewrite2(s, 100, 0);
    EXPECT_EQ(s->cap, 32768u) << "a larger buffer stays";

    // 10 bytes and the zero fit inline, so the heap buffer is given up; the request for 100 above
    // needed a heap buffer and kept the old one.
    pdc_bs_rewrite2(s, 10, 0);
    EXPECT_EQ(s->buf, nullptr);
    EXPECT_EQ(s->cap, 16u);

    // With a step the buffer is sized exactly, 40000 + 1 for the zero. One byte more needs 40002,
    // so a single step is added: 40001 + 20000 = 60001.
    pdc_bs_rewrite2(s, 40000, 20000);
    EXPECT_EQ(s->step, 20000);
    EXPECT_EQ(s->cap, 40001u);
    std::string big(40000, 'b');
    pdc_bs_puts(s, big.c_str());
    EXPECT_EQ(s->cap, 40001u) << "prepared buffer suffices";
    pdc_bs_putc(s, 'c');
    EXPECT_EQ(s->cap, 60001u) << "grows by the step";
    pdc_bs_rewrite(s);
    EXPECT_EQ(s->buf, nullptr) << "a stepped buffer is dropped";
    EXPECT_EQ(s->step, 0);
    EXPECT_EQ(s->cap, 16u);

    // A buffer prepared without a step starts at 16384, not at the 128 that ordinary growth would
    // pick for 101 bytes.
    pdc_bs_rewrite2(s, 100, 0);
    EXPECT_EQ(s->cap, 16384u);
    pdc_bs_delete(s);
}

TEST_F(StringTest, BootedRecords)
{
    // The record lives on the stack: shutdown releases the buffer it has grown, not the record, so
    // it is not paired with pdc_bs_delete.
    pdc_bs rec;
    pdc_bs_boot(pdc, &rec);
    EXPECT_EQ(rec.cap, 16u);
    EXPECT_EQ(rec.logg, 0);
    pdc_bs_puts(&rec, std::string(50, 'z').c_str());
    EXPECT_EQ(pdc_bs_length(&rec), 50u);
    pdc_bs_shutdown(&rec);
    EXPECT_EQ(pdc_bs_length(&rec), 0u);
    EXPECT_EQ(rec.buf, nullptr);

    pdc_us urec;
    pdc_us_boot(pdc, &urec);
    std::vector<pdc_ushort> u(40, 0x263A);
    pdc_us_write(&urec, u.data(), u.size());
    EXPECT_EQ(pdc_us_length(&urec), 40u);
    pdc_us_shutdown(&urec);
    EXPECT_EQ(pdc_us_length(&urec), 0u);
}

TEST_F(StringTest, Utf16Strings)
{
    std::vector<pdc_ushort> sixteen(16);
    for (int i = 0; i < 16; i++)
        sixteen[i] = static_cast<pdc_ushort>(0x4E00 + i);
    // The 16 inline units leave out the terminating zero, unlike byte strings, where 16 bytes of
    // text already need the heap.
    pdc_us *s = pdc_us_new(pdc, sixteen.data(), 16);
    EXPECT_EQ(s->buf, nullptr) << "16 units stay inline";
    EXPECT_EQ(pdc_us_length(s), 16u);
    pdc_us_putc(s, 0x41);
    ASSERT_NE(s->buf, nullptr);
    EXPECT_EQ(s->cap, 32u);
    EXPECT_EQ(pdc_us_get_cptr(s)[16], 0x41);
    EXPECT_EQ(std::memcmp(pdc_us_get_cptr(s), sixteen.data(), 32), 0);

    pdc_us_set(s, 0, 0x42);
    EXPECT_EQ(pdc_us_get_cptr(s)[0], 0x42);
    EXPECT_EQ(raised([&] { pdc_us_set(s, 17, 1); }), 1922);
    EXPECT_EQ(errmsg(), "Illegal array index 17 in function pdc_us_set");

    pdc_us *d = pdc_us_dup(s);
    EXPECT_EQ(pdc_us_length(d), 17u);
    pdc_us_shorten(d, 3);
    EXPECT_EQ(pdc_us_length(d), 3u);
    pdc_us_copy(s, d);
    EXPECT_EQ(pdc_us_length(s), 3u);
    EXPECT_EQ(pdc_us_get_cptr(s)[0], 0x42);
    pdc_us_write(s, pdc_us_get_cptr(s), 3);   /* its own units */
    EXPECT_EQ(pdc_us_length(s), 6u);
    EXPECT_EQ(pdc_us_get_cptr(s)[3], 0x42);
    pdc_us_rewrite(s);
    EXPECT_EQ(pdc_us_length(s), 0u);
    EXPECT_EQ(pdc_us_get_cptr(s)[0], 0);

    pdc_us *e = pdc_us_new(pdc, nullptr, 0);
    EXPECT_EQ(pdc_us_length(e), 0u);
    EXPECT_EQ(pdc_us_get_cptr(e)[0], 0);

    pdc_us_delete(s);
    pdc_us_delete(d);
    pdc_us_delete(e);
}

TEST_F(StringTest, Ring)
{
    pdc_bsrb *rb = pdc_bsrb_new(pdc, 10);
    std::vector<pdc_bs *> got;
    for (int i = 0; i < 10; i++) {
        pdc_bs *s = pdc_bsrb_next(rb);
        // The dots push the text past the inline bytes, so reuse of an entry also meets a heap
        // buffer. The ring owns its strings; they are released with it and not one by one.
        pdc_bs_puts(s, ("string " + std::to_string(i) + std::string(30, '.')).c_str());
        got.push_back(s);
    }
    for (int i = 1; i < 10; i++)
        EXPECT_NE(got[i], got[i - 1]);
    EXPECT_EQ(str(got[3]).substr(0, 8), "string 3");
    // With ten entries the eleventh request comes back to the first and empties it, so a caller
    // can rely on the last ten results at most.
    pdc_bs *eleventh = pdc_bsrb_next(rb);
    EXPECT_EQ(eleventh, got[0]);
    EXPECT_EQ(pdc_bs_length(eleventh), 0u) << "handed out emptied";
    pdc_bsrb_delete(rb);
    pdc_bsrb_delete(nullptr);
}

TEST_F(StringTest, PoolsOrHeap)
{
    pdc_bs *a = pdc_bs_new(pdc);
    pdc_bs *b = pdc_bs_new(pdc);
    EXPECT_EQ(a->heaprec, 0);
    // The second record lies one item below the first; an item is the record size rounded up to a
    // multiple of 8.
    EXPECT_EQ(reinterpret_cast<char *>(a) - reinterpret_cast<char *>(b),
              static_cast<long>(((sizeof(pdc_bs) + 7) / 8) * 8))
        << "neighbouring pool items";
    pdc_bs_delete(b);
    pdc_bs *c = pdc_bs_new(pdc);
    EXPECT_EQ(c, b) << "pool hands the freed record out again";

    pdc->disablepool = pdc_true;
    pdc_bs *h = pdc_bs_new(pdc);
    pdc_us *hu = pdc_us_new(pdc, nullptr, 0);
    EXPECT_EQ(h->heaprec, 1);
    EXPECT_EQ(hu->heaprec, 1);
    // Pooling is back on before the heap records are deleted, so the delete has to go by the
    // record's own heaprec and not by the current setting.
    pdc->disablepool = pdc_false;
    pdc_bs_delete(h);    /* freed, not returned to the pool (ASan would see a leak) */
    pdc_us_delete(hu);
    pdc_bs *next = pdc_bs_new(pdc);
    EXPECT_NE(next, h);
    pdc_bs_delete(next);
    pdc_bs_delete(a);
    pdc_bs_delete(c);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string logged_strings(const char *level)
{
    std::string path = std::string(KESTRO_BINARY_DIR) + "/fmt_string_" + level + "_" +
                       std::to_string(getpid()) + ".log";
    std::remove(path.c_str());
    pdc_core *pdc = coretest::new_core(nullptr, nullptr);
    // ASSERT_NE can't be used in a function that returns a value, hence the check followed by an
    // explicit return.
    EXPECT_NE(pdc, nullptr);
    if (pdc == nullptr)
        return "";
    {
        // The inner block ends the frame while the core it was built on still exists; the core is
        // deleted right after.
        pdc_try_frame frame(pdc);
        try {
            pdc_set_logg_options(
                pdc, ("header=false filename={" + path + "} classes={string " + level + "}").c_str());
            pdc_bs *s = pdc_bs_new(pdc);
            pdc_bs_puts(s, "AB");
            pdc_bs_delete(s);
            const pdc_ushort u[2] = {0x41, 0x42};
            pdc_us *us = pdc_us_new(pdc, u, 2);
            pdc_us_delete(us);
            pdc_bs quiet;
            pdc_bs_boot(pdc, &quiet);   /* booted records do not log */
            pdc_bs_puts(&quiet, "QUIET");
            pdc_bs_shutdown(&quiet);
        } catch (const pdc_exception &) {
            frame.catch_intern();
            ADD_FAILURE() << pdc_get_errmsg(pdc);
        }
    }
    pdc_delete_core(pdc);
    std::string text = read_file(path);
    std::remove(path.c_str());
    return text;
}

TEST(StringLogging, ChangesAreLoggedWhenTheClassIsOn)
{
    std::string one = logged_strings("1");
    EXPECT_NE(one.find("\tbyte string: \"AB\"\n"), std::string::npos) << one;
    EXPECT_NE(one.find("\tUnic string: \""), std::string::npos) << one;
    // The quiet record used the same core and log class, so its absence shows that logging also
    // depends on the record.
    EXPECT_EQ(one.find("QUIET"), std::string::npos);

    std::string three = logged_strings("3");
    EXPECT_NE(three.find("byte string:"), std::string::npos) << three;
    EXPECT_NE(three.find("41 42"), std::string::npos) << "hex dump: " << three;
}

}  // namespace
