// The "Lights.csl" cluster, the two enumerate-lights nodes that fill it after instancing (which
// Lights of the current World reach an Atomic or a WorldSector), and the material scatter that
// ends the atomic and world-sector pipelines by running each Mesh's packet through its
// Material's pipeline. The per-vertex lighting nodes are lightvertex.cpp's. Depends on the
// pipeline core, the World's light and sector iterators, Atomics, Geometries and Lights.
#include "engine/world/nodes/lightnodes.h"

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/stdclusters.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/world.h"

const ClusterDefinition ClusterLights = {"Lights.csl", 0, 0, 0};

// Room the list is made with, and what it grows by when full.
constexpr uint32_t LightsGrowth = 8;

// ---------------------------------------------------------------------------------------------
// The descriptors.

// Both enumerate nodes make "Lights.csl" and pass everything else through.
static const ClusterRef EnumerateClusters[] = {
    {&ClusterLights, 0, 0},
};

static const int32_t EnumerateRequirements[] = {
    ClusterNotWanted,
};

static const int32_t EnumerateValidity[] = {
    OutputValid,
};

static const NodeOutputSpec EnumerateOutputs[] = {
    {"DefaultOutput", EnumerateValidity, OutputUnchanged},
};

enum ScatterCluster : uint32_t {
    ScatterMeshState = 0,
};

// The scatter reads only MeshState; the optional rest is listed so that what the material
// pipelines take is kept alive up to here and handed over.
static const ClusterRef ScatterClusters[] = {
    {&ClusterMeshState, 0, 0},
    {&ClusterObjSpace3DVertices, 0, 0},
    {&ClusterIndices, 0, 0},
    {&ClusterRenderState, 0, 0},
    {&ClusterTriPlanes, 0, 0},
    {&ClusterLights, 0, 0},
};

static const int32_t ScatterRequirements[] = {
    ClusterRequired,
    ClusterOptional,
    ClusterOptional,
    ClusterOptional,
    ClusterOptional,
    ClusterOptional,
};

static int32_t AtomicEnumerateLightsBody(NodeInstance *node, const ExecutionParams *params);
static int32_t SectorEnumerateLightsBody(NodeInstance *node, const ExecutionParams *params);
static int32_t MaterialScatterBody(NodeInstance *node, const ExecutionParams *params);

static NodeDescriptor AtomicEnumerateLightsDescriptor =
    NodeDescriptorOf("AtomicEnumerateLights.csl", AtomicEnumerateLightsBody,
                     EnumerateClusters, EnumerateRequirements, EnumerateOutputs);

static NodeDescriptor SectorEnumerateLightsDescriptor =
    NodeDescriptorOf("WorldSectorEnumerateLights.csl", SectorEnumerateLightsBody,
                     EnumerateClusters, EnumerateRequirements, EnumerateOutputs);

// The scatter has no outputs (the packet leaves through another pipeline), which an array
// cannot say: its descriptor is filled by hand.
static NodeDescriptor MaterialScatterDescriptorOf()
{
    NodeDescriptor descriptor = {};
    descriptor.name = "MaterialScatter.csl";
    descriptor.body = MaterialScatterBody;
    descriptor.clusterCount = uint32_t(sizeof(ScatterClusters) / sizeof(ScatterClusters[0]));
    descriptor.clusters = ScatterClusters;
    descriptor.requirements = ScatterRequirements;
    descriptor.outputCount = 0;
    descriptor.outputs = nullptr;
    return descriptor;
}

static NodeDescriptor MaterialScatterDescriptor = MaterialScatterDescriptorOf();

NodeDescriptor *AtomicEnumerateLightsGetDescriptor()
{
    return &AtomicEnumerateLightsDescriptor;
}

NodeDescriptor *WorldSectorEnumerateLightsGetDescriptor()
{
    return &SectorEnumerateLightsDescriptor;
}

NodeDescriptor *MaterialScatterGetDescriptor()
{
    return &MaterialScatterDescriptor;
}

// ---------------------------------------------------------------------------------------------
// The list being filled.

struct LightList {
    Cluster *cluster;
    uint8_t affects;    // LightAffectsAtomics or LightAffectsSectors
    bool failed;        // the cluster could not grow: the walks stop
    int32_t tag;        // atomic enumeration: the engine's light tag for this Atomic
};

static bool LightListAppend(LightList *list, Light *light)
{
    Cluster *cluster = list->cluster;
    if (cluster->used == cluster->allocated &&
        !ClusterResize(cluster, cluster->allocated + LightsGrowth)) {
        list->failed = true;
        return false;
    }
    ClusterElements<Light *>(cluster)[cluster->used++] = light;
    return true;
}

// Lists the Light when it lights this kind of object.
static Light *LightListOffer(Light *light, void *data)
{
    LightList *list = static_cast<LightList *>(data);
    if ((light->framed.object.flags & list->affects) && !LightListAppend(list, light)) {
        return nullptr;
    }
    return light;
}

// A local Light reaching several of the Atomic's sectors is met once per sector; its tag says
// it was met already for this Atomic. The tag is set even when the Light does not light
// Atomics, as it is when listed.
static Light *AtomicOfferLocalLight(Light *light, void *data)
{
    LightList *list = static_cast<LightList *>(data);
    if (light->lightTag == list->tag) {
        return light;
    }
    light->lightTag = list->tag;
    return LightListOffer(light, data);
}

static WorldSector *AtomicOfferSector(WorldSector *sector, void *data)
{
    SectorForAllLights(sector, AtomicOfferLocalLight, data);
    return static_cast<LightList *>(data)->failed ? nullptr : sector;
}

// The node's "Lights.csl" made present and empty with room for 8; null when it has no slot
// here (nothing downstream takes it) or the heap is exhausted (*failed then set).
static Cluster *LightListStart(bool *failed)
{
    *failed = false;
    Packet *packet = PacketReceive();
    if (!packet) {
        *failed = true;
        return nullptr;
    }
    Cluster *cluster = ClusterLockWrite(packet, 0);
    if (!cluster) {
        // Either no slot (nothing downstream takes the Lights) or no memory for a copy.
        *failed = packet->slotMap[0] >= 0;
        return nullptr;
    }
    if (!ClusterInitialize(cluster, LightsGrowth, sizeof(Light *))) {
        *failed = true;
        return nullptr;
    }
    return cluster;
}

// ---------------------------------------------------------------------------------------------
// The enumerate bodies.

static int32_t AtomicEnumerateLightsBody(NodeInstance *node, const ExecutionParams *params)
{
    bool failed = false;
    Cluster *cluster = LightListStart(&failed);
    if (failed) {
        return 0;
    }
    Atomic *atomic = static_cast<Atomic *>(params->data);
    const Geometry *geometry = atomic ? atomic->geometry : nullptr;
    if (cluster && geometry && (geometry->object.flags & GeomLight) &&
        CurrentGlobals->currentWorld) {
        // 32 bits, wrapping through unsigned arithmetic: a 16-bit tag would come round to a
        // Light's stale tag after 65,536 Atomics and skip it for one of them.
        CurrentGlobals->lightTag = int32_t(uint32_t(CurrentGlobals->lightTag) + 1u);
        LightList list = {cluster, LightAffectsAtomics, false, CurrentGlobals->lightTag};
        WorldForAllGlobalLights(LightListOffer, &list);
        if (!list.failed) {
            AtomicForAllSectors(atomic, AtomicOfferSector, &list);
        }
        if (list.failed) {
            return 0;
        }
    }
    return NodeDispatch(node, 0, params);
}

static int32_t SectorEnumerateLightsBody(NodeInstance *node, const ExecutionParams *params)
{
    bool failed = false;
    Cluster *cluster = LightListStart(&failed);
    if (failed) {
        return 0;
    }
    WorldSector *sector = static_cast<WorldSector *>(params->data);
    const World *world = CurrentGlobals->currentWorld;
    if (cluster && sector && world && (world->object.flags & GeomLight)) {
        LightList list = {cluster, LightAffectsSectors, false, 0};
        WorldForAllGlobalLights(LightListOffer, &list);
        if (!list.failed) {
            SectorForAllLights(sector, LightListOffer, &list);
        }
        if (list.failed) {
            return 0;
        }
    }
    return NodeDispatch(node, 0, params);
}

// ---------------------------------------------------------------------------------------------
// The scatter.

static int32_t MaterialScatterBody(NodeInstance *, const ExecutionParams *params)
{
    Packet *packet = PacketReceive();
    if (!packet) {
        return 0;
    }
    const Cluster *meshCluster = ClusterLockRead(packet, ScatterMeshState);
    Pipeline *target = nullptr;
    if (ClusterHasData(meshCluster)) {
        target = ClusterElements<MeshState>(meshCluster)->pipeline;
        if (!target) {
            const PipelineGlobals *globals = PipelineGetGlobals();
            target = globals ? globals->defaultPipelines[DefaultPipelineMaterial] : nullptr;
        }
    }
    if (!PipelineExecutionSucceeding()) {
        PacketDestroy(packet);
        return 1;
    }
    // A target without a pipeline to run, or one already running (a Material whose pipeline
    // is the atomic one), is refused there and the packet destroyed.
    return PipelineRunHanded(target, params);
}
