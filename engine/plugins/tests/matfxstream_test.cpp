// The material-effect chunks on the null driver, with the harness's dictionary: every effect
// type written and read back the same, the bytes of an environment map, nothing written
// without an effect, malformed chunks failing the read with every Texture they read released,
// and the Atomic and WorldSector flag chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "engine/core/tests/memory_streams.h"
#include "engine/image/texture.h"
#include "engine/plugins/matfx.h"
#include "engine/plugins/matfx_local.h"
#include "engine/plugins/tests/fuzz/matfx_fuzz.h"
#include "engine/world/atomic.h"
#include "engine/world/material.h"
#include "engine/world/world.h"

namespace {

// Little-endian words and chunk headers.
struct Bytes {
    // Every method below appends here. All but Word return through Word or *this, so a whole chunk
    // can be built in one chained expression ending in .data.
    std::vector<uint8_t> data;

    Bytes &Word(uint32_t word)
    {
        // The low byte goes first whatever the host's byte order: 0x3F000000 is pushed as 00 00 00
        // 3F.
        for (int32_t b = 0; b < 4; ++b) {
            data.push_back(uint8_t(word >> (8 * b)));
        }
        return *this;
    }
    Bytes &Float(float value)
    {
        uint32_t word = 0;
        // Copies the float's bits rather than converting its value, so 0.5f becomes the word
        // 0x3F000000 and not 0.
        std::memcpy(&word, &value, 4);
        return Word(word);
    }
    // The length counts only what follows the header, so the twelve bytes written here are never
    // part of it.
    Bytes &Header(uint32_t type, uint32_t length)
    {
        return Word(type).Word(length).Word(ChunkVersion);
    }
    Bytes &Append(const std::vector<uint8_t> &more)
    {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }
};

// The effect's body as a Material's whole extension chunk.
std::vector<uint8_t> ExtensionChunk(const std::vector<uint8_t> &body)
{
    Bytes chunk;
    // The outer length covers the inner header as well as the body. A body of 104 bytes gives 104
    // in the inner header and 116 in the outer one.
    chunk.Header(ChunkTypeExtension, uint32_t(ChunkHeaderSize + body.size()))
        .Header(uint32_t(MatFxPluginId), uint32_t(body.size()))
        .Append(body);
    return chunk.data;
}

std::vector<uint8_t> TextureChunk(const Texture *texture)
{
    MemoryWriter writer;
    TextureStreamWrite(texture, writer.stream);
    return writer.Take();
}

// The result starts with the extension chunk's own header, so it can be handed to Read unchanged.
std::vector<uint8_t> Written(ExtensionRegistry *registry, const void *object)
{
    MemoryWriter writer;
    EXPECT_NE(WriteExtensions(registry, writer.stream, object), nullptr);
    return writer.Take();
}

// Returns whether the read succeeded and leaves the error unchecked, because some tests expect a
// failure and look at the error themselves.
bool Read(ExtensionRegistry *registry, const std::vector<uint8_t> &bytes, void *object)
{
    MemoryReader reader(bytes);
    return ReadExtensions(registry, reader.stream, object) != nullptr;
}

// A snapshot of the dictionary Textures' reference counts, in array order. Comparing one taken
// before a read with one taken after shows both a reference that was kept and one that was
// released too often.
std::vector<int32_t> References()
{
    std::vector<int32_t> references;
    for (const Texture *texture : MatFxFuzzTextures) {
        references.push_back(texture->refCount);
    }
    return references;
}

}   // namespace

// Each test runs on an engine started just for it, with the harness's Textures in place. Materials
// made through NewMaterial belong to the fixture, so a test may leave early on a failed ASSERT
// without destroying them.
class MatFxStreamTest : public ::testing::Test {
protected:
    std::vector<Material *> materials;

    void SetUp() override
    {
        MatFxFuzzStartEngine();
        // Drops any error left from starting the engine, so that an error a test takes later comes
        // from the test itself.
        ErrorTake();
    }

    void TearDown() override
    {
        // The Materials go first, since they use the harness's Textures and the engine that the
        // next call stops.
        for (Material *material : materials) {
            MaterialDestroy(material);
        }
        MatFxFuzzStopEngine();
    }

    Material *NewMaterial()
    {
        Material *material = MaterialCreate();
        MaterialSetTexture(material, MatFxFuzzTextures[0]);
        materials.push_back(material);
        return material;
    }
};

TEST_F(MatFxStreamTest, EveryEffectTypeReadsBackAsItWasWritten)
{
    for (int32_t type : {EffectBumpMap, EffectEnvMap, EffectBumpEnvMap, EffectDualTexture}) {
        SCOPED_TRACE(type);
        Material *written = NewMaterial();
        MatFxFuzzExampleEffect(written, type);
        const std::vector<uint8_t> bytes = Written(&MaterialRegistry, written);
        // ExtensionsStreamSize leaves out the outer header, which is why its size is added here.
        EXPECT_EQ(bytes.size(), size_t(ChunkHeaderSize) +
                                    size_t(ExtensionsStreamSize(&MaterialRegistry, written)));
        Material *read = NewMaterial();
        ASSERT_TRUE(Read(&MaterialRegistry, bytes, read));
        // Frames are not written: the example has none, so the records are the same.
        const MaterialEffect *a = MatFxGetMaterialEffect(written);
        const MaterialEffect *b = MatFxGetMaterialEffect(read);
        ASSERT_NE(b, nullptr);
        // Compares the whole record, pointers included. This works because reading finds Textures
        // by name in the same dictionary, so both Materials point at the same Texture objects.
        EXPECT_EQ(std::memcmp(a, b, sizeof *a), 0);
        // Writing the copy again also catches a difference between the reader and the writer that
        // the record alone would not show.
        EXPECT_EQ(Written(&MaterialRegistry, read), bytes);
    }
}

TEST_F(MatFxStreamTest, AnEnvironmentMapIsWrittenAsTheseBytes)
{
    Material *material = NewMaterial();
    ASSERT_EQ(MatFxSetEffect(material, EffectEnvMap), material);
    ASSERT_EQ(MatFxSetEnvMap(material, MatFxFuzzTextures[3], nullptr, 0, 0.5f), material);
    // The lengths nest. The texture's 0x44 is 68: 16 for the struct, 24 for the name, 16 for the
    // mask name and 12 for the empty extensions. The effect's 0x68 is 104: five words before the
    // texture, its 80 bytes with header, and the last slot's word. The outermost 0x74 is 116, the
    // effect plus its 12-byte header.
    static const uint8_t golden[] = {
        0x03, 0x00, 0x00, 0x00, 0x74, 0x00, 0x00, 0x00, 0x10, 0x03, 0x00, 0x00,   // extensions
        0x20, 0x01, 0x00, 0x00, 0x68, 0x00, 0x00, 0x00, 0x10, 0x03, 0x00, 0x00,   // the effect
        0x02, 0x00, 0x00, 0x00,                                                   // env map
        0x02, 0x00, 0x00, 0x00,                                                   // slot 0 kind
        0x00, 0x00, 0x00, 0x3F,                                                   // 0.5
        0x00, 0x00, 0x00, 0x00,                                                   // no fb alpha
        0x01, 0x00, 0x00, 0x00,                                                   // a Texture
        0x06, 0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00, 0x10, 0x03, 0x00, 0x00,   // texture
        0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x10, 0x03, 0x00, 0x00,   // struct
        0x01, 0x11, 0x01, 0x00,                   // filter 1, addressing 1 and 1, levels read
        0x02, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x10, 0x03, 0x00, 0x00,   // name
        's', 'p', 'e', 'c', 'u', 'l', 'a', 'r', 0x00, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x10, 0x03, 0x00, 0x00,   // mask name
        0x00, 0x00, 0x00, 0x00,
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03, 0x00, 0x00,   // its extensions
        0x00, 0x00, 0x00, 0x00,                                                   // slot 1 kind
    };
    EXPECT_EQ(Written(&MaterialRegistry, material),
              std::vector<uint8_t>(golden, golden + sizeof golden));
}

TEST_F(MatFxStreamTest, NothingIsWrittenWithoutAnEffect)
{
    // With no effect the extension chunk is still there, as a bare header of length 0; only the
    // effect's chunk inside it is left out.
    const std::vector<uint8_t> empty = Bytes().Header(ChunkTypeExtension, 0).data;
    Material *plain = NewMaterial();
    EXPECT_EQ(Written(&MaterialRegistry, plain), empty);
    Material *none = NewMaterial();
    // An effect is set up and then taken away, so this Material differs from the plain one in
    // having once had effect data.
    MatFxFuzzExampleEffect(none, EffectEnvMap);
    ASSERT_EQ(MatFxSetEffect(none, EffectNone), none);
    EXPECT_EQ(Written(&MaterialRegistry, none), empty);
}

TEST_F(MatFxStreamTest, MalformedChunksFailAndReleaseWhatTheyRead)
{
    const std::vector<uint8_t> baseB = TextureChunk(MatFxFuzzTextures[1]);
    const std::vector<uint8_t> height = TextureChunk(MatFxFuzzTextures[2]);
    const std::vector<uint8_t> specular = TextureChunk(MatFxFuzzTextures[3]);
    // A texture chunk of a name the dictionary does not have.
    std::vector<uint8_t> missing = specular;
    const char *const name = "specular";
    // The new name also has eight letters, so every length in the chunk stays right and only the
    // dictionary lookup can fail.
    std::memcpy(&*std::search(missing.begin(), missing.end(), name, name + 8), "missings", 8);
    // The texture chunk's header claiming more than the effect's chunk holds.
    std::vector<uint8_t> overlong = specular;
    // Bytes 4 to 7 hold the length, low byte first. Changing 44 00 to 00 10 turns 0x44 into
    // 0x1000.
    overlong[4] = 0x00;
    overlong[5] = 0x10;   // 4096 bytes
    std::vector<uint8_t> otherChunk = specular;
    // The type's low byte comes first, so changing it alone is enough to make this a different
    // kind of chunk while the length stays valid.
    otherChunk[0] = uint8_t(ChunkTypeString);

    const struct {
        const char *name;
        // A body is the effect type followed by two slots, each opening with its kind, 0 for an
        // empty one. An environment slot goes on with its coefficient, the frame buffer alpha flag
        // and a Texture flag, with the texture chunk after a flag of 1. A bump slot has its
        // coefficient and two flagged Textures, base then height. A dual slot has source blend,
        // destination blend and one flagged Texture.
        std::vector<uint8_t> body;
    } cases[] = {
        {"a type of 0", Bytes().Word(0).Word(0).Word(0).data},
        {"a type of 5", Bytes().Word(5).Word(0).Word(0).data},
        {"a negative type", Bytes().Word(0xFFFFFFFFu).Word(0).Word(0).data},
        {"an environment slot under the bump type",
         Bytes().Word(1).Word(2).Float(0.5f).Word(0).Word(0).Word(0).data},
        {"a bump slot where bump and env has its map",
         Bytes().Word(3).Word(1).Float(1).Word(0).Word(0).Word(1).Float(1).Word(0).Word(0).data},
        {"a second slot that is not empty",
         Bytes().Word(2).Word(2).Float(0.5f).Word(0).Word(0).Word(4).data},
        {"a Texture flag of 2", Bytes().Word(2).Word(2).Float(0.5f).Word(0).Word(2).Word(0).data},
        {"a texture chunk longer than what is left",
         Bytes().Word(2).Word(2).Float(0.5f).Word(0).Word(1).Append(overlong).Word(0).data},
        {"another chunk where the texture's goes",
         Bytes().Word(2).Word(2).Float(0.5f).Word(0).Word(1).Append(otherChunk).Word(0).data},
        {"a Texture no dictionary has",
         Bytes().Word(2).Word(2).Float(0.5f).Word(0).Word(1).Append(missing).Word(0).data},
        {"a chunk that ends early", Bytes().Word(2).Word(2).Float(0.5f).data},
        {"the texture chunk cut short",
         Bytes().Word(2).Word(2).Float(0.5f).Word(0).Word(1)
             .Append(std::vector<uint8_t>(specular.begin(), specular.end() - 8)).data},
        {"a source blend of 0", Bytes().Word(4).Word(4).Word(0).Word(6).Word(0).Word(0).data},
        {"a destination blend of 12",
         Bytes().Word(4).Word(4).Word(5).Word(12).Word(0).Word(0).data},
        {"a fault after two Textures were read",
         Bytes().Word(3).Word(1).Float(1).Word(1).Append(baseB).Word(1).Append(height)
             .Word(2).Float(0.5f).Word(0).Word(7).data},
        {"a fault after the map was read",
         Bytes().Word(2).Word(2).Float(0.5f).Word(0).Word(1).Append(specular).Word(3).data},
        {"only a height Texture, which no driver here combines",
         Bytes().Word(1).Word(1).Float(1).Word(0).Word(1).Append(height).Word(0).data},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Material *material = NewMaterial();
        // Taken after the Material is made, so its base Texture is already counted and only the
        // read can change the numbers.
        const std::vector<int32_t> references = References();
        EXPECT_FALSE(Read(&MaterialRegistry, ExtensionChunk(c.body), material));
        // Taking the error also clears it, so the next case cannot pass on this one's error.
        EXPECT_NE(ErrorTake().code, uint32_t(ErrorNone));
        // A failed read must leave the Material without an effect, even when the fault comes after
        // a slot was already read.
        EXPECT_EQ(MatFxGetEffect(material), EffectNone);
        EXPECT_EQ(References(), references);
    }
    // The same bodies well formed read, so the cases above fail for what they change.
    const std::vector<uint8_t> good[] = {
        Bytes().Word(2).Word(2).Float(0.5f).Word(0).Word(1).Append(specular).Word(0).data,
        Bytes().Word(3).Word(1).Float(1).Word(1).Append(baseB).Word(1).Append(height)
            .Word(2).Float(0.5f).Word(0).Word(0).data,
        Bytes().Word(4).Word(4).Word(5).Word(6).Word(0).Word(0).data,
    };
    for (const std::vector<uint8_t> &body : good) {
        EXPECT_TRUE(Read(&MaterialRegistry, ExtensionChunk(body), NewMaterial()));
    }
}

TEST_F(MatFxStreamTest, TheFlagsTakeFourBytesAndReadBack)
{
    const BBox box = {{10, 10, 10}, {-10, -10, -10}};
    World *world = WorldCreate(&box);
    // The cast relies on the root of a newly created world being a WorldSector.
    WorldSector *sector = reinterpret_cast<WorldSector *>(world->rootSector);
    Atomic *atomic = AtomicCreate();
    // Lets one loop test both kinds of object. The object travels as void *, and the lambdas cast
    // it back, so the registry, object and functions in a row must all belong to the same type.
    struct Target {
        const char *name;
        ExtensionRegistry *registry;
        void *object;
        void (*set)(void *, int32_t);
        int32_t (*get)(const void *);
    } targets[] = {
        {"Atomic", &AtomicRegistry, atomic,
         [](void *o, int32_t on) { MatFxAtomicSetEffectsEnabled(static_cast<Atomic *>(o), on); },
         [](const void *o) {
             return MatFxAtomicGetEffectsEnabled(static_cast<const Atomic *>(o));
         }},
        {"WorldSector", &SectorRegistry, sector,
         [](void *o, int32_t on) {
             MatFxSectorSetEffectsEnabled(static_cast<WorldSector *>(o), on);
         },
         [](const void *o) {
             return MatFxSectorGetEffectsEnabled(static_cast<const WorldSector *>(o));
         }},
    };
    for (const Target &t : targets) {
        SCOPED_TRACE(t.name);
        for (int32_t flag : {0, 1}) {
            t.set(t.object, flag);
            const std::vector<uint8_t> bytes = Written(t.registry, t.object);
            const std::vector<uint8_t> ours =
                Bytes().Header(uint32_t(MatFxPluginId), 4).Word(uint32_t(flag)).data;
            // Searches rather than compares, so the check does not depend on what else the
            // registry writes beside this chunk.
            EXPECT_NE(std::search(bytes.begin(), bytes.end(), ours.begin(), ours.end()),
                      bytes.end());
            // Starts from the opposite value. For flag 0 the object is set to 1 and must stay 1;
            // for flag 1 it is cleared and the read must set it to 1. Both end at 1.
            t.set(t.object, 1 - flag);
            ASSERT_TRUE(Read(t.registry, bytes, t.object));
            // A flag read as 0 leaves a set one as it is; a non-zero one sets it.
            EXPECT_EQ(t.get(t.object), 1);
            // Starting from 0 instead, the result equals the flag that was written.
            t.set(t.object, 0);
            ASSERT_TRUE(Read(t.registry, bytes, t.object));
            EXPECT_EQ(t.get(t.object), flag);
        }
        // Length 16 is the 12-byte inner header plus one word. The value 9 shows that a non-zero
        // word is stored as 1 and not as it was read.
        const std::vector<uint8_t> any =
            Bytes().Header(ChunkTypeExtension, 16).Header(uint32_t(MatFxPluginId), 4).Word(9).data;
        t.set(t.object, 0);
        ASSERT_TRUE(Read(t.registry, any, t.object));
        EXPECT_EQ(t.get(t.object), 1);
        // Length 14 is the inner header plus two bytes. With the two bytes pushed below, both
        // lengths match the data, so the read fails because the flag is too short and not because
        // the stream ran out.
        const std::vector<uint8_t> shortFlag =
            Bytes().Header(ChunkTypeExtension, 14).Header(uint32_t(MatFxPluginId), 2).data;
        std::vector<uint8_t> cut = shortFlag;
        cut.push_back(1);
        cut.push_back(0);
        EXPECT_FALSE(Read(t.registry, cut, t.object));
        // The failure was expected, so its error is dropped before the next target is tried.
        ErrorTake();
    }
    // The fixture tracks only Materials, so these two are destroyed here, before TearDown stops
    // the engine.
    AtomicDestroy(atomic);
    WorldDestroy(world);
}
