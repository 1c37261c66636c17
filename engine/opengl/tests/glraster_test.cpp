// Rasters on a real context, through the engine's raster operations: the format check of
// creation, normal rasters with power-of-two textures, mip-level locks, camera rasters sharing
// one frame-buffer copy and writing it back untouched by the drawing state, emulated palettes,
// sub-rasters, mip counts, the format choice for an Image, and the memory each path takes.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/renderstate.h"
#include "engine/image/image.h"
#include "engine/opengl/glraster.h"
#include "engine/opengl/glrenderstate.h"
#include "engine/opengl/tests/gl_engine_fixture.h"

// The tests create rasters through the engine's calls, lock them to get host memory, write or read
// that memory and unlock, then ask the GL itself what the texture or window now holds. Some cases
// call the driver's slots directly, to see the result code or to pass a raster that was never
// created. The tests lean on shared state: the GL context with its bindings, the pending error,
// and TestMemory's count of live blocks, so they take a baseline or clear the error before the
// step they measure. A sub-raster is created with no size, given its box, and only then attached
// to its parent, and it is destroyed before that parent.
class GlRasterTest : public GlEngineTest {};

// A depth raster's format and depth follow the context's depth bits.
static int32_t DepthFormatOf(int32_t bits)
{
    // A context with some other bit count gives 0, so the plain z-buffer row then expects a format
    // word of 0 and not a refusal.
    return bits == 16 ? 0x0700 : bits == 24 ? 0x0800 : bits == 32 ? 0x0900 : 0;
}

// Each row goes through creation once and is then compared field by field. The rows cover a format
// left out, a format named outright and a format the type does not take: a texture accepts 888,
// while normal and camera rasters refuse it.
TEST_F(GlRasterTest, CreationChecksTheFormatOfEachType)
{
    // Refused is -1 and not 0 because 0 can be an expected format word, as DepthFormatOf shows.
    constexpr int32_t Refused = -1;
    const int32_t depthBits = GlDepthBits();
    // Stride follows the bytes held per pixel: 100 pixels of 8888 give 400, and 10 pixels of 888
    // give 30. A palettised raster of width 10 has stride 10, one byte per index, for 4-bit
    // palettes too, while its depth is that of the colours: 32 or 24.
    const struct {
        int32_t width, height, flags;
        int32_t format;   // the format word made, or Refused
        int32_t depth, stride;
        int32_t textured;
    } rows[] = {
        {100, 50, RasterTypeNormal, RasterFormat8888, 32, 400, 1},
        {100, 50, RasterTypeNormal | RasterFormat8888, RasterFormat8888, 32, 400, 1},
        {100, 50, RasterTypeNormal | RasterFormat888, Refused, 0, 0, 0},
        {100, 50, RasterTypeNormal | RasterFormat8888 | RasterFormatMipmap, Refused, 0, 0, 0},
        {64, 48, RasterTypeCamera, RasterFormat8888, 32, 256, 0},
        {64, 48, RasterTypeCamera | RasterFormat888, Refused, 0, 0, 0},
        {64, 48, RasterTypeCameraTexture | RasterFormat8888, RasterFormat8888, 32, 256, 1},
        {64, 48, RasterTypeCameraTexture | RasterFormatMipmap, Refused, 0, 0, 0},
        {64, 48, RasterTypeZBuffer, DepthFormatOf(depthBits), depthBits, 0, 0},
        {64, 48, RasterTypeZBuffer | 0x0700, depthBits == 16 ? 0x0700 : Refused, 16, 0, 0},
        {64, 48, RasterTypeZBuffer | RasterFormat8888, Refused, 0, 0, 0},
        {10, 6, RasterTypeTexture, RasterFormat8888, 32, 40, 1},
        {10, 6, RasterTypeTexture | RasterFormat888, RasterFormat888, 24, 30, 1},
        {10, 6, RasterTypeTexture | RasterFormatMipmap | RasterFormatAutoMipmap,
         RasterFormat8888 | RasterFormatMipmap | RasterFormatAutoMipmap, 32, 40, 1},
        {10, 6, RasterTypeTexture | RasterFormatPalette8,
         RasterFormat8888 | RasterFormatPalette8, 32, 10, 1},
        {10, 6, RasterTypeTexture | RasterFormatPalette4 | RasterFormat888,
         RasterFormat888 | RasterFormatPalette4, 24, 10, 1},
        {10, 6, RasterTypeTexture | RasterFormatPalette4 | RasterFormatPalette8, Refused, 0, 0, 0},
        {10, 6, RasterTypeTexture | 0x0700, Refused, 0, 0, 0},
        {10, 6, 3 | 0x1200, 0x1200, 0, 0, 0},
        {10, 6, 6, Refused, 0, 0, 0},
        // Zero-sized: an empty record, no texture.
        {0, 0, RasterTypeTexture, RasterFormat8888, 32, 0, 0},
        {0, 7, RasterTypeCamera, RasterFormat8888, 32, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE("flags 0x" + std::to_string(row.flags) + " size " + std::to_string(row.width));
        // Taking the error also clears it, so the code read after a refusal belongs to this row
        // and not to an earlier one.
        ErrorTake();
        Raster *raster = RasterCreate(row.width, row.height, 0, row.flags);
        if (row.format == Refused) {
            EXPECT_EQ(raster, nullptr);
            EXPECT_EQ(ErrorTake().code, ErrorRasterFormat);
            continue;
        }
        // An ASSERT, since every check below reads through the pointer.
        ASSERT_NE(raster, nullptr);
        // The low three bits of the flags are the type: 3 | 0x1200 gives type 3, and the format
        // bits above them do not disturb it.
        EXPECT_EQ(raster->type, row.flags & 7);
        EXPECT_EQ(RasterGetFormat(raster), row.format);
        // A depth of 0 in the row means the depth is not compared, as for type 3.
        if (row.depth) {
            EXPECT_EQ(raster->depth, row.depth);
        }
        EXPECT_EQ(raster->stride, row.stride);
        // 0x80 marks a raster with no body. One zero side is enough: 0 x 7 gets it just as 0 x 0
        // does.
        EXPECT_EQ(raster->flags, row.width == 0 || row.height == 0 ? 0x80 : 0);
        // Both sides are reduced to yes or no, because the texture's name is the GL's choice and
        // cannot be predicted.
        EXPECT_EQ(GlRasterDataOf(raster)->texture != 0, row.textured != 0);
        EXPECT_EQ(raster->pixels, nullptr);
        EXPECT_TRUE(RasterDestroy(raster));
    }
}

// A normal raster's texture has power-of-two sides; its pixels keep the raster's own stride.
// Locking reads the texture into that stride, so a written picture comes back as it was and an
// unlock after a read uploads it unchanged.
TEST_F(GlRasterTest, ANormalRasterRoundTripsThroughItsPowerOfTwoTexture)
{
    Raster *raster = RasterCreate(100, 50, 0, RasterTypeNormal);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->stride, 400);
    // The four bytes depend on x and y in different ways, so swapped channels, a shifted row or a
    // wrong stride all show. Pixel (10, 20) is 10, 20, 70, 245. The largest sum, 99 + 3 * 49 =
    // 246, still fits a byte.
    const auto pattern = [](int32_t x, int32_t y) {
        return Pixel{uint8_t(x), uint8_t(y), uint8_t(x + 3 * y), uint8_t(255 - x)};
    };
    const int64_t liveBefore = TestMemory.live;
    // With RasterLockNoFetch the old texels are not asked for, so the buffer's first content must
    // not be relied on; the loop below writes all 100 x 50 pixels.
    uint8_t *pixels = RasterLock(raster, 0, RasterLockWrite | RasterLockNoFetch);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(TestMemory.live, liveBefore + 1);
    EXPECT_EQ(raster->stride, 400);
    // Only the write bit may be set: the private flags record how the raster is locked, and both
    // bits must be clear again after the unlock.
    EXPECT_EQ(raster->privateFlags & (RasterLockedRead | RasterLockedWrite), RasterLockedWrite);
    for (int32_t y = 0; y < 50; ++y) {
        for (int32_t x = 0; x < 100; ++x) {
            std::memcpy(pixels + y * 400 + x * 4, pattern(x, y).data(), 4);
        }
    }
    ASSERT_EQ(RasterUnlock(raster), raster);
    // The pixel buffer lives only from lock to unlock, so the pointer in pixels is dead from here
    // until the next lock sets it.
    EXPECT_EQ(TestMemory.live, liveBefore);
    EXPECT_EQ(raster->pixels, nullptr);
    EXPECT_EQ(raster->privateFlags & (RasterLockedRead | RasterLockedWrite), 0);

    const GLuint texture = GlRasterDataOf(raster)->texture;
    // Each side is rounded up to a power of two, 100 to 128 and 50 to 64, so the picture fills
    // only the top left part of the texture.
    EXPECT_EQ(TextureLevelParameter(texture, 0, GL_TEXTURE_WIDTH), 128);
    EXPECT_EQ(TextureLevelParameter(texture, 0, GL_TEXTURE_HEIGHT), 64);
    auto expectTexture = [&] {
        // The texture's rows are 128 texels long and the locked rows 100 pixels. Pixel (5, 2) is
        // at byte 2 * 400 + 5 * 4 = 820 in the locked buffer, but at (2 * 128 + 5) * 4 = 1044
        // here. Texels outside the picture are not checked.
        const std::vector<uint8_t> texels = TextureTexels(texture, 0);
        ASSERT_EQ(texels.size(), size_t(128 * 64 * 4));
        for (int32_t y = 0; y < 50; ++y) {
            for (int32_t x = 0; x < 100; ++x) {
                ASSERT_EQ(std::memcmp(&texels[size_t(y * 128 + x) * 4], pattern(x, y).data(), 4), 0)
                    << "texel " << x << ", " << y;
            }
        }
    };
    expectTexture();

    // Read back, then read and write: the picture survives both.
    for (int32_t mode : {RasterLockRead, RasterLockRead | RasterLockWrite}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        pixels = RasterLock(raster, 0, mode);
        ASSERT_NE(pixels, nullptr);
        // The lock must report the raster's own 100 pixels, not the 128 of the texture it reads
        // from.
        EXPECT_EQ(raster->width, 100);
        EXPECT_EQ(raster->stride, 400);
        for (int32_t y = 0; y < 50; ++y) {
            for (int32_t x = 0; x < 100; ++x) {
                ASSERT_EQ(std::memcmp(pixels + y * 400 + x * 4, pattern(x, y).data(), 4), 0)
                    << "pixel " << x << ", " << y;
            }
        }
        ASSERT_EQ(RasterUnlock(raster), raster);
        // Checked after each mode: a read lock must leave the texture alone, and a read-and-write
        // lock uploads what it fetched, which must be the same picture.
        expectTexture();
    }
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0) << "locks give the binding back";
    RasterDestroy(raster);
}

// Level sizes, refusals of levels a 256 x 256 texture does not have (also those that would
// shift out of range), and the size and stride given back at unlock.
TEST_F(GlRasterTest, LocksOfMipLevelsUseTheLevelsSizeAndRefuseLevelsBeyondIt)
{
    Raster *raster = RasterCreate(256, 256, 0, RasterTypeTexture | RasterFormatMipmap);
    ASSERT_NE(raster, nullptr);
    const GLuint texture = GlRasterDataOf(raster)->texture;
    // A level's side is 256 shifted right by the level: level 2 gives 64 with stride 64 * 4 = 256,
    // and level 8 gives 1 with stride 4. Level 9 would give 0. Levels 32 and up are a case of
    // their own, because C++ leaves a 32-bit shift by 32 or more undefined.
    const struct {
        int32_t level;
        int32_t width, height, stride;   // 0: refused with 0x8000000F
    } rows[] = {
        {0, 256, 256, 1024}, {2, 64, 64, 256}, {8, 1, 1, 4},
        {9, 0, 0, 0},        {32, 0, 0, 0},    {40, 0, 0, 0}, {255, 0, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE("level " + std::to_string(row.level));
        ErrorTake();
        uint8_t *pixels = RasterLock(raster, row.level, RasterLockWrite | RasterLockNoFetch);
        if (!row.width) {
            EXPECT_EQ(pixels, nullptr);
            EXPECT_EQ(ErrorTake().code, ErrorRasterLevel);
            // A refused lock must leave the size fields alone, since no unlock follows that could
            // put them back.
            EXPECT_EQ(raster->width, 256);
            EXPECT_EQ(raster->stride, 1024);
            continue;
        }
        ASSERT_NE(pixels, nullptr);
        // While a level is locked the raster's own width, height and stride describe that level.
        // Code that needs the full size has to read it before the lock or after the unlock.
        EXPECT_EQ(raster->width, row.width);
        EXPECT_EQ(raster->height, row.height);
        EXPECT_EQ(raster->stride, row.stride);
        EXPECT_EQ(GlRasterDataOf(raster)->lockedLevel, row.level);
        // Each level gets its own byte, 0x40 for level 0, 0x42 for level 2 and 0x48 for level 8,
        // so an upload to the wrong level would show in the texels.
        std::memset(pixels, 0x40 + row.level, size_t(row.height) * size_t(row.stride));
        ASSERT_EQ(RasterUnlock(raster), raster);
        EXPECT_EQ(raster->width, 256);
        EXPECT_EQ(raster->height, 256);
        EXPECT_EQ(raster->stride, 1024);
        EXPECT_EQ(TextureLevelParameter(texture, row.level, GL_TEXTURE_WIDTH), row.width);
        const std::vector<uint8_t> texels = TextureTexels(texture, row.level);
        ASSERT_FALSE(texels.empty());
        // The first and last bytes together show that the whole level was uploaded and not just
        // its beginning.
        EXPECT_EQ(texels.front(), 0x40 + row.level);
        EXPECT_EQ(texels.back(), 0x40 + row.level);
    }
    // The level's content comes back with a fetching lock.
    uint8_t *pixels = RasterLock(raster, 2, RasterLockRead);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0], 0x42);
    // Level 2 holds 64 rows of 256 bytes, so this is its last byte.
    EXPECT_EQ(pixels[64 * 256 - 1], 0x42);
    // Locked once: a second lock and a lock of a sub-raster are refused without an error.
    ErrorTake();
    // A null result alone does not mean an error was set: a second lock returns null quietly,
    // while a bad level also leaves ErrorRasterLevel.
    EXPECT_EQ(RasterLock(raster, 0, RasterLockRead), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorNone);
    ASSERT_EQ(RasterUnlock(raster), raster);
    EXPECT_EQ(RasterUnlock(raster), nullptr) << "not locked";

    int32_t count = 0;
    // 256 is 2 to the power 8, which makes nine levels from 256 down to 1. The engine's call and
    // the driver's slot must agree on it.
    EXPECT_EQ(RasterGetMipLevelCount(raster), 9);
    EXPECT_EQ(Slot(DrvRasterMipLevels)(&count, raster, 0), 1);
    EXPECT_EQ(count, 9);
    RasterDestroy(raster);
}

// Halving the larger side until it reaches 1 takes as many levels as that side has bits: 300 lies
// between 256 and 511 and gives 9, and 1024 gives 11. A side of 0 is ignored if the other is
// larger, so 5 x 0 gives 3, and 0 x 0 gives 0.
TEST_F(GlRasterTest, MipLevelCountsAreTheBitsOfTheLargerSide)
{
    const struct {
        int32_t width, height, levels;
    } rows[] = {{256, 256, 9}, {1, 1, 1}, {300, 200, 9}, {3, 1024, 11}, {0, 0, 0}, {5, 0, 3}};
    for (const auto &row : rows) {
        // A zeroed record with only its sides filled in is enough: the count must come from the
        // size, since there is no texture to ask.
        Raster raster = {};
        raster.width = row.width;
        raster.height = row.height;
        // The start value of -1 is no possible count, so a slot that reports success without
        // writing is noticed.
        int32_t count = -1;
        ASSERT_EQ(Slot(DrvRasterMipLevels)(&count, &raster, 0), 1);
        EXPECT_EQ(count, row.levels) << row.width << " x " << row.height;
    }
    EXPECT_EQ(Slot(DrvRasterMipLevels)(nullptr, nullptr, 0), 0);
}

// A lock can be refused because of the raster's type or because it is a view of a texture. The
// rest of the test covers which boxes and which rasters may become a view at all.
TEST_F(GlRasterTest, OtherRasterTypesAndSubRastersOfTexturesDoNotLock)
{
    Raster *zBuffer = RasterCreate(64, 64, 0, RasterTypeZBuffer);
    Raster *texture = RasterCreate(64, 64, 0, RasterTypeTexture);
    // The size 0 x 0 gives a record without a texture, which is what a sub-raster must be. The box
    // is filled in afterwards, before the driver checks it against the parent.
    Raster *sub = RasterCreate(0, 0, 0, RasterTypeTexture);
    ASSERT_NE(zBuffer, nullptr);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(sub, nullptr);
    sub->width = 8;
    sub->height = 8;
    sub->offsetX = 4;
    ASSERT_EQ(Slot(DrvMakeSubRaster)(sub, texture, 0), 1);
    EXPECT_EQ(sub->parent, texture);
    // A view steps through its parent's rows, so its stride is 64 * 4 = 256 and not 8 * 4 = 32.
    EXPECT_EQ(sub->stride, texture->stride);
    EXPECT_EQ(RasterLock(zBuffer, 0, RasterLockRead), nullptr);
    EXPECT_EQ(RasterLock(sub, 0, RasterLockRead), nullptr);
    EXPECT_EQ(RasterUnlock(sub), nullptr);

    // Sub-rasters must lie inside their top-level raster and have no body of their own.
    const struct {
        // One box for each way out of the 64 x 64 parent: 60 + 8 = 68 passes the right edge, 57 +
        // 8 = 65 passes the bottom by one row, -1 starts left of it, and a width of 65 is too
        // large even at offset 0.
        int32_t x, y, width, height;
    } outside[] = {{60, 0, 8, 8}, {0, 57, 8, 8}, {-1, 0, 8, 8}, {0, 0, 65, 1}};
    for (const auto &box : outside) {
        Raster *other = RasterCreate(0, 0, 0, RasterTypeTexture);
        ASSERT_NE(other, nullptr);
        other->offsetX = int16_t(box.x);
        other->offsetY = int16_t(box.y);
        other->width = box.width;
        other->height = box.height;
        EXPECT_EQ(Slot(DrvMakeSubRaster)(other, texture, 0), 0) << box.x << ", " << box.y;
        RasterDestroy(other);
    }
    // A raster cannot be its own parent.
    EXPECT_EQ(Slot(DrvMakeSubRaster)(texture, texture, 0), 0);
    // This 8 x 8 raster would fit inside the parent; it is refused because it already has a
    // texture of its own.
    Raster *withTexture = RasterCreate(8, 8, 0, RasterTypeTexture);
    ASSERT_NE(withTexture, nullptr);
    EXPECT_EQ(Slot(DrvMakeSubRaster)(withTexture, texture, 0), 0);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    // The view goes before the texture it points to as its parent.
    for (Raster *raster : {withTexture, sub, texture, zBuffer}) {
        RasterDestroy(raster);
    }
}

// Two views of the window locked at once read the frame buffer once; the copy goes with the
// last unlock.
TEST_F(GlRasterTest, TwoSubRastersOfTheWindowShareOneReadBack)
{
    Raster *window = RasterCreate(WindowWidth, WindowHeight, 0, RasterTypeCamera);
    ASSERT_NE(window, nullptr);
    Raster *subs[2] = {RasterCreate(0, 0, 0, RasterTypeCamera),
                       RasterCreate(0, 0, 0, RasterTypeCamera)};
    const int32_t boxes[2][4] = {{0, 0, 100, 50}, {200, 100, 50, 40}};
    for (int32_t i = 0; i < 2; ++i) {
        ASSERT_NE(subs[i], nullptr);
        subs[i]->offsetX = int16_t(boxes[i][0]);
        subs[i]->offsetY = int16_t(boxes[i][1]);
        subs[i]->width = boxes[i][2];
        subs[i]->height = boxes[i][3];
        ASSERT_EQ(Slot(DrvMakeSubRaster)(subs[i], window, 0), 1);
    }
    // The window blue, with a red box at (200, 100) counted from the top.
    ClearWindow(0, 0, 255);
    glEnable(GL_SCISSOR_TEST);
    // The GL counts rows from the bottom and rasters count from the top. A box 40 high that starts
    // at row 100 ends at row 140, so its lower edge is WindowHeight - 140 in GL terms.
    glScissor(200, WindowHeight - 100 - 40, 50, 40);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    const int64_t liveBefore = TestMemory.live;
    uint8_t *first = RasterLock(subs[0], 0, RasterLockRead);
    uint8_t *second = RasterLock(subs[1], 0, RasterLockRead);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(TestMemory.live, liveBefore + 1) << "one copy of the frame buffer";
    const GlRasterData *windowData = GlRasterDataOf(window);
    EXPECT_EQ(windowData->readBackUsers, 2);
    // The first box starts at (0, 0), so its pointer is the start of the copy itself. A view's
    // pixels point into the window's copy and must not be freed on their own.
    EXPECT_EQ(first, windowData->readBack);
    // The second view starts 100 rows down and 200 pixels in, at 4 bytes a pixel.
    EXPECT_EQ(second - first, 100 * window->stride + 200 * 4);
    EXPECT_EQ(subs[1]->stride, WindowWidth * 4);
    const auto at = [](const uint8_t *pixels, int32_t stride, int32_t x, int32_t y) {
        const uint8_t *p = pixels + y * stride + x * 4;
        // Alpha is replaced by 255, so only red, green and blue are compared.
        return Pixel{p[0], p[1], p[2], 255};
    };
    EXPECT_EQ(at(first, window->stride, 0, 0), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(first, window->stride, 99, 49), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(second, window->stride, 0, 0), (Pixel{255, 0, 0, 255}));
    // (49, 39) is the last pixel of the 50 x 40 red box. The next check, at x = 50, steps past the
    // view into the same copy and finds blue.
    EXPECT_EQ(at(second, window->stride, 49, 39), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(second, window->stride, 50, 0), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(first, window->stride, 200, 100), (Pixel{255, 0, 0, 255}))
        << "the copy is the whole window, top row first";

    // A locked view is not locked again; the window itself may still be.
    EXPECT_EQ(RasterLock(subs[0], 0, RasterLockRead), nullptr);
    EXPECT_EQ(RasterLock(subs[0], 1, RasterLockRead), nullptr);
    ASSERT_EQ(RasterUnlock(subs[0]), subs[0]);
    EXPECT_EQ(subs[0]->pixels, nullptr);
    // The user count drops from 2 to 1 and the copy stays, so the pointer held through the second
    // view remains valid until that view is unlocked.
    EXPECT_EQ(windowData->readBackUsers, 1);
    EXPECT_NE(windowData->readBack, nullptr);
    ASSERT_EQ(RasterUnlock(subs[1]), subs[1]);
    EXPECT_EQ(windowData->readBackUsers, 0);
    EXPECT_EQ(windowData->readBack, nullptr);
    EXPECT_EQ(TestMemory.live, liveBefore);

    // Destroying a locked view gives its share back.
    ASSERT_NE(RasterLock(subs[0], 0, RasterLockRead), nullptr);
    RasterDestroy(subs[0]);
    // Destroying the view dropped the user count as an unlock would. Reading windowData is valid
    // here only because the window itself is destroyed last.
    EXPECT_EQ(windowData->readBack, nullptr);
    EXPECT_EQ(TestMemory.live, liveBefore);
    RasterDestroy(subs[1]);
    RasterDestroy(window);
}

// Pixels written into a locked view of the window go back as they are: the drawing state
// (texture, blending, alpha test, fog, a scissor box) must not touch them, and the caller's
// pixel store and matrices are as they were afterwards.
TEST_F(GlRasterTest, AWrittenViewOfTheWindowGoesBackUntouchedByTheDrawingState)
{
    Raster *window = RasterCreate(WindowWidth, WindowHeight, 0, RasterTypeCamera);
    Raster *sub = RasterCreate(0, 0, 0, RasterTypeCamera);
    // The alpha of 64 matters: if this texture or blending reached the write-back, the colours in
    // the window would change visibly.
    Raster *green = SolidTexture(4, 4, RasterFormat8888, {0, 255, 0, 64});
    ASSERT_NE(window, nullptr);
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(green, nullptr);
    sub->offsetX = 30;
    sub->offsetY = 40;
    sub->width = 20;
    sub->height = 10;
    ASSERT_EQ(Slot(DrvMakeSubRaster)(sub, window, 0), 1);
    ClearWindow(0, 0, 255);

    // Everything that would change a fragment.
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, green), 1);
    ASSERT_EQ(GlRenderStateSet(RsVertexAlpha, RenderStateValue(1)), 1);
    ASSERT_EQ(GlRenderStateSet(RsFogEnable, RenderStateValue(1)), 1);
    ASSERT_EQ(GlRenderStateSet(RsFogColour, RenderStateValue(int32_t(0xFFFFFF00u))), 1);
    ASSERT_EQ(GlRenderStateSet(RsZTest, RenderStateValue(1)), 1);
    glEnable(GL_SCISSOR_TEST);
    // A box of one pixel in the bottom left corner would cut off the whole write-back if it stayed
    // in force.
    glScissor(0, 0, 1, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    // Neither value fits the view, whose rows are a whole window apart. An upload that took these
    // settings as they are would step through the pixels wrongly.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Neither matrix is the identity, so a drawing position that went through them would land
    // elsewhere. Both are captured below and compared after the unlock.
    glScalef(2.0f, 3.0f, 4.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(5.0f, 6.0f, 7.0f);
    const auto projection = Floats(GL_PROJECTION_MATRIX);
    const auto modelView = Floats(GL_MODELVIEW_MATRIX);

    uint8_t *pixels = RasterLock(sub, 0, RasterLockWrite);
    ASSERT_NE(pixels, nullptr);
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            // Pixel (3, 7) becomes 255, 70, 3 and must appear at window position (33, 47). With an
            // alpha of 128, blending would mix in about half of the blue background.
            const uint8_t colour[4] = {255, uint8_t(10 * y), uint8_t(x), 128};
            std::memcpy(pixels + y * sub->stride + x * 4, colour, 4);
        }
    }
    ASSERT_EQ(RasterUnlock(sub), sub);
    // The scissor box also limits GL clears, so it has to be off before the window is cleared
    // again below.
    glDisable(GL_SCISSOR_TEST);

    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            ASSERT_EQ(WindowPixel(30 + x, 40 + y), (Pixel{255, uint8_t(10 * y), uint8_t(x), 255}))
                << "pixel " << x << ", " << y;
        }
    }
    // The view covers x 30 to 49 and y 40 to 49. These four pixels lie just outside its left,
    // right, top and bottom edges and must still be blue.
    EXPECT_EQ(WindowPixel(29, 40), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(WindowPixel(50, 40), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(WindowPixel(30, 39), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(WindowPixel(30, 50), (Pixel{0, 0, 255, 255}));

    EXPECT_EQ(Integer(GL_UNPACK_ALIGNMENT), 2);
    EXPECT_EQ(Integer(GL_UNPACK_ROW_LENGTH), 3);
    EXPECT_EQ(Floats(GL_PROJECTION_MATRIX), projection);
    EXPECT_EQ(Floats(GL_MODELVIEW_MATRIX), modelView);
    EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
    // The write-back has to work around texturing, blending and fog and then leave them on, or
    // later drawing would go wrong.
    EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_FOG), GL_TRUE);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), GLint(GlRasterDataOf(green)->texture));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);

    // A read-only lock writes nothing back: what is drawn meanwhile stays.
    ASSERT_NE(RasterLock(sub, 0, RasterLockRead), nullptr);
    // The clear falls between lock and unlock on purpose: an unlock that wrote back would bring
    // the old red pixels into the view again.
    ClearWindow(10, 20, 30);
    ASSERT_EQ(RasterUnlock(sub), sub);
    EXPECT_EQ(WindowPixel(35, 45), (Pixel{10, 20, 30, 255}));

    // The texture is taken out of the render state before its raster is destroyed, so the state
    // does not keep pointing at it.
    ASSERT_EQ(GlRenderStateSet(RsTextureRaster, nullptr), 1);
    ASSERT_EQ(GlRenderStateSet(RsVertexAlpha, RenderStateValue(0)), 1);
    ASSERT_EQ(GlRenderStateSet(RsFogEnable, RenderStateValue(0)), 1);
    RasterDestroy(green);
    RasterDestroy(sub);
    RasterDestroy(window);
}

// The GL has no paletted textures: a palettised raster keeps its indices and palette in host
// memory, and its texture holds the colours they give, re-made when either changes.
TEST_F(GlRasterTest, PalettisedTexturesKeepIndicesAndPaletteAndUploadTheirColours)
{
    const struct {
        const char *name;
        int32_t format;
        int32_t entries, entryBytes;
    } kinds[] = {
        {"8-bit indices, R G B A entries", RasterFormatPalette8 | RasterFormat8888, 256, 4},
        {"4-bit indices, R G B entries", RasterFormatPalette4 | RasterFormat888, 16, 3},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.name);
        Raster *raster = RasterCreate(4, 4, 0, RasterTypeTexture | kind.format);
        ASSERT_NE(raster, nullptr);
        // One byte per index for both kinds: 4-bit indices are not packed two to a byte.
        EXPECT_EQ(raster->stride, 4);
        const GLuint texture = GlRasterDataOf(raster)->texture;

        // The palette first: entry 1 green (alpha 128), entry 2 red.
        uint8_t *palette = RasterLockPalette(raster, RasterLockWrite);
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(raster->privateFlags & RasterPaletteLockedWrite, RasterPaletteLockedWrite);
        EXPECT_EQ(RasterLockPalette(raster, RasterLockRead), nullptr) << "already locked";
        const uint8_t entry1[4] = {0, 255, 0, 128};
        const uint8_t entry2[4] = {255, 0, 0, 255};
        // Entry 1 starts at byte 4 or at byte 3, depending on the entry size. With 3-byte entries
        // the alpha of 128 is not copied at all, which is why that kind expects 255 below.
        std::memcpy(palette + 1 * kind.entryBytes, entry1, size_t(kind.entryBytes));
        std::memcpy(palette + 2 * kind.entryBytes, entry2, size_t(kind.entryBytes));
        ASSERT_EQ(RasterUnlockPalette(raster), raster);
        EXPECT_EQ(raster->palette, nullptr);

        // Then the indices: top two rows 1, bottom two rows 2.
        uint8_t *indices = RasterLock(raster, 0, RasterLockWrite);
        ASSERT_NE(indices, nullptr);
        EXPECT_EQ(raster->stride, 4);
        // Eight bytes are two rows of four indices. Texels 0 to 7 then take entry 1, and texels 8
        // to 15 take entry 2.
        std::memset(indices, 1, 8);
        std::memset(indices + 8, 2, 8);
        ASSERT_EQ(RasterUnlock(raster), raster);

        const uint8_t expectGreen[4] = {0, 255, 0, uint8_t(kind.entryBytes == 4 ? 128 : 255)};
        const uint8_t expectRed[4] = {255, 0, 0, 255};
        std::vector<uint8_t> texels = TextureTexels(texture, 0);
        ASSERT_EQ(texels.size(), size_t(64));
        EXPECT_EQ(std::memcmp(&texels[0], expectGreen, 4), 0);
        // Texels 7 and 8 sit on either side of the change from index 1 to index 2, so an error of
        // one index would show here.
        EXPECT_EQ(std::memcmp(&texels[7 * 4], expectGreen, 4), 0);
        EXPECT_EQ(std::memcmp(&texels[8 * 4], expectRed, 4), 0);
        EXPECT_EQ(std::memcmp(&texels[15 * 4], expectRed, 4), 0);
        // Colours, not indices: eight bits of red, and alpha only from R, G, B, A entries.
        EXPECT_EQ(TextureLevelParameter(texture, 0, GL_TEXTURE_RED_SIZE), 8);
        EXPECT_EQ(TextureLevelParameter(texture, 0, GL_TEXTURE_ALPHA_SIZE),
                  kind.entryBytes == 4 ? 8 : 0);

        // Indices and palette come back as written, from host memory.
        indices = RasterLock(raster, 0, RasterLockRead);
        ASSERT_NE(indices, nullptr);
        EXPECT_EQ(indices[0], 1);
        EXPECT_EQ(indices[15], 2);
        ASSERT_EQ(RasterUnlock(raster), raster);
        palette = RasterLockPalette(raster, RasterLockRead);
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(std::memcmp(palette + kind.entryBytes, entry1, size_t(kind.entryBytes)), 0);
        ASSERT_EQ(RasterUnlockPalette(raster), raster);

        // A new palette recolours the texture.
        palette = RasterLockPalette(raster, RasterLockWrite | RasterLockNoFetch);
        ASSERT_NE(palette, nullptr);
        const uint8_t blue[4] = {0, 0, 255, 255};
        // Only entry 2 is rewritten, yet entry 1 must still give green afterwards. The palette
        // already lives in host memory, so a lock with RasterLockNoFetch still holds its old
        // entries.
        std::memcpy(palette + 2 * kind.entryBytes, blue, size_t(kind.entryBytes));
        ASSERT_EQ(RasterUnlockPalette(raster), raster);
        // The indices were not locked again: unlocking the palette alone has to make the texture's
        // colours anew.
        texels = TextureTexels(texture, 0);
        EXPECT_EQ(std::memcmp(&texels[0], expectGreen, 4), 0);
        EXPECT_EQ(std::memcmp(&texels[15 * 4], blue, 4), 0);

        // Indices out of a 4-bit palette's range wrap into it.
        if (kind.entries == 16) {
            indices = RasterLock(raster, 0, RasterLockWrite);
            ASSERT_NE(indices, nullptr);
            // 0x12 is 18, and 18 - 16 = 2, so the texel takes entry 2, which is blue by now. It
            // was green before, so the change can be seen.
            indices[0] = 0x12;
            ASSERT_EQ(RasterUnlock(raster), raster);
            texels = TextureTexels(texture, 0);
            EXPECT_EQ(std::memcmp(&texels[0], blue, 4), 0);
        }
        RasterDestroy(raster);
    }

    // Palettes belong to palettised textures.
    Raster *plain = RasterCreate(4, 4, 0, RasterTypeTexture);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(RasterLockPalette(plain, RasterLockRead), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorRasterFormat);
    // The refused lock left nothing to unlock.
    EXPECT_EQ(RasterUnlockPalette(plain), nullptr);
    RasterDestroy(plain);
}

// A camera texture's level 0 is defined without pixels: creating a large one needs no host
// buffer of its size.
TEST_F(GlRasterTest, ACameraTextureIsMadeWithoutAHostBuffer)
{
    // From here blocks of 1 MiB and more are refused. The pixels of a 1024 x 1024 texture would
    // take 4 MiB, so creation fails if it asks for them.
    TestMemory.refuseFrom = 1024 * 1024;
    Raster *raster = RasterCreate(1024, 1024, 0, RasterTypeCameraTexture);
    // Lifted before the first ASSERT, which would leave the test at once and keep the refusal in
    // force for whatever runs next.
    TestMemory.refuseFrom = 0;
    ASSERT_NE(raster, nullptr);
    const GLuint texture = GlRasterDataOf(raster)->texture;
    EXPECT_EQ(TextureLevelParameter(texture, 0, GL_TEXTURE_WIDTH), 1024);
    EXPECT_EQ(TextureLevelParameter(texture, 0, GL_TEXTURE_HEIGHT), 1024);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
    RasterDestroy(raster);
    // The name was saved before the raster went; the GL must no longer know it, so destroying the
    // raster also deletes its texture.
    EXPECT_EQ(glIsTexture(texture), GL_FALSE);
}

// No unlock is called: RasterDestroy itself has to release what the open locks hold. The
// palettised raster has its indices and its palette locked at the same time, which is allowed
// because the two locks are separate.
TEST_F(GlRasterTest, DestroyingALockedRasterFreesWhatItHeld)
{
    Raster *normal = RasterCreate(30, 20, 0, RasterTypeNormal);
    Raster *palettised = RasterCreate(8, 8, 0, RasterTypeTexture | RasterFormatPalette8);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(palettised, nullptr);
    const int64_t liveBefore = TestMemory.live;   // the records' pool block stays
    ASSERT_NE(RasterLock(normal, 0, RasterLockWrite), nullptr);
    ASSERT_NE(RasterLock(palettised, 0, RasterLockWrite), nullptr);
    ASSERT_NE(RasterLockPalette(palettised, RasterLockWrite), nullptr);
    RasterDestroy(normal);
    RasterDestroy(palettised);
    EXPECT_EQ(TestMemory.live, liveBefore);
}

// The format choice for an Image built by hand: power-of-two textures within the GL's limit,
// the layout the Image's alpha needs, the mip-map bits asked for, no palette formats without
// paletted textures.
TEST_F(GlRasterTest, TheFormatChoiceFitsTheImageToWhatTheGlHolds)
{
    const int32_t largest = GlMaxTextureSize();
    // A limit of at least 1024 keeps it out of the 300 x 200 rows, so that only the rows with too
    // wide an image run into it.
    ASSERT_GE(largest, 1024);
    // The rows expect palette formats to be dropped, which holds only where the context offers no
    // colour tables.
    ASSERT_EQ(GlExtensions.colorTable, nullptr);
    std::vector<uint8_t> opaque(300 * 200 * 4, 255);
    std::vector<uint8_t> translucent = opaque;
    // One pixel, the last in row 150, has an alpha of 254 instead of 255. That alone must move the
    // choice from 888 to 8888, so a test of a few sample pixels would not do.
    translucent[(150 * 300 + 299) * 4 + 3] = 254;
    // Every index is 3, so entry 3 is the only palette entry whose alpha counts.
    std::vector<uint8_t> indices(300 * 200, 3);
    std::vector<uint8_t> palette(256 * 4, 255);
    std::vector<uint8_t> unusedAlpha = palette;
    unusedAlpha[7 * 4 + 3] = 0;          // entry 7 is never used
    std::vector<uint8_t> usedAlpha = palette;
    usedAlpha[3 * 4 + 3] = 100;
    std::vector<uint8_t> wide(size_t(largest + 100) * 4, 255);

    constexpr int32_t Refused = -1;
    // Textures round down to a power of two: 200 becomes 128 although 256 is nearer. Normal and
    // camera rasters keep 300 x 200 and always get 8888, and only the normal one is shown being
    // cut to the GL's limit. A row's error is compared only where the call is refused.
    const struct {
        const char *name;
        Image image;
        int32_t flags;
        int32_t width, height, format, depth;   // format Refused: the call fails
        uint32_t error;
    } rows[] = {
        {"opaque texture", {0, 300, 200, 32, 1200, opaque.data(), nullptr}, RasterTypeTexture,
         256, 128, RasterFormat888, 24, 0},
        {"translucent texture", {0, 300, 200, 32, 1200, translucent.data(), nullptr},
         RasterTypeTexture, 256, 128, RasterFormat8888, 32, 0},
        {"mip-maps kept, palette asked for dropped",
         {0, 300, 200, 32, 1200, opaque.data(), nullptr},
         RasterTypeTexture | RasterFormatMipmap | RasterFormatAutoMipmap | RasterFormatPalette8,
         256, 128, RasterFormat888 | RasterFormatMipmap | RasterFormatAutoMipmap, 24, 0},
        {"8-bit, unused entry translucent",
         {0, 300, 200, 8, 300, indices.data(), unusedAlpha.data()},
         RasterTypeTexture, 256, 128, RasterFormat888, 24, 0},
        {"8-bit, used entry translucent", {0, 300, 200, 8, 300, indices.data(), usedAlpha.data()},
         RasterTypeTexture, 256, 128, RasterFormat8888, 32, 0},
        {"4-bit", {0, 300, 200, 4, 300, indices.data(), palette.data()}, RasterTypeTexture, 256,
         128, RasterFormat888, 24, 0},
        {"power of two already", {0, 256, 64, 32, 1200, opaque.data(), nullptr},
         RasterTypeTexture, 256, 64, RasterFormat888, 24, 0},
        {"too wide a texture", {0, largest + 100, 1, 32, (largest + 100) * 4, wide.data(), nullptr},
         RasterTypeTexture, largest, 1, RasterFormat888, 24, 0},
        {"too wide a normal raster",
         {0, largest + 100, 1, 32, (largest + 100) * 4, wide.data(), nullptr},
         RasterTypeNormal, largest, 1, RasterFormat8888, 32, 0},
        {"normal raster", {0, 300, 200, 32, 1200, opaque.data(), nullptr}, RasterTypeNormal, 300,
         200, RasterFormat8888, 32, 0},
        {"camera", {0, 300, 200, 32, 1200, opaque.data(), nullptr}, RasterTypeCamera, 300, 200,
         RasterFormat8888, 32, 0},
        {"camera texture", {0, 300, 200, 32, 1200, opaque.data(), nullptr},
         RasterTypeCameraTexture, 0, 0, Refused, 0, ErrorRasterFormat},
        {"texture of another layout", {0, 300, 200, 32, 1200, opaque.data(), nullptr},
         RasterTypeTexture | 0x0700, 0, 0, Refused, 0, ErrorRasterFormat},
        {"no pixels", {0, 300, 200, 32, 1200, nullptr, nullptr}, RasterTypeTexture, 0, 0, Refused,
         0, ErrorInvalidArgument},
        {"no palette", {0, 300, 200, 8, 300, indices.data(), nullptr}, RasterTypeTexture, 0, 0,
         Refused, 0, ErrorInvalidArgument},
        {"24-bit", {0, 300, 200, 24, 900, opaque.data(), nullptr}, RasterTypeTexture, 0, 0, Refused,
         0, ErrorImageDepth},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ErrorTake();
        // The rows are const and the slot takes a pointer to an Image, so each call works on its
        // own copy. The pixels behind it are still shared by several rows.
        Image image = row.image;
        Raster descriptor = {};
        // The slot only fills in the descriptor, a zeroed record on the stack; nothing here has to
        // be destroyed.
        const int32_t result = Slot(DrvChooseRasterFormat)(&descriptor, &image, row.flags);
        if (row.format == Refused) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ErrorTake().code, row.error);
            continue;
        }
        ASSERT_EQ(result, 1);
        EXPECT_EQ(descriptor.width, row.width);
        EXPECT_EQ(descriptor.height, row.height);
        EXPECT_EQ(RasterGetFormat(&descriptor), row.format);
        EXPECT_EQ(descriptor.depth, row.depth);
        // The type comes from the low bits of the flags, so the descriptor names both the kind of
        // raster and the layout chosen for it.
        EXPECT_EQ(descriptor.type, row.flags & 7);
    }
}
