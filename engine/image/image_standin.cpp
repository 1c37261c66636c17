// STAND-IN for the image module until it is built: the format registry accepts every
// registration and the PNG and BMP readers read nothing, so that the application shell's
// start-up registers its readers as it will.
#include "engine/image/image.h"

int ImageRegisterFormat(const char *, ImageReader, ImageWriter)
{
    return 1;
}

Image *ImageReadBmp(const char *)
{
    return nullptr;
}

Image *ImageReadPng(const char *)
{
    return nullptr;
}
