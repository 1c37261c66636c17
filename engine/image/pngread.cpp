// The PNG reader, PngRead, on the system libpng: a read structure with the engine's allocator, a
// read callback over an engine file Stream, the transformations that make libpng's rows the
// Image's rows, and the palette from the grey ramp, PLTE and tRNS. Depends on libpng, the core
// (streams, memory, errors) and the Image record.
#include <png.h>

#include <csetjmp>
#include <cstddef>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/image/image.h"
#include "engine/image/image_local.h"
#include "engine/image/imagereaders.h"

// libpng leaves every error by longjmp to the point PngDecode sets. So everything a read makes
// is kept in this record, owned by PngRead, which releases it whichever way PngDecode returns;
// PngDecode itself holds no object with a destructor and no local it reads after the jump.
struct PngReadState {
    Stream *stream;
    png_structp png;
    png_infop info;
    Image *image;
    png_bytep *rows;      // one pointer per Image row, from the engine's allocator
};

// Text, unknown and sPLT chunks libpng keeps at most, and the largest chunk it may allocate
// for: the reader needs none of them, and a small file must not make it keep thousands of
// chunks or inflate a compressed text into megabytes.
constexpr png_uint_32 PngChunkCacheMax = 128;
constexpr png_alloc_size_t PngChunkMallocMax = png_alloc_size_t(1) << 20;

static png_voidp PngAllocate(png_structp, png_alloc_size_t size)
{
    return EngineAlloc(size);
}

static void PngFree(png_structp, png_voidp block)
{
    EngineFree(block);
}

// The reason goes into the error slot (the engine logs nothing), then libpng's jump back.
static void PngError(png_structp png, png_const_charp message)
{
    ErrorSet(PngReaderModuleId, PngErrorRefused, message);
    png_longjmp(png, 1);
}

// Warnings, and the chunk errors libpng treats as warnings when reading, are not failures.
static void PngWarning(png_structp, png_const_charp)
{
}

// A short read ends the read: libpng would otherwise go on decoding whatever its buffer held.
static void PngReadData(png_structp png, png_bytep data, size_t length)
{
    Stream *stream = static_cast<Stream *>(png_get_io_ptr(png));
    if (StreamRead(stream, data, length) != length) {
        png_error(png, "the file ends early");
    }
}

// The Image depth for the file's colour type, with the transformations that give rows of that
// depth: one byte per pixel for depths 4 and 8, R, G, B, A for 32. Grey of fewer than 8 bits is
// expanded without its tRNS, which would add an alpha byte to each pixel (and a grey file's tRNS
// is not applied).
static int32_t PngChooseDepth(png_structp png, int colourType, int bitDepth)
{
    png_set_strip_16(png);
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        if (bitDepth < 8) {
            png_set_expand_gray_1_2_4_to_8(png);
        }
        return 8;
    case PNG_COLOR_TYPE_RGB:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        return 32;
    case PNG_COLOR_TYPE_PALETTE:
        if (bitDepth < 8) {
            png_set_packing(png);
            return 4;
        }
        return 8;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        return 32;
    default:   // PNG_COLOR_TYPE_RGB_ALPHA: libpng has refused every other type
        return 32;
    }
}

// The grey ramp, then the file's PLTE colours and (for palette files only) its tRNS alphas over
// the first entries: never more entries than the Image's palette has, whatever the chunks hold.
static void PngFillPalette(png_structp png, png_infop info, int colourType, Image *image)
{
    const int32_t entries = ImagePaletteEntries(image->depth);
    uint8_t *palette = image->palette;
    for (int32_t j = 0; j < entries; ++j) {
        palette[4 * j + 0] = uint8_t(j);
        palette[4 * j + 1] = uint8_t(j);
        palette[4 * j + 2] = uint8_t(j);
        palette[4 * j + 3] = 255;
    }
    png_colorp colours = nullptr;
    int colourCount = 0;
    if (png_get_PLTE(png, info, &colours, &colourCount)) {
        for (int32_t j = 0; j < colourCount && j < entries; ++j) {
            palette[4 * j + 0] = colours[j].red;
            palette[4 * j + 1] = colours[j].green;
            palette[4 * j + 2] = colours[j].blue;
        }
    }
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE &&
        png_get_tRNS(png, info, &alphas, &alphaCount, nullptr)) {
        for (int32_t j = 0; j < alphaCount && j < entries; ++j) {
            palette[4 * j + 3] = alphas[j];
        }
    }
}

// The Image and its row pointers, into the state as soon as each exists; 0 on failure.
static int32_t PngMakeImage(PngReadState *state, int32_t width, int32_t height, int32_t depth)
{
    state->image = ImageCreate(width, height, depth);
    if (!state->image || !ImageAllocatePixels(state->image)) {
        return 0;
    }
    const size_t bytes = sizeof(png_bytep) * size_t(height);
    state->rows = static_cast<png_bytep *>(EngineAlloc(bytes));
    if (!state->rows) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, bytes);
        return 0;
    }
    for (int32_t row = 0; row < height; ++row) {
        state->rows[row] = ImageRow(state->image, row);
    }
    return 1;
}

// Every libpng call of a read, under its return point; 1 when the whole file was read.
static int32_t PngDecode(PngReadState *state)
{
    png_structp png = state->png;
    png_infop info = state->info;
    if (setjmp(png_jmpbuf(png))) {
        return 0;
    }
    png_set_read_fn(png, state->stream, PngReadData);
    // The same limit as any Image's, so that a header alone cannot ask for more.
    png_set_user_limits(png, ImageMaxSize, ImageMaxSize);
    png_set_chunk_cache_max(png, PngChunkCacheMax);
    png_set_chunk_malloc_max(png, PngChunkMallocMax);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    const int32_t depth = PngChooseDepth(png, colourType, bitDepth);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (!PngMakeImage(state, int32_t(width), int32_t(height), depth)) {
        return 0;
    }
    // libpng writes rowbytes at each row pointer: they must be exactly an Image row, which the
    // transformations above promise and this makes sure of.
    const size_t rowBytes = size_t(ImageBytesPerPixel(depth)) * size_t(width);
    if (png_get_rowbytes(png, info) != rowBytes || png_get_image_width(png, info) != width ||
        png_get_image_height(png, info) != height) {
        png_error(png, "transformed rows do not match the Image");
    }
    if (depth != 32) {
        PngFillPalette(png, info, colourType, state->image);
    }
    png_read_image(png, state->rows);
    png_read_end(png, nullptr);
    return 1;
}

Image *PngRead(const char *name)
{
    if (!name) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    PngReadState state = {};
    state.stream = StreamOpen(StreamKindFileName, StreamAccessRead, name);
    if (!state.stream) {
        return nullptr;
    }
    // The version is the one these headers belong to: libpng refuses to run for any other.
    state.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning,
                                         nullptr, PngAllocate, PngFree);
    state.info = state.png ? png_create_info_struct(state.png) : nullptr;
    if (!state.info) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory);
    }
    Image *image = state.info && PngDecode(&state) ? state.image : nullptr;
    if (!image && state.image) {
        ImageDestroy(state.image);
    }
    EngineFree(state.rows);
    png_destroy_read_struct(state.png ? &state.png : nullptr, state.info ? &state.info : nullptr,
                            nullptr);
    StreamClose(state.stream, nullptr);
    return image;
}
