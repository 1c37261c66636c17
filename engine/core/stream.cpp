// Streams over file handles, named files, memory and caller functions, and the binary chunk
// format on top of them (headers, ChunkFind, string chunks). Entry points: StreamOpen/Close/
// Read/Write/Skip/Tell, the word and byte helpers, StreamWindowOpen/Finish, Chunk*, StringChunk*,
// and StreamModule.
#include "engine/core/stream.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/files.h"
#include "engine/core/globals.h"
#include "engine/core/memory.h"
#include "engine/core/pooledmodule.h"

// ---------------------------------------------------------------------------------------------
// The streams module (0x404): its globals are the pool of Stream records.

static PooledModule StreamPool = {nullptr, sizeof(Stream), alignof(Stream), 10, 0, 0};

// The descriptor is built around StreamPool itself, the same object StreamOpen takes records from
// and StreamClose returns them to.
const EngineModule StreamModule = PooledModuleDescriptor<StreamPool>(0x404);

// ---------------------------------------------------------------------------------------------
// Files: a handle of the file-function table (left open on close) or a file opened by name.

static int32_t FileHandleOpen(Stream *stream, int32_t, const void *argument)
{
    // The argument is the handle itself, not a pointer to one. The access argument is ignored, so
    // what the stream can do depends on how the caller opened the handle.
    stream->file = const_cast<void *>(argument);
    return 1;
}

static int32_t FileNameOpen(Stream *stream, int32_t access, const void *argument)
{
    // Indexed by the access value, so the order must match read, write, append. Slot 0 is null and
    // is kept out of reach by the range check below, which must come before the lookup.
    static const char *const modes[] = {nullptr, "rb", "wb", "ab"};
    if (access < StreamAccessRead || access > StreamAccessAppend) {
        ErrorSet(ErrorModuleCore, ErrorStreamAccess);
        return 0;
    }
    const char *name = static_cast<const char *>(argument);
    stream->file = EngineGetFileFunctions()->fileOpen(name, modes[access]);
    if (!stream->file) {
        ErrorSet(ErrorModuleCore, ErrorFileOpen, name);
        return 0;
    }
    return 1;
}

static int32_t FileHandleClose(Stream *, MemoryBlock *)
{
    return 1;   // the caller's handle stays open
}

static int32_t FileNameClose(Stream *stream, MemoryBlock *)
{
    // The file function returns 0 for success as fclose does, while the kind table wants nonzero
    // for success, hence the comparison. A failed close therefore reaches the caller through
    // StreamClose.
    return EngineGetFileFunctions()->fileClose(stream->file) == 0;
}

static size_t FileRead(Stream *stream, void *buffer, size_t count)
{
    const FileFunctionTable *files = EngineGetFileFunctions();
    // With an element size of 1 the returned item count is a byte count, so a partial read is
    // reported exactly.
    const size_t got = files->fileRead(buffer, 1, count, stream->file);
    // A short read records an error but still returns the bytes that arrived. StreamRead callers
    // get the partial count, while StreamReadBytes turns it into a failure.
    if (got < count) {
        ErrorSet(ErrorModuleCore,
                 files->fileAtEnd(stream->file) ? ErrorEndOfStream : ErrorReadShort);
    }
    return got;
}

static int32_t FileWrite(Stream *stream, const void *buffer, size_t count)
{
    if (EngineGetFileFunctions()->fileWrite(buffer, 1, count, stream->file) < count) {
        ErrorSet(ErrorModuleCore, ErrorWrite, count);
        return 0;
    }
    return 1;
}

static int32_t FileSkip(Stream *stream, size_t count)
{
    const FileFunctionTable *files = EngineGetFileFunctions();
    // The seek offset is a signed long. Where long has 32 bits, a count of 0x80000000 would become
    // negative and move the file backwards, so such counts are refused before the cast.
    if (count > size_t(LONG_MAX)) {
        ErrorSet(ErrorModuleCore, ErrorEndOfStream);   // beyond any file this can seek in
        return 0;
    }
    if (files->fileSeek(stream->file, long(count), SEEK_CUR) != 0) {
        if (files->fileAtEnd(stream->file)) {
            ErrorSet(ErrorModuleCore, ErrorEndOfStream);
        }
        return 0;
    }
    return 1;
}

static int32_t FileTell(const Stream *stream, size_t *position)
{
    const long at = EngineGetFileFunctions()->fileTell(stream->file);
    // A negative position means failure and must be caught before the cast to size_t, which would
    // turn -1 into a huge position. The output is left untouched in that case.
    if (at < 0) {
        return 0;
    }
    *position = size_t(at);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Memory. Positions never pass the length, so `length - position` is what remains and a count
// is compared with it (adding to the position could wrap).

constexpr size_t MemoryGrowthMinimum = 512;

// A write stream starts empty and needs no block; reading and appending need a described one.
static int32_t MemoryOpen(Stream *stream, int32_t access, const void *argument)
{
    if (access == StreamAccessWrite) {
        // No memory is allocated until the first write, when MemoryReserve sees the null buffer.
        // The argument is not looked at for this access, which is why StreamOpen lets a null
        // argument through for memory streams.
        stream->memory = StreamMemory{0, 0, nullptr};
        return 1;
    }
    if (access != StreamAccessRead && access != StreamAccessAppend) {
        ErrorSet(ErrorModuleCore, ErrorStreamAccess);
        return 0;
    }
    const MemoryBlock *block = static_cast<const MemoryBlock *>(argument);
    // A null buffer is accepted only with length 0, an empty block. Appending to such a block then
    // behaves like a fresh write stream, because MemoryReserve allocates the first buffer.
    if (!block || (!block->buffer && block->length != 0)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    // Appending starts at the end of the block and takes its buffer over: MemoryReserve may resize
    // it and MemoryClose frees it or hands it back. It must therefore come from the engine's
    // allocator, and the caller's old pointer must not be used after a write.
    const size_t position = access == StreamAccessAppend ? block->length : 0;
    stream->memory = StreamMemory{position, block->length, block->buffer};
    return 1;
}

// A written buffer goes to the caller when asked for; otherwise it is the stream's own.
static int32_t MemoryClose(Stream *stream, MemoryBlock *out)
{
    // A read stream's buffer belongs to the caller, so it is neither freed nor returned, and the
    // out block stays unchanged.
    if (stream->access != StreamAccessRead) {
        // The block handed out has the position as its length, not the capacity. After writing 100
        // bytes the buffer has room for 512, but the caller is told 100. The caller then owns the
        // buffer.
        if (out) {
            *out = MemoryBlock{stream->memory.buffer, stream->memory.position};
        } else {
            EngineFree(stream->memory.buffer);
        }
    }
    return 1;
}

static size_t MemoryRead(Stream *stream, void *buffer, size_t count)
{
    StreamMemory *memory = &stream->memory;
    const size_t remaining = memory->length - memory->position;
    // A read past the end delivers what remains instead of nothing. With length 10, position 8 and
    // count 5, it records the error, copies 2 bytes and returns 2.
    if (count > remaining) {
        ErrorSet(ErrorModuleCore, ErrorEndOfStream);
        count = remaining;
    }
    // A count of 0 must not reach memcpy, since an empty block may have a null buffer.
    if (count > 0) {
        std::memcpy(buffer, memory->buffer + memory->position, count);
        memory->position += count;
    }
    return count;
}

// Room for `count` more bytes: a first buffer of 512, then growth by max(count, 512).
static int32_t MemoryReserve(StreamMemory *memory, size_t count)
{
    // This runs even for a count of 0, so a write stream that received only an empty write still
    // ends up with a buffer. While writing, the length field is the capacity and the position is
    // the amount written.
    if (!memory->buffer) {
        memory->buffer = static_cast<uint8_t *>(EngineAlloc(MemoryGrowthMinimum));
        if (!memory->buffer) {
            ErrorSet(ErrorModuleCore, ErrorOutOfMemory, MemoryGrowthMinimum);
            return 0;
        }
        memory->length = MemoryGrowthMinimum;
    }
    if (memory->length - memory->position >= count) {
        return 1;
    }
    // With length 512, position 500 and count 100, only 12 bytes remain, so growth is 512 and the
    // new length 1024. With count 2000 growth is 2000 and the length 2512. Growing by at least the
    // full count leaves enough room wherever the position stands.
    const size_t growth = std::max(count, MemoryGrowthMinimum);
    if (growth > SIZE_MAX - memory->length) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, count);
        return 0;
    }
    // The result goes into a separate pointer so that a failed resize leaves the stream's buffer,
    // length and position as they were, and MemoryClose can still release or return the buffer.
    uint8_t *grown = static_cast<uint8_t *>(EngineResize(memory->buffer, memory->length + growth));
    if (!grown) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, memory->length + growth);
        return 0;
    }
    memory->buffer = grown;
    memory->length += growth;
    return 1;
}

static int32_t MemoryWrite(Stream *stream, const void *buffer, size_t count)
{
    // A read stream's buffer is the caller's and may not be resized.
    if (stream->access == StreamAccessRead) {
        ErrorSet(ErrorModuleCore, ErrorStreamAccess);
        return 0;
    }
    StreamMemory *memory = &stream->memory;
    // The buffer may move here, so its address is read from the record only afterwards. If no room
    // can be made, nothing is written and the position does not change.
    if (!MemoryReserve(memory, count)) {
        return 0;
    }
    if (count > 0) {
        std::memcpy(memory->buffer + memory->position, buffer, count);
        memory->position += count;
    }
    return 1;
}

static int32_t MemorySkip(Stream *stream, size_t count)
{
    StreamMemory *memory = &stream->memory;
    // Skipping too far fails but still leaves the stream at its end, so later reads deliver
    // nothing. StreamWindowSkip differs: it refuses an excessive count without moving.
    if (count > memory->length - memory->position) {
        memory->position = memory->length;
        ErrorSet(ErrorModuleCore, ErrorEndOfStream);
        return 0;
    }
    memory->position += count;
    return 1;
}

static int32_t MemoryTell(const Stream *stream, size_t *position)
{
    *position = stream->memory.position;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Caller functions.

static int32_t FunctionsOpen(Stream *stream, int32_t, const void *argument)
{
    // The table is copied into the record, so the caller's structure may be a temporary, as it is
    // in StreamWindowOpen. What its data pointer refers to must last until the stream is closed.
    stream->functions = *static_cast<const StreamFunctions *>(argument);
    return 1;
}

static int32_t FunctionsClose(Stream *stream, MemoryBlock *)
{
    // The close function is optional and its result is ignored, so closing this kind always
    // succeeds.
    if (stream->functions.close) {
        stream->functions.close(stream->functions.data);
    }
    return 1;
}

static size_t FunctionsRead(Stream *stream, void *buffer, size_t count)
{
    const StreamFunctions *functions = &stream->functions;
    // A missing function makes the operation an access error, so callers can leave out what their
    // source cannot do.
    if (!functions->read) {
        ErrorSet(ErrorModuleCore, ErrorStreamAccess);
        return 0;
    }
    // A function claiming more than was asked for must not mislead the callers' arithmetic.
    return std::min(functions->read(functions->data, buffer, count), count);
}

static int32_t FunctionsWrite(Stream *stream, const void *buffer, size_t count)
{
    const StreamFunctions *functions = &stream->functions;
    if (!functions->write) {
        ErrorSet(ErrorModuleCore, ErrorStreamAccess);
        return 0;
    }
    return functions->write(functions->data, buffer, count) != 0;
}

static int32_t FunctionsSkip(Stream *stream, size_t count)
{
    const StreamFunctions *functions = &stream->functions;
    if (!functions->skip) {
        ErrorSet(ErrorModuleCore, ErrorStreamAccess);
        return 0;
    }
    return functions->skip(functions->data, count) != 0;
}

static int32_t FunctionsTell(const Stream *, size_t *)
{
    // The position is left unset, so callers of StreamTell must check the result before using it.
    return 0;   // the caller's functions do not tell
}

// ---------------------------------------------------------------------------------------------
// The kinds, indexed by StreamKind.

struct StreamKindTable {
    // The open function fills in the part of the record that belongs to its kind. If it fails,
    // StreamOpen frees the record without calling close, so it must leave nothing behind that
    // needs releasing.
    int32_t (*open)(Stream *stream, int32_t access, const void *argument);   // success
    // The out block matters only to memory streams that were written or appended to; the other
    // kinds ignore it.
    int32_t (*close)(Stream *stream, MemoryBlock *out);                     // success
    size_t (*read)(Stream *stream, void *buffer, size_t count);             // bytes read
    int32_t (*write)(Stream *stream, const void *buffer, size_t count);     // success
    int32_t (*skip)(Stream *stream, size_t count);                          // success
    int32_t (*tell)(const Stream *stream, size_t *position);                // success
};

// The order must follow the StreamKind values, because StreamKindOf indexes this table directly. A
// new kind needs its row at the matching place, and the count below then follows by itself.
static const StreamKindTable StreamKinds[] = {
    {},   // 0: no kind
    {FileHandleOpen, FileHandleClose, FileRead, FileWrite, FileSkip, FileTell},
    {FileNameOpen, FileNameClose, FileRead, FileWrite, FileSkip, FileTell},
    {MemoryOpen, MemoryClose, MemoryRead, MemoryWrite, MemorySkip, MemoryTell},
    {FunctionsOpen, FunctionsClose, FunctionsRead, FunctionsWrite, FunctionsSkip, FunctionsTell},
};

constexpr int32_t StreamKindCount = int32_t(sizeof(StreamKinds) / sizeof(StreamKinds[0]));

// The kind's functions, or null (error recorded) for a kind that does not exist.
static const StreamKindTable *StreamKindOf(int32_t kind)
{
    // The lower bound also keeps out the empty row 0, whose function pointers are null.
    if (kind < StreamKindFileHandle || kind >= StreamKindCount) {
        ErrorSet(ErrorModuleCore, ErrorStreamKind);
        return nullptr;
    }
    return &StreamKinds[kind];
}

// ---------------------------------------------------------------------------------------------
// The operations.

Stream *StreamOpen(int32_t kind, int32_t access, const void *argument)
{
    const StreamKindTable *functions = StreamKindOf(kind);
    if (!functions) {
        return nullptr;
    }
    // Only memory streams may do without an argument, since writing needs no block. MemoryOpen
    // itself refuses null for reading and appending.
    if (!argument && kind != StreamKindMemory) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    Stream *stream = static_cast<Stream *>(PooledModuleAllocate(&StreamPool));
    if (!stream) {
        return nullptr;
    }
    stream->kind = kind;
    stream->access = access;
    // Marks the record as belonging to StreamPool, so that StreamClose gives it back. A record
    // without this mark is closed but not freed.
    stream->pooled = 1;
    // Kind and access are set before this call because later operations depend on them: the kind
    // selects the function table, and the access decides whether a memory stream may be written
    // and who owns its buffer.
    if (!functions->open(stream, access, argument)) {
        PooledModuleFree(&StreamPool, stream);
        return nullptr;
    }
    return stream;
}

int32_t StreamClose(Stream *stream, MemoryBlock *out)
{
    const StreamKindTable *functions = StreamKindOf(stream->kind);
    if (!functions) {
        return 0;
    }
    // The record goes back to the pool even when closing fails, so the stream must not be used
    // again whatever the result.
    const int32_t closed = functions->close(stream, out);
    if (stream->pooled) {
        PooledModuleFree(&StreamPool, stream);
    }
    return closed;
}

size_t StreamRead(Stream *stream, void *buffer, size_t count)
{
    const StreamKindTable *functions = StreamKindOf(stream->kind);
    return functions ? functions->read(stream, buffer, count) : 0;
}

Stream *StreamWrite(Stream *stream, const void *buffer, size_t count)
{
    const StreamKindTable *functions = StreamKindOf(stream->kind);
    return functions && functions->write(stream, buffer, count) ? stream : nullptr;
}

Stream *StreamSkip(Stream *stream, size_t count)
{
    // An empty skip succeeds without asking the kind, so it also works on a caller-functions
    // stream that has no skip function. ChunkFind relies on this to pass over chunks with an empty
    // payload.
    if (count == 0) {
        return stream;
    }
    const StreamKindTable *functions = StreamKindOf(stream->kind);
    return functions && functions->skip(stream, count) ? stream : nullptr;
}

int32_t StreamTell(const Stream *stream, size_t *position)
{
    const StreamKindTable *functions = StreamKindOf(stream->kind);
    return functions ? functions->tell(stream, position) : 0;
}

// What the stream can still deliver, for the kinds that know it.
static int32_t StreamRemaining(const Stream *stream, size_t *remaining)
{
    // Only memory streams know their length here. A window reports nothing, even over a memory
    // stream, because it is a caller-functions stream.
    if (stream->kind != StreamKindMemory) {
        return 0;
    }
    *remaining = stream->memory.length - stream->memory.position;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Words and bytes. Streams hold 32-bit words little-endian; the byte order swap is its own
// inverse, so one conversion serves both directions (a plain copy on this platform).

constexpr size_t WordStagingSize = 256;

static void PutWord(uint8_t *at, uint32_t value)
{
    // Writing byte by byte gives the same stream on any host: 0x12345678 is stored as 78 56 34 12.
    // GetWord reverses it.
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

static uint32_t GetWord(const uint8_t *at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 |
           uint32_t(at[3]) << 24;
}

static void WordsConvert(uint8_t *to, const uint8_t *from, size_t bytes)
{
    size_t i = 0;
    for (; i + 4 <= bytes; i += 4) {
        uint32_t word;
        // Copying through a local word avoids any alignment demand on the source, which can be an
        // arbitrary address in the caller's data.
        std::memcpy(&word, from + i, 4);
        PutWord(to + i, word);
    }
    // For 10 bytes the loop converts two words and stops at i = 8; the last 2 bytes are copied
    // here as they are.
    std::memcpy(to + i, from + i, bytes - i);   // a trailing part word moves unchanged
}

Stream *StreamWriteWords(Stream *stream, const void *words, size_t bytes)
{
    const uint8_t *from = static_cast<const uint8_t *>(words);
    // Converting into a local buffer leaves the caller's words unmodified. Its size is a multiple
    // of 4, so no word is split between pieces: 600 bytes go out as 256, 256 and 88. If a later
    // piece fails, the earlier ones have already been written.
    uint8_t staging[WordStagingSize];
    for (size_t done = 0; done < bytes;) {
        const size_t piece = std::min(bytes - done, WordStagingSize);
        WordsConvert(staging, from + done, piece);
        if (!StreamWrite(stream, staging, piece)) {
            return nullptr;
        }
        done += piece;
    }
    return stream;
}

Stream *StreamReadWords(Stream *stream, void *words, size_t bytes)
{
    uint8_t *to = static_cast<uint8_t *>(words);
    uint8_t staging[WordStagingSize];
    for (size_t done = 0; done < bytes;) {
        const size_t piece = std::min(bytes - done, WordStagingSize);
        // Each piece must arrive whole. On failure the destination already holds the converted
        // words of the earlier pieces, so its content must not be taken as complete.
        if (!StreamReadBytes(stream, staging, piece)) {
            return nullptr;
        }
        WordsConvert(to + done, staging, piece);
        done += piece;
    }
    return stream;
}

Stream *StreamWriteBytes(Stream *stream, const void *bytes, size_t count)
{
    return StreamWrite(stream, bytes, count);
}

Stream *StreamReadBytes(Stream *stream, void *bytes, size_t count)
{
    // All or nothing for the caller, but not for the stream: the bytes of a short read have been
    // consumed, and the stream does not go back.
    if (StreamRead(stream, bytes, count) != count) {
        ErrorSet(ErrorModuleCore, ErrorReadShort, count);
        return nullptr;
    }
    return stream;
}

// ---------------------------------------------------------------------------------------------
// Windows: a caller-functions stream over a bounded run of the parent's bytes.

static size_t StreamWindowRead(void *data, void *buffer, size_t count)
{
    StreamWindow *window = static_cast<StreamWindow *>(data);
    const size_t wanted = count < window->left ? count : window->left;
    if (wanted < count) {
        // Reading beyond the window fails as the end of a stream would, although the parent may
        // have more bytes. That keeps a reader of the body from running into whatever follows it.
        ErrorSet(ErrorModuleCore, ErrorEndOfStream);
    }
    const size_t got = wanted ? StreamRead(window->parent, buffer, wanted) : 0;
    // Reduced by what arrived, not by what was wanted, so after a short parent read the count
    // still matches the parent's position.
    window->left -= got;
    return got;
}

static int32_t StreamWindowWrite(void *, const void *, size_t)
{
    // Windows are read-only, so every write to one fails.
    return 0;
}

static int32_t StreamWindowSkip(void *data, size_t count)
{
    StreamWindow *window = static_cast<StreamWindow *>(data);
    if (count > window->left) {
        ErrorSet(ErrorModuleCore, ErrorEndOfStream);
        return 0;
    }
    if (count && !StreamSkip(window->parent, count)) {
        window->left = 0;   // where the parent stands is not known any more
        return 0;
    }
    window->left -= count;
    return 1;
}

static int32_t StreamWindowClose(void *)
{
    // Closing a window leaves the parent open, at the position it has reached.
    return 1;
}

Stream *StreamWindowOpen(StreamWindow *window, Stream *parent, size_t length)
{
    *window = StreamWindow{parent, length};
    // The window is the functions' data pointer, so both it and the parent must outlive the
    // returned stream. The parent must not be moved directly meanwhile, or the count of bytes left
    // no longer matches its position.
    const StreamFunctions functions = {StreamWindowClose, StreamWindowRead, StreamWindowWrite,
                                       StreamWindowSkip, window};
    return StreamOpen(StreamKindFunctions, StreamAccessRead, &functions);
}

int32_t StreamWindowFinish(StreamWindow *window, Stream *body, int32_t whole)
{
    // When the caller wants the whole window consumed, the unread rest is skipped so that the
    // parent stands just past it. With 100 bytes of which 60 were read, 40 are skipped. Otherwise
    // the parent stays where it is and the result is 0.
    if (whole && window->left && !StreamSkip(window->parent, window->left)) {
        whole = 0;
    }
    // The body is closed on both paths, so the caller must not close it again.
    StreamClose(body, nullptr);
    return whole;
}

// ---------------------------------------------------------------------------------------------
// Chunk headers.

int32_t ChunkReadHeader(Stream *stream, uint32_t *type, uint32_t *length, uint32_t *version)
{
    uint8_t header[ChunkHeaderSize];
    // The full header is read before any output is set, so a failure leaves all three untouched.
    // Each output pointer may be null if the value is not needed.
    if (!StreamReadBytes(stream, header, ChunkHeaderSize)) {
        return 0;
    }
    if (type) {
        *type = GetWord(header);
    }
    if (length) {
        *length = GetWord(header + 4);
    }
    if (version) {
        *version = GetWord(header + 8);
    }
    return 1;
}

Stream *ChunkWriteHeader(Stream *stream, uint32_t type, uint32_t length, uint32_t version)
{
    uint8_t header[ChunkHeaderSize];
    PutWord(header, type);
    PutWord(header + 4, length);
    PutWord(header + 8, version);
    return StreamWrite(stream, header, ChunkHeaderSize);
}

static int32_t ChunkCheckVersion(uint32_t version)
{
    if (!ChunkVersionAccepted(version)) {
        ErrorSet(ErrorModuleCore, ErrorChunkVersion, version);
        return 0;
    }
    return 1;
}

// Every round consumes a header, and a skip that fails ends the search, so it always ends.
int32_t ChunkFind(Stream *stream, uint32_t type, uint32_t *length, uint32_t *version)
{
    for (;;) {
        uint32_t found, foundLength, foundVersion;
        if (!ChunkReadHeader(stream, &found, &foundLength, &foundVersion)) {
            return 0;
        }
        if (found == type) {
            // Only the matching chunk's version is checked; chunks passed over may have any
            // version. On success the stream stands at the first byte of the payload.
            if (!ChunkCheckVersion(foundVersion)) {
                return 0;
            }
            if (length) {
                *length = foundLength;
            }
            if (version) {
                *version = foundVersion;
            }
            return 1;
        }
        if (!StreamSkip(stream, foundLength)) {
            return 0;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// String chunks.

static const uint8_t StringPadding[4] = {0, 0, 0, 0};

static size_t StringChunkBytes(size_t characters)
{
    // Rounds up to a multiple of 4 with room for at least one terminator: 3 characters take 4
    // bytes, 4 take 8, and an empty string takes 4.
    return (characters + 4) & ~size_t(3);
}

uint32_t StringChunkSize(const char *text)
{
    // The payload size only; a caller adding up chunk lengths must count the header separately.
    return uint32_t(StringChunkBytes(text ? std::strlen(text) : 0));
}

const char *StringChunkWrite(const char *text, Stream *stream)
{
    if (!text) {
        text = "";
    }
    const size_t characters = std::strlen(text);
    const size_t size = StringChunkBytes(characters);
    // The header stores the length in 32 bits, so a longer text is refused before anything is
    // written.
    if (size > UINT32_MAX) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument, characters);
        return nullptr;
    }
    // The padding is 1 to 4 zero bytes, which StringPadding can always supply, and its first byte
    // is the terminator. A failure part way leaves an incomplete chunk in the stream.
    if (!ChunkWriteHeader(stream, ChunkTypeString, uint32_t(size), ChunkVersion) ||
        !StreamWrite(stream, text, characters) ||
        !StreamWrite(stream, StringPadding, size - characters)) {
        return nullptr;
    }
    // A null text was replaced by the empty string above, so success always returns a non-null
    // pointer.
    return text;
}

// Where the characters of a string chunk go: a caller's buffer of fixed capacity, or an
// allocation that grows as characters arrive (so its size follows the bytes delivered, not the
// length a header claims). The text ends at the first terminator or at the payload's end.
struct TextSink {
    char *text;
    size_t capacity;   // bytes, the terminator included
    // Characters in the text so far, without the terminator. It stays below the capacity, so the
    // closing zero always has a place.
    size_t stored;
    int32_t grows;     // an allocated text
    int32_t ended;     // terminator seen, or the buffer full
    int32_t cut;       // characters were dropped for want of room
};

static int32_t TextSinkReserve(TextSink *sink, size_t characters)
{
    // The extra byte is for the terminator. A caller's buffer is never resized; there TextSinkPut
    // enforces the limit instead.
    const size_t needed = sink->stored + characters + 1;
    if (!sink->grows || needed <= sink->capacity) {
        return 1;
    }
    // Doubling keeps the number of resizes low for long texts. Starting from 257 bytes with 256
    // characters stored, another 64 need 321, so the capacity becomes 514.
    const size_t capacity = std::max(needed, sink->capacity * 2);
    char *text = static_cast<char *>(EngineResize(sink->text, capacity));
    if (!text) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, capacity);
        return 0;
    }
    sink->text = text;
    sink->capacity = capacity;
    return 1;
}

static void TextSinkPut(TextSink *sink, uint8_t c)
{
    if (sink->ended) {
        return;
    }
    // The terminator is tested before the room, so a text that fits exactly is not reported as
    // cut. With capacity 4, three characters are stored, and a fourth is dropped only if it is not
    // zero.
    if (c == 0) {
        sink->ended = 1;
    } else if (sink->stored + 1 < sink->capacity) {
        sink->text[sink->stored++] = char(c);
    } else {
        sink->cut = 1;
        sink->ended = 1;
    }
}

// Reads a payload of `length` bytes into the sink; after the text ends the rest is skipped.
static int32_t StringPayloadRead(Stream *stream, uint32_t length, int32_t wide, TextSink *sink)
{
    // Either size yields at most 64 characters per piece. The wide size is even, so a character is
    // never split between pieces.
    const size_t pieceSize = wide ? 128 : 64;
    const size_t step = wide ? 2 : 1;   // a wide character keeps its low byte
    uint8_t piece[128];
    size_t left = length;
    while (left > 0 && !sink->ended) {
        const size_t n = std::min(left, pieceSize);
        if (!StreamReadBytes(stream, piece, n) || !TextSinkReserve(sink, n / step)) {
            return 0;
        }
        // The odd last byte of a wide payload fails this condition and is dropped, though it still
        // counts as consumed.
        for (size_t i = 0; i + step <= n; i += step) {
            TextSinkPut(sink, piece[i]);
        }
        left -= n;
    }
    // Skipping the rest leaves the stream at the next chunk even if the text ended early or was
    // cut.
    if (left > 0 && !StreamSkip(stream, left)) {
        ErrorSet(ErrorModuleCore, ErrorReadShort, left);
        return 0;
    }
    return 1;
}

static char *StringChunkReadPayload(char *buffer, size_t capacity, Stream *stream,
                                    uint32_t length, int32_t wide)
{
    size_t remaining = 0;
    const int32_t known = StreamRemaining(stream, &remaining);
    // Where the remaining bytes are known, a header claiming more than that is refused before any
    // allocation is made from its length.
    if (known && length > remaining) {
        ErrorSet(ErrorModuleCore, ErrorReadShort, length);
        return nullptr;
    }
    const size_t characters = wide ? length / 2 : length;
    // The capacity argument counts only with a caller's buffer. A null buffer selects the growing
    // allocation, whose capacity is set below.
    TextSink sink = {buffer, capacity, 0, !buffer, 0, 0};
    if (!buffer) {
        // Exactly the text's room when the bytes are known to be there, else a start.
        sink.capacity = (known ? characters : std::min<size_t>(characters, 256)) + 1;
        sink.text = static_cast<char *>(EngineAlloc(sink.capacity));
        if (!sink.text) {
            ErrorSet(ErrorModuleCore, ErrorOutOfMemory, sink.capacity);
            return nullptr;
        }
    }
    if (!StringPayloadRead(stream, length, wide, &sink)) {
        // Only an allocation made here is freed. A caller's buffer may already hold characters
        // without a terminator at this point, so it must not be used as a string after a failure.
        if (!buffer) {
            EngineFree(sink.text);
        }
        return nullptr;
    }
    sink.text[sink.stored] = '\0';
    // A cut text is still returned, terminated and usable; the recorded error is the only sign
    // that characters were lost.
    if (sink.cut) {
        ErrorSet(ErrorModuleCore, ErrorNameCut, sink.text);
    }
    return sink.text;
}

char *StringChunkRead(char *buffer, size_t capacity, Stream *stream)
{
    // Even an empty text needs one byte for its terminator. With a null buffer the result is
    // allocated, and the caller must free it with the engine's allocator.
    if (buffer && capacity == 0) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    for (;;) {
        uint32_t type, length, version;
        // Unlike ChunkFind, this checks the version of every header it meets, so an unaccepted
        // version on a chunk before the string ends the search.
        if (!ChunkReadHeader(stream, &type, &length, &version) || !ChunkCheckVersion(version)) {
            return nullptr;
        }
        if (type == ChunkTypeString || type == ChunkTypeWideString) {
            return StringChunkReadPayload(buffer, capacity, stream, length,
                                          type == ChunkTypeWideString);
        }
        if (!StreamSkip(stream, length)) {
            return nullptr;
        }
    }
}
