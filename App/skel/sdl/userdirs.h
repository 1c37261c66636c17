// The desktop's user-dirs.dirs file, as far as screenshots need it: the folder its
// XDG_PICTURES_DIR line names. Pure text work, so that it can be tried on any bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// user-dirs.dirs holds a dozen short lines; more than this is not such a file.
constexpr size_t UserDirsMaxBytes = 64 * 1024;

// The folder the text's last XDG_PICTURES_DIR line names, or "" when none does. A line reads
// XDG_PICTURES_DIR="$HOME/..." (only a leading $HOME is expanded, to `home`; no home, no
// folder) or XDG_PICTURES_DIR="/..."; blanks around "=", a backslash escape and a trailing
// "# comment" are taken as the shell would take them; any other line is passed over.
std::string UserDirsPicturesFolder(std::string_view text, const char *home);
