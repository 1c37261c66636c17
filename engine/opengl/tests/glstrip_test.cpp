// Triangle strips on the OpenGL driver, on a real window with the pixels read back: a lit,
// wavy grid of two Materials drawn through the default pipelines gives the same picture built
// as triangle lists and built as strips (GeomTriStrip), the strips reaching OpenGL as one
// GL_TRIANGLE_STRIP draw per Mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/opengl/glsubmit.h"
#include "engine/opengl/tests/gl_world_fixture.h"
#include "engine/pipe/pipeline.h"
#include "engine/pipe/stdclusters.h"
#include "engine/world/mesh.h"
#include "engine/world/nodes/defaultpipes.h"

namespace {

struct SubmittedDraw {
    int32_t primitiveType;
    uint32_t indexCount;
    GLenum mode;
};

std::vector<SubmittedDraw> Draws;

// The submit node's own draw, noting what it was given.
int32_t NotingDraw(Packet *packet, PipelineHeap *heap, Cluster *vertices, Cluster *indices,
                   MeshState *mesh)
{
    const int32_t type = mesh ? mesh->primitiveType : -1;
    Draws.push_back({type, indices ? indices->used : 0, GLenum(GlSubmitPrimitiveMode(type))});
    return GlSubmitDefaultDraw(packet, heap, vertices, indices, mesh);
}

class GlStripTest : public GlWorldEngineTest {
protected:
    Material *red = nullptr;
    NodeInstance *submit = nullptr;

    void SetUp() override
    {
        GlWorldEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        WorldAddLight(world, ambient);
        WorldAddLight(world, directional);
        red = MaterialCreate();
        ASSERT_NE(red, nullptr);
        *MaterialGetColour(red) = RGBA{255, 64, 64, 255};
        submit = PipelineFindNodeByName(GetDefaultMaterialPipeline(),
                                        "OpenGLSubmitWithLight.csl", nullptr);
        ASSERT_NE(submit, nullptr);
        ASSERT_EQ(GlSubmitSetDrawFunction(submit, NotingDraw), 1);
    }

    void TearDown() override
    {
        if (submit) {
            GlSubmitSetDrawFunction(submit, nullptr);
        }
        DropAtomic();
        if (red) {
            MaterialDestroy(red);
        }
        GlWorldEngineTest::TearDown();
    }

    // A 16 x 16 grid of 3 x 2.2 facing the camera, gently waved in depth with normals to match,
    // its cells in 4 x 4 checks of the fixture's white Material and the red one; on the
    // fixture's Atomic three units ahead.
    void MakeGrid(uint8_t flags)
    {
        DropAtomic();
        constexpr int32_t n = 16, row = n + 1;
        Geometry *geometry = GeometryCreate(row * row, 2 * n * n, flags);
        ASSERT_NE(geometry, nullptr);
        MorphKey *key = GeometryGetMorphKey(geometry, 0);
        for (int32_t i = 0; i < row; ++i) {
            for (int32_t j = 0; j < row; ++j) {
                const float x = -1.5f + 3.0f * float(j) / n, y = -1.1f + 2.2f * float(i) / n;
                key->vertices[i * row + j] = Vector{x, y, 0.1f * std::sin(3.0f * x)};
                const float nx = 0.3f * std::cos(3.0f * x), ny = 0.3f * std::sin(2.0f * y);
                const float length = std::sqrt(nx * nx + ny * ny + 1.0f);
                key->normals[i * row + j] = Vector{nx / length, ny / length, -1.0f / length};
            }
        }
        GeometryTriangle *triangles = GeometryGetTriangles(geometry);
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = 0; j < n; ++j) {
                const uint16_t a = uint16_t(i * row + j), b = uint16_t(a + row);
                Material *cell = (i / 4 + j / 4) % 2 ? red : material;
                GeometryTriangle *t = triangles + 2 * (i * n + j);
                GeometrySetTriangle(geometry, t, a, uint16_t(b + 1), uint16_t(a + 1));
                GeometrySetTriangle(geometry, t + 1, a, b, uint16_t(b + 1));
                GeometrySetTriangleMaterial(geometry, t, cell);
                GeometrySetTriangleMaterial(geometry, t + 1, cell);
            }
        }
        PlaceGeometry(geometry);
    }
};

}   // namespace

TEST_F(GlStripTest, StripsDrawTheSamePictureAsListsOneStripAMesh)
{
    constexpr uint8_t lit = GeomNormals | GeomLight | GeomModulateMaterialColour;
    const struct {
        const char *name;
        uint8_t flags;
        int32_t primitiveType;
        GLenum mode;
    } builds[] = {
        {"lists", lit, 3, GL_TRIANGLES},
        {"strips", lit | GeomTriStrip, 4, GL_TRIANGLE_STRIP},
    };
    std::vector<WindowPixels> images;
    for (const auto &build : builds) {
        SCOPED_TRACE(build.name);
        MakeGrid(build.flags);
        ASSERT_NE(atomic, nullptr);
        const MeshSet *meshSet = atomic->geometry->meshSet;
        ASSERT_EQ(meshSet->meshCount, 2);
        Draws.clear();
        DrawFrame();
        ASSERT_EQ(Draws.size(), 2u) << "one draw a Mesh";
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(Draws[k].primitiveType, build.primitiveType);
            EXPECT_EQ(Draws[k].mode, build.mode);
            EXPECT_EQ(Draws[k].indexCount, MeshSetGetMeshes(meshSet)[k].indexCount);
        }
        images.push_back(WindowImage());
    }
    // A good part of the window is the grid, in more than a few shades.
    int64_t covered = 0;
    std::vector<uint8_t> reds;
    for (size_t at = 0; at < images[0].size(); at += 4) {
        covered += images[0][at] != 0 || images[0][at + 1] != 0 || images[0][at + 2] != 0;
        reds.push_back(images[0][at]);
    }
    std::sort(reds.begin(), reds.end());
    EXPECT_GT(covered, 40000);
    EXPECT_GT(std::unique(reds.begin(), reds.end()) - reds.begin(), 10);
    int64_t differing = 0;
    for (size_t at = 0; at < images[0].size(); ++at) {
        differing += std::abs(int32_t(images[0][at]) - int32_t(images[1][at])) > 1;
    }
    EXPECT_EQ(differing, 0);
}
