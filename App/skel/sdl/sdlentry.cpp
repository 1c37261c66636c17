// The process entry of every application built on the skeleton.
#include "App/skel/sdl/sdl_local.h"

int main(int argc, char **argv)
{
    return PlatformRun(argc, argv);
}
