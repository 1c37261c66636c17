// What the surface library's tests stand on: records filled directly, the engine started on
// the null driver (the evaluator and the placement need its tables), and the records a test
// keeps, released before the engine stops.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "App/nurbs/surface/nurbssurface.h"
#include "engine/core/engine.h"
#include "engine/core/memory.h"

// A record filled directly: knots, homogeneous points (x*w, y*w, z*w) and weights, U fastest,
// in the engine's memory as the reader leaves them.
inline NurbsSurface *MakeSurfaceRecord(int32_t kU, int32_t kV, const std::vector<float> &knotsU,
                                       const std::vector<float> &knotsV, int32_t nU, int32_t nV,
                                       const std::vector<float> &points,
                                       const std::vector<float> &weights)
{
    auto floatsOf = [](const std::vector<float> &values) {
        float *copy = static_cast<float *>(EngineAlloc(values.size() * sizeof(float)));
        std::copy(values.begin(), values.end(), copy);
        return copy;
    };
    NurbsSurface *s = CreateSurfaceRecord();
    s->orderU = kU;
    s->orderV = kV;
    s->knotCountU = int32_t(knotsU.size());
    s->knotCountV = int32_t(knotsV.size());
    s->pointsU = nU;
    s->pointsV = nV;
    s->knotsU = floatsOf(knotsU);
    s->knotsV = floatsOf(knotsV);
    s->points = floatsOf(points);
    s->weights = floatsOf(weights);
    s->uMin = knotsU[size_t(kU - 1)];
    s->uMax = knotsU[size_t(nU)];
    s->vMin = knotsV[size_t(kV - 1)];
    s->vMax = knotsV[size_t(nV)];
    return s;
}

class SurfaceEngineTest : public ::testing::Test {
protected:
    int32_t window = 0;
    std::vector<NurbsSurface *> owned;

    void SetUp() override
    {
        ASSERT_TRUE(EngineInit(nullptr, 0));
        ASSERT_TRUE(EngineOpen(&window));
        ASSERT_TRUE(EngineStart());
    }

    void TearDown() override
    {
        for (NurbsSurface *s : owned) {
            DestroySurface(s);
        }
        owned.clear();
        EngineStop();
        EngineClose();
        EngineTerm();
    }

    // The record, released with the test.
    NurbsSurface *Keep(NurbsSurface *s)
    {
        owned.push_back(s);
        return s;
    }
};
