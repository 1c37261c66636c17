// The engine's standard clusters: the named ClusterDefinitions every pipeline uses and the
// element records they carry, the RenderState record (the drawing switches a mesh is submitted
// with) among them. The pipeline module holds the default RenderState and its operations.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"
#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "engine/pipe/pipeline.h"

struct Raster;

extern const ClusterDefinition ClusterObjSpace3DVertices;   // "PxObjSpace3DVertices.csl"
extern const ClusterDefinition ClusterCamSpace3DVertices;   // "PxCamSpace3DVertices.csl"
extern const ClusterDefinition ClusterScrSpace2DVertices;   // "PxScrSpace2DVertices.csl"
extern const ClusterDefinition ClusterInterpolants;         // "PxInterpolants.csl"
extern const ClusterDefinition ClusterMeshState;            // "MeshState.csl"
extern const ClusterDefinition ClusterRenderState;          // "RenderState.csl"
extern const ClusterDefinition ClusterIndices;              // "Indices.csl"
extern const ClusterDefinition ClusterTriPlanes;            // "PxTriPlanes.csl"
extern const ClusterDefinition ClusterUVs;                  // "PxUVs.csl"
extern const ClusterDefinition ClusterVSteps;               // "PxVSteps.csl"
extern const ClusterDefinition ClusterScatter;              // "PxScatter.csl"
extern const ClusterDefinition ClusterRGBAs;                // "RGBAs.csl"
extern const ClusterDefinition ClusterCamNorms;             // "CamNorms.csl"
// "OpenGLExtensionData.csl": one OpenGLExtensionElement, made by the platform instancing nodes
// and read by the platform submit node.
extern const ClusterDefinition ClusterOpenGLExtensionData;

// Object space; producers give the stride (36 bytes here).
struct InstanceVertex {
    Vector position;
    Vector normal;
    RGBA colour;
    float u, v;
};
static_assert(sizeof(InstanceVertex) == 36, "the vertex arrays handed to OpenGL rely on it");

// Where a Mesh's vertices lie in the driver's fast vertex memory.
struct OpenGLExtensionElement {
    void *fastVertices;       // the Mesh's first vertex in the fast-memory copy, or null
    uint32_t firstVertex;     // in the owner's vertex array
    uint32_t vertexCount;
};

// Clip-code bits of a camera-space vertex.
enum ClipCodeBits : uint32_t {
    ClipLeft = 0x01,     // x < 0
    ClipRight = 0x02,    // x > z (parallel: x > 1)
    ClipTop = 0x04,      // y < 0
    ClipBottom = 0x08,   // y > z (parallel: y > 1)
    ClipNear = 0x10,     // z < near clip
    ClipFar = 0x20,      // z > far clip
};

// Camera space: x / z and y / z run over [0, 1] inside the view. Colours on a 0-255 scale.
struct CamVertex {
    Vector position;
    uint32_t clipCode;   // ClipCodeBits
    float red, green, blue, alpha;
    float u, v;
};

// A vertex made by clipping: between the vertex outside a plane and the one inside it.
struct ClipInterpolant {
    uint32_t newVertex;
    uint32_t outside;
    uint32_t inside;
    float t;
};

// What is being drawn, one element per packet.
struct MeshState {
    int32_t flags;            // the Geometry's flags: 0x02 or 0x08 vertex colours, 0x04 UVs
    void *material;           // the Mesh's Material (immediate mode: its batch record)
    Matrix objectToWorld;
    Matrix objectToCamera;
    float ambient, specular, diffuse;
    void *texture;            // the Material's Texture
    RGBA colour;              // the Material colour
    Pipeline *pipeline;       // the Material's pipeline, or null
    int32_t primitiveType;    // PrimitiveType (im2d.h), 6 for a point list
    int32_t primitiveCount;
    int32_t vertexCount;
    uint32_t clipOr;          // of all vertices' clip codes, written by Transform
    uint32_t clipAnd;
    void *mesh;
    void *sourceObject;       // the Atomic or WorldSector being rendered
};

enum MeshStateFlags : int32_t {
    MeshPreLit = 0x02,        // vertex colours
    MeshTextured = 0x04,      // texture coordinates
    MeshModulate = 0x08,      // vertex colours
};

enum RenderStateFlags : int32_t {
    RenderFlagPerspective = 0x01,   // RsTexturePerspective
    RenderFlagZTest = 0x02,         // RsZTest
    RenderFlagZWrite = 0x04,        // RsZWrite
    RenderFlagVertexAlpha = 0x08,   // RsVertexAlpha
    RenderFlagState19 = 0x20,
};

// The render states a mesh is submitted with (renderstate.h values).
struct RenderState {
    int32_t flags;              // RenderStateFlags
    int32_t shadeMode;
    int32_t srcBlend;
    int32_t destBlend;
    Raster *textureRaster;      // or null
    int32_t addressU;
    int32_t addressV;
    int32_t filter;
    int32_t state13;
    int32_t fogType;
    int32_t fogColour;
    int32_t state18;
};
