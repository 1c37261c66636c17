// Raster formats: the check every raster creation runs (which types take which format words,
// and the depth each gets), and the format this driver chooses for an Image (sizes the GL can
// hold, the pixel layout its alpha needs). Reads Image records; writes only the descriptor given.
#include "engine/core/errors.h"
#include "engine/image/image.h"
#include "engine/opengl/gl_local.h"
#include "engine/opengl/glraster.h"

// Depth-buffer formats, by the context's depth bits.
constexpr int32_t GlDepthFormat16 = 0x0700;
constexpr int32_t GlDepthFormat24 = 0x0800;
constexpr int32_t GlDepthFormat32 = 0x0900;

static int32_t GlDepthFormat(int32_t bits)
{
    switch (bits) {
    case 16:
        return GlDepthFormat16;
    case 24:
        return GlDepthFormat24;
    case 32:
        return GlDepthFormat32;
    default:
        return 0;
    }
}

int32_t GlRasterCheckFormat(int32_t flags, GlRasterFormat *result)
{
    const int32_t type = flags & 0x07;
    const int32_t format = flags & 0xFF00;
    const int32_t layout = format & RasterFormatLayoutMask;
    switch (type) {
    case RasterTypeNormal:
    case RasterTypeCamera:
    case RasterTypeCameraTexture:
        if (format == 0 || format == RasterFormat8888) {
            *result = GlRasterFormat{type, RasterFormat8888, 32};
            return 1;
        }
        break;
    case RasterTypeZBuffer: {
        const int32_t bits = GlDepthBits();
        const int32_t depthFormat = GlDepthFormat(bits);
        if (depthFormat && (format == 0 || (format == GlDepthFormat16 && bits == 16))) {
            *result = GlRasterFormat{type, depthFormat, bits};
            return 1;
        }
        break;
    }
    case RasterTypeTexture: {
        const int32_t palette = format & (RasterFormatPalette8 | RasterFormatPalette4);
        if (palette == (RasterFormatPalette8 | RasterFormatPalette4)) {
            break;   // one index size or the other
        }
        if (layout == 0) {
            *result = GlRasterFormat{type, format | RasterFormat8888, 32};
            return 1;
        }
        if (layout == RasterFormat8888 || layout == RasterFormat888) {
            *result = GlRasterFormat{type, format, layout == RasterFormat8888 ? 32 : 24};
            return 1;
        }
        break;
    }
    case 3:
        *result = GlRasterFormat{type, format, 0};   // the format is kept, nothing more
        return 1;
    default:
        break;
    }
    ErrorSet(ErrorModuleCore, ErrorRasterFormat);
    return 0;
}

static int32_t GlPowerOfTwoAtMost(int32_t n)
{
    int32_t power = 1;
    while (power <= n / 2) {
        power *= 2;
    }
    return power;
}

// Whether any pixel of the Image is not opaque: 1 or 0 into *alpha, or 0 for an Image that
// cannot be read (no pixels or palette: 0x80000016; another depth: 0x80000008).
static int32_t GlImageHasAlpha(const Image *image, int32_t *alpha)
{
    const int32_t indexed = image->depth == 4 || image->depth == 8;
    if (!image->pixels || (indexed && !image->palette)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    if (!indexed && image->depth != 32) {
        ErrorSet(ErrorModuleCore, ErrorImageDepth);
        return 0;
    }
    const uint32_t indexMask = image->depth == 4 ? 0x0F : 0xFF;
    *alpha = 0;
    for (int32_t y = 0; y < image->height && !*alpha; ++y) {
        const uint8_t *row = image->pixels + size_t(y) * size_t(image->stride);
        for (int32_t x = 0; x < image->width && !*alpha; ++x) {
            const uint8_t a =
                indexed ? image->palette[(row[x] & indexMask) * 4 + 3] : row[x * 4 + 3];
            *alpha = a != 255;
        }
    }
    return 1;
}

// Power-of-two sides within the GL's limit; the layout the Image's alpha needs; palette indices
// only where the GL takes paletted textures; mip-map bits as asked.
static int32_t GlChooseTextureFormat(Raster *descriptor, const Image *image, int32_t flags,
                                     int32_t largest)
{
    int32_t alpha = 0;
    if (!GlImageHasAlpha(image, &alpha)) {
        return 0;
    }
    const int32_t width = descriptor->width < largest ? descriptor->width : largest;
    const int32_t height = descriptor->height < largest ? descriptor->height : largest;
    descriptor->width = GlPowerOfTwoAtMost(width);
    descriptor->height = GlPowerOfTwoAtMost(height);
    int32_t format = alpha ? RasterFormat8888 : RasterFormat888;
    if (GlExtensions.colorTable && image->depth == 4) {
        format |= RasterFormatPalette4;
    }
    if (GlExtensions.colorTable && image->depth == 8) {
        format |= RasterFormatPalette8;
    }
    format |= flags & (RasterFormatMipmap | RasterFormatAutoMipmap);
    descriptor->format = uint8_t(format >> 8);
    descriptor->depth = alpha ? 32 : 24;
    return 1;
}

// out: the raster descriptor (a Raster record) to fill; in: the Image; flags: the raster type
// and the asked format word.
int32_t GlRasterChooseFormat(void *out, void *in, int32_t flags)
{
    Raster *descriptor = static_cast<Raster *>(out);
    const Image *image = static_cast<const Image *>(in);
    if (!descriptor || !image || image->width <= 0 || image->height <= 0) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    descriptor->width = image->width;
    descriptor->height = image->height;
    descriptor->depth = 0;
    GlRasterFormat format;
    if (!GlRasterCheckFormat(flags, &format)) {
        return 0;
    }
    descriptor->type = uint8_t(format.type);
    descriptor->format = uint8_t(format.format >> 8);
    descriptor->depth = format.depth;
    if (format.type == RasterTypeCamera || format.type == RasterTypeZBuffer) {
        return 1;
    }
    if (format.type != RasterTypeNormal && format.type != RasterTypeTexture) {
        ErrorSet(ErrorModuleCore, ErrorRasterFormat);
        return 0;
    }
    const int32_t largest = GlMaxTextureSize();
    if (largest <= 0) {
        ErrorSet(ErrorModuleCore, ErrorEngineState);
        return 0;
    }
    if (format.type == RasterTypeTexture) {
        return GlChooseTextureFormat(descriptor, image, flags, largest);
    }
    descriptor->width = descriptor->width < largest ? descriptor->width : largest;
    descriptor->height = descriptor->height < largest ? descriptor->height : largest;
    return 1;
}
