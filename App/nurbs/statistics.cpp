// The viewer's statistics: the charset, the frame-rate count's record, the figures of the
// selected patch or the totals, and the read-out of the picked control point or the frame
// rate. Reads the controls' selection (controls.h), the settings (scene.h) and the totals
// (tessellate.h); depends on the charset toolkit and the camera's raster.
#include "App/nurbs/statistics.h"

#include <cstdio>
#include <cstring>

#include "App/nurbs/controls.h"
#include "App/nurbs/scene.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/nurbs/tessellate.h"
#include "App/skel/platform.h"
#include "engine/core/camera.h"
#include "engine/image/raster.h"

ViewerFrameCount ViewerFrames;
StatisticsState Statistics;

// The block's left edge is 22 characters in from the right; lines are a character high.
constexpr int32_t StatisticsColumns = 22;
constexpr int32_t StatisticsLineBytes = 160;

int32_t StatisticsCreateCharset()
{
    Statistics.charset = CharsetCreate(&StatisticsInk, &StatisticsPaper);
    return Statistics.charset != nullptr;
}

void StatisticsDestroyCharset()
{
    if (Statistics.charset) {
        CharsetDestroy(Statistics.charset);
        Statistics.charset = nullptr;
    }
}

char *StatisticsReadout(char *text, int32_t size)
{
    if (!text || size <= 0) {
        return text;
    }
    text[0] = '\0';
    const NurbsSurface *patch = ViewerSelection.patch;
    if (patch && ViewerSelection.pointPicked && patch->points && patch->weights &&
        patch->pickedColumn >= 0 && patch->pickedColumn < patch->pointsU &&
        patch->pickedRow >= 0 && patch->pickedRow < patch->pointsV) {
        const int32_t i = patch->pickedRow * patch->pointsU + patch->pickedColumn;
        const float w = patch->weights[i];
        const float scale = w != 0.0f ? 1.0f / w : 1.0f;
        const float *q = &patch->points[3 * i];
        std::snprintf(text, size_t(size), "(%d, %d) [%.3f, %.3f, %.3f: %.3f]",
                      patch->pickedColumn, patch->pickedRow, double(q[0] * scale),
                      double(q[1] * scale), double(q[2] * scale), double(w));
    } else if (ViewerSettings.fpsDisplay) {
        std::snprintf(text, size_t(size), "FPS: %03d", ViewerFrames.displayedRate);
    }
    return text;
}

void StatisticsNotice(const char *text, uint64_t durationMs)
{
    std::snprintf(Statistics.notice, sizeof Statistics.notice, "%s", text ? text : "");
    for (char &c : Statistics.notice) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    Statistics.noticeUntil = ReadTimeMs() + durationMs;
}

const char *StatisticsCurrentNotice()
{
    return ReadTimeMs() < Statistics.noticeUntil ? Statistics.notice : "";
}

// Text into the batch, which DrawStatistics empties in one draw once every line is in: the
// same quads an immediate print draws, without its allocation per line.
static void StatisticsPrint(const char *text, int32_t x, int32_t y)
{
    CharsetPrintBuffered(Statistics.charset, text, x, y, 0);
}

void DrawStatistics(Camera *camera)
{
    Raster *raster = camera ? CameraGetRaster(camera) : nullptr;
    if (!Statistics.charset || !raster) {
        return;
    }
    CharsetMetrics cell = {};
    CharsetGetMetrics(Statistics.charset, &cell);
    const int32_t width = RasterGetWidth(raster);
    const int32_t height = RasterGetHeight(raster);
    const int32_t x = width - StatisticsColumns * cell.width;
    char line[StatisticsLineBytes];
    const NurbsSurface *patch = ViewerSelection.patch;
    if (patch) {
        std::snprintf(line, sizeof line, "      Patch: #%d", patch->patchNumber);
        StatisticsPrint(line, x, 1 * cell.height);
        std::snprintf(line, sizeof line, "      Order: %d x %d", patch->orderU, patch->orderV);
        StatisticsPrint(line, x, 2 * cell.height);
        std::snprintf(line, sizeof line, "Control net: %d x %d", patch->pointsU, patch->pointsV);
        StatisticsPrint(line, x, 3 * cell.height);
        std::snprintf(line, sizeof line, " Resolution: %d x %d", patch->resU, patch->resV);
        StatisticsPrint(line, x, 4 * cell.height);
        std::snprintf(line, sizeof line, "  Triangles: %d", patch->triangleCount);
        StatisticsPrint(line, x, 6 * cell.height);
        std::snprintf(line, sizeof line, "   Vertices: %d", patch->vertexCount);
        StatisticsPrint(line, x, 7 * cell.height);
        std::snprintf(line, sizeof line, "  Two-sided: %s", patch->twoSided ? "Yes" : "No");
        StatisticsPrint(line, x, 8 * cell.height);
    } else {
        std::snprintf(line, sizeof line, "    Patches: %d", ViewerTotals.patchCount);
        StatisticsPrint(line, x, 1 * cell.height);
        std::snprintf(line, sizeof line, "  Triangles: %d", ViewerTotals.triangleCount);
        StatisticsPrint(line, x, 2 * cell.height);
        std::snprintf(line, sizeof line, "   Vertices: %d", ViewerTotals.vertexCount);
        StatisticsPrint(line, x, 3 * cell.height);
    }
    StatisticsReadout(line, int32_t(sizeof line));
    const int32_t length = int32_t(std::strlen(line));
    if (length > 0) {
        StatisticsPrint(line, width - (length + 2) * cell.width, height - 2 * cell.height);
    }
    // A notice too long for the window keeps its end, where a path has the file's name.
    const char *notice = StatisticsCurrentNotice();
    const int32_t room = cell.width > 0 ? width / cell.width - 2 : 0;
    int32_t noticeLength = int32_t(std::strlen(notice));
    if (noticeLength > 0 && room > 3) {
        char cut[StatisticsNoticeBytes];
        if (noticeLength > room) {
            std::snprintf(cut, sizeof cut, "...%s", notice + noticeLength - (room - 3));
            notice = cut;
            noticeLength = room;
        }
        StatisticsPrint(notice, width - (noticeLength + 2) * cell.width, height - 3 * cell.height);
    }
    CharsetFlush();
}
