// Platform stand-in for window-less tests (see platform_standin.h). Paths use the real
// conversion (sdlpath.cpp is linked beside this file).
#include "App/skel/tests/platform_standin.h"

#include <cstdio>

#include "App/skel/platform.h"
#include "App/skel/skeleton.h"

PlatformState Platform;
StandinPlatformRecord StandinPlatform;

void StandinPlatformReset()
{
    // A fresh record sets the clock, the counters and the watching answer to zero and the chooser
    // script to its defaults, so nothing a test recorded or scripted reaches the next one.
    StandinPlatform = StandinPlatformRecord{};
    // The chooser in use is kept by the skeleton, outside the record, so it has to be put back
    // separately.
    SkeletonSetDeviceChooser(PlatformChooseDevice);
}

int32_t SetWindowTitle(const char *text)
{
    StandinPlatform.titles.emplace_back(text ? text : "");
    return 1;
}

void ShowErrorMessage(const char *text)
{
    KeyEvent release = {0xff, 0xff};
    // The key-up reaches the handlers before the text is recorded, so code run by this dispatch
    // does not find the message in the list yet.
    DispatchKeyEvent(EventKeyUp, &release);
    StandinPlatform.messages.emplace_back(text ? text : "");
}

void LogErrorMessage(const char *text)
{
    StandinPlatform.logged.emplace_back(text ? text : "");
}

uint64_t ReadTimeMs()
{
    return StandinPlatform.now;
}

int32_t PlatformReadsStartupList()
{
    return 1;
}

Camera *PresentCamera(Camera *camera)
{
    ++StandinPlatform.presented;
    return camera;
}

int32_t PlatformSaveScreenshot(Camera *, char *path, int32_t pathSize, char *error,
                               int32_t errorSize)
{
    if (path && pathSize > 0) {
        path[0] = '\0';
    }
    if (error && errorSize > 0) {
        std::snprintf(error, size_t(errorSize), "the stand-in platform takes no pictures");
    }
    return 0;
}

int32_t PlatformWatchesFiles()
{
    return StandinPlatform.watching;
}

int32_t PlatformWatchFiles(const char *const *paths, int32_t count)
{
    // Cleared first, so the list holds the last set alone and not the sum of the calls.
    StandinPlatform.watched.clear();
    for (int32_t i = 0; i < count; ++i) {
        StandinPlatform.watched.emplace_back(paths[i] ? paths[i] : "");
    }
    return 1;
}

int32_t WarpMouse(float, float)
{
    return 1;
}

static void StandinRecordModes(const DeviceChoice *choice)
{
    // The names are copied because a pick may change the choice's list. One entry goes into each
    // of the two vectors, so equal indices describe the same moment.
    std::vector<std::string> modes;
    for (int32_t i = 0; i < choice->modeCount; ++i) {
        modes.emplace_back(choice->modes[i]);
    }
    StandinPlatform.chooserSeen.modeLists.push_back(modes);
    StandinPlatform.chooserSeen.currentModes.push_back(choice->currentMode);
}

int32_t PlatformChooseDevice(DeviceChoice *choice)
{
    StandinChooserSeen &seen = StandinPlatform.chooserSeen;
    const StandinChooserScript &script = StandinPlatform.chooser;
    ++seen.calls;
    seen.subsystems.clear();
    for (int32_t i = 0; i < choice->subsystemCount; ++i) {
        seen.subsystems.emplace_back(choice->subsystems[i]);
    }
    seen.currentSubsystem = choice->currentSubsystem;
    StandinRecordModes(choice);
    int32_t subsystem = choice->currentSubsystem;
    for (int32_t pick : script.picks) {
        // A refused pick (answer 0) keeps the subsystem chosen before it. Picks 1 and 2 answered 1
        // and 0 leave subsystem 1, with three mode lists recorded: the one at the start and one
        // after each pick.
        const int32_t answer = choice->subsystemPicked(choice, pick);
        seen.pickAnswers.push_back(answer);
        if (answer) {
            subsystem = pick;
        }
        StandinRecordModes(choice);
    }
    if (script.answer == DeviceChosen) {
        choice->chosenSubsystem = subsystem;
        // The current mode is read after the last pick, so a script mode of -1 takes what the list
        // shows by then.
        choice->chosenMode = script.mode >= 0 ? script.mode : choice->currentMode;
    }
    return script.answer;
}
