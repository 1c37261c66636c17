// viewerbench: speed of the viewer's tessellation on the OpenGL driver over a hidden window
// (Xvfb in the suite), the viewer itself started as the program starts it. Google Benchmark
// cases for the wave (8 x 7 points) and one patch of the ring (6 x 6) at 15 x 15 and 49 x 49,
// one- and two-sided: BuildPatchGeometry (with the release before it), the whole-grid
// TessellatePatch, UpdateMovedPoint for a corner and a middle point, and the bounding sphere
// alone. Then a summary: whole / update ratios, and per frame of the 32-patch ring (two-sided)
// the resource-arena bytes evicted and the instance bytes copied, steady and while a point is
// dragged. Last, whole frames of the viewer, unpaced, for every bundled sample set at 15 x 15 and
// the ring at 49 x 49 two-sided: shaded; with normals, depth cue and a selected patch's net;
// wire-frame with normals; while a corner point is dragged. Each row gives frames per second and,
// per frame, arena bytes evicted, instance builds and refreshes, overlay vertices submitted and
// draw calls, and the heap allocations of the whole process (malloc interposed, Mesa's included)
// beside the engine's own.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "App/nurbs/controls.h"
#include "App/nurbs/loader.h"
#include "App/nurbs/overlays.h"
#include "App/nurbs/scene.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/nurbs/tessellate.h"
#include "App/nurbs/viewer.h"
#include "App/skel/menu.h"
#include "App/skel/platform.h"
#include "App/skel/skeleton.h"
#include "engine/core/arena.h"
#include "engine/core/camera.h"
#include "engine/core/memory.h"
#include "engine/core/tests/counting_memory.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/nodes/instance.h"

namespace fs = std::filesystem;

// Every heap allocation of the process, its libraries' and Mesa's threads' included, counted on
// the way to the C library's allocator. The sanitizers bring allocators of their own, which this
// would bypass: there the count is not taken.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VIEWERBENCH_COUNTS_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VIEWERBENCH_COUNTS_MALLOC 0
#endif
#endif
#ifndef VIEWERBENCH_COUNTS_MALLOC
#define VIEWERBENCH_COUNTS_MALLOC 1
#endif

static std::atomic<uint64_t> HeapAllocations{0};

#if VIEWERBENCH_COUNTS_MALLOC
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);

void *malloc(size_t size)
{
    HeapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    HeapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size)
{
    HeapAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
}
#endif

namespace {

// The viewer started once for the whole run, in a directory of its own whose models/textures
// are the bundled ones (and with no nurbs.ini).
struct BenchViewer {
    SDL_Window *window = nullptr;
    bool started = false;
    fs::path dir;

    BenchViewer()
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            return;
        }
        window = SDL_CreateWindow("viewerbench", 0, 0, 640, 480,
                                  SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        if (!window) {
            return;
        }
        Platform.window = window;
        dir = fs::temp_directory_path() / ("viewerbench-" + std::to_string(::getpid()));
        fs::create_directories(dir / "models");
        fs::create_directory_symlink(fs::path(CORVEL_SOURCE_DIR) / "models" / "textures",
                                     dir / "models" / "textures");
        fs::current_path(dir);
        SkeletonSetEventHandler(ViewerEventHandler);
        started = ViewerSetDefaults() && ViewerStart(window);
        if (started) {
            CameraSizeRect size = {0, 0, 640, 480};
            ViewerEventHandler(EventCameraSize, &size);
            MenuSetMode(MenuHidden);
        }
    }

    ~BenchViewer()
    {
        if (started) {
            ViewerStop();
        }
        if (!dir.empty()) {
            fs::current_path(fs::temp_directory_path());
            fs::remove_all(dir);
        }
        if (window) {
            SDL_DestroyWindow(window);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

BenchViewer *Viewer()
{
    static BenchViewer viewer;
    return &viewer;
}

// Loads the files as one scene (the first named ends at the list's tail) and rebuilds it.
bool LoadScene(const std::vector<std::string> &names)
{
    if (!Viewer()->started) {
        return false;
    }
    DestroyAllSurfaces();
    Patches.rebuildPending = 0;
    for (const std::string &name : names) {
        const std::string path = std::string(CORVEL_SOURCE_DIR) + "/models/" + name;
        OpenSurfaceFile(path.c_str());
    }
    ViewerFrame();
    return Patches.head && Patches.head->atomic;
}

std::vector<std::string> RingNames()
{
    std::vector<std::string> names;
    for (int32_t s = 1; s <= 8; ++s) {
        for (int32_t b = 1; b <= 4; ++b) {
            names.push_back("ring/ring_" + std::to_string(s) + "_" + std::to_string(b) + ".nrb");
        }
    }
    return names;
}

// The sample's patch at the resolution and sidedness: the head of a one-patch scene.
NurbsSurface *SamplePatch(const char *name, int32_t res, int32_t twoSided)
{
    if (!LoadScene({name})) {
        return nullptr;
    }
    NurbsSurface *patch = Patches.head;
    if (patch->twoSided != twoSided) {
        ToggleTwoSided(patch);
    }
    RetessellatePatch(patch, res, res);
    return patch->atomic ? patch : nullptr;
}

const char *const Samples[] = {"wave.nrb", "ring/ring_3_2.nrb"};

void WholeWindow(NurbsSurface *patch)
{
    patch->windowFirstColumn = patch->windowFirstRow = 0;
    patch->windowLastColumn = patch->resU;
    patch->windowLastRow = patch->resV;
}

void PickMiddle(NurbsSurface *patch)
{
    patch->pickedColumn = patch->pointsU / 2;
    patch->pickedRow = patch->pointsV / 2;
}

void PickCorner(NurbsSurface *patch)
{
    patch->pickedColumn = 0;
    patch->pickedRow = 0;
}

// Arguments: sample, resolution, two-sided.
void CaseName(benchmark::State &state, NurbsSurface **patch)
{
    *patch = SamplePatch(Samples[state.range(0)], int32_t(state.range(1)),
                         int32_t(state.range(2)));
    state.SetLabel(std::string(Samples[state.range(0)]) + (state.range(2) ? " two-sided" : ""));
    if (!*patch) {
        state.SkipWithError("the viewer or the sample is missing");
    }
}

void BM_BuildPatchGeometry(benchmark::State &state)
{
    NurbsSurface *patch;
    CaseName(state, &patch);
    for (auto _ : state) {
        if (!patch) {
            break;
        }
        ReleasePatchGeometry(patch);
        benchmark::DoNotOptimize(BuildPatchGeometry(patch));
    }
}

void BM_TessellateWhole(benchmark::State &state)
{
    NurbsSurface *patch;
    CaseName(state, &patch);
    for (auto _ : state) {
        if (!patch) {
            break;
        }
        WholeWindow(patch);
        benchmark::DoNotOptimize(TessellatePatch(patch));
    }
}

void BM_UpdateCorner(benchmark::State &state)
{
    NurbsSurface *patch;
    CaseName(state, &patch);
    for (auto _ : state) {
        if (!patch) {
            break;
        }
        PickCorner(patch);
        benchmark::DoNotOptimize(UpdateMovedPoint(patch));
    }
}

void BM_UpdateMiddle(benchmark::State &state)
{
    NurbsSurface *patch;
    CaseName(state, &patch);
    for (auto _ : state) {
        if (!patch) {
            break;
        }
        PickMiddle(patch);
        benchmark::DoNotOptimize(UpdateMovedPoint(patch));
    }
}

// What every update pays whatever its window: the sphere walks every vertex.
void BM_BoundingSphere(benchmark::State &state)
{
    NurbsSurface *patch;
    CaseName(state, &patch);
    for (auto _ : state) {
        if (!patch) {
            break;
        }
        MorphKey *key = GeometryGetMorphKey(patch->atomic->geometry, 0);
        BoundingSphere sphere;
        benchmark::DoNotOptimize(MorphKeyCalcBoundingSphere(key, &sphere));
    }
}

void Grids(benchmark::internal::Benchmark *b)
{
    for (int64_t sample : {0, 1}) {
        for (int64_t res : {15, 49}) {
            for (int64_t sides : {0, 1}) {
                b->Args({sample, res, sides});
            }
        }
    }
    b->ArgNames({"sample", "res", "two"});
}

BENCHMARK(BM_BuildPatchGeometry)->Apply(Grids)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TessellateWhole)->Apply(Grids)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateCorner)->Apply(Grids)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateMiddle)->Apply(Grids)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoundingSphere)->Apply(Grids)->Unit(benchmark::kMicrosecond);

// Microseconds per call of `work`, over at least `seconds`.
template <typename Work>
double TimePerCall(Work work, double seconds)
{
    using Clock = std::chrono::steady_clock;
    int64_t calls = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0.0;
    do {
        for (int32_t i = 0; i < 16; ++i) {
            work();
        }
        calls += 16;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return 1e6 * elapsed / double(calls);
}

void PrintRatios(double seconds)
{
    std::printf("\nwhole-grid evaluation / update of one point (microseconds)\n");
    std::printf("%-20s %5s %-4s %9s %9s %9s %9s %9s %7s %7s\n", "sample", "res", "two", "build",
                "whole", "corner", "middle", "sphere", "w/c", "w/m");
    for (int32_t s = 0; s < 2; ++s) {
        for (int32_t res : {15, 49}) {
            for (int32_t two : {0, 1}) {
                NurbsSurface *patch = SamplePatch(Samples[s], res, two);
                if (!patch) {
                    std::printf("%-20s: not loaded\n", Samples[s]);
                    continue;
                }
                const double build = TimePerCall(
                    [&] {
                        ReleasePatchGeometry(patch);
                        BuildPatchGeometry(patch);
                    },
                    seconds);
                TessellatePatch(patch);
                const double whole = TimePerCall(
                    [&] {
                        WholeWindow(patch);
                        TessellatePatch(patch);
                    },
                    seconds);
                const double corner = TimePerCall(
                    [&] {
                        PickCorner(patch);
                        UpdateMovedPoint(patch);
                    },
                    seconds);
                const double middle = TimePerCall(
                    [&] {
                        PickMiddle(patch);
                        UpdateMovedPoint(patch);
                    },
                    seconds);
                MorphKey *key = GeometryGetMorphKey(patch->atomic->geometry, 0);
                const double sphere = TimePerCall(
                    [&] {
                        BoundingSphere b;
                        MorphKeyCalcBoundingSphere(key, &b);
                        benchmark::DoNotOptimize(b);
                    },
                    seconds);
                std::printf("%-20s %5d %-4s %9.2f %9.2f %9.2f %9.2f %9.2f %7.1f %7.1f\n",
                            Samples[s], res, two ? "yes" : "no", build, whole, corner, middle,
                            sphere, whole / corner, whole / middle);
            }
        }
    }
}

// One frame drawn as the viewer draws it; the arena's evictions of the frame, read before the
// presentation marks the frame's end.
size_t FrameEvicted()
{
    Camera *camera = ViewerScene.camera;
    const RGBA grey = {64, 64, 64, 0};
    CameraClear(camera, &grey, CameraClearImage | CameraClearZ);
    if (CameraBeginUpdate(camera)) {
        RenderScene();
        CameraEndUpdate(camera);
    }
    const ResourceArenaGlobals *arena = ResourceArenaGetGlobals();
    const size_t evicted = arena ? arena->bytesEvictedThisFrame : 0;
    PresentCamera(camera);
    return evicted;
}

void PrintArena()
{
    std::printf("\nthe 32-patch ring, two-sided: per frame, arena bytes evicted and instance "
                "bytes copied\n");
    std::printf("%5s %-10s %12s %12s %10s\n", "res", "frames", "evicted", "copied", "refreshes");
    for (int32_t res : {15, 49}) {
        if (!LoadScene(RingNames())) {
            std::printf("the ring is not loaded\n");
            return;
        }
        for (NurbsSurface *patch = Patches.head; patch; patch = patch->next) {
            ToggleTwoSided(patch);
            RetessellatePatch(patch, res, res);
        }
        FrameEvicted();
        FrameEvicted();
        const int32_t frames = 20;
        for (int32_t dragging = 0; dragging < 2; ++dragging) {
            size_t evicted = 0;
            InstanceClearCounters();
            for (int32_t f = 0; f < frames; ++f) {
                if (dragging) {
                    NurbsSurface *patch = Patches.head;
                    PickMiddle(patch);
                    const int32_t i = patch->pickedRow * patch->pointsU + patch->pickedColumn;
                    patch->points[3 * i + 2] += (f % 2 ? -0.01f : 0.01f) * patch->weights[i];
                    UpdateMovedPoint(patch);
                }
                evicted += FrameEvicted();
            }
            const InstanceCounters counters = InstanceGetCounters();
            std::printf("%5d %-10s %12.0f %12.0f %10.2f\n", res, dragging ? "dragging" : "steady",
                        double(evicted) / frames, double(counters.bytesCopied) / frames,
                        double(counters.refreshes) / frames);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Whole frames.

struct FrameSet {
    const char *name;
    std::vector<std::string> files;
    int32_t res;
    int32_t twoSided;
};

enum FrameMode { FrameShaded, FrameNet, FrameWireNormals, FrameDragging, FrameModeCount };

const char *const FrameModeNames[FrameModeCount] = {"shaded", "N+D+net", "W+N", "dragging"};

// Selects a patch under some pixel of the window (the ring has a hole in the middle).
bool SelectSomePatch()
{
    for (int32_t y = 240; y < 480; y += 16) {
        for (int32_t x = 4; x < 640; x += 8) {
            if (PickPatch(float(x), float(y))) {
                return true;
            }
        }
    }
    return false;
}

// One frame as ViewerFrame draws it, with the arena's evictions read before the presentation
// marks the frame's end.
size_t WholeFrame()
{
    ViewerDrawFrame();
    const ResourceArenaGlobals *arena = ResourceArenaGetGlobals();
    const size_t evicted = arena ? arena->bytesEvictedThisFrame : 0;
    PresentCamera(ViewerScene.camera);
    return evicted;
}

void PrintFrameRow(const FrameSet &set, int32_t mode, double seconds)
{
    ViewerClearSelection();
    ViewerSettings.wireFrame = mode == FrameWireNormals;
    ViewerSettings.normals = mode == FrameNet || mode == FrameWireNormals;
    ViewerSettings.depthCue = mode == FrameNet;
    NurbsSurface *dragged = nullptr;
    if (mode == FrameNet || mode == FrameDragging) {
        if (!SelectSomePatch()) {
            std::printf("%-8s %-9s: no patch under the window\n", set.name, FrameModeNames[mode]);
            return;
        }
        if (mode == FrameDragging) {
            dragged = ViewerSelection.patch;
            dragged->pickedColumn = 0;
            dragged->pickedRow = 0;
            dragged->pickedIndex = 0;
            ViewerSelection.pointPicked = 1;
        }
    }
    int64_t frame = 0;
    auto step = [&] {
        if (dragged) {
            dragged->points[2] += (frame % 2 ? -0.01f : 0.01f) * dragged->weights[0];
            UpdateMovedPoint(dragged);
        }
        ++frame;
        return WholeFrame();
    };
    for (int32_t i = 0; i < 5; ++i) {
        step();
    }
    InstanceClearCounters();
    OverlayBuffers.verticesSubmitted = 0;
    OverlayBuffers.drawCalls = 0;
    CountingMemoryStart();
    const uint64_t heapBefore = HeapAllocations.load();
    size_t evicted = 0;
    int64_t frames = 0;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    double elapsed = 0.0;
    do {
        evicted += step();
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds || frames < 5);
    const uint64_t heap = HeapAllocations.load() - heapBefore;
    CountingMemoryStop();
    const InstanceCounters counters = InstanceGetCounters();
    const double n = double(frames);
    std::printf("%-8s %-9s %8.1f %10.0f %7.2f %7.2f %10.0f %6.1f %9.2f %7.2f\n", set.name,
                FrameModeNames[mode], n / elapsed, double(evicted) / n,
                double(counters.fullBuilds) / n, double(counters.refreshes) / n,
                double(OverlayBuffers.verticesSubmitted) / n, double(OverlayBuffers.drawCalls) / n,
                VIEWERBENCH_COUNTS_MALLOC ? double(heap) / n : -1.0,
                double(CountingMemory.allocations) / n);
    ViewerClearSelection();
    ViewerSettings.wireFrame = ViewerSettings.normals = ViewerSettings.depthCue = 0;
}

void PrintFrames(double seconds)
{
    const char *threads = std::getenv("LP_NUM_THREADS");
    std::printf("\nwhole frames at 640 x 480, unpaced, menu and statistics shown (%u cores, "
                "LP_NUM_THREADS %s)\n",
                std::thread::hardware_concurrency(), threads ? threads : "unset");
    std::printf("per frame: arena bytes evicted, instance builds and refreshes, overlay vertices "
                "and draw calls, heap allocations (process, -1 when not counted; engine)\n");
    std::printf("%-8s %-9s %8s %10s %7s %7s %10s %6s %9s %7s\n", "set", "mode", "fps",
                "evicted", "builds", "refresh", "overlay v", "draws", "heap", "engine");
    const std::vector<FrameSet> sets = {
        {"vase", {"vase_1.nrb", "vase_2.nrb", "vase_3.nrb", "vase_4.nrb"}, 15, 0},
        {"wave", {"wave.nrb"}, 15, 0},
        {"fold", {"fold.nrb"}, 15, 0},
        {"cushion", {"cushion.nrb"}, 15, 0},
        {"sphere", {"sphere.nrb"}, 15, 0},
        {"torus", {"torus.nrb"}, 15, 0},
        {"ring", RingNames(), 15, 0},
        {"ring49x2", RingNames(), 49, 1},
    };
    MenuSetMode(MenuShown);
    for (const FrameSet &set : sets) {
        if (!LoadScene(set.files)) {
            std::printf("%s: not loaded\n", set.name);
            continue;
        }
        for (NurbsSurface *patch = Patches.head; patch; patch = patch->next) {
            if (patch->twoSided != set.twoSided) {
                ToggleTwoSided(patch);
            }
            RetessellatePatch(patch, set.res, set.res);
        }
        for (int32_t mode = 0; mode < FrameModeCount; ++mode) {
            PrintFrameRow(set, mode, seconds);
        }
    }
    MenuSetMode(MenuHidden);
}

}   // namespace

int main(int argc, char **argv)
{
    double seconds = 0.2;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--summary_time=", 0) == 0) {
            seconds = std::atof(argv[i] + 15);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (!Viewer()->started) {
        std::fprintf(stderr, "viewerbench: the viewer did not start (is DISPLAY set?)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    PrintRatios(seconds);
    PrintArena();
    PrintFrames(seconds);
    DestroyAllSurfaces();
    benchmark::Shutdown();
    return 0;
}
