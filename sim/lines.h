// The robot line library: the lines riders took, learnt and kept per track.
// The course's line segments (robot_segment_of_crossing) come from the lap
// lists of g_gates; each segment of the library holds GATE_LINE_SLOTS lines.
#pragma once
#include <cstdint>

#include "sim/robot_state.h"

// 0 with "--nolearn": the learnt lines are not written back.
extern int g_learn_lines;
void lines_set_learning(int on);

// A segment time that was never measured.
constexpr int32_t LINE_NO_TIME = 1000000;

// One slot of the library; empty while point_count is 0.
struct RobotLine {
    LinePoint *points; // owned by the slot
    int32_t point_count;
    int32_t recorded_ticks;  // the recording rider's ticks for the segment
    int32_t recorded_ticks2; // ... for it and the next one
    int32_t tests, best_ticks, best_ticks2, sum_ticks, sum_ticks2, failures;
    int32_t last_picked_tick;
    int32_t id; // 0 = none
};

// gates_line_segment_count() x GATE_LINE_SLOTS slots, segment by segment;
// NULL while there is none.
extern RobotLine *g_line_library;

// A library for the loaded course with every slot empty, in place of the old
// one; none when the course has no segments.
void lines_library_create();
// Frees every slot's points and the library.
void lines_library_free();
// Puts a copy of the points into a slot (old points freed) as a new line
// with its recorded time; ignored outside the library.
void lines_store_line(int segment, int slot, const LinePoint *points, int count,
                      int32_t recorded_ticks);

// The segment a rider rides in when its next crossing index is c: the
// segment starts among the crossings before c (0 for c <= 0), laps repeating
// the normal-lap list.
int robot_segment_of_crossing(int c);
// The library segment of segment s: later laps reuse the first normal lap's.
int lines_library_segment(int s);
// The slot with the least recorded time among the segment's lines, slot 0
// (even empty) when none is quicker; NULL without a library or outside it.
const RobotLine *lines_best_line(int library_segment);
