// Streams: the engine's byte channel over a caller's file handle, a named file, memory or
// caller functions; and the binary chunk format on top of it (12-byte headers of type, length
// and version, nested payloads, string chunks). The streams module (0x404) keeps the pool of
// Stream records.
#pragma once

#include <cstddef>
#include <cstdint>

struct EngineModule;

enum StreamKind : int32_t {
    StreamKindFileHandle = 1,   // a handle of the file-function table, left open on close
    StreamKindFileName = 2,     // a file opened by name and closed on close
    StreamKindMemory = 3,
    StreamKindFunctions = 4,    // caller functions
};

enum StreamAccess : int32_t {
    StreamAccessRead = 1,
    StreamAccessWrite = 2,
    StreamAccessAppend = 3,
};

// The caller's description of memory.
struct MemoryBlock {
    uint8_t *buffer;
    size_t length;
};

// A stream over caller functions.
struct StreamFunctions {
    int32_t (*close)(void *data);
    size_t (*read)(void *data, void *buffer, size_t count);      // bytes read
    int32_t (*write)(void *data, const void *buffer, size_t count);   // success
    int32_t (*skip)(void *data, size_t count);                   // success
    void *data;
};

struct StreamMemory {
    size_t position;
    size_t length;      // readable bytes when reading, the buffer's capacity when writing
    uint8_t *buffer;
};

struct Stream {
    int32_t kind;
    int32_t access;
    union {
        void *file;
        StreamMemory memory;
        StreamFunctions functions;
    };
    int32_t pooled;     // the record goes back to the stream pool on close
};

// Kind argument: the file handle (kind 1), the file name (2), a MemoryBlock (3), a
// StreamFunctions record (4).
Stream *StreamOpen(int32_t kind, int32_t access, const void *argument);
// Kind 3 opened for writing or appending hands its buffer and length to `out` when given, and
// frees it otherwise: an appended block passes to the stream (it may resize it), so it must come
// from the engine's allocator.
int32_t StreamClose(Stream *stream, MemoryBlock *out);
size_t StreamRead(Stream *stream, void *buffer, size_t count);
Stream *StreamWrite(Stream *stream, const void *buffer, size_t count);
Stream *StreamSkip(Stream *stream, size_t count);
// Where the stream stands, for kinds that know it (memory and files): success.
int32_t StreamTell(const Stream *stream, size_t *position);

Stream *StreamWriteWords(Stream *stream, const void *words, size_t bytes);
Stream *StreamReadWords(Stream *stream, void *words, size_t bytes);
Stream *StreamWriteBytes(Stream *stream, const void *bytes, size_t count);
Stream *StreamReadBytes(Stream *stream, void *bytes, size_t count);

// A window over the next `left` bytes of a parent stream, read through a stream of its own:
// reads and skips stop at its end (an end-of-stream error), so that whoever reads a chunk's
// body through it (a driver's or a plugin's reader) cannot take bytes that are not the chunk's.
// The record outlives the window's stream; readers may look at `left` to refuse a nested
// length that overruns it.
struct StreamWindow {
    Stream *parent;
    size_t left;
};

// A read-only stream over the next `length` bytes of `parent`; null when no stream is left.
Stream *StreamWindowOpen(StreamWindow *window, Stream *parent, size_t length);
// When `whole` (the read through the window went well), passes over what is left of the window
// in the parent; closes the window's stream either way. Whether the read was whole and the
// parent reached the window's end.
int32_t StreamWindowFinish(StreamWindow *window, Stream *body, int32_t whole);

enum ChunkType : uint32_t {
    ChunkTypeStruct = 1,
    ChunkTypeString = 2,
    ChunkTypeExtension = 3,
    ChunkTypeTexture = 6,
    ChunkTypeWideString = 19,
};

constexpr uint32_t ChunkVersion = 0x310;      // written by every writer
constexpr uint32_t ChunkVersionOldest = 0x301; // oldest accepted
constexpr uint32_t ChunkHeaderSize = 12;

inline bool ChunkVersionAccepted(uint32_t version)
{
    return version >= ChunkVersionOldest && version <= ChunkVersion;
}

int32_t ChunkReadHeader(Stream *stream, uint32_t *type, uint32_t *length, uint32_t *version);
Stream *ChunkWriteHeader(Stream *stream, uint32_t type, uint32_t length, uint32_t version);
// Skips chunks of other types until one of `type`; its version must be accepted.
int32_t ChunkFind(Stream *stream, uint32_t type, uint32_t *length, uint32_t *version);

// Payload bytes of a string chunk: the text, its terminator and zero padding to a multiple of 4.
uint32_t StringChunkSize(const char *text);
const char *StringChunkWrite(const char *text, Stream *stream);
// Reads the next string (or wide-string) chunk, skipping others. With a buffer, at most
// `capacity` bytes including the terminator are stored: a longer text is cut, terminated, the
// rest of its payload skipped and 0x8000001E recorded. Without a buffer the text is allocated
// (free it with EngineFree). The result is always terminated; null on failure.
char *StringChunkRead(char *buffer, size_t capacity, Stream *stream);

extern const EngineModule StreamModule;
