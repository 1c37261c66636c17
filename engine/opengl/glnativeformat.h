// The native texture body as this driver writes and reads it: its layout, the byte count of its
// pixels, and the reading of everything before the pixels with every check a stream from
// outside needs. Needs no GL (the fuzz target builds glnativeformat.cpp alone).
#pragma once

#include <cstdint>

struct Stream;

// The tag after the first struct chunk's header, and the sizes of the two struct payloads.
constexpr char GlNativeTag[4] = {'O', 'G', 'L', '\0'};
constexpr uint32_t GlNativeTextureStructSize = 32;   // the tag and the texture record
constexpr uint32_t GlNativeRasterRecordSize = 16;    // format word, width, height, 0
// What precedes the names: the first chunk's header, the tag and the texture record.
constexpr int32_t GlNativeHeadSize = 44;

// The largest side a native texture may have: its pixel bytes then stay far below 2^31.
constexpr int32_t GlNativeLargestSide = 4096;
// Names are read into buffers of this size; a texture keeps 31 characters of them.
constexpr int32_t GlNativeNameSize = 128;

// What the body says before its pixels, checked.
struct GlNativeHeader {
    int32_t filterMode;        // the low byte of the texture record's first word
    int32_t addressingU;
    int32_t addressingV;
    char name[GlNativeNameSize];
    char maskName[GlNativeNameSize];
    int32_t format;            // layout 0x0500 or 0x0600, and the mip-map bit or not
    int32_t width;             // 1 to the largest side asked for
    int32_t height;
    int64_t pixelBytes;        // of every level stored
};

// Bytes of one pixel of a locked raster of the format's layout: 4 for 0x0500, 3 for 0x0600,
// 0 for any other.
int32_t GlNativeLayoutBytes(int32_t format);

// The pixel bytes as the writer writes them: for every mip level (all of them with the
// mip-map bit, else level 0 alone) bytes per pixel x the level's width x its height, each side
// halved per level and at least 1.
int64_t GlNativeLevelBytes(int32_t format, int32_t width, int32_t height, int32_t level);
int32_t GlNativeLevelCount(int32_t format, int32_t width, int32_t height);
int64_t GlNativePixelBytes(int32_t format, int32_t width, int32_t height);

// The format word the body stores for a raster: its meaningful bits (0xFF00) without automatic
// mip levels, since the reader writes every level itself.
int32_t GlNativeStoredFormat(int32_t format);

// Reads the body up to its pixels: the first struct chunk (exactly the tag and the texture
// record), the tag, the record, the name and mask-name string chunks (longer texts are cut to
// the buffers), the second struct chunk and its raster record. The format word is masked to
// its meaningful bits and must be layout 0x0500 or 0x0600 without palette bits (0x8000000D);
// width and height must lie in 1 to `largestSide`, and the second chunk must be exactly the
// record and the pixels, and (for a `limit` above 0) no longer than it (0x80000016); a tag
// other than "OGL" and a zero byte fails without an error. 1, or 0.
int32_t GlNativeReadHeader(Stream *stream, int32_t largestSide, uint32_t limit,
                           GlNativeHeader *header);
