// 2D immediate mode: screen vertices (pixels of the current camera's frame buffer, origin top
// left, screen z from 0 to -65535) turned into GL coordinates by a projection pushed for each
// call, and emitted with the per-vertex calls the render states selected (Gl2D). Fills the
// variant tables of Gl2D; reads the current camera (GlCameras).
#include "engine/opengl/gl2d.h"

#include "engine/core/camera.h"
#include "engine/core/im2d.h"
#include "engine/core/rasterrecord.h"
#include "engine/opengl/gl_local.h"
#include "engine/opengl/glcamera.h"
#include "engine/opengl/glrenderstate.h"

// Screen z runs from the DeviceBlock's near value 0 to its far value -65535: half that range
// maps onto the GL's unit depth around its centre.
constexpr double Gl2DDepthHalfRange = 32767.5;

// Entries 0 and 6 are no type and are never drawn.
static const GLenum Gl2DModes[7] = {
    0, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, 0,
};

// Where flat shading takes each primitive's colour from (its last vertex): the first vertex
// position that needs a colour, and the step to the next one. The flat variants send no other.
struct Gl2DFlatColours {
    int32_t first;
    int32_t step;
};

static const Gl2DFlatColours Gl2DFlatRule[6] = {
    {0, 1},   // no type
    {1, 2},   // line list: the second vertex of each segment
    {1, 1},   // polyline: every vertex but the first
    {2, 3},   // triangle list: the third vertex of each triangle
    {2, 1},   // strip: every vertex from the third on
    {2, 1},   // fan: likewise
};

static int32_t Gl2DTypeValid(int32_t type)
{
    return type >= PrimitiveLineList && type <= PrimitiveTriFan;
}

// Lists draw whole primitives only: the vertices of an incomplete last one are never read.
static int32_t Gl2DUsedCount(int32_t type, int32_t count)
{
    if (type == PrimitiveLineList) {
        return count - count % 2;
    }
    if (type == PrimitiveTriList) {
        return count - count % 3;
    }
    return count;
}

// Pixels of the camera's frame buffer to the GL's unit cube, y downwards and z = 0 on the near
// plane. A camera texture is rendered upside down (it is read row 0 first), so its pictures
// turn over as the camera's own projection does. Without a camera the vertices are taken as
// they are.
static void Gl2DProjectionPush()
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    const Raster *raster = GlCameras.current ? CameraGetRaster(GlCameras.current) : nullptr;
    if (raster && raster->width > 0 && raster->height > 0) {
        const double width = raster->width;
        const double height = raster->height;
        if (raster->type == RasterTypeCameraTexture) {
            glScalef(1.0f, -1.0f, 1.0f);
        }
        glScaled(2.0 / width, -2.0 / height, -1.0 / Gl2DDepthHalfRange);
        glTranslated(-width / 2.0, -height / 2.0, Gl2DDepthHalfRange);
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

static void Gl2DProjectionPop()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// One glBegin/glEnd of `used` vertices (through the indices when Indexed). The variant is fixed
// at compile time, so a vertex costs only the calls it needs.
template <int Smooth, int Textured, int Indexed>
static void Gl2DEmit(int32_t type, const Im2DVertex *vertices, const uint32_t *indices,
                     int32_t used)
{
    const Gl2DFlatColours rule = Gl2DFlatRule[type];
    int32_t coloured = rule.first;
    glBegin(Gl2DModes[type]);
    for (int32_t i = 0; i < used; ++i) {
        const Im2DVertex &vertex = vertices[Indexed ? indices[i] : uint32_t(i)];
        if (Smooth) {
            Gl2D.colour(&vertex.colour.red);
        } else if (i == coloured) {
            Gl2D.colour(&vertex.colour.red);
            coloured += rule.step;
        }
        if (Textured) {
            glTexCoord4fv(vertex.texCoord);
        }
        Gl2D.vertex(&vertex.x);
    }
    glEnd();
}

template <int Smooth, int Textured>
static int32_t Gl2DDraw(int32_t type, Im2DVertex *vertices, int32_t count)
{
    if (!Gl2DTypeValid(type) || count < 0 || (count > 0 && !vertices) || !GlMakeCurrent()) {
        return 0;
    }
    Gl2DProjectionPush();
    Gl2DEmit<Smooth, Textured, 0>(type, vertices, nullptr, Gl2DUsedCount(type, count));
    Gl2DProjectionPop();
    return 1;
}

// Every index that will be read must name one of the vertices; otherwise nothing is drawn.
template <int Smooth, int Textured>
static int32_t Gl2DDrawIndexed(int32_t type, Im2DVertex *vertices, int32_t count,
                               const uint32_t *indices, int32_t indexCount)
{
    if (!Gl2DTypeValid(type) || count < 0 || indexCount < 0 || (indexCount > 0 && !indices)) {
        return 0;
    }
    const int32_t used = Gl2DUsedCount(type, indexCount);
    for (int32_t i = 0; i < used; ++i) {
        if (indices[i] >= uint32_t(count)) {
            return 0;
        }
    }
    if (!GlMakeCurrent()) {
        return 0;
    }
    Gl2DProjectionPush();
    Gl2DEmit<Smooth, Textured, 1>(type, vertices, indices, used);
    Gl2DProjectionPop();
    return 1;
}

int32_t Gl2DPrimitiveSmooth(int32_t type, Im2DVertex *vertices, int32_t count)
{
    return Gl2DDraw<1, 0>(type, vertices, count);
}

int32_t Gl2DIndexedPrimitiveSmooth(int32_t type, Im2DVertex *vertices, int32_t count,
                                   const uint32_t *indices, int32_t indexCount)
{
    return Gl2DDrawIndexed<1, 0>(type, vertices, count, indices, indexCount);
}

void Gl2DInstall()
{
    Gl2D.primitive[Gl2DFlatUntextured] = Gl2DDraw<0, 0>;
    Gl2D.primitive[Gl2DFlatTextured] = Gl2DDraw<0, 1>;
    Gl2D.primitive[Gl2DSmoothUntextured] = Gl2DPrimitiveSmooth;
    Gl2D.primitive[Gl2DSmoothTextured] = Gl2DDraw<1, 1>;
    Gl2D.indexedPrimitive[Gl2DFlatUntextured] = Gl2DDrawIndexed<0, 0>;
    Gl2D.indexedPrimitive[Gl2DFlatTextured] = Gl2DDrawIndexed<0, 1>;
    Gl2D.indexedPrimitive[Gl2DSmoothUntextured] = Gl2DIndexedPrimitiveSmooth;
    Gl2D.indexedPrimitive[Gl2DSmoothTextured] = Gl2DDrawIndexed<1, 1>;
}

// Negative indices become large unsigned ones, which the indexed variant refuses.
int32_t Gl2DLine(Im2DVertex *vertices, int32_t count, int32_t index1, int32_t index2)
{
    const uint32_t indices[2] = {uint32_t(index1), uint32_t(index2)};
    return Gl2D.indexedPrimitive[Gl2D.variant](PrimitiveLineList, vertices, count, indices, 2);
}

int32_t Gl2DTriangle(Im2DVertex *vertices, int32_t count, int32_t index1, int32_t index2,
                     int32_t index3)
{
    const uint32_t indices[3] = {uint32_t(index1), uint32_t(index2), uint32_t(index3)};
    return Gl2D.indexedPrimitive[Gl2D.variant](PrimitiveTriList, vertices, count, indices, 3);
}
