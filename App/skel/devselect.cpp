// Device and display-mode selection, the skeleton's default for EventSelectDevice: the opened
// driver's subsystems and modes are offered through the platform's chooser, the choice is used
// in the engine, and a full-screen mode becomes the client size. Owns the selection state; the
// chooser sees only the texts it is handed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "App/skel/platform.h"
#include "App/skel/skeleton.h"
#include "engine/core/engine.h"

// The names as the chooser shows them, and the mode texts of the current subsystem. Process-wide
// because the chooser calls back into it while it runs.
struct DeviceSelectionState {
    int32_t subsystemCount;
    char names[DeviceChoiceMaxSubsystems][EngineSubsystemNameSize];
    std::vector<std::string> modeTexts;
    std::vector<const char *> modePointers;
    int32_t cancelled;
};

static DeviceSelectionState Selection;

// The platform's, handed over rather than called by name: the platform layer sits above the
// skeleton and calls into it.
static DeviceChooser Chooser;

void SkeletonSetDeviceChooser(DeviceChooser chooser)
{
    Chooser = chooser;
}

int32_t SkeletonDeviceSelectionCancelled()
{
    return Selection.cancelled;
}

void SkeletonClearDeviceSelectionCancel()
{
    Selection.cancelled = 0;
}

static std::string DeviceModeText(const DisplayMode &mode)
{
    // The sizes are shown unsigned, whatever the driver wrote.
    char text[80];
    std::snprintf(text, sizeof text, "%u x %u x %u %s", unsigned(uint32_t(mode.width)),
                  unsigned(uint32_t(mode.height)), unsigned(uint32_t(mode.depth)),
                  (mode.flags & DisplayModeFullScreen) ? "(Fullscreen)" : "");
    return text;
}

// The current subsystem's modes in the engine's order. The list ends at the first mode the
// driver cannot describe, so that a text's position is always its mode index.
static void DeviceListModes(DeviceChoice *choice)
{
    Selection.modeTexts.clear();
    Selection.modePointers.clear();
    const int32_t count = EngineGetNumModes();
    for (int32_t i = 0; i < count; ++i) {
        DisplayMode mode;
        if (!EngineGetModeInfo(&mode, i)) {
            break;
        }
        Selection.modeTexts.push_back(DeviceModeText(mode));
    }
    for (const std::string &text : Selection.modeTexts) {
        Selection.modePointers.push_back(text.c_str());
    }
    choice->modeCount = int32_t(Selection.modePointers.size());
    choice->modes = Selection.modePointers.data();
    const int32_t current = EngineGetCurrentMode();
    choice->currentMode = current >= 0 && current < choice->modeCount ? current : 0;
}

// The chooser's callback: another subsystem is used in the engine at once, and its modes replace
// the list. A subsystem the engine refuses leaves everything as it was.
static int32_t DeviceSubsystemPicked(DeviceChoice *choice, int32_t subsystem)
{
    if (subsystem < 0 || subsystem >= choice->subsystemCount || !EngineSetSubsystem(subsystem)) {
        return 0;
    }
    choice->currentSubsystem = subsystem;
    DeviceListModes(choice);
    return 1;
}

// At most 16 names, each terminated within its 80 bytes whatever the driver wrote; a name the
// driver cannot give stays empty.
static int32_t DeviceReadSubsystems()
{
    int32_t count = EngineGetNumSubsystems();
    if (count <= 0) {
        return 0;
    }
    if (count > DeviceChoiceMaxSubsystems) {
        count = DeviceChoiceMaxSubsystems;
    }
    for (int32_t i = 0; i < count; ++i) {
        char *name = Selection.names[i];
        std::memset(name, 0, EngineSubsystemNameSize);
        if (!EngineGetSubsystemInfo(name, i)) {
            name[0] = '\0';
        }
        name[EngineSubsystemNameSize - 1] = '\0';
    }
    Selection.subsystemCount = count;
    return count;
}

// Shows the chooser; 1 with the choice made, 0 when the user cancelled. A chooser that cannot
// show leaves the current subsystem and mode chosen, as OK on what it offers would.
static int32_t DeviceAskUser(DeviceChoice *choice)
{
    DeviceListModes(choice);
    choice->chosenSubsystem = choice->currentSubsystem;
    choice->chosenMode = choice->currentMode;
    const int32_t answer = Chooser ? Chooser(choice) : DeviceChooserUnavailable;
    if (answer == DeviceCancelled) {
        Selection.cancelled = 1;
        return 0;
    }
    if (answer != DeviceChosen) {
        choice->chosenSubsystem = choice->currentSubsystem;
        choice->chosenMode = EngineGetCurrentMode();
    }
    return 1;
}

int32_t SelectDevice(int32_t modeSelectionFlag)
{
    Selection.cancelled = 0;
    if (EngineGetState() != EngineOpened) {
        return 0;   // the driver's lists exist only between its open and its start
    }
    const int32_t count = DeviceReadSubsystems();
    if (count == 0) {
        return 0;
    }
    DeviceChoice choice = {};
    choice.subsystemCount = count;
    for (int32_t i = 0; i < count; ++i) {
        choice.subsystems[i] = Selection.names[i];
    }
    const int32_t current = EngineGetCurrentSubsystem();
    choice.currentSubsystem = current >= 0 && current < count ? current : 0;
    choice.subsystemPicked = DeviceSubsystemPicked;
    choice.chosenSubsystem = choice.currentSubsystem;
    choice.chosenMode = EngineGetCurrentMode();
    if (modeSelectionFlag && !DeviceAskUser(&choice)) {
        return 0;
    }
    // The chooser already switched subsystems as the user picked them; these calls confirm both
    // choices, and either refusal ends the start.
    if (!EngineSetSubsystem(choice.chosenSubsystem) || !EngineSetMode(choice.chosenMode)) {
        return 0;
    }
    DisplayMode mode;
    if (EngineGetModeInfo(&mode, EngineGetCurrentMode()) && (mode.flags & DisplayModeFullScreen)) {
        Skeleton.clientWidth = mode.width;
        Skeleton.clientHeight = mode.height;
        Platform.fullScreen = 1;
    }
    return 1;
}
