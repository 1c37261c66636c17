// The ".nrb" reader: NrbReadSurface turns a patch file into a NurbsSurface, or says why it
// cannot (the file cannot be opened, memory ran out, or the text is not a valid patch).
#pragma once

#include <cstdint>

struct NurbsSurface;

enum NrbReadStatus : int32_t {
    NrbReadOk = 0,
    NrbReadCannotOpen = 1,
    NrbReadOutOfMemory = 2,
    NrbReadNotASurface = 3,
};

// The new record (the caller owns it), or null with the status and, in `reason` (at least 160
// bytes), what is wrong: "line L: " and the field for a file that is not a valid patch. Only the
// patch's own fields are filled; resolutions, window and list fields stay empty.
NurbsSurface *NrbReadSurface(const char *path, NrbReadStatus *status, char *reason,
                             int32_t reasonSize);
