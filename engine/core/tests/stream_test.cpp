// Streams and chunks: memory, file and caller-function streams with their growth and error
// codes, chunk headers and ChunkFind, string chunks, and hostile lengths that must fail cleanly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/files.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/core/tests/engine_fixture.h"

using Bytes = std::vector<uint8_t>;

// Builds chunk images byte by byte and runs them through memory, file and caller-function streams,
// so that expected data does not depend on the writers under test. Most tests open a stream, work
// on it, take the error slot's code and close the stream; a code left untaken would hide the next
// one. The helpers turn byte vectors into read streams and finished write streams back into byte
// vectors. Some checks also look into the stream record, where the memory position and capacity
// are visible.
class StreamTest : public EngineFixture {
protected:
    // Filled in the constructor because gtest builds the fixture object before it calls SetUp.
    StreamTest() { modules = {&ErrorModule, &StreamModule}; }

    static void Append(Bytes &to, const Bytes &from)
    {
        to.insert(to.end(), from.begin(), from.end());
    }

    // Splits the value by shifts, low byte first, so the result is the same whatever the byte
    // order of the machine: 0x12345678 gives 78 56 34 12.
    static Bytes Word(uint32_t value)
    {
        return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    }

    // Three words, 12 bytes. The length covers the payload that follows and not the header itself.
    static Bytes Header(uint32_t type, uint32_t length, uint32_t version = ChunkVersion)
    {
        Bytes bytes = Word(type);
        Append(bytes, Word(length));
        Append(bytes, Word(version));
        return bytes;
    }

    // A reader over `bytes`, which must outlive it.
    static Stream *Reader(Bytes &bytes)
    {
        const MemoryBlock block = {bytes.data(), bytes.size()};
        return StreamOpen(StreamKindMemory, StreamAccessRead, &block);
    }

    static Stream *Writer() { return StreamOpen(StreamKindMemory, StreamAccessWrite, nullptr); }

    // Closes a memory writer and takes its bytes.
    static Bytes Written(Stream *stream)
    {
        // Closing hands the buffer to the caller, who must free it with EngineFree; the bytes are
        // copied out first. The length returned is what was written, not the larger capacity.
        MemoryBlock out = {nullptr, 0};
        EXPECT_TRUE(StreamClose(stream, &out));
        Bytes bytes(out.buffer, out.buffer + out.length);
        EngineFree(out.buffer);
        return bytes;
    }

    // Taking the code also clears it, so each call reports on the steps since the last take.
    static uint32_t TakeCode() { return ErrorTake().code; }

    std::string TempPath(const char *name)
    {
        return (std::filesystem::temp_directory_path() /
                ("corvel_stream_" + std::to_string(getpid()) + "_" + name))
            .string();
    }

    // The largest block asked of the memory table while counting.
    static inline size_t largestRequest = 0;
    static void *CountingAlloc(size_t size)
    {
        largestRequest = std::max(largestRequest, size);
        return std::malloc(size);
    }
    // Counted as well, because a buffer grown by resizing would otherwise escape the measurement.
    static void *CountingResize(void *block, size_t size)
    {
        largestRequest = std::max(largestRequest, size);
        return std::realloc(block, size);
    }
    // Changes the installed table in place for the allocate and resize entries. A test that calls
    // this puts DefaultMemoryFunctions back when it has finished counting.
    void CountAllocations()
    {
        largestRequest = 0;
        CurrentGlobals->memoryFunctions.memAlloc = CountingAlloc;
        CurrentGlobals->memoryFunctions.memResize = CountingResize;
    }
};

TEST_F(StreamTest, MemoryReadAndSkipStopAtTheEnd)
{
    Bytes bytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    Stream *stream = Reader(bytes);
    ASSERT_NE(stream, nullptr);
    uint8_t got[16] = {};
    // A read past the end still delivers the 10 bytes there are and reports the shortage through
    // the error slot, so the count has to be checked as well as the error.
    EXPECT_EQ(StreamRead(stream, got, 16), 10u);
    EXPECT_EQ(std::memcmp(got, bytes.data(), 10), 0);
    ErrorRecord error = ErrorTake();
    EXPECT_EQ(error.module, ErrorModuleCore);
    EXPECT_EQ(error.code, ErrorEndOfStream);

    // Skipping nothing succeeds even at the very end; one byte more fails and leaves the position
    // at 10.
    EXPECT_EQ(StreamSkip(stream, 0), stream);
    EXPECT_EQ(StreamSkip(stream, 1), nullptr);
    EXPECT_EQ(TakeCode(), ErrorEndOfStream);
    size_t position = 0;
    EXPECT_TRUE(StreamTell(stream, &position));
    EXPECT_EQ(position, 10u);

    // The caller's buffer of a read stream is never written or resized.
    EXPECT_EQ(StreamWrite(stream, got, 1), nullptr);
    EXPECT_EQ(TakeCode(), ErrorStreamAccess);
    EXPECT_TRUE(StreamClose(stream, nullptr));
}

TEST_F(StreamTest, MemoryWriteGrowsByAtLeast512)
{
    struct Case {
        std::vector<size_t> writes;
        std::vector<size_t> capacities;   // after each write
    };
    // The first write makes a capacity of 512. When the data does not fit, the capacity grows by
    // the size of the write or by 512, whichever is larger. So 2000 bytes give 512 + 2000 = 2512,
    // and in the third row 513 + 600 bytes exceed 1024, giving 1024 + 600 = 1624. A write of 0
    // bytes still makes the first 512.
    const Case cases[] = {
        {{300, 300}, {512, 1024}},
        {{2000}, {2512}},
        {{512, 1, 600}, {512, 1024, 1624}},
        {{0, 4}, {512, 512}},
    };
    for (const Case &c : cases) {
        Stream *stream = Writer();
        ASSERT_NE(stream, nullptr);
        Bytes expected;
        for (size_t i = 0; i < c.writes.size(); ++i) {
            Bytes piece(c.writes[i]);
            for (size_t k = 0; k < piece.size(); ++k) {
                // The pattern runs on from one write to the next, so a piece lost or moved while
                // the buffer grows shows up in the final comparison.
                piece[k] = uint8_t(expected.size() + k);
            }
            ASSERT_EQ(StreamWrite(stream, piece.data(), piece.size()), stream);
            Append(expected, piece);
            // While the stream is open this field is the capacity, not the number of bytes
            // written.
            EXPECT_EQ(stream->memory.length, c.capacities[i]) << "write " << i;
        }
        EXPECT_EQ(Written(stream), expected);
    }
    EXPECT_EQ(TakeCode(), ErrorNone);
}

TEST_F(StreamTest, MemoryAppendExtendsTheCallersBlock)
{
    // The block must come from the engine's allocator: the stream resizes it, and the closing
    // helper frees the result with EngineFree. Once the stream has grown it, the old pointer must
    // not be used.
    uint8_t *buffer = static_cast<uint8_t *>(EngineAlloc(4));
    std::memcpy(buffer, "abcd", 4);
    const MemoryBlock block = {buffer, 4};
    Stream *stream = StreamOpen(StreamKindMemory, StreamAccessAppend, &block);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(StreamWrite(stream, "ef", 2), stream);
    // The 4 bytes given count as a full buffer, so two more make it grow by the minimum step to
    // 516.
    EXPECT_EQ(stream->memory.length, 4u + 512u);
    const Bytes bytes = Written(stream);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdef");
}

TEST_F(StreamTest, GrowthThatWouldWrapIsRefused)
{
    Stream *stream = Writer();
    ASSERT_NE(stream, nullptr);
    // Adding the size asked for below to a capacity of 512 would wrap round to 411, a small block
    // that an unchecked write would overrun.
    const uint8_t byte = 7;
    // The size alone is refused: the source is never read.
    EXPECT_EQ(StreamWrite(stream, &byte, SIZE_MAX - 100), nullptr);
    EXPECT_EQ(TakeCode(), ErrorOutOfMemory);
    // The refused write left the stream usable and added nothing: the one byte written here is the
    // entire result.
    ASSERT_EQ(StreamWrite(stream, &byte, 1), stream);
    EXPECT_EQ(Written(stream), Bytes{7});
}

TEST_F(StreamTest, OpenRefusesBadKindsAccessAndArguments)
{
    uint8_t bytes[4] = {};
    const MemoryBlock block = {bytes, sizeof bytes};
    // Claims 5 bytes but has no buffer, which a reader must refuse at opening and not at the first
    // read.
    const MemoryBlock noBuffer = {nullptr, 5};
    const std::string missing = TempPath("missing/none.bin");
    struct Case {
        int32_t kind, access;
        const void *argument;
        int32_t module;
        uint32_t code;
    };
    // The row with a file name and access 4 expects the access error although the file could not
    // be opened either, so access is checked before the file is touched. File and argument errors
    // carry module 0, while the access and kind errors keep the core module.
    const Case cases[] = {
        {StreamKindMemory, 4, &block, ErrorModuleCore, ErrorStreamAccess},
        {StreamKindMemory, 0, &block, ErrorModuleCore, ErrorStreamAccess},
        {StreamKindFileName, 4, missing.c_str(), ErrorModuleCore, ErrorStreamAccess},
        {0, StreamAccessRead, &block, ErrorModuleCore, ErrorStreamKind},
        {5, StreamAccessRead, &block, ErrorModuleCore, ErrorStreamKind},
        {StreamKindFileName, StreamAccessRead, missing.c_str(), 0, ErrorFileOpen},
        {StreamKindMemory, StreamAccessRead, &noBuffer, 0, ErrorInvalidArgument},
        {StreamKindMemory, StreamAccessAppend, nullptr, 0, ErrorInvalidArgument},
        {StreamKindFileHandle, StreamAccessRead, nullptr, 0, ErrorInvalidArgument},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StreamOpen(c.kind, c.access, c.argument), nullptr) << c.kind << "/" << c.access;
        // Taken once per row, so that a row's error cannot block the one after it.
        const ErrorRecord error = ErrorTake();
        EXPECT_EQ(error.module, c.module);
        EXPECT_EQ(error.code, c.code) << c.kind << "/" << c.access;
    }

    // Failed opens gave their records back; many open streams take several pool blocks.
    std::vector<Stream *> open;
    for (int i = 0; i < 25; ++i) {
        open.push_back(StreamOpen(StreamKindMemory, StreamAccessRead, &block));
        ASSERT_NE(open.back(), nullptr);
    }
    for (Stream *stream : open) {
        EXPECT_TRUE(StreamClose(stream, nullptr));
    }

    // An unknown kind cannot be closed; the record stays until its kind is sound again.
    Stream *stream = open.front() = StreamOpen(StreamKindMemory, StreamAccessRead, &block);
    stream->kind = 9;
    EXPECT_FALSE(StreamClose(stream, nullptr));
    EXPECT_EQ(TakeCode(), ErrorStreamKind);
    // Without this repair the record could not be closed, as the failed close did not release it.
    stream->kind = StreamKindMemory;
    EXPECT_TRUE(StreamClose(stream, nullptr));
}

TEST_F(StreamTest, FileStreamsWriteReadAndLeaveTheCallersHandleOpen)
{
    const std::string path = TempPath("file.bin");
    std::vector<uint32_t> words(100);
    for (size_t i = 0; i < words.size(); ++i) {
        // Neighbouring bytes differ within a word, so swapped bytes or shifted words are noticed:
        // word 0 is 0x00010203 and word 1 is 0x01020304.
        words[i] = uint32_t(i * 0x01010101u + 0x10203);
    }
    const size_t wordBytes = words.size() * 4;

    Stream *stream = StreamOpen(StreamKindFileName, StreamAccessWrite, path.c_str());
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(ChunkWriteHeader(stream, ChunkTypeStruct, uint32_t(wordBytes), ChunkVersion),
              nullptr);
    ASSERT_NE(StreamWriteWords(stream, words.data(), wordBytes), nullptr);
    ASSERT_NE(StringChunkWrite("name", stream), nullptr);
    size_t position = 0;
    EXPECT_TRUE(StreamTell(stream, &position));
    // Two headers of 12 bytes, 400 bytes of words, and 8 for "name", whose 4 letters and
    // terminator are padded to whole words: 432 in total.
    EXPECT_EQ(position, 12 + wordBytes + 12 + 8);
    EXPECT_TRUE(StreamClose(stream, nullptr));
    // Measured after the close, when buffered output has reached the file.
    EXPECT_EQ(std::filesystem::file_size(path), 12 + wordBytes + 12 + 8);

    stream = StreamOpen(StreamKindFileName, StreamAccessRead, path.c_str());
    ASSERT_NE(stream, nullptr);
    uint32_t length = 0;
    // A successful search leaves the stream just behind the header, so the payload can be read at
    // once.
    ASSERT_TRUE(ChunkFind(stream, ChunkTypeStruct, &length, nullptr));
    EXPECT_EQ(length, wordBytes);
    std::vector<uint32_t> back(words.size());
    // The whole payload has to be consumed, because the string search below expects a chunk header
    // at the current position.
    ASSERT_NE(StreamReadWords(stream, back.data(), wordBytes), nullptr);
    EXPECT_EQ(back, words);
    // Without a buffer the text is allocated, and the caller frees it with EngineFree.
    char *name = StringChunkRead(nullptr, 0, stream);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "name");
    EngineFree(name);
    uint8_t byte;
    EXPECT_EQ(StreamRead(stream, &byte, 1), 0u);
    EXPECT_EQ(TakeCode(), ErrorEndOfStream);
    EXPECT_TRUE(StreamClose(stream, nullptr));

    // Appending adds to the end; a search past the last chunk fails at the end of the file.
    stream = StreamOpen(StreamKindFileName, StreamAccessAppend, path.c_str());
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(ChunkWriteHeader(stream, ChunkTypeExtension, 0, ChunkVersion), nullptr);
    EXPECT_TRUE(StreamClose(stream, nullptr));
    stream = StreamOpen(StreamKindFileName, StreamAccessRead, path.c_str());
    ASSERT_TRUE(ChunkFind(stream, ChunkTypeExtension, &length, nullptr));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(ChunkFind(stream, ChunkTypeTexture, nullptr, nullptr));
    EXPECT_EQ(TakeCode(), ErrorEndOfStream);
    EXPECT_TRUE(StreamClose(stream, nullptr));

    const FileFunctionTable *files = EngineGetFileFunctions();
    void *handle = files->fileOpen(path.c_str(), "rb");
    ASSERT_NE(handle, nullptr);
    stream = StreamOpen(StreamKindFileHandle, StreamAccessRead, handle);
    ASSERT_NE(stream, nullptr);
    // Passes over the first header, so the handle is left at the first data word.
    ASSERT_EQ(StreamSkip(stream, 12), stream);
    EXPECT_TRUE(StreamTell(stream, &position));
    EXPECT_EQ(position, 12u);
    // Closes the stream but not the handle, which still belongs to the caller. The read below goes
    // on from offset 12.
    EXPECT_TRUE(StreamClose(stream, nullptr));
    uint32_t first = 0;
    EXPECT_EQ(files->fileRead(&first, 4, 1, handle), 1u);   // still open, where it stood
    EXPECT_EQ(first, words[0]);
    EXPECT_EQ(files->fileClose(handle), 0);
    std::filesystem::remove(path);
    EXPECT_EQ(TakeCode(), ErrorNone);
}

// A caller-function stream over a byte vector.
struct Channel {
    Bytes bytes;
    // Moved by reading and skipping alone; writes go to the end of the vector and leave it where
    // it is.
    size_t position = 0;
    int closes = 0;
    bool refuseWrites = false;

    static Channel *Of(void *data) { return static_cast<Channel *>(data); }
    static size_t Read(void *data, void *buffer, size_t count)
    {
        Channel *c = Of(data);
        // The position never exceeds the size, so this subtraction cannot wrap. At the end it
        // gives 0, and the read returns no bytes.
        const size_t n = std::min(count, c->bytes.size() - c->position);
        std::memcpy(buffer, c->bytes.data() + c->position, n);
        c->position += n;
        return n;
    }
    static int32_t Write(void *data, const void *buffer, size_t count)
    {
        Channel *c = Of(data);
        const uint8_t *from = static_cast<const uint8_t *>(buffer);
        if (c->refuseWrites) {
            return 0;
        }
        c->bytes.insert(c->bytes.end(), from, from + count);
        return 1;
    }
    static int32_t Skip(void *data, size_t count)
    {
        Channel *c = Of(data);
        // Compares with what is left instead of adding to the position, so a huge count cannot
        // wrap. A refused skip moves nothing.
        if (count > c->bytes.size() - c->position) {
            return 0;
        }
        c->position += count;
        return 1;
    }
    static int32_t Close(void *data)
    {
        ++Of(data)->closes;
        return 1;
    }
    // The last member is the pointer handed back to every function, so the channel must stay at
    // its address and outlive the streams opened on it.
    StreamFunctions Functions() { return {Close, Read, Write, Skip, this}; }
};

TEST_F(StreamTest, CallerFunctionStreams)
{
    Channel channel;
    const StreamFunctions functions = channel.Functions();
    Stream *stream = StreamOpen(StreamKindFunctions, StreamAccessWrite, &functions);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(ChunkWriteHeader(stream, ChunkTypeStruct, 4, ChunkVersion), nullptr);
    ASSERT_NE(StreamWriteBytes(stream, "wxyz", 4), nullptr);
    ASSERT_NE(StringChunkWrite("caller", stream), nullptr);
    size_t position = 99;
    EXPECT_FALSE(StreamTell(stream, &position));   // the functions cannot tell
    channel.refuseWrites = true;
    EXPECT_EQ(StreamWrite(stream, "q", 1), nullptr);
    EXPECT_EQ(TakeCode(), ErrorNone);   // the caller's refusal is the caller's to report
    EXPECT_TRUE(StreamClose(stream, nullptr));
    EXPECT_EQ(channel.closes, 1);
    // Two headers, 4 raw bytes and "caller" padded from 7 bytes to 8 make 36; the refused byte is
    // not among them.
    EXPECT_EQ(channel.bytes.size(), 12u + 4u + 12u + 8u);

    // The same channel can now be read from its start, since writing did not move the read
    // position.
    stream = StreamOpen(StreamKindFunctions, StreamAccessRead, &functions);
    ASSERT_NE(stream, nullptr);
    char text[16];
    EXPECT_EQ(StringChunkRead(text, sizeof text, stream), text);   // skips the struct chunk
    EXPECT_STREQ(text, "caller");
    EXPECT_EQ(StreamSkip(stream, 1), nullptr);
    EXPECT_EQ(StreamRead(stream, text, 4), 0u);
    EXPECT_TRUE(StreamClose(stream, nullptr));
    EXPECT_EQ(channel.closes, 2);
}

TEST_F(StreamTest, ChunkHeadersAreLittleEndianAndRoundTrip)
{
    Stream *stream = Writer();
    ASSERT_EQ(ChunkWriteHeader(stream, 0x12345678, 0x9ABCDEF0, ChunkVersion), stream);
    Bytes bytes = Written(stream);
    // The last four bytes are the version, 0x310, low byte first like the other two words.
    EXPECT_EQ(bytes, (Bytes{0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A, 0x10, 0x03, 0, 0}));

    stream = Reader(bytes);
    uint32_t type = 0, length = 0, version = 0;
    ASSERT_TRUE(ChunkReadHeader(stream, &type, &length, &version));
    EXPECT_EQ(type, 0x12345678u);
    EXPECT_EQ(length, 0x9ABCDEF0u);
    EXPECT_EQ(version, ChunkVersion);
    StreamClose(stream, nullptr);

    stream = Reader(bytes);   // every output may be left out
    EXPECT_TRUE(ChunkReadHeader(stream, nullptr, nullptr, nullptr));
    StreamClose(stream, nullptr);

    // Five bytes hold the type and one byte of the length, so the header breaks off inside its
    // second word.
    Bytes shortHeader(bytes.begin(), bytes.begin() + 5);
    stream = Reader(shortHeader);
    EXPECT_FALSE(ChunkReadHeader(stream, &type, &length, &version));
    EXPECT_EQ(TakeCode(), ErrorEndOfStream);   // the end was met first
    StreamClose(stream, nullptr);
}

TEST_F(StreamTest, ChunkFindSkipsOtherChunksAndChecksTheVersion)
{
    struct Case {
        uint32_t version;
        bool found;
    };
    // 0x301 and 0x310 are accepted, while 0x300 and 0x311, one step outside them, are refused.
    const Case cases[] = {{0x310, true}, {0x301, true}, {0x300, false}, {0x311, false}};
    for (const Case &c : cases) {
        Bytes bytes = Header(ChunkTypeStruct, 8);
        Append(bytes, Bytes(8, 0xEE));
        Append(bytes, Header(ChunkTypeExtension, 4, c.version));
        Append(bytes, Bytes(4, 0));
        Stream *stream = Reader(bytes);
        uint32_t length = 0, version = 0;
        EXPECT_EQ(ChunkFind(stream, ChunkTypeExtension, &length, &version) != 0, c.found);
        if (c.found) {
            EXPECT_EQ(length, 4u);
            EXPECT_EQ(version, c.version);
            // The position is 32: header and payload of the skipped chunk, then the header just
            // found.
            EXPECT_EQ(stream->memory.position, 12u + 8u + 12u);
            EXPECT_EQ(TakeCode(), ErrorNone);
        } else {
            // A chunk of the right type with a refused version ends the search with its own error,
            // instead of being skipped until the end of the stream is met.
            EXPECT_EQ(TakeCode(), ErrorChunkVersion) << std::hex << c.version;
        }
        StreamClose(stream, nullptr);
    }

    Bytes bytes = Header(ChunkTypeStruct, 0);
    Stream *stream = Reader(bytes);
    EXPECT_FALSE(ChunkFind(stream, ChunkTypeExtension, nullptr, nullptr));
    EXPECT_EQ(TakeCode(), ErrorEndOfStream);
    StreamClose(stream, nullptr);
}

TEST_F(StreamTest, LengthsThatWouldWrapFailInsteadOfLooping)
{
    // Twelve bytes follow the first header, so 13 is already one too many. The others aim at
    // wrapping sums: 12 + 0xFFFFFFF4 is 0 in 32 bits, which would lead back to the same header
    // again and again.
    for (uint32_t length : {0xFFFFFFFFu, 0xFFFFFFF4u, 0x80000000u, 13u}) {
        Bytes bytes = Header(ChunkTypeStruct, length);
        Append(bytes, Header(ChunkTypeString, 4));
        Stream *stream = Reader(bytes);
        EXPECT_FALSE(ChunkFind(stream, ChunkTypeString, nullptr, nullptr)) << length;
        EXPECT_EQ(TakeCode(), ErrorEndOfStream);
        // The failed skip stops at the end of the data, so a caller that tried again would meet
        // the end and not stale bytes.
        EXPECT_EQ(stream->memory.position, bytes.size());
        StreamClose(stream, nullptr);

        stream = Reader(bytes);
        EXPECT_EQ(StringChunkRead(nullptr, 0, stream), nullptr);
        EXPECT_EQ(TakeCode(), ErrorEndOfStream);
        StreamClose(stream, nullptr);
    }

    // position + count would wrap to a small number and pass a naive test.
    Bytes bytes(16);
    Stream *stream = Reader(bytes);
    ASSERT_EQ(StreamSkip(stream, 4), stream);
    // From position 4 the sum would wrap round to 2, which looks like a valid position inside the
    // 16 bytes.
    EXPECT_EQ(StreamSkip(stream, SIZE_MAX - 1), nullptr);
    EXPECT_EQ(stream->memory.position, 16u);
    EXPECT_EQ(TakeCode(), ErrorEndOfStream);
    StreamClose(stream, nullptr);
}

TEST_F(StreamTest, StringChunksArePaddedToWholeWords)
{
    const char *texts[] = {"", "a", "ab", "abc", "abcd", "abcde"};
    // Length plus terminator, rounded up to a multiple of 4: "abc" needs exactly 4, "abcd" needs 5
    // and so takes 8.
    const uint32_t sizes[] = {4, 4, 4, 4, 8, 8};
    for (size_t i = 0; i < 6; ++i) {
        const std::string text = texts[i];
        EXPECT_EQ(StringChunkSize(texts[i]), sizes[i]);
        Stream *stream = Writer();
        ASSERT_EQ(StringChunkWrite(texts[i], stream), texts[i]);
        Bytes bytes = Written(stream);
        Bytes expected = Header(ChunkTypeString, sizes[i]);
        Append(expected, Bytes(text.begin(), text.end()));
        // The zeros added here stand for both the terminator and the padding.
        expected.resize(12 + sizes[i], 0);
        EXPECT_EQ(bytes, expected) << '"' << text << '"';

        stream = Reader(bytes);
        char *read = StringChunkRead(nullptr, 0, stream);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(std::string(read), text);
        EngineFree(read);
        // Reading takes the padding too, which leaves the stream at the start of whatever chunk
        // comes next.
        EXPECT_EQ(stream->memory.position, bytes.size());
        StreamClose(stream, nullptr);
    }

    // No text is the empty text: a 4-byte payload of zeros.
    EXPECT_EQ(StringChunkSize(nullptr), 4u);
    Stream *stream = Writer();
    // Success gives a non-null result even for a null text, so that null can still mean failure.
    EXPECT_NE(StringChunkWrite(nullptr, stream), nullptr);
    Bytes expected = Header(ChunkTypeString, 4);
    Append(expected, Bytes(4, 0));
    EXPECT_EQ(Written(stream), expected);
    EXPECT_EQ(TakeCode(), ErrorNone);
}

TEST_F(StreamTest, WideStringsKeepTheLowByte)
{
    struct Case {
        std::vector<uint16_t> characters;   // as stored
        size_t capacity;                    // 0: allocate
        const char *expected;
        bool cut;
    };
    // 0x0169 keeps its low byte 0x69, the letter i, which makes "Hi!". With room for 3 just two
    // letters and the terminator fit, so the text counts as cut. Payloads without a terminator end
    // with their last whole character.
    const Case cases[] = {
        {{'H', 0x0169, '!', 0}, 0, "Hi!", false},
        {{'H', 0x0169, '!', 0}, 16, "Hi!", false},
        {{'H', 0x0169, '!', 0}, 3, "Hi", true},
        {{'A', 'B', 'C'}, 0, "ABC", false},   // unterminated
        {{'A', 'B', 'C'}, 4, "ABC", false},
    };
    for (const Case &c : cases) {
        Bytes payload;
        for (uint16_t w : c.characters) {
            Append(payload, {uint8_t(w), uint8_t(w >> 8)});
        }
        payload.push_back(0x55);   // an odd trailing byte belongs to no character
        // An empty chunk of another type comes first, so the read also has to search for its
        // string.
        Bytes bytes = Header(ChunkTypeStruct, 0);
        Append(bytes, Header(ChunkTypeWideString, uint32_t(payload.size())));
        Append(bytes, payload);
        Stream *stream = Reader(bytes);
        std::vector<char> buffer(c.capacity);
        char *read = StringChunkRead(c.capacity ? buffer.data() : nullptr, c.capacity, stream);
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read, c.expected);
        // A cut text is still returned; the error slot is the one sign that something is missing.
        EXPECT_EQ(TakeCode(), c.cut ? ErrorNameCut : ErrorNone);
        EXPECT_EQ(stream->memory.position, bytes.size());
        if (!c.capacity) {
            EngineFree(read);
        }
        StreamClose(stream, nullptr);
    }
}

TEST_F(StreamTest, StringsAreCutToTheBufferAndAlwaysTerminated)
{
    const std::string longText(200, 'x');
    const std::string longerText(300, 'y');
    struct Case {
        Bytes payload;
        size_t capacity;   // 0: allocate
        std::string expected;
        bool cut;
    };
    // Pads the text with zeros to the given size. A size equal to the text's length leaves no
    // terminator in the stream.
    auto text = [](const std::string &t, size_t padded) {
        Bytes bytes(t.begin(), t.end());
        bytes.resize(padded, 0);
        return bytes;
    };
    // The capacity includes the terminator, so 6 keeps five letters of "corvel engine" and 1 keeps
    // none. The error marks a cut even when the payload itself has no terminator.
    const Case cases[] = {
        {text("corvel engine", 16), 6, "corve", true},
        {text("abc", 4), 4, "abc", false},   // exactly fits
        {text("abcd", 8), 4, "abc", true},
        {text("abcd", 4), 5, "abcd", false},   // unterminated in the stream
        {text("abcd", 4), 4, "abc", true},
        {text("abcd", 4), 0, "abcd", false},
        {text("abcd", 4), 1, "", true},
        {text(longText, 204), 64, longText.substr(0, 63), true},
        {text(longerText, 304), 0, longerText, false},
        {text("", 0), 0, "", false},   // an empty payload
    };
    for (const Case &c : cases) {
        Bytes bytes = Header(ChunkTypeString, uint32_t(c.payload.size()));
        Append(bytes, c.payload);
        Append(bytes, Header(ChunkTypeString, 8));
        Append(bytes, text("next", 8));
        Stream *stream = Reader(bytes);
        // Filled with a visible character, so that a missing terminator is not masked by zeros
        // already in the buffer.
        std::vector<char> buffer(c.capacity, '#');
        char *given = c.capacity ? buffer.data() : nullptr;
        char *read = StringChunkRead(given, c.capacity, stream);
        ASSERT_NE(read, nullptr) << c.expected;
        if (given) {
            EXPECT_EQ(read, given);
        }
        EXPECT_EQ(std::string(read), c.expected);
        EXPECT_EQ(TakeCode(), c.cut ? ErrorNameCut : ErrorNone) << c.expected;
        if (!given) {
            EngineFree(read);
        }
        char next[8];
        ASSERT_NE(StringChunkRead(next, sizeof next, stream), nullptr);   // the rest was skipped
        EXPECT_STREQ(next, "next");
        StreamClose(stream, nullptr);
    }

    char buffer[4];
    // The header promises 4 bytes that are not there, yet the expected error is about the
    // argument: a capacity of 0 has no room even for the terminator.
    Bytes bytes = Header(ChunkTypeString, 4);
    Stream *stream = Reader(bytes);
    EXPECT_EQ(StringChunkRead(buffer, 0, stream), nullptr);
    EXPECT_EQ(TakeCode(), ErrorInvalidArgument);
    StreamClose(stream, nullptr);

    Append(bytes, text("abc", 4));
    // Byte 8 is the low byte of the version word, after the 4-byte type and the 4-byte length.
    bytes[8] = 0x00;   // version 0x300
    stream = Reader(bytes);
    EXPECT_EQ(StringChunkRead(nullptr, 0, stream), nullptr);
    EXPECT_EQ(TakeCode(), ErrorChunkVersion);
    StreamClose(stream, nullptr);
}

TEST_F(StreamTest, ClaimedLengthsBeyondTheDataFailWithoutLargeAllocations)
{
    const std::string path = TempPath("hostile.bin");
    for (uint32_t type : {uint32_t(ChunkTypeString), uint32_t(ChunkTypeWideString)}) {
        // Claims almost 2 GiB while 8 bytes follow. Those bytes form text both as single and as
        // two-byte characters, so one payload serves both chunk types.
        Bytes bytes = Header(type, 0x7FFFFFF0);
        Append(bytes, Bytes{'a', 0, 'b', 0, 'c', 0, 'd', 0});

        // Has to run before the stream is opened, so that its allocations are measured too.
        CountAllocations();
        Stream *stream = Reader(bytes);
        EXPECT_EQ(StringChunkRead(nullptr, 0, stream), nullptr);
        EXPECT_EQ(TakeCode(), ErrorReadShort);
        StreamClose(stream, nullptr);
        char small[4];
        stream = Reader(bytes);
        // The caller's buffer would hold the start of the text, but the chunk cannot be read to
        // its claimed end, so the call fails instead of returning a part.
        EXPECT_EQ(StringChunkRead(small, sizeof small, stream), nullptr);
        EXPECT_EQ(TakeCode(), ErrorReadShort);
        StreamClose(stream, nullptr);

        Channel channel;
        channel.bytes = bytes;
        const StreamFunctions functions = channel.Functions();
        // These functions offer no way to ask how much data is left, so the shortage is met while
        // reading.
        stream = StreamOpen(StreamKindFunctions, StreamAccessRead, &functions);
        EXPECT_EQ(StringChunkRead(nullptr, 0, stream), nullptr);
        EXPECT_EQ(TakeCode(), ErrorReadShort);
        StreamClose(stream, nullptr);

        FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        stream = StreamOpen(StreamKindFileName, StreamAccessRead, path.c_str());
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(StringChunkRead(nullptr, 0, stream), nullptr);
        // For the same bytes a file stream reports the end of the stream, where memory and
        // caller-function streams report a short read.
        EXPECT_EQ(TakeCode(), ErrorEndOfStream);
        StreamClose(stream, nullptr);

        // Covers the four reads above: memory may grow with the data that arrives, not with the
        // length the header claims.
        EXPECT_LT(largestRequest, 4096u) << "type " << type;
        // Puts the normal table back before the next round and before the fixture is torn down.
        CurrentGlobals->memoryFunctions = DefaultMemoryFunctions;
    }
    std::filesystem::remove(path);
}
