// What every enginebench case stands on: one engine for the whole run, started on the OpenGL
// driver over a hidden 640 x 480 window (Xvfb in the suite) with the image and pipeline modules
// and the world and material-effects plugins, restarted on the same window when a case needs
// another resource-arena size; and the viewer's largest patch as the tessellator lays it out.
#pragma once

#include <SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/globals.h"
#include "engine/core/rasterrecord.h"
#include "engine/image/imagemodules.h"
#include "engine/pipe/pipemodule.h"
#include "engine/plugins/matfx.h"
#include "engine/plugins/worldattach.h"

struct BenchEngine {
    static constexpr int32_t Width = 640;
    static constexpr int32_t Height = 480;
    SDL_Window *window = nullptr;
    bool started = false;
    size_t arenaBytes = 0;   // the running engine's resource arena; 0: the default 2 MiB

    BenchEngine()
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            return;
        }
        window = SDL_CreateWindow("enginebench", 0, 0, Width, Height,
                                  SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        Start();
    }

    void Start()
    {
        // The arena takes its size when the engine starts.
        ResourceArenaSetSize(arenaBytes);
        started = window && ImageProvideModules() && PipelineProvideModules() &&
                  EngineInit(nullptr, 0) && WorldPluginAttach() && MatFxPluginAttach() &&
                  EngineOpen(&window) &&
                  EngineStart();
        ResourceArenaSetSize(0);
    }

    void Stop()
    {
        if (started) {
            EngineStop();
            EngineClose();
            EngineTerm();
        }
        started = false;
    }

    // The engine running with a resource arena of `bytes` (0: the default), restarted when it
    // runs with another size; whether it runs. Nothing of the engine may be alive across it.
    bool UseArena(size_t bytes)
    {
        if (bytes == ResourceArenaDefaultSize) {
            bytes = 0;
        }
        if (!started || bytes != arenaBytes) {
            Stop();
            arenaBytes = bytes;
            Start();
        }
        return started;
    }

    ~BenchEngine()
    {
        Stop();
        if (window) {
            SDL_DestroyWindow(window);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

inline BenchEngine *Engine()
{
    static BenchEngine engine;
    return &engine;
}

// A hand-made perspective Camera over a 640 x 480 frame buffer, current while it lives: what
// the software nodes project with, with no driver call.
struct BenchCamera {
    Raster frameBuffer = {};
    Camera camera = {};

    BenchCamera()
    {
        frameBuffer.parent = &frameBuffer;
        frameBuffer.width = BenchEngine::Width;
        frameBuffer.height = BenchEngine::Height;
        frameBuffer.type = RasterTypeCamera;
        camera.projection = CameraPerspective;
        camera.frameBuffer = &frameBuffer;
        camera.nearPlane = 0.05f;
        camera.farPlane = 10.0f;
        camera.zScale = -0.05f;
        camera.zShift = 1.0f;
        CurrentGlobals->currentCamera = &camera;
    }
    ~BenchCamera()
    {
        CurrentGlobals->currentCamera = nullptr;
    }
    BenchCamera(const BenchCamera &) = delete;
    BenchCamera &operator=(const BenchCamera &) = delete;
};

// The Geometry of a two-sided 49 x 49 patch: front cells, each followed by its back copy; 5,000
// vertices, 9,604 triangles.
constexpr int32_t PatchResolution = 49;
constexpr int32_t PatchSideVertices = (PatchResolution + 1) * (PatchResolution + 1);
constexpr int32_t PatchSideTriangles = 2 * PatchResolution * PatchResolution;

inline std::vector<std::array<uint16_t, 3>> PatchTriangles()
{
    std::vector<std::array<uint16_t, 3>> triangles;
    const int32_t v = PatchSideVertices;
    for (int32_t i = 0; i < PatchResolution; ++i) {
        for (int32_t j = 0; j < PatchResolution; ++j) {
            const int32_t a = i * (PatchResolution + 1) + j, b = a + PatchResolution + 1;
            const auto at = [](int32_t x) { return uint16_t(x); };
            triangles.push_back({at(a), at(b + 1), at(b)});
            triangles.push_back({at(a), at(a + 1), at(b + 1)});
            triangles.push_back({at(a + v), at(b + v), at(b + 1 + v)});
            triangles.push_back({at(a + v), at(b + 1 + v), at(a + 1 + v)});
        }
    }
    return triangles;
}
