// Reading Images by name: the search path (ImageSetPath) and the search along it, the registry
// of file formats (ImageRegisterFormat), ImageRead, ImageReadMasked and ImageFindExtension.
// Depends on the core (memory, errors, files, strings) and the Image record (masks).
#include <cstring>
#include <initializer_list>

#include "engine/core/errors.h"
#include "engine/core/files.h"
#include "engine/core/memory.h"
#include "engine/core/strings.h"
#include "engine/image/image.h"
#include "engine/image/image_local.h"

// Names here follow this platform: "/" separates, and names are case-sensitive (".Png" is not
// ".png", and the files are found or not by the file system's own rule). Names written
// elsewhere may separate with backslashes; a backslash in a name the module stores becomes "/".

// The buffer holds at least `needed` bytes; 0 with 0x80000013 when it cannot grow.
static int32_t ImageBufferReserve(char **buffer, int32_t *capacity, size_t needed)
{
    if (needed <= size_t(*capacity)) {
        return 1;
    }
    char *grown = needed > size_t(INT32_MAX) ? nullptr
                                             : static_cast<char *>(EngineResize(*buffer, needed));
    if (!grown) {
        ErrorSet(ErrorModuleCore, ErrorOutOfMemory, needed);
        return 0;
    }
    *buffer = grown;
    *capacity = int32_t(needed);
    return 1;
}

static void ImageCopyName(char *to, const char *from, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        to[i] = from[i] == '\\' ? '/' : from[i];
    }
    to[length] = '\0';
}

const char *ImageSetPath(const char *path)
{
    if (!path) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    ImageGlobals *images = ImageModuleGlobals();
    if (!images) {
        return nullptr;
    }
    const size_t length = std::strlen(path);
    if (!ImageBufferReserve(&images->path, &images->pathCapacity, length + 1)) {
        return nullptr;
    }
    ImageCopyName(images->path, path, length);
    return images->path;
}

// ---------------------------------------------------------------------------------------------
// The search along the path.

// Called with each candidate, built in the scratch buffer with room for a format key after its
// `length` characters; a non-null result stops the search and is its result.
typedef void *(*ImagePathStep)(char *candidate, size_t length, void *data);

// Only a leading "/" makes a name absolute here. A drive letter and colon, or a leading
// backslash, is an ordinary relative name (so the core's PathIsAbsolute, which takes both, is
// not the test); its leading backslashes are dropped, so that it stays relative after they
// become "/".
static int32_t ImageNameIsAbsolute(const char *name)
{
    return name[0] == '/';
}

static void *ImagePathSearch(ImageGlobals *images, const char *name, ImagePathStep step,
                             void *data)
{
    const int32_t absolute = ImageNameIsAbsolute(name);
    while (!absolute && *name == '\\') {
        ++name;
    }
    const size_t nameLength = std::strlen(name);
    // Every piece between semicolons is a prefix put directly before the name; an empty path
    // is one empty prefix, the name alone, and so is an absolute name whatever the path. Walked
    // by offset, since a reader may set the path again.
    size_t start = 0;
    for (;;) {
        const char *path = absolute ? "" : images->path;
        const char *end = std::strchr(path + start, ';');
        const size_t prefixLength = end ? size_t(end - (path + start)) : std::strlen(path + start);
        const size_t length = prefixLength + nameLength;
        if (!ImageBufferReserve(&images->scratchPath, &images->scratchCapacity,
                                length + ImageFormatKeySize)) {
            return nullptr;
        }
        std::memcpy(images->scratchPath, path + start, prefixLength);
        ImageCopyName(images->scratchPath + prefixLength, name, nameLength);
        if (void *result = step(images->scratchPath, length, data)) {
            return result;
        }
        if (!end) {
            return nullptr;
        }
        start += prefixLength + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// The registry of file formats.

int32_t ImageRegisterFormat(const char *extension, ImageReader reader, ImageWriter writer)
{
    if (!extension || !extension[0]) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    ImageGlobals *images = ImageModuleGlobals();
    if (!images) {
        return 0;
    }
    char lowerKey[ImageFormatKeySize] = ".";
    std::strncat(lowerKey, extension, ImageFormatExtensionLength);
    EngineGetStringFunctions()->toLower(lowerKey);
    for (ImageFormat *format = images->formats; format; format = format->next) {
        if (std::strcmp(format->lowerKey, lowerKey) == 0) {
            // A second registration changes only what it gives.
            format->reader = reader ? reader : format->reader;
            format->writer = writer ? writer : format->writer;
            return 1;
        }
    }
    ImageFormat *format = static_cast<ImageFormat *>(PooledModuleAllocate(&ImageFormatPool));
    if (!format) {
        return 0;
    }
    std::memcpy(format->lowerKey, lowerKey, sizeof(lowerKey));
    std::memcpy(format->upperKey, lowerKey, sizeof(lowerKey));
    EngineGetStringFunctions()->toUpper(format->upperKey);
    format->reader = reader;
    format->writer = writer;
    format->next = images->formats;
    images->formats = format;
    return 1;
}

// The extension of the name's last component, from its last ".", or null.
static const char *ImageNameExtension(const char *name)
{
    const char *component = name;
    for (const char *c = name; *c; ++c) {
        if (*c == '/' || *c == '\\') {
            component = c + 1;
        }
    }
    return std::strrchr(component, '.');
}

// The newest format registered under exactly this key, in either case form.
static const ImageFormat *ImageFindFormat(const ImageGlobals *images, const char *key)
{
    for (const ImageFormat *format = images->formats; format; format = format->next) {
        if (std::strcmp(format->lowerKey, key) == 0 || std::strcmp(format->upperKey, key) == 0) {
            return format;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reading.

// A missing file or a reader that fails lets the search go on to the next prefix.
static void *ImageReadStep(char *candidate, size_t, void *data)
{
    if (!EngineGetFileFunctions()->fileExists(candidate)) {
        return nullptr;
    }
    return static_cast<const ImageFormat *>(data)->reader(candidate);
}

// A name without an image is an answer, not a fault: nothing is recorded here (the reader
// records its own failures), so that the caller's own error for it is the one that stays.
Image *ImageRead(const char *name)
{
    if (!name) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    ImageGlobals *images = ImageModuleGlobals();
    if (!images) {
        return nullptr;
    }
    const char *extension = ImageNameExtension(name);
    const ImageFormat *format = extension ? ImageFindFormat(images, extension) : nullptr;
    if (!format || !format->reader) {
        return nullptr;
    }
    return static_cast<Image *>(
        ImagePathSearch(images, name, ImageReadStep, const_cast<ImageFormat *>(format)));
}

Image *ImageReadMasked(const char *name, const char *maskName)
{
    Image *image = ImageRead(name);
    if (!image || !maskName || !maskName[0]) {
        return image;
    }
    Image *mask = ImageRead(maskName);
    if (!mask) {
        ImageDestroy(image);
        return nullptr;
    }
    const int32_t masked = ImageMakeMask(mask) && ImageApplyMask(image, mask);
    ImageDestroy(mask);
    if (!masked) {
        ImageDestroy(image);
        return nullptr;
    }
    return image;
}

// Each format in list order, the lower-case key before the upper-case one.
static void *ImageFindExtensionStep(char *candidate, size_t length, void *data)
{
    const FileFunctionTable *files = EngineGetFileFunctions();
    for (ImageFormat *format = static_cast<ImageGlobals *>(data)->formats; format;
         format = format->next) {
        for (char *key : {format->lowerKey, format->upperKey}) {
            std::strcpy(candidate + length, key);
            if (files->fileExists(candidate)) {
                return key;
            }
        }
    }
    return nullptr;
}

const char *ImageFindExtension(const char *name)
{
    if (!name) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    ImageGlobals *images = ImageModuleGlobals();
    if (!images) {
        return nullptr;
    }
    return static_cast<const char *>(
        ImagePathSearch(images, name, ImageFindExtensionStep, images));
}
