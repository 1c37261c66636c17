// The driver end to end on a hidden SDL window of a real X display (Xvfb in the test run):
// open and the mode requests, start with a real GL context, a cleared frame read back from the
// back buffer, present, stop and close; starting twice, rebinding, full screen and the fast
// vertex memory path with a stand-in vertex-array-range implementation.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/driver.h"
#include "engine/core/engine.h"
#include "engine/core/globals.h"
#include "engine/opengl/fastvertex.h"
#include "engine/opengl/gl_local.h"

class GlDeviceTest : public ::testing::Test {
protected:
    SDL_Window *window = nullptr;
    bool videoUp = false;
    bool services = false;
    DeviceBlock block = {};
    DriverFunctionTable functions = {};

    void SetUp() override
    {
        ASSERT_NE(SDL_getenv("DISPLAY"), nullptr)
            << "these tests need an X display: set DISPLAY (for example to an Xvfb server)";
        // An X server whose last client has just gone resets itself and may refuse the next
        // connection for a moment; a few tries ride that out.
        int video = -1;
        for (int attempt = 0; attempt < 10 && video != 0; ++attempt) {
            video = SDL_InitSubSystem(SDL_INIT_VIDEO);
            if (video != 0) {
                SDL_Delay(50);
            }
        }
        ASSERT_EQ(video, 0) << "no X display at DISPLAY=" << SDL_getenv("DISPLAY") << ": "
                            << SDL_GetError();
        videoUp = true;
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11") << "run with SDL_VIDEODRIVER=x11";
        window = SDL_CreateWindow("gldevice test", 0, 0, 320, 240,
                                  SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        ASSERT_TRUE(EngineInstallServices(nullptr, 0));
        services = true;
    }

    void TearDown() override
    {
        GlDeviceControl(ReqClose, nullptr, nullptr, 0);
        if (services) {
            EngineRemoveServices();
        }
        if (window) {
            SDL_DestroyWindow(window);
        }
        if (videoUp) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }

    // The engine's order: device block, open, driver functions.
    void Open()
    {
        ASSERT_EQ(GlDeviceControl(ReqGetDeviceBlock, &block, &CurrentGlobals->memoryFunctions, 0),
                  1);
        ASSERT_EQ(block.control(ReqOpen, nullptr, &window, 0), 1);
        ASSERT_EQ(block.control(ReqGetDriverFunctions, &functions, nullptr, DriverSlotCount), 1);
    }

    int32_t ModeCount()
    {
        int32_t count = -1;
        EXPECT_EQ(block.control(ReqModeCount, &count, nullptr, 0), 1);
        return count;
    }

    int32_t CurrentMode()
    {
        int32_t current = -7;
        EXPECT_EQ(block.control(ReqCurrentMode, &current, nullptr, 0), 1);
        return current;
    }
};

// The size the X server gives the window, whatever SDL believes.
static void XWindowSize(SDL_Window *window, int *width, int *height)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    *width = *height = -1;
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    XSync(info.info.x11.display, False);
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes), 0);
    *width = attributes.width;
    *height = attributes.height;
}

// Clears the back buffer to a colour and reads the middle pixel back before the swap.
static void ExpectClearedFrame(uint8_t red, uint8_t green, uint8_t blue)
{
    ASSERT_EQ(GlMakeCurrent(), 1);
    // As a camera's begin-update does; it also makes the GL notice a changed window size.
    glViewport(0, 0, 16, GlClientHeight());
    glClearColor(red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
    uint8_t pixel[4] = {};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(10, GlClientHeight() / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_NEAR(pixel[0], red, 1);
    EXPECT_NEAR(pixel[1], green, 1);
    EXPECT_NEAR(pixel[2], blue, 1);
}

TEST_F(GlDeviceTest, ModesOfTheWindowsDisplay)
{
    Open();
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(display, &desktop), 0);

    const int32_t count = ModeCount();
    ASSERT_GE(count, 1);
    DisplayMode mode = {};
    ASSERT_EQ(block.control(ReqModeInfo, &mode, nullptr, 0), 1);
    EXPECT_EQ(mode.width, desktop.w);
    EXPECT_EQ(mode.height, desktop.h);
    EXPECT_EQ(mode.depth, 8 * int32_t(SDL_BYTESPERPIXEL(desktop.format)));
    EXPECT_EQ(mode.flags, 0);

    // Every other entry is an offered full-screen mode of at least 16 bits.
    for (int32_t i = 1; i < count; ++i) {
        ASSERT_EQ(block.control(ReqModeInfo, &mode, nullptr, i), 1);
        EXPECT_EQ(mode.flags, DisplayModeFullScreen);
        EXPECT_GE(mode.depth, 16);
        SDL_DisplayMode wanted = {0, mode.width, mode.height, 0, nullptr};
        SDL_DisplayMode closest;
        ASSERT_NE(SDL_GetClosestDisplayMode(display, &wanted, &closest), nullptr);
        EXPECT_EQ(closest.w, mode.width);
        EXPECT_EQ(closest.h, mode.height);
    }
    // Xvfb offers exactly one mode, its screen size.
    if (SDL_GetNumDisplayModes(display) == 1) {
        EXPECT_EQ(count, 2);
    }

    // Out of range: refused, nothing written, nothing changed.
    mode = DisplayMode{-1, -1, -1, -1};
    EXPECT_EQ(block.control(ReqModeInfo, &mode, nullptr, count), 0);
    EXPECT_EQ(block.control(ReqModeInfo, &mode, nullptr, -1), 0);
    EXPECT_EQ(mode.width, -1);
    EXPECT_EQ(CurrentMode(), 0);
    EXPECT_EQ(block.control(ReqUseMode, nullptr, nullptr, count), 0);
    EXPECT_EQ(block.control(ReqUseMode, nullptr, nullptr, -1), 0);
    EXPECT_EQ(CurrentMode(), 0);
    EXPECT_EQ(block.control(ReqUseMode, nullptr, nullptr, count - 1), 1);
    EXPECT_EQ(CurrentMode(), count - 1);
    EXPECT_EQ(block.control(ReqUseMode, nullptr, nullptr, 0), 1);

    // Close drops the table; a new open builds it again from the desktop entry.
    ASSERT_EQ(block.control(ReqClose, nullptr, nullptr, 0), 1);
    EXPECT_EQ(CurrentMode(), -1);
    EXPECT_EQ(ModeCount(), 0);
    EXPECT_EQ(block.control(ReqModeInfo, &mode, nullptr, 0), 0);
    ASSERT_EQ(block.control(ReqOpen, nullptr, &window, 0), 1);
    EXPECT_EQ(ModeCount(), count);
    EXPECT_EQ(CurrentMode(), 0);
}

TEST_F(GlDeviceTest, StartClearReadBackPresentStopClose)
{
    Open();
    ASSERT_EQ(block.control(ReqStart, nullptr, nullptr, 0), 1);
    EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr);
    EXPECT_EQ(block.control(ReqStart, nullptr, nullptr, 0), 0) << "already started";

    // The queries report the real context.
    GLint depth = 0, stencil = 0, textureSize = 0, lights = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSize);
    glGetIntegerv(GL_MAX_LIGHTS, &lights);
    EXPECT_GE(depth, 16);
    EXPECT_EQ(GlDepthBits(), depth);
    EXPECT_EQ(GlMaxLights(), lights);
    EXPECT_GE(GlMaxLights(), 8);
    int32_t size = 0;
    ASSERT_EQ(block.control(ReqMaxTextureSize, &size, nullptr, 0), 1);
    EXPECT_EQ(size, textureSize);
    EXPECT_EQ(GlMaxTextureSize(), textureSize);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    EXPECT_EQ(GlClientHeight(), h);
    EXPECT_EQ(h, 240);

    // Stencil bits only while the engine is started.
    uint8_t stencilBits = 99;
    EXPECT_EQ(GlStencilBits(&stencilBits), 0);
    EXPECT_EQ(stencilBits, 99);
    CurrentGlobals->engineState = EngineStarted;
    EXPECT_EQ(GlStencilBits(&stencilBits), 1);
    EXPECT_EQ(stencilBits, uint8_t(stencil));
    CurrentGlobals->engineState = EngineIdle;

    // Extensions as the string says, entry points only for those present; Mesa offers no
    // vertex array range, so there is no fast vertex memory.
    const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    ASSERT_NE(extensions, nullptr);
    EXPECT_EQ(GlExtensionString(), extensions);
    EXPECT_EQ(GlExtensionPresent("GL_EXT_compiled_vertex_array"), 1);
    EXPECT_NE(GlExtensions.lockArrays, nullptr);
    EXPECT_NE(GlExtensions.unlockArrays, nullptr);
    EXPECT_EQ(GlExtensionPresent("GL_NV_vertex_array_range"),
              GlExtensionNamePresent(extensions, "GL_NV_vertex_array_range"));
    if (!GlExtensionPresent("GL_NV_vertex_array_range")) {
        EXPECT_EQ(GlExtensions.vertexArrayRange, nullptr);
        EXPECT_EQ(GlExtensions.allocateMemory, nullptr);
        EXPECT_EQ(GlFastVertexAllocate(36), nullptr);
    }
    EXPECT_EQ(GlExtensionPresent("GL_ARB_multi"), 0);
    if (GlExtensionPresent("GL_ARB_multitexture")) {
        GLint units = 0;
        glGetIntegerv(GlMaxTextureUnitsARB, &units);
        EXPECT_EQ(GlExtensions.textureUnits, units);
        EXPECT_NE(GlExtensions.activeTexture, nullptr);
    }
    EXPECT_EQ(GlExtensions.colorTable, nullptr);
    EXPECT_EQ(GlExtensions.getColorTable, nullptr);

    ExpectClearedFrame(51, 102, 153);
    EXPECT_EQ(functions.slots[DrvPresentRaster](nullptr, nullptr, 0), 1);
    ExpectClearedFrame(200, 10, 90);
    EXPECT_EQ(functions.slots[DrvPresentRaster](nullptr, nullptr, 0), 1);

    ASSERT_EQ(block.control(ReqStop, nullptr, nullptr, 0), 1);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    EXPECT_EQ(GlMakeCurrent(), 0);
    EXPECT_EQ(functions.slots[DrvPresentRaster](nullptr, nullptr, 0), 0);
    EXPECT_EQ(GlExtensionPresent("GL_EXT_compiled_vertex_array"), 0);
    EXPECT_EQ(GlExtensions.lockArrays, nullptr);
    EXPECT_EQ(block.control(ReqMaxTextureSize, &size, nullptr, 0), 0);
    EXPECT_EQ(block.control(ReqStop, nullptr, nullptr, 0), 1) << "a second stop is harmless";
    ASSERT_EQ(block.control(ReqClose, nullptr, nullptr, 0), 1);
}

TEST_F(GlDeviceTest, StartsAndStopsTwiceInARow)
{
    Open();
    const uint8_t colours[2][3] = {{255, 0, 0}, {0, 128, 255}};
    for (const auto &colour : colours) {
        ASSERT_EQ(block.control(ReqStart, nullptr, nullptr, 0), 1);
        ExpectClearedFrame(colour[0], colour[1], colour[2]);
        EXPECT_EQ(functions.slots[DrvPresentRaster](nullptr, nullptr, 0), 1);
        EXPECT_EQ(GlExtensionPresent("GL_EXT_compiled_vertex_array"), 1);
        ASSERT_EQ(block.control(ReqStop, nullptr, nullptr, 0), 1);
    }
    // And once more after a close and a new open.
    ASSERT_EQ(block.control(ReqClose, nullptr, nullptr, 0), 1);
    ASSERT_EQ(block.control(ReqOpen, nullptr, &window, 0), 1);
    ASSERT_EQ(block.control(ReqStart, nullptr, nullptr, 0), 1);
    ExpectClearedFrame(10, 250, 10);
    ASSERT_EQ(block.control(ReqStop, nullptr, nullptr, 0), 1);
}

TEST_F(GlDeviceTest, MakeCurrentRebindsTheDriversContext)
{
    Open();
    ASSERT_EQ(block.control(ReqStart, nullptr, nullptr, 0), 1);
    SDL_GLContext ours = SDL_GL_GetCurrentContext();
    ASSERT_NE(ours, nullptr);

    SDL_GL_MakeCurrent(window, nullptr);
    EXPECT_EQ(GlMakeCurrent(), 1);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), ours);

    // Someone else's context bound in between: ours comes back.
    SDL_GLContext other = SDL_GL_CreateContext(window);
    ASSERT_NE(other, nullptr) << SDL_GetError();
    EXPECT_EQ(SDL_GL_GetCurrentContext(), other);
    EXPECT_EQ(GlMakeCurrent(), 1);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), ours);
    SDL_GL_DeleteContext(other);
    EXPECT_EQ(GlMakeCurrent(), 1);
    ExpectClearedFrame(1, 2, 3);
    ASSERT_EQ(block.control(ReqStop, nullptr, nullptr, 0), 1);
}

TEST_F(GlDeviceTest, FullScreenModeIsLeftAndTheWindowSizeRestoredAtStop)
{
    Open();
    ASSERT_GE(ModeCount(), 2) << "the display offers no full-screen mode";
    DisplayMode mode = {};
    ASSERT_EQ(block.control(ReqModeInfo, &mode, nullptr, 1), 1);
    ASSERT_EQ(block.control(ReqUseMode, nullptr, nullptr, 1), 1);
    // The window stays hidden (so that it covers nothing of other tests on the same server).
    SDL_SetWindowPosition(window, 30, 20);

    ASSERT_EQ(block.control(ReqStart, nullptr, nullptr, 0), 1);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, mode.width);
    EXPECT_EQ(h, mode.height);
    EXPECT_EQ(GlClientHeight(), mode.height);
    XWindowSize(window, &w, &h);
    EXPECT_EQ(w, mode.width);
    EXPECT_EQ(h, mode.height);
    ExpectClearedFrame(90, 90, 200);
    EXPECT_EQ(functions.slots[DrvPresentRaster](nullptr, nullptr, 0), 1);

    ASSERT_EQ(block.control(ReqStop, nullptr, nullptr, 0), 1);
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(GlClientHeight(), 240);
    XWindowSize(window, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);

    // Back to the desktop entry: a windowed start leaves the window as it is.
    ASSERT_EQ(block.control(ReqUseMode, nullptr, nullptr, 0), 1);
    ASSERT_EQ(block.control(ReqStart, nullptr, nullptr, 0), 1);
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 320);
    ASSERT_EQ(block.control(ReqStop, nullptr, nullptr, 0), 1);
}

TEST_F(GlDeviceTest, AFullScreenModeTheDisplayDoesNotOfferFailsStartAndChangesNothing)
{
    Open();
    ASSERT_GE(ModeCount(), 2);
    // A mode larger than anything the display has, as a changed display would leave it.
    GlDevice.modeTable[1].settings.width = 40000;
    GlDevice.modeTable[1].settings.height = 30000;
    ASSERT_EQ(block.control(ReqUseMode, nullptr, nullptr, 1), 1);
    EXPECT_EQ(block.control(ReqStart, nullptr, nullptr, 0), 0);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);

    // The desktop entry still starts.
    ASSERT_EQ(block.control(ReqUseMode, nullptr, nullptr, 0), 1);
    ASSERT_EQ(block.control(ReqStart, nullptr, nullptr, 0), 1);
    ExpectClearedFrame(0, 0, 0);
    ASSERT_EQ(block.control(ReqStop, nullptr, nullptr, 0), 1);
}

// A stand-in for vertex array range, for the path Mesa cannot take: the memory comes from the
// test, the calls are recorded.
alignas(32) static char FakeFastMemory[FastVertexBytes + 64];
static std::vector<std::string> FakeCalls;
static const void *FakeRangePointer;
static GLsizei FakeRangeLength;

static void *APIENTRY FakeAllocate(GLsizei size, GLfloat, GLfloat, GLfloat priority)
{
    FakeCalls.push_back("allocate " + std::to_string(size) + " " + std::to_string(priority));
    return FakeFastMemory + 8;   // off a 32-byte boundary, as real memory may be
}

static void APIENTRY FakeFree(void *pointer)
{
    FakeCalls.push_back(pointer == FakeFastMemory + 8 ? "free block" : "free other");
}

static void APIENTRY FakeRange(GLsizei length, const void *pointer)
{
    FakeRangeLength = length;
    FakeRangePointer = pointer;
}

static void APIENTRY FakeFlush() {}

static void *FakeNvLookup(const char *name)
{
    if (std::strcmp(name, "glXAllocateMemoryNV") == 0) {
        return reinterpret_cast<void *>(FakeAllocate);
    }
    if (std::strcmp(name, "glXFreeMemoryNV") == 0) {
        return reinterpret_cast<void *>(FakeFree);
    }
    if (std::strcmp(name, "glVertexArrayRangeNV") == 0) {
        return reinterpret_cast<void *>(FakeRange);
    }
    if (std::strcmp(name, "glFlushVertexArrayRangeNV") == 0) {
        return reinterpret_cast<void *>(FakeFlush);
    }
    return nullptr;
}

TEST_F(GlDeviceTest, FastVertexMemoryIsDeclaredCarvedAndFreedAtStop)
{
    Open();
    ASSERT_EQ(block.control(ReqStart, nullptr, nullptr, 0), 1);
    FakeCalls.clear();
    GlExtensionsDetect("GL_EXT_compiled_vertex_array GL_NV_vertex_array_range", FakeNvLookup);
    glGetError();   // the range's client state is unknown to Mesa
    ASSERT_EQ(FakeCalls, (std::vector<std::string>{"allocate 4194304 1.000000"}));
    EXPECT_EQ(GlExtensions.fastMemory, FakeFastMemory + 8);
    EXPECT_EQ(FakeRangePointer, FakeFastMemory + 8);
    EXPECT_EQ(FakeRangeLength, GLsizei(FastVertexBytes));
    EXPECT_EQ(GlExtensions.lockArrays, nullptr);   // the stand-in lookup has no EXT entries

    char *a = static_cast<char *>(GlFastVertexAllocate(1));
    char *b = static_cast<char *>(GlFastVertexAllocate(36 * 1000));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a, FakeFastMemory + 64);   // the first header sits at the next 32-byte boundary
    EXPECT_EQ(b, a + 32 + 32);
    EXPECT_LE(b + 36 * 1000, FakeFastMemory + 8 + FastVertexBytes);
    GlFastVertexRelease(a);
    EXPECT_EQ(GlFastVertexAllocate(32), a);
    EXPECT_EQ(GlFastVertexAllocate(FastVertexBytes), nullptr);

    ASSERT_EQ(block.control(ReqStop, nullptr, nullptr, 0), 1);
    EXPECT_EQ(FakeCalls, (std::vector<std::string>{"allocate 4194304 1.000000", "free block"}));
    EXPECT_EQ(GlExtensions.fastMemory, nullptr);
    EXPECT_EQ(GlExtensions.vertexArrayRange, nullptr);
    EXPECT_EQ(GlFastVertexAllocate(32), nullptr);
}
