// The generic material pipeline's per-vertex lighting, between culling and clipping: PreLight
// seeds the camera vertices' colours from the instanced colours, Light adds every Light of
// "Lights.csl" in the Mesh's object space, PostLight modulates by the Material colour, clamps
// and packs the result into the screen vertices. All three skip a Mesh wholly outside one clip
// plane and walk the vertices of the optional step list "PxVSteps.csl" when there is one.
// Depends on the pipeline core, the standard clusters, Lights and the shared evaluation in
// lighteval.cpp.
#include <algorithm>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/im2d.h"
#include "engine/pipe/stdclusters.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/nodes/lighteval.h"
#include "engine/world/nodes/lightnodes.h"

// ---------------------------------------------------------------------------------------------
// The descriptors.

enum PreLightCluster : uint32_t {
    PreLightMeshState = 0,
    PreLightObjectVertices = 1,
    PreLightCameraVertices = 2,
    PreLightSteps = 3,
};

static const ClusterRef PreLightClusters[] = {
    {&ClusterMeshState, 0, 0},
    {&ClusterObjSpace3DVertices, 0, 0},
    {&ClusterCamSpace3DVertices, 0, 0},
    {&ClusterVSteps, 0, 0},
};

static const int32_t PreLightRequirements[] = {
    ClusterRequired,
    ClusterRequired,
    ClusterRequired,
    ClusterOptional,
};

static const int32_t PreLightValidity[] = {
    OutputValid,
    OutputValid,
    OutputValid,
    OutputUnchanged,
};

static const NodeOutputSpec PreLightOutputs[] = {
    {"Output", PreLightValidity, OutputUnchanged},
};

enum LightNodeCluster : uint32_t {
    LightNodeMeshState = 0,
    LightNodeObjectVertices = 1,
    LightNodeCameraVertices = 2,
    LightNodeLights = 3,
    LightNodeSteps = 4,
};

static const ClusterRef LightNodeClusters[] = {
    {&ClusterMeshState, 0, 0},
    {&ClusterObjSpace3DVertices, 0, 0},
    {&ClusterCamSpace3DVertices, 0, 0},
    {&ClusterLights, 0, 0},
    {&ClusterVSteps, 0, 0},
};

static const int32_t LightNodeRequirements[] = {
    ClusterRequired,
    ClusterRequired,
    ClusterRequired,
    ClusterOptional,
    ClusterOptional,
};

static const int32_t LightNodeValidity[] = {
    OutputUnchanged,
    OutputUnchanged,
    OutputValid,
    OutputUnchanged,
    OutputUnchanged,
};

static const NodeOutputSpec LightNodeOutputs[] = {
    {"Output", LightNodeValidity, OutputUnchanged},
};

enum PostLightCluster : uint32_t {
    PostLightMeshState = 0,
    PostLightCameraVertices = 1,
    PostLightScreenVertices = 2,
    PostLightSteps = 3,
};

static const ClusterRef PostLightClusters[] = {
    {&ClusterMeshState, 0, 0},
    {&ClusterCamSpace3DVertices, 0, 0},
    {&ClusterScrSpace2DVertices, 0, 0},
    {&ClusterVSteps, 0, 0},
};

static const int32_t PostLightRequirements[] = {
    ClusterRequired,
    ClusterRequired,
    ClusterRequired,
    ClusterOptional,
};

static const int32_t PostLightValidity[] = {
    OutputUnchanged,
    OutputValid,
    OutputValid,
    OutputUnchanged,
};

static const NodeOutputSpec PostLightOutputs[] = {
    {"Output", PostLightValidity, OutputUnchanged},
};

static int32_t PreLightBody(NodeInstance *node, const ExecutionParams *params);
static int32_t LightNodeBody(NodeInstance *node, const ExecutionParams *params);
static int32_t PostLightBody(NodeInstance *node, const ExecutionParams *params);

static NodeDescriptor PreLightDescriptor =
    NodeDescriptorOf("PreLight.csl", PreLightBody,
                     PreLightClusters, PreLightRequirements, PreLightOutputs);

static NodeDescriptor LightNodeDescriptor =
    NodeDescriptorOf("Light.csl", LightNodeBody,
                     LightNodeClusters, LightNodeRequirements, LightNodeOutputs);

static NodeDescriptor PostLightDescriptor =
    NodeDescriptorOf("PostLight.csl", PostLightBody,
                     PostLightClusters, PostLightRequirements, PostLightOutputs);

NodeDescriptor *PreLightGetDescriptor()
{
    return &PreLightDescriptor;
}

NodeDescriptor *LightNodeGetDescriptor()
{
    return &LightNodeDescriptor;
}

NodeDescriptor *PostLightGetDescriptor()
{
    return &PostLightDescriptor;
}

// ---------------------------------------------------------------------------------------------
// What the arrays hold, and the walk over the vertices to process.

// Object vertices come at the producer's stride: as many as fit whole in the data.
static uint32_t InstanceVerticesHeld(const Cluster *vertices)
{
    if (!ClusterHasData(vertices) || vertices->stride == 0) {
        return 0;
    }
    const size_t bytes = size_t(std::min(vertices->used, vertices->allocated)) * vertices->stride;
    if (bytes < sizeof(InstanceVertex)) {
        return 0;
    }
    const size_t fit = (bytes - sizeof(InstanceVertex)) / vertices->stride + 1;
    return uint32_t(std::min<size_t>(fit, vertices->used));
}

// Camera and screen vertices are arrays of their records.
template <typename T>
static uint32_t RecordsHeld(const Cluster *records)
{
    if (!ClusterHasData(records) || records->stride != sizeof(T)) {
        return 0;
    }
    return std::min(records->used, records->allocated);
}

static InstanceVertex InstanceVertexAt(const Cluster *vertices, uint32_t index)
{
    // Copied out: a producer's stride need not keep the records aligned.
    InstanceVertex vertex;
    std::memcpy(&vertex, static_cast<const uint8_t *>(vertices->data) +
                             size_t(index) * vertices->stride,
                sizeof(InstanceVertex));
    return vertex;
}

// The vertices a node processes: every one below the limit in turn or, with a step list, the
// listed ones. A step list's first byte is the number of vertices skipped before the first one
// processed, each later byte the distance to the next; as many are processed as the list
// uses. A zero distance (which would light one vertex twice) or a vertex at or past the limit
// (what the arrays hold) ends the walk.
struct VertexWalk {
    const uint8_t *steps;   // null: every vertex
    uint32_t stepStride;
    uint32_t stepCount;
    uint32_t limit;
    uint32_t taken;         // vertices processed so far
    uint32_t next;          // without steps: the next vertex; with them: the last one
};

static VertexWalk VertexWalkOf(const Cluster *steps, uint32_t limit)
{
    VertexWalk walk = {nullptr, 1, 0, limit, 0, 0};
    if (ClusterHasData(steps)) {
        walk.steps = static_cast<const uint8_t *>(steps->data);
        walk.stepStride = std::max<uint32_t>(steps->stride, 1);
        walk.stepCount = std::min(steps->used, steps->allocated);
    }
    return walk;
}

static bool VertexWalkNext(VertexWalk *walk, uint32_t *index)
{
    if (!walk->steps) {
        if (walk->next >= walk->limit) {
            return false;
        }
        *index = walk->next++;
        return true;
    }
    if (walk->taken >= walk->stepCount) {
        return false;
    }
    const uint32_t step = walk->steps[size_t(walk->taken) * walk->stepStride];
    const uint32_t vertex = walk->next + step;
    if ((walk->taken > 0 && step == 0) || vertex >= walk->limit) {
        walk->taken = walk->stepCount;
        return false;
    }
    walk->next = vertex;
    ++walk->taken;
    *index = vertex;
    return true;
}

// The packet's MeshState, or null (0x80000016) when the packet carries none.
static const MeshState *MeshStateOf(Packet *packet, uint32_t index)
{
    const Cluster *cluster = ClusterLockRead(packet, index);
    if (!ClusterHasData(cluster)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    return ClusterElements<MeshState>(cluster);
}

static uint32_t MeshVertexCount(const MeshState *mesh)
{
    return mesh->vertexCount > 0 ? uint32_t(mesh->vertexCount) : 0;
}

// ---------------------------------------------------------------------------------------------
// PreLight.

static int32_t PreLightBody(NodeInstance *node, const ExecutionParams *params)
{
    Packet *packet = PacketReceive();
    if (!packet) {
        return 0;
    }
    const MeshState *mesh = MeshStateOf(packet, PreLightMeshState);
    if (!mesh) {
        return 0;
    }
    if (mesh->clipAnd == 0) {
        const Cluster *objectVertices = ClusterLockRead(packet, PreLightObjectVertices);
        Cluster *cameraVertices = ClusterLockWrite(packet, PreLightCameraVertices);
        if (!cameraVertices) {
            return 0;   // the copy of external vertices found no memory
        }
        const uint32_t limit = std::min({MeshVertexCount(mesh),
                                         InstanceVerticesHeld(objectVertices),
                                         RecordsHeld<CamVertex>(cameraVertices)});
        CamVertex *camera = ClusterElements<CamVertex>(cameraVertices);
        VertexWalk walk = VertexWalkOf(ClusterLockRead(packet, PreLightSteps), limit);
        for (uint32_t i; VertexWalkNext(&walk, &i);) {
            const RGBA colour = InstanceVertexAt(objectVertices, i).colour;
            camera[i].red = colour.red;
            camera[i].green = colour.green;
            camera[i].blue = colour.blue;
            camera[i].alpha = colour.alpha;
        }
    }
    return NodeDispatch(node, 0, params);
}

// ---------------------------------------------------------------------------------------------
// Light.

// What one Light adds to the camera colour's red, green and blue (never to alpha).
static void LightAdd(CamVertex *vertex, float red, float green, float blue)
{
    vertex->red += red;
    vertex->green += green;
    vertex->blue += blue;
}

// Ambient light is the same constant at every vertex.
static void LightAddAmbient(const Light *light, float ambient, const Cluster *steps,
                            uint32_t limit, CamVertex *camera)
{
    const LightColour &k = light->colour;
    const bool grey = (light->framed.object.privateFlags & LightGrey) != 0;
    const float red = grey ? ambient * k.red * 255.0f : ambient * 255.0f * k.red;
    const float green = grey ? red : ambient * 255.0f * k.green;
    const float blue = grey ? red : ambient * 255.0f * k.blue;
    VertexWalk walk = VertexWalkOf(steps, limit);
    for (uint32_t i; VertexWalkNext(&walk, &i);) {
        LightAdd(&camera[i], red, green, blue);
    }
}

static void LightAddShining(const Light *light, const LightMeshSpace *space, float diffuse,
                            const Cluster *objectVertices, const Cluster *steps, uint32_t limit,
                            CamVertex *camera)
{
    LightInObjectSpace placed;
    if (!LightToObjectSpace(light, space, &placed)) {
        return;
    }
    const LightColour &k = light->colour;
    VertexWalk walk = VertexWalkOf(steps, limit);
    for (uint32_t i; VertexWalkNext(&walk, &i);) {
        const InstanceVertex vertex = InstanceVertexAt(objectVertices, i);
        const float c = LightVertexFactor(&placed, vertex.position, vertex.normal);
        if (c == 0.0f) {
            continue;
        }
        if (placed.grey) {
            const float value = c * diffuse * k.red * 255.0f;
            LightAdd(&camera[i], value, value, value);
        } else {
            const float f = c * diffuse * 255.0f;
            LightAdd(&camera[i], f * k.red, f * k.green, f * k.blue);
        }
    }
}

static int32_t LightNodeBody(NodeInstance *node, const ExecutionParams *params)
{
    Packet *packet = PacketReceive();
    if (!packet) {
        return 0;
    }
    const MeshState *mesh = MeshStateOf(packet, LightNodeMeshState);
    if (!mesh) {
        return 0;
    }
    const Cluster *lights = ClusterLockRead(packet, LightNodeLights);
    if (mesh->clipAnd == 0 && ClusterHasData(lights) && lights->used > 0) {
        const Cluster *objectVertices = ClusterLockRead(packet, LightNodeObjectVertices);
        Cluster *cameraVertices = ClusterLockWrite(packet, LightNodeCameraVertices);
        if (!cameraVertices) {
            return 0;
        }
        const Cluster *steps = ClusterLockRead(packet, LightNodeSteps);
        // The camera vertices say how many there are; the object vertices must have them too.
        const uint32_t limit = std::min(RecordsHeld<CamVertex>(cameraVertices),
                                        InstanceVerticesHeld(objectVertices));
        CamVertex *camera = ClusterElements<CamVertex>(cameraVertices);
        LightMeshSpace space;
        LightMeshSpaceOf(&space, &mesh->objectToWorld);
        Light *const *list = ClusterElements<Light *>(lights);
        const uint32_t count = std::min(lights->used, lights->allocated);
        for (uint32_t l = 0; l < count; ++l) {
            const Light *light = list[l];
            if (!light) {
                continue;
            }
            if (light->framed.object.subType == LightAmbient) {
                LightAddAmbient(light, mesh->ambient, steps, limit, camera);
            } else {
                LightAddShining(light, &space, mesh->diffuse, objectVertices, steps, limit,
                                camera);
            }
        }
    }
    return NodeDispatch(node, 0, params);
}

// ---------------------------------------------------------------------------------------------
// PostLight.

// Into 0-255; NaN becomes 0, so that the byte conversion below is always defined.
static float ColourClamp(float value)
{
    if (!(value >= 0.0f)) {
        return 0.0f;
    }
    return value > 255.0f ? 255.0f : value;
}

static bool ColourIsWhite(const RGBA &colour)
{
    return colour.red == 255 && colour.green == 255 && colour.blue == 255 &&
           colour.alpha == 255;
}

static int32_t PostLightBody(NodeInstance *node, const ExecutionParams *params)
{
    Packet *packet = PacketReceive();
    if (!packet) {
        return 0;
    }
    const MeshState *mesh = MeshStateOf(packet, PostLightMeshState);
    if (!mesh) {
        return 0;
    }
    if (mesh->clipAnd == 0) {
        const Cluster *cameraVertices = ClusterLockRead(packet, PostLightCameraVertices);
        Cluster *screenVertices = ClusterLockWrite(packet, PostLightScreenVertices);
        if (!screenVertices) {
            return 0;
        }
        const uint32_t limit = std::min({MeshVertexCount(mesh),
                                         RecordsHeld<CamVertex>(cameraVertices),
                                         RecordsHeld<Im2DVertex>(screenVertices)});
        const CamVertex *camera = ClusterElements<CamVertex>(cameraVertices);
        Im2DVertex *screen = ClusterElements<Im2DVertex>(screenVertices);
        const bool modulate = (mesh->flags & GeomModulateMaterialColour) &&
                              !ColourIsWhite(mesh->colour);
        constexpr float OneOver255 = 0.003921569f;
        const float modulation[4] = {mesh->colour.red * OneOver255,
                                     mesh->colour.green * OneOver255,
                                     mesh->colour.blue * OneOver255,
                                     mesh->colour.alpha * OneOver255};
        VertexWalk walk = VertexWalkOf(ClusterLockRead(packet, PostLightSteps), limit);
        for (uint32_t i; VertexWalkNext(&walk, &i);) {
            float value[4] = {camera[i].red, camera[i].green, camera[i].blue, camera[i].alpha};
            for (int32_t c = 0; c < 4; ++c) {
                if (modulate) {
                    value[c] *= modulation[c];
                }
                // Lighting never touches alpha, so clamping it changes nothing for a colour
                // that came through PreLight; it keeps the conversion defined for any other.
                value[c] = ColourClamp(value[c]);
            }
            screen[i].colour = RGBA{uint8_t(value[0]), uint8_t(value[1]), uint8_t(value[2]),
                                    uint8_t(value[3])};
        }
    }
    return NodeDispatch(node, 0, params);
}
