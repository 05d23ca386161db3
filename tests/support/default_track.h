// The generated default track "rabbithill" loaded through the track load into
// a fresh physics world, the settings at the game's defaults with Stability
// 100, and the course line of its normal lap. Header only, for programs that
// link vd_game.
#pragma once
#include "assets/path.h"
#include "game/config.h"
#include "game/track.h"
#include "sim/world.h"
#include "tests/support/course_rider.h"
#include "tests/support/datadirs.h"

struct DefaultTrack {
    DataDirs dirs{VD_TEST_DATA_DIR};
    CourseLine line;
    int ok = 0; // 1 when loaded, with a course of some length

    DefaultTrack()
    {
        if (!path_check_data_set() || track_list_build() <= 0 || !track_set_dir("rabbithill") ||
            !world_create())
            return;
        if (!track_load()) {
            world_destroy();
            return;
        }
        config_reset_defaults();
        config_apply_stability(100);
        world_set_clock(0, 0, 0);
        line.load();
        ok = line.total > 500;
    }
    ~DefaultTrack()
    {
        if (g_world) {
            track_free();
            world_destroy();
        }
    }
    DefaultTrack(const DefaultTrack &) = delete;
    DefaultTrack &operator=(const DefaultTrack &) = delete;
};
