// The palette quantizer on small Images of known colours: the palettes made (colours of cells
// of their own kept exactly, colours sharing a cell merged into their weighted mean, weights
// pulling the palette), the mapping (every pixel onto the entry of its colour, packed 4-bit
// rows, colours never added onto the nearest entry), counts above 256, the inputs it ignores,
// and every allocation refused in turn, with and without pooling, giving back every byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/globals.h"
#include "engine/image/quantizer.h"
#include "engine/image/tests/reader_fixture.h"

namespace {

typedef std::array<uint8_t, 4> Colour;

// A depth-32 Image of the colours in a row of `width`, as many rows as they fill.
Image *ColourImage(const std::vector<Colour> &colours, int32_t width)
{
    std::vector<uint8_t> bytes;
    for (const Colour &colour : colours) {
        bytes.insert(bytes.end(), colour.begin(), colour.end());
    }
    return MakeImage(width, int32_t(colours.size()) / width, 32, bytes);
}

Colour EntryOf(const std::vector<uint8_t> &palette, int32_t index)
{
    return {palette[size_t(4 * index)], palette[size_t(4 * index + 1)],
            palette[size_t(4 * index + 2)], palette[size_t(4 * index + 3)]};
}

}   // namespace

class QuantizerTest : public ImageEngineTest {
protected:
    PaletteQuantizer quantizer = {};
    size_t baseline = 0;

    QuantizerTest() { memory = &reader_fixture::TrackedMemory; }

    void SetUp() override
    {
        reader_fixture::Memory = {0, 0, 0, -1, 0};
        ImageEngineTest::SetUp();
        // The Image pool's first block stays until the engine stops.
        ImageDestroy(ImageCreate(1, 1, 32));
        baseline = reader_fixture::Memory.liveBytes;
    }

    void TearDown() override
    {
        QuantizerTerm(&quantizer);
        ImageEngineTest::TearDown();
    }

    // The palette of `count` made from the images with their weights; the number made.
    int32_t Make(const std::vector<std::pair<Image *, float>> &added, int32_t count,
                 std::vector<uint8_t> *palette)
    {
        EXPECT_TRUE(QuantizerInit(&quantizer));
        for (const auto &[image, weight] : added) {
            EXPECT_TRUE(QuantizerAddImage(&quantizer, image, weight));
        }
        palette->assign(size_t(4 * count), 0xEE);
        return QuantizerMakePalette(palette->data(), count, &quantizer);
    }

    // One index byte per pixel.
    std::vector<uint8_t> Map(const Image *image, int32_t depth = 8)
    {
        std::vector<uint8_t> indices(size_t(image->width * image->height), 0xEE);
        EXPECT_TRUE(QuantizerMapImage(indices.data(), image->width, depth, 0, &quantizer, image));
        return indices;
    }
};

// Colours in cells of their own come back exactly (white and fully clear too), entries after
// the last made are zero, and every pixel maps
// onto its own colour's entry. Colours sharing a cell make one entry, their weighted mean, and
// a weight counts as often as it says.
TEST_F(QuantizerTest, PalettesHoldTheMeansOfTheirBoxes)
{
    const Colour white = {255, 255, 255, 255}, green = {10, 200, 30, 255}, clear = {0, 0, 0, 0};
    const struct {
        const char *what;
        std::vector<std::vector<Colour>> images;   // one row each
        std::vector<float> weights;
        int32_t count;
        std::vector<Colour> expected;              // the entries made, in any order
    } cases[] = {
        {"three colours in three cells", {{white, green, clear, green, white, white}}, {1},
         256, {white, green, clear}},
        {"one colour", {{{90, 80, 70, 60}, {90, 80, 70, 60}, {90, 80, 70, 60}}}, {1}, 256,
         {{90, 80, 70, 60}}},
        {"weights 1 and 4, one entry", {{{10, 20, 30, 255}}, {{60, 70, 80, 255}}}, {1, 4}, 1,
         {{50, 60, 70, 255}}},
        {"weights 4 and 1 pull the other way", {{{10, 20, 30, 255}}, {{60, 70, 80, 255}}}, {4, 1}, 1,
         {{20, 30, 40, 255}}},
        {"two colours in one cell", {{{8, 8, 8, 255}}, {{15, 15, 15, 255}}}, {1, 3}, 256,
         {{13, 13, 13, 255}}},
        {"sixteen asked of three", {{white, green, clear}}, {1}, 16, {white, green, clear}},
        {"two asked of three", {{white, green, clear}}, {1}, 2, {}},
        {"more asked than the arrays hold", {{white, green, clear}}, {1}, 300,
         {white, green, clear}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<Image *, float>> added;
        for (size_t i = 0; i < c.images.size(); ++i) {
            added.push_back({ColourImage(c.images[i], int32_t(c.images[i].size())), c.weights[i]});
        }
        std::vector<uint8_t> palette;
        const int32_t made = Make(added, c.count, &palette);
        const int32_t expectedMade =
            c.expected.empty() ? std::min<int32_t>(c.count, 3) : int32_t(c.expected.size());
        ASSERT_EQ(made, expectedMade);
        if (!c.expected.empty()) {
            std::multiset<Colour> got, want(c.expected.begin(), c.expected.end());
            for (int32_t i = 0; i < made; ++i) {
                got.insert(EntryOf(palette, i));
            }
            EXPECT_EQ(got, want);
        }
        for (int32_t i = made; i < c.count; ++i) {
            EXPECT_EQ(EntryOf(palette, i), (Colour{0, 0, 0, 0})) << i;
        }
        // Each pixel maps onto an entry made; with a box per colour, onto its own colour.
        std::set<Colour> distinct;
        for (const std::vector<Colour> &row : c.images) {
            distinct.insert(row.begin(), row.end());
        }
        for (const auto &[image, weight] : added) {
            const std::vector<uint8_t> indices = Map(image);
            for (int32_t x = 0; x < image->width; ++x) {
                ASSERT_LT(indices[size_t(x)], made);
                if (made == int32_t(distinct.size())) {
                    const uint8_t *pixel = image->pixels + 4 * x;
                    EXPECT_EQ(EntryOf(palette, indices[size_t(x)]),
                              (Colour{pixel[0], pixel[1], pixel[2], pixel[3]}));
                }
            }
            ImageDestroy(image);
        }
        QuantizerTerm(&quantizer);
        EXPECT_EQ(reader_fixture::Memory.liveBytes, baseline);
    }
}

// A uniform Image maps onto index 0 everywhere; palette Images count their entries, a depth-4
// index byte with its low four bits only.
TEST_F(QuantizerTest, PaletteImagesCountTheirEntries)
{
    std::vector<uint8_t> entries(64, 0);
    const Colour first = {200, 10, 10, 255}, second = {10, 10, 200, 255};
    std::copy(first.begin(), first.end(), entries.begin());
    std::copy(second.begin(), second.end(), entries.begin() + 4);
    // 0x10 and 0xF1 are entries 0 and 1 at depth 4.
    Image *indexed = MakeImage(4, 1, 4, {0x10, 0xF1, 0x00, 0x01}, entries);
    Image *flat = MakeImage(3, 2, 8, std::vector<uint8_t>(6, 7),
                            std::vector<uint8_t>(1024, 0x55));
    std::vector<uint8_t> palette;
    ASSERT_EQ(Make({{flat, 1.0f}}, 256, &palette), 1);
    EXPECT_EQ(EntryOf(palette, 0), (Colour{0x55, 0x55, 0x55, 0x55}));
    EXPECT_EQ(Map(flat), std::vector<uint8_t>(6, 0));
    QuantizerTerm(&quantizer);

    ASSERT_EQ(Make({{indexed, 1.0f}}, 16, &palette), 2);
    const std::vector<uint8_t> indices = Map(indexed, 4);
    EXPECT_EQ(EntryOf(palette, indices[0]), first);
    EXPECT_EQ(EntryOf(palette, indices[1]), second);
    EXPECT_EQ(indices[2], indices[0]);
    EXPECT_EQ(indices[3], indices[1]);
    ImageDestroy(indexed);
    ImageDestroy(flat);
}

// Packed 4-bit rows: the even pixel in the low four bits; a row of five fills three bytes and
// keeps the high half of the third.
TEST_F(QuantizerTest, PackedRowsHoldTwoPixelsInAByte)
{
    const Colour a = {255, 0, 0, 255}, b = {0, 0, 255, 255};
    Image *image = ColourImage({a, b, a, b, a, b, b, b, b, a}, 5);
    std::vector<uint8_t> palette;
    ASSERT_EQ(Make({{image, 1.0f}}, 16, &palette), 2);
    const uint8_t ia = EntryOf(palette, 0) == a ? 0 : 1;
    const uint8_t ib = uint8_t(1 - ia);
    std::vector<uint8_t> packed(8, 0xF0);   // two rows of 4 bytes: 3 written, 1 spare
    ASSERT_TRUE(QuantizerMapImage(packed.data(), 4, 4, 1, &quantizer, image));
    const std::vector<uint8_t> expected = {
        uint8_t(ib << 4 | ia), uint8_t(ib << 4 | ia), uint8_t(0xF0 | ia), 0xF0,
        uint8_t(ib << 4 | ib), uint8_t(ib << 4 | ib), uint8_t(0xF0 | ia), 0xF0};
    EXPECT_EQ(packed, expected);
    // Unpacked depth 4 is one index a byte.
    std::vector<uint8_t> loose(10, 0xEE);
    ASSERT_TRUE(QuantizerMapImage(loose.data(), 5, 4, 0, &quantizer, image));
    EXPECT_EQ(loose, (std::vector<uint8_t>{ia, ib, ia, ib, ia, ib, ib, ib, ib, ia}));
    ImageDestroy(image);
}

// A colour never added reaches no leaf: it takes the nearest entry made, and index 0 before a
// palette exists; one added after the palette was made has no index yet and does the same.
TEST_F(QuantizerTest, ColoursNeverAddedTakeTheNearestEntry)
{
    const Colour red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
    Image *known = ColourImage({red, blue}, 2);
    Image *strangers = ColourImage({{250, 10, 10, 255}, {0, 40, 200, 255}, {90, 0, 160, 255}}, 3);
    ASSERT_TRUE(QuantizerInit(&quantizer));
    ASSERT_TRUE(QuantizerAddImage(&quantizer, known, 1.0f));
    EXPECT_EQ(Map(strangers), (std::vector<uint8_t>{0, 0, 0}));
    std::vector<uint8_t> palette(1024);
    ASSERT_EQ(QuantizerMakePalette(palette.data(), 256, &quantizer), 2);
    const uint8_t ir = EntryOf(palette, 0) == red ? 0 : 1;
    const uint8_t ib = uint8_t(1 - ir);
    EXPECT_EQ(Map(strangers), (std::vector<uint8_t>{ir, ib, ib}));
    ASSERT_TRUE(QuantizerAddImage(&quantizer, strangers, 1.0f));
    EXPECT_EQ(Map(strangers), (std::vector<uint8_t>{ir, ib, ib}));
    EXPECT_EQ(Map(known), (std::vector<uint8_t>{ir, ib}));
    ImageDestroy(known);
    ImageDestroy(strangers);
}

// More occupied cells than 256 with 300 asked: 256 boxes, the rest of the 300 entries zero,
// every pixel on an entry made and close to it.
TEST_F(QuantizerTest, ACountAbove256MakesAt256)
{
    std::vector<Colour> colours;
    for (int32_t i = 0; i < 600; ++i) {
        colours.push_back({uint8_t(8 * (i % 32)), uint8_t(8 * (i / 32)), uint8_t(4 * (i % 7)), 255});
    }
    Image *image = ColourImage(colours, 20);
    std::vector<uint8_t> palette;
    ASSERT_EQ(Make({{image, 1.0f}}, 300, &palette), 256);
    EXPECT_EQ(quantizer.leaves, 600);
    for (int32_t i = 256; i < 300; ++i) {
        EXPECT_EQ(EntryOf(palette, i), (Colour{0, 0, 0, 0})) << i;
    }
    const std::vector<uint8_t> indices = Map(image);
    int32_t largest = 0;
    for (size_t p = 0; p < colours.size(); ++p) {
        const Colour entry = EntryOf(palette, indices[p]);
        for (int32_t c = 0; c < 4; ++c) {
            largest = std::max(largest, std::abs(int32_t(entry[size_t(c)]) - colours[p][size_t(c)]));
        }
    }
    EXPECT_LE(largest, 24);   // 600 colours in 256 boxes: each box a few cells wide
    ImageDestroy(image);
}

// What the quantizer cannot count is ignored with 0x80000016 and leaves the tree as it was.
TEST_F(QuantizerTest, ImagesAndWeightsItCannotUseAreIgnored)
{
    Image *good = ColourImage({{1, 2, 3, 4}}, 1);
    Image *noPixels = ImageCreate(4, 4, 32);
    Image *noPalette = MakeImage(2, 2, 8, {0, 0, 0, 0}, std::vector<uint8_t>(1024, 9));
    uint8_t *palette = noPalette->palette;
    noPalette->palette = nullptr;
    const struct {
        const char *what;
        const Image *image;
        float weight;
    } cases[] = {
        {"no image", nullptr, 1.0f},
        {"no pixels", noPixels, 1.0f},
        {"depth 8 without its palette", noPalette, 1.0f},
        {"weight 0", good, 0.0f},
        {"negative weight", good, -1.0f},
        {"weight not a number", good, NAN},
        {"infinite weight", good, INFINITY},
    };
    ASSERT_TRUE(QuantizerInit(&quantizer));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(QuantizerAddImage(&quantizer, c.image, c.weight));
        EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
        EXPECT_EQ(quantizer.leaves, 0);
        if (c.image && c.image != good) {
            uint8_t out[16] = {};
            EXPECT_FALSE(QuantizerMapImage(out, 4, 8, 0, &quantizer, c.image));
            EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
        }
    }
    uint8_t entries[8];
    EXPECT_EQ(QuantizerMakePalette(entries, 2, &quantizer), 0);
    EXPECT_EQ(std::vector<uint8_t>(entries, entries + 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(QuantizerMakePalette(entries, 0, &quantizer), 0);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    uint8_t out[4];
    EXPECT_FALSE(QuantizerMapImage(out, 4, 32, 0, &quantizer, good));
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
    EXPECT_FALSE(QuantizerInit(nullptr));
    QuantizerTerm(nullptr);
    noPalette->palette = palette;
    ImageDestroy(good);
    ImageDestroy(noPixels);
    ImageDestroy(noPalette);
}

// Every allocation refused in turn, with the pools and without (each node then an allocation
// of its own): the step fails with 0x80000013, nothing crashes, and the release gives back
// every byte.
TEST_F(QuantizerTest, EachRefusedAllocationFailsCleanly)
{
    for (const int32_t flags : {0, int32_t(EngineFlagNoPooling)}) {
        SCOPED_TRACE(flags ? "without pooling" : "pooled");
        EngineStop();
        EngineClose();
        EngineTerm();
        reader_fixture::Memory = {0, 0, 0, -1, 0};
        ASSERT_TRUE(EngineInit(memory, flags));
        ASSERT_TRUE(EngineOpen(&window));
        ASSERT_TRUE(EngineStart());
        std::vector<Colour> colours;
        for (int32_t i = 0; i < 200; ++i) {
            colours.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 255});
        }
        Image *image = ColourImage(colours, 10);
        ASSERT_NE(image, nullptr);
        const size_t before = reader_fixture::Memory.liveBytes;
        bool succeeded = false;
        for (long refuse = 0; !succeeded && refuse < 1000; ++refuse) {
            reader_fixture::Memory.allocations = 0;
            reader_fixture::Memory.refuseAt = refuse;
            ErrorTake();
            uint8_t palette[256 * 4];
            succeeded = QuantizerInit(&quantizer) &&
                        QuantizerAddImage(&quantizer, image, 1.0f) &&
                        QuantizerMakePalette(palette, 256, &quantizer) == quantizer.leaves;
            if (!succeeded) {
                EXPECT_EQ(ErrorTake().code, ErrorOutOfMemory) << refuse;
            }
            QuantizerTerm(&quantizer);
            EXPECT_EQ(reader_fixture::Memory.liveBytes, before) << refuse;
        }
        EXPECT_TRUE(succeeded);
        reader_fixture::Memory.refuseAt = -1;
        ImageDestroy(image);
    }
}
