// The XDG_PICTURES_DIR line of user-dirs.dirs read from its text: UserDirsPicturesFolder.
#include "App/skel/sdl/userdirs.h"

static void UserDirsSkipBlanks(std::string_view *text)
{
    while (!text->empty() && (text->front() == ' ' || text->front() == '\t')) {
        text->remove_prefix(1);
    }
}

// The folder one line of user-dirs.dirs names for XDG_PICTURES_DIR, or "" for any other line:
// XDG_PICTURES_DIR="$HOME/..." (only a leading $HOME is expanded) or XDG_PICTURES_DIR="/...";
// a backslash keeps the character after it, as the shell would.
static std::string UserDirsPicturesLine(std::string_view line, const char *home)
{
    constexpr std::string_view key = "XDG_PICTURES_DIR";
    UserDirsSkipBlanks(&line);
    if (line.substr(0, key.size()) != key) {
        return "";
    }
    line.remove_prefix(key.size());
    UserDirsSkipBlanks(&line);
    if (line.empty() || line.front() != '=') {
        return "";
    }
    line.remove_prefix(1);
    UserDirsSkipBlanks(&line);
    if (line.empty() || line.front() != '"') {
        return "";
    }
    line.remove_prefix(1);
    std::string value;
    int32_t closed = 0;
    while (!line.empty() && !closed) {
        const char c = line.front();
        line.remove_prefix(1);
        if (c == '\\' && !line.empty()) {
            value += line.front();
            line.remove_prefix(1);
        } else if (c == '"') {
            closed = 1;
        } else {
            value += c;
        }
    }
    UserDirsSkipBlanks(&line);
    if (!closed || !(line.empty() || line.front() == '#')) {
        return "";
    }
    constexpr std::string_view homeWord = "$HOME";
    if (std::string_view(value).substr(0, homeWord.size()) == homeWord &&
        (value.size() == homeWord.size() || value[homeWord.size()] == '/')) {
        return home && home[0] ? std::string(home) + value.substr(homeWord.size()) : "";
    }
    return !value.empty() && value[0] == '/' ? value : "";
}

std::string UserDirsPicturesFolder(std::string_view text, const char *home)
{
    std::string folder;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string named = UserDirsPicturesLine(text.substr(0, end), home);
        if (!named.empty()) {
            folder = named;
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return folder;
}
