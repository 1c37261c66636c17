// The viewer's on-screen statistics: the charset they are printed with, the frame-rate count
// behind the "FPS" read-out, and DrawStatistics, which prints the selected patch's figures (or
// the totals over all patches) in the top-right corner, one read-out near the bottom (the
// picked control point, else the frame rate) and, above it, a passing notice.
#pragma once

#include <cstdint>

#include "engine/core/colour.h"
#include "engine/toolkits/charset.h"

struct Camera;

// Frame-rate counting (written by the viewer's frame, read by DrawStatistics).
struct ViewerFrameCount {
    int32_t frames;           // frames since the reference time
    int32_t displayedRate;    // frames of the last full second
    uint64_t referenceTime;   // start of the current second; 0 before the first frame
};

extern ViewerFrameCount ViewerFrames;

// Longest notice kept, terminator included.
constexpr int32_t StatisticsNoticeBytes = 512;

// The statistics charset, light grey on a transparent box; made and destroyed with the viewer's
// scene, null while not made. The notice is a line that tells of a save, a screenshot or a
// reload for a while (StatisticsNotice).
struct StatisticsState {
    Charset *charset;
    char notice[StatisticsNoticeBytes];
    uint64_t noticeUntil;     // ReadTimeMs() when the notice goes
};

extern StatisticsState Statistics;

// The statistics' colours.
constexpr RGBA StatisticsInk = {200, 200, 200, 255};
constexpr RGBA StatisticsPaper = {64, 64, 64, 0};

// Makes the charset (once the charset toolkit is open); 1, or 0 when it cannot be made.
int32_t StatisticsCreateCharset();
// Destroys the charset's raster when one was made.
void StatisticsDestroyCharset();

// Prints the statistics into the camera's frame buffer, inside its update. The selection is
// the controls' (controls.h); with no patch selected, the totals over every patch. Nothing
// without the charset or a frame buffer.
void DrawStatistics(Camera *camera);

// Shows the text (one line, cut to StatisticsNoticeBytes) above the read-out for `durationMs`
// from now, in place of the notice before it.
void StatisticsNotice(const char *text, uint64_t durationMs);
// The notice while it shows, else an empty text.
const char *StatisticsCurrentNotice();

// The read-out line near the bottom, as DrawStatistics prints it: the picked control point's
// column, row, Cartesian position and weight, else with FPS display on the displayed frame
// rate, else nothing (an empty text). Writes at most `size` bytes; `text` back.
char *StatisticsReadout(char *text, int32_t size);
