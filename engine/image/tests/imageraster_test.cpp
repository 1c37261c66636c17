// Images and Rasters through recorded driver slots: what each operation hands the driver, the
// gamma state carried across in both directions only when the driver succeeds, and the raster
// format the driver describes for an Image.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/driver.h"
#include "engine/core/globals.h"
#include "engine/core/rasterrecord.h"
#include "engine/image/tests/image_fixture.h"

namespace {

// One call as the driver received it. The pointers are kept for comparison only and are not
// followed later.
struct SlotCall {
    int32_t slot;
    void *out;
    void *in;
    int32_t value;
};

std::vector<SlotCall> Calls;
// What every recording slot returns: 0 plays a driver that fails, 1 one that succeeds.
int32_t Answer;

// A slot is a plain function and is not told which entry it was called through. Making the number
// a template argument gives each entry its own function that knows it.
template <int Slot>
int32_t RecordingSlot(void *out, void *in, int32_t value)
{
    Calls.push_back({Slot, out, in, value});
    // Only this slot fills its output, and only on success, so the failing case can show that the
    // caller leaves its results alone.
    if (Slot == DrvChooseRasterFormat && Answer) {
        Raster *described = static_cast<Raster *>(out);
        described->width = 64;
        described->height = 32;
        described->depth = 32;
        // The record keeps the format in one byte, so the flags are moved down by 8 bits here.
        // ImageFindRasterFormat has to move them back up.
        described->format = uint8_t((RasterFormat8888 | RasterFormatMipmap) >> 8);
        described->type = uint8_t(value);
    }
    return Answer;
}

}   // namespace

class ImageRasterTest : public ImageEngineTest {
protected:
    Image *image = nullptr;
    Raster raster = {};

    void SetUp() override
    {
        // The engine is started first and its driver table changed afterwards, so the recording
        // slots replace the ones the start put there.
        ImageEngineTest::SetUp();
        DriverFunction *slots = CurrentGlobals->driverFunctions.slots;
        slots[DrvReadImageFromRaster] = RecordingSlot<DrvReadImageFromRaster>;
        slots[DrvWriteImageToRaster] = RecordingSlot<DrvWriteImageToRaster>;
        slots[DrvChooseRasterFormat] = RecordingSlot<DrvChooseRasterFormat>;
        Calls.clear();
        Answer = 1;
        image = ImageCreate(64, 32, 32);
        ASSERT_NE(image, nullptr);
        // The raster is its own parent, so a step from it to its parent stays on this record.
        raster.parent = &raster;
    }

    void TearDown() override
    {
        // The Image goes while the engine still runs; the raster is a plain member and needs no
        // release.
        ImageDestroy(image);
        ImageEngineTest::TearDown();
    }
};

TEST_F(ImageRasterTest, ImageFromRasterTakesTheRastersGammaStateOnSuccessOnly)
{
    // The second row sets a lock flag next to the gamma flag, and only the gamma state may reach
    // the Image. In the third the driver fails, so the raster's gamma flag must not be carried
    // over.
    const struct {
        int32_t answer;
        uint8_t rasterFlags;
        int32_t imageFlags;
    } cases[] = {
        {1, 0, 0},
        {1, RasterGammaCorrected | RasterLockedRead, ImageGammaCorrected},
        {0, RasterGammaCorrected, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer << " flags " << int(c.rasterFlags));
        Calls.clear();
        Answer = c.answer;
        // Cleared each round, because the case before may have set the gamma flag.
        image->flags = 0;
        raster.privateFlags = c.rasterFlags;
        EXPECT_EQ(ImageFromRaster(image, &raster), c.answer ? image : nullptr);
        // The driver is asked exactly once. The test stops here otherwise, since the lines below
        // index the first call.
        ASSERT_EQ(Calls.size(), 1u);
        EXPECT_EQ(Calls[0].slot, DrvReadImageFromRaster);
        EXPECT_EQ(Calls[0].out, image);
        EXPECT_EQ(Calls[0].in, &raster);
        EXPECT_EQ(Calls[0].value, 0);
        EXPECT_EQ(image->flags, c.imageFlags);
    }
}

TEST_F(ImageRasterTest, RasterFromImageGivesTheImagesGammaStateOnSuccessOnly)
{
    // The opposite direction: the gamma flag is added beside the lock flag on success, and after a
    // failure the raster keeps just the lock flag it had.
    const struct {
        int32_t answer;
        int32_t imageFlags;
        uint8_t rasterFlags;
    } cases[] = {
        {1, 0, RasterLockedWrite},
        {1, ImageGammaCorrected, RasterLockedWrite | RasterGammaCorrected},
        {0, ImageGammaCorrected, RasterLockedWrite},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer << " flags " << c.imageFlags);
        Calls.clear();
        Answer = c.answer;
        image->flags = c.imageFlags;
        raster.privateFlags = RasterLockedWrite;   // the driver's flags stay
        EXPECT_EQ(RasterFromImage(&raster, image), c.answer ? &raster : nullptr);
        ASSERT_EQ(Calls.size(), 1u);
        EXPECT_EQ(Calls[0].slot, DrvWriteImageToRaster);
        EXPECT_EQ(Calls[0].out, &raster);
        EXPECT_EQ(Calls[0].in, image);
        EXPECT_EQ(raster.privateFlags, c.rasterFlags);
    }
}

TEST_F(ImageRasterTest, FindRasterFormatGivesTheDescribedSizeAndFormatOrType)
{
    int32_t width = 0, height = 0, depth = 0, flags = 0;
    EXPECT_EQ(ImageFindRasterFormat(image, RasterTypeTexture, &width, &height, &depth, &flags),
              image);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].slot, DrvChooseRasterFormat);
    EXPECT_EQ(Calls[0].in, image);
    EXPECT_EQ(Calls[0].value, RasterTypeTexture);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(depth, 32);
    // Format and type come back in one value: the format byte moved up by 8 bits, joined with the
    // type the slot echoed from its argument.
    EXPECT_EQ(flags, RasterFormat8888 | RasterFormatMipmap | RasterTypeTexture);

    Answer = 0;
    // The slot never gives -1, so finding it again shows that nothing was written.
    width = -1;
    EXPECT_EQ(ImageFindRasterFormat(image, RasterTypeTexture, &width, &height, &depth, &flags),
              nullptr);
    EXPECT_EQ(width, -1);   // the outputs are left alone
    // The driver is still set to fail, so nullptr alone would prove little here. The error code
    // below shows that the missing output was refused as an argument.
    EXPECT_EQ(ImageFindRasterFormat(image, RasterTypeTexture, nullptr, &height, &depth, &flags),
              nullptr);
    EXPECT_EQ(ErrorTake().code, ErrorInvalidArgument);
}
