// Pixel conversion and image transfer on a real context, through the engine's ImageFromRaster
// and RasterFromImage: colours packed by layout, layouts widened and narrowed, palette rasters
// taking an Image's palette or a made one, the depth rules of each palette kind, locks the
// caller holds, the gamma state carried across, the window's pixels, and the refusals.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/renderstate.h"
#include "engine/image/image.h"
#include "engine/opengl/glpixels.h"
#include "engine/opengl/glrasterdata.h"
#include "engine/opengl/tests/gl_engine_fixture.h"

class GlPixelsTest : public GlEngineTest {
protected:
    std::vector<Image *> images;

    void TearDown() override
    {
        for (Image *image : images) {
            ImageDestroy(image);
        }
        GlEngineTest::TearDown();
    }

    // An Image with pixels; palette depths get a palette whose entry i is (i, 255 - i, 3 i, 200).
    Image *MakeImage(int32_t width, int32_t height, int32_t depth)
    {
        Image *image = ImageCreate(width, height, depth);
        if (!image || !ImageAllocatePixels(image)) {
            ADD_FAILURE() << "no image";
            return image;
        }
        images.push_back(image);
        if (image->palette) {
            for (int32_t i = 0; i < (1 << depth); ++i) {
                uint8_t *entry = image->palette + 4 * i;
                entry[0] = uint8_t(i);
                entry[1] = uint8_t(255 - i);
                entry[2] = uint8_t(3 * i);
                entry[3] = 200;
            }
        }
        return image;
    }

    static uint8_t *At(const Image *image, int32_t x, int32_t y)
    {
        return image->pixels + y * image->stride + x * (image->depth == 32 ? 4 : 1);
    }

    static Pixel ColourAt(const Image *image, int32_t x, int32_t y)
    {
        const uint8_t *p = At(image, x, y);
        if (image->depth != 32) {
            p = image->palette + 4 * (image->depth == 4 ? (*p & 15) : *p);
        }
        return Pixel{p[0], p[1], p[2], p[3]};
    }

    // A 32-bit Image whose pixel (x, y) is (10 x, 20 y, x + y, 100 + x).
    Image *Gradient(int32_t width, int32_t height)
    {
        Image *image = MakeImage(width, height, 32);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                uint8_t *p = At(image, x, y);
                p[0] = uint8_t(10 * x);
                p[1] = uint8_t(20 * y);
                p[2] = uint8_t(x + y);
                p[3] = uint8_t(100 + x);
            }
        }
        return image;
    }

    // The texture's level-0 texels (R, G, B, A) at (x, y).
    static Pixel Texel(Raster *raster, int32_t x, int32_t y)
    {
        const std::vector<uint8_t> texels = TextureTexels(GlRasterDataOf(raster)->texture, 0);
        const uint8_t *t = &texels[size_t(y * raster->width + x) * 4];
        return Pixel{t[0], t[1], t[2], t[3]};
    }
};

TEST_F(GlPixelsTest, ColoursArePackedByLayout)
{
    const uint8_t colour[4] = {0x11, 0x22, 0x33, 0x44};
    const struct {
        int32_t format;
        int32_t result;
        uint32_t pixel;
        Pixel back;   // of the pixel 0x11223344
    } rows[] = {
        {0, 1, 0x11223344u, {0x11, 0x22, 0x33, 0x44}},
        {RasterFormat8888, 1, 0x11223344u, {0x11, 0x22, 0x33, 0x44}},
        {RasterFormat888, 1, 0x112233FFu, {0x11, 0x22, 0x33, 0xFF}},
        // Only the layout counts: palette and mip-map bits change nothing.
        {RasterFormat888 | RasterFormatPalette8 | RasterFormatMipmap, 1, 0x112233FFu,
         {0x11, 0x22, 0x33, 0xFF}},
        {0x0700, 0, 0, {}},
        {0x0100, 0, 0, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE("format " + std::to_string(row.format));
        uint32_t pixel = 0xDEADBEEFu;
        Pixel back = {9, 9, 9, 9};
        uint32_t packed = 0x11223344u;
        ErrorTake();
        EXPECT_EQ(Slot(DrvColourToPixel)(&pixel, const_cast<uint8_t *>(colour), row.format),
                  row.result);
        EXPECT_EQ(Slot(DrvPixelToColour)(back.data(), &packed, row.format), row.result);
        if (row.result) {
            EXPECT_EQ(pixel, row.pixel);
            EXPECT_EQ(back, row.back);
        } else {
            EXPECT_EQ(pixel, 0xDEADBEEFu);
            EXPECT_EQ(back, (Pixel{9, 9, 9, 9}));
            EXPECT_EQ(ErrorTake().code, ErrorRasterFormat);
        }
    }
    EXPECT_EQ(Slot(DrvColourToPixel)(nullptr, const_cast<uint8_t *>(colour), 0), 0);
    EXPECT_EQ(Slot(DrvPixelToColour)(nullptr, nullptr, 0), 0);
}

// Through each layout and back: 0x0500 keeps every byte, 0x0600 gives alpha 255 everywhere.
TEST_F(GlPixelsTest, ImagesGoIntoRastersOfEachLayoutAndBack)
{
    Image *source = Gradient(5, 3);
    for (int32_t layout : {RasterFormat8888, RasterFormat888}) {
        SCOPED_TRACE("layout " + std::to_string(layout));
        Raster *raster = RasterCreate(5, 3, 0, RasterTypeTexture | layout);
        ASSERT_NE(raster, nullptr);
        ASSERT_EQ(RasterFromImage(raster, source), raster);
        EXPECT_EQ(raster->pixels, nullptr) << "unlocked again";
        EXPECT_EQ(raster->privateFlags, 0);
        // Uploaded: the texture holds the Image.
        EXPECT_EQ(Texel(raster, 4, 2)[0], 40);
        EXPECT_EQ(Texel(raster, 4, 2)[1], 40);

        Image *back = MakeImage(6, 4, 32);   // larger than the raster: the rest is untouched
        std::memset(back->pixels, 0x77, size_t(back->stride * back->height));
        ASSERT_EQ(ImageFromRaster(back, raster), back);
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 5; ++x) {
                Pixel expected = ColourAt(source, x, y);
                expected[3] = layout == RasterFormat888 ? 255 : expected[3];
                EXPECT_EQ(ColourAt(back, x, y), expected) << x << ", " << y;
            }
        }
        EXPECT_EQ(ColourAt(back, 5, 0), (Pixel{0x77, 0x77, 0x77, 0x77}));
        EXPECT_EQ(ColourAt(back, 0, 3), (Pixel{0x77, 0x77, 0x77, 0x77}));
        RasterDestroy(raster);
    }

    // An indexed Image into a raster of colours goes through its palette.
    Image *indexed = MakeImage(3, 1, 8);
    At(indexed, 0, 0)[0] = 0;
    At(indexed, 1, 0)[0] = 7;
    At(indexed, 2, 0)[0] = 255;
    Raster *raster = RasterCreate(3, 1, 0, RasterTypeTexture | RasterFormat888);
    ASSERT_EQ(RasterFromImage(raster, indexed), raster);
    Image *back = MakeImage(3, 1, 32);
    ASSERT_EQ(ImageFromRaster(back, raster), back);
    EXPECT_EQ(ColourAt(back, 1, 0), (Pixel{7, 248, 21, 255}));
    EXPECT_EQ(ColourAt(back, 2, 0), (Pixel{255, 0, 253, 255}));
    RasterDestroy(raster);
}

// An 8-bit Image into an 8-bit palette raster keeps its palette and indices; read back it gives
// them again, or as colours. A 4-bit raster takes a 4-bit Image the same way.
TEST_F(GlPixelsTest, PaletteRastersTakeAPaletteOfTheirSizeAsItIs)
{
    const struct {
        int32_t format;
        int32_t depth;
        int32_t entries;
    } rows[] = {
        {RasterFormatPalette8 | RasterFormat8888, 8, 256},
        {RasterFormatPalette8 | RasterFormat888, 8, 256},
        {RasterFormatPalette4 | RasterFormat8888, 4, 16},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE("format " + std::to_string(row.format));
        const int32_t alpha = (row.format & RasterFormatLayoutMask) == RasterFormat8888 ? 200 : 255;
        Image *source = MakeImage(4, 2, row.depth);
        for (int32_t i = 0; i < 8; ++i) {
            At(source, i % 4, i / 4)[0] = uint8_t((3 * i + 1) % row.entries);
        }
        Raster *raster = RasterCreate(4, 2, 0, RasterTypeTexture | row.format);
        ASSERT_NE(raster, nullptr);
        ASSERT_EQ(RasterFromImage(raster, source), raster);
        EXPECT_EQ(raster->privateFlags, 0);
        // The texture shows the colours the indices give.
        EXPECT_EQ(Texel(raster, 1, 0), (Pixel{4, 251, 12, uint8_t(alpha)}));

        Image *indices = MakeImage(4, 2, 8);
        std::memset(indices->palette, 0, 1024);
        ASSERT_EQ(ImageFromRaster(indices, raster), indices);
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(At(indices, i % 4, i / 4)[0], At(source, i % 4, i / 4)[0]) << i;
        }
        for (int32_t i = 0; i < row.entries; ++i) {
            const uint8_t *entry = indices->palette + 4 * i;
            EXPECT_EQ(Pixel({entry[0], entry[1], entry[2], entry[3]}),
                      (Pixel{uint8_t(i), uint8_t(255 - i), uint8_t(3 * i), uint8_t(alpha)}))
                << i;
        }
        Image *colours = MakeImage(4, 2, 32);
        ASSERT_EQ(ImageFromRaster(colours, raster), colours);
        EXPECT_EQ(ColourAt(colours, 3, 1), (Pixel{uint8_t(22 % row.entries),
                                                   uint8_t(255 - 22 % row.entries),
                                                   uint8_t(3 * (22 % row.entries)),
                                                   uint8_t(alpha)}));
        RasterDestroy(raster);
    }
}

// Without a palette of the raster's size, the raster gets a palette made for the Image; colours
// that are in every palette of three colours come back exactly.
TEST_F(GlPixelsTest, PaletteRastersMakeAPaletteForOtherImages)
{
    const Pixel red = {255, 0, 0, 255}, blue = {0, 0, 255, 255}, white = {255, 255, 255, 255};
    Image *source = MakeImage(3, 2, 32);
    const Pixel layout[6] = {red, blue, white, white, red, blue};
    for (int32_t i = 0; i < 6; ++i) {
        std::memcpy(At(source, i % 3, i / 3), layout[i].data(), 4);
    }
    // An 8-bit Image into a 4-bit raster has too many entries to be copied.
    Image *wide = MakeImage(3, 2, 8);
    for (int32_t i = 0; i < 6; ++i) {
        std::memcpy(wide->palette + 4 * (100 + i), layout[i].data(), 4);
        At(wide, i % 3, i / 3)[0] = uint8_t(100 + i);
    }
    const struct {
        Image *image;
        int32_t format;
    } rows[] = {
        {source, RasterFormatPalette8 | RasterFormat8888},
        {source, RasterFormatPalette4 | RasterFormat888},
        {wide, RasterFormatPalette4 | RasterFormat8888},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE("format " + std::to_string(row.format));
        Raster *raster = RasterCreate(3, 2, 0, RasterTypeTexture | row.format);
        ASSERT_NE(raster, nullptr);
        ASSERT_EQ(RasterFromImage(raster, row.image), raster);
        Image *back = MakeImage(3, 2, 32);
        ASSERT_EQ(ImageFromRaster(back, raster), back);
        for (int32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(ColourAt(back, i % 3, i / 3), layout[i]) << i;
        }
        EXPECT_EQ(Texel(raster, 1, 0), blue);
        RasterDestroy(raster);
    }
}

// Reading needs an Image as large as the raster, of depth 32 for colours and at least 8 for
// 8-bit indices; what it cannot take is refused before anything is locked.
TEST_F(GlPixelsTest, ReadingRefusesImagesThatCannotTakeTheRaster)
{
    Raster *colours = SolidTexture(4, 4, RasterFormat8888, {1, 2, 3, 4});
    Raster *palette8 = RasterCreate(4, 4, 0, RasterTypeTexture | RasterFormatPalette8);
    Raster *palette4 = RasterCreate(4, 4, 0, RasterTypeTexture | RasterFormatPalette4);
    ASSERT_NE(colours, nullptr);
    ASSERT_NE(palette8, nullptr);
    ASSERT_NE(palette4, nullptr);
    Image *noPixels = ImageCreate(4, 4, 32);
    images.push_back(noPixels);
    const struct {
        const char *name;
        Raster *raster;
        Image *image;
        uint32_t error;   // 0: none of its own
    } rows[] = {
        {"one pixel narrower", colours, MakeImage(3, 4, 32), 0},
        {"one pixel lower", colours, MakeImage(4, 3, 32), 0},
        {"no pixels", colours, noPixels, 0},
        {"colours into indices", colours, MakeImage(4, 4, 8), 0},
        {"8-bit indices into 4-bit", palette8, MakeImage(4, 4, 4), 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ErrorTake();
        EXPECT_EQ(ImageFromRaster(row.image, row.raster), nullptr);
        EXPECT_EQ(row.raster->pixels, nullptr) << "nothing was locked";
        EXPECT_EQ(row.raster->privateFlags, 0);
        EXPECT_EQ(ErrorTake().code, row.error ? row.error : uint32_t(ErrorNone));
    }
    // 4-bit indices go into Images of depth 4, 8 and 32.
    for (int32_t depth : {4, 8, 32}) {
        Image *image = MakeImage(4, 4, depth);
        EXPECT_EQ(ImageFromRaster(image, palette4), image) << depth;
    }
    RasterDestroy(colours);
    RasterDestroy(palette8);
    RasterDestroy(palette4);
}

// Writing refuses an Image larger than the raster, one without pixels or palette, and rasters
// whose pixels the driver does not hold (layout, type); the raster is unlocked afterwards.
TEST_F(GlPixelsTest, WritingRefusesWhatDoesNotFit)
{
    Raster *raster = RasterCreate(4, 4, 0, RasterTypeTexture | RasterFormat8888);
    Raster *zBuffer = RasterCreate(4, 4, 0, RasterTypeZBuffer);
    ASSERT_NE(raster, nullptr);
    ASSERT_NE(zBuffer, nullptr);
    Image *noPalette = MakeImage(4, 4, 8);
    noPalette->palette = nullptr;
    const struct {
        const char *name;
        Raster *raster;
        Image *image;
        uint32_t error;
    } rows[] = {
        {"wider", raster, MakeImage(5, 4, 32), ErrorInvalidArgument},
        {"higher", raster, MakeImage(4, 5, 32), ErrorInvalidArgument},
        {"no palette", raster, noPalette, ErrorInvalidArgument},
        {"z buffer", zBuffer, MakeImage(4, 4, 32), ErrorRasterFormat},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ErrorTake();
        EXPECT_EQ(RasterFromImage(row.raster, row.image), nullptr);
        EXPECT_EQ(ErrorTake().code, row.error);
        EXPECT_EQ(row.raster->pixels, nullptr);
        EXPECT_EQ(row.raster->privateFlags, 0);
    }
    // A smaller Image fills the raster's top-left corner.
    Image *small = Gradient(2, 2);
    EXPECT_EQ(RasterFromImage(raster, small), raster);
    EXPECT_EQ(Texel(raster, 1, 1), ColourAt(small, 1, 1));
    RasterDestroy(raster);
    RasterDestroy(zBuffer);
}

// A raster the caller has locked is read or written through that lock and stays locked; a
// palette already locked for writing cannot be locked for reading, and the read fails with the
// raster unlocked again.
TEST_F(GlPixelsTest, LocksTheCallerHoldsAreUsedAndKept)
{
    Raster *raster = RasterCreate(4, 4, 0, RasterTypeTexture | RasterFormat8888);
    ASSERT_NE(raster, nullptr);
    uint8_t *pixels = RasterLock(raster, 0, RasterLockWrite | RasterLockRead | RasterLockNoFetch);
    ASSERT_NE(pixels, nullptr);
    Image *source = Gradient(4, 4);
    ASSERT_EQ(RasterFromImage(raster, source), raster);
    EXPECT_EQ(raster->pixels, pixels);
    EXPECT_EQ(pixels[4 * 3 + 0], 30) << "written into the caller's buffer";
    Image *back = MakeImage(4, 4, 32);
    ASSERT_EQ(ImageFromRaster(back, raster), back);
    EXPECT_EQ(ColourAt(back, 3, 2), ColourAt(source, 3, 2));
    EXPECT_EQ(raster->pixels, pixels);
    EXPECT_EQ(raster->privateFlags, RasterLockedWrite | RasterLockedRead);
    ASSERT_EQ(RasterUnlock(raster), raster);
    EXPECT_EQ(Texel(raster, 3, 2), ColourAt(source, 3, 2)) << "the caller's unlock uploaded";
    RasterDestroy(raster);

    Raster *palette = RasterCreate(4, 4, 0, RasterTypeTexture | RasterFormatPalette8);
    ASSERT_NE(palette, nullptr);
    ASSERT_NE(RasterLockPalette(palette, RasterLockWrite), nullptr);
    Image *indices = MakeImage(4, 4, 8);
    EXPECT_EQ(ImageFromRaster(indices, palette), nullptr);
    EXPECT_EQ(palette->pixels, nullptr);
    EXPECT_EQ(palette->privateFlags, RasterPaletteLockedWrite);
    // Writing uses the locked palette and leaves it locked.
    ASSERT_EQ(RasterFromImage(palette, indices), palette);
    EXPECT_EQ(palette->privateFlags, RasterPaletteLockedWrite);
    EXPECT_EQ(palette->palette[4 * 9 + 1], 246);
    ASSERT_EQ(RasterUnlockPalette(palette), palette);
    RasterDestroy(palette);
}

// The gamma state travels with the pixels: a corrected Image marks the raster, and an Image
// read from a marked raster is marked too.
TEST_F(GlPixelsTest, TheGammaStateTravelsWithThePixels)
{
    Image *plain = Gradient(2, 2);
    Raster *raster = RasterCreate(2, 2, 0, RasterTypeTexture | RasterFormat8888);
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(RasterFromImage(raster, plain), raster);
    EXPECT_EQ(raster->privateFlags & RasterGammaCorrected, 0);
    Image *back = MakeImage(2, 2, 32);
    ASSERT_EQ(ImageFromRaster(back, raster), back);
    EXPECT_EQ(back->flags & ImageGammaCorrected, 0);

    Image *corrected = Gradient(2, 2);
    ASSERT_EQ(ImageGammaCorrect(corrected), corrected);
    ASSERT_EQ(RasterFromImage(raster, corrected), raster);
    EXPECT_EQ(raster->privateFlags & RasterGammaCorrected, RasterGammaCorrected);
    ASSERT_EQ(ImageFromRaster(back, raster), back);
    EXPECT_EQ(back->flags & ImageGammaCorrected, ImageGammaCorrected);
    EXPECT_EQ(ColourAt(back, 1, 1), ColourAt(corrected, 1, 1));
    RasterDestroy(raster);
}

// The window's pixels through a camera raster: read from the frame buffer, written back into
// it at the sub-raster's place.
TEST_F(GlPixelsTest, CameraRastersReadAndWriteTheFrameBuffer)
{
    Raster *window = RasterCreate(WindowWidth, WindowHeight, 0, RasterTypeCamera);
    Raster *sub = RasterCreate(0, 0, 0, RasterTypeCamera);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(sub, nullptr);
    sub->width = 4;
    sub->height = 2;
    sub->offsetX = 100;
    sub->offsetY = 50;
    ASSERT_EQ(Slot(DrvMakeSubRaster)(sub, window, 0), 1);
    ClearWindow(0, 128, 255);
    Image *image = MakeImage(4, 2, 32);
    ASSERT_EQ(ImageFromRaster(image, sub), image);
    EXPECT_EQ(ColourAt(image, 3, 1), (Pixel{0, 128, 255, 255}));

    Image *source = Gradient(4, 2);
    ASSERT_EQ(RasterFromImage(sub, source), sub);
    Pixel expected = ColourAt(source, 3, 1);
    expected[3] = 255;
    EXPECT_EQ(WindowPixel(103, 51), expected);
    EXPECT_EQ(WindowPixel(104, 51), (Pixel{0, 128, 255, 255}));
    RasterDestroy(sub);
    RasterDestroy(window);
}
