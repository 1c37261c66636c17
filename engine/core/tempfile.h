// A temporary file beside the one it will replace: written in full under its own name, then
// renamed over the target, so that a failure never leaves half a file under the target's name.
// POSIX descriptors, for the writers that need the rename (the engine's file table has none).
#pragma once

#include <cstddef>

// The file name's length beyond the target's: "." and six characters.
constexpr size_t TemporaryFileSuffixBytes = 7;

// Creates "PATH.xxxxxx" beside `path` for writing and writes its name into `temporary` (at
// least strlen(path) + TemporaryFileSuffixBytes + 1 bytes): its descriptor, or -1 with errno
// set. Made with O_EXCL and mode 0666, so the system gives it the permissions (umask, default
// ACLs) any new file in that folder gets, and a link planted under the name is never followed.
int TemporaryFileCreate(const char *path, char *temporary, size_t size);
