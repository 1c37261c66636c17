// A stand-in for the platform layer in tests that run without a window: it records titles and
// error messages instead of showing them, its clock is set by the test, and its device chooser
// answers from a script and records what it was shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "App/skel/platform.h"

// What the stand-in chooser does when asked: it picks the listed subsystems in turn (as a user
// changing the first list would), then answers; on DeviceChosen it chooses `mode`, or the mode
// the list shows as current when `mode` is -1.
struct StandinChooserScript {
    int32_t answer = DeviceChosen;
    std::vector<int32_t> picks;
    int32_t mode = -1;
};

// What the stand-in chooser was shown: the subsystem names and the current one at the start,
// then the mode list at the start and after every pick, with each pick's answer.
struct StandinChooserSeen {
    int32_t calls = 0;
    std::vector<std::string> subsystems;
    int32_t currentSubsystem = -1;
    std::vector<std::vector<std::string>> modeLists;
    std::vector<int32_t> currentModes;
    std::vector<int32_t> pickAnswers;
};

struct StandinPlatformRecord {
    std::vector<std::string> titles;     // every SetWindowTitle text, in order
    std::vector<std::string> messages;   // every ShowErrorMessage text, in order
    std::vector<std::string> logged;     // every LogErrorMessage text, in order
    uint64_t now;                        // what ReadTimeMs returns
    int32_t presented;                   // PresentCamera calls
    int32_t watching;                    // what PlatformWatchesFiles answers
    std::vector<std::string> watched;    // the last set PlatformWatchFiles was given
    StandinChooserScript chooser;        // how PlatformChooseDevice answers
    StandinChooserSeen chooserSeen;      // what it was shown
};

extern StandinPlatformRecord StandinPlatform;

void StandinPlatformReset();
