// What every benchmark sets up first: the data folder to read and a
// per-user folder of its own, so that no edited copy of a track and none of
// the player's settings or lines is read or written.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/track.h"

// Makes /tmp/vendril-<name>-XXXXXX the per-user folder and names the data
// folder to the game; the folder made, or "" (with the reason on stderr).
inline std::string bench_home(const char *name, const char *data)
{
    std::string pattern = std::string("/tmp/vendril-") + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        perror("mkdtemp");
        return "";
    }
    setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    setenv("VD_HOME", std::filesystem::absolute(data).c_str(), 1);
    return pattern;
}

// "rabbithill" the only track in the list.
inline void bench_only_rabbithill()
{
    static const char *list[1] = {"rabbithill"};
    g_track_dirs = list;
    g_track_count = 1;
}
