// Building, choosing and destroying the default pipelines in the pipeline module's slots.
#include "engine/world/nodes/defaultpipes.h"

#include <cstddef>
#include <initializer_list>

#include "engine/pipe/pipemodule.h"
#include "engine/pipe/pipenodes.h"
#include "engine/pipe/pipeplatform.h"
#include "engine/pipe/stdclusters.h"
#include "engine/world/nodes/instance.h"
#include "engine/world/nodes/lightnodes.h"

// A pipeline of the descriptors in order, unlocked; null (nothing left) on failure.
template <size_t Count>
static Pipeline *LinearPipeline(NodeDescriptor *const (&nodes)[Count])
{
    // One entry longer than the input, because PipelineAddNodes gets no count and finds the end of
    // the list by its null. Seven material nodes give a list of eight with the null at index 7.
    NodeDescriptor *list[Count + 1];
    for (size_t i = 0; i < Count; ++i) {
        list[i] = nodes[i];
    }
    list[Count] = nullptr;
    Pipeline *pipeline = PipelineCreate();
    // Lock, add and unlock are nested, so the result of the unlock alone decides. The handle from
    // PipelineCreate is kept apart, since it is what must be destroyed when the chain fails.
    if (!PipelineUnlock(PipelineAddNodes(PipelineLock(pipeline), nullptr, list))) {
        PipelineDestroy(pipeline);
        return nullptr;
    }
    return pipeline;
}

// A platform atomic or world-sector pipeline: instancing, enumeration, scatter; the scatter
// also takes the driver's clusters, and the unindexed output joins the enumeration too.
static Pipeline *PlatformObjectPipeline(NodeDescriptor *instance, NodeDescriptor *enumerate,
                                        const char *unindexedOutput)
{
    NodeDescriptor *list[] = {instance, enumerate, MaterialScatterGetDescriptor(), nullptr};
    // Two handles to one pipeline: `pipeline` is null when locking or adding nodes failed, while
    // `created` still names what has to be destroyed.
    Pipeline *created = PipelineCreate();
    Pipeline *pipeline = PipelineAddNodes(PipelineLock(created), nullptr, list);
    // Clusters and connections are attached to a pipeline's own node instances, not to the shared
    // descriptors, so each node is looked up by its descriptor's name.
    NodeInstance *instanceNode = PipelineFindNodeByName(pipeline, instance->name, nullptr);
    NodeInstance *enumerateNode = PipelineFindNodeByName(pipeline, enumerate->name, nullptr);
    NodeInstance *scatter =
        PipelineFindNodeByName(pipeline, MaterialScatterGetDescriptor()->name, nullptr);
    // The scatter lists "Indices.csl" already; the driver's two clusters are added.
    bool built = pipeline && instanceNode && enumerateNode && scatter &&
                 PipelineAddClusterToNode(pipeline, scatter, &ClusterOpenGLExtensionData) &&
                 PipelineAddClusterToNode(pipeline, scatter, &ClusterUVs) &&
                 PipelineConnect(pipeline, NodeFindOutputByName(instanceNode, unindexedOutput),
                                 enumerateNode) &&
                 PipelineUnlock(pipeline);
    // The chain above stops at its first failure, and the unlock comes last because the clusters
    // and the extra connection must go in while the pipeline is locked.
    if (!built) {
        PipelineDestroy(created);
        return nullptr;
    }
    return pipeline;
}

// Null while the pipeline module has no globals; each caller checks for that before it touches a
// slot.
static Pipeline **Slots()
{
    PipelineGlobals *globals = PipelineGetGlobals();
    return globals ? globals->defaultPipelines : nullptr;
}

void DefaultPipelinesClose()
{
    Pipeline **slots = Slots();
    if (!slots) {
        return;
    }
    // Only the six built pipelines are destroyed. The three current slots merely point at one of
    // these or at a pipeline a caller supplied, so destroying them too would free one twice or
    // take the caller's.
    for (int32_t slot : {DefaultPipelinePlatformAtomic, DefaultPipelinePlatformSector,
                         DefaultPipelinePlatformMaterial, DefaultPipelineGenericAtomic,
                         DefaultPipelineGenericSector, DefaultPipelineGenericMaterial}) {
        PipelineDestroy(slots[slot]);
    }
    // The current slots are cleared as well, so nothing still points at a destroyed pipeline and
    // the setters return null from here on.
    for (int32_t slot = 0; slot < DefaultPipelineCount; ++slot) {
        slots[slot] = nullptr;
    }
}

int32_t DefaultPipelinesOpen()
{
    Pipeline **slots = Slots();
    if (!slots) {
        return 0;
    }
    // DefaultPipelinesClose destroys whatever the six slots hold, so they must start as null in
    // case a build below fails halfway.
    for (int32_t slot = 0; slot < DefaultPipelineCount; ++slot) {
        slots[slot] = nullptr;
    }
    // The array order is the order of the nodes in the pipeline: lighting sits between PreLight
    // and PostLight, and clipping comes before the submit.
    NodeDescriptor *const material[] = {
        TransformGetDescriptor(),   CullTriangleGetDescriptor(), PreLightGetDescriptor(),
        LightNodeGetDescriptor(),   PostLightGetDescriptor(),    ClipTriangleGetDescriptor(),
        SubmitTriangleGetDescriptor()};
    NodeDescriptor *const atomic[] = {GenericAtomicInstanceGetDescriptor(),
                                      AtomicEnumerateLightsGetDescriptor(),
                                      MaterialScatterGetDescriptor()};
    NodeDescriptor *const sector[] = {GenericWorldSectorInstanceGetDescriptor(),
                                      WorldSectorEnumerateLightsGetDescriptor(),
                                      MaterialScatterGetDescriptor()};
    slots[DefaultPipelineGenericMaterial] = LinearPipeline(material);
    slots[DefaultPipelineGenericAtomic] = LinearPipeline(atomic);
    slots[DefaultPipelineGenericSector] = LinearPipeline(sector);
    bool built = slots[DefaultPipelineGenericMaterial] && slots[DefaultPipelineGenericAtomic] &&
                 slots[DefaultPipelineGenericSector];

    const PipelinePlatform *platform = PipelineGetPlatform();
    // Without a platform, or without its submit node, the platform slots stay null and the open
    // still succeeds on the generic three. Once a platform build is attempted, though, its failure
    // fails the whole open.
    if (built && platform && platform->submitWithLight) {
        NodeDescriptor *const submit[] = {platform->submitWithLight()};
        slots[DefaultPipelinePlatformMaterial] = LinearPipeline(submit);
        slots[DefaultPipelinePlatformAtomic] =
            PlatformObjectPipeline(AtomicInstanceGetDescriptor(),
                                   AtomicEnumerateLightsGetDescriptor(),
                                   "AtomicInstanceOutUnindexed");
        slots[DefaultPipelinePlatformSector] =
            PlatformObjectPipeline(WorldSectorInstanceGetDescriptor(),
                                   WorldSectorEnumerateLightsGetDescriptor(), "OutputUnindexed");
        built = slots[DefaultPipelinePlatformMaterial] && slots[DefaultPipelinePlatformAtomic] &&
                slots[DefaultPipelinePlatformSector];
    }
    if (!built) {
        DefaultPipelinesClose();
        return 0;
    }
    // Null picks the platform pipeline or else the generic one, so these calls must follow the
    // builds whose slots they read.
    SetDefaultAtomicPipeline(nullptr);
    SetDefaultSectorPipeline(nullptr);
    SetDefaultMaterialPipeline(nullptr);
    return 1;
}

// The current slot of a kind gets the pipeline, else the platform one, else the generic one.
static Pipeline *SetCurrent(int32_t current, int32_t platform, int32_t generic,
                            Pipeline *pipeline)
{
    Pipeline **slots = Slots();
    // The generic slot shows whether the defaults exist: a successful open always fills it, and
    // closing empties it.
    if (!slots || !slots[generic]) {
        return nullptr;
    }
    // The slot only borrows a caller's pipeline: closing does not destroy it, so its owner should
    // pass null here before destroying it. With null and no platform, an Atomic's slot falls
    // through to the generic atomic pipeline.
    slots[current] = pipeline ? pipeline : slots[platform] ? slots[platform] : slots[generic];
    return slots[current];
}

Pipeline *SetDefaultAtomicPipeline(Pipeline *pipeline)
{
    return SetCurrent(DefaultPipelineAtomic, DefaultPipelinePlatformAtomic,
                      DefaultPipelineGenericAtomic, pipeline);
}

Pipeline *SetDefaultSectorPipeline(Pipeline *pipeline)
{
    return SetCurrent(DefaultPipelineSector, DefaultPipelinePlatformSector,
                      DefaultPipelineGenericSector, pipeline);
}

Pipeline *SetDefaultMaterialPipeline(Pipeline *pipeline)
{
    return SetCurrent(DefaultPipelineMaterial, DefaultPipelinePlatformMaterial,
                      DefaultPipelineGenericMaterial, pipeline);
}

Pipeline *GetDefaultMaterialPipeline()
{
    // No fallback is needed here, since a successful open has already filled this slot.
    Pipeline **slots = Slots();
    return slots ? slots[DefaultPipelineMaterial] : nullptr;
}
