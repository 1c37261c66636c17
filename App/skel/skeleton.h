// Skeleton: the events between the platform layer and an application, their payloads and
// results, the dispatcher with its defaults, the input-handler slots, key translation, the
// default engine start and stop, and the camera utilities every application of the engine uses.
// The application hands the skeleton its event handler (SkeletonSetEventHandler) and starts the
// platform (PlatformRun, platform.h), which sends events through DispatchEvent,
// DispatchKeyEvent and DispatchMouseEvent.
#pragma once

#include <cstdint>

struct Camera;

enum EventResult : int32_t {
    EventFailed = 0,
    EventHandled = 1,
    EventNotHandled = 2,
};

enum SkeletonEvent : int32_t {
    EventCameraSize = 0,          // CameraSizeRect*; the handler may rewrite width and height
    EventArgument = 1,            // const char* argument
    EventFileLoad = 2,            // const char* path
    EventPostEngineInit = 3,
    EventAttachInput = 4,
    EventLeftButtonDown = 5,      // MouseEvent*
    EventLeftButtonUp = 6,
    EventMouseMove = 7,           // MouseEvent*
    EventMouseWheel = 8,          // int32_t*: 1 forward, 0 backward
    EventAttachPlugins = 9,
    EventRegisterImageReaders = 10,
    EventRightButtonDown = 11,    // MouseEvent*
    EventRightButtonUp = 12,
    EventInitialiseEngine = 13,   // the platform's window (SDL_Window*)
    EventTerminateEngine = 14,
    EventSelectDevice = 15,       // the platform's window
    EventInitialise = 16,
    EventTerminate = 17,
    EventIdle = 18,
    EventKeyDown = 19,            // KeyEvent*
    EventKeyUp = 20,              // KeyEvent*
    EventQuit = 21,
    EventPreInitArgument = 28,    // const char* argument
    EventActivate = 29,           // int32_t*: 1 active, 0 inactive
    EventFileChanged = 30,        // const char* path: a followed file changed on disk
};

// Payload of EventCameraSize.
struct CameraSizeRect {
    int32_t x, y, width, height;
};

struct KeyEvent {
    int32_t keyIndex;   // PC set-1 scan code, plus 0x80 for extended keys
    int32_t keyCode;    // KeyCode
};

struct MouseEvent {
    float x, y;         // client pixels
    float dx, dy;       // movement since the previous move; filled for moves only
    int32_t shift;      // filled for button-down events only
    int32_t control;
};

// Key codes: character keys give their printable character ('0'-'9', 'a'-'z', punctuation,
// ' ' for the space bar); the other keys have these codes.
enum KeyCode : int32_t {
    KeyEscape = 0x80,
    KeyF1 = 0x81,          // F1..F12 are 0x81..0x8C
    KeyF12 = 0x8C,
    KeyInsert = 0x8D,
    KeyDelete = 0x8E,
    KeyHome = 0x8F,
    KeyEnd = 0x90,
    KeyPageUp = 0x91,
    KeyPageDown = 0x92,
    KeyUp = 0x93,
    KeyDown = 0x94,
    KeyLeft = 0x95,
    KeyRight = 0x96,
    KeyPad0 = 0x97,
    KeyPadPoint = 0x98,
    KeyPad1 = 0x9A,
    KeyPad9 = 0x9B,
    KeyPad3 = 0x9C,
    KeyPad8 = 0x9D,
    KeyPad2 = 0x9E,
    KeyPad4 = 0x9F,
    KeyPad6 = 0xA0,
    KeyNumLock = 0xA1,
    KeyPadDivide = 0xA2,
    KeyPadMultiply = 0xA3,
    KeyPadMinus = 0xA4,
    KeyPadPlus = 0xA5,
    KeyPadEnter = 0xA6,
    KeyPad5 = 0xA7,
    KeyBackspace = 0xA8,
    KeyTab = 0xA9,
    KeyCapsLock = 0xAA,
    KeyEnter = 0xAB,
    KeyLeftShift = 0xAC,
    KeyRightShift = 0xAD,
    KeyLeftControl = 0xAE,
    KeyRightControl = 0xAF,
    KeyLeftAlt = 0xB0,
    KeyRightAlt = 0xB1,
    KeyNone = 0xFF,
};

// Written by the application while it handles EventInitialise; the quit flag is set by the
// dispatcher when EventQuit passes through it.
struct SkeletonGlobals {
    const char *windowTitle;
    int32_t clientWidth;      // 0 means unset
    int32_t clientHeight;
    int32_t maxFrameRate;     // frames per second; 0 means unlimited
    int32_t quit;
};

extern SkeletonGlobals Skeleton;

typedef EventResult (*EventHandler)(int32_t code, void *payload);

enum InputHandlerKind : int32_t {
    InputKeyboard = 0,
    InputMouse = 1,
    InputOther = 2,   // no event source of the platform layer feeds this kind
};

// The application's single event handler, which sees every event first and answers
// EventNotHandled for those it leaves to the skeleton's defaults. The application's entry point
// sets it before the platform starts (tests that stand in for an application set their own);
// with none set, every event takes its default.
void SkeletonSetEventHandler(EventHandler handler);

EventResult DispatchEvent(int32_t code, void *payload);
EventResult DispatchKeyEvent(int32_t code, KeyEvent *key);
EventResult DispatchMouseEvent(int32_t code, void *payload);
int32_t RegisterInputHandler(int32_t kind, EventHandler handler);

int32_t SkeletonSetDefaults();
int32_t SkeletonStartEngine(void *window);
void SkeletonStopEngine();

// 0 after "-vms" was given; handed to device selection.
int32_t SkeletonModeSelectionFlag();

// Device and display-mode selection (the default of EventSelectDevice), between EngineOpen and
// EngineStart: with the flag set the platform's chooser offers the driver's subsystems (at most
// 16) and modes; without it, or when no chooser can show, the current ones are kept. 1 when
// both were used; 0 when there is no subsystem, the user cancelled, or the engine refused the
// choice. A full-screen mode sets the client size to the mode's and the platform's full-screen
// flag.
int32_t SelectDevice(int32_t modeSelectionFlag);
// The chooser SelectDevice shows: the platform layer hands over its PlatformChooseDevice
// (platform.h) before the engine starts; with none, no chooser can show.
struct DeviceChoice;
typedef int32_t (*DeviceChooser)(DeviceChoice *choice);
void SkeletonSetDeviceChooser(DeviceChooser chooser);
// 1 when the last start ended because the user cancelled the chooser: an application ends
// quietly then, where any other failed start deserves a message.
int32_t SkeletonDeviceSelectionCancelled();
void SkeletonClearDeviceSelectionCancel();

// Key index (0-255) to key code; every index without a key gives KeyNone.
int32_t KeyCodeFromIndex(int32_t keyIndex);

Camera *CreateCameraWithRasters(int32_t width, int32_t height, int32_t withZBuffer);
void DestroyCameraWithRasters(Camera *camera);
void ResizeCamera(Camera *camera, CameraSizeRect *rect, float viewWindow, float aspectRatio);
