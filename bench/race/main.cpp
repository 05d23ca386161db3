// race: a headless robot race on "rabbithill" through the game's own race
// set-up and simulation tick (no window, nothing drawn), pinned to one core:
// simulated seconds per wall second and per CPU second, and the share of the
// time spent inside ODE's world step. Also what the robots made of it: how
// many finished, their best laps against the seed lines' lap, crashes (and
// the checkpoint each came after), recoveries and the longest stall.
//
//     race [data folder [robots [laps [skill]]]]     (40 robots, 3 laps, expert)
//
// With many laps it is the long soak of the robots' driving outside the
// test suite.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <time.h>
#include <vector>

#include "assets/path.h"
#include "bench/bench_home.h"
#include "game/config.h"
#include "game/race.h"
#include "game/race_setup.h"
#include "game/tick.h"
#include "game/track.h"
#include "sim/bike.h"
#include "sim/lines.h"
#include "sim/world.h"
#include "terrain/gates.h"
#include "tests/support/seed_lap.h"

namespace {

const char TRACK[] = "rabbithill";

double clock_s(clockid_t id)
{
    timespec t;
    clock_gettime(id, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

double s_ode_seconds;

} // namespace

// Every world step of the tick comes through here (the link wraps the symbol).
extern "C" void __real_dWorldStep(dWorldID world, dReal step);
extern "C" void __wrap_dWorldStep(dWorldID world, dReal step)
{
    double start = clock_s(CLOCK_MONOTONIC);
    __real_dWorldStep(world, step);
    s_ode_seconds += clock_s(CLOCK_MONOTONIC) - start;
}

namespace {

int choose_track()
{
    track_list_build();
    config_set_choice_list(&g_opt_track, g_track_names, g_track_count);
    for (int i = 0; i < g_track_count; i++)
        if (!strcmp(g_track_dirs[i], TRACK)) {
            g_opt_track.index = i;
            return 1;
        }
    return 0;
}

struct Watch {
    int crashes = 0, recoveries = 0;
    int was_crashed = 0, was_recovering = 0;
    int longest_stall = 0; // ticks without a cursor advance
};

// The checkpoint the bike crossed last: where its crashes happen.
int last_checkpoint(const Bike *b)
{
    int n = race_gates_passed(b), first = g_gates.first_lap_count, lap = g_gates.normal_lap_count;
    if (n <= 0 || !g_gates.lap_gates)
        return -1;
    if (n <= first || lap <= 0)
        return g_gates.lap_gates[n - 1] % GATE_NO_SEGMENT;
    return g_gates.lap_gates[first + (n - first - 1) % lap] % GATE_NO_SEGMENT;
}

std::vector<int> s_crash_at(CHECKPOINT_MAX + 1);

void watch(Bike *b, Watch *w)
{
    int crashed = b->crash_timer > 0, recovering = b->robot.recovery_count > 0;
    if (crashed && !w->was_crashed)
        s_crash_at[last_checkpoint(b) + 1]++;
    w->crashes += crashed && !w->was_crashed;
    w->recoveries += recovering && !w->was_recovering;
    w->was_crashed = crashed;
    w->was_recovering = recovering;
    if (!b->finished && g_race.tick > g_race.start_tick)
        w->longest_stall = std::max(w->longest_stall, g_race.tick - b->robot.cursor_tick);
}

} // namespace

int main(int argc, char **argv)
{
    const char *data = argc > 1 ? argv[1] : VD_BENCH_DATA_DIR;
    int robots = argc > 2 ? atoi(argv[2]) : 40;
    int laps = argc > 3 ? atoi(argv[3]) : 3;
    int skill = argc > 4 ? atoi(argv[4]) : 2;
    if (argc > 5 || robots < 1 || robots > RACE_SLOTS || laps < 1 || laps > 100 || skill < 0 ||
        skill >= LINE_SKILLS) {
        fprintf(stderr, "usage: race [data folder [robots 1..40 [laps 1..100 [skill 0..2]]]]\n");
        return 2;
    }
    // One core: the figure is what one core does, whatever else runs.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    std::string home = bench_home("race", data);
    if (home.empty())
        return 1;
    setenv("KORA_LOGFILE", (">" + home + "/race.log").c_str(), 1);
    setenv("KORA_OPTIONS", "[messagebox:no]", 1);
    if (!path_check_data_set() || !choose_track()) {
        fprintf(stderr, "race: no game data with \"%s\" in %s\n", TRACK, data);
        return 1;
    }
    config_reset_defaults();
    config_build_graphics_lists();
    config_apply_stability(g_opt_stability.value);
    if (!world_create())
        return 1;
    int grid[RACE_SLOTS] = {};
    for (int i = 0; i < robots; i++)
        grid[i] = GRID_ROBOT;
    if (!race_setup(grid, 0, 0, 0, laps, skill)) {
        fprintf(stderr, "race: the race could not be set up\n");
        return 1;
    }
    lines_set_learning(0); // the data set's lines stay as they are
    const float seed_lap = seed_lap_seconds();

    std::vector<Watch> watches(RACE_SLOTS);
    // However it goes, it ends: five minutes a lap and the start.
    const int limit = g_race.start_tick + laps * 300 * 128;
    double wall = clock_s(CLOCK_MONOTONIC), cpu = clock_s(CLOCK_THREAD_CPUTIME_ID);
    int ticks = 0, finished = 0;
    while (g_race.tick < limit) {
        sim_tick();
        ticks++;
        finished = 0;
        for (int slot = 0; slot < RACE_SLOTS; slot++)
            if (Bike *b = g_race.riders[slot]) {
                watch(b, &watches[slot]);
                finished += b->finished != 0;
            }
        if (finished == robots)
            break;
    }
    wall = clock_s(CLOCK_MONOTONIC) - wall;
    cpu = clock_s(CLOCK_THREAD_CPUTIME_ID) - cpu;
    double simulated = ticks * SIM_STEP;

    printf("race on \"%s\": %d robots, %d laps, %s lines\n", TRACK, robots, laps,
           g_lines_file_names[skill]);
    printf("simulated %.1f s in %.1f s wall, %.1f s CPU on one core\n", simulated, wall, cpu);
    printf("x real time: %.1f per wall second, %.1f per CPU second (target 10)\n", simulated / wall,
           simulated / cpu);
    printf("inside dWorldStep: %.1f%% of the wall time\n", 100 * s_ode_seconds / wall);

    std::vector<float> best;
    int crashes = 0, recoveries = 0;
    printf("per robot: best lap / seed lap (%.1f s), crashes, recoveries, longest stall s\n", seed_lap);
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        Bike *b = g_race.riders[slot];
        if (!b)
            continue;
        const Watch &w = watches[slot];
        crashes += w.crashes;
        recoveries += w.recoveries;
        int lap = race_best_lap(b);
        float t = lap ? race_lap_time(b, lap) : 0;
        if (lap)
            best.push_back(t);
        printf("  slot %2d: %.3f  %2d  %2d  %5.1f  laps", slot, seed_lap > 0 ? t / seed_lap : 0, w.crashes,
               w.recoveries, w.longest_stall * SIM_STEP);
        for (int n = 1; n <= laps; n++)
            printf(" %.1f", race_lap_time(b, n));
        printf("%s\n", b->finished ? "" : "  not finished");
    }
    std::sort(best.begin(), best.end());
    printf("finished %d of %d; crashes %d, recoveries %d\n", finished, robots, crashes, recoveries);
    if (!best.empty())
        printf("best laps: fastest %.1f s, median %.1f s, slowest %.1f s (%zu robots); worst ratio %.3f\n",
               best.front(), best[best.size() / 2], best.back(), best.size(),
               seed_lap > 0 ? best.back() / seed_lap : 0);
    printf("crashes after checkpoint:");
    for (int i = 0; i <= CHECKPOINT_MAX; i++)
        if (s_crash_at[i])
            printf(" %d:%d", i - 1, s_crash_at[i]);
    printf("\n");

    race_free_all_riders();
    track_free();
    world_destroy();
    std::filesystem::remove_all(home);
    return 0;
}
