// One frame of overlays on the real driver against its golden picture: text of two charsets,
// printed at once and batched, with opaque and transparent boxes and cut at the window's edge,
// and the logo in the bottom-left corner, read back and compared channel by channel with a
// small tolerance. The golden picture is kept beside this test; scripts/update-goldens.sh
// writes it anew (it runs this test with CORVEL_UPDATE_GOLDENS=1), nothing else does.
#include <gtest/gtest.h>

#include <string>

#include "engine/plugins/logo.h"
#include "engine/toolkits/tests/charset_test.h"
#include "tools/xtest/golden_check.h"

class OverlayGoldenTest : public CharsetEngineTest {
protected:
    void AttachPlugins() override { ASSERT_EQ(LogoPluginAttach(), 1); }
};

// The window's picture as RGB rows from the top.
static PngPicture WindowAsPicture(const WindowPicture &window)
{
    PngPicture picture;
    const int32_t width = window.width;
    const int32_t height = window.height;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(size_t(width) * size_t(height) * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const Pixel pixel = window.At(x, y);
            for (int32_t c = 0; c < 3; ++c) {
                picture.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = pixel[c];
            }
        }
    }
    return picture;
}

TEST_F(OverlayGoldenTest, TextAndLogoMatchTheGoldenPicture)
{
    const RGBA statsInk = {200, 200, 200, 255};
    const RGBA statsPaper = {64, 64, 64, 0};
    const RGBA menuInk = {255, 255, 0, 255};
    const RGBA menuPaper = {0, 0, 160, 255};
    Charset *stats = CharsetCreate(&statsInk, &statsPaper);
    Charset *menu = CharsetCreate(&menuInk, &menuPaper);
    ASSERT_NE(stats, nullptr);
    ASSERT_NE(menu, nullptr);
    ClearWindow(64, 64, 64);

    const char *const totals[] = {"    Patches: 3", "  Triangles: 24576", "   Vertices: 12675"};
    for (int32_t line = 0; line < 3; ++line) {
        EXPECT_EQ(CharsetPrint(stats, totals[line], 8, 8 + 14 * line), stats);
    }
    const char *const entries[] = {" Wire-frame      [x] ", " Depth cue       [ ] ",
                                   " Normals scale  0.020 ", " FPS display     off "};
    for (int32_t line = 0; line < 4; ++line) {
        EXPECT_EQ(CharsetPrintBuffered(menu, entries[line], 400, 300 + 14 * line, 0), menu);
    }
    EXPECT_EQ(CharsetFlush(), 1);
    EXPECT_EQ(CharsetPrint(stats, "cut at the right edge of the window", 470, 200), stats);
    LogoSetCameraFlag(camera, 1);
    ASSERT_EQ(CameraEndUpdate(camera), camera);

    const PngPicture actual = WindowAsPicture(ReadWindow(WindowWidth, WindowHeight));
    ExpectMatchesGolden(actual, CORVEL_GOLDEN_DIR, CORVEL_ACTUAL_DIR, "text_and_logo");
    EXPECT_EQ(CharsetDestroy(menu), 1);
    EXPECT_EQ(CharsetDestroy(stats), 1);
}
