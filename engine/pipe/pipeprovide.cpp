// Hands the pipeline subsystem's two core modules to the core's order: the pipeline module
// (0x409) and immediate-mode 3D (0x40A), which opens after it. Its own file, since the
// immediate-mode nodes use the pipeline module's render-state records.
#include "engine/core/engine.h"
#include "engine/pipe/im3d.h"
#include "engine/pipe/pipemodule.h"

int32_t PipelineProvideModules()
{
    return EngineProvideCoreModule(&PipelineModule) && EngineProvideCoreModule(&Im3DModule);
}
