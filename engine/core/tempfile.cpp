// TemporaryFileCreate: a fresh name beside the target, drawn until one is free.
#include "engine/core/tempfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

// Attempts at a free name before giving up: a clash needs another file of the same six
// characters beside the target, and each attempt draws new ones.
constexpr int32_t TemporaryFileAttempts = 64;

int TemporaryFileCreate(const char *path, char *temporary, size_t size)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint32_t state = uint32_t(now.tv_nsec) ^ uint32_t(now.tv_sec) ^ (uint32_t(getpid()) << 16);
    for (int32_t attempt = 0; attempt < TemporaryFileAttempts; ++attempt) {
        char name[TemporaryFileSuffixBytes];
        for (size_t k = 0; k + 1 < TemporaryFileSuffixBytes; ++k) {
            state = state * 1664525u + 1013904223u;
            name[k] = "abcdefghijklmnopqrstuvwxyz0123456789"[(state >> 16) % 36];
        }
        name[TemporaryFileSuffixBytes - 1] = '\0';
        const int written = std::snprintf(temporary, size, "%s.%s", path, name);
        if (written < 0 || size_t(written) >= size) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;   // errno is still EEXIST
}
