// physics: the cost of one simulation tick of N bikes on "rabbithill" through
// the tick's own calls (each bike against the ground and the track objects,
// every pair of bikes fastest first, the world step, every bike's physics
// step), beside the cost of the bare dWorldStep of the same bodies, joints
// and contacts inside those very ticks, both in the thread's CPU time.
//
//     physics [data folder [ticks [case]]]
//
// An empty data folder argument stands for the generated data set.
// Cases: 1, 10 and 40 bikes spread along the course; 8 and 40 bikes in packs
// of 8 side by side, touching ("1", "10", "40", "8p", "40p"; all by
// default). The riders follow the course's checkpoints with the game's
// default settings.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <time.h>
#include <vector>

#include "assets/path.h"
#include "assets/sort.h"
#include "bench/bench_home.h"
#include "game/bike_setup.h"
#include "game/config.h"
#include "game/track.h"
#include "sim/bike.h"
#include "sim/bike_controls.h"
#include "sim/bike_step.h"
#include "sim/collide.h"
#include "sim/world.h"
#include "terrain/gates.h"
#include "terrain/terrain.h"
#include "tests/support/course_rider.h"

namespace {

constexpr int PACK = 8;
constexpr float PACK_SPACING = 2.25f; // ft between neighbours: their bars touch
constexpr int SETTLE_TICKS = 256;

double now_ns()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

// A rider on the default bike with the game's default settings.
Bike *new_bike(int slot, const float pos[3], const float dir[3])
{
    Bike *b = bike_create("kx250f(2009)", slot, "1", nullptr, nullptr, nullptr, nullptr);
    bike_apply_settings(b);
    course_place_bike(b, pos, dir);
    return b;
}

int compare_speed(const void *a, const void *b)
{
    float sa = bike_frame_speed(*(Bike *const *)a), sb = bike_frame_speed(*(Bike *const *)b);
    return sa < sb ? 1 : sa > sb ? -1 : 0;
}

struct Costs {
    double tick_ns = 0, step_ns = 0;
    long touching_pairs = 0;
    int ticks = 0;
};

// One tick in the simulation's order; the world step timed on its own.
void tick(std::vector<CourseRider> &riders, Costs *costs, const CourseLine &line)
{
    for (CourseRider &r : riders)
        r.drive(line);
    double start = now_ns();
    std::vector<Bike *> list;
    for (CourseRider &r : riders) {
        statue_collide_bike(r.bike);
        list.push_back(r.bike);
    }
    sort_heap(list.data(), list.size(), sizeof(Bike *), compare_speed);
    long pairs = 0;
    for (size_t i = 0; i < list.size(); i++)
        for (size_t j = i + 1; j < list.size(); j++)
            pairs += bike_collide_bikes(list[i], list[j], 0) != 0;
    double step_start = now_ns();
    dWorldStep(g_world, SIM_STEP);
    dJointGroupEmpty(g_contact_group);
    double step_end = now_ns();
    for (CourseRider &r : riders)
        bike_step(r.bike, 1);
    double end = now_ns();
    world_set_clock(g_sim_clock.tick + 1, g_sim_clock.start_tick, g_sim_clock.ready_tick);
    if (costs) {
        costs->tick_ns += end - start;
        costs->step_ns += step_end - step_start;
        costs->touching_pairs += pairs;
        costs->ticks++;
    }
}

struct Case {
    int bikes;
    int packed;
};

Costs run_case(const Case &k, int ticks, const CourseLine &line)
{
    std::vector<CourseRider> riders;
    double length = line.total;
    int groups = k.packed ? (k.bikes + PACK - 1) / PACK : k.bikes;
    for (int i = 0; i < k.bikes; i++) {
        int group = k.packed ? i / PACK : i;
        float pos[3], dir[3];
        double s = length * group / groups;
        line.at(s, pos, dir);
        if (k.packed) {
            float offset = ((i % PACK) - (PACK - 1) / 2.0f) * PACK_SPACING;
            pos[0] += -dir[2] * offset; // across the course
            pos[2] += dir[0] * offset;
        }
        riders.push_back({new_bike(i, pos, dir), s});
    }
    world_set_clock(0, 0, 0);
    for (int t = 0; t < SETTLE_TICKS; t++)
        tick(riders, nullptr, line);
    Costs costs;
    for (int t = 0; t < ticks; t++)
        tick(riders, &costs, line);
    int fallen = 0;
    for (CourseRider &r : riders) {
        fallen += r.bike->crash_timer > 0 || std::fabs(bike_body_lean(r.bike->bodies[BODY_FRAME])) > 1.2f;
        bike_free(r.bike);
    }
    if (fallen)
        printf("  (%d of %d riders down at the end)\n", fallen, k.bikes);
    return costs;
}

} // namespace

int main(int argc, char **argv)
{
    const char *data = argc > 1 && argv[1][0] ? argv[1] : VD_BENCH_DATA_DIR;
    int ticks = argc > 2 ? atoi(argv[2]) : 1280;
    const char *only = argc > 3 ? argv[3] : nullptr;
    if (ticks < 1 || argc > 4) {
        fprintf(stderr, "usage: physics [data folder [ticks [case]]]\n");
        return 2;
    }
    std::string home = bench_home("physics", data);
    if (home.empty())
        return 1;
    bench_only_rabbithill();
    if (!path_check_data_set()) {
        fprintf(stderr, "physics: no game data in %s\n", data);
        return 1;
    }
    config_reset_defaults();
    config_apply_stability(100);
    g_track_dir = g_track_dirs[0];
    if (!world_create() || !track_load()) {
        fprintf(stderr, "physics: the track did not load\n");
        return 1;
    }
    CourseLine line;
    line.load();
    if (line.points.size() < 2 || !(line.total > 0)) {
        fprintf(stderr, "physics: the track has no course\n");
        return 1;
    }

    printf("physics on \"%s\": %d timed ticks per case after %d to settle\n", g_track_dirs[0], ticks,
           SETTLE_TICKS);
    printf("%-6s %-8s %10s %12s %7s %11s %14s\n", "bikes", "layout", "tick us", "dWorldStep us",
           "ratio", "x realtime", "touching/tick");
    const Case cases[] = {{1, 0}, {10, 0}, {40, 0}, {8, 1}, {40, 1}};
    int ok = 1;
    for (const Case &k : cases) {
        char name[16];
        snprintf(name, sizeof name, "%d%s", k.bikes, k.packed ? "p" : "");
        if (only && strcmp(only, name) != 0)
            continue;
        Costs costs = run_case(k, ticks, line);
        double tick_us = costs.tick_ns / costs.ticks / 1e3;
        double step_us = costs.step_ns / costs.ticks / 1e3;
        double ratio = tick_us / step_us;
        double realtime = SIM_STEP * 1e6 / tick_us;
        printf("%-6d %-8s %10.1f %12.1f %7.3f %11.1f %14.2f\n", k.bikes, k.packed ? "packs" : "spread",
               tick_us, step_us, ratio, realtime, (double)costs.touching_pairs / costs.ticks);
        if (ratio > 1.25 || (k.bikes == 40 && !k.packed && realtime < 10))
            ok = 0;
    }
    printf("targets (ratio at most 1.25; 40 spread bikes at least 10x real time): %s\n",
           ok ? "met" : "missed");
    track_free();
    world_destroy();
    return 0;
}
