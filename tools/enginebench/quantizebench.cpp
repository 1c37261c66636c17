// enginebench's quantizer group: a 512 x 512 Image of many colours (red along x, green along y,
// blue a hash of both, every colour opaque) counted into the colour tree, reduced to 256 and
// to 16 colours, and mapped onto the palette; with the tree's size and how far the mapped
// pixels lie from their colours.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/core/memory.h"
#include "engine/image/image.h"
#include "engine/image/quantizer.h"
#include "tools/enginebench/benchengine.h"

namespace {

constexpr int32_t Side = 512;

// The Image, made once the engine runs; null when it cannot be.
Image *ManyColours()
{
    static Image *image = nullptr;
    if (image) {
        return image;
    }
    image = ImageCreate(Side, Side, 32);
    if (!image || !ImageAllocatePixels(image)) {
        image = nullptr;
        return nullptr;
    }
    for (int32_t y = 0; y < Side; ++y) {
        uint8_t *row = image->pixels + y * image->stride;
        for (int32_t x = 0; x < Side; ++x) {
            row[4 * x] = uint8_t(x / 2);
            row[4 * x + 1] = uint8_t(y / 2);
            row[4 * x + 2] = uint8_t((uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 13);
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

// A quantizer with the Image counted.
bool Counted(PaletteQuantizer *quantizer, Image *image)
{
    return QuantizerInit(quantizer) && QuantizerAddImage(quantizer, image, 1.0f);
}

void QuantizeAdd(benchmark::State &state)
{
    Image *image = Engine()->started ? ManyColours() : nullptr;
    if (!image) {
        state.SkipWithError("the engine did not start");
        return;
    }
    PaletteQuantizer quantizer = {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Counted(&quantizer, image));
        state.PauseTiming();
        state.counters["leaves"] = quantizer.leaves;
        state.counters["nodePoolBytes"] =
            double(quantizer.nodePool->totalEntries) * double(quantizer.nodePool->entrySize);
        QuantizerTerm(&quantizer);
        state.ResumeTiming();
    }
    state.SetLabel("512 x 512 pixels counted into a new tree");
}
BENCHMARK(QuantizeAdd)->Name("Quantizer/Add/512x512")->Unit(benchmark::kMillisecond);

// Making the palette of 16 or 256 from the counted tree (the boxes start again each time), and
// the error of the pixels mapped onto it: mean and largest over every channel of every pixel.
void QuantizeMake(benchmark::State &state)
{
    Image *image = Engine()->started ? ManyColours() : nullptr;
    PaletteQuantizer quantizer = {};
    if (!image || !Counted(&quantizer, image)) {
        state.SkipWithError("the engine did not start");
        QuantizerTerm(&quantizer);
        return;
    }
    const int32_t count = int32_t(state.range(0));
    uint8_t palette[QuantizerMaxColours * 4];
    int32_t made = 0;
    for (auto _ : state) {
        made = QuantizerMakePalette(palette, count, &quantizer);
        benchmark::DoNotOptimize(made);
    }
    std::vector<uint8_t> indices(size_t(Side) * Side);
    QuantizerMapImage(indices.data(), Side, 8, 0, &quantizer, image);
    double total = 0.0;
    int32_t largest = 0;
    for (int32_t y = 0; y < Side; ++y) {
        const uint8_t *row = image->pixels + y * image->stride;
        for (int32_t x = 0; x < Side; ++x) {
            const uint8_t *entry = palette + 4 * indices[size_t(y * Side + x)];
            for (int32_t c = 0; c < 4; ++c) {
                const int32_t error = std::abs(int32_t(entry[c]) - int32_t(row[4 * x + c]));
                total += error;
                largest = std::max(largest, error);
            }
        }
    }
    state.counters["made"] = made;
    state.counters["meanChannelError"] = total / (4.0 * Side * Side);
    state.counters["largestChannelError"] = largest;
    QuantizerTerm(&quantizer);
}
BENCHMARK(QuantizeMake)->Name("Quantizer/Make/512x512")->Arg(256)->Arg(16)->Unit(
    benchmark::kMillisecond);

void QuantizeMap(benchmark::State &state)
{
    Image *image = Engine()->started ? ManyColours() : nullptr;
    PaletteQuantizer quantizer = {};
    uint8_t palette[QuantizerMaxColours * 4];
    if (!image || !Counted(&quantizer, image) ||
        !QuantizerMakePalette(palette, 256, &quantizer)) {
        state.SkipWithError("the engine did not start");
        QuantizerTerm(&quantizer);
        return;
    }
    std::vector<uint8_t> indices(size_t(Side) * Side);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            QuantizerMapImage(indices.data(), Side, 8, 0, &quantizer, image));
    }
    state.SetLabel("512 x 512 pixels mapped onto 256 colours");
    QuantizerTerm(&quantizer);
}
BENCHMARK(QuantizeMap)->Name("Quantizer/Map/512x512")->Unit(benchmark::kMillisecond);

}   // namespace
