// The files of a fuzz target, as its regression test sees them: reading one, the inputs of a
// folder (every regular file but its README), and a seed that is written when missing (so that
// deleting one renews it) and otherwise compared with what the writers make now.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
}

// In name order, so that a failing input is found the same way every run; none for a folder
// that does not exist.
inline std::vector<std::filesystem::path> FuzzInputsIn(const std::filesystem::path &folder)
{
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(folder)) {
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            if (entry.is_regular_file() && entry.path().filename() != "README") {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline void ExpectSeed(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
    if (!std::filesystem::exists(path)) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        std::printf("wrote the seed %s\n", path.c_str());
        return;
    }
    EXPECT_EQ(ReadFileBytes(path), bytes)
        << path << " is not what the writers make now; delete it to write it again";
}
