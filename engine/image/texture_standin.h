// STAND-IN for the textures module, until it joins this tree: the Texture operations that the
// driver's native texture slots use, declared with the textures module's own names and shapes.
// The module's texture.h replaces this header and texture_standin.cpp goes with it.
#pragma once

#include <cstdint>

struct Raster;
struct Texture;

// A texture of the Raster: empty names, one reference, filter and addressing 1. Null when memory
// runs out.
Texture *TextureCreate(Raster *raster);
// Releases one reference; the last one destroys the Raster too. Returns success.
int32_t TextureDestroy(Texture *texture);
Raster *TextureGetRaster(const Texture *texture);
// Copies the text (null for ""); one longer than 31 characters is cut (0x8000001E).
Texture *TextureSetName(Texture *texture, const char *name);
Texture *TextureSetMaskName(Texture *texture, const char *maskName);
const char *TextureGetName(const Texture *texture);
const char *TextureGetMaskName(const Texture *texture);
Texture *TextureSetFilterMode(Texture *texture, int32_t filterMode);
int32_t TextureGetFilterMode(const Texture *texture);
Texture *TextureSetAddressingU(Texture *texture, int32_t addressing);
Texture *TextureSetAddressingV(Texture *texture, int32_t addressing);
int32_t TextureGetAddressingU(const Texture *texture);
int32_t TextureGetAddressingV(const Texture *texture);
