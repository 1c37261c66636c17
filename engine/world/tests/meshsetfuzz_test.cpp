// The MeshSet fuzz target's files, on the harness it runs: the seed is what the Geometry's
// extension writer writes now (a missing seed is written here, so deleting it renews it), and
// the seed and every kept crasher go through the harness without breaking what it checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/core/memory.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "engine/core/tests/fuzz_files.h"
#include "engine/world/geometry.h"
#include "engine/world/tests/fuzz/meshset_fuzz.h"

namespace {

const std::filesystem::path FuzzDir = CORVEL_MESHSET_FUZZ_DIR;

}   // namespace

class MeshSetFuzzFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MeshSetFuzzStartEngine();
    }

    void TearDown() override
    {
        MeshSetFuzzStopEngine();
    }
};

TEST_F(MeshSetFuzzFilesTest, TheSeedIsWhatTheWriterWrites)
{
    Geometry *owner = MeshSetFuzzOwner(1);
    Stream *out = StreamOpen(StreamKindMemory, StreamAccessWrite, nullptr);
    ASSERT_NE(WriteExtensions(&GeometryRegistry, out, owner), nullptr);
    MemoryBlock block = {};
    StreamClose(out, &block);
    const std::vector<uint8_t> written(block.buffer, block.buffer + block.length);
    EngineFree(block.buffer);
    GeometryDestroy(owner);

    ExpectSeed(FuzzDir / "corpus" / "meshset.bin", written);
}

TEST_F(MeshSetFuzzFilesTest, EverySeedAndKeptCrasherReadsWithoutBreakingAnything)
{
    int32_t files = 0;
    for (const char *folder : {"corpus", "regressions"}) {
        for (const std::filesystem::path &path : FuzzInputsIn(FuzzDir / folder)) {
            SCOPED_TRACE(path.string());
            const std::vector<uint8_t> bytes = ReadFileBytes(path);
            MeshSetFuzzRead(bytes.data(), bytes.size());   // aborts when it breaks
            ++files;
        }
    }
    EXPECT_GE(files, 1);
}
