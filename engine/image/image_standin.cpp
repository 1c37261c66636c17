// STAND-IN for the image module until it is built: the format registry accepts every
// registration and reads nothing, so that the application shell's start-up runs as it will.
#include "engine/image/image.h"

int32_t ImageRegisterFormat(const char *, ImageReader, ImageWriter)
{
    return 1;
}
