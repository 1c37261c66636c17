// A started engine on the OpenGL driver with the world and material-effects plugins, a World
// holding the fixture's Camera, one Material, and a square Atomic of side 2 three units ahead
// that renders with AtomicDefaultRender through the driver's default pipelines: instancing
// (which makes "PxUVs.csl" from a Geometry's second coordinate set), the atomic light
// enumeration and the material scatter, which runs the Material's pipeline (MatFxPipeline once
// the Material has an effect). Also Textures of given texels and one-frame drawing.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/image/texture.h"
#include "engine/opengl/tests/gl_camera_fixture.h"
#include "engine/pipe/pipemodule.h"
#include "engine/plugins/matfx.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "engine/world/worldplugin.h"

// What the square is made with.
struct SquareShape {
    uint8_t flags;          // GeometryFlags
    Vector normal;          // of every vertex
    RGBA prelit;            // every vertex's colour, with GeomPrelit
    TexCoord uv;            // every vertex's first coordinates, when textured
    TexCoord uv2;           // every vertex's second coordinates, with GeomTextured2 alone
};

class MatFxEngineTest : public GlCameraEngineTest {
protected:
    World *world = nullptr;
    Material *material = nullptr;
    Atomic *atomic = nullptr;
    Frame *atomicFrame = nullptr;
    Frame *mapFrame = nullptr;
    std::vector<Texture *> textures;   // one reference each, the fixture's

    void AttachPlugins() override
    {
        ASSERT_TRUE(WorldPluginAttach());
        ASSERT_TRUE(MatFxPluginAttach());
    }

    void SetUp() override
    {
        ASSERT_TRUE(PipelineProvideModules());
        GlCameraEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const BBox box = {{100, 100, 100}, {-100, -100, -100}};
        world = WorldCreate(&box);
        ASSERT_NE(world, nullptr);
        WorldAddCamera(world, camera);
        material = MaterialCreate();
        atomicFrame = FrameCreate();
        mapFrame = FrameCreate();
        ASSERT_NE(material, nullptr);
        const Vector ahead = {0, 0, 3};
        FrameTranslate(atomicFrame, &ahead, CombineReplace);
    }

    void TearDown() override
    {
        DropAtomic();
        if (material) {
            MaterialDestroy(material);
        }
        for (Texture *texture : textures) {
            TextureDestroy(texture);
        }
        for (Frame *f : {atomicFrame, mapFrame}) {
            if (f) {
                FrameDestroy(f);
            }
        }
        if (world) {
            WorldDestroy(world);
        }
        GlCameraEngineTest::TearDown();
    }

    void DropAtomic()
    {
        if (atomic) {
            WorldRemoveAtomic(world, atomic);
            AtomicDestroy(atomic);
            atomic = nullptr;
        }
    }

    // A width x height texture of the texels (R, G, B, A by column and row from the top), its
    // reference kept by the fixture.
    Texture *MakeTexture(const char *name, int32_t width, int32_t height,
                         const std::function<Pixel(int32_t, int32_t)> &texel)
    {
        Raster *raster = RasterCreate(width, height, 0, RasterTypeTexture | RasterFormat8888);
        if (!raster) {
            return nullptr;
        }
        uint8_t *pixels = RasterLock(raster, 0, RasterLockWrite | RasterLockNoFetch);
        if (!pixels) {
            RasterDestroy(raster);
            return nullptr;
        }
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const Pixel p = texel(x, y);
                std::memcpy(pixels + y * raster->stride + x * 4, p.data(), 4);
            }
        }
        RasterUnlock(raster);
        Texture *texture = TextureCreate(raster);
        if (texture) {
            TextureSetName(texture, name);
            textures.push_back(texture);
        }
        return texture;
    }

    Texture *SolidTexture(const char *name, int32_t size, Pixel colour)
    {
        return MakeTexture(name, size, size, [colour](int32_t, int32_t) { return colour; });
    }

    // The square facing the camera on the Atomic's Frame, its triangles of the Material.
    void MakeSquare(const SquareShape &shape)
    {
        DropAtomic();
        Geometry *geometry = GeometryCreate(4, 2, shape.flags);
        ASSERT_NE(geometry, nullptr);
        MorphKey *key = GeometryGetMorphKey(geometry, 0);
        const Vector corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        for (int32_t v = 0; v < 4; ++v) {
            key->vertices[v] = corners[v];
            if (key->normals) {
                key->normals[v] = shape.normal;
            }
            if (geometry->prelitColours) {
                geometry->prelitColours[v] = shape.prelit;
            }
            if (geometry->texCoords1) {
                geometry->texCoords1[v] = shape.uv;
            }
            if (geometry->texCoords2) {
                geometry->texCoords2[v] = shape.uv2;
            }
        }
        GeometryTriangle *triangles = GeometryGetTriangles(geometry);
        GeometrySetTriangle(geometry, triangles, 0, 2, 1);
        GeometrySetTriangle(geometry, triangles + 1, 0, 3, 2);
        for (int32_t t = 0; t < 2; ++t) {
            GeometrySetTriangleMaterial(geometry, triangles + t, material);
        }
        BoundingSphere sphere;
        MorphKeyCalcBoundingSphere(key, &sphere);
        MorphKeySetBoundingSphere(key, &sphere);
        ASSERT_NE(GeometryUnlock(geometry), nullptr);
        atomic = AtomicCreate();
        ASSERT_NE(atomic, nullptr);
        AtomicSetGeometry(atomic, geometry, 0);
        GeometryDestroy(geometry);
        AtomicSetFrame(atomic, atomicFrame);
        WorldAddAtomic(world, atomic);
    }

    // One frame: the window cleared to the colour, the Atomic drawn; the centre pixel.
    Pixel DrawFrame(Pixel clear = Pixel{0, 0, 0, 255})
    {
        EXPECT_NE(CameraBeginUpdate(camera), nullptr);
        ClearWindow(clear[0], clear[1], clear[2]);
        EXPECT_EQ(AtomicDefaultRender(atomic), atomic);
        EXPECT_NE(CameraEndUpdate(camera), nullptr);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return WindowPixel(WindowWidth / 2, WindowHeight / 2);
    }
};

// Each channel within `tolerance` of the expected one (alpha not compared: the window has none).
inline void ExpectNear(const Pixel &got, const Pixel &want, int32_t tolerance)
{
    for (int32_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(int32_t(got[c]), int32_t(want[c]), tolerance) << "channel " << c;
    }
}
