// Mesh building: the material order (blended last, no Material first, a Texture without a
// Raster), runs into Meshes, the vertex-disjoint batches, the shared empty MeshSet, serials,
// the primitive tables, builder growth; and the MeshSet chunk payload: its golden bytes, a
// round trip, and every malformed payload refused without a trace.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "engine/core/rasterrecord.h"
#include "engine/core/tests/memory_streams.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/world/tests/world_fixture.h"

using MeshTest = WorldEngineTest;
using Triangle = std::array<uint16_t, 3>;

namespace {

// A builder's MeshSet from triangles given with their Materials, in that order.
MeshSet *BuildOf(const std::vector<std::pair<Material *, Triangle>> &triangles)
{
    MeshBuilder *builder = MeshBuilderCreate(int32_t(triangles.size()));
    for (const auto &[material, t] : triangles) {
        MeshBuilderAddTriangle(builder, material, t[0], t[1], t[2]);
    }
    // A successful build takes the builder over, so it is destroyed here only after a failure.
    // Destroying it in both cases would free it twice.
    MeshSet *meshSet = MeshSetBuild(builder, 0);
    if (!meshSet) {
        MeshBuilderDestroy(builder);
    }
    return meshSet;
}

// Builds stream bytes by shifting rather than by copying memory, so the result does not depend on
// the host's byte order. For example 0x0FFFFFFF becomes FF FF FF 0F.
std::vector<uint8_t> LittleEndian(const std::vector<uint32_t> &words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        for (int32_t i = 0; i < 4; ++i) {
            bytes.push_back(uint8_t(word >> (8 * i)));
        }
    }
    return bytes;
}

}   // namespace

TEST_F(MeshTest, BlendedMaterialsComeLastWhateverTheOrderOfAdding)
{
    Material *opaque = MaterialCreate();
    Material *faded = MaterialCreate();
    MaterialGetColour(faded)->alpha = 128;
    // The triangles are added in both orders, so a build that merely kept the order of adding
    // would fail one of the two rounds.
    for (bool fadedFirst : {true, false}) {
        std::vector<std::pair<Material *, Triangle>> triangles = {{opaque, Triangle{0, 1, 2}},
                                                                  {faded, Triangle{3, 4, 5}}};
        if (fadedFirst) {
            std::swap(triangles[0], triangles[1]);
        }
        MeshSet *meshSet = BuildOf(triangles);
        ASSERT_NE(meshSet, nullptr);
        ASSERT_EQ(meshSet->meshCount, 2);
        EXPECT_EQ(MeshesOf(meshSet)[0].material, opaque);
        EXPECT_EQ(MeshesOf(meshSet)[1].material, faded);
        MeshSetDestroy(meshSet);
    }
    MaterialDestroy(opaque);
    MaterialDestroy(faded);
}

TEST_F(MeshTest, TexturesWithAlphaLayoutsSortLastAndATextureWithoutARasterByColour)
{
    struct Case {
        const char *name;
        int32_t rasterFormat;   // 0: a Texture without a Raster
        uint8_t alpha;
        bool last;
    };
    // An 8888 raster sends the material behind the plain blended one even at alpha 255, while an
    // 888 raster with the same colour does not. Without a raster the colour decides: 255 counts as
    // opaque, 200 as blended.
    const Case cases[] = {
        {"8888 raster", RasterFormat8888, 255, true},
        {"888 raster", RasterFormat888, 255, false},
        {"no raster, opaque", 0, 255, false},
        {"no raster, faded", 0, 200, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Raster *raster = nullptr;
        if (c.rasterFormat) {
            raster = RasterCreate(8, 8, 0, RasterTypeTexture | c.rasterFormat);
            ASSERT_NE(raster, nullptr);
            // The field holds the format flags shifted down by 8 bits. Overwriting it lets the 888
            // case be tested, though the raster was made as 8888.
            raster->format = uint8_t(c.rasterFormat >> 8);   // the null driver makes 8888 only
        }
        Texture *texture = TextureCreate(raster);
        Material *textured = MaterialCreate();
        MaterialSetTexture(textured, texture);
        MaterialGetColour(textured)->alpha = c.alpha;
        // Against a blended Material without a Texture: a blended textured one follows it (by
        // Raster or Texture), an opaque one comes first.
        Material *plain = MaterialCreate();
        MaterialGetColour(plain)->alpha = 128;
        // The plain material is added first, so the opaque cases pass only if sorting moves the
        // textured one ahead of it.
        MeshSet *meshSet = BuildOf({{plain, Triangle{3, 4, 5}}, {textured, Triangle{0, 1, 2}}});
        ASSERT_NE(meshSet, nullptr);
        const std::vector<Mesh> meshes = MeshesOf(meshSet);
        ASSERT_EQ(meshes.size(), 2u);
        EXPECT_EQ(meshes[c.last ? 1 : 0].material, textured);
        MeshSetDestroy(meshSet);
        MaterialDestroy(textured);
        MaterialDestroy(plain);
        TextureDestroy(texture);
    }
}

TEST_F(MeshTest, TrianglesWithoutAMaterialFormTheFirstMesh)
{
    Material *a = MaterialCreate();
    Material *b = MaterialCreate();
    MeshSet *meshSet = BuildOf({{a, Triangle{0, 1, 2}},
                                {nullptr, Triangle{3, 4, 5}},
                                {b, Triangle{6, 7, 8}},
                                {a, Triangle{9, 10, 11}},
                                {nullptr, Triangle{12, 13, 14}}});
    ASSERT_NE(meshSet, nullptr);
    const std::vector<Mesh> meshes = MeshesOf(meshSet);
    ASSERT_EQ(meshes.size(), 3u);
    EXPECT_EQ(meshes[0].material, nullptr);
    // The two triangles come from separate places in the input, gathered in the order of adding.
    // They share no vertex, so batching leaves them as they are.
    EXPECT_EQ(IndicesOf(meshes[0]), (std::vector<uint32_t>{3, 4, 5, 12, 13, 14}));
    // Five triangles of three indices each, counted over the three Meshes.
    EXPECT_EQ(meshSet->totalIndexCount, 15u);
    EXPECT_EQ(meshSet->flags, 0u);
    // The Meshes' indices follow one another in the index area.
    EXPECT_EQ(meshes[1].indices, meshes[0].indices + 6);
    EXPECT_EQ(meshes[2].indices, meshes[1].indices + meshes[1].indexCount);
    // The order between a and b depends on the materials' identities, which differ from run to
    // run, so they are compared as a set.
    std::set<Material *> rest = {meshes[1].material, meshes[2].material};
    EXPECT_EQ(rest, (std::set<Material *>{a, b}));
    MeshSetDestroy(meshSet);
    MaterialDestroy(a);
    MaterialDestroy(b);
}

TEST_F(MeshTest, EachMeshRunsInBatchesOfTrianglesThatShareNoVertex)
{
    struct Case {
        const char *name;
        std::vector<Triangle> added;
        std::vector<uint32_t> expected;
    };
    // In the third case {2, 3, 4} shares vertex 2 with the first triangle and waits. {4, 8, 9}
    // touches only that waiting triangle, so it still joins the first batch and overtakes it. In
    // the fan every triangle has vertex 0, so each batch holds one and the order stays. In the
    // last case {7, 7, 8} must not clash with itself: a test that marked vertices one by one would
    // never place it.
    const Case cases[] = {
        {"apart", {{0, 1, 2}, {3, 4, 5}}, {0, 1, 2, 3, 4, 5}},
        {"fan: one triangle a batch",
         {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}},
         {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1}},
        {"a neighbour waits for the next batch",
         {{0, 1, 2}, {2, 3, 4}, {5, 6, 7}, {4, 8, 9}},
         {0, 1, 2, 5, 6, 7, 4, 8, 9, 2, 3, 4}},
        {"a repeated vertex", {{7, 7, 8}, {9, 10, 11}}, {7, 7, 8, 9, 10, 11}},
    };
    Material *material = MaterialCreate();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<Material *, Triangle>> triangles;
        for (const Triangle &t : c.added) {
            triangles.push_back({material, t});
        }
        MeshSet *meshSet = BuildOf(triangles);
        ASSERT_NE(meshSet, nullptr);
        ASSERT_EQ(meshSet->meshCount, 1);
        EXPECT_EQ(IndicesOf(MeshesOf(meshSet)[0]), c.expected);
        MeshSetDestroy(meshSet);
    }
    MaterialDestroy(material);
}

TEST_F(MeshTest, AnEmptyBuilderGivesTheSharedEmptyMeshSet)
{
    MeshBuilder *builder = MeshBuilderCreate(0);
    ASSERT_NE(builder, nullptr);
    // MeshNextSerial tells the coming serial without using it up, so equal values before and after
    // show that an empty build consumes none.
    const uint32_t serial = MeshNextSerial();
    MeshSet *meshSet = MeshSetBuild(builder, 0);
    EXPECT_EQ(meshSet, &EmptyMeshSet);
    EXPECT_EQ(MeshNextSerial(), serial);
    // Destroying the shared set must do nothing, however often it happens: it is a global that
    // other empty builds also return, not a block of its own.
    MeshSetDestroy(meshSet);
    MeshSetDestroy(meshSet);
    EXPECT_EQ(EmptyMeshSet.meshCount, 0);
    EXPECT_EQ(EmptyMeshSet.totalIndexCount, 0u);
    EXPECT_EQ(MeshSetPrimitiveType(&EmptyMeshSet), 3);
}

TEST_F(MeshTest, EveryBuildTakesTheNextSerialListsAndStripsAlike)
{
    Material *material = MaterialCreate();
    const uint32_t first = MeshNextSerial();
    MeshSet *a = BuildOf({{material, Triangle{0, 1, 2}}});
    // This set is built by hand because BuildOf passes 0 as the second argument. The 1 here asks
    // for a strip, which shows up as MeshTriStrip in the flags.
    MeshBuilder *builder = MeshBuilderCreate(1);
    MeshBuilderAddTriangle(builder, material, 0, 1, 2);
    MeshSet *b = MeshSetBuild(builder, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->serial, first);
    // Two builds use two serials, so the next one is first + 2. Reading the serial in between
    // would not change this.
    EXPECT_EQ(b->serial, first + 1);
    EXPECT_EQ(a->flags, 0u);
    EXPECT_EQ(b->flags, uint32_t(MeshTriStrip));
    EXPECT_EQ(MeshNextSerial(), first + 2);
    MeshSetDestroy(a);
    MeshSetDestroy(b);
    MaterialDestroy(material);
}

TEST_F(MeshTest, PrimitiveTablesGoBothWays)
{
    const std::pair<uint32_t, int32_t> table[] = {{0x00, 3}, {0x01, 4}, {0x02, 5},
                                                  {0x04, 1}, {0x08, 2}, {0x10, 6}};
    for (const auto &[flags, type] : table) {
        // MeshUnindexed lies above the low byte, so a lookup that compared the whole flags word
        // would miss each of these entries.
        MeshSet probe = {flags | MeshUnindexed, 0, 0, 0, 0, 0};   // the low byte alone counts
        EXPECT_EQ(MeshSetPrimitiveType(&probe), type) << flags;
        EXPECT_EQ(MeshFlagsOfPrimitiveType(type), int32_t(flags)) << type;
    }
    // 0x03 combines two primitive bits and is no entry of the table, which gives type 0.
    MeshSet odd = {0x03, 0, 0, 0, 0, 0};
    EXPECT_EQ(MeshSetPrimitiveType(&odd), 0);
    // The failure value is -1 because 0 is a valid answer here: it is the flags value of type 3.
    EXPECT_EQ(MeshFlagsOfPrimitiveType(7), -1);
}

TEST_F(MeshTest, ForAllMeshesStopsWhenTheFunctionSaysSo)
{
    Material *a = MaterialCreate();
    Material *b = MaterialCreate();
    MeshSet *meshSet = BuildOf({{a, Triangle{0, 1, 2}}, {b, Triangle{3, 4, 5}}});
    struct Visits {
        int32_t count = 0;
        // 0 means no stop, since the count is already 1 when it is first compared.
        int32_t stopAt = 0;
    };
    const auto visit = [](Mesh *mesh, MeshSet *, void *data) -> Mesh * {
        Visits *visits = static_cast<Visits *>(data);
        // Returning null ends the walk after the current Mesh. With stopAt at 1 the first call
        // returns null, so the second Mesh is not visited.
        return ++visits->count == visits->stopAt ? nullptr : mesh;
    };
    Visits all;
    EXPECT_EQ(MeshSetForAllMeshes(meshSet, visit, &all), meshSet);
    EXPECT_EQ(all.count, 2);
    Visits first = {0, 1};
    MeshSetForAllMeshes(meshSet, visit, &first);
    EXPECT_EQ(first.count, 1);
    MeshSetDestroy(meshSet);
    MaterialDestroy(a);
    MaterialDestroy(b);
}

TEST_F(MeshTest, BuildersGrowByOneAndKeepWhatTheyHoldWhenGrowthFails)
{
    MeshBuilder *builder = MeshBuilderCreate(0);
    EXPECT_EQ(builder->triangles, nullptr);
    EXPECT_EQ(MeshBuilderAddTriangle(builder, nullptr, 0, 1, 2), builder);
    EXPECT_EQ(MeshBuilderAddTriangle(builder, nullptr, 1, 2, 3), builder);
    // Created with no room, the builder has space for exactly the two triangles added.
    EXPECT_EQ(builder->space, 2);
    RefuseAllocation(1);
    EXPECT_EQ(MeshBuilderAddTriangle(builder, nullptr, 2, 3, 4), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
    EXPECT_EQ(builder->count, 2);
    // The second triangle was {1, 2, 3}. Its last vertex shows that the failed growth kept the old
    // contents as well as the count.
    EXPECT_EQ(builder->triangles[1].vertices[2], 3);
    // A failed build leaves the builder to the caller.
    RefuseAllocation(1);
    EXPECT_EQ(MeshSetBuild(builder, 0), nullptr);
    EXPECT_EQ(builder->count, 2);
    // Both triangles are still held after the failed build, so the builder is destroyed here and
    // not by MeshSetBuild.
    MeshBuilderDestroy(builder);
}

TEST_F(MeshTest, MoreMaterialsThanAMeshSetCanCountAreRefused)
{
    std::vector<Material *> materials;
    MeshBuilder *builder = MeshBuilderCreate(MeshSetMaxMeshes + 1);
    // The bound is inclusive, which gives one material more than the limit. Each distinct material
    // needs its own Mesh, so the shared vertices 0, 1, 2 do not lower the number.
    for (int32_t i = 0; i <= MeshSetMaxMeshes; ++i) {
        materials.push_back(MaterialCreate());
        MeshBuilderAddTriangle(builder, materials.back(), 0, 1, 2);
    }
    EXPECT_EQ(MeshSetBuild(builder, 0), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_EQ(builder->count, MeshSetMaxMeshes + 1);
    MeshBuilderDestroy(builder);
    for (Material *material : materials) {
        MaterialDestroy(material);
    }
}

// ---------------------------------------------------------------------------------------------
// The chunk payload.

class MeshStreamTest : public WorldEngineTest {
protected:
    // After SetUp, a is the material of the first Mesh and entry 0 of the list, and b is the
    // second of both. The material index written for a Mesh therefore equals its position.
    Material *a = nullptr;
    Material *b = nullptr;
    MaterialList list{};
    MeshSet *meshSet = nullptr;

    // Two Meshes of 12 and 18 indices, on triangles that share no vertex, so that the batches
    // keep the order they were added in.
    void SetUp() override
    {
        WorldEngineTest::SetUp();
        a = MaterialCreate();
        b = MaterialCreate();
        MaterialListInit(&list);
        MaterialListAppend(&list, a);
        MaterialListAppend(&list, b);
        std::vector<std::pair<Material *, Triangle>> triangles;
        uint16_t v = 0;
        for (int32_t t = 0; t < 10; ++t, v += 3) {
            // The first four triangles give 12 indices and the other six give 18, using vertices 0
            // to 29 once each. The casts are needed because v + 1 is an int, which the braces
            // would refuse to narrow.
            triangles.push_back({t < 4 ? a : b, Triangle{v, uint16_t(v + 1), uint16_t(v + 2)}});
        }
        meshSet = BuildOf(triangles);
        ASSERT_NE(meshSet, nullptr);
        // Material identities order the Meshes; the golden bytes are written for a first.
        if (MeshesOf(meshSet)[0].material != a) {
            // The names and the list entries are swapped together, so index 0 still means a.
            // Afterwards a may be the material with 18 indices, which GoldenWords allows for.
            std::swap(a, b);
            std::swap(list.materials[0], list.materials[1]);
        }
    }

    void TearDown() override
    {
        // Torn down in the reverse order of SetUp: the set goes before the materials it points at,
        // the list gives back its references before the test's own, and the base fixture closes
        // last.
        MeshSetDestroy(meshSet);
        MaterialListDestroy(&list);
        MaterialDestroy(a);
        MaterialDestroy(b);
        WorldEngineTest::TearDown();
    }

    // What the two Meshes are written as: header, then count, material index and indices each.
    std::vector<uint32_t> GoldenWords() const
    {
        // The index count tells which group of triangles came first: 12 means vertices 0 to 11, 18
        // means vertices 12 to 29.
        const bool aFirst = MeshesOf(meshSet)[0].indexCount == 12;
        // Flags 0 for a triangle list, two Meshes, 30 indices in total.
        std::vector<uint32_t> words = {0, 2, 30};
        const uint32_t counts[2] = {aFirst ? 12u : 18u, aFirst ? 18u : 12u};
        // The indices simply count up within a Mesh. If the group of 18 comes first, they run from
        // 12 to 29 and then from 0 to 11.
        uint32_t next = aFirst ? 0 : 12;
        for (uint32_t m = 0; m < 2; ++m) {
            words.push_back(counts[m]);
            words.push_back(m);
            for (uint32_t i = 0; i < counts[m]; ++i) {
                words.push_back(next + i);
            }
            next = aFirst ? 12 : 0;
        }
        return words;
    }
};

TEST_F(MeshStreamTest, PayloadOfTwoMeshesAndThirtyIndicesIs148GoldenBytes)
{
    // 3 header words, 2 words for each of the 2 Meshes and 30 indices make 37 words, and 37 * 4 =
    // 148. Indices take 4 bytes in the stream though the triangles hold 16-bit ones.
    EXPECT_EQ(MeshSetStreamSize(meshSet), 148);
    MemoryWriter writer;
    ASSERT_EQ(MeshSetStreamWrite(meshSet, writer.stream, &list), writer.stream);
    const std::vector<uint8_t> bytes = writer.Take();
    EXPECT_EQ(bytes.size(), 148u);
    EXPECT_EQ(bytes, LittleEndian(GoldenWords()));
}

TEST_F(MeshStreamTest, ReadingThePayloadGivesTheSameMeshesUnderANewSerial)
{
    MeshSet *read = nullptr;
    {
        MemoryReader reader(LittleEndian(GoldenWords()));
        // The last argument is the vertex count that indices must stay below. With 30, the highest
        // index used, 29, is just allowed.
        read = MeshSetStreamRead(reader.stream, 148, &list, 30);
    }
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->meshCount, 2);
    EXPECT_EQ(read->totalIndexCount, 30u);
    // The serial is not part of the payload, so a set that was read counts as a new build.
    EXPECT_NE(read->serial, meshSet->serial);
    const std::vector<Mesh> original = MeshesOf(meshSet), copy = MeshesOf(read);
    for (size_t m = 0; m < 2; ++m) {
        EXPECT_EQ(copy[m].material, original[m].material);
        EXPECT_EQ(IndicesOf(copy[m]), IndicesOf(original[m]));
    }
    MeshSetDestroy(read);
}

TEST_F(MeshStreamTest, MalformedPayloadsAreRefusedAndNothingIsKept)
{
    // Word positions: 0 flags, 1 mesh count, 2 total, 3 the first Mesh's count, 4 its material
    // index, 5 its first index; the second Mesh's entry follows its indices.
    struct Payload {
        std::vector<uint32_t> words;
        size_t second;
        // Kept apart from words so that a case can make the told length disagree with the bytes in
        // the stream.
        int32_t length;   // the chunk length told
    };
    struct Case {
        const char *name;
        void (*change)(Payload &payload);
        uint32_t code;
    };
    // Each change aims at one check and keeps the earlier ones satisfied where it must. A total of
    // 0x40000000 is chosen because times 4 it is 2^32, which wraps to 0 in 32 bits and would then
    // seem to fit the length. Raising the total to 33 also adds 12 bytes to the length, so the
    // failure comes from the Meshes adding up to only 30.
    const Case cases[] = {
        {"header cut short", [](Payload &p) { p.length = 8; }, ErrorReadShort},
        {"more meshes than 16 bits", [](Payload &p) { p.words[1] = 65536; },
         ErrorInvalidArgument},
        {"total beyond the length", [](Payload &p) { p.words[2] = 0x40000000; }, ErrorReadShort},
        {"counts beyond the total", [](Payload &p) { p.words[3] = 0x3FFFFFFF; },
         ErrorInvalidArgument},
        {"counts short of the total", [](Payload &p) { p.words[2] = 33; p.length += 12; },
         ErrorInvalidArgument},
        {"index at the vertex count", [](Payload &p) { p.words[5] = 30; }, ErrorInvalidArgument},
        {"material index beyond the list", [](Payload &p) { p.words[4] = 2; },
         ErrorInvalidArgument},
        {"flags outside the table", [](Payload &p) { p.words[0] = 0x03; }, ErrorInvalidArgument},
        {"unindexed flag", [](Payload &p) { p.words[0] = MeshUnindexed; }, ErrorInvalidArgument},
        {"a list mesh of part of a triangle",
         [](Payload &p) { p.words[p.second] -= 1; p.words[2] -= 1; p.words.pop_back(); },
         ErrorInvalidArgument},
        {"a line-list mesh of half a segment",
         [](Payload &p) {
             // Lines take indices in pairs. The second Mesh drops from 18 to 17, or from 12 to 11,
             // both odd, while the first stays even. The total drops too, so the counts still
             // agree with it.
             p.words[0] = MeshLineList;
             p.words[p.second] -= 1;
             p.words[2] -= 1;
             p.words.pop_back();
         },
         ErrorInvalidArgument},
        {"the stream ends before the length told",
         [](Payload &p) { p.words[2] += 3; p.words[p.second] += 3; p.length += 12; },
         ErrorEndOfStream},
    };
    const std::vector<uint32_t> golden = GoldenWords();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first Mesh's indices start at word 5, so the second entry follows at 5 plus their
        // number: 17 after 12 indices, 23 after 18.
        Payload payload = {golden, 5 + golden[3], 148};
        c.change(payload);
        MemoryReader reader(LittleEndian(payload.words));
        // Taken after the reader exists, so its own memory is not in the comparison. An equal
        // value after the refusal means that whatever was built up before the error has been
        // freed.
        const int64_t live = CountingMemory.live;
        EXPECT_EQ(MeshSetStreamRead(reader.stream, payload.length, &list, 30), nullptr);
        EXPECT_EQ(ErrorTake().code, c.code);
        EXPECT_EQ(CountingMemory.live, live);
    }
}

TEST_F(MeshStreamTest, AClaimOfAGigabyteOfIndicesAllocatesOnlyWhatArrives)
{
    // The header and the chunk length both claim 2^28 - 1 indices; the stream holds four.
    MemoryReader reader(LittleEndian({0, 1, 0x0FFFFFFF, 0x0FFFFFFF, 0, 0, 1, 2, 3}));
    // Reset after the reader is set up, so that the largest allocation recorded belongs to the
    // read alone.
    CountingMemory.largest = 0;
    EXPECT_EQ(MeshSetStreamRead(reader.stream, 0x7FFFFFF0, &list, 30), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorEndOfStream);
    // Storage has to grow with the indices that arrive. Reserving for the claimed count would ask
    // for nearly a gigabyte and break this limit at once.
    EXPECT_LT(CountingMemory.largest, size_t(64 * 1024));
}

TEST_F(MeshStreamTest, MaterialIndexZeroWithAnEmptyListMeansNoMaterial)
{
    // Nothing is appended, so the list has no storage and needs no MaterialListDestroy.
    MaterialList empty;
    MaterialListInit(&empty);
    // One Mesh of three indices with material index 0: eight words, which is the 32 bytes told
    // below.
    MemoryReader reader(LittleEndian({0, 1, 3, 3, 0, 0, 1, 2}));
    MeshSet *read = MeshSetStreamRead(reader.stream, 32, &empty, 3);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(MeshesOf(read)[0].material, nullptr);
    MeshSetDestroy(read);
    // The same payload with material index 1. The exception for an empty list covers index 0
    // alone, so this one is out of range.
    MemoryReader other(LittleEndian({0, 1, 3, 3, 1, 0, 1, 2}));
    EXPECT_EQ(MeshSetStreamRead(other.stream, 32, &empty, 3), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
}
