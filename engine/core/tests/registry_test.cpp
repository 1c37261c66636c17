// Extension registry: offsets and rounding, duplicate ids, the open rule, constructor failure
// unwinding, and the extension chunk through a real memory stream (unknown and zero-length
// sub-chunks, unread bytes, corrupt lengths).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "engine/core/tests/engine_fixture.h"

// A test type: 16 bytes of its own, extensions after them.
static ExtensionRegistry TestRegistry = ExtensionRegistryOf(16);

static std::vector<std::string> Calls;

template <int N>
static void *Construct(void *object, int32_t, int32_t)
{
    Calls.push_back("construct " + std::to_string(N));
    return object;
}

template <int N>
static void *Destruct(void *object, int32_t, int32_t)
{
    Calls.push_back("destruct " + std::to_string(N));
    return object;
}

static void *FailConstruct(void *, int32_t, int32_t)
{
    Calls.push_back("construct fails");
    return nullptr;
}

class RegistryTest : public EngineFixture {
protected:
    RegistryTest() { modules = {&StreamModule}; }
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The registry tests register after the fixture's modules opened; that is refused while
        // the engine is open, so they pretend it is not.
        EngineOpenInstances = 0;
        Calls.clear();
    }
};

TEST_F(RegistryTest, OffsetsRoundingAndDuplicates)
{
    EXPECT_EQ(RegisterExtension(&TestRegistry, 1, 0x9001, nullptr, nullptr, nullptr), 16);
    EXPECT_EQ(TestRegistry.currentSize, 20);   // 1 byte takes 4
    EXPECT_EQ(RegisterExtension(&TestRegistry, 4, 0x9002, nullptr, nullptr, nullptr), 20);
    EXPECT_EQ(TestRegistry.currentSize, 24);
    // A slice of 8 bytes or more starts on an 8-byte boundary, for the pointers it may hold.
    EXPECT_EQ(RegisterExtension(&TestRegistry, 2, 0x9003, nullptr, nullptr, nullptr), 24);
    EXPECT_EQ(RegisterExtension(&TestRegistry, 8, 0x9004, nullptr, nullptr, nullptr), 32);
    EXPECT_EQ(TestRegistry.currentSize, 40);

    // The same id again: the first offset, nothing grows; a larger size would overrun.
    EXPECT_EQ(RegisterExtension(&TestRegistry, 4, 0x9002, nullptr, nullptr, nullptr), 20);
    EXPECT_EQ(RegisterExtension(&TestRegistry, 3, 0x9002, nullptr, nullptr, nullptr), 20);
    EXPECT_EQ(RegisterExtension(&TestRegistry, 5, 0x9002, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(TestRegistry.currentSize, 40);

    EXPECT_EQ(SetExtensionStreaming(&TestRegistry, 0x9004, nullptr, nullptr, nullptr), 32);
    EXPECT_EQ(SetExtensionStreaming(&TestRegistry, 0x7777, nullptr, nullptr, nullptr), -1);

    TestRegistry.sizeLimit = 44;
    EXPECT_EQ(RegisterExtension(&TestRegistry, 8, 0x9005, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(RegisterExtension(&TestRegistry, 4, 0x9006, nullptr, nullptr, nullptr), 40);
    TestRegistry.sizeLimit = 0;

    // While the engine is open registration is refused with its own error.
    EngineOpenInstances = 1;
    ErrorTake();
    EXPECT_EQ(RegisterExtension(&TestRegistry, 4, 0x9007, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(ErrorTake().code, ErrorRegisteredAfterOpen);
    EngineOpenInstances = 0;
}

TEST(RegistryRelease, RemovingTheServicesResetsEveryRegistry)
{
    ASSERT_TRUE(EngineInstallServices(nullptr, 0));
    RegisterExtension(&TestRegistry, 12, 0x9101, nullptr, nullptr, nullptr);
    RegisterGlobalsExtension(8, 0x9102, nullptr, nullptr);
    EXPECT_GT(TestRegistry.currentSize, 16);
    EngineRemoveServices();
    EXPECT_EQ(TestRegistry.currentSize, 16);
    EXPECT_EQ(TestRegistry.first, nullptr);
    EXPECT_EQ(GlobalsRegistry.currentSize, int32_t(sizeof(EngineGlobals)));
    // Without the services no registration is possible.
    EXPECT_EQ(RegisterExtension(&TestRegistry, 4, 0x9103, nullptr, nullptr, nullptr), -1);
}

TEST_F(RegistryTest, AFailedConstructorUnwindsTheOnesBeforeIt)
{
    RegisterExtension(&TestRegistry, 4, 0x9201, Construct<1>, Destruct<1>, nullptr);
    RegisterExtension(&TestRegistry, 4, 0x9202, Construct<2>, Destruct<2>, nullptr);
    RegisterExtension(&TestRegistry, 4, 0x9203, FailConstruct, Destruct<3>, nullptr);
    RegisterExtension(&TestRegistry, 4, 0x9204, Construct<4>, Destruct<4>, nullptr);
    RegisterExtension(&TestRegistry, 4, 0x9205, Construct<5>, Destruct<5>, nullptr);
    std::vector<char> object(size_t(TestRegistry.currentSize));
    EXPECT_EQ(ConstructExtensions(&TestRegistry, object.data()), nullptr);
    const std::vector<std::string> expected = {"construct 1", "construct 2", "construct fails",
                                               "destruct 2", "destruct 1"};
    EXPECT_EQ(Calls, expected);
}

TEST_F(RegistryTest, DestructionRunsLastRegisteredFirst)
{
    RegisterExtension(&TestRegistry, 4, 0x9301, Construct<1>, Destruct<1>, nullptr);
    RegisterExtension(&TestRegistry, 4, 0x9302, nullptr, Destruct<2>, nullptr);
    std::vector<char> object(size_t(TestRegistry.currentSize));
    EXPECT_EQ(ConstructExtensions(&TestRegistry, object.data()), object.data());
    EXPECT_EQ(DestructExtensions(&TestRegistry, object.data()), object.data());
    const std::vector<std::string> expected = {"construct 1", "destruct 2", "destruct 1"};
    EXPECT_EQ(Calls, expected);
}

// ---------------------------------------------------------------------------------------------
// Streaming: each extension streams its 4-byte slice as a word, except that extension C
// streams nothing (size 0) and extension D reads only the first half of its 8-byte chunk.

static int32_t WordSize(const void *, int32_t, int32_t)
{
    return 4;
}

static int32_t NothingSize(const void *, int32_t, int32_t)
{
    return 0;
}

static Stream *WordWrite(Stream *stream, int32_t length, const void *object, int32_t offset,
                         int32_t)
{
    return StreamWriteBytes(stream, static_cast<const char *>(object) + offset, size_t(length));
}

static Stream *WordRead(Stream *stream, int32_t length, void *object, int32_t offset, int32_t)
{
    Calls.push_back("read " + std::to_string(length));
    return StreamReadBytes(stream, static_cast<char *>(object) + offset, 4);
}

static int32_t DoubleSize(const void *, int32_t, int32_t)
{
    return 8;
}

static Stream *DoubleWrite(Stream *stream, int32_t, const void *object, int32_t offset, int32_t)
{
    const uint32_t words[2] = {*reinterpret_cast<const uint32_t *>(
                                   static_cast<const char *>(object) + offset),
                               0xDEADBEEF};
    return StreamWriteBytes(stream, words, 8);
}

static int32_t PostRead(void *, int32_t, int32_t)
{
    Calls.push_back("post-read");
    return 1;
}

class RegistryStreamTest : public RegistryTest {
protected:
    int32_t a = 0, b = 0, c = 0, d = 0;
    std::vector<uint32_t> object;

    void SetUp() override
    {
        RegistryTest::SetUp();
        a = RegisterExtension(&TestRegistry, 4, 0x9401, nullptr, nullptr, nullptr);
        b = RegisterExtension(&TestRegistry, 4, 0x9402, nullptr, nullptr, nullptr);
        c = RegisterExtension(&TestRegistry, 4, 0x9403, nullptr, nullptr, nullptr);
        d = RegisterExtension(&TestRegistry, 4, 0x9404, nullptr, nullptr, nullptr);
        SetExtensionStreaming(&TestRegistry, 0x9401, WordRead, WordWrite, WordSize);
        SetExtensionStreaming(&TestRegistry, 0x9402, WordRead, WordWrite, WordSize);
        SetExtensionStreaming(&TestRegistry, 0x9403, WordRead, WordWrite, NothingSize);
        SetExtensionStreaming(&TestRegistry, 0x9404, WordRead, DoubleWrite, DoubleSize);
        SetExtensionPostRead(&TestRegistry, 0x9402, PostRead);
        object.assign(size_t(TestRegistry.currentSize) / 4, 0);
    }

    uint32_t &Slice(int32_t offset) { return object[size_t(offset) / 4]; }

    // Writes the object's extension chunk (after a struct chunk of 8 bytes) and a trailing
    // marker chunk; returns the bytes.
    std::vector<uint8_t> Written()
    {
        Stream *out = StreamOpen(StreamKindMemory, StreamAccessWrite, nullptr);
        EXPECT_NE(out, nullptr);
        const uint64_t structData = 0;
        ChunkWriteHeader(out, ChunkTypeStruct, 8, ChunkVersion);
        StreamWriteBytes(out, &structData, 8);
        EXPECT_NE(WriteExtensions(&TestRegistry, out, object.data()), nullptr);
        ChunkWriteHeader(out, 0x77, 0, ChunkVersion);
        MemoryBlock block = {};
        StreamClose(out, &block);
        std::vector<uint8_t> bytes(block.buffer, block.buffer + block.length);
        EngineFree(block.buffer);
        return bytes;
    }

    // Reads the extensions back into a cleared object; then the next header must be the marker.
    bool ReadBack(std::vector<uint8_t> bytes)
    {
        std::fill(object.begin(), object.end(), 0);
        MemoryBlock block = {bytes.data(), bytes.size()};
        Stream *in = StreamOpen(StreamKindMemory, StreamAccessRead, &block);
        EXPECT_NE(in, nullptr);
        const bool read = ReadExtensions(&TestRegistry, in, object.data()) != nullptr;
        uint32_t type = 0;
        const bool marker = ChunkReadHeader(in, &type, nullptr, nullptr) && type == 0x77;
        StreamClose(in, nullptr);
        return read && marker;
    }
};

TEST_F(RegistryStreamTest, ExtensionChunkRoundTrip)
{
    Slice(a) = 0x11111111;
    Slice(b) = 0x22222222;
    Slice(c) = 0x33333333;
    Slice(d) = 0x44444444;
    // Three sub-chunks: a (4), b (4), d (8); c streams nothing and adds nothing.
    EXPECT_EQ(ExtensionsStreamSize(&TestRegistry, object.data()), 3 * 12 + 4 + 4 + 8);
    const std::vector<uint8_t> bytes = Written();
    EXPECT_EQ(bytes.size(), 20u + 12u + 52u + 12u);

    ASSERT_TRUE(ReadBack(bytes));
    EXPECT_EQ(Slice(a), 0x11111111u);
    EXPECT_EQ(Slice(b), 0x22222222u);
    EXPECT_EQ(Slice(c), 0u);
    // d's reader took 4 of its 8 bytes; the rest was skipped and the marker still follows.
    EXPECT_EQ(Slice(d), 0x44444444u);
    const std::vector<std::string> expected = {"read 4", "read 4", "read 8", "post-read"};
    EXPECT_EQ(Calls, expected);
}

// Builds an extension chunk by hand from sub-chunks (type, payload) followed by the marker.
static std::vector<uint8_t> ExtensionChunk(
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &subChunks,
    int32_t lengthAdjust = 0)
{
    std::vector<uint8_t> body;
    auto word = [](std::vector<uint8_t> &to, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            to.push_back(uint8_t(value >> (8 * i)));
        }
    };
    for (const auto &[type, payload] : subChunks) {
        word(body, type);
        word(body, uint32_t(payload.size()));
        word(body, ChunkVersion);
        body.insert(body.end(), payload.begin(), payload.end());
    }
    std::vector<uint8_t> bytes;
    word(bytes, ChunkTypeExtension);
    word(bytes, uint32_t(int64_t(body.size()) + lengthAdjust));
    word(bytes, ChunkVersion);
    bytes.insert(bytes.end(), body.begin(), body.end());
    word(bytes, 0x77);
    word(bytes, 0);
    word(bytes, ChunkVersion);
    return bytes;
}

TEST_F(RegistryStreamTest, UnknownAndEmptySubChunks)
{
    // An unregistered id is skipped, the rest still read.
    ASSERT_TRUE(ReadBack(ExtensionChunk({{0x5555, {1, 2, 3, 4, 5, 6}}, {0x9402, {7, 0, 0, 0}}})));
    EXPECT_EQ(Slice(b), 7u);

    // An extension chunk of length 0 reads nothing and still runs the post-read functions.
    Calls.clear();
    ASSERT_TRUE(ReadBack(ExtensionChunk({})));
    EXPECT_EQ(Calls, std::vector<std::string>{"post-read"});
}

TEST_F(RegistryStreamTest, CorruptLengthsFailInsteadOfWrapping)
{
    // A sub-chunk longer than what is left of its parent.
    std::vector<uint8_t> bytes = ExtensionChunk({{0x9401, {1, 0, 0, 0}}}, -2);
    ErrorTake();
    EXPECT_FALSE(ReadBack(bytes));
    EXPECT_EQ(ErrorTake().code, ErrorReadShort);

    // A version outside the accepted range.
    bytes = ExtensionChunk({});
    bytes[8] = 0x11;   // 0x311
    EXPECT_FALSE(ReadBack(bytes));
    EXPECT_EQ(ErrorTake().code, ErrorChunkVersion);

    // Trailing bytes too few for a header are passed over.
    bytes = ExtensionChunk({{0x9401, {9, 0, 0, 0}}}, 0);
    bytes[4] += 3;                                        // parent claims 3 more bytes
    bytes.insert(bytes.begin() + 12 + 16, {0, 0, 0});    // and has them
    EXPECT_TRUE(ReadBack(bytes));
    EXPECT_EQ(Slice(a), 9u);
}

TEST_F(RegistryStreamTest, SkipPassesTheWholeChunk)
{
    std::vector<uint8_t> bytes = Written();
    MemoryBlock block = {bytes.data(), bytes.size()};
    Stream *in = StreamOpen(StreamKindMemory, StreamAccessRead, &block);
    ASSERT_NE(in, nullptr);
    EXPECT_NE(SkipExtensions(&TestRegistry, in), nullptr);
    uint32_t type = 0;
    EXPECT_TRUE(ChunkReadHeader(in, &type, nullptr, nullptr));
    EXPECT_EQ(type, 0x77u);
    StreamClose(in, nullptr);
    EXPECT_TRUE(Calls.empty());
}
