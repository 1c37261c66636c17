// Geometries: creation and its per-vertex arrays, refused counts, MorphKeys, the Materials of
// triangles and their references (32-bit, past what 16 bits hold), bounding spheres, lock and
// unlock with the MeshSet and its serial, out-of-range indices at unlock, the MeshSet and
// native-data extension chunks, and the module's close taking what is left.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "engine/core/tests/memory_streams.h"
#include "engine/world/tests/world_fixture.h"

using GeometryTest = WorldEngineTest;

// Each array is compared with null in both directions, so one allocated without its flag fails a
// case just as one that is missing does.
TEST_F(GeometryTest, CreationSetsTheRecordAndAllocatesWhatTheFlagsAskFor)
{
    struct Case {
        uint8_t flags;
        bool colours, set1, set2, normals;
    };
    // With GeomTextured and GeomTextured2 both set, only set 1 is expected: the single-set flag
    // takes precedence over the two-set one.
    const Case cases[] = {
        {0, false, false, false, false},
        {GeomTextured, false, true, false, false},
        {GeomTextured2, false, true, true, false},
        {GeomTextured | GeomTextured2, false, true, false, false},
        {GeomPrelit, true, false, false, false},
        {GeomNormals, false, false, false, true},
        {0x74, false, true, false, true},   // what the tessellator asks for
    };
    for (const Case &c : cases) {
        // The cast makes the trace print a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(int32_t(c.flags));
        Geometry *geometry = GeometryCreate(10, 4, c.flags);
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(geometry->object.type, ObjectTypeGeometry);
        EXPECT_EQ(geometry->object.flags, c.flags);
        EXPECT_EQ(geometry->refCount, 1);
        EXPECT_EQ(geometry->lockFlags, 0);
        EXPECT_EQ(geometry->meshSet, nullptr);
        EXPECT_EQ(geometry->nativeData, 0);
        EXPECT_EQ(geometry->surfaceProperties.diffuse, 1.0f);
        EXPECT_EQ(geometry->prelitColours != nullptr, c.colours);
        EXPECT_EQ(GeometryGetTexCoords(geometry, 1) != nullptr, c.set1);
        EXPECT_EQ(GeometryGetTexCoords(geometry, 2) != nullptr, c.set2);
        // Creation already makes MorphKey 0, so the count is 1 before anything is added. The
        // assertion guards the key used below.
        ASSERT_EQ(GeometryGetNumMorphKeys(geometry), 1);
        MorphKey *key = GeometryGetMorphKey(geometry, 0);
        EXPECT_EQ(key->geometry, geometry);
        ASSERT_NE(MorphKeyGetVertices(key), nullptr);
        // Ten is the vertex count given to GeometryCreate, so the normals begin right behind the
        // last vertex.
        EXPECT_EQ(MorphKeyGetNormals(key),
                  c.normals ? MorphKeyGetVertices(key) + 10 : nullptr);   // one block
        for (int32_t t = 0; t < 4; ++t) {
            // An index of -1 means no Material; creation has to set it, since 0 would name the
            // first entry of the list.
            EXPECT_EQ(GeometryGetTriangles(geometry)[t].material, -1);
        }
        EXPECT_EQ(GeometryDestroy(geometry), 1);
    }
}

// The flags ask for normals, texture coordinates and colours, yet with a count of zero each of
// those pointers stays null instead of pointing at an empty block.
TEST_F(GeometryTest, ZeroVerticesGiveAKeyWithoutArraysAndTheEmptyMeshSet)
{
    Geometry *geometry = GeometryCreate(0, 0, GeomNormals | GeomTextured | GeomPrelit);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(GeometryGetTriangles(geometry), nullptr);
    EXPECT_EQ(geometry->prelitColours, nullptr);
    EXPECT_EQ(GeometryGetTexCoords(geometry, 1), nullptr);
    MorphKey *key = GeometryGetMorphKey(geometry, 0);
    EXPECT_EQ(key->vertices, nullptr);
    EXPECT_EQ(key->normals, nullptr);
    // Filled with nines beforehand, so that a calculation which returned early without writing the
    // sphere would be noticed.
    BoundingSphere sphere = {{9, 9, 9}, 9};
    MorphKeyCalcBoundingSphere(key, &sphere);
    EXPECT_EQ(sphere.radius, 0.0f);
    EXPECT_EQ(sphere.centre.x, 0.0f);
    EXPECT_EQ(GeometryUnlock(geometry), geometry);
    // Compared by address: a Geometry without triangles shares the one EmptyMeshSet, so a null
    // meshSet still means that none has been built.
    EXPECT_EQ(geometry->meshSet, &EmptyMeshSet);
    GeometryDestroy(geometry);
}

TEST_F(GeometryTest, CountsThatTrianglesCannotAddressAreRefused)
{
    // Each pair breaks one limit: a negative vertex count, a negative triangle count, and one
    // vertex more than the maximum.
    const std::pair<int32_t, int32_t> refused[] = {{-1, 0}, {3, -1}, {GeometryMaxVertices + 1, 1}};
    for (const auto &[vertices, triangles] : refused) {
        EXPECT_EQ(GeometryCreate(vertices, triangles, 0), nullptr) << vertices << " " << triangles;
        EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    }
    // The limit itself has to work. Unlock refuses a corner at or past the vertex count, so
    // accepting 65535 shows that the largest Geometry still covers the highest 16-bit corner.
    Geometry *largest = GeometryCreate(GeometryMaxVertices, 1, 0);
    ASSERT_NE(largest, nullptr);
    GeometrySetTriangle(largest, GeometryGetTriangles(largest), 0, 1, 65535);
    EXPECT_EQ(GeometryUnlock(largest), largest);
    GeometryDestroy(largest);
}

TEST_F(GeometryTest, AFailedAllocationAtCreationLeavesNothing)
{
    // Refuse each allocation creation makes in turn, until one creation goes through.
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        // Sampled afresh on each pass, so a pool block kept by an earlier pass is already part of
        // the baseline and is not counted again.
        const int64_t live = CountingMemory.live;
        RefuseAllocation(n);
        Geometry *geometry = GeometryCreate(8, 4, GeomPrelit | GeomTextured2 | GeomNormals);
        // Disarmed before anything else runs; in the pass that succeeds the refusal has not been
        // used up and could otherwise hit a later allocation.
        CountingMemory.refuseAt = 0;
        if (geometry) {
            GeometryDestroy(geometry);
            // Success at n means the passes 1 to n - 1 were refused, so this demands at least four
            // real failures and keeps the loop from passing without testing any.
            EXPECT_GT(n, 4);   // colours, two sets, triangles, keys, vertices
            break;
        }
        EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
        EXPECT_LE(CountingMemory.live, live + 1);   // at most the pool's block stays
    }
}

TEST_F(GeometryTest, MorphKeysAreAddedWithClearedSpheresOrNotAtAll)
{
    Geometry *geometry = GeometryCreate(4, 0, GeomNormals);
    // The return value is the new key's index: creation made key 0, so the first one added is 1.
    EXPECT_EQ(GeometryAddMorphKey(geometry), 1);
    MorphKey *key = GeometryGetMorphKey(geometry, 1);
    EXPECT_EQ(key->geometry, geometry);
    EXPECT_EQ(key->boundingSphere.radius, 0.0f);
    EXPECT_EQ(key->normals, key->vertices + 4);
    // Refusing the second allocation fails the addition halfway, after the array has grown. The
    // count must still read 2, or callers would reach a key without vertices.
    RefuseAllocation(2);   // the array grows, the vertices are refused
    EXPECT_EQ(GeometryAddMorphKey(geometry), -1);
    EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
    EXPECT_EQ(GeometryGetNumMorphKeys(geometry), 2);
    GeometryDestroy(geometry);
}

TEST_F(GeometryTest, TrianglesHoldAReferenceOnTheirMaterialBesidesTheLists)
{
    Material *a = MaterialCreate();
    Material *b = MaterialCreate();
    Geometry *geometry = GeometryCreate(3, 2, 0);
    GeometryTriangle *triangles = GeometryGetTriangles(geometry);
    GeometrySetTriangleMaterial(geometry, triangles, a);
    EXPECT_EQ(a->refCount, 3);   // the creator, the list, the triangle
    GeometrySetTriangleMaterial(geometry, triangles, a);   // again: one added, one released
    EXPECT_EQ(a->refCount, 3);
    GeometrySetTriangleMaterial(geometry, triangles + 1, b);
    // Triangle 1 brought b to 3: creator, list and triangle. Moving triangle 0 over makes that 4
    // and takes a from 3 to 2.
    GeometrySetTriangleMaterial(geometry, triangles, b);
    EXPECT_EQ(a->refCount, 2);   // the list keeps it
    EXPECT_EQ(b->refCount, 4);
    // Indices follow the order of joining the list. Material a keeps index 0 though no triangle
    // uses it any more, so b stays at 1.
    EXPECT_EQ(triangles[0].material, 1);
    // Null clears the index and releases the triangle's reference, taking b from 4 to 3; the
    // list's own reference remains.
    GeometrySetTriangleMaterial(geometry, triangles, nullptr);
    EXPECT_EQ(triangles[0].material, -1);
    EXPECT_EQ(b->refCount, 3);
    // Destruction gives back both kinds of reference: a loses the list's, going from 2 to 1, and b
    // loses the list's and triangle 1's, going from 3 to 1.
    GeometryDestroy(geometry);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(b->refCount, 1);
    MaterialDestroy(a);
    MaterialDestroy(b);
}

TEST_F(GeometryTest, FortyThousandTrianglesOnOneMaterialCountAndGiveBackEveryReference)
{
    Material *material = MaterialCreate();
    // More than the 32,767 a signed 16-bit count can hold, so a narrower refCount would wrap
    // before the loop ends.
    constexpr int32_t Triangles = 40000;
    Geometry *geometry = GeometryCreate(3, Triangles, 0);
    GeometryTriangle *triangles = GeometryGetTriangles(geometry);
    for (int32_t t = 0; t < Triangles; ++t) {
        GeometrySetTriangle(geometry, triangles + t, 0, 1, 2);
        ASSERT_EQ(GeometrySetTriangleMaterial(geometry, triangles + t, material), geometry);
    }
    // The 2 is the creator and the list, which names the Material once however many triangles use
    // it: 40,002 in all.
    EXPECT_EQ(material->refCount, 2 + Triangles);
    ASSERT_EQ(GeometryUnlock(geometry), geometry);
    EXPECT_EQ(geometry->meshSet->meshCount, 1);
    // 120,000 indices, which is also past 65,535, so the MeshSet's total has to be wider than 16
    // bits too.
    EXPECT_EQ(geometry->meshSet->totalIndexCount, uint32_t(3 * Triangles));
    GeometryDestroy(geometry);
    EXPECT_EQ(material->refCount, 1);
    MaterialDestroy(material);
}

TEST_F(GeometryTest, NoMoreMaterialsThanA16BitIndexNamesJoinTheList)
{
    constexpr int32_t Named = INT16_MAX + 1;   // indices 0 to 32,767
    std::vector<Material *> materials;
    Geometry *geometry = GeometryCreate(3, Named + 1, 0);
    GeometryTriangle *triangles = GeometryGetTriangles(geometry);
    // Runs to Named inclusive, making 32,769 Materials and triangles: one more than the list can
    // name.
    for (int32_t t = 0; t <= Named; ++t) {
        materials.push_back(MaterialCreate());
        GeometrySetTriangle(geometry, triangles + t, 0, 1, 2);
    }
    // Every Material here is new to the list, so triangle t gets index t and the last one lands on
    // INT16_MAX.
    for (int32_t t = 0; t < Named; ++t) {
        ASSERT_EQ(GeometrySetTriangleMaterial(geometry, triangles + t, materials[t]), geometry);
    }
    EXPECT_EQ(triangles[Named - 1].material, INT16_MAX);
    // The refusal must come before any change: the triangle keeps -1, and the Material keeps its
    // creator's reference alone.
    EXPECT_EQ(GeometrySetTriangleMaterial(geometry, triangles + Named, materials[Named]), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_EQ(triangles[Named].material, -1);
    EXPECT_EQ(materials[Named]->refCount, 1);
    // One already listed still can be named.
    EXPECT_EQ(GeometrySetTriangleMaterial(geometry, triangles + Named, materials[7]), geometry);
    EXPECT_EQ(GeometryUnlock(geometry), geometry);
    GeometryDestroy(geometry);
    for (Material *material : materials) {
        EXPECT_EQ(material->refCount, 1);
        MaterialDestroy(material);
    }
}

// Twenty Materials use up the list's room, so the twenty-first has to allocate. The test depends
// on that capacity: were there space left, the refused allocation would not be reached and the
// call would succeed.
TEST_F(GeometryTest, AFullMaterialListLeavesTheTriangleAsItWas)
{
    std::vector<Material *> materials;
    Geometry *geometry = GeometryCreate(3, 21, 0);
    GeometryTriangle *triangles = GeometryGetTriangles(geometry);
    for (int32_t t = 0; t < 21; ++t) {
        materials.push_back(MaterialCreate());
    }
    for (int32_t t = 0; t < 20; ++t) {
        GeometrySetTriangleMaterial(geometry, triangles + t, materials[t]);
    }
    // Gives the last triangle a Material already listed, so that the failed change has an earlier
    // state to preserve.
    GeometrySetTriangleMaterial(geometry, triangles + 20, materials[0]);
    RefuseAllocation(1);
    EXPECT_EQ(GeometrySetTriangleMaterial(geometry, triangles + 20, materials[20]), nullptr);
    EXPECT_EQ(triangles[20].material, 0);
    EXPECT_EQ(materials[20]->refCount, 1);
    // The creator, the list and triangles 0 and 20 make 4; a setter that released the old Material
    // before growing the list would leave 3.
    EXPECT_EQ(materials[0]->refCount, 4);
    GeometryDestroy(geometry);
    for (Material *material : materials) {
        EXPECT_EQ(material->refCount, 1);
        MaterialDestroy(material);
    }
}

TEST_F(GeometryTest, BoundingSpheresHoldEveryVertexWithAThousandthToSpare)
{
    struct Case {
        const char *name;
        std::vector<Vector> vertices;
        Vector centre;
        float radius;
    };
    // The centre is the middle of the vertices' box, and the radius is the distance to the
    // farthest vertex times 1.001. The square's corners lie √2 from (1, 1, 0), giving about 1.4156
    // where half the box's side would give 1. A single vertex keeps radius 0, as the margin is a
    // factor and not an addition.
    const Case cases[] = {
        {"one vertex", {{1, 2, 3}}, {1, 2, 3}, 0.0f},
        {"two apart", {{-1, 5, 0}, {1, 5, 0}}, {0, 5, 0}, 1.001f},
        {"a corner farther than the box's half", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}},
         {1, 1, 0}, std::sqrt(2.0f) * 1.001f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Geometry *geometry = GeometryCreate(int32_t(c.vertices.size()), 0, 0);
        MorphKey *key = GeometryGetMorphKey(geometry, 0);
        std::copy(c.vertices.begin(), c.vertices.end(), MorphKeyGetVertices(key));
        BoundingSphere sphere;
        EXPECT_EQ(MorphKeyCalcBoundingSphere(key, &sphere), key);
        EXPECT_FLOAT_EQ(sphere.centre.x, c.centre.x);
        EXPECT_FLOAT_EQ(sphere.centre.y, c.centre.y);
        EXPECT_FLOAT_EQ(sphere.centre.z, c.centre.z);
        EXPECT_FLOAT_EQ(sphere.radius, c.radius);
        // The calculation fills the caller's sphere; this call puts the result into the key.
        MorphKeySetBoundingSphere(key, &sphere);
        EXPECT_EQ(key->boundingSphere.radius, sphere.radius);
        GeometryDestroy(geometry);
    }
}

TEST_F(GeometryTest, LockingTrianglesDropsTheMeshSetAndUnlockBuildsANewOne)
{
    Material *material = MaterialCreate();
    Geometry *geometry = GeometryOfTriangles(4, {{0, 1, 2}, {1, 3, 2}}, material);
    ASSERT_NE(geometry, nullptr);
    MeshSet *first = geometry->meshSet;
    ASSERT_NE(first, nullptr);
    // Copied out because the lock below drops the MeshSet. The serial tells a rebuilt one apart
    // even if the allocator hands out the same address again.
    const uint32_t serial = first->serial;

    // Neither flag touches the triangles, so the MeshSet survives the lock and the unlock does not
    // build another.
    GeometryLock(geometry, LockVertices | LockNormals);
    EXPECT_EQ(geometry->meshSet, first);
    EXPECT_EQ(GeometryUnlock(geometry), geometry);
    EXPECT_EQ(geometry->meshSet, first);
    EXPECT_EQ(geometry->lockFlags, LockVertices | LockNormals);   // instancing clears them

    GeometryLock(geometry, LockTriangles);
    EXPECT_EQ(geometry->meshSet, nullptr);
    // Lock flags accumulate: the vertex and normal bits of the earlier lock are still set beside
    // the new one.
    EXPECT_EQ(geometry->lockFlags, LockTriangles | LockVertices | LockNormals);
    ASSERT_EQ(GeometryUnlock(geometry), geometry);
    ASSERT_NE(geometry->meshSet, nullptr);
    EXPECT_NE(geometry->meshSet->serial, serial);
    EXPECT_EQ(MeshesOf(geometry->meshSet)[0].material, material);
    GeometryDestroy(geometry);
    MaterialDestroy(material);
}

TEST_F(GeometryTest, TrianglesWithoutAMaterialGoIntoAMeshWithNone)
{
    Material *material = MaterialCreate();
    Geometry *geometry = GeometryCreate(6, 2, 0);
    GeometryTriangle *triangles = GeometryGetTriangles(geometry);
    // Triangle 0 is never given a Material and keeps the -1 from creation; its Mesh comes first,
    // with a null Material.
    GeometrySetTriangle(geometry, triangles, 0, 1, 2);
    GeometrySetTriangle(geometry, triangles + 1, 3, 4, 5);
    GeometrySetTriangleMaterial(geometry, triangles + 1, material);
    ASSERT_EQ(GeometryUnlock(geometry), geometry);
    const std::vector<Mesh> meshes = MeshesOf(geometry->meshSet);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[0].material, nullptr);
    EXPECT_EQ(IndicesOf(meshes[0]), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(meshes[1].material, material);
    GeometryDestroy(geometry);
    MaterialDestroy(material);
}

TEST_F(GeometryTest, UnlockRefusesIndicesOutsideTheGeometry)
{
    struct Case {
        const char *name;
        uint16_t lastVertex;
        int16_t material;
    };
    // With 4 vertices the valid corners are 0 to 3, so 4 is the first bad one. The last row has
    // valid corners and an empty Material list, leaving the index 3 as its only fault.
    const Case cases[] = {
        {"a vertex at the count", 4, -1},
        {"a vertex far beyond", 60000, -1},
        {"a Material index the list does not have", 1, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Geometry *geometry = GeometryCreate(4, 2, 0);
        GeometryTriangle *triangles = GeometryGetTriangles(geometry);
        GeometrySetTriangle(geometry, triangles, 0, 1, 2);
        GeometrySetTriangle(geometry, triangles + 1, 1, 3, c.lastVertex);
        // Bypasses GeometrySetTriangleMaterial, so no reference is taken and nothing has checked
        // the index before unlock does.
        triangles[1].material = c.material;   // written through the array, as producers may
        EXPECT_EQ(GeometryUnlock(geometry), nullptr);
        EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
        EXPECT_EQ(geometry->meshSet, nullptr);
        // Put back to none before destruction, which releases the references triangles hold and
        // should not meet an index that names no Material.
        triangles[1].material = -1;
        GeometryDestroy(geometry);
    }
}

// ---------------------------------------------------------------------------------------------
// Extension chunks.

TEST_F(GeometryTest, TheMeshSetTravelsInTheExtensionChunkToAFreshGeometry)
{
    Material *a = MaterialCreate();
    Material *b = MaterialCreate();
    MaterialGetColour(b)->alpha = 100;
    // Both Geometries list b at index 0 and a at index 1, since they are built by the same steps.
    // The pointer comparison of Materials below relies on that.
    const auto make = [&](bool unlock) {
        Geometry *geometry = GeometryCreate(8, 3, 0);
        GeometryTriangle *triangles = GeometryGetTriangles(geometry);
        GeometrySetTriangle(geometry, triangles, 0, 1, 2);
        GeometrySetTriangle(geometry, triangles + 1, 4, 5, 6);
        GeometrySetTriangle(geometry, triangles + 2, 2, 3, 7);
        GeometrySetTriangleMaterial(geometry, triangles, b);
        GeometrySetTriangleMaterial(geometry, triangles + 1, a);
        GeometrySetTriangleMaterial(geometry, triangles + 2, b);
        if (unlock) {
            GeometryUnlock(geometry);
        }
        return geometry;
    };
    Geometry *source = make(true);
    MemoryWriter writer;
    ASSERT_NE(WriteExtensions(&GeometryRegistry, writer.stream, source), nullptr);
    const std::vector<uint8_t> bytes = writer.Take();
    // Two chunk headers of 12 bytes each, the extension's and the MeshSet's, come before the
    // MeshSet's own data.
    EXPECT_EQ(bytes.size(), 12 + 12 + size_t(MeshSetStreamSize(source->meshSet)));

    // Left locked, so it has no MeshSet of its own and whatever it holds after the read came from
    // the chunk.
    Geometry *fresh = make(false);
    MemoryReader reader(bytes);
    ASSERT_NE(ReadExtensions(&GeometryRegistry, reader.stream, fresh), nullptr);
    ASSERT_NE(fresh->meshSet, nullptr);
    const std::vector<Mesh> expected = MeshesOf(source->meshSet), read = MeshesOf(fresh->meshSet);
    ASSERT_EQ(read.size(), expected.size());
    for (size_t m = 0; m < read.size(); ++m) {
        EXPECT_EQ(read[m].material, expected[m].material);
        EXPECT_EQ(IndicesOf(read[m]), IndicesOf(expected[m]));
    }
    EXPECT_EQ(fresh->nativeData, 0);
    GeometryDestroy(source);
    GeometryDestroy(fresh);
    MaterialDestroy(a);
    MaterialDestroy(b);
}

TEST_F(GeometryTest, ABadMeshSetChunkLeavesTheGeometryWithoutOne)
{
    // This Geometry comes already unlocked with a MeshSet, so the null checked at the end shows
    // that the failed read does not leave the old one in place either.
    Geometry *geometry = GeometryOfTriangles(3, {{0, 1, 2}}, nullptr);
    ASSERT_NE(geometry, nullptr);
    // An extension chunk holding a MeshSet chunk whose one index is beyond the 3 vertices.
    const std::vector<uint32_t> words = {ChunkTypeExtension, 12 + 24, ChunkVersion,
                                         0x50E, 24, ChunkVersion,
                                         0, 1, 3, 3, 0, 0};
    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        // Writes each word low byte first whatever the host's byte order: 0x50E becomes 0E 05 00
        // 00.
        for (int32_t i = 0; i < 4; ++i) {
            bytes.push_back(uint8_t(word >> (8 * i)));
        }
    }
    bytes.insert(bytes.end(), {1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0});   // indices 1, 9, 0
    MemoryReader reader(bytes);
    EXPECT_EQ(ReadExtensions(&GeometryRegistry, reader.stream, geometry), nullptr);
    EXPECT_EQ(geometry->meshSet, nullptr);
    GeometryDestroy(geometry);
}

TEST_F(GeometryTest, TheNativeDataMarkerIsReadButNeverWritten)
{
    Geometry *geometry = GeometryCreate(0, 0, 0);
    EXPECT_EQ(ExtensionsStreamSize(&GeometryRegistry, geometry), 0);   // no MeshSet yet
    const std::vector<uint8_t> bytes = {3, 0, 0, 0, 12, 0, 0, 0, 0x10, 3, 0, 0,
                                        0x10, 5, 0, 0, 0, 0, 0, 0, 0x10, 3, 0, 0};
    MemoryReader reader(bytes);
    ASSERT_NE(ReadExtensions(&GeometryRegistry, reader.stream, geometry), nullptr);
    // Creation leaves nativeData at 0, so the 1 can only come from the chunk just read.
    EXPECT_EQ(geometry->nativeData, 1);
    GeometryDestroy(geometry);
}

TEST_F(GeometryTest, TheEngineStopDestroysGeometriesStillAlive)
{
    Material *material = MaterialCreate();
    Geometry *kept = GeometryOfTriangles(3, {{0, 1, 2}}, material, GeomTextured | GeomNormals);
    ASSERT_NE(kept, nullptr);
    GeometryAddRef(kept);   // two references left: the close still takes all of it
    // Gives up the creator's reference only. The list and the triangle still hold the Material, so
    // it is freed only if the close releases the Geometry's references as well.
    MaterialDestroy(material);
    // The fixture's stop and its count of live blocks show the rest.
}
