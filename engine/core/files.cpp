// The default file-function table: the platform runtime's buffered files behind handles. Only
// regular files are opened: a FIFO, a device or a directory is refused at once, without
// blocking, with errno saying why.
#include "engine/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/globals.h"

static FILE *AsFile(void *file)
{
    return static_cast<FILE *>(file);
}

// The open(2) flags of a C file mode ("r", "wb", "a+", "rt", ...); -1 for a mode that is not one.
static int FileOpenFlags(const char *mode)
{
    int flags;
    switch (mode ? mode[0] : '\0') {
    case 'r':
        flags = O_RDONLY;
        break;
    case 'w':
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = O_WRONLY | O_CREAT | O_APPEND;
        break;
    default:
        return -1;
    }
    if (std::strchr(mode, '+')) {
        flags = (flags & ~O_WRONLY) | O_RDWR;
    }
    if (std::strchr(mode, 'x')) {
        flags |= O_EXCL;
    }
    return flags;
}

// Opened without blocking, so that a FIFO with nobody at its other end cannot stall the
// program; anything but a regular file is refused (EISDIR for a directory, ENXIO for a FIFO, a
// device or a socket); then the descriptor blocks again, as a buffered file expects.
static void *FileOpenDefault(const char *name, const char *mode)
{
    const int flags = FileOpenFlags(mode);
    if (!name || flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = ::open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status;
    int refusal = 0;
    if (::fstat(fd, &status) != 0) {
        refusal = errno;
    } else if (S_ISDIR(status.st_mode)) {
        refusal = EISDIR;
    } else if (!S_ISREG(status.st_mode)) {
        refusal = ENXIO;
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        refusal = errno;
    }
    FILE *file = refusal ? nullptr : ::fdopen(fd, mode);
    if (!file) {
        refusal = refusal ? refusal : errno;
        ::close(fd);
        errno = refusal;
    }
    return file;
}

static int FileExistsDefault(const char *name)
{
    void *file = FileOpenDefault(name, "rb");
    if (!file) {
        return 0;
    }
    std::fclose(static_cast<FILE *>(file));
    return 1;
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
