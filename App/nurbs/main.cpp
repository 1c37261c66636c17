// The process entry of the viewer: the skeleton gets the viewer's event handler, then the
// platform runs the program.
#include "App/nurbs/viewer.h"
#include "App/skel/platform.h"
#include "App/skel/skeleton.h"

int main(int argc, char **argv)
{
    SkeletonSetEventHandler(ViewerEventHandler);
    return PlatformRun(argc, argv);
}
