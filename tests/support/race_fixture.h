// Races for tests: the generated data set ready for race set-up, a course of
// timing gates written to disk and read back,
// and gate crossings scripted through the path every crossing takes into the
// standings (the log entry, the next gate, the standings update). Header
// only, for the programs that link vd_game.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "game/config.h"
#include "game/race.h"
#include "game/track.h"
#include "sim/bike.h"
#include "sim/world.h"
#include "terrain/gates.h"
#include "tests/support/datadirs.h"

// A "timing_gates" file of first + per_lap checkpoints in a row along x, the
// first lap over the first `first` of them and a normal lap over the rest.
inline std::string race_course_text(int first, int per_lap)
{
    std::string text = "checkpoints:\n";
    for (int i = 0; i < first + per_lap; i++)
        text += "10 [" + std::to_string(20 + 10 * i) + " 0 50] [1 0 0]\n";
    text += "firstlap:\n";
    for (int i = 0; i < first; i++)
        text += std::to_string(i) + " ";
    text += "\nnormallap:\n";
    for (int i = 0; i < per_lap; i++)
        text += std::to_string(first + i) + " ";
    return text + "\n";
}

// Writes the course into the data folder and loads it into g_gates.
inline void race_load_course(const DataDirs &dirs, int first, int per_lap)
{
    ASSERT_TRUE(dirs.put_data("course/timing_gates", race_course_text(first, per_lap)));
    gates_load("@course/timing_gates");
    ASSERT_EQ(g_gates.first_lap_count, first);
    ASSERT_EQ(g_gates.normal_lap_count, per_lap);
}

// The bike crosses the gate at the current race tick, as the gate step
// accepts a crossing: logged (the gates skipped logged as missed), the next
// gate after it, the rider no longer down, the standings updated.
inline void race_cross(Bike *b, int gate)
{
    ASSERT_TRUE(race_record_gate(b, gate, g_race.tick));
    b->next_crossing = gate + 1;
    b->down_flag = 0;
    race_update_standings();
}

// A race format for a test: the clock at tick 0 and the lap targets of a lap
// race (or undecided ones for a timed race).
inline void race_start_format(int time_limit, int laps, int start_tick)
{
    race_set_format(time_limit, laps, start_tick);
    race_set_tick(0);
    g_race.final_lap = time_limit ? RACE_LAP_UNDECIDED : laps;
    g_race.halfway_lap = time_limit ? RACE_LAP_UNDECIDED : (laps + 1) / 2;
    race_reopen_results();
}

// A suite's races on the generated data set: its folders (a home file or
// two may be put first with `before`), the settings store's defaults, the
// track list as the Track choices and the physics world.
template <typename Before>
inline DataDirs *race_open_generated_data(Before before)
{
    DataDirs *dirs = new DataDirs(VD_TEST_DATA_DIR);
    before(*dirs);
    config_reset_defaults();
    config_build_graphics_lists();
    EXPECT_TRUE(world_create());
    track_list_build();
    config_set_choice_list(&g_opt_track, g_track_names, g_track_count);
    return dirs;
}
inline DataDirs *race_open_generated_data()
{
    return race_open_generated_data([](DataDirs &) {});
}

// Every rider freed, the track and the world gone, the folders removed.
inline void race_close_generated_data(DataDirs *dirs)
{
    race_free_all_riders();
    track_free();
    track_clear_current();
    world_destroy();
    delete dirs;
}
