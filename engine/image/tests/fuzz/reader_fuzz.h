// What the two image-reader fuzz targets share: a started engine whose file table opens the
// fuzzer's bytes whatever the name, whose allocator refuses blocks above 4 MiB (an Image a
// small file claims need not be made to test what follows), and the checks after each input:
// the file was closed, no Image is left, and an Image that was read has pixels inside its block
// and indices inside its palette.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/files.h"
#include "engine/core/memory.h"
#include "engine/image/image.h"
#include "engine/image/image_local.h"
#include "engine/image/imagemodules.h"

namespace reader_fuzz {

inline const uint8_t *Data;
inline size_t Size;
inline int OpenFiles;

constexpr size_t LargestBlock = size_t(4) << 20;

inline void *FuzzFileOpen(const char *, const char *)
{
    // fmemopen refuses a buffer of no bytes; an empty file is one byte that is never there.
    FILE *file = Size ? fmemopen(const_cast<uint8_t *>(Data), Size, "r")
                      : fmemopen(nullptr, 1, "r");
    OpenFiles += file != nullptr;
    return file;
}

inline int FuzzFileClose(void *file)
{
    --OpenFiles;
    return DefaultFileFunctions.fileClose(file);
}

inline void *FuzzAlloc(size_t size)
{
    return size > LargestBlock ? nullptr : std::malloc(size);
}

inline void *FuzzResize(void *block, size_t size)
{
    return size > LargestBlock ? nullptr : std::realloc(block, size);
}

inline void *FuzzAllocZeroed(size_t count, size_t size)
{
    return size && count > LargestBlock / size ? nullptr : std::calloc(count, size);
}

inline const MemoryFunctionTable FuzzMemory = {FuzzAlloc, std::free, FuzzResize,
                                               FuzzAllocZeroed};

inline void Start()
{
    static int32_t noWindow = 0;
    if (!ImageProvideModules() || !EngineInit(&FuzzMemory, 0) || !EngineOpen(&noWindow) ||
        !EngineStart()) {
        std::abort();
    }
    EngineGetFileFunctions()->fileOpen = FuzzFileOpen;
    EngineGetFileFunctions()->fileClose = FuzzFileClose;
}

inline int32_t LiveImages()
{
    const BlockPool *pool = ImageModuleGlobals()->imagePool;
    return pool->totalEntries - pool->freeCount;
}

// Every pixel as a colour: palette indices through the palette (ImageCopy keeps depth-4
// indices to 16 entries, so every byte is looked at), then the Image and its copy destroyed.
inline void Check(Image *image)
{
    if (image) {
        if (!ImageHasPixels(image) || (image->depth != 32 && !image->palette)) {
            std::abort();
        }
        if (image->depth != 32) {
            Image *colours = ImageCreate(image->width, image->height, 32);
            if (colours && ImageAllocatePixels(colours)) {
                ImageCopy(colours, image);
            }
            if (colours) {
                ImageDestroy(colours);
            }
        }
        ImageDestroy(image);
    }
    if (OpenFiles != 0 || LiveImages() != 0) {
        std::abort();   // a way out that kept the file or the Image
    }
    ErrorTake();
}

}   // namespace reader_fuzz
