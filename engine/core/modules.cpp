// The engine's core modules, registered on the globals registry by EngineInit in this order,
// which is their open order (they close in reverse). Modules whose subsystems are not built yet
// stand here with their ids and an instance count only; each is replaced by its module's own
// descriptor when that module is built.
#include "engine/core/arena.h"
#include "engine/core/camera.h"
#include "engine/core/core_local.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/module.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "engine/core/strings.h"
#include "engine/core/vector.h"

// Instance counts of the modules that are not built yet, by their slot in the table below.
static int32_t PendingModuleInstances[13];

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

static const EngineModule ImageModule = PendingModule<7>(0x406);
static const EngineModule RasterModule = PendingModule<8>(0x407);
static const EngineModule TextureModule = PendingModule<9>(0x408);
static const EngineModule PipelineModule = PendingModule<10>(0x409);
static const EngineModule Im3DModule = PendingModule<11>(0x40A);

static const EngineModule *const CoreModules[] = {
    &ErrorModule,    &VectorModule,   &StringModule,   &MatrixModule,  &FrameModule,
    &StreamModule,   &CameraModule,   &ImageModule,    &RasterModule,  &TextureModule,
    &PipelineModule, &Im3DModule,     &ResourceArenaModule,
};

int32_t EngineRegisterCoreModules()
{
    for (const EngineModule *module : CoreModules) {
        if (RegisterGlobalsExtension(module->globalsSize, module->extensionId, module->open,
                                     module->close) < 0) {
            return 0;
        }
    }
    return 1;
}
