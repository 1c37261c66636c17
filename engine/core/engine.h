// Engine lifecycle: EngineInit, EngineOpen, EngineStart, EngineStop, EngineClose, EngineTerm
// move the engine through idle, initialised, opened and started; the device queries and the
// render-state forwarding reach the driver through the DeviceBlock held in the engine globals.
#pragma once

#include <cstdint>

struct EngineModule;
struct MemoryFunctionTable;
struct Raster;

enum EngineState : int32_t {
    EngineIdle = 0,
    EngineInitialised = 1,
    EngineOpened = 2,
    EngineStarted = 3,
};

struct DisplayMode {
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t flags;    // DisplayModeFullScreen
};

enum : int32_t { DisplayModeFullScreen = 1 };

// The name of the one subsystem when the driver does not name its own.
constexpr const char *EngineDefaultSubsystemName = "Only rendering sub system";
constexpr int32_t EngineSubsystemNameSize = 80;

// A null table installs the platform's allocator; flag bit 0 (EngineFlagNoPooling) turns
// pooling off.
int32_t EngineInit(const MemoryFunctionTable *memory, int32_t flags);
// The parameter is passed to the driver unchanged: a pointer to the window handle.
int32_t EngineOpen(void *openParameter);
int32_t EngineStart();
int32_t EngineStop();
int32_t EngineClose();
int32_t EngineTerm();

// The core modules that live in the subsystems above the core (images 0x406, rasters 0x407,
// textures 0x408, the pipeline 0x409, immediate-mode 3D 0x40A) are handed over before
// EngineInit, each into its place of the core order; a place that was given nothing keeps a
// stand-in (its id and an instance count, no globals). The module record must outlive the
// engine. 1, or 0 while the engine is not idle or for any other id.
int32_t EngineProvideCoreModule(const EngineModule *module);

// The EngineState: what the engine can
// do now. The math tables and the object pools exist only while it is started.
int32_t EngineGetState();

int32_t EngineGetNumSubsystems();                                  // 1 when the driver says nothing
char *EngineGetSubsystemInfo(char *name, int32_t index);         // name: 80 bytes; or null
int32_t EngineGetCurrentSubsystem();                               // index or -1
int32_t EngineSetSubsystem(int32_t index);
int32_t EngineGetNumModes();                                       // count or -1
DisplayMode *EngineGetModeInfo(DisplayMode *mode, int32_t index);  // the record or null
int32_t EngineGetCurrentMode();                                    // index or -1
int32_t EngineSetMode(int32_t index);

float EngineGetZBufferNear();
float EngineGetZBufferFar();

// Presents a raster (a camera's frame buffer) through the driver; 1, or 0 when the driver
// fails. A presented frame ends a frame of the resource arena, so the arena's frame mark comes
// first.
int32_t EnginePresentRaster(Raster *raster, void *platformArgument, int32_t flags);

// Render states go to the driver; setting one is refused (error 16) without a current camera.
int32_t RenderStateSet(int32_t state, void *value);
int32_t RenderStateGet(int32_t state, void *value);
