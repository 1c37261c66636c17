// Where the viewer's textures are: "models/textures/" in the current directory, as in the source
// tree, or else the data folder installed beside the program (share/nurbs/textures/ next to
// the bin/ folder that holds it), so that an installed viewer started anywhere finds them.
#pragma once

#include <cstdint>

// The folder the textures are read from, ending in "/". "models/textures/" when it is a
// folder of the current directory or when no installed folder exists either (the reads then
// fail there and say so); the installed one otherwise. Valid until the next call.
const char *ViewerTextureFolder();

// The installed texture folder for a program at `programPath` (ending in "/"), written into
// `out` of `size` bytes; 1 when it fits, 0 otherwise (out then holds "").
int32_t ViewerInstalledTextureFolder(const char *programPath, char *out, uint32_t size);
