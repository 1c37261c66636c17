// Platform stand-in for window-less tests (see platform_standin.h). Paths use the real
// conversion (sdlpath.cpp is linked beside this file).
#include "App/skel/tests/platform_standin.h"

#include "App/skel/platform.h"
#include "App/skel/skeleton.h"

PlatformState Platform;
StandinPlatformRecord StandinPlatform;

void StandinPlatformReset()
{
    StandinPlatform = StandinPlatformRecord{};
}

int32_t SetWindowTitle(const char *text)
{
    StandinPlatform.titles.emplace_back(text ? text : "");
    return 1;
}

void ShowErrorMessage(const char *text)
{
    KeyEvent release = {0xff, 0xff};
    DispatchKeyEvent(EventKeyUp, &release);
    StandinPlatform.messages.emplace_back(text ? text : "");
}

void LogErrorMessage(const char *text)
{
    StandinPlatform.logged.emplace_back(text ? text : "");
}

uint64_t ReadTimeMs()
{
    return StandinPlatform.now;
}

Camera *PresentCamera(Camera *camera)
{
    ++StandinPlatform.presented;
    return camera;
}

int32_t WarpMouse(float, float)
{
    return 1;
}
