// The four instancing nodes: their descriptors and bodies, and the packets they send, one per
// Mesh of the cache, with the arrays as external data and the MeshState and RenderState of the
// Mesh's Material. Depends on the instance caches, the pipeline core, Atomics, Geometries,
// Materials and WorldSectors.
#include "engine/core/camera.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/core/im2d.h"
#include "engine/core/matrix.h"
#include "engine/image/texture.h"
#include "engine/pipe/pipemodule.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/nodes/instance_local.h"
#include "engine/world/world.h"

// ---------------------------------------------------------------------------------------------
// The descriptors. Every cluster is made here, none is wanted from before.

enum InstanceCluster : uint32_t {
    // These values are positions in the ClusterRef tables below and are passed as the index to
    // ClusterLockWrite, so an enumerator and its table entry must move together. The first four
    // hold for both families.
    InstanceVertices = 0,
    InstanceIndices = 1,
    InstanceMeshState = 2,
    InstanceRenderState = 3,
    InstanceExtensionData = 4,   // platform
    InstanceUVs = 5,             // platform
    // Shares the value 4 with InstanceExtensionData. The two don't clash because PlatformClusters
    // and GenericSectorClusters belong to different descriptors; the index means planes only in a
    // packet of the generic sector node.
    InstancePlanes = 4,          // generic world sector
};

// Listed in InstanceCluster order: entry 4 is the extension data and entry 5 the second UV set.
// Both platform nodes use this table, which lets SendPlatform serve atomics and sectors alike.
static const ClusterRef PlatformClusters[] = {
    {&ClusterObjSpace3DVertices, 0, 0}, {&ClusterIndices, 0, 0},
    {&ClusterMeshState, 0, 0},          {&ClusterRenderState, 0, 0},
    {&ClusterOpenGLExtensionData, 0, 0}, {&ClusterUVs, 0, 0},
};
// Parallel to PlatformClusters, one requirement per cluster in the same order.
static const int32_t PlatformRequirements[] = {ClusterNotWanted, ClusterNotWanted,
                                               ClusterNotWanted, ClusterNotWanted,
                                               ClusterNotWanted, ClusterNotWanted};
static const int32_t IndexedValidity[] = {OutputValid, OutputValid, OutputValid,
                                          OutputValid, OutputValid, OutputValid};
// Differs from IndexedValidity only at position 1, the index cluster, because SendPlatform leaves
// that cluster unset for packets it sends to this output.
static const int32_t UnindexedValidity[] = {OutputValid, OutputInvalid, OutputValid,
                                            OutputValid, OutputValid, OutputValid};

// The order is part of the contract with SendPlatform, which picks an output by number: 0 for
// indexed meshes, 1 for unindexed ones.
static const NodeOutputSpec AtomicOutputs[] = {
    {"AtomicInstanceOut", IndexedValidity, OutputUnchanged},
    {"AtomicInstanceOutUnindexed", UnindexedValidity, OutputUnchanged},
};
// Same two outputs in the same order as for atomics, with OutputInvalid instead of OutputUnchanged
// in the last field.
static const NodeOutputSpec SectorOutputs[] = {
    {"Output", IndexedValidity, OutputInvalid},
    {"OutputUnindexed", UnindexedValidity, OutputInvalid},
};

// Has no entry 4, so SendGeneric must be called with planes false for the atomic node.
static const ClusterRef GenericAtomicClusters[] = {
    {&ClusterObjSpace3DVertices, 0, 0},
    {&ClusterIndices, 0, 0},
    {&ClusterMeshState, 0, 0},
    {&ClusterRenderState, 0, 0},
};
// The atomic list plus the triangle planes at position 4, which is InstancePlanes.
static const ClusterRef GenericSectorClusters[] = {
    {&ClusterObjSpace3DVertices, 0, 0}, {&ClusterIndices, 0, 0}, {&ClusterMeshState, 0, 0},
    {&ClusterRenderState, 0, 0},        {&ClusterTriPlanes, 0, 0},
};
static const int32_t GenericAtomicRequirements[] = {ClusterNotWanted, ClusterNotWanted,
                                                    ClusterNotWanted, ClusterNotWanted};
static const int32_t GenericSectorRequirements[] = {ClusterNotWanted, ClusterNotWanted,
                                                    ClusterNotWanted, ClusterNotWanted,
                                                    ClusterNotWanted};
// Shared by both generic outputs. It has five entries to cover the sector's five clusters; the
// atomic node has four, so the last entry matches no cluster there.
static const int32_t GenericValidity[] = {OutputValid, OutputValid, OutputValid, OutputValid,
                                          OutputValid};
static const NodeOutputSpec GenericAtomicOutputs[] = {
    {"AtomicInstanceOut", GenericValidity, OutputUnchanged},
};
static const NodeOutputSpec GenericSectorOutputs[] = {
    {"Output", GenericValidity, OutputInvalid},
};

// Declared ahead because the descriptors below take the addresses of the bodies, which are defined
// at the end.
static int32_t AtomicInstanceBody(NodeInstance *node, const ExecutionParams *params);
static int32_t SectorInstanceBody(NodeInstance *node, const ExecutionParams *params);
static int32_t GenericAtomicInstanceBody(NodeInstance *node, const ExecutionParams *params);
static int32_t GenericSectorInstanceBody(NodeInstance *node, const ExecutionParams *params);

// Uses the same name string as the generic atomic descriptor; the two differ in body, clusters and
// outputs.
static NodeDescriptor AtomicInstanceDescriptor =
    NodeDescriptorOf("AtomicInstance.csl", AtomicInstanceBody, PlatformClusters,
                     PlatformRequirements, AtomicOutputs);
static NodeDescriptor SectorInstanceDescriptor =
    NodeDescriptorOf("WorldSectorInstance.csl", SectorInstanceBody, PlatformClusters,
                     PlatformRequirements, SectorOutputs);
static NodeDescriptor GenericAtomicInstanceDescriptor =
    NodeDescriptorOf("AtomicInstance.csl", GenericAtomicInstanceBody, GenericAtomicClusters,
                     GenericAtomicRequirements, GenericAtomicOutputs);
static NodeDescriptor GenericSectorInstanceDescriptor =
    NodeDescriptorOf("WorldSectorInstance.csl", GenericSectorInstanceBody,
                     GenericSectorClusters, GenericSectorRequirements, GenericSectorOutputs);

// Returns the one static descriptor, so every caller gets the same address and must not free it.
NodeDescriptor *AtomicInstanceGetDescriptor()
{
    return &AtomicInstanceDescriptor;
}

NodeDescriptor *WorldSectorInstanceGetDescriptor()
{
    return &SectorInstanceDescriptor;
}

NodeDescriptor *GenericAtomicInstanceGetDescriptor()
{
    return &GenericAtomicInstanceDescriptor;
}

NodeDescriptor *GenericWorldSectorInstanceGetDescriptor()
{
    return &GenericSectorInstanceDescriptor;
}

// ---------------------------------------------------------------------------------------------
// Packets.

// What every packet of one execution shares.
struct InstanceSend {
    InstanceCache *cache;
    const MeshSet *meshSet;
    // Decides texturing in FillRenderState, and in the platform bodies whether the second
    // coordinate set is sent.
    uint8_t flags;                // the Geometry's, or the World's for a sector
    Matrix objectToWorld;
    // Identity in the platform family; the generic bodies fill it through CameraMatrixOf.
    Matrix objectToCamera;
    void *source;                 // the Atomic or WorldSector
    const TexCoord *texCoords2;   // the owner's second set, with GeomTextured2; else null
};

// Primitives of `count` entries: never below 0.
static int32_t PrimitiveCountOf(int32_t type, uint32_t count)
{
    // With 7 entries a triangle list gives 2 primitives, the remainder being dropped, while a
    // strip or fan gives 5 and a polyline 6.
    switch (type) {
    case PrimitiveLineList:
        return int32_t(count / 2);
    case PrimitivePolyLine:
        return count >= 1 ? int32_t(count - 1) : 0;
    case PrimitiveTriList:
        return int32_t(count / 3);
    case PrimitiveTriStrip:
    case PrimitiveTriFan:
        // The count is unsigned, so without the test a single entry would wrap: 1 - 2 becomes
        // 4294967295, which turns into -1 as an int32_t.
        return count >= 2 ? int32_t(count - 2) : 0;
    default:   // point list
        return int32_t(count);
    }
}

// One element of the cluster from the pipeline heap; null without memory.
template <typename T>
static T *ClusterElement(Packet *packet, uint32_t index)
{
    // The cluster is locked for writing and given room for exactly one T. The memory isn't
    // constructed here, so callers have to assign the whole element before reading it.
    Cluster *cluster = ClusterInitialize(ClusterLockWrite(packet, index), 1, sizeof(T));
    if (!cluster) {
        return nullptr;
    }
    // Marks the single element as filled; the capacity passed above doesn't do that by itself.
    cluster->used = 1;
    return ClusterElements<T>(cluster);
}

static void FillMeshState(MeshState *state, const InstanceSend &send,
                          const InstanceMeshRecord &record, int32_t type, int32_t primitives)
{
    const Material *material = record.material;
    *state = MeshState{};
    state->flags = send.flags;
    state->material = record.material;
    state->objectToWorld = send.objectToWorld;
    state->objectToCamera = send.objectToCamera;
    // A mesh may have no Material. It then gets full surface coefficients and opaque white, and
    // its texture and pipeline keep the values of a fresh MeshState.
    if (material) {
        state->ambient = material->surfaceProperties.ambient;
        state->specular = material->surfaceProperties.specular;
        state->diffuse = material->surfaceProperties.diffuse;
        state->texture = material->texture;
        state->colour = material->colour;
        state->pipeline = material->pipeline;
    } else {
        state->ambient = state->specular = state->diffuse = 1.0f;
        state->colour = RGBA{255, 255, 255, 255};
    }
    state->primitiveType = type;
    state->primitiveCount = primitives;
    // Counts the vertices of this mesh alone, not of the whole cache, in line with the vertex
    // cluster, which starts at the mesh's first vertex.
    state->vertexCount = int32_t(record.vertexCount);
    state->mesh = record.mesh;
    state->sourceObject = send.source;
}

// The default render state with the Material's texture when the owner is textured (in
// `texturedMask`); vertex alpha for a translucent Material colour, cleared for an opaque one
// unless `keepVertexAlpha`.
static void FillRenderState(RenderState *state, const RenderState &defaults,
                            const Material *material, uint8_t flags, uint8_t texturedMask,
                            bool keepVertexAlpha)
{
    *state = defaults;
    const Texture *texture = material ? material->texture : nullptr;
    // Needs both the owner's flag and a texture on the Material. The mask comes from the caller:
    // SendPlatform tests GeomTexturedMask, SendGeneric only GeomTextured.
    if ((flags & texturedMask) && texture) {
        state->textureRaster = texture->raster;
        state->addressU = texture->addressingU;
        state->addressV = texture->addressingV;
        state->filter = texture->filterMode;
    } else {
        // Clears whatever raster the defaults carried, so an untextured mesh can't pick one up.
        // Addressing and filter stay at their defaults.
        state->textureRaster = nullptr;
    }
    // Alpha 255 counts as opaque and anything lower as translucent, so 254 already sets the flag.
    // A missing Material counts as opaque.
    const bool translucent = material && material->colour.alpha != 255;
    if (translucent) {
        state->flags |= RenderFlagVertexAlpha;
    } else if (!keepVertexAlpha) {
        // Only the platform path gets here, since it passes keepVertexAlpha as false. In the
        // generic path an opaque mesh keeps the flag as the defaults have it.
        state->flags &= ~RenderFlagVertexAlpha;
    }
}

// A packet whose clusters could not be made: no memory in the pipeline heap.
static int32_t SendFailed(Packet *packet)
{
    // The packet was created but not dispatched, so it is still this node's to destroy. The 0
    // returned is passed on as the body's failure result.
    PacketDestroy(packet);
    return 0;
}

static int32_t SendPlatform(NodeInstance *node, const ExecutionParams *params,
                            const InstanceSend &send)
{
    const PipelineGlobals *globals = PipelineGetGlobals();
    if (!globals) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    const InstanceCache *cache = send.cache;
    // A property of the MeshSet, hence decided once: all packets of one execution go to the same
    // output.
    const bool unindexed = (send.meshSet->flags & MeshUnindexed) != 0;
    const int32_t type = MeshSetPrimitiveType(send.meshSet);
    const char *fast = static_cast<const char *>(cache->fastVertices);
    // The success test is repeated before each mesh, so once the execution has stopped succeeding
    // no further packets are built.
    for (uint32_t m = 0; m < cache->meshCount && PipelineExecutionSucceeding(); ++m) {
        const InstanceMeshRecord &record = cache->meshes[m];
        if (record.vertexCount == 0 || record.indexCount == 0) {
            continue;   // nothing to draw
        }
        Packet *packet = PacketCreate(node);
        // Packets dispatched for earlier meshes stay sent; only the remaining ones are given up.
        if (!packet) {
            return 0;
        }
        // The cache holds the vertices of all its meshes in one array, and each packet gets its
        // own slice. With firstVertex 100 and vertexCount 40 the cluster covers elements 100 to
        // 139.
        if (!ClusterSetExternalData(ClusterLockWrite(packet, InstanceVertices),
                                    cache->vertices + record.firstVertex,
                                    sizeof(InstanceVertex), record.vertexCount)) {
            return SendFailed(packet);
        }
        MeshState *state = ClusterElement<MeshState>(packet, InstanceMeshState);
        RenderState *render = ClusterElement<RenderState>(packet, InstanceRenderState);
        // Filled below with the mesh's address inside fastVertices, or null if the cache has none,
        // plus its vertex range. The address is a byte offset, firstVertex times the vertex size,
        // widened to size_t before multiplying so that it can't overflow 32 bits.
        OpenGLExtensionElement *extension =
            ClusterElement<OpenGLExtensionElement>(packet, InstanceExtensionData);
        // One test covers all three elements, so nothing is written through a null pointer and a
        // partly built packet is destroyed as a whole.
        if (!state || !render || !extension) {
            return SendFailed(packet);
        }
        // Primitives are counted from indexCount even for an unindexed mesh, where the record
        // still carries the count but no index cluster is sent.
        FillMeshState(state, send, record, type, PrimitiveCountOf(type, record.indexCount));
        FillRenderState(render, globals->defaultRenderState, record.material, send.flags,
                        GeomTexturedMask, false);
        *extension = OpenGLExtensionElement{
            fast ? const_cast<char *>(fast) + size_t(record.firstVertex) * sizeof(InstanceVertex)
                 : nullptr,
            record.firstVertex, record.vertexCount};
        // In the fast block the second set follows directly after all the vertices of the cache,
        // not after those of each mesh. With 300 vertices in the cache and firstVertex 100, the
        // data starts at 300 vertex sizes plus 100 TexCoord sizes. Without a fast block the
        // owner's own array is used with the same firstVertex, so that array has to be in cache
        // vertex order.
        if (send.texCoords2) {
            const TexCoord *set =
                fast ? reinterpret_cast<const TexCoord *>(
                           fast + size_t(cache->vertexCount) * sizeof(InstanceVertex))
                     : send.texCoords2;
            if (!ClusterSetExternalData(ClusterLockWrite(packet, InstanceUVs),
                                        const_cast<TexCoord *>(set + record.firstVertex),
                                        sizeof(TexCoord), record.vertexCount)) {
                return SendFailed(packet);
            }
        }
        // Must agree with the output chosen below: the index cluster is set exactly when the
        // packet goes to output 0, which declares it valid.
        if (!unindexed &&
            !ClusterSetExternalData(ClusterLockWrite(packet, InstanceIndices), record.indices,
                                    sizeof(uint32_t), record.indexCount)) {
            return SendFailed(packet);
        }
        // Hands the packet on, so it must be complete by now; nothing touches it afterwards.
        NodeDispatch(node, unindexed ? 1 : 0, params);
    }
    // Reached when every mesh was sent or skipped, and also when the loop ended because the
    // execution stopped succeeding.
    return 1;
}

static int32_t SendGeneric(NodeInstance *node, const ExecutionParams *params,
                           const InstanceSend &send, bool planes)
{
    const PipelineGlobals *globals = PipelineGetGlobals();
    if (!globals) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    const InstanceCache *cache = send.cache;
    for (uint32_t m = 0; m < cache->meshCount && PipelineExecutionSucceeding(); ++m) {
        const InstanceMeshRecord &record = cache->meshes[m];
        if (record.vertexCount == 0 || record.indexCount == 0) {
            continue;
        }
        Packet *packet = PacketCreate(node);
        if (!packet) {
            return 0;
        }
        // Vertices and indices are always both set here, as the generic nodes have a single,
        // indexed output.
        if (!ClusterSetExternalData(ClusterLockWrite(packet, InstanceVertices),
                                    cache->vertices + record.firstVertex,
                                    sizeof(InstanceVertex), record.vertexCount) ||
            !ClusterSetExternalData(ClusterLockWrite(packet, InstanceIndices), record.indices,
                                    sizeof(uint32_t), record.indexCount)) {
            return SendFailed(packet);
        }
        // One entry of two uint32_t values per triangle, so the length follows the index count: 30
        // indices give 10 entries of 8 bytes. The test of planes comes first, so cluster 4 is
        // never locked for an atomic.
        if (planes && !ClusterSetExternalData(ClusterLockWrite(packet, InstancePlanes),
                                              record.planes, 2 * sizeof(uint32_t),
                                              record.indexCount / 3)) {
            return SendFailed(packet);
        }
        MeshState *state = ClusterElement<MeshState>(packet, InstanceMeshState);
        RenderState *render = ClusterElement<RenderState>(packet, InstanceRenderState);
        if (!state || !render) {
            return SendFailed(packet);
        }
        // Always a triangle list, whatever the MeshSet's own type, so the indices in a generic
        // cache record have to form separate triangles.
        FillMeshState(state, send, record, PrimitiveTriList, int32_t(record.indexCount / 3));
        FillRenderState(render, globals->defaultRenderState, record.material, send.flags,
                        GeomTextured, true);
        NodeDispatch(node, 0, params);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The bodies. The data pointer is the Atomic or the WorldSector.

static bool AtomicHasMeshes(const Atomic *atomic)
{
    // Each test guards the next access, so a null Atomic or one without Geometry simply has no
    // meshes. The bodies rely on this before they dereference geometry and meshSet.
    const Geometry *geometry = atomic ? atomic->geometry : nullptr;
    return geometry && geometry->vertexCount > 0 && geometry->meshSet &&
           geometry->meshSet->meshCount > 0;
}

// The sector counterpart of AtomicHasMeshes, with the vertices and MeshSet held by the sector
// itself.
static bool SectorHasMeshes(const WorldSector *sector)
{
    return sector && sector->vertexCount > 0 && sector->meshSet &&
           sector->meshSet->meshCount > 0;
}

// The Atomic's Frame world matrix, or the identity for an Atomic without a Frame.
static void AtomicWorldMatrix(const Atomic *atomic, Matrix *out)
{
    Frame *frame = AtomicGetFrame(atomic);
    if (frame) {
        *out = *FrameGetLTM(frame);
    } else {
        MatrixSetIdentity(out);
    }
}

// The generic family's object-to-camera matrix: the object's world matrix, then the camera's
// view matrix.
static void CameraMatrixOf(const Matrix &objectToWorld, Matrix *out)
{
    const Camera *camera = CurrentGlobals->currentCamera;
    // Without a current camera the world matrix is passed on unchanged, as if the view matrix were
    // the identity.
    if (camera) {
        MatrixMultiply(out, &objectToWorld, &camera->viewMatrix);
    } else {
        *out = objectToWorld;
    }
}

static uint8_t RenderedWorldFlags()
{
    const World *world = CurrentGlobals->currentWorld;
    // Without a current world the flags are 0, so sectors go out untextured and without a second
    // coordinate set.
    return world ? world->object.flags : 0;
}

static int32_t AtomicInstanceBody(NodeInstance *node, const ExecutionParams *params)
{
    Atomic *atomic = static_cast<Atomic *>(params->data);
    if (!AtomicHasMeshes(atomic)) {
        // Nothing to draw counts as success and sends no packet; 0 is kept for real failures, such
        // as a cache that can't be had.
        return 1;
    }
    Geometry *geometry = atomic->geometry;
    InstanceSend send;
    // InstanceSend has no initialisers, so the body has to set every field before handing it on.
    send.cache = InstanceAtomicCache(atomic, geometry, InstanceCachePlatform);
    if (!send.cache) {
        return 0;
    }
    send.meshSet = geometry->meshSet;
    send.flags = geometry->object.flags;
    AtomicWorldMatrix(atomic, &send.objectToWorld);
    // The platform path doesn't combine the camera's view matrix in here; only objectToWorld
    // carries a transform.
    MatrixSetIdentity(&send.objectToCamera);
    send.source = atomic;
    // Both the flag and the array are needed: with the flag set but a null array, SendPlatform
    // sends no second set.
    send.texCoords2 = (send.flags & GeomTextured2) ? geometry->texCoords2 : nullptr;
    return SendPlatform(node, params, send);
}

static int32_t SectorInstanceBody(NodeInstance *node, const ExecutionParams *params)
{
    WorldSector *sector = static_cast<WorldSector *>(params->data);
    if (!SectorHasMeshes(sector)) {
        return 1;
    }
    InstanceSend send;
    // Read before the cache is requested because InstanceSectorCache takes the flags as an
    // argument. The same value then goes into every packet, so cache and packets agree.
    send.flags = RenderedWorldFlags();
    send.cache = InstanceSectorCache(sector, send.flags, InstanceCachePlatform);
    if (!send.cache) {
        return 0;
    }
    send.meshSet = sector->meshSet;
    // A sector has no Frame, so its vertices are passed on as being in world space already.
    MatrixSetIdentity(&send.objectToWorld);
    MatrixSetIdentity(&send.objectToCamera);
    send.source = sector;
    send.texCoords2 = (send.flags & GeomTextured2) ? sector->texCoords2 : nullptr;
    return SendPlatform(node, params, send);
}

static int32_t GenericAtomicInstanceBody(NodeInstance *node, const ExecutionParams *params)
{
    Atomic *atomic = static_cast<Atomic *>(params->data);
    if (!AtomicHasMeshes(atomic)) {
        return 1;
    }
    Geometry *geometry = atomic->geometry;
    InstanceSend send;
    send.cache = InstanceAtomicCache(atomic, geometry, InstanceCacheGeneric);
    if (!send.cache) {
        return 0;
    }
    send.meshSet = geometry->meshSet;
    send.flags = geometry->object.flags;
    AtomicWorldMatrix(atomic, &send.objectToWorld);
    // Has to follow AtomicWorldMatrix, whose result it multiplies.
    CameraMatrixOf(send.objectToWorld, &send.objectToCamera);
    send.source = atomic;
    // SendGeneric doesn't read this field; it is set so that the struct holds no indeterminate
    // pointer.
    send.texCoords2 = nullptr;
    return SendGeneric(node, params, send, false);
}

static int32_t GenericSectorInstanceBody(NodeInstance *node, const ExecutionParams *params)
{
    WorldSector *sector = static_cast<WorldSector *>(params->data);
    if (!SectorHasMeshes(sector)) {
        return 1;
    }
    InstanceSend send;
    send.flags = RenderedWorldFlags();
    send.cache = InstanceSectorCache(sector, send.flags, InstanceCacheGeneric);
    if (!send.cache) {
        return 0;
    }
    send.meshSet = sector->meshSet;
    MatrixSetIdentity(&send.objectToWorld);
    // As objectToWorld is the identity, the result is just the camera's view matrix, or the
    // identity when there is no current camera.
    CameraMatrixOf(send.objectToWorld, &send.objectToCamera);
    send.source = sector;
    send.texCoords2 = nullptr;
    // True adds the triangle planes, for which only this node's descriptor has a cluster.
    return SendGeneric(node, params, send, true);
}
