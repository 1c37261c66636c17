// Fuzz target: arbitrary bytes as a ".nrb" file, read through the engine's file table (pointed at
// the bytes in memory), and every patch the reader accepts evaluated on a small grid with its
// derivative surfaces. Nothing may read or write outside a buffer, loop forever, divide its way
// to a crash or allocate without bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nurbseval.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "engine/core/engine.h"
#include "engine/core/files.h"
#include "engine/core/vector.h"

static const uint8_t *FuzzData;
static size_t FuzzSize;

// The file table's open, over the fuzzer's bytes whatever the name.
static void *FuzzFileOpen(const char *, const char *)
{
    return FuzzSize ? fmemopen(const_cast<uint8_t *>(FuzzData), FuzzSize, "r")
                    : fmemopen(nullptr, 1, "r");
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The evaluation needs the started engine (its square-root tables and matrices).
    static int32_t noWindow = 0;
    if (!EngineInit(nullptr, 0) || !EngineOpen(&noWindow) || !EngineStart()) {
        std::abort();
    }
    EngineGetFileFunctions()->fileOpen = FuzzFileOpen;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzData = data;
    FuzzSize = size;
    char reason[256];
    NrbReadStatus status;
    NurbsSurface *surface = NrbReadSurface("fuzz.nrb", &status, reason, int32_t(sizeof reason));
    if (!surface) {
        return 0;
    }
    if (BuildDerivativeSurfaces(surface)) {
        Vector positions[25], normals[25];
        const NurbsGridWindow grid = NurbsWholeGrid(4, 4);
        EvaluateSurfaceGrid(surface, &grid, positions, normals);
        NormaliseModel(surface);
    }
    DestroySurface(surface);
    return 0;
}
