// A stand-in for the instancing node, for tests and benchmarks of what follows it: given the
// Atomic as the execution's data, it sends one packet per Mesh of the Atomic's Geometry with the
// vertices of MorphKey 0 as InstanceVertex records and the Mesh's indices, both external to the
// packet (made once per Atomic and kept, as instancing keeps its cache), a MeshState filled
// from the Atomic, its Frame, the Material and the current Camera, and the default RenderState.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/core/matrix.h"
#include "engine/pipe/pipeline.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/stdclusters.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"

// Turns an Atomic into packets without real instancing. The node body finds or builds a cache
// keyed by the Atomic's address, refreshes the matrices in each mesh's state, then points a
// packet's four clusters at cached memory and dispatches it. Vertices, indices and material values
// are read only when the cache is built, so later edits to them don't show until the caches are
// forgotten. Packets borrow the cache's memory, which must therefore outlive them.
struct FeederMesh {
    std::vector<uint32_t> indices;
    MeshState state;
};

// Matched by address alone, so a cache must be forgotten before another Atomic can take the same
// address.
struct FeederCache {
    const Atomic *atomic;
    std::vector<InstanceVertex> vertices;
    std::vector<FeederMesh> meshes;
    RenderState renderState;
};

// Held through pointers so that each cache stays at its address when the vector grows; the body
// and its packets keep pointers into them.
inline std::vector<std::unique_ptr<FeederCache>> FeederCaches;

// The Atomic's cache, made at its first execution.
inline FeederCache *FeederCacheOf(const Atomic *atomic)
{
    for (const std::unique_ptr<FeederCache> &cache : FeederCaches) {
        if (cache->atomic == atomic) {
            return cache.get();
        }
    }
    auto cache = std::make_unique<FeederCache>();
    cache->atomic = atomic;
    Geometry *geometry = atomic->geometry;
    const MorphKey *key = GeometryGetMorphKey(geometry, 0);
    for (int32_t v = 0; v < geometry->vertexCount; ++v) {
        // Zeroed first, so u and v stay 0 when the Geometry has no texture coordinates.
        InstanceVertex vertex = {};
        vertex.position = key->vertices[v];
        vertex.normal = key->normals ? key->normals[v] : Vector{0, 0, 0};
        // Without prelit colours a vertex starts as opaque black.
        vertex.colour = geometry->prelitColours ? geometry->prelitColours[v] : RGBA{0, 0, 0, 255};
        if (geometry->texCoords1) {
            vertex.u = geometry->texCoords1[v].u;
            vertex.v = geometry->texCoords1[v].v;
        }
        cache->vertices.push_back(vertex);
    }
    Mesh *meshes = MeshSetGetMeshes(geometry->meshSet);
    for (uint32_t m = 0; m < geometry->meshSet->meshCount; ++m) {
        FeederMesh mesh;
        // The indices are copied unchanged because every packet carries the whole Geometry's
        // vertices, not just those its Mesh uses.
        mesh.indices.assign(meshes[m].indices, meshes[m].indices + meshes[m].indexCount);
        mesh.state = MeshState{};
        Material *material = meshes[m].material;
        mesh.state.flags = geometry->object.flags;
        mesh.state.material = material;
        const SurfaceProperties &surface = material->surfaceProperties;
        mesh.state.ambient = surface.ambient;
        mesh.state.specular = surface.specular;
        mesh.state.diffuse = surface.diffuse;
        mesh.state.texture = material->texture;
        mesh.state.colour = material->colour;
        mesh.state.pipeline = material->pipeline;
        mesh.state.primitiveType = 3;
        // Three indices make one primitive and a remainder is dropped: 12 indices give 4, and so
        // do 14.
        mesh.state.primitiveCount = int32_t(meshes[m].indexCount / 3);
        mesh.state.vertexCount = geometry->vertexCount;
        // Points into the Geometry's own mesh set, so the Geometry must outlive the cache.
        mesh.state.mesh = meshes + m;
        mesh.state.sourceObject = const_cast<Atomic *>(atomic);
        cache->meshes.push_back(mesh);
    }
    RenderStateFillDefaults(&cache->renderState);
    FeederCaches.push_back(std::move(cache));
    // The move has emptied the local pointer, so the result is read back from the vector.
    return FeederCaches.back().get();
}

// The order here fixes the cluster numbers 0 to 3 that the body locks, and the requirement and
// validity arrays follow it.
inline const ClusterRef FeederClusterRefs[] = {{&ClusterObjSpace3DVertices, 0, 0},
                                               {&ClusterIndices, 0, 0},
                                               {&ClusterMeshState, 0, 0},
                                               {&ClusterRenderState, 0, 0}};
inline const int32_t FeederRequirements[] = {ClusterNotWanted, ClusterNotWanted,
                                             ClusterNotWanted, ClusterNotWanted};
inline const int32_t FeederValidity[] = {OutputValid, OutputValid, OutputValid, OutputValid};
inline const NodeOutputSpec FeederOutputs[] = {{"FeederOut", FeederValidity, OutputUnchanged}};

inline int32_t AtomicFeederBody(NodeInstance *node, const ExecutionParams *params)
{
    const Atomic *atomic = static_cast<const Atomic *>(params->data);
    FeederCache *cache = FeederCacheOf(atomic);
    Frame *frame = AtomicGetFrame(atomic);
    Matrix objectToWorld;
    // Without a Frame the identity stays, so object space serves as world space.
    MatrixSetIdentity(&objectToWorld);
    if (frame) {
        objectToWorld = *FrameGetLTM(frame);
    }
    const Camera *camera = CurrentGlobals->currentCamera;
    // By reference, since the packet is given the address of this very state.
    for (FeederMesh &mesh : cache->meshes) {
        mesh.state.objectToWorld = objectToWorld;
        // With no current camera, objectToCamera keeps its earlier value.
        if (camera) {
            MatrixMultiply(&mesh.state.objectToCamera, &objectToWorld, &camera->viewMatrix);
        }
        Packet *packet = PacketCreate(node);
        // Evaluated left to right, so dispatch runs only once all four clusters are set. The first
        // failure ends the node with 0, though packets of earlier meshes have already gone.
        if (!packet ||
            !ClusterSetExternalData(ClusterLockWrite(packet, 0), cache->vertices.data(),
                                    sizeof(InstanceVertex), uint32_t(cache->vertices.size())) ||
            !ClusterSetExternalData(ClusterLockWrite(packet, 1), mesh.indices.data(),
                                    sizeof(uint32_t), uint32_t(mesh.indices.size())) ||
            !ClusterSetExternalData(ClusterLockWrite(packet, 2), &mesh.state, sizeof(MeshState),
                                    1) ||
            !ClusterSetExternalData(ClusterLockWrite(packet, 3), &cache->renderState,
                                    sizeof(RenderState), 1) ||
            !NodeDispatch(node, 0, params)) {
            return 0;
        }
    }
    return 1;
}

inline NodeDescriptor AtomicFeederDescriptor = NodeDescriptorOf(
    "AtomicFeeder", AtomicFeederBody, FeederClusterRefs, FeederRequirements, FeederOutputs);

// Forgets every cache (their Atomics are about to go).
inline void AtomicFeederForget()
{
    // Frees the memory that packets point to, so no packet may still be in use; the next execution
    // builds afresh.
    FeederCaches.clear();
}
