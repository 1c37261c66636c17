// Lights: the registry, the lights module (0x505: the pool, and at close every Light still
// alive), creation, the Frame attachment, colour, radius and cone, and the hardware-light
// query the hardware-lights plugin installs. Depends on the core.
#include "engine/world/light.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/core/pooledmodule.h"
#include "engine/core/registry.h"

ExtensionRegistry LightRegistry = ExtensionRegistryOf(int32_t(sizeof(Light)));

int32_t LightRegisterExtension(int32_t size, uint32_t extensionId,
                               ExtensionConstructor constructor, ExtensionDestructor destructor,
                               ExtensionCopy copy)
{
    return RegisterExtension(&LightRegistry, size, extensionId, constructor, destructor, copy);
}

// ---------------------------------------------------------------------------------------------
// The module.

struct LightGlobals {
    BlockPool *pool;   // first: the pooled-module helper's slot
    ListLink live;     // every Light not yet destroyed, for the close
};

static PooledModule LightPool = {&LightRegistry, 0, alignof(Light), 20, 0, 0};

// Outlives the module: the plugin installs it at attach, before any open.
static LightHardwareQuery HardwareQuery = nullptr;

static LightGlobals *LightModuleGlobals()
{
    return EngineModuleGlobals<LightGlobals>(LightPool.globalsOffset);
}

static void *LightModuleOpen(void *globals, int32_t offset, int32_t)
{
    LightGlobals *lights = reinterpret_cast<LightGlobals *>(static_cast<char *>(globals) + offset);
    *lights = LightGlobals{};
    ListInit(&lights->live);
    return PooledModuleOpen(&LightPool, globals, offset);
}

static void *LightModuleClose(void *globals, int32_t offset, int32_t)
{
    LightGlobals *lights = reinterpret_cast<LightGlobals *>(static_cast<char *>(globals) + offset);
    while (!ListEmpty(&lights->live)) {
        LightDestroy(reinterpret_cast<Light *>(reinterpret_cast<char *>(lights->live.next) -
                                               offsetof(Light, liveLink)));
    }
    return PooledModuleClose(&LightPool, globals);
}

const EngineModule LightModule = {0x505, int32_t(sizeof(LightGlobals)), LightModuleOpen,
                                  LightModuleClose};

// ---------------------------------------------------------------------------------------------
// The record.

static FramedObject *LightSyncIdentity(FramedObject *object)
{
    return object;
}

Light *LightCreate(uint8_t type)
{
    Light *light = static_cast<Light *>(PooledModuleAllocate(&LightPool));
    if (!light) {
        return nullptr;
    }
    light->framed.object = ObjectHeader{ObjectTypeLight, type,
                                        LightAffectsAtomics | LightAffectsSectors, LightGrey,
                                        nullptr};
    light->framed.sync = LightSyncIdentity;
    light->colour = LightColour{1.0f, 1.0f, 1.0f, 1.0f};
    light->minusCosCone = 1.0f;
    ListInit(&light->sectorTies);
    // Unsigned, so that the tag just after its wrap gives a defined value too.
    light->lightTag = int32_t(uint32_t(CurrentGlobals->lightTag) - 1u);
    // A failed constructor has undone the others: the Light never was.
    if (!ConstructExtensions(&LightRegistry, light)) {
        PooledModuleFree(&LightPool, light);
        return nullptr;
    }
    ListInsertAfter(&LightModuleGlobals()->live, &light->liveLink);
    return light;
}

int32_t LightDestroy(Light *light)
{
    DestructExtensions(&LightRegistry, light);
    FramedObjectRemoveFrame(&light->framed);
    ListRemove(&light->liveLink);
    PooledModuleFree(&LightPool, light);
    return 1;
}

Light *LightSetFrame(Light *light, Frame *frame)
{
    FramedObjectSetFrame(&light->framed, frame);
    return light;
}

Light *LightSetColour(Light *light, const LightColour *colour)
{
    light->colour = *colour;
    const bool grey = colour->red == colour->green && colour->red == colour->blue;
    light->framed.object.privateFlags =
        uint8_t((light->framed.object.privateFlags & ~LightGrey) | (grey ? LightGrey : 0));
    return light;
}

const LightColour *LightGetColour(const Light *light)
{
    return &light->colour;
}

Light *LightSetRadius(Light *light, float radius)
{
    light->radius = radius;
    // The sectors a local Light reaches follow its radius: its ties are rebuilt at the next sync.
    if (LightIsLocal(light) && LightGetFrame(light)) {
        FrameMarkDirty(LightGetFrame(light));
    }
    return light;
}

float LightGetRadius(const Light *light)
{
    return light->radius;
}

Light *LightSetConeAngle(Light *light, float angle)
{
    light->minusCosCone = -std::cos(angle);
    return light;
}

float LightGetConeAngle(const Light *light)
{
    const float c = -light->minusCosCone;
    if (std::fabs(c) >= 1.0f) {
        return c <= 0.0f ? std::numbers::pi_v<float> : 0.0f;
    }
    return std::acos(c);
}

uint8_t LightGetType(const Light *light)
{
    return light->framed.object.subType;
}

// What OpenGL refuses with an error, or turns into a division by zero, must not reach it:
// negative attenuations and exponents outside 0 to 128 are held to the range, values that are
// not finite numbers take their defaults, and three zero attenuations become a constant 1.
static float LightHeldParameter(float value, float fallback, float largest)
{
    if (!std::isfinite(value)) {
        return fallback;
    }
    return value < 0.0f ? 0.0f : std::min(value, largest);
}

LightHardwareParameters LightGetHardwareParameters(const Light *light)
{
    const LightHardwareParameters defaults = {1.0f, 0.0f, 0.0f, 0.0f};
    LightHardwareParameters parameters = defaults;
    if (HardwareQuery) {
        HardwareQuery(light, &parameters);
    }
    const float unbounded = std::numeric_limits<float>::max();
    parameters.constant = LightHeldParameter(parameters.constant, defaults.constant, unbounded);
    parameters.linear = LightHeldParameter(parameters.linear, defaults.linear, unbounded);
    parameters.quadratic = LightHeldParameter(parameters.quadratic, defaults.quadratic, unbounded);
    parameters.exponent = LightHeldParameter(parameters.exponent, defaults.exponent, 128.0f);
    if (parameters.constant == 0.0f && parameters.linear == 0.0f && parameters.quadratic == 0.0f) {
        parameters.constant = defaults.constant;
    }
    return parameters;
}

LightHardwareQuery LightSetHardwareQuery(LightHardwareQuery query)
{
    const LightHardwareQuery previous = HardwareQuery;
    HardwareQuery = query;
    return previous;
}
