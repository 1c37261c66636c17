// The ".nrb" writer: NrbWriteSurface gives a patch back as a file the reader reads, in its
// source's own units, or says why it cannot. Unlike the reader it does not go through the
// engine's file table: replacing a file safely needs a temporary file beside it, a flush to disk
// and a rename (TemporaryFileCreate, fsync, rename), which the table does not offer, so it
// writes with POSIX directly.
#pragma once

#include <cstdint>

struct NurbsSurface;

// Writes the patch to `path`: the orders, the knots, the point counts and one line per control
// point (x*w y*w z*w w, U fastest), every number in the fewest significant digits, 9 at most,
// that read back to exactly its float. The placement is undone first (source = shown / scale +
// offset), taking for each value the plainest source value the placement maps exactly to it,
// so that the points a fit moved and nobody edited come back as they were; a record never
// placed reads back bit for bit. A patch the reader would refuse (a value that is not finite,
// also after the undo, a weight not above 0, decreasing knots, counts that disagree, orders
// outside 2 to NurbsMaxOrder, an empty domain) is refused before any file is touched. The text
// goes to a temporary file in the same folder (permissions as the umask gives a new file),
// synced to disk, then renamed over `path`; on any failure the temporary file is removed and a
// file already at `path` is left as it was. 1, or 0 with what is wrong, or the system's reason,
// in `reason` (at least 160 bytes).
int32_t NrbWriteSurface(const NurbsSurface *surface, const char *path, char *reason,
                        int32_t reasonSize);
