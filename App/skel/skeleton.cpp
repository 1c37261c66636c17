// Skeleton dispatcher: hands every event to the application first and applies the skeleton's
// default when the application answers EventNotHandled; the input-handler slots; the default
// engine start and stop sequences. Depends on the engine lifecycle, image formats and charset.
#include "App/skel/skeleton.h"

#include <cstring>

#include "App/skel/platform.h"
#include "engine/core/engine.h"
#include "engine/image/image.h"
#include "engine/image/imagemodules.h"
#include "engine/pipe/pipemodule.h"
#include "engine/image/imagereaders.h"
#include "engine/toolkits/charset.h"

SkeletonGlobals Skeleton = {"Corvel Application", 0, 0, 0, 0};

struct InputHandlerSlot {
    int32_t registered;
    EventHandler handler;
};

static InputHandlerSlot InputHandlers[3];

// The application's handler: set by its entry point, never reset by the defaults.
static EventHandler ApplicationHandler;

void SkeletonSetEventHandler(EventHandler handler)
{
    ApplicationHandler = handler;
}

// Cleared by "-vms" before start-up; read by device selection.
static int32_t ModeSelectionFlag = 1;

int32_t SkeletonModeSelectionFlag()
{
    return ModeSelectionFlag;
}

int32_t RegisterInputHandler(int32_t kind, EventHandler handler)
{
    if (kind < InputKeyboard || kind > InputOther) {
        return 0;
    }
    InputHandlers[kind] = InputHandlerSlot{1, handler};
    return 1;
}

static EventResult DispatchToInputHandler(int32_t kind, int32_t code, void *payload)
{
    const InputHandlerSlot &slot = InputHandlers[kind];
    if (!slot.registered || !slot.handler) {
        return EventNotHandled;
    }
    return slot.handler(code, payload);
}

EventResult DispatchKeyEvent(int32_t code, KeyEvent *key)
{
    return DispatchToInputHandler(InputKeyboard, code, key);
}

EventResult DispatchMouseEvent(int32_t code, void *payload)
{
    return DispatchToInputHandler(InputMouse, code, payload);
}

int32_t SkeletonSetDefaults()
{
    Skeleton = SkeletonGlobals{"Corvel Application", 0, 0, 0, 0};
    for (InputHandlerSlot &slot : InputHandlers) {
        slot = InputHandlerSlot{0, nullptr};
    }
    Platform.fullScreen = 0;
    Platform.lastMouseX = 0.0f;
    Platform.lastMouseY = 0.0f;
    Platform.lastFrameTime = 0;
    return 1;
}

// The image readers, "bmp" then "png": the newest registration is found first, so a texture
// name with both files along the path is read as png. "png" is not tried after a "bmp" failure.
static int32_t RegisterImageReaders()
{
    return ImageRegisterFormat("bmp", BmpRead, nullptr) &&
           ImageRegisterFormat("png", PngRead, nullptr);
}

int32_t SkeletonStartEngine(void *window)
{
    // The engine's image and pipeline subsystems take their places in the core order before
    // EngineInit.
    ImageProvideModules();
    PipelineProvideModules();
    SkeletonClearDeviceSelectionCancel();
    if (!EngineInit(nullptr, 0)) {
        return 0;
    }
    DispatchEvent(EventPostEngineInit, nullptr);
    // A failed attachment leaves the engine initialised; the process ends anyway.
    if (DispatchEvent(EventAttachPlugins, nullptr) == EventFailed) {
        return 0;
    }
    if (DispatchEvent(EventAttachInput, nullptr) == EventFailed) {
        return 0;
    }
    if (!EngineOpen(&window)) {
        EngineTerm();
        return 0;
    }
    if (DispatchEvent(EventSelectDevice, window) == EventFailed || !EngineStart()) {
        EngineClose();
        EngineTerm();
        return 0;
    }
    DispatchEvent(EventRegisterImageReaders, nullptr);
    if (!CharsetOpen()) {
        EngineStop();
        EngineClose();
        EngineTerm();
        return 0;
    }
    return 1;
}

void SkeletonStopEngine()
{
    CharsetClose();
    EngineStop();
    EngineClose();
    EngineTerm();
}

// Only the exact text "-vms" is the option: the comparison includes the terminator (and stops at
// the argument's own, which may come sooner).
static int32_t RecogniseOption(const char *argument)
{
    if (!argument || std::strcmp(argument, "-vms") != 0) {
        return 0;
    }
    ModeSelectionFlag = 0;
    return 1;
}

// Defaults, indexed by event code; a null entry means the event has no default.
typedef int32_t (*EventDefault)(void *payload);

static int32_t DefaultArgument(void *payload)
{
    DispatchEvent(EventFileLoad, payload);
    return 1;
}

static int32_t DefaultHandled(void *)
{
    return 1;
}

static int32_t DefaultRegisterImageReaders(void *)
{
    return RegisterImageReaders();
}

static int32_t DefaultInitialiseEngine(void *window)
{
    return SkeletonStartEngine(window);
}

static int32_t DefaultTerminateEngine(void *)
{
    SkeletonStopEngine();
    return 1;
}

static int32_t DefaultSelectDevice(void *)
{
    return SelectDevice(ModeSelectionFlag);
}

static int32_t DefaultInitialise(void *)
{
    return SkeletonSetDefaults();
}

static int32_t DefaultPreInitArgument(void *argument)
{
    return RecogniseOption(static_cast<const char *>(argument));
}

static const EventDefault EventDefaults[] = {
    nullptr,                       // EventCameraSize
    DefaultArgument,               // EventArgument
    nullptr,                       // EventFileLoad
    DefaultHandled,                // EventPostEngineInit
    nullptr,                       // EventAttachInput
    nullptr,                       // EventLeftButtonDown (mouse handler)
    nullptr,                       // EventLeftButtonUp
    nullptr,                       // EventMouseMove
    nullptr,                       // EventMouseWheel
    nullptr,                       // EventAttachPlugins
    DefaultRegisterImageReaders,   // EventRegisterImageReaders
    nullptr,                       // EventRightButtonDown
    nullptr,                       // EventRightButtonUp
    DefaultInitialiseEngine,       // EventInitialiseEngine
    DefaultTerminateEngine,        // EventTerminateEngine
    DefaultSelectDevice,           // EventSelectDevice
    DefaultInitialise,             // EventInitialise
    DefaultHandled,                // EventTerminate
    nullptr,                       // EventIdle
    nullptr,                       // EventKeyDown (keyboard handler)
    nullptr,                       // EventKeyUp
    nullptr,                       // EventQuit (the dispatcher sets the quit flag)
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,   // 22-27: not sent
    DefaultPreInitArgument,        // EventPreInitArgument
    nullptr,                       // EventActivate
    nullptr,                       // EventFileChanged
};

EventResult DispatchEvent(int32_t code, void *payload)
{
    EventResult result = ApplicationHandler ? ApplicationHandler(code, payload) : EventNotHandled;
    if (code == EventQuit) {
        Skeleton.quit = 1;
    }
    if (result != EventNotHandled) {
        return result;
    }
    const int32_t count = int32_t(sizeof(EventDefaults) / sizeof(EventDefaults[0]));
    if (code < 0 || code >= count || !EventDefaults[code]) {
        return EventNotHandled;
    }
    return EventDefaults[code](payload) ? EventHandled : EventFailed;
}
