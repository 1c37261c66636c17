// BmpRead on small BMP files built here (every bit count, both header forms, row padding,
// palettes shorter than their bit count, 8-bit run lengths with their ends and overlong runs),
// the files it refuses and what it records, what it gives back on every way out, and the fuzz
// corpus (files of another program) against PNG copies of the same pictures.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/image/imagereaders.h"
#include "engine/image/tests/reader_fixture.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Little16(uint32_t value)
{
    return {uint8_t(value), uint8_t(value >> 8)};
}

Bytes Little32(uint32_t value)
{
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

// A BMP as stored: file header, information header, palette, a gap, the pixel data.
struct BmpFile {
    int32_t width;
    int32_t height;
    int32_t bitCount;
    Bytes pixels;                 // as stored: bottom-up rows with their padding, or run lengths
    Bytes palette = {};           // as stored: blue, green, red (and a fourth byte) per entry
    uint32_t compression = 0;
    uint32_t infoSize = 40;
    int32_t coloursUsed = 0;
    Bytes gap = {};               // between the palette and the pixels
    int64_t pixelOffset = -1;     // -1: where the pixels are
};

Bytes Bmp(const BmpFile &f)
{
    Bytes info;
    if (f.infoSize == 12) {
        info = Little32(12) + Little16(uint32_t(f.width)) + Little16(uint32_t(f.height)) +
               Little16(1) + Little16(uint32_t(f.bitCount));
    } else {
        info = Little32(f.infoSize) + Little32(uint32_t(f.width)) + Little32(uint32_t(f.height)) +
               Little16(1) + Little16(uint32_t(f.bitCount)) + Little32(f.compression) +
               Little32(uint32_t(f.pixels.size())) + Little32(2835) + Little32(2835) +
               Little32(uint32_t(f.coloursUsed)) + Little32(0);
        info.resize(f.infoSize < 4 ? 4 : f.infoSize, 0);
    }
    const uint32_t offset = uint32_t(14 + info.size() + f.palette.size() + f.gap.size());
    const uint32_t pixelOffset = f.pixelOffset < 0 ? offset : uint32_t(f.pixelOffset);
    return Bytes{'B', 'M'} + Little32(uint32_t(offset + f.pixels.size())) + Little32(0) +
           Little32(pixelOffset) + info + f.palette + f.gap + f.pixels;
}

// Entries of four stored bytes each: blue = 10 j + 1, green = 10 j + 2, red = 10 j + 3.
Bytes Palette(int32_t count, int32_t entryBytes = 4)
{
    Bytes palette;
    for (int32_t j = 0; j < count; ++j) {
        palette = palette + Bytes{uint8_t(10 * j + 1), uint8_t(10 * j + 2), uint8_t(10 * j + 3)};
        if (entryBytes == 4) {
            palette.push_back(0);
        }
    }
    return palette;
}

// Entry j of Palette as the Image holds it.
std::vector<int> Entry(int32_t j)
{
    return {uint8_t(10 * j + 3), uint8_t(10 * j + 2), uint8_t(10 * j + 1), 255};
}

const std::vector<int> Unset = {0, 0, 0, 0};

// A row of 16-bit values padded to 4 bytes.
Bytes Row16(const std::vector<uint32_t> &values)
{
    Bytes row;
    for (uint32_t value : values) {
        row = row + Little16(value);
    }
    row.resize((row.size() + 3) & ~size_t(3), 0);
    return row;
}

Bytes Repeat(const Bytes &bytes, int32_t times)
{
    Bytes all;
    for (int32_t i = 0; i < times; ++i) {
        all = all + bytes;
    }
    return all;
}

typedef std::vector<std::pair<int32_t, std::vector<int>>> Entries;

}   // namespace

class BmpReadTest : public ReaderTest {
protected:
    Image *ReadBmp(const Bytes &file)
    {
        const std::string path = Write("test.bmp", file);
        ResetCounts();
        return BmpRead(path.c_str());
    }
};

TEST_F(BmpReadTest, EachBitCountBecomesItsDepth)
{
    const Bytes runs = {2, 5, 0, 0,                  // bottom row: a run, then its end
                        0, 3, 1, 2, 3, 0, 1, 9, 0, 0,   // an odd literal with its padding
                        0, 1};                       // the end: the top row is left out
    const struct {
        const char *what;
        Bytes file;
        int32_t depth;
        Bytes rows;       // top row first, as the Image holds them, without padding
        Entries entries;
    } cases[] = {
        {"24 bits, width 3: rows of 9 bytes and 3 of padding, stored bottom-up",
         Bmp({3, 2, 24,
              {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 11, 12, 13, 14, 15, 16, 17, 18, 19,
               0xEE, 0xEE, 0xEE}}),
         32, {13, 12, 11, 255, 16, 15, 14, 255, 19, 18, 17, 255, 3, 2, 1, 255, 6, 5, 4, 255, 9, 8,
              7, 255}, {}},
        {"32 bits: the fourth byte is not alpha", Bmp({2, 1, 32, {1, 2, 3, 9, 4, 5, 6, 9}}), 32,
         {3, 2, 1, 255, 6, 5, 4, 255}, {}},
        {"16 bits as 5-6-5", Bmp({3, 1, 16, Row16({0xF800, 0x07E0, 0x001F})}), 32,
         {248, 0, 0, 255, 0, 252, 0, 255, 0, 0, 248, 255}, {}},
        {"15 bits as 5-5-5", Bmp({3, 1, 15, Row16({0x7C00, 0x03E0, 0x001F})}), 32,
         {248, 0, 0, 255, 0, 248, 0, 255, 0, 0, 248, 255}, {}},
        {"15 bits, width 34: two bytes a pixel, so rows of 68 bytes",
         Bmp({34, 2, 15,
              Row16(std::vector<uint32_t>(34, 0x7C00)) + Row16(std::vector<uint32_t>(34, 0x1F))}),
         32, Repeat({0, 0, 248, 255}, 34) + Repeat({248, 0, 0, 255}, 34), {}},
        {"8 bits, 4 colours: the indices, then black and clear after the file's entries",
         Bmp({3, 2, 8, {0, 1, 2, 0, 3, 2, 1, 0}, Palette(4), 0, 40, 4}), 8, {3, 2, 1, 0, 1, 2},
         {{0, Entry(0)}, {3, Entry(3)}, {4, Unset}, {200, Unset}}},
        {"4 bits, 16 colours: depth 4, the high nibble first",
         Bmp({3, 1, 4, {0x1F, 0x30, 0, 0}, Palette(16)}), 4, {1, 15, 3},
         {{1, Entry(1)}, {15, Entry(15)}}},
        {"1 bit: depth 4, indices 0 and 1, the most significant bit first",
         Bmp({10, 2, 1, {0xB0, 0x40, 0, 0, 0x80, 0x01, 0, 0}, Palette(2)}), 4,
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1},
         {{0, Entry(0)}, {1, Entry(1)}, {2, Unset}, {15, Unset}}},
        {"a 12-byte header: 8 bits with 2^8 entries of 3 bytes",
         Bmp({2, 1, 8, {5, 255, 0, 0}, Palette(256, 3), 0, 12}), 8, {5, 255},
         {{5, Entry(5)}, {255, Entry(255)}}},
        {"a 12-byte header, 24 bits", Bmp({1, 1, 24, {1, 2, 3, 0}, {}, 0, 12}), 32,
         {3, 2, 1, 255}, {}},
        {"colours used above 2^bit count: 2^bit count entries",
         Bmp({1, 1, 4, {0xF0, 0, 0, 0}, Palette(16), 0, 40, 300}), 4, {15}, {{15, Entry(15)}}},
        {"bytes between the palette and the pixels are passed over",
         Bmp({1, 1, 8, {1, 0, 0, 0}, Palette(2), 0, 40, 2, Bytes(7, 0xEE)}), 8, {1},
         {{1, Entry(1)}, {2, Unset}}},
        {"an information header of 124 bytes, 24 bits",
         Bmp({1, 1, 24, {1, 2, 3, 0}, {}, 0, 124}), 32, {3, 2, 1, 255}, {}},
        {"24 bits whatever the compression says", Bmp({1, 1, 24, {1, 2, 3, 0}, {}, 3}), 32,
         {3, 2, 1, 255}, {}},
        {"8-bit runs: a run, an odd literal, the ends of a row and of the bitmap; the Image is "
         "zeroed first",
         Bmp({4, 3, 8, runs, Palette(10), 1, 40, 10}), 8, {0, 0, 0, 0, 1, 2, 3, 9, 5, 5, 0, 0},
         {{9, Entry(9)}}},
        {"8-bit runs and literals past the end of a row are cut there: the next row and the "
         "palette after the last row keep their bytes",
         Bmp({3, 2, 8, {0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 5, 7, 0, 0}, Palette(8), 1, 40, 8}), 8,
         {7, 7, 7, 1, 2, 3}, {{0, Entry(0)}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Image *image = ReadBmp(c.file);
        ASSERT_NE(image, nullptr) << std::hex << ErrorTake().code;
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

TEST_F(BmpReadTest, RunLengthsEndAfterTheLastRow)
{
    // One row, then data for two more rows that the Image does not have.
    const Bytes trailing = {2, 6, 0, 0, 2, 6, 0, 0, 0, 1};
    const Bytes file = Bmp({2, 1, 8, Bytes{2, 4, 0, 0} + trailing, Palette(8), 1, 40, 8});
    Image *image = ReadBmp(file);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(RowsOf(image), (Bytes{4, 4}));
    EXPECT_EQ(reader_fixture::FileCounts.bytesRead, file.size() - trailing.size());
    ImageDestroy(image);
    ExpectReleased();
}

TEST_F(BmpReadTest, RefusedFilesLeaveNothingBehind)
{
    const Bytes rgb = Bmp({2, 2, 24, Bytes(16, 7)});
    const ErrorRecord none = {0, ErrorNone};
    const ErrorRecord ended = {ErrorModuleCore, ErrorEndOfStream};   // the stream's code
    const ErrorRecord header = {BmpReaderModuleId, BmpErrorHeader};
    const ErrorRecord depth = {0, ErrorImageDepth};
    const ErrorRecord format = {0, ErrorImageFormat};
    const struct {
        const char *what;
        Bytes file;
        ErrorRecord error;
        bool imageMade = false;   // refused only once the Image's memory was asked for
    } cases[] = {
        {"not a BMP", Bytes{'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, none},
        {"two bytes", Bytes{'B', 'M'}, ended},
        {"cut inside the information header", Bytes(rgb.begin(), rgb.begin() + 30), ended},
        {"cut inside the palette",
         [] {
             const Bytes b = Bmp({1, 1, 8, {0, 0, 0, 0}, Palette(256)});
             return Bytes(b.begin(), b.begin() + 100);
         }(),
         ended},
        {"cut inside the pixels", Bytes(rgb.begin(), rgb.end() - 3), ended, true},
        {"bit count 0", Bmp({1, 1, 0, {0, 0, 0, 0}, Palette(1)}), depth},
        {"bit count 2, with a palette", Bmp({1, 1, 2, {0, 0, 0, 0}, Palette(4)}), depth},
        {"bit count 3", Bmp({1, 1, 3, {0, 0, 0, 0}, Palette(8)}), depth},
        {"bit count 12", Bmp({1, 1, 12, {0, 0, 0, 0}}), depth},
        {"bit count 64", Bmp({1, 1, 64, Bytes(8, 0)}), depth},
        {"8-bit runs of 4-bit data", Bmp({8, 1, 4, {8, 0x11, 0, 1}, Palette(16), 1}), format},
        {"8-bit runs of 32-bit data", Bmp({8, 1, 32, {8, 1, 0, 1}, {}, 1}), format},
        {"4-bit runs", Bmp({8, 1, 4, {8, 0x11, 0, 1}, Palette(16), 2}), format},
        {"bit fields", Bmp({1, 1, 32, {1, 2, 3, 4}, Bytes(12, 0xFF), 3}), format},
        {"a palette after a 64-byte header", Bmp({1, 1, 8, {0, 0, 0, 0}, Palette(256), 0, 64}),
         format},
        {"a palette after a 124-byte header",
         Bmp({1, 1, 8, {0, 0, 0, 0}, Palette(256), 0, 124}), format},
        {"pixels said to start inside the headers",
         Bmp({1, 1, 24, {1, 2, 3, 0}, {}, 0, 40, 0, {}, 20}), header},
        {"pixels said to start inside the palette",
         Bmp({1, 1, 4, {0, 0, 0, 0}, Palette(16), 0, 40, 0, {}, 54 + 4}), header},
        {"width 0", Bmp({0, 1, 24, {0, 0, 0, 0}}), header},
        {"width -3", Bmp({-3, 1, 24, {0, 0, 0, 0}}), header},
        {"height 0", Bmp({1, 0, 24, {}}), header},
        {"top-down rows", Bmp({1, -2, 24, Bytes(8, 0)}), format},
        {"an information header of 200 bytes", Bmp({1, 1, 24, {0, 0, 0, 0}, {}, 0, 200}), format},
        {"an information header of 8 bytes", Bmp({1, 1, 24, {0, 0, 0, 0}, {}, 0, 8}), header},
        {"wider than an Image may be", Bmp({16385, 1, 8, {}, Palette(256)}),
         {0, ErrorInvalidArgument}},
        {"a position delta in run lengths",
         Bmp({4, 2, 8, {0, 2, 1, 1, 0, 1}, Palette(2), 1, 40, 2}), format, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadBmp(c.file), nullptr);
        const ErrorRecord error = ErrorTake();
        EXPECT_EQ(error.module, c.error.module);
        EXPECT_EQ(error.code, c.error.code) << std::hex << error.code;
        EXPECT_EQ(reader_fixture::FileCounts.readsAfterShort, 0);
        if (!c.imageMade) {   // refused from the headers alone: nothing was allocated
            EXPECT_EQ(reader_fixture::Memory.allocations, 0);
        }
        ExpectReleased();
    }
}

TEST_F(BmpReadTest, NamesThatCannotBeRead)
{
    EXPECT_EQ(BmpRead(nullptr), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_EQ(BmpRead((root + "missing.bmp").c_str()), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorFileOpen);
    ExpectReleased();
}

// Every allocation of a read refused in turn: each read fails cleanly until none is refused;
// the row buffer's refusal is recorded as such.
TEST_F(BmpReadTest, EveryRefusedAllocationFailsTheReadCleanly)
{
    const Bytes files[] = {
        Bmp({100, 2, 24, Bytes(600, 1)}),
        Bmp({3, 2, 8, {3, 1, 0, 0, 3, 2, 0, 1}, Palette(4), 1, 40, 4}),
    };
    for (const Bytes &file : files) {
        const std::string path = Write("test.bmp", file);
        for (long refused = 0;; ++refused) {
            SCOPED_TRACE(testing::Message() << "allocation " << refused << " refused");
            ASSERT_LT(refused, 10);
            ResetCounts();
            reader_fixture::Memory.refuseAt = refused;
            Image *image = BmpRead(path.c_str());
            const bool done = image && reader_fixture::Memory.allocations <= refused;
            if (image) {
                ImageDestroy(image);
            } else {
                EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
            }
            ExpectReleased();
            if (done) {
                break;
            }
        }
    }
    // The row buffer holds one stored row and at least 3 bytes for each pixel of the width
    // rounded up to 8: 312 bytes for 100 pixels of 24 bits.
    Write("test.bmp", files[0]);
    ResetCounts();
    reader_fixture::Memory.refuseSize = 312;
    EXPECT_EQ(BmpRead((root + "test.bmp").c_str()), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory);
    ExpectReleased();
}

// The fuzz seeds are files of another program; each reads as the PNG copy of the same picture
// (made by that program) does, colour for colour. The regression files (inputs that once
// crashed or leaked) read or fail, and leave nothing behind either way.
TEST_F(BmpReadTest, TheFuzzCorpusReadsAsItsPngCopiesAndTheRegressionFiles)
{
    const std::vector<std::string> seeds = FilesIn(CORVEL_IMAGE_TESTS_DIR "/fuzz/bmp_corpus");
    int compared = 0;
    for (const std::string &path : seeds) {
        SCOPED_TRACE(path);
        ResetCounts();
        Image *image = BmpRead(path.c_str());
        ASSERT_NE(image, nullptr) << std::hex << ErrorTake().code;
        const std::string stem = std::filesystem::path(path).stem().string();
        const std::string copy = CORVEL_IMAGE_TESTS_DIR "/data/bmp_reference/" + stem + ".png";
        if (std::filesystem::exists(copy)) {
            Image *expected = PngRead(copy.c_str());
            ASSERT_NE(expected, nullptr);
            Image *colours = ImageCreate(image->width, image->height, 32);
            ASSERT_NE(ImageAllocatePixels(colours), nullptr);
            ASSERT_NE(ImageCopy(colours, image), nullptr);
            EXPECT_EQ(RowsOf(colours), RowsOf(expected));
            ImageDestroy(colours);
            ImageDestroy(expected);
            ++compared;
        }
        ImageDestroy(image);
        ExpectReleased();
    }
    EXPECT_GE(compared, 8);
    for (const std::string &path : FilesIn(CORVEL_IMAGE_TESTS_DIR "/data")) {
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".bmp") != 0) {
            continue;
        }
        SCOPED_TRACE(path);
        ResetCounts();
        if (Image *image = BmpRead(path.c_str())) {
            ImageDestroy(image);
        }
        ExpectReleased();
    }
}
