/* Virtual files: creation, lookup, locking and deletion. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc_virtfile.h"
#include "uni_core_fixture.h"

namespace {

// Exercises the list of named memory blocks that the core hands out as files. Entries are created
// on the shared pdc context, found by name, locked and deleted, and a lookup can also report the
// preceding entry, which lets the tests see the list order from outside. Expected failures run
// inside raised(), which yields the error number, and errmsg() is read right after it.
class VirtFile : public unitest::CoreTest {};

const char data[] = "0123456789";

} // namespace

TEST_F(VirtFile, CreateFindAndDelete)
{
    pdc__create_pvf(pdc, "a.txt", data, 10, nullptr);
    pdc__create_pvf(pdc, "b.txt", data + 5, 5, "");

    // The value 1 is a marker that is never dereferenced: it shows that the lookup itself writes
    // null to prev when the match is the head.
    pdc_virtfile *prev = reinterpret_cast<pdc_virtfile *>(1);
    pdc_virtfile *a = pdc_find_pvf(pdc, "a.txt", &prev);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(prev, nullptr);
    EXPECT_EQ(a->data, data);            /* used in place without copy */
    EXPECT_EQ(a->size, 10u);
    pdc_virtfile *b = pdc_find_pvf(pdc, "b.txt", &prev);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(prev, a);
    EXPECT_EQ(pdc_find_pvf(pdc, "c.txt", &prev), nullptr);
    EXPECT_EQ(prev, b);                  /* last entry when nothing matches */

    /* names are compared byte for byte; a leading UTF-8 mark is ignored */
    EXPECT_EQ(pdc_find_pvf(pdc, "A.TXT", nullptr), nullptr);
    EXPECT_EQ(pdc_find_pvf(pdc, "\xEF\xBB\xBF" "a.txt", nullptr), a);

    EXPECT_EQ(raised([&] { pdc__create_pvf(pdc, "a.txt", data, 3, nullptr); }), 1060);
    EXPECT_EQ(errmsg(), "Couldn't create virtual file 'a.txt' (name already exists)");

    EXPECT_EQ(pdc__delete_pvf(pdc, "a.txt"), 1);
    EXPECT_EQ(pdc_find_pvf(pdc, "a.txt", nullptr), nullptr);
    EXPECT_EQ(pdc_find_pvf(pdc, "b.txt", &prev), b);
    EXPECT_EQ(prev, nullptr);            /* b is the head now */
    // Deleting a name that is already gone also returns 1, so the result means that no such file
    // remains, not that one was removed.
    EXPECT_EQ(pdc__delete_pvf(pdc, "a.txt"), 1);
    pdc__create_pvf(pdc, "a.txt", data, 3, nullptr);
    EXPECT_NE(pdc_find_pvf(pdc, "a.txt", nullptr), nullptr);
}

TEST_F(VirtFile, MissingData)
{
    EXPECT_EQ(raised([&] { pdc__create_pvf(pdc, "x", data, 0, nullptr); }), 1260);
    EXPECT_EQ(errmsg(), "No data supplied (size = 0)");
    EXPECT_EQ(raised([&] { pdc__create_pvf(pdc, "x", nullptr, 4, nullptr); }), 1260);
    EXPECT_EQ(errmsg(), "No data supplied (data = NULL)");
    EXPECT_EQ(raised([&] { pdc__create_pvf(pdc, "x", data, 4, "size=3"); }), 1400);
    EXPECT_EQ(errmsg(), "Unknown option 'size'");
    // None of the three refused calls may leave a half-built entry "x" in the list.
    EXPECT_EQ(pdc_find_pvf(pdc, "x", nullptr), nullptr);
}

TEST_F(VirtFile, CopiedData)
{
    char *buf = static_cast<char *>(std::malloc(4));
    std::memcpy(buf, "abcd", 4);
    pdc__create_pvf(pdc, "copied", buf, 4, "copy");
    // The source is overwritten and freed before the lookup, so "abcd" can only come from the
    // library's own copy.
    std::memset(buf, 'x', 4);
    std::free(buf);
    pdc_virtfile *v = pdc_find_pvf(pdc, "copied", nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(static_cast<const char *>(v->data), v->size), "abcd");
    EXPECT_TRUE(v->iscopy);

    pdc__create_pvf(pdc, "notcopied", data, 4, "copy=false");
    EXPECT_FALSE(pdc_find_pvf(pdc, "notcopied", nullptr)->iscopy);
}

TEST_F(VirtFile, LockedFileIsNotDeleted)
{
    pdc__create_pvf(pdc, "font.ttf", data, 10, "copy true");
    pdc_lock_pvf(pdc, "font.ttf");
    // Locks are counted: after two locks the first unlock leaves 1 and deletion still returns -1,
    // and only the second one brings the count to 0.
    pdc_lock_pvf(pdc, "font.ttf");
    pdc_lock_pvf(pdc, "nosuchfile");    /* ignored */

    EXPECT_EQ(pdc__delete_pvf(pdc, "font.ttf"), -1);
    pdc_virtfile *v = pdc_find_pvf(pdc, "font.ttf", nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::memcmp(v->data, data, 10), 0);   /* still usable */

    pdc_unlock_pvf(pdc, "font.ttf");
    EXPECT_EQ(pdc__delete_pvf(pdc, "font.ttf"), -1);
    pdc_unlock_pvf(pdc, "font.ttf");
    pdc_unlock_pvf(pdc, "font.ttf");    /* never below zero */
    // v is still valid here because the refused deletions kept the entry; it must not be used
    // after the next deletion, which succeeds.
    EXPECT_EQ(v->lockcount, 0);
    EXPECT_EQ(pdc__delete_pvf(pdc, "font.ttf"), 1);
    EXPECT_EQ(pdc_find_pvf(pdc, "font.ttf", nullptr), nullptr);
}

TEST_F(VirtFile, FilesystemFreedWithLocks)
{
    pdc__create_pvf(pdc, "one", data, 10, "copy");
    pdc__create_pvf(pdc, "two", data, 10, nullptr);
    pdc_lock_pvf(pdc, "one");
    // Unlike a single deletion, this ignores lock counts, and it has to deal with both a copied
    // and a borrowed block.
    pdc_delete_filesystem(pdc);
    EXPECT_EQ(pdc->filesystem, nullptr);
    EXPECT_EQ(pdc_find_pvf(pdc, "one", nullptr), nullptr);
}
