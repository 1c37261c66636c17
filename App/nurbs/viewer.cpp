// The viewer's event handler and its life: defaults, its plugins, start-up (engine, camera, the
// environment texture, start-up list), the frame (clear, camera update, present) and shutdown. The other
// scene objects join start-up, frame and shutdown as the engine grows them.
#include "App/nurbs/viewer.h"

#include "App/nurbs/loader.h"
#include "App/nurbs/scene.h"
#include "App/skel/platform.h"
#include "App/skel/skeleton.h"
#include "engine/core/arena.h"
#include "engine/core/camera.h"
#include "engine/core/colour.h"
#include "engine/image/image.h"
#include "engine/image/texture.h"
#include "engine/plugins/collision.h"
#include "engine/plugins/logo.h"
#include "engine/plugins/matfx.h"
#include "engine/world/worldplugin.h"

ViewerFrameCount ViewerFrames;
ViewerSceneObjects ViewerScene;

// The grey behind everything the viewer draws.
static const RGBA ViewerBackground = {64, 64, 64, 0};
// The camera's view window (its half-width at distance 1) and the aspect ratio full-screen
// modes are given.
constexpr float ViewerViewWindow = 0.5f;
constexpr float ViewerAspectRatio = 4.0f / 3.0f;
// The resource arena's region: room for the instance caches of every patch a scene holds (a
// two-sided 49 x 49 patch takes about 295 KB), so that a steady scene re-instances nothing.
// Only the pages caches touch are committed.
constexpr size_t ViewerArenaBytes = 32u * 1024 * 1024;

EventResult ViewerEventHandler(int32_t code, void *payload)
{
    switch (code) {
    case EventFileLoad:
        return EventResult(OpenSurfaceFile(static_cast<const char *>(payload)));
    case EventAttachPlugins:
        return EventResult(ViewerAttachPlugins());
    case EventInitialiseEngine:
        return EventResult(ViewerStart(payload));
    case EventTerminateEngine:
        ViewerStop();
        return EventHandled;
    case EventInitialise:
        return EventResult(ViewerSetDefaults());
    case EventIdle:
        ViewerFrame();
        return EventHandled;
    case EventCameraSize:
        ResizeCamera(ViewerScene.camera, static_cast<CameraSizeRect *>(payload), ViewerViewWindow,
                     ViewerAspectRatio);
        return EventHandled;
    default:
        return EventNotHandled;
    }
}

int32_t ViewerSetDefaults()
{
    if (!SkeletonSetDefaults()) {
        return 0;
    }
    if (Skeleton.clientWidth == 0) {
        Skeleton.clientWidth = 640;
    }
    if (Skeleton.clientHeight == 0) {
        Skeleton.clientHeight = 480;
    }
    Skeleton.windowTitle = "CV3 NURBS Demo";
    Skeleton.maxFrameRate = 120;
    ResourceArenaSetSize(ViewerArenaBytes);   // read when the engine starts
    return 1;
}

// The world plugin first, then collision and the material effects; the logo stays last. Stops
// at the first that fails.
int32_t ViewerAttachPlugins()
{
    return WorldPluginAttach() && CollisionPluginAttach() && MatFxPluginAttach() &&
           LogoPluginAttach();
}

// The camera with frame buffer and z buffer at the client size, clipped to 0.1 .. 10.
static int32_t ViewerCreateCamera()
{
    Camera *camera = CreateCameraWithRasters(Skeleton.clientWidth, Skeleton.clientHeight, 1);
    if (!camera) {
        return 0;
    }
    ViewerScene.camera = camera;
    return CameraSetNearClip(camera, 0.1f) && CameraSetFarClip(camera, 10.0f);
}

// Where the viewer's textures are, and the environment map every patch's highlight uses, read
// with linear filtering.
static int32_t ViewerReadSpecular()
{
    char *path = MakePlatformPath("models/textures/");
    const char *set = path ? ImageSetPath(path) : nullptr;
    FreePlatformPath(path);
    if (!set) {
        return 0;
    }
    Texture *specular = TextureRead("specular", nullptr);
    if (!specular) {
        return 0;
    }
    ViewerScene.specular = specular;
    return TextureSetFilterMode(specular, 2) != nullptr;
}

int32_t ViewerStart(void *window)
{
    if (!SkeletonStartEngine(window)) {
        ShowErrorMessage("Error initializing Corvel.");
        return 0;
    }
    if (!ViewerCreateCamera()) {
        ShowErrorMessage("Cannot create camera.");
        return 0;
    }
    // The Clump of this step joins it with the scene objects.
    if (!ViewerReadSpecular()) {
        ShowErrorMessage("Cannot create clump.");
        return 0;
    }
    LoadStartupList();
    return 1;
}

void ViewerStop()
{
    DestroyAllSurfaces();
    if (ViewerScene.specular) {
        TextureDestroy(ViewerScene.specular);
        ViewerScene.specular = nullptr;
    }
    DestroyCameraWithRasters(ViewerScene.camera);
    ViewerScene.camera = nullptr;
    SkeletonStopEngine();
}

// Frames of the last full second, for the frame-rate read-out.
static void ViewerCountFrame()
{
    const uint64_t now = ReadTimeMs();
    if (ViewerFrames.referenceTime == 0) {
        ViewerFrames.referenceTime = now;
    }
    if (now > ViewerFrames.referenceTime + 1000) {
        ViewerFrames.displayedRate = ViewerFrames.frames;
        ViewerFrames.frames = 0;
        ViewerFrames.referenceTime = now;
    }
}

void ViewerFrame()
{
    ViewerCountFrame();
    if (Patches.rebuildPending) {
        RebuildScene();
        Patches.rebuildPending = 0;
    }
    Camera *camera = ViewerScene.camera;
    if (camera) {
        CameraClear(camera, &ViewerBackground, CameraClearImage | CameraClearZ);
        if (CameraBeginUpdate(camera)) {
            CameraEndUpdate(camera);
        }
    }
    // Also when the update could not begin: the cleared frame buffer is shown.
    PresentCamera(camera);
    ++ViewerFrames.frames;
}
