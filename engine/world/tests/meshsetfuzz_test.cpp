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
#include "engine/world/geometry.h"
#include "engine/world/tests/fuzz/meshset_fuzz.h"

namespace {

const std::filesystem::path FuzzDir = CORVEL_MESHSET_FUZZ_DIR;

std::vector<uint8_t> ReadFile(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
}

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

    const std::filesystem::path path = FuzzDir / "corpus" / "meshset.bin";
    if (!std::filesystem::exists(path)) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(written.data()), std::streamsize(written.size()));
        std::printf("wrote the seed %s\n", path.c_str());
        return;
    }
    EXPECT_EQ(ReadFile(path), written)
        << path << " is not what the writer writes now; delete it to write it again";
}

TEST_F(MeshSetFuzzFilesTest, EverySeedAndKeptCrasherReadsWithoutBreakingAnything)
{
    int32_t files = 0;
    for (const char *folder : {"corpus", "regressions"}) {
        for (const auto &entry : std::filesystem::directory_iterator(FuzzDir / folder)) {
            if (entry.is_regular_file() && entry.path().filename() != "README") {
                SCOPED_TRACE(entry.path().string());
                const std::vector<uint8_t> bytes = ReadFile(entry.path());
                MeshSetFuzzRead(bytes.data(), bytes.size());   // aborts when it breaks
                ++files;
            }
        }
    }
    EXPECT_GE(files, 1);
}
