// The viewer's long options, read before any display opens: --help, --version, --snapshot OUT
// with --size WxH, --watch, and the refusal of any other "--" option. Arguments these take are
// marked so that they are neither options of the skeleton nor files to load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum PlatformOptionAction : int32_t {
    OptionsRun = 0,        // start the viewer (or take the snapshot)
    OptionsHelp = 1,       // print the usage on standard output, exit 0
    OptionsVersion = 2,    // print the version on standard output, exit 0
    OptionsRefused = 3,    // print `error` and the usage on standard error, exit 2
};

// The largest snapshot side: two rasters of 4096 x 4096 stay within what the driver allocates
// comfortably, far beyond any thumbnail.
constexpr int32_t SnapshotMaxSide = 4096;

enum ArgumentKind : char {
    ArgumentForSkeleton = 0,   // an option of the skeleton ("-vms") or a file
    ArgumentTaken = 1,         // a long option, its value, or the "--" that ends the options
    ArgumentFile = 2,          // after "--": a file, whatever its name
};

struct PlatformOptions {
    int32_t action;                // PlatformOptionAction
    std::string error;             // the reason for OptionsRefused
    int32_t snapshot;              // --snapshot was given
    std::string snapshotPath;      // its output file
    int32_t width, height;         // --size, 0 when not given
    int32_t watch;                 // --watch: the shown files are reloaded when they change
    std::vector<char> kind;        // per argv entry: an ArgumentKind
    int32_t fileCount;             // arguments left for the skeleton that are not "-vms"
};

// Reads argv (entry 0 is the program). Never fails: a bad command line is OptionsRefused.
PlatformOptions PlatformParseOptions(int argc, char **argv);

// The program's file name without its folders ("nurbs" when argv has none).
std::string PlatformProgramName(const char *program);

// The usage, the keys and the mouse in a few lines, for the program called `program`.
std::string PlatformUsage(const char *program);

// "nurbs VERSION" and the engine's name, one line.
std::string PlatformVersion();
