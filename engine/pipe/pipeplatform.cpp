// The platform record the driver hands over, and the calls that go through it.
#include "engine/pipe/pipeplatform.h"

#include "engine/core/errors.h"

// Process-wide: one driver is linked into a program.
static const PipelinePlatform *Platform = nullptr;

void PipelineSetPlatform(const PipelinePlatform *platform)
{
    // Only the pointer is stored, so the record must outlive its use here; a later call simply
    // replaces it.
    Platform = platform;
}

const PipelinePlatform *PipelineGetPlatform()
{
    return Platform;
}

int32_t PipelineNodeSetDrawFunction(NodeInstance *node, SubmitDrawFunction draw)
{
    // A driver may leave this entry null, which fails just like having no record. A 0 from the
    // driver's own function passes through with no error set here.
    if (!Platform || !Platform->setDrawFunction) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    return Platform->setDrawFunction(node, draw);
}

SubmitDrawFunction PipelineNodeGetDrawFunction(const NodeInstance *node)
{
    // Unlike the setter, a missing record or entry sets no error.
    return Platform && Platform->getDrawFunction ? Platform->getDrawFunction(node) : nullptr;
}

void *PipelineFastVertexAllocate(size_t size)
{
    return Platform && Platform->fastVertexAllocate ? Platform->fastVertexAllocate(size)
                                                    : nullptr;
}

int32_t PipelineDrawingFromFastMemory()
{
    return Platform && Platform->drawingFromFastMemory ? Platform->drawingFromFastMemory() : 0;
}

void PipelineFastVertexRelease(void *data)
{
    // The block goes to the record current now, so release it before the platform is changed or
    // forgotten.
    if (data && Platform && Platform->fastVertexRelease) {
        Platform->fastVertexRelease(data);
    }
}
