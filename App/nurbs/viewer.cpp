// The viewer's event handler and its life: defaults, its plugins, start-up (engine, World,
// lights, camera, the environment texture, Clump, menu and its entries, start-up list), the frame
// (rebuild after loading, clear, every patch drawn, the menu, a requested screenshot, present),
// the registration of the controls' input handlers, the following of changed files, and
// shutdown in the reverse order.
#include "App/nurbs/viewer.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "App/nurbs/controls.h"
#include "App/nurbs/datafolder.h"
#include "App/nurbs/history.h"
#include "App/nurbs/loader.h"
#include "App/nurbs/overlays.h"
#include "App/nurbs/saving.h"
#include "App/nurbs/scene.h"
#include "App/nurbs/statistics.h"
#include "App/nurbs/surface/nurbssurface.h"
#include "App/nurbs/tessellate.h"
#include "App/skel/menu.h"
#include "App/skel/platform.h"
#include "App/skel/skeleton.h"
#include "engine/core/arena.h"
#include "engine/core/camera.h"
#include "engine/core/colour.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/image/image.h"
#include "engine/image/texture.h"
#include "engine/plugins/collision.h"
#include "engine/plugins/logo.h"
#include "engine/plugins/matfx.h"
#include "engine/core/engine.h"
#include "engine/core/renderstate.h"
#include "engine/world/atomic.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "engine/plugins/worldattach.h"

ViewerSceneObjects ViewerScene;

// The grey behind everything the viewer draws, and the menu's text on it.
static const RGBA ViewerBackground = {64, 64, 64, 0};
static const RGBA ViewerMenuInk = {200, 200, 200, 255};
// Where the model sits in front of the camera after every load.
static const Vector ViewerClumpPosition = {0.0f, 0.0f, 3.0f};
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
    case EventFileChanged:
        ViewerFollowChangedFile(static_cast<const char *>(payload));
        return EventHandled;
    case EventAttachInput:
        RegisterInputHandler(InputKeyboard, ViewerKeyHandler);
        RegisterInputHandler(InputMouse, ViewerMouseHandler);
        return EventHandled;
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
    case EventActivate:
        // Once the focus is in another window no button-up need arrive (SDL promises none on
        // X): the gestures end here as their button-ups would end them.
        if (payload && *static_cast<const int32_t *>(payload) == 0) {
            ViewerEndGestures();
        }
        return EventNotHandled;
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

// The World of the scene, the box every object stays in.
static int32_t ViewerCreateWorld()
{
    const BBox box = {{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}};
    PatchScene.world = WorldCreate(&box);
    return PatchScene.world != nullptr;
}

static int32_t ViewerCreateAmbientLight()
{
    Light *light = LightCreate(LightAmbient);
    if (!light) {
        return 0;
    }
    ViewerScene.ambient = light;
    const LightColour dim = {0.3f, 0.3f, 0.3f, 1.0f};
    LightSetColour(light, &dim);
    return WorldAddLight(PatchScene.world, light) != nullptr;
}

// The directional light, from above left and in front, on a Frame of its own, which the
// patches' environment map follows.
static int32_t ViewerCreateMainLight()
{
    Light *light = LightCreate(LightDirectional);
    if (!light) {
        return 0;
    }
    Frame *frame = FrameCreate();
    if (!frame) {
        LightDestroy(light);
        return 0;
    }
    const LightColour bright = {0.7f, 0.7f, 0.7f, 1.0f};
    LightSetColour(light, &bright);
    const Vector xAxis = {1.0f, 0.0f, 0.0f};
    const Vector yAxis = {0.0f, 1.0f, 0.0f};
    FrameRotate(frame, &xAxis, 30.0f, CombineReplace);
    FrameRotate(frame, &yAxis, 30.0f, CombinePostConcat);
    LightSetFrame(light, frame);
    ViewerScene.mainLight = light;
    PatchScene.lightFrame = frame;
    return WorldAddLight(PatchScene.world, light) != nullptr;
}

// The camera with frame buffer and z buffer at the client size, clipped to 0.1 .. 10, in the
// World.
static int32_t ViewerCreateCamera()
{
    Camera *camera = CreateCameraWithRasters(Skeleton.clientWidth, Skeleton.clientHeight, 1);
    if (!camera) {
        return 0;
    }
    ViewerScene.camera = camera;
    ControlsView = ViewerControlsView{camera, UpdateViewDirection};
    return CameraSetNearClip(camera, 0.1f) && CameraSetFarClip(camera, 10.0f) &&
           WorldAddCamera(PatchScene.world, camera);
}

// Where the viewer's textures are, and the environment map every patch's highlight uses, read
// with linear filtering.
static int32_t ViewerReadSpecular()
{
    char *path = MakePlatformPath(ViewerTextureFolder());
    const char *set = path ? ImageSetPath(path) : nullptr;
    FreePlatformPath(path);
    if (!set) {
        return 0;
    }
    Texture *specular = TextureRead("specular", nullptr);
    if (!specular) {
        return 0;
    }
    PatchScene.specular = specular;
    return TextureSetFilterMode(specular, 2) != nullptr;
}

// The Clump every patch hangs below, on its own Frame in front of the camera, in the World.
static int32_t ViewerCreateClump()
{
    Clump *clump = ClumpCreate();
    if (!clump) {
        return 0;
    }
    Frame *frame = FrameCreate();
    if (!frame) {
        ClumpDestroy(clump);
        return 0;
    }
    FrameTranslate(frame, &ViewerClumpPosition, CombineReplace);
    ClumpSetFrame(clump, frame);
    PatchScene.clump = clump;
    return WorldAddClump(PatchScene.world, clump) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// The menu's entries: resolutions, re-tessellation and sidedness, enabled once a scene is
// loaded. With no patch selected they act on every patch.

static int32_t ViewerMenuSceneLoaded(int32_t query)
{
    return query == MenuQueryEnabled ? ViewerSettings.sceneLoaded : 1;
}

static int32_t ViewerMenuUVRes(int32_t query)
{
    if (query == MenuQueryEnabled) {
        return ViewerSettings.sceneLoaded;
    }
    ViewerSettings.uRes = ViewerSettings.uvRes;
    ViewerSettings.vRes = ViewerSettings.uvRes;
    return 1;
}

// The patches R and T act on: the selected one alone, else the whole list.
static NurbsSurface *ViewerMenuFirstTarget()
{
    return ViewerSelection.patch ? ViewerSelection.patch : Patches.head;
}

static NurbsSurface *ViewerMenuNextTarget(NurbsSurface *patch)
{
    return ViewerSelection.patch ? nullptr : patch->next;
}

// Patches whose geometry was lost on the way (no memory) are told about together.
static int32_t ViewerMenuRetessellate(int32_t query)
{
    if (query == MenuQueryEnabled) {
        return ViewerSettings.sceneLoaded;
    }
    int32_t failed = 0;
    for (NurbsSurface *patch = ViewerMenuFirstTarget(); patch;
         patch = ViewerMenuNextTarget(patch)) {
        failed += patch->atomic &&
                  !RetessellatePatch(patch, ViewerSettings.uRes, ViewerSettings.vRes);
    }
    ReportUntessellatedPatches(failed);
    return 1;
}

static int32_t ViewerMenuTwoSided(int32_t query)
{
    if (query == MenuQueryEnabled) {
        return ViewerSettings.sceneLoaded;
    }
    int32_t failed = 0;
    for (NurbsSurface *patch = ViewerMenuFirstTarget(); patch;
         patch = ViewerMenuNextTarget(patch)) {
        failed += patch->atomic && !ToggleTwoSided(patch);
    }
    ReportUntessellatedPatches(failed);
    return 1;
}

// "Normals scale" matters only while the normals are drawn.
static int32_t ViewerMenuNormalsScale(int32_t query)
{
    return query == MenuQueryEnabled ? ViewerSettings.sceneLoaded && ViewerSettings.normals
                                     : 1;
}

// The menu in the statistics' colours; its entries' registration results do not stop the
// start (an entry that cannot be added is only missing from the menu).
static int32_t ViewerOpenMenu()
{
    if (!MenuOpen(1, &ViewerMenuInk, &ViewerBackground)) {
        return 0;
    }
    ViewerScene.menuOpen = 1;
    MenuAddInt("U-res", &ViewerSettings.uRes, ViewerMenuSceneLoaded, 3, 49, 2, nullptr);
    MenuAddInt("V-res", &ViewerSettings.vRes, ViewerMenuSceneLoaded, 3, 49, 2, nullptr);
    MenuAddInt("UV-res", &ViewerSettings.uvRes, ViewerMenuUVRes, 3, 49, 2, nullptr);
    MenuAddAction("Re-tessellate_R", ViewerMenuRetessellate);
    MenuAddAction("Two-sided patch_T", ViewerMenuTwoSided);
    MenuAddSeparator();
    MenuAddToggle("Wire-frame_W", &ViewerSettings.wireFrame, ViewerMenuSceneLoaded);
    MenuAddToggle("Depth cue_D", &ViewerSettings.depthCue, ViewerMenuSceneLoaded);
    MenuAddToggle("Normals_N", &ViewerSettings.normals, ViewerMenuSceneLoaded);
    MenuAddFloat("Normals scale", &ViewerSettings.normalsScale, ViewerMenuNormalsScale, 0.01f,
                 1.0f, 0.01f);
    MenuAddSeparator();
    MenuAddToggle("Patch preview_P", &ViewerSettings.patchPreview, ViewerMenuSceneLoaded);
    MenuAddSeparator();
    // The frame rate can be shown before anything is loaded.
    MenuAddToggle("FPS_F", &ViewerSettings.fpsDisplay, nullptr);
    return 1;
}

int32_t ViewerStart(void *window)
{
    if (!SkeletonStartEngine(window)) {
        // A user who left the device dialog with EXIT asked to end; nothing went wrong.
        if (!SkeletonDeviceSelectionCancelled()) {
            ShowErrorMessage("Error initializing Corvel.");
        }
        return 0;
    }
    struct Step {
        int32_t (*run)();
        const char *failure;
    };
    static const Step steps[] = {
        {StatisticsCreateCharset, "Cannot create raster charset."},
        {ViewerCreateWorld, "Cannot create world."},
        {ViewerCreateAmbientLight, "Cannot create ambient light."},
        {ViewerCreateMainLight, "Cannot create main light."},
        {ViewerCreateCamera, "Cannot create camera."},
        {[]() -> int32_t { return ViewerReadSpecular() && ViewerCreateClump(); },
         "Cannot create clump."},
    };
    for (const Step &step : steps) {
        if (!step.run()) {
            ShowErrorMessage(step.failure);
            return 0;
        }
    }
    UpdateViewDirection();
    if (!ViewerOpenMenu()) {
        ShowErrorMessage("Error initializing menu.");
        return 0;
    }
    if (PlatformReadsStartupList()) {
        LoadStartupList();
    }
    return 1;
}

static void ViewerDestroyLight(Light **slot)
{
    Light *light = *slot;
    if (!light) {
        return;
    }
    if (World *world = LightGetWorld(light)) {
        WorldRemoveLight(world, light);
    }
    Frame *frame = LightGetFrame(light);
    if (frame) {
        LightSetFrame(light, nullptr);
        FrameDestroy(frame);
    }
    LightDestroy(light);
    *slot = nullptr;
}

void ViewerStop()
{
    FreeOverlayBuffers();
    DestroyAllSurfaces();
    if (ViewerScene.menuOpen) {
        MenuClose();
        ViewerScene.menuOpen = 0;
    }
    if (PatchScene.clump) {
        if (ClumpGetWorld(PatchScene.clump)) {
            WorldRemoveClump(ClumpGetWorld(PatchScene.clump), PatchScene.clump);
        }
        ClumpDestroy(PatchScene.clump);
        PatchScene.clump = nullptr;
    }
    if (PatchScene.specular) {
        TextureDestroy(PatchScene.specular);
        PatchScene.specular = nullptr;
    }
    if (ViewerScene.camera) {
        if (World *world = CameraGetWorld(ViewerScene.camera)) {
            WorldRemoveCamera(world, ViewerScene.camera);
        }
        ControlsView = ViewerControlsView{};
        DestroyCameraWithRasters(ViewerScene.camera);
        ViewerScene.camera = nullptr;
    }
    ViewerDestroyLight(&ViewerScene.mainLight);
    PatchScene.lightFrame = nullptr;
    ViewerDestroyLight(&ViewerScene.ambient);
    if (PatchScene.world) {
        WorldDestroy(PatchScene.world);
        PatchScene.world = nullptr;
    }
    StatisticsDestroyCharset();
    SkeletonStopEngine();
}

void UpdateViewDirection()
{
    Frame *clumpFrame = PatchScene.clump ? ClumpGetFrame(PatchScene.clump) : nullptr;
    Frame *cameraFrame = ViewerScene.camera ? CameraGetFrame(ViewerScene.camera) : nullptr;
    if (!clumpFrame || !cameraFrame) {
        return;
    }
    Matrix inverse;
    MatrixSetIdentity(&inverse);
    MatrixInvert(&inverse, FrameGetLTM(clumpFrame));
    Vector eye;
    TransformPoints(&eye, &FrameGetLTM(cameraFrame)->pos, 1, &inverse);
    VecNormalize(&ViewerScene.viewDirection, &eye);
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

// With --watch, the files of the patches shown are the ones followed.
static void ViewerFollowShownFiles()
{
    if (!PlatformWatchesFiles()) {
        return;
    }
    std::vector<const char *> paths;
    for (const NurbsSurface *patch = Patches.head; patch; patch = patch->next) {
        if (patch->sourcePath) {
            paths.push_back(patch->sourcePath);
        }
    }
    PlatformWatchFiles(paths.data(), int32_t(paths.size()));
}

void ViewerFollowChangedFile(const char *path)
{
    if (!path) {
        return;
    }
    ViewerSelectionFollowList();
    // A file loaded twice has two patches; each is read anew.
    std::vector<NurbsSurface *> readFromIt;
    for (NurbsSurface *patch = Patches.head; patch; patch = patch->next) {
        if (patch->sourcePath && std::strcmp(patch->sourcePath, path) == 0) {
            readFromIt.push_back(patch);
        }
    }
    int32_t reloaded = 0;
    for (NurbsSurface *old : readFromIt) {
        NurbsSurface *fresh = ReloadPatchFile(old);
        if (!fresh) {
            break;   // refused (and told): the patches left stay as they were
        }
        ViewerPatchReplaced(old, fresh);
        ReleaseReplacedPatch(old);
        ++reloaded;
    }
    if (reloaded > 0) {
        char notice[StatisticsNoticeBytes];
        std::snprintf(notice, sizeof notice, "Reloaded %s", path);
        StatisticsNotice(notice, SaveNoticeMs);
    }
}

// After files were loaded: the new patches, shown from the front at the start position.
static void ViewerRebuild()
{
    RebuildScene();
    HistoryClear();
    ViewerFollowShownFiles();
    ViewerClearSelection();
    ViewerSettings.sceneLoaded = 1;
    // New patches are first seen shaded.
    ViewerSettings.wireFrame = 0;
    ViewerSettings.normals = 0;
    if (PatchScene.clump && ClumpGetFrame(PatchScene.clump)) {
        FrameTranslate(ClumpGetFrame(PatchScene.clump), &ViewerClumpPosition, CombineReplace);
    }
    UpdateViewDirection();
    Patches.rebuildPending = 0;
}

void RenderScene()
{
    const ViewerSettingsRecord &settings = ViewerSettings;
    NurbsSurface *selected = ViewerSelection.patch;
    if (!settings.wireFrame) {
        for (NurbsSurface *patch = Patches.head; patch; patch = patch->next) {
            if (patch->atomic) {
                AtomicDefaultRender(patch->atomic);
            }
        }
    }
    if (!settings.wireFrame && !settings.normals && !selected) {
        return;
    }
    // The lines are drawn in their vertex colours, untextured.
    RenderStateSet(RsTextureRaster, nullptr);
    const Vector *view = &ViewerScene.viewDirection;
    for (NurbsSurface *patch = Patches.head; patch; patch = patch->next) {
        if (patch == selected) {
            continue;
        }
        if (settings.wireFrame) {
            DrawWireFrame(patch, view);
        }
        if (settings.normals) {
            DrawNormals(patch, view);
        }
    }
    // The selected patch's lines go last, over the others.
    if (selected) {
        if (settings.wireFrame) {
            DrawWireFrame(selected, view);
        }
        if (settings.normals) {
            DrawNormals(selected, view);
        }
        if (!(settings.patchPreview && settings.wireFrame)) {
            DrawControlNet(selected);
        }
    }
}

void ViewerDrawFrame()
{
    Camera *camera = ViewerScene.camera;
    if (!camera) {
        return;
    }
    CameraClear(camera, &ViewerBackground, CameraClearImage | CameraClearZ);
    if (!CameraBeginUpdate(camera)) {
        return;
    }
    // The help pages take the place of the scene and its statistics.
    if (MenuGetMode() != MenuHelp) {
        RenderScene();
        DrawStatistics(camera);
    }
    MenuRender(camera, nullptr);
    CameraEndUpdate(camera);
}

void ViewerFrame()
{
    // The selection of a list released since (a failed load brings no rebuild) is not drawn.
    ViewerSelectionFollowList();
    ViewerCountFrame();
    if (Patches.rebuildPending) {
        ViewerRebuild();
    }
    ViewerDrawFrame();
    // Read before the presentation, which may leave the buffer undefined.
    TakeRequestedScreenshot(ViewerScene.camera);
    // Also when the update could not begin: the cleared frame buffer is shown.
    PresentCamera(ViewerScene.camera);
    ++ViewerFrames.frames;
}
