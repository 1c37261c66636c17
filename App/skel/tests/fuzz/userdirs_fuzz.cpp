// libFuzzer target: any bytes as the text of user-dirs.dirs. The folder found is empty, or an
// absolute path or one under the home, and never holds a line break.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "App/skel/sdl/userdirs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    for (const char *home : {"/home/user", static_cast<const char *>(nullptr)}) {
        const std::string folder = UserDirsPicturesFolder(text, home);
        const bool absolute = !folder.empty() && folder[0] == '/';
        if ((!folder.empty() && !absolute) || folder.find('\n') != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
