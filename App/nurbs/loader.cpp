// Loading patches into the viewer: OpenSurfaceFile answers a file load (name test, reading,
// caption), ReadNrbFile puts a file's patch at the head of the scene's list, LoadStartupList
// reads "nurbs.ini", ReloadPatchFile reads a followed file anew in its patch's place. What the
// user must hear of a failure is shown here; the reading itself is the surface library's.
#include "App/nurbs/loader.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "App/nurbs/scene.h"
#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nurbseval.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/nurbs/tessellate.h"
#include "App/skel/platform.h"
#include "App/skel/skeleton.h"
#include "engine/core/files.h"
#include "engine/core/memory.h"

// Messages are cut to this size, terminator included.
constexpr int32_t MessageSize = 2048;
// A path keeps at most this many bytes in a message: a longer one loses its middle to "...", so
// that the end of the message ("could not be loaded.") still shows in the box.
constexpr size_t MessagePathBytes = 120;
// Failures of one start-up list that are shown in boxes. The rest go to standard error alone,
// with one box that counts them, so that a list of many bad entries cannot keep the window
// from appearing.
constexpr int32_t StartupListBoxedFailures = 3;

// Where failures are told: in boxes (which go to standard error as well), or to standard error
// alone while a start-up list has failed too often. Written by the loader only.
struct LoaderReport {
    int32_t boxes;    // 1: failures are shown in boxes
    int32_t told;     // a failure was told since the loader last cleared it
};

static LoaderReport Report = {1, 0};

static void LoaderTell(const char *message)
{
    Report.told = 1;
    if (Report.boxes) {
        ShowErrorMessage(message);
    } else {
        LogErrorMessage(message);
    }
}

static bool Utf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The path as messages show it: whole, or its head and its tail around "..." in at most
// MessagePathBytes, cut between characters. `out` holds at least MessagePathBytes + 1 bytes.
static void MessagePath(const char *path, char *out)
{
    const size_t length = std::strlen(path);
    if (length <= MessagePathBytes) {
        std::memcpy(out, path, length + 1);
        return;
    }
    const size_t kept = MessagePathBytes - 3;
    size_t head = kept / 2;
    while (head > 0 && Utf8Continuation(path[head])) {
        --head;
    }
    size_t tail = length - (kept - kept / 2);
    while (tail < length && Utf8Continuation(path[tail])) {
        ++tail;
    }
    std::memcpy(out, path, head);
    std::memcpy(out + head, "...", 3);
    std::memcpy(out + head + 3, path + tail, length - tail + 1);
}

// Tells a message about the file at `path`: the format takes the path, then the reason.
static void LoaderTellFile(const char *format, const char *path, const char *reason = "")
{
    char shown[MessagePathBytes + 1];
    MessagePath(path, shown);
    char message[MessageSize];
    std::snprintf(message, sizeof message, format, shown, reason);
    LoaderTell(message);
}

// The engine's copy of a text, or null.
static char *LoaderCopyText(const char *text)
{
    const size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(EngineAlloc(size));
    if (copy) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

int32_t ReadNrbFile(const char *path)
{
    char reason[256];
    NrbReadStatus status;
    NurbsSurface *surface = NrbReadSurface(path, &status, reason, int32_t(sizeof reason));
    if (surface) {
        // The save beside the source and the reload of a followed file need its path.
        surface->sourcePath = LoaderCopyText(path);
        if (!surface->sourcePath) {
            DestroySurface(surface);
            status = NrbReadOutOfMemory;
        }
    }
    switch (status) {
    case NrbReadCannotOpen:
        LoaderTellFile("Cannot open %s.\n%s", path, reason);
        return 0;
    case NrbReadOutOfMemory:
        LoaderTell("Out of memory");
        return 0;
    case NrbReadNotASurface:
        LoaderTellFile("File %s\ndoes not contain a surface.\n%s", path, reason);
        return 0;
    case NrbReadOk:
        break;
    }
    surface->resU = ViewerSettings.uRes;
    surface->resV = ViewerSettings.vRes;
    surface->twoSided = 0;
    surface->windowFirstColumn = 0;
    surface->windowLastColumn = surface->resU;
    surface->windowFirstRow = 0;
    surface->windowLastRow = surface->resV;
    surface->next = Patches.head;
    Patches.head = surface;
    return 1;
}

// The caption shows the title and the file just loaded.
static void ShowLoadedCaption(const char *path)
{
    const char *title = Skeleton.windowTitle ? Skeleton.windowTitle : "";
    const size_t size = std::strlen(title) + 3 + std::strlen(path) + 1;
    char *caption = static_cast<char *>(EngineAlloc(size));
    if (!caption) {
        return;
    }
    std::snprintf(caption, size, "%s - %s", title, path);
    SetWindowTitle(caption);
    EngineFree(caption);
}

int32_t OpenSurfaceFile(const char *path)
{
    // A file loaded on its own replaces what is on screen; files loaded before the next frame
    // (a drop of several, the arguments, the start-up list) are shown together.
    if (!Patches.rebuildPending) {
        // The caption names a file of the list: with the list gone, it goes back to the title.
        const bool shown = Patches.head != nullptr;
        DestroyAllSurfaces();
        if (shown) {
            SetWindowTitle(Skeleton.windowTitle ? Skeleton.windowTitle : "");
        }
    }
    char *platformPath = MakePlatformPath(path);
    if (!platformPath) {
        if (path) {
            LoaderTell("Out of memory");
        }
        return 0;
    }
    if (!std::strstr(platformPath, ".nrb") && !std::strstr(platformPath, ".NRB")) {
        LoaderTellFile("The file %s is not an NRB file.", platformPath);
        FreePlatformPath(platformPath);
        return 0;
    }
    if (ReadNrbFile(platformPath)) {
        ShowLoadedCaption(platformPath);
        Patches.rebuildPending = 1;
    } else {
        LoaderTellFile("The file %s could not be loaded.", platformPath);
    }
    FreePlatformPath(platformPath);
    return 1;
}

// Removes what a file from another system leaves at a line's end: line feed, carriage return,
// blanks.
static void TrimLineEnd(char *line)
{
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r' ||
                          line[length - 1] == ' ' || line[length - 1] == '\t')) {
        line[--length] = '\0';
    }
}

// A byte-order mark that an editor may put before the first line.
static const char Utf8ByteOrderMark[] = "\xEF\xBB\xBF";

void LoadStartupList()
{
    char *listPath = MakePlatformPath("nurbs.ini");
    if (!listPath) {
        return;
    }
    FileFunctionTable *files = EngineGetFileFunctions();
    void *file = files->fileOpen(listPath, "rt");
    FreePlatformPath(listPath);
    if (!file) {
        return;   // no start-up list, no message
    }
    char buffer[256];
    int32_t failures = 0;
    for (bool first = true; files->fileReadLine(buffer, int(sizeof buffer), file); first = false) {
        char *line = buffer;
        if (first && std::strncmp(line, Utf8ByteOrderMark, 3) == 0) {
            line += 3;
        }
        if (line[0] == '#') {
            continue;
        }
        TrimLineEnd(line);
        if (line[0] == '\0') {
            continue;
        }
        Report.boxes = failures < StartupListBoxedFailures;
        Report.told = 0;
        OpenSurfaceFile(line);
        failures += Report.told;
    }
    Report.boxes = 1;
    files->fileClose(file);
    if (failures > StartupListBoxedFailures) {
        char message[MessageSize];
        std::snprintf(message, sizeof message,
                      "%d more entries of nurbs.ini could not be loaded.\n"
                      "Standard error names each one.",
                      int(failures - StartupListBoxedFailures));
        ShowErrorMessage(message);
    }
}

// The refusal last told for each followed file: an editor's save that leaves the same fault
// is not told again, and a valid read forgets it.
static std::map<std::string, std::string> ReloadRefusals;

static void ReloadRefuse(const char *path, const char *reason)
{
    char shown[MessagePathBytes + 1];
    MessagePath(path, shown);
    char message[MessageSize];
    std::snprintf(message, sizeof message, "%s was not reloaded: %s", shown, reason);
    std::string &last = ReloadRefusals[path];
    if (last != message) {
        last = message;
        LogErrorMessage(message);
    }
}

// The record of a file read anew takes the place of `old`: its resolutions, sidedness, number
// and the fit of the patches around it.
static void ReloadTakeOver(NurbsSurface *fresh, const NurbsSurface *old)
{
    fresh->resU = old->resU;
    fresh->resV = old->resV;
    fresh->twoSided = old->twoSided;
    fresh->windowFirstColumn = 0;
    fresh->windowLastColumn = fresh->resU;
    fresh->windowFirstRow = 0;
    fresh->windowLastRow = fresh->resV;
    fresh->patchNumber = old->patchNumber;
    NurbsPlaceSurface(fresh, old->placementOffset, old->placementScale);
}

NurbsSurface *ReloadPatchFile(NurbsSurface *old)
{
    if (!old || !old->sourcePath) {
        return nullptr;
    }
    const char *path = old->sourcePath;
    char reason[256];
    NrbReadStatus status;
    NurbsSurface *fresh = NrbReadSurface(path, &status, reason, int32_t(sizeof reason));
    if (!fresh) {
        ReloadRefuse(path, status == NrbReadOutOfMemory ? "out of memory" : reason);
        return nullptr;
    }
    fresh->sourcePath = LoaderCopyText(path);
    ReloadTakeOver(fresh, old);
    const bool built = fresh->sourcePath && BuildDerivativeSurfaces(fresh) &&
                       BuildPatchGeometry(fresh) && TessellatePatch(fresh);
    if (!built) {
        ReleasePatchGeometry(fresh);
        DestroySurface(fresh);
        ReloadRefuse(path, "it could not be tessellated");
        return nullptr;
    }
    ReloadRefusals.erase(path);
    NurbsSurface **link = &Patches.head;
    while (*link && *link != old) {
        link = &(*link)->next;
    }
    if (*link) {
        *link = fresh;
    }
    fresh->next = old->next;
    return fresh;
}

void ReleaseReplacedPatch(NurbsSurface *old)
{
    ReleasePatchGeometry(old);
    DestroySurface(old);
}
