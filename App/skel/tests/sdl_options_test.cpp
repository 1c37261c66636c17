// The viewer's long options as PlatformParseOptions reads them, --watch in particular: taken as
// a flag, never as a file, refused with a value or with a snapshot; and the usage that lists it
// with the keys.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "App/skel/sdl/sdloptions.h"

static PlatformOptions Parse(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "nurbs");
    std::vector<char *> argv;
    for (std::string &argument : arguments) {
        argv.push_back(argument.data());
    }
    return PlatformParseOptions(int(argv.size()), argv.data());
}

TEST(Options, WatchIsAFlagThatGoesWithoutASnapshot)
{
    struct Case {
        std::vector<std::string> arguments;
        int32_t action;
        int32_t watch;
        int32_t fileCount;
        const char *error;   // for OptionsRefused
    };
    const Case cases[] = {
        {{"--watch", "a.nrb", "b.nrb"}, OptionsRun, 1, 2, ""},
        {{"a.nrb", "--watch", "-vms"}, OptionsRun, 1, 1, ""},
        {{"a.nrb"}, OptionsRun, 0, 1, ""},
        {{"--watch", "--watch"}, OptionsRun, 1, 0, ""},
        {{"--", "--watch"}, OptionsRun, 0, 1, ""},   // a file of that name
        {{"--watch=yes", "a.nrb"}, OptionsRefused, 0, 1, "--watch takes no value"},
        {{"--watch="}, OptionsRefused, 0, 0, "--watch takes no value"},
        {{"--watch", "--snapshot", "out.png", "a.nrb"}, OptionsRefused, 1, 1,
         "--watch goes without --snapshot"},
        {{"--snapshot=out.png", "a.nrb", "--watch"}, OptionsRefused, 1, 1,
         "--watch goes without --snapshot"},
        // The first fault is the one told.
        {{"--watch", "--size", "64", "a.nrb"}, OptionsRefused, 1, 1,
         "--size goes with --snapshot"},
        {{"--watches"}, OptionsRefused, 0, 0, "unknown option \"--watches\""},
        {{"--watch", "--help"}, OptionsHelp, 1, 0, ""},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &argument : c.arguments) {
            line += argument + " ";
        }
        SCOPED_TRACE(line);
        const PlatformOptions options = Parse(c.arguments);
        EXPECT_EQ(options.action, c.action);
        EXPECT_EQ(options.watch, c.watch);
        EXPECT_EQ(options.fileCount, c.fileCount);
        EXPECT_EQ(options.error, c.error);
        for (size_t i = 0; i < c.arguments.size(); ++i) {
            // The option itself is the platform's: the skeleton never sees it as a file.
            if (c.arguments[i] == "--watch" && (i == 0 || c.arguments[i - 1] != "--")) {
                EXPECT_EQ(options.kind[i + 1], ArgumentTaken) << i;
            }
        }
    }
}

TEST(Options, UsageListsWatchAndTheEditingKeysInShortLines)
{
    const std::string usage = PlatformUsage("/usr/bin/nurbs");
    for (const char *text :
         {"[--watch]", "--watch              reload the shown files when they change on disk",
          "Ctrl+Z undo", "Ctrl+Y (or Ctrl+Shift+Z) redo", "Ctrl+S save edited patches as",
          "NAME-edited.nrb", "F12 screenshot", "Escape quits"}) {
        EXPECT_NE(usage.find(text), std::string::npos) << text;
    }
    std::istringstream lines(usage);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 90u) << line;
    }
}
