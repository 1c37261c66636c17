// What the files of the material-effects plugin share and nothing else sees (but its tests and
// fuzz harnesses): the plugin's state block, the registration without the passes, the record
// helpers, the stream registrations, and the pure per-vertex computations of the passes.
#pragma once

#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "engine/pipe/pipeplatform.h"
#include "engine/plugins/matfx.h"

struct BlockPool;
struct InstanceVertex;

// Records per pool block.
constexpr int32_t MatFxRecordsPerBlock = 50;

// Built by the driver's part of the plugin at the first open and destroyed at the last close;
// a registration without them has records and streams but no pipeline.
typedef int32_t (*MatFxPipelineOpenFunction)();   // success
typedef void (*MatFxPipelineCloseFunction)();

// The plugin's state. MatFxRegister writes the offsets (valid for the run it registered in)
// and the two pipeline functions; the module's open and close count the
// instances and own the pool; the pipeline functions own the pipeline fields.
struct MatFxPluginState {
    int32_t moduleOffset;     // -1 until registered
    int32_t materialOffset;   // of the record pointer in every Material; -1 until registered
    int32_t atomicOffset;     // of the flag in every Atomic
    int32_t sectorOffset;     // of the flag in every WorldSector
    int32_t openInstances;
    BlockPool *pool;          // MaterialEffect records, from the first open to the last close
    Pipeline *pipeline;       // MatFxPipeline, or null
    NodeInstance *node;       // its "OpenGLSubmitWithLight.csl" node
    SubmitDrawFunction baseDraw;   // the node's draw before the effects draw replaced it
    int32_t uvsCluster;       // "PxUVs.csl" among the node's descriptor clusters, or -1
    MatFxPipelineOpenFunction pipelineOpen;     // null: no pipeline is built
    MatFxPipelineCloseFunction pipelineClose;
};

extern MatFxPluginState MatFxPlugin;

// The engine module and the three extensions; the pipeline functions (both null for none)
// build and destroy MatFxPipeline. MatFxPluginAttach passes the driver part's; a harness
// without a driver passes none. Their streams follow with MatFxRegisterStreams. 1, or 0 when a
// registration fails.
int32_t MatFxRegister(MatFxPipelineOpenFunction pipelineOpen,
                      MatFxPipelineCloseFunction pipelineClose);
// The stream callbacks of the three extensions (matfxstream.cpp). 1, or 0.
int32_t MatFxRegisterStreams();

// The Material's record pointer in its extension.
MaterialEffect **MatFxRecordSlot(Material *material);
// The Material's record, made (zeroed) when it has none; null (0x80000013) when the pool has
// no entry, or while the plugin is closed (0x80000016).
MaterialEffect *MatFxRecordEnsure(Material *material);
// Releases every slot's Textures and zeroes the record.
void MatFxRecordClear(MaterialEffect *effect);
// The kind slot `slot` (0 or 1) has under effect type `type` (0 to 4).
int32_t MatFxSlotKindOf(int32_t type, int32_t slot);
// The first slot of that kind, or null.
EffectSlot *MatFxFindSlot(MaterialEffect *effect, int32_t kind);
// 1 / the width of the Texture's raster, or 0 without a Texture, a raster or a width.
float MatFxInverseWidth(const Texture *texture);

// The flag of an Atomic and of a WorldSector in their extensions.
int32_t *MatFxAtomicFlag(const Atomic *atomic);
int32_t *MatFxSectorFlag(const WorldSector *sector);

// ---------------------------------------------------------------------------------------------
// The per-vertex work of the passes, apart from OpenGL so that it can be checked on its own.

// Environment-map coordinates, two floats a vertex: each normal taken by `objectToMap` as a
// direction, (x, y) -> ((x + 1) / 2, -(y + 1) / 2). `stride` is the bytes between vertices.
void MatFxEnvMapCoordinates(float *uvs, const uint8_t *vertices, uint32_t stride, uint32_t count,
                            const Matrix *objectToMap);

// What the bump shift reads: the Mesh's vertices and its indices (null: the vertices in order),
// the primitive type (3 list, 4 strip; others shift nothing) and count, the light in object
// space and the shift (negated coefficient times inverse width).
struct MatFxBumpMesh {
    const uint8_t *vertices;   // InstanceVertex records, `stride` bytes apart
    uint32_t stride;
    uint32_t vertexCount;
    const uint32_t *indices;   // or null
    uint32_t indexCount;       // of `indices`
    int32_t primitiveType;
    int32_t primitiveCount;
    Vector light;
    float shift;
};

// Shifted coordinates, two floats a vertex: every vertex starts from its own (u, v), and a
// vertex a triangle uses moves by `shift` along the light's direction in its tangent plane.
// `handled` is a scratch array of vertexCount bytes. Indices beyond the vertices, and positions
// beyond the indices there are, are passed over.
void MatFxBumpCoordinates(float *uvs, uint8_t *handled, const MatFxBumpMesh *mesh);

// ---------------------------------------------------------------------------------------------
// The passes (the OpenGL part: matfxpass.cpp, matfxbump.cpp, matfxdraw.cpp).

struct Cluster;
struct MeshState;
struct Packet;
struct PipelineHeap;

// One call of the submit node's draw function, handed from pass to pass.
struct MatFxDrawCall {
    Packet *packet;
    PipelineHeap *heap;
    Cluster *vertices;
    Cluster *indices;
    MeshState *mesh;
};

// The submit node's own draw with the call's arguments; 0 when it fails or is not known.
int32_t MatFxBaseDraw(const MatFxDrawCall *call);
// The Frame, or the current Camera's for null (null without a current Camera).
Frame *MatFxFrameOrCamera(Frame *frame);
// While the vertex array lies in fast vertex memory its client state is turned off around a
// draw from arrays that do not: off (1 when it was turned off), then on again.
int32_t MatFxFastMemoryOff();
void MatFxFastMemoryOn(int32_t wasTurnedOff);

// The emboss passes of a bump slot (over the base draw of an untextured Material): the surface
// darkened by the height, then the height added back at the coordinates shifted towards the
// light. Success of the draws made.
int32_t MatFxBumpPasses(const MatFxDrawCall *call, const Material *material,
                        const EffectSlot *slot);

// The effects draw installed on MatFxPipeline's submit node.
int32_t MatFxEffectsDraw(Packet *packet, PipelineHeap *heap, Cluster *vertices, Cluster *indices,
                         MeshState *mesh);
