// The collision plugin's records: where an object keeps its CollisionData, the one block a
// read makes for the record, its tree and its triangle map, and the record's destruction.
// Entry points CollisionDataCreate, CollisionDataDestroy and the slot accessors; depends on
// the engine's memory and the plugin's state alone.
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/plugins/collision.h"
#include "engine/plugins/collision_local.h"

CollisionPluginState CollisionPlugin = {-1, -1, -1, -1, 0};

static CollisionData **CollisionSlotAt(const void *object, int32_t offset)
{
    if (!object || offset < 0) {
        return nullptr;
    }
    return reinterpret_cast<CollisionData **>(
        const_cast<char *>(static_cast<const char *>(object) + offset));
}

CollisionData **CollisionGeometrySlot(const Geometry *geometry)
{
    return CollisionSlotAt(geometry, CollisionPlugin.geometryOffset);
}

CollisionData **CollisionSectorSlot(const WorldSector *sector)
{
    return CollisionSlotAt(sector, CollisionPlugin.sectorOffset);
}

CollisionData *GeometryGetCollisionData(const Geometry *geometry)
{
    CollisionData **slot = CollisionGeometrySlot(geometry);
    return slot ? *slot : nullptr;
}

CollisionData *SectorGetCollisionData(const WorldSector *sector)
{
    CollisionData **slot = CollisionSectorSlot(sector);
    return slot ? *slot : nullptr;
}

// The block's parts in order, each at an offset its alignment allows: the record, the tree,
// the nodes, the leaves, the map.
static size_t CollisionAlignUp(size_t bytes, size_t alignment)
{
    return (bytes + alignment - 1) / alignment * alignment;
}

CollisionData *CollisionDataCreate(int32_t leaves, int32_t mapEntries)
{
    const size_t nodeCount = size_t(leaves) - 1;
    const size_t treeAt = CollisionAlignUp(sizeof(CollisionData), alignof(CollisionTree));
    const size_t nodesAt = CollisionAlignUp(treeAt + sizeof(CollisionTree), alignof(CollisionNode));
    const size_t leavesAt =
        CollisionAlignUp(nodesAt + nodeCount * sizeof(CollisionNode), alignof(CollisionLeaf));
    const size_t mapAt = leavesAt + size_t(leaves) * sizeof(CollisionLeaf);
    const size_t total = mapAt + size_t(mapEntries) * sizeof(uint16_t);
    char *block = static_cast<char *>(EngineAlloc(total));
    if (!block) {
        ErrorSet(CollisionPluginId, ErrorOutOfMemory);
        return nullptr;
    }
    CollisionData *data = reinterpret_cast<CollisionData *>(block);
    CollisionTree *tree = reinterpret_cast<CollisionTree *>(block + treeAt);
    tree->leafCount = leaves;
    tree->nodes = nodeCount ? reinterpret_cast<CollisionNode *>(block + nodesAt) : nullptr;
    tree->leaves = reinterpret_cast<CollisionLeaf *>(block + leavesAt);
    data->flags = CollisionDataOneBlock;
    data->tree = tree;
    data->triangleMapCount = mapEntries;
    data->triangleMap = mapEntries ? reinterpret_cast<uint16_t *>(block + mapAt) : nullptr;
    return data;
}

void CollisionDataDestroy(CollisionData *data)
{
    if (!data) {
        return;
    }
    if (!(data->flags & CollisionDataOneBlock) && data->tree) {
        EngineFree(data->tree);
    }
    EngineFree(data);
}
