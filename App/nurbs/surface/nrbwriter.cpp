// The ".nrb" writer: NrbWriteSurface checks a patch as the reader would check its file, then
// writes it in its source's units to a temporary file beside the target and renames it over.
// Depends on the record, the placement arithmetic of nurbseval and the engine's memory; files
// through POSIX (see the header).
#include "App/nurbs/surface/nrbwriter.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "App/nurbs/surface/nurbseval.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "engine/core/memory.h"
#include "engine/core/tempfile.h"

static bool NrbRefuse(char *reason, int32_t reasonSize, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, size_t(reasonSize), format, args);
    va_end(args);
    return false;
}

// "what: " and the system's text for `error`, lower case as the reader's reasons are.
static void NrbSystemFailure(char *reason, int32_t reasonSize, const char *what, int error)
{
    std::snprintf(reason, size_t(reasonSize), "%s: %s", what, std::strerror(error));
    const size_t start = std::strlen(what) + 2;
    if (start < size_t(reasonSize) && reason[start] >= 'A' && reason[start] <= 'Z') {
        reason[start] = char(reason[start] - 'A' + 'a');
    }
}

// ---------------------------------------------------------------------------------------------
// The checks: everything the reader refuses is refused here, so a written file always reads.

static bool NrbCheckShape(const NurbsSurface *s, char *reason, int32_t reasonSize)
{
    if (s->orderU < 2 || s->orderU > NurbsMaxOrder || s->orderV < 2 || s->orderV > NurbsMaxOrder) {
        return NrbRefuse(reason, reasonSize, "orders %d %d are not both between 2 and %d",
                         int(s->orderU), int(s->orderV), int(NurbsMaxOrder));
    }
    if (s->pointsU < s->orderU || s->pointsV < s->orderV) {
        return NrbRefuse(reason, reasonSize,
                         "%d x %d control points are fewer than the orders %d x %d",
                         int(s->pointsU), int(s->pointsV), int(s->orderU), int(s->orderV));
    }
    const int64_t pointCount = int64_t(s->pointsU) * int64_t(s->pointsV);
    if (pointCount > NurbsMaxControlPoints) {
        return NrbRefuse(reason, reasonSize, "%lld control points are more than the %d allowed",
                         (long long)pointCount, int(NurbsMaxControlPoints));
    }
    if (int64_t(s->knotCountU) != int64_t(s->pointsU) + s->orderU ||
        int64_t(s->knotCountV) != int64_t(s->pointsV) + s->orderV) {
        return NrbRefuse(reason, reasonSize,
                         "knot counts %d %d do not equal points + order (%d %d)",
                         int(s->knotCountU), int(s->knotCountV), int(s->pointsU + s->orderU),
                         int(s->pointsV + s->orderV));
    }
    if (!s->knotsU || !s->knotsV || !s->points || !s->weights) {
        return NrbRefuse(reason, reasonSize, "the patch has no knots or control points");
    }
    return true;
}

static bool NrbCheckKnots(const float *knots, int32_t count, const char *direction, char *reason,
                          int32_t reasonSize)
{
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(knots[i])) {
            return NrbRefuse(reason, reasonSize, "%s knot %d is not finite", direction, int(i));
        }
        if (i > 0 && knots[i] < knots[i - 1]) {
            return NrbRefuse(reason, reasonSize, "%s knots decrease at knot %d", direction, int(i));
        }
    }
    return true;
}

static bool NrbCheckDomain(const NurbsSurface *s, char *reason, int32_t reasonSize)
{
    const float uMin = s->knotsU[s->orderU - 1];
    const float uMax = s->knotsU[s->knotCountU - s->orderU];
    const float vMin = s->knotsV[s->orderV - 1];
    const float vMax = s->knotsV[s->knotCountV - s->orderV];
    if (!(uMin < uMax) || !(vMin < vMax)) {
        return NrbRefuse(reason, reasonSize, "the parameter domain [%g, %g] x [%g, %g] is empty",
                         double(uMin), double(uMax), double(vMin), double(vMax));
    }
    return true;
}

static bool NrbCheckPlacement(const NurbsSurface *s, char *reason, int32_t reasonSize)
{
    if (!std::isfinite(s->placementScale) || !(s->placementScale > 0.0f)) {
        return NrbRefuse(reason, reasonSize,
                         "the placement scale %g is not a finite number above 0",
                         double(s->placementScale));
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(s->placementOffset[axis])) {
            return NrbRefuse(reason, reasonSize, "the placement offset is not finite");
        }
    }
    return true;
}

// Homogeneous coordinate `axis` of point i in the source's units. The placement is undone in
// double (shown / scale + offset * w), but that inverts the exact move, not the float one the
// fit made, and so would turn the source's 0 into -3.2e-08 and its 1 into 0.99999994. So the
// value is the plainest float the placement takes to exactly the stored one: 0, or the undone
// value to the fewest significant digits that do. A point the fit moved once and nobody edited
// comes back as it was in the file, and a saved edit changes no other line. Without such a
// value (an edited point, a placement of several fits) it is the undone value, rounded once.
// A placement of offset 0 and scale 1 moved nothing: the stored value is the source's.
static float NrbSourceValue(const NurbsSurface *s, int64_t i, int axis)
{
    const float stored = s->points[3 * i + axis];
    const float w = s->weights[i];
    const float *offset = s->placementOffset;
    const float scale = s->placementScale;
    if (scale == 1.0f && offset[0] == 0.0f && offset[1] == 0.0f && offset[2] == 0.0f) {
        return stored;
    }
    const double undone = double(stored) / double(scale) + double(offset[axis]) * double(w);
    const float nearest = float(undone);
    if (!std::isfinite(nearest)) {
        return nearest;
    }
    if (NurbsPlacedCoordinate(offset, scale, axis, 0.0f, w) == stored) {
        return 0.0f;
    }
    for (int digits = 1; digits < 9; ++digits) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*g", digits, undone);
        const float candidate = std::strtof(text, nullptr);
        if (std::isfinite(candidate) &&
            NurbsPlacedCoordinate(offset, scale, axis, candidate, w) == stored) {
            return candidate;
        }
    }
    return nearest;
}

static bool NrbCheckPoints(const NurbsSurface *s, char *reason, int32_t reasonSize)
{
    const int64_t count = int64_t(s->pointsU) * int64_t(s->pointsV);
    for (int64_t i = 0; i < count; ++i) {
        const int column = int(i % s->pointsU);
        const int row = int(i / s->pointsU);
        const float w = s->weights[i];
        if (!std::isfinite(w) || !(w > 0.0f)) {
            return NrbRefuse(reason, reasonSize,
                             "the weight %g of control point (%d, %d) is not a finite number "
                             "above 0", double(w), column, row);
        }
        for (int axis = 0; axis < 3; ++axis) {
            if (!std::isfinite(s->points[3 * i + axis])) {
                return NrbRefuse(reason, reasonSize, "control point (%d, %d) is not finite",
                                 column, row);
            }
            if (!std::isfinite(NrbSourceValue(s, i, axis))) {
                return NrbRefuse(reason, reasonSize,
                                 "control point (%d, %d) is beyond float range in the file's "
                                 "units", column, row);
            }
        }
    }
    return true;
}

static bool NrbCheckSurface(const NurbsSurface *s, char *reason, int32_t reasonSize)
{
    return NrbCheckShape(s, reason, reasonSize) &&
           NrbCheckKnots(s->knotsU, s->knotCountU, "U", reason, reasonSize) &&
           NrbCheckKnots(s->knotsV, s->knotCountV, "V", reason, reasonSize) &&
           NrbCheckDomain(s, reason, reasonSize) && NrbCheckPlacement(s, reason, reasonSize) &&
           NrbCheckPoints(s, reason, reasonSize);
}

// ---------------------------------------------------------------------------------------------
// The text and the file.

static bool NrbReadsBackAs(const char *text, float value)
{
    const float back = std::strtof(text, nullptr);
    return std::memcmp(&back, &value, sizeof value) == 0;
}

// The fewest significant digits (at most 9, which carry every float) that read back, as the
// reader reads them, to exactly `value`: 0.12 rather than 0.119999997, -0 kept. A whole number
// such as 10 is written so, not as 1e+01, while 9 digits allow.
static const char *NrbNumberText(float value, char *text, size_t size)
{
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, size, "%.*g", digits, double(value));
        if (digits < 9 && !NrbReadsBackAs(text, value)) {
            continue;
        }
        for (int more = digits + 1; std::strchr(text, 'e') && more <= 9; ++more) {
            char plain[32];
            std::snprintf(plain, sizeof plain, "%.*g", more, double(value));
            if (!std::strchr(plain, 'e') && NrbReadsBackAs(plain, value)) {
                std::snprintf(text, size, "%s", plain);
            }
        }
        break;
    }
    return text;
}

// The patch as text; false (errno set) at the first write that fails.
static bool NrbEmit(FILE *file, const NurbsSurface *s)
{
    if (std::fprintf(file, "%d %d\n", int(s->orderU), int(s->orderV)) < 0) {
        return false;
    }
    char text[4][32];
    const int32_t counts[2] = {s->knotCountU, s->knotCountV};
    const float *knots[2] = {s->knotsU, s->knotsV};
    for (int d = 0; d < 2; ++d) {
        if (std::fprintf(file, "%d\n", int(counts[d])) < 0) {
            return false;
        }
        for (int32_t i = 0; i < counts[d]; ++i) {
            if (std::fprintf(file, "%s\n", NrbNumberText(knots[d][i], text[0], 32)) < 0) {
                return false;
            }
        }
    }
    if (std::fprintf(file, "%d %d\n", int(s->pointsU), int(s->pointsV)) < 0) {
        return false;
    }
    const int64_t count = int64_t(s->pointsU) * int64_t(s->pointsV);
    for (int64_t i = 0; i < count; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            NrbNumberText(NrbSourceValue(s, i, axis), text[axis], 32);
        }
        NrbNumberText(s->weights[i], text[3], 32);
        if (std::fprintf(file, "%s %s %s %s\n", text[0], text[1], text[2], text[3]) < 0) {
            return false;
        }
    }
    return true;
}

// Writes the checked patch through the temporary file and renames it over `path`.
static bool NrbReplaceFile(const NurbsSurface *s, const char *path, char *temporary,
                           size_t size, char *reason, int32_t reasonSize)
{
    const int fd = TemporaryFileCreate(path, temporary, size);
    if (fd < 0) {
        NrbSystemFailure(reason, reasonSize, "cannot create a file in its folder", errno);
        return false;
    }
    FILE *file = fdopen(fd, "w");
    if (!file) {
        const int error = errno;
        close(fd);
        unlink(temporary);
        NrbSystemFailure(reason, reasonSize, "cannot write the file", error);
        return false;
    }
    // Synced before the rename: otherwise a crash soon after could leave the name pointing at a
    // file whose text never reached the disk, losing the old version as well as the new.
    errno = 0;
    bool written = NrbEmit(file, s) && std::fflush(file) == 0 &&
                   (fsync(fd) == 0 || errno == EINVAL);
    int error = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlink(temporary);
        NrbSystemFailure(reason, reasonSize, "cannot write the file", error ? error : EIO);
        return false;
    }
    if (std::rename(temporary, path) != 0) {
        error = errno;
        unlink(temporary);
        NrbSystemFailure(reason, reasonSize, "cannot replace the file", error);
        return false;
    }
    return true;
}

int32_t NrbWriteSurface(const NurbsSurface *surface, const char *path, char *reason,
                        int32_t reasonSize)
{
    reason[0] = '\0';
    if (!surface || !path || !path[0]) {
        NrbRefuse(reason, reasonSize, !surface ? "no patch to write" : "no file name");
        return 0;
    }
    if (!NrbCheckSurface(surface, reason, reasonSize)) {
        return 0;
    }
    const size_t size = std::strlen(path) + TemporaryFileSuffixBytes + 1;
    char *temporary = static_cast<char *>(EngineAlloc(size));
    if (!temporary) {
        NrbRefuse(reason, reasonSize, "out of memory");
        return 0;
    }
    const bool replaced = NrbReplaceFile(surface, path, temporary, size, reason, reasonSize);
    EngineFree(temporary);
    return replaced ? 1 : 0;
}
