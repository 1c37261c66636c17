// The triangle-strip builder behind the meshes module's strip hook: MeshSetBuild calls it for
// Geometries flagged GeomTriStrip and Worlds with flag 0x01. Per Material group a greedy
// stripper on edge adjacency starts each strip at the least-connected triangle left, grows it
// both ways across shared edges (a swap vertex where it must turn) and joins the group's strips
// into one with degenerate triangles.
#pragma once

#include <cstdint>

struct MeshBuilder;
struct MeshSet;

// The MeshSet (flags MeshTriStrip, one strip per Material in material order) of the builder's
// triangles; the user value is not used (0). The builder is left as it is. Null without memory
// (0x80000013, everything the build allocated freed) or beyond MeshSetMaxMeshes Materials
// (0x80000016).
//
// A triangle with a repeated index has no third vertex to grow across and touches its own
// edges: it is given no neighbours and becomes a strip of its own. Decoded as OpenGL does (odd
// positions flipped), a Mesh's strip holds every triangle of its Material without a repeated
// index exactly once, in its own winding, and otherwise only triangles with two equal indices.
MeshSet *TriStripBuild(MeshBuilder *builder, int32_t userValue);

// What the builder has done in this process (the counts only grow): builds that made a
// MeshSet, the strips they grew before joining, and the indices of their joined strips.
struct TriStripCounters {
    uint64_t builds;
    uint64_t strips;
    uint64_t indices;
};
TriStripCounters TriStripGetCounters();
