// Raster drawing: the drawing raster (DrvSetDrawingRaster), and a source Raster put onto it by
// DrvDrawRaster, DrvDrawRasterScaled and DrvDrawRasterFast - as one textured quad where the
// target is a camera raster and the source has a texture (the OpenGL path), or copied through
// the locks where the driver holds the target's pixels (glrastercopy.cpp). Writes
// GlDrawing.target; restores the drawing state it changes.
#include "engine/opengl/gldraw.h"

#include "engine/core/errors.h"
#include "engine/core/rasterrecord.h"
#include "engine/opengl/gl_local.h"
#include "engine/opengl/glrasterdata.h"
#include "engine/opengl/glrenderstate.h"

int32_t GlDrawSetRaster(void *, void *in, int32_t)
{
    GlDrawing.target = static_cast<Raster *>(in);
    return 1;
}

// Normal rasters, textures and camera textures have a texture (and pixels the driver holds).
static int32_t GlDrawHasTexture(const Raster *raster)
{
    return raster->type == RasterTypeNormal || raster->type == RasterTypeTexture ||
           raster->type == RasterTypeCameraTexture;
}

// The size of a top-level raster's texture: a normal raster's has power-of-two sides.
static void GlDrawTextureSize(const Raster *top, double *width, double *height)
{
    const int32_t normal = top->type == RasterTypeNormal;
    *width = normal ? GlNextPowerOfTwo(top->width) : top->width;
    *height = normal ? GlNextPowerOfTwo(top->height) : top->height;
}

// Whatever the drawing state, the quad shows the texels as they are: no depth, light, fog,
// culling or alpha test; blended by the texels' alpha unless opaque.
static void GlDrawQuadState(const GlRasterDraw *draw, GLuint texture)
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLint filter = draw->nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(GlClampToEdge));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(GlClampToEdge));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    static const GLenum untouched[] = {GL_DEPTH_TEST, GL_LIGHTING,   GL_FOG,
                                       GL_CULL_FACE,  GL_ALPHA_TEST, GL_STENCIL_TEST};
    for (GLenum capability : untouched) {
        glDisable(capability);
    }
    if (draw->opaque) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
}

// The OpenGL path: the source's part of its top-level texture as one quad, in the target's own
// box of the window. Everything it changes is given back: the attribute groups and matrices it
// pushes, and the addressing and filter of the texture drawn, which GlRasterData keeps.
static int32_t GlDrawQuad(const GlRasterDraw *draw)
{
    const Raster *source = draw->source;
    const Raster *target = draw->target;
    Raster *top = GlRasterTopLevel(draw->source);
    const GlRasterData *data = GlRasterDataOf(top);
    // A locked raster shows one level's size, not its texture's.
    if (!data || !data->texture || top->pixels || !GlMakeCurrent()) {
        return 0;
    }
    double textureWidth = 0.0;
    double textureHeight = 0.0;
    GlDrawTextureSize(top, &textureWidth, &textureHeight);
    const double s0 = source->offsetX / textureWidth;
    const double t0 = source->offsetY / textureHeight;
    const double s1 = s0 + source->width / textureWidth;
    const double t1 = t0 + source->height / textureHeight;
    const double x0 = 2.0 * draw->quad.x / target->width - 1.0;
    const double y0 = 1.0 - 2.0 * draw->quad.y / target->height;
    const double x1 = x0 + 2.0 * draw->quad.width / target->width;
    const double y1 = y0 - 2.0 * draw->quad.height / target->height;

    glPushAttrib(GL_CURRENT_BIT | GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_TEXTURE_BIT |
                 GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
    glViewport(target->offsetX, GlClientHeight() - target->offsetY - target->height,
               target->width, target->height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    GlDrawQuadState(draw, data->texture);
    glBegin(GL_QUADS);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glTexCoord2d(s0, t0);
    glVertex2d(x0, y0);
    glTexCoord2d(s0, t1);
    glVertex2d(x0, y1);
    glTexCoord2d(s1, t1);
    glVertex2d(x1, y1);
    glTexCoord2d(s1, t0);
    glVertex2d(x1, y0);
    glEnd();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    // The pop gave back the binding but not the drawn texture's own parameters.
    glBindTexture(GL_TEXTURE_2D, data->texture);
    GlRenderStateRestoreTextureParameters(data);
    GlRenderStateRebindTexture();
    return 1;
}

enum GlDrawKind : int32_t {
    GlDrawPlain = 0,    // at the source's size, blended by its alpha
    GlDrawScaled = 1,   // onto the whole rectangle
    GlDrawFast = 2,     // at the source's size, opaque
};

// Which path a target and source take: the OpenGL one onto a camera raster, the raster path
// into rasters whose pixels the driver holds (and between two views of the window); every other
// pair is refused.
static int32_t GlDrawPath(const Raster *target, const Raster *source, int32_t *quad)
{
    if (target->type == RasterTypeCamera && GlDrawHasTexture(source)) {
        *quad = 1;
        return 1;
    }
    *quad = 0;
    return GlDrawHasTexture(target) ||
           (target->type == RasterTypeCamera && source->type == RasterTypeCamera);
}

static int32_t GlDrawAs(void *out, void *in, int32_t kind)
{
    Raster *source = static_cast<Raster *>(out);
    const Rect *rect = static_cast<const Rect *>(in);
    Raster *target = GlDrawing.target;
    if (!source || !rect || !target) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    int32_t quad = 0;
    if (!GlDrawPath(target, source, &quad)) {
        return 0;
    }
    GlRasterDraw draw = {source, target, {rect->x, rect->y, source->width, source->height}, 0,
                         0};
    if (kind == GlDrawScaled) {
        draw.quad.width = rect->width;
        draw.quad.height = rect->height;
        // Scaled in one direction only, the texels stay sharp in the other.
        draw.nearest = rect->width == source->width || rect->height == source->height;
    }
    draw.opaque = kind == GlDrawFast ||
                  (GlRasterFormatWord(source) & RasterFormatLayoutMask) == RasterFormat888;
    // Nothing to draw, or nothing to draw from: no quad and no division by the size.
    if (draw.quad.width <= 0 || draw.quad.height <= 0 || source->width <= 0 ||
        source->height <= 0 || target->width <= 0 || target->height <= 0) {
        return 1;
    }
    return quad ? GlDrawQuad(&draw) : GlRasterCopyDraw(&draw);
}

int32_t GlDrawRaster(void *out, void *in, int32_t)
{
    return GlDrawAs(out, in, GlDrawPlain);
}

int32_t GlDrawRasterScaled(void *out, void *in, int32_t)
{
    return GlDrawAs(out, in, GlDrawScaled);
}

int32_t GlDrawRasterFast(void *out, void *in, int32_t)
{
    return GlDrawAs(out, in, GlDrawFast);
}
