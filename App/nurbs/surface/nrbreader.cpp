// The ".nrb" reader: one patch from a text file into a new NurbsSurface, or a status with the
// reason a file is refused (the line and the field). It shows nothing and keeps nothing: the
// viewer's loader and the command-line tools decide what to tell whom. Files go through the
// engine's file functions, memory through its allocator.
#include "App/nurbs/surface/nrbreader.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "App/nurbs/surface/nurbssurface.h"
#include "engine/core/files.h"
#include "engine/core/memory.h"

// A file is a sequence of lines, each read into a 128-byte buffer (a longer line goes on
// in the next read) and scanned for the numbers its pattern asks for; what follows them on the
// line is ignored.

struct NrbReader {
    void *file;
    int32_t lineNumber;
    char line[128];
    char *reason;          // where a rejection is explained
    int32_t reasonSize;
};

static bool NrbReject(NrbReader *reader, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int32_t used = std::snprintf(reader->reason, size_t(reader->reasonSize), "line %d: ",
                                 int(reader->lineNumber));
    if (used >= 0 && used < reader->reasonSize) {
        std::vsnprintf(reader->reason + used, size_t(reader->reasonSize - used), format, args);
    }
    va_end(args);
    return false;
}

static bool NrbNextLine(NrbReader *reader, const char *what)
{
    ++reader->lineNumber;
    if (!EngineGetFileFunctions()->fileReadLine(reader->line, int(sizeof reader->line),
                                                reader->file)) {
        return NrbReject(reader, "the file ends before the %s", what);
    }
    return true;
}

// Reads a line holding `count` decimal integers (as "%d %d" would).
static bool NrbReadInts(NrbReader *reader, int32_t count, int32_t *values, const char *what)
{
    if (!NrbNextLine(reader, what)) {
        return false;
    }
    const char *cursor = reader->line;
    for (int32_t i = 0; i < count; ++i) {
        char *end = nullptr;
        errno = 0;
        const long value = std::strtol(cursor, &end, 10);
        if (end == cursor) {
            return NrbReject(reader, "expected %d integer(s) for the %s", int(count), what);
        }
        if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
            return NrbReject(reader, "the %s is out of range", what);
        }
        values[i] = int32_t(value);
        cursor = end;
    }
    return true;
}

// Reads a line holding `count` finite decimal numbers (as "%f %f ..." would).
static bool NrbReadFloats(NrbReader *reader, int32_t count, float *values, const char *what)
{
    if (!NrbNextLine(reader, what)) {
        return false;
    }
    const char *cursor = reader->line;
    for (int32_t i = 0; i < count; ++i) {
        char *end = nullptr;
        const float value = std::strtof(cursor, &end);
        if (end == cursor) {
            return NrbReject(reader, "expected %d number(s) for the %s", int(count), what);
        }
        if (!std::isfinite(value)) {
            return NrbReject(reader, "a number of the %s is not finite", what);
        }
        values[i] = value;
        cursor = end;
    }
    return true;
}

static float *NrbAllocFloats(int64_t count)
{
    return static_cast<float *>(EngineAllocZeroed(size_t(count), sizeof(float)));
}

// Reads `count` knots, one per line, and checks that they never decrease.
static bool NrbReadKnots(NrbReader *reader, int32_t count, float *knots, const char *what)
{
    for (int32_t i = 0; i < count; ++i) {
        if (!NrbReadFloats(reader, 1, &knots[i], what)) {
            return false;
        }
        if (i > 0 && knots[i] < knots[i - 1]) {
            return NrbReject(reader, "%s decrease", what);
        }
    }
    return true;
}

// The body of a patch file after the record exists; false with the reason filled in when the
// file is not a valid patch (or an array cannot be allocated, *outOfMemory set).
static bool NrbReadBody(NrbReader *reader, NurbsSurface *s, bool *outOfMemory)
{
    int32_t orders[2];
    if (!NrbReadInts(reader, 2, orders, "orders in U and V")) {
        return false;
    }
    s->orderU = orders[0];
    s->orderV = orders[1];
    if (s->orderU < 2 || s->orderU > NurbsMaxOrder || s->orderV < 2 || s->orderV > NurbsMaxOrder) {
        return NrbReject(reader, "orders %d %d are not both between 2 and %d", int(s->orderU),
                         int(s->orderV), int(NurbsMaxOrder));
    }

    // The knot counts come before the point counts, so they are bounded on their own first.
    const int32_t maxKnots = NurbsMaxControlPoints + NurbsMaxOrder;
    int32_t *knotCounts[2] = {&s->knotCountU, &s->knotCountV};
    float **knots[2] = {&s->knotsU, &s->knotsV};
    const char *countNames[2] = {"U knot count", "V knot count"};
    const char *knotNames[2] = {"U knots", "V knots"};
    for (int d = 0; d < 2; ++d) {
        if (!NrbReadInts(reader, 1, knotCounts[d], countNames[d])) {
            return false;
        }
        if (*knotCounts[d] < 4 || *knotCounts[d] > maxKnots) {
            return NrbReject(reader, "%s %d is not between 4 and %d", countNames[d],
                             int(*knotCounts[d]), int(maxKnots));
        }
        *knots[d] = NrbAllocFloats(*knotCounts[d]);
        if (!*knots[d]) {
            *outOfMemory = true;
            return false;
        }
        if (!NrbReadKnots(reader, *knotCounts[d], *knots[d], knotNames[d])) {
            return false;
        }
    }

    int32_t counts[2];
    if (!NrbReadInts(reader, 2, counts, "control point counts")) {
        return false;
    }
    s->pointsU = counts[0];
    s->pointsV = counts[1];
    if (s->pointsU < s->orderU || s->pointsV < s->orderV) {
        return NrbReject(reader, "%d x %d control points are fewer than the orders %d x %d",
                         int(s->pointsU), int(s->pointsV), int(s->orderU), int(s->orderV));
    }
    const int64_t pointCount = int64_t(s->pointsU) * int64_t(s->pointsV);
    if (pointCount > NurbsMaxControlPoints) {
        return NrbReject(reader, "%lld control points are more than the %d allowed",
                         (long long)pointCount, int(NurbsMaxControlPoints));
    }
    if (s->knotCountU != s->pointsU + s->orderU || s->knotCountV != s->pointsV + s->orderV) {
        return NrbReject(reader, "knot counts %d %d do not equal points + order (%d %d)",
                         int(s->knotCountU), int(s->knotCountV), int(s->pointsU + s->orderU),
                         int(s->pointsV + s->orderV));
    }

    s->points = NrbAllocFloats(pointCount * 3);
    s->weights = NrbAllocFloats(pointCount);
    if (!s->points || !s->weights) {
        *outOfMemory = true;
        return false;
    }
    for (int64_t i = 0; i < pointCount; ++i) {
        float values[4];
        if (!NrbReadFloats(reader, 4, values, "control point (x*w y*w z*w w)")) {
            return false;
        }
        if (!(values[3] > 0.0f)) {
            return NrbReject(reader, "the weight %g is not above 0", double(values[3]));
        }
        s->points[i * 3 + 0] = values[0];
        s->points[i * 3 + 1] = values[1];
        s->points[i * 3 + 2] = values[2];
        s->weights[i] = values[3];
    }

    s->uMin = s->knotsU[s->orderU - 1];
    s->uMax = s->knotsU[s->knotCountU - s->orderU];
    s->vMin = s->knotsV[s->orderV - 1];
    s->vMax = s->knotsV[s->knotCountV - s->orderV];
    if (!(s->uMin < s->uMax) || !(s->vMin < s->vMax)) {
        return NrbReject(reader, "the parameter domain [%g, %g] x [%g, %g] is empty",
                         double(s->uMin), double(s->uMax), double(s->vMin), double(s->vMax));
    }
    return true;
}

// Why a file would not open, from the errno the file table left: the platform's text for it
// (lower case, as the other reasons), with the file table's own refusals named plainly.
static void NrbOpenFailure(int error, char *reason, int32_t reasonSize)
{
    const char *text = nullptr;
    switch (error) {
    case 0:
        text = "cannot open the file";   // a file table that says nothing
        break;
    case EISDIR:
        text = "is a directory";
        break;
    case ENXIO:
        text = "not a regular file";
        break;
    default:
        text = std::strerror(error);
        break;
    }
    std::snprintf(reason, size_t(reasonSize), "%s", text);
    if (reason[0] >= 'A' && reason[0] <= 'Z') {
        reason[0] = char(reason[0] - 'A' + 'a');
    }
}

NurbsSurface *NrbReadSurface(const char *path, NrbReadStatus *status, char *reason,
                             int32_t reasonSize)
{
    FileFunctionTable *files = EngineGetFileFunctions();
    reason[0] = '\0';
    errno = 0;
    void *file = path ? files->fileOpen(path, "rt") : nullptr;
    if (!file) {
        *status = NrbReadCannotOpen;
        NrbOpenFailure(errno, reason, reasonSize);
        return nullptr;
    }
    NurbsSurface *surface = CreateSurfaceRecord();
    if (!surface) {
        files->fileClose(file);
        *status = NrbReadOutOfMemory;
        std::snprintf(reason, size_t(reasonSize), "out of memory");
        return nullptr;
    }
    NrbReader reader = {file, 0, {}, reason, reasonSize};
    bool outOfMemory = false;
    const bool valid = NrbReadBody(&reader, surface, &outOfMemory);
    files->fileClose(file);
    if (!valid) {
        DestroySurface(surface);
        *status = outOfMemory ? NrbReadOutOfMemory : NrbReadNotASurface;
        if (outOfMemory) {
            std::snprintf(reason, size_t(reasonSize), "out of memory");
        }
        return nullptr;
    }
    *status = NrbReadOk;
    return surface;
}
