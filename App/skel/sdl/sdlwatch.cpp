// Following files for --watch: the followed set and its folder watches (PlatformWatchFiles),
// the non-blocking read of inotify events and the settled changes handed on as
// EventFileChanged (WatchPoll). Linux inotify only; depends on the skeleton's dispatcher and
// the platform's error log.
#include "App/skel/sdl/sdlwatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "App/skel/platform.h"
#include "App/skel/skeleton.h"

SdlWatchState SdlWatch = {0, -1, {}, {}, {}};

// Folders, not files, are watched: an editor that saves by writing a new file and renaming it
// over the old one would leave a watch on the file itself following the deleted inode. A
// finished write closes the file (IN_CLOSE_WRITE); a rename brings a new file in (IN_MOVED_TO).
// A new file that is written is closed too, so IN_CREATE adds nothing.
static const uint32_t WatchFolderMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR;

// One read takes many events, and always one with the longest name, which the kernel would
// otherwise refuse with EINVAL.
constexpr size_t WatchBufferBytes = 64 * 1024;
static_assert(WatchBufferBytes >= sizeof(inotify_event) + NAME_MAX + 1);

// A poll reads at most this many buffers, more than a full kernel queue holds (16384 events of
// the longest name are about 4.5 MB), so that a folder being written without pause cannot keep
// the main loop reading for ever; what is left is read on the next pass.
constexpr int32_t WatchMaxReadsPerPoll = 128;

void WatchStart(int32_t enabled)
{
    WatchStop();
    SdlWatch.enabled = enabled ? 1 : 0;
}

void WatchStop()
{
    if (SdlWatch.fd >= 0) {
        close(SdlWatch.fd);   // the kernel drops every watch of the fd with it
    }
    SdlWatch.fd = -1;
    SdlWatch.enabled = 0;
    SdlWatch.files.clear();
    SdlWatch.folders.clear();
    SdlWatch.told.clear();
}

int32_t PlatformWatchesFiles()
{
    return SdlWatch.enabled;
}

// The path split at its last "/" into folder and name; the name is empty for a path that ends
// in "/" (a folder).
static WatchedFile WatchSplitPath(const char *path)
{
    WatchedFile file = {path, ".", path, -1, 0, 0};
    const char *slash = std::strrchr(path, '/');
    if (slash) {
        file.folder = slash == path ? std::string("/") : std::string(path, size_t(slash - path));
        file.name = slash + 1;
    }
    return file;
}

static WatchedFile *WatchFindFile(std::vector<WatchedFile> &files, const std::string &path)
{
    for (WatchedFile &file : files) {
        if (file.path == path) {
            return &file;
        }
    }
    return nullptr;
}

static void WatchAddFailure(std::vector<std::string> *failures, const std::string &text)
{
    if (std::find(failures->begin(), failures->end(), text) == failures->end()) {
        failures->push_back(text);
    }
}

// The reason a folder cannot be watched, for the user: the kernel's answer for a full watch
// table reads "No space left on device", which sends one looking at the disk.
static std::string WatchReason(int error)
{
    if (error == ENOSPC) {
        return "the system's limit of inotify watches is reached (fs.inotify.max_user_watches)";
    }
    return std::strerror(error);
}

// Opens the inotify fd on first use; 1 when there is one. A failure is added to `failures`.
static int32_t WatchOpen(std::vector<std::string> *failures)
{
    if (SdlWatch.fd >= 0) {
        return 1;
    }
    SdlWatch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (SdlWatch.fd < 0) {
        WatchAddFailure(failures, std::string("--watch: cannot follow any file (") +
                                      std::strerror(errno) + ")");
        return 0;
    }
    return 1;
}

// The file with its folder's watch, or watch -1 with the reason added to `failures`.
static WatchedFile WatchFollowFile(const char *path, std::vector<std::string> *failures)
{
    WatchedFile file = WatchSplitPath(path);
    if (file.name.empty()) {
        WatchAddFailure(failures, "--watch: \"" + file.path + "\" names no file");
        return file;
    }
    file.watch = inotify_add_watch(SdlWatch.fd, file.folder.c_str(), WatchFolderMask);
    if (file.watch < 0) {
        const int error = errno;
        file.watch = -1;
        WatchAddFailure(failures, "--watch: cannot follow the files in \"" + file.folder +
                                      "\" (" + WatchReason(error) + ")");
    }
    return file;
}

static int32_t WatchFolderIndex(const std::vector<WatchedFolder> &folders, int32_t watch)
{
    for (size_t i = 0; i < folders.size(); ++i) {
        if (folders[i].watch == watch) {
            return int32_t(i);
        }
    }
    return -1;
}

// Each failure of this call goes to standard error unless the previous call had it too: the
// application names its whole set after every load, and one missing folder is told once.
static void WatchTellFailures(std::vector<std::string> failures)
{
    for (const std::string &text : failures) {
        if (std::find(SdlWatch.told.begin(), SdlWatch.told.end(), text) == SdlWatch.told.end()) {
            LogErrorMessage(text.c_str());
        }
    }
    SdlWatch.told = std::move(failures);
}

int32_t PlatformWatchFiles(const char *const *paths, int32_t count)
{
    if (!SdlWatch.enabled) {
        return 1;
    }
    std::vector<std::string> failures;
    int32_t result = 1;
    if (count < 0 || (count > 0 && !paths)) {
        count = 0;
        result = 0;
    }
    if (!WatchOpen(&failures)) {
        WatchTellFailures(std::move(failures));
        return 0;
    }

    // The new set first, so that a folder both sets use keeps its watch (the kernel hands the
    // same one back) and its queued events.
    std::vector<WatchedFile> files;
    std::vector<WatchedFolder> folders;
    for (int32_t i = 0; i < count; ++i) {
        if (!paths[i]) {
            result = 0;
            continue;
        }
        if (WatchFindFile(files, paths[i])) {
            continue;   // named twice: one change, handed on once
        }
        WatchedFile file = WatchFollowFile(paths[i], &failures);
        if (file.watch < 0) {
            result = 0;
        } else if (WatchFolderIndex(folders, file.watch) < 0) {
            folders.push_back({file.watch, file.folder});
        }
        // A change that was settling stays pending for a file that is still followed.
        const WatchedFile *old = WatchFindFile(SdlWatch.files, file.path);
        if (old && old->watch == file.watch) {
            file.pending = old->pending;
            file.lastEvent = old->lastEvent;
        }
        files.push_back(std::move(file));
    }
    for (const WatchedFolder &folder : SdlWatch.folders) {
        if (WatchFolderIndex(folders, folder.watch) < 0) {
            inotify_rm_watch(SdlWatch.fd, folder.watch);
        }
    }
    SdlWatch.files = std::move(files);
    SdlWatch.folders = std::move(folders);
    WatchTellFailures(std::move(failures));
    return result;
}

// A watch the kernel ended (its folder was deleted or its file system unmounted): its files
// are no longer followed until the application names them again.
static void WatchForgetFolder(int32_t watch)
{
    const int32_t index = WatchFolderIndex(SdlWatch.folders, watch);
    if (index < 0) {
        return;   // one this layer removed itself
    }
    SdlWatch.folders.erase(SdlWatch.folders.begin() + index);
    for (WatchedFile &file : SdlWatch.files) {
        if (file.watch == watch) {
            file.watch = -1;
        }
    }
}

static void WatchNoteEvent(const inotify_event *event, uint64_t now)
{
    if (event->mask & IN_Q_OVERFLOW) {
        // Events were lost, and with them which files changed: every file is read again.
        for (WatchedFile &file : SdlWatch.files) {
            file.pending = 1;
            file.lastEvent = now;
        }
        return;
    }
    if (event->mask & IN_IGNORED) {
        WatchForgetFolder(event->wd);
        return;
    }
    if (!(event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) || event->len == 0) {
        return;
    }
    // The name is padded with NULs to the record's alignment.
    const size_t length = strnlen(event->name, event->len);
    for (WatchedFile &file : SdlWatch.files) {
        if (file.watch == event->wd && file.name.size() == length &&
            std::memcmp(file.name.data(), event->name, length) == 0) {
            file.pending = 1;
            file.lastEvent = now;
        }
    }
}

// Every event the kernel holds, read until it has no more (or a poll's worth was read).
static void WatchReadEvents(uint64_t now)
{
    alignas(inotify_event) static char buffer[WatchBufferBytes];
    for (int32_t reads = 0; reads < WatchMaxReadsPerPoll; ++reads) {
        const ssize_t got = read(SdlWatch.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;   // EAGAIN: nothing more now
        }
        // The kernel writes whole records only; the bounds are checked all the same, so that a
        // short read can never make a name run past the data.
        const size_t end = size_t(got);
        size_t offset = 0;
        while (end - offset >= sizeof(inotify_event)) {
            const inotify_event *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            if (event->len > end - offset - sizeof(inotify_event)) {
                break;
            }
            WatchNoteEvent(event, now);
            offset += sizeof(inotify_event) + event->len;
        }
    }
}

void WatchPoll(uint64_t now)
{
    if (!SdlWatch.enabled || SdlWatch.fd < 0) {
        return;
    }
    WatchReadEvents(now);

    // The handler may replace the set (a reload names the files anew), so the settled paths are
    // copied out first and the set is never walked while a handler runs.
    std::vector<std::string> settled;
    for (WatchedFile &file : SdlWatch.files) {
        if (file.pending && now >= file.lastEvent + WatchSettleMs) {
            file.pending = 0;
            settled.push_back(file.path);
        }
    }
    for (const std::string &path : settled) {
        // An earlier handler of this poll may have stopped following it.
        if (WatchFindFile(SdlWatch.files, path)) {
            DispatchEvent(EventFileChanged, const_cast<char *>(path.c_str()));
        }
    }
}

uint64_t WatchWakeTime(uint64_t now)
{
    if (!SdlWatch.enabled || SdlWatch.files.empty()) {
        return UINT64_MAX;
    }
    uint64_t wake = now + WatchPollMs;
    for (const WatchedFile &file : SdlWatch.files) {
        if (file.pending) {
            wake = std::min(wake, file.lastEvent + WatchSettleMs);
        }
    }
    return wake;
}
