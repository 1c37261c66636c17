// The material-effects plugin's attachment with its driver part: MatFxPipeline, built at the
// plugin's first open from the driver's submit node ("OpenGLSubmitWithLight.csl") with the
// effects draw in place of the node's own, which is kept as the base draw; destroyed at the
// last close. Entry point MatFxPluginAttach; depends on the pipeline core and the platform
// record through which it reaches the driver, and the records of matfx.cpp.
#include "engine/pipe/pipeline.h"
#include "engine/pipe/pipeplatform.h"
#include "engine/pipe/stdclusters.h"
#include "engine/plugins/matfx.h"
#include "engine/plugins/matfx_local.h"

static void MatFxPipelineClose()
{
    if (MatFxPlugin.pipeline) {
        PipelineDestroy(MatFxPlugin.pipeline);
    }
    MatFxPlugin.pipeline = nullptr;
    MatFxPlugin.node = nullptr;
    MatFxPlugin.baseDraw = nullptr;
    MatFxPlugin.uvsCluster = -1;
}

// Without a driver that hands over a submit node there is nothing to draw the effects with:
// the plugin opens without a pipeline and Materials keep theirs.
static int32_t MatFxPipelineOpen()
{
    const PipelinePlatform *platform = PipelineGetPlatform();
    NodeDescriptor *submit =
        platform && platform->submitWithLight ? platform->submitWithLight() : nullptr;
    if (!submit) {
        return 1;
    }
    Pipeline *pipeline = PipelineCreate();
    NodeDescriptor *const nodes[] = {submit, nullptr};
    if (!pipeline || !PipelineUnlock(PipelineAddNodes(PipelineLock(pipeline), nullptr, nodes))) {
        PipelineDestroy(pipeline);
        return 0;
    }
    NodeInstance *node = PipelineFindNodeByName(pipeline, "OpenGLSubmitWithLight.csl", nullptr);
    const SubmitDrawFunction base = node ? PipelineNodeGetDrawFunction(node) : nullptr;
    if (!base || !PipelineNodeSetDrawFunction(node, MatFxEffectsDraw)) {
        PipelineDestroy(pipeline);
        return 0;
    }
    MatFxPlugin.pipeline = pipeline;
    MatFxPlugin.node = node;
    MatFxPlugin.baseDraw = base;
    // The second texture-coordinate set, where the driver's node lists it.
    MatFxPlugin.uvsCluster = -1;
    for (uint32_t k = 0; k < node->descriptor->clusterCount; ++k) {
        if (node->descriptor->clusters[k].definition == &ClusterUVs) {
            MatFxPlugin.uvsCluster = int32_t(k);
        }
    }
    return 1;
}

int32_t MatFxPluginAttach()
{
    return MatFxRegister(MatFxPipelineOpen, MatFxPipelineClose) && MatFxRegisterStreams();
}
