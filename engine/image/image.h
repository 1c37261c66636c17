// Images: system-memory pixel arrays and the registry of image-file formats.
#pragma once

struct Image;

typedef Image *(*ImageReader)(const char *name);
typedef Image *(*ImageWriter)(Image *image, const char *name);

int ImageRegisterFormat(const char *extension, ImageReader reader, ImageWriter writer);

// The image-file readers.
Image *ImageReadBmp(const char *name);
Image *ImageReadPng(const char *name);
