// Display-mode table rules on fixed mode lists: the desktop entry first and windowed, modes
// below 16 bits dropped, other rates of a kept mode collapsed, the rest sorted by depth, width,
// height.
#include <gtest/gtest.h>

#include <vector>

#include "engine/opengl/gl_local.h"

// Each test hands a literal mode list to Build, which lays it out behind a desktop entry, lets
// ModeTableCollapse rewrite that array in place and cuts it to the returned count.
// ExpectDesktopFirst then checks entry 0 and the full-screen flags, while Modes strips the desktop
// for tests that compare the remaining order. The tests share only the constant Desktop, so they
// can run in any order.
struct M {
    int32_t width, height, depth, rate;
};

static const M Desktop = {1024, 768, 32, 60};

// The table for a desktop and an enumerated list, cut to its entry count.
static std::vector<ModeTableEntry> Build(const M &desktop, const std::vector<M> &modes)
{
    // One slot more than the modes, for the desktop at index 0.
    std::vector<ModeTableEntry> table(modes.size() + 1);
    // Entry 0 comes in marked full screen to see that the rules clear it.
    table[0] = ModeTableEntry{1, {desktop.width, desktop.height, desktop.depth, desktop.rate, 7}};
    for (size_t i = 0; i < modes.size(); ++i) {
        const M &m = modes[i];
        // Full screen starts at 0, the opposite of what ExpectDesktopFirst wants, so a flag left
        // unset shows. The pixel format carries the list index, which tells later which of several
        // equal modes survived.
        table[i + 1] = ModeTableEntry{0, {m.width, m.height, m.depth, m.rate, uint32_t(i)}};
    }
    // The count passed in leaves the desktop out, but the count returned includes it: no modes
    // give 1.
    const int32_t count = ModeTableCollapse(table.data(), int32_t(modes.size()));
    EXPECT_GE(count, 1);
    EXPECT_LE(size_t(count), table.size());
    table.resize(size_t(count));
    return table;
}

static void ExpectDesktopFirst(const std::vector<ModeTableEntry> &table, const M &desktop)
{
    // A failed ASSERT leaves only this helper, not the calling test, so callers check the size
    // themselves before indexing.
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table[0].fullScreen, 0);
    EXPECT_EQ(table[0].settings.width, desktop.width);
    EXPECT_EQ(table[0].settings.height, desktop.height);
    EXPECT_EQ(table[0].settings.depth, desktop.depth);
    for (size_t i = 1; i < table.size(); ++i) {
        EXPECT_EQ(table[i].fullScreen, 1) << "entry " << i;
    }
}

static std::vector<M> Modes(const std::vector<ModeTableEntry> &table)
{
    std::vector<M> modes;
    // Skipping the desktop shifts the indices: modes[i] is table[i + 1], hence the i + 1 in the
    // messages below.
    for (size_t i = 1; i < table.size(); ++i) {
        const GlModeSettings &s = table[i].settings;
        modes.push_back(M{s.width, s.height, s.depth, s.refreshRate});
    }
    return modes;
}

TEST(ModeTable, NoEnumeratedModesGivesTheDesktopOnly)
{
    const auto table = Build(Desktop, {});
    ASSERT_EQ(table.size(), 1u);
    ExpectDesktopFirst(table, Desktop);
}

TEST(ModeTable, OnlyEightBitModesGiveTheDesktopOnly)
{
    // An 8-bit desktop is still entry 0: the depth rule is for full-screen modes.
    const M desktop = {800, 600, 8, 60};
    const auto table = Build(desktop, {{640, 480, 8, 60}, {800, 600, 8, 60}, {1024, 768, 8, 75}});
    ASSERT_EQ(table.size(), 1u);
    ExpectDesktopFirst(table, desktop);
}

TEST(ModeTable, OtherRatesOfOneModeCollapseIntoTheFirstSeen)
{
    const auto table = Build(Desktop, {{800, 600, 16, 60}, {800, 600, 16, 85}});
    ASSERT_EQ(table.size(), 2u);
    ExpectDesktopFirst(table, Desktop);
    // Rate 60 together with format 0 shows that the first entry was kept whole; the 85 Hz one
    // carried format 1.
    EXPECT_EQ(table[1].settings.refreshRate, 60);
    EXPECT_EQ(table[1].settings.pixelFormat, 0u);   // the first listed one
}

TEST(ModeTable, TheDesktopIsNotComparedWithTheEnumeratedModes)
{
    // The desktop's own mode still appears once as a full-screen entry.
    const auto table = Build(Desktop, {{1024, 768, 32, 60}, {1024, 768, 32, 75}});
    // The first mode equals the desktop in all four fields. Were the two compared, the table would
    // have one entry instead of two.
    ASSERT_EQ(table.size(), 2u);
    ExpectDesktopFirst(table, Desktop);
    EXPECT_EQ(table[1].settings.width, 1024);
    EXPECT_EQ(table[1].settings.depth, 32);
}

TEST(ModeTable, SortsByDepthThenWidthThenHeight)
{
    // Each key is put against the next: 320x200x24 follows 1280x1024x16 because depth outranks
    // width, and 640x500 precedes 800x480 because width outranks height.
    const auto table = Build(Desktop, {
                                          {640, 480, 32, 60},
                                          {1280, 1024, 16, 60},
                                          {800, 480, 16, 60},
                                          {640, 500, 16, 60},
                                          {640, 480, 16, 60},
                                          {320, 200, 24, 70},
                                      });
    ExpectDesktopFirst(table, Desktop);
    const std::vector<M> modes = Modes(table);
    ASSERT_EQ(modes.size(), 6u);
    const M expected[] = {{640, 480, 16, 60},  {640, 500, 16, 60}, {800, 480, 16, 60},
                          {1280, 1024, 16, 60}, {320, 200, 24, 70}, {640, 480, 32, 60}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(modes[i].width, expected[i].width) << "entry " << i + 1;
        EXPECT_EQ(modes[i].height, expected[i].height) << "entry " << i + 1;
        EXPECT_EQ(modes[i].depth, expected[i].depth) << "entry " << i + 1;
    }
}

TEST(ModeTable, DistinctDeepEnoughModesGiveOneEntryEachPlusTheDesktop)
{
    // A realistic adapter list: three depths, several sizes, listed largest first.
    std::vector<M> modes;
    const int32_t sizes[][2] = {{1600, 1200}, {1280, 1024}, {1024, 768}, {800, 600}, {640, 480}};
    // Three depths by five sizes make 15 modes, listed in exactly the reverse of the sorted order.
    for (int32_t depth : {32, 24, 16}) {
        for (const auto &size : sizes) {
            modes.push_back(M{size[0], size[1], depth, 60});
        }
    }
    const auto table = Build(Desktop, modes);
    ASSERT_EQ(table.size(), modes.size() + 1);
    ExpectDesktopFirst(table, Desktop);
    // Starts at 2 because the 32-bit desktop in entry 0 stands outside the order. The comparison
    // is strict, so a repeated mode fails too.
    for (size_t i = 2; i < table.size(); ++i) {
        const GlModeSettings &a = table[i - 1].settings;
        const GlModeSettings &b = table[i].settings;
        const bool ordered = a.depth < b.depth || (a.depth == b.depth && a.width < b.width) ||
                             (a.depth == b.depth && a.width == b.width && a.height < b.height);
        EXPECT_TRUE(ordered) << "entries " << i - 1 << " and " << i;
    }
}

TEST(ModeTable, MixedListDropsShallowAndRepeatedModes)
{
    // The repeats are not neighbours in the list: 640x480x32 stands between the two 16-bit
    // entries. Of seven modes, two are too shallow and two are repeats, which leaves three.
    const auto table = Build(Desktop, {
                                          {640, 480, 8, 60},
                                          {640, 480, 16, 60},
                                          {640, 480, 32, 60},
                                          {640, 480, 16, 72},
                                          {640, 480, 32, 85},
                                          {320, 240, 15, 60},   // 15-bit: below 16
                                          {800, 600, 32, 60},
                                      });
    ExpectDesktopFirst(table, Desktop);
    const std::vector<M> modes = Modes(table);
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0].depth, 16);
    EXPECT_EQ(modes[0].rate, 60);
    EXPECT_EQ(modes[1].width, 640);
    EXPECT_EQ(modes[1].depth, 32);
    EXPECT_EQ(modes[1].rate, 60);
    EXPECT_EQ(modes[2].width, 800);
}
