// Loading patches into the viewer: OpenSurfaceFile answers a file load (name test, reading,
// caption), ReadNrbFile puts a file's patch at the head of the scene's list, LoadStartupList
// reads "nurbs.ini". What the user must hear of a failure is shown here; the reading itself is
// the surface library's.
#include "App/nurbs/loader.h"

#include <cstdio>
#include <cstring>

#include "App/nurbs/scene.h"
#include "App/nurbs/surface/nrbreader.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/skel/platform.h"
#include "App/skel/skeleton.h"
#include "engine/core/files.h"
#include "engine/core/memory.h"

// Messages are cut to this size, terminator included.
constexpr int32_t MessageSize = 2048;

static void ShowMessage(const char *format, const char *path)
{
    char message[MessageSize];
    std::snprintf(message, sizeof message, format, path);
    ShowErrorMessage(message);
}

int32_t ReadNrbFile(const char *path)
{
    char reason[256];
    NrbReadStatus status;
    NurbsSurface *surface = NrbReadSurface(path, &status, reason, int32_t(sizeof reason));
    switch (status) {
    case NrbReadCannotOpen:
        ShowMessage("Cannot open %s.", path);
        return 0;
    case NrbReadOutOfMemory:
        ShowErrorMessage("Out of memory");
        return 0;
    case NrbReadNotASurface:
        ShowMessage("File %s\ndoes not contain a surface.", path);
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
        DestroyAllSurfaces();
    }
    char *platformPath = MakePlatformPath(path);
    if (!platformPath) {
        if (path) {
            ShowErrorMessage("Out of memory");
        }
        return 0;
    }
    if (!std::strstr(platformPath, ".nrb") && !std::strstr(platformPath, ".NRB")) {
        ShowMessage("The file %s is not an NRB file.", platformPath);
        FreePlatformPath(platformPath);
        return 0;
    }
    if (ReadNrbFile(platformPath)) {
        ShowLoadedCaption(platformPath);
        Patches.rebuildPending = 1;
    } else {
        ShowMessage("The file %s could not be loaded.", platformPath);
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
    char line[256];
    while (files->fileReadLine(line, int(sizeof line), file)) {
        if (line[0] == '#') {
            continue;
        }
        TrimLineEnd(line);
        if (line[0] != '\0') {
            OpenSurfaceFile(line);
        }
    }
    files->fileClose(file);
}
