// STAND-IN for the raster charset until it is built: opening and closing the toolkit succeed
// and do nothing, so that the application shell's start and stop sequences run in order.
#include "engine/toolkits/charset.h"

int CharsetOpen()
{
    return 1;
}

void CharsetClose()
{
}
