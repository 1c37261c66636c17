// The viewer's event handler and its life: defaults, start-up (engine, start-up list), the frame
// and shutdown. The scene objects join start-up, frame and shutdown as the engine grows them.
#include "App/nurbs/viewer.h"

#include "App/nurbs/loader.h"
#include "App/nurbs/scene.h"
#include "App/skel/platform.h"
#include "App/skel/skeleton.h"

ViewerFrameCount ViewerFrames;

EventResult ViewerEventHandler(int32_t code, void *payload)
{
    switch (code) {
    case EventFileLoad:
        return EventResult(OpenSurfaceFile(static_cast<const char *>(payload)));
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
    return 1;
}

int32_t ViewerStart(void *window)
{
    if (!SkeletonStartEngine(window)) {
        ShowErrorMessage("Error initializing Corvel.");
        return 0;
    }
    LoadStartupList();
    return 1;
}

void ViewerStop()
{
    DestroyAllSurfaces();
    SkeletonStopEngine();
}

void ViewerFrame()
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
    if (Patches.rebuildPending) {
        RebuildScene();
        Patches.rebuildPending = 0;
    }
    PresentCamera(nullptr);
    ++ViewerFrames.frames;
}
