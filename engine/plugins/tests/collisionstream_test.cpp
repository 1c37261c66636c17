// The collision data chunks on the null driver: a hand-written tree read into its records field
// by field and written back to the same bytes (on a Geometry and a WorldSector, with several
// leaves and with one), nothing written without data, and every malformed chunk failing its
// read with the block freed and no data attached.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/stream.h"
#include "engine/plugins/collision.h"
#include "engine/plugins/tests/collision_fixture.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"

namespace {

uint32_t WordOf(float value)
{
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    return word;
}

// Where the grid tree's parts start among its words.
constexpr size_t NodesAt = 2;
constexpr size_t LeavesAt = NodesAt + 4 * 4;
constexpr size_t MapAt = LeavesAt + 5;

}   // namespace

class CollisionStreamTest : public CollisionEngineTest {};

TEST_F(CollisionStreamTest, ATreeReadsIntoItsRecordsAndWritesBackTheSame)
{
    Geometry *geometry = CollisionGridGeometry();
    ASSERT_NE(geometry, nullptr);
    const std::vector<uint8_t> chunk = GridTreeChunk();
    ASSERT_TRUE(ReadChunk(&GeometryRegistry, chunk, geometry));
    const CollisionData *data = GeometryGetCollisionData(geometry);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->flags, uint32_t(CollisionDataOneBlock));
    EXPECT_EQ(data->tree->leafCount, 5);
    EXPECT_EQ(data->triangleMapCount, 32);
    const CollisionNode &right = data->tree->nodes[2];
    EXPECT_EQ(right.axis, CollisionAxisY);
    EXPECT_EQ(right.leftKind, CollisionChildLeaf);
    EXPECT_EQ(right.rightKind, CollisionChildNode);
    EXPECT_EQ(right.leftIndex, 2);
    EXPECT_EQ(right.rightIndex, 3);
    EXPECT_EQ(data->tree->nodes[3].leftValue, 3.0f + 1.0f / 1024);
    EXPECT_EQ(data->tree->leaves[4].triangleCount, 4);
    EXPECT_EQ(data->tree->leaves[4].start, 28);
    EXPECT_EQ(data->triangleMap[28], 2 * (2 * 4 + 3));
    EXPECT_EQ(WrittenChunk(&GeometryRegistry, geometry), chunk);
    GeometryDestroy(geometry);

    const BBox box = {{10, 10, 10}, {-10, -10, -10}};
    World *world = WorldCreate(&box);
    WorldSector *sector = CollisionGridSector(world);
    ASSERT_NE(sector, nullptr);
    EXPECT_TRUE(SubChunkBody(WrittenChunk(&SectorRegistry, sector), CollisionPluginId).empty());
    // One leaf: no nodes, leaf 0 is the root.
    const std::vector<uint8_t> singleBody = CollisionBytesOf({1, 3, 3u << 16 | 0, 5, 7, 31});
    const std::vector<uint8_t> single = CollisionExtensionChunk(singleBody);
    ASSERT_TRUE(ReadChunk(&SectorRegistry, single, sector));
    const CollisionData *one = SectorGetCollisionData(sector);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->tree->nodes, nullptr);
    EXPECT_EQ(one->tree->leaves[0].triangleCount, 3);
    EXPECT_EQ(SubChunkBody(WrittenChunk(&SectorRegistry, sector), CollisionPluginId), singleBody);
    // A second chunk replaces the first.
    ASSERT_TRUE(ReadChunk(&SectorRegistry, chunk, sector));
    EXPECT_EQ(SectorGetCollisionData(sector)->tree->leafCount, 5);
    WorldDestroy(world);
}

TEST_F(CollisionStreamTest, MalformedChunksFailWithNothingAttached)
{
    typedef std::vector<uint32_t> Words;
    const Words grid = CollisionGridTreeWords();
    const auto edited = [&](const std::function<void(Words &)> &edit) {
        Words words = grid;
        edit(words);
        return words;
    };
    // A chunk whose length is the 64-bit size of its counts, filled with zeros.
    const auto sized = [](uint32_t leaves, uint32_t entries) {
        Words words(2 + 4 * (size_t(leaves) - 1) + leaves + entries, 0);
        words[0] = leaves;
        words[1] = entries;
        return words;
    };
    const struct {
        const char *name;
        Words words;
    } cases[] = {
        {"no leaves", {0, 0}},
        {"20 N - 16 wrapping in 32 bits to the chunk's length", {0x0CCCCCCDu, 3}},
        {"more leaves than 16-bit indices reach", sized(65537, 0)},
        {"more map entries than 16-bit starts and counts reach", sized(1, 131071)},
        {"a word more than the counts say", edited([](Words &w) { w.push_back(0); })},
        {"a word fewer", edited([](Words &w) { w.pop_back(); })},
        {"a child kind 3", edited([](Words &w) { w[NodesAt] = 0u << 16 | 3u << 8 | 2u; })},
        {"a child kind 0", edited([](Words &w) { w[NodesAt + 4] = 4u << 16 | 1u << 8 | 0u; })},
        {"axis 2", edited([](Words &w) { w[NodesAt] = 2u << 16 | 2u << 8 | 2u; })},
        {"axis 12", edited([](Words &w) { w[NodesAt + 12] = 12u << 16 | 1u << 8 | 1u; })},
        {"a leaf index at the leaf count", edited([](Words &w) { w[NodesAt + 13] = 5u << 16 | 4u; })},
        {"a node index at the node count", edited([](Words &w) { w[NodesAt + 9] = 2u << 16 | 4u; })},
        {"a leaf past the map", edited([](Words &w) { w[LeavesAt + 4] = 5u << 16 | 28u; })},
        {"a map entry past the triangles", edited([](Words &w) { w[MapAt + 31] = 32; })},
        {"a child pointing back at the root",
         edited([](Words &w) { w[NodesAt + 12] = 0u << 16 | 1u << 8 | 2u; w[NodesAt + 13] = 3u << 16 | 0u; })},
        {"a leaf reached twice", edited([](Words &w) { w[NodesAt + 13] = 3u << 16 | 3u; })},
    };
    Geometry *geometry = CollisionGridGeometry();
    ASSERT_NE(geometry, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CountingMemory.largest = 0;
        EXPECT_FALSE(
            ReadChunk(&GeometryRegistry, CollisionExtensionChunk(CollisionBytesOf(c.words)),
                      geometry));
        const ErrorRecord error = ErrorTake();
        EXPECT_EQ(error.module, 0);
        EXPECT_EQ(error.code, ErrorInvalidArgument);
        EXPECT_EQ(GeometryGetCollisionData(geometry), nullptr);
        // Nothing the size of what the counts claim was asked for.
        EXPECT_LT(CountingMemory.largest, size_t(1) << 20);
    }
    // A chunk whose stream ends before its length.
    std::vector<uint8_t> cut = GridTreeChunk();
    cut.resize(cut.size() - 6);
    EXPECT_FALSE(ReadChunk(&GeometryRegistry, cut, geometry));
    EXPECT_NE(ErrorTake().code, ErrorNone);
    EXPECT_EQ(GeometryGetCollisionData(geometry), nullptr);
    GeometryDestroy(geometry);
    // The words are what the grid tree says they are: the edits above change what they name.
    EXPECT_EQ(grid[NodesAt + 2], WordOf(2.0f + 1.0f / 1024));
    EXPECT_EQ(grid[LeavesAt + 4], 4u << 16 | 28u);
}

TEST_F(CollisionStreamTest, AReadWithoutMemoryFailsCleanly)
{
    Geometry *geometry = CollisionGridGeometry();
    ASSERT_NE(geometry, nullptr);
    const std::vector<uint8_t> chunk = GridTreeChunk();
    MemoryReader reader(chunk);
    RefuseAllocation(1);
    EXPECT_EQ(ReadExtensions(&GeometryRegistry, reader.stream, geometry), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
    EXPECT_EQ(GeometryGetCollisionData(geometry), nullptr);
    GeometryDestroy(geometry);
}
