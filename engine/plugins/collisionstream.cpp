// The collision data in streams: the extension chunk of a Geometry and of a WorldSector (leaf
// count N, map count M, N - 1 nodes of four words, N leaf words, M map words, all 32-bit
// little-endian), written from and read into the native records field by field. A read checks
// the counts and the chunk's length before it allocates, and the tree's shape after (kinds,
// axes, indices, leaf ranges, map entries, every node and leaf reached from the root once),
// so that no walk can read outside the block or loop. Entry point CollisionRegisterStreams;
// depends on the core's streams and the records of collisiondata.cpp.
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/plugins/collision.h"
#include "engine/plugins/collision_local.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"

// Words go through a small buffer: the records are not laid out as the stream is.
constexpr int32_t CollisionWordBatch = 256;

// Eight bytes hold the two counts, then come 16 bytes per node, 4 per leaf and 4 per map entry: 3
// leaves with 10 map entries give 8 + 32 + 12 + 40 = 92. `leaves` must be at least 1, since leaves
// - 1 is unsigned and would wrap at 0. With 64-bit arithmetic, two arbitrary 32-bit counts cannot
// overflow the sum.
static uint64_t CollisionStreamSize(uint64_t leaves, uint64_t mapEntries)
{
    return 8 + 16 * (leaves - 1) + 4 * leaves + 4 * mapEntries;
}

// Copies the bit pattern rather than converting the value, so a split value reads back exactly as
// it was written. memcpy is used because reading a float through a uint32_t pointer would break
// the aliasing rules.
static uint32_t CollisionFloatWord(float value)
{
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

static float CollisionWordFloat(uint32_t word)
{
    float value = 0.0f;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// Returns a null Stream so that a reader can set the error and leave in one statement.
static Stream *CollisionMalformed()
{
    ErrorSet(CollisionPluginId, ErrorInvalidArgument);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Writing.

// The words of item `i` of the part; `perItem` words each.
typedef void (*CollisionWordsOf)(const CollisionData *data, int32_t i, uint32_t *words);

static void CollisionNodeWords(const CollisionData *data, int32_t i, uint32_t *words)
{
    const CollisionNode &node = data->tree->nodes[i];
    // Axis in the upper 16 bits, left kind in bits 8 to 15, right kind in the low 8: fields of 4,
    // 1 and 2 would pack to 0x00040102. CollisionNodeFromWords must unpack the same layout.
    words[0] = uint32_t(node.axis) << 16 | uint32_t(node.leftKind) << 8 | node.rightKind;
    words[1] = uint32_t(node.leftIndex) << 16 | node.rightIndex;
    words[2] = CollisionFloatWord(node.leftValue);
    words[3] = CollisionFloatWord(node.rightValue);
}

static void CollisionLeafWords(const CollisionData *data, int32_t i, uint32_t *words)
{
    const CollisionLeaf &leaf = data->tree->leaves[i];
    // The count goes in the upper half and the first map position in the lower: 5 triangles
    // starting at entry 12 give 0x0005000C.
    words[0] = uint32_t(leaf.triangleCount) << 16 | leaf.start;
}

static void CollisionMapWords(const CollisionData *data, int32_t i, uint32_t *words)
{
    words[0] = data->triangleMap[i];
}

// Gathers items in the buffer and writes when another would not fit or the last one is in. With 4
// words per node a batch is 64 nodes, so 100 nodes go out as 256 words and then 144. A count of 0
// writes nothing and still succeeds, which covers the nodes of a one-leaf tree and an empty map.
// `perItem` must not exceed CollisionWordBatch.
static Stream *CollisionWritePart(Stream *stream, const CollisionData *data, int32_t count,
                                  int32_t perItem, CollisionWordsOf wordsOf)
{
    uint32_t words[CollisionWordBatch];
    int32_t filled = 0;
    for (int32_t i = 0; i < count; ++i) {
        wordsOf(data, i, words + filled);
        filled += perItem;
        if (filled + perItem > CollisionWordBatch || i + 1 == count) {
            if (!StreamWriteWords(stream, words, size_t(filled) * 4)) {
                return nullptr;
            }
            filled = 0;
        }
    }
    return stream;
}

// Must agree byte for byte with what CollisionDataWrite emits, because CollisionDataRead refuses a
// chunk whose length differs from the size its counts imply. An object without data has size 0,
// matching the write that then emits nothing.
static int32_t CollisionDataSize(const CollisionData *data)
{
    if (!data) {
        return 0;
    }
    return int32_t(CollisionStreamSize(uint64_t(data->tree->leafCount),
                                       uint64_t(data->triangleMapCount)));
}

static Stream *CollisionDataWrite(Stream *stream, const CollisionData *data)
{
    if (!data) {
        return stream;
    }
    const int32_t leaves = data->tree->leafCount;
    // Only the leaf count is stored for the tree; the node count is always one less, and the
    // reader derives it the same way.
    const uint32_t counts[2] = {uint32_t(leaves), uint32_t(data->triangleMapCount)};
    if (!StreamWriteWords(stream, counts, sizeof counts)) {
        return nullptr;
    }
    // The order nodes, leaves, map is part of the format, as nothing in the chunk marks where a
    // part begins. The first failing part stops the rest.
    return CollisionWritePart(stream, data, leaves - 1, 4, CollisionNodeWords) &&
                   CollisionWritePart(stream, data, leaves, 1, CollisionLeafWords) &&
                   CollisionWritePart(stream, data, data->triangleMapCount, 1,
                                      CollisionMapWords)
               ? stream
               : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reading.

typedef void (*CollisionFromWords)(CollisionData *data, int32_t i, const uint32_t *words);

static void CollisionNodeFromWords(CollisionData *data, int32_t i, const uint32_t *words)
{
    CollisionNode &node = data->tree->nodes[i];
    node.axis = uint16_t(words[0] >> 16);
    // The narrowing cast keeps bits 8 to 15 and drops the axis bits above them.
    node.leftKind = uint8_t(words[0] >> 8);
    node.rightKind = uint8_t(words[0]);
    node.leftIndex = uint16_t(words[1] >> 16);
    node.rightIndex = uint16_t(words[1]);
    node.leftValue = CollisionWordFloat(words[2]);
    node.rightValue = CollisionWordFloat(words[3]);
}

static void CollisionLeafFromWords(CollisionData *data, int32_t i, const uint32_t *words)
{
    CollisionLeaf &leaf = data->tree->leaves[i];
    leaf.triangleCount = uint16_t(words[0] >> 16);
    leaf.start = uint16_t(words[0]);
}

static void CollisionMapFromWords(CollisionData *data, int32_t i, const uint32_t *words)
{
    data->triangleMap[i] = uint16_t(words[0]);
}

// The mirror of CollisionWritePart: reads up to 256 / perItem items at once and unpacks each into
// the record. A count of 0 reads nothing and returns 1, so the null `nodes` or `triangleMap` of
// such a record is never touched. On 0 the record is partly filled and the caller has to destroy
// it.
static int32_t CollisionReadPart(Stream *stream, CollisionData *data, int32_t count,
                                 int32_t perItem, CollisionFromWords fromWords)
{
    uint32_t words[CollisionWordBatch];
    const int32_t itemsPerBatch = CollisionWordBatch / perItem;
    for (int32_t first = 0; first < count; first += itemsPerBatch) {
        // The last batch may be short: 100 nodes are read as 64 and then 36, so the read never
        // runs past the part.
        const int32_t items = count - first < itemsPerBatch ? count - first : itemsPerBatch;
        if (!StreamReadWords(stream, words, size_t(items * perItem) * 4)) {
            return 0;
        }
        for (int32_t i = 0; i < items; ++i) {
            fromWords(data, first + i, words + i * perItem);
        }
    }
    return 1;
}

// Leaves and nodes have different limits: with 3 leaves, a leaf index may be 0 to 2 but a node
// index only 0 or 1. A kind that is neither of the two is rejected here as well.
static bool CollisionChildValid(uint8_t kind, uint16_t index, int32_t leaves)
{
    return (kind == CollisionChildLeaf && index < leaves) ||
           (kind == CollisionChildNode && index < leaves - 1);
}

// Each node's fields and each leaf's range and map entries.
static bool CollisionFieldsValid(const CollisionData *data, int32_t ownerTriangles)
{
    const CollisionTree *tree = data->tree;
    for (int32_t n = 0; n < tree->leafCount - 1; ++n) {
        const CollisionNode &node = tree->nodes[n];
        if ((node.axis != CollisionAxisX && node.axis != CollisionAxisY &&
             node.axis != CollisionAxisZ) ||
            !CollisionChildValid(node.leftKind, node.leftIndex, tree->leafCount) ||
            !CollisionChildValid(node.rightKind, node.rightIndex, tree->leafCount)) {
            return false;
        }
    }
    for (int32_t l = 0; l < tree->leafCount; ++l) {
        const CollisionLeaf &leaf = tree->leaves[l];
        // Summed in 32 bits because two 16-bit values could wrap. A leaf with start 10 and count 5
        // needs at least 15 map entries; one with count 0 passes as long as its start does not
        // exceed the map count.
        if (int32_t(leaf.start) + int32_t(leaf.triangleCount) > data->triangleMapCount) {
            return false;
        }
    }
    for (int32_t m = 0; m < data->triangleMapCount; ++m) {
        // Map entries select the owner's triangles, so each must be below the owner's own count.
        if (int32_t(data->triangleMap[m]) >= ownerTriangles) {
            return false;
        }
    }
    return true;
}

// Every node and leaf is reached from the root exactly once: a child met twice would make a
// walk test a leaf twice or, pointing back, never end. Marks and a stack of pending nodes in
// one scratch block. 1, 0 for another shape, -1 without memory.
static int32_t CollisionShapeValid(const CollisionData *data)
{
    const int32_t leaves = data->tree->leafCount;
    // A single leaf has no nodes and is itself the root, so there is no shape to check. Returning
    // here also keeps the code below from marking a node 0 that does not exist.
    if (leaves == 1) {
        return 1;
    }
    const size_t nodes = size_t(leaves) - 1;
    // The 16-bit stack comes first so that it is aligned; the byte marks follow, nodes before
    // leaves. For 3 leaves that is 4 + 2 + 3 = 9 bytes.
    uint16_t *pending = static_cast<uint16_t *>(EngineAlloc(nodes * sizeof(uint16_t) + nodes +
                                                            size_t(leaves)));
    if (!pending) {
        ErrorSet(CollisionPluginId, ErrorOutOfMemory);
        return -1;
    }
    uint8_t *nodeSeen = reinterpret_cast<uint8_t *>(pending + nodes);
    uint8_t *leafSeen = nodeSeen + nodes;
    std::memset(nodeSeen, 0, nodes + size_t(leaves));
    // `reached` starts at 1 for the root, which no child entry counts.
    size_t depth = 0, reached = 1;
    bool valid = true;
    pending[depth++] = 0;
    // The root is marked before the walk, so a child pointing back to node 0 is caught as a
    // repeat.
    nodeSeen[0] = 1;
    while (depth > 0 && valid) {
        const CollisionNode &node = data->tree->nodes[pending[--depth]];
        const uint8_t kinds[2] = {node.leftKind, node.rightKind};
        const uint16_t indices[2] = {node.leftIndex, node.rightIndex};
        for (int32_t side = 0; side < 2 && valid; ++side) {
            // The index is within its mark array only because CollisionFieldsValid has already
            // passed; this function must not run before it.
            uint8_t *seen = kinds[side] == CollisionChildLeaf ? leafSeen : nodeSeen;
            if (seen[indices[side]]) {
                valid = false;
                break;
            }
            seen[indices[side]] = 1;
            ++reached;
            if (kinds[side] == CollisionChildNode) {
                pending[depth++] = indices[side];   // each node once: the stack holds them all
            }
        }
    }
    EngineFree(pending);
    // A complete tree reaches 2N - 1 items. With 3 leaves, a root whose children are leaf 0 and
    // leaf 1 ends the walk without a repeat but with 3 reached instead of 5, so it is rejected.
    return valid && reached == nodes + size_t(leaves) ? 1 : 0;
}

// Builds and checks a new record completely before touching `*slot`, so on any failure the object
// keeps the data it had. The owner's triangle count must already be set, since the map is checked
// against it.
static Stream *CollisionDataRead(Stream *stream, int32_t length, CollisionData **slot,
                                 int32_t ownerTriangles)
{
    if (!slot) {
        return CollisionMalformed();
    }
    // The two counts alone take 8 bytes; a shorter chunk is reported as a core short read, not as
    // a plugin error.
    if (length < 8) {
        ErrorSet(ErrorModuleCore, ErrorReadShort);
        return nullptr;
    }
    uint32_t counts[2] = {0, 0};
    if (!StreamReadWords(stream, counts, sizeof counts)) {
        return nullptr;
    }
    // Checked in 64 bits before anything is allocated: the counts come from the file.
    const uint32_t leaves = counts[0], mapEntries = counts[1];
    // The order matters: a leaf count of 0 is turned away before CollisionStreamSize subtracts 1
    // from it. The length must match exactly: 1 leaf and 4 map entries need 8 + 0 + 4 + 16 = 28
    // bytes.
    if (leaves < 1 || leaves > uint32_t(CollisionMaxLeaves) ||
        mapEntries > uint32_t(CollisionMaxMapEntries) ||
        CollisionStreamSize(leaves, mapEntries) != uint64_t(length)) {
        return CollisionMalformed();
    }
    CollisionData *data = CollisionDataCreate(int32_t(leaves), int32_t(mapEntries));
    if (!data) {
        return nullptr;
    }
    if (!CollisionReadPart(stream, data, int32_t(leaves) - 1, 4, CollisionNodeFromWords) ||
        !CollisionReadPart(stream, data, int32_t(leaves), 1, CollisionLeafFromWords) ||
        !CollisionReadPart(stream, data, int32_t(mapEntries), 1, CollisionMapFromWords)) {
        CollisionDataDestroy(data);
        return nullptr;
    }
    // Fields first, because the shape check uses the child indices as array positions.
    const int32_t shape = CollisionFieldsValid(data, ownerTriangles) ? CollisionShapeValid(data)
                                                                     : 0;
    if (shape != 1) {
        CollisionDataDestroy(data);
        // For -1 the out-of-memory error is already set, and reporting malformed data would
        // replace it.
        return shape == 0 ? CollisionMalformed() : nullptr;
    }
    CollisionDataDestroy(*slot);   // a second chunk replaces the first
    *slot = data;
    return stream;
}

// ---------------------------------------------------------------------------------------------
// The two extensions.

static int32_t CollisionGeometrySize(const void *object, int32_t, int32_t)
{
    return CollisionDataSize(GeometryGetCollisionData(static_cast<const Geometry *>(object)));
}

static Stream *CollisionGeometryWrite(Stream *stream, int32_t, const void *object, int32_t,
                                      int32_t)
{
    return CollisionDataWrite(stream,
                              GeometryGetCollisionData(static_cast<const Geometry *>(object)));
}

static Stream *CollisionGeometryRead(Stream *stream, int32_t length, void *object, int32_t,
                                     int32_t)
{
    // The slot is null while the extension has no offset, and CollisionDataRead then refuses the
    // chunk.
    const Geometry *geometry = static_cast<const Geometry *>(object);
    return CollisionDataRead(stream, length, CollisionGeometrySlot(geometry),
                             geometry->triangleCount);
}

static int32_t CollisionSectorSize(const void *object, int32_t, int32_t)
{
    return CollisionDataSize(SectorGetCollisionData(static_cast<const WorldSector *>(object)));
}

static Stream *CollisionSectorWrite(Stream *stream, int32_t, const void *object, int32_t,
                                    int32_t)
{
    return CollisionDataWrite(stream,
                              SectorGetCollisionData(static_cast<const WorldSector *>(object)));
}

static Stream *CollisionSectorRead(Stream *stream, int32_t length, void *object, int32_t,
                                   int32_t)
{
    const WorldSector *sector = static_cast<const WorldSector *>(object);
    // For a sector, the map entries index its polygons, so the polygon count is the limit.
    return CollisionDataRead(stream, length, CollisionSectorSlot(sector), sector->polygonCount);
}

// Both owners use the same chunk id and differ only in their callbacks. A negative result means a
// registration failed; if the Geometry's fails, the WorldSector's is not attempted.
int32_t CollisionRegisterStreams()
{
    const uint32_t id = uint32_t(CollisionPluginId);
    return GeometryRegisterExtensionStream(id, CollisionGeometryRead, CollisionGeometryWrite,
                                           CollisionGeometrySize) >= 0 &&
           SectorRegisterExtensionStream(id, CollisionSectorRead, CollisionSectorWrite,
                                         CollisionSectorSize) >= 0;
}
