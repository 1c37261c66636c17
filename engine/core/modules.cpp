// The engine's core modules, registered on the globals registry by EngineInit in this order,
// which is their open order (they close in reverse). Five of them live in the subsystems above
// the core (images, rasters, textures, the pipeline, immediate-mode 3D), which hand them over
// with EngineProvideCoreModule before EngineInit; until then a stand-in holds each place.
#include "engine/core/arena.h"
#include "engine/core/camera.h"
#include "engine/core/core_local.h"
#include "engine/core/engine.h"
#include "engine/core/globals.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/module.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "engine/core/strings.h"
#include "engine/core/vector.h"

// Instance counts of the stand-ins, by their slot in the table below.
static int32_t PendingModuleInstances[13];

// A stand-in keeps a module's place in the order until its subsystem hands the real one over:
// it opens and closes successfully and holds no globals.
template <int Slot>
static void *PendingModuleOpen(void *globals, int32_t, int32_t)
{
    ++PendingModuleInstances[Slot];
    return globals;
}

template <int Slot>
static void *PendingModuleClose(void *globals, int32_t, int32_t)
{
    --PendingModuleInstances[Slot];
    return globals;
}

template <int Slot>
static constexpr EngineModule PendingModule(uint32_t id)
{
    return EngineModule{id, 0, PendingModuleOpen<Slot>, PendingModuleClose<Slot>};
}

static const EngineModule PendingImageModule = PendingModule<7>(0x406);
static const EngineModule PendingRasterModule = PendingModule<8>(0x407);
static const EngineModule PendingTextureModule = PendingModule<9>(0x408);
static const EngineModule PendingPipelineModule = PendingModule<10>(0x409);
static const EngineModule PendingIm3DModule = PendingModule<11>(0x40A);

// The core order. The entries of the subsystems above the core (images to immediate mode) are
// replaced by what EngineProvideCoreModule was given.
static const EngineModule *CoreModules[] = {
    &ErrorModule,           &VectorModule,          &StringModule,         &MatrixModule,
    &FrameModule,           &StreamModule,          &CameraModule,         &PendingImageModule,
    &PendingRasterModule,   &PendingTextureModule,  &PendingPipelineModule, &PendingIm3DModule,
    &ResourceArenaModule,
};

constexpr int32_t CoreModuleCount = int32_t(sizeof(CoreModules) / sizeof(CoreModules[0]));
constexpr int32_t FirstProvidedModule = 7;    // images
constexpr int32_t LastProvidedModule = 11;    // immediate-mode 3D

// What the subsystems handed over, by slot; null keeps the stand-in.
static const EngineModule *ProvidedModules[CoreModuleCount];

int32_t EngineProvideCoreModule(const EngineModule *module)
{
    if (!module || StaticGlobals.engineState != EngineIdle) {
        return 0;
    }
    for (int32_t slot = FirstProvidedModule; slot <= LastProvidedModule; ++slot) {
        if (CoreModules[slot]->extensionId == module->extensionId) {
            ProvidedModules[slot] = module;
            return 1;
        }
    }
    return 0;
}

int32_t EngineRegisterCoreModules()
{
    for (int32_t slot = 0; slot < CoreModuleCount; ++slot) {
        const EngineModule *module =
            ProvidedModules[slot] ? ProvidedModules[slot] : CoreModules[slot];
        if (RegisterGlobalsExtension(module->globalsSize, module->extensionId, module->open,
                                     module->close) < 0) {
            return 0;
        }
    }
    return 1;
}
