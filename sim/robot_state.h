// The robot and line-recording part of every bike: the path being recorded,
// the line a robot follows and its driving state. The bike creates, resets
// and frees it; the robot code fills in its behaviour.
#pragma once
#include <cstdint>

#include "assets/mem.h"

// One point of a recorded or followed line, 20 bytes.
struct LinePoint {
    float x, y, z;   // frame position, ft
    float speed;     // frame speed, ft/s; sign bit set when neither wheel touched
    float lean_angle; // radians
};
static_assert(sizeof(LinePoint) == 20);

constexpr int ROBOT_LINE_RING = 4;

struct RobotState {
    GrowArray record_buffers[2]; // of LinePoint: segment s at index s mod 2
    int32_t record_invalid;      // bit k: recording k must not be offered
    GrowArray own_line;          // of LinePoint: the path the robot follows
    int32_t pick_segment;        // next line segment whose line is picked
    int32_t line_cursor;         // look-ahead index into own_line
    int32_t cursor_tick;         // race tick of the last cursor advance
    int32_t recovery_count;      // 0 = normal driving
    int32_t personality;         // row of the personalities; 0 = not a robot
    float reaction_time;         // start timer, seconds; 0 = not drawn yet
    float throttle_limit;        // throttle after the last tick's rate limit
    int32_t speed_limit_tick;    // tick of the last grip speed limit
    int32_t line_ring[ROBOT_LINE_RING]; // entry s mod 4: id of the line used for segment s
};

// The value speed_limit_tick takes at a reset: no grip limit for a long time.
constexpr int32_t ROBOT_NO_LIMIT_TICK = -1000000;
