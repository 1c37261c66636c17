// The raster charset on the real driver: the texture it makes, text read back pixel by pixel
// against the font (ink, opaque and transparent paper), cells cut at every edge, skipped and
// glyph-less bytes, the batch and its draw calls, the render states given back, and the
// refusals (null arguments, memory).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/renderstate.h"
#include "engine/opengl/glrasterdata.h"
#include "engine/toolkits/tests/charset_test.h"

static const RGBA Yellow = {255, 255, 0, 255};
static const RGBA Navy = {0, 0, 128, 255};
static const RGBA SeeThrough = {90, 10, 200, 0};
static const Pixel Black = {0, 0, 0, 255};

typedef CharsetEngineTest CharsetTest;

TEST_F(CharsetTest, NullArgumentsAreRefusedAsInvalid)
{
    Charset *charset = CharsetCreate(&Yellow, &Navy);
    ASSERT_NE(charset, nullptr);
    CharsetMetrics metrics;
    ErrorTake();
    const struct {
        const char *name;
        bool refused;
    } cases[] = {
        {"create without a foreground", CharsetCreate(nullptr, &Navy) == nullptr},
        {"create without a background", CharsetCreate(&Yellow, nullptr) == nullptr},
        {"colours of no charset", CharsetSetColours(nullptr, &Yellow, &Navy) == nullptr},
        {"colours without a foreground", CharsetSetColours(charset, nullptr, &Navy) == nullptr},
        {"colours without a background", CharsetSetColours(charset, &Yellow, nullptr) == nullptr},
        {"destroy no charset", CharsetDestroy(nullptr) == 0},
        {"metrics of no charset", CharsetGetMetrics(nullptr, &metrics) == nullptr},
        {"metrics into nothing", CharsetGetMetrics(charset, nullptr) == nullptr},
        {"print with no charset", CharsetPrint(nullptr, "a", 0, 0) == nullptr},
        {"batch with no charset", CharsetPrintBuffered(nullptr, "a", 0, 0, 0) == nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.refused);
    }
    // Each call above recorded the same error; the first one stays in the slot.
    EXPECT_EQ(ErrorTake().code, uint32_t(ErrorInvalidArgument));
    EXPECT_TRUE(DrawCalls.empty());
    EXPECT_EQ(CharsetDestroy(charset), 1);
}

TEST_F(CharsetTest, MetricsDescribeTheFontAndItsTexture)
{
    Charset *charset = CharsetCreate(&Yellow, &Navy);
    ASSERT_NE(charset, nullptr);
    CharsetMetrics metrics = {};
    EXPECT_EQ(CharsetGetMetrics(charset, &metrics), charset);
    EXPECT_EQ(metrics.width, 8);
    EXPECT_EQ(metrics.height, 14);
    EXPECT_EQ(metrics.count, 91);
    EXPECT_EQ(metrics.tileColumns, 16);
    EXPECT_EQ(metrics.tileRows, 6);
    EXPECT_EQ(RasterGetWidth(charset), 128);
    EXPECT_EQ(RasterGetHeight(charset), 128);
    EXPECT_EQ(CharsetDestroy(charset), 1);
}

// The palettised sheet reaches the GL expanded through its palette: glyph g's cell at column
// g mod 16, row g div 16 holds the font's bits in the two colours, and so does a recolouring.
TEST_F(CharsetTest, TheTextureHoldsEveryGlyphInItsTwoColours)
{
    Charset *charset = CharsetCreate(&Yellow, &Navy);
    ASSERT_NE(charset, nullptr);
    const RGBA colours[][2] = {{Yellow, Navy}, {{10, 20, 30, 40}, SeeThrough}};
    for (const auto &pair : colours) {
        ASSERT_EQ(CharsetSetColours(charset, &pair[0], &pair[1]), charset);
        const std::vector<uint8_t> texels = TextureTexels(GlRasterDataOf(charset)->texture, 0);
        ASSERT_EQ(texels.size(), size_t(128 * 128 * 4));
        int32_t differ = 0;
        for (int32_t glyph = 0; glyph < CharsetFontGlyphs; ++glyph) {
            for (int32_t row = 0; row < 14; ++row) {
                for (int32_t k = 0; k < 8; ++k) {
                    const int32_t x = 8 * (glyph % 16) + k;
                    const int32_t y = 14 * (glyph / 16) + row;
                    const bool ink = (CharsetFont[glyph * 14 + row] >> k) & 1;
                    const RGBA &want = ink ? pair[0] : pair[1];
                    const uint8_t *got = &texels[(size_t(y) * 128 + size_t(x)) * 4];
                    differ += got[0] != want.red || got[1] != want.green ||
                              got[2] != want.blue || got[3] != want.alpha;
                }
            }
        }
        EXPECT_EQ(differ, 0);
    }
    EXPECT_EQ(CharsetDestroy(charset), 1);
}

// Text read back against the font's bitmaps: ink and paper where the paper is opaque, and the
// cleared window showing through transparent paper.
TEST_F(CharsetTest, PrintedTextMatchesTheFontPixelByPixel)
{
    const std::string text = "Corvel 3D: x=1.5, y<2 @ [AZaz09]!";
    const struct {
        const char *name;
        RGBA paper;
        Pixel wantPaper;
    } cases[] = {
        {"opaque paper", Navy, Opaque(Navy)},
        {"transparent paper", SeeThrough, Pixel{0, 80, 0, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearWindow(0, 80, 0);
        Charset *charset = CharsetCreate(&Yellow, &c.paper);
        ASSERT_NE(charset, nullptr);
        DrawCalls.clear();
        EXPECT_EQ(CharsetPrint(charset, text.c_str(), 21, 37), charset);
        ASSERT_EQ(DrawCalls.size(), 1u);
        EXPECT_EQ(DrawCalls[0].type, PrimitiveTriList);
        EXPECT_EQ(DrawCalls[0].vertexCount, int32_t(4 * text.size()));
        EXPECT_EQ(DrawCalls[0].indexCount, int32_t(6 * text.size()));
        EXPECT_EQ(CompareText(text, 21, 37, Opaque(Yellow), c.wantPaper, Pixel{0, 80, 0, 255},
                              0, 20, 320, 40),
                  0);
        EXPECT_EQ(CharsetDestroy(charset), 1);
    }
}

// Cells are cut at the frame buffer's edges, the texture cell with them: the right half of a
// character at x = -4, its top rows at the bottom, nothing at y = H; on the right and at the
// bottom the cells stop before the last column and row.
TEST_F(CharsetTest, CellsAreCutAtTheFrameBuffersEdges)
{
    const struct {
        const char *name;
        const char *text;
        int32_t x, y;
        int32_t quads;                     // 0: nothing drawn
        int32_t left, top, width, height;  // the box compared
    } cases[] = {
        {"x = -4: the right half of the first character", "MWb", -4, 100, 3, 0, 95, 40, 24},
        {"y = -9: the bottom five rows", "Qgj", 50, -9, 3, 40, 0, 40, 12},
        {"y = H - 5: the top four rows", "Hgj", 100, WindowHeight - 5, 3, 90,
         WindowHeight - 10, 40, 10},
        {"x = W - 4: three columns before the last", "M", WindowWidth - 4, 200, 1,
         WindowWidth - 10, 195, 10, 24},
        {"y = H: nothing", "Hello", 100, WindowHeight, 0, 90, WindowHeight - 20, 60, 20},
        {"x = W: nothing", "Hello", WindowWidth, 100, 0, WindowWidth - 20, 95, 20, 24},
        {"x = -40: nothing", "Hello", -40, 100, 0, 0, 95, 20, 24},
        {"y = -14: nothing", "Hello", 100, -14, 0, 90, 0, 60, 10},
    };
    Charset *charset = CharsetCreate(&Yellow, &Navy);
    ASSERT_NE(charset, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearWindow(0, 0, 0);
        DrawCalls.clear();
        EXPECT_EQ(CharsetPrint(charset, c.text, c.x, c.y), c.quads ? charset : nullptr);
        ASSERT_EQ(DrawCalls.size(), c.quads ? 1u : 0u);
        if (c.quads) {
            EXPECT_EQ(DrawCalls[0].indexCount, 6 * c.quads);
        }
        EXPECT_EQ(CompareText(c.text, c.x, c.y, Opaque(Yellow), Opaque(Navy), Black, c.left,
                              c.top, c.width, c.height),
                  0);
    }
    EXPECT_EQ(CharsetDestroy(charset), 1);
}

// Bytes are unsigned, and those the font has no glyph for ("{|}~" and anything from 128 on)
// draw nothing and take their place like a skipped space, with immediate and batched printing.
TEST_F(CharsetTest, BytesWithoutAGlyphTakeTheirPlaceAndDrawNothing)
{
    const struct {
        const char *name;
        std::string text;
        int32_t quads;
    } cases[] = {
        {"braces, bar and tilde", "a{b|c}d~e", 5},
        {"bytes from 128 on", "a\x80" "b\xE9" "c\xFF" "d", 4},
        {"a z and the byte after it", "z{z", 2},
    };
    Charset *charset = CharsetCreate(&Yellow, &Navy);
    ASSERT_NE(charset, nullptr);
    for (int32_t buffered = 0; buffered < 2; ++buffered) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (buffered ? ", batched" : ", at once"));
            ClearWindow(0, 0, 0);
            DrawCalls.clear();
            if (buffered) {
                EXPECT_EQ(CharsetPrintBuffered(charset, c.text.c_str(), 30, 60, 0), charset);
                EXPECT_EQ(CharsetFlush(), 1);
            } else {
                EXPECT_EQ(CharsetPrint(charset, c.text.c_str(), 30, 60), charset);
            }
            ASSERT_EQ(DrawCalls.size(), 1u);
            EXPECT_EQ(DrawCalls[0].indexCount, 6 * c.quads);
            EXPECT_EQ(CompareText(c.text, 30, 60, Opaque(Yellow), Opaque(Navy), Black, 20, 50,
                                  100, 30),
                      0);
        }
    }
    // A text of nothing but such bytes draws nothing at all.
    DrawCalls.clear();
    EXPECT_EQ(CharsetPrint(charset, "~\x90\xFE", 30, 60), nullptr);
    EXPECT_TRUE(DrawCalls.empty());
    EXPECT_EQ(CharsetDestroy(charset), 1);
}

// "a b": with spaces skipped two quads, the "b" 16 pixels to the right of the "a"; with spaces
// drawn three, the space's cell in paper.
TEST_F(CharsetTest, SkippedSpacesTakeTheirPlaceWithoutAQuad)
{
    Charset *charset = CharsetCreate(&Yellow, &Navy);
    ASSERT_NE(charset, nullptr);
    for (int32_t skip = 0; skip < 2; ++skip) {
        SCOPED_TRACE(skip ? "spaces skipped" : "spaces drawn");
        ClearWindow(0, 0, 0);
        DrawCalls.clear();
        EXPECT_EQ(CharsetPrintBuffered(charset, "a b", 200, 300, skip), charset);
        EXPECT_TRUE(DrawCalls.empty());
        EXPECT_EQ(CharsetFlush(), 1);
        ASSERT_EQ(DrawCalls.size(), 1u);
        EXPECT_EQ(DrawCalls[0].indexCount, skip ? 12 : 18);
        EXPECT_EQ(DrawCalls[0].vertexCount, skip ? 8 : 12);
        EXPECT_EQ(CompareText("a b", 200, 300, Opaque(Yellow), Opaque(Navy), Black, 190, 290,
                              50, 30, skip),
                  0);
    }
    EXPECT_EQ(CharsetDestroy(charset), 1);
}

// 1,500 characters of one charset in the batch go out as one full batch of 1,024 characters
// and one of the 476 left; the text that filled the batch goes on in the next one.
TEST_F(CharsetTest, FifteenHundredBatchedCharactersTakeTwoDrawCalls)
{
    Charset *charset = CharsetCreate(&Yellow, &Navy);
    ASSERT_NE(charset, nullptr);
    // Lines of 60 characters, which fit the window's width, 25 of them.
    std::string line;
    for (int32_t i = 0; i < 60; ++i) {
        line += char('A' + i % 26);
    }
    for (int32_t lines = 0; lines < 25; ++lines) {
        EXPECT_EQ(CharsetPrintBuffered(charset, line.c_str(), 10, 10 + 15 * lines, 0), charset);
    }
    ASSERT_EQ(DrawCalls.size(), 1u);
    EXPECT_EQ(CharsetFlush(), 1);
    ASSERT_EQ(DrawCalls.size(), 2u);
    const int32_t want[2] = {1024, 476};
    for (int32_t call = 0; call < 2; ++call) {
        EXPECT_EQ(DrawCalls[call].type, PrimitiveTriList);
        EXPECT_EQ(DrawCalls[call].vertexCount, 4 * want[call]);
        EXPECT_EQ(DrawCalls[call].indexCount, 6 * want[call]);
    }
    // The batch was split inside line 18; its characters still sit in one row.
    EXPECT_EQ(CompareText(line, 10, 10 + 15 * 17, Opaque(Yellow), Opaque(Navy), Black, 0,
                          10 + 15 * 17 - 1, 500, 16),
              0);
    EXPECT_EQ(CharsetFlush(), 1);
    EXPECT_EQ(DrawCalls.size(), 2u);
    EXPECT_EQ(CharsetDestroy(charset), 1);
}

// The batch holds one charset's text: another charset's text, new colours and the charset's
// destruction each send it out first, in the colours it was printed in.
TEST_F(CharsetTest, TheBatchGoesOutBeforeItsCharsetChangesOrGoes)
{
    const RGBA red = {255, 0, 0, 255};
    Charset *first = CharsetCreate(&Yellow, &Navy);
    Charset *second = CharsetCreate(&red, &Navy);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const struct {
        const char *name;
        void (*change)(Charset *first, Charset *second);
        size_t calls;   // after the change
    } cases[] = {
        {"another charset",
         [](Charset *, Charset *s) { CharsetPrintBuffered(s, "X", 0, 0, 0); }, 1},
        {"new colours",
         [](Charset *f, Charset *) {
             const RGBA white = {255, 255, 255, 255};
             CharsetSetColours(f, &white, &Navy);
         },
         1},
        {"an immediate print", [](Charset *f, Charset *) { CharsetPrint(f, "X", 0, 0); }, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(CharsetSetColours(first, &Yellow, &Navy), first);
        ClearWindow(0, 0, 0);
        DrawCalls.clear();
        EXPECT_EQ(CharsetPrintBuffered(first, "Hi", 100, 100, 0), first);
        c.change(first, second);
        EXPECT_EQ(DrawCalls.size(), c.calls);
        CharsetFlush();
        // An immediate print leaves the batch as it was: it goes out with the flush.
        EXPECT_EQ(CompareText("Hi", 100, 100, Opaque(Yellow), Opaque(Navy), Black, 95, 95, 30,
                              24),
                  0);
    }
    DrawCalls.clear();
    EXPECT_EQ(CharsetPrintBuffered(second, "Hi", 100, 100, 0), second);
    EXPECT_EQ(CharsetDestroy(second), 1);
    EXPECT_EQ(DrawCalls.size(), 1u);
    EXPECT_EQ(CharsetFlush(), 1);
    EXPECT_EQ(DrawCalls.size(), 1u);
    EXPECT_EQ(CharsetDestroy(first), 1);
}

// Text is drawn under its own states; the caller's come back after every draw.
TEST_F(CharsetTest, TheCallersRenderStatesAreGivenBack)
{
    Charset *charset = CharsetCreate(&Yellow, &Navy);
    Raster *other = SolidTexture(4, 4, RasterFormat888, {1, 2, 3, 255});
    ASSERT_NE(charset, nullptr);
    ASSERT_NE(other, nullptr);
    const struct {
        int32_t state;
        int32_t value;
    } callers[] = {
        {RsZTest, 1},
        {RsZWrite, 1},
        {RsSrcBlend, BlendOne},
        {RsDestBlend, BlendZero},
        {RsTextureFilter, TextureFilterLinear},
        {RsCullMode, CullBack},
    };
    ASSERT_EQ(RenderStateSet(RsTextureRaster, other), 1);
    for (const auto &c : callers) {
        ASSERT_EQ(RenderStateSet(c.state, RenderStateValue(c.value)), 1) << c.state;
    }
    EXPECT_EQ(CharsetPrint(charset, "states", 10, 10), charset);
    EXPECT_EQ(CharsetPrintBuffered(charset, "states", 10, 30, 1), charset);
    EXPECT_EQ(CharsetFlush(), 1);
    EXPECT_EQ(DrawCalls.size(), 2u);
    Raster *bound = nullptr;
    EXPECT_EQ(RenderStateGet(RsTextureRaster, &bound), 1);
    EXPECT_EQ(bound, other);
    for (const auto &c : callers) {
        int32_t value = -1;
        EXPECT_EQ(RenderStateGet(c.state, &value), 1);
        EXPECT_EQ(value, c.value) << c.state;
    }
    EXPECT_EQ(GlRasterDataOf(other)->filter, TextureFilterLinear);
    EXPECT_EQ(RenderStateSet(RsTextureRaster, nullptr), 1);
    EXPECT_EQ(RasterDestroy(other), 1);
    EXPECT_EQ(CharsetDestroy(charset), 1);
}

// Texts that draw nothing: empty, null, or a batch while the toolkit is closed; and without a
// current camera a batch is emptied without drawing.
TEST_F(CharsetTest, NothingToDrawGivesNull)
{
    Charset *charset = CharsetCreate(&Yellow, &Navy);
    ASSERT_NE(charset, nullptr);
    EXPECT_EQ(CharsetPrint(charset, "", 10, 10), nullptr);
    EXPECT_EQ(CharsetPrint(charset, nullptr, 10, 10), nullptr);
    EXPECT_EQ(CharsetPrintBuffered(charset, "", 10, 10, 0), nullptr);
    EXPECT_EQ(CharsetPrintBuffered(charset, nullptr, 10, 10, 0), nullptr);
    // Only skipped spaces: nothing waits, and the flush draws nothing.
    EXPECT_EQ(CharsetPrintBuffered(charset, "   ", 10, 10, 1), charset);
    EXPECT_EQ(CharsetFlush(), 1);
    EXPECT_TRUE(DrawCalls.empty());

    EXPECT_EQ(CharsetPrintBuffered(charset, "later", 10, 10, 0), charset);
    ASSERT_EQ(CameraEndUpdate(camera), camera);
    EXPECT_EQ(CharsetFlush(), 1);
    EXPECT_EQ(CharsetPrint(charset, "none", 10, 10), nullptr);
    EXPECT_TRUE(DrawCalls.empty());
    ASSERT_EQ(CameraBeginUpdate(camera), camera);
    EXPECT_EQ(CharsetFlush(), 1);
    EXPECT_TRUE(DrawCalls.empty());

    CharsetClose();
    EXPECT_EQ(CharsetPrintBuffered(charset, "closed", 10, 10, 0), nullptr);
    EXPECT_EQ(CharsetFlush(), 1);
    EXPECT_EQ(CharsetOpen(), 1);
    EXPECT_TRUE(DrawCalls.empty());
    EXPECT_EQ(CharsetDestroy(charset), 1);
}

// The allocation `Failing` calls from now fails (1: the next one); the others go through.
static MemoryFunctionTable Unfailing;
static int32_t Failing;

static void *FailingAlloc(size_t size)
{
    return --Failing == 0 ? nullptr : Unfailing.memAlloc(size);
}

static void FailAllocation(int32_t which)
{
    MemoryFunctionTable *table = EngineGetMemoryFunctions();
    Unfailing = *table;
    Failing = which;
    table->memAlloc = FailingAlloc;
}

static void StopFailing()
{
    *EngineGetMemoryFunctions() = Unfailing;
}

// A print whose arrays cannot be had records the memory error and draws nothing; an open whose
// batch cannot be had fails and keeps nothing; a long text gets vertices only for what shows.
TEST_F(CharsetTest, MemoryRunningOutIsReported)
{
    Charset *charset = CharsetCreate(&Yellow, &Navy);
    ASSERT_NE(charset, nullptr);
    ErrorTake();
    for (int32_t which : {1, 2}) {
        SCOPED_TRACE(which == 1 ? "no vertices" : "no indices");
        const int64_t live = TestMemory.live;
        FailAllocation(which);
        EXPECT_EQ(CharsetPrint(charset, "WWWW", 0, 0), nullptr);
        StopFailing();
        EXPECT_EQ(ErrorTake().code, uint32_t(ErrorOutOfMemory));
        EXPECT_EQ(TestMemory.live, live);
        EXPECT_TRUE(DrawCalls.empty());
    }

    // Far more text than the window is wide: only its visible part is allocated for.
    const std::string longText(100000, 'W');
    TestMemory.refuseFrom = 4 * 81 * sizeof(Im2DVertex);
    EXPECT_EQ(CharsetPrint(charset, longText.c_str(), -400000, 0), charset);
    TestMemory.refuseFrom = 0;
    ASSERT_EQ(DrawCalls.size(), 1u);
    EXPECT_EQ(DrawCalls[0].indexCount, 6 * 80);

    CharsetClose();
    for (int32_t which : {1, 2}) {
        SCOPED_TRACE(which == 1 ? "no batch vertices" : "no batch indices");
        const int64_t live = TestMemory.live;
        FailAllocation(which);
        EXPECT_EQ(CharsetOpen(), 0);
        StopFailing();
        EXPECT_EQ(ErrorTake().code, uint32_t(ErrorOutOfMemory));
        EXPECT_EQ(TestMemory.live, live);
        EXPECT_EQ(CharsetPrintBuffered(charset, "closed", 0, 0, 0), nullptr);
    }
    EXPECT_EQ(CharsetOpen(), 1);
    EXPECT_EQ(CharsetDestroy(charset), 1);
}
