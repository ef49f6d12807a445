/* Files over disk and memory, open errors, names, paths, text reading. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core_testkit.h"
#include "pc_file.h"
#include "pc_logging.h"
#include "pc_textconv.h"
#include "pc_util.h"

namespace {

using coretest::raised;

// The UTF-8 byte order mark, which tells the library that a file name is in UTF-8.
const std::string BOM = "\xEF\xBB\xBF";

// Gives each test its own core, an allocator that tracks live blocks and an empty directory on
// disk. Errors in the core surface as exceptions; raised runs a call and returns the error number,
// or 0 when nothing was raised. Each test must close its files and free what it was given, because
// TearDown counts the blocks left over.
class Files : public ::testing::Test {
protected:
    coretest::Allocator alloc;
    pdc_core *pdc = nullptr;
    std::string dir;

    void SetUp() override
    {
        pdc = coretest::new_core(coretest::throwing_handler, &alloc);
        ASSERT_NE(pdc, nullptr);
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/kestro-file-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // The core goes first: its own blocks come from alloc too and would otherwise count as
        // leaks.
        pdc_delete_core(pdc);
        EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks leaked";
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    void write_disk(const std::string &name, const std::string &bytes) const
    {
        std::ofstream f(path(name), std::ios::binary);
        f << bytes;
    }

    std::string read_disk(const std::string &name) const
    {
        std::ifstream f(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    /* a memory file reads the caller's block in place: keep it alive */
    std::deque<std::string> blocks;
    // Opens the bytes as a nameless memory file. The deque matters: push_back leaves earlier
    // elements where they are, so files opened before keep valid pointers. A vector could move its
    // strings, and short ones hold their bytes inside the object.
    pdc_file *mem_read(const std::string &bytes)
    {
        blocks.push_back(bytes);
        return pdc_fopen(pdc, nullptr, nullptr, (const pdc_byte *) blocks.back().data(),
                         bytes.size(), PDC_FILE_READ);
    }

    // The contents run from data to end. The allocated block may reach further, up to limit, and
    // that part is not included.
    std::string block(const pdc_file *f) const
    {
        return std::string((const char *) f->data, (size_t) (f->end - f->data));
    }
};

/* ---------------------------------------------------------------- memory */

TEST_F(Files, MemoryReadAndEnd)
{
    const std::string ten = "0123456789";
    pdc_file *f = mem_read(ten);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(pdc_file_isvirtual(f));
    EXPECT_STREQ(pdc_file_name(f), "-- memory --");
    EXPECT_EQ(pdc_file_getpdc(f), pdc);
    EXPECT_EQ(pdc_file_size(f), 10);

    struct Step {
        size_t size, count, want;
        const char *got;
    };
    // The steps share one position. After 3 bytes, four items of 3 are asked of the 7 bytes left;
    // two whole items fit, so the position moves to 9 and one byte remains for the next step.
    const Step steps[] = {
        {1, 3, 3, "012"}, {3, 4, 2, "345678"},   /* only whole items */
        {1, 16, 1, "9"}, {1, 1, 0, ""},
    };
    for (const Step &s : steps) {
        // Zeroed so that whatever is read ends as a C string for the comparison.
        char buf[32] = {0};
        EXPECT_EQ(pdc_fread(buf, s.size, s.count, f), s.want);
        EXPECT_STREQ(buf, s.got);
    }
    EXPECT_TRUE(pdc_feof(f));
    EXPECT_EQ(pdc_fgetc(f), -1);
    pdc_fclose(f);

    /* 16 requested of 10: all 10, then at the end */
    f = mem_read(ten);
    char buf[16];
    EXPECT_EQ(pdc_fread(buf, 1, 16, f), 10u);
    EXPECT_TRUE(pdc_feof(f));
    EXPECT_EQ(pdc_fgetc(f), -1);
    EXPECT_EQ(pdc_ftell(f), 10);
    pdc_fclose(f);
}

TEST_F(Files, MemorySeekAndTell)
{
    // Each case seeks to start, then by offset from whence, and checks the return value and the
    // position afterwards. A failed seek must leave the position alone.
    struct Case {
        int mode;
        pdc_off_t start, offset;
        int whence;
        int want;
        pdc_off_t pos;
    };
    // Only write mode may go past the end. The INT64_MAX cases would overflow if the offset were
    // simply added to the position, and must fail like any other target out of range.
    const Case cases[] = {
        {PDC_FILE_READ, 0, 4, SEEK_SET, 0, 4},
        {PDC_FILE_READ, 0, 10, SEEK_SET, 0, 10},
        {PDC_FILE_READ, 3, 11, SEEK_SET, -1, 3},      /* beyond the end: stays */
        {PDC_FILE_READ, 3, -1, SEEK_SET, -1, 3},      /* before the start: stays */
        {PDC_FILE_READ, 3, 2, SEEK_CUR, 0, 5},
        {PDC_FILE_READ, 3, -4, SEEK_CUR, -1, 3},
        {PDC_FILE_READ, 3, INT64_MAX, SEEK_CUR, -1, 3},
        {PDC_FILE_READ, 3, -2, SEEK_END, 0, 8},       /* from the end, as on disk */
        {PDC_FILE_READ, 3, 0, SEEK_END, 0, 10},
        {PDC_FILE_READ, 3, 1, SEEK_END, -1, 3},
        {PDC_FILE_READ, 3, -11, SEEK_END, -1, 3},
        {PDC_FILE_READ, 3, INT64_MAX, SEEK_END, -1, 3},
        {PDC_FILE_WRITE, 3, 2, SEEK_END, 0, 12},
        {PDC_FILE_READ, 3, 0, 7, -1, 3},              /* unknown whence */
        {PDC_FILE_UPDATE, 3, 11, SEEK_SET, -1, 3},
        {PDC_FILE_WRITE, 3, 11, SEEK_SET, 0, 11},     /* grows, zero-filled */
        {PDC_FILE_WRITE, 3, -11, SEEK_CUR, -1, 3},
    };
    const std::string ten = "abcdefghij";
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " offset " << c.offset);
        pdc_file *f;
        // Both branches pass ten bytes with a name and work in memory. In write mode they are
        // initial contents, which is why seeking 2 past the end gives 12.
        if (c.mode == PDC_FILE_WRITE) {
            f = pdc_fopen(pdc, "out", nullptr, (const pdc_byte *) ten.data(), 10, c.mode);
        } else {
            f = pdc_fopen(pdc, "in", nullptr, (const pdc_byte *) ten.data(), 10, c.mode);
        }
        ASSERT_EQ(pdc_fseek(f, c.start, SEEK_SET), 0);
        EXPECT_EQ(pdc_fseek(f, c.offset, c.whence), c.want);
        EXPECT_EQ(pdc_ftell(f), c.pos);
        // Holds after failed seeks as well as good ones: the position never leaves the range from
        // data to end.
        EXPECT_GE(f->pos, f->data);
        EXPECT_LE(f->pos, f->end);
        pdc_fclose(f);
    }

    /* growing by a seek: block of exactly 11 bytes, byte 10 is zero */
    pdc_file *f = pdc_fopen(pdc, "out", nullptr, (const pdc_byte *) ten.data(), 10,
                            PDC_FILE_WRITE);
    ASSERT_EQ(pdc_fseek(f, 11, SEEK_SET), 0);
    EXPECT_EQ(f->limit - f->data, 11);
    EXPECT_EQ(block(f), ten + std::string(1, '\0'));
    pdc_fclose(f);
}

TEST_F(Files, MemoryWriteGrowth)
{
    // Without data, the size is that of the first block and also the step by which it grows.
    pdc_file *f = pdc_fopen(pdc, "w", nullptr, nullptr, 4, PDC_FILE_WRITE);
    ASSERT_NE(f, nullptr);
    struct Step {
        std::string bytes;
        long want_block;
    };
    // Three bytes fit the block of 4. Five more make 8, which one step of 4 provides. Twenty more
    // make 28, beyond 8 + 4, so the block becomes as large as needed. An empty write changes
    // nothing.
    const Step steps[] = {
        {"abc", 4},
        {"defgh", 8},                        /* 4 + the increment of 4 */
        {std::string(20, 'x'), 28},          /* exactly what is needed */
        {"", 28},
    };
    std::string all;
    for (const Step &s : steps) {
        EXPECT_EQ(pdc_fwrite(s.bytes.data(), 1, s.bytes.size(), f), s.bytes.size());
        all += s.bytes;
        EXPECT_EQ(f->limit - f->data, s.want_block);
        EXPECT_EQ(block(f), all);
    }
    /* overwrite in the middle; the end stays */
    ASSERT_EQ(pdc_fseek(f, 1, SEEK_SET), 0);
    EXPECT_EQ(pdc_fwrite("ZZ", 1, 2, f), 2u);
    EXPECT_EQ(block(f).substr(0, 4), "aZZd");
    EXPECT_EQ(pdc_ftell(f), 3);
    // Overwriting moves the position to 3 but leaves the size at 28, because the end moves only
    // when a write passes it.
    EXPECT_EQ(pdc_file_size(f), (pdc_off_t) all.size());

    size_t len = 0;
    pdc_bool inmem = pdc_false;
    // For a memory file the result is the file's own block, from its start whatever the position.
    // It is not a copy, so the caller must not free it; inmem tells the two cases apart.
    const pdc_byte *data = pdc_freadall(f, &len, &inmem);
    EXPECT_EQ(len, all.size());
    EXPECT_TRUE(inmem);
    EXPECT_EQ(data, f->data);
    pdc_fclose(f);
}

TEST_F(Files, MemoryAppendUpdateAndInitialContents)
{
    const std::string init = "head";
    pdc_file *f = pdc_fopen(pdc, "a", nullptr, (const pdc_byte *) init.data(), init.size(),
                            PDC_FILE_APPEND);
    // Append mode starts behind the initial contents.
    EXPECT_EQ(pdc_ftell(f), 4);
    pdc_fseek(f, 0, SEEK_SET);
    pdc_fwrite("-tail", 1, 5, f);    /* appends whatever the position */
    EXPECT_EQ(block(f), "head-tail");
    pdc_fclose(f);

    /* update mode writes into the caller's block, never past it */
    char buf[] = "0123456789";
    f = pdc_fopen(pdc, "u", nullptr, (const pdc_byte *) buf, 10, PDC_FILE_UPDATE);
    pdc_fseek(f, 7, SEEK_SET);
    // From position 7 only three bytes are left in the block of 10, so three of the five are
    // written and the count says so. At the end the next write returns 0, and neither case raises
    // an error.
    EXPECT_EQ(pdc_fwrite("ABCDE", 1, 5, f), 3u);
    EXPECT_STREQ(buf, "0123456ABC");
    EXPECT_EQ(pdc_fwrite("Q", 1, 1, f), 0u);
    pdc_fclose(f);

    /* writing to a file opened for reading */
    f = mem_read("abc");
    // A wrong mode is an error, unlike a write cut short in update mode.
    EXPECT_EQ(raised(pdc, [&] { pdc_fwrite("x", 1, 1, f); }), 1952);
    pdc_fclose(f);

    /* a size without data reads as empty */
    f = pdc_fopen(pdc, "n", nullptr, nullptr, 50, PDC_FILE_READ);
    // The size is ignored when there is no block, so nothing is read through the null pointer.
    EXPECT_EQ(pdc_file_size(f), 0);
    EXPECT_EQ(pdc_fgetc(f), -1);
    pdc_fclose(f);
    // Closing null does nothing, which lets MemoryGrowthFailureKeepsTheFile close files that were
    // never opened.
    pdc_fclose(nullptr);
}

TEST_F(Files, UngetcStepsBack)
{
    pdc_file *f = mem_read("xy");
    EXPECT_EQ(pdc_ungetc('x', f), EOF);    /* nothing to step back over */
    EXPECT_EQ(pdc_fgetc(f), 'x');
    EXPECT_EQ(pdc_ungetc('x', f), 'x');
    EXPECT_EQ(pdc_fgetc(f), 'x');
    EXPECT_EQ(pdc_fgetc(f), 'y');
    // Pushing back EOF doesn't move the position, so the file is still at its end.
    EXPECT_EQ(pdc_ungetc(EOF, f), EOF);
    // A memory file is at its end as soon as the last byte has been read. The disk file below is
    // tested only after a further read has failed.
    EXPECT_TRUE(pdc_feof(f));
    pdc_fclose(f);

    write_disk("u.bin", "pq");
    f = pdc_fopen(pdc, path("u.bin").c_str(), nullptr, nullptr, 0, PDC_FILE_BINARY);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pdc_fgetc(f), 'p');
    EXPECT_EQ(pdc_ungetc('p', f), 'p');
    EXPECT_EQ(pdc_fgetc(f), 'p');
    EXPECT_EQ(pdc_fgetc(f), 'q');
    EXPECT_EQ(pdc_fgetc(f), -1);
    EXPECT_TRUE(pdc_feof(f));
    pdc_fclose(f);
}

TEST_F(Files, MemoryGrowthFailureKeepsTheFile)
{
    pdc_file *f = pdc_fopen(pdc, "w", nullptr, nullptr, 4, PDC_FILE_WRITE);
    // Fills the block of 4 exactly, so the write and the seek below both have to enlarge it.
    pdc_fwrite("abcd", 1, 4, f);
    struct Case {
        const char *caller;
        std::function<void()> op;
    };
    const std::vector<Case> cases = {
        {"pdc_fwrite", [&] { pdc_fwrite("efgh", 1, 4, f); }},
        {"pdc_fseek", [&] { pdc_fseek(f, 100, SEEK_SET); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caller);
        // Makes the next enlargement fail. The old block must survive with its contents and
        // position, and the message must name the function that was called.
        alloc.fail_realloc = true;
        EXPECT_EQ(raised(pdc, c.op), 1000);
        alloc.fail_realloc = false;
        EXPECT_EQ(std::string(pdc_get_errmsg(pdc)),
                  std::string("Out of memory in function ") + c.caller);
        EXPECT_EQ(block(f), "abcd");
        EXPECT_EQ(pdc_ftell(f), 4);
    }
    pdc_fclose(f);

    /* an open whose allocations fail leaves nothing behind */
    write_disk("exists", "x");
    size_t before = alloc.live.size();
    // Lets the first, second and third allocation from here fail in turn, so each stage of opening
    // is broken once.
    for (long n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        alloc.fail_at = alloc.allocs + n;
        pdc_file *f1 = nullptr, *f2 = nullptr;
        int err = raised(pdc, [&] {
            f1 = pdc_fopen(pdc, path("exists").c_str(), nullptr, nullptr, 0, 0);
        });
        // Set again because the count of allocations moved on during the first open.
        alloc.fail_at = alloc.allocs + n;
        int err2 = raised(pdc, [&] {
            f2 = pdc_fopen(pdc, nullptr, nullptr, nullptr, 8, PDC_FILE_WRITE);
        });
        // Switched off before closing, so that the clean-up runs under normal conditions.
        alloc.fail_at = -1;
        pdc_fclose(f1);
        pdc_fclose(f2);
        // A disk open makes two allocations of its own, so for n = 3 it succeeds and f1 is a real
        // file. The memory open makes three and fails each time.
        EXPECT_EQ(err, n < 3 ? 1000 : 0);   /* record, name; the stream is the C library's */
        EXPECT_EQ(err2, 1000);              /* record, name, block */
        EXPECT_EQ(alloc.live.size(), before);
    }
}

/* ---------------------------------------------------------------- disk */

TEST_F(Files, DiskWriteReadSeek)
{
    /* more than one piece of 1 MiB each way */
    std::string big(3 * 1048576 + 17, 0);
    // i * 7 alone repeats every 256 bytes, so pieces of 1 MiB would all look alike. The i / 1000
    // term tells them apart: byte 0 is 0, while byte 1048576 is 1048 mod 256 = 24. A swapped or
    // repeated piece therefore shows.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (char) (i * 7 + i / 1000);

    std::string p = path("big.bin");
    pdc_file *w = pdc_fopen(pdc, p.c_str(), nullptr, nullptr, 0, PDC_FILE_WRITE);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(pdc_file_isvirtual(w));
    EXPECT_NE(pdc_get_fileptr(w), nullptr);
    EXPECT_EQ(pdc_fwrite(big.data(), 1, big.size(), w), big.size());
    EXPECT_EQ(raised(pdc, [&] { /* still fine */ }), 0);
    pdc_fclose(w);
    // Read back through the standard library, so a mistake in the reading code can't hide one in
    // the writing code.
    ASSERT_EQ(read_disk("big.bin"), big);

    pdc_file *r = pdc_fopen(pdc, p.c_str(), "image ", nullptr, 0, PDC_FILE_READ | PDC_FILE_BINARY);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(pdc_file_name(r), p.c_str());
    EXPECT_EQ(pdc_file_size(r), (pdc_off_t) big.size());
    EXPECT_EQ(pdc_ftell(r), 0);    /* measuring keeps the position */

    std::string back(big.size(), 0);
    // Asks for 100 bytes more than there are: the count is the real size and the end is then
    // flagged.
    EXPECT_EQ(pdc_fread(&back[0], 1, back.size() + 100, r), big.size());
    EXPECT_EQ(back, big);
    EXPECT_TRUE(pdc_feof(r));

    struct Seek {
        pdc_off_t offset;
        int whence;
        pdc_off_t pos;
    };
    const Seek seeks[] = {{5, SEEK_SET, 5}, {10, SEEK_CUR, 16},   /* after the byte read */ {-1, SEEK_END, (pdc_off_t) big.size() - 1}};
    // The seeks run in order on one file, and the byte read in each round moves the position that
    // the next relative seek starts from. The first one also has to lead away from the end of
    // file.
    for (const Seek &s : seeks) {
        EXPECT_EQ(pdc_fseek(r, s.offset, s.whence), 0);
        EXPECT_EQ(pdc_ftell(r), s.pos);
        // pdc_fgetc returns 0 to 255, while plain char may be signed, hence the cast.
        EXPECT_EQ(pdc_fgetc(r), (unsigned char) big[(size_t) s.pos]);
    }
    EXPECT_EQ(pdc_fseek(r, -5, SEEK_SET), -1);
    EXPECT_EQ(raised(pdc, [&] { pdc_fwrite("x", 1, 1, r); }), 1952);

    size_t len = 0;
    pdc_bool inmem = pdc_true;
    // The position is at the end after the last seek and read, yet the whole file comes back, so
    // the call doesn't depend on it. For a disk file the result is a new block, which the caller
    // frees with pdc_free. inmem starts true to show that it is written.
    pdc_byte *all = (pdc_byte *) pdc_freadall(r, &len, &inmem);
    EXPECT_FALSE(inmem);
    ASSERT_EQ(len, big.size());
    EXPECT_EQ(memcmp(all, big.data(), len), 0);
    EXPECT_EQ(all[len], 0);     /* terminated */
    pdc_free(pdc, all);
    pdc_fclose(r);

    EXPECT_EQ(pdc_get_filesize(pdc, p.c_str(), nullptr), (pdc_off_t) big.size());
    // A missing file gives size 0 here, the same as an empty one.
    EXPECT_EQ(pdc_get_filesize(pdc, path("none").c_str(), nullptr), 0);

    /* appending */
    pdc_file *a = pdc_fopen(pdc, path("app.txt").c_str(), nullptr, nullptr, 0, PDC_FILE_APPEND);
    pdc_fwrite("one", 1, 3, a);
    pdc_fclose(a);
    a = pdc_fopen(pdc, path("app.txt").c_str(), nullptr, nullptr, 0, PDC_FILE_APPEND);
    pdc_fwrite("two", 1, 3, a);
    pdc_fclose(a);
    EXPECT_EQ(read_disk("app.txt"), "onetwo");
}

TEST_F(Files, ReadFileWholeOrSizeOnly)
{
    write_disk("empty", "");
    write_disk("five", "12345");
    struct Case {
        const char *name;
        int readflag;
        pdc_off_t size;
        bool data;
    };
    // With readflag 0 only the size is reported and no block is returned. An empty file gives null
    // even when its contents are asked for, so null by itself doesn't mean failure.
    const Case cases[] = {
        {"empty", 1, 0, false}, {"five", 1, 5, true}, {"five", 0, 5, false},
    };
    for (const Case &c : cases) {
        FILE *fp = fopen(path(c.name).c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        pdc_off_t len = -1;
        // The stream stays the caller's and is still closed below. The block that comes back ends
        // in a NUL, on which the string comparison relies.
        pdc_byte *d = pdc_read_file(pdc, fp, &len, c.readflag);
        EXPECT_EQ(len, c.size);
        EXPECT_EQ(d != nullptr, c.data);
        if (d) {
            EXPECT_STREQ((const char *) d, "12345");
            pdc_free(pdc, d);
        }
        fclose(fp);
    }

    pdc_file *f = pdc_fopen(pdc, path("empty").c_str(), nullptr, nullptr, 0, PDC_FILE_READ);
    size_t len = 99;
    // An empty disk file gives null with a length of 0, and the inmem argument may be null when
    // the caller doesn't need it.
    EXPECT_EQ(pdc_freadall(f, &len, nullptr), nullptr);
    EXPECT_EQ(len, 0u);
    pdc_fclose(f);
}

/* ---------------------------------------------------------------- open errors */

TEST_F(Files, FailedOpensGiveNumberedMessages)
{
    write_disk("plain", "x");
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    // Longer than the 255 bytes that Linux file systems commonly allow for one name.
    const std::string longname(300, 'n');

    struct Case {
        std::string name;
        int flags;
        int errnum;
        std::string reason;   /* the end of the message */
    };
    // Where a cause has its own number, the message has its own wording. Using a plain file as a
    // directory has none, so it falls back to a general number, one for reading and one for
    // writing, with the system's code and text.
    const std::vector<Case> cases = {
        {path("missing"), PDC_FILE_READ, 1016, "for reading (file not found)"},
        {path("nodir/out"), PDC_FILE_WRITE, 1018, "for writing (no such directory)"},
        {path("sub"), PDC_FILE_WRITE, 1030, "for writing (is a directory)"},
        {path("sub"), PDC_FILE_UPDATE, 1030, "for writing (is a directory)"},
        {path(longname), PDC_FILE_READ, 1034, "for writing (file name too long)"},
        {path("plain/x"), PDC_FILE_READ, 1009,
         "for reading (system error code 20: Not a directory)"},
        {path("plain/x"), PDC_FILE_WRITE, 1015,
         "for writing (system error code 20: Not a directory)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.substr(dir.size()));
        pdc_file *f = pdc_fopen(pdc, c.name.c_str(), "font ", nullptr, 0, c.flags);
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(pdc_get_errnum(pdc), c.errnum);
        /* a parameter contributes at most 256 characters */
        std::string want = "Couldn't open font file '" + c.name.substr(0, 256) + "' " + c.reason;
        EXPECT_EQ(pdc_get_errmsg(pdc), want);
        // The -1 is kept for a file that doesn't exist, so a caller can tell that case from other
        // failures.
        EXPECT_EQ(pdc_check_fopen_errmsg(pdc, f != nullptr), c.errnum == 1016 ? -1 : 0);
    }
    EXPECT_EQ(pdc_check_fopen_errmsg(pdc, pdc_true), 0);

    /* no qualifier */
    EXPECT_EQ(pdc_fopen(pdc, path("missing").c_str(), nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(std::string(pdc_get_errmsg(pdc)),
              "Couldn't open file '" + path("missing") + "' for reading (file not found)");

    /* a successful open clears the number */
    pdc_file *f = pdc_fopen(pdc, path("plain").c_str(), nullptr, nullptr, 0, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pdc_get_errnum(pdc), 0);
    pdc_fclose(f);

    // Permission bits don't stop root, so the check runs only for other users.
    if (geteuid() != 0) {
        write_disk("locked", "x");
        chmod(path("locked").c_str(), 0);
        EXPECT_EQ(pdc_fopen(pdc, path("locked").c_str(), nullptr, nullptr, 0, 0), nullptr);
        EXPECT_EQ(pdc_get_errnum(pdc), 1020);
        EXPECT_EQ(pdc_fopen(pdc, path("locked").c_str(), nullptr, nullptr, 0, PDC_FILE_WRITE),
                  nullptr);
        EXPECT_EQ(pdc_get_errnum(pdc), 1022);
    }
}

TEST_F(Files, ErrorNumberMapping)
{
    struct Case {
        int err, read, write;
    };
    // The second argument of the call is the number for a general failure, 1010 for reading and
    // 1012 for writing. It also selects the reading or writing variant of a specific cause. EIO
    // has no number of its own and returns the argument unchanged.
    const Case cases[] = {
        {ENOENT, 1016, 1018}, {EACCES, 1020, 1022}, {EEXIST, 1032, 1032},
        {EISDIR, 1028, 1030}, {ENFILE, 1024, 1026}, {EMFILE, 1024, 1026},
        {ENOSPC, 1036, 1036}, {ENAMETOOLONG, 1034, 1034}, {EDQUOT, 1064, 1066},
        {EIO, 1010, 1012},
    };
    for (const Case &c : cases) {
        errno = c.err;
        EXPECT_EQ(pdc_get_fopen_errnum(pdc, 1010), c.read);
        // Set anew before each call, because the first one may have changed errno.
        errno = c.err;
        EXPECT_EQ(pdc_get_fopen_errnum(pdc, 1012), c.write);
    }
    errno = 0;
    // Asking for an open error while errno is 0 is itself an error.
    EXPECT_EQ(raised(pdc, [&] { pdc_get_fopen_errnum(pdc, 1010); }), 1940);

    errno = ENOSPC;
    pdc_set_fwrite_errmsg(pdc, "out.pdf");
    EXPECT_EQ(pdc_get_errnum(pdc), 1057);
    EXPECT_STREQ(pdc_get_errmsg(pdc),
                 "Error writing data to file 'out.pdf' (system error code 28: "
                 "No space left on device)");
}

TEST_F(Files, ShortDiskWriteRaises)
{
    // A Linux device on which writes fail for lack of space.
    FILE *full = fopen("/dev/full", "wb");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    // Without this the C library would keep the three bytes in its buffer, and the failure would
    // show only when the buffer is flushed, not in the write under test.
    setvbuf(full, nullptr, _IONBF, 0);
    // Wraps a stream that is already open, so the test can choose the stream and its buffering.
    pdc_file *f = pdc_alloc_aux_diskfile(pdc);
    pdc_set_aux_diskfile(f, full, PDC_FILE_WRITE);
    EXPECT_EQ(raised(pdc, [&] { pdc_fwrite("abc", 1, 3, f); }), 1057);
    pdc_fclose(f);
}

/* ---------------------------------------------------------------- lines */

TEST_F(Files, GetLine)
{
    struct Case {
        std::string bytes;
        int size;
        std::vector<std::string> lines;
    };
    // The size includes the NUL, so 4 leaves three characters. A longer line is cut and the next
    // call goes on with the rest. When a line fills the buffer exactly, its line end must still be
    // consumed: otherwise "abc\ndef" would give an empty line between the two. With size 1 nothing
    // can be stored and the first call returns null.
    const Case cases[] = {
        {"abcdef\n", 4, {"abc", "def"}},              /* cut, nothing lost */
        {"abcdef", 4, {"abc", "def"}},
        {"abc\ndef", 4, {"abc", "def"}},              /* full buffer, then LF */
        {"a\r\nb\rc", 100, {"a", "b", "c"}},
        {"\n\nx\n", 100, {"", "", "x"}},
        {"abc\r", 4, {"abc"}},                        /* full buffer, then CR */
        {"abc\r\ndef", 4, {"abc", "def"}},
        {"", 10, {}},
        {"xyz", 1, {}},                               /* only room for the NUL */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.bytes << "\" size " << c.size);
        // Both kinds of file must give the same lines, so each case runs from memory and from
        // disk.
        for (int disk = 0; disk < 2; ++disk) {
            pdc_file *f;
            if (disk) {
                write_disk("lines", c.bytes);
                f = pdc_fopen(pdc, path("lines").c_str(), nullptr, nullptr, 0, PDC_FILE_BINARY);
            } else {
                f = mem_read(c.bytes);
            }
            ASSERT_NE(f, nullptr);
            std::vector<std::string> got;
            char buf[128];
            // The limit of 10 ends the loop if a call kept returning lines without moving on.
            while (got.size() < 10 && pdc_fgetline(buf, c.size, f))
                got.push_back(buf);
            EXPECT_EQ(got, c.lines) << (disk ? "disk" : "memory");
            pdc_fclose(f);
        }
    }
}

TEST_F(Files, GetLineDropsOnlyLineEnds)
{
    /* whatever the text and the buffer size, the lines put together are
     * the text without its CR and LF bytes */
    std::mt19937 rng(11);
    const char alphabet[] = "ab\r\n \\%";
    for (int round = 0; round < 300; ++round) {
        std::string text;
        int len = (int) (rng() % 60);
        for (int i = 0; i < len; ++i)
            text += alphabet[rng() % (sizeof alphabet - 1)];
        // Sizes from 2 to 9: at least one character beside the NUL, and well within buf.
        int size = 2 + (int) (rng() % 8);
        std::string want;
        for (char c : text)
            if (c != '\r' && c != '\n')
                want += c;

        for (int disk = 0; disk < 2; ++disk) {
            pdc_file *f;
            if (disk) {
                write_disk("rand", text);
                f = pdc_fopen(pdc, path("rand").c_str(), nullptr, nullptr, 0, PDC_FILE_BINARY);
            } else {
                f = mem_read(text);
            }
            std::string got;
            char buf[16];
            int calls = 0;
            while (pdc_fgetline(buf, size, f)) {
                // The text with its NUL must fit the size passed, whatever room buf really has.
                ASSERT_LT(strlen(buf), (size_t) size);
                got += buf;
                // A text has at most 59 bytes and each call has to consume at least one, so
                // reaching 1000 means that the reading is stuck.
                ASSERT_LT(++calls, 1000);
            }
            EXPECT_EQ(got, want) << "size " << size << (disk ? " disk" : " memory");
            pdc_fclose(f);
        }
    }
}

TEST_F(Files, TextFileSurvivesArbitraryText)
{
    std::mt19937 rng(5);
    const char alphabet[] = "ab \t\\%\r\n";
    for (int round = 0; round < 200; ++round) {
        std::string text;
        int len = (int) (rng() % 4000);
        // One character in fifty is forced to be a line feed; the rest are drawn evenly from the
        // alphabet, without its NUL. Backslashes and percent signs thus meet line ends and each
        // other in many combinations.
        for (int i = 0; i < len; ++i)
            text += (rng() % 50 == 0) ? '\n' : alphabet[rng() % (sizeof alphabet - 1)];
        pdc_file *f = mem_read(text);
        char **lines = nullptr;
        int n = 0, flags = (int) (rng() % 4);
        int err = raised(pdc, [&] { n = pdc_read_textfile(pdc, f, flags, &lines); });
        if (err) {
            /* only a bad escape sequence may stop the reading */
            EXPECT_TRUE(flags & PDC_FILE_BSSUBST) << err << " " << pdc_get_errmsg(pdc);
            pdc_fclose(f);
            continue;
        }
        size_t total = 0;
        for (int i = 0; i < n; ++i) {
            /* entries follow one another in the one text block */
            if (i > 0) {
                // Each entry begins right behind the NUL of the one before. This is why freeing
                // lines[0] and then the array releases everything.
                EXPECT_EQ(lines[i], lines[i - 1] + strlen(lines[i - 1]) + 1);
            }
            total += strlen(lines[i]) + 1;
        }
        // Bounds the text block: the text and a NUL, plus one more NUL for each cut of an overlong
        // line at 1023 characters. For 3999 bytes that is 3999 + 1 + 3 + 1 = 4004.
        EXPECT_LE(total, text.size() + 1 + text.size() / 1023 + 1);
        if (n) {
            pdc_free(pdc, lines[0]);
            pdc_free(pdc, lines);
        }
        pdc_fclose(f);
    }
}

TEST_F(Files, TextFileLines)
{
    struct Case {
        const char *what;
        std::string text;
        int flags;
        std::vector<std::string> lines;
    };
    // An odd number of backslashes escapes what follows, an even number doesn't. Three before a
    // percent sign leave one backslash and the sign; two are both kept and the sign starts a
    // comment. The same count decides whether a line end continues the line. A comment is cut
    // without trimming the blank before it, and a continued line keeps its leading blanks: "first
    // " and "   second" join with four.
    const Case cases[] = {
        {"trim and skip", "  one  \n\n% comment\n\ttwo\n", 0, {"one", "two"}},
        {"escaped percent", "a\\%b\n", 0, {"a%b"}},
        {"comment cuts", "value % note\n", 0, {"value "}},
        {"even backslashes before percent", "x\\\\%y\n", 0, {"x\\\\"}},
        {"three backslashes before percent", "x\\\\\\%y\n", 0, {"x\\%y"}},
        {"continuation", "first \\\n   second\nthird\n", 0, {"first    second", "third"}},
        {"continuation keeps LF", "first\\\nsecond\n", PDC_FILE_KEEPLF, {"first\nsecond"}},
        {"two backslashes do not continue", "end\\\\\nnext\n", 0, {"end\\\\", "next"}},
        {"three backslashes continue", "p\\\\\\\nq\n", 0, {"p\\q"}},
        {"empty line ends continuation", "a\\\n\nb\n", 0, {"a", "b"}},
        {"escapes substituted", "tab\\tx\n", PDC_FILE_BSSUBST, {"tab\tx"}},
        {"no line end at the end", "solo", 0, {"solo"}},
        {"CR line ends", "one\rtwo\r\nthree", 0, {"one", "two", "three"}},
        {"only comments", "% a\n%b\n\n", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pdc_file *f = mem_read(c.text);
        char **lines = nullptr;
        int n = pdc_read_textfile(pdc, f, c.flags, &lines);
        std::vector<std::string> got;
        for (int i = 0; i < n; ++i)
            got.push_back(lines[i]);
        EXPECT_EQ(got, c.lines);
        if (n) {
            pdc_free(pdc, lines[0]);   /* the text block, then the array */
            pdc_free(pdc, lines);
        } else {
            // With no entries nothing is allocated, so there is nothing to free.
            EXPECT_EQ(lines, nullptr);
        }
        pdc_fclose(f);
    }

    pdc_file *empty = mem_read("");
    // Starts as a non-null value to show that the call sets it to null. The pointer is never
    // followed.
    char **lines = (char **) 1;
    EXPECT_EQ(pdc_read_textfile(pdc, empty, 0, &lines), 0);
    EXPECT_EQ(lines, nullptr);
    pdc_fclose(empty);
}

TEST_F(Files, TextFileWithOverlongLines)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "line" + std::to_string(i) + "\n";    /* more than 256 entries */
    text += std::string(3000, 'w') + "\n";
    write_disk("long.txt", text);
    pdc_file *f = pdc_fopen(pdc, path("long.txt").c_str(), nullptr, nullptr, 0, 0);
    char **lines = nullptr;
    int n = pdc_read_textfile(pdc, f, 0, &lines);
    // 300 short lines and three pieces of the long one: 3000 characters at up to 1023 each are
    // 1023 + 1023 + 954.
    ASSERT_EQ(n, 303);
    EXPECT_STREQ(lines[299], "line299");
    /* the long line comes in pieces, no byte lost */
    EXPECT_EQ(strlen(lines[300]) + strlen(lines[301]) + strlen(lines[302]), 3000u);
    pdc_free(pdc, lines[0]);
    pdc_free(pdc, lines);
    pdc_fclose(f);
}

/* ---------------------------------------------------------------- names */

TEST_F(Files, FullNames)
{
    char out[PDC_FILENAMELEN + 1];
    struct Case {
        std::string dir, name, want;
    };
    // A UTF-8 mark on either part, or on both, ends up once at the front of the result. The limit
    // is 1024 bytes: 1019 + 1 + 4 just fits.
    const Case cases[] = {
        {"/a/b", "c.pdf", "/a/b/c.pdf"},
        {"", "c.pdf", "c.pdf"},
        {BOM + "/d", "n", BOM + "/d/n"},
        {"/d", BOM + "n", BOM + "/d/n"},
        {BOM + "/d", BOM + "n", BOM + "/d/n"},
        {std::string(1019, 'd'), "name", std::string(1019, 'd') + "/name"},   /* 1024 */
        {"", std::string(1024, 'n'), std::string(1024, 'n')},
    };
    for (const Case &c : cases) {
        pdc_file_fullname(pdc, c.dir.c_str(), c.name.c_str(), out);
        EXPECT_EQ(std::string(out), c.want);
        // The allocating variant must build the same name; its result belongs to the caller.
        char *m = pdc_file_fullname_mem(pdc, c.dir.c_str(), c.name.c_str());
        EXPECT_EQ(std::string(m), c.want);
        pdc_free(pdc, m);
    }
    pdc_file_fullname(pdc, nullptr, "x", out);
    EXPECT_STREQ(out, "x");

    // One byte more than the longest case above: 1020 + 1 + 4 = 1025. Both variants must refuse
    // it.
    const std::string d1020(1020, 'd');
    EXPECT_EQ(raised(pdc, [&] { pdc_file_fullname(pdc, d1020.c_str(), "name", out); }), 1068);
    EXPECT_EQ(std::string(pdc_get_errmsg(pdc)).substr(0, 56),
              "Fully specified file name too long (>= 1024 bytes): 'ddd");
    EXPECT_EQ(raised(pdc, [&] { pdc_file_fullname_mem(pdc, d1020.c_str(), "name"); }), 1068);
    // The mark counts towards the length: 3 + 1022 = 1025.
    const std::string b1022 = BOM + std::string(1022, 'n');
    EXPECT_EQ(raised(pdc, [&] { pdc_file_fullname(pdc, "", b1022.c_str(), out); }), 1068);
}

TEST_F(Files, StripDirectories)
{
    struct Case {
        std::string path, base, utf8base;
    };
    // Both slash and backslash separate directories, and a path ending in one gives an empty name.
    // Stripping directories also strips a mark in front of them; the utf8 variant puts it back,
    // using the caller's buffer.
    const Case cases[] = {
        {"/a/b/c.txt", "c.txt", "c.txt"},
        {"c.txt", "c.txt", "c.txt"},
        {"dir\\sub\\f", "f", "f"},
        {"/a/b/", "", ""},
        {BOM + "name", BOM + "name", BOM + "name"},
        {BOM + "/x/name", "name", BOM + "name"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(std::string(pdc_file_strip_dirs(c.path.c_str())), c.base);
        char buf[64];
        EXPECT_EQ(std::string(pdc_file_strip_utf8dirs(c.path.c_str(), buf)), c.utf8base);
    }
}

TEST_F(Files, TemporaryNames)
{
    char a[PDC_FILENAMELEN + 1], b[PDC_FILENAMELEN + 1];
    // The same seed twice must still give two different names.
    pdc_temppath(pdc, a, "seed", 0, dir.c_str());
    pdc_temppath(pdc, b, "seed", 0, dir.c_str());
    for (const char *p : {a, b}) {
        std::string s(p);
        // The directory, a separator, and a name of 13 capital letters with ".TMP".
        ASSERT_EQ(s.size(), dir.size() + 1 + 17);
        EXPECT_EQ(s.substr(0, dir.size() + 1), dir + "/");
        std::string name = s.substr(dir.size() + 1);
        for (int i = 0; i < 13; ++i)
            EXPECT_TRUE(name[i] >= 'A' && name[i] <= 'Z') << name;
        EXPECT_EQ(name.substr(13), ".TMP");
    }
    EXPECT_STRNE(a, b);

    /* TMPDIR when no directory is given */
    const char *old = getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", dir.c_str(), 1);
    // A null buffer asks for an allocated result, which the caller frees. An empty directory
    // counts as none given, so TMPDIR is used.
    char *m = pdc_temppath(pdc, nullptr, "x", 1, "");
    EXPECT_EQ(std::string(m).substr(0, dir.size() + 1), dir + "/");
    pdc_free(pdc, m);
    unsetenv("TMPDIR");
    m = pdc_temppath(pdc, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(strlen(m), 17u);   /* no directory at all */
    pdc_free(pdc, m);
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
}

TEST_F(Files, TemporaryFilesAreCreatedPrivately)
{
    char name[PDC_FILENAMELEN + 1];
    // Creates the file and stores its name in the buffer in one call, so no second open is needed.
    pdc_file *f = pdc_temp_fopen(pdc, name, "doc", 0, dir.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(pdc_file_name(f), name);
    struct stat st;
    // lstat doesn't follow a symbolic link, so this shows that the name itself is a regular file.
    // Mode 0600 lets only the owner read and write it.
    ASSERT_EQ(lstat(name, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(pdc_fwrite("data", 1, 4, f), 4u);
    pdc_fclose(f);
    std::ifstream in(name);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "data");
    EXPECT_EQ(pdc_remove_file(pdc, name), 0);
    EXPECT_NE(access(name, F_OK), 0);

    // A directory that doesn't exist gives null and the number for a failed write open, without
    // raising.
    EXPECT_EQ(pdc_temp_fopen(pdc, name, "doc", 0, path("nodir").c_str()), nullptr);
    EXPECT_EQ(pdc_get_errnum(pdc), 1018);
}

TEST_F(Files, UnicodeFileNamesLoseTheirMark)
{
    // The literal is split before "e" because that letter is a hex digit and would otherwise
    // become part of the \x9F escape.
    const std::string name = path("gr\xC3\xBC\xC3\x9F" "e.txt");   /* grüße.txt */
    pdc_file *f = pdc_fopen(pdc, (BOM + name).c_str(), nullptr, nullptr, 0, PDC_FILE_WRITE);
    ASSERT_NE(f, nullptr);
    pdc_fwrite("u", 1, 1, f);
    pdc_fclose(f);
    // The file is found under the name without the mark, so the three bytes never reached the file
    // system.
    EXPECT_EQ(access(name.c_str(), F_OK), 0);

    char date[64];
    EXPECT_TRUE(pdc_get_moddate(pdc, (BOM + name).c_str(), date));
    EXPECT_EQ(std::string(date).substr(0, 2), "D:");
    // A PDF date has "D:" and 14 digits, 16 characters, followed by at least one for the time
    // zone.
    EXPECT_GE(strlen(date), 17u);
    EXPECT_EQ(pdc_remove_file(pdc, (BOM + name).c_str()), 0);

    EXPECT_FALSE(pdc_get_moddate(pdc, name.c_str(), date));
    EXPECT_EQ(pdc_get_errnum(pdc), 1096);
    EXPECT_EQ(std::string(pdc_get_errmsg(pdc)),
              "Couldn't stat file '" + name + "' (system error code 2: No such file or directory)");
}

TEST_F(Files, FileNameHandlingKeywordsAndEncodings)
{
    EXPECT_STREQ(pdc_get_filename_handling(pdc), "unicode");
    struct Case {
        const char *word;
        int code;
    };
    // A word stands either for a handling mode or for an encoding, whose index is then stored in
    // the same field. Reading the setting back must return the word that was set.
    const Case cases[] = {
        {"legacy", PDC_FILEHANDLING_LEGACY}, {"unicode", PDC_FILEHANDLING_UNICODE},
        {"winansi", 0}, {"pdfdoc", 6},
    };
    for (const Case &c : cases) {
        pdc_set_filename_handling(pdc, c.word);
        EXPECT_EQ(pdc->filenamehandling, c.code);
        EXPECT_STREQ(pdc_get_filename_handling(pdc), c.word);
    }

    const char *old = getenv("LANG");
    std::string saved = old ? old : "";
    setenv("LANG", "en_US.UTF-8", 1);
    // These two take precedence over LANG in the C locale rules, so they are removed to let LANG
    // decide.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    pdc_set_filename_handling(pdc, "honorlang");   /* replaced at once */
    EXPECT_EQ(pdc->filenamehandling, PDC_FILEHANDLING_UNICODE);
    setenv("LANG", "de_DE.cp1252", 1);
    pdc_set_filename_handling(pdc, "honorlang");
    // The codeset cp1252 resolves to the same index as "winansi" in the table above.
    EXPECT_EQ(pdc->filenamehandling, 0);
    if (old)
        setenv("LANG", saved.c_str(), 1);
    else
        unsetenv("LANG");

    EXPECT_EQ(raised(pdc, [&] { pdc_set_filename_handling(pdc, "nonsense"); }), 1047);
    EXPECT_STREQ(pdc_get_errmsg(pdc),
                 "Parameter 'filenamehandling' has bad keyword or encoding 'nonsense'");
}

TEST_F(Files, FileNamesConvertedByHandling)
{
    const std::string auml = BOM + "\xC3\xA4.pdf";        /* ä.pdf */
    const std::string cjk = BOM + "\xE4\xB8\x80.pdf";     /* U+4E00 .pdf */
    struct Case {
        const char *handling;
        std::string in;
        int err;
        std::string out;
    };
    // U+00E4 becomes the single byte 0xE4 when the handling is winansi or legacy. U+4E00 has no
    // code there, so the name is refused instead of being changed. With unicode handling the name
    // passes through with its mark.
    const Case cases[] = {
        {"unicode", auml, 0, auml},
        {"unicode", cjk, 0, cjk},
        {"winansi", auml, 0, "\xE4.pdf"},
        {"winansi", "plain.pdf", 0, "plain.pdf"},
        {"winansi", cjk, 1051, ""},
        {"legacy", auml, 0, "\xE4.pdf"},
        {"legacy", cjk, 1051, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.handling << " " << c.in);
        pdc_set_filename_handling(pdc, c.handling);
        char *name = nullptr;
        int err = raised(pdc, [&] {
            name = pdc_check_filename(pdc, pdc_strdup_tmp(pdc, c.in.c_str()));
        });
        EXPECT_EQ(err, c.err);
        if (!err) {
            EXPECT_EQ(std::string(name), c.out);
        }
    }
    pdc_set_filename_handling(pdc, "winansi");
    // Raised once more just for the message, which quotes the name without its mark.
    raised(pdc, [&] { pdc_check_filename(pdc, pdc_strdup_tmp(pdc, cjk.c_str())); });
    EXPECT_EQ(std::string(pdc_get_errmsg(pdc)),
              "File name '" + cjk.substr(3) + "' contains illegal characters according to "
              "'winansi'");
    pdc_set_filename_handling(pdc, "unicode");

    /* conversion of a parameter into a file name */
    EXPECT_EQ(raised(pdc, [&] { pdc_convert_filename(pdc, nullptr, 0, "filename", 0); }), 1100);
    EXPECT_STREQ(pdc_get_errmsg(pdc), "Parameter 'filename' is empty");
    EXPECT_EQ(raised(pdc, [&] { pdc_convert_filename(pdc, "", 0, "filename", 0); }), 1100);

    // A length of 0 means that the name ends at its NUL.
    char *n = pdc_convert_filename(pdc, "abc.pdf", 0, "filename", 0);
    EXPECT_STREQ(n, "abc.pdf");
    const char16_t wide[] = u"ab.pdf";   /* UTF-16 in host order with a length */
    // Six characters of two bytes each make the length 12. It has to be given, because UTF-16 text
    // contains zero bytes.
    n = pdc_convert_filename(pdc, (const char *) wide, 12, "filename", 0);
    EXPECT_STREQ(n, "ab.pdf");

    pdc_set_filename_handling(pdc, "winansi");
    n = pdc_convert_filename(pdc, auml.c_str(), 0, "filename", PDC_CONV_WITHBOM);
    EXPECT_STREQ(n, "\xE4.pdf");
    // NOFILECHECK leaves out the conversion to the handling's encoding, so the UTF-8 name keeps
    // both its bytes and its mark.
    n = pdc_convert_filename(pdc, auml.c_str(), 0, "filename",
                             PDC_CONV_WITHBOM | PDC_CONV_NOFILECHECK);
    EXPECT_EQ(std::string(n), auml);

    /* host bytes back to UTF-8 */
    char host[] = "\xE4.pdf";
    // The way back under winansi handling: the byte 0xE4 becomes its two UTF-8 bytes, here without
    // a mark.
    EXPECT_STREQ(pdc_get_filename(pdc, host), "\xC3\xA4.pdf");
    EXPECT_EQ(pdc_get_filename(pdc, nullptr), nullptr);
}

TEST_F(Files, OpensClosesAndReadsAreLogged)
{
    const std::string log = path("files.log");
    // flush is set because the log is read while the core still exists.
    pdc_set_logg_options(pdc, ("filename={" + log + "} flush classes={filesearch 3}").c_str());
    write_disk("t.txt", "alpha\nbeta\n");

    pdc_file *f = pdc_fopen(pdc, (BOM + path("t.txt")).c_str(), nullptr, nullptr, 0, 0);
    ASSERT_NE(f, nullptr);
    char **lines = nullptr;
    ASSERT_EQ(pdc_read_textfile(pdc, f, 0, &lines), 2);
    pdc_free(pdc, lines[0]);
    pdc_free(pdc, lines);
    pdc_fseek(f, 0, SEEK_SET);
    size_t len;
    // The file is on disk, so the block is a new one and has to be freed here.
    pdc_free(pdc, (void *) pdc_freadall(f, &len, nullptr));
    pdc_fclose(f);
    EXPECT_EQ(pdc_fopen(pdc, path("missing").c_str(), nullptr, nullptr, 0, 0), nullptr);
    pdc_set_filename_handling(pdc, "unicode");
    // Logging is switched off before the log is read back.
    pdc_set_logg_options(pdc, "disable");

    std::string text = read_disk("files.log");
    // The open entry shows the name as handed to the system, the whole-file entry shows it as the
    // caller gave it, with the mark. The 11 bytes are "alpha" and "beta" with their line feeds: 5
    // + 1 + 4 + 1.
    const std::string want[] = {
        "open file \"" + path("t.txt") + "\":\n",    /* without the mark */
        " opened, fileno=",
        "\t\tLine 1: \"alpha\"\n",
        "\t\tLine 2; \"beta\"\n",
        "\tAttempting to read whole file \"" + BOM + path("t.txt") + "\"\n",
        "\t11 bytes read from disk file, contents=",
        " closed, fileno=",
        "open file \"" + path("missing") + "\":\n",
        "(nil) opened, fileno=-1, errno=2\n",
        "\t\tfile name handling: unicode\n",
    };
    // Each piece only has to occur somewhere in the log; their order is not checked.
    for (const std::string &w : want)
        EXPECT_NE(text.find(w), std::string::npos) << w << "\nin:\n" << text;
}

} // namespace
