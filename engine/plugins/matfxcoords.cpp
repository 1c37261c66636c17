// The per-vertex work of the material-effect passes, apart from OpenGL: environment-map
// coordinates from the normals, and the emboss shift of a bump map's coordinates towards the
// light in each vertex's tangent plane. Entry points MatFxEnvMapCoordinates and
// MatFxBumpCoordinates; depends on the core's vectors and matrices only.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/pipe/stdclusters.h"
#include "engine/plugins/matfx_local.h"

// Copied out: a producer's stride need not keep the floats aligned.
static Vector MatFxVertexVector(const uint8_t *record, size_t offset)
{
    Vector v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

void MatFxEnvMapCoordinates(float *uvs, const uint8_t *vertices, uint32_t stride, uint32_t count,
                            const Matrix *m)
{
    for (uint32_t k = 0; k < count; ++k) {
        const Vector n = MatFxVertexVector(vertices + size_t(k) * stride,
                                           offsetof(InstanceVertex, normal));
        const float x = n.x * m->right.x + n.y * m->up.x + n.z * m->at.x;
        const float y = n.x * m->right.y + n.y * m->up.y + n.z * m->at.y;
        uvs[2 * k] = (x + 1.0f) * 0.5f;
        uvs[2 * k + 1] = (y + 1.0f) * -0.5f;
    }
}

// The vector at unit length; a zero vector (a degenerate triangle, the light on the vertex)
// stays zero and shifts nothing.
static Vector MatFxUnit(const Vector &v)
{
    const float length = std::sqrt(VecDot(v, v));
    return length > 0.0f ? VecScale(v, 1.0f / length) : Vector{0.0f, 0.0f, 0.0f};
}

struct MatFxBumpVertex {
    Vector position;
    Vector normal;
    float u, v;
};

static MatFxBumpVertex MatFxBumpVertexAt(const MatFxBumpMesh *mesh, uint32_t index)
{
    const uint8_t *record = mesh->vertices + size_t(index) * mesh->stride;
    MatFxBumpVertex vertex;
    vertex.position = MatFxVertexVector(record, offsetof(InstanceVertex, position));
    vertex.normal = MatFxVertexVector(record, offsetof(InstanceVertex, normal));
    std::memcpy(&vertex.u, record + offsetof(InstanceVertex, u), sizeof(float));
    std::memcpy(&vertex.v, record + offsetof(InstanceVertex, v), sizeof(float));
    return vertex;
}

// The index positions of the shift: three a triangle of a list, two more than the triangles of
// a strip, cut to what the Mesh has (whole triangles of a list); 0 for other types and for a
// strip without a whole triangle.
static uint32_t MatFxBumpPositions(const MatFxBumpMesh *mesh)
{
    const uint32_t available = mesh->indices ? mesh->indexCount : mesh->vertexCount;
    const int64_t primitives = mesh->primitiveCount > 0 ? mesh->primitiveCount : 0;
    int64_t count = 0;
    if (mesh->primitiveType == 3) {
        count = 3 * primitives;
    } else if (mesh->primitiveType == 4) {
        count = primitives + 2;
    }
    if (count > int64_t(available)) {
        count = available;
    }
    if (mesh->primitiveType == 3) {
        count -= count % 3;
    }
    return count >= 3 ? uint32_t(count) : 0;
}

// The other two positions of a triangle that uses position l: the next two of its triangle in
// a list; in a strip the two before it (the two after it for the first two), ordered by parity
// so that every triangle is walked with the strip's winding. A strip of one triangle has no
// position 3: its second position takes the first triangle as a list would.
static void MatFxBumpNeighbours(int32_t primitiveType, uint32_t l, uint32_t positions,
                                uint32_t *a, uint32_t *b)
{
    if (primitiveType == 3 || (l < 2 && l + 2 >= positions)) {
        const uint32_t first = l - l % 3;
        *a = first + (l % 3 + 1) % 3;
        *b = first + (l % 3 + 2) % 3;
        return;
    }
    const bool even = l % 2 == 0;
    if (l >= 2) {
        *a = even ? l - 2 : l - 1;
        *b = even ? l - 1 : l - 2;
    } else {
        *a = even ? l + 1 : l + 2;
        *b = even ? l + 2 : l + 1;
    }
}

void MatFxBumpCoordinates(float *uvs, uint8_t *handled, const MatFxBumpMesh *mesh)
{
    for (uint32_t k = 0; k < mesh->vertexCount; ++k) {
        const MatFxBumpVertex vertex = MatFxBumpVertexAt(mesh, k);
        uvs[2 * k] = vertex.u;
        uvs[2 * k + 1] = vertex.v;
        handled[k] = 0;
    }
    const uint32_t positions = MatFxBumpPositions(mesh);
    const auto indexAt = [mesh](uint32_t position) {
        return mesh->indices ? mesh->indices[position] : position;
    };
    for (uint32_t l = 0; l < positions; ++l) {
        const uint32_t index = indexAt(l);
        uint32_t a = 0, b = 0;
        MatFxBumpNeighbours(mesh->primitiveType, l, positions, &a, &b);
        const uint32_t indexA = indexAt(a), indexB = indexAt(b);
        if (index >= mesh->vertexCount || indexA >= mesh->vertexCount ||
            indexB >= mesh->vertexCount || handled[index]) {
            continue;
        }
        const MatFxBumpVertex V = MatFxBumpVertexAt(mesh, index);
        const MatFxBumpVertex A = MatFxBumpVertexAt(mesh, indexA);
        const MatFxBumpVertex B = MatFxBumpVertexAt(mesh, indexB);
        // The tangent: the direction in which u grows across the triangle.
        const Vector e1 = VecSub(A.position, V.position);
        const Vector e2 = VecSub(B.position, V.position);
        const Vector t = MatFxUnit(VecSub(VecScale(e1, B.v - V.v), VecScale(e2, A.v - V.v)));
        const Vector bitangent = VecCross(t, V.normal);
        const Vector d = MatFxUnit(VecSub(mesh->light, V.position));
        float qx = VecDot(t, d), qy = VecDot(bitangent, d);
        const float length = std::sqrt(qx * qx + qy * qy);
        if (length > 0.0f) {
            qx /= length;
            qy /= length;
        }
        uvs[2 * index] = V.u - mesh->shift * qx;
        uvs[2 * index + 1] = V.v - mesh->shift * qy;
        handled[index] = 1;
    }
}
