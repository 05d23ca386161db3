// The lap the loaded lines were recorded at, for tests and benchmarks that
// weigh robots' laps against it. Header only, for programs that link vd_sim.
#pragma once
#include "sim/lines.h"

// Per normal-lap segment the quickest recorded time of its lines, summed,
// in seconds.
inline float seed_lap_seconds()
{
    long long ticks = 0;
    for (int index = g_line_first_lap_segments; index < g_line_segments; index++) {
        const RobotLine *seg = lines_segment(index);
        int best = 0;
        for (int i = 0; i < LINE_SLOTS; i++)
            if (seg[i].point_count > 0 && (!best || seg[i].recorded_ticks < best))
                best = seg[i].recorded_ticks;
        ticks += best;
    }
    return (float)(ticks * SIM_STEP);
}
