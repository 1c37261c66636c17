// Core services: the error slot, the string and file tables, paths, BlockPool and the
// no-pooling path, and installing and removing the services.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/files.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/core/strings.h"

// Exercises the core services through the functions and tables that engine code calls, checking
// results, error codes and visible pool fields together. Tests on this fixture run between an
// install without a memory table or flags and the matching removal. The two tests at the end stand
// apart from it: they install a memory table that counts and can fail, so they call install and
// remove themselves. The error slot holds one record and outlives an install, which is why tests
// empty it around their checks.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EngineInstallServices(nullptr, 0)); }
    void TearDown() override
    {
        EngineRemoveServices();
        // The slot is still readable after the removal; emptying it keeps one test's error from
        // hiding the first error of the next.
        ErrorTake();
    }
};

TEST_F(ServicesTest, TheFirstErrorStaysUntilTaken)
{
    ErrorTake();
    ErrorSet(ErrorModuleCore, ErrorOutOfMemory, size_t(64));   // core code: module 0
    // Set while the first record still waits, so it is dropped: the take below must return the
    // out-of-memory record.
    ErrorSet(ErrorModuleCore, ErrorTextureNotFound);
    ErrorRecord first = ErrorTake();
    EXPECT_EQ(first.module, 0);
    EXPECT_EQ(first.code, ErrorOutOfMemory);

    ErrorSet(ErrorModuleCore, ErrorTextureNotFound, "name");   // module code: module kept
    ErrorRecord second = ErrorTake();
    EXPECT_EQ(second.module, 1);
    EXPECT_EQ(second.code, 22u);

    // A take also empties the slot, so with nothing set since, module and code both read as no
    // error.
    ErrorRecord empty = ErrorTake();
    EXPECT_EQ(empty.module, 0);
    EXPECT_EQ(empty.code, ErrorNone);
}

TEST_F(ServicesTest, EnginesOwnStringFunctions)
{
    const StringFunctionTable *s = EngineGetStringFunctions();
    EXPECT_LT(s->compareIgnoringCase("abc", "ABD"), 0);
    EXPECT_EQ(s->compareIgnoringCase("Models/Base", "models/base"), 0);
    // When one text is a prefix of the other, the longer one compares greater.
    EXPECT_GT(s->compareIgnoringCase("abcd", "ABC"), 0);
    // A null on either side yields 0, the same as a match, so a result of 0 alone does not prove
    // that two texts are equal.
    EXPECT_EQ(s->compareIgnoringCase(nullptr, "x"), 0);
    EXPECT_EQ(s->compareIgnoringCase("x", nullptr), 0);

    const char *text = "a/b/c";
    EXPECT_EQ(s->findLast(text, '/'), text + 3);
    EXPECT_EQ(s->findFirst(text, '/'), text + 1);
    EXPECT_EQ(s->findLast(text, 0), text + 5);    // 0 finds the terminator
    EXPECT_EQ(s->findFirst(text, 0), text + 5);
    EXPECT_EQ(s->findLast(text, 'z'), nullptr);
    EXPECT_EQ(s->findText(text, ""), text);

    char mixed[] = "MiXed 1-z";
    EXPECT_STREQ(s->toUpper(mixed), "MIXED 1-Z");
    EXPECT_STREQ(s->toLower(mixed), "mixed 1-z");
    EXPECT_EQ(s->toUpper(nullptr), nullptr);
    EXPECT_EQ(s->toLower(nullptr), nullptr);

    char small[8];
    // The result is the length of the whole text, 12, not of what was stored: 7 characters and the
    // terminator fill the 8 bytes. A result of at least the buffer size therefore means the text
    // was cut.
    EXPECT_EQ(s->format(small, sizeof small, "%s", "far too long"), 12);
    EXPECT_STREQ(small, "far too");   // cut, never past the buffer
    int a = 0, b = 0;
    EXPECT_EQ(s->scan("3 4", "%d %d", &a, &b), 2);
    EXPECT_EQ(a + b, 7);
}

TEST_F(ServicesTest, AbsolutePaths)
{
    struct Case {
        const char *path;
        int32_t absolute;
    };
    // A leading slash or backslash, or a letter followed by a colon, makes a path absolute, even
    // "C:models" with no separator after the colon. "1:x" fails because a digit is no drive
    // letter; empty and null paths count as relative.
    const Case cases[] = {{"/home/x", 1}, {"C:models", 1}, {"z:\\x", 1}, {"\\share", 1},
                          {"models/x", 0}, {"./x", 0},     {"1:x", 0},   {"", 0},
                          {nullptr, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(PathIsAbsolute(c.path), c.absolute) << (c.path ? c.path : "(null)");
    }
}

TEST_F(ServicesTest, FileTableOnARealFile)
{
    // The process id in the name keeps test runs going on at the same time from sharing a file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("files-" + std::to_string(::getpid()))).string();
    FileFunctionTable *f = EngineGetFileFunctions();
    EXPECT_FALSE(f->fileExists(path.c_str()));
    void *out = f->fileOpen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_GE(f->fileWriteText("line one\nline two\n", out), 0);
    EXPECT_EQ(f->fileClose(out), 0);
    EXPECT_TRUE(f->fileExists(path.c_str()));

    void *in = f->fileOpen(path.c_str(), "rt");
    ASSERT_NE(in, nullptr);
    char line[16];
    ASSERT_NE(f->fileReadLine(line, int(sizeof line), in), nullptr);
    EXPECT_STREQ(line, "line one\n");
    // "line one" and its newline are 9 bytes. Seeking 5 further skips "line " and lands on "two"
    // at offset 14.
    EXPECT_EQ(f->fileTell(in), 9);
    EXPECT_EQ(f->fileSeek(in, 5, SEEK_CUR), 0);
    char rest[4] = {};
    EXPECT_EQ(f->fileRead(rest, 1, 3, in), 3u);
    EXPECT_STREQ(rest, "two");
    // Three bytes are asked for but just the last newline is left. This short read is what makes
    // the end-of-file check below true.
    EXPECT_EQ(f->fileRead(rest, 1, 3, in), 1u);
    EXPECT_TRUE(f->fileAtEnd(in));
    EXPECT_EQ(f->fileClose(in), 0);
    std::remove(path.c_str());
}

// Only regular files open, and a FIFO nobody writes to (or reads from) is refused at once
// instead of blocking; errno tells a directory from the other kinds. Append and update modes
// reach the same file as plain writing.
TEST_F(ServicesTest, FileTableOpensRegularFilesOnlyAndNeverBlocks)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("special-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string loop = (dir / "loop").string();
    // The link points to itself, so resolving it can never finish and opening it gives ELOOP.
    std::filesystem::create_symlink(loop, loop);
    FileFunctionTable *f = EngineGetFileFunctions();
    struct Case {
        std::string path;
        const char *mode;
        int error;
    };
    // POSIX lets a FIFO be opened for reading without a writer in non-blocking mode, and devices
    // open normally, so those ENXIO results need a check of the file's kind. The last row names a
    // file that does not exist, yet expects EINVAL: the bad mode is reported, not the missing
    // file.
    const Case refused[] = {
        {fifo, "rt", ENXIO},      {fifo, "rb", ENXIO},        {fifo, "wb", ENXIO},
        {dir.string(), "rb", EISDIR}, {dir.string(), "wb", EISDIR}, {"/dev/zero", "rb", ENXIO},
        {"/dev/null", "ab", ENXIO},   {loop, "rb", ELOOP},    {(dir / "none").string(), "rb", ENOENT},
        {(dir / "x").string(), "q", EINVAL},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.path + " " + c.mode);
        // A successful call need not reset errno, so a value left by the previous row could
        // satisfy the check for this one.
        errno = 0;
        EXPECT_EQ(f->fileOpen(c.path.c_str(), c.mode), nullptr);
        EXPECT_EQ(errno, c.error);
    }
    // Both paths exist on disk; the table's answer covers regular files alone, in line with what
    // it will open.
    EXPECT_FALSE(f->fileExists(fifo.c_str()));
    EXPECT_FALSE(f->fileExists(dir.string().c_str()));

    const std::string file = (dir / "file").string();
    // The order matters: "wb" creates the file, and "r+b" needs one that already exists.
    for (const char *mode : {"wb", "ab", "r+b", "a+"}) {
        void *handle = f->fileOpen(file.c_str(), mode);
        ASSERT_NE(handle, nullptr) << mode;
        EXPECT_GE(f->fileWriteText("x", handle), 0);
        EXPECT_EQ(f->fileClose(handle), 0);
    }
    // "wb" and "ab" write a byte each, "r+b" writes over the first, "a+" appends a third.
    EXPECT_EQ(std::filesystem::file_size(file), 3u);
    std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------------------------
// BlockPool

static void CollectEntry(void *entry, void *data)
{
    static_cast<std::vector<void *> *>(data)->push_back(entry);
}

// Gathers the entries in the order of the pool's walk, which callers should not rely on: the tests
// count them or sort them first.
static std::vector<void *> UsedEntries(BlockPool *pool)
{
    std::vector<void *> used;
    PoolForEachUsed(pool, CollectEntry, &used);
    return used;
}

TEST_F(ServicesTest, PoolGrowsByBlocksLowestAddressFirst)
{
    BlockPool *pool = PoolCreate(24, 4, 4);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->entrySize, 32u);   // rounded up for any record
    // Creating a pool makes no block; the first allocation does.
    EXPECT_EQ(pool->firstBlock, nullptr);

    std::vector<void *> first;
    for (int i = 0; i < 4; ++i) {
        first.push_back(PoolAllocate(pool));
        ASSERT_NE(first.back(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first.back()) % 16, 0u);
    }
    // One block: ascending addresses, one entry size apart.
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(static_cast<char *>(first[i]) - static_cast<char *>(first[i - 1]), 32);
    }
    // The first block of 4 is used up, so this adds a second one. The total becomes 8, counting
    // free entries as well as the 5 in use.
    void *fifth = PoolAllocate(pool);
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(pool->totalEntries, 8);
    EXPECT_EQ(UsedEntries(pool).size(), 5u);

    // Freed entries come back last-freed first.
    PoolFree(pool, first[2]);
    PoolFree(pool, first[0]);
    EXPECT_EQ(PoolAllocate(pool), first[0]);
    EXPECT_EQ(PoolAllocate(pool), first[2]);

    // The two freed entries were handed out again above, so the addresses in the list are all in
    // use once more and each is freed exactly once.
    for (void *entry : first) {
        PoolFree(pool, entry);
    }
    PoolFree(pool, fifth);
    EXPECT_TRUE(UsedEntries(pool).empty());
    PoolDestroy(pool);
}

TEST_F(ServicesTest, ForEachUsedSkipsFreedEntries)
{
    BlockPool *pool = PoolCreate(16, 3, 1);
    ASSERT_NE(pool, nullptr);
    std::vector<void *> entries;
    // Seven entries need three blocks of 3, which leaves two entries that were never handed out.
    // The walk has to pass over those as well as the two freed below.
    for (int i = 0; i < 7; ++i) {
        entries.push_back(PoolAllocate(pool));
    }
    PoolFree(pool, entries[1]);
    PoolFree(pool, entries[5]);
    std::vector<void *> used = UsedEntries(pool);
    std::vector<void *> expected = {entries[0], entries[2], entries[3], entries[4], entries[6]};
    std::sort(used.begin(), used.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(used, expected);
    PoolDestroy(pool);
}

TEST_F(ServicesTest, PoolRefusesNonsense)
{
    EXPECT_EQ(PoolCreate(16, 0, 1), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_EQ(PoolCreate(0, 4, 1), nullptr);
    EXPECT_EQ(PoolCreate(16, 4, 64), nullptr);
}

// A memory table that counts what passes through it, and fails on request.
static int32_t Allocations;
// Counts real blocks alone, so that it can be compared with the number of successful requests.
static int32_t Frees;
static bool FailNext;

static void *CountingAlloc(size_t size)
{
    // The request resets the switch itself: exactly one allocation fails and the next one works.
    // The failed one is not counted, since nothing will be freed for it.
    if (FailNext) {
        FailNext = false;
        return nullptr;
    }
    ++Allocations;
    return std::malloc(size);
}

static void CountingFree(void *block)
{
    if (block) {
        ++Frees;
    }
    std::free(block);
}

// Resizes go straight to the library and change neither count. The null last entry leaves the
// zeroing allocation for the engine to supply.
static const MemoryFunctionTable CountingMemory = {CountingAlloc, CountingFree, std::realloc,
                                                   nullptr};

TEST(ServicesNoPooling, EntriesAreAllocatedOneByOne)
{
    Allocations = Frees = 0;
    ASSERT_TRUE(EngineInstallServices(&CountingMemory, EngineFlagNoPooling));
    BlockPool *pool = PoolCreate(40, 50, 4);
    ASSERT_NE(pool, nullptr);
    // Taken after the pool exists, so the pool's own allocation does not enter the difference.
    const int32_t before = Allocations;
    void *a = EnginePoolAllocate(pool);
    void *b = EnginePoolAllocate(pool);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Allocations - before, 2);   // no block: one allocation each
    EXPECT_EQ(pool->firstBlock, nullptr);
    EnginePoolFree(pool, a);
    EnginePoolFree(pool, b);
    PoolDestroy(pool);

    // The allocate-zeroed entry a caller's table lacks is made from its allocate.
    char *zeroed = static_cast<char *>(EngineAllocZeroed(4, 8));
    ASSERT_NE(zeroed, nullptr);
    // malloc promises no zeros, so the 4 * 8 = 32 zero bytes have to be written by the engine.
    EXPECT_EQ(std::count(zeroed, zeroed + 32, 0), 32);
    EngineFree(zeroed);
    // The product of the two arguments does not fit in size_t, and the call must return null.
    EXPECT_EQ(EngineAllocZeroed(SIZE_MAX / 2, 4), nullptr);

    // Has to come before the comparison, because the services' own memory is given back here.
    EngineRemoveServices();
    EXPECT_EQ(Allocations, Frees);   // nothing of ours left behind
}

TEST(ServicesFailure, OutOfMemoryLeavesThePoolAsItWas)
{
    ASSERT_TRUE(EngineInstallServices(&CountingMemory, 0));
    BlockPool *pool = PoolCreate(16, 4, 1);
    ASSERT_NE(pool, nullptr);
    ErrorTake();
    // The new pool has no block yet, so the allocation that fails is the one for its first block.
    FailNext = true;
    EXPECT_EQ(PoolAllocate(pool), nullptr);
    ErrorRecord error = ErrorTake();
    EXPECT_EQ(error.code, ErrorOutOfMemory);
    EXPECT_EQ(pool->totalEntries, 0);
    EXPECT_NE(PoolAllocate(pool), nullptr);   // and works once memory is there
    PoolDestroy(pool);

    FailNext = true;
    EXPECT_EQ(PoolCreate(16, 4, 1), nullptr);
    EngineRemoveServices();

    // The services themselves fail cleanly when their entry pool cannot be made.
    FailNext = true;
    // No removal follows, since a failed install leaves nothing to remove.
    EXPECT_FALSE(EngineInstallServices(&CountingMemory, 0));
    ErrorTake();
}
