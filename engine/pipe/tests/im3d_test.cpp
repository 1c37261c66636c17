// Immediate-mode 3D on the null driver: with no platform record the generic pipelines are the
// current ones and setting them back restores them; a transform outside a camera update fails
// and leaves no batch; and the list forms the mangling nodes and the driver's node make of
// strips, fans and polylines, with primitives naming vertices outside the batch left out.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/errors.h"
#include "engine/pipe/im3d.h"
#include "engine/pipe/im3dindices.h"
#include "engine/pipe/tests/pipe_fixture.h"

class Im3DNullDriverTest : public PipelineEngineTest {};

TEST_F(Im3DNullDriverTest, TheGenericPipelinesAreCurrentWithoutAPlatform)
{
    Im3DGlobals *g = Im3DGetGlobals();
    ASSERT_NE(g, nullptr);
    for (int32_t slot = 0; slot < Im3DSlotCount; ++slot) {
        EXPECT_EQ(g->platform[slot], nullptr) << slot;
        EXPECT_EQ(g->current[slot], g->generic[slot]) << slot;
    }
    EXPECT_EQ(g->generic[Im3DSlotPointList], nullptr);
    EXPECT_EQ(g->generic[Im3DSlotTriList], g->generic[Im3DSlotTriStrip]);
    EXPECT_EQ(g->generic[Im3DSlotLineList], g->generic[Im3DSlotPolyLine]);
    EXPECT_NE(g->generic[Im3DSlotTriList], g->generic[Im3DSlotLineList]);
    // Another pipeline for one type, then the default back.
    Pipeline *lines = g->generic[Im3DSlotLineList];
    EXPECT_EQ(Im3DSetRenderPipeline(lines, 3), lines);
    EXPECT_EQ(Im3DGetRenderPipeline(3), lines);
    EXPECT_EQ(Im3DSetRenderPipeline(nullptr, 3), g->generic[Im3DSlotTriList]);
    EXPECT_EQ(Im3DSetTransformPipeline(nullptr), g->generic[Im3DSlotTransform]);
}

TEST_F(Im3DNullDriverTest, ATransformWithoutACameraFailsAndItsBatchDrawsNothing)
{
    Im3DVertex vertices[3] = {};
    EXPECT_EQ(Im3DTransform(vertices, 3, nullptr, 0), nullptr);
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorNoCamera));
    // The batch is open (the transform was called) but nothing was stashed.
    EXPECT_TRUE(Im3DRenderPrimitive(3));
    EXPECT_TRUE(Im3DEnd());
}

TEST(Im3DIndices, ListFormsOfEachPrimitive)
{
    struct Case {
        const char *name;
        int32_t type;
        std::vector<uint32_t> indices;   // empty: unindexed over `count`
        uint64_t count;
        uint32_t vertexCount;
        std::vector<uint32_t> list;
    };
    const Case cases[] = {
        {"strip 0-4", 4, {0, 1, 2, 3, 4}, 5, 5, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {"fan 0-3", 5, {0, 1, 2, 3}, 4, 4, {0, 1, 2, 0, 2, 3}},
        {"polyline", 2, {5, 6, 7}, 3, 8, {5, 6, 6, 7}},
        {"unindexed strip of 4", 4, {}, 4, 4, {0, 1, 2, 2, 1, 3}},
        {"unindexed polyline of 3", 2, {}, 3, 3, {0, 1, 1, 2}},
        {"strip of 2", 4, {0, 1}, 2, 2, {}},
        {"polyline of 1", 2, {0}, 1, 1, {}},
        {"list with index 9 of 9", 3, {0, 1, 2, 3, 9, 5, 6, 7, 8}, 9, 9, {0, 1, 2, 6, 7, 8}},
        {"strip naming 1000", 4, {0, 1, 2, 1000, 4}, 5, 5, {0, 1, 2}},
        {"segments naming 8", 1, {0, 1, 2, 8, 4, 5}, 6, 8, {0, 1, 4, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t primitives = Im3DPrimitiveCount(c.type, int64_t(c.count));
        std::vector<uint32_t> out(Im3DListIndexCount(c.type, primitives) + 1, 0xDEAD);
        const uint64_t written = Im3DMakeList(
            c.type, c.indices.empty() ? nullptr : c.indices.data(), c.count, c.vertexCount,
            out.data());
        out.resize(written);
        EXPECT_EQ(out, c.list);
    }
}

TEST(Im3DIndices, CountsAreNeverNegativeAndDoNotWrap)
{
    EXPECT_EQ(Im3DPrimitiveCount(4, 1), 0);
    EXPECT_EQ(Im3DPrimitiveCount(5, 0), 0);
    EXPECT_EQ(Im3DPrimitiveCount(2, 0), 0);
    EXPECT_EQ(Im3DPrimitiveCount(7, 9), -1);
    // A strip of 2^32 - 1 indices: 3T is past 32 bits.
    const int64_t t = Im3DPrimitiveCount(4, int64_t(UINT32_MAX));
    EXPECT_EQ(t, int64_t(UINT32_MAX) - 2);
    EXPECT_EQ(Im3DListIndexCount(4, t), 3 * uint64_t(t));
    EXPECT_EQ(Im3DListIndexCount(2, Im3DPrimitiveCount(2, 0)), 0u);
}
