// Textures in streams: the texture chunk's bytes and padded name lengths, addressing round
// trips and the V = U rule, the mip switches a chunk read uses and puts back on every way out,
// the texture a failing read releases, names that would leave the image path, names cut to the
// read buffers, native texture chunks through the driver's slots inside a bounded window, and
// dictionaries written and read back in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/registry.h"
#include "engine/core/stream.h"
#include "engine/core/tests/memory_streams.h"
#include "engine/image/tests/native_fake.h"
#include "engine/image/tests/texture_fixture.h"
#include "engine/image/texture.h"
#include "engine/image/texture_local.h"

namespace {

// What the read callback was asked for, with the switches as they stood.
struct ReaderCall {
    // The names are copied into strings because the pointers the callback receives need not stay
    // valid after it returns, and the tests look at them much later.
    std::string name;
    std::string maskName;
    int32_t mipmapping;
    int32_t autoMipmapping;
};

std::vector<ReaderCall> ReaderCalls;
// Zero makes the callback find nothing. The call is recorded before this is looked at, so a test
// can tell a reader that was asked and refused from one that was not asked.
int32_t ReaderAnswers = 1;

// Stands in for loading an image: it notes the request and the switches in force, then makes a 4 x
// 4 texture bearing the names it was given. Both names must be non-null, since each is turned into
// a std::string.
Texture *RecordingReader(const char *name, const char *maskName)
{
    ReaderCalls.push_back({name, maskName, TextureGetMipmapping(), TextureGetAutoMipmapping()});
    if (!ReaderAnswers) {
        return nullptr;
    }
    Texture *texture = TextureCreate(RasterCreate(4, 4, 32, RasterTypeTexture | RasterFormat8888));
    TextureSetName(texture, name);
    TextureSetMaskName(texture, maskName);
    return texture;
}

// A texture extension of one word, streamed.
int32_t ExtensionOffset = -1;

// Any length but 4 is refused with null, so a damaged extension cannot write past the one word set
// aside at the offset.
Stream *ExtensionRead(Stream *stream, int32_t length, void *object, int32_t offset, int32_t)
{
    return length == 4 ? StreamReadWords(stream, static_cast<char *>(object) + offset, 4)
                       : nullptr;
}

Stream *ExtensionWrite(Stream *stream, int32_t, const void *object, int32_t offset, int32_t)
{
    return StreamWriteWords(stream, static_cast<const char *>(object) + offset, 4);
}

// A zero word reports no size, and then the texture's stream holds nothing for this extension. A
// nonzero word costs 16 bytes in the chunk: a 12-byte header and the word itself.
int32_t ExtensionSize(const void *object, int32_t offset, int32_t)
{
    uint32_t value;
    std::memcpy(&value, static_cast<const char *>(object) + offset, 4);
    return value ? 4 : 0;
}

// Gives the extension word inside the texture itself, so the reference is good only while the
// texture lives. The offset must already have been set by RegisterExtensions; it is -1 until then.
uint32_t &ExtensionValue(Texture *texture)
{
    return *reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(texture) + ExtensionOffset);
}

// Little-endian stream bytes built by hand.
struct Bytes {
    std::vector<uint8_t> data;

    // Bytes go out lowest first whatever the host's order, so 0x311 becomes 11 03 00 00. Returning
    // the object lets a whole chunk be written as one chain.
    Bytes &Word(uint32_t value)
    {
        for (int32_t i = 0; i < 4; ++i) {
            data.push_back(uint8_t(value >> (8 * i)));
        }
        return *this;
    }
    // The 12-byte header is type, length and version in that order. The length counts only what
    // follows the header and is not checked against it, which lets the failure cases state lengths
    // that do not match their contents.
    Bytes &Header(uint32_t type, uint32_t length, uint32_t version = ChunkVersion)
    {
        return Word(type).Word(length).Word(version);
    }
    // Adding 4 before rounding down leaves room for at least one terminating zero: 3 characters
    // take 4 bytes, but 4 characters take 8. An empty name still takes 4 bytes.
    Bytes &Text(const std::string &text)
    {
        const size_t padded = (text.size() + 4) & ~size_t(3);
        Header(ChunkTypeString, uint32_t(padded));
        data.insert(data.end(), text.begin(), text.end());
        data.resize(data.size() + padded - text.size(), 0);
        return *this;
    }
    Bytes &NoExtensions()
    {
        return Header(ChunkTypeExtension, 0);
    }
    // A texture chunk body (without the type-6 header) for the struct word and names.
    Bytes &TextureBody(uint32_t word, const std::string &name, const std::string &mask = "")
    {
        // The order is fixed: struct, name, mask, extensions. The word holds the filter in its low
        // byte, addressing U from bit 8, V from bit 12, and at bit 16 the mark for levels the
        // driver does not make.
        return Header(ChunkTypeStruct, 4).Word(word).Text(name).Text(mask).NoExtensions();
    }
};

}   // namespace

// Gives each test an engine with a one-word streamed texture extension, the recording reader as
// the read callback and the fake native driver slots. Tests may overwrite slots, switches and
// ReaderAnswers freely, as SetUp installs the callback and the slots anew.
class TextureStreamTest : public TextureEngineTest {
protected:
    void RegisterExtensions() override
    {
        // The offset returned here is where ExtensionValue looks for the word in each texture. The
        // streaming callbacks are tied to it by the same identifier, so the two calls must agree
        // on it. The tests also count on the word being zero in a new texture.
        ExtensionOffset = RegisterTextureExtension(4, 0xFE20, nullptr, nullptr);
        ASSERT_GE(ExtensionOffset, 0);
        ASSERT_GE(SetExtensionStreaming(&TextureRegistry, 0xFE20, ExtensionRead, ExtensionWrite,
                                        ExtensionSize),
                  0);
    }

    void SetUp() override
    {
        TextureEngineTest::SetUp();
        ReaderCalls.clear();
        ReaderAnswers = 1;
        ASSERT_TRUE(TextureSetReadCallback(RecordingReader));
        FakeNativeInstall();
        // Clears whatever error the setup may have left, so that a test taking the error sees its
        // own.
        ErrorTake();
    }

    Texture *Named(const char *name, const char *mask = "")
    {
        // The 4 x 2 size matters to the native size test, which counts 32 bytes of pixels. The
        // caller owns the one reference, and adding the texture to a dictionary hands that
        // reference over without raising the count.
        Texture *texture = TextureCreate(RasterCreate(4, 2, 32, RasterTypeTexture |
                                                                     RasterFormat8888));
        TextureSetName(texture, name);
        TextureSetMaskName(texture, mask);
        return texture;
    }

    // Reads the texture chunk at the start of the bytes, its header found first.
    Texture *ReadChunk(Stream *stream)
    {
        uint32_t length = 0;
        // TextureStreamRead expects the stream to stand just past the texture header, so the
        // header is consumed here. Tests that pass a bare TextureBody call it directly instead.
        if (!ChunkFind(stream, ChunkTypeTexture, &length, nullptr)) {
            return nullptr;
        }
        return TextureStreamRead(stream);
    }

    static std::vector<std::string> Names(TextureDictionary *dictionary)
    {
        std::vector<std::string> names;
        // The lambda captures nothing, so that it can serve as a plain function pointer; the
        // vector travels through the data argument. Handing the texture back keeps the walk going
        // to the next one.
        TextureDictionaryForAllTextures(
            dictionary,
            [](Texture *texture, void *data) {
                static_cast<std::vector<std::string> *>(data)->push_back(texture->name);
                return texture;
            },
            &names);
        return names;
    }
};

TEST_F(TextureStreamTest, SizeCountsPaddedNamesAndTheExtensions)
{
    // The lengths sit on both sides of the padding steps, where a terminator forgotten in the
    // count would show. 31 is the longest name a texture holds.
    const struct {
        size_t characters;
        int32_t padded;
    } cases[] = {{0, 4}, {3, 4}, {4, 8}, {7, 8}, {8, 12}, {31, 32}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.characters);
        const std::string name(c.characters, 'n');
        Texture *texture = Named(name.c_str(), "mask");
        // The 52 is 16 for the struct with its word, 24 for the headers of two strings and 12 for
        // the extension header. The 8 is the padded mask, whose four characters need a terminator.
        EXPECT_EQ(TextureStreamGetSize(texture), 52 + c.padded + 8);
        ExtensionValue(texture) = 9;
        EXPECT_EQ(TextureStreamGetSize(texture), 52 + c.padded + 8 + 12 + 4);
        MemoryWriter writer;
        ASSERT_EQ(TextureStreamWrite(texture, writer.stream), texture);
        // TextureStreamGetSize leaves out the texture chunk's own 12-byte header, which the write
        // adds.
        EXPECT_EQ(writer.Take().size(), size_t(12 + TextureStreamGetSize(texture)));
        TextureDestroy(texture);
    }
}

TEST_F(TextureStreamTest, WriteLaysOutStructNamesAndExtensions)
{
    Texture *texture = Named("wood");
    TextureSetFilterMode(texture, 2);
    TextureSetAddressingU(texture, 2);
    TextureSetAddressingV(texture, 3);
    MemoryWriter writer;
    ASSERT_EQ(TextureStreamWrite(texture, writer.stream), texture);
    Bytes expected;
    // Filter 2, U 2 and V 3 pack to 0x13202 with bit 16 set. The padded names take 8 bytes for
    // "wood" and 4 for the empty mask.
    expected.Header(ChunkTypeTexture, 52 + 8 + 4)
        .Header(ChunkTypeStruct, 4)
        .Word(0x2 | 0x2 << 8 | 0x3 << 12 | 1 << 16)   // levels not made by the driver
        .Text("wood")
        .Text("")
        .NoExtensions();
    EXPECT_EQ(writer.Take(), expected.data);

    // The bit is clear for a Raster whose levels the driver makes, and without a Raster.
    const struct {
        int32_t format;
        bool raster;
        uint32_t bit;
    } cases[] = {{RasterFormat8888, true, 1u << 16},
                 {RasterFormat8888 | RasterFormatMipmap | RasterFormatAutoMipmap, true, 0},
                 {0, false, 0}};
    for (const auto &c : cases) {
        Texture *other = TextureCreate(
            c.raster ? RasterCreate(2, 2, 32, RasterTypeTexture | c.format) : nullptr);
        MemoryWriter bits;
        ASSERT_NE(TextureStreamWrite(other, bits.stream), nullptr);
        const std::vector<uint8_t> bytes = bits.Take();
        // The struct word begins at byte 24, after two headers of 12 bytes, so bit 16 of the word
        // is the lowest bit of byte 26.
        EXPECT_EQ(bytes[26] & 1, int(c.bit >> 16));
        TextureDestroy(other);
    }
    TextureDestroy(texture);
}

TEST_F(TextureStreamTest, AddressingRoundTripsAndAZeroVTakesU)
{
    Texture *texture = Named("wood", "mask");
    TextureSetFilterMode(texture, 2);
    TextureSetAddressingU(texture, 2);
    TextureSetAddressingV(texture, 3);
    ExtensionValue(texture) = 0xABCD;
    MemoryWriter writer;
    ASSERT_NE(TextureStreamWrite(texture, writer.stream), nullptr);
    TextureDestroy(texture);   // not in the dictionary: read anew

    MemoryReader reader(writer.Take());
    Texture *read = ReadChunk(reader.stream);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(ReaderCalls.size(), 1u);
    EXPECT_EQ(ReaderCalls[0].name, "wood");
    EXPECT_EQ(ReaderCalls[0].maskName, "mask");
    EXPECT_EQ(TextureGetFilterMode(read), 2);
    EXPECT_EQ(TextureGetAddressingU(read), 2);
    EXPECT_EQ(TextureGetAddressingV(read), 3);
    EXPECT_EQ(ExtensionValue(read), 0xABCDu);
    EXPECT_EQ(TextureGetDictionary(read), TextureDictionaryGetCurrent());
    TextureDestroy(read);

    // The word is filter 1 and U 3 with nothing in the V bits, so V must come back as 3 rather
    // than 0.
    MemoryReader zeroV(Bytes().TextureBody(0x1 | 0x3 << 8, "stone").data);
    read = TextureStreamRead(zeroV.stream);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(TextureGetAddressingU(read), 3);
    EXPECT_EQ(TextureGetAddressingV(read), 3);
    TextureDestroy(read);
}

TEST_F(TextureStreamTest, TheFilterDecidesTheSwitchesOfTheReadWhichAreThenPutBack)
{
    // Filters 3 to 6 turn mipmapping on, and bit 16 then turns automatic levels off: word 3 gives
    // 1 and 1, while 4 with the bit gives 1 and 0. For filters 1 and 2, and for 7, both are off
    // whatever the bit says.
    const struct {
        uint32_t word;
        int32_t mipmapping;
        int32_t autoMipmapping;
    } cases[] = {
        {1, 0, 0},           {2, 0, 0},           {2 | 1 << 16, 0, 0}, {3, 1, 1},
        {4 | 1 << 16, 1, 0}, {5, 1, 1},           {6 | 1 << 16, 1, 0}, {7, 0, 0},
    };
    // Both starting states are needed: with one alone, a read that left the switches at its own
    // values would go unnoticed wherever those happened to equal the old ones.
    for (const int32_t before : {0, 1}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "word " << c.word << " switches " << before);
            ReaderCalls.clear();
            TextureSetMipmapping(before);
            TextureSetAutoMipmapping(before);
            MemoryReader reader(Bytes().TextureBody(c.word, "wood").data);
            Texture *texture = TextureStreamRead(reader.stream);
            ASSERT_NE(texture, nullptr);
            ASSERT_EQ(ReaderCalls.size(), 1u);
            EXPECT_EQ(ReaderCalls[0].mipmapping, c.mipmapping);
            EXPECT_EQ(ReaderCalls[0].autoMipmapping, c.autoMipmapping);
            EXPECT_EQ(TextureGetMipmapping(), before);
            EXPECT_EQ(TextureGetAutoMipmapping(), before);
            TextureDestroy(texture);
        }
    }
}

TEST_F(TextureStreamTest, EveryFailurePutsTheSwitchesBackAndLeavesNoReferenceBehind)
{
    Texture *shared = Named("shared");
    TextureDictionaryAddTexture(TextureDictionaryGetCurrent(), shared);
    const uint32_t mip = 3;
    // The cases follow the order of the read: struct, names, texture lookup, extensions. The
    // readerAsked flag tells how far each gets; names that leave the image path must be refused
    // before the callback sees them. In "a/../../wood" one step down is followed by two up, which
    // ends above the start, and backslashes count as slashes.
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
        uint32_t error;
        bool readerAsked;
    } cases[] = {
        {"struct of an old version",
         Bytes().Header(ChunkTypeStruct, 4, 0x300).Word(mip).Text("wood").NoExtensions().data,
         ErrorChunkVersion, false},
        {"struct shorter than its word", Bytes().Header(ChunkTypeStruct, 2).Word(0).data,
         ErrorReadShort, false},
        {"no names", Bytes().Header(ChunkTypeStruct, 4).Word(mip).data, ErrorEndOfStream, false},
        {"absolute name", Bytes().TextureBody(mip, "/etc/wood").data, ErrorInvalidArgument,
         false},
        {"name climbing out", Bytes().TextureBody(mip, "a/../../wood").data,
         ErrorInvalidArgument, false},
        {"mask climbing out", Bytes().TextureBody(mip, "wood", "..\\mask").data,
         ErrorInvalidArgument, false},
        {"backslash made absolute", Bytes().TextureBody(mip, "\\wood").data,
         ErrorInvalidArgument, false},
        {"nothing to read", Bytes().TextureBody(mip, "missing").data, ErrorTextureNotFound,
         true},
        {"new texture, bad extensions",
         Bytes().Header(ChunkTypeStruct, 4).Word(mip).Text("wood").Text("").Header(3, 0, 0x311)
             .data,
         ErrorChunkVersion, true},
        {"shared texture, bad extensions",
         Bytes().Header(ChunkTypeStruct, 4).Word(mip).Text("shared").Text("").Header(3, 0, 0x2FF)
             .data,
         ErrorChunkVersion, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ReaderCalls.clear();
        // Only the case named here makes the reader answer with nothing, so its text in the table
        // and this comparison must stay the same.
        ReaderAnswers = std::string(c.what) != "nothing to read";
        TextureSetMipmapping(0);
        TextureSetAutoMipmapping(1);
        // The counts are zeroed for each case so that their equality below speaks of this read
        // alone.
        Device.created = Device.destroyed = 0;
        MemoryReader reader(c.bytes);
        EXPECT_EQ(TextureStreamRead(reader.stream), nullptr);
        EXPECT_EQ(ErrorTake().code, c.error);
        EXPECT_EQ(ReaderCalls.size(), c.readerAsked ? 1u : 0u);
        EXPECT_EQ(TextureGetMipmapping(), 0);
        EXPECT_EQ(TextureGetAutoMipmapping(), 1);
        EXPECT_EQ(Device.created, Device.destroyed);   // a texture made for the read is gone
        // The shared texture is found in the dictionary, which takes a second reference. When its
        // extensions then fail, exactly that one must be dropped: a count of 2 would be a leak,
        // and one drop too many would free a texture the dictionary still lists.
        EXPECT_EQ(shared->refCount, 1);
        EXPECT_EQ(Names(TextureDictionaryGetCurrent()), std::vector<std::string>{"shared"});
    }
}

TEST_F(TextureStreamTest, AFailedChunkIsSkippedWholeSoTheNextOneReads)
{
    ReaderAnswers = 1;
    Bytes bytes;
    const Bytes refused = Bytes().TextureBody(2, "../wood");
    bytes.Header(ChunkTypeTexture, uint32_t(refused.data.size()));
    bytes.data.insert(bytes.data.end(), refused.data.begin(), refused.data.end());
    const Bytes good = Bytes().TextureBody(2, "stone");
    bytes.Header(ChunkTypeTexture, uint32_t(good.data.size()));
    bytes.data.insert(bytes.data.end(), good.data.begin(), good.data.end());
    MemoryReader reader(bytes.data);
    // ReadChunk does not tell TextureStreamRead the chunk's length, so the second search starts
    // wherever the failed read left the stream. It must still come to the next texture header and
    // not to the refused chunk's leftovers.
    EXPECT_EQ(ReadChunk(reader.stream), nullptr);
    Texture *texture = ReadChunk(reader.stream);
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(TextureGetName(texture), "stone");
    TextureDestroy(texture);
}

TEST_F(TextureStreamTest, ATextureAlreadyInTheDictionaryKeepsItsFilterAndAddressing)
{
    Texture *wood = Named("wood");
    TextureDictionaryAddTexture(TextureDictionaryGetCurrent(), wood);
    // The stored filter is 5 and both addressing modes are 3, all different from the 1 the texture
    // holds, so overwriting any of them would show. The capitals check that the lookup ignores
    // case.
    MemoryReader reader(Bytes().TextureBody(5 | 3 << 8 | 3 << 12, "WOOD").data);
    Texture *read = TextureStreamRead(reader.stream);
    EXPECT_EQ(read, wood);
    EXPECT_TRUE(ReaderCalls.empty());
    EXPECT_EQ(wood->refCount, 2);
    EXPECT_EQ(TextureGetFilterMode(wood), 1);
    EXPECT_EQ(TextureGetAddressingU(wood), 1);
    EXPECT_EQ(TextureGetAddressingV(wood), 1);
    // Two destroys balance two references, one from the read and one from the creation. The first
    // only lowers the count.
    TextureDestroy(read);
    TextureDestroy(wood);
}

TEST_F(TextureStreamTest, NamesLongerThanTheReadBuffersAreCutNeverOverflowing)
{
    // The name is far over the limit and the mask just over it: 128 characters with a terminator
    // need 129 bytes, so the mask loses a single character.
    const std::string longName(200, 'w');
    MemoryReader reader(Bytes().TextureBody(1, longName, std::string(128, 'm')).data);
    Texture *texture = TextureStreamRead(reader.stream);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorNameCut);
    ASSERT_EQ(ReaderCalls.size(), 1u);
    EXPECT_EQ(ReaderCalls[0].name, std::string(127, 'w'));
    EXPECT_EQ(ReaderCalls[0].maskName, std::string(127, 'm'));
    // The name is cut twice: the reader is given 127 characters, and the texture's own name field
    // keeps 31 of them and a terminator.
    EXPECT_EQ(TextureGetName(texture), std::string(31, 'w'));
    TextureDestroy(texture);
}

TEST_F(TextureStreamTest, StoredNamesTakeSlashesAndMayBeWideOrFollowAStructOfMore)
{
    // A wide name keeps the low byte of each character; a struct longer than its word is
    // skipped past.
    Bytes bytes;
    // The struct claims 8 bytes, of which only the first word is used. If the second were not
    // skipped, it would be taken for the start of the name's header.
    bytes.Header(ChunkTypeStruct, 8).Word(1).Word(0xFFFFFFFF);
    const std::u16string wide = u"sub\\wood";
    bytes.Header(ChunkTypeWideString, uint32_t(2 * wide.size() + 4));
    for (char16_t c : wide) {
        bytes.data.push_back(uint8_t(c));
        bytes.data.push_back(0x01);   // the high byte is dropped
    }
    // Four zero bytes close the wide name: two for its terminator and two of padding. The eight
    // characters take 16 bytes, which makes the 20 stated in the header.
    bytes.data.insert(bytes.data.end(), 4, 0);
    bytes.Text("masks\\m").NoExtensions();
    MemoryReader reader(bytes.data);
    Texture *texture = TextureStreamRead(reader.stream);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(ReaderCalls.size(), 1u);
    EXPECT_EQ(ReaderCalls[0].name, "sub/wood");
    EXPECT_EQ(ReaderCalls[0].maskName, "masks/m");
    TextureDestroy(texture);
}

TEST_F(TextureStreamTest, ANativeTextureRoundTripsThroughTheDriversSlots)
{
    Texture *texture = Named("wood", "mask");
    TextureSetFilterMode(texture, 4);
    TextureSetAddressingU(texture, 3);
    ExtensionValue(texture) = 77;
    const int32_t size = TextureStreamGetNativeSize(texture);
    // Body of the fake: three struct and two string chunks, 4 x 2 pixels; then extensions.
    EXPECT_EQ(size, 48 + 20 + 8 + 8 + 32 + 12 + 12 + 4);
    MemoryWriter writer;
    ASSERT_EQ(TextureStreamWriteNative(texture, writer.stream), texture);
    std::vector<uint8_t> bytes = writer.Take();
    EXPECT_EQ(bytes.size(), size_t(12 + size));
    TextureDestroy(texture);

    bytes.insert(bytes.end(), {1, 2, 3, 4});   // what follows the chunk
    MemoryReader reader(bytes);
    Texture *read = TextureStreamReadNative(reader.stream);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(TextureGetName(read), "wood");
    EXPECT_STREQ(TextureGetMaskName(read), "mask");
    EXPECT_EQ(TextureGetFilterMode(read), 4);
    EXPECT_EQ(TextureGetAddressingU(read), 3);
    EXPECT_EQ(TextureGetAddressingV(read), 1);
    EXPECT_EQ(RasterGetWidth(TextureGetRaster(read)), 4);
    EXPECT_EQ(ExtensionValue(read), 77u);
    // Unlike a texture read by name, a native one is not put in the current dictionary, so the
    // caller holds it alone.
    EXPECT_EQ(TextureGetDictionary(read), nullptr);
    EXPECT_EQ(reader.Position(), bytes.size() - 4);
    TextureDestroy(read);
}

TEST_F(TextureStreamTest, TheDriverReadsOnlyInsideTheChunkAndTheStreamEndsUpAtItsEnd)
{
    DriverFunction *slots = CurrentGlobals->driverFunctions.slots;
    Texture *texture = Named("wood");
    MemoryWriter writer;
    ASSERT_NE(TextureStreamWriteNative(texture, writer.stream), nullptr);
    ASSERT_NE(TextureStreamWriteNative(texture, writer.stream), nullptr);
    TextureDestroy(texture);
    const std::vector<uint8_t> twice = writer.Take();
    // The same texture is written twice, so both chunks have equal length and the halfway point is
    // where the second header starts.
    const size_t first = twice.size() / 2;

    // A driver that wants more than the chunk holds is stopped at its end, and fails.
    static size_t got;
    // In this slot the first argument carries the stream and the second receives the texture. The
    // driver asks for 100 bytes more than it was told it has, and those bytes do exist in the
    // stream, as the second chunk follows.
    slots[DrvReadNativeTexture] = [](void *out, void *, int32_t length) {
        std::vector<uint8_t> buffer(size_t(length) + 100);
        got = StreamRead(static_cast<Stream *>(out), buffer.data(), buffer.size());
        return int32_t(0);
    };
    MemoryReader greedy(twice);
    EXPECT_EQ(TextureStreamReadNative(greedy.stream), nullptr);
    // The driver gets the whole chunk less its 12-byte header and not a byte of the next one.
    EXPECT_EQ(got, first - 12);
    EXPECT_EQ(greedy.Position(), first);
    // Puts the fake driver's own reader back in the slot. Reading the second chunk from the same
    // stream then proves that the failed read left it at a header.
    FakeNativeInstall();
    Texture *second = TextureStreamReadNative(greedy.stream);
    ASSERT_NE(second, nullptr);
    TextureDestroy(second);

    // A driver that reads only its struct leaves the rest: the extensions are still found and
    // the stream still ends at the chunk's end.
    slots[DrvReadNativeTexture] = [](void *out, void *in, int32_t) {
        uint32_t length = 0;
        if (!ChunkFind(static_cast<Stream *>(out), ChunkTypeStruct, &length, nullptr) ||
            !StreamSkip(static_cast<Stream *>(out), length)) {
            return int32_t(0);
        }
        *static_cast<Texture **>(in) = TextureCreate(nullptr);
        return int32_t(1);
    };
    MemoryReader modest(twice);
    Texture *read = TextureStreamReadNative(modest.stream);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(modest.Position(), first);
    TextureDestroy(read);

    // A driver that succeeds without a texture, or fails, gives nothing.
    slots[DrvReadNativeTexture] = [](void *, void *, int32_t) { return int32_t(1); };
    MemoryReader empty(twice);
    EXPECT_EQ(TextureStreamReadNative(empty.stream), nullptr);
    // Here the driver fails without touching the stream, yet the position must still move to the
    // chunk's end.
    slots[DrvReadNativeTexture] = [](void *, void *, int32_t) { return int32_t(0); };
    MemoryReader refusing(twice);
    EXPECT_EQ(TextureStreamReadNative(refusing.stream), nullptr);
    EXPECT_EQ(refusing.Position(), first);
}

TEST_F(TextureStreamTest, ANativeChunkCutShortOrOfAnotherVersionIsRefused)
{
    Texture *texture = Named("wood");
    MemoryWriter writer;
    ASSERT_NE(TextureStreamWriteNative(texture, writer.stream), nullptr);
    TextureDestroy(texture);
    std::vector<uint8_t> bytes = writer.Take();

    // With the extension word at zero, the last 12 bytes are an empty extension header, so losing
    // 8 leaves only 4 bytes of it.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 8);
    Device.created = Device.destroyed = 0;
    MemoryReader shortReader(cut);
    EXPECT_EQ(TextureStreamReadNative(shortReader.stream), nullptr);
    // The balance holds whether the chunk is refused before the driver makes a raster or after; in
    // the second case the raster must be freed again.
    EXPECT_EQ(Device.created, Device.destroyed);

    // The driver's body is whole but the chunk claims more than the stream holds.
    std::vector<uint8_t> claims = bytes;
    // Byte 4 is the lowest byte of the outer chunk's length. That length is 124 here, so adding 8
    // gives 132 and needs no carry into the next byte.
    claims[4] = uint8_t(claims[4] + 8);
    MemoryReader claimReader(claims);
    EXPECT_EQ(TextureStreamReadNative(claimReader.stream), nullptr);
    EXPECT_EQ(Device.created, Device.destroyed);

    bytes[8] = 0x00;   // version 0x300
    bytes[9] = 0x03;
    MemoryReader oldReader(bytes);
    // Discards the errors of the two reads above, so that the code taken below belongs to the
    // version check.
    ErrorTake();
    EXPECT_EQ(TextureStreamReadNative(oldReader.stream), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorChunkVersion);
}

TEST_F(TextureStreamTest, ADriverThatCannotSizeOrWritesAnotherSizeWritesNothing)
{
    DriverFunction *slots = CurrentGlobals->driverFunctions.slots;
    Texture *texture = Named("wood");
    // A size of zero is the failure answer, and the write must heed it before putting out even the
    // chunk header, or the stream would be left with a header and no body.
    slots[DrvNativeTextureSize] = [](void *, void *, int32_t) { return int32_t(0); };
    EXPECT_EQ(TextureStreamGetNativeSize(texture), 0);
    MemoryWriter refused;
    EXPECT_EQ(TextureStreamWriteNative(texture, refused.stream), nullptr);
    EXPECT_TRUE(refused.Take().empty());

    slots[DrvNativeTextureSize] = [](void *out, void *in, int32_t value) {
        // The fake works out the true size first and 4 is then added, while its writer is left
        // alone. The body written is therefore 4 bytes shorter than announced, which must be
        // reported and not passed off as success.
        FakeNativeSize(out, in, value);
        *static_cast<int32_t *>(out) += 4;
        return int32_t(1);
    };
    MemoryWriter lying;
    ErrorTake();
    EXPECT_EQ(TextureStreamWriteNative(texture, lying.stream), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorWrite);
    TextureDestroy(texture);
}

TEST_F(TextureStreamTest, ADictionaryReadsBackInItsOrderWithEveryTexture)
{
    TextureDictionary *dictionary = TextureDictionaryCreate();
    for (const char *name : {"a", "bb", "ccc"}) {
        Texture *texture = Named(name, "m");
        // The first letter serves as the extension value, so after reading, each word can be
        // checked against the name of the very texture it should belong to.
        ExtensionValue(texture) = uint32_t(name[0]);
        TextureDictionaryAddTexture(dictionary, texture);
    }
    const int32_t size = TextureDictionaryStreamGetSize(dictionary);
    MemoryWriter writer;
    ASSERT_EQ(TextureDictionaryStreamWrite(dictionary, writer.stream), dictionary);
    const std::vector<uint8_t> bytes = writer.Take();
    EXPECT_EQ(bytes.size(), size_t(12 + size));
    // The textures are released before the dictionary is destroyed, and everything read below must
    // come from the bytes alone.
    TextureDictionaryReleaseTextures(dictionary);
    TextureDictionaryDestroy(dictionary);

    MemoryReader reader(bytes);
    TextureDictionary *read = TextureDictionaryStreamRead(reader.stream);
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read, TextureDictionaryGetCurrent());
    // The textures were added as a, bb, ccc, and the walk is expected to give them the other way
    // round.
    EXPECT_EQ(Names(read), (std::vector<std::string>{"ccc", "bb", "a"}));
    TextureDictionaryForAllTextures(
        read,
        [](Texture *texture, void *) {
            // The dictionary holds the only reference; a second one left over from the read would
            // keep the texture alive after the release below.
            EXPECT_EQ(texture->refCount, 1);
            EXPECT_EQ(ExtensionValue(texture), uint32_t(texture->name[0]));
            EXPECT_STREQ(texture->maskName, "m");
            return texture;
        },
        nullptr);
    EXPECT_EQ(reader.Position(), bytes.size());

    // A texture of the read dictionary is found by name once it is current.
    TextureDictionarySetCurrent(read);
    Texture *bb = TextureRead("BB", nullptr);
    ASSERT_NE(bb, nullptr);
    // One reference is the dictionary's and one the caller's. The lookup ignores case, and the
    // null mask does not reach RecordingReader because the texture is already there.
    EXPECT_EQ(bb->refCount, 2);
    TextureDestroy(bb);
    TextureDictionaryReleaseTextures(read);
    TextureDictionaryDestroy(read);
    EXPECT_EQ(Device.created, Device.destroyed);
}

TEST_F(TextureStreamTest, ADictionaryThatFailsHalfWayLeavesNothingBehind)
{
    TextureDictionary *dictionary = TextureDictionaryCreate();
    for (const char *name : {"a", "b"}) {
        TextureDictionaryAddTexture(dictionary, Named(name));
    }
    MemoryWriter writer;
    ASSERT_NE(TextureDictionaryStreamWrite(dictionary, writer.stream), nullptr);
    const std::vector<uint8_t> bytes = writer.Take();
    TextureDictionaryReleaseTextures(dictionary);
    TextureDictionaryDestroy(dictionary);

    // The count at byte 24 (after the dictionary's and the struct's headers).
    std::vector<uint8_t> more = bytes;
    // The chunk holds two textures, so a count of 3 fails only when the third is looked for, with
    // two already made.
    more[24] = 3;
    std::vector<uint8_t> huge = bytes;
    huge[24] = huge[25] = huge[26] = huge[27] = 0xFF;
    // The last 12 bytes are the dictionary's own extension header, so taking 20 also cuts 8 bytes
    // into what comes before it.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 20);
    std::vector<uint8_t> badExtensions = bytes;
    // This fails at the very last step, after both textures have been read, so everything made up
    // to then has to be undone.
    badExtensions[bytes.size() - 4] = 0x11;   // the last header's version: 0x311
    for (const auto &[what, data] : {std::pair{"count too large", more},
                                     std::pair{"count beyond any chunk", huge},
                                     std::pair{"chunk cut short", cut},
                                     std::pair{"extensions of a later version", badExtensions}}) {
        SCOPED_TRACE(what);
        Device.created = Device.destroyed = 0;
        // Dictionaries hang on a circular list whose head lies in the globals, so the walk ends on
        // reaching the head again and an empty list gives 0. The same count afterwards shows that
        // the dictionary begun by the failed read was unlinked.
        const int32_t dictionaries = [] {
            int32_t n = 0;
            TextureGlobals *textures = TextureModuleGlobals();
            for (ListLink *l = textures->dictionaries.next; l != &textures->dictionaries;
                 l = l->next) {
                ++n;
            }
            return n;
        }();
        MemoryReader reader(data);
        EXPECT_EQ(TextureDictionaryStreamRead(reader.stream), nullptr);
        EXPECT_EQ(Device.created, Device.destroyed);
        int32_t after = 0;
        TextureGlobals *textures = TextureModuleGlobals();
        for (ListLink *l = textures->dictionaries.next; l != &textures->dictionaries;
             l = l->next) {
            ++after;
        }
        EXPECT_EQ(after, dictionaries);
    }
}
