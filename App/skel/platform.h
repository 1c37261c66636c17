// The services the platform layer offers the skeleton and the application: its run, window
// title, the error box, the millisecond clock, presentation, screenshots, followed files, mouse
// warping and path conversion, plus the platform's process-wide state. The SDL platform layer
// (App/skel/sdl) implements them; tests may link a stand-in of their own instead.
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

// Writes the camera's frame buffer as drawn (read before its presentation, so with everything
// the frame put in it) as a PNG in the user's pictures folder: $XDG_PICTURES_DIR, else the
// desktop's pictures folder (user-dirs.dirs), else ~/Pictures when it exists, else the current
// folder (by its full name); a folder that is not there is passed over, none is made. The name
// is nurbs-YYYYMMDD-HHMMSS.png in local time (-2, -3, ... up to -99 before ".png" when that
// name is taken); the picture goes to a temporary file in the same folder given its name at
// the end without replacing a file, so that no partial file is left and none is lost. 1 with
// the written path in `path`; 0 with the reason in `error` ("cannot write PATH: REASON") and no
// file written, also when the path does not fit in `path`. Both texts are cut to their sizes;
// nothing is printed (the caller tells the user).
int32_t PlatformSaveScreenshot(Camera *camera, char *path, int32_t pathSize, char *error,
                               int32_t errorSize);

// Files followed on disk (--watch). The application names the files it shows after each load;
// the platform's main loop looks for changes without blocking and hands each changed file on
// as EventFileChanged with the path as it was named, once the file has been quiet for a short
// while (an editor's save is one change, not several).
// 1 when the files are followed (--watch was given), else 0.
int32_t PlatformWatchesFiles();
// Replaces the followed set with these paths; 1, or 0 when some could not be followed (each
// such failure is told on standard error once; the rest are followed). Without --watch it
// does nothing and gives 1.
int32_t PlatformWatchFiles(const char *const *paths, int32_t count);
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
