#include "sim/lines.h"

#include <cstdlib>
#include <cstring>

#include "assets/mem.h"
#include "terrain/gates.h"

int g_learn_lines = 1;
RobotLine *g_line_library;
static int s_library_segments;

void lines_set_learning(int on)
{
    g_learn_lines = on;
}

static void reset_slot(RobotLine *line)
{
    free(line->points);
    int32_t picked = line->last_picked_tick;
    memset(line, 0, sizeof *line);
    line->recorded_ticks = line->recorded_ticks2 = LINE_NO_TIME;
    line->best_ticks = line->best_ticks2 = LINE_NO_TIME;
    line->last_picked_tick = picked;
}

void lines_library_free()
{
    for (int i = 0; i < s_library_segments * GATE_LINE_SLOTS; i++)
        free(g_line_library[i].points);
    free(g_line_library);
    g_line_library = nullptr;
    s_library_segments = 0;
}

void lines_library_create()
{
    lines_library_free();
    int segments = gates_line_segment_count();
    if (segments <= 0)
        return;
    size_t slots = (size_t)segments * GATE_LINE_SLOTS;
    g_line_library = (RobotLine *)mem_alloc(slots * sizeof(RobotLine));
    memset(g_line_library, 0, slots * sizeof(RobotLine));
    s_library_segments = segments;
    for (size_t i = 0; i < slots; i++)
        reset_slot(&g_line_library[i]);
}

void lines_store_line(int segment, int slot, const LinePoint *points, int count,
                      int32_t recorded_ticks)
{
    if (segment < 0 || segment >= s_library_segments || slot < 0 || slot >= GATE_LINE_SLOTS ||
        count < 0)
        return;
    RobotLine *line = &g_line_library[segment * GATE_LINE_SLOTS + slot];
    reset_slot(line);
    if (count > 0) {
        line->points = (LinePoint *)mem_alloc((size_t)count * sizeof(LinePoint));
        memcpy(line->points, points, (size_t)count * sizeof(LinePoint));
    }
    line->point_count = count;
    line->recorded_ticks = recorded_ticks;
}

// Segment starts among the first n entries of a lap list.
static int segment_starts(const int32_t *entries, int n)
{
    int starts = 0;
    for (int i = 0; i < n; i++)
        starts += entries[i] < GATE_NO_SEGMENT;
    return starts;
}

int robot_segment_of_crossing(int c)
{
    const TimingGates &g = g_gates;
    int first = g.first_lap_count, lap = g.normal_lap_count;
    if (c <= 0 || !g.lap_gates)
        return 0;
    if (c < first)
        return segment_starts(g.lap_gates, c);
    if (lap <= 0)
        return g.first_lap_segments;
    int k = c - first;
    return g.first_lap_segments + k / lap * g.normal_lap_segments +
           segment_starts(g.lap_gates + first, k % lap);
}

int lines_library_segment(int s)
{
    int first = g_gates.first_lap_segments, lap = g_gates.normal_lap_segments;
    if (s < first || lap <= 0)
        return s;
    return first + (s - first) % lap;
}

const RobotLine *lines_best_line(int segment)
{
    if (!g_line_library || segment < 0 || segment >= s_library_segments)
        return nullptr;
    const RobotLine *slots = &g_line_library[segment * GATE_LINE_SLOTS];
    int best = 0;
    for (int i = 1; i < GATE_LINE_SLOTS; i++)
        if (slots[i].point_count > 0 && slots[i].recorded_ticks < slots[best].recorded_ticks)
            best = i;
    return &slots[best];
}
