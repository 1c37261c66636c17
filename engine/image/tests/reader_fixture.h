// Test fixture of the image-file readers: a started engine whose allocator counts live bytes,
// fills every new block with a poison byte and can refuse chosen allocations, and whose file
// table counts opens, closes and reads (and reads asked for after one came back short); files
// written into a temporary folder; and the checks that a read left nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/files.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/image/image.h"
#include "engine/image/image_local.h"
#include "engine/image/tests/image_fixture.h"

namespace reader_fixture {

// Each block is preceded by its size; 16 bytes keep the platform's alignment.
constexpr size_t BlockHeader = 16;
constexpr uint8_t Poison = 0xA5;

struct Tracking {
    size_t liveBytes;
    size_t peakBytes;
    long allocations;      // counted from the start of the test
    long refuseAt;         // the allocation of this number fails (-1: none)
    size_t refuseSize;     // allocations of exactly this many bytes fail (0: none)
};
inline Tracking Memory = {0, 0, 0, -1, 0};

inline void *TrackedAlloc(size_t size)
{
    const long number = Memory.allocations++;
    if (number == Memory.refuseAt || (Memory.refuseSize && size == Memory.refuseSize) ||
        size > (size_t(1) << 30)) {
        return nullptr;
    }
    uint8_t *block = static_cast<uint8_t *>(std::malloc(size + BlockHeader));
    if (!block) {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    std::memset(block + BlockHeader, Poison, size);
    Memory.liveBytes += size;
    Memory.peakBytes = std::max(Memory.peakBytes, Memory.liveBytes);
    return block + BlockHeader;
}

inline size_t TrackedSize(void *block)
{
    size_t size;
    std::memcpy(&size, static_cast<uint8_t *>(block) - BlockHeader, sizeof size);
    return size;
}

inline void TrackedFree(void *block)
{
    if (block) {
        Memory.liveBytes -= TrackedSize(block);
        std::free(static_cast<uint8_t *>(block) - BlockHeader);
    }
}

inline void *TrackedResize(void *block, size_t size)
{
    void *grown = TrackedAlloc(size);
    if (grown && block) {
        std::memcpy(grown, block, std::min(size, TrackedSize(block)));
        TrackedFree(block);
    }
    return grown;
}

inline void *TrackedAllocZeroed(size_t count, size_t size)
{
    if (size && count > SIZE_MAX / size) {
        return nullptr;
    }
    void *block = TrackedAlloc(count * size);
    if (block) {
        std::memset(block, 0, count * size);
    }
    return block;
}

inline const MemoryFunctionTable TrackedMemory = {TrackedAlloc, TrackedFree, TrackedResize,
                                                  TrackedAllocZeroed};

struct Files {
    int opens;
    int closes;
    size_t bytesRead;
    int shortReads;          // reads that returned fewer bytes than asked for
    int readsAfterShort;     // reads asked for after the first short one
};
inline Files FileCounts = {};

inline void *CountedOpen(const char *name, const char *mode)
{
    void *file = DefaultFileFunctions.fileOpen(name, mode);
    FileCounts.opens += file != nullptr;
    return file;
}

inline int CountedClose(void *file)
{
    ++FileCounts.closes;
    return DefaultFileFunctions.fileClose(file);
}

inline size_t CountedRead(void *buffer, size_t size, size_t count, void *file)
{
    FileCounts.readsAfterShort += FileCounts.shortReads > 0;
    const size_t got = DefaultFileFunctions.fileRead(buffer, size, count, file);
    FileCounts.bytesRead += got * size;
    FileCounts.shortReads += got < count;
    return got;
}

}   // namespace reader_fixture

class ReaderTest : public ImageEngineTest {
protected:
    std::string root;   // ends with "/"
    size_t baseline = 0;

    ReaderTest() { memory = &reader_fixture::TrackedMemory; }

    void SetUp() override
    {
        reader_fixture::Memory = {0, 0, 0, -1, 0};
        ImageEngineTest::SetUp();
        FileFunctionTable *files = EngineGetFileFunctions();
        files->fileOpen = reader_fixture::CountedOpen;
        files->fileClose = reader_fixture::CountedClose;
        files->fileRead = reader_fixture::CountedRead;
        char folder[] = "/tmp/imagereaders_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = std::string(folder) + "/";
        // The first Stream and Image make their pools' first blocks, which stay until the
        // engine stops: made here, they are part of the baseline.
        Write("warm", {0});
        StreamClose(StreamOpen(StreamKindFileName, StreamAccessRead, (root + "warm").c_str()),
                    nullptr);
        ImageDestroy(ImageCreate(1, 1, 32));
        ResetCounts();
    }

    void TearDown() override
    {
        std::filesystem::remove_all(root);
        ImageEngineTest::TearDown();
    }

    // Counts start again from here (before each read of a table of cases).
    void ResetCounts()
    {
        reader_fixture::FileCounts = {};
        reader_fixture::Memory.allocations = 0;
        reader_fixture::Memory.refuseAt = -1;
        reader_fixture::Memory.refuseSize = 0;
        reader_fixture::Memory.peakBytes = reader_fixture::Memory.liveBytes;
        baseline = reader_fixture::Memory.liveBytes;
        ErrorTake();
    }

    // The file under the root; its path.
    std::string Write(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        const std::string path = root + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    static int32_t LiveImages()
    {
        const BlockPool *pool = ImageModuleGlobals()->imagePool;
        return pool->totalEntries - pool->freeCount;
    }

    // After a read, with its Image (if any) destroyed: the file was closed, no Image is left and
    // every byte allocated for the read was given back.
    void ExpectReleased()
    {
        EXPECT_EQ(reader_fixture::FileCounts.opens, reader_fixture::FileCounts.closes);
        EXPECT_EQ(LiveImages(), 0);
        EXPECT_EQ(reader_fixture::Memory.liveBytes, baseline);
    }
};

// The 4 bytes of palette entry j.
inline std::vector<int> EntryOf(const Image *image, int32_t j)
{
    const uint8_t *p = image->palette + 4 * j;
    return {p[0], p[1], p[2], p[3]};
}

// The Image's rows without their padding.
inline std::vector<uint8_t> RowsOf(const Image *image)
{
    std::vector<uint8_t> bytes;
    const size_t rowBytes = size_t(image->width) * (image->depth == 32 ? 4 : 1);
    for (int32_t row = 0; row < image->height; ++row) {
        const uint8_t *from = image->pixels + row * image->stride;
        bytes.insert(bytes.end(), from, from + rowBytes);
    }
    return bytes;
}

// Every file of a folder of the repository, in name order; none for a folder that is not there.
inline std::vector<std::string> FilesIn(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto &entry : std::filesystem::directory_iterator(folder, missing)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
}
