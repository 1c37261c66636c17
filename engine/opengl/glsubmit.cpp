// "OpenGLSubmitWithLight.csl": one Mesh to OpenGL with client vertex arrays and one draw call.
// Projection and camera transform are the matrices camera begin-update left; the node lights
// with OpenGL where OpenGL models the engine's Light (ambient, directional, the attenuated
// hardware types) and in software, into the packet's vertex colours, for the engine's own
// point, spot and soft-spot Lights.
//
// Process-wide: how many OpenGL lights are on (lights 0 .. n - 1), so that consecutive Meshes
// lit alike cost no enable or disable call, and the vertex array of the Mesh being drawn.
#include "engine/opengl/glsubmit.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/rasterrecord.h"
#include "engine/core/renderstate.h"
#include "engine/opengl/gl_local.h"
#include "engine/opengl/glrenderstate.h"
#include "engine/pipe/pipemodule.h"
#include "engine/pipe/stdclusters.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/nodes/lighteval.h"
#include "engine/world/nodes/lightnodes.h"

// ---------------------------------------------------------------------------------------------
// The descriptor.

enum SubmitCluster : uint32_t {
    SubmitVertices = 0,
    SubmitIndices = 1,
    SubmitMeshState = 2,
    SubmitRenderState = 3,
    SubmitLights = 4,
    SubmitExtensionData = 5,
    SubmitUVs = 6,
};

static const ClusterRef SubmitClusters[] = {
    {&ClusterObjSpace3DVertices, 0, 0},
    {&ClusterIndices, 0, 0},
    {&ClusterMeshState, 0, 0},
    {&ClusterRenderState, 0, 0},
    {&ClusterLights, 0, 0},
    {&ClusterOpenGLExtensionData, 0, 0},
    {&ClusterUVs, 0, 0},
};

static const int32_t SubmitRequirements[] = {
    ClusterRequired, ClusterOptional, ClusterRequired, ClusterOptional,
    ClusterOptional, ClusterOptional, ClusterOptional,
};

// Software lighting writes the vertex colours; nothing else is changed.
static const int32_t SubmitValidity[] = {
    OutputValid,     OutputUnchanged, OutputUnchanged, OutputUnchanged,
    OutputUnchanged, OutputUnchanged, OutputUnchanged,
};

static const NodeOutputSpec SubmitOutputs[] = {
    {"SubmitOut", SubmitValidity, OutputUnchanged},
};

static int32_t SubmitBody(NodeInstance *node, const ExecutionParams *params);
static int32_t SubmitInstanceInit(NodeInstance *node);

static constexpr NodeDescriptor SubmitDescriptorMake()
{
    NodeDescriptor descriptor = NodeDescriptorOf("OpenGLSubmitWithLight.csl", SubmitBody,
                                                 SubmitClusters, SubmitRequirements,
                                                 SubmitOutputs);
    descriptor.instanceInit = SubmitInstanceInit;
    descriptor.privateDataSize = sizeof(GlSubmitDrawFunction);   // the node's draw function
    return descriptor;
}

static NodeDescriptor SubmitDescriptor = SubmitDescriptorMake();

NodeDescriptor *OpenGLSubmitWithLightGetDescriptor()
{
    return &SubmitDescriptor;
}

// MeshState primitive type -> OpenGL mode: point, line list, polyline, triangle list, strip,
// fan, point list.
static constexpr GLenum SubmitModes[] = {
    GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN,
    GL_POINTS,
};
constexpr int32_t SubmitModeCount = int32_t(sizeof(SubmitModes) / sizeof(GLenum));
constexpr uint32_t SubmitNoMode = 0xFFFFFFFFu;

static int32_t SubmitInstanceInit(NodeInstance *node)
{
    if (!node->privateData) {
        return 0;
    }
    const GlSubmitDrawFunction draw = GlSubmitDefaultDraw;
    std::memcpy(node->privateData, &draw, sizeof(draw));
    return 1;
}

uint32_t GlSubmitPrimitiveMode(int32_t primitiveType)
{
    if (primitiveType < 0 || primitiveType >= SubmitModeCount) {
        return SubmitNoMode;
    }
    return SubmitModes[primitiveType];
}

// ---------------------------------------------------------------------------------------------
// The draw function.

// An edited copy of the descriptor (a cluster added to one node) keeps the body.
static int32_t SubmitIsOurs(const NodeInstance *node)
{
    return node && node->descriptor && node->descriptor->body == SubmitBody &&
           node->privateData && node->descriptor->privateDataSize >= sizeof(GlSubmitDrawFunction);
}

int32_t GlSubmitSetDrawFunction(NodeInstance *node, GlSubmitDrawFunction draw)
{
    if (!SubmitIsOurs(node)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    if (!draw) {
        draw = GlSubmitDefaultDraw;
    }
    std::memcpy(node->privateData, &draw, sizeof(draw));
    return 1;
}

GlSubmitDrawFunction GlSubmitGetDrawFunction(const NodeInstance *node)
{
    if (!SubmitIsOurs(node)) {
        return nullptr;
    }
    GlSubmitDrawFunction draw;
    std::memcpy(&draw, node->privateData, sizeof(draw));
    return draw;
}

// OpenGL counts in GLsizei.
constexpr uint32_t SubmitMaxCount = 0x7FFFFFFFu;

int32_t GlSubmitDefaultDraw(Packet *, PipelineHeap *, Cluster *vertices, Cluster *indices,
                            MeshState *mesh)
{
    const uint32_t mode = mesh ? GlSubmitPrimitiveMode(mesh->primitiveType) : SubmitNoMode;
    if (mode == SubmitNoMode || !ClusterHasData(vertices) ||
        vertices->stride < sizeof(InstanceVertex) || vertices->used > SubmitMaxCount) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    const GLenum glMode = GLenum(mode);
    if (ClusterHasData(indices) && indices->used != 0) {
        if (indices->stride != sizeof(uint32_t) || indices->used > SubmitMaxCount) {
            ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
            return 0;
        }
        // OpenGL would read beyond the vertex array for an index past its end.
        const uint32_t *list = ClusterElements<uint32_t>(indices);
        for (uint32_t k = 0; k < indices->used; ++k) {
            if (list[k] >= vertices->used) {
                ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
                return 0;
            }
        }
        glDrawElements(glMode, GLsizei(indices->used), GL_UNSIGNED_INT, list);
    } else if (vertices->used != 0) {
        glDrawArrays(glMode, 0, GLsizei(vertices->used));
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Process-wide state.

static int32_t SubmitEnabledLights = 0;
static const void *SubmitVertexArray = nullptr;
static int32_t SubmitVertexArrayFast = 0;

void GlSubmitForgetLights()
{
    SubmitEnabledLights = 0;
}

const void *GlSubmitCurrentVertexArray(int32_t *inFastMemory)
{
    if (inFastMemory) {
        *inFastMemory = SubmitVertexArrayFast;
    }
    return SubmitVertexArray;
}

int32_t GlSubmitDrawingFromFastMemory()
{
    return SubmitVertexArray && SubmitVertexArrayFast && GlExtensions.vertexArrayRange ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Lights.

enum SubmitLightFlags : int32_t {
    SubmitLitAmbient = 0x1,    // the light-model ambient carries the ambient Lights
    SubmitLitSoftware = 0x2,   // the vertex colours carry local Lights
    SubmitLitOpenGL = 0x4,     // OpenGL lights 0 .. count - 1 are set
};

struct SubmitLighting {
    GLfloat ambient[4];
    int32_t flags;      // SubmitLightFlags
    int32_t glLights;   // OpenGL lights set for this Mesh
};

constexpr GLfloat SubmitBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr float SubmitDegreesPerRadian = 57.29579f;

// The parameters every OpenGL light of this node gets.
static void SubmitLightCommon(GLenum id, const LightColour &colour, const GLfloat position[4])
{
    const GLfloat diffuse[4] = {colour.red, colour.green, colour.blue, colour.alpha};
    glLightfv(id, GL_AMBIENT, SubmitBlack);
    glLightfv(id, GL_DIFFUSE, diffuse);
    // Taken through the model-view matrix as it is now: the camera's, before the Mesh's own.
    glLightfv(id, GL_POSITION, position);
}

static void SubmitDirectional(GLenum id, const Light *light, const Matrix *ltm)
{
    const GLfloat position[4] = {-ltm->at.x, -ltm->at.y, -ltm->at.z, 0.0f};
    SubmitLightCommon(id, light->colour, position);
    glLightf(id, GL_SPOT_CUTOFF, 180.0f);
}

static void SubmitHardware(GLenum id, const Light *light, const Matrix *ltm)
{
    const GLfloat position[4] = {ltm->pos.x, ltm->pos.y, ltm->pos.z, 1.0f};
    SubmitLightCommon(id, light->colour, position);
    const LightHardwareParameters parameters = LightGetHardwareParameters(light);
    glLightf(id, GL_CONSTANT_ATTENUATION, parameters.constant);
    glLightf(id, GL_LINEAR_ATTENUATION, parameters.linear);
    glLightf(id, GL_QUADRATIC_ATTENUATION, parameters.quadratic);
    const uint8_t type = LightGetType(light);
    if (type == LightHardwarePoint) {
        glLightf(id, GL_SPOT_CUTOFF, 180.0f);
        return;
    }
    const GLfloat direction[3] = {ltm->at.x, ltm->at.y, ltm->at.z};
    glLightfv(id, GL_SPOT_DIRECTION, direction);
    // OpenGL takes 0 to 90 or exactly 180; a cone wider than a hemisphere is held to 90.
    float cutOff = LightGetConeAngle(light) * SubmitDegreesPerRadian;
    if (!(cutOff >= 0.0f)) {
        cutOff = 0.0f;
    } else if (cutOff > 90.0f) {
        cutOff = 90.0f;
    }
    glLightf(id, GL_SPOT_CUTOFF, cutOff);
    glLightf(id, GL_SPOT_EXPONENT, type == LightHardwareSoftSpot ? parameters.exponent : 0.0f);
}

// A colour byte with a Light's amount added: truncated, held to 0 .. 255.
static uint8_t SubmitAddChannel(uint8_t byte, float amount)
{
    const float sum = float(byte) + amount;
    if (sum >= 255.0f) {
        return 255;
    }
    return sum > 0.0f ? uint8_t(sum) : uint8_t(0);
}

// What software lighting works on, once per Mesh.
struct SubmitSoftware {
    Packet *packet;
    Cluster *vertices;     // locked for writing at the first Light that reaches them
    const MeshState *mesh;
    LightMeshSpace space;
    bool spaceReady;
    bool locked;
};

// 1 when the Light was applied to the vertex colours, 0 when it has nothing to add (no Frame),
// -1 when the vertices could not be copied for writing.
static int32_t SubmitSoftwareLight(SubmitSoftware *work, const Light *light)
{
    if (!work->spaceReady) {
        LightMeshSpaceOf(&work->space, &work->mesh->objectToWorld);
        work->spaceReady = true;
    }
    LightInObjectSpace inObject;
    if (!LightToObjectSpace(light, &work->space, &inObject)) {
        return 0;
    }
    if (!work->locked) {
        // External vertices (a Geometry's cache) are copied into the heap: the source keeps
        // its colours and the next frame lights from them again.
        if (!ClusterLockWrite(work->packet, SubmitVertices) ||
            !ClusterHasData(work->vertices)) {
            return -1;
        }
        work->locked = true;
    }
    const MeshState *mesh = work->mesh;
    // The Material colour modulates the Light, not the vertices (prelit colours stay as
    // they are). Every channel is taken on its own: a grey Light modulated by a coloured
    // Material is no longer grey.
    float red = light->colour.red, green = light->colour.green, blue = light->colour.blue;
    if (mesh->flags & GeomModulateMaterialColour) {
        constexpr float byteScale = 1.0f / 255.0f;
        red *= mesh->colour.red * byteScale;
        green *= mesh->colour.green * byteScale;
        blue *= mesh->colour.blue * byteScale;
    }
    const float scale = mesh->diffuse * 255.0f;
    red *= scale;
    green *= scale;
    blue *= scale;

    Cluster *vertices = work->vertices;
    uint8_t *base = static_cast<uint8_t *>(vertices->data);
    const size_t stride = vertices->stride;
    for (uint32_t v = 0; v < vertices->used; ++v) {
        uint8_t *record = base + v * stride;
        // Copied out: a producer's stride need not keep the floats aligned.
        Vector position, normal;
        std::memcpy(&position, record + offsetof(InstanceVertex, position), sizeof(Vector));
        std::memcpy(&normal, record + offsetof(InstanceVertex, normal), sizeof(Vector));
        const float c = LightVertexFactor(&inObject, position, normal);
        if (!(c > 0.0f)) {
            continue;   // outside the radius or the cone, or facing away
        }
        uint8_t *colour = record + offsetof(InstanceVertex, colour);
        colour[0] = SubmitAddChannel(colour[0], c * red);
        colour[1] = SubmitAddChannel(colour[1], c * green);
        colour[2] = SubmitAddChannel(colour[2], c * blue);
    }
    return 1;
}

// Walks the Lights in order until the OpenGL lights run out (the Lights after that are not
// looked at, ambient ones included). 0 when software lighting found no memory.
static int32_t SubmitCollectLights(const Cluster *lights, SubmitSoftware *work,
                                   SubmitLighting *lighting)
{
    const int32_t maxLights = GlMaxLights();
    Light *const *list = ClusterElements<Light *>(lights);
    for (uint32_t k = 0; k < lights->used; ++k) {
        if (lighting->glLights >= maxLights) {
            break;
        }
        const Light *light = list[k];
        if (!light) {
            continue;
        }
        const uint8_t type = LightGetType(light);
        const GLenum id = GLenum(GL_LIGHT0 + lighting->glLights);
        switch (type) {
        case LightAmbient:
            lighting->ambient[0] += light->colour.red;
            lighting->ambient[1] += light->colour.green;
            lighting->ambient[2] += light->colour.blue;
            lighting->flags |= SubmitLitAmbient;
            break;
        case LightDirectional:
        case LightHardwarePoint:
        case LightHardwareSpot:
        case LightHardwareSoftSpot: {
            // Without a Frame a Light has no direction or place: it adds nothing.
            Frame *frame = LightGetFrame(light);
            if (!frame) {
                break;
            }
            const Matrix *ltm = FrameGetLTM(frame);
            if (type == LightDirectional) {
                SubmitDirectional(id, light, ltm);
            } else {
                SubmitHardware(id, light, ltm);
            }
            ++lighting->glLights;
            lighting->flags |= SubmitLitOpenGL;
            break;
        }
        case LightPoint:
        case LightSpot:
        case LightSoftSpot: {
            const int32_t lit = SubmitSoftwareLight(work, light);
            if (lit < 0) {
                return 0;
            }
            if (lit > 0) {
                lighting->flags |= SubmitLitSoftware;
            }
            break;
        }
        default:
            break;   // a type this node does not know
        }
    }
    return 1;
}

// OpenGL lights 0 .. count - 1 on, the rest of those that were on off.
static void SubmitEnableLights(int32_t count)
{
    for (int32_t l = SubmitEnabledLights; l < count; ++l) {
        glEnable(GLenum(GL_LIGHT0 + l));
    }
    for (int32_t l = count; l < SubmitEnabledLights; ++l) {
        glDisable(GLenum(GL_LIGHT0 + l));
    }
    SubmitEnabledLights = count;
}

// Normals scaled by the world matrix would change the lit intensity: OpenGL renormalises them
// when any axis is not of unit length (within 1%, in squared length).
static void SubmitNormalize(const Matrix &world)
{
    bool scaled = false;
    if (!(world.flags & MatrixIdentity)) {
        for (const Vector *axis : {&world.right, &world.up, &world.at}) {
            if (!(std::fabs(VecDot(*axis, *axis) - 1.0f) <= 0.01f)) {
                scaled = true;
            }
        }
    }
    if (scaled) {
        glEnable(GL_NORMALIZE);
    } else {
        glDisable(GL_NORMALIZE);
    }
}

// ---------------------------------------------------------------------------------------------
// The body.

void GlSubmitApplyTexture(const RenderState *state)
{
    GlRenderStateSet(RsTextureRaster, state->textureRaster);
    GlRenderStateSet(RsTextureFilter, RenderStateValue(state->filter));
    if (state->addressU == state->addressV) {
        GlRenderStateSet(RsTextureAddress, RenderStateValue(state->addressU));
    } else {
        GlRenderStateSet(RsTextureAddressU, RenderStateValue(state->addressU));
        GlRenderStateSet(RsTextureAddressV, RenderStateValue(state->addressV));
    }
}

static void SubmitTexture(const MeshState *mesh, const RenderState *state, Raster **textured)
{
    *textured = nullptr;
    if (!(mesh->flags & GeomTexturedMask) || !state->textureRaster) {
        GlRenderStateSet(RsTextureRaster, nullptr);
        return;
    }
    *textured = state->textureRaster;
    GlSubmitApplyTexture(state);
}

// The world matrix for OpenGL: the flag and pad words hold no matrix entries.
static void SubmitWorldMatrix(const Matrix &m, GLfloat out[16])
{
    const GLfloat values[16] = {
        m.right.x, m.right.y, m.right.z, 0.0f,
        m.up.x,    m.up.y,    m.up.z,    0.0f,
        m.at.x,    m.at.y,    m.at.z,    0.0f,
        m.pos.x,   m.pos.y,   m.pos.z,   1.0f,
    };
    std::memcpy(out, values, sizeof(values));
}

static int32_t SubmitBody(NodeInstance *node, const ExecutionParams *params)
{
    Packet *packet = PacketReceive();
    if (!packet) {
        return 0;
    }
    Cluster *vertices = ClusterLockRead(packet, SubmitVertices);
    Cluster *indices = ClusterLockRead(packet, SubmitIndices);
    Cluster *meshCluster = ClusterLockRead(packet, SubmitMeshState);
    const Cluster *stateCluster = ClusterLockRead(packet, SubmitRenderState);
    const Cluster *lights = ClusterLockRead(packet, SubmitLights);
    const Cluster *extension = ClusterLockRead(packet, SubmitExtensionData);
    const PipelineGlobals *globals = PipelineGetGlobals();
    if (!ClusterHasData(meshCluster) || !globals || !GlContext.context) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    MeshState *mesh = ClusterElements<MeshState>(meshCluster);
    if (!ClusterHasData(vertices) || vertices->used == 0) {
        return NodeDispatch(node, 0, params);   // nothing to draw
    }
    if (vertices->stride < sizeof(InstanceVertex)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    const RenderState *state = ClusterHasData(stateCluster)
                                   ? ClusterElements<RenderState>(stateCluster)
                                   : &globals->defaultRenderState;

    // 1-3: the Lights, OpenGL's set up and the local ones applied to the vertex colours.
    SubmitLighting lighting = {{0.0f, 0.0f, 0.0f, 1.0f}, 0, 0};
    SubmitSoftware work = {packet, vertices, mesh, {}, false, false};
    if ((mesh->flags & GeomLight) && ClusterHasData(lights) &&
        !SubmitCollectLights(lights, &work, &lighting)) {
        return 0;
    }

    // 4: the fast-memory copy only while it still says what the packet holds: not once the
    // Lights above wrote the packet's vertices.
    const GLsizei stride = GLsizei(vertices->stride);
    const uint8_t *array = static_cast<const uint8_t *>(vertices->data);
    int32_t fast = 0;
    int32_t rangeDisabled = 0;
    if (GlExtensions.vertexArrayRange) {
        const void *copy = ClusterHasData(extension) && extension->used > 0
                               ? ClusterElements<const OpenGLExtensionElement>(extension)
                                     ->fastVertices
                               : nullptr;
        if (copy && !work.locked) {
            array = static_cast<const uint8_t *>(copy);
            fast = 1;
        } else {
            glDisableClientState(GlVertexArrayRangeNV);
            rangeDisabled = 1;
        }
    }

    // 5-6: texture and vertex alpha.
    Raster *texture = nullptr;
    SubmitTexture(mesh, state, &texture);
    const int32_t vertexAlpha = (state->flags & RenderFlagVertexAlpha) != 0;
    GlRenderStateSet(RsVertexAlpha, RenderStateValue(vertexAlpha));
    // Without vertex alpha an alpha texture blends by its own alpha alone.
    const GLint colourSize =
        !vertexAlpha && texture &&
                ((int32_t(texture->format) << 8) & RasterFormatLayoutMask) == RasterFormat8888
            ? 3
            : 4;

    // 7: the OpenGL lights this Mesh uses on, the others off.
    SubmitEnableLights(lighting.glLights);

    // 8-9: lighting and material, or the vertex colours or black.
    const bool modulate = (mesh->flags & GeomModulateMaterialColour) != 0;
    const bool colourArray =
        (mesh->flags & GeomPrelit) || (lighting.flags & SubmitLitSoftware);
    const bool lit = (lighting.flags & (SubmitLitAmbient | SubmitLitOpenGL)) != 0;
    const bool glLights = (lighting.flags & SubmitLitOpenGL) != 0;
    constexpr float byteScale = 1.0f / 255.0f;
    const RGBA &material = mesh->colour;
    const GLfloat materialAlpha = modulate ? material.alpha * byteScale : 1.0f;
    if (lit) {
        glEnable(GL_LIGHTING);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, lighting.ambient);
        if (lighting.flags & SubmitLitAmbient) {
            const float a = mesh->ambient;
            const GLfloat ambient[4] = {modulate ? a * material.red * byteScale : a,
                                        modulate ? a * material.green * byteScale : a,
                                        modulate ? a * material.blue * byteScale : a, 1.0f};
            glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
        }
        if (glLights) {
            SubmitNormalize(mesh->objectToWorld);
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, stride, array + offsetof(InstanceVertex, normal));
            const float d = mesh->diffuse;
            const GLfloat diffuse[4] = {modulate ? d * material.red * byteScale : d,
                                        modulate ? d * material.green * byteScale : d,
                                        modulate ? d * material.blue * byteScale : d,
                                        modulate ? d * material.alpha * byteScale : 1.0f};
            glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
        } else {
            // No light uses the diffuse colour; its alpha is the lit alpha.
            const GLfloat diffuse[4] = {0.0f, 0.0f, 0.0f, materialAlpha};
            glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
        }
        if (colourArray) {
            glColorMaterial(GL_FRONT, GL_EMISSION);
            glEnable(GL_COLOR_MATERIAL);
        } else {
            // Colour material leaves the last vertex colour in the emission.
            glMaterialfv(GL_FRONT, GL_EMISSION, SubmitBlack);
        }
    }
    if (colourArray) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(colourSize, GL_UNSIGNED_BYTE, stride,
                       array + offsetof(InstanceVertex, colour));
    } else if (!lit) {
        glColor4f(0.0f, 0.0f, 0.0f, materialAlpha);
    }

    // 10: texture coordinates and positions.
    const bool texCoords = (mesh->flags & GeomTexturedMask) != 0;
    if (texCoords) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, array + offsetof(InstanceVertex, u));
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, array);

    // 11: the Mesh's world matrix after the camera's.
    const bool pushed = !(mesh->objectToWorld.flags & MatrixIdentity);
    if (pushed) {
        GLfloat world[16];
        SubmitWorldMatrix(mesh->objectToWorld, world);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glMultMatrixf(world);
    }

    // 12: draw.
    GlSubmitDrawFunction draw = GlSubmitGetDrawFunction(node);
    SubmitVertexArray = array;
    SubmitVertexArrayFast = fast;
    const int32_t drawn = draw ? draw(packet, params->heap, vertices, indices, mesh) : 0;
    SubmitVertexArray = nullptr;
    SubmitVertexArrayFast = 0;

    // 13: back to the state the next Mesh and the driver's other parts expect.
    if (pushed) {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    if (texCoords) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (colourArray) {
        glDisableClientState(GL_COLOR_ARRAY);
        // The current colour is left undefined by a colour array; the 2D drawing counts on an
        // opaque one while vertex alpha is off.
        glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    }
    if (lit) {
        glDisable(GL_LIGHTING);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisable(GL_COLOR_MATERIAL);
    }
    if (rangeDisabled) {
        glEnableClientState(GlVertexArrayRangeNV);
    }
    if (!drawn) {
        return 0;
    }

    // 14.
    return NodeDispatch(node, 0, params);
}
