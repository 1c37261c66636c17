// Engine lifecycle and the engine's side of the driver interface: the six state changes, the
// request wrapper with the engine's own answers, the device queries and render-state
// forwarding. The core modules are listed in modules.cpp.
#include "engine/core/engine.h"

#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/core_local.h"
#include "engine/core/driver.h"
#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/registry.h"

// Every driver slot holds this until the driver fills its own: unsupported, so callers fail
// cleanly instead of calling through null.
static int32_t DriverSlotFails(void *, void *, int32_t)
{
    return 0;
}

static void EngineResetFixedPart(EngineGlobals *globals)
{
    globals->currentCamera = nullptr;
    globals->currentWorld = nullptr;
    globals->worldRenderTag = 0;
    globals->lightTag = 0;
    globals->deviceBlock = DeviceBlock{};
    for (DriverFunction &slot : globals->driverFunctions.slots) {
        slot = DriverSlotFails;
    }
    ListInit(&globals->frameDirtyList);
}

static int32_t EngineRefuseState(int32_t needed)
{
    if (CurrentGlobals && CurrentGlobals->engineState == needed) {
        return 0;
    }
    ErrorSet(ErrorModuleCore, ErrorEngineState);
    return 1;
}

int32_t EngineInit(const MemoryFunctionTable *memory, int32_t flags)
{
    if (StaticGlobals.engineState != EngineIdle) {
        return 0;
    }
    CurrentGlobals = &StaticGlobals;
    EngineResetFixedPart(&StaticGlobals);
    if (!EngineInstallServices(memory, flags)) {
        return 0;
    }
    if (!EngineRegisterCoreModules()) {
        EngineRemoveServices();
        return 0;
    }
    StaticGlobals.engineState = EngineInitialised;
    return 1;
}

// Back to the static fixed part: what the allocated block holds of it is kept.
static void EngineReturnToStaticBlock(EngineGlobals *block)
{
    std::memcpy(&StaticGlobals, block, sizeof(EngineGlobals));
    CurrentGlobals = &StaticGlobals;
    StaticGlobals.memoryFunctions.memFree(block);
}

int32_t EngineOpen(void *openParameter)
{
    if (!CurrentGlobals) {
        CurrentGlobals = &StaticGlobals;
    }
    if (EngineRefuseState(EngineInitialised)) {
        return 0;
    }
    if (!openParameter) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    DeviceBlock *driver = DriverGetDeviceBlock();
    if (!driver) {
        return 0;
    }
    const size_t size = size_t(GlobalsRegistry.currentSize);
    EngineGlobals *block =
        static_cast<EngineGlobals *>(StaticGlobals.memoryFunctions.memAllocZeroed(1, size));
    if (!block) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, size);
        return 0;
    }
    std::memcpy(block, &StaticGlobals, sizeof(EngineGlobals));
    ListInit(&block->frameDirtyList);   // the list head moved with the block
    CurrentGlobals = block;

    // These three go to the driver's own record; everything later to the copy in the globals.
    driver->control(ReqGetDeviceBlock, &block->deviceBlock, &block->memoryFunctions, 0);
    if (!driver->control(ReqOpen, nullptr, openParameter, 0)) {
        EngineReturnToStaticBlock(block);
        ListInit(&StaticGlobals.frameDirtyList);
        return 0;
    }
    driver->control(ReqGetDriverFunctions, &block->driverFunctions, nullptr, DriverSlotCount);
    ++EngineOpenInstances;
    block->engineState = EngineOpened;
    return 1;
}

// A request to the driver, with the engine's own answers where the driver gives none.
static int32_t EngineDeviceRequest(int32_t request, void *out, void *in, int32_t value)
{
    if (!CurrentGlobals || CurrentGlobals->engineState < EngineOpened) {
        // No opened driver to ask (the block may still name one from an earlier run), and
        // before the engine's first start no string functions for the answers.
        ErrorSet(ErrorModuleCore, ErrorEngineState);
        return 0;
    }
    DeviceControl control = CurrentGlobals->deviceBlock.control;
    if (control && control(request, out, in, value)) {
        return 1;
    }
    switch (request) {
    case ReqSubsystemCount:
        *static_cast<int32_t *>(out) = 1;
        return 1;
    case ReqSubsystemInfo:
        if (value != 0) {
            return 0;
        }
        CurrentGlobals->stringFunctions.copy(static_cast<char *>(out),
                                             EngineDefaultSubsystemName);
        return 1;
    case ReqCurrentSubsystem:
        *static_cast<int32_t *>(out) = 0;
        return 1;
    case ReqUseSubsystem:
        return value == 0;
    case ReqFinishStart:
    case ReqBeginStop:
        return 1;
    default:
        ErrorSet(ErrorModuleCore, ErrorRequestNotSupported);
        return 0;
    }
}

int32_t EngineStart()
{
    if (EngineRefuseState(EngineOpened)) {
        return 0;
    }
    if (!EngineDeviceRequest(ReqStart, nullptr, nullptr, 0)) {
        return 0;
    }
    // The modules' opens are the globals' extension constructors; a failure closes the ones
    // already opened, newest first.
    if (!ConstructExtensions(&GlobalsRegistry, CurrentGlobals)) {
        EngineDeviceRequest(ReqStop, nullptr, nullptr, 0);
        return 0;
    }
    EngineDeviceRequest(ReqFinishStart, nullptr, nullptr, 0);
    CurrentGlobals->engineState = EngineStarted;
    return 1;
}

int32_t EngineStop()
{
    if (EngineRefuseState(EngineStarted)) {
        return 0;
    }
    EngineDeviceRequest(ReqBeginStop, nullptr, nullptr, 0);
    DestructExtensions(&GlobalsRegistry, CurrentGlobals);
    // The modules are closed whatever the driver answers, so the engine is opened again; a
    // second stop would close them twice.
    const int32_t stopped = EngineDeviceRequest(ReqStop, nullptr, nullptr, 0);
    CurrentGlobals->engineState = EngineOpened;
    return stopped;
}

int32_t EngineClose()
{
    if (EngineRefuseState(EngineOpened)) {
        return 0;
    }
    if (!EngineDeviceRequest(ReqClose, nullptr, nullptr, 0)) {
        return 0;
    }
    EngineReturnToStaticBlock(CurrentGlobals);
    ListInit(&StaticGlobals.frameDirtyList);
    --EngineOpenInstances;
    StaticGlobals.engineState = EngineInitialised;
    return 1;
}

int32_t EngineTerm()
{
    if (EngineOpenInstances != 0) {
        return 0;
    }
    EngineRemoveServices();
    StaticGlobals.engineState = EngineIdle;
    return 1;
}

int32_t EngineGetState()
{
    return CurrentGlobals ? CurrentGlobals->engineState : StaticGlobals.engineState;
}

// ---------------------------------------------------------------------------------------------
// Device queries

int32_t EngineGetNumSubsystems()
{
    int32_t count = 1;
    EngineDeviceRequest(ReqSubsystemCount, &count, nullptr, 0);
    return count;
}

char *EngineGetSubsystemInfo(char *name, int32_t index)
{
    return EngineDeviceRequest(ReqSubsystemInfo, name, nullptr, index) ? name : nullptr;
}

int32_t EngineGetCurrentSubsystem()
{
    int32_t index = -1;
    return EngineDeviceRequest(ReqCurrentSubsystem, &index, nullptr, 0) ? index : -1;
}

int32_t EngineSetSubsystem(int32_t index)
{
    return EngineDeviceRequest(ReqUseSubsystem, nullptr, nullptr, index);
}

int32_t EngineGetNumModes()
{
    int32_t count = -1;
    return EngineDeviceRequest(ReqModeCount, &count, nullptr, 0) ? count : -1;
}

DisplayMode *EngineGetModeInfo(DisplayMode *mode, int32_t index)
{
    return EngineDeviceRequest(ReqModeInfo, mode, nullptr, index) ? mode : nullptr;
}

int32_t EngineGetCurrentMode()
{
    int32_t index = -1;
    return EngineDeviceRequest(ReqCurrentMode, &index, nullptr, 0) ? index : -1;
}

int32_t EngineSetMode(int32_t index)
{
    return EngineDeviceRequest(ReqUseMode, nullptr, nullptr, index);
}

float EngineGetZBufferNear()
{
    return CurrentGlobals->deviceBlock.zBufferNear;
}

float EngineGetZBufferFar()
{
    return CurrentGlobals->deviceBlock.zBufferFar;
}

int32_t EnginePresentRaster(Raster *raster, void *platformArgument, int32_t flags)
{
    ResourceFrameMark();
    return CurrentGlobals->driverFunctions.slots[DrvPresentRaster](raster, platformArgument, flags);
}

// ---------------------------------------------------------------------------------------------
// Render states

int32_t RenderStateSet(int32_t state, void *value)
{
    if (!CurrentGlobals->currentCamera) {
        ErrorSet(ErrorModuleCore, ErrorNoCamera);
        return 0;
    }
    const auto set = CurrentGlobals->deviceBlock.setRenderState;
    return set ? set(state, value) : 0;
}

int32_t RenderStateGet(int32_t state, void *value)
{
    const auto get = CurrentGlobals->deviceBlock.getRenderState;
    return get ? get(state, value) : 0;
}
