// Test fixture of the textures module: a started engine whose raster slots are a fake device
// (formats it chooses, mip levels it grants, levels it locks, what each write brought), the
// test image format ".tst" read from files in a temporary folder on the image path, and the
// names the reader was asked for.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/driver.h"
#include "engine/core/globals.h"
#include "engine/core/rasterrecord.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/image/tests/image_fixture.h"

// ---------------------------------------------------------------------------------------------
// The ".tst" format: width, height, depth, then R, G, B, A. Depth 32 fills every pixel with
// the colour; depths 4 and 8 make every index 0, palette entry 0 the colour and entry 1 the
// colour's complement (so files of different colours have different palettes).

inline std::vector<std::string> TestReads;

inline Image *ReadTestImage(const char *name)
{
    TestReads.push_back(name);
    std::ifstream file(name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    if (bytes.size() != 7) {
        return nullptr;
    }
    const int32_t width = uint8_t(bytes[0]);
    const int32_t height = uint8_t(bytes[1]);
    const int32_t depth = uint8_t(bytes[2]);
    const std::vector<uint8_t> colour(bytes.begin() + 3, bytes.end());
    if (depth == 32) {
        std::vector<uint8_t> pixels;
        for (int32_t i = 0; i < width * height; ++i) {
            pixels.insert(pixels.end(), colour.begin(), colour.end());
        }
        return MakeImage(width, height, 32, pixels);
    }
    std::vector<uint8_t> palette(size_t(4) << depth, 0);
    std::copy(colour.begin(), colour.end(), palette.begin());
    for (int32_t c = 0; c < 4; ++c) {
        palette[size_t(4 + c)] = uint8_t(255 - colour[size_t(c)]);
    }
    return MakeImage(width, height, depth, std::vector<uint8_t>(size_t(width * height), 0),
                     palette);
}

// ---------------------------------------------------------------------------------------------
// The fake device.

// What one DrvWriteImageToRaster brought.
struct LevelWrite {
    const Raster *raster;
    int32_t level;                  // the locked level, 0 when none was locked
    int32_t width, height, depth;   // the Image's
    int32_t imageFlags;
    std::array<int, 4> colour;      // of pixel (0, 0), through the palette for depths 4 and 8
    std::vector<uint8_t> palette;   // the Image's, for depths 4 and 8
    bool autoBitSet;                // the Raster's automatic-mip-level bit at the write
};

struct FakeDevice {
    // What the device chooses for an Image: its size unless given, this depth and layout.
    int32_t width = 0, height = 0;
    int32_t depth = 32;
    int32_t format = RasterFormat8888;
    bool grantMipmap = true;
    bool grantAutoMipmap = true;
    bool generateOnWrite = true;    // with automatic levels, writing level 0 builds the others
    int32_t levelCount = 0;         // 0: down to 1 x 1
    int32_t failLockLevel = -1;
    int32_t failWriteLevel = -1;
    std::array<uint8_t, 4> rasterColour = {10, 20, 30, 40};   // what reading a Raster gives

    std::vector<LevelWrite> writes;
    std::vector<std::pair<int32_t, int32_t>> locks;   // (level, mode)
    int32_t created = 0;
    int32_t destroyed = 0;
    std::map<const Raster *, int32_t> lockedLevel;
    std::map<const Raster *, std::vector<uint8_t>> pixels;
};

inline FakeDevice Device;

inline int32_t FakeLevelCount(const Raster *raster)
{
    if (Device.levelCount) {
        return Device.levelCount;
    }
    const int32_t largest = std::max(raster->width, raster->height);
    int32_t count = 1;
    while ((largest >> (count - 1)) > 1) {
        ++count;
    }
    return count;
}

inline int32_t FakeChooseFormat(void *out, void *in, int32_t flags)
{
    Raster *described = static_cast<Raster *>(out);
    const Image *image = static_cast<const Image *>(in);
    described->width = Device.width ? Device.width : image->width;
    described->height = Device.height ? Device.height : image->height;
    described->depth = Device.depth;
    described->format = uint8_t((Device.format | (flags & 0xFF00)) >> 8);
    described->type = uint8_t(flags & 0xFF);
    return 1;
}

inline int32_t FakeCreateRaster(void *, void *in, int32_t flags)
{
    Raster *raster = static_cast<Raster *>(in);
    int32_t format = flags & 0xFF00;
    if (!Device.grantMipmap) {
        format &= ~(RasterFormatMipmap | RasterFormatAutoMipmap);
    }
    if (!Device.grantAutoMipmap) {
        format &= ~RasterFormatAutoMipmap;
    }
    raster->type = uint8_t(flags & 0xFF);
    raster->format = uint8_t(format >> 8);
    raster->stride = raster->width * (raster->depth == 32 ? 4 : 1);
    ++Device.created;
    Device.lockedLevel[raster] = -1;
    return 1;
}

inline int32_t FakeDestroyRaster(void *, void *in, int32_t)
{
    ++Device.destroyed;
    Device.lockedLevel.erase(static_cast<Raster *>(in));
    Device.pixels.erase(static_cast<Raster *>(in));
    return 1;
}

inline int32_t FakeMipLevels(void *out, void *in, int32_t)
{
    *static_cast<int32_t *>(out) = FakeLevelCount(static_cast<Raster *>(in));
    return 1;
}

inline int32_t FakeLock(void *out, void *in, int32_t value)
{
    Raster *raster = static_cast<Raster *>(in);
    const int32_t level = value >> 8;
    const int32_t mode = value & 0xFF;
    Device.locks.push_back({level, mode});
    if (level == Device.failLockLevel || level >= FakeLevelCount(raster)) {
        return 0;
    }
    raster->savedWidth = raster->width;
    raster->savedHeight = raster->height;
    raster->savedStride = raster->stride;
    raster->width = std::max(1, raster->width >> level);
    raster->height = std::max(1, raster->height >> level);
    raster->stride = raster->width * (raster->depth == 32 ? 4 : 1);
    raster->privateFlags |= uint8_t(((mode & RasterLockRead) ? RasterLockedRead : 0) |
                                    ((mode & RasterLockWrite) ? RasterLockedWrite : 0));
    std::vector<uint8_t> &buffer = Device.pixels[raster];
    buffer.assign(size_t(raster->stride) * size_t(raster->height), 0);
    raster->pixels = buffer.data();
    *static_cast<void **>(out) = raster->pixels;
    Device.lockedLevel[raster] = level;
    return 1;
}

inline int32_t FakeUnlock(void *, void *in, int32_t)
{
    Raster *raster = static_cast<Raster *>(in);
    raster->width = raster->savedWidth;
    raster->height = raster->savedHeight;
    raster->stride = raster->savedStride;
    raster->privateFlags &= uint8_t(~(RasterLockedRead | RasterLockedWrite));
    raster->pixels = nullptr;
    Device.lockedLevel[raster] = -1;
    return 1;
}

inline int32_t FakeWriteImage(void *out, void *in, int32_t)
{
    Raster *raster = static_cast<Raster *>(out);
    const Image *image = static_cast<const Image *>(in);
    const int32_t locked = Device.lockedLevel.count(raster) ? Device.lockedLevel[raster] : -1;
    LevelWrite write = {raster, locked < 0 ? 0 : locked, image->width, image->height,
                        image->depth, image->flags, {}, {},
                        (RasterGetFormat(raster) & RasterFormatAutoMipmap) != 0};
    const uint8_t *pixel = image->depth == 32 ? image->pixels : image->palette + 4 * image->pixels[0];
    write.colour = {pixel[0], pixel[1], pixel[2], pixel[3]};
    if (image->palette) {
        write.palette.assign(image->palette, image->palette + (size_t(4) << image->depth));
    }
    Device.writes.push_back(write);
    if (write.level == Device.failWriteLevel) {
        return 0;
    }
    // A driver that makes the levels itself does it when level 0 arrives.
    if (locked < 0 && write.autoBitSet && Device.generateOnWrite) {
        return TextureGenerateMipLevels(raster, const_cast<Image *>(image));
    }
    return 1;
}

inline int32_t FakeReadImage(void *out, void *, int32_t)
{
    Image *image = static_cast<Image *>(out);
    for (int32_t y = 0; y < image->height; ++y) {
        for (int32_t x = 0; x < image->width; ++x) {
            std::copy(Device.rasterColour.begin(), Device.rasterColour.end(),
                      image->pixels + y * image->stride + 4 * x);
        }
    }
    return 1;
}

inline void FakeDeviceInstall()
{
    Device = FakeDevice{};
    DriverFunction *slots = CurrentGlobals->driverFunctions.slots;
    slots[DrvChooseRasterFormat] = FakeChooseFormat;
    slots[DrvCreateRaster] = FakeCreateRaster;
    slots[DrvDestroyRaster] = FakeDestroyRaster;
    slots[DrvRasterMipLevels] = FakeMipLevels;
    slots[DrvLockRaster] = FakeLock;
    slots[DrvUnlockRaster] = FakeUnlock;
    slots[DrvWriteImageToRaster] = FakeWriteImage;
    slots[DrvReadImageFromRaster] = FakeReadImage;
}

// ---------------------------------------------------------------------------------------------
// The fixture.

class TextureEngineTest : public ImageEngineTest {
protected:
    std::string root;   // the image path, ends with "/"

    // Extensions a test registers, between the engine's initialisation and its opening.
    virtual void RegisterExtensions() {}

    void SetUp() override
    {
        ASSERT_TRUE(ImageProvideModules());
        ASSERT_TRUE(EngineInit(memory, 0));
        RegisterExtensions();
        ASSERT_TRUE(EngineOpen(&window));
        ASSERT_TRUE(EngineStart());
        FakeDeviceInstall();
        char folder[] = "/tmp/texture_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = std::string(folder) + "/";
        ASSERT_TRUE(ImageRegisterFormat("tst", ReadTestImage, nullptr));
        ASSERT_NE(ImageSetPath(root.c_str()), nullptr);
        TestReads.clear();
        ErrorTake();
    }

    void TearDown() override
    {
        std::filesystem::remove_all(root);
        ImageEngineTest::TearDown();
    }

    // A ".tst" file under the root.
    void WriteImageFile(const std::string &name, int32_t width, int32_t height, int32_t depth,
                        std::array<uint8_t, 4> colour)
    {
        const std::filesystem::path path = root + name + ".tst";
        std::filesystem::create_directories(path.parent_path());
        const char bytes[7] = {char(width), char(height), char(depth), char(colour[0]),
                               char(colour[1]), char(colour[2]), char(colour[3])};
        std::ofstream(path, std::ios::binary).write(bytes, sizeof bytes);
    }

    // Names the reader was asked for, without the root.
    std::vector<std::string> ReadNames() const
    {
        std::vector<std::string> names;
        for (const std::string &name : TestReads) {
            names.push_back(name.rfind(root, 0) == 0 ? name.substr(root.size()) : name);
        }
        return names;
    }
};
