// Platform paths: MakePlatformPath and FreePlatformPath. Free of SDL, so that tests which stand
// in for the rest of the platform layer use the real conversion.
#include <cstring>

#include "App/skel/platform.h"
#include "engine/core/memory.h"

// "/" is this platform's separator, so the path is copied unchanged.
char *MakePlatformPath(const char *path)
{
    if (!path) {
        return nullptr;
    }
    const size_t length = std::strlen(path);
    char *copy = static_cast<char *>(EngineGetMemoryFunctions()->memAlloc(length + 1));
    if (copy) {
        std::memcpy(copy, path, length + 1);
    }
    return copy;
}

void FreePlatformPath(char *path)
{
    if (path) {
        EngineGetMemoryFunctions()->memFree(path);
    }
}
