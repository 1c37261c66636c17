// The collision fuzz target's files, on the harness it runs: the seeds are what the writers
// write now (the grid's tree and a one-leaf tree, on a Geometry and on a WorldSector; a missing
// seed is written here, so deleting it renews it), and every seed and kept crasher goes
// through the harness without breaking what it checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "engine/core/registry.h"
#include "engine/core/tests/fuzz_files.h"
#include "engine/core/tests/memory_streams.h"
#include "engine/plugins/collision.h"
#include "engine/plugins/tests/fuzz/collision_fuzz.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"

namespace {

const std::filesystem::path FuzzDir = CORVEL_COLLISION_FUZZ_DIR;

std::vector<uint8_t> Written(ExtensionRegistry *registry, const void *object)
{
    MemoryWriter writer;
    EXPECT_NE(WriteExtensions(registry, writer.stream, object), nullptr);
    return writer.Take();
}

bool Read(ExtensionRegistry *registry, const std::vector<uint8_t> &bytes, void *object)
{
    MemoryReader reader(bytes);
    return ReadExtensions(registry, reader.stream, object) != nullptr;
}

// The chooser byte and the object's chunk as the writer writes it after reading `chunk`.
std::vector<uint8_t> Seed(uint8_t chooser, ExtensionRegistry *registry, void *object,
                          const std::vector<uint8_t> &chunk)
{
    EXPECT_TRUE(Read(registry, chunk, object));
    std::vector<uint8_t> bytes = {chooser};
    const std::vector<uint8_t> written = Written(registry, object);
    bytes.insert(bytes.end(), written.begin(), written.end());
    return bytes;
}

}   // namespace

class CollisionFuzzFilesTest : public ::testing::Test {
protected:
    void SetUp() override { CollisionFuzzStartEngine(); }
    void TearDown() override { CollisionFuzzStopEngine(); }
};

TEST_F(CollisionFuzzFilesTest, TheSeedsAreWhatTheWritersWrite)
{
    const std::vector<uint8_t> grid =
        CollisionExtensionChunk(CollisionBytesOf(CollisionGridTreeWords()));
    const std::vector<uint8_t> single =
        CollisionExtensionChunk(CollisionBytesOf({1, 4, 4u << 16 | 0, 0, 9, 17, 31}));
    const std::filesystem::path corpus = FuzzDir / "corpus" / "collision";
    const struct {
        const char *name;
        bool sector;
        const std::vector<uint8_t> &chunk;
    } seeds[] = {{"geometry_tree.bin", false, grid},
                 {"geometry_leaf.bin", false, single},
                 {"sector_tree.bin", true, grid}};
    for (const auto &s : seeds) {
        SCOPED_TRACE(s.name);
        if (s.sector) {
            const BBox box = {{10, 10, 10}, {-10, -10, -10}};
            World *world = WorldCreate(&box);
            WorldSector *sector = CollisionGridSector(world);
            ASSERT_NE(sector, nullptr);
            ExpectSeed(corpus / s.name, Seed(1, &SectorRegistry, sector, s.chunk));
            WorldDestroy(world);
        } else {
            Geometry *geometry = CollisionGridGeometry();
            ASSERT_NE(geometry, nullptr);
            ExpectSeed(corpus / s.name, Seed(0, &GeometryRegistry, geometry, s.chunk));
            GeometryDestroy(geometry);
        }
    }
}

TEST_F(CollisionFuzzFilesTest, EverySeedAndKeptCrasherReadsWithoutBreakingAnything)
{
    int32_t seeds = 0, read = 0;
    for (const std::filesystem::path &path : FuzzInputsIn(FuzzDir / "corpus" / "collision")) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        read += CollisionFuzzRead(bytes.data(), bytes.size());   // aborts when it breaks
        ++seeds;
    }
    EXPECT_GE(seeds, 3);
    EXPECT_EQ(read, seeds) << "every seed is a good chunk";
    for (const std::filesystem::path &path :
         FuzzInputsIn(FuzzDir / "regressions" / "collision")) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        CollisionFuzzRead(bytes.data(), bytes.size());
    }
}
