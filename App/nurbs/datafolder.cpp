// The viewer's texture folder: the current directory's "models/textures/" first, then the one
// installed with the program, found from the program's own path (/proc/self/exe), so the
// installed tree can move as a whole. Entry points: ViewerTextureFolder,
// ViewerInstalledTextureFolder. Needs the C library only.
#include "App/nurbs/datafolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#ifndef CORVEL_DATA_FROM_BIN
#define CORVEL_DATA_FROM_BIN "../share/nurbs"
#endif

namespace {

constexpr const char *LocalTextureFolder = "models/textures/";
constexpr uint32_t FolderPathBytes = 4096;

// Written only by ViewerTextureFolder.
struct DataFolderState {
    char installed[FolderPathBytes];
};

DataFolderState DataFolder;

bool IsFolder(const char *path)
{
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}   // namespace

int32_t ViewerInstalledTextureFolder(const char *programPath, char *out, uint32_t size)
{
    if (!out || size == 0) {
        return 0;
    }
    out[0] = '\0';
    if (!programPath) {
        return 0;
    }
    const char *slash = std::strrchr(programPath, '/');
    if (!slash) {
        return 0;   // no folder to start from
    }
    const int folderLength = int(slash - programPath);
    const int written = std::snprintf(out, size, "%.*s/%s/textures/", folderLength, programPath,
                                      CORVEL_DATA_FROM_BIN);
    if (written < 0 || uint32_t(written) >= size) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

const char *ViewerTextureFolder()
{
    if (IsFolder(LocalTextureFolder)) {
        return LocalTextureFolder;
    }
    char program[FolderPathBytes];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof(program) - 1);
    if (length <= 0) {
        return LocalTextureFolder;
    }
    program[length] = '\0';
    if (!ViewerInstalledTextureFolder(program, DataFolder.installed, FolderPathBytes) ||
        !IsFolder(DataFolder.installed)) {
        return LocalTextureFolder;
    }
    return DataFolder.installed;
}
