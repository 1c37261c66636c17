// What the surface library's tests stand on: the engine started on the null driver (the
// evaluator and the placement need its tables), and the records a test keeps, released before
// the engine stops.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "App/nurbs/surface/nurbssurface.h"
#include "engine/core/engine.h"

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
