// The help pages: the text of "./readme.txt" (or "./win.txt") read once into at most 1500 lines
// of 77 characters, and one page of it drawn in place of the scene. Depends on the engine's file
// and memory tables, the platform's paths and error box, the charset toolkit and the logo.
#include <cstring>

#include "App/skel/menu_local.h"
#include "App/skel/platform.h"
#include "engine/core/camera.h"
#include "engine/core/files.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/plugins/logo.h"

static char *HelpCopyLine(const char *text)
{
    const size_t length = std::strlen(text);
    char *copy = static_cast<char *>(EngineAlloc(length + 1));
    if (copy) {
        std::memcpy(copy, text, length + 1);
    }
    return copy;
}

void HelpFreeLines()
{
    for (int32_t i = 0; i < Menu.helpCount; ++i) {
        EngineFree(Menu.helpLines[i]);
        Menu.helpLines[i] = nullptr;
    }
    Menu.helpCount = 0;
    Menu.helpScroll = 0;
}

static void *HelpOpenFile(const FileFunctionTable *files)
{
    const char *const names[] = {"./readme.txt", "./win.txt"};
    for (const char *name : names) {
        char *path = MakePlatformPath(name);
        void *file = path ? files->fileOpen(path, "rt") : nullptr;
        FreePlatformPath(path);
        if (file) {
            return file;
        }
    }
    return nullptr;
}

// Control characters and bytes with the top bit set have no glyph: each shows as a space (the
// line feed becomes the line's trailing space).
static void HelpBlankUnprintable(char *text)
{
    for (; *text; ++text) {
        const uint8_t byte = uint8_t(*text);
        if (byte < 32 || byte >= 128) {
            *text = ' ';
        }
    }
}

static int32_t HelpIsLineEnd(const char *text)
{
    return std::strcmp(text, "\n") == 0 || std::strcmp(text, "\r\n") == 0;
}

int32_t LoadHelpPages()
{
    // Until a file is read, the help says why it is empty.
    if (Menu.helpCount < HelpMaxLines) {
        char *message = HelpCopyLine("Cannot open help file");
        if (message) {
            Menu.helpScroll = Menu.helpCount;
            Menu.helpLines[Menu.helpCount++] = message;
        }
    }
    const FileFunctionTable *files = EngineGetFileFunctions();
    if (!files || !files->fileOpen || !files->fileReadLine || !files->fileClose) {
        return 0;
    }
    void *file = HelpOpenFile(files);
    if (!file) {
        return 0;
    }
    HelpFreeLines();
    // Lines past the last that is kept are not read at all, however long the file.
    char buffer[HelpLineLength + 1];
    int32_t lineGoesOn = 0;
    while (Menu.helpCount < HelpMaxLines &&
           files->fileReadLine(buffer, int(sizeof buffer), file)) {
        // A line that just fills a help line leaves only its end for the next read: that is no
        // line of its own.
        const int32_t onlyTheEnd = HelpIsLineEnd(buffer);
        const int32_t continued = lineGoesOn;
        lineGoesOn = !std::strchr(buffer, '\n');
        if (continued && onlyTheEnd) {
            continue;
        }
        HelpBlankUnprintable(buffer);
        char *line = HelpCopyLine(buffer);
        if (!line) {
            files->fileClose(file);
            ShowErrorMessage("Out of memory - not all of help loaded");
            return 0;
        }
        Menu.helpLines[Menu.helpCount++] = line;
    }
    files->fileClose(file);
    return Menu.helpCount > 0;
}

void HelpDrawPage(Camera *camera, Charset *charset, int32_t width, int32_t height)
{
    CameraClear(camera, &Menu.background, CameraClearImage | CameraClearZ);
    const int32_t capacity = Menu.helpCapacity;
    if (Menu.helpCount - Menu.helpScroll < capacity) {
        const int32_t lastPage = Menu.helpCount - capacity;
        Menu.helpScroll = lastPage > 0 ? lastPage : 0;
    }
    for (int32_t i = 0; i < capacity && Menu.helpScroll + i < Menu.helpCount; ++i) {
        CharsetPrintBuffered(charset, Menu.helpLines[Menu.helpScroll + i], 3 * width,
                             (i + 1) * height, 1);
    }
    CharsetFlush();
    if (LogoGetRect()) {
        LogoSetCameraFlag(camera, 0);
    }
}
