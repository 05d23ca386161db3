// A robot lines file, read into the line library of the default track's
// course: whatever it holds, the lines kept are bounded and finite, their
// statistics in range, their ids unique; written out and read again they
// write the same bytes; pruning and the lap plans run over them.
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "assets/file.h"
#include "sim/lap_plan.h"
#include "sim/lines.h"
#include "terrain/gates.h"
#include "terrain/statue.h"
#include "terrain/track_files.h"
#include "terrain/terrain.h"
#include "tests/fuzz/fuzz_support.h"

// The course needs ground under its start gates, made here since the seeds
// want the course before fuzz_init returns.
static void load_course()
{
    if (!g_terrain->heights && !terrain_create(g_terrain, 6, 16.0f, "@trk"))
        abort();
    statue_init();
    gates_load("@rabbithill/timing_gates");
    lines_library_create();
    if (g_line_segments < 2)
        abort();
}

static std::vector<std::string> seeds()
{
    load_course();
    std::string head = "ct03 " + std::to_string(g_line_segments) + "\n";
    std::string rest;
    for (int i = 3; i < g_line_segments; i++)
        rest += "0\n";
    return {
        fuzz_generated_lines("rabbithill/lines_novice", 60),
        fuzz_generated_lines("rabbithill/lines_expert", 200),
        head + "2\n3 100 220 6 90 200 600 1300 1\n[1 2 3] 40 0\n[1 2 8] -41 0.1\n[1 2 13] 42 0.2\n"
               "1 10 20 70000 1 1 300000000 300000000 70000\n[5 5 5] 1 1\n"
               "1\n2 1 1 0 1000000 1000000 0 0 0\n[0 0 0] 1e5 -1\n[1e6 0 0] 0 0\n0\n" + rest,
        head + "1\n4 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n[0 0 9] 1 0\n[9 0 9] 1 0\n[9 0 0] 1 0\n"
               "46\n-1 2 3 4 5 6 7 8 9\n",
        "ct03 -2\n2147483647\n2147483647 0 0 0 0 0 0 0 0\n[nan 0 0] 0 0\n",
    };
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, seeds, fuzz_generated_data());
    load_course();
    track_files_set_dir("fuzz");
    return 0;
}

static void check_library()
{
    std::set<int> ids;
    for (int i = 0; i < LINE_SLOTS * g_line_segments; i++) {
        const RobotLine &l = g_line_library[i];
        if (l.point_count < 0 || l.point_count > LINE_POINTS_MAX || (l.point_count > 0) != (l.points != NULL))
            abort();
        if (l.point_count == 0)
            continue;
        if (l.tests < 0 || l.tests > LINE_TESTS_MAX || l.failures < 0 || l.failures > LINE_TESTS_MAX ||
            l.sum_ticks < 0 || l.sum_ticks > LINE_SUM_MAX || l.sum_ticks2 < 0 ||
            l.sum_ticks2 > LINE_SUM_MAX || l.id <= 0 || !ids.insert(l.id).second)
            abort();
        for (int k = 0; k < l.point_count; k++)
            for (float v : {l.points[k].x, l.points[k].y, l.points[k].z, l.points[k].speed,
                            l.points[k].lean_angle})
                if (!(std::fabs(v) <= LINE_VALUE_MAX))
                    abort();
    }
}

static std::string write_library(const char *name)
{
    if (!lines_write(name))
        abort();
    return fuzz_read_file(fuzz_home() + "fuzz/" + name);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!fuzz_write_input("@fuzz/lines_novice", data, size))
        return 0;
    lines_library_reset();
    file_remove("@fuzz/lines_amateur");
    file_remove("@fuzz/lines_expert");
    lines_read("lines_novice");
    check_library();
    std::string first = write_library("lines_amateur");
    lines_library_reset();
    lines_read("lines_amateur");
    check_library();
    if (write_library("lines_expert") != first)
        abort();
    lines_prune();
    robot_build_lap_plans();
    for (int i = 0; i < LINE_PLAN_MODES * g_line_segments; i++)
        if (g_lap_plans[i] < 0 || g_lap_plans[i] > g_line_id_counter)
            abort();
    check_library();
    return 0;
}
