// The pipeline module (0x409): its slice of the engine globals holds the default RenderState,
// the pipeline heap, and the default pipelines the world module builds. PipelineProvideModules
// hands it to the core's order.
#pragma once

#include <cstdint>

#include "engine/pipe/stdclusters.h"

struct EngineModule;
struct PipelineHeap;

// The default pipelines kept here, by slot (filled by the parts that build them).
enum DefaultPipelineSlot : int32_t {
    DefaultPipelineCount = 9,
};

struct PipelineGlobals {
    RenderState defaultRenderState;
    intptr_t cleared[2];                        // cleared at open
    Pipeline *defaultPipelines[DefaultPipelineCount];
    PipelineHeap *heap;                         // 2 MiB at open
};

extern const EngineModule PipelineModule;

// The module's slice while it is open, else null.
PipelineGlobals *PipelineGetGlobals();

// 1, or 0 while the engine is not idle. Module 0x40A (immediate-mode 3D) is not handed over yet.
int32_t PipelineProvideModules();
