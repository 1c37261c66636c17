// The viewer's application layer: its answer to each skeleton event, its settings, start-up,
// frame and shutdown.
#pragma once

#include <cstdint>

// Settings the user changes through the menu; new patches take their resolutions from here.
struct ViewerSettingsRecord {
    int32_t uRes;
    int32_t vRes;
    int32_t uvRes;
};

extern ViewerSettingsRecord ViewerSettings;

// Frame-rate counting (written by ViewerFrame).
struct ViewerFrameCount {
    int32_t frames;           // frames since the reference time
    int32_t displayedRate;    // frames of the last full second
    uint64_t referenceTime;   // start of the current second; 0 before the first frame
};

extern ViewerFrameCount ViewerFrames;

int32_t ViewerEventHandler(int32_t code, void *payload);
int32_t ViewerSetDefaults();
int32_t ViewerStart(void *window);
void ViewerStop();
void ViewerFrame();
