// Native textures: a whole Texture with its raster's pixels in this driver's own stream form
// (glnativeformat.h), the slots of glnative.cpp that the textures module's stream code calls.
#pragma once

#include <cstdint>

// Slots (argument order out, in, integer).
// out: the body's byte count (int32_t); in: the Texture.
int32_t GlNativeTextureSize(void *out, void *in, int32_t value);
// out: the Stream; in: the Texture; length: the body's byte count the caller announced, or 0.
int32_t GlNativeTextureWrite(void *out, void *in, int32_t length);
// out: the Stream; in: where the new Texture goes (Texture **); length: the bytes the body may
// take at most (the caller's chunk length), or 0 when not known.
int32_t GlNativeTextureRead(void *out, void *in, int32_t length);
