// Golden pictures of the drawing tests: a frame read back is compared channel by channel with
// the picture kept in the repository, within a small tolerance; on a difference the frame is
// written beside the build for a look. With CORVEL_UPDATE_GOLDENS=1 (scripts/update-goldens.sh,
// the one way they change) the frame replaces the golden instead. Header-only, for gtest tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/xtest/pngfile.h"

// What rendering may change between machines of the same driver: a little, per channel.
constexpr int32_t GoldenTolerance = 2;

// `name` without ".png": the golden is goldenDir/name.png, a differing frame goes to
// actualDir/name.actual.png.
inline void ExpectMatchesGolden(const PngPicture &actual, const std::string &goldenDir,
                                const std::string &actualDir, const std::string &name)
{
    const std::string golden = goldenDir + "/" + name + ".png";
    const char *update = std::getenv("CORVEL_UPDATE_GOLDENS");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(PngWrite(golden.c_str(), actual)) << golden;
        std::printf("wrote %s\n", golden.c_str());
        return;
    }
    PngPicture want;
    ASSERT_TRUE(PngRead(golden.c_str(), &want)) << golden;
    ASSERT_EQ(want.width, actual.width);
    ASSERT_EQ(want.height, actual.height);
    int32_t off = 0, largest = 0;
    for (size_t i = 0; i < want.rgb.size(); ++i) {
        const int32_t difference = std::abs(int32_t(want.rgb[i]) - int32_t(actual.rgb[i]));
        largest = difference > largest ? difference : largest;
        off += difference > GoldenTolerance;
    }
    if (off) {
        const std::string written = actualDir + "/" + name + ".actual.png";
        PngWrite(written.c_str(), actual);
        ADD_FAILURE() << off << " channels differ from " << golden << " by more than "
                      << GoldenTolerance << " (largest " << largest << "); the frame is in "
                      << written << ". A change meant to be is taken in by "
                      << "scripts/update-goldens.sh.";
    }
}
