// Immediate-mode 3D (module 0x40A): the module's open and close, which build and destroy its
// generic and platform pipelines, the batch operations (transform, render, end) and the choice
// of current pipelines. The nodes live in im3dnodes.cpp and im3dmangle.cpp; the platform's
// submit node comes through the platform record (pipeplatform.h).
#include "engine/pipe/im3d.h"

#include <cstddef>

#include "engine/core/errors.h"
#include "engine/core/module.h"
#include "engine/pipe/im3d_local.h"
#include "engine/pipe/im3dnodes.h"
#include "engine/pipe/pipeheap.h"
#include "engine/pipe/pipenodes.h"
#include "engine/pipe/pipeplatform.h"

// ---------------------------------------------------------------------------------------------
// Building.

// The descriptors chained through output 0, then each (node, output name) -> node connection;
// unlocked, or null with nothing left.
struct Im3DLink {
    // Both node names are looked up in the pipeline being built, and the output name is looked up
    // on the node found for `from`.
    const char *from;
    const char *output;
    const char *to;
};

template <size_t Count>
static Pipeline *Im3DBuild(NodeDescriptor *const (&nodes)[Count], const Im3DLink *links,
                           size_t linkCount)
{
    // One element more than the nodes, for the null that ends the list.
    NodeDescriptor *list[Count + 1];
    for (size_t i = 0; i < Count; ++i) {
        // A missing descriptor is refused before the pipeline is created, so there is nothing to
        // destroy on this path.
        if (!nodes[i]) {
            return nullptr;
        }
        list[i] = nodes[i];
    }
    list[Count] = nullptr;
    Pipeline *created = PipelineCreate();
    Pipeline *pipeline = PipelineAddNodes(PipelineLock(created), nullptr, list);
    // The first node that isn't found, or connection that fails, makes the pipeline null, and that
    // ends the loop.
    for (size_t k = 0; pipeline && k < linkCount; ++k) {
        NodeInstance *from = PipelineFindNodeByName(pipeline, links[k].from, nullptr);
        NodeInstance *to = PipelineFindNodeByName(pipeline, links[k].to, nullptr);
        pipeline = from && to ? PipelineConnect(pipeline, NodeFindOutputByName(from, links[k].output),
                                                to)
                              : nullptr;
    }
    if (!PipelineUnlock(pipeline)) {
        // The working pointer may be null by now, so the pipeline is destroyed through `created`,
        // which still holds it.
        PipelineDestroy(created);
        return nullptr;
    }
    return pipeline;
}

static Pipeline *Im3DGenericTransform()
{
    // "TransformOut2" (every vertex outside one clip plane) stays unconnected: nothing is
    // stashed and the renders draw nothing.
    NodeDescriptor *const nodes[] = {ImmInstanceGetDescriptor(), TransformGetDescriptor(),
                                     ImmStashGetDescriptor()};
    return Im3DBuild(nodes, nullptr, 0);
}

static Pipeline *Im3DGenericTriangles()
{
    // The main path runs in array order: setup, index mangling, culling, clipping, submit.
    // Reordering the array changes the pipeline.
    NodeDescriptor *const nodes[] = {ImmRenderSetupGetDescriptor(),
                                     ImmMangleTriangleIndicesGetDescriptor(),
                                     CullTriangleGetDescriptor(), ClipTriangleGetDescriptor(),
                                     SubmitTriangleGetDescriptor()};
    // Beside that path, the setup's unindexed output also leads to the mangling node, and the
    // mangling node's second named output also leads to culling, so batches with and without
    // indices go through the same nodes.
    static const Im3DLink links[] = {
        {"ImmRenderSetup.csl", "ImmRenderSetupOutUnindexed", "ImmMangleTriangleIndices.csl"},
        {"ImmMangleTriangleIndices.csl", "ImmRenderSetupInvalidOut", "CullTriangle.csl"},
    };
    return Im3DBuild(nodes, links, 2);
}

static Pipeline *Im3DGenericLines()
{
    // The same shape as the triangle pipeline without a culling node, so the mangling node's extra
    // link goes straight to clipping.
    NodeDescriptor *const nodes[] = {ImmRenderSetupGetDescriptor(),
                                     ImmMangleLineIndicesGetDescriptor(),
                                     ClipLineGetDescriptor(), SubmitLineGetDescriptor()};
    static const Im3DLink links[] = {
        {"ImmRenderSetup.csl", "ImmRenderSetupOutUnindexed", "ImmMangleLineIndices.csl"},
        {"ImmMangleLineIndices.csl", "ImmRenderSetupInvalidOut", "ClipLine.csl"},
    };
    return Im3DBuild(nodes, links, 2);
}

static Pipeline *Im3DPlatformTransform()
{
    // There is no transform node: the instance node feeds the stash directly, which is why the
    // stash then has no camera or screen vertices.
    NodeDescriptor *const nodes[] = {ImmInstanceGetDescriptor(), ImmStashGetDescriptor()};
    return Im3DBuild(nodes, nullptr, 0);
}

static Pipeline *Im3DPlatformRender(NodeDescriptor *submit)
{
    NodeDescriptor *const nodes[] = {ImmRenderSetupGetDescriptor(), submit};
    // Not static, unlike the generic tables, because the target's name comes from the driver's
    // descriptor. The null test only protects this initialiser: Im3DBuild turns a null submit node
    // away before it reads the links.
    const Im3DLink links[] = {
        {"ImmRenderSetup.csl", "ImmRenderSetupOutUnindexed", submit ? submit->name : ""},
    };
    return Im3DBuild(nodes, links, 1);
}

// ---------------------------------------------------------------------------------------------
// The module.

// The render slots a primitive type's pipeline sits in: types 3, 5, 4, 1, 2, 6 in slot order.
static int32_t Im3DSlotOfType(int32_t type)
{
    // Indexed by primitive type, with entry 0 as filler. Types and slots differ in order: type 4,
    // a strip, gives slot 3, while type 5, a fan, gives slot 2.
    static const int32_t Slots[] = {-1,
                                    Im3DSlotLineList,
                                    Im3DSlotPolyLine,
                                    Im3DSlotTriList,
                                    Im3DSlotTriStrip,
                                    Im3DSlotTriFan,
                                    Im3DSlotPointList};
    return type >= 1 && type <= 6 ? Slots[type] : -1;
}

// The slots in each group share one generic pipeline. The point list is in neither group, so its
// slot stays null until a pipeline is set for it.
static const int32_t Im3DTriangleSlots[] = {Im3DSlotTriList, Im3DSlotTriFan, Im3DSlotTriStrip};
static const int32_t Im3DLineSlots[] = {Im3DSlotLineList, Im3DSlotPolyLine};
static const int32_t Im3DRenderTypes[] = {3, 5, 4, 1, 2};

static void Im3DDestroyPipelines(Im3DGlobals *g)
{
    // 1-2: the platform pipelines, each once.
    for (int32_t type : Im3DRenderTypes) {
        // Null takes an application's pipeline out of the slot. Only the module's own pipelines
        // are destroyed here, never one that was set from outside.
        Im3DSetRenderPipeline(nullptr, type);
    }
    // The render slots hold the same platform pipeline, so it is destroyed through one of them and
    // the loop below then clears the rest.
    PipelineDestroy(g->platform[Im3DSlotTriList]);
    for (int32_t slot = Im3DSlotTriList; slot < Im3DSlotCount; ++slot) {
        g->platform[slot] = nullptr;
    }
    Im3DSetTransformPipeline(nullptr);
    PipelineDestroy(g->platform[Im3DSlotTransform]);
    g->platform[Im3DSlotTransform] = nullptr;
    // 3-4: the generic ones.
    PipelineDestroy(g->generic[Im3DSlotTriList]);
    // The triangle list slot above stands for the fan and strip too, and this one stands for the
    // polyline.
    PipelineDestroy(g->generic[Im3DSlotLineList]);
    PipelineDestroy(g->generic[Im3DSlotTransform]);
    *g = Im3DGlobals{};
}

// Returns 0 on failure and leaves whatever is already in the slice for Im3DDestroyPipelines, which
// the open calls next.
static int32_t Im3DBuildPipelines(Im3DGlobals *g)
{
    g->generic[Im3DSlotTransform] = g->current[Im3DSlotTransform] = Im3DGenericTransform();
    Pipeline *triangles = Im3DGenericTriangles();
    Pipeline *lines = Im3DGenericLines();
    if (!g->generic[Im3DSlotTransform] || !triangles || !lines) {
        // These two are not in the slice yet, so the caller's cleanup could not reach them. The
        // transform pipeline is already there and is left to that cleanup.
        PipelineDestroy(triangles);
        PipelineDestroy(lines);
        return 0;
    }
    for (int32_t slot : Im3DTriangleSlots) {
        g->generic[slot] = g->current[slot] = triangles;
    }
    for (int32_t slot : Im3DLineSlots) {
        g->generic[slot] = g->current[slot] = lines;
    }

    const PipelinePlatform *platform = PipelineGetPlatform();
    if (!platform || !platform->submitNoLight) {
        return 1;   // the null driver: the generic pipelines stay current
    }
    g->platform[Im3DSlotTransform] = Im3DPlatformTransform();
    if (!g->platform[Im3DSlotTransform]) {
        return 0;
    }
    // The platform entry has just been filled, so null now selects it and the generic transform
    // stops being current.
    Im3DSetTransformPipeline(nullptr);
    Pipeline *render = Im3DPlatformRender(platform->submitNoLight());
    if (!render) {
        return 0;
    }
    for (int32_t type : Im3DRenderTypes) {
        // The entry must be filled before the call below, which reads it to choose the fallback.
        g->platform[Im3DSlotOfType(type)] = render;
        Im3DSetRenderPipeline(nullptr, type);
    }
    return 1;
}

static void *Im3DModuleOpen(void *globals, int32_t offset, int32_t)
{
    // A second open while the module is open fails and leaves the existing slice as it was.
    if (Im3DGetGlobals()) {
        return nullptr;
    }
    // The offset comes first because Im3DGetGlobals, and the set operations used while building,
    // find the slice through it.
    Im3DSetGlobalsOffset(offset);
    Im3DGlobals *g = Im3DGetGlobals();
    *g = Im3DGlobals{};
    if (!Im3DBuildPipelines(g)) {
        // The pipelines go while the offset is still valid, since the destruction calls the set
        // operations. Only then is the slice given up.
        Im3DDestroyPipelines(g);
        Im3DSetGlobalsOffset(-1);
        return nullptr;
    }
    return globals;
}

static void *Im3DModuleClose(void *globals, int32_t, int32_t)
{
    Im3DGlobals *g = Im3DGetGlobals();
    if (g) {
        // The same order as in a failed open: pipelines first, offset last.
        Im3DDestroyPipelines(g);
    }
    Im3DSetGlobalsOffset(-1);
    return globals;
}

const EngineModule Im3DModule = {0x40A, int32_t(sizeof(Im3DGlobals)), Im3DModuleOpen,
                                 Im3DModuleClose};

// ---------------------------------------------------------------------------------------------
// Current pipelines.

Pipeline *Im3DSetTransformPipeline(Pipeline *pipeline)
{
    Im3DGlobals *g = Im3DGetGlobals();
    if (!g) {
        return nullptr;
    }
    Pipeline *fallback = g->platform[Im3DSlotTransform] ? g->platform[Im3DSlotTransform]
                                                         : g->generic[Im3DSlotTransform];
    // The pipeline is only pointed to, so one passed in must outlive its time as the current one.
    g->current[Im3DSlotTransform] = pipeline ? pipeline : fallback;
    return g->current[Im3DSlotTransform];
}

Pipeline *Im3DSetRenderPipeline(Pipeline *pipeline, int32_t type)
{
    Im3DGlobals *g = Im3DGetGlobals();
    const int32_t slot = Im3DSlotOfType(type);
    // The type is checked before the module, so a bad type records its error even while the module
    // is closed.
    if (slot < 0) {
        ErrorSet(ErrorModuleCore, ErrorIm3DPrimitiveType);
        return nullptr;
    }
    if (!g) {
        return nullptr;
    }
    // The order is the given pipeline, the platform's, then the generic one. For type 6 the last
    // two are null, so passing null empties the slot.
    g->current[slot] = pipeline ? pipeline : g->platform[slot] ? g->platform[slot] : g->generic[slot];
    return g->current[slot];
}

Pipeline *Im3DGetTransformPipeline()
{
    Im3DGlobals *g = Im3DGetGlobals();
    return g ? g->current[Im3DSlotTransform] : nullptr;
}

Pipeline *Im3DGetRenderPipeline(int32_t type)
{
    Im3DGlobals *g = Im3DGetGlobals();
    const int32_t slot = Im3DSlotOfType(type);
    if (slot < 0) {
        ErrorSet(ErrorModuleCore, ErrorIm3DPrimitiveType);
        return nullptr;
    }
    // Type 6 gives null without an error until a pipeline has been set for it.
    return g ? g->current[slot] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The batch.

Im3DVertex *Im3DTransform(Im3DVertex *vertices, int32_t count, const Matrix *localToWorld,
                          uint32_t flags)
{
    Im3DGlobals *g = Im3DGetGlobals();
    if (!g) {
        ErrorSet(ErrorModuleCore, ErrorNotReady);
        return nullptr;
    }
    // A count of 65536 passes and 65537 is refused. These checks come before anything is written,
    // so a refused call leaves an open batch alone.
    if (count > Im3DMaxVertices) {
        ErrorSet(ErrorModuleCore, ErrorIm3DTooManyVertices);
        return nullptr;
    }
    if (count < 0 || (!vertices && count > 0)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    // Only a count of 0 gets here with null vertices. Non-null vertices with a count of 0 go on
    // and open an empty batch.
    if (!vertices) {
        return nullptr;   // nothing to draw: no batch is opened
    }
    // The batch record is the input of the execution below, so it is filled first.
    g->batch = Im3DBatch{uint32_t(count), vertices, int32_t(sizeof(Im3DVertex)), flags,
                         localToWorld};
    // Cleared so that an execution that never reaches the stash node leaves null object vertices,
    // not those of the previous batch.
    g->stash = Im3DStash{};
    // The last argument, 1, has the heap reset before the run; renders pass 0.
    const Pipeline *executed = PipelineExecute(g->current[Im3DSlotTransform], &g->batch, 1);
    // What the stash points into is the heap's as of this execution's reset; a later reset
    // (another top-level execution) takes it away.
    g->stash.heapResets = PipelineHeapGetResetCount(PipelineGetHeap());
    return executed ? vertices : nullptr;
}

// The index count a render of the type uses: lines in pairs, triangles in threes.
static int32_t Im3DRoundCount(int32_t type, int32_t count)
{
    // An odd index has no partner: 7 becomes 6.
    if (type == Im3DLineList) {
        return count - count % 2;
    }
    // Left-over indices are dropped: 8 becomes 6. Strips, fans and polylines keep their count.
    if (type == Im3DTriList) {
        return count - count % 3;
    }
    return count;
}

static int32_t Im3DRender(int32_t type, const uint32_t *indices, int32_t count, bool indexed)
{
    Im3DGlobals *g = Im3DGetGlobals();
    if (!g || !g->batch.vertices) {
        ErrorSet(ErrorModuleCore, ErrorIm3DNoBatch);
        return 0;
    }
    // Type 6 stops here although it has a slot. Past this test the slot lookup below cannot give
    // -1.
    if (type < Im3DLineList || type > Im3DTriFan) {
        ErrorSet(ErrorModuleCore, ErrorIm3DPrimitiveType);
        return 0;
    }
    if (count < 0 || (indexed && !indices && count > 0)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    // Another top-level execution (an Atomic, a WorldSector) reset the heap the batch lives in.
    if (g->stash.heapResets != PipelineHeapGetResetCount(PipelineGetHeap())) {
        ErrorSet(ErrorModuleCore, ErrorIm3DNoBatch);
        return 0;
    }
    Im3DStash *stash = &g->stash;
    stash->indices = indexed ? indices : nullptr;
    stash->primitiveType = type;
    // Without indices the count is the batch's vertex count and is passed on unrounded.
    stash->indexCount = indexed ? Im3DRoundCount(type, count) : count;
    // Read at each render, so a pipeline set between two renders of one batch applies to the
    // second.
    stash->pipeline = g->current[Im3DSlotOfType(type)];
    // Renders keep the heap: the stashed data lives there.
    return PipelineExecute(stash->pipeline, stash, 0) != nullptr;
}

int32_t Im3DRenderIndexedPrimitive(int32_t type, const uint32_t *indices, int32_t count)
{
    return Im3DRender(type, indices, count, true);
}

int32_t Im3DRenderPrimitive(int32_t type)
{
    Im3DGlobals *g = Im3DGetGlobals();
    // The cast cannot overflow, as a batch holds at most 65536 vertices. With the module closed,
    // the 0 is harmless because Im3DRender reports the missing batch.
    const int32_t count = g ? int32_t(g->batch.vertexCount) : 0;
    return Im3DRender(type, nullptr, count, false);
}

int32_t Im3DEnd()
{
    Im3DGlobals *g = Im3DGetGlobals();
    // Ending without an open batch returns 0 and records no error.
    if (!g || !g->batch.vertices) {
        return 0;
    }
    // Null vertices mark the batch as closed, and later renders are refused on that.
    g->batch = Im3DBatch{};
    g->stash = Im3DStash{};
    return 1;
}
