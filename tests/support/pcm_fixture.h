// Raw sample files as the engine sound reads them: little-endian signed
// 16-bit samples. Header only.
#pragma once
#include <string>
#include <vector>

inline std::string pcm_fixture_bytes(const std::vector<int> &samples)
{
    std::string out;
    for (int s : samples) {
        out += (char)(s & 0xff);
        out += (char)((s >> 8) & 0xff);
    }
    return out;
}
