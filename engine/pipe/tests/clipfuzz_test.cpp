// The clipping fuzz target's files, on the harness it runs (fuzz/clip_fuzz.h): the seeds are the
// raw encodings of a table of cases (a missing seed is written here, so deleting it renews it),
// every case decodes back to itself and comes out of the clip node cut as expected whichever
// way the feeder hands its clusters over, the seeds and every kept crasher go through the
// harness without breaking what it checks, and the checks do catch a vertex outside the view.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/tests/fuzz_files.h"
#include "engine/pipe/tests/fuzz/clip_fuzz.h"

namespace {

const std::filesystem::path FuzzDir = CORVEL_CLIP_FUZZ_DIR;

const RGBA Red = {255, 0, 0, 255};
const RGBA Blue = {0, 0, 255, 128};

ClipFuzzVertex At(float x, float y, float z, RGBA colour = Red, float u = 0.0f, float v = 0.0f)
{
    return ClipFuzzVertex{x, y, z, u, v, colour};
}

// Near 0.5, far 10, a 640 x 480 frame buffer at (16, 8).
ClipFuzzCase Triangles(std::vector<ClipFuzzVertex> vertices, std::vector<uint32_t> indices)
{
    ClipFuzzCase c;
    c.nearClip = 0.5f;
    c.farClip = 10.0f;
    c.offsetX = 16;
    c.offsetY = 8;
    c.vertices = std::move(vertices);
    c.indices = std::move(indices);
    return c;
}

ClipFuzzCase Lines(std::vector<ClipFuzzVertex> vertices, std::vector<uint32_t> indices)
{
    ClipFuzzCase c = Triangles(std::move(vertices), std::move(indices));
    c.lines = true;
    return c;
}

ClipFuzzCase Parallel(ClipFuzzCase c)
{
    c.projection = CameraParallel;
    return c;
}

ClipFuzzCase WithInterpolants(ClipFuzzCase c)
{
    c.interpolants = true;
    return c;
}

ClipFuzzCase Flat(ClipFuzzCase c)
{
    c.renderState = true;
    c.shadeMode = 1;
    return c;
}

// A vertex behind the near plane: the triangle's other two edges cross it.
ClipFuzzCase OneBehindNear()
{
    return Triangles({At(0.5f, 0.5f, 2.0f, Red, 0.0f, 0.0f), At(1.5f, 0.5f, 2.0f, Blue, 1.0f, 0.0f),
                      At(0.05f, 0.05f, 0.1f, Red, 0.5f, 1.0f)},
                     {0, 1, 2});
}

// At depth 1 the corner vertex is above and left of the view: top cuts it off into a
// quadrilateral, one of whose new corners is still left, which left cuts into a pentagon.
ClipFuzzCase AcrossTopLeftCorner()
{
    return Triangles({At(-0.2f, -0.2f, 1.0f), At(0.5f, 0.1f, 1.0f), At(0.1f, 0.5f, 1.0f)},
                     {0, 1, 2});
}

struct TableCase {
    const char *name;
    ClipFuzzCase fuzzCase;
    int32_t output;
    uint32_t primitivesOut;
    uint32_t verticesOut;
    uint32_t interpolants;
};

std::vector<TableCase> CaseTable()
{
    const ClipFuzzCase inside =
        Triangles({At(0.2f, 0.2f, 1.0f), At(0.8f, 0.2f, 1.0f), At(0.2f, 0.8f, 1.0f)}, {0, 1, 2});
    const ClipFuzzCase beyondFar =
        Triangles({At(2.0f, 2.0f, 20.0f), At(8.0f, 2.0f, 20.0f), At(2.0f, 8.0f, 20.0f)}, {0, 1, 2});
    ClipFuzzCase insideAndBeyond = Triangles(
        {At(0.2f, 0.2f, 1.0f), At(0.8f, 0.2f, 1.0f), At(0.2f, 0.8f, 1.0f), At(2.0f, 2.0f, 20.0f),
         At(8.0f, 2.0f, 20.0f), At(2.0f, 8.0f, 20.0f)},
        {3, 4, 5, 0, 1, 2});
    // Every corner outside a different plane: none shared, yet nothing of it is in the view.
    const ClipFuzzCase aroundTheView = Triangles(
        {At(-1.0f, 0.5f, 1.0f), At(-0.5f, -1.0f, 1.0f), At(-3.0f, -3.0f, 1.0f)}, {0, 1, 2});
    return {
        {"inside", inside, 0, 1, 3, 0},
        {"one behind the near plane", OneBehindNear(), 0, 2, 5, 0},
        {"one behind the near plane, flat", Flat(OneBehindNear()), 0, 2, 5, 0},
        {"one behind the near plane, interpolants", WithInterpolants(OneBehindNear()), 0, 2, 5,
         2},
        {"across the top-left corner", AcrossTopLeftCorner(), 0, 3, 7, 0},
        {"across the top-left corner, interpolants", WithInterpolants(AcrossTopLeftCorner()), 0,
         3, 7, 4},
        {"beyond the far plane", beyondFar, 1, 0, 3, 0},
        {"inside and beyond the far plane", insideAndBeyond, 0, 1, 6, 0},
        {"outside without a shared plane", aroundTheView, 1, 0, 3, 0},
        {"parallel across the right side",
         Parallel(Triangles({At(0.5f, 0.5f, 1.0f), At(1.5f, 0.5f, 1.0f), At(0.5f, 0.8f, 1.0f)},
                            {0, 1, 2})),
         0, 2, 5, 0},
        {"parallel beyond the bottom",
         Parallel(Triangles({At(0.2f, 1.5f, 1.0f), At(0.8f, 1.5f, 1.0f), At(0.2f, 2.5f, 1.0f)},
                            {0, 1, 2})),
         1, 0, 3, 0},
        {"line from inside to behind the near plane",
         Lines({At(0.5f, 0.5f, 2.0f), At(0.05f, 0.05f, 0.1f)}, {0, 1}), 0, 1, 3, 0},
        {"line from inside to behind the near plane, flat",
         Flat(Lines({At(0.5f, 0.5f, 2.0f), At(0.05f, 0.05f, 0.1f)}, {0, 1})), 0, 1, 3, 0},
        {"line across left and right",
         Lines({At(-1.0f, 0.5f, 1.0f, Red), At(2.0f, 0.5f, 1.0f, Blue)}, {0, 1}), 0, 1, 4, 0},
        {"line left of the view", Lines({At(-1.0f, 0.5f, 1.0f), At(-0.5f, 0.2f, 1.0f)}, {0, 1}),
         1, 0, 2, 0},
        {"parallel line beyond the far plane",
         Parallel(Lines({At(0.5f, 0.5f, 12.0f), At(0.2f, 0.2f, 30.0f)}, {0, 1})), 1, 0, 2, 0},
    };
}

std::string FileName(const char *name)
{
    // Runs of anything but letters and digits become one '-'.
    std::string file;
    for (const char *ch = name; *ch; ++ch) {
        if (std::isalnum(static_cast<unsigned char>(*ch))) {
            file += *ch;
        } else if (file.empty() || file.back() != '-') {
            file += '-';
        }
    }
    return file + ".bin";
}

bool SameVertex(const ClipFuzzVertex &a, const ClipFuzzVertex &b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.u == b.u && a.v == b.v &&
           std::memcmp(&a.colour, &b.colour, sizeof(RGBA)) == 0;
}

void ExpectSameCase(const ClipFuzzCase &a, const ClipFuzzCase &b)
{
    EXPECT_EQ(a.projection, b.projection);
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_EQ(a.interpolants, b.interpolants);
    EXPECT_EQ(a.renderState, b.renderState);
    EXPECT_EQ(a.shadeMode, b.shadeMode);
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.vertexSlack, b.vertexSlack);
    EXPECT_EQ(a.indexSlack, b.indexSlack);
    EXPECT_EQ(a.nearClip, b.nearClip);
    EXPECT_EQ(a.farClip, b.farClip);
    EXPECT_EQ(a.offsetX, b.offsetX);
    EXPECT_EQ(a.offsetY, b.offsetY);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    for (size_t i = 0; i < a.vertices.size(); ++i) {
        EXPECT_TRUE(SameVertex(a.vertices[i], b.vertices[i])) << "vertex " << i;
    }
    EXPECT_EQ(a.indices, b.indices);
}

}   // namespace

class ClipFuzzFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClipFuzzStartEngine();
    }

    void TearDown() override
    {
        ClipFuzzStopEngine();
    }
};

TEST_F(ClipFuzzFilesTest, TheSeedsAreTheTableCasesEncoded)
{
    for (const TableCase &t : CaseTable()) {
        SCOPED_TRACE(t.name);
        const std::vector<uint8_t> bytes = ClipFuzzEncode(t.fuzzCase);
        const std::filesystem::path path = FuzzDir / "corpus" / FileName(t.name);
        ExpectSeed(path, bytes);
    }
}

TEST_F(ClipFuzzFilesTest, EveryCaseDecodesToItself)
{
    for (const TableCase &t : CaseTable()) {
        SCOPED_TRACE(t.name);
        const std::vector<uint8_t> bytes = ClipFuzzEncode(t.fuzzCase);
        ClipFuzzCase decoded;
        ASSERT_TRUE(ClipFuzzDecode(bytes.data(), bytes.size(), &decoded));
        ExpectSameCase(decoded, t.fuzzCase);
    }
}

// A header cut short is no case; the quantised form puts coordinates on the planes exactly.
TEST_F(ClipFuzzFilesTest, TheQuantisedFormReachesThePlanes)
{
    ClipFuzzCase decoded;
    const uint8_t shortInput[8] = {};
    EXPECT_FALSE(ClipFuzzDecode(shortInput, sizeof shortInput, &decoded));
    // Perspective triangles, near 1/64 * 32 = 0.5, far 0.5 + 38 / 4 = 10, one vertex of depth
    // code 0xFFF0 (the near plane) with x at its right side (code 1) and y at 0 (code 0), then
    // the far plane (0xFFF1) and the left side.
    const uint8_t input[] = {
        0x00, 0x02, 0, 0,             // flags, Gouraud and read-only memory, no slack
        31, 37,                       // near, far
        0, 0, 0, 0, 0x7F, 0x02, 0xDF, 0x01,   // raster at (0, 0), 640 x 480
        1, 0,                         // two vertices, no triangle
        0xF0, 0xFF, 1, 0, 0, 0, 1, 2, 3, 4,
        0xF1, 0xFF, 0, 1, 255, 255, 9, 9, 9, 9,
    };
    ASSERT_TRUE(ClipFuzzDecode(input, sizeof input, &decoded));
    EXPECT_EQ(decoded.projection, CameraPerspective);
    EXPECT_FALSE(decoded.lines);
    EXPECT_EQ(decoded.nearClip, 0.5f);
    EXPECT_EQ(decoded.farClip, 10.0f);
    EXPECT_EQ(decoded.width, 640);
    EXPECT_EQ(decoded.height, 480);
    ASSERT_EQ(decoded.vertices.size(), 2u);
    EXPECT_EQ(decoded.vertices[0].z, 0.5f);
    EXPECT_EQ(decoded.vertices[0].x, 0.5f) << "the right side at its depth";
    EXPECT_EQ(decoded.vertices[0].y, 0.0f);
    EXPECT_EQ(decoded.vertices[0].colour.alpha, 4);
    EXPECT_EQ(decoded.vertices[1].z, 10.0f);
    EXPECT_EQ(decoded.vertices[1].x, 0.0f);
    EXPECT_EQ(decoded.vertices[1].y, 10.0f);
    EXPECT_EQ(decoded.vertices[1].u, 1.0f);
    EXPECT_TRUE(decoded.indices.empty());
}

// The same cut whether the clusters come as read-only caller memory, exact heap blocks, caller
// memory the node may write in place, or heap blocks with room to spare.
TEST_F(ClipFuzzFilesTest, TheTableCasesAreCutAsExpectedHowEverTheClustersCome)
{
    const int32_t kinds[] = {ClipFuzzExternal, ClipFuzzHeap, ClipFuzzExternalWritable,
                             ClipFuzzHeapSlack};
    const uint32_t slacks[] = {0, 3, 40};
    for (const TableCase &t : CaseTable()) {
        for (int32_t kind : kinds) {
            for (uint32_t slack : slacks) {
                SCOPED_TRACE(std::string(t.name) + ", clusters of kind " + std::to_string(kind) +
                             ", slack " + std::to_string(slack));
                ClipFuzzCase c = t.fuzzCase;
                c.data = kind;
                c.vertexSlack = slack;
                c.indexSlack = slack;
                const ClipFuzzOutcome outcome = ClipFuzzRunCase(c);
                EXPECT_EQ(outcome.output, t.output);
                EXPECT_EQ(outcome.primitivesIn, c.indices.size() / (c.lines ? 2 : 3));
                EXPECT_EQ(outcome.primitivesOut, t.primitivesOut);
                EXPECT_EQ(outcome.verticesIn, c.vertices.size());
                EXPECT_EQ(outcome.verticesOut, t.verticesOut);
                EXPECT_EQ(outcome.interpolants, t.interpolants);
            }
        }
    }
}

TEST_F(ClipFuzzFilesTest, EverySeedAndKeptCrasherRunsWithoutBreakingAnything)
{
    int32_t files = 0;
    for (const char *folder : {"corpus", "regressions"}) {
        for (const std::filesystem::path &path : FuzzInputsIn(FuzzDir / folder)) {
            SCOPED_TRACE(path.string());
            const std::vector<uint8_t> bytes = ReadFileBytes(path);
            ClipFuzzRun(bytes.data(), bytes.size());   // aborts when it breaks
            ++files;
        }
    }
    EXPECT_GE(files, 1);
}

// Straight from the feeder to the checker, primitives nobody clipped: wholly inside they pass;
// one vertex outside (by a plane, or only just) is caught, which is what makes a clip node
// that lets one through fail the target.
TEST_F(ClipFuzzFilesTest, TheChecksCatchAVertexOutsideTheView)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ClipFuzzCase inside =
        Triangles({At(0.2f, 0.2f, 1.0f), At(0.8f, 0.2f, 1.0f), At(0.2f, 0.8f, 1.0f)}, {0, 1, 2});
    ClipFuzzCheckUnclipped(inside);
    ClipFuzzCheckUnclipped(Lines({At(0.2f, 0.2f, 1.0f), At(0.8f, 0.8f, 1.0f)}, {0, 1}));
    const struct {
        const char *name;
        ClipFuzzCase fuzzCase;
    } outside[] = {
        {"behind the near plane", OneBehindNear()},
        {"just left", Triangles({At(-1.0e-7f, 0.2f, 1.0f), At(0.8f, 0.2f, 1.0f),
                                 At(0.2f, 0.8f, 1.0f)},
                                {0, 1, 2})},
        {"a segment beyond the far plane",
         Lines({At(0.2f, 0.2f, 1.0f), At(1.0f, 1.0f, 11.0f)}, {0, 1})},
        {"parallel, right of the view",
         Parallel(Triangles({At(0.2f, 0.2f, 1.0f), At(1.01f, 0.2f, 1.0f), At(0.2f, 0.8f, 1.0f)},
                            {0, 1, 2}))},
    };
    for (const auto &o : outside) {
        SCOPED_TRACE(o.name);
        EXPECT_DEATH(ClipFuzzCheckUnclipped(o.fuzzCase),
                     "an incoming vertex is drawn only when it was inside");
    }
}
