// Test fixture of the images module: a started engine on the null driver with the image
// subsystem's modules in the core order, and Images made from rows of bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/image/image.h"
#include "engine/image/imagemodules.h"

class ImageEngineTest : public ::testing::Test {
protected:
    int32_t window = 0;
    const MemoryFunctionTable *memory = nullptr;   // a derived fixture's allocator, if any

    void SetUp() override
    {
        ASSERT_TRUE(ImageProvideModules());
        ASSERT_TRUE(EngineInit(memory, 0));
        ASSERT_TRUE(EngineOpen(&window));
        ASSERT_TRUE(EngineStart());
        ErrorTake();
    }

    void TearDown() override
    {
        EngineStop();
        EngineClose();
        EngineTerm();
    }
};

// An Image with its own pixels: `pixels` holds the rows without padding (one byte per pixel
// for depths 4 and 8, four for 32), `palette` the entries of a palette depth.
inline Image *MakeImage(int32_t width, int32_t height, int32_t depth,
                        const std::vector<uint8_t> &pixels,
                        const std::vector<uint8_t> &palette = {})
{
    Image *image = ImageCreate(width, height, depth);
    if (image && !ImageAllocatePixels(image)) {
        ImageDestroy(image);
        return nullptr;
    }
    if (!image) {
        return nullptr;
    }
    const size_t rowBytes = size_t(width) * (depth == 32 ? 4 : 1);
    for (int32_t row = 0; row < height && pixels.size() >= rowBytes * size_t(height); ++row) {
        std::memcpy(image->pixels + row * image->stride, pixels.data() + row * rowBytes,
                    rowBytes);
    }
    if (image->palette) {
        std::memcpy(image->palette, palette.data(), std::min(palette.size(), size_t(4 << depth)));
    }
    return image;
}

// The 4 bytes of pixel (x, y) of a depth-32 Image.
inline std::vector<int> PixelOf(const Image *image, int32_t x, int32_t y)
{
    const uint8_t *p = image->pixels + y * image->stride + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}
