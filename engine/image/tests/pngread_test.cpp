// PngRead on small PNG files built here chunk by chunk (each colour type and bit depth, PLTE and
// tRNS, interlacing), the files it refuses and what it records, what it gives back on every way
// out (allocations refused one by one included), the memory small files may make it use, the
// bundled textures against libpng's own decoding, and the fuzz corpus and regression files.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/image/imagereaders.h"
#include "engine/image/tests/reader_fixture.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes BigEndian32(uint32_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A chunk: length, type, data and the CRC of type and data.
Bytes Chunk(const char *type, const Bytes &data)
{
    const Bytes typed = Bytes(type, type + 4) + data;
    return BigEndian32(uint32_t(data.size())) + typed +
           BigEndian32(uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

Bytes Ihdr(uint32_t width, uint32_t height, int bitDepth, int colourType, int interlace = 0)
{
    return Chunk("IHDR", BigEndian32(width) + BigEndian32(height) +
                             Bytes{uint8_t(bitDepth), uint8_t(colourType), 0, 0,
                                   uint8_t(interlace)});
}

// The rows as stored (packed samples), each after filter byte 0, compressed.
Bytes Idat(const std::vector<Bytes> &rows)
{
    Bytes raw;
    for (const Bytes &row : rows) {
        raw = raw + Bytes{0} + row;
    }
    uLongf size = compressBound(uLong(raw.size()));
    Bytes packed(size);
    EXPECT_EQ(compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
    packed.resize(size);
    return Chunk("IDAT", packed);
}

const Bytes Signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const Bytes Iend = Chunk("IEND", {});

Bytes Png(const std::vector<Bytes> &chunks)
{
    Bytes file = Signature;
    for (const Bytes &chunk : chunks) {
        file = file + chunk;
    }
    return file + Iend;
}

// The rows of the seven interlace passes of an image of 8-bit samples, empty passes left out.
std::vector<Bytes> Adam7(const Bytes &pixels, int32_t width, int32_t height, int32_t bytesPerPixel)
{
    static const int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::vector<Bytes> rows;
    for (const auto &p : pass) {
        for (int32_t y = p[1]; y < height; y += p[3]) {
            Bytes row;
            for (int32_t x = p[0]; x < width; x += p[2]) {
                const auto at = pixels.begin() + (y * width + x) * bytesPerPixel;
                row.insert(row.end(), at, at + bytesPerPixel);
            }
            if (!row.empty()) {
                rows.push_back(row);
            }
        }
    }
    return rows;
}

Bytes Plte(const std::vector<std::vector<uint8_t>> &colours)
{
    Bytes data;
    for (const auto &colour : colours) {
        data = data + colour;
    }
    return Chunk("PLTE", data);
}

// A 5 x 5 RGB picture whose every byte differs from its neighbours'.
Bytes Picture5x5()
{
    Bytes pixels;
    for (int i = 0; i < 75; ++i) {
        pixels.push_back(uint8_t(i * 7 + 3));
    }
    return pixels;
}

// Its rows as the Image holds them, with the filler alpha.
Bytes Picture5x5Rgba()
{
    const Bytes rgb = Picture5x5();
    Bytes rgba;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgba = rgba + Bytes{rgb[i], rgb[i + 1], rgb[i + 2], 255};
    }
    return rgba;
}

// A 1 x 1 grey file with the given chunks before its pixels.
Bytes GreyPixelWith(const std::vector<Bytes> &chunks)
{
    std::vector<Bytes> all = {Ihdr(1, 1, 8, 0)};
    all.insert(all.end(), chunks.begin(), chunks.end());
    all.push_back(Idat({{7}}));
    return Png(all);
}

typedef std::vector<std::pair<int32_t, std::vector<int>>> Entries;

}   // namespace

class PngReadTest : public ReaderTest {
protected:
    // Reads the bytes as a file; the Image or null.
    Image *ReadPng(const Bytes &file)
    {
        const std::string path = Write("test.png", file);
        ResetCounts();
        return PngRead(path.c_str());
    }
};

TEST_F(PngReadTest, EachColourTypeBecomesItsDepthWithItsPalette)
{
    std::vector<std::vector<uint8_t>> plte256;
    for (int j = 0; j < 256; ++j) {
        plte256.push_back({uint8_t(255 - j), uint8_t(j), 7});
    }
    const struct {
        const char *what;
        Bytes file;
        int32_t width, height, depth;
        Bytes rows;           // as the Image holds them, without padding
        Entries entries;      // palette entries looked at
    } cases[] = {
        {"8-bit grey: indices, and the grey ramp as palette",
         Png({Ihdr(3, 2, 8, 0), Idat({{0, 100, 255}, {7, 8, 9}})}), 3, 2, 8,
         {0, 100, 255, 7, 8, 9},
         {{0, {0, 0, 0, 255}}, {100, {100, 100, 100, 255}}, {255, {255, 255, 255, 255}}}},
        {"2-bit grey expanded to 8 bits", Png({Ihdr(4, 1, 2, 0), Idat({{0x1B}})}), 4, 1, 8,
         {0, 85, 170, 255}, {{85, {85, 85, 85, 255}}}},
        {"2-bit palette: depth 4, one index per byte, tRNS of 3 entries on entries 0 to 2",
         Png({Ihdr(5, 1, 2, 3),
              Plte({{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}}),
              Chunk("tRNS", {0, 128, 200}), Idat({{0xE4, 0x40}})}),
         5, 1, 4, {3, 2, 1, 0, 1},
         {{0, {10, 20, 30, 0}},
          {1, {40, 50, 60, 128}},
          {2, {70, 80, 90, 200}},
          {3, {100, 110, 120, 255}},
          {4, {4, 4, 4, 255}},
          {15, {15, 15, 15, 255}}}},
        {"8-bit palette of 3 colours: the ramp goes on after them",
         Png({Ihdr(2, 1, 8, 3), Plte({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), Idat({{2, 0}})}), 2, 1,
         8, {2, 0}, {{2, {7, 8, 9, 255}}, {3, {3, 3, 3, 255}}, {255, {255, 255, 255, 255}}}},
        {"1-bit palette with a PLTE of 256 colours: only the depth's 16 entries are there",
         Png({Ihdr(3, 1, 1, 3), Plte(plte256), Idat({{0xA0}})}), 3, 1, 4, {1, 0, 1},
         {{0, {255, 0, 7, 255}}, {1, {254, 1, 7, 255}}, {2, {2, 2, 2, 255}},
          {15, {15, 15, 15, 255}}}},
        {"RGB gets an opaque filler", Png({Ihdr(2, 1, 8, 2), Idat({{1, 2, 3, 4, 5, 6}})}), 2, 1,
         32, {1, 2, 3, 255, 4, 5, 6, 255}, {}},
        {"16-bit RGB keeps the high bytes",
         Png({Ihdr(1, 1, 16, 2), Idat({{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}})}), 1, 1, 32,
         {0x12, 0x56, 0x9A, 255}, {}},
        {"grey and alpha become RGBA", Png({Ihdr(2, 1, 8, 4), Idat({{10, 20, 30, 40}})}), 2, 1,
         32, {10, 10, 10, 20, 30, 30, 30, 40}, {}},
        {"16-bit grey and alpha", Png({Ihdr(1, 1, 16, 4), Idat({{0xAB, 0xCD, 0x12, 0x34}})}), 1,
         1, 32, {0xAB, 0xAB, 0xAB, 0x12}, {}},
        {"RGBA as it is", Png({Ihdr(1, 1, 8, 6), Idat({{1, 2, 3, 4}})}), 1, 1, 32, {1, 2, 3, 4},
         {}},
        {"a grey file's tRNS is not applied",
         Png({Ihdr(2, 1, 8, 0), Chunk("tRNS", {0, 10}), Idat({{10, 11}})}), 2, 1, 8, {10, 11},
         {{10, {10, 10, 10, 255}}}},
        {"4-bit grey with tRNS keeps one byte per pixel",
         Png({Ihdr(3, 1, 4, 0), Chunk("tRNS", {0, 3}), Idat({{0x3F, 0x00}})}), 3, 1, 8,
         {51, 255, 0}, {{51, {51, 51, 51, 255}}}},
        {"an RGB file's tRNS is not applied",
         Png({Ihdr(1, 1, 8, 2), Chunk("tRNS", {0, 1, 0, 2, 0, 3}), Idat({{1, 2, 3}})}), 1, 1, 32,
         {1, 2, 3, 255}, {}},
        {"interlaced RGB", Png({Ihdr(5, 5, 8, 2, 1), Idat(Adam7(Picture5x5(), 5, 5, 3))}), 5, 5,
         32, Picture5x5Rgba(), {}},
        {"a text chunk and an unknown ancillary chunk are passed over",
         Png({Ihdr(1, 1, 8, 0), Chunk("tEXt", {'k', 0, 'v'}), Chunk("zzZz", {1, 2}),
              Idat({{9}})}),
         1, 1, 8, {9}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Image *image = ReadPng(c.file);
        ASSERT_NE(image, nullptr) << std::hex << ErrorTake().code;
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        ASSERT_EQ(image->depth, c.depth);
        EXPECT_EQ(RowsOf(image), c.rows);
        EXPECT_EQ(image->palette != nullptr, c.depth != 32);
        for (const auto &[j, entry] : c.entries) {
            EXPECT_EQ(EntryOf(image, j), entry) << "entry " << j;
        }
        EXPECT_EQ(ErrorTake().code, ErrorNone);
        ImageDestroy(image);
        ExpectReleased();
    }
}

TEST_F(PngReadTest, RefusedFilesLeaveNothingBehindAndNothingIsReadAfterAShortRead)
{
    const Bytes valid = Png({Ihdr(4, 4, 8, 2), Idat(std::vector<Bytes>(4, Bytes(12, 0x55)))});
    const Bytes validNoIend(valid.begin(), valid.end() - 12);
    const size_t idatData = Signature.size() + 25 + 8;   // IHDR chunk, then IDAT's length, type
    const Bytes cutInIdat(valid.begin(), valid.begin() + idatData + 5);
    // A text chunk before the pixels, cut inside its data and inside its CRC: a reader that
    // went on after the short read would take the missing bytes from its buffer, find the CRC
    // of an ancillary chunk wrong, pass over it and read on.
    const Bytes withText = GreyPixelWith({Chunk("tEXt", {'k', 0, 'a', 'b', 'c', 'd'})});
    const size_t textData = Signature.size() + 25 + 8;
    const Bytes cutInText(withText.begin(), withText.begin() + textData + 3);
    const Bytes cutInTextCrc(withText.begin(), withText.begin() + textData + 6 + 2);
    Bytes badCrc = Png({Ihdr(1, 1, 8, 0), Idat({{0}})});
    badCrc[Signature.size() + 8 + 13] ^= 1;   // the first byte of IHDR's CRC
    const ErrorRecord refused = {PngReaderModuleId, PngErrorRefused};
    const ErrorRecord ended = {ErrorModuleCore, ErrorEndOfStream};   // the stream's code
    const struct {
        const char *what;
        Bytes file;
        ErrorRecord error;
    } cases[] = {
        {"not a PNG", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, refused},
        {"an empty file", {}, ended},
        {"the signature alone", Signature, ended},
        {"cut inside IDAT", cutInIdat, ended},
        {"cut inside a text chunk", cutInText, ended},
        {"cut inside the CRC of a text chunk", cutInTextCrc, ended},
        {"no IEND", validNoIend, ended},
        {"a wrong CRC in IHDR", badCrc, refused},
        {"wider than an Image may be", Png({Ihdr(16385, 1, 8, 0), Idat({Bytes(16385, 0)})}),
         refused},
        {"taller than an Image may be",
         Png({Ihdr(1, 16385, 8, 0), Idat(std::vector<Bytes>(16385, {0}))}), refused},
        {"no width", Png({Ihdr(0, 1, 8, 0)}), refused},
        {"IDAT that is not zlib data", Png({Ihdr(1, 1, 8, 0), Chunk("IDAT", {1, 2, 3, 4})}),
         refused},
        {"fewer rows than the header says", Png({Ihdr(2, 2, 8, 0), Idat({{1, 2}})}), refused},
        {"no IDAT", Png({Ihdr(2, 2, 8, 0)}), refused},
        {"a 16-bit palette", Png({Ihdr(1, 1, 16, 3), Idat({{0, 0}})}), refused},
        {"colour type 5", Png({Ihdr(1, 1, 8, 5), Idat({{0}})}), refused},
        {"a palette file without PLTE", Png({Ihdr(1, 1, 8, 3), Idat({{0}})}), refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadPng(c.file), nullptr);
        const ErrorRecord error = ErrorTake();
        EXPECT_EQ(error.module, c.error.module);
        EXPECT_EQ(error.code, c.error.code);
        EXPECT_EQ(reader_fixture::FileCounts.readsAfterShort, 0);
        EXPECT_EQ(reader_fixture::FileCounts.shortReads, c.error.code == ErrorEndOfStream);
        ExpectReleased();
    }
}

TEST_F(PngReadTest, NamesThatCannotBeRead)
{
    EXPECT_EQ(PngRead(nullptr), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_EQ(PngRead((root + "missing.png").c_str()), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorFileOpen);
    ExpectReleased();
}

TEST_F(PngReadTest, TheLargestSizesAnImageMayHaveAreRead)
{
    for (const auto &[width, height] : {std::pair{16384u, 1u}, std::pair{1u, 16384u}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        Image *image =
            ReadPng(Png({Ihdr(width, height, 8, 0),
                         Idat(std::vector<Bytes>(height, Bytes(width, uint8_t(width & 0x7F))))}));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, int32_t(width));
        EXPECT_EQ(image->height, int32_t(height));
        EXPECT_EQ(image->pixels[image->stride * (height - 1) + width - 1], width & 0x7F);
        ImageDestroy(image);
        ExpectReleased();
    }
}

// Chunks the reader has no use for may not make a small file cost much memory: thousands of
// text chunks, and a compressed text that inflates into megabytes.
TEST_F(PngReadTest, ChunksTheReaderIgnoresCostLittleMemory)
{
    std::vector<Bytes> texts;
    for (int i = 0; i < 1000; ++i) {
        texts.push_back(Chunk("tEXt", {'k', 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
    }
    const Bytes inflated(4 << 20, ' ');
    uLongf size = compressBound(uLong(inflated.size()));
    Bytes packed(size);
    ASSERT_EQ(compress2(packed.data(), &size, inflated.data(), uLong(inflated.size()), 9), Z_OK);
    packed.resize(size);
    const struct {
        const char *what;
        Bytes file;
        size_t most;   // bytes above the baseline at the peak of the read
    } cases[] = {
        {"no chunks besides the pixels", GreyPixelWith({}), 64 << 10},
        {"1000 text chunks", GreyPixelWith(texts), 64 << 10},
        {"a compressed text of 4 MiB", GreyPixelWith({Chunk("zTXt", Bytes{'k', 0, 0} + packed)}),
         size_t(1) << 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Image *image = ReadPng(c.file);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->pixels[0], 7);
        EXPECT_LT(reader_fixture::Memory.peakBytes - baseline, c.most);
        ImageDestroy(image);
        ExpectReleased();
    }
}

// Every allocation of a read refused in turn: each read fails cleanly until none is refused.
TEST_F(PngReadTest, EveryRefusedAllocationFailsTheReadCleanly)
{
    const Bytes files[] = {
        Png({Ihdr(5, 1, 2, 3), Plte({{1, 2, 3}, {4, 5, 6}}), Chunk("tRNS", {9}),
             Idat({{0x40, 0}})}),
        Png({Ihdr(5, 5, 8, 2, 1), Chunk("tEXt", {'k', 0, 'v'}),
             Idat(Adam7(Picture5x5(), 5, 5, 3))}),
    };
    for (const Bytes &file : files) {
        const std::string path = Write("test.png", file);
        for (long refused = 0;; ++refused) {
            SCOPED_TRACE(testing::Message() << "allocation " << refused << " refused");
            ASSERT_LT(refused, 500);
            ResetCounts();
            reader_fixture::Memory.refuseAt = refused;
            Image *image = PngRead(path.c_str());
            const bool done = image && reader_fixture::Memory.allocations <= refused;
            if (image) {
                ImageDestroy(image);
            }
            ExpectReleased();
            if (done) {
                break;
            }
        }
    }
}

// The textures the viewer ships, byte for byte what libpng's simplified reader makes of them.
TEST_F(PngReadTest, TheBundledTexturesReadAsLibpngDecodesThem)
{
    for (const char *name : {"base.png", "specular.png"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(CORVEL_MODELS_DIR "/textures/") + name;
        png_image reference = {};
        reference.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&reference, path.c_str()));
        reference.format = PNG_FORMAT_RGBA;
        Bytes expected(PNG_IMAGE_SIZE(reference));
        ASSERT_TRUE(png_image_finish_read(&reference, nullptr, expected.data(), 0, nullptr));

        ResetCounts();
        Image *image = PngRead(path.c_str());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, int32_t(reference.width));
        EXPECT_EQ(image->height, int32_t(reference.height));
        EXPECT_EQ(image->depth, 32);
        EXPECT_EQ(image->stride, 4 * image->width);
        EXPECT_EQ(RowsOf(image), expected);
        ImageDestroy(image);
        ExpectReleased();
    }
}

// The fuzz seeds are real files and read; the regression files (inputs that once crashed or
// leaked) read or fail, and leave nothing behind either way.
TEST_F(PngReadTest, TheFuzzCorpusAndTheRegressionFiles)
{
    const std::vector<std::string> seeds = FilesIn(CORVEL_IMAGE_TESTS_DIR "/fuzz/png_corpus");
    EXPECT_GE(seeds.size(), 5u);
    for (const std::string &path : seeds) {
        SCOPED_TRACE(path);
        ResetCounts();
        Image *image = PngRead(path.c_str());
        ASSERT_NE(image, nullptr);
        ImageDestroy(image);
        ExpectReleased();
    }
    for (const std::string &path : FilesIn(CORVEL_IMAGE_TESTS_DIR "/data")) {
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".png") != 0) {
            continue;
        }
        SCOPED_TRACE(path);
        ResetCounts();
        if (Image *image = PngRead(path.c_str())) {
            ImageDestroy(image);
        }
        ExpectReleased();
    }
}
