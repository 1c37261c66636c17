// The viewer's writing: the edited path beside a source, the save of every edited patch through
// the ".nrb" writer, and the screenshot request the frame takes once it has drawn. Depends on
// the scene's list, the writer, the statistics' notice line and the platform's boxes, log and
// pictures.
#include "App/nurbs/saving.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "App/nurbs/scene.h"
#include "App/nurbs/statistics.h"
#include "App/nurbs/surface/nrbwriter.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/skel/platform.h"

// A path in a message or a notice: the whole of it, as the platform takes care of bad bytes.
constexpr int32_t SavePathBytes = 4096;
constexpr int32_t SaveMessageBytes = SavePathBytes + 512;

static bool EndsWithNrb(const char *name, size_t length)
{
    if (length < 4) {
        return false;
    }
    const char *end = name + length - 4;
    return end[0] == '.' && (end[1] == 'n' || end[1] == 'N') && (end[2] == 'r' || end[2] == 'R') &&
           (end[3] == 'b' || end[3] == 'B');
}

int32_t EditedPathFor(const char *source, char *path, int32_t size)
{
    if (!source || !path || size <= 0) {
        return 0;
    }
    const size_t length = std::strlen(source);
    const size_t stem = EndsWithNrb(source, length) ? length - 4 : length;
    const int written = std::snprintf(path, size_t(size), "%.*s-edited.nrb", int(stem), source);
    if (written < 0 || written >= size) {
        path[0] = '\0';
        return 0;
    }
    return 1;
}

// One patch to its edited path; 1, or 0 with the message for the user in `message`.
static int32_t SavePatch(NurbsSurface *patch, char *saved, char *message, int32_t messageSize)
{
    if (!EditedPathFor(patch->sourcePath, saved, SavePathBytes)) {
        std::snprintf(message, size_t(messageSize), "Cannot save patch #%d.\nIts path is too long.",
                      int(patch->patchNumber));
        return 0;
    }
    char reason[256];
    if (!NrbWriteSurface(patch, saved, reason, int32_t(sizeof reason))) {
        std::snprintf(message, size_t(messageSize), "Cannot save %s.\n%s", saved, reason);
        return 0;
    }
    patch->edited = 0;
    return 1;
}

int32_t SaveEditedPatches()
{
    int32_t written = 0;
    int32_t failed = 0;
    char saved[SavePathBytes];
    char lastSaved[SavePathBytes] = "";
    char firstFailure[SaveMessageBytes] = "";
    for (NurbsSurface *patch = Patches.head; patch; patch = patch->next) {
        if (!patch->edited || !patch->sourcePath) {
            continue;
        }
        char message[SaveMessageBytes];
        if (SavePatch(patch, saved, message, int32_t(sizeof message))) {
            ++written;
            std::snprintf(lastSaved, sizeof lastSaved, "%s", saved);
            std::snprintf(message, sizeof message, "Saved %s", saved);
            LogErrorMessage(message);
        } else if (failed++ == 0) {
            // The first failure is shown in the box below (which logs it too), with a count
            // of the others; those go to standard error alone.
            std::snprintf(firstFailure, sizeof firstFailure, "%s", message);
        } else {
            LogErrorMessage(message);
        }
    }
    char notice[SaveMessageBytes];
    if (written == 1) {
        std::snprintf(notice, sizeof notice, "Saved %s", lastSaved);
    } else if (written > 1) {
        std::snprintf(notice, sizeof notice,
                      "Saved %d patches beside their files as NAME-edited.nrb", int(written));
    } else if (failed == 0) {
        std::snprintf(notice, sizeof notice, "No edited patch to save");
    } else {
        notice[0] = '\0';
    }
    if (notice[0]) {
        StatisticsNotice(notice, SaveNoticeMs);
    }
    if (failed > 0) {
        char box[SaveMessageBytes + 128];
        if (failed == 1) {
            std::snprintf(box, sizeof box, "%s", firstFailure);
        } else {
            std::snprintf(box, sizeof box, "%s\n%d more patches could not be saved.",
                          firstFailure, int(failed - 1));
        }
        ShowErrorMessage(box);
    }
    return written;
}

// Written by the key handler (the request) and the frame (taken).
struct ScreenshotRequestState {
    int32_t pending;
};

static ScreenshotRequestState ScreenshotRequest;

void RequestScreenshot()
{
    ScreenshotRequest.pending = 1;
}

int32_t TakeRequestedScreenshot(Camera *camera)
{
    if (!ScreenshotRequest.pending) {
        return 0;
    }
    ScreenshotRequest.pending = 0;
    char path[SavePathBytes];
    char error[SaveMessageBytes];
    char message[SaveMessageBytes + 64];
    if (!PlatformSaveScreenshot(camera, path, int32_t(sizeof path), error,
                                int32_t(sizeof error))) {
        std::snprintf(message, sizeof message, "Cannot save the screenshot.\n%s", error);
        ShowErrorMessage(message);
        return 0;
    }
    std::snprintf(message, sizeof message, "Screenshot saved as %s", path);
    StatisticsNotice(message, ScreenshotNoticeMs);
    LogErrorMessage(message);
    return 1;
}
