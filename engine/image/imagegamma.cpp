// Gamma: the gamma table and its inverse in the images module's globals, ImageSetGamma that
// rebuilds them, the accessors through which the driver corrects what it uploads, and
// ImageGammaCorrect. Depends on the core (errors, globals).
#include <cmath>

#include "engine/core/errors.h"
#include "engine/image/image.h"
#include "engine/image/image_local.h"

int32_t ImageSetGamma(float gamma)
{
    // Zero, negative and NaN gammas have no table (and 1 / gamma would not be finite).
    if (!(gamma > 0.0f) || !std::isfinite(gamma)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return 0;
    }
    ImageGlobals *images = ImageModuleGlobals();
    if (!images) {
        return 0;
    }
    ImageBuildGammaTables(images, gamma);
    return 1;
}

float ImageGetGamma()
{
    const ImageGlobals *images = ImageModuleGlobals();
    return images ? images->gamma : 0.0f;
}

const uint8_t *ImageGetGammaTable()
{
    const ImageGlobals *images = ImageModuleGlobals();
    return images ? images->gammaTable : nullptr;
}

const uint8_t *ImageGetInverseGammaTable()
{
    const ImageGlobals *images = ImageModuleGlobals();
    return images ? images->inverseGammaTable : nullptr;
}

// R, G and B of `count` 4-byte entries through the table; alpha is not a colour.
static void ImageCorrectEntries(uint8_t *entries, int32_t count, const uint8_t *table)
{
    for (int32_t i = 0; i < count; ++i, entries += 4) {
        entries[0] = table[entries[0]];
        entries[1] = table[entries[1]];
        entries[2] = table[entries[2]];
    }
}

Image *ImageGammaCorrect(Image *image)
{
    if (!image) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    if (image->depth != 4 && image->depth != 8 && image->depth != 32) {
        ErrorSet(ErrorModuleCore, ErrorImageDepth);
        return nullptr;
    }
    if (image->depth == 32 ? !ImageHasPixels(image) : !image->palette) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    const ImageGlobals *images = ImageModuleGlobals();
    if (!images) {
        return nullptr;
    }
    if (image->depth == 32) {
        for (int32_t row = 0; row < image->height; ++row) {
            ImageCorrectEntries(ImageRow(image, row), image->width, images->gammaTable);
        }
    } else {
        ImageCorrectEntries(image->palette, ImagePaletteEntries(image->depth),
                            images->gammaTable);
    }
    image->flags |= ImageGammaCorrected;
    return image;
}
