// nrbtool: the viewer's ".nrb" reader and surface evaluation (the window-free surface library)
// on the command line. "check" reads files and says why one is not a valid patch; "eval" prints
// the viewer's grid of positions and normals for a patch as it stands in its file. Runs the
// engine headless on the null driver.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nurbseval.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "engine/core/engine.h"
#include "engine/core/memory.h"
#include "engine/core/vector.h"

// Grid bounds: a resolution above this, or more segments in all, is a typing error rather than
// a grid anyone can use.
constexpr int32_t ToolMaxResolution = 100000;
// The limit is 64-bit because the product compared with it can reach 100000 x 100000 = 10^10, past
// the int32_t range. The shift gives 67108864, a figure also spelled out in the usage text and in
// main()'s error message, so the three must change together.
constexpr int64_t ToolMaxSegments = int64_t(1) << 26;
// Vertices evaluated and printed at a time, so memory stays small whatever the grid.
constexpr int32_t ToolBlockVertices = 1 << 16;

// These are the process's exit statuses. ToolUsage comes only from command-line checks made before
// the engine starts; ToolFailed covers a refused file, a failed evaluation, an engine that does
// not start and output that cannot be written.
enum ToolExit : int { ToolOk = 0, ToolFailed = 1, ToolUsage = 2 };

static const char ToolUsageText[] =
    "usage: nrbtool check FILE...\n"
    "       nrbtool eval FILE RESU RESV\n"
    "       nrbtool --help\n"
    "\n"
    "check FILE...\n"
    "    Loads each .nrb file with the viewer's loader and prints one line per file:\n"
    "    \"FILE: ok\", or \"FILE: \" and the reason it is refused (the line and the value\n"
    "    that are wrong). Exit status 0 when every file is valid, 1 otherwise.\n"
    "\n"
    "eval FILE RESU RESV\n"
    "    Evaluates the patch in FILE, as it stands in the file (not fitted into the unit\n"
    "    sphere as the viewer shows it), on the viewer's grid of RESU x RESV segments with\n"
    "    the viewer's evaluation code. Prints one line per grid vertex, rows along V outer and\n"
    "    columns along U inner: \"px py pz nx ny nz\" (position and unit normal). RESU and RESV\n"
    "    are whole numbers from 1 to 100000 with RESU x RESV at most 67108864 (2^26).\n"
    "\n"
    "Exit status 2 for a wrong command line.\n";

// Writes to stderr, so a script reading the grid from stdout never takes the usage text for data,
// and returns the status so that main() can report and leave in one statement.
static int ToolUsageError(const char *what)
{
    std::fprintf(stderr, "nrbtool: %s\n\n%s", what, ToolUsageText);
    return ToolUsage;
}

// A resolution: decimal digits only, 1 to ToolMaxResolution; else 0.
static int32_t ToolParseResolution(const char *text)
{
    // Six characters are enough for 100000 and keep the value at or below 999999, so the loop
    // below cannot overflow. Leading zeros count towards the length: "000004" gives 4, while
    // "0000004" is refused.
    if (!text[0] || std::strlen(text) > 6) {
        return 0;
    }
    int32_t value = 0;
    for (const char *c = text; *c; ++c) {
        if (*c < '0' || *c > '9') {
            return 0;
        }
        value = value * 10 + (*c - '0');
    }
    // Zero serves as the refusal value because no valid resolution is 0. "100001" passes the
    // length and digit tests and is turned down here.
    return value >= 1 && value <= ToolMaxResolution ? value : 0;
}

// Goes through every path even after a refusal, so one run reports on all files; a single bad one
// is enough to make the result ToolFailed. Each surface is destroyed before the next file is read.
static int ToolCheck(int count, char **paths)
{
    int result = ToolOk;
    for (int i = 0; i < count; ++i) {
        char reason[256];
        NrbReadStatus status;
        NurbsSurface *surface = NrbReadSurface(paths[i], &status, reason, int32_t(sizeof reason));
        if (surface) {
            std::printf("%s: ok\n", paths[i]);
            DestroySurface(surface);
        } else {
            // The refusal goes to stdout like the "ok" lines, because for this command it is the
            // requested result; ToolEvaluate sends the same reason to stderr instead.
            std::printf("%s: %s\n", paths[i], reason);
            result = ToolFailed;
        }
    }
    return result;
}

// Prints the grid in blocks of whole rows, reusing two buffers sized for one block. The engine
// must be running, and main() has already bounded both resolutions. Once the surface is loaded,
// every outcome falls through to the common release code at the end.
static int ToolEvaluate(const char *path, int32_t resU, int32_t resV)
{
    char reason[256];
    NrbReadStatus status;
    NurbsSurface *surface = NrbReadSurface(path, &status, reason, int32_t(sizeof reason));
    if (!surface) {
        std::fprintf(stderr, "%s: %s\n", path, reason);
        return ToolFailed;
    }
    const int32_t stride = resU + 1;
    // At least one whole row per block, however long the row. With resU = 3 the stride is 4 and a
    // block holds 16384 rows; with resU = 100000 the stride of 100001 exceeds the block size, so
    // rows go one at a time.
    const int32_t blockRows = stride >= ToolBlockVertices ? 1 : ToolBlockVertices / stride;
    const size_t blockVertices = size_t(blockRows) * size_t(stride);
    Vector *positions = static_cast<Vector *>(EngineAlloc(blockVertices * sizeof(Vector)));
    Vector *normals = static_cast<Vector *>(EngineAlloc(blockVertices * sizeof(Vector)));
    int result = ToolOk;
    // The derivative surfaces are built once here, ahead of the first EvaluateSurfaceGrid call,
    // and only when both buffers exist. A failure of any of the three sets the result, which keeps
    // the loop below from running.
    if (!positions || !normals || !BuildDerivativeSurfaces(surface)) {
        std::fprintf(stderr, "%s: out of memory\n", path);
        result = ToolFailed;
    }
    // The bound is inclusive, since resV segments have resV + 1 rows of vertices.
    for (int32_t first = 0; result == ToolOk && first <= resV; first += blockRows) {
        // The last block is cut off at row resV. With resU = 3 and resV = 20000, the blocks cover
        // rows 0 to 16383 and 16384 to 20000.
        const int32_t last = first + blockRows - 1 < resV ? first + blockRows - 1 : resV;
        // The final value is the whole-grid index of the block's first vertex, while the results
        // are read back from element 0 of the buffers. It fits in 32 bits because resU x resV is
        // limited to 2^26.
        const NurbsGridWindow window = {resU, resV, first, last, 0, resU, first * stride};
        if (!EvaluateSurfaceGrid(surface, &window, positions, normals)) {
            std::fprintf(stderr, "%s: the surface cannot be evaluated\n", path);
            result = ToolFailed;
            break;
        }
        const size_t count = size_t(last - first + 1) * size_t(stride);
        for (size_t k = 0; k < count; ++k) {
            const Vector &p = positions[k];
            const Vector &n = normals[k];
            // Nine significant digits are enough to restore any 32-bit float exactly.
            std::printf("%.9g %.9g %.9g %.9g %.9g %.9g\n", double(p.x), double(p.y), double(p.z),
                        double(n.x), double(n.y), double(n.z));
        }
    }
    EngineFree(positions);
    EngineFree(normals);
    DestroySurface(surface);
    return result;
}

// The engine started on the null driver: the evaluation needs its table roots.
static bool ToolEngineStart()
{
    // Static, so the address handed to EngineOpen remains valid after this function returns.
    static int32_t noWindow = 0;
    if (!EngineInit(nullptr, 0)) {
        return false;
    }
    // Each failure from here on undoes just the steps that succeeded, newest first, so a false
    // return leaves nothing for ToolEngineStop to do.
    if (!EngineOpen(&noWindow)) {
        EngineTerm();
        return false;
    }
    if (!EngineStart()) {
        EngineClose();
        EngineTerm();
        return false;
    }
    return true;
}

// Reverses ToolEngineStart step by step; call it only after that returned true and once all
// surfaces and engine memory have been released.
static void ToolEngineStop()
{
    EngineStop();
    EngineClose();
    EngineTerm();
}

// Checks the whole command line before starting the engine, so a usage error never depends on the
// engine or on the file being readable.
int main(int argc, char **argv)
{
    if (argc < 2) {
        return ToolUsageError("no command given");
    }
    const char *command = argv[1];
    if (!std::strcmp(command, "--help") || !std::strcmp(command, "-h") ||
        !std::strcmp(command, "help")) {
        std::fputs(ToolUsageText, stdout);
        return ToolOk;
    }
    int32_t resU = 0, resV = 0;
    if (!std::strcmp(command, "check")) {
        if (argc < 3) {
            return ToolUsageError("check needs at least one FILE");
        }
    } else if (!std::strcmp(command, "eval")) {
        if (argc != 5) {
            return ToolUsageError("eval needs FILE RESU RESV");
        }
        resU = ToolParseResolution(argv[3]);
        resV = ToolParseResolution(argv[4]);
        if (!resU || !resV) {
            return ToolUsageError("RESU and RESV must be whole numbers from 1 to 100000");
        }
        // Widened before multiplying, as two accepted resolutions can overflow 32 bits. 8192 x
        // 8192 is exactly the limit and passes; 65536 x 2048 is twice the limit and is refused.
        if (int64_t(resU) * resV > ToolMaxSegments) {
            return ToolUsageError("RESU x RESV must be at most 67108864");
        }
    } else {
        return ToolUsageError("unknown command");
    }

    if (!ToolEngineStart()) {
        std::fprintf(stderr, "nrbtool: the engine could not be started\n");
        return ToolFailed;
    }
    // Only "check" and "eval" get this far, so anything that is not "check" is "eval".
    int result = !std::strcmp(command, "check") ? ToolCheck(argc - 2, argv + 2)
                                                 : ToolEvaluate(argv[2], resU, resV);
    ToolEngineStop();
    // Output is buffered, so a full disk may show up only at this flush; ferror catches a write
    // that failed earlier. Either one turns a successful result into ToolFailed, so a truncated
    // grid is not reported as complete.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "nrbtool: cannot write the output: %s\n", std::strerror(errno));
        result = ToolFailed;
    }
    return result;
}
