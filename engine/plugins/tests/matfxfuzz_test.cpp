// The material-effects fuzz targets' files, on the harness they run: the seeds are what the
// writers write now (one Material chunk per effect type, one flag chunk of an Atomic and of a
// WorldSector; a missing seed is written here, so deleting it renews it), and every seed and
// kept crasher goes through the harness without breaking what it checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/registry.h"
#include "engine/core/tests/fuzz_files.h"
#include "engine/core/tests/memory_streams.h"
#include "engine/plugins/matfx.h"
#include "engine/plugins/tests/fuzz/matfx_fuzz.h"
#include "engine/world/atomic.h"
#include "engine/world/material.h"
#include "engine/world/world.h"

namespace {

const std::filesystem::path FuzzDir = CORVEL_MATFX_FUZZ_DIR;

std::vector<uint8_t> Written(ExtensionRegistry *registry, const void *object)
{
    MemoryWriter writer;
    EXPECT_NE(WriteExtensions(registry, writer.stream, object), nullptr);
    return writer.Take();
}

}   // namespace

class MatFxFuzzFilesTest : public ::testing::Test {
protected:
    void SetUp() override { MatFxFuzzStartEngine(); }
    void TearDown() override { MatFxFuzzStopEngine(); }
};

TEST_F(MatFxFuzzFilesTest, TheSeedsAreWhatTheWritersWrite)
{
    const char *const names[] = {"", "bump.bin", "envmap.bin", "bumpenvmap.bin", "dual.bin"};
    for (int32_t type = EffectBumpMap; type <= EffectDualTexture; ++type) {
        Material *material = MaterialCreate();
        MaterialSetTexture(material, MatFxFuzzTextures[0]);
        MatFxFuzzExampleEffect(material, type);
        ExpectSeed(FuzzDir / "corpus" / "material" / names[type],
                   Written(&MaterialRegistry, material));
        MaterialDestroy(material);
    }

    Atomic *atomic = AtomicCreate();
    MatFxAtomicSetEffectsEnabled(atomic, 1);
    std::vector<uint8_t> bytes = {0};   // even: an Atomic
    const std::vector<uint8_t> atomicChunk = Written(&AtomicRegistry, atomic);
    bytes.insert(bytes.end(), atomicChunk.begin(), atomicChunk.end());
    ExpectSeed(FuzzDir / "corpus" / "flags" / "atomic.bin", bytes);
    AtomicDestroy(atomic);

    const BBox box = {{10, 10, 10}, {-10, -10, -10}};
    World *world = WorldCreate(&box);
    WorldSector *sector = reinterpret_cast<WorldSector *>(world->rootSector);
    MatFxSectorSetEffectsEnabled(sector, 1);
    bytes = {1};   // odd: a WorldSector
    const std::vector<uint8_t> sectorChunk = Written(&SectorRegistry, sector);
    bytes.insert(bytes.end(), sectorChunk.begin(), sectorChunk.end());
    ExpectSeed(FuzzDir / "corpus" / "flags" / "sector.bin", bytes);
    WorldDestroy(world);
}

TEST_F(MatFxFuzzFilesTest, EverySeedAndKeptCrasherReadsWithoutBreakingAnything)
{
    const struct {
        const char *target;
        bool (*read)(const uint8_t *, size_t);
    } targets[] = {{"material", MatFxFuzzReadMaterial}, {"flags", MatFxFuzzReadFlags}};
    for (const auto &t : targets) {
        int32_t seeds = 0, read = 0;
        for (const std::filesystem::path &path : FuzzInputsIn(FuzzDir / "corpus" / t.target)) {
            SCOPED_TRACE(path.string());
            const std::vector<uint8_t> bytes = ReadFileBytes(path);
            read += t.read(bytes.data(), bytes.size());   // aborts when it breaks
            ++seeds;
        }
        EXPECT_GE(seeds, 2) << t.target;
        EXPECT_EQ(read, seeds) << t.target << ": every seed is a good chunk";
        for (const std::filesystem::path &path :
             FuzzInputsIn(FuzzDir / "regressions" / t.target)) {
            SCOPED_TRACE(path.string());
            const std::vector<uint8_t> bytes = ReadFileBytes(path);
            t.read(bytes.data(), bytes.size());
        }
    }
}
