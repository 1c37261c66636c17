// The MeshSet chunk payload: its size, its writing (Materials as their index in the owner's
// list) and its reading, which checks every count, index and Material against the chunk's
// length and the owner before anything is handed out. Depends on the core's streams.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/world_local.h"

// Indices pass through a local buffer this many at a time.
constexpr uint32_t MeshStreamBatch = 256;

constexpr uint32_t MeshStreamHeaderBytes = 12;
constexpr uint32_t MeshStreamEntryBytes = 8;

int32_t MeshSetStreamSize(const MeshSet *meshSet)
{
    return int32_t(MeshStreamHeaderBytes + MeshStreamEntryBytes * meshSet->meshCount +
                   sizeof(uint32_t) * meshSet->totalIndexCount);
}

Stream *MeshSetStreamWrite(const MeshSet *meshSet, Stream *stream, const MaterialList *materials)
{
    const uint32_t header[3] = {meshSet->flags, meshSet->meshCount, meshSet->totalIndexCount};
    if (!StreamWriteWords(stream, header, sizeof(header))) {
        return nullptr;
    }
    const Mesh *meshes = MeshSetGetMeshes(meshSet);
    for (uint32_t m = 0; m < meshSet->meshCount; ++m) {
        const Mesh &mesh = meshes[m];
        // A Material the list does not hold is written as index 0.
        const int32_t found = MaterialListFind(materials, mesh.material);
        const uint32_t entry[2] = {mesh.indexCount, uint32_t(found < 0 ? 0 : found)};
        if (!StreamWriteWords(stream, entry, sizeof(entry))) {
            return nullptr;
        }
        uint32_t batch[MeshStreamBatch];
        for (uint32_t done = 0; done < mesh.indexCount;) {
            const uint32_t piece = std::min(mesh.indexCount - done, MeshStreamBatch);
            for (uint32_t i = 0; i < piece; ++i) {
                batch[i] = mesh.indices[done + i];
            }
            if (!StreamWriteWords(stream, batch, piece * sizeof(uint32_t))) {
                return nullptr;
            }
            done += piece;
        }
    }
    return stream;
}

// Whether a Mesh of `indexCount` indices makes whole primitives of the MeshSet's kind, so that
// what instancing sizes from the counts is what it copies: triangle lists in threes, line lists
// in pairs, strips and fans of at least one triangle.
static bool MeshIndexCountFits(uint32_t flags, uint32_t indexCount)
{
    switch (flags) {
    case 0x00:
        return indexCount % 3 == 0;
    case MeshLineList:
        return indexCount % 2 == 0;
    case MeshTriStrip:
    case MeshTriFan:
        return indexCount >= 3;
    default:
        return true;
    }
}

static MeshSet *MeshStreamRefuse(MeshSet *meshSet, uint32_t code)
{
    ErrorSet(ErrorModuleWorld, code);
    EngineFree(meshSet);
    return nullptr;
}

// Room for `indices` indices after the header and the Mesh records: the block, moved if need
// be, or null (0x80000013) with the old block freed.
static MeshSet *MeshStreamGrow(MeshSet *meshSet, uint32_t meshCount, uint32_t indices)
{
    const size_t bytes =
        sizeof(MeshSet) + size_t(meshCount) * sizeof(Mesh) + size_t(indices) * sizeof(uint32_t);
    MeshSet *grown = static_cast<MeshSet *>(EngineResize(meshSet, bytes));
    if (!grown) {
        ErrorSet(ErrorModuleWorld, ErrorOutOfMemory, bytes);
        EngineFree(meshSet);
    }
    return grown;
}

// The block grows with the indices actually read, not with what the header claims: a chunk's
// length is a claim too, and a short stream must fail before anything large is allocated.
MeshSet *MeshSetStreamRead(Stream *stream, int32_t length, const MaterialList *materials,
                           int32_t vertexCount)
{
    if (length < int32_t(MeshStreamHeaderBytes)) {
        return MeshStreamRefuse(nullptr, ErrorReadShort);
    }
    uint32_t header[3];
    if (!StreamReadWords(stream, header, sizeof(header))) {
        return nullptr;
    }
    const uint32_t flags = header[0], meshCount = header[1], totalIndexCount = header[2];
    MeshSet probe = {flags, 0, 0, 0, 0, 0};
    const uint64_t claimed = uint64_t(MeshStreamHeaderBytes) +
                             uint64_t(MeshStreamEntryBytes) * meshCount +
                             uint64_t(sizeof(uint32_t)) * totalIndexCount;
    if (flags > 0xFF || MeshSetPrimitiveType(&probe) == 0 || meshCount > MeshSetMaxMeshes) {
        return MeshStreamRefuse(nullptr, ErrorInvalidArgument);
    }
    if (claimed > uint64_t(length)) {
        return MeshStreamRefuse(nullptr, ErrorReadShort);
    }
    uint32_t room = std::min(totalIndexCount, MeshStreamBatch);
    MeshSet *meshSet = MeshStreamGrow(nullptr, meshCount, room);
    if (!meshSet) {
        return nullptr;
    }
    *meshSet = MeshSet{flags, uint16_t(meshCount), 0, 0, totalIndexCount, 0};
    uint32_t used = 0;
    for (uint32_t m = 0; m < meshCount; ++m) {
        uint32_t entry[2];
        if (!StreamReadWords(stream, entry, sizeof(entry))) {
            return MeshStreamRefuse(meshSet, ErrorReadShort);
        }
        const uint32_t indexCount = entry[0], materialIndex = entry[1];
        // The writer stores 0 for a Mesh whose Material the list does not hold.
        const bool materialFits = materials->count == 0
                                      ? materialIndex == 0
                                      : materialIndex < uint32_t(materials->count);
        if (indexCount > totalIndexCount - used || !materialFits ||
            !MeshIndexCountFits(flags, indexCount)) {
            return MeshStreamRefuse(meshSet, ErrorInvalidArgument);
        }
        MeshSetGetMeshes(meshSet)[m] = Mesh{nullptr, indexCount,
                                            materials->count
                                                ? MaterialListGet(materials, int32_t(materialIndex))
                                                : nullptr};
        for (uint32_t done = 0; done < indexCount;) {
            const uint32_t piece = std::min(indexCount - done, MeshStreamBatch);
            uint32_t batch[MeshStreamBatch];
            if (!StreamReadWords(stream, batch, piece * sizeof(uint32_t))) {
                return MeshStreamRefuse(meshSet, ErrorReadShort);
            }
            for (uint32_t i = 0; i < piece; ++i) {
                if (batch[i] >= uint32_t(vertexCount)) {
                    return MeshStreamRefuse(meshSet, ErrorInvalidArgument);
                }
            }
            if (used + piece > room) {
                room = uint32_t(std::min<uint64_t>(totalIndexCount, 2 * uint64_t(room) + piece));
                if (!(meshSet = MeshStreamGrow(meshSet, meshCount, room))) {
                    return nullptr;
                }
            }
            uint32_t *area = reinterpret_cast<uint32_t *>(MeshSetGetMeshes(meshSet) + meshCount);
            std::memcpy(area + used, batch, piece * sizeof(uint32_t));
            used += piece;
            done += piece;
        }
    }
    if (used != totalIndexCount) {
        return MeshStreamRefuse(meshSet, ErrorInvalidArgument);
    }
    // The block has stopped moving: the Meshes can point into it.
    meshSet->serial = MeshTakeSerial();
    Mesh *meshes = MeshSetGetMeshes(meshSet);
    uint32_t *next = reinterpret_cast<uint32_t *>(meshes + meshCount);
    for (uint32_t m = 0; m < meshCount; ++m) {
        meshes[m].indices = next;
        next += meshes[m].indexCount;
    }
    return meshSet;
}
