// The viewer's long options: the parse of argv into a PlatformOptions record, the usage and the
// version text. Pure text work, no SDL, so that it runs before any display is opened.
#include "App/skel/sdl/sdloptions.h"

#include <cstring>

// The version the program reports: the project's, set in the top-level CMakeLists.txt.
static const char *const ViewerVersion = CORVEL_VERSION;

// "WxH" or "N" (a square, as thumbnailers ask) with sides 1 to SnapshotMaxSide; 1 when valid.
static int32_t OptionsReadSize(const char *text, int32_t *width, int32_t *height)
{
    int32_t sides[2] = {0, 0};
    int32_t count = 0;
    const char *c = text;
    // Each pass reads one side. "640x480" stores 640, steps over the x, stores 480 and stops at
    // the end with count 2; "128" stops after the first pass with count 1, and its one side then
    // serves as both.
    while (count < 2) {
        int32_t value = 0;
        const char *start = c;
        while (*c >= '0' && *c <= '9') {
            value = value * 10 + (*c - '0');
            // Tested after every digit, so a long run of digits is refused before value can
            // overflow.
            if (value > SnapshotMaxSide) {
                return 0;
            }
            ++c;
        }
        // No digit at this place refuses "", "x480" and "128x"; the second test refuses a side of
        // 0.
        if (c == start || value < 1) {
            return 0;
        }
        sides[count++] = value;
        if (*c == '\0') {
            break;
        }
        // After the first side only an x may follow; after the second nothing may, so "1x2x3" is
        // refused.
        if (*c != 'x' || count == 2) {
            return 0;
        }
        ++c;
    }
    if (*c != '\0') {
        return 0;
    }
    *width = sides[0];
    *height = count == 2 ? sides[1] : sides[0];
    return 1;
}

// The first error is the one reported; later ones leave it alone. A refusal also replaces an
// earlier --help or --version, so "--help --bogus" ends as a refused command line.
static void OptionsRefuse(PlatformOptions *options, const std::string &error)
{
    if (options->action != OptionsRefused) {
        options->action = OptionsRefused;
        options->error = error;
    }
}

// The value of an option: after "=" in the same argument, else the next argument (taken).
static const char *OptionsValue(int argc, char **argv, int *i, const char *inlineValue,
                                PlatformOptions *options, const char *name)
{
    // The inline value may be empty, as in "--snapshot=", and may itself begin with "--"; only a
    // value in the next argument is checked for that.
    if (inlineValue) {
        return inlineValue;
    }
    // A following option means the value was left out ("--snapshot --size 128 ..."): taking
    // it as a path would write a file named "--size".
    if (*i + 1 >= argc || !argv[*i + 1] || std::strncmp(argv[*i + 1], "--", 2) == 0) {
        OptionsRefuse(options, std::string(name) + " needs a value");
        return nullptr;
    }
    // Moving the caller's index makes the parse loop skip the value, and the mark keeps
    // PlatformRun from loading it as a file.
    ++*i;
    options->kind[size_t(*i)] = ArgumentTaken;
    return argv[*i];
}

// Splits the argument at its first "=", so "--size=128x64" gives the name "--size" and the value
// "128x64", while "--size" alone leaves the value to OptionsValue. i may come back one further on.
static void OptionsReadLong(int argc, char **argv, int *i, PlatformOptions *options)
{
    const char *argument = argv[*i];
    const char *equals = std::strchr(argument, '=');
    const std::string name = equals ? std::string(argument, size_t(equals - argument))
                                    : std::string(argument);
    const char *inlineValue = equals ? equals + 1 : nullptr;
    options->kind[size_t(*i)] = ArgumentTaken;
    // With a value, as in "--help=x", neither name matches here and the argument ends as an
    // unknown option.
    if ((name == "--help" || name == "--version") && !inlineValue) {
        // The first of --help and --version wins, and neither undoes a refusal.
        if (options->action == OptionsRun) {
            options->action = name == "--help" ? OptionsHelp : OptionsVersion;
        }
        return;
    }
    if (name == "--watch") {
        if (inlineValue) {
            OptionsRefuse(options, "--watch takes no value");
            return;
        }
        options->watch = 1;
        return;
    }
    if (name == "--snapshot") {
        const char *path = OptionsValue(argc, argv, i, inlineValue, options, "--snapshot");
        if (!path) {
            return;
        }
        // Reached by "--snapshot=" and by an empty next argument, both of which OptionsValue lets
        // through.
        if (path[0] == '\0') {
            OptionsRefuse(options, "--snapshot needs the path of the picture to write");
            return;
        }
        options->snapshot = 1;
        options->snapshotPath = path;
        return;
    }
    if (name == "--size") {
        const char *size = OptionsValue(argc, argv, i, inlineValue, options, "--size");
        // A null size was already refused by OptionsValue. A malformed one leaves width and height
        // as they were.
        if (size && !OptionsReadSize(size, &options->width, &options->height)) {
            OptionsRefuse(options, std::string("--size takes WIDTHxHEIGHT (1 to ") +
                                       std::to_string(SnapshotMaxSide) + "), not \"" + size +
                                       "\"");
        }
        return;
    }
    OptionsRefuse(options, "unknown option \"" + std::string(argument) + "\"");
}

// Gives every argument a kind, by which PlatformRun decides what reaches the skeleton and what is
// loaded as a file.
PlatformOptions PlatformParseOptions(int argc, char **argv)
{
    PlatformOptions options = {};
    options.kind.assign(argc > 0 ? size_t(argc) : 0, ArgumentForSkeleton);
    int32_t optionsEnded = 0;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (!argument) {
            options.kind[size_t(i)] = ArgumentTaken;
            continue;
        }
        // After "--" even "-vms" or "--size" is a file: its kind bypasses the skeleton's option
        // pass.
        if (optionsEnded) {
            options.kind[size_t(i)] = ArgumentFile;
            ++options.fileCount;
        } else if (std::strcmp(argument, "--") == 0) {
            options.kind[size_t(i)] = ArgumentTaken;
            optionsEnded = 1;
        } else if (std::strncmp(argument, "--", 2) == 0) {
            OptionsReadLong(argc, argv, &i, &options);
        } else if (std::strcmp(argument, "-vms") != 0) {
            ++options.fileCount;
        }
    }
    // Checked after the loop because the options may come in any order: "--size 64 --snapshot
    // a.png" is valid. A width above 0 means a size was given, since OptionsReadSize accepts no 0.
    if (options.action == OptionsRun && options.width > 0 && !options.snapshot) {
        OptionsRefuse(&options, "--size goes with --snapshot");
    }
    // A snapshot draws one frame and ends: there is no later frame a reload could show.
    if (options.action == OptionsRun && options.watch && options.snapshot) {
        OptionsRefuse(&options, "--watch goes without --snapshot");
    }
    return options;
}

std::string PlatformProgramName(const char *program)
{
    // A null program, an empty one or one ending in "/" falls back to the fixed name.
    const char *slash = program ? std::strrchr(program, '/') : nullptr;
    const char *name = slash ? slash + 1 : program;
    return name && name[0] ? name : "nurbs";
}

std::string PlatformUsage(const char *program)
{
    // Printed for --help and after the error of a refused command line. The text is separate from
    // the parser, so an option added to OptionsReadLong needs its line here too.
    const std::string name = PlatformProgramName(program);
    return "Usage: " + name + " [-vms] [--watch] [FILE.nrb ...]\n"
           "       " + name + " --snapshot OUT.png [--size WxH] [FILE.nrb ...]\n"
           "Shows NURBS patches read from .nrb files (or those listed in nurbs.ini).\n"
           "  -vms                 start with the current display, without the device dialog\n"
           "  --snapshot OUT.png   write one frame of the start view to OUT.png and exit\n"
           "  --size WxH           the snapshot's size in pixels (default 640x480)\n"
           "  --watch              reload the shown files when they change on disk\n"
           "  --help, --version    print this help or the version and exit\n"
           "  --                   the arguments after it are files\n"
           "Keys: Space menu / help, Up Down Left Right the menu, R re-tessellate, T two-sided,\n"
           "  W wire-frame, D depth cue, N normals, P patch preview, F frame rate,\n"
           "  Ctrl+Z undo, Ctrl+Y (or Ctrl+Shift+Z) redo, F12 screenshot,\n"
           "  Ctrl+S save edited patches as NAME-edited.nrb, Escape quits.\n"
           "Mouse: left drag turns, right drag zooms, Ctrl+click selects a patch,\n"
           "  Shift+left drag moves a control point, Shift+right drag changes its weight.\n";
}

std::string PlatformVersion()
{
    return std::string("nurbs ") + ViewerVersion + " (CV3 NURBS Demo on the Corvel engine)\n";
}
