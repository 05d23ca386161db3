// Which line of one segment continues which line of the next, what a line
// costs under a cost mode, the cheapest chains of linked lines over a run of
// segments and the three lap plans made from them.
#pragma once
#include <cstdint>

#include "sim/lines.h"

// A chain cost meaning "no chain"; real chains cost less, however long.
constexpr int LINE_NO_CHAIN = 100000000;
// A back pointer meaning "no line".
constexpr uint8_t LINE_NO_SLOT = LINE_SLOTS;
// Cost modes: 0 mean time with failures charged up to 5 s, 1 failures
// weighted 8/7, 2 failures weighted 4 and one test enough, 3 least-tested
// lines first. Plans exist for the first three.
constexpr int LINE_COST_MODES = 4;
constexpr int LINE_PLAN_MODES = 3;

// Q[m][k]: the least cost of a chain from line m of a run's first segment
// that links into line k of the segment after the run.
typedef int LineChainCosts[LINE_SLOTS][LINE_SLOTS];
// For one step of a run after its first segment: [m][k] = the line of that
// step's segment the best chain from m to k goes through.
typedef uint8_t LineBackPointers[LINE_SLOTS][LINE_SLOTS];

// What a line costs under the mode, in ticks.
int robot_line_cost(const RobotLine *line, int mode);
// 1 when line j of the next segment continues line i: it starts on the
// circle on which i ends, within 2.5 ft, heading along it, no more than
// 15 ft/s faster than i ends.
int robot_lines_link(const RobotLine *i, const RobotLine *j);
// Fills q for the run of b segments from segment a (library indices taken of
// each, so a run may wrap round the normal lap), and, when back is not NULL,
// its b - 1 back-pointer tables.
void robot_line_links(LineBackPointers *back, LineChainCosts q, int a, int b, int mode);
// Centre of the circle through three points in the x/z plane (out y = a y);
// for three points in a line, a point a million steps off to the side.
void robot_circle_center(float out[3], const float a[3], const float b[3], const float c[3]);

// The plan of one mode: per library segment the id of its line in the
// cheapest chain round the first lap and a normal lap; 0 where there is no
// chain or the line has fewer than 5 tests.
void robot_build_lap_plan(int *plan, int mode);
// The three plans into g_lap_plans (race set-up, after lines_prune).
void robot_build_lap_plans();
