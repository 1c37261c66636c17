// Fuzz target: arbitrary bytes as a ".nrb" file, read through the engine's file table (pointed at
// the bytes in memory), and every patch the reader accepts written back and read again (it must
// come back bit for bit) and evaluated on a small grid with its derivative surfaces, then fitted
// and written once more (what the writer writes, the reader must accept). Nothing may read or
// write outside a buffer, loop forever, divide its way to a crash or allocate without bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nrbwriter.h"
#include "App/nurbs/surface/nurbseval.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "engine/core/engine.h"
#include "engine/core/files.h"
#include "engine/core/vector.h"

static const uint8_t *FuzzData;
static size_t FuzzSize;
// The written copy goes to a real file (in memory where the system has a folder for that),
// read back through the file table's own open.
static char FuzzWrittenPath[64];
static void *(*FuzzSystemOpen)(const char *name, const char *mode);

// The file table's open: the written copy from its file, anything else over the fuzzer's bytes.
static void *FuzzFileOpen(const char *name, const char *mode)
{
    if (std::strcmp(name, FuzzWrittenPath) == 0) {
        return FuzzSystemOpen(name, mode);
    }
    return FuzzSize ? fmemopen(const_cast<uint8_t *>(FuzzData), FuzzSize, "r")
                    : fmemopen(nullptr, 1, "r");
}

static bool FuzzSameBits(const float *a, const float *b, int64_t count)
{
    return std::memcmp(a, b, size_t(count) * sizeof(float)) == 0;
}

static bool FuzzSamePatch(const NurbsSurface *a, const NurbsSurface *b)
{
    const int64_t count = int64_t(a->pointsU) * a->pointsV;
    return a->orderU == b->orderU && a->orderV == b->orderV && a->pointsU == b->pointsU &&
           a->pointsV == b->pointsV && a->knotCountU == b->knotCountU &&
           a->knotCountV == b->knotCountV && FuzzSameBits(a->knotsU, b->knotsU, a->knotCountU) &&
           FuzzSameBits(a->knotsV, b->knotsV, a->knotCountV) &&
           FuzzSameBits(a->points, b->points, 3 * count) &&
           FuzzSameBits(a->weights, b->weights, count);
}

// The patch written and read back: null when the writer refused it (which it may only do for
// a patch that was not read as it stands).
static NurbsSurface *FuzzWriteAndRead(const NurbsSurface *surface, bool asRead)
{
    char reason[256];
    if (!NrbWriteSurface(surface, FuzzWrittenPath, reason, int32_t(sizeof reason))) {
        if (asRead) {
            std::fprintf(stderr, "an accepted patch is not written: %s\n", reason);
            std::abort();
        }
        return nullptr;
    }
    NrbReadStatus status;
    NurbsSurface *back = NrbReadSurface(FuzzWrittenPath, &status, reason, int32_t(sizeof reason));
    if (!back) {
        std::fprintf(stderr, "a written patch is refused: %s\n", reason);
        std::abort();
    }
    return back;
}

static void FuzzRemoveWritten()
{
    unlink(FuzzWrittenPath);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The evaluation needs the started engine (its square-root tables and matrices).
    static int32_t noWindow = 0;
    if (!EngineInit(nullptr, 0) || !EngineOpen(&noWindow) || !EngineStart()) {
        std::abort();
    }
    FileFunctionTable *files = EngineGetFileFunctions();
    FuzzSystemOpen = files->fileOpen;
    files->fileOpen = FuzzFileOpen;
    std::snprintf(FuzzWrittenPath, sizeof FuzzWrittenPath, "%s/nrb_fuzz-%ld.nrb",
                  access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp", long(getpid()));
    std::atexit(FuzzRemoveWritten);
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
    // Whatever the reader accepts, the writer writes, and it reads back as it was.
    NurbsSurface *back = FuzzWriteAndRead(surface, true);
    if (!FuzzSamePatch(surface, back)) {
        std::fprintf(stderr, "an accepted patch does not come back as it was\n");
        std::abort();
    }
    DestroySurface(back);
    if (BuildDerivativeSurfaces(surface)) {
        Vector positions[25], normals[25];
        const NurbsGridWindow grid = NurbsWholeGrid(4, 4);
        EvaluateSurfaceGrid(surface, &grid, positions, normals);
        if (NormaliseModel(surface)) {
            DestroySurface(FuzzWriteAndRead(surface, false));
        }
    }
    DestroySurface(surface);
    return 0;
}
