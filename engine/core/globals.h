// The engine's one state block: the fixed part below, followed in memory by every module's
// slice at the offset the globals registry gave it. Every module reaches it through
// CurrentGlobals; between open and close that points at an allocated block, otherwise at the
// static fixed part.
#pragma once

#include <cstdint>

#include "engine/core/driver.h"
#include "engine/core/files.h"
#include "engine/core/list.h"
#include "engine/core/memory.h"
#include "engine/core/strings.h"

struct Camera;
struct World;

// Each field names who writes it; everyone else only reads.
struct EngineGlobals {
    Camera *currentCamera;          // camera begin-update sets it, end-update and destroy clear it
    World *currentWorld;            // the world module
    int32_t worldRenderTag;         // 16-bit counter; the world module, once per world render
    int32_t lightTag;               // 32-bit counter; the lighting code
    DeviceBlock deviceBlock;        // EngineOpen copies the driver's record here
    DriverFunctionTable driverFunctions;   // EngineInit fills it with failing slots, the
                                           // driver overwrites its own at EngineOpen
    ListLink frameDirtyList;        // the frame module
    FileFunctionTable fileFunctions;       // EngineInit (the application may replace entries)
    StringFunctionTable stringFunctions;   // EngineInit
    MemoryFunctionTable memoryFunctions;   // EngineInit, from the caller's table or the default
    void *(*poolAllocate)(BlockPool *pool);   // EngineInit: real pools, or plain allocations
    void (*poolFree)(BlockPool *pool, void *entry);   // when pooling is turned off
    int32_t engineState;            // the lifecycle operations only (EngineState, engine.h)
};

extern EngineGlobals *CurrentGlobals;
extern EngineGlobals StaticGlobals;

// 1 while the engine is opened, else 0; extension registration is refused while it is 1.
extern int32_t EngineOpenInstances;

// A module's slice of the current globals.
template <typename T>
inline T *EngineModuleGlobals(int32_t offset)
{
    return reinterpret_cast<T *>(reinterpret_cast<char *>(CurrentGlobals) + offset);
}

// The services every module relies on, installed before any module exists: the memory table
// (the given one, or the platform's), the pool functions (real pools, or plain allocations
// when flag bit 0 turns pooling off), the string and file tables, an empty list of pools and
// the pool of extension entries. Returns success; on failure nothing stays installed.
int32_t EngineInstallServices(const MemoryFunctionTable *memory, int32_t flags);

// Releases what EngineInstallServices set up (every extension entry included).
void EngineRemoveServices();

constexpr int32_t EngineFlagNoPooling = 1;
