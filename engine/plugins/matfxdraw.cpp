// The effects draw of MatFxPipeline's submit node: per Mesh, the Material's effect around the
// node's own draw. The environment pass (the map added by the normals' direction in the map's
// frame) and the dual-texture pass are here, the bump passes in matfxbump.cpp. Every pass sets
// the engine's render states first and then keeps the OpenGL state it changes itself inside
// pushed attribute groups, so that the driver's render-state cache stays true; the blend states
// are given back by the effects draw. Calls OpenGL, reaches the driver through the platform
// record; depends on the records of matfx.cpp.
#include <GL/gl.h>

#include <cstddef>

#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/renderstate.h"
#include "engine/image/texture.h"
#include "engine/pipe/pipeheap.h"
#include "engine/pipe/pipeline.h"
#include "engine/pipe/stdclusters.h"
#include "engine/plugins/matfx.h"
#include "engine/plugins/matfx_local.h"
#include "engine/world/material.h"

static void MatFxSetState(int32_t state, int32_t value)
{
    RenderStateSet(state, RenderStateValue(value));
}

struct MatFxBlends {
    int32_t src;
    int32_t dest;
};

static MatFxBlends MatFxSaveBlends()
{
    MatFxBlends blends = {BlendSrcAlpha, BlendInvSrcAlpha};
    RenderStateGet(RsSrcBlend, &blends.src);
    RenderStateGet(RsDestBlend, &blends.dest);
    return blends;
}

static void MatFxRestoreBlends(const MatFxBlends &blends)
{
    MatFxSetState(RsSrcBlend, blends.src);
    MatFxSetState(RsDestBlend, blends.dest);
}

// The Texture's raster, filter and addressing as the render states.
static void MatFxUseTexture(const Texture *texture)
{
    RenderStateSet(RsTextureRaster, TextureGetRaster(texture));
    MatFxSetState(RsTextureFilter, TextureGetFilterMode(texture));
    MatFxSetState(RsTextureAddressU, TextureGetAddressingU(texture));
    MatFxSetState(RsTextureAddressV, TextureGetAddressingV(texture));
}

// The map added over what the base draw drew, scaled by the coefficient. Skipped without a
// Texture, without a frame to map in, or without heap memory for the coordinates.
static int32_t MatFxEnvironmentPass(const MatFxDrawCall *call, const EffectSlot *slot)
{
    const Texture *texture = slot->envMap.texture;
    Frame *frame = MatFxFrameOrCamera(slot->envMap.frame);
    const Cluster *vertices = call->vertices;
    if (!texture || !TextureGetRaster(texture) || !frame || !ClusterHasData(vertices)) {
        return 1;
    }
    // As many coordinates as OpenGL may fetch: the vertex array's whole length.
    const uint32_t count = vertices->used;
    float *uvs = static_cast<float *>(PipelineHeapAlloc(call->heap, size_t(count) * 8));
    if (!uvs) {
        return 1;
    }
    Matrix toMap, inverse;
    MatrixInvert(&inverse, FrameGetLTM(frame));
    MatrixMultiply(&toMap, &call->mesh->objectToWorld, &inverse);
    MatFxEnvMapCoordinates(uvs, static_cast<const uint8_t *>(vertices->data), vertices->stride,
                           count, &toMap);

    RenderStateSet(RsTextureRaster, TextureGetRaster(texture));
    MatFxSetState(RsTextureFilter, TextureGetFilterMode(texture));
    MatFxSetState(RsVertexAlpha, 1);
    MatFxSetState(RsSrcBlend, BlendSrcAlpha);
    MatFxSetState(RsDestBlend, BlendOne);

    // The current colour and lighting, and the client arrays, as the node set them.
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);   // an untextured Mesh has it off
    glTexCoordPointer(2, GL_FLOAT, 0, uvs);
    glDisableClientState(GL_COLOR_ARRAY);
    glColor4f(1.0f, 1.0f, 1.0f, slot->envMap.coefficient);
    glDisable(GL_LIGHTING);
    const int32_t fastOff = MatFxFastMemoryOff();
    const int32_t drawn = MatFxBaseDraw(call);
    MatFxFastMemoryOn(fastOff);
    glPopClientAttrib();
    glPopAttrib();
    PipelineHeapFree(call->heap, uvs);
    return drawn;
}

// The second Texture blended over the first by the packet's second coordinate set. Without the
// Texture or the coordinates (a packet without "PxUVs.csl" or with too few) only the base
// draw is made.
static int32_t MatFxDualPass(const MatFxDrawCall *call, const EffectSlot *slot)
{
    int32_t drawn = MatFxBaseDraw(call);
    const Texture *second = slot->dual.texture;
    const Cluster *uvs = MatFxPlugin.uvsCluster >= 0
                             ? ClusterLockRead(call->packet, uint32_t(MatFxPlugin.uvsCluster))
                             : nullptr;
    if (!second || !TextureGetRaster(second) || !ClusterHasData(uvs) ||
        uvs->stride < 2 * sizeof(float) || uvs->used < call->vertices->used) {
        return drawn;
    }
    MatFxUseTexture(second);
    MatFxSetState(RsVertexAlpha, 1);
    const MatFxBlends blends = MatFxSaveBlends();
    MatFxSetState(RsSrcBlend, slot->dual.srcBlend);
    MatFxSetState(RsDestBlend, slot->dual.destBlend);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, uvs->stride, uvs->data);
    drawn = MatFxBaseDraw(call) && drawn;
    glPopClientAttrib();
    MatFxRestoreBlends(blends);
    return drawn;
}

int32_t MatFxEffectsDraw(Packet *packet, PipelineHeap *heap, Cluster *vertices, Cluster *indices,
                         MeshState *mesh)
{
    const MatFxDrawCall call = {packet, heap, vertices, indices, mesh};
    const Material *material = mesh ? static_cast<const Material *>(mesh->material) : nullptr;
    const MaterialEffect *effect = MatFxGetMaterialEffect(material);
    const int32_t type = effect ? effect->type : EffectNone;
    int32_t drawn = 1;
    switch (type) {
    case EffectEnvMap: {
        drawn = MatFxBaseDraw(&call);
        const MatFxBlends blends = MatFxSaveBlends();
        drawn = MatFxEnvironmentPass(&call, &effect->slots[0]) && drawn;
        MatFxRestoreBlends(blends);
        return drawn;
    }
    case EffectBumpMap: {
        const MatFxBlends blends = MatFxSaveBlends();
        drawn = MatFxBumpPasses(&call, material, &effect->slots[0]);
        MatFxRestoreBlends(blends);
        return drawn;
    }
    case EffectBumpEnvMap: {
        const MatFxBlends blends = MatFxSaveBlends();
        drawn = MatFxBumpPasses(&call, material, &effect->slots[0]);
        drawn = MatFxEnvironmentPass(&call, &effect->slots[1]) && drawn;
        MatFxRestoreBlends(blends);
        return drawn;
    }
    case EffectDualTexture:
        return MatFxDualPass(&call, &effect->slots[0]);
    default:
        return MatFxBaseDraw(&call);
    }
}
