// Courses and lines for the robot line tests: a "timing_gates" file written
// out and read by the real reader into g_gates, the line library made for it
// in a temporary per-user and data folder, and line points made in code.
// Header only, for the programs that link vd_sim.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/file.h"
#include "sim/lines.h"
#include "terrain/gates.h"
#include "terrain/track_files.h"
#include "tests/support/datadirs.h"

// One checkpoint: centre (x, z) on the ground, driving direction, reach.
struct CourseGate {
    float x, z, dx, dz, width;
};

// The file text of checkpoints and lap lists (entries as written, with
// GATE_NO_SEGMENT added where a checkpoint starts no segment).
inline std::string course_text(const std::vector<CourseGate> &gates, const std::vector<int> &first,
                               const std::vector<int> &normal)
{
    std::string text = "checkpoints:\n";
    char buf[160];
    for (const CourseGate &g : gates) {
        snprintf(buf, sizeof buf, "%f [%f 0 %f] [%f 0 %f]\n", g.width, g.x, g.z, g.dx, g.dz);
        text += buf;
    }
    text += "firstlap:\n";
    for (int e : first)
        text += std::to_string(e) + " ";
    text += "\nnormallap:\n";
    for (int e : normal)
        text += std::to_string(e) + " ";
    return text + "\n";
}

// The course read into g_gates, the library made for it, the track directory
// "course" in a temporary per-user folder (where lines files are written and
// found); all undone at the end.
struct CourseFixture {
    DataDirs dirs;

    explicit CourseFixture(const std::string &timing_gates)
    {
        std::string path = dirs.data + "course/timing_gates";
        EXPECT_TRUE(tmp_write_text(path, timing_gates));
        gates_load(path.c_str());
        lines_library_create();
        track_files_set_dir("course");
    }
    ~CourseFixture()
    {
        lines_library_free();
        gates_free();
        track_files_set_dir(NULL);
        lines_set_learning(1);
    }
    CourseFixture(const CourseFixture &) = delete;
    CourseFixture &operator=(const CourseFixture &) = delete;

    std::string home_file(const std::string &name) const { return dirs.home + "course/" + name; }
};

// A course of n checkpoints along +z every 100 ft, each starting a segment
// unless listed in `plain`, both lap lists the same loop.
inline std::string course_straight(int n, const std::vector<int> &plain = {})
{
    std::vector<CourseGate> gates;
    std::vector<int> lap;
    for (int i = 0; i < n; i++) {
        gates.push_back({0, 100.0f * i, 0, 1, 20});
        int flagged = 0;
        for (int p : plain)
            flagged |= p == i;
        lap.push_back(i + (flagged ? GATE_NO_SEGMENT : 0));
    }
    return course_text(gates, lap, lap);
}

// n points from (x, z) in steps of (dx, dz), at the speed given.
inline std::vector<LinePoint> line_points(float x, float z, float dx, float dz, int n,
                                          float speed = 30)
{
    std::vector<LinePoint> out;
    for (int i = 0; i < n; i++)
        out.push_back({x + dx * i, 1.0f, z + dz * i, speed, 0.0f});
    return out;
}

// Puts the points in a slot as a stored line, statistics at their reset
// values, recorded times recorded2 / 2 and recorded2.
inline RobotLine *line_store(int index, int slot, const std::vector<LinePoint> &points,
                             int recorded2 = 1000)
{
    lines_store_line(index, slot, points.data(), (int)points.size(), recorded2 / 2);
    RobotLine *l = &lines_segment(index)[slot];
    l->recorded_ticks2 = recorded2;
    return l;
}
