// The default file-function table: the platform runtime's buffered files behind handles.
#include "engine/core/files.h"

#include "engine/core/globals.h"

#include <cstdio>

static FILE *AsFile(void *file)
{
    return static_cast<FILE *>(file);
}

static int FileExistsDefault(const char *name)
{
    FILE *file = std::fopen(name, "rb");
    if (!file) {
        return 0;
    }
    std::fclose(file);
    return 1;
}

static void *FileOpenDefault(const char *name, const char *mode)
{
    return std::fopen(name, mode);
}

static int FileCloseDefault(void *file)
{
    return std::fclose(AsFile(file));
}

static size_t FileReadDefault(void *buffer, size_t size, size_t count, void *file)
{
    return std::fread(buffer, size, count, AsFile(file));
}

static size_t FileWriteDefault(const void *buffer, size_t size, size_t count, void *file)
{
    return std::fwrite(buffer, size, count, AsFile(file));
}

static char *FileReadLineDefault(char *buffer, int size, void *file)
{
    return std::fgets(buffer, size, AsFile(file));
}

static int FileWriteTextDefault(const char *text, void *file)
{
    return std::fputs(text, AsFile(file));
}

static int FileAtEndDefault(void *file)
{
    return std::feof(AsFile(file));
}

static int FileSeekDefault(void *file, long offset, int origin)
{
    return std::fseek(AsFile(file), offset, origin);
}

static int FileFlushDefault(void *file)
{
    return std::fflush(AsFile(file));
}

static long FileTellDefault(void *file)
{
    return std::ftell(AsFile(file));
}

const FileFunctionTable DefaultFileFunctions = {
    FileExistsDefault, FileOpenDefault,      FileCloseDefault,     FileReadDefault,
    FileWriteDefault,  FileReadLineDefault,  FileWriteTextDefault, FileAtEndDefault,
    FileSeekDefault,   FileFlushDefault,     FileTellDefault,
};

FileFunctionTable *EngineGetFileFunctions()
{
    return &CurrentGlobals->fileFunctions;
}
