// Material effects: an engine plugin that gives a Material an extra look drawn in further
// OpenGL passes over its normal one: an environment map, an emboss bump map, both, or a second
// texture blended over the first. A Material with an effect carries a MaterialEffect record in
// its extension and draws through MatFxPipeline, whose submit node runs the effects draw around
// the node's own draw; Atomics and WorldSectors carry an effects-enabled flag. Records, slots
// and streams are here; the passes are the driver's part of the plugin.
#pragma once

#include <cstdint>

struct Atomic;
struct Frame;
struct Material;
struct NodeInstance;
struct Pipeline;
struct Texture;
struct WorldSector;

// The plugin's id: of its engine module, of its three extensions and their chunks, and its
// errors' module.
constexpr int32_t MatFxPluginId = 0x120;

enum MaterialEffectType : int32_t {
    EffectNone = 0,
    EffectBumpMap = 1,
    EffectEnvMap = 2,
    EffectBumpEnvMap = 3,
    EffectDualTexture = 4,
};

constexpr int32_t EffectTypeCount = 5;

// What one slot of a record holds.
enum EffectSlotKind : int32_t {
    EffectSlotNone = 0,
    EffectSlotBumpMap = 1,
    EffectSlotEnvMap = 2,
    EffectSlotDualTexture = 4,
};

// Emboss bump map. The coefficient is kept negated and the raster width as its reciprocal, so
// that their product is the texture-space shift the passes apply.
struct EffectBumpSlot {
    Frame *lightFrame;         // the light the bumps face; null: the current Camera's Frame
    Texture *bumpTexture;      // combined: base colour, height in alpha; one reference
    Texture *heightTexture;    // one reference
    float negatedCoefficient;  // -(bump coefficient)
    float inverseWidth;        // 1 / width of the combined Texture's raster, 0 when unknown
};

struct EffectEnvMapSlot {
    Frame *frame;              // the map's frame; null: the current Camera's Frame
    Texture *texture;          // one reference
    float coefficient;         // how much of the map is added
    int32_t frameBufferAlpha;  // kept and streamed; the passes do not use it
};

struct EffectDualSlot {
    Texture *texture;          // the second Texture; one reference
    int32_t srcBlend;          // BlendFunction (renderstate.h)
    int32_t destBlend;
};

// The kind says which member holds: the one of its name, nothing for EffectSlotNone.
struct EffectSlot {
    union {
        EffectBumpSlot bump;
        EffectEnvMapSlot envMap;
        EffectDualSlot dual;
    };
    int32_t kind;              // EffectSlotKind
};

// Slots by type: bump map: slot 0 bump; env map: slot 0 env; bump + env: slot 0 bump, slot 1
// env; dual texture: slot 0 dual (blends source alpha, inverse source alpha).
struct MaterialEffect {
    EffectSlot slots[2];
    int32_t type;              // MaterialEffectType
};

// Registers the engine module (whose first open makes the record pool and MatFxPipeline and
// whose last close destroys them) and the Material, Atomic and WorldSector extensions with
// their streams; between EngineInit and EngineOpen. 1, or 0 when a registration fails.
int32_t MatFxPluginAttach();

// Gives the Material the effect type, with fresh slots when the type changes (their Textures
// released); EffectNone clears the record and keeps the Material's pipeline, any other type
// makes MatFxPipeline the Material's pipeline. The Material; null for a type outside 0-4, a
// null Material or a closed plugin (0x80000016), or when no record can be had (0x80000013).
Material *MatFxSetEffect(Material *material, int32_t type);
// The Material's effect type; EffectNone without a record.
int32_t MatFxGetEffect(const Material *material);

// The environment slot's map: the Texture (referenced; the one it replaces released), its
// frame, the frame-buffer-alpha flag and the coefficient. The Material; null without an
// environment slot (0x80000016).
Material *MatFxSetEnvMap(Material *material, Texture *texture, Frame *frame,
                         int32_t frameBufferAlpha, float coefficient);

// The bump slot's height Texture: with one, the combined Texture is built from the Material's
// Texture and it; without (null), the slot's Textures go. The Material; null without a bump
// slot, without a Material Texture, for a raster width of 0 (0x80000016), or when the combined
// Texture cannot be built. The slot is unchanged on failure.
Material *MatFxSetBumpTexture(Material *material, Texture *heightTexture);
// The bump slot's light Frame (null: the current Camera's) and coefficient. The Material, or
// null without a bump slot (0x80000016).
Material *MatFxSetBumpParameters(Material *material, Frame *lightFrame, float coefficient);

// The dual-texture slot's second Texture (referenced; the one it replaces released). The
// Material; null without a dual-texture slot (0x80000016).
Material *MatFxSetDualTexture(Material *material, Texture *texture);

// A new Texture of the base Texture's colours with the height Texture's brightness (the largest
// of red, green, blue) as alpha, the height resampled to the base's size when they differ;
// the base's filter mode, its addressing when both directions agree (0 otherwise), and its
// name followed by "_B". Null (0x80000016) without both rasters, or when an Image, the raster
// or the Texture cannot be made.
Texture *MatFxPrepareBumpTexture(Texture *baseTexture, Texture *heightTexture);

// The Material's record, or null when it has none or the plugin is not open.
MaterialEffect *MatFxGetMaterialEffect(const Material *material);

// The material pipeline of every Material with an effect, and its submit node; null while the
// plugin is closed or when the driver hands over no submit node.
Pipeline *MatFxGetPipeline();
NodeInstance *MatFxGetPipelineNode();

// The effects-enabled flags (0 at construction): set stores whether `enabled` is non-zero and
// returns the object (null for a null object or while not attached); get gives 0 or 1.
Atomic *MatFxAtomicSetEffectsEnabled(Atomic *atomic, int32_t enabled);
int32_t MatFxAtomicGetEffectsEnabled(const Atomic *atomic);
WorldSector *MatFxSectorSetEffectsEnabled(WorldSector *sector, int32_t enabled);
int32_t MatFxSectorGetEffectsEnabled(const WorldSector *sector);
