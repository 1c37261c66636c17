// The material-effects fuzz harness (matfx_fuzz.h). Depends on the engine, the null driver,
// the world plugin and the plugin's records (registered without a pipeline: the null driver
// draws nothing).
#include "engine/plugins/tests/fuzz/matfx_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/rasterrecord.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "engine/image/imagemodules.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/pipe/pipemodule.h"
#include "engine/plugins/matfx.h"
#include "engine/plugins/matfx_local.h"
#include "engine/world/atomic.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "engine/world/worldplugin.h"

// Feeds arbitrary bytes to the extension readers of Materials, Atomics and WorldSectors and aborts
// as soon as a result breaks a rule. The start function must run first: it registers the modules
// and fills this array, which the reads use both for the base Texture and for counting references.
// Each read goes into a new object, checks what was left in it and, if the read went well, writes
// the object and reads that into a second one. The objects are destroyed and the pending error
// taken before returning, so one input leaves nothing for the next.
Texture *MatFxFuzzTextures[MatFxFuzzTextureCount];

static int32_t FuzzWindow = 0;

// The order is fixed by use: index 0 goes on every fuzzed Material, and the example effect picks 1
// and 2 for the bump map, 3 for the environment map and 4 for the dual texture.
static const char *const FuzzTextureNames[MatFxFuzzTextureCount] = {
    "base", "base_B", "height", "specular", "second"};

// An ordinary function and not assert, so the calls made inside its argument still run in a build
// with NDEBUG. The abort is what a fuzzer notices as a crash.
static void FuzzCheck(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "matfx fuzz: broken: %s\n", what);
        std::abort();
    }
}

// Only the dictionary's Textures exist.
static Texture *FuzzReadNothing(const char *, const char *)
{
    return nullptr;
}

void MatFxFuzzStartEngine()
{
    // The chain stops at the first failure, and its order matters: modules are provided before
    // EngineInit, while the world plugin and the records are registered between EngineInit and
    // EngineOpen.
    FuzzCheck(ImageProvideModules() && PipelineProvideModules() && EngineInit(nullptr, 0) &&
                  WorldPluginAttachModules() && MatFxRegister(nullptr, nullptr) && MatFxRegisterStreams() &&
                  EngineOpen(&FuzzWindow) && EngineStart(),
              "the engine starts");
    FuzzCheck(TextureSetReadCallback(FuzzReadNothing), "the read callback is set");
    TextureDictionary *dictionary = TextureDictionaryGetCurrent();
    FuzzCheck(dictionary != nullptr, "a dictionary is current");
    for (int32_t t = 0; t < MatFxFuzzTextureCount; ++t) {
        Raster *raster = RasterCreate(4, 4, 32, RasterTypeTexture | RasterFormat8888);
        Texture *texture = raster ? TextureCreate(raster) : nullptr;
        FuzzCheck(texture && TextureSetName(texture, FuzzTextureNames[t]) &&
                      TextureDictionaryAddTexture(dictionary, texture),
                  "a Texture is made");
        MatFxFuzzTextures[t] = texture;
    }
}

void MatFxFuzzStopEngine()
{
    // The loop variable is a reference to the pointer, so the array itself is cleared. The
    // Textures go while the engine is still running.
    for (Texture *&texture : MatFxFuzzTextures) {
        TextureDestroy(texture);
        texture = nullptr;
    }
    EngineStop();
    EngineClose();
    EngineTerm();
}

// One count per Texture, in array order. Comparing the lists finds a swap that a total would hide:
// one reference more on "height" and one less on "second" add up to the same sum.
static std::vector<int32_t> FuzzReferences()
{
    std::vector<int32_t> references;
    for (const Texture *texture : MatFxFuzzTextures) {
        references.push_back(texture->refCount);
    }
    return references;
}

static Stream *FuzzReader(const uint8_t *data, size_t size)
{
    // The block's pointer is not const, hence the cast; the stream is opened for reading only.
    MemoryBlock block = {const_cast<uint8_t *>(data), size};
    Stream *stream = StreamOpen(StreamKindMemory, StreamAccessRead, &block);
    FuzzCheck(stream != nullptr, "the stream opens");
    return stream;
}

// The object's extension chunk as the writers write it.
static std::vector<uint8_t> FuzzWrite(ExtensionRegistry *registry, const void *object)
{
    Stream *out = StreamOpen(StreamKindMemory, StreamAccessWrite, nullptr);
    FuzzCheck(out && WriteExtensions(registry, out, object), "the object is written");
    MemoryBlock block = {};
    // Closing hands the written buffer to the caller, so it is copied into the vector and then
    // freed here.
    StreamClose(out, &block);
    std::vector<uint8_t> bytes(block.buffer, block.buffer + block.length);
    EngineFree(block.buffer);
    return bytes;
}

static bool FuzzRead(ExtensionRegistry *registry, const uint8_t *data, size_t size, void *object)
{
    Stream *stream = FuzzReader(data, size);
    const bool read = ReadExtensions(registry, stream, object) != nullptr;
    StreamClose(stream, nullptr);
    return read;
}

static Material *FuzzMaterial()
{
    Material *material = MaterialCreate();
    FuzzCheck(material && MaterialSetTexture(material, MatFxFuzzTextures[0]),
              "a Material is made");
    return material;
}

// The record holds the slots of its type, and the passes' numbers are usable.
static void FuzzCheckRecord(const MaterialEffect *effect)
{
    // The type is checked first because the expected slot kinds below are derived from it.
    FuzzCheck(effect->type >= EffectNone && effect->type < EffectTypeCount, "a known type");
    for (int32_t s = 0; s < 2; ++s) {
        const EffectSlot &slot = effect->slots[s];
        FuzzCheck(slot.kind == MatFxSlotKindOf(effect->type, s), "the slots of the type");
        if (slot.kind == EffectSlotDualTexture) {
            FuzzCheck(slot.dual.srcBlend >= 1 && slot.dual.srcBlend <= 11 &&
                          slot.dual.destBlend >= 1 && slot.dual.destBlend <= 11,
                      "blend functions a render state takes");
        }
    }
}

bool MatFxFuzzReadMaterial(const uint8_t *data, size_t size)
{
    // Counted before the Material takes its reference to the base Texture, so the count at the end
    // must match only once the Material has been destroyed.
    const std::vector<int32_t> references = FuzzReferences();
    Material *material = FuzzMaterial();
    const bool read = FuzzRead(&MaterialRegistry, data, size, material);
    // A record is checked even when the read failed, since a half-read one must still be usable.
    // Only a good read goes on to the round trip.
    if (const MaterialEffect *effect = MatFxGetMaterialEffect(material)) {
        FuzzCheckRecord(effect);
        if (read) {
            const std::vector<uint8_t> written = FuzzWrite(&MaterialRegistry, material);
            Material *again = FuzzMaterial();
            FuzzCheck(FuzzRead(&MaterialRegistry, written.data(), written.size(), again),
                      "what was written reads back");
            // Compared with the first writing and not with the input, which may hold other bytes
            // that lead to the same record.
            FuzzCheck(FuzzWrite(&MaterialRegistry, again) == written,
                      "and writes the same again");
            MaterialDestroy(again);
        }
    }
    MaterialDestroy(material);
    ErrorTake();
    FuzzCheck(FuzzReferences() == references, "no Texture reference is gained or lost");
    return read;
}

static void FuzzCheckFlag(ExtensionRegistry *registry, void *object, int32_t flag,
                          bool read, void *fresh)
{
    // Holds after a failed read too; the fresh object is filled only after a good one.
    FuzzCheck(flag == 0 || flag == 1, "the flag is 0 or 1");
    if (!read) {
        return;
    }
    const std::vector<uint8_t> written = FuzzWrite(registry, object);
    FuzzCheck(FuzzRead(registry, written.data(), written.size(), fresh),
              "what was written reads back");
}

bool MatFxFuzzReadFlags(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return false;
    }
    bool read = false;
    // For example, a first byte of 4 selects an Atomic and 5 a WorldSector. An input of one byte
    // leaves an empty chunk to read.
    if (data[0] % 2 == 0) {
        Atomic *atomic = AtomicCreate();
        Atomic *fresh = AtomicCreate();
        FuzzCheck(atomic && fresh, "Atomics are made");
        read = FuzzRead(&AtomicRegistry, data + 1, size - 1, atomic);
        const int32_t flag = *MatFxAtomicFlag(atomic);
        FuzzCheckFlag(&AtomicRegistry, atomic, flag, read, fresh);
        // After a failed read nothing was read into the fresh Atomic, so there is nothing to
        // compare.
        FuzzCheck(!read || MatFxAtomicGetEffectsEnabled(fresh) == flag, "the flag reads back");
        AtomicDestroy(fresh);
        AtomicDestroy(atomic);
    } else {
        const BBox box = {{10, 10, 10}, {-10, -10, -10}};
        World *world = WorldCreate(&box);
        World *other = WorldCreate(&box);
        // The root must be a leaf before it is cast to WorldSector below; another sector type
        // would make the cast wrong.
        FuzzCheck(world && other && world->rootSector->type == SectorTypeLeaf,
                  "Worlds of one sector are made");
        WorldSector *sector = reinterpret_cast<WorldSector *>(world->rootSector);
        WorldSector *fresh = reinterpret_cast<WorldSector *>(other->rootSector);
        read = FuzzRead(&SectorRegistry, data + 1, size - 1, sector);
        const int32_t flag = *MatFxSectorFlag(sector);
        FuzzCheckFlag(&SectorRegistry, sector, flag, read, fresh);
        FuzzCheck(!read || MatFxSectorGetEffectsEnabled(fresh) == flag, "the flag reads back");
        // The sectors belong to their Worlds and are not destroyed separately.
        WorldDestroy(other);
        WorldDestroy(world);
    }
    ErrorTake();
    return read;
}

void MatFxFuzzExampleEffect(Material *material, int32_t type)
{
    FuzzCheck(MatFxSetEffect(material, type) != nullptr, "the effect is set");
    MaterialEffect *effect = MatFxGetMaterialEffect(material);
    // A slot is found only if the type has that kind, so these three blocks serve every type, and
    // a type with two kinds passes through two of them.
    if (EffectSlot *bump = MatFxFindSlot(effect, EffectSlotBumpMap)) {
        // Set as a driver would have combined them: the null driver converts no pixels.
        MatFxSetBumpParameters(material, nullptr, 0.75f);
        // These fields are written directly, so each needs its own reference, to balance the one
        // given up when the Material is destroyed.
        bump->bump.bumpTexture = TextureAddRef(MatFxFuzzTextures[1]);
        bump->bump.heightTexture = TextureAddRef(MatFxFuzzTextures[2]);
        bump->bump.inverseWidth = MatFxInverseWidth(MatFxFuzzTextures[1]);
    }
    if (MatFxFindSlot(effect, EffectSlotEnvMap)) {
        MatFxSetEnvMap(material, MatFxFuzzTextures[3], nullptr, 1, 0.5f);
    }
    if (EffectSlot *dual = MatFxFindSlot(effect, EffectSlotDualTexture)) {
        MatFxSetDualTexture(material, MatFxFuzzTextures[4]);
        dual->dual.srcBlend = 2;   // one: a blend other than the default
    }
}
