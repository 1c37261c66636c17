// The file-function table through which the engine and its applications reach files, so that an
// application could replace the platform runtime's buffered files. Entry point:
// EngineGetFileFunctions.
#pragma once

#include <cstddef>

struct FileFunctionTable {
    int (*fileExists)(const char *name);                          // true when "rb" opens it
    void *(*fileOpen)(const char *name, const char *mode);         // handle or null
    int (*fileClose)(void *file);                                  // 0 on success
    size_t (*fileRead)(void *buffer, size_t size, size_t count, void *file);
    size_t (*fileWrite)(const void *buffer, size_t size, size_t count, void *file);
    char *(*fileReadLine)(char *buffer, int size, void *file);     // null at end or on error
    int (*fileWriteText)(const char *text, void *file);
    int (*fileAtEnd)(void *file);
    int (*fileSeek)(void *file, long offset, int origin);          // 0 on success
    int (*fileFlush)(void *file);
    long (*fileTell)(void *file);
};

// The platform runtime's buffered files, installed by the engine.
extern const FileFunctionTable DefaultFileFunctions;

// The table in use (that of the current engine globals).
FileFunctionTable *EngineGetFileFunctions();
