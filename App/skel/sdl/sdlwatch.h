// Files followed on disk for --watch, through Linux inotify: the state block, the poll the main
// loop calls each pass and the time the loop may sleep until. PlatformWatchesFiles and
// PlatformWatchFiles (platform.h) are defined here too. No SDL: the poll hands changes on
// through the skeleton's DispatchEvent, and failures go to LogErrorMessage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A change is handed on once its file has had no event for this long. An editor saves in
// several steps (truncate and write, or write a temporary file and rename it over), and a
// program that writes the file in pieces closes it more than once; all of that is one change,
// and the viewer should read the file once, after the last step.
constexpr uint64_t WatchSettleMs = 100;

// The longest the main loop sleeps between two polls while files are followed. The inotify fd
// is never waited on (SDL's wait cannot include it), so this bounds how late an event is seen,
// and with it how far past its settle time a change can be handed on.
constexpr uint64_t WatchPollMs = 50;

struct WatchedFile {
    std::string path;      // as the application named it; the payload of EventFileChanged
    std::string folder;    // the path before its last "/": "." without one, "/" at the root
    std::string name;      // the path after its last "/", as inotify names it in events
    int32_t watch;         // the folder's inotify watch, -1 while the folder is not watched
    int32_t pending;       // an event came and has not yet been handed on
    uint64_t lastEvent;    // the poll time of its latest event
};

// One inotify watch per folder. Two spellings of one folder ("." and its full path) get the
// same watch from the kernel, so folders are told apart by the watch, not by their text.
struct WatchedFolder {
    int32_t watch;
    std::string folder;    // the first spelling that made the watch, for messages
};

// Written only by the platform layer: `enabled` by PlatformRun (WatchStart) and WatchStop, the
// rest by sdlwatch.cpp.
struct SdlWatchState {
    int32_t enabled;                     // --watch was given and the run has not ended
    int32_t fd;                          // inotify (non-blocking), -1 until first needed
    std::vector<WatchedFile> files;      // the followed set, each path once
    std::vector<WatchedFolder> folders;  // the watches the files use, each once
    std::vector<std::string> told;       // the failures of the last PlatformWatchFiles, already
                                         // on standard error, so that the same set is not told
                                         // again on every reload
};

extern SdlWatchState SdlWatch;

// Turns following on (--watch) or off for this run; no file is followed yet.
void WatchStart(int32_t enabled);

// Reads every pending inotify event without blocking, then hands on each followed file whose
// last event is WatchSettleMs old at `now` as EventFileChanged with its path, once per settled
// burst. The handler may replace the followed set. Does nothing without --watch.
void WatchPoll(uint64_t now);

// The latest time, at `now`, the main loop may sleep until before the next WatchPoll: a poll
// interval ahead, or a pending file's settle time when that comes sooner. UINT64_MAX when no
// file is followed.
uint64_t WatchWakeTime(uint64_t now);

// Ends following for the run: every watch and the inotify fd go; later calls to
// PlatformWatchFiles do nothing.
void WatchStop();
