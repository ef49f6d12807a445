/* Runtime utilities: bit arrays, byte order, pools, random numbers, checked
 * multiplication, quicksort, dates, language codes, environment. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "fmt_testkit.h"
#include "pc_runtime.h"

namespace {

// The tests check small runtime helpers group by group, against values worked out by hand or
// against the standard library. Helpers that need a library context run on this fixture and use
// its pdc; the others are plain tests. No test depends on the result of another. The tests that
// touch the environment do so for the whole process: TZ is put back by a scope object, while the
// other variables have names used only here.
class RuntimeTest : public fmttest::CoreTest {};

TEST_F(RuntimeTest, BitArrays)
{
    // Twenty bits take three bytes, and all of them start as 0.
    pdc_byte *a = pdc_bitarr_new(pdc, 20);
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(pdc_getbit(a, i), 0);
    pdc_setbit(a, 9);
    EXPECT_EQ(pdc_getbit(a, 9), 1);
    EXPECT_EQ(pdc_getbit(a, 8), 0);
    EXPECT_EQ(pdc_getbit(a, 10), 0);
    // Bits are counted from the low end of each byte: bit 9 is bit 1 of byte 1, hence 0x02.
    EXPECT_EQ(a[1], 0x02);
    pdc_delbit(a, 9);
    EXPECT_EQ(a[1], 0x00);
    pdc_setbit_l2r(a, 9);
    // The l2r form counts from the high end, so the same number 9 now means the second bit from
    // the left, 0x40. The two orders must not be mixed on one array.
    EXPECT_EQ(a[1], 0x40);

    pdc_byte *b = pdc_bitarr_new(pdc, 20);
    pdc_setbit(a, 0);
    pdc_setbit(a, 17);
    pdc_setbit(b, 17);
    // The result goes into the first array. Before the call a holds bits 0 and 17 and the one set
    // from the left, b holds only 17, so 17 alone remains.
    pdc_and_bitarrs(a, b, 20);
    EXPECT_EQ(pdc_getbit(a, 0), 0);
    EXPECT_EQ(pdc_getbit(a, 17), 1);
    pdc_purge_bitarr(a, 20);
    EXPECT_EQ(a[0] | a[1] | a[2], 0);
    pdc_free(pdc, a);
    pdc_free(pdc, b);
}

TEST(ByteOrder, Readers)
{
    const pdc_byte d[] = {0x01, 0x02, 0x03, 0x04};
    const pdc_byte neg[] = {0xFF, 0xFE, 0xFD, 0xFC};
    // 0x010203 is 65536 + 2 * 256 + 3 = 66051.
    EXPECT_EQ(pdc_get_be_ulong3(d), 66051u);
    EXPECT_EQ(pdc_get_le_ulong3(d), 0x030201u);
    EXPECT_EQ(pdc_get_be_ushort(d), 0x0102);
    EXPECT_EQ(pdc_get_le_ushort(d), 0x0201);
    EXPECT_EQ(pdc_get_be_ulong(d), 0x01020304u);
    EXPECT_EQ(pdc_get_le_ulong(d), 0x04030201u);
    EXPECT_EQ(pdc_get_be_short(neg), -2);
    // Read low byte first, FF FE becomes 0xFEFF, which is -257 as a signed 16-bit value.
    EXPECT_EQ(pdc_get_le_short(neg), static_cast<short>(0xFEFF));
    EXPECT_EQ(pdc_get_be_long(neg), static_cast<int32_t>(0xFFFEFDFC));
    EXPECT_EQ(pdc_get_le_long(neg), static_cast<int32_t>(0xFCFDFEFF));
    // Three-byte values are not sign-extended: a leading FF still gives a positive number.
    EXPECT_EQ(pdc_get_be_ulong3(neg), 0xFFFEFDu);
}

TEST(ByteOrder, Swapping)
{
    char b[] = "abcdef";
    pdc_swap_bytes2(b, 5, nullptr);   /* two whole units */
    // With five bytes, "ab" and "cd" are swapped and the odd "e" stays where it is.
    EXPECT_STREQ(b, "badcef");
    char out[8] = {};
    // With an output buffer the swapped bytes go there. Swapping "badc" again gives back "abcd".
    pdc_swap_bytes2(b, 4, out);
    EXPECT_EQ(std::string(out, 4), "abcd");
    // A null source has to be accepted without touching memory; the test passes by getting past
    // this call.
    pdc_swap_bytes2(nullptr, 4, nullptr);

    char c[] = "abcdefgh";
    pdc_swap_bytes4(c, 8, nullptr);
    EXPECT_STREQ(c, "dcbahgfe");
    char d[] = "abc";
    // Three bytes are less than one unit of four, so nothing moves.
    pdc_swap_bytes4(d, 3, nullptr);
    EXPECT_STREQ(d, "abc");
}

TEST_F(RuntimeTest, Pools)
{
    pdc_mempool *mp = pdc_mp_new(pdc, 24);
    char *p1 = static_cast<char *>(pdc_mp_alloc(mp));
    char *p2 = static_cast<char *>(pdc_mp_alloc(mp));
    // Items are handed out from the high end of a chunk downwards, so the second lies 24 bytes
    // below the first.
    EXPECT_EQ(p1 - p2, 24) << "next item one size lower";
    pdc_mp_free(mp, p1);
    // A freed item is the first to be handed out again.
    EXPECT_EQ(pdc_mp_alloc(mp), p1);

    /* more than one chunk; items stay distinct and writable */
    std::vector<char *> items;
    for (int i = 0; i < 2500; i++) {
        char *p = static_cast<char *>(pdc_mp_alloc(mp));
        // Filling each item to its full size would damage a neighbour or the pool's own links if
        // items overlapped.
        std::memset(p, i & 0xFF, 24);
        items.push_back(p);
    }
    // Sorting puts equal addresses side by side, so a single pass can find an item that was handed
    // out twice.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(std::adjacent_find(items.begin(), items.end()), items.end());
    // Deletes the pool with thousands of items still in use; they need not be freed one by one.
    pdc_mp_delete(mp);

    /* tiny items still hold the free-list link */
    pdc_mempool *small = pdc_mp_new(pdc, 1);
    char *s1 = static_cast<char *>(pdc_mp_alloc(small));
    char *s2 = static_cast<char *>(pdc_mp_alloc(small));
    // A free item stores a pointer to the next one, so an item size of 1 is raised to at least the
    // size of a pointer.
    EXPECT_GE(static_cast<size_t>(s1 - s2), sizeof(void *));
    pdc_mp_free(small, s2);
    pdc_mp_free(small, s1);
    // The free list is last in, first out: s1 was freed last and comes back first, then s2.
    EXPECT_EQ(pdc_mp_alloc(small), s1);
    EXPECT_EQ(pdc_mp_alloc(small), s2);
    pdc_mp_delete(small);
}

TEST_F(RuntimeTest, RandomGenerator)
{
    EXPECT_FALSE(pdc_rand_initialized(pdc));
    pdc_srand(pdc, 1);
    EXPECT_TRUE(pdc_rand_initialized(pdc));

    /* the C standard's sample generator, three steps per value */
    pdc_uint state = 1;
    // One step of the generator, returning bits 16 to 30 of the new state. From seed 1 the state
    // becomes 1103527590 and the value is 16838.
    auto step = [&] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFFu;
    };
    for (int i = 0; i < 5; i++) {
        // Each declarator is complete before the next one starts, so the three steps are taken in
        // the order r1, r2, r3.
        pdc_uint r1 = step(), r2 = step(), r3 = step();
        // Two steps give 30 bits and the shift keeps only the lowest two bits of r1 to fill up 32.
        // The parts do not overlap, so adding them never carries.
        pdc_uint32 expected = (r1 << 30) + (r2 << 15) + r3;
        // The full 32-bit pattern is returned as an int, so values can be negative.
        EXPECT_EQ(pdc_rand(pdc), static_cast<int>(expected)) << i;
    }
    pdc_srand(pdc, 42);
    int a = pdc_rand(pdc);
    pdc_srand(pdc, 42);
    // Seeding again with the same number restarts the sequence from its beginning.
    EXPECT_EQ(pdc_rand(pdc), a);
}

// Collects what the overflow handler is told: how often it ran and the text of the latest call.
struct MultErr {
    int calls = 0;
    std::string what;
};

// Dereferences data, so passing a null pointer along with this handler is only possible where no
// overflow is expected.
void mult_err(pdc_core *, const char *what, void *data)
{
    MultErr *e = static_cast<MultErr *>(data);
    e->calls++;
    e->what = what;
}

TEST_F(RuntimeTest, CheckedMultiplication)
{
    // The limit is 32 bits whatever the width of size_t: 65536 * 65536 is 2^32 and fails, while
    // 65535 * 65537 is 2^32 - 1 and just fits.
    EXPECT_FALSE(pdc_mult_ok_size_t(65536, 65536));
    EXPECT_TRUE(pdc_mult_ok_size_t(65535, 65537));
    EXPECT_TRUE(pdc_mult_ok_size_t(123456, 0));
    EXPECT_TRUE(pdc_mult_ok_uint(0xFFFFFFFFu, 1));

    // 3 * 5 = 15 bits need two bytes when rounded up; the plain form below cuts off and gives 1.
    EXPECT_EQ(pdc_mult_and_div_by_char_bit_round_up(pdc, 3, 5, "w", mult_err, nullptr), 2u);
    EXPECT_EQ(pdc_mult_and_div_by_char_bit_round_up(pdc, 8, 3, "w", mult_err, nullptr), 3u);
    EXPECT_EQ(pdc_mult_and_div_by_char_bit(pdc, 3, 5, "w", mult_err, nullptr), 1u);
    EXPECT_TRUE(pdc_product_mod_char_bit_zero(4, 6));
    EXPECT_FALSE(pdc_product_mod_char_bit_zero(3, 5));

    /* dividing first keeps large bit counts in range */
    EXPECT_EQ(pdc_mult_and_div_by_char_bit(pdc, 0x80000000u, 8, "w", mult_err, nullptr),
              0x80000000u);

    MultErr e;
    // On overflow the handler is called and the result is 0. A product with a zero factor is 0 as
    // well, so the handler is what tells the two apart.
    EXPECT_EQ(pdc_check_mult_ok_size_t(pdc, 65536, 65536, "image size", mult_err, &e), 0u);
    EXPECT_EQ(e.calls, 1);
    EXPECT_EQ(e.what, "image size");
    EXPECT_EQ(pdc_check_mult_ok_size_t(pdc, 300, 200, "image size", mult_err, &e), 60000u);
    // Both factors are odd, so neither can be divided by 8 beforehand. The product 0x100020001
    // does not fit in 32 bits and is reported, although an eighth of it would fit.
    EXPECT_EQ(pdc_mult_and_div_by_char_bit(pdc, 0x10001u, 0x10001u, "bits", mult_err, &e), 0u);
    EXPECT_EQ(e.calls, 2);
}

// Compares instead of subtracting, because x - y can overflow for values far apart and then have
// the wrong sign.
int cmp_int(const void *a, const void *b)
{
    int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Items of more than 2500 bytes, to test moving elements that are far larger than a machine word.
struct Big {
    int key;
    char payload[2500];
};

int cmp_big(const void *a, const void *b)
{
    return cmp_int(&static_cast<const Big *>(a)->key, &static_cast<const Big *>(b)->key);
}

TEST(Quicksort, SortsLikeTheStandardLibrary)
{
    // A fixed seed gives the same data on every run, so a failure can be repeated.
    std::mt19937 gen(7);
    for (size_t n : {0, 1, 2, 3, 4, 5, 7, 16, 100, 1000}) {
        // A range of 3 gives many equal keys, a range of 1000000 nearly none. Equal ints cannot be
        // told apart, so the order among them does not matter when comparing with std::sort.
        for (int range : {3, 1000000}) {
            std::vector<int> v(n);
            for (int &x : v)
                x = static_cast<int>(gen() % static_cast<unsigned>(range));
            std::vector<int> ref = v;
            std::sort(ref.begin(), ref.end());
            pdc_qsort(v.data(), v.size(), sizeof(int), cmp_int);
            EXPECT_EQ(v, ref) << n << " items, range " << range;
        }
    }
    // Input already in order, and input in exactly reverse order (50 down to 1), which can be bad
    // cases for a quicksort.
    std::vector<int> sorted(50), reversed(50);
    for (int i = 0; i < 50; i++) {
        sorted[i] = i;
        reversed[i] = 50 - i;
    }
    pdc_qsort(sorted.data(), 50, sizeof(int), cmp_int);
    pdc_qsort(reversed.data(), 50, sizeof(int), cmp_int);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    EXPECT_TRUE(std::is_sorted(reversed.begin(), reversed.end()));
}

TEST(Quicksort, TwoItemsSwapOnlyWhenGreater)
{
    int a[2] = {2, 1};
    pdc_qsort(a, 2, sizeof(int), cmp_int);
    EXPECT_EQ(a[0], 1);
    int b[2] = {1, 1};
    pdc_qsort(b, 2, sizeof(int), [](const void *, const void *) { return 0; });
    EXPECT_EQ(b[0], 1);
    int c[1] = {5};
    pdc_qsort(c, 1, sizeof(int), cmp_int);
    EXPECT_EQ(c[0], 5);
}

TEST(Quicksort, LargeItemsMoveWhole)
{
    std::vector<Big> v(40);
    std::mt19937 gen(3);
    for (Big &b : v) {
        // Keys stay below 100 and so fit in one byte; the payload repeats the key and shows later
        // whether it travelled with it.
        b.key = static_cast<int>(gen() % 100);
        std::memset(b.payload, b.key, sizeof b.payload);
    }
    pdc_qsort(v.data(), v.size(), sizeof(Big), cmp_big);
    for (size_t i = 0; i < v.size(); i++) {
        if (i > 0) {
            EXPECT_LE(v[i - 1].key, v[i].key);
        }
        for (char c : v[i].payload)
            ASSERT_EQ(static_cast<pdc_byte>(c), static_cast<pdc_byte>(v[i].key));
    }
}

TEST(Dates, PdfDateString)
{
    pdc_time t{};
    // Years count from 1900 and months from 0, as in struct tm: 109 and 2 stand for March 2009.
    t.year = 109;
    t.month = 2;
    t.mday = 5;
    t.hour = 14;
    t.minute = 7;
    t.second = 9;
    struct Case {
        int offset;
        const char *expected;
    } cases[] = {
        {90, "D:20090305140709+01'30'"},
        {-300, "D:20090305140709-05'00'"},
        {0, "D:20090305140709Z"},
        {-30, "D:20090305140709-00'30'"},
        {765, "D:20090305140709+12'45'"},
    };
    for (const Case &c : cases) {
        // The offset is in minutes east of UTC: 765 is 12 * 60 + 45, hence +12'45'. For -30 the
        // hour part is 0, so the sign has to come from the whole offset. Zero is written as Z,
        // without digits.
        t.utcoffset = c.offset;
        char buf[PDC_TIME_SBUF_SIZE];
        // The return value is the length of the string without its NUL.
        EXPECT_EQ(pdc_get_pdf_date(&t, buf), static_cast<int>(std::strlen(c.expected)));
        EXPECT_STREQ(buf, c.expected);
    }
}

/* Sets TZ for one scope. */
class TimeZone {
public:
    explicit TimeZone(const char *tz)
    {
        // The old value is copied into old_ before setenv runs, since the pointer may not survive
        // the change.
        const char *old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library take over the new TZ at once; localtime_r is not required to do so
        // itself.
        tzset();
    }
    ~TimeZone()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Remembers whether TZ was set at all, so that the destructor unsets it instead of leaving an
    // empty value.
    bool had_ = false;
    std::string old_;
};

TEST(Dates, UtcOffsetOfLocalTime)
{
    const time_t winter = 1236261429;   /* 2009-03-05 13:57:09 UTC */
    const time_t summer = 1246800000;   /* 2009-07-05 13:20:00 UTC */
    // POSIX zone strings count hours west of UTC, so their sign is the reverse of the offset:
    // "XST-1:30" is 90 minutes ahead and "EST5" is 300 behind. The CET rows share one zone and
    // differ only by the hour of summer time.
    struct Case {
        const char *tz;
        time_t when;
        int offset;
    } cases[] = {
        {"UTC0", winter, 0},
        {"XST-1:30", winter, 90},
        {"EST5", winter, -300},
        {"CET-1CEST,M3.5.0,M10.5.0/3", winter, 60},
        {"CET-1CEST,M3.5.0,M10.5.0/3", summer, 120},
    };
    for (const Case &c : cases) {
        // Lives for one pass of the loop, so each row puts back TZ before the next sets its own.
        TimeZone zone(c.tz);
        pdc_time t{};
        pdc_localtime_from_time_t(c.when, &t);
        EXPECT_EQ(t.utcoffset, c.offset) << c.tz;
        struct tm ref {};
        localtime_r(&c.when, &ref);
        EXPECT_EQ(t.hour, ref.tm_hour);
        EXPECT_EQ(t.year, ref.tm_year);
        EXPECT_EQ(t.wday, ref.tm_wday);
    }
    TimeZone zone("XST-1:30");
    pdc_time t{};
    pdc_localtime_from_time_t(winter, &t);
    char buf[PDC_TIME_SBUF_SIZE];
    pdc_get_pdf_date(&t, buf);
    // 13:57:09 UTC plus 1:30 gives the local time 15:27:09.
    EXPECT_STREQ(buf, "D:20090305152709+01'30'");

    char now[PDC_TIME_SBUF_SIZE];
    pdc_get_timestr(now);
    EXPECT_EQ(std::string(now).substr(0, 2), "D:");
    // The current time is not known here, so only the prefix and the length are checked. The zone
    // set above is still in force, so the offset is written out; under UTC the string would end in
    // Z and be shorter.
    EXPECT_EQ(std::strlen(now), std::strlen("D:20090305152709+01'30'"));
}

TEST_F(RuntimeTest, LanguageCodes)
{
    // Upper and lower case are treated alike, and codes starting with "x-" or "i-" are accepted.
    // An unknown two-letter code is refused even with a region behind it, as in "zz-yy"; empty and
    // null codes are refused too.
    struct Case {
        const char *code;
        bool accepted;
    } cases[] = {
        {"de", true},     {"en-us", true},   {"DE", true},    {"x-klingon", true},
        {"pt-BR", true},  {"i-default", true}, {"de-AT", true}, {"zz-yy", false},
        {"zz", false},    {"", false},       {nullptr, false}, {"zzz", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pdc_check_lang_code(pdc, c.code) != 0, c.accepted) << (c.code ? c.code : "null");
}

TEST_F(RuntimeTest, Environment)
{
    setenv("KESTRO_FMT_TEST_EMPTY", "", 1);
    setenv("KESTRO_FMT_TEST_SET", "value 1", 1);
    unsetenv("KESTRO_FMT_TEST_UNSET");
    // A variable set to an empty string is reported like one that is not set.
    EXPECT_EQ(pdc_getenv(pdc, "KESTRO_FMT_TEST_EMPTY"), nullptr);
    EXPECT_EQ(pdc_getenv(pdc, "KESTRO_FMT_TEST_UNSET"), nullptr);
    const char *v = pdc_getenv(pdc, "KESTRO_FMT_TEST_SET");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "value 1");
    EXPECT_NE(v, std::getenv("KESTRO_FMT_TEST_SET")) << "a copy";
    const char *f = pdc_getenv_filename(pdc, "KESTRO_FMT_TEST_SET");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f, "value 1");
    EXPECT_EQ(pdc_getenv_filename(pdc, "KESTRO_FMT_TEST_EMPTY"), nullptr);
}

TEST(Context, Check)
{
    int x = 0;
    // The address of a plain int passes, so the check looks at the pointer and not at what it
    // points to.
    EXPECT_TRUE(pdc_check_context(&x));
    // The message for a null context goes to stderr, so capturing has to start before the call
    // that writes it.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pdc_check_context(nullptr));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("*** Library context pointer"), std::string::npos);
    EXPECT_NE(err.find("is invalid ***"), std::string::npos);
}

}  // namespace
