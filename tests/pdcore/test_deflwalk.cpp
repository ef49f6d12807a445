/* The deflate block walker against zlib's raw inflate, which stops at
 * every block's end (Z_BLOCK): libdeflate's output of varied data at
 * several levels, hand-made streams, and damaged ones, all in buffers of
 * their exact size (an access beyond them stops the sanitized build). */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "pc_deflwalk.h"

namespace {

using bytes = std::vector<pdc_byte>;

struct Walk {
    bool ok;
    size_t last;    /* bit position of the final block's header */
    size_t end;     /* and of its end */
};

bool operator==(const Walk &a, const Walk &b)
{
    return a.ok == b.ok && (!a.ok || (a.last == b.last && a.end == b.end));
}

std::ostream &operator<<(std::ostream &os, const Walk &w)
{
    if (!w.ok)
        return os << "rejected";
    return os << "last " << w.last << ", end " << w.end;
}

/* What zlib's inflate finds: the block ends it stops at, the final one
 * marked; rejected when it fails or the data end before the final block. */
Walk inflate_walk(const bytes &data)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return {false, 0, 0};
    std::vector<unsigned char> sink(1 << 16);
    z.next_in = const_cast<Bytef *>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    Walk w{false, 0, 0};
    for (;;) {
        z.next_out = sink.data();
        z.avail_out = static_cast<uInt>(sink.size());
        const int r = inflate(&z, Z_BLOCK);
        if (r == Z_STREAM_END) {
            w.ok = true;
            break;
        }
        if (r != Z_OK)
            break;
        if ((z.data_type & 128) != 0) {
            const size_t at = (data.size() - z.avail_in) * 8 - static_cast<size_t>(z.data_type & 7);
            if ((z.data_type & 64) != 0)
                w.end = at;
            else
                w.last = at;
        }
    }
    inflateEnd(&z);
    return w;
}

Walk block_walk(const bytes &data)
{
    /* a buffer of exactly the data's size */
    std::unique_ptr<pdc_byte[]> copy(new pdc_byte[data.size() + (data.empty() ? 1 : 0)]);
    if (!data.empty())
        std::memcpy(copy.get(), data.data(), data.size());
    Walk w{false, 0, 0};
    w.ok = pdc_deflate_walk(copy.get(), data.size(), &w.last, &w.end);
    return w;
}

bytes deflate_raw(const bytes &data, int level)
{
    libdeflate_compressor *c = libdeflate_alloc_compressor(level);
    bytes out(libdeflate_deflate_compress_bound(c, data.size()));
    out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

bytes random_bytes(size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    bytes b(size);
    for (auto &x : b)
        x = static_cast<pdc_byte>(rng());
    return b;
}

bytes text(size_t size)
{
    std::string t;
    for (unsigned i = 0; t.size() < size; i++)
        t += "line " + std::to_string(i * 7919u % 100003u) + " of " + std::to_string(i % 842u) +
             (i % 3 == 0 ? " moveto\n" : " lineto stroke\n");
    return bytes(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(size));
}

/* rows of a smooth RGB picture with noise, each after a Sub predictor
 * byte, as a PNG's data before compression */
bytes image_rows(size_t size)
{
    std::mt19937 rng(7);
    bytes b;
    b.reserve(size);
    const int w = 1500;
    for (int y = 0; b.size() < size; y++) {
        b.push_back(1);
        for (int x = 0; x < w * 3 && b.size() < size; x++)
            b.push_back(static_cast<pdc_byte>((x % 3 == 0 ? 1 : 0) + rng() % 9));
        (void) y;
    }
    return b;
}

/* random stretches among text: stored, fixed and dynamic blocks in turn */
bytes mixed(size_t size)
{
    const bytes r = random_bytes(size, 3), t = text(size);
    bytes b(size);
    for (size_t i = 0; i < size; i++)
        b[i] = (i / 70000) % 2 == 0 ? t[i] : r[i];
    return b;
}

bytes zeros(size_t size)
{
    return bytes(size, 0);
}

TEST(DeflateWalk, FindsTheFinalBlockOfLibdeflateOutputAsInflateDoes)
{
    const size_t mib = 1u << 20;
    const struct {
        const char *name;
        bytes (*make)(size_t);
    } kinds[] = {
        {"random", [](size_t n) { return random_bytes(n, 1); }},
        {"zeros", zeros},
        {"text", text},
        {"image rows", image_rows},
        {"mixed", mixed},
    };
    /* up to the size of the writer's pieces */
    const size_t sizes[] = {0, 1, 300, 70000, mib + 7, 4 * mib};
    for (const auto &k : kinds) {
        for (size_t size : sizes) {
            const bytes data = k.make(size);
            for (int level : {1, 6, 12}) {
                SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(size) + " bytes, level " +
                             std::to_string(level));
                const bytes z = deflate_raw(data, level);
                ASSERT_FALSE(z.empty());
                const Walk want = inflate_walk(z);
                ASSERT_TRUE(want.ok);
                EXPECT_EQ(block_walk(z), want);
                EXPECT_EQ((want.end + 7) / 8, z.size());
            }
        }
    }
}

TEST(DeflateWalk, HandMadeStreams)
{
    const struct {
        const char *what;
        bytes data;
        Walk want;
    } cases[] = {
        {"empty fixed final block", {0x03, 0x00}, {true, 0, 10}},
        {"empty stored final block", {0x01, 0x00, 0x00, 0xFF, 0xFF}, {true, 0, 40}},
        {"stored block of two bytes", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'a', 'b'}, {true, 0, 56}},
        /* a non-final empty stored block, then an empty fixed final one */
        {"two blocks", {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00}, {true, 40, 50}},
        {"a byte after the end", {0x03, 0x00, 0x55}, {true, 0, 10}},
        {"nothing", {}, {false, 0, 0}},
        {"block type 3", {0x07, 0x00}, {false, 0, 0}},
        {"stored length and its complement differ", {0x01, 0x02, 0x00, 0xFC, 0xFF, 'a', 'b'},
         {false, 0, 0}},
        {"stored data cut short", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b'}, {false, 0, 0}},
        {"no final block", {0x00, 0x00, 0x00, 0xFF, 0xFF}, {false, 0, 0}},
        /* fixed: literal 'a', then length 3 at distance 1 */
        {"distance 1", {0x4B, 0x04, 0x02, 0x00}, {true, 0, 30}},
        /* the same at distance 2, with one byte written */
        {"distance before the start", {0x4B, 0x04, 0x42, 0x00}, {false, 0, 0}},
        /* fixed: literal 'a', length 3 and the unused distance code 30 */
        {"unused distance code", {0x4B, 0x04, 0x3E, 0x00}, {false, 0, 0}},
        /* fixed: the unused literal/length code 286 */
        {"unused length code", {0x1B, 0x03}, {false, 0, 0}},
        /* dynamic: 'a' and the end of the block of one bit each, one
         * distance code of one bit (incomplete, as inflating allows), then
         * 'a' and the end */
        {"dynamic, one-bit codes",
         {0x05, 0xC0, 0x01, 0x09, 0x00, 0x00, 0x00, 0x80, 0xA0, 0xAD, 0xFE, 0x3F, 0xA1, 0x02},
         {true, 0, 106}},
        /* the same with the end of the block two bits long: an incomplete
         * literal/length code */
        {"dynamic, incomplete literal/length code",
         {0x05, 0xC0, 0x01, 0x09, 0x00, 0x00, 0x00, 0x80, 0xA0, 0xAD, 0xFE, 0x3F, 0x91, 0x02},
         {false, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(inflate_walk(c.data), c.want);
        EXPECT_EQ(block_walk(c.data), c.want);
    }
}

TEST(DeflateWalk, DamagedStreamsAreRejectedWhereInflateRejectsThem)
{
    /* every cut of small streams of each block type, and single flipped
     * bits and bytes in larger ones: the walker agrees with inflate, and
     * never reads outside the data */
    const bytes sources[] = {
        deflate_raw(text(3000), 6),
        deflate_raw(random_bytes(500, 5), 6),
        deflate_raw(bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'd'}, 1),
        deflate_raw(mixed(160000), 6),
        deflate_raw(image_rows(100000), 12),
    };
    std::mt19937 rng(11);
    size_t rejected = 0, tried = 0;
    for (const bytes &src : sources) {
        if (src.size() < 4000) {
            for (size_t n = 0; n < src.size(); n++) {
                const bytes cut(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(n));
                ASSERT_EQ(block_walk(cut), inflate_walk(cut)) << "cut at " << n;
            }
        }
        for (int i = 0; i < 1500; i++) {
            bytes d = src;
            /* damage mostly near the start, where the code headers are */
            const size_t at = i % 2 == 0 ? rng() % std::min<size_t>(d.size(), 200) : rng() % d.size();
            if (i % 3 == 0)
                d[at] = static_cast<pdc_byte>(rng());
            else
                d[at] = static_cast<pdc_byte>(d[at] ^ (1u << (rng() % 8)));
            const Walk want = inflate_walk(d);
            tried++;
            rejected += want.ok ? 0 : 1;
            ASSERT_EQ(block_walk(d), want) << "damage at byte " << at << " of " << d.size();
        }
    }
    /* the damage reached the paths that reject */
    EXPECT_GT(rejected, tried / 4);
}

}  // namespace
