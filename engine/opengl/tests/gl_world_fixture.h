// The camera fixture (gl_camera_fixture.h) with the pipeline modules and the world plugin: a
// World holding the fixture's Camera, one Material, a Frame three units ahead for the Atomic,
// and, unless a fixture asks for none, the viewer's two Lights (an ambient of 0.3 and a
// directional of 0.7 on a Frame of its own, shining along +z), made but not yet in the World.
// Also the square Atomic of side 2 facing the camera, drawn with AtomicDefaultRender through
// the default pipelines, and the window read back: what the lit-mesh, instancing and
// material-effects drawing tests stand on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/opengl/tests/gl_camera_fixture.h"
#include "engine/pipe/pipemodule.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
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

// The window's pixels, rows from the bottom, R, G, B, A.
typedef std::vector<uint8_t> WindowPixels;

// Gives the Geometry its bounding sphere and unlocks it; null (the Geometry destroyed) when the
// unlock fails.
inline Geometry *GeometryFinish(Geometry *geometry)
{
    MorphKey *key = GeometryGetMorphKey(geometry, 0);
    BoundingSphere sphere;
    MorphKeyCalcBoundingSphere(key, &sphere);
    MorphKeySetBoundingSphere(key, &sphere);
    if (!GeometryUnlock(geometry)) {
        GeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}

class GlWorldEngineTest : public GlCameraEngineTest {
protected:
    World *world = nullptr;
    Light *ambient = nullptr;
    Light *directional = nullptr;
    Frame *lightFrame = nullptr;
    Material *material = nullptr;
    Atomic *atomic = nullptr;       // the square, when made
    Frame *atomicFrame = nullptr;   // three units ahead of the Camera
    std::vector<Frame *> frames;    // every Frame of the fixture, destroyed after the rest

    // A fixture without the Lights passes false.
    explicit GlWorldEngineTest(bool withLights = true) : withLights(withLights) {}

    void AttachPlugins() override
    {
        ASSERT_TRUE(WorldPluginAttachModules());
    }

    void SetUp() override
    {
        // Before EngineInit: the module takes its place in the core order.
        ASSERT_TRUE(PipelineProvideModules());
        GlCameraEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        const BBox box = {{100, 100, 100}, {-100, -100, -100}};
        world = WorldCreate(&box);
        ASSERT_NE(world, nullptr);
        WorldAddCamera(world, camera);
        if (withLights) {
            ambient = LightCreate(LightAmbient);
            const LightColour dim = {0.3f, 0.3f, 0.3f, 1.0f};
            LightSetColour(ambient, &dim);
            directional = LightCreate(LightDirectional);
            const LightColour bright = {0.7f, 0.7f, 0.7f, 1.0f};
            LightSetColour(directional, &bright);
            lightFrame = NewFrame();   // shines along +z, at the square's face
            LightSetFrame(directional, lightFrame);
        }
        material = MaterialCreate();
        ASSERT_NE(material, nullptr);
        atomicFrame = NewFrame(0, 0, 3);
    }

    void TearDown() override
    {
        DropAtomic();
        for (Light *light : {ambient, directional}) {
            if (light) {
                LightDestroy(light);
            }
        }
        if (material) {
            MaterialDestroy(material);
        }
        for (Frame *f : frames) {
            FrameDestroy(f);
        }
        if (world) {
            WorldDestroy(world);
        }
        GlCameraEngineTest::TearDown();
    }

    // A Frame of the fixture's, at the origin.
    Frame *NewFrame()
    {
        Frame *created = FrameCreate();
        if (created) {
            frames.push_back(created);
        }
        return created;
    }

    // A Frame of the fixture's, translated to (x, y, z).
    Frame *NewFrame(float x, float y, float z)
    {
        Frame *created = NewFrame();
        if (created) {
            const Vector at = {x, y, z};
            FrameTranslate(created, &at, CombineReplace);
        }
        return created;
    }

    void DropAtomic()
    {
        if (atomic) {
            WorldRemoveAtomic(world, atomic);
            AtomicDestroy(atomic);
            atomic = nullptr;
        }
    }

    // The square facing the camera on the Atomic's Frame, its triangles of the Material, in the
    // World in place of the one before.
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
        PlaceGeometry(geometry);
    }

    // The finished Geometry on a new Atomic at the test's Frame, in the World (the Atomic holds
    // the only reference afterwards).
    void PlaceGeometry(Geometry *geometry)
    {
        ASSERT_NE(GeometryFinish(geometry), nullptr);
        atomic = AtomicCreate();
        ASSERT_NE(atomic, nullptr);
        AtomicSetGeometry(atomic, geometry, 0);
        GeometryDestroy(geometry);
        AtomicSetFrame(atomic, atomicFrame);
        WorldAddAtomic(world, atomic);
    }

    // One frame: the window cleared to the colour, the square drawn; the centre pixel.
    Pixel DrawFrame(Pixel clear = Pixel{0, 0, 0, 255})
    {
        EXPECT_NE(CameraBeginUpdate(camera), nullptr);
        ClearWindow(clear[0], clear[1], clear[2]);
        EXPECT_EQ(AtomicDefaultRender(atomic), atomic);
        EXPECT_NE(CameraEndUpdate(camera), nullptr);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return WindowPixel(WindowWidth / 2, WindowHeight / 2);
    }

    // The whole back buffer.
    static WindowPixels WindowImage()
    {
        WindowPixels image(size_t(WindowWidth) * WindowHeight * 4);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, WindowWidth, WindowHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        glPopClientAttrib();
        return image;
    }

private:
    bool withLights;
};
