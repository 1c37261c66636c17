// What the charset tests share with the logo's: a started engine on the OpenGL driver with a
// camera whose update has begun, the charset toolkit open, a count of the 2D draw calls that go
// through the DeviceBlock, and the picture a text should make, worked out from the font.
#pragma once

#include <string>
#include <vector>

#include "engine/core/colour.h"
#include "engine/core/im2d.h"
#include "engine/opengl/glcamera.h"
#include "engine/opengl/glrenderstate.h"
#include "engine/opengl/tests/gl_camera_fixture.h"
#include "engine/toolkits/charset.h"
#include "engine/toolkits/charsetfont.h"

// One 2D call as the driver got it.
struct DrawCall {
    int32_t type;
    int32_t vertexCount;
    int32_t indexCount;   // -1 for a call without indices
};

inline std::vector<DrawCall> DrawCalls;
inline Gl2DPrimitiveFunction RealPrimitive[4];
inline Gl2DIndexedPrimitiveFunction RealIndexedPrimitive[4];

template <int32_t Variant>
int32_t CountedPrimitive(int32_t type, Im2DVertex *vertices, int32_t count)
{
    DrawCalls.push_back(DrawCall{type, count, -1});
    return RealPrimitive[Variant](type, vertices, count);
}

template <int32_t Variant>
int32_t CountedIndexedPrimitive(int32_t type, Im2DVertex *vertices, int32_t count,
                                const uint32_t *indices, int32_t indexCount)
{
    DrawCalls.push_back(DrawCall{type, count, indexCount});
    return RealIndexedPrimitive[Variant](type, vertices, count, indices, indexCount);
}

// Every variant the render states may switch to is counted, and so is the one the DeviceBlock
// carries now.
inline void DrawCountStart()
{
    DrawCalls.clear();
    const Gl2DPrimitiveFunction primitives[4] = {CountedPrimitive<0>, CountedPrimitive<1>,
                                                 CountedPrimitive<2>, CountedPrimitive<3>};
    const Gl2DIndexedPrimitiveFunction indexed[4] = {
        CountedIndexedPrimitive<0>, CountedIndexedPrimitive<1>, CountedIndexedPrimitive<2>,
        CountedIndexedPrimitive<3>};
    for (int32_t variant = 0; variant < 4; ++variant) {
        RealPrimitive[variant] = Gl2D.primitive[variant];
        RealIndexedPrimitive[variant] = Gl2D.indexedPrimitive[variant];
        Gl2D.primitive[variant] = primitives[variant];
        Gl2D.indexedPrimitive[variant] = indexed[variant];
    }
    CurrentGlobals->deviceBlock.im2DPrimitive = Gl2D.primitive[Gl2D.variant];
    CurrentGlobals->deviceBlock.im2DIndexedPrimitive = Gl2D.indexedPrimitive[Gl2D.variant];
}

inline void DrawCountStop()
{
    if (!RealPrimitive[0]) {
        return;
    }
    for (int32_t variant = 0; variant < 4; ++variant) {
        Gl2D.primitive[variant] = RealPrimitive[variant];
        Gl2D.indexedPrimitive[variant] = RealIndexedPrimitive[variant];
        RealPrimitive[variant] = nullptr;
        RealIndexedPrimitive[variant] = nullptr;
    }
    CurrentGlobals->deviceBlock.im2DPrimitive = Gl2D.primitive[Gl2D.variant];
    CurrentGlobals->deviceBlock.im2DIndexedPrimitive = Gl2D.indexedPrimitive[Gl2D.variant];
}

// What a pixel of printed text should be.
enum TextPixel { TextUntouched, TextInk, TextPaper };

// The pixel (px, py) of `text` printed at (x, y) into a width x height frame buffer: every byte
// takes 8 pixels, those outside 32 to 122 (and skipped spaces) draw nothing, and the cells stop
// before the frame buffer's last column and row.
inline TextPixel ExpectedTextPixel(const std::string &text, int32_t x, int32_t y, int32_t px,
                                   int32_t py, int32_t width, int32_t height,
                                   bool skipSpaces = false)
{
    if (px < x || py < y || py >= y + CharsetFontHeight || px > width - 2 || py > height - 2 ||
        px < 0 || py < 0) {
        return TextUntouched;
    }
    const size_t index = size_t((px - x) / CharsetFontWidth);
    if (index >= text.size()) {
        return TextUntouched;
    }
    const int32_t character = uint8_t(text[index]);
    if (character < CharsetFontFirst || character > CharsetFontLast ||
        (skipSpaces && character == ' ')) {
        return TextUntouched;
    }
    const uint8_t bits =
        CharsetFont[(character - CharsetFontFirst) * CharsetFontHeight + (py - y)];
    return (bits >> ((px - x) % CharsetFontWidth)) & 1 ? TextInk : TextPaper;
}

// A window's back buffer, read once: rows from the top, four bytes a pixel (alpha 255).
struct WindowPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;   // as the GL gives it: the bottom row first

    Pixel At(int32_t x, int32_t y) const
    {
        const size_t at = (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4;
        return Pixel{rgba[at], rgba[at + 1], rgba[at + 2], 255};
    }
};

inline WindowPicture ReadWindow(int32_t width, int32_t height)
{
    WindowPicture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
    glPopClientAttrib();
    return picture;
}

inline Pixel Opaque(const RGBA &colour)
{
    return Pixel{colour.red, colour.green, colour.blue, 255};
}

class CharsetEngineTest : public GlCameraEngineTest {
protected:
    bool charsetOpen = false;

    void SetUp() override
    {
        GlCameraEngineTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(CharsetOpen(), 1);
        charsetOpen = true;
        ASSERT_EQ(CameraBeginUpdate(camera), camera);
        ClearWindow(0, 0, 0);
        DrawCountStart();
    }

    void TearDown() override
    {
        DrawCountStop();
        if (GlCameras.current) {
            CameraEndUpdate(GlCameras.current);
        }
        if (charsetOpen) {
            CharsetClose();
        }
        GlCameraEngineTest::TearDown();
    }

    // Every pixel of the box (left, top, width x height) against what `text` printed at (x, y)
    // should give: ink, paper, or the colour the window was cleared to. Returns the pixels that
    // differ (the first few reported).
    int32_t CompareText(const std::string &text, int32_t x, int32_t y, Pixel ink, Pixel paper,
                        Pixel cleared, int32_t left, int32_t top, int32_t width, int32_t height,
                        bool skipSpaces = false)
    {
        const WindowPicture picture = ReadWindow(WindowWidth, WindowHeight);
        int32_t differ = 0;
        for (int32_t py = top; py < top + height; ++py) {
            for (int32_t px = left; px < left + width; ++px) {
                const TextPixel what = ExpectedTextPixel(text, x, y, px, py, WindowWidth,
                                                         WindowHeight, skipSpaces);
                const Pixel want = what == TextInk ? ink : what == TextPaper ? paper : cleared;
                const Pixel got = picture.At(px, py);
                if (got != want && ++differ <= 8) {
                    ADD_FAILURE() << "pixel (" << px << ", " << py << ") is " << int(got[0])
                                  << " " << int(got[1]) << " " << int(got[2]) << ", expected "
                                  << int(want[0]) << " " << int(want[1]) << " " << int(want[2]);
                }
            }
        }
        return differ;
    }
};
