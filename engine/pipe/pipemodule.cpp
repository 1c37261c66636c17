// The pipeline module (0x409): at open the pipeline heap and the default RenderState, at close
// the heap goes. PipelineProvideModules hands the module to the core's order.
#include "engine/pipe/pipemodule.h"

#include "engine/core/engine.h"
#include "engine/core/globals.h"
#include "engine/core/module.h"
#include "engine/pipe/pipeheap.h"

// Room the heap starts with: a frame's clusters of the viewer's scene fit without growing.
constexpr size_t PipelineHeapInitialSize = 2 * 1024 * 1024;

// The module's slice offset while it is open, else -1.
static int32_t PipelineGlobalsOffset = -1;

PipelineGlobals *PipelineGetGlobals()
{
    return PipelineGlobalsOffset < 0 ? nullptr
                                     : EngineModuleGlobals<PipelineGlobals>(PipelineGlobalsOffset);
}

static void *PipelineModuleOpen(void *globals, int32_t offset, int32_t)
{
    if (PipelineGlobalsOffset >= 0) {
        return nullptr;
    }
    PipelineGlobals *pipe =
        reinterpret_cast<PipelineGlobals *>(static_cast<char *>(globals) + offset);
    *pipe = PipelineGlobals{};
    pipe->heap = PipelineHeapCreate(PipelineHeapInitialSize);
    if (!pipe->heap) {
        return nullptr;
    }
    PipelineGlobalsOffset = offset;
    if (!RenderStateGetDefault(&pipe->defaultRenderState)) {
        PipelineHeapDestroy(pipe->heap);
        pipe->heap = nullptr;
        PipelineGlobalsOffset = -1;
        return nullptr;
    }
    return globals;
}

static void *PipelineModuleClose(void *globals, int32_t offset, int32_t)
{
    PipelineGlobals *pipe =
        reinterpret_cast<PipelineGlobals *>(static_cast<char *>(globals) + offset);
    PipelineHeapDestroy(pipe->heap);
    pipe->heap = nullptr;
    PipelineGlobalsOffset = -1;
    return globals;
}

const EngineModule PipelineModule = {0x409, int32_t(sizeof(PipelineGlobals)), PipelineModuleOpen,
                                     PipelineModuleClose};

int32_t PipelineProvideModules()
{
    return EngineProvideCoreModule(&PipelineModule);
}
