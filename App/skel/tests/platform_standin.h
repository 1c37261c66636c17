// A stand-in for the platform layer in tests that run without a window: it records titles and
// error messages instead of showing them, and its clock is set by the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StandinPlatformRecord {
    std::vector<std::string> titles;     // every SetWindowTitle text, in order
    std::vector<std::string> messages;   // every ShowErrorMessage text, in order
    std::vector<std::string> logged;     // every LogErrorMessage text, in order
    uint64_t now;                        // what ReadTimeMs returns
    int32_t presented;                   // PresentCamera calls
};

extern StandinPlatformRecord StandinPlatform;

void StandinPlatformReset();
