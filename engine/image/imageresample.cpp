// Area-averaging resampling: ImageResample makes a depth-32 Image of any size from any Image,
// each destination pixel the weighted average of the source area it covers, in 16.16 fixed
// point. Depends on the core (errors) and the Image record (copy into depth 32).
#include <cmath>

#include "engine/core/errors.h"
#include "engine/image/image.h"
#include "engine/image/image_local.h"

constexpr int64_t ImageFixedOne = 65536;

// A source span [first, last] in 16.16: the pixels it touches and their weights. The first
// pixel counts from `first` to its end, the pixels after it wholly, the last from its start to
// `last`; the weights add up to last - first, the divisor. A span inside one pixel is that
// pixel alone.
struct ImageSpan {
    int32_t firstPixel;
    int32_t lastPixel;
    double firstWeight;
    double lastWeight;
    double divisor;
};

static ImageSpan ImageSpanOf(int64_t first, int64_t last)
{
    ImageSpan span;
    span.firstPixel = int32_t(first >> 16);
    span.lastPixel = int32_t(last >> 16);
    if (span.firstPixel == span.lastPixel) {
        span.firstWeight = span.lastWeight = span.divisor = 1.0;
        return span;
    }
    span.firstWeight = double((span.firstPixel + 1) * ImageFixedOne - first) / ImageFixedOne;
    span.lastWeight = double(last - span.lastPixel * ImageFixedOne) / ImageFixedOne;
    span.divisor = double(last - first) / ImageFixedOne;
    return span;
}

static double ImageSpanWeight(const ImageSpan &span, int32_t pixel)
{
    if (span.firstPixel == span.lastPixel) {
        return 1.0;
    }
    return pixel == span.firstPixel ? span.firstWeight
           : pixel == span.lastPixel ? span.lastWeight
                                     : 1.0;
}

// The horizontal average of one source row over the span, added to `sum` with `weight`.
static void ImageAddRowAverage(const uint8_t *row, const ImageSpan &span, double weight,
                               double sum[4])
{
    double average[4] = {0.0, 0.0, 0.0, 0.0};
    for (int32_t x = span.firstPixel; x <= span.lastPixel; ++x) {
        const double w = ImageSpanWeight(span, x);
        for (int32_t c = 0; c < 4; ++c) {
            average[c] += w * row[4 * x + c];
        }
    }
    for (int32_t c = 0; c < 4; ++c) {
        sum[c] += weight * average[c] / span.divisor;
    }
}

static void ImageResampleInto(Image *destination, const Image *source)
{
    // The step of one destination pixel in source pixels, 16.16, truncated. At most
    // ImageMaxSize << 16, which 32 bits would barely hold; the positions below go in 64.
    const int64_t stepX = (int64_t(source->width) << 16) / destination->width;
    const int64_t stepY = (int64_t(source->height) << 16) / destination->height;
    for (int32_t i = 0; i < destination->height; ++i) {
        const int64_t y0 = i * stepY;
        const ImageSpan rows = ImageSpanOf(y0, y0 + stepY - 1);
        uint8_t *to = ImageRow(destination, i);
        for (int32_t j = 0; j < destination->width; ++j, to += 4) {
            const int64_t x0 = j * stepX;
            const ImageSpan columns = ImageSpanOf(x0, x0 + stepX - 1);
            double sum[4] = {0.0, 0.0, 0.0, 0.0};
            for (int32_t y = rows.firstPixel; y <= rows.lastPixel; ++y) {
                ImageAddRowAverage(ImageRow(source, y), columns, ImageSpanWeight(rows, y), sum);
            }
            for (int32_t c = 0; c < 4; ++c) {
                to[c] = uint8_t(std::floor(sum[c] / rows.divisor + 0.5));
            }
        }
    }
}

// A depth-32 copy of a palette-depth Image, to resample from.
static Image *ImageDepth32Copy(const Image *image)
{
    Image *copy = ImageCreate(image->width, image->height, 32);
    if (copy && (!ImageAllocatePixels(copy) || !ImageCopy(copy, image))) {
        ImageDestroy(copy);
        return nullptr;
    }
    return copy;
}

Image *ImageResample(const Image *image, int32_t width, int32_t height)
{
    if (!image || !ImageHasPixels(image)) {
        ErrorSet(ErrorModuleCore, ErrorInvalidArgument);
        return nullptr;
    }
    // A size of 0 would divide by zero in the step; ImageCreate refuses it and what is too big.
    Image *destination = ImageCreate(width, height, 32);
    if (!destination) {
        return nullptr;
    }
    if (!ImageAllocatePixels(destination)) {
        ImageDestroy(destination);
        return nullptr;
    }
    destination->flags |= image->flags & ImageGammaCorrected;
    Image *converted = image->depth == 32 ? nullptr : ImageDepth32Copy(image);
    if (image->depth != 32 && !converted) {
        ImageDestroy(destination);
        return nullptr;
    }
    ImageResampleInto(destination, converted ? converted : image);
    if (converted) {
        ImageDestroy(converted);
    }
    return destination;
}
