// The texture fuzz targets' files, on the harness they run: the seed corpus is what the
// engine's writers write now (a missing seed is written here, so deleting one renews it), and
// every seed and every kept crasher goes through both reads without breaking what they keep.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/core/tests/fuzz_files.h"
#include "engine/image/imagemodules.h"
#include "engine/image/raster.h"
#include "engine/image/tests/fuzz/texture_fuzz.h"
#include "engine/image/texture.h"

namespace {

const std::filesystem::path FuzzDir = CORVEL_TEXTURE_FUZZ_DIR;

}   // namespace

class TextureFuzzFilesTest : public ::testing::Test {
protected:
    int32_t window = 0;
    Stream *out = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(ImageProvideModules());
        ASSERT_TRUE(EngineInit(nullptr, 0));
        // The tests write a byte just past the end of a Texture and a TextureDictionary. That room
        // belongs to the harness's extension, so the harness registers before any of them is
        // created.
        TextureFuzzRegister();
        ASSERT_TRUE(EngineOpen(&window));
        ASSERT_TRUE(EngineStart());
        TextureFuzzInstall();
        // Takes whatever error the setup left, so that a test does not meet it later as its own.
        ErrorTake();
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse order. googletest calls this even when an ASSERT in SetUp has
        // failed.
        EngineStop();
        EngineClose();
        EngineTerm();
    }

    // Builds a square 32-bit texture from the arguments. The caller has to destroy it unless a
    // dictionary takes it over.
    Texture *Make(const char *name, const char *mask, int32_t filter, int32_t u, int32_t v,
                  int32_t size, uint8_t extension)
    {
        Texture *texture =
            TextureCreate(RasterCreate(size, size, 32, RasterTypeTexture | RasterFormat8888));
        TextureSetName(texture, name);
        TextureSetMaskName(texture, mask);
        TextureSetFilterMode(texture, filter);
        TextureSetAddressingU(texture, u);
        TextureSetAddressingV(texture, v);
        // The harness's extension follows the record's own fields.
        reinterpret_cast<uint8_t *>(texture)[sizeof(Texture)] = extension;
        return texture;
    }

    void Begin()
    {
        // No memory block is passed in; Seed receives the written bytes when it closes the stream.
        out = StreamOpen(StreamKindMemory, StreamAccessWrite, nullptr);
    }

    // Compares the written bytes with the committed seed, writing a seed that is missing.
    void Seed(const std::string &name)
    {
        MemoryBlock block = {};
        StreamClose(out, &block);
        const std::vector<uint8_t> written(block.buffer, block.buffer + block.length);
        EngineFree(block.buffer);
        ExpectSeed(FuzzDir / "corpus" / name, written);
    }
};

TEST_F(TextureFuzzFilesTest, TheSeedsAreWhatTheWritersWrite)
{
    // After the names come filter, U, V, size and extension byte: wood is 2 by 2 with filter 2, U
    // 2, V 3 and the byte 0x5A.
    Texture *wood = Make("wood", "woodmask", 2, 2, 3, 2, 0x5A);
    Texture *stone = Make("stone", "", 4, 1, 0, 1, 0);
    Texture *missing = Make("!missing", "", 1, 1, 1, 1, 0);
    Texture *native = Make("native", "nativemask", 6, 3, 1, 4, 0x11);

    // The order of these four writes matters to TheSeedsReachEveryPartOfTheReads, which expects a
    // refused texture at index 2 and the first texture again at index 3.
    Begin();   // texture chunks read by name, one that the read callback refuses
    ASSERT_NE(TextureStreamWrite(wood, out), nullptr);
    ASSERT_NE(TextureStreamWrite(stone, out), nullptr);
    ASSERT_NE(TextureStreamWrite(missing, out), nullptr);
    ASSERT_NE(TextureStreamWrite(wood, out), nullptr);   // shared on the second read
    Seed("texture_chunk/named.bin");

    Begin();   // native texture chunks between texture chunks
    ASSERT_NE(TextureStreamWriteNative(native, out), nullptr);
    ASSERT_NE(TextureStreamWrite(stone, out), nullptr);
    ASSERT_NE(TextureStreamWriteNative(wood, out), nullptr);
    Seed("texture_chunk/native.bin");

    TextureDictionary *dictionary = TextureDictionaryCreate();
    // The cast to bytes makes the index count bytes and not whole dictionaries, so it lands on the
    // first byte after the struct.
    reinterpret_cast<uint8_t *>(dictionary)[sizeof(TextureDictionary)] = 0x77;
    Begin();   // an empty dictionary, then one of three
    // Written before the loop adds anything, so one object gives both the empty record and the
    // full one. They are read back in this order.
    ASSERT_NE(TextureDictionaryStreamWrite(dictionary, out), nullptr);
    for (Texture *texture : {wood, stone, native}) {
        TextureDictionaryAddTexture(dictionary, texture);
    }
    ASSERT_NE(TextureDictionaryStreamWrite(dictionary, out), nullptr);
    Seed("texture_dictionary/dictionaries.bin");

    // The dictionary lets go of its three textures before it is destroyed. The texture called
    // missing was never added, so it needs a destroy of its own.
    TextureDictionaryReleaseTextures(dictionary);
    TextureDictionaryDestroy(dictionary);
    TextureDestroy(missing);
}

TEST_F(TextureFuzzFilesTest, EverySeedAndKeptCrasherReadsWithoutBreakingAnything)
{
    const std::vector<std::filesystem::path> chunkSeeds = FuzzInputsIn(FuzzDir / "corpus" /
                                                                  "texture_chunk");
    const std::vector<std::filesystem::path> dictionarySeeds =
        FuzzInputsIn(FuzzDir / "corpus" / "texture_dictionary");
    EXPECT_FALSE(chunkSeeds.empty());
    EXPECT_FALSE(dictionarySeeds.empty());
    for (const auto &path : chunkSeeds) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        TextureFuzzChunks(bytes.data(), bytes.size());
    }
    for (const auto &path : dictionarySeeds) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        TextureFuzzDictionaries(bytes.data(), bytes.size());
    }
    // A crasher of either target goes through both.
    for (const auto &path : FuzzInputsIn(FuzzDir / "regressions")) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        TextureFuzzChunks(bytes.data(), bytes.size());
        TextureFuzzDictionaries(bytes.data(), bytes.size());
    }
}

TEST_F(TextureFuzzFilesTest, TheSeedsReachEveryPartOfTheReads)
{
    // The seeds are only useful if the reads get through them: every texture of them reads.
    const std::vector<uint8_t> named = ReadFileBytes(FuzzDir / "corpus/texture_chunk/named.bin");
    MemoryBlock block = {const_cast<uint8_t *>(named.data()), named.size()};
    Stream *stream = StreamOpen(StreamKindMemory, StreamAccessRead, &block);
    std::vector<Texture *> read;
    uint32_t length = 0;
    while (ChunkFind(stream, ChunkTypeTexture, &length, nullptr)) {
        read.push_back(TextureStreamRead(stream));
    }
    StreamClose(stream, nullptr);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_NE(read[0], nullptr);
    EXPECT_NE(read[1], nullptr);
    EXPECT_EQ(read[2], nullptr);   // the callback refuses "!..."
    EXPECT_EQ(read[3], read[0]);
    for (Texture *texture : read) {
        if (texture) {
            TextureDestroy(texture);
        }
    }

    const std::vector<uint8_t> bytes =
        ReadFileBytes(FuzzDir / "corpus/texture_dictionary/dictionaries.bin");
    block = {const_cast<uint8_t *>(bytes.data()), bytes.size()};
    stream = StreamOpen(StreamKindMemory, StreamAccessRead, &block);
    TextureDictionary *empty = TextureDictionaryStreamRead(stream);
    TextureDictionary *three = TextureDictionaryStreamRead(stream);
    StreamClose(stream, nullptr);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(three, nullptr);
    EXPECT_TRUE(ListEmpty(&empty->textures));
    EXPECT_EQ(TextureDictionaryFindNamedTexture(three, "native") != nullptr, true);
    TextureDictionaryDestroy(empty);
    TextureDictionaryReleaseTextures(three);
    TextureDictionaryDestroy(three);
}
