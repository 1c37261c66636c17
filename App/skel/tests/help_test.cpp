// The help pages on the real driver: which file is read and how its lines are cut and cleaned,
// a huge file read only as far as the help keeps, memory running out half-way, and a page drawn
// and scrolled with the keys and the wheel.
#include <chrono>
#include <string>

#include "App/skel/menu_local.h"
#include "App/skel/tests/menu_fixture.h"
#include "engine/core/files.h"

class HelpTest : public MenuEngineTest {
protected:
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (int32_t i = 0; i < View().helpLineCount; ++i) {
            lines.emplace_back(MenuGetHelpLine(i));
        }
        return lines;
    }

    // Open with the help shown and one frame drawn, so that the page's capacity is known.
    void OpenOnHelp()
    {
        ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
        ASSERT_EQ(MenuSetMode(MenuHelp), 1);
        ASSERT_EQ(Frame(), 1);
    }
};

TEST_F(HelpTest, WithoutAFileTheHelpSaysSo)
{
    ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
    EXPECT_EQ(Lines(), std::vector<std::string>{"Cannot open help file"});
    EXPECT_EQ(View().helpScroll, 0);
    HelpFreeLines();
    EXPECT_EQ(LoadHelpPages(), 0);
    EXPECT_EQ(Lines(), std::vector<std::string>{"Cannot open help file"});
}

TEST_F(HelpTest, ReadmeComesBeforeWinAndNamesAreExact)
{
    WriteFile("README.TXT", "wrong case\n");
    WriteFile("win.txt", "from win\n");
    ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
    EXPECT_EQ(Lines(), std::vector<std::string>{"from win "});
    WriteFile("readme.txt", "from readme\n");
    HelpFreeLines();
    EXPECT_EQ(LoadHelpPages(), 1);
    EXPECT_EQ(Lines(), std::vector<std::string>{"from readme "});
}

TEST_F(HelpTest, LongLinesAreCutAt77AndUnprintableBytesBecomeSpaces)
{
    const std::string hundred(100, 'x');
    WriteFile("readme.txt", hundred + "\n" + "a\tb\rc\x01" + "\xc3\xa9" + "\n" +
                                std::string(77, 'y') + "\n" + std::string(76, 'z') + "\r\n" +
                                "\n" + "last");
    ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], std::string(77, 'x'));
    EXPECT_EQ(lines[1], std::string(23, 'x') + " ");
    EXPECT_EQ(lines[1].size(), 24u);
    EXPECT_EQ(lines[2], "a b c    ");
    // Lines that just fill a help line (line end included) are followed by no empty one.
    EXPECT_EQ(lines[3], std::string(77, 'y'));
    EXPECT_EQ(lines[4], std::string(76, 'z') + " ");
    EXPECT_EQ(lines[5], " ");
    EXPECT_EQ(lines[6], "last");
}

// Reads are counted through the engine's file table, as an application may replace it.
static int32_t LineReads;
static char *(*RealReadLine)(char *buffer, int size, void *file);

static char *CountedReadLine(char *buffer, int size, void *file)
{
    ++LineReads;
    return RealReadLine(buffer, size, file);
}

TEST_F(HelpTest, AHugeFileIsReadOnlyAsFarAsTheHelpKeeps)
{
    {
        std::ofstream file(directory / "readme.txt");
        for (int32_t i = 0; i < 1000000; ++i) {
            file << "line " << i << '\n';
        }
    }
    FileFunctionTable *files = EngineGetFileFunctions();
    RealReadLine = files->fileReadLine;
    files->fileReadLine = CountedReadLine;
    LineReads = 0;
    const auto start = std::chrono::steady_clock::now();
    const int32_t opened = MenuOpen(1, nullptr, nullptr);
    const auto took = std::chrono::steady_clock::now() - start;
    files->fileReadLine = RealReadLine;
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(View().helpLineCount, 1500);
    EXPECT_STREQ(MenuGetHelpLine(1499), "line 1499 ");
    EXPECT_EQ(LineReads, 1500);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1000);
}

TEST_F(HelpTest, MemoryRunningOutKeepsTheLinesReadSoFar)
{
    // The fifth line is the only one of 77 characters, and blocks of its size are refused.
    WriteFile("readme.txt", "one\ntwo\nthree\nfour\n" + std::string(77, 'y') + "\nsix\n");
    ASSERT_EQ(MenuOpen(1, nullptr, nullptr), 1);
    ASSERT_EQ(View().helpLineCount, 6);
    HelpFreeLines();
    TestMemory.refuseFrom = 78;
    const int32_t loaded = LoadHelpPages();
    TestMemory.refuseFrom = 0;
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"one ", "two ", "three ", "four "}));
    EXPECT_EQ(StandinPlatform.messages,
              std::vector<std::string>{"Out of memory - not all of help loaded"});
}

TEST_F(HelpTest, ShortTextShowsWholeAndScrollingIsPulledBack)
{
    std::string text;
    int32_t letters = 0;
    for (int32_t i = 0; i < 10; ++i) {
        const std::string line = "Line " + std::to_string(i) + " of ten";
        text += line + "\n";
        for (char c : line) {
            letters += c != ' ';
        }
    }
    WriteFile("readme.txt", text);
    ASSERT_NO_FATAL_FAILURE(OpenOnHelp());
    EXPECT_EQ(View().helpCapacity, 32);
    DrawCalls.clear();
    ASSERT_EQ(MenuRender(camera, nullptr), 1);
    ASSERT_EQ(DrawCalls.size(), 1u) << "one batch for the page";
    EXPECT_EQ(DrawCalls[0].indexCount, letters * 6) << "every letter of the ten lines";
    CameraEndUpdate(camera);
    CameraBeginUpdate(camera);

    EXPECT_EQ(Press(KeyDown), EventHandled);
    EXPECT_EQ(View().helpScroll, 1);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(View().helpScroll, 0);
}

TEST_F(HelpTest, PagesAndTheWheelScroll)
{
    std::string text;
    for (int32_t i = 0; i < 100; ++i) {
        text += "Line " + std::to_string(i) + "\n";
    }
    WriteFile("readme.txt", text);
    ASSERT_NO_FATAL_FAILURE(OpenOnHelp());
    ASSERT_EQ(View().helpCapacity, 32);

    struct Step {
        const char *what;
        int32_t key;        // or 0 for the wheel
        int32_t forward;    // the wheel's direction
        int32_t scroll;     // after the event
        int32_t drawn;      // after the frame that follows
    };
    const Step steps[] = {
        {"Page Down", KeyPageDown, 0, 30, 30},
        {"Page Down", KeyPageDown, 0, 60, 60},
        {"Page Down past the last page", KeyPageDown, 0, 90, 68},
        {"Page Up", KeyPageUp, 0, 38, 38},
        {"wheel forward", 0, 1, 36, 36},
        {"wheel backward", 0, 0, 38, 38},
        {"Up", KeyUp, 0, 37, 37},
        {"Down", KeyDown, 0, 38, 38},
        {"Page Up", KeyPageUp, 0, 8, 8},
        {"Page Up at the top", KeyPageUp, 0, 0, 0},
        {"Up at the top", KeyUp, 0, 0, 0},
        {"wheel forward at the top", 0, 1, 0, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.key ? Press(step.key) : Wheel(step.forward), EventHandled);
        EXPECT_EQ(View().helpScroll, step.scroll);
        ASSERT_EQ(Frame(), 1);
        EXPECT_EQ(View().helpScroll, step.drawn);
    }

    // The help covers the scene: every key and mouse event stays with it; Escape quits.
    MouseEvent mouse = {10, 10, 1, 1, 0, 0};
    EXPECT_EQ(MenuMouseHandler(EventLeftButtonDown, &mouse), EventHandled);
    EXPECT_EQ(MenuMouseHandler(EventMouseMove, &mouse), EventHandled);
    EXPECT_EQ(MenuMouseHandler(EventRightButtonUp, nullptr), EventHandled);
    EXPECT_EQ(Key(EventKeyUp, 'q'), EventHandled);
    EXPECT_EQ(Press('q'), EventHandled);
    EXPECT_EQ(Skeleton.quit, 0);
    EXPECT_EQ(Press(KeyEscape), EventHandled);
    EXPECT_EQ(Skeleton.quit, 1);
}
