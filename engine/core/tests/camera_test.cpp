// Cameras in a started engine with the null driver (z range 0 to -65535): defaults and the
// depth mapping, the view matrix's screen mapping, the frustum's corners, planes and box,
// picking lines, begin/end-update, clear and show through test driver slots, the setters'
// refusals, destruction of the current camera, and the Camera and Frame extensions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/camera.h"
#include "engine/core/driver.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/globals.h"
#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "engine/core/rasterrecord.h"

// ---------------------------------------------------------------------------------------------
// Test driver slots: each records its calls and answers with the result the test chose.

struct SlotCall {
    void *out;
    void *in;
    int32_t value;
};

static std::vector<SlotCall> SlotCalls[DriverSlotCount];
static int32_t SlotAnswer[DriverSlotCount];
static bool FrameDirtyAtBeginSlot;
static Camera *CurrentAtBeginSlot;

template <int Slot>
static int32_t RecordingSlot(void *out, void *in, int32_t value)
{
    SlotCalls[Slot].push_back(SlotCall{out, in, value});
    if (Slot == DrvBeginCameraUpdate) {
        Camera *camera = static_cast<Camera *>(in);
        FrameDirtyAtBeginSlot = CameraGetFrame(camera) && FrameIsDirty(CameraGetFrame(camera));
        CurrentAtBeginSlot = CurrentGlobals->currentCamera;
    }
    return SlotAnswer[Slot];
}

// ---------------------------------------------------------------------------------------------
// Extensions of Camera and Frame: registered before the engine opens, so the pools are made at
// the grown size; the slices are filled by the constructor and checked by the destructor.

constexpr uint32_t TestExtensionId = 0xC0DE01;
constexpr int32_t SliceSize = 24;
static int32_t CameraSliceOffset = -1;
static int32_t FrameSliceOffset = -1;
static int CamerasConstructed, CamerasDestructed, FramesConstructed, FramesDestructed;
static bool ConstructedAfterOwnFields = true;
static bool SliceIntactAtDestruction = true;

static void FillSlice(void *object, int32_t offset)
{
    std::memset(static_cast<char *>(object) + offset, 0x5A, SliceSize);
}

static bool SliceFilled(const void *object, int32_t offset)
{
    const unsigned char *slice = static_cast<const unsigned char *>(object) + offset;
    for (int32_t i = 0; i < SliceSize; ++i) {
        if (slice[i] != 0x5A) {
            return false;
        }
    }
    return true;
}

static void *CameraSliceConstruct(void *object, int32_t offset, int32_t)
{
    ++CamerasConstructed;
    ConstructedAfterOwnFields &= static_cast<Camera *>(object)->farPlane == 10.0f;
    FillSlice(object, offset);
    return object;
}

static void *CameraSliceDestruct(void *object, int32_t offset, int32_t)
{
    ++CamerasDestructed;
    SliceIntactAtDestruction &= SliceFilled(object, offset);
    return object;
}

static void *FrameSliceConstruct(void *object, int32_t offset, int32_t)
{
    ++FramesConstructed;
    Frame *frame = static_cast<Frame *>(object);
    ConstructedAfterOwnFields &= frame->root == frame;
    FillSlice(object, offset);
    return object;
}

static void *FrameSliceDestruct(void *object, int32_t offset, int32_t)
{
    ++FramesDestructed;
    SliceIntactAtDestruction &= SliceFilled(object, offset);
    return object;
}

// ---------------------------------------------------------------------------------------------

class CameraTest : public ::testing::Test {
protected:
    int window = 0;
    Camera *camera = nullptr;
    Frame *frame = nullptr;
    // The frame buffer as the driver would have made it: the camera reads only its size.
    Raster frameBufferRecord = {};
    Raster *frameBuffer = &frameBufferRecord;
    DriverFunction nullDriverBegin = nullptr;   // what the null driver left in the slot

    void SetUp() override
    {
        ASSERT_TRUE(EngineInit(nullptr, 0));
        CameraSliceOffset = RegisterCameraExtension(SliceSize, TestExtensionId,
                                                    CameraSliceConstruct, CameraSliceDestruct);
        FrameSliceOffset = RegisterFrameExtension(SliceSize, TestExtensionId, FrameSliceConstruct,
                                                  FrameSliceDestruct);
        ASSERT_GE(CameraSliceOffset, 0);
        ASSERT_GE(FrameSliceOffset, 0);
        ASSERT_TRUE(EngineOpen(&window));
        ASSERT_TRUE(EngineStart());
        ErrorTake();
        for (int32_t slot = 0; slot < DriverSlotCount; ++slot) {
            SlotCalls[slot].clear();
            SlotAnswer[slot] = 1;
        }
        nullDriverBegin = CurrentGlobals->driverFunctions.slots[DrvBeginCameraUpdate];
        CurrentGlobals->driverFunctions.slots[DrvBeginCameraUpdate] =
            RecordingSlot<DrvBeginCameraUpdate>;
        CurrentGlobals->driverFunctions.slots[DrvEndCameraUpdate] =
            RecordingSlot<DrvEndCameraUpdate>;
        CurrentGlobals->driverFunctions.slots[DrvClearCamera] = RecordingSlot<DrvClearCamera>;
        CurrentGlobals->driverFunctions.slots[DrvPresentRaster] = RecordingSlot<DrvPresentRaster>;

        camera = CameraCreate();
        frame = FrameCreate();
        frameBufferRecord.parent = frameBuffer;
        frameBufferRecord.width = 640;
        frameBufferRecord.height = 480;
        frameBufferRecord.type = RasterTypeCamera;
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(frame, nullptr);
    }

    void TearDown() override
    {
        if (camera) {
            CameraDestroy(camera);
        }
        if (frame) {
            FrameDestroy(frame);
        }
        EngineStop();
        EngineClose();
        EngineTerm();
        ErrorTake();
    }

    // Attaches the camera to its Frame, turned and moved away from the world axes, and syncs.
    void Place(float wx = 1.0f, float wy = 1.0f)
    {
        const Vector z = {0, 0, 1}, x = {1, 0, 0}, position = {1, -2, 3};
        FrameRotate(frame, &z, 30.0f, CombineReplace);
        FrameRotate(frame, &x, -20.0f, CombinePostConcat);
        FrameTranslate(frame, &position, CombinePostConcat);
        CameraSetFrame(camera, frame);
        ASSERT_EQ(CameraSetViewWindow(camera, wx, wy), camera);
        FrameSyncDirty();
    }

    // The world point at camera-space (X, Y, Z).
    Vector World(float x, float y, float z)
    {
        const Matrix *ltm = FrameGetLTM(frame);
        return VecAdd(ltm->pos, VecAdd(VecScale(ltm->right, x),
                                       VecAdd(VecScale(ltm->up, y), VecScale(ltm->at, z))));
    }
};

static void ExpectNear(const Vector &got, const Vector &want, float tolerance, const char *what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST_F(CameraTest, DefaultsAndAFrustumOnlyAfterASync)
{
    EXPECT_EQ(camera->object.object.type, ObjectTypeCamera);
    EXPECT_EQ(CameraGetProjection(camera), CameraPerspective);
    EXPECT_FLOAT_EQ(CameraGetNearClip(camera), 0.05f);
    EXPECT_FLOAT_EQ(CameraGetFarClip(camera), 10.0f);
    EXPECT_FLOAT_EQ(CameraGetFogDistance(camera), 5.0f);
    EXPECT_EQ(CameraGetViewWindow(camera), &camera->viewWindow);
    EXPECT_FLOAT_EQ(CameraGetViewWindow(camera)->x, 1.0f);
    EXPECT_FLOAT_EQ(CameraGetViewWindow(camera)->y, 1.0f);
    EXPECT_FLOAT_EQ(camera->recipViewWindow.x, 1.0f);
    EXPECT_FLOAT_EQ(CameraGetViewOffset(camera)->x, 0.0f);
    EXPECT_FLOAT_EQ(CameraGetViewOffset(camera)->y, 0.0f);
    EXPECT_EQ(CameraGetFrame(camera), nullptr);
    EXPECT_EQ(CameraGetRaster(camera), nullptr);
    EXPECT_EQ(CameraGetZRaster(camera), nullptr);
    EXPECT_EQ(CurrentGlobals->currentCamera, nullptr);

    const Vector origin = {0, 0, 0};
    CameraSetFrame(camera, frame);
    ExpectNear(camera->frustumCorners[4], origin, 0.0f, "no frustum before the sync");
    FrameSyncDirty();
    // At the origin looking along +z: far corner 0 is at (far, far, far).
    ExpectNear(camera->frustumCorners[4], {10, 10, 10}, 1e-5f, "far corner 0");
    ExpectNear(camera->frustumCorners[2], {-0.05f, -0.05f, 0.05f}, 1e-6f, "near corner 2");
}

// Depth = z shift + z scale / z (parallel: * z) takes the near plane to the device's near z
// plus a ten-thousandth of the range and the far plane to its far z minus as much.
TEST_F(CameraTest, DepthMappingFillsTheDeviceRangeJustInside)
{
    const struct {
        int32_t projection;
        float nearClip, farClip;
    } cases[] = {{CameraPerspective, 0.05f, 10.0f},
                 {CameraPerspective, 0.1f, 10.0f},
                 {CameraPerspective, 1.0f, 1000.0f},
                 {CameraParallel, 0.5f, 20.0f}};
    for (const auto &c : cases) {
        ASSERT_EQ(CameraSetProjection(camera, c.projection), camera);
        ASSERT_EQ(CameraSetFarClip(camera, c.farClip), camera);
        ASSERT_EQ(CameraSetNearClip(camera, c.nearClip), camera);
        const bool perspective = c.projection == CameraPerspective;
        const double n = perspective ? 1.0 / c.nearClip : c.nearClip;
        const double f = perspective ? 1.0 / c.farClip : c.farClip;
        // Within float precision of the 65535-wide range.
        EXPECT_NEAR(camera->zShift + camera->zScale * n, -6.5535, 1e-2) << c.nearClip;
        EXPECT_NEAR(camera->zShift + camera->zScale * f, -65528.4465, 1e-2) << c.farClip;
    }
}

// Screen x = x'/z', y = y'/z' with (x', y', z') the view matrix's image of a world point.
TEST_F(CameraTest, ViewMatrixMapsTheAxisToTheCentreAndTheWindowEdgesToTheBorders)
{
    const float wx = 0.5f, wy = 0.375f;
    Place(wx, wy);
    const struct {
        float x, y;   // camera space, in units of the view window at depth z
        float screenX, screenY;
    } cases[] = {{0, 0, 0.5f, 0.5f},  {1, 0, 0.0f, 0.5f},  {-1, 0, 1.0f, 0.5f},
                 {0, 1, 0.5f, 0.0f},  {0, -1, 0.5f, 1.0f}, {1, 1, 0.0f, 0.0f},
                 {-1, -1, 1.0f, 1.0f}, {0.5f, 0, 0.25f, 0.5f}};
    for (const float z : {0.05f, 1.0f, 7.0f}) {
        for (const auto &c : cases) {
            const Vector w = World(c.x * wx * z, c.y * wy * z, z);
            Vector v;
            TransformPoints(&v, &w, 1, CameraGetViewMatrix(camera));
            EXPECT_NEAR(v.z, z, 1e-4f);
            EXPECT_NEAR(v.x / v.z, c.screenX, 1e-4f) << c.x << "," << c.y << " at " << z;
            EXPECT_NEAR(v.y / v.z, c.screenY, 1e-4f) << c.x << "," << c.y << " at " << z;
        }
    }
    EXPECT_EQ(CameraGetViewMatrix(camera)->flags, 0u);
}

// Per projection (and with an offset eye): every corner lies on its three planes, every normal
// is a unit vector pointing away from the centre, and the box bounds the corners.
TEST_F(CameraTest, FrustumPlanesPassThroughTheirCornersAndFaceOutwards)
{
    const int cornersOfPlane[6][4] = {{4, 5, 6, 7}, {0, 1, 2, 3}, {1, 2, 5, 6},
                                      {0, 1, 4, 5}, {0, 3, 4, 7}, {2, 3, 6, 7}};
    const struct {
        int32_t projection;
        float offsetX, offsetY;
    } cases[] = {{CameraPerspective, 0, 0},
                 {CameraPerspective, 0.2f, -0.1f},
                 {CameraParallel, 0.2f, 0.1f},
                 {CameraParallel, 0, 0}};
    for (const auto &c : cases) {
        ASSERT_EQ(CameraSetProjection(camera, c.projection), camera);
        ASSERT_EQ(CameraSetViewOffset(camera, c.offsetX, c.offsetY), camera);
        Place(0.6f, 0.4f);
        const Vector *corners = camera->frustumCorners;
        Vector centre = {0, 0, 0};
        for (int i = 0; i < 8; ++i) {
            centre = VecAdd(centre, VecScale(corners[i], 0.125f));
        }
        for (int p = 0; p < 6; ++p) {
            const FrustumPlane &plane = camera->frustumPlanes[p];
            EXPECT_NEAR(VecLength(&plane.normal), 1.0f, 2e-3f) << "plane " << p;
            EXPECT_LT(VecDot(plane.normal, centre), plane.distance) << "plane " << p;
            for (int k = 0; k < 4; ++k) {
                const Vector &corner = corners[cornersOfPlane[p][k]];
                EXPECT_NEAR(VecDot(plane.normal, corner), plane.distance, 2e-3f)
                    << "plane " << p << " corner " << cornersOfPlane[p][k];
            }
            const float components[3] = {plane.normal.x, plane.normal.y, plane.normal.z};
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(plane.closest[i], std::signbit(components[i]) ? 0 : 1);
            }
        }
        const BBox &box = camera->frustumBox;
        for (int i = 0; i < 8; ++i) {
            EXPECT_LE(corners[i].x, box.sup.x);
            EXPECT_GE(corners[i].x, box.inf.x);
            EXPECT_LE(corners[i].z, box.sup.z);
            EXPECT_GE(corners[i].z, box.inf.z);
        }
    }
    // Parallel without an offset: the window is the same at every depth.
    ExpectNear(VecSub(camera->frustumCorners[4], camera->frustumCorners[0]),
               VecScale(FrameGetLTM(frame)->at, 10.0f - 0.05f), 1e-4f, "parallel edge");
}

TEST_F(CameraTest, PixelRaysRunBetweenTheCornersOfTheirPixel)
{
    Place(0.5f, 0.375f);
    CameraSetRaster(camera, frameBuffer);
    const struct {
        float x, y;
        Vector start, end;
    } cases[] = {
        {0, 0, camera->frustumCorners[0], camera->frustumCorners[4]},
        {640, 480, camera->frustumCorners[2], camera->frustumCorners[6]},
        {640, 0, camera->frustumCorners[1], camera->frustumCorners[5]},
        {320, 240, World(0, 0, 0.05f), World(0, 0, 10.0f)},
    };
    for (const auto &c : cases) {
        PickLine line = {};
        const Vector2 pixel = {c.x, c.y};
        ASSERT_EQ(CameraPixelRay(camera, &line, &pixel), camera);
        ExpectNear(line.start, c.start, 1e-5f, "start");
        ExpectNear(line.end, c.end, 1e-4f, "end");
    }

    // Without a frame buffer there are no pixels.
    CameraSetRaster(camera, nullptr);
    PickLine line = {};
    const Vector2 pixel = {0, 0};
    EXPECT_EQ(CameraPixelRay(camera, &line, &pixel), nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
}

TEST_F(CameraTest, ANewViewWindowReachesTheFrustumAtTheNextBeginUpdate)
{
    Place();
    const Vector before = camera->frustumCorners[4];
    ASSERT_EQ(CameraSetViewWindow(camera, 0.5f, 0.25f), camera);
    EXPECT_FLOAT_EQ(camera->recipViewWindow.y, 4.0f);
    EXPECT_TRUE(FrameIsDirty(frame));
    ExpectNear(camera->frustumCorners[4], before, 0.0f, "unchanged until the update");

    ASSERT_EQ(CameraBeginUpdate(camera), camera);
    EXPECT_FALSE(FrameDirtyAtBeginSlot);   // synchronised before the driver is called
    EXPECT_EQ(CurrentAtBeginSlot, camera);
    ExpectNear(camera->frustumCorners[4], World(0.5f * 10, 0.25f * 10, 10), 1e-4f, "far corner 0");
    ASSERT_EQ(CameraEndUpdate(camera), camera);
}

TEST_F(CameraTest, UpdatesClearsAndShowsGoThroughTheDriver)
{
    Place();
    // Begin: current from the start, also when the driver fails.
    SlotAnswer[DrvBeginCameraUpdate] = 0;
    EXPECT_EQ(CameraBeginUpdate(camera), nullptr);
    EXPECT_EQ(CurrentGlobals->currentCamera, camera);
    SlotAnswer[DrvBeginCameraUpdate] = 1;
    EXPECT_EQ(CameraBeginUpdate(camera), camera);
    ASSERT_EQ(SlotCalls[DrvBeginCameraUpdate].size(), 2u);
    EXPECT_EQ(SlotCalls[DrvBeginCameraUpdate][1].out, nullptr);
    EXPECT_EQ(SlotCalls[DrvBeginCameraUpdate][1].in, camera);
    EXPECT_EQ(SlotCalls[DrvBeginCameraUpdate][1].value, 0);

    // End: a failure leaves the camera current.
    SlotAnswer[DrvEndCameraUpdate] = 0;
    EXPECT_EQ(CameraEndUpdate(camera), nullptr);
    EXPECT_EQ(CurrentGlobals->currentCamera, camera);
    SlotAnswer[DrvEndCameraUpdate] = 1;
    EXPECT_EQ(CameraEndUpdate(camera), camera);
    EXPECT_EQ(CurrentGlobals->currentCamera, nullptr);
    EXPECT_EQ(SlotCalls[DrvEndCameraUpdate].back().in, camera);

    const uint8_t colour[4] = {64, 64, 64, 0};
    const RGBA *rgba = reinterpret_cast<const RGBA *>(colour);
    EXPECT_EQ(CameraClear(camera, rgba, CameraClearImage | CameraClearZ), camera);
    ASSERT_EQ(SlotCalls[DrvClearCamera].size(), 1u);
    EXPECT_EQ(SlotCalls[DrvClearCamera][0].out, camera);
    EXPECT_EQ(SlotCalls[DrvClearCamera][0].in, colour);
    EXPECT_EQ(SlotCalls[DrvClearCamera][0].value, 3);
    SlotAnswer[DrvClearCamera] = 0;
    EXPECT_EQ(CameraClear(camera, rgba, CameraClearImage), nullptr);

    // Show presents the frame buffer and is the resource arena's frame boundary.
    EXPECT_EQ(CameraShowRaster(camera, &window, 0), nullptr);   // no frame buffer
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    CameraSetRaster(camera, frameBuffer);
    ResourceArenaGlobals *arena = ResourceArenaGetGlobals();
    ASSERT_NE(arena, nullptr);
    const ListLink *olderBefore = arena->older;
    EXPECT_EQ(CameraShowRaster(camera, &window, 7), camera);
    EXPECT_NE(arena->older, olderBefore);
    ASSERT_EQ(SlotCalls[DrvPresentRaster].size(), 1u);
    EXPECT_EQ(SlotCalls[DrvPresentRaster][0].out, frameBuffer);
    EXPECT_EQ(SlotCalls[DrvPresentRaster][0].in, &window);
    EXPECT_EQ(SlotCalls[DrvPresentRaster][0].value, 7);
    SlotAnswer[DrvPresentRaster] = 0;
    EXPECT_EQ(CameraShowRaster(camera, &window, 0), nullptr);
}

TEST_F(CameraTest, TheNullDriverAcceptsTheUpdateAndDrawsNothing)
{
    CurrentGlobals->driverFunctions.slots[DrvBeginCameraUpdate] = nullDriverBegin;
    EXPECT_EQ(CameraBeginUpdate(camera), camera);
    EXPECT_EQ(CurrentGlobals->currentCamera, camera);
}

// Mended: a zero near clip, a far clip at or before the near one, or a zero view window (a
// minimised window gives one) made infinite or undefined matrices.
TEST_F(CameraTest, SettersRefuseWhatWouldMakeTheViewInfinite)
{
    Place();
    CameraSetRaster(camera, frameBuffer);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char *what;
        Camera *(*set)(Camera *camera, float a, float b);
        float a, b;
    } cases[] = {
        {"near 0", [](Camera *c, float a, float) { return CameraSetNearClip(c, a); }, 0, 0},
        {"near -1", [](Camera *c, float a, float) { return CameraSetNearClip(c, a); }, -1, 0},
        {"near = far", [](Camera *c, float a, float) { return CameraSetNearClip(c, a); }, 10, 0},
        {"near > far", [](Camera *c, float a, float) { return CameraSetNearClip(c, a); }, 11, 0},
        {"near NaN", [](Camera *c, float a, float) { return CameraSetNearClip(c, a); }, nan, 0},
        {"far = near", [](Camera *c, float a, float) { return CameraSetFarClip(c, a); }, 0.05f, 0},
        {"far < near", [](Camera *c, float a, float) { return CameraSetFarClip(c, a); }, 0.01f, 0},
        {"far -5", [](Camera *c, float a, float) { return CameraSetFarClip(c, a); }, -5, 0},
        {"far inf", [](Camera *c, float a, float) { return CameraSetFarClip(c, a); }, inf, 0},
        {"window 0 x", CameraSetViewWindow, 0, 1},
        {"window 0 y", CameraSetViewWindow, 1, 0},
        {"window 0 0", CameraSetViewWindow, 0, 0},
        {"window -1", CameraSetViewWindow, -1, 1},
        {"window inf", CameraSetViewWindow, inf, 1},
        {"window NaN", CameraSetViewWindow, 1, nan},
        {"window tiny", CameraSetViewWindow, 1e-45f, 1},   // 1/x is infinite
        {"offset NaN", CameraSetViewOffset, nan, 0},
        {"projection 0", [](Camera *c, float, float) { return CameraSetProjection(c, 0); }, 0, 0},
        {"projection 3", [](Camera *c, float, float) { return CameraSetProjection(c, 3); }, 0, 0},
    };
    std::vector<unsigned char> before(sizeof(Camera));
    std::memcpy(before.data(), camera, sizeof(Camera));
    for (const auto &c : cases) {
        EXPECT_EQ(c.set(camera, c.a, c.b), nullptr) << c.what;
        EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument) << c.what;
        EXPECT_EQ(std::memcmp(before.data(), camera, sizeof(Camera)), 0) << c.what;
        EXPECT_FALSE(FrameIsDirty(frame)) << c.what;
    }
    FrameSyncDirty();
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(std::isfinite(camera->frustumCorners[i].x));
    }

    // What a camera may be given still works, in an order that keeps near before far.
    EXPECT_EQ(CameraSetFarClip(camera, 100.0f), camera);
    EXPECT_EQ(CameraSetNearClip(camera, 20.0f), camera);
    EXPECT_EQ(CameraSetViewWindow(camera, 0.01f, 2.0f), camera);
    EXPECT_TRUE(FrameIsDirty(frame));
    EXPECT_FLOAT_EQ(CameraGetNearClip(camera), 20.0f);
    EXPECT_FLOAT_EQ(CameraGetFarClip(camera), 100.0f);
}

// Mended: destroying the current camera left a dangling current camera.
TEST_F(CameraTest, DestroyingTheCurrentCameraClearsIt)
{
    Place();
    ASSERT_EQ(CameraBeginUpdate(camera), camera);
    EXPECT_EQ(CurrentGlobals->currentCamera, camera);
    EXPECT_EQ(CameraDestroy(camera), 1);
    camera = nullptr;
    EXPECT_EQ(CurrentGlobals->currentCamera, nullptr);
    EXPECT_EQ(RenderStateSet(0, nullptr), 0);   // no camera to render into
    EXPECT_EQ(ErrorTake().code, ErrorNoCamera);
    int attached = 0;
    FrameForAllObjects(frame, [](FramedObject *object, void *count) -> FramedObject * {
        ++*static_cast<int *>(count);
        return object;
    }, &attached);
    EXPECT_EQ(attached, 0);
    const Vector step = {1, 0, 0};
    FrameTranslate(frame, &step, CombinePostConcat);
    FrameSyncDirty();   // nothing left to tell
}

// Mended with frames: a Camera on a destroyed Frame was left pointing at it.
TEST_F(CameraTest, ACameraOnADestroyedFrameIsDetached)
{
    Place();
    FrameDestroy(frame);
    frame = FrameCreate();
    EXPECT_EQ(CameraGetFrame(camera), nullptr);
    EXPECT_EQ(camera->object.frameLink.next, nullptr);
    CameraSetFrame(camera, frame);
    FrameSyncDirty();
    ExpectNear(camera->frustumCorners[4], {10, 10, 10}, 1e-5f, "far corner 0 at the origin");
}

TEST_F(CameraTest, ExtensionsAreBuiltAfterTheObjectAndTornDownBeforeItsRelease)
{
    EXPECT_GE(CameraSliceOffset, int32_t(sizeof(Camera)));
    EXPECT_GE(FrameSliceOffset, int32_t(sizeof(Frame)));
    CamerasConstructed = CamerasDestructed = FramesConstructed = FramesDestructed = 0;
    ConstructedAfterOwnFields = SliceIntactAtDestruction = true;
    std::vector<Camera *> cameras;
    std::vector<Frame *> frames;
    const int count = 60;   // more than one pool block of each
    for (int i = 0; i < count; ++i) {
        cameras.push_back(CameraCreate());
        frames.push_back(FrameCreate());
        ASSERT_NE(cameras.back(), nullptr);
        ASSERT_NE(frames.back(), nullptr);
        EXPECT_TRUE(SliceFilled(cameras.back(), CameraSliceOffset));
        EXPECT_TRUE(SliceFilled(frames.back(), FrameSliceOffset));
    }
    for (int i = 0; i < count; ++i) {
        CameraDestroy(cameras[i]);
        FrameDestroy(frames[i]);
    }
    EXPECT_EQ(CamerasConstructed, count);
    EXPECT_EQ(CamerasDestructed, count);
    EXPECT_EQ(FramesConstructed, count);
    EXPECT_EQ(FramesDestructed, count);
    EXPECT_TRUE(ConstructedAfterOwnFields);
    EXPECT_TRUE(SliceIntactAtDestruction);
}
