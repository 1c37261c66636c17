// Immediate-mode 3D (module 0x40A): an application's own array of Im3DVertex records, with an
// optional local-to-world matrix, run once through the current transform pipeline and then
// rendered any number of times as lines or triangles, indexed or not, through the current
// render pipeline of the primitive type, until the batch ends. Between the transform and the
// renders the batch lives in the pipeline heap, found through the stash.
//
// Two families of pipelines: the generic ones (the software nodes: transform, cull, clip, the
// driver's 2D functions) and the platform ones, built from the driver's no-light submit node
// when the platform record has one; those are then current.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "engine/pipe/stdclusters.h"

struct EngineModule;

// The layout of InstanceVertex, so that a batch is an object-vertex array as it stands.
struct Im3DVertex {
    Vector position;
    Vector normal;
    RGBA colour;
    float u, v;
};
static_assert(sizeof(Im3DVertex) == 36, "the batch is handed to OpenGL as 36-byte records");
static_assert(sizeof(Im3DVertex) == sizeof(InstanceVertex), "a batch is an object-vertex array");

// Batch flags, given to the transform.
enum Im3DBatchFlags : uint32_t {
    Im3DTextured = 0x01,   // the vertices carry texture coordinates
    Im3DOpaque = 0x02,     // never blended by vertex alpha
};

// The module's own codes, recorded under ErrorModuleCore.
enum Im3DErrorCode : uint32_t {
    ErrorIm3DNoBatch = 35,            // render with no batch open, or its heap data gone
    ErrorIm3DPrimitiveType = 37,      // a type that cannot be rendered (or set)
    ErrorIm3DTooManyVertices = 49,    // a batch of more than Im3DMaxVertices
};

constexpr int32_t Im3DMaxVertices = 65536;

// Pipeline slots: the transform pipeline, then the render pipelines by primitive type.
enum Im3DPipelineSlot : int32_t {
    Im3DSlotTransform = 0,
    Im3DSlotTriList = 1,
    Im3DSlotTriFan = 2,
    Im3DSlotTriStrip = 3,
    Im3DSlotLineList = 4,
    Im3DSlotPolyLine = 5,
    Im3DSlotPointList = 6,
    Im3DSlotCount = 7,
};

// Primitive types (the MeshState values): 1 to 5 render, 6 has a slot and never renders.
enum Im3DPrimitive : int32_t {
    Im3DLineList = 1,
    Im3DPolyLine = 2,
    Im3DTriList = 3,
    Im3DTriStrip = 4,
    Im3DTriFan = 5,
    Im3DPointList = 6,
};

// What the transform received. Written by Im3DTransform, cleared by Im3DEnd.
struct Im3DBatch {
    uint32_t vertexCount;
    Im3DVertex *vertices;            // the caller's; non-null exactly while a batch is open
    int32_t stride;                  // 36
    uint32_t flags;                  // Im3DBatchFlags
    const Matrix *localToWorld;      // null: the vertices are in world space
};

// The transformed batch (written by the stash node; pointers into the pipeline heap, but the
// object vertices, which are the caller's) and the current render request (written by the
// render operations).
struct Im3DStash {
    int32_t vertexCount;
    void *objectVertices;          // null: nothing is stashed, renders draw nothing
    void *cameraVertices;          // or null (platform transform)
    void *screenVertices;          // or null
    MeshState *meshState;
    RenderState *renderState;
    uint32_t batchFlags;           // the batch's flags, for every render's vertex-alpha choice
    uint32_t heapResets;           // the heap's reset count when stashed
    Pipeline *pipeline;
    int32_t primitiveType;
    const uint32_t *indices;       // the caller's, or null for unindexed rendering
    int32_t indexCount;
};

// The module's slice of the engine globals, zeroed at open. The pipeline arrays are written by
// open, close and the two set operations.
struct Im3DGlobals {
    Pipeline *generic[Im3DSlotCount];
    Pipeline *current[Im3DSlotCount];
    Pipeline *platform[Im3DSlotCount];
    Im3DBatch batch;
    Im3DStash stash;
};

extern const EngineModule Im3DModule;

// The module's slice while it is open, else null.
Im3DGlobals *Im3DGetGlobals();

// Opens a batch of `count` vertices and runs the current transform pipeline on it (resetting
// the pipeline heap). The vertices, or null: more than 65,536 (49, the previous batch left as it
// was), a negative count or null vertices with a count (0x80000016), the module closed
// (0x80000018), or a failed execution (the batch then stays open and draws nothing).
Im3DVertex *Im3DTransform(Im3DVertex *vertices, int32_t count, const Matrix *localToWorld,
                          uint32_t flags);
// Renders the open batch as primitives of `type` (1 to 5) through `count` of the caller's
// indices (a line list's count rounded down to even, a triangle list's to a multiple of 3).
// 1 on success; 35 without a batch or once the heap was reset under it, 37 for another type,
// 0x80000016 for a negative count or null indices with a count.
int32_t Im3DRenderIndexedPrimitive(int32_t type, const uint32_t *indices, int32_t count);
// The same over all the batch's vertices.
int32_t Im3DRenderPrimitive(int32_t type);
// Closes the batch (the heap untouched): 1 when one was open.
int32_t Im3DEnd();

// The current transform pipeline becomes `pipeline`, or for null the platform one (the generic
// one without it). The current one; null while the module is closed.
Pipeline *Im3DSetTransformPipeline(Pipeline *pipeline);
// The same for the render pipeline of a primitive type 1 to 6 (37 and null for another).
Pipeline *Im3DSetRenderPipeline(Pipeline *pipeline, int32_t type);
Pipeline *Im3DGetTransformPipeline();
// Null (37) for a type outside 1 to 6.
Pipeline *Im3DGetRenderPipeline(int32_t type);
