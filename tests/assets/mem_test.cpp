/*
 * Checks that equal strings intern to one pointer, that a GrowArray keeps its elements in order
 * while it grows and shrinks, and that mem_alloc returns a usable block or ends the process. Most
 * array tests go from mem_array_init through pushes and removals to mem_array_free; one fills in
 * the struct by hand to reach capacities that could not be allocated. The intern table is global
 * and shared between tests.
 */
#include "assets/mem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Heap exhaustion must reach our own failure handling, also under the sanitizer.
extern "C" const char *__asan_default_options()
{
    // The sanitizer's runtime calls this function at startup. Without the option it would end the
    // process itself on an oversized request, and the null result would not reach the code under
    // test.
    return "allocator_may_return_null=1";
}

namespace {

TEST(Intern, EqualTextsShareOneCopy)
{
    char buf[32];
    strcpy(buf, "rabbithill");
    const char *a = mem_intern(buf);
    EXPECT_NE(a, buf);
    strcpy(buf, "rabbithill");
    EXPECT_EQ(mem_intern(buf), a);
    // The copy belongs to the table, not to the caller's buffer.
    strcpy(buf, "changed");
    EXPECT_STREQ(a, "rabbithill");
    // A prefix of the first text, one letter shorter, so a match has to cover the whole string.
    const char *b = mem_intern("rabbithil");
    EXPECT_NE(b, a);
    EXPECT_STREQ(b, "rabbithil");
    EXPECT_EQ(mem_intern(""), mem_intern(""));
    EXPECT_NE(mem_intern(""), a);
}

TEST(Intern, ManyTextsGrowTheTable)
{
    std::vector<const char *> got;
    for (int i = 0; i < 100; i++)
        got.push_back(mem_intern(("tex" + std::to_string(i)).c_str()));
    // The second pass runs after the table has grown: pointers handed out earlier must still be
    // the ones returned.
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(mem_intern(("tex" + std::to_string(i)).c_str()), got[i]) << i;
    // A lower bound, because texts from other tests count too.
    EXPECT_GE(g_intern_table.count, 100);
}

struct Item {
    int key;
    char tag[3]; // an odd element size
};

TEST(GrowArray, PushGrowsAndKeepsElements)
{
    GrowArray a;
    mem_array_init(&a, sizeof(Item));
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(a.count, 0);
    for (int i = 0; i < 100; i++) {
        Item it = {i * 3, {'a', (char)('a' + i % 26), 0}};
        ASSERT_EQ(mem_array_push(&a, &it), 1);
    }
    EXPECT_EQ(a.count, 100);
    // The capacity doubles from 16 through 32 and 64 to 128.
    EXPECT_EQ(a.capacity, 128);
    for (int i = 0; i < 100; i++) {
        Item *it = (Item *)mem_array_at(&a, i);
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(it->key, i * 3);
        EXPECT_EQ(it->tag[1], 'a' + i % 26);
    }
    mem_array_free(&a);
}

TEST(GrowArray, AtIsNullOutsideTheElements)
{
    GrowArray a;
    mem_array_init(&a, sizeof(int));
    EXPECT_EQ(mem_array_at(&a, 0), nullptr);
    int v = 5;
    mem_array_push(&a, &v);
    // Index 1 lies inside the allocated block but past count, and count is the limit.
    for (int i : {-1, 1, 16, INT32_MIN, INT32_MAX})
        EXPECT_EQ(mem_array_at(&a, i), nullptr) << i;
    EXPECT_EQ(*(int *)mem_array_at(&a, 0), 5);
    mem_array_free(&a);
}

static std::vector<int> contents(const GrowArray &a)
{
    std::vector<int> v;
    for (int i = 0; i < a.count; i++)
        v.push_back(*(int *)mem_array_at(&a, i));
    return v;
}

TEST(GrowArray, EraseAndPopKeepOrder)
{
    struct Case {
        std::vector<int> ops; // >= 0: erase index, -1: pop
        std::vector<int> left;
    };
    const Case cases[] = {
        {{2}, {0, 1, 3, 4}},
        {{0}, {1, 2, 3, 4}},
        {{4}, {0, 1, 2, 3}},
        {{5, 99}, {0, 1, 2, 3, 4}}, // out of range: nothing
        {{-1, -1}, {0, 1, 2}},
        {{-1, -1, -1, -1, -1, -1, -1}, {}}, // pop on empty stays empty
        {{1, 1, -1}, {0, 3}},
    };
    for (const Case &c : cases) {
        GrowArray a;
        mem_array_init(&a, sizeof(int));
        for (int i = 0; i < 5; i++)
            mem_array_push(&a, &i);
        // For {1, 1, -1} the contents go from 0 1 2 3 4 to 0 2 3 4, then 0 3 4, then 0 3.
        for (int op : c.ops) {
            if (op < 0)
                mem_array_pop(&a);
            else
                mem_array_erase(&a, op);
        }
        EXPECT_EQ(contents(a), c.left);
        // Tested apart from ops, where a negative number means pop.
        mem_array_erase(&a, -1);
        EXPECT_EQ(contents(a), c.left);
        mem_array_free(&a);
    }
}

// An array that cannot grow drops the element and stays as it was.
TEST(GrowArray, PushThatCannotGrowLeavesArrayAlone)
{
    const struct {
        int capacity;
        int elem_size;
    } cases[] = {
        {1 << 10, 1 << 30},      // 2 TiB: the heap refuses
        {INT32_MAX / 2 + 1, 1},  // the capacity would overflow
        {1 << 20, INT32_MAX},    // the byte size would pass the address space
    };
    for (auto &c : cases) {
        void *block = malloc(16);
        // Count equals capacity, so the push has to grow first. The real block is only 16 bytes,
        // which is enough because a failed push copies no element.
        GrowArray a = {block, c.capacity, c.capacity, c.elem_size};
        char element[16] = {};
        EXPECT_EQ(mem_array_push(&a, element), 0);
        EXPECT_EQ(a.items, block);
        EXPECT_EQ(a.capacity, c.capacity);
        EXPECT_EQ(a.count, c.capacity);
        free(block);
    }
}

TEST(MemAlloc, GivesUsableBlocks)
{
    // Size 0 must give a block too, although malloc(0) may return null.
    for (size_t n : {(size_t)0, (size_t)1, (size_t)4096, (size_t)1 << 20}) {
        unsigned char *p = (unsigned char *)mem_alloc(n);
        ASSERT_NE(p, nullptr);
        memset(p, 0xab, n);
        free(p);
    }
}

TEST(MemAllocDeathTest, ExhaustedHeapEndsWithStatusOne)
{
    // Runs the child as a fresh copy of the test program instead of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(mem_alloc((size_t)1 << 44), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(mem_alloc(SIZE_MAX), testing::ExitedWithCode(1), "");
}

} // namespace
