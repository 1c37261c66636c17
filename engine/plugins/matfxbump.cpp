// The emboss bump passes of the material effects: the surface drawn darkened by its height
// (the combined Texture's alpha), then the height added back at coordinates shifted towards the
// light, which leaves the edges that face the light brighter. The shift itself is
// matfxcoords.cpp's. Calls OpenGL; depends on the effects draw's helpers.
#include <GL/gl.h>

#include <cstddef>

#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/renderstate.h"
#include "engine/core/vector.h"
#include "engine/image/texture.h"
#include "engine/pipe/pipeheap.h"
#include "engine/pipe/pipeline.h"
#include "engine/pipe/stdclusters.h"
#include "engine/plugins/matfx.h"
#include "engine/plugins/matfx_local.h"
#include "engine/world/material.h"

// The light's place in the Mesh's object space, or 0 without a light or camera Frame.
static int32_t MatFxLightInObject(const EffectSlot *slot, const MeshState *mesh, Vector *light)
{
    Frame *frame = MatFxFrameOrCamera(slot->bump.lightFrame);
    if (!frame) {
        return 0;
    }
    Matrix toObject;
    MatrixInvert(&toObject, &mesh->objectToWorld);
    TransformPoints(light, &FrameGetLTM(frame)->pos, 1, &toObject);
    return 1;
}

// The second pass: the height added back at the shifted coordinates. Skipped (success) when
// the heap has no room for them or there is no light to shift towards.
static int32_t MatFxShiftedPass(const MatFxDrawCall *call, const EffectSlot *slot)
{
    const Cluster *vertices = call->vertices;
    const Cluster *indices = call->indices;
    if (!ClusterHasData(vertices)) {
        return 1;
    }
    MatFxBumpMesh mesh = {};
    if (!MatFxLightInObject(slot, call->mesh, &mesh.light)) {
        return 1;
    }
    const uint32_t count = vertices->used;
    float *uvs = static_cast<float *>(PipelineHeapAlloc(call->heap, size_t(count) * 8));
    uint8_t *handled =
        uvs ? static_cast<uint8_t *>(PipelineHeapAlloc(call->heap, count ? count : 1)) : nullptr;
    int32_t drawn = 1;
    if (handled) {
        mesh.vertices = static_cast<const uint8_t *>(vertices->data);
        mesh.stride = vertices->stride;
        mesh.vertexCount = count;
        // An unindexed Mesh walks its vertices in order.
        if (ClusterHasData(indices) && indices->used > 0 && indices->stride == sizeof(uint32_t)) {
            mesh.indices = ClusterElements<const uint32_t>(indices);
            mesh.indexCount = indices->used;
        }
        mesh.primitiveType = call->mesh->primitiveType;
        mesh.primitiveCount = call->mesh->primitiveCount;
        mesh.shift = slot->bump.negatedCoefficient * slot->bump.inverseWidth;
        MatFxBumpCoordinates(uvs, handled, &mesh);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, uvs);
        const int32_t fastOff = MatFxFastMemoryOff();
        drawn = MatFxBaseDraw(call);
        MatFxFastMemoryOn(fastOff);
    }
    PipelineHeapFree(call->heap, handled);
    PipelineHeapFree(call->heap, uvs);
    return drawn;
}

int32_t MatFxBumpPasses(const MatFxDrawCall *call, const Material *material,
                        const EffectSlot *slot)
{
    int32_t drawn = 1;
    const Texture *combined = slot->bump.bumpTexture;
    if (combined && TextureGetRaster(combined)) {
        RenderStateSet(RsTextureRaster, TextureGetRaster(combined));
        RenderStateSet(RsTextureFilter, RenderStateValue(TextureGetFilterMode(combined)));
        RenderStateSet(RsTextureAddressU, RenderStateValue(TextureGetAddressingU(combined)));
        RenderStateSet(RsTextureAddressV, RenderStateValue(TextureGetAddressingV(combined)));
    } else if (!material || !material->texture) {
        drawn = MatFxBaseDraw(call);
    }
    // Blending and the alpha test as the render states left them come back at the pop.
    glPushAttrib(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_ZERO);
    glDisable(GL_ALPHA_TEST);
    drawn = MatFxBaseDraw(call) && drawn;
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    drawn = MatFxShiftedPass(call, slot) && drawn;
    glPopClientAttrib();
    glPopAttrib();
    return drawn;
}
