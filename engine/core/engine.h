// Engine lifecycle: EngineInit, EngineOpen, EngineStart, EngineStop, EngineClose, EngineTerm,
// and the display-mode queries the application shell makes on the opened driver.
#pragma once

#include <cstdint>

struct MemoryFunctionTable;

struct DisplayMode {
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t flags;    // DisplayModeFullScreen
};

enum : int32_t { DisplayModeFullScreen = 1 };

int32_t EngineInit(const MemoryFunctionTable *memory, int32_t flags);
int32_t EngineOpen(void *openParameter);
int32_t EngineStart();
int32_t EngineStop();
int32_t EngineClose();
int32_t EngineTerm();

int32_t EngineGetCurrentMode();                               // index or -1
DisplayMode *EngineGetModeInfo(DisplayMode *mode, int32_t index);   // the record or null
