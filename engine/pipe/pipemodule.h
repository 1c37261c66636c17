// The pipeline module (0x409): its slice of the engine globals holds the default RenderState,
// the pipeline heap, and the default pipelines the world module builds. PipelineProvideModules
// hands it to the core's order. The operations on RenderState records live here too, since
// they hand out copies of the module's default record.
#pragma once

#include <cstdint>

#include "engine/pipe/stdclusters.h"

struct EngineModule;
struct PipelineHeap;

// The default pipelines kept here, by slot (filled by the parts that build them): the three
// current ones the renderers use, then the generic and the platform pipeline of each kind.
enum DefaultPipelineSlot : int32_t {
    DefaultPipelineAtomic = 0,          // for Atomics without a pipeline of their own
    DefaultPipelineSector = 1,          // for WorldSectors when neither it nor its World has one
    DefaultPipelineMaterial = 2,        // for Materials without one
    DefaultPipelineGenericAtomic = 3,
    DefaultPipelineGenericSector = 4,
    DefaultPipelineGenericMaterial = 5,
    DefaultPipelinePlatformAtomic = 6,
    DefaultPipelinePlatformSector = 7,
    DefaultPipelinePlatformMaterial = 8,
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

// Hands the pipeline module and immediate-mode 3D (0x40A) to the core's order, before EngineInit
// (pipeprovide.cpp). 1, or 0 while the engine is not idle.
int32_t PipelineProvideModules();

// While the engine is started, copies the default record into `record`. Before that only the
// default record itself is accepted, and it is filled with the built-in defaults (the pipeline
// module's open does that). Anything else: 0x80000018; null: 0x80000016. The record or null.
RenderState *RenderStateGetDefault(RenderState *record);
// The built-in defaults written into `record`, whatever the engine's state: what the pipeline
// module's open fills its default record with.
void RenderStateFillDefaults(RenderState *record);
// A new record: the default one, or with `fromDriver` the driver's current states (a state the
// driver does not answer keeps the default). Needs a started engine (0x80000018); null
// (0x80000013) without memory.
RenderState *RenderStateCreate(int32_t fromDriver);
// 1; a null record: 0 and 0x80000016.
int32_t RenderStateDestroy(RenderState *record);
// What RenderStateCreate(1) gives, written into the caller's record instead of a new block, for
// a caller that takes the snapshot on every draw. The same failures; the record or null.
RenderState *RenderStateReadFromDriver(RenderState *record);
