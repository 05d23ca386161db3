// The robot step: a robot rides its own line, built by appending, segment
// after segment, lines picked from the line library and joined smoothly. Once
// per tick, before the bike's physics step, the step moves the look-ahead
// cursor along the own line, picks and appends the next line when the cursor
// nears its end, holds the bike at the start gate and launches it, hands over
// to the driving of sim/robot_drive.h, and takes over when the robot is stuck.
#pragma once

struct Bike;

// How a robot weighs lines and how fast it reacts at the start. Row 0 marks
// a bike that is no robot.
struct RobotPersonality {
    const char *name;
    int cost_mode;         // of the line chains (sim/lap_plan.h)
    int cost_mode_leading; // when leading the second rider by more than the margin
    float margin;          // seconds
    float reaction_min, reaction_max; // seconds after the start
};
constexpr int ROBOT_PERSONALITY_COUNT = 5;
extern const RobotPersonality g_robot_personalities[ROBOT_PERSONALITY_COUNT];

// The row named (of rows 1 on); an unknown name takes row 1 and is logged.
// Race set-up calls it for each robot once the bike stands on the grid.
void robot_set_personality(Bike *bike, const char *name);

// One tick of a robot; nothing for a bike that is none.
void robot_step(Bike *bike);
