// The per-vertex work of the material-effect passes on small meshes with known answers: the
// environment-map coordinates of normals in the map's frame, and the bump shift of a right
// triangle's and a square strip's coordinates towards a far light, indexed and unindexed, with
// the meshes that shift nothing (a strip without a whole triangle, other primitive types,
// indices beyond the vertices).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/matrix.h"
#include "engine/pipe/stdclusters.h"
#include "engine/plugins/matfx_local.h"

namespace {

Matrix Identity()
{
    Matrix m = {};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.flags = MatrixIdentity | MatrixOrthonormal;
    return m;
}

// Turned about y so that the map's x axis is the object's z.
Matrix ZIsMapX()
{
    Matrix m = Identity();
    m.right = {0, 0, -1};
    m.at = {1, 0, 0};
    m.flags = 0;
    return m;
}

InstanceVertex Vertex(Vector position, float u, float v, Vector normal = {0, 0, 1})
{
    InstanceVertex vertex = {};
    vertex.position = position;
    vertex.normal = normal;
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

}   // namespace

TEST(MatFxCoordinatesTest, EnvironmentCoordinatesComeFromTheNormalInTheMapFrame)
{
    const struct {
        const char *name;
        Vector normal;
        Matrix toMap;
        float u, v;
    } cases[] = {
        {"facing the map", {0, 0, 1}, Identity(), 0.5f, -0.5f},
        {"along its x", {1, 0, 0}, Identity(), 1.0f, -0.5f},
        {"along its y", {0, 1, 0}, Identity(), 0.5f, -1.0f},
        {"against its x", {-1, 0, 0}, Identity(), 0.0f, -0.5f},
        {"the object's z, the map's x", {0, 0, 1}, ZIsMapX(), 1.0f, -0.5f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Two vertices with a stride longer than the record: only the normals are read.
        struct Padded {
            InstanceVertex vertex;
            float pad[3];
        } vertices[2] = {{Vertex({5, 6, 7}, 9, 9, c.normal), {}},
                         {Vertex({0, 0, 0}, 9, 9, c.normal), {}}};
        float uvs[4] = {};
        MatFxEnvMapCoordinates(uvs, reinterpret_cast<const uint8_t *>(vertices), sizeof(Padded),
                               2, &c.toMap);
        for (int32_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(uvs[2 * k], c.u, 1e-6f);
            EXPECT_NEAR(uvs[2 * k + 1], c.v, 1e-6f);
        }
    }
}

namespace {

// The square (0, 0) (1, 0) (0, 1) (1, 1) in x, y with u = x and v = y, facing +z.
std::vector<InstanceVertex> Square()
{
    return {Vertex({0, 0, 0}, 0, 0), Vertex({1, 0, 0}, 1, 0), Vertex({0, 1, 0}, 0, 1),
            Vertex({1, 1, 0}, 1, 1)};
}

struct BumpCase {
    const char *name;
    std::vector<InstanceVertex> vertices;
    std::vector<uint32_t> indices;   // empty: unindexed
    int32_t primitiveType;
    int32_t primitiveCount;
    std::vector<bool> shifted;       // per vertex
};

std::vector<float> Shift(const BumpCase &c, Vector light, float shift)
{
    MatFxBumpMesh mesh = {};
    mesh.vertices = reinterpret_cast<const uint8_t *>(c.vertices.data());
    mesh.stride = sizeof(InstanceVertex);
    mesh.vertexCount = uint32_t(c.vertices.size());
    mesh.indices = c.indices.empty() ? nullptr : c.indices.data();
    mesh.indexCount = uint32_t(c.indices.size());
    mesh.primitiveType = c.primitiveType;
    mesh.primitiveCount = c.primitiveCount;
    mesh.light = light;
    mesh.shift = shift;
    std::vector<float> uvs(2 * c.vertices.size(), -99.0f);
    std::vector<uint8_t> handled(c.vertices.size(), 7);
    MatFxBumpCoordinates(uvs.data(), handled.data(), &mesh);
    return uvs;
}

}   // namespace

// A light far along +x moves every used vertex by -shift in u (towards the light, for the
// negated coefficient the passes use); one far along +y by +shift in v on the tangent frame
// (t, t x n), whose second axis points down the texture. Vertices no index reaches keep their
// own coordinates.
TEST(MatFxCoordinatesTest, BumpCoordinatesMoveTowardsTheLightOnEveryTriangleWalk)
{
    const std::vector<InstanceVertex> square = Square();
    const BumpCase cases[] = {
        {"an indexed list", square, {0, 1, 2, 1, 3, 2}, 3, 2, {true, true, true, true}},
        {"an unindexed list walks the vertices in order", square, {}, 3, 1,
         {true, true, true, false}},
        {"an indexed strip", square, {0, 1, 2, 3}, 4, 2, {true, true, true, true}},
        {"an unindexed strip", square, {}, 4, 2, {true, true, true, true}},
        {"a strip cut to the indices it has", square, {0, 1, 2}, 4, 5, {true, true, true, false}},
        {"a strip of two indices", square, {0, 1}, 4, 0, {false, false, false, false}},
        {"a fan", square, {0, 1, 2, 3}, 5, 2, {false, false, false, false}},
        {"a point list", square, {}, 6, 4, {false, false, false, false}},
        {"a list whose second triangle leaves the vertices", square, {0, 1, 2, 1, 9, 3}, 3, 2,
         {true, true, true, false}},
    };
    constexpr float shift = -0.125f;   // coefficient 0.5 over a raster 4 wide
    constexpr float far = 1.0e5f;
    for (const BumpCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> alongX = Shift(c, Vector{far, 0, 0}, shift);
        const std::vector<float> alongY = Shift(c, Vector{0, far, 0}, shift);
        for (size_t k = 0; k < c.vertices.size(); ++k) {
            SCOPED_TRACE(k);
            const float moved = c.shifted[k] ? 1.0f : 0.0f;
            EXPECT_NEAR(alongX[2 * k], c.vertices[k].u - moved * shift, 1e-4f);
            EXPECT_NEAR(alongX[2 * k + 1], c.vertices[k].v, 1e-4f);
            EXPECT_NEAR(alongY[2 * k], c.vertices[k].u, 1e-4f);
            EXPECT_NEAR(alongY[2 * k + 1], c.vertices[k].v + moved * shift, 1e-4f);
        }
    }
}

// The light diagonally above the surface: the shift has length |shift| in the light's
// direction, not the direction's unnormalised components.
TEST(MatFxCoordinatesTest, TheShiftHasTheSameLengthWhateverTheLightsDistance)
{
    const BumpCase triangle = {"", Square(), {0, 1, 2}, 3, 1, {}};
    for (float height : {0.5f, 3.0f, 40.0f}) {
        SCOPED_TRACE(height);
        const std::vector<float> uvs = Shift(triangle, Vector{1000, 1000, height}, -0.25f);
        EXPECT_NEAR(uvs[0], 0.25f * 0.70710678f, 1e-3f);
        EXPECT_NEAR(uvs[1], -0.25f * 0.70710678f, 1e-3f);
    }
}
