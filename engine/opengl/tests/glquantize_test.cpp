// The palette quantizer where the driver meets it, on a real window: an 8-bit texture file whose
// size no texture has is resampled (which spreads its colours over far more than 256) and
// quantised back to 256 colours before the driver uploads it; and the mip levels the installed
// generator makes for a palette raster share one palette made for all of them. The textures
// are read back with glGetTexImage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/image/image.h"
#include "engine/image/raster.h"
#include "engine/image/texture.h"
#include "engine/opengl/glrasterdata.h"
#include "engine/opengl/tests/gl_engine_fixture.h"

namespace {

const Pixel FlatLeft = {200, 30, 30, 255}, FlatRight = {30, 40, 210, 255};

// Entries 0 to 253 a ragged ramp (neighbours far apart, so averages are new colours), 254 and
// 255 the flat areas' colours.
void FillRampPalette(uint8_t *palette)
{
    for (int32_t i = 0; i < 254; ++i) {
        uint8_t *entry = palette + 4 * i;
        entry[0] = uint8_t(i);
        entry[1] = uint8_t(255 - i);
        entry[2] = uint8_t((i * 37) & 255);
        entry[3] = 255;
    }
    std::copy(FlatLeft.begin(), FlatLeft.end(), palette + 4 * 254);
    std::copy(FlatRight.begin(), FlatRight.end(), palette + 4 * 255);
}

// The ".ramp" format: whatever the file holds, a 300 x 200 depth-8 Image: the left 100 columns
// entry 254, the right 100 entry 255, the middle the ramp's entries varying along x and y.
Image *ReadRampImage(const char *)
{
    Image *image = ImageCreate(300, 200, 8);
    if (!image || !ImageAllocatePixels(image)) {
        ImageDestroy(image);
        return nullptr;
    }
    FillRampPalette(image->palette);
    for (int32_t y = 0; y < 200; ++y) {
        uint8_t *row = image->pixels + y * image->stride;
        for (int32_t x = 0; x < 300; ++x) {
            row[x] = x < 100 ? 254 : (x >= 200 ? 255 : uint8_t(((x - 100) * 5 + y) % 254));
        }
    }
    return image;
}

std::set<Pixel> ColoursOf(const std::vector<uint8_t> &texels)
{
    std::set<Pixel> colours;
    for (size_t i = 0; i + 3 < texels.size(); i += 4) {
        colours.insert(Pixel{texels[i], texels[i + 1], texels[i + 2], texels[i + 3]});
    }
    return colours;
}

}   // namespace

class GlQuantizeTest : public GlEngineTest {
protected:
    std::string root;

    void SetUp() override
    {
        GlEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        char folder[] = "/tmp/glquantize_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = std::string(folder) + "/";
        std::ofstream(root + "ramp.ramp") << "ramp";
        ASSERT_TRUE(ImageRegisterFormat("ramp", ReadRampImage, nullptr));
        ASSERT_NE(ImageSetPath(root.c_str()), nullptr);
    }

    void TearDown() override
    {
        if (!root.empty()) {
            std::filesystem::remove_all(root);
        }
        GlEngineTest::TearDown();
    }
};

// 300 x 200 becomes 256 x 128; the resampled colours come back as at most 256, the flat areas
// (away from the ramp) within 1 of their colour.
TEST_F(GlQuantizeTest, AResampledPaletteTextureKeepsAtMost256Colours)
{
    // The resampled level alone, before it is quantised: far more than 256 colours.
    Image *source = ReadRampImage(nullptr);
    ASSERT_NE(source, nullptr);
    Image *resampled = ImageResample(source, 256, 128);
    ASSERT_NE(resampled, nullptr);
    std::set<Pixel> spread;
    for (int32_t y = 0; y < 128; ++y) {
        for (int32_t x = 0; x < 256; ++x) {
            const uint8_t *p = resampled->pixels + y * resampled->stride + 4 * x;
            spread.insert(Pixel{p[0], p[1], p[2], p[3]});
        }
    }
    EXPECT_GT(spread.size(), 256u);
    ImageDestroy(resampled);
    ImageDestroy(source);

    ASSERT_TRUE(ImageSetGamma(1.0f));
    Texture *texture = TextureRead("ramp", nullptr);
    ASSERT_NE(texture, nullptr) << std::hex << ErrorTake().code;
    Raster *raster = TextureGetRaster(texture);
    ASSERT_EQ(RasterGetWidth(raster), 256);
    ASSERT_EQ(RasterGetHeight(raster), 128);
    const std::vector<uint8_t> texels = TextureTexels(GlRasterDataOf(raster)->texture, 0);
    ASSERT_EQ(texels.size(), size_t(256 * 128 * 4));
    EXPECT_LE(ColoursOf(texels).size(), 256u);
    EXPECT_GT(ColoursOf(texels).size(), 100u);
    for (int32_t y = 4; y < 124; y += 7) {
        for (const auto &[x, flat] : {std::pair{10, FlatLeft}, std::pair{70, FlatLeft},
                                      std::pair{190, FlatRight}, std::pair{250, FlatRight}}) {
            const uint8_t *t = &texels[size_t(y * 256 + x) * 4];
            for (int32_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(t[c], flat[size_t(c)], 1) << x << "," << y << " channel " << c;
            }
        }
    }
    TextureDestroy(texture);
}

// A palette raster with automatic mip levels: the generator resamples each level and gives all
// of them one palette made for their colours, which every level's texels come from.
TEST_F(GlQuantizeTest, GeneratedPaletteLevelsShareOnePalette)
{
    Raster *raster = RasterCreate(64, 64, 0, RasterTypeTexture | RasterFormatPalette8 |
                                                 RasterFormat8888 | RasterFormatMipmap |
                                                 RasterFormatAutoMipmap);
    ASSERT_NE(raster, nullptr);
    Image *source = ImageCreate(64, 64, 32);
    ASSERT_TRUE(source && ImageAllocatePixels(source));
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            uint8_t *p = source->pixels + y * source->stride + 4 * x;
            p[0] = uint8_t(x * 4);
            p[1] = uint8_t(y * 4);
            p[2] = uint8_t((x * y) & 255);
            p[3] = 255;
        }
    }
    ASSERT_TRUE(TextureGenerateMipLevels(raster, source));
    ImageDestroy(source);
    const uint8_t *palette = RasterLockPalette(raster, RasterLockRead);
    ASSERT_NE(palette, nullptr);
    std::set<Pixel> entries;
    for (int32_t i = 0; i < 256; ++i) {
        entries.insert(Pixel{palette[4 * i], palette[4 * i + 1], palette[4 * i + 2], 255});
    }
    RasterUnlockPalette(raster);
    const GLuint texture = GlRasterDataOf(raster)->texture;
    const int32_t levels = RasterGetMipLevelCount(raster);
    ASSERT_EQ(levels, 7);
    for (int32_t level = 0; level < levels; ++level) {
        SCOPED_TRACE(level);
        const std::vector<uint8_t> texels = TextureTexels(texture, level);
        ASSERT_EQ(texels.size(), size_t(4 * (64 >> level) * (64 >> level)));
        for (const Pixel &colour : ColoursOf(texels)) {
            EXPECT_TRUE(entries.count(colour)) << int(colour[0]) << "," << int(colour[1]) << ","
                                               << int(colour[2]);
        }
    }
    RasterDestroy(raster);
}
