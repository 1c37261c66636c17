// The material-effects plugin's records: its engine module (the record pool, and MatFxPipeline
// through the driver part's functions), the Material extension's constructor, destructor and
// copy, the Atomic and WorldSector flag extensions, and the setters of effects, maps and bump
// Textures. The streams are matfxstream.cpp's, the combined bump Texture matfxbumptexture.cpp's,
// the passes the driver part's (matfxdraw.cpp, matfxbump.cpp, matfxpipe.cpp).
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/module.h"
#include "engine/core/registry.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/plugins/matfx.h"
#include "engine/plugins/matfx_local.h"
#include "engine/world/atomic.h"
#include "engine/world/material.h"
#include "engine/world/world.h"

// Keeps the effect record behind each Material's extension pointer and the enabled flags of
// Atomics and WorldSectors, all reached through offsets in one shared state block. Registration
// fills the offsets, the first open creates the record pool and, when a function for it was given,
// the pipeline, and the last close tears both down. MatFxSetEffect has to come before the map,
// bump and dual setters, because it makes the record and assigns the slot kinds they search for. A
// record owns one reference on each Texture in its slots, so replacing, clearing, copying and
// closing all have to keep those counts balanced, while Frames are held as plain pointers.
MatFxPluginState MatFxPlugin = {-1, -1, -1, -1, 0, nullptr, nullptr, nullptr, nullptr, -1,
                                nullptr, nullptr};

static void MatFxRefuse()
{
    ErrorSet(MatFxPluginId, ErrorInvalidArgument);
}

// ---------------------------------------------------------------------------------------------
// Records.

MaterialEffect **MatFxRecordSlot(Material *material)
{
    // Plain address arithmetic with no check: the Material must be non-null and the extension
    // registered, since an offset of -1 would point just before the object.
    return reinterpret_cast<MaterialEffect **>(reinterpret_cast<char *>(material) +
                                               MatFxPlugin.materialOffset);
}

MaterialEffect *MatFxGetMaterialEffect(const Material *material)
{
    // The open count is tested as well as the offset because a Material can outlive the pool, and
    // its pointer would then lead to freed memory.
    if (!material || MatFxPlugin.openInstances <= 0 || MatFxPlugin.materialOffset < 0) {
        return nullptr;
    }
    return *MatFxRecordSlot(const_cast<Material *>(material));
}

// Hands back the existing record or takes one from the pool and stores it in the Material. The
// Material is not tested for null here, so the caller has to do that first.
MaterialEffect *MatFxRecordEnsure(Material *material)
{
    if (MatFxPlugin.openInstances <= 0 || !MatFxPlugin.pool) {
        MatFxRefuse();
        return nullptr;
    }
    MaterialEffect **slot = MatFxRecordSlot(material);
    if (!*slot) {
        MaterialEffect *effect =
            static_cast<MaterialEffect *>(EnginePoolAllocate(MatFxPlugin.pool));
        if (!effect) {
            ErrorSet(MatFxPluginId, ErrorOutOfMemory);
            return nullptr;
        }
        // Zeroing gives type EffectNone, slots of kind EffectSlotNone and null Texture pointers,
        // so a later clear or release finds nothing stale in the pool entry.
        std::memset(effect, 0, sizeof(MaterialEffect));
        *slot = effect;
    }
    return *slot;
}

static void MatFxRelease(Texture *texture)
{
    if (texture) {
        TextureDestroy(texture);
    }
}

// The kind is the only thing that tells which union member is live, so it picks the pointers to
// release. The final memset resets kinds and pointers together, which makes a second clear of the
// same record harmless. The record itself stays in the pool and in its Material.
void MatFxRecordClear(MaterialEffect *effect)
{
    for (EffectSlot &slot : effect->slots) {
        switch (slot.kind) {
        case EffectSlotBumpMap:
            MatFxRelease(slot.bump.bumpTexture);
            MatFxRelease(slot.bump.heightTexture);
            break;
        case EffectSlotEnvMap:
            MatFxRelease(slot.envMap.texture);
            break;
        case EffectSlotDualTexture:
            MatFxRelease(slot.dual.texture);
            break;
        default:
            break;
        }
    }
    std::memset(effect, 0, sizeof(MaterialEffect));
}

// Slot kinds by effect type.
static const int32_t MatFxSlotKinds[EffectTypeCount][2] = {
    {EffectSlotNone, EffectSlotNone},          // EffectNone
    {EffectSlotBumpMap, EffectSlotNone},       // EffectBumpMap
    {EffectSlotEnvMap, EffectSlotNone},        // EffectEnvMap
    {EffectSlotBumpMap, EffectSlotEnvMap},     // EffectBumpEnvMap
    {EffectSlotDualTexture, EffectSlotNone},   // EffectDualTexture
};

// Out-of-range arguments give EffectSlotNone instead of reading past the table. For example, type
// 3 (bump and environment) gives the bump kind for slot 0 and the environment kind for slot 1,
// while slot 2 gives none.
int32_t MatFxSlotKindOf(int32_t type, int32_t slot)
{
    if (type < 0 || type >= EffectTypeCount || slot < 0 || slot > 1) {
        return EffectSlotNone;
    }
    return MatFxSlotKinds[type][slot];
}

// A null effect is accepted, so the setters can chain this onto MatFxGetMaterialEffect and test
// one result for a null Material, a closed plugin, a missing record and a missing slot alike.
EffectSlot *MatFxFindSlot(MaterialEffect *effect, int32_t kind)
{
    if (!effect) {
        return nullptr;
    }
    for (EffectSlot &slot : effect->slots) {
        if (slot.kind == kind) {
            return &slot;
        }
    }
    return nullptr;
}

// A raster 256 texels wide gives 0.00390625, the size of one texel in texture coordinates. Zero
// stands for an unknown width, and MatFxSetBumpTexture relies on that to refuse such a base
// Texture.
float MatFxInverseWidth(const Texture *texture)
{
    const Raster *raster = texture ? TextureGetRaster(texture) : nullptr;
    const int32_t width = raster ? RasterGetWidth(raster) : 0;
    return width > 0 ? 1.0f / float(width) : 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Setters.

Material *MatFxSetEffect(Material *material, int32_t type)
{
    if (!material || type < EffectNone || type >= EffectTypeCount) {
        MatFxRefuse();
        return nullptr;
    }
    // EffectNone takes this path too, so a Material that had no record ends up with an empty one.
    MaterialEffect *effect = MatFxRecordEnsure(material);
    if (!effect) {
        return nullptr;
    }
    // Slots of another type hold other things: the record starts again from nothing.
    if (type == EffectNone || (effect->type != EffectNone && effect->type != type)) {
        MatFxRecordClear(effect);
    }
    effect->type = type;
    // Setting the type a record already has skips the clear above and only rewrites the same
    // kinds, so its Textures, Frames and coefficients survive. Going from type 3 to type 1 does
    // clear, even though both have a bump slot.
    for (int32_t s = 0; s < 2; ++s) {
        effect->slots[s].kind = MatFxSlotKinds[type][s];
    }
    // Setting the dual type again also puts these two blend functions back to their defaults,
    // while the slot's Texture stays.
    if (type == EffectDualTexture) {
        effect->slots[0].dual.srcBlend = 5;    // source alpha
        effect->slots[0].dual.destBlend = 6;   // inverse source alpha
    }
    // Without a pipeline (no driver submit node) the Material keeps the one it has.
    if (type != EffectNone && MatFxPlugin.pipeline) {
        MaterialSetPipeline(material, MatFxPlugin.pipeline);
    }
    return material;
}

int32_t MatFxGetEffect(const Material *material)
{
    const MaterialEffect *effect = MatFxGetMaterialEffect(material);
    return effect ? effect->type : EffectNone;
}

Material *MatFxSetEnvMap(Material *material, Texture *texture, Frame *frame,
                         int32_t frameBufferAlpha, float coefficient)
{
    EffectSlot *slot = MatFxFindSlot(MatFxGetMaterialEffect(material), EffectSlotEnvMap);
    if (!slot) {
        MatFxRefuse();
        return nullptr;
    }
    // Referenced before the old one goes: setting the same Texture again keeps it alive.
    if (texture) {
        TextureAddRef(texture);
    }
    MatFxRelease(slot->envMap.texture);
    slot->envMap.texture = texture;
    // The Frame is stored without a reference, so it has to outlive its use here or be replaced
    // first.
    slot->envMap.frame = frame;
    slot->envMap.frameBufferAlpha = frameBufferAlpha;
    slot->envMap.coefficient = coefficient;
    return material;
}

// Everything that can fail happens before the slot is touched, so a refused call or a failed build
// leaves the old Textures in place. A null height Texture is valid: both pointers become null and
// the width is then taken from the Material's own Texture.
Material *MatFxSetBumpTexture(Material *material, Texture *heightTexture)
{
    EffectSlot *slot = MatFxFindSlot(MatFxGetMaterialEffect(material), EffectSlotBumpMap);
    Texture *base = material ? MaterialGetTexture(material) : nullptr;
    // The shift is measured in texels of the Material's Texture (or of the combined one, which
    // has its size): without one there is nothing to measure.
    if (!slot || MatFxInverseWidth(base) == 0.0f) {
        MatFxRefuse();
        return nullptr;
    }
    Texture *combined = nullptr;
    if (heightTexture) {
        combined = MatFxPrepareBumpTexture(base, heightTexture);
        if (!combined) {
            return nullptr;
        }
        // The record takes its own reference on the height Texture before the old one is released,
        // so passing the current height Texture again is fine. The combined Texture gets none
        // here: it was newly made, and the slot takes over the reference it came with.
        TextureAddRef(heightTexture);
    }
    MatFxRelease(slot->bump.bumpTexture);
    MatFxRelease(slot->bump.heightTexture);
    slot->bump.bumpTexture = combined;
    slot->bump.heightTexture = heightTexture;
    slot->bump.inverseWidth = MatFxInverseWidth(combined ? combined : base);
    return material;
}

Material *MatFxSetBumpParameters(Material *material, Frame *lightFrame, float coefficient)
{
    EffectSlot *slot = MatFxFindSlot(MatFxGetMaterialEffect(material), EffectSlotBumpMap);
    if (!slot) {
        MatFxRefuse();
        return nullptr;
    }
    slot->bump.lightFrame = lightFrame;
    // Stored negated so that multiplying by the inverse width gives the shift directly: a
    // coefficient of 1 with a width of 256 makes -1/256.
    slot->bump.negatedCoefficient = -coefficient;
    return material;
}

Material *MatFxSetDualTexture(Material *material, Texture *texture)
{
    EffectSlot *slot = MatFxFindSlot(MatFxGetMaterialEffect(material), EffectSlotDualTexture);
    if (!slot) {
        MatFxRefuse();
        return nullptr;
    }
    // As in MatFxSetEnvMap, the new reference is taken before the old one is dropped, so the same
    // Texture can be set twice. The slot's blend functions are left alone.
    if (texture) {
        TextureAddRef(texture);
    }
    MatFxRelease(slot->dual.texture);
    slot->dual.texture = texture;
    return material;
}

Pipeline *MatFxGetPipeline()
{
    return MatFxPlugin.openInstances > 0 ? MatFxPlugin.pipeline : nullptr;
}

NodeInstance *MatFxGetPipelineNode()
{
    return MatFxPlugin.openInstances > 0 ? MatFxPlugin.node : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The Material extension.

static void *MatFxMaterialConstruct(void *object, int32_t, int32_t)
{
    *MatFxRecordSlot(static_cast<Material *>(object)) = nullptr;
    return object;
}

// Gives the Textures back before the record returns to the pool, because freeing the entry alone
// would leave their references held.
static void *MatFxMaterialDestruct(void *object, int32_t, int32_t)
{
    MaterialEffect **slot = MatFxRecordSlot(static_cast<Material *>(object));
    // After the last close the records went with the pool (their Textures released then).
    if (*slot && MatFxPlugin.pool) {
        MatFxRecordClear(*slot);
        EnginePoolFree(MatFxPlugin.pool, *slot);
    }
    *slot = nullptr;
    return object;
}

static Texture *MatFxShare(Texture *texture)
{
    return texture ? TextureAddRef(texture) : nullptr;
}

// Makes a second, independent record that shares the source's Textures. A source without a record
// leaves the destination untouched, including any effect it already has.
static void *MatFxMaterialCopy(void *destination, const void *source, int32_t, int32_t)
{
    Material *to = static_cast<Material *>(destination);
    const MaterialEffect *from = MatFxGetMaterialEffect(static_cast<const Material *>(source));
    if (!from) {
        return destination;
    }
    // Called for its side effects: it makes sure the destination has a record and, for a real
    // effect, the effects pipeline. The slots it fills are overwritten below.
    if (!MatFxSetEffect(to, from->type)) {
        return nullptr;
    }
    MaterialEffect *effect = *MatFxRecordSlot(to);
    MatFxRecordClear(effect);   // a record the destination had already gives its Textures up
    *effect = *from;
    // The structure assignment copied bare pointers, so each Texture needs one more reference for
    // the new record. Without them, clearing both records would release the same reference twice.
    // The combined bump Texture is shared too, not built again.
    for (EffectSlot &slot : effect->slots) {
        switch (slot.kind) {
        case EffectSlotBumpMap:
            MatFxShare(slot.bump.bumpTexture);
            MatFxShare(slot.bump.heightTexture);
            break;
        case EffectSlotEnvMap:
            MatFxShare(slot.envMap.texture);
            break;
        case EffectSlotDualTexture:
            MatFxShare(slot.dual.texture);
            break;
        default:
            break;
        }
    }
    return destination;
}

// ---------------------------------------------------------------------------------------------
// The Atomic and WorldSector flags.

int32_t *MatFxAtomicFlag(const Atomic *atomic)
{
    return reinterpret_cast<int32_t *>(
        reinterpret_cast<char *>(const_cast<Atomic *>(atomic)) + MatFxPlugin.atomicOffset);
}

// Like MatFxAtomicFlag, this needs a non-null object and a registered offset; the public functions
// below test both before calling it.
int32_t *MatFxSectorFlag(const WorldSector *sector)
{
    return reinterpret_cast<int32_t *>(
        reinterpret_cast<char *>(const_cast<WorldSector *>(sector)) + MatFxPlugin.sectorOffset);
}

// One constructor serves both Atomics and WorldSectors, because the offset arrives as an argument
// instead of being read from the state block.
static void *MatFxFlagConstruct(void *object, int32_t offset, int32_t)
{
    *reinterpret_cast<int32_t *>(static_cast<char *>(object) + offset) = 0;
    return object;
}

static void *MatFxFlagCopy(void *destination, const void *source, int32_t offset, int32_t)
{
    // Only a set flag is carried over, and it is stored as 1; a source flag of 0 writes nothing,
    // so the destination keeps its value, which is 0 after construction.
    if (*reinterpret_cast<const int32_t *>(static_cast<const char *>(source) + offset)) {
        *reinterpret_cast<int32_t *>(static_cast<char *>(destination) + offset) = 1;
    }
    return destination;
}

Atomic *MatFxAtomicSetEffectsEnabled(Atomic *atomic, int32_t enabled)
{
    if (!atomic || MatFxPlugin.atomicOffset < 0) {
        MatFxRefuse();
        return nullptr;
    }
    *MatFxAtomicFlag(atomic) = enabled != 0;
    return atomic;
}

// Depends on registration only and not on the open count, as the flag lies inside the Atomic
// itself and needs no pool.
int32_t MatFxAtomicGetEffectsEnabled(const Atomic *atomic)
{
    return atomic && MatFxPlugin.atomicOffset >= 0 && *MatFxAtomicFlag(atomic) != 0;
}

WorldSector *MatFxSectorSetEffectsEnabled(WorldSector *sector, int32_t enabled)
{
    if (!sector || MatFxPlugin.sectorOffset < 0) {
        MatFxRefuse();
        return nullptr;
    }
    *MatFxSectorFlag(sector) = enabled != 0;
    return sector;
}

int32_t MatFxSectorGetEffectsEnabled(const WorldSector *sector)
{
    return sector && MatFxPlugin.sectorOffset >= 0 && *MatFxSectorFlag(sector) != 0;
}

// ---------------------------------------------------------------------------------------------
// The engine module.

static void MatFxClearEntry(void *entry, void *)
{
    // Fits MatFxRecordClear to the pool's callback form, so that MatFxClose can empty the records
    // still in use.
    MatFxRecordClear(static_cast<MaterialEffect *>(entry));
}

// Only the first open builds anything; later ones just raise the count. The count goes up after
// both steps succeed, and a failed pipeline open destroys the pool again, so a failure leaves the
// state as it was and a new open can start over.
static void *MatFxOpen(void *globals, int32_t, int32_t)
{
    if (MatFxPlugin.openInstances == 0) {
        MatFxPlugin.pool = PoolCreate(sizeof(MaterialEffect), MatFxRecordsPerBlock,
                                      alignof(MaterialEffect));
        if (!MatFxPlugin.pool) {
            return nullptr;
        }
        if (MatFxPlugin.pipelineOpen && !MatFxPlugin.pipelineOpen()) {
            PoolDestroy(MatFxPlugin.pool);
            MatFxPlugin.pool = nullptr;
            return nullptr;
        }
    }
    ++MatFxPlugin.openInstances;
    return globals;
}

static void *MatFxClose(void *globals, int32_t, int32_t)
{
    // Closes before the last one only lower the count. With two instances open, the first close
    // goes from 2 to 1 and returns here, and the second reaches 0 and tears down.
    if (--MatFxPlugin.openInstances > 0) {
        return globals;
    }
    if (MatFxPlugin.pipelineClose) {
        MatFxPlugin.pipelineClose();
    }
    // Materials that outlive the plugin keep a pointer the destructor will not follow: the
    // records' Textures go now, while the textures module is still open.
    if (MatFxPlugin.pool) {
        PoolForEachUsed(MatFxPlugin.pool, MatFxClearEntry, nullptr);
        PoolDestroy(MatFxPlugin.pool);
        MatFxPlugin.pool = nullptr;
    }
    // Brings the count back to 0 if a close without a matching open took it below, since MatFxOpen
    // builds the pool only when it finds exactly 0.
    MatFxPlugin.openInstances = 0;
    return globals;
}

// The 0 asks for no space in the engine's globals, as the plugin's state lives in MatFxPlugin.
static const EngineModule MatFxModule = {uint32_t(MatFxPluginId), 0, MatFxOpen, MatFxClose};

int32_t MatFxRegister(MatFxPipelineOpenFunction pipelineOpen,
                      MatFxPipelineCloseFunction pipelineClose)
{
    // Stored before the module is registered, because MatFxOpen and MatFxClose read them from the
    // state block; either may be null, and its step is then skipped.
    MatFxPlugin.pipelineOpen = pipelineOpen;
    MatFxPlugin.pipelineClose = pipelineClose;
    MatFxPlugin.moduleOffset = RegisterGlobalsExtension(MatFxModule.globalsSize,
                                                        MatFxModule.extensionId,
                                                        MatFxModule.open, MatFxModule.close);
    MatFxPlugin.materialOffset = MaterialRegisterExtension(
        int32_t(sizeof(MaterialEffect *)), uint32_t(MatFxPluginId), MatFxMaterialConstruct,
        MatFxMaterialDestruct, MatFxMaterialCopy);
    // The flag extensions pass no destructor, since an integer inside the object owns nothing.
    MatFxPlugin.atomicOffset =
        AtomicRegisterExtension(int32_t(sizeof(int32_t)), uint32_t(MatFxPluginId),
                                MatFxFlagConstruct, nullptr, MatFxFlagCopy);
    MatFxPlugin.sectorOffset =
        SectorRegisterExtension(int32_t(sizeof(int32_t)), uint32_t(MatFxPluginId),
                                MatFxFlagConstruct, nullptr, MatFxFlagCopy);
    // All four registrations are attempted even if an early one fails, and a negative offset from
    // any of them makes the result 0. Those that succeeded are not undone.
    return MatFxPlugin.moduleOffset >= 0 && MatFxPlugin.materialOffset >= 0 &&
           MatFxPlugin.atomicOffset >= 0 && MatFxPlugin.sectorOffset >= 0;
}
