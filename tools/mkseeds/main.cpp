// mkseeds: the default track's seed robot lines. Robots learn only from
// riders, so the data set ships lines made by riding "rabbithill": for each
// robot skill a race is set up with one human rider, whom a script rides
// along the course's centre line through the game's own tick (contacts,
// physics, gate step), and what the gate step's line recording offered to
// the library is written as that skill's lines file. The same data set and
// program give the same files byte for byte.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "assets/file.h"
#include "assets/path.h"
#include "game/config.h"
#include "game/race.h"
#include "game/race_setup.h"
#include "game/tick.h"
#include "game/track.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/lines.h"
#include "sim/world.h"
#include "terrain/gates.h"
#include "tests/support/course_rider.h"

namespace {

const char TRACK[] = "rabbithill";
// The scripted rider's grid slot: the player's gate of a default New Race,
// in the middle of the row, so the seeds' first lines leave from there.
constexpr int SLOT = 19;
// Laps ridden per skill: the first lap's segments get one line each, the
// normal lap's one per later lap.
constexpr int LAPS = 3;
// Speed held per skill, ft/s: novices ride gently, experts harder (the
// scripted rider stays up at 48, falls at 55).
constexpr float TARGET_SPEED[LINE_SKILLS] = {28, 35, 42};
// However the ride goes, it ends: ten minutes a lap at most.
constexpr int TICK_LIMIT = LAPS * 600 * 128;

int choose_track()
{
    config_set_choice_list(&g_opt_track, g_track_names, g_track_count);
    for (int i = 0; i < g_track_count; i++)
        if (!strcmp(g_track_dirs[i], TRACK)) {
            g_opt_track.index = i;
            return 1;
        }
    fprintf(stderr, "mkseeds: no track '%s' in the data set\n", TRACK);
    return 0;
}

// The rider waits behind the start gate with the brakes on, then rides the
// course's centre line at the skill's speed until it is two segments
// into the lap after the last, so that the last lap's segments are offered.
int ride(int skill)
{
    Bike *b = g_race.riders[SLOT];
    CourseLine line;
    line.load();
    if (!b || line.total <= 0) {
        fprintf(stderr, "mkseeds: no rider or no course on '%s'\n", TRACK);
        return 0;
    }
    CourseRider rider{b, 0};
    // Each segment is offered at the start of the one after it.
    int end = g_gates.first_lap_segments + (LAPS - 1) * g_gates.normal_lap_segments + 2;
    auto segment = [&] { return robot_segment_of_crossing(race_gates_passed(b)); };
    for (int t = 0; t < TICK_LIMIT && segment() < end; t++) {
        if (g_race.tick <= g_race.start_tick) {
            bike_set_throttle(b, 0);
            bike_set_front_brake(b, 1);
            bike_set_rear_brake(b, 1);
        } else {
            bike_set_front_brake(b, 0);
            bike_set_rear_brake(b, 0);
            // More throttle below the skill's speed, less above it.
            float v = bike_frame_speed(b);
            rider.drive(line, std::clamp(0.3f + (TARGET_SPEED[skill] - v) * 0.05f, 0.1f, 0.9f));
        }
        sim_tick();
    }
    if (segment() < end) {
        fprintf(stderr, "mkseeds: the %s ride ended in segment %d of %d\n", g_lines_file_names[skill],
                segment(), end);
        return 0;
    }
    return 1;
}

int write_lines(const std::string &out, int skill)
{
    std::string path = out + "/" + TRACK + "/" + g_lines_file_names[skill];
    std::filesystem::create_directories(out + "/" + TRACK);
    DataStream *s = file_open_atomic(path.c_str(), "wb");
    if (!s || !lines_write_stream(s) || !file_close(s)) {
        fprintf(stderr, "mkseeds: can't write %s\n", path.c_str());
        return 0;
    }
    return 1;
}

int make_seeds(const std::string &out)
{
    if (!path_check_data_set() || track_list_build() <= 0 || !choose_track()) {
        fprintf(stderr, "mkseeds: no game data\n");
        return 0;
    }
    config_reset_defaults();
    config_build_graphics_lists();
    config_apply_stability(g_opt_stability.value);
    choose_track();
    if (!world_create())
        return 0;
    int grid[RACE_SLOTS] = {};
    grid[SLOT] = GRID_HUMAN;
    int ok = 1;
    for (int skill = 0; skill < LINE_SKILLS && ok; skill++) {
        ok = race_setup(grid, 0, 0, 0, LAPS + 1, skill);
        // From an empty library: seeds never build on earlier seeds.
        lines_library_reset();
        ok = ok && ride(skill) && write_lines(out, skill);
    }
    lines_set_skill(-1);
    race_free_all_riders();
    track_free();
    world_destroy();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: mkseeds <data folder> [<output folder>]\n");
        return 2;
    }
    std::string data = std::filesystem::absolute(argv[1]).string();
    std::string out = argc > 2 ? std::filesystem::absolute(argv[2]).string() : data;
    // A per-user folder of its own for the run: the races' logs, standings
    // and learnt lines go there and are thrown away.
    char home[] = "/tmp/mkseeds.XXXXXX";
    if (!mkdtemp(home)) {
        perror("mkseeds");
        return 1;
    }
    setenv("VD_HOME", data.c_str(), 1);
    setenv("XDG_DATA_HOME", home, 1);
    setenv("KORA_LOGFILE", (std::string(">") + home + "/mkseeds.log").c_str(), 1);
    setenv("KORA_OPTIONS", "[messagebox:no]", 1);
    int ok = make_seeds(out);
    std::filesystem::remove_all(home);
    return ok ? 0 : 1;
}
