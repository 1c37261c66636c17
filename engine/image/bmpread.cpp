// The BMP reader, BmpRead, written here: the file and information headers (12 bytes, or 16 to
// BmpInfoHeaderMax), the palette, bottom-up rows of 1, 4, 8, 15, 16, 24 and 32 bits and 8-bit run
// lengths, each row converted into the Image. Depends on the core (streams, memory, errors) and
// the Image record.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/image/image.h"
#include "engine/image/image_local.h"
#include "engine/image/imagereaders.h"

enum BmpCompression : uint32_t {
    BmpUncompressed = 0,
    BmpRunLength8 = 1,
    BmpRunLength4 = 2,
};

// What the headers say, with the bytes of the file read so far.
struct BmpHeader {
    uint32_t pixelOffset;      // of the pixel data, from the start of the file
    uint32_t infoSize;         // bytes of the information header
    int32_t width;
    int32_t height;            // rows are stored bottom-up
    int32_t bitCount;
    uint32_t compression;
    int32_t coloursUsed;
    uint32_t consumed;
};

// A file row converted into an Image row of `width` pixels.
typedef void (*BmpRowConversion)(const uint8_t *from, uint8_t *to, int32_t width);

static uint16_t BmpWord(const uint8_t *bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

static uint32_t BmpLong(const uint8_t *bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

static int32_t BmpReadAll(Stream *stream, void *buffer, size_t count)
{
    return StreamRead(stream, buffer, count) == count;
}

// ---------------------------------------------------------------------------------------------
// Row conversions. The Image's depth follows from the bit count, so the palette bit counts only
// ever go into indices (1 and 4 into depth 4, 8 into 8) and the others into depth 32.

static void BmpConvert1(const uint8_t *from, uint8_t *to, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        to[x] = uint8_t(from[x >> 3] >> (7 - (x & 7)) & 1);
    }
}

static void BmpConvert4(const uint8_t *from, uint8_t *to, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        to[x] = uint8_t(from[x >> 1] >> ((x & 1) ? 0 : 4) & 0x0F);
    }
}

static void BmpConvert8(const uint8_t *from, uint8_t *to, int32_t width)
{
    std::memcpy(to, from, size_t(width));
}

static void BmpConvert15(const uint8_t *from, uint8_t *to, int32_t width)
{
    for (int32_t x = 0; x < width; ++x, to += 4) {
        const uint32_t value = BmpWord(from + 2 * x);
        to[0] = uint8_t((value >> 10 & 0x1F) << 3);
        to[1] = uint8_t((value >> 5 & 0x1F) << 3);
        to[2] = uint8_t((value & 0x1F) << 3);
        to[3] = 255;
    }
}

static void BmpConvert16(const uint8_t *from, uint8_t *to, int32_t width)
{
    for (int32_t x = 0; x < width; ++x, to += 4) {
        const uint32_t value = BmpWord(from + 2 * x);
        to[0] = uint8_t((value >> 11 & 0x1F) << 3);
        to[1] = uint8_t((value >> 5 & 0x3F) << 2);
        to[2] = uint8_t((value & 0x1F) << 3);
        to[3] = 255;
    }
}

static void BmpConvert24(const uint8_t *from, uint8_t *to, int32_t width)
{
    for (int32_t x = 0; x < width; ++x, from += 3, to += 4) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        to[3] = 255;
    }
}

static void BmpConvert32(const uint8_t *from, uint8_t *to, int32_t width)
{
    for (int32_t x = 0; x < width; ++x, from += 4, to += 4) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        to[3] = 255;
    }
}

// The conversion of a bit count, or null for one no row conversion exists for.
static BmpRowConversion BmpFindConversion(int32_t bitCount)
{
    static const struct {
        int32_t bitCount;
        BmpRowConversion convert;
    } conversions[] = {
        {1, BmpConvert1},   {4, BmpConvert4},   {8, BmpConvert8},   {15, BmpConvert15},
        {16, BmpConvert16}, {24, BmpConvert24}, {32, BmpConvert32},
    };
    for (const auto &conversion : conversions) {
        if (conversion.bitCount == bitCount) {
            return conversion.convert;
        }
    }
    return nullptr;
}

static int32_t BmpImageDepth(int32_t bitCount)
{
    return bitCount == 1 || bitCount == 4 ? 4 : bitCount == 8 ? 8 : 32;
}

// Bytes of one stored row: padded to 4 bytes. A 15-bit pixel is stored in two bytes, so it
// counts as 16 here; counted as 15 the rows of some widths would be 4 bytes too short for their
// pixels.
static int64_t BmpFileRowBytes(int32_t bitCount, int32_t width)
{
    const int64_t bits = bitCount == 15 ? 16 : bitCount;
    return ((bits * width + 7) / 8 + 3) & ~int64_t(3);
}

// ---------------------------------------------------------------------------------------------
// Headers and palette.

// The file header and the information header, read through a fixed buffer. 0 without a code
// for a file that is not a BMP or ends inside its headers.
static int32_t BmpReadHeaders(Stream *stream, BmpHeader *header)
{
    uint8_t start[18];
    if (!BmpReadAll(stream, start, 4) || BmpWord(start) != 0x4D42) {   // "BM"
        return 0;
    }
    if (!BmpReadAll(stream, start + 4, 14)) {
        return 0;
    }
    header->pixelOffset = BmpLong(start + 10);
    header->infoSize = BmpLong(start + 14);
    if (header->infoSize < 12) {
        ErrorSet(BmpReaderModuleId, BmpErrorHeader);
        return 0;
    }
    if (header->infoSize > uint32_t(BmpInfoHeaderMax)) {
        ErrorSet(ErrorModuleCore, ErrorImageFormat);
        return 0;
    }
    // Zeroed, so that the fields a shorter header lacks read as 0.
    uint8_t info[BmpInfoHeaderMax] = {};
    if (!BmpReadAll(stream, info + 4, header->infoSize - 4)) {
        return 0;
    }
    header->consumed = header->infoSize + 14;
    if (header->infoSize == 12) {
        header->width = int16_t(BmpWord(info + 4));
        header->height = int16_t(BmpWord(info + 6));
        header->bitCount = BmpWord(info + 10);
        header->compression = BmpUncompressed;
        header->coloursUsed = 0;
        return 1;
    }
    header->width = int32_t(BmpLong(info + 4));
    header->height = int32_t(BmpLong(info + 8));
    header->bitCount = BmpWord(info + 14);
    header->compression = BmpLong(info + 16);
    header->coloursUsed = int32_t(BmpLong(info + 32));
    return 1;
}

// 24-bit rows are read as they are whatever the compression field says.
static int32_t BmpIsRunLength(const BmpHeader *header)
{
    return header->bitCount != 24 && header->compression == BmpRunLength8;
}

// Everything the headers decide is refused here, before any Image exists: a bit count without
// a row conversion would give an Image without a palette for palette data, and 8-bit runs of
// another bit count would be written into rows of another size.
static int32_t BmpCheckHeader(const BmpHeader *header)
{
    if (header->compression == BmpRunLength4) {
        ErrorSet(ErrorModuleCore, ErrorImageFormat);
        return 0;
    }
    if (header->width < 1 || header->height == 0) {
        ErrorSet(BmpReaderModuleId, BmpErrorHeader);
        return 0;
    }
    if (header->height < 0) {   // top-down rows
        ErrorSet(ErrorModuleCore, ErrorImageFormat);
        return 0;
    }
    if (!BmpFindConversion(header->bitCount)) {
        ErrorSet(ErrorModuleCore, ErrorImageDepth);
        return 0;
    }
    const int32_t otherCompression = header->bitCount != 24 &&
                                     header->compression != BmpUncompressed &&
                                     header->compression != BmpRunLength8;
    if (otherCompression || (BmpIsRunLength(header) && header->bitCount != 8)) {
        ErrorSet(ErrorModuleCore, ErrorImageFormat);
        return 0;
    }
    if (header->bitCount <= 8 && header->infoSize != 12 && header->infoSize != 40) {
        ErrorSet(ErrorModuleCore, ErrorImageFormat);   // no known palette layout
        return 0;
    }
    return 1;
}

// The palette of a bit count up to 8 into `table` (256 entries of R, G, B, A, zeroed by the
// caller, so that indices past the file's entries find black), counted in header->consumed.
static int32_t BmpReadPalette(Stream *stream, BmpHeader *header, uint8_t *table)
{
    if (header->bitCount > 8) {
        return 1;
    }
    int32_t count = 1 << header->bitCount;
    if (header->infoSize != 12 && header->coloursUsed > 0 && header->coloursUsed <= count) {
        count = header->coloursUsed;
    }
    const int32_t entryBytes = header->infoSize == 12 ? 3 : 4;
    uint8_t entries[256 * 4];
    if (!BmpReadAll(stream, entries, size_t(count * entryBytes))) {
        return 0;
    }
    for (int32_t j = 0; j < count; ++j) {
        const uint8_t *entry = entries + j * entryBytes;   // blue, green, red
        table[4 * j + 0] = entry[2];
        table[4 * j + 1] = entry[1];
        table[4 * j + 2] = entry[0];
        table[4 * j + 3] = 255;
    }
    header->consumed += uint32_t(count * entryBytes);
    return 1;
}

// Over the bytes between the headers and the pixels; pixels said to start inside what has been
// read already are refused.
static int32_t BmpSkipToPixels(Stream *stream, const BmpHeader *header)
{
    if (header->pixelOffset < header->consumed) {
        ErrorSet(BmpReaderModuleId, BmpErrorHeader);
        return 0;
    }
    return StreamSkip(stream, header->pixelOffset - header->consumed) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Pixel data.

// Stored rows, bottom-up, each through the row buffer.
static int32_t BmpReadRows(Stream *stream, const BmpHeader *header, Image *image, uint8_t *row)
{
    const BmpRowConversion convert = BmpFindConversion(header->bitCount);
    const size_t rowBytes = size_t(BmpFileRowBytes(header->bitCount, header->width));
    for (int32_t i = 0; i < image->height; ++i) {
        if (!BmpReadAll(stream, row, rowBytes)) {
            return 0;
        }
        convert(row, ImageRow(image, image->height - 1 - i), image->width);
    }
    return 1;
}

// 8-bit run lengths, bottom-up, written straight into the (zeroed) index rows: runs and
// literals that pass the end of a row are cut there, and the data ends after the last row
// whatever follows, so nothing is written outside the Image. What the data leaves out stays 0.
static int32_t BmpReadRunLengths(Stream *stream, Image *image)
{
    const int32_t width = image->width;
    for (int32_t i = 0; i < image->height; ++i) {
        uint8_t *to = ImageRow(image, image->height - 1 - i);
        int32_t x = 0;
        for (;;) {
            uint8_t pair[2];
            if (!BmpReadAll(stream, pair, 2)) {
                return 0;
            }
            if (pair[0] > 0) {
                const int32_t count = std::min(int32_t(pair[0]), width - x);
                std::memset(to + x, pair[1], size_t(count));
                x += count;
                continue;
            }
            if (pair[1] == 0) {   // end of the row
                break;
            }
            if (pair[1] == 1) {   // end of the bitmap
                return 1;
            }
            if (pair[1] == 2) {   // a position delta: not supported
                ErrorSet(ErrorModuleCore, ErrorImageFormat);
                return 0;
            }
            // A literal of pair[1] bytes, padded to a whole number of pairs.
            uint8_t literal[256];
            if (!BmpReadAll(stream, literal, size_t(pair[1] + (pair[1] & 1)))) {
                return 0;
            }
            const int32_t count = std::min(int32_t(pair[1]), width - x);
            std::memcpy(to + x, literal, size_t(count));
            x += count;
        }
    }
    return 1;
}

// The Image, zeroed, with the palette table's first entries; null on failure.
static Image *BmpMakeImage(const BmpHeader *header, const uint8_t *table)
{
    Image *image = ImageCreate(header->width, header->height, BmpImageDepth(header->bitCount));
    if (!image || !ImageAllocatePixels(image)) {
        if (image) {
            ImageDestroy(image);
        }
        return nullptr;
    }
    std::memset(image->pixels, 0, size_t(image->stride) * size_t(image->height));
    if (image->palette) {
        std::memcpy(image->palette, table, 4 * size_t(ImagePaletteEntries(image->depth)));
    }
    return image;
}

// The pixel data into the Image through a row buffer of one stored row (and at least three
// bytes for each pixel of the width rounded up to 8); 0 on failure.
static int32_t BmpReadPixels(Stream *stream, const BmpHeader *header, Image *image)
{
    if (BmpIsRunLength(header)) {
        return BmpReadRunLengths(stream, image);
    }
    const int64_t rowBytes = BmpFileRowBytes(header->bitCount, header->width);
    const int64_t bytes = std::max(rowBytes, ((int64_t(header->width) + 7) & ~int64_t(7)) * 3);
    uint8_t *row = static_cast<uint8_t *>(EngineAlloc(size_t(bytes)));
    if (!row) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, size_t(bytes));
        return 0;
    }
    const int32_t read = BmpReadRows(stream, header, image, row);
    EngineFree(row);
    return read;
}

static Image *BmpReadStream(Stream *stream)
{
    BmpHeader header = {};
    uint8_t table[256 * 4] = {};
    if (!BmpReadHeaders(stream, &header) || !BmpCheckHeader(&header) ||
        !BmpReadPalette(stream, &header, table) || !BmpSkipToPixels(stream, &header)) {
        return nullptr;
    }
    Image *image = BmpMakeImage(&header, table);
    if (image && !BmpReadPixels(stream, &header, image)) {
        ImageDestroy(image);
        return nullptr;
    }
    return image;
}

Image *BmpRead(const char *name)
{
    if (!name) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    Stream *stream = StreamOpen(StreamKindFileName, StreamAccessRead, name);
    if (!stream) {
        return nullptr;
    }
    Image *image = BmpReadStream(stream);
    StreamClose(stream, nullptr);
    return image;
}
