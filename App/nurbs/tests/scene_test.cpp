// The viewer's scene rebuild after loading: the patches fitted together, numbered from the
// head, each with its derivative surfaces; and the release of every patch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "App/nurbs/scene.h"
#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/vector.h"

// Runs the real engine through init, open and start, and takes it down in the reverse order. The
// patches are destroyed first, while the engine is still running.
class SceneTest : public ::testing::Test {
protected:
    int32_t window = 0;

    void SetUp() override
    {
        ASSERT_TRUE(EngineInit(nullptr, 0));
        ASSERT_TRUE(EngineOpen(&window));
        ASSERT_TRUE(EngineStart());
        ErrorTake();
    }

    void TearDown() override
    {
        DestroyAllSurfaces();
        EngineStop();
        EngineClose();
        EngineTerm();
    }

    // The returned patch is not in the list yet; the caller links it, and TearDown then releases
    // it. ASSERT macros need a void function, so a failure is only recorded here and the caller
    // has to check for null.
    static NurbsSurface *LoadModel(const char *name)
    {
        const std::string path = std::string(CORVEL_MODELS_DIR) + "/" + name;
        char reason[256];
        NrbReadStatus status;
        NurbsSurface *s = NrbReadSurface(path.c_str(), &status, reason, int32_t(sizeof reason));
        EXPECT_NE(s, nullptr) << path << ": " << reason;
        return s;
    }
};

TEST_F(SceneTest, RebuildSceneNormalisesNumbersAndBuildsDerivatives)
{
    const char *names[] = {"wave.nrb", "sphere.nrb", "torus.nrb"};
    for (const char *name : names) {
        NurbsSurface *s = LoadModel(name);
        ASSERT_NE(s, nullptr);
        // Linking at the head reverses the order: torus becomes patch 1, sphere 2 and wave 3.
        s->next = Patches.head;
        Patches.head = s;
    }
    RebuildScene();
    // Starts inside out, so the first point added replaces both corners.
    BBox box = {{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}};
    int32_t number = 0;
    for (NurbsSurface *s = Patches.head; s; s = s->next) {
        EXPECT_EQ(s->patchNumber, ++number);
        ASSERT_NE(s->derivU, nullptr);
        ASSERT_NE(s->derivV, nullptr);
        for (int32_t i = 0; i < s->pointsU * s->pointsV; ++i) {
            // Points are stored multiplied by their weight: a stored 2 with weight 2 lies at 1.
            const float w = s->weights[i];
            const Vector c = {s->points[3 * i] / w, s->points[3 * i + 1] / w,
                              s->points[3 * i + 2] / w};
            BBoxAddPoint(&box, &c);
        }
    }
    const Vector centre = VecScale(VecAdd(box.sup, box.inf), 0.5f);
    // Half the diagonal of the box round all patches together; its length is the radius that has
    // to be 1.
    const Vector half = VecSub(box.sup, centre);
    EXPECT_NEAR(centre.x, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.z, 0.0f, 1e-5f);
    EXPECT_NEAR(std::sqrt(VecDot(half, half)), 1.0f, 1e-3f);   // table roots: ~11 bits
}

TEST_F(SceneTest, DestroyAllSurfacesEmptiesTheList)
{
    for (const char *name : {"wave.nrb", "sphere.nrb"}) {
        NurbsSurface *s = LoadModel(name);
        ASSERT_NE(s, nullptr);
        s->next = Patches.head;
        Patches.head = s;
    }
    // Rebuilt first, so that the release also meets patches with derivative surfaces.
    RebuildScene();
    DestroyAllSurfaces();
    EXPECT_EQ(Patches.head, nullptr);
}
