// Picking what is drawn, on the OpenGL driver under X: a square drawn with AtomicDefaultRender
// through the driver's default pipelines three units ahead of the Camera, and the CameraPixelRay
// line through a pixel asked of the Atomic with AtomicForAllIntersections: the centre pixel,
// drawn, hits the square where it lies; a background pixel hits nothing.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/opengl/tests/gl_camera_fixture.h"
#include "engine/pipe/pipemodule.h"
#include "engine/plugins/collision.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "engine/world/worldplugin.h"

namespace {

// Folds the hits of one query into the float behind data, whatever order they arrive in. The
// caller must preset that float above any real distance, since it is read before it is written.
Intersection *KeepNearest(Intersection *intersection, TriangleHit *, float distance, void *data)
{
    float *nearest = static_cast<float *>(data);
    // Strictly less, so a second hit at the same distance, as on the diagonal the two triangles
    // share, changes nothing.
    if (distance < *nearest) {
        *nearest = distance;
    }
    return intersection;
}

}   // namespace

class CollisionPickTest : public GlCameraEngineTest {
protected:
    World *world = nullptr;
    Material *material = nullptr;
    Atomic *atomic = nullptr;
    Frame *atomicFrame = nullptr;

    void AttachPlugins() override
    {
        ASSERT_TRUE(WorldPluginAttachModules());
        ASSERT_TRUE(CollisionPluginAttach());
    }

    void SetUp() override
    {
        ASSERT_TRUE(PipelineProvideModules());
        GlCameraEngineTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the scene would be built on an engine or Camera that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        const BBox box = {{100, 100, 100}, {-100, -100, -100}};
        world = WorldCreate(&box);
        ASSERT_NE(world, nullptr);
        WorldAddCamera(world, camera);
        material = MaterialCreate();
        atomicFrame = FrameCreate();
        const Vector ahead = {0, 0, 3};
        // The corners have z = 0 in the model, so this translation alone puts the square at z = 3,
        // the depth the test expects of a hit.
        FrameTranslate(atomicFrame, &ahead, CombineReplace);
        // A white square of side 2 facing the Camera.
        Geometry *geometry = GeometryCreate(4, 2, GeomPrelit);
        ASSERT_NE(geometry, nullptr);
        MorphKey *key = GeometryGetMorphKey(geometry, 0);
        const Vector corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        for (int32_t v = 0; v < 4; ++v) {
            key->vertices[v] = corners[v];
            geometry->prelitColours[v] = RGBA{255, 255, 255, 255};
        }
        GeometryTriangle *triangles = GeometryGetTriangles(geometry);
        // Both triangles wind so that their normals point to -z, back towards the Camera: for 0,
        // 2, 1 the edges (2, 2, 0) and (2, 0, 0) have a cross product with z = -4.
        GeometrySetTriangle(geometry, triangles, 0, 2, 1);
        GeometrySetTriangle(geometry, triangles + 1, 0, 3, 2);
        for (int32_t t = 0; t < 2; ++t) {
            GeometrySetTriangleMaterial(geometry, triangles + t, material);
        }
        // Computed from the vertices, so it has to follow the loop that writes them.
        BoundingSphere sphere;
        MorphKeyCalcBoundingSphere(key, &sphere);
        MorphKeySetBoundingSphere(key, &sphere);
        ASSERT_NE(GeometryUnlock(geometry), nullptr);
        atomic = AtomicCreate();
        AtomicSetGeometry(atomic, geometry, 0);
        // Drops the reference held since GeometryCreate; the Atomic keeps the geometry alive from
        // here on.
        GeometryDestroy(geometry);
        AtomicSetFrame(atomic, atomicFrame);
        atomic->framed.object.flags |= AtomicCollisionTest;
        WorldAddAtomic(world, atomic);
    }

    // GoogleTest runs this even when SetUp stopped half way, hence the null tests. The Atomic goes
    // before the frame and World it is tied to, and the base class comes last because the others
    // still need the engine.
    void TearDown() override
    {
        if (atomic) {
            AtomicDestroy(atomic);
        }
        if (material) {
            MaterialDestroy(material);
        }
        if (atomicFrame) {
            FrameDestroy(atomicFrame);
        }
        if (world) {
            WorldDestroy(world);
        }
        GlCameraEngineTest::TearDown();
    }
};

TEST_F(CollisionPickTest, TheCentrePixelsLineHitsTheDrawnSquareAndABackgroundPixelsNothing)
{
    ASSERT_NE(CameraBeginUpdate(camera), nullptr);
    ClearWindow(0, 0, 255);
    ASSERT_EQ(AtomicDefaultRender(atomic), atomic);
    ASSERT_NE(CameraEndUpdate(camera), nullptr);
    const struct {
        const char *name;
        int32_t x, y;
        bool drawn;
    } cases[] = {
        {"the centre", WindowWidth / 2, WindowHeight / 2, true},
        {"a square's pixel off the diagonal", WindowWidth / 2 + 40, WindowHeight / 2 - 25, true},
        {"the top-left background", 10, 10, false},
        {"the right background", WindowWidth - 20, WindowHeight / 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Pixel pixel = WindowPixel(c.x, c.y);
        // The clear colour is pure blue and the square is white, so blue is 255 in both and red
        // tells them apart.
        EXPECT_EQ(pixel[2] == 255 && pixel[0] == 0, !c.drawn) << "as drawn";
        PickLine line;
        // Pixel (10, 10) covers 10 to 11 both ways, so its line is asked for at (10.5, 10.5), the
        // pixel's centre.
        const Vector2 at = {float(c.x) + 0.5f, float(c.y) + 0.5f};
        ASSERT_EQ(CameraPixelRay(camera, &line, &at), camera);
        Intersection query = {};
        query.line = line;
        query.type = IntersectionTypeLine;
        // The largest finite float doubles as the no-hit mark: with no callback it stays
        // untouched, which is why a background pixel can be compared exactly.
        float nearest = 3.4028235e38f;
        EXPECT_EQ(AtomicForAllIntersections(atomic, &query, KeepNearest, &nearest), atomic);
        if (!c.drawn) {
            EXPECT_EQ(nearest, 3.4028235e38f);
            continue;
        }
        ASSERT_LT(nearest, 1.0f);
        // The distance is a fraction of the line, not a length: on a line from z = 1 to z = 11, a
        // value of 0.2 would give z = 3.
        const float z = line.start.z + nearest * (line.end.z - line.start.z);
        EXPECT_NEAR(z, 3.0f, 1e-3f) << "the hit lies on the square";
    }
}
