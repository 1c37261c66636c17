// The services the platform layer offers the skeleton and the application: its run, window
// title, the error box, the millisecond clock, presentation, mouse warping and path conversion,
// plus the platform's process-wide state. The SDL platform layer (App/skel/sdl) implements them; tests
// may link a stand-in of their own instead.
#pragma once

#include <cstdint>

struct Camera;

struct PlatformState {
    void *window;              // the main window (SDL_Window*), the one place it is held
    int32_t fullScreen;        // set by device selection for a full-screen mode
    float lastMouseX;          // client coordinates of the last mouse move
    float lastMouseY;
    uint64_t lastFrameTime;    // ReadTimeMs() at the last paced frame deadline
};

extern PlatformState Platform;

// The platform's whole life: window, engine start-up through the skeleton's events, the main
// loop and shutdown; returns the process's exit code. The application's entry point calls it
// once, after SkeletonSetEventHandler.
int PlatformRun(int argc, char **argv);

// Texts that are not UTF-8 (a file's name, say) are shown with U+FFFD for their bad bytes, in
// the title as in the boxes and on standard error.
int32_t SetWindowTitle(const char *text);

// Drops any held key (a key-up with index and code 0xff), writes the text to standard error
// as LogErrorMessage does, then shows a modal error box captioned with the window title.
void ShowErrorMessage(const char *text);

// Writes "title: text" as one line to standard error alone (line breaks become spaces), for a
// failure the user is not shown in a box.
void LogErrorMessage(const char *text);

// 1 when the application reads its start-up list at start; 0 for a snapshot of the files named
// on the command line, which shows those alone.
int32_t PlatformReadsStartupList();

// Monotonic milliseconds; 64 bits so that the clock never wraps.
uint64_t ReadTimeMs();

Camera *PresentCamera(Camera *camera);
int32_t WarpMouse(float x, float y);

// Device and display-mode choice: what the chooser offers and what the user chose. The skeleton
// fills it from the engine; the chooser sees no engine.
constexpr int32_t DeviceChoiceMaxSubsystems = 16;

struct DeviceChoice {
    int32_t subsystemCount;                               // 1 to 16
    const char *subsystems[DeviceChoiceMaxSubsystems];    // names, terminated, 79 bytes at most
    int32_t currentSubsystem;                             // selected when the chooser opens
    int32_t modeCount;                                    // of the current subsystem
    const char *const *modes;                             // their texts, owned by the skeleton
    int32_t currentMode;                                  // selected when the list is filled
    // Another subsystem picked while the chooser shows: the skeleton uses it in the engine at
    // once and refills modeCount, modes and currentMode. 1, or 0 when the engine refused it
    // (the lists stay as they were).
    int32_t (*subsystemPicked)(DeviceChoice *choice, int32_t subsystem);
    void *owner;                                          // the skeleton's
    int32_t chosenSubsystem;                              // written when the answer is chosen
    int32_t chosenMode;
};

enum DeviceChoiceAnswer : int32_t {
    DeviceChosen = 1,
    DeviceCancelled = 0,        // EXIT, Escape, the close button or an interrupt
    DeviceChooserUnavailable = -1,   // no chooser can show (start as with "-vms")
};

// Shows the modal chooser over `choice` and answers what the user did. The platform hands it to
// the skeleton (SkeletonSetDeviceChooser) when it starts.
int32_t PlatformChooseDevice(DeviceChoice *choice);

// A copy of the path in the platform's form (the engine's allocator), or null; free it with
// FreePlatformPath, which ignores null.
char *MakePlatformPath(const char *path);
void FreePlatformPath(char *path);
