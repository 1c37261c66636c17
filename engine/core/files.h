// The file-function table through which the engine and its applications reach files, so that an
// application could replace the platform runtime's buffered files. Entry point:
// EngineGetFileFunctions.
#pragma once

#include <cstddef>

// Installed by EngineInit with the platform's buffered files; an application may replace
// entries. Handles are whatever fileOpen returns and are only ever passed back to this table.
struct FileFunctionTable {
    // True when the file exists and opens for reading ("rb").
    int (*fileExists)(const char *name);
    // A handle for the file opened in mode "rb", "wb", "ab", "rt" (and the other C modes), or
    // null when it cannot be opened, with errno saying why. Only regular files open, and never
    // by waiting: a directory is refused with EISDIR, a FIFO, device or socket with ENXIO.
    void *(*fileOpen)(const char *name, const char *mode);
    // Closes the handle; 0 on success.
    int (*fileClose)(void *file);
    // Up to count items of size bytes into buffer; the number of whole items read (fewer at
    // the end of the file or on an error: fileAtEnd tells which).
    size_t (*fileRead)(void *buffer, size_t size, size_t count, void *file);
    // Writes count items of size bytes; the number of whole items written.
    size_t (*fileWrite)(const void *buffer, size_t size, size_t count, void *file);
    // The next line, line feed included, into buffer (at most size - 1 characters, terminated;
    // a longer line goes on at the next call); the buffer, or null at the end or on an error.
    char *(*fileReadLine)(char *buffer, int size, void *file);
    // Writes the terminated text; non-negative on success.
    int (*fileWriteText)(const char *text, void *file);
    // Non-zero once a read has met the end of the file.
    int (*fileAtEnd)(void *file);
    // Moves to offset from origin (SEEK_SET, SEEK_CUR, SEEK_END); 0 on success.
    int (*fileSeek)(void *file, long offset, int origin);
    // Writes what is buffered; 0 on success.
    int (*fileFlush)(void *file);
    // The position in bytes from the start, or -1.
    long (*fileTell)(void *file);
};

// The platform runtime's buffered files, installed by the engine.
extern const FileFunctionTable DefaultFileFunctions;

// The table in use (that of the current engine globals).
FileFunctionTable *EngineGetFileFunctions();
